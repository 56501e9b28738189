#pragma once

#include "CredentialStore.h"
#include "Database.h"
#include "LoginThrottle.h"
#include "SecretColumns.h"
#include "ServerConfig.h"
#include "SessionStore.h"

#include <QString>

#include <functional>

namespace server {

/// What the parts of a request share: the database, the settings, the stores and the log.
struct ServerContext {
    ServerContext(Database &database, ServerConfig settings)
        : db(database), config(std::move(settings)), secrets(config.secretKey),
          sessions(db, config), credentials(db, config), throttle(db, config) {
        // Client text logs in as its own restricted role (PostgreSQL) with the key's password.
        if (secrets.hasKey())
            db.setClientPassword(secrets.clientLoginPassword());
    }
    ServerContext(const ServerContext &) = delete;
    ServerContext &operator=(const ServerContext &) = delete;

    Database &db;
    const ServerConfig config;
    const SecretColumns secrets;
    SessionStore sessions;
    CredentialStore credentials;
    LoginThrottle throttle;
    std::function<void(const QString &)> log;

    void logLine(const QString &line) const {
        if (log)
            log(line);
    }
};

} // namespace server
