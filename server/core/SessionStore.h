#pragma once

#include <QHash>
#include <QString>

#include <mutex>

namespace server {

class Database;
struct ServerConfig;

/// A server object and its session, as stored in the database.
struct Session {
    QString id;
    QString classId;
    QString user;
    int company = 0;
    bool loggedIn = false;
    /// Taken from this process's cache of validated sessions rather than read just now.
    bool cached = false;
};

/// Sessions live in the database (table gn_sesio), so that every server process on one database
/// serves every client. A session validated here is kept for a short while (`kCacheMs`), so most
/// requests need no database round trip for it: a release, expiry or company change made by
/// another process takes effect here within that bound.
class SessionStore {
public:
    SessionStore(Database &db, const ServerConfig &config);

    /// Opens a session for a new server object; returns its id (128 random bits in hex).
    /// `peer` is the client's address, with the port the listener appends; past the bound of
    /// sessions one address holds without a login, raises RpcError -32600.
    QString create(const QString &classId, const QString &peer);
    /// The live session of an object; raises RpcError -32001 when there is none or it expired
    /// (an expired one is removed). Refreshes its last use.
    Session find(const QString &id);
    /// The same, always read from the database (for a cached session whose company may have
    /// been changed by another process).
    Session reload(const QString &id);
    void release(const QString &id);
    /// Ends every session of a user (when the user is disabled); other server processes drop
    /// theirs from their cache within kCacheMs. Returns how many ended.
    int endSessionsOf(const QString &user);
    void logIn(const QString &id, const QString &user, int company, const QString &program,
               const QString &protocol);
    void setCompany(const QString &id, int company);
    void setProtocol(const QString &id, const QString &protocol);
    /// Removes every session idle for longer than its limit (shorter before the login);
    /// returns how many.
    int expireIdle();

    /// Seconds since the epoch, as sessions and the login throttle count them.
    static qint64 now();
    /// Moves that clock (and the cache's) forward, for tests that let time pass.
    static void advanceClock(qint64 seconds);

    /// How long a validated session is taken from the cache, in milliseconds.
    static constexpr qint64 kCacheMs = 2000;

private:
    struct Cached {
        Session session;
        qint64 lastUse = 0;   // as written to the database, in seconds
        qint64 checkedMs = 0; // when it was last read from the database
    };
    qint64 idleLimit(bool loggedIn) const;
    void remember(const Session &s, qint64 lastUse);
    void forget(const QString &id);

    Database &m_db;
    const ServerConfig &m_config;
    std::mutex m_mutex;
    QHash<QString, Cached> m_cache;
};

} // namespace server
