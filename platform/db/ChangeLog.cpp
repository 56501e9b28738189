/*
 * Folds successive edits of a row into one pending entry and turns an entry into the delta to
 * send. The record methods look the row up with find and then append, alter or drop its entry.
 * m_index maps a row id to its position in m_entries, so whatever adds, removes or moves entries
 * must bring the index along.
 */
#include "platform/db/ChangeLog.h"

#include "platform/db/DataPacket.h"

#include <utility>

namespace platform {

qsizetype ChangeLog::find(std::uint32_t rowId) const noexcept {
    const auto it = m_index.constFind(rowId);
    return it == m_index.cend() ? -1 : *it;
}

void ChangeLog::append(ChangeEntry entry) {
    // Before the append, the list size is the position the entry will get.
    m_index.insert(entry.rowId, m_entries.size());
    m_entries.append(std::move(entry));
}

void ChangeLog::recordInsert(std::uint32_t rowId) {
    if (find(rowId) < 0)
        append({UpdateKind::Insert, rowId, {}, 0});
}

// currentValues is called only when the row already has a Modify entry to compare with.
void ChangeLog::recordModify(std::uint32_t rowId, const QList<Variant> &original,
                             const std::function<QList<Variant>()> &currentValues) {
    const qsizetype existing = find(rowId);
    if (existing < 0) {
        append({UpdateKind::Modify, rowId, original, 0});
        return;
    }
    // A modify after an insert stays an insert with the new values; after a modify it keeps the
    // first original, and disappears when the row is back to what was fetched.
    if (m_entries[existing].kind == UpdateKind::Modify &&
        currentValues() == m_entries[existing].original)
        removeAt(existing);
}

void ChangeLog::recordDelete(std::uint32_t rowId, const QList<Variant> &original,
                             std::uint32_t predecessorId) {
    const qsizetype existing = find(rowId);
    if (existing < 0) {
        append({UpdateKind::Delete, rowId, original, predecessorId});
        return;
    }
    ChangeEntry &entry = m_entries[existing];
    if (entry.kind == UpdateKind::Insert) {
        removeAt(existing); // the server never saw the row: nothing to send
        return;
    }
    // The entry keeps the original from its first change; the one passed in is used only for a row
    // without an entry.
    entry.kind = UpdateKind::Delete;
    entry.predecessorId = predecessorId;
}

void ChangeLog::removeAt(qsizetype index) {
    m_index.remove(m_entries[index].rowId);
    m_entries.removeAt(index);
    // Removing position 1 of 4 moves the entries at 2 and 3 down to 1 and 2, and their index
    // values must follow.
    for (qsizetype i = index; i < m_entries.size(); ++i)
        m_index[m_entries[i].rowId] = i;
}

void ChangeLog::replace(QList<ChangeEntry> entries) {
    m_entries = std::move(entries);
    m_index.clear();
    m_index.reserve(m_entries.size());
    for (qsizetype i = 0; i < m_entries.size(); ++i)
        m_index.insert(m_entries[i].rowId, i);
}

void ChangeLog::clear() noexcept {
    m_entries.clear();
    m_index.clear();
}

// An insert carries only values and a delete only originals. A modify carries the originals of all
// columns but only the changed values: from (1, "x") to (1, "y") it sends both originals and just
// "y".
DeltaChange ChangeLog::deltaOf(const ChangeEntry &entry, const QList<Variant> &current,
                               const QStringList &names) {
    DeltaChange change;
    change.kind = entry.kind;
    for (qsizetype c = 0; c < names.size(); ++c) {
        if (entry.kind != UpdateKind::Insert)
            change.original.append({names[c], entry.original.value(c, Variant::null())});
        if (entry.kind == UpdateKind::Insert)
            change.values.append({names[c], current.value(c, Variant::null())});
        else if (entry.kind == UpdateKind::Modify && current.value(c) != entry.original.value(c))
            change.values.append({names[c], current.value(c, Variant::null())});
    }
    return change;
}

} // namespace platform
