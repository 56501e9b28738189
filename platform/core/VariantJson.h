#pragma once

#include "platform/core/FieldType.h"
#include "platform/core/Variant.h"
#include "platform/core/WireDateTime.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <string_view>

namespace platform {

/// The wire form of a variant outside rows (remote method arguments and results, parameter
/// values): its type survives the trip. Null is `null`, Boolean `true`/`false`, text a string,
/// the other types an object `{"type":..., "value":...}` (arrays: `{"type":"array","low":n,
/// "items":[...]}`).
nlohmann::json variantToJson(const Variant &value);
/// Reads that form back; raises ConversionError on anything else, and on arrays within arrays
/// nested deeper than kMaxVariantNesting (the system's own nest two).
Variant variantFromJson(const nlohmann::json &json);
inline constexpr int kMaxVariantNesting = 16;
/// The same as variantFromJson of `{"type": type, "value": value}`, errors and their messages
/// included, without building that object: a typed value whose two parts were read apart.
Variant variantFromTyped(std::string_view type, const nlohmann::json &value);

/// A row value in its field's type: `null`, a number, a string (date-times as
/// "yyyy-MM-ddTHH:mm:ss.zzz", blobs as base64 text) or a Boolean. Raises ConversionError when the
/// value does not convert to the field's type. Blob values are held in variants as their base64
/// text.
nlohmann::json rowValueToJson(const Variant &value, FieldType type);
/// Reads a row value of the given field type; empty and null come back as null.
Variant rowValueFromJson(const nlohmann::json &json, FieldType type);

} // namespace platform
