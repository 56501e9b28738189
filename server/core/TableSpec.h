#pragma once

#include "platform/core/VariantJson.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace server {

/// What client command text may do with a column or table.
enum class ClientAccess { None, Read, ReadWrite };

struct ColumnSpec {
    QString name;
    platform::FieldType type;
    int width = 0; // characters of string and fixedchar columns
    bool required = false;
    ClientAccess access = ClientAccess::ReadWrite; // capped by the table's access
};

/// A table of the server's database as the migrations create it.
struct TableSpec {
    QString name;
    QStringList key;
    QList<ColumnSpec> columns;
    ClientAccess access = ClientAccess::None;

    const ColumnSpec *column(const QString &name) const;
    /// The access client text has to a column: the smaller of the table's and the column's.
    ClientAccess columnAccess(const QString &name) const;
    /// Whether client text may insert rows: only into a table it may write whole.
    bool clientMayInsert() const;
    /// Whether client text may delete rows: as for inserts, but a column hidden only because it
    /// holds a stored secret does not prevent it (deleting reveals nothing).
    bool clientMayDelete() const;
};

/// Every table of the current schema, module tables and server-only ones.
const QList<TableSpec> &serverTables();
/// A table by name, compared without regard to case; nullptr when there is none.
const TableSpec *findTable(const QString &name);
/// The type of a column name wherever it appears in the module's tables (first match); used to
/// type the result columns of client text. False when no module table has such a column.
bool columnTypeByName(const QString &name, platform::FieldType *type, int *width);

} // namespace server
