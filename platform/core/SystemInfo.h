#pragma once

#include <QList>
#include <QString>

namespace platform {

/// The identity of the local computer and user, as the start-up sends it to the server.
class SystemInfo {
public:
    /// The host name up to its first dot.
    static QString computerName();
    /// The login name of the user running the process.
    static QString userName();
    /// The host name as the system holds it.
    static QString hostName();
    /// The first IPv4 address of an interface that is up and not a loopback, in dotted form;
    /// "127.0.0.1" when there is none.
    static QString firstIPv4Address();

    struct InterfaceAddress {
        QString interfaceName;
        bool up = false;
        bool loopback = false;
        QString ipv4; // empty for other address families
    };
    /// The interfaces' addresses in the system's order.
    static QList<InterfaceAddress> interfaceAddresses();
    /// The choice `firstIPv4Address` makes among the given addresses.
    static QString firstIPv4Address(const QList<InterfaceAddress> &addresses);
};

} // namespace platform
