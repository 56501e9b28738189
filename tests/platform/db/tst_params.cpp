/*
 * Checks the typed parameters of a query. A Param that has a type converts each assigned value to
 * it, or throws and keeps what it had; one without a type takes that of its first value. Params
 * creates the parameters and finds them by name without regard to case.
 */
#include "platform/core/Exception.h"
#include "platform/db/Params.h"

#include <QTest>

using namespace platform;

class TstParams : public QObject {
    Q_OBJECT

private slots:
    void typedValues_data() {
        // The type travels as an int and is cast back to FieldType in the test.
        QTest::addColumn<int>("type");
        QTest::addColumn<Variant>("value");
        QTest::addColumn<bool>("converts");
        QTest::addColumn<Variant>("stored");
        QTest::newRow("int16 from int")
            << int(FieldType::Int16) << Variant(5) << true << Variant(std::int16_t(5));
        QTest::newRow("int16 from text")
            << int(FieldType::Int16) << Variant("12") << true << Variant(std::int16_t(12));
        QTest::newRow("int16 from word")
            << int(FieldType::Int16) << Variant("abc") << false << Variant();
        // 70000 is above 32767, so it is refused and not wrapped.
        QTest::newRow("int16 out of range")
            << int(FieldType::Int16) << Variant(70000) << false << Variant();
        // A number followed by letters is refused as a whole; the leading "12" is not taken.
        QTest::newRow("int32 from text with letters")
            << int(FieldType::Int32) << Variant("12a") << false << Variant();
        QTest::newRow("string from int")
            << int(FieldType::String) << Variant(7) << true << Variant("7");
        QTest::newRow("datetime from word")
            << int(FieldType::DateTime) << Variant("mañana") << false << Variant();
        // Null is accepted by a typed parameter and stored as null.
        QTest::newRow("null") << int(FieldType::Int16) << Variant::null() << true
                              << Variant::null();
    }
    void typedValues() {
        QFETCH(int, type);
        QFETCH(Variant, value);
        QFETCH(bool, converts);
        QFETCH(Variant, stored);
        Params params;
        Param &p = params.CreateParam(static_cast<FieldType>(type), "P_COD_EMPR");
        p.SetAsInteger(1);
        // Read back and not assumed to be 1, because the stored form depends on the parameter's
        // type.
        const Variant before = p.Value();
        if (converts) {
            p.SetValue(value);
            QCOMPARE(p.Value(), stored);
        } else {
            QVERIFY_THROWS_EXCEPTION(ConversionError, p.SetValue(value));
            QCOMPARE(p.Value(), before); // the old value stays
        }
        // Neither a conversion nor a refused value changes the type.
        QCOMPARE(p.DataType(), static_cast<FieldType>(type));
    }

    void byName() {
        Params params;
        params.CreateParam(FieldType::Int16, "P_COD_EMPR");
        params.CreateParam(FieldType::Int32, "P_COD_GRUP");
        // The value exceeds the Int16 range, so it also shows that the Int32 parameter was found
        // and not its neighbour.
        params.ParamByName("p_cod_grup").SetAsInteger(70000);
        QCOMPARE(params.ParamByName("P_COD_GRUP").AsInteger(), 70000);
        QVERIFY(params.ParamByName("P_COD_EMPR").IsNull());
        QCOMPARE(params.Count(), 2);
        try {
            params.ParamByName("P_NOPE");
            QFAIL("no error");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QString("Parameter 'P_NOPE' not found"));
        }
    }

    void untypedTakesTypeOfFirstValue() {
        Param p("P_X");
        QVERIFY(!p.HasType());
        // The first value fixes the type as Int16; from then on "x" is refused like in any typed
        // parameter.
        p.SetValue(Variant(std::int16_t(3)));
        QCOMPARE(p.DataType(), FieldType::Int16);
        QVERIFY_THROWS_EXCEPTION(ConversionError, p.SetValue(Variant("x")));
    }
};

QTEST_GUILESS_MAIN(TstParams)
#include "tst_params.moc"
