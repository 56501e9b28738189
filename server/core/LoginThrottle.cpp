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

LoginThrottle::Attempt LoginThrottle::reserve(const QString &user) {
    const qint64 t = SessionStore::now();
    const qint64 windowOpen = t - m_config.loginWindowSeconds;
    const int limit = m_config.loginMaxFailures;
    // One statement, so that attempts arriving together (in this process or another) each get
    // their own number. While blocked nothing changes; a window that is over starts again; a
    // block served within the window leaves one attempt, whose failure blocks again.
    auto q = m_db.run(
        QStringLiteral(
            "INSERT INTO gn_intfa (cod_usua, num_fall, fec_prim, fec_bloq) VALUES (?, 1, ?, 0) "
            "ON CONFLICT (cod_usua) DO UPDATE SET "
            "num_fall = CASE WHEN gn_intfa.fec_bloq > ? THEN gn_intfa.num_fall "
            "WHEN gn_intfa.fec_prim < ? THEN 1 "
            "WHEN gn_intfa.fec_bloq > 0 THEN ? "
            "ELSE gn_intfa.num_fall + 1 END, "
            "fec_prim = CASE WHEN gn_intfa.fec_bloq <= ? AND gn_intfa.fec_prim < ? THEN ? "
            "ELSE gn_intfa.fec_prim END, "
            "fec_bloq = CASE WHEN gn_intfa.fec_bloq > ? THEN gn_intfa.fec_bloq ELSE 0 END "
            "RETURNING num_fall, fec_prim, fec_bloq"),
        {key(user), t, t, windowOpen, limit, t, windowOpen, t, t});
    Attempt a;
    if (!q->next()) {
        // Not counted, so not verified either.
        a.waitSeconds = qMax(1, m_config.loginLockSeconds);
        return a;
    }
    a.number = q->value(0).toInt();
    a.windowStart = q->value(1).toLongLong();
    const qint64 blockedUntil = q->value(2).toLongLong();
    q->finish();
    if (blockedUntil > t) {
        a.waitSeconds = int(blockedUntil - t);
        return a;
    }
    if (a.number > limit) {
        // The attempts before this one are still being verified; the last of them to fail
        // sets the block.
        a.waitSeconds = qMax(1, m_config.loginLockSeconds);
        return a;
    }
    a.allowed = true;
    return a;
}

void LoginThrottle::failed(const QString &user, const Attempt &attempt) {
    if (attempt.number < m_config.loginMaxFailures)
        return;
    // Only within the window the attempt was counted in.
    m_db.run(QStringLiteral("UPDATE gn_intfa SET fec_bloq = ? WHERE cod_usua = ? AND "
                            "fec_prim = ?"),
             {SessionStore::now() + m_config.loginLockSeconds, key(user), attempt.windowStart});
}

void LoginThrottle::succeeded(const QString &user) {
    m_db.run(QStringLiteral("DELETE FROM gn_intfa WHERE cod_usua = ?"), {key(user)});
}

} // namespace server
