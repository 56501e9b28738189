/*
 * Builds the base window of a process program and takes it from start-up to exit. The constructor
 * creates the widgets, the data components and an application-wide event filter; the first show
 * then runs FormCreate, which reads the session, connects, logs in, checks access and permissions,
 * and fills the company list. The steps share the process-wide ProcessValues and SessionValues, so
 * their order matters: a letter position found by LeerSesion is later applied to the rights text
 * that the login returns. Picking a company moves the server session, the selection, the company
 * row, the colours and the feature flags together. Closing records the exit on the server, and
 * destruction releases the process-wide lists.
 */
#include "framework/TFrmFormaProcesos.h"

#include "framework/ProcessConnection.h"
#include "framework/ProcessValues.h"
#include "controls/TKNavegador.h"
#include "controls/TKsFecha.h"
#include "controls/TTandorDBgrid.h"
#include "framework/TKListComponents.h"
#include "module/SessionValues.h"
#include "notes/TKNotas.h"
#include "platform/core/Exception.h"
#include "platform/core/FormatSettings.h"
#include "platform/core/IniFile.h"
#include "platform/core/Library.h"
#include "platform/core/Registry.h"
#include "platform/core/SuitePaths.h"
#include "platform/core/SystemInfo.h"
#include "platform/core/TextUtils.h"
#include "platform/core/Variant.h"
#include "platform/db/Field.h"
#include "platform/db/Param.h"
#include "platform/ui/ModalDriver.h"
#include "platform/ui/Application.h"
#include "platform/ui/ColorValue.h"
#include "platform/ui/DBText.h"
#include "platform/ui/PropertyByName.h"
#include "remote/SClientDataSet.h"
#include "remote/SDataSource.h"
#include "remote/ServerObject.h"
#include "resources/Bitmaps.h"
#include "selection/TKSDBQbe.h"
#include "selection/TKsCmbCodigo.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFileInfo>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QToolButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace framework {

namespace {

// Arial is used when the font database lists it, in any letter case; otherwise the system's
// general font stands in. Both come out at 8 points.
QFont processFont() {
    const QString arial = QStringLiteral("Arial");
    QFont font = QFontDatabase::families().contains(arial, Qt::CaseInsensitive)
                     ? QFont(arial)
                     : QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    font.setPointSize(8);
    return font;
}

QFrame *panel(QWidget *parent, const char *name, QFrame::Shape shape = QFrame::NoFrame) {
    auto *p = new QFrame(parent);
    p->setObjectName(QString::fromLatin1(name));
    p->setFrameShape(shape);
    // Without this a frame lets its parent's background show through, so a colour given to the
    // panel would not be painted.
    p->setAutoFillBackground(true);
    return p;
}

QLabel *statusPanel(QWidget *parent, const char *name) {
    auto *l = new QLabel(parent);
    l->setObjectName(QString::fromLatin1(name));
    l->setFrameShape(QFrame::StyledPanel);
    l->setFrameShadow(QFrame::Sunken);
    l->setAutoFillBackground(true);
    l->setContentsMargins(3, 0, 3, 0);
    return l;
}

// The hint becomes the tooltip, which is also the text ObjectMouseEnter copies to the PD panel; an
// empty hint leaves that panel unchanged.
QPushButton *button(QWidget *parent, const char *name, const QString &caption,
                    const QString &hint) {
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    return b;
}

} // namespace

// Sets the colour through the control's property by name, as a 64-bit integer, so the same call
// serves labels, frames and the company list.
void TFrmFormaProcesos::setColorValue(QWidget *control, std::int64_t color) {
    platform::setPropertyByName(control, u"Color", QVariant::fromValue<qint64>(color));
}

// The order is fixed: GnProceFormCreate adds to the parameters menu and hooks controls that
// createLayout made, and the application filter goes in once the widgets it refers to exist.
// Nothing here talks to the server; that waits for the first show.
TFrmFormaProcesos::TFrmFormaProcesos(QWidget *parent) : TFrmCliAncestro(parent) {
    setObjectName(QStringLiteral("FrmFormaProcesos"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setFont(processFont());
    createLayout();
    createDataComponents();
    GnProceFormCreate();
    // Key preview: the form sees its controls' keys before they do.
    if (QCoreApplication *app = QCoreApplication::instance())
        app->installEventFilter(this);
    ConectarDialogos();
}

// The clean-up runs in this destructor's body, while the members are still alive and before the
// base classes delete the child widgets.
TFrmFormaProcesos::~TFrmFormaProcesos() {
    FormDestroy();
}

// The text of the PD panel when no hint is active: set at creation, when the mouse leaves a
// control, and when the application sends an empty hint.
QString TFrmFormaProcesos::restingHint() {
    return QStringLiteral("TandoR by Miravel");
}

// Each create call must come before the line that hands its widget to the layout. The middle panel
// alone has a stretch factor, so it takes the spare height while the bands above and below keep
// their fixed 63 and 21 pixels.
void TFrmFormaProcesos::createLayout() {
    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);
    createMenu();
    root->setMenuBar(MnMnuPrincipal);
    createTopBand();
    root->addWidget(GridPanel1);
    createClientArea();
    root->addWidget(PnlFrmPrncpal, 1);
    createStatusBand();
    root->addWidget(PnlStatus);
}

// The band's 63 pixels are the height of the product picture, which is drawn at 185 by 63. The
// picture's column keeps its width and the column with the company list takes the rest.
void TFrmFormaProcesos::createTopBand() {
    GridPanel1 = new QWidget(this);
    GridPanel1->setObjectName(QStringLiteral("GridPanel1"));
    GridPanel1->setFixedHeight(63);
    auto *grid = new QGridLayout(GridPanel1);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(0);

    PnlMenu = panel(GridPanel1, "PnlMenu");
    auto *menuRow = new QHBoxLayout(PnlMenu);
    menuRow->setContentsMargins(6, 6, 6, 6);
    cmbEmpresa = new selection::TKsCmbCodigo(PnlMenu);
    cmbEmpresa->setObjectName(QStringLiteral("cmbEmpresa"));
    cmbEmpresa->setEditable(false);
    QFont bold = cmbEmpresa->font();
    bold.setBold(true);
    cmbEmpresa->setFont(bold);
    // The colour is set before the palette is copied below, because the button colour is then
    // taken from that copy's Base.
    setColorValue(cmbEmpresa, platform::ColorValue::system(platform::ColorValue::InfoBk));
    // A drop-down list paints its closed box with the button colour.
    QPalette comboPalette = cmbEmpresa->palette();
    comboPalette.setColor(QPalette::Button, comboPalette.color(QPalette::Base));
    cmbEmpresa->setPalette(comboPalette);
    cmbEmpresa->setMinimumWidth(250);
    NotasTandor = new notes::TKNotas(PnlMenu);
    NotasTandor->setObjectName(QStringLiteral("NotasTandor"));
    NotasTandor->setToolTip(QStringLiteral("Notas Tandor"));
    NotasTandor->OnClick = [this] { NotasTandorClick(); };
    // The user's choice of a company (not the start-up's own selection).
    connect(cmbEmpresa, &QComboBox::activated, this,
            [this] { guarded([this] { cmbEmpresaChange(); }); });
    menuRow->addWidget(cmbEmpresa);
    menuRow->addWidget(NotasTandor);
    menuRow->addStretch(1);

    PnlTandoR = panel(GridPanel1, "PnlTandoR");
    PnlTandoR->setFixedWidth(185);
    auto *imageBox = new QVBoxLayout(PnlTandoR);
    imageBox->setContentsMargins(0, 0, 0, 0);
    ImgTandoR = new QLabel(PnlTandoR);
    ImgTandoR->setObjectName(QStringLiteral("ImgTandoR"));
    ImgTandoR->setToolTip(QStringLiteral("Acerca de TandoR"));
    ImgTandoR->setScaledContents(true);
    ImgTandoR->setPixmap(resources::Bitmaps::picture(QStringLiteral("TANDOR"), QSize(185, 63)));
    platform::setGraphicControl(ImgTandoR);
    imageBox->addWidget(ImgTandoR);

    grid->addWidget(PnlMenu, 0, 0);
    grid->addWidget(PnlTandoR, 0, 1);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 0);
}

// Stacks three parts: the scroll area, which takes the spare height, a strip of 43 pixels for the
// buttons, and the progress bar.
void TFrmFormaProcesos::createClientArea() {
    PnlFrmPrncpal = panel(this, "PnlFrmPrncpal");
    auto *column = new QVBoxLayout(PnlFrmPrncpal);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    Panel2 = panel(PnlFrmPrncpal, "Panel2");
    auto *clientBox = new QVBoxLayout(Panel2);
    clientBox->setContentsMargins(0, 0, 0, 0);
    ScBFrm = new QScrollArea(Panel2);
    ScBFrm->setObjectName(QStringLiteral("ScBFrm"));
    ScBFrm->setFrameShape(QFrame::NoFrame);
    // The widget placed in the scroll area grows with the viewport instead of keeping its own
    // size.
    ScBFrm->setWidgetResizable(true);
    clientBox->addWidget(ScBFrm);
    column->addWidget(Panel2, 1);

    // The buttons' strip: PnlOkCancel is placed by FormResize, centred.
    auto *buttonStrip = new QWidget(PnlFrmPrncpal);
    buttonStrip->setObjectName(QStringLiteral("PnlBotones"));
    buttonStrip->setFixedHeight(43);
    // The strip has no layout on purpose: a layout would override the position that FormResize
    // gives this panel.
    PnlOkCancel = panel(buttonStrip, "PnlOkCancel");
    // The width is two buttons and three gaps: 8 + 107 + 8 + 107 + 8 = 238. The second button
    // therefore starts at 8 + 107 + 8 = 123.
    PnlOkCancel->setFixedSize(238, 43);
    BitBtnAcepta = button(PnlOkCancel, "BitBtnAcepta", QStringLiteral("&Aceptar"),
                          QStringLiteral("Aceptar proceso"));
    BitBtnAcepta->setDefault(true);
    // The modal result OK of a dialog button.
    BitBtnAcepta->setProperty("ModalResult", 1);
    BitBtnAcepta->setGeometry(8, 8, 107, 28);
    KSDBQbe1 = new selection::TKSDBQbe(PnlOkCancel);
    KSDBQbe1->setObjectName(QStringLiteral("KSDBQbe1"));
    KSDBQbe1->setText(QStringLiteral("&Selección"));
    KSDBQbe1->setToolTip(QStringLiteral("Selección y ordenamientos"));
    KSDBQbe1->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    KSDBQbe1->setFixedSize(107, 28);
    KSDBQbe1->move(123, 8);
    BitBtnCancela = button(PnlOkCancel, "BitBtnCancela", QStringLiteral("&Cancelar"), QString());
    // Cancela, Ayuda and the selection button share one rectangle, at 123, 8 and 107 by 28. The
    // first two start hidden; a form that shows one of them has to hide whatever else stands
    // there, or they overlap.
    BitBtnCancela->setGeometry(123, 8, 107, 28);
    BitBtnCancela->hide();
    // A click closes the window, so it passes through closeEvent and FormClose like any other way
    // of closing.
    connect(BitBtnCancela, &QPushButton::clicked, this, &TFrmFormaProcesos::BitBtnCancelaClick);
    BitBtnAyuda = button(PnlOkCancel, "BitBtnAyuda", QStringLiteral("Ay&uda"), QString());
    BitBtnAyuda->setGeometry(123, 8, 107, 28);
    BitBtnAyuda->hide();
    column->addWidget(buttonStrip);

    Panel3 = panel(PnlFrmPrncpal, "Panel3");
    auto *progressBox = new QHBoxLayout(Panel3);
    progressBox->setContentsMargins(2, 1, 2, 1);
    ProgressBar1 = new QProgressBar(Panel3);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setFixedHeight(12);
    ProgressBar1->setTextVisible(false);
    ProgressBar1->setValue(0);
    progressBox->addWidget(ProgressBar1);
    column->addWidget(Panel3);
}

// The spare width is shared 3:2:1:1 among hint, company, user and program, about 300, 200, 100 and
// 100 pixels out of 700. The engine panel stays at 11 pixels and serves as a colour mark.
void TFrmFormaProcesos::createStatusBand() {
    PnlStatus = panel(this, "PnlStatus", QFrame::StyledPanel);
    PnlStatus->setFixedHeight(21);
    auto *row = new QHBoxLayout(PnlStatus);
    row->setContentsMargins(1, 1, 1, 1);
    row->setSpacing(2);
    PD = statusPanel(PnlStatus, "PD");
    QFont italic = PD->font();
    italic.setItalic(true);
    PD->setFont(italic);
    PD->setText(restingHint());
    pnlEmpresa = panel(PnlStatus, "pnlEmpresa", QFrame::StyledPanel);
    pnlEmpresa->setFrameShadow(QFrame::Sunken);
    auto *empresaBox = new QHBoxLayout(pnlEmpresa);
    empresaBox->setContentsMargins(3, 0, 3, 0);
    dbtEmpresa = new platform::DBText(pnlEmpresa);
    dbtEmpresa->setObjectName(QStringLiteral("dbtEmpresa"));
    dbtEmpresa->setDataField(QStringLiteral("dtfNmbEmpresa"));
    empresaBox->addWidget(dbtEmpresa);
    pnlUsuario = statusPanel(PnlStatus, "pnlUsuario");
    pnlPrograma = statusPanel(PnlStatus, "pnlPrograma");
    PnlMotor = panel(PnlStatus, "PnlMotor", QFrame::StyledPanel);
    PnlMotor->setFixedWidth(11);
    row->addWidget(PD, 3);
    row->addWidget(pnlEmpresa, 2);
    row->addWidget(pnlUsuario, 1);
    row->addWidget(pnlPrograma, 1);
    row->addWidget(PnlMotor);
    // The start colour of the four text panels. cmbEmpresaChange recolours the same four, so a
    // panel added here belongs in that list too.
    for (QWidget *w : {static_cast<QWidget *>(PD), static_cast<QWidget *>(pnlEmpresa),
                       static_cast<QWidget *>(pnlUsuario), static_cast<QWidget *>(pnlPrograma)})
        setColorValue(w, platform::ColorValue::system(platform::ColorValue::BtnFace));
}

void TFrmFormaProcesos::createMenu() {
    MnMnuPrincipal = new QMenuBar(this);
    MnMnuPrincipal->setObjectName(QStringLiteral("MnMnuPrincipal"));
    // Keeps the bar inside the window. On a platform with a global menu bar the menus would
    // otherwise leave the form, and the corner label with the status caption would have no bar to
    // sit in.
    MnMnuPrincipal->setNativeMenuBar(false);
    ExportarDatos1 = MnMnuPrincipal->addMenu(QStringLiteral("E&xportar Datos"));
    ExportarDatos1->setObjectName(QStringLiteral("ExportarDatos1"));
    // The menu and its action carry the same object name, so a search by name needs the type as
    // well to tell them apart.
    ExportarDatos1->menuAction()->setObjectName(QStringLiteral("ExportarDatos1"));
    Texto1 = ExportarDatos1->addAction(QStringLiteral("&Texto"));
    Texto1->setObjectName(QStringLiteral("Texto1"));
    XML1 = ExportarDatos1->addAction(QStringLiteral("&XML"));
    XML1->setObjectName(QStringLiteral("XML1"));
    // Called after Texto1 and XML1 have been created and named.
    ConectarExportacion();
    Parametros1 = MnMnuPrincipal->addMenu(QStringLiteral("&Parámetros"));
    Parametros1->setObjectName(QStringLiteral("Parametros1"));
    Parametros1->menuAction()->setObjectName(QStringLiteral("Parametros1"));
    MnuIGnBandx = Parametros1->addAction(QStringLiteral("Banderi&X"));
    MnuIGnBandx->setObjectName(QStringLiteral("MnuIGnBandx"));
    // The third top-level item carries the status caption. Qt's menu bar would fold a long item
    // into its overflow button, so the item's text is shown by a label in the bar's right corner
    // (where the caption's blanks put it) and the item itself takes no room.
    Vacio01 = MnMnuPrincipal->addAction(QString(73, QLatin1Char(' ')));
    Vacio01->setObjectName(QStringLiteral("Vacio01"));
    Vacio01->setVisible(false);
    auto *caption = new QLabel(MnMnuPrincipal);
    caption->setObjectName(QStringLiteral("Vacio01Texto"));
    caption->setContentsMargins(4, 0, 6, 0);
    MnMnuPrincipal->setCornerWidget(caption, Qt::TopRightCorner);
    // MostrarEstado sets this action's text, and the signal passes the change on to the label.
    // layoutStatusCaption reads the action and does not alter it, so the signal does not feed
    // itself. The connection ends with the label.
    connect(Vacio01, &QAction::changed, caption, [this] { layoutStatusCaption(); });
}

// Creates the connection first because the three client datasets are bound to it. Nothing is
// opened here: the connection opens in FormCreate, after LeerSesion has given it an identity.
void TFrmFormaProcesos::createDataComponents() {
    DCOMCnction = new ProcessConnection(this);
    DCOMCnction->setObjectName(QStringLiteral("DCOMCnction"));

    CdsTemporal = new remote::SClientDataSet(QStringLiteral("CdsTemporal"), this);
    CdsTemporal->SetProviderName(QStringLiteral("DtsPTemporal"));
    CdsTemporal->SetRemoteServer(DCOMCnction);

    CdsGnEmpre = new remote::SClientDataSet(QStringLiteral("CdsGnEmpre"), this);
    CdsGnEmpre->SetProviderName(QStringLiteral("DtsGnEmpre"));
    CdsGnEmpre->SetRemoteServer(DCOMCnction);
    // The parameter has to exist beforehand, since cmbEmpresaChange looks it up by name and sets
    // just its value.
    CdsGnEmpre->Params().CreateParam(platform::FieldType::Int16, QStringLiteral("PSM_COD_EMPR"));
    CdsGnEmpre->AddField(QStringLiteral("COD_EMPR"), platform::FieldType::Int16).SetRequired(true);
    CdsGnEmpre->AddField(QStringLiteral("INI_EMPR"), platform::FieldType::FixedChar, 10);
    CdsGnEmpre->AddField(QStringLiteral("NOM_EMPR"), platform::FieldType::FixedChar, 80);
    CdsGnEmpre->AddField(QStringLiteral("BMP_REPO"), platform::FieldType::Blob);
    CdsGnEmpre->AddField(QStringLiteral("NIT_EMPR"), platform::FieldType::Float).SetRequired(true);
    CdsGnEmpre->AddField(QStringLiteral("PAI_EMPR"), platform::FieldType::Int16);

    QryGnUempr = new remote::SClientDataSet(QStringLiteral("QryGnUempr"), this);
    QryGnUempr->SetProviderName(QStringLiteral("DtsPGnUempr"));
    QryGnUempr->SetRemoteServer(DCOMCnction);
    QryGnUempr->SetCommandText(
        QStringLiteral("select * from gn_uempr where cod_usua  = :P_COD_USUA"));

    DtsFrm = new remote::SDataSource(this);
    DtsFrm->setObjectName(QStringLiteral("DtsFrm"));

    Exportar = new QFileDialog(this);
    Exportar->setObjectName(QStringLiteral("Exportar"));
    Exportar->setWindowTitle(QStringLiteral("TandoR - Exportar "));
    Exportar->setAcceptMode(QFileDialog::AcceptSave);
    Exportar->hide();

    // This object is the context of both connections below, so they end when it is destroyed.
    ApplicationEvents = new QObject(this);
    ApplicationEvents->setObjectName(QStringLiteral("ApplicationEvents"));
    if (auto *app = platform::Application::instance()) {
        connect(app, &platform::Application::modalBegin, ApplicationEvents,
                [this] { ApplicationEventsModalBegin(); });
        connect(app, &platform::Application::modalEnd, ApplicationEvents,
                [this] { ApplicationEventsModalEnd(); });
    }
}

// The part of the start-up that needs no session: it runs in the constructor, before the window is
// shown, and depends on the menu and the controls made by createLayout.
void TFrmFormaProcesos::GnProceFormCreate() {
    ProcessValues &pv = processValues();
    // 1. The run-time components' list.
    pv.gKListComponents = std::make_unique<TKListComponents>();
    // 2. The linked-library entry of the parameters menu.
    auto *dependInfo = new QAction(QStringLiteral("Librerías Vinculadas"), this);
    // The action is a child of the form and is also entered in the process-wide list. That list
    // belongs to ProcessValues: the assignment above frees any list that was there, and
    // FormDestroy frees this one.
    dependInfo->setObjectName(QStringLiteral("MnuParametrosDependInfo"));
    pv.gKListComponents->Add(dependInfo);
    Parametros1->addAction(dependInfo);
    // 4. The scroll box follows the form's width (anchored left, top and right).
    ScBFrm->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The hover hints of the form's own controls.
    for (QWidget *w : {static_cast<QWidget *>(NotasTandor), static_cast<QWidget *>(ImgTandoR),
                       static_cast<QWidget *>(BitBtnAcepta), static_cast<QWidget *>(KSDBQbe1)})
        hover(w);
}

// Runs once, from showEvent, inside guarded. An exception ends the start-up at the step that threw
// it and is reported there; the later steps do not run. Refused access, missing permission and a
// user without companies end it by an early return, so a step that needs the login belongs after
// those checks.
void TFrmFormaProcesos::FormCreate() {
    ProcessValues &pv = processValues();
    gnmodule::SessionValues &sv = gnmodule::sessionValues();
    platform::Application *app = platform::Application::instance();
    // 1. The application title becomes the process title.
    if (app)
        app->setTitle(NotasTandor->TituloForma());
    // 2. The feature-flag list.
    pv.gLsVariablesBandx = QStringList();
    // 3. The first IPv4 address of the computer.
    pv.gStDireccionIP = platform::SystemInfo::firstIPv4Address();
    // 4. The selection button is not flat on a process form.
    KSDBQbe1->setAutoRaise(false);
    // 5. Glyphs and hover hints.
    AsignarIconos();
    // 6. The session and the connection's identity.
    LeerSesion();
    // 7. The application's hint handler (the error display hook is installed here too).
    if (app)
        app->setHintHandler([this](const QString &hint) { MostrarAyuda(hint); });
    InstallAppException();
    // 8. Connect; the local server object learns what to be.
    DCOMCnction->Open();
    // For protocols other than DCOM, LeerSesion has blanked the connection's computer name, so the
    // server's name travels here as the second argument. The call has to come before ProgramLogin,
    // which uses the same server object.
    if (sv.gStProtocol != QLatin1String("DCOM")) {
        QList<platform::Variant> args{platform::Variant(sv.gStProtocol),
                                      platform::Variant(sv.gStServerComputer)};
        appServer().Invoke(QStringLiteral("Set_Appserver"), args);
    }
    // 9. The login.
    const platform::Variant request = platform::Variant::arrayOf(
        {platform::Variant(sv.gStLoginParam), platform::Variant(pv.gStCodiUsua),
         platform::Variant(pv.gStCredencial), platform::Variant(pv.gStTipoUsua),
         platform::Variant(companyNumber(pv.gStCodEmpr)), platform::Variant(pv.gStNombProg),
         platform::Variant(pv.gStDireccionIP), platform::Variant(sv.gStProtocol)});
    // Slot 0 carries the request. Slots 1 and 2 are filled by the call: the reply array and the
    // error text, read back from this same list below.
    QList<platform::Variant> login{request, platform::Variant(), platform::Variant(QString())};
    // Code 1 ends the start-up with the text from slot 2. Code 2 matters further down, together
    // with the launch marker. Other codes go on.
    const std::int32_t code = appServer().Invoke(QStringLiteral("ProgramLogin"), login).toInt();
    // Elements read from the reply: 0 engine, 1 database, 2 server, 3 message, 4 blocked, 6 has
    // companies, 7 codes, 8 names, 9 server version, 10 server date, 11 rights, 12 login value, 13
    // date format, 14 threads, 15 trace.
    const platform::Variant reply = login.value(1);
    if (code == 1)
        throw platform::Exception(QStringLiteral("Error al iniciar sesión: ") +
                                  platform::varToStr(login.value(2)));
    // 10. Before-post hooks and the computer's name.
    ListaBeforePost.clear();
    // Names longer than gWrTamano characters are cut to that length.
    gStMaquina = platform::SystemInfo::computerName().left(gWrTamano);
    // 11. The launch marker: both sources are consumed whatever the login code.
    if (LeerMarcaInicio().isEmpty() && code == 2)
        throw platform::Exception(
            QStringLiteral("No ha ejecutado el programa a través del Menú TANDOR HCM o el "
                           "tiempo de sesión ha sido superado."));
    // 12. Access.
    if (!ValidarAcceso(replyText(reply, 3), replyBool(reply, 4))) {
        if (app)
            app->terminate();
        // terminate is a request to end the application; this return is what keeps the rest of the
        // start-up from running.
        return;
    }
    // 13. The title again, the engine and the server's rights text.
    if (app)
        app->setTitle(NotasTandor->TituloForma());
    pv.gStMotorBD = replyText(reply, 0);
    // Replaces the load-time rights text. gSmPosTipoUsua was found in the old text and is applied
    // to this one by PgnVerificarPermisos, so LeerSesion must run before this line and the
    // permission check after it.
    sv.gStCompanyRights = replyText(reply, 11);
    // 14. Permissions: without them nothing more is opened for this user.
    if (!PgnVerificarPermisos())
        return;
    // 15. The session for the owned components.
    ConectarComponentes();
    // 16. Companies.
    if (!replyBool(reply, 6)) {
        // Element 6 reads as false when it is absent or does not convert, so such a reply also
        // ends here with the message.
        platform::MessageBoxSpec box;
        box.text = QStringLiteral("El Usuario \"") + pv.gStCodiUsua +
                   QStringLiteral("\" no tiene permisos para la(s) empresa(s) del sistema.");
        box.caption = app ? app->title() : QString();
        box.icon = platform::MessageIcon::Error;
        platform::showMessageBox(box);
        return;
    }
    // The order of the next three calls counts. The list must be filled before
    // InicializarSeleccion, because cmbEmpresaChange asks the application to quit when no company
    // is selected, and the date format is in place before the selection is initialised.
    LlenarEmpresas(replyText(reply, 7), replyText(reply, 8));
    AsignarFormatoFecha(replyText(reply, 13));
    InicializarSeleccion();
    pnlPrograma->setText(pv.gStNombProg);
    // Qt keeps override cursors on a stack and each restore removes one, so the loop runs until
    // the stack is empty.
    while (QApplication::overrideCursor())
        QApplication::restoreOverrideCursor();
    NotasTandor->SetPicture(NotasTandor->ExistenNotas());
    gStSvrVersion = replyText(reply, 9);
    gStSvrDate = replyText(reply, 10);
    pv.gInLoginValor = replyInt(reply, 12);
    // One thread is the default. A reply that ends before element 14 keeps it, and a 0 or an
    // unreadable value there is turned back into 1 below.
    gSmCantHilos = 1;
    if (reply.isArray() && reply.highBound() >= 14)
        gSmCantHilos = static_cast<std::int16_t>(replyInt(reply, 14));
    if (gSmCantHilos == 0)
        gSmCantHilos = 1;
    // A shorter reply leaves gBoTraza as it was.
    if (reply.isArray() && reply.highBound() >= 15)
        gBoTraza = replyBool(reply, 15);
    // Comes after gBoTraza is settled, since the trace flag decides the colour of the engine
    // panel.
    MostrarEstado(replyText(reply, 0), replyText(reply, 1), replyText(reply, 2));
    // The translation of the form and of the data modules comes last; its errors are ignored.
}

remote::ServerObject &TFrmFormaProcesos::appServer() {
    return static_cast<remote::DCOMConnection *>(DCOMCnction)->AppServer();
}

// An absent element falls back to the empty string, and a nested array gives the empty string too,
// so callers can use the result as text without further checks.
QString TFrmFormaProcesos::replyText(const platform::Variant &reply, int index) {
    const platform::Variant v = ValOfVarArray(reply, index, platform::Variant(QString()));
    return v.isArray() ? QString() : platform::varToStr(v);
}

// Gives false for an absent element, for an array and for a value whose conversion throws.
bool TFrmFormaProcesos::replyBool(const platform::Variant &reply, int index) {
    const platform::Variant v = ValOfVarArray(reply, index, platform::Variant(false));
    if (v.isArray())
        return false;
    try {
        return v.toBool();
    } catch (const platform::Exception &) {
        return false;
    }
}

// Gives 0 in the same cases where replyBool gives false, so a caller cannot tell a real 0 from a
// missing element.
std::int32_t TFrmFormaProcesos::replyInt(const platform::Variant &reply, int index) {
    const platform::Variant v = ValOfVarArray(reply, index, platform::Variant(std::int32_t(0)));
    if (v.isArray())
        return 0;
    try {
        return v.toInt();
    } catch (const platform::Exception &) {
        return 0;
    }
}

// Turns a company code into a number: " 012 " gives 12, while an empty code or "12A" gives 0. Zero
// therefore also means that there was no usable code.
std::int32_t TFrmFormaProcesos::companyNumber(const QString &code) {
    bool ok = false;
    const int n = platform::trim(code).toInt(&ok);
    return ok ? n : 0;
}

// Reads the marker from the parameter library and from the registry. The library's text wins when
// it is not empty; the registry is read in either case, because reading also empties it.
QString TFrmFormaProcesos::LeerMarcaInicio() {
    QString fromLibrary;
    platform::Library params = platform::Library::load(
        QStringLiteral("WlxParams.dll"), reinterpret_cast<const void *>(&processValues));
    if (params.isLoaded()) {
        using GetParamsFn = int (*)(char16_t **);
        using SetParamsFn = int (*)(const char16_t *);
        using FreeParamsFn = void (*)(char16_t *);
        if (auto getParams = params.function<GetParamsFn>("GetParams")) {
            char16_t *text = nullptr;
            if (getParams(&text) == 0 && text) {
                // The text is copied before it goes back to the library, which allocated it and
                // has to free it with its own FreeParams.
                fromLibrary = QString::fromUtf16(text);
                if (auto freeParams = params.function<FreeParamsFn>("FreeParams"))
                    freeParams(text);
            }
        }
        if (auto setParams = params.function<SetParamsFn>("SetParams"))
            setParams(u"");
    }
    QString fromRegistry;
    platform::Registry registry(DCOMCnction->RegistryFile().isEmpty()
                                    ? platform::Registry::defaultStoreFile()
                                    : DCOMCnction->RegistryFile());
    if (registry.openKey(QStringLiteral("CoSymUndoAsq"), false))
        fromRegistry = registry.exchangeString(QStringLiteral("CusVerK"), QString());
    return fromLibrary.isEmpty() ? fromRegistry : fromLibrary;
}

// Copies the session's launch values into ProcessValues and gives the connection its identity. It
// runs before the connection opens and before the login request is built, as both use what is set
// here.
void TFrmFormaProcesos::LeerSesion() {
    ProcessValues &pv = processValues();
    gnmodule::SessionValues &sv = gnmodule::sessionValues();
    // 1. The operating-system login name.
    pv.gStUsuaRed = platform::SystemInfo::userName().left(255);
    // 2. The start filter counts when it names a field of the selection dataset.
    pv.gBoFiltroInicial = false;
    // The test is a plain substring search without regard to case: a filter holding "cod_empr = 3"
    // counts when the dataset has a field COD_EMPR. With no dataset on the selection button, the
    // flag stays false.
    const QString filter = platform::trim(sv.gStStartFilter).toUpper();
    if (!filter.isEmpty()) {
        if (platform::DataSet *ds = KSDBQbe1->dataset()) {
            for (const platform::Field *f : ds->Fields()) {
                if (filter.contains(f->FieldName().toUpper())) {
                    pv.gBoFiltroInicial = true;
                    break;
                }
            }
        }
    }
    // 3. The user and the credential.
    pv.gStCodiUsua.clear();
    pv.gStCredencial.clear();
    pv.gStCodEmpr.clear();
    if (!sv.gStUserCode.isEmpty()) {
        pv.gStCodiUsua = sv.gStUserCode;
        // Shows the system login and the program user around a colon, as in "pc01:ADM".
        pnlUsuario->setText(pv.gStUsuaRed + QLatin1Char(':') + pv.gStCodiUsua);
        NotasTandor->SetUsuario(pv.gStCodiUsua);
    }
    if (!sv.gStUserCredential.isEmpty())
        pv.gStCredencial = sv.gStUserCredential;
    // 4. The company and the user type from the load-time rights text.
    const QString &rights = sv.gStCompanyRights;
    if (!rights.isEmpty()) {
        qsizetype pos = -1;
        // The letters are tried in this order over the whole text, so C wins wherever it stands:
        // in "12AC" the match is the C at index 3, not the A at index 2.
        for (QChar letter : {QLatin1Char('C'), QLatin1Char('D'), QLatin1Char('A')}) {
            pos = rights.indexOf(letter);
            if (pos >= 0)
                break;
        }
        if (pos < 0)
            throw platform::Exception(QStringLiteral("Tipo de Usuario Inválido"));
        // The position is kept counting from 1. "12CNS" has its C at index 2, which stores
        // position 3, company "12" and type "C". An empty rights text skips this block and leaves
        // the stored position and type as they were.
        pv.gSmPosTipoUsua = static_cast<std::int16_t>(pos + 1);
        pv.gStCodEmpr = rights.left(pos);
        // The company the session began with. cmbEmpresaChange compares against it and does not
        // change it, so the colours can tell when another company is chosen.
        pv.gStEmprSesion = pv.gStCodEmpr;
        pv.gStTipoUsua = rights.at(pos);
    }
    // 5. The connection's identity: the remote data module over DCOM, the local server object
    // for any other protocol.
    DCOMCnction->SetComputerName(sv.gStServerComputer);
    DCOMCnction->SetServerGUID(sv.gStServerGuid);
    DCOMCnction->SetServerName(sv.gStServerProgId);
    DCOMCnction->SetServerGUIDNet(QString());
    DCOMCnction->SetServerNameNet(QString());
    DCOMCnction->SetPublicKeyToken(QString());
    // Other protocols blank the computer name and put the same GUID and name in both the plain and
    // the Net properties. The Net properties were cleared above, so a DCOM run carries none of
    // them.
    if (sv.gStProtocol != QLatin1String("DCOM")) {
        DCOMCnction->SetComputerName(QString());
        DCOMCnction->SetServerGUID(sv.gStServerGuidNet);
        DCOMCnction->SetServerName(sv.gStServerNameNet);
        DCOMCnction->SetServerGUIDNet(sv.gStServerGuidNet);
        DCOMCnction->SetServerNameNet(sv.gStServerNameNet);
        DCOMCnction->SetPublicKeyToken(sv.gStServerPublicToken);
    }
}

// Checks the missing user first and then the server's block flag, with a message for either. False
// makes FormCreate end the application.
bool TFrmFormaProcesos::ValidarAcceso(const QString &message, bool blocked) {
    platform::MessageBoxSpec box;
    box.icon = platform::MessageIcon::Error;
    if (processValues().gStCodiUsua.isEmpty()) {
        box.text = QStringLiteral("TandoR\rNo Existe Usuario de Conexión a TandoR!!");
        platform::showMessageBox(box);
        return false;
    }
    if (blocked) {
        box.caption = NotasTandor->TituloForma();
        box.text = QStringLiteral("TandoR\r") + message;
        // If showing the server's message throws, a fixed text takes its place, so the user still
        // sees a reason before the refusal.
        try {
            platform::showMessageBox(box);
        } catch (const std::exception &) {
            box.text = QStringLiteral(
                "TandoR\rVerifique Permisos de Usuarios y Empresas. Bloqueado Acceso!");
            platform::showMessageBox(box);
        }
        return false;
    }
    return true;
}

// Reads the type letter and five permissions from the server's rights text, starting at the
// position LeerSesion stored, then applies them to the buttons. When there is no access it shows a
// message, asks the application to quit and returns false.
bool TFrmFormaProcesos::PgnVerificarPermisos() {
    ProcessValues &pv = processValues();
    const QString &rights = gnmodule::sessionValues().gStCompanyRights;
    pv.gBoVerAuditoria = false;
    bool access = false;
    if (!pv.gStCodiUsua.isEmpty()) {
        // The position found in the load-time text, applied to the server's text.
        const auto at = [&rights](int position) {
            // Positions count from 1. One outside the text gives an empty string, so a short
            // rights text yields empty permissions and not an invalid index.
            return position >= 1 && position <= rights.size() ? QString(rights.at(position - 1))
                                                              : QString();
        };
        // With position 3 and the text "12CNS", the type is "C", the first permission "N", the
        // second "S", and the third to fifth are empty.
        const int pos = pv.gSmPosTipoUsua;
        const QString type = at(pos);
        pv.gStPerm1 = at(pos + 1);
        pv.gStPerm2 = at(pos + 2);
        pv.gStPerm3 = at(pos + 3);
        pv.gStPerm4 = at(pos + 4);
        pv.gStPerm5 = at(pos + 5);
        // Type C needs a second permission of its own. Another type letter is enough without one,
        // since its second permission is assigned below. Thus "12C" is refused and "12D" gets in.
        access = !pv.gStPerm2.isEmpty() || (!type.isEmpty() && type != QLatin1String("C"));
        if (access) {
            // Type C keeps the permission from the text; the other types have it overwritten: A
            // and unknown letters get "N", D gets "S". A also turns on the audit view.
            if (type == QLatin1String("A")) {
                pv.gStPerm2 = QStringLiteral("N");
                pv.gBoVerAuditoria = true;
            } else if (type == QLatin1String("D")) {
                pv.gStPerm2 = QStringLiteral("S");
            } else if (type != QLatin1String("C")) {
                pv.gStPerm2 = QStringLiteral("N");
            }
            // Runs last because it reads the second permission, which the lines above may have
            // replaced.
            PEjePerm();
        }
    }
    if (!access) {
        platform::MessageBoxSpec box;
        // A plain message: the application's title, no icon.
        box.text = QStringLiteral("El Usuario No Tiene Permiso Para Acceder Al Programa");
        box.caption = platform::Application::instance() ? platform::Application::instance()->title()
                                                        : QString();
        platform::showMessageBox(box);
        if (auto *app = platform::Application::instance())
            app->terminate();
    }
    return access;
}

// "N" as second permission disables both buttons. "S" enables them when the first permission is
// "S" or "N". Other combinations leave the buttons in their present state.
void TFrmFormaProcesos::PEjePerm() {
    const ProcessValues &pv = processValues();
    if (pv.gStPerm2 == QLatin1String("N")) {
        BitBtnAcepta->setEnabled(false);
        KSDBQbe1->setEnabled(false);
    } else if (pv.gStPerm2 == QLatin1String("S") &&
               (pv.gStPerm1 == QLatin1String("S") || pv.gStPerm1 == QLatin1String("N"))) {
        BitBtnAcepta->setEnabled(true);
        KSDBQbe1->setEnabled(true);
    }
}

void TFrmFormaProcesos::AsignarIconos() {
    // The search covers all descendants, so controls added by a derived form are included when
    // they exist by the first show.
    const QList<QObject *> owned = findChildren<QObject *>();
    for (QObject *o : owned) {
        if (auto *notas = qobject_cast<notes::TKNotas *>(o)) {
            // The form's own notes button, like its own selection button further down, already got
            // its hover hint in GnProceFormCreate and is passed over here.
            if (notas == NotasTandor)
                continue;
            notas->SetPicture(false);
            hover(notas);
        } else if (auto *fecha = qobject_cast<controls::TKsFecha *>(o)) {
            fecha->setIcon(resources::Bitmaps::icon(QStringLiteral("Fecha")));
            fecha->setIconSize(QSize(28, 28));
        } else if (auto *qbe = qobject_cast<selection::TKSDBQbe *>(o)) {
            if (qbe == KSDBQbe1)
                continue;
            qbe->setIcon(resources::Bitmaps::icon(QStringLiteral("QBE")));
            qbe->setIconSize(QSize(28, 28));
            hover(qbe);
        } else if (auto *nav = qobject_cast<controls::TKNavegador *>(o)) {
            nav->setFixedHeight(28);
            // Hints that a form has already given its navigator are kept; the default texts fill
            // in when there are none.
            if (nav->hints().isEmpty())
                nav->setHints({QStringLiteral("Primer Registro"), QStringLiteral("Anterior"),
                               QStringLiteral("Siguiente"), QStringLiteral("Último Registro"),
                               QStringLiteral("Insertar"), QStringLiteral("Borrar"),
                               QStringLiteral("Editar"), QStringLiteral("Aplicar"),
                               QStringLiteral("Cancelar"), QStringLiteral("Refrescar"),
                               QStringLiteral("Aplicar Cambios"),
                               QStringLiteral("Cancelar Cambios")});
            // The navigator's buttons are widgets of their own and receive their own enter and
            // leave events, so the hook goes on them and not on the navigator.
            for (QToolButton *b : nav->findChildren<QToolButton *>())
                hover(b);
        }
    }
    AsignarIconosLupas();
}

// The set is needed besides the filter: eventFilter also receives the events of the whole
// application and uses the set to pick out the controls that show hints. Hooking the same control
// twice adds no second entry.
void TFrmFormaProcesos::hover(QWidget *control) {
    control->installEventFilter(this);
    m_hovered.insert(control);
}

// Gives the notes buttons among the form's children, NotasTandor included, the connection, the
// user and the form's name. It runs after the permission check and after the application title has
// been set, because the tooltip is built from that title.
void TFrmFormaProcesos::ConectarComponentes() {
    const ProcessValues &pv = processValues();
    const QString title =
        platform::Application::instance() ? platform::Application::instance()->title() : QString();
    for (notes::TKNotas *notas : findChildren<notes::TKNotas *>()) {
        notas->SetServidor(DCOMCnction);
        notas->SetUsuario(pv.gStCodiUsua);
        notas->SetForma(objectName());
        notas->setToolTip(QStringLiteral("Notas ") + title);
    }
    ConectarLupas();
}

// Codes and names are matched by position. A code without a name gets an empty entry, and surplus
// names are ignored.
void TFrmFormaProcesos::LlenarEmpresas(const QString &codes, const QString &names) {
    const QStringList codeList = splitCommaText(codes);
    const QStringList nameList = splitCommaText(names);
    // Clearing, filling and selecting would otherwise send change signals for a half-filled list.
    const QSignalBlocker block(cmbEmpresa);
    cmbEmpresa->clear();
    QStringList codigos;
    for (qsizetype i = 0; i < codeList.size(); ++i) {
        codigos << codeList.at(i);
        cmbEmpresa->addItem(nameList.value(i));
    }
    cmbEmpresa->setCodigos(codigos);
    // The codes are compared as text, so "01" does not match "1". Without a match the first
    // company is selected, and an empty list gives -1. The stored company code is not touched
    // here; cmbEmpresaChange takes it from the list afterwards.
    const qsizetype index = codigos.indexOf(processValues().gStCodEmpr);
    cmbEmpresa->setCurrentIndex(index >= 0 ? static_cast<int>(index)
                                           : (codigos.isEmpty() ? -1 : 0));
}

// Example: the text 1, 2 ,"A, B" gives the entries 1, 2 and A, B. Blank text gives an empty list,
// while a trailing comma adds an empty last entry, so "1,2," has three.
QStringList TFrmFormaProcesos::splitCommaText(const QString &text) {
    // The toolkit's comma text: entries separated by commas, blanks around them dropped, an
    // entry in double quotes may hold commas.
    QStringList out;
    if (platform::trim(text).isEmpty())
        return out;
    QString current;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('"')) {
            // A doubled quote inside a quoted entry stands for one quote character; the second is
            // skipped so that it does not end the entry.
            if (quoted && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('"')) {
                current += c;
                ++i;
            } else {
                quoted = !quoted;
            }
        } else if (c == QLatin1Char(',') && !quoted) {
            out << platform::trim(current);
            current.clear();
        } else {
            current += c;
        }
    }
    out << platform::trim(current);
    return out;
}

void TFrmFormaProcesos::AsignarFormatoFecha(const QString &format) {
    gnmodule::SessionValues &sv = gnmodule::sessionValues();
    platform::FormatSettings &settings = platform::FormatSettings::global();
    // The client date is parsed before the format changes and written again after it. With the new
    // format in force first, 03/04 could come back with day and month exchanged. A text that does
    // not parse stays as it is.
    const std::optional<QDateTime> parsed = settings.tryStrToDateTime(sv.gStClientDate);
    settings.setReloadFromSystem(false);
    settings.shortDateFormat = format;
    if (parsed && parsed->isValid())
        sv.gStClientDate = settings.dateTimeToStr(*parsed);
    KSDBQbe1->setFormatoFecha(format);
    // Every selection button of the application's forms and data modules.
    if (auto *app = platform::Application::instance()) {
        // Walks the application's direct children and then what each of them owns. The form need
        // not be one of those children, so its own selection buttons are handled separately at the
        // end.
        for (QObject *owned : app->findChildren<QObject *>(Qt::FindDirectChildrenOnly)) {
            if (auto *qbe = qobject_cast<selection::TKSDBQbe *>(owned))
                qbe->setFormatoFecha(format);
            for (auto *qbe : owned->findChildren<selection::TKSDBQbe *>())
                qbe->setFormatoFecha(format);
        }
    }
    for (auto *qbe : findChildren<selection::TKSDBQbe *>())
        qbe->setFormatoFecha(format);
}

bool TFrmFormaProcesos::filtroSeguro(const QString &filter) {
    // One condition: no statement separator outside quoted text.
    QChar quote;
    for (const QChar c : filter) {
        // Within quoted text just the same mark ends the quotation, so a double quote between
        // single quotes is an ordinary character.
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            quote = c;
        } else if (c == QLatin1Char(';')) {
            return false;
        }
    }
    // A quotation still open at the end makes the result false. So NOM = 'A;B' gives true, while
    // NOM = 'A gives false, as does COD = 1; with its separator outside quotes.
    return quote.isNull();
}

// Initialises the selection and sets the starting company, then opens the dataset with the start
// filter when LeerSesion found one. cmbEmpresaChange is called by hand because the list's signal
// answers to the user's choice alone.
void TFrmFormaProcesos::InicializarSeleccion() {
    ProcessValues &pv = processValues();
    const gnmodule::SessionValues &sv = gnmodule::sessionValues();
    if (KSDBQbe1->dataset())
        KSDBQbe1->Inicializar(false);
    cmbEmpresaChange();
    if (!pv.gBoFiltroInicial)
        return;
    // The flag stays set during the call above, so cmbEmpresaChange does not open the dataset
    // empty first. It is cleared here so that later company changes do open it empty.
    pv.gBoFiltroInicial = false;
    auto *ds = qobject_cast<remote::SClientDataSet *>(KSDBQbe1->dataset());
    if (!ds)
        return;
    if (!filtroSeguro(sv.gStStartFilter)) {
        platform::MessageBoxSpec box;
        box.text = QStringLiteral("El filtro inicial no se aplica: debe ser una sola condición "
                                  "sobre los datos del programa.");
        box.caption = platform::Application::instance() ? platform::Application::instance()->title()
                                                        : QString();
        box.icon = platform::MessageIcon::Warning;
        platform::showMessageBox(box);
        return;
    }
    const QString company = QString::number(companyNumber(pv.gStCodEmpr));
    // A tag other than 0 on the selection button means the command text already has a WHERE, so
    // the company is joined with AND. With tag 0 and company 5 the text gains " WHERE COD_EMPR =
    // 5".
    ds->SetCommandText(ds->CommandText() +
                       (KSDBQbe1->tag() != 0 ? QStringLiteral(" AND COD_EMPR = ")
                                             : QStringLiteral(" WHERE COD_EMPR = ")) +
                       company);
    ds->SetCommandText(ds->CommandText() + sv.gStStartFilter);
    ds->Open();
}

// The first entry registered for the dataset decides: its handler runs if it has one, and the
// search ends either way. A dataset without an entry passes through untouched.
void TFrmFormaProcesos::BeforePostMaestro(platform::DataSet &dataSet) {
    for (const BeforePostEntry &entry : ListaBeforePost) {
        if (entry.dataSet != &dataSet)
            continue;
        if (entry.handler)
            entry.handler(dataSet);
        return;
    }
}

// Brings everything that depends on the company into line with the list. It runs for the user's
// choice and once from InicializarSeleccion, so it must work both at start-up and on a running
// form.
void TFrmFormaProcesos::cmbEmpresaChange() {
    ProcessValues &pv = processValues();
    platform::Application *app = platform::Application::instance();
    // 1. The selected company, or the quit request.
    if (cmbEmpresa->currentIndex() < 0) {
        platform::MessageBoxSpec box;
        box.text = QStringLiteral("Usuario No tiene permiso de acceso a ésta empresa!!!");
        box.caption = app ? app->title() : QString();
        box.icon = platform::MessageIcon::Error;
        box.buttons = {platform::MessageButton::Ok};
        platform::showMessageBox(box);
        if (app)
            app->terminate();
    } else {
        pv.gStCodEmpr = cmbEmpresa->codigo();
    }
    // 2. The company in force.
    const int company = companyNumber(pv.gStCodEmpr);
    if (app)
        app->setTag(company);
    // 3. The server session's company.
    QList<platform::Variant> args{
        platform::Variant::arrayOf({platform::Variant(std::int32_t(company))})};
    // Comes before the queries below, so that the server session already works for the new company
    // when they run.
    appServer().Invoke(QStringLiteral("AsignaEmpresa"), args);
    // 4. The selection dataset opens with its columns and no rows.
    if (!pv.gBoFiltroInicial && KSDBQbe1->dataset()) {
        // The added condition is never true, so the query returns its columns and no rows. This is
        // skipped at start-up when a start filter is pending, as InicializarSeleccion opens the
        // dataset then.
        KSDBQbe1->setCodEmpr(QString::number(company));
        KSDBQbe1->Kquery(QStringLiteral(" And  1=0"));
    }
    // 5. The company row.
    CdsGnEmpre->Close();
    CdsGnEmpre->ParamByName(QStringLiteral("PSM_COD_EMPR"))
        .SetValue(platform::Variant(std::int16_t(company)));
    CdsGnEmpre->Open();
    // 6. The status colours tell a company other than the session's.
    const std::int64_t colour = platform::ColorValue::system(pv.gStEmprSesion != pv.gStCodEmpr
                                                                 ? platform::ColorValue::InfoBk
                                                                 : platform::ColorValue::BtnFace);
    for (QWidget *w : {static_cast<QWidget *>(PD), static_cast<QWidget *>(pnlUsuario),
                       static_cast<QWidget *>(pnlPrograma), static_cast<QWidget *>(pnlEmpresa)})
        setColorValue(w, colour);
    // 7. The program's feature-flag variables.
    LeerVariablesBandx();
}

// Loads the variable names of this program, trimmed and in upper case. CdsTemporal is a shared
// scratch dataset, so it is closed and its SQL emptied before use, after use and on failure.
void TFrmFormaProcesos::LeerVariablesBandx() {
    ProcessValues &pv = processValues();
    // Assigning an empty list drops the previous names and also gives the optional a value again,
    // which the append below needs; FormClose leaves it without one.
    pv.gLsVariablesBandx = QStringList();
    const auto clear = [this] {
        CdsTemporal->Close();
        CdsTemporal->SQL().Clear();
    };
    clear();
    try {
        CdsTemporal->SQL().Add(QStringLiteral("SELECT COD_VARI FROM GN_DBNDX"));
        // The column is trimmed and put in upper case on the server, and the parameter gets the
        // same treatment here, so blanks and letter case do not prevent a match.
        CdsTemporal->SQL().Add(QStringLiteral("WHERE UPPER(LTRIM(RTRIM(COD_PROG))) = :P_COD_PROG"));
        CdsTemporal->Params().Clear();
        CdsTemporal->Params()
            .CreateParam(platform::FieldType::String, QStringLiteral("P_COD_PROG"))
            .SetValue(platform::Variant(platform::trim(pv.gStNombProg).toUpper()));
        CdsTemporal->Open();
        for (CdsTemporal->First(); !CdsTemporal->Eof(); CdsTemporal->Next())
            pv.gLsVariablesBandx->append(
                platform::trim(CdsTemporal->FieldByName(QStringLiteral("COD_VARI")).AsString())
                    .toUpper());
    } catch (...) {
        // The scratch dataset is left closed and empty before the error goes on to the caller.
        clear();
        throw;
    }
    clear();
}

// The trace flag outranks the engine. Engine names are compared exactly, case included, and an
// unknown one gives None, which leaves the panel's colour alone.
std::int64_t TFrmFormaProcesos::engineColor(const QString &engine, bool trace) {
    if (trace)
        return 0x0006FFFF;
    if (engine == QLatin1String("ORA"))
        return 0x0000FF;
    if (engine == QLatin1String("MSSQL"))
        return 0xFF0000;
    if (engine == QLatin1String("PG"))
        return 0x008000;
    return platform::ColorValue::None;
}

void TFrmFormaProcesos::MostrarEstado(const QString &engine, const QString &database,
                                      const QString &server) {
    ProcessValues &pv = processValues();
    QString text = QStringLiteral("    Motor :") + engine;
    // For ORA the Base entry stays blank and the database name appears under Servidor. The other
    // engines show both names.
    if (engine == QLatin1String("ORA"))
        text += QStringLiteral("  Base:              ") + QStringLiteral("  Servidor: ") + database;
    else
        text += QStringLiteral("  Base: ") + database + QStringLiteral("  Servidor: ") + server;
    text += QStringLiteral("     Protocolo: ") + gnmodule::sessionValues().gStProtocol;
    pv.gStServidorBD = server;
    pv.gStBaseDatos = database;
    const std::int64_t colour = engineColor(engine, gBoTraza);
    if (colour != platform::ColorValue::None)
        setColorValue(PnlMotor, colour);
    // Sets off the action's changed signal, which makes layoutStatusCaption redraw the label; the
    // leading blanks are trimmed there.
    Vacio01->setText(text);
}

void TFrmFormaProcesos::EstablecerLogoCompania() {
    const std::optional<QString> path =
        platform::SuitePaths::tryMap(QStringLiteral("c:\\Tandor\\Version\\textos.ini"));
    if (!path || !QFileInfo::exists(*path))
        return;
    // The key is read; what it was to choose is not settled, so nothing changes.
    platform::IniFile ini(*path);
    (void)ini.readInteger(QStringLiteral("PASSWORD"), QStringLiteral("CLASS"), -1);
}

// Runs a step so that its exceptions are reported and not passed on to Qt's event code. The
// application object's guard is used when there is one; otherwise a standard exception is printed
// to the error stream.
void TFrmFormaProcesos::guarded(const std::function<void()> &step) {
    if (auto *app = platform::Application::instance()) {
        app->guard(step);
        return;
    }
    try {
        step();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
}

void TFrmFormaProcesos::showEvent(QShowEvent *event) {
    TFrmCliAncestro::showEvent(event);
    if (m_started)
        return;
    // Set before FormCreate runs, so a show event that arrives during the start-up does not begin
    // it again. A start-up that failed is not repeated on a later show either.
    m_started = true;
    guarded([this] { FormCreate(); });
}

void TFrmFormaProcesos::closeEvent(QCloseEvent *event) {
    FormClose();
    TFrmCliAncestro::closeEvent(event);
}

void TFrmFormaProcesos::resizeEvent(QResizeEvent *event) {
    TFrmCliAncestro::resizeEvent(event);
    FormResize();
}

// Serves two registrations: the one on the application, which brings events from other windows as
// well, and the ones made by hover. That is why the branches check the watched object or the focus
// before acting.
bool TFrmFormaProcesos::eventFilter(QObject *watched, QEvent *event) {
    switch (event->type()) {
    case QEvent::Enter:
        if (m_hovered.contains(watched))
            ObjectMouseEnter(watched);
        break;
    case QEvent::Leave:
        if (m_hovered.contains(watched))
            ObjectMouseLeave(watched);
        break;
    case QEvent::MouseButtonRelease:
        // The product image is clickable (the about box).
        if (watched == ImgTandoR && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton)
            emit productImageClicked();
        break;
    case QEvent::KeyPress:
        // Key preview: the form sees the keys of its controls first.
        if (FormKeyPress(static_cast<QKeyEvent *>(event)))
            return true;
        break;
    default:
        break;
    }
    return TFrmCliAncestro::eventFilter(watched, event);
}

// Moves the focus for Tab and Shift+Tab inside this form and reports whether the key was used up.
// Other keys, other windows and item views are left to Qt.
bool TFrmFormaProcesos::FormKeyPress(QKeyEvent *event) {
    if (event->key() != Qt::Key_Tab && event->key() != Qt::Key_Backtab)
        return false;
    // The decision rests on the focused widget, not on the event's receiver, since the application
    // filter also sees keys meant for other windows. isAncestorOf stays within one window, so a
    // dialog opened from the form is excluded.
    QWidget *active = QApplication::focusWidget();
    if (!active || (active != this && !isAncestorOf(active)))
        return false;
    // A data grid keeps its own Tab.
    for (QWidget *w = active; w && w != this; w = w->parentWidget())
        if (qobject_cast<QAbstractItemView *>(w))
            return false;
    // Shift+Tab may arrive as Backtab or as Tab with the Shift modifier; both go backwards.
    const bool backwards =
        event->key() == Qt::Key_Backtab || event->modifiers().testFlag(Qt::ShiftModifier);
    focusNextPrevChild(!backwards);
    // True consumes the key; otherwise the focused control would move the focus a second time.
    return true;
}

void TFrmFormaProcesos::layoutStatusCaption() {
    auto *caption = qobject_cast<QLabel *>(MnMnuPrincipal->cornerWidget(Qt::TopRightCorner));
    if (!caption)
        return;
    // The caption takes the room the menus leave, cut in the middle when it does not fit.
    int menus = 0;
    // Hidden actions are left out, and so Vacio01, whose text is being shown, takes no width here.
    for (QAction *a : MnMnuPrincipal->actions())
        if (a->isVisible())
            menus += MnMnuPrincipal->actionGeometry(a).width();
    const QString text = platform::trim(Vacio01->text());
    // With a form of 800 pixels and menus of 180, the caption gets 800 - 180 - 24 = 596. A form
    // too narrow gives 0 and not a negative width. The tooltip keeps the whole text.
    const int room = std::max(0, width() - menus - 24);
    caption->setText(caption->fontMetrics().elidedText(text, Qt::ElideMiddle, room));
    caption->setToolTip(text);
    // The bar sizes its corner when it is set: set again for the new text.
    caption->resize(caption->sizeHint());
    MnMnuPrincipal->setCornerWidget(caption, Qt::TopRightCorner);
}

void TFrmFormaProcesos::FormResize() {
    layoutStatusCaption();
    if (!PnlOkCancel)
        return;
    // Centres the panel across the form: a width of 800 gives (800 - 238) / 2 = 281, and 801 gives
    // 281.5, rounded to 282. The button strip spans the form's width, so the form's width serves
    // for both.
    const int left = static_cast<int>(std::lround((width() - PnlOkCancel->width()) / 2.0));
    PnlOkCancel->move(left, 0);
}

// Used for both ends of a modal period: the form and its grids are disabled when it begins and
// enabled when it ends.
void TFrmFormaProcesos::setModalState(bool modal) {
    setEnabled(!modal);
    for (QAbstractItemView *grid : findChildren<QAbstractItemView *>())
        if (qobject_cast<controls::TTandorDBgrid *>(grid) || grid->inherits("QTableView"))
            grid->setEnabled(!modal);
    // Lets the new state be painted at once. Other pending handlers can run inside this call as
    // well, so the caller should not rely on unchanged state after it.
    QCoreApplication::processEvents();
}

void TFrmFormaProcesos::ApplicationEventsModalBegin() {
    setModalState(true);
}

void TFrmFormaProcesos::ApplicationEventsModalEnd() {
    setModalState(false);
}

void TFrmFormaProcesos::ObjectMouseEnter(QObject *sender) {
    auto *control = qobject_cast<QWidget *>(sender);
    // A control whose tooltip is blank leaves the panel's present text in place.
    if (control && !platform::trim(control->toolTip()).isEmpty())
        PD->setText(control->toolTip());
}

void TFrmFormaProcesos::ObjectMouseLeave(QObject *) {
    // Pending events run first, so a hint that they set is replaced by the resting text and does
    // not remain on the panel.
    QCoreApplication::processEvents();
    if (PD)
        PD->setText(restingHint());
}

// Installed by FormCreate as the application's hint handler. An empty hint means that nothing is
// pointed at, and brings the resting text back.
void TFrmFormaProcesos::MostrarAyuda(const QString &hint) {
    PD->setText(hint.isEmpty() ? restingHint() : hint);
}

void TFrmFormaProcesos::BitBtnCancelaClick() {
    close();
}

// Sets the button's picture again from whether notes exist, as FormCreate does at the end of the
// start-up.
void TFrmFormaProcesos::NotasTandorClick() {
    NotasTandor->SetPicture(NotasTandor->ExistenNotas());
}

void TFrmFormaProcesos::FormClose() {
    if (m_closed)
        return;
    // Set before the server call, so a second close records no second exit.
    m_closed = true;
    ProcessValues &pv = processValues();
    // The exit is recorded on the server; a server that cannot be reached keeps nothing open.
    try {
        // The exit is sent over a connection that is already open; a form closed before its login
        // does not open one for this.
        if (DCOMCnction->Connected()) {
            QList<platform::Variant> args{platform::Variant(pv.gStNombProg)};
            appServer().Invoke(QStringLiteral("ActualizarSalidas"), args);
        }
    } catch (...) {
    }
    // Leaves the optional without a value, so code that runs after closing has to check it before
    // reading the list.
    pv.gLsVariablesBandx.reset();
}

// Removes the application filter first, so that no further event reaches a form being taken apart.
// The list of variables is reset again because a form can be destroyed without having been closed;
// a repeated reset does nothing.
void TFrmFormaProcesos::FormDestroy() {
    if (QCoreApplication *app = QCoreApplication::instance())
        app->removeEventFilter(this);
    ProcessValues &pv = processValues();
    pv.gLsVariablesBandx.reset();
    pv.gKListComponents.reset();
}

} // namespace framework
