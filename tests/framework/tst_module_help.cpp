// The help button's steps on a suite folder of the test's own: the module's key, both
// information boxes with the real path of the settings file, and the help file opened through
// the desktop's handler (recorded here) or refused with a clear error.
#include "framework/ModuleHelp.h"
#include "tests/platform/ui/ScriptedDriver.h"

#include "platform/core/Exception.h"
#include "platform/ui/Application.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

using framework::ModuleHelp;

// Takes the place of the desktop's handler. QDesktopServices calls the handler by its slot name,
// so open() has to be a slot taking a QUrl, in a class with Q_OBJECT.
class UrlRecorder : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl &url) { opened.append(url); }
};

// The tests share one temporary folder, whose path is handed to ModuleHelp through an environment
// variable in initTestCase(). Each test writes the settings it needs before calling show(), and
// the folder is removed together with this object.
class TstModuleHelp : public QObject {
    Q_OBJECT

    QTemporaryDir dir;
    QString suite;

    // Truncate makes every call replace the settings of the row before. The file is closed when f
    // goes out of scope, so the text is on disk before show() reads it.
    void writeSettings(const QByteArray &text) {
        QDir().mkpath(suite + "/Version");
        QFile f(suite + "/Version/help.ini");
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }
    void writeFile(const QString &path) {
        // Opening a file for writing does not create missing folders, so they are made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<html>Ayuda</html>");
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        suite = dir.filePath("suite");
        // Runs before the other tests, so the variable is set by the time ModuleHelp looks for the
        // suite folder.
        qputenv("GNZELTO_SUITE_DIR", suite.toUtf8());
    }

    void key_data() {
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("key");
        // The key is the second and third letters of the program name in upper case: K, then "Gn",
        // gives "GN". A name too short for that gives an empty key.
        QTest::newRow("catalog") << "KGnZelto"
                                 << "GN";
        QTest::newRow("already upper-case") << "KNOMINA"
                                            << "NO";
        QTest::newRow("short code") << "K"
                                    << "";
    }
    void key() {
        QFETCH(QString, program);
        QFETCH(QString, key);
        QCOMPARE(ModuleHelp::key(program), key);
    }

    void informationBoxes_data() {
        QTest::addColumn<QByteArray>("settings"); // "-" for no file
        QTest::addColumn<QString>("text");        // %1: the settings file
        QTest::newRow("no settings file")
            << QByteArray("-") << "Archivo %1\rNo Existe en el Disco Duro!!";
        QTest::newRow("no key for the module") << QByteArray("[AYUDAS]\r\nNO=nomina.html\r\n")
                                               << "No Existe Seccion en Archivo %1\rPara Modulo GN";
        // A key without a value is reported just like a missing key.
        QTest::newRow("empty value")
            << QByteArray("[AYUDAS]\nGN=\n") << "No Existe Seccion en Archivo %1\rPara Modulo GN";
        // Only the [AYUDAS] section counts; the same key elsewhere does not help.
        QTest::newRow("key in another section")
            << QByteArray("[OTRAS]\nGN=gnzelto.html\n")
            << "No Existe Seccion en Archivo %1\rPara Modulo GN";
    }
    void informationBoxes() {
        QFETCH(QByteArray, settings);
        QFETCH(QString, text);
        // The rows share the suite folder, so a file left from before is removed first. Otherwise
        // the "-" row could find one.
        QFile::remove(suite + "/Version/help.ini");
        if (settings != "-")
            writeSettings(settings);
        platform::Application app;
        app.setTitle("Catálogo de APIs");
        ScriptedDriver driver;
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("file", &recorder, "open");
        // The handler applies to the whole process. The guard also runs when a failed check leaves
        // the function early, and as it is declared after recorder it runs before recorder is
        // destroyed.
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });
        // Sets one override cursor so that the last check can tell whether show() has removed it.
        QApplication::setOverrideCursor(Qt::WaitCursor);

        // show() returns false when it could only report a problem; no help file is set and no URL
        // is opened.
        QVERIFY(!ModuleHelp::show("KGnZelto"));
        QCOMPARE(driver.boxes.size(), 1);
        const QString file = QDir(suite).filePath("Version/help.ini");
        QCOMPARE(ModuleHelp::settingsFile(), file);
        QCOMPARE(driver.boxes[0].text, text.arg(file));
        QCOMPARE(driver.boxes[0].icon, platform::MessageIcon::Information);
        QCOMPARE(driver.boxes[0].caption, QString("Catálogo de APIs"));
        QVERIFY(recorder.opened.isEmpty());
        QCOMPARE(app.helpFile(), QString());
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }

    void opensTheModulesHelpFile_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("file"); // below the suite folder
        // The prefix c:\Tandor stands for the suite folder, so the rest of the path is looked up
        // below it with forward slashes.
        QTest::newRow("suite path") << "c:\\Tandor\\Version\\Ayudas\\GnZelto.html"
                                    << "Version/Ayudas/GnZelto.html";
        // The file on disk is Version/Ayudas/GnZelto.html. The path that comes back has to use
        // that spelling and not the one in the settings.
        QTest::newRow("suite path, other letter case")
            << "C:\\TANDOR\\version\\ayudas\\gnzelto.html"
            << "Version/Ayudas/GnZelto.html";
        // A relative value starts from the folder of help.ini, which is Version, not from the
        // suite folder itself.
        QTest::newRow("name beside the settings") << "Ayudas\\GnZelto.html"
                                                  << "Version/Ayudas/GnZelto.html";
    }
    void opensTheModulesHelpFile() {
        QFETCH(QString, value);
        QFETCH(QString, file);
        const QString expected = QDir(suite).filePath(file);
        writeFile(expected);
        // Another module's key comes first, so the right line has to be picked by key and not by
        // position.
        writeSettings("[AYUDAS]\nNO=nomina.html\nGN=" + value.toUtf8() + "\n");
        platform::Application app;
        ScriptedDriver driver;
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("file", &recorder, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });

        QVERIFY(ModuleHelp::show("KGnZelto"));
        QVERIFY(driver.boxes.isEmpty());
        // The same resolved path is stored in the application and sent to the desktop as a file
        // URL.
        QCOMPARE(app.helpFile(), expected);
        QCOMPARE(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(expected)});
    }

    void refusedHelpFiles_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("message");
        // The message names the resolved path, whereas the two rows below quote the value as it
        // stands in the settings.
        QTest::newRow("missing file")
            << "c:\\Tandor\\Version\\Ayudas\\NoExiste.html"
            << "El archivo de ayuda %1/Version/Ayudas/NoExiste.html del módulo GN no existe.";
        QTest::newRow("outside the suite folder")
            << "d:\\Otros\\ayuda.html"
            << "The path d:\\Otros\\ayuda.html is outside the suite folder %1";
        // The value starts with the suite prefix, but the two ".." steps climb from the suite
        // folder to its parent and then one level higher, so the prefix alone does not make a path
        // acceptable.
        QTest::newRow("leaving the suite folder")
            << "c:\\Tandor\\..\\..\\etc\\passwd"
            << "The path c:\\Tandor\\..\\..\\etc\\passwd is outside the suite folder %1";
    }
    void refusedHelpFiles() {
        QFETCH(QString, value);
        QFETCH(QString, message);
        writeSettings("[AYUDAS]\nGN=" + value.toUtf8() + "\n");
        platform::Application app;
        ScriptedDriver driver;
        UrlRecorder recorder;
        QDesktopServices::setUrlHandler("file", &recorder, "open");
        const auto unset = qScopeGuard([] { QDesktopServices::unsetUrlHandler("file"); });
        QApplication::setOverrideCursor(Qt::WaitCursor);
        // These cases end in an InOutError and not in an information box, so show() must not
        // return at all.
        try {
            ModuleHelp::show("KGnZelto");
            QFAIL("no error");
        } catch (const platform::InOutError &e) {
            QCOMPARE(e.message(), message.arg(suite));
        }
        QVERIFY(recorder.opened.isEmpty());
        // The wait cursor has to be gone even though show() was left through an exception.
        QCOMPARE(QApplication::overrideCursor(), nullptr);
    }
};

QTEST_MAIN(TstModuleHelp)
#include "tst_module_help.moc"
