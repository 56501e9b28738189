#include "tests/support/ServerHarness.h"
#include "tests/support/PostgresRequired.h"

#include <QTest>

using nlohmann::json;
using testsupport::param;
using testsupport::ServerHarness;

namespace {

json execute(ServerHarness &h, const QString &object, const QString &text, const json &params) {
    return h.call("provider.execute", {{"object", object.toStdString()},
                                       {"provider", "DtsPTemporal"},
                                       {"commandText", text.toStdString()},
                                       {"params", params}});
}

/// The server still answers ordinary calls: no transaction or role was left behind.
void checkStillServing(ServerHarness &h, const QString &object) {
    const json r =
        h.getRecords(object, "SPrvdrGnGiapi", json::array({param("P_COD_EMPR", "int16", 1)}));
    QVERIFY2(!r.contains("error"), r.dump().c_str());
    QCOMPARE(r["result"]["rows"].size(), std::size_t(3));
    // Server-only tables are still reachable by the server itself.
    QVERIFY(!h.login(QStringLiteral("ANA")).isEmpty());
}

} // namespace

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
};

void TestServerClientText::refusedStatements_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("query"); // get records rather than execute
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
    QVERIFY(!r["error"]["message"].get<std::string>().empty());
    checkStillServing(h, object);
}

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
    QCOMPARE(r["result"]["rowsAffected"], json(1));
    // The endpoint deletion of the catalog: structure, then endpoint.
    r = execute(h, object,
                QStringLiteral("Delete from GN_DEAPI\r\n Where COD_EMPR = :P_COD_EMPR\r\n   and "
                               "COD_ENDP = :P_COD_ENDP\r\n"),
                empr);
    QCOMPARE(r["result"]["rowsAffected"], json(7));
    r = execute(h, object,
                QStringLiteral("Delete from GN_ZELTO\r\n Where COD_EMPR = :P_COD_EMPR\r\n   and "
                               "COD_ENDP = :P_COD_ENDP\r\n"),
                empr);
    QCOMPARE(r["result"]["rowsAffected"], json(1));
}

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
    QCOMPARE(r["result"]["rows"].size(), std::size_t(0));
    // A marker used twice, a marker-like text inside a literal, names compared without case.
    r = h.getRecords(
        object, "DtsPTemporal", json::array({param("p_c", "int16", 1)}),
        QStringLiteral("SELECT ':P_X' AS T, COD_GRUP FROM GN_GIAPI WHERE COD_EMPR = :P_C "
                       "AND COD_GRUP >= :P_C * 10 ORDER BY COD_GRUP"));
    QVERIFY2(!r.contains("error"), r.dump().c_str());
    QCOMPARE(r["result"]["rows"][0], json::array({":P_X", 10}));
    // A date-time parameter compares with a timestamp column.
    r = h.getRecords(
        object, "DtsPTemporal",
        json::array({param("P_DESDE", "datetime", "2000-01-01T00:00:00.000")}),
        QStringLiteral("SELECT COUNT(*) AS N FROM GN_ZELTO WHERE ACT_HORA > :P_DESDE"));
    QVERIFY2(!r.contains("error"), r.dump().c_str());
    QCOMPARE(r["result"]["rows"][0][0], json(3));
    // A null parameter.
    r = h.getRecords(object, "DtsPTemporal", json::array({param("P_N", "null", nullptr)}),
                     QStringLiteral("SELECT COUNT(*) AS N FROM GN_DEAPI WHERE SEC_ITCT = :P_N"));
    QCOMPARE(r["result"]["rows"][0][0], json(0));
    // A marker without a value, an array value, an int16 out of range.
    r = h.getRecords(object, "DtsPTemporal", json::array(),
                     QStringLiteral("SELECT 1 AS A FROM GN_EMPRE WHERE COD_EMPR = :P_COD_EMPR"));
    QCOMPARE(ServerHarness::errorCode(r), -32602);
    QVERIFY(r["error"]["message"].get<std::string>().find("P_COD_EMPR") != std::string::npos);
    r = h.getRecords(
        object, "DtsPTemporal",
        json::array({json{{"name", "P"}, {"type", "array"}, {"low", 0}, {"items", json::array()}}}),
        QStringLiteral("SELECT 1 AS A FROM GN_EMPRE WHERE COD_EMPR = :P"));
    QCOMPARE(ServerHarness::errorCode(r), -32602);
    r = h.getRecords(object, "DtsPTemporal", json::array({param("P", "int16", 40000)}),
                     QStringLiteral("SELECT 1 AS A FROM GN_EMPRE WHERE COD_EMPR = :P"));
    QCOMPARE(ServerHarness::errorCode(r), -32602);
}

void TestServerClientText::statementPastTheTimeLimitIsStopped() {
    QFETCH(QString, engine);
    server::ServerConfig config = ServerHarness::testConfig();
    config.statementTimeoutMs = 300;
    ServerHarness h(engine, config);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.login(QStringLiteral("ANA"));
    const json r = h.getRecords(
        object, "DtsPTemporal", json::array(),
        QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) "
                       "SELECT COUNT(*) AS N FROM c"));
    QVERIFY2(ServerHarness::errorCode(r) == -32010, r.dump().c_str());
    QVERIFY2(r["error"]["message"].get<std::string>().find("300 ms") != std::string::npos,
             r.dump().c_str());
    checkStillServing(h, object);
}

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
    QCOMPARE(ServerHarness::errorCode(r), -32602);
    // The selection's base query, with the company condition the selection button appends.
    r = h.getRecords(
        object, "SPrvdrGnInfoEmpty", json::array(),
        QStringLiteral(
            "Select  cod_empr, cod_empl from  bi_emple where 1 = 0  AND COD_EMPR = 1 And  1=0"));
    QVERIFY2(!r.contains("error"), r.dump().c_str());
    QCOMPARE(r["result"]["fields"].size(), std::size_t(2));
}

QTEST_GUILESS_MAIN(TestServerClientText)
#include "tst_ServerClientText.moc"
