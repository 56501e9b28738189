#pragma once

#include <nlohmann/json.hpp>

#include <QByteArray>

#include <string>

namespace fuzzsupport {

/// The request that opens a server object, as the module's client sends it.
inline nlohmann::json createObjectRequest() {
    return {{"jsonrpc", "2.0"},
            {"id", 1},
            {"method", "object.create"},
            {"params", {{"classId", "{1B788F33-A32C-4DDB-9B88-642B7137445C}"}}}};
}

/// The request that logs `object` in as the demo user ANA of company 1 with `credential`.
inline nlohmann::json demoLoginRequest(const std::string &object, const QByteArray &credential) {
    const nlohmann::json login{{"type", "array"},
                               {"low", 0},
                               {"items",
                                {"",
                                 "ANA",
                                 credential.toStdString(),
                                 "C",
                                 {{"type", "int32"}, {"value", 1}},
                                 "KGnZelto",
                                 "127.0.0.1",
                                 "DCOM"}}};
    return {{"jsonrpc", "2.0"},
            {"id", 2},
            {"method", "object.invoke"},
            {"params",
             {{"object", object}, {"method", "ProgramLogin"}, {"args", {login, nullptr, ""}}}}};
}

/// Whether a reply to demoLoginRequest says the login succeeded.
inline bool loggedIn(const nlohmann::json &reply) {
    return reply.at("result").at("result") == nlohmann::json{{"type", "int32"}, {"value", 0}};
}

} // namespace fuzzsupport
