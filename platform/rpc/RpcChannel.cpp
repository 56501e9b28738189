/*
 * Turns the outcome of a remote call into a value that a `ResultReader` consumes, by two routes.
 * By default `callReading` takes the parsed tree that the subclass's `call` returns, and
 * `readParsed` writes it back to text for the parser. `readResult` works on the reply text itself,
 * checking the envelope and reading the result in one pass. A `JsonSyntaxError` ends the first
 * route as an `RpcError` and the second as a false return with the reason in `problem`.
 */
#include "platform/rpc/RpcChannel.h"

#include "platform/rpc/JsonDocument.h"
#include "platform/rpc/RpcError.h"

#include <nlohmann/json.hpp>

namespace platform {

RpcChannel::~RpcChannel() = default;

void RpcChannel::callReading(const std::string &method, const nlohmann::json &params,
                             const ResultReader &read) {
    readParsed(call(method, params), read);
}

// A result of 42 becomes the text `[42]`, and the loop hands `read` its single item.
void RpcChannel::readParsed(const nlohmann::json &result, const ResultReader &read) {
    // In an array, so that a result that is not an object or array is a value as well.
    const simdjson::padded_string text('[' + result.dump() + ']');
    try {
        JsonDocument document(text);
        document.read([&](JsonValue &list) {
            for (simdjson::ondemand::value item : list.get_array()) {
                JsonValue value(item);
                read(value);
            }
        });
    } catch (const JsonSyntaxError &e) {
        throw RpcError(RpcError::Kind::BadReply,
                       QStringLiteral("The reply of the application server could not be read: %1.")
                           .arg(QString::fromStdString(e.what())));
    }
}

// Members are taken in the order of the text, so `read` may run before the version or id has been
// seen. A false return therefore does not mean that `read` was not called.
bool RpcChannel::readResult(const simdjson::padded_string_view &reply, long long id,
                            const ResultReader &read, QString &problem) {
    // The first three must be earned by a matching member; `regular` starts true and is only ever
    // cleared.
    bool version = false, sameId = false, result = false, regular = true;
    try {
        JsonDocument document(reply);
        document.read([&](JsonValue &envelope) {
            if (envelope.type() != simdjson::ondemand::json_type::object) {
                JsonDocument::skipValue(envelope);
                regular = false;
                return;
            }
            for (auto member : envelope.get_object()) {
                const std::string_view key = member.unescaped_key();
                simdjson::ondemand::value value = member.value();
                using Type = simdjson::ondemand::json_type;
                if (key == "jsonrpc" && value.type() == Type::string) {
                    version = std::string_view(value.get_string()) == "2.0";
                } else if (key == "id" && value.type() == Type::number) {
                    // For request 7, `"id": 7` matches. 7.5 is a number too but fails as an
                    // integer and is skipped, and the string `"7"` goes to the last branch.
                    std::int64_t n = 0;
                    if (value.get_int64().get(n) == simdjson::SUCCESS)
                        sameId = n == id;
                    else
                        JsonDocument::skipValue(value); // not consumed

                } else if (key == "result" && !result) {
                    JsonValue v(value);
                    read(v);
                    result = true;
                } else {
                    // A second `result`, or an `error` member even if null, spoils the reply;
                    // unknown members are just passed over.
                    if (key == "error" || key == "result")
                        regular = false;
                    JsonDocument::skipValue(value);
                }
            }
        });
    } catch (const JsonSyntaxError &e) {
        problem = QString::fromStdString(e.what());
        return false;
    }
    if (regular && version && sameId && result)
        return true;
    problem = QStringLiteral("it is not a JSON-RPC 2.0 success reply to request %1").arg(id);
    return false;
}

} // namespace platform
