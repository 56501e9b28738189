#pragma once

#include "platform/db/DataPacket.h"

#include <QList>
#include <QString>

namespace platform {
class Params;
class Variant;
} // namespace platform

namespace remote {

/// The application server object as the connection hands it out (`AppServer`): a late-bound
/// dispatch interface (a method name plus variant arguments passed by reference, returning a
/// variant result; on return `byRefArgs` holds every argument's value after the call) and the
/// server's providers, reached by name. Every call may raise platform::Exception with the
/// server's message (platform::RpcError for a failure of the call itself).
class ServerObject {
public:
    ServerObject() = default;
    ServerObject(const ServerObject &) = delete;
    ServerObject &operator=(const ServerObject &) = delete;
    virtual ~ServerObject();

    virtual platform::Variant Invoke(const QString &method,
                                     QList<platform::Variant> &byRefArgs) = 0;
    virtual platform::DataPacket GetRecords(const QString &provider, const QString &commandText,
                                            const platform::Params &params) = 0;
    virtual platform::ApplyResult ApplyUpdates(const QString &provider, const QString &commandText,
                                               const platform::Params &params,
                                               const QList<platform::DeltaChange> &delta,
                                               int maxErrors) = 0;
    virtual int Execute(const QString &provider, const QString &commandText,
                        const platform::Params &params) = 0;
    /// Forgets the server side without telling it (it can no longer be reached).
    virtual void Abandon() noexcept {}
};

} // namespace remote
