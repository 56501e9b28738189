#include "SessionStore.h"

#include "Database.h"
#include "RpcError.h"
#include "ServerConfig.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSqlQuery>

#include <atomic>

#include <sodium.h>

namespace server {

namespace {
// Last use is written at most this often, so that reads do not all become writes; well below
// a shorter idle limit, so that a session in use never looks idle.
qint64 touchSeconds(qint64 idleLimit) {
    return qMin<qint64>(15, idleLimit / 3);
}

std::atomic<qint64> g_clockShift{0}; // seconds, moved only by tests

// Entries beyond this are dropped (the oldest first when the cache is swept).
constexpr qsizetype kCacheLimit = 10000;

qint64 steadyMs() {
    static const QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.elapsed() + g_clockShift.load() * 1000;
}

/// The client's address without the port that the listener appends ("10.0.0.5:41234",
/// "::1:41234"); a peer without one is taken whole.
QString clientAddress(const QString &peer) {
    const qsizetype colon = peer.lastIndexOf(QLatin1Char(':'));
    if (colon <= 0 || colon == peer.size() - 1)
        return peer;
    for (qsizetype i = colon + 1; i < peer.size(); ++i)
        if (!peer.at(i).isDigit())
            return peer;
    return peer.left(colon);
}

[[noreturn]] void refuseSession() {
    throw RpcError(rpc::NoSuchObject,
                   QStringLiteral("No such server object, or its session has expired"));
}
} // namespace

SessionStore::SessionStore(Database &db, const ServerConfig &config) : m_db(db), m_config(config) {}

qint64 SessionStore::now() {
    return QDateTime::currentSecsSinceEpoch() + g_clockShift.load();
}

void SessionStore::advanceClock(qint64 seconds) {
    g_clockShift += seconds;
}

qint64 SessionStore::idleLimit(bool loggedIn) const {
    return loggedIn ? m_config.sessionIdleSeconds
                    : qMin(m_config.sessionIdleSeconds, m_config.preLoginIdleSeconds);
}

QString SessionStore::create(const QString &classId, const QString &peer) {
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    const QString id =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), sizeof raw).toHex());
    const qint64 t = now();
    const QString address = clientAddress(peer).left(64);
    const int bound = m_config.preLoginSessionsPerAddress;
    // Counted and inserted in one statement. Concurrent creations on PostgreSQL do not see
    // each other's rows, so the bound can be passed by the creations in flight at that moment.
    auto q = m_db.run(
        QStringLiteral("INSERT INTO gn_sesio (obj_iden, cls_iden, ind_logi, fec_crea, fec_ulti, "
                       "dir_clie) SELECT ?, ?, 0, ?, ?, ? WHERE (SELECT COUNT(*) FROM gn_sesio "
                       "WHERE dir_clie = ? AND ind_logi = 0 AND fec_ulti >= ?) < ?"),
        {id, classId, t, t, address, address, t - idleLimit(false), bound});
    if (q->numRowsAffected() < 1)
        throw RpcError(rpc::InvalidRequest,
                       QStringLiteral("Too many server objects of this client are waiting for a "
                                      "login (%1); log in with them or release them first")
                           .arg(bound));
    return id;
}

Session SessionStore::find(const QString &id) {
    const qint64 t = now();
    {
        std::lock_guard lock(m_mutex);
        auto it = m_cache.find(id);
        if (it != m_cache.end()) {
            const qint64 limit = idleLimit(true);
            if (steadyMs() - it->checkedMs < kCacheMs && t - it->lastUse <= limit &&
                t - it->lastUse < touchSeconds(limit)) {
                Session s = it->session;
                s.cached = true;
                return s;
            }
            m_cache.erase(it);
        }
    }
    return reload(id);
}

Session SessionStore::reload(const QString &id) {
    forget(id);
    auto q = m_db.run(QStringLiteral("SELECT cls_iden, cod_usua, cod_empr, ind_logi, "
                                     "fec_ulti FROM gn_sesio WHERE obj_iden = ?"),
                      {id});
    if (!q->next())
        refuseSession();
    Session s;
    s.id = id;
    s.classId = q->value(0).toString();
    s.user = q->value(1).toString();
    s.company = q->value(2).toInt();
    s.loggedIn = q->value(3).toInt() != 0;
    qint64 last = q->value(4).toLongLong();
    q->finish();
    const qint64 t = now();
    const qint64 limit = idleLimit(s.loggedIn);
    if (t - last > limit) {
        release(id);
        refuseSession();
    }
    if (t - last >= touchSeconds(limit)) {
        m_db.run(QStringLiteral("UPDATE gn_sesio SET fec_ulti = ? WHERE obj_iden = ?"), {t, id});
        last = t;
    }
    remember(s, last);
    return s;
}

void SessionStore::remember(const Session &s, qint64 lastUse) {
    // Only logged-in sessions: a login made through another process is then never missed.
    if (!s.loggedIn)
        return;
    std::lock_guard lock(m_mutex);
    if (m_cache.size() >= kCacheLimit) {
        const qint64 ms = steadyMs();
        m_cache.removeIf([ms](const auto &e) { return ms - e.value().checkedMs >= kCacheMs; });
        if (m_cache.size() >= kCacheLimit)
            m_cache.clear();
    }
    m_cache.insert(s.id, Cached{s, lastUse, steadyMs()});
}

void SessionStore::forget(const QString &id) {
    std::lock_guard lock(m_mutex);
    m_cache.remove(id);
}

void SessionStore::release(const QString &id) {
    m_db.run(QStringLiteral("DELETE FROM gn_sesio WHERE obj_iden = ?"), {id});
    // After the change, so that no request caches the state before it.
    forget(id);
}

int SessionStore::endSessionsOf(const QString &user) {
    const QString code = user.trimmed().toUpper();
    auto q = m_db.run(QStringLiteral("DELETE FROM gn_sesio WHERE cod_usua = ?"), {code});
    const int ended = q->numRowsAffected();
    q->finish();
    std::lock_guard<std::mutex> lock(m_mutex);
    for (auto it = m_cache.begin(); it != m_cache.end();) {
        if (it->session.user.compare(code, Qt::CaseInsensitive) == 0)
            it = m_cache.erase(it);
        else
            ++it;
    }
    return ended;
}

void SessionStore::logIn(const QString &id, const QString &user, int company,
                         const QString &program, const QString &protocol) {
    m_db.run(QStringLiteral("UPDATE gn_sesio SET cod_usua = ?, cod_empr = ?, ind_logi = 1, "
                            "nom_prog = ?, pro_toco = ?, fec_ulti = ? WHERE obj_iden = ?"),
             {user, company, program.left(30), protocol.left(20), now(), id});
    // After the change, so that no request caches the state before it.
    forget(id);
}

void SessionStore::setCompany(const QString &id, int company) {
    m_db.run(QStringLiteral("UPDATE gn_sesio SET cod_empr = ? WHERE obj_iden = ?"), {company, id});
    // After the change, so that no request caches the state before it.
    forget(id);
}

void SessionStore::setProtocol(const QString &id, const QString &protocol) {
    m_db.run(QStringLiteral("UPDATE gn_sesio SET pro_toco = ? WHERE obj_iden = ?"),
             {protocol.left(20), id});
    // After the change, so that no request caches the state before it.
    forget(id);
}

int SessionStore::expireIdle() {
    {
        std::lock_guard lock(m_mutex);
        m_cache.clear();
    }
    const qint64 t = now();
    auto q =
        m_db.run(QStringLiteral(
                     "DELETE FROM gn_sesio WHERE fec_ulti < ? OR (ind_logi = 0 AND fec_ulti < ?)"),
                 {t - idleLimit(true), t - idleLimit(false)});
    return q->numRowsAffected();
}

} // namespace server
