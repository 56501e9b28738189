/*
 * Drives a DataSet through its states (Inactive, Browse, Edit, Insert) and checks the events, the
 * cursor and the change count on the way. EventLog hooks the dataset's handlers and collects their
 * names, and take hands over what has gathered since the last call, so a test can compare one
 * operation at a time. The dataset and the log are shared by the tests; init closes the one,
 * empties the other and installs the recording handlers again. Tests that need other behaviour
 * replace single handlers after that.
 */
#include "FakeProvider.h"

#include "platform/core/Exception.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

#include <QStringList>
#include <QTest>

using namespace platform;

namespace {

// Records every event of a dataset, in order.
struct EventLog {
    QStringList events;
    // The handlers keep a pointer to this object, so it must stay at the same address for as long
    // as the dataset can raise events. Attaching also overwrites handlers that an earlier test put
    // in their place.
    void attach(DataSet &ds) {
        auto rec = [this](const char *name) {
            return [this, name](DataSet &) { events << QString::fromLatin1(name); };
        };
        ds.BeforeOpen = rec("BeforeOpen");
        ds.AfterOpen = rec("AfterOpen");
        ds.BeforeClose = rec("BeforeClose");
        ds.AfterClose = rec("AfterClose");
        ds.BeforeInsert = rec("BeforeInsert");
        ds.AfterInsert = rec("AfterInsert");
        ds.BeforeEdit = rec("BeforeEdit");
        ds.AfterEdit = rec("AfterEdit");
        ds.BeforePost = rec("BeforePost");
        ds.AfterPost = rec("AfterPost");
        ds.BeforeCancel = rec("BeforeCancel");
        ds.AfterCancel = rec("AfterCancel");
        ds.BeforeDelete = rec("BeforeDelete");
        ds.AfterDelete = rec("AfterDelete");
        ds.BeforeScroll = rec("BeforeScroll");
        ds.AfterScroll = rec("AfterScroll");
        ds.OnNewRecord = rec("OnNewRecord");
    }
    // Returns the events so far and leaves the list empty. Calling it without using the result
    // discards events that a setup step caused.
    QStringList take() { return std::exchange(events, {}); }
};

} // namespace

class TstDataSetStates : public QObject {
    Q_OBJECT

    FakeProvider provider;
    DataSet ds{QStringLiteral("SClntGnZelto")};
    EventLog log;

private slots:
    void init() {
        provider = FakeProvider();
        makeEndpoints(provider);
        ds.Close();
        ds.SetProvider(&provider);
        // Assigns into the existing member, so the address that the dataset's handlers hold stays
        // valid.
        log = EventLog();
        log.attach(ds);
    }

    void openAndCloseEvents() {
        QCOMPARE(ds.State(), DataSetState::Inactive);
        ds.Open();
        // AfterScroll comes last because the cursor lands on a first record. An empty result opens
        // without it, as emptyDataSetNavigation shows.
        QCOMPARE(log.take(), QStringList({"BeforeOpen", "AfterOpen", "AfterScroll"}));
        QCOMPARE(ds.State(), DataSetState::Browse);
        QCOMPARE(ds.RecordCount(), 4);
        QCOMPARE(ds.RecNo(), 1);
        QVERIFY(ds.Bof());
        QVERIFY(!ds.Eof());
        ds.Close();
        QCOMPARE(log.take(), QStringList({"BeforeClose", "AfterClose"}));
        QCOMPARE(ds.State(), DataSetState::Inactive);
        QVERIFY_THROWS_EXCEPTION(DatabaseError, ds.FieldByName("COD_ENDP").Value());
    }

    // MoveBy returns how far the cursor really went: from record 3 a move by 10 gives 1, and from
    // record 4 a move by -10 gives -3. Bof and Eof are flags set by such a cut-short move or by
    // First and Last.
    void navigationBofEof() {
        ds.Open();
        ds.Last();
        QCOMPARE(ds.RecNo(), 4);
        QVERIFY(ds.Eof());
        log.take();
        ds.Next(); // already at the end: no move, Eof stays
        QCOMPARE(ds.RecNo(), 4);
        QVERIFY(ds.Eof());
        ds.First();
        QVERIFY(ds.Bof());
        ds.Prior();
        QCOMPARE(ds.RecNo(), 1);
        QCOMPARE(ds.MoveBy(2), 2);
        QCOMPARE(ds.FieldByName("COD_ENDP").AsInteger(), 3);
        QCOMPARE(ds.MoveBy(10), 1);
        QVERIFY(ds.Eof());
        QCOMPARE(ds.MoveBy(-10), -3);
        QVERIFY(ds.Bof());
        // Standing on record 4 does not set Eof by itself. The Next that finds nothing beyond it
        // does, so the loop body also runs for the last record and the count is 4.
        int n = 0;
        for (ds.First(); !ds.Eof(); ds.Next())
            ++n;
        QCOMPARE(n, 4);
    }

    void emptyDataSetNavigation() {
        provider.table.rows.clear();
        ds.Open();
        QCOMPARE(log.take(), QStringList({"BeforeOpen", "AfterOpen"}));
        // With no records both ends are true at once and the record number is 0. Fields can still
        // be read and are null, while deleting raises.
        QVERIFY(ds.Bof() && ds.Eof() && ds.IsEmpty());
        QCOMPARE(ds.RecNo(), 0);
        QVERIFY(ds.FieldByName("NMB_ENDP").IsNull());
        QVERIFY_THROWS_EXCEPTION(DatabaseError, ds.Delete());
        ds.Edit(); // edit of an empty dataset inserts
        QCOMPARE(ds.State(), DataSetState::Insert);
    }

    void insertEditPostCancelEvents() {
        ds.Open();
        ds.Next();
        log.take();
        ds.Insert();
        // OnNewRecord runs between the scroll and AfterInsert, so its default values are in place
        // when AfterInsert is called.
        QCOMPARE(log.take(), QStringList({"BeforeInsert", "BeforeScroll", "OnNewRecord",
                                          "AfterInsert", "AfterScroll"}));
        QCOMPARE(ds.State(), DataSetState::Insert);
        // The pending record already takes the number of the one it was opened in front of.
        QCOMPARE(ds.RecNo(), 2);
        ds.FieldByName("COD_EMPR").SetAsInteger(3);
        ds.FieldByName("COD_ENDP").SetAsInteger(9);
        ds.FieldByName("NMB_ENDP").SetAsString("Nuevo");
        ds.Post();
        QCOMPARE(log.take(), QStringList({"BeforePost", "AfterPost"}));
        QCOMPARE(ds.State(), DataSetState::Browse);
        QCOMPARE(ds.RecNo(), 2); // inserted before the record that was current
        QCOMPARE(ds.RecordCount(), 5);
        ds.Edit();
        QCOMPARE(log.take(), QStringList({"BeforeEdit", "AfterEdit"}));
        ds.FieldByName("NMB_ENDP").SetAsString("Cambiado");
        ds.Cancel();
        QCOMPARE(log.take(), QStringList({"BeforeCancel", "AfterCancel"}));
        // Cancel returns to the values last posted, "Nuevo", although this record was never sent
        // to the provider.
        QCOMPARE(ds.FieldByName("NMB_ENDP").AsString(), QString("Nuevo"));
        ds.Append();
        log.take();
        ds.Cancel();
        QCOMPARE(log.take(), QStringList({"BeforeCancel", "AfterCancel"}));
        QCOMPARE(ds.RecordCount(), 5);
        // The cancelled Append had gone to the end. The cursor comes back to where it started, and
        // no scroll events are recorded for it.
        QCOMPARE(ds.RecNo(), 2);
        ds.Delete();
        QCOMPARE(log.take(),
                 QStringList({"BeforeDelete", "BeforeScroll", "AfterDelete", "AfterScroll"}));
        QCOMPARE(ds.RecordCount(), 4);
        // The deleted record had code 9 at number 2. The one after it moves into its place, so
        // code 2 is current again.
        QCOMPARE(ds.FieldByName("COD_ENDP").AsInteger(), 2);
    }

    void writingInBrowseRaises() {
        ds.Open();
        try {
            ds.FieldByName("NMB_ENDP").SetAsString("x");
            QFAIL("no error");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QString("Dataset not in edit or insert mode"));
        }
        // Post has nothing to store in Browse state, so it raises instead of doing nothing.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, ds.Post());
    }

    // A read-only dataset refuses to start changes before any event runs; browsing works.
    void readOnlyRefusesChanges_data() {
        QTest::addColumn<int>("operation");
        QTest::newRow("edit") << 0;
        QTest::newRow("insert") << 1;
        QTest::newRow("append") << 2;
        QTest::newRow("delete") << 3;
    }
    // The operation numbers from the data table pick the call in the switch, with delete as the
    // default. CanModify is false for a closed dataset too, not just for a read-only one.
    void readOnlyRefusesChanges() {
        QFETCH(int, operation);
        QVERIFY(!ds.CanModify()); // closed
        ds.Open();
        QVERIFY(ds.CanModify());
        ds.SetReadOnly(true);
        QVERIFY(!ds.CanModify());
        // On record 2 an insert or append that moved the cursor before refusing would show in the
        // checks below. The events of this move are cleared so that the list has to be empty.
        ds.Next();
        log.events.clear();
        try {
            switch (operation) {
            case 0:
                ds.Edit();
                break;
            case 1:
                ds.Insert();
                break;
            case 2:
                ds.Append();
                break;
            default:
                ds.Delete();
                break;
            }
            QFAIL("no error");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QString("Cannot modify a read-only dataset"));
        }
        QCOMPARE(log.events, QStringList());
        QCOMPARE(ds.State(), DataSetState::Browse);
        QCOMPARE(ds.RecordCount(), 4);
        QCOMPARE(ds.RecNo(), 2);
        QCOMPARE(ds.ChangeCount(), 0);
        ds.SetReadOnly(false);
        ds.Edit();
        ds.FieldByName("NMB_ENDP").SetAsString("Editado");
        ds.SetReadOnly(true); // an edit under way can still be posted
        ds.Post();
        QCOMPARE(ds.ChangeCount(), 1);
        // The dataset is shared and init does not touch this flag, so it has to be cleared here
        // for the tests that follow.
        ds.SetReadOnly(false);
    }

    // A Before* handler or OnNewRecord that raises leaves state, position and data unchanged.
    void throwingHandlerAbortsCleanly_data() {
        QTest::addColumn<QString>("handler");
        QTest::newRow("BeforeInsert") << "BeforeInsert";
        QTest::newRow("OnNewRecord") << "OnNewRecord";
        QTest::newRow("BeforeEdit") << "BeforeEdit";
        QTest::newRow("BeforePost") << "BeforePost";
        QTest::newRow("BeforeDelete") << "BeforeDelete";
        QTest::newRow("BeforeScroll") << "BeforeScroll";
        QTest::newRow("BeforeCancel") << "BeforeCancel";
    }
    // Runs one operation with a handler that raises and compares the dataset with what it was
    // before. The exception must reach the caller with its message intact.
    void throwingHandlerAbortsCleanly() {
        QFETCH(QString, handler);
        ds.Open();
        ds.Next();
        const DataSet::Event raise = [](DataSet &) {
            throw Exception(QStringLiteral("KGNZELTO0002:refused"));
        };
        // Post and Cancel need an edit under way. It is started before the raising handler goes
        // in, so these two rows begin in Edit state with "Typed" in the field, and the others in
        // Browse.
        if (handler == "BeforePost" || handler == "BeforeCancel") {
            ds.Edit();
            ds.FieldByName("NMB_ENDP").SetAsString("Typed");
        }
        const DataSetState stateBefore = ds.State();
        if (handler == "BeforeInsert")
            ds.BeforeInsert = raise;
        else if (handler == "OnNewRecord")
            ds.OnNewRecord = [](DataSet &d) {
                // Writes a value before raising, so that there is a half-filled new record to
                // throw away. "half" must not show up in the record that is current afterwards.
                d.FieldByName("NMB_ENDP").SetAsString("half");
                throw Exception(QStringLiteral("KGNZELTO0002:refused"));
            };
        else if (handler == "BeforeEdit")
            ds.BeforeEdit = raise;
        else if (handler == "BeforePost")
            ds.BeforePost = raise;
        else if (handler == "BeforeDelete")
            ds.BeforeDelete = raise;
        else if (handler == "BeforeScroll")
            ds.BeforeScroll = raise;
        else
            ds.BeforeCancel = raise;
        // Drops the AfterEdit that the preparation above may have recorded. Left in the list, it
        // would fail the last check.
        log.take();
        try {
            if (handler == "BeforeInsert" || handler == "OnNewRecord")
                ds.Insert();
            else if (handler == "BeforeEdit")
                ds.Edit();
            else if (handler == "BeforePost")
                ds.Post();
            else if (handler == "BeforeDelete")
                ds.Delete();
            else if (handler == "BeforeScroll")
                ds.Next();
            else
                ds.Cancel();
            QFAIL("no error");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QString("KGNZELTO0002:refused"));
        }
        QCOMPARE(ds.State(), stateBefore);
        QCOMPARE(ds.RecNo(), 2);
        QCOMPARE(ds.RecordCount(), 4);
        QCOMPARE(ds.ChangeCount(), 0);
        // For the post and cancel rows the typed text must survive the refusal. In the other rows
        // record 2 still shows its stored name.
        const QString expectedName = stateBefore == DataSetState::Edit ? "Typed" : "Nomina";
        QCOMPARE(ds.FieldByName("NMB_ENDP").AsString(), expectedName);
        QVERIFY(!log.events.contains("AfterInsert") && !log.events.contains("AfterPost") &&
                !log.events.contains("AfterDelete") && !log.events.contains("AfterEdit"));
    }

    void movingOffARecordPostsOrCancels() {
        ds.Open();
        ds.Edit();
        ds.FieldByName("NMB_ENDP").SetAsString("Changed");
        ds.Next(); // modified: posted
        QCOMPARE(ds.State(), DataSetState::Browse);
        QCOMPARE(ds.ChangeCount(), 1);
        ds.OnNewRecord = [](DataSet &d) { d.FieldByName("NMB_ENDP").SetAsString("default"); };
        ds.Append();
        // Values set by OnNewRecord do not count as a modification. Leaving the new record
        // therefore drops it, and the count of 1 is still the change posted by Next.
        ds.First(); // only defaults, nothing typed: cancelled
        QCOMPARE(ds.RecordCount(), 4);
        QCOMPARE(ds.ChangeCount(), 1);
    }

    void requiredFieldMessageUsesLabel() {
        ds.Open();
        ds.FieldByName("NMB_ENDP").SetDisplayLabel("Nombre Endpoint");
        // The name is the field left empty. The two codes are filled in so that the error is about
        // the name, and the URL shows that typed values survive the failed post.
        ds.Append();
        ds.FieldByName("COD_EMPR").SetAsInteger(3);
        ds.FieldByName("COD_ENDP").SetAsInteger(8);
        ds.FieldByName("URL_ENDP").SetAsString("https://typed");
        try {
            ds.Post();
            QFAIL("no error");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QString("Field 'Nombre Endpoint' must have a value"));
        }
        QCOMPARE(ds.State(), DataSetState::Insert);
        QCOMPARE(ds.FieldByName("URL_ENDP").AsString(), QString("https://typed"));
        QCOMPARE(ds.ChangeCount(), 0);
    }

    // BeforePost runs before the required check, so it may fill a required column.
    void beforePostFillsRequiredField() {
        ds.Open();
        ds.BeforePost = [](DataSet &d) {
            if (d.FieldByName("COD_ENDP").IsNull())
                d.FieldByName("COD_ENDP").SetAsInteger(77);
        };
        ds.Append();
        ds.FieldByName("COD_EMPR").SetAsInteger(3);
        ds.FieldByName("NMB_ENDP").SetAsString("x");
        ds.Post();
        QCOMPARE(ds.FieldByName("COD_ENDP").AsInteger(), 77);
    }

    void refreshFetchesAgain() {
        ds.Open();
        ds.Next();
        // Row index 1 is record 2 and column index 2 is NMB_ENDP. The change is made behind the
        // dataset's back, so it becomes visible only through a new fetch.
        provider.table.rows[1][2] = Variant("Cambiada");
        ds.Refresh();
        QCOMPARE(ds.RecNo(), 2);
        QCOMPARE(ds.FieldByName("NMB_ENDP").AsString(), QString("Cambiada"));
        ds.Edit();
        ds.FieldByName("NMB_ENDP").SetAsString("local");
        try {
            ds.Refresh(); // posts the edit first, then refuses: the change would be lost
            QFAIL("no error");
        } catch (const DatabaseError &e) {
            QCOMPARE(e.message(), QString("Must apply or cancel updates before refreshing"));
        }
        // The refused refresh loses nothing: the text stays, and it now counts as one posted
        // change.
        QCOMPARE(ds.FieldByName("NMB_ENDP").AsString(), QString("local"));
        QCOMPARE(ds.ChangeCount(), 1);
        ds.CancelUpdates();
        // With the change cancelled, Refresh gets as far as the provider and fails there. The old
        // rows must still be in place, so they may be replaced only after a successful fetch.
        provider.connectionDown = true;
        QVERIFY_THROWS_EXCEPTION(Exception, ds.Refresh());
        QCOMPARE(ds.RecordCount(), 4);
        QCOMPARE(ds.FieldByName("NMB_ENDP").AsString(), QString("Cambiada"));
    }

    void providerFailureOnOpenLeavesInactive() {
        provider.connectionDown = true;
        QVERIFY_THROWS_EXCEPTION(Exception, ds.Open());
        QCOMPARE(ds.State(), DataSetState::Inactive);
        // A failed Open leaves no fields behind, and the same dataset can be opened once the
        // provider answers.
        QCOMPARE(ds.FieldCount(), 0);
        provider.connectionDown = false;
        ds.Open();
        QCOMPARE(ds.FieldCount(), 4);
    }
};

QTEST_GUILESS_MAIN(TstDataSetStates)
#include "tst_dataset_states.moc"
