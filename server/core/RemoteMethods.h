#pragma once

#include "platform/core/Variant.h"

#include <QList>
#include <QString>

#include <functional>

namespace server {

struct ServerContext;
struct Session;

/// A server function reached through the remote method "Generic": it gets the request elements
/// after the name and returns the reply elements after the error text.
struct GenericFunction {
    QString name;
    bool adminOnly = false;
    std::function<QList<platform::Variant>(ServerContext &, const Session &,
                                           const QList<platform::Variant> &)>
        run;
};

/// The remote methods of the server object, called late-bound by name with by-reference
/// arguments.
class RemoteMethods {
public:
    explicit RemoteMethods(ServerContext &context);

    /// Whether a method may be called before the session has logged in.
    static bool allowedBeforeLogin(const QString &method);
    /// Calls a method; `args` holds the arguments and receives their values after the call.
    /// Raises RpcError -32601 for an unknown method, -32602 for wrong arguments, -32011 when the
    /// method raises.
    platform::Variant invoke(const Session &session, const QString &method,
                             QList<platform::Variant> &args);

    /// The functions of "Generic".
    static const QList<GenericFunction> &genericFunctions();

private:
    platform::Variant setAppserver(const Session &s, QList<platform::Variant> &args);
    platform::Variant programLogin(const Session &s, QList<platform::Variant> &args);
    platform::Variant actualizarSalidas(const Session &s, QList<platform::Variant> &args);
    platform::Variant asignaEmpresa(const Session &s, QList<platform::Variant> &args);
    platform::Variant generic(const Session &s, QList<platform::Variant> &args);

    ServerContext &m_ctx;
};

/// The server's version text and its file date.
QString serverVersion();
QDateTime serverFileDate();

} // namespace server
