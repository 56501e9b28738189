#pragma once

#include <QString>

#include <exception>

namespace server {

/// JSON-RPC error codes of the wire contract.
namespace rpc {
constexpr int InvalidRequest = -32600;
constexpr int MethodNotFound = -32601;
constexpr int InvalidParams = -32602;
constexpr int ParseError = -32700;
constexpr int NoSuchObject = -32001;
constexpr int NotLoggedIn = -32002;
constexpr int StatementNotAllowed = -32003;
constexpr int DatabaseFailure = -32010;
constexpr int RemoteMethodFailure = -32011;
} // namespace rpc

/// An error with its JSON-RPC code. Everything below the request handler throws these (or
/// platform errors); the handler turns them into error replies in one place.
class RpcError : public std::exception {
public:
    RpcError(int code, QString message) : m_code(code), m_message(std::move(message)) {}
    int code() const noexcept { return m_code; }
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return "server::RpcError"; }

private:
    int m_code;
    QString m_message;
};

} // namespace server
