/*
 * Sends JSON-RPC 2.0 calls over HTTP with one reused libcurl handle and turns what can go wrong
 * into typed errors with readable messages. The constructor validates the address and sets the
 * handle up once. A call takes the lock and the next id, send() builds the request, perform()
 * posts it, and the reply is either parsed in full by checkedResult() or streamed to a reader by
 * callReading(). Handle, id counter and reply buffer are shared by all calls of one transport, so
 * the lock is held from the id to the checked reply.
 */
#include "platform/rpc/JsonRpcTransport.h"

#include "platform/core/Exception.h"
#include "platform/core/JsonExcerpt.h"
#include "platform/rpc/JsonDocument.h"
#include "platform/rpc/RpcError.h"

#include <QFile>
#include <QUrl>

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <mutex>
#include <new>
#include <utility>

namespace platform {

namespace {

using Kind = RpcError::Kind;

void ensureCurlInitialised() {
    // curl_global_init is not to be run twice at once; a function-local static runs it once.
    static const CURLcode rc = curl_global_init(CURL_GLOBAL_DEFAULT);
    // The result is kept in the static, so after a failed start each later transport gets the same
    // error and no second attempt is made.
    if (rc != CURLE_OK)
        throw OutOfResources(QStringLiteral("The HTTP client could not be started: %1.")
                                 .arg(QString::fromUtf8(curl_easy_strerror(rc))));
}

bool isLoopbackHost(const QString &host) {
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    const QByteArray text = host.toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, text.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, text.constData(), &v6) == 1) {
        if (IN6_IS_ADDR_LOOPBACK(&v6))
            return true;
        return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
    }
    return false;
}

QString seconds(std::chrono::milliseconds ms) {
    // Six significant digits without trailing zeros: 1500 ms gives "1.5 s" and 30000 ms gives "30
    // s".
    return QStringLiteral("%1 s").arg(QString::number(double(ms.count()) / 1000.0, 'g', 6));
}

// Room for a reply is made once from its announced length (and the padding its reader needs
// after it), up to this much; a longer one grows as it arrives.
constexpr curl_off_t kMaxReserve = 256 * 1024 * 1024;

// What appendReply() gets as its user pointer. The handle is in it because the announced length
// has to be asked from libcurl while the reply is arriving.
struct ReplyBuffer {
    CURL *curl = nullptr;
    std::string text;
};

// libcurl calls this for each piece of the body and takes a return value other than the piece's
// size as a failure. An exception must not pass through its C code, so running out of memory is
// reported by returning 0.
size_t appendReply(char *data, size_t size, size_t count, void *user) {
    auto *buffer = static_cast<ReplyBuffer *>(user);
    try {
        if (buffer->text.empty()) {
            // The length stays negative when the server announces none, and then nothing is
            // reserved. The announced figure is only a hint, so it is capped before memory is
            // taken for it.
            curl_off_t length = -1;
            if (curl_easy_getinfo(buffer->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                    CURLE_OK &&
                length > 0)
                buffer->text.reserve(std::size_t(std::min(length, kMaxReserve)) +
                                     simdjson::SIMDJSON_PADDING);
        }
        buffer->text.append(data, size * count);
        return size * count;
    } catch (const std::bad_alloc &) {
        return 0; // the transfer stops with CURLE_WRITE_ERROR
    }
}

// A reply's error object, when it is a well-formed one.
bool isErrorObject(const nlohmann::json &error) {
    if (!error.is_object())
        return false;
    const auto code = error.find("code");
    const auto message = error.find("message");
    if (code == error.end() || message == error.end() || !message->is_string() ||
        !code->is_number_integer())
        return false;
    // The code must fit an int because throwRemote() reads it as one: -32601 passes, while
    // 3000000000 makes the error object malformed.
    const auto value = code->get<long long>();
    return value >= INT_MIN && value <= INT_MAX;
}

// Call this only with an object isErrorObject() has accepted; at() and get() would otherwise raise
// the JSON library's own exceptions.
[[noreturn]] void throwRemote(const nlohmann::json &error) {
    throw RpcError(Kind::Remote, QString::fromStdString(error.at("message").get<std::string>()),
                   error.at("code").get<int>());
}

} // namespace

// The state behind a transport. libcurl keeps the addresses of reply and errorText from setUp()
// on, so this object must not move; the transport holds it by pointer for its whole life. It has
// no destructor of its own for the handle and the header list, which the transport releases.
struct JsonRpcTransport::Private {
    QString endpoint;
    QString host;
    int port = 0;
    QByteArray endpointUtf8;
    QByteArray caFile;
    QByteArray caDirectory;
    Options options;
    CURL *curl = nullptr;
    curl_slist *headers = nullptr;
    long long nextId = 1;
    ReplyBuffer reply;
    char errorText[CURL_ERROR_SIZE] = {};
    // A libcurl handle must not be used by two threads at once. Calls on one transport therefore
    // run one after another; parallel calls need several transports.
    std::mutex mutex;

    void setUp();
    std::string perform(const std::string &method, const std::string &body);
    [[noreturn]] void throwTransportError(CURLcode rc);
    // libcurl's text for the failed transfer says more than the general text of the code, but it
    // is not filled for each error.
    QString detail(CURLcode rc) const {
        return errorText[0] ? QString::fromUtf8(errorText)
                            : QString::fromUtf8(curl_easy_strerror(rc));
    }
};

// Options set here stay on the handle for all calls; perform() changes only the body. When this
// throws, the constructor frees what was made so far.
void JsonRpcTransport::Private::setUp() {
    ensureCurlInitialised();
    curl = curl_easy_init();
    if (!curl)
        throw OutOfResources(QStringLiteral("The HTTP client could not be started."));
    const auto append = [this](const char *header) {
        // On failure libcurl returns null and leaves the old list as it was. Storing the result in
        // headers at once would lose that list.
        curl_slist *next = curl_slist_append(headers, header);
        if (!next)
            throw OutOfMemory(QStringLiteral("Out of memory."));
        headers = next;
    };
    append("Content-Type: application/json");
    append("Accept: application/json");
    append("Expect:"); // no 100-continue round trip for larger bodies

    curl_easy_setopt(curl, CURLOPT_URL, endpointUtf8.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // Redirects are not followed, so the request goes to no address that endpointFor() has not
    // checked. A 3xx answer ends in perform() as an unexpected HTTP status.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_1));
    // libcurl does not copy the list, so it has to live as long as the handle uses it.
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    curl_easy_setopt(curl, CURLOPT_USERAGENT, "gnzelto-rpc/1");
    // Keeps libcurl from using signals for its timeouts, which would disturb a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_TCP_KEEPALIVE, 1L);
    // libcurl writes into this array during later transfers; detail() reads it from there.
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &appendReply);
    reply.curl = curl;
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply);
    // Large replies (data packets) arrive in fewer, larger pieces.
    curl_easy_setopt(curl, CURLOPT_BUFFERSIZE, 256L * 1024L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeout.count()));
    // Limits the whole call, connecting included, and zero means no limit. The connect timeout
    // above covers only the first phase.
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(options.timeout.count()));
    // A call to this computer never goes through a proxy: plain HTTP must not leave it.
    if (isLoopbackHost(host))
        curl_easy_setopt(curl, CURLOPT_PROXY, "");

    // Two separate checks: the peer option verifies the certificate's chain, and the host option
    // with value 2 verifies that it was issued for the name in the address.
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    // This sets the lowest version accepted, so TLS 1.3 can still be negotiated.
    curl_easy_setopt(curl, CURLOPT_SSLVERSION, long(CURL_SSLVERSION_TLSv1_2));
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    if (!caDirectory.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAPATH, caDirectory.constData());
}

std::string JsonRpcTransport::Private::perform(const std::string &method, const std::string &body) {
    // The buffer and the error text still hold what the last call left, and a failure now must not
    // be explained with an old message.
    reply.text.clear();
    errorText[0] = '\0';
    // libcurl keeps only the pointer to the body, so body must stay unchanged until the transfer
    // is over. The size is passed separately because the default would be to measure up to a NUL.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(body.size()));
    const CURLcode rc = curl_easy_perform(curl);
    // The handle outlives the caller's string; without this reset it would keep a dangling pointer
    // between calls.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, nullptr);
    if (rc != CURLE_OK)
        throwTransportError(rc);

    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    if (status != 200) {
        // A server may send its JSON-RPC error with an HTTP error status; its message stands.
        const auto json = nlohmann::json::parse(reply.text, nullptr, false);
        if (json.is_object() && json.contains("error") && isErrorObject(json["error"]))
            throwRemote(json["error"]);
        throw RpcError(Kind::HttpStatus,
                       QStringLiteral("The application server at %1 answered the call \"%2\" with "
                                      "HTTP status %3 instead of 200.")
                           .arg(endpoint, QString::fromStdString(method))
                           .arg(status));
    }
    // Moved out because a reply can be large. The member is cleared at the start of the next call,
    // so its state after the move does not matter.
    return std::move(reply.text);
}

// Maps libcurl's result to a Kind callers can act on and a message for the user. Each case throws,
// so none falls through to the next.
void JsonRpcTransport::Private::throwTransportError(CURLcode rc) {
    switch (rc) {
    case CURLE_COULDNT_RESOLVE_HOST:
        throw RpcError(Kind::NameNotResolved,
                       QStringLiteral("The name of the application server \"%1\" could not be "
                                      "resolved: no such host is known.")
                           .arg(host));
    case CURLE_COULDNT_CONNECT: {
        // The system's error number separates a host that answered but has no listener on the port
        // from one that cannot be reached at all. It is zero when the system reported none, and
        // libcurl's own text is used then.
        long osError = 0;
        curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &osError);
        if (osError == ECONNREFUSED)
            throw RpcError(Kind::Refused,
                           QStringLiteral("The application server at %1 refused the connection: "
                                          "nothing is listening on port %2 of %3.")
                               .arg(endpoint)
                               .arg(port)
                               .arg(host));
        const QString why =
            osError ? QString::fromLocal8Bit(std::strerror(int(osError))) : detail(rc);
        throw RpcError(Kind::Unreachable,
                       QStringLiteral("The application server at %1 cannot be reached: %2.")
                           .arg(endpoint, why));
    }
    case CURLE_OPERATION_TIMEDOUT: {
        // A connect time of zero means the connection was never made, which tells a slow connect
        // from a slow answer.
        curl_off_t connected = 0;
        curl_easy_getinfo(curl, CURLINFO_CONNECT_TIME_T, &connected);
        if (connected == 0) {
            // The limit named is the one that ran out first. With 10 s to connect and 5 s for the
            // whole call it is 5 s; a total of zero is no limit and leaves the connect timeout.
            auto limit = options.connectTimeout;
            if (options.timeout.count() > 0 && (limit.count() == 0 || options.timeout < limit))
                limit = options.timeout;
            throw RpcError(Kind::Timeout,
                           QStringLiteral("Connecting to the application server at %1 timed out "
                                          "after %2.")
                               .arg(endpoint, seconds(limit)));
        }
        throw RpcError(Kind::Timeout,
                       QStringLiteral("The application server at %1 did not answer within %2.")
                           .arg(endpoint, seconds(options.timeout)));
    }
    case CURLE_PEER_FAILED_VERIFICATION: {
        // The chain's verification result tells an untrusted certificate from one that is
        // trusted but names another host (0, "unspecified" or one of the mismatch codes).
        long verifyResult = 0;
        curl_easy_getinfo(curl, CURLINFO_SSL_VERIFYRESULT, &verifyResult);
        constexpr long unspecified = 1, hostnameMismatch = 62, ipAddressMismatch = 64;
        if (verifyResult == 0 || verifyResult == unspecified || verifyResult == hostnameMismatch ||
            verifyResult == ipAddressMismatch)
            throw RpcError(Kind::Tls,
                           QStringLiteral("The certificate of the application server at %1 is "
                                          "not issued for \"%2\" (%3).")
                               .arg(endpoint, host, detail(rc)));
        throw RpcError(Kind::Tls, QStringLiteral("The certificate of the application server at %1 "
                                                 "is not trusted (%2).")
                                      .arg(endpoint, detail(rc)));
    }
    case CURLE_SSL_CACERT_BADFILE:
        throw RpcError(Kind::Tls, QStringLiteral("The certificate authorities to trust for %1 "
                                                 "could not be read (file \"%2\", folder \"%3\"): "
                                                 "%4.")
                                      .arg(endpoint, QString::fromLocal8Bit(caFile),
                                           QString::fromLocal8Bit(caDirectory), detail(rc)));
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_USE_SSL_FAILED:
        throw RpcError(Kind::Tls, QStringLiteral("The secure connection to the application server "
                                                 "at %1 failed: %2.")
                                      .arg(endpoint, detail(rc)));
    case CURLE_GOT_NOTHING:
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_PARTIAL_FILE:
        throw RpcError(Kind::ConnectionLost,
                       QStringLiteral("The connection to the application server at %1 was lost "
                                      "before its reply arrived: %2.")
                           .arg(endpoint, detail(rc)));
    // A write error comes from appendReply() returning 0, which it does only when memory runs out,
    // so both codes mean the same here.
    case CURLE_WRITE_ERROR:
    case CURLE_OUT_OF_MEMORY:
        throw OutOfMemory(QStringLiteral("Out of memory while receiving the reply of the "
                                         "application server at %1.")
                              .arg(endpoint));
    default:
        throw RpcError(Kind::Other, QStringLiteral("The call to the application server at %1 "
                                                   "failed: %2.")
                                        .arg(endpoint, detail(rc)));
    }
}

JsonRpcTransport::JsonRpcTransport(const QString &computerName, Options options)
    : d(std::make_unique<Private>()) {
    // Throws for a bad address before any libcurl resource exists.
    d->endpoint = endpointFor(computerName);
    const QUrl url(d->endpoint);
    d->host = url.host();
    // The port serves the messages only. An https address without one reports 443 and an http
    // address 80.
    d->port = url.port(url.scheme() == QLatin1String("https") ? 443 : 80);
    d->endpointUtf8 = d->endpoint.toUtf8();
    // Both paths are encoded before options is moved from below.
    d->caFile = QFile::encodeName(options.caFile);
    d->caDirectory = QFile::encodeName(options.caDirectory);
    d->options = std::move(options);
    try {
        d->setUp();
    } catch (...) {
        // The destructor does not run for an object whose constructor threw, and Private does not
        // free these itself. The list may still be null here, which libcurl accepts.
        curl_slist_free_all(d->headers);
        if (d->curl)
            curl_easy_cleanup(d->curl);
        throw;
    }
}

JsonRpcTransport::JsonRpcTransport(const QString &computerName)
    : JsonRpcTransport(computerName, Options()) {}

JsonRpcTransport::~JsonRpcTransport() {
    curl_easy_cleanup(d->curl);
    curl_slist_free_all(d->headers);
}

QString JsonRpcTransport::endpointFor(const QString &computerName) {
    const QString name = computerName.trimmed();
    if (name.isEmpty())
        throw RpcError(Kind::InvalidAddress,
                       QStringLiteral("No application server is named: the computer name is "
                                      "empty."));
    const bool isUrl = name.startsWith(QLatin1String("http://"), Qt::CaseInsensitive) ||
                       name.startsWith(QLatin1String("https://"), Qt::CaseInsensitive);
    QString text = name;
    if (!isUrl) {
        // A bare IPv6 address ("::1") gets the brackets a URL needs.
        if (name.count(QLatin1Char(':')) >= 2 && !name.startsWith(QLatin1Char('[')))
            text = QLatin1Char('[') + name + QLatin1Char(']');
        text.prepend(QLatin1String("https://"));
    }
    QUrl url(text, QUrl::StrictMode);
    if (!url.userInfo().isEmpty()) // never echoed: it may hold a password
        throw RpcError(Kind::InvalidAddress,
                       QStringLiteral("The address of the application server must not hold a "
                                      "user name or password."));
    // A bare host name is host[:port] and nothing more.
    const bool extra = !isUrl && (!url.path().isEmpty() || url.hasQuery() || url.hasFragment());
    if (!url.isValid() || url.host().isEmpty() || extra || name.contains(QLatin1Char(' ')))
        throw RpcError(
            Kind::InvalidAddress,
            QStringLiteral("\"%1\" is not a valid address of an application server.").arg(name));
    // Only a bare name gets the default port. A full URL without one means the standard port of
    // its scheme.
    if (!isUrl && url.port() == -1)
        url.setPort(DefaultHttpsPort);
    // Runs after the test for extra parts, which would otherwise take the added path for one the
    // user typed.
    if (url.path().isEmpty() || url.path() == QLatin1String("/"))
        url.setPath(QStringLiteral("/rpc"));
    if (url.scheme() == QLatin1String("http") && !isLoopbackHost(url.host()))
        throw RpcError(Kind::InvalidAddress,
                       QStringLiteral("Plain HTTP is allowed only to this computer (localhost, "
                                      "127.0.0.0/8, ::1); use https:// to reach the application "
                                      "server at \"%1\".")
                           .arg(name));
    return url.toString(QUrl::FullyEncoded);
}

const QString &JsonRpcTransport::endpoint() const noexcept {
    return d->endpoint;
}

const JsonRpcTransport::Options &JsonRpcTransport::options() const noexcept {
    return d->options;
}

// The id is taken under the lock and starts at 1 for each transport. The lock covers the network
// wait too, so a second caller waits for up to the full duration of this call.
nlohmann::json JsonRpcTransport::call(const std::string &method, const nlohmann::json &params) {
    const std::lock_guard<std::mutex> lock(d->mutex);
    const long long id = d->nextId++;
    return checkedResult(method, id, send(method, params, id));
}

// Tries the streaming reader first and falls back to the full parser only when that reports a
// problem. The reader runs while the lock is held, so it must not start another call on this
// transport: the mutex is not recursive.
void JsonRpcTransport::callReading(const std::string &method, const nlohmann::json &params,
                                   const ResultReader &read) {
    const std::lock_guard<std::mutex> lock(d->mutex);
    const long long id = d->nextId++;
    // This string owns the bytes the reader walks through, so views into the reply are valid only
    // until this function returns.
    std::string text = send(method, params, id);
    QString problem;
    if (readResult(JsonDocument::padded(text), id, read, problem))
        return;
    // The full parser names what is wrong with an irregular reply, or the error it holds.
    checkedResult(method, id, text);
    throw RpcError(Kind::BadReply,
                   QStringLiteral("The reply of the application server at %1 to the call \"%2\" "
                                  "could not be read: %3.")
                       .arg(d->endpoint, QString::fromStdString(method), problem));
}

std::string JsonRpcTransport::send(const std::string &method, const nlohmann::json &params,
                                   long long id) {
    // Written out by hand so that large parameters (a delta of many rows) are not copied first.
    std::string body;
    try {
        // The method name goes through dump() to get its quotes and escapes. With id 7, method
        // ping and null params the body is {"jsonrpc":"2.0","id":7,"method":"ping"}; null params
        // are left out and not sent as null.
        body = R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":)" +
               nlohmann::json(method).dump();
        if (!params.is_null())
            body += R"(,"params":)" + params.dump();
        body += '}';
    } catch (const nlohmann::json::type_error &) {
        throw RpcError(Kind::Other, QStringLiteral("The call \"%1\" cannot be sent: it holds text "
                                                   "that is not valid UTF-8.")
                                        .arg(QString::fromStdString(method)));
    }
    // Checked on the finished text, before the server is contacted. A body of exactly the limit
    // still goes out.
    if (body.size() > MaxRequestBytes)
        throw RpcError(Kind::TooLarge,
                       QStringLiteral("The call \"%1\" is too large to send: %2 bytes, the limit "
                                      "is 16 MiB (%3 bytes).")
                           .arg(QString::fromStdString(method))
                           .arg(qulonglong(body.size()))
                           .arg(qulonglong(MaxRequestBytes)));
    return d->perform(method, body);
}

// The order of the checks matters: the shape of the reply first, then errors without an id, then
// the id, and only then the error or result. Thus an error that answers a different request is
// reported as a bad reply and not as this call's failure.
nlohmann::json JsonRpcTransport::checkedResult(const std::string &method, long long id,
                                               const std::string &text) {
    auto reply = nlohmann::json::parse(text, nullptr, false);
    const auto badReply = [&](const QString &why) {
        return RpcError(Kind::BadReply,
                        QStringLiteral("The reply of the application server at %1 to the call "
                                       "\"%2\" %3.")
                            .arg(d->endpoint, QString::fromStdString(method), why));
    };
    if (reply.is_discarded())
        throw badReply(QStringLiteral("is not JSON"));
    if (!reply.is_object() || reply.value("jsonrpc", nlohmann::json()) != "2.0")
        throw badReply(QStringLiteral("is not a JSON-RPC 2.0 reply"));
    const auto replyId = reply.find("id");
    const auto result = reply.find("result");
    const auto error = reply.find("error");
    // Exactly one of the two must be there. A result that is present with the value null counts as
    // a result.
    if ((result == reply.end()) == (error == reply.end()))
        throw badReply(QStringLiteral("holds neither a result nor an error, or both"));
    if (error != reply.end() && !isErrorObject(*error))
        throw badReply(QStringLiteral("holds a malformed error"));
    // An error about a request the server could not read carries a null id.
    if (error != reply.end() && replyId != reply.end() && replyId->is_null())
        throwRemote(*error);
    // The comparison includes the JSON type, so the string "7" does not answer request 7.
    if (replyId == reply.end() || *replyId != nlohmann::json(id))
        throw badReply(QStringLiteral("answers another request (id %1 instead of %2)")
                           .arg(replyId == reply.end() ? QStringLiteral("missing")
                                                       : platform::jsonExcerpt(*replyId))
                           .arg(id));
    if (error != reply.end())
        throwRemote(*error);
    return std::move(*result); // a data packet can be large
}

} // namespace platform
