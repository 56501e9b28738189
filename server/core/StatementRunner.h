#pragma once

#include "ClientScope.h"
#include "Param.h"

#include <QSqlQuery>
#include <QString>

#include <functional>
#include <memory>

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

    /// Runs a query and hands the positioned-before-first query to `rows`, inside the
    /// confinement, before anything is committed.
    void query(const QString &sql, const ParamList &params, bool clientText,
               const std::function<void(QSqlQuery &)> &rows);
    /// Runs a statement without result; returns the rows it touched.
    int execute(const QString &sql, const ParamList &params, bool clientText);

    /// Converts a parameter value for binding; raises RpcError -32602 for arrays.
    static QVariant bindValue(const platform::Variant &v, const QString &name);

private:
    int run(const QString &sql, const ParamList &params, bool clientText, bool wantsRows,
            const std::function<void(QSqlQuery &)> &rows);

    Database &m_db;
    int m_timeoutMs;
    ClientScope m_scope;
};

} // namespace server
