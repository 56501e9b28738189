// The menu host with the real module: loads it, embeds its window, forwards resizes, unloads.
#include "host/MenuFrame.h"
#include "platform/core/Registry.h"
#include "tests/remote/ServerProcess.h"

#include <QApplication>
#include <QTemporaryDir>
#include <QTest>

class TstMenuFrame : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void embedsAndForwardsResizes();
    void missingModuleIsReported();
    void notAModuleIsReported();

private:
    static QString dbFile();
};

void TstMenuFrame::initTestCase() {
    static QTemporaryDir config;
    QVERIFY(config.isValid());
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    qputenv("GNZELTO_SUITE_DIR", QFile::encodeName(config.filePath(QStringLiteral("suite"))));
    // The embedded server's database with the demo users, for the module's login.
    ServerProcess::initFreshDatabase(QStringLiteral("sqlite"), dbFile());
}

QString TstMenuFrame::dbFile() {
    static QTemporaryDir data;
    return data.filePath(QStringLiteral("menu.sqlite"));
}

void TstMenuFrame::embedsAndForwardsResizes() {
    host::MenuOptions o;
    o.protocol = QStringLiteral("SQLITE");
    o.user = QStringLiteral("ADMIN");
    o.companyRights = QStringLiteral("1C");
    o.server = dbFile();
    o.credential = QString::fromLatin1(ServerProcess::credential());
    o.modulePath = QStringLiteral(GNZELTO_MODULE_PATH);
    host::MenuFrame frame(o);
    frame.resize(900, 700);
    frame.show();
    QVERIFY(QTest::qWaitForWindowExposed(&frame));
    QVERIFY2(frame.startModule(), qPrintable(frame.errorString()));

    // The launch marker is written before the module starts, and its start-up consumed it.
    platform::Registry registry;
    QVERIFY(registry.openKey(QStringLiteral("CoSymUndoAsq"), false));
    QVERIFY(registry.valueExists(QStringLiteral("CusVerK")));
    QCOMPARE(registry.readString(QStringLiteral("CusVerK")), QString());

    QPointer<QWidget> module = frame.moduleWindow();
    QVERIFY(module);
    QCOMPARE(module->objectName(), QStringLiteral("FrmGnZelto"));
    QWidget *area = frame.findChild<QWidget *>(QStringLiteral("ModuleArea"));
    QCOMPARE(module->parentWidget(), area);
    QVERIFY(!module->isWindow());

    // Every resize of the frame reaches the module as its maximum size.
    frame.resize(1000, 760);
    QTRY_COMPARE(module->maximumHeight(), area->height() - 18);
    QCOMPARE(module->maximumWidth(), area->width() - 2);

    frame.close();
    QVERIFY(module.isNull()); // the module freed its window on unload
}

void TstMenuFrame::missingModuleIsReported() {
    host::MenuOptions o;
    o.modulePath = QStringLiteral("/nonexistent/CGnZelto.vzpk");
    host::MenuFrame frame(o);
    QVERIFY(!frame.startModule());
    QVERIFY(frame.errorString().contains(QStringLiteral("/nonexistent/CGnZelto.vzpk")));
}

void TstMenuFrame::notAModuleIsReported() {
    host::MenuOptions o;
    o.modulePath = QStringLiteral(GNZELTO_NOT_A_MODULE);
    host::MenuFrame frame(o);
    QVERIFY(!frame.startModule());
    QVERIFY(frame.errorString().contains(QStringLiteral("no es un módulo")));
}

QTEST_MAIN(TstMenuFrame)
#include "tst_menuframe.moc"
