/*
 * Checks what LocalServerObject does before it has a usable application server. Calls made ahead
 * of Set_Appserver must be refused, as must arguments that name an unsupported protocol or an
 * unsuitable address. A server that cannot be reached must fail in Set_Appserver itself, not at
 * some later call. After a failed Set_Appserver the tests look at Protocol(), which has to remain
 * empty. No server process is needed.
 */
#include "remote/LocalServerObject.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/db/Params.h"
#include "platform/rpc/RpcError.h"

#include <QTest>

using platform::Variant;
using remote::LocalServerObject;

class TstLocalServerObject : public QObject {
    Q_OBJECT

    static QString setAppserverError(LocalServerObject &object, QList<Variant> args) {
        // Turns the refusal into its message so that the data rows can compare the exact text; an
        // empty result means the arguments were accepted. The list is a copy because Invoke takes
        // one it can modify.
        try {
            object.Invoke(QStringLiteral("Set_Appserver"), args);
        } catch (const platform::Exception &e) {
            return e.message();
        }
        return {};
    }

private slots:
    void refusesCallsBeforeSetAppserver() {
        LocalServerObject object;
        QList<Variant> args;
        try {
            object.Invoke(QStringLiteral("ProgramLogin"), args);
            QFAIL("the call went through");
        } catch (const platform::Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("ProgramLogin: the local server object has not "
                                                 "been given its application server "
                                                 "(Set_Appserver)"));
        }
        // Reading records has the same precondition as invoking a method.
        QVERIFY_THROWS_EXCEPTION(
            platform::Exception,
            object.GetRecords(QStringLiteral("SPrvdrGnGiapi"), QString(), platform::Params()));
    }

    // The rows cover the protocol, the number and type of the arguments, and the address.
    void refusesWhatItCannotBe_data() {
        QTest::addColumn<QList<Variant>>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown protocol")
            << QList<Variant>{Variant("FTP"), Variant("ftp://x")}
            << "Set_Appserver: the protocol \"FTP\" is not supported; use SQLITE, HTTP or HTTPS";
        QTest::newRow("DCOM") << QList<Variant>{Variant("DCOM"), Variant("srv")}
                              << "Set_Appserver: the protocol \"DCOM\" is not supported; use "
                                 "SQLITE, HTTP or HTTPS";
        // The protocol is supported and the address well formed, but its https scheme contradicts
        // HTTP; neither side is silently adjusted to the other.
        QTest::newRow("scheme of another protocol")
            << QList<Variant>{Variant("HTTP"), Variant("https://srv:8443")}
            << "Set_Appserver: the address https://srv:8443 does not use the protocol HTTP";
        QTest::newRow("one argument") << QList<Variant>{Variant("HTTP")}
                                      << "Set_Appserver needs two arguments: the protocol and the "
                                         "address";
        QTest::newRow("protocol not a text") << QList<Variant>{Variant(3), Variant("x")}
                                             << "Set_Appserver: the protocol must be a text";
        // A blank of one space counts as empty.
        QTest::newRow("empty address") << QList<Variant>{Variant("HTTPS"), Variant(" ")}
                                       << "Set_Appserver: the address is empty";
        // Holds only while this program is built without the embedded server; linking it in would
        // change the outcome of this row.
        QTest::newRow("SQLITE without the embedded server")
            << QList<Variant>{Variant("SQLITE"), Variant("/tmp/x.db")}
            << "Set_Appserver: the protocol SQLITE needs the embedded server, which this build "
               "does not contain";
    }
    void refusesWhatItCannotBe() {
        QFETCH(QList<Variant>, args);
        QFETCH(QString, message);
        LocalServerObject object;
        QCOMPARE(setAppserverError(object, args), message);
        // The protocol must not be stored ahead of the checks, or the object would look configured
        // after a refusal.
        QCOMPARE(object.Protocol(), QString());
    }

    void plainHttpOnlyToThisComputer() {
        LocalServerObject object;
        try {
            // The lower-case protocol and the address without a scheme both get as far as the
            // address check, which refuses the host because it is not this computer.
            QList<Variant> args{Variant("http"), Variant("remote.example:8080")};
            object.Invoke(QStringLiteral("Set_Appserver"), args);
            QFAIL("plain HTTP to another computer was accepted");
        } catch (const platform::RpcError &e) {
            QCOMPARE(e.kind(), platform::RpcError::Kind::InvalidAddress);
        }
    }

    void unreachableProxyIsAFailureOfTheCall() {
        LocalServerObject object;
        // Port 9 on loopback: nothing listens there.
        QList<Variant> args{Variant("HTTP"), Variant("127.0.0.1:9")};
        try {
            // Set_Appserver contacts the server at once, so the refused connection surfaces here.
            object.Invoke(QStringLiteral("Set_Appserver"), args);
            QFAIL("the server was reached");
        } catch (const platform::RpcError &e) {
            QCOMPARE(e.kind(), platform::RpcError::Kind::Refused);
        }
        // A valid protocol is not kept either when the connection fails.
        QCOMPARE(object.Protocol(), QString());
    }
};

// No widgets are used, so an application object without a GUI is enough.
QTEST_GUILESS_MAIN(TstLocalServerObject)
#include "tst_LocalServerObject.moc"
