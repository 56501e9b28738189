/*
 * Sends a fixed set of JSON-RPC request bodies through the request handler twice, once for each
 * way of reading them, and compares the replies and log lines after blanking out what varies
 * between runs. The data function pairs each body with each engine and with whether the reader is
 * expected to take it. Bodies carry placeholders: OBJ becomes the id of the engine's logged-in
 * object, FRESH a new object for each run. One harness per engine is built at first use and shared
 * by its rows, so the rows of an engine depend on the same server state and the same login.
 */
#include "tests/support/PostgresRequired.h"
#include "tests/support/ServerHarness.h"

#include "server/core/ReplyText.h"
#include "server/core/RequestHandler.h"
#include "server/core/RequestRead.h"

#include <QRegularExpression>
#include <QTest>

#include <map>

using server::RequestHandler;
using server::RequestRead;
using testsupport::ServerHarness;

// A request read straight from its text is answered as the same request read through its tree:
// the same reply, byte for byte, and the same log line. The requests the reader gives up on are
// answered by the tree in both readings; the table says which ones it takes.
class TestServerRequestRead : public QObject {
    Q_OBJECT

private slots:
    void sameReply_data();
    void sameReply();
    // Drops the harnesses once the last row has run, while the test framework is still active, not
    // in the destructor of the test object.
    void cleanupTestCase() { m_harness.clear(); }

private:
    // Returns the harness of `engine`, building it on the first call. The map keeps ownership, and
    // the result may be a harness that is not ok(), so callers check that first.
    ServerHarness *harness(const QString &engine);

    // A harness with the id of the object logged in on it; `object` stays empty when the harness
    // could not be set up.
    struct Engine {
        std::unique_ptr<ServerHarness> h;
        QString object;
    };
    // Keyed by engine name and filled through harness(). Map entries do not move when another
    // engine is added, so a reference to one stays valid until the map is cleared.
    std::map<QString, Engine> m_harness;
};

ServerHarness *TestServerRequestRead::harness(const QString &engine) {
    Engine &e = m_harness[engine];
    // A harness that failed to start is kept as well, so its setup is not tried again for each of
    // the engine's rows.
    if (!e.h) {
        e.h = std::make_unique<ServerHarness>(engine);
        if (e.h->ok())
            e.object = e.h->login(QStringLiteral("ANA"));
    }
    return e.h.get();
}

namespace {

// A request around `params` (the members after the object), with id 7.
QByteArray call(const char *method, const char *params) {
    // The comma is added only when more members follow: empty `params` gives
    // "params":{"object":"OBJ"}}, still well-formed JSON.
    return QByteArray(R"({"jsonrpc":"2.0","id":7,"method":")") + method +
           R"(","params":{"object":"OBJ")" + (*params ? "," : "") + params + "}}";
}

// A provider.getRecords request. A comma always follows the provider, so `rest` must hold at least
// one member for the body to stay valid.
QByteArray lookup(const char *provider, const char *rest) {
    return call("provider.getRecords",
                QByteArray(R"("provider":")").append(provider).append("\",").append(rest));
}

// A lookup that carries its own SQL and exactly one parameter, `param` being a whole JSON object.
// `sql` goes into a JSON text as it stands, so a quote or backslash in it would have to be escaped
// by the caller.
QByteArray clientText(const char *sql, const char *param) {
    return lookup("DtsPTemporal", QByteArray(R"("commandText":")")
                                      .append(sql)
                                      .append(R"(","params":[)")
                                      .append(param)
                                      .append("]"));
}

// The id is pasted in as raw JSON, so that spellings such as 1.50, 1E2 or -0 reach the server
// unchanged; a text id has to bring its own quotes.
QByteArray withId(const char *id) {
    return QByteArray(R"({"jsonrpc":"2.0","id":)") + id +
           R"(,"method":"provider.getRecords","params":{"object":"OBJ","provider":)"
           R"("SPrvdrGnGiapi","params":[{"name":"P_COD_EMPR","type":"int16","value":1}]}})";
}

// Puts `depth` empty arrays inside each other in an unknown member ahead of "object", so a reader
// has to get past them to find the object. The request and its params add two levels: nested(20)
// is 22 deep.
QByteArray nested(int depth) {
    return QByteArray(R"({"jsonrpc":"2.0","id":1,"method":"object.release","params":{"x":)") +
           QByteArray(depth, '[') + QByteArray(depth, ']') + R"(,"object":"FRESH"}})";
}

// What differs between two runs of the same request: a log line's duration, the id of an
// object just created.
QString steady(QString text) {
    // Needs the spaces on both sides, which the replacement puts back: " 12ms " becomes " Nms ".
    static const QRegularExpression duration(QStringLiteral(" [0-9]+ms "));
    // Matches only a quoted run of exactly 32 lower-case hex digits, so shorter numbers and
    // ordinary texts in a reply are still compared as they are.
    static const QRegularExpression objectId(QStringLiteral("\"[0-9a-f]{32}\""));
    return text.replace(duration, QStringLiteral(" Nms ")).replace(objectId, QStringLiteral("ID"));
}

} // namespace

// Makes one row for each engine and case. `scanned` says whether the reader takes the body, not
// whether the request succeeds: a missing provider or refused SQL is still a row the reader takes.
void TestServerRequestRead::sameReply_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("scanned");

    const char *const byKey = R"("params":[{"name":"P_COD_EMPR","type":"int16","value":1}])";
    // The placeholder :P has to match the name "P" in the parameters that the cases pair with this
    // text.
    const char *const empr = "SELECT COD_EMPR, NMB_GRUP FROM GN_GIAPI WHERE COD_EMPR = :P";
    struct Case {
        const char *name;
        QByteArray body;
        bool scanned;
    };
    const QList<Case> cases{
        // Well formed: the reader takes them.
        {"lookup by key", lookup("SPrvdrGnGiapi", byKey), true},
        {"lookup, two typed keys",
         lookup("SPrvdrGnDugia", R"("params":[{"name":"P_COD_EMPR","type":"int16","value":1},)"
                                 R"({"name":"P_COD_GRUP","type":"int32","value":1}])"),
         true},
        {"lookup, null command text and spaces",
         lookup("SPrvdrGnGiapi",
                R"( "commandText" : null , "params" : [ { "value" : 1 , "type" : "int16" ,)"
                R"( "name" : "P_COD_EMPR" } ] )"),
         true},
        {"lookup, unknown members",
         lookup("SPrvdrGnGiapi", R"("extra":{"a":[1,{"b":null}]},)"
                                 R"("params":[{"name":"P_COD_EMPR",)"
                                 R"("type":"int16","value":1,"x":[]}])"),
         true},
        {"lookup, escaped names",
         lookup("SPrvdrGn\\u0047iapi",
                R"("params":[{"n\u0061me":"P_COD_\u0045MPR","type":"int16","value":1}])"),
         true},
        {"lookup, no such provider", lookup("SPrvdrNone", byKey), true},
        {"lookup, no such object", QByteArray(lookup("SPrvdrGnGiapi", byKey)).replace("OBJ", "abc"),
         true},
        {"client text int16", clientText(empr, R"({"name":"P","type":"int16","value":1})"), true},
        {"client text int32", clientText(empr, R"({"name":"P","type":"int32","value":1})"), true},
        {"client text int64", clientText(empr, R"({"name":"P","type":"int64","value":1})"), true},
        {"client text int64 at its bound",
         clientText(empr, R"({"name":"P","type":"int64","value":-9223372036854775808})"), true},
        {"client text float", clientText(empr, R"({"name":"P","type":"float","value":1.0})"), true},
        {"client text float exponent",
         clientText(empr, R"({"name":"P","type":"float","value":1e0})"), true},
        {"client text text", clientText(empr, R"({"name":"P","type":"text","value":"1"})"), true},
        {"client text bare text", clientText(empr, R"({"name":"P","value":"1"})"), true},
        {"client text escaped text",
         clientText("SELECT COD_EMPR FROM GN_GIAPI WHERE NMB_GRUP = :P",
                    R"({"name":"P","type":"string","value":"a\"b\\c\n\u00e9\ud83d\ude00"})"),
         true},
        {"client text Boolean",
         clientText("SELECT COD_EMPR FROM GN_GIAPI WHERE :P", R"({"name":"P","value":true})"),
         true},
        {"client text null", clientText(empr, R"({"name":"P","type":"null","value":null})"), true},
        {"client text no value", clientText(empr, R"({"name":"P"})"), true},
        {"client text empty", clientText(empr, R"({"name":"P","type":"empty","value":5})"), true},
        {"client text date-time",
         clientText("SELECT COD_EMPR FROM GN_GIAPI WHERE ACT_HORA < :P",
                    R"({"name":"P","type":"datetime","value":"2030-01-01T10:00:00.000"})"),
         true},
        {"client text refused by the database",
         clientText("SELECT * FROM gn_sesio WHERE 1 = :P", R"({"name":"P","value":"1"})"), true},
        {"id -0", withId("-0"), true},
        {"id big number", withId("18446744073709551615"), true},
        {"id past 64 bits", withId("-92233720368547758090"), true},
        {"id fraction", withId("1.50"), true},
        {"id exponent", withId("1E2"), true},
        {"id text", withId(R"("a-1")"), true},
        {"id escaped text", withId(R"("a\/\u00e9\"\t\u0001")"), true},
        {"id null", withId("null"), true},
        {"no id", QByteArray(withId("1")).replace(R"("id":1,)", ""), true},
        {"execute",
         call("provider.execute",
              R"("provider":"DtsPTemporal","commandText":"UPDATE GN_GIAPI SET DES_GRUP = :N )"
              R"(WHERE COD_EMPR = 1","params":[{"name":"N","value":"d"}])"),
         true},
        {"execute without params",
         call("provider.execute",
              R"("provider":"DtsPTemporal","commandText":"UPDATE GN_GIAPI SET DES_GRUP = 'e' )"
              R"(WHERE COD_EMPR = 1","params":null)"),
         true},
        {"execute, command text null",
         call("provider.execute", R"("provider":"DtsPTemporal","commandText":null)"), true},
        {"invoke with typed arguments",
         call("object.invoke",
              R"("method":"Generic","args":["x",null,true,{"type":"int16","value":2},)"
              R"({"type":"array","low":1,"items":[{"type":"float","value":1.5},)"
              R"({"type":"empty"},{"type":"array","low":0,"items":[]}]}])"),
         true},
        {"invoke, company",
         call("object.invoke", R"("method":"AsignaEmpresa","args":[)"
                               R"({"type":"int16","value":1}])"),
         true},
        {"invoke, unknown remote method", call("object.invoke", R"("method":"Nothing")"), true},
        {"invoke, method null", call("object.invoke", R"("method":null,"args":null)"), true},
        {"create",
         R"({"jsonrpc":"2.0","id":1,"method":"object.create","params":{"classId":)"
         R"("{1B788F33-A32C-4DDB-9B88-642B7137445C}","progId":null}})",
         true},
        {"create, unknown class",
         R"({"jsonrpc":"2.0","id":1,"method":"object.create","params":{"progId":"X"}})", true},
        {"release",
         R"({"jsonrpc":"2.0","id":1,"method":"object.release","params":{"object":)"
         R"("FRESH"}})",
         true},
        {"nested within bounds", nested(20), true},
        // Anything else goes through the tree.
        {"repeated id", QByteArray(withId("1")).replace(R"("id":1,)", R"("id":1,"id":2,)"), false},
        {"repeated object", lookup("SPrvdrGnGiapi", R"("object":"x",)" + QByteArray(byKey)), false},
        {"repeated parameter member",
         lookup("SPrvdrGnGiapi",
                R"("params":[{"name":"P_COD_EMPR","type":"int16","value":1,"value":2}])"),
         false},
        {"object a number", QByteArray(lookup("SPrvdrGnGiapi", byKey)).replace("\"OBJ\"", "5"),
         false},
        {"params a text", lookup("SPrvdrGnGiapi", R"("params":"P_COD_EMPR")"), false},
        {"type a number", lookup("SPrvdrGnGiapi", R"("params":[{"name":"P","type":2}])"), false},
        {"parameter without a name", lookup("SPrvdrGnGiapi", R"("params":[{"value":1}])"), false},
        {"jsonrpc a number", QByteArray(withId("1")).replace(R"("2.0")", "2"), false},
        {"id a Boolean", withId("true"), false},
        {"id out of range", withId("1e400"), false},
        {"no method", R"({"jsonrpc":"2.0","id":1,"params":{}})", false},
        {"no params", R"({"jsonrpc":"2.0","id":1,"method":"object.create"})", false},
        {"unknown method", call("object.destroy", ""), false},
        {"unknown provider method", call("provider.getAll", R"("provider":"SPrvdrGnGiapi")"),
         false},
        {"out of range", clientText(empr, R"({"name":"P","type":"int16","value":99999})"), false},
        {"integer past 64 bits",
         clientText(empr, R"({"name":"P","type":"float",)"
                          R"("value":18446744073709551615})"),
         false},
        {"integer for a text", clientText(empr, R"({"name":"P","value":1})"), false},
        {"unknown type", clientText(empr, R"({"name":"P","type":"money","value":1})"), false},
        {"array parameter", clientText(empr, R"({"name":"P","type":"array","value":1})"), false},
        {"underflowing float", clientText(empr, R"({"name":"P","type":"float","value":1e-400})"),
         false},
        {"bad argument", call("object.invoke", R"("method":"Generic","args":[5])"), false},
        {"deep nesting", nested(70), false},
        {"nesting past the reader", nested(40), false},
        {"syntax error", QByteArray(withId("1")).chopped(1), false},
        {"trailing text", withId("1") + "x", false},
        {"bad escape", lookup("SPrvdrGn\\qiapi", byKey), false},
        {"byte order mark", "\xEF\xBB\xBF" + withId("1"), false},
        {"not an object", "[1]", false},
        {"apply",
         call("provider.applyUpdates",
              R"("provider":"SPrvdrGnGiapi","maxErrors":-1,"delta":[{"kind":"modify",)"
              R"("original":{"COD_EMPR":1,"COD_GRUP":1},"values":{"DES_GRUP":"z"}}])"),
         false},
        {"lookup with a delta", lookup("SPrvdrGnGiapi", R"("delta":[],)" + QByteArray(byKey)),
         false},
    };
    // The engine is the outer loop, so its rows run one after the other on the same harness, and
    // its name in the row's name keeps the rows of two engines apart.
    for (const QString &engine : ServerHarness::engines())
        for (const Case &c : cases)
            QTest::addRow("%s: %s", qPrintable(engine), c.name) << engine << c.body << c.scanned;
}

// Checks first whether the reader takes the body, then that both readings give the same reply and
// log line.
void TestServerRequestRead::sameReply() {
    QFETCH(QString, engine);
    QFETCH(QByteArray, body);
    QFETCH(bool, scanned);
    ServerHarness *h = harness(engine);
    // Comes before the object is used, since no login is made on a harness that is not ok().
    if (!h->ok())
        GN_SKIP_WITHOUT_POSTGRES(h->skipReason());
    // Relies on the harness() call above having filled the entry; looking up an unknown engine
    // here would quietly add an empty one.
    const QString object = m_harness[engine].object;
    QVERIFY(!object.isEmpty());
    // Matching is case-sensitive, so the member name "object" is left alone. Cases that have
    // already replaced OBJ, by abc or by 5, keep their value.
    body.replace("OBJ", object.toLatin1());
    // Tested on its own because the comparison below cannot show it: a reader that refused every
    // body would leave both runs to the tree, and they would still agree. FRESH is still in the
    // text here, which is enough for a check of the reading alone.
    QCOMPARE(
        RequestRead::read(std::string_view(body.constData(), std::size_t(body.size()))).has_value(),
        scanned);

    // Handles one copy of the body with the given reading and returns the reply and the log line,
    // both made steady.
    auto run = [&](RequestHandler::Reading reading) {
        QByteArray request = body;
        // Each run gets an object of its own; with a shared one, the second run would name an
        // object that the first had already released.
        if (request.contains("FRESH"))
            request.replace("FRESH", h->createObject().toLatin1());
        const QString reply = QString::fromUtf8(
            h->handler().handleReply(request, QStringLiteral("10.0.0.1"), reading).toByteArray());
        // The last line belongs to this request only because it is fetched before anything else is
        // handled. The log must not be empty here, as constLast() needs an element.
        return std::make_pair(steady(reply), steady(h->logLines().constLast()));
    };
    // Both runs work on the same database, so a case that writes must leave it in a state where
    // the second run answers alike. The UPDATE cases do: they set a constant and select by
    // COD_EMPR, which they do not change.
    const auto tree = run(RequestHandler::Reading::Tree);
    const auto read = run(RequestHandler::Reading::Scanned);
    // The tree's answer is the expected value, so a failure shows what the scanned reading did
    // differently.
    QCOMPARE(read.first, tree.first);
    QCOMPARE(read.second, tree.second);
}

QTEST_GUILESS_MAIN(TestServerRequestRead)
#include "tst_ServerRequestRead.moc"
