/*
 * Puts the inherited DCOM connection behind the framework's dispatch interface by forwarding calls
 * through a small adapter.
 */
#include "framework/ProcessConnection.h"

#include "platform/core/Variant.h"
#include "remote/ServerObject.h"

namespace framework {

class ProcessConnection::Dispatch : public AppServerDispatch {
public:
    explicit Dispatch(ProcessConnection &connection) : m_connection(connection) {}
    platform::Variant Invoke(const QString &method, QList<platform::Variant> &byRefArgs) override {
        // The qualified call bypasses the override below, which would return this adapter again
        // and recurse without end.
        return m_connection.remote::DCOMConnection::AppServer().Invoke(method, byRefArgs);
    }

private:
    ProcessConnection &m_connection;
};

ProcessConnection::ProcessConnection(QObject *parent)
    : remote::SDCOMConnection(parent), m_dispatch(std::make_unique<Dispatch>(*this)) {}

// Defaulted here because `unique_ptr` needs the complete `Dispatch` to delete it.
ProcessConnection::~ProcessConnection() = default;

AppServerDispatch &ProcessConnection::AppServer() {
    // Connects first when needed, as the toolkit's connection does.
    remote::DCOMConnection::AppServer();
    return *m_dispatch;
}

} // namespace framework
