#pragma once

#include "Param.h"

#include <nlohmann/json_fwd.hpp>

#include <QList>
#include <QString>

#include <string>
#include <utility>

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
    /// The deltas of several writable providers in one transaction, in order: any refused change
    /// rolls everything back and raises platform::Exception naming the provider and change.
    void applyTogether(const Session &s,
                       const QList<std::pair<const ProviderSpec *, std::string>> &deltas);

private:
    void applyChange(const Session &s, const ProviderSpec &p, const nlohmann::json &change);
    void lockRowsInKeyOrder(const Session &s, const ProviderSpec &p, const DeltaText &delta);

    ServerContext &m_ctx;
};

} // namespace server
