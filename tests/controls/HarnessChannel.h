#pragma once

#include "tests/support/ServerHarness.h"

#include "platform/rpc/RpcChannel.h"
#include "platform/rpc/RpcError.h"

#include <memory>

namespace testsupport {

/// A connection's channel to an in-process server core: each call is one request text handed to
/// the harness's request handler, as the HTTP listener would hand it.
class HarnessChannel : public platform::RpcChannel {
public:
    explicit HarnessChannel(ServerHarness &harness) : m_harness(harness) {}

    nlohmann::json call(const std::string &method, const nlohmann::json &params) override {
        nlohmann::json reply = m_harness.call(method, params);
        if (reply.contains("error"))
            throw platform::RpcError(
                platform::RpcError::Kind::Remote,
                QString::fromStdString(reply["error"].value("message", std::string())),
                reply["error"].value("code", 0));
        return reply["result"];
    }

private:
    ServerHarness &m_harness;
};

} // namespace testsupport
