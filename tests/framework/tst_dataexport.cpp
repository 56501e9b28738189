// The process form's data export: the text lines (exportable fields, audit columns only for
// user type "A", the leading tab of an empty first value, CR LF, UTF-8), the XML packet read
// back, folders that cannot be written and a failure half-way leaving no file behind, and the
// save dialog through the modal seam.
#include "framework/DataExport.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/db/DataSet.h"
#include "platform/db/Field.h"
#include "platform/db/XmlDataPacket.h"
#include "platform/ui/ModalDriver.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

using framework::DataExport;
using platform::DataSet;
using platform::FieldKind;
using platform::FieldType;
using platform::Variant;

namespace {

/// Three records of a catalog-like table with audit columns, a calculated and a lookup field.
struct Fixture {
    // The lookup field of ds keeps a pointer to this data set, so it is declared first: members
    // are destroyed in reverse order, and ds is gone before directory is.
    DataSet directory;
    DataSet ds;
    Fixture() {
        directory.AddField("COD_GRUP", FieldType::Int16);
        directory.AddField("NMB_GRUP", FieldType::String, 20);
        directory.CreateDataSet();
        directory.Append();
        directory.FieldByName("COD_GRUP").SetValue(Variant(std::int16_t(10)));
        directory.FieldByName("NMB_GRUP").SetValue(Variant("Pagos"));
        directory.Post();

        // The order of these calls fixes both the index that add() uses and the order of the
        // columns expected in the text and XML tests. The six data fields come first, so a row of
        // six values never reaches the calculated and lookup fields behind them.
        ds.AddField("NMB_ENDP", FieldType::String, 30);
        ds.AddField("COD_GRUP", FieldType::Int16);
        // The name is in lower case, unlike the other audit columns; the text test expects it to
        // be left out along with them when the audit flag is false.
        ds.AddField("act_usua", FieldType::FixedChar, 8);
        ds.AddField("ACT_HORA", FieldType::DateTime);
        ds.AddField("ACT_ESTA", FieldType::String, 1);
        ds.AddField("VAL_ENDP", FieldType::Float);
        ds.AddField("dtfTexto", FieldType::String, 10, FieldKind::Calculated);
        platform::Field &lookup = ds.AddField("dtfGrupo", FieldType::String, 20, FieldKind::Lookup);
        lookup.SetLookupDataSet(&directory);
        lookup.SetKeyFields("COD_GRUP");
        lookup.SetLookupKeyFields("COD_GRUP");
        lookup.SetLookupResultField("NMB_GRUP");
        // Each record gets the same constant, so a calculated field that slipped into an export
        // would show up as an extra "c" column.
        ds.OnCalcFields = [](DataSet &d) { d.FieldByName("dtfTexto").SetValue(Variant("c")); };
        ds.CreateDataSet();
        const QDateTime at(QDate(2026, 12, 24), QTime(9, 5));
        // The non-ASCII letters make the encoding visible in the byte comparison: each of them
        // takes two bytes in UTF-8.
        add({Variant("Señal ñ"), Variant(std::int16_t(10)), Variant("ANA"), Variant(at),
             Variant("A"), Variant(1.5)});
        add({Variant::null(), Variant(std::int16_t(10)), Variant("LUIS"), Variant(at), Variant("M"),
             Variant::null()});
        add({Variant("último"), Variant::null(), Variant::null(), Variant::null(), Variant::null(),
             Variant(-2.0)});
    }
    // Values go to fields by position. A null is skipped, which leaves the field as Append() made
    // it, and a row may be shorter than the field list: failures() passes the name alone and the
    // other fields stay unset. Field order in the constructor and value order in the callers must
    // change together.
    void add(const QList<Variant> &row) {
        ds.Append();
        for (int i = 0; i < row.size(); ++i)
            if (!row.at(i).isNull())
                ds.FieldAt(i)->SetValue(row.at(i));
        ds.Post();
    }
};

// The marker keeps a file that cannot be opened apart from one that is empty, so a comparison
// fails with a readable reason.
QByteArray contents(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Stands in for the modal loop, so a test can inspect and answer a dialog without a user. With no
// handler set, the result is 0, the value of QDialog::Rejected.
class ScriptedDriver : public platform::ModalDriver {
public:
    std::function<int(QDialog &)> onDialog;
    int runDialog(QDialog &d) override { return onDialog ? onDialog(d) : 0; }
    platform::MessageButton messageBox(const platform::MessageBoxSpec &) override {
        return platform::MessageButton::Ok;
    }
};

} // namespace

class TestDataExport : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void text_data() {
        QTest::addColumn<bool>("audit");
        QTest::addColumn<QByteArray>("expected");
        // The literal is broken after \xb1 because a hex escape takes in every hex digit that
        // follows, and the "a" of "al" is one. In the third line, five tabs in a row enclose the
        // four null values between the name and -2; in the second, the tab before CR LF stands for
        // the null VAL_ENDP.
        QTest::newRow("user type A: audit columns")
            << true
            << QByteArray("Se\xc3\xb1"
                          "al \xc3\xb1\t10\tANA\t2026-12-24T09:05:00.000\tA\t1.5\r\n"
                          "\t10\tLUIS\t2026-12-24T09:05:00.000\tM\t\r\n"
                          "\xc3\xbaltimo\t\t\t\t\t-2\r\n");
        QTest::newRow("other users: no audit columns")
            << false
            << QByteArray("Se\xc3\xb1"
                          "al \xc3\xb1\t10\t1.5\r\n\t10\t\r\n\xc3\xbaltimo\t\t-2\r\n");
    }
    void text() {
        QFETCH(bool, audit);
        QFETCH(QByteArray, expected);
        Fixture f;
        // Starting on the second record shows two things: the export still writes from the first
        // record, and the cursor is back on record 2 afterwards.
        f.ds.SetRecNo(2);
        const QString path = m_dir.filePath(QStringLiteral("texto.txt"));
        DataExport::ExportarDatos(&f.ds, DataExport::Texto, path, audit);
        QCOMPARE(contents(path), expected);
        QCOMPARE(f.ds.RecNo(), 2);
        // The date-time is what AsString gives.
        if (audit) {
            // The cursor stands on record 2, so it has to move to the record whose line is
            // examined. Splitting at tabs puts the date-time at index 3, after the name, the group
            // and the user.
            f.ds.First();
            QCOMPARE(QString::fromUtf8(contents(path).split('\t').at(3)),
                     f.ds.FieldByName("ACT_HORA").AsString());
        }
    }

    // The edit is left open on purpose: the export has to post it, which shows in the Browse state
    // and in "editado" being read back. The audit flag is false here, yet the audit columns are
    // expected, since the flag narrows only the text format.
    void pendingEditPostedAndXmlReadBack() {
        Fixture f;
        f.ds.First();
        f.ds.Edit();
        f.ds.FieldByName("NMB_ENDP").SetValue(Variant("editado"));
        const QString path = m_dir.filePath(QStringLiteral("datos.xml"));
        DataExport::ExportarDatos(&f.ds, DataExport::Xml, path, false);
        QCOMPARE(int(f.ds.State()), int(platform::DataSetState::Browse));
        DataSet back;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        platform::XmlDataPacket::load(back, file);
        // Every data field, the audit columns too; no calculated or lookup field.
        QStringList names;
        for (const platform::Field *field : back.Fields())
            names << field->FieldName();
        QCOMPARE(names, QStringList({"NMB_ENDP", "COD_GRUP", "act_usua", "ACT_HORA", "ACT_ESTA",
                                     "VAL_ENDP"}));
        QCOMPARE(back.RecordCount(), 3);
        QCOMPARE(back.FieldByName("NMB_ENDP").AsString(), QStringLiteral("editado"));
        back.Next();
        // The null name has to come back as null and not as an empty string; the text format
        // writes nothing for it, so only the XML can show this.
        QVERIFY(back.FieldByName("NMB_ENDP").IsNull());
        QCOMPARE(back.FieldByName("ACT_HORA").AsDateTime(),
                 QDateTime(QDate(2026, 12, 24), QTime(9, 5)));
        back.Next();
        QCOMPARE(back.FieldByName("VAL_ENDP").AsFloat(), -2.0);
    }

    void failures_data() {
        QTest::addColumn<QString>("target"); // relative to the test's folder
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("badValue"); // a value XML cannot carry, after good records
        QTest::addColumn<QString>("message");
        QTest::newRow("missing folder")
            << "nada/datos.txt" << int(DataExport::Texto) << false << "la carpeta no existe";
        // failures() creates "archivo" as a plain file, so the parent of this target exists but is
        // not a folder.
        QTest::newRow("folder is a file")
            << "archivo/datos.xml" << int(DataExport::Xml) << false << "la carpeta no existe";
        QTest::newRow("value refused half-way")
            << "previo.xml" << int(DataExport::Xml) << true << "control character";
    }
    void failures() {
        QFETCH(QString, target);
        QFETCH(int, kind);
        QFETCH(bool, badValue);
        QFETCH(QString, message);
        // Each row gets a folder of its own, because the listing at the end must match exactly and
        // files of other tests would break it.
        QTemporaryDir dir;
        {
            // The inner block closes both files before the export starts, so "previous export" is
            // on disk and no handle is open on the target.
            QFile blocker(dir.filePath(QStringLiteral("archivo")));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            QFile previous(dir.filePath(QStringLiteral("previo.xml")));
            QVERIFY(previous.open(QIODevice::WriteOnly));
            previous.write("previous export");
        }
        Fixture f;
        if (badValue) {
            for (int i = 0; i < 20000; ++i) // past the first buffer written to the file
                f.add({Variant(QStringLiteral("fila %1").arg(i))});
            // The refused value sits in the very last of 20004 records: 3 from the fixture, 20000
            // good ones and this one. By then part of the output has already been written.
            f.add({Variant(QStringLiteral("mal\x02"))});
        }
        const QString path = dir.filePath(target);
        try {
            DataExport::ExportarDatos(&f.ds, kind, path, false);
            QFAIL("no error");
        } catch (const platform::Exception &e) {
            QVERIFY2(e.message().contains(message), qPrintable(e.message()));
            if (!badValue)
                QVERIFY2(e.message().startsWith(
                             QStringLiteral("No fue posible escribir el archivo \"%1\"").arg(path)),
                         qPrintable(e.message()));
        }
        // Hidden files are listed too, so a temporary file left beside the target would be
        // noticed. QDir sorts by name, which gives the order expected here.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot),
                 QStringList({"archivo", "previo.xml"}));
        // The earlier export must survive a failed one, so the target may not be truncated or
        // replaced until the new content is complete.
        QCOMPARE(contents(dir.filePath(QStringLiteral("previo.xml"))),
                 QByteArray("previous export"));
    }

    // A null data set is ignored without an error, while a closed one raises DatabaseError. In
    // both cases no file may be created, so the data set has to be checked before the target is
    // opened.
    void nothingWithoutDataSet() {
        const QString path = m_dir.filePath(QStringLiteral("vacio.txt"));
        DataExport::ExportarDatos(nullptr, DataExport::Texto, path, true);
        QVERIFY(!QFile::exists(path));
        DataSet closed;
        QVERIFY_THROWS_EXCEPTION(platform::DatabaseError,
                                 DataExport::ExportarDatos(&closed, DataExport::Xml, path, true));
        QVERIFY(!QFile::exists(path));
    }

    void saveDialog_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("suffix");
        QTest::addColumn<QString>("filter");
        QTest::newRow("text") << int(DataExport::Texto) << true << "txt"
                              << "Texto (*.txt)";
        QTest::newRow("xml") << int(DataExport::Xml) << true << "xml"
                             << "Archivos XML (*.xml)";
        QTest::newRow("cancelled") << int(DataExport::Texto) << false << "txt"
                                   << "Texto (*.txt)";
    }
    void saveDialog() {
        QFETCH(int, kind);
        QFETCH(bool, confirm);
        QFETCH(QString, suffix);
        QFETCH(QString, filter);
        QFileDialog dialog;
        dialog.setObjectName(QStringLiteral("Exportar"));
        // Qt's own widget dialog is used, so the test does not depend on the file dialog of the
        // desktop.
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        // These filters are there to be replaced: the comparison below accepts only the single
        // filter of the chosen kind.
        dialog.setNameFilters({QStringLiteral("Otros (*.*)"), QStringLiteral("Más (*.m)")});
        const QString chosen = m_dir.filePath(QStringLiteral("elegido.") + suffix);
        ScriptedDriver driver;
        QString seen;
        // The dialog's settings are recorded while it is being run, which proves they were made
        // before the user would see it.
        driver.onDialog = [&](QDialog &d) {
            auto *fd = qobject_cast<QFileDialog *>(&d);
            // The three-argument arg() fills %1 to %3 in one pass and leaves %4 for the accept
            // mode, where true becomes 1. The text row gives "Exportar txt Texto (*.txt) 1".
            seen = QStringLiteral("%1 %2 %3 %4")
                       .arg(d.objectName(), fd->defaultSuffix(), fd->nameFilters().join(u'|'))
                       .arg(fd->acceptMode() == QFileDialog::AcceptSave);
            fd->selectFile(chosen);
            return confirm ? int(QDialog::Accepted) : int(QDialog::Rejected);
        };
        platform::setModalDriver(&driver);
        const QString got = DataExport::PedirArchivo(dialog, kind);
        // The driver and the variables its handler captures are locals, so the global pointer is
        // cleared before they go out of scope.
        platform::setModalDriver(nullptr);
        QCOMPARE(seen, QStringLiteral("Exportar %1 %2 1").arg(suffix, filter));
        // A file is selected in the cancelled row as well, so the empty result comes from the
        // dialog's answer and not from a missing selection.
        QCOMPARE(got, confirm ? chosen : QString());
    }
};

QTEST_MAIN(TestDataExport)
#include "tst_dataexport.moc"
