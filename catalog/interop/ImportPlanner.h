#pragma once

#include "catalog/export/ExportModel.h"
#include "catalog/interop/OpenApiReader.h"

#include <nlohmann/json.hpp>

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

namespace catalog {

/// What an import changes, as the two deltas of one apply (GN_ZELTO, then GN_DEAPI).
struct ImportPlan {
    nlohmann::json endpointChanges = nlohmann::json::array();
    nlohmann::json itemChanges = nlohmann::json::array();
    QList<qint16> created;   ///< endpoint codes
    QList<qint16> updated;   ///< endpoints whose row or items change
    QList<qint16> unchanged; ///< endpoints the document matches as they are
    QStringList notes;
};

/// Matches an imported document against a company's catalog and plans the changes that bring
/// a group in line with it. An endpoint of the group with the same resource (RES_ENDP) is the
/// document's operation imported before: its name, description, address and (when the document
/// gives a body) body format are updated, its authentication is left as the users set it. Its items are matched by kind, path
/// of parent names and name: matched ones take the document's type and example, new ones are
/// added with the next item numbers, and items the document does not have (what users added)
/// are kept. New endpoints take the codes after the company's highest.
class ImportPlanner {
public:
    /// Throws platform::Exception naming the operation for what does not fit the catalog's
    /// columns or would break an element the users keep.
    static ImportPlan plan(const ImportedDocument &document, const ExportCatalog &company,
                           qint32 group, const QString &user, const QDateTime &now);
};

} // namespace catalog
