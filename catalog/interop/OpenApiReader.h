#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace catalog {

/// One header or body element of an imported request, as the catalog will hold it.
struct ImportedItem {
    QString kind; ///< "H" header, "E" body element
    QString name;
    QString type;                 ///< "I", "F", "S", "D", "X" or "A"
    std::optional<QString> value; ///< the example, when the document gives one
    int parent = -1;              ///< index of the parent element in the endpoint's items
    std::optional<qint16> source; ///< the endpoint that supplies the value (x-gnzelto-value-from)
    std::optional<QString> sourceItem;
};

/// One POST operation of the document.
struct ImportedEndpoint {
    QString place; ///< "paths./v1/pagos.post", for messages
    QString operationId;
    QString name;
    QString description;
    QString url;      ///< the server address, without a trailing "/"
    QString resource; ///< the path, with the required query parameters
    QString auth = QStringLiteral("N");
    QString bodyFormat = QStringLiteral("N");
    std::optional<qint16> tokenSource; ///< x-gnzelto-token-from
    std::optional<QString> tokenItem;
    QList<ImportedItem> items; ///< headers first, then the body's elements depth first
};

struct ImportedDocument {
    QList<ImportedEndpoint> endpoints;
    QStringList notes; ///< what was left out, and why
};

/// Reads an OpenAPI 3.0 or 3.1 document, JSON or YAML, into the requests the catalog can hold:
/// POST operations with their server, path, required query parameters, header parameters,
/// security (basic, bearer) and request body (JSON or form) as nested typed elements. Local
/// `$ref`s and `allOf` are resolved; anything else the catalog cannot hold faithfully, a cyclic
/// `$ref`, a reference outside the document, a document over kMaxBytes or nested deeper than the
/// limits, is refused with a platform::Exception naming the place. Operations with other
/// methods are left out and listed in `notes`.
class OpenApiReader {
public:
    static constexpr qsizetype kMaxBytes = 4 * 1024 * 1024;
    static constexpr int kMaxNodes = 500000; ///< values after YAML aliases are expanded
    static constexpr int kMaxDepth = 64;     ///< nesting of body elements

    static ImportedDocument read(const QByteArray &document);
};

} // namespace catalog
