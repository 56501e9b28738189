/*
 * Checks how SDCOMConnection connects, fails, disconnects and resolves class ids and program ids.
 * makeConnection() gives each test a new connection whose channel factory leads to m_server and
 * whose callbacks write to m_events, so a test can check what happened and in what order. Lookups
 * go through a registry file in a temporary directory that all the tests share, so a test that
 * registers a class has to remove it again. The server's creates and releases counters show
 * whether a remote object was really requested or let go.
 */
#include "FakeServer.h"

#include "remote/SDCOMConnection.h"
#include "remote/ServerObject.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/rpc/ClassRegistry.h"

#include <QTemporaryDir>
#include <QTest>

using remote::SDCOMConnection;

namespace {

// Both pairs are known to the class registry without being registered. The remote class is
// requested through the channel, while the local one is created in process and leaves m_server
// untouched.
const QString kRemoteClass = QStringLiteral("{1B788F33-A32C-4DDB-9B88-642B7137445C}");
const QString kRemoteProg = QStringLiteral("KGnZelto.KGnZeltoDmr");
const QString kLocalClass = QStringLiteral("{C6899716-ADE6-4EFB-B307-587F402AF57E}");
const QString kLocalProg = QStringLiteral("KGnZeltoBD.KGnZelto");

} // namespace

class TstSDCOMConnection : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the registry file inside m_dir, set once in initTestCase() before the first
    // connection is made.
    QString m_registry;
    FakeServer m_server;
    std::unique_ptr<SDCOMConnection> m_conn;
    QStringList m_events;

    /// A connection to the fake server, named as the process form names its own.
    void makeConnection() {
        m_server = FakeServer();
        m_events.clear();
        m_conn = std::make_unique<SDCOMConnection>();
        m_conn->SetName(QStringLiteral("DCOMCnction"));
        m_conn->SetRegistryFile(m_registry);
        // The computer name is noted before the channel is handed out, so the event appears even
        // when the server turns out to be down.
        m_conn->SetChannelFactory([this](const QString &computer) {
            m_events << QStringLiteral("channel:") + computer;
            return m_server.channel();
        });
        m_conn->AfterConnect = [this](remote::DCOMConnection &) { m_events << "connected"; };
        m_conn->AfterDisconnect = [this](remote::DCOMConnection &) { m_events << "disconnected"; };
    }

    // Tries to connect and returns the message of the exception, or an empty string when the
    // connection succeeds.
    QString connectFailure() {
        try {
            m_conn->SetConnected(true);
        } catch (const platform::Exception &e) {
            return e.message();
        }
        return {};
    }

private slots:
    void initTestCase() {
        // Without a usable temporary directory there is no place for the registry file, and a
        // failure here keeps the tests from running.
        QVERIFY(m_dir.isValid());
        m_registry = m_dir.filePath(QStringLiteral("registry.ini"));
    }
    void init() { makeConnection(); }

    // A computer name that is empty or made up of blanks and tabs is shown as LocalMachine;
    // another name is shown as given.
    void failureMessage_data() {
        QTest::addColumn<QString>("computer");
        QTest::addColumn<QString>("line");
        QTest::newRow("empty") << QString() << QStringLiteral("ComputerName: LocalMachine");
        QTest::newRow("blanks") << QStringLiteral("  \t ")
                                << QStringLiteral("ComputerName: LocalMachine");
        QTest::newRow("named") << QStringLiteral("srv-apps")
                               << QStringLiteral("ComputerName: srv-apps");
    }
    // Without a class id the program id has to be looked up. That fails before the server is asked
    // for anything, so creates stays 0.
    void failureMessage() {
        QFETCH(QString, computer);
        QFETCH(QString, line);
        m_conn->SetComputerName(computer);
        m_conn->SetServerName(QStringLiteral("Nadie.NoRegistrado")); // no class id, not registered
        const QString message = connectFailure();
        // The parts of the message are separated by bare "\r" characters, with no "\n" anywhere.
        // For the "named" row the middle line reads "ComputerName: srv-apps".
        const QString expected = QStringLiteral("SDCOM DCOMCnction. Non successful connection "
                                                "Server!\r\r") +
                                 line +
                                 QStringLiteral("\rServer Name: Nadie.NoRegistrado\r\rError "
                                                "message:\rInvalid class string");
        QCOMPARE(message, expected);
        QVERIFY(!message.contains(u'\n'));
        QVERIFY(!m_conn->Connected());
        QCOMPARE(m_server.creates, 0);
    }

    // An error from the server side is wrapped in the same text as a failed lookup. The message
    // says LocalMachine although the channel is requested for localhost, and no "connected" event
    // follows.
    void failureOfTheServerIsWrapped() {
        m_conn->SetServerGUID(kRemoteClass);
        m_conn->SetServerName(kRemoteProg);
        m_server.down = true;
        QCOMPARE(connectFailure(), QStringLiteral("SDCOM DCOMCnction. Non successful connection "
                                                  "Server!\r\rComputerName: LocalMachine\rServer "
                                                  "Name: KGnZelto.KGnZeltoDmr\r\rError "
                                                  "message:\rConnection refused"));
        QVERIFY(!m_conn->Connected());
        // An empty computer name is this computer.
        QCOMPARE(m_events, QStringList{QStringLiteral("channel:localhost")});
    }

    // The class id lacks its braces. SetServerGUID() takes it as it is; the text is parsed when
    // connecting, so the error arrives wrapped as a connection failure. SetServerGUIDNet() differs
    // and raises at once.
    void malformedClassIdIsAConnectionFailure() {
        m_conn->SetServerGUID(QStringLiteral("1B788F33-A32C-4DDB-9B88-642B7137445C"));
        QVERIFY(connectFailure().endsWith(QStringLiteral(
            "Error message:\r'1B788F33-A32C-4DDB-9B88-642B7137445C' is not a valid GUID value")));
    }

    void connectsByClassIdOrProgramId() {
        m_conn->SetComputerName(QStringLiteral("srv-apps"));
        // Only the program id is set, so Open() has to find the class id in the registry.
        m_conn->SetServerName(kRemoteProg);
        m_conn->Open();
        QVERIFY(m_conn->Connected());
        QCOMPARE(m_server.creates, 1);
        // The class id registered for the program id is what the server is asked for.
        QCOMPARE(m_server.requests[0]["params"]["classId"], kRemoteClass.toStdString());
        QCOMPARE(m_events, (QStringList{QStringLiteral("channel:srv-apps"), "connected"}));
        m_conn->Close();
        QCOMPARE(m_server.releases, 1);
        QCOMPARE(m_events.last(), QStringLiteral("disconnected"));
    }

    // Each row gives one property a value different from the current one. The two Net properties
    // count as identity too, even though the connection was opened with ServerGUID.
    void identityChangesDisconnect_data() {
        QTest::addColumn<QString>("property");
        QTest::addColumn<QString>("value");
        QTest::newRow("ComputerName") << "ComputerName"
                                      << "otro";
        QTest::newRow("ServerGUID") << "ServerGUID" << kLocalClass;
        QTest::newRow("ServerName") << "ServerName"
                                    << "Otro.Nombre";
        QTest::newRow("ServerGUIDNet") << "ServerGUIDNet" << kLocalClass;
        QTest::newRow("ServerNameNet") << "ServerNameNet" << kLocalProg;
    }
    void identityChangesDisconnect() {
        QFETCH(QString, property);
        QFETCH(QString, value);
        m_conn->SetServerGUID(kRemoteClass);
        m_conn->Open();
        // The change goes through the property system, as a stored description would make it. The
        // temporary from toLatin1() lives until the end of the statement, long enough for the name
        // to be read.
        QVERIFY(m_conn->setProperty(property.toLatin1().constData(), value));
        QVERIFY(!m_conn->Connected());
        QCOMPARE(m_server.releases, 1);
    }

    // Assigning the value a property already has must not drop the session; releases stays 0.
    void unchangedIdentityKeepsTheConnection() {
        m_conn->SetServerGUID(kRemoteClass);
        m_conn->SetServerNameNet(kLocalProg);
        m_conn->Open();
        m_conn->SetServerNameNet(kLocalProg);
        m_conn->SetServerGUID(kRemoteClass);
        QVERIFY(m_conn->Connected());
        QCOMPARE(m_server.releases, 0);
    }

    // Setting one half of the Net pair looks up the other, but the two directions treat an unknown
    // value differently. An unknown program id clears the class id, while an unknown class id
    // leaves the program id alone.
    void netIdentityFollowsTheRegistry() {
        // Program id -> class id, for the built-in classes and a registered one.
        m_conn->SetServerNameNet(kLocalProg);
        QCOMPARE(m_conn->ServerGUIDNet(), kLocalClass);
        m_conn->SetServerNameNet(QStringLiteral("Nadie.NoRegistrado"));
        QCOMPARE(m_conn->ServerGUIDNet(), QString());
        QCOMPARE(m_conn->ServerNameNet(), QStringLiteral("Nadie.NoRegistrado"));

        const QString custom = QStringLiteral("{0A1B2C3D-4E5F-6071-8293-A4B5C6D7E8F9}");
        // The class is registered through a separate ClassRegistry object on the same file after
        // the connection was made, so the connection has to see entries added later.
        platform::ClassRegistry(m_registry)
            .registerClass(platform::ClassRegistry::parseClassId(custom),
                           QStringLiteral("Suite.Otro"));
        m_conn->SetServerNameNet(QStringLiteral("suite.otro")); // letter case ignored
        QCOMPARE(m_conn->ServerGUIDNet(), custom);

        // Class id -> program id; an unknown class id leaves the program id as it was.
        m_conn->SetServerGUIDNet(kRemoteClass.toLower());
        QCOMPARE(m_conn->ServerGUIDNet(), kRemoteClass);
        QCOMPARE(m_conn->ServerNameNet(), kRemoteProg);
        m_conn->SetServerGUIDNet(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
        QCOMPARE(m_conn->ServerNameNet(), kRemoteProg);
        m_conn->SetServerGUIDNet(custom);
        QCOMPARE(m_conn->ServerNameNet(), QStringLiteral("Suite.Otro"));

        // An empty class id keeps the program id.
        m_conn->SetServerGUIDNet(QString());
        QCOMPARE(m_conn->ServerGUIDNet(), QString());
        QVERIFY(m_conn->ServerGUIDNetId().isNull());
        QCOMPARE(m_conn->ServerNameNet(), QStringLiteral("Suite.Otro"));

        // The file is shared with the other tests, so the entry is taken out again.
        platform::ClassRegistry(m_registry)
            .unregisterClass(platform::ClassRegistry::parseClassId(custom));
        QVERIFY(
            platform::ClassRegistry(m_registry).classIdOf(QStringLiteral("Suite.Otro")).isNull());
        // The built-in classes stay known.
        QCOMPARE(platform::ClassRegistry(m_registry).progIdOf(QUuid::fromString(kLocalClass)),
                 kLocalProg);
    }

    // The text is parsed before anything is changed, so a malformed class id raises
    // ConversionError and leaves the program id as it was.
    void malformedNetClassIdRaises() {
        m_conn->SetServerNameNet(kLocalProg);
        QVERIFY_THROWS_EXCEPTION(platform::ConversionError,
                                 m_conn->SetServerGUIDNet(QStringLiteral("{C6899716-ADE6}")));
        QCOMPARE(m_conn->ServerNameNet(), kLocalProg);
    }

    // Only the first three parts of the class id decide whether ServerGUIDNet() shows it. With
    // those at zero the getter returns an empty string, whatever the last eight bytes hold; a
    // single 1 in one of the three parts is enough to show it.
    void classIdWithOnlyItsLastEightBytesReadsEmpty_data() {
        QTest::addColumn<QString>("classId");
        QTest::addColumn<bool>("shown");
        QTest::newRow("last eight bytes") << "{00000000-0000-0000-0102-030405060708}" << false;
        QTest::newRow("first part") << "{00000001-0000-0000-0000-000000000000}" << true;
        QTest::newRow("second part") << "{00000000-0001-0000-0000-000000000000}" << true;
        QTest::newRow("third part") << "{00000000-0000-0001-0000-000000000000}" << true;
    }
    void classIdWithOnlyItsLastEightBytesReadsEmpty() {
        QFETCH(QString, classId);
        QFETCH(bool, shown);
        m_conn->SetServerGUIDNet(classId);
        QCOMPARE(m_conn->ServerGUIDNet(), shown ? classId : QString());
        // The id itself is stored in all four rows. Code that needs to know whether one is set
        // gets a different answer from ServerGUIDNetId() than from the text.
        QVERIFY(!m_conn->ServerGUIDNetId().isNull());
    }

    // Between BeginLoading() and Loaded() the setters just store their values. Outside loading,
    // each of these identity changes would close the connection, and the order in which they are
    // set would matter for the lookups.
    void loadingNeitherDisconnectsNorLooksUp() {
        m_conn->SetServerGUID(kRemoteClass);
        m_conn->Open();
        m_conn->BeginLoading();
        m_conn->SetServerNameNet(kLocalProg);
        m_conn->SetServerGUIDNet(QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
        m_conn->SetComputerName(QStringLiteral("otro"));
        QVERIFY(m_conn->Connected());
        m_conn->SetConnected(false); // stored value, applied by Loaded()
        QVERIFY(m_conn->Connected());
        // The last stored value counts. Loaded() finds true and a connection that is already open,
        // so nothing is released.
        m_conn->SetConnected(true);
        m_conn->Loaded();
        QVERIFY(m_conn->Connected());
        QCOMPARE(m_conn->ServerNameNet(), kLocalProg);
        QCOMPARE(m_server.releases, 0);
    }

    // A server lost during a call gives the same message as a failed connect, and the connection
    // closes itself and fires AfterDisconnect. The next AppServer() use reconnects, which brings
    // creates to 2: one for the first use and one for the return.
    void serverGoneMidSessionDisconnectsWithTheMessage() {
        m_conn->SetComputerName(QStringLiteral("srv-apps"));
        m_conn->SetServerGUID(kRemoteClass);
        m_conn->SetServerName(kRemoteProg);
        QList<platform::Variant> args{platform::Variant(1)};
        m_conn->AppServer().Invoke(QStringLiteral("Generic"), args); // connects on first use
        QVERIFY(m_conn->Connected());
        m_server.down = true;
        try {
            m_conn->AppServer().Invoke(QStringLiteral("Generic"), args);
            QFAIL("the call went through");
        } catch (const platform::Exception &e) {
            QCOMPARE(e.message(), QStringLiteral("SDCOM DCOMCnction. Non successful connection "
                                                 "Server!\r\rComputerName: srv-apps\rServer Name: "
                                                 "KGnZelto.KGnZeltoDmr\r\rError "
                                                 "message:\rConnection refused"));
        }
        QVERIFY(!m_conn->Connected());
        QCOMPARE(m_events.last(), QStringLiteral("disconnected"));
        // Back again: the next use connects anew.
        m_server.down = false;
        m_conn->AppServer().Invoke(QStringLiteral("Generic"), args);
        QCOMPARE(m_server.creates, 2);
    }

    // Opening the local class succeeds without a request to the server. An error raised by the
    // object itself is not taken for a lost connection, so it is not wrapped and the connection
    // stays open.
    void localClassIsCreatedInProcess() {
        m_conn->SetServerGUID(kLocalClass);
        m_conn->Open();
        QVERIFY(m_conn->Connected());
        QCOMPARE(m_server.creates, 0);
        QList<platform::Variant> args;
        // Until Set_Appserver the local object refuses calls; the error passes unchanged.
        QVERIFY_THROWS_EXCEPTION(platform::Exception,
                                 m_conn->AppServer().Invoke(QStringLiteral("ProgramLogin"), args));
        QVERIFY(m_conn->Connected());
    }
};

QTEST_GUILESS_MAIN(TstSDCOMConnection)
#include "tst_SDCOMConnection.moc"
