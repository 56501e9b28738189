#include "HttpListener.h"

#include "server/core/ReplyText.h"
#include "server/core/RequestHandler.h"
#include "server/core/RpcError.h"

#include <httplib.h>

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <sys/socket.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>

namespace server {

namespace {

/// A POST body as the listener read it.
struct Body {
    std::string text;
    /// Larger than the handler takes before login and not naming a logged-in session: the rest
    /// was read and dropped (the connection stays usable) and the request is refused.
    bool beforeLogin = false;
    /// Larger than kMaxBody: announced so (refused by the library) or sent in chunks past it.
    bool tooLarge = false;
};

/// Reads the body as it arrives. A body larger than kMaxBodyBeforeLogin is kept only while its
/// start, or once it is complete the whole of it, names a logged-in session; nothing of a
/// refused body is parsed. False when the body could not be read.
bool readBody(RequestHandler &handler, const httplib::Request &req,
              const httplib::ContentReader &read, Body &body) {
    using Admission = RequestHandler::Admission;
    constexpr std::size_t small = RequestHandler::kMaxBodyBeforeLogin;
    const std::size_t announced =
        req.has_header("Content-Length")
            ? std::size_t(req.get_header_value<std::uint64_t>("Content-Length"))
            : 0;
    // Pages of the room made here count only once the bytes arrive.
    body.text.reserve(std::min(announced, HttpListener::kMaxBody));
    Admission admission = Admission::Undecided;
    bool startScanned = false;
    std::size_t received = 0;
    const auto refuse = [&] {
        body.beforeLogin = true;
        std::string().swap(body.text);
    };
    const bool ok = read([&](const char *data, std::size_t length) {
        received += length;
        if (received > HttpListener::kMaxBody) {
            body.tooLarge = true;
            return false;
        }
        if (body.beforeLogin)
            return true;
        body.text.append(data, length);
        if (!startScanned && body.text.size() > small) {
            startScanned = true;
            admission = handler.admitLargeBody(body.text, false);
            if (admission == Admission::Refuse)
                refuse();
        }
        return true;
    });
    if (ok && admission == Admission::Undecided && body.text.size() > small &&
        handler.admitLargeBody(body.text, true) != Admission::Admit)
        refuse();
    return ok;
}

/// Gives the memory of a large request back to the system: glibc keeps what it freed in its
/// arenas, which a burst of large bodies on several threads would leave behind.
void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void setError(httplib::Response &res, int status, const QString &message) {
    const QByteArray reply = RequestHandler::errorReply(rpc::InvalidRequest, message);
    res.status = status;
    res.set_content(reply.constData(), std::size_t(reply.size()), "application/json");
}

/// Whether a request carries a body that cpp-httplib leaves unread: it reads one only for
/// POST, PUT, PATCH, DELETE (and PRI).
bool hasUnreadBody(const httplib::Request &req) {
    for (const char *m : {"POST", "PUT", "PATCH", "DELETE", "PRI"})
        if (req.method == m)
            return false;
    if (req.has_header("Transfer-Encoding"))
        return true;
    const std::string length = req.get_header_value("Content-Length");
    return !length.empty() && length.find_first_not_of('0') != std::string::npos;
}

} // namespace

struct HttpListener::Impl {
    RequestHandler *handler = nullptr;
    int threads = 8;
    std::unique_ptr<httplib::Server> http;
};

HttpListener::HttpListener(RequestHandler &handler, int threads) : d(std::make_unique<Impl>()) {
    d->handler = &handler;
    d->threads = threads > 0 ? threads : 8;
}

HttpListener::~HttpListener() = default;

bool HttpListener::isLoopback(const QString &host) {
    if (host == QLatin1String("localhost") || host == QLatin1String("::1") ||
        host == QLatin1String("[::1]"))
        return true;
    const QStringList parts = host.split(QLatin1Char('.'));
    if (parts.size() != 4 || parts[0] != QLatin1String("127"))
        return false;
    for (const QString &p : parts) {
        bool ok = false;
        const int n = p.toInt(&ok);
        if (!ok || n < 0 || n > 255)
            return false;
    }
    return true;
}

bool HttpListener::bind(const QString &host, int port, const QString &certFile,
                        const QString &keyFile, QString *error) {
    const bool tls = !certFile.isEmpty() || !keyFile.isEmpty();
    if (tls && (certFile.isEmpty() || keyFile.isEmpty())) {
        *error = QStringLiteral("--tls-cert and --tls-key go together");
        return false;
    }
    if (!tls && !isLoopback(host)) {
        *error = QStringLiteral("Plain HTTP is only offered on loopback; give --tls-cert and "
                                "--tls-key to listen on %1")
                     .arg(host);
        return false;
    }
    if (tls) {
        auto ssl = std::make_unique<httplib::SSLServer>(QFile::encodeName(certFile).constData(),
                                                        QFile::encodeName(keyFile).constData());
        if (!ssl->is_valid()) {
            *error = QStringLiteral("Cannot use the certificate %1 with the key %2")
                         .arg(certFile, keyFile);
            return false;
        }
        d->http = std::move(ssl);
    } else {
        d->http = std::make_unique<httplib::Server>();
    }
    httplib::Server &s = *d->http;
    const int threads = d->threads;
    s.new_task_queue = [threads] { return new httplib::ThreadPool(std::size_t(threads)); };
    s.set_payload_max_length(kMaxBody);
    // Replies are written in more than one piece: without this, delayed acknowledgements would
    // hold every small reply back for tens of milliseconds.
    s.set_tcp_nodelay(true);
    // A connection holds a worker until it closes. cpp-httplib closes it after 5 requests by
    // default, so a busy client paid a new TCP connection and a hand-over to the pool for every
    // fifth request; 100 still hands the workers round when more clients than workers wait.
    s.set_keep_alive_max_count(kKeepAliveRequests);
    // The body of a request the library does not read stayed on a kept-alive connection and
    // was taken for the next request (400, or 414 for a long one). Such a request is answered
    // and its connection closed: a content provider that writes the whole reply and then
    // reports a failure is the library's only way to close after a reply.
    s.set_pre_routing_handler([](const httplib::Request &req, httplib::Response &res) {
        if (!hasUnreadBody(req))
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = req.path == "/rpc" ? 405 : 404;
        if (res.status == 405)
            res.set_header("Allow", "POST");
        res.set_header("Connection", "close");
        auto body = std::make_shared<std::string>(
            RequestHandler::errorReply(rpc::InvalidRequest,
                                       QStringLiteral("Only POST /rpc is served"))
                .toStdString());
        res.set_content_provider(body->size(), "application/json",
                                 [body](std::size_t offset, std::size_t, httplib::DataSink &sink) {
                                     sink.write(body->data() + offset, body->size() - offset);
                                     return false;
                                 });
        return httplib::Server::HandlerResponse::Handled;
    });
    RequestHandler *handler = d->handler;
    s.Post("/rpc", [handler](const httplib::Request &req, httplib::Response &res,
                             const httplib::ContentReader &read) {
        const std::string type = req.get_header_value("Content-Type");
        if (!type.empty() && type.rfind("application/json", 0) != 0) {
            std::size_t dropped = 0;
            read([&dropped](const char *, std::size_t length) {
                return (dropped += length) <= kMaxBody;
            });
            setError(res, 200, QStringLiteral("Content-Type must be application/json"));
            return;
        }
        Body body;
        if (!readBody(*handler, req, read, body)) {
            if (body.tooLarge || res.status == 413) {
                res.status = 413; // the error handler writes the reply
                res.set_header("Connection", "close");
            }
            return;
        }
        if (body.beforeLogin) {
            setError(res, 413,
                     QStringLiteral("The request body is larger than %1 KiB, the most a session "
                                    "that has not logged in may send")
                         .arg(RequestHandler::kMaxBodyBeforeLogin >> 10));
            releaseFreedMemory();
            return;
        }
        const bool large = body.text.size() > RequestHandler::kMaxBodyBeforeLogin;
        auto reply = std::make_shared<ReplyText>(handler->handleReply(
            QByteArray::fromRawData(body.text.data(), qsizetype(body.text.size())),
            QString::fromStdString(req.remote_addr) + QLatin1Char(':') +
                QString::number(req.remote_port)));
        if (large) {
            std::string().swap(body.text);
            releaseFreedMemory();
        }
        if (reply->chunks().size() <= 1) {
            // A small reply is sent as it was written, without a copy.
            res.body = reply->take();
            res.set_header("Content-Type", "application/json");
            return;
        }
        // A large one is streamed chunk by chunk, never joined into one block.
        res.set_content_provider(
            reply->size(), "application/json",
            [reply](std::size_t offset, std::size_t length, httplib::DataSink &sink) {
                std::size_t within = 0;
                const std::string *c = reply->chunkAt(offset, &within);
                if (!c)
                    return false;
                return sink.write(c->data() + within, std::min(length, c->size() - within));
            });
    });
    s.set_error_handler([](const httplib::Request &, httplib::Response &res) {
        if (res.status == 413 && res.body.empty()) {
            const QByteArray body = RequestHandler::errorReply(
                rpc::InvalidRequest,
                QStringLiteral("The request body is larger than %1 MiB").arg(kMaxBody >> 20));
            res.set_content(body.constData(), std::size_t(body.size()), "application/json");
        }
    });
    // cpp-httplib listens with a backlog of 5: clients connecting together beyond that lost
    // their handshake and waited a second for it to be sent again (or failed). The socket is
    // remembered here and its backlog raised once bound.
    auto listening = std::make_shared<int>(-1);
    // Only SO_REUSEADDR (a restart need not wait for old connections to time out), never the
    // library's SO_REUSEPORT: with it a second server bound the same port without an error and
    // the two silently shared the clients, whatever database each served.
    s.set_socket_options([listening](socket_t sock) {
        int yes = 1;
        ::setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        *listening = int(sock);
    });
    const std::string h = host.toStdString();
    if (port == 0) {
        m_port = s.bind_to_any_port(h);
        if (m_port <= 0) {
            *error = QStringLiteral("Cannot listen on %1").arg(host);
            return false;
        }
    } else {
        if (!s.bind_to_port(h, port)) {
            *error = QStringLiteral("Cannot listen on %1:%2").arg(host).arg(port);
            return false;
        }
        m_port = port;
    }
    if (*listening >= 0)
        ::listen(*listening, SOMAXCONN);
    return true;
}

void HttpListener::run() {
    if (d->http)
        d->http->listen_after_bind();
}

void HttpListener::stop() {
    if (d->http)
        d->http->stop();
}

} // namespace server
