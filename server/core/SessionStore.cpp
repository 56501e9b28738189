#include "SessionStore.h"

#include "Database.h"
#include "RpcError.h"
#include "ServerConfig.h"

#include <QDateTime>
#include <QSqlQuery>

#include <sodium.h>

namespace server {

namespace {
// Last use is written at most this often, so that reads do not all become writes.
constexpr qint64 kTouchSeconds = 15;
} // namespace

SessionStore::SessionStore(Database &db, const ServerConfig &config) : m_db(db), m_config(config) {}

qint64 SessionStore::now() {
    return QDateTime::currentSecsSinceEpoch();
}

QString SessionStore::create(const QString &classId, const QString &peer) {
    unsigned char raw[16];
    randombytes_buf(raw, sizeof raw);
    const QString id =
        QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(raw), sizeof raw).toHex());
    const qint64 t = now();
    m_db.exec(QStringLiteral("INSERT INTO gn_sesio (obj_iden, cls_iden, ind_logi, fec_crea, "
                             "fec_ulti, dir_clie) VALUES (?, ?, 0, ?, ?, ?)"),
              {id, classId, t, t, peer.left(64)});
    return id;
}

Session SessionStore::find(const QString &id) {
    QSqlQuery q = m_db.exec(QStringLiteral("SELECT cls_iden, cod_usua, cod_empr, ind_logi, "
                                           "fec_ulti FROM gn_sesio WHERE obj_iden = ?"),
                            {id});
    if (!q.next())
        throw RpcError(rpc::NoSuchObject,
                       QStringLiteral("No such server object, or its session has expired"));
    Session s;
    s.id = id;
    s.classId = q.value(0).toString();
    s.user = q.value(1).toString();
    s.company = q.value(2).toInt();
    s.loggedIn = q.value(3).toInt() != 0;
    const qint64 last = q.value(4).toLongLong();
    q.finish();
    const qint64 t = now();
    if (t - last > m_config.sessionIdleSeconds) {
        release(id);
        throw RpcError(rpc::NoSuchObject,
                       QStringLiteral("No such server object, or its session has expired"));
    }
    if (t - last >= kTouchSeconds)
        m_db.exec(QStringLiteral("UPDATE gn_sesio SET fec_ulti = ? WHERE obj_iden = ?"), {t, id});
    return s;
}

void SessionStore::release(const QString &id) {
    m_db.exec(QStringLiteral("DELETE FROM gn_sesio WHERE obj_iden = ?"), {id});
}

void SessionStore::logIn(const QString &id, const QString &user, int company,
                         const QString &program, const QString &protocol) {
    m_db.exec(QStringLiteral("UPDATE gn_sesio SET cod_usua = ?, cod_empr = ?, ind_logi = 1, "
                             "nom_prog = ?, pro_toco = ?, fec_ulti = ? WHERE obj_iden = ?"),
              {user, company, program.left(30), protocol.left(20), now(), id});
}

void SessionStore::setCompany(const QString &id, int company) {
    m_db.exec(QStringLiteral("UPDATE gn_sesio SET cod_empr = ? WHERE obj_iden = ?"), {company, id});
}

void SessionStore::setProtocol(const QString &id, const QString &protocol) {
    m_db.exec(QStringLiteral("UPDATE gn_sesio SET pro_toco = ? WHERE obj_iden = ?"),
              {protocol.left(20), id});
}

int SessionStore::expireIdle() {
    QSqlQuery q = m_db.exec(QStringLiteral("DELETE FROM gn_sesio WHERE fec_ulti < ?"),
                            {now() - m_config.sessionIdleSeconds});
    return q.numRowsAffected();
}

} // namespace server
