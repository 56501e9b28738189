#pragma once

#include <QString>

#include <memory>

class QTemporaryDir;

namespace testsupport {

/// A throwaway PostgreSQL cluster: initdb and pg_ctl in a temporary folder, listening on a free
/// loopback port, stopped and removed at the end. The superuser `postgres` logs in by trust;
/// every other role by password (SCRAM), as on a real server. PostgreSQL refuses to
/// run as root, so under root the cluster runs as the `postgres` system user.
class PostgresCluster {
public:
    PostgresCluster();
    ~PostgresCluster();
    PostgresCluster(const PostgresCluster &) = delete;
    PostgresCluster &operator=(const PostgresCluster &) = delete;

    /// One cluster per test program, started on first use.
    static PostgresCluster &shared();

    /// Starts the cluster; false with the reason in errorString() when it cannot.
    bool start();
    void stop();
    bool isRunning() const { return m_running; }
    QString errorString() const { return m_error; }
    int port() const { return m_port; }
    /// The folder of initdb, pg_ctl and friends (the newest /usr/lib/postgresql/*/bin).
    static QString binDir();

    /// Who owns a new database.
    enum class Owner {
        Superuser,   // postgres
        PlainRole,   // a role of its own, LOGIN only
        RoleCreator, // a role of its own with CREATEROLE
    };
    /// Creates a new empty database and returns its server address
    /// ("postgresql://USER[:PASSWORD]@127.0.0.1:PORT/NAME"); empty on failure.
    QString createDatabase(Owner owner = Owner::Superuser);
    QString address(const QString &database) const;
    /// Runs a statement as the superuser on a database; false with errorString() on failure.
    bool adminExec(const QString &database, const QString &sql);

private:
    bool run(const QString &program, const QStringList &args, QString *output = nullptr);

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_error;
    int m_port = 0;
    bool m_running = false;
    bool m_asPostgresUser = false;
    int m_databases = 0;
};

} // namespace testsupport
