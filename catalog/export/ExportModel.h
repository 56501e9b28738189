#pragma once

#include "catalog/template/TemplateItem.h"

#include <QList>
#include <QString>

#include <optional>

namespace catalog {

/// One GN_DEAPI row as the exports read it: the template's columns plus the kind of item and the
/// item of the supplying endpoint's result.
struct ExportItem : TemplateItem {
    QString TYP_ITEM;                ///< "H" header, "E" body element
    std::optional<QString> VAL_ENDP; ///< the item of END_CODE's result that holds the value
};

/// One GN_ZELTO row with its request structure, in SEC_ITEM order.
struct ExportEndpoint {
    qint16 COD_ENDP = 0;
    qint32 COD_GRUP = 0;
    QString NMB_ENDP;
    QString MET_ENDP;
    QString URL_ENDP;
    QString RES_ENDP;
    QString AUT_ENDP; ///< "N", "B" or "R"
    std::optional<QString> AUT_USUA;
    std::optional<QString> AUT_PASS;
    std::optional<QString> AUT_TOKN;
    QString DES_ENDP;
    QString BDY_FRMT; ///< "N", "J" or "F"
    std::optional<QString> AUT_UENP;
    std::optional<qint16> AUT_CNDP;
    std::optional<QString> AUT_ITEM;
    QList<ExportItem> items;
};

struct ExportGroup {
    qint32 COD_GRUP = 0;
    QString NMB_GRUP;
    QString DES_GRUP;
};

/// What one export covers: the groups and endpoints chosen, and every endpoint of the company by
/// code and name (the sources of tokens and values, which may lie outside the chosen ones).
struct ExportCatalog {
    qint16 company = 0;
    QString title;
    QList<ExportGroup> groups;       ///< in COD_GRUP order
    QList<ExportEndpoint> endpoints; ///< in COD_GRUP, COD_ENDP order
    QList<QPair<qint16, QString>> directory;

    QString endpointName(qint16 code) const;
};

/// Whether secrets (basic passwords and literal bearer tokens) are written into the export; when
/// not, each becomes a variable of the collection, named in ExportNames.
enum class SecretPolicy { AsVariables, Included };

} // namespace catalog
