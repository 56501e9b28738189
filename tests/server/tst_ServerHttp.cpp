#include "tests/support/PostgresCluster.h"
#include "tests/support/ServerHarness.h"
#include "tests/support/TestCertificates.h"
#include "tests/support/PostgresRequired.h"

#include <QtCore/qfloat16.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QDeadlineTimer>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <functional>
#include <future>
#include <thread>
#include <vector>

using nlohmann::json;

namespace {

QString serverProgram() {
    return qEnvironmentVariable("GNZELTO_BUILD_DIR") + QStringLiteral("/bin/gnzelto-server");
}

const QByteArray kCredential = "http-test-secret";

/// A gnzelto-server process on loopback.
class ServerProcess {
public:
    bool start(const QString &db, const QStringList &extra = {},
               const QString &listen = QStringLiteral("127.0.0.1:0")) {
        m_process.setProgram(serverProgram());
        m_process.setArguments(QStringList{QStringLiteral("serve"), QStringLiteral("--db"), db,
                                           QStringLiteral("--listen"), listen} +
                               extra);
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        if (m_fileLimit > 0)
            m_process.setChildProcessModifier([limit = rlim_t(m_fileLimit)] {
                const rlimit files{limit, limit};
                ::setrlimit(RLIMIT_NOFILE, &files);
            });
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return false;
        static const QRegularExpression re(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
        for (int i = 0; i < 200 && m_port == 0; ++i) {
            m_process.waitForReadyRead(100);
            m_log += QString::fromLocal8Bit(m_process.readAllStandardError());
            const auto m = re.match(m_log);
            if (m.hasMatch())
                m_port = m.captured(1).toInt();
            if (m_process.state() != QProcess::Running)
                break;
        }
        return m_port != 0;
    }
    int port() const { return m_port; }
    qint64 pid() const { return m_process.processId(); }
    /// The most file descriptors the server may hold; set before start().
    void setFileLimit(int limit) { m_fileLimit = limit; }
    bool running() const { return m_process.state() == QProcess::Running; }
    QString log() {
        m_log += QString::fromLocal8Bit(m_process.readAllStandardError());
        return m_log;
    }
    /// SIGTERM, then the exit code (-1 when it did not end).
    int terminate() {
        if (m_process.state() != QProcess::Running)
            return m_process.exitCode();
        ::kill(pid_t(m_process.processId()), SIGTERM);
        if (!m_process.waitForFinished(20000))
            return -1;
        log();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }
    ~ServerProcess() {
        if (m_process.state() == QProcess::Running) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    json call(const std::string &method, const json &params, int *status = nullptr) {
        httplib::Client client("127.0.0.1", m_port);
        client.set_read_timeout(30, 0);
        const json request{
            {"jsonrpc", "2.0"}, {"id", ++m_id}, {"method", method}, {"params", params}};
        auto res = client.Post("/rpc", request.dump(), "application/json");
        if (!res)
            return json{{"transport", "failed"}};
        if (status)
            *status = res->status;
        return json::parse(res->body, nullptr, false);
    }

private:
    QProcess m_process;
    QString m_log;
    int m_port = 0;
    int m_id = 0;
    int m_fileLimit = 0;
};

int runTool(const QStringList &args, const QByteArray &input = {}, QString *output = nullptr) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GNZELTO_DEMO_CREDENTIAL"), QString::fromLatin1(kCredential));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(serverProgram(), args);
    p.waitForStarted();
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(120000);
    if (output)
        *output = QString::fromLocal8Bit(p.readAll());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

json loginRequest(const char *user, const QByteArray &credential) {
    return json{{"type", "array"},
                {"low", 0},
                {"items",
                 {"",
                  user,
                  credential.toStdString(),
                  "C",
                  {{"type", "int32"}, {"value", 1}},
                  "KGnZelto",
                  "127.0.0.1",
                  "DCOM"}}};
}

/// Creates an object and logs in on `s`; returns the object id, empty on failure.
std::string login(ServerProcess &s, const char *user, const QByteArray &credential = kCredential) {
    // A call the server did not answer (refused, or cut off) comes back without a result: the
    // caller may try again.
    const json created =
        s.call("object.create", {{"classId", "{1B788F33-A32C-4DDB-9B88-642B7137445C}"}});
    const json objectId =
        created.is_object() ? created.value("/result/object"_json_pointer, json()) : json();
    if (!objectId.is_string())
        return {};
    const std::string object = objectId.get<std::string>();
    const json r =
        s.call("object.invoke", {{"object", object},
                                 {"method", "ProgramLogin"},
                                 {"args", {loginRequest(user, credential), nullptr, ""}}});
    if (!r.is_object() || r.value("/result/result/value"_json_pointer, json()) != 0)
        return {};
    return object;
}

constexpr int kBigRows = 3000;

std::string bigValue(int i) {
    return "valor " + std::to_string(i) + std::string(std::size_t(40 + i % 50), 'x');
}

json groups(ServerProcess &s, const std::string &object) {
    return s.call("provider.getRecords",
                  {{"object", object},
                   {"provider", "SPrvdrGnGiapi"},
                   {"params", {{{"name", "P_COD_EMPR"}, {"type", "int16"}, {"value", 1}}}}});
}

/// A client-text request through DtsPTemporal, as a JSON-RPC body.
std::string clientTextBody(const std::string &object, const std::string &commandText) {
    return json{{"jsonrpc", "2.0"},
                {"id", 1},
                {"method", "provider.getRecords"},
                {"params",
                 {{"object", object}, {"provider", "DtsPTemporal"}, {"commandText", commandText}}}}
        .dump();
}

/// A connected loopback socket, closed with the object.
class RawConnection {
public:
    /// `receiveBuffer`: the socket's receive buffer in bytes, set before it connects (the
    /// system's default when 0), which bounds what the server can send before it is read.
    explicit RawConnection(int port, int receiveBuffer = 0)
        : m_fd(::socket(AF_INET, SOCK_STREAM, 0)) {
        if (receiveBuffer > 0)
            ::setsockopt(m_fd, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(quint16(port));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0;
        timeval timeout{30, 0};
        ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    }
    ~RawConnection() { ::close(m_fd); }
    bool connected() const { return m_connected; }
    bool send(const std::string &text) {
        return ::send(m_fd, text.data(), text.size(), MSG_NOSIGNAL) == ssize_t(text.size());
    }
    /// Whether the server has closed the connection (nothing is read from it).
    bool closedByPeer() const {
        char c;
        const ssize_t n = ::recv(m_fd, &c, 1, MSG_DONTWAIT | MSG_PEEK);
        return n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK);
    }
    /// One whole response (head and Content-Length bytes of body); empty when the server
    /// closed the connection first.
    std::string response() {
        for (;;) {
            const std::size_t head = m_in.find("\r\n\r\n");
            if (head != std::string::npos) {
                std::size_t length = 0;
                const std::size_t at = m_in.find("Content-Length: ");
                if (at != std::string::npos && at < head)
                    length = std::stoul(m_in.substr(at + 16));
                if (m_in.size() >= head + 4 + length) {
                    std::string out = m_in.substr(0, head + 4 + length);
                    m_in.erase(0, out.size());
                    return out;
                }
            }
            char buf[4096];
            const ssize_t n = ::recv(m_fd, buf, sizeof buf, 0);
            if (n <= 0)
                return {};
            m_in.append(buf, std::size_t(n));
        }
    }

private:
    int m_fd;
    bool m_connected = false;
    std::string m_in;
};

} // namespace

class TestServerHttp : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void servesTheContractOverHttp();
    void refusesWhatTheListenerMustRefuse();
    void servesTheRequestAfterAGetWithABody();
    void requestFieldsCannotForgeLogLines();
    void servesJsonRpcOverHttps();
    void boundsRequestBodies_data();
    void boundsRequestBodies();
    void userCommandsReadCredentialsFromStandardInput();
    void finishesRequestsInFlightOnSigterm_data();
    void finishesRequestsInFlightOnSigterm();
    void logsEveryRequestBeforeStopping();
    void streamsALargeReplyOnAKeptConnection();
    void sendsWhatTheSocketDidNotTakeLater();
    void answersClientsThatConnectTogether();
    void twoServersOnOneDatabaseServeTheSameClient();
    void timesOutSlowClientsWhileServingOthers();
    void idleConnectionsHoldNoWorker();
    void servesOthersBesideALongRequest_data();
    void servesOthersBesideALongRequest();
    void survivesClientsThatVanish_data();
    void survivesClientsThatVanish();
    void refusesConnectionsBeyondTheDescriptorLimit();
    void answersExpectContinue_data();
    void answersExpectContinue();

private:
    QTemporaryDir m_dir;
    QString m_db;
};

void TestServerHttp::initTestCase() {
    // A server that stops reading a body closes the connection: the write that follows must
    // fail, not end the test.
    std::signal(SIGPIPE, SIG_IGN);
    QVERIFY(QFile::exists(serverProgram()));
    m_db = QStringLiteral("sqlite:") + m_dir.filePath(QStringLiteral("http.db"));
    QString out;
    QCOMPARE(
        runTool({QStringLiteral("init"), QStringLiteral("--db"), m_db, QStringLiteral("--demo")},
                {}, &out),
        0);
    QVERIFY2(out.contains(QString::fromLatin1(kCredential)),
             qPrintable(out)); // printed for the demo
    // A second init migrates nothing and keeps the data.
    QCOMPARE(runTool({QStringLiteral("init"), QStringLiteral("--db"), m_db}, {}, &out), 0);
    QVERIFY(out.contains(QLatin1String("already")));
    // Rows of a company of their own for a reply far larger than the small ones.
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
        db.setDatabaseName(m_dir.filePath(QStringLiteral("http.db")));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(db.transaction());
        QVERIFY(q.prepare(QStringLiteral(
            "INSERT INTO GN_DEAPI (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_ENDP, SEC_ITEM, "
            "NMB_ITEM, TYP_ITEM, TYP_DATA, VAL_ITEM, USE_ENDP) VALUES ('TEST', "
            "'2026-12-22T10:00:00.000', 'A', 9, ?, ?, 'item', 'E', 'S', ?, 'N')")));
        for (int i = 0; i < kBigRows; ++i) {
            q.bindValue(0, 1 + i / 100);
            q.bindValue(1, i % 100);
            q.bindValue(2, QString::fromStdString(bigValue(i)));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
        // Client text reads only the companies its user may use.
        QVERIFY2(q.exec(QStringLiteral("INSERT INTO gn_uempr (cod_usua, cod_empr, tip_usua, "
                                       "per_usua, blq_usua) VALUES ('ANA', 9, 'C', 'SS', 'N')")),
                 qPrintable(q.lastError().text()));
        QVERIFY(db.commit());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("seed"));
}

// Every test starts with no objects that have not logged in: one address may hold only 64.
void TestServerHttp::init() {
    {
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sweep"));
        db.setDatabaseName(m_dir.filePath(QStringLiteral("http.db")));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("DELETE FROM gn_sesio WHERE ind_logi = 0")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sweep"));
}

void TestServerHttp::servesTheContractOverHttp() {
    ServerProcess s;
    QVERIFY2(s.start(m_db), qPrintable(s.log()));
    const std::string object = login(s, "ANA");
    QVERIFY(!object.empty());
    const json r = groups(s, object);
    QVERIFY2(r.contains("result"), r.dump().c_str());
    QCOMPARE(r["result"]["rows"].size(), std::size_t(3));
    // A large packet is sent from where it was written: every row arrives, in order.
    const json big = s.call(
        "provider.getRecords",
        {{"object", object},
         {"provider", "DtsPTemporal"},
         {"commandText", "SELECT COD_ENDP, SEC_ITEM, VAL_ITEM FROM GN_DEAPI WHERE COD_EMPR = 9 "
                         "ORDER BY COD_ENDP, SEC_ITEM"}});
    QVERIFY2(big.contains("result"), big.dump().substr(0, 400).c_str());
    const json &rows = big["result"]["rows"];
    QCOMPARE(rows.size(), std::size_t(kBigRows));
    for (std::size_t i = 0; i < rows.size(); ++i)
        QCOMPARE(rows[i][2].get<std::string>(), bigValue(int(i)));
    // One line per request; never the credential.
    QTRY_VERIFY(s.log().contains(QLatin1String("provider.getRecords SPrvdrGnGiapi")));
    QVERIFY(s.log().contains(QLatin1String("object.invoke ProgramLogin")));
    QVERIFY(!s.log().contains(QString::fromLatin1(kCredential)));
    QCOMPARE(s.terminate(), 0);
}

void TestServerHttp::servesJsonRpcOverHttps() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(testsupport::makeTestCertificates(dir.path()));
    ServerProcess s;
    QVERIFY2(
        s.start(m_db, {QStringLiteral("--tls-cert"), dir.filePath(QStringLiteral("server.pem")),
                       QStringLiteral("--tls-key"), dir.filePath(QStringLiteral("server.key"))}),
        qPrintable(s.log()));
    const std::string body =
        json{{"jsonrpc", "2.0"},
             {"id", 1},
             {"method", "object.create"},
             {"params", {{"classId", "{1B788F33-A32C-4DDB-9B88-642B7137445C}"}}}}
            .dump();

    // With the authority trusted, the call succeeds and the certificate is verified.
    httplib::SSLClient trusted("127.0.0.1", s.port());
    trusted.set_ca_cert_path(dir.filePath(QStringLiteral("ca.pem")).toStdString().c_str());
    trusted.enable_server_certificate_verification(true);
    auto res = trusted.Post("/rpc", body, "application/json");
    QVERIFY2(res, httplib::to_string(res.error()).c_str());
    QCOMPARE(res->status, 200);
    const json reply = json::parse(res->body, nullptr, false);
    QVERIFY2(reply.contains("result") && reply["result"]["object"].is_string(), res->body.c_str());

    // Trusting another authority, the client refuses the server; plain HTTP gets no reply.
    httplib::SSLClient untrusted("127.0.0.1", s.port());
    untrusted.set_ca_cert_path(dir.filePath(QStringLiteral("other.pem")).toStdString().c_str());
    untrusted.enable_server_certificate_verification(true);
    auto refused = untrusted.Post("/rpc", body, "application/json");
    QVERIFY(!refused);
    QCOMPARE(refused.error(), httplib::Error::SSLServerVerification);
    QVERIFY(s.call("object.create", {{"classId", "{1B788F33-A32C-4DDB-9B88-642B7137445C}"}})
                .contains("transport"));
    QCOMPARE(s.terminate(), 0);
}

void TestServerHttp::boundsRequestBodies_data() {
    QTest::addColumn<bool>("tls");
    QTest::addColumn<int>("firstEndpoint"); // of the rows the apply inserts
    QTest::newRow("http") << false << 5000;
    QTest::newRow("https") << true << 6000;
}

// Nesting is refused before it is read and large bodies are parsed only for logged-in
// sessions, over HTTP and over HTTPS with the certificate and host name verified.
void TestServerHttp::boundsRequestBodies() {
    QFETCH(bool, tls);
    QFETCH(int, firstEndpoint);
    QTemporaryDir dir;
    QStringList extra;
    if (tls) {
        QVERIFY(testsupport::makeTestCertificates(dir.path()));
        extra = {QStringLiteral("--tls-cert"), dir.filePath(QStringLiteral("server.pem")),
                 QStringLiteral("--tls-key"), dir.filePath(QStringLiteral("server.key"))};
    }
    ServerProcess s;
    QVERIFY2(s.start(m_db, extra), qPrintable(s.log()));
    httplib::Client client(QStringLiteral("%1://127.0.0.1:%2")
                               .arg(tls ? "https" : "http")
                               .arg(s.port())
                               .toStdString());
    if (tls) {
        client.set_ca_cert_path(dir.filePath(QStringLiteral("ca.pem")).toStdString().c_str());
        client.enable_server_certificate_verification(true);
    }
    client.set_read_timeout(120, 0);
    struct Reply {
        int status = 0;
        json body;
    };
    const auto post = [&client](const std::string &body) {
        Reply r;
        if (auto res = client.Post("/rpc", body, "application/json")) {
            r.status = res->status;
            r.body = json::parse(res->body, nullptr, false);
        }
        return r;
    };
    int id = 0;
    const auto call = [&](const char *method, const json &params) {
        return post(
            json{{"jsonrpc", "2.0"}, {"id", ++id}, {"method", method}, {"params", params}}.dump());
    };
    const auto create = [&] {
        const Reply r =
            call("object.create", {{"classId", "{1B788F33-A32C-4DDB-9B88-642B7137445C}"}});
        return r.body["result"]["object"].get<std::string>();
    };
    const auto loginWith = [&](const std::string &object) {
        const Reply r =
            call("object.invoke", {{"object", object},
                                   {"method", "ProgramLogin"},
                                   {"args", {loginRequest("ANA", kCredential), nullptr, ""}}});
        return r.body["result"]["result"]["value"] == 0;
    };
    const std::string before = create();
    const std::string after = create();
    QVERIFY(loginWith(after));
    const auto invoke = [](const std::string &object, const std::string &args) {
        return R"({"jsonrpc":"2.0","id":1,"method":"object.invoke","params":{"object":")" + object +
               R"(","method":"ProgramLogin","args":[)" + args + "]}}";
    };
    const auto nested = [](std::size_t depth) {
        return std::string(depth, '[') + std::string(depth, ']');
    };
    const std::string padding = '"' + std::string(100 * 1024, 'x') + '"';
    struct Case {
        const char *what;
        std::string body;
        int status;
        const char *message; // a part of the error's message
    };
    const Case cases[] = {
        {"30,000 arrays deep before login", invoke(before, nested(30000)), 200, "deeper than 64"},
        {"100,000 arrays deep before login", invoke(before, nested(100000)), 413, "64 KiB"},
        {"100,000 arrays deep after login", invoke(after, nested(100000)), 200, "deeper than 64"},
        {"a large object.create",
         R"({"jsonrpc":"2.0","id":1,"method":"object.create","params":{"progId":)" + padding + "}}",
         413, "64 KiB"},
        {"a large login", invoke(before, padding), 413, "64 KiB"},
        {"a large call of an unknown object", invoke(std::string(32, '0'), padding), 413, "64 KiB"},
    };
    for (const Case &c : cases) {
        const Reply r = post(c.body);
        QVERIFY2(r.status == c.status, c.what);
        QVERIFY2(r.body["error"]["code"] == -32600, c.what);
        QVERIFY2(QString::fromStdString(r.body["error"]["message"].get<std::string>())
                     .contains(QLatin1String(c.message)),
                 c.what);
        QVERIFY2(loginWith(create()), c.what); // still serving
    }

    // A body sent in chunks is bounded as well: past 16 MiB the server stops reading it.
    const std::string chunk(1024 * 1024, ' ');
    std::size_t sent = 0;
    auto chunked = client.Post(
        "/rpc",
        [&](std::size_t, httplib::DataSink &sink) {
            if (sent >= 17u * 1024u * 1024u) {
                sink.done();
                return true;
            }
            sent += chunk.size();
            return sink.write(chunk.data(), chunk.size());
        },
        "application/json");
    if (chunked) // or the connection was closed while the client still wrote
        QCOMPARE(chunked->status, 413);
    QVERIFY(loginWith(create()));

    // A large apply of a logged-in session, its members in the order the module writes them
    // (the object after the delta).
    json delta = json::array();
    for (int i = 0; i < 4000; ++i)
        delta.push_back({{"kind", "insert"},
                         {"values",
                          {{"ACT_USUA", "TEST"},
                           {"ACT_HORA", "2026-12-22T10:00:00.000"},
                           {"ACT_ESTA", "A"},
                           {"COD_EMPR", 1},
                           {"COD_ENDP", firstEndpoint + i / 100},
                           {"SEC_ITEM", i % 100},
                           {"NMB_ITEM", "item"},
                           {"TYP_ITEM", "E"},
                           {"TYP_DATA", "S"},
                           {"VAL_ITEM", bigValue(i)},
                           {"USE_ENDP", "N"}}}});
    const std::string apply = json{
        {"jsonrpc", "2.0"},
        {"id", 7},
        {"method", "provider.applyUpdates"},
        {"params",
         {{"object", after},
          {"provider", "SPrvdrGnDeapiElements"},
          {"maxErrors", 0},
          {"delta", delta}}}}.dump();
    QVERIFY(apply.size() > 512 * 1024);
    QVERIFY(apply.find("\"delta\"") < apply.find("\"object\""));
    const Reply applied = post(apply);
    QCOMPARE(applied.status, 200);
    QVERIFY2(applied.body["result"]["errorCount"] == 0, applied.body.dump().c_str());
    const Reply rows =
        call("provider.getRecords",
             {{"object", after},
              {"provider", "SPrvdrGnDeapiElements"},
              {"params",
               {{{"name", "P_COD_EMPR"}, {"type", "int16"}, {"value", 1}},
                {{"name", "P_COD_ENDP"}, {"type", "int16"}, {"value", firstEndpoint + 39}}}}});
    QCOMPARE(rows.body["result"]["rows"].size(), std::size_t(100));
    QCOMPARE(s.terminate(), 0);
}

void TestServerHttp::refusesWhatTheListenerMustRefuse() {
    ServerProcess s;
    QVERIFY2(s.start(m_db), qPrintable(s.log()));
    httplib::Client client("127.0.0.1", s.port());
    // Oversized body: a JSON-RPC error, and the server keeps serving.
    const std::string big(17u * 1024u * 1024u, ' ');
    auto res = client.Post("/rpc", big, "application/json");
    QVERIFY(res);
    QCOMPARE(res->status, 413);
    json body = json::parse(res->body);
    QCOMPARE(body["error"]["code"], json(-32600));
    // Another content type.
    res = client.Post("/rpc", "{}", "text/plain");
    QVERIFY(res);
    QCOMPARE(json::parse(res->body)["error"]["code"], json(-32600));
    // Only POST /rpc.
    res = client.Get("/rpc");
    QVERIFY(res);
    QVERIFY(res->status == 404 || res->status == 405);
    // A client that disconnects in the middle of its request.
    {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(quint16(s.port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QCOMPARE(::connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        const char partial[] = "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                               "Content-Length: 1000\r\n\r\n{\"jsonrpc\":";
        QVERIFY(::write(fd, partial, sizeof partial - 1) > 0);
        ::close(fd);
    }
    QVERIFY(!login(s, "ADMIN").empty());
    // Plain HTTP off loopback is refused at start.
    QString out;
    QCOMPARE(runTool({QStringLiteral("serve"), QStringLiteral("--db"), m_db,
                      QStringLiteral("--listen"), QStringLiteral("0.0.0.0:0")},
                     {}, &out),
             2);
    QVERIFY(out.contains(QLatin1String("loopback")));
    // A port another server listens on is refused, never shared with it.
    const QString taken = QStringLiteral("127.0.0.1:%1").arg(s.port());
    QVERIFY(runTool({QStringLiteral("serve"), QStringLiteral("--db"), m_db,
                     QStringLiteral("--listen"), taken},
                    {}, &out) != 0);
    QVERIFY2(out.contains(QStringLiteral("Cannot listen on %1").arg(taken)), qPrintable(out));
    QVERIFY(!login(s, "ADMIN").empty());
    QCOMPARE(s.terminate(), 0);
}

void TestServerHttp::servesTheRequestAfterAGetWithABody() {
    ServerProcess s;
    QVERIFY2(s.start(m_db), qPrintable(s.log()));
    const std::string create = json{{"jsonrpc", "2.0"},
                                    {"id", 1},
                                    {"method", "object.create"},
                                    {"params", {{"progId", "KGnZelto.KGnZeltoDmr"}}}}
                                   .dump();
    RawConnection c(s.port());
    QVERIFY(c.connected());
    // The head alone first: the server answers it before the body arrives, so that the body
    // would be read as the next request if it were left on the connection.
    QVERIFY(c.send("GET /rpc HTTP/1.1\r\nHost: x\r\nContent-Length: " +
                   std::to_string(create.size()) + "\r\n\r\n"));
    const std::string refused = c.response();
    QVERIFY2(refused.rfind("HTTP/1.1 405", 0) == 0, refused.c_str());
    c.send(create +
           "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
           "Content-Length: " +
           std::to_string(create.size()) + "\r\n\r\n" + create);
    const std::string next = c.response();
    // Either the next request is served, or the connection was closed, as announced.
    if (next.empty())
        QVERIFY2(refused.find("Connection: close") != std::string::npos, refused.c_str());
    else
        QVERIFY2(next.rfind("HTTP/1.1 200", 0) == 0 && next.find("\"result\"") != std::string::npos,
                 next.c_str());
    // A chunked body the same.
    RawConnection chunked(s.port());
    QVERIFY(chunked.send("GET /rpc HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n"));
    QVERIFY(chunked.response().rfind("HTTP/1.1 405", 0) == 0);
    chunked.send("5\r\nhello\r\n0\r\n\r\n");
    QVERIFY(chunked.response().empty());
    QVERIFY(!login(s, "ADMIN").empty());
    QCOMPARE(s.terminate(), 0);
}

void TestServerHttp::requestFieldsCannotForgeLogLines() {
    ServerProcess s;
    QVERIFY2(s.start(m_db), qPrintable(s.log()));
    const std::string object = login(s, "ADMIN");
    QVERIFY(!object.empty());
    s.call("x\n2026-01-01T00:00:00.000 forged", json::object());
    s.call("provider.getRecords",
           {{"object", object}, {"provider", "P\r\n2026-01-01T00:00:00.000 forged"}});
    s.call("object.invoke",
           {{"object", object}, {"method", "M\u2028forged"}, {"args", json::array()}});
    QCOMPARE(s.terminate(), 0);
    const QStringList lines = s.log().split(QLatin1Char('\n'));
    int escaped = 0;
    for (const QString &line : lines) {
        QVERIFY2(!line.contains(QLatin1String("00.000 forged")) && !line.contains(QChar(0x2028)) &&
                     !line.contains(QLatin1Char('\r')),
                 qPrintable(line));
        escaped += line.contains(QLatin1String(" x\\n2026-01-01T00:00:00.000\\x20forged ")) ||
                   line.contains(QLatin1String(" P\\r\\n2026-01-01T00:00:00.000\\x20forged ")) ||
                   line.contains(QLatin1String(" M\\u2028forged "));
    }
    QVERIFY2(escaped == 3, qPrintable(s.log()));
}

void TestServerHttp::userCommandsReadCredentialsFromStandardInput() {
    const QString db = m_db;
    QCOMPARE(runTool({QStringLiteral("user"), QStringLiteral("add"), QStringLiteral("marta"),
                      QStringLiteral("--db"), db, QStringLiteral("--name"), QStringLiteral("Marta"),
                      QStringLiteral("--company"), QStringLiteral("1"), QStringLiteral("--type"),
                      QStringLiteral("D")},
                     "first-secret\n"),
             0);
    ServerProcess s;
    QVERIFY2(s.start(db), qPrintable(s.log()));
    QVERIFY(!login(s, "MARTA", "first-secret").empty());
    QCOMPARE(runTool({QStringLiteral("user"), QStringLiteral("passwd"), QStringLiteral("MARTA"),
                      QStringLiteral("--db"), db},
                     "second-secret\n"),
             0);
    QVERIFY(login(s, "MARTA", "first-secret").empty());
    QVERIFY(!login(s, "MARTA", "second-secret").empty());
    QCOMPARE(runTool({QStringLiteral("user"), QStringLiteral("disable"), QStringLiteral("MARTA"),
                      QStringLiteral("--db"), db}),
             0);
    QVERIFY(login(s, "MARTA", "second-secret").empty());
    QCOMPARE(runTool({QStringLiteral("user"), QStringLiteral("passwd"), QStringLiteral("NADIE"),
                      QStringLiteral("--db"), db},
                     "x\n"),
             1);
    QVERIFY(!s.log().contains(QLatin1String("second-secret")));
    QCOMPARE(s.terminate(), 0);
}

void TestServerHttp::finishesRequestsInFlightOnSigterm_data() {
    testsupport::ServerHarness::addEngineRows();
}

// A request whose statement is running when SIGTERM arrives is still answered (here by its time
// limit) before the server ends.
void TestServerHttp::finishesRequestsInFlightOnSigterm() {
    QFETCH(QString, engine);
    QString db = m_db;
    std::function<bool()> statementRunning;
    if (engine == QLatin1String("postgresql")) {
        if (testsupport::PostgresCluster::binDir().isEmpty())
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        testsupport::PostgresCluster &cluster = testsupport::PostgresCluster::shared();
        QVERIFY2(cluster.isRunning(), qPrintable(cluster.errorString()));
        db = cluster.createDatabase();
        QVERIFY(!db.isEmpty());
        QCOMPARE(
            runTool({QStringLiteral("init"), QStringLiteral("--db"), db, QStringLiteral("--demo")}),
            0);
    }
    ServerProcess s;
    QVERIFY2(s.start(db, {QStringLiteral("--statement-timeout"), QStringLiteral("1500")}),
             qPrintable(s.log()));
    const std::string object = login(s, "ANA");
    QVERIFY(!object.empty());
    if (engine == QLatin1String("postgresql")) {
        // The database shows the server's connection running a statement (its text is that of
        // a prepared statement, so the database is what tells it apart).
        const int port = testsupport::PostgresCluster::shared().port();
        const QString database = db.section(QLatin1Char('/'), -1);
        // Seen once is enough: QTRY evaluates the condition again after it held, and the
        // request's short statements before the long one make the view flicker.
        statementRunning = [port, database, seen = std::make_shared<bool>(false)] {
            if (*seen)
                return true;
            const QString conn = QStringLiteral("activity");
            bool running = false;
            {
                QSqlDatabase admin = QSqlDatabase::contains(conn)
                                         ? QSqlDatabase::database(conn)
                                         : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn);
                admin.setHostName(QStringLiteral("127.0.0.1"));
                admin.setPort(port);
                admin.setUserName(QStringLiteral("postgres"));
                admin.setDatabaseName(QStringLiteral("postgres"));
                if (!admin.isOpen() && !admin.open())
                    return false;
                QSqlQuery q(admin);
                q.prepare(QStringLiteral("SELECT COUNT(*) FROM pg_stat_activity "
                                         "WHERE state = 'active' AND datname = ?"));
                q.addBindValue(database);
                running = q.exec() && q.next() && q.value(0).toInt() > 0;
            }
            *seen = running;
            return running;
        };
    } else {
        // SQLite runs inside the server: the statement is running once the otherwise idle
        // server has spent a tenth of a second of processor time on the request.
        const auto cpuTicks = [pid = s.pid()] {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
            if (!stat.open(QIODevice::ReadOnly))
                return -1LL;
            const QByteArray text = stat.readAll();
            // Fields after the command name, which is in parentheses: utime and stime are the
            // 12th and 13th of them.
            const QList<QByteArray> f = text.mid(text.lastIndexOf(')') + 2).split(' ');
            return f.size() > 12 ? f[11].toLongLong() + f[12].toLongLong() : -1LL;
        };
        const long long before = cpuTicks();
        QVERIFY(before >= 0);
        const long long tenth = ::sysconf(_SC_CLK_TCK) / 10;
        statementRunning = [cpuTicks, before, tenth] { return cpuTicks() - before >= tenth; };
    }
    const int port = s.port();
    auto slow = std::async(std::launch::async, [port, object] {
        httplib::Client client("127.0.0.1", port);
        client.set_read_timeout(30, 0);
        auto res = client.Post("/rpc",
                               clientTextBody(object, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                                      "SELECT x + 1 FROM c) SELECT COUNT(*) AS N "
                                                      "FROM c"),
                               "application/json");
        return res ? json::parse(res->body) : json{{"transport", "failed"}};
    });
    const auto answered = [&slow] {
        return slow.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    QElapsedTimer waited;
    waited.start();
    bool running = false;
    while (!(running = statementRunning()) && !answered() && waited.elapsed() < 60000)
        QTest::qWait(20);
    // A statement refused or failed at once would not test the stop.
    if (answered())
        QFAIL(qPrintable(QStringLiteral("answered before the stop after %1 ms: %2\n%3")
                             .arg(waited.elapsed())
                             .arg(QString::fromStdString(slow.get().dump()), s.log())));
    if (!running)
        QFAIL(qPrintable(QStringLiteral("the statement did not start:\n") + s.log()));
    QSqlDatabase::removeDatabase(QStringLiteral("activity"));
    const int code = s.terminate();
    const json reply = slow.get();
    QVERIFY2(reply.contains("error"), reply.dump().c_str());
    QCOMPARE(reply["error"]["code"], json(-32010)); // it ran to its time limit, and was answered
    QCOMPARE(code, 0);
    QVERIFY(s.log().contains(QLatin1String("stopped")));
}

void TestServerHttp::logsEveryRequestBeforeStopping() {
    // The log is buffered: a clean stop still writes the line of every request answered.
    ServerProcess s;
    QVERIFY2(s.start(m_db), qPrintable(s.log()));
    httplib::Client client("127.0.0.1", s.port());
    client.set_keep_alive(true);
    // The client writes a request's head and body apart: without TCP_NODELAY each body waits for
    // the server's delayed acknowledgement of the head (40 ms a request on a kept connection).
    client.set_tcp_nodelay(true);
    const std::string body = json{{"jsonrpc", "2.0"},
                                  {"id", 1},
                                  {"method", "object.create"},
                                  {"params", {{"progId", "KGnZelto.KGnZeltoDmr"}}}}
                                 .dump();
    constexpr int kRequests = 300;
    for (int i = 0; i < kRequests; ++i) {
        auto res = client.Post("/rpc", body, "application/json");
        QVERIFY2(res && res->status == 200, res ? res->body.c_str() : "transport");
        // Released again: one address may hold only so many objects without a login.
        const json created = json::parse(res->body);
        QVERIFY2(created.contains("result"), res->body.c_str());
        res = client.Post("/rpc",
                          json{{"jsonrpc", "2.0"},
                               {"id", 2},
                               {"method", "object.release"},
                               {"params", {{"object", created["result"]["object"]}}}}
                              .dump(),
                          "application/json");
        QVERIFY(res && res->status == 200);
    }
    QCOMPARE(s.terminate(), 0);
    const QString log = s.log();
    QCOMPARE(log.count(QLatin1String(" object.create KGnZelto.KGnZeltoDmr ")), kRequests);
    QVERIFY(log.trimmed().endsWith(QLatin1String("gnzelto-server stopped")));
}

void TestServerHttp::streamsALargeReplyOnAKeptConnection() {
    // A reply of several chunks is streamed; the connection carries the next request after it.
    ServerProcess s;
    QVERIFY2(s.start(m_db), qPrintable(s.log()));
    const std::string object = login(s, "ANA");
    QVERIFY(!object.empty());
    httplib::Client client("127.0.0.1", s.port());
    client.set_keep_alive(true);
    client.set_read_timeout(60, 0);
    constexpr int kRows = 150000;
    const std::string large =
        json{{"jsonrpc", "2.0"},
             {"id", 1},
             {"method", "provider.getRecords"},
             {"params",
              {{"object", object},
               {"provider", "DtsPTemporal"},
               {"commandText", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                               "WHERE x < " +
                                   std::to_string(kRows) +
                                   ") SELECT x AS N, 'a row of the large reply' AS T FROM c"}}}}
            .dump();
    auto res = client.Post("/rpc", large, "application/json");
    QVERIFY2(res, httplib::to_string(res.error()).c_str());
    QVERIFY(res->body.size() > 3u * (1u << 20)); // more than one chunk
    const json reply = json::parse(res->body, nullptr, false);
    QVERIFY2(reply.contains("result"), res->body.substr(0, 300).c_str());
    const json &rows = reply["result"]["rows"];
    QCOMPARE(rows.size(), std::size_t(kRows));
    QCOMPARE(rows[kRows - 1][0], json(kRows));
    QCOMPARE(rows[kRows - 1][1], json("a row of the large reply"));
    auto next = client.Post("/rpc",
                            json{{"jsonrpc", "2.0"},
                                 {"id", 2},
                                 {"method", "object.create"},
                                 {"params", {{"progId", "KGnZelto.KGnZeltoDmr"}}}}
                                .dump(),
                            "application/json");
    QVERIFY2(next, httplib::to_string(next.error()).c_str());
    QVERIFY2(json::parse(next->body, nullptr, false).contains("result"), next->body.c_str());
    QCOMPARE(s.terminate(), 0);
}

void TestServerHttp::answersClientsThatConnectTogether() {
    // cpp-httplib listens with a backlog of 5: handshakes beyond it are dropped while the
    // listener is busy, and those clients wait a second or fail. The listener raises it.
    // The 64 objects are all this address may hold without a login: none are left from before
    // (init()).
    ServerProcess s;
    QVERIFY2(s.start(m_db), qPrintable(s.log()));
    const int port = s.port();
    QProcess ss;
    ss.start(QStringLiteral("ss"),
             {QStringLiteral("-ltnH"), QStringLiteral("sport = :%1").arg(port)});
    QVERIFY(ss.waitForFinished(10000));
    // "LISTEN 0 4096 127.0.0.1:PORT 0.0.0.0:*": the third column is the backlog.
    const QStringList columns =
        QString::fromLocal8Bit(ss.readAllStandardOutput()).simplified().split(QLatin1Char(' '));
    QVERIFY2(columns.size() >= 4, qPrintable(columns.join(QLatin1Char(' '))));
    QVERIFY2(columns[2].toInt() >= 64, qPrintable(columns.join(QLatin1Char(' '))));
    constexpr int kClients = 64;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false};
    std::vector<std::future<std::string>> calls;
    for (int i = 0; i < kClients; ++i)
        calls.push_back(std::async(std::launch::async, [&, port] {
            httplib::Client client("127.0.0.1", port);
            client.set_read_timeout(60, 0);
            ++ready;
            while (!go.load())
                std::this_thread::yield();
            auto res = client.Post("/rpc",
                                   json{{"jsonrpc", "2.0"},
                                        {"id", 1},
                                        {"method", "object.create"},
                                        {"params", {{"progId", "KGnZelto.KGnZeltoDmr"}}}}
                                       .dump(),
                                   "application/json");
            return res ? res->body : "transport: " + httplib::to_string(res.error());
        }));
    while (ready.load() < kClients)
        std::this_thread::yield();
    go = true;
    for (auto &c : calls) {
        const std::string body = c.get();
        QVERIFY2(json::parse(body, nullptr, false).contains("result"), body.c_str());
    }
    QCOMPARE(s.terminate(), 0);
}

void TestServerHttp::twoServersOnOneDatabaseServeTheSameClient() {
    if (testsupport::PostgresCluster::binDir().isEmpty())
        GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
    testsupport::PostgresCluster &cluster = testsupport::PostgresCluster::shared();
    QVERIFY2(cluster.isRunning(), qPrintable(cluster.errorString()));
    const QString db = cluster.createDatabase();
    QVERIFY(!db.isEmpty());
    QCOMPARE(
        runTool({QStringLiteral("init"), QStringLiteral("--db"), db, QStringLiteral("--demo")}), 0);
    ServerProcess a, b;
    QVERIFY2(a.start(db), qPrintable(a.log()));
    QVERIFY2(b.start(db), qPrintable(b.log()));
    // Log in on A; every later call alternates between the two.
    const std::string object = login(a, "ADMIN");
    QVERIFY(!object.empty());
    ServerProcess *servers[] = {&b, &a};
    json packet;
    for (int i = 0; i < 4; ++i) {
        packet = groups(*servers[i % 2], object);
        QVERIFY2(packet.contains("result"), packet.dump().c_str());
    }
    // AsignaEmpresa on B is seen by A.
    const json assign = b.call(
        "object.invoke",
        {{"object", object},
         {"method", "AsignaEmpresa"},
         {"args",
          {{{"type", "array"}, {"low", 0}, {"items", {{{"type", "int32"}, {"value", 2}}}}}}}});
    QVERIFY2(!assign.contains("error"), assign.dump().c_str());
    const json company2 =
        a.call("provider.getRecords",
               {{"object", object},
                {"provider", "SPrvdrGnGiapi"},
                {"params", {{{"name", "P_COD_EMPR"}, {"type", "int16"}, {"value", 2}}}}});
    QVERIFY2(company2.contains("result"), company2.dump().c_str());
    QCOMPARE(company2["result"]["rows"].size(), std::size_t(1));
    // Released on A, gone on B.
    QVERIFY(a.call("object.release", {{"object", object}}).contains("result"));
    QCOMPARE(b.call("object.invoke", {{"object", object},
                                      {"method", "BuscarFechaServidor"},
                                      {"args", json::array()}})["error"]["code"],
             json(-32001));
    QCOMPARE(a.terminate(), 0);
    QCOMPARE(b.terminate(), 0);
}

// One worker: a client that trickles its head, and one that never sends the body it announced,
// are timed out while the worker serves another client meanwhile.
void TestServerHttp::timesOutSlowClientsWhileServingOthers() {
    ServerProcess s;
    QVERIFY2(s.start(m_db, {QStringLiteral("--threads"), QStringLiteral("1")}),
             qPrintable(s.log()));
    const std::string object = login(s, "ANA");
    QVERIFY(!object.empty());
    RawConnection silent(s.port()), trickled(s.port());
    QVERIFY(silent.send("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                        "Content-Length: 100\r\n\r\n{\"jsonrpc\":"));
    // A byte every tenth of a second: the whole head would take 45 s.
    const std::string head =
        "POST /rpc HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(400, 'a') + "\r\n\r\n";
    std::atomic<bool> trickleClosed{false}, quit{false};
    std::atomic<std::size_t> trickledBytes{0};
    std::thread trickler([&] {
        for (char c : head) {
            if (quit.load() || trickled.closedByPeer() || !trickled.send(std::string(1, c)))
                break;
            ++trickledBytes;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        trickleClosed = trickled.closedByPeer();
    });
    int served = 0;
    QDeadlineTimer bound(60000);
    while (!(trickleClosed.load() && silent.closedByPeer()) && !bound.hasExpired()) {
        const json r = groups(s, object);
        QVERIFY2(r.contains("result"), r.dump().c_str());
        ++served;
    }
    quit = true;
    trickler.join();
    QVERIFY(trickleClosed.load());
    QVERIFY(silent.closedByPeer());
    QVERIFY(trickledBytes.load() < head.size()); // closed before its head was complete
    QVERIFY(served > 0);
    QTRY_VERIFY(s.log().contains(QLatin1String("timed out: the request head")));
    QVERIFY(s.log().contains(QLatin1String("timed out: the request body")));
    QCOMPARE(s.terminate(), 0);
}

// Two workers and 64 kept-alive connections that made a request and went quiet: a working client
// is served while they all stay open.
void TestServerHttp::idleConnectionsHoldNoWorker() {
    ServerProcess s;
    QVERIFY2(s.start(m_db, {QStringLiteral("--threads"), QStringLiteral("2")}),
             qPrintable(s.log()));
    std::vector<std::unique_ptr<RawConnection>> idle;
    const std::string body = R"({"jsonrpc":"2.0","id":1,"method":"object.invoke","params":)"
                             R"({"object":"none","method":"BuscarFechaServidor","args":[]}})";
    for (int i = 0; i < 64; ++i) {
        idle.push_back(std::make_unique<RawConnection>(s.port()));
        QVERIFY(idle.back()->send("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                  "application/json\r\nContent-Length: " +
                                  std::to_string(body.size()) + "\r\n\r\n" + body));
        const std::string reply = idle.back()->response();
        QVERIFY2(reply.find("-32001") != std::string::npos, reply.c_str());
    }
    const std::string object = login(s, "ANA");
    QVERIFY(!object.empty());
    for (int i = 0; i < 20; ++i) {
        const json r = groups(s, object);
        QVERIFY2(r.contains("result"), r.dump().c_str());
    }
    for (const auto &c : idle)
        QVERIFY(!c->closedByPeer());
    // Stopping closes them and ends the server.
    QCOMPARE(s.terminate(), 0);
    for (const auto &c : idle)
        QVERIFY(c->closedByPeer());
}

// One thread, and a request that runs for seconds: the connections that share its thread are
// served meanwhile, by a spare thread that takes the loop over while its own is held.
void TestServerHttp::servesOthersBesideALongRequest_data() {
    QTest::addColumn<QString>("threads");
    // One loop with one thread, helped by a spare thread; one loop whose second thread waits
    // apart until the loop has a connection beside the one it serves.
    QTest::newRow("a thread") << QStringLiteral("1");
    QTest::newRow("a loop of two threads") << QStringLiteral("2");
}

void TestServerHttp::servesOthersBesideALongRequest() {
    QFETCH(QString, threads);
    ServerProcess s;
    QVERIFY2(s.start(m_db, {QStringLiteral("--threads"), threads}), qPrintable(s.log()));
    const std::string object = login(s, "ANA");
    QVERIFY(!object.empty());
    constexpr int kRows = 8000000;
    std::atomic<bool> longDone{false};
    json longReply;
    std::thread slow([&] {
        httplib::Client client("127.0.0.1", s.port());
        client.set_read_timeout(120, 0);
        auto res = client.Post("/rpc",
                               clientTextBody(object, "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                                                      "SELECT x + 1 FROM c WHERE x < " +
                                                          std::to_string(kRows) +
                                                          ") SELECT COUNT(*) AS N FROM c"),
                               "application/json");
        longReply = res ? json::parse(res->body, nullptr, false) : json{{"transport", "failed"}};
        longDone = true;
    });
    // Requests one after another while the long one runs; those answered before it count.
    int answeredMeanwhile = 0;
    for (int i = 0; i < 20 && !longDone.load(); ++i) {
        const json r = groups(s, object);
        QVERIFY2(r.contains("result"), r.dump().c_str());
        answeredMeanwhile += !longDone.load();
    }
    slow.join();
    QVERIFY2(longReply.contains("result"), longReply.dump().c_str());
    QCOMPARE(longReply["result"]["rows"][0][0], json(kRows));
    QCOMPARE(answeredMeanwhile, 20);
    QCOMPARE(s.terminate(), 0);
}

void TestServerHttp::survivesClientsThatVanish_data() {
    QTest::addColumn<QByteArray>("request"); // OBJECT is the logged-in object
    QTest::addColumn<QString>("logged");
    QTest::newRow("in the head") << QByteArray("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-")
                                 << QStringLiteral("left before its request head was complete");
    QTest::newRow("in the body") << QByteArray("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: "
                                               "application/json\r\nContent-Length: 1000\r\n"
                                               "\r\n{\"jsonrpc\":")
                                 << QStringLiteral("left before its request body was complete");
    const QByteArray large =
        json{{"jsonrpc", "2.0"},
             {"id", 1},
             {"method", "provider.getRecords"},
             {"params",
              {{"object", "OBJECT"},
               {"provider", "DtsPTemporal"},
               {"commandText", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c "
                               "WHERE x < 300000) SELECT x AS N, 'a row of the large reply' AS T "
                               "FROM c"}}}}
            .dump()
            .c_str();
    QTest::newRow("before its reply")
        << "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
               QByteArray::number(large.size()) + "\r\n\r\n" + large
        << QStringLiteral("left before its reply was complete");
}

// With one worker, a client gone in the middle of its request leaves a log line and no worker
// stuck: the next client is served.
void TestServerHttp::survivesClientsThatVanish() {
    QFETCH(QByteArray, request);
    QFETCH(QString, logged);
    ServerProcess s;
    QVERIFY2(s.start(m_db, {QStringLiteral("--threads"), QStringLiteral("1")}),
             qPrintable(s.log()));
    const std::string object = login(s, "ANA");
    QVERIFY(!object.empty());
    // The object's id takes the place of OBJECT in the body, and a complete body's announced
    // length follows it: announced short, the request was cut, its rest read as another request.
    if (const qsizetype end = request.indexOf("\r\n\r\n"); end >= 0) {
        QByteArray head = request.left(end + 4);
        QByteArray body = request.mid(end + 4);
        const QByteArray announced = "Content-Length: " + QByteArray::number(body.size()) + "\r\n";
        body.replace("OBJECT", QByteArray::fromStdString(object));
        head.replace(announced, "Content-Length: " + QByteArray::number(body.size()) + "\r\n");
        request = head + body;
    }
    {
        RawConnection gone(s.port());
        QVERIFY(gone.send(request.toStdString()));
    }
    QTRY_VERIFY2_WITH_TIMEOUT(s.log().contains(logged), qPrintable(s.log()), 60000);
    // Every request that arrived whole was read whole.
    QVERIFY2(!s.log().contains(QLatin1String("error -32700")), qPrintable(s.log()));
    QVERIFY(!login(s, "ANA").empty());
    QCOMPARE(s.terminate(), 0);
}

namespace {

std::string rawPost(const std::string &body, const char *extraHeaders = "") {
    return "POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + extraHeaders + "\r\n" + body;
}

std::string groupsBody(const std::string &object) {
    return json{{"jsonrpc", "2.0"},
                {"id", 1},
                {"method", "provider.getRecords"},
                {"params",
                 {{"object", object},
                  {"provider", "SPrvdrGnGiapi"},
                  {"params", {{{"name", "P_COD_EMPR"}, {"type", "int16"}, {"value", 1}}}}}}}
        .dump();
}

} // namespace

// A small reply is sent as its request ends, and what the socket does not take then goes out as
// the client reads. The client's window is small and it reads nothing while it sends one request
// after another, each once the last was handled, until the server's socket is full and a request
// waits: then every reply arrives whole, once and in order.
void TestServerHttp::sendsWhatTheSocketDidNotTakeLater() {
    ServerProcess s;
    QVERIFY2(s.start(m_db, {QStringLiteral("--threads"), QStringLiteral("1")}),
             qPrintable(s.log()));
    const std::string object = login(s, "ANA");
    QVERIFY(!object.empty());
    constexpr int kRows = 440;
    const auto request = [&](int id) {
        return rawPost(
            json{{"jsonrpc", "2.0"},
                 {"id", id},
                 {"method", "provider.getRecords"},
                 {"params",
                  {{"object", object},
                   {"provider", "DtsPTemporal"},
                   {"commandText", "WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM "
                                   "c WHERE x < " +
                                       std::to_string(kRows) +
                                       ") SELECT x AS N, 'a row of a reply sent late' AS T "
                                       "FROM c"}}}}
                .dump());
    };
    const auto handled = [&] { return int(s.log().count(QLatin1String("DtsPTemporal"))); };
    const auto waitFor = [](const std::function<bool()> &done, int ms) {
        for (QDeadlineTimer bound(ms); !done();) {
            if (bound.hasExpired())
                return false;
            QTest::qWait(1); // the server's log is read by the event loop
        }
        return true;
    };
    RawConnection slow(s.port(), 1024);
    QVERIFY(slow.connected());
    int sent = 0;
    bool waiting = false;
    while (sent < 1000 && !waiting) {
        QVERIFY(slow.send(request(sent)));
        ++sent;
        waiting = !waitFor([&] { return handled() >= sent; }, sent == 1 ? 30000 : 3000);
    }
    QVERIFY2(waiting, "the server's socket never filled");
    QVERIFY(sent > 2);
    for (int id = 0; id < sent; ++id) {
        const std::string response = slow.response();
        const std::size_t head = response.find("\r\n\r\n");
        QVERIFY2(head != std::string::npos, response.c_str());
        const std::string body = response.substr(head + 4);
        QVERIFY(body.size() > 15 * 1024 && body.size() < 16 * 1024); // sent in one piece
        const json reply = json::parse(body, nullptr, false);
        QVERIFY2(reply.contains("result"), body.substr(0, 300).c_str());
        QCOMPARE(reply["id"], json(id));
        const json &rows = reply["result"]["rows"];
        QCOMPARE(rows.size(), std::size_t(kRows));
        QCOMPARE(rows[kRows - 1][0], json(kRows));
    }
    QVERIFY(slow.send(rawPost(groupsBody(object))));
    const std::string next = slow.response();
    QVERIFY2(next.find("\"result\"") != std::string::npos, next.c_str());
    QCOMPARE(s.terminate(), 0);
}

// A flood of connections past the server's descriptor limit: those it cannot take are closed at
// once instead of waiting, a connection it holds is still served, and once the flood is gone
// new clients are served again.
void TestServerHttp::refusesConnectionsBeyondTheDescriptorLimit() {
    ServerProcess s;
    s.setFileLimit(64);
    QVERIFY2(s.start(m_db, {QStringLiteral("--threads"), QStringLiteral("1")}),
             qPrintable(s.log()));
    const std::string object = login(s, "ANA");
    QVERIFY(!object.empty());
    RawConnection kept(s.port());
    QVERIFY(kept.send(rawPost(groupsBody(object))));
    QVERIFY(kept.response().find("\"result\"") != std::string::npos);

    std::vector<std::unique_ptr<RawConnection>> flood;
    for (int i = 0; i < 200; ++i)
        flood.push_back(std::make_unique<RawConnection>(s.port()));
    const auto refused = [&flood] {
        int n = 0;
        for (const auto &c : flood)
            n += c->closedByPeer();
        return n;
    };
    // About 40 descriptors are free for connections: the rest are refused.
    QTRY_VERIFY_WITH_TIMEOUT(refused() >= 100, 20000);
    QVERIFY(s.running());
    QTRY_VERIFY(s.log().contains(QLatin1String("cannot accept a connection")));
    QVERIFY(kept.send(rawPost(groupsBody(object))));
    const std::string during = kept.response();
    QVERIFY2(during.find("\"result\"") != std::string::npos, during.c_str());

    flood.clear();
    QTRY_VERIFY_WITH_TIMEOUT(!login(s, "ANA").empty(), 20000);
    QTRY_VERIFY(s.log().contains(QLatin1String("accepting connections again")));
    QCOMPARE(s.terminate(), 0);
}

void TestServerHttp::answersExpectContinue_data() {
    QTest::addColumn<QByteArray>("body");  // OBJECT is the logged-in object, BEFORE one that is not
    QTest::addColumn<qint64>("announced"); // -1: the body's own size
    QTest::addColumn<bool>("continued");   // 100 Continue comes before the answer
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("answer"); // a part of the reply
    const QByteArray call = QByteArray::fromStdString(groupsBody("OBJECT"));
    const QByteArray padded =
        R"({"jsonrpc":"2.0","id":1,"method":"provider.getRecords","params":{"object":"ID",)"
        R"("provider":"SPrvdrGnGiapi","pad":")" +
        QByteArray(100 * 1024, 'x') +
        R"(","params":[{"name":"P_COD_EMPR","type":"int16","value":1}]}})";
    QTest::newRow("a small request") << call << qint64(-1) << true << 200 << QByteArray("\"rows\"");
    QTest::newRow("over 16 MiB") << call << qint64(17) * 1024 * 1024 << false << 413
                                 << QByteArray("16 MiB");
    QTest::newRow("over 64 KiB before login") << QByteArray(padded).replace("ID", "BEFORE")
                                              << qint64(-1) << true << 413 << QByteArray("64 KiB");
    QTest::newRow("over 64 KiB after login") << QByteArray(padded).replace("ID", "OBJECT")
                                             << qint64(-1) << true << 200 << QByteArray("\"rows\"");
}

// A client that asks before sending its body is told to go on, or refused at once when the
// body it announces is over the limit; a large body is then bounded as any other.
void TestServerHttp::answersExpectContinue() {
    QFETCH(QByteArray, body);
    QFETCH(qint64, announced);
    QFETCH(bool, continued);
    QFETCH(int, status);
    QFETCH(QByteArray, answer);
    ServerProcess s;
    QVERIFY2(s.start(m_db), qPrintable(s.log()));
    const std::string object = login(s, "ANA");
    QVERIFY(!object.empty());
    const json created =
        s.call("object.create", {{"classId", "{1B788F33-A32C-4DDB-9B88-642B7137445C}"}});
    body.replace("OBJECT", QByteArray::fromStdString(object))
        .replace("BEFORE",
                 QByteArray::fromStdString(created["result"]["object"].get<std::string>()));
    RawConnection c(s.port());
    QVERIFY(c.send("POST /rpc HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                   "Expect: 100-continue\r\nContent-Length: " +
                   std::to_string(announced < 0 ? body.size() : announced) + "\r\n\r\n"));
    std::string reply = c.response();
    if (continued) {
        QVERIFY2(reply.rfind("HTTP/1.1 100 Continue\r\n", 0) == 0, reply.c_str());
        QVERIFY(c.send(body.toStdString()));
        reply = c.response();
    }
    QVERIFY2(reply.rfind("HTTP/1.1 " + std::to_string(status) + ' ', 0) == 0, reply.c_str());
    QVERIFY2(reply.find(answer.toStdString()) != std::string::npos, reply.c_str());
    if (!continued) // the body it announced is never read
        QTRY_VERIFY(c.closedByPeer());
    QCOMPARE(s.terminate(), 0);
}

QTEST_GUILESS_MAIN(TestServerHttp)
#include "tst_ServerHttp.moc"
