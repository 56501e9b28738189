#include "platform/core/Exception.h"
#include "platform/core/VariantJson.h"

#include <QtCore/qfloat16.h>

#include <nlohmann/json.hpp>

#include <QTest>

using nlohmann::json;
using platform::FieldType;
using platform::Variant;

Q_DECLARE_METATYPE(platform::Variant)

class TestVariantJson : public QObject {
    Q_OBJECT

private slots:
    void variantRoundTrip_data();
    void variantRoundTrip();
    void malformedVariantIsRefused_data();
    void malformedVariantIsRefused();
    void rowValues_data();
    void rowValues();
    void rowValueOfTheWrongTypeIsRefused();
    void nestedArrays_data();
    void nestedArrays();
    void errorQuotesAShortStartOfTheValue_data();
    void errorQuotesAShortStartOfTheValue();
};

void TestVariantJson::variantRoundTrip_data() {
    QTest::addColumn<Variant>("value");
    QTest::addColumn<QString>("wire");
    const QDateTime dt(QDate(2026, 12, 22), QTime(10, 0, 0, 250));
    QTest::newRow("empty") << Variant() << R"({"type":"empty"})";
    QTest::newRow("null") << Variant::null() << "null";
    QTest::newRow("true") << Variant(true) << "true";
    QTest::newRow("int16") << Variant(std::int16_t(-5)) << R"({"type":"int16","value":-5})";
    QTest::newRow("int32") << Variant(std::int32_t(70000)) << R"({"type":"int32","value":70000})";
    QTest::newRow("int64") << Variant(std::int64_t(1) << 40)
                           << R"({"type":"int64","value":1099511627776})";
    QTest::newRow("float") << Variant(1.5) << R"({"type":"float","value":1.5})";
    QTest::newRow("datetime") << Variant(dt)
                              << R"({"type":"datetime","value":"2026-12-22T10:00:00.250"})";
    QTest::newRow("text") << Variant(QStringLiteral("Año \"x\"")) << R"("Año \"x\"")";
    QTest::newRow("array bounds 1..2")
        << Variant::arrayOf({Variant(QStringLiteral("a")), Variant::arrayOf({Variant::null()})}, 1)
        << R"({"items":["a",{"items":[null],"low":0,"type":"array"}],"low":1,"type":"array"})";
    QTest::newRow("empty array") << Variant::array(0, -1)
                                 << R"({"items":[],"low":0,"type":"array"})";
}

void TestVariantJson::variantRoundTrip() {
    QFETCH(Variant, value);
    QFETCH(QString, wire);
    const json j = platform::variantToJson(value);
    QCOMPARE(QString::fromStdString(j.dump()), wire);
    const Variant back = platform::variantFromJson(json::parse(wire.toStdString()));
    QCOMPARE(back.type(), value.type());
    QVERIFY(back == value);
    if (value.isArray())
        QCOMPARE(back.lowBound(), value.lowBound());
}

void TestVariantJson::malformedVariantIsRefused_data() {
    QTest::addColumn<QString>("wire");
    QTest::newRow("number without type") << "5";
    QTest::newRow("unknown type") << R"({"type":"decimal","value":1})";
    QTest::newRow("int16 overflow") << R"({"type":"int16","value":40000})";
    QTest::newRow("int32 fraction") << R"({"type":"int32","value":1.5})";
    QTest::newRow("int as text") << R"({"type":"int32","value":"5"})";
    QTest::newRow("bad date") << R"({"type":"datetime","value":"2026-13-40T00:00:00.000"})";
    QTest::newRow("array without items") << R"({"type":"array","low":0})";
    QTest::newRow("no value") << R"({"type":"float"})";
}

void TestVariantJson::malformedVariantIsRefused() {
    QFETCH(QString, wire);
    QVERIFY_THROWS_EXCEPTION(platform::ConversionError,
                             platform::variantFromJson(json::parse(wire.toStdString())));
}

void TestVariantJson::rowValues_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("wire");
    QTest::newRow("string") << int(FieldType::String) << R"("abc")";
    QTest::newRow("fixedchar") << int(FieldType::FixedChar) << R"("ab  ")";
    QTest::newRow("int16") << int(FieldType::Int16) << "-32768";
    QTest::newRow("int32") << int(FieldType::Int32) << "2147483647";
    QTest::newRow("int64") << int(FieldType::Int64) << "-9007199254740993";
    QTest::newRow("float") << int(FieldType::Float) << "0.1";
    QTest::newRow("datetime") << int(FieldType::DateTime) << R"("1999-01-02T03:04:05.006")";
    QTest::newRow("boolean") << int(FieldType::Boolean) << "false";
    QTest::newRow("memo") << int(FieldType::Memo) << R"("line\r\nline")";
    QTest::newRow("blob") << int(FieldType::Blob) << R"("AAEC/w==")";
    QTest::newRow("null") << int(FieldType::Int32) << "null";
}

void TestVariantJson::rowValues() {
    QFETCH(int, type);
    QFETCH(QString, wire);
    const json in = json::parse(wire.toStdString());
    const Variant v = platform::rowValueFromJson(in, FieldType(type));
    QVERIFY(platform::rowValueToJson(v, FieldType(type)) == in);
    QCOMPARE(platform::fieldTypeFromName(QLatin1String(platform::fieldTypeName(FieldType(type)))),
             FieldType(type));
}

void TestVariantJson::rowValueOfTheWrongTypeIsRefused() {
    QVERIFY_THROWS_EXCEPTION(platform::ConversionError,
                             platform::rowValueFromJson(json("5"), FieldType::Int16));
    QVERIFY_THROWS_EXCEPTION(platform::ConversionError,
                             platform::rowValueFromJson(json(70000), FieldType::Int16));
    QVERIFY_THROWS_EXCEPTION(platform::ConversionError,
                             platform::rowValueFromJson(json(5), FieldType::String));
    QVERIFY_THROWS_EXCEPTION(platform::ConversionError,
                             platform::rowValueFromJson(json("not base64!"), FieldType::Blob));
    QVERIFY_THROWS_EXCEPTION(platform::ConversionError,
                             platform::rowValueFromJson(json("yesterday"), FieldType::DateTime));
    QVERIFY_THROWS_EXCEPTION(platform::ConversionError,
                             platform::fieldTypeFromName(QStringLiteral("money")));
}

namespace {

/// Variant arrays nested `depth` deep around the text "x", in their wire form.
std::string arraysAround(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += R"({"type":"array","low":0,"items":[)";
    text += R"("x")";
    for (int i = 0; i < depth; ++i)
        text += "]}";
    return text;
}

} // namespace

void TestVariantJson::nestedArrays_data() {
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("read");
    QTest::newRow("as deep as a variant holds") << platform::kMaxVariantNesting << true;
    QTest::newRow("one deeper") << platform::kMaxVariantNesting + 1 << false;
    QTest::newRow("100,000 deep") << 100000 << false;
}

void TestVariantJson::nestedArrays() {
    QFETCH(int, depth);
    QFETCH(bool, read);
    const json wire = json::parse(arraysAround(depth));
    if (!read) {
        try {
            platform::variantFromJson(wire);
            QFAIL("read");
        } catch (const platform::ConversionError &e) {
            QVERIFY2(e.message().contains(QLatin1String("nested deeper than 16")),
                     qPrintable(e.message()));
        }
        return;
    }
    Variant v = platform::variantFromJson(wire);
    for (int i = 0; i < depth; ++i) {
        QVERIFY(v.isArray());
        QCOMPARE(v.count(), 1);
        const Variant inner = v.at(v.lowBound());
        v = inner;
    }
    QCOMPARE(v.toString(), QStringLiteral("x"));
    QCOMPARE(platform::variantToJson(platform::variantFromJson(wire)), wire);
}

void TestVariantJson::errorQuotesAShortStartOfTheValue_data() {
    QTest::addColumn<QByteArray>("wire");
    QTest::addColumn<QString>("message");
    const QByteArray huge(1024 * 1024, 'x');
    QTest::newRow("short value, whole") << QByteArray(R"({"type":"int16","value":"abc"})")
                                        << QStringLiteral("Not a number for int16: \"abc\"");
    QTest::newRow("1 MiB text") << QByteArray(R"({"type":"int16","value":")" + huge + "\"}")
                                << QStringLiteral("Not a number for int16: \"") +
                                       QString(56, QLatin1Char('x')) + QStringLiteral("...");
    QTest::newRow("text cut between characters")
        << QByteArray(R"({"type":"int16","value":")" + QString(1000, QChar(0xF1)).toUtf8() + "\"}")
        << QStringLiteral("Not a number for int16: \"") + QString(56, QChar(0xF1)) +
               QStringLiteral("...");
    QTest::newRow("100,000 arrays deep")
        << QByteArray(R"({"type":"int16","value":)" + QByteArray(100000, '[') +
                      QByteArray(100000, ']') + "}")
        << QStringLiteral("Not a number for int16: ") + QString(57, QLatin1Char('[')) +
               QStringLiteral("...");
    QByteArray wide = "{";
    for (int i = 0; i < 100000; ++i)
        wide += (i ? ",\"k" : "\"k") + QByteArray::number(1000000 + i) + "\":[]";
    wide += "}";
    QTest::newRow("100,000 members")
        << wide
        << QStringLiteral("Not a variant: ") + QString::fromLatin1(wide.left(57)) +
               QStringLiteral("...");
}

void TestVariantJson::errorQuotesAShortStartOfTheValue() {
    QFETCH(QByteArray, wire);
    QFETCH(QString, message);
    try {
        platform::variantFromJson(json::parse(wire.constBegin(), wire.constEnd()));
        QFAIL("read");
    } catch (const platform::ConversionError &e) {
        QCOMPARE(e.message(), message);
    }
}

QTEST_GUILESS_MAIN(TestVariantJson)
#include "tst_VariantJson.moc"
