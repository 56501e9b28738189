#pragma once

#include <QStringList>

namespace server {

/// The command line of gnzelto-server: serve, init and user. Returns the process exit code.
int runServerCommand(const QStringList &arguments);

} // namespace server
