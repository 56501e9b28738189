#pragma once

// Before nlohmann: Qt Test's comparison overloads need qfloat16 complete.
#include <QtCore/qfloat16.h>

#include "platform/rpc/RpcChannel.h"
#include "platform/rpc/RpcError.h"

#include <nlohmann/json.hpp>

#include <QList>
#include <QString>

#include <functional>
#include <memory>

/// An application server in memory, reached through channels it hands out: it creates and
/// releases objects, answers getRecords with `packet`, records every delta and answers applies
/// with `applyReply` (no errors by default). While `down` every call fails as a refused connection.
struct FakeServer {
    int creates = 0;
    int releases = 0;
    int invokes = 0;
    bool down = false;
    nlohmann::json packet =
        nlohmann::json{{"fields", nlohmann::json::array()}, {"rows", nlohmann::json::array()}};
    QList<nlohmann::json> deltas;
    QList<nlohmann::json> requests;
    std::function<nlohmann::json(const nlohmann::json &delta)> applyReply;

    std::unique_ptr<platform::RpcChannel> channel();
};

class FakeChannel : public platform::RpcChannel {
public:
    explicit FakeChannel(FakeServer &server) : m_server(server) {}

    nlohmann::json call(const std::string &method, const nlohmann::json &params) override {
        using nlohmann::json;
        if (m_server.down)
            throw platform::RpcError(platform::RpcError::Kind::Refused,
                                     QStringLiteral("Connection refused"));
        m_server.requests << json{{"method", method}, {"params", params}};
        if (method == "object.create") {
            ++m_server.creates;
            return json{{"object", std::to_string(m_server.creates)}};
        }
        if (method == "object.release") {
            ++m_server.releases;
            return json::object();
        }
        if (method == "object.invoke") {
            ++m_server.invokes;
            return json{{"result", {{"type", "int32"}, {"value", 0}}}, {"args", params["args"]}};
        }
        if (method == "provider.getRecords")
            return m_server.packet;
        if (method == "provider.applyUpdates") {
            m_server.deltas << params["delta"];
            if (m_server.applyReply)
                return m_server.applyReply(params["delta"]);
            return json{{"errorCount", 0}, {"errors", json::array()}};
        }
        if (method == "provider.execute")
            return json{{"rowsAffected", 1}};
        throw platform::RpcError(platform::RpcError::Kind::Remote, QStringLiteral("Unknown method"),
                                 -32601);
    }

private:
    FakeServer &m_server;
};

inline std::unique_ptr<platform::RpcChannel> FakeServer::channel() {
    return std::make_unique<FakeChannel>(*this);
}
