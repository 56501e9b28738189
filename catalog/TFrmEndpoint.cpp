/*
 * Builds the endpoint editor by hand, with each data control bound to one shared data source, so
 * that typing goes straight into the current row of the data module's dataset. The combo boxes and
 * the check box decide which authentication controls are enabled and tell the data module which
 * values to drop. The buttons end in accept() or reject(), and QDialog passes both on to done(),
 * where leftover changes are discarded. The caller therefore has to position the dataset before
 * creating the dialog.
 */
#include "TFrmEndpoint.h"

#include "CatalogEditors_p.h"
#include "TDtmGnZelto.h"

#include "remote/DCOMConnection.h"
#include "remote/SClientDataSet.h"
#include "remote/SDataSource.h"

#include "platform/db/Field.h"
#include "platform/ui/DBCheckBox.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBEditableComboBox.h"
#include "platform/ui/DBMemo.h"
#include "platform/ui/DataControlGuard.h"
#include "selection/TCaptura.h"
#include "selection/TKPField.h"

#include <QGroupBox>
#include <QPushButton>

namespace catalog {

using editors::isEditing;

namespace {

// Makes an edit owned by its parent and bound to one field. The geometry is relative to that
// parent: {80, 20} inside GrpBxCredentials, itself at 8, 160, lands at 88, 180 of the dialog. The
// name and field are read as Latin-1.
platform::DBEdit *edit(QWidget *parent, const char *name, remote::SDataSource *source,
                       const char *field, const QRect &geometry) {
    auto *e = new platform::DBEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    e->setGeometry(geometry);
    e->setDataSource(source);
    e->setDataField(QString::fromLatin1(field));
    return e;
}

} // namespace

// Keeps a reference to the data module and a plain pointer to the connection, so both must outlive
// the dialog. They are stored before createWidgets() runs, which reads them for the bindings and
// the token lookup.
TFrmEndpoint::TFrmEndpoint(TDtmGnZelto &dm, remote::DCOMConnection *server, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_server(server) {
    editors::setUpDialog(*this, "FrmEndpoint", QStringLiteral("Endpoint Explorer"), kClientWidth,
                         kClientHeight);
    createWidgets();
}

TFrmEndpoint::~TFrmEndpoint() = default;

void TFrmEndpoint::createWidgets() {
    remote::SDataSource *src = m_dm.SDtsGnZelto;
    editors::label(this, "Label1", QStringLiteral("Endpoint"), 16, 19);
    DBECOD_ENDP = edit(this, "DBECOD_ENDP", src, "COD_ENDP", {136, 16, 97, 21});
    editors::label(this, "Label2", QStringLiteral("Nombre Endpoint"), 16, 47);
    DBENMB_ENDP = edit(this, "DBENMB_ENDP", src, "NMB_ENDP", {136, 44, 569, 21});
    editors::label(this, "Label3", QStringLiteral("URL"), 16, 75);
    DBEURL_ENDP = edit(this, "DBEURL_ENDP", src, "URL_ENDP", {136, 72, 569, 21});
    editors::label(this, "Label4", QStringLiteral("Recurso"), 16, 103);
    DBERES_ENDP = edit(this, "DBERES_ENDP", src, "RES_ENDP", {136, 100, 569, 21});

    editors::label(this, "Label7", QStringLiteral("Autenticación"), 16, 131);
    DBCmbBxAutorizacion = new platform::DBEditableComboBox(this);
    DBCmbBxAutorizacion->setObjectName(QStringLiteral("DBCmbBxAutorizacion"));
    DBCmbBxAutorizacion->setGeometry(136, 128, 257, 21);
    // The order matters: DBCmbBxAutorizacionChange() switches on the item's index, not on its
    // text, so 0 is no authentication, 1 is basic and 2 is bearer. Inserting or moving an item
    // means changing the switch too.
    DBCmbBxAutorizacion->setItems({QStringLiteral("N-Sin Autenticación"),
                                   QStringLiteral("B-Autenticación Básica"),
                                   QStringLiteral("R-Bearer")});
    DBCmbBxAutorizacion->setDataSource(src);
    DBCmbBxAutorizacion->setDataField(QStringLiteral("AUT_ENDP"));

    editors::label(this, "Label9", QStringLiteral("Formato Cuerpo"), 408, 131);
    DBCmbBxFormato = new platform::DBEditableComboBox(this);
    DBCmbBxFormato->setObjectName(QStringLiteral("DBCmbBxFormato"));
    DBCmbBxFormato->setGeometry(504, 128, 201, 21);
    DBCmbBxFormato->setItems({QStringLiteral("N-Sin Formato"),
                              QStringLiteral("J-JavaScript Object Notation (JSON)"),
                              QStringLiteral("F-Form URL Encoded")});
    DBCmbBxFormato->setDataSource(src);
    DBCmbBxFormato->setDataField(QStringLiteral("BDY_FRMT"));
    // Connected after the items and fields are set, so that setting them up does not run the
    // handler. The handler uses both group boxes, which are only created below, so nothing in
    // between may make a combo box emit changed. A change of the body format also runs it, and
    // applies the rule of the current authentication item again.
    for (platform::DBEditableComboBox *box : {DBCmbBxAutorizacion, DBCmbBxFormato})
        connect(box, &platform::DBEditableComboBox::changed, this,
                [this] { platform::guardControlStep([this] { DBCmbBxAutorizacionChange(); }); });

    GrpBxCredentials = new QGroupBox(QStringLiteral("Credenciales"), this);
    GrpBxCredentials->setObjectName(QStringLiteral("GrpBxCredentials"));
    GrpBxCredentials->setGeometry(8, 160, 345, 81);
    // Disabled until the handler finds item 1 selected; Qt disables the edits inside along with
    // the box.
    GrpBxCredentials->setEnabled(false);
    editors::label(GrpBxCredentials, "Label5", QStringLiteral("Usuario"), 12, 24);
    DBEAUT_USUA = edit(GrpBxCredentials, "DBEAUT_USUA", src, "AUT_USUA", {80, 20, 249, 21});
    editors::label(GrpBxCredentials, "Label6", QStringLiteral("Password"), 12, 52);
    DBEAUT_PASS = edit(GrpBxCredentials, "DBEAUT_PASS", src, "AUT_PASS", {80, 48, 249, 21});
    // Masked, and never copied or dragged out as text.
    DBEAUT_PASS->setEchoMode(QLineEdit::Password);

    GrpBxToken = new QGroupBox(QStringLiteral("Token"), this);
    GrpBxToken->setObjectName(QStringLiteral("GrpBxToken"));
    GrpBxToken->setGeometry(360, 160, 356, 209);
    GrpBxToken->setEnabled(false);
    DBChckBxUsaEndpoint = new platform::DBCheckBox(GrpBxToken);
    DBChckBxUsaEndpoint->setObjectName(QStringLiteral("DBChckBxUsaEndpoint"));
    DBChckBxUsaEndpoint->setText(QStringLiteral("Usa Endpoint Autenticación"));
    DBChckBxUsaEndpoint->setGeometry(12, 20, 320, 19);
    DBChckBxUsaEndpoint->setValueChecked(QStringLiteral("S"));
    DBChckBxUsaEndpoint->setValueUnchecked(QStringLiteral("N"));
    DBChckBxUsaEndpoint->setDataSource(src);
    DBChckBxUsaEndpoint->setDataField(QStringLiteral("AUT_UENP"));
    // Qt emits clicked for a user's click but not for setChecked(), so the handler, which empties
    // the token data, is not triggered by a state set from code.
    connect(DBChckBxUsaEndpoint, &QCheckBox::clicked, this,
            [this] { platform::guardControlStep([this] { DBChckBxUsaEndpointClick(); }); });
    DBEAUT_CNDP = edit(GrpBxToken, "DBEAUT_CNDP", src, "AUT_CNDP", {12, 44, 57, 21});
    DBENMB_EAUT = edit(GrpBxToken, "DBENMB_EAUT", src, "NMB_EAUT", {74, 44, 230, 21});
    // The lists correspond by position: COD_ENDP of the chosen endpoint goes to AUT_CNDP and
    // NMB_ENDP to NMB_EAUT. The first list must match the columns selected in KPFldItemsClick().
    KPFldItems = editors::lookup(GrpBxToken, "KPFldItems", m_dm.SClntGnZelto, m_server,
                                 {QStringLiteral("COD_ENDP"), QStringLiteral("NMB_ENDP")},
                                 {QStringLiteral("AUT_CNDP"), QStringLiteral("NMB_EAUT")},
                                 {QStringLiteral("Endpoint"), QStringLiteral("Nombre")});
    KPFldItems->setGeometry(308, 44, 24, 21);
    connect(KPFldItems, &QToolButton::clicked, this,
            [this] { platform::guardControlStep([this] { KPFldItemsClick(); }); });
    editors::label(GrpBxToken, "Label10", QStringLiteral("Item"), 12, 75);
    DBEAUT_ITEM = edit(GrpBxToken, "DBEAUT_ITEM", src, "AUT_ITEM", {74, 72, 258, 21});
    DBMemoAUT_TOKN = new platform::DBMemo(GrpBxToken);
    DBMemoAUT_TOKN->setObjectName(QStringLiteral("DBMemoAUT_TOKN"));
    DBMemoAUT_TOKN->setGeometry(12, 100, 332, 97);
    DBMemoAUT_TOKN->setDataSource(src);
    DBMemoAUT_TOKN->setDataField(QStringLiteral("AUT_TOKN"));

    editors::label(this, "Label8", QStringLiteral("Descripción Endpoint"), 16, 252);
    DBMemo1 = new platform::DBMemo(this);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setGeometry(8, 270, 345, 99);
    DBMemo1->setDataSource(src);
    DBMemo1->setDataField(QStringLiteral("DES_ENDP"));

    SpdBttnCrearGrupo = new QPushButton(QStringLiteral("Aprobar"), this);
    SpdBttnCrearGrupo->setObjectName(QStringLiteral("SpdBttnCrearGrupo"));
    SpdBttnCrearGrupo->setGeometry(528, 448, 85, 25);
    // Without this, Enter pressed in one of the edits could press the button, as QDialog makes its
    // push buttons auto-default, and the row would be posted half typed.
    SpdBttnCrearGrupo->setAutoDefault(false);
    connect(SpdBttnCrearGrupo, &QPushButton::clicked, this,
            [this] { platform::guardControlStep([this] { SpdBttnCrearGrupoClick(); }); });
    SpdBttnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    SpdBttnCancelar->setObjectName(QStringLiteral("SpdBttnCancelar"));
    SpdBttnCancelar->setGeometry(621, 448, 85, 25);
    SpdBttnCancelar->setAutoDefault(false);
    connect(SpdBttnCancelar, &QPushButton::clicked, this,
            [this] { platform::guardControlStep([this] { SpdBttnCancelarClick(); }); });
}

void TFrmEndpoint::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Rearms the clean-up in done(), so a dialog that is shown again discards its leftovers again.
    m_closed = false;
    editors::centreOnScreen(*this);
}

// Enables the box that belongs to the selected item and has the data of the others dropped. Going
// from bearer (2) to basic (1), for example, disables the token box and calls
// ActiveInfoToken(false), while the credentials are left alone. Dropping the data keeps a row from
// holding values for a method it no longer uses.
void TFrmEndpoint::DBCmbBxAutorizacionChange() {
    switch (DBCmbBxAutorizacion->currentIndex()) {
    case 0:
        GrpBxCredentials->setEnabled(false);
        GrpBxToken->setEnabled(false);
        m_dm.ActiveInfoCredentials(false);
        m_dm.ActiveInfoToken(false);
        break;
    case 1:
        GrpBxCredentials->setEnabled(true);
        GrpBxToken->setEnabled(false);
        m_dm.ActiveInfoToken(false);
        break;
    case 2:
        GrpBxToken->setEnabled(true);
        GrpBxCredentials->setEnabled(false);
        m_dm.ActiveInfoCredentials(false);
        break;
    // An index outside 0 to 2 leaves the boxes and the row as they are.
    default:
        break;
    }
}

// These controls sit inside GrpBxToken, so enabling them has no visible effect while that box is
// disabled; Qt then applies it once the box is enabled.
void TFrmEndpoint::setTokenEndpointEnabled(bool on) {
    DBEAUT_CNDP->setEnabled(on);
    DBEAUT_ITEM->setEnabled(on);
    KPFldItems->setEnabled(on);
}

// By the time clicked arrives the box already has its new state. The token data is dropped whether
// the mark was set or removed, since a value entered for one way does not serve the other.
void TFrmEndpoint::DBChckBxUsaEndpointClick() {
    setTokenEndpointEnabled(DBChckBxUsaEndpoint->isChecked());
    m_dm.ActiveInfoToken(false);
}

void TFrmEndpoint::KPFldItemsClick() {
    // A chosen endpoint is written into the row's fields, so the lookup opens only while the row
    // is being edited or inserted.
    if (!isEditing(*m_dm.SClntGnZelto))
        return;
    // Built again at each click with the company code of that moment. There is no condition on the
    // group, so endpoints of the company's other groups are offered as well.
    KPFldItems->SQL() = {
        QStringLiteral("Select COD_ENDP, NMB_ENDP from GN_ZELTO"),
        QStringLiteral(" where COD_EMPR = %1     ").arg(editors::companyCode(m_dm))};
    selection::TCaptura::AbrirLupa(*KPFldItems);
}

void TFrmEndpoint::SpdBttnCrearGrupoClick() {
    remote::SClientDataSet *endpoints = m_dm.SClntGnZelto;
    // With no edit in progress there is nothing to post and the dialog simply closes. After a post
    // both checks are needed: the row may be back in edit mode, or it may have left edit mode with
    // its change still waiting in the client dataset.
    if (isEditing(*endpoints)) {
        editors::postKeepingRow(*endpoints);
        // Refused by the server (the update-error dialog has been shown): the row is back in
        // edit mode as typed, and the dialog stays open to correct it.
        if (isEditing(*endpoints) || endpoints->ChangeCount() > 0)
            return;
    }
    // Reached after a post only when no change is pending, because done() would discard it.
    accept();
}

void TFrmEndpoint::SpdBttnCancelarClick() {
    // Cancel() comes before reject(), so the row is already out of edit mode when done() looks for
    // leftovers.
    if (isEditing(*m_dm.SClntGnZelto))
        m_dm.SClntGnZelto->Cancel();
    reject();
}

void TFrmEndpoint::done(int result) {
    if (!m_closed) {
        // Set before the discard, so that a second call to done() during or after it does not
        // discard again. QDialog::done() still runs on every call.
        m_closed = true;
        platform::guardControlStep([this] { editors::discardUnapplied(*m_dm.SClntGnZelto); });
    }
    QDialog::done(result);
}

} // namespace catalog
