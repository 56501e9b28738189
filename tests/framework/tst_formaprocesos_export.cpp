// The process form's "E&xportar Datos" menu end to end on the embedded server (the real server
// core on SQLite): the company's API groups exported as text by a user of type "A" (with the
// audit columns) and by one of type "D" (without), through the save dialog "Exportar"; the XML
// export read back into a dataset; and the numbering members on the form's temporary dataset.
#include "framework/TFrmFormaProcesos.h"

#include "framework/ProcessConnection.h"
#include "framework/ProcessValues.h"
#include "module/SessionValues.h"
#include "notes/TKNotas.h"
#include "platform/core/Variant.h"
#include "platform/db/Field.h"
#include "platform/db/XmlDataPacket.h"
#include "platform/ui/Application.h"
#include "remote/EmbeddedServer.h"
#include "remote/LocalServerObject.h"
#include "remote/SClientDataSet.h"
#include "remote/SDataSource.h"
#include "server/core/Database.h"
#include "tests/platform/ui/ScriptedDriver.h"
#include "tests/remote/ServerProcess.h"

#include <QAction>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QTest>

namespace {

/// A descendant whose main data source shows the company's API groups.
class GroupsForm : public framework::TFrmFormaProcesos {
public:
    // Wires the dataset to the form's connection and to DtsFrm, the main data source, but leaves
    // it closed; FormCreate opens it once the base start-up has run.
    GroupsForm() {
        setObjectName(QStringLiteral("FrmGrupos"));
        NotasTandor->SetTituloForma(QStringLiteral("Grupos de APIs"));
        groups = new remote::SClientDataSet(QStringLiteral("SClntGrupos"), this);
        groups->SetProviderName(QStringLiteral("DtsPTemporal"));
        groups->SetRemoteServer(DCOMCnction);
        // The fixed order keeps record numbers repeatable. IND_ACTI stands after the three audit
        // columns, so a text export without them has to close a gap in the middle of the line.
        groups->SetCommandText(QStringLiteral("SELECT COD_EMPR, COD_GRUP, NMB_GRUP, ACT_USUA, "
                                              "ACT_HORA, ACT_ESTA, IND_ACTI FROM GN_GIAPI WHERE "
                                              "COD_EMPR = 1 ORDER BY COD_GRUP"));
        DtsFrm->SetDataSet(groups);
    }
    // The program name must be in place before the base start-up uses it. Opening the dataset last
    // means its records are ready when show() returns, which the tests rely on.
    void FormCreate() override {
        framework::processValues().gStNombProg = QStringLiteral("KGnZelto");
        TFrmFormaProcesos::FormCreate();
        groups->Open();
    }
    // Owned by the form as its QObject parent, so it is valid only while the form lives.
    remote::SClientDataSet *groups = nullptr;
};

// A file that can't be opened reads as empty. The text test then gets one empty piece from the
// split instead of at least three, and fails on the line count.
QByteArray contents(const QString &path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

// One database is prepared for the whole run, while each test makes its own Application, driver
// and form. The form is declared last, so it is destroyed before the driver and the application it
// was used with.
class TstFormaProcesosExport : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_dbFile;

    /// The session of `user` with load-time rights `rights`; the form shown and started.
    std::unique_ptr<GroupsForm> start(const QString &user, const QString &rights) {
        // Cleared first so that nothing from an earlier test's session stays behind; the arguments
        // are stored before the form exists because its start-up needs them.
        gnmodule::SessionValues &sv = gnmodule::sessionValues();
        sv = gnmodule::SessionValues();
        gnmodule::StoreSessionArguments(QStringLiteral("SQLITE"), QString(), m_dbFile, user,
                                        QString::fromLatin1(ServerProcess::credential()), rights,
                                        QString(), QStringLiteral("1.0;22/12/2026"));
        auto form = std::make_unique<GroupsForm>();
        form->show();
        return form;
    }

    /// Chooses `path` in the save dialog; what the dialog was set to is kept in `seen`.
    void chooseFile(ScriptedDriver &driver, const QString &path, QString &seen) {
        // The script runs later, when the menu action opens the dialog: path is copied, but seen
        // is a reference and must still be alive then.
        driver.scripts[QStringLiteral("Exportar")] = [path, &seen](QDialog &d) {
            // Relies on the dialog named "Exportar" being a QFileDialog; the cast itself doesn't
            // check it.
            auto &dialog = static_cast<QFileDialog &>(d);
            seen = dialog.windowTitle() + u'|' + dialog.defaultSuffix() + u'|' +
                   dialog.nameFilters().join(u';');
            dialog.selectFile(path);
            return int(QDialog::Accepted);
        };
    }

private slots:
    void initTestCase() {
        // Set before the database and the first form are made, so that configuration and suite
        // files go to the temporary directory.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("GNZELTO_SUITE_DIR", QFile::encodeName(m_home.filePath(QStringLiteral("suite"))));
        m_dbFile = m_home.filePath(QStringLiteral("export.sqlite"));
        ServerProcess::initFreshDatabase(QStringLiteral("sqlite"), m_dbFile);
        remote::LocalServerObject::SetEmbeddedChannelFactory(
            [](const QString &file) -> std::unique_ptr<platform::RpcChannel> {
                return std::make_unique<remote::EmbeddedServer>(file);
            });
        // Changes the data directly, before any form has logged in: LUIS becomes type A, and
        // document 30 gets a counter standing at 41, the value numbering() starts from.
        server::Database db(QStringLiteral("sqlite:") + m_dbFile);
        db.exec(QStringLiteral("UPDATE gn_uempr SET tip_usua = 'A' WHERE cod_usua = 'LUIS'"));
        db.exec(QStringLiteral("INSERT INTO gn_docum (cod_empr, cod_docu, con_line, cod_cons) "
                               "VALUES (1, 30, 'S', 30)"));
        db.exec(QStringLiteral("INSERT INTO gn_conse (cod_empr, cod_cons, per_cons, num_cons) "
                               "VALUES (1, 30, 'P', 41)"));
    }
    // The process values are global, so the program name and the audit flag of one test would
    // otherwise reach the next.
    void cleanup() { framework::resetProcessValues(); }

    void text_data() {
        QTest::addColumn<QString>("user");
        QTest::addColumn<QString>("rights");
        QTest::addColumn<bool>("audit");
        QTest::newRow("type A: audit columns") << "LUIS"
                                               << "1A" << true;
        QTest::newRow("type D: none") << "ADMIN"
                                      << "1C" << false;
    }
    void text() {
        QFETCH(QString, user);
        QFETCH(QString, rights);
        QFETCH(bool, audit);
        platform::Application app;
        ScriptedDriver driver;
        auto form = start(user, rights);
        // value(0) gives a default box when the list is empty, so the failure text can be built
        // even when there is nothing to report.
        QVERIFY2(driver.boxes.isEmpty(), qPrintable(driver.boxes.value(0).text));
        QCOMPARE(framework::processValues().gBoVerAuditoria, audit);
        remote::SClientDataSet &groups = *form->groups;
        QVERIFY(groups.RecordCount() >= 2);
        // The cursor is put on a record other than the first, so that the later check of RecNo
        // shows the export returns to where the user was.
        groups.SetRecNo(2);

        // Each user gets a file of their own, so a row can't pass on the output of the row before
        // it.
        const QString path = m_home.filePath(QStringLiteral("grupos-%1.txt").arg(user));
        QString seen;
        chooseFile(driver, path, seen);
        form->findChild<QAction *>(QStringLiteral("Texto1"))->trigger();
        QCOMPARE(seen, QStringLiteral("TandoR - Exportar |txt|Texto (*.txt)"));
        QVERIFY2(driver.boxes.isEmpty(), qPrintable(driver.boxes.value(0).text));
        QCOMPARE(groups.RecNo(), 2);

        // Splitting at LF leaves a CR on each line and an empty piece after the last one: three
        // records give four pieces.
        const QList<QByteArray> lines = contents(path).split('\n');
        QCOMPARE(lines.size(), groups.RecordCount() + 1); // the last line ends with CR LF too
        QVERIFY(lines.last().isEmpty());
        for (int rec = 1; rec <= groups.RecordCount(); ++rec) {
            groups.SetRecNo(rec);
            QStringList expected{groups.FieldByName("COD_EMPR").AsString(),
                                 groups.FieldByName("COD_GRUP").AsString(),
                                 groups.FieldByName("NMB_GRUP").AsString()};
            // The audit fields go between NMB_GRUP and IND_ACTI, as in the query: seven values on
            // a line with them, four without.
            if (audit)
                expected << groups.FieldByName("ACT_USUA").AsString()
                         << groups.FieldByName("ACT_HORA").AsString()
                         << groups.FieldByName("ACT_ESTA").AsString();
            expected << groups.FieldByName("IND_ACTI").AsString();
            QCOMPARE(QString::fromUtf8(lines.at(rec - 1)),
                     expected.join(u'\t') + QLatin1Char('\r'));
        }
        // The tabs on both sides make ADMIN a whole field, which rules out a match inside a
        // group's name.
        QCOMPARE(contents(path).contains("\tADMIN\t"), audit);
    }

    // The same type D user loses the audit columns in the text export, but the XML must hold every
    // field of the dataset.
    void xmlReadBack() {
        platform::Application app;
        ScriptedDriver driver;
        auto form = start(QStringLiteral("ADMIN"), QStringLiteral("1C"));
        const QString path = m_home.filePath(QStringLiteral("grupos.xml"));
        QString seen;
        chooseFile(driver, path, seen);
        form->findChild<QAction *>(QStringLiteral("XML1"))->trigger();
        QCOMPARE(seen, QStringLiteral("TandoR - Exportar |xml|Archivos XML (*.xml)"));
        QVERIFY2(driver.boxes.isEmpty(), qPrintable(driver.boxes.value(0).text));

        // Starts without fields or a server, so all that is compared below comes from the file.
        platform::DataSet back;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        platform::XmlDataPacket::load(back, file);
        remote::SClientDataSet &groups = *form->groups;
        QCOMPARE(back.FieldCount(), groups.FieldCount());
        QCOMPARE(back.RecordCount(), groups.RecordCount());
        for (int rec = 1; rec <= groups.RecordCount(); ++rec) {
            groups.SetRecNo(rec);
            // Both cursors move together; otherwise the fields compared would belong to different
            // records.
            back.SetRecNo(rec);
            for (int i = 0; i < groups.FieldCount(); ++i) {
                QCOMPARE(back.FieldAt(i)->FieldName(), groups.FieldAt(i)->FieldName());
                // Types are compared as well as texts, because a number read back as a string
                // would still show the same text.
                QCOMPARE(int(back.FieldAt(i)->DataType()), int(groups.FieldAt(i)->DataType()));
                QCOMPARE(back.FieldAt(i)->AsString(), groups.FieldAt(i)->AsString());
            }
        }
    }

    // The steps build on each other: the counter reads 41, Actualizar_Consecutivo moves it to 42,
    // Tomar_Consecutivo returns 42 and moves it to 43, and the last read confirms 43. Number 99
    // has no counter and gives -1.
    void numbering() {
        platform::Application app;
        ScriptedDriver driver;
        auto form = start(QStringLiteral("ADMIN"), QStringLiteral("1C"));
        const QDateTime date(QDate(2027, 5, 1), QTime(12, 0));
        QCOMPARE(form->Leer_Consecutivo(1, 30, date), 41);
        QVERIFY(form->Actualizar_Consecutivo(1, 30, date));
        QCOMPARE(form->Tomar_Consecutivo(1, 30, date), 42);
        QCOMPARE(form->Leer_Consecutivo(1, 30, date), 43);
        QCOMPARE(form->Leer_Consecutivo(1, 99, date), -1);
    }
};

QTEST_MAIN(TstFormaProcesosExport)
#include "tst_formaprocesos_export.moc"
