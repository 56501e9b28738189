#pragma once

#include "remote/DCOMConnection.h"

#include <QUuid>

namespace remote {

/// The suite's connection component: the DCOM connection with a second server identity (the Net
/// identity: class id, program id, public key token, kept in step through the registry) and a
/// connect step that turns any failure into one readable message (ConnectionFailureMessage).
class SDCOMConnection : public DCOMConnection {
    Q_OBJECT
    Q_PROPERTY(QString ServerGUIDNet READ ServerGUIDNet WRITE SetServerGUIDNet)
    Q_PROPERTY(QString ServerNameNet READ ServerNameNet WRITE SetServerNameNet)
    Q_PROPERTY(QString PublicKeyToken READ PublicKeyToken WRITE SetPublicKeyToken)

public:
    explicit SDCOMConnection(QObject *parent = nullptr);
    ~SDCOMConnection() override;

    /// The Net class id as "{XXXXXXXX-...}" when any of its first three parts is non-zero,
    /// otherwise empty.
    QString ServerGUIDNet() const;
    /// Disconnects (unless loading); empty sets an all-zero class id; otherwise the text is
    /// parsed (ConversionError when malformed) and a program id registered for it becomes
    /// ServerNameNet.
    void SetServerGUIDNet(const QString &classId);
    const QString &ServerNameNet() const noexcept { return m_serverNameNet; }
    /// Nothing when unchanged; otherwise (unless loading) disconnects and takes the class id
    /// registered for the program id (all zero when none is). The text is stored in every case.
    void SetServerNameNet(const QString &progId);
    const QString &PublicKeyToken() const noexcept { return m_publicKeyToken; }
    void SetPublicKeyToken(const QString &token) { m_publicKeyToken = token; }
    /// The stored Net class id itself.
    const QUuid &ServerGUIDNetId() const noexcept { return m_serverGuidNet; }

    /// Connecting raises, for any failure, a general error with ConnectionFailureMessage.
    void SetConnected(bool connected) override;

    /// "SDCOM <Name>. Non successful connection Server!" CR CR "ComputerName: ..." CR
    /// "Server Name: <ServerName>" CR CR "Error message:" CR <error> (CR alone, no line feed).
    QString ConnectionFailureMessage(const QString &error) const;

protected:
    /// A call that failed on its way gives the connection's failure message too.
    [[noreturn]] void RaiseCallFailure(const platform::RpcError &error) override;

private:
    QUuid m_serverGuidNet;
    QString m_serverNameNet;
    QString m_publicKeyToken;
};

} // namespace remote
