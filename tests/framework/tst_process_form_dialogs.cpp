// The process form's error display, help button, about box, feature-flag and linked-library
// menus and task administrator, each reached through the form's own controls.
#include "framework/ProcessConnection.h"
#include "framework/ProcessValues.h"
#include "framework/TFrmFormaProcesos.h"
#include "tests/platform/ui/ScriptedDriver.h"

#include "controls/TDlgBanderix.h"
#include "module/SessionValues.h"
#include "notes/TKNotas.h"
#include "platform/core/Exception.h"
#include "platform/ui/Application.h"
#include "remote/SClientDataSet.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using framework::TFrmFormaProcesos;

// Each test builds a platform::Application first and then its own form, so no form state passes
// from one test to the next. What they do share is the temporary directory and the process values,
// which are global. A ScriptedDriver on the stack notes the message boxes and dialogs that the
// form opens, and a script registered under a dialog's object name answers in place of a user.
class TstProcessFormDialogs : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        qputenv("GNZELTO_SUITE_DIR", dir.filePath("suite").toUtf8());
    }
    // Runs after each test. Without it the program name or the flag codes set by one test would
    // still be there in the next, and featureFlagMenu counts on starting with no codes.
    void cleanup() { framework::resetProcessValues(); }

    void appExceptionShowsTheErrorWindow() {
        platform::Application app;
        TFrmFormaProcesos form;
        form.NotasTandor->SetTituloForma("Catálogo de APIs");
        form.InstallAppException();
        ScriptedDriver driver; // a message box instead of the window would be recorded here
        QString kind, message, title;
        QTimer timer;
        // handleException blocks while the error window is open, so the window has to be read and
        // closed from inside its own event loop. The timer polls every 10 ms and ignores ticks
        // until the active modal widget is FrmWlxError.
        timer.setInterval(10);
        connect(&timer, &QTimer::timeout, [&] {
            QWidget *w = QApplication::activeModalWidget();
            if (!w || w->objectName() != "FrmWlxError")
                return;
            // Stopped before the click, so that no further tick can act on a window that is
            // already closing.
            timer.stop();
            kind = w->findChild<QLabel *>("LblTipo")->text();
            message = w->findChild<QPlainTextEdit *>("MemMensaje")->toPlainText();
            title = w->windowTitle();
            QTest::mouseClick(w->findChild<QPushButton *>("BtnCerrar"), Qt::LeftButton);
        });
        timer.start();
        QVERIFY(form.gHWlxError == nullptr);
        // Returns only once the timer has clicked BtnCerrar. The checks below therefore use the
        // copied strings and not the window's widgets.
        app.handleException(platform::ConversionError("'x' is not a valid integer value"));
        QVERIFY2(kind.startsWith("C - "), qPrintable(kind));
        QCOMPARE(message, QString("'x' is not a valid integer value"));
        QCOMPARE(title, QString("Catálogo de APIs"));
        QVERIFY(driver.boxes.isEmpty());
        QVERIFY(form.gHWlxError != nullptr);
    }

    void helpButton() {
        platform::Application app;
        TFrmFormaProcesos form;
        framework::processValues().gStNombProg = "KGnZelto";
        QDir().mkpath(dir.filePath("suite/Version"));
        QFile ini(dir.filePath("suite/Version/help.ini"));
        QVERIFY(ini.open(QIODevice::WriteOnly));
        // The only key is NO, while program KGnZelto is looked up as module GN. The file exists
        // but has no entry for it, which is the case the expected message reports.
        ini.write("[AYUDAS]\nNO=nomina.html\n");
        ini.close();
        ScriptedDriver driver;
        form.BitBtnAyuda->click();
        QCOMPARE(driver.boxes.size(), 1);
        QCOMPARE(driver.boxes[0].text, "No Existe Seccion en Archivo " +
                                           dir.filePath("suite/Version/help.ini") +
                                           "\rPara Modulo GN");
    }

    void aboutBoxFromTheProductImage() {
        platform::Application app;
        TFrmFormaProcesos form;
        // The about box is expected to show the title without its leading "TandoR - ", so "TandoR
        // - Catálogo de APIs" becomes "Catálogo de APIs".
        form.NotasTandor->SetTituloForma("TandoR - Catálogo de APIs");
        framework::processValues().gStNombProg = "KGnZelto";
        gnmodule::sessionValues().gStClientVersion = "1.0";
        gnmodule::sessionValues().gStClientDate = "22/12/2026";
        form.gStSvrVersion = "1.0.0";
        form.gStSvrDate = "24/12/2026";
        ScriptedDriver driver;
        QStringList texts;
        // Labels are read in the order of the name list, so the expected texts below follow the
        // same order: title, program, client date and version, server date and version.
        driver.scripts["FrmGnAcerc"] = [&](QDialog &d) {
            d.show();
            for (const char *name : {"LblTitulo", "LblArchivo", "LblFechaCliente",
                                     "LblVersionCliente", "LblFechaServidor", "LblVersionServidor"})
                texts << d.findChild<QLabel *>(name)->text();
            return int(QDialog::Accepted);
        };
        // An override cursor is in force when the image is clicked. The null check at the end
        // shows that opening the box has removed it.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        QTest::mouseClick(form.ImgTandoR, Qt::LeftButton);
        QCOMPARE(driver.dialogsSeen, QStringList{"FrmGnAcerc"});
        QCOMPARE(texts, (QStringList{"Catálogo de APIs", "KGnZelto", "22/12/2026", "1.0",
                                     "24/12/2026", "1.0.0"}));
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void featureFlagMenu() {
        platform::Application app;
        TFrmFormaProcesos form;
        ScriptedDriver driver;
        QStringList codes;
        remote::DCOMConnection *connection = nullptr;
        driver.scripts["DlgBanderix"] = [&](QDialog &d) {
            auto &flags = static_cast<controls::TDlgBanderix &>(d);
            codes = flags.codes();
            connection = flags.flags().RemoteServer();
            return int(QDialog::Accepted);
        };
        // Without flag codes nothing opens.
        form.MnuIGnBandx->trigger();
        // The first trigger ran with the value left by the reset, this one runs with an explicitly
        // empty list; both must open nothing.
        framework::processValues().gLsVariablesBandx = QStringList{};
        form.MnuIGnBandx->trigger();
        QVERIFY(driver.dialogsSeen.isEmpty());
        framework::processValues().gLsVariablesBandx = QStringList{"FLAG_A", "FLAG_B"};
        form.MnuIGnBandx->trigger();
        QCOMPARE(driver.dialogsSeen, QStringList{"DlgBanderix"});
        QCOMPARE(codes, (QStringList{"FLAG_A", "FLAG_B"}));
        // The dialog's flags must go through the form's own connection. The cast gives both sides
        // the same pointer type, which QCOMPARE needs.
        QCOMPARE(connection, static_cast<remote::DCOMConnection *>(form.DCOMCnction));
    }

    void linkedLibraryMenu() {
        platform::Application app;
        TFrmFormaProcesos form;
        ScriptedDriver driver;
        auto *entry = form.findChild<QAction *>("MnuParametrosDependInfo");
        QVERIFY(entry);
        QCOMPARE(entry->text(), QString("Librerías Vinculadas"));
        QVERIFY(form.Parametros1->actions().contains(entry));
        entry->trigger();
        QCOMPARE(driver.dialogsSeen, QStringList{"DlgDependInfo"});
    }

    void taskAdministrator() {
        platform::Application app;
        TFrmFormaProcesos form;
        form.MostrarAdmonTareas(); // no window: nothing happens
        QWidget tasks;
        tasks.showMinimized();
        // A minimized window may never count as exposed, so either state is accepted as a starting
        // point.
        QVERIFY(QTest::qWaitForWindowExposed(&tasks) || tasks.isMinimized());
        // The form holds a window id, not a widget pointer; winId() creates the native window if
        // there is none yet.
        form.gHAdmonTareas = tasks.winId();
        form.MostrarAdmonTareas();
        // The window state can change some time after the request, so the check is retried while
        // events are processed.
        QTRY_VERIFY(!tasks.isMinimized());
        QVERIFY(tasks.isVisible());
    }
};

QTEST_MAIN(TstProcessFormDialogs)
#include "tst_process_form_dialogs.moc"
