#pragma once

#include "platform/core/JsonSyntaxError.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

/// A pull reader of JSON text (RFC 8259) that builds no tree: the caller walks the value it
/// expects, token by token, and decodes large replies (data packets) straight into their final
/// form. Strings without escapes are returned as views into the text. Every call checks the
/// grammar of what it reads, UTF-8 included; anything else raises JsonSyntaxError.
class JsonScanner {
public:
    enum class Kind { Null, Boolean, Number, String, Array, Object };

    explicit JsonScanner(std::string_view text) noexcept : m_text(text) {}

    /// The kind of the next value, by its first character (whitespace skipped).
    Kind peek();
    /// Only whitespace is left.
    bool atEnd();
    std::size_t position() const noexcept { return m_pos; }
    std::string_view text() const noexcept { return m_text; }

    /// Consumes "[" and tells whether an element follows (false: "]" consumed as well).
    bool enterArray() { return enter('[', ']'); }
    /// After an element: consumes "," and returns true, or "]" and returns false.
    bool nextInArray() { return next(']'); }
    /// Consumes "{" and tells whether a member follows (false: "}" consumed as well).
    bool enterObject() { return enter('{', '}'); }
    /// Reads a member's name and its ":"; the view stays valid until `scratch` changes.
    std::string_view key(std::string &scratch);
    /// After a member's value: consumes "," and returns true, or "}" and returns false.
    bool nextInObject() { return next('}'); }

    /// A string's UTF-8 bytes: a view into the text, or into `scratch` when it had escapes.
    std::string_view string(std::string &scratch);
    bool boolean();
    void null();
    /// Consumes `null` when it comes next.
    bool skipNull();
    /// A number without fraction or exponent that fits 64 bits: true and its value. Other
    /// numbers: false and `asDouble` holds them.
    bool number(std::int64_t &asInteger, double &asDouble);
    /// Skips one value of any kind, checking its grammar.
    void skipValue();
    /// The text of the next value as it stands (skipped and checked).
    std::string_view rawValue();

    [[noreturn]] void fail(const char *expected) const;

private:
    void skipSpace() noexcept {
        while (m_pos < m_text.size()) {
            const char c = m_text[m_pos];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t')
                break;
            ++m_pos;
        }
    }
    void expect(char c);
    bool enter(char open, char close);
    bool next(char close);
    void literal(std::string_view word);
    void unescape(std::string &out);

    std::string_view m_text;
    std::size_t m_pos = 0;
};

/// Checks that `bytes` are well-formed UTF-8 (no overlongs, surrogates or values past U+10FFFF).
bool isValidUtf8(std::string_view bytes) noexcept;

} // namespace platform
