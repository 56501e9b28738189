#pragma once

#include "remote/StringList.h"

#include "platform/db/DataSet.h"

#include <QPointer>

#include <memory>

namespace remote {

class DCOMConnection;

/// The suite's client dataset: the rows of a provider of the connection's server object, with
/// every post and delete applied to the server at once (AutoApply), the command text also
/// editable as lines (SQL, kept in step with CommandText both ways; either change closes the
/// dataset), and descriptive properties the forms set. A change the server refuses stays in the
/// change log and goes to OnReconcileError (BravaReconcileError by default: the update-error
/// dialog, then edit mode); an apply that fails raises "<Name>: <message>" with the change still
/// in the log.
class SClientDataSet : public platform::DataSet {
    Q_OBJECT
    Q_PROPERTY(QString ProviderName READ ProviderName WRITE SetProviderName)
    Q_PROPERTY(bool AutoApply READ AutoApply WRITE SetAutoApply)
    Q_PROPERTY(int Company READ Company WRITE SetCompany)
    Q_PROPERTY(QString Criteria READ Criteria WRITE SetCriteria)
    Q_PROPERTY(QString SortCriteria READ SortCriteria WRITE SetSortCriteria)
    Q_PROPERTY(QString SMainTable READ SMainTable WRITE SetSMainTable)
    Q_PROPERTY(bool SAuditFields READ SAuditFields WRITE SetSAuditFields)
    Q_PROPERTY(bool DebugMode READ DebugMode WRITE SetDebugMode)
    Q_PROPERTY(QStringList SQL READ SQLLines WRITE SetSQL)

public:
    /// The standard update-error dialog: shows the refused change and returns the action the user
    /// chose (the dialog's Cancel button: Abort). Installed by the user interface layer.
    using UpdateErrorDialog = platform::ReconcileAction (*)(platform::ReconcileError &error,
                                                            platform::UpdateKind kind,
                                                            platform::ReconcileAction initial);
    static void SetUpdateErrorDialog(UpdateErrorDialog dialog) noexcept;
    static UpdateErrorDialog CurrentUpdateErrorDialog() noexcept;

    explicit SClientDataSet(QObject *parent = nullptr);
    explicit SClientDataSet(const QString &name, QObject *parent = nullptr);
    ~SClientDataSet() override;

    DCOMConnection *RemoteServer() const noexcept { return m_remoteServer; }
    void SetRemoteServer(DCOMConnection *connection) noexcept { m_remoteServer = connection; }
    const QString &ProviderName() const noexcept { return m_providerName; }
    void SetProviderName(const QString &name) { m_providerName = name; }

    bool AutoApply() const noexcept { return m_autoApply; }
    void SetAutoApply(bool on) noexcept { m_autoApply = on; }
    /// Reads 0; the setter discards the value.
    int Company() const noexcept { return 0; }
    void SetCompany(int) noexcept {}
    /// Read empty; the setters discard the value.
    QString Criteria() const { return {}; }
    void SetCriteria(const QString &) noexcept {}
    QString SortCriteria() const { return {}; }
    void SetSortCriteria(const QString &) noexcept {}
    const QString &SMainTable() const noexcept { return m_mainTable; }
    void SetSMainTable(const QString &table) { m_mainTable = table; }
    /// Stored only: the forms' new-record handlers fill the audit columns.
    bool SAuditFields() const noexcept { return m_auditFields; }
    void SetSAuditFields(bool on) noexcept { m_auditFields = on; }
    bool DebugMode() const noexcept { return m_debugMode; }
    void SetDebugMode(bool on) noexcept { m_debugMode = on; }

    /// The command text as lines; changing the list sets CommandText to its text.
    StringList &SQL() noexcept { return m_sql; }
    QStringList SQLLines() const { return m_sql.Lines(); }
    /// Assigns the whole list (closing the dataset) when its text differs.
    void SetSQL(const QStringList &lines);

    /// The platform's post, then the auto-apply step.
    void Post() override;
    /// The platform's setter, then Close, then SQL takes the text when it differs.
    void SetCommandText(const QString &text) override;
    /// After a stored description has been read: SQL takes a stored command text.
    void Loaded();

    /// The default reconcile handler: the update-error dialog, its action stored into `action`;
    /// unless the action is Cancel, the dataset goes into edit mode.
    void BravaReconcileError(platform::DataSet &dataSet, platform::ReconcileError &error,
                             platform::UpdateKind kind, platform::ReconcileAction &action);
    /// Raises DatabaseError with the refused change's message.
    [[noreturn]] void TandorReconcileError(platform::DataSet &dataSet,
                                           platform::ReconcileError &error,
                                           platform::UpdateKind kind,
                                           platform::ReconcileAction &action);

protected:
    /// The platform's step, then the auto-apply step.
    void InternalDelete() override;

private:
    class Provider;

    void init();
    void sqlChanged();
    void autoApplyStep();

    std::unique_ptr<Provider> m_provider;
    QPointer<DCOMConnection> m_remoteServer;
    QString m_providerName;
    bool m_autoApply = true;
    QString m_mainTable;
    StringList m_sql;
    bool m_auditFields = false;
    bool m_debugMode = false;
};

} // namespace remote
