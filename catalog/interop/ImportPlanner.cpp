/*
 * Compares an imported API document with a company's stored endpoints and returns a plan of insert
 * and modify rows with notes; it writes nothing to the catalog itself. Planner::run first checks
 * the document for repeated resources and texts too wide for their columns, matches endpoints by
 * group and resource, gives codes to the new ones, and only then calls create or update for each.
 * These steps share the set of known codes: a reference to another endpoint is kept only if its
 * code is in the set, so codes must be settled before rows are built. Stored items that the
 * document lacks are not deleted.
 */
#include "catalog/interop/ImportPlanner.h"

#include "catalog/schema/CatalogSchema.h"

#include "platform/core/Exception.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <optional>

namespace catalog {

using nlohmann::json;

namespace {

json text(const QString &value) {
    return value.toStdString();
}
// Null and empty text stay different here, and Change::set compares them as different, so going
// from one to the other is a change.
json optText(const std::optional<QString> &value) {
    return value ? json(value->toStdString()) : json(nullptr);
}
json optCode(const std::optional<qint16> &value) {
    return value ? json(*value) : json(nullptr);
}

// Gives 0 for a column the table does not have. checkWidth then checks nothing, but the left()
// cuts in create and update would give an empty text, so the column names used here must match the
// schema.
int widthOf(const TableDef &table, const char *column) {
    const ColumnDef *c = table.column(QString::fromLatin1(column));
    return c ? c->width : 0;
}

// Used for texts that cannot be shortened without changing what they refer to, such as an address,
// a resource or an item name. Endpoint names and descriptions are cut to the width instead.
void checkWidth(const ImportedEndpoint &e, const TableDef &table, const char *column,
                const QString &value, const QString &what) {
    const int width = widthOf(table, column);
    if (width > 0 && value.size() > width)
        throw platform::Exception(QStringLiteral("OpenAPI %1: %2 \"%3\" has %4 characters, more "
                                                 "than the %5 the catalog holds")
                                      .arg(e.place, what, value)
                                      .arg(value.size())
                                      .arg(width));
}

bool isParent(const QString &type) {
    return isParentDataType(type);
}

/// A row of one change: only the columns given.
struct Change {
    json original = json::object();
    json values = json::object();

    // Stored "5" against imported "7" gives original {"VAL_ITEM": "5"} and values {"VAL_ITEM":
    // "7"}; equal values add nothing to either.
    void set(const char *column, const json &oldValue, const json &newValue) {
        if (oldValue == newValue)
            return;
        original[column] = oldValue;
        values[column] = newValue;
    }
    bool empty() const { return values.empty(); }
};

// Serves a single run, since run moves the plan out and the codes it reserved stay reserved. It
// refers to the company's catalog without copying it, so the catalog must outlive it.
class Planner {
public:
    Planner(const ExportCatalog &company, qint32 group, const QString &user, const QDateTime &now)
        : m_company(company), m_group(group), m_user(user),
          m_now(now.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")).toStdString()) {
        // Codes from the directory and from the endpoint rows both count as known, and new ones
        // start above the highest: with 3 and 7 taken, m_nextCode is 8 and the gaps are not
        // filled.
        for (const auto &[code, name] : company.directory) {
            m_known.insert(code);
            m_nextCode = std::max<int>(m_nextCode, code + 1);
        }
        for (const ExportEndpoint &e : company.endpoints) {
            m_known.insert(e.COD_ENDP);
            m_nextCode = std::max<int>(m_nextCode, e.COD_ENDP + 1);
        }
    }

    ImportPlan run(const ImportedDocument &doc) {
        m_plan.notes = doc.notes;
        QSet<QString> resources;
        for (const ImportedEndpoint &e : doc.endpoints) {
            // Stored endpoints are matched by resource within one group, so a repeat could make
            // two document entries update the same endpoint.
            if (resources.contains(e.resource))
                throw platform::Exception(
                    QStringLiteral("OpenAPI %1: a second POST operation on the resource %2")
                        .arg(e.place, e.resource));
            resources.insert(e.resource);
            checkWidth(e, zeltoTable(), "URL_ENDP", e.url, QStringLiteral("the server address"));
            checkWidth(e, zeltoTable(), "RES_ENDP", e.resource, QStringLiteral("the resource"));
            if (e.tokenItem)
                checkWidth(e, zeltoTable(), "AUT_ITEM", *e.tokenItem,
                           QStringLiteral("the token's item"));
            for (const ImportedItem &item : e.items) {
                checkWidth(e, deapiTable(), "NMB_ITEM", item.name, QStringLiteral("the name"));
                if (item.sourceItem)
                    checkWidth(e, deapiTable(), "VAL_ENDP", *item.sourceItem,
                               QStringLiteral("the item of the value's source"));
            }
        }
        // Codes first, so that endpoints of the document may take values from each other.
        QList<const ExportEndpoint *> existing;
        for (const ImportedEndpoint &e : doc.endpoints) {
            const ExportEndpoint *match = nullptr;
            // The loop has no early exit, so if several stored endpoints share group and resource,
            // the last one is taken.
            for (const ExportEndpoint &x : m_company.endpoints)
                if (x.COD_GRUP == m_group && x.RES_ENDP == e.resource)
                    match = &x;
            existing.append(match);
        }
        // Codes carried by the document are reserved before new ones are handed out. With 7 as the
        // highest code and a new endpoint without a code listed before "endpoint8", the second
        // takes 8 and the first then gets 9; a single pass would have given 8 to the first.
        QList<qint16> codes;
        for (qsizetype i = 0; i < doc.endpoints.size(); ++i)
            codes.append(existing[i] ? existing[i]->COD_ENDP : ownCode(doc.endpoints[i]));
        for (qsizetype i = 0; i < doc.endpoints.size(); ++i)
            if (!existing[i] && codes[i] == 0)
                codes[i] = nextCode(doc.endpoints[i]);
        for (qsizetype i = 0; i < doc.endpoints.size(); ++i) {
            if (existing[i])
                update(doc.endpoints[i], *existing[i]);
            else
                create(doc.endpoints[i], codes[i]);
        }
        return std::move(m_plan);
    }

private:
    // Keeps a reference only when its code is known, which includes codes just reserved for this
    // document. An unknown one is dropped with a note instead of an error, so the rest can still
    // be planned.
    std::optional<qint16> source(const ImportedEndpoint &e, std::optional<qint16> code,
                                 const QString &what) {
        if (code && !m_known.contains(*code)) {
            m_plan.notes << QStringLiteral("%1: %2 comes from endpoint %3, which the company "
                                           "does not have; left empty")
                                .arg(e.place, what)
                                .arg(*code);
            return std::nullopt;
        }
        return code;
    }

    // The code an export gave the endpoint ("endpoint12"), when the company has it free: a
    // catalog moved between databases keeps its codes, and with them its references.
    qint16 ownCode(const ImportedEndpoint &e) {
        static const QRegularExpression exported(QStringLiteral("^endpoint([1-9][0-9]{0,4})$"));
        const QRegularExpressionMatch m = exported.match(e.operationId);
        if (!m.hasMatch())
            return 0;
        const int code = m.captured(1).toInt();
        // The pattern allows up to 99999, so the qint16 limit is checked before the cast. A code
        // already taken, also by an earlier endpoint of this document, gives 0, and run then asks
        // nextCode.
        if (code > 32767 || m_known.contains(static_cast<qint16>(code)))
            return 0;
        m_known.insert(static_cast<qint16>(code));
        m_nextCode = std::max(m_nextCode, code + 1);
        return static_cast<qint16>(code);
    }

    // The counter is an int so that it can pass 32767, the largest qint16, and be caught before
    // the cast.
    qint16 nextCode(const ImportedEndpoint &e) {
        while (m_nextCode <= 32767 && m_known.contains(static_cast<qint16>(m_nextCode)))
            ++m_nextCode;
        if (m_nextCode > 32767)
            throw platform::Exception(
                QStringLiteral("OpenAPI %1: the company has no endpoint code left").arg(e.place));
        const qint16 code = static_cast<qint16>(m_nextCode++);
        m_known.insert(code);
        return code;
    }

    void create(const ImportedEndpoint &e, qint16 code) {
        // Only auth "R" may take its token from another endpoint. If that source is unknown, token
        // is empty, AUT_UENP becomes "N" and both reference columns are null.
        const std::optional<qint16> token =
            e.auth == QLatin1String("R") ? source(e, e.tokenSource, QStringLiteral("the token"))
                                         : std::nullopt;
        json row = {{"ACT_USUA", text(m_user)},
                    {"ACT_HORA", m_now},
                    {"ACT_ESTA", "A"},
                    {"COD_EMPR", m_company.company},
                    {"COD_ENDP", code},
                    {"COD_GRUP", m_group},
                    {"NMB_ENDP", text(e.name.left(widthOf(zeltoTable(), "NMB_ENDP")))},
                    {"MET_ENDP", "P"},
                    {"URL_ENDP", text(e.url)},
                    {"RES_ENDP", text(e.resource)},
                    {"AUT_ENDP", text(e.auth)},
                    {"DES_ENDP", text(e.description.left(widthOf(zeltoTable(), "DES_ENDP")))},
                    {"BDY_FRMT", text(e.bodyFormat)},
                    {"AUT_UENP", token ? "S" : "N"},
                    {"AUT_CNDP", optCode(token)},
                    {"AUT_ITEM", token ? optText(e.tokenItem) : json(nullptr)}};
        m_plan.endpointChanges.push_back({{"kind", "insert"}, {"values", std::move(row)}});
        QList<qint16> secs;
        // A new endpoint has no stored items, so numbers follow list order from 0. item.parent is
        // an index into e.items and must point to an earlier item, because secs holds only the
        // numbers given so far.
        for (qsizetype i = 0; i < e.items.size(); ++i) {
            const ImportedItem &item = e.items[i];
            const qint16 sec = static_cast<qint16>(i);
            secs.append(sec);
            json values = itemColumns(e, item,
                                      item.parent >= 0 ? std::optional<qint16>(secs[item.parent])
                                                       : std::nullopt);
            values["ACT_USUA"] = text(m_user);
            values["ACT_HORA"] = m_now;
            values["ACT_ESTA"] = "A";
            values["COD_EMPR"] = m_company.company;
            values["COD_ENDP"] = code;
            values["SEC_ITEM"] = sec;
            values["NMB_ITEM"] = text(item.name);
            values["TYP_ITEM"] = text(item.kind);
            m_plan.itemChanges.push_back({{"kind", "insert"}, {"values", std::move(values)}});
        }
        m_plan.created.append(code);
    }

    // TYP_DATA, VAL_ITEM, SEC_ITCT, USE_ENDP, END_CODE, VAL_ENDP of an item as imported.
    json itemColumns(const ImportedEndpoint &e, const ImportedItem &item,
                     std::optional<qint16> parent) {
        json v = json::object();
        v["TYP_DATA"] = text(item.type);
        v["SEC_ITCT"] = optCode(parent);
        // source and value may add notes to the plan, so calling itemColumns twice for one item
        // could repeat them.
        const std::optional<qint16> from =
            source(e, item.source, QStringLiteral("the value of \"%1\"").arg(item.name));
        if (from) {
            // The literal must be null here: TypedBody uses the source endpoint only when VAL_ITEM
            // is null.
            v["VAL_ITEM"] = nullptr;
            v["USE_ENDP"] = "S";
            v["END_CODE"] = *from;
            v["VAL_ENDP"] = optText(item.sourceItem);
        } else {
            // Also reached when the source was dropped. A scalar without an example gets empty
            // text, not null; a parent type gets null.
            v["VAL_ITEM"] =
                isParent(item.type) ? json(nullptr) : text(value(e, item).value_or(QString()));
            v["USE_ENDP"] = "N";
            v["END_CODE"] = nullptr;
            v["VAL_ENDP"] = nullptr;
        }
        return v;
    }

    std::optional<QString> value(const ImportedEndpoint &e, const ImportedItem &item) {
        if (!item.value)
            return std::nullopt;
        const int width = widthOf(deapiTable(), "VAL_ITEM");
        if (item.value->size() > width) {
            m_plan.notes << QStringLiteral("%1: the example of \"%2\" was cut to %3 characters")
                                .arg(e.place, item.name)
                                .arg(width);
            return item.value->left(width);
        }
        return item.value;
    }

    // Compares a document endpoint with its stored match and plans only what differs. Of the
    // endpoint row, just the name, description, address and body format are compared; method and
    // authentication stay as stored.
    void update(const ImportedEndpoint &e, const ExportEndpoint &x) {
        bool changed = false;
        Change row;
        row.set("NMB_ENDP", text(x.NMB_ENDP), text(e.name.left(widthOf(zeltoTable(), "NMB_ENDP"))));
        row.set("DES_ENDP", text(x.DES_ENDP),
                text(e.description.left(widthOf(zeltoTable(), "DES_ENDP"))));
        row.set("URL_ENDP", text(x.URL_ENDP), text(e.url));
        // A document without a body leaves the format: elements users added are still sent.
        if (e.bodyFormat != QLatin1String("N"))
            row.set("BDY_FRMT", text(x.BDY_FRMT), text(e.bodyFormat));
        if (!row.empty()) {
            // The key columns go only into original, to identify the row, and only after the
            // empty() test, so they never count as changed values.
            row.original["COD_EMPR"] = m_company.company;
            row.original["COD_ENDP"] = x.COD_ENDP;
            m_plan.endpointChanges.push_back(
                {{"kind", "modify"}, {"original", row.original}, {"values", row.values}});
            changed = true;
        }

        // The stored items by their path of names; loops and orphans have none.
        QHash<qint16, const ExportItem *> bySec;
        QHash<qint16, int> children;
        int nextSec = 0;
        for (const ExportItem &item : x.items) {
            bySec.insert(item.SEC_ITEM, &item);
            nextSec = std::max(nextSec, item.SEC_ITEM + 1);
            if (item.SEC_ITCT)
                ++children[*item.SEC_ITCT];
        }
        QHash<QString, const ExportItem *> byPath;
        for (const ExportItem &item : x.items) {
            QString path = item.NMB_ITEM;
            QSet<qint16> seen{item.SEC_ITEM};
            bool rooted = true;
            // Climbs through the parents to the top. A missing parent or a number already seen, as
            // when 4 has parent 5 and 5 has parent 4, marks the item as not rooted and ends the
            // loop.
            for (std::optional<qint16> up = item.SEC_ITCT; up;) {
                const ExportItem *parent = bySec.value(*up);
                if (!parent || seen.contains(*up)) {
                    rooted = false;
                    break;
                }
                seen.insert(*up);
                path = parent->NMB_ITEM + u'\x1f' + path;
                up = parent->SEC_ITCT;
            }
            // Control characters separate the parts, so a name with a dot or slash is not taken
            // for a path. The kind comes first to keep a header and an element of the same name
            // apart. If two stored items share a key, the first is matched and the later one is
            // left alone.
            const QString key = item.TYP_ITEM + u'\x1e' + path;
            if (rooted && !byPath.contains(key))
                byPath.insert(key, &item);
        }

        // Both lists run parallel to e.items and get an entry for each item before any continue,
        // so a child can look up its parent by index. Parents must therefore come before their
        // children.
        QList<qint16> secs;
        QStringList paths;
        for (const ImportedItem &item : e.items) {
            const QString path =
                item.parent >= 0 ? paths[item.parent] + u'\x1f' + item.name : item.name;
            paths.append(path);
            const std::optional<qint16> parent =
                item.parent >= 0 ? std::optional<qint16>(secs[item.parent]) : std::nullopt;
            const ExportItem *stored = byPath.value(item.kind + u'\x1e' + path);
            if (!stored) {
                if (nextSec > 32767)
                    throw platform::Exception(
                        QStringLiteral("OpenAPI %1: the endpoint has no item number left")
                            .arg(e.place));
                // With stored numbers 0, 1 and 4, the new item gets 5, and its children later in
                // the list use 5 as their SEC_ITCT.
                const qint16 sec = static_cast<qint16>(nextSec++);
                secs.append(sec);
                json values = itemColumns(e, item, parent);
                values["ACT_USUA"] = text(m_user);
                values["ACT_HORA"] = m_now;
                values["ACT_ESTA"] = "A";
                values["COD_EMPR"] = m_company.company;
                values["COD_ENDP"] = x.COD_ENDP;
                values["SEC_ITEM"] = sec;
                values["NMB_ITEM"] = text(item.name);
                values["TYP_ITEM"] = text(item.kind);
                m_plan.itemChanges.push_back({{"kind", "insert"}, {"values", std::move(values)}});
                changed = true;
                continue;
            }
            secs.append(stored->SEC_ITEM);
            // Refused because the stored children would keep pointing to an element that can no
            // longer hold them. A parent without children may become a single value.
            if (isParent(stored->TYP_DATA) && !isParent(item.type) &&
                children.value(stored->SEC_ITEM) > 0)
                throw platform::Exception(
                    QStringLiteral("OpenAPI %1: \"%2\" holds elements in the catalog, and the "
                                   "document makes it a single value")
                        .arg(e.place, item.name));
            Change c;
            c.set("TYP_DATA", text(stored->TYP_DATA), text(item.type));
            const bool userSource = stored->USE_ENDP && *stored->USE_ENDP == QLatin1String("S");
            // USE_ENDP can be "N" here although the document names a source, when that endpoint is
            // unknown; a source already stored is then kept.
            const json wanted = itemColumns(e, item, parent);
            if (isParent(item.type)) {
                c.set("VAL_ITEM", optText(stored->VAL_ITEM), nullptr);
            } else if (wanted["USE_ENDP"] == "S") {
                c.set("VAL_ITEM", optText(stored->VAL_ITEM), nullptr);
                c.set("USE_ENDP", optText(stored->USE_ENDP), "S");
                c.set("END_CODE", optCode(stored->END_CODE), wanted["END_CODE"]);
                c.set("VAL_ENDP", optText(stored->VAL_ENDP), wanted["VAL_ENDP"]);
            } else if (item.value && !userSource) {
                // A value the users took from an endpoint stays; an example replaces a literal.
                c.set("VAL_ITEM", optText(stored->VAL_ITEM), wanted["VAL_ITEM"]);
            }
            if (c.empty())
                continue;
            c.original["COD_EMPR"] = m_company.company;
            c.original["COD_ENDP"] = x.COD_ENDP;
            c.original["SEC_ITEM"] = stored->SEC_ITEM;
            m_plan.itemChanges.push_back(
                {{"kind", "modify"}, {"original", c.original}, {"values", c.values}});
            changed = true;
        }
        (changed ? m_plan.updated : m_plan.unchanged).append(x.COD_ENDP);
    }

    const ExportCatalog &m_company;
    qint32 m_group;
    QString m_user;
    std::string m_now;
    QSet<qint16> m_known;
    int m_nextCode = 1;
    ImportPlan m_plan;
};

} // namespace

// The time comes from the caller and is formatted once, so the inserted rows of one plan all carry
// the same ACT_HORA.
ImportPlan ImportPlanner::plan(const ImportedDocument &document, const ExportCatalog &company,
                               qint32 group, const QString &user, const QDateTime &now) {
    return Planner(company, group, user, now).run(document);
}

} // namespace catalog
