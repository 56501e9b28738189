#pragma once

#include <QList>
#include <QString>

namespace server {

/// Whom client text runs for. The database confines the text to rows of these companies (the
/// ones the session's user may use), on both engines.
struct ClientScope {
    QString user;
    QList<int> companies;
};

} // namespace server
