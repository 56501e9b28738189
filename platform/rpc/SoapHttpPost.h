#pragma once

#include <QByteArray>
#include <QString>

#include <chrono>

namespace platform {

/// How long a SOAP call may take: connecting (name, TCP and TLS), and the whole call.
struct SoapHttpOptions {
    std::chrono::milliseconds connectTimeout{15000};
    std::chrono::milliseconds timeout{120000};
    /// Certificate authorities to trust instead of the system's (a PEM file); empty: the system's.
    QString caFile;
};

/// What the service answered: `ok` false when nothing usable came back (the transport's message
/// in `error`); otherwise the HTTP status and the body as received.
struct SoapHttpReply {
    bool ok = false;
    QString error;
    long status = 0;
    QByteArray body;
};

/// Posts a SOAP 1.1 envelope to `url` with libcurl: "text/xml; charset=utf-8", the quoted
/// `SOAPAction`, http or https only, certificates and host names always verified, no redirects.
/// Never raises.
SoapHttpReply postSoapEnvelope(const QString &url, const QString &action,
                               const QByteArray &envelope, const SoapHttpOptions &options = {});

} // namespace platform
