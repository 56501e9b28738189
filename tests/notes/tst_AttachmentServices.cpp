// The attachment service contracts: registered with the module's SOAP runtime and removed
// again, and calls of both services against a local service that checks the envelope, its
// namespaces, the SOAP action and that unassigned elements are left out.
#include "notes/AttachmentServices.h"

#include "platform/core/Exception.h"

#include <httplib.h>
#include <pugixml.hpp>

#include <QTest>

#include <mutex>
#include <thread>

using notes::AttachmentServices;
using notes::SoapArgValue;
using notes::SoapRecord;

namespace {

// Elements of a data record are expected in the data-contract namespace, while operation wrappers
// and message types use the service namespace. The replies below spell the service namespaces out
// literally, so changing a constant here changes only part of what they feed.
const char kStorageDc[] = "http://schemas.datacontract.org/2004/07/MTOMServiceManager";
const char kStorageNs[] = "Quillon.MTOM.Documentation";
const char kDocumentNs[] = "Quillon.HTTPRIO.Documentation";

/// The namespace of an element, resolved from its prefix through its ancestors.
QString namespaceOf(const pugi::xml_node &n) {
    // pugixml does not process namespaces: the name arrives as written, prefix included, and
    // declarations are ordinary attributes. For "a:EMPRESA" the attribute to look for is
    // "xmlns:a"; for a name without a colon it is plain "xmlns".
    const QString name = QString::fromUtf8(n.name());
    const qsizetype colon = name.indexOf(QLatin1Char(':'));
    const QString attr =
        colon < 0 ? QStringLiteral("xmlns") : QStringLiteral("xmlns:") + name.left(colon);
    // The walk starts at the element itself because a declaration also covers the element that
    // carries it. The nearest declaration wins, and the loop ends when the parent handle is null.
    for (pugi::xml_node p = n; p; p = p.parent())
        if (const pugi::xml_attribute a = p.attribute(attr.toUtf8().constData()))
            return QString::fromUtf8(a.value());
    // An empty result stands for an unqualified element. An undeclared prefix gives the same
    // result, so outline() prints {} for both.
    return QString();
}

QString local(const pugi::xml_node &n) {
    const QString name = QString::fromUtf8(n.name());
    // Without a colon indexOf() returns -1, so mid(0) keeps the whole name.
    return name.mid(name.indexOf(QLatin1Char(':')) + 1);
}

/// The element children of a node as "local name{namespace}=text" lines, depth first.
QStringList outline(const pugi::xml_node &n, const QString &indent = QString()) {
    QStringList out;
    for (const pugi::xml_node c : n.children()) {
        if (c.type() != pugi::node_element)
            continue;
        // Only the first child decides. An element that starts with text counts as a leaf and its
        // later children are not visited. Whitespace between elements does not interfere, since
        // pugixml drops whitespace-only text by default.
        const bool leaf = !c.first_child() || c.first_child().type() == pugi::node_pcdata;
        QString line = indent + local(c) + QLatin1Char('{') + namespaceOf(c) + QLatin1Char('}');
        // The attribute is matched by its literal prefix, so a request that bound the same
        // namespace to a prefix other than xsi would not be shown as nil. Nil is tested before
        // leaf, so a nil element has no "=" part.
        if (c.attribute("xsi:nil"))
            line += QStringLiteral(" nil");
        else if (leaf)
            line += QLatin1Char('=') + QString::fromUtf8(c.text().get());
        // The parent's line is added before the recursion, which keeps document order; each level
        // adds two spaces of indent, and the expected lists below depend on that.
        out << line;
        if (!leaf)
            out += outline(c, indent + QStringLiteral("  "));
    }
    return out;
}

// The body is inserted without escaping, so it must already be well-formed XML. It may use the s
// prefix declared here, as the fault reply does.
QByteArray envelope(const QByteArray &body) {
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?><s:Envelope "
           "xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\"><s:Body>" +
           body + "</s:Body></s:Envelope>";
}

/// A local service that records each request and answers with the reply set for it.
class FakeService {
public:
    // The route is installed and the port bound before the thread starts, so url() is usable as
    // soon as construction ends.
    FakeService() {
        m_server.Post("/svc", [this](const httplib::Request &req, httplib::Response &res) {
            // The handler runs on a server thread while the test thread sets replies and reads the
            // recorded request, so both sides take the same mutex.
            std::lock_guard lock(m_mutex);
            m_body = QByteArray::fromStdString(req.body);
            m_action = QString::fromStdString(req.get_header_value("SOAPAction"));
            m_contentType = QString::fromStdString(req.get_header_value("Content-Type"));
            res.status = m_status;
            res.set_content(m_reply.toStdString(), "text/xml; charset=utf-8");
        });
        // The system picks a free port, so the test does not depend on a fixed one being
        // available.
        m_port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
        // The socket is bound and listening: calls made before the accept loop runs queue up.
    }
    ~FakeService() {
        // stop() makes listen_after_bind() return, which lets join() finish. The join is needed
        // because destroying a std::thread that is still joinable terminates the program.
        m_server.stop();
        m_thread.join();
    }
    // No lock is needed: the port is written in the constructor, before the server thread exists,
    // and not changed afterwards.
    QString url() const { return QStringLiteral("http://127.0.0.1:%1/svc").arg(m_port); }
    // The reply stays in force for every later request until the next call, so a test has to set
    // it before calling the service. Status and body change under one lock and cannot be seen half
    // updated.
    void reply(int status, const QByteArray &body) {
        std::lock_guard lock(m_mutex);
        m_status = status;
        m_reply = body;
    }
    // Returns a copy taken under the lock, describing the latest request only. The getters are not
    // const because locking modifies the mutex.
    QByteArray body() {
        std::lock_guard lock(m_mutex);
        return m_body;
    }
    QString action() {
        std::lock_guard lock(m_mutex);
        return m_action;
    }
    QString contentType() {
        std::lock_guard lock(m_mutex);
        return m_contentType;
    }

private:
    httplib::Server m_server;
    std::thread m_thread;
    std::mutex m_mutex;
    int m_port = 0;
    // Until reply() is called the service answers 200 with an empty body.
    int m_status = 200;
    // m_reply and m_status are written by the test and read by the handler; m_body, m_action and
    // m_contentType go the other way.
    QByteArray m_reply, m_body;
    QString m_action, m_contentType;
};

} // namespace

// Qt Test runs the slots in declaration order. The first one expects an empty registry and leaves
// it empty, and the other two do not register anything, so calls must work from the contract
// objects alone.
class TestAttachmentServices : public QObject {
    Q_OBJECT

private slots:
    void contractsAreRegisteredAndRemoved();
    void callsReachTheService();
    void failuresAreReported();
};

void TestAttachmentServices::contractsAreRegisteredAndRemoved() {
    QVERIFY(!notes::SoapRegistry::find(QStringLiteral("IMTOMServiceManager")));
    AttachmentServices::registerAll();
    // The repeated call checks that registration is idempotent: the registry must hold 2
    // interfaces afterwards, not 4.
    AttachmentServices::registerAll();
    QCOMPARE(notes::SoapRegistry::interfaces().size(), 2);
    const notes::SoapInterfaceDef *storage =
        notes::SoapRegistry::find(QStringLiteral("IMTOMServiceManager"));
    const notes::SoapInterfaceDef *document =
        notes::SoapRegistry::find(QStringLiteral("IHTTPRIOServiceManager"));
    // Both pointers are dereferenced below; QVERIFY returns from the slot if either is null.
    QVERIFY(storage && document);
    QStringList names;
    for (const auto &op : storage->operations)
        names << op.name;
    // The whole list is compared, order included, so adding, removing or moving an operation in
    // the contract means changing it here too.
    QCOMPARE(names, (QStringList{"LoadFileOnNativeStorage",
                                 "LoadFileOnNativeStorageMiravel",
                                 "MigrateFileOnNativeStorage",
                                 "ViewListOfAttachments",
                                 "GetFileFromNativeStorage",
                                 "DropFileOnNativeStorage",
                                 "DropAllFilesOnNativeStorage",
                                 "CreateItemsAppSettings",
                                 "SetDBConnectionAppSettings",
                                 "SetImpersonationAppSettings",
                                 "IsServiceOnline",
                                 "LoadFileInServer",
                                 "GetFileUploadFromDataBase",
                                 "DeleteFileOnDataBase",
                                 "DeleteAllFileOnDataBase",
                                 "GetFileNameFromDataBase",
                                 "GetFileNameFromGuidW",
                                 "GetFileNameFromDataBaseW",
                                 "GetFileUploadFromDataBaseW",
                                 "DeleteFileOnDataBaseW",
                                 "DropFileOnNativeStorageW",
                                 "GetFileFromNativeStorageW",
                                 "GetFileFromStorageGUID",
                                 "ViewListOfAttachmentsW"}));
    names.clear();
    for (const auto &op : document->operations)
        names << op.name;
    QCOMPARE(names, (QStringList{"DeleteFileByKey", "GetFileNameByKey", "GetFileUploadByKey",
                                 "LoadInSGDServerWithSerial", "LoadInIntegrationServer",
                                 "GetInfoSerialToUploadFile", "GetInterfaceInstalledOnServer",
                                 "GetURLDocumentViewerOnServer", "IsServiceOnline",
                                 "ViewListSerialsBySerie", "ViewListSerialsByDependency",
                                 "GetInfoDocumentBySerie", "GetInfoExpedienteBySerie"}));
    // The action is built as service namespace, interface name and operation name joined by
    // slashes. Both services have an IsServiceOnline operation, so the first two parts are what
    // tells them apart.
    QCOMPARE(storage->soapAction(QStringLiteral("IsServiceOnline")),
             QStringLiteral("Quillon.MTOM.Documentation/IMTOMServiceManager/IsServiceOnline"));
    QCOMPARE(
        document->soapAction(QStringLiteral("IsServiceOnline")),
        QStringLiteral("Quillon.HTTPRIO.Documentation/IHTTPRIOServiceManager/IsServiceOnline"));
    // Both names of every record type make one; the element class is the XML name.
    for (const char *name : {"T_SALIDA2", "T_SALIDA", "T_KEY_FILE2", "T_INFO_FILE",
                             "ObjectFileMTOM2", "ObjectFileSOAP"})
        QVERIFY2(AttachmentServices::create(QLatin1String(name)), name);
    // Passing the contract selects which service's T_SALIDA is made. Here its namespace must end
    // in HTTPRIOServiceManager, unlike the storage service's data-contract namespace.
    QCOMPARE(AttachmentServices::create(QStringLiteral("T_SALIDA"), *document)->type().ns,
             QStringLiteral("http://schemas.datacontract.org/2004/07/HTTPRIOServiceManager"));
    // An unknown type name yields a null pointer, not an exception.
    QVERIFY(!AttachmentServices::create(QStringLiteral("T_OTRO")));
    // A single removal must empty the registry even though registration ran twice, so
    // registrations are not counted.
    AttachmentServices::unregisterAll();
    QVERIFY(notes::SoapRegistry::interfaces().isEmpty());
}

void TestAttachmentServices::callsReachTheService() {
    FakeService service;
    const auto &storage = AttachmentServices::storage();

    // A key record with one element assigned: the other is left out; key and elements are
    // qualified with the data-contract namespace.
    auto key = AttachmentServices::create(QStringLiteral("T_KEY_HEADER_ATACHMENT"));
    key->setInteger(QStringLiteral("EMPRESA"), 7);
    service.reply(200, envelope("<ViewListOfAttachmentsWResponse xmlns=\"Quillon.MTOM."
                                "Documentation\"><ViewListOfAttachmentsWResult xmlns:a=\"" +
                                QByteArray(kStorageDc) +
                                "\"><a:CODIGO_SALIDA>0</a:CODIGO_SALIDA><a:DESCRIPCION_SALIDA>"
                                "lista ñ</a:DESCRIPCION_SALIDA></ViewListOfAttachmentsWResult>"
                                "</ViewListOfAttachmentsWResponse>"));
    // The argument carries no name: P_KEY_FILE in the request comes from the contract. The record
    // is passed as a raw pointer, so key keeps ownership and must outlive the call.
    notes::SoapReply r =
        notes::SoapClient::call(service.url(), storage, QStringLiteral("ViewListOfAttachmentsW"),
                                {SoapArgValue{{}, {}, key.get(), false}});
    QCOMPARE(r.code, 0);
    // The double quotes are part of the header value, as SOAP 1.1 requires for the action URI.
    QCOMPARE(service.action(), QStringLiteral("\"Quillon.MTOM.Documentation/IMTOMServiceManager/"
                                              "ViewListOfAttachmentsW\""));
    QCOMPARE(service.contentType(), QStringLiteral("text/xml; charset=utf-8"));
    pugi::xml_document doc;
    QVERIFY(doc.load_string(service.body().constData()));
    // The first child of the document is the envelope, because pugixml skips the XML declaration
    // by default. The check that follows makes sure its first child is the body and not a header.
    const pugi::xml_node body = doc.first_child().first_child();
    QCOMPARE(local(body), QStringLiteral("Body"));
    QCOMPARE(namespaceOf(body), QStringLiteral("http://schemas.xmlsoap.org/soap/envelope/"));
    QCOMPARE(outline(body),
             (QStringList{QStringLiteral("ViewListOfAttachmentsW{%1}").arg(kStorageNs),
                          QStringLiteral("  P_KEY_FILE{%1}").arg(kStorageDc),
                          QStringLiteral("    EMPRESA{%1}=7").arg(kStorageDc)}));
    QVERIFY(r.record);
    QCOMPARE(r.record->integer(QStringLiteral("CODIGO_SALIDA")), 0);
    QCOMPARE(r.record->text(QStringLiteral("DESCRIPCION_SALIDA")), QStringLiteral("lista ñ"));
    // GUID was not in the reply, so it must read as unassigned, which is distinct from nil.
    QVERIFY(!r.record->isAssigned(QStringLiteral("GUID")));

    // A message operation: the body is the message type; nested records' elements are in the
    // data-contract namespace, the envelope type's own in the service namespace.
    auto message = AttachmentServices::create(QStringLiteral("ObjectFileSOAP2"));
    auto info = AttachmentServices::create(QStringLiteral("T_INFO_FILE"));
    // This value does not fit in 32 bits, so the element has to be held and written as a 64-bit
    // integer.
    info->setInteger(QStringLiteral("IDENTIFICACION_EMPLEADO"), 9876543210123LL);
    info->setText(QStringLiteral("NOMBRE_ARCHIVO"), QStringLiteral("acta.pdf"));
    // Nil is an assigned state: the element is sent with a nil marker, whereas one that was never
    // set is left out.
    info->setNil(QStringLiteral("IP"));
    // Ownership of the nested record moves into the message, so info must not be used after this
    // line.
    message->setRecord(QStringLiteral("InfoFile"), std::move(info));
    // The explicit length is needed because the first byte is zero and would end a C string. The
    // bytes 00 01 ff split into the 6-bit groups 0, 0, 7, 63, which base64 writes as AAH/, the
    // text expected below.
    message->setBytes(QStringLiteral("ObjectFile"), QByteArray("\x00\x01\xff", 3));
    message->setEnum(QStringLiteral("OptionsFile"), QStringLiteral("SaveToData"));
    service.reply(200, envelope("<ObjectFileSOAP xmlns=\"Quillon.MTOM.Documentation\">"
                                "<InfoMessage xmlns:a=\"" +
                                QByteArray(kStorageDc) +
                                "\"><a:CODIGO_SALIDA>3</a:CODIGO_SALIDA></InfoMessage>"
                                "<ObjectFile i:nil=\"true\" xmlns:i=\"http://www.w3.org/2001/"
                                "XMLSchema-instance\"/></ObjectFileSOAP>"));
    // A message operation takes its body through the last parameter and leaves the argument list
    // empty.
    r = notes::SoapClient::call(service.url(), storage, QStringLiteral("LoadFileInServer"), {},
                                message.get());
    QCOMPARE(r.code, 0);
    QVERIFY(service.action().endsWith(QLatin1String("/IMTOMServiceManager/LoadFileInServer\"")));
    // Reloading doc destroys the earlier tree, so the node held in body is no longer valid from
    // here on.
    QVERIFY(doc.load_string(service.body().constData()));
    // IP comes before NOMBRE_ARCHIVO although it was set after it: elements follow the order of
    // the type, not of the setter calls. The root is ObjectFileSOAP although the record was
    // created as ObjectFileSOAP2, since the XML name is what gets written.
    QCOMPARE(outline(doc.first_child().first_child()),
             (QStringList{
                 QStringLiteral("ObjectFileSOAP{%1}").arg(kStorageNs),
                 QStringLiteral("  InfoFile{%1}").arg(kStorageNs),
                 QStringLiteral("    IDENTIFICACION_EMPLEADO{%1}=9876543210123").arg(kStorageDc),
                 QStringLiteral("    IP{%1} nil").arg(kStorageDc),
                 QStringLiteral("    NOMBRE_ARCHIVO{%1}=acta.pdf").arg(kStorageDc),
                 QStringLiteral("  ObjectFile{%1}=AAH/").arg(kStorageNs),
                 QStringLiteral("  OptionsFile{%1}=SaveToData").arg(kStorageNs)}));
    QVERIFY(r.record);
    // The service's own code 3 sits in the nested record while r.code is 0: r.code tells whether
    // the call worked, not what the service answered.
    QCOMPARE(
        r.record->record(QStringLiteral("InfoMessage"))->integer(QStringLiteral("CODIGO_SALIDA")),
        3);
    // A nil element in the reply is kept apart from a missing one: ObjectFile is nil, InfoFile is
    // unassigned.
    QVERIFY(r.record->isNil(QStringLiteral("ObjectFile")));
    QVERIFY(!r.record->isAssigned(QStringLiteral("InfoFile")));

    // The document management service: bytes unqualified, its own namespace and action.
    service.reply(200, envelope("<LoadInSGDServerWithSerialResponse xmlns=\"Quillon.HTTPRIO."
                                "Documentation\"><LoadInSGDServerWithSerialResult/>"
                                "</LoadInSGDServerWithSerialResponse>"));
    // Raw bytes are sent as base64, so "pdf" becomes cGRm. The reply holds an empty result
    // element, which must still count as success.
    r = notes::SoapClient::call(service.url(), AttachmentServices::documentManagement(),
                                QStringLiteral("LoadInSGDServerWithSerial"),
                                {SoapArgValue{{}, QByteArray("pdf"), nullptr, false}});
    QCOMPARE(r.code, 0);
    QCOMPARE(service.action(),
             QStringLiteral("\"Quillon.HTTPRIO.Documentation/IHTTPRIOServiceManager/"
                            "LoadInSGDServerWithSerial\""));
    QVERIFY(doc.load_string(service.body().constData()));
    QCOMPARE(outline(doc.first_child().first_child()),
             (QStringList{QStringLiteral("LoadInSGDServerWithSerial{%1}").arg(kDocumentNs),
                          QStringLiteral("  P_ObjectFileSOAP{}=cGRm")}));

    // Byte results, nil or not, and an integer result.
    service.reply(200,
                  envelope("<GetFileFromStorageGUIDResponse xmlns=\"Quillon.MTOM."
                           "Documentation\"><GetFileFromStorageGUIDResult>aG9sYQ=="
                           "</GetFileFromStorageGUIDResult></GetFileFromStorageGUIDResponse>"));
    // The last member of the argument marks it as nil, so P_KEY_FILE is sent with the nil marker
    // instead of being left out.
    r = notes::SoapClient::call(service.url(), storage, QStringLiteral("GetFileFromStorageGUID"),
                                {SoapArgValue{{}, {}, nullptr, true}});
    QCOMPARE(r.code, 0);
    QCOMPARE(r.bytes, QByteArray("hola"));
    QVERIFY(!r.nil);
    QVERIFY(doc.load_string(service.body().constData()));
    QCOMPARE(outline(doc.first_child().first_child()),
             (QStringList{QStringLiteral("GetFileFromStorageGUID{%1}").arg(kStorageNs),
                          QStringLiteral("  P_KEY_FILE{%1} nil").arg(kStorageDc)}));
    service.reply(200, envelope("<GetFileFromNativeStorageResponse xmlns=\"Quillon.MTOM."
                                "Documentation\"><GetFileFromNativeStorageResult i:nil=\"true\" "
                                "xmlns:i=\"http://www.w3.org/2001/XMLSchema-instance\"/>"
                                "</GetFileFromNativeStorageResponse>"));
    // The argument list is omitted altogether, and the call must still go through. The nil result
    // is reported in r.nil with code 0, so it is not an error.
    r = notes::SoapClient::call(service.url(), storage, QStringLiteral("GetFileFromNativeStorage"));
    QCOMPARE(r.code, 0);
    QVERIFY(r.nil);
    service.reply(200, envelope("<GetInterfaceInstalledOnServerResponse xmlns=\"Quillon.HTTPRIO."
                                "Documentation\"><GetInterfaceInstalledOnServerResult>3"
                                "</GetInterfaceInstalledOnServerResult>"
                                "</GetInterfaceInstalledOnServerResponse>"));
    r = notes::SoapClient::call(service.url(), AttachmentServices::documentManagement(),
                                QStringLiteral("GetInterfaceInstalledOnServer"));
    QCOMPARE(r.code, 0);
    QCOMPARE(r.integer, 3);
}

void TestAttachmentServices::failuresAreReported() {
    FakeService service;
    const auto &storage = AttachmentServices::storage();
    // A fault arrives with status 500, yet its body must still be read: the error text is the
    // faultstring, not a message about the HTTP status.
    service.reply(500, envelope("<s:Fault><faultcode>s:Client</faultcode><faultstring>Archivo "
                                "no encontrado</faultstring></s:Fault>"));
    notes::SoapReply r =
        notes::SoapClient::call(service.url(), storage, QStringLiteral("IsServiceOnline"));
    QCOMPARE(r.code, 1);
    QCOMPARE(r.error, QStringLiteral("Archivo no encontrado"));
    // Well-formed XML with status 200 that is not an envelope, so only the check of the root can
    // reject it.
    service.reply(200, "<html>no</html>");
    r = notes::SoapClient::call(service.url(), storage, QStringLiteral("IsServiceOnline"));
    QCOMPARE(r.code, 1);
    QCOMPARE(r.error, QStringLiteral("La respuesta del servicio no es un sobre SOAP"));
    // None of the result elements here has a namespace, yet the error concerns the value "x". The
    // reader therefore found them by local name and failed only when converting the integer.
    service.reply(200,
                  envelope("<IsServiceOnlineResponse><IsServiceOnlineResult><CODIGO_SALIDA>"
                           "x</CODIGO_SALIDA></IsServiceOnlineResult></IsServiceOnlineResponse>"));
    r = notes::SoapClient::call(service.url(), storage, QStringLiteral("IsServiceOnline"));
    QCOMPARE(r.code, 1);
    QCOMPARE(r.error, QStringLiteral("T_SALIDA.CODIGO_SALIDA: \"x\" is not an integer"));
    // The previous reply is still set and would give the integer error again, so the different
    // message shows that the operation name is checked against the contract first.
    r = notes::SoapClient::call(service.url(), storage, QStringLiteral("NoExiste"));
    QCOMPARE(r.code, 1);
    QCOMPARE(r.error, QStringLiteral("IMTOMServiceManager no tiene la operación NoExiste"));
    // Setters refuse what the type does not hold.
    auto salida = AttachmentServices::create(QStringLiteral("T_SALIDA"));
    // Setters do not convert: even the text "1" is refused for an integer element.
    QVERIFY_THROWS_EXCEPTION(platform::Exception,
                             salida->setText(QStringLiteral("CODIGO_SALIDA"), QStringLiteral("1")));
    // 1LL << 40 is 1099511627776, beyond the 32-bit range of this element, and must be refused
    // instead of truncated.
    QVERIFY_THROWS_EXCEPTION(platform::Exception,
                             salida->setInteger(QStringLiteral("CODIGO_SALIDA"), 1LL << 40));
    auto soap = AttachmentServices::create(QStringLiteral("ObjectFileSOAP"));
    // An enum element accepts only the names its type lists; SaveToData was accepted above, Otra
    // is not listed.
    QVERIFY_THROWS_EXCEPTION(platform::Exception,
                             soap->setEnum(QStringLiteral("OptionsFile"), QStringLiteral("Otra")));
}

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestAttachmentServices)
#include "tst_AttachmentServices.moc"
