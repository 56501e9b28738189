// The process form's start-up on the embedded server (the real server core on SQLite): the start
// filter on a selection dataset, the login reply's optional elements, and the status caption
// of every engine code.
#include "framework/TFrmFormaProcesos.h"

#include "framework/ProcessConnection.h"
#include "framework/ProcessValues.h"
#include "module/SessionValues.h"
#include "notes/TKNotas.h"
#include "platform/core/Variant.h"
#include "platform/db/Field.h"
#include "platform/ui/Application.h"
#include "platform/ui/ColorValue.h"
#include "platform/ui/PropertyByName.h"
#include "remote/EmbeddedServer.h"
#include "remote/LocalServerObject.h"
#include "remote/SClientDataSet.h"
#include "selection/TKSDBQbe.h"
#include "selection/TKsCmbCodigo.h"
#include "tests/platform/ui/ScriptedDriver.h"
#include "tests/remote/ServerProcess.h"

#include "controls/TKNavegador.h"
#include "controls/TTandorDBgrid.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QScrollArea>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QToolButton>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

using platform::ColorValue;

namespace {

// How the embedded server's login reply is cut short for a case: its elements after `last`
// are dropped; with `zeroThreads`, element 14 becomes 0.
struct ReplyEdit {
    int last = 15;
    bool zeroThreads = false;
};
ReplyEdit &replyEdit() {
    static ReplyEdit edit;
    return edit;
}

class EditedLoginServer : public remote::EmbeddedServer {
public:
    using EmbeddedServer::EmbeddedServer;
    nlohmann::json call(const std::string &method, const nlohmann::json &params) override {
        nlohmann::json result = EmbeddedServer::call(method, params);
        if (method == "object.invoke" && params.value("method", "") == "ProgramLogin") {
            nlohmann::json &items = result["args"][1]["items"];
            if (replyEdit().zeroThreads)
                items[14] = {{"type", "int16"}, {"value", 0}};
            while (int(items.size()) > replyEdit().last + 1)
                items.erase(items.size() - 1);
        }
        return result;
    }
};

// A descendant as the catalog explorer is one: a program code and a selection dataset of its
// own, whose command text has no WHERE clause (tag 0) or has one (tag 1).
class SelectionForm : public framework::TFrmFormaProcesos {
public:
    explicit SelectionForm(const QString &sql, int tag) {
        setObjectName(QStringLiteral("FrmSeleccion"));
        NotasTandor->SetTituloForma(QStringLiteral("Selección de prueba"));
        groups = new remote::SClientDataSet(QStringLiteral("SClntSeleccion"), this);
        groups->SetProviderName(QStringLiteral("DtsPTemporal"));
        groups->SetRemoteServer(DCOMCnction);
        groups->AddField(QStringLiteral("COD_EMPR"), platform::FieldType::Int16);
        groups->AddField(QStringLiteral("COD_GRUP"), platform::FieldType::Int32);
        groups->AddField(QStringLiteral("NMB_GRUP"), platform::FieldType::String, 50);
        groups->SetCommandText(sql);
        groups->AfterOpen = [this](platform::DataSet &) { ++opens; };
        KSDBQbe1->setDataset(groups);
        KSDBQbe1->setTag(tag);
    }
    void FormCreate() override {
        framework::processValues().gStNombProg = QStringLiteral("KGnZelto");
        TFrmFormaProcesos::FormCreate();
    }
    remote::SClientDataSet *groups = nullptr;
    int opens = 0;
};

} // namespace

class TstFormaProcesos : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void startFilter_data();
    void startFilter();
    void loginReplyOptionalElements_data();
    void loginReplyOptionalElements();
    void statusCaption_data();
    void statusCaption();
    void tabMovesFocusExceptInAGrid();
    void modalStateDisablesTheForm();
    void resizeCentresTheButtons();
    void navigatorHints();
    void beforePostGoesToTheFirstEntry();
    void closeRecordsTheExit();

private:
    void startSession(const QString &filter);
    QStringList boxTexts() const {
        QStringList texts;
        for (const platform::MessageBoxSpec &b : m_driver->boxes)
            texts << b.text;
        return texts;
    }

    QString m_dbFile;
    std::unique_ptr<platform::Application> m_app;
    std::unique_ptr<ScriptedDriver> m_driver;
    QTemporaryDir m_home;
};

void TstFormaProcesos::initTestCase() {
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(m_home.filePath(QStringLiteral("config"))));
    qputenv("GNZELTO_SUITE_DIR", QFile::encodeName(m_home.filePath(QStringLiteral("suite"))));
    // The database as the embedded server opens it (with the tests' key file).
    m_dbFile = m_home.filePath(QStringLiteral("form.sqlite"));
    ServerProcess::initFreshDatabase(QStringLiteral("sqlite"), m_dbFile);
    remote::LocalServerObject::SetEmbeddedChannelFactory(
        [](const QString &file) -> std::unique_ptr<platform::RpcChannel> {
            return std::make_unique<EditedLoginServer>(file);
        });
}

void TstFormaProcesos::init() {
    replyEdit() = ReplyEdit();
    m_app = std::make_unique<platform::Application>();
    m_driver = std::make_unique<ScriptedDriver>();
    startSession(QString());
}

void TstFormaProcesos::cleanup() {
    m_driver.reset();
    m_app.reset();
    framework::resetProcessValues();
}

void TstFormaProcesos::startSession(const QString &filter) {
    gnmodule::SessionValues &sv = gnmodule::sessionValues();
    sv = gnmodule::SessionValues();
    gnmodule::StoreSessionArguments(QStringLiteral("SQLITE"), QString(), m_dbFile,
                                    QStringLiteral("ADMIN"),
                                    QString::fromLatin1(ServerProcess::credential()),
                                    QStringLiteral("1C"), filter, QStringLiteral("1.0;22/12/2026"));
}

// The host's condition is appended to the company condition once, at start-up, and only when
// it names a field of the selection dataset; never a second statement.
void TstFormaProcesos::startFilter_data() {
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("tag");
    QTest::addColumn<QString>("sql");
    QTest::addColumn<QString>("added"); // empty: not applied
    QTest::addColumn<QString>("message");
    const QString base = QStringLiteral("SELECT COD_EMPR, COD_GRUP, NMB_GRUP FROM GN_GIAPI");
    QTest::newRow("tag 0") << R"("AND COD_GRUP = 5")" << 0 << base
                           << " WHERE COD_EMPR = 1\r\nAND COD_GRUP = 5\r\n"
                           << QString();
    QTest::newRow("tag 1") << R"("AND COD_GRUP = 5")" << 1 << base + " WHERE COD_GRUP > 0"
                           << " AND COD_EMPR = 1\r\nAND COD_GRUP = 5\r\n"
                           << QString();
    QTest::newRow("names no field")
        << R"("AND COD_XXXX = 5")" << 0 << base << QString() << QString();
    QTest::newRow("second statement")
        << R"("AND COD_GRUP = 5; DELETE FROM GN_GIAPI")" << 0 << base << QString()
        << "El filtro inicial no se aplica: debe ser una sola condición sobre los datos del "
           "programa.";
    QTest::newRow("separator in a quoted value is one statement")
        << R"("AND NMB_GRUP <> 'a;b'")" << 0 << base
        << " WHERE COD_EMPR = 1\r\nAND NMB_GRUP <> 'a;b'\r\n"
        << QString();
}

void TstFormaProcesos::startFilter() {
    QFETCH(QString, filter);
    QFETCH(int, tag);
    QFETCH(QString, sql);
    QFETCH(QString, added);
    QFETCH(QString, message);
    startSession(filter);
    SelectionForm form(sql, tag);
    const QString before = form.groups->CommandText();
    form.show();
    QVERIFY2(boxTexts() == (message.isEmpty() ? QStringList() : QStringList{message}),
             qPrintable(boxTexts().join(u'|')));
    if (!message.isEmpty())
        QCOMPARE(m_driver->boxes.first().icon, platform::MessageIcon::Warning);
    if (added.isEmpty() && message.isEmpty()) {
        // Not applied: the first company change opened the dataset empty (" And  1=0").
        QCOMPARE(form.groups->CommandText(), before.trimmed() + " WHERE COD_EMPR = 1 And  1=0\r\n");
        QCOMPARE(form.groups->RecordCount(), 0);
    } else if (added.isEmpty()) {
        // Refused: the dataset keeps its command text and is not opened.
        QCOMPARE(form.groups->CommandText(), before);
        QVERIFY(!form.groups->Active());
    } else {
        QCOMPARE(form.groups->CommandText(), before + added);
        QCOMPARE(form.opens, 1);
        QVERIFY(form.groups->Active());
    }
}

// Elements 14 and 15 are read only when the reply has them; a thread count of 0 reads as 1.
void TstFormaProcesos::loginReplyOptionalElements_data() {
    QTest::addColumn<int>("last");
    QTest::addColumn<bool>("zeroThreads");
    QTest::addColumn<int>("threads");
    QTest::addColumn<bool>("traceRead");
    QTest::newRow("upper bound 13") << 13 << false << 1 << false;
    QTest::newRow("upper bound 14") << 14 << false << 8 << false;
    QTest::newRow("element 14 is 0") << 15 << true << 1 << true;
    QTest::newRow("complete") << 15 << false << 8 << true;
}

void TstFormaProcesos::loginReplyOptionalElements() {
    QFETCH(int, last);
    QFETCH(bool, zeroThreads);
    QFETCH(int, threads);
    QFETCH(bool, traceRead);
    replyEdit() = ReplyEdit{last, zeroThreads};
    SelectionForm form(QStringLiteral("SELECT COD_EMPR, COD_GRUP, NMB_GRUP FROM GN_GIAPI"), 0);
    form.gBoTraza = true; // a value the reply must replace when it has element 15
    form.show();
    QVERIFY2(boxTexts().isEmpty(), qPrintable(boxTexts().join(u'|')));
    QCOMPARE(int(form.gSmCantHilos), threads);
    // The test server's trace flag is off: only a reply with element 15 clears it.
    QCOMPARE(form.TrazaActiva(), !traceRead);
    QCOMPARE(form.cmbEmpresa->count(), 2);
    QCOMPARE(form.pnlPrograma->text(), QStringLiteral("KGnZelto"));
}

// The caption names the engine, the database and its server, and the protocol; Oracle's
// service name (the database name) is shown as the server. The indicator's colour tells the
// engine, yellow while the server traces.
void TstFormaProcesos::statusCaption_data() {
    QTest::addColumn<QString>("engine");
    QTest::addColumn<bool>("trace");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<qint64>("colour"); // None: the design colour stays
    const QString tail = QStringLiteral("     Protocolo: SQLITE");
    QTest::newRow("ORA") << "ORA" << false
                         << "    Motor :ORA  Base:                Servidor: ORCL" + tail
                         << qint64(0x0000FF);
    QTest::newRow("MSSQL") << "MSSQL" << false
                           << "    Motor :MSSQL  Base: ORCL  Servidor: srv1" + tail
                           << qint64(0xFF0000);
    QTest::newRow("PG") << "PG" << false << "    Motor :PG  Base: ORCL  Servidor: srv1" + tail
                        << qint64(0x008000);
    QTest::newRow("PG traced") << "PG" << true << "    Motor :PG  Base: ORCL  Servidor: srv1" + tail
                               << qint64(0x0006FFFF);
    QTest::newRow("DB2") << "DB2" << false << "    Motor :DB2  Base: ORCL  Servidor: srv1" + tail
                         << qint64(ColorValue::None);
    QTest::newRow("DB2 traced") << "DB2" << true
                                << "    Motor :DB2  Base: ORCL  Servidor: srv1" + tail
                                << qint64(0x0006FFFF);
}

void TstFormaProcesos::statusCaption() {
    QFETCH(QString, engine);
    QFETCH(bool, trace);
    QFETCH(QString, caption);
    QFETCH(qint64, colour);
    framework::TFrmFormaProcesos form;
    const QColor design = platform::propertyByName(form.PnlMotor, u"Color").value<QColor>();
    form.gBoTraza = trace;
    form.MostrarEstado(engine, QStringLiteral("ORCL"), QStringLiteral("srv1"));
    QCOMPARE(form.Vacio01->text(), caption);
    QCOMPARE(framework::processValues().gStServidorBD, QStringLiteral("srv1"));
    QCOMPARE(framework::processValues().gStBaseDatos, QStringLiteral("ORCL"));
    QCOMPARE(platform::propertyByName(form.PnlMotor, u"Color").value<QColor>(),
             colour == ColorValue::None ? design : ColorValue::toQColor(colour));
}

// Tab and Shift+Tab move between tab stops across panels; a data grid keeps its own Tab.
void TstFormaProcesos::tabMovesFocusExceptInAGrid() {
    framework::TFrmFormaProcesos form;
    auto *area = new QWidget;
    auto *first = new QLineEdit(area);
    first->setObjectName(QStringLiteral("first"));
    auto *grid = new controls::TTandorDBgrid(area);
    auto *last = new QLineEdit(area);
    form.ScBFrm->setWidget(area);
    QWidget::setTabOrder(first, grid);
    QWidget::setTabOrder(grid, last);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.activateWindow();
    first->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), first);
    QTest::keyClick(first, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), grid);
    // In the grid, Tab is the grid's: the form does not move the focus.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QVERIFY(!form.FormKeyPress(&tab));
    last->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), last);
    QTest::keyClick(last, Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), grid);
}

// While any modal window is open the form and its grids are disabled.
void TstFormaProcesos::modalStateDisablesTheForm() {
    framework::TFrmFormaProcesos form;
    auto *grid = new controls::TTandorDBgrid;
    form.ScBFrm->setWidget(grid);
    bool formDuring = true, gridDuring = true;
    m_driver->scripts[QStringLiteral("dlgPrueba")] = [&](QDialog &) {
        formDuring = form.isEnabled();
        gridDuring = grid->isEnabled();
        return int(QDialog::Accepted);
    };
    QDialog dialog;
    dialog.setObjectName(QStringLiteral("dlgPrueba"));
    QCOMPARE(platform::runModal(dialog), int(QDialog::Accepted));
    QVERIFY(!formDuring);
    QVERIFY(!gridDuring);
    QVERIFY(form.isEnabled());
    QVERIFY(grid->isEnabled());
}

void TstFormaProcesos::resizeCentresTheButtons() {
    framework::TFrmFormaProcesos form;
    form.show();
    for (int width : {803, 600, 999}) {
        form.resize(width, 400);
        QCOMPARE(form.PnlOkCancel->x(), qRound((width - 238) / 2.0));
    }
}

// A navigator keeps the hints it was given and shows them in the hint panel while the mouse is
// over its buttons.
void TstFormaProcesos::navigatorHints() {
    framework::TFrmFormaProcesos form;
    auto *nav = new controls::TKNavegador(form.ScBFrm);
    nav->setHints({QStringLiteral("Uno"), QStringLiteral("Dos")});
    form.AsignarIconos();
    QCOMPARE(nav->hints().mid(0, 3), (QStringList{"Uno", "Dos", "Siguiente"}));
    QCOMPARE(nav->height(), 28);
    QToolButton *first = nav->button(controls::TKNavegador::First);
    QEvent enter(QEvent::Enter);
    QCoreApplication::sendEvent(first, &enter);
    QCOMPARE(form.PD->text(), QStringLiteral("Uno"));
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(first, &leave);
    QCOMPARE(form.PD->text(), framework::TFrmFormaProcesos::restingHint());
}

void TstFormaProcesos::beforePostGoesToTheFirstEntry() {
    framework::TFrmFormaProcesos form;
    remote::SClientDataSet a, b;
    QStringList calls;
    form.ListaBeforePost = {{&b, [&](platform::DataSet &) { calls << "b"; }},
                            {&a, [&](platform::DataSet &) { calls << "a1"; }},
                            {&a, [&](platform::DataSet &) { calls << "a2"; }}};
    form.BeforePostMaestro(a);
    QCOMPARE(calls, QStringList{"a1"});
    remote::SClientDataSet other;
    form.BeforePostMaestro(other);
    QCOMPARE(calls, QStringList{"a1"});
}

// Closing a started form records the program's exit on the server.
void TstFormaProcesos::closeRecordsTheExit() {
    {
        SelectionForm form(QStringLiteral("SELECT COD_EMPR, COD_GRUP, NMB_GRUP FROM GN_GIAPI"), 0);
        form.show();
        QVERIFY2(boxTexts().isEmpty(), qPrintable(boxTexts().join(u'|')));
        form.close();
    }
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("exits"));
    db.setDatabaseName(m_dbFile);
    QVERIFY(db.open());
    QSqlQuery q(db);
    QVERIFY(q.exec(QStringLiteral("SELECT cod_usua, nom_prog FROM gn_salid")));
    QVERIFY(q.next());
    QCOMPARE(q.value(0).toString().trimmed(), QStringLiteral("ADMIN"));
    QCOMPARE(q.value(1).toString(), QStringLiteral("KGnZelto"));
    q.finish();
    db.close();
}

QTEST_MAIN(TstFormaProcesos)
#include "tst_formaprocesos.moc"
