#pragma once

#include <QString>

namespace platform {

/// The column types of data packets, datasets and parameters, with their wire names. One
/// definition for the server's packets and the client's datasets.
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

/// "string", "fixedchar", "int16", ... as the packets name them.
const char *fieldTypeName(FieldType type) noexcept;
/// The type of a wire name; raises ConversionError when the name is unknown.
FieldType fieldTypeFromName(const QString &name);
/// Whether the type carries a size in the field list (string and fixedchar).
bool fieldTypeHasSize(FieldType type) noexcept;

} // namespace platform
