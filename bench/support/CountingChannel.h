#pragma once

#include "platform/rpc/RpcChannel.h"

#include <nlohmann/json.hpp>

#include <memory>
#include <string>

namespace bench {

/// A channel that counts the calls going to the server (round trips) and passes them on.
class CountingChannel : public platform::RpcChannel {
public:
    CountingChannel(std::unique_ptr<platform::RpcChannel> inner, long &count)
        : m_inner(std::move(inner)), m_count(count) {}
    nlohmann::json call(const std::string &method, const nlohmann::json &params) override {
        ++m_count;
        return m_inner->call(method, params);
    }
    void callReading(const std::string &method, const nlohmann::json &params,
                     const ResultReader &read) override {
        ++m_count;
        m_inner->callReading(method, params, read);
    }

private:
    std::unique_ptr<platform::RpcChannel> m_inner;
    long &m_count;
};

} // namespace bench
