#pragma once

#include <QString>

#include <memory>

namespace server {

class RequestHandler;

/// Maps `POST /rpc` onto the request handler over HTTP or HTTPS (cpp-httplib). Bodies over
/// 16 MiB, and bodies over RequestHandler::kMaxBodyBeforeLogin that name no logged-in session,
/// are refused with HTTP 413 and a JSON-RPC error before they are parsed; stop() lets the
/// requests in flight finish.
class HttpListener {
public:
    static constexpr std::size_t kMaxBody = 16u * 1024u * 1024u;
    /// Requests served on one connection before the listener closes it.
    static constexpr std::size_t kKeepAliveRequests = 100;

    HttpListener(RequestHandler &handler, int threads);
    ~HttpListener();

    /// Binds; with a certificate and key the listener speaks TLS. False with the reason.
    bool bind(const QString &host, int port, const QString &certFile, const QString &keyFile,
              QString *error);
    int port() const { return m_port; }
    /// Serves until stop() is called (from any thread).
    void run();
    void stop();

    /// Whether plain HTTP may be offered on this host (loopback only).
    static bool isLoopback(const QString &host);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    int m_port = 0;
};

} // namespace server
