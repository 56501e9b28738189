/*
 * Checks a DataSet used as a local table: fields are declared, CreateDataSet opens it empty, and
 * rows then live in memory with their change log. Rows can be added, located, deleted and emptied
 * without a provider, while Open and ApplyUpdates need one and throw.
 */
#include "platform/core/Exception.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

#include <QTest>

using namespace platform;

// The in-memory table mode: declared fields, no provider, rows kept locally.
class TstMemoryTable : public QObject {
    Q_OBJECT

private slots:
    void rowsKeptLocally() {
        DataSet ds("TblItems");
        // AddField returns the field, so properties can be chained on it.
        ds.AddField("SEC_ITEM", FieldType::Int16).SetRequired(true);
        ds.AddField("NMB_ITEM", FieldType::String, 10);
        ds.AddField("ACT_HORA", FieldType::DateTime);
        ds.AddField("DtfDoble", FieldType::Int32, 0, FieldKind::Calculated);
        ds.OnCalcFields = [](DataSet &d) {
            d.FieldByName("DtfDoble").SetAsInteger(d.FieldByName("SEC_ITEM").AsInteger() * 2);
        };
        QVERIFY_THROWS_EXCEPTION(DatabaseError, ds.Open()); // no provider
        ds.CreateDataSet();
        QVERIFY(ds.Active());
        QVERIFY(ds.IsEmpty());
        for (int i = 0; i < 3; ++i) {
            ds.Append();
            ds.FieldByName("SEC_ITEM").SetAsInteger(i);
            ds.FieldByName("NMB_ITEM").SetAsString(QStringLiteral("item %1").arg(i));
            ds.Post();
        }
        QCOMPARE(ds.RecordCount(), 3);
        // The cursor stays on the last row posted, where SEC_ITEM is 2, so the doubled value is 4.
        QCOMPARE(ds.FieldByName("DtfDoble").AsInteger(), 4);
        // Locate moves the cursor to the match, and the calculated field follows: 1 * 2 = 2.
        // Delete then removes this row.
        QVERIFY(ds.Locate("NMB_ITEM", Variant("ITEM 1"), {.caseInsensitive = true}));
        QCOMPARE(ds.FieldByName("DtfDoble").AsInteger(), 2);
        ds.Delete();
        QCOMPARE(ds.RecordCount(), 2);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, ds.ApplyUpdates(-1));
        // Accepts the inserts and the delete as the base state, so nothing is left to send.
        ds.MergeChangeLog();
        QCOMPARE(ds.ChangeCount(), 0);
        ds.EmptyDataSet();
        QVERIFY(ds.IsEmpty());
        ds.Close();
        // A field may be added once the dataset is closed, but reading its value then is an error.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, ds.AddField("X", FieldType::Int16).Value());
    }

    void needsFields() {
        DataSet ds;
        try {
            ds.CreateDataSet();
            QFAIL("no error");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QString("No fields defined.  Cannot create dataset"));
        }
        ds.AddField("A", FieldType::Int32);
        ds.CreateDataSet();
        // The field list is fixed while the dataset is open.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, ds.AddField("B", FieldType::Int32));
    }
};

QTEST_GUILESS_MAIN(TstMemoryTable)
#include "tst_memory_table.moc"
