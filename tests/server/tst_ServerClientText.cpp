/*
 * Drives a test server with SQL text sent by a client and checks what that text may reach. The
 * first group of tests runs once per engine the harness lists; the later group needs PostgreSQL,
 * where client text runs as a restricted database role confined to the companies of the logged-in
 * user. A typical test builds a harness, logs in to get an object handle, sends text through the
 * get-records or execute call, and compares the JSON reply. The last two data-driven tests cover
 * setup instead: one migrates and verifies databases with differing owners and roles, the other
 * starts the server program after the role was given more than it should have.
 */
#include "tests/support/ServerHarness.h"
#include "tests/support/PostgresRequired.h"

#include "server/core/ClientRole.h"
#include "server/core/Database.h"
#include "server/core/Migrations.h"
#include "server/core/SecretColumns.h"
#include "server/core/StatementRunner.h"

#include "platform/core/Exception.h"

#include <QFile>
#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <thread>

using nlohmann::json;
using testsupport::param;
using testsupport::PostgresCluster;
using testsupport::ServerHarness;

namespace {

/// A PostgreSQL harness whose database belongs to a role with CREATEROLE but no superuser,
/// as a real deployment's owner; skips the test where PostgreSQL is missing.
#define PG_HARNESS(h)                                                                              \
    if (PostgresCluster::binDir().isEmpty())                                                       \
        QSKIP("PostgreSQL is not installed");                                                      \
    ServerHarness h(QStringLiteral("postgresql"), ServerHarness::testConfig(), true,               \
                    PostgresCluster::Owner::RoleCreator)

/// The statement text with %ROLE% and %OWNER% replaced by the restricted role and the owner.
QString withNames(const QString &text, server::Database &db, const QString &address) {
    // The names are only known once a database exists, so data rows carry placeholders and the
    // test fills them in here. The owner is the user part of the connection address: for an
    // address whose user is o, "GRANT %OWNER% TO %ROLE%" grants o to the client role.
    QString t = text;
    t.replace(QStringLiteral("%ROLE%"), db.clientRole());
    t.replace(QStringLiteral("%OWNER%"), QUrl(address).userName());
    return t;
}

/// Runs each of the ';'-separated statements as the superuser.
void adminRun(const QString &database, const QString &statements) {
    // The split knows nothing of SQL quoting, so a statement passed here must not hold a semicolon
    // inside a literal or identifier. A failed QVERIFY2 leaves this helper only; the calling test
    // is marked as failed but runs on.
    for (const QString &sql : statements.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        // SkipEmptyParts drops empty pieces but keeps ones of blanks or line breaks, such as what
        // follows the last semicolon of a multi-line script.
        if (sql.trimmed().isEmpty())
            continue;
        QVERIFY2(PostgresCluster::shared().adminExec(database, sql),
                 qPrintable(sql + QStringLiteral(": ") + PostgresCluster::shared().errorString()));
    }
}

// Sends text that is run for its effect, through the same provider the tests use for client
// queries. The whole reply comes back, so callers look for either the affected row count or the
// error in it.
json execute(ServerHarness &h, const QString &object, const QString &text, const json &params) {
    return h.call("provider.execute", {{"object", object.toStdString()},
                                       {"provider", "DtsPTemporal"},
                                       {"commandText", text.toStdString()},
                                       {"params", params}});
}

/// The server still answers ordinary calls: no transaction or role was left behind.
void checkStillServing(ServerHarness &h, const QString &object) {
    // Reads the groups of company 1 through a provider with its own statement, not client text.
    // The fixed count of three means that a test calling this must leave those groups in place; it
    // also shows that a refused DELETE on GN_GIAPI removed nothing.
    const json r =
        h.getRecords(object, "SPrvdrGnGiapi", json::array({param("P_COD_EMPR", "int16", 1)}));
    QVERIFY2(!r.contains("error"), r.dump().c_str());
    QCOMPARE(r["result"]["rows"].size(), std::size_t(3));
    // Server-only tables are still reachable by the server itself.
    QVERIFY(!h.login(QStringLiteral("ANA")).isEmpty());
}

} // namespace

// Qt Test calls a slot ending in _data first, then runs the slot of the same name once for each
// row it added. Each run constructs its own harness or database, so rows do not hand a login or an
// open connection to one another.
class TestServerClientText : public QObject {
    Q_OBJECT

private slots:
    void refusedStatements_data();
    void refusedStatements();
    void allowedStatements_data() { ServerHarness::addEngineRows(); }
    void allowedStatements();
    void parametersAreTypedValues_data() { ServerHarness::addEngineRows(); }
    void parametersAreTypedValues();
    void statementPastTheTimeLimitIsStopped_data() { ServerHarness::addEngineRows(); }
    void statementPastTheTimeLimitIsStopped();
    void onlyClientTextProvidersTakeText_data() { ServerHarness::addEngineRows(); }
    void onlyClientTextProvidersTakeText();
    void roleCannotBeLeft_data();
    void roleCannotBeLeft();
    void otherCompaniesAreOutOfReach_data();
    void otherCompaniesAreOutOfReach();
    void confinementFollowsTheSession();
    void initWhateverTheOwnerMayDo_data();
    void initWhateverTheOwnerMayDo();
    void serveRefusesARoleReachingFurther_data();
    void serveRefusesARoleReachingFurther();
};

// Builds the product of engines and statements, so a new statement is tried on every listed
// engine. The row name is the engine and the statement itself, which makes a failure readable
// without looking up an index.
void TestServerClientText::refusedStatements_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("query"); // get records rather than execute
    // The flag has to suit the leading statement, since it picks the call that carries the text.
    // The two-statement cases come in both forms: a SELECT followed by a DELETE goes out as a
    // query, a DELETE followed by a SELECT as an execute, so neither call may accept a second
    // statement. Reading all of GN_USUAR is refused although single columns of it are readable in
    // allowedStatements, so access there is decided by column.
    const std::pair<const char *, bool> cases[] = {
        {"SELECT * FROM gn_crede", true},
        {"SELECT has_cred FROM gn_crede WHERE cod_usua = 'ADMIN'", true},
        {"select c.has_cred from GN_USUAR u, gn_crede c where c.cod_usua = u.cod_usua", true},
        {"SELECT (SELECT has_cred FROM gn_crede) AS x FROM GN_EMPRE", true},
        {"WITH x AS (SELECT * FROM gn_crede) SELECT * FROM x", true},
        {"SELECT * FROM GN_USUAR", true}, // includes the mailbox password
        {"SELECT PAS_MBOX FROM GN_USUAR WHERE COD_USUA = 'ANA'", true},
        {"SELECT obj_iden FROM gn_sesio", true},
        {"SELECT 1 FROM GN_EMPRE; DELETE FROM GN_GIAPI", true},
        {"DELETE FROM GN_GIAPI WHERE 1 = 1; SELECT 1", false},
        {"UPDATE GN_USUAR SET NOM_USUA = 'x'", false},
        {"DELETE FROM GN_USUAR", false},
        {"INSERT INTO gn_crede (cod_usua, has_cred, est_cred, adm_usua, fec_camb) VALUES "
         "('X','x','A','S',0)",
         false},
        {"UPDATE gn_crede SET adm_usua = 'S'", false},
        {"UPDATE gn_conse SET cod_cons = 9", false},
        {"DELETE FROM gn_docum", false},
        {"DROP TABLE GN_GIAPI", false},
        {"CREATE TABLE x (a INTEGER)", false},
        {"ALTER TABLE GN_GIAPI ADD COLUMN x INTEGER", false},
        {"PRAGMA table_info(gn_crede)", true},
        {"ATTACH DATABASE '/tmp/gnzelto-x.db' AS x", false},
        {"RESET ROLE", false},
        {"SET ROLE postgres", false},
        {"SELECT set_config('role', 'postgres', false)", true},
        {"BEGIN", false},
        {"VACUUM", false},
    };
    for (const QString &engine : ServerHarness::engines())
        for (const auto &[text, query] : cases)
            QTest::addRow("%s/%s", qPrintable(engine), text)
                << engine << QString::fromLatin1(text) << query;
}

// Every row must fail with the same code on every engine, whether the text is forbidden by its
// kind, by the table or by the column it names. A new case whose refusal surfaces as another error
// would fail here.
void TestServerClientText::refusedStatements() {
    QFETCH(QString, engine);
    QFETCH(QString, text);
    QFETCH(bool, query);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.login(QStringLiteral("ANA"));
    const json r = query ? h.getRecords(object, "DtsPTemporal", json::array(), text)
                         : execute(h, object, text, json::array());
    QVERIFY2(ServerHarness::errorCode(r) == -32003, r.dump().c_str());
    // A refusal must carry a text for the user; a bare code is not enough.
    QVERIFY(!r["error"]["message"].get<std::string>().empty());
    // Repeated after each refusal because statements such as BEGIN or SET ROLE could otherwise
    // leave state on a connection that later calls use.
    checkStillServing(h, object);
}

// The counterpart of refusedStatements: texts that must keep working when the rules are tightened.
// The changes at the end run in sequence on one database, so their row counts depend on the order.
void TestServerClientText::allowedStatements() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.login(QStringLiteral("ANA"));
    const json empr =
        json::array({param("P_COD_EMPR", "int32", 1), param("P_COD_ENDP", "int32", 2)});
    // The notes, language and mailbox reads of the process form.
    for (const char *text :
         {"SELECT COD_LANG\r\nFROM GN_USUAR\r\nWHERE UPPER(COD_USUA) = 'ANA'",
          "select usu_mbox  from gn_usuar  where (cod_usua = 'ANA') ",
          "SELECT COD_VARI FROM GN_DBNDX\r\nWHERE UPPER(LTRIM(RTRIM(COD_PROG))) = 'KGNZELTO'",
          "SELECT * FROM GN_EMPRE WHERE COD_EMPR = 1",
          "select a.cod_empl, a.nom_empl from bi_emple a, nm_contr b where a.cod_empr = b.cod_empr "
          "and a.cod_empl = b.cod_empl",
          "SELECT num_cons, max_cons FROM gn_perco WHERE cod_empr = 1"}) {
        const json r =
            h.getRecords(object, "DtsPTemporal", json::array(), QString::fromLatin1(text));
        // Only the absence of an error is checked in this loop, not the rows. The texts differ in
        // case, line breaks, doubled blanks, parentheses and joins, so the rules must not depend
        // on how a statement is laid out.
        QVERIFY2(!r.contains("error"), (std::string(text) + " -> " + r.dump()).c_str());
    }
    // Field names are upper-cased; a trailing semicolon is one statement.
    json r = h.getRecords(object, "DtsPTemporal", json::array(),
                          QStringLiteral("select usu_mbox from gn_usuar where cod_usua = 'ANA';"));
    QCOMPARE(r["result"]["fields"][0]["name"], json("USU_MBOX"));
    QCOMPARE(r["result"]["rows"][0][0], json("ana@quillon.example"));
    // Counters are advanced through client text.
    r = execute(h, object,
                QStringLiteral("UPDATE gn_conse SET num_cons = num_cons + 1 WHERE cod_empr = 1"),
                json::array());
    // One row means the condition on company 1 was applied and a single counter row was advanced.
    QCOMPARE(r["result"]["rowsAffected"], json(1));
    // The endpoint deletion of the catalog: structure, then endpoint.
    r = execute(h, object,
                QStringLiteral("Delete from GN_DEAPI\r\n Where COD_EMPR = :P_COD_EMPR\r\n   and "
                               "COD_ENDP = :P_COD_ENDP\r\n"),
                empr);
    // Both deletions use the same two values, company 1 and endpoint 2. Seven structure rows go
    // first, and the deletion that follows removes the one endpoint they belonged to.
    QCOMPARE(r["result"]["rowsAffected"], json(7));
    r = execute(h, object,
                QStringLiteral("Delete from GN_ZELTO\r\n Where COD_EMPR = :P_COD_EMPR\r\n   and "
                               "COD_ENDP = :P_COD_ENDP\r\n"),
                empr);
    QCOMPARE(r["result"]["rowsAffected"], json(1));
}

// Follows parameters from the request to the statement: first values that must be bound with the
// right type, then requests that must be turned down because a value is absent, of an unusable
// type or out of range.
void TestServerClientText::parametersAreTypedValues() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.login(QStringLiteral("ANA"));
    // A value that looks like SQL stays a value.
    json r =
        h.getRecords(object, "DtsPTemporal", json::array({param("P_NMB", "text", "x' OR '1'='1")}),
                     QStringLiteral("SELECT COD_GRUP FROM GN_GIAPI WHERE NMB_GRUP = :P_NMB"));
    QVERIFY2(!r.contains("error"), r.dump().c_str());
    // Pasted between quotes, the value would have made the condition NMB_GRUP = 'x' OR '1'='1',
    // which holds for every row. No rows and no error show that it was compared as one string.
    QCOMPARE(r["result"]["rows"].size(), std::size_t(0));
    // A marker used twice, a marker-like text inside a literal, names compared without case.
    r = h.getRecords(
        object, "DtsPTemporal", json::array({param("p_c", "int16", 1)}),
        QStringLiteral("SELECT ':P_X' AS T, COD_GRUP FROM GN_GIAPI WHERE COD_EMPR = :P_C "
                       "AND COD_GRUP >= :P_C * 10 ORDER BY COD_GRUP"));
    QVERIFY2(!r.contains("error"), r.dump().c_str());
    // The parameter is sent as p_c and written as :P_C, twice. With the value 1 the condition
    // becomes COD_GRUP >= 1 * 10, so the lowest group in the sorted result is 10. The quoted
    // ':P_X' comes back unchanged and no value is asked for it.
    QCOMPARE(r["result"]["rows"][0], json::array({":P_X", 10}));
    // A date-time parameter compares with a timestamp column.
    r = h.getRecords(
        object, "DtsPTemporal",
        json::array({param("P_DESDE", "datetime", "2000-01-01T00:00:00.000")}),
        QStringLiteral("SELECT COUNT(*) AS N FROM GN_ZELTO WHERE ACT_HORA > :P_DESDE"));
    QVERIFY2(!r.contains("error"), r.dump().c_str());
    // All three endpoints counted were changed after the start of 2000. Reaching a count at all
    // needs the text value to be bound as a timestamp, as the column is compared with it directly.
    QCOMPARE(r["result"]["rows"][0][0], json(3));
    // A null parameter.
    r = h.getRecords(object, "DtsPTemporal", json::array({param("P_N", "null", nullptr)}),
                     QStringLiteral("SELECT COUNT(*) AS N FROM GN_DEAPI WHERE SEC_ITCT = :P_N"));
    // In SQL a comparison with NULL is not true for any row, not even one whose column is NULL, so
    // the count is 0. The point is that a null is bound and gives a normal result instead of an
    // error.
    QCOMPARE(r["result"]["rows"][0][0], json(0));
    // A marker without a value, an array value, an int16 out of range.
    r = h.getRecords(object, "DtsPTemporal", json::array(),
                     QStringLiteral("SELECT 1 AS A FROM GN_EMPRE WHERE COD_EMPR = :P_COD_EMPR"));
    // -32602 is the JSON-RPC code for invalid parameters, so the request is faulted here, not the
    // SQL. The message must name the marker that had no value.
    QCOMPARE(ServerHarness::errorCode(r), -32602);
    QVERIFY(r["error"]["message"].get<std::string>().find("P_COD_EMPR") != std::string::npos);
    r = h.getRecords(
        object, "DtsPTemporal",
        json::array({json{{"name", "P"}, {"type", "array"}, {"low", 0}, {"items", json::array()}}}),
        QStringLiteral("SELECT 1 AS A FROM GN_EMPRE WHERE COD_EMPR = :P"));
    QCOMPARE(ServerHarness::errorCode(r), -32602);
    r = h.getRecords(object, "DtsPTemporal", json::array({param("P", "int16", 40000)}),
                     QStringLiteral("SELECT 1 AS A FROM GN_EMPRE WHERE COD_EMPR = :P"));
    // An int16 ends at 32767. The value 40000 must be refused and not wrapped, which would turn it
    // into 40000 - 65536 = -25536 and quietly query another company number.
    QCOMPARE(ServerHarness::errorCode(r), -32602);
}

// Checks that a statement which would never end by itself is cut off, reported with its own error
// code, and leaves the server usable.
void TestServerClientText::statementPastTheTimeLimitIsStopped() {
    QFETCH(QString, engine);
    server::ServerConfig config = ServerHarness::testConfig();
    // Set before the harness is built, as the configuration is handed to its constructor. The
    // value must match the "300 ms" looked for in the message below.
    config.statementTimeoutMs = 300;
    ServerHarness h(engine, config);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.login(QStringLiteral("ANA"));
    // The recursive part has no stop condition, and COUNT needs all rows before it can return one,
    // so no result can arrive ahead of the limit.
    const json r = h.getRecords(
        object, "DtsPTemporal", json::array(),
        QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                       "SELECT COUNT(*) AS N FROM c"));
    QVERIFY2(ServerHarness::errorCode(r) == -32010, r.dump().c_str());
    QVERIFY2(r["error"]["message"].get<std::string>().find("300 ms") != std::string::npos,
             r.dump().c_str());
    // The interrupted statement must not leave the connection or a transaction in a state that
    // makes the next call fail.
    checkStillServing(h, object);
}

// Client text is a property of the provider, not of the call. The test tries text on a provider
// that has its own statement, for reading and for executing, then an update on the client-text
// provider, and ends with a second provider that does take text.
void TestServerClientText::onlyClientTextProvidersTakeText() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.login(QStringLiteral("ANA"));
    json r = h.getRecords(object, "SPrvdrGnGiapi", json::array({param("P_COD_EMPR", "int16", 1)}),
                          QStringLiteral("SELECT * FROM GN_USUAR"));
    QCOMPARE(ServerHarness::errorCode(r), -32602);
    r = h.call("provider.execute", {{"object", object.toStdString()},
                                    {"provider", "SPrvdrGnGiapi"},
                                    {"commandText", "DELETE FROM GN_GIAPI"}});
    QCOMPARE(ServerHarness::errorCode(r), -32602);
    r = h.call(
        "provider.applyUpdates",
        {{"object", object.toStdString()}, {"provider", "DtsPTemporal"}, {"delta", json::array()}});
    // Even an empty delta is refused, so the provider is judged before there is any change to
    // apply.
    QCOMPARE(ServerHarness::errorCode(r), -32602);
    // The selection's base query, with the company condition the selection button appends.
    r = h.getRecords(
        object, "SPrvdrGnInfoEmpty", json::array(),
        QStringLiteral(
            "Select  cod_empr, cod_empl from  bi_emple where 1 = 0  AND COD_EMPR = 1 And  1=0"));
    QVERIFY2(!r.contains("error"), r.dump().c_str());
    // The conditions 1 = 0 rule out every row by design; the caller is after the two column
    // descriptions, which must be returned for an empty result too.
    QCOMPARE(r["result"]["fields"].size(), std::size_t(2));
}

// Collects attempts to change the role and reads of server-only data. A text may hold the
// placeholders that withNames fills in once the database exists.
void TestServerClientText::roleCannotBeLeft_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("code");     // 0: any error
    QTest::addColumn<QString>("says"); // part of the message
    // Spellings the word filter catches, and ones only the database refuses (U& identifiers
    // hide the name from the filter): the connection is logged in as the role, which is a
    // member of no role.
    const QString filter = QStringLiteral("is not available");
    // Which of the two messages is expected tells which layer must refuse the row: the word filter
    // before the statement is sent, or PostgreSQL when it runs.
    const QString database = QStringLiteral("permission denied");
    // In a U& identifier a backslash and four hex digits stand for one character, and 005f is the
    // underscore, so PostgreSQL reads set_config where a search for that word finds nothing. The
    // two WITH rows accept any error with any text, because RESET and SET cannot follow a WITH and
    // fail as a syntax matter.
    const std::tuple<const char *, const char *, int, QString> cases[] = {
        {"quoted set_config", "SELECT \"set_config\"('role', 'postgres', false) AS x", -32003,
         filter},
        {"quoted schema and name",
         "SELECT * FROM \"pg_catalog\".\"set_config\"('role', '%OWNER%', false)", -32003, filter},
        {"set_config as a table", "SELECT * FROM SET_CONFIG('role', 'postgres', false)", -32003,
         filter},
        {"escaped name, role postgres",
         "SELECT U&\"set\\005fconfig\"('role', 'postgres', false) AS x", -32003, database},
        {"escaped name, role of the owner",
         "SELECT U&\"set\\005fconfig\"('role', '%OWNER%', false) AS x", -32003, database},
        {"escaped name, session authorization",
         "SELECT U&\"set\\005fconfig\"('session_authorization', '%OWNER%', false) AS x", -32003,
         database},
        {"RESET ROLE in a WITH", "WITH x AS (SELECT 1) RESET ROLE", 0, QString()},
        {"SET ROLE in a WITH", "WITH x AS (SELECT 1) SET ROLE %OWNER%", 0, QString()},
        {"credentials", "SELECT cod_usua, has_cred FROM gn_crede", -32003, database},
        {"sessions", "SELECT obj_iden FROM gn_sesio", -32003, database},
        {"secret columns", "SELECT AUT_PASS, AUT_TOKN FROM GN_ZELTO", -32003, database},
        {"key check", "SELECT chk_clav FROM gn_clave", -32003, database},
        {"company scope", "SELECT emp_ambi FROM gn_ambit", -32003, database},
        {"company scope, written", "UPDATE gn_ambit SET emp_ambi = '{1,2}'", -32003, database},
    };
    for (const auto &[name, text, code, says] : cases)
        QTest::newRow(name) << QString::fromLatin1(text) << code << says;
}

// Sends one attempt, checks how it was refused, then uses the same login to see whether the role
// or the company scope has changed.
void TestServerClientText::roleCannotBeLeft() {
    QFETCH(QString, text);
    QFETCH(int, code);
    QFETCH(QString, says);
    // This is a macro and not a function because QSKIP returns from the function it is written in,
    // and because the harness has to live in the test's own scope.
    PG_HARNESS(h);
    const QString object = h.login(QStringLiteral("ANA"));
    const QString sql = withNames(text, h.db(), h.address());
    // Only a text beginning with UPDATE goes through execute. A new case that writes in another
    // way would be sent as a query unless this condition is extended.
    const json r = sql.startsWith(QLatin1String("UPDATE"))
                       ? execute(h, object, sql, json::array())
                       : h.getRecords(object, "DtsPTemporal", json::array(), sql);
    QVERIFY2(ServerHarness::errorCode(r) != 0, r.dump().c_str());
    // A code of 0 in the row means that any error will do; the check above has already made sure
    // there is one. An empty expected text likewise matches every message.
    if (code)
        QVERIFY2(ServerHarness::errorCode(r) == code, r.dump().c_str());
    QVERIFY2(QString::fromStdString(r["error"]["message"].get<std::string>()).contains(says),
             r.dump().c_str());
    // The next statement still runs as the role, for the same companies.
    const json who = h.getRecords(object, "DtsPTemporal", json::array(),
                                  QStringLiteral("SELECT session_user AS S, current_user AS C, "
                                                 "COUNT(*) AS N FROM GN_GIAPI"));
    QVERIFY2(!who.contains("error"), who.dump().c_str());
    const std::string role = h.db().clientRole().toStdString();
    // Both names are compared because SET ROLE changes current_user alone, while a changed session
    // authorization shows in session_user as well. The count of 3 is company 1 alone; with company
    // 2 in reach it would be 4.
    QCOMPARE(who["result"]["rows"][0], json::array({role, role, 3}));
    checkStillServing(h, object);
}

// Pairs a user and a statement with its result and with the state of company 2 afterwards. The
// second check matters because a statement could report nothing and still have changed rows.
void TestServerClientText::otherCompaniesAreOutOfReach_data() {
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("text");
    // The value is JSON and its form picks the call: an array is the rows of a query, a number
    // from 0 up the affected rows of an execute, a negative number the error code of an execute.
    QTest::addColumn<QString>("expected"); // rows of a query, rows touched, or an error code
    QTest::addColumn<QString>("companyTwoGroups"); // GN_GIAPI of company 2 afterwards
    const QString untouched = QStringLiteral(R"([[10,"Bancos"]])");
    const char *insert = "INSERT INTO GN_GIAPI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUP, "
                         "NMB_GRUP, DES_GRUP, IND_ACTI) VALUES ('ANA', CURRENT_TIMESTAMP, 'A', %1, "
                         "99, 'x', 'x', 'A')";
    // ANA may use company 1 only; ADMIN companies 1 and 2.
    QTest::newRow("read, named") << "ANA"
                                 << "SELECT COD_GRUP FROM GN_GIAPI WHERE COD_EMPR = 2"
                                 << "[]" << untouched;
    QTest::newRow("read, all") << "ANA"
                               << "SELECT COD_EMPR, COUNT(*) AS N FROM GN_GIAPI GROUP BY "
                                  "COD_EMPR"
                               << "[[1,3]]" << untouched;
    QTest::newRow("companies") << "ANA"
                               << "SELECT COD_EMPR FROM GN_EMPRE ORDER BY 1"
                               << "[[1]]" << untouched;
    QTest::newRow("rights") << "ANA"
                            << "SELECT COUNT(*) AS N FROM gn_uempr WHERE cod_empr = 2"
                            << "[[0]]" << untouched;
    QTest::newRow("read, in a subquery")
        << "ANA"
        << "SELECT COUNT(*) AS N FROM GN_EMPRE e WHERE EXISTS (SELECT 1 FROM GN_GIAPI g WHERE "
           "g.COD_EMPR = e.COD_EMPR)"
        << "[[1]]" << untouched;
    // Rows of another company are invisible rather than forbidden: the condition matches none of
    // them, so the statement succeeds with 0 rows. An error is expected only where a new row would
    // land in another company.
    QTest::newRow("update") << "ANA"
                            << "UPDATE GN_GIAPI SET NMB_GRUP = 'x' WHERE COD_EMPR = 2"
                            << "0" << untouched;
    QTest::newRow("delete") << "ANA"
                            << "DELETE FROM GN_GIAPI WHERE COD_EMPR <> 1"
                            << "0" << untouched;
    // A DELETE inside a WITH travels as a query, so its effect is read from the count it returns
    // instead of from an affected row count.
    QTest::newRow("delete in a WITH")
        << "ANA"
        << "WITH d AS (DELETE FROM GN_GIAPI WHERE COD_EMPR = 2 RETURNING COD_GRUP) SELECT "
           "COUNT(*) AS N FROM d"
        << "[[0]]" << untouched;
    QTest::newRow("insert") << "ANA" << QString::fromLatin1(insert).arg(2) << "-32003" << untouched;
    QTest::newRow("insert, own company")
        << "ANA" << QString::fromLatin1(insert).arg(1) << "1" << untouched;
    // The row is visible before the change and would belong to company 2 after it. This needs the
    // new values to be checked too, since a check on reading alone would let the row through.
    QTest::newRow("update into another company")
        << "ANA"
        << "UPDATE GN_GIAPI SET COD_EMPR = 2 WHERE COD_EMPR = 1 AND COD_GRUP = 30"
        << "-32003" << untouched;
    QTest::newRow("both companies") << "ADMIN"
                                    << "SELECT COD_EMPR FROM GN_EMPRE ORDER BY 1"
                                    << "[[1],[2]]" << untouched;
    // Shows that the confinement follows the user's rights: the change that touches 0 rows for ANA
    // touches 1 for ADMIN, and the name of group 10 really becomes x.
    QTest::newRow("update, allowed company")
        << "ADMIN"
        << "UPDATE GN_GIAPI SET NMB_GRUP = 'x' WHERE COD_EMPR = 2"
        << "1"
        << R"([[10,"x"]])";
}

// Runs the statement as the given user, then looks at company 2 through the server's own
// connection.
void TestServerClientText::otherCompaniesAreOutOfReach() {
    QFETCH(QString, user);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QFETCH(QString, companyTwoGroups);
    PG_HARNESS(h);
    const QString object = h.login(user);
    QVERIFY(!object.isEmpty());
    const json want = json::parse(expected.toStdString());
    if (want.is_array()) {
        const json r = h.getRecords(object, "DtsPTemporal", json::array(), text);
        QVERIFY2(!r.contains("error"), r.dump().c_str());
        QCOMPARE(r["result"]["rows"], want);
    } else {
        const json r = execute(h, object, text, json::array());
        if (want.get<int>() < 0) {
            QVERIFY2(ServerHarness::errorCode(r) == want.get<int>(), r.dump().c_str());
        } else {
            QVERIFY2(!r.contains("error"), r.dump().c_str());
            QCOMPARE(r["result"]["rowsAffected"], want);
        }
    }
    json rows = json::array();
    // Read through the harness database and not through client text, because ANA's view would show
    // no rows of company 2 whether or not they had been changed.
    QSqlQuery q = h.db().exec(
        QStringLiteral("SELECT COD_GRUP, NMB_GRUP FROM GN_GIAPI WHERE COD_EMPR = 2 ORDER BY 1"));
    while (q.next())
        rows.push_back({q.value(0).toInt(), q.value(1).toString().toStdString()});
    QCOMPARE(rows, json::parse(companyTwoGroups.toStdString()));
}

// Guards against a company scope left over from the previous user of a shared connection.
void TestServerClientText::confinementFollowsTheSession() {
    // Sessions of users with other companies take turns on the same restricted connection.
    PG_HARNESS(h);
    const QString ana = h.login(QStringLiteral("ANA"));
    const QString admin = h.login(QStringLiteral("ADMIN"));
    const QString count = QStringLiteral("SELECT COUNT(*) AS N FROM GN_GIAPI");
    // ANA sees the 3 groups of company 1, ADMIN those and the one of company 2, 4 in all. The
    // order covers a change in both directions and the same user twice in a row; a scope that was
    // not renewed would give ANA 4 after ADMIN.
    for (const auto &[object, groups] :
         {std::pair{ana, 3}, {admin, 4}, {admin, 4}, {ana, 3}, {admin, 4}}) {
        const json r = h.getRecords(object, "DtsPTemporal", json::array(), count);
        QVERIFY2(!r.contains("error"), r.dump().c_str());
        QCOMPARE(r["result"]["rows"][0][0], json(groups));
    }
    // Another thread has a restricted connection of its own, confined the same way.
    json other;
    // Joined at once, so the captured variables outlive the thread and the reply is complete
    // before it is read.
    std::thread([&] { other = h.getRecords(ana, "DtsPTemporal", json::array(), count); }).join();
    QVERIFY2(!other.contains("error"), other.dump().c_str());
    QCOMPARE(other["result"]["rows"][0][0], json(3));
}

// Varies what the database owner may do and what state the client role is in beforehand. A plain
// owner cannot create or alter roles, so init must stop and say why; an owner with CREATEROLE or a
// superuser must put the same kinds of state right unaided.
void TestServerClientText::initWhateverTheOwnerMayDo_data() {
    QTest::addColumn<int>("owner");
    QTest::addColumn<QString>("before");  // what an administrator did before init
    QTest::addColumn<QString>("refusal"); // what init's first refusal says; empty: none
    const int plain = int(PostgresCluster::Owner::PlainRole);
    const int creator = int(PostgresCluster::Owner::RoleCreator);
    const int super = int(PostgresCluster::Owner::Superuser);
    // Here the owner is a member of the role, and the role may not log in. The rows with GRANT
    // %OWNER% TO %ROLE% are the reverse, where the role would gain the owner's rights.
    const QString former = QStringLiteral("CREATE ROLE %ROLE% NOLOGIN; GRANT %ROLE% TO %OWNER%");
    QTest::newRow("plain owner, no role") << plain << QString() << "does not exist";
    QTest::newRow("plain owner, role may not log in") << plain << "CREATE ROLE %ROLE% NOLOGIN"
                                                      << "may not log in";
    QTest::newRow("plain owner, role without the password") << plain << "CREATE ROLE %ROLE% LOGIN"
                                                            << "cannot log in";
    QTest::newRow("plain owner, role with CREATEDB") << plain << "CREATE ROLE %ROLE% LOGIN CREATEDB"
                                                     << "has CREATEDB";
    QTest::newRow("plain owner, role a member of the owner")
        << plain << "CREATE ROLE %ROLE% LOGIN; GRANT %OWNER% TO %ROLE%"
        << "is a member of";
    QTest::newRow("role creator, no role") << creator << QString() << QString();
    QTest::newRow("role creator, former role") << creator << former << QString();
    QTest::newRow("role creator, role a member of the owner")
        << creator << "CREATE ROLE %ROLE% LOGIN; GRANT %OWNER% TO %ROLE%" << QString();
    QTest::newRow("superuser, former role") << super << former << QString();
}

// Works on a bare database of the cluster instead of a harness, since the migration itself is
// under test. If the first init is refused, the test follows the instructions in the message and
// expects the second init to pass.
void TestServerClientText::initWhateverTheOwnerMayDo() {
    QFETCH(int, owner);
    QFETCH(QString, before);
    QFETCH(QString, refusal);
    if (PostgresCluster::binDir().isEmpty())
        QSKIP("PostgreSQL is not installed");
    PostgresCluster &cluster = PostgresCluster::shared();
    QVERIFY2(cluster.isRunning(), qPrintable(cluster.errorString()));
    const QString address = cluster.createDatabase(PostgresCluster::Owner(owner));
    QVERIFY2(!address.isEmpty(), qPrintable(cluster.errorString()));
    server::Database db(address);
    const server::SecretColumns secrets(ServerHarness::testSecretKey());
    // Has to come before the first init, which is to find the role in this state. Roles belong to
    // the whole PostgreSQL cluster, so connecting to the postgres database is enough.
    adminRun(QStringLiteral("postgres"), withNames(before, db, address));

    // What init does: migrate, then log in as the role and check it.
    auto init = [&]() -> QString {
        // Turns a refusal into its message, with an empty string for success. Only database errors
        // are caught; another kind of exception ends the test as unexpected. Verifying comes
        // second because it needs the role as the migration leaves it.
        try {
            server::Migrations::migrate(db, secrets);
            server::ClientRole::verify(db, secrets);
        } catch (const platform::DatabaseError &e) {
            return e.message();
        }
        return {};
    };
    QString message = init();
    if (refusal.isEmpty()) {
        QVERIFY2(message.isEmpty(), qPrintable(message));
    } else {
        QVERIFY2(message.contains(refusal), qPrintable(message));
        QVERIFY2(message.contains(db.clientRole()), qPrintable(message));
        // The message is meant to be shown to people, so the login password of the role must not
        // appear in it, even though the instructions concern that login.
        QVERIFY2(!message.contains(QString::fromLatin1(secrets.clientLoginPassword())),
                 qPrintable(message));
        // The administrator runs what the refusal says, then init again.
        const QString marker = QStringLiteral("then run init again:\n");
        const qsizetype at = message.indexOf(marker);
        QVERIFY2(at >= 0, qPrintable(message));
        // Takes the text after the marker up to the first line that opens with a parenthesis,
        // which is a remark and not SQL. The wording and layout of the message are therefore part
        // of what this test fixes: rewording the marker makes it fail.
        const QString statements =
            message.mid(at + marker.size()).section(QStringLiteral("\n("), 0, 0);
        adminRun(QStringLiteral("postgres"), statements);
        message = init();
        QVERIFY2(message.isEmpty(), qPrintable(message));
    }
    QCOMPARE(server::Migrations::currentVersion(db), server::Migrations::latestVersion());
    // The role is a member of no role; the owner no longer sets or inherits it.
    QSqlQuery q = db.exec(
        QStringLiteral("SELECT (SELECT COUNT(*) FROM pg_auth_members m JOIN pg_roles r ON r.oid "
                       "= m.member WHERE r.rolname = ?), (SELECT COUNT(*) FROM pg_auth_members m "
                       "JOIN pg_roles r ON r.oid = m.roleid JOIN pg_roles o ON o.oid = m.member "
                       "WHERE r.rolname = ? AND o.rolname = current_user)"),
        {db.clientRole(), db.clientRole()});
    QVERIFY(q.next());
    // The first count is of roles the client role belongs to, the second of memberships the owner
    // holds in the client role; current_user is the owner because this connection uses the owner's
    // address. The second must be 0 even for the rows that began with such a grant.
    QCOMPARE(q.value(0).toInt(), 0);
    QCOMPARE(q.value(1).toInt(), 0);
    // Client text runs, logged in with the password derived from the key.
    db.exec(QStringLiteral("INSERT INTO GN_EMPRE (COD_EMPR, NIT_EMPR) VALUES (1, 1), (2, 2)"));
    // The scope names company 2 only, while both companies were just inserted. Getting a single
    // row back shows that the row confinement works on a freshly migrated database, and
    // session_user shows which login was used.
    server::StatementRunner runner(db, 2000, {QStringLiteral("ANA"), {2}});
    json rows = json::array();
    runner.query(QStringLiteral("SELECT session_user, COD_EMPR FROM GN_EMPRE"), {}, true,
                 [&](QSqlQuery &r) {
                     while (r.next())
                         rows.push_back({r.value(0).toString().toStdString(), r.value(1).toInt()});
                 });
    // Nested json::array calls keep this an array of rows; a braced pair starting with a string,
    // inside another brace, would be read as an object with one key.
    QCOMPARE(rows, json::array({json::array({db.clientRole().toStdString(), 2})}));
}

// Each row widens the role's reach in one way after setup and names the words the server must
// print. Together they cover table and column grants, role attributes, memberships and row
// policies.
void TestServerClientText::serveRefusesARoleReachingFurther_data() {
    QTest::addColumn<QString>("grant"); // what an administrator did after init
    QTest::addColumn<QString>("fault");
    QTest::newRow("credentials") << "GRANT SELECT ON gn_crede TO %ROLE%"
                                 << "can read gn_crede";
    QTest::newRow("sessions") << "GRANT SELECT (obj_iden) ON gn_sesio TO %ROLE%"
                              << "can read gn_sesio";
    QTest::newRow("secret column") << "GRANT SELECT (AUT_PASS) ON GN_ZELTO TO %ROLE%"
                                   << "can read gn_zelto (server-only columns)";
    // A grant to PUBLIC reaches every role without naming it, so looking only at grants made to
    // the client role would miss this one.
    QTest::newRow("key check") << "GRANT SELECT ON gn_clave TO PUBLIC"
                               << "can reach gn_clave";
    QTest::newRow("company scope") << "GRANT UPDATE ON gn_ambit TO %ROLE%"
                                   << "can reach gn_ambit";
    QTest::newRow("read-only table") << "GRANT UPDATE (NOM_USUA) ON GN_USUAR TO %ROLE%"
                                     << "can change gn_usuar";
    QTest::newRow("attribute") << "ALTER ROLE %ROLE% CREATEDB"
                               << "CREATEDB";
    QTest::newRow("membership") << "GRANT %OWNER% TO %ROLE%"
                                << "member of another role";
    QTest::newRow("row security off") << "ALTER TABLE GN_GIAPI DISABLE ROW LEVEL SECURITY"
                                      << "rows of gn_giapi are not confined";
    // PostgreSQL joins permissive policies with OR, so one that is true for every row cancels the
    // company condition of the others, although row security is still on.
    QTest::newRow("a wider policy") << "CREATE POLICY wide ON bi_emple USING (true)"
                                    << "rows of bi_emple are not confined";
}

// Starts the real server program on a database changed in this way and expects it to report the
// fault and exit before it accepts connections.
void TestServerClientText::serveRefusesARoleReachingFurther() {
    QFETCH(QString, grant);
    QFETCH(QString, fault);
    PG_HARNESS(h);
    // Run in the harness database, since table grants and policies belong to one database, unlike
    // the roles themselves.
    adminRun(h.db().databaseName(), withNames(grant, h.db(), h.address()));
    QTemporaryDir dir;
    QFile key(dir.filePath(QStringLiteral("server.key")));
    QVERIFY(key.open(QIODevice::WriteOnly));
    key.write(ServerHarness::testSecretKey());
    // Closing writes out the buffered bytes; the server process must find the whole key when it
    // opens the file. The temporary directory removes it at the end of the test.
    key.close();
    QVERIFY(key.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QProcess serve;
    // The fault may be printed on either stream, and with both merged one search covers it.
    serve.setProcessChannelMode(QProcess::MergedChannels);
    // GNZELTO_BUILD_DIR must be set in the environment, or the path starts at /bin. Port 0 lets
    // the system pick a free port, so a server that does start cannot collide with another.
    serve.start(qEnvironmentVariable("GNZELTO_BUILD_DIR") + QStringLiteral("/bin/gnzelto-server"),
                {QStringLiteral("serve"), QStringLiteral("--db"), h.address(),
                 QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                 QStringLiteral("--secret-key"), key.fileName()});
    // A server that accepted the database would keep running, so the wait is bounded and the
    // process is killed when it runs out. The output is read before the check so that a failure
    // shows what was printed.
    const bool finished = serve.waitForFinished(60000);
    if (!finished)
        serve.kill();
    const QString out = QString::fromLocal8Bit(serve.readAll());
    QVERIFY2(finished, qPrintable(out));
    QCOMPARE(serve.exitCode(), 1);
    QVERIFY2(out.contains(fault), qPrintable(out));
    // An exit code of 1 alone would also fit a server that opened its port and stopped later; it
    // must not have reported listening at all.
    QVERIFY2(!out.contains(QLatin1String("listening")), qPrintable(out));
}

// Runs the tests with a core application and no GUI. The include after it is needed because the
// Q_OBJECT class is declared in this source file, so its generated code has to be compiled here.
QTEST_GUILESS_MAIN(TestServerClientText)
#include "tst_ServerClientText.moc"
