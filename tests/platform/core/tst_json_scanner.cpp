/*
 * Checks JsonScanner on the strings it decodes, the numbers it sorts into integers and doubles,
 * and the structure it accepts while skipping a value. The usual pattern is to build a scanner
 * over a whole text, make one read and then ask atEnd(), since the read stops where its value
 * stops and leftover text shows only in that second call. A refusal arrives as JsonSyntaxError,
 * which the helper and the tests turn into an empty optional or a false flag, so that good and bad
 * inputs go through the same comparison.
 */
#include "platform/core/JsonScanner.h"

#include <nlohmann/json.hpp>

#include <QTest>

#include <optional>
#include <string>

using platform::JsonScanner;
using platform::JsonSyntaxError;

namespace {

/// The string the scanner reads from `text`, or nothing when it refuses it.
std::optional<std::string> scanString(const std::string &text) {
    JsonScanner s(text);
    std::string scratch;
    try {
        // Builds an owned copy, so the result depends neither on scratch nor on the scanner, which
        // both end with this function.
        std::string value(s.string(scratch));
        // Text after the closing quote counts as a refusal, because the reference parser also
        // demands that the whole input be one value.
        if (!s.atEnd())
            return std::nullopt;
        return value;
    } catch (const JsonSyntaxError &) {
        return std::nullopt;
    }
}

std::optional<std::string> referenceString(const std::string &text) {
    // The last argument turns exceptions off: bad input gives a discarded value, which the next
    // check maps to nothing, like valid JSON that is no string.
    const auto j = nlohmann::json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_string())
        return std::nullopt;
    return j.get<std::string>();
}

} // namespace

// The scanner reads what the JSON grammar allows, the same as a full parser, and refuses the
// rest; strings are compared with nlohmann's reading of the same text.
class TstJsonScanner : public QObject {
    Q_OBJECT

private slots:
    // Every length around the sixteen-byte blocks, with one special byte at every position:
    // the end of a block must never hide or invent a quote, an escape or a bad byte.
    void stringsAgreeWithAFullParser() {
        // Valid escapes and multi-byte characters stand beside a control byte, broken UTF-8 and
        // incomplete escapes. Which ones are refused is not written down here; the reference
        // parser decides.
        const std::string specials[] = {
            "\\\"",  "\\\\",   "\\u00e9", "\\ud83d\\ude00", "\xc3\xa9",     "\xf0\x9f\x98\x80",
            "\x01",  "\x7f",   "\xc3",    "\xff",           "\xed\xa0\x80", "\\x",
            "\\u12", "\\udc00"};
        // Up to 40 plain characters means two full blocks and a partial one. The position runs to
        // length inclusive, so the special also lands right before the closing quote. That makes
        // 861 positions for each of the 14 specials, 12054 texts in all.
        for (std::size_t length = 0; length <= 40; ++length) {
            for (std::size_t at = 0; at <= length; ++at) {
                for (const std::string &special : specials) {
                    std::string body(length, 'a');
                    body.insert(at, special);
                    const std::string text = '"' + body + '"';
                    const auto ours = scanString(text);
                    const auto theirs = referenceString(text);
                    // Two empty optionals agree as well, so this compares acceptance and decoded
                    // content at once.
                    QVERIFY2(ours == theirs,
                             qPrintable(QString::fromStdString(text).toHtmlEscaped()));
                }
            }
        }
        // Without a closing quote the scanner must stop at the end of the input, both inside the
        // first block and after two blocks of sixteen and a rest.
        QVERIFY(!scanString("\"unterminated"));
        QVERIFY(!scanString("\"" + std::string(40, 'a')));
    }

    // In rows that are not valid, integral and value are fillers that numbers() does not look at.
    void numbers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("integral");
        QTest::addColumn<double>("value");
        QTest::newRow("zero") << "0" << true << true << 0.0;
        QTest::newRow("negative") << "-12" << true << true << -12.0;
        QTest::newRow("fraction") << "1.5" << true << false << 1.5;
        QTest::newRow("exponent") << "-2E+3" << true << false << -2000.0;
        // One more than the largest signed 64-bit integer, so it has to come back as a double,
        // which holds this power of two exactly.
        QTest::newRow("past 64 bits")
            << "9223372036854775808" << true << false << 9223372036854775808.0;
        QTest::newRow("leading zero") << "01" << false << false << 0.0;
        QTest::newRow("bare minus") << "-" << false << false << 0.0;
        QTest::newRow("no fraction digits") << "1." << false << false << 0.0;
        QTest::newRow("no exponent digits") << "1e" << false << false << 0.0;
        QTest::newRow("plus sign") << "+1" << false << false << 0.0;
        QTest::newRow("out of range") << "1e400" << false << false << 0.0;
        // 200e307 is 2e309 and too large, while 0.001e311 in the next row is 1e308 and fits. The
        // exponent alone therefore cannot decide the range.
        QTest::newRow("large mantissa out of range") << "200e307" << false << false << 0.0;
        QTest::newRow("small mantissa in range") << "0.001e311" << true << false << 1e308;
        // Too small for a double reads as zero, as other JSON readers read it.
        QTest::newRow("underflow") << "1e-400" << true << false << 0.0;
        QTest::newRow("negative underflow") << "-0.0001e-330" << true << false << -0.0;
        QTest::newRow("underflow, huge exponent")
            << "5e-99999999999999999999" << true << false << 0.0;
        // The other side of the underflow rows: this value can still be represented, so flushing
        // it to zero would fail.
        QTest::newRow("smallest subnormal") << "5e-324" << true << false << 5e-324;
    }
    void numbers() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(bool, integral);
        QFETCH(double, value);
        const std::string bytes = text.toStdString();
        JsonScanner s(bytes);
        std::int64_t i = 0;
        double d = 0;
        bool isInteger = false, ok = true;
        try {
            // The return value tells which output to read: i for an integer, d otherwise.
            isInteger = s.number(i, d);
            ok = s.atEnd(); // "01" reads as 0 followed by something else
        } catch (const JsonSyntaxError &) {
            ok = false;
        }
        QCOMPARE(ok, valid);
        if (valid) {
            QCOMPARE(isInteger, integral);
            QCOMPARE(isInteger ? double(i) : d, value);
        }
    }

    // Rows cover whole documents, because skipValue() followed by atEnd() has to consume the text
    // completely, including the trailing blank of the "blanks" row.
    void skipChecksStructure_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::newRow("nested") << R"({"a":[1,{"b":null,"c":[true,false,"x"]}],"d":{}})" << true;
        QTest::newRow("blanks") << " [ 1 , \n\t { \"a\" : [ ] } ] " << true;
        QTest::newRow("trailing comma") << "[1,]" << false;
        QTest::newRow("missing colon") << R"({"a" 1})" << false;
        QTest::newRow("missing comma") << "[1 2]" << false;
        QTest::newRow("unclosed") << R"({"a":[1)" << false;
        QTest::newRow("key not a string") << "{a:1}" << false;
        QTest::newRow("bad literal") << "[tru]" << false;
        // Counting depth alone would accept this text; the scanner has to remember which kind of
        // bracket is open.
        QTest::newRow("mismatched") << "[1}" << false;
    }
    void skipChecksStructure() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        const std::string bytes = text.toStdString();
        JsonScanner s(bytes);
        bool ok = true;
        try {
            s.skipValue();
            ok = s.atEnd();
        } catch (const JsonSyntaxError &) {
            ok = false;
        }
        QCOMPARE(ok, valid);
    }

    // Skipping deeply nested input runs in constant stack.
    void deepNestingDoesNotExhaustTheStack() {
        // With a million levels, a common 8 MB stack would leave about 8 bytes for each one, so a
        // call per level could not get through.
        const std::size_t depth = 1000000;
        const std::string text = std::string(depth, '[') + std::string(depth, ']');
        JsonScanner s(text);
        s.skipValue();
        QVERIFY(s.atEnd());
        // The same depth with nothing closed must end in an error at the end of the input, not in
        // acceptance.
        const std::string open(depth, '[');
        JsonScanner cut(open);
        QVERIFY_THROWS_EXCEPTION(JsonSyntaxError, cut.skipValue());
    }
};

// The class is declared in a .cpp file, so the moc output is included below; without it the
// meta-object that lists the test slots would be absent.
QTEST_GUILESS_MAIN(TstJsonScanner)
#include "tst_json_scanner.moc"
