/*
 * Keeps the Net class id and program id in step through the registry and words connection failures
 * as one message. Each identity setter drops the connection before a change, unless the component
 * is loading, and then looks up the other half. SetConnected and RaiseCallFailure both take their
 * text from ConnectionFailureMessage.
 */
#include "remote/SDCOMConnection.h"

#include "platform/core/Exception.h"
#include "platform/core/TextUtils.h"
#include "platform/rpc/ClassRegistry.h"
#include "platform/rpc/RpcError.h"

namespace remote {

SDCOMConnection::SDCOMConnection(QObject *parent) : DCOMConnection(parent) {}

SDCOMConnection::~SDCOMConnection() = default;

QString SDCOMConnection::ServerGUIDNet() const {
    const QUuid &g = m_serverGuidNet;
    if (g.data1 == 0 && g.data2 == 0 && g.data3 == 0)
        return {};
    return platform::ClassRegistry::classIdText(g);
}

void SDCOMConnection::SetServerGUIDNet(const QString &classId) {
    if (!Loading())
        SetConnected(false);
    if (classId.isEmpty()) {
        m_serverGuidNet = QUuid();
        return;
    }
    m_serverGuidNet = platform::ClassRegistry::parseClassId(classId);
    const QString progId = platform::ClassRegistry(RegistryFile()).progIdOf(m_serverGuidNet);
    // Assigned directly, since SetServerNameNet would look the class id up again. A class id with
    // no registered program id leaves the old name standing.
    if (!progId.isEmpty())
        m_serverNameNet = progId;
}

void SDCOMConnection::SetServerNameNet(const QString &progId) {
    if (progId == m_serverNameNet)
        return;
    // While loading, only the name is stored, so a class id read from the same description is not
    // replaced by a registry lookup.
    if (!Loading()) {
        SetConnected(false);
        m_serverGuidNet = platform::ClassRegistry(RegistryFile()).classIdOf(progId);
    }
    m_serverNameNet = progId;
}

QString SDCOMConnection::ConnectionFailureMessage(const QString &error) const {
    const QChar cr(13);
    QString m = QStringLiteral("SDCOM ") + Name() +
                QStringLiteral(". Non successful connection Server!") + cr + cr;
    if (platform::trim(ComputerName()).isEmpty())
        m += QStringLiteral("ComputerName: LocalMachine");
    else
        m += QStringLiteral("ComputerName: ") + ComputerName();
    m += cr;
    m += QStringLiteral("Server Name: ") + ServerName() + cr + cr;
    m += QStringLiteral("Error message:") + cr + error;
    return m;
}

void SDCOMConnection::SetConnected(bool connected) {
    // Abort is caught ahead of the general handler so that it passes on unchanged; other platform
    // exceptions are rethrown with their message wrapped.
    try {
        DCOMConnection::SetConnected(connected);
    } catch (const platform::Abort &) {
        throw;
    } catch (const platform::Exception &e) {
        throw platform::Exception(ConnectionFailureMessage(e.message()));
    }
}

void SDCOMConnection::RaiseCallFailure(const platform::RpcError &error) {
    throw platform::Exception(ConnectionFailureMessage(error.message()));
}

} // namespace remote
