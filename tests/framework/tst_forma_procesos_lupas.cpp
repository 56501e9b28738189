// The process form hands its lookup fields its connection and gives them the lookup glyph and
// the hover hint of the status line.
#include "framework/ProcessConnection.h"
#include "framework/TFrmFormaProcesos.h"
#include "selection/TKPField.h"

#include <QEvent>
#include <QLabel>
#include <QScrollArea>
#include <QTest>

class TstFormaProcesosLupas : public QObject {
    Q_OBJECT

private slots:
    void lookupFields() {
        framework::TFrmFormaProcesos form;
        auto *inner = new QWidget(form.ScBFrm);
        auto *lupa = new selection::TKPField(inner);
        lupa->setObjectName(QStringLiteral("KPFldEndpoint"));
        lupa->setToolTip(QStringLiteral("Buscar endpoint"));
        auto *other = new selection::TKPField(&form);
        QVERIFY(!lupa->Servidor());

        form.ConectarComponentes();
        QCOMPARE(lupa->Servidor(), form.DCOMCnction);
        QCOMPARE(other->Servidor(), form.DCOMCnction);

        form.AsignarIconos();
        QVERIFY(!lupa->icon().isNull());
        QCOMPARE(lupa->size(), QSize(24, 21)); // the button keeps its size
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(lupa, &enter);
        QCOMPARE(form.PD->text(), QStringLiteral("Buscar endpoint"));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(lupa, &leave);
        QCOMPARE(form.PD->text(), framework::TFrmFormaProcesos::restingHint());
    }
};

QTEST_MAIN(TstFormaProcesosLupas)
#include "tst_forma_procesos_lupas.moc"
