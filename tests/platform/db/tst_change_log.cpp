/*
 * Tests the dataset's change log: what edits, inserts and deletes record, how repeated changes to
 * one row fold, and what applying, cancelling or merging leaves behind. Changes made through the
 * dataset end up in the log, Delta shows it, and ApplyUpdates sends it to the in-memory provider,
 * which reports failures by position in the delta. Tests then compare both ends, the dataset's
 * rows and log and the provider's table. Before each test init refills the provider and reopens
 * the shared dataset, so codes 1 to 4 are the common starting point. A small subclass that applies
 * changes as soon as they are logged covers the automatic path.
 */
#include "FakeProvider.h"

#include "platform/core/Exception.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

#include <QTest>

using namespace platform;

namespace {

Variant valueIn(const QList<FieldValue> &values, const QString &name) {
    for (const FieldValue &v : values) {
        if (v.name == name)
            return v.value;
    }
    return Variant(); // empty: not there
}

// Keeps the order of the list, so comparing the result pins the column order too.
QStringList namesIn(const QList<FieldValue> &values) {
    QStringList out;
    for (const FieldValue &v : values)
        out << v.name;
    return out;
}

} // namespace

// The remote client dataset's auto-apply: the base step, then ApplyUpdates(-1).
class AutoApplyDataSet : public DataSet {
public:
    using DataSet::DataSet;
    // The base step has to come first: it leaves edit mode and logs the change, so a failing
    // ApplyUpdates finds the row already kept locally. The count is that of the whole log, so
    // changes left from an earlier failure are sent along, and a post that changed nothing sends
    // nothing if the log is empty.
    void Post() override {
        DataSet::Post();
        if (ChangeCount() > 0)
            ApplyUpdates(-1);
    }

protected:
    // Overrides the internal step rather than Delete, so the change is sent before AfterDelete
    // fires; autoApplyThroughOverrides reads a count of 0 in that event.
    void InternalDelete() override {
        DataSet::InternalDelete();
        if (ChangeCount() > 0)
            ApplyUpdates(-1);
    }
};

class TstChangeLog : public QObject {
    Q_OBJECT

    FakeProvider provider;
    // One object serves the whole run. Settings that init does not touch carry over into the next
    // test.
    DataSet ds{QStringLiteral("SClntGnZelto")};

    // Leaves the edited row current, which some tests rely on when they call Delete right after. A
    // failing QVERIFY returns from this helper only; the calling test carries on with its next
    // line.
    void editName(int code, const QString &name) {
        QVERIFY(ds.Locate("COD_ENDP", Variant(code)));
        ds.Edit();
        ds.FieldByName("NMB_ENDP").SetAsString(name);
        ds.Post();
    }
    // Sets three of the four columns; URL_ENDP stays unset and is expected as null in the delta.
    void appendEndpoint(int code, const QString &name) {
        ds.Append();
        ds.FieldByName("COD_EMPR").SetAsInteger(3);
        ds.FieldByName("COD_ENDP").SetAsInteger(code);
        ds.FieldByName("NMB_ENDP").SetAsString(name);
        ds.Post();
    }

private slots:
    // The provider is refilled before Open fetches from it. Assigning a fresh FakeProvider keeps
    // the object's address, so a pointer to it stays valid. The handler is cleared because the
    // lambdas capture locals of the test that set them, and those are gone by now.
    void init() {
        provider = FakeProvider();
        makeEndpoints(provider);
        ds.Close();
        ds.OnReconcileError = nullptr;
        ds.SetProvider(&provider);
        ds.Open();
    }

    // Three kinds of change on three different rows give three entries, in the order they were
    // made.
    void logContents() {
        editName(2, "Nomina 2");
        appendEndpoint(9, "Nuevo");
        ds.Locate("COD_ENDP", Variant(4));
        ds.Delete();
        QCOMPARE(ds.ChangeCount(), 3);
        const QList<DeltaChange> delta = ds.Delta();
        QCOMPARE(delta[0].kind, UpdateKind::Modify);
        QCOMPARE(namesIn(delta[0].values), QStringList({"NMB_ENDP"})); // only what changed
        QCOMPARE(valueIn(delta[0].values, "NMB_ENDP"), Variant("Nomina 2"));
        // The edit touched the name alone, but the whole fetched row is recorded, since the
        // provider finds its row by the key columns in here.
        QCOMPARE(namesIn(delta[0].original),
                 QStringList({"COD_EMPR", "COD_ENDP", "NMB_ENDP", "URL_ENDP"}));
        QCOMPARE(valueIn(delta[0].original, "NMB_ENDP"), Variant("Nomina"));
        QVERIFY(valueIn(delta[0].original, "URL_ENDP").isNull());
        QCOMPARE(delta[1].kind, UpdateKind::Insert);
        QVERIFY(delta[1].original.isEmpty());
        // The code was set through SetAsInteger, yet the log holds it in the field's own type,
        // Int16.
        QCOMPARE(valueIn(delta[1].values, "COD_ENDP"), Variant(std::int16_t(9)));
        // The unset column is listed with a null; had it been left out, valueIn would return an
        // empty variant and isNull would tell them apart.
        QVERIFY(valueIn(delta[1].values, "URL_ENDP").isNull());
        QCOMPARE(delta[2].kind, UpdateKind::Delete);
        QCOMPARE(valueIn(delta[2].original, "NMB_ENDP"), Variant("pagos web"));
        QVERIFY(delta[2].values.isEmpty());
    }

    // One entry per row: later changes fold into the first one.
    void logConsolidation() {
        editName(1, "A");
        editName(1, "B");
        QCOMPARE(ds.ChangeCount(), 1);
        // The original stays at the fetched value: Pagos, A, B is logged as Pagos to B. With A as
        // the original the provider would find no matching row, because A never got there.
        QCOMPARE(valueIn(ds.Delta()[0].original, "NMB_ENDP"), Variant("Pagos"));
        QCOMPARE(valueIn(ds.Delta()[0].values, "NMB_ENDP"), Variant("B"));
        editName(1, "Pagos"); // back to what was fetched
        QCOMPARE(ds.ChangeCount(), 0);
        appendEndpoint(9, "Nuevo");
        // A row the server has not seen must stay an Insert with the newer values; a Modify would
        // match nothing there.
        editName(9, "Nuevo 2");
        QCOMPARE(ds.ChangeCount(), 1);
        QCOMPARE(ds.Delta()[0].kind, UpdateKind::Insert);
        QCOMPARE(valueIn(ds.Delta()[0].values, "NMB_ENDP"), Variant("Nuevo 2"));
        ds.Delete(); // never reached the server: nothing to send
        QCOMPARE(ds.ChangeCount(), 0);
        editName(2, "X");
        // The Modify turns into a Delete in the same entry, and its original is the fetched
        // Nomina, not the local X.
        ds.Delete();
        QCOMPARE(ds.ChangeCount(), 1);
        QCOMPARE(ds.Delta()[0].kind, UpdateKind::Delete);
        QCOMPARE(valueIn(ds.Delta()[0].original, "NMB_ENDP"), Variant("Nomina"));
        // Post without a change logs nothing.
        ds.First();
        ds.Edit();
        ds.Post();
        QCOMPARE(ds.ChangeCount(), 1);
    }

    // Folding finds a row's entry after entries before it left the log (dropped insert,
    // applied changes, merge).
    void foldsAfterLogShrinks() {
        // The log becomes: 0 modify of 1, 1 insert of 9, 2 modify of 2, 3 modify of 3. Dropping
        // the insert moves the last two to positions 1 and 2, so a position remembered per row
        // would then point one entry too far.
        editName(1, "A");
        appendEndpoint(9, "Nuevo");
        editName(2, "B");
        editName(3, "C");
        QVERIFY(ds.Locate("COD_ENDP", Variant(9)));
        ds.Delete(); // drops the insert from the middle of the log
        QCOMPARE(ds.ChangeCount(), 3);
        editName(3, "Ñandú Pagos"); // back to fetched: its own entry goes, not another
        QCOMPARE(ds.ChangeCount(), 2);
        QCOMPARE(valueIn(ds.Delta()[1].values, "NMB_ENDP"), Variant("B"));
        editName(2, "B2");
        QCOMPARE(ds.ChangeCount(), 2);
        QCOMPARE(valueIn(ds.Delta()[1].values, "NMB_ENDP"), Variant("B2"));

        // Position 1 is the change to row 2, so that one is refused while row 1 goes through. Row
        // 2's entry then moves from position 1 to 0.
        provider.failIndex[1] = "refused";
        QCOMPARE(ds.ApplyUpdates(-1), 1); // row 1 applied, row 2 kept alone
        QCOMPARE(ds.ChangeCount(), 1);
        editName(2, "B3");
        QCOMPARE(ds.ChangeCount(), 1);
        QCOMPARE(valueIn(ds.Delta()[0].values, "NMB_ENDP"), Variant("B3"));
        // The refusal left the fetched values as the baseline, so typing Nomina again still
        // cancels the change out.
        editName(2, "Nomina");
        QCOMPARE(ds.ChangeCount(), 0);

        editName(4, "D");
        // Merging makes the local values the new baseline. D takes the place of pagos web there,
        // so typing the fetched name again is a change and not an undo.
        ds.MergeChangeLog();
        editName(4, "pagos web"); // a new change against the merged values
        QCOMPARE(ds.ChangeCount(), 1);
        QCOMPARE(valueIn(ds.Delta()[0].original, "NMB_ENDP"), Variant("D"));
    }

    void applySuccessEmptiesLog() {
        editName(2, "Nomina 2");
        appendEndpoint(9, "Nuevo");
        QCOMPARE(ds.ApplyUpdates(-1), 0);
        QCOMPARE(ds.ChangeCount(), 0);
        QCOMPARE(provider.applied.size(), 1);
        QCOMPARE(provider.maxErrorsSeen, QList<int>({-1}));
        QCOMPARE(provider.table.rows.size(), 5);
        // The table is read by position: row 1 is code 2, column 2 is NMB_ENDP and column 3 is
        // URL_ENDP.
        QCOMPARE(provider.table.rows[1][2], Variant("Nomina 2"));
        QCOMPARE(ds.ApplyUpdates(-1), 0);
        QCOMPARE(provider.applied.size(), 1); // an empty log is not sent
    }

    // A refused change goes to OnReconcileError with its values and stays in the log; the
    // others are applied and leave it.
    void applyWithFailingChange() {
        editName(1, "Pagos 2");
        editName(2, "Nomina 2");
        // Alters the provider's row after the dataset fetched it. The delta still carries Nomina
        // as the original, so findRow returns -1 and the change fails without any failIndex entry.
        provider.table.rows[1][2] = Variant("Changed by another user");
        int calls = 0;
        ds.OnReconcileError = [&](DataSet &d, ReconcileError &e, UpdateKind kind,
                                  ReconcileAction &action) {
            ++calls;
            QCOMPARE(&d, &ds);
            QCOMPARE(kind, UpdateKind::Modify);
            // The action comes in as Skip, so a handler that leaves it alone keeps the change in
            // the log.
            QCOMPARE(action, ReconcileAction::Skip);
            QCOMPARE(e.Message(), QString("the record was changed by another user"));
            QCOMPARE(e.FindField("NMB_ENDP")->originalValue, Variant("Nomina"));
            QCOMPARE(e.FindField("NMB_ENDP")->newValue, Variant("Nomina 2"));
            QVERIFY(e.FindField("COD_ENDP")->newValue.isEmpty()); // unchanged column
            QCOMPARE(e.FindField("COD_ENDP")->originalValue, Variant(std::int16_t(2)));
            // The failed record is the current one, so a handler can edit it.
            QCOMPARE(d.FieldByName("COD_ENDP").AsInteger(), 2);
        };
        // The return value is the number of failed changes, and the handler has already run by the
        // time the call returns.
        QCOMPARE(ds.ApplyUpdates(-1), 1);
        QCOMPARE(calls, 1);
        QCOMPARE(ds.ChangeCount(), 1);
        QCOMPARE(valueIn(ds.Delta()[0].values, "NMB_ENDP"), Variant("Nomina 2"));
        QCOMPARE(provider.table.rows[0][2], Variant("Pagos 2"));
        QCOMPARE(ds.FieldByName("NMB_ENDP").AsString(), QString("Nomina 2")); // nothing lost
        // Applying again resends only the failed change.
        QCOMPARE(ds.ApplyUpdates(-1), 1);
        QCOMPARE(provider.applied.last().size(), 1);
    }

    void maxErrorsExceededKeepsEverything() {
        editName(1, "Pagos 2");
        editName(2, "Nomina 2");
        provider.failIndex[1] = "refused";
        // One error is over the limit of 0, so the provider discards the good change to row 1 too.
        // The dataset must not clear that entry, or Pagos 2 would never reach the server.
        QCOMPARE(ds.ApplyUpdates(0), 1);
        QCOMPARE(ds.ChangeCount(), 2); // the server kept nothing, so nothing leaves the log
        QCOMPARE(provider.table.rows[0][2], Variant("Pagos"));
    }

    void connectionGoneKeepsLog() {
        editName(2, "Nomina 2");
        ds.Edit();
        ds.FieldByName("URL_ENDP").SetAsString("typed");
        provider.connectionDown = true;
        try {
            ds.ApplyUpdates(-1); // posts the pending edit first, then the call fails
            QFAIL("no error");
        } catch (const Exception &e) {
            QCOMPARE(e.message(), QString("Connection lost"));
        }
        // One entry, not two: the name and the address were changed on the same row, and the
        // second post folded into the first although the call around it failed.
        QCOMPARE(ds.ChangeCount(), 1);
        QCOMPARE(ds.State(), DataSetState::Browse);
        QCOMPARE(ds.FieldByName("URL_ENDP").AsString(), QString("typed"));
        QCOMPARE(valueIn(ds.Delta()[0].values, "URL_ENDP"), Variant("typed"));
        provider.connectionDown = false;
        QCOMPARE(ds.ApplyUpdates(-1), 0);
        QCOMPARE(provider.table.rows[1][3], Variant("typed"));
        QCOMPARE(ds.ChangeCount(), 0);
    }

    // Skip and Merge keep the typed name and its entry. Cancel and Refresh drop the entry and show
    // Nomina again. Correct keeps the entry but with the value the handler supplied, ready for the
    // next ApplyUpdates.
    void reconcileActions_data() {
        QTest::addColumn<int>("action");
        QTest::addColumn<int>("changesLeft");
        QTest::addColumn<QString>("nameAfter");
        QTest::newRow("skip") << int(ReconcileAction::Skip) << 1 << "Nomina 2";
        QTest::newRow("merge") << int(ReconcileAction::Merge) << 1 << "Nomina 2";
        QTest::newRow("cancel") << int(ReconcileAction::Cancel) << 0 << "Nomina";
        QTest::newRow("refresh") << int(ReconcileAction::Refresh) << 0 << "Nomina";
        QTest::newRow("correct") << int(ReconcileAction::Correct) << 1 << "Corregido";
    }
    void reconcileActions() {
        QFETCH(int, action);
        QFETCH(int, changesLeft);
        QFETCH(QString, nameAfter);
        editName(2, "Nomina 2");
        // The refusal is forced while the provider's row still holds Nomina, so Refresh is
        // expected to show the same name as Cancel.
        provider.failIndex[0] = "refused";
        ds.OnReconcileError = [&](DataSet &, ReconcileError &e, UpdateKind, ReconcileAction &a) {
            a = static_cast<ReconcileAction>(action);
            if (a == ReconcileAction::Correct)
                e.SetNewValue("NMB_ENDP", Variant("Corregido"));
        };
        ds.ApplyUpdates(-1);
        QCOMPARE(ds.ChangeCount(), changesLeft);
        ds.Locate("COD_ENDP", Variant(2));
        QCOMPARE(ds.FieldByName("NMB_ENDP").AsString(), nameAfter);
        if (changesLeft)
            QCOMPARE(valueIn(ds.Delta()[0].values, "NMB_ENDP"), Variant(nameAfter));
    }

    void reconcileAbortStopsCalling() {
        editName(1, "Pagos 2");
        editName(2, "Nomina 2");
        provider.failIndex[0] = "first";
        provider.failIndex[1] = "second";
        QStringList seen;
        ds.OnReconcileError = [&](DataSet &, ReconcileError &e, UpdateKind, ReconcileAction &a) {
            seen << e.Message();
            a = ReconcileAction::Abort;
        };
        // Abort stops the handler calls, not the counting: both failures are returned, and the
        // second change stays in the log although the handler never saw it.
        QCOMPARE(ds.ApplyUpdates(-1), 2);
        QCOMPARE(seen, QStringList({"first"}));
        QCOMPARE(ds.ChangeCount(), 2);
    }

    // A handler that raises must not make applied changes be sent again.
    void raisingHandlerKeepsAppliedOutOfLog() {
        editName(1, "Pagos 2");
        editName(2, "Nomina 2");
        provider.failIndex[1] = "refused";
        ds.OnReconcileError = [](DataSet &, ReconcileError &e, UpdateKind, ReconcileAction &) {
            throw DatabaseError(e.Message());
        };
        // The exception passes out of ApplyUpdates, so the entry of the applied row 1 must be gone
        // before the handler runs. Sent again, it would look for Pagos in a row that already holds
        // Pagos 2, and be refused.
        QVERIFY_THROWS_EXCEPTION(DatabaseError, ds.ApplyUpdates(-1));
        QCOMPARE(ds.ChangeCount(), 1);
        QCOMPARE(ds.Delta()[0].kind, UpdateKind::Modify);
        QCOMPARE(valueIn(ds.Delta()[0].values, "NMB_ENDP"), Variant("Nomina 2"));
    }

    void deleteRefusedComesBackOnCancel() {
        ds.Locate("COD_ENDP", Variant(3));
        ds.Delete();
        provider.failIndex[0] = "in use";
        ds.OnReconcileError = [](DataSet &, ReconcileError &e, UpdateKind kind,
                                 ReconcileAction &a) {
            QCOMPARE(kind, UpdateKind::Delete);
            QCOMPARE(e.FindField("NMB_ENDP")->originalValue, Variant("Ñandú Pagos"));
            a = ReconcileAction::Cancel;
        };
        QCOMPARE(ds.ApplyUpdates(-1), 1);
        QCOMPARE(ds.ChangeCount(), 0);
        // Cancelling a refused delete brings the row back in its old place, third of four, instead
        // of at the end.
        QCOMPARE(ds.RecordCount(), 4);
        QVERIFY(ds.Locate("COD_ENDP", Variant(3)));
        QCOMPARE(ds.RecNo(), 3);
    }

    // Deleted neighbours, a deleted first row and a row deleted after an inserted one all come
    // back in their fetched places.
    void cancelUpdatesRestoresOrder() {
        appendEndpoint(9, "Nuevo");
        // The rows run 1 2 3 4 9. Deleting 2, 3 and 1 in turn happens at positions 2, 2 and 1, so
        // the position at the time of deletion is not enough to find the fetched place again.
        for (int code : {2, 3, 1}) {
            QVERIFY(ds.Locate("COD_ENDP", Variant(code)));
            ds.Delete();
        }
        QVERIFY(ds.Locate("COD_ENDP", Variant(4)));
        ds.Insert(); // before 4: 4's predecessor is an inserted row
        ds.FieldByName("COD_EMPR").SetAsInteger(3);
        ds.FieldByName("COD_ENDP").SetAsInteger(8);
        ds.FieldByName("NMB_ENDP").SetAsString("Antes de 4");
        ds.Post();
        QVERIFY(ds.Locate("COD_ENDP", Variant(4)));
        ds.Edit();
        ds.FieldByName("NMB_ENDP").SetAsString("cambiado");
        ds.Post();
        ds.Delete();
        // The insert gave 8 4 9, and 4 was then edited and deleted. That leaves 8 and 9, both
        // unknown to the server: cancelling has to remove these two, bring back the four fetched
        // rows and show 4 as pagos web, not cambiado.
        QCOMPARE(ds.RecordCount(), 2);
        ds.CancelUpdates();
        QCOMPARE(ds.ChangeCount(), 0);
        QStringList names;
        for (ds.First(); !ds.Eof(); ds.Next())
            names << ds.FieldByName("NMB_ENDP").AsString();
        QCOMPARE(names, QStringList({"Pagos", "Nomina", "Ñandú Pagos", "pagos web"}));
    }

    void cancelUpdatesRestoresOriginals() {
        editName(2, "Nomina 2");
        appendEndpoint(9, "Nuevo");
        ds.Locate("COD_ENDP", Variant(1));
        ds.Delete();
        ds.Locate("COD_ENDP", Variant(4));
        ds.Delete();
        // This edit is still open when CancelUpdates is called. It must be thrown away with the
        // log, leaving browse state and no row named unposted.
        ds.Edit();
        ds.FieldByName("NMB_ENDP").SetAsString("unposted");
        ds.CancelUpdates();
        QCOMPARE(ds.ChangeCount(), 0);
        QCOMPARE(ds.State(), DataSetState::Browse);
        QCOMPARE(ds.RecordCount(), 4);
        QStringList names;
        for (ds.First(); !ds.Eof(); ds.Next())
            names << ds.FieldByName("NMB_ENDP").AsString();
        QCOMPARE(names, QStringList({"Pagos", "Nomina", "Ñandú Pagos", "pagos web"}));
    }

    void logOffRecordsNothing() {
        ds.SetLogChanges(false);
        editName(2, "Nomina 2");
        QCOMPARE(ds.ChangeCount(), 0);
        // init does not reset this switch; left off, the tests that follow would find an empty
        // log.
        ds.SetLogChanges(true);
    }

    void autoApplyThroughOverrides() {
        AutoApplyDataSet auto_("SClntGnZelto");
        auto_.SetProvider(&provider);
        auto_.Open();
        QStringList events;
        auto_.AfterDelete = [&](DataSet &d) { events << QString::number(d.ChangeCount()); };
        auto_.Last();
        auto_.Delete(); // the last record: sent at once
        QCOMPARE(events, QStringList({"0"}));
        QCOMPARE(provider.applied.size(), 1);
        QCOMPARE(provider.table.rows.size(), 3);
        // The server is gone: the delete happened locally, the state is browse again and the
        // change waits in the log.
        provider.connectionDown = true;
        QVERIFY_THROWS_EXCEPTION(Exception, auto_.Delete());
        QCOMPARE(auto_.State(), DataSetState::Browse);
        // Four fetched, one deleted and sent, one deleted and waiting: two rows here, while the
        // provider still has three.
        QCOMPARE(auto_.RecordCount(), 2);
        QCOMPARE(auto_.ChangeCount(), 1);
        QCOMPARE(auto_.Delta()[0].kind, UpdateKind::Delete);
        // A post while it is gone keeps the row and its change too.
        auto_.Edit();
        auto_.FieldByName("NMB_ENDP").SetAsString("sin red");
        QVERIFY_THROWS_EXCEPTION(Exception, auto_.Post());
        QCOMPARE(auto_.State(), DataSetState::Browse);
        QCOMPARE(auto_.FieldByName("NMB_ENDP").AsString(), QString("sin red"));
        // The waiting delete of 3 and the edit of 2 concern different rows, so they do not fold.
        QCOMPARE(auto_.ChangeCount(), 2);
        provider.connectionDown = false;
        // Sends both waiting changes in one delta. With 3 and 4 gone the provider holds codes 1
        // and 2, so row 1 below is code 2.
        QCOMPARE(auto_.ApplyUpdates(-1), 0);
        QCOMPARE(provider.table.rows.size(), 2);
        QCOMPARE(auto_.FieldByName("COD_ENDP").AsInteger(), 2);
        QCOMPARE(provider.table.rows[1][2], Variant("sin red"));
    }

    // The product's path: a refused auto-applied insert goes back to edit mode with what the
    // user typed; fixing it and posting again sends it once more as an insert.
    void refusedInsertBackToEditThenRetried() {
        AutoApplyDataSet auto_("SClntGnZelto");
        auto_.SetProvider(&provider);
        auto_.Open();
        // Runs inside the first Post, through its ApplyUpdates, with the failed row current, so
        // Edit reopens that very row. The state set here must survive until Post returns; a change
        // back to browse after ApplyUpdates would undo it.
        auto_.OnReconcileError = [](DataSet &d, ReconcileError &, UpdateKind, ReconcileAction &a) {
            a = ReconcileAction::Skip;
            d.Edit();
        };
        provider.failIndex[0] = "duplicate key";
        auto_.Append();
        auto_.FieldByName("COD_EMPR").SetAsInteger(3);
        auto_.FieldByName("COD_ENDP").SetAsInteger(1);
        auto_.FieldByName("NMB_ENDP").SetAsString("Repetido");
        auto_.Post();
        QCOMPARE(auto_.State(), DataSetState::Edit);
        QCOMPARE(auto_.FieldByName("NMB_ENDP").AsString(), QString("Repetido"));
        QCOMPARE(auto_.ChangeCount(), 1);
        // Without this the retry, again at index 0, would be refused as well.
        provider.failIndex.clear();
        auto_.FieldByName("COD_ENDP").SetAsInteger(11);
        // The refused insert is still in the log, so the corrected code folds into it and the row
        // goes out as one Insert with code 11.
        auto_.Post();
        QCOMPARE(auto_.State(), DataSetState::Browse);
        QCOMPARE(auto_.ChangeCount(), 0);
        QCOMPARE(provider.applied.last().size(), 1);
        QCOMPARE(provider.applied.last()[0].kind, UpdateKind::Insert);
        QCOMPARE(valueIn(provider.applied.last()[0].values, "COD_ENDP"), Variant(std::int16_t(11)));
        QCOMPARE(provider.table.rows.size(), 5);
    }

    void executeSendsCommandAndParams() {
        ds.SetCommandText("Delete from GN_DEAPI Where COD_EMPR = :P_COD_EMPR");
        // The parameter is declared as Int16, so the integer 3 must arrive at the provider as an
        // Int16. The command text travels with its placeholder unreplaced.
        ds.Params().CreateParam(FieldType::Int16, "P_COD_EMPR").SetAsInteger(3);
        provider.executeResult = 7;
        QCOMPARE(ds.Execute(), 7);
        QCOMPARE(provider.lastCommandText, ds.CommandText());
        QCOMPARE(provider.lastParams.size(), 1);
        QCOMPARE(provider.lastParams[0].Value(), Variant(std::int16_t(3)));
        // Execute returns the provider's number and leaves the open rows in browse state.
        QCOMPARE(ds.State(), DataSetState::Browse);
        // The dataset is shared and init does not remove parameters, so they are cleared for the
        // tests that follow.
        ds.Params().Clear();
    }
};

QTEST_GUILESS_MAIN(TstChangeLog)
#include "tst_change_log.moc"
