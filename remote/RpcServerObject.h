#pragma once

#include "remote/ServerObject.h"

#include <memory>
#include <string>

namespace platform {
class RpcChannel;
}

namespace remote {

/// A server object living in the application server, reached over an RpcChannel: created with
/// object.create, called with object.invoke and provider.*, released when destroyed.
class RpcServerObject : public ServerObject {
public:
    /// Creates the object by class id (braced text), or by program id when the class id is empty.
    /// Raises what the channel raises.
    RpcServerObject(std::unique_ptr<platform::RpcChannel> channel, const QString &classId,
                    const QString &progId);
    /// Releases the server-side object; a failure then is ignored (the server expires it).
    ~RpcServerObject() override;

    /// Forgets the server-side object without telling the server (the server is gone).
    void Abandon() noexcept override { m_object.clear(); }
    const std::string &ObjectId() const noexcept { return m_object; }

    platform::Variant Invoke(const QString &method, QList<platform::Variant> &byRefArgs) override;
    platform::DataPacket GetRecords(const QString &provider, const QString &commandText,
                                    const platform::Params &params) override;
    platform::ApplyResult ApplyUpdates(const QString &provider, const QString &commandText,
                                       const platform::Params &params,
                                       const QList<platform::DeltaChange> &delta,
                                       int maxErrors) override;
    int Execute(const QString &provider, const QString &commandText,
                const platform::Params &params) override;

private:
    std::unique_ptr<platform::RpcChannel> m_channel;
    std::string m_object;
};

} // namespace remote
