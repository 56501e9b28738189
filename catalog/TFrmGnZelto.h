#pragma once

#include "CatalogNodes.h"

#include "framework/TFrmFormaProcesos.h"

#include <QPointer>

class QAction;
class QMenu;
class QTreeWidgetItem;

namespace catalog {

class CatalogTree;
class TDtmGnZelto;

/// The catalog explorer, the module's main window: a process form, borderless, filling the
/// frame the host embeds it in, with a client area of 803 x 547. Its tree lists the company's
/// API groups, each expandable into its endpoints; the tree's pop-up menu opens the catalog's
/// editors.
class TFrmGnZelto : public framework::TFrmFormaProcesos {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 803;
    static constexpr int kClientHeight = 547;

    /// `dataModule` is the catalog's data module, which the module creates first.
    explicit TFrmGnZelto(TDtmGnZelto *dataModule = nullptr, QWidget *parent = nullptr);
    ~TFrmGnZelto() override;

    TDtmGnZelto *dataModule() const { return m_dm; }

    /// The show handler: the program code, the process form's start-up (which runs the first
    /// company change), then the data module's session and queries.
    void FormCreate() override;
    /// The company change: the selection button's tag, the process form's change, the tree.
    void cmbEmpresaChange() override;

    /// Clears the tree and fills it with the groups of the company in force, the provider's last
    /// group at the top.
    void FillGroupsByPermissions();
    /// Fills a group node with its endpoints in one round trip.
    void FillEndpointsByGroup(const TRecInfoGrupo &pRec, QTreeWidgetItem *node);
    /// Reloads a group node's endpoints; an error leaves it empty.
    void RefreshGroupNode(QTreeWidgetItem *node);

    CatalogTree *VirtualStringTree = nullptr;
    QMenu *PopupMenuCatalogo = nullptr;
    QMenu *GruposdeAPIs1 = nullptr;
    QMenu *Endpoints1 = nullptr;
    QAction *CrearGrupodeAPIs = nullptr;
    QAction *EditarGrupodeAPIs = nullptr;
    QAction *AdicionarEndpoint = nullptr;
    QAction *EstructuraEndpoint = nullptr;
    QAction *EditarEndpoint = nullptr;
    QAction *EliminarEndpoint = nullptr;

    // The exchange with API tools (CatalogExchange.cpp): the sub-menu after the editors'.
    QMenu *Intercambio1 = nullptr;
    QAction *ExportarOpenAPI = nullptr;
    QAction *ExportarPostman = nullptr;
    QAction *ExportarBruno = nullptr;
    QAction *ExportarCurl = nullptr;
    QAction *ExportarEmpresa = nullptr; ///< checked: the next export takes the whole company
    QAction *IncluirSecretos = nullptr; ///< checked: the next export writes the secrets
    QAction *ImportarOpenAPI = nullptr;

private:
    void createTree();
    void createPopupMenu();
    QAction *addCommand(QMenu *menu, const char *name, const QString &caption,
                        const QKeySequence &shortcut, void (TFrmGnZelto::*handler)());
    /// The company in force (the application object's tag).
    static int companyInForce();
    /// The selected node's group (a group node, or an endpoint node's parent), or null.
    QTreeWidgetItem *selectedGroupNode() const;

    // Handlers of the tree and of the pop-up menu's commands.
    void VirtualStringTreeExpanding(QTreeWidgetItem *node);
    void CrearGrupodeAPIsClick();
    void EditarGrupodeAPIsClick();
    void AdicionarEndpointClick();
    void EstructuraEndpointClick();
    void EditarEndpointClick();
    void EliminarEndpointClick();

    // The exchange with API tools (CatalogExchange.cpp).
    enum class ExchangeFormat { OpenApi, Postman, Bruno, Curl };
    void createExchangeMenu();
    void exportAs(ExchangeFormat format);
    void ExportarOpenAPIClick();
    void ExportarPostmanClick();
    void ExportarBrunoClick();
    void ExportarCurlClick();
    void ImportarOpenAPIClick();

    QPointer<TDtmGnZelto> m_dm;
};

} // namespace catalog
