/*
 * Checks the text helpers with Qt Test: trimming, strict integer parsing and the memory layout of
 * a length-prefixed UTF-16 string. Trimming and parsing are table-driven: a _data slot fills named
 * rows, and the slot of the same name runs once per row, fetching columns by their declared names.
 * A row therefore needs one value per column, in the declared order. The layout check has no table
 * and frees what it allocates.
 */
#include "platform/core/Bstr.h"
#include "platform/core/Exception.h"
#include "platform/core/TextUtils.h"

#include <QTest>

class TstTextUtils : public QObject {
    Q_OBJECT
private slots:
    void trimRemovesBlanksAndControls_data();
    void trimRemovesBlanksAndControls();
    void strToInt_data();
    void strToInt();
    void bstrLayout();
};

void TstTextUtils::trimRemovesBlanksAndControls_data() {
    QTest::addColumn<QString>("in");
    QTest::addColumn<QString>("both");
    QTest::addColumn<QString>("left");
    QTest::addColumn<QString>("right");
    QTest::newRow("blanks") << "  a b  "
                            << "a b"
                            << "a b  "
                            << "  a b";
    QTest::newRow("controls") << "\t\r\na\x01"
                              << "a"
                              << "a\x01"
                              << "\t\r\na";
    // With nothing to keep, the scan from either side has to stop at the end of the text and give
    // an empty string.
    QTest::newRow("only blanks") << " \t "
                                 << ""
                                 << ""
                                 << "";
    // U+00A0 counts as a space for QChar::isSpace, so a trim built on QString::trimmed would strip
    // it and fail this row.
    QTest::newRow("no-break space is kept")
        << QString::fromUtf16(u"\u00a0x\u00a0") << QString::fromUtf16(u"\u00a0x\u00a0")
        << QString::fromUtf16(u"\u00a0x\u00a0") << QString::fromUtf16(u"\u00a0x\u00a0");
    QTest::newRow("empty") << ""
                           << ""
                           << ""
                           << "";
}

void TstTextUtils::trimRemovesBlanksAndControls() {
    QFETCH(QString, in);
    QFETCH(QString, both);
    QFETCH(QString, left);
    QFETCH(QString, right);
    QCOMPARE(platform::trim(in), both);
    QCOMPARE(platform::trimLeft(in), left);
    QCOMPARE(platform::trimRight(in), right);
}

void TstTextUtils::strToInt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<int>("value");
    QTest::newRow("plain") << "600" << true << 600;
    QTest::newRow("signs") << "-18" << true << -18;
    QTest::newRow("plus") << "+7" << true << 7;
    QTest::newRow("max") << "2147483647" << true << 2147483647;
    // Written as a subtraction because 2147483648 does not fit an int, so the literal would take a
    // wider type before the minus applies.
    QTest::newRow("min") << "-2147483648" << true << int(-2147483647 - 1);
    // One past the maximum must raise instead of wrapping to a negative number. In the invalid
    // rows the value column is a filler that the test does not compare.
    QTest::newRow("overflow") << "2147483648" << false << 0;
    QTest::newRow("long overflow") << "99999999999999999999" << false << 0;
    QTest::newRow("empty") << "" << false << 0;
    QTest::newRow("sign only") << "-" << false << 0;
    QTest::newRow("blank inside") << "6 00" << false << 0;
    QTest::newRow("leading blank") << " 600" << false << 0;
    QTest::newRow("hex") << "0x10" << false << 0;
    QTest::newRow("toolkit hex") << "$10" << false << 0;
    QTest::newRow("decimal point") << "1.5" << false << 0;
    // U+0661 is a decimal digit in Unicode, so a parser relying on QChar::isDigit would accept it.
    QTest::newRow("arabic digits") << QString::fromUtf16(u"\u0661") << false << 0;
}

void TstTextUtils::strToInt() {
    QFETCH(QString, text);
    QFETCH(bool, valid);
    QFETCH(int, value);
    if (valid) {
        QCOMPARE(platform::strToInt(text), value);
        return;
    }
    try {
        platform::strToInt(text);
        QFAIL("no error raised");
    } catch (const platform::ConversionError &e) {
        // The message quotes the text as passed, so the row " 600" expects its blank inside the
        // quotes.
        QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
    }
}

// The pointer addresses the first character, with a 4-byte length in front of it and a zero
// character after the text. The prefix counts bytes and bstrLen counts UTF-16 units: "añb" has 3
// units, so 6 and 3.
void TstTextUtils::bstrLayout() {
    platform::Bstr s = platform::bstrAlloc(QStringLiteral("añb"));
    std::uint32_t prefix = 0;
    // memcpy avoids reading the prefix through a cast integer pointer, which would break the
    // aliasing rules.
    std::memcpy(&prefix, reinterpret_cast<const char *>(s) - 4, 4);
    QCOMPARE(prefix, 6u);
    QCOMPARE(platform::bstrLen(s), 3u);
    QCOMPARE(s[3], u'\0');
    QCOMPARE(platform::bstrToString(s), QStringLiteral("añb"));
    platform::bstrFree(s);

    // Embedded zeros are part of a BSTR's text.
    const char16_t withZero[] = {u'a', u'\0', u'b'};
    // The length is passed explicitly; counting up to the first zero would give 1 instead of 3.
    s = platform::bstrAllocLen(withZero, 3);
    QCOMPARE(platform::bstrToString(s).size(), 3);
    platform::bstrFree(s);

    // Null stands for empty text, and bstrFree has to accept it.
    QCOMPARE(platform::bstrLen(nullptr), 0u);
    QCOMPARE(platform::bstrToString(nullptr), QString());
    platform::bstrFree(nullptr);
}

// The guiless main needs no display. The .moc include must follow because the Q_OBJECT class is
// declared in a .cpp file.
QTEST_GUILESS_MAIN(TstTextUtils)
#include "tst_textutils.moc"
