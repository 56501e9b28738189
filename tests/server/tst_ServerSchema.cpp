#include "tests/support/ServerHarness.h"

#include "catalog/schema/CatalogSchema.h"
#include "server/core/Database.h"
#include "server/core/Migrations.h"
#include "server/core/SecretColumns.h"
#include "server/core/TableSpec.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <QTest>

using testsupport::ServerHarness;

namespace {

/// A column as the database reports it.
struct DbColumn {
    QString name;
    QString type; // upper-cased SQL type without the width
    int width = 0;
    bool notNull = false;
};

QList<DbColumn> columnsOf(server::Database &db, const QString &table) {
    QList<DbColumn> out;
    if (db.engine() == server::Database::Engine::SQLite) {
        QSqlQuery q = db.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        static const QRegularExpression typeRe(QStringLiteral("^([A-Z ]+)(?:\\((\\d+)\\))?$"));
        while (q.next()) {
            const auto m = typeRe.match(q.value(2).toString().toUpper());
            out.append({q.value(1).toString(), m.captured(1).trimmed(), m.captured(2).toInt(),
                        q.value(3).toInt() != 0});
        }
    } else {
        QSqlQuery q =
            db.exec(QStringLiteral("SELECT column_name, data_type, character_maximum_length, "
                                   "is_nullable FROM information_schema.columns WHERE table_name = "
                                   "lower(?) ORDER BY ordinal_position"),
                    {table});
        static const QHash<QString, QString> names{
            {QStringLiteral("smallint"), QStringLiteral("SMALLINT")},
            {QStringLiteral("integer"), QStringLiteral("INTEGER")},
            {QStringLiteral("bigint"), QStringLiteral("BIGINT")},
            {QStringLiteral("character varying"), QStringLiteral("VARCHAR")},
            {QStringLiteral("character"), QStringLiteral("CHAR")},
            {QStringLiteral("timestamp without time zone"), QStringLiteral("TIMESTAMP")},
            {QStringLiteral("double precision"), QStringLiteral("DOUBLE PRECISION")},
            {QStringLiteral("text"), QStringLiteral("TEXT")},
            {QStringLiteral("bytea"), QStringLiteral("BLOB")}};
        while (q.next())
            out.append({q.value(0).toString(),
                        names.value(q.value(1).toString(), q.value(1).toString()),
                        q.value(2).toInt(), q.value(3).toString() == QLatin1String("NO")});
    }
    return out;
}

QString expectedType(catalog::ColumnType t) {
    switch (t) {
    case catalog::ColumnType::Int16:
        return QStringLiteral("SMALLINT");
    case catalog::ColumnType::Int32:
        return QStringLiteral("INTEGER");
    case catalog::ColumnType::Text:
        return QStringLiteral("VARCHAR");
    case catalog::ColumnType::FixedText:
        return QStringLiteral("CHAR");
    case catalog::ColumnType::Timestamp:
        return QStringLiteral("TIMESTAMP");
    }
    return {};
}

} // namespace

class TestServerSchema : public QObject {
    Q_OBJECT

private slots:
    void migratedCatalogMatchesItsDefinition_data() { ServerHarness::addEngineRows(); }
    void migratedCatalogMatchesItsDefinition();
    void everyTableIsCreatedAsSpecified_data() { ServerHarness::addEngineRows(); }
    void everyTableIsCreatedAsSpecified();
    void migrationsRunOnceAndRefuseNewerDatabases_data() { ServerHarness::addEngineRows(); }
    void migrationsRunOnceAndRefuseNewerDatabases();
};

void TestServerSchema::migratedCatalogMatchesItsDefinition() {
    QFETCH(QString, engine);
    ServerHarness h(engine, ServerHarness::testConfig(), false);
    if (!h.ok())
        QSKIP(qPrintable(h.skipReason()));
    QList<const catalog::TableDef *> tables = catalog::catalogTables();
    tables << &catalog::usuarTable();
    for (const catalog::TableDef *t : tables) {
        const QList<DbColumn> db = columnsOf(h.db(), t->name);
        QVERIFY2(!db.isEmpty(), qPrintable(t->name));
        const QList<catalog::ColumnDef> stored = t->storedColumns();
        // The catalog's tables hold exactly their stored columns, in order; the user table may
        // carry the suite's further columns.
        if (t != &catalog::usuarTable())
            QCOMPARE(db.size(), stored.size());
        for (qsizetype i = 0; i < stored.size(); ++i) {
            const catalog::ColumnDef &c = stored.at(i);
            const auto found = std::find_if(db.begin(), db.end(), [&](const DbColumn &d) {
                return d.name.compare(c.name, Qt::CaseInsensitive) == 0;
            });
            const QString where = t->name + QLatin1Char('.') + c.name;
            QVERIFY2(found != db.end(), qPrintable(where));
            if (t != &catalog::usuarTable())
                QVERIFY2(found - db.begin() == i, qPrintable(where + QStringLiteral(" order")));
            // The authentication secrets are stored encrypted, in unbounded text.
            if (server::SecretColumns::isSecret(t->name, c.name)) {
                QCOMPARE(found->type, QStringLiteral("TEXT"));
            } else {
                QCOMPARE(found->type, expectedType(c.type));
                if (c.isText())
                    QVERIFY2(found->width == c.width, qPrintable(where));
            }
            const bool key = t->key.contains(c.name, Qt::CaseInsensitive);
            QVERIFY2(found->notNull == (c.required || key), qPrintable(where));
        }
        // Keys as given.
        const server::TableSpec *spec = server::findTable(t->name);
        QVERIFY(spec);
        QCOMPARE(QStringList(spec->key).join(u',').toUpper(), t->key.join(u',').toUpper());
    }
}

void TestServerSchema::everyTableIsCreatedAsSpecified() {
    QFETCH(QString, engine);
    ServerHarness h(engine, ServerHarness::testConfig(), false);
    if (!h.ok())
        QSKIP(qPrintable(h.skipReason()));
    for (const char *name :
         {"GN_GIAPI", "GN_DUGIA", "GN_ZELTO", "GN_DEAPI", "GN_USUAR", "GN_NOTAS", "GN_CONOT",
          "GN_NFILE", "gn_docum", "gn_conse", "gn_perco", "GN_DBNDX", "GN_BANDX", "GN_EMPRE",
          "GN_WEBSE", "gn_uempr", "bi_emple", "nm_contr", "gn_crede", "gn_sesio"}) {
        const server::TableSpec *spec = server::findTable(QString::fromLatin1(name));
        QVERIFY2(spec, name);
        const QList<DbColumn> db = columnsOf(h.db(), spec->name);
        QCOMPARE(db.size(), spec->columns.size());
        for (qsizetype i = 0; i < db.size(); ++i) {
            const server::ColumnSpec &c = spec->columns.at(i);
            QVERIFY2(db[i].name.compare(c.name, Qt::CaseInsensitive) == 0, qPrintable(c.name));
            QString type = server::Migrations::storedColumnType(h.db(), *spec, c);
            type = type.section(QLatin1Char('('), 0, 0);
            if (type == QLatin1String("BYTEA"))
                type = QStringLiteral("BLOB");
            QCOMPARE(db[i].type, type);
            // A secret stored encrypted is unbounded text; the packets declare its plain width.
            if (c.width && !server::SecretColumns::isSecret(spec->name, c.name))
                QCOMPARE(db[i].width, c.width);
        }
    }
}

void TestServerSchema::migrationsRunOnceAndRefuseNewerDatabases() {
    QFETCH(QString, engine);
    ServerHarness h(engine, ServerHarness::testConfig(), false);
    if (!h.ok())
        QSKIP(qPrintable(h.skipReason()));
    QCOMPARE(server::Migrations::currentVersion(h.db()), server::Migrations::latestVersion());
    const server::SecretColumns secrets(ServerHarness::testSecretKey());
    QVERIFY(server::Migrations::migrate(h.db(), secrets).isEmpty());
    h.db().exec(QStringLiteral("INSERT INTO gn_versi (num_vers, fec_apli) VALUES (?, 0)"),
                {server::Migrations::latestVersion() + 1});
    QVERIFY_THROWS_EXCEPTION(std::exception, server::Migrations::migrate(h.db(), secrets));
}

QTEST_GUILESS_MAIN(TestServerSchema)
#include "tst_ServerSchema.moc"
