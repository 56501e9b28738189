/*
 * Asks the system for the computer's names, the user's login name and the network addresses.
 * Failures raise nothing: they give an empty text, an empty list or a fallback value. The choice
 * of an address is kept apart from the listing, so it can run on any given list.
 */
#include "SystemInfo.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <pwd.h>
#include <unistd.h>

#include <climits>
#include <vector>

namespace platform {

QString SystemInfo::hostName() {
    // The zeroed array is one byte longer than the size passed, so the name stays terminated even
    // if gethostname cuts it off.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0)
        return QString();
    return QString::fromLocal8Bit(name);
}

QString SystemInfo::computerName() {
    return hostName().section(u'.', 0, 0);
}

QString SystemInfo::userName() {
    // sysconf returns -1 when it has no fixed limit, hence the 16384. The entry's strings lie in
    // this buffer, so pw_name is copied to a QString before it goes.
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? std::size_t(size) : 16384);
    passwd entry{};
    passwd *found = nullptr;
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    // A user without a password entry (some containers) still has the login variables.
    QString name = qEnvironmentVariable("LOGNAME");
    return name.isEmpty() ? qEnvironmentVariable("USER") : name;
}

QList<SystemInfo::InterfaceAddress> SystemInfo::interfaceAddresses() {
    QList<InterfaceAddress> list;
    ifaddrs *all = nullptr;
    if (getifaddrs(&all) != 0)
        return list;
    // The system lists one entry per address, so an interface can appear several times. ifa_addr
    // may be null and is tested before its family is read.
    for (const ifaddrs *a = all; a; a = a->ifa_next) {
        InterfaceAddress entry;
        entry.interfaceName = QString::fromLocal8Bit(a->ifa_name);
        entry.up = (a->ifa_flags & IFF_UP) != 0;
        entry.loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        if (a->ifa_addr && a->ifa_addr->sa_family == AF_INET) {
            char text[INET_ADDRSTRLEN] = {};
            const auto *in = reinterpret_cast<const sockaddr_in *>(a->ifa_addr);
            if (inet_ntop(AF_INET, &in->sin_addr, text, sizeof text))
                entry.ipv4 = QString::fromLatin1(text);
        }
        list << entry;
    }
    freeifaddrs(all);
    return list;
}

QString SystemInfo::firstIPv4Address(const QList<InterfaceAddress> &addresses) {
    for (const InterfaceAddress &a : addresses)
        if (a.up && !a.loopback && !a.ipv4.isEmpty() && !a.ipv4.startsWith(QLatin1String("127.")))
            return a.ipv4;
    return QStringLiteral("127.0.0.1");
}

QString SystemInfo::firstIPv4Address() {
    return firstIPv4Address(interfaceAddresses());
}

} // namespace platform
