#pragma once

#include "PostgresCluster.h"

#include "server/core/ServerConfig.h"

// Before nlohmann: Qt Test's comparison overloads need qfloat16 complete.
#include <QtCore/qfloat16.h>

#include <nlohmann/json.hpp>

#include <QString>
#include <QStringList>

#include <memory>
#include <mutex>

class QTemporaryDir;

namespace server {
class Database;
class RequestHandler;
} // namespace server

namespace testsupport {

/// A server core on a fresh database of one engine ("sqlite" or "postgresql"), migrated and
/// seeded with the demo company, with helpers to speak the wire contract to it in-process.
class ServerHarness {
public:
    /// The shared data function: adds the column "engine" and one row per engine, so that the
    /// same test runs on SQLite and on PostgreSQL.
    static void addEngineRows();
    /// The engines, for data functions that cross them with cases of their own.
    static QStringList engines() {
        return {QStringLiteral("sqlite"), QStringLiteral("postgresql")};
    }
    /// A random secret key, the same for every harness of the test program.
    static QByteArray testSecretKey();
    /// Settings for tests: cheap credential hashes, short limits, testSecretKey().
    static server::ServerConfig testConfig();
    /// The demo users' credential in tests.
    static QByteArray demoCredential() { return QByteArrayLiteral("demo-secret"); }

    /// On PostgreSQL, `owner` is who owns the database (the superuser unless told).
    explicit ServerHarness(const QString &engine, const server::ServerConfig &config = testConfig(),
                           bool seedDemo = true,
                           PostgresCluster::Owner owner = PostgresCluster::Owner::Superuser);
    ~ServerHarness();

    /// False when the engine is not available here; skipReason() says why.
    bool ok() const { return m_ok; }
    QString skipReason() const { return m_skip; }
    /// The database address ("sqlite:FILE" or "postgresql://...").
    QString address() const { return m_address; }
    server::Database &db() { return *m_db; }
    server::RequestHandler &handler() { return *m_handler; }
    QStringList logLines() const;

    /// Sends a request and returns the whole reply object.
    nlohmann::json call(const std::string &method, const nlohmann::json &params);
    /// The reply's error code, 0 when it succeeded.
    static int errorCode(const nlohmann::json &reply);

    QString createObject();
    /// Creates an object and logs in; empty when the login did not answer code 0.
    QString login(const QString &user, const QByteArray &credential = demoCredential(),
                  int company = 1);
    /// object.invoke of ProgramLogin; returns the reply object.
    nlohmann::json programLogin(const QString &object, const QString &user,
                                const QByteArray &credential, int company = 1);

    nlohmann::json getRecords(const QString &object, const std::string &provider,
                              const nlohmann::json &params, const QString &commandText = QString());

private:
    bool m_ok = false;
    QString m_skip;
    QString m_address;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<server::Database> m_db;
    std::unique_ptr<server::RequestHandler> m_handler;
    mutable std::mutex m_logMutex;
    QStringList m_log;
    int m_nextId = 1;
};

/// A typed parameter of a provider call.
nlohmann::json param(const char *name, const char *type, nlohmann::json value);

} // namespace testsupport
