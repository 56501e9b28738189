#pragma once

#include <QString>

namespace platform {
class Variant;
}

namespace platform {

/// The column types of datasets and parameters, as the data packets name them.
enum class FieldType {
    String,
    FixedChar,
    Int16,
    Int32,
    Int64,
    Float,
    DateTime,
    Boolean,
    Memo,
    Blob
};

/// Where a field's value comes from: the data packet, the OnCalcFields handler, or a look-up in
/// another dataset.
enum class FieldKind { Data, Calculated, Lookup };

/// The packet names ("string", "int16", ...). fieldTypeFromName raises DatabaseError on an
/// unknown name.
QString fieldTypeName(FieldType type);
FieldType fieldTypeFromName(const QString &name);
/// The toolkit's display names used in type-mismatch messages ("String", "SmallInt", ...).
QString fieldTypeDisplayName(FieldType type);
/// Text types: String, FixedChar, Memo and Blob (base64 text).
bool isTextType(FieldType type);
/// The value converted to the variant type that stores a column of this type; empty and null
/// give null. A value that does not convert raises ConversionError.
Variant coerceToFieldType(const Variant &value, FieldType type);

} // namespace platform
