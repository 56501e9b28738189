#pragma once

#include "platform/rpc/RpcChannel.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <memory>

namespace platform {

/// JSON-RPC 2.0 over HTTP(S) to the application server (PROTOCOL.md): every call is a
/// `POST` of one request, answered by one reply. One transport keeps one connection open and
/// reuses it for every call; calls from several threads wait for each other. Certificates are
/// always verified on https.
class JsonRpcTransport : public RpcChannel {
public:
    /// Port of the application server when its address is a bare host name.
    static constexpr int DefaultHttpsPort = 8443;
    /// Requests above this size are refused before anything is sent.
    static constexpr std::size_t MaxRequestBytes = 16u * 1024u * 1024u;

    struct Options {
        /// Certificate authorities to trust instead of the system's (e.g. a company's own CA):
        /// a PEM file, or a folder prepared with `openssl rehash`. Empty: the system's store.
        QString caFile;
        QString caDirectory;
        /// Time allowed to resolve the name, connect and finish the TLS handshake.
        std::chrono::milliseconds connectTimeout{10000};
        /// Time allowed for a whole call, connecting included. 0 for either: no limit.
        std::chrono::milliseconds timeout{60000};
    };

    /// `computerName` names the application server: a URL `http://…` or `https://…` is used as
    /// it is (path `/rpc` when it has none); `host`, `host:port`, `[v6]:port` mean
    /// `https://host:port/rpc` (port 8443 by default). Plain HTTP is allowed only to this
    /// computer (localhost, 127.0.0.0/8, ::1). Raises `RpcError` (InvalidAddress) otherwise;
    /// nothing is contacted here.
    JsonRpcTransport(const QString &computerName, Options options);
    explicit JsonRpcTransport(const QString &computerName);
    ~JsonRpcTransport() override;

    /// The URL that `computerName` stands for, by the rules above; raises `RpcError`.
    static QString endpointFor(const QString &computerName);

    const QString &endpoint() const noexcept;
    const Options &options() const noexcept;

    nlohmann::json call(const std::string &method, const nlohmann::json &params) override;
    void callReading(const std::string &method, const nlohmann::json &params,
                     const ResultReader &read) override;

private:
    std::string send(const std::string &method, const nlohmann::json &params, long long id);
    nlohmann::json checkedResult(const std::string &method, long long id, const std::string &text);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace platform
