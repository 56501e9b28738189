#pragma once

#include <nlohmann/json_fwd.hpp>

#include <string>

namespace platform {

/// A way to call the application server's JSON-RPC methods (PROTOCOL.md). The HTTP(S) transport
/// implements it; so can an in-process channel around the server core. A channel is used by one
/// thread at a time.
class RpcChannel {
public:
    RpcChannel() = default;
    RpcChannel(const RpcChannel &) = delete;
    RpcChannel &operator=(const RpcChannel &) = delete;
    virtual ~RpcChannel();

    /// Calls `method` with `params` (an object or an array) and returns the reply's `result`.
    /// Raises `RpcError`: with the server's code and message when the server answered with a
    /// JSON-RPC error, with a readable message of the transport's own otherwise.
    virtual nlohmann::json call(const std::string &method, const nlohmann::json &params) = 0;
};

} // namespace platform
