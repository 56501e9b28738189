#include "platform/db/DataProvider.h"

namespace platform {

DataProvider::~DataProvider() = default;

QString updateKindName(UpdateKind kind) {
    switch (kind) {
    case UpdateKind::Insert:
        return QStringLiteral("insert");
    case UpdateKind::Modify:
        return QStringLiteral("modify");
    case UpdateKind::Delete:
        return QStringLiteral("delete");
    }
    return QString();
}

} // namespace platform
