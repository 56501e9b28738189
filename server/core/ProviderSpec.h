#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace server {

/// A provider of the server object: its fixed query, the table whose rows it returns and to which
/// it applies changes, and whether it accepts the client's command text.
struct ProviderSpec {
    QString name;
    QString table;           // source of the rows and of the field types
    QStringList columns;     // the packet's columns of the fixed query, as named there
    QString condition;       // WHERE/ORDER BY text of the fixed query, with :PARAM markers
    bool writable = false;   // applies changes to `table`
    bool clientText = false; // runs the client's command text
    QString companyParam;    // parameter that must be the session's company, if any

    /// The fixed query.
    QString query() const;
};

/// Every provider, looked up by exact name.
const QList<ProviderSpec> &providers();
const ProviderSpec *findProvider(const QString &name);

} // namespace server
