#include "ServerHarness.h"

#include "PostgresCluster.h"

#include "server/core/Database.h"
#include "server/core/DemoData.h"
#include "server/core/Migrations.h"
#include "server/core/RequestHandler.h"
#include "server/core/SecretColumns.h"
#include "server/core/ServerContext.h"

#include <QTemporaryDir>
#include <QTest>

#include <sodium.h>

namespace testsupport {

using nlohmann::json;

void ServerHarness::addEngineRows() {
    QTest::addColumn<QString>("engine");
    QTest::newRow("sqlite") << QStringLiteral("sqlite");
    QTest::newRow("postgresql") << QStringLiteral("postgresql");
}

QByteArray ServerHarness::testSecretKey() {
    static const QByteArray key = [] {
        if (sodium_init() < 0)
            qFatal("libsodium cannot start");
        QByteArray k(server::SecretColumns::KeySize, '\0');
        randombytes_buf(k.data(), std::size_t(k.size()));
        return k;
    }();
    return key;
}

server::ServerConfig ServerHarness::testConfig() {
    server::ServerConfig c;
    c.hashOpsLimit = crypto_pwhash_OPSLIMIT_MIN;
    c.hashMemLimit = crypto_pwhash_MEMLIMIT_MIN;
    c.statementTimeoutMs = 2000;
    c.loginMaxFailures = 3;
    c.secretKey = testSecretKey();
    return c;
}

ServerHarness::ServerHarness(const QString &engine, const server::ServerConfig &config,
                             bool seedDemo, PostgresCluster::Owner owner) {
    if (engine == QLatin1String("sqlite")) {
        m_dir = std::make_unique<QTemporaryDir>();
        m_address = QStringLiteral("sqlite:") + m_dir->filePath(QStringLiteral("gnzelto.db"));
    } else {
        if (PostgresCluster::binDir().isEmpty()) {
            m_skip = QStringLiteral("PostgreSQL is not installed");
            return;
        }
        PostgresCluster &cluster = PostgresCluster::shared();
        if (!cluster.isRunning())
            qFatal("PostgreSQL cluster did not start: %s", qPrintable(cluster.errorString()));
        m_address = cluster.createDatabase(owner);
        if (m_address.isEmpty())
            qFatal("Cannot create a test database: %s", qPrintable(cluster.errorString()));
    }
    m_db = std::make_unique<server::Database>(m_address);
    server::Migrations::migrate(*m_db, server::SecretColumns(config.secretKey));
    m_handler = std::make_unique<server::RequestHandler>(*m_db, config);
    m_handler->setLogSink([this](const QString &line) {
        std::lock_guard lock(m_logMutex);
        m_log << line;
    });
    if (seedDemo)
        server::DemoData::seed(*m_db, m_handler->context().credentials,
                               m_handler->context().secrets,
                               server::DemoData::users(demoCredential()));
    m_ok = true;
}

ServerHarness::~ServerHarness() {
    m_handler.reset();
    m_db.reset();
}

QStringList ServerHarness::logLines() const {
    std::lock_guard lock(m_logMutex);
    return m_log;
}

json ServerHarness::call(const std::string &method, const json &params) {
    const json request{
        {"jsonrpc", "2.0"}, {"id", m_nextId++}, {"method", method}, {"params", params}};
    const QByteArray reply =
        m_handler->handle(QByteArray::fromStdString(request.dump()), QStringLiteral("test"));
    return json::parse(reply.constBegin(), reply.constEnd());
}

int ServerHarness::errorCode(const json &reply) {
    if (!reply.contains("error"))
        return 0;
    return reply["error"].value("code", 1);
}

QString ServerHarness::createObject() {
    const json r = call("object.create", {{"classId", "{1B788F33-A32C-4DDB-9B88-642B7137445C}"}});
    return QString::fromStdString(r["result"]["object"].get<std::string>());
}

json ServerHarness::programLogin(const QString &object, const QString &user,
                                 const QByteArray &credential, int company) {
    const json request{{"type", "array"},
                       {"low", 0},
                       {"items",
                        {"",
                         user.toStdString(),
                         credential.toStdString(),
                         "C",
                         {{"type", "int32"}, {"value", company}},
                         "KGnZelto",
                         "127.0.0.1",
                         "DCOM"}}};
    return call("object.invoke", {{"object", object.toStdString()},
                                  {"method", "ProgramLogin"},
                                  {"args", {request, nullptr, ""}}});
}

QString ServerHarness::login(const QString &user, const QByteArray &credential, int company) {
    const QString object = createObject();
    const json r = programLogin(object, user, credential, company);
    if (errorCode(r) || r["result"]["result"] != json{{"type", "int32"}, {"value", 0}})
        return {};
    return object;
}

json ServerHarness::getRecords(const QString &object, const std::string &provider,
                               const json &params, const QString &commandText) {
    json p{{"object", object.toStdString()}, {"provider", provider}, {"params", params}};
    if (!commandText.isEmpty())
        p["commandText"] = commandText.toStdString();
    return call("provider.getRecords", p);
}

json param(const char *name, const char *type, json value) {
    return json{{"name", name}, {"type", type}, {"value", std::move(value)}};
}

} // namespace testsupport
