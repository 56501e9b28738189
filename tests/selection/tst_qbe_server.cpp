// The selection button and its dialog against a real gnzelto-server on loopback: the criteria
// typed reach the server as the dataset's command text and the filtered, sorted rows come back;
// a query the server refuses reports its message with the failing command text. On SQLite and
// on PostgreSQL.
#include "tests/platform/ui/ScriptedDriver.h"
#include "tests/remote/DcomLogin.h"
#include "tests/remote/ServerProcess.h"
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
#include "selection/TKSDBQbe.h"

#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>

using platform::Variant;

// The macro gives this form its own class name in the meta-object, where a plain QWidget subclass
// without it would report QWidget.
class TFrmGrupos : public QWidget {
    Q_OBJECT
};

class TstQbeServer : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    // Counts the databases handed out, so that each row gets its own file: the first is qbe-1.db,
    // the second qbe-2.db.
    int files = 0;

    // Needs an open dataset and leaves its cursor at the end. The order of the result is the order
    // of the rows, so a comparison also checks the sort.
    static QStringList names(platform::DataSet &ds) {
        QStringList out;
        for (ds.First(); !ds.Eof(); ds.Next())
            out.append(ds.FieldByName(QStringLiteral("NMB_GRUP")).AsString());
        return out;
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        // Set here, before any row runs, so that whatever a row starts later finds the variable in
        // its environment.
        qputenv("GNZELTO_SUITE_DIR", dir.filePath("suite").toUtf8());
    }

    void filteredReopen_data() { testsupport::ServerHarness::addEngineRows(); }
    void filteredReopen() {
        QFETCH(QString, engine);
        const QString db = ServerProcess::initFreshDatabase(
            engine, dir.filePath(QStringLiteral("qbe-%1.db").arg(++files)));
        // An empty name means the engine could not supply a database, which skips the row instead
        // of failing it.
        if (db.isEmpty())
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        ServerProcess server;
        QVERIFY2(server.start(db), qPrintable(server.log()));

        remote::SDCOMConnection conn;
        QCOMPARE(testsupport::openAndLogIn(conn, server.url(),
                                           dir.filePath(QStringLiteral("registry.ini")),
                                           QStringLiteral("ADMIN")),
                 0);

        // Declared before the dataset and the button that receive it: locals are destroyed in
        // reverse order, so both are gone before the form is.
        TFrmGrupos form;
        remote::SClientDataSet ds(QStringLiteral("SClntGnGiapi"), &form);
        ds.SetRemoteServer(&conn);
        // A provider that runs the client's command text.
        ds.SetProviderName(QStringLiteral("DtsPTemporal"));
        ds.SetCommandText(QStringLiteral("Select * from GN_GIAPI"));
        selection::TKSDBQbe qbe(&form);
        qbe.setObjectName(QStringLiteral("KSDBQbe1"));
        qbe.setDataset(&ds);
        qbe.setCodEmpr(QStringLiteral("1"));
        qbe.setFormatoFecha(QStringLiteral("dd/mm/yyyy"));
        qbe.Inicializar(false);
        qbe.Kquery(QStringLiteral(" AND 1=0")); // the columns only, as the forms do
        // Starting from no rows shows that those compared further down come from the criteria.
        QCOMPARE(ds.RecordCount(), 0);

        ScriptedDriver driver;
        driver.answer = platform::MessageButton::Yes;
        // The script below captures this by reference, so assigning it anew changes what the next
        // opening of the dialog types.
        QString criterionGrup = QStringLiteral("> 10");
        driver.scripts[QStringLiteral("KQBE")] = [&](QDialog &d) {
            auto *grid = d.findChild<QTableWidget *>(QStringLiteral("StringGrid1"));
            for (int r = 0; r < grid->rowCount(); ++r) {
                // Column 3 holds the database column and column 1 the criterion. Rows are found by
                // name, so their order in the grid does not matter.
                const QString column = grid->item(r, 3)->text();
                if (column == QLatin1String("COD_GRUP"))
                    grid->item(r, 1)->setText(criterionGrup);
                if (column == QLatin1String("NMB_GRUP")) {
                    // The row is made current and the direction picked before the sort button is
                    // pressed; together they give "order by NMB_GRUP DESC".
                    grid->setCurrentCell(r, 1);
                    QTest::mouseClick(d.findChild<QRadioButton *>(QStringLiteral("RdBtnDesc")),
                                      Qt::LeftButton);
                    QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("BtnOrdenar")),
                                      Qt::LeftButton);
                }
            }
            QTest::mouseClick(d.findChild<QPushButton *>(QStringLiteral("BtnAceptar")),
                              Qt::LeftButton);
            return d.result();
        };
        qbe.Click();
        // "> 10" typed beside COD_GRUP becomes "(COD_GRUP > 10)", and the company code 1 set above
        // becomes the first condition.
        QCOMPARE(ds.CommandText().trimmed(),
                 QStringLiteral("Select * from GN_GIAPI WHERE COD_EMPR = 1 and "
                                "(COD_GRUP > 10) order by NMB_GRUP DESC"));
        QCOMPARE(names(ds), (QStringList{QStringLiteral("Nómina"), QStringLiteral("Archivo")}));

        // Typed again on the next opening; a text criterion is a literal, matched ignoring case.
        criterionGrup = QStringLiteral("EXPR(UPPER(NMB_GRUP) LIKE 'PAG%')");
        // The earlier criterion is replaced, not added to: "> 10" returned Nómina and Archivo
        // only, and now Pagos comes back.
        qbe.Click();
        QCOMPARE(names(ds), QStringList{QStringLiteral("Pagos")});

        // Refused by the server: the message, the prefix and the exact command text.
        platform::Application app;
        QStringList shown;
        app.setExceptionHandler(
            [&](const std::exception &e) { shown.append(platform::exceptionMessage(e)); });
        criterionGrup = QStringLiteral("EXPR(NO_SUCH_COLUMN = 1)");
        // A mouse click instead of a direct Click(), because the failure is expected in the
        // application's handler and not as an exception in this function.
        QTest::mouseClick(&qbe, Qt::LeftButton);
        // The script has pressed the sort button on three openings by now, yet one sort is
        // expected: repeating it does not pile up. EXPR( ) is dropped and its content kept as the
        // whole condition.
        const QString command = QStringLiteral("Select * from GN_GIAPI WHERE COD_EMPR = 1 and "
                                               "(NO_SUCH_COLUMN = 1) order by NMB_GRUP DESC");
        QCOMPARE(shown.size(), 1);
        QVERIFY2(
            shown[0].trimmed().endsWith(QStringLiteral("\rCriterio de Busqueda :\r") + command),
            qPrintable(shown[0]));
        // 24 is the length of the prefix with its two carriage returns, so a message made of just
        // the prefix and the command would fail.
        QVERIFY(shown[0].size() > command.size() + 24); // the server's own message comes first
        QCOMPARE(qbe.mensajeError(), shown[0]);
        // A refused reopening leaves the dataset closed, not showing the previous rows.
        QVERIFY(!ds.Active());
    }
};

// The form, the button and the dialog are widgets, which need the full application object this
// macro creates.
QTEST_MAIN(TstQbeServer)
#include "tst_qbe_server.moc"
