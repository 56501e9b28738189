#pragma once

#include "platform/core/JsonSyntaxError.h"

#include <simdjson.h>

#include <QByteArray>

#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform {

/// A value of a JSON text read with simdjson's On-Demand reader, under a name that headers can
/// forward-declare. Readers walk it forward once; what they read is checked as it is read
/// (strings, numbers and literals by RFC 8259, UTF-8 of the whole text beforehand), and what
/// they skip must go through JsonDocument::skipValue() to be checked as well.
class JsonValue : public simdjson::ondemand::value {
public:
    explicit JsonValue(simdjson::ondemand::value value) noexcept
        : simdjson::ondemand::value(value) {}
};

/// One JSON text read without a tree (data packets, replies). The text must be followed by
/// simdjson::SIMDJSON_PADDING readable bytes (padded(): room the buffer already has or gets).
/// simdjson's errors become JsonSyntaxError with the byte where reading stopped.
class JsonDocument {
public:
    /// Nesting deeper than this is refused.
    static constexpr std::size_t MaxDepth = simdjson::DEFAULT_MAX_DEPTH;

    /// Checks the text's UTF-8 and indexes it; raises JsonSyntaxError.
    explicit JsonDocument(simdjson::padded_string_view text);
    ~JsonDocument();
    JsonDocument(const JsonDocument &) = delete;
    JsonDocument &operator=(const JsonDocument &) = delete;

    /// Hands the text's one value to `read`, then checks that only whitespace follows it.
    /// What `read` raises passes through, simdjson's errors as JsonSyntaxError.
    template <typename Read> void read(Read &&read) {
        try {
            checkRoot();
            simdjson::ondemand::value root;
            if (const auto error = m_document.get_value().get(root))
                fail(error);
            JsonValue value(root);
            read(value);
            checkEnd();
        } catch (const simdjson::simdjson_error &e) {
            fail(e.error());
        }
    }

    /// Skips `value`, checking its grammar and depth (On-Demand does not check what it skips),
    /// and returns its text. Raises JsonSyntaxError (its offset counted from the value's start).
    static std::string_view skipValue(simdjson::ondemand::value &value);

    /// A view of `text` with the padding after it, reserved when the buffer lacks it (a copy only
    /// then: buffers filled for reading reserve it beforehand).
    static simdjson::padded_string_view padded(std::string &text);
    static simdjson::padded_string_view padded(QByteArray &text);

private:
    void checkRoot();
    void checkEnd();
    [[noreturn]] void fail(simdjson::error_code error);

    simdjson::padded_string_view m_text;
    std::unique_ptr<simdjson::padded_string> m_copy;
    std::unique_ptr<simdjson::ondemand::parser> m_parser;
    simdjson::ondemand::document m_document;
};

} // namespace platform
