#include "LoginThrottle.h"

#include "Database.h"
#include "ServerConfig.h"
#include "SessionStore.h"

#include <QSqlQuery>

namespace server {

namespace {
QString key(const QString &user) {
    return user.trimmed().toUpper().left(64);
}
} // namespace

LoginThrottle::LoginThrottle(Database &db, const ServerConfig &config)
    : m_db(db), m_config(config) {}

int LoginThrottle::secondsBlocked(const QString &user) {
    QSqlQuery q =
        m_db.exec(QStringLiteral("SELECT fec_bloq FROM gn_intfa WHERE cod_usua = ?"), {key(user)});
    if (!q.next())
        return 0;
    const qint64 until = q.value(0).toLongLong();
    const qint64 t = SessionStore::now();
    return until > t ? int(until - t) : 0;
}

int LoginThrottle::failed(const QString &user) {
    const QString k = key(user);
    const qint64 t = SessionStore::now();
    m_db.begin();
    try {
        QSqlQuery q = m_db.exec(
            QStringLiteral("SELECT num_fall, fec_prim FROM gn_intfa WHERE cod_usua = ?"), {k});
        int count = 1;
        qint64 first = t;
        const bool exists = q.next();
        if (exists && t - q.value(1).toLongLong() <= m_config.loginWindowSeconds) {
            count = q.value(0).toInt() + 1;
            first = q.value(1).toLongLong();
        }
        q.finish();
        const qint64 blockedUntil =
            count >= m_config.loginMaxFailures ? t + m_config.loginLockSeconds : 0;
        if (exists)
            m_db.exec(QStringLiteral("UPDATE gn_intfa SET num_fall = ?, fec_prim = ?, fec_bloq = ? "
                                     "WHERE cod_usua = ?"),
                      {count, first, blockedUntil, k});
        else
            m_db.exec(
                QStringLiteral("INSERT INTO gn_intfa (cod_usua, num_fall, fec_prim, fec_bloq) "
                               "VALUES (?, ?, ?, ?)"),
                {k, count, first, blockedUntil});
        m_db.commit();
        return count;
    } catch (...) {
        m_db.rollback();
        throw;
    }
}

void LoginThrottle::succeeded(const QString &user) {
    m_db.exec(QStringLiteral("DELETE FROM gn_intfa WHERE cod_usua = ?"), {key(user)});
}

} // namespace server
