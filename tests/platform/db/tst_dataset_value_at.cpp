/*
 * Reads values of any record by its number, counted from 1, and checks that the reading leaves no
 * trace. The tested dataset has a calculated field, filled by OnCalcFields, and a lookup field
 * that takes its text from a second dataset called directory. To answer for another record these
 * have to be worked out for that record, after which the current record's own values must be back.
 * init leaves the cursor on record 2, so an unwanted move would show in the record number or in
 * Bof.
 */
#include "FakeProvider.h"

#include "platform/core/Exception.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"

#include <QSignalSpy>
#include <QTest>

using namespace platform;

// Reading records other than the current one: values, calculated and lookup fields, without a
// move of the cursor or an event.
class TstDataSetValueAt : public QObject {
    Q_OBJECT

    FakeProvider provider;
    FakeProvider directoryProvider;
    DataSet directory;
    DataSet ds;
    int scrolls = 0;
    int calcRuns = 0;

private slots:
    void init() {
        ds.Close();
        directory.Close();
        provider = FakeProvider();
        makeEndpoints(provider);
        directoryProvider = FakeProvider();
        makeEndpoints(directoryProvider);
        // The directory's name for code 2 differs from the dataset's own "Nomina", so the lookup
        // text shows which dataset it came from.
        directoryProvider.table.rows[1][2] = Variant("Nomina dir");
        directory.SetProvider(&directoryProvider);
        directory.Open();
        // Added fields stay with the dataset when it is closed, so they are created for the first
        // test only.
        if (!ds.FindField("DtfNombre")) {
            ds.AddField("DtfNombre", FieldType::String, 30, FieldKind::Calculated);
            Field &lookup = ds.AddField("DtfDirectorio", FieldType::String, 30, FieldKind::Lookup);
            lookup.SetLookupDataSet(&directory);
            lookup.SetKeyFields("COD_ENDP");
            lookup.SetLookupKeyFields("COD_ENDP");
            lookup.SetLookupResultField("NMB_ENDP");
        }
        scrolls = calcRuns = 0;
        ds.BeforeScroll = ds.AfterScroll = [this](DataSet &) { ++scrolls; };
        ds.OnCalcFields = [this](DataSet &d) {
            ++calcRuns;
            // Reads NMB_ENDP through the dataset, without knowing which record is meant. The
            // dataset must present the values of the record being calculated while this runs.
            d.FieldByName("DtfNombre").SetAsString(d.FieldByName("NMB_ENDP").AsString() + "!");
        };
        ds.SetProvider(&provider);
        ds.Open();
        ds.Next(); // on record 2
        // Open and Next have scrolled. From here on the tests count from zero.
        scrolls = 0;
    }

    void readsOtherRecordsWithoutMoving() {
        DataSource source;
        source.SetDataSet(&ds);
        QSignalSpy changes(&source, &DataSource::dataChanged);
        Field &name = ds.FieldByName("NMB_ENDP");
        Field &calc = ds.FieldByName("DtfNombre");
        Field &lookup = ds.FieldByName("DtfDirectorio");
        QCOMPARE(ds.ValueAt(3, name), Variant("Ñandú Pagos"));
        // The value keeps the field's own type, a 16-bit integer.
        QCOMPARE(ds.ValueAt(1, ds.FieldByName("COD_ENDP")), Variant(std::int16_t(1)));
        QCOMPARE(ds.DisplayTextAt(4, calc), QString("pagos web!"));
        QCOMPARE(ds.DisplayTextAt(2, lookup), QString("Nomina dir"));
        QVERIFY(ds.ValueAt(2, ds.FieldByName("URL_ENDP")).isNull());
        // Fetches several fields of one record in a single call, in the order given.
        QCOMPARE(ds.DisplayTextsAt(1, {&name, &calc, &lookup}),
                 QStringList({"Pagos", "Pagos!", "Pagos"}));
        QCOMPARE(ds.RecNo(), 2);
        QVERIFY(!ds.Bof());
        QVERIFY(!ds.Eof());
        QCOMPARE(ds.State(), DataSetState::Browse);
        QCOMPARE(scrolls, 0);
        QCOMPARE(changes.count(), 0);
        // The lookup found its row without moving the directory's cursor either.
        QCOMPARE(directory.RecNo(), 1);
        // The current record's calculated field is its own again.
        QCOMPARE(calc.AsString(), QString("Nomina!"));
        QCOMPARE(name.AsString(), QString("Nomina"));
    }

    // While a record is edited or inserted the others can be read; the pending values stay.
    void readsWhileEditing_data() {
        QTest::addColumn<bool>("insert");
        QTest::newRow("edit") << false;
        QTest::newRow("insert") << true;
    }
    void readsWhileEditing() {
        // An insert opens a pending record at number 2, but ValueAt still counts stored records
        // only, so number 3 gives "Ñandú Pagos" in both rows of the table.
        QFETCH(bool, insert);
        Field &name = ds.FieldByName("NMB_ENDP");
        Field &calc = ds.FieldByName("DtfNombre");
        if (insert) {
            ds.Insert();
            ds.FieldByName("COD_EMPR").SetAsInteger(3);
            ds.FieldByName("COD_ENDP").SetAsInteger(9);
        } else {
            ds.Edit();
        }
        name.SetAsString("Pendiente");
        scrolls = 0; // inserting is a scroll of its own
        const DataSetState state = ds.State();
        QCOMPARE(ds.DisplayTextAt(1, calc), QString("Pagos!"));
        QCOMPARE(ds.ValueAt(3, name), Variant("Ñandú Pagos"));
        // The stored record at the cursor's number, not the pending values.
        QCOMPARE(ds.ValueAt(2, name), Variant("Nomina"));
        QCOMPARE(ds.State(), state);
        QVERIFY(ds.Modified());
        QCOMPARE(name.AsString(), QString("Pendiente"));
        // Calculated from the pending name, not left over from the reads of records 1 to 3.
        QCOMPARE(calc.AsString(), QString("Pendiente!"));
        QCOMPARE(ds.RecNo(), 2);
        QCOMPARE(scrolls, 0);
        ds.Post();
        QCOMPARE(ds.RecordCount(), insert ? 5 : 4);
        // Once posted, the pending values are the stored record 2. After an insert the old record
        // 2 has moved to 3.
        QCOMPARE(ds.ValueAt(2, name), Variant("Pendiente"));
    }

    void errors() {
        Field &name = ds.FieldByName("NMB_ENDP");
        // Valid numbers run from 1 to RecordCount, here 4, so 0 and 5 are both refused. A field
        // that belongs to another dataset is refused as well.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, ds.ValueAt(0, name));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, ds.ValueAt(5, name));
        QVERIFY_THROWS_EXCEPTION(DatabaseError, ds.ValueAt(1, directory.FieldByName("NMB_ENDP")));
        // A raising OnCalcFields leaves the current record's state and values as they were.
        ds.OnCalcFields = [](DataSet &d) {
            if (d.FieldByName("COD_ENDP").AsInteger() == 3)
                throw Exception("calc failed");
            d.FieldByName("DtfNombre").SetAsString("ok");
        };
        ds.Edit();
        name.SetAsString("Pendiente");
        // Record 3 has code 3 and makes the handler raise. The current record has code 2, so its
        // calculated text is "ok", and it must read so again after the failure.
        QVERIFY_THROWS_EXCEPTION(Exception, ds.DisplayTextAt(3, ds.FieldByName("DtfNombre")));
        QCOMPARE(ds.State(), DataSetState::Edit);
        QCOMPARE(ds.FieldByName("DtfNombre").AsString(), QString("ok"));
        QCOMPARE(name.AsString(), QString("Pendiente"));
        ds.Cancel();
        ds.Close();
        // A closed dataset has no records, so even number 1 raises.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, ds.ValueAt(1, name));
    }
};

QTEST_GUILESS_MAIN(TstDataSetValueAt)
#include "tst_dataset_value_at.moc"
