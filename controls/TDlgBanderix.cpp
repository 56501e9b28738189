/*
 * Shows a read-only grid of flag values fetched through a remote connection. The constructor
 * builds the datasets, data source, model and grid but runs no query; the show event calls
 * FormShow, which does. FormShow first looks up the company's country, because the flags query
 * needs it as a parameter, and then opens the flags dataset that feeds the grid through the data
 * source and model.
 */
#include "controls/TDlgBanderix.h"

#include "controls/DataSetModel.h"

#include "platform/db/DataSource.h"
#include "platform/db/Field.h"
#include "platform/db/Param.h"
#include "platform/ui/Application.h"
#include "remote/DCOMConnection.h"
#include "remote/SClientDataSet.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

#include <cstdio>

namespace controls {

namespace {

const QString kProvider = QStringLiteral("DtsPTemporal");

// Without an application object the company is 0, so the flags query then matches only rows whose
// EMP_VARI is 0.
std::int16_t companyInForce() {
    const platform::Application *app = platform::Application::instance();
    return static_cast<std::int16_t>(app ? app->tag() : 0);
}

} // namespace

// The codes and connection are stored before the body runs, which createControls relies on when it
// hands the connection to both datasets.
TDlgBanderix::TDlgBanderix(QWidget *owner, remote::DCOMConnection *connection,
                           const QStringList &codes)
    : QDialog(owner), fArCodVari(codes), fDcomConnection(connection) {
    createControls();
}

TDlgBanderix::TDlgBanderix(QWidget *owner, remote::DCOMConnection *connection,
                           const std::vector<QString> &codes)
    : TDlgBanderix(owner, connection, QStringList(codes.begin(), codes.end())) {}

// This body runs before the base class deletes the child widgets, so the model still exists when
// it is detached.
TDlgBanderix::~TDlgBanderix() {
    // The model lets go of the data source before the datasets go.
    m_model->setDataSource(nullptr);
}

// For a count of 2 the text ends in " AND (COD_VARI = :CODVARI0 OR COD_VARI = :CODVARI1)". The
// outer brackets keep the ORs from bypassing the company and country conditions. The count must be
// at least 1, since 0 would leave the brackets empty; FormShow returns before calling it with no
// codes.
QString TDlgBanderix::flagsCommandText(int count) {
    QString sql = QStringLiteral(
        " SELECT COD_VARI, DES_VARI, VAL_VARI  FROM GN_BANDX  WHERE ((EMP_VARI = :EMPVARI) OR "
        "(EMP_VARI = 0)) AND        ((PAI_VARI = :PAIVARI) OR (PAI_VARI = 0))");
    QStringList conditions;
    for (int i = 0; i < count; ++i)
        conditions << QStringLiteral("COD_VARI = :CODVARI%1").arg(i);
    return sql + QStringLiteral(" AND (") + conditions.join(QStringLiteral(" OR ")) + u')';
}

void TDlgBanderix::createControls() {
    setObjectName(QStringLiteral("DlgBanderix"));
    setWindowTitle(QStringLiteral("Banderix asociados al proceso"));
    setWindowFlags(Qt::Tool | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setSizeGripEnabled(true);
    resize(632, 192);

    m_company = new remote::SClientDataSet(QStringLiteral("CdsGnEmpre"), this);
    m_company->SetProviderName(kProvider);
    m_company->SetRemoteServer(fDcomConnection);

    m_flags = new remote::SClientDataSet(QStringLiteral("CdsGnBandx"), this);
    m_flags->SetProviderName(kProvider);
    m_flags->SetRemoteServer(fDcomConnection);
    using platform::FieldKind;
    using platform::FieldType;
    m_flags->AddField(QStringLiteral("COD_VARI"), FieldType::FixedChar, 8)
        .SetDisplayLabel(QStringLiteral("Código"));
    // The memo is still fetched, as the calculated field reads it, but it is hidden so that the
    // description does not appear twice.
    platform::Field &memo = m_flags->AddField(QStringLiteral("DES_VARI"), FieldType::Memo);
    memo.SetDisplayLabel(QStringLiteral("Descripción"));
    memo.SetVisible(false);
    m_flags->AddField(QStringLiteral("DtfDesVari"), FieldType::String, 4000, FieldKind::Calculated)
        .SetDisplayLabel(QStringLiteral("Descripción"));
    m_flags->AddField(QStringLiteral("VAL_VARI"), FieldType::FixedChar, 20)
        .SetDisplayLabel(QStringLiteral("Valor"));
    // The grid shows the memo's text through a plain text field.
    m_flags->OnCalcFields = [](platform::DataSet &ds) {
        ds.FieldByName(QStringLiteral("DtfDesVari"))
            .SetAsString(ds.FieldByName(QStringLiteral("DES_VARI")).AsString());
    };
    m_flags->SetReadOnly(true);

    m_source = new platform::DataSource(this);
    m_source->setObjectName(QStringLiteral("DtsGnBandx"));
    m_source->SetDataSet(m_flags);

    m_grid = new QTableView(this);
    m_grid->setObjectName(QStringLiteral("DbgBanderix"));
    m_model = new DataSetModel(m_grid);
    m_model->setDataSource(m_source);
    m_grid->setModel(m_model);
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->verticalHeader()->setDefaultSectionSize(18);
    m_grid->verticalHeader()->setFixedWidth(12);
    m_grid->horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    m_grid->horizontalHeader()->setStretchLastSection(false);
    // One width for each visible field, in the order they were added: code, description, value.
    // They add up to 584, and with the 12 of the vertical header to 596 of the dialog's 632.
    const int widths[] = {76, 412, 96};
    for (int c = 0; c < 3; ++c)
        m_grid->horizontalHeader()->resizeSection(c, widths[c]);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_grid);
}

// May run more than once, as each show event calls it; it therefore closes both datasets and
// rebuilds their parameters instead of adding to what an earlier run left.
void TDlgBanderix::FormShow() {
    m_company->Close();
    m_company->SetCommandText(QStringLiteral("SELECT * FROM GN_EMPRE WHERE COD_EMPR = :CODEMPR"));
    m_company->Params().Clear();
    m_company->Params()
        .CreateParam(platform::FieldType::Int16, QStringLiteral("CODEMPR"))
        .SetValue(platform::Variant(companyInForce()));
    m_company->Open();
    // A company without a row in GN_EMPRE falls back to country 1. The value is kept in the member
    // because the flags query below binds it as PAIVARI.
    fSmPaiEmpr = m_company->IsEmpty()
                     ? std::int16_t(1)
                     : static_cast<std::int16_t>(
                           m_company->FieldByName(QStringLiteral("PAI_EMPR")).AsInteger());
    m_company->Close();

    // Closed before the check for codes, so with an empty list the dataset stays closed and the
    // grid has no rows to show.
    m_flags->Close();
    if (fArCodVari.isEmpty())
        return; // nothing to ask for; the host does not open the dialog then
    m_flags->SetCommandText(flagsCommandText(int(fArCodVari.size())));
    platform::Params &params = m_flags->Params();
    params.Clear();
    params.CreateParam(platform::FieldType::Int16, QStringLiteral("EMPVARI"))
        .SetValue(platform::Variant(companyInForce()));
    params.CreateParam(platform::FieldType::Int16, QStringLiteral("PAIVARI"))
        .SetValue(platform::Variant(fSmPaiEmpr));
    // The names must match those flagsCommandText generates for the same count: two codes bind
    // CODVARI0 and CODVARI1. A repeated code only repeats a condition and adds no rows.
    for (int i = 0; i < fArCodVari.size(); ++i)
        params.CreateParam(platform::FieldType::String, QStringLiteral("CODVARI%1").arg(i))
            .SetAsString(fArCodVari[i]);
    m_flags->Open();
    // Applied again now that the open dataset supplies the columns. The values are the same as in
    // createControls, so change both together.
    const int widths[] = {76, 412, 96};
    for (int c = 0; c < 3; ++c)
        m_grid->horizontalHeader()->resizeSection(c, widths[c]);
}

// Centres the dialog on its owner's window before the queries start. rect().center() is half the
// dialog's own size: at 632 x 192 it is (315, 95), so an owner centred at (960, 540) puts the
// corner at (645, 445). Without an owner the position is left alone.
void TDlgBanderix::showEvent(QShowEvent *event) {
    QDialog::showEvent(event);
    if (QWidget *owner = parentWidget())
        move(owner->window()->geometry().center() - rect().center());
    // Nothing may cross the event loop: a failure goes to the application's handler.
    if (platform::Application *app = platform::Application::instance())
        app->guard([this] { FormShow(); });
    else
        try {
            // With no application object there is no handler to pass a failure to, so its text
            // goes to stderr and the dialog stays open.
            FormShow();
        } catch (const std::exception &e) {
            std::fprintf(stderr, "%s\n", e.what());
        }
}

} // namespace controls
