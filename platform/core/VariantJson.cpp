/*
 * Writes variants and dataset row values as JSON and reads them back. A variant outside a row
 * carries its type in the JSON, whereas a row value is bare and the caller's FieldType decides how
 * it is written and checked. Numbers and date-times of both forms are read by integerFrom,
 * floatFrom and dateTimeFrom, and JSON that does not fit ends in badJson with an excerpt of it.
 * Writing an array recurses, while variantFromJson keeps its own stack and takes each value from
 * scalarVariantFromJson.
 */
#include "VariantJson.h"

#include "Exception.h"
#include "JsonExcerpt.h"

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <cmath>
#include <limits>
#include <optional>
#include <vector>

namespace platform {

using nlohmann::json;

namespace {

QString fromUtf8(const std::string &s) {
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}
std::string toUtf8(const QString &s) {
    return s.toStdString();
}

[[noreturn]] void badJson(const QString &what, const json &j) {
    throw ConversionError(QStringLiteral("%1: %2").arg(what, jsonExcerpt(j)));
}

std::int64_t integerFrom(const json &j, std::int64_t lo, std::int64_t hi, const char *typeName) {
    std::int64_t v = 0;
    if (j.is_number_integer()) {
        // Checked before the signed read, because an unsigned value above the int64 maximum would
        // wrap to a negative number and could then pass the range check.
        if (j.is_number_unsigned() &&
            j.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            badJson(QStringLiteral("Integer out of range for %1").arg(QLatin1String(typeName)), j);
        v = j.get<std::int64_t>();
    } else if (j.is_number_float()) {
        const double d = j.get<double>();
        // A float is accepted when it is whole: 3.0 gives 3, while 3.5 is refused. The limit of
        // 9.2e18 sits just inside the int64 range, so the cast below is defined.
        if (!std::isfinite(d) || d != std::trunc(d) || d < -9.2e18 || d > 9.2e18)
            badJson(QStringLiteral("Not an integer for %1").arg(QLatin1String(typeName)), j);
        v = static_cast<std::int64_t>(d);
    } else {
        badJson(QStringLiteral("Not a number for %1").arg(QLatin1String(typeName)), j);
    }
    if (v < lo || v > hi)
        badJson(QStringLiteral("Integer out of range for %1").arg(QLatin1String(typeName)), j);
    return v;
}

double floatFrom(const json &j) {
    if (!j.is_number())
        badJson(QStringLiteral("Not a number for float"), j);
    return j.get<double>();
}

QDateTime dateTimeFrom(const json &j) {
    if (!j.is_string())
        badJson(QStringLiteral("Not a date-time text"), j);
    const QDateTime dt = dateTimeFromWire(fromUtf8(j.get_ref<const std::string &>()));
    if (!dt.isValid())
        badJson(QStringLiteral("Not a valid date-time"), j);
    return dt;
}

// A variant of a type that carries a value (int16, int32, int64, float, datetime); none for
// any other type. Errors quote the value.
std::optional<Variant> valueTyped(std::string_view type, const json &value) {
    if (type == "int16")
        return Variant(std::int16_t(integerFrom(value, INT16_MIN, INT16_MAX, "int16")));
    if (type == "int32")
        return Variant(std::int32_t(integerFrom(value, INT32_MIN, INT32_MAX, "int32")));
    if (type == "int64")
        return Variant(std::int64_t(integerFrom(value, INT64_MIN, INT64_MAX, "int64")));
    if (type == "float")
        return Variant(floatFrom(value));
    if (type == "datetime")
        return Variant(dateTimeFrom(value));
    return std::nullopt;
}

json typed(const char *type, json value) {
    // In nlohmann's brace syntax a list of pairs that each begin with a string becomes an object,
    // not an array.
    return json{{"type", type}, {"value", std::move(value)}};
}

} // namespace

json variantToJson(const Variant &v) {
    switch (v.type()) {
    case Variant::Type::Empty:
        return json{{"type", "empty"}};
    case Variant::Type::Null:
        return nullptr;
    case Variant::Type::Bool:
        return v.toBool();
    case Variant::Type::Int16:
        return typed("int16", v.toInt16());
    case Variant::Type::Int32:
        return typed("int32", v.toInt());
    case Variant::Type::Int64:
        return typed("int64", v.toInt64());
    case Variant::Type::Float: {
        const double d = v.toDouble();
        // JSON has no NaN or infinity and the library would write null, which floatFrom refuses on
        // the way back.
        if (!std::isfinite(d))
            throw ConversionError(QStringLiteral("A float that is not finite has no JSON form"));
        return typed("float", d);
    }
    case Variant::Type::DateTime:
        return typed("datetime", toUtf8(dateTimeToWire(v.toDateTime())));
    case Variant::Type::Text:
        return toUtf8(v.toString());
    case Variant::Type::Array: {
        // Started as an explicit array so that an empty one is written as []; a default json value
        // would be null, which the reader refuses as items.
        json items = json::array();
        for (int i = v.lowBound(); i <= v.highBound(); ++i)
            items.push_back(variantToJson(v.at(i)));
        return json{{"type", "array"}, {"low", v.lowBound()}, {"items", std::move(items)}};
    }
    }
    return nullptr;
}

namespace {

// A variant that is not an array, or the bounds and items of one (`items` set).
Variant scalarVariantFromJson(const json &j, const json **items, int *lowBound) {
    *items = nullptr;
    if (j.is_null())
        return Variant::null();
    if (j.is_boolean())
        return Variant(j.get<bool>());
    if (j.is_string())
        return Variant(fromUtf8(j.get<std::string>()));
    if (!j.is_object() || !j.contains("type") || !j["type"].is_string())
        badJson(QStringLiteral("Not a variant"), j);
    const std::string &type = j["type"].get_ref<const std::string &>();
    if (type == "empty")
        return Variant();
    // The empty variant returned for an array is only a placeholder: a set `items` tells the
    // caller to read the elements. That pointer leads into j, so j must outlive its use.
    if (type == "array") {
        const auto low = j.find("low");
        const auto list = j.find("items");
        if (low == j.end() || list == j.end() || !list->is_array())
            badJson(QStringLiteral("Not a variant array"), j);
        *lowBound = int(integerFrom(*low, -1000000, 1000000, "array bound"));
        *items = &*list;
        return Variant();
    }
    const auto value = j.find("value");
    if (value == j.end())
        badJson(QStringLiteral("Variant without a value"), j);
    if (std::optional<Variant> v = valueTyped(type, *value))
        return std::move(*v);
    badJson(QStringLiteral("Unknown variant type"), j);
}

} // namespace

Variant variantFromTyped(std::string_view type, const json &value) {
    // The value is ignored for "empty", as scalarVariantFromJson ignores it in the object form.
    if (type == "empty")
        return Variant();
    if (std::optional<Variant> v = valueTyped(type, value))
        return std::move(*v);
    // An array, or a type not known: the object form tells what is wrong, as it quotes it.
    return variantFromJson(json{{"type", type}, {"value", value}});
}

// Each turn reads one value. An array opens a stack entry; another value is added to the innermost
// open array, and once that has no items left it becomes a finished value itself and goes to its
// parent. For items ["a", "b"], turn one opens the array and points at "a", turn two adds "a", and
// turn three adds "b", builds the array, empties the stack and returns.
Variant variantFromJson(const json &j) {
    // Iterative, with arrays in arrays bounded: the text comes from the other side of the wire.
    struct Open {
        const json *items;
        std::size_t next;
        int low;
        QList<Variant> list;
    };
    std::vector<Open> open;
    const json *current = &j;
    for (;;) {
        const json *items = nullptr;
        int low = 0;
        Variant done = scalarVariantFromJson(*current, &items, &low);
        if (items) {
            // Tested before the push, so 16 arrays may be open at once and the 17th throws.
            if (int(open.size()) >= kMaxVariantNesting)
                throw ConversionError(
                    QStringLiteral("A variant array holds arrays nested deeper than %1 levels")
                        .arg(kMaxVariantNesting));
            open.push_back({items, 0, low, {}});
            open.back().list.reserve(qsizetype(items->size()));
        }
        // Hand the finished value to its array, closing every array it completes.
        while (!open.empty()) {
            Open &top = open.back();
            if (!items)
                top.list.append(std::move(done));
            // An array opened on this turn has no value to append yet, only the placeholder. Once
            // `items` is cleared, an array finished below counts as a value and is appended to its
            // parent when the inner loop comes round. An empty array is opened and finished in the
            // same turn.
            items = nullptr;
            if (top.next < top.items->size()) {
                current = &(*top.items)[top.next++];
                break;
            }
            done = Variant::arrayOf(top.list, top.low);
            open.pop_back();
        }
        if (open.empty() && !items)
            return done;
    }
}

// The field type decides the form, not the variant's own type: text "42" in an Int32 field is
// written as the number 42. Empty and null both become null, so the difference between them is not
// kept.
json rowValueToJson(const Variant &v, FieldType type) {
    if (v.isEmptyOrNull())
        return nullptr;
    switch (type) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::Memo:
    case FieldType::Blob:
        return toUtf8(v.toString());
    case FieldType::Int16:
        return v.toInt16();
    case FieldType::Int32:
        return v.toInt();
    case FieldType::Int64:
        return v.toInt64();
    case FieldType::Float: {
        const double d = v.toDouble();
        // The library would write a non-finite float as null, which would read back as a field
        // without a value, so it throws instead.
        if (!std::isfinite(d))
            throw ConversionError(QStringLiteral("A float that is not finite has no JSON form"));
        return d;
    }
    case FieldType::DateTime:
        return toUtf8(dateTimeToWire(v.toDateTime()));
    case FieldType::Boolean:
        return v.toBool();
    }
    return nullptr;
}

// Text is not converted to numbers here: "42" for an Int32 field is refused, while 42.0 passes
// integerFrom as a whole number.
Variant rowValueFromJson(const json &j, FieldType type) {
    if (j.is_null())
        return Variant::null();
    switch (type) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::Memo:
        if (!j.is_string())
            badJson(QStringLiteral("Not a text value"), j);
        return Variant(fromUtf8(j.get<std::string>()));
    case FieldType::Blob: {
        if (!j.is_string())
            badJson(QStringLiteral("Not a base64 value"), j);
        const QByteArray raw = QByteArray::fromStdString(j.get<std::string>());
        // Decoded only to check it; the variant keeps the base64 text itself, which is plain ASCII
        // and so survives the Latin-1 conversion unchanged.
        if (!QByteArray::fromBase64Encoding(raw, QByteArray::AbortOnBase64DecodingErrors))
            badJson(QStringLiteral("Not a base64 value"), j);
        return Variant(QString::fromLatin1(raw));
    }
    case FieldType::Int16:
        return Variant(std::int16_t(integerFrom(j, INT16_MIN, INT16_MAX, "int16")));
    case FieldType::Int32:
        return Variant(std::int32_t(integerFrom(j, INT32_MIN, INT32_MAX, "int32")));
    case FieldType::Int64:
        return Variant(std::int64_t(integerFrom(j, INT64_MIN, INT64_MAX, "int64")));
    case FieldType::Float:
        return Variant(floatFrom(j));
    case FieldType::DateTime:
        return Variant(dateTimeFrom(j));
    case FieldType::Boolean:
        if (!j.is_boolean())
            badJson(QStringLiteral("Not a Boolean value"), j);
        return Variant(j.get<bool>());
    }
    return Variant::null();
}

} // namespace platform
