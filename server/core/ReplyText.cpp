#include "ReplyText.h"

#include <algorithm>
#include <cstring>

namespace server {

void ReplyText::append(const char *data, std::size_t n) {
    while (n > 0) {
        if (m_chunks.empty() || m_chunks.back().size() >= kChunk) {
            m_chunks.emplace_back();
            m_chunks.back().reserve(std::max(kChunk, std::min(n, 4 * kChunk)));
        }
        std::string &c = m_chunks.back();
        const std::size_t room = c.capacity() > c.size() ? c.capacity() - c.size() : 0;
        const std::size_t take = room ? std::min(n, room) : n;
        c.append(data, take);
        data += take;
        n -= take;
        m_size += take;
    }
}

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

const std::string *ReplyText::chunkAt(std::size_t offset, std::size_t *within) const {
    for (const std::string &c : m_chunks) {
        if (offset < c.size()) {
            *within = offset;
            return &c;
        }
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
        const std::size_t n = std::min(length - done, c->size() - within);
        std::memcpy(out + done, c->data() + within, n);
        done += n;
    }
    return done;
}

} // namespace server
