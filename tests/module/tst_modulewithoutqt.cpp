// A host without any Qt application object: the module creates its own, and frees it on unload.
#include "ModuleLibrary.h"

#include <QApplication>
#include <QTest>
#include <QWidget>

class TstModuleWithoutQt : public QObject {
    Q_OBJECT
private slots:
    void loadCreatesTheApplication();
};

void TstModuleWithoutQt::loadCreatesTheApplication() {
    ModuleLibrary lib;
    QVERIFY2(lib.open(), qPrintable(lib.error));
    QVERIFY(!QCoreApplication::instance());
    for (int round = 0; round < 2; ++round) {
        const GnWindowHandle h =
            lib.loadW(0, u"SQLITE", nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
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

QTEST_APPLESS_MAIN(TstModuleWithoutQt)
#include "tst_modulewithoutqt.moc"
