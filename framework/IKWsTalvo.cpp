/*
 * Calls a SOAP 1.1 language service over HTTP and turns its replies into plain response structs.
 * An operation builds its request with `envelope`, whose callback fills the wrapper element;
 * `call` then posts it, sorts out faults and unusable replies, and hands back the response element
 * for the read helpers. That element is only a handle into a document the operation holds locally,
 * so the values are copied out before it returns. Apart from the calls, a mutex-guarded table
 * shared by the whole module maps qualified XML type names to class names; the calls do not
 * consult it.
 */
#include "framework/IKWsTalvo.h"

#include "platform/core/Exception.h"
#include "platform/rpc/SoapHttpPost.h"

#include <QDateTime>
#include <QMutex>
#include <QStringList>

#include <pugixml.hpp>

#include <algorithm>
#include <sstream>

namespace framework {

namespace {

const char kEnvelopeNs[] = "http://schemas.xmlsoap.org/soap/envelope/";
const char kInstanceNs[] = "http://www.w3.org/2001/XMLSchema-instance";
const char kSchemaNs[] = "http://www.w3.org/2001/XMLSchema";

// The namespaces are UTF-16 constants while pugixml takes narrow strings. Callers use
// `constData()` on the temporary within the same statement, because the buffer dies at its end.
QByteArray utf8(const char16_t *s) {
    return QString::fromUtf16(s).toUtf8();
}

// Drops a namespace prefix, so `s:Body` and `soap:Body` both give `Body`. The server picks its own
// prefixes, which is why the reading side compares local names.
QString localName(const char *name) {
    const QString n = QString::fromUtf8(name);
    const qsizetype colon = n.indexOf(QLatin1Char(':'));
    return colon < 0 ? n : n.mid(colon + 1);
}

// Returns a null node when nothing matches. A null parent simply has no children, so lookups can
// be chained without a check between them, as `call` does on its way to the body.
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

// A missing attribute gives an empty string, which `isNil` takes as not nil and `readAny` as an
// item without a type.
QString attributeByLocalName(const pugi::xml_node &n, const char *local) {
    for (const pugi::xml_attribute a : n.attributes())
        if (localName(a.name()) == QLatin1String(local))
            return QString::fromUtf8(a.value());
    return QString();
}

bool isNil(const pugi::xml_node &n) {
    return attributeByLocalName(n, "nil") == QLatin1String("true");
}

QString text(const pugi::xml_node &n) {
    return QString::fromUtf8(n.text().get());
}

// Writing ----------------------------------------------------------------------------------

/// Array items carry their schema type as `i:type="b:<type>"`.
void writeAny(pugi::xml_node item, const platform::Variant &v) {
    using T = platform::Variant::Type;
    // The prefix `b` is bound to the XML Schema namespace on the envelope, so "int" goes out as
    // `b:int`. Renaming it there means renaming it here.
    const auto typed = [&item](const char *type, const QString &value) {
        item.append_attribute("i:type") = (QByteArray("b:") + type).constData();
        item.text().set(value.toUtf8().constData());
    };
    switch (v.type()) {
    // Both states are written as nil, so the difference is lost on the wire: `readAny` turns a nil
    // item into Null.
    case T::Empty:
    case T::Null:
        item.append_attribute("i:nil") = "true";
        break;
    case T::Bool:
        typed("boolean", v.toBool() ? QStringLiteral("true") : QStringLiteral("false"));
        break;
    case T::Int16:
        typed("short", QString::number(v.toInt16()));
        break;
    case T::Int32:
        typed("int", QString::number(v.toInt()));
        break;
    case T::Int64:
        typed("long", QString::number(v.toInt64()));
        break;
    case T::Float:
        // Seventeen significant digits are enough to get the same double back; 0.1 is written as
        // 0.10000000000000001.
        typed("double", QString::number(v.toDouble(), 'g', 17));
        break;
    case T::DateTime:
        // The format has milliseconds but no zone offset, so the wall-clock time travels as it
        // stands.
        typed("dateTime", v.toDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
        break;
    case T::Text:
        typed("string", v.toString());
        break;
    case T::Array:
        // The prefix `a` is declared by `writeArray` on the member element, so this branch relies
        // on being called beneath one.
        item.append_attribute("i:type") = "a:ArrayOfanyType";
        // Both bounds are inclusive and need not start at 0. Only the items are sent, not the
        // bounds, and an item that is itself an array recurses.
        for (int i = v.lowBound(); i <= v.highBound(); ++i)
            writeAny(item.append_child("a:anyType"), v.at(i));
        break;
    }
}

void writeArray(pugi::xml_node wrapper, const char *member,
                const std::optional<QList<platform::Variant>> &items) {
    // An unset list writes no element at all, while a set but empty list writes an element without
    // items, so the two stay distinct in the request.
    if (!items)
        return;
    pugi::xml_node array = wrapper.append_child(member);
    array.append_attribute("xmlns:a") = utf8(kSerializationArraysNamespace).constData();
    for (const platform::Variant &v : *items)
        writeAny(array.append_child("a:anyType"), v);
}

// As with arrays, unset means no element; a set empty string still writes an empty one.
void writeText(pugi::xml_node wrapper, const char *member, const std::optional<QString> &value) {
    if (value)
        wrapper.append_child(member).text().set(value->toUtf8().constData());
}

/// An envelope whose body is the operation's wrapper element; `fill` writes its members.
template <typename Fill> QByteArray envelope(const char *operation, Fill fill) {
    pugi::xml_document doc;
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    // This label must agree with the encoding passed to `save` below.
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node env = doc.append_child("s:Envelope");
    env.append_attribute("xmlns:s") = kEnvelopeNs;
    env.append_attribute("xmlns:i") = kInstanceNs;
    env.append_attribute("xmlns:b") = kSchemaNs;
    pugi::xml_node wrapper = env.append_child("s:Body").append_child(operation);
    // The wrapper and its members are written without a prefix, so this default namespace is what
    // places them all in the service's namespace.
    wrapper.append_attribute("xmlns") = utf8(kTalvoNamespace).constData();
    fill(wrapper);
    std::ostringstream out;
    // Raw format adds no indentation or line breaks between the elements.
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return QByteArray::fromStdString(out.str());
}

// Reading ----------------------------------------------------------------------------------

platform::Variant readAny(const pugi::xml_node &n) {
    // Checked before the type, so a nil item becomes Null even if it also names a type.
    if (isNil(n))
        return platform::Variant::null();
    // The attribute's value is itself a prefixed name: `b:int` becomes "int". Without the
    // attribute the type is empty and the item ends up in the string branch at the bottom.
    const QString type = [&] {
        const QString t = attributeByLocalName(n, "type");
        const qsizetype colon = t.indexOf(QLatin1Char(':'));
        return colon < 0 ? t : t.mid(colon + 1);
    }();
    const QString value = text(n);
    // Starts true because the string branch has no conversion that can fail; the other scalar
    // branches overwrite it.
    bool ok = true;
    platform::Variant result;
    // Arrays return early and rebuild nested values by recursion. A bad value at any depth raises
    // and abandons the whole reply.
    if (type == QLatin1String("ArrayOfanyType")) {
        QList<platform::Variant> items;
        for (const pugi::xml_node c : n.children())
            if (c.type() == pugi::node_element)
                items.append(readAny(c));
        return platform::Variant::arrayOf(items);
    }
    if (type == QLatin1String("boolean")) {
        const QString t = value.trimmed();
        // XML Schema allows 1 and 0 beside the words; other text, including an empty element,
        // clears `ok`.
        ok = t == QLatin1String("true") || t == QLatin1String("false") || t == QLatin1String("1") ||
             t == QLatin1String("0");
        result = platform::Variant(t == QLatin1String("true") || t == QLatin1String("1"));
    } else if (type == QLatin1String("short") || type == QLatin1String("byte") ||
               type == QLatin1String("unsignedByte")) {
        // Unsigned types go into a signed type wide enough for their whole range: unsignedByte (to
        // 255) here, unsignedShort (to 65535) into 32 bits, unsignedInt (to 4294967295) into 64. A
        // number too large for the chosen type, such as 40000 marked as short, clears `ok` instead
        // of wrapping.
        result = platform::Variant(std::int16_t(value.trimmed().toShort(&ok)));
    } else if (type == QLatin1String("int") || type == QLatin1String("unsignedShort")) {
        result = platform::Variant(std::int32_t(value.trimmed().toInt(&ok)));
    } else if (type == QLatin1String("long") || type == QLatin1String("unsignedInt")) {
        result = platform::Variant(std::int64_t(value.trimmed().toLongLong(&ok)));
    } else if (type == QLatin1String("double") || type == QLatin1String("float") ||
               type == QLatin1String("decimal")) {
        result = platform::Variant(value.trimmed().toDouble(&ok));
    } else if (type == QLatin1String("dateTime")) {
        // `fromString` has no success flag; unreadable text shows only as an invalid date, hence
        // the check that follows.
        const QDateTime dt = QDateTime::fromString(value.trimmed(), Qt::ISODateWithMs);
        ok = dt.isValid();
        result = platform::Variant(dt);
    } else {
        // Strings and types not listed above keep their text untrimmed, since spaces may be part
        // of the value.
        result = platform::Variant(value);
    }
    if (!ok)
        throw platform::Exception(
            QStringLiteral("Valor \"%1\" no válido para el tipo %2").arg(value, type));
    return result;
}

std::optional<QList<platform::Variant>> readArray(const pugi::xml_node &wrapper,
                                                  const char *member) {
    // An absent or nil member gives no value, whereas a present element without items gives an
    // empty list. Callers can rely on that difference.
    const pugi::xml_node n = child(wrapper, QLatin1String(member));
    if (!n || isNil(n))
        return std::nullopt;
    QList<platform::Variant> items;
    for (const pugi::xml_node c : n.children())
        if (c.type() == pugi::node_element)
            items.append(readAny(c));
    return items;
}

std::optional<QString> readText(const pugi::xml_node &wrapper, const char *member) {
    const pugi::xml_node n = child(wrapper, QLatin1String(member));
    if (!n || isNil(n))
        return std::nullopt;
    // An empty element gives an empty string here, not an unset value.
    return text(n);
}

std::optional<qint32> readInt(const pugi::xml_node &wrapper, const char *member) {
    const pugi::xml_node n = child(wrapper, QLatin1String(member));
    if (!n || isNil(n))
        return std::nullopt;
    // Once the member is present it must hold a 32-bit integer: empty text, "12a" or 2147483648
    // all raise, with the member's name in the message.
    bool ok = false;
    const qint32 v = text(n).trimmed().toInt(&ok);
    if (!ok)
        throw platform::Exception(
            QStringLiteral("%1 no es un entero: \"%2\"").arg(QLatin1String(member), text(n)));
    return v;
}

std::unique_ptr<TServiceResponse> readServiceResponse(const pugi::xml_node &wrapper,
                                                      const char *member) {
    const pugi::xml_node n = child(wrapper, QLatin1String(member));
    if (!n || isNil(n))
        return nullptr;
    // The object exists as soon as the member does; its two fields are filled independently and
    // either may remain unset.
    auto r = std::make_unique<TServiceResponse>();
    r->Especification = readText(n, "Especification");
    r->ExitCode = readInt(n, "ExitCode");
    return r;
}

/// Posts the envelope and returns the parsed reply document with `wrapper` set to the
/// operation's response element; raises for everything that is not that.
pugi::xml_node call(pugi::xml_document &doc, const QString &url, const IKWsTalvo::Options &options,
                    const QString &operation, const QByteArray &body) {
    platform::SoapHttpOptions http;
    http.connectTimeout = options.connectTimeout;
    http.timeout = options.timeout;
    http.caFile = options.caFile;
    const platform::SoapHttpReply reply =
        platform::postSoapEnvelope(url, IKWsTalvo::soapAction(operation), body, http);
    // No usable HTTP reply came back, so neither status nor body is looked at.
    if (!reply.ok)
        throw platform::Exception(reply.error);
    // pugixml copies the buffer here, so `doc` stays valid after `reply` is gone.
    const pugi::xml_parse_result parsed =
        doc.load_buffer(reply.body.constData(), std::size_t(reply.body.size()));
    // A failed parse leads to null nodes and thus to `soap` being false. The failure is not raised
    // yet, because the HTTP status is the more telling message.
    const pugi::xml_node env = parsed ? firstElement(doc) : pugi::xml_node();
    const pugi::xml_node first = firstElement(child(env, QStringLiteral("Body")));
    const bool soap = env && localName(env.name()) == QLatin1String("Envelope") && first;
    // A fault comes with status 500 and is read like any reply.
    if (soap && localName(first.name()) == QLatin1String("Fault"))
        throw platform::Exception(text(child(first, QStringLiteral("faultstring"))));
    // Comes after the fault check, so a fault's own text wins over its status 500, and before the
    // XML checks, so a 502 with an HTML page is reported as status 502 rather than as invalid XML.
    if (reply.status != 200)
        throw platform::Exception(
            QStringLiteral("El servicio respondió con el estado HTTP %1").arg(reply.status));
    if (!parsed)
        throw platform::Exception(QStringLiteral("La respuesta del servicio no es XML válido: %1")
                                      .arg(QString::fromUtf8(parsed.description())));
    if (!soap)
        throw platform::Exception(QStringLiteral("La respuesta del servicio no es un sobre SOAP"));
    // A call to "Translate" accepts only an element with the local name "TranslateResponse".
    if (localName(first.name()) != operation + QStringLiteral("Response"))
        throw platform::Exception(QStringLiteral("La respuesta no trae %1Response").arg(operation));
    // The node points into `doc`, which is why the caller supplies the document and must keep it
    // alive while reading.
    return first;
}

// The list is read and changed only with `mutex` held. One XML type may appear with several
// classes.
struct TypeTable {
    QMutex mutex;
    QList<std::pair<QString, QString>> entries; // qualified XML type, class
};
TypeTable &typeTable() {
    // Built on first use; C++ makes that initialization thread-safe.
    static TypeTable t;
    return t;
}

} // namespace

IKWsTalvo::IKWsTalvo(QString url, Options options) : m_url(std::move(url)), m_options(options) {}

IKWsTalvo::Options IKWsTalvo::defaultOptions() {
    Options o;
    bool ok = false;
    const qlonglong ms = qEnvironmentVariable("GNZELTO_TALVO_TIMEOUT_MS").trimmed().toLongLong(&ok);
    // Text that is not a number, zero and negative values leave the built-in limits in place.
    if (ok && ms > 0) {
        o.timeout = std::chrono::milliseconds(ms);
        // Connecting may not outlast the whole call: 2000 ms lowers both limits to 2000, while
        // 60000 leaves connecting at 5000.
        o.connectTimeout = std::min(o.connectTimeout, o.timeout);
    }
    o.caFile = qEnvironmentVariable("SSL_CERT_FILE");
    return o;
}

QString IKWsTalvo::soapAction(const QString &operation) {
    return QString::fromUtf16(kTalvoNamespace) + QStringLiteral("IKWsTalvo/") + operation;
}

QString IKWsTalvo::defaultUrl() {
    // A setting made only of blanks counts as not set.
    const QString setting = qEnvironmentVariable("GNZELTO_TALVO_URL").trimmed();
    return setting.isEmpty() ? QStringLiteral("http://localhost:54310/SKWsTalvo.svc/soap")
                             : setting;
}

namespace {

/// The port type and its message types: qualified XML type, class.
QList<std::pair<QString, QString>> talvoTypes() {
    const QString ns = QString::fromUtf16(kTalvoNamespace);
    const QString common = QString::fromUtf16(kTalvoCommonNamespace);
    const QString arrays = QString::fromUtf16(kSerializationArraysNamespace);
    const auto q = [](const QString &n, const char *name) {
        return QLatin1Char('{') + n + QLatin1Char('}') + QLatin1String(name);
    };
    // The order shows in lookups: the XML type TServiceResponse stands for two classes, and
    // `ClassesOfXmlType` gives TServiceResponse2 before TServiceResponse.
    return {
        {q(ns, "IKWsTalvo"), QStringLiteral("IKWsTalvo")},
        {q(arrays, "ArrayOfanyType"), QStringLiteral("ArrayOfanyType")},
        {q(common, "TServiceResponse"), QStringLiteral("TServiceResponse2")},
        {q(common, "TServiceResponse"), QStringLiteral("TServiceResponse")},
        {q(ns, "Translate"), QStringLiteral("Translate")},
        {q(ns, "TranslateResponse"), QStringLiteral("TranslateResponse")},
        {q(ns, "Diccionario"), QStringLiteral("Diccionario")},
        {q(ns, "DiccionarioResponse"), QStringLiteral("DiccionarioResponse")},
        {q(ns, "GetEspecificactionByLenguage"), QStringLiteral("GetEspecificactionByLenguage")},
        {q(ns, "GetEspecificactionByLenguageResponse"),
         QStringLiteral("GetEspecificactionByLenguageResponse")},
        {q(ns, "TranslateByAPI"), QStringLiteral("TranslateByAPI")},
        {q(ns, "TranslateByAPIResponse"), QStringLiteral("TranslateByAPIResponse")},
    };
}

} // namespace

void IKWsTalvo::RegisterTypes() {
    const QList<std::pair<QString, QString>> wanted = talvoTypes();
    TypeTable &t = typeTable();
    QMutexLocker lock(&t.mutex);
    // The whole pair is compared, so a repeated registration adds nothing, yet both classes of
    // TServiceResponse are kept.
    for (const auto &e : wanted)
        if (!t.entries.contains(e))
            t.entries.append(e);
}

void IKWsTalvo::UnregisterTypes() {
    const QList<std::pair<QString, QString>> registered = talvoTypes();
    TypeTable &t = typeTable();
    QMutexLocker lock(&t.mutex);
    // Removes just the pairs listed by `talvoTypes`, so that list has to cover whatever
    // `RegisterTypes` adds.
    t.entries.removeIf([&registered](const auto &e) { return registered.contains(e); });
}

// Matches the full name exactly, including case. The result is the caller's own list, empty for an
// unknown type, and can be used after the lock is released.
QList<QString> IKWsTalvo::ClassesOfXmlType(const QString &qualifiedXmlName) {
    TypeTable &t = typeTable();
    QMutexLocker lock(&t.mutex);
    QList<QString> classes;
    for (const auto &e : std::as_const(t.entries))
        if (e.first == qualifiedXmlName)
            classes.append(e.second);
    return classes;
}

// Inside the class the method name hides the struct of the same name, so the parameter type needs
// its `framework::` qualifier.
TranslateResponse IKWsTalvo::Translate(const framework::Translate &parameters) {
    const QByteArray body = envelope(
        "Translate", [&](pugi::xml_node w) { writeArray(w, "pDataIN", parameters.pDataIN); });
    pugi::xml_document doc;
    // The operation name here sets the SOAP action and the expected response element, so it must
    // equal the wrapper name given to `envelope`.
    const pugi::xml_node w = call(doc, m_url, m_options, QStringLiteral("Translate"), body);
    TranslateResponse r;
    r.TranslateResult = readInt(w, "TranslateResult");
    r.pDataOUT = readArray(w, "pDataOUT");
    r.pStError = readText(w, "pStError");
    return r;
}

// The same exchange as `Translate`; only the operation and result names differ.
DiccionarioResponse IKWsTalvo::Diccionario(const framework::Diccionario &parameters) {
    const QByteArray body = envelope(
        "Diccionario", [&](pugi::xml_node w) { writeArray(w, "pDataIN", parameters.pDataIN); });
    pugi::xml_document doc;
    const pugi::xml_node w = call(doc, m_url, m_options, QStringLiteral("Diccionario"), body);
    DiccionarioResponse r;
    r.DiccionarioResult = readInt(w, "DiccionarioResult");
    r.pDataOUT = readArray(w, "pDataOUT");
    r.pStError = readText(w, "pStError");
    return r;
}

GetEspecificactionByLenguageResponse
IKWsTalvo::GetEspecificactionByLenguage(const framework::GetEspecificactionByLenguage &parameters) {
    // These spellings go out as element names, so changing one changes the request itself.
    const QByteArray body = envelope("GetEspecificactionByLenguage", [&](pugi::xml_node w) {
        writeText(w, "LangId", parameters.LangId);
        writeText(w, "ProgramId", parameters.ProgramId);
    });
    pugi::xml_document doc;
    const pugi::xml_node w =
        call(doc, m_url, m_options, QStringLiteral("GetEspecificactionByLenguage"), body);
    GetEspecificactionByLenguageResponse r;
    // Stays null if the reply has no result; callers must test it before use.
    r.GetEspecificactionByLenguageResult =
        readServiceResponse(w, "GetEspecificactionByLenguageResult");
    return r;
}

TranslateByAPIResponse IKWsTalvo::TranslateByAPI(const framework::TranslateByAPI &parameters) {
    const QByteArray body = envelope("TranslateByAPI", [&](pugi::xml_node w) {
        // Members the caller left unset are omitted from the request.
        writeText(w, "Text", parameters.Text);
        writeText(w, "Source", parameters.Source);
        writeText(w, "Target", parameters.Target);
    });
    pugi::xml_document doc;
    const pugi::xml_node w = call(doc, m_url, m_options, QStringLiteral("TranslateByAPI"), body);
    TranslateByAPIResponse r;
    r.TranslateByAPIResult = readServiceResponse(w, "TranslateByAPIResult");
    return r;
}

std::unique_ptr<IKWsTalvo> GetIKWsTalvo(bool UseWSDL, const QString &Addr,
                                        IKWsTalvo::Options options) {
    // Refused before the address is considered, so passing a valid `Addr` as well does not help.
    if (UseWSDL)
        throw platform::Exception(QStringLiteral(
            "El servicio de idiomas se llama sin WSDL: indique la dirección del servicio"));
    // A blank address falls back to the default one; otherwise surrounding spaces are removed.
    const QString url = Addr.trimmed().isEmpty() ? IKWsTalvo::defaultUrl() : Addr.trimmed();
    return std::make_unique<IKWsTalvo>(url, options);
}

} // namespace framework
