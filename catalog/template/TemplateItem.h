#pragma once

#include <QString>

#include <optional>

namespace catalog {

/// One GN_DEAPI element as the template builder reads it. Nullable columns are optionals; the
/// member names are the table's column names.
struct TemplateItem {
    qint16 SEC_ITEM = 0;
    QString NMB_ITEM;
    QString TYP_DATA;                ///< "I", "F", "S", "D", "X" or "A"
    std::optional<QString> VAL_ITEM; ///< the literal value
    std::optional<QString> USE_ENDP; ///< "S": the value comes from endpoint END_CODE
    std::optional<qint16> SEC_ITCT;  ///< the parent element; empty at the top level
    std::optional<qint16> END_CODE;  ///< the endpoint that supplies the value
    /// The name of END_CODE in the endpoint directory (the calculated column). Rows read straight
    /// from GN_DEAPI leave it empty; the builder then looks the name up itself.
    std::optional<QString> NMB_ENDP;
};

} // namespace catalog
