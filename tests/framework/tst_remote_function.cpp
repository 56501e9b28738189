/*
 * Checks how TFrmCliAncestro packs a call into one Variant array, sends it through Generic and
 * unpacks the answer. FakeAppServer takes the server's place: a test sets its reply, result or
 * failure, makes the call, then looks at the recorded calls and at the two output arguments. Most
 * tests use the static ExecRemoteFunctionTS, given the server by pointer or by reference; one goes
 * through a form instance, which has to find its connection itself. The data-driven tests pair a
 * _data slot, which fills the table, with a slot of the same name that runs once per row.
 */
#include "FakeAppServer.h"

#include "framework/TFrmCliAncestro.h"

#include <QTest>

using framework::TFrmCliAncestro;
using platform::Variant;

// Lets a Variant be stored in a test table column and fetched back by QFETCH; QList<Variant>
// columns rest on this declaration too.
Q_DECLARE_METATYPE(platform::Variant)

// The remote-function convention over Generic: request element 0 is the function name, reply
// element 0 the server's error text, the caller's outputs from reply element 1 on.
class TstRemoteFunction : public QObject {
    Q_OBJECT

private slots:
    // Input counts only if it is an array. Variant(7) is dropped and the request holds just the
    // name, the same as for empty input, while the inputs 3 and "FAC" give three elements:
    // "Consecutivo", 3, "FAC".
    void requestCarriesNameAndInputs_data() {
        QTest::addColumn<Variant>("dataIn");
        QTest::addColumn<QList<Variant>>("expected");
        QTest::newRow("empty input") << Variant() << QList<Variant>{Variant("Consecutivo")};
        QTest::newRow("not an array") << Variant(7) << QList<Variant>{Variant("Consecutivo")};
        QTest::newRow("empty array")
            << Variant::array(0, -1) << QList<Variant>{Variant("Consecutivo")};
        QTest::newRow("two inputs")
            << Variant::arrayOf({Variant(3), Variant("FAC")})
            << QList<Variant>{Variant("Consecutivo"), Variant(3), Variant("FAC")};
    }
    void requestCarriesNameAndInputs() {
        QFETCH(Variant, dataIn);
        QFETCH(QList<Variant>, expected);
        FakeAppServer server;
        // An empty error text in element 0 is the smallest reply that lets the call end normally.
        server.reply = Variant::arrayOf({Variant("")});
        Variant out;
        QString error;
        QCOMPARE(TFrmCliAncestro::ExecRemoteFunctionTS(&server, "Consecutivo", dataIn, out, error),
                 0);
        QCOMPARE(server.calls.size(), 1);
        QCOMPARE(server.calls[0].method, QString("Generic"));
        QCOMPARE(server.calls[0].args.size(), 2);
        const Variant request = server.calls[0].args[0];
        QVERIFY(request.isArray());
        QCOMPARE(request.lowBound(), 0);
        QCOMPARE(request.items(), expected);
        // The second argument of Generic goes out empty; the request travels wholly in the first.
        QVERIFY(server.calls[0].args[1].isEmpty());
    }

    // The return value comes from the server's result and not from the error text. With the reply
    // "falla", 10, 20 and result 5, the call returns 5, the error is "falla" and the outputs are
    // 10 and 20 at indexes 0 and 1. A reply that is no array gives no error text and no outputs,
    // yet the result, 2 in the last row, still comes through.
    void replySplitsIntoErrorAndOutputs_data() {
        QTest::addColumn<Variant>("reply");
        QTest::addColumn<int>("serverResult");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QList<Variant>>("out");
        QTest::newRow("only the error text")
            << Variant::arrayOf({Variant("")}) << 0 << QString() << QList<Variant>{};
        QTest::newRow("error, 10, 20")
            << Variant::arrayOf({Variant("falla"), Variant(10), Variant(20)}) << 5
            << QString("falla") << QList<Variant>{Variant(10), Variant(20)};
        QTest::newRow("no reply") << Variant() << 0 << QString() << QList<Variant>{};
        QTest::newRow("reply not an array") << Variant("x") << 2 << QString() << QList<Variant>{};
    }
    void replySplitsIntoErrorAndOutputs() {
        QFETCH(Variant, reply);
        QFETCH(int, serverResult);
        QFETCH(QString, error);
        QFETCH(QList<Variant>, out);
        FakeAppServer server;
        server.reply = reply;
        server.result = Variant(QString::number(serverResult)); // converted to an integer
        // Both outputs start with old content, so a row without error text or outputs shows that
        // they are overwritten and not merely left alone.
        Variant dataOut = Variant("stale");
        QString stError = "stale";
        QCOMPARE(TFrmCliAncestro::ExecRemoteFunctionTS(server, "F", Variant(), dataOut, stError),
                 serverResult);
        QCOMPARE(stError, error);
        QVERIFY(dataOut.isArray());
        QCOMPARE(dataOut.lowBound(), 0);
        // With no outputs the array still exists and its bounds are 0 and -1; with two outputs
        // they are 0 and 1.
        QCOMPARE(dataOut.highBound(), int(out.size()) - 1);
        QCOMPARE(dataOut.items(), out);
    }

    // Errors of the error class become 1 with a readable text naming the function (its quotes
    // doubled) and the message after a CR LF; a server error text already received is kept.
    void failuresGiveOneAndTheText_data() {
        QTest::addColumn<QString>("connectFailure");
        QTest::addColumn<QString>("callFailure");
        QTest::addColumn<Variant>("reply");
        QTest::addColumn<QString>("expected");
        QTest::newRow("call fails")
            << QString() << QString("Connection refused") << Variant()
            << QString("Error al llamar la función remota 'O''Brien'\r\nError: Connection refused");
        QTest::newRow("cannot connect")
            << QString("SDCOM DCOMCnction. Non successful connection Server!") << QString()
            << Variant()
            << QString("Error al llamar la función remota 'O''Brien'\r\nError: SDCOM DCOMCnction. "
                       "Non successful connection Server!");
        // An array with bounds 0 and -1 has no element 0, so reading the error text fails. Compare
        // the "no reply" row above, where a reply that is no array at all counts as success.
        QTest::newRow("empty reply array")
            << QString() << QString() << Variant::array(0, -1)
            << QString("Error al llamar la función remota 'O''Brien'\r\nError: Variant or safe "
                       "array index out of bounds");
        // Null is not treated as an empty text: its conversion to a string raises the error that
        // ends up in the message.
        QTest::newRow("null error text")
            << QString() << QString() << Variant::arrayOf({Variant::null()})
            << QString("Error al llamar la función remota 'O''Brien'\r\nError: Could not convert "
                       "variant of type (Null) into type (String)");
    }
    void failuresGiveOneAndTheText() {
        QFETCH(QString, connectFailure);
        QFETCH(QString, callFailure);
        QFETCH(Variant, reply);
        QFETCH(QString, expected);
        FakeAppServer server;
        // Rows leave the failures they don't use as null strings. In the last two rows both are
        // null, so the error arises from unpacking the reply and not from the call.
        server.connectFailure = connectFailure;
        server.failure = callFailure;
        server.reply = reply;
        Variant out;
        QString error;
        QCOMPARE(TFrmCliAncestro::ExecRemoteFunctionTS(&server, "O'Brien", Variant(), out, error),
                 1);
        QCOMPARE(error, expected);
    }

    // The process form's form calls on its own connection component, found by name.
    void formUsesItsOwnConnection() {
        // QObject supplies the name and parent by which the form finds the component;
        // FakeAppServer supplies the answers.
        class Connection : public QObject, public FakeAppServer {};
        TFrmCliAncestro form;
        Variant out;
        QString error;
        // No connection component exists yet. The form reports that as an ordinary failure, with
        // result 1 and the usual text, and does not throw.
        QCOMPARE(form.ExecRemoteFunction("F", Variant(), out, error), 1);
        QVERIFY(error.startsWith("Error al llamar la función remota 'F'\r\nError: "));

        auto *connection = new Connection;
        connection->setObjectName("DCOMCnction");
        // The form now owns the connection and deletes it with its other children, so the test
        // must not delete it.
        connection->setParent(&form);
        connection->reply = Variant::arrayOf({Variant(""), Variant("ok")});
        QCOMPARE(form.ExecRemoteFunction("F", Variant::arrayOf({Variant(1)}), out, error), 0);
        QCOMPARE(error, QString());
        QCOMPARE(out.items(), QList<Variant>{Variant("ok")});
        QCOMPARE(connection->calls.size(), 1);
    }

    // Anything but an error of the error class is not the wrapper's to swallow.
    void otherExceptionsPropagate() {
        // std::runtime_error thrown from inside Invoke has to reach the caller unchanged, not come
        // back as result 1 with an error text.
        class Throwing : public framework::AppServerDispatch {
        public:
            Variant Invoke(const QString &, QList<Variant> &) override {
                throw std::runtime_error("boom");
            }
        } server;
        Variant out;
        QString error;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, TFrmCliAncestro::ExecRemoteFunctionTS(
                                                         server, "F", Variant(), out, error));
    }
};

QTEST_MAIN(TstRemoteFunction)
#include "tst_remote_function.moc"
