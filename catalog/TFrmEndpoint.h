#pragma once

#include <QDialog>

class QGroupBox;
class QPushButton;

namespace platform {
class DBCheckBox;
class DBEdit;
class DBEditableComboBox;
class DBMemo;
} // namespace platform
namespace remote {
class DCOMConnection;
}
namespace selection {
class TKPField;
}

namespace catalog {

class TDtmGnZelto;

/// The endpoint editor: name, address and resource, authentication with its credentials or
/// token (literal, or taken from another endpoint), body format and description of one endpoint
/// (GN_ZELTO), bound to the data module's endpoint data source.
///
/// Entry, for the explorer: position the data module first, then create the dialog, run it with
/// platform::runModal and free it: `dm.InitializeEndpointData()` for a new endpoint of the
/// current group, or `dm.InitializeEndpointInfo(code)` for an existing one, then
/// `TFrmEndpoint(dm, server)`. `server` is the explorer's connection, the token lookup's server.
/// The dialog closes when the row has reached the server or was cancelled: a refused post shows
/// its error and keeps the dialog open with what was typed.
class TFrmEndpoint : public QDialog {
    Q_OBJECT

public:
    static constexpr int kClientWidth = 724;
    static constexpr int kClientHeight = 486;

    TFrmEndpoint(TDtmGnZelto &dm, remote::DCOMConnection *server, QWidget *parent = nullptr);
    ~TFrmEndpoint() override;

    /// The change handler of both combo boxes: the rule of the selected authentication item.
    void DBCmbBxAutorizacionChange();
    /// The "Usa Endpoint Autenticación" box: the token endpoint's controls follow it, and the
    /// token and token endpoint are emptied.
    void DBChckBxUsaEndpointClick();
    /// The token lookup: the company's endpoints in the capture dialog.
    void KPFldItemsClick();
    /// "Aprobar": posts the row being edited or inserted and closes once it reached the server.
    void SpdBttnCrearGrupoClick();
    /// "Cancelar": cancels the row and closes.
    void SpdBttnCancelarClick();

    /// Closing by any way: a row still being edited is cancelled and what the server has not
    /// taken is discarded, so no half-typed endpoint stays behind.
    void done(int result) override;

    platform::DBEdit *DBECOD_ENDP = nullptr;
    platform::DBEdit *DBENMB_ENDP = nullptr;
    platform::DBEdit *DBEURL_ENDP = nullptr;
    platform::DBEdit *DBERES_ENDP = nullptr;
    platform::DBEditableComboBox *DBCmbBxAutorizacion = nullptr;
    QGroupBox *GrpBxCredentials = nullptr;
    platform::DBEdit *DBEAUT_USUA = nullptr;
    platform::DBEdit *DBEAUT_PASS = nullptr;
    QGroupBox *GrpBxToken = nullptr;
    platform::DBCheckBox *DBChckBxUsaEndpoint = nullptr;
    platform::DBEdit *DBEAUT_CNDP = nullptr;
    platform::DBEdit *DBENMB_EAUT = nullptr;
    selection::TKPField *KPFldItems = nullptr;
    platform::DBEdit *DBEAUT_ITEM = nullptr;
    platform::DBMemo *DBMemoAUT_TOKN = nullptr;
    platform::DBMemo *DBMemo1 = nullptr;
    platform::DBEditableComboBox *DBCmbBxFormato = nullptr;
    QPushButton *SpdBttnCrearGrupo = nullptr;
    QPushButton *SpdBttnCancelar = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createWidgets();
    void setTokenEndpointEnabled(bool on);

    TDtmGnZelto &m_dm;
    remote::DCOMConnection *m_server;
    bool m_closed = false;
};

} // namespace catalog
