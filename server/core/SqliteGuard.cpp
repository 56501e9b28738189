#include "SqliteGuard.h"

#include "RpcError.h"
#include "SqliteConfinement.h"
#include "TableSpec.h"

#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

#include <chrono>

namespace server {

namespace {

struct GuardState {
    bool confine = false;
    const SqliteConfinement *confinement = nullptr;
    int serverStatements = 0;
    QByteArray lastSelectContext; // of the latest SELECT the statement's compilation reported
    std::chrono::steady_clock::time_point deadline;
    bool timedOut = false;
    QString refusal;
};
thread_local GuardState t_state;

QString text(const char *s) {
    return s ? QString::fromUtf8(s) : QString();
}

int deny(const QString &why) {
    if (t_state.refusal.isEmpty())
        t_state.refusal = why;
    return SQLITE_DENY;
}

bool isMain(const char *database) {
    return database && qstrcmp(database, "main") == 0;
}

int authorize(void *installed, int action, const char *a1, const char *a2, const char *database,
              const char *context) {
    if (t_state.serverStatements > 0)
        return SQLITE_OK;
    // A confinement's authorizer stays installed; it lets nothing through but under a guard of
    // that confinement.
    if (installed && installed != t_state.confinement)
        return deny(QStringLiteral("a statement outside the confinement"));
    // On a confinement's connection: what the confinement's own views and triggers do (the
    // innermost of them is named in `context`) is allowed; its objects and main's shadowed tables
    // are out of reach of anything else. Client text cannot create views, triggers or common
    // table expressions with the confinement's random tag.
    const SqliteConfinement *c = t_state.confinement;
    if (action == SQLITE_SELECT)
        t_state.lastSelectContext = context ? QByteArray(context) : QByteArray();
    if (c && c->isOwn(context))
        return SQLITE_OK;
    switch (action) {
    case SQLITE_SELECT:
    case SQLITE_RECURSIVE:
        return SQLITE_OK;
    case SQLITE_READ: {
        const QString table = text(a1), column = text(a2);
        if (c && c->isOwn(a1))
            return deny(QStringLiteral("the confinement's own tables"));
        if (c && isMain(database) && SqliteConfinement::isShadowed(table))
            return deny(QStringLiteral("table main.%1 (its rows are read through %1)").arg(table));
        const TableSpec *t = findTable(table);
        if (!t) {
            // The authorizer also reports the names of common table expressions. Every real table
            // is one of the schema's, the version and key-check tables or SQLite's own; client
            // text cannot create any, so another name is a CTE, whose own reads are checked as
            // they happen.
            if (table.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive) ||
                table.compare(QLatin1String("gn_versi"), Qt::CaseInsensitive) == 0 ||
                table.compare(QLatin1String("gn_clave"), Qt::CaseInsensitive) == 0)
                return deny(QStringLiteral("table %1").arg(table));
            return SQLITE_OK;
        }
        if (t->access == ClientAccess::None)
            return deny(QStringLiteral("table %1").arg(table));
        // Column "" is a read of the table without a column (count(*)).
        if (!column.isEmpty() && t->columnAccess(column) == ClientAccess::None) {
            // A view holds NULL in such a column. To collect the rows an UPDATE or DELETE
            // changes, SQLite compiles a SELECT of every column of the view in the view's own
            // context; the client's own reads (a RETURNING clause, a CTE) are refused as before.
            if (c && context && t_state.lastSelectContext == context &&
                table.compare(text(context), Qt::CaseInsensitive) == 0 &&
                SqliteConfinement::isShadowed(table))
                return SQLITE_OK;
            return deny(QStringLiteral("column %1.%2").arg(table, column));
        }
        return SQLITE_OK;
    }
    case SQLITE_UPDATE: {
        const QString table = text(a1), column = text(a2);
        if (c && c->isOwn(a1))
            return deny(QStringLiteral("the confinement's own tables"));
        if (c && isMain(database) && SqliteConfinement::isShadowed(table))
            return deny(
                QStringLiteral("table main.%1 (its rows are written through %1)").arg(table));
        const TableSpec *t = findTable(table);
        if (!t || t->columnAccess(column) != ClientAccess::ReadWrite)
            return deny(QStringLiteral("changing %1.%2").arg(table, column));
        return SQLITE_OK;
    }
    case SQLITE_INSERT:
    case SQLITE_DELETE: {
        const QString table = text(a1);
        if (c && c->isOwn(a1))
            return deny(QStringLiteral("the confinement's own tables"));
        if (c && isMain(database) && SqliteConfinement::isShadowed(table))
            return deny(
                QStringLiteral("table main.%1 (its rows are written through %1)").arg(table));
        const TableSpec *t = findTable(table);
        if (!t || !(action == SQLITE_INSERT ? t->clientMayInsert() : t->clientMayDelete()))
            return deny(QStringLiteral("%1 on %2")
                            .arg(action == SQLITE_INSERT ? QStringLiteral("insert")
                                                         : QStringLiteral("delete"),
                                 table));
        return SQLITE_OK;
    }
    case SQLITE_FUNCTION: {
        if (c && c->isOwn(a2))
            return deny(QStringLiteral("this function"));
        const QString f = text(a2).toLower();
        if (f == QLatin1String("load_extension") || f == QLatin1String("readfile") ||
            f == QLatin1String("writefile") || f == QLatin1String("edit") ||
            f == QLatin1String("fts3_tokenizer") || f.startsWith(QLatin1String("sqlite_")))
            return deny(QStringLiteral("function %1").arg(f));
        return SQLITE_OK;
    }
    default:
        return deny(QStringLiteral("this kind of statement"));
    }
}

int progress(void *) {
    if (std::chrono::steady_clock::now() > t_state.deadline) {
        t_state.timedOut = true;
        return 1;
    }
    return 0;
}

sqlite3 *handleOf(const QSqlDatabase &db) {
    const QVariant v = db.driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(v.data());
    return nullptr;
}

} // namespace

SqliteGuard::SqliteGuard(QSqlDatabase db, bool confine, int timeoutMs,
                         const SqliteConfinement *confinement) {
    sqlite3 *h = handleOf(db);
    m_handle = h;
    t_state = GuardState{};
    t_state.confine = confine;
    t_state.confinement = confine ? confinement : nullptr;
    t_state.deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!h) {
        if (confine)
            throw RpcError(rpc::StatementNotAllowed,
                           QStringLiteral("Client text cannot be confined on this connection"));
        return;
    }
    m_startChanges = sqlite3_total_changes64(h);
    // Installing an authorizer expires every statement of the connection: a confinement installs
    // its own once, so that its kept statements stay compiled.
    m_ownAuthorizer = confine && !confinement;
    if (m_ownAuthorizer)
        sqlite3_set_authorizer(h, authorize, nullptr);
    if (timeoutMs > 0)
        sqlite3_progress_handler(h, 1000, progress, nullptr);
}

SqliteGuard::~SqliteGuard() {
    if (auto *h = static_cast<sqlite3 *>(m_handle)) {
        if (m_ownAuthorizer)
            sqlite3_set_authorizer(h, nullptr, nullptr);
        sqlite3_progress_handler(h, 0, nullptr, nullptr);
    }
    t_state.confinement = nullptr;
    t_state.confine = false;
}

void SqliteGuard::installAuthorizer(sqlite3 *handle, const SqliteConfinement *confinement) {
    sqlite3_set_authorizer(handle, authorize,
                           const_cast<void *>(static_cast<const void *>(confinement)));
}

QString SqliteGuard::refusal() const {
    return t_state.refusal;
}
bool SqliteGuard::timedOut() const {
    return t_state.timedOut;
}

int SqliteGuard::rowsChanged() const {
    auto *h = static_cast<sqlite3 *>(m_handle);
    return h ? int(sqlite3_total_changes64(h) - m_startChanges) : 0;
}

void SqliteGuard::refuseRow(const QString &why) {
    deny(why);
}

SqliteGuard::ServerStatement::ServerStatement() {
    ++t_state.serverStatements;
}
SqliteGuard::ServerStatement::~ServerStatement() {
    --t_state.serverStatements;
}

} // namespace server
