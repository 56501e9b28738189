/*
 * Drives the server's data providers through JSON-RPC requests and checks what they read, change
 * and refuse, on the database engines the harness lists. A test builds a ServerHarness for its
 * engine, logs in to get a session object and passes that string with its requests. Reads answer
 * with a packet of field descriptions plus rows of bare values in the same order, which is why
 * values are looked up by column name first. Updates travel as a delta, an array of insert, modify
 * and delete changes, and the answer counts the failures and gives their index in that array. The
 * string escaping test stands apart: it calls PacketWriter directly and needs no server.
 */
#include "tests/support/ServerHarness.h"
#include "tests/support/PostgresRequired.h"

#include "server/core/Database.h"
#include "server/core/PacketWriter.h"
#include "server/core/RequestHandler.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <clocale>
#include <cstdlib>

#include <atomic>
#include <future>
#include <thread>

using nlohmann::json;
using testsupport::param;
using testsupport::ServerHarness;

namespace {

// Written with milliseconds because the server sends date-times back in that form:
// applyInsertModifyDelete compares what it reads with this same text, so a shorter form would not
// match.
const char *kNow = "2026-12-22T10:00:00.000";

// Scans the field descriptions for an exact, case-sensitive name and returns a copy of the match.
// With no match the nullptr becomes a JSON null, which the caller has to test with is_null()
// before reading "type" or "required".
json field(const json &packet, const std::string &name) {
    for (const json &f : packet["fields"])
        if (f["name"] == name)
            return f;
    return nullptr;
}

// The position found among the fields is also the position of the value in a row, because rows
// carry no names. Returns -1 for an unknown name, so the result must be checked, or the field
// known to be in the packet, before it is used as an index.
int column(const json &packet, const std::string &name) {
    const json &fields = packet["fields"];
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i]["name"] == name)
            return int(i);
    return -1;
}

} // namespace

// Qt Test runs the private slots in the order declared here. A slot whose name ends in _data is
// not a test: it fills the table for the slot of the same name, which then runs once per row. A
// new test that fetches "engine" therefore needs its own _data slot, or QFETCH finds no such
// column.
class TestServerProviders : public QObject {
    Q_OBJECT

private slots:
    void getRecords_data();
    void getRecords();
    void applyInsertModifyDelete_data();
    void applyInsertModifyDelete();
    // The tests that differ only by engine share addEngineRows(), which supplies the "engine"
    // column they fetch.
    void concurrentChangeIsConflict_data() { ServerHarness::addEngineRows(); }
    void concurrentChangeIsConflict();
    void deltasInOppositeOrdersBothApply_data() { ServerHarness::addEngineRows(); }
    void deltasInOppositeOrdersBothApply();
    void failingChangeLeavesTableUnchanged_data() { ServerHarness::addEngineRows(); }
    void failingChangeLeavesTableUnchanged();
    void sessionCompanyConfinesProviders_data() { ServerHarness::addEngineRows(); }
    void sessionCompanyConfinesProviders();
    void everyRowIsWrittenAsTheFirst_data() { ServerHarness::addEngineRows(); }
    void everyRowIsWrittenAsTheFirst();
    void jsonStringsAreEscaped_data();
    void jsonStringsAreEscaped();
    void numbersReadTheSameInAnyLocale_data() { ServerHarness::addEngineRows(); }
    void numbersReadTheSameInAnyLocale();
};

// Crosses the engines with a table of providers, so a provider has to give the same row count and
// the same field description whichever database is behind it.
void TestServerProviders::getRecords_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("params");
    QTest::addColumn<QString>("commandText");
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("checkField"); // name:type:size:required of one field
    // Holds plain pointers to string literals; params is JSON text that getRecords() parses, and
    // text is the SQL sent along, empty for providers that are asked without one.
    struct Case {
        const char *provider, *params, *text;
        int rows;
        const char *check;
    };
    // The row counts depend on the demo data the harness loads, so a change there has to be
    // followed here. Cases that expect 0 rows still check a field: a packet has to describe its
    // columns even when nothing matches, as with the "where 1 = 0" query.
    const Case cases[] = {
        {"SPrvdrGnGiapi", R"([{"name":"P_COD_EMPR","type":"int16","value":1}])", "", 3,
         "NMB_GRUP:string:100:true"},
        {"SPrvdrGnDugia",
         R"([{"name":"P_COD_EMPR","type":"int16","value":1},{"name":"P_COD_GRUP","type":"int16","value":10}])",
         "", 2, "COD_USUA:string:8:true"},
        {"SPrvdrGnZelto",
         R"([{"name":"P_COD_EMPR","type":"int16","value":1},{"name":"P_COD_GRUP","type":"int32","value":10}])",
         "", 2, "AUT_TOKN:string:500:false"},
        {"SPrvdrGnZeltoEmpresa", R"([{"name":"P_COD_EMPR","type":"int16","value":1}])", "", 3,
         "AUT_PASS:string:20:false"},
        {"SPrvdrGnDeapiHeader",
         R"([{"name":"P_COD_EMPR","type":"int16","value":1},{"name":"P_COD_ENDP","type":"int16","value":2}])",
         "", 1, "SEC_ITEM:int16:0:true"},
        {"SPrvdrGnDeapiElements",
         R"([{"name":"P_COD_EMPR","type":"int16","value":1},{"name":"P_COD_ENDP","type":"int16","value":2}])",
         "", 6, "SEC_ITCT:int16:0:false"},
        {"SPrvdrGnZeltoArbol",
         R"([{"name":"P_COD_EMPR","type":"int16","value":1},{"name":"P_COD_GRUP","type":"int32","value":10}])",
         "", 2, "RES_ENDP:string:100:true"},
        {"SPrvdrInfoGnZelto", R"([{"name":"P_COD_EMPR","type":"int16","value":1}])", "", 3,
         "URL_ENDP:string:100:true"},
        {"DtsPGnUsuar", "[]", "", 3, "nom_usua:fixedchar:40:true"},
        {"DtsGnEmpre", R"([{"name":"PSM_COD_EMPR","type":"int16","value":1}])", "", 1,
         "NIT_EMPR:float:0:true"},
        {"DtsPGnUempr", R"([{"name":"P_COD_USUA","value":"ADMIN"}])", "", 2,
         "tip_usua:string:1:true"},
        {"DtsPGnNotas", R"([{"name":"PST_FOR_NOTA","value":"FRMGNZELTO"}])", "", 0,
         "LIT_NOTA:memo:0:false"},
        {"DtsPGnConot",
         R"([{"name":"FOR_NOTA","value":"FrmGnZelto"},{"name":"RMT_NOTA","type":"int32","value":1}])",
         "", 0, "COD_EMPL:float:0:true"},
        {"DtsPGnNfile",
         R"([{"name":"PST_FOR_NOTA","value":"FRMGNZELTO"},{"name":"PIN_RMT_NOTA","type":"int32","value":1}])",
         "", 0, "RUT_FILE:fixedchar:250:true"},
        {"SPrvdrGnInfoEmpty", "[]",
         "Select  cod_empr, cod_empl\r\nfrom    bi_emple\r\nwhere 1 = 0\r\n", 0,
         "COD_EMPL:float:0:true"},
        {"DtsPTemporal",
         R"([{"name":"P_COD_EMPR","type":"int32","value":1},{"name":"P_COD_ENDP","type":"int32","value":2}])",
         "Select MAX(SEC_ITEM) SEC_ITEM from GN_DEAPI\r\n Where COD_EMPR = :P_COD_EMPR\r\n   and "
         "COD_ENDP = :P_COD_ENDP\r\n",
         1, "SEC_ITEM:int16:0:false"},
        {"DtsPExiste", R"([{"name":"P_FOR_NOTA","value":"FRMGNZELTO"}])",
         "SELECT COUNT(FOR_NOTA) AS EXISTE FROM GN_NOTAS WHERE UPPER(FOR_NOTA) LIKE :P_FOR_NOTA", 1,
         ""},
    };
    // The provider is part of the row name, as in "sqlite/SPrvdrGnGiapi", so one case can be run
    // alone by name. The names stay distinct because no provider appears twice in the table above.
    for (const QString &engine : ServerHarness::engines())
        for (const Case &c : cases)
            QTest::addRow("%s/%s", qPrintable(engine), c.provider)
                << engine << QString::fromLatin1(c.provider) << QString::fromLatin1(c.params)
                << QString::fromLatin1(c.text) << c.rows << QString::fromLatin1(c.check);
}

// Reads one provider and checks the packet's shape: the number of rows, one value per field in the
// rows, and the description of one chosen field.
void TestServerProviders::getRecords() {
    QFETCH(QString, engine);
    QFETCH(QString, provider);
    QFETCH(QString, params);
    QFETCH(QString, commandText);
    QFETCH(int, rows);
    QFETCH(QString, checkField);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.login(QStringLiteral("ADMIN"));
    QVERIFY(!object.isEmpty());
    const json reply = h.getRecords(object, provider.toStdString(),
                                    json::parse(params.toStdString()), commandText);
    // An error reply has no "result", so this check comes before the packet is read.
    QVERIFY2(!reply.contains("error"), reply.dump().c_str());
    const json &packet = reply["result"];
    QCOMPARE(int(packet["rows"].size()), rows);
    // A row shorter or longer than the field list would shift values under the wrong column names,
    // since position is the only link between them.
    for (const json &row : packet["rows"])
        QCOMPARE(row.size(), packet["fields"].size());
    // DtsPExiste leaves checkField empty and is checked by row count alone.
    if (!checkField.isEmpty()) {
        // For example "NMB_GRUP:string:100:true" splits into the name, type "string", size 100 and
        // required true. A new entry needs all four parts, because they are read by index.
        const QStringList parts = checkField.split(QLatin1Char(':'));
        const json f = field(packet, parts[0].toStdString());
        QVERIFY2(!f.is_null(), packet["fields"].dump().c_str());
        QCOMPARE(QString::fromStdString(f["type"].get<std::string>()), parts[1]);
        // A field sent without "size" counts as size 0, so an entry such as
        // "COD_EMPL:float:0:true" passes whether the size is left out or sent as 0.
        QCOMPARE(f.value("size", 0), parts[2].toInt());
        QCOMPARE(f["required"].get<bool>(), parts[3] == QLatin1String("true"));
    }
    // This is the MAX(SEC_ITEM) query of the table, with company 1 and endpoint 2 as parameters.
    // Its value proves that the parameters reached the command text, which a row count of 1
    // cannot, as MAX without grouping gives one row in any case.
    if (provider == QLatin1String("DtsPTemporal"))
        QCOMPARE(packet["rows"][0][0], json(6)); // items 0..6 of the demo endpoint
}

// Each writable provider inserts, changes and deletes a row of its table.
void TestServerProviders::applyInsertModifyDelete_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("provider");
    QTest::addColumn<QString>("readParams");
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("keyColumns");
    // The part after the first "=" is parsed as JSON, so strings need their quotes and null stands
    // bare.
    QTest::addColumn<QString>("changed"); // column=value (a JSON value)
    struct Case {
        const char *provider, *readParams, *row, *keys, *changed;
    };
    // A fragment without braces: the rows below put "{" before it and go on with a comma, so it
    // must neither start nor end with one.
    const std::string audit =
        std::string(R"("ACT_USUA":"ADMIN","ACT_HORA":")") + kNow + R"(","ACT_ESTA":"A")";
    const std::string groups =
        "{" + audit +
        R"(,"COD_EMPR":1,"COD_GRUP":40,"NMB_GRUP":"Nueva","DES_GRUP":"Grupo nuevo","IND_ACTI":"A"})";
    // Group 20 has to agree with P_COD_GRUP in this provider's read parameters below; with another
    // group the inserted row would not be among the rows read back.
    const std::string users = "{" + audit + R"(,"COD_EMPR":1,"COD_GRUP":20,"COD_USUA":"ANA"})";
    const std::string endpoints =
        "{" + audit +
        R"(,"COD_EMPR":1,"COD_ENDP":9,"COD_GRUP":10,"NMB_ENDP":"Saldo","MET_ENDP":"P","URL_ENDP":"https://x.example","RES_ENDP":"/saldo","AUT_ENDP":"N","DES_ENDP":"Consulta de saldo","BDY_FRMT":"J","AUT_UENP":"N"})";
    // Item 7 here and item 8 in the next row lie past the demo endpoint's items 0 to 6, so the
    // inserts do not hit an existing key.
    const std::string header =
        "{" + audit +
        R"(,"COD_EMPR":1,"COD_ENDP":2,"SEC_ITEM":7,"NMB_ITEM":"Accept","TYP_ITEM":"H","TYP_DATA":"S","VAL_ITEM":"*/*","USE_ENDP":"N"})";
    const std::string element =
        "{" + audit +
        R"(,"COD_EMPR":1,"COD_ENDP":2,"SEC_ITEM":8,"NMB_ITEM":"moneda","TYP_ITEM":"E","TYP_DATA":"S","VAL_ITEM":"COP","USE_ENDP":"N"})";
    // Does not use the audit fragment because this row carries no ACT_HORA. The \n stands in a raw
    // literal, so it reaches the JSON parser as an escape and becomes a real line break, which the
    // memo column has to give back unchanged.
    const std::string note =
        R"({"FOR_NOTA":"FrmGnZelto","RMT_NOTA":1,"ALE_NOTA":"N","TIP_ALER":"U","TEM_NOTA":"Revisar","USU_NOTA":"ADMIN","USU_ALTE":"ADMIN","FEC_NOTA":")" +
        std::string(kNow) + R"(","LIT_NOTA":"texto\nlargo","ACT_USUA":"ADMIN","ACT_ESTA":"A"})";
    const std::string recipient =
        "{" + audit + R"(,"FOR_NOTA":"FrmGnZelto","RMT_NOTA":1,"COD_EMPR":1,"COD_EMPL":1001})";
    const std::string file =
        "{" + audit +
        R"(,"FOR_NOTA":"FrmGnZelto","RMT_NOTA":1,"RUT_FILE":"/tmp/a.pdf","DES_FILE":"Factura"})";
    // The five strings follow the order of the columns declared after "engine": provider, read
    // parameters, row, key columns, change. The note is stored as "FrmGnZelto" but read with
    // "FRMGNZELTO", so that case passes only if the provider finds it regardless of letter case.
    const std::vector<std::array<std::string, 5>> cases{
        {"SPrvdrGnGiapi", R"([{"name":"P_COD_EMPR","type":"int16","value":1}])", groups,
         "COD_EMPR,COD_GRUP", R"(NMB_GRUP="Cambiada")"},
        {"SPrvdrGnDugia",
         R"([{"name":"P_COD_EMPR","type":"int16","value":1},{"name":"P_COD_GRUP","type":"int16","value":20}])",
         users, "COD_EMPR,COD_GRUP,COD_USUA", R"(ACT_ESTA="M")"},
        {"SPrvdrGnZelto",
         R"([{"name":"P_COD_EMPR","type":"int16","value":1},{"name":"P_COD_GRUP","type":"int32","value":10}])",
         endpoints, "COD_EMPR,COD_ENDP", R"(AUT_TOKN="abc")"},
        {"SPrvdrGnDeapiHeader",
         R"([{"name":"P_COD_EMPR","type":"int16","value":1},{"name":"P_COD_ENDP","type":"int16","value":2}])",
         header, "COD_EMPR,COD_ENDP,SEC_ITEM", R"(VAL_ITEM=null)"},
        {"SPrvdrGnDeapiElements",
         R"([{"name":"P_COD_EMPR","type":"int16","value":1},{"name":"P_COD_ENDP","type":"int16","value":2}])",
         element, "COD_EMPR,COD_ENDP,SEC_ITEM", R"(SEC_ITCT=2)"},
        {"DtsPGnNotas", R"([{"name":"PST_FOR_NOTA","value":"FRMGNZELTO"}])", note,
         "FOR_NOTA,RMT_NOTA", R"(FEC_ALER="2026-12-31T08:30:00.000")"},
        {"DtsPGnConot",
         R"([{"name":"FOR_NOTA","value":"FrmGnZelto"},{"name":"RMT_NOTA","type":"int32","value":1}])",
         recipient, "FOR_NOTA,RMT_NOTA,COD_EMPR,COD_EMPL", R"(ACT_ESTA="M")"},
        {"DtsPGnNfile",
         R"([{"name":"PST_FOR_NOTA","value":"FRMGNZELTO"},{"name":"PIN_RMT_NOTA","type":"int32","value":1}])",
         file, "FOR_NOTA,RMT_NOTA,RUT_FILE", R"(DES_FILE="Factura firmada")"},
    };
    for (const QString &engine : ServerHarness::engines())
        for (const auto &c : cases)
            QTest::addRow("%s/%s", qPrintable(engine), c[0].c_str())
                << engine << QString::fromStdString(c[0]) << QString::fromStdString(c[1])
                << QString::fromStdString(c[2]) << QString::fromStdString(c[3])
                << QString::fromStdString(c[4]);
}

// Takes one row through its life: insert, read back, modify one column, read back, delete, and
// read again to see it gone. The steps depend on each other, since the row read after one step is
// the original sent with the next.
void TestServerProviders::applyInsertModifyDelete() {
    QFETCH(QString, engine);
    QFETCH(QString, provider);
    QFETCH(QString, readParams);
    QFETCH(QString, row);
    QFETCH(QString, keyColumns);
    QFETCH(QString, changed);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.login(QStringLiteral("ADMIN"));
    const json params = json::parse(readParams.toStdString());
    const json values = json::parse(row.toStdString());
    // Splits at the first "=" only, so the value may contain that sign itself. NMB_GRUP="Cambiada"
    // gives the column NMB_GRUP and the JSON string "Cambiada"; VAL_ITEM=null gives a JSON null,
    // which tests clearing a column.
    const std::string changedColumn = changed.section(QLatin1Char('='), 0, 0).toStdString();
    const json changedValue = json::parse(changed.section(QLatin1Char('='), 1).toStdString());

    // Sends a delta of a single change and returns the whole reply, so the caller can tell a
    // refused request ("error") from a change that failed (errorCount in "result").
    auto apply = [&](const json &change) {
        return h.call("provider.applyUpdates", {{"object", object.toStdString()},
                                                {"provider", provider.toStdString()},
                                                {"maxErrors", -1},
                                                {"delta", json::array({change})}});
    };
    // Reads the table again through the provider and picks the row whose key columns equal those
    // inserted. The result is an object from column name to value, the form a change needs for its
    // "original", or JSON null when no row matches.
    auto findRow = [&]() -> json {
        const json packet = h.getRecords(object, provider.toStdString(), params)["result"];
        for (const json &r : packet["rows"]) {
            bool match = true;
            for (const QString &k : keyColumns.split(QLatin1Char(','))) {
                const int c = column(packet, k.toStdString());
                // A key column missing from the packet counts as no match. The inserted row must
                // hold all the key columns named by its case, because values is const and
                // operator[] on a const json requires the key to exist.
                if (c < 0 || r[std::size_t(c)] != values[k.toStdString()])
                    match = false;
            }
            if (match) {
                json named;
                for (std::size_t i = 0; i < packet["fields"].size(); ++i)
                    named[packet["fields"][i]["name"].get<std::string>()] = r[i];
                return named;
            }
        }
        return nullptr;
    };

    json reply = apply({{"kind", "insert"}, {"values", values}});
    QVERIFY2(!reply.contains("error"), reply.dump().c_str());
    QCOMPARE(reply["result"]["errorCount"], json(0));
    json stored = findRow();
    QVERIFY2(!stored.is_null(), "inserted row not read back");
    // Compares only the columns that were sent; the stored row may have more, such as AUT_TOKN,
    // which the endpoint case leaves out of its insert and sets afterwards.
    for (auto it = values.begin(); it != values.end(); ++it)
        QVERIFY2(stored[it.key()] == it.value(),
                 (it.key() + " = " + stored[it.key()].dump()).c_str());

    // The original carries the full row as read, while values names just the column to change.
    reply = apply(
        {{"kind", "modify"}, {"original", stored}, {"values", {{changedColumn, changedValue}}}});
    QCOMPARE(reply["result"]["errorCount"], json(0));
    // Reading again is needed for the delete as well as for the check: its original has to
    // describe the row as it is now, not as it was before the change.
    stored = findRow();
    QCOMPARE(stored[changedColumn], changedValue);

    reply = apply({{"kind", "delete"}, {"original", stored}});
    QCOMPARE(reply["result"]["errorCount"], json(0));
    QVERIFY(findRow().is_null());
}

// Two sessions work from the same copy of a row. The original sent with a change is what lets the
// server notice that the stored value has moved on since the client read it.
void TestServerProviders::concurrentChangeIsConflict() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString a = h.login(QStringLiteral("ADMIN"));
    const QString b = h.login(QStringLiteral("ANA"));
    const json params = json::array({param("P_COD_EMPR", "int16", 1)});
    const json packet = h.getRecords(b, "SPrvdrGnGiapi", params)["result"];
    // Turns the first row into an object by column name. It is read once and kept unchanged on
    // purpose: both sessions send it, so it is out of date as soon as the first change is stored.
    json original;
    for (std::size_t i = 0; i < packet["fields"].size(); ++i)
        original[packet["fields"][i]["name"].get<std::string>()] = packet["rows"][0][i];
    // The checks below take rows[0] to be group 10, so a different order or different demo data
    // fails here, with a clear cause.
    QCOMPARE(original["COD_GRUP"], json(10));

    auto modify = [&](const QString &object, const char *name) {
        return h.call(
            "provider.applyUpdates",
            {{"object", object.toStdString()},
             {"provider", "SPrvdrGnGiapi"},
             {"maxErrors", -1},
             {"delta",
              {{{"kind", "modify"}, {"original", original}, {"values", {{"NMB_GRUP", name}}}}}}});
    };
    // A goes first and its original still matches the table. B then sends the same original, whose
    // NMB_GRUP no longer equals the stored "Pagos A".
    QCOMPARE(modify(a, "Pagos A")["result"]["errorCount"], json(0));
    // B still holds the row as it was: its change must not overwrite A's.
    const json conflict = modify(b, "Pagos B")["result"];
    // A conflict is an entry in the result and not a JSON-RPC error: the request itself was
    // handled, and index 0 names the change in the delta that failed.
    QCOMPARE(conflict["errorCount"], json(1));
    QCOMPARE(conflict["errors"][0]["index"], json(0));
    QVERIFY(conflict["errors"][0]["message"].get<std::string>().find("changed by another user") !=
            std::string::npos);
    // A change of another column with B's stale original still applies: only the changed
    // columns' originals are compared.
    const json other =
        h.call("provider.applyUpdates", {{"object", b.toStdString()},
                                         {"provider", "SPrvdrGnGiapi"},
                                         {"delta",
                                          {{{"kind", "modify"},
                                            {"original", original},
                                            {"values", {{"DES_GRUP", "Otra"}}}}}}})["result"];
    QCOMPARE(other["errorCount"], json(0));
    const json after = h.getRecords(a, "SPrvdrGnGiapi", params)["result"];
    // Checks the table and not just the reply: A's name has to survive both the refused change and
    // B's later change of DES_GRUP in the same row.
    QCOMPARE(after["rows"][0][std::size_t(column(after, "NMB_GRUP"))], json("Pagos A"));
    // Deleting a row another user already deleted is reported as well.
    json gone = original;
    // No row has group 99, so to the server this delete looks the same as one whose row was
    // removed after the client read it.
    gone["COD_GRUP"] = 99;
    const json del = h.call("provider.applyUpdates",
                            {{"object", b.toStdString()},
                             {"provider", "SPrvdrGnGiapi"},
                             {"delta", {{{"kind", "delete"}, {"original", gone}}}}})["result"];
    QCOMPARE(del["errorCount"], json(1));
}

// Two transactions that update the same rows in opposite orders can each hold a row the other
// waits for. The test provokes that pattern repeatedly and requires both deltas to succeed, so a
// deadlock must not reach the client as a failed change.
void TestServerProviders::deltasInOppositeOrdersBothApply() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        QSKIP(qPrintable(h.skipReason()));
    const QString a = h.login(QStringLiteral("ADMIN"));
    const QString b = h.login(QStringLiteral("ADMIN"));
    // Groups 71 and 72 start with the name "n0" and the description "d0", the values round 1
    // expects to find as originals.
    json inserts = json::array();
    for (int code : {71, 72})
        inserts.push_back({{"kind", "insert"},
                           {"values",
                            {{"ACT_USUA", "ADMIN"},
                             {"ACT_HORA", kNow},
                             {"ACT_ESTA", "A"},
                             {"COD_EMPR", 1},
                             {"COD_GRUP", code},
                             {"NMB_GRUP", "n0"},
                             {"DES_GRUP", "d0"},
                             {"IND_ACTI", "A"}}}});
    QCOMPARE(h.call("provider.applyUpdates", {{"object", a.toStdString()},
                                              {"provider", "SPrvdrGnGiapi"},
                                              {"delta", inserts}})["result"]["errorCount"],
             json(0));
    // One session changes the names of 71 then 72, the other the descriptions of 72 then 71,
    // both at once, round after round: neither may fail, and neither change may be lost.
    auto delta = [](const char *column, const std::string &from, const std::string &to,
                    std::initializer_list<int> codes) {
        json changes = json::array();
        // The original holds the key and the old value of the one column being changed. That makes
        // the rounds a chain: if round 5 had lost its change to "n5", round 6 would send "n5" as
        // the original and be reported as a conflict.
        for (int code : codes)
            changes.push_back({{"kind", "modify"},
                               {"original", {{"COD_EMPR", 1}, {"COD_GRUP", code}, {column, from}}},
                               {"values", {{column, to}}}});
        return changes;
    };
    // Builds the request text and hands it straight to the handler, so the handler is all the two
    // worker threads use of the harness. The lambda keeps no state of its own and can run in both
    // at once.
    auto apply = [&](const QString &object, const json &changes) {
        const json request{{"jsonrpc", "2.0"},
                           {"id", 1},
                           {"method", "provider.applyUpdates"},
                           {"params",
                            {{"object", object.toStdString()},
                             {"provider", "SPrvdrGnGiapi"},
                             {"maxErrors", -1},
                             {"delta", changes}}}};
        return json::parse(
            h.handler().handle(QByteArray::fromStdString(request.dump())).toStdString());
    };
    constexpr int kRounds = 20;
    for (int round = 1; round <= kRounds; ++round) {
        // Round 1 changes "n0" to "n1" and "d0" to "d1", and the last round ends at "n20" and
        // "d20".
        const std::string before = std::to_string(round - 1), after = std::to_string(round);
        // A starting gate, new for each round: both threads count themselves in and wait for the
        // other, so that the two deltas overlap instead of running one after the other.
        std::atomic<int> ready{0};
        auto run = [&](const QString &object, const json &changes) {
            // The async policy is required: a deferred task would start only inside get() and wait
            // there for a second one that has not begun. object and changes are copied because the
            // delta passed to run() is a temporary that is gone before the thread ends; ready is
            // taken by reference and has to outlive both tasks.
            return std::async(std::launch::async, [&, object, changes] {
                ++ready;
                while (ready.load() < 2)
                    std::this_thread::yield();
                return apply(object, changes);
            });
        };
        auto names = run(a, delta("NMB_GRUP", "n" + before, "n" + after, {71, 72}));
        auto descriptions = run(b, delta("DES_GRUP", "d" + before, "d" + after, {72, 71}));
        // Both results are collected before anything is checked. A failing QVERIFY2 returns from
        // the test, and by then neither thread may still be using ready or the harness.
        const json replies[] = {names.get(), descriptions.get()};
        for (const json &reply : replies)
            QVERIFY2(reply.contains("result") && reply["result"]["errorCount"] == json(0),
                     (std::to_string(round) + ": " + reply.dump()).c_str());
    }
    const json packet =
        h.getRecords(a, "SPrvdrGnGiapi", json::array({param("P_COD_EMPR", "int16", 1)}))["result"];
    // Counts the rows checked, because the loop would pass without comparing anything if groups 71
    // and 72 were absent.
    int found = 0;
    for (const json &row : packet["rows"]) {
        const int code = row[std::size_t(column(packet, "COD_GRUP"))].get<int>();
        if (code != 71 && code != 72)
            continue;
        ++found;
        // Both columns have to be at round 20 in the same row. An update that wrote back the whole
        // row from an old copy would leave one of them behind.
        QCOMPARE(row[std::size_t(column(packet, "NMB_GRUP"))], json("n" + std::to_string(kRounds)));
        QCOMPARE(row[std::size_t(column(packet, "DES_GRUP"))], json("d" + std::to_string(kRounds)));
    }
    QCOMPARE(found, 2);
}

// Sends the same delta twice with different error limits, to show what is undone in each case.
void TestServerProviders::failingChangeLeavesTableUnchanged() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.login(QStringLiteral("ADMIN"));
    const json params = json::array({param("P_COD_EMPR", "int16", 1)});
    // The rows as they stand before any change; both halves of the test measure against this copy.
    const json before = h.getRecords(object, "SPrvdrGnGiapi", params)["result"]["rows"];
    auto group = [](int code, const char *name) {
        return json{{"ACT_USUA", "ADMIN"}, {"ACT_HORA", kNow}, {"ACT_ESTA", "A"},
                    {"COD_EMPR", 1},       {"COD_GRUP", code}, {"NMB_GRUP", name},
                    {"DES_GRUP", "d"},     {"IND_ACTI", "A"}};
    };
    json missingName = group(51, "x");
    missingName["NMB_GRUP"] = nullptr; // required column
    // By index: 0 is good, 1 repeats the key of the stored group 10, 2 lacks the required name, 3
    // is good. A good change on either side of the failures shows whether earlier work is undone
    // and later work still done.
    const json delta = json::array({{{"kind", "insert"}, {"values", group(50, "Uno")}},
                                    {{"kind", "insert"}, {"values", group(10, "Duplicada")}},
                                    {{"kind", "insert"}, {"values", missingName}},
                                    {{"kind", "insert"}, {"values", group(52, "Dos")}}});
    // maxErrors 0: the first error undoes the whole delta.
    json reply = h.call("provider.applyUpdates", {{"object", object.toStdString()},
                                                  {"provider", "SPrvdrGnGiapi"},
                                                  {"maxErrors", 0},
                                                  {"delta", delta}})["result"];
    // One error although index 2 would fail too: with a limit of 0 the work ends at the first
    // failure, index 1.
    QCOMPARE(reply["errorCount"], json(1));
    QCOMPARE(reply["errors"][0]["index"], json(1));
    // Equal rows mean that the insert of group 50, which had succeeded before the failure, was
    // undone too. The second call relies on this, since a group 50 left behind would make index 0
    // a duplicate.
    QCOMPARE(h.getRecords(object, "SPrvdrGnGiapi", params)["result"]["rows"], before);

    // No limit: each failing change is reported and undone by itself, the others are kept.
    reply = h.call("provider.applyUpdates", {{"object", object.toStdString()},
                                             {"provider", "SPrvdrGnGiapi"},
                                             {"maxErrors", -1},
                                             {"delta", delta}})["result"];
    QCOMPARE(reply["errorCount"], json(2));
    QCOMPARE(reply["errors"][0]["index"], json(1));
    QCOMPARE(reply["errors"][1]["index"], json(2));
    const json rows = h.getRecords(object, "SPrvdrGnGiapi", params)["result"]["rows"];
    // The two extra rows are groups 50 and 52, at indexes 0 and 3. Group 52 comes after both
    // failures, so a failed change must not keep the following ones from being applied.
    QCOMPARE(rows.size(), before.size() + 2);
    // The duplicate did not overwrite the stored group 10.
    bool pagosKept = false;
    // Searches for the name with its quotes in the row's JSON text, so a longer name that merely
    // contains Pagos does not count.
    for (const json &r : rows)
        if (r.dump().find("\"Pagos\"") != std::string::npos)
            pagosKept = true;
    QVERIFY2(pagosKept, rows.dump().c_str());
}

// The company a session works for limits what it can read and write, whatever company the request
// names. The order matters: the same read is refused before AsignaEmpresa and answered after it.
void TestServerProviders::sessionCompanyConfinesProviders() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString admin = h.login(QStringLiteral("ADMIN"));
    const json company2 = json::array({param("P_COD_EMPR", "int16", 2)});
    // -32602 is the JSON-RPC code for invalid parameters: the whole read is refused, instead of
    // being answered with an empty packet.
    QCOMPARE(ServerHarness::errorCode(h.getRecords(admin, "SPrvdrGnGiapi", company2)), -32602);
    // Calls AsignaEmpresa on the session object with one argument, a typed array with lower bound
    // 0 and a single int32, the company.
    auto assign = [&](const QString &object, int company) {
        const json arg{{"type", "array"},
                       {"low", 0},
                       {"items", json::array({{{"type", "int32"}, {"value", company}}})}};
        return h.call("object.invoke", {{"object", object.toStdString()},
                                        {"method", "AsignaEmpresa"},
                                        {"args", json::array({arg})}});
    };
    QCOMPARE(ServerHarness::errorCode(assign(admin, 2)), 0);
    // Repeats the refused read with the same parameters, so the assignment is the only thing that
    // can have made the difference.
    const json rows = h.getRecords(admin, "SPrvdrGnGiapi", company2);
    QCOMPARE(rows["result"]["rows"].size(), std::size_t(1));
    // Rows of another company are refused per change.
    const json wrong = h.call("provider.applyUpdates", {{"object", admin.toStdString()},
                                                        {"provider", "SPrvdrGnGiapi"},
                                                        {"delta",
                                                         {{{"kind", "insert"},
                                                           {"values",
                                                            {{"ACT_USUA", "ADMIN"},
                                                             {"ACT_HORA", kNow},
                                                             {"ACT_ESTA", "A"},
                                                             {"COD_EMPR", 1},
                                                             {"COD_GRUP", 77},
                                                             {"NMB_GRUP", "x"},
                                                             {"DES_GRUP", "x"},
                                                             {"IND_ACTI", "A"}}}}}}});
    // The session now works for company 2, so an insert with COD_EMPR 1 fails. It is counted in
    // the result like any other failing change, unlike the read above, which was refused as a
    // whole.
    QCOMPARE(wrong["result"]["errorCount"], json(1));
    // ANA works for company 1 only.
    const QString ana = h.login(QStringLiteral("ANA"));
    const json refused = assign(ana, 2);
    QCOMPARE(ServerHarness::errorCode(refused), -32011);
    // The message has to name the company that was refused, so the code alone is not enough.
    QVERIFY(refused["error"]["message"].get<std::string>().find("empresa 2") != std::string::npos);
}

// The first row of a packet is read through Qt's variants and the others straight from the
// database's own results: every row gives the same JSON for the same stored values, escapes and
// date-times included.
void TestServerProviders::everyRowIsWrittenAsTheFirst() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.login(QStringLiteral("ADMIN"));
    // Covers text without escapes, quotes and backslashes, a quote as the eighth byte, control
    // characters, UTF-8 sequences of two and four bytes, and the empty string, which must not turn
    // into null. The UTF-8 literal is split after \xb1 because a hex escape takes in all the hex
    // digits that follow it, and the "a" of "and" is one.
    const std::vector<std::string> texts{
        "plain text longer than a word",
        "quote \" and back\\slash",
        "1234567\"9 escape after a plain word",
        std::string("controls \x01\x1f\t\n\r\x7f end"),
        "\xc3\xb1"
        "and\xc3\xba \xf0\x9f\x99\x82 \xd1\x82\xd0\xb5\xd0\xba\xd1\x81\xd1\x82",
        "",
    };
    const bool sqlite = engine == QLatin1String("sqlite");
    // Items are numbered from 100 up, three rows to a text: 100 to 102 hold the first text, 103 to
    // 105 the second, and so on to 117.
    int item = 100;
    for (const std::string &t : texts) {
        for (int copy = 0; copy < 3; ++copy, ++item) {
            // Inserts with SQL instead of a provider, so the stored values do not depend on the
            // code that applies deltas. The date-time and SEC_ITCT are literals, since they differ
            // by engine, and the texts are bound, which spares them any quoting. Endpoint 90 keeps
            // these rows apart from the demo endpoint's.
            h.db().exec(
                QStringLiteral(
                    "INSERT INTO GN_DEAPI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ENDP, "
                    "SEC_ITEM, NMB_ITEM, TYP_ITEM, TYP_DATA, VAL_ITEM, SEC_ITCT, USE_ENDP, "
                    "END_CODE, VAL_ENDP) VALUES ('ADMIN', %1, 'A', 1, 90, ?, ?, 'E', 'S', ?, "
                    "%2, 'N', NULL, ?)")
                    .arg(sqlite ? QStringLiteral("'2026-12-22 10:00:00'")
                                : QStringLiteral("TIMESTAMP '2026-12-22 10:00:00'"),
                         // SQLite keeps a fraction in an integer column as it is given.
                         sqlite ? QStringLiteral("2.5") : QStringLiteral("-7")),
                {item, QString::fromStdString(t), QString::fromStdString(t),
                 QString::fromStdString(t.substr(0, 20))});
        }
    }
    const json reply = h.getRecords(
        object, "SPrvdrGnDeapiElements",
        json::array({param("P_COD_EMPR", "int16", 1), param("P_COD_ENDP", "int16", 90)}));
    QVERIFY2(!reply.contains("error"), reply.dump().c_str());
    const json &packet = reply["result"];
    const json &rows = packet["rows"];
    // Six texts three times make 18 rows, and no others may appear for endpoint 90.
    QCOMPARE(rows.size(), texts.size() * 3);
    const int name = column(packet, "NMB_ITEM");
    const int value = column(packet, "VAL_ITEM");
    const int hour = column(packet, "ACT_HORA");
    const int parent = column(packet, "SEC_ITCT");
    const int code = column(packet, "END_CODE");
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const json &row = rows[i];
        // Relies on the provider returning the rows in item order, so rows 3 to 5 belong to
        // texts[1]. Row 0 alone is the packet's first row; rows 1 and 2 hold the same text and
        // show whether the other path writes it alike.
        const std::string &t = texts[i / 3];
        QCOMPARE(row[name].get<std::string>(), t);
        QCOMPARE(row[value].get<std::string>(), t);
        QCOMPARE(row[hour], json("2026-12-22T10:00:00.000"));
        QCOMPARE(row[parent], json(sqlite ? 3 : -7)); // rounded like a variant rounds it
        // END_CODE was stored as NULL and has to arrive as JSON null, not as an empty string or
        // zero.
        QVERIFY(row[code].is_null());
    }
}

// Needs no engine column, because the test calls the writer without a database.
void TestServerProviders::jsonStringsAreEscaped_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("empty") << QByteArray();
    // Runs from 1 to 127, so it takes in the control characters, the quote and the backslash but
    // not the zero byte.
    QTest::newRow("every byte below 0x80") << [] {
        QByteArray b;
        for (int c = 1; c < 0x80; ++c)
            b += char(c);
        return b;
    }();
    // The quote is at byte 1, the backslash at byte 8 and the control character at byte 16, with
    // plain text between them that has to be copied without loss.
    QTest::newRow("escapes at every offset of a word") << QByteArray("a\"cdefgh\\jklmnop\x02rs");
    // Pieces are added until the text reaches 70000 bytes. One piece in 97 is three characters
    // that need escaping and the others are nine bytes, so the pattern repeats after 3 + 96 * 9 =
    // 867 bytes. As 867 is no multiple of 8, the escapes keep falling on different offsets.
    QTest::newRow("past one slice") << [] {
        QByteArray b;
        for (int i = 0; b.size() < 70000; ++i)
            b += (i % 97 == 0) ? QByteArray("\"\n\\") : QByteArray("texto \xc3\xb1 ");
        return b;
    }();
    QTest::newRow("only escapes past one slice") << QByteArray(40000, '\x01');
}

// The packet's strings are valid JSON that reads back as the bytes written.
void TestServerProviders::jsonStringsAreEscaped() {
    QFETCH(QByteArray, text);
    // The brackets make a complete document for the parser. They also show that appendUtf8() adds
    // to what the string already holds and writes the surrounding quotes itself; without them the
    // parse would fail.
    std::string out = "[";
    server::PacketWriter::appendUtf8(out, text.constData(), std::size_t(text.size()));
    out += "]";
    const json parsed = json::parse(out);
    // Compares bytes, so a multi-byte character that was changed or cut counts as a failure.
    QCOMPARE(QByteArray::fromStdString(parsed[0].get<std::string>()), text);
}

// A server started in a locale whose decimal separator is a comma (Qt sets the process's locale
// from the environment) writes the same numbers: PostgreSQL gives them as text.
void TestServerProviders::numbersReadTheSameInAnyLocale() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    // 1234.5 needs a decimal separator and is exact in binary, so the comparison at the end can be
    // strict. A parser that expects a comma would stop at the point and give 1234.
    h.db().exec(QStringLiteral("UPDATE GN_EMPRE SET NIT_EMPR = 1234.5 WHERE COD_EMPR = 1"));
    // The machine may lack a Spanish locale, so one is compiled into a directory that is removed
    // when the test ends.
    QTemporaryDir locales;
    QProcess localedef;
    localedef.start(QStringLiteral("localedef"),
                    {QStringLiteral("-i"), QStringLiteral("es_ES"), QStringLiteral("-f"),
                     QStringLiteral("UTF-8"), locales.filePath(QStringLiteral("es_ES.UTF-8"))});
    // waitForFinished() also returns false when the program could not be started, so a system
    // without localedef skips the test and does not fail it.
    if (!localedef.waitForFinished(60000) || localedef.exitCode() != 0)
        QSKIP("localedef cannot make the es_ES locale here");
    // qgetenv() gives a null array for a variable that is not set and an empty one for a variable
    // set to nothing; the restore below depends on that difference.
    const QByteArray before = qgetenv("LOCPATH");
    qputenv("LOCPATH", QFile::encodeName(locales.path()));
    // LOCPATH has to be set before this call, as it tells the C library where to look for the new
    // locale. Only the number format is switched, and the result is kept because a failure must
    // not leave the function yet.
    const bool set = std::setlocale(LC_NUMERIC, "es_ES.UTF-8") != nullptr;
    const json reply = h.getRecords(h.login(QStringLiteral("ADMIN")), "DtsGnEmpre",
                                    json::array({param("PSM_COD_EMPR", "int16", 1)}));
    // The locale and LOCPATH belong to the whole process, so they are put back before any check.
    // QSKIP and QVERIFY2 return at once, and doing it later would let a skip or a failure carry
    // the comma into the tests that follow.
    std::setlocale(LC_NUMERIC, "C");
    if (before.isNull())
        qunsetenv("LOCPATH");
    else
        qputenv("LOCPATH", before);
    if (!set)
        QSKIP("the es_ES locale made here cannot be used");
    QVERIFY2(!reply.contains("error"), reply.dump().c_str());
    const json &packet = reply["result"];
    // The expected value is a JSON number, so a number sent as the text "1234.5" would fail as
    // well as a truncated one.
    QCOMPARE(packet["rows"][0][column(packet, "NIT_EMPR")], json(1234.5));
}

// Supplies a main() with a QCoreApplication, so the tests run without a display. The .moc include
// after it is needed because a class with Q_OBJECT is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestServerProviders)
#include "tst_ServerProviders.moc"
