#pragma once

#include "catalog/interop/RequestSender.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace catalog {

class TDtmGnZelto;

/// What an import did.
struct ImportReport {
    QList<qint16> created;
    QList<qint16> updated;
    QList<qint16> unchanged;
    QStringList notes;

    /// One line per endpoint and note, as `gnzelto-cli import` prints them.
    QString text() const;
};

/// The catalog's exchanges with the API world, for the windows and the command line. Each works
/// on the data module's company and connection (OpenDataQuerys done).
class CatalogInterop {
public:
    /// Imports an OpenAPI 3.0/3.1 document (JSON or YAML) into group `group`: every change in
    /// one apply on the server, so a refused one leaves the catalog as it was. The endpoint
    /// directory is reopened afterwards. Throws platform::Exception with the reason.
    static ImportReport importOpenApi(TDtmGnZelto &dm, int group, const QByteArray &document);
    /// Sends endpoint `endpoint`'s request, its dependencies first.
    static SendResult send(TDtmGnZelto &dm, int endpoint, const SendOptions &options = {});
    /// The endpoints that use `endpoint` as token or value source.
    static QList<EndpointUse> uses(TDtmGnZelto &dm, int endpoint);
};

} // namespace catalog
