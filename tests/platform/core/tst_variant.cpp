/*
 * Pins down which type tag a variant takes from the C++ value it is built from, how it converts,
 * and how arrays and dates behave. Plain conversions come from a table of rows, while conversions
 * that must fail are asserted one by one. The array tests cover bounds, resizing and independent
 * copies, and the date test goes both ways between a QDateTime and a number of days. The tests
 * share no state, so their order does not matter.
 */
#include "platform/core/Exception.h"
#include "platform/core/Variant.h"

#include <QTest>

using platform::Variant;

class TstVariant : public QObject {
    Q_OBJECT
private slots:
    void typesFromConstructors();
    void conversions_data();
    void conversions();
    void nullRaisesConversion();
    void arrayBounds();
    void arrayIsAValue();
    void dateTimeNumbers();
};

void TstVariant::typesFromConstructors() {
    QCOMPARE(Variant().type(), Variant::Type::Empty);
    QCOMPARE(Variant::null().type(), Variant::Type::Null);
    QCOMPARE(Variant(true).type(), Variant::Type::Bool);
    QCOMPARE(Variant(std::int16_t(3)).type(), Variant::Type::Int16);
    QCOMPARE(Variant(3).type(), Variant::Type::Int32);
    QCOMPARE(Variant(qint64(3)).type(), Variant::Type::Int64);
    // long and qint64 (long long) are distinct types, so both need an unambiguous way to Int64.
    QCOMPARE(Variant(3L).type(), Variant::Type::Int64);
    QCOMPARE(Variant(1.5).type(), Variant::Type::Float);
    // A pointer converts to bool more readily than to a class type, so without an overload for
    // literals this would come out as Bool.
    QCOMPARE(Variant("x").type(), Variant::Type::Text);
    QCOMPARE(Variant(QDateTime::currentDateTime()).type(), Variant::Type::DateTime);
}

void TstVariant::conversions_data() {
    QTest::addColumn<Variant>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<qint64>("integer");
    QTest::newRow("empty") << Variant() << "" << qint64(0);
    // The number conversion tolerates outer blanks, unlike platform::strToInt, while toString
    // returns them untouched.
    QTest::newRow("text number") << Variant(" 42 ") << " 42 " << qint64(42);
    // 2.5 lies midway between 2 and 3 and goes to the even 2; rounding half up would give 3.
    QTest::newRow("float rounds half to even") << Variant(2.5) << "2.5" << qint64(2);
    QTest::newRow("bool") << Variant(true) << "True" << qint64(1);
    QTest::newRow("int16") << Variant(std::int16_t(-7)) << "-7" << qint64(-7);
}

void TstVariant::conversions() {
    QFETCH(Variant, value);
    QFETCH(QString, text);
    QFETCH(qint64, integer);
    QCOMPARE(value.toString(), text);
    QCOMPARE(value.toInt64(), integer);
}

void TstVariant::nullRaisesConversion() {
    QVERIFY_THROWS_EXCEPTION(platform::ConversionError, Variant::null().toInt());
    QVERIFY_THROWS_EXCEPTION(platform::ConversionError, Variant::null().toString());
    // varToStr is the lenient way: null becomes an empty string where toString raises.
    QCOMPARE(platform::varToStr(Variant::null()), QString());
    QVERIFY_THROWS_EXCEPTION(platform::ConversionError, Variant("abc").toInt());
    // 70000 is above 32767; cutting it to 16 bits would silently give 4464.
    QVERIFY_THROWS_EXCEPTION(platform::ConversionError, Variant(70000).toInt16());
    try {
        Variant("abc").toInt();
        QFAIL("a text that is no number was converted");
    } catch (const platform::ConversionError &e) {
        QCOMPARE(e.message(),
                 QStringLiteral("Could not convert variant of type (String) into type (Integer)"));
    }
}

void TstVariant::arrayBounds() {
    // Both bounds are inclusive, so there are 3 - 1 + 1 = 3 elements, empty at first, and index 0
    // is out of range.
    Variant a = Variant::array(1, 3);
    QCOMPARE(a.lowBound(), 1);
    QCOMPARE(a.highBound(), 3);
    QCOMPARE(a.count(), 3);
    QVERIFY(a.at(1).isEmpty());
    a.set(3, "last");
    QCOMPARE(a.at(3).toString(), QStringLiteral("last"));
    QVERIFY_THROWS_EXCEPTION(platform::Exception, a.at(0));
    QVERIFY_THROWS_EXCEPTION(platform::Exception, a.at(4));
    QVERIFY_THROWS_EXCEPTION(platform::Exception, a.set(4, 1));
    QVERIFY_THROWS_EXCEPTION(platform::Exception, Variant(5).at(0));

    // A high bound one below the low bound is the empty array: -1 - 0 + 1 = 0 elements.
    Variant empty = Variant::array(0, -1);
    QCOMPARE(empty.count(), 0);
    QCOMPARE(empty.highBound(), -1);
    // Moves the high bound from 3 to 4 and must keep the elements already set.
    a.redim(4);
    QCOMPARE(a.highBound(), 4);
    QCOMPARE(a.at(3).toString(), QStringLiteral("last"));
    // An array holding itself as an element stays sound.
    a.set(4, a);
    QCOMPARE(a.at(4).at(3).toString(), QStringLiteral("last"));
}

void TstVariant::arrayIsAValue() {
    Variant a = Variant::arrayOf({1, "two"});
    Variant b = a;
    // Writing to the copy must leave the source alone. Equality goes by content, so putting the 1
    // back makes both equal again.
    b.set(0, 9);
    QCOMPARE(a.at(0).toInt(), 1);
    QCOMPARE(b.at(0).toInt(), 9);
    QVERIFY(!(a == b));
    b.set(0, 1);
    QVERIFY(a == b);
}

void TstVariant::dateTimeNumbers() {
    // Day 0 is 30 December 1899, so 1 January 1900 is day 2 and noon adds 0.5.
    const QDateTime noon(QDate(1900, 1, 1), QTime(12, 0));
    QCOMPARE(platform::dateTimeToNumber(noon), 2.5);
    QCOMPARE(platform::numberToDateTime(2.5), noon);
    QCOMPARE(Variant(noon).toDouble(), 2.5);
    // Before the epoch the fraction still counts forward within the day.
    const QDateTime before(QDate(1899, 12, 29), QTime(6, 0));
    // Both directions must split a negative number alike: with -1 as the day and .25 as the time,
    // -1.25 is 06:00 on 29 December, while plain addition would make it 18:00 on 28 December.
    QCOMPARE(platform::numberToDateTime(platform::dateTimeToNumber(before)), before);
}

QTEST_GUILESS_MAIN(TstVariant)
#include "tst_variant.moc"
