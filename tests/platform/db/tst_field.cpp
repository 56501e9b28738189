/*
 * Exercises dataset fields through a DataSet: how assigned values are cut, converted and refused,
 * how events and flags govern an assignment, and how declared, dynamic, calculated and lookup
 * fields are bound when the dataset opens. Tests without a provider declare fields, call
 * CreateDataSet and then Append, since a value needs an open dataset and a record being edited.
 * Tests with a FakeProvider call Open instead and compare the declared fields with the packet. The
 * date-time test also changes the process-wide format settings, so it must put them back before it
 * checks anything.
 */
#include "FakeProvider.h"

#include "platform/core/Exception.h"
#include "platform/core/FormatSettings.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

#include <QTest>

using namespace platform;

// Qt Test runs the private slots as separate tests. A slot whose name ends in _data builds the
// table of rows for the slot of the same name, which then runs once per row.
class TstField : public QObject {
    Q_OBJECT

private slots:
    // A text longer than the field's size is cut without error; an empty text is null.
    void textWidth_data() {
        // One row serves both text fields of the test, which are five units wide, so "stored" is
        // the expected text of both.
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<bool>("isNull");
        QTest::newRow("fits") << "abc"
                              << "abc" << false;
        QTest::newRow("exact") << "abcde"
                               << "abcde" << false;
        QTest::newRow("cut") << "abcdefgh"
                             << "abcde" << false;
        // Width counts UTF-16 units and not bytes: these six letters are six units but twelve
        // UTF-8 bytes, and the first five letters stay.
        QTest::newRow("cut non-ascii") << "ñáéíóú"
                                       << "ñáéíó" << false;
        // A character outside the BMP takes two units: it is kept whole or not at all.
        QTest::newRow("cut before a pair")
            << QString::fromUtf8("abcd\xf0\x9f\x98\x80") << "abcd" << false;
        // "abc" is three units and the pair two, which fills the width of five exactly, so only
        // the "z" is dropped.
        QTest::newRow("pair fits") << QString::fromUtf8("abc\xf0\x9f\x98\x80z")
                                   << QString::fromUtf8("abc\xf0\x9f\x98\x80") << false;
        QTest::newRow("empty is null") << ""
                                       << "" << true;
    }
    void textWidth() {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        QFETCH(bool, isNull);
        DataSet ds;
        // The two fixed-width types and the two ways of assigning, SetAsString and SetValue, are
        // expected to cut alike.
        ds.AddField("ACT_USUA", FieldType::String, 5);
        ds.AddField("ACT_ESTA", FieldType::FixedChar, 5);
        ds.CreateDataSet();
        ds.Append();
        ds.FieldByName("ACT_USUA").SetAsString(typed);
        ds.FieldByName("ACT_ESTA").SetValue(Variant(typed));
        // The texts are read after Post, so the checks cover what the record keeps and not just
        // what the edit buffer held.
        ds.Post();
        QCOMPARE(ds.FieldByName("ACT_USUA").AsString(), stored);
        QCOMPARE(ds.FieldByName("ACT_ESTA").AsString(), stored);
        QCOMPARE(ds.FieldByName("ACT_USUA").IsNull(), isNull);
    }

    void conversions() {
        DataSet ds;
        // The references are used after further AddField calls and after CreateDataSet, so a field
        // object must keep its address while others are added.
        Field &i16 = ds.AddField("COD_EMPR", FieldType::Int16);
        Field &dt = ds.AddField("ACT_HORA", FieldType::DateTime);
        Field &fl = ds.AddField("VAL_NUME", FieldType::Float);
        Field &b = ds.AddField("IND_BOOL", FieldType::Boolean);
        ds.CreateDataSet();
        ds.Append();
        // A new record starts with null fields. Null is a state of its own: it still reads as 0 or
        // as an empty text without an error.
        QVERIFY(i16.IsNull());
        QCOMPARE(i16.AsInteger(), 0);
        QCOMPARE(i16.AsString(), QString());
        // The text is converted when it is assigned, so the field holds an Int16 variant and not
        // the text "12".
        i16.SetAsString("12");
        QCOMPARE(i16.Value().type(), Variant::Type::Int16);
        QCOMPARE(i16.AsInteger(), 12);
        QVERIFY_THROWS_EXCEPTION(ConversionError, i16.SetAsString("abc"));
        QCOMPARE(i16.AsInteger(), 12); // a failed assignment keeps the value
        // 40000 fits an int but is above 32767, the Int16 maximum, so it must be refused and not
        // wrapped to a negative number.
        QVERIFY_THROWS_EXCEPTION(ConversionError, i16.SetAsInteger(40000));
        // The 345 milliseconds are there to show that a date-time is kept finer than whole
        // seconds.
        const QDateTime when(QDate(2026, 12, 22), QTime(10, 11, 12, 345));
        dt.SetAsDateTime(when);
        fl.SetAsFloat(1.25);
        b.SetAsBoolean(true);
        ds.Post();
        QCOMPARE(dt.AsDateTime(), when);
        QCOMPARE(fl.AsFloat(), 1.25);
        QCOMPARE(b.AsBoolean(), true);
    }

    // Date-times are shown and typed in the global format settings: the short date, and the
    // long time unless it is midnight.
    void dateTimeText_data() {
        QTest::addColumn<QString>("shortDate");
        QTest::addColumn<QDateTime>("value");
        QTest::addColumn<QString>("shown");
        // The value has whole seconds because "hh:nn:ss" shows no milliseconds. With a fraction,
        // the text typed back could not equal the value.
        const QDateTime morning(QDate(2026, 12, 22), QTime(10, 11, 12));
        const QDateTime midnight(QDate(2026, 3, 4), QTime(0, 0));
        QTest::newRow("day first") << "dd/mm/yyyy" << morning << "22/12/2026 10:11:12";
        QTest::newRow("month first") << "mm/dd/yyyy" << morning << "12/22/2026 10:11:12";
        // At midnight the time part is left out, so typing back a bare date must give 00:00 again.
        QTest::newRow("year first, midnight") << "yyyy/mm/dd" << midnight << "2026/03/04";
        // This row covers parts without leading zeros and a two-digit year: "4/3/26" has to be
        // read back as 4 March 2026.
        QTest::newRow("short day and month") << "d/m/yy" << midnight << "4/3/26";
    }
    void dateTimeText() {
        QFETCH(QString, shortDate);
        QFETCH(QDateTime, value);
        QFETCH(QString, shown);
        // These settings are shared by the whole process. A copy is saved here and put back before
        // the first check, because a failing QCOMPARE or QVERIFY returns from the function at once
        // and would leave the changed settings to later tests.
        FormatSettings &fs = FormatSettings::global();
        const FormatSettings saved = fs;
        // Starting from fresh defaults keeps leftovers of the current global settings out of the
        // result; the four parts this test depends on are then set explicitly.
        fs = FormatSettings();
        fs.shortDateFormat = shortDate;
        fs.longTimeFormat = "hh:nn:ss";
        fs.dateSeparator = '/';
        fs.timeSeparator = ':';
        DataSet ds;
        Field &dt = ds.AddField("ACT_HORA", FieldType::DateTime);
        ds.CreateDataSet();
        ds.Append();
        dt.SetAsDateTime(value);
        // The results are only collected while the changed settings are in force, and compared
        // further down.
        const QString text = dt.DisplayText();
        // Clearing first means the next reading can only come from the typed text and not from the
        // value set above.
        dt.Clear();
        dt.SetAsString(shown); // what is shown can be typed back
        const QDateTime typed = dt.AsDateTime();
        dt.SetAsString(value.toString(Qt::ISODate)); // the ISO form AsString gives
        const QDateTime fromIso = dt.AsDateTime();
        // The outcome is kept in a flag because the throwing macro would return early on failure
        // and skip the restore.
        bool refused = false;
        try {
            // There is no month 31 and no hour 99, so the text is invalid under each of the four
            // date formats.
            dt.SetAsString("31/31/2026 99:00");
        } catch (const ConversionError &) {
            refused = true;
        }
        // An empty text is not a conversion error for a date-time; it makes the field null.
        dt.SetAsString("");
        const bool clearedByEmpty = dt.IsNull();
        // The settings go back here, ahead of the first check that can leave the function.
        fs = saved;
        QCOMPARE(text, shown);
        QCOMPARE(typed, value);
        QCOMPARE(fromIso, value);
        QVERIFY(refused);
        QVERIFY(clearedByEmpty);
    }

    void validateAndChange() {
        DataSet ds;
        Field &f = ds.AddField("USE_ENDP", FieldType::String, 1);
        ds.CreateDataSet();
        // Both handlers append to this list, so it records which events ran and in what order.
        QStringList calls;
        // While the handler runs, the field already reads as the new value. Throwing refuses the
        // assignment, and the field goes back to its former value: inside the handler AsString
        // gives "X", afterwards it gives "S" again.
        f.OnValidate = [&](Field &field) {
            calls << "validate:" + field.AsString();
            if (field.AsString() == "X")
                throw Exception(QStringLiteral("KGNZELTO0009:no"));
        };
        f.OnChange = [&](Field &field) { calls << "change:" + field.AsString(); };
        ds.Append();
        f.SetAsString("S");
        QVERIFY_THROWS_EXCEPTION(Exception, f.SetAsString("X"));
        QCOMPARE(f.AsString(), QString("S"));
        // There is no "change:X": OnChange runs after a validation that passed and is skipped when
        // OnValidate throws.
        QCOMPARE(calls, QStringList({"validate:S", "change:S", "validate:X"}));
    }

    void readOnlyField() {
        DataSet ds;
        Field &f = ds.AddField("SEC_ITEM", FieldType::Int16);
        f.SetReadOnly(true);
        f.SetDisplayLabel("Secuencial");
        ds.CreateDataSet();
        ds.Append();
        // A try block is used in place of the throwing macro because the message is checked too.
        // It names the field by its display label and not by its field name.
        try {
            f.SetAsInteger(1);
            QFAIL("no error");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QString("Field 'Secuencial' cannot be modified"));
        }
    }

    void propertiesAndTag() {
        DataSet ds;
        Field &f = ds.AddField("COD_USUA", FieldType::String, 8);
        // Until a label is set, the field name serves as the label.
        QCOMPARE(f.DisplayLabel(), QString("COD_USUA"));
        f.SetDisplayLabel("Usuario");
        f.SetTag(5);
        f.SetTag(f.Tag() + 1000); // the lookup write-back marker
        f.SetVisible(false);
        QCOMPARE(f.DisplayLabel(), QString("Usuario"));
        QCOMPARE(f.Tag(), 1005);
        QVERIFY(!f.Visible());
        QCOMPARE(f.FieldName(), QString("COD_USUA"));
        // Comparing addresses shows that the look-up returns the same field object and not a copy.
        QCOMPARE(&ds.FieldByName("cod_usua"), &f); // names compare without case
        try {
            ds.FieldByName("NOPE");
            QFAIL("no error");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QString("Field 'NOPE' not found"));
        }
    }

    // Declared (persistent) fields bind to the packet by name; calculated ones sit beside them.
    void persistentFieldsBindByName() {
        FakeProvider p;
        makeEndpoints(p);
        DataSet ds;
        ds.SetProvider(&p);
        // Two of the packet's fields are declared, and the checks rely on the first two endpoints
        // being "Pagos", with code 1, and "Nomina".
        Field &name = ds.AddField("NMB_ENDP", FieldType::String, 20);
        Field &code = ds.AddField("COD_ENDP", FieldType::Int16);
        Field &calc = ds.AddField("DtfNombre", FieldType::String, 30, FieldKind::Calculated);
        int calcRuns = 0;
        // The handler fills the calculated field for the current record. It is called in the
        // CalcFields state, in which a calculated field may be assigned.
        ds.OnCalcFields = [&](DataSet &d) {
            ++calcRuns;
            QCOMPARE(d.State(), DataSetState::CalcFields);
            d.FieldByName("DtfNombre").SetAsString(d.FieldByName("NMB_ENDP").AsString() + "!");
        };
        ds.Open();
        QCOMPARE(ds.FieldCount(), 3);
        QVERIFY(!ds.FindField("URL_ENDP")); // not declared: not shown
        QCOMPARE(code.AsInteger(), 1);
        QCOMPARE(calc.AsString(), QString("Pagos!"));
        ds.Next();
        QCOMPARE(calc.AsString(), QString("Nomina!"));
        // Recomputed while editing as data fields change.
        ds.Edit();
        // No Post is needed: assigning a data field reruns the handler on the edited values, and
        // Cancel reruns it on the stored ones.
        name.SetAsString("Otro");
        QCOMPARE(calc.AsString(), QString("Otro!"));
        ds.Cancel();
        QCOMPARE(calc.AsString(), QString("Nomina!"));
        // Open, Next, the assignment and Cancel each need a run. The check is a lower bound, so
        // extra recalculations do not break it.
        QVERIFY(calcRuns >= 4);
        // Calculated fields are not data: not sent, not stored.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, ds.Locate("DtfNombre", Variant("x")));
        ds.Close();
        QCOMPARE(ds.FieldCount(), 3); // persistent fields survive close
    }

    void declaredFieldMissingFromPacket() {
        FakeProvider p;
        makeEndpoints(p);
        DataSet ds;
        ds.SetProvider(&p);
        ds.AddField("COD_ENDP", FieldType::Int16);
        ds.AddField("AUT_TOKN", FieldType::String, 100);
        try {
            ds.Open();
            QFAIL("no error");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QString("Field 'AUT_TOKN' not found"));
        }
        // An Open that fails while binding fields must leave the dataset closed and not half open.
        QVERIFY(!ds.Active());
    }

    void declaredFieldTypeMismatch() {
        FakeProvider p;
        makeEndpoints(p);
        DataSet ds;
        ds.SetProvider(&p);
        // The packet delivers this field as text. Binding compares types and does not convert text
        // to a number.
        ds.AddField("NMB_ENDP", FieldType::Int32);
        try {
            ds.Open();
            QFAIL("no error");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QString("Type mismatch for field 'NMB_ENDP', expecting: "
                                          "Integer actual: String"));
        }
    }

    // Dynamic fields come from the packet and go with Close; declared calculated fields stay.
    void dynamicFieldsWithCalculated() {
        FakeProvider p;
        makeEndpoints(p);
        DataSet ds;
        ds.SetProvider(&p);
        // A calculated field alone does not count as declaring the data fields, so Open still
        // creates those from the packet.
        ds.AddField("DtfLargo", FieldType::Int32, 0, FieldKind::Calculated);
        ds.OnCalcFields = [](DataSet &d) {
            d.FieldByName("DtfLargo")
                .SetAsInteger(static_cast<int>(d.FieldByName("NMB_ENDP").AsString().size()));
        };
        ds.Open();
        // Four fields come from the packet and one is declared. The packet's come first, which
        // puts the calculated one at index 4.
        QCOMPARE(ds.FieldCount(), 5);
        QCOMPARE(ds.FieldAt(0)->FieldName(), QString("COD_EMPR"));
        QCOMPARE(ds.FieldAt(4)->FieldName(), QString("DtfLargo"));
        // A dynamic field takes its required flag and size from the packet's field description.
        QVERIFY(ds.FieldByName("NMB_ENDP").Required());
        QCOMPARE(ds.FieldByName("NMB_ENDP").Size(), 20);
        QCOMPARE(ds.FieldByName("DtfLargo").AsInteger(), 5);
        ds.Close();
        QCOMPARE(ds.FieldCount(), 1);
        // The second Open creates the four dynamic fields again. A count of 5 shows that none were
        // left over or doubled.
        ds.Open();
        QCOMPARE(ds.FieldCount(), 5);
    }

    void lookupField() {
        FakeProvider p;
        makeEndpoints(p);
        DataSet directory;
        directory.SetProvider(&p);
        directory.Open();
        DataSet items;
        items.AddField("END_CODE", FieldType::Int16);
        Field &name = items.AddField("NMB_ENDP", FieldType::String, 100, FieldKind::Lookup);
        // The four settings work together: the value of END_CODE in this dataset is searched in
        // COD_ENDP of the directory, and NMB_ENDP of the record found becomes this field's value.
        name.SetLookupDataSet(&directory);
        name.SetKeyFields("END_CODE");
        name.SetLookupKeyFields("COD_ENDP");
        name.SetLookupResultField("NMB_ENDP");
        items.CreateDataSet();
        items.Append();
        // Assigning the key field refreshes the look-up at once, before any Post: code 2 gives
        // "Nomina".
        items.FieldByName("END_CODE").SetAsInteger(2);
        QCOMPARE(name.AsString(), QString("Nomina"));
        items.FieldByName("END_CODE").SetAsInteger(99); // a deleted endpoint: empty name
        QVERIFY(name.IsNull());
        items.FieldByName("END_CODE").Clear(); // no code: no look-up at all
        QVERIFY(name.IsNull());
        // Code 2 matched a record other than the first, yet the directory's cursor is still on
        // record 1, so users of that dataset see no movement.
        QCOMPARE(directory.RecNo(), 1); // looking up does not move the directory
    }
};

// Supplies main() with a core application only, so the test needs no display.
QTEST_GUILESS_MAIN(TstField)
#include "tst_field.moc"
