// The feature-flag dialog against the server core on SQLite and PostgreSQL: the flags of the
// process for the company in force and its country, with one and several codes; codes with
// quotes are values, never SQL; a company without a row counts as country 1.
#include "controls/TDlgBanderix.h"
#include "tests/controls/HarnessChannel.h"
#include "tests/platform/ui/ScriptedDriver.h"
#include "tests/support/PostgresRequired.h"
#include "tests/support/ServerHarness.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/db/Field.h"
#include "platform/rpc/ClassRegistry.h"
#include "platform/ui/Application.h"
#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"
#include "server/core/Database.h"

#include <QDir>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using platform::Variant;
using testsupport::ServerHarness;

// Runs the feature-flag dialog against an in-process server and compares the rows it loads with
// flags seeded for particular companies and countries. harness() creates and seeds one server per
// engine and keeps it for later rows and tests. flags() and screenshot() open a connection over a
// HarnessChannel, log in, put the company in the application's tag and only then show the dialog,
// whose show event runs the queries. The other tests need no server: they check the statement's
// text, the window's properties and the path a failure takes.
class TstBanderix : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Owns the servers for the whole run. Connections hold channels that refer to them, so an
    // entry must not be removed while a test is using it.
    std::map<QString, std::unique_ptr<ServerHarness>> harnesses;

    /// The engine's server, seeded once with flags of every scope.
    ServerHarness *harness(const QString &engine) {
        // Refers to the slot in the map, which starts out as a null pointer; assigning to h stores
        // the new server there.
        auto &h = harnesses[engine];
        if (!h) {
            h = std::make_unique<ServerHarness>(engine);
            // A server that did not come up stays in the map unseeded and is returned as it is, so
            // callers have to check ok() before using it.
            if (!h->ok())
                return h.get();
            const char *insert = "INSERT INTO GN_BANDX (COD_VARI, DES_VARI, VAL_VARI, EMP_VARI, "
                                 "PAI_VARI) VALUES (?, ?, ?, ?, ?)";
            // The last two columns are company and country, where 0 stands for every one. FLAG_D
            // needs company 1 and country 51 together, so it must stay out of the results for
            // company 1, whose country is 57. FLAG_A is not among these rows; the tests count on
            // the harness having it already.
            const QList<QVariantList> rows{
                {"FLAG_B", "Solo la empresa 1", "N", 1, 0},
                {"FLAG_B", "Solo la empresa 2", "E2", 2, 0},
                {"FLAG_C", "Empresas de Colombia", "57", 0, 57},
                {"FLAG_C", "Empresas del país 1", "1", 0, 1},
                {"FLAG_D", "Empresa 1 en Perú", "PE", 1, 51},
                {"O'HARA", "Código con comilla", "Q", 0, 0},
            };
            for (const QVariantList &r : rows)
                h->db().exec(QString::fromLatin1(insert), r);
        }
        return h.get();
    }

    /// "CODE=VALUE" of each row, sorted: the statement has no order of its own.
    static QStringList rowsOf(remote::SClientDataSet &ds) {
        QStringList out;
        // Walks the dataset's own cursor and leaves it at the end. Code and value are trimmed, so
        // padding from an engine makes no difference; the description is compared as it comes.
        for (ds.First(); !ds.Eof(); ds.Next())
            out << ds.FieldByName("COD_VARI").AsString().trimmed() + u'=' +
                       ds.FieldByName("VAL_VARI").AsString().trimmed() + u'|' +
                       ds.FieldByName("DtfDesVari").AsString();
        out.sort();
        return out;
    }

private slots:
    // The connections keep their registry file in this directory, so nothing else is worth running
    // without it.
    void initTestCase() { QVERIFY(dir.isValid()); }

    void commandText() {
        // The text is compared to the last space. The brackets around each OR matter: AND binds
        // tighter, so without them a row could match on one alternative alone.
        QCOMPARE(controls::TDlgBanderix::flagsCommandText(1),
                 QString(" SELECT COD_VARI, DES_VARI, VAL_VARI  FROM GN_BANDX  WHERE ((EMP_VARI = "
                         ":EMPVARI) OR (EMP_VARI = 0)) AND        ((PAI_VARI = :PAIVARI) OR "
                         "(PAI_VARI = 0)) AND (COD_VARI = :CODVARI0)"));
        // Only the number of codes shapes the text: three codes give the parameters CODVARI0 to
        // CODVARI2.
        QVERIFY(controls::TDlgBanderix::flagsCommandText(3).endsWith(
            " AND (COD_VARI = :CODVARI0 OR COD_VARI = :CODVARI1 OR COD_VARI = :CODVARI2)"));
    }

    void flags_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<int>("company");
        QTest::addColumn<QStringList>("codes");
        QTest::addColumn<int>("country");
        QTest::addColumn<QStringList>("rows");
        for (const QString &engine : ServerHarness::engines()) {
            // Returns a reference wrapper because a lambda with a deduced return type would
            // otherwise try to copy the row, and QTestData cannot be copied. The engine column is
            // filled here, so each row goes on with the company.
            auto row = [&](const char *name) {
                return std::ref(QTest::newRow(qPrintable(engine + ": " + name)) << engine);
            };
            row("one code") << 1 << QStringList{"FLAG_B"} << 57
                            << QStringList{"FLAG_B=N|Solo la empresa 1"};
            // Four codes are asked for and three rows expected: FLAG_D belongs to country 51.
            // FLAG_C has a row for country 57 and one for country 1, and just the first applies.
            row("several codes") << 1 << QStringList{"FLAG_A", "FLAG_B", "FLAG_C", "FLAG_D"} << 57
                                 << QStringList{"FLAG_A=S|Bandera de demostración",
                                                "FLAG_B=N|Solo la empresa 1",
                                                "FLAG_C=57|Empresas de Colombia"};
            row("another company")
                << 2 << QStringList{"FLAG_A", "FLAG_B"} << 57
                << QStringList{"FLAG_A=S|Bandera de demostración", "FLAG_B=E2|Solo la empresa 2"};
            // Company 9 gets the FLAG_C row of country 1, whereas company 1 gets that of country
            // 57.
            row("company without a row: country 1")
                << 9 << QStringList{"FLAG_A", "FLAG_C"} << 1
                << QStringList{"FLAG_A=S|Bandera de demostración", "FLAG_C=1|Empresas del país 1"};
            row("code with a quote")
                << 1 << QStringList{"O'HARA"} << 57 << QStringList{"O'HARA=Q|Código con comilla"};
            // Each code is compared as one whole string, and no row has such a code, so the
            // expected list is empty.
            row("quotes that would widen the condition")
                << 1 << QStringList{"X' OR '1'='1", "') OR (1=1"} << 57 << QStringList{};
        }
    }
    void flags() {
        QFETCH(QString, engine);
        QFETCH(int, company);
        QFETCH(QStringList, codes);
        QFETCH(int, country);
        QFETCH(QStringList, rows);
        ServerHarness *h = harness(engine);
        // An engine that is not available leads to the skip macro instead of a use of its
        // database.
        if (!h->ok())
            GN_SKIP_WITHOUT_POSTGRES(h->skipReason());

        remote::SDCOMConnection conn;
        conn.SetName("DCOMCnction");
        conn.SetRegistryFile(dir.filePath("registry.ini"));
        conn.SetServerGUID(QLatin1String(platform::ClassRegistry::RemoteServerClassId));
        // The channel keeps a reference to the server behind h. That holds because the fixture's
        // map owns the server and outlives this connection.
        conn.SetChannelFactory(
            [h](const QString &) { return std::make_unique<testsupport::HarnessChannel>(*h); });
        conn.Open();
        const Variant request = Variant::arrayOf(
            {Variant(""), Variant("ADMIN"), Variant(QString(ServerHarness::demoCredential())),
             Variant("D"), Variant(std::int32_t(1)), Variant("KGnZelto"), Variant("127.0.0.1"),
             Variant("DCOM")});
        QList<Variant> args{request, Variant::null(), Variant("")};
        // The login has to answer 0 before the dialog uses the connection.
        QCOMPARE(conn.AppServer().Invoke("ProgramLogin", args).toInt(), 0);

        platform::Application app;
        // The login above is the same in each row, so this tag alone tells the dialog which
        // company is in force.
        app.setTag(company);
        QWidget form;
        form.resize(800, 600);
        controls::TDlgBanderix dialog(&form, &conn, codes);
        ScriptedDriver driver;
        // Starts at -1 so that a script that never ran fails the comparison below, even in the row
        // that expects zero rows.
        int shownRows = -1;
        // Stands in for the user while the dialog runs modally. It is found by the name
        // "DlgBanderix", shows the dialog so that the flags are loaded, counts the grid's rows and
        // closes with Accepted.
        driver.scripts["DlgBanderix"] = [&](QDialog &d) {
            d.show();
            shownRows = d.findChild<QTableView *>("DbgBanderix")->model()->rowCount();
            return int(QDialog::Accepted);
        };
        platform::runModal(dialog);
        QCOMPARE(shownRows, rows.size());
        QCOMPARE(dialog.countryCode(), std::int16_t(country));
        QCOMPARE(rowsOf(dialog.flags()), rows);
        QVERIFY(dialog.flags().ReadOnly());
        // The codes as the caller gave them: nothing of theirs reached the statement's text.
        QCOMPARE(dialog.codes(), codes);
        QVERIFY(!dialog.flags().CommandText().contains("FLAG"));
    }

    void window() {
        QWidget form;
        // No connection is needed, as the dialog is never shown and so runs no query. The codes
        // are given as a std::vector here and must come back as the same string list.
        controls::TDlgBanderix dialog(&form, nullptr, std::vector<QString>{"FLAG_A", "FLAG_B"});
        QCOMPARE(dialog.codes(), (QStringList{"FLAG_A", "FLAG_B"}));
        QCOMPARE(dialog.windowTitle(), QString("Banderix asociados al proceso"));
        QCOMPARE(dialog.size(), QSize(632, 192));
        auto *grid = dialog.findChild<QTableView *>("DbgBanderix");
        QVERIFY(grid);
        QCOMPARE(grid->editTriggers(), QAbstractItemView::NoEditTriggers);
    }

    void failureOnShowGoesToTheApplication() {
        // A server that cannot be reached: the show event's queries fail, and the failure goes
        // to the application's handler instead of across the event loop.
        platform::Application app;
        QStringList shown;
        app.setExceptionHandler(
            [&](const std::exception &e) { shown << platform::exceptionMessage(e); });
        // The null connection is what makes the queries fail once the dialog is shown.
        controls::TDlgBanderix dialog(nullptr, nullptr, QStringList{"FLAG_A"});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Asks for exactly one report and also guards shown[0] below, since a mismatch leaves the
        // function.
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].contains("Missing data provider"), qPrintable(shown[0]));
        QCOMPARE(dialog.flags().Active(), false);
    }

    void screenshot() {
        ServerHarness *h = harness("sqlite");
        // SQLite is required here, so a server that is not ready fails the test instead of
        // skipping it.
        QVERIFY(h->ok());
        // Unlike in flags(), Open() is not called before AppServer(), and the login is expected to
        // succeed all the same.
        remote::SDCOMConnection conn;
        conn.SetRegistryFile(dir.filePath("registry.ini"));
        conn.SetServerGUID(QLatin1String(platform::ClassRegistry::RemoteServerClassId));
        conn.SetChannelFactory(
            [h](const QString &) { return std::make_unique<testsupport::HarnessChannel>(*h); });
        const Variant request = Variant::arrayOf(
            {Variant(""), Variant("ADMIN"), Variant(QString(ServerHarness::demoCredential())),
             Variant("D"), Variant(std::int32_t(1)), Variant("KGnZelto"), Variant("127.0.0.1"),
             Variant("DCOM")});
        QList<Variant> args{request, Variant::null(), Variant("")};
        QCOMPARE(conn.AppServer().Invoke("ProgramLogin", args).toInt(), 0);
        platform::Application app;
        app.setTag(1);
        controls::TDlgBanderix dialog(nullptr, &conn,
                                      QStringList{"FLAG_A", "FLAG_B", "FLAG_C", "O'HARA"});
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        auto *grid = dialog.findChild<QTableView *>("DbgBanderix");
        // One row for each code: company 1 matches a single row of FLAG_A, FLAG_B, FLAG_C and
        // O'HARA.
        QCOMPARE(grid->model()->rowCount(), 4);
        // The three columns take 76 + 412 + 96 = 584 pixels of the dialog's width of 632.
        QCOMPARE(grid->horizontalHeader()->sectionSize(0), 76);
        QCOMPARE(grid->horizontalHeader()->sectionSize(1), 412);
        QCOMPARE(grid->horizontalHeader()->sectionSize(2), 96);
        QCOMPARE(grid->model()->headerData(1, Qt::Horizontal).toString(), QString("Descripción"));
        const QString shots = qEnvironmentVariable("GNZELTO_BUILD_DIR") + "/screenshots";
        QVERIFY(QDir().mkpath(shots));
        QVERIFY(dialog.grab().save(shots + "/feature-flags.png"));
    }
};

QTEST_MAIN(TstBanderix)
#include "tst_banderix.moc"
