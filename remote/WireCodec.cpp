#include "remote/WireCodec.h"

#include "platform/core/Exception.h"
#include "platform/core/VariantJson.h"
#include "platform/core/Variant.h"
#include "platform/core/JsonScanner.h"
#include "platform/db/Params.h"
#include "platform/db/RowCodec.h"

#include <QDate>
#include <QTime>

#include <algorithm>
#include <climits>
#include <memory>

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

QList<platform::FieldDef> fieldsOf(const json &j) {
    auto fail = [] {
        throw platform::DatabaseError(QStringLiteral("The server's reply is not a data packet"));
    };
    if (!j.is_array())
        fail();
    QList<platform::FieldDef> fields;
    for (const json &f : j) {
        if (!f.is_object() || !f.contains("name") || !f["name"].is_string() ||
            !f.contains("type") || !f["type"].is_string())
            fail();
        platform::FieldDef def;
        def.name = text(f["name"]);
        try {
            def.type = platform::fieldTypeFromName(text(f["type"]));
        } catch (const platform::ConversionError &e) {
            throw platform::DatabaseError(
                QStringLiteral("The server's reply is not a data packet: %1").arg(e.message()));
        }
        const json size = f.value("size", json(0));
        const json required = f.value("required", json(false));
        if (!size.is_number_integer() || !required.is_boolean())
            fail();
        def.size = std::clamp<std::int64_t>(size.get<std::int64_t>(), 0, INT32_MAX);
        def.required = required.get<bool>();
        fields << def;
    }
    return fields;
}

int digits(std::string_view t, std::size_t at, std::size_t n) {
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        const char c = t[i];
        if (c < '0' || c > '9')
            return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

/// "yyyy-MM-ddTHH:mm:ss.zzz" (a blank for the "T", the seconds' fraction or the whole time may
/// be left out), parsed by hand: QDateTime::fromString with a format costs tens of microseconds
/// a value, which would dominate opening a large packet. Each column remembers its last value,
/// since columns such as audit times repeat it row after row.
struct LastDateTime {
    std::string text;
    std::int64_t key = 0;
};

bool dateTimeKey(std::string_view t, LastDateTime &last, std::int64_t &key) {
    if (!t.empty() && t == last.text) {
        key = last.key;
        return true;
    }
    const std::size_t n = t.size();
    if ((n != 10 && n != 19 && n != 23) || t[4] != '-' || t[7] != '-')
        return false;
    const int year = digits(t, 0, 4); // -1 for a non-digit, which QDate takes for 1 BC
    const QDate date(year, digits(t, 5, 2), digits(t, 8, 2));
    if (year < 1 || !date.isValid())
        return false;
    QTime time(0, 0);
    if (n > 10) {
        if ((t[10] != 'T' && t[10] != ' ') || t[13] != ':' || t[16] != ':' ||
            (n == 23 && t[19] != '.'))
            return false;
        const int ms = n == 23 ? digits(t, 20, 3) : 0;
        time = QTime(digits(t, 11, 2), digits(t, 14, 2), digits(t, 17, 2), ms);
        if (ms < 0 || !time.isValid())
            return false;
    }
    key = platform::RowCodec::dateTimeKey(date, time);
    last.text.assign(t);
    last.key = key;
    return true;
}

/// The rows of a packet, decoded from their text straight into row blocks of the packet's
/// column layout. Texts of string and fixed-char columns are cut to the column's size; empty
/// texts are null, as fields hold them.
std::shared_ptr<platform::PackedRows> readRows(platform::JsonScanner &s,
                                               const QList<platform::FieldDef> &fields) {
    using Kind = platform::JsonScanner::Kind;
    auto packed = std::make_shared<platform::PackedRows>();
    QList<FieldType> types;
    for (const platform::FieldDef &f : fields)
        types << f.type;
    packed->codec.setLayout(types);
    if (s.skipNull())
        return packed;
    const std::size_t columns = static_cast<std::size_t>(fields.size());
    std::vector<int> cut;
    for (const platform::FieldDef &f : fields)
        cut.push_back(platform::textLimit(f.type, f.size));
    std::vector<LastDateTime> last(columns);
    platform::RowBuilder builder(packed->codec);
    std::string scratch;
    const auto notAPacket = [] {
        throw platform::DatabaseError(QStringLiteral("The server's reply is not a data packet"));
    };
    const auto invalid = [&](std::size_t at) {
        platform::JsonScanner again(s.text().substr(at));
        throw platform::DatabaseError(QStringLiteral("Invalid value in a data packet: %1")
                                          .arg(QString::fromUtf8(again.rawValue())));
    };
    if (s.peek() != Kind::Array)
        notAPacket();
    const std::string_view whole = s.text();
    std::uint32_t id = 0;
    if (s.enterArray()) {
        do {
            if (s.peek() != Kind::Array)
                notAPacket();
            std::size_t c = 0;
            if (s.enterArray()) {
                do {
                    if (c >= columns)
                        notAPacket();
                    const int column = static_cast<int>(c);
                    const Kind kind = s.peek();
                    if (kind == Kind::Null) {
                        s.null();
                    } else {
                        const std::size_t at = s.position();
                        std::int64_t i = 0;
                        double d = 0;
                        switch (types[column]) {
                        case FieldType::String:
                        case FieldType::FixedChar:
                        case FieldType::Memo:
                        case FieldType::Blob:
                            if (kind != Kind::String)
                                invalid(at);
                            else {
                                // Texts without escapes are views into the reply, which
                                // outlives the row; escaped ones live in the scratch.
                                const std::string_view t =
                                    platform::cutToUnits(s.string(scratch), cut[c]);
                                if (t.data() >= whole.data() &&
                                    t.data() < whole.data() + whole.size())
                                    builder.setStableText(column, t);
                                else
                                    builder.setText(column, t);
                            }
                            break;
                        case FieldType::Int16:
                        case FieldType::Int32:
                        case FieldType::Int64:
                            if (kind != Kind::Number || !s.number(i, d) ||
                                (types[column] == FieldType::Int16 &&
                                 (i < INT16_MIN || i > INT16_MAX)) ||
                                (types[column] == FieldType::Int32 &&
                                 (i < INT32_MIN || i > INT32_MAX)))
                                invalid(at);
                            builder.setInteger(column, i);
                            break;
                        case FieldType::Float:
                            if (kind != Kind::Number)
                                invalid(at);
                            builder.setFloat(column, s.number(i, d) ? double(i) : d);
                            break;
                        case FieldType::DateTime:
                            if (kind != Kind::String || !dateTimeKey(s.string(scratch), last[c], i))
                                invalid(at);
                            builder.setDateTime(column, i);
                            break;
                        case FieldType::Boolean:
                            if (kind == Kind::Boolean)
                                builder.setBoolean(column, s.boolean());
                            else if (kind == Kind::Number && s.number(i, d))
                                builder.setBoolean(column, i != 0);
                            else
                                invalid(at);
                            break;
                        }
                    }
                    ++c;
                } while (s.nextInArray());
            }
            if (c != columns)
                notAPacket();
            packed->rows.push_back(builder.finish(id++));
        } while (s.nextInArray());
    }
    return packed;
}

} // namespace

json WireCodec::variantToJson(const Variant &v) {
    return platform::variantToJson(v);
}

Variant WireCodec::variantFromJson(const json &j) {
    return platform::variantFromJson(j);
}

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

platform::DataPacket WireCodec::packetFromText(std::string_view text) {
    platform::JsonScanner scanner(text);
    try {
        platform::DataPacket packet = readPacket(scanner);
        if (!scanner.atEnd())
            scanner.fail("the end of the packet");
        return packet;
    } catch (const platform::JsonSyntaxError &e) {
        throw platform::DatabaseError(
            QStringLiteral("The server's reply is not a data packet: %1").arg(e.what()));
    }
}

platform::DataPacket WireCodec::readPacket(platform::JsonScanner &s) {
    auto fail = [] {
        throw platform::DatabaseError(QStringLiteral("The server's reply is not a data packet"));
    };
    if (s.peek() != platform::JsonScanner::Kind::Object)
        fail();
    platform::DataPacket packet;
    bool haveFields = false;
    std::string_view rowsText; // rows met before the fields
    std::string scratch;
    if (s.enterObject()) {
        do {
            const std::string key(s.key(scratch));
            if (key == "fields") {
                packet.fields = fieldsOf(json::parse(s.rawValue(), nullptr, false));
                haveFields = true;
            } else if (key == "rows") {
                if (haveFields) {
                    packet.packed = readRows(s, packet.fields);
                } else {
                    rowsText = s.rawValue();
                }
            } else {
                s.skipValue();
            }
        } while (s.nextInObject());
    }
    if (!haveFields)
        fail();
    if (!rowsText.empty()) {
        platform::JsonScanner rows(rowsText);
        packet.packed = readRows(rows, packet.fields);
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
