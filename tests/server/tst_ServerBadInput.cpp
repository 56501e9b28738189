#include "tests/support/ServerHarness.h"

#include "server/core/RequestHandler.h"

#include <QTest>

using nlohmann::json;
using testsupport::param;
using testsupport::ServerHarness;

// Every malformed request gets its JSON-RPC error with a message, and the server keeps serving.
class TestServerBadInput : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void badRequest_data();
    void badRequest();
    void errorReplyOfTheListener();

private:
    std::unique_ptr<ServerHarness> m_h;
    QString m_object;
};

void TestServerBadInput::initTestCase() {
    m_h = std::make_unique<ServerHarness>(QStringLiteral("sqlite"));
    m_object = m_h->login(QStringLiteral("ANA"));
    QVERIFY(!m_object.isEmpty());
}

void TestServerBadInput::cleanupTestCase() {
    m_h.reset();
}

void TestServerBadInput::badRequest_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    const QByteArray obj = m_object.toLatin1();
    auto with = [&](const char *text) { return QByteArray(text).replace("OBJ", obj); };
    QTest::newRow("not JSON") << QByteArray("{\"jsonrpc\":\"2.0\",") << -32700;
    QTest::newRow("empty body") << QByteArray() << -32700;
    QTest::newRow("binary") << QByteArray("\xff\xfe\x00\x01", 4) << -32700;
    QTest::newRow("array (batch)")
        << QByteArray("[{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"object.create\"}]") << -32600;
    QTest::newRow("no version") << QByteArray("{\"id\":1,\"method\":\"object.create\"}") << -32600;
    QTest::newRow("method not text")
        << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":5}") << -32600;
    QTest::newRow("id an object")
        << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":{},\"method\":\"object.create\"}") << -32600;
    QTest::newRow("unknown method")
        << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"object.destroy\"}") << -32601;
    QTest::newRow("params not object")
        << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"object.create\",\"params\":[1]}")
        << -32602;
    QTest::newRow("unknown class")
        << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"object.create\",\"params\":{"
                      "\"classId\":\"{00000000-0000-0000-0000-000000000000}\"}}")
        << -32602;
    QTest::newRow("object a number")
        << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"object.invoke\",\"params\":{"
                      "\"object\":5,\"method\":\"Generic\"}}")
        << -32602;
    QTest::newRow("no such object")
        << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"object.invoke\",\"params\":{"
                      "\"object\":\"abc\",\"method\":\"Generic\"}}")
        << -32001;
    QTest::newRow("unknown remote method")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"object.invoke\",\"params\":{\"object\":"
                "\"OBJ\",\"method\":\"Format\",\"args\":[]}}")
        << -32601;
    QTest::newRow("args not array")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"object.invoke\",\"params\":{\"object\":"
                "\"OBJ\",\"method\":\"Generic\",\"args\":{}}}")
        << -32602;
    QTest::newRow("bad variant")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"object.invoke\",\"params\":{\"object\":"
                "\"OBJ\",\"method\":\"Generic\",\"args\":[{\"type\":\"int16\",\"value\":\"x\"},"
                "null]}}")
        << -32602;
    QTest::newRow("too few args")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"object.invoke\",\"params\":{\"object\":"
                "\"OBJ\",\"method\":\"Generic\",\"args\":[]}}")
        << -32602;
    QTest::newRow("unknown provider")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.getRecords\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"SPrvdrGnNada\"}}")
        << -32602;
    QTest::newRow("unknown provider method")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.drop\",\"params\":{\"object\":"
                "\"OBJ\",\"provider\":\"SPrvdrGnGiapi\"}}")
        << -32601;
    QTest::newRow("params not array")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.getRecords\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"SPrvdrGnGiapi\",\"params\":{}}}")
        << -32602;
    QTest::newRow("param type unknown")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.getRecords\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"SPrvdrGnGiapi\",\"params\":[{\"name\":\"P_COD_"
                "EMPR\",\"type\":\"decimal\",\"value\":1}]}}")
        << -32602;
    QTest::newRow("company as text")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.getRecords\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"SPrvdrGnGiapi\",\"params\":[{\"name\":\"P_COD_"
                "EMPR\",\"value\":\"uno\"}]}}")
        << -32602;
    QTest::newRow("missing fixed param")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.getRecords\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"SPrvdrGnGiapi\"}}")
        << -32602;
    QTest::newRow("delta not array")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.applyUpdates\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"SPrvdrGnGiapi\",\"delta\":{}}}")
        << -32602;
    QTest::newRow("maxErrors text")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.applyUpdates\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"SPrvdrGnGiapi\",\"maxErrors\":\"all\",\"delta\":"
                "[]}}")
        << -32602;
    QTest::newRow("execute without text")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.execute\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"DtsPTemporal\"}}")
        << -32602;
    QTest::newRow("database error")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.getRecords\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"DtsPTemporal\",\"commandText\":\"SELECT "
                "NO_SUCH_COLUMN FROM GN_GIAPI\"}}")
        << -32010;
}

void TestServerBadInput::badRequest() {
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    const QByteArray out = m_h->handler().handle(body, QStringLiteral("test"));
    const json reply = json::parse(out.constBegin(), out.constEnd());
    QVERIFY2(ServerHarness::errorCode(reply) == code, reply.dump().c_str());
    QVERIFY(!reply["error"]["message"].get<std::string>().empty());
    QCOMPARE(reply["jsonrpc"], json("2.0"));
    // Still serving, on the same session.
    const json ok =
        m_h->getRecords(m_object, "SPrvdrGnGiapi", json::array({param("P_COD_EMPR", "int16", 1)}));
    QVERIFY2(!ok.contains("error"), ok.dump().c_str());
}

void TestServerBadInput::errorReplyOfTheListener() {
    const QByteArray out = server::RequestHandler::errorReply(-32600, QStringLiteral("too big"));
    const json reply = json::parse(out.constBegin(), out.constEnd());
    QCOMPARE(reply["error"]["code"], json(-32600));
    QCOMPARE(reply["id"], json(nullptr));
}

QTEST_GUILESS_MAIN(TestServerBadInput)
#include "tst_ServerBadInput.moc"
