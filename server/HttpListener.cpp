#include "HttpListener.h"

#include "server/core/ReplyText.h"
#include "server/core/RequestHandler.h"
#include "server/core/RpcError.h"

#include <boost/asio/dispatch.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <QByteArray>
#include <QFile>
#include <QStringList>

#include <openssl/ssl.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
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
    /// Closes the connection, with its log line, if its deadline has passed meanwhile.
    virtual void timeOut() = 0;

    /// Whether the step the connection waits for should have been done by `now`.
    bool overdue(Clock::time_point now) const {
        const Clock::rep at = m_deadline.load(std::memory_order_relaxed);
        return at != 0 && at <= now.time_since_epoch().count();
    }

protected:
    void setDeadline(Clock::time_point at) {
        m_deadline.store(at.time_since_epoch().count(), std::memory_order_relaxed);
    }
    void clearDeadline() { m_deadline.store(0, std::memory_order_relaxed); }

private:
    // Read by the listener's sweep instead of a timer per connection: re-arming a timer for
    // every read and write woke another thread of the pool each time to run the cancelled wait.
    std::atomic<Clock::rep> m_deadline{0};
};

namespace {

/// An event loop of the request pool: its two threads (one when the pool has one) serve the I/O
/// and the requests of the connections it was given, so a request wakes at most the other
/// thread of its loop instead of any of the pool's. The loop's own thread always runs it; its
/// partner joins only while requests of more than one connection are begun, and waits apart
/// from the loop otherwise: a thread waiting inside the loop would be woken to take over the
/// wait for events before every request, even while a single connection of the loop is busy.
/// When every thread of a loop has been in the same requests for a look's period
/// (Impl::kHelpPeriod), a spare thread of the pool runs the loop too, so that its other
/// connections are not held up by long requests.
struct Loop {
    asio::io_context io;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work{
        asio::make_work_guard(io)};
    std::atomic<int> connections{0};
    std::atomic<int> runners{0};                    // threads running the loop
    std::atomic<int> busy{0};                       // requests being handled
    std::atomic<unsigned> started{0};               // requests begun so far
    std::atomic<const void *> lastStarter{nullptr}; // the connection of the last request begun
    std::atomic<unsigned> turns{0}; // requests begun on another connection than the last one
    unsigned lastStarted = 0;       // as the last look found it (control)
    bool helped = false;            // a spare was sent and has not left yet (control)
    std::atomic<bool> helperLeft{false};
    // The partner: whether the loop has one, and whether it runs the loop or has been called.
    bool hasPartner = false;
    std::atomic<bool> partnerIn{false};
    std::mutex partnerMutex;
    std::condition_variable partnerWanted;
    bool partnerCalled = false; // (partnerMutex)
    bool partnerQuit = false;   // (partnerMutex)

    /// How long the partner stays in the loop after the last request it saw begin.
    static constexpr std::chrono::milliseconds kPartnerStay{20};

    bool held() const { return busy.load() >= runners.load(); }

    /// Before a request or a TLS handshake of `connection`: when the last one began on another
    /// connection, more than one of the loop's connections is busy and the partner is called in
    /// (when it is not in already) to serve the others meanwhile.
    void begin(const void *connection) {
        if (lastStarter.exchange(connection, std::memory_order_relaxed) == connection)
            return;
        turns.fetch_add(1, std::memory_order_relaxed);
        callPartner();
    }

    void callPartner() {
        if (!hasPartner || partnerIn.load(std::memory_order_relaxed))
            return;
        std::lock_guard lock(partnerMutex);
        if (partnerIn.exchange(true))
            return;
        partnerCalled = true;
        partnerWanted.notify_one();
    }

    /// The partner's thread: runs the loop while it is wanted, until the pool stops.
    void partner() {
        for (;;) {
            {
                std::unique_lock lock(partnerMutex);
                partnerWanted.wait(lock, [this] { return partnerQuit || partnerCalled; });
                if (partnerQuit)
                    return;
                partnerCalled = false;
            }
            ++runners;
            // Stays while requests of more than one connection are begun, or one runs; leaves
            // after a spell with neither.
            for (unsigned seen = turns.load() - 1; !io.stopped();) {
                const unsigned now = turns.load();
                if (now == seen && busy.load() == 0)
                    break;
                seen = now;
                io.run_for(kPartnerStay);
            }
            --runners;
            partnerIn.store(false);
            // This thread may have been the one waiting for the loop's events when it left: the
            // loop's own thread, perhaps asleep meanwhile, is woken to take that over.
            asio::post(io, [] {});
            if (io.stopped())
                return;
        }
    }

    void releasePartner() {
        std::lock_guard lock(partnerMutex);
        partnerQuit = true;
        partnerWanted.notify_all();
    }
};

} // namespace

struct HttpListener::Impl {
    RequestHandler *handler = nullptr;
    int threads = 8;
    std::function<void(const QString &)> log;
    /// Accepting, its retry, the sweep of deadlines, the look at held loops and stop() run on
    /// the control context, on the thread that calls run(); no request runs there.
    asio::io_context control;
    std::vector<std::unique_ptr<Loop>> loops;
    std::optional<asio::ssl::context> tls;
    asio::strand<asio::io_context::executor_type> acceptStrand = asio::make_strand(control);
    tcp::acceptor acceptor{acceptStrand};
    asio::steady_timer acceptRetry{acceptStrand};
    asio::steady_timer sweepTimer{acceptStrand};
    asio::steady_timer helpTimer{acceptStrand};
    // Spare threads waiting to help a held loop.
    std::mutex spareMutex;
    std::condition_variable spareWanted;
    std::vector<Loop *> helpQueue;
    bool sparesQuit = false;
    bool loopsReleased = false; // (control)
    std::atomic<bool> stopping{false};
    bool acceptFailureLogged = false;
    std::mutex sessionsMutex;
    std::unordered_map<SessionBase *, std::weak_ptr<SessionBase>> sessions;
    /// A descriptor held in reserve: when the process is out of descriptors it is given up for a
    /// moment to accept a waiting connection and close it at once, so that the clients beyond the
    /// limit are refused instead of waiting in the backlog.
    int spareDescriptor = -1;

    /// How often the connections' deadlines are looked at: each time limit is met within this.
    static constexpr std::chrono::milliseconds kSweepPeriod{250};
    /// How often the loops are looked at: one whose threads are all in the requests they were
    /// in at the last look gets a spare thread.
    static constexpr std::chrono::milliseconds kHelpPeriod{10};

    void logLine(const QString &line) const {
        if (log)
            log(line);
    }
    ~Impl() {
        if (spareDescriptor >= 0)
            ::close(spareDescriptor);
    }
    void accept();
    void shedWaiting();
    void sweep();
    void lookForHeldLoops();
    void spare();
    Loop &quietestLoop();
    template <class Stream> void startSession(tcp::socket socket, Loop &loop);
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

using Plain = tcp::socket;
using Secure = asio::ssl::stream<tcp::socket>;

/// The handler of a connection's next step. When the step completes at once (the reply fitted
/// in the socket's buffer, the next bytes had already arrived), it runs next on this thread
/// instead of being queued for another thread of the pool, which would be woken for it.
template <class F> struct Continuation {
    F f;
    template <class... A> void operator()(A &&...a) { f(std::forward<A>(a)...); }
    friend bool asio_handler_is_continuation(Continuation *) { return true; }
};
template <class F> Continuation<std::decay_t<F>> next(F &&f) {
    return {std::forward<F>(f)};
}

/// Reads a request head and hands its body on piece by piece as it is parsed: nothing of the
/// body is kept here.
class RequestParser : public http::basic_parser<true> {
public:
    explicit RequestParser(std::function<void(std::string_view)> body) : m_body(std::move(body)) {}

    http::verb method = http::verb::unknown;
    std::string target;
    std::string contentType;
    bool expectContinue = false;

private:
    void on_request_impl(http::verb verb, beast::string_view, beast::string_view path, int,
                         beast::error_code &) override {
        method = verb;
        target.assign(path.data(), path.size());
    }
    void on_field_impl(http::field name, beast::string_view, beast::string_view value,
                       beast::error_code &) override {
        if (name == http::field::content_type && contentType.empty())
            contentType.assign(value.data(), value.size());
        else if (name == http::field::expect)
            expectContinue = beast::iequals(value, "100-continue");
    }
    void on_response_impl(int, beast::string_view, int, beast::error_code &) override {}
    void on_header_impl(beast::error_code &) override {}
    void on_body_init_impl(const boost::optional<std::uint64_t> &, beast::error_code &) override {}
    std::size_t on_body_impl(beast::string_view body, beast::error_code &) override {
        m_body(std::string_view(body.data(), body.size()));
        return body.size();
    }
    void on_chunk_header_impl(std::uint64_t, beast::string_view, beast::error_code &) override {}
    std::size_t on_chunk_body_impl(std::uint64_t, beast::string_view body,
                                   beast::error_code &) override {
        return on_body_impl(body, m_ignored);
    }
    void on_finish_impl(beast::error_code &) override {}

    std::function<void(std::string_view)> m_body;
    beast::error_code m_ignored;
};

/// One connection: waits for a request without holding a thread, parses its head and body as
/// the bytes arrive (bounded in size and time), runs the request and writes the reply chunk by
/// chunk. Every step runs on the connection's strand, on one of the pool's threads; a request
/// whose bytes arrive together is read, run and answered by one thread without a hand-off.
template <class Stream>
class Session : public SessionBase, public std::enable_shared_from_this<Session<Stream>> {
public:
    template <class... Args>
    Session(HttpListener::Impl &d, Loop &loop, tcp::socket &&socket, Args &&...args)
        : m_d(d), m_loop(loop), m_stream(std::move(socket), std::forward<Args>(args)...) {
        ++m_loop.connections;
        beast::error_code ec;
        const tcp::endpoint peer = lowest().remote_endpoint(ec);
        m_peer =
            ec ? std::string("?") : peer.address().to_string() + ':' + std::to_string(peer.port());
    }
    ~Session() override {
        --m_loop.connections;
        m_d.remove(this);
    }

    void start() {
        if constexpr (std::is_same_v<Stream, Secure>) {
            m_state = State::Handshake;
            setDeadline(Clock::now() + HttpListener::kReadTimeout);
            m_loop.begin(this); // a handshake holds the thread that runs it
            m_stream.async_handshake(asio::ssl::stream_base::server,
                                     next([self = this->shared_from_this()](beast::error_code ec) {
                                         if (self->m_state == State::Closing)
                                             return;
                                         if (ec)
                                             return self->closeNow();
                                         self->waitForRequest();
                                     }));
        } else {
            // A send tried here must not wait for room: what the socket does not take at once
            // goes through the loop.
            beast::error_code ec;
            lowest().non_blocking(true, ec);
            if (ec)
                return closeNow();
            waitForRequest();
        }
    }

    void stopWhenIdle() override {
        asio::dispatch(lowest().get_executor(), [self = this->shared_from_this()] {
            if (self->m_state == State::Idle || self->m_state == State::Head ||
                self->m_state == State::Handshake)
                self->closeNow();
        });
    }

    void timeOut() override {
        asio::dispatch(lowest().get_executor(), [self = this->shared_from_this()] {
            if (self->m_state == State::Closing || !self->overdue(Clock::now()))
                return;
            switch (self->m_state) {
            case State::Handshake:
                self->log(QStringLiteral("timed out: the TLS handshake was not complete "
                                         "within %1 s")
                              .arg(HttpListener::kReadTimeout.count()));
                break;
            case State::Head:
                self->log(QStringLiteral("timed out: the request head was not complete "
                                         "within %1 s")
                              .arg(HttpListener::kReadTimeout.count()));
                break;
            case State::Body:
                self->log(QStringLiteral("timed out: the request body did not arrive in time"));
                break;
            case State::Writing:
                self->log(QStringLiteral("timed out: the client left its reply untaken for "
                                         "%1 s")
                              .arg(HttpListener::kWriteTimeout.count()));
                break;
            default: // idle past the keep-alive time, or done with a refused request
                break;
            }
            self->closeNow();
        });
    }

private:
    enum class State { Handshake, Idle, Head, Body, Handling, Writing, Draining, Closing };

    tcp::socket &lowest() { return beast::get_lowest_layer(m_stream); }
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
            return parse();
        setDeadline(Clock::now() + HttpListener::kIdleTimeout);
        readSome(4096);
    }

    void readSome(std::size_t room) {
        m_stream.async_read_some(
            m_buffer.prepare(room),
            next([self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                self->onRead(ec, n);
            }));
    }

    void onRead(beast::error_code ec, std::size_t n) {
        if (m_state == State::Closing)
            return; // timed out or stopped meanwhile
        m_buffer.commit(n);
        if (ec) {
            if (m_state == State::Head && ec != asio::error::operation_aborted)
                log(QStringLiteral("the client left before its request head was complete"));
            else if (m_state == State::Body && ec != asio::error::operation_aborted)
                log(QStringLiteral("the client left before its request body was complete"));
            return closeNow(); // closed by the client between requests, or stopped
        }
        parse();
    }

    /// Parses what has arrived: runs the request once it is complete, or reads on.
    void parse() {
        if (m_state == State::Idle)
            beginRequest();
        while (m_buffer.size() > 0 && !m_parser->is_done()) {
            beast::error_code ec;
            const bool hadHead = m_parser->is_header_done();
            const std::size_t used = m_parser->put(m_buffer.data(), ec);
            m_buffer.consume(used);
            if (ec == http::error::need_more)
                break;
            if (ec)
                return parseFailed(ec);
            if (!hadHead && m_parser->is_header_done()) {
                // The parser stopped after the head, so that nothing of the body is taken
                // before the head is looked at; the body is parsed as far as it has come.
                m_parser->eager(true);
                if (!onHead() || m_state != State::Body)
                    return; // answered at once, or a 100 Continue is being written
            }
            if (used == 0)
                break;
        }
        if (m_parser->is_done())
            return bodyComplete();
        if (m_parser->is_header_done())
            continueBody();
        readSome(m_parser->is_header_done() ? bodyRoom() : 4096);
    }

    void beginRequest() {
        m_state = State::Head;
        m_started = Clock::now();
        setDeadline(m_started + HttpListener::kReadTimeout);
        m_parser.emplace([this](std::string_view part) { take(part.data(), part.size()); });
        m_parser->header_limit(16u * 1024u);
        m_parser->body_limit(HttpListener::kMaxBody);
    }

    void parseFailed(beast::error_code ec) {
        if (ec == http::error::body_limit) {
            log(QStringLiteral("refused: %1 larger than %2 MiB")
                    .arg(m_parser->is_header_done() ? QStringLiteral("body")
                                                    : QStringLiteral("announced body"))
                    .arg(HttpListener::kMaxBody >> 20));
            return refuse(413, tooLargeMessage());
        }
        log(QStringLiteral("refused: malformed request %1 (%2)")
                .arg(m_parser->is_header_done() ? QStringLiteral("body") : QStringLiteral("head"))
                .arg(QString::fromStdString(ec.message())));
        refuse(400, QStringLiteral("The HTTP request could not be read"));
    }

    /// The head is complete; false when the request was answered at once.
    bool onHead() {
        RequestParser &req = *m_parser;
        std::string_view target(req.target);
        target = target.substr(0, target.find('?'));
        const bool hasBody = req.chunked() || (req.content_length() && *req.content_length() > 0);
        m_keepAlive = req.keep_alive();
        if (req.method != http::verb::post || target != "/rpc") {
            // Answered at once, before any body arrives; a body is never read, so the
            // connection is closed instead of taking the body for the next request.
            const bool rpc = target == "/rpc";
            m_keepAlive = m_keepAlive && !hasBody && req.method != http::verb::head;
            writeError(rpc ? 405 : 404, QStringLiteral("Only POST /rpc is served"),
                       rpc ? "Allow: POST\r\n" : "");
            return false;
        }
        const std::string_view type(req.contentType);
        m_dropBody =
            !type.empty() && !beast::iequals(type.substr(0, std::min<std::size_t>(type.size(), 16)),
                                             "application/json");
        m_body.clear();
        m_beforeLogin = false;
        m_startScanned = false;
        m_admission = RequestHandler::Admission::Undecided;
        if (const auto announced = req.content_length(); announced && !m_dropBody)
            // Pages of the room made here count only once the bytes arrive.
            m_body.reserve(
                std::size_t(std::min<std::uint64_t>(*announced, HttpListener::kMaxBody)));
        m_state = State::Body;
        // A client that waits for 100 Continue before its body is told to go on, unless the
        // body is here already; one announcing more than kMaxBody never gets this far.
        if (req.expectContinue && hasBody && m_buffer.size() == 0 && !req.is_done()) {
            m_head = "HTTP/1.1 100 Continue\r\n\r\n";
            setDeadline(Clock::now() + HttpListener::kWriteTimeout);
            m_state = State::Writing;
            asio::async_write(
                m_stream, asio::buffer(m_head),
                next([self = this->shared_from_this()](beast::error_code e, std::size_t) {
                    if (self->m_state == State::Closing)
                        return;
                    if (e)
                        return self->closeNow();
                    self->m_state = State::Body;
                    self->continueBody();
                    self->readSome(self->bodyRoom());
                }));
        }
        return true;
    }

    /// Room for the next read of a body: what is still announced, within 4 KiB and kChunk.
    std::size_t bodyRoom() const {
        std::size_t room = kChunk;
        if (const auto length = m_parser->content_length_remaining())
            room = std::size_t(std::min<std::uint64_t>(*length, kChunk));
        return std::max<std::size_t>(room, 4096);
    }

    /// A silent client is timed out after kReadTimeout, a trickling one after kRequestTimeout.
    void continueBody() {
        setDeadline(std::min(Clock::now() + HttpListener::kReadTimeout,
                             m_started + HttpListener::kRequestTimeout));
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
        clearDeadline();
        // The request runs here, on the thread that read it, while the others go on serving
        // every other connection; handing it to a second pool cost two thread switches.
        const bool large = m_body.size() > RequestHandler::kMaxBodyBeforeLogin;
        ReplyText reply;
        m_loop.begin(this); // the partner serves the loop's other connections meanwhile
        ++m_loop.busy;      // a loop held by requests for long gets a spare thread
        ++m_loop.started;
        try {
            reply = m_d.handler->handleReply(
                QByteArray::fromRawData(m_body.data(), qsizetype(m_body.size())), peer());
        } catch (const std::exception &) {
            reply = ReplyText();
            reply.append(
                RequestHandler::errorReply(kInternalError, QStringLiteral("The request failed"))
                    .toStdString());
        }
        --m_loop.busy;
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
        // A small reply goes out with its head in one piece (one send, one TLS record, one
        // segment), however many chunks it was made of: a data packet's reply is the envelope's
        // start, the packet and the envelope's end.
        if (m_reply.size() <= kJoinedReply) {
            m_head.reserve(m_head.size() + m_reply.size());
            for (const std::string &c : m_reply.chunks())
                m_head += c;
            m_reply = ReplyText();
        }
        writeNext();
    }

    /// The head with the first chunk, then each further chunk as it is: never joined.
    void writeNext() {
        const auto &chunks = m_reply.chunks();
        std::array<asio::const_buffer, 2> out; // an empty one is skipped
        if (m_next == 0)
            out[0] = asio::buffer(m_head);
        if (m_next < chunks.size())
            out[1] = asio::buffer(chunks[m_next]);
        ++m_next;
        if (asio::buffer_size(out) == 0)
            return replied();
        if constexpr (std::is_same_v<Stream, Plain>) {
            // The last piece is sent here, and is done with when the socket takes it all, as it
            // does a small reply: a send handed to the loop would complete on its next turn, after
            // one more wait for events. Not while a further request is already in the buffer:
            // that one is taken on the loop's next turn, so that a client sending many at once
            // does not nest them here.
            if (m_next >= chunks.size() && m_buffer.size() == 0) {
                beast::error_code ec;
                const std::size_t sent = lowest().write_some(out, ec);
                if (ec && ec != asio::error::would_block && ec != asio::error::try_again) {
                    log(QStringLiteral("the client left before its reply was complete"));
                    return closeNow();
                }
                if (!ec && sent == asio::buffer_size(out))
                    return replied();
                const std::size_t head = asio::buffer_size(out[0]);
                if (!ec && sent < head) // the rest when the socket takes it
                    return writeRest(out[0] + sent, out[1]);
                if (!ec)
                    return writeRest(asio::const_buffer(), out[1] + (sent - head));
            }
        }
        writeRest(out[0], out[1]);
    }

    void writeRest(asio::const_buffer first, asio::const_buffer second) {
        const std::array<asio::const_buffer, 2> out{first, second};
        setDeadline(Clock::now() + HttpListener::kWriteTimeout);
        asio::async_write(
            m_stream, out,
            next([self = this->shared_from_this()](beast::error_code ec, std::size_t) {
                if (self->m_state == State::Closing)
                    return;
                if (ec) {
                    self->log(QStringLiteral("the client left before its reply was complete"));
                    return self->closeNow();
                }
                if (self->m_next < self->m_reply.chunks().size())
                    return self->writeNext();
                self->replied();
            }));
    }

    void replied() {
        m_reply = ReplyText();
        m_parser.reset();
        m_chunk.reset();
        // The room of a small request is kept for the next one; that of a large body is given
        // back, so that an idle connection holds little.
        if (m_buffer.size() == 0 && m_buffer.capacity() > kKeptRoom)
            m_buffer.shrink_to_fit();
        if (!m_keepAlive)
            return closeGently();
        waitForRequest();
    }

    /// Ends the sending side and reads what the client still sends for a moment, so that a
    /// client still writing the request receives the reply rather than a reset.
    void closeGently() {
        m_state = State::Draining;
        beast::error_code ec;
        lowest().shutdown(tcp::socket::shutdown_send, ec);
        if (ec)
            return closeNow();
        m_drained = 0;
        drain();
    }

    void drain() {
        setDeadline(Clock::now() + std::chrono::seconds(2));
        lowest().async_read_some(
            asio::buffer(chunk(), kChunk),
            next([self = this->shared_from_this()](beast::error_code ec, std::size_t n) {
                if (self->m_state == State::Closing)
                    return;
                self->m_drained += n;
                if (ec || self->m_drained > 2 * HttpListener::kMaxBody)
                    return self->closeNow();
                self->drain();
            }));
    }

    void closeNow() {
        m_state = State::Closing;
        clearDeadline();
        beast::error_code ec;
        lowest().shutdown(tcp::socket::shutdown_both, ec);
        lowest().close(ec);
    }

    HttpListener::Impl &m_d;
    Loop &m_loop;
    Stream m_stream;
    std::string m_peer;
    State m_state = State::Idle;
    beast::flat_buffer m_buffer;
    std::optional<RequestParser> m_parser;
    /// Room for draining a refused body, only while one is drained.
    std::unique_ptr<char[]> m_chunk;
    static constexpr std::size_t kChunk = 64 * 1024;
    static constexpr std::size_t kJoinedReply = 16 * 1024;
    static constexpr std::size_t kKeptRoom = 8 * 1024;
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

template <class Stream> void HttpListener::Impl::startSession(tcp::socket socket, Loop &loop) {
    const auto strand = socket.get_executor();
    std::shared_ptr<Session<Stream>> s;
    if constexpr (std::is_same_v<Stream, Secure>)
        s = std::make_shared<Session<Stream>>(*this, loop, std::move(socket), *tls);
    else
        s = std::make_shared<Session<Stream>>(*this, loop, std::move(socket));
    add(s.get(), s);
    // Started on its own loop's thread.
    asio::dispatch(strand, [s] { s->start(); });
}

Loop &HttpListener::Impl::quietestLoop() {
    Loop *best = loops.front().get();
    for (const auto &l : loops)
        if (l->connections.load() < best->connections.load())
            best = l.get();
    return *best;
}

void HttpListener::Impl::accept() {
    // A connection is served by the loop that has the fewest; its steps run on a strand, since
    // its loop has two threads, and a spare thread may run the loop beside them.
    Loop &loop = quietestLoop();
    acceptor.async_accept(asio::make_strand(loop.io), [this, &loop](beast::error_code ec,
                                                                    tcp::socket socket) {
        if (ec == asio::error::operation_aborted || !acceptor.is_open())
            return;
        if (ec) {
            // Out of file descriptors, say: the clients already connected are still served,
            // those waiting are refused, and accepting starts again shortly instead of spinning.
            const bool outOfDescriptors = ec == asio::error::no_descriptors || ec.value() == ENFILE;
            if (!acceptFailureLogged)
                logLine(QStringLiteral("cannot accept a connection: %1%2")
                            .arg(QString::fromStdString(ec.message()),
                                 outOfDescriptors
                                     ? QStringLiteral("; connections are refused until "
                                                      "descriptors are free")
                                     : QString()));
            acceptFailureLogged = true;
            if (outOfDescriptors)
                shedWaiting();
            acceptRetry.expires_after(std::chrono::milliseconds(100));
            acceptRetry.async_wait([this](beast::error_code e) {
                if (!e && !stopping.load())
                    accept();
            });
            return;
        }
        if (acceptFailureLogged)
            logLine(QStringLiteral("accepting connections again"));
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
            startSession<Secure>(std::move(socket), loop);
        else
            startSession<Plain>(std::move(socket), loop);
        accept();
    });
}

void HttpListener::Impl::shedWaiting() {
    const int listening = acceptor.native_handle();
    for (int shed = 0; spareDescriptor >= 0 && shed < 4096; ++shed) {
        pollfd waiting{listening, POLLIN, 0};
        if (::poll(&waiting, 1, 0) != 1)
            break;
        ::close(spareDescriptor);
        const int fd = ::accept4(listening, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd >= 0)
            ::close(fd); // the client reads the end of the connection at once
        spareDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            break;
    }
}

void HttpListener::Impl::sweep() {
    sweepTimer.expires_after(kSweepPeriod);
    sweepTimer.async_wait([this](beast::error_code ec) {
        if (ec)
            return;
        const Clock::time_point now = Clock::now();
        std::vector<std::shared_ptr<SessionBase>> overdue;
        bool open = false;
        {
            std::lock_guard lock(sessionsMutex);
            // A session whose destructor waits for this lock still has its members.
            for (auto &[session, weak] : sessions)
                if (session->overdue(now))
                    if (auto s = weak.lock())
                        overdue.push_back(std::move(s));
            open = !sessions.empty();
        }
        for (auto &s : overdue)
            s->timeOut();
        // Once stopped, the sweep ends with the last connection, so that run() returns.
        if (open || !stopping.load())
            return sweep();
        loopsReleased = true; // a look at the loops already due does not look again
        helpTimer.cancel();
        for (auto &l : loops) {
            l->work.reset();
            l->releasePartner();
        }
        std::lock_guard lock(spareMutex);
        sparesQuit = true;
        spareWanted.notify_all();
    });
}

void HttpListener::Impl::lookForHeldLoops() {
    helpTimer.expires_after(kHelpPeriod);
    helpTimer.async_wait([this](beast::error_code ec) {
        if (ec || loopsReleased)
            return;
        for (auto &l : loops) {
            Loop &loop = *l;
            if (loop.helped && loop.helperLeft.exchange(false))
                loop.helped = false;
            // Every thread of the loop in a request, and no request begun since the last look:
            // a request has run for a whole period.
            const unsigned started = loop.started.load();
            const bool held = loop.held() && started == loop.lastStarted;
            loop.lastStarted = started;
            if (held && !loop.helped) {
                loop.helped = true;
                std::lock_guard lock(spareMutex);
                helpQueue.push_back(&loop);
                spareWanted.notify_one();
            }
        }
        lookForHeldLoops();
    });
}

/// A spare thread: runs a held loop beside its own thread until one of the loop's other
/// threads is free again, then waits for the next.
void HttpListener::Impl::spare() {
    for (;;) {
        Loop *loop = nullptr;
        {
            std::unique_lock lock(spareMutex);
            spareWanted.wait(lock, [this] { return sparesQuit || !helpQueue.empty(); });
            if (sparesQuit)
                return;
            loop = helpQueue.back();
            helpQueue.pop_back();
        }
        ++loop->runners;
        // Leaves once another thread of the loop is free (busy counts this one only while it
        // runs a request, which it finishes first).
        while (!loop->io.stopped() && loop->busy.load() >= loop->runners.load() - 1)
            loop->io.run_for(std::chrono::milliseconds(20));
        --loop->runners;
        // This thread may have been the one waiting for the loop's events when it left: the
        // loop's own thread, perhaps asleep meanwhile, is woken to take that over.
        asio::post(loop->io, [] {});
        loop->helperLeft.store(true);
    }
}

HttpListener::HttpListener(RequestHandler &handler, int threads) : d(std::make_unique<Impl>()) {
    d->handler = &handler;
    d->threads = threads > 0 ? threads : 8;
    for (int i = 0; i < (d->threads + 1) / 2; ++i)
        d->loops.push_back(std::make_unique<Loop>());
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
    tcp::resolver resolver(d->control);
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
    if (d->spareDescriptor < 0)
        d->spareDescriptor = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    asio::post(d->acceptStrand, [this] {
        d->accept();
        d->sweep();
        d->lookForHeldLoops();
    });
    // The request pool: `threads` threads, two a loop, run the I/O and the requests of their
    // loop's connections: the first of each loop always, the second (its partner) while the
    // loop has other connections to serve. A connection waiting for its client holds no
    // thread; one running a request holds one of its loop's. A quarter as many spare threads
    // help loops held by long requests. The calling thread, which opened the database at start,
    // runs the control context only.
    std::vector<std::thread> pool;
    for (int i = 0; i < d->threads; ++i) {
        Loop *loop = d->loops[std::size_t(i) % d->loops.size()].get();
        if (std::size_t(i) < d->loops.size()) {
            ++loop->runners; // before any look at the loops
            pool.emplace_back([loop] { loop->io.run(); });
        } else {
            loop->hasPartner = true; // before any connection is served
            pool.emplace_back([loop] { loop->partner(); });
        }
    }
    for (int i = 0; i < (d->threads + 3) / 4; ++i)
        pool.emplace_back([this] { d->spare(); });
    d->control.run();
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
