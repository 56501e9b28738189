#pragma once

#include <QSqlDatabase>
#include <QString>

namespace server {

/// While alive, confines statements prepared on an SQLite connection to what client text may do
/// (an authorizer that checks every table and column against the schema's client access) and
/// stops them at a deadline (a progress handler).
class SqliteGuard {
public:
    SqliteGuard(QSqlDatabase db, bool confine, int timeoutMs);
    ~SqliteGuard();
    SqliteGuard(const SqliteGuard &) = delete;
    SqliteGuard &operator=(const SqliteGuard &) = delete;

    /// Why the authorizer refused the statement; empty when it did not.
    QString refusal() const;
    bool timedOut() const;

private:
    void *m_handle = nullptr;
};

} // namespace server
