#pragma once

#include "catalog/export/ExportModel.h"
#include "catalog/export/TypedBody.h"

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>

namespace catalog {

class ExportNames;

/// A text of the request that is either written as it is or stands for a variable of the
/// collection (a secret left out, or a value taken from another endpoint).
struct ExportValue {
    QString text; ///< the literal, or the variable's name
    bool variable = false;

    /// The literal, or "{{name}}".
    QString placeholderText() const { return variable ? variablePlaceholder(text) : text; }
};

/// A variable of the collection: a secret left out (empty value) or a value another endpoint
/// supplies.
struct ExportVariable {
    QString name;
    QString description;
};

/// One endpoint's request as every export writes it, resolved from the catalog's rows.
struct ExportRequest {
    enum class Auth { None, Basic, Bearer };
    enum class Body { None, Json, Form };

    const ExportEndpoint *endpoint = nullptr;
    QString method;                       ///< "POST", ...
    QString url;                          ///< URL_ENDP joined to RES_ENDP
    QString base;                         ///< URL_ENDP without trailing "/"
    QString path;                         ///< RES_ENDP up to any "?", beginning with "/"
    QList<QPair<QString, QString>> query; ///< the query RES_ENDP carries, decoded
    QStringList pathParameters;           ///< names of the "{name}" segments of the path
    QList<QPair<QString, ExportValue>> headers;
    Auth auth = Auth::None;
    ExportValue user;
    ExportValue password;
    ExportValue token;
    Body body = Body::None;
    TypedBody typed;

    /// Resolves `endpoint` of `catalog`; the variables it needs are added to `variables` once.
    /// Throws platform::Exception naming the endpoint for a method, authentication or body
    /// format code it does not know and for a body that does not build.
    static ExportRequest resolve(const ExportCatalog &catalog, const ExportNames &names,
                                 const ExportEndpoint &endpoint, SecretPolicy secrets,
                                 QList<ExportVariable> &variables);

    /// The compact JSON text of the body, or the form fields joined as the tools send them.
    QString jsonText() const;
    bool hasHeader(const QString &name) const;
};

/// Variable names: lower-case ASCII letters, digits and "_" from the endpoint's name ("Crear
/// pago" -> "crear_pago"); "endpoint_N" when nothing is left or a digit comes first, and "_N" added
/// when two endpoints of the directory fold to the same name. The directory is read once.
class ExportNames {
public:
    explicit ExportNames(const ExportCatalog &catalog);
    QString endpoint(qint16 code) const;
    /// The variable of a value taken from endpoint `code`'s result item `item`: name_item.
    QString source(qint16 code, const QString &item) const;

private:
    QHash<qint16, QString> m_names;
};

} // namespace catalog
