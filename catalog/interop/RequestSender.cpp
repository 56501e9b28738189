/*
 * Works out which endpoints a request depends on, sends them one after another over libcurl and
 * puts items of their JSON answers into the requests that need them. RequestSender::order() walks
 * the dependencies depth first, and send() follows the resulting list, completing a local copy of
 * each endpoint before it is resolved and handed to perform(). Two things are shared along the
 * way: the answers of the dependencies, kept by endpoint code, and a growing list of secrets used
 * to mask text. endpointUses() reads the same links in the opposite direction.
 */
#include "catalog/interop/RequestSender.h"

#include "catalog/export/ExportRequest.h"

#include "platform/core/Exception.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <QHash>
#include <QUrl>

#include <memory>

namespace catalog {

namespace {

// onBody() compares before it appends, so a body of exactly this size is still accepted.
constexpr qsizetype kMaxResponseBytes = 64 * 1024 * 1024;
const QString kMask = QStringLiteral("********");

// An absent value matches no code. The comparison is exact: "S" matches u'S', while "s" and "S "
// do not.
bool isCode(const std::optional<QString> &text, char16_t letter) {
    return text && text->size() == 1 && text->front().unicode() == letter;
}
bool isCode(const QString &text, char16_t letter) {
    return text.size() == 1 && text.front().unicode() == letter;
}

// The pointer leads into catalog.endpoints and lasts only as long as that list is unchanged. It is
// null for an unknown code; send() dereferences it unchecked because visit() has by then found
// every code involved.
const ExportEndpoint *find(const ExportCatalog &catalog, qint16 code) {
    for (const ExportEndpoint &e : catalog.endpoints)
        if (e.COD_ENDP == code)
            return &e;
    return nullptr;
}

QString describe(const ExportEndpoint &e) {
    return QStringLiteral("%1 (%2)").arg(e.COD_ENDP).arg(e.NMB_ENDP);
}

// All three conditions count: bearer authentication, the flag that the token comes from an
// endpoint, and the code of that endpoint.
bool tokenFromEndpoint(const ExportEndpoint &e) {
    return isCode(e.AUT_ENDP, u'R') && isCode(e.AUT_UENP, u'S') && e.AUT_CNDP.has_value();
}
// A value held by the item itself wins over the link, so such an item adds no dependency.
bool valueFromEndpoint(const ExportItem &item) {
    return !item.VAL_ITEM && isCode(item.USE_ENDP, u'S') && item.END_CODE.has_value();
}

/// The endpoints `e` needs, in the order its request uses them, each once.
QList<qint16> dependencies(const ExportEndpoint &e) {
    QList<qint16> out;
    // The token's source goes first and needs no duplicate check, the list being empty. With the
    // token from 7 and items from 3, 7 and 3, the result is 7, 3.
    if (tokenFromEndpoint(e))
        out.append(*e.AUT_CNDP);
    for (const ExportItem &item : e.items)
        if (valueFromEndpoint(item) && !out.contains(*item.END_CODE))
            out.append(*item.END_CODE);
    return out;
}

// Appends `code` to `done` after everything it depends on. `path` is the chain of users being
// expanded at the moment, `done` the finished codes in sending order. If 1 needs 2 and 3, and 2
// needs 3, `done` ends as 3, 2, 1.
void visit(const ExportCatalog &catalog, qint16 code, QList<qint16> &path, QList<qint16> &done) {
    // A source shared by two users is finished when it is met again, so it is neither taken for a
    // loop nor sent twice.
    if (done.contains(code))
        return;
    const ExportEndpoint *e = find(catalog, code);
    if (!e) {
        // An empty path means the requested endpoint itself is missing. Otherwise the last code on
        // the path is the user, and it was found before it was appended.
        const QString user = path.isEmpty() ? QString() : describe(*find(catalog, path.back()));
        throw platform::Exception(
            user.isEmpty() ? QStringLiteral("The company has no endpoint %1").arg(code)
                           : QStringLiteral("The endpoint %1 takes a value from endpoint %2, "
                                            "which the company does not have")
                                 .arg(user)
                                 .arg(code));
    }
    if (path.contains(code)) {
        QStringList loop;
        // Starting at the first occurrence leaves out endpoints that merely lead into the loop:
        // with path 1, 2, 3 and code 2, the message shows 2 -> 3 -> 2.
        for (qsizetype i = path.indexOf(code); i < path.size(); ++i)
            loop << describe(*find(catalog, path[i]));
        loop << describe(*e);
        throw platform::Exception(
            QStringLiteral("The endpoints depend on each other in a loop: %1; nothing was sent")
                .arg(loop.join(QStringLiteral(" -> "))));
    }
    path.append(code);
    for (qint16 d : dependencies(*e))
        visit(catalog, d, path, done);
    // Without this, a finished endpoint would stay on the path, and messages about its siblings
    // would name the wrong user or list it as part of a loop.
    path.removeLast();
    done.append(code);
}

// Empty secrets must be skipped: replacing an empty string would insert the mask between all
// characters of the text.
QString mask(QString text, const QStringList &secrets) {
    for (const QString &s : secrets)
        if (!s.isEmpty())
            text.replace(s, kMask);
    return text;
}

// Works on the UTF-8 bytes directly, so a body that is not valid text is not altered by a
// conversion to QString and back.
QByteArray mask(QByteArray bytes, const QStringList &secrets) {
    for (const QString &s : secrets)
        if (!s.isEmpty())
            bytes.replace(s.toUtf8(), kMask.toUtf8());
    return bytes;
}

// Judges the host as written, without resolving names.
bool isLoopback(const QUrl &url) {
    const QString host = url.host();
    if (host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0)
        return true;
    // QUrl::host() returns an IPv6 address without its square brackets.
    if (host == QLatin1String("::1"))
        return true;
    const QStringList parts = host.split(u'.');
    bool ok = parts.size() == 4 && parts.front() == QLatin1String("127");
    for (const QString &part : parts) {
        bool digit = false;
        const int n = part.toInt(&digit);
        ok = ok && digit && n >= 0 && n <= 255;
    }
    return ok;
}

struct Response {
    long status = 0;
    // A list rather than a map, so repeated headers survive in the order received.
    QList<QPair<QString, QString>> headers;
    QByteArray body;
    double milliseconds = 0;
};

// What both libcurl callbacks receive as their user pointer. The response is borrowed and must
// outlive the transfer; tooLarge tells a stop by onBody() from other failures.
struct Transfer {
    Response *response;
    bool tooLarge = false;
};

// Called once for each piece of the body as it arrives. Returning a count other than the one
// offered makes libcurl abort the transfer.
std::size_t onBody(char *data, std::size_t size, std::size_t n, void *user) {
    auto *t = static_cast<Transfer *>(user);
    if (t->response->body.size() + qsizetype(size * n) > kMaxResponseBytes) {
        t->tooLarge = true;
        return 0;
    }
    t->response->body.append(data, qsizetype(size * n));
    return size * n;
}

// Receives one header line at a time, including the status line and the blank line that ends the
// block; the blank one has no colon and is ignored.
std::size_t onHeader(char *data, std::size_t size, std::size_t n, void *user) {
    auto *t = static_cast<Transfer *>(user);
    const QByteArray line = QByteArray(data, qsizetype(size * n)).trimmed();
    if (line.startsWith("HTTP/")) {
        t->response->headers.clear(); // a new response (after 100 Continue)
    } else if (const qsizetype colon = line.indexOf(':'); colon > 0) {
        // Only the first colon separates, so a value keeps its own: "Date: 10:15" gives "Date" and
        // "10:15".
        t->response->headers.append({QString::fromLatin1(line.left(colon).trimmed()),
                                     QString::fromUtf8(line.mid(colon + 1).trimmed())});
    }
    return size * n;
}

/// One request over libcurl. Throws platform::Exception naming the endpoint when no answer came.
Response perform(const ExportRequest &r, const SendOptions &options, const QStringList &secrets) {
    // Runs once, at the first request; a failure is remembered and makes later calls throw as
    // well.
    static const bool initialised = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    const ExportEndpoint &e = *r.endpoint;
    const QUrl url(r.url, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw platform::Exception(
            QStringLiteral("The endpoint %1 has the address \"%2\", which is not an http or "
                           "https address")
                .arg(describe(e), r.url));
    // Plain http with credentials is accepted only for a loopback host. The test comes before any
    // connection is opened.
    if (r.auth != ExportRequest::Auth::None && scheme == QLatin1String("http") && !isLoopback(url))
        throw platform::Exception(
            QStringLiteral("The endpoint %1 would send its credentials in the clear to %2: give "
                           "it an https address")
                .arg(describe(e), url.host()));
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
    if (!initialised || !curl)
        throw platform::Exception(QStringLiteral("libcurl could not be started"));
    curl_slist *list = nullptr;
    // curl_slist_append copies the text, so the temporary buffer may go at once. It returns the
    // head of the list, which has to be stored back.
    const auto addHeader = [&list](const QString &line) {
        list = curl_slist_append(list, line.toUtf8().constData());
    };
    for (const auto &[name, value] : r.headers)
        addHeader(name + QStringLiteral(": ") + value.text);
    if (r.auth == ExportRequest::Auth::Basic)
        addHeader(QStringLiteral("Authorization: Basic ") +
                  QString::fromLatin1((r.user.text + u':' + r.password.text).toUtf8().toBase64()));
    else if (r.auth == ExportRequest::Auth::Bearer)
        addHeader(QStringLiteral("Authorization: Bearer ") + r.token.text);
    QByteArray body;
    if (r.body == ExportRequest::Body::Json) {
        body = r.jsonText().toUtf8();
    } else if (r.body == ExportRequest::Body::Form) {
        // Keys and values are encoded separately, before joining, so separators inside the data
        // stay data: key "a b" with value "x&y" becomes a%20b=x%26y.
        QByteArrayList pairs;
        for (const auto &[key, value] : r.typed.formFields())
            pairs << QUrl::toPercentEncoding(key) + '=' + QUrl::toPercentEncoding(value);
        body = pairs.join('&');
        // A Content-Type set by the endpoint wins; without the test the request would carry two.
        if (!r.hasHeader(QStringLiteral("Content-Type")))
            addHeader(QStringLiteral("Content-Type: application/x-www-form-urlencoded"));
    }
    // A name with nothing after the colon makes libcurl drop the header it would otherwise add.
    addHeader(QStringLiteral("Expect:")); // no 100-continue round trip
    // libcurl does not copy the list, so its owner must live until the transfer ends.
    std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> headers(list, curl_slist_free_all);

    Response response;
    Transfer transfer{&response};
    char error[CURL_ERROR_SIZE] = {};
    const QByteArray address = url.toEncoded();
    CURL *h = curl.get();
    curl_easy_setopt(h, CURLOPT_URL, address.constData());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
    // A 3xx status comes back as the answer itself, and the credentials go to no host other than
    // the one checked above.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // The two settings complement each other: the first checks the certificate chain, the second
    // that the certificate belongs to the host.
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    const QByteArray caFile = qgetenv("SSL_CERT_FILE");
    if (!caFile.isEmpty())
        curl_easy_setopt(h, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeoutMs));
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, long(options.timeoutMs));
    // This replaces only the method word; CURLOPT_POST below is what makes libcurl send a body.
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, r.method.toLatin1().constData());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // libcurl keeps this pointer without copying, so `body` must stay alive and unchanged until
    // curl_easy_perform returns. The explicit size keeps it from searching for a terminating zero.
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.constData());
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE, long(body.size()));
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
    const CURLcode code = curl_easy_perform(h);
    // Tested before the result code, because the abort by onBody() also surfaces as a libcurl
    // error and would be reported as an unreachable endpoint.
    if (transfer.tooLarge)
        throw platform::Exception(QStringLiteral("The endpoint %1 answered more than %2 MiB")
                                      .arg(describe(e))
                                      .arg(kMaxResponseBytes / (1024 * 1024)));
    if (code == CURLE_OPERATION_TIMEDOUT)
        throw platform::Exception(QStringLiteral("The endpoint %1 did not answer within %2 ms (%3)")
                                      .arg(describe(e))
                                      .arg(options.timeoutMs)
                                      .arg(r.url));
    // Covers failures such as name resolution or TLS. An HTTP status like 404 is not one of them:
    // it returns as an ordinary response, which itemOf() refuses for a dependency.
    if (code != CURLE_OK)
        throw platform::Exception(
            mask(QStringLiteral("The endpoint %1 could not be reached at %2: %3")
                     .arg(describe(e), r.url,
                          QString::fromUtf8(error[0] ? error : curl_easy_strerror(code))),
                 secrets));
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &response.status);
    double seconds = 0;
    curl_easy_getinfo(h, CURLINFO_TOTAL_TIME, &seconds);
    response.milliseconds = seconds * 1000.0;
    return response;
}

/// The item `name` of a dependency's JSON answer, as text.
QString itemOf(const ExportEndpoint &e, const Response &response, const QString &name,
               const QString &user) {
    if (response.status < 200 || response.status > 299)
        throw platform::Exception(
            QStringLiteral("The endpoint %1, which %2 needs, answered with status %3")
                .arg(describe(e), user)
                .arg(response.status));
    nlohmann::json doc;
    // Parsing takes a pointer range and needs no copy; an empty body fails here too.
    try {
        doc = nlohmann::json::parse(response.body.constData(),
                                    response.body.constData() + response.body.size());
    } catch (const nlohmann::json::exception &) {
        throw platform::Exception(
            QStringLiteral("The endpoint %1, which %2 needs, did not answer with JSON")
                .arg(describe(e), user));
    }
    const std::string key = name.toStdString();
    // Only members of the top-level object are found: "data.token" is looked up as one literal
    // key, not as a path.
    if (!doc.is_object() || !doc.contains(key))
        throw platform::Exception(
            QStringLiteral("The answer of endpoint %1, which %2 needs, has no item \"%3\"")
                .arg(describe(e), user, name));
    const nlohmann::json &value = doc[key];
    // A string is taken without its quotes, other values as JSON text: "abc" gives abc, 42 gives
    // 42.
    return value.is_string() ? QString::fromStdString(value.get<std::string>())
                             : QString::fromStdString(value.dump());
}

} // namespace

QList<qint16> RequestSender::order(const ExportCatalog &catalog, qint16 endpoint) {
    QList<qint16> path;
    QList<qint16> done;
    visit(catalog, endpoint, path, done);
    return done;
}

SendResult RequestSender::send(const ExportCatalog &catalog, qint16 endpoint,
                               const SendOptions &options) {
    // The whole order is settled first, so a loop or a missing endpoint throws before the first
    // request goes out.
    const QList<qint16> codes = order(catalog, endpoint);
    const ExportNames names(catalog);
    QHash<qint16, Response> answers;
    QStringList secrets;
    SendResult result;
    for (qint16 code : codes) {
        // A copy, so fetched tokens and values never reach the caller's catalog.
        ExportEndpoint e = *find(catalog, code);
        const QString user = describe(e);
        if (tokenFromEndpoint(e)) {
            const ExportEndpoint &source = *find(catalog, *e.AUT_CNDP);
            const QString token = itemOf(source, answers.value(source.COD_ENDP),
                                         e.AUT_ITEM.value_or(QString()), user);
            // Recorded before the request that carries it, so a failure message of that request is
            // masked too.
            secrets << token;
            e.AUT_TOKN = token;
            // With the token in place and the flag off, the copy reads as an endpoint that holds
            // its own token.
            e.AUT_UENP = QStringLiteral("N");
        }
        for (ExportItem &item : e.items) {
            if (!valueFromEndpoint(item))
                continue;
            const ExportEndpoint &source = *find(catalog, *item.END_CODE);
            item.VAL_ITEM = itemOf(source, answers.value(source.COD_ENDP),
                                   item.VAL_ENDP.value_or(QString()), user);
            item.USE_ENDP = QStringLiteral("N");
        }
        if (isCode(e.AUT_ENDP, u'B') && e.AUT_PASS) {
            // The Base64 form is listed as well, because an answer that echoes the Authorization
            // header would show that instead of the password.
            secrets
                << *e.AUT_PASS
                << QString::fromLatin1(
                       (e.AUT_USUA.value_or(QString()) + u':' + *e.AUT_PASS).toUtf8().toBase64());
        } else if (isCode(e.AUT_ENDP, u'R') && e.AUT_TOKN) {
            secrets << *e.AUT_TOKN;
        }
        QList<ExportVariable> variables;
        const ExportRequest request =
            ExportRequest::resolve(catalog, names, e, SecretPolicy::Included, variables);
        const Response response = perform(request, options, secrets);
        result.steps.append({code, e.NMB_ENDP, request.method, request.url, response.status,
                             response.milliseconds});
        // The requested endpoint is last in the order, so its answer is masked with the complete
        // list of secrets.
        if (code == endpoint) {
            result.status = response.status;
            for (const auto &[name, value] : response.headers)
                result.headers.append({name, mask(value, secrets)});
            result.body = mask(response.body, secrets);
            result.milliseconds = response.milliseconds;
        } else {
            // Stored unmasked, since itemOf() must read the real values from it.
            answers.insert(code, response);
        }
    }
    return result;
}

QString SendResult::text() const {
    QString out;
    for (const SentRequest &s : steps)
        out += QStringLiteral("# %1 %2 %3 (%4) -> %5 in %6 ms\n")
                   .arg(s.method, s.url)
                   .arg(s.endpoint)
                   .arg(s.name)
                   .arg(s.status)
                   .arg(s.milliseconds, 0, 'f', 1);
    out += QStringLiteral("HTTP %1\n").arg(status);
    for (const auto &[name, value] : headers)
        out += name + QStringLiteral(": ") + value + u'\n';
    out += u'\n' + QString::fromUtf8(body);
    // Ends the output with a line break without doubling one the body already has.
    if (!body.isEmpty() && !body.endsWith('\n'))
        out += u'\n';
    return out;
}

// Finds direct uses only. An endpoint appears once for its token and once more for each item that
// reads from `source`.
QList<EndpointUse> endpointUses(const ExportCatalog &catalog, qint16 source) {
    QList<EndpointUse> out;
    for (const ExportEndpoint &e : catalog.endpoints) {
        if (tokenFromEndpoint(e) && *e.AUT_CNDP == source)
            out.append({e.COD_ENDP, e.NMB_ENDP, QStringLiteral("token"), QString(),
                        e.AUT_ITEM.value_or(QString())});
        for (const ExportItem &item : e.items)
            if (valueFromEndpoint(item) && *item.END_CODE == source)
                out.append({e.COD_ENDP, e.NMB_ENDP,
                            isCode(item.TYP_ITEM, u'H') ? QStringLiteral("header")
                                                        : QStringLiteral("element"),
                            item.NMB_ITEM, item.VAL_ENDP.value_or(QString())});
    }
    return out;
}

} // namespace catalog
