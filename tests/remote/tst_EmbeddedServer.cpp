// The server core in-process as the local server object's SQLITE channel. This program uses the
// channel alone: the client dataset cannot be linked beside the server core yet (see
// docs/ARCHITECTURE.md, "remote").
#include "ServerProcess.h"

#include "remote/EmbeddedServer.h"

#include "platform/core/Exception.h"
#include "platform/rpc/RpcError.h"

#include <QtCore/qfloat16.h>

#include <nlohmann/json.hpp>

#include <QTemporaryDir>
#include <QTest>

using nlohmann::json;

// Each test builds its own server object over one shared database and talks to it in JSON calls,
// without a socket.
class TstEmbeddedServer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Path of the database, set by initTestCase before the tests that open it run.
    QString m_file;

private slots:
    // The separate gnzelto-server program creates the file and its demo data and has exited before
    // any test opens it in-process.
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        m_file = m_dir.filePath(QStringLiteral("embedded.db"));
        QString output;
        QVERIFY2(ServerProcess::init(QStringLiteral("sqlite:") + m_file, &output),
                 qPrintable(output));
    }

    // The order matters: object.create yields the identifier that the login and the read both
    // pass, so the read runs on the logged-in object.
    void servesTheFile() {
        remote::EmbeddedServer server(m_file);
        const json created =
            server.call("object.create", {{"classId", "{C6899716-ADE6-4EFB-B307-587F402AF57E}"}});
        const std::string object = created["object"].get<std::string>();
        const json request = ServerProcess::loginRequest("SQLITE");
        const json login = server.call(
            "object.invoke",
            {{"object", object}, {"method", "ProgramLogin"}, {"args", {request, nullptr, ""}}});
        // ProgramLogin reports success as the int32 value 0.
        QCOMPARE(login["result"], (json{{"type", "int32"}, {"value", 0}}));
        const json packet =
            server.call("provider.getRecords",
                        {{"object", object},
                         {"provider", "SPrvdrGnGiapi"},
                         {"params", {{{"name", "P_COD_EMPR"}, {"type", "int16"}, {"value", 1}}}}});
        // The demo data holds three groups for company 1.
        QCOMPARE(packet["rows"].size(), 3u);
    }

    // The object identifier was never created, so the failure must arrive as a Remote error with
    // its numeric code, as it would over a network channel.
    void serverErrorsKeepTheirCode() {
        remote::EmbeddedServer server(m_file);
        try {
            server.call("provider.getRecords", {{"object", "nada"}, {"provider", "SPrvdrGnGiapi"}});
            QFAIL("an unknown object was accepted");
        } catch (const platform::RpcError &e) {
            QCOMPARE(e.kind(), platform::RpcError::Kind::Remote);
            QCOMPARE(e.code(), -32001);
        }
    }

    void missingFileIsRefused() {
        const QString missing = m_dir.filePath(QStringLiteral("no-such.db"));
        try {
            remote::EmbeddedServer server(missing);
            QFAIL("a missing file was opened");
        } catch (const platform::Exception &e) {
            QCOMPARE(e.message(),
                     QStringLiteral("The database file %1 does not exist").arg(missing));
        }
        // SQLite by default creates a database that is missing, so this checks that the refusal
        // came before anything was written.
        QVERIFY(!QFile::exists(missing));
    }
};

QTEST_GUILESS_MAIN(TstEmbeddedServer)
#include "tst_EmbeddedServer.moc"
