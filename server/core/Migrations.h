#pragma once

#include "platform/core/Exception.h"

#include <QString>
#include <QStringList>

namespace server {

/// The key given is not the one the database's secrets are stored with.
class SecretKeyMismatch : public platform::DatabaseError {
public:
    SecretKeyMismatch();
};

class Database;
class SecretColumns;
struct ColumnSpec;
struct TableSpec;

/// The versioned schema of the server's database. Each version is applied once, in its own
/// transaction, and recorded in gn_versi; a database at a later version than this server knows is
/// refused.
class Migrations {
public:
    static int latestVersion();
    /// 0 for an empty database.
    static int currentVersion(Database &db);
    /// Brings the database to the latest version; returns the versions applied. `secrets`
    /// encrypts values of secret columns that an older version stored in the clear.
    static QList<int> migrate(Database &db, const SecretColumns &secrets);
    /// Whether the key is the one the database's secrets are stored with (a database at the
    /// current version).
    static bool keyMatches(Database &db, const SecretColumns &secrets);
    /// Raises SecretKeyMismatch when it is not.
    static void checkKey(Database &db, const SecretColumns &secrets) {
        if (!keyMatches(db, secrets))
            throw SecretKeyMismatch();
    }
    /// The message for a key file that does not match, naming the file.
    static QString keyMismatch(const QString &keyFile);
    /// The column type text of a table column on the database's engine.
    static QString columnType(const Database &db, int fieldType, int width);
    /// The column type a table column is stored with: columnType(), or unbounded text for a
    /// column stored encrypted.
    static QString storedColumnType(const Database &db, const TableSpec &t, const ColumnSpec &c);
    /// CREATE TABLE text of a table.
    static QString createTable(const Database &db, const TableSpec &t);
};

} // namespace server
