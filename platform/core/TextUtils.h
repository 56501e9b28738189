#pragma once

#include <QString>

#include <cstdint>

namespace platform {

/// Removes leading and trailing characters whose code is a blank or below (blanks and control
/// characters), as the toolkit's Trim does; other Unicode spaces are kept.
QString trim(const QString &s);
QString trimLeft(const QString &s);
QString trimRight(const QString &s);

/// Upper-cases the letters a to z only, leaving every other character as it is.
QString upperAscii(const QString &s);

/// Strict decimal conversion: an optional sign and digits, nothing else (no blanks, no hex
/// prefixes), within the 32-bit range. Otherwise raises ConversionError with the toolkit's text
/// "'<text>' is not a valid integer value".
std::int32_t strToInt(const QString &s);
/// The same conversion without raising; returns false and leaves `out` alone on failure.
bool tryStrToInt(const QString &s, std::int32_t &out);

} // namespace platform
