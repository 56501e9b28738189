#pragma once

#include "platform/core/Variant.h"
#include "platform/db/UpdateKind.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace platform {

struct DeltaChange;

/// One row's pending change, as a dataset logs it.
struct ChangeEntry {
    UpdateKind kind = UpdateKind::Insert;
    std::uint32_t rowId = 0;
    QList<Variant> original;         // modify and delete: the row as fetched
    std::uint32_t predecessorId = 0; // delete: the row before it, to put it back
};

/// A dataset's change log: one entry per row, in the order of the row's first change, so the
/// provider replays changes of different rows in the order the user made them. Recording folds a
/// row's later changes into its entry: an insert edited later stays an insert, an insert deleted
/// disappears, a modify keeps the first original and disappears when the row is back to it.
/// A hash from row id to position, kept in step with every change, makes each step
/// constant-time (a search per logged change made long editing sessions quadratic).
class ChangeLog {
public:
    qsizetype size() const noexcept { return m_entries.size(); }
    bool isEmpty() const noexcept { return m_entries.isEmpty(); }
    const QList<ChangeEntry> &entries() const noexcept { return m_entries; }
    const ChangeEntry &at(qsizetype index) const { return m_entries.at(index); }
    /// Position of the row's entry; -1 when the row has none.
    qsizetype find(std::uint32_t rowId) const noexcept;

    void recordInsert(std::uint32_t rowId);
    /// `currentValues` gives the row's values after the change; it is asked only when the row
    /// was modified before, to see whether it is back to what was fetched.
    void recordModify(std::uint32_t rowId, const QList<Variant> &original,
                      const std::function<QList<Variant>()> &currentValues);
    void recordDelete(std::uint32_t rowId, const QList<Variant> &original,
                      std::uint32_t predecessorId);

    void removeAt(qsizetype index);
    void replace(QList<ChangeEntry> entries);
    void clear() noexcept;

    /// What the provider receives for `entry`: `current` holds the row's data columns now (empty
    /// for a delete), `names` the data columns' names in the same order.
    static DeltaChange deltaOf(const ChangeEntry &entry, const QList<Variant> &current,
                               const QStringList &names);

private:
    void append(ChangeEntry entry);

    QList<ChangeEntry> m_entries;
    QHash<std::uint32_t, qsizetype> m_index; // row id -> position in m_entries
};

} // namespace platform
