// The linked-library dialog: the libraries of the setting that load are listed with the file
// the loader took, its folder, the version of the record the library carries and its date; a
// library that does not load is left out, one without a record has no version.
#include "framework/TDlgDependInfo.h"

#include "platform/core/Exception.h"
#include "platform/core/FormatSettings.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHeaderView>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>

using framework::TDlgDependInfo;

// The temporary folder plays the suite's installation. Tests that depend on the library list write
// or remove the settings file themselves, so none relies on what an earlier one left there.
class TstDependInfo : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Truncation replaces the whole previous setting, so entries of an earlier call cannot mix
    // with the new ones.
    void writeSettings(const QByteArray &text) {
        QDir().mkpath(dir.filePath("suite/Version"));
        QFile f(dir.filePath("suite/Version/Librerias.ini"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    }

    // Gives one string per record with the cells joined by "|", so a single comparison covers
    // content and order. An empty cell leaves two bars side by side, as for a library without a
    // version. The cursor ends past the last record.
    static QStringList rows(platform::DataSet &ds) {
        QStringList out;
        for (ds.First(); !ds.Eof(); ds.Next()) {
            QStringList cells;
            for (const char *f : {"LIB_NOMB", "LIB_FILE", "LIB_VERS", "LIB_FECH"})
                cells << ds.FieldByName(f).AsString();
            out << cells.join(u'|');
        }
        return out;
    }

    // Uses the global format settings, so the expected text follows the date format in force and
    // not a fixed one.
    static QString dateOf(const QString &file) {
        return platform::FormatSettings::global().dateTimeToStr(QFileInfo(file).lastModified());
    }

private slots:
    void initTestCase() {
        QVERIFY(dir.isValid());
        qputenv("GNZELTO_SUITE_DIR", dir.filePath("suite").toUtf8());
    }

    void libraryNamesSetting() {
        // Without the file the built-in names apply; an existing file with an empty section, as
        // further down, gives an empty list instead.
        QFile::remove(dir.filePath("suite/Version/Librerias.ini"));
        QCOMPARE(TDlgDependInfo::libraryNames(), TDlgDependInfo::defaultLibraryNames());
        QCOMPARE(TDlgDependInfo::defaultLibraryNames(),
                 (QStringList{"WlxParams.dll", "WlxError.dll", "WlxNota.dll"}));
        // Key 2 stands before key 1 to show that the order of the lines counts, not the number of
        // the key. Key 3 has no value and yields no entry.
        writeSettings("[LIBRERIAS]\n2=WlxNota.dll\n1=WlxError.dll\n3=\n");
        QCOMPARE(TDlgDependInfo::libraryNames(), (QStringList{"WlxNota.dll", "WlxError.dll"}));
        writeSettings("[LIBRERIAS]\n");
        QCOMPARE(TDlgDependInfo::libraryNames(), QStringList());
    }

    void versionRecordOfTheFirstTranslation() {
        const QString path = QCoreApplication::applicationDirPath() + "/libGnTstVersioned.so";
        framework::TEXEVersionData data;
        TDlgDependInfo::LeerVersionArchivo(path, data);
        QCOMPARE(data.FileVersion, QString("2.5.0.7")); // not the English block's 9.9.9.9
        QCOMPARE(data.CompanyName, QString("Pruebas S.A."));
        QCOMPARE(data.FileDescription, QString("Biblioteca de prueba"));
        QCOMPARE(data.InternalName, QString("GnTstVersioned"));
        QCOMPARE(data.LegalCopyright, QString("(c) Pruebas"));
        QCOMPARE(data.LegalTrademarks, QString("Marca"));
        QCOMPARE(data.OriginalFileName, QString("libGnTstVersioned.so"));
        QCOMPARE(data.ProductName, QString("Producto"));
        QCOMPARE(data.ProductVersion, QString("2.5"));
        QCOMPARE(data.Comments, QString("Versión en español"));
        QCOMPARE(data.PrivateBuild, QString("privada"));
        QCOMPARE(data.SpecialBuild, QString("especial"));
        QCOMPARE(data.DateModified, dateOf(path));

        // A library without a version record raises an exception, and the structure passed in
        // keeps its empty version.
        framework::TEXEVersionData none;
        QVERIFY_THROWS_EXCEPTION(
            platform::Exception,
            TDlgDependInfo::LeerVersionArchivo(
                QCoreApplication::applicationDirPath() + "/libGnTstUnversioned.so", none));
        QCOMPARE(none.FileVersion, QString());
    }

    void presentAndMissingLibraries() {
        // The suite's libraries come from the system's search path (build/bin), the test
        // libraries from the test's own folder; WlxNoExiste is nowhere.
        writeSettings("[LIBRERIAS]\n1=WlxError.dll\n2=WlxNoExiste.dll\n3=GnTstVersioned.dll\n"
                      "4=GnTstUnversioned.dll\n5=WlxParams.dll\n");
        // Both folders end in a slash because the dialog lists them that way. GNZELTO_BUILD_DIR
        // has to be set for this test.
        const QString bin = qEnvironmentVariable("GNZELTO_BUILD_DIR") + "/bin/";
        const QString tests = QCoreApplication::applicationDirPath() + u'/';
        QWidget owner;
        TDlgDependInfo dialog(&owner);
        // Constructing the dialog loads nothing; the rows appear once it is shown. Afterwards the
        // cursor is expected on the first record again, not on the last one added.
        QCOMPARE(dialog.cdsMain().RecordCount(), 0);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QCOMPARE(dialog.cdsMain().RecNo(), 1);
        const QString shots = qEnvironmentVariable("GNZELTO_BUILD_DIR") + "/screenshots";
        QVERIFY(QDir().mkpath(shots));
        QVERIFY(dialog.grab().save(shots + "/linked-libraries.png"));
        // Five names are set and four rows result, in the order of the setting, as WlxNoExiste
        // drops out. Names ending in .dll are resolved to shared objects: WlxError.dll becomes
        // libWlxError.so.
        QCOMPARE(
            rows(dialog.cdsMain()),
            (QStringList{"libWlxError.so|" + bin + "|1.0.0|" + dateOf(bin + "libWlxError.so"),
                         "libGnTstVersioned.so|" + tests + "|2.5.0.7|" +
                             dateOf(tests + "libGnTstVersioned.so"),
                         "libGnTstUnversioned.so|" + tests + "||",
                         "libWlxParams.so|" + bin + "|1.0.0|" + dateOf(bin + "libWlxParams.so")}));
        // The grid is found by its object name, so renaming it in the dialog makes this lookup
        // return null.
        auto *grid = dialog.findChild<QTableView *>("DbgMain");
        QCOMPARE(grid->model()->rowCount(), 4);
        QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QString("Nombre"));
        QCOMPARE(grid->model()->headerData(2, Qt::Horizontal).toString(), QString("Versión"));
        QCOMPARE(grid->horizontalHeader()->sectionSize(1), 205);
        QCOMPARE(dialog.windowTitle(), QString("Librerías Vinculadas"));

        // Shown again: the rows are read again, not added twice.
        dialog.hide();
        dialog.show();
        QCOMPARE(dialog.cdsMain().RecordCount(), 4);
    }

    // Fills the dialog by a direct call, without showing it. When no library loads, the data set
    // is still open and merely empty, so a grid bound to it stays usable.
    void noneOfTheLibraries() {
        writeSettings("[LIBRERIAS]\n1=WlxNoExiste.dll\n2=OtraQueFalta.dll\n");
        TDlgDependInfo dialog;
        dialog.MostrarInfoDependencias();
        QCOMPARE(dialog.cdsMain().RecordCount(), 0);
        QVERIFY(dialog.cdsMain().Active());
    }
};

QTEST_MAIN(TstDependInfo)
#include "tst_depend_info.moc"
