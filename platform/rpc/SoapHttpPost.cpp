/*
 * Sends one SOAP request per call through a fresh libcurl handle and gathers the answer in a
 * `SoapHttpReply`. The handle is configured, performed, asked for the HTTP status and freed, in
 * that order. While it runs, `collect` appends each piece of the body to the reply. Every failure
 * leaves as a reply with `ok` false and a text in `error`.
 */
#include "platform/rpc/SoapHttpPost.h"

#include <curl/curl.h>

namespace platform {

namespace {

// May be called several times for one body. Returning any count other than the bytes received
// would make libcurl abort the transfer.
size_t collect(char *data, size_t size, size_t n, void *userp) {
    static_cast<QByteArray *>(userp)->append(data, qsizetype(size * n));
    return size * n;
}

SoapHttpReply failure(const QString &text) {
    SoapHttpReply r;
    r.error = text;
    return r;
}

} // namespace

SoapHttpReply postSoapEnvelope(const QString &url, const QString &action,
                               const QByteArray &envelope, const SoapHttpOptions &options) {
    // Runs once per process, on the first call, and its result is kept: if it failed, every later
    // call fails here too.
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK)
        return failure(QStringLiteral("No se pudo iniciar el cliente HTTP"));
    CURL *curl = curl_easy_init();
    if (!curl)
        return failure(QStringLiteral("No se pudo iniciar el cliente HTTP"));
    const QByteArray target = url.toUtf8();
    const QByteArray caFile = options.caFile.toLocal8Bit();
    const QByteArray actionHeader = "SOAPAction: \"" + action.toUtf8() + '"';
    curl_slist *headers = curl_slist_append(nullptr, "Content-Type: text/xml; charset=utf-8");
    if (headers)
        headers = curl_slist_append(headers, actionHeader.constData());
    SoapHttpReply reply;
    char errorBuffer[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(curl, CURLOPT_URL, target.constData());
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect is not followed: a 302 comes back to the caller as the reply's status.
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, long(options.connectTimeout.count()));
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, long(options.timeout.count()));
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl does not copy the body, so `envelope` must stay unchanged until the transfer ends.
    // The explicit size lets it hold zero bytes.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, envelope.constData());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, long(envelope.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &reply.body);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorBuffer);
    const CURLcode rc = curl_easy_perform(curl);
    // Must come before the cleanup, which frees the handle that holds the status.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &reply.status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Only transport failures end here, and a partly received body is dropped with `reply`. An
    // HTTP 500, the status SOAP faults travel with, still gives `ok` true, so the caller has to
    // look at `status`.
    if (rc != CURLE_OK)
        return failure(QStringLiteral("%1: %2").arg(QString::fromUtf8(curl_easy_strerror(rc)),
                                                    QString::fromUtf8(errorBuffer)));
    reply.ok = true;
    return reply;
}

} // namespace platform
