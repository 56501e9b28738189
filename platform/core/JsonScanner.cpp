/*
 * Reads JSON text front to back at a single position, m_pos, and hands out values one at a time
 * instead of building a tree. A caller looks ahead with peek and then calls the reader for that
 * kind; in a container, enter and next tell whether another element follows, and key comes before
 * each member's value. Syntax errors go through fail, which throws with m_pos as the offset, so
 * some readers move m_pos before failing. Strings come back as views, into the text when they hold
 * no escapes and otherwise into the caller's scratch buffer.
 */
#include "platform/core/JsonScanner.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace platform {

namespace {

bool isDigit(char c) noexcept {
    // Compared directly, so the result does not depend on the locale and negative char values are
    // fine, unlike with std::isdigit.
    return c >= '0' && c <= '9';
}

int hexValue(char c) noexcept {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

void appendUtf8(std::string &out, std::uint32_t cp) {
    // The lead byte holds the length and the top bits, each further byte six more: 0x20AC gives E2
    // 82 AC. Surrogates and values above 0x10FFFF are not tested here; unescape never passes them.
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// For a number text out of a double's range: whether it is too small (it rounds to zero) rather
// than too large, by the decimal exponent of its first significant digit.
bool underflows(std::string_view number) noexcept {
    std::size_t i = number.starts_with('-') ? 1 : 0;
    long long lead = 0; // position of the first significant digit: 10^lead
    const std::size_t intStart = i;
    while (i < number.size() && isDigit(number[i]))
        ++i;
    const std::size_t intEnd = i;
    std::size_t k = intStart;
    while (k < intEnd && number[k] == '0')
        ++k;
    if (k < intEnd) {
        // "123" has its first significant digit at 10^2, so lead is 2.
        lead = static_cast<long long>(intEnd - k) - 1;
    } else if (i < number.size() && number[i] == '.') {
        ++i;
        // For "0.001" lead starts at -1 and the two zeros after the point bring it to -3.
        lead = -1;
        while (i < number.size() && number[i] == '0')
            ++i, --lead;
    }
    while (i < number.size() && number[i] != 'e' && number[i] != 'E')
        ++i;
    long long exponent = 0;
    if (i < number.size()) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+'))
            ++i;
        // The cap keeps an exponent of any length from overflowing.
        for (; i < number.size(); ++i)
            exponent = std::min(exponent * 10 + (number[i] - '0'), 1000000LL);
        if (negative)
            exponent = -exponent;
    }
    // A double spans roughly 1e-324 to 1e308, so for a text outside that range the sign of the sum
    // is enough: "1e-400" gives 0 - 400, "1e400" gives 0 + 400.
    return lead + exponent < 0;
}

} // namespace

bool isValidUtf8(std::string_view bytes) noexcept {
    const auto *s = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        std::uint32_t cp;
        // 0xC0 and 0xC1 are left out because they could only start two-byte forms of ASCII
        // characters, so this length needs no minimum check below.
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            cp = c & 0x07;
        } else {
            return false;
        }
        // Tested before the continuation bytes are read, so a sequence cut off by the end is
        // refused and not read past it.
        if (i + len > n)
            return false;
        for (std::size_t k = 1; k < len; ++k) {
            const unsigned cc = s[i + k];
            if ((cc & 0xC0) != 0x80)
                return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Refuses longer forms than needed (E0 80 80 gives 0), surrogates (ED A0 80 gives 0xD800)
        // and values past the last code point (F4 90 80 80 gives 0x110000).
        if ((len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (len == 4 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += len;
    }
    return true;
}

void JsonScanner::fail(const char *expected) const {
    throw JsonSyntaxError(
        std::string("expected ") + expected + " at offset " + std::to_string(m_pos), m_pos);
}

JsonScanner::Kind JsonScanner::peek() {
    skipSpace();
    if (m_pos >= m_text.size())
        fail("a value");
    // Only the first character is examined and it is not consumed; a misspelt word such as "nul"
    // is found when literal reads it.
    switch (m_text[m_pos]) {
    case 'n':
        return Kind::Null;
    case 't':
    case 'f':
        return Kind::Boolean;
    case '"':
        return Kind::String;
    case '[':
        return Kind::Array;
    case '{':
        return Kind::Object;
    default:
        if (m_text[m_pos] == '-' || isDigit(m_text[m_pos]))
            return Kind::Number;
        fail("a value");
    }
}

bool JsonScanner::atEnd() {
    skipSpace();
    return m_pos >= m_text.size();
}

void JsonScanner::expect(char c) {
    skipSpace();
    if (m_pos >= m_text.size() || m_text[m_pos] != c) {
        // fail takes a null-terminated string, so the quoted character is built with its own
        // terminator.
        const char what[] = {'"', c, '"', '\0'};
        fail(what);
    }
    ++m_pos;
}

void JsonScanner::literal(std::string_view word) {
    skipSpace();
    // word.data() goes to fail, so word must be null-terminated, as the string literals passed
    // here are. What follows the word is not examined: "nullx" leaves m_pos at the "x".
    if (m_text.substr(m_pos, word.size()) != word)
        fail(word.data());
    m_pos += word.size();
}

bool JsonScanner::enter(char open, char close) {
    expect(open);
    skipSpace();
    // An empty container is consumed whole, closing bracket included, so after false the caller
    // must not call next for it.
    if (m_pos < m_text.size() && m_text[m_pos] == close) {
        ++m_pos;
        return false;
    }
    return true;
}

bool JsonScanner::next(char close) {
    skipSpace();
    if (m_pos < m_text.size()) {
        // What follows the comma is not checked here: "[1,]" passes and fails when peek then finds
        // "]" instead of a value.
        if (m_text[m_pos] == ',') {
            ++m_pos;
            return true;
        }
        if (m_text[m_pos] == close) {
            ++m_pos;
            return false;
        }
    }
    fail(close == ']' ? "\",\" or \"]\"" : "\",\" or \"}\"");
}

std::string_view JsonScanner::key(std::string &scratch) {
    skipSpace();
    if (m_pos >= m_text.size() || m_text[m_pos] != '"')
        fail("a member name");
    // The name may lie in scratch, so a caller that reads the value into the same buffer must
    // finish with the name first.
    const std::string_view name = string(scratch);
    expect(':');
    return name;
}

std::string_view JsonScanner::string(std::string &scratch) {
    expect('"');
    const std::size_t start = m_pos;
    const std::size_t n = m_text.size();
    const char *s = m_text.data();
    // Set once a byte from 0x80 up is seen; a string of plain ASCII skips the UTF-8 check.
    bool high = false;
    std::size_t i = start;
#if defined(__SSE2__)
    // Sixteen bytes at a time up to the first quote, backslash or control character.
    {
        const __m128i quote = _mm_set1_epi8('"');
        const __m128i backslash = _mm_set1_epi8('\\');
        __m128i any = _mm_setzero_si128();
        // The bound keeps each load inside the text; the plain loop after this block takes the
        // bytes that are left.
        while (i + 16 <= n) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
            // Bytes below 0x20 as unsigned: min(v, 0x1f) == v.
            const __m128i control = _mm_cmpeq_epi8(_mm_min_epu8(v, _mm_set1_epi8(0x1f)), v);
            const __m128i stop = _mm_or_si128(
                _mm_or_si128(_mm_cmpeq_epi8(v, quote), _mm_cmpeq_epi8(v, backslash)), control);
            const int mask = _mm_movemask_epi8(stop);
            if (mask) {
                // Bit k of mask stands for byte k, so the lowest set bit is the first stop. With a
                // stop at byte 5, (1 << 5) - 1 is 31 and keeps bits 0 to 4.
                const int at = __builtin_ctz(static_cast<unsigned>(mask));
                // Only the bytes before the stop count for the UTF-8 check.
                high |= (_mm_movemask_epi8(v) & ((1 << at) - 1)) != 0;
                i += static_cast<std::size_t>(at);
                break;
            }
            // Gathers the top bits of all full blocks, so one test after the loop covers them.
            any = _mm_or_si128(any, v);
            i += 16;
        }
        high |= _mm_movemask_epi8(any) != 0;
    }
#endif
    for (; i < n; ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\' || c < 0x20)
            break;
        high |= c >= 0x80;
    }
    if (i < n && s[i] == '"') {
        const std::string_view bytes(s + start, i - start);
        if (high && !isValidUtf8(bytes)) {
            // The check does not say which byte is wrong, so the error points to the start of the
            // string's content.
            m_pos = start;
            fail("valid UTF-8 in a string");
        }
        m_pos = i + 1;
        return bytes;
    }
    // The scan stopped at the end of the text, a raw control character or a backslash, and only
    // the backslash goes on. unescape starts reading from this position.
    m_pos = i;
    if (i >= n || s[i] != '\\')
        fail("the end of a string");
    // The part before the first backslash is copied as it is; unescape appends the rest.
    scratch.assign(s + start, i - start);
    unescape(scratch);
    // Checked regardless of high, which covers only the bytes before the first backslash.
    if (!isValidUtf8(scratch)) {
        m_pos = start;
        fail("valid UTF-8 in a string");
    }
    return scratch;
}

void JsonScanner::unescape(std::string &out) {
    const std::size_t n = m_text.size();
    const char *s = m_text.data();
    // Starts at m_pos, inside the string, and returns with m_pos just past the closing quote.
    // Leaving the loop any other way means the text ended first.
    while (m_pos < n) {
        const auto c = static_cast<unsigned char>(s[m_pos]);
        if (c == '"') {
            ++m_pos;
            return;
        }
        if (c < 0x20)
            fail("an escaped control character");
        if (c != '\\') {
            // Copy a run of plain bytes at once.
            std::size_t end = m_pos + 1;
            while (end < n) {
                const auto d = static_cast<unsigned char>(s[end]);
                if (d == '"' || d == '\\' || d < 0x20)
                    break;
                ++end;
            }
            out.append(s + m_pos, end - m_pos);
            m_pos = end;
            continue;
        }
        if (++m_pos >= n)
            break;
        // The escape letter is consumed here, which is why the default case steps back before
        // reporting it.
        switch (s[m_pos++]) {
        case '"':
            out += '"';
            break;
        case '\\':
            out += '\\';
            break;
        case '/':
            out += '/';
            break;
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'u': {
            // m_pos moves only once all four digits are read, so an error points to the first of
            // them.
            auto hex4 = [&]() -> std::uint32_t {
                if (m_pos + 4 > n)
                    fail("four hexadecimal digits");
                std::uint32_t v = 0;
                for (int k = 0; k < 4; ++k) {
                    const int h = hexValue(s[m_pos + static_cast<std::size_t>(k)]);
                    if (h < 0)
                        fail("four hexadecimal digits");
                    v = v << 4 | static_cast<std::uint32_t>(h);
                }
                m_pos += 4;
                return v;
            };
            std::uint32_t cp = hex4();
            // A low half is valid only straight after a high one, where the branch below reads it.
            if (cp >= 0xDC00 && cp <= 0xDFFF)
                fail("a high surrogate before a low one");
            if (cp >= 0xD800 && cp <= 0xDBFF) {
                if (m_pos + 2 > n || s[m_pos] != '\\' || s[m_pos + 1] != 'u')
                    fail("the low half of a surrogate pair");
                m_pos += 2;
                const std::uint32_t low = hex4();
                if (low < 0xDC00 || low > 0xDFFF)
                    fail("the low half of a surrogate pair");
                // Each half gives ten bits: D83D and DE00 become 0x10000 + 0xF400 + 0x200, which
                // is 0x1F600.
                cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
            }
            appendUtf8(out, cp);
            break;
        }
        default:
            --m_pos;
            fail("a valid escape sequence");
        }
    }
    fail("the end of a string");
}

bool JsonScanner::boolean() {
    skipSpace();
    // Anything that does not start with "t" must be "false", so other input is reported as a
    // missing "false".
    if (m_pos < m_text.size() && m_text[m_pos] == 't') {
        literal("true");
        return true;
    }
    literal("false");
    return false;
}

void JsonScanner::null() {
    literal("null");
}

bool JsonScanner::skipNull() {
    skipSpace();
    // An "n" commits to the whole word, so "nul" throws; with any other start the value is left
    // for the caller to read.
    if (m_pos < m_text.size() && m_text[m_pos] == 'n') {
        literal("null");
        return true;
    }
    return false;
}

// Returns true with the result in asInteger, or false with it in asDouble. The grammar is checked
// by hand before converting because std::from_chars also accepts forms that JSON does not, such as
// "01" and "inf".
bool JsonScanner::number(std::int64_t &asInteger, double &asDouble) {
    skipSpace();
    const std::size_t start = m_pos;
    const std::size_t n = m_text.size();
    const char *s = m_text.data();
    std::size_t i = start;
    if (i < n && s[i] == '-')
        ++i;
    if (i >= n || !isDigit(s[i]))
        fail("a number");
    // A leading zero ends the integer part: "01" reads as 0 and leaves m_pos at the "1".
    if (s[i] == '0')
        ++i;
    else
        while (i < n && isDigit(s[i]))
            ++i;
    bool integral = true;
    if (i < n && s[i] == '.') {
        integral = false;
        ++i;
        if (i >= n || !isDigit(s[i])) {
            m_pos = i;
            fail("a digit after the decimal point");
        }
        while (i < n && isDigit(s[i]))
            ++i;
    }
    if (i < n && (s[i] == 'e' || s[i] == 'E')) {
        integral = false;
        ++i;
        if (i < n && (s[i] == '+' || s[i] == '-'))
            ++i;
        if (i >= n || !isDigit(s[i])) {
            m_pos = i;
            fail("a digit in the exponent");
        }
        while (i < n && isDigit(s[i]))
            ++i;
    }
    m_pos = i;
    if (integral) {
        // An integer beyond 64 bits, such as 9223372036854775808, fails here and is read as a
        // double below.
        const auto r = std::from_chars(s + start, s + i, asInteger);
        if (r.ec == std::errc())
            return true;
    }
    const auto r = std::from_chars(s + start, s + i, asDouble);
    if (r.ec == std::errc::result_out_of_range) {
        // Too small reads as zero, as other JSON readers do; too large is refused.
        if (underflows(std::string_view(s + start, i - start))) {
            // Set by hand because from_chars leaves the variable unchanged when out of range;
            // "-1e-400" keeps its sign as -0.0.
            asDouble = s[start] == '-' ? -0.0 : 0.0;
            return false;
        }
        m_pos = start;
        fail("a number within the range of a double");
    }
    return false;
}

void JsonScanner::skipValue() {
    // Iterative, so that deeply nested input cannot exhaust the stack.
    std::string scratch;
    // One character per level, enough to know which closing bracket to expect.
    std::string open; // the containers entered, innermost last
    for (;;) {
        std::int64_t i;
        double d;
        bool entered = false;
        // Each pass reads one value, so the skipped text is checked as strictly as text that is
        // read. In [1,{"a":2}], open grows to "[{" and, after the 2, both levels are popped in the
        // inner loop.
        switch (peek()) {
        case Kind::Null:
            null();
            break;
        case Kind::Boolean:
            boolean();
            break;
        case Kind::Number:
            number(i, d);
            break;
        case Kind::String:
            string(scratch);
            break;
        case Kind::Array:
            // An empty container is already closed when this returns false, so it counts as a
            // finished value like a number does.
            if (enterArray()) {
                open += '[';
                entered = true;
            }
            break;
        case Kind::Object:
            if (enterObject()) {
                open += '{';
                key(scratch);
                entered = true;
            }
            break;
        }
        if (entered)
            continue;
        // A value ended: close the containers it ended, then go on with the next element.
        for (;;) {
            if (open.empty())
                return;
            if (open.back() == '[') {
                // True means a comma was consumed: the break leaves the inner loop and the outer
                // one reads the next value. False means the container closed, which in turn ends a
                // value of the one around it.
                if (nextInArray())
                    break;
            } else if (nextInObject()) {
                key(scratch);
                break;
            }
            open.pop_back();
        }
    }
}

std::string_view JsonScanner::rawValue() {
    skipSpace();
    // Taken after the skip, so the view starts at the value's first character; spacing inside the
    // value is kept as written.
    const std::size_t start = m_pos;
    skipValue();
    return m_text.substr(start, m_pos - start);
}

} // namespace platform
