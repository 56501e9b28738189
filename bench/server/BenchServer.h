#pragma once

#include <QtCore/qfloat16.h>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <string_view>

class QProcess;
class QTemporaryFile;

namespace bench {

/// A gnzelto-server process on loopback, started from the folder of the benchmark.
class ServerProcess {
public:
    ServerProcess();
    ~ServerProcess();
    bool start(const QString &db, const QStringList &extra = {});
    int port() const { return m_port; }
    qint64 pid() const;
    /// kB from /proc/PID/status ("VmRSS", "VmHWM").
    long memoryKb(const char *key) const;
    /// Starts the peak (VmHWM) afresh from the current size.
    void resetPeak() const;
    void stop();

private:
    std::unique_ptr<QProcess> m_process;
    std::unique_ptr<QTemporaryFile> m_log;
    int m_port = 0;
};

/// Runs `gnzelto-server init --db DB --demo` with the given demo credential.
bool initDemo(const QString &db, const QByteArray &credential);

/// A JSON-RPC client on one keep-alive connection.
class Client {
public:
    explicit Client(int port);
    /// The raw reply body; empty on a transport failure (then lastError() says which).
    std::string post(const nlohmann::json &request);
    std::string lastError() const { return m_lastError; }
    nlohmann::json call(const std::string &method, const nlohmann::json &params);
    /// Closes the connection; the next call opens a new one (after an idle spell longer than
    /// the server's keep-alive time, which would otherwise fail the first call).
    void disconnect() { m_http.stop(); }
    /// Creates an object and logs in; empty on failure.
    std::string login(const char *user, const QByteArray &credential);

private:
    httplib::Client m_http;
    int m_id = 0;
    std::string m_lastError;
};

/// A lean HTTP/1.1 client on one kept-alive loopback connection: raw socket calls, no header
/// parsing beyond the status line and Content-Length, a reply buffer reused between requests.
/// For clients that must cost the machine little beside the server (pgbench's C client is as
/// light).
class RawClient {
public:
    explicit RawClient(int port) : m_port(port) {}
    ~RawClient();
    RawClient(const RawClient &) = delete;
    RawClient &operator=(const RawClient &) = delete;

    /// Sends `request` (a whole HTTP request) and reads the reply; true with its body in
    /// `body` when the status is 200. Reconnects once the server closed the connection.
    bool exchange(std::string_view request, std::string_view &body);
    void disconnect();
    std::string lastError() const { return m_lastError; }

    /// "POST /rpc" with `body` as a JSON request, head and body in one text.
    static std::string httpRequest(std::string_view body);

private:
    bool connectNow();
    bool fail(const char *what);

    int m_port;
    int m_fd = -1;
    std::string m_in;
    std::string m_lastError;
};

double nowSeconds();

} // namespace bench
