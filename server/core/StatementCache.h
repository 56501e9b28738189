#pragma once

#include <QHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>

#include <cstddef>
#include <list>

namespace server {

/// The statements one connection has prepared, kept by their text so that a statement run again
/// is not parsed and planned again. A statement is taken out while it runs (a statement needed
/// twice at once is prepared twice) and given back reset, so that a kept SQLite statement holds no
/// read snapshot between uses. The least recently used beyond the capacity are finalised, and
/// statements of long texts are not kept.
class StatementCache {
public:
    static constexpr std::size_t kCapacity = 128;
    /// Longer texts are prepared each time: client text may be as long as a request, and 128 of
    /// those would hold gigabytes.
    static constexpr qsizetype kMaxKeptText = 8192;

    /// A prepared statement in use; given back to its cache when it goes.
    class Lease {
    public:
        Lease(Lease &&other) noexcept;
        Lease &operator=(Lease &&) = delete;
        Lease(const Lease &) = delete;
        ~Lease();
        /// A statement of no cache, closed when the lease goes.
        static Lease unkept(QSqlQuery query) { return Lease(nullptr, {}, std::move(query), true); }

        QSqlQuery &query() { return m_query; }
        QSqlQuery *operator->() { return &m_query; }
        /// Whether the statement was prepared; when not, query().lastError() says why.
        bool prepared() const { return m_prepared; }
        /// Not given back (after an error that may have left the statement unusable).
        void discard() { m_cache = nullptr; }

    private:
        friend class StatementCache;
        Lease(StatementCache *cache, QString text, QSqlQuery query, bool prepared);
        StatementCache *m_cache;
        QString m_text;
        QSqlQuery m_query;
        bool m_prepared;
        quint64 m_generation = 0;
    };

    StatementCache() = default;
    ~StatementCache();
    StatementCache(const StatementCache &) = delete;
    StatementCache &operator=(const StatementCache &) = delete;

    /// `sql` prepared on `db` (forward only): the kept statement, or a new one.
    Lease take(const QSqlDatabase &db, const QString &sql);
    /// Finalises every kept statement (before its connection closes or is opened again); leases
    /// still out are then not given back.
    void clear();
    std::size_t size() const { return m_entries.size(); }

private:
    void giveBack(const QString &text, QSqlQuery &&query, quint64 generation);

    struct Entry {
        QString text;
        QSqlQuery query;
    };
    std::list<Entry> m_entries; // most recently used first
    QHash<QString, std::list<Entry>::iterator> m_index;
    quint64 m_generation = 0;
};

} // namespace server
