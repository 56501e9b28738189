// The about box: its window, the values PGn_Acercade hands it as the box shows them (the title
// cut at its last "-" when a program name is given), the memory and disk figures and the
// notice's year range; and a picture of it in <build>/screenshots.
#include "controls/TFrmGnAcerc.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>

using controls::TFrmGnAcerc;

// Opens the about box with known arguments and reads its labels back by object name. values()
// checks the texts passed in and the fixed captions, figures() checks the shape of values that
// depend on the machine and the date, and screenshot() saves a picture and samples one pixel. Each
// test builds its own box, calls PGn_Acercade before show() and waits for the window to be
// exposed, so no state passes between them.
class TstAboutBox : public QObject {
    Q_OBJECT

    static QString text(const QWidget &w, const char *name) {
        // A label that is not found yields a marker with its name, so the comparison fails with a
        // readable text instead of a null pointer being followed.
        const auto *l = w.findChild<QLabel *>(QString::fromLatin1(name));
        return l ? l->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
    }

private slots:
    void values_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("program");
        QTest::addColumn<QString>("shownTitle");
        QTest::addColumn<QString>("shownFile");
        // The title ends in a space and the expected text does not: what follows the dash is
        // trimmed on both sides.
        QTest::newRow("two parts") << "TandoR - Catálogo de APIs "
                                   << "KGnZelto"
                                   << "Catálogo de APIs"
                                   << "KGnZelto";
        // With two dashes the cut is made at the last; cutting at the first would leave "Admin -
        // Catálogo".
        QTest::newRow("last dash") << "Suite-Admin - Catálogo"
                                   << "KGnZelto"
                                   << "Catálogo"
                                   << "KGnZelto";
        QTest::newRow("no dash") << "  Catálogo de APIs"
                                 << "KGnZelto"
                                 << "Catálogo de APIs"
                                 << "KGnZelto";
        // Without a program name the title argument is not shown at all: a fixed title appears,
        // and the file label holds the running program's path in lower case. The path can be asked
        // for here because QTEST_MAIN creates the application before it runs the data slots.
        QTest::newRow("no program name")
            << "TandoR - Catálogo"
            << ""
            << "TANDOR HCM" << QCoreApplication::applicationFilePath().toLower();
    }
    void values() {
        QFETCH(QString, title);
        QFETCH(QString, program);
        QFETCH(QString, shownTitle);
        QFETCH(QString, shownFile);
        TFrmGnAcerc box;
        // The client's date and version come first, then the server's. All four differ, so a
        // swapped pair would show up in the label checks.
        box.PGn_Acercade(title, program, "22/12/2026", "1.0", "23/12/2026", "1.0.0");
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QCOMPARE(box.windowTitle(), QString("Acerca de TANDOR HCM"));
        QCOMPARE(box.size(), QSize(357, 424));
        // Equal minimum and maximum sizes mean the user cannot resize the box.
        QCOMPARE(box.minimumSize(), box.maximumSize());
        QCOMPARE(text(box, "LblTitulo"), shownTitle);
        QCOMPARE(text(box, "LblArchivo"), shownFile);
        QCOMPARE(text(box, "LblFechaCliente"), QString("22/12/2026"));
        QCOMPARE(text(box, "LblVersionCliente"), QString("1.0"));
        QCOMPARE(text(box, "LblFechaServidor"), QString("23/12/2026"));
        QCOMPARE(text(box, "LblVersionServidor"), QString("1.0.0"));
        QCOMPARE(text(box, "LblTituloCaption"), QString("Título:"));
        QCOMPARE(text(box, "LblArchivoCaption"), QString("Nombre del Archivo:"));
        QCOMPARE(text(box, "LblFechaClienteCaption"), QString("Fecha Archivo Cliente:"));
        QCOMPARE(text(box, "LblFechaServidorCaption"), QString("Fecha Archivo Servidor:"));
        QCOMPARE(text(box, "LblVersionClienteCaption"), QString("Versión Cliente:"));
        QCOMPARE(text(box, "LblVersionServidorCaption"), QString("Versión Servidor:"));
        QCOMPARE(box.findChild<QPushButton *>("BtnCerrar")->text(), QString("&Cerrar"));
    }

    void figures() {
        TFrmGnAcerc box;
        box.PGn_Acercade("TandoR - Catálogo", "KGnZelto", "", "", "", "");
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        // Demands comma grouping and no leading zero: "16,384 KB" matches, "16384 KB" and "0 KB"
        // do not.
        const QRegularExpression kb("^[1-9][0-9]{0,2}(,[0-9]{3})* KB$");
        QVERIFY2(kb.match(text(box, "LblMemoriaSistema")).hasMatch(),
                 qPrintable(text(box, "LblMemoriaSistema")));
        // Accepts whole numbers from 0 to 100 without leading zeros: "7 %" matches, "07 %" and
        // "101 %" do not.
        const QRegularExpression load("^([0-9]|[1-9][0-9]|100) %$");
        QVERIFY2(load.match(text(box, "LblMemoriaUsada")).hasMatch(),
                 qPrintable(text(box, "LblMemoriaUsada")));
        // Unlike the memory pattern, this one lets a lone 0 through, as a full disk may have no
        // free megabyte.
        const QRegularExpression mb("^[0-9]{1,3}(,[0-9]{3})* MB libres$");
        QVERIFY2(mb.match(text(box, "LblDisco")).hasMatch(), qPrintable(text(box, "LblDisco")));
        const QString year = QString::number(QDate::currentDate().year());
        QVERIFY2(text(box, "LblAviso").contains(QRegularExpression("[0-9]{4}-" + year + " ")),
                 qPrintable(text(box, "LblAviso")));
        // The box was opened with show(), so no modal loop is running and the result can be read
        // right after the click.
        QTest::mouseClick(box.findChild<QPushButton *>("BtnCerrar"), Qt::LeftButton);
        QCOMPARE(box.result(), int(QDialog::Accepted));
        QVERIFY(!box.isVisible());
    }

    void screenshot() {
        TFrmGnAcerc box;
        box.PGn_Acercade("TandoR - Catálogo de APIs", "KGnZelto", "22/12/2026", "1.0", "24/12/2026",
                         "1.0.0");
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        const QString dir = qEnvironmentVariable("GNZELTO_BUILD_DIR") + "/screenshots";
        QVERIFY(QDir().mkpath(dir));
        // The image is measured in device pixels, so the size check below holds at a pixel ratio
        // of 1; at 2 the picture would be 714 by 848.
        const QImage image = box.grab().toImage();
        QVERIFY(image.save(dir + "/about-box.png"));
        // The banner is painted across the top.
        QCOMPARE(image.size(), QSize(357, 424));
        // Compares channels instead of one exact colour, which leaves room for shading: with red
        // at 60, blue must be at least 101.
        const QColor banner = image.pixelColor(5, 5);
        QVERIFY2(banner.blue() > banner.red() + 40, qPrintable(banner.name()));
    }
};

QTEST_MAIN(TstAboutBox)
#include "tst_about_box.moc"
