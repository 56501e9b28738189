#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

namespace server {

class CredentialStore;
class Database;
class SecretColumns;

/// A demo user and the credential it was given.
struct DemoUser {
    QString code;
    QString name;
    QByteArray credential;
    bool admin = false;
};

/// The demo company: companies, users with their rights, API groups, endpoints and a nested
/// request structure, feature flags, numbering and a few employees.
class DemoData {
public:
    /// The demo users; every one gets `credential` (a setting, "demo" by default).
    static QList<DemoUser> users(const QByteArray &credential);
    /// Adds the demo rows; refuses (DatabaseError) when the demo company already exists.
    static void seed(Database &db, CredentialStore &credentials, const SecretColumns &secrets,
                     const QList<DemoUser> &users);
};

} // namespace server
