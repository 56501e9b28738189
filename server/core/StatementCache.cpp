/*
 * Lends prepared statements out and takes them back. take() removes an entry from both the list
 * and the hash, so a statement is either kept or leased; the Lease destructor resets it and
 * giveBack() puts it at the front of the list. Leases hold a bare pointer to the cache, so the
 * cache must outlive them.
 */
#include "StatementCache.h"

#include <utility>

namespace server {

StatementCache::Lease::Lease(StatementCache *cache, QString text, QSqlQuery query, bool prepared)
    : m_cache(cache), m_text(std::move(text)), m_query(std::move(query)), m_prepared(prepared),
      m_generation(cache ? cache->m_generation : 0) {}

StatementCache::Lease::Lease(Lease &&other) noexcept
    : m_cache(std::exchange(other.m_cache, nullptr)), m_text(std::move(other.m_text)),
      m_query(std::move(other.m_query)), m_prepared(other.m_prepared),
      m_generation(other.m_generation) {}

StatementCache::Lease::~Lease() {
    if (!m_cache || !m_prepared)
        return;
    // Reset: SQLite ends the statement's read transaction, libpq drains what is left.
    m_query.finish();
    m_cache->giveBack(m_text, std::move(m_query), m_generation);
}

StatementCache::~StatementCache() {
    clear();
}

StatementCache::Lease StatementCache::take(const QSqlDatabase &db, const QString &sql) {
    auto found = m_index.find(sql);
    if (found != m_index.end()) {
        // The list iterator is copied first, because erasing the index entry invalidates `found`.
        auto it = found.value();
        QSqlQuery q = std::move(it->query);
        m_index.erase(found);
        m_entries.erase(it);
        return Lease(this, sql, std::move(q), true);
    }
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const bool ok = q.prepare(sql);
    return Lease(this, sql, std::move(q), ok);
}

void StatementCache::giveBack(const QString &text, QSqlQuery &&query, quint64 generation) {
    if (generation != m_generation || text.size() > kMaxKeptText || m_index.contains(text))
        return; // cleared meanwhile, or the same text came back first
    m_entries.push_front(Entry{text, std::move(query)});
    m_index.insert(text, m_entries.begin());
    while (m_entries.size() > kCapacity) {
        // The index goes first: its key is read from the node that pop_back() destroys.
        m_index.remove(m_entries.back().text);
        m_entries.pop_back();
    }
}

void StatementCache::clear() {
    // Leases stamped with the old number are now turned away by giveBack().
    ++m_generation;
    m_index.clear();
    m_entries.clear();
}

} // namespace server
