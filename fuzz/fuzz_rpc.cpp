// The server's request handler on a fresh SQLite database with the demo company, before login
// (FUZZ_LOGGED_IN 0: an object that has not logged in) or after it (1: a demo user's session).
// Every "@OBJECT@" in the input becomes that object's id. Every reply must be one JSON-RPC 2.0
// reply (a result or an error with a code and a message) and never show the credential.
#include "FuzzLogin.h"
#include "FuzzSupport.h"

#include "server/core/Database.h"
#include "server/core/DemoData.h"
#include "server/core/Migrations.h"
#include "server/core/RequestHandler.h"
#include "server/core/SecretColumns.h"
#include "server/core/ServerConfig.h"
#include "server/core/ServerContext.h"

#include <nlohmann/json.hpp>

#include <QCoreApplication>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <cstdint>
#include <memory>
#include <string_view>

#ifndef FUZZ_LOGGED_IN
#error "FUZZ_LOGGED_IN must be 0 or 1"
#endif

using fuzzsupport::violated;
using nlohmann::json;

namespace {

const QByteArray kCredential = QByteArrayLiteral("fuzz-demo-credential");

struct Server {
    QTemporaryDir dir;
    std::unique_ptr<server::Database> db;
    std::unique_ptr<server::RequestHandler> handler;
    QByteArray object;

    Server() {
        server::ServerConfig config;
        config.hashOpsLimit = 1; // libsodium's minimum Argon2id cost
        config.hashMemLimit = 8192;
        config.statementTimeoutMs = 2000;
        // The fuzzer fails logins on purpose; the throttle must not lock the demo user out.
        config.loginMaxFailures = 1 << 30;
        config.secretKey.resize(server::SecretColumns::KeySize);
        QRandomGenerator::system()->fillRange(reinterpret_cast<quint32 *>(config.secretKey.data()),
                                              server::SecretColumns::KeySize / 4);
        db = std::make_unique<server::Database>(QStringLiteral("sqlite:") +
                                                dir.filePath(QStringLiteral("fuzz.db")));
        server::Migrations::migrate(*db, server::SecretColumns(config.secretKey));
        handler = std::make_unique<server::RequestHandler>(*db, config);
        server::DemoData::seed(*db, handler->context().credentials, handler->context().secrets,
                               server::DemoData::users(kCredential));
    }

    json call(const json &request) {
        const QByteArray reply = handler->handle(QByteArray::fromStdString(request.dump()));
        return json::parse(reply.constBegin(), reply.constEnd());
    }

    // A fresh object (logged in as a demo user for the logged-in target).
    void openObject() {
        const json created = call(fuzzsupport::createObjectRequest());
        object = QByteArray::fromStdString(created.at("result").at("object").get<std::string>());
        if (!FUZZ_LOGGED_IN)
            return;
        const json r = call(fuzzsupport::demoLoginRequest(object.toStdString(), kCredential));
        if (!fuzzsupport::loggedIn(r))
            qFatal("The demo login failed: %s", r.dump().c_str());
    }

    // The object again when the input released it or logged it out.
    void keepObject() {
        try {
            const server::Session s = handler->context().sessions.find(QString::fromLatin1(object));
            if (s.loggedIn == bool(FUZZ_LOGGED_IN))
                return;
        } catch (const std::exception &) {
        }
        openObject();
    }
};

Server *instance() {
    static Server *s = [] {
        auto *created = new Server; // lives as long as the process, as the fuzzer does
        created->openObject();
        return created;
    }();
    return s;
}

void checkReply(const QByteArray &reply, std::string_view input) {
    const json r = json::parse(reply.constBegin(), reply.constEnd(), nullptr, false);
    if (r.is_discarded() || !r.is_object())
        violated("the reply is not a JSON object", input);
    if (r.value("jsonrpc", std::string()) != "2.0" || !r.contains("id"))
        violated("the reply is not JSON-RPC 2.0", input);
    const bool hasResult = r.contains("result"), hasError = r.contains("error");
    if (hasResult == hasError)
        violated("the reply has not exactly one of result and error", input);
    if (hasError) {
        const json &e = r["error"];
        if (!e.is_object() || !e.contains("code") || !e["code"].is_number_integer() ||
            !e.contains("message") || !e["message"].is_string())
            violated("an error without an integer code and a text message", input);
        if (e["code"].get<std::int64_t>() == 0)
            violated("an error with code 0", input);
    }
    if (reply.contains(kCredential) &&
        input.find(kCredential.constData()) == std::string_view::npos)
        violated("the reply shows the credential", input);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *argc, char ***argv) {
    static QCoreApplication app(*argc, *argv);
    (void)instance();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    Server &s = *instance();
    QByteArray request(input.data(), qsizetype(input.size()));
    request.replace("@OBJECT@", s.object);
    checkReply(s.handler->handle(request, QStringLiteral("fuzz")), input);
    s.keepObject();
    return 0;
}
