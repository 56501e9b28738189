#pragma once

#include "catalog/export/ExportModel.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QPair>
#include <QString>

#include <functional>

namespace catalog {

/// The typed body of an endpoint's request, from its element tree: a JSON Schema (2020-12, as
/// OpenAPI 3.1 uses it) and an example that any JSON parser reads. I is an integer, F a number,
/// S a string, D a date string, A an array of objects holding the children, X an object holding
/// them. A value taken from another endpoint is the placeholder "{{name}}" (variablePlaceholder).
/// The structure editor's template (JsonRequestBuilder) is a separate text and is not this.
class TypedBody {
public:
    /// The name of the variable that holds a value taken from `endpoint`'s result item `item`.
    using PlaceholderName = std::function<QString(qint16 endpoint, const QString &item)>;

    /// Builds from the endpoint's items (headers are skipped). Throws platform::Exception naming
    /// the element for a parent that is missing or not "A"/"X", a nesting deeper than kMaxDepth,
    /// or two members of one object with the same name. Rows stored in a parent loop never reach
    /// the top level (each row has one parent), so they are left out.
    static TypedBody build(const QList<ExportItem> &items, const PlaceholderName &placeholder);

    static constexpr int kMaxDepth = 64;

    nlohmann::ordered_json schema;  ///< an object schema, with "properties" in SEC_ITEM order
    nlohmann::ordered_json example; ///< an object
    bool empty = true;              ///< no top-level element

    /// The example as form fields: scalars by name, nested ones as name[0][child] / name[child].
    QList<QPair<QString, QString>> formFields() const;
};

/// "{{name}}", the variable syntax the API tools substitute.
QString variablePlaceholder(const QString &name);

} // namespace catalog
