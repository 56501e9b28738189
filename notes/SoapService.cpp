/*
 * Calls SOAP 1.1 operations that are described by data, and keeps a list of the known interfaces.
 * SoapClient::call looks the operation up, has envelope build the request, posts it and hands the
 * body to readResponse. Errors met on the way, from an unknown operation to a bad value in the
 * reply, come back as a SoapReply made by failure. An operation works in one of two forms: with a
 * message type, whose element is itself the body's content, or with separate arguments wrapped in
 * an element named after the operation.
 */
#include "SoapService.h"

#include "platform/core/Exception.h"
#include "platform/rpc/SoapHttpPost.h"

#include <QMutex>

#include <pugixml.hpp>

#include <sstream>

namespace notes {

namespace {

const char kEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kXsiNs[] = "http://www.w3.org/2001/XMLSchema-instance";

// Holds plain pointers and owns nothing, so a definition must stay alive until it is removed.
// Access to list goes through mutex.
struct Registry {
    QMutex mutex;
    QList<const SoapInterfaceDef *> list;
};
Registry &registry() {
    // Built on first use, so interfaces can be registered even while other static objects are
    // still being set up.
    static Registry r;
    return r;
}

QString localName(const char *name) {
    const QString n = QString::fromUtf8(name);
    const qsizetype colon = n.indexOf(QLatin1Char(':'));
    return colon < 0 ? n : n.mid(colon + 1);
}

// Looks at direct children alone and ignores prefixes. A miss gives a null node, and pugixml lets
// such a node be searched further, so lookups can be chained and tested once at the end.
pugi::xml_node child(const pugi::xml_node &parent, const QString &local) {
    for (const pugi::xml_node c : parent.children())
        if (c.type() == pugi::node_element && localName(c.name()) == local)
            return c;
    return {};
}

pugi::xml_node firstElement(const pugi::xml_node &parent) {
    for (const pugi::xml_node c : parent.children())
        if (c.type() == pugi::node_element)
            return c;
    return {};
}

bool isNil(const pugi::xml_node &n) {
    for (const pugi::xml_attribute a : n.attributes())
        if (localName(a.name()) == QLatin1String("nil"))
            return QString::fromUtf8(a.value()) == QLatin1String("true");
    return false;
}

// Code 1 marks a failed call, with the reason in error.
SoapReply failure(const QString &text) {
    SoapReply r;
    r.code = 1;
    r.error = text;
    return r;
}

} // namespace

// The pointer leads into the operations list and holds as long as that list is not changed. Of two
// operations with the same name the first is found.
const SoapOperationDef *SoapInterfaceDef::operation(const QString &n) const {
    for (const SoapOperationDef &o : operations)
        if (o.name == n)
            return &o;
    return nullptr;
}

// Namespace, interface and operation are joined by slashes: "urn:x", "IFoo" and "Get" give
// "urn:x/IFoo/Get". A namespace that ends in a slash would give two in a row.
QString SoapInterfaceDef::soapAction(const QString &op) const {
    return serviceNs + QLatin1Char('/') + name + QLatin1Char('/') + op;
}

void SoapRegistry::add(const SoapInterfaceDef *iface) {
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // Entries are told apart by address, so adding the same definition twice keeps one entry,
    // while two definitions with equal names both stay.
    if (!r.list.contains(iface))
        r.list.append(iface);
}

void SoapRegistry::remove(const SoapInterfaceDef *iface) {
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    r.list.removeAll(iface);
}

// The lock ends with the return, so it guards the list and not the definition; the pointer must
// not be used once its owner has gone.
const SoapInterfaceDef *SoapRegistry::find(const QString &name) {
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    for (const SoapInterfaceDef *i : std::as_const(r.list))
        if (i->name == name)
            return i;
    return nullptr;
}

QList<const SoapInterfaceDef *> SoapRegistry::interfaces() {
    Registry &r = registry();
    QMutexLocker lock(&r.mutex);
    // The caller gets its own copy of the list, made under the lock, and can walk it while others
    // add or remove.
    return r.list;
}

QByteArray SoapClient::envelope(const SoapInterfaceDef &iface, const SoapOperationDef &op,
                                const QList<SoapArgValue> &args, const SoapRecord *message) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node env = doc.append_child("soap:Envelope");
    env.append_attribute("xmlns:soap") = kEnvelopeNs;
    env.append_attribute("xmlns:xsi") = kXsiNs;
    // pugixml copies the strings it is given, so the temporary byte arrays may end with the
    // statement.
    env.append_attribute("xmlns:svc") = iface.serviceNs.toUtf8().constData();
    env.append_attribute("xmlns:dc") = iface.dataContractNs.toUtf8().constData();
    pugi::xml_node body = env.append_child("soap:Body");
    // Two prefixes are declared on the envelope. A namespace other than the service's own is
    // written as dc, so record types must live in one of these two.
    const SoapRecord::PrefixOf prefixOf = [&iface](const QString &ns) {
        return ns == iface.serviceNs ? QStringLiteral("svc") : QStringLiteral("dc");
    };
    // The element is written even without a message, then empty. args plays no part in this form.
    if (op.message) {
        pugi::xml_node m = body.append_child(("svc:" + op.message->xmlName).toUtf8().constData());
        if (message)
            message->writeElements(m, prefixOf);
    } else {
        pugi::xml_node call = body.append_child(("svc:" + op.name).toUtf8().constData());
        for (qsizetype i = 0; i < op.args.size(); ++i) {
            const SoapArgDef &def = op.args.at(i);
            // Arguments go by position: missing ones take a default SoapArgValue and surplus ones
            // are ignored.
            const SoapArgValue v = i < args.size() ? args.at(i) : SoapArgValue{};
            // The prefix depends on the kind: an argument X is written as "svc:X" for text, "dc:X"
            // for a record and plain "X" for bytes.
            const QString name = def.kind == SoapArgDef::Kind::Text     ? "svc:" + def.name
                                 : def.kind == SoapArgDef::Kind::Record ? "dc:" + def.name
                                                                        : def.name;
            pugi::xml_node e = call.append_child(name.toUtf8().constData());
            // A record argument without an object is sent as nil too; the switch below would
            // otherwise follow a null pointer.
            if (v.nil || (def.kind == SoapArgDef::Kind::Record && !v.record)) {
                e.append_attribute("xsi:nil") = "true";
                continue;
            }
            switch (def.kind) {
            case SoapArgDef::Kind::Text:
                e.text().set(v.text.toUtf8().constData());
                break;
            case SoapArgDef::Kind::Bytes:
                e.text().set(v.bytes.toBase64().constData());
                break;
            case SoapArgDef::Kind::Record:
                v.record->writeElements(e, prefixOf);
                break;
            }
        }
    }
    std::ostringstream out;
    // Raw format adds no indentation or line breaks, so no blanks appear between the elements.
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return QByteArray::fromStdString(out.str());
}

SoapReply SoapClient::readResponse(const SoapInterfaceDef &, const SoapOperationDef &op,
                                   const QByteArray &response) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer(response.constData(), std::size_t(response.size()));
    if (!parsed)
        return failure(QStringLiteral("La respuesta del servicio no es XML válido: %1")
                           .arg(QString::fromUtf8(parsed.description())));
    const pugi::xml_node env = firstElement(doc);
    const pugi::xml_node body = child(env, QStringLiteral("Body"));
    // A missing envelope or body ends in a null node here, so the single test below covers both,
    // as well as an empty body.
    const pugi::xml_node first = firstElement(body);
    if (localName(env.name()) != QLatin1String("Envelope") || !first)
        return failure(QStringLiteral("La respuesta del servicio no es un sobre SOAP"));
    // Must come before the name checks, which would report a fault as a missing response and lose
    // the service's own text.
    if (localName(first.name()) == QLatin1String("Fault"))
        return failure(QString::fromUtf8(child(first, QStringLiteral("faultstring")).text().get()));
    SoapReply reply;
    try {
        // In this form the reply has to carry the same message type as the request, directly in
        // the body.
        if (op.message) {
            if (localName(first.name()) != op.message->xmlName)
                return failure(QStringLiteral("La respuesta no trae %1").arg(op.message->xmlName));
            reply.record = SoapRecord::read(*op.message, first);
            return reply;
        }
        // With separate arguments the names follow from the operation: "Get" is answered by
        // "GetResponse", which holds "GetResult".
        if (localName(first.name()) != op.name + QStringLiteral("Response"))
            return failure(QStringLiteral("La respuesta no trae %1Response").arg(op.name));
        const pugi::xml_node result = child(first, op.name + QStringLiteral("Result"));
        if (op.result == SoapOperationDef::Result::None)
            return reply;
        // A missing result is treated like one marked nil: the call succeeds, with nil set and no
        // value.
        if (!result || isNil(result)) {
            reply.nil = true;
            return reply;
        }
        switch (op.result) {
        case SoapOperationDef::Result::Record:
            reply.record = SoapRecord::read(*op.resultType, result);
            break;
        case SoapOperationDef::Result::Bytes:
            reply.bytes = QByteArray::fromBase64(QByteArray(result.text().get()).trimmed());
            break;
        case SoapOperationDef::Result::Int32: {
            bool ok = false;
            // toInt covers the 32-bit range as well as the form, so "3000000000" and an empty
            // result both fail.
            reply.integer = QString::fromUtf8(result.text().get()).trimmed().toInt(&ok);
            if (!ok)
                return failure(QStringLiteral("%1Result no es un entero").arg(op.name));
            break;
        }
        case SoapOperationDef::Result::None:
            break;
        }
    } catch (const platform::Exception &e) {
        // Values that SoapRecord::read refuses raise; here they become a failed reply like the
        // other errors, and a half-read record is dropped.
        return failure(e.message());
    }
    return reply;
}

SoapReply SoapClient::call(const QString &url, const SoapInterfaceDef &iface,
                           const QString &operation, const QList<SoapArgValue> &args,
                           const SoapRecord *message) {
    const SoapOperationDef *op = iface.operation(operation);
    if (!op)
        return failure(QStringLiteral("%1 no tiene la operación %2").arg(iface.name, operation));
    const platform::SoapHttpReply posted = platform::postSoapEnvelope(
        url, iface.soapAction(operation), envelope(iface, *op, args, message));
    // Covers the case where no HTTP reply was obtained; a reply with an error status is judged
    // further down.
    if (!posted.ok)
        return failure(posted.error);
    const long status = posted.status;
    const QByteArray &response = posted.body;
    // A fault comes with status 500 and is read like any reply.
    if (status != 200 && status != 500)
        return failure(QStringLiteral("El servicio respondió con el estado HTTP %1").arg(status));
    // A 500 whose body is no SOAP envelope also gets here and is reported by its content, not its
    // status, whereas a 404 has already failed above.
    return readResponse(iface, *op, response);
}

} // namespace notes
