/*
 * Reads a packet's rows in either of the two forms it can hold, the packed form winning when
 * present, and names update kinds.
 */
#include "platform/db/DataProvider.h"

#include "platform/db/RowCodec.h"

namespace platform {

DataProvider::~DataProvider() = default;

qsizetype DataPacket::rowCount() const {
    return packed ? static_cast<qsizetype>(packed->rows.size()) : rows.size();
}

QList<QList<Variant>> DataPacket::rowValues() const {
    if (!packed)
        return rows;
    QList<QList<Variant>> out;
    out.reserve(rowCount());
    for (const RowCodec::Row row : packed->rows)
        out.append(packed->codec.values(row));
    return out;
}

QString updateKindName(UpdateKind kind) {
    switch (kind) {
    case UpdateKind::Insert:
        return QStringLiteral("insert");
    case UpdateKind::Modify:
        return QStringLiteral("modify");
    case UpdateKind::Delete:
        return QStringLiteral("delete");
    }
    // Reached when the value matches none of the enumerators, for example after a cast from an
    // integer.
    return QString();
}

} // namespace platform
