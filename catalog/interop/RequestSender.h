#pragma once

#include "catalog/export/ExportModel.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

namespace catalog {

struct SendOptions {
    int connectTimeoutMs = 10000;
    int timeoutMs = 30000; ///< the whole exchange of each request
};

/// One request of a send: a dependency or the endpoint itself.
struct SentRequest {
    qint16 endpoint = 0;
    QString name;
    QString method;
    QString url;
    long status = 0;
    double milliseconds = 0;
};

/// What the endpoint answered, with secrets masked, and the requests that led to it.
struct SendResult {
    QList<SentRequest> steps; ///< dependencies in the order sent, the endpoint last
    long status = 0;
    QList<QPair<QString, QString>> headers;
    QByteArray body;
    double milliseconds = 0; ///< the endpoint's own request

    /// Status line, timings, headers and body, as `gnzelto-cli send` prints them.
    QString text() const;
};

/// Sends an endpoint's request as the catalog holds it, with libcurl (TLS verified against the
/// system's authorities or SSL_CERT_FILE, no redirects followed, http and https only). The
/// endpoints it depends on (its bearer token's source, the sources of its values) are sent
/// first, each once, in the order they are needed; a loop among them is refused before anything
/// is sent. A dependency that fails, answers a status outside 2xx, answers something that is not
/// JSON or lacks the item read from it stops the send with a message naming it. Passwords and
/// tokens are sent only over https or to a loopback address, and are masked ("********") in
/// every message and in what the result shows.
class RequestSender {
public:
    /// `catalog` holds every endpoint of the company with its items (LoadExportCatalog()).
    static SendResult send(const ExportCatalog &catalog, qint16 endpoint,
                           const SendOptions &options = {});

    /// The endpoints sent for `endpoint`, dependencies first; throws on a loop or a missing one.
    static QList<qint16> order(const ExportCatalog &catalog, qint16 endpoint);
};

/// How one endpoint uses another: as its bearer token's source or as the source of a value.
struct EndpointUse {
    qint16 endpoint = 0; ///< the user
    QString name;
    QString how;  ///< "token", "header" or "element"
    QString what; ///< the header or element name ("" for the token)
    QString item; ///< the item of the source's result
};

/// Which endpoints use `source` (from the company's catalog), in endpoint and item order.
QList<EndpointUse> endpointUses(const ExportCatalog &catalog, qint16 source);

} // namespace catalog
