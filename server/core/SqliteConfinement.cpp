/*
 * Builds and serves the connection on which client SQL sees only the rows of its companies.
 * forThread() finds or creates the confinement, whose create() lays out the scope table, the views
 * and their triggers; setScope() then has to fill the scope before client text can see any row. A
 * write to a view fires a trigger that calls apply(), which checks the company against the scope
 * and runs a kept statement on the real table. The triggers, apply() and statement() share one
 * layout of arguments and parameters, so a change to one must be made in all three.
 */
#include "SqliteConfinement.h"

#include "Database.h"
#include "SqliteGuard.h"
#include "TableSpec.h"

#include "platform/core/Exception.h"

#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QVariant>

#include <sqlite3.h>

#include <algorithm>
#include <cmath>

namespace server {

namespace {

// The values are written into the trigger texts and also select one of the three statement slots
// of a table, so they must stay 0 to 2.
enum Op { Insert = 0, Update = 1, Delete = 2 };

// Null means that the table gets no view, either because it is closed to clients or because it has
// no company column.
const ColumnSpec *companyColumn(const TableSpec &t) {
    return t.access == ClientAccess::None ? nullptr : t.column(QStringLiteral("COD_EMPR"));
}

// A double quote within the name is not doubled, so only names from the table specs and the tag
// may be passed.
QByteArray quoted(const QString &name) {
    return '"' + name.toUtf8() + '"';
}

QByteArray joined(const QList<QByteArray> &parts, const char *separator) {
    QByteArray out;
    for (const QByteArray &p : parts) {
        if (!out.isEmpty())
            out += separator;
        out += p;
    }
    return out;
}

// The variant holds the pointer itself, so data() is the address of an sqlite3*. The type name is
// checked before the cast; another driver's handle gives null.
sqlite3 *handleOf(const QSqlDatabase &db) {
    const QVariant v = db.driver()->handle();
    if (v.isValid() && qstrcmp(v.typeName(), "sqlite3*") == 0)
        return *static_cast<sqlite3 *const *>(v.data());
    return nullptr;
}

/// The confinements of this thread, one per server connection (and so per Database), closed
/// when the thread ends or, once their Database is gone, at the next use.
struct Registry {
    // Keyed by the name of the server's connection. Held by pointer because SQLite keeps the
    // object's address as callback data and forThread() hands out references, which must survive
    // growth of the vector.
    std::vector<std::pair<QString, std::unique_ptr<SqliteConfinement>>> entries;
};
// One per thread, as a Qt database connection may only be used in the thread that opened it; hence
// no lock.
thread_local Registry t_registry;

} // namespace

// What apply() and statement() need to know of one shadowed table. Its position in m_shadows is
// the number its triggers pass, and the order of its lists fixes the order of trigger arguments
// and statement parameters.
struct SqliteConfinement::Shadow {
    // Points at an element of serverTables(), which must stay in place as long as the confinement
    // lives.
    const TableSpec *table = nullptr;
    QString company;
    QStringList key;
    QStringList inserted; // every column client text may see
    QStringList changed;  // the columns client text may change
};

// Uses the same test as create(), so the answer agrees with the views that exist. An unknown table
// is not shadowed.
bool SqliteConfinement::isShadowed(const QString &table) {
    const TableSpec *t = findTable(table);
    return t && companyColumn(*t);
}

SqliteConfinement &SqliteConfinement::forThread(Database &db) {
    auto &entries = t_registry.entries;
    // A Database removes its own connection of this thread when it goes; its confinement follows.
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const auto &e) { return !QSqlDatabase::contains(e.first); }),
                  entries.end());
    const QString serverName = db.connection().connectionName();
    for (auto &e : entries)
        if (e.first == serverName)
            return *e.second;
    std::unique_ptr<SqliteConfinement> c(
        new SqliteConfinement(serverName + QStringLiteral("-client"), db.databaseName()));
    // Registered only after create() succeeds: if it throws, the half-built object is destroyed
    // and the next call starts afresh.
    c->create();
    entries.emplace_back(serverName, std::move(c));
    return *entries.back().second;
}

SqliteConfinement::SqliteConfinement(const QString &connectionName, const QString &file)
    : m_name(connectionName), m_file(file) {
    // Sixteen random bytes become 32 hex digits. The letters in front keep the tag a valid bare
    // identifier, which the function name needs since the triggers call it without quotes.
    quint32 random[4];
    QRandomGenerator::system()->fillRange(random);
    m_tag = "gz" + QByteArray(reinterpret_cast<const char *>(random), sizeof random).toHex() + "_";
}

SqliteConfinement::~SqliteConfinement() {
    // Every statement must be finalized before the close, because SQLite does not close a
    // connection that still has some. Slots never compiled are null, which sqlite3_finalize
    // ignores.
    m_kept.clear();
    for (sqlite3_stmt *st : m_statements)
        sqlite3_finalize(st);
    // Closed through the object itself: when the thread ends, Qt may no longer hand out the
    // connection by name.
    m_db.close();
    // Qt expects no QSqlDatabase object to refer to a connection when it is removed.
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase SqliteConfinement::connection() const {
    return m_db;
}

// Runs one or more statements separated by semicolons. The message is copied before SQLite's
// buffer is freed, and the tag is taken out of it.
void SqliteConfinement::exec(const QByteArray &sql) {
    char *error = nullptr;
    if (sqlite3_exec(m_handle, sql.constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        const QString text = QString::fromUtf8(error ? error : sqlite3_errmsg(m_handle));
        sqlite3_free(error);
        throw platform::DatabaseError(clientMessage(text));
    }
}

void SqliteConfinement::create() {
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    m_db.setDatabaseName(m_file);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=10000"));
    if (!m_db.open())
        throw platform::DatabaseError(
            QStringLiteral("Cannot open the database: %1").arg(m_db.lastError().text()));
    m_handle = handleOf(m_db);
    if (!m_handle)
        throw platform::DatabaseError(QStringLiteral("The SQLite driver gives no handle"));
    exec("PRAGMA synchronous = NORMAL; PRAGMA temp_store = MEMORY");
    const QByteArray scope = quoted(QString::fromLatin1(m_tag + "scope"));
    // The primary key makes the views' company test a direct lookup; it also refuses duplicates,
    // which setScope() removes beforehand.
    exec("CREATE TEMP TABLE " + scope + " (cod_empr INTEGER PRIMARY KEY)");
    const QByteArray function = m_tag + "apply";
    // The -1 accepts any number of arguments, since it differs by table and operation; apply()
    // checks the count itself.
    if (sqlite3_create_function_v2(m_handle, function.constData(), -1, SQLITE_UTF8, this,
                                   &SqliteConfinement::apply, nullptr, nullptr,
                                   nullptr) != SQLITE_OK)
        throw platform::DatabaseError(QString::fromUtf8(sqlite3_errmsg(m_handle)));

    for (const TableSpec &t : serverTables()) {
        const ColumnSpec *company = companyColumn(t);
        if (!company)
            continue;
        Shadow s;
        s.table = &t;
        s.company = company->name;
        s.key = t.key;
        QList<QByteArray> select;
        for (const ColumnSpec &c : t.columns) {
            const ClientAccess access = t.columnAccess(c.name);
            // A column client text may not read is in the view, so that naming it is refused as
            // before, but holds nothing.
            select << (access == ClientAccess::None ? "NULL AS " + quoted(c.name) : quoted(c.name));
            if (access != ClientAccess::None)
                s.inserted << c.name;
            if (access == ClientAccess::ReadWrite)
                s.changed << c.name;
        }
        // The view bears the table's own name: SQLite searches the temporary schema first, so an
        // unqualified name in client text means the view.
        const QByteArray name = quoted(t.name);
        const QByteArray inner = quoted(QString::fromLatin1(m_tag) + t.name);
        // The rows are read in a common table expression named with the tag: SqliteGuard lets
        // only reads in such a context reach main's table. SQLite flattens it, so the table's
        // indexes serve the client's conditions.
        exec("CREATE TEMP VIEW " + name + " AS WITH " + inner + " AS (SELECT " +
             joined(select, ", ") + " FROM main." + name + " WHERE " + quoted(s.company) +
             " IN (SELECT cod_empr FROM temp." + scope + ")) SELECT * FROM " + inner);

        // Taken before the push_back below, so it is the position this shadow will have.
        const QByteArray index = QByteArray::number(qsizetype(m_shadows.size()));
        // The SELECT is there only for the call; its result is unused, and an error raised in
        // apply() fails the client's statement.
        auto trigger = [&](const char *suffix, const char *event, const QList<QByteArray> &args) {
            exec("CREATE TEMP TRIGGER " + quoted(QString::fromLatin1(m_tag) + t.name + suffix) +
                 " INSTEAD OF " + event + " ON " + name + " BEGIN SELECT " + function + "(" +
                 joined(args, ", ") + "); END");
        };
        QList<QByteArray> args{index, QByteArray::number(Insert), "NEW." + quoted(s.company)};
        for (const QString &c : s.inserted)
            args << "NEW." + quoted(c);
        trigger("_i", "INSERT", args);
        // Without this trigger SQLite itself refuses an UPDATE of the view.
        if (!s.changed.isEmpty()) {
            // Old and new company are both passed, so that apply() can check where the row comes
            // from and where it goes. The old key finds the row even when the update changes the
            // key.
            args = {index, QByteArray::number(Update), "OLD." + quoted(s.company),
                    "NEW." + quoted(s.company)};
            for (const QString &k : s.key)
                args << "OLD." + quoted(k);
            for (const QString &c : s.changed)
                args << "NEW." + quoted(c);
            trigger("_u", "UPDATE", args);
        }
        args = {index, QByteArray::number(Delete), "OLD." + quoted(s.company)};
        for (const QString &k : s.key)
            args << "OLD." + quoted(k);
        trigger("_d", "DELETE", args);
        m_shadows.push_back(s);
    }
    // Three slots per table, filled by statement() on first use.
    m_statements.assign(m_shadows.size() * 3, nullptr);
    // Installed last, after the temporary schema has been set up.
    SqliteGuard::installAuthorizer(m_handle, this);
}

void SqliteConfinement::setScope(const ClientScope &scope) {
    // Sorted and without duplicates, {3, 1, 3} becomes {1, 3}: inScope() searches by halves, and
    // equal sets compare equal below.
    QList<int> companies = scope.companies;
    std::sort(companies.begin(), companies.end());
    companies.erase(std::unique(companies.begin(), companies.end()), companies.end());
    // Set before the early return, since another user may have the same companies and refusals
    // name the user.
    m_scope.user = scope.user;
    if (m_scopeSet && companies == m_scope.companies)
        return;
    const QByteArray table = "temp." + quoted(QString::fromLatin1(m_tag + "scope"));
    // An empty list leaves the table empty, so the views show no rows.
    QByteArray sql = "DELETE FROM " + table + ";";
    if (!companies.isEmpty()) {
        QList<QByteArray> values;
        for (int c : companies)
            values << "(" + QByteArray::number(c) + ")";
        sql += "INSERT INTO " + table + " (cod_empr) VALUES " + joined(values, ", ");
    }
    // If exec() throws halfway, the flag stays false and the next call fills the table again, even
    // for the same companies.
    m_scopeSet = false;
    const SqliteGuard::ServerStatement trusted;
    exec(sql);
    m_scope.companies = companies;
    m_scopeSet = true;
}

bool SqliteConfinement::isOwn(const char *name) const {
    return name && qstrnicmp(name, m_tag.constData(), m_tag.size()) == 0 &&
           qstrlen(name) >= std::size_t(m_tag.size());
}

QString SqliteConfinement::clientMessage(const QString &message) const {
    QString m = message;
    return m.remove(QString::fromLatin1(m_tag), Qt::CaseInsensitive);
}

// Whether a value names a company in scope. Text that reads as a number counts as that number and
// 7.0 counts as 7, while 7.5, null and other text are refused.
bool SqliteConfinement::inScope(sqlite3_value *company) const {
    qint64 code = 0;
    switch (sqlite3_value_numeric_type(company)) {
    case SQLITE_INTEGER:
        code = sqlite3_value_int64(company);
        break;
    case SQLITE_FLOAT: {
        const double d = sqlite3_value_double(company);
        if (std::trunc(d) != d)
            return false;
        code = qint64(d);
        break;
    }
    default:
        return false;
    }
    // The search compares in 64 bits, so a large code such as 4294967297 is not cut down to 1.
    return std::binary_search(m_scope.companies.begin(), m_scope.companies.end(), code);
}

// Returns the kept statement for a table and operation, compiling it on first use: table 2 with
// Update is slot 7. On failure returns null, leaves the slot empty for another try, and the error
// can be read from the handle.
sqlite3_stmt *SqliteConfinement::statement(std::size_t shadow, int op) {
    sqlite3_stmt *&st = m_statements[shadow * 3 + std::size_t(op)];
    if (st)
        return st;
    const Shadow &s = m_shadows[shadow];
    // The main prefix is essential: the bare name would mean the view and fire its trigger again.
    const QByteArray table = "main." + quoted(s.table->name);
    QList<QByteArray> where;
    // The key's parameters follow those of the changed columns: with 4 changed columns and 2 key
    // columns, the key is ?5 and ?6. For a delete it starts at ?1.
    int n = op == Update ? int(s.changed.size()) : 0;
    for (const QString &k : s.key)
        where << quoted(k) + " = ?" + QByteArray::number(++n);
    QByteArray sql;
    if (op == Insert) {
        QList<QByteArray> columns, marks;
        for (const QString &c : s.inserted) {
            columns << quoted(c);
            marks << "?" + QByteArray::number(columns.size());
        }
        sql = "INSERT INTO " + table + " (" + joined(columns, ", ") + ") VALUES (" +
              joined(marks, ", ") + ")";
    } else if (op == Update) {
        QList<QByteArray> sets;
        for (const QString &c : s.changed)
            sets << quoted(c) + " = ?" + QByteArray::number(sets.size() + 1);
        sql = "UPDATE " + table + " SET " + joined(sets, ", ") + " WHERE " + joined(where, " AND ");
    } else {
        sql = "DELETE FROM " + table + " WHERE " + joined(where, " AND ");
    }
    if (sqlite3_prepare_v3(m_handle, sql.constData(), int(sql.size()), SQLITE_PREPARE_PERSISTENT,
                           &st, nullptr) != SQLITE_OK) {
        st = nullptr;
        return nullptr;
    }
    return st;
}

// SQLite's entry point for every trigger. Checks that the first three arguments exist and that the
// table number is in range before anything is indexed with it.
void SqliteConfinement::apply(sqlite3_context *ctx, int argc, sqlite3_value **argv) {
    auto *self = static_cast<SqliteConfinement *>(sqlite3_user_data(ctx));
    if (argc < 3 || sqlite3_value_type(argv[0]) != SQLITE_INTEGER) {
        sqlite3_result_error(ctx, "bad call", -1);
        return;
    }
    const qint64 index = sqlite3_value_int64(argv[0]);
    if (index < 0 || index >= qint64(self->m_shadows.size())) {
        sqlite3_result_error(ctx, "bad call", -1);
        return;
    }
    self->apply(ctx, argc, argv, self->m_shadows[std::size_t(index)]);
}

void SqliteConfinement::apply(sqlite3_context *ctx, int argc, sqlite3_value **argv,
                              const Shadow &s) {
    const int op = sqlite3_value_int(argv[1]);
    const int keys = int(s.key.size());
    // With 2 key columns, 4 changed and 5 inserted ones, an insert has 8 arguments, an update 10
    // and a delete 5.
    const int expected = op == Insert   ? 3 + int(s.inserted.size())
                         : op == Update ? 4 + keys + int(s.changed.size())
                                        : 3 + keys;
    if ((op != Insert && op != Update && op != Delete) || argc != expected) {
        sqlite3_result_error(ctx, "bad call", -1);
        return;
    }
    // A null company is handled apart because its text would be a null pointer.
    auto refuse = [&](sqlite3_value *company, const char *what) {
        const QString code =
            sqlite3_value_type(company) == SQLITE_NULL
                ? QStringLiteral("(none)")
                : QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_value_text(company)));
        const QString why = QStringLiteral("%1 a row of company %2 in %3: user %4 may not use it")
                                .arg(QString::fromLatin1(what), code, s.table->name, m_scope.user);
        SqliteGuard::refuseRow(why);
        const QByteArray text = why.toUtf8();
        sqlite3_result_error(ctx, text.constData(), int(text.size()));
    };
    // The old row came through the view, so it is in scope; checked again all the same.
    if (!inScope(argv[2]))
        return refuse(argv[2], op == Insert ? "inserting" : op == Update ? "changing" : "deleting");
    // Without this check an update could move a row into a company outside the scope.
    if (op == Update && !inScope(argv[3]))
        return refuse(argv[3], "moving");

    const SqliteGuard::ServerStatement trusted;
    // The table's number is recovered from the address, so s must be an element of m_shadows and
    // not a copy.
    sqlite3_stmt *st = statement(std::size_t(&s - m_shadows.data()), op);
    if (!st) {
        sqlite3_result_error(ctx, sqlite3_errmsg(m_handle), -1);
        return;
    }
    // Insert: the new values; update: the changed values, then the old key; delete: the old key.
    int parameter = 0;
    // With 2 key and 4 changed columns, an update binds arguments 6 to 9 to ?1 to ?4, then the old
    // key, arguments 4 and 5, to ?5 and ?6, as statement() numbers them.
    const int first = op == Insert ? 3 : op == Update ? 4 + keys : 3;
    for (int i = first; i < argc; ++i)
        sqlite3_bind_value(st, ++parameter, argv[i]);
    if (op == Update)
        for (int i = 4; i < 4 + keys; ++i)
            sqlite3_bind_value(st, ++parameter, argv[i]);
    const int rc = sqlite3_step(st);
    if (rc != SQLITE_DONE) {
        const QByteArray text = clientMessage(QString::fromUtf8(sqlite3_errmsg(m_handle))).toUtf8();
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        sqlite3_result_error(ctx, text.constData(), int(text.size()));
        // Must follow sqlite3_result_error, which sets the code to SQLITE_ERROR. A returned row is
        // not an error code, so it is reported as SQLITE_ERROR.
        sqlite3_result_error_code(ctx, rc == SQLITE_ROW ? SQLITE_ERROR : rc);
        return;
    }
    // The statement is kept for the next row, so it must not stay active or hold on to this row's
    // values.
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    sqlite3_result_null(ctx);
}

} // namespace server
