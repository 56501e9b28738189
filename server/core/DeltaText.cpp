#include "DeltaText.h"

#include "RpcError.h"

#include "platform/core/JsonScanner.h"

#include <nlohmann/json.hpp>

namespace server {

using platform::JsonScanner;

DeltaText::DeltaText(std::string_view delta) {
    JsonScanner in(delta);
    try {
        if (in.peek() != JsonScanner::Kind::Array)
            throw RpcError(rpc::InvalidParams, QStringLiteral("The delta must be an array"));
        if (in.enterArray()) {
            do
                m_changes.push_back(in.rawValue());
            while (in.nextInArray());
        }
    } catch (const platform::JsonSyntaxError &e) {
        throw RpcError(
            rpc::InvalidParams,
            QStringLiteral("The delta is not valid JSON: %1").arg(QLatin1String(e.what())));
    }
}

nlohmann::json DeltaText::operator[](std::size_t i) const {
    const std::string_view text = m_changes.at(i);
    return nlohmann::json::parse(text.begin(), text.end());
}

nlohmann::json DeltaText::Iterator::operator*() const {
    return (*m_delta)[m_i];
}

} // namespace server
