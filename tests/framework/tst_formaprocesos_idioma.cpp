// The process form's translation at the end of its start-up, on the embedded server with the
// translation service's stand-in: the form and the application's data modules in the user's
// language, or as designed when there is none or the service fails.
#include "framework/ProcessValues.h"
#include "framework/TFrmFormaProcesos.h"
#include "framework/TKListComponents.h"
#include "framework/TKLngDefi.h"
#include "module/SessionValues.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/ui/Application.h"
#include "remote/EmbeddedServer.h"
#include "server/core/Database.h"
#include "suite/talvo/TalvoStandIn.h"
#include "tests/platform/ui/ScriptedDriver.h"
#include "tests/remote/ServerProcess.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

namespace {

class ProgramForm : public framework::TFrmFormaProcesos {
public:
    // The program name must be in the process values before the inherited FormCreate runs the
    // start-up. That object is shared by the whole process, so each row clears it again at its
    // end.
    void FormCreate() override {
        framework::processValues().gStNombProg = QStringLiteral("KGnZelto");
        TFrmFormaProcesos::FormCreate();
    }
};

/// A data module of the application: a dataset of companies and its data source.
struct DataModule : QObject {
    // Both objects take this as parent, and member initialisers run before the constructor's body,
    // so the body can already use them.
    platform::DataSet *companies = new platform::DataSet(QStringLiteral("SClntGnEmpre"), this);
    platform::DataSource *source = new platform::DataSource(this);
    DataModule() {
        setObjectName(QStringLiteral("DtmPrueba"));
        // The field gets no display label of its own, so an untranslated row expects its label to
        // read as the field name, COD_EMPR.
        companies->AddField(QStringLiteral("COD_EMPR"), platform::FieldType::Int16);
        companies->CreateDataSet();
        source->setObjectName(QStringLiteral("SDtsGnEmpre"));
        source->SetDataSet(companies);
    }
};

} // namespace

class TstFormaProcesosIdioma : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    QString m_dbFile;
    suite::TalvoStandIn m_service;

private slots:
    void initTestCase() {
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
        qputenv("GNZELTO_SUITE_DIR", QFile::encodeName(m_home.filePath(QStringLiteral("suite"))));
        m_dbFile = m_home.filePath(QStringLiteral("idioma.sqlite"));
        ServerProcess::initFreshDatabase(QStringLiteral("sqlite"), m_dbFile);
        remote::EmbeddedServer::Install();
        QVERIFY(m_service.start() > 0);
    }

    void startUpTranslates_data() {
        QTest::addColumn<QVariant>("language");
        QTest::addColumn<bool>("serviceUp");
        QTest::addColumn<QString>("accept");
        QTest::addColumn<QString>("field");
        QTest::newRow("English") << QVariant(2) << true << "&OK"
                                 << "Company";
        QTest::newRow("no language") << QVariant() << true << "&Aceptar"
                                     << "COD_EMPR";
        QTest::newRow("service failing") << QVariant(2) << false << "&Aceptar"
                                         << "COD_EMPR";
    }
    void startUpTranslates() {
        QFETCH(QVariant, language);
        QFETCH(bool, serviceUp);
        QFETCH(QString, accept);
        QFETCH(QString, field);
        {
            // The rows share one database, so each row writes both the language and the service
            // address again. The block closes this direct connection before the form starts.
            server::Database db(QStringLiteral("sqlite:") + m_dbFile);
            // Without a language, a null typed as short is bound, which stores NULL and wipes the
            // 2 an earlier row left.
            db.exec(QStringLiteral("UPDATE GN_USUAR SET COD_LANG = ? WHERE COD_USUA = 'ADMIN'"),
                    {language.isValid() ? language : QVariant(QMetaType(QMetaType::Short))});
            db.exec(QStringLiteral("DELETE FROM GN_WEBSE"));
            db.exec(QStringLiteral("INSERT INTO GN_WEBSE (TIP_SERV, WES_URLU) VALUES ('EML', ?)"),
                    {m_service.url()});
        }
        m_service.setRawReply(serviceUp ? 0 : 500, "<html>Error</html>");
        gnmodule::sessionValues() = gnmodule::SessionValues();
        gnmodule::StoreSessionArguments(
            QStringLiteral("SQLITE"), QString(), m_dbFile, QStringLiteral("ADMIN"),
            QString::fromLatin1(ServerProcess::credential()), QStringLiteral("1C"), QString(),
            QStringLiteral("1.0;22/12/2026"));
        platform::Application app;
        ScriptedDriver driver;
        // The module is adopted before the form is shown, so it is already there when the start-up
        // translates the application's data modules.
        auto *module = new DataModule;
        app.adopt(module);
        auto *form = new ProgramForm;
        app.adopt(form);
        // Requests add up over the rows, so only the difference counts. The failing row still
        // expects one request, because the service is called and only its reply is bad; without a
        // language none is sent.
        const qsizetype before = m_service.requests().size();
        form->show();
        QVERIFY(driver.boxes.isEmpty());
        QCOMPARE(m_service.requests().size(), before + (language.isValid() ? 1 : 0));
        // The language component is fetched by name from the process-wide list, and its parent
        // must be this very form.
        auto *language_ = qobject_cast<framework::TKLngDefi *>(
            framework::processValues().gKListComponents->ItemByName(
                QStringLiteral("KLngDefiTandor")));
        QVERIFY(language_);
        QCOMPARE(language_->parent(), form);
        QCOMPARE(form->findChild<QPushButton *>(QStringLiteral("BitBtnAcepta"))->text(), accept);
        QCOMPARE(module->companies->FieldByName(QStringLiteral("COD_EMPR")).DisplayLabel(), field);
        form->close();
        framework::resetProcessValues();
    }
};

QTEST_MAIN(TstFormaProcesosIdioma)
#include "tst_formaprocesos_idioma.moc"
