#pragma once

#include <QPointer>
#include <QString>

#include <functional>

class QObject;

namespace platform {
class DataSet;
}

namespace framework {

/// One dataset registered for an export with detail: its title, the command text it had when it
/// was registered, and the handler the exporter calls before writing it. The dataset is watched,
/// not owned: once it is freed, `DataSet()` is null.
class TKDatasetToExportItem {
public:
    using NotifyEvent = std::function<void(QObject *sender)>;

    QString Titulo() const { return FTitulo; }
    void SetTitulo(const QString &titulo) { FTitulo = titulo; }
    QString SQLInicial() const { return FSQLInicial; }
    platform::DataSet *DataSet() const;
    /// Also takes the dataset's command text, trimmed, as `SQLInicial`.
    void SetDataSet(platform::DataSet *dataSet);
    const NotifyEvent &OnBeforeExport() const { return FOnBeforeExport; }
    void SetOnBeforeExport(NotifyEvent handler) { FOnBeforeExport = std::move(handler); }

private:
    QString FTitulo;
    QString FSQLInicial;
    QPointer<platform::DataSet> FDataSet;
    NotifyEvent FOnBeforeExport;
};

} // namespace framework
