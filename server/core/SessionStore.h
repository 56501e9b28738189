#pragma once

#include <QString>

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
};

/// Sessions live in the database (table gn_sesio), so that every server process on one database
/// serves every client.
class SessionStore {
public:
    SessionStore(Database &db, const ServerConfig &config);

    /// Opens a session for a new server object; returns its id (128 random bits in hex).
    QString create(const QString &classId, const QString &peer);
    /// The live session of an object; raises RpcError -32001 when there is none or it expired
    /// (an expired one is removed). Refreshes its last use.
    Session find(const QString &id);
    void release(const QString &id);
    void logIn(const QString &id, const QString &user, int company, const QString &program,
               const QString &protocol);
    void setCompany(const QString &id, int company);
    void setProtocol(const QString &id, const QString &protocol);
    /// Removes every session idle for longer than the limit; returns how many.
    int expireIdle();

    static qint64 now();

private:
    Database &m_db;
    const ServerConfig &m_config;
};

} // namespace server
