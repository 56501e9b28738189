#pragma once

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <functional>
#include <memory>
#include <string_view>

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
    /// How deep a request may nest arrays and objects; deeper ones are refused as invalid
    /// requests before anything is read from them. The deepest the system sends nests 6 (a
    /// variant array among the arguments of a call), 36 with arrays nested as deep as a variant
    /// may hold them.
    static constexpr int kMaxNesting = 64;
    /// The largest body of a request that does not name a logged-in session (a login is far
    /// smaller); the listener refuses larger ones before it parses them.
    static constexpr std::size_t kMaxBodyBeforeLogin = 64u * 1024u;

    enum class Admission { Admit, Refuse, Undecided };

    RequestHandler(Database &db, const ServerConfig &config);
    ~RequestHandler();
    RequestHandler(const RequestHandler &) = delete;
    RequestHandler &operator=(const RequestHandler &) = delete;

    /// `peer` names the client in the log and bounds its sessions before a login (an address,
    /// with the port or without); it never carries a secret.
    QByteArray handle(const QByteArray &jsonRequest, const QString &peer = QString());
    /// The same, with the reply in chunks (large data packets are not copied into one block).
    ReplyText handleReply(const QByteArray &jsonRequest, const QString &peer = QString());

    /// How a request is read. Scanned: the requests RequestRead is sure of straight from their
    /// text, every other one through its tree (what handle() does). Tree: always through the
    /// tree. Both answer every request alike, to the byte; the tests hold them to it.
    enum class Reading { Scanned, Tree };
    ReplyText handleReply(const QByteArray &jsonRequest, const QString &peer, Reading reading);

    /// Receives one line per request (method, provider or remote method, duration, outcome) and
    /// the login events. Never a credential, a secret or a parameter value.
    void setLogSink(std::function<void(const QString &)> sink);

    /// The JSON-RPC error reply for a request the listener refused before reading it (an
    /// oversized body).
    static QByteArray errorReply(int code, const QString &message);

    /// Whether a body larger than kMaxBodyBeforeLogin may be parsed: only when its
    /// `params.object` names a session that has logged in. `text` is the whole body, or its start
    /// when `complete` is false (Undecided while the start names no object). Builds no tree.
    Admission admitLargeBody(std::string_view text, bool complete);

    ServerContext &context();

private:
    std::unique_ptr<ServerContext> m_ctx;
};

} // namespace server
