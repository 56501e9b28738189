// One rule for date-time texts on both readers of the wire: the packet decoder (row values of
// datetime columns) and the variant reader (typed variants and row values of deltas and
// parameters). Each text is read by both and must give the same value or be refused by both.
#include <QtCore/qfloat16.h>

#include "remote/WireCodec.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/core/VariantJson.h"
#include "platform/core/WireDateTime.h"

#include <nlohmann/json.hpp>

#include <QTest>

using nlohmann::json;
using platform::FieldType;
using platform::Variant;
using remote::WireCodec;

class TstWireDateTime : public QObject {
    Q_OBJECT

private slots:
    void bothReadersAgree_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("expected"); // invalid: refused
        const QDate day(2026, 12, 22);
        const auto at = [&](int h, int m, int s = 0, int ms = 0) {
            return QDateTime(day, QTime(h, m, s, ms));
        };
        // What both sides write.
        QTest::newRow("wire form") << "2026-12-22T10:00:00.250" << at(10, 0, 0, 250);
        QTest::newRow("first day")
            << "0001-01-01T00:00:00.000" << QDateTime(QDate(1, 1, 1), QTime(0, 0));
        QTest::newRow("last millisecond")
            << "9999-12-31T23:59:59.999" << QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999));
        QTest::newRow("leap day") << "2024-02-29T12:00:00.000"
                                  << QDateTime(QDate(2024, 2, 29), QTime(12, 0));
        // What stored data may hold: SQLite's and PostgreSQL's texts.
        QTest::newRow("blank for T") << "2026-12-22 10:00:00.250" << at(10, 0, 0, 250);
        QTest::newRow("no fraction") << "2026-12-22 10:30:15" << at(10, 30, 15);
        QTest::newRow("minutes only") << "2026-12-22 10:30" << at(10, 30);
        QTest::newRow("minutes only, T") << "2026-12-22T10:30" << at(10, 30);
        QTest::newRow("date only") << "2026-12-22" << at(0, 0);
        QTest::newRow("tenths") << "2026-12-22 10:00:00.5" << at(10, 0, 0, 500);
        QTest::newRow("hundredths") << "2026-12-22 10:00:00.25" << at(10, 0, 0, 250);
        QTest::newRow("microseconds") << "2026-12-22 10:00:00.123456" << at(10, 0, 0, 123);
        QTest::newRow("nanoseconds") << "2026-12-22 10:00:00.999999999" << at(10, 0, 0, 999);
        // Refused by both.
        const QDateTime refused;
        QTest::newRow("empty") << "" << refused;
        QTest::newRow("word") << "yesterday" << refused;
        QTest::newRow("month 13") << "2026-13-01T00:00:00.000" << refused;
        QTest::newRow("month 0") << "2026-00-01" << refused;
        QTest::newRow("29 February, no leap year") << "2023-02-29" << refused;
        QTest::newRow("year 0") << "0000-01-01" << refused;
        QTest::newRow("hour 24") << "2026-12-22T24:00:00.000" << refused;
        QTest::newRow("minute 60") << "2026-12-22T10:60" << refused;
        QTest::newRow("second 60") << "2026-12-22T23:59:60" << refused;
        QTest::newRow("hour only") << "2026-12-22T10" << refused;
        QTest::newRow("one-digit second") << "2026-12-22T10:00:0" << refused;
        QTest::newRow("one-digit month") << "2026-1-22" << refused;
        QTest::newRow("slashes") << "2026/12/22" << refused;
        QTest::newRow("other separator") << "2026-12-22x10:00:00" << refused;
        QTest::newRow("letter in the hour") << "2026-12-22T1a:00:00" << refused;
        QTest::newRow("sign in the year") << "-026-12-22" << refused;
        QTest::newRow("dot without digits") << "2026-12-22T10:00:00." << refused;
        QTest::newRow("letter in the fraction") << "2026-12-22T10:00:00.12a" << refused;
        QTest::newRow("ten fraction digits") << "2026-12-22T10:00:00.1234567890" << refused;
        QTest::newRow("leading blank") << " 2026-12-22T10:00:00.000" << refused;
        QTest::newRow("trailing blank") << "2026-12-22T10:00:00.000 " << refused;
        QTest::newRow("zone Z") << "2026-12-22T10:00:00Z" << refused;
        QTest::newRow("zone offset") << "2026-12-22 10:00:00+02" << refused;
        QTest::newRow("non-ASCII digit") << QString::fromUtf8("\xef\xbc\x92"
                                                              "026-12-22")
                                         << refused;
    }
    void bothReadersAgree() {
        QFETCH(QString, text);
        QFETCH(QDateTime, expected);
        const std::string utf8 = text.toStdString();
        const std::string quoted = json(utf8).dump();

        // The variant reader: a row value and a typed variant.
        const auto rowValue = [&] {
            return platform::rowValueFromJson(json(utf8), FieldType::DateTime);
        };
        const auto variant = [&] {
            return platform::variantFromJson(json{{"type", "datetime"}, {"value", utf8}});
        };
        // The packet decoder: one row of one datetime column.
        const std::string packet =
            "{\"fields\":[{\"name\":\"A\",\"type\":\"datetime\"}],\"rows\":[[" + quoted + "]]}";
        const auto decoded = [&] { return WireCodec::packetFromText(packet).rowValues(); };

        if (expected.isValid()) {
            QCOMPARE(rowValue().toDateTime(), expected);
            QCOMPARE(variant().toDateTime(), expected);
            const QList<QList<Variant>> rows = decoded();
            QCOMPARE(rows.size(), 1);
            QCOMPARE(rows[0][0].toDateTime(), expected);
            QCOMPARE(platform::dateTimeFromWire(text), expected);
            // What is read is written back in the full form, which reads back the same.
            QCOMPARE(platform::dateTimeFromWire(platform::dateTimeToWire(expected)), expected);
            return;
        }
        QVERIFY(!platform::dateTimeFromWire(text).isValid());
        const QString shown = QString::fromStdString(quoted);
        try {
            rowValue();
            QFAIL("the variant reader took it");
        } catch (const platform::ConversionError &e) {
            QCOMPARE(e.message(), QStringLiteral("Not a valid date-time: ") + shown);
        }
        QVERIFY_THROWS_EXCEPTION(platform::ConversionError, variant());
        try {
            decoded();
            QFAIL("the packet decoder took it");
        } catch (const platform::DatabaseError &e) {
            QCOMPARE(e.message(), QStringLiteral("Invalid value in a data packet: ") + shown);
        }
    }
};

QTEST_GUILESS_MAIN(TstWireDateTime)
#include "tst_WireDateTime.moc"
