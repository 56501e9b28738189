/*
 * Runs an in-process HTTP or HTTPS server that answers the SOAP calls of a translation service
 * from definitions held in memory. Each POST goes to Private::handle, which records the request,
 * applies any configured delay or raw reply, checks the envelope, and builds the answer with the
 * XML helpers. Translations are looked up by language across the stored JSON definitions. The
 * setters may be called while the server runs, because they share one mutex with the handler.
 * start() binds and launches the listening thread; stop(), which the destructor also calls, wakes
 * delayed handlers and joins that thread.
 */
#include "suite/talvo/TalvoStandIn.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <httplib.h>
#include <pugixml.hpp>

#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>

// Outside any namespace, as the resource system wants.
static void initTalvoResources() {
    // Registers the compiled-in resources explicitly. When this code is linked from a static
    // library, nothing else is sure to pull them in, and the ":/talvo/" file would not be found.
    Q_INIT_RESOURCE(talvo);
}

namespace suite {

namespace {

const char kTempuri[] = "http://tempuri.org/";
const char kCommon[] = "http://schemas.datacontract.org/2004/07/Miravel.Talvo.Common";
const char kArrays[] = "http://schemas.microsoft.com/2003/10/Serialization/Arrays";
const char kInstance[] = "http://www.w3.org/2001/XMLSchema-instance";
const char kSchema[] = "http://www.w3.org/2001/XMLSchema";
const char kPath[] = "/SKWsTalvo.svc/soap";

// Drops the namespace prefix, so "s:Body" and "soap:Body" both become "Body"; clients are free to
// choose their prefixes.
QString localName(const char *name) {
    const QString n = QString::fromUtf8(name);
    const qsizetype colon = n.indexOf(QLatin1Char(':'));
    return colon < 0 ? n : n.mid(colon + 1);
}

// Finds the first child element by local name. With no match, or a null parent, it returns a null
// node, which pugixml lets callers query further, so lookups can be chained without checks.
pugi::xml_node child(const pugi::xml_node &parent, const QString &local) {
    for (const pugi::xml_node c : parent.children())
        if (c.type() == pugi::node_element && localName(c.name()) == local)
            return c;
    return {};
}

// Skips nodes that are not elements, such as text, to reach the envelope or the operation wrapper.
pugi::xml_node firstElement(const pugi::xml_node &parent) {
    for (const pugi::xml_node c : parent.children())
        if (c.type() == pugi::node_element)
            return c;
    return {};
}

// Keeps an absent member (nullopt) apart from one that is present but empty, so the recorded
// request shows what the client really sent.
std::optional<QString> member(const pugi::xml_node &wrapper, const char *name) {
    const pugi::xml_node n = child(wrapper, QLatin1String(name));
    if (!n)
        return std::nullopt;
    return QString::fromUtf8(n.text().get());
}

// Collects the items of an array member in order, ignoring their declared types. A missing member
// gives an empty list.
QStringList anyTexts(const pugi::xml_node &wrapper, const char *name) {
    QStringList list;
    for (const pugi::xml_node c : child(wrapper, QLatin1String(name)).children())
        if (c.type() == pugi::node_element)
            list.append(QString::fromUtf8(c.text().get()));
    return list;
}

// Raw format adds no indentation, so no extra whitespace enters the reply.
std::string save(const pugi::xml_document &doc) {
    std::ostringstream out;
    doc.save(out, "", pugi::format_raw, pugi::encoding_utf8);
    return out.str();
}

/// An envelope with the response wrapper of `operation` in the service's namespace.
pugi::xml_node responseEnvelope(pugi::xml_document &doc, const QString &operation) {
    pugi::xml_node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    pugi::xml_node env = doc.append_child("s:Envelope");
    env.append_attribute("xmlns:s") = "http://schemas.xmlsoap.org/soap/envelope/";
    pugi::xml_node w =
        env.append_child("s:Body").append_child((operation + "Response").toUtf8().constData());
    // As the default namespace, this also covers the unprefixed result elements that callers
    // append. The returned node is a handle into the document, which must outlive it.
    w.append_attribute("xmlns") = kTempuri;
    return w;
}

// Builds a complete SOAP 1.1 fault; the caller sets the HTTP status.
std::string fault(const QString &code, const QString &text) {
    pugi::xml_document doc;
    pugi::xml_node env = doc.append_child("s:Envelope");
    env.append_attribute("xmlns:s") = "http://schemas.xmlsoap.org/soap/envelope/";
    pugi::xml_node f = env.append_child("s:Body").append_child("s:Fault");
    f.append_child("faultcode").text().set(code.toUtf8().constData());
    pugi::xml_node s = f.append_child("faultstring");
    s.append_attribute("xml:lang") = "es-CO";
    s.text().set(text.toUtf8().constData());
    return save(doc);
}

// Writes a result with its text and exit code. A null answer is marked nil, while a pointer to an
// empty string gives an empty element, so clients can tell a refusal from an empty definition.
void serviceResponse(pugi::xml_node wrapper, const char *member, const QString *answer,
                     int exitCode) {
    pugi::xml_node r = wrapper.append_child(member);
    r.append_attribute("xmlns:a") = kCommon;
    r.append_attribute("xmlns:i") = kInstance;
    pugi::xml_node s = r.append_child("a:Especification");
    if (answer)
        s.text().set(answer->toUtf8().constData());
    else
        s.append_attribute("i:nil") = "true";
    r.append_child("a:ExitCode").text().set(exitCode);
}

void anyArray(pugi::xml_node wrapper, const char *member, const QStringList &texts) {
    pugi::xml_node a = wrapper.append_child(member);
    a.append_attribute("xmlns:a") = kArrays;
    a.append_attribute("xmlns:i") = kInstance;
    a.append_attribute("xmlns:b") = kSchema;
    for (const QString &t : texts) {
        pugi::xml_node item = a.append_child("a:anyType");
        // The type's prefix "b" refers to the schema namespace declared on the enclosing element,
        // so that declaration must stay with it.
        item.append_attribute("i:type") = "b:string";
        item.text().set(t.toUtf8().constData());
    }
}

// Makes dictionary matches ignore case and outer spaces: " guardar " finds "Guardar".
QString keyOf(const QString &s) {
    return s.trimmed().toUpper();
}

} // namespace

struct TalvoStandIn::Private {
    std::unique_ptr<httplib::Server> server;
    bool tls = false;
    std::thread thread;
    QString host;
    // Stays -1 until start() has bound a port.
    int port = -1;

    // Guards the fields below it, which handler threads and the setters share. The server, thread,
    // host and port above are not covered by it.
    mutable std::mutex mutex;
    std::condition_variable wake;
    // Set by stop() to cut short the delays of waiting handlers.
    bool stopping = false;
    QHash<QString, QString> definitions; // "<language>/<PROGRAM>"
    // When set, replaces the outcome of GetEspecificactionByLenguage only; the other operations do
    // not consult it.
    std::optional<int> exitCode;
    // Zero means that no raw reply is configured.
    int rawStatus = 0;
    QByteArray rawBody;
    std::chrono::milliseconds delay{0};
    // Grows with every request handled, those later refused included.
    QList<Request> requests;

    // Language 2 and " kGnZelto " give "2/KGNZELTO", so program names match whatever their case or
    // outer spaces.
    static QString key(int language, const QString &program) {
        return QString::number(language) + QLatin1Char('/') + program.trimmed().toUpper();
    }

    /// The translations of `language` over every program's definition, "texto" sections first.
    QList<std::pair<QString, QString>> words(int language) const {
        QList<std::pair<QString, QString>> list;
        // The slash belongs to the prefix: "1/" must not match keys of a language 12.
        const QString prefix = QString::number(language) + QLatin1Char('/');
        for (auto it = definitions.cbegin(); it != definitions.cend(); ++it) {
            if (!it.key().startsWith(prefix))
                continue;
            // Text that is not a JSON object parses to an empty one and simply adds no pairs. The
            // order between programs follows the hash and is not fixed; only the order of sections
            // within a program is.
            const QJsonObject root = QJsonDocument::fromJson(it.value().toUtf8()).object();
            for (const char *section : {"texto", "etiqueta", "campo"})
                for (const QJsonValue e : root.value(QLatin1String(section))
                                              .toObject()
                                              .value(QLatin1String("traducciones"))
                                              .toArray())
                    list.append({e.toObject().value(QLatin1String("original")).toString(),
                                 e.toObject().value(QLatin1String("traducido")).toString()});
        }
        return list;
    }

    void handle(const httplib::Request &req, httplib::Response &res);
};

void TalvoStandIn::Private::handle(const httplib::Request &req, httplib::Response &res) {
    // A unique_lock, because the delay below must release the mutex while it waits. Apart from
    // that wait, requests are handled one at a time, and words() relies on the lock being held.
    std::unique_lock lock(mutex);
    Request seen;
    seen.body = QByteArray::fromStdString(req.body);
    seen.soapAction = QString::fromStdString(req.get_header_value("SOAPAction"));
    // SOAP 1.1 clients usually send this header in quotes. They are removed so that the comparison
    // below and the recorded value use the bare action; a lone quote is left alone.
    if (seen.soapAction.size() >= 2 && seen.soapAction.startsWith(QLatin1Char('"')) &&
        seen.soapAction.endsWith(QLatin1Char('"')))
        seen.soapAction = seen.soapAction.mid(1, seen.soapAction.size() - 2);

    pugi::xml_document doc;
    const bool parsed = doc.load_buffer(req.body.data(), req.body.size());
    const pugi::xml_node env = firstElement(doc);
    const pugi::xml_node wrapper = firstElement(child(env, QStringLiteral("Body")));
    // A failed parse can leave part of a tree, so the members are read only after success. The
    // request is recorded either way, with just its body and action.
    if (parsed && wrapper) {
        seen.operation = localName(wrapper.name());
        seen.langId = member(wrapper, "LangId");
        seen.programId = member(wrapper, "ProgramId");
    }
    requests.append(seen);

    // The wait releases the mutex, so setters and other requests can proceed. Settings changed
    // meanwhile apply to this request, since they are read afterwards. The predicate ends the wait
    // early on stop() and ignores spurious wakeups.
    if (delay.count() > 0)
        wake.wait_for(lock, delay, [this] { return stopping; });
    // Comes before the envelope checks, so even a malformed request gets the configured status and
    // body.
    if (rawStatus != 0) {
        res.status = rawStatus;
        res.set_content(rawBody.toStdString(), "text/xml; charset=utf-8");
        return;
    }
    const auto refuse = [&res](const QString &code, const QString &text) {
        res.status = 500;
        res.set_content(fault(code, text), "text/xml; charset=utf-8");
    };
    if (!parsed || localName(env.name()) != QLatin1String("Envelope") || !wrapper)
        return refuse(QStringLiteral("s:Client"), QStringLiteral("El mensaje no es un sobre SOAP"));
    const QString operation = seen.operation;
    static const QStringList operations{QStringLiteral("Translate"), QStringLiteral("Diccionario"),
                                        QStringLiteral("GetEspecificactionByLenguage"),
                                        QStringLiteral("TranslateByAPI")};
    // The namespace must be declared as the default one on the wrapper element itself; a wrapper
    // that uses a prefix is refused.
    if (!operations.contains(operation) ||
        QString::fromUtf8(wrapper.attribute("xmlns").value()) != QLatin1String(kTempuri))
        return refuse(QStringLiteral("s:Client"),
                      QStringLiteral("Operación desconocida: %1").arg(operation));
    // The action must be the service namespace followed by "IKWsTalvo/" and the operation, for
    // example "IKWsTalvo/Translate". Case counts.
    if (seen.soapAction != QLatin1String(kTempuri) + QStringLiteral("IKWsTalvo/") + operation)
        return refuse(QStringLiteral("a:ActionNotSupported"),
                      QStringLiteral("La acción SOAP '%1' no corresponde a %2")
                          .arg(seen.soapAction, operation));

    pugi::xml_document out;
    pugi::xml_node w = responseEnvelope(out, operation);
    if (operation == QLatin1String("GetEspecificactionByLenguage")) {
        bool ok = false;
        const int language = seen.langId.value_or(QString()).trimmed().toInt(&ok);
        const QString program = seen.programId.value_or(QString());
        // The configured exit code wins over the language check and even over a stored definition.
        if (exitCode) {
            serviceResponse(w, "GetEspecificactionByLenguageResult", nullptr, *exitCode);
        } else if (!ok || language < 1 || language > 2) {
            // The service knows Spanish (1) and English (2).
            serviceResponse(w, "GetEspecificactionByLenguageResult", nullptr, 2);
        } else {
            // An unknown program gives an empty specification with exit code 0, not an error.
            const QString spec = definitions.value(key(language, program));
            serviceResponse(w, "GetEspecificactionByLenguageResult", &spec, 0);
        }
    } else if (operation == QLatin1String("TranslateByAPI")) {
        const QString text = member(wrapper, "Text").value_or(QString());
        const QString target = member(wrapper, "Target").value_or(QString()).trimmed();
        QString translated = text;
        const int language = target.compare(QLatin1String("en"), Qt::CaseInsensitive) == 0   ? 2
                             : target.compare(QLatin1String("es"), Qt::CaseInsensitive) == 0 ? 1
                                                                                             : 0;
        // There is no break, so when several entries match, the last one wins: within a program,
        // "campo" over "etiqueta" over "texto". Without a match the text goes back unchanged.
        for (const auto &[o, t] : words(language))
            if (keyOf(o) == keyOf(text))
                translated = t;
        // A target other than "en" or "es" gives exit code 2, still with a text in the reply.
        serviceResponse(w, "TranslateByAPIResult", &translated, language == 0 ? 2 : 0);
    } else {
        // Translate: [language, text...] gives the texts translated (unknown ones as they
        // came); Diccionario: [language] gives original and translation pairs, flat.
        const QStringList in = anyTexts(wrapper, "pDataIN");
        bool ok = false;
        // An empty array or a language that is not a number leaves ok false, which leads to code 2
        // and an empty output array below.
        const int language = in.isEmpty() ? 0 : in.first().trimmed().toInt(&ok);
        const bool translate = operation == QLatin1String("Translate");
        QStringList result;
        if (ok && language >= 1 && language <= 2) {
            const QList<std::pair<QString, QString>> dictionary = words(language);
            if (translate) {
                // Item 0 is the language, so texts start at 1. Each one adds exactly one result:
                // input ["2", "A", "B"] gives two texts, in the same order.
                for (qsizetype i = 1; i < in.size(); ++i) {
                    QString t = in.at(i);
                    for (const auto &[o, tr] : dictionary)
                        if (keyOf(o) == keyOf(in.at(i)))
                            t = tr;
                    result.append(t);
                }
            } else {
                for (const auto &[o, tr] : dictionary)
                    result << o << tr;
            }
        }
        const bool known = ok && language >= 1 && language <= 2;
        w.append_child(translate ? "TranslateResult" : "DiccionarioResult")
            .text()
            .set(known ? 0 : 2);
        anyArray(w, "pDataOUT", result);
        w.append_child("pStError").text().set(known ? "" : "Idioma no disponible en el servicio");
    }
    res.status = 200;
    res.set_content(save(out), "text/xml; charset=utf-8");
}

TalvoStandIn::TalvoStandIn(const QString &certFile, const QString &keyFile)
    : d(std::make_unique<Private>()) {
    // The certificate alone decides between TLS and plain HTTP; the key file is ignored without
    // it.
    d->tls = !certFile.isEmpty();
    if (d->tls)
        d->server = std::make_unique<httplib::SSLServer>(certFile.toLocal8Bit().constData(),
                                                         keyFile.toLocal8Bit().constData());
    else
        d->server = std::make_unique<httplib::Server>();
    initTalvoResources();
    QFile english(QStringLiteral(":/talvo/KGnZelto-2.json"));
    // If the resource cannot be opened, no English definition is stored and construction goes on.
    // No lock is needed yet, as no server thread exists.
    if (english.open(QIODevice::ReadOnly))
        d->definitions.insert(Private::key(2, QStringLiteral("KGnZelto")),
                              QString::fromUtf8(english.readAll()));
    d->definitions.insert(Private::key(1, QStringLiteral("KGnZelto")), QString());
    d->server->set_tcp_nodelay(true);
    // The handler keeps a pointer to this object, so the server must have stopped before the
    // object goes away.
    d->server->Post(kPath, [this](const httplib::Request &req, httplib::Response &res) {
        d->handle(req, res);
    });
}

TalvoStandIn::~TalvoStandIn() {
    // Must run before the members are destroyed, because the listening thread and its handlers
    // still use them.
    stop();
}

int TalvoStandIn::start(const QString &host, int port) {
    // Already running: the new host and port are ignored and the bound port is returned.
    if (d->thread.joinable())
        return d->port;
    d->host = host;
    const std::string h = host.toStdString();
    // Binding happens on the calling thread, so the real port or a failure is known before the
    // listening thread starts. Port 0 lets the system choose a free one; -1 reports failure.
    d->port =
        port == 0 ? d->server->bind_to_any_port(h) : (d->server->bind_to_port(h, port) ? port : -1);
    if (d->port < 0)
        return -1;
    d->thread = std::thread([this] { d->server->listen_after_bind(); });
    // A stop before the accept loop runs would be missed by it: wait until it does.
    while (!d->server->is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return d->port;
}

void TalvoStandIn::stop() {
    {
        std::lock_guard lock(d->mutex);
        // Set under the mutex, so a handler cannot miss the wakeup between testing the flag and
        // going to sleep. The lock ends with this block: handlers need the mutex to finish, and
        // holding it during the join would deadlock.
        d->stopping = true;
    }
    d->wake.notify_all();
    // After a join the thread is no longer joinable, so a second stop() or the destructor does
    // nothing here.
    if (d->thread.joinable()) {
        d->server->stop();
        d->thread.join();
    }
}

// Uses the host as given to start() and the port actually bound, so it is meaningful only after a
// successful start.
QString TalvoStandIn::url() const {
    return QStringLiteral("%1://%2:%3%4")
        .arg(d->tls ? QLatin1String("https") : QLatin1String("http"), d->host)
        .arg(d->port)
        .arg(QLatin1String(kPath));
}

// Replaces the definition for that language and program; later requests see it at once, as the
// JSON is parsed on each lookup.
void TalvoStandIn::setDefinition(int language, const QString &program, const QString &json) {
    std::lock_guard lock(d->mutex);
    d->definitions.insert(Private::key(language, program), json);
}

// nullopt brings back the normal answers.
void TalvoStandIn::setExitCode(std::optional<int> exitCode) {
    std::lock_guard lock(d->mutex);
    d->exitCode = exitCode;
}

// Status 0 turns the raw reply off again.
void TalvoStandIn::setRawReply(int status, const QByteArray &body) {
    std::lock_guard lock(d->mutex);
    d->rawStatus = status;
    d->rawBody = body;
}

// A handler that is already waiting keeps its old delay.
void TalvoStandIn::setDelay(std::chrono::milliseconds delay) {
    std::lock_guard lock(d->mutex);
    d->delay = delay;
}

// Returns a copy taken under the lock, so the caller can go through it while new requests arrive.
QList<TalvoStandIn::Request> TalvoStandIn::requests() const {
    std::lock_guard lock(d->mutex);
    return d->requests;
}

} // namespace suite
