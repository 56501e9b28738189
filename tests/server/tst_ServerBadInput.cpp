/*
 * Passes request bodies straight to the server's request handler, with no network between, and
 * checks the error codes, the size and wording of replies, the echoed ids and the log lines. One
 * SQLite harness is set up before the first test and shared, along with two remote objects, one
 * logged in and one not. The data functions build their bodies around the ids of those objects, so
 * they depend on that setup having run. The tests for malformed, deeply nested and huge requests
 * finish with a good fetch on the logged-in object, so damage to the session shows up in the row
 * that caused it.
 */
#include "tests/support/ServerHarness.h"

#include "platform/core/VariantJson.h"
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
    void nestedRequest_data();
    void nestedRequest();
    void hugeValueIsQuotedShort_data();
    void hugeValueIsQuotedShort();
    void errorReplyOfTheListener();
    void idIsEchoedAsSent_data();
    void idIsEchoedAsSent();
    void loggedFieldsCannotForgeLines_data();
    void loggedFieldsCannotForgeLines();

private:
    void expectServing();

    // Held by pointer so that the server lives from initTestCase to cleanupTestCase, not as long
    // as the test object itself.
    std::unique_ptr<ServerHarness> m_h;
    // The id of the logged-in object, pasted as text into the bodies. The closing fetch uses it
    // too, so no row may end this session.
    QString m_object;
    // The id of an object that is created but never logged in, for the rows that check limits
    // before login.
    QString m_notLoggedIn;
};

void TestServerBadInput::initTestCase() {
    m_h = std::make_unique<ServerHarness>(QStringLiteral("sqlite"));
    m_object = m_h->login(QStringLiteral("ANA"));
    QVERIFY(!m_object.isEmpty());
    m_notLoggedIn = m_h->createObject();
}

void TestServerBadInput::cleanupTestCase() {
    m_h.reset();
}

// The rows go roughly from the outside in: the JSON text, the envelope, the parameters, the call,
// the provider and at last the database. By JSON-RPC, -32700 is unreadable JSON, -32600 an invalid
// request, -32601 an unknown method and -32602 bad parameters. -32001 and -32010 are the server's
// own codes, for an unknown object and a database error.
void TestServerBadInput::badRequest_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    const QByteArray obj = m_object.toLatin1();
    // Puts the session's object id in place of OBJ. The match is case-sensitive, so the "object"
    // keys stay as they are.
    auto with = [&](const char *text) { return QByteArray(text).replace("OBJ", obj); };
    QTest::newRow("not JSON") << QByteArray("{\"jsonrpc\":\"2.0\",") << -32700;
    QTest::newRow("empty body") << QByteArray() << -32700;
    // The length is given because the third byte is zero; without it the body would end after two
    // bytes.
    QTest::newRow("binary") << QByteArray("\xff\xfe\x00\x01", 4) << -32700;
    // JSON-RPC allows batches, but this server answers one with a single error and runs none of
    // its calls.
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
    // The id has the right type but names nothing, hence -32001, where the number in the row above
    // is a bad parameter.
    QTest::newRow("no such object")
        << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"object.invoke\",\"params\":{"
                      "\"object\":\"abc\",\"method\":\"Generic\"}}")
        << -32001;
    // object.invoke itself exists; the name inside its parameters does not, and that gets the same
    // code as an unknown JSON-RPC method.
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
    // The provider is a parameter, so an unknown one is -32602, while an unknown operation on a
    // known provider, as in the next row, is -32601.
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
    // No type is named here, and the text is still refused because the company code must be a
    // number.
    QTest::newRow("company as text")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.getRecords\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"SPrvdrGnGiapi\",\"params\":[{\"name\":\"P_COD_"
                "EMPR\",\"value\":\"uno\"}]}}")
        << -32602;
    // The same fetch succeeds in expectServing, where P_COD_EMPR is given.
    QTest::newRow("missing fixed param")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.getRecords\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"SPrvdrGnGiapi\"}}")
        << -32602;
    QTest::newRow("delta not array")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.applyUpdates\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"SPrvdrGnGiapi\",\"delta\":{}}}")
        << -32602;
    // The delta is a valid empty array in this row and the next two, which leaves maxErrors as the
    // only thing to refuse.
    QTest::newRow("maxErrors text")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.applyUpdates\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"SPrvdrGnGiapi\",\"maxErrors\":\"all\",\"delta\":"
                "[]}}")
        << -32602;
    // Past 32 bits: 4294967296 was cut to 0, a count of no errors allowed.
    QTest::newRow("maxErrors past 32 bits")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.applyUpdates\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"SPrvdrGnGiapi\",\"maxErrors\":4294967296,"
                "\"delta\":[]}}")
        << -32602;
    // 2^64 - 1 fits an unsigned 64-bit number but not a signed one, where it would turn into -1.
    // The range has to be checked before the value is converted.
    QTest::newRow("maxErrors past 64 bits unsigned")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.applyUpdates\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"SPrvdrGnGiapi\",\"maxErrors\":"
                "18446744073709551615,\"delta\":[]}}")
        << -32602;
    QTest::newRow("execute without text")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.execute\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"DtsPTemporal\"}}")
        << -32602;
    // The request is well formed and reaches the database, which refuses the column. Its own code
    // lets a client tell this from a bad request.
    QTest::newRow("database error")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.getRecords\",\"params\":{"
                "\"object\":\"OBJ\",\"provider\":\"DtsPTemporal\",\"commandText\":\"SELECT "
                "NO_SUCH_COLUMN FROM GN_GIAPI\"}}")
        << -32010;
}

void TestServerBadInput::badRequest() {
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    // The second argument names the caller; it is the "test" that the log rows further down expect
    // in their lines.
    const QByteArray out = m_h->handler().handle(body, QStringLiteral("test"));
    const json reply = json::parse(out.constBegin(), out.constEnd());
    // Checked first, since the next line reads the error member, which a successful reply lacks. A
    // failure prints the whole reply.
    QVERIFY2(ServerHarness::errorCode(reply) == code, reply.dump().c_str());
    QVERIFY(!reply["error"]["message"].get<std::string>().empty());
    QCOMPARE(reply["jsonrpc"], json("2.0"));
    expectServing();
}

// Still serving, on the same session.
void TestServerBadInput::expectServing() {
    // An ordinary fetch for company 1. A failed check marks the running test as failed but returns
    // only from this helper, so callers make it their last step.
    const json ok =
        m_h->getRecords(m_object, "SPrvdrGnGiapi", json::array({param("P_COD_EMPR", "int16", 1)}));
    QVERIFY2(!ok.contains("error"), ok.dump().c_str());
}

namespace {

// Depth 3 gives [[[]]].
QByteArray nestedArrays(int depth) {
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}
// The innermost {} counts as a level, so the loop runs one time less than the depth: depth 3 gives
// {"a":{"a":{}}}. The depth must be at least 1.
QByteArray nestedObjects(int depth) {
    QByteArray text;
    for (int i = 1; i < depth; ++i)
        text += "{\"a\":";
    return text + "{}" + QByteArray(depth - 1, '}');
}
// Each variant level costs two JSON levels, the object and its items array, so depth 2 nests 4
// deep around the "x". One level past the variant limit must still fit the 61 JSON levels left to
// an argument, or the request would be refused earlier with another code; that holds while
// kMaxVariantNesting is at most 29.
QByteArray variantArrays(int depth) {
    QByteArray text;
    for (int i = 0; i < depth; ++i)
        text += R"({"type":"array","low":0,"items":[)";
    return text + "\"x\"" + QByteArray("]}").repeated(depth);
}
// The arguments are pasted in unescaped and unchecked, which lets a caller pass broken JSON on
// purpose. They sit inside the request object, params and args, the three levels subtracted below.
QByteArray invoke(const QString &object, const char *method, const QByteArray &args) {
    return R"({"jsonrpc":"2.0","id":1,"method":"object.invoke","params":{"object":")" +
           object.toLatin1() + R"(","method":")" + method + R"(","args":[)" + args + "]}}";
}

} // namespace

void TestServerBadInput::nestedRequest_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("forNesting"); // the error is about the nesting
    // The arguments of a call sit at depth 3: a value nesting 61 levels takes the request to the
    // limit of 64.
    constexpr int atLimit = server::RequestHandler::kMaxNesting - 3;
    // Both login states are tried because the limits must hold for callers who have not logged in
    // as well. At the limit the request is read and its argument then refused as no valid variant,
    // -32602; one level more and the request itself is refused, -32600.
    for (const bool loggedIn : {false, true}) {
        const QString object = loggedIn ? m_object : m_notLoggedIn;
        const char *method = loggedIn ? "BuscarFechaServidor" : "ProgramLogin";
        const char *who = loggedIn ? "after login" : "before login";
        QTest::addRow("arrays at the limit, %s", who)
            << invoke(object, method, nestedArrays(atLimit)) << -32602 << false;
        QTest::addRow("arrays past the limit, %s", who)
            << invoke(object, method, nestedArrays(atLimit + 1)) << -32600 << true;
        QTest::addRow("objects at the limit, %s", who)
            << invoke(object, method, nestedObjects(atLimit)) << -32602 << false;
        QTest::addRow("objects past the limit, %s", who)
            << invoke(object, method, nestedObjects(atLimit + 1)) << -32600 << true;
        // 100000 opening and as many closing brackets. A reader that recursed once per level could
        // exhaust the stack, so the depth has to be bounded while reading.
        QTest::addRow("200 KB of arrays, %s", who)
            << invoke(object, method, nestedArrays(100000)) << -32600 << true;
        // Well within the JSON limit, so the request is accepted and the decoding of the argument
        // refuses it: -32602, yet with a message about nesting.
        QTest::addRow("variant arrays one deeper than a variant holds, %s", who)
            << invoke(object, method, variantArrays(platform::kMaxVariantNesting + 1)) << -32602
            << true;
    }
    // Code 0 stands for a reply without an error.
    QTest::newRow("variant arrays as deep as a variant holds")
        << invoke(m_object, "BuscarFechaServidor", variantArrays(platform::kMaxVariantNesting)) << 0
        << false;
    // The delta is read from the text, not the tree: its nesting is bounded all the same.
    const QByteArray apply = R"({"jsonrpc":"2.0","id":1,"method":"provider.applyUpdates",)"
                             R"("params":{"object":")" +
                             m_object.toLatin1() +
                             R"(","provider":"SPrvdrGnGiapi","delta":[DELTA]}})";
    // replace() changes the array it is called on, so each row works on a copy and the DELTA mark
    // survives for the next. The delta array is at depth 3, like args, so the same limit applies.
    QTest::newRow("delta at the limit")
        << QByteArray(apply).replace("DELTA", nestedArrays(atLimit)) << 0 << false;
    QTest::newRow("delta past the limit")
        << QByteArray(apply).replace("DELTA", nestedArrays(atLimit + 1)) << -32600 << true;
}

void TestServerBadInput::nestedRequest() {
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    QFETCH(bool, forNesting);
    const QByteArray out = m_h->handler().handle(body, QStringLiteral("test"));
    const json reply = json::parse(out.constBegin(), out.constEnd());
    // Only the start of the reply is printed, as some rows could otherwise flood the output.
    QVERIFY2(ServerHarness::errorCode(reply) == code, out.left(300).constData());
    // The defaults give an empty message for a successful reply, where direct access to the
    // missing members would not yield a text.
    const QString message =
        QString::fromStdString(reply.value("error", json::object()).value("message", ""));
    // Compared both ways: an error about nesting must say so, and any other reply must not mention
    // it.
    QVERIFY2(message.contains(QLatin1String("nest")) == forNesting, qPrintable(message));
    // The reply must not carry the refused value back, even when the request is 200 KB long.
    if (code != 0)
        QVERIFY2(out.size() < 400, out.left(300).constData());
    // The accepted delta row also has code 0 but returns no arguments, hence the look at the body.
    if (code == 0 && body.contains("BuscarFechaServidor")) // the arguments come back whole
        QCOMPARE(reply["result"]["args"][0],
                 json::parse(variantArrays(platform::kMaxVariantNesting).toStdString()));
    expectServing();
}

void TestServerBadInput::hugeValueIsQuotedShort_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("quoted"); // the start of the value, shown
    // One megabyte of text between quotes, sent where a 16-bit number is expected.
    const QByteArray huge = '"' + QByteArray(1024 * 1024, 'x') + '"';
    // The opening quote and 40 characters: the least a message must show for the reader to
    // recognise the value.
    const QByteArray start = '"' + QByteArray(40, 'x');
    QTest::newRow("argument") << invoke(m_object, "Generic",
                                        R"({"type":"int16","value":)" + huge + "}")
                              << -32602 << start;
    QTest::newRow("parameter")
        << R"({"jsonrpc":"2.0","id":1,"method":"provider.getRecords","params":{"object":")" +
               m_object.toLatin1() +
               R"(","provider":"SPrvdrGnGiapi","params":[{"name":"P_COD_EMPR","type":"int16",)"
               R"("value":)" +
               huge + "}]}}"
        << -32602 << start;
    // Without its closing quote the text swallows the brackets that follow and the body ends
    // inside it, so parsing fails. The quoted part then comes from the parser's own "last read"
    // message, which has to be shortened too.
    QTest::newRow("text that never ends") << invoke(m_object, "Generic", huge.left(huge.size() - 1))
                                          << -32700 << "last read: '" + start;
}

void TestServerBadInput::hugeValueIsQuotedShort() {
    QFETCH(QByteArray, body);
    QFETCH(int, code);
    const QByteArray out = m_h->handler().handle(body, QStringLiteral("test"));
    const json reply = json::parse(out.constBegin(), out.constEnd());
    QVERIFY2(ServerHarness::errorCode(reply) == code, out.left(300).constData());
    // 400 bytes for the whole reply, against a value of a megabyte.
    QVERIFY2(out.size() < 400, out.left(500).constData());
    QFETCH(QByteArray, quoted);
    QVERIFY2(reply["error"]["message"].get<std::string>().find(quoted.toStdString()) !=
                 std::string::npos,
             out.constData());
    expectServing();
}

// Builds an error without a handler or a request, for a body that is turned away unread. The id is
// null, as JSON-RPC asks when the request's id is not known.
void TestServerBadInput::errorReplyOfTheListener() {
    const QByteArray out = server::RequestHandler::errorReply(-32600, QStringLiteral("too big"));
    const json reply = json::parse(out.constBegin(), out.constEnd());
    QCOMPARE(reply["error"]["code"], json(-32600));
    QCOMPARE(reply["id"], json(nullptr));
}

// These ids change if they pass through a number type. The first is 2^64 and the second one below
// -2^63, each just outside its integer range; 9007199254740993 is 2^53 + 1, which a double rounds;
// 1.50 would lose its zero and 1E2 its form. object.destroy is an unknown method, so those rows
// cover error replies and the others successful ones.
void TestServerBadInput::idIsEchoedAsSent_data() {
    QTest::addColumn<QByteArray>("id");
    QTest::addColumn<QByteArray>("method");
    QTest::newRow("past unsigned 64 bits")
        << QByteArray("18446744073709551616") << QByteArray("object.create");
    QTest::newRow("below signed 64 bits")
        << QByteArray("-9223372036854775809") << QByteArray("object.create");
    QTest::newRow("many digits, error reply")
        << QByteArray("123456789012345678901234567890") << QByteArray("object.destroy");
    QTest::newRow("fraction") << QByteArray("1.50") << QByteArray("object.create");
    QTest::newRow("exponent") << QByteArray("1E2") << QByteArray("object.destroy");
    QTest::newRow("integer") << QByteArray("9007199254740993") << QByteArray("object.create");
    QTest::newRow("text") << QByteArray("\"a\\\"b\"") << QByteArray("object.create");
}

void TestServerBadInput::idIsEchoedAsSent() {
    QFETCH(QByteArray, id);
    QFETCH(QByteArray, method);
    // Another "id" inside the parameters, and a first one that the last replaces.
    const QByteArray body = "{\"jsonrpc\":\"2.0\",\"id\":0.5,\"method\":\"" + method +
                            "\",\"params\":{\"id\":2.5,\"classId\":"
                            "\"{1B788F33-A32C-4DDB-9B88-642B7137445C}\"},\"id\": " +
                            id + " }";
    const QByteArray out = m_h->handler().handle(body, QStringLiteral("test"));
    // The raw bytes are compared, since parsing the reply would round the very digits under test.
    // The commas on both sides make sure the id is whole, and the space sent before it must not
    // come back.
    QVERIFY2(out.contains(",\"id\":" + id + ","), out.constData());
    QVERIFY(json::accept(out.constBegin(), out.constEnd()));
}

// Each row plants special characters in another field that reaches the log. In the bodies \\n is a
// JSON escape, so the server receives a real line break; in the expected text it is a visible
// backslash and n.
void TestServerBadInput::loggedFieldsCannotForgeLines_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("logged");
    const QByteArray obj = m_object.toLatin1();
    auto with = [&](const char *text) { return QByteArray(text).replace("OBJ", obj); };
    // Spaces are escaped as well, because a space separates the fields of a line: left alone, "1ms
    // ok" could pass for the duration and the outcome.
    QTest::newRow("method")
        << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"x\\nforged 1ms ok\"}")
        << QStringLiteral("test x\\nforged\\x201ms\\x20ok - ");
    // Kept as sent: no field is taken for a place of the next one.
    QTest::newRow("percent signs")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.%1%2\",\"params\":"
                "{\"object\":\"OBJ\",\"provider\":\"SPrvdrGnGiapi%3\"}}")
        << QStringLiteral("test provider.%1%2 SPrvdrGnGiapi%3 ");
    QTest::newRow("provider")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"provider.getRecords\",\"params\":"
                "{\"object\":\"OBJ\",\"provider\":\"P\\r\\nforged\"}}")
        << QStringLiteral(" provider.getRecords P\\r\\nforged ");
    // Covers breaks other than CR and LF: the line separator U+2028, the next-line control U+0085
    // and the escape character that starts terminal sequences. Without that character, "[2J" is
    // plain text and stays.
    QTest::newRow("class")
        << QByteArray("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"object.create\",\"params\":"
                      "{\"classId\":\"{C}\\u2028forged\\u0085\\u001b[2J\"}}")
        << QStringLiteral(" object.create {C}\\u2028forged\\x85\\x1b[2J ");
    // The name holds a backslash and an n, then a real line break. The backslash is doubled in the
    // log, so the two remain distinguishable.
    QTest::newRow("remote method")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"object.invoke\",\"params\":"
                "{\"object\":\"OBJ\",\"method\":\"M\\\\n\\nforged\",\"args\":[]}}")
        << QStringLiteral(" object.invoke M\\\\n\\nforged ");
    // The user name is logged in upper case while the n of the escape stays small, so escaping has
    // to come after the change of case.
    QTest::newRow("user")
        << with("{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"object.invoke\",\"params\":"
                "{\"object\":\"OBJ\",\"method\":\"ProgramLogin\",\"args\":[{\"type\":"
                "\"array\",\"low\":0,\"items\":[\"\",\"ana\\nforged\",\"x\",\"C\",null,"
                "\"P\",\"\",\"DCOM\"]},null,\"\"]}}")
        << QStringLiteral("login refused for user ANA\\nFORGED ");
}

void TestServerBadInput::loggedFieldsCannotForgeLines() {
    QFETCH(QByteArray, body);
    QFETCH(QString, logged);
    // The log is shared by all tests, so only lines added after this count are examined.
    const qsizetype before = m_h->logLines().size();
    m_h->handler().handle(body, QStringLiteral("test"));
    const QStringList lines = m_h->logLines().mid(before);
    QVERIFY(!lines.isEmpty());
    bool found = false;
    for (const QString &line : lines) {
        // No line may hold a control character, from 0 to 1F or 7F to 9F, nor the line and
        // paragraph separators U+2028 and U+2029.
        for (QChar c : line)
            QVERIFY2(c.unicode() >= 0x20 && !(c.unicode() >= 0x7f && c.unicode() <= 0x9f) &&
                         c.unicode() != 0x2028 && c.unicode() != 0x2029,
                     qPrintable(line));
        // A request may log several lines; one of them has to hold the expected text, while the
        // character check covers them all.
        found = found || line.contains(logged);
    }
    QVERIFY2(found, qPrintable(lines.join(QLatin1Char('|'))));
}

// Nothing here uses windows, so this macro creates just a core application and the test runs
// without a display.
QTEST_GUILESS_MAIN(TestServerBadInput)
#include "tst_ServerBadInput.moc"
