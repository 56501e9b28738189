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

    /// Reads the rows of a SQLite statement straight from it.
    struct SqliteRows {
        /// Asked before the statement runs: whether `read` can take its rows (when not, the
        /// statement runs through the driver and its rows go to the query's reader).
        std::function<bool(sqlite3_stmt *st)> accepts;
        /// The rows, handed over stepped to the first (`rc`: SQLITE_ROW, or SQLITE_DONE when
        /// there is none).
        std::function<void(sqlite3_stmt *st, int rc)> read;
    };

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
