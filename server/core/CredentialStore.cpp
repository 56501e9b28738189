/*
 * Keeps users' password hashes in gn_crede in step with the user rows of GN_USUAR, and checks
 * logins against both. Each entry point first brings the user code to one form; set() and change()
 * store what hash() returns, and verify() needs the credential and the user row both marked 'A'.
 */
#include "CredentialStore.h"

#include "Database.h"
#include "ServerConfig.h"
#include "SessionStore.h"

#include "platform/core/Exception.h"

#include <QSqlQuery>

#include <sodium.h>

namespace server {

namespace {

// The key form for reads and writes alike: " ana " and "ANA" are the same user.
QString normalized(const QString &user) {
    return user.trimmed().toUpper();
}

} // namespace

CredentialStore::CredentialStore(Database &db, const ServerConfig &config)
    : m_db(db), m_config(config) {}

QByteArray CredentialStore::hash(const QByteArray &secret) const {
    // A limit of 0 in the configuration selects libsodium's interactive preset.
    const unsigned long long ops =
        m_config.hashOpsLimit ? m_config.hashOpsLimit : crypto_pwhash_OPSLIMIT_INTERACTIVE;
    const std::size_t mem =
        m_config.hashMemLimit ? m_config.hashMemLimit : crypto_pwhash_MEMLIMIT_INTERACTIVE;
    // The resulting text carries its own salt and limits, so hashes stored earlier still verify
    // after the configured limits change.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, secret.constData(), std::size_t(secret.size()), ops, mem,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw platform::OutOfMemory(QStringLiteral("Not enough memory to hash the credential"));
    return QByteArray(out);
}

void CredentialStore::set(const QString &user, const QString &name, const QByteArray &secret,
                          bool admin) {
    const QString code = normalized(user);
    // Hashed before begin(): the slow work does not hold SQLite's write lock, and a failure here
    // leaves no transaction open.
    const QByteArray h = hash(secret);
    m_db.begin();
    try {
        auto exists = m_db.run(QStringLiteral("SELECT 1 FROM GN_USUAR WHERE COD_USUA = ?"), {code});
        const bool has = exists->next();
        exists->finish();
        // The name is used only for a new row, cut to 40 characters; an existing user keeps the
        // old one and is enabled again.
        if (!has)
            m_db.run(QStringLiteral("INSERT INTO GN_USUAR (COD_USUA, NOM_USUA, EST_USUA, "
                                    "COD_LANG) VALUES (?, ?, 'A', 0)"),
                     {code, name.isEmpty() ? code : name.left(40)});
        else
            m_db.run(QStringLiteral("UPDATE GN_USUAR SET EST_USUA = 'A' WHERE COD_USUA = ?"),
                     {code});
        // Delete and insert serve a first credential and a replacement alike. The admin mark comes
        // from this call, so replacing with admin false removes it.
        m_db.run(QStringLiteral("DELETE FROM gn_crede WHERE cod_usua = ?"), {code});
        m_db.run(QStringLiteral("INSERT INTO gn_crede (cod_usua, has_cred, est_cred, adm_usua, "
                                "fec_camb) VALUES (?, ?, 'A', ?, ?)"),
                 {code, QString::fromLatin1(h), admin ? QStringLiteral("S") : QStringLiteral("N"),
                  SessionStore::now()});
        m_db.commit();
    } catch (...) {
        m_db.rollback();
        throw;
    }
}

bool CredentialStore::change(const QString &user, const QByteArray &secret) {
    const QByteArray h = hash(secret);
    // est_cred is left alone: a disabled user stays disabled after a change.
    auto q = m_db.run(
        QStringLiteral("UPDATE gn_crede SET has_cred = ?, fec_camb = ? WHERE cod_usua = ?"),
        {QString::fromLatin1(h), SessionStore::now(), normalized(user)});
    return q->numRowsAffected() > 0;
}

bool CredentialStore::disable(const QString &user) {
    const QString code = normalized(user);
    auto q =
        m_db.run(QStringLiteral("UPDATE gn_crede SET est_cred = 'I' WHERE cod_usua = ?"), {code});
    const bool found = q->numRowsAffected() > 0;
    // verify() refuses on either mark, so both are set.
    m_db.run(QStringLiteral("UPDATE GN_USUAR SET EST_USUA = 'I' WHERE COD_USUA = ?"), {code});
    return found;
}

bool CredentialStore::verify(const QString &user, const QByteArray &secret) {
    // With the inner join, a credential without its GN_USUAR row reads as an unknown user.
    auto q = m_db.run(QStringLiteral("SELECT c.has_cred, c.est_cred, u.EST_USUA FROM gn_crede c "
                                     "JOIN GN_USUAR u ON u.COD_USUA = c.cod_usua "
                                     "WHERE c.cod_usua = ?"),
                      {normalized(user)});
    QByteArray stored;
    bool enabled = false;
    if (q->next()) {
        stored = q->value(0).toString().toLatin1();
        enabled = q->value(1).toString() == QLatin1String("A") &&
                  q->value(2).toString().trimmed() == QLatin1String("A");
    }
    q->finish();
    if (stored.isEmpty()) {
        // Same work for an unknown user as for a known one: hash against a throwaway value.
        static const QByteArray dummy = hash(QByteArrayLiteral("gnzelto-unknown-user"));
        stored = dummy;
        // Even a secret equal to the throwaway value is refused.
        enabled = false;
    }
    // Computed before enabled is looked at, so a disabled user also costs a full verification.
    const bool match = crypto_pwhash_str_verify(stored.constData(), secret.constData(),
                                                std::size_t(secret.size())) == 0;
    return match && enabled;
}

bool CredentialStore::isAdmin(const QString &user) {
    // The admin mark counts only while the credential is enabled; no row means false.
    auto q = m_db.run(
        QStringLiteral("SELECT adm_usua FROM gn_crede WHERE cod_usua = ? AND est_cred = 'A'"),
        {normalized(user)});
    return q->next() && q->value(0).toString() == QLatin1String("S");
}

} // namespace server
