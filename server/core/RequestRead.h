#pragma once

#include "Param.h"

#include "platform/core/Variant.h"

#include <QList>
#include <QString>

#include <nlohmann/json_fwd.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace server {

/// A request read straight from its text into plain values, without building its tree, for the
/// requests that matter to speed: `provider.getRecords`, `provider.execute`, `object.invoke`,
/// `object.create` and `object.release`, well formed. Whatever the reader is not sure of (a
/// syntax error, a member of another type than the handler reads, a repeated member, nesting
/// deeper than it takes, an apply's delta, another method, a value that does not convert) makes
/// it give up, and the handler reads that request through the tree, which answers it as before.
class RequestRead {
public:
    /// A member of `params` that the handler reads as a text.
    struct Text {
        enum class State : unsigned char { Absent, Null, Text };
        State state = State::Absent;
        QString text;
    };

    /// The request's id as the reply writes it (a number as sent, a text in its JSON form).
    std::string id = "null";
    QString method;
    Text object, provider, commandText, classId, progId;
    Text invokedMethod;            ///< `params.method`
    ParamList params;              ///< `params.params`, converted; empty when absent or null
    QList<platform::Variant> args; ///< `params.args`, converted; empty when absent or null

    /// None when the reader gives up on the text.
    static std::optional<RequestRead> read(std::string_view body);

    /// The text member of `params` called `name` (object, provider, commandText, classId,
    /// progId, method); none for another name.
    const Text *text(std::string_view name) const;

    /// A typed parameter's value, as both readings convert it: the bare value for no type and
    /// for text, string, null and boolean, the typed form otherwise. Raises ConversionError.
    static platform::Variant paramValue(std::string_view type, const nlohmann::json &value);
};

} // namespace server
