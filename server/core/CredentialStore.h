#pragma once

#include <QString>

namespace server {

class Database;
struct ServerConfig;

/// Users' credentials as Argon2id hashes in the server-only table gn_crede, which client text can
/// never reach. Secrets are held only as long as a call needs them and never logged.
class CredentialStore {
public:
    CredentialStore(Database &db, const ServerConfig &config);

    /// Sets (or replaces) a user's credential and enables the user; creates the GN_USUAR row
    /// with `name` when it does not exist.
    void set(const QString &user, const QString &name, const QByteArray &secret, bool admin);
    /// Replaces the credential of an existing user; false when there is no such user.
    bool change(const QString &user, const QByteArray &secret);
    /// Disables a user; false when there is no such user.
    bool disable(const QString &user);
    /// True only for an enabled user whose credential matches. Unknown users cost the same work.
    bool verify(const QString &user, const QByteArray &secret);
    bool isAdmin(const QString &user);

private:
    QByteArray hash(const QByteArray &secret) const;

    Database &m_db;
    const ServerConfig &m_config;
};

} // namespace server
