/*
 * Checks how the server opens, limits, shares and ends sessions, and what its login and remote
 * methods answer. A test creates an object, usually logs it in, and calls methods on it by its id;
 * the error code then tells the state: -32002 means that a login is missing, -32001 that there is
 * no such session. Sessions and failed logins are kept in database tables, so tests bring on time
 * limits by changing rows there or by moving the session store's clock. A second request handler
 * on the same database stands for another server. Steps within a test build on each other, so
 * their order matters.
 */
#include "tests/support/ServerHarness.h"
#include "tests/support/PostgresRequired.h"

#include "server/core/Database.h"
#include "server/core/RequestHandler.h"
#include "server/core/ServerContext.h"
#include "server/core/SessionStore.h"

#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <thread>
#include <vector>

using nlohmann::json;
using testsupport::param;
using testsupport::ServerHarness;

namespace {

// The array form Generic expects for its request, with the function's name as the only item.
json textArray(const char *name) {
    return json{{"type", "array"}, {"low", 0}, {"items", json::array({name})}};
}

// In the reply, result.result is the method's return value and result.args holds the arguments as
// they come back, including those the method filled in.
json invoke(ServerHarness &h, const QString &object, const char *method, const json &args) {
    return h.call("object.invoke",
                  {{"object", object.toStdString()}, {"method", method}, {"args", args}});
}

// Sends a request to a given handler, which lets a test address a second server or call from
// several threads. The reply is parsed afresh for each call, so nothing is shared between callers
// here.
json callOn(server::RequestHandler &handler, const char *method, const json &params) {
    const json request{{"jsonrpc", "2.0"}, {"id", 1}, {"method", method}, {"params", params}};
    return json::parse(handler.handle(QByteArray::fromStdString(request.dump())).toStdString());
}

// The method needs a login and no arguments, which makes its error code a plain test of the
// session: 0 when the handler accepts it, -32001 when it is gone.
int dateCallOn(server::RequestHandler &handler, const QString &object) {
    return ServerHarness::errorCode(callOn(handler, "object.invoke",
                                           {{"object", object.toStdString()},
                                            {"method", "BuscarFechaServidor"},
                                            {"args", json::array()}}));
}

/// Login attempts whose credential was verified and found wrong.
int refusedLines(const ServerHarness &h) {
    int n = 0;
    // Matches only lines that begin with this text, so the "login blocked" lines, written for
    // attempts whose credential was not looked at, are not counted.
    for (const QString &line : h.logLines())
        n += line.startsWith(QLatin1String("login refused for user ANA ("));
    return n;
}

} // namespace

// Each test starts its own harness, most of them once for each engine, and skips when PostgreSQL
// is not available. Two tests have rows of their own, and the one on the launch marker runs on
// SQLite alone.
class TestServerSessions : public QObject {
    Q_OBJECT

private slots:
    void callsBeforeLoginAreRefused_data() { ServerHarness::addEngineRows(); }
    void callsBeforeLoginAreRefused();
    void wrongCredentialGetsCodeOne_data() { ServerHarness::addEngineRows(); }
    void wrongCredentialGetsCodeOne();
    void repeatedFailuresAreThrottled_data() { ServerHarness::addEngineRows(); }
    void repeatedFailuresAreThrottled();
    void parallelGuessesAreCountedBeforeVerifying_data() { ServerHarness::addEngineRows(); }
    void parallelGuessesAreCountedBeforeVerifying();
    void loginReplyHasItsShape_data();
    void loginReplyHasItsShape();
    void launchMarkerRequiredGivesCodeTwo();
    void idleAndReleasedSessionsAreGone_data() { ServerHarness::addEngineRows(); }
    void idleAndReleasedSessionsAreGone();
    void sessionsBeforeLoginAreBoundedAndExpire_data() { ServerHarness::addEngineRows(); }
    void sessionsBeforeLoginAreBoundedAndExpire();
    void shortIdleLimitKeepsSessionsInUse_data() { ServerHarness::addEngineRows(); }
    void shortIdleLimitKeepsSessionsInUse();
    void changesElsewhereTakeEffectWithinTheCacheBound_data() { ServerHarness::addEngineRows(); }
    void changesElsewhereTakeEffectWithinTheCacheBound();
    void genericFunctions_data() { ServerHarness::addEngineRows(); }
    void genericFunctions();
    void otherRemoteMethods_data() { ServerHarness::addEngineRows(); }
    void otherRemoteMethods();
    void largeBodiesOnlyForLoggedInSessions_data();
    void largeBodiesOnlyForLoggedInSessions();
};

// Goes through the calls a session can make before it has logged in. All but Set_Appserver and the
// login itself must be refused.
void TestServerSessions::callsBeforeLoginAreRefused() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.createObject();
    QVERIFY(object.size() == 32);
    QCOMPARE(ServerHarness::errorCode(h.getRecords(object, "SPrvdrGnGiapi",
                                                   json::array({param("P_COD_EMPR", "int16", 1)}))),
             -32002);
    // The statement must be turned away for the missing login, before any of its text is run.
    QCOMPARE(ServerHarness::errorCode(
                 h.call("provider.execute", {{"object", object.toStdString()},
                                             {"provider", "DtsPTemporal"},
                                             {"commandText", "DELETE FROM GN_DEAPI"}})),
             -32002);
    // The methods are called without arguments on purpose. The answer is still -32002 and not
    // -32602 for bad parameters, so the login is checked first.
    for (const char *method :
         {"Generic", "BuscarFechaServidor", "AsignaEmpresa", "ActualizarSalidas"})
        QCOMPARE(ServerHarness::errorCode(invoke(h, object, method, json::array())), -32002);
    // Allowed before login.
    QCOMPARE(ServerHarness::errorCode(invoke(h, object, "Set_Appserver", {"SQLITE", "x.db"})), 0);
    // A failed login leaves the session where it was.
    QCOMPARE(h.programLogin(object, QStringLiteral("ANA"), "wrong")["result"]["result"]["value"],
             json(1));
    // The code is -32002 and not -32001: the session is still there after the failed attempt and
    // can try again.
    QCOMPARE(ServerHarness::errorCode(invoke(h, object, "BuscarFechaServidor", json::array())),
             -32002);
    // An unknown or made-up object is no session at all.
    QCOMPARE(
        ServerHarness::errorCode(h.getRecords(QStringLiteral("00112233445566778899aabbccddeeff"),
                                              "SPrvdrGnGiapi", json::array())),
        -32001);
}

// Compares the replies for a wrong credential, an unknown user and a disabled user, which must
// look alike to the client.
void TestServerSessions::wrongCredentialGetsCodeOne() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    // One object serves for the three failing attempts, since a failure does not end it.
    const QString object = h.createObject();
    const json wrongSecret = h.programLogin(object, QStringLiteral("ANA"), "not-the-secret");
    const json unknownUser = h.programLogin(object, QStringLiteral("NOBODY"), "not-the-secret");
    for (const json &r : {wrongSecret, unknownUser}) {
        QVERIFY2(!r.contains("error"), r.dump().c_str());
        // A refused login is a normal result with the value 1, not a JSON-RPC error.
        QCOMPARE(r["result"]["result"], json({{"type", "int32"}, {"value", 1}}));
    }
    // The message does not tell a wrong user from a wrong credential.
    QCOMPARE(wrongSecret["result"]["args"][2], unknownUser["result"]["args"][2]);
    // Two empty messages would also have been equal, so the comparison above needs this check
    // beside it.
    QVERIFY(!wrongSecret["result"]["args"][2].get<std::string>().empty());
    // A disabled user is refused with the same message even with the right credential, and
    // the sessions the user had open end at once.
    const QString luis = h.login(QStringLiteral("LUIS"));
    // Shows that the session works first, so its later refusal can only come from the steps in
    // between.
    QVERIFY(!h.getRecords(luis, "SPrvdrGnGiapi",
                          json::array({{{"name", "P_COD_EMPR"}, {"type", "int16"}, {"value", 1}}}))
                 .contains("error"));
    QVERIFY(h.handler().context().credentials.disable(QStringLiteral("LUIS")));
    // Disabling the user and ending the sessions are separate calls. The second returns how many
    // it ended: one, as LUIS has logged in once.
    QCOMPARE(h.handler().context().sessions.endSessionsOf(QStringLiteral("LUIS")), 1);
    QCOMPARE(ServerHarness::errorCode(h.getRecords(
                 luis, "SPrvdrGnGiapi",
                 json::array({{{"name", "P_COD_EMPR"}, {"type", "int16"}, {"value", 1}}}))),
             -32001);
    // The credential is the right one, so the refusal is due to the disabled user alone.
    const json disabled =
        h.programLogin(object, QStringLiteral("LUIS"), ServerHarness::demoCredential());
    QCOMPARE(disabled["result"]["args"][2], wrongSecret["result"]["args"][2]);
    // The failures are logged without the credential.
    const QString log = h.logLines().join(QLatin1Char('\n'));
    // The log may name the user, which the reply does not; the credential that was tried must be
    // in neither.
    QVERIFY(log.contains(QLatin1String("login refused for user ANA")));
    QVERIFY(!log.contains(QLatin1String("not-the-secret")));
    QVERIFY(!log.contains(QString::fromLatin1(ServerHarness::demoCredential())));
}

// Follows the failure count through its stages: three failures, a block, one attempt after the
// block, a second block, and a fresh start once the window is over.
void TestServerSessions::repeatedFailuresAreThrottled() {
    QFETCH(QString, engine);
    ServerHarness h(engine); // three failures block
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.createObject();
    for (int i = 0; i < 3; ++i)
        QCOMPARE(
            h.programLogin(object, QStringLiteral("ANA"), "guess")["result"]["result"]["value"],
            json(1));
    // Even the right credential is refused now, and the message speaks of the attempts instead of
    // a wrong credential.
    const json blocked =
        h.programLogin(object, QStringLiteral("ANA"), ServerHarness::demoCredential());
    QCOMPARE(blocked["result"]["result"]["value"], json(1));
    QVERIFY(blocked["result"]["args"][2].get<std::string>().find("intentos") != std::string::npos);
    // Other users are not affected, and the block is shared through the database.
    QVERIFY(!h.login(QStringLiteral("ADMIN")).isEmpty());
    QVERIFY(
        h.logLines().join(QLatin1Char('\n')).contains(QLatin1String("login blocked for user ANA")));

    // A block served within the window leaves one attempt; its failure blocks again.
    h.db().exec(QStringLiteral("UPDATE gn_intfa SET fec_bloq = fec_bloq - 3600"));
    // Still three: the attempt made during the block added no line, so its credential was not
    // verified.
    QCOMPARE(refusedLines(h), 3);
    QCOMPARE(h.programLogin(object, QStringLiteral("ANA"), "guess")["result"]["result"]["value"],
             json(1));
    // The count rises to four, which proves that this attempt was let through to the verification.
    QCOMPARE(refusedLines(h), 4);
    // login() gives an empty id on failure. The credential is right, so it is the block renewed by
    // the single failure that stops it, and the unchanged count below confirms this.
    QVERIFY(h.login(QStringLiteral("ANA")).isEmpty());
    QCOMPARE(refusedLines(h), 4);
    // A window that is over starts the count again.
    h.db().exec(QStringLiteral("UPDATE gn_intfa SET fec_bloq = 0, fec_prim = fec_prim - 7200"));
    // Setting fec_bloq to 0 lifts the block and moving fec_prim back two hours ends the window, so
    // the earlier failures no longer count.
    QVERIFY(!h.login(QStringLiteral("ANA")).isEmpty());
}

// Sends 64 guesses at once with a limit of five. If an attempt were counted only after its
// credential had been verified, many threads could pass the check before the count reached five.
void TestServerSessions::parallelGuessesAreCountedBeforeVerifying() {
    QFETCH(QString, engine);
    server::ServerConfig config = ServerHarness::testConfig();
    config.loginMaxFailures = 5;
    // The 64 objects all wait for a login at the same time, so the limit on waiting sessions has
    // to leave room for them.
    config.preLoginSessionsPerAddress = 64;
    ServerHarness h(engine, config);
    if (!h.ok())
        QSKIP(qPrintable(h.skipReason()));
    constexpr int kGuesses = 64;
    QStringList objects;
    // Created before the threads start, so that the threads do nothing but log in.
    for (int i = 0; i < kGuesses; ++i)
        objects << h.createObject();
    // Sized in advance: each thread writes only its own element, so the vector needs no lock.
    std::vector<json> replies(kGuesses);
    std::vector<std::thread> threads;
    std::atomic<int> ready{0};
    // The index is captured by value because the loop goes on changing its own while the threads
    // run.
    for (int i = 0; i < kGuesses; ++i)
        threads.emplace_back([&, i] {
            // The login request is written out here because it goes to the handler through
            // callOn(). The user and the guess are items 1 and 2 of the array; the null and the
            // empty text after it are the places for the reply and the message.
            const json args{{{"type", "array"},
                             {"low", 0},
                             {"items",
                              {"",
                               "ANA",
                               "guess",
                               "C",
                               {{"type", "int32"}, {"value", 1}},
                               "KGnZelto",
                               "",
                               "DCOM"}}},
                            nullptr,
                            ""};
            // A starting line: each thread reports itself and waits until all 64 have done so,
            // which makes the guesses arrive as close together as possible. Yielding lets threads
            // that have not started yet get the processor.
            ++ready;
            while (ready.load() < kGuesses)
                std::this_thread::yield();
            replies[std::size_t(i)] = callOn(h.handler(), "object.invoke",
                                             {{"object", objects.at(i).toStdString()},
                                              {"method", "ProgramLogin"},
                                              {"args", args}});
        });
    // All threads have to end before the replies are read, and a std::thread destroyed without
    // being joined would terminate the program.
    for (std::thread &t : threads)
        t.join();
    // Checked in the test's own thread, because a failing Qt Test macro simply returns from the
    // function it stands in.
    for (const json &r : replies) {
        QVERIFY2(r.contains("result"), r.dump().c_str());
        QCOMPARE(r["result"]["result"]["value"], json(1));
    }
    // Exactly the limit verified; every other guess refused before its credential was looked at.
    QCOMPARE(refusedLines(h), 5);
    // The block holds for the right credential as well, so a guess that happened to be correct
    // would not have been let in afterwards.
    QCOMPARE(h.programLogin(objects.at(0), QStringLiteral("ANA"),
                            ServerHarness::demoCredential())["result"]["result"]["value"],
             json(1));
}

// "company" is the one asked for at login and "rights" is the reply's item 11, whose first
// character is the company the session was given.
void TestServerSessions::loginReplyHasItsShape_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("user");
    QTest::addColumn<int>("company");
    QTest::addColumn<QString>("codes");
    QTest::addColumn<QString>("names");
    QTest::addColumn<QString>("rights");
    for (const QString &engine : ServerHarness::engines()) {
        const QByteArray e = engine.toLatin1();
        QTest::addRow("%s/ADMIN", e.constData()) << engine << "ADMIN" << 2 << "1,2"
                                                 << "Quillon S.A.,Servicios Andes Ltda."
                                                 << "2DSS";
        QTest::addRow("%s/ANA", e.constData()) << engine << "ANA" << 1 << "1"
                                               << "Quillon S.A."
                                               << "1CSS";
        // LUIS asks for company 2 but has only company 1, so the expected text starts with 1: the
        // login succeeds and falls back to a company the user may use.
        QTest::addRow("%s/LUIS other company", e.constData()) << engine << "LUIS" << 2 << "1"
                                                              << "Quillon S.A."
                                                              << "1CSN";
    }
}

// Checks the position and type of each item of the login reply, then uses the session once to see
// that the chosen company is in force.
void TestServerSessions::loginReplyHasItsShape() {
    QFETCH(QString, engine);
    QFETCH(QString, user);
    QFETCH(int, company);
    QFETCH(QString, codes);
    QFETCH(QString, names);
    QFETCH(QString, rights);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.createObject();
    const json r = h.programLogin(object, user, ServerHarness::demoCredential(), company);
    QVERIFY2(!r.contains("error"), r.dump().c_str());
    QCOMPARE(r["result"]["result"], json({{"type", "int32"}, {"value", 0}}));
    // The three arguments are the request, the reply array and the message, which is empty after a
    // successful login.
    QCOMPARE(r["result"]["args"].size(), std::size_t(3));
    QCOMPARE(r["result"]["args"][2], json(""));
    const json reply = r["result"]["args"][1];
    QCOMPARE(reply["type"], json("array"));
    QCOMPARE(reply["low"], json(0));
    const json &e = reply["items"];
    // The lists of positions below hold ten texts and four booleans; with the two typed numbers at
    // 12 and 14 they cover all 16 items.
    QCOMPARE(e.size(), std::size_t(16));
    for (int i : {0, 1, 2, 3, 7, 8, 9, 10, 11, 13})
        QVERIFY2(e[std::size_t(i)].is_string(), std::to_string(i).c_str());
    for (int i : {4, 5, 6, 15})
        QVERIFY2(e[std::size_t(i)].is_boolean(), std::to_string(i).c_str());
    QCOMPARE(e[12]["type"], json("int32"));
    QCOMPARE(e[14]["type"], json("int16"));
    QCOMPARE(e[0], json(engine == QLatin1String("sqlite") ? "SQLITE" : "PG"));
    QCOMPARE(e[4], json(false));
    QCOMPARE(e[6], json(true));
    QCOMPARE(QString::fromStdString(e[7].get<std::string>()), codes);
    QCOMPARE(QString::fromStdString(e[8].get<std::string>()), names);
    QCOMPARE(QString::fromStdString(e[11].get<std::string>()), rights);
    QCOMPARE(e[13], json("dd/MM/yyyy"));
    QVERIFY(!e[9].get<std::string>().empty());
    // The session now works for the chosen company.
    const int chosen = rights.left(1).toInt();
    // For "2DSS" the company is 2. For LUIS it is 1 and not the 2 he asked for, so this call also
    // tests the fallback.
    const json groups =
        h.getRecords(object, "SPrvdrGnGiapi", json::array({param("P_COD_EMPR", "int16", chosen)}));
    QCOMPARE(ServerHarness::errorCode(groups), 0);
}

// With requireLaunchMarker set, a correct login returns 2 instead of 0 but still carries the full
// reply.
void TestServerSessions::launchMarkerRequiredGivesCodeTwo() {
    server::ServerConfig config = ServerHarness::testConfig();
    config.requireLaunchMarker = true;
    // SQLite needs no server of its own, so there is no skip here.
    ServerHarness h(QStringLiteral("sqlite"), config);
    const QString object = h.createObject();
    const json r = h.programLogin(object, QStringLiteral("ANA"), ServerHarness::demoCredential());
    QCOMPARE(r["result"]["result"]["value"], json(2));
    QCOMPARE(r["result"]["args"][1]["items"].size(), std::size_t(16));
    // Code 2 is a successful login: the client decides on the marker.
    QCOMPARE(ServerHarness::errorCode(invoke(h, object, "BuscarFechaServidor", json::array())), 0);
}

// Ends one session by idleness and one by release, and expects both to vanish from the table too.
void TestServerSessions::idleAndReleasedSessionsAreGone() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    // Both sessions belong to the same user, which shows that idleness is judged for each session
    // and not for each user.
    const QString idle = h.login(QStringLiteral("ANA"));
    const QString live = h.login(QStringLiteral("ANA"));
    // Moves the last use back by 9 × 3600 = 32,400 seconds in the table, which stands for nine
    // idle hours without any waiting.
    h.db().exec(
        QStringLiteral("UPDATE gn_sesio SET fec_ulti = fec_ulti - 9 * 3600 WHERE obj_iden = ?"),
        {idle});
    QCOMPARE(ServerHarness::errorCode(invoke(h, idle, "BuscarFechaServidor", json::array())),
             -32001);
    QCOMPARE(ServerHarness::errorCode(invoke(h, live, "BuscarFechaServidor", json::array())), 0);
    // Releasing is explicit, so the session is refused at once although it had just been in use.
    QCOMPARE(ServerHarness::errorCode(h.call("object.release", {{"object", live.toStdString()}})),
             0);
    QCOMPARE(ServerHarness::errorCode(invoke(h, live, "BuscarFechaServidor", json::array())),
             -32001);
    QSqlQuery q = h.db().exec(QStringLiteral("SELECT COUNT(*) FROM gn_sesio"));
    QVERIFY(q.next());
    // Neither session may leave a row behind: the expired one is deleted as well, not merely
    // refused.
    QCOMPARE(q.value(0).toInt(), 0);
}

// Counts sessions that have not logged in for each client address, and checks the three ways the
// count changes: a new object, a login and the idle limit.
void TestServerSessions::sessionsBeforeLoginAreBoundedAndExpire() {
    QFETCH(QString, engine);
    server::ServerConfig config = ServerHarness::testConfig();
    config.preLoginSessionsPerAddress = 3;
    config.preLoginIdleSeconds = 120;
    ServerHarness h(engine, config);
    if (!h.ok())
        QSKIP(qPrintable(h.skipReason()));
    // Calls the handler directly so that the client's address and port can be given with each
    // request.
    auto create = [&](const char *peer) {
        const json request{{"jsonrpc", "2.0"},
                           {"id", 1},
                           {"method", "object.create"},
                           {"params", {{"classId", "{1B788F33-A32C-4DDB-9B88-642B7137445C}"}}}};
        return json::parse(
            h.handler()
                .handle(QByteArray::fromStdString(request.dump()), QString::fromLatin1(peer))
                .toStdString());
    };
    // The bound is per address, whatever the port of each connection.
    QStringList waiting;
    for (const char *peer : {"10.0.0.5:40001", "10.0.0.5:40002", "10.0.0.5:40003"}) {
        const json r = create(peer);
        QVERIFY2(r.contains("result"), r.dump().c_str());
        waiting << QString::fromStdString(r["result"]["object"].get<std::string>());
    }
    const json refused = create("10.0.0.5:40004");
    // This is the fourth object from the address while three are waiting. Its port is new, so the
    // port plays no part in the count.
    QCOMPARE(ServerHarness::errorCode(refused), -32600);
    QVERIFY(refused["error"]["message"].get<std::string>().find("waiting for a login") !=
            std::string::npos);
    // Another address has a count of its own and is admitted while the first one is full.
    QCOMPARE(ServerHarness::errorCode(create("10.0.0.6:40001")), 0);
    QCOMPARE(ServerHarness::errorCode(create("::1:40001")), 0);

    // A login frees its place; a failed one does not.
    const json wrong = h.programLogin(waiting.at(0), QStringLiteral("ANA"), "guess");
    QCOMPARE(wrong["result"]["result"]["value"], json(1));
    // The failed session is still waiting, so three places remain taken.
    QCOMPARE(ServerHarness::errorCode(create("10.0.0.5:40005")), -32600);
    const json right =
        h.programLogin(waiting.at(1), QStringLiteral("ANA"), ServerHarness::demoCredential());
    QCOMPARE(right["result"]["result"]["value"], json(0));
    // After the login only two sessions are waiting, so one more fits and the address is full
    // again.
    QCOMPARE(ServerHarness::errorCode(create("10.0.0.5:40006")), 0);

    // Unused for longer than their limit, sessions without a login are gone and free their
    // places; the logged-in one stays.
    server::SessionStore::advanceClock(config.preLoginIdleSeconds + 1);
    // 121 seconds have passed against a limit of 120. The code says that the session is gone; with
    // a live one this guess would have got the value 1.
    QCOMPARE(
        ServerHarness::errorCode(h.programLogin(waiting.at(2), QStringLiteral("ANA"), "guess")),
        -32001);
    QVERIFY(h.handler().context().sessions.expireIdle() >= 3);
    QSqlQuery q = h.db().exec(QStringLiteral("SELECT obj_iden FROM gn_sesio"));
    QVERIFY(q.next());
    // Only the logged-in session is left, since the longer limit for sessions in use applies to
    // it.
    QCOMPARE(q.value(0).toString(), waiting.at(1));
    QVERIFY(!q.next());
    QCOMPARE(
        ServerHarness::errorCode(invoke(h, waiting.at(1), "BuscarFechaServidor", json::array())),
        0);
    // Three objects fit again, so the expired ones no longer count against the address.
    for (int i = 0; i < 3; ++i)
        QCOMPARE(ServerHarness::errorCode(create("10.0.0.5:40007")), 0);
}

// The last use is not written to the database on each call. With an idle limit as short as six
// seconds, that delay must not make a session expire while it is being used.
void TestServerSessions::shortIdleLimitKeepsSessionsInUse() {
    QFETCH(QString, engine);
    server::ServerConfig config = ServerHarness::testConfig();
    config.sessionIdleSeconds = 6;
    ServerHarness h(engine, config);
    if (!h.ok())
        QSKIP(qPrintable(h.skipReason()));
    const QString object = h.login(QStringLiteral("ANA"));
    QVERIFY(!object.isEmpty());
    // Used every second for longer than the limit and than the interval the last use is
    // written at: the session stays.
    for (int second = 1; second <= 20; ++second) {
        // Moves the session store's clock instead of sleeping, so the 20 seconds pass without any
        // waiting.
        server::SessionStore::advanceClock(1);
        // The call at second 7 is the first that would fail if only the login counted as a use,
        // because the limit is six seconds.
        QVERIFY2(
            ServerHarness::errorCode(invoke(h, object, "BuscarFechaServidor", json::array())) == 0,
            qPrintable(QStringLiteral("after %1 s").arg(second)));
    }
    // Left unused for longer than the limit, it expires.
    server::SessionStore::advanceClock(config.sessionIdleSeconds + 1);
    // Seven seconds without a call are one more than the limit allows.
    QCOMPARE(ServerHarness::errorCode(invoke(h, object, "BuscarFechaServidor", json::array())),
             -32001);
}

// Each server keeps recently seen sessions in memory. The test makes changes the other server is
// not told about and checks that it notices them, within the life of its cache for ended sessions
// and at once for a changed company.
void TestServerSessions::changesElsewhereTakeEffectWithinTheCacheBound() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    // A second server on the same database, with its own cache of sessions.
    server::RequestHandler other(h.db(), ServerHarness::testConfig());
    // The sessions are opened through the harness's server, so the other one can know them only
    // through the database.
    const QString released = h.login(QStringLiteral("ANA"));
    const QString expired = h.login(QStringLiteral("ANA"));
    const QString kept = h.login(QStringLiteral("ADMIN"));
    for (const QString &o : {released, expired, kept})
        QCOMPARE(dateCallOn(other, o), 0); // now cached by the other server
    // Released through the first server, which leaves the copy held by the other one untouched.
    QVERIFY(!h.call("object.release", {{"object", released.toStdString()}}).contains("error"));
    h.db().exec(
        QStringLiteral("UPDATE gn_sesio SET fec_ulti = fec_ulti - 9 * 3600 WHERE obj_iden = ?"),
        {expired});
    // The server that made the change refuses at once, the other one once its cache lapses
    // (waited for as a condition; how soon is the cache's business, not a timed assertion).
    QCOMPARE(dateCallOn(h.handler(), released), -32001);
    QCOMPARE(dateCallOn(h.handler(), expired), -32001);
    // The condition is tried again until it holds or the time is up. Each try is itself a call on
    // sessions whose end the cache hides for a while, so such calls must not prolong them. The 20
    // seconds on top of the cache's life are a margin for slow machines.
    QTRY_VERIFY_WITH_TIMEOUT(dateCallOn(other, released) == -32001 &&
                                 dateCallOn(other, expired) == -32001,
                             int(server::SessionStore::kCacheMs) + 20000);
    // The session that was not touched must survive, or a server that simply lost all its sessions
    // would pass too.
    QCOMPARE(dateCallOn(other, kept), 0);

    // A company chosen through one server is used by the other at once, cached or not.
    QCOMPARE(dateCallOn(other, kept), 0);
    // ADMIN may use both companies, so changing to company 2 is allowed.
    const json assign =
        invoke(h, kept, "AsignaEmpresa",
               {{{"type", "array"}, {"low", 0}, {"items", {{{"type", "int32"}, {"value", 2}}}}}});
    QVERIFY2(!assign.contains("error"), assign.dump().c_str());
    // A request for a company other than the session's own is refused as a bad parameter, so this
    // call succeeds only if the other server already sees company 2.
    const json company2 =
        callOn(other, "provider.getRecords",
               {{"object", kept.toStdString()},
                {"provider", "SPrvdrGnGiapi"},
                {"params", {{{"name", "P_COD_EMPR"}, {"type", "int16"}, {"value", 2}}}}});
    QVERIFY2(company2.contains("result"), company2.dump().c_str());
}

// Generic is one remote method that carries many functions, chosen by name. Its failures are
// reported inside the reply, with the value 1 and a message, and not as JSON-RPC errors.
void TestServerSessions::genericFunctions() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    // Both users log in before the first call, because InfoServidor reports the number of sessions
    // and two are expected.
    const QString admin = h.login(QStringLiteral("ADMIN"));
    const QString ana = h.login(QStringLiteral("ANA"));
    // The null is the place for the reply, which comes back as args[1].
    auto generic = [&](const QString &object, const char *name) {
        return invoke(h, object, "Generic", {textArray(name), nullptr});
    };
    json r = generic(admin, "InfoServidor");
    QCOMPARE(r["result"]["result"]["value"], json(0));
    json reply = r["result"]["args"][1]["items"];
    // An empty first item means success; when a function refuses, this item holds the message.
    QCOMPARE(reply[0], json(""));
    QVERIFY(reply[1].is_string() && !reply[1].get<std::string>().empty()); // version
    QCOMPARE(reply[2]["type"], json("datetime"));
    QCOMPARE(reply[3], json(engine == QLatin1String("sqlite") ? "SQLITE" : "PG"));
    QCOMPARE(reply[5]["value"], json(2)); // two sessions
    // Administrators only.
    r = generic(ana, "InfoServidor");
    QCOMPARE(r["result"]["result"]["value"], json(1));
    // The refusal carries the message alone, so none of the server's details go to an ordinary
    // user.
    QCOMPARE(r["result"]["args"][1]["items"].size(), std::size_t(1));
    QVERIFY(!r["result"]["args"][1]["items"][0].get<std::string>().empty());
    r = generic(ana, "FechaServidor");
    QCOMPARE(r["result"]["result"]["value"], json(0));
    QCOMPARE(r["result"]["args"][1]["items"][1]["type"], json("datetime"));
    r = generic(ana, "NoExiste");
    QCOMPARE(r["result"]["result"]["value"], json(1));
    // The message repeats the unknown name. An unknown remote method, in contrast, gives the error
    // -32601, as otherRemoteMethods checks.
    QVERIFY(r["result"]["args"][1]["items"][0].get<std::string>().find("NoExiste") !=
            std::string::npos);
    // A request that is not an array is a parameter error, not a crash.
    QCOMPARE(ServerHarness::errorCode(invoke(h, ana, "Generic", {"InfoServidor", nullptr})),
             -32602);
}

void TestServerSessions::otherRemoteMethods() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    const QString object = h.login(QStringLiteral("ANA"));
    json r = invoke(h, object, "BuscarFechaServidor", json::array());
    QCOMPARE(r["result"]["result"]["type"], json("datetime"));
    r = invoke(h, object, "ActualizarSalidas", {"KGnZelto"});
    QCOMPARE(ServerHarness::errorCode(r), 0);
    // The argument comes back in the reply unchanged.
    QCOMPARE(r["result"]["args"][0], json("KGnZelto"));
    QSqlQuery q = h.db().exec(QStringLiteral("SELECT cod_usua, nom_prog FROM gn_salid"));
    QVERIFY(q.next());
    // The call names only the program, so the user in this row has to come from the session.
    QCOMPARE(q.value(0).toString(), QStringLiteral("ANA"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("KGnZelto"));
    // -32601 is JSON-RPC's code for a method that does not exist.
    QCOMPARE(ServerHarness::errorCode(invoke(h, object, "NoSuchMethod", json::array())), -32601);
    // AsignaEmpresa expects an array holding the company; a bare text must give a parameter error.
    QCOMPARE(ServerHarness::errorCode(invoke(h, object, "AsignaEmpresa", {"tres"})), -32602);
}

// Qt Test keeps the cells of a row as registered types, so the enum must be declared to Qt before
// addColumn and QFETCH use it, and this has to be done outside any namespace.
Q_DECLARE_METATYPE(server::RequestHandler::Admission)

void TestServerSessions::largeBodiesOnlyForLoggedInSessions_data() {
    using Admission = server::RequestHandler::Admission;
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QByteArray>("body"); // LOGGED, FRESH: a logged-in and a new object
    QTest::addColumn<int>("start");       // how much of it the listener has, -1: all
    QTest::addColumn<Admission>("admission");
    // 100 × 1024 = 102,400 letters make the body larger than the 65,536 bytes that several rows
    // pass as its start.
    const QByteArray pad = R"("args":[")" + QByteArray(100 * 1024, 'x') + R"("])";
    // The body is put together as text because the order of its members matters here, and a json
    // object would sort them by name.
    const auto request = [](const QByteArray &params) {
        return R"({"jsonrpc":"2.0","id":1,"method":"object.invoke","params":{)" + params + "}}";
    };
    const QByteArray first = request(R"("object":"LOGGED",)" + pad);
    // The same members with the id behind the long text, so that it lies beyond the first 65,536
    // bytes.
    const QByteArray last = request(pad + R"(,"object":"LOGGED")");
    // Cuts after the third character of the id. The position is found with the placeholder but
    // stays right once the real id is in, because the text before it does not change.
    const int cutInId = int(first.indexOf("LOGGED")) + 3;
    for (const QString &engine : ServerHarness::engines()) {
        // Fills in the row's name and engine and returns the row, so that each line below adds
        // just the other three cells.
        const auto row = [&](const char *what) -> QTestData & {
            return QTest::addRow("%s %s", qPrintable(engine), what) << engine;
        };
        row("logged in, named at the start") << first << 65536 << Admission::Admit;
        row("logged in, named at the end") << last << -1 << Admission::Admit;
        // The same body is admitted when it is complete; while the id has not been seen, the only
        // answer is to wait for more.
        row("logged in, not named in the start yet") << last << 65536 << Admission::Undecided;
        row("the start ends in the id") << first << cutInId << Admission::Undecided;
        // replace() changes the array it is called on, so it works on a copy and the shared body
        // stays as it is for the other rows.
        row("not logged in") << QByteArray(first).replace("LOGGED", "FRESH") << 65536
                             << Admission::Refuse;
        row("no such object") << QByteArray(last).replace("LOGGED", "0123456789abcdef") << -1
                              << Admission::Refuse;
        // The body is complete and names no object, so there is nothing left to wait for and the
        // answer is a refusal.
        row("no object") << request(pad) << -1 << Admission::Refuse;
        // Here "params" appears twice in the request, and the logged-in object stands in the
        // first. A JSON parser that keeps the last of two equal names would not see it, so the
        // quick look must not admit the body because of it.
        row("a later params names none")
            << request(R"("object":"LOGGED"},"params":{)" + pad) << -1 << Admission::Refuse;
        // Turning the opening braces into brackets breaks the structure although the id is still
        // in the text.
        row("not JSON") << QByteArray(first).replace("{", "[") << -1 << Admission::Refuse;
    }
}

// The listener's question before it reads a large body, answered without parsing it.
void TestServerSessions::largeBodiesOnlyForLoggedInSessions() {
    QFETCH(QString, engine);
    QFETCH(QByteArray, body);
    QFETCH(int, start);
    QFETCH(server::RequestHandler::Admission, admission);
    ServerHarness h(engine);
    if (!h.ok())
        QSKIP(qPrintable(h.skipReason()));
    const QString logged = h.login(QStringLiteral("ANA"));
    QVERIFY(!logged.isEmpty());
    // The ids exist only now, after the harness has started, so the placeholders of the data rows
    // are replaced here. The new object is created without a login, which is what the FRESH row
    // needs.
    body.replace("LOGGED", logged.toLatin1()).replace("FRESH", h.createObject().toLatin1());
    const bool complete = start < 0;
    const QByteArray text = complete ? body : body.left(start);
    // The view points into "text", which stays alive for the whole call. "complete" tells the
    // handler whether more may follow, and so whether Undecided is still a possible answer.
    QCOMPARE(h.handler().admitLargeBody(
                 std::string_view(text.constData(), std::size_t(text.size())), complete),
             admission);
}

QTEST_GUILESS_MAIN(TestServerSessions)
#include "tst_ServerSessions.moc"
