#pragma once

#include "remote/ServerObject.h"

#include <memory>

namespace platform {
class RpcChannel;
}

namespace remote {

class RpcServerObject;

/// The local server object, created in-process when the session's protocol is not "DCOM". Until
/// "Set_Appserver"(protocol, address) tells it what to be it refuses every other call;
/// "SQLITE" runs the server core in-process on the SQLite file at `address`, "HTTP" and "HTTPS"
/// make it a proxy to the application server at the URL `address`; any other protocol is
/// refused. A later "Set_Appserver" replaces what it was.
class LocalServerObject : public ServerObject {
public:
    /// Makes the in-process channel of the server core for an SQLite file; raises when it
    /// cannot. Installed by the embedded server (remote/EmbeddedServer).
    using EmbeddedChannelFactory = std::unique_ptr<platform::RpcChannel> (*)(const QString &file);
    static void SetEmbeddedChannelFactory(EmbeddedChannelFactory factory) noexcept;

    LocalServerObject();
    ~LocalServerObject() override;

    /// The protocol in force ("SQLITE", "HTTP", "HTTPS"), empty before Set_Appserver.
    const QString &Protocol() const noexcept { return m_protocol; }

    platform::Variant Invoke(const QString &method, QList<platform::Variant> &byRefArgs) override;
    platform::DataPacket GetRecords(const QString &provider, const QString &commandText,
                                    const platform::Params &params) override;
    platform::ApplyResult ApplyUpdates(const QString &provider, const QString &commandText,
                                       const platform::Params &params,
                                       const QList<platform::DeltaChange> &delta,
                                       int maxErrors) override;
    int Execute(const QString &provider, const QString &commandText,
                const platform::Params &params) override;
    void Abandon() noexcept override;

private:
    platform::Variant setAppserver(QList<platform::Variant> &args);
    RpcServerObject &target(const QString &what);

    QString m_protocol;
    std::unique_ptr<RpcServerObject> m_target;
};

} // namespace remote
