// The catalog data module against a real gnzelto-server on loopback, on SQLite and PostgreSQL:
// new-row defaults, the before-post checks, item numbering, endpoint deletion, the calculated
// names and the JSON request template read from the server.
#include "tests/catalog/TemplateTable.h"
#include "tests/remote/DcomLogin.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/PostgresRequired.h"
#include "tests/support/PostgresCluster.h"

#include "catalog/TDtmGnZelto.h"
#include "catalog/template/GroupedTemplateSource.h"
#include "catalog/template/JsonRequestBuilder.h"

#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/db/Field.h"
#include "platform/rpc/ClassRegistry.h"

#include <QScopeGuard>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <optional>

using catalog::TDtmGnZelto;
using platform::Variant;
using remote::SClientDataSet;
using remote::SDCOMConnection;

namespace {

// The field is looked up by name on each call and returned by reference, so one helper serves both
// for setting a column and for reading it back from the dataset's current row.
platform::Field &f(SClientDataSet *ds, const char *name) {
    return ds->FieldByName(QString::fromLatin1(name));
}

// Turns a refusal into text that a test can compare: an empty string means that Post did not
// throw. Just platform::Exception is caught, so another exception type still ends the test. Update
// conflicts are read elsewhere, through the callback that concurrentItemNumbers installs.
QString postError(SClientDataSet *ds) {
    try {
        ds->Post();
    } catch (const platform::Exception &e) {
        return e.message();
    }
    return QString();
}

} // namespace

// The tests share one running server per engine, but open() gives each caller a new connection and
// data module. Rows therefore outlive the test that wrote them, while cursors and module settings
// do not. To stay independent, the tests create endpoints under codes of their own (60, 61, 62,
// 70, 80, 81, 82, 90), or delete, cancel or overwrite what they change on the demo endpoints. A
// new test needs an unused code too, and should not rely on row counts that another test can
// alter.
class TstDtmGnZelto : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Keyed by engine name and filled on first use by server(). m_dir is declared before it and so
    // is destroyed after it: the directory with the database files outlives the processes that use
    // them.
    std::map<QString, std::unique_ptr<ServerProcess>> m_servers;
    QString m_sqliteFile; ///< the file of the SQLite server's database
    // Declared before m_dm because the module keeps a plain pointer to this connection. Members
    // are destroyed in reverse order, so the module goes first.
    std::unique_ptr<SDCOMConnection> m_conn;
    std::unique_ptr<TDtmGnZelto> m_dm;
    // Makes the database file names differ: the first call gives dm-1.db, the next dm-2.db. It
    // also advances when the engine turns out to be missing, so gaps in the numbers are normal.
    int m_files = 0;

    /// The engine's server, started once with the demo data; false when the engine is missing.
    ServerProcess *server(const QString &engine) {
        // A running server is reused with the data it holds by now. A missing engine leaves no
        // entry in the map, so the next request for it tries the set-up again.
        auto it = m_servers.find(engine);
        if (it != m_servers.end())
            return it->second.get();
        const QString file = m_dir.filePath(QStringLiteral("dm-%1.db").arg(++m_files));
        // The result is what the server is started with, and an empty one stands for a missing
        // engine. That case must return before a process is created, because the callers turn the
        // null pointer into a skipped test.
        const QString db = ServerProcess::initFreshDatabase(engine, file);
        if (db.isEmpty())
            return nullptr;
        // Kept for endpointDeletionIsAllOrNothing, which opens this file beside the server.
        // PostgreSQL gets a file name as well, but no test reads it back.
        if (engine == QLatin1String("sqlite"))
            m_sqliteFile = file;
        auto process = std::make_unique<ServerProcess>();
        // The engine is present at this point, so a failed start is a real error and not a reason
        // to skip. qFatal stops the whole run and prints the server's log.
        if (!process->start(db))
            qFatal("gnzelto-server did not start: %s", qPrintable(process->log()));
        // Ownership moves into the map and the caller gets a plain pointer. It stays valid when
        // other engines are added, until cleanupTestCase clears the map.
        return (m_servers[engine] = std::move(process)).get();
    }

    /// A data module on a new logged-in connection to `s`, company 1, user ADMIN, with its
    /// queries open.
    static void connectModule(ServerProcess &s, const QString &registry,
                              std::unique_ptr<SDCOMConnection> &conn,
                              std::unique_ptr<TDtmGnZelto> &dm) {
        // The old module must go before its connection is replaced: the assignment below destroys
        // the old connection, and the module still points to it.
        dm.reset();
        conn = std::make_unique<SDCOMConnection>();
        QString refusal;
        // Zero is the accepted login. With another result the text in `refusal` is printed and the
        // run stops, since no test can work without a session.
        if (testsupport::openAndLogIn(*conn, s.url(), registry, QStringLiteral("ADMIN"),
                                      &refusal) != 0)
            qFatal("login refused: %s", qPrintable(refusal));
        dm = std::make_unique<TDtmGnZelto>();
        // Connection, user and company are set before the queries are opened. The same user and
        // company come back in the audit columns of new rows, where newRowDefaults compares them
        // with ADMIN and 1.
        dm->SetRemoteServer(conn.get());
        dm->SetUsuario(QStringLiteral("ADMIN"));
        dm->SetEmpresa(1);
        dm->OpenDataQuerys();
    }

    /// The data module of the tests (m_dm) on the engine's server; false when the engine is
    /// missing.
    bool open(const QString &engine) {
        ServerProcess *s = server(engine);
        if (!s)
            return false;
        // Builds both objects anew on each call, so a template fetch mode, an AutoApply setting or
        // a half-edited row left by an earlier test cannot leak into this one.
        connectModule(*s, m_dir.filePath(QStringLiteral("registry.ini")), m_conn, m_dm);
        return true;
    }

    /// A new endpoint of group 10, posted through the module; it stays the current endpoint.
    void addEndpoint(int code, const QString &name) {
        // The group is selected first because a new endpoint takes its COD_GRUP from the current
        // group.
        m_dm->LocalizeDataGroupApis(10);
        m_dm->InitializeEndpointData();
        SClientDataSet *ds = m_dm->SClntGnZelto;
        f(ds, "COD_ENDP").SetAsInteger(code);
        f(ds, "NMB_ENDP").SetAsString(name);
        f(ds, "URL_ENDP").SetAsString(QStringLiteral("https://x.example"));
        f(ds, "RES_ENDP").SetAsString(QStringLiteral("/r"));
        f(ds, "DES_ENDP").SetAsString(QStringLiteral("prueba"));
        // Posted directly and not through postError: a refusal here is a broken set-up, and the
        // exception should end the test.
        ds->Post();
        // The endpoint list is read again and the new code located, so that what the test goes on
        // with is the stored row. The item queries and new items follow the current endpoint,
        // which makes the last call of addEndpoint decide where items go.
        m_dm->OpenInfoAPISFromDataBase();
        m_dm->LocalizeEndpointApis(code);
        QCOMPARE(f(ds, "COD_ENDP").AsInteger(), code);
    }

    /// Appends an item to the header or element dataset and posts it; the error message, if any.
    QString addItem(SClientDataSet *ds, const QString &name, const QString &type,
                    const Variant &value, const Variant &useEndp, const Variant &endCode,
                    const Variant &parent = Variant::null()) {
        // SEC_ITEM is left alone on purpose: the row starts without a number and the post gives it
        // one. Tests that need a certain number set the field themselves, as concurrentItemNumbers
        // does.
        ds->Append();
        f(ds, "NMB_ITEM").SetAsString(name);
        f(ds, "TYP_DATA").SetAsString(type);
        // Set as a Variant and not as a string, so that a test can store a null, which the checks
        // treat differently from a value.
        f(ds, "VAL_ITEM").SetValue(value);
        // Append has already put "N" here, so passing a null does have an effect: it replaces that
        // default and gives a row with no USE_ENDP at all.
        f(ds, "USE_ENDP").SetValue(useEndp);
        f(ds, "END_CODE").SetValue(endCode);
        f(ds, "SEC_ITCT").SetValue(parent);
        // After a refusal the dataset is still in insert state with the rejected values in it. The
        // caller has to cancel or correct the row before it goes on.
        return postError(ds);
    }

    /// Writes an item's parent with a statement of its own, as rows stored before the posts
    /// checked parents may hold it.
    void storeParent(int endpoint, int item, int parent) {
        // A dataset of its own on the same connection sends the statement, so the module's element
        // dataset does not notice the change. Callers open the elements again before they read
        // them.
        SClientDataSet update;
        update.SetRemoteServer(m_conn.get());
        update.SetProviderName(QStringLiteral("DtsPTemporal"));
        // The arguments fill %1, %2 and %3 in the order parent, endpoint, item, which is not the
        // order of the parameters. storeParent(90, 9, 77) sets SEC_ITCT = 77 on item 9 of endpoint
        // 90.
        update.SetSQL({QStringLiteral("Update GN_DEAPI set SEC_ITCT = %1 Where COD_EMPR = 1 and "
                                      "COD_ENDP = %2 and SEC_ITEM = %3")
                           .arg(parent)
                           .arg(endpoint)
                           .arg(item)});
        try {
            update.Execute();
        } catch (const platform::Exception &e) {
            qFatal("%s", qPrintable(e.message()));
        }
    }

private slots:
    void initTestCase() { QVERIFY(m_dir.isValid()); }
    // A failure of the second delete leaves the structure in place: both run in one transaction.
    // The failure is made by a trigger on the SQLite file that refuses the endpoint's delete.
    void endpointDeletionIsAllOrNothing() {
        // SQLite alone, because the test reaches past the server into the database file and uses
        // SQLite's RAISE in the trigger.
        QVERIFY(open(QStringLiteral("sqlite")));
        addEndpoint(62, QStringLiteral("Protegido"));
        m_dm->OpenInfoDataElementsFromDataBase();
        // One item gives the endpoint a structure to lose. Without it the count at the end would
        // be 0 whether or not the first delete was undone.
        QCOMPARE(addItem(m_dm->SClntGnDeapiElements, QStringLiteral("x"), QStringLiteral("S"),
                         Variant("1"), Variant("N"), Variant::null()),
                 QString());
        const QString file = m_sqliteFile;
        // Runs one statement on a second connection to the file while the server keeps running.
        // The connection has a name so that it does not replace Qt's default one, and the local
        // QSqlDatabase is gone on return, which the later removeDatabase call needs.
        auto direct = [&](const QString &sql) {
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("direct"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY2(q.exec(sql), qPrintable(sql));
            q.finish();
            db.close();
        };
        // RAISE(ABORT) undoes just the statement that fired the trigger; earlier statements of the
        // same transaction stand. The deleted items can therefore come back only if the whole
        // transaction is rolled back, which is the point under test.
        direct(QStringLiteral("CREATE TRIGGER keep62 BEFORE DELETE ON GN_ZELTO WHEN "
                              "OLD.COD_ENDP = 62 BEGIN SELECT RAISE(ABORT, 'kept'); END"));
        // The error raised in the trigger must travel from the database through the server to the
        // caller as an exception.
        QVERIFY_THROWS_EXCEPTION(platform::Exception, m_dm->DeleteEndpointFromDataBase(62));
        QSqlDatabase::removeDatabase(QStringLiteral("direct"));
        int items = -1;
        {
            // The inner block ends the life of the query and the connection object before
            // removeDatabase. Qt warns about a connection that is removed while still in use.
            QSqlDatabase db =
                QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("count"));
            db.setDatabaseName(file);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(QStringLiteral("SELECT COUNT(*) FROM GN_DEAPI WHERE COD_ENDP = 62")));
            QVERIFY(q.next());
            items = q.value(0).toInt();
            // The trigger has to go before the last line of the test, or that delete would be
            // refused as well.
            QVERIFY(q.exec(QStringLiteral("DROP TRIGGER keep62")));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("count"));
        // The one item is still there, so the delete that had already succeeded was taken back
        // together with the refused one.
        QCOMPARE(items, 1);
        // With the trigger gone the same call goes through, and endpoint 62 does not stay behind
        // for the later tests.
        m_dm->DeleteEndpointFromDataBase(62);
    }

    // Torn down from the user to the used: the module points to the connection, and the connection
    // talks to a server process.
    void cleanupTestCase() {
        m_dm.reset();
        m_conn.reset();
        m_servers.clear();
    }

    // One row per engine. The tests that need no further columns call this function from their own
    // _data function, so an engine added here reaches them too; itemChecks and endpointChecks keep
    // engine lists of their own.
    void newRowDefaults_data() {
        QTest::addColumn<QString>("engine");
        QTest::newRow("sqlite") << "sqlite";
        QTest::newRow("postgresql") << "postgresql";
    }
    // Walks through group, group user, endpoint, header and element. Each new row is inspected
    // while still in insert state and then cancelled, so the test stores nothing.
    void newRowDefaults() {
        QFETCH(QString, engine);
        if (!open(engine))
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        // One second of slack, for an ACT_HORA without fractions: at 12:00:00.700 the field may
        // hold 12:00:00.000, which is still later than the 11:59:59.700 kept here.
        const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
        // The columns that every dataset in this test must fill alike on a new row: user, state,
        // company and a time between the start of the test and now.
        const auto audit = [&](SClientDataSet *ds) {
            QCOMPARE(f(ds, "ACT_USUA").AsString(), QStringLiteral("ADMIN"));
            QCOMPARE(f(ds, "ACT_ESTA").AsString(), QStringLiteral("A"));
            QCOMPARE(f(ds, "COD_EMPR").AsInteger(), 1);
            QVERIFY(f(ds, "ACT_HORA").AsDateTime() >= before);
            QVERIFY(f(ds, "ACT_HORA").AsDateTime() <= QDateTime::currentDateTime());
        };

        m_dm->SetInitialDataGroupApis();
        SClientDataSet *groups = m_dm->SClntGnGiapi;
        QCOMPARE(groups->State(), platform::DataSetState::Insert);
        audit(groups);
        QCOMPARE(f(groups, "IND_ACTI").AsString(), QStringLiteral("A"));
        // Leaves insert state without storing the group, so that the lookups below work on saved
        // groups.
        groups->Cancel();

        // Both outcomes in this order: the search for 99 fails and must leave group 10 current,
        // which the next line checks and the user and endpoint rows below depend on.
        QVERIFY(m_dm->GetInfoDataGroupByCode(10));
        QVERIFY(!m_dm->GetInfoDataGroupByCode(99));
        QCOMPARE(f(groups, "COD_GRUP").AsInteger(), 10);
        SClientDataSet *users = m_dm->SClntGnDugia;
        QCOMPARE(users->RecordCount(), 2);
        // The new user row must take its group from the current group row, not just the common
        // audit columns.
        users->Append();
        audit(users);
        QCOMPARE(f(users, "COD_GRUP").AsInteger(), 10);
        users->Cancel();

        m_dm->InitializeEndpointData();
        SClientDataSet *endpoints = m_dm->SClntGnZelto;
        QCOMPARE(endpoints->State(), platform::DataSetState::Insert);
        audit(endpoints);
        QCOMPARE(f(endpoints, "COD_GRUP").AsInteger(), 10);
        QCOMPARE(f(endpoints, "AUT_ENDP").AsString(), QStringLiteral("N"));
        QCOMPARE(f(endpoints, "MET_ENDP").AsString(), QStringLiteral("P"));
        QCOMPARE(f(endpoints, "BDY_FRMT").AsString(), QStringLiteral("J"));
        QCOMPARE(f(endpoints, "AUT_UENP").AsString(), QStringLiteral("N"));
        endpoints->Cancel();

        // Selects the endpoint before the two item queries are opened, since they read the
        // structure of the current endpoint.
        m_dm->LocalizeEndpointApis(2);
        m_dm->OpenInfoDataHeadersFromDataBase();
        m_dm->OpenInfoDataElementsFromDataBase();
        // Both datasets work on items and differ in TYP_ITEM, "H" for headers and "E" for
        // elements, so one loop can check the rest of the defaults.
        for (SClientDataSet *ds : {m_dm->SClntGnDepaiHeader, m_dm->SClntGnDeapiElements}) {
            ds->Append();
            audit(ds);
            QCOMPARE(f(ds, "TYP_ITEM").AsString(),
                     ds == m_dm->SClntGnDepaiHeader ? QStringLiteral("H") : QStringLiteral("E"));
            QCOMPARE(f(ds, "COD_ENDP").AsInteger(), 2);
            QCOMPARE(f(ds, "USE_ENDP").AsString(), QStringLiteral("N"));
            // No number yet: it is drawn at post time. A number taken here would be older by the
            // time of the save and more likely to be used by another client.
            QVERIFY(f(ds, "SEC_ITEM").IsNull());
            ds->Cancel();
        }
        // The demo endpoint's calculated names: the user list and the endpoint directory.
        QVERIFY(users->Locate(QStringLiteral("COD_USUA"), Variant("ANA")));
        // Checked for some text and not for a certain name, as only the lookup itself matters
        // here.
        QVERIFY(!f(users, "DtfNmbUsuario").AsString().isEmpty());
        QVERIFY(m_dm->SClntGnDeapiElements->Locate(QStringLiteral("NMB_ITEM"), Variant("token")));
        // The name is worked out from the element's endpoint code. The next line does the same for
        // the endpoint's own token source: endpoint 2 has AUT_CNDP 1, and endpoint 1 is "Login".
        QCOMPARE(f(m_dm->SClntGnDeapiElements, "NMB_ENDP").AsString(), QStringLiteral("Login"));
        QCOMPARE(f(endpoints, "NMB_EAUT").AsString(), QStringLiteral("Login"));
        // Labels and widths come from the table definitions.
        QCOMPARE(f(m_dm->SClntGnDeapiElements, "SEC_ITEM").DisplayLabel(),
                 QStringLiteral("Secuencial"));
        QCOMPARE(f(m_dm->SClntGnDeapiElements, "NMB_ITEM").Size(), 100);
        QCOMPARE(f(endpoints, "URL_ENDP").DisplayLabel(), QStringLiteral("URL"));
    }

    void itemChecks_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<bool>("header");
        QTest::addColumn<QString>("useEndp"); // "" for null
        QTest::addColumn<bool>("withValue");
        QTest::addColumn<bool>("withEndpoint");
        QTest::addColumn<QString>("message");
        // What the row must hold once it is read back: whether VAL_ITEM and END_CODE are not null.
        // Rows with a message return before these two columns are compared.
        QTest::addColumn<bool>("storedValue");
        QTest::addColumn<bool>("storedEndpoint");
        for (const char *engine : {"sqlite", "postgresql"}) {
            // Starts a row named after engine and case, such as "sqlite-element S no endpoint",
            // and streams the engine as its first column. The caller adds the remaining values, in
            // the order of the addColumn calls above.
            const auto row = [engine](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(
                           QStringLiteral("%1-%2").arg(QLatin1String(engine), QLatin1String(name))))
                       << QString::fromLatin1(engine);
            };
            // Both are entered but one survives: with USE_ENDP "S" the post empties the typed
            // value and keeps the endpoint. The "N" case below is the mirror image.
            row("element S value and endpoint")
                << false << "S" << true << true << QString() << false << true;
            row("element S no endpoint")
                << false << "S" << true << false
                << "KGNZELTO0001:Endpoint para calculo de item no especificado" << false << false;
            row("element N value and endpoint")
                << false << "N" << true << true << QString() << true << false;
            row("element N no value")
                << false << "N" << false << true << "KGNZELTO0002:Valor de item no especificado"
                << false << false;
            // A null USE_ENDP is neither "S" nor "N": the row passes without a value, and the
            // endpoint code it came with stays.
            row("element null use") << false << "" << false << true << QString() << false << true;
            // Both header messages carry KGNZELTO0003, so only the text after the colon tells a
            // missing endpoint from a missing value.
            row("header S no endpoint")
                << true << "S" << true << false
                << "KGNZELTO0003:Endpoint para calculo de header no especificado" << false << false;
            row("header N no value")
                << true << "N" << false << false << "KGNZELTO0003:Valor de item no especificado"
                << false << false;
            row("header S value and endpoint")
                << true << "S" << true << true << QString() << false << true;
        }
    }
    void itemChecks() {
        QFETCH(QString, engine);
        QFETCH(bool, header);
        QFETCH(QString, useEndp);
        QFETCH(bool, withValue);
        QFETCH(bool, withEndpoint);
        QFETCH(QString, message);
        QFETCH(bool, storedValue);
        QFETCH(bool, storedEndpoint);
        if (!open(engine))
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        // Group and endpoint are selected from the top down, and the check on COD_ENDP makes sure
        // that the items below really go to endpoint 3.
        m_dm->LocalizeDataGroupApis(20);
        m_dm->LocalizeEndpointApis(3);
        QCOMPARE(f(m_dm->SClntGnZelto, "COD_ENDP").AsInteger(), 3);
        m_dm->OpenInfoDataHeadersFromDataBase();
        m_dm->OpenInfoDataElementsFromDataBase();
        // The same table of cases drives both datasets. Both are open by now, although only one of
        // them gets the new item.
        SClientDataSet *ds = header ? m_dm->SClntGnDepaiHeader : m_dm->SClntGnDeapiElements;
        // An empty useEndp column becomes a null, since the test table cannot hold a null string
        // as such. The endpoint code, where there is one, is 1.
        const QString error = addItem(ds, QStringLiteral("campo"), QStringLiteral("S"),
                                      withValue ? Variant("valor") : Variant::null(),
                                      useEndp.isEmpty() ? Variant::null() : Variant(useEndp),
                                      withEndpoint ? Variant(std::int16_t(1)) : Variant::null());
        QCOMPARE(error, message);
        // The number is given before the checks and stays with a refused row.
        QVERIFY(!f(ds, "SEC_ITEM").IsNull());
        // Read now, because opening the dataset again below moves the cursor and the number is
        // needed to find the row.
        const int item = f(ds, "SEC_ITEM").AsInteger();
        // A refused post keeps the row open for correction, so the test must cancel it and has
        // nothing stored to compare.
        if (!message.isEmpty()) {
            QCOMPARE(ds->State(), platform::DataSetState::Insert);
            ds->Cancel();
            return;
        }
        // No change is pending, so the post has already been applied on the server and not merely
        // kept in the client.
        QCOMPARE(ds->ChangeCount(), 0);
        // The comparison needs the stored row. Without the new read it would look at the client's
        // copy, which the post itself has just altered.
        header ? m_dm->OpenInfoDataHeadersFromDataBase() : m_dm->OpenInfoDataElementsFromDataBase();
        QVERIFY(ds->Locate(QStringLiteral("SEC_ITEM"), Variant(std::int16_t(item))));
        QCOMPARE(!f(ds, "VAL_ITEM").IsNull(), storedValue);
        QCOMPARE(!f(ds, "END_CODE").IsNull(), storedEndpoint);
        // Clean up so that every row starts from the same endpoint.
        ds->Delete();
    }

    void endpointChecks_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("useEndpoint");
        QTest::addColumn<bool>("withTokenEndpoint");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("stored"); // which of user, pass, token, cndp, item stay
        QTest::addColumn<QString>("storedUenp");
        for (const char *engine : {"sqlite", "postgresql"}) {
            const auto row = [engine](const char *name) -> QTestData & {
                return QTest::newRow(qPrintable(
                           QStringLiteral("%1-%2").arg(QLatin1String(engine), QLatin1String(name))))
                       << QString::fromLatin1(engine);
            };
            // Each case enters all the credentials and names those that survive. With "N" nothing
            // stays, and AUT_UENP goes back from "S" to "N".
            row("N empties all") << "N"
                                 << "S" << true << QString() << QString() << "N";
            row("B keeps user and password") << "B"
                                             << "S" << true << QString() << "user,pass"
                                             << "N";
            // "R" with "S" takes the token from an endpoint, so the source endpoint and item stay
            // beside the token, while user and password go.
            row("R keeps token and source") << "R"
                                            << "S" << true << QString() << "token,cndp,item"
                                            << "S";
            // Refused for want of a source endpoint. The last two columns are not read here,
            // because the test returns after it has checked the message.
            row("R without token endpoint")
                << "R"
                << "S" << false << "KGNZELTO0002:Endpoint para calculo de item no especificado"
                << QString() << "S";
            // With "N" the token is a literal, so a missing source endpoint is no error and the
            // entered item name stays.
            row("R literal token") << "R"
                                   << "N" << false << QString() << "token,item"
                                   << "N";
        }
    }
    void endpointChecks() {
        QFETCH(QString, engine);
        QFETCH(QString, kind);
        QFETCH(QString, useEndpoint);
        QFETCH(bool, withTokenEndpoint);
        QFETCH(QString, message);
        QFETCH(QString, stored);
        QFETCH(QString, storedUenp);
        if (!open(engine))
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        m_dm->LocalizeDataGroupApis(20);
        // Opens the stored endpoint for editing, unlike InitializeEndpointData, which starts a new
        // row.
        m_dm->InitializeEndpointInfo(3);
        SClientDataSet *ds = m_dm->SClntGnZelto;
        QCOMPARE(f(ds, "COD_ENDP").AsInteger(), 3);
        QCOMPARE(ds->State(), platform::DataSetState::Edit);
        // Fills the whole group of AUT_ fields whatever the kind, so that a field found empty
        // later must have been emptied by the post. It also makes the rows independent of each
        // other: the endpoint is not restored, but the next case overwrites these fields.
        f(ds, "AUT_ENDP").SetAsString(kind);
        f(ds, "AUT_USUA").SetAsString(QStringLiteral("u"));
        f(ds, "AUT_PASS").SetAsString(QStringLiteral("p"));
        f(ds, "AUT_TOKN").SetAsString(QStringLiteral("t"));
        f(ds, "AUT_UENP").SetAsString(useEndpoint);
        f(ds, "AUT_CNDP").SetValue(withTokenEndpoint ? Variant(std::int16_t(1)) : Variant::null());
        f(ds, "AUT_ITEM").SetAsString(QStringLiteral("i"));
        QCOMPARE(postError(ds), message);
        if (!message.isEmpty()) {
            // The row stays open for correction, here in edit state because it was a stored row
            // and not a new one.
            QCOMPARE(ds->State(), platform::DataSetState::Edit);
            // The earlier steps' changes stay: R empties user and password.
            QVERIFY(f(ds, "AUT_USUA").IsNull());
            ds->Cancel();
            return;
        }
        m_dm->LocalizeEndpointApis(3);
        // Skipping empty parts matters for the "N" case: splitting an empty string would otherwise
        // give a list with one empty entry.
        const QStringList keep = stored.split(u',', Qt::SkipEmptyParts);
        QCOMPARE(!f(ds, "AUT_USUA").IsNull(), keep.contains(QStringLiteral("user")));
        QCOMPARE(!f(ds, "AUT_PASS").IsNull(), keep.contains(QStringLiteral("pass")));
        QCOMPARE(!f(ds, "AUT_TOKN").IsNull(), keep.contains(QStringLiteral("token")));
        QCOMPARE(!f(ds, "AUT_CNDP").IsNull(), keep.contains(QStringLiteral("cndp")));
        QCOMPARE(!f(ds, "AUT_ITEM").IsNull(), keep.contains(QStringLiteral("item")));
        QCOMPARE(f(ds, "AUT_UENP").AsString(), storedUenp);
        // The calculated name follows the stored code: "Login" while AUT_CNDP still holds 1, and
        // empty once the post has removed it.
        QCOMPARE(f(ds, "NMB_EAUT").AsString(),
                 keep.contains(QStringLiteral("cndp")) ? QStringLiteral("Login") : QString());
    }

    void numberingAndDeletion_data() { newRowDefaults_data(); }
    void numberingAndDeletion() {
        QFETCH(QString, engine);
        if (!open(engine))
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        // 61 comes first so that 60 is the current endpoint afterwards and receives the items. 61
        // has to exist already, because a header of 60 refers to it.
        addEndpoint(61, QStringLiteral("Token temporal"));
        addEndpoint(60, QStringLiteral("Numerado"));
        m_dm->OpenInfoDataHeadersFromDataBase();
        m_dm->OpenInfoDataElementsFromDataBase();
        // An endpoint without items starts at 0, not at 1.
        QCOMPARE(m_dm->CalculateItemSecuencial(), 0);
        // Headers and elements share the numbering: 0, 1, 2.
        QCOMPARE(addItem(m_dm->SClntGnDepaiHeader, QStringLiteral("Authorization"),
                         QStringLiteral("S"), Variant::null(), Variant("S"),
                         Variant(std::int16_t(61))),
                 QString());
        // The post has drawn the number and the dataset shows it at once, without a new read; the
        // same goes for the calculated name on the next line.
        QCOMPARE(f(m_dm->SClntGnDepaiHeader, "SEC_ITEM").AsInteger(), 0);
        QCOMPARE(f(m_dm->SClntGnDepaiHeader, "NMB_ENDP").AsString(),
                 QStringLiteral("Token temporal"));
        QCOMPARE(addItem(m_dm->SClntGnDeapiElements, QStringLiteral("a"), QStringLiteral("S"),
                         Variant("1"), Variant("N"), Variant::null()),
                 QString());
        QCOMPARE(f(m_dm->SClntGnDeapiElements, "SEC_ITEM").AsInteger(), 1);
        QCOMPARE(addItem(m_dm->SClntGnDepaiHeader, QStringLiteral("Accept"), QStringLiteral("S"),
                         Variant("*/*"), Variant("N"), Variant::null()),
                 QString());
        QCOMPARE(f(m_dm->SClntGnDepaiHeader, "SEC_ITEM").AsInteger(), 2);
        // One above the highest number in use, counted over both kinds: headers hold 0 and 2, the
        // element holds 1.
        QCOMPARE(m_dm->CalculateItemSecuencial(), 3);

        // Deleting the token endpoint: its structure and row go; the header's name is empty.
        m_dm->LocalizeEndpointApis(61);
        QCOMPARE(addItem(m_dm->SClntGnDeapiElements, QStringLiteral("x"), QStringLiteral("S"),
                         Variant("1"), Variant("N"), Variant::null()),
                 QString());
        m_dm->DeleteEndpointFromDataBase(61);
        m_dm->OpenInfoAPISFromDataBase();
        m_dm->LocalizeEndpointApis(61);
        // Lookup searches the freshly read list, so a null result shows that the endpoint's row is
        // gone.
        QVERIFY(m_dm->SClntGnZelto
                    ->Lookup(QStringLiteral("COD_ENDP"), Variant(61), QStringLiteral("COD_ENDP"))
                    .isNull());
        m_dm->LocalizeEndpointApis(60);
        m_dm->OpenInfoDataHeadersFromDataBase();
        QVERIFY(
            m_dm->SClntGnDepaiHeader->Locate(QStringLiteral("SEC_ITEM"), Variant(std::int16_t(0))));
        // Deleting an endpoint does not touch the items of others that refer to it. The header of
        // 60 keeps code 61, and only the name worked out from it becomes empty.
        QCOMPARE(f(m_dm->SClntGnDepaiHeader, "END_CODE").AsInteger(), 61);
        QCOMPARE(f(m_dm->SClntGnDepaiHeader, "NMB_ENDP").AsString(), QString());
        // The deleted endpoint's items are gone with it.
        m_dm->SClntTemporal->SetSQL({QStringLiteral("Select COUNT(*) N from GN_DEAPI"),
                                     QStringLiteral(" Where COD_EMPR = :P_COD_EMPR"),
                                     QStringLiteral("   and COD_ENDP = :P_COD_ENDP")});
        // SClntTemporal is a general-purpose dataset of the module, so parameters from an earlier
        // statement are dropped before the two for this one are created.
        m_dm->SClntTemporal->Params().Clear();
        m_dm->SClntTemporal->Params()
            .CreateParam(platform::FieldType::Int32, QStringLiteral("P_COD_EMPR"))
            .SetAsInteger(1);
        m_dm->SClntTemporal->Params()
            .CreateParam(platform::FieldType::Int32, QStringLiteral("P_COD_ENDP"))
            .SetAsInteger(61);
        m_dm->SClntTemporal->Open();
        // A COUNT query gives one row even when nothing matches, so the first field can be read
        // without a check for an empty result.
        QCOMPARE(m_dm->SClntTemporal->Fields().first()->AsInteger(), 0);
        m_dm->SClntTemporal->Close();
    }

    void emptyDataSet_data() { newRowDefaults_data(); }
    void emptyDataSet() {
        QFETCH(QString, engine);
        if (!open(engine))
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        // The result is false for 3, which has a query, and true for 0, which has none. Reading it
        // as a success flag would turn the cases round.
        QCOMPARE(m_dm->SetSQLInfoEmptyDataSet(3), false);
        QCOMPARE(
            m_dm->SClntDtStGnInfoEmpty->SQLLines(),
            QStringList{QStringLiteral("Select  cod_empr, cod_empl from  bi_emple where 1 = 0 ")});
        // The condition 1 = 0 is never true, so opening the query brings the columns without a
        // single row.
        m_dm->SClntDtStGnInfoEmpty->Open();
        QCOMPARE(m_dm->SClntDtStGnInfoEmpty->RecordCount(), 0);
        // The dataset is still open from the query above, so this also shows that asking for 0
        // closes it.
        QCOMPARE(m_dm->SetSQLInfoEmptyDataSet(0), true);
        QVERIFY(!m_dm->SClntDtStGnInfoEmpty->Active());
    }

    // Two clients draw the same item number before either saves: the key refuses the second
    // insert and the conflict is reported to its client, whose change is kept; drawn again, the
    // number is the next one. Two changes of the same item: the second is reported, not
    // written over the first. Nothing is overwritten silently.
    void concurrentItemNumbers_data() { newRowDefaults_data(); }
    void concurrentItemNumbers() {
        QFETCH(QString, engine);
        if (!open(engine))
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        // Static, so that the callback below can write to it without a capture. It therefore keeps
        // its content between the two engine rows and is cleared first.
        static QStringList reported;
        reported.clear();
        const auto previous = SClientDataSet::CurrentUpdateErrorDialog();
        // The handler belongs to the class, so it serves the datasets of both clients. It records
        // the message and answers Abort, which leaves the refused change pending in its dataset.
        SClientDataSet::SetUpdateErrorDialog(
            [](platform::ReconcileError &error, platform::UpdateKind, platform::ReconcileAction) {
                reported << error.Message();
                return platform::ReconcileAction::Abort;
            });
        // A scope guard and not a last line, because a failed QCOMPARE returns from the middle of
        // the test and would leave this handler in place for the others.
        const auto restore = qScopeGuard([&] { SClientDataSet::SetUpdateErrorDialog(previous); });

        const int endpoint = 81;
        addEndpoint(endpoint, QStringLiteral("Numeración"));
        m_dm->OpenInfoDataElementsFromDataBase();
        std::unique_ptr<SDCOMConnection> otherConn;
        std::unique_ptr<TDtmGnZelto> other;
        // The second client: a separate login on the same server. Its module is declared after its
        // connection, so the two are destroyed in the right order.
        connectModule(*server(engine), m_dir.filePath(QStringLiteral("registry.ini")), otherConn,
                      other);
        other->LocalizeDataGroupApis(10);
        other->OpenInfoAPISFromDataBase();
        other->LocalizeEndpointApis(endpoint);
        QCOMPARE(f(other->SClntGnZelto, "COD_ENDP").AsInteger(), endpoint);
        other->OpenInfoDataElementsFromDataBase();

        // Shows what the database holds, as "number name" lines. It opens the first client's
        // elements again, so a row located there before the call is no longer current; the sort
        // makes the result independent of the query's order.
        const auto stored = [&] {
            m_dm->OpenInfoDataElementsFromDataBase();
            QStringList items;
            SClientDataSet *el = m_dm->SClntGnDeapiElements;
            for (el->First(); !el->Eof(); el->Next())
                items << QStringLiteral("%1 %2")
                             .arg(f(el, "SEC_ITEM").AsInteger())
                             .arg(f(el, "NMB_ITEM").AsString());
            items.sort();
            return items;
        };
        // Differs from addItem in that the number is handed in, which lets both clients use the
        // one they drew earlier. USE_ENDP keeps its default "N", so the value set here satisfies
        // the check.
        const auto append = [](SClientDataSet *el, const Variant &number, const QString &name) {
            el->Append();
            f(el, "SEC_ITEM").SetValue(number);
            f(el, "NMB_ITEM").SetAsString(name);
            f(el, "TYP_DATA").SetAsString(QStringLiteral("S"));
            f(el, "VAL_ITEM").SetAsString(QStringLiteral("v"));
            return postError(el);
        };

        // Both numbers are drawn before either client saves. Nothing is reserved by drawing, so
        // both get 0 and the first to save wins.
        const int mine = m_dm->CalculateItemSecuencial();
        const int theirs = other->CalculateItemSecuencial();
        QCOMPARE(mine, 0);
        QCOMPARE(theirs, mine);
        QCOMPARE(append(m_dm->SClntGnDeapiElements, Variant(std::int16_t(mine)),
                        QStringLiteral("primero")),
                 QString());
        SClientDataSet *late = other->SClntGnDeapiElements;
        // The returned text is not used: what matters is the message that reaches the handler,
        // counted on the next line.
        append(late, Variant(std::int16_t(theirs)), QStringLiteral("segundo"));
        QCOMPARE(reported.size(), 1);
        QVERIFY(!reported[0].isEmpty());
        QCOMPARE(late->ChangeCount(), 1); // kept, to be saved again
        QCOMPARE(stored(), QStringList{QStringLiteral("0 primero")});
        // Drawn again when saved without a number: the next one.
        QCOMPARE(late->State(), platform::DataSetState::Edit);
        // An empty number makes the post draw again. Item 0 is stored by now, so the late row gets
        // 1 and is saved beside the first one.
        f(late, "SEC_ITEM").Clear();
        QCOMPARE(postError(late), QString());
        QCOMPARE(late->ChangeCount(), 0);
        QCOMPARE(stored(), QStringList({QStringLiteral("0 primero"), QStringLiteral("1 segundo")}));

        // Both change item 0: the second change was made on what the first replaced.
        reported.clear();
        // Both clients read again so that each holds "primero" as the old name of item 0. The save
        // of the first client makes that old value stale for the second.
        m_dm->OpenInfoDataElementsFromDataBase();
        other->OpenInfoDataElementsFromDataBase();
        for (TDtmGnZelto *dm : {m_dm.get(), other.get()})
            QVERIFY(dm->SClntGnDeapiElements->Locate(QStringLiteral("SEC_ITEM"),
                                                     Variant(std::int16_t(0))));
        m_dm->SClntGnDeapiElements->Edit();
        f(m_dm->SClntGnDeapiElements, "NMB_ITEM").SetAsString(QStringLiteral("cambio uno"));
        QCOMPARE(postError(m_dm->SClntGnDeapiElements), QString());
        late->Edit();
        f(late, "NMB_ITEM").SetAsString(QStringLiteral("cambio dos"));
        // The update is compared with the row as this client read it. It expects "primero" and
        // finds "cambio uno", so the change is reported and stays pending.
        postError(late);
        QCOMPARE(reported, QStringList{QStringLiteral("The record was changed by another user")});
        QCOMPARE(late->ChangeCount(), 1);
        QCOMPARE(stored(),
                 QStringList({QStringLiteral("0 cambio uno"), QStringLiteral("1 segundo")}));
        // Two steps: Cancel leaves a row still being edited, and CancelUpdates then drops the
        // refused change that was kept for another try.
        late->Cancel();
        late->CancelUpdates();
    }

    void workedExample_data() { newRowDefaults_data(); }
    void workedExample() {
        QFETCH(QString, engine);
        if (!open(engine))
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        addEndpoint(70, QStringLiteral("Ejemplo"));
        m_dm->OpenInfoDataElementsFromDataBase();
        SClientDataSet *el = m_dm->SClntGnDeapiElements;
        // Without elements the template is a pair of braces around an empty line, with CR LF line
        // ends.
        QCOMPARE(m_dm->BuildJsonRequest(), QStringLiteral("{\r\n\r\n}"));
        // The posts number the items in turn: nombre 0, token 1, items 2, codigo 3. The parent
        // code 2 given to codigo below relies on that order.
        QCOMPARE(addItem(el, QStringLiteral("nombre"), QStringLiteral("S"), Variant("Ana"),
                         Variant("N"), Variant::null()),
                 QString());
        QCOMPARE(addItem(el, QStringLiteral("token"), QStringLiteral("S"), Variant::null(),
                         Variant("S"), Variant(std::int16_t(1))),
                 QString());
        QCOMPARE(addItem(el, QStringLiteral("items"), QStringLiteral("A"), Variant::null(),
                         Variant::null(), Variant::null()),
                 QString());
        QCOMPARE(addItem(el, QStringLiteral("codigo"), QStringLiteral("I"), Variant("5"),
                         Variant("N"), Variant::null(), Variant(std::int16_t(2))),
                 QString());
        // Read again so that the template is built from the stored rows.
        m_dm->OpenInfoDataElementsFromDataBase();
        const QString perParent = m_dm->BuildJsonRequest();
        QCOMPARE(perParent, workedExampleText());
        // The two fetch modes may differ in how they ask for nested rows but not in the text. Both
        // are compared with the same fixed text, so an error common to both would show as well.
        m_dm->setTemplateFetch(TDtmGnZelto::TemplateFetch::Grouped);
        QCOMPARE(m_dm->BuildJsonRequest(), workedExampleText());
        // Renders the content of one "A" element by its number, here items with codigo inside, and
        // again must not depend on the fetch mode.
        QCOMPARE(m_dm->GetJSonFromExtendedType(2), workedExampleItemsText());
        m_dm->setTemplateFetch(TDtmGnZelto::TemplateFetch::PerParent);
        QCOMPARE(m_dm->GetJSonFromExtendedType(2), workedExampleItemsText());

        // A nested element whose value comes from an endpoint shows the endpoint's name, as at
        // the top level; both ways agree on the demo endpoint too.
        QCOMPARE(addItem(el, QStringLiteral("firma"), QStringLiteral("S"), Variant::null(),
                         Variant("S"), Variant(std::int16_t(1)), Variant(std::int16_t(2))),
                 QString());
        m_dm->OpenInfoDataElementsFromDataBase();
        const QString nested = m_dm->BuildJsonRequest();
        QVERIFY(nested.contains(QStringLiteral("\t\t\t\"firma\":\"Login\"")));
        m_dm->setTemplateFetch(TDtmGnZelto::TemplateFetch::Grouped);
        QCOMPARE(m_dm->BuildJsonRequest(), nested);
        // The module is still in Grouped mode here. The demo endpoint is rendered once this way
        // and once per parent, without a fixed text, since only the agreement matters.
        m_dm->LocalizeEndpointApis(2);
        m_dm->OpenInfoDataElementsFromDataBase();
        const QString demoGrouped = m_dm->BuildJsonRequest();
        m_dm->setTemplateFetch(TDtmGnZelto::TemplateFetch::PerParent);
        QCOMPARE(m_dm->BuildJsonRequest(), demoGrouped);
        // Closed element dataset: no members.
        el->Close();
        QCOMPARE(m_dm->BuildJsonRequest(), QStringLiteral("{\r\n\r\n}"));
    }

    // The module's template, both ways, equals the renderer's over the same rows held in memory,
    // on a structure with the awkward cases: quotes, backslashes and control characters, a null
    // USE_ENDP, an empty array, an "X" parent, nested endpoint placeholders and an unknown
    // endpoint.
    void sameTextAsRenderer_data() { newRowDefaults_data(); }
    void sameTextAsRenderer() {
        QFETCH(QString, engine);
        if (!open(engine))
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        addEndpoint(90, QStringLiteral("Raros"));
        m_dm->OpenInfoDataElementsFromDataBase();
        SClientDataSet *el = m_dm->SClntGnDeapiElements;
        const Variant none = Variant::null();
        const auto i16 = [](int v) { return Variant(std::int16_t(v)); };
        QList<catalog::TemplateItem> rows;
        // The items are numbered by the order of these calls, and the parent codes further down
        // count on it: 3 is lista, 5 is sub and 7 is grupo. Inserting a call in between shifts
        // those numbers.
        const auto add = [&](const QString &name, const QString &type, const Variant &value,
                             const Variant &use, const Variant &endCode, const Variant &parent) {
            QCOMPARE(addItem(el, name, type, value, use, endCode, parent), QString());
        };
        add(QStringLiteral("comillas \"y\" \\barra"), QStringLiteral("S"),
            Variant(QStringLiteral("a\"b\\c\td\r\ne\x01")), Variant("N"), none, none);         // 0
        add(QStringLiteral("sin uso"), QStringLiteral("S"), none, none, none, none);           // 1
        add(QStringLiteral("vacio"), QStringLiteral("A"), none, none, none, none);             // 2
        add(QStringLiteral("lista"), QStringLiteral("A"), none, none, none, none);             // 3
        add(QStringLiteral("token"), QStringLiteral("S"), none, Variant("S"), i16(1), i16(3)); // 4
        add(QStringLiteral("sub"), QStringLiteral("A"), none, none, none, i16(3));             // 5
        // Item 6, two levels down (lista, sub), with an endpoint code that does not exist. Its
        // member must stay in the text with an empty value.
        add(QStringLiteral("perdido"), QStringLiteral("S"), none, Variant("S"), i16(999), i16(5));
        add(QStringLiteral("grupo"), QStringLiteral("X"), none, none, none, none); // 7
        add(QStringLiteral("dentro"), QStringLiteral("D"), Variant("2026-12-22"), Variant("N"),
            none, i16(7));
        add(QStringLiteral("huerfano"), QStringLiteral("S"), Variant("x"), Variant("N"), none,
            none);
        // huerfano is item 9. It is posted without a parent and gets 77 afterwards, because a post
        // with that parent would be refused.
        storeParent(90, 9, 77); // a parent that does not exist, as stored before the checks
        add(QStringLiteral("final"), QStringLiteral("I"), Variant("7"), Variant("N"), none, none);
        m_dm->OpenInfoDataElementsFromDataBase();
        // Copies the rows as they came from the server into the renderer's own type. A null column
        // leaves its member unset, so that the renderer can tell a null from an empty string.
        for (el->First(); !el->Eof(); el->Next()) {
            catalog::TemplateItem t;
            t.SEC_ITEM = qint16(f(el, "SEC_ITEM").AsInteger());
            t.NMB_ITEM = f(el, "NMB_ITEM").AsString();
            t.TYP_DATA = f(el, "TYP_DATA").AsString();
            if (!f(el, "VAL_ITEM").IsNull())
                t.VAL_ITEM = f(el, "VAL_ITEM").AsString();
            if (!f(el, "USE_ENDP").IsNull())
                t.USE_ENDP = f(el, "USE_ENDP").AsString();
            if (!f(el, "SEC_ITCT").IsNull())
                t.SEC_ITCT = qint16(f(el, "SEC_ITCT").AsInteger());
            if (!f(el, "END_CODE").IsNull())
                t.END_CODE = qint16(f(el, "END_CODE").AsInteger());
            rows.append(t);
        }
        // Items 0 to 10. The orphan is among them, so its absence from the text below is the
        // renderer's doing and not a gap in the input.
        QCOMPARE(rows.size(), 11);
        // The reference text needs no database: the rows are in memory and the lambda replaces the
        // endpoint directory, giving "Login" for 1 and an empty name for 999.
        catalog::GroupedTemplateSource memory(rows);
        catalog::JsonRequestBuilder builder(
            memory, [](qint16 code) { return code == 1 ? QStringLiteral("Login") : QString(); });
        const QString expected = builder.buildJsonRequest();
        QVERIFY(expected.contains(QStringLiteral("\"a\\\"b\\\\c\\td\\r\\ne\\u0001\"")));
        QVERIFY(expected.contains(QStringLiteral("\t\"sin uso\":\"\"")));
        QVERIFY(expected.contains(QStringLiteral("\t\t\t\"token\":\"Login\"")));
        QVERIFY(expected.contains(QStringLiteral("\t\t\t\"perdido\":\"\"")));
        // The text is built downwards from the top-level items. No item has number 77, so nothing
        // leads to huerfano and it is left out without an error.
        QVERIFY(!expected.contains(QStringLiteral("huerfano")));
        QCOMPARE(m_dm->BuildJsonRequest(), expected);
        m_dm->setTemplateFetch(TDtmGnZelto::TemplateFetch::Grouped);
        QCOMPARE(m_dm->BuildJsonRequest(), expected);
    }

    void activeInfo_data() { newRowDefaults_data(); }
    void activeInfo() {
        QFETCH(QString, engine);
        if (!open(engine))
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        // Read by property name, so the test also covers the names under which the module offers
        // company and user.
        QCOMPARE(m_dm->property("Empresa").toInt(), 1);
        QCOMPARE(m_dm->property("Usuario").toString(), QStringLiteral("ADMIN"));
        SClientDataSet *ds = m_dm->SClntGnZelto;
        m_dm->LocalizeEndpointApis(1);
        // The endpoint is only located and not being edited, so neither call may change a field or
        // put the dataset into edit state.
        m_dm->ActiveInfoCredentials(false); // browsing: nothing happens
        m_dm->ActiveInfoToken(false);
        QCOMPARE(f(ds, "AUT_USUA").AsString(), QStringLiteral("quillon"));
        m_dm->InitializeEndpointInfo(1);
        // In edit state true keeps the credentials as they are, while false, two lines below,
        // empties user and password.
        m_dm->ActiveInfoCredentials(true);
        QCOMPARE(f(ds, "AUT_USUA").AsString(), QStringLiteral("quillon"));
        m_dm->ActiveInfoCredentials(false);
        QVERIFY(f(ds, "AUT_USUA").IsNull());
        QVERIFY(f(ds, "AUT_PASS").IsNull());
        // Drops the emptied fields, so endpoint 1 keeps its stored credentials.
        ds->Cancel();
        // Endpoint 2 for the token part, because it has a source endpoint that can be seen to
        // disappear.
        m_dm->InitializeEndpointInfo(2);
        m_dm->ActiveInfoToken(true);
        QCOMPARE(f(ds, "AUT_CNDP").AsInteger(), 1);
        m_dm->ActiveInfoToken(false);
        QVERIFY(f(ds, "AUT_CNDP").IsNull());
        QVERIFY(f(ds, "AUT_TOKN").IsNull());
        ds->Cancel();
    }

    void parentLoop_data() { newRowDefaults_data(); }
    void parentLoop() {
        QFETCH(QString, engine);
        if (!open(engine))
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        addEndpoint(80, QStringLiteral("Ciclo"));
        m_dm->OpenInfoDataElementsFromDataBase();
        SClientDataSet *el = m_dm->SClntGnDeapiElements;
        // 0 -> parent 1, 1 -> parent 0, as an earlier version could store it: the posts refuse
        // the loop now, so the second parent is written by a statement of its own.
        QCOMPARE(addItem(el, QStringLiteral("a"), QStringLiteral("A"), Variant::null(),
                         Variant::null(), Variant::null()),
                 QString());
        QCOMPARE(addItem(el, QStringLiteral("b"), QStringLiteral("A"), Variant::null(),
                         Variant::null(), Variant::null(), Variant(std::int16_t(0))),
                 QString());
        // Closes the ring: item 1 already has 0 as its parent, and this makes 1 the parent of 0.
        storeParent(80, 0, 1);
        m_dm->OpenInfoDataElementsFromDataBase();
        for (auto fetch :
             {TDtmGnZelto::TemplateFetch::PerParent, TDtmGnZelto::TemplateFetch::Grouped}) {
            m_dm->setTemplateFetch(fetch);
            // Both items now have a parent, so there is no top-level element to start from and the
            // ring is not reached at all.
            QCOMPARE(m_dm->BuildJsonRequest(), QStringLiteral("{\r\n\r\n}"));
            // Starting inside the ring, 0 leads to its child 1, whose child is 0 again. Rendering
            // stops there and writes a "$ciclo" member with the repeated number, where it would
            // otherwise recurse without end.
            const QString cut = m_dm->GetJSonFromExtendedType(0);
            QVERIFY2(cut.contains(QStringLiteral("\"$ciclo\":\"0\"")), qPrintable(cut));
        }
    }

    // A post refuses a parent that would make the element its own ancestor, or that is not an
    // "A" or "X" element of the same endpoint, and leaves the row in edit mode.
    void parentChecks_data() { newRowDefaults_data(); }
    void parentChecks() {
        QFETCH(QString, engine);
        if (!open(engine))
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        const QString notParent = QStringLiteral(
            "KGNZELTO0004:Item raiz no es un elemento Array o Extendido del endpoint");
        const QString cycle = QStringLiteral(
            "KGNZELTO0005:Item raiz genera un ciclo, el elemento seria su propio ancestro");
        addEndpoint(82, QStringLiteral("Padres"));
        m_dm->OpenInfoDataHeadersFromDataBase();
        SClientDataSet *hd = m_dm->SClntGnDepaiHeader;
        QCOMPARE(addItem(hd, QStringLiteral("X-H"), QStringLiteral("S"), Variant("v"), Variant("N"),
                         Variant::null()),
                 QString());
        // Headers and elements share one numbering, so this number exists in the endpoint but
        // belongs to no element. That makes it a useful wrong parent below.
        const int header = f(hd, "SEC_ITEM").AsInteger();
        m_dm->OpenInfoDataElementsFromDataBase();
        SClientDataSet *el = m_dm->SClntGnDeapiElements;
        // Holds the number of the last accepted element. A refused one leaves it unchanged, so it
        // is copied into x, a and scalar right after each success.
        int posted = -1;
        const auto add = [&](const char *name, const char *type, std::optional<int> parent) {
            const QString error =
                addItem(el, QString::fromLatin1(name), QString::fromLatin1(type), Variant("v"),
                        Variant("N"), Variant::null(),
                        parent ? Variant(std::int16_t(*parent)) : Variant::null());
            // A refused row would still be open in insert state, so it is cancelled here and the
            // next call can append again.
            if (!error.isEmpty())
                el->Cancel();
            else
                posted = f(el, "SEC_ITEM").AsInteger();
            return error;
        };
        // The chain used below: the header took 0, so x gets 1, a gets 2 with parent 1, and s gets
        // 3 with parent 2.
        QCOMPARE(add("x", "X", std::nullopt), QString());
        const int x = posted;
        QCOMPARE(add("a", "A", x), QString());
        const int a = posted;
        QCOMPARE(add("s", "S", a), QString());
        const int scalar = posted;
        QCOMPARE(add("bajo escalar", "S", scalar), notParent);
        QCOMPARE(add("bajo header", "S", header), notParent);
        QCOMPARE(add("sin padre", "S", 999), notParent);
        // Item 5 of the demo endpoint 2 is an "A", but of another endpoint.
        QCOMPARE(add("de otro endpoint", "S", 5), notParent);

        // Moving x under a, its own child, or under itself.
        m_dm->OpenInfoDataElementsFromDataBase();
        QVERIFY(el->Locate(QStringLiteral("SEC_ITEM"), Variant(x)));
        el->Edit();
        f(el, "SEC_ITCT").SetAsInteger(a);
        // From the proposed parent a the way up leads to x, the row being posted, so the post is
        // refused.
        QCOMPARE(postError(el), cycle);
        QVERIFY(el->State() == platform::DataSetState::Edit);
        // The refused row is still being edited, so the next parent can be tried without calling
        // Edit again. Here the loop has a single step.
        f(el, "SEC_ITCT").SetAsInteger(x);
        QCOMPARE(postError(el), cycle);
        // An element without a parent cannot be in a loop, so this post goes through and x is back
        // at the top level.
        f(el, "SEC_ITCT").Clear();
        QCOMPARE(postError(el), QString());
        // A new "X" under a; x under it would loop through two levels.
        QCOMPARE(add("y", "X", a), QString());
        const int y = posted;
        m_dm->OpenInfoDataElementsFromDataBase();
        QVERIFY(el->Locate(QStringLiteral("SEC_ITEM"), Variant(x)));
        el->Edit();
        f(el, "SEC_ITCT").SetAsInteger(y);
        // The way up from y is y, a, x. A check that looked only at the direct parent, or one step
        // above it, would miss this loop.
        QCOMPARE(postError(el), cycle);
        el->Cancel();

        // Without AutoApply a parent posted but not yet applied counts: the dataset's own rows
        // are read first.
        el->SetAutoApply(false);
        // Gives the numbers by hand, well above those in use, so that later rows can name a parent
        // that has not been applied.
        const auto queue = [&](int sec, const char *type, const Variant &parent) {
            el->Append();
            f(el, "SEC_ITEM").SetAsInteger(sec);
            f(el, "NMB_ITEM").SetAsString(QStringLiteral("lote%1").arg(sec));
            f(el, "TYP_DATA").SetAsString(QString::fromLatin1(type));
            f(el, "VAL_ITEM").SetAsString(QStringLiteral("v"));
            f(el, "USE_ENDP").SetAsString(QStringLiteral("N"));
            f(el, "SEC_ITCT").SetValue(parent);
            return postError(el);
        };
        QCOMPARE(queue(500, "X", Variant::null()), QString());
        QCOMPARE(queue(501, "A", Variant(std::int16_t(500))), QString());
        QCOMPARE(queue(502, "S", Variant(std::int16_t(501))), QString());
        // 502 is found among the pending rows but is an "S", so the type of the parent is checked
        // there too and not just its presence.
        QCOMPARE(queue(503, "S", Variant(std::int16_t(502))), notParent);
        // Discards the refused 503 before the pending rows 500, 501 and 502 are sent together.
        el->Cancel();
        QCOMPARE(el->ApplyUpdates(0), 0);
        el->SetAutoApply(true);
    }
};

// Supplies a main with a QCoreApplication, so the tests run without a display. The moc output is
// included because the class with Q_OBJECT is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TstDtmGnZelto)
#include "tst_dtmgnzelto.moc"
