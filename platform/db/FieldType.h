#pragma once

#include "platform/core/FieldType.h"

#include <QString>

namespace platform {
class Variant;
}

namespace platform {

/// Where a field's value comes from: the data packet, the OnCalcFields handler, or a look-up in
/// another dataset.
enum class FieldKind { Data, Calculated, Lookup };

/// The toolkit's display names used in type-mismatch messages ("String", "SmallInt", ...).
QString fieldTypeDisplayName(FieldType type);
/// Text types: String, FixedChar, Memo and Blob (base64 text).
bool isTextType(FieldType type);
/// The length a value of the type and size is cut to (UTF-16 units): the size of String and
/// FixedChar, 0 (no cut) for every other type.
int textLimit(FieldType type, int size) noexcept;
/// The value converted to the variant type that stores a column of this type; empty and null
/// give null. A value that does not convert raises ConversionError.
Variant coerceToFieldType(const Variant &value, FieldType type);

} // namespace platform
