#include <QtCore/qfloat16.h>

#include "remote/WireCodec.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/db/Params.h"

#include <nlohmann/json.hpp>

#include <QTest>

#include <optional>
#include <string>

using nlohmann::json;
using platform::Variant;
using remote::WireCodec;

Q_DECLARE_METATYPE(platform::Variant)

namespace {

// A field's value as the column's type defines it, read from the JSON tree; null when the value
// does not fit the column.
std::optional<Variant> expectedValue(const platform::FieldDef &f, const json &v) {
    using platform::FieldType;
    if (v.is_null())
        return Variant::null();
    switch (f.type) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::Memo:
    case FieldType::Blob: {
        if (!v.is_string())
            return std::nullopt;
        QString t = QString::fromStdString(v.get<std::string>());
        if ((f.type == FieldType::String || f.type == FieldType::FixedChar) && f.size > 0)
            t.truncate(f.size); // the fixture's texts hold no surrogate pairs
        return t.isEmpty() ? Variant::null() : Variant(t);
    }
    case FieldType::Int16:
        if (!v.is_number_integer() || v.get<std::int64_t>() < INT16_MIN ||
            v.get<std::int64_t>() > INT16_MAX)
            return std::nullopt;
        return Variant(std::int16_t(v.get<std::int64_t>()));
    case FieldType::Int32:
        if (!v.is_number_integer() || v.get<std::int64_t>() < INT32_MIN ||
            v.get<std::int64_t>() > INT32_MAX)
            return std::nullopt;
        return Variant(std::int32_t(v.get<std::int64_t>()));
    case FieldType::Int64:
        if (!v.is_number_integer())
            return std::nullopt;
        return Variant(v.get<std::int64_t>());
    case FieldType::Float:
        if (!v.is_number())
            return std::nullopt;
        return Variant(v.get<double>());
    case FieldType::Boolean:
        if (v.is_boolean())
            return Variant(v.get<bool>());
        if (v.is_number_integer())
            return Variant(v.get<std::int64_t>() != 0);
        return std::nullopt;
    case FieldType::DateTime: {
        if (!v.is_string())
            return std::nullopt;
        const QString t = QString::fromStdString(v.get<std::string>());
        for (const char *format : {"yyyy-MM-ddTHH:mm:ss.zzz", "yyyy-MM-dd HH:mm:ss.zzz",
                                   "yyyy-MM-ddTHH:mm:ss", "yyyy-MM-dd HH:mm:ss"}) {
            const QDateTime dt = QDateTime::fromString(t, QLatin1String(format));
            if (dt.isValid())
                return Variant(dt);
        }
        const QDate d = QDate::fromString(t, QStringLiteral("yyyy-MM-dd"));
        if (d.isValid())
            return Variant(QDateTime(d, QTime(0, 0)));
        return std::nullopt;
    }
    }
    return std::nullopt;
}

QString shown(const Variant &v) {
    return v.isNull() ? QStringLiteral("null")
                      : QStringLiteral("%1 of type %2").arg(v.toString()).arg(int(v.type()));
}

// Reads `text` with the codec. Empty when it was refused with DatabaseError, or read (`wasRead`
// set) with the fields and values the text holds; otherwise what went wrong.
std::optional<QString> readRightOrRefused(const std::string &text, bool *wasRead) {
    platform::DataPacket p;
    *wasRead = false;
    try {
        p = WireCodec::packetFromText(text);
        *wasRead = true;
    } catch (const platform::DatabaseError &) {
        return std::nullopt;
    } catch (const std::exception &e) {
        return QStringLiteral("refused with another error: %1").arg(e.what());
    }
    const json tree = json::parse(text, nullptr, false);
    if (tree.is_discarded())
        return QStringLiteral("a text that is not JSON was read");
    if (!tree.is_object() || !tree.contains("fields") || !tree["fields"].is_array())
        return QStringLiteral("a JSON text without fields was read");
    const json &fields = tree["fields"];
    if (qsizetype(fields.size()) != p.fields.size())
        return QStringLiteral("%1 fields read of %2").arg(p.fields.size()).arg(fields.size());
    for (qsizetype i = 0; i < p.fields.size(); ++i) {
        const json &f = fields[std::size_t(i)];
        if (!f.is_object() || f.value("name", json()) != json(p.fields[i].name.toStdString()) ||
            f.value("type", json()) != json(platform::fieldTypeName(p.fields[i].type)) ||
            f.value("size", json(0)) != json(p.fields[i].size))
            return QStringLiteral("field %1 read as %2").arg(i).arg(p.fields[i].name);
    }
    const json rows = tree.value("rows", json::array());
    if (!rows.is_array() && !rows.is_null())
        return QStringLiteral("rows that are not an array were read");
    const QList<QList<Variant>> read = p.rowValues();
    if (read.size() != (rows.is_array() ? qsizetype(rows.size()) : 0))
        return QStringLiteral("%1 rows read").arg(read.size());
    for (qsizetype r = 0; r < read.size(); ++r) {
        const json &row = rows[std::size_t(r)];
        if (!row.is_array() || qsizetype(row.size()) != p.fields.size())
            return QStringLiteral("row %1 does not fit the fields but was read").arg(r);
        for (qsizetype c = 0; c < p.fields.size(); ++c) {
            const std::optional<Variant> want = expectedValue(p.fields[c], row[std::size_t(c)]);
            if (!want)
                return QStringLiteral("row %1 column %2 does not fit its type but was read as %3")
                    .arg(r)
                    .arg(c)
                    .arg(shown(read[r][c]));
            if (read[r][c].type() != want->type() || !(read[r][c] == *want))
                return QStringLiteral("row %1 column %2 read as %3, not %4")
                    .arg(r)
                    .arg(c)
                    .arg(shown(read[r][c]), shown(*want));
        }
    }
    return std::nullopt;
}

/// A packet of one column of `type` whose one row holds `value` as written.
std::string onePacket(const char *type, const std::string &value) {
    return std::string("{\"fields\":[{\"name\":\"A\",\"type\":\"") + type + "\"}],\"rows\":[[" +
           value + "]]}";
}

/// The one value of the packet, or nothing when the packet is refused (DatabaseError).
std::optional<Variant> readOne(const std::string &packet) {
    try {
        return WireCodec::packetFromText(packet).rowValues().value(0).value(0);
    } catch (const platform::DatabaseError &) {
        return std::nullopt;
    }
}

} // namespace

class TstWireCodec : public QObject {
    Q_OBJECT

private slots:
    // Every variant type keeps its type across the wire, as the contract writes it.
    void variants_data() {
        QTest::addColumn<Variant>("value");
        QTest::addColumn<QString>("wire");
        const QDateTime dt(QDate(2026, 12, 22), QTime(10, 0, 0, 250));
        QTest::newRow("empty") << Variant() << R"({"type":"empty"})";
        QTest::newRow("null") << Variant::null() << "null";
        QTest::newRow("bool") << Variant(true) << "true";
        QTest::newRow("int16") << Variant(std::int16_t(5)) << R"({"type":"int16","value":5})";
        QTest::newRow("int32") << Variant(std::int32_t(-7)) << R"({"type":"int32","value":-7})";
        QTest::newRow("int64") << Variant(std::int64_t(1) << 40)
                               << R"({"type":"int64","value":1099511627776})";
        QTest::newRow("float") << Variant(1.5) << R"({"type":"float","value":1.5})";
        QTest::newRow("datetime") << Variant(dt)
                                  << R"({"type":"datetime","value":"2026-12-22T10:00:00.250"})";
        QTest::newRow("text") << Variant(QStringLiteral("Nómina")) << R"("Nómina")";
        QTest::newRow("array")
            << Variant::arrayOf({Variant(""), Variant(std::int32_t(1))}, 0)
            << R"({"items":["",{"type":"int32","value":1}],"low":0,"type":"array"})";
        QTest::newRow("array low 1") << Variant::arrayOf({Variant::null()}, 1)
                                     << R"({"items":[null],"low":1,"type":"array"})";
    }
    void variants() {
        QFETCH(Variant, value);
        QFETCH(QString, wire);
        const json j = WireCodec::variantToJson(value);
        QCOMPARE(QString::fromStdString(j.dump()), wire);
        const Variant back = WireCodec::variantFromJson(json::parse(wire.toStdString()));
        QCOMPARE(back.type(), value.type());
        QVERIFY(back == value);
    }

    void badVariantsRaise() {
        for (const char *text : {R"({"type":"int16"})", R"({"type":"nothing"})", "12",
                                 R"({"type":"datetime","value":"yesterday"})",
                                 "{\"type\":\"datetime\",\"value\":\"[026-12-22T10:00:00\"}"})
            QVERIFY_THROWS_EXCEPTION(platform::ConversionError,
                                     WireCodec::variantFromJson(json::parse(text)));
    }

    void packetRowsTakeTheirFieldsTypes() {
        const json packet = json::parse(R"({"fields":[
            {"name":"A","type":"int16","required":true},{"name":"B","type":"string","size":5},
            {"name":"C","type":"datetime"},{"name":"D","type":"boolean"},{"name":"E","type":"float"}],
            "rows":[[1,"x","2026-12-22T10:00:00.000",true,2],
                    [2,null,"2026-12-22 11:30:00",false,null],
                    [3,"z","2026-12-22T10:00:00.000",true,0.5]]})");
        const platform::DataPacket p = WireCodec::packetFromText(packet.dump());
        QCOMPARE(p.fields.size(), 5);
        QVERIFY(p.fields[0].required);
        QCOMPARE(p.fields[1].size, 5);
        const QList<QList<Variant>> rows = p.rowValues();
        QCOMPARE(rows.size(), 3);
        QCOMPARE(rows[0][0].type(), Variant::Type::Int16);
        QCOMPARE(rows[0][2].toDateTime(), QDateTime(QDate(2026, 12, 22), QTime(10, 0)));
        QCOMPARE(rows[1][2].toDateTime(), QDateTime(QDate(2026, 12, 22), QTime(11, 30)));
        // The remembered value of a column does not leak into another row's different value.
        QCOMPARE(rows[2][2].toDateTime(), QDateTime(QDate(2026, 12, 22), QTime(10, 0)));
        QVERIFY(rows[1][1].isNull());
        QCOMPARE(rows[0][4].type(), Variant::Type::Float);
        QCOMPARE(rows[0][4].toDouble(), 2.0);
        QCOMPARE(rows[0][3].toBool(), true);
        QVERIFY(rows[1][4].isNull());
    }

    // Texts as the wire may write them: escapes, surrogate pairs, whitespace between tokens,
    // rows before fields; texts cut to their column's size (never inside a character) and
    // empty texts read as null, as fields hold them.
    void packetTextsAndLayout() {
        const std::string text = "{ \"rows\" : [ [ \"a\\\"b\\\\c\\u00e9\\t\" , \"\" ,"
                                 " \"\\ud83d\\ude00xyz\" ] ,\n [\"abcdefghij\", null, \"x\"] ],"
                                 " \"extra\": {\"nested\": [1, {\"k\": null}]},"
                                 " \"fields\": [{\"name\":\"A\",\"type\":\"string\",\"size\":7},"
                                 "{\"name\":\"B\",\"type\":\"memo\"},"
                                 "{\"name\":\"C\",\"type\":\"string\",\"size\":3}] }";
        const QList<QList<Variant>> rows = WireCodec::packetFromText(text).rowValues();
        QCOMPARE(rows.size(), 2);
        QCOMPARE(rows[0][0].toString(), QString::fromUtf8("a\"b\\c\xc3\xa9\t"));
        QVERIFY(rows[0][1].isNull());
        // An emoji is two UTF-16 units: with room for three, one more character fits.
        QCOMPARE(rows[0][2].toString(), QString::fromUtf8("\xf0\x9f\x98\x80x"));
        QCOMPARE(rows[1][0].toString(), QStringLiteral("abcdefg"));
        QVERIFY(rows[1][1].isNull());
    }

    // Refusals name what is wrong: the value that does not fit its column, or what is not JSON
    // and where.
    void badPacketsRaise_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("messagePart");
        const QString oneInt16 =
            QStringLiteral(R"({"fields":[{"name":"A","type":"int16"}],"rows":%1})");
        const QString notAPacket = QStringLiteral("The server's reply is not a data packet");
        QTest::newRow("no fields") << QStringLiteral(R"({"rows":[]})") << notAPacket;
        QTest::newRow("not an object") << QStringLiteral("[1]") << notAPacket;
        QTest::newRow("a scalar") << QStringLiteral("12") << notAPacket;
        QTest::newRow("too many values") << oneInt16.arg(QStringLiteral("[[1,2]]")) << notAPacket;
        QTest::newRow("too few values") << oneInt16.arg(QStringLiteral("[[]]")) << notAPacket;
        QTest::newRow("text for a number")
            << oneInt16.arg(QStringLiteral(R"([["x"]])"))
            << QStringLiteral("Invalid value in a data packet: \"x\"");
        QTest::newRow("fraction for an integer")
            << oneInt16.arg(QStringLiteral("[[1.5]]"))
            << QStringLiteral("Invalid value in a data packet: 1.5");
        QTest::newRow("int16 out of range")
            << oneInt16.arg(QStringLiteral("[[40000 ]]"))
            << QStringLiteral("Invalid value in a data packet: 40000");
        QTest::newRow("row not an array") << oneInt16.arg(QStringLiteral("[1]")) << notAPacket;
        QTest::newRow("unterminated")
            << oneInt16.arg(QStringLiteral("[[1]")) << QStringLiteral("at byte");
        QTest::newRow("trailing text")
            << oneInt16.arg(QStringLiteral("[[1]]}x")) << QStringLiteral("at byte");
        QTest::newRow("second value") << oneInt16.arg(QStringLiteral("[[1]]} {}"))
                                      << QStringLiteral("text after the value (at byte 54)");
        QTest::newRow("bad number") << oneInt16.arg(QStringLiteral("[[01]]"))
                                    << QStringLiteral("Invalid value in a data packet: 01");
        QTest::newRow("bad literal") << oneInt16.arg(QStringLiteral("[[nul]]"))
                                     << QStringLiteral("Invalid value in a data packet: nul");
        QTest::newRow("bad date")
            << QStringLiteral(
                   R"({"fields":[{"name":"A","type":"datetime"}],"rows":[["2026-13-01T00:00:00"]]})")
            << QStringLiteral("Invalid value in a data packet: \"2026-13-01T00:00:00\"");
        QTest::newRow("control character in text")
            << QStringLiteral(
                   "{\"fields\":[{\"name\":\"A\",\"type\":\"memo\"}],\"rows\":[[\"a\tb\"]]}")
            << QStringLiteral("unescaped characters");
        QTest::newRow("lone surrogate")
            << QStringLiteral(
                   "{\"fields\":[{\"name\":\"A\",\"type\":\"memo\"}],\"rows\":[[\"\\ud800\"]]}")
            << QStringLiteral("string");
        QTest::newRow("deep rows") << oneInt16.arg(QString(100000, '[') + QString(100000, ']'))
                                   << QStringLiteral("Invalid value in a data packet: [");
        QTest::newRow("deep extra member") << QStringLiteral(R"({"x":%1,"fields":[],"rows":[]})")
                                                  .arg(QString(100000, '[') + QString(100000, ']'))
                                           << QStringLiteral("nested more than 1024 levels deep");
        QTest::newRow("year not four digits")
            << QStringLiteral("{\"fields\":[{\"name\":\"A\",\"type\":\"datetime\"}],"
                              "\"rows\":[[\"[026-12-01T00:00:00\"]]}")
            << QStringLiteral("Invalid value in a data packet");
        QTest::newRow("sign in the year")
            << QStringLiteral(
                   R"({"fields":[{"name":"A","type":"datetime"}],"rows":[["-001-12-22"]]})")
            << QStringLiteral("Invalid value in a data packet");
        QTest::newRow("letter in the year")
            << QStringLiteral(
                   R"({"fields":[{"name":"A","type":"datetime"}],"rows":[["@026-12-22T10:00:00"]]})")
            << QStringLiteral("Invalid value in a data packet");
    }
    void badPacketsRaise() {
        QFETCH(QString, text);
        QFETCH(QString, messagePart);
        const QByteArray bytes = text.toUtf8();
        try {
            WireCodec::packetFromText(
                std::string_view(bytes.constData(), std::size_t(bytes.size())));
            QFAIL("the packet was read");
        } catch (const platform::DatabaseError &e) {
            QVERIFY2(e.message().contains(messagePart), qPrintable(e.message()));
        }
    }

    // Damaged packets (a byte changed, the text cut short) are refused with DatabaseError, or,
    // when the damage leaves a packet that fits its columns, read with exactly the values that
    // packet holds, as an independent JSON reader sees them.
    void damagedPacketsAreRefusedOrReadRight() {
        // Written without raw strings, which moc does not read.
        const std::string good =
            "{\"fields\":[{\"name\":\"A\",\"type\":\"int16\"},{\"name\":\"B\",\"type\":"
            "\"string\",\"size\":8},{\"name\":\"C\",\"type\":\"datetime\"},{\"name\":\"D\","
            "\"type\":\"boolean\"},{\"name\":\"E\",\"type\":\"float\"}],\"rows\":[[1,"
            "\"a\\\"b\\u00e9\",\"2026-12-22T10:00:00.000\",true,1.5],[null,\"xyz\","
            "\"2026-12-22\",false,-2e3]]}";
        QCOMPARE(WireCodec::packetFromText(good).rowCount(), 2);
        const char replacements[] = {'"', '\\', '[', ']', '{',  '}',
                                     ',', ':',  '0', 'x', '\0', '\x80'};
        int accepted = 0;
        for (std::size_t at = 0; at < good.size(); ++at) {
            for (const char c : replacements) {
                std::string damaged = good;
                damaged[at] = c;
                if (damaged == good)
                    continue;
                const QString where =
                    QStringLiteral("byte %1 made '%2'").arg(at).arg(QLatin1Char(c ? c : '0'));
                bool read = false;
                const std::optional<QString> problem = readRightOrRefused(damaged, &read);
                QVERIFY2(!problem, qPrintable(where + QStringLiteral(": ") + problem.value_or("")));
                accepted += read;
            }
            try {
                WireCodec::packetFromText(std::string_view(good).substr(0, at));
                QFAIL(qPrintable(QStringLiteral("a packet cut at %1 was read").arg(at)));
            } catch (const platform::DatabaseError &) {
            }
        }
        QVERIFY(accepted > 0); // some damage leaves a packet, which must then read right
    }

    // Every length across simdjson's 64-byte blocks, with one special byte or escape at every
    // position: texts are read as a full parser reads the same string (nlohmann), and refused
    // when it refuses it; a block's end never hides or invents a quote, an escape or a bad byte.
    void textsAgreeWithAFullParser() {
        const std::string specials[] = {
            "\\\"",  "\\\\",    "\\u00e9", "\\ud83d\\ude00", "\xc3\xa9",        "\xf0\x9f\x98\x80",
            "\x01",  "\x7f",    "\xc3",    "\xff",           "\xed\xa0\x80",    "\\x",
            "\\u12", "\\udc00", "\\ud800", "\xc0\xaf",       "\xf4\x90\x80\x80"};
        for (std::size_t length = 0; length <= 72; length += (length < 8 ? 1 : 5)) {
            for (std::size_t at = 0; at <= length; ++at) {
                for (const std::string &special : specials) {
                    std::string body(length, 'a');
                    body.insert(at, special);
                    const std::string quoted = '"' + body + '"';
                    const auto ours = readOne(onePacket("memo", quoted));
                    const auto reference = json::parse(quoted, nullptr, false);
                    QVERIFY2(ours.has_value() == !reference.is_discarded(),
                             qPrintable(QString::fromStdString(quoted).toHtmlEscaped()));
                    if (ours)
                        QCOMPARE(ours->toString(),
                                 QString::fromStdString(reference.get<std::string>()));
                }
            }
        }
        QVERIFY(!readOne(onePacket("memo", "\"" + std::string(70, 'a'))));
    }

    // Numbers as the contract types them: integers exact in 64 bits, floats as doubles; what
    // the JSON grammar refuses is refused in every column.
    void numbers_data() {
        QTest::addColumn<QString>("type");
        QTest::addColumn<QString>("text");
        QTest::addColumn<Variant>("value"); // empty: refused
        const Variant refused;
        QTest::newRow("zero") << "int32"
                              << "0" << Variant(std::int32_t(0));
        QTest::newRow("negative") << "int16"
                                  << "-12" << Variant(std::int16_t(-12));
        QTest::newRow("int64 exact past doubles")
            << "int64"
            << "9007199254740993" << Variant(std::int64_t(9007199254740993));
        QTest::newRow("int64 lowest") << "int64"
                                      << "-9223372036854775808" << Variant(std::int64_t(INT64_MIN));
        QTest::newRow("int64 past 64 bits") << "int64"
                                            << "9223372036854775808" << refused;
        QTest::newRow("int32 past 32 bits") << "int32"
                                            << "2147483648" << refused;
        QTest::newRow("fraction for an integer") << "int64"
                                                 << "1.5" << refused;
        QTest::newRow("exponent for an integer") << "int64"
                                                 << "1e3" << refused;
        QTest::newRow("float fraction") << "float"
                                        << "1.5" << Variant(1.5);
        QTest::newRow("float exponent") << "float"
                                        << "-2E+3" << Variant(-2000.0);
        QTest::newRow("float from an integer") << "float"
                                               << "7" << Variant(7.0);
        QTest::newRow("float past 64 bits")
            << "float"
            << "9223372036854775808" << Variant(9223372036854775808.0);
        QTest::newRow("Boolean from a number") << "boolean"
                                               << "2" << Variant(true);
        for (const char *type : {"int64", "float"}) {
            for (const char *bad : {"01", "-", "1.", "1e", "+1", "1e400", ".5", "1x", "0x10"})
                QTest::addRow("%s %s", type, bad) << type << bad << refused;
        }
    }
    void numbers() {
        QFETCH(QString, type);
        QFETCH(QString, text);
        QFETCH(Variant, value);
        const auto ours = readOne(onePacket(qPrintable(type), text.toStdString()));
        QCOMPARE(ours.has_value(), !value.isEmpty());
        if (ours) {
            QCOMPARE(ours->type(), value.type());
            QVERIFY(*ours == value);
        }
    }

    // What the reader skips (members it does not use) is checked as strictly as what it reads,
    // and nesting is bounded there too: a hostile value is refused, never a crash.
    void skippedValuesAreChecked_data() {
        QTest::addColumn<QString>("extra");
        QTest::addColumn<bool>("valid");
        QTest::newRow("nested") << R"({"a":[1,{"b":null,"c":[true,false,"x"]}],"d":{}})" << true;
        QTest::newRow("blanks") << " [ 1 , \n\t { \"a\" : [ ] } ] " << true;
        QTest::newRow("scalar") << "-1.5e3" << true;
        QTest::newRow("trailing comma") << "[1,]" << false;
        QTest::newRow("missing colon") << R"({"a" 1})" << false;
        QTest::newRow("missing comma") << "[1 2]" << false;
        QTest::newRow("key not a string") << "{a:1}" << false;
        QTest::newRow("bad literal") << "[tru]" << false;
        QTest::newRow("bad escape") << R"(["\q"])" << false;
        QTest::newRow("lone surrogate") << R"(["\udc00"])" << false;
        QTest::newRow("bad number") << "[01]" << false;
        QTest::newRow("mismatched") << "[1}" << false;
        QTest::newRow("1,024 levels") << QString(1024, '[') + QString(1024, ']') << true;
        QTest::newRow("1,025 levels") << QString(1025, '[') + QString(1025, ']') << false;
        QTest::newRow("a million levels") << QString(1000000, '[') + QString(1000000, ']') << false;
        QTest::newRow("a million open") << QString(1000000, '[') << false;
    }
    void skippedValuesAreChecked() {
        QFETCH(QString, extra);
        QFETCH(bool, valid);
        for (const bool extraFirst : {true, false}) {
            const std::string packet =
                extraFirst ? "{\"extra\":" + extra.toStdString() +
                                 ",\"fields\":[{\"name\":\"A\",\"type\":\"int16\"}],\"rows\":[[1]]}"
                           : "{\"rows\":[[1]],\"extra\":" + extra.toStdString() +
                                 ",\"fields\":[{\"name\":\"A\",\"type\":\"int16\"}]}";
            QCOMPARE(readOne(packet).has_value(), valid);
        }
    }

    void invalidUtf8IsRefused() {
        const std::string text =
            std::string("{\"fields\":[{\"name\":\"A\",\"type\":\"memo\"}],\"rows\":[[\"") +
            "\xc3\x28" + "\"]]}";
        QVERIFY_THROWS_EXCEPTION(platform::DatabaseError, WireCodec::packetFromText(text));
    }
};

QTEST_GUILESS_MAIN(TstWireCodec)
#include "tst_WireCodec.moc"
