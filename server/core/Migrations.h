#pragma once

#include <QString>
#include <QStringList>

namespace server {

class Database;
struct TableSpec;

/// The versioned schema of the server's database. Each version is applied once, in its own
/// transaction, and recorded in gn_versi; a database at a later version than this server knows is
/// refused.
class Migrations {
public:
    static int latestVersion();
    /// 0 for an empty database.
    static int currentVersion(Database &db);
    /// Brings the database to the latest version; returns the versions applied.
    static QList<int> migrate(Database &db);
    /// The column type text of a table column on the database's engine.
    static QString columnType(const Database &db, int fieldType, int width);
    /// CREATE TABLE text of a table.
    static QString createTable(const Database &db, const TableSpec &t);
};

} // namespace server
