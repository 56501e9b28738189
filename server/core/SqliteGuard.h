#pragma once

#include <QSqlDatabase>
#include <QString>

struct sqlite3;

namespace server {

class SqliteConfinement;

/// While alive, confines statements prepared on an SQLite connection to what client text may do
/// (an authorizer that checks every table and column against the schema's client access and,
/// on a confinement's connection, lets only the confinement's own views and triggers reach the
/// tables they shadow) and stops them at a deadline (a progress handler).
class SqliteGuard {
public:
    SqliteGuard(QSqlDatabase db, bool confine, int timeoutMs,
                const SqliteConfinement *confinement = nullptr);
    ~SqliteGuard();
    SqliteGuard(const SqliteGuard &) = delete;
    SqliteGuard &operator=(const SqliteGuard &) = delete;

    /// Why the authorizer (or refuseRow()) refused the statement; empty when nothing did.
    QString refusal() const;
    bool timedOut() const;
    /// Rows the statements run since the guard began inserted, changed or deleted, those changed
    /// through triggers included.
    int rowsChanged() const;

    /// Installs the authorizer on a confinement's connection for good: it refuses everything
    /// but under a guard given that confinement.
    static void installAuthorizer(sqlite3 *handle, const SqliteConfinement *confinement);

    /// Records why a row was refused while this thread's guarded statement runs.
    static void refuseRow(const QString &why);
    /// While alive, statements the server itself prepares and runs on this thread (inside a
    /// guarded statement) are not checked.
    class ServerStatement {
    public:
        ServerStatement();
        ~ServerStatement();
        ServerStatement(const ServerStatement &) = delete;
        ServerStatement &operator=(const ServerStatement &) = delete;
    };

private:
    void *m_handle = nullptr;
    long long m_startChanges = 0;
    bool m_ownAuthorizer = false;
};

} // namespace server
