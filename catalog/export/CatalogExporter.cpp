#include "catalog/export/CatalogExporter.h"

#include "catalog/export/ExportRequest.h"

#include "platform/core/Exception.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>
#include <QStringList>
#include <QUrl>

namespace catalog {

using nlohmann::ordered_json;

namespace {

std::string utf8(const QString &text) {
    return text.toStdString();
}

struct Resolved {
    QList<ExportRequest> requests;
    QList<ExportVariable> variables;
};

Resolved resolveAll(const ExportCatalog &catalog, SecretPolicy secrets) {
    Resolved r;
    const ExportNames names(catalog);
    r.requests.reserve(catalog.endpoints.size());
    for (const ExportEndpoint &e : catalog.endpoints)
        r.requests.append(ExportRequest::resolve(catalog, names, e, secrets, r.variables));
    return r;
}

QString baseOf(const ExportRequest &r) {
    return r.base;
}

const ExportGroup *groupOf(const ExportCatalog &catalog, qint32 code) {
    for (const ExportGroup &g : catalog.groups)
        if (g.COD_GRUP == code)
            return &g;
    return nullptr;
}

QString groupName(const ExportCatalog &catalog, qint32 code) {
    const ExportGroup *g = groupOf(catalog, code);
    return g ? g->NMB_GRUP : QStringLiteral("Grupo %1").arg(code);
}

// Headers that OpenAPI describes elsewhere (the body's media type, the security scheme).
bool describedElsewhere(const QString &header) {
    for (const char *name : {"Content-Type", "Accept", "Authorization"})
        if (header.compare(QLatin1String(name), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

ordered_json headerSchema(const ExportRequest &r, const QString &name) {
    for (const ExportItem &item : r.endpoint->items) {
        if (item.TYP_ITEM != QLatin1String("H") || item.NMB_ITEM != name)
            continue;
        ordered_json schema = {{"type", item.TYP_DATA == QLatin1String("I")   ? "integer"
                                        : item.TYP_DATA == QLatin1String("F") ? "number"
                                                                              : "string"}};
        // Where the value comes from, as the body's elements say it, so an import restores it.
        if (!item.VAL_ITEM && item.USE_ENDP == QLatin1String("S") && item.END_CODE) {
            ordered_json source = {{"endpoint", *item.END_CODE}};
            if (item.VAL_ENDP)
                source["item"] = utf8(*item.VAL_ENDP);
            schema["x-gnzelto-value-from"] = std::move(source);
        }
        return schema;
    }
    return {{"type", "string"}};
}

} // namespace

QString CatalogExporter::openApi(const ExportCatalog &catalog) {
    const Resolved all = resolveAll(catalog, SecretPolicy::AsVariables);
    QStringList bases;
    for (const ExportRequest &r : all.requests)
        if (!bases.contains(baseOf(r)))
            bases.append(baseOf(r));

    ordered_json doc;
    doc["openapi"] = "3.1.0";
    doc["info"] = {
        {"title", utf8(catalog.title)},
        {"version", "1.0.0"},
        {"description",
         utf8(QStringLiteral("Catálogo de APIs de la empresa %1").arg(catalog.company))}};
    if (!bases.isEmpty()) {
        doc["servers"] = ordered_json::array();
        for (const QString &b : bases)
            doc["servers"].push_back({{"url", utf8(b)}});
    }
    doc["tags"] = ordered_json::array();
    for (const ExportGroup &g : catalog.groups)
        doc["tags"].push_back({{"name", utf8(g.NMB_GRUP)}, {"description", utf8(g.DES_GRUP)}});
    doc["paths"] = ordered_json::object();
    bool basic = false;
    bool bearer = false;
    for (const ExportRequest &r : all.requests) {
        const ExportEndpoint &e = *r.endpoint;
        ordered_json &item = doc["paths"][utf8(r.path)];
        if (bases.size() > 1)
            item["servers"] = ordered_json::array({{{"url", utf8(baseOf(r))}}});
        const std::string method = utf8(r.method.toLower());
        if (item.contains(method))
            throw platform::Exception(
                QStringLiteral("The endpoint %1 repeats %2 %3 of another endpoint")
                    .arg(e.COD_ENDP)
                    .arg(r.method, r.path));
        ordered_json op;
        op["operationId"] = utf8(QStringLiteral("endpoint%1").arg(e.COD_ENDP));
        op["summary"] = utf8(e.NMB_ENDP);
        op["description"] = utf8(e.DES_ENDP);
        op["tags"] = ordered_json::array({utf8(groupName(catalog, e.COD_GRUP))});
        ordered_json parameters = ordered_json::array();
        for (const QString &name : r.pathParameters)
            parameters.push_back({{"name", utf8(name)},
                                  {"in", "path"},
                                  {"required", true},
                                  {"schema", {{"type", "string"}}}});
        for (const auto &[name, value] : r.query)
            parameters.push_back({{"name", utf8(name)},
                                  {"in", "query"},
                                  {"required", true},
                                  {"schema", {{"type", "string"}}},
                                  {"example", utf8(value)}});
        for (const auto &[name, value] : r.headers) {
            if (describedElsewhere(name))
                continue;
            parameters.push_back({{"name", utf8(name)},
                                  {"in", "header"},
                                  {"required", true},
                                  {"schema", headerSchema(r, name)},
                                  {"example", utf8(value.placeholderText())}});
        }
        if (!parameters.empty())
            op["parameters"] = std::move(parameters);
        if (r.body != ExportRequest::Body::None) {
            const char *media = r.body == ExportRequest::Body::Json
                                    ? "application/json"
                                    : "application/x-www-form-urlencoded";
            op["requestBody"] = {
                {"required", true},
                {"content", {{media, {{"schema", r.typed.schema}, {"example", r.typed.example}}}}}};
        }
        op["responses"] = {{"200", {{"description", "Respuesta del servicio"}}}};
        if (r.auth == ExportRequest::Auth::Basic) {
            basic = true;
            op["security"] = ordered_json::array({{{"basicAuth", ordered_json::array()}}});
        } else if (r.auth == ExportRequest::Auth::Bearer) {
            bearer = true;
            op["security"] = ordered_json::array({{{"bearerAuth", ordered_json::array()}}});
            if (e.AUT_UENP == QLatin1String("S") && e.AUT_CNDP) {
                ordered_json source = {{"endpoint", *e.AUT_CNDP}};
                if (e.AUT_ITEM)
                    source["item"] = utf8(*e.AUT_ITEM);
                op["x-gnzelto-token-from"] = std::move(source);
            }
        } else {
            op["security"] = ordered_json::array();
        }
        item[method] = std::move(op);
    }
    if (basic || bearer) {
        ordered_json &schemes = doc["components"]["securitySchemes"];
        if (basic)
            schemes["basicAuth"] = {{"type", "http"}, {"scheme", "basic"}};
        if (bearer)
            schemes["bearerAuth"] = {{"type", "http"}, {"scheme", "bearer"}};
    }
    return QString::fromStdString(doc.dump(2)) + u'\n';
}

QString CatalogExporter::postman(const ExportCatalog &catalog, SecretPolicy secrets) {
    const Resolved all = resolveAll(catalog, secrets);
    ordered_json doc;
    doc["info"] = {
        {"name", utf8(catalog.title)},
        {"schema", "https://schema.getpostman.com/json/collection/v2.1.0/collection.json"}};
    doc["item"] = ordered_json::array();
    for (const ExportGroup &g : catalog.groups) {
        ordered_json folder = {{"name", utf8(g.NMB_GRUP)},
                               {"description", utf8(g.DES_GRUP)},
                               {"item", ordered_json::array()}};
        for (const ExportRequest &r : all.requests) {
            const ExportEndpoint &e = *r.endpoint;
            if (e.COD_GRUP != g.COD_GRUP)
                continue;
            ordered_json request;
            request["method"] = utf8(r.method);
            request["description"] = utf8(e.DES_ENDP);
            request["header"] = ordered_json::array();
            for (const auto &[name, value] : r.headers)
                request["header"].push_back(
                    {{"key", utf8(name)}, {"value", utf8(value.placeholderText())}});
            request["url"] = utf8(r.url);
            switch (r.auth) {
            case ExportRequest::Auth::None:
                request["auth"] = {{"type", "noauth"}};
                break;
            case ExportRequest::Auth::Basic:
                request["auth"] = {
                    {"type", "basic"},
                    {"basic",
                     {{{"key", "username"}, {"value", utf8(r.user.text)}, {"type", "string"}},
                      {{"key", "password"},
                       {"value", utf8(r.password.placeholderText())},
                       {"type", "string"}}}}};
                break;
            case ExportRequest::Auth::Bearer:
                request["auth"] = {{"type", "bearer"},
                                   {"bearer",
                                    {{{"key", "token"},
                                      {"value", utf8(r.token.placeholderText())},
                                      {"type", "string"}}}}};
                break;
            }
            if (r.body == ExportRequest::Body::Json) {
                request["body"] = {{"mode", "raw"},
                                   {"raw", r.typed.example.dump(2)},
                                   {"options", {{"raw", {{"language", "json"}}}}}};
            } else if (r.body == ExportRequest::Body::Form) {
                ordered_json fields = ordered_json::array();
                for (const auto &[key, value] : r.typed.formFields())
                    fields.push_back(
                        {{"key", utf8(key)}, {"value", utf8(value)}, {"type", "text"}});
                request["body"] = {{"mode", "urlencoded"}, {"urlencoded", std::move(fields)}};
            }
            folder["item"].push_back({{"name", utf8(e.NMB_ENDP)}, {"request", std::move(request)}});
        }
        doc["item"].push_back(std::move(folder));
    }
    doc["variable"] = ordered_json::array();
    for (const ExportVariable &v : all.variables)
        doc["variable"].push_back({{"key", utf8(v.name)},
                                   {"value", ""},
                                   {"type", "string"},
                                   {"description", utf8(v.description)}});
    return QString::fromStdString(doc.dump(2)) + u'\n';
}

QString CatalogExporter::shellQuote(const QString &text) {
    QString out = QStringLiteral("'");
    for (const QChar c : text) {
        if (c == u'\'')
            out += QStringLiteral("'\\''");
        else
            out += c;
    }
    return out + u'\'';
}

namespace {

// A literal in single quotes; a variable as "${name}" (names are [a-z0-9_], never a digit first).
QString shellWord(const QString &prefix, const ExportValue &value) {
    if (!value.variable)
        return CatalogExporter::shellQuote(prefix + value.text);
    return (prefix.isEmpty() ? QString() : CatalogExporter::shellQuote(prefix)) +
           QStringLiteral("\"${") + value.text + QStringLiteral("}\"");
}

// Shell comments end at a line break: the name is kept on one line.
QString oneLine(QString text) {
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text;
}

} // namespace

QString CatalogExporter::curl(const ExportCatalog &catalog, SecretPolicy secrets) {
    const Resolved all = resolveAll(catalog, secrets);
    QString out = QStringLiteral("#!/bin/sh\n# %1\n").arg(oneLine(catalog.title));
    if (!all.variables.isEmpty()) {
        out += QStringLiteral("# Variables to set before running:");
        for (const ExportVariable &v : all.variables)
            out += u' ' + v.name;
        out += u'\n';
    }
    for (const ExportRequest &r : all.requests) {
        const ExportEndpoint &e = *r.endpoint;
        out += QStringLiteral("# %1 %2 (%3)\n")
                   .arg(e.COD_ENDP)
                   .arg(oneLine(e.NMB_ENDP), oneLine(groupName(catalog, e.COD_GRUP)));
        QStringList words{QStringLiteral("curl"), QStringLiteral("-X"), r.method};
        // curl reads [] and {} in an address as ranges and sets unless told not to.
        if (r.url.contains(QRegularExpression(QStringLiteral("[\\[\\]{}]"))))
            words << QStringLiteral("--globoff");
        words << shellQuote(r.url);
        for (const auto &[name, value] : r.headers)
            words << QStringLiteral("-H") << shellWord(name + QStringLiteral(": "), value);
        if (r.auth == ExportRequest::Auth::Basic) {
            words << QStringLiteral("-u");
            words << (r.password.variable
                          ? shellQuote(r.user.text + u':') + QStringLiteral("\"${") +
                                r.password.text + QStringLiteral("}\"")
                          : shellQuote(r.user.text + u':' + r.password.text));
        } else if (r.auth == ExportRequest::Auth::Bearer) {
            words << QStringLiteral("-H")
                  << shellWord(QStringLiteral("Authorization: Bearer "), r.token);
        }
        if (r.body == ExportRequest::Body::None && r.method != QLatin1String("GET")) {
            // curl sends a body-less POST without a length, which servers may refuse (411).
            words << QStringLiteral("-H") << shellQuote(QStringLiteral("Content-Length: 0"));
        } else if (r.body == ExportRequest::Body::Json) {
            words << QStringLiteral("--data-raw") << shellQuote(r.jsonText());
        } else if (r.body == ExportRequest::Body::Form) {
            for (const auto &[key, value] : r.typed.formFields()) {
                // --data-urlencode encodes only what follows the first "=", so the name is
                // encoded here.
                words << QStringLiteral("--data-urlencode")
                      << shellQuote(QString::fromLatin1(QUrl::toPercentEncoding(key)) + u'=' +
                                    value);
            }
        }
        out += words.join(u' ') + u'\n';
    }
    return out;
}

} // namespace catalog

namespace catalog {

namespace {

QString fileName(QString name) {
    for (QChar &c : name)
        if (c.unicode() < 32 || QStringView(u"/\\:*?\"<>|").contains(c))
            c = u'_';
    name = name.trimmed();
    while (name.startsWith(u'.'))
        name.remove(0, 1);
    return name.isEmpty() ? QStringLiteral("_") : name;
}

// One line of a Bru block: "  key: value". Bru has no escape for a line break.
QString bruLine(const ExportEndpoint &e, const QString &key, const QString &value) {
    if (key.contains(u'\n') || key.contains(u'\r') || value.contains(u'\n') ||
        value.contains(u'\r'))
        throw platform::Exception(
            QStringLiteral("The endpoint %1 has a line break in \"%2\", which Bruno cannot hold")
                .arg(e.COD_ENDP)
                .arg(key));
    return QStringLiteral("  ") + key + QStringLiteral(": ") + value + u'\n';
}

QString bruRequest(const ExportRequest &r, int seq) {
    const ExportEndpoint &e = *r.endpoint;
    QString out = QStringLiteral("meta {\n") + bruLine(e, QStringLiteral("name"), e.NMB_ENDP) +
                  QStringLiteral("  type: http\n  seq: %1\n}\n\n").arg(seq);
    const char *body = r.body == ExportRequest::Body::Json   ? "json"
                       : r.body == ExportRequest::Body::Form ? "formUrlEncoded"
                                                             : "none";
    const char *auth = r.auth == ExportRequest::Auth::Basic    ? "basic"
                       : r.auth == ExportRequest::Auth::Bearer ? "bearer"
                                                               : "none";
    out +=
        r.method.toLower() + QStringLiteral(" {\n") + bruLine(e, QStringLiteral("url"), r.url) +
        QStringLiteral("  body: %1\n  auth: %2\n}\n").arg(QLatin1String(body), QLatin1String(auth));
    if (!r.headers.isEmpty()) {
        out += QStringLiteral("\nheaders {\n");
        for (const auto &[name, value] : r.headers)
            out += bruLine(e, name, value.placeholderText());
        out += QStringLiteral("}\n");
    }
    if (r.auth == ExportRequest::Auth::Basic) {
        out += QStringLiteral("\nauth:basic {\n") +
               bruLine(e, QStringLiteral("username"), r.user.text) +
               bruLine(e, QStringLiteral("password"), r.password.placeholderText()) +
               QStringLiteral("}\n");
    } else if (r.auth == ExportRequest::Auth::Bearer) {
        out += QStringLiteral("\nauth:bearer {\n") +
               bruLine(e, QStringLiteral("token"), r.token.placeholderText()) +
               QStringLiteral("}\n");
    }
    if (r.body == ExportRequest::Body::Json) {
        out += QStringLiteral("\nbody:json {\n");
        const QString json = QString::fromStdString(r.typed.example.dump(2));
        for (const QStringView line : QStringView(json).split(u'\n'))
            out += QStringLiteral("  ") + line.toString() + u'\n';
        out += QStringLiteral("}\n");
    } else if (r.body == ExportRequest::Body::Form) {
        out += QStringLiteral("\nbody:form-urlencoded {\n");
        for (const auto &[key, value] : r.typed.formFields())
            out += bruLine(e, key, value);
        out += QStringLiteral("}\n");
    }
    return out;
}

} // namespace

QList<QPair<QString, QString>> CatalogExporter::bruno(const ExportCatalog &catalog,
                                                      SecretPolicy secrets) {
    const Resolved all = resolveAll(catalog, secrets);
    QList<QPair<QString, QString>> files;
    ordered_json manifest = {{"version", "1"},
                             {"name", utf8(catalog.title)},
                             {"type", "collection"},
                             {"ignore", {"node_modules", ".git"}}};
    files.append({QStringLiteral("bruno.json"), QString::fromStdString(manifest.dump(2)) + u'\n'});
    QString env = QStringLiteral("vars {\n");
    for (const ExportVariable &v : all.variables)
        env += QStringLiteral("  ") + v.name + QStringLiteral(": \n");
    env += QStringLiteral("}\n");
    files.append({QStringLiteral("environments/catalogo.bru"), env});
    QStringList folders;
    for (const ExportGroup &g : catalog.groups) {
        QString folder = fileName(g.NMB_GRUP);
        if (folders.contains(folder, Qt::CaseInsensitive))
            folder += QStringLiteral(" %1").arg(g.COD_GRUP);
        folders.append(folder);
        files.append({folder + QStringLiteral("/folder.bru"),
                      QStringLiteral("meta {\n  name: %1\n}\n").arg(fileName(g.NMB_GRUP))});
        QStringList names;
        int seq = 0;
        for (const ExportRequest &r : all.requests) {
            if (r.endpoint->COD_GRUP != g.COD_GRUP)
                continue;
            QString name = fileName(r.endpoint->NMB_ENDP);
            if (names.contains(name, Qt::CaseInsensitive) ||
                name.compare(QLatin1String("folder"), Qt::CaseInsensitive) == 0)
                name += QStringLiteral(" %1").arg(r.endpoint->COD_ENDP);
            names.append(name);
            files.append({folder + u'/' + name + QStringLiteral(".bru"), bruRequest(r, ++seq)});
        }
    }
    return files;
}

} // namespace catalog
