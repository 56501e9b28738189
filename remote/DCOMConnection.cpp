/*
 * Creates a server object on demand, keeps it until disconnect and routes calls to it through a
 * dispatch object that outlives any single connection. A call passes through the dispatch's guard,
 * which connects when no object is held and drops the object when the transport fails. m_object is
 * the whole connection state: Connected() only tests it. While a description is loading, a request
 * to connect is merely noted, and it takes effect when Loaded is called.
 */
#include "remote/DCOMConnection.h"

#include "remote/LocalServerObject.h"
#include "remote/RpcServerObject.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/rpc/ClassRegistry.h"
#include "platform/rpc/JsonRpcTransport.h"
#include "platform/rpc/RpcError.h"

#include <type_traits>

namespace remote {

namespace {

// True makes the guard drop the connection, so a kind added to RpcError counts as a lost
// connection unless it is excluded here.
bool lostOnTheWay(const platform::RpcError &e) {
    using Kind = platform::RpcError::Kind;
    // A JSON-RPC error is the server's answer; an oversized request was never sent.
    return e.kind() != Kind::Remote && e.kind() != Kind::TooLarge;
}

} // namespace

/// Forwards every call to the server object, connecting first, and turns a call that failed on
/// its way into a dropped connection.
class DCOMConnection::Dispatch : public ServerObject {
public:
    explicit Dispatch(DCOMConnection &owner) : m_owner(owner) {}

    platform::Variant Invoke(const QString &method, QList<platform::Variant> &args) override {
        return guarded([&](ServerObject &o) { return o.Invoke(method, args); });
    }
    platform::DataPacket GetRecords(const QString &provider, const QString &commandText,
                                    const platform::Params &params) override {
        return guarded(
            [&](ServerObject &o) { return o.GetRecords(provider, commandText, params); });
    }
    platform::ApplyResult ApplyUpdates(const QString &provider, const QString &commandText,
                                       const platform::Params &params,
                                       const QList<platform::DeltaChange> &delta,
                                       int maxErrors) override {
        return guarded([&](ServerObject &o) {
            return o.ApplyUpdates(provider, commandText, params, delta, maxErrors);
        });
    }
    int Execute(const QString &provider, const QString &commandText,
                const platform::Params &params) override {
        return guarded([&](ServerObject &o) { return o.Execute(provider, commandText, params); });
    }

private:
    template <typename Call> std::invoke_result_t<Call, ServerObject &> guarded(Call &&call) {
        // Fetched outside the try, so an error raised while connecting goes to the caller
        // unchanged and does not reach RaiseCallFailure.
        ServerObject &object = m_owner.connectedObject();
        try {
            return call(object);
        } catch (const platform::RpcError &e) {
            if (!lostOnTheWay(e))
                throw;
            // Abandon comes first, so that the destructor run by DoDisconnect does not try to send
            // object.release over the failed channel.
            m_owner.m_object->Abandon();
            m_owner.DoDisconnect();
            m_owner.RaiseCallFailure(e);
            throw; // not reached: RaiseCallFailure raises
        }
    }

    DCOMConnection &m_owner;
};

// The dispatch is made once, so a reference handed out by AppServer stays usable across reconnects
// for as long as the component lives.
DCOMConnection::DCOMConnection(QObject *parent)
    : QObject(parent), m_dispatch(std::make_unique<Dispatch>(*this)) {}

DCOMConnection::~DCOMConnection() {
    dropObject();
}

void DCOMConnection::SetComputerName(const QString &name) {
    if (name == m_computerName)
        return;
    // Disconnects before the new name is stored, so the disconnect events still see the old one.
    if (!m_loading)
        SetConnected(false);
    m_computerName = name;
}

void DCOMConnection::SetServerGUID(const QString &classId) {
    if (classId == m_serverGuid)
        return;
    if (!m_loading)
        SetConnected(false);
    m_serverGuid = classId;
}

void DCOMConnection::SetServerName(const QString &progId) {
    if (progId == m_serverName)
        return;
    if (!m_loading)
        SetConnected(false);
    m_serverName = progId;
}

void DCOMConnection::SetChannelFactory(ChannelFactory factory) {
    m_channelFactory = std::move(factory);
}

void DCOMConnection::SetConnected(bool connected) {
    if (m_loading) {
        m_streamedConnected = connected;
        return;
    }
    if (connected == Connected())
        return;
    if (connected)
        DoConnect();
    else
        DoDisconnect();
}

void DCOMConnection::Loaded() {
    // Cleared first, since SetConnected would otherwise only store the request again.
    m_loading = false;
    if (m_streamedConnected) {
        // Reset before connecting, so a failed connect is not repeated by a later Loaded.
        m_streamedConnected = false;
        SetConnected(true);
    }
}

// BeforeConnect runs ahead of the look-ups, so its handler may still set the identity or the
// registry file. m_object is assigned only after a constructor has succeeded; when one raises, the
// component stays disconnected and AfterConnect does not fire.
void DCOMConnection::DoConnect() {
    if (BeforeConnect)
        BeforeConnect(*this);
    const platform::ClassRegistry classes(m_registryFile);
    QUuid classId;
    if (!m_serverGuid.trimmed().isEmpty())
        classId = platform::ClassRegistry::parseClassId(m_serverGuid.trimmed());
    else
        classId = classes.classIdOf(m_serverName.trimmed());
    if (classId.isNull())
        throw platform::Exception(QStringLiteral("Invalid class string"));

    if (classId == QUuid::fromString(QLatin1String(platform::ClassRegistry::LocalServerClassId))) {
        m_object = std::make_unique<LocalServerObject>();
    } else {
        const QString computer = m_computerName.trimmed().isEmpty() ? QStringLiteral("localhost")
                                                                    : m_computerName.trimmed();
        std::unique_ptr<platform::RpcChannel> channel =
            m_channelFactory ? m_channelFactory(computer)
                             : std::make_unique<platform::JsonRpcTransport>(computer);
        m_object = std::make_unique<RpcServerObject>(
            std::move(channel), platform::ClassRegistry::classIdText(classId), m_serverName);
    }
    if (AfterConnect)
        AfterConnect(*this);
}

void DCOMConnection::DoDisconnect() {
    if (!m_object)
        return;
    // The object is still held here, so Connected() is true for this handler; it is false when
    // AfterDisconnect starts.
    if (BeforeDisconnect)
        BeforeDisconnect(*this);
    dropObject();
    if (AfterDisconnect)
        AfterDisconnect(*this);
}

void DCOMConnection::dropObject() noexcept {
    m_object.reset();
}

void DCOMConnection::RaiseCallFailure(const platform::RpcError &error) {
    throw error;
}

ServerObject &DCOMConnection::connectedObject() {
    if (!m_object)
        SetConnected(true);
    // SetConnected can return without an object: during loading it just notes the request.
    if (!m_object)
        throw platform::Exception(QStringLiteral("Not connected to the application server"));
    return *m_object;
}

ServerObject &DCOMConnection::AppServer() {
    // Called for its effect alone: a failed connect is raised here rather than at the first call
    // made through the dispatch.
    connectedObject();
    return *m_dispatch;
}

} // namespace remote
