// The catalog's three editors (group, endpoint, request structure) opened on the data module
// against a real gnzelto-server on loopback, on SQLite and PostgreSQL, driven offscreen through
// their widgets (found by object name) and the modal seam: posting and refusals, the
// authentication rules, the lookups through the capture dialog, the template after each
// navigator click, a server that goes away, a loop written by another client, and a screenshot
// of each editor.
#include "tests/platform/ui/ScriptedDriver.h"
#include "tests/remote/DcomLogin.h"
#include "tests/remote/ServerProcess.h"
#include "tests/support/PostgresRequired.h"
#include "tests/support/ServerHarness.h"

#include "catalog/TDtmGnZelto.h"
#include "catalog/TFrmCatalogoAPIs.h"
#include "catalog/TFrmEndpoint.h"
#include "catalog/TFrmRequestStruct.h"

#include "controls/DataSetModel.h"
#include "controls/TKNavegador.h"
#include "controls/TTandorDBgrid.h"
#include "remote/SClientDataSet.h"
#include "remote/SDCOMConnection.h"
#include "selection/TCaptura.h"
#include "selection/TKPField.h"

#include "platform/core/Exception.h"
#include "platform/db/Field.h"
#include "platform/ui/Application.h"
#include "platform/ui/DBCheckBox.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBEditableComboBox.h"
#include "platform/ui/DBMemo.h"
#include "platform/ui/UpdateErrorDialog.h"

#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QGroupBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QTabWidget>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <functional>
#include <map>
#include <memory>

using catalog::TDtmGnZelto;
using catalog::TFrmCatalogoAPIs;
using catalog::TFrmEndpoint;
using catalog::TFrmRequestStruct;
using controls::TKNavegador;
using platform::DataSetState;
using platform::Variant;
using remote::SClientDataSet;
using remote::SDCOMConnection;

namespace {

template <typename T> T *child(QObject &o, const char *name) {
    T *c = o.findChild<T *>(QString::fromLatin1(name));
    if (!c)
        qFatal("no child %s", name);
    return c;
}

platform::Field &f(platform::DataSet *ds, const char *name) {
    return ds->FieldByName(QString::fromLatin1(name));
}

QString text(platform::DataSet *ds, const char *name) {
    const platform::Field &field = f(ds, name);
    return field.IsNull() ? QString() : field.AsString().trimmed();
}

/// Types into a data-aware edit as the user does, replacing its text.
void type(QWidget *edit, const QString &value) {
    edit->setFocus();
    if (auto *line = qobject_cast<QLineEdit *>(edit))
        line->selectAll();
    if (auto *memo = qobject_cast<QPlainTextEdit *>(edit))
        memo->selectAll();
    if (auto *box = qobject_cast<QComboBox *>(edit); box && box->lineEdit())
        box->lineEdit()->selectAll();
    QTest::keyClicks(edit, value);
}

/// Chooses an item of a combo box as a click in its list does.
void choose(QComboBox *box, int item) {
    box->setCurrentIndex(item);
    emit box->activated(item);
}

/// Opens the cell editor of `index` as a click into the current cell does.
void openEditor(QAbstractItemView *grid, const QModelIndex &index) {
    grid->setCurrentIndex(index);
    // A grid with the focus opens the current cell's editor itself.
    const QWidget *focus = QApplication::focusWidget();
    if (!focus || !grid->viewport()->isAncestorOf(focus))
        grid->edit(index);
}

/// The open cell editor's widget of that kind and name (closed editors are gone first).
template <typename T> T *cellEditor(QAbstractItemView *grid, const char *name) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (T *w : grid->viewport()->findChildren<T *>(QString::fromLatin1(name))) {
        if (w->isVisible())
            return w;
    }
    return nullptr;
}

void click(QAbstractButton *button) {
    QTest::mouseClick(button, Qt::LeftButton);
}

void clickNav(TKNavegador *nav, TKNavegador::Button b) {
    QTest::mouseClick(nav->button(b), Qt::LeftButton);
}

/// The capture dialog's script: accepts the row whose column `column` equals `value`, after
/// recording every value of that column it offered.
ScriptedDriver::Script acceptRow(const QString &column, const QString &value,
                                 QStringList *offered = nullptr) {
    return [=](QDialog &d) {
        auto &capture = static_cast<selection::TCaptura &>(d);
        SClientDataSet *rows = capture.CdsTmp();
        if (offered) {
            offered->clear();
            for (rows->First(); !rows->Eof(); rows->Next())
                offered->append(rows->FieldByName(column).AsString().trimmed());
            offered->sort();
        }
        rows->First();
        while (!rows->Eof() && rows->FieldByName(column).AsString().trimmed() != value)
            rows->Next();
        if (rows->Eof())
            return int(QDialog::Rejected);
        click(child<QPushButton>(capture, "BitBtnAceptar"));
        return int(QDialog::Accepted);
    };
}

QStringList boxTexts(const ScriptedDriver &driver) {
    QStringList texts;
    for (const platform::MessageBoxSpec &b : driver.boxes)
        texts << b.text;
    return texts;
}

} // namespace

class TstCatalogEditors : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::map<QString, std::unique_ptr<ServerProcess>> m_servers;
    std::unique_ptr<platform::Application> m_app;
    int m_files = 0;

    struct Session {
        std::unique_ptr<SDCOMConnection> conn;
        std::unique_ptr<TDtmGnZelto> dm;
    };

    ServerProcess *server(const QString &engine) {
        auto it = m_servers.find(engine);
        if (it != m_servers.end())
            return it->second.get();
        auto process = startServer(engine);
        if (!process)
            return nullptr;
        return (m_servers[engine] = std::move(process)).get();
    }

    std::unique_ptr<ServerProcess> startServer(const QString &engine) {
        const QString db = ServerProcess::initFreshDatabase(
            engine, m_dir.filePath(QStringLiteral("editors-%1.db").arg(++m_files)));
        if (db.isEmpty())
            return nullptr;
        // An inactive user, whom the user lookup must not offer.
        QProcess disable;
        disable.setProcessChannelMode(QProcess::MergedChannels);
        disable.start(ServerProcess::program(),
                      {QStringLiteral("user"), QStringLiteral("disable"), QStringLiteral("LUIS"),
                       QStringLiteral("--db"), db});
        if (!disable.waitForFinished(60000) || disable.exitCode() != 0)
            qFatal("user disable failed: %s", disable.readAll().constData());
        auto process = std::make_unique<ServerProcess>();
        if (!process->start(db))
            qFatal("gnzelto-server did not start: %s", qPrintable(process->log()));
        return process;
    }

    /// A data module on a new logged-in connection to `s` (company 1, user ADMIN), queries open.
    Session connectTo(ServerProcess &s) {
        Session session;
        session.conn = std::make_unique<SDCOMConnection>();
        QString refusal;
        if (testsupport::openAndLogIn(*session.conn, s.url(),
                                      m_dir.filePath(QStringLiteral("registry.ini")),
                                      QStringLiteral("ADMIN"), &refusal) != 0)
            qFatal("login refused: %s", qPrintable(refusal));
        session.dm = std::make_unique<TDtmGnZelto>();
        session.dm->SetRemoteServer(session.conn.get());
        session.dm->SetUsuario(QStringLiteral("ADMIN"));
        session.dm->SetEmpresa(1);
        session.dm->OpenDataQuerys();
        return session;
    }

    /// The engine's session; an empty one when the engine is not installed.
    Session open(const QString &engine) {
        ServerProcess *s = server(engine);
        return s ? connectTo(*s) : Session{};
    }

    /// Runs `dialog` through the modal seam, `script` acting on it while it is shown.
    static void run(QDialog &dialog, ScriptedDriver &driver, const std::function<void()> &script) {
        driver.scripts[dialog.objectName()] = [&](QDialog &d) -> int {
            d.show();
            if (!QTest::qWaitForWindowExposed(&d))
                qWarning("the dialog was not exposed");
            script();
            return d.result();
        };
        platform::runModal(dialog);
    }

    /// Another client's session writing a statement of its own.
    static void execute(SDCOMConnection &conn, const QString &sql) {
        SClientDataSet st;
        st.SetRemoteServer(&conn);
        st.SetProviderName(QStringLiteral("DtsPTemporal"));
        st.SetSQL({sql});
        st.Execute();
    }

    /// The rows a query returns on the session's server, one text per row (columns joined by |).
    static QStringList rows(SDCOMConnection &conn, const QString &sql) {
        SClientDataSet q;
        q.SetRemoteServer(&conn);
        q.SetProviderName(QStringLiteral("DtsPTemporal"));
        q.SetSQL({sql});
        q.Open();
        QStringList out;
        for (q.First(); !q.Eof(); q.Next()) {
            QStringList cols;
            for (platform::Field *field : q.Fields())
                cols << (field->IsNull() ? QStringLiteral("<null>") : field->AsString().trimmed());
            out << cols.join(u'|');
        }
        return out;
    }

    /// The structure of endpoint `code` opened as the explorer opens it, with the first template.
    static void openStructure(TDtmGnZelto &dm, int group, int code) {
        dm.LocalizeDataGroupApis(group);
        dm.LocalizeEndpointApis(code);
        dm.OpenInfoDataHeadersFromDataBase();
        dm.OpenInfoDataElementsFromDataBase();
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_app = std::make_unique<platform::Application>();
        m_app->setTitle(QStringLiteral("KGnZelto"));
        m_app->setTag(1);
        SClientDataSet::SetUpdateErrorDialog(platform::runUpdateErrorDialog);
    }
    void cleanupTestCase() {
        SClientDataSet::SetUpdateErrorDialog(nullptr);
        m_app.reset();
    }

    void groupEditor_data() { testsupport::ServerHarness::addEngineRows(); }
    // A new group with a code above 16 bits: the form as laid out, "Aprobar" opening the empty
    // users of the new group (twice posts once), a user added through the capture dialog (only
    // active users offered: LUIS is disabled), and everything found on the server afterwards.
    void groupEditor() {
        QFETCH(QString, engine);
        Session s = open(engine);
        if (!s.dm)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        TDtmGnZelto &dm = *s.dm;
        ScriptedDriver driver;
        dm.SetInitialDataGroupApis();
        TFrmCatalogoAPIs frm(dm, s.conn.get(), false);
        QStringList offered;
        driver.scripts[QStringLiteral("Captura")] =
            acceptRow(QStringLiteral("COD_USUA"), QStringLiteral("ANA"), &offered);
        run(frm, driver, [&] {
            QCOMPARE(frm.windowTitle(), QStringLiteral("Catalogo APIs por Demanda"));
            QCOMPARE(frm.size(), QSize(754, 421));
            auto *box = child<QGroupBox>(frm, "GrpBxPermisos");
            QVERIFY(!box->isEnabled());
            auto *active = child<platform::DBCheckBox>(frm, "DBChckBxIND_ACTI");
            QVERIFY(active->isChecked());
            click(active); // read-only: a new group is always active
            QVERIFY(active->isChecked());
            auto *grid = child<controls::TTandorDBgrid>(frm, "DBGrdPermisos");

            type(child<platform::DBEdit>(frm, "DBECOD_GRUP"), QStringLiteral("70000"));
            type(child<platform::DBEdit>(frm, "DBENMB_GRUP"), QStringLiteral("Tesoreria"));
            type(child<platform::DBMemo>(frm, "DBMemo1"), QStringLiteral("Pagos al exterior"));
            auto *approve = child<QPushButton>(frm, "SpdBttnCrearGrupo");
            QCOMPARE(approve->text(), QStringLiteral("Aprobar"));
            click(approve);
            QVERIFY2(driver.boxes.isEmpty(), qPrintable(boxTexts(driver).join(u'\n')));
            QVERIFY(box->isEnabled());
            QVERIFY(frm.isVisible());
            QVERIFY(dm.SClntGnDugia->Active());
            QCOMPARE(dm.SClntGnDugia->RecordCount(), 0);
            QCOMPARE(dm.SClntGnDugia->ParamByName(QStringLiteral("P_COD_GRUP")).AsInteger(), 70000);
            click(approve); // nothing is being edited: nothing happens
            QVERIFY(driver.boxes.isEmpty());
            QCOMPARE(dm.SClntGnGiapi->State(), DataSetState::Browse);

            // The users' grid: its two columns, and a user chosen through the ellipsis.
            QCOMPARE(grid->model()->columnCount(), 2);
            QCOMPARE(grid->columnWidth(0), 134);
            QCOMPARE(grid->columnWidth(1), 445);
            clickNav(child<TKNavegador>(frm, "KNvgdrUsuarios"), TKNavegador::Insert);
            grid->setFocus();
            grid->setCurrentIndex(grid->model()->index(0, 0));
            openEditor(grid, grid->model()->index(0, 0));
            auto *button = cellEditor<QToolButton>(grid, "EditButton");
            QVERIFY(button);
            click(button);
            QCOMPARE(offered, (QStringList{QStringLiteral("ADMIN"), QStringLiteral("ANA")}));
            QCOMPARE(text(dm.SClntGnDugia, "COD_USUA"), QStringLiteral("ANA"));
            QVERIFY(!text(dm.SClntGnDugia, "DtfNmbUsuario").isEmpty());
            clickNav(child<TKNavegador>(frm, "KNvgdrUsuarios"), TKNavegador::Post);
            QVERIFY2(driver.boxes.isEmpty(), qPrintable(boxTexts(driver).join(u'\n')));
            QCOMPARE(dm.SClntGnDugia->ChangeCount(), 0);
            click(child<QPushButton>(frm, "SpdBttnCancelar"));
            QVERIFY(!frm.isVisible());
        });
        QVERIFY(!dm.SClntGnDugia->Active());
        QCOMPARE(rows(*s.conn,
                      "Select COD_GRUP, NMB_GRUP, IND_ACTI from GN_GIAPI where COD_GRUP = 70000"),
                 QStringList{QStringLiteral("70000|Tesoreria|A")});
        dm.OpenDataQuerys();
        QVERIFY(dm.GetInfoDataGroupByCode(70000));
        QCOMPARE(dm.SClntGnDugia->RecordCount(), 1);
        QCOMPARE(text(dm.SClntGnDugia, "COD_USUA"), QStringLiteral("ANA"));
    }

    void groupEditorRefusals_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("byServer");
        for (const QString &engine : testsupport::ServerHarness::engines()) {
            QTest::addRow("%s: description empty", qPrintable(engine))
                << engine << "71" << QString() << false;
            QTest::addRow("%s: code taken", qPrintable(engine)) << engine << "10"
                                                                << "repetido" << true;
        }
    }
    // A post refused by a required column or by the server keeps the dialog open with the row
    // as typed; once corrected, "Aprobar" posts it. "Cancelar" after a refusal leaves nothing.
    void groupEditorRefusals() {
        QFETCH(QString, engine);
        QFETCH(QString, code);
        QFETCH(QString, description);
        QFETCH(bool, byServer);
        Session s = open(engine);
        if (!s.dm)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        TDtmGnZelto &dm = *s.dm;
        ScriptedDriver driver;
        const int groups = dm.SClntGnGiapi->RecordCount();
        dm.SetInitialDataGroupApis();
        TFrmCatalogoAPIs frm(dm, s.conn.get(), false);
        run(frm, driver, [&] {
            type(child<platform::DBEdit>(frm, "DBECOD_GRUP"), code);
            type(child<platform::DBEdit>(frm, "DBENMB_GRUP"), QStringLiteral("Rechazado"));
            if (!description.isEmpty())
                type(child<platform::DBMemo>(frm, "DBMemo1"), description);
            click(child<QPushButton>(frm, "SpdBttnCrearGrupo"));
            if (byServer)
                QCOMPARE(driver.dialogsSeen, QStringList{QStringLiteral("FrmCatalogoAPIs")}
                                                 << QStringLiteral("UpdateErrorDialog"));
            else
                QCOMPARE(driver.boxes.size(), 1);
            QVERIFY(frm.isVisible());
            QVERIFY(!child<QGroupBox>(frm, "GrpBxPermisos")->isEnabled());
            QVERIFY(dm.SClntGnGiapi->State() == DataSetState::Edit ||
                    dm.SClntGnGiapi->State() == DataSetState::Insert);
            QCOMPARE(text(dm.SClntGnGiapi, "NMB_GRUP"), QStringLiteral("Rechazado"));
            QCOMPARE(child<platform::DBEdit>(frm, "DBECOD_GRUP")->text(), code);
            click(child<QPushButton>(frm, "SpdBttnCancelar"));
        });
        QCOMPARE(dm.SClntGnGiapi->RecordCount(), groups);
        QCOMPARE(dm.SClntGnGiapi->ChangeCount(), 0);
        QCOMPARE(rows(*s.conn, "Select COD_GRUP from GN_GIAPI where NMB_GRUP = 'Rechazado'"),
                 QStringList());
    }

    void endpointRules_data() { testsupport::ServerHarness::addEngineRows(); }
    // An endpoint stored with "B": the letter shown, both boxes disabled; then the rules of the
    // chosen items, the body format re-applying them, the check box emptying token and token
    // endpoint, and the token endpoint chosen through the capture dialog (every endpoint of the
    // company offered, the edited one included). The password stays masked.
    void endpointRules() {
        QFETCH(QString, engine);
        Session s = open(engine);
        if (!s.dm)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        TDtmGnZelto &dm = *s.dm;
        SClientDataSet *ep = dm.SClntGnZelto;
        ScriptedDriver driver;
        QStringList offered;
        driver.scripts[QStringLiteral("Captura")] =
            acceptRow(QStringLiteral("COD_ENDP"), QStringLiteral("2"), &offered);
        dm.LocalizeDataGroupApis(10);
        dm.InitializeEndpointInfo(1);
        TFrmEndpoint frm(dm, s.conn.get());
        run(frm, driver, [&] {
            QCOMPARE(frm.windowTitle(), QStringLiteral("Endpoint Explorer"));
            QCOMPARE(frm.size(), QSize(724, 486));
            auto *auth = child<platform::DBEditableComboBox>(frm, "DBCmbBxAutorizacion");
            auto *format = child<platform::DBEditableComboBox>(frm, "DBCmbBxFormato");
            auto *credentials = child<QGroupBox>(frm, "GrpBxCredentials");
            auto *token = child<QGroupBox>(frm, "GrpBxToken");
            QCOMPARE(auth->currentText(), QStringLiteral("B"));
            QCOMPARE(auth->currentIndex(), -1);
            QVERIFY(!credentials->isEnabled());
            QVERIFY(!token->isEnabled());
            QCOMPARE(child<QLineEdit>(frm, "DBEAUT_PASS")->echoMode(), QLineEdit::Password);
            QCOMPARE(child<QLineEdit>(frm, "DBEAUT_PASS")->text(), QStringLiteral("cambiar"));

            choose(auth, 2); // R-Bearer: the token box, user and password emptied
            QVERIFY(token->isEnabled());
            QVERIFY(!credentials->isEnabled());
            QVERIFY(f(ep, "AUT_USUA").IsNull());
            QVERIFY(f(ep, "AUT_PASS").IsNull());
            type(child<platform::DBMemo>(frm, "DBMemoAUT_TOKN"), QStringLiteral("tok-123"));
            ep->UpdateRecord(); // the memo's text into the field, as leaving it does
            f(ep, "AUT_USUA").SetAsString(QStringLiteral("otra"));
            choose(format, 0); // re-applies "R": user and password again, the token kept
            QVERIFY(f(ep, "AUT_USUA").IsNull());
            QCOMPARE(text(ep, "AUT_TOKN"), QStringLiteral("tok-123"));

            auto *uses = child<platform::DBCheckBox>(frm, "DBChckBxUsaEndpoint");
            auto *lookup = child<selection::TKPField>(frm, "KPFldItems");
            QVERIFY(lookup->isEnabled());
            click(uses); // checked: the literal token emptied
            QVERIFY(uses->isChecked());
            QVERIFY(f(ep, "AUT_TOKN").IsNull());
            click(lookup);
            QCOMPARE(offered, (QStringList{"1", "2", "3"}));
            QCOMPARE(text(ep, "AUT_CNDP"), QStringLiteral("2"));
            QCOMPARE(text(ep, "NMB_EAUT"), QStringLiteral("Crear pago"));
            click(uses); // unchecked: the token endpoint emptied, its controls disabled
            QVERIFY(f(ep, "AUT_CNDP").IsNull());
            QVERIFY(!lookup->isEnabled());
            QVERIFY(!child<platform::DBEdit>(frm, "DBEAUT_CNDP")->isEnabled());

            choose(auth, 1); // B: the credentials, the token emptied
            QVERIFY(credentials->isEnabled());
            QVERIFY(!token->isEnabled());
            choose(auth, 0); // N: both boxes off
            QVERIFY(!credentials->isEnabled());
            QVERIFY(!token->isEnabled());
            click(child<QPushButton>(frm, "SpdBttnCancelar"));
            QVERIFY(!frm.isVisible());
        });
        QCOMPARE(ep->State(), DataSetState::Browse);
        QVERIFY2(driver.boxes.isEmpty(), qPrintable(boxTexts(driver).join(u'\n')));
        QCOMPARE(rows(*s.conn, "Select AUT_ENDP, AUT_USUA from GN_ZELTO where COD_ENDP = 1"),
                 QStringList{QStringLiteral("B|quillon")});
    }

    void endpointNew_data() { testsupport::ServerHarness::addEngineRows(); }
    // A new endpoint with typed combo texts and chosen items: the columns keep their letters,
    // "Aprobar" closes once the row reached the server, and the password typed is never in the
    // server's log or in any message of the process.
    void endpointNew() {
        QFETCH(QString, engine);
        ServerProcess *srv = server(engine);
        if (!srv)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        Session s = connectTo(*srv);
        TDtmGnZelto &dm = *s.dm;
        static QStringList messages;
        messages.clear();
        const QtMessageHandler previous = qInstallMessageHandler(
            [](QtMsgType, const QMessageLogContext &, const QString &m) { messages << m; });
        const auto restore = qScopeGuard([&] { qInstallMessageHandler(previous); });
        const QString password = QStringLiteral("Zq-%1-secreto").arg(engine.left(2));
        ScriptedDriver driver;
        dm.LocalizeDataGroupApis(20);
        dm.InitializeEndpointData();
        TFrmEndpoint frm(dm, s.conn.get());
        run(frm, driver, [&] {
            type(child<platform::DBEdit>(frm, "DBECOD_ENDP"), QStringLiteral("40"));
            type(child<platform::DBEdit>(frm, "DBENMB_ENDP"), QStringLiteral("Liquidar"));
            type(child<platform::DBEdit>(frm, "DBEURL_ENDP"), QStringLiteral("https://n.example"));
            type(child<platform::DBEdit>(frm, "DBERES_ENDP"), QStringLiteral("/liquidar"));
            type(child<platform::DBMemo>(frm, "DBMemo1"), QStringLiteral("Liquida la nomina"));
            auto *auth = child<platform::DBEditableComboBox>(frm, "DBCmbBxAutorizacion");
            choose(auth, 1);
            type(child<platform::DBEdit>(frm, "DBEAUT_USUA"), QStringLiteral("nomina"));
            type(child<platform::DBEdit>(frm, "DBEAUT_PASS"), password);
            // Typed text is taken as well: the column keeps the first letter.
            type(child<platform::DBEditableComboBox>(frm, "DBCmbBxFormato"),
                 QStringLiteral("F-lo que sea"));
            click(child<QPushButton>(frm, "SpdBttnCrearGrupo"));
            QVERIFY2(driver.boxes.isEmpty(), qPrintable(boxTexts(driver).join(u'\n')));
            QVERIFY(!frm.isVisible());
            QCOMPARE(frm.result(), int(QDialog::Accepted));
        });
        QCOMPARE(rows(*s.conn, "Select COD_GRUP, NMB_ENDP, MET_ENDP, AUT_ENDP, AUT_USUA, "
                               "BDY_FRMT, AUT_UENP from GN_ZELTO where COD_ENDP = 40"),
                 QStringList{QStringLiteral("20|Liquidar|P|B|nomina|F|N")});
        dm.InitializeEndpointInfo(40);
        QCOMPARE(text(dm.SClntGnZelto, "AUT_PASS"), password);
        dm.SClntGnZelto->Cancel();
        srv->stop(); // the log is complete once the server has stopped
        const QString log = srv->log();
        m_servers.erase(engine);
        QVERIFY(log.contains(QLatin1String("applyUpdates")));
        QVERIFY(!log.contains(password));
        QVERIFY(!messages.join(u'\n').contains(password));
    }

    void endpointRefusals_data() {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("message");
        for (const QString &engine : testsupport::ServerHarness::engines()) {
            QTest::addRow("%s: no token endpoint", qPrintable(engine))
                << engine << "check"
                << "KGNZELTO0002:Endpoint para calculo de item no especificado";
            QTest::addRow("%s: name empty", qPrintable(engine))
                << engine << "required"
                << "Field 'Nombre Endpoint' must have a value";
            QTest::addRow("%s: changed meanwhile", qPrintable(engine)) << engine << "conflict"
                                                                       << "";
        }
    }
    // A refused post shows its error (or the update-error dialog) and keeps the dialog open
    // with what was typed; once corrected "Aprobar" posts and closes.
    void endpointRefusals() {
        QFETCH(QString, engine);
        QFETCH(QString, kind);
        QFETCH(QString, message);
        Session s = open(engine);
        if (!s.dm)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        TDtmGnZelto &dm = *s.dm;
        SClientDataSet *ep = dm.SClntGnZelto;
        ScriptedDriver driver;
        dm.LocalizeDataGroupApis(20);
        dm.InitializeEndpointInfo(3);
        TFrmEndpoint frm(dm, s.conn.get());
        const QString typed = QStringLiteral("Empleados %1").arg(kind);
        run(frm, driver, [&] {
            auto *name = child<platform::DBEdit>(frm, "DBENMB_ENDP");
            if (kind == QLatin1String("check")) {
                type(name, typed);
                choose(child<platform::DBEditableComboBox>(frm, "DBCmbBxAutorizacion"), 2);
                click(child<platform::DBCheckBox>(frm, "DBChckBxUsaEndpoint"));
            } else if (kind == QLatin1String("required")) {
                name->setFocus();
                name->selectAll();
                QTest::keyClick(name, Qt::Key_Backspace);
                type(child<platform::DBEdit>(frm, "DBERES_ENDP"), QStringLiteral("/otra"));
            } else {
                type(name, typed);
                Session other = connectTo(*server(engine));
                execute(*other.conn, "Update GN_ZELTO set NMB_ENDP = 'del otro' where "
                                     "COD_EMPR = 1 and COD_ENDP = 3");
            }
            click(child<QPushButton>(frm, "SpdBttnCrearGrupo"));
            QVERIFY(frm.isVisible());
            QVERIFY(ep->State() == DataSetState::Edit);
            if (kind == QLatin1String("conflict")) {
                QCOMPARE(driver.dialogsSeen.last(), QStringLiteral("UpdateErrorDialog"));
                QVERIFY(driver.boxes.isEmpty());
            } else {
                QCOMPARE(driver.boxes.size(), 1);
                if (!message.isEmpty())
                    QVERIFY2(driver.boxes[0].text.contains(message),
                             qPrintable(driver.boxes[0].text));
            }
            if (kind == QLatin1String("required")) {
                QCOMPARE(text(ep, "RES_ENDP"), QStringLiteral("/otra"));
                type(name, typed);
            } else {
                QCOMPARE(text(ep, "NMB_ENDP"), typed);
                QCOMPARE(name->text(), typed);
            }
            if (kind == QLatin1String("check"))
                click(child<platform::DBCheckBox>(frm, "DBChckBxUsaEndpoint"));
            if (kind == QLatin1String("conflict")) {
                // The row as typed is approved again over the other user's change.
                dm.SClntGnZelto->Cancel();
                dm.SClntGnZelto->CancelUpdates();
                dm.InitializeEndpointInfo(3);
                type(name, typed);
            }
            const int boxes = driver.boxes.size();
            click(child<QPushButton>(frm, "SpdBttnCrearGrupo"));
            QVERIFY2(driver.boxes.size() == boxes, qPrintable(boxTexts(driver).join(u'\n')));
            QVERIFY(!frm.isVisible());
        });
        QCOMPARE(rows(*s.conn, "Select NMB_ENDP from GN_ZELTO where COD_ENDP = 3"),
                 QStringList{typed});
    }

    // A conflict on an endpoint with a password: the update-error dialog lists the row's values
    // with the password and the token masked (old and new), and takes no correction of them.
    void passwordMaskedInConflict() {
        Session s = open(QStringLiteral("sqlite"));
        TDtmGnZelto &dm = *s.dm;
        ScriptedDriver driver;
        QStringList cells;
        bool passwordEditable = true;
        driver.scripts[QStringLiteral("UpdateErrorDialog")] = [&](QDialog &d) {
            auto *table = child<QTableWidget>(d, "FieldValues");
            for (int r = 0; r < table->rowCount(); ++r) {
                for (int c = 0; c < table->columnCount(); ++c)
                    cells << table->item(r, c)->text();
                if (table->item(r, 0)->text() == QLatin1String("Password")) {
                    cells << QStringLiteral("password row: %1 %2")
                                 .arg(table->item(r, 1)->text(), table->item(r, 2)->text());
                    passwordEditable = table->item(r, 2)->flags() & Qt::ItemIsEditable;
                }
            }
            return int(QDialog::Rejected);
        };
        dm.LocalizeDataGroupApis(10);
        dm.InitializeEndpointInfo(1);
        TFrmEndpoint frm(dm, s.conn.get());
        run(frm, driver, [&] {
            Session other = connectTo(*server(QStringLiteral("sqlite")));
            execute(*other.conn, "Update GN_ZELTO set NMB_ENDP = 'Login 2' where COD_EMPR = 1 "
                                 "and COD_ENDP = 1");
            type(child<platform::DBEdit>(frm, "DBENMB_ENDP"), QStringLiteral("Login 3"));
            choose(child<platform::DBEditableComboBox>(frm, "DBCmbBxAutorizacion"), 1);
            type(child<platform::DBEdit>(frm, "DBEAUT_PASS"), QStringLiteral("nueva-clave"));
            click(child<QPushButton>(frm, "SpdBttnCrearGrupo"));
            QVERIFY(frm.isVisible());
            click(child<QPushButton>(frm, "SpdBttnCancelar"));
        });
        QVERIFY(!cells.isEmpty());
        const QString all = cells.join(u'\n');
        QVERIFY2(!all.contains(QLatin1String("cambiar")), qPrintable(all));
        QVERIFY2(!all.contains(QLatin1String("nueva-clave")), qPrintable(all));
        QVERIFY2(all.contains(QLatin1String("password row: ******** ********")), qPrintable(all));
        QVERIFY(!passwordEditable);
        QCOMPARE(rows(*s.conn, "Select NMB_ENDP from GN_ZELTO where COD_ENDP = 1"),
                 QStringList{QStringLiteral("Login 2")});
    }

    void cancelLeavesNoEndpoint_data() { testsupport::ServerHarness::addEngineRows(); }
    // "Cancelar", and closing the window, leave no endpoint row behind, also after a refusal.
    void cancelLeavesNoEndpoint() {
        QFETCH(QString, engine);
        Session s = open(engine);
        if (!s.dm)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        TDtmGnZelto &dm = *s.dm;
        for (const bool byWindow : {false, true}) {
            ScriptedDriver driver;
            dm.LocalizeDataGroupApis(10);
            dm.InitializeEndpointData();
            const int before = dm.SClntGnZelto->RecordCount();
            TFrmEndpoint frm(dm, s.conn.get());
            run(frm, driver, [&] {
                type(child<platform::DBEdit>(frm, "DBECOD_ENDP"), QStringLiteral("1"));
                type(child<platform::DBEdit>(frm, "DBENMB_ENDP"), QStringLiteral("Duplicado"));
                type(child<platform::DBEdit>(frm, "DBEURL_ENDP"), QStringLiteral("https://d"));
                type(child<platform::DBEdit>(frm, "DBERES_ENDP"), QStringLiteral("/d"));
                type(child<platform::DBMemo>(frm, "DBMemo1"), QStringLiteral("codigo repetido"));
                click(child<QPushButton>(frm, "SpdBttnCrearGrupo"));
                QCOMPARE(driver.dialogsSeen.last(), QStringLiteral("UpdateErrorDialog"));
                QVERIFY(frm.isVisible());
                if (byWindow)
                    frm.close();
                else
                    click(child<QPushButton>(frm, "SpdBttnCancelar"));
                QVERIFY(!frm.isVisible());
            });
            QCOMPARE(dm.SClntGnZelto->State(), DataSetState::Browse);
            QCOMPARE(dm.SClntGnZelto->ChangeCount(), 0);
            QCOMPARE(dm.SClntGnZelto->RecordCount(), before);
        }
        QCOMPARE(rows(*s.conn, "Select COD_ENDP from GN_ZELTO where NMB_ENDP = 'Duplicado'"),
                 QStringList());
    }

    void structureEditor_data() { testsupport::ServerHarness::addEngineRows(); }
    // Endpoint 2's structure: the grids' columns and pick lists, the template after each
    // navigator click equal to the data module's, rows typed with the pick lists keeping their
    // letters, the parent lookup offering only A and X elements, headers not shown until the
    // next click, and a refused row kept as typed.
    void structureEditor() {
        QFETCH(QString, engine);
        Session s = open(engine);
        if (!s.dm)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        TDtmGnZelto &dm = *s.dm;
        SClientDataSet *el = dm.SClntGnDeapiElements;
        SClientDataSet *hd = dm.SClntGnDepaiHeader;
        ScriptedDriver driver;
        openStructure(dm, 10, 2);
        const QString first = dm.BuildJsonRequest();
        auto dialog = std::make_unique<TFrmRequestStruct>(dm, s.conn.get());
        TFrmRequestStruct &frm = *dialog;
        frm.SetTemplate(first);
        run(frm, driver, [&] {
            QCOMPARE(frm.windowTitle(), QStringLiteral("Request Endpoint"));
            QCOMPARE(frm.size(), QSize(711, 405));
            auto *pages = child<QTabWidget>(frm, "PageControl1");
            QCOMPARE(pages->currentIndex(), 0);
            QCOMPARE(pages->tabText(0), QStringLiteral("Headers"));
            QCOMPARE(pages->tabText(1), QStringLiteral("Elementos"));
            QCOMPARE(pages->tabText(2), QStringLiteral("Request"));
            QCOMPARE(frm.TemplateText(), first);
            auto *grid1 = child<controls::TTandorDBgrid>(frm, "DBGrid1");
            auto *grid2 = child<controls::TTandorDBgrid>(frm, "DBGrid2");
            const auto names = [](controls::TTandorDBgrid *g) {
                QStringList n;
                for (int c = 0; c < g->model()->columnCount(); ++c)
                    n << g->dataModel()->fieldOf(c)->FieldName();
                return n;
            };
            QCOMPARE(names(grid1), (QStringList{"NMB_ITEM", "TYP_DATA", "VAL_ITEM", "USE_ENDP",
                                                "NMB_ENDP", "VAL_ENDP"}));
            QCOMPARE(names(grid2), (QStringList{"SEC_ITEM", "NMB_ITEM", "TYP_DATA", "VAL_ITEM",
                                                "SEC_ITCT", "USE_ENDP", "NMB_ENDP", "VAL_ENDP"}));
            QCOMPARE(grid2->columnWidth(4), 102);
            QCOMPARE(grid2->columnWidth(6), 500);
            QVERIFY(!(grid2->model()->flags(grid2->model()->index(0, 0)) & Qt::ItemIsEditable));
            QCOMPARE(grid2->model()->headerData(0, Qt::Horizontal).toString(),
                     QStringLiteral("Secuencial"));

            pages->setCurrentIndex(1);
            auto *nav = child<TKNavegador>(frm, "KNvgdrElements");
            for (const TKNavegador::Button b :
                 {TKNavegador::Next, TKNavegador::Last, TKNavegador::Prior, TKNavegador::First}) {
                clickNav(nav, b);
                QCOMPARE(frm.TemplateText(), first);
            }

            // A new element typed in the grid: the pick lists keep the letters, the parent
            // lookup offers only A and X elements of this endpoint.
            clickNav(nav, TKNavegador::Insert);
            QCOMPARE(el->State(), DataSetState::Insert); // the rebuild left the new row alone
            QCOMPARE(frm.TemplateText(), first);
            const int row = el->RecNo() - 1;
            const auto cell = [&](int column) { return grid2->model()->index(row, column); };
            grid2->setFocus();
            grid2->setCurrentIndex(cell(1));
            grid2->model()->setData(cell(1), QStringLiteral("moneda"));
            grid2->setCurrentIndex(cell(2));
            openEditor(grid2, cell(2));
            auto *pick = cellEditor<QComboBox>(grid2, "PickList");
            QVERIFY(pick);
            QCOMPARE(pick->count(), 6);
            choose(pick, 2); // "S-Cadena"
            QCOMPARE(text(el, "TYP_DATA"), QStringLiteral("S"));
            grid2->setCurrentIndex(cell(3));
            grid2->model()->setData(cell(3), QStringLiteral("COP"));
            grid2->setCurrentIndex(cell(4));
            openEditor(grid2, cell(4));
            QStringList offered;
            driver.scripts[QStringLiteral("Captura")] =
                acceptRow(QStringLiteral("SEC_ITEM"), QStringLiteral("5"), &offered);
            click(cellEditor<QToolButton>(grid2, "EditButton"));
            QCOMPARE(offered, (QStringList{"2", "5"}));
            QCOMPARE(text(el, "SEC_ITCT"), QStringLiteral("5"));
            grid2->setCurrentIndex(cell(5));
            openEditor(grid2, cell(5));
            pick = cellEditor<QComboBox>(grid2, "PickList");
            QVERIFY(pick);
            choose(pick, 1); // "No"
            QCOMPARE(text(el, "USE_ENDP"), QStringLiteral("N"));
            clickNav(nav, TKNavegador::Post);
            QVERIFY2(driver.boxes.isEmpty(), qPrintable(boxTexts(driver).join(u'\n')));
            QCOMPARE(el->ChangeCount(), 0);
            const QString withMoneda = frm.TemplateText();
            QVERIFY(withMoneda.contains(QLatin1String("\"moneda\":\"COP\"")));
            QCOMPARE(withMoneda, dm.BuildJsonRequest());

            // An element from an endpoint without one is refused and stays as typed.
            clickNav(nav, TKNavegador::Insert);
            f(el, "NMB_ITEM").SetAsString(QStringLiteral("sin_origen"));
            f(el, "TYP_DATA").SetAsString(QStringLiteral("S-Cadena"));
            f(el, "USE_ENDP").SetAsString(QStringLiteral("Si"));
            clickNav(nav, TKNavegador::Post);
            QCOMPARE(driver.boxes.size(), 1);
            QVERIFY(driver.boxes[0].text.startsWith(
                QLatin1String("KGNZELTO0001:Endpoint para calculo de item no especificado")));
            QCOMPARE(el->State(), DataSetState::Insert);
            QCOMPARE(text(el, "NMB_ITEM"), QStringLiteral("sin_origen"));
            clickNav(nav, TKNavegador::Cancel);
            QCOMPARE(frm.TemplateText(), withMoneda);

            // A header posted on its page shows in no template; the element template stays
            // until the next click on the elements navigator.
            pages->setCurrentIndex(0);
            auto *navH = child<TKNavegador>(frm, "KNvgdrHeader");
            clickNav(navH, TKNavegador::Insert);
            f(hd, "NMB_ITEM").SetAsString(QStringLiteral("X-Trace"));
            f(hd, "TYP_DATA").SetAsString(QStringLiteral("S"));
            f(hd, "VAL_ITEM").SetAsString(QStringLiteral("1"));
            clickNav(navH, TKNavegador::Post);
            QCOMPARE(text(hd, "TYP_ITEM"), QStringLiteral("H"));
            QVERIFY2(driver.boxes.size() == 1, qPrintable(boxTexts(driver).join(u'\n')));
            QVERIFY(el->Locate(QStringLiteral("NMB_ITEM"), Variant(QStringLiteral("moneda"))));
            el->Edit();
            f(el, "VAL_ITEM").SetAsString(QStringLiteral("USD"));
            el->Post(); // posted without the navigator: the template waits for a click
            QCOMPARE(frm.TemplateText(), withMoneda);
            clickNav(nav, nav->button(TKNavegador::Last)->isEnabled() ? TKNavegador::Last
                                                                      : TKNavegador::First);
            QVERIFY(frm.TemplateText().contains(QLatin1String("\"moneda\":\"USD\"")));
            QVERIFY(!frm.TemplateText().contains(QLatin1String("X-Trace")));
            frm.close();
        });
        QCOMPARE(rows(*s.conn, "Select TYP_ITEM, TYP_DATA, VAL_ITEM, SEC_ITCT, USE_ENDP from "
                               "GN_DEAPI where COD_ENDP = 2 and NMB_ITEM = 'moneda'"),
                 QStringList{QStringLiteral("E|S|USD|5|N")});
        QCOMPARE(rows(*s.conn, "Select NMB_ITEM from GN_DEAPI where NMB_ITEM = 'sin_origen'"),
                 QStringList());
        dialog.reset();
        QCOMPARE(dm.templateFetch(), TDtmGnZelto::TemplateFetch::PerParent);
    }

    void structureLoop_data() { testsupport::ServerHarness::addEngineRows(); }
    // A parent chain that loops, written by another client while the editor is open: the next
    // click shows a template that cuts the loop; nothing hangs.
    void structureLoop() {
        QFETCH(QString, engine);
        Session s = open(engine);
        if (!s.dm)
            GN_SKIP_WITHOUT_POSTGRES("PostgreSQL is not installed");
        TDtmGnZelto &dm = *s.dm;
        ScriptedDriver driver;
        openStructure(dm, 10, 2);
        TFrmRequestStruct frm(dm, s.conn.get());
        frm.SetTemplate(dm.BuildJsonRequest());
        run(frm, driver, [&] {
            Session other = connectTo(*server(engine));
            // items (2) > detalle (5): detalle becomes the parent of items.
            execute(*other.conn, "Update GN_DEAPI set SEC_ITCT = 5 where COD_EMPR = 1 and "
                                 "COD_ENDP = 2 and SEC_ITEM = 2");
            const auto restore = qScopeGuard([&] {
                execute(*other.conn, "Update GN_DEAPI set SEC_ITCT = NULL where COD_EMPR = 1 "
                                     "and COD_ENDP = 2 and SEC_ITEM = 2");
            });
            auto *nav = child<TKNavegador>(frm, "KNvgdrElements");
            clickNav(nav, TKNavegador::Next); // the element dataset is older than the table
            QVERIFY2(driver.boxes.isEmpty(), qPrintable(boxTexts(driver).join(u'\n')));
            QVERIFY(frm.TemplateText().contains(QLatin1String("$ciclo")));
            // Read again, the loop is unreachable from the top level and left out.
            dm.OpenInfoDataElementsFromDataBase();
            clickNav(nav, TKNavegador::Last);
            QVERIFY2(!frm.TemplateText().contains(QLatin1String("items")),
                     qPrintable(frm.TemplateText()));
            QVERIFY(frm.TemplateText().contains(QLatin1String("\"nombre\":\"Ana\"")));
            frm.close();
        });
    }

    // The server goes away while each editor is open: a clear message, the row as typed, the
    // dialog open, nothing half-applied, and the memo emptied when the template cannot be read.
    void serverGoesAway() {
        auto srv = startServer(QStringLiteral("sqlite"));
        Session s = connectTo(*srv);
        TDtmGnZelto &dm = *s.dm;
        ScriptedDriver driver;
        dm.LocalizeDataGroupApis(10);
        dm.InitializeEndpointInfo(2);
        dm.OpenInfoDataElementsFromDataBase();
        {
            TFrmEndpoint frm(dm, s.conn.get());
            run(frm, driver, [&] {
                type(child<platform::DBEdit>(frm, "DBENMB_ENDP"), QStringLiteral("Sin servidor"));
                srv->stop();
                click(child<QPushButton>(frm, "SpdBttnCrearGrupo"));
                QVERIFY2(driver.boxes.size() == 1, qPrintable(driver.dialogsSeen.join(u',')));
                QVERIFY(!driver.boxes[0].text.isEmpty());
                QVERIFY(frm.isVisible());
                QCOMPARE(dm.SClntGnZelto->State(), DataSetState::Edit);
                QCOMPARE(text(dm.SClntGnZelto, "NMB_ENDP"), QStringLiteral("Sin servidor"));
                click(child<QPushButton>(frm, "SpdBttnCancelar"));
            });
            QCOMPARE(dm.SClntGnZelto->ChangeCount(), 0);
            QCOMPARE(text(dm.SClntGnZelto, "NMB_ENDP"), QStringLiteral("Crear pago"));
        }
        driver.boxes.clear();
        {
            TFrmRequestStruct frm(dm, s.conn.get());
            frm.SetTemplate(QStringLiteral("{\r\n\r\n}"));
            run(frm, driver, [&] {
                clickNav(child<TKNavegador>(frm, "KNvgdrElements"), TKNavegador::Last);
                QCOMPARE(driver.boxes.size(), 1);
                QCOMPARE(frm.TemplateText(), QString());
                frm.close();
            });
        }
    }

    // A picture of each editor, populated, in build/screenshots/.
    void screenshots() {
        Session s = open(QStringLiteral("sqlite"));
        TDtmGnZelto &dm = *s.dm;
        ScriptedDriver driver;
        const QString dir = qEnvironmentVariable("GNZELTO_BUILD_DIR") + "/screenshots/";
        QDir().mkpath(dir);
        {
            QVERIFY(dm.GetInfoDataGroupByCode(10));
            TFrmCatalogoAPIs frm(dm, s.conn.get(), true);
            run(frm, driver, [&] {
                QVERIFY(frm.grab().save(dir + "catalog-group-editor.png"));
                frm.close();
            });
        }
        {
            dm.LocalizeDataGroupApis(10);
            dm.InitializeEndpointInfo(1);
            TFrmEndpoint frm(dm, s.conn.get());
            run(frm, driver, [&] {
                choose(child<platform::DBEditableComboBox>(frm, "DBCmbBxAutorizacion"), 1);
                QVERIFY(frm.grab().save(dir + "catalog-endpoint-editor.png"));
                frm.close();
            });
        }
        {
            openStructure(dm, 10, 2);
            TFrmRequestStruct frm(dm, s.conn.get());
            frm.SetTemplate(dm.BuildJsonRequest());
            run(frm, driver, [&] {
                auto *pages = child<QTabWidget>(frm, "PageControl1");
                const char *files[] = {"catalog-structure-headers.png",
                                       "catalog-structure-elements.png",
                                       "catalog-structure-request.png"};
                for (int i = 0; i < 3; ++i) {
                    pages->setCurrentIndex(i);
                    QVERIFY(frm.grab().save(dir + QLatin1String(files[i])));
                }
                frm.close();
            });
        }
        QVERIFY(driver.boxes.isEmpty());
    }
};

QTEST_MAIN(TstCatalogEditors)
#include "tst_catalogeditors.moc"
