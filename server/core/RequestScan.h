#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace server {

/// Looks into a request's text without building its tree: the members of `params` that the
/// handler reads as text (an apply's delta) and the object a request names, which the listener
/// needs before it decides to read a large body. Repeated members: the last one counts, as in
/// the parsed request.
class RequestScan {
public:
    /// The text of `params.<name>`; none when the request has no such member or is not well
    /// formed JSON.
    static std::optional<std::string_view> paramsMember(std::string_view request,
                                                        std::string_view name);
    /// `params.object` when it is a text; `request` may be the start of a body, then the last
    /// object named within it. Empty when there is none.
    static std::string object(std::string_view request);
};

} // namespace server
