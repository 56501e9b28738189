#include "PostgresCluster.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>

namespace testsupport {

namespace {

int freeLoopbackPort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0)
        return 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    int port = 0;
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &len) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    return port;
}

bool chownTree(const QString &path, uid_t uid, gid_t gid) {
    if (::chown(QFile::encodeName(path).constData(), uid, gid) != 0)
        return false;
    QDir dir(path);
    for (const QFileInfo &fi :
         dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (fi.isDir() && !fi.isSymLink()) {
            if (!chownTree(fi.filePath(), uid, gid))
                return false;
        } else if (::chown(QFile::encodeName(fi.filePath()).constData(), uid, gid) != 0) {
            return false;
        }
    }
    return true;
}

} // namespace

PostgresCluster::PostgresCluster() = default;

PostgresCluster::~PostgresCluster() {
    stop();
}

namespace {
PostgresCluster *g_shared = nullptr;
// Stops the shared cluster while Qt (and its SQL connection list) is still alive.
void stopShared() {
    if (g_shared)
        g_shared->stop();
}
} // namespace

PostgresCluster &PostgresCluster::shared() {
    static PostgresCluster cluster;
    if (!g_shared) {
        g_shared = &cluster;
        qAddPostRoutine(stopShared);
    }
    if (!cluster.isRunning() && cluster.errorString().isEmpty())
        cluster.start();
    return cluster;
}

QString PostgresCluster::binDir() {
    QDir base(QStringLiteral("/usr/lib/postgresql"));
    QStringList versions = base.entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    std::sort(versions.begin(), versions.end(),
              [](const QString &a, const QString &b) { return a.toDouble() > b.toDouble(); });
    for (const QString &v : versions) {
        const QString bin = base.filePath(v + QStringLiteral("/bin"));
        if (QFile::exists(bin + QStringLiteral("/initdb")))
            return bin;
    }
    return {};
}

bool PostgresCluster::run(const QString &program, const QStringList &args, QString *output) {
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    if (m_asPostgresUser)
        p.start(QStringLiteral("runuser"),
                QStringList{QStringLiteral("-u"), QStringLiteral("postgres"), QStringLiteral("--"),
                            program} +
                    args);
    else
        p.start(program, args);
    if (!p.waitForStarted(10000)) {
        m_error = QStringLiteral("%1 did not start").arg(program);
        return false;
    }
    p.waitForFinished(120000);
    const QString out = QString::fromLocal8Bit(p.readAll());
    if (output)
        *output = out;
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        m_error = QStringLiteral("%1 failed: %2").arg(program, out.trimmed());
        return false;
    }
    return true;
}

bool PostgresCluster::start() {
    if (m_running)
        return true;
    m_error.clear();
    const QString bin = binDir();
    if (bin.isEmpty()) {
        m_error = QStringLiteral("No PostgreSQL binaries under /usr/lib/postgresql/*/bin");
        return false;
    }
    m_dir =
        std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/gnzelto-pg-XXXXXX"));
    if (!m_dir->isValid()) {
        m_error = QStringLiteral("Cannot create a temporary folder");
        return false;
    }
    m_asPostgresUser = ::geteuid() == 0;
    if (m_asPostgresUser) {
        const passwd *pw = ::getpwnam("postgres");
        if (!pw) {
            m_error = QStringLiteral("Running as root and there is no postgres system user");
            return false;
        }
        if (!chownTree(m_dir->path(), pw->pw_uid, pw->pw_gid)) {
            m_error = QStringLiteral("Cannot hand %1 to the postgres user").arg(m_dir->path());
            return false;
        }
    }
    const QString data = m_dir->filePath(QStringLiteral("data"));
    if (!run(bin + QStringLiteral("/initdb"),
             {QStringLiteral("-D"), data, QStringLiteral("-U"), QStringLiteral("postgres"),
              QStringLiteral("-A"), QStringLiteral("trust"), QStringLiteral("-E"),
              QStringLiteral("UTF8"), QStringLiteral("--locale=C"), QStringLiteral("--no-sync")}))
        return false;
    {
        // The superuser by trust, every other role by password.
        QFile hba(data + QStringLiteral("/pg_hba.conf"));
        if (!hba.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            m_error = QStringLiteral("Cannot write pg_hba.conf");
            return false;
        }
        hba.write("local all postgres trust\n"
                  "host all postgres 127.0.0.1/32 trust\n"
                  "local all all scram-sha-256\n"
                  "host all all 127.0.0.1/32 scram-sha-256\n");
    }
    for (int attempt = 0; attempt < 5 && !m_running; ++attempt) {
        m_port = freeLoopbackPort();
        const QString options =
            QStringLiteral(
                "-p %1 -k %2 -c listen_addresses=127.0.0.1 -c fsync=off "
                "-c synchronous_commit=off -c full_page_writes=off -c max_connections=200")
                .arg(m_port)
                .arg(m_dir->path());
        m_running =
            run(bin + QStringLiteral("/pg_ctl"),
                {QStringLiteral("-D"), data, QStringLiteral("-l"),
                 m_dir->filePath(QStringLiteral("log")), QStringLiteral("-w"), QStringLiteral("-t"),
                 QStringLiteral("60"), QStringLiteral("-o"), options, QStringLiteral("start")});
    }
    return m_running;
}

void PostgresCluster::stop() {
    if (!m_running)
        return;
    m_running = false;
    const QString admin = QStringLiteral("pgcluster-admin-postgres");
    if (QSqlDatabase::contains(admin)) {
        QSqlDatabase::database(admin, false).close();
        QSqlDatabase::removeDatabase(admin);
    }
    run(binDir() + QStringLiteral("/pg_ctl"),
        {QStringLiteral("-D"), m_dir->filePath(QStringLiteral("data")), QStringLiteral("-w"),
         QStringLiteral("-m"), QStringLiteral("fast"), QStringLiteral("stop")});
    m_dir.reset();
}

QString PostgresCluster::address(const QString &database) const {
    return QStringLiteral("postgresql://postgres@127.0.0.1:%1/%2").arg(m_port).arg(database);
}

bool PostgresCluster::adminExec(const QString &database, const QString &sql) {
    if (!m_running)
        return false;
    const QString conn = QStringLiteral("pgcluster-admin-%1").arg(database);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::contains(conn)
                              ? QSqlDatabase::database(conn)
                              : QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), conn);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(m_port);
        db.setUserName(QStringLiteral("postgres"));
        db.setDatabaseName(database);
        if (db.isOpen() || db.open()) {
            QSqlQuery q(db);
            ok = q.exec(sql);
            if (!ok)
                m_error = q.lastError().text();
        } else {
            m_error = db.lastError().text();
        }
    }
    if (database != QLatin1String("postgres")) {
        QSqlDatabase::database(conn, false).close();
        QSqlDatabase::removeDatabase(conn);
    }
    return ok;
}

QString PostgresCluster::createDatabase(Owner owner) {
    if (!m_running)
        return {};
    const QString name = QStringLiteral("gn_test_%1_%2").arg(::getpid()).arg(++m_databases);
    if (owner == Owner::Superuser)
        return adminExec(QStringLiteral("postgres"), QStringLiteral("CREATE DATABASE %1").arg(name))
                   ? address(name)
                   : QString();
    // A throwaway password of a throwaway role of a test cluster.
    const QString role = name + QStringLiteral("_owner");
    const QString password = QStringLiteral("pw-") + name;
    const QString attributes =
        owner == Owner::RoleCreator ? QStringLiteral("LOGIN CREATEROLE") : QStringLiteral("LOGIN");
    if (!adminExec(
            QStringLiteral("postgres"),
            QStringLiteral("CREATE ROLE %1 %2 PASSWORD '%3'").arg(role, attributes, password)) ||
        !adminExec(QStringLiteral("postgres"),
                   QStringLiteral("CREATE DATABASE %1 OWNER %2").arg(name, role)))
        return {};
    return QStringLiteral("postgresql://%1:%2@127.0.0.1:%3/%4")
        .arg(role, password)
        .arg(m_port)
        .arg(name);
}

} // namespace testsupport
