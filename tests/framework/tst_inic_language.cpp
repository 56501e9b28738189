#include "tests/remote/DcomLogin.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/PostgresRequired.h"
#include "tests/support/ServerHarness.h"
#include "framework/TFrmCliAncestro.h"
#include "framework/TKListComponents.h"
#include "framework/TKLngDefi.h"
#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "server/core/Database.h"
#include "platform/db/DataSet.h"
#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "suite/talvo/TalvoStandIn.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <memory>

using framework::TKLngDefi;

namespace {

/// A client form with the run-time language component, a second one of its own, and a button.
class LanguageForm : public framework::TFrmCliAncestro {
public:
    LanguageForm() {
        // Both components are children of the form, but only this one also goes into the list. The
        // tests rely on that difference.
        auto *d = new TKLngDefi(this);
        d->setObjectName(QStringLiteral("KLngDefiTandor"));
        m_list.Add(d);
        own = new TKLngDefi(this);
        own->setObjectName(QStringLiteral("KLngDefiPropio"));
        button = new QPushButton(QStringLiteral("Aceptar"), this);
        button->setObjectName(QStringLiteral("SpdBttnAceptar"));
    }
    // Gives the inherited code this form's own list. The method is const but must return a
    // changeable pointer, hence the cast.
    framework::TKListComponents *RuntimeComponents() const override {
        return const_cast<framework::TKListComponents *>(&m_list);
    }
    TKLngDefi *language() const {
        return qobject_cast<TKLngDefi *>(m_list.ItemByName(QStringLiteral("KLngDefiTandor")));
    }
    TKLngDefi *own = nullptr;
    QPushButton *button = nullptr;

private:
    framework::TKListComponents m_list;
};

// Members are destroyed in reverse order, so the connection goes before the server it talks to.
struct Engine {
    QString db;
    std::unique_ptr<ServerProcess> server;
    std::unique_ptr<remote::SDCOMConnection> connection;
};

// Stands in the service type column for "insert no row at all", which differs from a row with a
// blank address.
const QString kNoRow = QStringLiteral("(none)");

} // namespace

// The language step of a client form on each engine: the user's language and the service
// address from the server, the definition from the service.
class TstInicLanguage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // A std::map does not move its elements, so the pointers engine returns stay valid when
    // another engine is added.
    std::map<QString, Engine> m_engines;
    suite::TalvoStandIn m_service;
    QString m_closedUrl;

    // Starts an engine on its first use and keeps it, already logged in as ADMIN, for the later
    // rows. Null means the engine is not available.
    Engine *engine(const QString &name) {
        auto it = m_engines.find(name);
        // An entry without a server marks an engine that was found missing before, so its database
        // is not tried again.
        if (it != m_engines.end())
            return it->second.server ? &it->second : nullptr;
        Engine &e = m_engines[name];
        e.db = ServerProcess::initFreshDatabase(
            name, m_dir.filePath(QStringLiteral("language-%1.db").arg(name)));
        if (e.db.isEmpty())
            return nullptr;
        e.server = std::make_unique<ServerProcess>();
        if (!e.server->start(e.db))
            qFatal("gnzelto-server did not start: %s", qPrintable(e.server->log()));
        e.connection = std::make_unique<remote::SDCOMConnection>();
        QString refusal;
        // Any result other than 0 is a refusal, and refusal then holds its text.
        if (testsupport::openAndLogIn(*e.connection, e.server->url(),
                                      m_dir.filePath(QStringLiteral("registry.ini")),
                                      QStringLiteral("ADMIN"), &refusal) != 0)
            qFatal("login refused: %s", qPrintable(refusal));
        return &e;
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        QVERIFY(m_service.start() > 0);
        // Started only to obtain a real address. It is destroyed when this function returns, so
        // nothing of this test listens there when the "unreachable service" row runs.
        suite::TalvoStandIn closed;
        QVERIFY(closed.start() > 0);
        m_closedUrl = closed.url();
    }
    void init() {
        m_service.setExitCode(std::nullopt);
        m_service.setDefinition(2, QStringLiteral("KGnZelto"),
                                QStringLiteral("{\"texto\":{\"traducciones\":[{\"original\":"
                                               "\"Aceptar\",\"traducido\":\"OK\"}]}}"));
    }

    void languageStep_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QVariant>("language");
        QTest::addColumn<QString>("serviceType");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("user");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("definition");
        QTest::addColumn<bool>("calls");
        QTest::addColumn<QString>("caption");
        const QString ok = QStringLiteral("@service");
        for (const QString &e : testsupport::ServerHarness::engines()) {
            // Gives the address of the row, as a lambda with a deduced return type would try to
            // copy it. newRow copies the name, so the temporary string may go.
            const auto row = [&e](const char *name) {
                return &QTest::newRow(qPrintable(e + QStringLiteral(": ") + QLatin1String(name)));
            };
            *row("translated") << e << QVariant(2) << "EML" << ok << "ADMIN" << -1 << QString()
                               << true << "OK";
            *row("type and address as stored") << e << QVariant(2) << "eml"
                                               << "  " + ok + "  "
                                               << "ADMIN" << -1 << QString() << true << "OK";
            *row("no language") << e << QVariant() << "EML" << ok << "ADMIN" << -1 << QString()
                                << false << "Aceptar";
            *row("language 0") << e << QVariant(0) << "EML" << ok << "ADMIN" << -1 << QString()
                               << false << "Aceptar";
            *row("negative language") << e << QVariant(-1) << "EML" << ok << "ADMIN" << -1
                                      << QString() << false << "Aceptar";
            *row("user code not upper-cased") << e << QVariant(2) << "EML" << ok << "admin" << -1
                                              << QString() << false << "Aceptar";
            *row("no service row") << e << QVariant(2) << kNoRow << ok << "ADMIN" << -1 << QString()
                                   << false << "Aceptar";
            *row("blank address") << e << QVariant(2) << "EML"
                                  << "   "
                                  << "ADMIN" << -1 << QString() << false << "Aceptar";
            *row("exit code 5") << e << QVariant(2) << "EML" << ok << "ADMIN" << 5 << QString()
                                << true << "Aceptar";
            *row("definition not an object") << e << QVariant(2) << "EML" << ok << "ADMIN" << -1
                                             << "[\"Aceptar\",\"OK\"]" << true << "Aceptar";
            *row("unreachable service") << e << QVariant(2) << "EML"
                                        << "@closed"
                                        << "ADMIN" << -1 << QString() << false << "Aceptar";
        }
    }
    void languageStep() {
        QFETCH(QString, engine);
        QFETCH(QVariant, language);
        QFETCH(QString, serviceType);
        QFETCH(QString, address);
        QFETCH(QString, user);
        QFETCH(int, exitCode);
        QFETCH(QString, definition);
        QFETCH(bool, calls);
        QFETCH(QString, caption);
        Engine *e = this->engine(engine);
        if (!e)
            GN_SKIP_WITHOUT_POSTGRES(QStringLiteral("PostgreSQL is not installed"));
        {
            server::Database db(e->db);
            // An invalid variant is bound as a null short, so "no language" stores NULL, unlike
            // the rows that store 0 or -1.
            db.exec(QStringLiteral("UPDATE GN_USUAR SET COD_LANG = ? WHERE COD_USUA = 'ADMIN'"),
                    {language.isValid() ? language : QVariant(QMetaType(QMetaType::Short))});
            db.exec(QStringLiteral("DELETE FROM GN_WEBSE"));
            // The row for no service leaves the table empty after the DELETE.
            if (serviceType != kNoRow) {
                address.replace(QStringLiteral("@service"), m_service.url());
                address.replace(QStringLiteral("@closed"), m_closedUrl);
                db.exec(QStringLiteral("INSERT INTO GN_WEBSE (TIP_SERV, WES_URLU) VALUES (?, ?)"),
                        {serviceType, address});
            }
        }
        if (exitCode >= 0)
            m_service.setExitCode(exitCode);
        if (!definition.isEmpty())
            m_service.setDefinition(2, QStringLiteral("KGnZelto"), definition);

        LanguageForm form;
        // InicLanguage asks the server through this dataset, so it needs the provider's name and
        // the logged-in connection before the call.
        remote::SClientDataSet temporal(QStringLiteral("CdsTemporal"));
        temporal.SetProviderName(QStringLiteral("DtsPTemporal"));
        temporal.SetRemoteServer(e->connection.get());
        const qsizetype before = m_service.requests().size();
        form.InicLanguage(&temporal, user, QStringLiteral("KGnZelto"));
        const QList<suite::TalvoStandIn::Request> requests = m_service.requests();
        // The placeholders have been replaced by now, so the unreachable row is known by the
        // closed address itself.
        const bool reached = address != QLatin1String("@closed") &&
                             !address.contains(m_closedUrl) && requests.size() > before;
        // A call and a translation are separate results: with exit code 5 or a definition that is
        // not an object, the service is reached but the caption stays "Aceptar".
        QCOMPARE(reached, calls);
        if (reached) {
            QCOMPARE(requests.size(), before + 1);
            QCOMPARE(requests.last().langId, QStringLiteral("2"));
            QCOMPARE(requests.last().programId, QStringLiteral("KGnZelto"));
        }
        // The component outside the list must hold the same text as the registered one, whether or
        // not a definition arrived.
        QCOMPARE(form.own->JsonText(), form.language()->JsonText());
        // The cast passes the form as a widget, whereas the data module in the last test goes in
        // as a plain QObject.
        form.Traducir(static_cast<QWidget *>(&form));
        QCOMPARE(form.button->text(), caption);
    }

    void theRegisteredComponentTranslatesADataModuleTwice() {
        LanguageForm form;
        // The two entries are chained so that the number of runs shows: one run turns "Nombre"
        // into "Name", and a second turns "Name" into "Full name".
        const QString json = QStringLiteral(
            "{\"texto\":{\"traducciones\":[{\"original\":\"Nombre\",\"traducido\":\"Name\"},"
            "{\"original\":\"Name\",\"traducido\":\"Full name\"}]}}");
        // Only the registered component gets the definition. The form's own one stays without, so
        // it cannot account for the second change.
        form.language()->SetJsonText(json);
        QObject module;
        // The dataset and the source are children of module but live on the stack. Declared after
        // it, they are destroyed first and leave its child list, so module does not delete them.
        platform::DataSet data(QStringLiteral("SClntGnEmpre"), &module);
        data.AddField(QStringLiteral("NOM_EMPR"), platform::FieldType::String, 80)
            .SetDisplayLabel(QStringLiteral("Nombre"));
        data.CreateDataSet();
        platform::DataSource source(&module);
        source.setObjectName(QStringLiteral("SDtsGnEmpre"));
        source.SetDataSet(&data);
        form.Traducir(&module);
        // The registered component is owned by the form as well, so it runs twice: the second
        // run looks up the label the first one gave.
        QCOMPARE(data.FieldByName(QStringLiteral("NOM_EMPR")).DisplayLabel(),
                 QStringLiteral("Full name"));
    }
};

QTEST_MAIN(TstInicLanguage)
#include "tst_inic_language.moc"
