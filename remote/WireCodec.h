#pragma once

#include "platform/db/DataPacket.h"

#include <nlohmann/json_fwd.hpp>

#include <string_view>

namespace simdjson {
class padded_string_view;
}

namespace platform {
class JsonValue;
class Params;
class Variant;
} // namespace platform

namespace remote {

/// The client's side of the wire values of the application server's contract: typed variants
/// (method arguments, parameter values), parameter lists, data packets, deltas and apply results.
class WireCodec {
public:
    static nlohmann::json variantToJson(const platform::Variant &value);
    /// Raises ConversionError on a value that is not a variant's wire form.
    static platform::Variant variantFromJson(const nlohmann::json &json);

    static nlohmann::json paramsToJson(const platform::Params &params);
    /// Raises DatabaseError when the text is not a data packet.
    static platform::DataPacket packetFromText(std::string_view text);
    /// The same for a text with simdjson's padding after it, read where it is.
    static platform::DataPacket packetFromText(const simdjson::padded_string_view &text);
    /// Reads a packet from a value of JSON text into packed rows, without a JSON tree of its
    /// rows. Raises DatabaseError when the value is not a data packet and JsonSyntaxError (or
    /// simdjson's error, turned into it by JsonDocument) when the text is not JSON.
    static platform::DataPacket readPacket(platform::JsonValue &value);
    static nlohmann::json deltaToJson(const QList<platform::DeltaChange> &delta);
    static platform::ApplyResult applyResultFromJson(const nlohmann::json &json);
};

} // namespace remote
