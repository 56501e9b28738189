#include "StatementRunner.h"

#include "Database.h"
#include "RpcError.h"
#include "SqlText.h"
#include "SqliteConfinement.h"
#include "SqliteGuard.h"

#include "platform/core/Exception.h"
#include "platform/core/VariantJson.h"

#include <QHash>
#include <QSqlError>
#include <QSqlResult>

#include <sqlite3.h>

#include <optional>

namespace server {

namespace {

[[noreturn]] void refuse(const QString &why) {
    throw RpcError(rpc::StatementNotAllowed,
                   QStringLiteral("Statement not allowed for client text: %1").arg(why));
}

void checkClientText(const SqlText &t, Database::Engine engine) {
    if (t.statementCount == 0)
        throw RpcError(rpc::InvalidParams, QStringLiteral("The command text is empty"));
    if (t.statementCount > 1)
        refuse(QStringLiteral("only one statement may be sent at a time"));
    static const QStringList allowed{QStringLiteral("SELECT"), QStringLiteral("INSERT"),
                                     QStringLiteral("UPDATE"), QStringLiteral("DELETE"),
                                     QStringLiteral("WITH")};
    if (!allowed.contains(t.firstKeyword))
        refuse(QStringLiteral("%1 statements are not allowed").arg(t.firstKeyword));
    // A first, friendly refusal only: the database confines client text whatever its words.
    // Quoted identifiers count as words here ("set_config" names the same function).
    const QStringList words = t.words + t.quotedNames;
    for (const QString &w : words)
        if (w == QLatin1String("set_config"))
            refuse(QStringLiteral("%1 is not available").arg(w));
    if (engine == Database::Engine::PostgreSQL) {
        // Functions that change the session's settings, or reach the server's files and
        // catalogs.
        for (const QString &w : words)
            if (w == QLatin1String("pg_catalog") || w == QLatin1String("information_schema") ||
                w.startsWith(QLatin1String("pg_")) || w == QLatin1String("lo_import") ||
                w == QLatin1String("lo_export") || w == QLatin1String("dblink"))
                refuse(QStringLiteral("%1 is not available").arg(w));
    }
}

/// The text read once per thread: the same statements come with every request.
const SqlText &parsed(const QString &sql) {
    thread_local QHash<QString, SqlText> t_parsed;
    auto it = t_parsed.constFind(sql);
    if (it != t_parsed.constEnd())
        return *it;
    if (sql.size() > StatementCache::kMaxKeptText) {
        thread_local SqlText t_long;
        t_long = SqlText::parse(sql);
        return t_long;
    }
    if (t_parsed.size() >= qsizetype(StatementCache::kCapacity))
        t_parsed.clear();
    return *t_parsed.insert(sql, SqlText::parse(sql));
}

bool isTimeout(const QSqlError &e) {
    return e.nativeErrorCode() == QLatin1String("57014");
}
bool isPermission(const QSqlError &e) {
    return e.nativeErrorCode() == QLatin1String("42501");
}

QString errorText(const QSqlError &e) {
    QString t = e.databaseText().trimmed();
    return t.isEmpty() ? e.text() : t;
}

enum class Direct { Done, Declined, Failed, NotSelect };

/// A kept read-only SQLite statement that `direct` accepts, bound, stepped to its first row and
/// handed to it; reset afterwards, so that it holds no read snapshot. Declined: nothing ran, and
/// the statement is ready to be run through the driver.
Direct runDirect(const QSqlQuery &q, const QVariantList &values,
                 const StatementRunner::SqliteRows &direct, QSqlError &error) {
    sqlite3_stmt *st = Database::sqliteStatement(q);
    if (!st || !sqlite3_stmt_readonly(st) || sqlite3_stmt_busy(st) || !direct.accepts(st))
        return Direct::Declined;
    sqlite3_reset(st);
    if (!Database::bindSqlite(st, values))
        return Direct::Declined;
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        error = QSqlError(QStringLiteral("Unable to fetch row"),
                          QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(st))),
                          QSqlError::StatementError, QString::number(rc));
        sqlite3_reset(st);
        return Direct::Failed;
    }
    if (sqlite3_column_count(st) == 0) {
        sqlite3_reset(st);
        return Direct::NotSelect;
    }
    try {
        direct.read(st, rc);
    } catch (...) {
        sqlite3_reset(st);
        throw;
    }
    sqlite3_reset(st);
    return Direct::Done;
}

} // namespace

StatementRunner::StatementRunner(Database &db, int timeoutMs, ClientScope scope)
    : m_db(db), m_timeoutMs(timeoutMs), m_scope(std::move(scope)) {}
StatementRunner::~StatementRunner() = default;

QVariant StatementRunner::bindValue(const platform::Variant &v, const QString &name) {
    using T = platform::Variant::Type;
    switch (v.type()) {
    case T::Empty:
    case T::Null:
        return QVariant();
    case T::Bool:
        return QVariant(v.toBool());
    case T::Int16:
    case T::Int32:
    case T::Int64:
        return QVariant(qlonglong(v.toInt64()));
    case T::Float:
        return QVariant(v.toDouble());
    case T::DateTime:
        return Database::dateTimeValue(v.toDateTime());
    case T::Text:
        return QVariant(v.toString());
    case T::Array:
        break;
    }
    throw RpcError(rpc::InvalidParams, QStringLiteral("Parameter %1 cannot be an array").arg(name));
}

void StatementRunner::query(const QString &sql, const ParamList &params, bool clientText,
                            const std::function<void(QSqlQuery &)> &rows,
                            const SqliteRows &direct) {
    run(sql, params, clientText, true, rows, direct);
}

int StatementRunner::execute(const QString &sql, const ParamList &params, bool clientText) {
    return run(sql, params, clientText, false, {}, {});
}

int StatementRunner::run(const QString &sql, const ParamList &params, bool clientText,
                         bool wantsRows, const std::function<void(QSqlQuery &)> &rows,
                         const SqliteRows &direct) {
    const SqlText text = parsed(sql); // a shared copy: the cache may change meanwhile
    if (clientText)
        checkClientText(text, m_db.engine());
    else if (text.statementCount != 1)
        throw RpcError(rpc::InvalidParams, QStringLiteral("A statement is required"));

    QVariantList values;
    for (const QString &marker : text.markers) {
        const Param *found = nullptr;
        for (const Param &p : params)
            if (p.name.compare(marker, Qt::CaseInsensitive) == 0) {
                found = &p;
                break;
            }
        if (!found)
            throw RpcError(rpc::InvalidParams,
                           QStringLiteral("Parameter %1 has no value").arg(marker));
        values << bindValue(found->value, marker);
    }

    const bool pg = m_db.engine() == Database::Engine::PostgreSQL;
    // PostgreSQL: client text runs on a connection logged in as the restricted role, confined
    // to the rows of the scope's companies; the server's own statements on the owner's.
    QSqlDatabase db =
        pg && clientText ? m_db.clientConnection(m_scope.companies) : m_db.connection();
    std::optional<SqliteGuard> guard;
    SqliteConfinement *confinement = nullptr;
    bool inTransaction = false;
    auto rollback = [&] {
        if (!inTransaction)
            return;
        inTransaction = false;
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    };
    auto fail = [&](const QSqlError &e, const QString &refusal, bool timedOut) -> int {
        rollback();
        if (!refusal.isEmpty())
            refuse(refusal);
        if (timedOut || isTimeout(e))
            throw RpcError(rpc::DatabaseFailure,
                           QStringLiteral("The statement was stopped: it ran longer than %1 ms")
                               .arg(m_timeoutMs));
        if (clientText && isPermission(e))
            refuse(errorText(e));
        throw platform::DatabaseError(confinement ? confinement->clientMessage(errorText(e))
                                                  : errorText(e));
    };

    if (pg && clientText) {
        // A transaction of its own: nothing the text changed is kept when its rows cannot be
        // sent. The connection's statement timeout (set when it opened) applies.
        QSqlQuery setup(db);
        if (!setup.exec(QStringLiteral("BEGIN")))
            return fail(setup.lastError(), {}, false);
        inTransaction = true;
    } else if (!pg) {
        if (clientText) {
            // Client text runs on a connection of its own that sees only the scope's companies.
            confinement = &SqliteConfinement::forThread(m_db);
            confinement->setScope(m_scope);
            db = confinement->connection();
        }
        guard.emplace(db, clientText, m_timeoutMs, confinement);
    }

    int affected = 0;
    {
        // Prepared once per connection and kept by their text; client text always so (PostgreSQL
        // then refuses more than one statement whatever the text hides, and SQLite's authorizer
        // sees it being compiled). Forward only: SQLite steps row by row, and QPSQL uses libpq's
        // single-row mode, so the packet writer reads one row at a time and the whole result is
        // never held.
        std::optional<StatementCache::Lease> lease;
        bool ran = false;
        if (pg && !clientText) {
            QSqlQuery inlined(db);
            inlined.setForwardOnly(true);
            ran = inlined.exec(Database::inlineValues(db, text.positional, values));
            lease.emplace(StatementCache::Lease::unkept(std::move(inlined)));
        } else {
            StatementCache &cache =
                confinement ? confinement->statements() : Database::statements(db);
            if (!pg && wantsRows && direct.accepts) {
                // The driver builds a record of the columns on every run; a kept statement
                // whose rows the reader takes straight from it is bound and stepped here.
                StatementCache::Lease kept = cache.take(db, text.positional);
                if (!kept.prepared())
                    return fail(kept.query().lastError(), guard ? guard->refusal() : QString(),
                                false);
                QSqlError error;
                switch (runDirect(kept.query(), values, direct, error)) {
                case Direct::Done:
                    return 0;
                case Direct::Failed: {
                    kept.discard();
                    return fail(error, guard ? guard->refusal() : QString(),
                                guard && guard->timedOut());
                }
                case Direct::NotSelect:
                    throw RpcError(
                        rpc::InvalidParams,
                        QStringLiteral("The statement returns no rows; execute it instead"));
                case Direct::Declined:
                    break;
                }
                lease.emplace(std::move(kept));
                ran = Database::execBound(lease->query(), values);
            } else {
                lease.emplace(
                    Database::runOn(cache, db, text.positional, values, ran, inTransaction));
            }
            if (!lease->prepared())
                return fail(lease->query().lastError(), guard ? guard->refusal() : QString(),
                            false);
        }
        QSqlQuery &q = lease->query();
        if (!ran) {
            lease->discard();
            return fail(q.lastError(), guard ? guard->refusal() : QString(),
                        guard && guard->timedOut());
        }
        if (wantsRows) {
            if (!q.isSelect()) {
                rollback();
                throw RpcError(rpc::InvalidParams,
                               QStringLiteral("The statement returns no rows; execute it instead"));
            }
            try {
                rows(q);
            } catch (...) {
                rollback();
                throw;
            }
            if (q.lastError().isValid()) {
                lease->discard();
                return fail(q.lastError(), {}, guard && guard->timedOut());
            }
        } else {
            // Writes through the confinement's views are made by its triggers, which SQLite's
            // count of the statement's own changes leaves out.
            affected = confinement ? guard->rowsChanged() : q.numRowsAffected();
        }
        if (q.lastError().isValid())
            lease->discard();
    }
    if (inTransaction) {
        QSqlQuery end(db);
        inTransaction = false;
        if (!end.exec(QStringLiteral("COMMIT"))) {
            const QSqlError e = end.lastError();
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return fail(e, {}, false);
        }
    }
    return affected;
}

} // namespace server
