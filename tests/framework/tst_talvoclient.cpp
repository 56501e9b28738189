#include "framework/IKWsTalvo.h"
#include "framework/TTalvoClientObject.h"
#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "suite/talvo/TalvoStandIn.h"
#include "tests/support/TestCertificates.h"

#include <QTemporaryDir>
#include <QTest>

using framework::TTalvoClientObject;
using platform::Variant;
using namespace std::chrono_literals;

namespace {

// Wraps a fragment in a SOAP 1.1 envelope. The prefix s is declared here, so a fragment can use
// it, as the fault row does with s:Fault.
QByteArray envelope(const QByteArray &body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" +
           body + "</s:Body></s:Envelope>";
}

// Only the opening tag; a row that uses it must add the content and the closing tag itself.
const QByteArray kResponse = "<GetEspecificactionByLenguageResponse xmlns=\"http://tempuri.org/\">";

// Order matters: element 0 is the language and element 1 the program, which reach the service as
// LangId and ProgramId.
Variant request(std::int16_t language, const char *program) {
    return Variant::arrayOf({Variant(language), Variant(program)});
}

} // namespace

// The translation service client against the local stand-in of the service.
class TstTalvoClient : public QObject {
    Q_OBJECT

    suite::TalvoStandIn m_service;

private slots:
    void initTestCase() { QVERIFY(m_service.start() > 0); }
    void init() {
        m_service.setExitCode(std::nullopt);
        m_service.setRawReply(0, {});
        m_service.setDelay(0ms);
    }

    void especificacionSendsLanguageAndProgram() {
        TTalvoClientObject client(m_service.url());
        Variant out;
        // Old text in the error variable shows that a successful call clears it.
        QString error = QStringLiteral("left over");
        QCOMPARE(client.Especificacion(request(2, "KGnZelto"), out, error), 0);
        QCOMPARE(error, QString());
        QCOMPARE(out.count(), 1);
        QVERIFY(out.at(0).toString().contains(QStringLiteral("On-demand API Catalog")));
        const suite::TalvoStandIn::Request seen = m_service.requests().last();
        QCOMPARE(seen.operation, QStringLiteral("GetEspecificactionByLenguage"));
        QCOMPARE(seen.langId, QStringLiteral("2"));
        QCOMPARE(seen.programId, QStringLiteral("KGnZelto"));
        // The action is made of the namespace, the interface name and the operation, each
        // separated by a slash.
        QCOMPARE(seen.soapAction,
                 QStringLiteral("http://tempuri.org/IKWsTalvo/GetEspecificactionByLenguage"));
        QVERIFY(seen.body.contains("<GetEspecificactionByLenguage xmlns=\"http://tempuri.org/\">"));
    }

    // An exit code of 5 inside a well-formed answer is not a failure of the call: the result stays
    // 0 and the error empty. Callers can tell only from the output, which still has its one
    // element, but an empty one.
    void aNonZeroExitCodeGivesAnEmptyAnswer() {
        m_service.setExitCode(5);
        TTalvoClientObject client(m_service.url());
        Variant out;
        QString error;
        QCOMPARE(client.Especificacion(request(2, "KGnZelto"), out, error), 0);
        QCOMPARE(error, QString());
        QCOMPARE(out.count(), 1);
        QVERIFY(out.at(0).isEmpty());
    }

    void membersNotSetAreNotWritten() {
        // Uses the port directly, because the client object's request always supplies a program
        // here and the case needs one left out.
        const auto port = framework::GetIKWsTalvo(false, m_service.url());
        framework::GetEspecificactionByLenguage r;
        // ProgramId is deliberately not set. It must be missing from the body altogether, not sent
        // as an empty element.
        r.LangId = QStringLiteral("1");
        const auto response = port->GetEspecificactionByLenguage(r);
        // The result member can be absent, so it is tested before ExitCode is read through it.
        QVERIFY(response.GetEspecificactionByLenguageResult);
        QCOMPARE(response.GetEspecificactionByLenguageResult->ExitCode, 0);
        const suite::TalvoStandIn::Request seen = m_service.requests().last();
        QCOMPARE(seen.langId, QStringLiteral("1"));
        QVERIFY(!seen.programId);
        QVERIFY(!seen.body.contains("ProgramId"));
    }

    // The rows go down through the layers: body not XML, XML but not SOAP, a fault, an HTTP error,
    // the wrong response element, a missing result, a bad field and finally no answer in time.
    void failuresGiveOneAndTheMessage_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<int>("delayMs");
        QTest::addColumn<QString>("message");
        QTest::newRow("not XML") << 200 << QByteArray("{\"ok\":true}") << 0 << "no es XML válido";
        QTest::newRow("not SOAP") << 200 << QByteArray("<html><body>Aceptar</body></html>") << 0
                                  << "no es un sobre SOAP";
        // The fault comes with status 500, yet the message is the fault's own text and not the
        // HTTP status. In the next row, where a 404 has a plain body, the status is reported.
        QTest::newRow("fault")
            << 500
            << envelope("<s:Fault><faultcode>s:Server</faultcode><faultstring>Programa sin "
                        "registrar</faultstring></s:Fault>")
            << 0 << "Programa sin registrar";
        QTest::newRow("HTTP error") << 404 << QByteArray("Not found") << 0 << "estado HTTP 404";
        QTest::newRow("another response")
            << 200 << envelope("<TranslateResponse xmlns=\"http://tempuri.org/\"/>") << 0
            << "no trae GetEspecificactionByLenguageResponse";
        QTest::newRow("no result")
            << 200 << envelope(kResponse + "</GetEspecificactionByLenguageResponse>") << 0
            << "no trae GetEspecificactionByLenguageResult";
        QTest::newRow("exit code not a number")
            << 200
            << envelope(
                   kResponse +
                   "<GetEspecificactionByLenguageResult><ExitCode>cero</ExitCode>"
                   "</GetEspecificactionByLenguageResult></GetEspecificactionByLenguageResponse>")
            << 0 << "ExitCode no es un entero";
        // Status 0 keeps the normal answer and only delays it by 10000 ms, far beyond the 300 ms
        // limit set in the test.
        QTest::newRow("slow service") << 0 << QByteArray() << 10000 << "Timeout";
    }
    void failuresGiveOneAndTheMessage() {
        QFETCH(int, status);
        QFETCH(QByteArray, reply);
        QFETCH(int, delayMs);
        QFETCH(QString, message);
        m_service.setRawReply(status, reply);
        m_service.setDelay(std::chrono::milliseconds(delayMs));
        TTalvoClientObject client(m_service.url());
        framework::IKWsTalvo::Options limits;
        // Applies to all rows; it is short so that the slow row ends quickly instead of waiting
        // out the full delay.
        limits.timeout = 300ms;
        client.SetOptions(limits);
        Variant out;
        QString error;
        QCOMPARE(client.Especificacion(request(2, "KGnZelto"), out, error), 1);
        // Looks for a part of the message, so the rows don't fix the words around it.
        QVERIFY2(error.contains(message), qPrintable(error));
    }

    void anUnreachableServiceGivesOneAndTheTransportMessage_data() {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        // "@closed" is a marker and not an address; the test replaces it at run time, since a free
        // port is not known when the table is built.
        QTest::newRow("nothing listening") << "@closed"
                                           << "Couldn't connect to server";
        QTest::newRow("not http") << "file:///etc/hostname"
                                  << "Unsupported protocol";
        // The top-level domain .invalid is reserved and never resolves, so the row needs no
        // particular network.
        QTest::newRow("unknown host") << "http://idiomas.invalid/SKWsTalvo.svc/soap"
                                      << "Couldn't resolve host name";
    }
    void anUnreachableServiceGivesOneAndTheTransportMessage() {
        QFETCH(QString, address);
        QFETCH(QString, message);
        if (address == QLatin1String("@closed")) {
            suite::TalvoStandIn closed;
            QVERIFY(closed.start() > 0);
            address = closed.url();
        }
        TTalvoClientObject client(address);
        Variant out;
        QString error;
        QCOMPARE(client.Especificacion(request(2, "KGnZelto"), out, error), 1);
        QVERIFY2(error.startsWith(message), qPrintable(error));
    }

    // The authority is a file name in the test's certificate directory. An empty one leaves caFile
    // unset, and the system's own authorities don't know the test certificate, so that row must
    // fail as well.
    void certificatesAreVerified_data() {
        QTest::addColumn<QString>("authority");
        QTest::addColumn<int>("result");
        QTest::newRow("the service's authority") << "ca.pem" << 0;
        QTest::newRow("another authority") << "other.pem" << 1;
        QTest::newRow("the system's authorities") << "" << 1;
    }
    void certificatesAreVerified() {
        QFETCH(QString, authority);
        QFETCH(int, result);
        QTemporaryDir certs;
        QVERIFY(testsupport::makeTestCertificates(certs.path()));
        suite::TalvoStandIn tls(certs.filePath(QStringLiteral("server.pem")),
                                certs.filePath(QStringLiteral("server.key")));
        QVERIFY(tls.start() > 0);
        QVERIFY(tls.url().startsWith(QStringLiteral("https://127.0.0.1:")));
        TTalvoClientObject client(tls.url());
        framework::IKWsTalvo::Options options;
        if (!authority.isEmpty())
            options.caFile = certs.filePath(authority);
        client.SetOptions(options);
        Variant out;
        QString error;
        QCOMPARE(client.Especificacion(request(2, "KGnZelto"), out, error), result);
        // A refused connection would also give result 1. Looking for "certificate" in the message
        // shows that verification was the cause.
        if (result == 0)
            QVERIFY(out.at(0).toString().contains(QStringLiteral("On-demand API Catalog")));
        else
            QVERIFY2(error.contains(QStringLiteral("certificate")), qPrintable(error));
    }

    void traducirSendsAnArrayOfAnyValues() {
        TTalvoClientObject client(m_service.url());
        Variant out;
        QString error;
        // Element 0 is the language and the rest are texts, so three inputs give two outputs.
        // "aceptar" comes back as "OK"; "Sin traducción" has no entry and comes back as it was.
        const Variant in = Variant::arrayOf(
            {Variant(std::int16_t(2)), Variant("aceptar"), Variant("Sin traducción")});
        QCOMPARE(client.Traducir(in, out, error), 0);
        QCOMPARE(error, QString());
        QCOMPARE(out.items(), QList<Variant>({Variant("OK"), Variant("Sin traducción")}));
        const QByteArray body = m_service.requests().last().body;
        // The Variant's own type decides the XML type, so a 16-bit integer is written as short.
        QVERIFY(body.contains("<a:anyType i:type=\"b:short\">2</a:anyType>"));
        QCOMPARE(m_service.requests().last().soapAction,
                 QStringLiteral("http://tempuri.org/IKWsTalvo/Translate"));
    }

    void traducirWithNothingSendsAnEmptyArray() {
        TTalvoClientObject client(m_service.url());
        Variant out;
        QString error;
        // The service answers a request without a language with its own code and text.
        QCOMPARE(client.Traducir(Variant(), out, error), 2);
        QCOMPARE(error, QStringLiteral("Idioma no disponible en el servicio"));
        // The output is still an array, with no elements, so a caller can read its count without a
        // check for an empty Variant.
        QVERIFY(out.isArray());
        QCOMPARE(out.count(), 0);
        const QByteArray body = m_service.requests().last().body;
        // pDataIN must be sent as an empty element; leaving it out would be a different request.
        QVERIFY2(body.contains("<pDataIN xmlns:a=\"http://schemas.microsoft.com/2003/10/"
                               "Serialization/Arrays\"/>"),
                 body.constData());
    }

    void diccionarioReadsTheServicesPairs() {
        TTalvoClientObject client(m_service.url());
        Variant out;
        QString error;
        QCOMPARE(client.Diccionario(Variant::arrayOf({Variant(std::int32_t(2))}), out, error), 0);
        // The dictionary comes as one flat list in which a source text is followed by its
        // translation, hence the even size. "Aceptar" has to be at an even index, and "OK" is then
        // the element right after it.
        const QList<Variant> pairs = out.items();
        QVERIFY(pairs.size() % 2 == 0);
        const qsizetype at = pairs.indexOf(Variant("Aceptar"));
        QVERIFY(at >= 0 && at % 2 == 0);
        QCOMPARE(pairs.at(at + 1), Variant("OK"));
    }

    void theDefaultAddressIsASetting() {
        // Cleared first, because a value from the environment would hide the built-in address. The
        // checks then go up in priority: built-in address, environment variable, address passed as
        // an argument. An argument of only blanks counts as none and falls back to the variable.
        qunsetenv("GNZELTO_TALVO_URL");
        QCOMPARE(framework::GetIKWsTalvo()->url(),
                 QStringLiteral("http://localhost:54310/SKWsTalvo.svc/soap"));
        qputenv("GNZELTO_TALVO_URL", "https://idiomas.example/SKWsTalvo.svc/soap");
        QCOMPARE(framework::GetIKWsTalvo(false, QStringLiteral("  "))->url(),
                 QStringLiteral("https://idiomas.example/SKWsTalvo.svc/soap"));
        QCOMPARE(framework::GetIKWsTalvo(false, QStringLiteral("http://otro/x"))->url(),
                 QStringLiteral("http://otro/x"));
        // The environment belongs to the whole process, so the variable is removed before later
        // tests create clients with the default address.
        qunsetenv("GNZELTO_TALVO_URL");
        QVERIFY_THROWS_EXCEPTION(platform::Exception, framework::GetIKWsTalvo(true));
    }

    // Creating a client registers the types. After two clients the XML type must still list its
    // two classes once each, and in this order.
    void registeringAgainChangesNothing() {
        TTalvoClientObject first;
        TTalvoClientObject second;
        const QString type = QStringLiteral(
            "{http://schemas.datacontract.org/2004/07/Miravel.Talvo.Common}TServiceResponse");
        QCOMPARE(framework::IKWsTalvo::ClassesOfXmlType(type),
                 QList<QString>(
                     {QStringLiteral("TServiceResponse2"), QStringLiteral("TServiceResponse")}));
    }

    // The module's unload removes the types; a client created afterwards registers them anew.
    void unregisteringRemovesTheTypes() {
        const QString type = QStringLiteral("{http://tempuri.org/}GetEspecificactionByLenguage");
        // Registered explicitly, so the test doesn't depend on an earlier one having created a
        // client.
        framework::IKWsTalvo::RegisterTypes();
        QCOMPARE(framework::IKWsTalvo::ClassesOfXmlType(type).size(), 1);
        framework::IKWsTalvo::UnregisterTypes();
        QVERIFY(framework::IKWsTalvo::ClassesOfXmlType(type).isEmpty());
        // A second removal must do no harm, as the types are already gone.
        framework::IKWsTalvo::UnregisterTypes();
        QVERIFY(framework::IKWsTalvo::ClassesOfXmlType(type).isEmpty());
        // The constructor alone brings the types back, which also leaves them registered for
        // whatever runs next.
        TTalvoClientObject client;
        QCOMPARE(framework::IKWsTalvo::ClassesOfXmlType(type),
                 QList<QString>{QStringLiteral("GetEspecificactionByLenguage")});
    }
};

QTEST_MAIN(TstTalvoClient)
#include "tst_talvoclient.moc"
