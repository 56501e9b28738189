#pragma once

#include "catalog/export/ExportModel.h"

#include <QList>
#include <QPair>
#include <QString>

namespace catalog {

/// Writes a catalog (a company's, a group's or one endpoint's) in the API tools' formats. Every
/// format is built from the same resolved requests (ExportRequest), so they agree on method,
/// address, headers, authentication and body. Errors in the rows (an unknown code, a broken element
/// tree) throw platform::Exception naming the endpoint; nothing is half-written.
class CatalogExporter {
public:
    /// OpenAPI 3.1 as JSON: servers, one path per resource, header parameters, the request body's
    /// schema and example, and the basic and bearer security schemes. Never holds a secret.
    static QString openApi(const ExportCatalog &catalog);
    /// A Postman collection v2.1: a folder per group, auth, headers, raw JSON or urlencoded body.
    static QString postman(const ExportCatalog &catalog, SecretPolicy secrets);
    /// cURL command lines for a POSIX shell, each after a comment line naming the endpoint.
    /// Left-out secrets and tokens taken from endpoints are shell variables
    /// ("${crear_pago_token}").
    static QString curl(const ExportCatalog &catalog, SecretPolicy secrets);
    /// A Bruno collection: relative file paths and their texts (bruno.json, collection.bru, a
    /// folder per group with a .bru file per endpoint).
    static QList<QPair<QString, QString>> bruno(const ExportCatalog &catalog, SecretPolicy secrets);

    /// `text` quoted for a POSIX shell: in single quotes, each ' written as '\''.
    static QString shellQuote(const QString &text);
};

} // namespace catalog
