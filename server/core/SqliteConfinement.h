#pragma once

#include "ClientScope.h"
#include "StatementCache.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;
struct sqlite3_context;
struct sqlite3_value;

namespace server {

class Database;
struct TableSpec;

/// Where client text runs on SQLite: a connection of its own per thread and database, beside the
/// server's. Its temporary schema shadows every client table with a company column by a view of
/// the rows of the companies in scope (a temporary table the server fills); writes through a view
/// reach the table through INSTEAD OF triggers that call back into the server, which refuses rows
/// of other companies. The views' inner names, the triggers, the scope table and the callback carry
/// a random tag of the connection; SqliteGuard lets only them reach the shadowed tables.
class SqliteConfinement {
public:
    /// This thread's confinement for `db`, an SQLite database; opened and prepared on first use.
    /// Raises DatabaseError when the connection cannot be opened.
    static SqliteConfinement &forThread(Database &db);
    ~SqliteConfinement();
    SqliteConfinement(const SqliteConfinement &) = delete;
    SqliteConfinement &operator=(const SqliteConfinement &) = delete;

    QSqlDatabase connection() const;
    /// The client statements this connection keeps compiled. They may be kept across scopes: the
    /// authorizer's verdict depends on the text and the connection only, and the views read the
    /// companies in scope from the scope table when a statement runs, not when it is compiled.
    StatementCache &statements() { return m_kept; }
    /// Makes `scope`'s companies the visible ones for the statements that follow.
    void setScope(const ClientScope &scope);

    /// Whether `name` is one of the confinement's own objects (it begins with the tag). Function
    /// names are compared without regard to case, as SQLite reports them lower-cased.
    bool isOwn(const char *name) const;
    /// Whether client text reaches `table` only through its view: a client table with a company
    /// column.
    static bool isShadowed(const QString &table);
    /// A database message as the client may see it: without the tag.
    QString clientMessage(const QString &message) const;

private:
    struct Shadow;

    SqliteConfinement(const QString &connectionName, const QString &file);
    void create();
    void exec(const QByteArray &sql);
    static void apply(sqlite3_context *ctx, int argc, sqlite3_value **argv);
    void apply(sqlite3_context *ctx, int argc, sqlite3_value **argv, const Shadow &shadow);
    sqlite3_stmt *statement(std::size_t shadow, int op);
    bool inScope(sqlite3_value *company) const;

    QString m_name;
    QString m_file;
    QSqlDatabase m_db;
    QByteArray m_tag;
    sqlite3 *m_handle = nullptr;
    std::vector<Shadow> m_shadows;
    std::vector<sqlite3_stmt *> m_statements;
    ClientScope m_scope;
    bool m_scopeSet = false;
    StatementCache m_kept;
};

} // namespace server
