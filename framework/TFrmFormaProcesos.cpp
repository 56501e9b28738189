#include "framework/TFrmFormaProcesos.h"

#include "framework/ProcessConnection.h"
#include "framework/ProcessValues.h"
#include "framework/TKListComponents.h"
#include "module/SessionValues.h"
#include "notes/TKNotas.h"
#include "platform/core/Exception.h"
#include "platform/ui/Application.h"
#include "platform/ui/ColorValue.h"
#include "platform/ui/DBText.h"
#include "platform/ui/PropertyByName.h"
#include "remote/SClientDataSet.h"
#include "remote/SDataSource.h"
#include "resources/Bitmaps.h"
#include "selection/TKSDBQbe.h"
#include "selection/TKsCmbCodigo.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QFileDialog>
#include <QFontDatabase>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

#include <cmath>
#include <cstdio>

namespace framework {

namespace {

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

QPushButton *button(QWidget *parent, const char *name, const QString &caption,
                    const QString &hint) {
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setToolTip(hint);
    return b;
}

} // namespace

void TFrmFormaProcesos::setColorValue(QWidget *control, std::int64_t color) {
    platform::setPropertyByName(control, u"Color", QVariant::fromValue<qint64>(color));
}

TFrmFormaProcesos::TFrmFormaProcesos(QWidget *parent) : TFrmCliAncestro(parent) {
    setObjectName(QStringLiteral("FrmFormaProcesos"));
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setFont(processFont());
    createLayout();
    createDataComponents();
    GnProceFormCreate();
}

TFrmFormaProcesos::~TFrmFormaProcesos() {
    FormDestroy();
}

QString TFrmFormaProcesos::restingHint() {
    return QStringLiteral("TandoR by Miravel");
}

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
    setColorValue(cmbEmpresa, platform::ColorValue::system(platform::ColorValue::InfoBk));
    cmbEmpresa->setMinimumWidth(250);
    NotasTandor = new notes::TKNotas(PnlMenu);
    NotasTandor->setObjectName(QStringLiteral("NotasTandor"));
    NotasTandor->setToolTip(QStringLiteral("Notas Tandor"));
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
    ScBFrm->setWidgetResizable(true);
    clientBox->addWidget(ScBFrm);
    column->addWidget(Panel2, 1);

    // The buttons' strip: PnlOkCancel is placed by FormResize, centred.
    auto *buttonStrip = new QWidget(PnlFrmPrncpal);
    buttonStrip->setObjectName(QStringLiteral("PnlBotones"));
    buttonStrip->setFixedHeight(43);
    PnlOkCancel = panel(buttonStrip, "PnlOkCancel");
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
    BitBtnCancela->setGeometry(123, 8, 107, 28);
    BitBtnCancela->hide();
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
    for (QWidget *w : {static_cast<QWidget *>(PD), static_cast<QWidget *>(pnlEmpresa),
                       static_cast<QWidget *>(pnlUsuario), static_cast<QWidget *>(pnlPrograma)})
        setColorValue(w, platform::ColorValue::system(platform::ColorValue::BtnFace));
}

void TFrmFormaProcesos::createMenu() {
    MnMnuPrincipal = new QMenuBar(this);
    MnMnuPrincipal->setObjectName(QStringLiteral("MnMnuPrincipal"));
    MnMnuPrincipal->setNativeMenuBar(false);
    ExportarDatos1 = MnMnuPrincipal->addMenu(QStringLiteral("E&xportar Datos"));
    ExportarDatos1->setObjectName(QStringLiteral("ExportarDatos1"));
    ExportarDatos1->menuAction()->setObjectName(QStringLiteral("ExportarDatos1"));
    Texto1 = ExportarDatos1->addAction(QStringLiteral("&Texto"));
    Texto1->setObjectName(QStringLiteral("Texto1"));
    XML1 = ExportarDatos1->addAction(QStringLiteral("&XML"));
    XML1->setObjectName(QStringLiteral("XML1"));
    Parametros1 = MnMnuPrincipal->addMenu(QStringLiteral("&Parámetros"));
    Parametros1->setObjectName(QStringLiteral("Parametros1"));
    Parametros1->menuAction()->setObjectName(QStringLiteral("Parametros1"));
    MnuIGnBandx = Parametros1->addAction(QStringLiteral("Banderi&X"));
    MnuIGnBandx->setObjectName(QStringLiteral("MnuIGnBandx"));
    // The third top-level item carries the status caption at the right of the bar; it opens
    // nothing.
    Vacio01 = MnMnuPrincipal->addAction(QString(73, QLatin1Char(' ')));
    Vacio01->setObjectName(QStringLiteral("Vacio01"));
    Vacio01->setParent(this);
}

void TFrmFormaProcesos::createDataComponents() {
    DCOMCnction = new ProcessConnection(this);
    DCOMCnction->setObjectName(QStringLiteral("DCOMCnction"));

    CdsTemporal = new remote::SClientDataSet(QStringLiteral("CdsTemporal"), this);
    CdsTemporal->SetProviderName(QStringLiteral("DtsPTemporal"));
    CdsTemporal->SetRemoteServer(DCOMCnction);

    CdsGnEmpre = new remote::SClientDataSet(QStringLiteral("CdsGnEmpre"), this);
    CdsGnEmpre->SetProviderName(QStringLiteral("DtsGnEmpre"));
    CdsGnEmpre->SetRemoteServer(DCOMCnction);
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

    ApplicationEvents = new QObject(this);
    ApplicationEvents->setObjectName(QStringLiteral("ApplicationEvents"));
    if (auto *app = platform::Application::instance()) {
        connect(app, &platform::Application::modalBegin, ApplicationEvents,
                [this] { ApplicationEventsModalBegin(); });
        connect(app, &platform::Application::modalEnd, ApplicationEvents,
                [this] { ApplicationEventsModalEnd(); });
    }
}

void TFrmFormaProcesos::GnProceFormCreate() {
    ProcessValues &pv = processValues();
    // 1. The run-time components' list.
    pv.gKListComponents = std::make_unique<TKListComponents>();
    // 2. The linked-library entry of the parameters menu.
    auto *dependInfo = new QAction(QStringLiteral("Librerías Vinculadas"), this);
    dependInfo->setObjectName(QStringLiteral("MnuParametrosDependInfo"));
    Parametros1->addAction(dependInfo);
    // 4. The scroll box follows the form's width (anchored left, top and right).
    ScBFrm->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void TFrmFormaProcesos::FormCreate() {}

void TFrmFormaProcesos::showEvent(QShowEvent *event) {
    TFrmCliAncestro::showEvent(event);
    if (m_started)
        return;
    m_started = true;
    if (auto *app = platform::Application::instance()) {
        app->guard([this] { FormCreate(); });
        return;
    }
    try {
        FormCreate();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
    }
}

void TFrmFormaProcesos::closeEvent(QCloseEvent *event) {
    FormClose();
    TFrmCliAncestro::closeEvent(event);
}

void TFrmFormaProcesos::resizeEvent(QResizeEvent *event) {
    TFrmCliAncestro::resizeEvent(event);
    FormResize();
}

bool TFrmFormaProcesos::eventFilter(QObject *watched, QEvent *event) {
    return TFrmCliAncestro::eventFilter(watched, event);
}

void TFrmFormaProcesos::FormResize() {
    if (!PnlOkCancel)
        return;
    const int left = static_cast<int>(std::lround((width() - PnlOkCancel->width()) / 2.0));
    PnlOkCancel->move(left, 0);
}

void TFrmFormaProcesos::FormClose() {}
void TFrmFormaProcesos::FormDestroy() {}
void TFrmFormaProcesos::cmbEmpresaChange() {}
void TFrmFormaProcesos::ApplicationEventsModalBegin() {}
void TFrmFormaProcesos::ApplicationEventsModalEnd() {}
void TFrmFormaProcesos::BitBtnCancelaClick() {
    close();
}

} // namespace framework
