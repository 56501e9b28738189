#include "remote/WireCodec.h"

#include "platform/core/Exception.h"
#include "platform/core/VariantJson.h"
#include "platform/core/Variant.h"
#include "platform/db/Params.h"

#include <nlohmann/json.hpp>

#include <vector>

namespace remote {

using nlohmann::json;
using platform::FieldType;
using platform::Variant;

namespace {

constexpr QLatin1String kDateTimeFormat("yyyy-MM-ddTHH:mm:ss.zzz");

QString dateTimeText(const QDateTime &dt) {
    return dt.toString(kDateTimeFormat);
}

int digits(const QString &t, qsizetype at, qsizetype n) {
    int v = 0;
    for (qsizetype i = at; i < at + n; ++i) {
        const char16_t c = t[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        v = v * 10 + (c - u'0');
    }
    return v;
}

/// "yyyy-MM-ddTHH:mm:ss.zzz" (a blank for the "T", the seconds' fraction or the whole time may
/// be left out). Parsed by hand: QDateTime::fromString with a format costs tens of microseconds
/// a value, which dominates opening a large packet. Each column remembers its last value, since
/// columns such as audit times repeat it row after row.
struct LastDateTime {
    QString text;
    QDateTime value;
};

QDateTime dateTimeOf(const QString &t, LastDateTime &last) {
    if (t == last.text && !last.text.isEmpty())
        return last.value;
    QDateTime result;
    const qsizetype n = t.size();
    if ((n == 10 || n == 19 || n == 23) && t[4] == u'-' && t[7] == u'-') {
        const QDate date(digits(t, 0, 4), digits(t, 5, 2), digits(t, 8, 2));
        QTime time(0, 0);
        bool ok = date.isValid();
        if (ok && n > 10) {
            ok = (t[10] == u'T' || t[10] == u' ') && t[13] == u':' && t[16] == u':' &&
                 (n == 19 || t[19] == u'.');
            const int ms = n == 23 ? digits(t, 20, 3) : 0;
            if (ok)
                time = QTime(digits(t, 11, 2), digits(t, 14, 2), digits(t, 17, 2), ms);
            ok = ok && time.isValid() && ms >= 0;
        }
        if (ok)
            result = QDateTime(date, time);
    }
    last.text = t;
    last.value = result;
    return result;
}

std::string utf8(const QString &s) {
    return s.toStdString();
}

QString text(const json &j) {
    const auto &s = j.get_ref<const std::string &>();
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}


/// A row value as the server reads it with the column's type: null, number, text, Boolean.
json rowValue(const Variant &v) {
    switch (v.type()) {
    case Variant::Type::Empty:
    case Variant::Type::Null:
        return nullptr;
    case Variant::Type::Bool:
        return v.toBool();
    case Variant::Type::Int16:
    case Variant::Type::Int32:
    case Variant::Type::Int64:
        return v.toInt64();
    case Variant::Type::Float:
        return v.toDouble();
    case Variant::Type::DateTime:
        return utf8(dateTimeText(v.toDateTime()));
    case Variant::Type::Text:
        return utf8(v.toString());
    case Variant::Type::Array:
        break;
    }
    throw platform::ConversionError(QStringLiteral("An array cannot be a column value"));
}

Variant rowValueOf(const json &j, FieldType type, LastDateTime &last) {
    if (j.is_null())
        return Variant::null();
    switch (type) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::Memo:
    case FieldType::Blob:
        if (j.is_string())
            return Variant(text(j));
        break;
    case FieldType::Int16:
        if (j.is_number_integer())
            return Variant(static_cast<std::int16_t>(j.get<std::int64_t>()));
        break;
    case FieldType::Int32:
        if (j.is_number_integer())
            return Variant(static_cast<std::int32_t>(j.get<std::int64_t>()));
        break;
    case FieldType::Int64:
        if (j.is_number_integer())
            return Variant(j.get<std::int64_t>());
        break;
    case FieldType::Float:
        if (j.is_number())
            return Variant(j.get<double>());
        break;
    case FieldType::DateTime:
        if (j.is_string()) {
            const QDateTime dt = dateTimeOf(text(j), last);
            if (dt.isValid())
                return Variant(dt);
        }
        break;
    case FieldType::Boolean:
        if (j.is_boolean())
            return Variant(j.get<bool>());
        if (j.is_number_integer())
            return Variant(j.get<std::int64_t>() != 0);
        break;
    }
    throw platform::DatabaseError(
        QStringLiteral("Invalid value in a data packet: %1").arg(QString::fromStdString(j.dump())));
}

// Parameters travel with the variant types; text kinds all go as "string".
const char *paramTypeName(FieldType type) {
    switch (type) {
    case FieldType::Int16:
    case FieldType::Int32:
    case FieldType::Int64:
    case FieldType::Float:
    case FieldType::DateTime:
    case FieldType::Boolean:
        return platform::fieldTypeName(type);
    default:
        return "string";
    }
}

json fieldValues(const QList<platform::FieldValue> &values) {
    json o = json::object();
    for (const platform::FieldValue &fv : values)
        o[utf8(fv.name)] = rowValue(fv.value);
    return o;
}

} // namespace

json WireCodec::variantToJson(const Variant &v) { return platform::variantToJson(v); }

Variant WireCodec::variantFromJson(const json &j) { return platform::variantFromJson(j); }

json WireCodec::paramsToJson(const platform::Params &params) {
    json list = json::array();
    for (const platform::Param &p : params) {
        json item{{"name", utf8(p.Name())}};
        if (p.IsNull()) {
            item["type"] = "null";
            item["value"] = nullptr;
        } else {
            item["type"] = paramTypeName(p.DataType());
            const json v = variantToJson(p.Value());
            item["value"] = v.is_object() ? v["value"] : v;
        }
        list.push_back(std::move(item));
    }
    return list;
}

platform::DataPacket WireCodec::packetFromJson(const json &j) {
    auto fail = [] {
        throw platform::DatabaseError(QStringLiteral("The server's reply is not a data packet"));
    };
    if (!j.is_object() || !j.contains("fields") || !j["fields"].is_array())
        fail();
    platform::DataPacket packet;
    for (const json &f : j["fields"]) {
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string() ||
            !f.contains("type") || !f["type"].is_string())
            fail();
        platform::FieldDef def;
        def.name = text(f["name"]);
        def.type = platform::fieldTypeFromName(text(f["type"]));
        def.size = f.value("size", 0);
        def.required = f.value("required", false);
        packet.fields << def;
    }
    const auto columns = packet.fields.size();
    std::vector<LastDateTime> last(static_cast<std::size_t>(columns));
    if (auto rows = j.find("rows"); rows != j.end() && !rows->is_null()) {
        if (!rows->is_array())
            fail();
        packet.rows.reserve(static_cast<qsizetype>(rows->size()));
        for (const json &r : *rows) {
            if (!r.is_array() || static_cast<qsizetype>(r.size()) != columns)
                fail();
            QList<Variant> row;
            row.reserve(columns);
            for (qsizetype c = 0; c < columns; ++c)
                row << rowValueOf(r[static_cast<std::size_t>(c)], packet.fields[c].type,
                                  last[static_cast<std::size_t>(c)]);
            packet.rows << std::move(row);
        }
    }
    return packet;
}

json WireCodec::deltaToJson(const QList<platform::DeltaChange> &delta) {
    json list = json::array();
    for (const platform::DeltaChange &c : delta) {
        json item{{"kind", utf8(platform::updateKindName(c.kind))}};
        if (c.kind != platform::UpdateKind::Insert)
            item["original"] = fieldValues(c.original);
        if (c.kind != platform::UpdateKind::Delete)
            item["values"] = fieldValues(c.values);
        list.push_back(std::move(item));
    }
    return list;
}

platform::ApplyResult WireCodec::applyResultFromJson(const json &j) {
    if (!j.is_object())
        throw platform::DatabaseError(QStringLiteral("The server's reply is not an apply result"));
    platform::ApplyResult result;
    result.errorCount = j.value("errorCount", 0);
    if (auto errors = j.find("errors"); errors != j.end() && errors->is_array()) {
        for (const json &e : *errors) {
            platform::UpdateError error;
            error.index = e.value("index", -1);
            if (auto m = e.find("message"); m != e.end() && m->is_string())
                error.message = text(*m);
            result.errors << error;
        }
    }
    return result;
}

} // namespace remote
