#pragma once

#include "platform/rpc/RpcChannel.h"

#include <QByteArray>
#include <QString>

#include <memory>

namespace remote {

/// The server core run in-process on an SQLite file, spoken to as an RpcChannel: each call is
/// one request text handed to the core's request handler, one reply text back.
class EmbeddedServer : public platform::RpcChannel {
public:
    /// Opens the file (which must exist) and brings its schema to the current version. Raises
    /// platform::Exception with a readable message when it cannot.
    explicit EmbeddedServer(const QString &sqliteFile);
    ~EmbeddedServer() override;

    nlohmann::json call(const std::string &method, const nlohmann::json &params) override;
    void callReading(const std::string &method, const nlohmann::json &params,
                     const ResultReader &read) override;

    /// Makes the local server object use this class for the protocol "SQLITE".
    static void Install();

private:
    QByteArray handle(const std::string &method, const nlohmann::json &params, long long id);
    static nlohmann::json resultOf(const QByteArray &reply);

    struct Private;
    std::unique_ptr<Private> d;
};

} // namespace remote
