#pragma once

#include <QString>

#include <cstdint>

namespace platform {

/// A length-prefixed UTF-16 string as hosts of the BSTR exports expect it: the pointer addresses
/// the first character; the 32-bit length in bytes (not counting the terminator) sits in the four
/// bytes before it; a zero character follows the text. The block starts at the prefix and comes
/// from the C allocator (malloc), so any host can release it with bstrFree or free(p - 4 bytes). A
/// null pointer is the empty string.
using Bstr = char16_t *;

Bstr bstrAlloc(const QString &text);
Bstr bstrAllocLen(const char16_t *text, std::uint32_t length);
void bstrFree(Bstr s) noexcept;
/// Length in characters.
std::uint32_t bstrLen(const char16_t *s) noexcept;
QString bstrToString(const char16_t *s);

} // namespace platform
