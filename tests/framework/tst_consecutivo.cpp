// Document numbering through the form's temporary dataset against gnzelto-server on SQLite and
// PostgreSQL: each edge case of reading and advancing a counter as one script of calls, a
// company the session may not use, and two sessions taking numbers of one counter in turn.
#include "tests/remote/DcomLogin.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/PostgresRequired.h"

#include "remote/ServerObject.h"

#include "framework/AppServerDispatch.h"
#include "framework/Consecutivo.h"

#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"

#include "server/core/Database.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>
#include <set>

using framework::Consecutivo;

namespace {

/// Kinds of company 1 (counter in brackets); the edge cases each use their own.
///  10 monthly [10] 10/10 for 2027-03;  11 yearly [11] 57 without limit for 2027;
///  12 permanent [12] at 500;  13 "N" [13] at 700;  14 "X" [14] at 800;
///  15 no counter definition;  16 lower-case monthly [16] 4/0 for 2027-03;
///  20 permanent [20] at 1 for the sessions' test. Company 2 (not ANA's): kind 10.
const char *const kSeed[] = {
    "INSERT INTO gn_docum (cod_empr, cod_docu, con_line, cod_cons) VALUES (1, 10, 'S', 10), "
    "(1, 11, 'S', 11), (1, 12, 'S', 12), (1, 13, 'N', 13), (1, 14, 'X', 14), (1, 15, 'S', 15), "
    "(1, 16, 'S', 16), (1, 20, 'S', 20), (2, 10, 'S', 10)",
    "INSERT INTO gn_conse (cod_empr, cod_cons, per_cons, num_cons) VALUES (1, 10, 'M', 0), "
    "(1, 11, 'A', 0), (1, 12, 'P', 500), (1, 13, 'P', 700), (1, 14, 'P', 800), (1, 16, 'm', 0), "
    "(1, 20, 'P', 1), (2, 10, 'M', 0)",
    "INSERT INTO gn_perco (cod_empr, cod_cons, ano_peri, mes_peri, num_cons, max_cons) VALUES "
    "(1, 10, 2027, 3, 10, 10), (1, 11, 2027, 0, 57, 0), (1, 16, 2027, 3, 4, 0), "
    "(2, 10, 2027, 3, 3, 0)",
};

struct Engine {
    QString address;
    std::unique_ptr<server::Database> db;
    std::unique_ptr<ServerProcess> process;
};

/// The connection's server object as the framework's dispatch interface.
class Dispatch : public framework::AppServerDispatch {
public:
    explicit Dispatch(remote::DCOMConnection &c) : m_c(c) {}
    platform::Variant Invoke(const QString &method, QList<platform::Variant> &args) override {
        return m_c.AppServer().Invoke(method, args);
    }

private:
    remote::DCOMConnection &m_c;
};

int scalar(server::Database &db, const QString &sql) {
    QSqlQuery q = db.exec(sql);
    return q.next() ? q.value(0).toInt() : -100;
}

} // namespace

class TestConsecutivo : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::map<QString, Engine> m_engines;
    std::map<QString, std::unique_ptr<remote::SDCOMConnection>> m_connections;

    /// The engine's server with the demo data and the numbering rows; null without PostgreSQL.
    Engine *engine(const QString &name) {
        auto it = m_engines.find(name);
        if (it != m_engines.end())
            return &it->second;
        Engine e;
        e.address = ServerProcess::initFreshDatabase(
            name, m_dir.filePath(QStringLiteral("numbering-%1.db").arg(name)));
        if (e.address.isEmpty())
            return nullptr;
        e.db = std::make_unique<server::Database>(e.address);
        for (const char *sql : kSeed)
            e.db->exec(QString::fromLatin1(sql));
        e.process = std::make_unique<ServerProcess>();
        if (!e.process->start(e.address))
            qFatal("gnzelto-server did not start: %s", qPrintable(e.process->log()));
        return &(m_engines[name] = std::move(e));
    }

    remote::SDCOMConnection *connection(const QString &name, const QString &user) {
        const QString key = name + QLatin1Char('/') + user;
        if (auto it = m_connections.find(key); it != m_connections.end())
            return it->second.get();
        Engine *e = engine(name);
        if (!e)
            return nullptr;
        auto conn = std::make_unique<remote::SDCOMConnection>();
        QString refusal;
        if (testsupport::openAndLogIn(*conn, e->process->url(),
                                      m_dir.filePath(QStringLiteral("registry.ini")), user,
                                      &refusal) != 0)
            qFatal("login refused: %s", qPrintable(refusal));
        return (m_connections[key] = std::move(conn)).get();
    }

    static std::unique_ptr<remote::SClientDataSet> temporal(remote::SDCOMConnection *conn) {
        auto ds = std::make_unique<remote::SClientDataSet>(QStringLiteral("CdsTemporal"));
        ds->SetProviderName(QStringLiteral("DtsPTemporal"));
        ds->SetRemoteServer(conn);
        return ds;
    }

private slots:
    void cleanupTestCase() {
        m_connections.clear();
        m_engines.clear();
    }
    void readAndAdvance_data();
    void readAndAdvance();
    void twoSessions_data() {
        QTest::addColumn<QString>("engine");
        for (const QString &e : {QStringLiteral("sqlite"), QStringLiteral("postgresql")})
            QTest::newRow(qPrintable(e)) << e;
    }
    void twoSessions();
};

void TestConsecutivo::readAndAdvance_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<int>("company");
    QTest::addColumn<int>("document");
    QTest::addColumn<QDateTime>("date");
    // "R<n>": Leer gives n; "A1"/"A0": Actualizar gives true/false; in this order.
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QString>("counter"); // the counter afterwards
    QTest::addColumn<int>("value");
    struct Case {
        const char *name;
        int company, document;
        QDate date;
        const char *script;
        const char *counter;
        int value;
    };
    const QDate march(2027, 3, 15);
    const QList<Case> cases{
        {"monthly at its limit", 1, 10, march, "R10 A1 R-2 A1",
         "SELECT num_cons FROM gn_perco WHERE cod_empr = 1 AND cod_cons = 10", 11},
        // A limit of 0 is no limit: the counter advances, as the read treats it.
        {"yearly without limit", 1, 11, QDate(2027, 12, 31), "R57 A1 R58",
         "SELECT num_cons FROM gn_perco WHERE cod_empr = 1 AND cod_cons = 11", 58},
        {"permanent", 1, 12, march, "R500 A1 R501 A1",
         "SELECT num_cons FROM gn_conse WHERE cod_empr = 1 AND cod_cons = 12", 502},
        {"month without a row", 1, 10, QDate(2027, 4, 1), "R-3 A1",
         "SELECT COUNT(*) FROM gn_perco WHERE cod_empr = 1 AND cod_cons = 10", 1},
        {"not numbered", 1, 13, march, "R0 A1",
         "SELECT num_cons FROM gn_conse WHERE cod_empr = 1 AND cod_cons = 13", 700},
        {"neither S nor N", 1, 14, march, "R-3 A1",
         "SELECT num_cons FROM gn_conse WHERE cod_empr = 1 AND cod_cons = 14", 800},
        {"unknown document", 1, 99, march, "R-1 A0",
         "SELECT COUNT(*) FROM gn_docum WHERE cod_docu = 99", 0},
        {"no counter definition", 1, 15, march, "R-3 A0",
         "SELECT COUNT(*) FROM gn_conse WHERE cod_cons = 15", 0},
        // The read matches the period kind as written; the advance upper-cases it.
        {"lower-case period kind", 1, 16, QDate(2027, 3, 2), "R-3 A1 A1",
         "SELECT num_cons FROM gn_perco WHERE cod_empr = 1 AND cod_cons = 16", 6},
        {"company the session may not use", 2, 10, march, "R-1 A0",
         "SELECT num_cons FROM gn_perco WHERE cod_empr = 2", 3},
    };
    for (const QString &engine : {QStringLiteral("sqlite"), QStringLiteral("postgresql")})
        for (const Case &c : cases)
            QTest::addRow("%s %s", qPrintable(engine), c.name)
                << engine << c.company << c.document << QDateTime(c.date, QTime(9, 30))
                << QString::fromLatin1(c.script).split(QLatin1Char(' '))
                << QString::fromLatin1(c.counter) << c.value;
}

void TestConsecutivo::readAndAdvance() {
    QFETCH(QString, engine);
    QFETCH(int, company);
    QFETCH(int, document);
    QFETCH(QDateTime, date);
    QFETCH(QStringList, script);
    QFETCH(QString, counter);
    QFETCH(int, value);
    remote::SDCOMConnection *conn = connection(engine, QStringLiteral("ANA"));
    if (!conn)
        GN_SKIP_WITHOUT_POSTGRES(QStringLiteral("PostgreSQL is not installed"));
    auto ds = temporal(conn);
    const auto empresa = std::int16_t(company);
    const auto documento = std::int16_t(document);
    for (const QString &step : script) {
        const int expected = step.mid(1).toInt();
        if (step.startsWith(QLatin1Char('R')))
            QCOMPARE(Consecutivo::Leer(*ds, empresa, documento, date), expected);
        else
            QCOMPARE(Consecutivo::Actualizar(*ds, empresa, documento, date), expected == 1);
    }
    QCOMPARE(scalar(*m_engines[engine].db, counter), value);
}

void TestConsecutivo::twoSessions() {
    QFETCH(QString, engine);
    remote::SDCOMConnection *ana = connection(engine, QStringLiteral("ANA"));
    if (!ana)
        GN_SKIP_WITHOUT_POSTGRES(QStringLiteral("PostgreSQL is not installed"));
    remote::SDCOMConnection *admin = connection(engine, QStringLiteral("ADMIN"));
    auto anaTemporal = temporal(ana);
    auto adminTemporal = temporal(admin);
    const QDateTime date(QDate(2027, 3, 15), QTime(8, 0));
    const std::int16_t company = 1, kind = 20;

    // Both sessions read before either advances: the same number, the counter still advances
    // once per call.
    const int first = Consecutivo::Leer(*anaTemporal, company, kind, date);
    QCOMPARE(Consecutivo::Leer(*adminTemporal, company, kind, date), first);
    QVERIFY(Consecutivo::Actualizar(*anaTemporal, company, kind, date));
    QVERIFY(Consecutivo::Actualizar(*adminTemporal, company, kind, date));
    QCOMPARE(Consecutivo::Leer(*anaTemporal, company, kind, date), first + 2);

    // Taken in one step, the sessions' numbers never meet.
    Dispatch anaServer(*ana), adminServer(*admin);
    std::set<int> taken;
    for (int i = 0; i < 10; ++i)
        for (Dispatch *d : {&anaServer, &adminServer}) {
            const int n = Consecutivo::Tomar(*d, company, kind, date);
            QVERIFY2(n > 0, qPrintable(QString::number(n)));
            QVERIFY2(taken.insert(n).second, qPrintable(QStringLiteral("%1 twice").arg(n)));
        }
    QCOMPARE(*taken.begin(), first + 2);
    QCOMPARE(*taken.rbegin(), first + 21);
    QCOMPARE(Consecutivo::Leer(*adminTemporal, company, kind, date), first + 22);
    // A company the session may not use gives the failure code.
    QCOMPARE(Consecutivo::Tomar(anaServer, 2, 10, date), -1);
}

QTEST_MAIN(TestConsecutivo)
#include "tst_consecutivo.moc"
