#pragma once

#include <QString>

namespace server {

class Database;
struct ServerConfig;

/// Counts failed logins per user code in the database (shared by every server process) and
/// blocks further attempts for a while once too many failed within the window.
class LoginThrottle {
public:
    LoginThrottle(Database &db, const ServerConfig &config);

    /// Seconds until the user code may try again; 0 when it may now.
    int secondsBlocked(const QString &user);
    /// Records a failure; returns the failures counted in the current window.
    int failed(const QString &user);
    void succeeded(const QString &user);

private:
    Database &m_db;
    const ServerConfig &m_config;
};

} // namespace server
