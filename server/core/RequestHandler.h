#pragma once

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

namespace server {

class Database;
class ReplyText;
struct ServerConfig;
struct ServerContext;

/// The server object's wire contract: one JSON-RPC request text in, one reply text out. No HTTP
/// here: the listener, or the module's in-process server object, hands the body over. Safe to call
/// from several threads at once (each thread uses its own database connection).
class RequestHandler {
public:
    RequestHandler(Database &db, const ServerConfig &config);
    ~RequestHandler();
    RequestHandler(const RequestHandler &) = delete;
    RequestHandler &operator=(const RequestHandler &) = delete;

    /// `peer` names the client in the log and bounds its sessions before a login (an address,
    /// with the port or without); it never carries a secret.
    QByteArray handle(const QByteArray &jsonRequest, const QString &peer = QString());
    /// The same, with the reply in chunks (large data packets are not copied into one block).
    ReplyText handleReply(const QByteArray &jsonRequest, const QString &peer = QString());

    /// Receives one line per request (method, provider or remote method, duration, outcome) and
    /// the login events. Never a credential, a secret or a parameter value.
    void setLogSink(std::function<void(const QString &)> sink);

    /// The JSON-RPC error reply for a request the listener refused before reading it (an
    /// oversized body).
    static QByteArray errorReply(int code, const QString &message);

    ServerContext &context();

private:
    std::unique_ptr<ServerContext> m_ctx;
};

} // namespace server
