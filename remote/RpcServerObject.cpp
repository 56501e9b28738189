/*
 * Turns server object calls into JSON-RPC requests on a channel it owns. The constructor obtains
 * an object id from the server, later requests carry that id, and the destructor gives it back. An
 * empty id means there is nothing to release, which is how Abandon silences the destructor. Values
 * are converted by WireCodec, and channel errors reach the caller unchanged except during release.
 */
#include "remote/RpcServerObject.h"

#include "remote/WireCodec.h"

#include "platform/core/Exception.h"
#include "platform/core/Variant.h"
#include "platform/rpc/RpcChannel.h"
#include "platform/rpc/RpcError.h"

#include <nlohmann/json.hpp>

namespace remote {

using nlohmann::json;

// The base class's destructor is defined here, so a program with another ServerObject subclass
// needs this unit too.
ServerObject::~ServerObject() = default;

RpcServerObject::RpcServerObject(std::unique_ptr<platform::RpcChannel> channel,
                                 const QString &classId, const QString &progId)
    : m_channel(std::move(channel)) {
    json params = json::object();
    if (!classId.isEmpty())
        params["classId"] = classId.toStdString();
    else
        params["progId"] = progId.toStdString();
    const json reply = m_channel->call("object.create", params);
    // Checked before reading, since operator[] on a const JSON object requires the key to exist.
    // If this raises, the destructor does not run and no release is sent.
    if (!reply.is_object() || !reply.contains("object") || !reply["object"].is_string())
        throw platform::RpcError(platform::RpcError::Kind::BadReply,
                                 QStringLiteral("The server did not name the object it created"));
    m_object = reply["object"].get<std::string>();
}

RpcServerObject::~RpcServerObject() {
    if (m_object.empty())
        return;
    // An exception leaving the destructor would end the program. The call belongs in the
    // destructor body, where m_channel is still alive.
    try {
        m_channel->call("object.release", json{{"object", m_object}});
    } catch (const std::exception &) {
        // Nothing to do for the user: an unreleased object expires on the server.
    }
}

platform::Variant RpcServerObject::Invoke(const QString &method,
                                          QList<platform::Variant> &byRefArgs) {
    json args = json::array();
    for (const platform::Variant &v : byRefArgs)
        args.push_back(WireCodec::variantToJson(v));
    const json reply = m_channel->call(
        "object.invoke",
        json{{"object", m_object}, {"method", method.toStdString()}, {"args", std::move(args)}});
    // A null result passes this test; a missing key does not.
    if (!reply.is_object() || !reply.contains("result"))
        throw platform::RpcError(
            platform::RpcError::Kind::BadReply,
            QStringLiteral("The server's reply to %1 has no result").arg(method));
    if (auto out = reply.find("args"); out != reply.end() && out->is_array()) {
        // Copies back by position up to the shorter list: with three arguments sent and two
        // returned, the first two are overwritten and the third keeps its value. A reply without
        // args leaves the caller's list alone.
        const auto n = std::min<qsizetype>(byRefArgs.size(), static_cast<qsizetype>(out->size()));
        for (qsizetype i = 0; i < n; ++i)
            byRefArgs[i] = WireCodec::variantFromJson((*out)[static_cast<std::size_t>(i)]);
    }
    return WireCodec::variantFromJson(reply["result"]);
}

platform::DataPacket RpcServerObject::GetRecords(const QString &provider,
                                                 const QString &commandText,
                                                 const platform::Params &params) {
    json p{{"object", m_object},
           {"provider", provider.toStdString()},
           {"params", WireCodec::paramsToJson(params)}};
    // Blank text is left out of the request; any other text is sent untrimmed.
    if (!commandText.trimmed().isEmpty())
        p["commandText"] = commandText.toStdString();
    platform::DataPacket packet;
    // The callback decodes the packet from the channel's JsonValue, with no json object returned
    // in between as call would do.
    m_channel->callReading("provider.getRecords", p, [&packet](platform::JsonValue &v) {
        packet = WireCodec::readPacket(v);
    });
    return packet;
}

platform::ApplyResult RpcServerObject::ApplyUpdates(const QString &provider,
                                                    const QString &commandText,
                                                    const platform::Params &params,
                                                    const QList<platform::DeltaChange> &delta,
                                                    int maxErrors) {
    json p{{"object", m_object},
           {"provider", provider.toStdString()},
           {"params", WireCodec::paramsToJson(params)},
           {"maxErrors", maxErrors},
           {"delta", WireCodec::deltaToJson(delta)}};
    if (!commandText.trimmed().isEmpty())
        p["commandText"] = commandText.toStdString();
    return WireCodec::applyResultFromJson(m_channel->call("provider.applyUpdates", p));
}

int RpcServerObject::Execute(const QString &provider, const QString &commandText,
                             const platform::Params &params) {
    // Unlike the two provider calls above, this one sends commandText even when it is blank.
    const json reply =
        m_channel->call("provider.execute", json{{"object", m_object},
                                                 {"provider", provider.toStdString()},
                                                 {"commandText", commandText.toStdString()},
                                                 {"params", WireCodec::paramsToJson(params)}});
    // A reply that is no object, or that lacks rowsAffected, counts as 0, so 0 does not prove that
    // the server reported a count.
    return reply.is_object() ? reply.value("rowsAffected", 0) : 0;
}

} // namespace remote
