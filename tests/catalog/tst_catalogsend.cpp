// Sending an endpoint's request to a local HTTP service started by the test, through the data
// module on a real gnzelto-server: dependencies first and once, the token and values read from
// their answers, loops and failing dependencies refused with a clear message, secrets masked in
// what is shown; `uses`; and gnzelto-cli import, send and uses.
#include "tests/catalog/CatalogSession.h"
#include "tests/support/TestCertificates.h"

#include "catalog/CatalogInterop.h"

#include "platform/core/Exception.h"

// Before nlohmann: Qt Test's comparison overloads need qfloat16 complete.
#include <QtCore/qfloat16.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <mutex>
#include <thread>

using platform::Variant;

// initTestCase sets up one session, three local services and a fixed set of endpoints that all the
// tests share. Qt Test runs the slots in the order declared here. A test that changes shared
// state, such as the token mode, has to put it back, or the ones after it see other answers.
class TstCatalogSend : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void dependenciesFirstAndOnce();
    void failures_data();
    void failures();
    void tlsVerified_data();
    void tlsVerified();
    void uses();
    void commandLine();
};

namespace {

// Words that occur nowhere else, so that finding one in a text shown to the user proves a leak.
// kToken has to stay equal to the access_token that the service writes in its answer.
const char kPassword[] = "s3cr-et";
const char kToken[] = "TKN-9";

// The parts of a request that the tests compare, copied out because the request object does not
// outlive its handler.
struct Arrived {
    std::string path;
    std::string authorization;
    std::string ref;
    std::string body;
};

/// The service: /token answers as `tokenMode` says; every other path echoes the authorization.
class Service {
public:
    // One handler takes every POST, so a request to an unexpected path is recorded as well and
    // shows up in the counts. It is registered before the listening thread starts.
    Service() {
        m_server.Post(R"(/.*)", [this](const httplib::Request &req, httplib::Response &res) {
            {
                // Handlers run on the server's own threads while the test reads the list. The
                // block ends before the answer is made, so the lock is held only for the append.
                std::lock_guard lock(m_mutex);
                m_arrived.push_back({req.path, req.get_header_value("Authorization"),
                                     req.get_header_value("X-Ref"), req.body});
            }
            if (req.path == "/token") {
                // 401 refuses, 1 answers with HTML, 2 answers with JSON that lacks access_token,
                // and anything else gives the good answer. These match the rows in failures_data.
                const int mode = tokenMode.load();
                if (mode == 401) {
                    res.status = 401;
                    res.set_content(R"({"error":"denied"})", "application/json");
                } else if (mode == 1) {
                    res.set_content("<html>login</html>", "text/html");
                } else if (mode == 2) {
                    res.set_content(R"({"token_type":"bearer"})", "application/json");
                } else {
                    res.set_content(R"({"access_token":"TKN-9","id":"REF-1"})", "application/json");
                }
                return;
            }
            // 201 differs from the 200 of /token, so a result shows which of the two answers its
            // status came from.
            res.status = 201;
            // Sends the credentials back both in a header and in the body, so that masking has to
            // work in both places.
            res.set_header("X-Eco", req.get_header_value("Authorization"));
            res.set_content(nlohmann::json({{"eco", req.get_header_value("Authorization")}}).dump(),
                            "application/json");
        });
        // Binds before the thread starts, so the port is known when the constructor returns and
        // url() can be used at once.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    // stop() makes listen_after_bind return, and only then can join() end. Destroying a thread
    // that is still joinable would terminate the program.
    ~Service() {
        m_server.stop();
        m_thread.join();
    }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }
    // Empties the list as it returns it, so each call gives the requests that came since the
    // previous one.
    std::vector<Arrived> take() {
        std::lock_guard lock(m_mutex);
        return std::exchange(m_arrived, {});
    }
    // Written by the test and read by the handler on another thread, hence atomic.
    std::atomic<int> tokenMode{0};

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<Arrived> m_arrived;
    int m_port = 0;
};

/// A socket that listens and never answers: connections are made, no reply ever comes.
class Silent {
public:
    // The port in the zeroed address is 0, so the system picks a free one and getsockname reads it
    // back. Nothing ever calls accept: the system completes connections for a listening socket by
    // itself, so a client connects, sends and then waits in vain.
    Silent() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t n = sizeof a;
        if (::bind(m_fd, reinterpret_cast<sockaddr *>(&a), n) != 0 || ::listen(m_fd, 8) != 0 ||
            ::getsockname(m_fd, reinterpret_cast<sockaddr *>(&a), &n) != 0)
            qFatal("no silent socket");
        m_port = ntohs(a.sin_port);
    }
    ~Silent() { ::close(m_fd); }
    QString url() const { return QStringLiteral("http://127.0.0.1:%1").arg(m_port); }

private:
    int m_fd = -1;
    int m_port = 0;
};

/// An https service for 127.0.0.1 with a certificate of the test authority.
class TlsService {
public:
    // Expects server.pem and server.key in `dir`, so the certificates have to be made before this
    // is constructed.
    explicit TlsService(const QString &dir)
        : m_server((dir + QStringLiteral("/server.pem")).toLocal8Bit().constData(),
                   (dir + QStringLiteral("/server.key")).toLocal8Bit().constData()) {
        // Only POST /s is served. It records nothing, as the test looks at the result of the send
        // alone.
        m_server.Post("/s", [](const httplib::Request &, httplib::Response &res) {
            res.set_content("{}", "application/json");
        });
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~TlsService() {
        m_server.stop();
        m_thread.join();
    }
    QString url() const { return QStringLiteral("https://127.0.0.1:%1").arg(m_port); }

private:
    httplib::SSLServer m_server;
    std::thread m_thread;
    int m_port = 0;
};

// Set in initTestCase and deleted in cleanupTestCase. They stay null if the setup stops before
// reaching them.
TlsService *g_tls = nullptr;
Service *g_service = nullptr;
Silent *g_silent = nullptr;
CatalogSession *g_session = nullptr;

} // namespace

// Group 10 gets: 61 Token (basic), 62 Pago (bearer from 61, a header and an element from 61),
// 63 Lento (a service that never answers), 64 and 65 (each needs the other), 66 (basic over
// plain HTTP to another machine).
void TstCatalogSend::initTestCase() {
    g_service = new Service;
    g_silent = new Silent;
    g_session = new CatalogSession;
    CatalogSession &s = *g_session;
    QVERIFY(s.start(QStringLiteral("sqlite")));
    // Writes the certificates into the session's directory, so it stands after the session's start
    // and before the service that loads them.
    QVERIFY(testsupport::makeTestCertificates(s.path(QString())));
    g_tls = new TlsService(s.path(QString()));
    const QString base = g_service->url();
    remote::SClientDataSet *ep = s.endpoint(10, 61, "Token", base, "/token", "B", "J");
    s.set(ep, "AUT_USUA", Variant("quillon"));
    s.set(ep, "AUT_PASS", Variant(kPassword));
    ep->Post();
    ep = s.endpoint(10, 62, "Pago", base, "/pagos", "R", "J");
    s.set(ep, "AUT_UENP", Variant("S"));
    // The bearer token is the item access_token of endpoint 61's answer, so no token is stored
    // with 62.
    s.set(ep, "AUT_CNDP", Variant(std::int16_t(61)));
    s.set(ep, "AUT_ITEM", Variant("access_token"));
    ep->Post();
    s.endpoint(10, 63, "Lento", g_silent->url(), "/x", "N", "N")->Post();
    ep = s.endpoint(10, 64, "A", base, "/a", "R", "J");
    s.set(ep, "AUT_UENP", Variant("S"));
    // Half of the loop: 64 takes its token from 65. The other half is an element of 65, added
    // below, that takes its value from 64, so the loop runs through two different kinds of
    // dependency.
    s.set(ep, "AUT_CNDP", Variant(std::int16_t(65)));
    s.set(ep, "AUT_ITEM", Variant("t"));
    ep->Post();
    s.endpoint(10, 65, "B", base, "/b", "N", "J")->Post();
    // Names under .invalid are reserved and never resolve. A refusal that speaks of credentials
    // therefore cannot come from a failed connection.
    ep = s.endpoint(10, 66, "Fuera", QStringLiteral("http://gnzelto-test.invalid"), "/x", "B", "N");
    s.set(ep, "AUT_USUA", Variant("u"));
    s.set(ep, "AUT_PASS", Variant(kPassword));
    ep->Post();
    ep = s.endpoint(10, 68, "Seguro", g_tls->url(), "/s", "R", "N");
    // A literal token, so sending 68 needs no other endpoint and the outcome depends on the
    // certificate alone. 68 is also the highest code in use, which commandLine relies on.
    s.set(ep, "AUT_TOKN", Variant(kToken));
    ep->Post();
    s.items(10, 61);
    s.item(s.dm->SClntGnDeapiElements, "usuario", "S", Variant("ana"));
    s.items(10, 62);
    // Together with the element "ref" below and the bearer token, this makes three uses of
    // endpoint 61 by endpoint 62.
    s.item(s.dm->SClntGnDepaiHeader, "X-Ref", "S", Variant::null(), Variant::null(),
           Variant(std::int16_t(61)), "id");
    s.item(s.dm->SClntGnDeapiElements, "ref", "S", Variant::null(), Variant::null(),
           Variant(std::int16_t(61)), "id");
    s.item(s.dm->SClntGnDeapiElements, "monto", "F", Variant("10.5"));
    s.items(10, 65);
    s.item(s.dm->SClntGnDeapiElements, "x", "S", Variant::null(), Variant::null(),
           Variant(std::int16_t(64)), "x");
    s.dm->OpenInfoAPISFromDataBase();
}

void TstCatalogSend::cleanupTestCase() {
    // Deleting a null pointer does nothing, so this also works when initTestCase stopped early.
    delete g_tls;
    delete g_session;
    delete g_silent;
    delete g_service;
}

void TstCatalogSend::dependenciesFirstAndOnce() {
    // Drops whatever earlier tests sent, so that the count below belongs to this send alone.
    g_service->take();
    const catalog::SendResult r = catalog::CatalogInterop::send(*g_session->dm, 62);
    const std::vector<Arrived> arrived = g_service->take();
    QCOMPARE(arrived.size(), std::size_t(2)); // the token endpoint once, for three uses
    QCOMPARE(arrived[0].path, std::string("/token"));
    // Basic authentication is the Base64 form of user, colon and password. It is computed here
    // from the same values that were stored for endpoint 61.
    QCOMPARE(arrived[0].authorization,
             "Basic " + QByteArray(QByteArray("quillon:") + kPassword).toBase64().toStdString());
    QCOMPARE(nlohmann::json::parse(arrived[0].body), nlohmann::json({{"usuario", "ana"}}));
    QCOMPARE(arrived[1].path, std::string("/pagos"));
    QCOMPARE(arrived[1].authorization, std::string("Bearer TKN-9"));
    QCOMPARE(arrived[1].ref, std::string("REF-1"));
    // Both are parsed first, so neither the order of members nor the spacing matters. "10.5" was
    // stored as text, but its type F makes it a number in the body.
    QCOMPARE(nlohmann::json::parse(arrived[1].body),
             nlohmann::json({{"ref", "REF-1"}, {"monto", 10.5}}));

    QCOMPARE(r.status, 201L);
    // The steps are in the order of sending, with the dependency first. The status of the whole
    // result is that of the last one: 201, not the 200 of the token endpoint.
    QCOMPARE(r.steps.size(), 2);
    QCOMPARE(r.steps[0].endpoint, qint16(61));
    QCOMPARE(r.steps[0].status, 200L);
    QCOMPARE(r.steps[1].endpoint, qint16(62));
    // The service echoed "Bearer TKN-9", as the authorization it received shows, so the stars were
    // put in on the way to the result.
    QCOMPARE(nlohmann::json::parse(r.body.toStdString()),
             nlohmann::json({{"eco", "Bearer ********"}}));
    const QString shown = r.text();
    QVERIFY(shown.contains(QLatin1String("X-Eco: Bearer ********")));
    QVERIFY(shown.startsWith(
        QStringLiteral("# POST %1/token 61 (Token) -> 200 in ").arg(g_service->url())));
    // The text shows both steps, so neither the token from the first answer nor the password used
    // to get it may appear in it.
    QVERIFY(!shown.contains(QLatin1String(kToken)));
    QVERIFY(!shown.contains(QLatin1String(kPassword)));
}

void TstCatalogSend::failures_data() {
    QTest::addColumn<int>("endpoint");
    QTest::addColumn<int>("tokenMode");
    QTest::addColumn<QString>("message");
    // The number of requests that reach the local service: 1 when the token endpoint was asked and
    // /pagos was then not sent, 0 when nothing got that far.
    QTest::addColumn<int>("arrivals");
    QTest::newRow("token endpoint answers 401")
        << 62 << 401 << "The endpoint 61 (Token), which 62 (Pago) needs, answered with status 401"
        << 1;
    QTest::newRow("token endpoint answers HTML")
        << 62 << 1 << "The endpoint 61 (Token), which 62 (Pago) needs, did not answer with JSON"
        << 1;
    QTest::newRow("token endpoint lacks the item")
        << 62 << 2
        << "The answer of endpoint 61 (Token), which 62 (Pago) needs, has no item \"access_token\""
        << 1;
    // This endpoint points at the silent socket, so the other service counts nothing. The 1000 in
    // the message is the limit set in failures().
    QTest::newRow("no answer") << 63 << 0 << "The endpoint 63 (Lento) did not answer within 1000 ms"
                               << 0;
    // The path is written from the endpoint asked for back to itself. The count of 0 bears out
    // that nothing was sent, although both addresses are served.
    QTest::newRow("loop") << 64 << 0
                          << "The endpoints depend on each other in a loop: 64 (A) -> 65 (B) -> "
                             "64 (A); nothing was sent"
                          << 0;
    QTest::newRow("credentials in the clear")
        << 66 << 0
        << "The endpoint 66 (Fuera) would send its credentials in the clear to "
           "gnzelto-test.invalid"
        << 0;
}

void TstCatalogSend::failures() {
    QFETCH(int, endpoint);
    QFETCH(int, tokenMode);
    QFETCH(QString, message);
    QFETCH(int, arrivals);
    g_service->take();
    // Set for this row only. It is put back to 0 on both ways out, after the send and in the
    // catch, because QFAIL and a failed check leave the function at once.
    g_service->tokenMode = tokenMode;
    catalog::SendOptions options;
    options.timeoutMs = 1000;
    try {
        catalog::CatalogInterop::send(*g_session->dm, endpoint, options);
        g_service->tokenMode = 0;
        QFAIL("sent");
    } catch (const platform::Exception &e) {
        g_service->tokenMode = 0;
        // Only the beginning is compared, which leaves room for details after it.
        QVERIFY2(e.message().startsWith(message), qPrintable(e.message()));
        QVERIFY(!e.message().contains(QLatin1String(kPassword)));
    }
    QCOMPARE(g_service->take().size(), std::size_t(arrivals));
}

void TstCatalogSend::tlsVerified_data() {
    QTest::addColumn<QString>("authority");
    QTest::addColumn<bool>("trusted");
    QTest::newRow("the service's authority") << "ca.pem" << true;
    QTest::newRow("another authority") << "other.pem" << false;
}

void TstCatalogSend::tlsVerified() {
    QFETCH(QString, authority);
    QFETCH(bool, trusted);
    const QByteArray before = qgetenv("SSL_CERT_FILE");
    // The send runs inside this process, so the variable has to be set here and before the call.
    // It names the file of authorities that the client accepts.
    qputenv("SSL_CERT_FILE", g_session->path(authority).toLocal8Bit());
    // A failed check returns from the middle of the test, so the variable is put back by a guard
    // and not by a last line.
    const auto restore = qScopeGuard([&] { qputenv("SSL_CERT_FILE", before); });
    try {
        const catalog::SendResult r = catalog::CatalogInterop::send(*g_session->dm, 68);
        // Reaching this line means that the connection was accepted. With the other authority that
        // is the failure.
        QVERIFY(trusted);
        QCOMPARE(r.status, 200L);
    } catch (const platform::Exception &e) {
        // The reverse: an exception is right only for the authority that did not sign the
        // certificate. The message must then name the endpoint and must not contain the token.
        QVERIFY2(!trusted, qPrintable(e.message()));
        QVERIFY2(
            e.message().startsWith(QLatin1String("The endpoint 68 (Seguro) could not be reached")),
            qPrintable(e.message()));
        QVERIFY(!e.message().contains(QLatin1String(kToken)));
    }
}

// Asks which endpoints take something from 61. Each line holds the user's code, the kind of use,
// the name of the header or element, and the item taken.
void TstCatalogSend::uses() {
    QStringList lines;
    for (const catalog::EndpointUse &u : catalog::CatalogInterop::uses(*g_session->dm, 61))
        lines << QStringLiteral("%1 %2 %3 %4").arg(u.endpoint).arg(u.how, u.what, u.item);
    // A token has no name of its own, so that part is empty and leaves two spaces. One endpoint
    // that uses another three times gives three lines.
    QCOMPARE(lines,
             (QStringList{"62 token  access_token", "62 header X-Ref id", "62 element ref id"}));
    // An endpoint that nobody uses gives an empty list, while a code that does not exist is an
    // error. A caller can tell the two apart.
    QVERIFY(catalog::CatalogInterop::uses(*g_session->dm, 62).isEmpty());
    QVERIFY_THROWS_EXCEPTION(platform::Exception,
                             catalog::CatalogInterop::uses(*g_session->dm, 99));
}

void TstCatalogSend::commandLine() {
    // Runs the program built in GNZELTO_BUILD_DIR against the session's server and returns its
    // exit code and output. The credential goes through the environment, so it is not on the
    // command line. Error output is appended to normal output, so comparing the whole text also
    // shows that a successful run wrote no errors.
    const auto cli = [](const QStringList &args) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("GNZELTO_CREDENTIAL"),
                   QString::fromLatin1(ServerProcess::credential()));
        p.setProcessEnvironment(env);
        p.start(qEnvironmentVariable("GNZELTO_BUILD_DIR") + QStringLiteral("/bin/gnzelto-cli"),
                QStringList{QStringLiteral("--server"), g_session->server.url(),
                            QStringLiteral("--user"), QStringLiteral("ADMIN")} +
                    args);
        p.waitForFinished(120000);
        return std::make_pair(
            p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError()));
    };
    const auto [sent, sentText] = cli({QStringLiteral("send"), QStringLiteral("62")});
    QCOMPARE(sent, 0);
    // The status stands on a line of its own. It is the 201 of /pagos, so the token was fetched
    // first here as well.
    QVERIFY2(sentText.contains(QLatin1String("\nHTTP 201\n")), qPrintable(sentText));
    QVERIFY(!sentText.contains(QLatin1String(kToken)));
    const auto [used, usedText] = cli({QStringLiteral("uses"), QStringLiteral("61")});
    QCOMPARE(used, 0);
    // The same three uses as in uses(), with the endpoint's name added and tabs between the
    // fields. The empty name of the token stays as an empty field, so the columns keep their
    // places.
    QCOMPARE(usedText,
             QStringLiteral("62\tPago\ttoken\t\taccess_token\n62\tPago\theader\tX-Ref\tid\n"
                            "62\tPago\telement\tref\tid\n"));
    const QString file = g_session->path(QStringLiteral("doc.yaml"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // YAML with version 3.1.0, where the other import test uses JSON with 3.0.3. It has one path
    // with one method, so one endpoint is expected.
    f.write("openapi: 3.1.0\ninfo: {title: t, version: '1'}\nservers: [{url: "
            "'https://y.example.com'}]\n"
            "paths:\n  /y:\n    post: {summary: Y}\n");
    f.close();
    const auto [imported, importedText] =
        cli({QStringLiteral("import"), QStringLiteral("--group"), QStringLiteral("20"), file});
    QCOMPARE(imported, 0);
    // The next code after 68, the highest one made in initTestCase. Adding an endpoint there with
    // a higher code changes this number.
    QCOMPARE(importedText, QStringLiteral("created\t69\n"));
    const auto [refused, refusedText] =
        cli({QStringLiteral("import"), QStringLiteral("--group"), QStringLiteral("20"),
             g_session->path(QStringLiteral("none.yaml"))});
    // The file was never written, so the program ends with 1 and a message that begins with its
    // own name.
    QCOMPARE(refused, 1);
    QVERIFY(refusedText.startsWith(QLatin1String("gnzelto-cli: cannot read ")));
}

QTEST_GUILESS_MAIN(TstCatalogSend)
#include "tst_catalogsend.moc"
