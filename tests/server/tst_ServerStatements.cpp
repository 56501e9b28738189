// Statements kept prepared per connection: each session's companies whatever statement it
// reuses, kept statements that outlive a schema change or their connection, and the packet's
// field list of a kept statement following the columns it returns.
#include "tests/support/PostgresRequired.h"
#include "tests/support/ServerHarness.h"

#include "server/core/Database.h"

#include <QSqlDatabase>
#include <QTest>

using nlohmann::json;
using testsupport::param;
using testsupport::PostgresCluster;
using testsupport::ServerHarness;

namespace {

json execute(ServerHarness &h, const QString &object, const QString &text, const json &params) {
    return h.call("provider.execute", {{"object", object.toStdString()},
                                       {"provider", "DtsPTemporal"},
                                       {"commandText", text.toStdString()},
                                       {"params", params}});
}

QString databaseOf(const QString &address) {
    return address.section(QLatin1Char('/'), -1);
}

/// The lookups whose statements the server keeps: a fixed provider, and client text.
void checkLookups(ServerHarness &h, const QString &object) {
    const json fixed =
        h.getRecords(object, "SPrvdrGnGiapi", json::array({param("P_COD_EMPR", "int16", 1)}));
    QVERIFY2(!fixed.contains("error"), fixed.dump().c_str());
    QCOMPARE(fixed["result"]["rows"].size(), std::size_t(3));
    const json text = h.getRecords(
        object, "DtsPTemporal", json::array({param("G", "int32", 10)}),
        QStringLiteral(
            "SELECT COD_GRUP, NMB_GRUP FROM GN_GIAPI WHERE COD_EMPR = 1 AND COD_GRUP = :G"));
    QVERIFY2(!text.contains("error"), text.dump().c_str());
    QCOMPARE(text["result"]["rows"].size(), std::size_t(1));
    QCOMPARE(text["result"]["rows"][0][0], json(10));
}

} // namespace

class TestServerStatements : public QObject {
    Q_OBJECT

private slots:
    void sameTextKeepsEachSessionsCompanies_data();
    void sameTextKeepsEachSessionsCompanies();
    void keptStatementsOutliveTheirPlanAndConnection_data();
    void keptStatementsOutliveTheirPlanAndConnection();
    void fieldsFollowTheColumns_data();
    void fieldsFollowTheColumns();
};

void TestServerStatements::sameTextKeepsEachSessionsCompanies_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("query");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("forAna");   // rows, or rows affected
    QTest::addColumn<QString>("forAdmin"); // the same for a user of companies 1 and 2
    for (const QString &engine : ServerHarness::engines()) {
        const QByteArray e = engine.toLatin1();
        QTest::newRow(e + ": count by company")
            << engine << true
            << QStringLiteral("SELECT COD_EMPR, COUNT(*) AS N FROM GN_GIAPI GROUP BY COD_EMPR "
                              "ORDER BY 1")
            << QStringLiteral("[[1,3]]") << QStringLiteral("[[1,3],[2,1]]");
        QTest::newRow(e + ": rows of company 2")
            << engine << true << QStringLiteral("SELECT COD_EMPR FROM GN_GIAPI WHERE COD_EMPR = 2")
            << QStringLiteral("[]") << QStringLiteral("[[2]]");
        QTest::newRow(e + ": update of company 2")
            << engine << false
            << QStringLiteral("UPDATE GN_GIAPI SET NMB_GRUP = NMB_GRUP WHERE COD_EMPR = 2")
            << QStringLiteral("0") << QStringLiteral("1");
    }
}

void TestServerStatements::sameTextKeepsEachSessionsCompanies() {
    // The sessions take turns with the same text on this thread's connection for client text,
    // which keeps the statement compiled the first time.
    QFETCH(QString, engine);
    QFETCH(bool, query);
    QFETCH(QString, text);
    QFETCH(QString, forAna);
    QFETCH(QString, forAdmin);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString ana = h.login(QStringLiteral("ANA"));
    const QString admin = h.login(QStringLiteral("ADMIN"));
    QVERIFY(!ana.isEmpty() && !admin.isEmpty());
    for (const QString &object : {ana, admin, admin, ana, admin}) {
        const json want = json::parse((object == ana ? forAna : forAdmin).toStdString());
        const json r = query ? h.getRecords(object, "DtsPTemporal", json::array(), text)
                             : execute(h, object, text, json::array());
        QVERIFY2(!r.contains("error"), r.dump().c_str());
        QCOMPARE(query ? r["result"]["rows"] : r["result"]["rowsAffected"], want);
    }
}

void TestServerStatements::keptStatementsOutliveTheirPlanAndConnection_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("change");
    for (const QString &engine : ServerHarness::engines()) {
        const QByteArray e = engine.toLatin1();
        // A migration that changes what the kept statements read (on PostgreSQL the type of a
        // column they return, which a kept plan refuses to run with).
        QTest::newRow(e + ": schema changed") << engine << QStringLiteral("schema");
        QTest::newRow(e + ": connection closed") << engine << QStringLiteral("close");
    }
    QTest::newRow("postgresql: backends ended by the database server")
        << QStringLiteral("postgresql") << QStringLiteral("terminate");
}

void TestServerStatements::keptStatementsOutliveTheirPlanAndConnection() {
    QFETCH(QString, engine);
    QFETCH(QString, change);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.login(QStringLiteral("ADMIN"));
    QVERIFY(!object.isEmpty());
    checkLookups(h, object);
    checkLookups(h, object); // now from kept statements
    const bool pg = engine == QLatin1String("postgresql");
    if (change == QLatin1String("schema")) {
        h.db().exec(pg ? QStringLiteral("ALTER TABLE GN_GIAPI ALTER COLUMN NMB_GRUP TYPE TEXT")
                       : QStringLiteral("ALTER TABLE GN_GIAPI ADD COLUMN ZZ_NOTA INTEGER"));
        h.db().exec(QStringLiteral("CREATE INDEX gn_giapi_nombre ON GN_GIAPI (NMB_GRUP)"));
    } else if (change == QLatin1String("close")) {
        h.db().connection().close();
    } else {
        PostgresCluster &cluster = PostgresCluster::shared();
        const QString database = databaseOf(h.address());
        QVERIFY2(cluster.adminExec(database, QStringLiteral("SELECT pg_terminate_backend(pid) FROM "
                                                            "pg_stat_activity WHERE datname = "
                                                            "current_database() AND pid <> "
                                                            "pg_backend_pid()")),
                 qPrintable(cluster.errorString()));
        // Ended once no other backend of the database is left.
        QTRY_VERIFY_WITH_TIMEOUT(
            cluster.adminExec(database,
                              QStringLiteral("DO $$ BEGIN IF EXISTS (SELECT 1 FROM "
                                             "pg_stat_activity WHERE datname = current_database() "
                                             "AND pid <> pg_backend_pid()) THEN RAISE EXCEPTION "
                                             "'still running'; END IF; END $$")),
            20000);
    }
    checkLookups(h, object);
    checkLookups(h, object);
}

void TestServerStatements::fieldsFollowTheColumns_data() {
    QTest::addColumn<QString>("engine");
    for (const QString &engine : ServerHarness::engines())
        QTest::newRow(engine.toLatin1()) << engine;
}

void TestServerStatements::fieldsFollowTheColumns() {
    // A kept statement's fields are reused only while its columns are what they were: a column
    // of no declared type (an expression) takes its type from each run's value, so the same
    // text gives an integer one time and a fraction the next, which an integer field would round.
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.login(QStringLiteral("ADMIN"));
    QVERIFY(!object.isEmpty());
    const QString text = QStringLiteral(
        "SELECT NMB_GRUP, CASE WHEN COD_GRUP = :G THEN 5.5 ELSE 5 END AS N FROM GN_GIAPI WHERE "
        "COD_EMPR = 1 AND COD_GRUP = 10");
    for (int g : {11, 11, 10, 10, 11, 10}) {
        const json r =
            h.getRecords(object, "DtsPTemporal", json::array({param("G", "int32", g)}), text);
        QVERIFY2(!r.contains("error"), r.dump().c_str());
        const json &rows = r["result"]["rows"];
        QCOMPARE(rows.size(), std::size_t(1));
        QCOMPARE(r["result"]["fields"].size(), std::size_t(2));
        QCOMPARE(r["result"]["fields"][1]["name"], json("N"));
        QCOMPARE(rows[0][1].get<double>(), g == 10 ? 5.5 : 5.0);
    }
}

QTEST_GUILESS_MAIN(TestServerStatements)
#include "tst_ServerStatements.moc"
