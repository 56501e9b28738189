/*
 * Maps field types to their wire names and back, with the switch in fieldTypeName as the one
 * table: the reverse lookup compares against its results.
 */
#include "FieldType.h"

#include "Exception.h"

namespace platform {

const char *fieldTypeName(FieldType type) noexcept {
    switch (type) {
    case FieldType::String:
        return "string";
    case FieldType::FixedChar:
        return "fixedchar";
    case FieldType::Int16:
        return "int16";
    case FieldType::Int32:
        return "int32";
    case FieldType::Int64:
        return "int64";
    case FieldType::Float:
        return "float";
    case FieldType::DateTime:
        return "datetime";
    case FieldType::Boolean:
        return "boolean";
    case FieldType::Memo:
        return "memo";
    case FieldType::Blob:
        return "blob";
    }
    // Reached only by a value outside the enumeration, such as one cast from an integer.
    return "string";
}

FieldType fieldTypeFromName(const QString &name) {
    // A new type must join this list too, or its name is written but refused on reading. The
    // comparison is case-sensitive.
    for (FieldType t : {FieldType::String, FieldType::FixedChar, FieldType::Int16, FieldType::Int32,
                        FieldType::Int64, FieldType::Float, FieldType::DateTime, FieldType::Boolean,
                        FieldType::Memo, FieldType::Blob})
        if (name == QLatin1String(fieldTypeName(t)))
            return t;
    throw ConversionError(QStringLiteral("Unknown field type: %1").arg(name));
}

bool fieldTypeHasSize(FieldType type) noexcept {
    return type == FieldType::String || type == FieldType::FixedChar;
}

} // namespace platform
