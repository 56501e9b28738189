#pragma once

#include <QDialog>

class QGroupBox;
class QPushButton;

namespace platform {
class DBCheckBox;
class DBEdit;
class DBMemo;
} // namespace platform
namespace remote {
class DCOMConnection;
}
namespace selection {
class TKPField;
}
namespace controls {
class TKNavegador;
class TTandorDBgrid;
} // namespace controls

namespace catalog {

class TDtmGnZelto;

/// The API group editor: a group's code, name, description and active mark (GN_GIAPI), and the
/// users allowed to work with it (GN_DUGIA), all bound to the data module's data sources.
///
/// Entry, for the explorer: position the data module first, then create the dialog, run it with
/// platform::runModal and free it.
///  - New group: `dm.SetInitialDataGroupApis()`, then `TFrmCatalogoAPIs(dm, server, false)`;
///    the users box stays disabled until "Aprobar" has posted the group.
///  - Existing group: `dm.GetInfoDataGroupByCode(code)` (true), then
///    `TFrmCatalogoAPIs(dm, server, true)`; the users box is enabled.
/// `server` is the explorer's connection, the user lookup's server.
class TFrmCatalogoAPIs : public QDialog {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 754;
    static constexpr int kClientHeight = 421;

    TFrmCatalogoAPIs(TDtmGnZelto &dm, remote::DCOMConnection *server, bool existingGroup,
                     QWidget *parent = nullptr);
    ~TFrmCatalogoAPIs() override;

    /// "Aprobar": posts the group being edited or inserted and opens its users; the dialog
    /// stays open. A refused post keeps the row as typed.
    void SpdBttnCrearGrupoClick();
    /// "Cancelar": cancels the group row, disables the users box and closes the dialog.
    void SpdBttnCancelarClick();
    /// The ellipsis of the users grid: the user lookup, then the focus to the navigator.
    void DBGrdPermisosEditButtonClick();
    /// The user lookup: the active users of GN_USUAR in the capture dialog.
    void KPFldUsuariosClick();

    /// Closing by any way: discards the group's unapplied changes, closes the users.
    void done(int result) override;

    platform::DBEdit *DBECOD_GRUP = nullptr;
    platform::DBEdit *DBENMB_GRUP = nullptr;
    platform::DBCheckBox *DBChckBxIND_ACTI = nullptr;
    platform::DBMemo *DBMemo1 = nullptr;
    QPushButton *SpdBttnCrearGrupo = nullptr;
    QPushButton *SpdBttnCancelar = nullptr;
    QGroupBox *GrpBxPermisos = nullptr;
    controls::TTandorDBgrid *DBGrdPermisos = nullptr;
    controls::TKNavegador *KNvgdrUsuarios = nullptr;
    selection::TKPField *KPFldUsuarios = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createWidgets();
    void FormClose();

    TDtmGnZelto &m_dm;
    remote::DCOMConnection *m_server;
    bool m_closed = false;
};

} // namespace catalog
