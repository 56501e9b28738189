/*
 * Runs gnzelto-server as a child process and talks JSON-RPC to it over loopback HTTP. A benchmark
 * fills a database with initDemo, then starts a ServerProcess, which learns its port from the
 * server's log, and hands that port to the clients. Client goes through httplib and parsed JSON
 * and does the login; RawClient sends a ready-made request text over a bare socket and returns a
 * view of the reply. A login yields an object id for later requests, so one client can obtain it
 * and the other use it. Transport trouble comes back as an empty or false result, with the reason
 * in lastError().
 */
#include "BenchServer.h"

#include "bench/support/ProcessMemory.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryFile>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>

namespace bench {

using nlohmann::json;

namespace {
// applicationDirPath() needs a QCoreApplication, so main must create one before start or initDemo
// is called.
QString program() {
    return QCoreApplication::applicationDirPath() + QStringLiteral("/gnzelto-server");
}
} // namespace

// The steady clock has no meaningful zero: only the difference of two readings counts, and setting
// the system time does not disturb it.
double nowSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

ServerProcess::ServerProcess() : m_process(std::make_unique<QProcess>()) {}
ServerProcess::~ServerProcess() {
    stop();
}

// Port 0 in the listen address lets the system pick a free port; the real one is then read from
// the log. False when the process does not start, exits early or logs no port in time.
bool ServerProcess::start(const QString &db, const QStringList &extra) {
    m_process->setProgram(program());
    m_process->setArguments(QStringList{QStringLiteral("serve"), QStringLiteral("--db"), db,
                                        QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0")} +
                            extra);
    // The request log goes to a file: a pipe nobody reads would stop the server once full.
    m_log = std::make_unique<QTemporaryFile>();
    m_log->open();
    m_process->setStandardOutputFile(QProcess::nullDevice());
    m_process->setStandardErrorFile(m_log->fileName());
    m_process->start();
    if (!m_process->waitForStarted(10000))
        return false;
    static const QRegularExpression re(QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+)"));
    // waitForFinished serves as a 100 ms pause that ends at once if the server exits, so 300 turns
    // allow about 30 seconds. Each turn reads the log again from its beginning, and the line must
    // lie within the first 4096 bytes.
    for (int i = 0; i < 300 && m_port == 0 && m_process->state() == QProcess::Running; ++i) {
        m_process->waitForFinished(100);
        QFile f(m_log->fileName());
        f.open(QIODevice::ReadOnly);
        const auto m = re.match(QString::fromLocal8Bit(f.read(4096)));
        if (m.hasMatch())
            m_port = m.captured(1).toInt();
    }
    return m_port != 0;
}

qint64 ServerProcess::pid() const {
    return m_process->processId();
}

long ServerProcess::memoryKb(const char *key) const {
    return bench::processMemoryKb(key, pid());
}

// Writing 5 to clear_refs makes Linux set the peak resident size back to the current one. If the
// file cannot be opened, the old peak stays.
void ServerProcess::resetPeak() const {
    QFile f(QStringLiteral("/proc/%1/clear_refs").arg(pid()));
    if (f.open(QIODevice::WriteOnly))
        f.write("5");
}

// SIGTERM gives the server up to 20 seconds to end by itself before it is killed. With no running
// process this returns at once, so the destructor may follow an explicit stop.
void ServerProcess::stop() {
    if (m_process->state() != QProcess::Running)
        return;
    ::kill(pid_t(m_process->processId()), SIGTERM);
    if (!m_process->waitForFinished(20000)) {
        m_process->kill();
        m_process->waitForFinished(5000);
    }
}

bool initDemo(const QString &db, const QByteArray &credential) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("GNZELTO_DEMO_CREDENTIAL"), QString::fromLatin1(credential));
    p.setProcessEnvironment(env);
    p.start(program(),
            {QStringLiteral("init"), QStringLiteral("--db"), db, QStringLiteral("--demo")});
    p.waitForFinished(120000);
    return p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

Client::Client(int port) : m_http("127.0.0.1", port) {
    m_http.set_keep_alive(true);
    m_http.set_tcp_nodelay(true);
    m_http.set_read_timeout(300, 0);
}

std::string Client::post(const json &request) {
    auto res = m_http.Post("/rpc", request.dump(), "application/json");
    if (!res) {
        m_lastError = httplib::to_string(res.error());
        return {};
    }
    return std::move(res->body);
}

json Client::call(const std::string &method, const json &params) {
    const std::string body =
        post({{"jsonrpc", "2.0"}, {"id", ++m_id}, {"method", method}, {"params", params}});
    // With exceptions off, an empty or malformed body becomes a discarded value on which
    // contains() is false, so callers test for "result" instead of catching.
    return json::parse(body, nullptr, false);
}

std::string Client::login(const char *user, const QByteArray &credential) {
    const json created = call("object.create", {{"progId", "KGnZelto.KGnZeltoDmr"}});
    if (!created.contains("result"))
        return {};
    const std::string object = created["result"]["object"].get<std::string>();
    // nlohmann turns a braced list into an object when each element is a pair that starts with a
    // string, as in the outer list here. The items include lone strings, so they stay an array,
    // read by position.
    const json request{{"type", "array"},
                       {"low", 0},
                       {"items",
                        {"",
                         user,
                         credential.toStdString(),
                         "D",
                         {{"type", "int32"}, {"value", 1}},
                         "KGnZelto",
                         "127.0.0.1",
                         "DCOM"}}};
    const json r =
        call("object.invoke",
             {{"object", object}, {"method", "ProgramLogin"}, {"args", {request, nullptr, ""}}});
    if (!r.contains("result") || r["result"]["result"]["value"] != 0)
        return {};
    return object;
}

RawClient::~RawClient() {
    disconnect();
}

// The -1 makes repeated calls harmless and tells exchange to connect again. m_in is left alone, so
// a body view already handed out survives the disconnect.
void RawClient::disconnect() {
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
}

// Closes the connection so that the rest of a half-read reply cannot be taken for the next one.
// The result is false in each case, so callers return it directly.
bool RawClient::fail(const char *what) {
    m_lastError = what;
    if (errno != 0) {
        m_lastError += ": ";
        m_lastError += std::strerror(errno);
    }
    disconnect();
    return false;
}

bool RawClient::connectNow() {
    m_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_fd < 0)
        return fail("socket");
    const int one = 1;
    ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    timeval timeout{300, 0};
    ::setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(quint16(m_port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(m_fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0)
        return fail("connect");
    return true;
}

std::string RawClient::httpRequest(std::string_view body) {
    std::string out = "POST /rpc HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: "
                      "application/json\r\nContent-Length: ";
    out += std::to_string(body.size());
    out += "\r\n\r\n";
    out += body;
    return out;
}

// On success `body` points into m_in and holds only until the next exchange on this client. errno
// is cleared first because fail() appends its text whenever it is not zero.
bool RawClient::exchange(std::string_view request, std::string_view &body) {
    errno = 0;
    // A connection the server closed while this client waited shows only when it is used: a
    // request that met a closed connection before any byte of its reply is sent again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (m_fd < 0 && !connectNow())
            return false;
        if (::send(m_fd, request.data(), request.size(), MSG_NOSIGNAL) != ssize_t(request.size())) {
            disconnect();
            continue;
        }
        m_in.clear();
        std::size_t headEnd = std::string::npos, length = 0;
        for (;;) {
            if (headEnd == std::string::npos) {
                headEnd = m_in.find("\r\n\r\n");
                if (headEnd != std::string::npos) {
                    if (m_in.compare(0, 12, "HTTP/1.1 200") != 0)
                        return fail("status other than 200");
                    const std::size_t at = m_in.find("Content-Length: ");
                    if (at == std::string::npos || at > headEnd)
                        return fail("no Content-Length");
                    length = std::strtoul(m_in.c_str() + at + 16, nullptr, 10);
                    headEnd += 4;
                }
            }
            // headEnd now points past the blank line: with a head of 120 bytes and a
            // Content-Length of 949, the reply is whole at 1069 bytes.
            if (headEnd != std::string::npos && m_in.size() >= headEnd + length) {
                body = std::string_view(m_in).substr(headEnd, length);
                // A missing header gives npos, which is greater than headEnd, and a match inside
                // the body does not count either.
                if (m_in.find("Connection: close") < headEnd)
                    disconnect();
                return true;
            }
            const std::size_t have = m_in.size();
            m_in.resize(have + 16384);
            const ssize_t n = ::recv(m_fd, m_in.data() + have, 16384, 0);
            // Cuts the buffer back to the bytes received; an error's -1 counts as 0, so no filler
            // is left to be parsed.
            m_in.resize(have + std::size_t(std::max<ssize_t>(n, 0)));
            if (n > 0)
                continue;
            if (have == 0 && attempt == 0)
                break; // closed before the reply began: sent again on a new connection
            return fail(n == 0 ? "connection closed mid-reply" : "recv");
        }
        disconnect();
    }
    return fail("send");
}

} // namespace bench
