// The JSON scanner against nlohmann-json's parser: both must agree on which texts are JSON, and
// a value walked token by token must equal the tree the other parser builds.
#include "platform/core/JsonScanner.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <string_view>

namespace {

using nlohmann::json;
using platform::JsonScanner;

[[noreturn]] void violated(const char *what, std::string_view text) {
    std::fprintf(stderr, "property violated: %s\ninput: %.*s\n", what, int(text.size()),
                 text.data());
    std::abort();
}

// Deeper values are skipped, not built (the walk is recursive; the scanner itself is not).
constexpr int kMaxBuildDepth = 256;

json build(JsonScanner &s, int depth, bool &tooDeep) {
    std::string scratch;
    switch (s.peek()) {
    case JsonScanner::Kind::Null:
        s.null();
        return nullptr;
    case JsonScanner::Kind::Boolean:
        return s.boolean();
    case JsonScanner::Kind::Number: {
        std::int64_t i = 0;
        double d = 0;
        if (s.number(i, d))
            return i;
        return d;
    }
    case JsonScanner::Kind::String:
        return std::string(s.string(scratch));
    case JsonScanner::Kind::Array:
    case JsonScanner::Kind::Object:
        break;
    }
    if (depth >= kMaxBuildDepth) {
        tooDeep = true;
        s.skipValue();
        return nullptr;
    }
    if (s.peek() == JsonScanner::Kind::Array) {
        json a = json::array();
        if (s.enterArray()) {
            do
                a.push_back(build(s, depth + 1, tooDeep));
            while (s.nextInArray());
        }
        return a;
    }
    json o = json::object();
    if (s.enterObject()) {
        do {
            const std::string name(s.key(scratch));
            o[name] = build(s, depth + 1, tooDeep); // the last of repeated names, as nlohmann
        } while (s.nextInObject());
    }
    return o;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char *>(data), size);

    bool scannerAccepts = false;
    std::string_view raw;
    {
        JsonScanner s(text);
        try {
            raw = s.rawValue();
            scannerAccepts = s.atEnd();
        } catch (const platform::JsonSyntaxError &e) {
            if (e.offset() > text.size())
                violated("error offset past the end of the text", text);
        }
    }
    // A raw NUL byte is never JSON; nlohmann takes it for the end of the text, so it is no
    // reference there. It also skips a leading byte-order mark, which the wire never has.
    if (text.find('\0') != std::string_view::npos) {
        if (scannerAccepts)
            violated("scanner accepts a NUL byte", text);
        return 0;
    }
    if (text.starts_with("\xEF\xBB\xBF"))
        return 0;
    const bool nlohmannAccepts = json::accept(text);
    if (scannerAccepts != nlohmannAccepts)
        violated(scannerAccepts ? "scanner accepts what nlohmann refuses"
                                : "scanner refuses what nlohmann accepts",
                 text);
    if (!scannerAccepts)
        return 0;

    // The raw value is the text without its surrounding blanks.
    const auto first = text.find_first_not_of(" \t\r\n");
    const auto last = text.find_last_not_of(" \t\r\n");
    if (raw != text.substr(first, last - first + 1))
        violated("rawValue is not the value's text", text);

    JsonScanner s(text);
    bool tooDeep = false;
    const json walked = build(s, 0, tooDeep);
    if (!s.atEnd())
        violated("the walk did not end where the value ends", text);
    if (!tooDeep && walked != json::parse(text))
        violated("the walked value differs from nlohmann's tree", text);
    return 0;
}
