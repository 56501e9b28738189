#pragma once

#include <QByteArray>

#include <string>
#include <vector>

namespace server {

/// A reply's JSON text held in chunks of about a mebibyte, so that a large data packet is never
/// copied into one growing block: the listener streams the chunks as they are.
class ReplyText {
public:
    static constexpr std::size_t kChunk = 1u << 20;

    void append(const char *data, std::size_t n);
    void append(const std::string &s) { append(s.data(), s.size()); }
    /// Moves another text's chunks to the end of this one.
    void append(ReplyText &&other);
    std::size_t size() const { return m_size; }
    const std::vector<std::string> &chunks() const { return m_chunks; }
    QByteArray toByteArray() const;
    /// The whole text as one string: the only chunk is moved out, several are joined. Leaves
    /// the text empty.
    std::string take();
    /// Copies `length` bytes from `offset` to `out`; returns how many were copied.
    std::size_t copy(std::size_t offset, std::size_t length, char *out) const;
    /// The chunk holding `offset`, and where in it the offset is.
    const std::string *chunkAt(std::size_t offset, std::size_t *within) const;

private:
    std::vector<std::string> m_chunks;
    std::size_t m_size = 0;
};

} // namespace server
