#pragma once

#include "StatementCache.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <atomic>
#include <functional>
#include <mutex>

class QSqlQuery;
struct sqlite3_stmt;

namespace server {

/// The server's database: "sqlite:FILE" or "postgresql://user:password@host:port/name".
/// Each thread gets its own connection, opened on first use.
class Database {
public:
    enum class Engine { SQLite, PostgreSQL };

    /// Raises RpcError (-32602) when the address is not understood.
    explicit Database(const QString &address);
    ~Database();
    Database(const Database &) = delete;
    Database &operator=(const Database &) = delete;

    Engine engine() const { return m_engine; }
    /// Engine code of the login reply ("SQLITE", "PG"), database name and server.
    QString engineCode() const;
    QString databaseName() const { return m_databaseName; }
    QString serverName() const { return m_serverName; }
    /// The restricted role that client text runs under (PostgreSQL): a role of its own that
    /// logs in with the password derived from the server's secret key.
    QString clientRole() const;
    /// The password the restricted role logs in with (set from the secret key; servers on
    /// trust or peer authentication need none).
    void setClientPassword(const QByteArray &password);
    bool hasClientPassword() const;

    /// PostgreSQL: this thread's connection logged in as the restricted role, confined to the
    /// rows of `companies`. The companies are recorded through the owner's connection against the
    /// restricted connection's backend, and only when they differ from the last ones recorded
    /// for it; raises DatabaseError when the role cannot log in.
    QSqlDatabase clientConnection(const QList<int> &companies);

    /// Statement time limit of the connections opened from now on (PostgreSQL; SQLite
    /// connections are limited per statement by SqliteGuard).
    void setStatementTimeout(int ms) { m_statementTimeoutMs = ms; }

    /// This thread's connection; raises DatabaseError when it cannot be opened.
    QSqlDatabase connection();

    /// Runs a statement with positional values; raises DatabaseError on failure. Prepared anew
    /// each time: for statements run once (the schema's, the administration commands').
    QSqlQuery exec(const QString &sql, const QVariantList &values = {});
    /// Runs a statement with positional values, prepared once per connection and kept for the
    /// next run of the same text (the statements of every request); raises DatabaseError on
    /// failure. The statement is reset when the lease goes, so read what it returned first.
    StatementCache::Lease run(const QString &sql, const QVariantList &values = {});
    /// The kept statements of this thread's connection `db` (the server's or the restricted one).
    static StatementCache &statements(const QSqlDatabase &db);
    /// Runs `sql` with positional values as a statement of `cache`, the kept statements of
    /// `db`; `ran` says whether it ran (if not, the error is the lease's query's). A PostgreSQL
    /// plan whose result changed shape after a schema change is prepared again; inside a
    /// transaction only when it is the statement's own (`restart`: rolled back and begun again),
    /// since the failure ends it.
    static StatementCache::Lease runOn(StatementCache &cache, const QSqlDatabase &db,
                                       const QString &sql, const QVariantList &values, bool &ran,
                                       bool restart = false);
    /// Binds positional values to a prepared query and runs it; false when it failed.
    static bool execBound(QSqlQuery &q, const QVariantList &values);
    /// SQLite: the statement under a prepared query, or null.
    static sqlite3_stmt *sqliteStatement(const QSqlQuery &q);
    /// SQLite: binds positional values as the driver would; false (nothing to rely on bound)
    /// for a count or a value it would bind otherwise.
    static bool bindSqlite(sqlite3_stmt *st, const QVariantList &values);
    /// SQLite: runs `sql` as a kept statement of this thread's connection and hands each row to
    /// `row` straight from the statement, which is reset afterwards; raises DatabaseError on
    /// failure. For the server's own read-only statements of every request.
    void readSqlite(const QString &sql, const QVariantList &values,
                    const std::function<void(sqlite3_stmt *)> &row);

    /// Starts a write transaction (BEGIN IMMEDIATE on SQLite so that writers queue instead of
    /// failing late); commit and rollback raise DatabaseError on failure.
    void begin();
    void commit();
    void rollback() noexcept;

    /// PostgreSQL: the statement with each "?" placeholder replaced by its value as a literal,
    /// escaped by the driver. One round trip instead of prepare, execute and deallocate; only for
    /// the server's own statements, whose "?" are all placeholders.
    QString inlineValues(const QString &sql, const QVariantList &values);
    /// The same for a connection already at hand (this thread's, from connection()).
    static QString inlineValues(const QSqlDatabase &db, const QString &sql,
                                const QVariantList &values);

    /// Once per process, before SQLite initialises: no memory statistics, whose process-wide
    /// lock every allocation of every connection would take.
    static void configureSqlite();

    /// A value for binding a date-time: the same text on both engines.
    static QVariant dateTimeValue(const QDateTime &dt);

private:
    /// Open and, on PostgreSQL outside a transaction, not ended by the database server.
    bool usable(const QSqlDatabase &db) const;

    int m_id; // names this database's connections (and this thread's handles of them)
    Engine m_engine;
    QString m_address;
    QString m_databaseName;
    QString m_serverName;
    QString m_host;
    int m_port = -1;
    std::atomic<int> m_statementTimeoutMs{30000};
    QString m_user;
    QString m_password;
    QString m_connectionPrefix;
    mutable std::mutex m_clientMutex;
    QString m_clientPassword;
    QString m_clientSearchPath; // the owner's schemas, for the restricted connections
    static std::atomic<int> s_counter;
};

} // namespace server
