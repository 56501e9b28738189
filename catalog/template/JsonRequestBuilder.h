#pragma once

#include "catalog/template/TemplateRows.h"

#include <QString>
#include <QStringView>

#include <functional>

namespace catalog {

class TemplateSource;

/// The name of an endpoint by its code, as the endpoint directory gives it; a null text when the
/// directory has no such endpoint.
using EndpointNameLookup = std::function<QString(qint16 endpointCode)>;

/// Renders the JSON request template of an endpoint from its GN_DEAPI elements.
///
/// The text uses TAB indentation and CR LF line breaks, with no line break after the final brace.
/// Scalars are JSON strings; an "A" element is an array holding one object with its children; an
/// "X" element is an object member holding its children, written like an array's object without
/// the brackets. A parent whose children would repeat one of its ancestors (a loop in SEC_ITCT) is
/// written with an object holding only the member `"$ciclo":"<SEC_ITEM>"` and is not expanded.
/// The builder is iterative: nesting depth costs heap, never stack.
class JsonRequestBuilder {
public:
    /// The member that marks where a parent loop was cut.
    static constexpr QStringView loopMarker() { return u"$ciclo"; }

    /// `endpointName` supplies the placeholder of rows that take their value from an endpoint and
    /// carry no NMB_ENDP (rows read straight from the table); without it those show "".
    explicit JsonRequestBuilder(TemplateSource &source, EndpointNameLookup endpointName = {});

    /// The whole template: one member per top-level element of the source's element rows.
    QString buildJsonRequest() const;
    /// The object nested in an array, built from the given rows (all children of one parent).
    QString buildJsonRequest(const TemplateRows &rows) const;
    /// The object nested in an array: the children of item `pSecItem`.
    QString getJSonFromExtendedType(qint16 pSecItem) const;

    /// A row's scalar: VAL_ITEM; else, when USE_ENDP is "S", the endpoint's name; else "".
    QString scalarValue(const TemplateItem &row) const;
    /// `text` as a JSON string (RFC 8259): quoted, with '"', '\' and characters below 32 escaped.
    static QString jsonString(QStringView text);

private:
    TemplateSource &m_source;
    EndpointNameLookup m_endpointName;
};

} // namespace catalog
