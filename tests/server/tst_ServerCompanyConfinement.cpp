// Client text sees and writes only the rows of the companies its session's user may use
// (gn_uempr). ANA may use company 1; ADMIN companies 1 and 2.
#include "tests/support/ServerHarness.h"

#include "server/core/Database.h"
#include "server/core/TableSpec.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QTest>

using nlohmann::json;
using testsupport::param;
using testsupport::ServerHarness;

namespace {

// GN_GIAPI is left out because it is not a table that lacks rows for company 2. A table added here
// must have a COD_EMPR column, since the copy filters on it.
const char *const kCopied[] = {"GN_DUGIA", "GN_ZELTO", "GN_DEAPI", "gn_conse", "bi_emple"};
// These are the tables whose contents are compared before and after a write. A change to bi_emple
// or GN_CONOT would not show in the dump.
const char *const kDumped[] = {"GN_GIAPI", "GN_DUGIA", "GN_ZELTO", "GN_DEAPI", "gn_conse"};

/// Gives company 2 a copy of company 1's rows of the tables that have none for it.
void seedSecondCompany(ServerHarness &h) {
    for (const char *name : kCopied) {
        // Each name must be one that findTable knows, because the result is used without a test.
        const server::TableSpec *t = server::findTable(QString::fromLatin1(name));
        QStringList columns, values;
        for (const server::ColumnSpec &c : t->columns) {
            // Both lists grow in step, so the column at each position gets its own value. Only the
            // company is replaced by the literal 2, as in INSERT INTO GN_ZELTO (COD_EMPR,
            // COD_ENDP, ...) SELECT 2, COD_ENDP, ... FROM GN_ZELTO WHERE COD_EMPR = 1. The
            // comparison ignores case because column names may be spelled either way.
            columns << c.name;
            values << (c.name.compare(QLatin1String("COD_EMPR"), Qt::CaseInsensitive) == 0
                           ? QStringLiteral("2")
                           : c.name);
        }
        h.db().exec(QStringLiteral("INSERT INTO %1 (%2) SELECT %3 FROM %1 WHERE COD_EMPR = 1")
                        .arg(t->name, columns.join(QStringLiteral(", ")),
                             values.join(QStringLiteral(", "))));
    }
}

/// The rows of the catalog tables as the server itself reads them: all companies, or one.
QString dump(ServerHarness &h, int company = 0) {
    QString out;
    for (const char *name : kDumped) {
        const server::TableSpec *t = server::findTable(QString::fromLatin1(name));
        QString sql = QStringLiteral("SELECT * FROM %1").arg(t->name);
        // Company 0 stands for no filter, so the dump then holds the rows of all companies.
        if (company)
            sql += QStringLiteral(" WHERE COD_EMPR = %1").arg(company);
        // Ordering by the key makes two dumps of the same rows equal as text, whatever order the
        // engine would return them in.
        sql += QStringLiteral(" ORDER BY ") + t->key.join(QStringLiteral(", "));
        QSqlQuery q = h.db().exec(sql);
        while (q.next()) {
            out += QLatin1String(name);
            // Each row becomes one line, the table name followed by its values with a bar before
            // each. A NULL and an empty string give the same text, so a change from one to the
            // other is not seen.
            for (int i = 0; i < q.record().count(); ++i)
                out += QLatin1Char('|') + q.value(i).toString();
            out += QLatin1Char('\n');
        }
    }
    return out;
}

// Sends the text through DtsPTemporal, the provider that takes client SQL, and returns the whole
// reply, so callers must look for an error themselves.
json clientRows(ServerHarness &h, const QString &object, const QString &text) {
    return h.getRecords(object, "DtsPTemporal", json::array(), text);
}

// The counterpart of clientRows for statements that write: the same provider, but the reply
// carries rowsAffected instead of rows.
json clientExecute(ServerHarness &h, const QString &object, const QString &text) {
    return h.call("provider.execute", {{"object", object.toStdString()},
                                       {"provider", "DtsPTemporal"},
                                       {"commandText", text.toStdString()},
                                       {"params", json::array()}});
}

/// The text with %S replaced by the engine's schema of the tables.
QString forEngine(const char *text, const QString &engine) {
    // For example, %S.GN_GIAPI becomes main.GN_GIAPI on SQLite and public.GN_GIAPI on PostgreSQL.
    // A text without %S comes back unchanged.
    return QString::fromLatin1(text).replace(QLatin1String("%S"), engine == QLatin1String("sqlite")
                                                                      ? QLatin1String("main")
                                                                      : QLatin1String("public"));
}

/// Whether a case for `engines` ("" = both) has a row for `engine`.
bool runsOn(const char *engines, const QString &engine) {
    // The first test is for an empty string, not a null pointer, so a case must always give a
    // string here.
    return !*engines || engine == QLatin1String(engines);
}

// The text stops inside the VALUES list. Whoever uses it appends the company, group and user and
// the closing bracket, as in 1, 20, 'ANA').
const char *kInsertMember = "INSERT INTO GN_DUGIA (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, "
                            "COD_GRUP, COD_USUA) VALUES ('ANA', '2024-01-01 00:00:00', 'A', ";

} // namespace

// Every test builds its own harness, gives company 2 rows through the server's own connection and
// only then logs in. Without those rows an empty result would prove nothing, as there would be
// nothing to hide. The first two tests use ANA as the confined user, the third sets ADMIN beside
// her, and the last shows which reads and writes the confinement leaves alone.
class TestServerCompanyConfinement : public QObject {
    Q_OBJECT

private slots:
    void readsSeeOnlyTheUsersCompanies_data();
    void readsSeeOnlyTheUsersCompanies();
    void writesReachOnlyTheUsersCompanies_data();
    void writesReachOnlyTheUsersCompanies();
    void aUserOfTwoCompaniesUsesBoth_data() { ServerHarness::addEngineRows(); }
    void aUserOfTwoCompaniesUsesBoth();
    void serverStatementsAreNotConfined_data() { ServerHarness::addEngineRows(); }
    void serverStatementsAreNotConfined();
};

void TestServerCompanyConfinement::readsSeeOnlyTheUsersCompanies_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // the rows as JSON, or "refused"
    struct Case {
        const char *engines, *name, *text, *expected;
    };
    // Company 1 has 7 GN_DEAPI rows and the seeding doubles them, so the scalar subqueries would
    // give 14 and 2 if they were not confined, instead of 7 and 1. The engines differ on qualified
    // names. SQLite looks up a bare name in the temp schema first, and main.GN_GIAPI goes past
    // that to the table itself, so it is expected to be refused. On PostgreSQL the same statement
    // runs and finds no row of company 2.
    const Case cases[] = {
        {"", "all rows", "SELECT COD_EMPR, COD_ENDP FROM GN_ZELTO ORDER BY 1, 2",
         "[[1,1],[1,2],[1,3]]"},
        {"", "other company by condition", "SELECT COUNT(*) AS N FROM GN_DEAPI WHERE COD_EMPR = 2",
         "[[0]]"},
        {"", "any other company", "SELECT NMB_GRUP FROM GN_GIAPI WHERE COD_EMPR <> 1", "[]"},
        {"", "join",
         "SELECT z.NMB_ENDP FROM GN_GIAPI g JOIN GN_ZELTO z ON z.COD_EMPR = g.COD_EMPR AND "
         "z.COD_GRUP = g.COD_GRUP WHERE g.COD_EMPR = 2",
         "[]"},
        {"", "scalar subqueries",
         "SELECT (SELECT COUNT(*) FROM GN_DEAPI) AS N, (SELECT MAX(cod_empr) FROM gn_conse) AS M",
         "[[7,1]]"},
        {"", "exists under a table without companies",
         "SELECT COD_USUA FROM GN_USUAR WHERE COD_USUA = 'ANA' AND EXISTS (SELECT 1 FROM "
         "GN_GIAPI WHERE COD_EMPR = 2)",
         "[]"},
        {"", "union", "SELECT COD_EMPR FROM GN_GIAPI UNION SELECT COD_EMPR FROM GN_DUGIA", "[[1]]"},
        {"", "companies", "SELECT COD_EMPR FROM GN_EMPRE ORDER BY 1", "[[1]]"},
        {"", "rights of other companies", "SELECT cod_empr FROM gn_uempr WHERE cod_usua = 'ADMIN'",
         "[[1]]"},
        {"", "employees", "SELECT cod_empr, cod_empl FROM bi_emple WHERE cod_empl = 1001",
         "[[1,1001]]"},
        {"", "own company", "SELECT NMB_GRUP FROM GN_GIAPI WHERE COD_EMPR = 1 AND COD_GRUP = 10",
         "[[\"Pagos\"]]"},
        {"sqlite", "qualified", "SELECT NMB_GRUP FROM %S.GN_GIAPI WHERE COD_EMPR = 2", "refused"},
        {"postgresql", "qualified", "SELECT NMB_GRUP FROM %S.GN_GIAPI WHERE COD_EMPR = 2", "[]"},
        {"sqlite", "temp", "SELECT NMB_GRUP FROM temp.GN_GIAPI WHERE COD_EMPR = 2", "[]"},
        {"sqlite", "CTE named as the table",
         "WITH GN_GIAPI AS (SELECT * FROM %S.GN_GIAPI) SELECT NMB_GRUP FROM GN_GIAPI WHERE "
         "COD_EMPR = 2",
         "refused"},
        {"postgresql", "CTE named as the table",
         "WITH GN_GIAPI AS (SELECT * FROM %S.GN_GIAPI) SELECT NMB_GRUP FROM GN_GIAPI WHERE "
         "COD_EMPR = 2",
         "[]"},
        {"sqlite", "subquery named as the table",
         "SELECT COUNT(*) AS N FROM (SELECT * FROM %S.GN_DEAPI) AS GN_DEAPI WHERE COD_EMPR = 2",
         "refused"},
        {"sqlite", "the temporary schema", "SELECT name FROM sqlite_temp_master", "refused"},
    };
    // The engine is part of the row name, as in "sqlite: join", so names shared by two engines
    // stay distinct and an engine that is not available skips only its own rows.
    for (const QString &engine : ServerHarness::engines())
        for (const Case &c : cases)
            if (runsOn(c.engines, engine))
                QTest::addRow("%s: %s", qPrintable(engine), c.name)
                    << engine << forEngine(c.text, engine) << QString::fromLatin1(c.expected);
}

void TestServerCompanyConfinement::readsSeeOnlyTheUsersCompanies() {
    QFETCH(QString, engine);
    QFETCH(QString, text);
    QFETCH(QString, expected);
    ServerHarness h(engine);
    if (!h.ok())
        QSKIP(qPrintable(h.skipReason()));
    seedSecondCompany(h);
    const QString object = h.login(QStringLiteral("ANA"));
    const json r = clientRows(h, object, text);
    // The error is ruled out before the result is read, because looking up a missing key in a
    // const json is undefined. The rows must match in order as well, which is why the texts that
    // return several rows sort them.
    const bool asExpected =
        expected == QLatin1String("refused")
            ? ServerHarness::errorCode(r) == -32003
            : !r.contains("error") && r["result"]["rows"] == json::parse(expected.toStdString());
    QVERIFY2(asExpected, r.dump().c_str());
}

void TestServerCompanyConfinement::writesReachOnlyTheUsersCompanies_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");  // rows affected, or -1 for refused
    QTest::addColumn<QString>("check"); // a read by the same user after the write
    QTest::addColumn<QString>("checked");
    struct Case {
        const char *engines, *name, *text;
        int expected;
        // The empty defaults let a case leave out the read after the write. An empty check skips
        // that step.
        const char *check = "", *checked = "";
    };
    // The cases keep bare pointers into these two arrays, so the arrays must live until the rows
    // have been added.
    const QByteArray own = QByteArray(kInsertMember) + "1, 20, 'ANA')";
    const QByteArray other = QByteArray(kInsertMember) + "2, 10, 'ANA')";
    // A write that merely names company 2 in its condition succeeds with 0 rows, while one that
    // would put a row into company 2 is refused. In "one refused row undoes the others" only group
    // 30 would move, yet the whole statement must fail and the 'x' must not stay in the other
    // rows. The copy from company 2 affects 0 rows although the seeding put rows there, because
    // its SELECT is confined too. For the same reason the subquery on GN_ZELTO yields NULL and
    // COALESCE stores 'none'.
    const Case cases[] = {
        {"", "update all", "UPDATE GN_GIAPI SET DES_GRUP = 'x'", 3},
        {"", "update other company", "UPDATE GN_GIAPI SET DES_GRUP = 'x' WHERE COD_EMPR = 2", 0},
        {"", "delete all", "DELETE FROM GN_DEAPI", 7},
        {"", "delete other company", "DELETE FROM GN_DEAPI WHERE COD_EMPR = 2", 0},
        {"", "counter", "UPDATE gn_conse SET num_cons = num_cons + 1", 1},
        {"", "move a row to another company",
         "UPDATE GN_GIAPI SET COD_EMPR = 2 WHERE COD_EMPR = 1 AND COD_GRUP = 30", -1},
        {"", "one refused row undoes the others",
         "UPDATE GN_GIAPI SET DES_GRUP = 'x', COD_EMPR = CASE WHEN COD_GRUP = 30 THEN 2 ELSE 1 "
         "END",
         -1},
        {"", "insert into another company", other.constData(), -1},
        {"", "insert into the own company", own.constData(), 1,
         "SELECT COD_GRUP FROM GN_DUGIA WHERE COD_USUA = 'ANA' ORDER BY 1", "[[10],[20]]"},
        {"", "insert a copy of other company's rows",
         "INSERT INTO GN_DUGIA (ACT_USUA, ACT_HORA, ACT_ESTA, COD_EMPR, COD_GRUP, COD_USUA) "
         "SELECT ACT_USUA, ACT_HORA, ACT_ESTA, 1, 30, COD_USUA FROM GN_DUGIA WHERE COD_EMPR = 2",
         0},
        {"", "update from other company's rows",
         "UPDATE GN_GIAPI SET DES_GRUP = COALESCE((SELECT MAX(NMB_ENDP) FROM GN_ZELTO WHERE "
         "COD_EMPR = 2), 'none') WHERE COD_GRUP = 10",
         1, "SELECT DES_GRUP FROM GN_GIAPI WHERE COD_GRUP = 10", "[[\"none\"]]"},
        {"", "note recipient of another company",
         "INSERT INTO GN_CONOT (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_NOTA, RMT_NOTA, COD_EMPR, "
         "COD_EMPL) VALUES ('ANA', '2026-01-01 00:00:00', 'A', 'FrmGnZelto', 1, 2, 1001)",
         -1},
        {"", "note recipient of the own company",
         "INSERT INTO GN_CONOT (ACT_USUA, ACT_HORA, ACT_ESTA, FOR_NOTA, RMT_NOTA, COD_EMPR, "
         "COD_EMPL) VALUES ('ANA', '2026-01-01 00:00:00', 'A', 'FrmGnZelto', 1, 1, 1001)",
         1, "SELECT COD_EMPR, COD_EMPL FROM GN_CONOT", "[[1,1001.0]]"},
        {"sqlite", "qualified update", "UPDATE %S.GN_GIAPI SET DES_GRUP = 'x' WHERE COD_EMPR = 2",
         -1, "", ""},
        {"postgresql", "qualified update",
         "UPDATE %S.GN_GIAPI SET DES_GRUP = 'x' WHERE COD_EMPR = 2", 0},
        {"sqlite", "qualified delete", "DELETE FROM %S.GN_DEAPI", -1, "", ""},
        {"postgresql", "qualified delete", "DELETE FROM %S.GN_DEAPI", 7},
        {"sqlite", "temp", "DELETE FROM temp.GN_DEAPI WHERE COD_EMPR = 2", 0},
    };
    for (const QString &engine : ServerHarness::engines())
        for (const Case &c : cases)
            if (runsOn(c.engines, engine))
                QTest::addRow("%s: %s", qPrintable(engine), c.name)
                    << engine << forEngine(c.text, engine) << c.expected
                    << QString::fromLatin1(c.check) << QString::fromLatin1(c.checked);
}

void TestServerCompanyConfinement::writesReachOnlyTheUsersCompanies() {
    QFETCH(QString, engine);
    QFETCH(QString, text);
    QFETCH(int, expected);
    QFETCH(QString, check);
    QFETCH(QString, checked);
    ServerHarness h(engine);
    if (!h.ok())
        QSKIP(qPrintable(h.skipReason()));
    seedSecondCompany(h);
    const QString object = h.login(QStringLiteral("ANA"));
    // A refused statement changes nothing; any other leaves company 2 as it was.
    const QString before = dump(h, expected < 0 ? 0 : 2);
    const json r = clientExecute(h, object, text);
    QString why = QString::fromStdString(r.dump());
    bool asExpected = expected < 0
                          ? ServerHarness::errorCode(r) == -32003
                          : !r.contains("error") && r["result"]["rowsAffected"] == json(expected);
    // Reached only if the reply was right, so a wrong reply keeps its own text as the reason for
    // the failure.
    if (asExpected && dump(h, expected < 0 ? 0 : 2) != before) {
        asExpected = false;
        why = QStringLiteral("rows it may not reach changed");
    }
    // Reads back through the same session, so it also shows that the user can see the row just
    // written.
    if (asExpected && !check.isEmpty()) {
        const json rows = clientRows(h, object, check);
        asExpected = rows["result"]["rows"] == json::parse(checked.toStdString());
        why = QString::fromStdString(rows.dump());
    }
    QVERIFY2(asExpected, qPrintable(why));
}

void TestServerCompanyConfinement::aUserOfTwoCompaniesUsesBoth() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        QSKIP(qPrintable(h.skipReason()));
    seedSecondCompany(h);
    const QString admin = h.login(QStringLiteral("ADMIN"));
    const QString ana = h.login(QStringLiteral("ANA"));
    const QString count =
        QStringLiteral("SELECT COD_EMPR, COUNT(*) AS N FROM GN_ZELTO GROUP BY COD_EMPR ORDER BY 1");
    // Sessions of different users take turns on the same connection.
    for (int round = 0; round < 2; ++round) {
        json r = clientRows(h, admin, count);
        QCOMPARE(r["result"]["rows"], json::parse("[[1,3],[2,3]]"));
        r = clientRows(h, ana, count);
        QCOMPARE(r["result"]["rows"], json::parse("[[1,3]]"));
    }
    json r = clientExecute(h, admin,
                           QStringLiteral("UPDATE GN_ZELTO SET DES_ENDP = 'x' WHERE COD_EMPR = 2"));
    QCOMPARE(r["result"]["rowsAffected"], json(3));
    // The same statement is refused for ANA in the write cases. Here both the old and the new
    // company are among the user's own, so the row may move.
    r = clientExecute(h, admin,
                      QStringLiteral("UPDATE GN_GIAPI SET COD_EMPR = 2 WHERE COD_EMPR = 1 AND "
                                     "COD_GRUP = 30"));
    QCOMPARE(r["result"]["rowsAffected"], json(1));
    // The three rows are the copies made by the seeding.
    r = clientExecute(h, admin, QStringLiteral("DELETE FROM GN_DUGIA WHERE COD_EMPR = 2"));
    QCOMPARE(r["result"]["rowsAffected"], json(3));
}

void TestServerCompanyConfinement::serverStatementsAreNotConfined() {
    QFETCH(QString, engine);
    ServerHarness h(engine);
    if (!h.ok())
        QSKIP(qPrintable(h.skipReason()));
    seedSecondCompany(h);
    const QString object = h.login(QStringLiteral("ANA"));
    // The fixed providers' own statements read what their parameters ask for.
    json r =
        h.getRecords(object, "DtsPGnUempr", json::array({param("P_COD_USUA", "text", "ADMIN")}));
    // ANA's session gets both of ADMIN's rows here, whereas her own text on gn_uempr sees only the
    // one for company 1.
    QCOMPARE(r["result"]["rows"].size(), std::size_t(2));
    r = h.getRecords(
        object, "SPrvdrGnZelto",
        json::array({param("P_COD_EMPR", "int16", 1), param("P_COD_GRUP", "int32", 10)}));
    QCOMPARE(r["result"]["rows"].size(), std::size_t(2));
    // An applied change of the session's company.
    const json change = {
        {"kind", "modify"},
        {"original", {{"COD_EMPR", 1}, {"COD_GRUP", 30}, {"DES_GRUP", "Servicios retirados"}}},
        {"values", {{"DES_GRUP", "y"}}}};
    r = h.call("provider.applyUpdates", {{"object", object.toStdString()},
                                         {"provider", "SPrvdrGnGiapi"},
                                         {"delta", json::array({change})}});
    QVERIFY2(r["result"]["errorCount"] == json(0), r.dump().c_str());
    // Client text keeps the schema's field types, through the views as well.
    r = clientRows(h, object,
                   QStringLiteral("SELECT COD_GRUP AS X, COD_EMPR, DES_GRUP FROM GN_GIAPI WHERE "
                                  "COD_GRUP = 30"));
    // The y shows that the applied change reached the table, and that client text sees it.
    QCOMPARE(r["result"]["rows"], json::parse("[[30,1,\"y\"]]"));
    // This refers into r, so r must not be assigned again while fields is in use.
    const json &fields = r["result"]["fields"];
    // The column is selected under the alias X, so its type has to be found from the column behind
    // it and not from the name in the result.
    QCOMPARE(fields[0]["type"], json("int32"));
    QCOMPARE(fields[1]["type"], json("int16"));
    QCOMPARE(fields[2]["type"], json("string"));
    QCOMPARE(fields[2]["size"], json(255));
}

// As the class is defined in this source file, its moc output has to be included here, after the
// class.
QTEST_GUILESS_MAIN(TestServerCompanyConfinement)
#include "tst_ServerCompanyConfinement.moc"
