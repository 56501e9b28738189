#include "catalog/export/ExportRequest.h"

#include "platform/core/Exception.h"

#include <QRegularExpression>
#include <QUrlQuery>

namespace catalog {

namespace {

bool isCode(const QString &text, char16_t letter) {
    return text.size() == 1 && text.front().unicode() == letter;
}

QString slug(const QString &text) {
    QString out;
    for (const QChar c : text.normalized(QString::NormalizationForm_D)) {
        const char16_t u = c.toLower().unicode();
        if ((u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9')) {
            out += QChar(u);
        } else if (c.category() == QChar::Mark_NonSpacing) {
            continue; // the accents a decomposition leaves
        } else if (!out.isEmpty() && !out.endsWith(u'_')) {
            out += u'_';
        }
    }
    while (out.endsWith(u'_'))
        out.chop(1);
    return out;
}

void addVariable(QList<ExportVariable> &variables, const QString &name,
                 const QString &description) {
    for (const ExportVariable &v : std::as_const(variables))
        if (v.name == name)
            return;
    variables.append({name, description});
}

QString methodOf(const ExportEndpoint &e) {
    if (isCode(e.MET_ENDP, u'P'))
        return QStringLiteral("POST");
    throw platform::Exception(QStringLiteral("The endpoint %1 has the method code \"%2\", which "
                                             "has no HTTP method")
                                  .arg(e.COD_ENDP)
                                  .arg(e.MET_ENDP));
}

} // namespace

QString ExportCatalog::endpointName(qint16 code) const {
    for (const auto &entry : directory)
        if (entry.first == code)
            return entry.second;
    return {};
}

ExportNames::ExportNames(const ExportCatalog &catalog) {
    QHash<QString, int> uses;
    for (const auto &[code, name] : catalog.directory) {
        QString s = slug(name);
        if (s.isEmpty() || s.front().isDigit())
            s = QStringLiteral("endpoint_%1").arg(code) + (s.isEmpty() ? QString() : u'_' + s);
        m_names.insert(code, s);
        ++uses[s];
    }
    for (auto it = m_names.begin(); it != m_names.end(); ++it)
        if (uses.value(it.value()) > 1)
            it.value() += QStringLiteral("_%1").arg(it.key());
}

QString ExportNames::endpoint(qint16 code) const {
    const auto it = m_names.constFind(code);
    return it != m_names.constEnd() ? *it : QStringLiteral("endpoint_%1").arg(code);
}

QString ExportNames::source(qint16 code, const QString &item) const {
    const QString itemSlug = slug(item);
    return itemSlug.isEmpty() ? endpoint(code) : endpoint(code) + u'_' + itemSlug;
}

ExportRequest ExportRequest::resolve(const ExportCatalog &catalog, const ExportNames &names,
                                     const ExportEndpoint &e, SecretPolicy secrets,
                                     QList<ExportVariable> &variables) {
    ExportRequest r;
    r.endpoint = &e;
    r.method = methodOf(e);
    const QString resource = e.RES_ENDP.startsWith(u'/') ? e.RES_ENDP : u'/' + e.RES_ENDP;
    QString base = e.URL_ENDP;
    while (base.endsWith(u'/'))
        base.chop(1);
    r.base = base;
    r.url = base + resource;
    const qsizetype mark = resource.indexOf(u'?');
    r.path = mark < 0 ? resource : resource.left(mark);
    if (mark >= 0) {
        for (const auto &[key, value] :
             QUrlQuery(resource.mid(mark + 1)).queryItems(QUrl::FullyDecoded))
            r.query.append({key, value});
    }
    static const QRegularExpression parameter(QStringLiteral("\\{([^{}/]+)\\}"));
    for (const QRegularExpressionMatch &m : parameter.globalMatch(r.path))
        if (!r.pathParameters.contains(m.captured(1)))
            r.pathParameters.append(m.captured(1));

    const auto fromEndpoint = [&](qint16 code, const QString &item) {
        const QString name = names.source(code, item);
        addVariable(variables, name,
                    QStringLiteral("Item \"%1\" del resultado del endpoint %2 (%3)")
                        .arg(item)
                        .arg(code)
                        .arg(catalog.endpointName(code)));
        return name;
    };
    const auto secret = [&](const std::optional<QString> &value, const char *what) {
        if (secrets == SecretPolicy::Included)
            return ExportValue{value.value_or(QString()), false};
        const QString name = names.endpoint(e.COD_ENDP) + u'_' + QLatin1String(what);
        addVariable(variables, name,
                    QStringLiteral("Secreto del endpoint %1 (%2)").arg(e.COD_ENDP).arg(e.NMB_ENDP));
        return ExportValue{name, true};
    };

    if (isCode(e.AUT_ENDP, u'B')) {
        r.auth = Auth::Basic;
        r.user = {e.AUT_USUA.value_or(QString()), false};
        r.password = secret(e.AUT_PASS, "password");
    } else if (isCode(e.AUT_ENDP, u'R')) {
        r.auth = Auth::Bearer;
        if (e.AUT_UENP && isCode(*e.AUT_UENP, u'S') && e.AUT_CNDP)
            r.token = {fromEndpoint(*e.AUT_CNDP, e.AUT_ITEM.value_or(QString())), true};
        else
            r.token = secret(e.AUT_TOKN, "token");
    } else if (!isCode(e.AUT_ENDP, u'N')) {
        throw platform::Exception(
            QStringLiteral("The endpoint %1 has the authentication code \"%2\"")
                .arg(e.COD_ENDP)
                .arg(e.AUT_ENDP));
    }

    for (const ExportItem &item : e.items) {
        if (!isCode(item.TYP_ITEM, u'H'))
            continue;
        ExportValue value{item.VAL_ITEM.value_or(QString()), false};
        if (!item.VAL_ITEM && item.USE_ENDP && isCode(*item.USE_ENDP, u'S') && item.END_CODE)
            value = {fromEndpoint(*item.END_CODE, item.VAL_ENDP.value_or(QString())), true};
        r.headers.append({item.NMB_ITEM, value});
    }

    if (isCode(e.BDY_FRMT, u'J'))
        r.body = Body::Json;
    else if (isCode(e.BDY_FRMT, u'F'))
        r.body = Body::Form;
    else if (!isCode(e.BDY_FRMT, u'N'))
        throw platform::Exception(QStringLiteral("The endpoint %1 has the body format code \"%2\"")
                                      .arg(e.COD_ENDP)
                                      .arg(e.BDY_FRMT));
    try {
        r.typed = TypedBody::build(e.items, fromEndpoint);
    } catch (const platform::Exception &error) {
        throw platform::Exception(QStringLiteral("Endpoint %1 (%2): %3")
                                      .arg(e.COD_ENDP)
                                      .arg(e.NMB_ENDP, error.message()));
    }
    if (r.typed.empty)
        r.body = Body::None;
    if (r.body == Body::Json && !r.hasHeader(QStringLiteral("Content-Type")))
        r.headers.append({QStringLiteral("Content-Type"),
                          ExportValue{QStringLiteral("application/json"), false}});
    return r;
}

QString ExportRequest::jsonText() const {
    return QString::fromStdString(typed.example.dump());
}

bool ExportRequest::hasHeader(const QString &name) const {
    for (const auto &h : headers)
        if (h.first.compare(name, Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

} // namespace catalog
