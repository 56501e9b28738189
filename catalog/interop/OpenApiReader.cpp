/*
 * Turns the text of an OpenAPI 3.0 or 3.1 document, JSON or YAML, into the endpoints, items and
 * notes of an ImportedDocument. The text first becomes one ordered_json tree, whose member order
 * sets the order of endpoints and items. A Reader then walks the paths and builds an endpoint for
 * each POST operation: address and name, parameters, security, and last the body schema, flattened
 * into a list whose items name their parent by index. The Reader's methods share the tree, the
 * growing result and a stack of open schema references. A refusal is thrown as a
 * platform::Exception, so no partial result is returned.
 */
#include "catalog/interop/OpenApiReader.h"

#include "platform/core/Exception.h"

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include <QRegularExpression>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace catalog {

using nlohmann::ordered_json;

namespace {

QString q(const std::string &text) {
    return QString::fromStdString(text);
}

// Fills both placeholders in one arg call, so a "%2" inside a path or a schema name is not taken
// for a placeholder. Being noreturn, it lets callers go on using what they have just checked
// without an else branch.
[[noreturn]] void refuse(const std::string &place, const QString &why) {
    throw platform::Exception(QStringLiteral("OpenAPI %1: %2").arg(q(place), why));
}

// YAML to JSON, counting values so that aliases cannot multiply a small text into a huge tree.
class YamlConverter {
public:
    // Converts depth first, with the root at depth 0. Both limits are checked before a node is
    // opened, so a tree that is too large or too deep stops at the first value past the limit.
    // Values are counted, keys are not: a map of two scalars counts as 3. The counter runs over
    // the whole document, so use a new converter for each one.
    ordered_json convert(const YAML::Node &node, int depth) {
        if (++m_nodes > OpenApiReader::kMaxNodes)
            throw platform::Exception(
                QStringLiteral("OpenAPI: the document holds more than %1 values")
                    .arg(OpenApiReader::kMaxNodes));
        if (depth > 256)
            throw platform::Exception(
                QStringLiteral("OpenAPI: the document nests deeper than 256 levels (line %1)")
                    .arg(node.Mark().line + 1));
        switch (node.Type()) {
        case YAML::NodeType::Map: {
            ordered_json out = ordered_json::object();
            for (const auto &pair : node) {
                if (!pair.first.IsScalar())
                    throw platform::Exception(
                        QStringLiteral("OpenAPI: a key that is not a text at line %1")
                            .arg(pair.first.Mark().line + 1));
                out[pair.first.Scalar()] = convert(pair.second, depth + 1);
            }
            return out;
        }
        case YAML::NodeType::Sequence: {
            ordered_json out = ordered_json::array();
            for (const auto &item : node)
                out.push_back(convert(item, depth + 1));
            return out;
        }
        case YAML::NodeType::Scalar:
            return scalar(node);
        case YAML::NodeType::Null:
        case YAML::NodeType::Undefined:
            break;
        }
        // A key with nothing after it ("example:") arrives here as a null, not as an empty text.
        return nullptr;
    }

private:
    // Plain scalars are typed the way YAML's core schema types them; quoted ones stay texts.
    static ordered_json scalar(const YAML::Node &node) {
        const std::string &s = node.Scalar();
        // yaml-cpp gives quoted scalars the tag "!". Testing it first keeps "007" or "true" in
        // quotes a text, where the plain forms become 7 and a boolean.
        if (node.Tag() == "!")
            return s;
        if (s == "true" || s == "True" || s == "TRUE")
            return true;
        if (s == "false" || s == "False" || s == "FALSE")
            return false;
        if (s == "null" || s == "~" || s == "Null" || s == "NULL")
            return nullptr;
        if (!s.empty()) {
            const QString text = q(s);
            bool ok = false;
            const qlonglong i = text.toLongLong(&ok);
            // A leading plus is kept out of both number branches: "+49" passes toLongLong but is
            // held back here, and the pattern below has no plus in front, so it stays the text
            // "+49". An integer too large for 64 bits fails toLongLong and goes on to the double
            // branch.
            if (ok && text.front() != u'+')
                return i;
            const double d = text.toDouble(&ok);
            if (ok && std::isfinite(d) &&
                text.contains(QRegularExpression(QStringLiteral("^-?[0-9.]+([eE][-+]?[0-9]+)?$"))))
                return d;
        }
        return s;
    }

    int m_nodes = 0;
};

// Checks the size before any parsing, then picks the parser by the first character that is not
// white space. Either way the result is the same kind of tree, so the Reader does not know which
// form the document had.
ordered_json parseDocument(const QByteArray &text) {
    if (text.size() > OpenApiReader::kMaxBytes)
        throw platform::Exception(
            QStringLiteral("OpenAPI: the document has %1 bytes, more than the %2 an import takes")
                .arg(text.size())
                .arg(OpenApiReader::kMaxBytes));
    const QByteArray trimmed = text.trimmed();
    if (trimmed.isEmpty())
        throw platform::Exception(QStringLiteral("OpenAPI: the document is empty"));
    // An opening brace means JSON, even though YAML could read it as a flow map. JSON has no
    // aliases, so the byte limit already bounds its tree and no values are counted here.
    if (trimmed.startsWith('{')) {
        try {
            // Deeper nesting would take the recursive steps after parsing (comparison, dump)
            // past the stack; YAML has the same limit.
            const ordered_json::parser_callback_t depth = [](int level, ordered_json::parse_event_t,
                                                             ordered_json &) {
                // This exception is not a json one, so it leaves parse() past both handlers below
                // and reaches the caller with its own message.
                if (level > 256)
                    throw platform::Exception(
                        QStringLiteral("OpenAPI: the document nests deeper than 256 levels"));
                return true;
            };
            // The parser sees the trimmed text, so the byte in the error message counts from the
            // opening brace.
            return ordered_json::parse(trimmed.constData(), trimmed.constData() + trimmed.size(),
                                       depth);
        } catch (const nlohmann::json::parse_error &e) {
            // The more specific handler has to come first. The general one after it takes errors
            // that are not about syntax, such as a number too large for a double.
            throw platform::Exception(QStringLiteral("OpenAPI: not valid JSON at byte %1: %2")
                                          .arg(e.byte)
                                          .arg(QString::fromUtf8(e.what())));
        } catch (const nlohmann::json::exception &e) {
            throw platform::Exception(
                QStringLiteral("OpenAPI: not valid JSON: %1").arg(QString::fromUtf8(e.what())));
        }
    }
    try {
        // YAML gets the untrimmed text, so that the lines in messages match the document when it
        // starts with blank lines. yaml-cpp counts lines and columns from 0, hence the + 1 in the
        // messages.
        const YAML::Node root = YAML::Load(text.toStdString());
        return YamlConverter().convert(root, 0);
    } catch (const YAML::Exception &e) {
        throw platform::Exception(
            QStringLiteral("OpenAPI: not valid YAML at line %1, column %2: %3")
                .arg(e.mark.line + 1)
                .arg(e.mark.column + 1)
                .arg(q(e.msg)));
    }
}

// Gives a string without its quotes, null as a null QString, and the rest as JSON text: true
// becomes "true", 12 becomes "12", and an object its compact dump.
QString textOf(const ordered_json &v) {
    if (v.is_string())
        return q(v.get<std::string>());
    if (v.is_null())
        return {};
    return q(v.dump());
}

/// The member `key` of an object; null for anything else.
const ordered_json &get(const ordered_json &o, const char *key) {
    // Static, so the reference handed back for a missing member stays valid after the call.
    static const ordered_json none;
    if (!o.is_object())
        return none;
    const auto it = o.find(key);
    return it != o.end() ? *it : none;
}

/// An endpoint code: an integer from 1 to 32767.
bool isCode16(const ordered_json &v) {
    // An unsigned number too large for int64 turns negative in the conversion and fails the lower
    // bound. A code written as 5.0 or "5" is not an integer here and is turned down as well.
    return v.is_number_integer() && v.get<std::int64_t>() >= 1 && v.get<std::int64_t>() <= 32767;
}

// An absent member, a member that is not a string and a value that is not an object all give an
// empty string, so callers test for empty and cannot tell these apart.
std::string member(const ordered_json &o, const char *key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

class Reader {
public:
    // Keeps a reference, not a copy: the tree must outlive the Reader, and the pointers the
    // methods pass around lead into it.
    explicit Reader(const ordered_json &root) : m_root(root) {}

    // Adds to m_doc as it goes, so it is meant to be called once per Reader. A document needs a
    // POST operation to be accepted; other methods only leave a note.
    ImportedDocument read() {
        if (!m_root.is_object())
            refuse("(document)", QStringLiteral("the document is not an object"));
        // A version given as a number counts as missing, since member() returns only strings.
        const std::string version = member(m_root, "openapi");
        if (!(version.starts_with("3.0") || version.starts_with("3.1")))
            refuse("openapi", QStringLiteral("version \"%1\" is not 3.0 or 3.1 (a Swagger 2.0 "
                                             "document must be converted first)")
                                  .arg(q(version)));
        const auto paths = m_root.find("paths");
        if (paths == m_root.end() || !paths->is_object())
            refuse("paths", QStringLiteral("the document has no paths"));
        for (auto p = paths->begin(); p != paths->end(); ++p) {
            const std::string pathPlace = "paths." + p.key();
            // A path item may itself be a reference. From here on the resolved item is used, while
            // places and names keep the path as the document writes it.
            const ordered_json &item = resolve(p.value(), pathPlace);
            if (!item.is_object())
                refuse(pathPlace, QStringLiteral("the path item is not an object"));
            for (auto op = item.begin(); op != item.end(); ++op) {
                static const std::vector<std::string> methods{"get",  "put",   "delete", "options",
                                                              "head", "patch", "trace"};
                // Keys that are neither post nor a listed method, such as "parameters" or
                // "servers", pass without a note; operation() reads those two from the item it is
                // handed.
                if (op.key() == "post") {
                    m_doc.endpoints.append(
                        operation(p.key(), item, op.value(), pathPlace + ".post"));
                } else if (std::find(methods.begin(), methods.end(), op.key()) != methods.end()) {
                    m_doc.notes << QStringLiteral("%1 %2 left out: the catalog sends POST requests")
                                       .arg(q(op.key()).toUpper(), q(p.key()));
                }
            }
        }
        if (m_doc.endpoints.isEmpty())
            refuse("paths", QStringLiteral("the document has no POST operation"));
        return m_doc;
    }

private:
    // A local reference, followed to what it names; a reference outside the document or one
    // that does not resolve is refused.
    const ordered_json &follow(const std::string &ref, const std::string &place) {
        if (!ref.starts_with("#"))
            refuse(place, QStringLiteral("the reference \"%1\" points outside the document, "
                                         "which an import does not fetch")
                              .arg(q(ref)));
        // Walks the pointer one token at a time from the root. A bare "#" has an empty pointer and
        // gives the whole document. At the top of each round pos stands on the slash before the
        // next token.
        const ordered_json *at = &m_root;
        const std::string pointer = ref.substr(1);
        std::size_t pos = 0;
        while (pos < pointer.size()) {
            if (pointer[pos] != '/')
                refuse(place,
                       QStringLiteral("the reference \"%1\" is not a JSON pointer").arg(q(ref)));
            const std::size_t next = pointer.find('/', pos + 1);
            std::string token = pointer.substr(
                pos + 1, next == std::string::npos ? std::string::npos : next - pos - 1);
            // Undoes the pointer escapes: "~1" is a slash and "~0" a tilde. The index moves past
            // each replaced character, so "~01" gives "~1" and is not unescaped twice. With the
            // percent decoding after it, "~1pets~1%7Bid%7D" becomes "/pets/{id}", the key as it
            // stands under paths.
            for (std::size_t i = 0; (i = token.find('~', i)) != std::string::npos; ++i)
                token.replace(i, 2, i + 1 < token.size() && token[i + 1] == '1' ? "/" : "~");
            token = QUrl::fromPercentEncoding(QByteArray::fromStdString(token)).toStdString();
            // Only existing members and elements are followed. For a list the token must be all
            // digits and shorter than ten, so that stoul cannot overflow, and the index must lie
            // below the size.
            if (at->is_object() && at->contains(token)) {
                at = &(*at)[token];
            } else if (at->is_array() && !token.empty() && token.size() < 10 &&
                       std::all_of(token.begin(), token.end(), ::isdigit) &&
                       std::stoul(token) < at->size()) {
                at = &(*at)[std::stoul(token)];
            } else {
                refuse(place, QStringLiteral("the reference \"%1\" names nothing").arg(q(ref)));
            }
            pos = next == std::string::npos ? pointer.size() : next;
        }
        return *at;
    }

    // A value with its references followed (not schemas: those go through the reference path).
    const ordered_json &resolve(const ordered_json &value, const std::string &place) {
        // Follows chains of references until a value has none. What stands beside a "$ref" is
        // ignored, as only the target is returned. The list of seen references ends a loop such as
        // A to B to A with a refusal.
        const ordered_json *at = &value;
        std::vector<std::string> seen;
        while (at->is_object() && at->contains("$ref") && (*at)["$ref"].is_string()) {
            const std::string ref = (*at)["$ref"].get<std::string>();
            if (std::find(seen.begin(), seen.end(), ref) != seen.end())
                refuse(place, QStringLiteral("the reference \"%1\" refers to itself").arg(q(ref)));
            seen.push_back(ref);
            at = &follow(ref, place);
        }
        return *at;
    }

    const ordered_json *serverOf(const ordered_json &op, const ordered_json &item) {
        // The nearest level wins: operation, then path item, then document. An empty list counts
        // as none and passes the question on, and only the first server of the chosen list is
        // used.
        for (const ordered_json *holder : {&op, &item, &m_root}) {
            const auto s = holder->find("servers");
            if (s != holder->end() && s->is_array() && !s->empty())
                return &s->front();
        }
        return nullptr;
    }

    QString serverUrl(const ordered_json &op, const ordered_json &item, const std::string &place) {
        const ordered_json *server = serverOf(op, item);
        if (!server || !server->is_object())
            refuse(place, QStringLiteral("no server address (servers) is given"));
        QString url = q(member(*server, "url"));
        const auto vars = server->find("variables");
        if (vars != server->end() && vars->is_object())
            for (auto v = vars->begin(); v != vars->end(); ++v)
                url.replace(u'{' + q(v.key()) + u'}', textOf(get(v.value(), "default")));
        if (!(url.startsWith(QLatin1String("http://")) ||
              url.startsWith(QLatin1String("https://"))))
            refuse(place, QStringLiteral("the server address \"%1\" is not an http or https "
                                         "address")
                              .arg(url));
        // The path, which OpenAPI starts with a slash, goes into e.resource, so the address must
        // not end with one too.
        while (url.endsWith(u'/'))
            url.chop(1);
        return url;
    }

    // Builds one endpoint in a fixed order: address and texts, header and query parameters,
    // security, then body. Header items thus come first in e.items, an API key header next and the
    // body's elements last, which matters because parents are indexes into that list.
    ImportedEndpoint operation(const std::string &path, const ordered_json &item,
                               const ordered_json &opValue, const std::string &place) {
        const ordered_json &op = resolve(opValue, place);
        if (!op.is_object())
            refuse(place, QStringLiteral("the operation is not an object"));
        ImportedEndpoint e;
        e.place = q(place);
        e.url = serverUrl(op, item, place);
        const QString summary = q(member(op, "summary")).simplified();
        const QString operationId = q(member(op, "operationId"));
        e.operationId = operationId;
        // Falls back from the summary, with its white space collapsed, to the operationId and then
        // to the path, for example "POST /orders". The name is therefore never empty, and a blank
        // description can take it over below.
        e.name = !summary.isEmpty()       ? summary
                 : !operationId.isEmpty() ? operationId
                                          : QStringLiteral("POST %1").arg(q(path));
        const QString description = q(member(op, "description"));
        e.description = !description.trimmed().isEmpty() ? description : e.name;

        // Parameters of the path item, then of the operation (which win by name and place).
        std::vector<std::pair<std::string, const ordered_json *>> params;
        for (const ordered_json *holder : {&item, &op}) {
            const auto list = holder->find("parameters");
            if (list == holder->end())
                continue;
            if (!list->is_array())
                refuse(place, QStringLiteral("parameters is not a list"));
            for (std::size_t i = 0; i < list->size(); ++i) {
                const std::string pplace = place + ".parameters[" + std::to_string(i) + "]";
                const ordered_json &prm = resolve((*list)[i], pplace);
                if (!prm.is_object())
                    refuse(pplace, QStringLiteral("the parameter is not an object"));
                // The key joins place and name, as in "query:page", so a header and a query
                // parameter of the same name stay apart.
                const std::string key = member(prm, "in") + ":" + member(prm, "name");
                const auto same = std::find_if(params.begin(), params.end(),
                                               [&](const auto &p) { return p.first == key; });
                // An operation's parameter replaces the path item's in its old position, so the
                // order of the shared parameters does not change.
                if (same != params.end())
                    same->second = &prm;
                else
                    params.emplace_back(key, &prm);
            }
        }
        QUrlQuery query;
        for (std::size_t i = 0; i < params.size(); ++i) {
            const ordered_json &prm = *params[i].second;
            const std::string in = member(prm, "in");
            const QString name = q(member(prm, "name"));
            const std::string pplace = place + ".parameters." + name.toStdString();
            if (name.isEmpty())
                refuse(pplace, QStringLiteral("a parameter without a name"));
            // A copy, because the schema may be absent; then an empty object stands in and gives
            // the type S. The reference s below may lead into this copy, so it has to live for the
            // whole round.
            const ordered_json schema =
                prm.contains("schema") ? prm["schema"] : ordered_json::object();
            std::optional<QString> example;
            if (prm.contains("example"))
                example = textOf(prm["example"]);
            if (in == "header") {
                if (name.compare(QLatin1String("Content-Type"), Qt::CaseInsensitive) == 0 ||
                    name.compare(QLatin1String("Accept"), Qt::CaseInsensitive) == 0 ||
                    name.compare(QLatin1String("Authorization"), Qt::CaseInsensitive) == 0)
                    continue; // OpenAPI states these through the media type and security
                ImportedItem h;
                h.kind = QStringLiteral("H");
                h.name = name;
                const ordered_json &s = schemaOf(schema, pplace);
                h.type = scalarType(s, pplace);
                h.value = example ? example : exampleOf(s);
                // Must follow the assignment of h.value, because it clears the value when the
                // header takes it from another endpoint.
                valueFrom(s, h, pplace);
                e.items.append(h);
            } else if (in == "query") {
                // An optional query parameter without an example is left out. A required page
                // without one gives "?page=", and with the example 2 "?page=2". Path parameters
                // match none of the branches, so their {name} stays in the resource as written.
                if (prm.value("required", false) || example)
                    query.addQueryItem(name, example.value_or(QString()));
            } else if (in == "cookie") {
                refuse(pplace, QStringLiteral("cookie parameters are not held by the catalog"));
            }
        }
        e.resource = q(path);
        if (!query.isEmpty())
            e.resource += u'?' + query.toString(QUrl::FullyEncoded);

        security(op, e, place);
        body(op, e, place);
        return e;
    }

    // Maps the first scheme of the first requirement to the endpoint's authentication. Without a
    // requirement, or with an empty one, it returns early and e.auth keeps its initial value.
    void security(const ordered_json &op, ImportedEndpoint &e, const std::string &place) {
        const ordered_json *requirements = nullptr;
        // Presence alone decides: an operation with an empty security list overrides the
        // document's list and ends up without authentication.
        if (op.contains("security"))
            requirements = &op["security"];
        else if (m_root.contains("security"))
            requirements = &m_root["security"];
        if (requirements && !requirements->is_array())
            refuse(place + ".security", QStringLiteral("security is not a list"));
        if (!requirements || requirements->empty() || !requirements->front().is_object() ||
            requirements->front().empty())
            return;
        const std::string name = requirements->front().begin().key();
        const std::string splace = "components.securitySchemes." + name;
        const ordered_json *schemes = nullptr;
        if (m_root.contains("components") && m_root["components"].contains("securitySchemes"))
            schemes = &m_root["components"]["securitySchemes"];
        if (!schemes || !schemes->contains(name))
            refuse(place + ".security", QStringLiteral("the security scheme \"%1\" is not "
                                                       "declared")
                                            .arg(q(name)));
        const ordered_json &scheme = resolve((*schemes)[name], splace);
        const std::string type = member(scheme, "type");
        const QString http = q(member(scheme, "scheme")).toLower();
        if (type == "http" && http == QLatin1String("basic")) {
            e.auth = QStringLiteral("B");
        } else if ((type == "http" && http == QLatin1String("bearer")) || type == "oauth2" ||
                   type == "openIdConnect") {
            e.auth = QStringLiteral("R");
        } else if (type == "apiKey" && member(scheme, "in") == "header") {
            // An API key has no code in e.auth. It becomes a header item of type S whose value is
            // set to an empty text, not left unset.
            ImportedItem h;
            h.kind = QStringLiteral("H");
            h.name = q(member(scheme, "name"));
            h.type = QStringLiteral("S");
            h.value = QString();
            e.items.append(h);
        } else {
            refuse(splace, QStringLiteral("the security scheme (type \"%1\") is not one the "
                                          "catalog holds (basic, bearer, an API key header)")
                               .arg(q(type)));
        }
        const auto from = op.find("x-gnzelto-token-from");
        // Read only for endpoints with the code R, and passed over without a message when the
        // endpoint is not a code from 1 to 32767. get() gives null if the extension is not an
        // object, so the lookups inside run only on an object.
        if (e.auth == QLatin1String("R") && from != op.end() && isCode16(get(*from, "endpoint"))) {
            e.tokenSource = static_cast<qint16>((*from)["endpoint"].get<int>());
            if (from->contains("item"))
                e.tokenItem = textOf((*from)["item"]);
        }
    }

    // Chooses the media type, finds an example for the whole body and hands both to members(). An
    // operation without a requestBody, or with no content in it, returns before bodyFormat is set
    // and gets no elements.
    void body(const ordered_json &op, ImportedEndpoint &e, const std::string &place) {
        const auto rb = op.find("requestBody");
        if (rb == op.end())
            return;
        const std::string bplace = place + ".requestBody";
        const ordered_json &requestBody = resolve(*rb, bplace);
        const auto content = requestBody.find("content");
        if (content == requestBody.end() || !content->is_object() || content->empty())
            return;
        const ordered_json *media = nullptr;
        std::string mediaName;
        for (auto m = content->begin(); m != content->end(); ++m) {
            // Drops parameters, so "application/json; charset=utf-8" counts as JSON. JSON ends the
            // search at once, while a form type is only remembered: a body offering the form first
            // and JSON second still gets J.
            const QString type = q(m.key()).section(u';', 0, 0).trimmed().toLower();
            if (type == QLatin1String("application/json") ||
                type.endsWith(QLatin1String("+json"))) {
                media = &m.value();
                mediaName = m.key();
                e.bodyFormat = QStringLiteral("J");
                break;
            }
            if (type == QLatin1String("application/x-www-form-urlencoded") && !media) {
                media = &m.value();
                mediaName = m.key();
                e.bodyFormat = QStringLiteral("F");
            }
        }
        if (!media)
            refuse(bplace, QStringLiteral("the body's media type (%1) is neither JSON nor "
                                          "form-urlencoded")
                               .arg(q(content->begin().key())));
        const std::string mplace = bplace + ".content." + mediaName;
        if (!media->is_object())
            refuse(mplace, QStringLiteral("the media type is not an object"));
        // The Schema made from this copy points into it, so it must stay alive until members() has
        // returned. A media type without a schema gets an empty object here, which is then refused
        // as not being an object.
        const ordered_json schemaValue =
            media->contains("schema") ? (*media)["schema"] : ordered_json::object();
        // The single example wins over the first entry of examples. With neither it stays null,
        // and members() falls back to what each schema offers.
        ordered_json example;
        if (media->contains("example"))
            example = (*media)["example"];
        else if (media->contains("examples") && (*media)["examples"].is_object() &&
                 !(*media)["examples"].empty())
            example = get(resolve((*media)["examples"].begin().value(), mplace), "value");
        const Schema schema = flatten(schemaValue, mplace + ".schema");
        if (!schema.object)
            refuse(mplace + ".schema", QStringLiteral("the body is not an object, which the "
                                                      "catalog's elements describe"));
        // A parent of -1 marks the top-level elements.
        members(schema, example, -1, e, mplace + ".schema", 0);
        // Empties the stack of the references that led to the body schema itself. If they stayed,
        // the next operation using the same schema would be refused as cyclic.
        m_refs.clear();
    }

    // A schema with its references followed, and allOf merged into one object.
    struct Schema {
        // The schema at the end of the references. With allOf it is still the schema that holds
        // the list; the merged members are only in properties.
        const ordered_json *node = nullptr;
        bool object = false;
        std::vector<std::pair<std::string, const ordered_json *>> properties;
        std::vector<std::string> refs; ///< the references followed to reach it, to pop after
    };

    const ordered_json &schemaOf(const ordered_json &value, const std::string &place) {
        return resolve(value, place);
    }

    // Each call leaves the references it followed on m_refs, because the schema counts as open
    // while its members are read. The caller has to hand the result to pop() when done, in the
    // reverse order of the flatten() calls.
    Schema flatten(const ordered_json &value, const std::string &place) {
        Schema s;
        const ordered_json *at = &value;
        while (at->is_object() && at->contains("$ref") && (*at)["$ref"].is_string()) {
            const std::string ref = (*at)["$ref"].get<std::string>();
            // A reference met while it is still open would never end: a Node whose child is a Node
            // is refused when child is read. The same schema under two sibling members is fine,
            // since the first use has been popped by then.
            if (std::find(m_refs.begin(), m_refs.end(), ref) != m_refs.end()) {
                std::string chain;
                for (const std::string &r : m_refs)
                    chain += r + " -> ";
                refuse(place, QStringLiteral("the reference \"%1\" is cyclic (%2%1): the catalog "
                                             "holds finite bodies")
                                  .arg(q(ref), q(chain)));
            }
            m_refs.push_back(ref);
            s.refs.push_back(ref);
            at = &follow(ref, place);
        }
        s.node = at;
        if (!at->is_object())
            refuse(place, QStringLiteral("the schema is not an object"));
        for (const char *unsupported : {"oneOf", "anyOf", "not"})
            if (at->contains(unsupported))
                refuse(place, QStringLiteral("%1 is not held by the catalog, whose elements "
                                             "have one type each")
                                  .arg(QLatin1String(unsupported)));
        const QString type = typeName(*at);
        // Properties or allOf make an object even without a type. A schema with none of the three
        // is not an object: as a member it becomes a single value, as a body it is refused.
        s.object =
            type == QLatin1String("object") || at->contains("properties") || at->contains("allOf");
        if (at->contains("allOf")) {
            const ordered_json &all = (*at)["allOf"];
            if (!all.is_array())
                refuse(place, QStringLiteral("allOf is not a list"));
            for (std::size_t i = 0; i < all.size(); ++i) {
                const std::string aplace = place + ".allOf[" + std::to_string(i) + "]";
                Schema part = flatten(all[i], aplace);
                if (!part.object)
                    refuse(aplace, QStringLiteral("a part of allOf that is not an object"));
                // Later definitions win but keep the earlier position. Parts giving a and b,
                // followed by own properties b and c, result in a, b, c with the schema's own b.
                for (auto &p : part.properties) {
                    const auto same =
                        std::find_if(s.properties.begin(), s.properties.end(),
                                     [&](const auto &o) { return o.first == p.first; });
                    if (same != s.properties.end())
                        same->second = p.second;
                    else
                        s.properties.push_back(p);
                }
                // The part's references are closed once its properties are merged, so that two
                // parts of one allOf may name the same schema.
                pop(part);
            }
        }
        const auto props = at->find("properties");
        if (props != at->end()) {
            if (!props->is_object())
                refuse(place, QStringLiteral("properties is not an object"));
            for (auto p = props->begin(); p != props->end(); ++p) {
                const auto same = std::find_if(s.properties.begin(), s.properties.end(),
                                               [&](const auto &o) { return o.first == p.key(); });
                if (same != s.properties.end())
                    same->second = &p.value();
                else
                    s.properties.emplace_back(p.key(), &p.value());
            }
        }
        return s;
    }

    // Removes as many entries as the schema pushed, without comparing them. This takes off the
    // right ones only if everything flattened later has been popped already.
    void pop(const Schema &s) {
        for (std::size_t i = 0; i < s.refs.size(); ++i)
            m_refs.pop_back();
    }

    // Version 3.1 allows a list of types; the first that is not "null" counts, so ["null",
    // "string"] gives "string". The result is empty if no type is stated.
    static QString typeName(const ordered_json &schema) {
        const auto t = schema.find("type");
        if (t == schema.end())
            return {};
        if (t->is_string())
            return q(t->get<std::string>());
        if (t->is_array())
            for (const ordered_json &one : *t)
                if (one.is_string() && one.get<std::string>() != "null")
                    return q(one.get<std::string>());
        return {};
    }

    // Only the format "date" gives D; a string with "date-time" stays S. These letters are item
    // types, so F here is a number, unrelated to the F that bodyFormat uses for forms.
    QString scalarType(const ordered_json &schema, const std::string &place) {
        const QString type = typeName(schema);
        if (type == QLatin1String("integer"))
            return QStringLiteral("I");
        if (type == QLatin1String("number"))
            return QStringLiteral("F");
        if (type == QLatin1String("string") && member(schema, "format") == "date")
            return QStringLiteral("D");
        if (type == QLatin1String("object") || type == QLatin1String("array"))
            refuse(place, QStringLiteral("a %1 where the catalog holds a single value").arg(type));
        return QStringLiteral("S"); // string, boolean, or no type given
    }

    // Tries example, default and const in that order, then the first entry of examples and of
    // enum. Null, object and list values among the first three are passed over: a default of 5
    // with the enum [1, 5] gives "5".
    static std::optional<QString> exampleOf(const ordered_json &schema) {
        for (const char *key : {"example", "default", "const"})
            if (schema.contains(key) && !schema[key].is_null() && !schema[key].is_structured())
                return textOf(schema[key]);
        if (schema.contains("examples") && schema["examples"].is_array() &&
            !schema["examples"].empty() && !schema["examples"].front().is_structured())
            return textOf(schema["examples"].front());
        if (schema.contains("enum") && schema["enum"].is_array() && !schema["enum"].empty() &&
            !schema["enum"].front().is_structured())
            return textOf(schema["enum"].front());
        return std::nullopt;
    }

    static void valueFrom(const ordered_json &schema, ImportedItem &item, const std::string &) {
        const auto from = schema.find("x-gnzelto-value-from");
        if (from == schema.end() || !isCode16(get(*from, "endpoint")))
            return;
        item.source = static_cast<qint16>((*from)["endpoint"].get<int>());
        if (from->contains("item"))
            item.sourceItem = textOf((*from)["item"]);
        // An item filled from another endpoint carries no value of its own, so an example set
        // before is dropped. Callers therefore set the value first and call this after.
        item.value.reset();
    }

    // The members of an object schema as elements under `parent`, with the example values that
    // the enclosing example gives them.
    void members(const Schema &object, const ordered_json &example, int parent, ImportedEndpoint &e,
                 const std::string &place, int depth) {
        // Counts the levels of objects and arrays, with the body's own members at 0.
        if (depth > OpenApiReader::kMaxDepth)
            refuse(place, QStringLiteral("the body nests deeper than %1 levels")
                              .arg(OpenApiReader::kMaxDepth));
        for (const auto &[name, value] : object.properties) {
            const std::string mplace = place + ".properties." + name;
            if (name.empty())
                refuse(mplace, QStringLiteral("a member without a name"));
            // Null when the enclosing example is missing, is no object or lacks this member, which
            // sends a single value to the examples of its own schema.
            const ordered_json memberExample =
                example.is_object() && example.contains(name) ? example[name] : ordered_json();
            Schema s = flatten(*value, mplace);
            ImportedItem item;
            item.kind = QStringLiteral("E");
            item.name = q(name);
            item.parent = parent;
            const QString type = typeName(*s.node);
            if (s.object) {
                item.type = QStringLiteral("X");
                // The item has to be appended before its members are read, since its index becomes
                // their parent. With one header at 0, an object "order" lands at 1 with the parent
                // -1, and its member "id" at 2 with the parent 1.
                e.items.append(item);
                members(s, memberExample, int(e.items.size()) - 1, e, mplace, depth + 1);
            } else if (type == QLatin1String("array")) {
                if (!s.node->contains("items"))
                    refuse(mplace, QStringLiteral("an array without items"));
                // The array's own references stay open while its items are read, so an array that
                // leads back to its own schema is seen as cyclic too.
                Schema items = flatten((*s.node)["items"], mplace + ".items");
                if (!items.object)
                    refuse(mplace + ".items",
                           QStringLiteral("an array of %1: the catalog's arrays hold objects")
                               .arg(typeName(*items.node).isEmpty()
                                        ? QStringLiteral("values")
                                        : typeName(*items.node) + u's'));
                item.type = QStringLiteral("A");
                e.items.append(item);
                // The members of the item object hang directly under the array, with no element
                // for the object between them. Their examples come from the first entry: [{"sku":
                // "A1"}, {"sku": "B2"}] gives sku the value "A1".
                const ordered_json first = memberExample.is_array() && !memberExample.empty()
                                               ? memberExample.front()
                                               : ordered_json();
                members(items, first, int(e.items.size()) - 1, e, mplace + ".items", depth + 1);
                pop(items);
            } else {
                item.type = scalarType(*s.node, mplace);
                // The enclosing example wins over the one in the member's schema. valueFrom()
                // comes last because it may clear either.
                if (!memberExample.is_null() && !memberExample.is_structured())
                    item.value = textOf(memberExample);
                else
                    item.value = exampleOf(*s.node);
                valueFrom(*s.node, item, mplace);
                e.items.append(item);
            }
            // Closes the member before its next sibling is read; items, opened later, has been
            // popped above.
            pop(s);
        }
    }

    const ordered_json &m_root;
    // Collects the endpoints and notes over the whole walk and is returned only if nothing was
    // refused.
    ImportedDocument m_doc;
    // The schema references open at the moment, outermost first; flatten() pushes, pop() and the
    // end of body() remove.
    std::vector<std::string> m_refs;
};

} // namespace

// Parsing stays outside the try block, as parseDocument() already turns parser errors into its own
// messages. The tree is a local that lives until the Reader is done, and the result holds texts of
// its own instead of pointers into it.
ImportedDocument OpenApiReader::read(const QByteArray &document) {
    const ordered_json root = parseDocument(document);
    try {
        return Reader(root).read();
    } catch (const nlohmann::json::exception &e) {
        // A value of another kind than OpenAPI gives it where the reader does not name it.
        throw platform::Exception(QStringLiteral("OpenAPI: a value of the wrong kind: %1")
                                      .arg(QString::fromUtf8(e.what())));
    }
}

} // namespace catalog
