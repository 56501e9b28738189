#pragma once

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <functional>
#include <string>

namespace simdjson {
class padded_string_view;
}

namespace platform {

class JsonValue;

/// A way to call the application server's JSON-RPC methods (PROTOCOL.md). The HTTP(S) transport
/// implements it; so can an in-process channel around the server core. A channel is used by one
/// thread at a time.
class RpcChannel {
public:
    /// Reads one JSON value, the reply's result (platform/rpc/JsonDocument.h), consuming it.
    using ResultReader = std::function<void(JsonValue &)>;

    RpcChannel() = default;
    RpcChannel(const RpcChannel &) = delete;
    RpcChannel &operator=(const RpcChannel &) = delete;
    virtual ~RpcChannel();

    /// Calls `method` with `params` (an object or an array) and returns the reply's `result`.
    /// Raises `RpcError`: with the server's code and message when the server answered with a
    /// JSON-RPC error, with a readable message of the transport's own otherwise.
    virtual nlohmann::json call(const std::string &method, const nlohmann::json &params) = 0;

    /// Like call(), for large results (data packets): hands the result to `read` as a value of
    /// the reply's text, decoded as it is read instead of through a JSON tree. Errors as call();
    /// what `read` raises passes through. The default goes through call().
    virtual void callReading(const std::string &method, const nlohmann::json &params,
                             const ResultReader &read);

protected:
    /// Reads a JSON-RPC 2.0 reply text (with simdjson's padding after it) that answers request
    /// `id`: when it is a well-formed success reply, passes its result to `read` and returns
    /// true; otherwise (an error reply, anything malformed, nesting past JsonDocument::MaxDepth)
    /// returns false with the reason in `problem`, and the caller examines the reply the slow
    /// way for the error it holds. A reply that the slow way finds regular even so is refused
    /// with `problem`: results are never read twice.
    static bool readResult(const simdjson::padded_string_view &reply, long long id,
                           const ResultReader &read, QString &problem);
    /// Passes an already parsed result to `read`.
    static void readParsed(const nlohmann::json &result, const ResultReader &read);
};

} // namespace platform
