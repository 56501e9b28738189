#include "TFrmGnZelto.h"

#include "CatalogTree.h"
#include "TDtmGnZelto.h"
#include "TFrmCatalogoAPIs.h"
#include "TFrmEndpoint.h"
#include "TFrmRequestStruct.h"

#include "framework/ProcessConnection.h"
#include "framework/ProcessValues.h"
#include "notes/TKNotas.h"
#include "selection/TKSDBQbe.h"
#include "selection/TKsCmbCodigo.h"

#include "remote/DCOMConnection.h"
#include "remote/SClientDataSet.h"

#include "platform/core/Exception.h"
#include "platform/db/Field.h"
#include "platform/ui/Application.h"
#include "platform/ui/ModalDriver.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QScrollArea>

namespace catalog {

namespace {

/// The wait cursor while the server is asked something; restored however the call ends.
class BusyCursor {
public:
    BusyCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~BusyCursor() { QApplication::restoreOverrideCursor(); }
    BusyCursor(const BusyCursor &) = delete;
    BusyCursor &operator=(const BusyCursor &) = delete;
};

void runGuarded(const std::function<void()> &fn) {
    if (platform::Application *app = platform::Application::instance())
        app->guard(fn);
    else
        fn();
}

} // namespace

TFrmGnZelto::TFrmGnZelto(TDtmGnZelto *dataModule, QWidget *parent)
    : framework::TFrmFormaProcesos(parent), m_dm(dataModule) {
    setObjectName(QStringLiteral("FrmGnZelto"));
    setWindowTitle(QStringLiteral("Catálogo APIS por Demanda"));
    resize(kClientWidth, kClientHeight);
    setAutoFillBackground(true);
    createTree();
    createPopupMenu();
    NotasTandor->SetTituloForma(windowTitle());
    NotasTandor->SetForma(QStringLiteral("FrmGnZelto"));
    NotasTandor->SetCampo(QStringLiteral("COD_GRUP"));
    if (m_dm) {
        // The data module's datasets use this form's connection; the selection button works on
        // its empty placeholder and the notes are attached to the groups.
        m_dm->SetRemoteServer(DCOMCnction);
        KSDBQbe1->setDataset(m_dm->SClntDtStGnInfoEmpty);
        NotasTandor->SetDataSet(m_dm->SClntGnGiapi);
    }
}

TFrmGnZelto::~TFrmGnZelto() = default;

void TFrmGnZelto::createTree() {
    // The tree fills the process form's scroll box, under the menu panel.
    VirtualStringTree = new CatalogTree(ScBFrm);
    ScBFrm->setWidget(VirtualStringTree);
    ScBFrm->setWidgetResizable(true);
    connect(VirtualStringTree, &QTreeWidget::itemExpanded, this, [this](QTreeWidgetItem *node) {
        runGuarded([&] { VirtualStringTreeExpanding(node); });
    });
}

QAction *TFrmGnZelto::addCommand(QMenu *menu, const char *name, const QString &caption,
                                 const QKeySequence &shortcut, void (TFrmGnZelto::*handler)()) {
    auto *action = new QAction(caption, this);
    action->setObjectName(QString::fromLatin1(name));
    // Every command has a key of its own, active while the tree has the focus.
    action->setShortcut(shortcut);
    action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    VirtualStringTree->addAction(action);
    menu->addAction(action);
    connect(action, &QAction::triggered, this,
            [this, handler] { runGuarded([&] { (this->*handler)(); }); });
    return action;
}

void TFrmGnZelto::createPopupMenu() {
    PopupMenuCatalogo = new QMenu(this);
    PopupMenuCatalogo->setObjectName(QStringLiteral("PopupMenuCatalogo"));
    GruposdeAPIs1 = PopupMenuCatalogo->addMenu(QStringLiteral("Grupos de APIs"));
    GruposdeAPIs1->setObjectName(QStringLiteral("GruposdeAPIs1"));
    Endpoints1 = PopupMenuCatalogo->addMenu(QStringLiteral("Endpoints"));
    Endpoints1->setObjectName(QStringLiteral("Endpoints1"));
    CrearGrupodeAPIs =
        addCommand(GruposdeAPIs1, "CrearGrupodeAPIs", QStringLiteral("Crear Grupo de APIs"),
                   QKeySequence(Qt::CTRL | Qt::Key_N), &TFrmGnZelto::CrearGrupodeAPIsClick);
    EditarGrupodeAPIs =
        addCommand(GruposdeAPIs1, "EditarGrupodeAPIs", QStringLiteral("Editar Grupo de APIs"),
                   QKeySequence(Qt::CTRL | Qt::Key_G), &TFrmGnZelto::EditarGrupodeAPIsClick);
    AdicionarEndpoint =
        addCommand(Endpoints1, "AdicionarEndpoint", QStringLiteral("Adicionar Endpoint"),
                   QKeySequence(Qt::Key_Insert), &TFrmGnZelto::AdicionarEndpointClick);
    EstructuraEndpoint =
        addCommand(Endpoints1, "EstructuraEndpoint", QStringLiteral("Estructura Endpoint"),
                   QKeySequence(Qt::CTRL | Qt::Key_E), &TFrmGnZelto::EstructuraEndpointClick);
    EditarEndpoint = addCommand(Endpoints1, "EditarEndpoint", QStringLiteral("Editar Endpoint"),
                                QKeySequence(Qt::Key_F2), &TFrmGnZelto::EditarEndpointClick);
    // Deleting asks nothing, so its key is not one that is pressed by accident.
    EliminarEndpoint =
        addCommand(Endpoints1, "EliminarEndpoint", QStringLiteral("Eliminar Endpoint"),
                   QKeySequence(Qt::CTRL | Qt::Key_Delete), &TFrmGnZelto::EliminarEndpointClick);
    createExchangeMenu();
    VirtualStringTree->setPopupMenu(PopupMenuCatalogo);
}

int TFrmGnZelto::companyInForce() {
    platform::Application *app = platform::Application::instance();
    return app ? app->tag() : 0;
}

QTreeWidgetItem *TFrmGnZelto::selectedGroupNode() const {
    QTreeWidgetItem *node = VirtualStringTree->currentItem();
    if (CatalogTree::endpointOf(node))
        node = node->parent();
    return CatalogTree::groupOf(node) ? node : nullptr;
}

// Start-up and company change

void TFrmGnZelto::FormCreate() {
    framework::ProcessValues &pv = framework::processValues();
    pv.gStNombProg = QStringLiteral("KGnZelto");
    framework::TFrmFormaProcesos::FormCreate();
    // A start-up that ended without a connection (access refused) leaves nothing to open.
    if (!m_dm || !DCOMCnction->Connected())
        return;
    m_dm->SetUsuario(pv.gStCodiUsua);
    m_dm->SetEmpresa(static_cast<qint16>(companyInForce()));
    BusyCursor busy;
    m_dm->OpenDataQuerys();
}

void TFrmGnZelto::cmbEmpresaChange() {
    if (m_dm) {
        const int company = cmbEmpresa->codigo().toInt();
        KSDBQbe1->setTag(m_dm->SetSQLInfoEmptyDataSet(company) ? 0 : 1);
    }
    framework::TFrmFormaProcesos::cmbEmpresaChange();
    FillGroupsByPermissions();
}

// The tree

void TFrmGnZelto::FillGroupsByPermissions() {
    BusyCursor busy;
    VirtualStringTree->clear();
    if (!m_dm)
        return;
    m_dm->SetEmpresa(static_cast<qint16>(companyInForce()));
    m_dm->OpenDataQuerys();
    VirtualStringTree->insertGroupNodes(groupNodesOf(*m_dm->SClntGnGiapi));
}

void TFrmGnZelto::VirtualStringTreeExpanding(QTreeWidgetItem *node) {
    const TRecInfoGrupo *group = CatalogTree::groupOf(node);
    // Filled already: it has children, or it was filled and found empty (no expand button).
    if (!group || node->childCount() > 0 ||
        node->childIndicatorPolicy() == QTreeWidgetItem::DontShowIndicatorWhenChildless)
        return;
    try {
        FillEndpointsByGroup(*group, node);
    } catch (const std::exception &e) {
        // A group whose endpoints cannot be read stays empty; it keeps its expand button, so
        // the next expansion tries again, and tells why on its tool tip.
        node->setToolTip(0, QString::fromUtf8(e.what()));
        node->setExpanded(false);
        return;
    }
    node->setToolTip(0, QString());
    if (node->childCount() == 0)
        node->setChildIndicatorPolicy(QTreeWidgetItem::DontShowIndicatorWhenChildless);
}

void TFrmGnZelto::FillEndpointsByGroup(const TRecInfoGrupo &pRec, QTreeWidgetItem *node) {
    if (!m_dm)
        return;
    BusyCursor busy;
    const int company = companyInForce();
    // The tree's own read-only dataset of the group's endpoints, with only what the nodes show.
    remote::SClientDataSet *endpoints = m_dm->SClntGnZeltoArbol;
    endpoints->Close();
    endpoints->ParamByName(QStringLiteral("P_COD_EMPR"))
        .SetAsSmallInt(static_cast<qint16>(company));
    // Group codes are 32-bit: a 16-bit parameter would not reach groups above 32767.
    endpoints->ParamByName(QStringLiteral("P_COD_GRUP")).SetAsInteger(pRec.CodGrup);
    endpoints->Open();
    VirtualStringTree->appendEndpointNodes(node, endpointNodesOf(*endpoints, company));
}

void TFrmGnZelto::RefreshGroupNode(QTreeWidgetItem *node) {
    const TRecInfoGrupo *group = CatalogTree::groupOf(node);
    if (!group)
        return;
    const CatalogTree::ViewState state = VirtualStringTree->viewState();
    CatalogTree::deleteChildren(node);
    try {
        FillEndpointsByGroup(*group, node);
        node->setToolTip(0, QString());
    } catch (const std::exception &e) {
        node->setToolTip(0, QString::fromUtf8(e.what()));
    }
    node->setChildIndicatorPolicy(node->childCount() > 0
                                      ? QTreeWidgetItem::ShowIndicator
                                      : QTreeWidgetItem::DontShowIndicatorWhenChildless);
    // The node stays as it was (expanded or not) and keeps its selection when it still exists.
    VirtualStringTree->restoreViewState(state);
}

// The commands

// Each editor is made for one use, after the data module is positioned, and freed when it
// closes, also when showing it fails. Editors are windows of their own, not children of this
// form: the form disables itself and its children while a modal window is open.

void TFrmGnZelto::CrearGrupodeAPIsClick() {
    if (!m_dm)
        return;
    m_dm->SetInitialDataGroupApis();
    {
        TFrmCatalogoAPIs editor(*m_dm, DCOMCnction, false);
        platform::runModal(editor);
    }
    // The rebuilt tree keeps what was expanded and selected.
    const CatalogTree::ViewState state = VirtualStringTree->viewState();
    FillGroupsByPermissions();
    VirtualStringTree->restoreViewState(state);
}

void TFrmGnZelto::EditarGrupodeAPIsClick() {
    const TRecInfoGrupo *group = CatalogTree::groupOf(VirtualStringTree->currentItem());
    if (!group || !m_dm)
        return;
    {
        BusyCursor busy;
        if (!m_dm->GetInfoDataGroupByCode(group->CodGrup))
            return;
    }
    TFrmCatalogoAPIs editor(*m_dm, DCOMCnction, true);
    platform::runModal(editor);
}

void TFrmGnZelto::AdicionarEndpointClick() {
    QTreeWidgetItem *node = VirtualStringTree->currentItem();
    const TRecInfoGrupo *group = CatalogTree::groupOf(node);
    if (!group || !m_dm)
        return;
    {
        BusyCursor busy;
        m_dm->LocalizeDataGroupApis(group->CodGrup);
        m_dm->InitializeEndpointData();
    }
    {
        TFrmEndpoint editor(*m_dm, DCOMCnction);
        platform::runModal(editor);
    }
    RefreshGroupNode(node);
}

void TFrmGnZelto::EstructuraEndpointClick() {
    const TRecInfoEndpoint *endpoint = CatalogTree::endpointOf(VirtualStringTree->currentItem());
    if (!endpoint || !m_dm)
        return;
    QString text;
    {
        BusyCursor busy;
        m_dm->LocalizeDataGroupApis(endpoint->CodGrup);
        m_dm->LocalizeEndpointApis(endpoint->CodEndp);
        m_dm->OpenInfoDataHeadersFromDataBase();
        m_dm->OpenInfoDataElementsFromDataBase();
        text = m_dm->BuildJsonRequest();
    }
    TFrmRequestStruct editor(*m_dm, DCOMCnction);
    editor.SetTemplate(text);
    platform::runModal(editor);
}

void TFrmGnZelto::EditarEndpointClick() {
    const TRecInfoEndpoint *endpoint = CatalogTree::endpointOf(VirtualStringTree->currentItem());
    if (!endpoint || !m_dm)
        return;
    {
        BusyCursor busy;
        m_dm->LocalizeDataGroupApis(endpoint->CodGrup);
        m_dm->InitializeEndpointInfo(endpoint->CodEndp);
    }
    TFrmEndpoint editor(*m_dm, DCOMCnction);
    platform::runModal(editor);
}

void TFrmGnZelto::EliminarEndpointClick() {
    QTreeWidgetItem *node = VirtualStringTree->currentItem();
    const TRecInfoEndpoint *endpoint = CatalogTree::endpointOf(node);
    if (!endpoint || !m_dm)
        return;
    QTreeWidgetItem *group = node->parent();
    {
        BusyCursor busy;
        m_dm->DeleteEndpointFromDataBase(endpoint->CodEndp);
    }
    RefreshGroupNode(group);
}

} // namespace catalog
