#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace platform {
class RpcChannel;
class RpcError;
} // namespace platform

namespace remote {

class ServerObject;

/// The toolkit's DCOM connection: creates the application server object of class `ServerGUID`
/// (or, when that is empty, of the class registered for `ServerName`) on `ComputerName` (empty:
/// this computer) when `Connected` becomes true, keeps it until `Connected` becomes false, and
/// hands it out as `AppServer`. The module's local server class is created in-process; every
/// other class is created on the application server named by `ComputerName` over JSON-RPC.
///
/// A call through `AppServer` that fails on its way (the server is gone) disconnects the
/// component and raises what RaiseCallFailure makes of the error; the next use connects again.
class DCOMConnection : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString ComputerName READ ComputerName WRITE SetComputerName)
    Q_PROPERTY(QString ServerGUID READ ServerGUID WRITE SetServerGUID)
    Q_PROPERTY(QString ServerName READ ServerName WRITE SetServerName)
    Q_PROPERTY(bool Connected READ Connected WRITE SetConnected)

public:
    using Event = std::function<void(DCOMConnection &)>;
    /// Makes the channel to the application server named by a computer name.
    using ChannelFactory =
        std::function<std::unique_ptr<platform::RpcChannel>(const QString &computerName)>;

    explicit DCOMConnection(QObject *parent = nullptr);
    /// Releases the server object without firing the disconnect events.
    ~DCOMConnection() override;

    QString Name() const { return objectName(); }
    void SetName(const QString &name) { setObjectName(name); }

    // Changing any of the three while connected disconnects first.
    const QString &ComputerName() const noexcept { return m_computerName; }
    void SetComputerName(const QString &name);
    const QString &ServerGUID() const noexcept { return m_serverGuid; }
    void SetServerGUID(const QString &classId);
    const QString &ServerName() const noexcept { return m_serverName; }
    void SetServerName(const QString &progId);

    bool Connected() const noexcept { return m_object != nullptr; }
    virtual void SetConnected(bool connected);
    void Open() { SetConnected(true); }
    void Close() { SetConnected(false); }

    /// The server object's dispatch interface and providers; connects first when needed.
    ServerObject &AppServer();

    /// The channel maker for remote classes (tests; the default is the HTTPS JSON-RPC
    /// transport, with "localhost" for an empty computer name).
    void SetChannelFactory(ChannelFactory factory);
    /// The registry store file of the class look-ups (default: the user's registry).
    void SetRegistryFile(const QString &file) { m_registryFile = file; }
    const QString &RegistryFile() const noexcept { return m_registryFile; }

    /// While loading a stored description, identity changes do not disconnect and a stored
    /// `Connected` = true takes effect in Loaded().
    void BeginLoading() noexcept { m_loading = true; }
    virtual void Loaded();
    bool Loading() const noexcept { return m_loading; }

    Event BeforeConnect, AfterConnect, BeforeDisconnect, AfterDisconnect;

protected:
    /// The platform's connect and disconnect steps (events included).
    void DoConnect();
    void DoDisconnect();
    /// What a call that failed on its way raises, after the connection dropped its object; the
    /// platform raises the error as it is.
    [[noreturn]] virtual void RaiseCallFailure(const platform::RpcError &error);

private:
    class Dispatch;
    friend class Dispatch;

    ServerObject &connectedObject();
    void dropObject() noexcept;

    QString m_computerName;
    QString m_serverGuid;
    QString m_serverName;
    QString m_registryFile;
    ChannelFactory m_channelFactory;
    std::unique_ptr<ServerObject> m_object;
    std::unique_ptr<Dispatch> m_dispatch;
    bool m_loading = false;
    bool m_streamedConnected = false;
};

} // namespace remote
