#include "HttpListener.h"

#include "server/core/ReplyText.h"
#include "server/core/RequestHandler.h"
#include "server/core/RpcError.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <openssl/ssl.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <vector>

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using Clock = std::chrono::steady_clock;

namespace {

/// Gives the memory of a large request back to the system: glibc keeps what it freed in its
/// arenas, which a burst of large bodies on several threads would leave behind.
void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

const char *reasonOf(int status) {
    switch (status) {
    case 200:
        return "OK";
    case 400:
        return "Bad Request";
    case 404:
        return "Not Found";
    case 405:
        return "Method Not Allowed";
    case 413:
        return "Payload Too Large";
    default:
        return "Internal Server Error";
    }
}

std::string responseHead(int status, std::size_t length, bool close, const char *extra = "") {
    std::string head = "HTTP/1.1 ";
    head += std::to_string(status);
    head += ' ';
    head += reasonOf(status);
    head += "\r\nContent-Type: application/json\r\nContent-Length: ";
    head += std::to_string(length);
    head += "\r\n";
    head += extra;
    if (close)
        head += "Connection: close\r\n";
    head += "\r\n";
    return head;
}

/// JSON-RPC's code for a failure inside the server.
constexpr int kInternalError = -32603;

/// What a body over kMaxBody is answered with.
QString tooLargeMessage() {
    return QStringLiteral("The request body is larger than %1 MiB")
        .arg(HttpListener::kMaxBody >> 20);
}

} // namespace

/// A connection as the listener sees it, whatever its stream.
class SessionBase {
public:
    virtual ~SessionBase() = default;
    /// Closes the connection unless a request is being read, handled or answered; a session
    /// busy with one closes once it is answered.
    virtual void stopWhenIdle() = 0;
};

struct HttpListener::Impl {
    RequestHandler *handler = nullptr;
    int threads = 8;
    std::function<void(const QString &)> log;
    asio::io_context io;
    std::optional<asio::ssl::context> tls;
    // Accepting, its retry and stop() run on one strand.
    asio::strand<asio::io_context::executor_type> acceptStrand = asio::make_strand(io);
    tcp::acceptor acceptor{acceptStrand};
    asio::steady_timer acceptRetry{acceptStrand};
    std::atomic<bool> stopping{false};
    bool acceptFailureLogged = false;
    std::mutex sessionsMutex;
    std::unordered_map<SessionBase *, std::weak_ptr<SessionBase>> sessions;

    void logLine(const QString &line) const {
        if (log)
            log(line);
    }
    void accept();
    template <class Stream> void startSession(tcp::socket socket);
    void add(SessionBase *s, std::weak_ptr<SessionBase> w) {
        std::lock_guard lock(sessionsMutex);
        sessions.emplace(s, std::move(w));
    }
    void remove(SessionBase *s) {
        std::lock_guard lock(sessionsMutex);
        sessions.erase(s);
    }
};

namespace {

using Plain = beast::tcp_stream;
using Secure = beast::ssl_stream<beast::tcp_stream>;

/// One connection: waits for a request without holding a thread, reads its head and body
/// (bounded in size and time), runs the request and writes the reply chunk by chunk. Every step
/// runs on the connection's strand, on one of the pool's threads.
template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    template <class... Args>
    Session(HttpListener::Impl &d, tcp::socket &&socket, Args &&...args)
        : m_d(d), m_stream(std::move(socket), std::forward<Args>(args)...) {
        beast::error_code ec;
        const tcp::endpoint peer = lowest().socket().remote_endpoint(ec);
        m_peer =
            ec ? std::string("?") : peer.address().to_string() + ':' + std::to_string(peer.port());
    }
    ~Session() override { m_d.remove(this); }

    void start() {
        if constexpr (std::is_same_v<Stream, Secure>) {
            lowest().expires_after(HttpListener::kReadTimeout);
            m_stream.async_handshake(asio::ssl::stream_base::server,
                                     [self = this->shared_from_this()](beast::error_code ec) {
                                         if (ec)
                                             return self->closeNow();
                                         self->waitForRequest();
                                     });
        } else {
            waitForRequest();
        }
    }

    void stopWhenIdle() override {
        asio::dispatch(m_stream.get_executor(), [self = this->shared_from_this()] {
            if (self->m_state == State::Idle || self->m_state == State::Head)
                self->closeNow();
        });
    }

private:
    enum class State { Idle, Head, Body, Handling, Writing, Closing };

    beast::tcp_stream &lowest() { return beast::get_lowest_layer(m_stream); }
    QString peer() const { return QString::fromStdString(m_peer); }
    void log(const QString &what) const {
        m_d.logLine(
            QStringLiteral("%1 http - %2ms %3")
                .arg(peer())
                .arg(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_started)
                         .count())
                .arg(what));
    }

    /// Waits for the first bytes of the next request: as long as kIdleTimeout, on no thread.
    void waitForRequest() {
        m_state = State::Idle;
        if (m_d.stopping.load())
            return closeNow();
        if (m_buffer.size() > 0) // the next request arrived with the last one
            return readHead();
        lowest().expires_after(HttpListener::kIdleTimeout);
        m_stream.async_read_some(m_buffer.prepare(4096), [self = this->shared_from_this()](
                                                             beast::error_code ec, std::size_t n) {
            if (ec)
                return self->closeNow(); // idle too long, closed by the client, or stopped
            self->m_buffer.commit(n);
            self->readHead();
        });
    }

    void readHead() {
        m_state = State::Head;
        m_started = Clock::now();
        m_parser.emplace();
        m_parser->header_limit(16u * 1024u);
        m_parser->body_limit(HttpListener::kMaxBody);
        lowest().expires_after(HttpListener::kReadTimeout);
        http::async_read_header(m_stream, m_buffer, *m_parser,
                                [self = this->shared_from_this()](
                                    beast::error_code ec, std::size_t) { self->onHead(ec); });
    }

    void onHead(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            log(QStringLiteral("refused: announced body larger than %1 MiB")
                    .arg(HttpListener::kMaxBody >> 20));
            return refuse(413, tooLargeMessage());
        }
        if (ec == beast::error::timeout) {
            log(QStringLiteral("timed out: the request head was not complete within %1 s")
                    .arg(HttpListener::kReadTimeout.count()));
            return closeNow();
        }
        if (ec && ec.category() == beast::error_code(http::error::end_of_stream).category() &&
            ec != http::error::end_of_stream && ec != http::error::partial_message) {
            log(QStringLiteral("refused: malformed request head (%1)")
                    .arg(QString::fromStdString(ec.message())));
            return refuse(400, QStringLiteral("The HTTP request could not be read"));
        }
        if (ec) {
            if (ec != http::error::end_of_stream && ec != asio::error::operation_aborted)
                log(QStringLiteral("the client left before its request head was complete"));
            return closeNow();
        }
        const auto &req = m_parser->get();
        std::string_view target(req.target().data(), req.target().size());
        target = target.substr(0, target.find('?'));
        const bool hasBody =
            m_parser->chunked() || (m_parser->content_length() && *m_parser->content_length() > 0);
        m_keepAlive = req.keep_alive();
        if (req.method() != http::verb::post || target != "/rpc") {
            // Answered at once, before any body arrives; a body is never read, so the
            // connection is closed instead of taking the body for the next request.
            const bool rpc = target == "/rpc";
            m_keepAlive = m_keepAlive && !hasBody && req.method() != http::verb::head;
            return writeError(rpc ? 405 : 404, QStringLiteral("Only POST /rpc is served"),
                              rpc ? "Allow: POST\r\n" : "");
        }
        const auto type = req[http::field::content_type];
        m_dropBody =
            !type.empty() && !beast::iequals(type.substr(0, std::min<std::size_t>(type.size(), 16)),
                                             "application/json");
        m_body.clear();
        m_beforeLogin = false;
        m_startScanned = false;
        m_admission = RequestHandler::Admission::Undecided;
        if (const auto announced = m_parser->content_length(); announced && !m_dropBody)
            // Pages of the room made here count only once the bytes arrive.
            m_body.reserve(
                std::size_t(std::min<std::uint64_t>(*announced, HttpListener::kMaxBody)));
        if (beast::iequals(req[http::field::expect], "100-continue")) {
            m_head = "HTTP/1.1 100 Continue\r\n\r\n";
            lowest().expires_after(HttpListener::kWriteTimeout);
            asio::async_write(m_stream, asio::buffer(m_head),
                              [self = this->shared_from_this()](beast::error_code e, std::size_t) {
                                  if (e)
                                      return self->closeNow();
                                  self->readBody();
                              });
            return;
        }
        readBody();
    }

    void readBody() {
        m_state = State::Body;
        if (m_parser->is_done())
            return bodyComplete();
        auto &body = m_parser->get().body();
        body.data = chunk();
        body.size = kChunk;
        // A silent client is timed out after kReadTimeout, a trickling one after kRequestTimeout.
        const auto deadline = std::min(Clock::now() + HttpListener::kReadTimeout,
                                       m_started + HttpListener::kRequestTimeout);
        lowest().expires_at(deadline);
        http::async_read(m_stream, m_buffer, *m_parser,
                         [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                             self->onBody(ec);
                         });
    }

    void onBody(beast::error_code ec) {
        if (ec == http::error::need_buffer)
            ec = {};
        if (ec == http::error::body_limit) {
            log(QStringLiteral("refused: body larger than %1 MiB")
                    .arg(HttpListener::kMaxBody >> 20));
            return refuse(413, tooLargeMessage());
        }
        if (ec == beast::error::timeout) {
            log(QStringLiteral("timed out: the request body did not arrive in time"));
            return closeNow();
        }
        if (ec) {
            if (ec != asio::error::operation_aborted)
                log(QStringLiteral("the client left before its request body was complete"));
            return closeNow();
        }
        take(chunk(), kChunk - m_parser->get().body().size);
        readBody();
    }

    /// Keeps the part of the body that arrived. A body larger than kMaxBodyBeforeLogin is kept
    /// only while its start, or once it is complete the whole of it, names a logged-in session;
    /// nothing of a refused body is parsed.
    void take(const char *data, std::size_t length) {
        if (m_dropBody || m_beforeLogin)
            return;
        m_body.append(data, length);
        if (!m_startScanned && m_body.size() > RequestHandler::kMaxBodyBeforeLogin) {
            m_startScanned = true;
            m_admission = m_d.handler->admitLargeBody(m_body, false);
            if (m_admission == RequestHandler::Admission::Refuse)
                refuseBeforeLogin();
        }
    }

    void refuseBeforeLogin() {
        m_beforeLogin = true;
        std::string().swap(m_body);
    }

    void bodyComplete() {
        if (m_dropBody)
            return writeError(200, QStringLiteral("Content-Type must be application/json"));
        if (!m_beforeLogin && m_admission == RequestHandler::Admission::Undecided &&
            m_body.size() > RequestHandler::kMaxBodyBeforeLogin &&
            m_d.handler->admitLargeBody(m_body, true) != RequestHandler::Admission::Admit)
            refuseBeforeLogin();
        if (m_beforeLogin) {
            log(QStringLiteral("refused: body larger than %1 KiB before login")
                    .arg(RequestHandler::kMaxBodyBeforeLogin >> 10));
            releaseFreedMemory();
            return writeError(413,
                              QStringLiteral("The request body is larger than %1 KiB, the most a "
                                             "session that has not logged in may send")
                                  .arg(RequestHandler::kMaxBodyBeforeLogin >> 10));
        }
        m_state = State::Handling;
        lowest().expires_never();
        // The request runs here, on one of the pool's threads, while the others go on serving
        // every other connection; handing it to a second pool cost two thread switches.
        const bool large = m_body.size() > RequestHandler::kMaxBodyBeforeLogin;
        ReplyText reply;
        try {
            reply = m_d.handler->handleReply(
                QByteArray::fromRawData(m_body.data(), qsizetype(m_body.size())), peer());
        } catch (const std::exception &) {
            reply = ReplyText();
            reply.append(
                RequestHandler::errorReply(kInternalError, QStringLiteral("The request failed"))
                    .toStdString());
        }
        std::string().swap(m_body);
        if (large)
            releaseFreedMemory();
        writeReply(200, std::move(reply), "");
    }

    void writeError(int status, const QString &message, const char *extra = "") {
        ReplyText reply;
        reply.append(RequestHandler::errorReply(rpc::InvalidRequest, message).toStdString());
        writeReply(status, std::move(reply), extra);
    }

    /// An error answered before the body was read: the rest of the request stays unread, so
    /// the connection is closed after the reply.
    void refuse(int status, const QString &message) {
        m_keepAlive = false;
        writeError(status, message);
    }

    void writeReply(int status, ReplyText reply, const char *extra) {
        m_state = State::Writing;
        const bool close = !m_keepAlive || m_d.stopping.load();
        m_keepAlive = !close;
        m_head = responseHead(status, reply.size(), close, extra);
        m_reply = std::move(reply);
        m_next = 0;
        writeNext();
    }

    /// The head with the first chunk, then each further chunk as it is: never joined.
    void writeNext() {
        const auto &chunks = m_reply.chunks();
        std::vector<asio::const_buffer> out;
        if (m_next == 0)
            out.push_back(asio::buffer(m_head));
        if (m_next < chunks.size())
            out.push_back(asio::buffer(chunks[m_next]));
        ++m_next;
        if (out.empty())
            return replied();
        lowest().expires_after(HttpListener::kWriteTimeout);
        asio::async_write(m_stream, out,
                          [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                              if (ec) {
                                  self->log(QStringLiteral("the client left before its reply "
                                                           "was complete"));
                                  return self->closeNow();
                              }
                              if (self->m_next < self->m_reply.chunks().size())
                                  return self->writeNext();
                              self->replied();
                          });
    }

    void replied() {
        m_reply = ReplyText();
        m_parser.reset();
        m_chunk.reset();
        if (m_buffer.size() == 0)
            m_buffer.shrink_to_fit();
        if (!m_keepAlive)
            return closeGently();
        waitForRequest();
    }

    /// Ends the sending side and reads what the client still sends for a moment, so that a
    /// client still writing the request receives the reply rather than a reset.
    void closeGently() {
        m_state = State::Closing;
        beast::error_code ec;
        lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
        if (ec)
            return closeNow();
        m_drained = 0;
        drain();
    }

    void drain() {
        lowest().expires_after(std::chrono::seconds(2));
        lowest().async_read_some(
            asio::buffer(chunk(), kChunk),
            [self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                self->m_drained += n;
                if (ec || self->m_drained > 2 * HttpListener::kMaxBody)
                    return self->closeNow();
                self->drain();
            });
    }

    void closeNow() {
        m_state = State::Closing;
        beast::error_code ec;
        lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
        lowest().close();
    }

    HttpListener::Impl &m_d;
    Stream m_stream;
    std::string m_peer;
    State m_state = State::Idle;
    beast::flat_buffer m_buffer;
    std::optional<http::request_parser<http::buffer_body>> m_parser;
    /// Room for reading a body, only while one is read: an idle connection holds little.
    std::unique_ptr<char[]> m_chunk;
    static constexpr std::size_t kChunk = 64 * 1024;
    char *chunk() {
        if (!m_chunk)
            m_chunk = std::make_unique<char[]>(kChunk);
        return m_chunk.get();
    }
    Clock::time_point m_started = Clock::now();
    bool m_keepAlive = true;
    bool m_dropBody = false;
    bool m_beforeLogin = false;
    bool m_startScanned = false;
    RequestHandler::Admission m_admission = RequestHandler::Admission::Undecided;
    std::size_t m_drained = 0;
    std::string m_body;
    std::string m_head;
    ReplyText m_reply;
    std::size_t m_next = 0;
};

} // namespace

template <class Stream> void HttpListener::Impl::startSession(tcp::socket socket) {
    std::shared_ptr<Session<Stream>> s;
    if constexpr (std::is_same_v<Stream, Secure>)
        s = std::make_shared<Session<Stream>>(*this, std::move(socket), *tls);
    else
        s = std::make_shared<Session<Stream>>(*this, std::move(socket));
    add(s.get(), s);
    s->start();
}

void HttpListener::Impl::accept() {
    acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (ec) {
            // Out of file descriptors, say: the clients already connected are still served,
            // and accepting starts again shortly instead of spinning.
            if (!acceptFailureLogged)
                logLine(QStringLiteral("cannot accept a connection: %1")
                            .arg(QString::fromStdString(ec.message())));
            acceptFailureLogged = true;
            acceptRetry.expires_after(std::chrono::milliseconds(100));
            acceptRetry.async_wait([this](beast::error_code e) {
                if (!e && !stopping.load())
                    accept();
            });
            return;
        }
        acceptFailureLogged = false;
        // Replies are written in more than one piece: without this, delayed acknowledgements
        // would hold every small reply back for tens of milliseconds.
        beast::error_code ignored;
        socket.set_option(tcp::no_delay(true), ignored);
        if (stopping.load()) {
            socket.close(ignored);
            return;
        }
        if (tls)
            startSession<Secure>(std::move(socket));
        else
            startSession<Plain>(std::move(socket));
        accept();
    });
}

HttpListener::HttpListener(RequestHandler &handler, int threads) : d(std::make_unique<Impl>()) {
    d->handler = &handler;
    d->threads = threads > 0 ? threads : 8;
}

HttpListener::~HttpListener() = default;

void HttpListener::setLogSink(std::function<void(const QString &)> sink) {
    d->log = std::move(sink);
}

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
    const QString where = port == 0 ? host : QStringLiteral("%1:%2").arg(host).arg(port);
    if (tls) {
        d->tls.emplace(asio::ssl::context::tls_server);
        asio::ssl::context &ctx = *d->tls;
        beast::error_code ec;
        ctx.set_options(asio::ssl::context::default_workarounds | asio::ssl::context::no_sslv2 |
                            asio::ssl::context::no_sslv3 | asio::ssl::context::no_tlsv1 |
                            asio::ssl::context::no_tlsv1_1 | asio::ssl::context::single_dh_use,
                        ec);
        if (!ec)
            ctx.use_certificate_chain_file(QFile::encodeName(certFile).toStdString(), ec);
        if (!ec)
            ctx.use_private_key_file(QFile::encodeName(keyFile).toStdString(),
                                     asio::ssl::context::pem, ec);
        if (ec || SSL_CTX_check_private_key(ctx.native_handle()) != 1) {
            d->tls.reset();
            *error = QStringLiteral("Cannot use the certificate %1 with the key %2")
                         .arg(certFile, keyFile);
            return false;
        }
    }
    QString name = host;
    if (name.startsWith(QLatin1Char('[')) && name.endsWith(QLatin1Char(']')))
        name = name.mid(1, name.size() - 2);
    beast::error_code ec;
    tcp::resolver resolver(d->io);
    const auto found =
        resolver.resolve(name.toStdString(), std::to_string(port),
                         tcp::resolver::passive | tcp::resolver::numeric_service, ec);
    if (ec || found.empty()) {
        *error = QStringLiteral("Cannot listen on %1").arg(where);
        return false;
    }
    const tcp::endpoint endpoint = found.begin()->endpoint();
    tcp::acceptor &a = d->acceptor;
    a.open(endpoint.protocol(), ec);
    // Only SO_REUSEADDR (a restart need not wait for old connections to time out), never
    // SO_REUSEPORT: with it a second server bound the same port without an error and the two
    // silently shared the clients, whatever database each served.
    if (!ec)
        a.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec)
        a.bind(endpoint, ec);
    // Clients connecting together beyond a small backlog lose their handshake and wait a
    // second for it to be sent again.
    if (!ec)
        a.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        beast::error_code ignored;
        a.close(ignored);
        *error = QStringLiteral("Cannot listen on %1").arg(where);
        return false;
    }
    m_port = a.local_endpoint(ec).port();
    return !ec;
}

void HttpListener::run() {
    if (!d->acceptor.is_open())
        return;
    d->accept();
    // The request pool: `threads` threads run every connection's I/O and its requests. A
    // connection waiting for its client holds none of them; one running a request holds one.
    // The calling thread, which opened the database at start, runs none of them.
    std::vector<std::thread> pool;
    for (int i = 0; i < d->threads; ++i)
        pool.emplace_back([this] { d->io.run(); });
    for (std::thread &t : pool)
        t.join();
}

void HttpListener::stop() {
    d->stopping.store(true);
    asio::post(d->acceptStrand, [this] {
        beast::error_code ignored;
        d->acceptor.close(ignored);
        d->acceptRetry.cancel();
        std::vector<std::shared_ptr<SessionBase>> open;
        {
            std::lock_guard lock(d->sessionsMutex);
            for (auto &[key, weak] : d->sessions)
                if (auto s = weak.lock())
                    open.push_back(std::move(s));
        }
        for (auto &s : open)
            s->stopWhenIdle();
    });
}

} // namespace server
