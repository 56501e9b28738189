// Saved queries of the query-by-example dialog: ".kqb" files in the owner form's folder under
// the suite's "Consultas", written atomically, loaded, browsed, renamed and deleted; damaged and
// foreign files are refused without changing anything.
#include "tests/platform/ui/ScriptedDriver.h"

#include "platform/core/Exception.h"
#include "platform/core/FormatSettings.h"
#include "platform/ui/Application.h"
#include "selection/TKQBE.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

using selection::TArCampos;
using selection::TKQBE;

// The form that owns the selection button; its class names the history folder.
class TFrmPrueba : public QWidget {
    Q_OBJECT
};

namespace {

QList<TArCampos> endpointFields() {
    return {{"COD_ENDP", "Código", "I", ""},
            {"NMB_ENDP", "Nombre", "S", ""},
            {"FEC_ALTA", "Fecha de Alta", "D", ""},
            {"OBS_ENDP", "Observaciones", "M", ""}};
}

QTableWidget *grid(QDialog &d) {
    return d.findChild<QTableWidget *>("StringGrid1");
}

QListWidget *history(QDialog &d) {
    return d.findChild<QListWidget *>("LstVwConsulta");
}

void click(QDialog &d, const char *name) {
    QTest::mouseClick(d.findChild<QWidget *>(QString::fromLatin1(name)), Qt::LeftButton);
}

QStringList criteria(QDialog &d) {
    QStringList out;
    for (int r = 0; r < grid(d)->rowCount(); ++r)
        out.append(grid(d)->item(r, 1)->text());
    return out;
}

QStringList sortList(QDialog &d) {
    auto *list = d.findChild<QListWidget *>("ListBoxO");
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out.append(list->item(i)->text());
    return out;
}

QStringList captions(QDialog &d) {
    QStringList out;
    for (int i = 0; i < history(d)->count(); ++i)
        out.append(history(d)->item(i)->text());
    return out;
}

} // namespace

class TstKQBEConsultas : public QObject {
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> suite;
    ScriptedDriver driver;
    TFrmPrueba owner;
    platform::Application app;
    QStringList errors;

    QString folder() const { return suite->path() + "/Consultas/TFrmPrueba/"; }

    void writeFile(const QString &name, const QByteArray &bytes) {
        QVERIFY(QDir().mkpath(folder()));
        QFile f(folder() + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray readFile(const QString &name) {
        QFile f(folder() + name);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    // Shows the dialog over the endpoint fields; the script acts and the dialog is cancelled.
    void run(const std::function<void(TKQBE &)> &script) {
        driver.scripts["KQBE"] = [&](QDialog &d) {
            d.show();
            script(static_cast<TKQBE &>(d));
            return int(QDialog::Rejected);
        };
        TKQBE dialog(&owner);
        QString tabla, letters, sql;
        bool contr = false, emple = false;
        selection::QbeFilterValues filtros;
        QList<TArCampos> campos = endpointFields();
        dialog.FboGn_LlamarQBE(false, false, false, tabla, contr, emple, filtros, letters, campos,
                               4, true, sql, false, false, "dd/mm/yyyy");
    }

private slots:
    void initTestCase() {
        platform::FormatSettings &fs = platform::FormatSettings::global();
        fs.shortDateFormat = "dd/mm/yyyy";
        fs.dateSeparator = u'/';
        app.setExceptionHandler(
            [this](const std::exception &e) { errors.append(platform::exceptionMessage(e)); });
    }
    void init() {
        suite = std::make_unique<QTemporaryDir>();
        qputenv("GNZELTO_SUITE_DIR", suite->path().toUtf8());
        errors.clear();
        driver.boxes.clear();
    }

    // A criterion typed over two lines is saved on one line; the placeholder of a date row
    // counts as a criterion; the sort entries follow. It loads back the same way.
    void saveAndLoad() {
        QStringList shown;
        run([&](TKQBE &d) {
            shown.append(QString::number(history(d)->count()) + "/" +
                         QString::number(d.consultas()));
            grid(d)->item(0, 1)->setText("> 1\r\n\r\nand COD_ENDP < 9");
            grid(d)->item(1, 1)->setText(" %pago% ");
            grid(d)->setCurrentCell(1, 1);
            click(d, "BtnOrdenar");
            click(d, "BtnNueva");
            shown.append(captions(d).join(',') + "/" + QString::number(d.consultas()));
        });
        QCOMPARE(shown, (QStringList{"0/0", "SQL001/1"}));
        QCOMPARE(readFile("SQL001.kqb"),
                 QByteArray("[SQL]\r\nCOD_ENDP=> 1 and COD_ENDP < 9\r\nNMB_ENDP=%pago%\r\n"
                            "FEC_ALTA=dd/mm/yyyy\r\n[ORDER]\r\n0=NMB_ENDP - ASC\r\n"));
        QCOMPARE(QDir(folder()).entryList(QDir::Files), QStringList{"SQL001.kqb"});

        QStringList loaded;
        run([&](TKQBE &d) {
            loaded.append(captions(d).join(','));
            QListWidget *list = history(d);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(0)).center());
            loaded.append(criteria(d).join('|'));
            loaded.append(sortList(d).join('|'));
            loaded.append(list->item(0)->data(Qt::UserRole + 1).toString());
        });
        QCOMPARE(loaded, (QStringList{"SQL001", "> 1 and COD_ENDP < 9|%pago%|dd/mm/yyyy|",
                                      "NMB_ENDP - ASC", "1"}));
    }

    // A date row saved with another format's mask takes the current format, in the grid and
    // in the file; a filled date stays.
    void foreignDateMask() {
        writeFile("SQL001.kqb", "[SQL]\r\nFEC_ALTA=mm/dd/yyyy\r\n[ORDER]\r\n");
        writeFile("SQL002.kqb", "[SQL]\r\nfec_alta=>= '02/01/2024'\r\n");
        QStringList seen;
        run([&](TKQBE &d) {
            QVERIFY(d.VisualizaConsulta("SQL001"));
            seen.append(grid(d)->item(2, 1)->text());
            QVERIFY(d.VisualizaConsulta("SQL002"));
            seen.append(grid(d)->item(2, 1)->text());
        });
        QCOMPARE(seen, (QStringList{"dd/mm/yyyy", ">= '02/01/2024'"}));
        QCOMPARE(readFile("SQL001.kqb"), QByteArray("[SQL]\r\nFEC_ALTA=dd/mm/yyyy\r\n[ORDER]\r\n"));
        QCOMPARE(readFile("SQL002.kqb"), QByteArray("[SQL]\r\nfec_alta=>= '02/01/2024'\r\n"));
    }

    // "Siguiente" without a focused entry loads the first; nothing before the first or after
    // the last.
    void browsing() {
        for (int i = 1; i <= 3; ++i)
            writeFile(QString("SQL00%1.kqb").arg(i),
                      QString("[SQL]\r\nCOD_ENDP=%1\r\n").arg(i).toLatin1());
        QStringList seen;
        run([&](TKQBE &d) {
            const auto step = [&](const char *button) {
                click(d, button);
                seen.append(QString(button).mid(3, 3) + ":" + grid(d)->item(0, 1)->text() + "@" +
                            QString::number(history(d)->currentRow()));
            };
            step("BtnSiguiente");
            step("BtnAnterior");
            step("BtnSiguiente");
            step("BtnSiguiente");
            step("BtnSiguiente");
        });
        QCOMPARE(seen, (QStringList{"Sig:1@0", "Ant:1@0", "Sig:2@1", "Sig:3@2", "Sig:3@2"}));
        QCOMPARE(driver.boxes.size(), 0);
    }

    // Renaming: trimmed, the file follows; onto an existing or a path-like name it fails as an
    // input/output error and the file keeps its name. Deleting lowers the count; the next new
    // entry takes the next free number.
    void renameDeleteAndNextName() {
        writeFile("SQL001.kqb", "[SQL]\r\nCOD_ENDP=1\r\n");
        writeFile("SQL002.kqb", "[SQL]\r\nCOD_ENDP=2\r\n");
        QStringList seen;
        run([&](TKQBE &d) {
            QListWidget *list = history(d);
            list->item(0)->setText("  Pagos  ");
            seen.append(captions(d).join(','));
            list->item(0)->setText("SQL002");
            list->item(1)->setText("../fuera");
            seen.append(captions(d).join(','));
            list->setCurrentRow(0);
            click(d, "BtnBorrar");
            seen.append(captions(d).join(',') + "/" + QString::number(d.consultas()));
            click(d, "BtnNueva"); // the count names SQL002, which is taken
            seen.append(captions(d).join(',') + "/" + QString::number(d.consultas()));
        });
        QCOMPARE(seen,
                 (QStringList{"Pagos,SQL002", "Pagos,SQL002", "SQL002/1", "SQL002,SQL003/2"}));
        QCOMPARE(errors, (QStringList{"No se pudo renombrar la consulta Pagos a SQL002",
                                      "No se pudo renombrar la consulta SQL002 a ../fuera"}));
        QCOMPARE(QDir(folder()).entryList(QDir::Files), (QStringList{"SQL002.kqb", "SQL003.kqb"}));
        QCOMPARE(readFile("SQL002.kqb"), QByteArray("[SQL]\r\nCOD_ENDP=2\r\n"));
        QVERIFY(!QFile::exists(suite->path() + "/Consultas/fuera.kqb"));
    }

    // Damaged or foreign files: a clear message, and the grid, the sort list and the file stay
    // as they were.
    void badFiles_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("why");
        QTest::newRow("cut in a line")
            << QByteArray("[SQL]\r\nCOD_ENDP=1\r\nNMB_E") << "el archivo está incompleto";
        QTest::newRow("cut in a header")
            << QByteArray("[SQL]\r\nCOD_ENDP=1\r\n[ORD") << "el archivo está incompleto";
        QTest::newRow("empty") << QByteArray() << "no es una consulta guardada";
        QTest::newRow("another form") << QByteArray("[SQL]\r\nCOD_USUA=ANA\r\n")
                                      << "es de otra forma (el campo COD_USUA no está en la "
                                         "consulta)";
        QTest::newRow("another kind of file") << QByteArray("[Help]\r\nFile=x.chm\r\n")
                                              << "no es una consulta guardada (sección [Help])";
        QTest::newRow("bad sort entry") << QByteArray("[ORDER]\r\n0=COD_ENDP DROP\r\n")
                                        << "el ordenamiento COD_ENDP DROP no es válido";
    }
    void badFiles() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, why);
        writeFile("SQL001.kqb", bytes);
        QStringList seen;
        run([&](TKQBE &d) {
            grid(d)->item(0, 1)->setText("> 3");
            grid(d)->setCurrentCell(0, 1);
            click(d, "BtnOrdenar");
            QListWidget *list = history(d);
            QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                              list->visualItemRect(list->item(0)).center());
            seen.append(criteria(d).join('|'));
            seen.append(sortList(d).join('|'));
        });
        QCOMPARE(seen, (QStringList{"> 3||dd/mm/yyyy|", "COD_ENDP - ASC"}));
        QCOMPARE(driver.boxes.size(), 1);
        QCOMPARE(driver.boxes[0].text, "No se puede cargar la consulta SQL001: " + why + ".");
        QCOMPARE(driver.boxes[0].icon, platform::MessageIcon::Error);
        QCOMPARE(readFile("SQL001.kqb"), bytes);
    }

    // A folder that cannot be made: an input/output error, no entry, no file.
    void unwritableFolder() {
        QVERIFY(QDir().mkpath(suite->path() + "/Consultas"));
        QFile blocker(suite->path() + "/Consultas/TFrmPrueba");
        QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the folder should be
        blocker.close();
        QStringList seen;
        run([&](TKQBE &d) {
            grid(d)->item(0, 1)->setText("> 3");
            click(d, "BtnNueva");
            seen.append(QString::number(history(d)->count()) + "/" +
                        QString::number(d.consultas()));
        });
        QCOMPARE(seen, QStringList{"0/0"});
        QCOMPARE(errors.size(), 1);
        QVERIFY2(errors[0].startsWith("No se pudo crear la carpeta "), qPrintable(errors[0]));
    }
};

QTEST_MAIN(TstKQBEConsultas)
#include "tst_kqbe_consultas.moc"
