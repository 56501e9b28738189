/*
 * Feeds a dataset from a named provider on a remote connection and, while auto-apply is on, sends
 * pending changes back after a post or delete. The base dataset talks to the inner provider, which
 * resolves the connection at call time and goes through its AppServer. The SQL line list and the
 * command text are kept as two views of one value, and setting a new one closes the dataset.
 * Refused changes are handled through OnReconcileError, whose initial handler is set in init.
 */
#include "remote/SClientDataSet.h"

#include "remote/DCOMConnection.h"
#include "remote/ServerObject.h"

#include "platform/core/Exception.h"
#include "platform/db/DataProvider.h"

namespace remote {

namespace {

SClientDataSet::UpdateErrorDialog &updateErrorDialog() {
    static SClientDataSet::UpdateErrorDialog dialog = nullptr;
    return dialog;
}

} // namespace

/// The dataset's provider: the named provider of the connection's server object, looked up at
/// each call so that the dataset follows changes of RemoteServer and ProviderName.
class SClientDataSet::Provider : public platform::DataProvider {
public:
    explicit Provider(SClientDataSet &owner) : m_owner(owner) {}

    platform::DataPacket getRecords(const QString &commandText,
                                    const platform::Params &params) override {
        return server().GetRecords(m_owner.ProviderName(), commandText, params);
    }
    platform::ApplyResult applyUpdates(const QString &commandText, const platform::Params &params,
                                       const QList<platform::DeltaChange> &delta,
                                       int maxErrors) override {
        return server().ApplyUpdates(m_owner.ProviderName(), commandText, params, delta, maxErrors);
    }
    int execute(const QString &commandText, const platform::Params &params) override {
        return server().Execute(m_owner.ProviderName(), commandText, params);
    }

private:
    ServerObject &server() {
        // Both checks come before AppServer, which may open the connection, so a dataset without a
        // provider name does not cause a connect.
        if (!m_owner.RemoteServer() || m_owner.ProviderName().isEmpty())
            throw platform::DatabaseError(QStringLiteral("Missing data provider or data packet"));
        return m_owner.RemoteServer()->AppServer();
    }

    SClientDataSet &m_owner;
};

void SClientDataSet::SetUpdateErrorDialog(UpdateErrorDialog dialog) noexcept {
    updateErrorDialog() = dialog;
}

SClientDataSet::UpdateErrorDialog SClientDataSet::CurrentUpdateErrorDialog() noexcept {
    return updateErrorDialog();
}

SClientDataSet::SClientDataSet(QObject *parent) : DataSet(parent) {
    init();
}

SClientDataSet::SClientDataSet(const QString &name, QObject *parent) : DataSet(name, parent) {
    init();
}

void SClientDataSet::init() {
    m_provider = std::make_unique<Provider>(*this);
    SetProvider(m_provider.get());
    m_autoApply = true;
    OnReconcileError = [this](platform::DataSet &ds, platform::ReconcileError &error,
                              platform::UpdateKind kind, platform::ReconcileAction &action) {
        BravaReconcileError(ds, error, kind, action);
    };
    m_sql.OnChange = [this] { sqlChanged(); };
}

SClientDataSet::~SClientDataSet() {
    // Members are destroyed before the base class, so the base has to let go of the provider
    // pointer first, and the SQL list must no longer call back into this object.
    m_sql.OnChange = nullptr;
    SetProvider(nullptr);
}

void SClientDataSet::SetSQL(const QStringList &lines) {
    // An equal text returns early and leaves an open dataset open.
    if (StringList::TextOf(lines) == m_sql.Text())
        return;
    Close();
    m_sql.Assign(lines);
    if (CommandText() != m_sql.Text())
        SetCommandText(m_sql.Text());
}

void SClientDataSet::sqlChanged() {
    SetCommandText(m_sql.Text());
}

void SClientDataSet::SetCommandText(const QString &text) {
    DataSet::SetCommandText(text);
    Close();
    // This comparison ends the mutual updates. When a change of the list calls SetCommandText
    // through OnChange with the list's own text, the two already agree and the list is not set
    // again.
    if (m_sql.Text() != CommandText())
        m_sql.SetText(CommandText());
}

void SClientDataSet::Loaded() {
    // A non-empty command text wins over the list; an empty one does not clear the list.
    if (!CommandText().isEmpty() && CommandText() != m_sql.Text())
        m_sql.SetText(CommandText());
}

void SClientDataSet::Post() {
    DataSet::Post();
    // Runs after the base has posted, so the change can be counted; a failed apply raises although
    // the base's post has already returned.
    autoApplyStep();
}

void SClientDataSet::InternalDelete() {
    DataSet::InternalDelete();
    autoApplyStep();
}

void SClientDataSet::autoApplyStep() {
    if (!m_autoApply || ChangeCount() == 0)
        return;
    try {
        ApplyUpdates(-1);
    } catch (const platform::Abort &) {
        // This handler has to stand before the general one, because the first match wins and the
        // general one would add a message.
        throw; // the silent abort stays silent
    } catch (const platform::Exception &e) {
        // The new exception has the plain platform::Exception type, so a more specific type is
        // lost to the caller. For a dataset named Orders the message starts with "Orders: ".
        throw platform::Exception(Name() + QStringLiteral(": ") + e.message());
    }
}

void SClientDataSet::BravaReconcileError(platform::DataSet &, platform::ReconcileError &error,
                                         platform::UpdateKind kind,
                                         platform::ReconcileAction &action) {
    // Without a user interface nobody can choose: as if the dialog were closed (Abort).
    const UpdateErrorDialog dialog = updateErrorDialog();
    // The dialog receives the proposed action, and its answer goes back to the caller through the
    // reference. Abort does not skip the step below: a refused change other than a delete is still
    // put into edit mode.
    action = dialog ? dialog(error, kind, action) : platform::ReconcileAction::Abort;
    // A refused delete has no record left to edit: editing would take whichever record is
    // current now (or insert one into an empty dataset).
    if (action != platform::ReconcileAction::Cancel && kind != platform::UpdateKind::Delete)
        Edit();
}

void SClientDataSet::TandorReconcileError(platform::DataSet &, platform::ReconcileError &error,
                                          platform::UpdateKind, platform::ReconcileAction &) {
    // Asks nobody and leaves the action as it was; the refusal's message becomes the error.
    throw platform::DatabaseError(error.Message());
}

} // namespace remote
