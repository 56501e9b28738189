#pragma once

#include "framework/AppServerDispatch.h"
#include "remote/SDCOMConnection.h"

#include <memory>

namespace framework {

/// The process form's connection component: the suite's SDCOM connection that the form's
/// remote functions can also reach through the framework's remote-server interface.
class ProcessConnection : public remote::SDCOMConnection, public RemoteServer {
    Q_OBJECT

public:
    explicit ProcessConnection(QObject *parent = nullptr);
    ~ProcessConnection() override;

    AppServerDispatch &AppServer() override;

private:
    class Dispatch;
    std::unique_ptr<Dispatch> m_dispatch;
};

} // namespace framework
