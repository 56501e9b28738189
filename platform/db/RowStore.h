#pragma once

#include "platform/db/RowCodec.h"

#include <QHash>
#include <QList>

#include <cstdint>
#include <vector>

namespace platform {

struct ChangeEntry;
class Variant;

/// A dataset's stored rows in order, one RowCodec block each, identified by row ids that stay
/// with a row while others come and go. Owns its blocks.
class RowStore {
public:
    RowStore() = default;
    RowStore(const RowStore &) = delete;
    RowStore &operator=(const RowStore &) = delete;
    ~RowStore();

    RowCodec &codec() noexcept { return m_codec; }
    const RowCodec &codec() const noexcept { return m_codec; }

    int size() const noexcept { return static_cast<int>(m_rows.size()); }
    bool empty() const noexcept { return m_rows.empty(); }
    const std::byte *row(int index) const noexcept {
        return m_rows[static_cast<std::size_t>(index)];
    }
    std::uint32_t id(int index) const noexcept { return RowCodec::id(row(index)); }
    QList<Variant> values(int index) const { return m_codec.values(row(index)); }
    /// Index of the row with `rowId`; -1 when it is gone.
    int indexOf(std::uint32_t rowId) const noexcept;
    /// Row id -> index of every row, for callers that look up many rows at once.
    QHash<std::uint32_t, int> positions() const;
    /// The rows in order, as the scans of Locate read them.
    const std::vector<RowCodec::Row> &rows() const noexcept { return m_rows; }

    /// A new row id, for a row about to be encoded.
    std::uint32_t takeId() noexcept { return m_nextId++; }
    /// Stores a row built with an id from takeId at the end.
    void append(RowCodec::Row row) { m_rows.push_back(row); }
    void reserve(std::size_t rows) { m_rows.reserve(rows); }
    /// Encodes `values` as a new row at `index`; returns its id.
    std::uint32_t insert(int index, const QList<Variant> &values);
    /// Encodes `values` in place of the row at `index`, keeping its id.
    void replace(int index, const QList<Variant> &values);
    void erase(int index) noexcept;
    /// Frees every row.
    void clear() noexcept;
    /// Exchanges the rows (not the layout or ids) with `other`: how a refresh keeps the old rows
    /// until the new ones are in.
    void swapRows(std::vector<RowCodec::Row> &other) noexcept { m_rows.swap(other); }

    /// Undoes one logged change on the rows; `current` (an index or -1) follows its row.
    void undo(const ChangeEntry &entry, int &current);
    /// Undoes every entry, newest first, as undo would one by one, on a linked view of the rows:
    /// a search of the rows per entry made cancelling a large log quadratic. The rows are
    /// replaced only at the end, so a failure leaves them as they were.
    void undoAll(const QList<ChangeEntry> &log);

private:
    RowCodec m_codec;
    std::vector<RowCodec::Row> m_rows;
    std::uint32_t m_nextId = 1;
};

} // namespace platform
