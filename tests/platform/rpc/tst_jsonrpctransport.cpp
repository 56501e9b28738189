#include "platform/rpc/JsonDocument.h"
#include "platform/rpc/JsonRpcTransport.h"
#include "platform/rpc/RpcError.h"

#include "RpcTestServer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QtTest>

#include <optional>
#include <vector>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using platform::JsonRpcTransport;
using platform::RpcError;
using json = nlohmann::json;
using namespace std::chrono_literals;

Q_DECLARE_METATYPE(RpcError::Kind)

namespace {

QString localUrl(int port, const char *scheme = "http", const char *host = "127.0.0.1") {
    return QStringLiteral("%1://%2:%3/rpc")
        .arg(QLatin1String(scheme), QLatin1String(host))
        .arg(port);
}

// A port on 127.0.0.1 that nothing listens on: bound once to learn a free one, then closed.
int closedPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
    socklen_t length = sizeof address;
    ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length);
    ::close(fd);
    return ntohs(address.sin_port);
}

// The established TCP connections of this machine that have `port` at one end (IPv4).
int establishedConnections(int port) {
    QFile table(QStringLiteral("/proc/net/tcp"));
    if (!table.open(QIODevice::ReadOnly))
        return -1;
    int count = 0;
    const QByteArray hexPort = QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        // sl, local address, remote address, state (01: established), ...
        if (f.size() > 3 && f[3] == "01" &&
            (f[1].endsWith(':' + hexPort) || f[2].endsWith(':' + hexPort)))
            ++count;
    }
    return count;
}

// The RpcError that `call` raised, if any.
template <typename F> std::optional<RpcError> rpcErrorOf(F &&call) {
    try {
        call();
    } catch (const RpcError &e) {
        return e;
    }
    return std::nullopt;
}

bool runOpenssl(const QStringList &arguments) {
    QProcess openssl;
    openssl.start(QStringLiteral("openssl"), arguments);
    if (!openssl.waitForFinished(60000) || openssl.exitCode() != 0) {
        qWarning() << "openssl" << arguments << openssl.readAllStandardError();
        return false;
    }
    return true;
}

// A self-signed certificate (its own CA) for the given subject alternative name.
bool makeCertificate(const QString &dir, const QString &name, const QString &altName) {
    return runOpenssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                       "-nodes", "-days", "2", "-subj", "/CN=" + name, "-addext",
                       "subjectAltName=" + altName, "-keyout", dir + "/" + name + ".key", "-out",
                       dir + "/" + name + ".pem"});
}

} // namespace

class TestJsonRpcTransport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();

    void endpointFromComputerName_data();
    void endpointFromComputerName();
    void plainHttpElsewhereRefusedBeforeConnecting();

    void resultRoundTrip();
    void remoteErrorKeepsCodeAndMessage_data();
    void remoteErrorKeepsCodeAndMessage();
    void malformedReply_data();
    void malformedReply();
    void resultReadWithoutATree_data();
    void resultReadWithoutATree();

    void connectionRefused();
    void serverGoneBetweenCalls();
    void nameNotResolved();
    void timeout();
    void connectTimeout();
    void tls_data();
    void tls();
    void httpsToPlainServer();

    void oneConnectionForManyCalls();
    void loopbackNeverThroughProxy();
    void requestSizeLimit();
    void invalidTextRefusedLocally();

private:
    QTemporaryDir m_certs;
};

void TestJsonRpcTransport::initTestCase() {
    QVERIFY(m_certs.isValid());
    const QString dir = m_certs.path();
    // "server" is issued for 127.0.0.1 only, so reaching it as "localhost" is a name mismatch.
    QVERIFY(makeCertificate(dir, "server", "IP:127.0.0.1"));
    QVERIFY(makeCertificate(dir, "stranger", "IP:127.0.0.1"));
    QVERIFY(QDir().mkpath(dir + "/cadir"));
    QVERIFY(QFile::copy(dir + "/server.pem", dir + "/cadir/server.pem"));
    QVERIFY(runOpenssl({"rehash", dir + "/cadir"}));
}

void TestJsonRpcTransport::endpointFromComputerName_data() {
    QTest::addColumn<QString>("computerName");
    QTest::addColumn<QString>("endpoint"); // empty: refused
    QTest::addColumn<QString>("messagePart");

    // host[:port] means HTTPS, on port 8443 unless given
    QTest::newRow("host") << "appserver.example.com"
                          << "https://appserver.example.com:8443/rpc" << QString();
    QTest::newRow("host, blanks") << "  appserver.example.com \t"
                                  << "https://appserver.example.com:8443/rpc" << QString();
    QTest::newRow("host:port") << "appserver.example.com:9443"
                               << "https://appserver.example.com:9443/rpc" << QString();
    QTest::newRow("IPv4") << "10.1.2.3"
                          << "https://10.1.2.3:8443/rpc" << QString();
    QTest::newRow("IPv6 bare") << "2001:db8::1"
                               << "https://[2001:db8::1]:8443/rpc" << QString();
    QTest::newRow("IPv6:port") << "[2001:db8::1]:9443"
                               << "https://[2001:db8::1]:9443/rpc" << QString();
    QTest::newRow("loopback host") << "localhost"
                                   << "https://localhost:8443/rpc" << QString();
    // URLs are used as they are, /rpc added when there is no path
    QTest::newRow("https URL") << "https://appserver.example.com"
                               << "https://appserver.example.com/rpc" << QString();
    QTest::newRow("https URL, root path") << "https://appserver.example.com/"
                                          << "https://appserver.example.com/rpc" << QString();
    QTest::newRow("https URL with path")
        << "https://appserver.example.com:9443/hr/rpc"
        << "https://appserver.example.com:9443/hr/rpc" << QString();
    QTest::newRow("scheme in capitals") << "HTTPS://AppServer.Example.com"
                                        << "https://appserver.example.com/rpc" << QString();
    QTest::newRow("http localhost") << "http://localhost:8080"
                                    << "http://localhost:8080/rpc" << QString();
    QTest::newRow("http 127.0.0.1") << "http://127.0.0.1:8080/rpc"
                                    << "http://127.0.0.1:8080/rpc" << QString();
    QTest::newRow("http 127/8") << "http://127.20.30.40"
                                << "http://127.20.30.40/rpc" << QString();
    QTest::newRow("http IPv4 shorthand") << "http://127.1:8080"
                                         << "http://127.0.0.1:8080/rpc" << QString();
    QTest::newRow("http IPv4 as a number") << "http://2130706433"
                                           << "http://127.0.0.1/rpc" << QString();
    QTest::newRow("http IPv4-mapped loopback") << "http://[::ffff:127.0.0.1]"
                                               << "http://[::ffff:127.0.0.1]/rpc" << QString();
    QTest::newRow("http ::1") << "http://[::1]:8080"
                              << "http://[::1]:8080/rpc" << QString();
    // plain HTTP anywhere else is refused
    const QString plain = QStringLiteral("Plain HTTP is allowed only to this computer");
    QTest::newRow("http other address") << "http://192.0.2.10:8080" << QString() << plain;
    QTest::newRow("http other name") << "http://appserver.example.com" << QString() << plain;
    QTest::newRow("http name starting like loopback")
        << "http://127.0.0.1.example.com" << QString() << plain;
    QTest::newRow("http localhost lookalike")
        << "http://localhost.example.com" << QString() << plain;
    QTest::newRow("http any address") << "http://0.0.0.0:8080" << QString() << plain;
    QTest::newRow("http other IPv6") << "http://[2001:db8::1]" << QString() << plain;
    // not usable at all
    QTest::newRow("empty") << "" << QString() << "the computer name is empty";
    QTest::newRow("blanks") << "   " << QString() << "the computer name is empty";
    QTest::newRow("bad port") << "appserver.example.com:99999" << QString()
                              << "is not a valid address";
    QTest::newRow("other scheme") << "ftp://appserver.example.com" << QString()
                                  << "is not a valid address";
    QTest::newRow("blank inside") << "app server" << QString() << "is not a valid address";
    QTest::newRow("credentials") << "https://hr:s3cret@appserver.example.com" << QString()
                                 << "must not hold a user name or password";
}

void TestJsonRpcTransport::endpointFromComputerName() {
    QFETCH(QString, computerName);
    QFETCH(QString, endpoint);
    QFETCH(QString, messagePart);

    if (!endpoint.isEmpty()) {
        QCOMPARE(JsonRpcTransport::endpointFor(computerName), endpoint);
        return;
    }
    const auto e = rpcErrorOf([&] { JsonRpcTransport::endpointFor(computerName); });
    QVERIFY2(e, "no RpcError was raised");
    QCOMPARE(e->kind(), RpcError::Kind::InvalidAddress);
    QVERIFY2(e->message().contains(messagePart), qPrintable(e->message()));
    QVERIFY2(!e->message().contains("s3cret"), qPrintable(e->message()));
}

void TestJsonRpcTransport::plainHttpElsewhereRefusedBeforeConnecting() {
    // The transport refuses when it is made: no call, hence no connection, can follow.
    const auto e = rpcErrorOf([] { JsonRpcTransport transport("http://192.0.2.10/rpc"); });
    QVERIFY2(e, "no RpcError was raised");
    QCOMPARE(e->kind(), RpcError::Kind::InvalidAddress);
    QVERIFY2(e->message().contains("use https://"), qPrintable(e->message()));
    QVERIFY(e->message().contains("192.0.2.10"));
}

void TestJsonRpcTransport::resultRoundTrip() {
    RpcTestServer server([](const httplib::Request &request, httplib::Response &response) {
        const auto call = json::parse(request.body);
        RpcTestServer::reply(request, response,
                             {{"method", call.at("method")},
                              {"params", call.value("params", json())},
                              {"jsonrpc", call.at("jsonrpc")},
                              {"id", call.at("id")}});
    });
    JsonRpcTransport transport(localUrl(server.port()));
    QCOMPARE(transport.endpoint(), localUrl(server.port()));

    const json params = {
        {"object", "9f3c"},
        {"method", "ProgramLogin"},
        {"args",
         {"ADMIN", "Compañía €", json{{"type", "int16"}, {"value", 3}}, nullptr, true, 1.5}}};
    const json first = transport.call("object.invoke", params);
    QCOMPARE(first.at("method"), "object.invoke");
    QCOMPARE(first.at("params"), params);
    QCOMPARE(first.at("jsonrpc"), "2.0");
    QVERIFY(first.at("id").is_number_integer());
    QCOMPARE(server.contentType(), std::string("application/json"));

    // Read as text, the result is the same value.
    std::string echoed;
    transport.callReading("object.invoke", params, [&](platform::JsonValue &v) {
        echoed = std::string(platform::JsonDocument::skipValue(v));
    });
    QCOMPARE(json::parse(echoed).at("params"), params);

    // A second call has its own id; a call without parameters sends none.
    const json second = transport.call("object.release", nullptr);
    QVERIFY(second.at("id") != first.at("id"));
    QVERIFY(second.at("params").is_null());
    QVERIFY(!json::parse(server.lastBody()).contains("params"));
}

void TestJsonRpcTransport::remoteErrorKeepsCodeAndMessage_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("nullId");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");

    QTest::newRow("session expired")
        << 200 << false << -32001 << QStringLiteral("La sesión ha caducado");
    QTest::newRow("not logged in") << 200 << false << -32002 << QStringLiteral("Sin login");
    QTest::newRow("database text as it stands")
        << 200 << false << -32010
        << QStringLiteral("UNIQUE constraint failed: GN_GIAPI.COD_EMPR, GN_GIAPI.COD_GRUP\n\"x\"");
    QTest::newRow("remote method raised")
        << 200 << false << -32011 << QStringLiteral("KGNZELTO0001: Falta el nombre");
    QTest::newRow("parse error, null id") << 200 << true << -32700 << QStringLiteral("Parse error");
    QTest::newRow("error under HTTP 413")
        << 413 << true << -32600 << QStringLiteral("Request body over 16 MiB");
    QTest::newRow("error under HTTP 500") << 500 << false << -32010 << QStringLiteral("disk I/O");
}

void TestJsonRpcTransport::remoteErrorKeepsCodeAndMessage() {
    QFETCH(int, status);
    QFETCH(bool, nullId);
    QFETCH(int, code);
    QFETCH(QString, message);

    RpcTestServer server([&](const httplib::Request &request, httplib::Response &response) {
        const auto call = json::parse(request.body);
        const json answer = {{"jsonrpc", "2.0"},
                             {"id", nullId ? json() : call.at("id")},
                             {"error", {{"code", code}, {"message", message.toStdString()}}}};
        response.status = status;
        response.set_content(answer.dump(), "application/json");
    });
    JsonRpcTransport transport(localUrl(server.port()));
    // The same error whether the result would have been built as a tree or read as text.
    for (const bool reading : {false, true}) {
        const auto e = rpcErrorOf([&] {
            if (reading)
                transport.callReading(
                    "object.create", {{"progId", "x"}},
                    [](platform::JsonValue &v) { platform::JsonDocument::skipValue(v); });
            else
                transport.call("object.create", {{"progId", "x"}});
        });
        QVERIFY2(e, "no RpcError was raised");
        QCOMPARE(e->kind(), RpcError::Kind::Remote);
        QCOMPARE(e->code(), code);
        QCOMPARE(e->message(), message);
    }
}

void TestJsonRpcTransport::malformedReply_data() {
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("body"); // "ID" stands for the request's id
    QTest::addColumn<RpcError::Kind>("kind");
    QTest::addColumn<QString>("messagePart");

    const auto bad = RpcError::Kind::BadReply;
    QTest::newRow("HTML") << 200 << "<html>Gateway</html>" << bad << "is not JSON";
    QTest::newRow("empty body") << 200 << "" << bad << "is not JSON";
    QTest::newRow("cut short") << 200 << R"({"jsonrpc":"2.0","id":ID,"result":{"a":)" << bad
                               << "is not JSON";
    QTest::newRow("array") << 200 << R"([{"jsonrpc":"2.0","id":ID,"result":1}])" << bad
                           << "is not a JSON-RPC 2.0 reply";
    QTest::newRow("other version")
        << 200 << R"({"jsonrpc":"1.0","id":ID,"result":1})" << bad << "is not a JSON-RPC 2.0 reply";
    QTest::newRow("no version") << 200 << R"({"id":ID,"result":1})" << bad
                                << "is not a JSON-RPC 2.0 reply";
    QTest::newRow("no result") << 200 << R"({"jsonrpc":"2.0","id":ID})" << bad
                               << "neither a result nor an error";
    QTest::newRow("result and error")
        << 200 << R"({"jsonrpc":"2.0","id":ID,"result":1,"error":{"code":1,"message":"m"}})" << bad
        << "neither a result nor an error, or both";
    QTest::newRow("error without code")
        << 200 << R"({"jsonrpc":"2.0","id":ID,"error":{"message":"m"}})" << bad
        << "malformed error";
    QTest::newRow("error code as text")
        << 200 << R"({"jsonrpc":"2.0","id":ID,"error":{"code":"-32001","message":"m"}})" << bad
        << "malformed error";
    QTest::newRow("wrong id") << 200 << R"({"jsonrpc":"2.0","id":ID7,"result":1})" << bad
                              << "answers another request";
    QTest::newRow("id as text") << 200 << R"({"jsonrpc":"2.0","id":"ID","result":1})" << bad
                                << "answers another request";
    QTest::newRow("id nested 100,000 deep")
        << 200
        << R"({"jsonrpc":"2.0","id":)" + QString(100000, QLatin1Char('[')) +
               QString(100000, QLatin1Char(']')) + R"(,"result":1})"
        << bad << "answers another request (id [[[[";
    QTest::newRow("id missing") << 200 << R"({"jsonrpc":"2.0","result":1})" << bad
                                << "answers another request (id missing";
    QTest::newRow("null id with result")
        << 200 << R"({"jsonrpc":"2.0","id":null,"result":1})" << bad << "answers another request";
    QTest::newRow("error of another request")
        << 200 << R"({"jsonrpc":"2.0","id":ID7,"error":{"code":-32001,"message":"m"}})" << bad
        << "answers another request";
    QTest::newRow("HTTP 404") << 404 << "Not Found" << RpcError::Kind::HttpStatus
                              << "HTTP status 404 instead of 200";
    QTest::newRow("HTTP 502, JSON result") << 502 << R"({"jsonrpc":"2.0","id":ID,"result":1})"
                                           << RpcError::Kind::HttpStatus << "HTTP status 502";
    QTest::newRow("HTTP 204") << 204 << "" << RpcError::Kind::HttpStatus << "HTTP status 204";
}

void TestJsonRpcTransport::malformedReply() {
    QFETCH(int, status);
    QFETCH(QString, body);
    QFETCH(RpcError::Kind, kind);
    QFETCH(QString, messagePart);

    RpcTestServer server([&](const httplib::Request &request, httplib::Response &response) {
        const auto id = QString::number(json::parse(request.body).at("id").get<long long>());
        response.status = status;
        response.set_content(QString(body).replace("ID", id).toStdString(), "application/json");
    });
    JsonRpcTransport transport(localUrl(server.port()));
    for (const bool reading : {false, true}) {
        const auto e = rpcErrorOf([&] {
            if (reading)
                transport.callReading(
                    "provider.getRecords", json::object(),
                    [](platform::JsonValue &v) { platform::JsonDocument::skipValue(v); });
            else
                transport.call("provider.getRecords", json::object());
        });
        QVERIFY2(e, "no RpcError was raised");
        QCOMPARE(e->kind(), kind);
        QCOMPARE(e->code(), 0);
        QVERIFY2(e->message().contains(messagePart), qPrintable(e->message()));
        QVERIFY2(e->message().contains(transport.endpoint()), qPrintable(e->message()));
    }
}

// A result read as it arrives is checked like a parsed one and bounded in depth: a reply the
// full parser would take but the reader cannot is refused with the reason, never read twice.
void TestJsonRpcTransport::resultReadWithoutATree_data() {
    QTest::addColumn<QString>("body");        // "ID" stands for the request's id
    QTest::addColumn<QString>("messagePart"); // empty: read

    QTest::newRow("members in any order") << R"({"result":[1,"x"] , "id":ID,"jsonrpc":"2.0"})"
                                          << "";
    QTest::newRow("a scalar result") << R"({"jsonrpc":"2.0","id":ID,"result":"\u00e9"})"
                                     << "";
    QTest::newRow("a deep result") << QStringLiteral(R"({"jsonrpc":"2.0","id":ID,"result":%1})")
                                          .arg(QString(1000000, '[') + QString(1000000, ']'))
                                   << "nested more than 1024 levels deep";
    QTest::newRow("a deep member")
        << QStringLiteral(R"({"jsonrpc":"2.0","id":ID,"x":%1,"result":1})")
               .arg(QString(1000000, '[') + QString(1000000, ']'))
        << "nested more than 1024 levels deep";
    QTest::newRow("two results") << R"({"jsonrpc":"2.0","id":ID,"result":1,"result":2})"
                                 << "not a JSON-RPC 2.0 success reply";
    QTest::newRow("bad member") << R"({"jsonrpc":"2.0","id":ID,"x":[1,],"result":1})"
                                << "is not JSON";
    QTest::newRow("text after the reply") << R"({"jsonrpc":"2.0","id":ID,"result":1} 2)"
                                          << "is not JSON";
}

void TestJsonRpcTransport::resultReadWithoutATree() {
    QFETCH(QString, body);
    QFETCH(QString, messagePart);

    RpcTestServer server([&](const httplib::Request &request, httplib::Response &response) {
        const auto id = QString::number(json::parse(request.body).at("id").get<long long>());
        response.set_content(QString(body).replace("ID", id).toStdString(), "application/json");
    });
    JsonRpcTransport transport(localUrl(server.port()));
    std::string read;
    const auto e = rpcErrorOf([&] {
        transport.callReading("provider.getRecords", json::object(), [&](platform::JsonValue &v) {
            read = std::string(platform::JsonDocument::skipValue(v));
        });
    });
    if (messagePart.isEmpty()) {
        QVERIFY2(!e, e ? qPrintable(e->message()) : "");
        QVERIFY(!read.empty());
        return;
    }
    QVERIFY2(e, "no RpcError was raised");
    QCOMPARE(e->kind(), RpcError::Kind::BadReply);
    QVERIFY2(e->message().contains(messagePart), qPrintable(e->message()));
    QVERIFY2(e->message().contains(transport.endpoint()), qPrintable(e->message()));
}

void TestJsonRpcTransport::connectionRefused() {
    const int port = closedPort();
    JsonRpcTransport transport(localUrl(port));
    const auto e = rpcErrorOf([&] { transport.call("object.create", json::object()); });
    QVERIFY2(e, "no RpcError was raised");
    QCOMPARE(e->kind(), RpcError::Kind::Refused);
    QVERIFY2(e->message().contains(QStringLiteral("refused the connection")),
             qPrintable(e->message()));
    QVERIFY2(e->message().contains(QString::number(port)), qPrintable(e->message()));
}

void TestJsonRpcTransport::serverGoneBetweenCalls() {
    auto server = std::make_unique<RpcTestServer>(
        [](const httplib::Request &request, httplib::Response &response) {
            RpcTestServer::reply(request, response, json::object());
        });
    JsonRpcTransport transport(localUrl(server->port()));
    transport.call("object.create", json::object());
    server.reset(); // the kept-alive connection is closed, the port no longer listens
    const auto e = rpcErrorOf([&] { transport.call("object.release", json::object()); });
    QVERIFY2(e, "no RpcError was raised");
    QVERIFY2(e->kind() == RpcError::Kind::Refused || e->kind() == RpcError::Kind::ConnectionLost,
             qPrintable(e->message()));
}

void TestJsonRpcTransport::nameNotResolved() {
    // The reserved .invalid domain never resolves.
    JsonRpcTransport transport("gnzelto-appserver.invalid");
    const auto e = rpcErrorOf([&] { transport.call("object.create", json::object()); });
    QVERIFY2(e, "no RpcError was raised");
    QCOMPARE(e->kind(), RpcError::Kind::NameNotResolved);
    QVERIFY2(e->message().contains("\"gnzelto-appserver.invalid\" could not be resolved"),
             qPrintable(e->message()));
}

void TestJsonRpcTransport::timeout() {
    std::atomic<bool> slow{true};
    std::atomic<bool> answered{false};
    RpcTestServer server([&](const httplib::Request &request, httplib::Response &response) {
        if (slow) {
            std::this_thread::sleep_for(1500ms);
            answered = true;
        }
        RpcTestServer::reply(request, response, "late");
    });
    JsonRpcTransport::Options options;
    options.timeout = 300ms;
    JsonRpcTransport transport(localUrl(server.port()), options);

    const auto e = rpcErrorOf([&] { transport.call("provider.execute", json::object()); });
    QVERIFY(!answered); // gave up before the server answered
    QVERIFY2(e, "no RpcError was raised");
    QCOMPARE(e->kind(), RpcError::Kind::Timeout);
    QVERIFY2(e->message().contains("did not answer within 0.3 s"), qPrintable(e->message()));
    QTRY_VERIFY_WITH_TIMEOUT(answered, 20000);

    // The transport recovers: the next call works on a new connection.
    slow = false;
    QCOMPARE(transport.call("provider.execute", json::object()), json("late"));
}

void TestJsonRpcTransport::connectTimeout() {
    // A listening socket whose accept queue is full: the kernel drops further connection
    // requests, so connecting hangs until the transport gives up.
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const auto closeListener = qScopeGuard([&] { ::close(listener); });
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    QCOMPARE(::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address), 0);
    QCOMPARE(::listen(listener, 0), 0);
    socklen_t length = sizeof address;
    ::getsockname(listener, reinterpret_cast<sockaddr *>(&address), &length);
    std::vector<int> fillers;
    const auto closeFillers = qScopeGuard([&] {
        for (int fd : fillers)
            ::close(fd);
    });
    for (int i = 0; i < 4; ++i) {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof address);
        fillers.push_back(fd);
    }

    JsonRpcTransport::Options options;
    options.connectTimeout = 300ms;
    JsonRpcTransport transport(localUrl(ntohs(address.sin_port)), options);
    const auto e = rpcErrorOf([&] { transport.call("object.create", json::object()); });
    QVERIFY2(e, "no RpcError was raised");
    QCOMPARE(e->kind(), RpcError::Kind::Timeout);
    QVERIFY2(e->message().contains("timed out after 0.3 s"), qPrintable(e->message()));
}

void TestJsonRpcTransport::httpsToPlainServer() {
    RpcTestServer server([](const httplib::Request &request, httplib::Response &response) {
        RpcTestServer::reply(request, response, json::object());
    });
    JsonRpcTransport transport(QStringLiteral("127.0.0.1:%1").arg(server.port()));
    const auto e = rpcErrorOf([&] { transport.call("object.create", json::object()); });
    QVERIFY2(e, "no RpcError was raised");
    QCOMPARE(e->kind(), RpcError::Kind::Tls);
    QVERIFY2(e->message().contains("The secure connection to the application server"),
             qPrintable(e->message()));
}

void TestJsonRpcTransport::tls_data() {
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("caFile");
    QTest::addColumn<QString>("caDirectory");
    QTest::addColumn<QString>("failure"); // empty: the call succeeds

    const QString dir = m_certs.path();
    QTest::newRow("CA file") << "127.0.0.1" << dir + "/server.pem" << QString() << QString();
    QTest::newRow("CA folder") << "127.0.0.1" << QString() << dir + "/cadir" << QString();
    QTest::newRow("system CAs only") << "127.0.0.1" << QString() << QString() << "is not trusted";
    QTest::newRow("another CA") << "127.0.0.1" << dir + "/stranger.pem" << QString()
                                << "is not trusted";
    QTest::newRow("host name mismatch")
        << "localhost" << dir + "/server.pem" << QString() << "is not issued for \"localhost\"";
    QTest::newRow("CA file missing")
        << "127.0.0.1" << dir + "/none.pem" << QString() << "could not be read";
}

void TestJsonRpcTransport::tls() {
    QFETCH(QString, host);
    QFETCH(QString, caFile);
    QFETCH(QString, caDirectory);
    QFETCH(QString, failure);

    RpcTestServer server(
        [](const httplib::Request &request, httplib::Response &response) {
            RpcTestServer::reply(request, response, "secret-free");
        },
        m_certs.path() + "/server.pem", m_certs.path() + "/server.key");
    JsonRpcTransport::Options options;
    options.caFile = caFile;
    options.caDirectory = caDirectory;
    JsonRpcTransport transport(QStringLiteral("%1:%2").arg(host).arg(server.port()), options);
    QCOMPARE(transport.endpoint(),
             QStringLiteral("https://%1:%2/rpc").arg(host).arg(server.port()));

    if (failure.isEmpty()) {
        QCOMPARE(transport.call("object.create", json::object()), json("secret-free"));
        return;
    }
    const auto e = rpcErrorOf([&] { transport.call("object.create", json::object()); });
    QVERIFY2(e, "no RpcError was raised");
    QCOMPARE(e->kind(), RpcError::Kind::Tls);
    QVERIFY2(e->message().contains(failure), qPrintable(e->message()));
    QCOMPARE(server.requests(), 0);
}

void TestJsonRpcTransport::oneConnectionForManyCalls() {
    RpcTestServer server([](const httplib::Request &request, httplib::Response &response) {
        RpcTestServer::reply(request, response, json::object());
    });
    JsonRpcTransport transport(localUrl(server.port()));
    for (int i = 0; i < 20; ++i)
        transport.call("object.invoke", {{"object", "1"}, {"method", "Generic"}});
    QCOMPARE(server.requests(), 20);
    QCOMPARE(server.connections(), 1);

    // A second transport has a connection of its own.
    JsonRpcTransport other(localUrl(server.port()));
    other.call("object.invoke", json::object());
    QCOMPARE(server.connections(), 2);

    // A kept-alive connection the server closed while it was idle (after one second here) is
    // replaced without an error.
    QTRY_COMPARE_WITH_TIMEOUT(establishedConnections(server.port()), 0, 20000);
    transport.call("object.invoke", json::object());
    QCOMPARE(server.connections(), 3);
}

void TestJsonRpcTransport::loopbackNeverThroughProxy() {
    // Proxy settings of the environment point at a closed port: a call through them would fail.
    RpcTestServer server([](const httplib::Request &request, httplib::Response &response) {
        RpcTestServer::reply(request, response, "direct");
    });
    const QByteArray proxy = "http://127.0.0.1:" + QByteArray::number(closedPort());
    const QList<QByteArray> names = {"http_proxy", "HTTPS_PROXY", "https_proxy", "ALL_PROXY",
                                     "all_proxy"};
    for (const QByteArray &name : names)
        qputenv(name.constData(), proxy);
    const auto restore = qScopeGuard([&] {
        for (const QByteArray &name : names)
            qunsetenv(name.constData());
    });
    JsonRpcTransport transport(localUrl(server.port()));
    QCOMPARE(transport.call("object.create", json::object()), json("direct"));
}

void TestJsonRpcTransport::requestSizeLimit() {
    RpcTestServer server([](const httplib::Request &request, httplib::Response &response) {
        // Only the size matters here; the one call that gets through has id 1.
        const json answer = {{"jsonrpc", "2.0"}, {"id", 1}, {"result", request.body.size()}};
        response.set_content(answer.dump(), "application/json");
    });
    JsonRpcTransport transport(localUrl(server.port()));
    const std::string method = "provider.applyUpdates";
    // The size of the request with an empty text, then filled up to the limit exactly.
    const std::size_t base =
        json{{"jsonrpc", "2.0"}, {"method", method}, {"id", 1}, {"params", {""}}}.dump().size();
    const json atLimit = {std::string(JsonRpcTransport::MaxRequestBytes - base, 'x')};
    const json overLimit = {std::string(JsonRpcTransport::MaxRequestBytes - base + 1, 'x')};

    QCOMPARE(transport.call(method, atLimit).get<std::size_t>(), JsonRpcTransport::MaxRequestBytes);
    const auto e = rpcErrorOf([&] { transport.call(method, overLimit); });
    QVERIFY2(e, "no RpcError was raised");
    QCOMPARE(e->kind(), RpcError::Kind::TooLarge);
    QVERIFY2(e->message().contains("the limit is 16 MiB"), qPrintable(e->message()));
    QCOMPARE(server.requests(), 1); // nothing of the large one was sent
}

void TestJsonRpcTransport::invalidTextRefusedLocally() {
    RpcTestServer server([](const httplib::Request &request, httplib::Response &response) {
        RpcTestServer::reply(request, response, json::object());
    });
    JsonRpcTransport transport(localUrl(server.port()));
    const auto e = rpcErrorOf([&] { transport.call("object.invoke", {"\xff\xfe"}); });
    QVERIFY2(e, "no RpcError was raised");
    QCOMPARE(e->kind(), RpcError::Kind::Other);
    QVERIFY2(e->message().contains("not valid UTF-8"), qPrintable(e->message()));
    QCOMPARE(server.requests(), 0);
}

QTEST_GUILESS_MAIN(TestJsonRpcTransport)
#include "tst_jsonrpctransport.moc"
