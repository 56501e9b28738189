/*
 * Checks the tables that the migrations create against two independent descriptions, and checks
 * how the migrations behave when run again. The column lists come from the database itself,
 * through a helper that brings SQLite and PostgreSQL to the same type names, so one expectation
 * serves both engines. One test compares with the catalog's definitions and the server's keys,
 * another with a list written out by hand. The last one repeats the migration and then pretends
 * that the database is newer. Each test builds its own harness for the engine of its row.
 */
#include "tests/support/ServerHarness.h"
#include "tests/support/PostgresRequired.h"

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
    // In the case the database reports: PostgreSQL folds unquoted names to lower case, so
    // comparisons have to ignore case or convert first.
    QString name;
    QString type; // upper-cased SQL type without the width
    // The declared length of a character column, 0 for a type without one.
    int width = 0;
    // Taken from the column's own constraint. SQLite does not report a primary key column as not
    // null unless it is declared so.
    bool notNull = false;
};

// Lists the columns of `table` in their declared order. An unknown table gives an empty list, not
// an error, so callers test for that.
QList<DbColumn> columnsOf(server::Database &db, const QString &table) {
    QList<DbColumn> out;
    if (db.engine() == server::Database::Engine::SQLite) {
        QSqlQuery q = db.exec(QStringLiteral("PRAGMA table_info(%1)").arg(table));
        // Splits a declared type into name and width: VARCHAR(8) gives VARCHAR and 8. For DOUBLE
        // PRECISION the second group is empty, which toInt() turns into 0.
        static const QRegularExpression typeRe(QStringLiteral("^([A-Z ]+)(?:\\((\\d+)\\))?$"));
        while (q.next()) {
            // Fields 1, 2 and 3 of table_info are the name, the declared type and the not-null
            // flag. The type is upper-cased first because the pattern accepts capitals only.
            const auto m = typeRe.match(q.value(2).toString().toUpper());
            out.append({q.value(1).toString(), m.captured(1).trimmed(), m.captured(2).toInt(),
                        q.value(3).toInt() != 0});
        }
    } else {
        // The name is lowered to match how PostgreSQL stores unquoted names, and the order is
        // asked for explicitly, since the tests compare positions.
        QSqlQuery q =
            db.exec(QStringLiteral("SELECT column_name, data_type, character_maximum_length, "
                                   "is_nullable FROM information_schema.columns WHERE table_name = "
                                   "lower(?) ORDER BY ordinal_position"),
                    {table});
        // information_schema spells types out in full; this turns them into the names used in the
        // expectations, with bytea standing for BLOB. A type not listed keeps its own lower-case
        // name, so it shows up as a mismatch.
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
        // The length is null for types other than character ones, and for text; toInt() makes that
        // 0, the same as on the SQLite side.
        while (q.next())
            out.append({q.value(0).toString(),
                        names.value(q.value(1).toString(), q.value(1).toString()),
                        q.value(2).toInt(), q.value(3).toString() == QLatin1String("NO")});
    }
    return out;
}

// The SQL type name, without width, that a catalog column should have in the database. There is no
// default case, so compilers that warn about unhandled enumerators point here when a type is
// added.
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

// Each test runs once per engine, from the rows its _data function adds. The tests do not share a
// harness, which matters because the last one leaves a false version in its database.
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

// Compares each catalog table, and the user table, with the database column by column: name,
// position, type, width and nullability, then the key.
void TestServerSchema::migratedCatalogMatchesItsDefinition() {
    QFETCH(QString, engine);
    ServerHarness h(engine, ServerHarness::testConfig(), false);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    QList<const catalog::TableDef *> tables = catalog::catalogTables();
    // The user table is later told apart by its address, so usuarTable() has to return the same
    // object on each call.
    tables << &catalog::usuarTable();
    for (const catalog::TableDef *t : tables) {
        const QList<DbColumn> db = columnsOf(h.db(), t->name);
        // An empty list means that the table was not created; the message names it.
        QVERIFY2(!db.isEmpty(), qPrintable(t->name));
        const QList<catalog::ColumnDef> stored = t->storedColumns();
        // The catalog's tables hold exactly their stored columns, in order; the user table may
        // carry the suite's further columns.
        if (t != &catalog::usuarTable())
            QCOMPARE(db.size(), stored.size());
        for (qsizetype i = 0; i < stored.size(); ++i) {
            const catalog::ColumnDef &c = stored.at(i);
            // Searched by name, not taken by index, because the user table may have other columns
            // in between, and without regard to case because of PostgreSQL's lower-case names.
            const auto found = std::find_if(db.begin(), db.end(), [&](const DbColumn &d) {
                return d.name.compare(c.name, Qt::CaseInsensitive) == 0;
            });
            const QString where = t->name + QLatin1Char('.') + c.name;
            // Must come before any use of `found`, which is past the end when the column is
            // missing.
            QVERIFY2(found != db.end(), qPrintable(where));
            // Together with the equal counts above, this rules out extra, missing and reordered
            // columns.
            if (t != &catalog::usuarTable())
                QVERIFY2(found - db.begin() == i, qPrintable(where + QStringLiteral(" order")));
            // The authentication secrets are stored encrypted, in unbounded text.
            if (server::SecretColumns::isSecret(t->name, c.name)) {
                // Only the type is compared: the definition may still give a width, while an
                // unbounded text column reports 0.
                QCOMPARE(found->type, QStringLiteral("TEXT"));
            } else {
                // The width is compared for texts only, as the database reports none for numbers
                // and timestamps.
                QCOMPARE(found->type, expectedType(c.type));
                if (c.isText())
                    QVERIFY2(found->width == c.width, qPrintable(where));
            }
            // Key columns must be not null even if the definition does not mark them as required.
            // The test works both ways: a column that is not null without either reason fails too.
            const bool key = t->key.contains(c.name, Qt::CaseInsensitive);
            QVERIFY2(found->notNull == (c.required || key), qPrintable(where));
        }
        // Keys as given.
        const server::TableSpec *spec = server::findTable(t->name);
        // Stops here if the server does not know the table, before `spec` is used.
        QVERIFY(spec);
        // Joined in order, so the same key columns in another sequence count as a difference; only
        // the case of the names is ignored.
        QCOMPARE(QStringList(spec->key).join(u',').toUpper(), t->key.join(u',').toUpper());
    }
}

// The columns every table must have, in order: name, stored type with its width, NN for not
// null. Written out here, not read from the server's table definitions, so that a changed
// definition shows. The endpoints' authentication secrets are stored encrypted, in unbounded
// text; the packets still declare their plain width.
void TestServerSchema::everyTableIsCreatedAsSpecified() {
    QFETCH(QString, engine);
    ServerHarness h(engine, ServerHarness::testConfig(), false);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    // Compared as whole strings, so the spacing, the ", " between columns and the upper-case names
    // matter. The case of a table name does not: SQLite ignores it and the PostgreSQL query lowers
    // it.
    static const std::pair<const char *, const char *> expected[] = {
        {"GN_GIAPI", "ACT_USUA VARCHAR(8) NN, ACT_HORA TIMESTAMP NN, ACT_ESTA VARCHAR(1) NN, "
                     "CAS_CONT INTEGER, ADJ_GUID VARCHAR(36), COD_EMPR SMALLINT NN, "
                     "COD_GRUP INTEGER NN, NMB_GRUP VARCHAR(100) NN, DES_GRUP VARCHAR(255) NN, "
                     "IND_ACTI VARCHAR(1) NN"},
        {"GN_DUGIA", "ACT_USUA VARCHAR(8) NN, ACT_HORA TIMESTAMP NN, ACT_ESTA VARCHAR(1) NN, "
                     "COD_EMPR SMALLINT NN, COD_GRUP INTEGER NN, COD_USUA VARCHAR(8) NN"},
        {"GN_ZELTO", "ACT_USUA VARCHAR(8) NN, ACT_HORA TIMESTAMP NN, ACT_ESTA VARCHAR(1) NN, "
                     "CAS_CONT INTEGER, ADJ_GUID VARCHAR(36), COD_EMPR SMALLINT NN, "
                     "COD_ENDP SMALLINT NN, COD_GRUP INTEGER NN, NMB_ENDP VARCHAR(100) NN, "
                     "MET_ENDP VARCHAR(1) NN, URL_ENDP VARCHAR(100) NN, RES_ENDP VARCHAR(100) NN, "
                     "AUT_ENDP VARCHAR(1) NN, AUT_USUA VARCHAR(20), AUT_PASS TEXT, AUT_TOKN TEXT, "
                     "DES_ENDP VARCHAR(255) NN, BDY_FRMT VARCHAR(1) NN, AUT_UENP VARCHAR(1), "
                     "AUT_CNDP SMALLINT, AUT_ITEM VARCHAR(20)"},
        {"GN_DEAPI", "ACT_USUA VARCHAR(8) NN, ACT_HORA TIMESTAMP NN, ACT_ESTA VARCHAR(1) NN, "
                     "COD_EMPR SMALLINT NN, COD_ENDP SMALLINT NN, SEC_ITEM SMALLINT NN, "
                     "NMB_ITEM VARCHAR(100) NN, TYP_ITEM VARCHAR(1) NN, TYP_DATA VARCHAR(1) NN, "
                     "VAL_ITEM VARCHAR(100), SEC_ITCT SMALLINT, USE_ENDP VARCHAR(1), "
                     "END_CODE SMALLINT, VAL_ENDP VARCHAR(20)"},
        {"GN_USUAR", "COD_USUA CHAR(8) NN, NOM_USUA CHAR(40) NN, EST_USUA VARCHAR(1), "
                     "COD_LANG SMALLINT, USU_MBOX VARCHAR(100), PAS_MBOX TEXT"},
        {"GN_NOTAS", "FOR_NOTA CHAR(20) NN, RMT_NOTA INTEGER NN, CAM_NOTA CHAR(8), "
                     "CON_CAMP CHAR(255), ALE_NOTA CHAR(1), TIP_ALER CHAR(1), FEC_ALER TIMESTAMP, "
                     "CUM_ALER CHAR(1), TEM_NOTA CHAR(50), PRI_ALER CHAR(1), COR_ALER CHAR(1), "
                     "USU_NOTA CHAR(8), USU_ALTE CHAR(8), FEC_NOTA TIMESTAMP, DES_NOT1 CHAR(50), "
                     "DES_NOT2 CHAR(50), DES_NOT3 CHAR(50), DES_NOT4 CHAR(50), DES_NOT5 CHAR(50), "
                     "MOS_NOTA CHAR(1), LIT_NOTA TEXT, ACT_USUA CHAR(8), ACT_HORA TIMESTAMP, "
                     "ACT_ESTA CHAR(1)"},
        {"GN_CONOT",
         "ACT_USUA CHAR(8), ACT_HORA TIMESTAMP, ACT_ESTA CHAR(1), FOR_NOTA CHAR(20) NN, "
         "RMT_NOTA INTEGER NN, COD_EMPR SMALLINT NN, COD_EMPL DOUBLE PRECISION NN"},
        {"GN_NFILE",
         "ACT_USUA CHAR(8), ACT_HORA TIMESTAMP, ACT_ESTA CHAR(1), FOR_NOTA CHAR(20) NN, "
         "RMT_NOTA INTEGER NN, RUT_FILE CHAR(250) NN, DES_FILE CHAR(255)"},
        {"gn_docum", "COD_EMPR SMALLINT NN, COD_DOCU SMALLINT NN, CON_LINE VARCHAR(1), "
                     "COD_CONS SMALLINT"},
        {"gn_conse", "COD_EMPR SMALLINT NN, COD_CONS SMALLINT NN, PER_CONS VARCHAR(1), "
                     "NUM_CONS INTEGER"},
        {"gn_perco", "COD_EMPR SMALLINT NN, COD_CONS SMALLINT NN, ANO_PERI SMALLINT NN, "
                     "MES_PERI SMALLINT NN, NUM_CONS INTEGER, MAX_CONS INTEGER"},
        {"GN_DBNDX", "COD_PROG VARCHAR(30) NN, COD_VARI VARCHAR(8) NN"},
        {"GN_BANDX", "COD_VARI CHAR(8) NN, DES_VARI TEXT, VAL_VARI CHAR(20), EMP_VARI SMALLINT NN, "
                     "PAI_VARI SMALLINT NN"},
        {"GN_EMPRE", "COD_EMPR SMALLINT NN, INI_EMPR CHAR(10), NOM_EMPR CHAR(80), BMP_REPO BLOB, "
                     "NIT_EMPR DOUBLE PRECISION NN, PAI_EMPR SMALLINT"},
        {"GN_WEBSE", "TIP_SERV VARCHAR(3) NN, WES_URLU VARCHAR(255)"},
        {"gn_uempr", "COD_USUA CHAR(8) NN, COD_EMPR SMALLINT NN, TIP_USUA VARCHAR(1) NN, "
                     "PER_USUA VARCHAR(9), BLQ_USUA VARCHAR(1)"},
        {"bi_emple", "COD_EMPR SMALLINT NN, COD_EMPL DOUBLE PRECISION NN, NOM_EMPL VARCHAR(40), "
                     "APE_EMPL VARCHAR(40), IND_ACTI VARCHAR(1), TIP_DOCU VARCHAR(2), "
                     "COD_INTE VARCHAR(20), SEX_EMPL VARCHAR(1), NAC_IONA VARCHAR(20), "
                     "FEC_NACI TIMESTAMP, EST_CIVI VARCHAR(1)"},
        {"nm_contr", "COD_EMPR SMALLINT NN, COD_EMPL DOUBLE PRECISION NN, NRO_CONT SMALLINT NN, "
                     "IND_ACTI VARCHAR(1), COD_CARG VARCHAR(10), COD_CCOS VARCHAR(10), "
                     "COD_CENP VARCHAR(10), COD_AREA VARCHAR(10), COD_GPRO VARCHAR(10), "
                     "COD_TNOM VARCHAR(10), TIP_CONT VARCHAR(10), TIP_SALA VARCHAR(10), "
                     "FOR_PAGO VARCHAR(10), COD_ARBO VARCHAR(10), IDE_ARBO VARCHAR(10), "
                     "COD_NIV1 VARCHAR(10), COD_NIV2 VARCHAR(10), COD_NIV3 VARCHAR(10), "
                     "COD_NIV4 VARCHAR(10), COD_NIV5 VARCHAR(10), COD_NIV6 VARCHAR(10), "
                     "COD_NIV7 VARCHAR(10), RMT_NIVE SMALLINT, FEC_INGR TIMESTAMP"},
        {"gn_crede", "COD_USUA VARCHAR(8) NN, HAS_CRED VARCHAR(255) NN, EST_CRED VARCHAR(1) NN, "
                     "ADM_USUA VARCHAR(1) NN, FEC_CAMB BIGINT NN"},
        {"gn_sesio", "OBJ_IDEN VARCHAR(32) NN, CLS_IDEN VARCHAR(64) NN, COD_USUA VARCHAR(8), "
                     "COD_EMPR SMALLINT, IND_LOGI SMALLINT NN, FEC_CREA BIGINT NN, "
                     "FEC_ULTI BIGINT NN, NOM_PROG VARCHAR(30), PRO_TOCO VARCHAR(20), "
                     "DIR_CLIE VARCHAR(64)"},
    };
    for (const auto &[table, columns] : expected) {
        QStringList stored;
        // Rebuilds the notation of the list above: the name act_usua with type VARCHAR, width 8
        // and not null becomes "ACT_USUA VARCHAR(8) NN".
        for (const DbColumn &c : columnsOf(h.db(), QString::fromLatin1(table))) {
            QString text = c.name.toUpper() + QLatin1Char(' ') + c.type;
            // Zero means no width, so SMALLINT or TEXT is written without parentheses.
            if (c.width)
                text += QStringLiteral("(%1)").arg(c.width);
            if (c.notNull)
                text += QStringLiteral(" NN");
            stored << text;
        }
        // Reports a missing table by its name, which is clearer than a comparison with an empty
        // text.
        QVERIFY2(!stored.isEmpty(), table);
        // One comparison covers names, order, types, widths and nullability, and an extra column
        // at the end fails as well.
        QCOMPARE(stored.join(QStringLiteral(", ")), QString::fromLatin1(columns));
    }
}

// Goes through three states of one database: migrated already, migrated again without effect, and
// marked as newer than this server knows.
void TestServerSchema::migrationsRunOnceAndRefuseNewerDatabases() {
    QFETCH(QString, engine);
    ServerHarness h(engine, ServerHarness::testConfig(), false);
    if (!h.ok())
        GN_SKIP_WITHOUT_POSTGRES(h.skipReason());
    // The harness has migrated the database while being set up, so it must already stand at the
    // latest version.
    QCOMPARE(server::Migrations::currentVersion(h.db()), server::Migrations::latestVersion());
    const server::SecretColumns secrets(ServerHarness::testSecretKey());
    // An empty result means that no migration was applied the second time.
    QVERIFY(server::Migrations::migrate(h.db(), secrets).isEmpty());
    // Records a version one above the latest, as a newer server would have done. The row stays in
    // the database, so the checks that need a normal version have to come before it.
    h.db().exec(QStringLiteral("INSERT INTO gn_versi (num_vers, fec_apli) VALUES (?, 0)"),
                {server::Migrations::latestVersion() + 1});
    // Any exception derived from std::exception passes; the test fixes that the migration refuses,
    // not how it words the refusal.
    QVERIFY_THROWS_EXCEPTION(std::exception, server::Migrations::migrate(h.db(), secrets));
}

// Provides a main() with a QCoreApplication, which Qt needs to load its SQL driver plugins, and
// without a GUI.
QTEST_GUILESS_MAIN(TestServerSchema)
#include "tst_ServerSchema.moc"
