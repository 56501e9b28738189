#pragma once

#include <QString>

namespace server {

class Database;
struct ServerConfig;

/// Counts login attempts per user code in the database (shared by every server process) and
/// blocks further attempts for a while once too many failed within the window. An attempt is
/// reserved, in one atomic statement, before its credential is verified: however many arrive at
/// once, at most the limit of them are verified within a window.
class LoginThrottle {
public:
    struct Attempt {
        /// Whether the credential may be verified now.
        bool allowed = false;
        /// When refused: seconds until the user code may try again (at least 1).
        int waitSeconds = 0;
        /// The attempt's number within the window, counting those still being verified.
        int number = 0;
        /// Start of the window the attempt was counted in.
        qint64 windowStart = 0;
    };

    LoginThrottle(Database &db, const ServerConfig &config);

    /// Counts an attempt of the user code and tells whether it may go ahead.
    Attempt reserve(const QString &user);
    /// The reserved attempt failed: from the limit on, the user code is blocked for the lock
    /// time.
    void failed(const QString &user, const Attempt &attempt);
    /// The reserved attempt succeeded: the count starts again.
    void succeeded(const QString &user);

private:
    Database &m_db;
    const ServerConfig &m_config;
};

} // namespace server
