#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

namespace platform {

/// The start of a JSON value's text for an error message that quotes what it refuses: at most
/// `maxChars` characters, ending in "..." when cut. However large or deeply nested the value,
/// only the part shown is walked and written.
QString jsonExcerpt(const nlohmann::json &value, int maxChars = 60);

} // namespace platform
