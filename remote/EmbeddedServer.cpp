/*
 * Answers RPC calls inside the process by passing JSON-RPC request texts to the server core's
 * handler over one SQLite database. Construction prepares the database and creates the handler
 * last, so no call can run before the migration and the key check. Both ways of calling share one
 * id counter and one request builder; they differ in whether the result is returned as a JSON tree
 * or handed to a reader.
 */
#include "remote/EmbeddedServer.h"

#include "platform/core/Exception.h"
#include "platform/rpc/JsonDocument.h"
#include "platform/rpc/RpcError.h"
#include "server/core/Database.h"
#include "server/core/Migrations.h"
#include "server/core/RequestHandler.h"
#include "server/core/SecretColumns.h"
#include "server/core/SecretKeyFile.h"
#include "server/core/ServerConfig.h"

#include <nlohmann/json.hpp>

#include <QFileInfo>

namespace remote {

using nlohmann::json;

struct EmbeddedServer::Private {
    std::unique_ptr<server::Database> db;
    std::unique_ptr<server::RequestHandler> handler;
    long long nextId = 1;
};

EmbeddedServer::EmbeddedServer(const QString &sqliteFile) : d(std::make_unique<Private>()) {
    const QFileInfo file(sqliteFile);
    // SQLite by default creates a missing file, so a mistyped path has to be stopped before the
    // database is opened.
    if (!file.isFile())
        throw platform::Exception(
            QStringLiteral("The database file %1 does not exist").arg(file.absoluteFilePath()));
    // The same key file as gnzelto-server's default, made on first use.
    server::ServerConfig config;
    config.secretKey = server::SecretKeyFile::loadOrCreate(server::SecretKeyFile::defaultPath());
    d->db = std::make_unique<server::Database>(QStringLiteral("sqlite:") + file.absoluteFilePath());
    // Only a key mismatch is reworded; other errors leave as they are. In both cases the
    // destructor does not run, and the database is freed through d.
    try {
        const server::SecretColumns secrets(config.secretKey);
        server::Migrations::migrate(*d->db, secrets);
        server::Migrations::checkKey(*d->db, secrets);
    } catch (const server::SecretKeyMismatch &) {
        throw platform::Exception(server::Migrations::keyMismatch(
            QFileInfo(server::SecretKeyFile::defaultPath()).absoluteFilePath()));
    }
    d->handler = std::make_unique<server::RequestHandler>(*d->db, config);
}

EmbeddedServer::~EmbeddedServer() {
    // The handler was built on *db, so it has to go first.
    d->handler.reset();
    d->db.reset();
}

json EmbeddedServer::call(const std::string &method, const json &params) {
    const long long id = d->nextId++;
    return resultOf(handle(method, params, id));
}

void EmbeddedServer::callReading(const std::string &method, const json &params,
                                 const ResultReader &read) {
    const long long id = d->nextId++;
    QByteArray text = handle(method, params, id);
    QString problem;
    // The text is kept so that resultOf can examine it again after a failed read; if that finds no
    // error either, the reply is reported as unreadable.
    if (readResult(platform::JsonDocument::padded(text), id, read, problem))
        return;
    resultOf(text); // raises the error the reply holds
    throw platform::RpcError(
        platform::RpcError::Kind::BadReply,
        QStringLiteral("The embedded server's reply could not be read: %1").arg(problem));
}

QByteArray EmbeddedServer::handle(const std::string &method, const json &params, long long id) {
    const json request{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}};
    return d->handler->handle(QByteArray::fromStdString(request.dump()),
                              QStringLiteral("in-process"));
}

json EmbeddedServer::resultOf(const QByteArray &text) {
    json reply = json::parse(text.constBegin(), text.constEnd(), nullptr, false);
    // With exceptions turned off, malformed text parses to a discarded value, which fails this
    // test as well.
    if (!reply.is_object())
        throw platform::RpcError(platform::RpcError::Kind::BadReply,
                                 QStringLiteral("The embedded server's reply is not JSON"));
    if (auto e = reply.find("error"); e != reply.end() && e->is_object())
        throw platform::RpcError(platform::RpcError::Kind::Remote,
                                 QString::fromStdString(e->value("message", std::string())),
                                 e->value("code", 0));
    // A reply without a result yields null, because operator[] adds the missing key.
    return std::move(reply["result"]);
}

} // namespace remote
