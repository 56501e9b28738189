#include "platform/rpc/RpcChannel.h"

#include "platform/core/JsonScanner.h"
#include "platform/rpc/RpcError.h"

#include <QString>

#include <nlohmann/json.hpp>

namespace platform {

RpcChannel::~RpcChannel() = default;

void RpcChannel::callReading(const std::string &method, const nlohmann::json &params,
                             const ResultReader &read) {
    readParsed(call(method, params), read);
}

void RpcChannel::readParsed(const nlohmann::json &result, const ResultReader &read) {
    const std::string text = result.dump();
    JsonScanner scanner(text);
    try {
        read(scanner);
    } catch (const JsonSyntaxError &e) {
        throw RpcError(RpcError::Kind::BadReply,
                       QStringLiteral("The reply of the application server could not be read: %1.")
                           .arg(QString::fromStdString(e.what())));
    }
}

bool RpcChannel::readResult(std::string_view reply, long long id, const ResultReader &read) {
    JsonScanner s(reply);
    std::string scratch;
    bool version = false, sameId = false, result = false;
    try {
        if (s.peek() != JsonScanner::Kind::Object || !s.enterObject())
            return false;
        do {
            const std::string key(s.key(scratch));
            if (key == "jsonrpc" && s.peek() == JsonScanner::Kind::String) {
                version = s.string(scratch) == "2.0";
            } else if (key == "id" && s.peek() == JsonScanner::Kind::Number) {
                std::int64_t n = 0;
                double d = 0;
                sameId = s.number(n, d) && n == id;
            } else if (key == "result" && !result) {
                read(s);
                result = true;
            } else if (key == "error" || key == "result") {
                return false;
            } else {
                s.skipValue();
            }
        } while (s.nextInObject());
        return version && sameId && result && s.atEnd();
    } catch (const JsonSyntaxError &) {
        return false; // the slow way names what is wrong
    }
}

} // namespace platform
