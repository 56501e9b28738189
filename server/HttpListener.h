#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace server {

class RequestHandler;

/// Maps `POST /rpc` onto the request handler over HTTP or HTTPS (Boost.Beast on Boost.Asio,
/// OpenSSL). `threads` threads, two an event loop, serve the I/O and run the requests of the
/// connections given to their loop, with spare threads for a loop held by long requests; a
/// connection costs no thread while it waits. Bodies over 16 MiB, and bodies over
/// RequestHandler::kMaxBodyBeforeLogin that name no logged-in session, are refused with HTTP 413
/// and a JSON-RPC error before they are parsed; stop() lets the requests in flight finish.
class HttpListener {
public:
    static constexpr std::size_t kMaxBody = 16u * 1024u * 1024u;
    /// A kept-alive connection that sends nothing for this long is closed.
    static constexpr std::chrono::seconds kIdleTimeout{60};
    /// Once a request has begun, its head must be complete within this time, and each further
    /// part of its body must arrive within it; the whole request within kRequestTimeout.
    static constexpr std::chrono::seconds kReadTimeout{10};
    static constexpr std::chrono::seconds kRequestTimeout{120};
    /// Each chunk of a reply must be taken by the client within this time. Every limit is met
    /// within a quarter of a second: the connections' deadlines are swept that often.
    static constexpr std::chrono::seconds kWriteTimeout{30};

    HttpListener(RequestHandler &handler, int threads);
    ~HttpListener();

    /// Receives the listener's own lines: requests refused before the handler saw them, clients
    /// timed out or gone mid-request. Set before run().
    void setLogSink(std::function<void(const QString &)> sink);

    /// Binds; with a certificate and key the listener speaks TLS. False with the reason.
    bool bind(const QString &host, int port, const QString &certFile, const QString &keyFile,
              QString *error);
    int port() const { return m_port; }
    /// Serves until stop() is called (from any thread).
    void run();
    void stop();

    /// Whether plain HTTP may be offered on this host (loopback only).
    static bool isLoopback(const QString &host);

    struct Impl;

private:
    std::unique_ptr<Impl> d;
    int m_port = 0;
};

} // namespace server
