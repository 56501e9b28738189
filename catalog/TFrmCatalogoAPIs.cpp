/*
 * Dialog for editing one API group and the users allowed to use it, working directly on the
 * datasets of the shared data module. The group fields are bound to the group dataset, and the
 * grid and navigator to the users dataset, so the widgets hold no copy of the data. Approving
 * posts the group row first and only then opens the users dataset and enables its box, because
 * those rows are selected by the group's company and code. Every way of finishing the dialog goes
 * through done(), which discards group changes still pending and closes the users dataset.
 */
#include "TFrmCatalogoAPIs.h"

#include "CatalogEditors_p.h"
#include "TDtmGnZelto.h"

#include "controls/TKNavegador.h"
#include "controls/TTandorDBgrid.h"
#include "remote/DCOMConnection.h"
#include "remote/SClientDataSet.h"
#include "remote/SDataSource.h"

#include "platform/db/Field.h"
#include "platform/ui/DBCheckBox.h"
#include "platform/ui/DBEdit.h"
#include "platform/ui/DBMemo.h"
#include "platform/ui/DataControlGuard.h"
#include "selection/TCaptura.h"
#include "selection/TKPField.h"

#include <QGroupBox>
#include <QPushButton>
#include <QToolButton>

namespace catalog {

using editors::isEditing;

// The module and the connection are stored before createWidgets() runs, since the bindings and the
// user lookup need them. The module is held by the caller and must outlive the dialog.
TFrmCatalogoAPIs::TFrmCatalogoAPIs(TDtmGnZelto &dm, remote::DCOMConnection *server,
                                   bool existingGroup, QWidget *parent)
    : QDialog(parent), m_dm(dm), m_server(server) {
    editors::setUpDialog(*this, "FrmCatalogoAPIs", QStringLiteral("Catalogo APIs por Demanda"),
                         kClientWidth, kClientHeight);
    createWidgets();
    // createWidgets() leaves the box disabled. A group that already exists can have its users
    // edited at once, while a new one must first be approved.
    GrpBxPermisos->setEnabled(existingGroup);
}

TFrmCatalogoAPIs::~TFrmCatalogoAPIs() = default;

void TFrmCatalogoAPIs::createWidgets() {
    editors::label(this, "Label1", QStringLiteral("Grupo APIs"), 16, 19);
    DBECOD_GRUP = new platform::DBEdit(this);
    DBECOD_GRUP->setObjectName(QStringLiteral("DBECOD_GRUP"));
    DBECOD_GRUP->setGeometry(128, 16, 121, 21);
    DBECOD_GRUP->setDataSource(m_dm.SDtsGnGiapi);
    DBECOD_GRUP->setDataField(QStringLiteral("COD_GRUP"));

    editors::label(this, "Label2", QStringLiteral("Nombre Grupo"), 16, 47);
    DBENMB_GRUP = new platform::DBEdit(this);
    DBENMB_GRUP->setObjectName(QStringLiteral("DBENMB_GRUP"));
    DBENMB_GRUP->setGeometry(128, 44, 513, 21);
    DBENMB_GRUP->setDataSource(m_dm.SDtsGnGiapi);
    DBENMB_GRUP->setDataField(QStringLiteral("NMB_GRUP"));

    DBChckBxIND_ACTI = new platform::DBCheckBox(this);
    DBChckBxIND_ACTI->setObjectName(QStringLiteral("DBChckBxIND_ACTI"));
    DBChckBxIND_ACTI->setText(QStringLiteral("Activo"));
    DBChckBxIND_ACTI->setGeometry(656, 45, 80, 19);
    // The column holds the letters A and I, not a boolean, so the box needs both values to
    // translate its state.
    DBChckBxIND_ACTI->setValueChecked(QStringLiteral("A"));
    DBChckBxIND_ACTI->setValueUnchecked(QStringLiteral("I"));
    DBChckBxIND_ACTI->setLinkReadOnly(true);
    DBChckBxIND_ACTI->setDataSource(m_dm.SDtsGnGiapi);
    DBChckBxIND_ACTI->setDataField(QStringLiteral("IND_ACTI"));

    editors::label(this, "Label3", QStringLiteral("Descripcion Grupo"), 16, 75);
    DBMemo1 = new platform::DBMemo(this);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setGeometry(128, 72, 608, 57);
    DBMemo1->setDataSource(m_dm.SDtsGnGiapi);
    DBMemo1->setDataField(QStringLiteral("DES_GRUP"));

    SpdBttnCrearGrupo = new QPushButton(QStringLiteral("Aprobar"), this);
    SpdBttnCrearGrupo->setObjectName(QStringLiteral("SpdBttnCrearGrupo"));
    SpdBttnCrearGrupo->setGeometry(560, 136, 85, 25);
    // Push buttons in a QDialog are auto-default, so without this Enter pressed in an edit field
    // could click the button.
    SpdBttnCrearGrupo->setAutoDefault(false);
    connect(SpdBttnCrearGrupo, &QPushButton::clicked, this,
            [this] { platform::guardControlStep([this] { SpdBttnCrearGrupoClick(); }); });
    SpdBttnCancelar = new QPushButton(QStringLiteral("Cancelar"), this);
    SpdBttnCancelar->setObjectName(QStringLiteral("SpdBttnCancelar"));
    SpdBttnCancelar->setGeometry(651, 136, 85, 25);
    SpdBttnCancelar->setAutoDefault(false);
    connect(SpdBttnCancelar, &QPushButton::clicked, this,
            [this] { platform::guardControlStep([this] { SpdBttnCancelarClick(); }); });

    GrpBxPermisos = new QGroupBox(QStringLiteral("Usuarios Permitidos"), this);
    GrpBxPermisos->setObjectName(QStringLiteral("GrpBxPermisos"));
    GrpBxPermisos->setGeometry(8, 168, 738, 245);
    GrpBxPermisos->setEnabled(false);

    KNvgdrUsuarios = new controls::TKNavegador(GrpBxPermisos);
    KNvgdrUsuarios->setObjectName(QStringLiteral("KNvgdrUsuarios"));
    using B = controls::TKNavegador;
    KNvgdrUsuarios->setVisibleButtons(
        {B::First, B::Prior, B::Next, B::Last, B::Insert, B::Delete, B::Edit, B::Post, B::Cancel});
    // Runs over every button of the navigator, not just the visible ones, so the flat look does
    // not depend on the set chosen above.
    for (int b = 0; b < B::ButtonCount; ++b)
        KNvgdrUsuarios->button(B::Button(b))->setAutoRaise(true);
    KNvgdrUsuarios->setGeometry(10, 20, 225, 25);
    KNvgdrUsuarios->setDataSource(m_dm.SDtsGnDugia);

    KPFldUsuarios = editors::lookup(GrpBxPermisos, "KPFldUsuarios", m_dm.SClntGnDugia, m_server,
                                    {QStringLiteral("COD_USUA")}, {QStringLiteral("COD_USUA")},
                                    {QStringLiteral("Usuario"), QStringLiteral("Nombre")});
    KPFldUsuarios->setGeometry(240, 22, 24, 21);
    // The lookup stays hidden because the user reaches it through the edit button of the grid,
    // which calls the same handler.
    KPFldUsuarios->hide();
    connect(KPFldUsuarios, &QToolButton::clicked, this,
            [this] { platform::guardControlStep([this] { KPFldUsuariosClick(); }); });

    DBGrdPermisos = new controls::TTandorDBgrid(GrpBxPermisos);
    DBGrdPermisos->setObjectName(QStringLiteral("DBGrdPermisos"));
    DBGrdPermisos->setGeometry(10, 50, 718, 185);
    DBGrdPermisos->setColumns({{QStringLiteral("COD_USUA"), 134, {}, true, false},
                               {QStringLiteral("DtfNmbUsuario"), 445, {}, false, false}});
    DBGrdPermisos->setDataSource(m_dm.SDtsGnDugia);
    connect(DBGrdPermisos, &controls::TTandorDBgrid::editButtonClicked, this,
            &TFrmCatalogoAPIs::DBGrdPermisosEditButtonClick);
}

void TFrmCatalogoAPIs::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    // Rearms the cleanup in done(), so a dialog that is shown again after closing cleans up again
    // the next time it finishes.
    m_closed = false;
    editors::centreOnScreen(*this);
}

// Posts the group and unlocks its users. When the group is not being edited it does nothing, so a
// second click after a successful approval has no effect.
void TFrmCatalogoAPIs::SpdBttnCrearGrupoClick() {
    remote::SClientDataSet *groups = m_dm.SClntGnGiapi;
    if (!isEditing(*groups))
        return;
    editors::postKeepingRow(*groups);
    // The server refused the row (the update-error dialog has been shown): it is back in edit
    // mode as typed, and its users cannot be added yet.
    if (isEditing(*groups) || groups->ChangeCount() > 0)
        return;
    remote::SClientDataSet *users = m_dm.SClntGnDugia;
    // An already open dataset keeps its rows and any edits. A closed one takes its parameters from
    // the row just posted, which is why the post must come first.
    if (!users->Active()) {
        users->ParamByName(QStringLiteral("P_COD_EMPR"))
            .SetAsSmallInt(groups->FieldByName(QStringLiteral("COD_EMPR")).AsInteger());
        // Group codes are 32-bit.
        users->ParamByName(QStringLiteral("P_COD_GRUP"))
            .SetAsInteger(groups->FieldByName(QStringLiteral("COD_GRUP")).AsInteger());
        users->Open();
    }
    GrpBxPermisos->setEnabled(true);
}

// Cancels the row being typed, then reject() leads to done(), where FormClose() discards what is
// still pending.
void TFrmCatalogoAPIs::SpdBttnCancelarClick() {
    remote::SClientDataSet *groups = m_dm.SClntGnGiapi;
    if (isEditing(*groups))
        groups->Cancel();
    GrpBxPermisos->setEnabled(false);
    reject();
}

void TFrmCatalogoAPIs::DBGrdPermisosEditButtonClick() {
    KPFldUsuariosClick();
    KNvgdrUsuarios->setFocus();
}

// Lets the user pick an active user for the current permission row. The row is put into edit mode
// first so that the chosen code can be written to it.
void TFrmCatalogoAPIs::KPFldUsuariosClick() {
    remote::SClientDataSet *users = m_dm.SClntGnDugia;
    if (!isEditing(*users))
        users->Edit();
    KPFldUsuarios->SQL() = {QStringLiteral("Select COD_USUA, NOM_USUA from GN_USUAR"),
                            QStringLiteral(" where EST_USUA = '%1' ").arg(QLatin1String("A"))};
    selection::TCaptura::AbrirLupa(*KPFldUsuarios);
    // The user list's code is fixed width: PostgreSQL hands it out padded with blanks, which
    // would be stored with the row and match no user's name.
    platform::Field &code = users->FieldByName(QStringLiteral("COD_USUA"));
    // Writes only when trimming changes something, so "ANA  " becomes "ANA" while "ANA" is left
    // untouched. A null code or a row no longer in edit mode is skipped.
    if (isEditing(*users) && !code.IsNull() && code.AsString() != code.AsString().trimmed())
        code.SetAsString(code.AsString().trimmed());
}

// The group dataset stays open for the rest of the module and only loses its pending changes. The
// users dataset is closed, so that the next approval reopens it with the parameters of its own
// group.
void TFrmCatalogoAPIs::FormClose() {
    if (m_dm.SClntGnGiapi->Active())
        m_dm.SClntGnGiapi->CancelUpdates();
    m_dm.SClntGnDugia->Close();
}

// QDialog routes accept(), reject(), Escape and the window's close button here. The flag is set
// before the cleanup, so a repeated or nested call does not run it twice, and the cleanup comes
// before the base call, which hides the dialog and emits its finished signals.
void TFrmCatalogoAPIs::done(int result) {
    if (!m_closed) {
        m_closed = true;
        platform::guardControlStep([this] { FormClose(); });
    }
    QDialog::done(result);
}

} // namespace catalog
