#include "Database.h"

#include "RpcError.h"

#include "platform/core/Exception.h"
#include "platform/core/VariantJson.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlResult>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <poll.h>

#include <map>
#include <mutex>
#include <vector>

namespace server {

std::atomic<int> Database::s_counter{0};

namespace {

/// What the server last recorded for a restricted connection of this thread.
struct ClientState {
    int backend = 0;      // the connection's backend process
    QList<int> companies; // the companies recorded for it
    bool recorded = false;
};

/// A connection of this thread as it was last handed out, so that the next statement finds it
/// without Qt's process-wide dictionary of connections (a lock every thread takes) and its
/// name.
struct Handle {
    int database = -1; // Database::m_id
    bool client = false;
    QSqlDatabase db;
};

/// The connections this thread opened, closed when the thread ends.
struct ThreadConnections {
    std::vector<QString> names;
    std::vector<Handle> handles;
    QHash<QString, ClientState> clients; // by restricted connection name
    QHash<QString, bool> inTransaction;  // by owner connection name
    // By connection name; before the connections, which cannot close under their statements.
    std::map<QString, StatementCache> statements;
    ~ThreadConnections() {
        statements.clear();
        handles.clear();
        for (const QString &n : names)
            QSqlDatabase::removeDatabase(n);
    }
    Handle *handle(int database, bool client) {
        for (Handle &h : handles)
            if (h.database == database && h.client == client)
                return &h;
        return nullptr;
    }
    void keep(int database, bool client, const QSqlDatabase &db) {
        if (Handle *h = handle(database, client))
            h->db = db;
        else
            handles.push_back(Handle{database, client, db});
    }
    void drop(int database) {
        handles.erase(
            std::remove_if(handles.begin(), handles.end(),
                           [database](const Handle &h) { return h.database == database; }),
            handles.end());
    }
};
thread_local ThreadConnections t_connections;

/// Whether `db` is a PostgreSQL connection the server has closed (an administrator ended its
/// backend, the server restarted). libpq notices only when it reads: an idle connection with
/// something to read (the server's last message, then the end of the stream) is read. Nothing is
/// sent.
bool postgresLost(const QSqlDatabase &db) {
    const QVariant v = db.driver()->handle();
    // The driver registers the type under libpq's struct name.
    if (!v.isValid() ||
        (qstrcmp(v.typeName(), "PGconn*") != 0 && qstrcmp(v.typeName(), "pg_conn*") != 0))
        return false;
    PGconn *conn = *static_cast<PGconn *const *>(v.data());
    if (!conn)
        return false;
    if (PQstatus(conn) == CONNECTION_BAD)
        return true;
    if (PQtransactionStatus(conn) != PQTRANS_IDLE)
        return false;
    pollfd p{PQsocket(conn), POLLIN, 0};
    if (p.fd < 0 || poll(&p, 1, 0) <= 0)
        return false;
    // The first read takes the message, the second meets the end of the stream.
    for (int i = 0; i < 2 && PQconsumeInput(conn); ++i) {
    }
    return PQstatus(conn) == CONNECTION_BAD;
}

/// Closes a connection of this thread and finalises its kept statements first.
void closeConnection(QSqlDatabase &db) {
    t_connections.statements.erase(db.connectionName());
    db.close();
}

QString threadTag() {
    return QString::number(reinterpret_cast<quintptr>(QThread::currentThreadId()), 16);
}

} // namespace

void Database::configureSqlite() {
    static std::once_flag once;
    std::call_once(once, [] {
        // SQLITE_MISUSE when the library was initialised already: then it keeps its statistics.
        sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    });
}

Database::Database(const QString &address) : m_id(s_counter.fetch_add(1)), m_address(address) {
    configureSqlite();
    m_connectionPrefix = QStringLiteral("gnzelto-%1-").arg(m_id);
    if (address.startsWith(QLatin1String("sqlite:"))) {
        m_engine = Engine::SQLite;
        const QString file = address.mid(7);
        if (file.isEmpty())
            throw RpcError(rpc::InvalidParams, QStringLiteral("sqlite: needs a file name"));
        m_databaseName = QFileInfo(file).absoluteFilePath();
        m_serverName = QStringLiteral("local");
        return;
    }
    const QUrl url(address);
    if (url.isValid() && (url.scheme() == QLatin1String("postgresql") ||
                          url.scheme() == QLatin1String("postgres"))) {
        m_engine = Engine::PostgreSQL;
        m_host = url.host().isEmpty() ? QStringLiteral("localhost") : url.host();
        m_port = url.port(5432);
        m_user = url.userName();
        m_password = url.password();
        m_databaseName = url.path().mid(1);
        if (m_databaseName.isEmpty())
            throw RpcError(rpc::InvalidParams,
                           QStringLiteral("postgresql:// needs a database name"));
        m_serverName = QStringLiteral("%1:%2").arg(m_host).arg(m_port);
        return;
    }
    throw RpcError(rpc::InvalidParams,
                   QStringLiteral("Unknown database address (sqlite:FILE or postgresql://...)"));
}

Database::~Database() {
    // Only this thread's connections can be closed here; other threads close theirs on exit.
    t_connections.drop(m_id);
    for (const QString &name : {m_connectionPrefix + QStringLiteral("client-") + threadTag(),
                                m_connectionPrefix + threadTag()}) {
        if (!QSqlDatabase::contains(name))
            continue;
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            closeConnection(db);
        }
        QSqlDatabase::removeDatabase(name);
        auto &names = t_connections.names;
        names.erase(std::remove(names.begin(), names.end(), name), names.end());
        t_connections.clients.remove(name);
        t_connections.inTransaction.remove(name);
    }
}

QString Database::engineCode() const {
    return m_engine == Engine::SQLite ? QStringLiteral("SQLITE") : QStringLiteral("PG");
}

QString Database::clientRole() const {
    // One role per database: grants of one database do not leak to another on the same cluster.
    const QByteArray h =
        QCryptographicHash::hash(m_databaseName.toUtf8(), QCryptographicHash::Sha256).toHex();
    return QStringLiteral("gnzelto_client_") + QString::fromLatin1(h.left(12));
}

void Database::setClientPassword(const QByteArray &password) {
    std::lock_guard lock(m_clientMutex);
    m_clientPassword = QString::fromLatin1(password);
}

bool Database::hasClientPassword() const {
    std::lock_guard lock(m_clientMutex);
    return !m_clientPassword.isEmpty();
}

QSqlDatabase Database::clientConnection(const QList<int> &companies) {
    if (m_engine != Engine::PostgreSQL)
        throw platform::DatabaseError(
            QStringLiteral("Only PostgreSQL has a restricted connection for client text"));
    QSqlDatabase db;
    QString name;
    ClientState *known = nullptr;
    if (Handle *h = t_connections.handle(m_id, true)) {
        db = h->db;
        name = db.connectionName();
        known = &t_connections.clients[name];
        // The common case: open, the same companies as last time, the backend still there.
        if (db.isOpen() && known->recorded && known->companies == companies && !postgresLost(db))
            return db;
    } else {
        name = m_connectionPrefix + QStringLiteral("client-") + threadTag();
        if (QSqlDatabase::contains(name))
            db = QSqlDatabase::database(name, false);
        known = &t_connections.clients[name];
    }
    ClientState &state = *known;
    if (db.isValid() && db.isOpen() && postgresLost(db))
        closeConnection(db);
    if (!db.isValid() || !db.isOpen()) {
        t_connections.statements.erase(name);
        state = ClientState();
        QString password, searchPath;
        {
            std::lock_guard lock(m_clientMutex);
            password = m_clientPassword;
            searchPath = m_clientSearchPath;
        }
        if (searchPath.isEmpty()) {
            // The restricted role finds the module's tables where the owner's statements do.
            QSqlQuery q = exec(QStringLiteral("SELECT string_agg(quote_ident(s), ', ') FROM "
                                              "unnest(current_schemas(false)) AS s"));
            searchPath = q.next() ? q.value(0).toString() : QString();
            if (searchPath.isEmpty())
                throw platform::DatabaseError(QStringLiteral("The owner has no current schema"));
            std::lock_guard lock(m_clientMutex);
            m_clientSearchPath = searchPath;
        }
        if (!db.isValid()) {
            db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
            t_connections.names.push_back(name);
        }
        t_connections.keep(m_id, true, db);
        db.setHostName(m_host);
        db.setPort(m_port);
        db.setDatabaseName(m_databaseName);
        db.setUserName(clientRole());
        db.setPassword(password);
        if (!db.open())
            throw platform::DatabaseError(QStringLiteral("The restricted role %1 cannot log in: %2")
                                              .arg(clientRole(), db.lastError().text().trimmed()));
        QSqlQuery q(db);
        q.exec(QStringLiteral("SET client_min_messages TO warning"));
        q.exec(QStringLiteral("SET statement_timeout = %1").arg(m_statementTimeoutMs.load()));
        if (!q.exec(QStringLiteral("SET search_path = %1").arg(searchPath)) ||
            !q.exec(QStringLiteral("SELECT pg_backend_pid()")) || !q.next()) {
            const QString msg = q.lastError().text();
            db.close();
            throw platform::DatabaseError(msg);
        }
        state.backend = q.value(0).toInt();
    }
    if (!state.recorded || state.companies != companies) {
        // Replaces whatever an ended backend with the same process id left behind. Inside a
        // transaction of the owner the row may still be rolled back: it is written again next
        // time.
        QStringList list;
        for (int c : companies)
            list << QString::number(c);
        state.recorded = false;
        exec(QStringLiteral("INSERT INTO gn_ambit (num_proc, emp_ambi) VALUES (?, "
                            "CAST(? AS INTEGER[])) ON CONFLICT (num_proc) DO UPDATE SET "
                            "emp_ambi = EXCLUDED.emp_ambi"),
             {state.backend, QStringLiteral("{%1}").arg(list.join(QLatin1Char(',')))});
        state.companies = companies;
        state.recorded = !t_connections.inTransaction.value(m_connectionPrefix + threadTag());
    }
    return db;
}

bool Database::usable(const QSqlDatabase &db) const {
    return db.isOpen() &&
           !(m_engine == Engine::PostgreSQL &&
             !t_connections.inTransaction.value(db.connectionName()) && postgresLost(db));
}

QSqlDatabase Database::connection() {
    if (Handle *h = t_connections.handle(m_id, false)) {
        if (usable(h->db))
            return h->db;
    }
    const QString name = m_connectionPrefix + threadTag();
    QSqlDatabase db;
    if (QSqlDatabase::contains(name)) {
        db = QSqlDatabase::database(name, false);
        t_connections.keep(m_id, false, db);
        if (usable(db))
            return db;
        // Closed, or lost to the database server: opened again, its statements prepared anew.
        closeConnection(db);
    } else if (m_engine == Engine::SQLite) {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(m_databaseName);
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
        t_connections.names.push_back(name);
    } else {
        db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(m_host);
        db.setPort(m_port);
        db.setDatabaseName(m_databaseName);
        db.setUserName(m_user);
        db.setPassword(m_password);
        t_connections.names.push_back(name);
    }
    t_connections.keep(m_id, false, db);
    t_connections.statements.erase(name);
    if (!db.open()) {
        const QString msg = db.lastError().text();
        throw platform::DatabaseError(QStringLiteral("Cannot open the database: %1").arg(msg));
    }
    if (m_engine == Engine::SQLite) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
    } else {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SET client_min_messages TO warning"));
        q.exec(QStringLiteral("SET statement_timeout = %1").arg(m_statementTimeoutMs.load()));
    }
    return db;
}

QSqlQuery Database::exec(const QString &sql, const QVariantList &values) {
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (values.isEmpty()) {
        // Not prepared: PostgreSQL cannot prepare DDL and DO blocks.
        if (!q.exec(sql))
            throw platform::DatabaseError(q.lastError().text());
        return q;
    }
    if (m_engine == Engine::PostgreSQL) {
        if (!q.exec(inlineValues(db, sql, values)))
            throw platform::DatabaseError(q.lastError().text());
        return q;
    }
    if (!q.prepare(sql))
        throw platform::DatabaseError(q.lastError().text());
    for (const QVariant &v : values)
        q.addBindValue(v);
    if (!q.exec())
        throw platform::DatabaseError(q.lastError().text());
    return q;
}

StatementCache &Database::statements(const QSqlDatabase &db) {
    return t_connections.statements[db.connectionName()];
}

StatementCache::Lease Database::runOn(StatementCache &cache, const QSqlDatabase &db,
                                      const QString &sql, const QVariantList &values, bool &ran,
                                      bool restart) {
    for (int attempt = 0;; ++attempt) {
        StatementCache::Lease lease = cache.take(db, sql);
        ran = false;
        if (!lease.prepared())
            return lease;
        QSqlQuery &q = lease.query();
        ran = execBound(q, values);
        if (ran)
            return lease;
        // PostgreSQL refuses to run a kept plan whose columns a schema change altered
        // ("cached plan must not change result type"); nothing ran, so it is prepared again.
        const bool replan = q.lastError().nativeErrorCode() == QLatin1String("0A000") &&
                            q.lastError().databaseText().contains(QLatin1String("cached plan"));
        lease.discard();
        if (!replan || attempt > 0 ||
            (!restart && t_connections.inTransaction.value(db.connectionName())))
            return lease;
        if (restart) {
            // The failure ended the transaction the statement ran in, which was its own.
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            if (!QSqlQuery(db).exec(QStringLiteral("BEGIN")))
                return lease;
        }
    }
}

StatementCache::Lease Database::run(const QString &sql, const QVariantList &values) {
    // PostgreSQL: the server's own statements go as one text with their values inlined, which
    // measured no slower than keeping them prepared (see the architecture notes).
    if (m_engine == Engine::PostgreSQL)
        return StatementCache::Lease::unkept(exec(sql, values));
    const QSqlDatabase db = connection();
    bool ran = false;
    StatementCache::Lease lease = runOn(statements(db), db, sql, values, ran);
    if (!ran)
        throw platform::DatabaseError(lease.query().lastError().text());
    return lease;
}

bool Database::execBound(QSqlQuery &q, const QVariantList &values) {
    for (qsizetype i = 0; i < values.size(); ++i)
        q.bindValue(int(i), values.at(i));
    return q.exec();
}

sqlite3_stmt *Database::sqliteStatement(const QSqlQuery &q) {
    const QVariant h = q.result() ? q.result()->handle() : QVariant();
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3_stmt*") != 0)
        return nullptr;
    return *static_cast<sqlite3_stmt *const *>(h.constData());
}

bool Database::bindSqlite(sqlite3_stmt *st, const QVariantList &values) {
    if (sqlite3_bind_parameter_count(st) != values.size())
        return false;
    for (qsizetype i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        const int at = int(i) + 1;
        int rc = SQLITE_MISUSE;
        if (!v.isValid()) {
            rc = sqlite3_bind_null(st, at);
        } else {
            switch (v.typeId()) {
            case QMetaType::Bool:
                rc = sqlite3_bind_int(st, at, v.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::LongLong:
                rc = sqlite3_bind_int64(st, at, v.toLongLong());
                break;
            case QMetaType::Double:
                rc = sqlite3_bind_double(st, at, v.toDouble());
                break;
            case QMetaType::QString: {
                const QString &text = *static_cast<const QString *>(v.constData());
                rc = text.isNull() ? sqlite3_bind_null(st, at)
                                   : sqlite3_bind_text16(st, at, text.utf16(), int(text.size() * 2),
                                                         SQLITE_TRANSIENT);
                break;
            }
            default:
                return false;
            }
        }
        if (rc != SQLITE_OK)
            return false;
    }
    return true;
}

void Database::readSqlite(const QString &sql, const QVariantList &values,
                          const std::function<void(sqlite3_stmt *)> &row) {
    const QSqlDatabase db = connection();
    StatementCache::Lease lease = statements(db).take(db, sql);
    if (!lease.prepared())
        throw platform::DatabaseError(lease.query().lastError().text());
    sqlite3_stmt *st = sqliteStatement(lease.query());
    if (!st || !bindSqlite(st, values)) {
        // Through the driver, as any other statement.
        lease.discard();
        StatementCache::Lease q = run(sql, values);
        if (!(st = sqliteStatement(q.query())))
            throw platform::DatabaseError(QStringLiteral("Not a SQLite statement"));
        // The driver has stepped to the first row: its values are the statement's.
        while (q->next())
            row(st);
        return;
    }
    int rc;
    try {
        while ((rc = sqlite3_step(st)) == SQLITE_ROW)
            row(st);
    } catch (...) {
        sqlite3_reset(st);
        throw;
    }
    if (rc != SQLITE_DONE) {
        const QString message = QString::fromUtf8(sqlite3_errmsg(sqlite3_db_handle(st)));
        sqlite3_reset(st);
        lease.discard();
        throw platform::DatabaseError(message);
    }
    sqlite3_reset(st);
}

QString Database::inlineValues(const QString &sql, const QVariantList &values) {
    return inlineValues(connection(), sql, values);
}

QString Database::inlineValues(const QSqlDatabase &db, const QString &sql,
                               const QVariantList &values) {
    QSqlDriver *driver = db.driver();
    QString out;
    out.reserve(sql.size() + values.size() * 8);
    qsizetype next = 0;
    bool quoted = false;
    for (QChar c : sql) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        if (c == QLatin1Char('?') && !quoted) {
            if (next >= values.size())
                throw platform::DatabaseError(QStringLiteral("A placeholder has no value"));
            const QVariant &v = values.at(next++);
            QSqlField f(QString(), v.isValid() ? v.metaType() : QMetaType(QMetaType::QString));
            f.setValue(v);
            out += driver->formatValue(f);
        } else {
            out += c;
        }
    }
    if (next != values.size())
        throw platform::DatabaseError(QStringLiteral("More values than placeholders"));
    return out;
}

void Database::begin() {
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    const bool ok = m_engine == Engine::SQLite ? q.exec(QStringLiteral("BEGIN IMMEDIATE"))
                                               : q.exec(QStringLiteral("BEGIN"));
    if (!ok)
        throw platform::DatabaseError(q.lastError().text());
    t_connections.inTransaction[db.connectionName()] = true;
}

void Database::commit() {
    QSqlDatabase db = connection();
    QSqlQuery q(db);
    t_connections.inTransaction.remove(db.connectionName());
    if (!q.exec(QStringLiteral("COMMIT"))) {
        const QString msg = q.lastError().text();
        rollback();
        throw platform::DatabaseError(msg);
    }
}

void Database::rollback() noexcept {
    try {
        QSqlDatabase db = connection();
        t_connections.inTransaction.remove(db.connectionName());
        QSqlQuery q(db);
        q.exec(QStringLiteral("ROLLBACK"));
    } catch (...) {
    }
}

QVariant Database::dateTimeValue(const QDateTime &dt) {
    return dt.isValid() ? QVariant(platform::dateTimeToWire(dt)) : QVariant();
}

} // namespace server
