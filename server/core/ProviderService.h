#pragma once

#include "Param.h"

#include <nlohmann/json_fwd.hpp>

#include <QString>

#include <string>

namespace server {

class DeltaText;
class ReplyText;
struct ServerContext;
struct Session;
struct ProviderSpec;

/// Get records, apply updates and execute on the providers, for one logged-in session.
class ProviderService {
public:
    explicit ProviderService(ServerContext &context);

    /// Appends the data packet's JSON text to `out`.
    void getRecords(const Session &s, const ProviderSpec &p, const QString &commandText,
                    const ParamList &params, ReplyText &out);
    /// `{"errorCount":n,"errors":[...]}`.
    nlohmann::json applyUpdates(const Session &s, const ProviderSpec &p, const DeltaText &delta,
                                int maxErrors);
    int execute(const Session &s, const ProviderSpec &p, const QString &commandText,
                const ParamList &params);

private:
    void applyChange(const Session &s, const ProviderSpec &p, const nlohmann::json &change);
    void lockRowsInKeyOrder(const Session &s, const ProviderSpec &p, const DeltaText &delta);

    ServerContext &m_ctx;
};

} // namespace server
