#pragma once

#include <QList>
#include <QString>

namespace platform {
class Variant;
}

namespace framework {

/// The application server object's late-bound dispatch interface: a call is a method name plus
/// variant arguments, passed by reference, and returns a variant result; on return `byRefArgs`
/// holds every argument's value after the call. Errors of the call (a lost connection, a remote
/// method that raised) are thrown as platform::Exception with the server's message.
class AppServerDispatch {
public:
    virtual ~AppServerDispatch();
    virtual platform::Variant Invoke(const QString &method,
                                     QList<platform::Variant> &byRefArgs) = 0;
};

/// Any remote-server component (the DCOM connection and its kin): it hands out the dispatch
/// interface of its server object, connecting first when needed. A connection failure is thrown
/// as platform::Exception with the connection's message.
class RemoteServer {
public:
    virtual ~RemoteServer();
    virtual AppServerDispatch &AppServer() = 0;
};

} // namespace framework
