#include "Migrations.h"

#include "ClientRole.h"
#include "Database.h"
#include "SecretColumns.h"
#include "TableSpec.h"

#include "platform/core/Exception.h"

#include <QSqlQuery>

#include <functional>

namespace server {

using platform::FieldType;

namespace {

struct Migration {
    int version;
    std::function<void(Database &, const SecretColumns &)> apply;
};

bool tableExists(Database &db, const QString &name) {
    QSqlQuery q = db.engine() == Database::Engine::SQLite
                      ? db.exec(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' "
                                               "AND lower(name) = lower(?)"),
                                {name})
                      : db.exec(QStringLiteral("SELECT 1 FROM information_schema.tables WHERE "
                                               "table_schema = current_schema() AND table_name = "
                                               "lower(?)"),
                                {name});
    return q.next();
}

void version1(Database &db, const SecretColumns &) {
    // The tables as this version defines them. A later version that changes a table adds its
    // own statements; the list of this version is not edited afterwards.
    for (const TableSpec &t : serverTables())
        db.exec(Migrations::createTable(db, t));
    db.exec(QStringLiteral("CREATE INDEX gn_sesio_ulti ON gn_sesio (fec_ulti)"));
    db.exec(
        QStringLiteral("CREATE INDEX gn_deapi_itct ON GN_DEAPI (COD_EMPR, COD_ENDP, SEC_ITCT)"));
    db.exec(QStringLiteral("CREATE INDEX gn_zelto_grup ON GN_ZELTO (COD_EMPR, COD_GRUP)"));
}

void version2(Database &db, const SecretColumns &secrets) {
    // The endpoints' authentication secrets are stored encrypted. The stored form is longer
    // than the plain value, so PostgreSQL's columns become unbounded text; the packets still
    // declare the plain widths. Values stored in the clear by version 1 are encrypted in place.
    const QString table = QStringLiteral("GN_ZELTO");
    const QStringList columns = SecretColumns::secretColumns(table);
    const bool pg = db.engine() == Database::Engine::PostgreSQL;
    if (pg)
        for (const QString &c : columns)
            db.exec(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE TEXT").arg(table, c));
    struct Plain {
        QVariant empr, endp;
        QString column, value;
    };
    QList<Plain> found;
    {
        QSqlQuery q = db.exec(QStringLiteral("SELECT COD_EMPR, COD_ENDP, %1 FROM %2")
                                  .arg(columns.join(QStringLiteral(", ")), table));
        while (q.next())
            for (int i = 0; i < columns.size(); ++i) {
                const QVariant v = q.value(2 + i);
                if (!v.isNull() && !SecretColumns::isStoredForm(v.toString()))
                    found.append({q.value(0), q.value(1), columns.at(i), v.toString()});
            }
    }
    for (const Plain &p : found)
        db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE COD_EMPR = ? AND COD_ENDP = ?")
                    .arg(table, p.column),
                {secrets.encrypt(table, p.column, p.value), p.empr, p.endp});
}

QString keyMismatchText() {
    return QStringLiteral("is not the key this database's endpoint secrets are stored with; give "
                          "the server the key file the database was set up with");
}

void version3(Database &db, const SecretColumns &secrets) {
    // The database remembers which key its secrets are stored with, so that a server given
    // another key refuses to start instead of storing new secrets under a second key. A
    // database that already holds secrets is only tied to a key they decrypt with.
    const QString table = QStringLiteral("GN_ZELTO");
    for (const QString &c : SecretColumns::secretColumns(table)) {
        QSqlQuery q =
            db.exec(QStringLiteral("SELECT %1 FROM %2 WHERE %1 IS NOT NULL").arg(c, table));
        if (!q.next())
            continue;
        try {
            secrets.decrypt(table, c, q.value(0).toString());
        } catch (const platform::DatabaseError &) {
            throw SecretKeyMismatch();
        }
        break;
    }
    db.exec(QStringLiteral("CREATE TABLE gn_clave (chk_clav VARCHAR(64) NOT NULL)"));
    db.exec(QStringLiteral("INSERT INTO gn_clave (chk_clav) VALUES (?)"),
            {QString::fromLatin1(secrets.keyCheck())});
}

void version4(Database &db, const SecretColumns &) {
    // PostgreSQL: client text sees and writes only rows of the companies its session's user may
    // use. SQLite confines it on the connection itself.
    if (db.engine() == Database::Engine::PostgreSQL)
        ClientRole::addCompanyConfinement(db);
}

void version5(Database &db, const SecretColumns &) {
    // Sessions not logged in are counted per client address when an object is created. The
    // index is all this version adds; a database rolled back by hand may hold it already.
    db.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS gn_sesio_clie ON gn_sesio (dir_clie, ind_logi)"));
}

void version6(Database &db, const SecretColumns &secrets) {
    // The users' mailbox passwords are stored encrypted like the endpoints' secrets: the column
    // becomes unbounded text on PostgreSQL and values stored in the clear are encrypted in place.
    const QString table = QStringLiteral("GN_USUAR");
    const QString column = QStringLiteral("PAS_MBOX");
    if (db.engine() == Database::Engine::PostgreSQL)
        db.exec(QStringLiteral("ALTER TABLE %1 ALTER COLUMN %2 TYPE TEXT").arg(table, column));
    QList<std::pair<QVariant, QString>> found;
    {
        QSqlQuery q = db.exec(
            QStringLiteral("SELECT COD_USUA, %1 FROM %2 WHERE %1 IS NOT NULL").arg(column, table));
        while (q.next())
            if (!SecretColumns::isStoredForm(q.value(1).toString()))
                found.append({q.value(0), q.value(1).toString()});
    }
    for (const auto &[user, plain] : found)
        db.exec(QStringLiteral("UPDATE %1 SET %2 = ? WHERE COD_USUA = ?").arg(table, column),
                {secrets.encrypt(table, column, plain), user});
}

void version7(Database &db, const SecretColumns &) {
    // Indexes only; a database rolled back by hand may hold them already.
    // A group's endpoints are read in code order: the index on company and group alone left
    // SQLite walking every endpoint of the company through the key to spare the sort; with the
    // code in it, the index gives the rows of one group in their order on both engines.
    db.exec(QStringLiteral("DROP INDEX IF EXISTS gn_zelto_grup"));
    db.exec(QStringLiteral("CREATE INDEX IF NOT EXISTS gn_zelto_grup_endp ON GN_ZELTO (COD_EMPR, "
                           "COD_GRUP, COD_ENDP)"));
    // The notes of one record of one form, as the notes button asks for them on every record
    // change: the existence check compares the upper-cased form name and key value.
    db.exec(QStringLiteral(
        "CREATE INDEX IF NOT EXISTS gn_notas_cont ON GN_NOTAS (UPPER(FOR_NOTA), UPPER(CON_CAMP))"));
}

/// Runs a step in a transaction of its own.
void inTransaction(Database &db, const std::function<void()> &step) {
    db.begin();
    try {
        step();
        db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }
}

const QList<Migration> &migrations() {
    static const QList<Migration> list{{1, version1}, {2, version2}, {3, version3}, {4, version4},
                                       {5, version5}, {6, version6}, {7, version7}};
    return list;
}

} // namespace

int Migrations::latestVersion() {
    return migrations().last().version;
}

int Migrations::currentVersion(Database &db) {
    if (!tableExists(db, QStringLiteral("gn_versi")))
        return 0;
    QSqlQuery q = db.exec(QStringLiteral("SELECT MAX(num_vers) FROM gn_versi"));
    return q.next() ? q.value(0).toInt() : 0;
}

QString Migrations::columnType(const Database &db, int fieldType, int width) {
    const bool pg = db.engine() == Database::Engine::PostgreSQL;
    switch (FieldType(fieldType)) {
    case FieldType::Int16:
        return QStringLiteral("SMALLINT");
    case FieldType::Int32:
        return QStringLiteral("INTEGER");
    case FieldType::Int64:
        return QStringLiteral("BIGINT");
    case FieldType::Float:
        return QStringLiteral("DOUBLE PRECISION");
    case FieldType::DateTime:
        return QStringLiteral("TIMESTAMP");
    case FieldType::Boolean:
        return QStringLiteral("BOOLEAN");
    case FieldType::String:
        return QStringLiteral("VARCHAR(%1)").arg(width);
    case FieldType::FixedChar:
        return QStringLiteral("CHAR(%1)").arg(width);
    case FieldType::Memo:
        return QStringLiteral("TEXT");
    case FieldType::Blob:
        return pg ? QStringLiteral("BYTEA") : QStringLiteral("BLOB");
    }
    return QStringLiteral("TEXT");
}

QString Migrations::storedColumnType(const Database &db, const TableSpec &t, const ColumnSpec &c) {
    // A secret's stored form is longer than its plain value.
    if (SecretColumns::isSecret(t.name, c.name))
        return QStringLiteral("TEXT");
    return columnType(db, int(c.type), c.width);
}

QString Migrations::createTable(const Database &db, const TableSpec &t) {
    QStringList defs;
    for (const ColumnSpec &c : t.columns)
        defs << QStringLiteral("%1 %2%3").arg(
            c.name, storedColumnType(db, t, c),
            c.required || t.key.contains(c.name) ? QStringLiteral(" NOT NULL") : QString());
    defs << QStringLiteral("PRIMARY KEY (%1)").arg(t.key.join(QStringLiteral(", ")));
    return QStringLiteral("CREATE TABLE %1 (%2)").arg(t.name, defs.join(QStringLiteral(", ")));
}

QList<int> Migrations::migrate(Database &db, const SecretColumns &secrets) {
    QList<int> applied;
    db.begin();
    try {
        if (!tableExists(db, QStringLiteral("gn_versi")))
            db.exec(QStringLiteral("CREATE TABLE gn_versi (num_vers INTEGER NOT NULL PRIMARY KEY, "
                                   "fec_apli BIGINT NOT NULL)"));
        db.commit();
    } catch (...) {
        db.rollback();
        throw;
    }
    const int current = currentVersion(db);
    if (current > latestVersion())
        throw platform::DatabaseError(
            QStringLiteral("The database is at schema version %1; this server knows up to %2")
                .arg(current)
                .arg(latestVersion()));
    const bool pg = db.engine() == Database::Engine::PostgreSQL;
    // The role client text logs in as exists before the versions that name it, and gets the
    // grants of the current schema after them, on every run.
    if (pg)
        inTransaction(db, [&] { ClientRole::prepare(db, secrets); });
    for (const Migration &m : migrations()) {
        if (m.version <= current)
            continue;
        db.begin();
        try {
            m.apply(db, secrets);
            db.exec(QStringLiteral("INSERT INTO gn_versi (num_vers, fec_apli) VALUES (?, ?)"),
                    {m.version, QDateTime::currentSecsSinceEpoch()});
            db.commit();
        } catch (...) {
            db.rollback();
            throw;
        }
        applied << m.version;
    }
    if (pg)
        inTransaction(db, [&] { ClientRole::grant(db); });
    return applied;
}

SecretKeyMismatch::SecretKeyMismatch()
    : platform::DatabaseError(QStringLiteral("The secret key ") + keyMismatchText()) {}

bool Migrations::keyMatches(Database &db, const SecretColumns &secrets) {
    QSqlQuery q = db.exec(QStringLiteral("SELECT chk_clav FROM gn_clave"));
    while (q.next())
        if (q.value(0).toString().toLatin1() != secrets.keyCheck())
            return false;
    return true;
}

QString Migrations::keyMismatch(const QString &keyFile) {
    return QStringLiteral("The secret key file %1 ").arg(keyFile) + keyMismatchText();
}

} // namespace server
