#pragma once

#include "platform/core/VariantJson.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>
#include <string>

class QSqlQuery;
class QVariant;
struct sqlite3_stmt;

namespace server {

class ReplyText;
struct TableSpec;

/// A field of a data packet.
struct PacketField {
    QString name;
    /// The database's name of the column (before the packet's names or upper-casing).
    QString column;
    platform::FieldType type = platform::FieldType::String;
    int size = 0;
    bool required = false;
    /// When set, turns the stored text of a non-null value into the text the packet carries
    /// (a secret stored encrypted); it may raise platform::DatabaseError.
    std::function<QByteArray(const char *data, std::size_t n)> decode;
};

/// Streams the rows of a query into the JSON text of a data packet
/// (`{"fields":[...],"rows":[[...],...]}`) without building a document in memory.
class PacketWriter {
public:
    /// Fields of the query's columns. `names` (when not empty) gives the packet's names of the
    /// columns in order; otherwise the database's names are used, upper-cased. Types come from
    /// `table` when it has the column, then from the module's tables, then from the database.
    /// On SQLite a description is kept per thread and reused while the statement's columns keep
    /// their names and declared types.
    static QList<PacketField> describe(const QSqlQuery &q, const TableSpec *table,
                                       const QStringList &names);
    /// Appends the packet of every remaining row of `q` to `out`.
    static void write(QSqlQuery &q, const QList<PacketField> &fields, ReplyText &out);
    /// SQLite: the description describe() made and kept for a statement with these columns,
    /// `table` and `names`, if it is kept.
    static std::optional<QList<PacketField>>
    keptDescription(sqlite3_stmt *st, const TableSpec *table, const QStringList &names);
    /// SQLite: appends the packet of the statement's rows read straight from it, from its
    /// current row on (`rc`: the result of its last step, SQLITE_ROW or SQLITE_DONE).
    static void writeSqlite(sqlite3_stmt *st, int rc, const QList<PacketField> &fields,
                            ReplyText &out);

    /// Appends a database value as the JSON value of its field type.
    static void appendValue(std::string &out, const QVariant &v, const PacketField &field);
    /// Appends a JSON string.
    static void appendString(std::string &out, const QString &s);
    static void appendUtf8(std::string &out, const char *data, std::size_t n);
};

} // namespace server
