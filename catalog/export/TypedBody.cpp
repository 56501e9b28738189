/*
 * Turns an endpoint's flat list of rows into a nested JSON Schema with a matching example, and
 * that example into form fields. TypedBody::build makes a Builder, whose constructor indexes the
 * element rows by number and by parent and checks the parent links. Builder::object then walks
 * down from the top-level rows and fills schema and example in one pass, so both get the same
 * members in the same order. formFields reads only the finished example, so build has to come
 * first. Builder keeps pointers into the item list and a reference to the placeholder function, so
 * both must outlive it.
 */
#include "catalog/export/TypedBody.h"

#include "platform/core/Exception.h"

#include <QHash>

#include <cmath>

namespace catalog {

using nlohmann::ordered_json;

namespace {

// Needs exactly one character, so an empty code or a longer one such as "AX" matches no letter.
bool isCode(const QString &text, char16_t letter) {
    return text.size() == 1 && text.front().unicode() == letter;
}

std::string utf8(const QString &text) {
    return text.toStdString();
}

QString describe(const ExportItem &item) {
    return QStringLiteral("\"%1\" (%2)").arg(item.NMB_ITEM).arg(item.SEC_ITEM);
}

ordered_json scalarSchema(const QString &type) {
    if (isCode(type, u'I'))
        return {{"type", "integer"}};
    if (isCode(type, u'F'))
        return {{"type", "number"}};
    if (isCode(type, u'D'))
        return {{"type", "string"}, {"format", "date"}};
    return {{"type", "string"}};
}

// A literal as its type gives it: integers and numbers as JSON numbers when the text is one,
// otherwise (a value the catalog holds as text) the text itself.
ordered_json scalarExample(const ExportItem &item, const TypedBody::PlaceholderName &placeholder) {
    // A stored literal wins, even an empty one; the source endpoint counts only when VAL_ITEM is
    // null. Builder::object tests the same condition before it writes the source into the schema,
    // so the two must change together.
    if (!item.VAL_ITEM && item.USE_ENDP && isCode(*item.USE_ENDP, u'S') && item.END_CODE)
        return utf8(
            variablePlaceholder(placeholder(*item.END_CODE, item.VAL_ENDP.value_or(QString()))));
    const QString text = item.VAL_ITEM.value_or(QString());
    if (isCode(item.TYP_DATA, u'I')) {
        bool ok = false;
        const qlonglong v = text.trimmed().toLongLong(&ok);
        if (ok)
            return v;
        // For type I, " 42 " gives 42, an empty text gives 0 and "abc" stays the string "abc".
        return text.isEmpty() ? ordered_json(0) : ordered_json(utf8(text));
    }
    if (isCode(item.TYP_DATA, u'F')) {
        bool ok = false;
        const double v = text.trimmed().toDouble(&ok);
        if (ok && std::isfinite(v))
            return v;
        return text.isEmpty() ? ordered_json(0) : ordered_json(utf8(text));
    }
    return utf8(text);
}

class Builder {
public:
    Builder(const QList<ExportItem> &items, const TypedBody::PlaceholderName &placeholder)
        : m_placeholder(placeholder) {
        for (const ExportItem &item : items) {
            if (!isCode(item.TYP_ITEM, u'E'))
                continue;
            m_bySec.insert(item.SEC_ITEM, &item);
            if (item.SEC_ITCT)
                m_children[*item.SEC_ITCT].append(&item);
            else
                m_top.append(&item);
        }
        // Runs after all rows are indexed, because a child may be listed before its parent.
        // Headers are not indexed, so an element whose parent is a header is refused too.
        for (const ExportItem *item : std::as_const(m_bySec)) {
            if (!item->SEC_ITCT)
                continue;
            const ExportItem *parent = m_bySec.value(*item->SEC_ITCT);
            if (!parent || !(isCode(parent->TYP_DATA, u'A') || isCode(parent->TYP_DATA, u'X')))
                throw platform::Exception(
                    QStringLiteral("The element %1 has the parent %2, which is not an A or X "
                                   "element of the endpoint")
                        .arg(describe(*item))
                        .arg(*item->SEC_ITCT));
        }
    }

    // Fills schema and example for one object and calls itself for A and X members; depth counts
    // the containers above, 0 for the body itself.
    void object(const QList<const ExportItem *> &members, ordered_json &schema,
                ordered_json &example, int depth) {
        schema = {{"type", "object"}, {"properties", ordered_json::object()}};
        example = ordered_json::object();
        for (const ExportItem *item : members) {
            const std::string name = utf8(item->NMB_ITEM);
            // Assigning by name would silently replace the first member, so a repeat is refused
            // before anything is written.
            if (schema["properties"].contains(name))
                throw platform::Exception(
                    QStringLiteral("Two members of one object are named \"%1\"")
                        .arg(item->NMB_ITEM));
            ordered_json memberSchema;
            ordered_json memberExample;
            const bool isArray = isCode(item->TYP_DATA, u'A');
            if (isArray || isCode(item->TYP_DATA, u'X')) {
                // With kMaxDepth at 64, a container found in an object at depth 63 is still built,
                // as depth 64, and one inside that is refused. This bounds the recursion.
                if (depth >= TypedBody::kMaxDepth)
                    throw platform::Exception(
                        QStringLiteral("The element %1 nests deeper than %2 levels")
                            .arg(describe(*item))
                            .arg(TypedBody::kMaxDepth));
                ordered_json childSchema;
                ordered_json childExample;
                // A container without children gets an empty list here and becomes an object with
                // no properties.
                object(m_children.value(item->SEC_ITEM), childSchema, childExample, depth + 1);
                if (isArray) {
                    memberSchema = {{"type", "array"}, {"items", std::move(childSchema)}};
                    memberExample = ordered_json::array({std::move(childExample)});
                } else {
                    memberSchema = std::move(childSchema);
                    memberExample = std::move(childExample);
                }
            } else {
                memberSchema = scalarSchema(item->TYP_DATA);
                memberExample = scalarExample(*item, m_placeholder);
                if (!item->VAL_ITEM && item->USE_ENDP && isCode(*item->USE_ENDP, u'S') &&
                    item->END_CODE) {
                    ordered_json source = {{"endpoint", *item->END_CODE}};
                    if (item->VAL_ENDP)
                        source["item"] = utf8(*item->VAL_ENDP);
                    // A value from item "id" of endpoint 12 is marked {"endpoint": 12, "item":
                    // "id"}, while the example holds only the placeholder text.
                    memberSchema["x-gnzelto-value-from"] = std::move(source);
                }
            }
            schema["properties"][name] = std::move(memberSchema);
            example[name] = std::move(memberExample);
        }
    }

    QList<const ExportItem *> m_top;

private:
    const TypedBody::PlaceholderName &m_placeholder;
    QHash<qint16, const ExportItem *> m_bySec;
    QHash<qint16, QList<const ExportItem *>> m_children;
};

// {"a":{"b":1},"c":[{"d":"x"}]} becomes a[b]=1 and c[0][d]=x. An empty object or array adds no
// field.
void flatten(const QString &prefix, const ordered_json &value,
             QList<QPair<QString, QString>> &out) {
    if (value.is_object()) {
        for (auto it = value.begin(); it != value.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            flatten(prefix.isEmpty() ? key : prefix + u'[' + key + u']', it.value(), out);
        }
    } else if (value.is_array()) {
        for (std::size_t i = 0; i < value.size(); ++i)
            flatten(prefix + u'[' + QString::number(i) + u']', value.at(i), out);
    } else if (value.is_string()) {
        // Taken raw, since dump() would put the text in quotes.
        out.append({prefix, QString::fromStdString(value.get<std::string>())});
    } else {
        out.append({prefix, QString::fromStdString(value.dump())});
    }
}

} // namespace

QString variablePlaceholder(const QString &name) {
    return QStringLiteral("{{") + name + QStringLiteral("}}");
}

TypedBody TypedBody::build(const QList<ExportItem> &items, const PlaceholderName &placeholder) {
    Builder builder(items, placeholder);
    TypedBody body;
    builder.object(builder.m_top, body.schema, body.example, 0);
    body.empty = builder.m_top.isEmpty();
    return body;
}

QList<QPair<QString, QString>> TypedBody::formFields() const {
    QList<QPair<QString, QString>> out;
    flatten(QString(), example, out);
    return out;
}

} // namespace catalog
