#pragma once

// The in-process server the request targets fuzz: a fresh SQLite database with the demo company
// and users, logins of libsodium's least cost that never lock the demo user out, and the demo
// object's create and login requests as the module's client sends them.
#include "server/core/Database.h"
#include "server/core/DemoData.h"
#include "server/core/Migrations.h"
#include "server/core/RequestHandler.h"
#include "server/core/SecretColumns.h"
#include "server/core/ServerConfig.h"
#include "server/core/ServerContext.h"

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QRandomGenerator>
#include <QString>
#include <QTemporaryDir>

#include <memory>
#include <string>

namespace fuzzsupport {

inline const QByteArray kDemoCredential = QByteArrayLiteral("fuzz-demo-credential");

/// 32 random bytes for the secret columns.
inline QByteArray randomSecretKey() {
    QByteArray key(server::SecretColumns::KeySize, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(key.data()),
                                          server::SecretColumns::KeySize / 4);
    return key;
}

struct DemoServer {
    QTemporaryDir dir;
    std::unique_ptr<server::Database> db;
    std::unique_ptr<server::RequestHandler> handler;

    explicit DemoServer(const QByteArray &secretKey) {
        server::ServerConfig config;
        config.hashOpsLimit = 1; // libsodium's minimum Argon2id cost
        config.hashMemLimit = 8192;
        config.statementTimeoutMs = 2000;
        // The fuzzer fails logins on purpose; the throttle must not lock the demo user out.
        config.loginMaxFailures = 1 << 30;
        config.secretKey = secretKey;
        db = std::make_unique<server::Database>(QStringLiteral("sqlite:") +
                                                dir.filePath(QStringLiteral("fuzz.db")));
        server::Migrations::migrate(*db, server::SecretColumns(config.secretKey));
        handler = std::make_unique<server::RequestHandler>(*db, config);
        server::DemoData::seed(*db, handler->context().credentials, handler->context().secrets,
                               server::DemoData::users(kDemoCredential));
    }

    nlohmann::json call(const nlohmann::json &request) {
        const QByteArray reply = handler->handle(QByteArray::fromStdString(request.dump()));
        return nlohmann::json::parse(reply.constBegin(), reply.constEnd());
    }

    /// A new server object's id.
    QByteArray createObject() {
        const nlohmann::json created =
            call({{"jsonrpc", "2.0"},
                  {"id", 1},
                  {"method", "object.create"},
                  {"params", {{"classId", "{1B788F33-A32C-4DDB-9B88-642B7137445C}"}}}});
        return QByteArray::fromStdString(created.at("result").at("object").get<std::string>());
    }

    /// Logs `object` in as the demo user ANA of company 1; stops the run when that fails.
    void logIn(const QByteArray &object) {
        const nlohmann::json login{{"type", "array"},
                                   {"low", 0},
                                   {"items",
                                    {"",
                                     "ANA",
                                     kDemoCredential.toStdString(),
                                     "C",
                                     {{"type", "int32"}, {"value", 1}},
                                     "KGnZelto",
                                     "127.0.0.1",
                                     "DCOM"}}};
        const nlohmann::json r = call({{"jsonrpc", "2.0"},
                                       {"id", 2},
                                       {"method", "object.invoke"},
                                       {"params",
                                        {{"object", object.toStdString()},
                                         {"method", "ProgramLogin"},
                                         {"args", {login, nullptr, ""}}}}});
        if (r.at("result").at("result") != nlohmann::json{{"type", "int32"}, {"value", 0}})
            qFatal("The demo login failed: %s", r.dump().c_str());
    }
};

} // namespace fuzzsupport
