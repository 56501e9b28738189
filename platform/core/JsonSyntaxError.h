#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>

namespace platform {

/// JSON text that breaks the grammar, with the byte offset where reading stopped.
class JsonSyntaxError : public std::runtime_error {
public:
    JsonSyntaxError(const std::string &what, std::size_t offset)
        : std::runtime_error(what), m_offset(offset) {}
    std::size_t offset() const noexcept { return m_offset; }

private:
    std::size_t m_offset;
};

} // namespace platform
