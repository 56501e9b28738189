#include "platform/db/FieldType.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"

namespace platform {

QString fieldTypeName(FieldType type) {
    switch (type) {
    case FieldType::String:
        return QStringLiteral("string");
    case FieldType::FixedChar:
        return QStringLiteral("fixedchar");
    case FieldType::Int16:
        return QStringLiteral("int16");
    case FieldType::Int32:
        return QStringLiteral("int32");
    case FieldType::Int64:
        return QStringLiteral("int64");
    case FieldType::Float:
        return QStringLiteral("float");
    case FieldType::DateTime:
        return QStringLiteral("datetime");
    case FieldType::Boolean:
        return QStringLiteral("boolean");
    case FieldType::Memo:
        return QStringLiteral("memo");
    case FieldType::Blob:
        return QStringLiteral("blob");
    }
    return QString();
}

FieldType fieldTypeFromName(const QString &name) {
    static constexpr FieldType all[] = {FieldType::String,   FieldType::FixedChar, FieldType::Int16,
                                        FieldType::Int32,    FieldType::Int64,     FieldType::Float,
                                        FieldType::DateTime, FieldType::Boolean,   FieldType::Memo,
                                        FieldType::Blob};
    for (FieldType t : all) {
        if (fieldTypeName(t) == name)
            return t;
    }
    throw DatabaseError(QStringLiteral("Unknown field type '%1'").arg(name));
}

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
    return QString();
}

bool isTextType(FieldType type) {
    return type == FieldType::String || type == FieldType::FixedChar || type == FieldType::Memo ||
           type == FieldType::Blob;
}

Variant coerceToFieldType(const Variant &value, FieldType type) {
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
