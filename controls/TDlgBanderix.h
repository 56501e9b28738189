#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <vector>

class QTableView;

namespace platform {
class DataSource;
} // namespace platform

namespace remote {
class DCOMConnection;
class SClientDataSet;
} // namespace remote

namespace controls {

class DataSetModel;

/// "Banderix asociados al proceso": the values of the process's feature flags for the company in
/// force (the application's Tag) and its country, read on show from `GN_BANDX` through the given
/// connection. Flags configured for every company (0) or every country (0) are listed too.
class TDlgBanderix : public QDialog {
    Q_OBJECT

public:
    /// The codes are copied; the connection is not owned.
    TDlgBanderix(QWidget *owner, remote::DCOMConnection *connection, const QStringList &codes);
    TDlgBanderix(QWidget *owner, remote::DCOMConnection *connection,
                 const std::vector<QString> &codes);
    ~TDlgBanderix() override;

    /// The flags' statement for `count` codes: one typed parameter per code (CODVARI0, ...), so
    /// a code is never part of the SQL text.
    static QString flagsCommandText(int count);

    /// The show-time queries (the show event runs them).
    void FormShow();

    const QStringList &codes() const noexcept { return fArCodVari; }
    std::int16_t countryCode() const noexcept { return fSmPaiEmpr; }
    remote::SClientDataSet &flags() const noexcept { return *m_flags; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void createControls();

    QStringList fArCodVari;
    QPointer<remote::DCOMConnection> fDcomConnection;
    std::int16_t fSmPaiEmpr = 1;
    remote::SClientDataSet *m_company = nullptr;
    remote::SClientDataSet *m_flags = nullptr;
    platform::DataSource *m_source = nullptr;
    QTableView *m_grid = nullptr;
    DataSetModel *m_model = nullptr;
};

} // namespace controls
