// The connection and the client dataset against a real gnzelto-server on loopback: directly
// (protocol "DCOM") and through the local server object as a proxy (protocol "HTTP"), on SQLite
// and on PostgreSQL.
#include "ServerProcess.h"
#include "tests/support/PostgresRequired.h"

#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"

#include "tests/platform/ui/ScriptedDriver.h"
#include "tests/support/PostgresCluster.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/db/Field.h"
#include "platform/rpc/ClassRegistry.h"
#include "platform/ui/UpdateErrorDialog.h"

#include <QDateTime>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using platform::ClassRegistry;
using platform::ReconcileAction;
using platform::Variant;
using remote::SClientDataSet;
using remote::SDCOMConnection;

// Runs one long session per mode and engine, with two logged-in clients on the same server, so
// that what one writes can be checked through the other.
class TstRemoteEndToEnd : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Replaced by startServer and released in cleanup, so each data row has its own process.
    std::unique_ptr<ServerProcess> m_server;
    // Must be set before connectAndLogin, which reads it: "dcom" connects directly, any other
    // value goes through the local server object.
    QString m_mode;
    // Numbers the SQLite files, giving e2e-1.db, e2e-2.db and so on, so that no row meets the data
    // of an earlier one.
    int m_files = 0;
    // A member because its address stays registered as the modal driver from initTestCase to
    // cleanupTestCase.
    ScriptedDriver m_driver;
    int m_dialogRuns = 0;
    QString m_dialogMessage;

    /// A server on a fresh database of the engine; false (with a skip) when the engine is missing.
    bool startServer(const QString &engine) {
        const QString db = ServerProcess::initFreshDatabase(
            engine, m_dir.filePath(QStringLiteral("e2e-%1.db").arg(++m_files)));
        // Only a missing PostgreSQL yields an empty address; other failures have already ended the
        // program.
        if (db.isEmpty())
            return false;
        m_server = std::make_unique<ServerProcess>();
        // qFatal is used since the checking macros of Qt Test cannot return from a function with a
        // bool result.
        if (!m_server->start(db))
            qFatal("gnzelto-server did not start: %s", qPrintable(m_server->log()));
        return true;
    }

    /// A connection configured as the process form does for the mode, connected and logged in.
    std::unique_ptr<SDCOMConnection>
    connectAndLogin(const QString &user = QStringLiteral("ADMIN")) {
        auto conn = std::make_unique<SDCOMConnection>();
        conn->SetName(QStringLiteral("DCOMCnction"));
        conn->SetRegistryFile(m_dir.filePath(QStringLiteral("registry.ini")));
        QString protocol = QStringLiteral("DCOM");
        // Direct mode: the computer name carries the server's URL and the class is the remote
        // server's.
        if (m_mode == QLatin1String("dcom")) {
            conn->SetComputerName(m_server->url());
            conn->SetServerGUID(QLatin1String(ClassRegistry::RemoteServerClassId));
            conn->SetServerName(QLatin1String(ClassRegistry::RemoteServerProgId));
        } else {
            // Proxy mode: the computer name is empty and the class is the local server object's,
            // so the server's address is not part of the connection and follows after Open.
            protocol = QStringLiteral("HTTP");
            conn->SetComputerName(QString());
            conn->SetServerGUID(QLatin1String(ClassRegistry::LocalServerClassId));
            conn->SetServerName(QLatin1String(ClassRegistry::LocalServerProgId));
            conn->SetServerGUIDNet(QLatin1String(ClassRegistry::LocalServerClassId));
        }
        conn->Open();
        // Has to come between Open and ProgramLogin, because the local server object refuses other
        // calls until it knows its application server.
        if (protocol != QLatin1String("DCOM")) {
            QList<Variant> args{Variant(protocol), Variant(m_server->url())};
            conn->AppServer().Invoke(QStringLiteral("Set_Appserver"), args);
        }
        // The positions are fixed, as in ServerProcess::loginRequest; the last item must name the
        // protocol actually used.
        const Variant request = Variant::arrayOf(
            {Variant(""), Variant(user), Variant(QString::fromLatin1(ServerProcess::credential())),
             Variant("C"), Variant(std::int32_t(1)), Variant("KGnZelto"), Variant("127.0.0.1"),
             Variant(protocol)});
        // The third argument receives the server's message, which is read back from args[2] when
        // the login is refused.
        QList<Variant> args{request, Variant::null(), Variant("")};
        const Variant result = conn->AppServer().Invoke(QStringLiteral("ProgramLogin"), args);
        if (result.toInt() != 0)
            qFatal("login refused: %s", qPrintable(args[2].toString()));
        return conn;
    }

    // The provider's parameter has to be set before Open, which fetches the records of company 1.
    // The dataset keeps using the connection, so the connection must outlive it.
    static std::unique_ptr<SClientDataSet> groups(SDCOMConnection &conn) {
        auto ds = std::make_unique<SClientDataSet>(QStringLiteral("SClntGnGiapi"));
        ds->SetRemoteServer(&conn);
        ds->SetProviderName(QStringLiteral("SPrvdrGnGiapi"));
        ds->Params()
            .CreateParam(platform::FieldType::Int16, QStringLiteral("P_COD_EMPR"))
            .SetAsSmallInt(1);
        ds->Open();
        return ds;
    }

    static QString name(SClientDataSet &ds, int group) {
        if (!ds.Locate(QStringLiteral("COD_GRUP"), Variant(group)))
            return QStringLiteral("<none>");
        return ds.FieldByName(QStringLiteral("NMB_GRUP")).AsString();
    }

    // Opens a new dataset for every read, so the answer comes from the server and not from records
    // a client already holds.
    static QString reread(SDCOMConnection &conn, int group) {
        auto ds = groups(conn);
        return name(*ds, group);
    }

    // The dataset must already be in insert or edit state, and the caller still has to post.
    static void setName(SClientDataSet &ds, const QString &text) {
        ds.FieldByName(QStringLiteral("NMB_GRUP")).SetAsString(text);
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        // The standard update-error dialog, as the module installs it, answered through the seam.
        SClientDataSet::SetUpdateErrorDialog(&platform::runUpdateErrorDialog);
        // Answers the dialog with Skip and OK, and notes the run and the message so that the
        // session can check them afterwards.
        m_driver.scripts[QStringLiteral("UpdateErrorDialog")] = [this](QDialog &d) {
            ++m_dialogRuns;
            m_dialogMessage = d.findChild<QPlainTextEdit *>("ErrorMessage")->toPlainText();
            QTest::mouseClick(d.findChild<QRadioButton *>("Skip"), Qt::LeftButton);
            QTest::mouseClick(d.findChild<QPushButton *>("OKBtn"), Qt::LeftButton);
            return d.result();
        };
        platform::setModalDriver(&m_driver);
    }
    // Both registrations are global, so they are withdrawn before this object and its driver go
    // away.
    void cleanupTestCase() {
        platform::setModalDriver(nullptr);
        SClientDataSet::SetUpdateErrorDialog(nullptr);
    }
    // Qt Test calls this before each data row, so the dialog count starts from zero for every
    // session.
    void init() { m_dialogRuns = 0; }
    // Also runs after a failed check, so a server is not left behind; the session's connections,
    // being locals, are gone by then.
    void cleanup() { m_server.reset(); }

    void session_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("engine");
        QTest::newRow("dcom-sqlite") << "dcom"
                                     << "sqlite";
        QTest::newRow("dcom-postgresql") << "dcom"
                                         << "postgresql";
        QTest::newRow("local-http-sqlite") << "local-http"
                                           << "sqlite";
    }
    void session() {
        QFETCH(QString, mode);
        QFETCH(QString, engine);
        m_mode = mode;
        if (!startServer(engine))
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        auto conn = connectAndLogin();
        // A second connection with its own login and another user plays the other client.
        auto other = connectAndLogin(QStringLiteral("ANA"));

        // Open.
        auto ds = groups(*conn);
        QCOMPARE(ds->RecordCount(), 3);
        QCOMPARE(name(*ds, 20), QStringLiteral("Nómina"));

        // Insert: applied at once, seen by the other client.
        ds->Append();
        ds->FieldByName(QStringLiteral("ACT_USUA")).SetAsString(QStringLiteral("ADMIN"));
        ds->FieldByName(QStringLiteral("ACT_HORA")).SetValue(Variant(QDateTime::currentDateTime()));
        ds->FieldByName(QStringLiteral("ACT_ESTA")).SetAsString(QStringLiteral("A"));
        ds->FieldByName(QStringLiteral("COD_EMPR")).SetAsInteger(1);
        ds->FieldByName(QStringLiteral("COD_GRUP")).SetAsInteger(40);
        setName(*ds, QStringLiteral("Facturación"));
        ds->FieldByName(QStringLiteral("DES_GRUP"))
            .SetAsString(QStringLiteral("Factura electrónica"));
        ds->FieldByName(QStringLiteral("IND_ACTI")).SetAsString(QStringLiteral("A"));
        ds->Post();
        // No ApplyUpdates is called: Post itself sends the change, and a count of 0 shows that the
        // server took it.
        QCOMPARE(ds->ChangeCount(), 0);
        QCOMPARE(reread(*other, 40), QStringLiteral("Facturación"));

        // Edit.
        QVERIFY(ds->Locate(QStringLiteral("COD_GRUP"), Variant(40)));
        ds->Edit();
        setName(*ds, QStringLiteral("Facturas"));
        ds->Post();
        QCOMPARE(ds->ChangeCount(), 0);
        QCOMPARE(reread(*other, 40), QStringLiteral("Facturas"));

        // Delete.
        QVERIFY(ds->Locate(QStringLiteral("COD_GRUP"), Variant(40)));
        // Delete needs no Post and is sent straight away.
        ds->Delete();
        QCOMPARE(ds->ChangeCount(), 0);
        QCOMPARE(reread(*other, 40), QStringLiteral("<none>"));

        // Conflict: the other client changed the row after this one read it.
        auto theirs = groups(*other);
        QVERIFY(theirs->Locate(QStringLiteral("COD_GRUP"), Variant(10)));
        theirs->Edit();
        setName(*theirs, QStringLiteral("Pagos (ANA)"));
        // This goes through because the row is unchanged since it was read. From here on ds holds
        // an outdated name for group 10.
        theirs->Post();
        QVERIFY(ds->Locate(QStringLiteral("COD_GRUP"), Variant(10)));
        ds->Edit();
        setName(*ds, QStringLiteral("Pagos (ADMIN)"));
        ds->Post();
        // The second write is refused, and the dialog opens exactly once.
        QCOMPARE(m_dialogRuns, 1);
        QVERIFY2(m_dialogMessage.contains(QStringLiteral("changed by another user")),
                 qPrintable(m_dialogMessage));
        // After Skip the record goes back to editing with its change still pending, so the user's
        // text is not lost.
        QCOMPARE(ds->State(), platform::DataSetState::Edit);
        QCOMPARE(ds->ChangeCount(), 1);
        // The refused post left the first writer's name in place on the server.
        QCOMPARE(reread(*other, 10), QStringLiteral("Pagos (ANA)"));
        // Cancel ends the editing and CancelUpdates drops the pending change; both are needed to
        // start the next step with nothing left to send.
        ds->Cancel();
        ds->CancelUpdates();
        QCOMPARE(ds->ChangeCount(), 0);

        // The server stops mid-session: the connection's message, the change kept.
        QVERIFY(ds->Locate(QStringLiteral("COD_GRUP"), Variant(20)));
        ds->Edit();
        setName(*ds, QStringLiteral("Nómina 2027"));
        // Stopped between Edit and Post, so that the post is the first call to find the server
        // gone.
        m_server->stop();
        QString message;
        try {
            ds->Post();
        } catch (const platform::Exception &e) {
            message = e.message();
        }
        // The message names the server's URL in direct mode and "LocalMachine" in proxy mode,
        // where the computer name was left empty.
        const QString computer =
            mode == QLatin1String("dcom") ? m_server->url() : QStringLiteral("LocalMachine");
        const QString prefix = QStringLiteral("SClntGnGiapi: SDCOM DCOMCnction. Non successful "
                                              "connection Server!\r\rComputerName: ") +
                               computer + QStringLiteral("\rServer Name: ") + conn->ServerName() +
                               QStringLiteral("\r\rError message:\r");
        QVERIFY2(message.startsWith(prefix), qPrintable(message));
        // The reason after the prefix depends on how the connection broke, so it only has to be
        // present.
        QVERIFY(message.size() > prefix.size());
        QVERIFY(!conn->Connected());
        // Unlike the conflict, a lost connection leaves the record posted locally: the dataset is
        // back in Browse, the new name is visible and one change waits.
        QCOMPARE(ds->ChangeCount(), 1);
        QCOMPARE(ds->State(), platform::DataSetState::Browse);
        QCOMPARE(name(*ds, 20), QStringLiteral("Nómina 2027"));
        const QList<platform::DeltaChange> delta = ds->Delta();
        QCOMPARE(delta.size(), 1);
        // The waiting change is still a modification, so a later apply would send it as an update
        // of group 20.
        QCOMPARE(delta[0].kind, platform::UpdateKind::Modify);
    }
};

// The scripted update error dialog uses widgets, so a full widget application is needed here.
QTEST_MAIN(TstRemoteEndToEnd)
#include "tst_RemoteEndToEnd.moc"
