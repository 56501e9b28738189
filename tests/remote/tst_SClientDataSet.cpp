/*
 * Exercises SClientDataSet against a FakeServer that stands in for the application server. init()
 * builds a fresh server, connection and dataset for each test, chained so that opening or posting
 * on the dataset goes through the connection's channel factory to m_server. The tests then check
 * both ends: the dataset's state, change count and field values on one side, and the requests and
 * deltas the server recorded on the other. Refusals are scripted through m_server.applyReply, and
 * the user's answer to them through the g_dialog globals, which the installed dialog function
 * reads and writes.
 */
#include "FakeServer.h"

#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "remote/SDataSource.h"

#include "platform/core/Exception.h"
#include "platform/db/Field.h"

#include <QTest>

using nlohmann::json;
using platform::ReconcileAction;
using remote::SClientDataSet;

namespace {

/// Counts the command texts it is given.
class CountingDataSet : public SClientDataSet {
public:
    using SClientDataSet::SClientDataSet;
    // Records the text before passing it on, so texts also catches the calls the base class makes
    // itself when its SQL list changes.
    void SetCommandText(const QString &text) override {
        texts << text;
        SClientDataSet::SetCommandText(text);
    }
    QStringList texts;
};

// The dialog is installed as a plain function without an object, so its script and its record live
// in globals. init() resets the answer and the run count; the message keeps the text of the last
// run.
ReconcileAction g_dialogAnswer = ReconcileAction::Skip;
int g_dialogRuns = 0;
QString g_dialogMessage;

// Stands in for the user: it ignores the update kind and the proposed action and returns the
// scripted answer at once, so a test can tell from g_dialogRuns whether it was asked.
ReconcileAction scriptedDialog(platform::ReconcileError &error, platform::UpdateKind,
                               ReconcileAction) {
    ++g_dialogRuns;
    g_dialogMessage = error.Message();
    return g_dialogAnswer;
}

// Answers an apply request by refusing the whole delta, with one error for each change, tied to it
// by its position. A delta of one change gives errorCount 1 and a single error with index 0.
json refuseEverything(const json &delta) {
    json errors = json::array();
    for (std::size_t i = 0; i < delta.size(); ++i)
        errors.push_back({{"index", i}, {"message", "the record was changed by another user"}});
    return json{{"errorCount", delta.size()}, {"errors", errors}};
}

} // namespace

class TstSClientDataSet : public QObject {
    Q_OBJECT

    FakeServer m_server;
    // The dataset is given a raw pointer to the connection, so it is declared after it and is
    // destroyed first. The connection's channel factory in turn uses m_server, which is declared
    // before both.
    std::unique_ptr<remote::SDCOMConnection> m_conn;
    std::unique_ptr<SClientDataSet> m_ds;

    // Returns the message of the exception that Post() raises, or an empty string when the post
    // goes through. Exceptions of other types are not caught here.
    QString postError() {
        try {
            m_ds->Post();
        } catch (const platform::Exception &e) {
            return e.message();
        }
        return {};
    }

private slots:
    void init() {
        // Starting from a new server empties the recorded requests and deltas and drops the down
        // flag and applyReply of the previous test. Values in a row follow the order of the
        // fields, so the first record is COD_GRUP 10 with NMB_GRUP "Pagos" and the last is 20.
        m_server = FakeServer();
        m_server.packet = json{{"fields",
                                {{{"name", "COD_GRUP"}, {"type", "int32"}, {"required", true}},
                                 {{"name", "NMB_GRUP"}, {"type", "string"}, {"size", 20}}}},
                               {"rows", {{10, "Pagos"}, {20, "Nómina"}}}};
        m_conn = std::make_unique<remote::SDCOMConnection>();
        m_conn->SetName(QStringLiteral("DCOMCnction"));
        m_conn->SetServerGUID(QStringLiteral("{1B788F33-A32C-4DDB-9B88-642B7137445C}"));
        m_conn->SetServerName(QStringLiteral("KGnZelto.KGnZeltoDmr"));
        m_conn->SetChannelFactory([this](const QString &) { return m_server.channel(); });
        m_ds = std::make_unique<SClientDataSet>(QStringLiteral("SClntGnGiapi"));
        m_ds->SetRemoteServer(m_conn.get());
        m_ds->SetProviderName(QStringLiteral("SPrvdrGnGiapi"));
        g_dialogAnswer = ReconcileAction::Skip;
        g_dialogRuns = 0;
        // The dialog is set on the class and not on m_ds, so it outlasts the dataset; cleanup()
        // has to take it away again.
        SClientDataSet::SetUpdateErrorDialog(&scriptedDialog);
    }
    void cleanup() {
        SClientDataSet::SetUpdateErrorDialog(nullptr);
        // The dataset goes before the connection it points to.
        m_ds.reset();
        m_conn.reset();
    }

    void defaults() {
        QVERIFY(m_ds->AutoApply());
        QVERIFY(!m_ds->DebugMode());
        // A handler is in place from construction, which is why the refusal tests reach the dialog
        // without assigning one.
        QVERIFY(m_ds->OnReconcileError);
        QCOMPARE(m_ds->SQL().Count(), 0);
    }

    // The command text is kept as a list of lines and read back with "\r\n" after each of them,
    // the last included. One line given without a break therefore comes back with one, and setting
    // it closes the open dataset.
    void commandTextGetsTheListsLineBreak() {
        m_ds->Open();
        m_ds->SetCommandText(QStringLiteral("SELECT * FROM GN_GIAPI"));
        QCOMPARE(m_ds->SQLLines(), QStringList{QStringLiteral("SELECT * FROM GN_GIAPI")});
        QCOMPARE(m_ds->CommandText(), QStringLiteral("SELECT * FROM GN_GIAPI\r\n"));
        QVERIFY(!m_ds->Active());
        // Several lines in, each line of the list out.
        m_ds->setProperty("CommandText", QStringLiteral("SELECT 1\nFROM X\r\nWHERE 1 = 1"));
        QCOMPARE(m_ds->SQLLines(), (QStringList{"SELECT 1", "FROM X", "WHERE 1 = 1"}));
        QCOMPARE(m_ds->CommandText(), QStringLiteral("SELECT 1\r\nFROM X\r\nWHERE 1 = 1\r\n"));
    }

    // Each Add() passes the whole list so far to SetCommandText(), so three lines give three
    // calls, and the last one carries the complete statement.
    void addingLinesSetsCommandTextEachTime() {
        CountingDataSet ds(QStringLiteral("SClntTemporal"));
        ds.SQL().Add(QStringLiteral("SELECT COD_GRUP"));
        ds.SQL().Add(QStringLiteral("FROM GN_GIAPI"));
        ds.SQL().Add(QStringLiteral("WHERE COD_EMPR = :P_COD_EMPR"));
        QCOMPARE(ds.texts.size(), 3);
        QCOMPARE(
            ds.CommandText(),
            QStringLiteral("SELECT COD_GRUP\r\nFROM GN_GIAPI\r\nWHERE COD_EMPR = :P_COD_EMPR\r\n"));
        QCOMPARE(ds.SQL().Text(), ds.CommandText());
    }

    // Replacing the list as a whole counts as one change: two lines produce one text, where two
    // Add() calls would produce two.
    void assigningTheListClosesAndSetsCommandTextOnce() {
        CountingDataSet ds(QStringLiteral("SClntTemporal"));
        ds.SetRemoteServer(m_conn.get());
        ds.SetProviderName(QStringLiteral("DtsPTemporal"));
        ds.Open();
        ds.SetSQL({QStringLiteral("SELECT 1"), QStringLiteral("FROM GN_EMPRE")});
        QVERIFY(!ds.Active());
        QCOMPARE(ds.texts, QStringList{QStringLiteral("SELECT 1\r\nFROM GN_EMPRE\r\n")});
        // The same text again changes nothing and leaves an open dataset open.
        ds.Open();
        ds.setProperty("SQL",
                       QStringList{QStringLiteral("SELECT 1"), QStringLiteral("FROM GN_EMPRE")});
        QVERIFY(ds.Active());
        QCOMPARE(ds.texts.size(), 1);
    }

    // The qualified call goes past the override, so the text is stored but the list stays empty
    // until Loaded() copies it over.
    void loadedTakesAStoredCommandText() {
        SClientDataSet ds;
        ds.platform::DataSet::SetCommandText(
            QStringLiteral("SELECT 2")); // as a description stores it
        QCOMPARE(ds.SQL().Count(), 0);
        ds.Loaded();
        QCOMPARE(ds.SQLLines(), QStringList{QStringLiteral("SELECT 2")});
    }

    // Company, Criteria and SortCriteria accept a value and drop it: setProperty() returns true
    // for 7, yet the property still reads 0. SMainTable, SAuditFields, DebugMode and the data
    // source's SNavigator keep theirs.
    void descriptivePropertiesDiscardOrStore() {
        QVERIFY(m_ds->setProperty("Company", 7));
        QCOMPARE(m_ds->Company(), 0);
        QCOMPARE(m_ds->property("Company").toInt(), 0);
        m_ds->SetCriteria(QStringLiteral("COD_EMPR = 1"));
        m_ds->SetSortCriteria(QStringLiteral("COD_GRUP"));
        QCOMPARE(m_ds->Criteria(), QString());
        QCOMPARE(m_ds->SortCriteria(), QString());
        m_ds->SetSMainTable(QStringLiteral("GN_GIAPI"));
        m_ds->SetSAuditFields(true);
        m_ds->SetDebugMode(true);
        QCOMPARE(m_ds->SMainTable(), QStringLiteral("GN_GIAPI"));
        QVERIFY(m_ds->SAuditFields());
        QVERIFY(m_ds->DebugMode());
        remote::SDataSource source;
        QObject navigator;
        QVERIFY(source.setProperty("SNavigator", QVariant::fromValue(&navigator)));
        QCOMPARE(source.SNavigator(), &navigator);
    }

    // With AutoApply off, Post() stops at the local change log: one change is counted and no delta
    // reaches the server.
    void postWithoutAutoApplyKeepsTheChange() {
        m_ds->SetAutoApply(false);
        m_ds->Open();
        m_ds->Edit();
        m_ds->FieldByName(QStringLiteral("NMB_GRUP")).SetAsString(QStringLiteral("Cobros"));
        m_ds->Post();
        QCOMPARE(m_ds->ChangeCount(), 1);
        QCOMPARE(m_server.deltas.size(), 0);
    }

    void postAppliesAtOnce() {
        m_ds->Open();
        m_ds->Append();
        m_ds->FieldByName(QStringLiteral("COD_GRUP")).SetAsInteger(30);
        m_ds->FieldByName(QStringLiteral("NMB_GRUP")).SetAsString(QStringLiteral("Archivo"));
        m_ds->Post();
        QCOMPARE(m_ds->ChangeCount(), 0);
        QCOMPARE(m_server.deltas.size(), 1);
        QCOMPARE(m_server.deltas[0][0]["kind"], "insert");
        QCOMPARE(m_server.deltas[0][0]["values"]["COD_GRUP"], 30);
        QCOMPARE(m_server.deltas[0][0]["values"]["NMB_GRUP"], "Archivo");
        // This refers into the recorded request, so no further request should be sent while it is
        // in use.
        const json &request = m_server.requests.last()["params"];
        QCOMPARE(request["provider"], "SPrvdrGnGiapi");
        QCOMPARE(request["maxErrors"], -1);
    }

    // The delta of a delete identifies the record by its original values, here COD_GRUP 20, and
    // one of the two records remains.
    void deleteOfTheLastRecordAppliesAtOnce() {
        m_ds->Open();
        m_ds->Last();
        m_ds->Delete();
        QCOMPARE(m_server.deltas.size(), 1);
        QCOMPARE(m_server.deltas[0][0]["kind"], "delete");
        QCOMPARE(m_server.deltas[0][0]["original"]["COD_GRUP"], 20);
        QCOMPARE(m_ds->ChangeCount(), 0);
        QCOMPARE(m_ds->RecordCount(), 1);
    }

    // The dataset is opened while the server is still up, so the loss shows first in Post(). The
    // connection's message is passed on with the dataset's name in front, and the change stays in
    // the log.
    void serverGoneKeepsTheChangeAndNamesTheDataSet() {
        m_ds->Open();
        m_ds->Edit();
        m_ds->FieldByName(QStringLiteral("NMB_GRUP")).SetAsString(QStringLiteral("Cobros"));
        m_server.down = true;
        QCOMPARE(postError(), QStringLiteral("SClntGnGiapi: SDCOM DCOMCnction. Non successful "
                                             "connection Server!\r\rComputerName: "
                                             "LocalMachine\rServer Name: "
                                             "KGnZelto.KGnZeltoDmr\r\rError message:\rConnection "
                                             "refused"));
        QCOMPARE(m_ds->ChangeCount(), 1);
        QCOMPARE(m_ds->FieldByName(QStringLiteral("NMB_GRUP")).AsString(),
                 QStringLiteral("Cobros"));
        QVERIFY(!m_conn->Connected());
        // A delete of another record fails the same way and is kept as well.
        m_ds->Last();
        try {
            m_ds->Delete();
            QFAIL("the delete went through");
        } catch (const platform::Exception &e) {
            QVERIFY(e.message().startsWith(QStringLiteral("SClntGnGiapi: SDCOM DCOMCnction.")));
        }
        QCOMPARE(m_ds->ChangeCount(), 2);
        // The server is back: the next post sends everything.
        m_server.down = false;
        // The first record already has a pending change, and editing it again adds no second one.
        // The delta thus holds 2 entries, this record and the deleted one, and Post() restores the
        // connection by itself.
        m_ds->First();
        m_ds->Edit();
        m_ds->FieldByName(QStringLiteral("NMB_GRUP")).SetAsString(QStringLiteral("Cobros 2"));
        m_ds->Post();
        QCOMPARE(m_ds->ChangeCount(), 0);
        QCOMPARE(m_server.deltas.last().size(), 2u);
    }

    void missingProviderIsNamed() {
        m_ds->SetAutoApply(false);
        m_ds->Open();
        m_ds->SetAutoApply(true);
        // The records are already fetched, so editing still works without a connection; it is the
        // apply step of Post() that has nowhere to send the change.
        m_ds->SetRemoteServer(nullptr);
        m_ds->Edit();
        m_ds->FieldByName(QStringLiteral("NMB_GRUP")).SetAsString(QStringLiteral("X"));
        QCOMPARE(postError(), QStringLiteral("SClntGnGiapi: Missing data provider or data packet"));
        QCOMPARE(m_ds->ChangeCount(), 1);
    }

    // Skip and Abort end alike: the change stays logged and the record is back in edit state with
    // "Cobros". Cancel drops the change, so the log is empty and the field reads "Pagos" again.
    void refusedChangeShowsTheDialog_data() {
        QTest::addColumn<int>("answer");
        QTest::addColumn<bool>("editing");
        QTest::addColumn<int>("changes");
        QTest::addColumn<QString>("name");
        QTest::newRow("Skip") << int(ReconcileAction::Skip) << true << 1 << "Cobros";
        QTest::newRow("Abort") << int(ReconcileAction::Abort) << true << 1 << "Cobros";
        QTest::newRow("Cancel") << int(ReconcileAction::Cancel) << false << 0 << "Pagos";
    }
    void refusedChangeShowsTheDialog() {
        QFETCH(int, answer);
        QFETCH(bool, editing);
        QFETCH(int, changes);
        QFETCH(QString, name);
        g_dialogAnswer = ReconcileAction(answer);
        m_server.applyReply = refuseEverything;
        m_ds->Open();
        m_ds->Edit();
        m_ds->FieldByName(QStringLiteral("NMB_GRUP")).SetAsString(QStringLiteral("Cobros"));
        m_ds->Post(); // no error: the dialog has reported it
        QCOMPARE(g_dialogRuns, 1);
        QCOMPARE(g_dialogMessage, QStringLiteral("the record was changed by another user"));
        QCOMPARE(m_ds->State() == platform::DataSetState::Edit, editing);
        QCOMPARE(m_ds->ChangeCount(), changes);
        QCOMPARE(m_ds->FieldByName(QStringLiteral("NMB_GRUP")).AsString(), name);
    }

    // init() left the answer at Skip. Unlike a refused edit, a refused delete leaves no record to
    // return to, so the dataset stays in Browse while the change remains logged.
    void refusedDeleteStaysInTheLogWithoutEditing() {
        m_server.applyReply = refuseEverything;
        m_ds->Open();
        m_ds->Delete();
        QCOMPARE(g_dialogRuns, 1);
        QCOMPARE(m_ds->State(), platform::DataSetState::Browse);
        QCOMPARE(m_ds->ChangeCount(), 1);
    }

    // Having no dialog gives the same result as the Skip answer, and Post() raises nothing.
    void withoutADialogTheChangeStaysAndTheRecordIsEdited() {
        SClientDataSet::SetUpdateErrorDialog(nullptr);
        m_server.applyReply = refuseEverything;
        m_ds->Open();
        m_ds->Edit();
        m_ds->FieldByName(QStringLiteral("NMB_GRUP")).SetAsString(QStringLiteral("Cobros"));
        m_ds->Post();
        QCOMPARE(m_ds->State(), platform::DataSetState::Edit);
        QCOMPARE(m_ds->ChangeCount(), 1);
    }

    void tandorHandlerRaisesTheServersMessage() {
        m_server.applyReply = refuseEverything;
        // Assigning a handler replaces the default one, so the dialog is not run.
        // TandorReconcileError() raises the server's text instead, and it leaves Post() with the
        // dataset's name in front.
        m_ds->OnReconcileError = [this](platform::DataSet &ds, platform::ReconcileError &e,
                                        platform::UpdateKind k, ReconcileAction &a) {
            m_ds->TandorReconcileError(ds, e, k, a);
        };
        m_ds->Open();
        m_ds->Edit();
        m_ds->FieldByName(QStringLiteral("NMB_GRUP")).SetAsString(QStringLiteral("Cobros"));
        QCOMPARE(postError(),
                 QStringLiteral("SClntGnGiapi: the record was changed by another user"));
        QCOMPARE(g_dialogRuns, 0);
        QCOMPARE(m_ds->ChangeCount(), 1);
    }

    // A parameter with a value travels with its declared type, so 3 goes out as int16. One without
    // a value goes out as type "null", even though it was created as String. No command text was
    // set, so the request has no such entry.
    void parametersTravelTyped() {
        m_ds->Params()
            .CreateParam(platform::FieldType::Int16, QStringLiteral("P_COD_EMPR"))
            .SetAsSmallInt(3);
        m_ds->Params().CreateParam(platform::FieldType::String, QStringLiteral("P_NMB_GRUP"));
        m_ds->Open();
        const json &params = m_server.requests.last()["params"]["params"];
        QCOMPARE(params[0], (json{{"name", "P_COD_EMPR"}, {"type", "int16"}, {"value", 3}}));
        QCOMPARE(params[1], (json{{"name", "P_NMB_GRUP"}, {"type", "null"}, {"value", nullptr}}));
        QVERIFY(!m_server.requests.last()["params"].contains("commandText"));
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The class with Q_OBJECT is defined in
// this source file, so its moc output is included after it.
QTEST_GUILESS_MAIN(TstSClientDataSet)
#include "tst_SClientDataSet.moc"
