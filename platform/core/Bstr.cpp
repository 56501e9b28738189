/*
 * Allocates, measures, frees and converts length-prefixed UTF-16 strings, each one malloc block
 * addressed at its first character, so bstrFree and bstrLen step back four bytes to reach the
 * prefix; both accept null.
 */
#include "Bstr.h"

#include "Exception.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace platform {

Bstr bstrAllocLen(const char16_t *text, std::uint32_t length) {
    constexpr std::uint32_t kMaxChars = (std::numeric_limits<std::uint32_t>::max() - 8) / 2;
    // At the limit of 2147483643 characters the text takes 4294967286 bytes, and prefix and
    // terminator bring the block to 4294967292, still within 32 bits.
    if (length > kMaxChars)
        throw OutOfMemory(QStringLiteral("Out of memory"));
    const std::uint32_t bytes = length * 2;
    auto *block = static_cast<unsigned char *>(std::malloc(sizeof(std::uint32_t) + bytes + 2));
    if (!block)
        throw OutOfMemory(QStringLiteral("Out of memory"));
    std::memcpy(block, &bytes, sizeof bytes);
    auto *chars = reinterpret_cast<char16_t *>(block + sizeof(std::uint32_t));
    // Without a text the characters are zeroed; length 0 still gets a block of six bytes.
    if (text && length)
        std::memcpy(chars, text, bytes);
    else if (length)
        std::memset(chars, 0, bytes);
    chars[length] = u'\0';
    return chars;
}

Bstr bstrAlloc(const QString &text) {
    return bstrAllocLen(reinterpret_cast<const char16_t *>(text.utf16()),
                        static_cast<std::uint32_t>(text.size()));
}

void bstrFree(Bstr s) noexcept {
    if (s)
        std::free(reinterpret_cast<unsigned char *>(s) - sizeof(std::uint32_t));
}

std::uint32_t bstrLen(const char16_t *s) noexcept {
    if (!s)
        return 0;
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, reinterpret_cast<const unsigned char *>(s) - sizeof(std::uint32_t),
                sizeof bytes);
    return bytes / 2;
}

QString bstrToString(const char16_t *s) {
    return s ? QString::fromUtf16(s, bstrLen(s)) : QString();
}

} // namespace platform
