/*
 * Converts between the server's JSON and the platform's parameters, deltas, packets and apply
 * results. Outgoing data is built as nlohmann trees, while incoming packets are read with
 * simdjson's forward-moving On-Demand interface and decoded straight into packed rows. The column
 * types and sizes have to be known before a row can be decoded, so readPacket passes the field
 * list to readRows and sets aside rows that come ahead of it. Packets of the wrong shape, and
 * values that do not fit their column, end in a DatabaseError.
 */
#include "remote/WireCodec.h"

#include "platform/core/Exception.h"
#include "platform/core/VariantJson.h"
#include "platform/core/WireDateTime.h"
#include "platform/core/Variant.h"
#include "platform/db/Params.h"
#include "platform/db/RowCodec.h"
#include "platform/rpc/JsonDocument.h"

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

std::string utf8(const QString &s) {
    return s.toStdString();
}

QString text(const json &j) {
    // get_ref throws unless the value is a string, so the type has to be checked before the call.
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
    // All integer widths travel as a 64-bit number; the column's type, not the JSON, tells them
    // apart.
    case Variant::Type::Int16:
    case Variant::Type::Int32:
    case Variant::Type::Int64:
        return v.toInt64();
    case Variant::Type::Float:
        return v.toDouble();
    case Variant::Type::DateTime:
        return utf8(platform::dateTimeToWire(v.toDateTime()));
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
    // Keyed by field name, so if a name occurs twice the later value replaces the earlier one.
    json o = json::object();
    for (const platform::FieldValue &fv : values)
        o[utf8(fv.name)] = rowValue(fv.value);
    return o;
}

/// Date-times by the wire's one rule (platform::readWireDateTime). Each column remembers its
/// last value, since columns such as audit times repeat it row after row.
struct LastDateTime {
    std::string text;
    std::int64_t key = 0;
};

bool dateTimeKey(std::string_view t, LastDateTime &last, std::int64_t &key) {
    // Before the first value is remembered, last.text is empty. Without the empty check, an empty
    // text would match it and be accepted with key 0 instead of going through the parser.
    if (!t.empty() && t == last.text) {
        key = last.key;
        return true;
    }
    QDate date;
    QTime time;
    if (!platform::readWireDateTime(t, date, time))
        return false;
    key = platform::RowCodec::dateTimeKey(date, time);
    // Remembered only after a successful read, so a malformed text can never be accepted as a
    // repeat.
    last.text.assign(t);
    last.key = key;
    return true;
}

using Type = simdjson::ondemand::json_type;

[[noreturn]] void notAPacket() {
    throw platform::DatabaseError(QStringLiteral("The server's reply is not a data packet"));
}

[[noreturn]] void invalid(std::string_view token) {
    // A raw token runs up to the start of the next one, so it may carry white space that does not
    // belong in the message.
    while (!token.empty() && (token.back() == ' ' || token.back() == '\n' || token.back() == '\r' ||
                              token.back() == '\t'))
        token.remove_suffix(1);
    throw platform::DatabaseError(
        QStringLiteral("Invalid value in a data packet: %1").arg(QString::fromUtf8(token)));
}

/// The packet's field list, read where it is: `[{"name","type","size"?,"required"?},...]`.
QList<platform::FieldDef> fieldsOf(simdjson::ondemand::value list) {
    if (list.type() != Type::array)
        notAPacket();
    QList<platform::FieldDef> fields;
    for (simdjson::ondemand::value f : list.get_array()) {
        simdjson::ondemand::object object;
        // get() returns an error code that is non-zero on failure, so these conditions hold when
        // the read went wrong.
        if (f.type() != Type::object || f.get_object().get(object))
            notAPacket();
        platform::FieldDef def;
        bool haveName = false;
        bool haveType = false;
        for (auto member : object) {
            const std::string_view key = member.unescaped_key();
            simdjson::ondemand::value v = member.value();
            if (key == "name") {
                std::string_view name;
                if (v.type() != Type::string || v.get_string().get(name))
                    notAPacket();
                def.name = QString::fromUtf8(name.data(), qsizetype(name.size()));
                haveName = true;
            } else if (key == "type") {
                std::string_view type;
                if (v.type() != Type::string || v.get_string().get(type))
                    notAPacket();
                haveType = true;
                // An unknown type name is raised again as DatabaseError, so the caller meets the
                // same error type as for any other malformed field list.
                try {
                    def.type = platform::fieldTypeFromName(
                        QString::fromUtf8(type.data(), qsizetype(type.size())));
                } catch (const platform::ConversionError &e) {
                    throw platform::DatabaseError(
                        QStringLiteral("The server's reply is not a data packet: %1")
                            .arg(e.message()));
                }
            } else if (key == "size") {
                std::int64_t size = 0;
                if (v.type() != Type::number || v.get_int64().get(size))
                    notAPacket();
                // Clamped before the cast so that it cannot overflow: -5 becomes 0 and 3000000000
                // becomes 2147483647.
                def.size = int(std::clamp<std::int64_t>(size, 0, INT32_MAX));
            } else if (key == "required") {
                if (v.type() != Type::boolean || v.get_bool().get(def.required))
                    notAPacket();
            } else {
                // Unknown members are passed over, so a field description may carry more than is
                // read here.
                platform::JsonDocument::skipValue(v);
            }
        }
        // Name and type are mandatory; a missing size or required flag keeps the default of
        // FieldDef.
        if (!haveName || !haveType)
            notAPacket();
        fields << def;
    }
    return fields;
}

/// A string's UTF-8 bytes: a view into the packet's text when it has no escapes (the whole
/// text's UTF-8 and control characters are checked beforehand), else unescaped into the
/// reader's buffer. Either stays valid until the document is done.
std::string_view textOf(simdjson::ondemand::value &v) {
    std::string_view token = v.raw_json_token();
    // Drops white space after the closing quote, so that the last character is the quote itself
    // and can be cut off with the first: a four-character token "ab" leaves the two characters
    // between its quotes.
    while (token.size() > 1 && token.back() != '"')
        token.remove_suffix(1);
    if (token.size() >= 2) {
        const std::string_view inner = token.substr(1, token.size() - 2);
        // Row texts are mostly short: a plain loop spares a library call for each.
        bool escaped = false;
        for (const char c : inner)
            escaped |= c == '\\';
        if (!escaped)
            return inner;
    }
    // Reached when the text holds a backslash; only then are the bytes rewritten, as the two
    // characters \n have to become one line feed.
    return v.get_string();
}

/// The rows of a packet, decoded from their text straight into row blocks of the packet's
/// column layout. Texts of string and fixed-char columns are cut to the column's size; empty
/// texts are null, as fields hold them.
std::shared_ptr<platform::PackedRows> readRows(simdjson::ondemand::value rowsValue,
                                               const QList<platform::FieldDef> &fields) {
    auto packed = std::make_shared<platform::PackedRows>();
    QList<FieldType> layout;
    for (const platform::FieldDef &f : fields)
        layout << f.type;
    // The layout is set before the builder is created on this same codec.
    packed->codec.setLayout(layout);
    const std::vector<FieldType> types(layout.cbegin(), layout.cend());
    const Type rowsType = rowsValue.type();
    if (rowsType == Type::null) {
        // type() judges by the first character alone, so is_null() has to confirm the whole
        // literal; a token such as nulx is refused. Null rows give an empty row set that still has
        // its layout.
        bool isNull = false;
        if (rowsValue.is_null().get(isNull) || !isNull)
            invalid(rowsValue.raw_json_token());
        return packed;
    }
    if (rowsType != Type::array)
        notAPacket();
    const std::size_t columns = static_cast<std::size_t>(fields.size());
    std::vector<int> cut;
    for (const platform::FieldDef &f : fields)
        cut.push_back(platform::textLimit(f.type, f.size));
    // One memory per column, so that two date-time columns with different values do not displace
    // each other's on every row.
    std::vector<LastDateTime> last(columns);
    platform::RowBuilder builder(packed->codec);
    std::uint32_t id = 0;
    for (simdjson::ondemand::value row : rowsValue.get_array()) {
        if (row.type() != Type::array)
            notAPacket();
        std::size_t c = 0;
        for (simdjson::ondemand::value v : row.get_array()) {
            // Checked before c is used as an index into types, cut and last; a row with too many
            // values would otherwise read past their ends.
            if (c >= columns)
                notAPacket();
            const int column = static_cast<int>(c);
            const Type kind = v.type();
            const std::string_view token = v.raw_json_token();
            // No builder setter is called for a null. The column counter is advanced here because
            // continue skips the increment at the end of the loop.
            if (kind == Type::null) {
                bool isNull = false;
                if (v.is_null().get(isNull) || !isNull)
                    invalid(token);
                ++c;
                continue;
            }
            switch (types[c]) {
            case FieldType::String:
            case FieldType::FixedChar:
            case FieldType::Memo:
            case FieldType::Blob:
                if (kind != Type::string)
                    invalid(token);
                // The view from textOf stays valid beyond this row's finish(), as stable text
                // requires.
                builder.setStableText(column, platform::cutToUnits(textOf(v), cut[c]));
                break;
            case FieldType::Int16:
            case FieldType::Int32:
            case FieldType::Int64: {
                std::int64_t i = 0;
                // A number with a fraction, such as 1.5, fails get_int64 and is refused rather
                // than rounded.
                if (kind != Type::number || v.get_int64().get(i))
                    invalid(token);
                // Narrow columns are checked for range, since the builder is given 64 bits: 40000
                // in an Int16 column is an error, not a wrapped negative value.
                if ((types[c] == FieldType::Int16 && (i < INT16_MIN || i > INT16_MAX)) ||
                    (types[c] == FieldType::Int32 && (i < INT32_MIN || i > INT32_MAX)))
                    invalid(token);
                builder.setInteger(column, i);
                break;
            }
            case FieldType::Float: {
                double d = 0;
                // Whole numbers are accepted too, so 3 is read as 3.0.
                if (kind != Type::number || v.get_double().get(d))
                    invalid(token);
                builder.setFloat(column, d);
                break;
            }
            case FieldType::DateTime: {
                std::int64_t key = 0;
                if (kind != Type::string || !dateTimeKey(textOf(v), last[c], key))
                    invalid(token);
                builder.setDateTime(column, key);
                break;
            }
            case FieldType::Boolean: {
                // Accepts true and false as well as whole numbers, where 0 is false and any other
                // is true. A number written as 1.0 is not an integer to simdjson and is refused.
                bool b = false;
                simdjson::ondemand::number n;
                if (kind == Type::boolean && !v.get_bool().get(b))
                    builder.setBoolean(column, b);
                else if (kind == Type::number && !v.get_number().get(n) && n.is_int64())
                    builder.setBoolean(column, n.get_int64() != 0);
                else
                    invalid(token);
                break;
            }
            }
            ++c;
        }
        // A short row is refused as well, so a missing value is never taken for a null.
        if (c != columns)
            notAPacket();
        // Row ids count from 0 in packet order.
        packed->rows.push_back(builder.finish(id++));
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
        // A null parameter is sent with the type "null" whatever its declared type is.
        if (p.IsNull()) {
            item["type"] = "null";
            item["value"] = nullptr;
        } else {
            item["type"] = paramTypeName(p.DataType());
            const json v = variantToJson(p.Value());
            // Where the variant's JSON form is an object, only its value member is sent, because
            // the type already stands beside it in the item.
            item["value"] = v.is_object() ? v["value"] : v;
        }
        list.push_back(std::move(item));
    }
    return list;
}

platform::DataPacket WireCodec::packetFromText(std::string_view text) {
    // simdjson may read some bytes past the end of its input, so the text is copied into a buffer
    // with the padding it needs. The buffer has to live until the packet has been read.
    const simdjson::padded_string padded(text);
    return packetFromText(simdjson::padded_string_view(padded));
}

platform::DataPacket WireCodec::packetFromText(const simdjson::padded_string_view &text) {
    // Syntax errors become DatabaseError, the type that notAPacket and invalid raise, so callers
    // can handle a bad reply in one place.
    try {
        platform::DataPacket packet;
        platform::JsonDocument document(text);
        document.read([&packet](platform::JsonValue &value) { packet = readPacket(value); });
        return packet;
    } catch (const platform::JsonSyntaxError &e) {
        throw platform::DatabaseError(
            QStringLiteral("The server's reply is not a data packet: %1").arg(e.what()));
    }
}

platform::DataPacket WireCodec::readPacket(platform::JsonValue &value) {
    if (value.type() != Type::object)
        notAPacket();
    platform::DataPacket packet;
    bool haveFields = false;
    std::string_view rowsText; // rows met before the fields
    for (auto member : value.get_object()) {
        const std::string_view key = member.unescaped_key();
        simdjson::ondemand::value v = member.value();
        if (key == "fields") {
            packet.fields = fieldsOf(v);
            // From here on rows can be decoded directly; until then the branch below only keeps
            // their raw text.
            haveFields = true;
        } else if (key == "rows" && haveFields) {
            packet.packed = readRows(v, packet.fields);
        } else if (key == "rows") {
            rowsText = platform::JsonDocument::skipValue(v);
        } else {
            platform::JsonDocument::skipValue(v);
        }
    }
    // Fields are required even when there are no rows, while a packet without a rows member is
    // accepted and leaves packet.packed untouched.
    if (!haveFields)
        notAPacket();
    if (!rowsText.empty()) {
        // Read again on their own (rare: the server writes the fields first).
        const simdjson::padded_string rows(rowsText);
        // The padded copy is declared before the document so that it is destroyed after it; the
        // document reads from that copy.
        platform::JsonDocument document(rows);
        document.read([&](platform::JsonValue &v) { packet.packed = readRows(v, packet.fields); });
    }
    return packet;
}

json WireCodec::deltaToJson(const QList<platform::DeltaChange> &delta) {
    json list = json::array();
    for (const platform::DeltaChange &c : delta) {
        json item{{"kind", utf8(platform::updateKindName(c.kind))}};
        // An insert has no earlier row and a delete no new one, so an insert carries only
        // "values", a delete only "original", and any other kind both.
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
    // A missing count reads as 0. The count is taken as the server reports it, not derived from
    // the length of the error list.
    result.errorCount = j.value("errorCount", 0);
    // When "errors" is missing or is not an array, the list stays empty and the reply is still
    // accepted.
    if (auto errors = j.find("errors"); errors != j.end() && errors->is_array()) {
        for (const json &e : *errors) {
            platform::UpdateError error;
            // A missing index becomes -1, which cannot be mistaken for the first position, 0.
            error.index = e.value("index", -1);
            // A message that is missing or not a string is left at its default, and the error is
            // still added to the list.
            if (auto m = e.find("message"); m != e.end() && m->is_string())
                error.message = text(*m);
            result.errors << error;
        }
    }
    return result;
}

} // namespace remote
