/*
 * Keeps rows as an ordered vector of packed blocks that it owns, and changes a row by encoding a
 * new block and releasing the old one. Indexes shift as rows come and go, so the change log refers
 * to rows by id, and undo looks the index up again. undo reverses one entry directly on the
 * vector, while undoAll reverses a whole log on a temporary linked list and then swaps the result
 * in.
 */
#include "platform/db/RowStore.h"

#include "platform/core/Variant.h"
#include "platform/db/ChangeLog.h"

#include <algorithm>

namespace platform {

RowStore::~RowStore() {
    clear();
}

int RowStore::indexOf(std::uint32_t rowId) const noexcept {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        if (RowCodec::id(m_rows[i]) == rowId)
            return static_cast<int>(i);
    }
    return -1;
}

// A snapshot: inserting, erasing or reordering rows makes the indexes stale.
QHash<std::uint32_t, int> RowStore::positions() const {
    QHash<std::uint32_t, int> positions;
    positions.reserve(static_cast<qsizetype>(m_rows.size()));
    for (std::size_t i = 0; i < m_rows.size(); ++i)
        positions.insert(RowCodec::id(m_rows[i]), static_cast<int>(i));
    return positions;
}

std::uint32_t RowStore::insert(int index, const QList<Variant> &values) {
    const std::uint32_t id = m_nextId;
    // Encoding comes before the counter moves, so an exception here uses up no id.
    RowCodec::Row row = m_codec.encode(id, values);
    ++m_nextId;
    m_rows.insert(m_rows.begin() + index, row);
    return id;
}

void RowStore::replace(int index, const QList<Variant> &values) {
    RowCodec::Row &slot = m_rows[static_cast<std::size_t>(index)];
    // The new block is made while the old one is still in place, so if encoding throws the row is
    // unchanged.
    RowCodec::Row row = m_codec.encode(RowCodec::id(slot), values);
    RowCodec::release(slot);
    slot = row;
}

void RowStore::erase(int index) noexcept {
    RowCodec::Row row = m_rows[static_cast<std::size_t>(index)];
    m_rows.erase(m_rows.begin() + index);
    RowCodec::release(row);
}

void RowStore::clear() noexcept {
    for (RowCodec::Row row : m_rows)
        RowCodec::release(row);
    m_rows.clear();
    m_rows.shrink_to_fit();
}

void RowStore::undo(const ChangeEntry &entry, int &current) {
    switch (entry.kind) {
    case UpdateKind::Insert: {
        const int index = indexOf(entry.rowId);
        if (index >= 0) {
            erase(index);
            // With current 3 and row 1 erased, current becomes 2. If the current row itself goes,
            // the index stays and now means the next row, or steps back when it was the last.
            if (current > index || current >= size())
                --current;
        }
        break;
    }
    case UpdateKind::Modify: {
        const int index = indexOf(entry.rowId);
        if (index >= 0)
            replace(index, entry.original);
        break;
    }
    case UpdateKind::Delete: {
        // Ids start at 1, so 0 stands for no predecessor. Without one, or when it is gone, the row
        // returns to the front.
        const int before = entry.predecessorId ? indexOf(entry.predecessorId) : -1;
        const int at = before >= 0 ? before + 1 : 0;
        m_rows.insert(m_rows.begin() + at, m_codec.encode(entry.rowId, entry.original));
        // A row put in at or before the current one pushes it down by one; -1 becomes 0, the
        // restored row.
        if (current < 0 || current >= at)
            ++current;
        break;
    }
    }
    current = m_rows.empty() ? -1 : std::clamp(current, 0, size() - 1);
}

void RowStore::undoAll(const QList<ChangeEntry> &log) {
    if (log.isEmpty())
        return;
    // Neighbours are linked by id, not by pointer, because the hash may move its entries as it
    // grows. Id 0 marks either end.
    struct Link {
        RowCodec::Row row;
        std::uint32_t prev;
        std::uint32_t next;
    };
    QHash<std::uint32_t, Link> links;
    links.reserve(static_cast<qsizetype>(m_rows.size()));
    std::uint32_t head = 0, tail = 0;
    for (RowCodec::Row row : m_rows) {
        const std::uint32_t id = RowCodec::id(row);
        links.insert(id, {row, tail, 0});
        if (tail)
            links[tail].next = id;
        else
            head = id;
        tail = id;
    }
    // `created` holds blocks made here, freed if something throws; `replaced` holds blocks no
    // longer in the list, freed on success. A block can be in both, when a modified row's insert
    // is undone later in the loop, but just one of the lists is ever released.
    std::vector<RowCodec::Row> created, replaced;
    try {
        for (qsizetype i = log.size() - 1; i >= 0; --i) {
            const ChangeEntry &e = log[i];
            const auto it = links.find(e.rowId);
            switch (e.kind) {
            case UpdateKind::Insert:
                if (it != links.end()) {
                    // Copied because erasing the entry destroys it. With rows 1, 2, 3, removing 2
                    // sets the next of 1 to 3 and the prev of 3 to 1.
                    const Link l = *it;
                    (l.prev ? links[l.prev].next : head) = l.next;
                    (l.next ? links[l.next].prev : tail) = l.prev;
                    replaced.push_back(l.row);
                    links.erase(it);
                }
                break;
            case UpdateKind::Modify:
                if (it != links.end()) {
                    created.push_back(m_codec.encode(e.rowId, e.original));
                    replaced.push_back(it->row);
                    it->row = created.back();
                }
                break;
            case UpdateKind::Delete: {
                if (it != links.end())
                    break; // the row is there already
                // The contains check matters: links[] on an absent id would add an empty entry.
                const std::uint32_t prev =
                    e.predecessorId && links.contains(e.predecessorId) ? e.predecessorId : 0;
                const std::uint32_t next = prev ? links[prev].next : head;
                created.push_back(m_codec.encode(e.rowId, e.original));
                links.insert(e.rowId, {created.back(), prev, next});
                (prev ? links[prev].next : head) = e.rowId;
                (next ? links[next].prev : tail) = e.rowId;
                break;
            }
            }
        }
        std::vector<RowCodec::Row> rows;
        rows.reserve(static_cast<std::size_t>(links.size()));
        for (std::uint32_t id = head; id; id = links[id].next)
            rows.push_back(links[id].row);
        // After the swap `rows` holds the old pointers and drops them without freeing, as many of
        // those blocks may still be in use.
        m_rows.swap(rows);
    } catch (...) {
        for (RowCodec::Row row : created)
            RowCodec::release(row);
        throw;
    }
    for (RowCodec::Row row : replaced)
        RowCodec::release(row);
}

} // namespace platform
