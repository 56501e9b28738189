// Typed variants and row values read from JSON: whatever reads must write again, and what it
// writes must read back to the same value and the same text.
#include "FuzzSupport.h"

#include "platform/core/Exception.h"
#include "platform/core/FieldType.h"
#include "platform/core/Variant.h"
#include "platform/core/VariantJson.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string_view>

using fuzzsupport::violated;
using nlohmann::json;

namespace {


void checkVariant(const json &j, std::string_view input) {
    platform::Variant v;
    try {
        v = platform::variantFromJson(j);
    } catch (const platform::ConversionError &) {
        return;
    }
    json written;
    try {
        written = platform::variantToJson(v);
    } catch (const platform::ConversionError &) {
        violated("a variant read from JSON has no JSON form", input);
    }
    platform::Variant again;
    try {
        again = platform::variantFromJson(written);
    } catch (const platform::ConversionError &) {
        violated("a variant's JSON form does not read back", input);
    }
    if (!(again == v) || again.type() != v.type())
        violated("a variant read back differs", input);
    if (platform::variantToJson(again) != written)
        violated("a variant's JSON form changed on a second trip", input);
}

void checkRowValue(const json &j, platform::FieldType type, std::string_view input) {
    platform::Variant v;
    try {
        v = platform::rowValueFromJson(j, type);
    } catch (const platform::ConversionError &) {
        return;
    }
    json written;
    try {
        written = platform::rowValueToJson(v, type);
    } catch (const platform::ConversionError &) {
        violated("a row value read from JSON has no JSON form", input);
    }
    platform::Variant again;
    try {
        again = platform::rowValueFromJson(written, type);
    } catch (const platform::ConversionError &) {
        violated("a row value's JSON form does not read back", input);
    }
    if (!(again == v) || platform::rowValueToJson(again, type) != written)
        violated("a row value read back differs", input);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    // This harness builds its input with nlohmann's tree parser, which recurses; the variant
    // reader's own limit is far below this depth.
    if (fuzzsupport::bracketDepth(text) > 1000)
        return 0;
    const json j = json::parse(text, nullptr, false);
    if (j.is_discarded())
        return 0;
    checkVariant(j, text);
    for (int t = int(platform::FieldType::String); t <= int(platform::FieldType::Blob); ++t)
        checkRowValue(j, platform::FieldType(t), text);
    return 0;
}
