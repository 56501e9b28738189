/*
 * Checks SystemInfo in two ways. The choice of an IPv4 address is tested on made-up interface
 * lists, so its rules do not depend on the machine, while names and the real address are compared
 * with what Qt and the system report at run time.
 */
#include "platform/core/SystemInfo.h"

#include <QFile>
#include <QRegularExpression>
#include <QSysInfo>
#include <QTest>

#include <pwd.h>
#include <unistd.h>

using platform::SystemInfo;
using Address = SystemInfo::InterfaceAddress;

class TstSystemInfo : public QObject {
    Q_OBJECT
private slots:
    void names();
    void addressChoice_data();
    void addressChoice();
    void addressOfThisMachine();
};

void TstSystemInfo::names() {
    QCOMPARE(SystemInfo::hostName(), QSysInfo::machineHostName());
    QVERIFY(!SystemInfo::computerName().isEmpty());
    QVERIFY(!SystemInfo::computerName().contains(u'.'));
    // Together with the check for dots, this makes the computer name the leading part of the host
    // name: for a host called a.b it is a.
    QVERIFY(SystemInfo::hostName().startsWith(SystemInfo::computerName()));
    // getpwuid() returns null when the user id has no account entry; then LOGNAME is expected, or
    // USER if that is not set.
    const passwd *pw = getpwuid(getuid());
    if (pw)
        QCOMPARE(SystemInfo::userName(), QString::fromLocal8Bit(pw->pw_name));
    else
        QCOMPARE(SystemInfo::userName(),
                 qEnvironmentVariable("LOGNAME", qEnvironmentVariable("USER")));
}

void TstSystemInfo::addressChoice_data() {
    QTest::addColumn<QList<Address>>("addresses");
    QTest::addColumn<QString>("expected");
    const Address lo{QStringLiteral("lo"), true, true, QStringLiteral("127.0.0.1")};
    // Carries an address although it is down, so only the up flag can rule it out.
    const Address down{QStringLiteral("eth0"), false, false, QStringLiteral("10.0.0.5")};
    // An empty address stands for an interface without IPv4.
    const Address ipv6{QStringLiteral("eth1"), true, false, QString()};
    const Address eth1{QStringLiteral("eth1"), true, false, QStringLiteral("192.168.1.20")};
    const Address wlan{QStringLiteral("wlan0"), true, false, QStringLiteral("172.16.0.9")};
    // Both eth1 and wlan qualify; the earlier one in the list wins.
    QTest::newRow("loopback skipped") << QList<Address>{lo, eth1, wlan} << "192.168.1.20";
    QTest::newRow("down skipped") << QList<Address>{down, wlan} << "172.16.0.9";
    QTest::newRow("other families skipped") << QList<Address>{ipv6, wlan} << "172.16.0.9";
    QTest::newRow("only loopback") << QList<Address>{lo} << "127.0.0.1";
    QTest::newRow("nothing") << QList<Address>{} << "127.0.0.1";
}

void TstSystemInfo::addressChoice() {
    QFETCH(QList<Address>, addresses);
    QFETCH(QString, expected);
    QCOMPARE(SystemInfo::firstIPv4Address(addresses), expected);
}

void TstSystemInfo::addressOfThisMachine() {
    const QString ip = SystemInfo::firstIPv4Address();
    // The three alternatives cover 250 to 255, 200 to 249 and 0 to 199, so 256 is rejected.
    static const QRegularExpression dotted(
        QStringLiteral("^(25[0-5]|2[0-4]\\d|1?\\d?\\d)(\\.(25[0-5]|2[0-4]\\d|1?\\d?\\d)){3}$"));
    QVERIFY2(dotted.match(ip).hasMatch(), qPrintable(ip));
    // It is one of the machine's own addresses.
    bool own = ip == QLatin1String("127.0.0.1");
    for (const Address &a : SystemInfo::interfaceAddresses())
        own = own || (a.ipv4 == ip && a.up && !a.loopback);
    QVERIFY(own);
    QVERIFY(!SystemInfo::interfaceAddresses().isEmpty());
}

QTEST_GUILESS_MAIN(TstSystemInfo)
#include "tst_systeminfo.moc"
