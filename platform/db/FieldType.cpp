/*
 * Holds the rules per field type that the rest of the code shares: the display name, whether
 * values are text, how long they may be, and how a value becomes the variant kind stored for the
 * type. The functions keep no state. Coercion treats the text types alike, while only String and
 * FixedChar have a length limit.
 */
#include "platform/db/FieldType.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"

#include <algorithm>

namespace platform {

QString fieldTypeDisplayName(FieldType type) {
    switch (type) {
    case FieldType::String:
        return QStringLiteral("String");
    case FieldType::FixedChar:
        return QStringLiteral("FixedChar");
    case FieldType::Int16:
        return QStringLiteral("SmallInt");
    case FieldType::Int32:
        return QStringLiteral("Integer");
    case FieldType::Int64:
        return QStringLiteral("LargeInt");
    case FieldType::Float:
        return QStringLiteral("Float");
    case FieldType::DateTime:
        return QStringLiteral("DateTime");
    case FieldType::Boolean:
        return QStringLiteral("Boolean");
    case FieldType::Memo:
        return QStringLiteral("Memo");
    case FieldType::Blob:
        return QStringLiteral("Blob");
    }
    // Reached only by a value that none of the cases names.
    return QString();
}

// A negative size counts as 0: String with size 20 gives 20, String with -1 gives 0, and Memo with
// 20 gives 0.
int textLimit(FieldType type, int size) noexcept {
    return type == FieldType::String || type == FieldType::FixedChar ? std::max(size, 0) : 0;
}

bool isTextType(FieldType type) {
    return type == FieldType::String || type == FieldType::FixedChar || type == FieldType::Memo ||
           type == FieldType::Blob;
}

Variant coerceToFieldType(const Variant &value, FieldType type) {
    // Tested before any conversion, so a missing value stays null and does not turn into 0, false
    // or an empty text.
    if (value.isEmptyOrNull())
        return Variant::null();
    switch (type) {
    case FieldType::String:
    case FieldType::FixedChar:
    case FieldType::Memo:
    case FieldType::Blob:
        return Variant(value.toString());
    case FieldType::Int16:
        return Variant(value.toInt16());
    case FieldType::Int32:
        return Variant(value.toInt());
    case FieldType::Int64:
        return Variant(value.toInt64());
    case FieldType::Float:
        return Variant(value.toDouble());
    case FieldType::DateTime:
        return Variant(value.toDateTime());
    case FieldType::Boolean:
        return Variant(value.toBool());
    }
    return value;
}

} // namespace platform
