/*
 * Reads a JSON text in one forward pass without building a tree, and adds the checks that pass
 * leaves out. The constructor indexes the text; read() then calls checkRoot(), the caller's reader
 * and checkEnd() in that order, and simdjson's errors end in fail(), which adds the byte offset.
 * Values the reader does not want go through skipValue(), where a second parser checks them. The
 * document refers to the text and the parser, so both must outlive it.
 */
#include "platform/rpc/JsonDocument.h"

#include <nlohmann/json.hpp>

namespace platform {

namespace {

bool isSpace(char c) noexcept {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t';
}

std::string atByte(const std::string &what, std::size_t offset) {
    return what + " (at byte " + std::to_string(offset) + ")";
}

/// Checks a skipped value the way the full parser reads it, with a bound on its nesting, and
/// builds nothing.
class CheckingSax : public nlohmann::json_sax<nlohmann::json> {
public:
    bool null() override { return true; }
    bool boolean(bool) override { return true; }
    bool number_integer(number_integer_t) override { return true; }
    bool number_unsigned(number_unsigned_t) override { return true; }
    bool number_float(number_float_t, const string_t &) override { return true; }
    bool string(string_t &) override { return true; }
    // JSON text has no binary values; they exist only in the binary formats the SAX interface also
    // serves.
    bool binary(binary_t &) override { return false; }
    bool start_object(std::size_t) override { return enter(); }
    bool key(string_t &) override { return true; }
    bool end_object() override { return leave(); }
    bool start_array(std::size_t) override { return enter(); }
    bool end_array() override { return leave(); }
    bool parse_error(std::size_t position, const std::string &,
                     const nlohmann::detail::exception &e) override {
        error = e.what();
        // The parser counts bytes from 1, the offsets here from 0: position 1 becomes 0. Position
        // 0 stays 0, as the unsigned subtraction would wrap.
        at = position == 0 ? 0 : position - 1;
        return false;
    }

    std::size_t depth = 0;
    std::size_t maxDepth = JsonDocument::MaxDepth;
    std::string error;
    std::size_t at = 0;

private:
    // Each open bracket counts one level, so [[1]] reaches depth 2. Returning false stops the
    // parser without a call to parse_error(), which is why the message is set here; the offset
    // stays 0, the value's start.
    bool enter() {
        if (++depth > maxDepth) {
            error = "values nested more than " + std::to_string(maxDepth) + " levels deep";
            return false;
        }
        return true;
    }
    bool leave() {
        --depth;
        return true;
    }
};

} // namespace

JsonDocument::JsonDocument(simdjson::padded_string_view text)
    : m_text(text), m_parser(std::make_unique<simdjson::ondemand::parser>()) {
    // On-Demand trusts the byte after the text not to close a bracket (it may read it when the
    // text is unbalanced); the text's own buffer ends with a NUL, a copy with zeros.
    const char after = text.data()[text.length()];
    if (after == ']' || after == '}') {
        // m_text must point to the copy from here on, since fail() and checkEnd() compute offsets
        // by subtracting its start from simdjson's location.
        m_copy = std::make_unique<simdjson::padded_string>(std::string_view(text));
        m_text = *m_copy;
    }
    if (const auto error = m_parser->iterate(m_text).get(m_document))
        throw JsonSyntaxError(atByte(simdjson::error_message(error), 0), 0);
}

JsonDocument::~JsonDocument() = default;

void JsonDocument::checkRoot() {
    // The checks On-Demand makes when the root is read as an object or an array: the text ends
    // with the bracket that closes its first one.
    std::size_t first = 0, last = m_text.length();
    while (first < last && isSpace(m_text[first]))
        ++first;
    while (last > first && isSpace(m_text[last - 1]))
        --last;
    const char open = first < last ? m_text[first] : '\0';
    const char close = last > first ? m_text[last - 1] : '\0';
    if (open == '{' ? close != '}' : open == '[' ? close != ']' : false)
        throw JsonSyntaxError(atByte(open == '{'
                                         ? "an object that is not closed at the end of the text"
                                         : "an array that is not closed at the end of the text",
                                     last),
                              last);
}

void JsonDocument::checkEnd() {
    const char *at = nullptr;
    // A location is available only while tokens remain; at the end of the text simdjson returns an
    // error instead, which here is the good case.
    if (m_document.current_location().get(at) == simdjson::SUCCESS) {
        const std::size_t offset = std::size_t(at - m_text.data());
        throw JsonSyntaxError(atByte("text after the value", offset), offset);
    }
}

void JsonDocument::fail(simdjson::error_code error) {
    const char *at = nullptr;
    // The text's length stands in when simdjson has no location to give, or one outside the text.
    std::size_t offset = m_text.length();
    if (m_document.current_location().get(at) == simdjson::SUCCESS && at >= m_text.data() &&
        at <= m_text.data() + m_text.length())
        offset = std::size_t(at - m_text.data());
    throw JsonSyntaxError(atByte(simdjson::error_message(error), offset), offset);
}

std::string_view JsonDocument::skipValue(simdjson::ondemand::value &value) {
    std::string_view text;
    switch (value.type()) {
    case simdjson::ondemand::json_type::array: {
        // Taking the raw text moves the reader past the whole value. Errors in these conversions
        // are thrown as simdjson_error, which JsonDocument::read() turns into JsonSyntaxError.
        simdjson::ondemand::array array = value.get_array();
        text = array.raw_json();
        break;
    }
    case simdjson::ondemand::json_type::object: {
        simdjson::ondemand::object object = value.get_object();
        text = object.raw_json();
        break;
    }
    default:
        text = value.raw_json_token();
        break;
    }
    CheckingSax sax;
    if (!nlohmann::json::sax_parse(text, &sax, nlohmann::json::input_format_t::json, true)) {
        throw JsonSyntaxError(sax.error.empty() ? "not a JSON value" : sax.error, sax.at);
    }
    return text;
}

simdjson::padded_string_view JsonDocument::padded(std::string &text) {
    // The view is made after the reserve because that may move the buffer. For the same reason the
    // text must not grow or go away while the view is in use.
    if (text.capacity() - text.size() < simdjson::SIMDJSON_PADDING)
        text.reserve(text.size() + simdjson::SIMDJSON_PADDING);
    return simdjson::padded_string_view(text.data(), text.size(), text.capacity());
}

simdjson::padded_string_view JsonDocument::padded(QByteArray &text) {
    const auto room = std::size_t(text.capacity() - text.size());
    if (room < simdjson::SIMDJSON_PADDING)
        text.reserve(text.size() + qsizetype(simdjson::SIMDJSON_PADDING));
    return simdjson::padded_string_view(text.constData(), std::size_t(text.size()),
                                        std::size_t(text.capacity()));
}

} // namespace platform
