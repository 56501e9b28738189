// A host without any Qt application object: the module creates its own, and frees it on unload.
#include "ModuleLibrary.h"
#include "tests/remote/ServerProcess.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

class TstModuleWithoutQt : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void loadCreatesTheApplication();
    void failedStartUpStillUnloads();
};

namespace {
// The embedded server's database with the demo users: the start-up logs in without a message
// (a message box would wait for a user, and this host has no application object to script it).
QTemporaryDir &dataDir() {
    static QTemporaryDir dir;
    return dir;
}
QString dbFile() {
    return dataDir().filePath(QStringLiteral("module.sqlite"));
}
GnWindowHandle loadSession(ModuleLibrary &lib) {
    const QString file = dbFile();
    const QString credential = QString::fromLatin1(ServerProcess::credential());
    return lib.loadW(0, u"SQLITE", nullptr, reinterpret_cast<const char16_t *>(file.utf16()),
                     u"ADMIN", reinterpret_cast<const char16_t *>(credential.utf16()), u"1C",
                     nullptr, nullptr);
}
} // namespace

void TstModuleWithoutQt::initTestCase() {
    QVERIFY(dataDir().isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dataDir().filePath(QStringLiteral("config"))));
    qputenv("GNZELTO_SUITE_DIR", QFile::encodeName(dataDir().filePath(QStringLiteral("suite"))));
    ServerProcess::initFreshDatabase(QStringLiteral("sqlite"), dbFile());
}

void TstModuleWithoutQt::loadCreatesTheApplication() {
    ModuleLibrary lib;
    QVERIFY2(lib.open(), qPrintable(lib.error));
    QVERIFY(!QCoreApplication::instance());
    for (int round = 0; round < 2; ++round) {
        const GnWindowHandle h = loadSession(lib);
        QVERIFY(h != 0);
        QVERIFY(qobject_cast<QApplication *>(QCoreApplication::instance()));
        QWidget *w = QWidget::find(h);
        QVERIFY(w);
        QCOMPARE(w->objectName(), QStringLiteral("FrmGnZelto"));
        lib.unload();
        QVERIFY(!QCoreApplication::instance());
    }
    lib.close();
}

// A host whose Qt application cannot show windows: the load fails, returns no window, and the
// unload still frees what was made; the module stays usable.
void TstModuleWithoutQt::failedStartUpStillUnloads() {
    ModuleLibrary lib;
    QVERIFY2(lib.open(), qPrintable(lib.error));
    int argc = 1;
    char name[] = "host";
    char *argv[] = {name, nullptr};
    {
        QCoreApplication core(argc, argv);
        QCOMPARE(
            lib.loadW(0, u"SQLITE", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            GnWindowHandle(0));
        lib.cambiarTamano(600, 800); // no window: nothing to do, no crash
        lib.unload();
        lib.unload();
        QCOMPARE(QString::fromUtf16(lib.guidNetW(nullptr)),
                 QStringLiteral("{C6899716-ADE6-4EFB-B307-587F402AF57E}"));
    }
    const GnWindowHandle h = loadSession(lib);
    QVERIFY(QWidget::find(h));
    lib.unload();
    lib.close();
}

QTEST_APPLESS_MAIN(TstModuleWithoutQt)
#include "tst_modulewithoutqt.moc"
