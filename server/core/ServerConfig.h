#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>

namespace server {

/// Settings of a server process. Every process on one database should use the same values.
struct ServerConfig {
    /// A session unused for this long is expired.
    int sessionIdleSeconds = 8 * 3600;
    /// A session that has not logged in is expired after this long unused (or the idle limit
    /// above, when that is shorter).
    int preLoginIdleSeconds = 5 * 60;
    /// Sessions not logged in that one client address may hold at once; past it object.create
    /// is refused.
    int preLoginSessionsPerAddress = 64;
    /// Client text running longer than this is stopped.
    int statementTimeoutMs = 30000;
    /// Login throttle: this many failures of one user code within the window block further
    /// attempts for the lock time.
    int loginMaxFailures = 5;
    int loginWindowSeconds = 15 * 60;
    int loginLockSeconds = 15 * 60;
    /// ProgramLogin answers code 2 (the menu's launch marker is required) instead of 0.
    bool requireLaunchMarker = false;
    /// Short date format of the sessions (login reply element 13).
    QString shortDateFormat = QStringLiteral("dd/MM/yyyy");
    /// Worker threads of the listener (login reply element 14) and the trace flag (element 15).
    int threadCount = 8;
    bool trace = false;
    /// Argon2id cost of new credential hashes (libsodium's interactive level by default).
    unsigned long long hashOpsLimit = 0;
    std::size_t hashMemLimit = 0;
    /// The key of the secrets stored encrypted (SecretKeyFile); without it they cannot be read
    /// or written.
    QByteArray secretKey;
};

} // namespace server
