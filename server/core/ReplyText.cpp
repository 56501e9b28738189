/*
 * Collects a reply as a list of string chunks, so that growing it moves at most the chunk being
 * filled and not the whole text. m_size is kept equal to the sum of the chunk sizes by each method
 * that adds or removes text. Readers either join the chunks or address them by a byte offset
 * through chunkAt().
 */
#include "ReplyText.h"

#include <algorithm>
#include <cstring>

namespace server {

void ReplyText::append(const char *data, std::size_t n) {
    while (n > 0) {
        if (m_chunks.empty() || m_chunks.back().size() >= kChunk) {
            // Most replies are a few hundred bytes: the first chunk grows as needed, and only a
            // reply already past one chunk reserves whole ones. Reserving a mebibyte per reply
            // made every request map, fault in and give back memory.
            const bool first = m_chunks.empty();
            m_chunks.emplace_back();
            m_chunks.back().reserve(first ? std::min(n, 4 * kChunk)
                                          : std::max(kChunk, std::min(n, 4 * kChunk)));
        }
        std::string &c = m_chunks.back();
        // Spare capacity is filled without reallocating; without any, the string grows, but not
        // past kChunk.
        const std::size_t room = c.capacity() > c.size() ? c.capacity() - c.size() : 0;
        const std::size_t take = room ? std::min(n, room) : std::min(n, kChunk - c.size());
        c.append(data, take);
        data += take;
        n -= take;
        m_size += take;
    }
}

// Moves the chunks over uncopied and leaves the other reply empty. They may be shorter than
// kChunk, so offsets cannot be found by division.
void ReplyText::append(ReplyText &&other) {
    for (std::string &c : other.m_chunks) {
        m_size += c.size();
        m_chunks.push_back(std::move(c));
    }
    other.m_chunks.clear();
    other.m_size = 0;
}

QByteArray ReplyText::toByteArray() const {
    QByteArray out;
    out.reserve(qsizetype(m_size));
    for (const std::string &c : m_chunks)
        out.append(c.data(), qsizetype(c.size()));
    return out;
}

std::string ReplyText::take() {
    std::string out;
    if (m_chunks.size() == 1) {
        out = std::move(m_chunks.front());
    } else {
        out.reserve(m_size);
        for (const std::string &c : m_chunks)
            out += c;
    }
    m_chunks.clear();
    m_size = 0;
    return out;
}

const std::string *ReplyText::chunkAt(std::size_t offset, std::size_t *within) const {
    for (const std::string &c : m_chunks) {
        if (offset < c.size()) {
            *within = offset;
            return &c;
        }
        // With chunks of 5 and 3 bytes, offset 6 becomes 1 in the second.
        offset -= c.size();
    }
    return nullptr;
}

std::size_t ReplyText::copy(std::size_t offset, std::size_t length, char *out) const {
    std::size_t done = 0;
    while (done < length) {
        std::size_t within = 0;
        const std::string *c = chunkAt(offset + done, &within);
        if (!c)
            break;
        // Stops at the chunk's end; the next round continues in the following one.
        const std::size_t n = std::min(length - done, c->size() - within);
        std::memcpy(out + done, c->data() + within, n);
        done += n;
    }
    return done;
}

} // namespace server
