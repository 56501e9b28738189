/*
 * Turns one JSON-RPC request text into one reply text. handleReply first lets RequestRead take the
 * members straight from the text and, when that yields nothing, builds the tree with parseRequest.
 * ScannedParams and TreeParams put both readings behind ParamsReader, so run() holds a single
 * dispatch for the two. run() finds the session, checks the login where a method needs one, and
 * leaves a data packet or a result tree in an Outcome. Failures travel as exceptions, which
 * handleReply turns into a code and a message before it writes the reply and the log line.
 */
#include "RequestHandler.h"

#include "Database.h"
#include "DeltaText.h"
#include "LogField.h"
#include "ProviderService.h"
#include "ProviderSpec.h"
#include "RemoteMethods.h"
#include "ReplyText.h"
#include "RequestRead.h"
#include "RequestScan.h"
#include "RpcError.h"
#include "ServerContext.h"

#include "platform/core/Exception.h"
#include "platform/core/JsonScanner.h"
#include "platform/core/VariantJson.h"

#include <nlohmann/json.hpp>

#include <QElapsedTimer>

#include <sodium.h>

#include <climits>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>

namespace server {

using nlohmann::json;
using platform::Variant;

namespace {

// The class ids and program ids of the server object (remote and local identities).
bool knownIdentity(const QString &classId, const QString &progId) {
    static const QStringList classes{QStringLiteral("{1B788F33-A32C-4DDB-9B88-642B7137445C}"),
                                     QStringLiteral("{C6899716-ADE6-4EFB-B307-587F402AF57E}")};
    static const QStringList progs{QStringLiteral("KGnZelto.KGnZeltoDmr"),
                                   QStringLiteral("KGnZeltoBD.KGnZelto")};
    // One match is enough: a known class id is accepted whatever the program id says, and the
    // reverse. With both texts empty nothing matches, so an object.create that names no identity
    // is refused.
    for (const QString &c : classes)
        if (classId.compare(c, Qt::CaseInsensitive) == 0)
            return true;
    for (const QString &p : progs)
        if (progId.compare(p, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

QString str(const std::string &s) {
    return QString::fromStdString(s);
}

// The errors of a member of `params` that the handler reads as a text, in both readings.
RpcError missingParameter(const char *name) {
    return RpcError(rpc::InvalidParams,
                    QStringLiteral("Missing parameter \"%1\"").arg(QLatin1String(name)));
}
RpcError notAText(const char *name) {
    return RpcError(rpc::InvalidParams,
                    QStringLiteral("Parameter \"%1\" must be a text").arg(QLatin1String(name)));
}

// Returns a reference into `params`, valid only while that tree lives. A member that is present
// but null counts as found; textMember then reports it as not a text instead of missing.
const json &member(const json &params, const char *name) {
    auto it = params.find(name);
    if (it == params.end())
        throw missingParameter(name);
    return *it;
}

QString textMember(const json &params, const char *name) {
    const json &v = member(params, name);
    if (!v.is_string())
        throw notAText(name);
    return str(v.get<std::string>());
}

QString optionalText(const json &params, const char *name) {
    // Absent and null both give an empty text, but a number or an object is still an error and is
    // not converted.
    auto it = params.find(name);
    if (it == params.end() || it->is_null())
        return {};
    if (!it->is_string())
        throw notAText(name);
    return str(it->get<std::string>());
}

/// `[{"name":"P_X","type":"int16","value":3}, ...]`: a named variant in its wire form
/// (text as {"type":"text","value":"..."} or a bare "value" string, null as "value": null).
ParamList paramsOf(const json &params) {
    ParamList list;
    auto it = params.find("params");
    if (it == params.end() || it->is_null())
        return list;
    if (!it->is_array())
        throw RpcError(rpc::InvalidParams, QStringLiteral("\"params\" must be an array"));
    for (const json &p : *it) {
        // The order of the tests matters: operator[] on a const tree requires the key to exist, so
        // contains() has to run before it.
        if (!p.is_object() || !p.contains("name") || !p["name"].is_string())
            throw RpcError(rpc::InvalidParams, QStringLiteral("A parameter needs a name"));
        Param prm;
        prm.name = str(p["name"].get<std::string>());
        // An absent type reads as an empty one. A type that is not a string makes value() raise a
        // json::exception, which handleReply answers as invalid parameters.
        const std::string type = p.value("type", std::string());
        // Stands in for a missing "value", so that leaving it out means the same as sending null.
        // It is static because `value` below is a reference and must not point at a temporary.
        static const json kNull;
        const auto valueIt = p.find("value");
        const json &value = valueIt == p.end() ? kNull : *valueIt;
        try {
            // RequestRead's own reader converts through the same function, which keeps the two
            // readings alike. The error is raised again below to add the parameter's name.
            prm.value = RequestRead::paramValue(type, value);
        } catch (const platform::ConversionError &e) {
            throw RpcError(rpc::InvalidParams,
                           QStringLiteral("Parameter %1: %2").arg(prm.name, e.message()));
        }
        list << prm;
    }
    return list;
}

/// What the handler reads of a request's `params`, from its tree or from a RequestRead.
class ParamsReader {
public:
    virtual ~ParamsReader() = default;
    /// A member that must be a text.
    virtual QString text(const char *name) const = 0;
    /// A member that may be a text, null or absent (empty then).
    virtual QString optionalText(const char *name) const = 0;
    // This and args() are not const because the scanned reading moves its lists out: take each at
    // most once per request.
    virtual ParamList typedParams() = 0;
    virtual QList<Variant> args() = 0;
    /// -1 when absent.
    virtual int maxErrors() const = 0;
};

class TreeParams final : public ParamsReader {
public:
    // Keeps only a reference, so the request tree must outlive this reader; handleReply holds it
    // until run() has returned.
    explicit TreeParams(const json &params) : m_params(params) {}
    QString text(const char *name) const override { return textMember(m_params, name); }
    QString optionalText(const char *name) const override {
        // Qualified because the member function of the same name hides the free one inside the
        // class.
        return server::optionalText(m_params, name);
    }
    ParamList typedParams() override { return paramsOf(m_params); }
    QList<Variant> args() override {
        QList<Variant> args;
        if (auto a = m_params.find("args"); a != m_params.end() && !a->is_null()) {
            if (!a->is_array())
                throw RpcError(rpc::InvalidParams, QStringLiteral("\"args\" must be an array"));
            try {
                for (const json &v : *a)
                    args << platform::variantFromJson(v);
            } catch (const platform::ConversionError &e) {
                throw RpcError(rpc::InvalidParams, e.message());
            }
        }
        return args;
    }
    int maxErrors() const override {
        // Unlike "args", a null here is an error, as is 2.0, which the parser holds as a float.
        // Only leaving the member out gives the default.
        if (auto me = m_params.find("maxErrors"); me != m_params.end()) {
            if (!me->is_number_integer())
                throw RpcError(rpc::InvalidParams,
                               QStringLiteral("\"maxErrors\" must be an integer"));
            // Past 32 bits it would be cut to another count, 4294967296 to 0.
            const bool fits =
                me->is_number_unsigned()
                    ? me->get<std::uint64_t>() <= std::uint64_t(INT_MAX)
                    : me->get<std::int64_t>() >= INT_MIN && me->get<std::int64_t>() <= INT_MAX;
            if (!fits)
                throw RpcError(rpc::InvalidParams,
                               QStringLiteral("\"maxErrors\" must be an integer of 32 bits"));
            // The value is known to fit by now, so the conversion keeps it. Negative counts pass
            // through, and a sent -1 cannot be told from an absent member.
            return me->get<int>();
        }
        return -1;
    }

private:
    const json &m_params;
};

/// The members a RequestRead took, with the same errors for those that are absent or null.
class ScannedParams final : public ParamsReader {
public:
    explicit ScannedParams(RequestRead &read) : m_read(read) {}
    QString text(const char *name) const override {
        const RequestRead::Text &t = member(name);
        if (t.state == RequestRead::Text::State::Absent)
            throw missingParameter(name);
        if (t.state == RequestRead::Text::State::Null)
            throw notAText(name);
        return t.text;
    }
    QString optionalText(const char *name) const override { return member(name).text; }
    // The lists are handed over instead of copied, since a parameter may be a long text. A second
    // call would find a moved-from list.
    ParamList typedParams() override { return std::move(m_read.params); }
    QList<Variant> args() override { return std::move(m_read.args); }
    /// The reader gives up on a request with this member.
    int maxErrors() const override { return -1; }

private:
    const RequestRead::Text &member(const char *name) const {
        // A null pointer means that the name is not in RequestRead's table of text members, which
        // is a programming mistake and not a client's. A new text parameter used in run()
        // therefore needs an entry there as well.
        if (const RequestRead::Text *t = m_read.text(name))
            return *t;
        throw std::logic_error("a request member that RequestRead does not read");
    }

    RequestRead &m_read;
};

/// The request's tree, refusing nesting past kMaxNesting as it is read. An apply's delta is left
/// out: it is read change by change from the text (DeltaText).
json parseRequest(const QByteArray &body) {
    bool inParams = false;
    const json::parser_callback_t read = [&inParams](int depth, json::parse_event_t event,
                                                     json &parsed) {
        using Event = json::parse_event_t;
        // The outermost object starts at depth 0, so 64 levels pass and the 65th is refused. The
        // RpcError leaves json::parse unchanged, because the catch below takes only parse errors.
        if ((event == Event::object_start || event == Event::array_start) &&
            depth >= RequestHandler::kMaxNesting)
            throw RpcError(rpc::InvalidRequest,
                           QStringLiteral("The request nests arrays and objects deeper than %1 "
                                          "levels")
                               .arg(RequestHandler::kMaxNesting));
        if (event == Event::key) {
            // Keys of the request itself arrive at depth 1 and those of its members at depth 2.
            // Remembering the last depth 1 key limits the omission to `params.delta`; a "delta"
            // inside another member stays in the tree. Returning false drops the key together with
            // its value.
            if (depth == 1)
                inParams = parsed == "params";
            else if (depth == 2 && inParams && parsed == "delta")
                return false;
        }
        return true;
    };
    try {
        return json::parse(body.constBegin(), body.constEnd(), read);
    } catch (const json::parse_error &e) {
        // The library quotes the token it stopped in, which may be most of the body.
        constexpr std::size_t kShown = 200;
        const std::string_view what(e.what());
        // Latin-1 turns each byte into one character, so a cut after 200 bytes cannot leave half a
        // UTF-8 sequence behind.
        QString text = QString::fromLatin1(what.substr(0, kShown));
        if (what.size() > kShown)
            text += QStringLiteral("...");
        throw RpcError(rpc::ParseError, QStringLiteral("Parse error: %1").arg(text));
    }
}

/// The request's id as it was written: a number outside the 64-bit range, or with a fraction
/// or an exponent, would otherwise be echoed as a rounded float. The last "id" member counts,
/// as in the parsed request.
std::string idAsSent(const QByteArray &body, const json &id) {
    // Only floats lose their written form. An id of 1.50 would come back as 1.5, and
    // 18446744073709551616, one past the unsigned range, is held as a float too. Integers, texts
    // and null are written from the tree.
    if (!id.is_number_float())
        return id.dump();
    try {
        platform::JsonScanner in(std::string_view(body.constData(), std::size_t(body.size())));
        std::string scratch;
        std::string_view raw;
        if (in.enterObject())
            do {
                // The key has to be compared before the value is read, and each later "id"
                // overwrites the earlier one. `raw` is a view of the body, copied only on return.
                if (in.key(scratch) == "id")
                    raw = in.rawValue();
                else
                    in.skipValue();
            } while (in.nextInObject());
        if (!raw.empty())
            return std::string(raw);
    } catch (const platform::JsonSyntaxError &) {
    }
    return id.dump();
}

} // namespace

RequestHandler::RequestHandler(Database &db, const ServerConfig &config)
    : m_ctx(std::make_unique<ServerContext>(db, config)) {
    // sodium_init() returns 1 when the library is already initialised, so only a negative result
    // is a failure and a second handler in the same process can be built.
    if (sodium_init() < 0)
        throw platform::OutOfResources(QStringLiteral("The cryptography library cannot start"));
    db.setStatementTimeout(config.statementTimeoutMs);
}

// Defined here because the header only declares ServerContext, and unique_ptr needs the complete
// type to delete it.
RequestHandler::~RequestHandler() = default;

ServerContext &RequestHandler::context() {
    return *m_ctx;
}

void RequestHandler::setLogSink(std::function<void(const QString &)> sink) {
    // Assigned without a lock, while handleReply reads the sink on every request: set it before
    // requests are served. An empty function turns the request lines off.
    m_ctx->log = std::move(sink);
}

QByteArray RequestHandler::errorReply(int code, const QString &message) {
    // The id is null, as JSON-RPC asks when the request's own id could not be read.
    const json reply{{"jsonrpc", "2.0"},
                     {"id", nullptr},
                     {"error", {{"code", code}, {"message", message.toStdString()}}}};
    return QByteArray::fromStdString(reply.dump());
}

RequestHandler::Admission RequestHandler::admitLargeBody(std::string_view text, bool complete) {
    // Looks for the object id in the raw text. When a partial body does not show one yet the
    // answer is Undecided, so the caller can ask again with more text; a complete body without one
    // is refused. A session that exists but has not logged in is refused as well.
    const std::string object = RequestScan::object(text);
    if (object.empty())
        return complete ? Admission::Refuse : Admission::Undecided;
    if (object.size() > 64) // an object id is 32 hex digits
        return Admission::Refuse;
    try {
        return m_ctx->sessions.find(QString::fromStdString(object)).loggedIn ? Admission::Admit
                                                                             : Admission::Refuse;
    } catch (const RpcError &) {
        return Admission::Refuse; // no such session
    } catch (const platform::Exception &) {
        return Admission::Refuse; // the database could not tell: the request is not read
    }
}

QByteArray RequestHandler::handle(const QByteArray &body, const QString &peer) {
    return handleReply(body, peer).toByteArray();
}

ReplyText RequestHandler::handleReply(const QByteArray &body, const QString &peer) {
    return handleReply(body, peer, Reading::Scanned);
}

namespace {

/// What a request's method yields: a data packet already in JSON text, or a result tree.
struct Outcome {
    // Goes into the log line; the dash stays when a request fails before it names a class, method
    // or provider.
    QString target = QStringLiteral("-");
    ReplyText packet;
    bool hasPacket = false;
    json result;
};

// Fills `out` step by step instead of returning it, so that the target set before an exception
// still reaches the log. `body` comes along besides `params` because an apply's delta is read from
// the text.
void run(ServerContext &ctx, const QString &method, ParamsReader &params, const QByteArray &body,
         const QString &peer, Outcome &out) {
    if (method == QLatin1String("object.create")) {
        const QString classId = params.optionalText("classId");
        const QString progId = params.optionalText("progId");
        // Set before the check, so that a refused identity appears in the error and in the log.
        // The class id wins when both are given.
        out.target = classId.isEmpty() ? progId : classId;
        if (!knownIdentity(classId, progId))
            throw RpcError(rpc::InvalidParams,
                           QStringLiteral("Unknown server object class: %1").arg(out.target));
        out.result = json{{"object", ctx.sessions.create(out.target, peer).toStdString()}};
    } else if (method == QLatin1String("object.release")) {
        const Session s = ctx.sessions.find(params.text("object"));
        ctx.sessions.release(s.id);
        out.result = json::object();
    } else if (method == QLatin1String("object.invoke")) {
        const Session s = ctx.sessions.find(params.text("object"));
        const QString name = params.text("method");
        out.target = name;
        // The method name must be known first, because a few methods, such as those that log in,
        // have to work on a session that has not logged in yet.
        if (!s.loggedIn && !RemoteMethods::allowedBeforeLogin(name))
            throw RpcError(rpc::NotLoggedIn, QStringLiteral("The session has not logged in"));
        // The list is written out again after the call, so the client receives the arguments as
        // the call leaves them.
        QList<Variant> args = params.args();
        RemoteMethods methods(ctx);
        const Variant r = methods.invoke(s, name, args);
        json outArgs = json::array();
        for (const Variant &v : args)
            outArgs.push_back(platform::variantToJson(v));
        out.result = json{{"result", platform::variantToJson(r)}, {"args", outArgs}};
    } else if (method.startsWith(QLatin1String("provider."))) {
        // These checks come before the exact method is looked at: an unknown "provider." method
        // with a bad session gets the session's error, and MethodNotFound only once session, login
        // and provider are in order.
        const Session s = ctx.sessions.find(params.text("object"));
        out.target = params.text("provider");
        if (!s.loggedIn)
            throw RpcError(rpc::NotLoggedIn, QStringLiteral("The session has not logged in"));
        const ProviderSpec *p = findProvider(out.target);
        if (!p)
            throw RpcError(rpc::InvalidParams,
                           QStringLiteral("Unknown provider: %1").arg(out.target));
        ProviderService service(ctx);
        if (method == QLatin1String("provider.getRecords")) {
            service.getRecords(s, *p, params.optionalText("commandText"), params.typedParams(),
                               out.packet);
            // Set only after getRecords has returned. If it throws with the packet partly written,
            // the error reply is built without looking at the packet.
            out.hasPacket = true;
        } else if (method == QLatin1String("provider.applyUpdates")) {
            const int maxErrors = params.maxErrors();
            // parseRequest left the delta out of the tree, so it is found in the body text here,
            // and its absence can only be noticed at this point.
            const auto delta = RequestScan::paramsMember(
                std::string_view(body.constData(), std::size_t(body.size())), "delta");
            if (!delta)
                throw RpcError(rpc::InvalidParams, QStringLiteral("Missing parameter \"delta\""));
            out.result = service.applyUpdates(s, *p, DeltaText(*delta), maxErrors);
        } else if (method == QLatin1String("provider.execute")) {
            const int n = service.execute(s, *p, params.text("commandText"), params.typedParams());
            out.result = json{{"rowsAffected", n}};
        } else {
            throw RpcError(rpc::MethodNotFound, QStringLiteral("Unknown method: %1").arg(method));
        }
    } else {
        throw RpcError(rpc::MethodNotFound, QStringLiteral("Unknown method: %1").arg(method));
    }
}

} // namespace

ReplyText RequestHandler::handleReply(const QByteArray &body, const QString &peer,
                                      Reading reading) {
    QElapsedTimer timer;
    timer.start();
    // These start values live outside the try block, so a request that fails before its id or
    // method is read still gets a well-formed reply and log line.
    std::string id = "null";
    QString method = QStringLiteral("-");
    Outcome outcome;
    // Zero means success in the rest of the function, so an rpc code must not be zero.
    int errorCode = 0;
    QString errorMessage;

    try {
        std::optional<RequestRead> scanned;
        if (reading == Reading::Scanned)
            scanned =
                RequestRead::read(std::string_view(body.constData(), std::size_t(body.size())));
        // Once run() has started there is no way back to the tree: its errors go to the handlers
        // below, so a request is not carried out twice.
        if (scanned) {
            id = std::move(scanned->id);
            method = scanned->method;
            ScannedParams params(*scanned);
            run(*m_ctx, method, params, body, peer, outcome);
        } else {
            const json request = parseRequest(body);
            if (!request.is_object())
                throw RpcError(rpc::InvalidRequest,
                               QStringLiteral("The request must be an object"));
            // Read ahead of the other checks so that their errors carry the client's id. A
            // boolean, array or object is refused and answered with null, and a request without an
            // id is answered with null too.
            if (auto it = request.find("id"); it != request.end()) {
                if (!(it->is_null() || it->is_string() || it->is_number()))
                    throw RpcError(rpc::InvalidRequest, QStringLiteral("Invalid id"));
                id = idAsSent(body, *it);
            }
            if (request.value("jsonrpc", std::string()) != "2.0")
                throw RpcError(rpc::InvalidRequest, QStringLiteral("\"jsonrpc\" must be \"2.0\""));
            auto m = request.find("method");
            if (m == request.end() || !m->is_string())
                throw RpcError(rpc::InvalidRequest, QStringLiteral("The request needs a method"));
            method = str(m->get<std::string>());
            // By reference: a copy of the parameters would copy the whole delta of an apply.
            static const json kNoParams = json::object();
            // Absent params count as an empty object, and the method then reports the member it
            // misses. A null is not an object and is refused.
            const auto paramsIt = request.find("params");
            const json &params = paramsIt == request.end() ? kNoParams : *paramsIt;
            if (!params.is_object())
                throw RpcError(rpc::InvalidParams, QStringLiteral("\"params\" must be an object"));
            TreeParams reader(params);
            run(*m_ctx, method, reader, body, peer, outcome);
        }
    } catch (const RpcError &e) {
        // The first matching handler wins, so the special types stand before the general ones.
        // Behind std::exception, the json and out-of-memory handlers would not be reached.
        errorCode = e.code();
        errorMessage = e.message();
    } catch (const platform::ConversionError &e) {
        errorCode = rpc::InvalidParams;
        errorMessage = e.message();
    } catch (const platform::DatabaseError &e) {
        errorCode = rpc::DatabaseFailure;
        errorMessage = e.message();
    } catch (const platform::Exception &e) {
        errorCode = rpc::RemoteMethodFailure;
        errorMessage = e.message();
    } catch (const json::exception &e) {
        errorCode = rpc::InvalidParams;
        errorMessage = QStringLiteral("Invalid parameters: %1").arg(QLatin1String(e.what()));
    } catch (const std::bad_alloc &) {
        errorCode = rpc::DatabaseFailure;
        errorMessage = QStringLiteral("The server ran out of memory");
    } catch (const std::exception &e) {
        errorCode = rpc::RemoteMethodFailure;
        errorMessage = QString::fromUtf8(e.what());
    }

    ReplyText out;
    if (errorCode) {
        // The id is already JSON text, so the envelope is joined as text; passing it through a
        // tree could round it again. The replace handler matters because this runs outside the try
        // block: with the default one, invalid UTF-8 in a message would throw out of handleReply.
        out.append("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"error\":" +
                   json{{"code", errorCode}, {"message", errorMessage.toStdString()}}.dump(
                       -1, ' ', false, json::error_handler_t::replace) +
                   "}");
    } else {
        out.append("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"result\":");
        // Moving the packet passes its chunks on as they are, between the opening text and the
        // closing brace.
        if (outcome.hasPacket)
            out.append(std::move(outcome.packet));
        else
            out.append(outcome.result.dump(-1, ' ', false, json::error_handler_t::replace));
        out.append("}", 1);
    }
    if (m_ctx->log) {
        // Appended field by field: a field's own "%1" is no place for the next one.
        QString line = logField(peer);
        line += QLatin1Char(' ');
        // Method and target come from the client, so their lengths are cut to keep a log line
        // short.
        line += logField(QStringView(method).left(40));
        line += QLatin1Char(' ');
        line += logField(QStringView(outcome.target).left(60));
        line += QLatin1Char(' ');
        line += QString::number(timer.elapsed());
        // A line ends like "12ms ok", or "12ms error" and the code. The message is left out
        // because it can quote values from the request.
        if (errorCode) {
            line += QLatin1String("ms error ");
            line += QString::number(errorCode);
        } else {
            line += QLatin1String("ms ok");
        }
        m_ctx->logLine(line);
    }
    return out;
}

} // namespace server
