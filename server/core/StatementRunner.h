#pragma once

#include "ClientScope.h"
#include "Param.h"

#include <QSqlQuery>
#include <QString>

#include <functional>
#include <memory>

struct sqlite3_stmt;

namespace server {

class Database;

/// Runs one statement with named `:PARAM` markers bound as typed values. Client text is checked
/// (one statement, a data statement) and confined by the database: the SQLite authorizer, or a
/// PostgreSQL role with grants on the module's tables and columns only. Refusals raise RpcError
/// -32003; database errors -32010; missing parameters -32602.
class StatementRunner {
public:
    /// `scope` is whom client text runs for; the server's own statements ignore it.
    StatementRunner(Database &db, int timeoutMs, ClientScope scope = {});
    ~StatementRunner();

    /// Reads the rows of a SQLite statement straight from it, handed over stepped to its first
    /// row (`rc`: SQLITE_ROW, or SQLITE_DONE when there is none); returns false, having read
    /// nothing, when it cannot (the rows then go to the query's reader).
    using SqliteRows = std::function<bool(sqlite3_stmt *st, int rc)>;

    /// Runs a query and hands the positioned-before-first query to `rows`, inside the
    /// confinement, before anything is committed. On SQLite a read-only statement kept
    /// prepared goes to `direct` first when given, bound and stepped without the driver.
    void query(const QString &sql, const ParamList &params, bool clientText,
               const std::function<void(QSqlQuery &)> &rows, const SqliteRows &direct = {});
    /// Runs a statement without result; returns the rows it touched.
    int execute(const QString &sql, const ParamList &params, bool clientText);

    /// Converts a parameter value for binding; raises RpcError -32602 for arrays.
    static QVariant bindValue(const platform::Variant &v, const QString &name);

private:
    int run(const QString &sql, const ParamList &params, bool clientText, bool wantsRows,
            const std::function<void(QSqlQuery &)> &rows, const SqliteRows &direct);

    Database &m_db;
    int m_timeoutMs;
    ClientScope m_scope;
};

} // namespace server
