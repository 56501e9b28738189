#include "RequestScan.h"

#include "platform/core/JsonScanner.h"

namespace server {

using platform::JsonScanner;

namespace {

// Calls `member(name, scanner)` for every member of the request's `params` object; the call
// consumes the member's value. A repeated `params` replaces the one before: `restart()` is called
// as each begins. False when the text ends or breaks off before the request does.
template <typename Restart, typename Member>
bool forEachParam(std::string_view request, Restart restart, Member member) {
    JsonScanner in(request);
    std::string scratch;
    try {
        if (in.peek() != JsonScanner::Kind::Object || !in.enterObject())
            return true;
        do {
            const bool params = in.key(scratch) == "params";
            if (params)
                restart();
            if (!params || in.peek() != JsonScanner::Kind::Object) {
                in.skipValue();
                continue;
            }
            if (!in.enterObject())
                continue;
            do {
                const std::string name(in.key(scratch));
                member(name, in);
            } while (in.nextInObject());
        } while (in.nextInObject());
        return in.atEnd();
    } catch (const platform::JsonSyntaxError &) {
        return false;
    }
}

} // namespace

std::optional<std::string_view> RequestScan::paramsMember(std::string_view request,
                                                          std::string_view name) {
    std::optional<std::string_view> found;
    const bool whole = forEachParam(
        request, [&] { found.reset(); },
        [&](const std::string &key, JsonScanner &in) {
            if (key == name)
                found = in.rawValue();
            else
                in.skipValue();
        });
    if (!whole)
        return std::nullopt;
    return found;
}

std::string RequestScan::object(std::string_view request) {
    std::string object;
    std::string scratch;
    forEachParam(
        request, [&] { object.clear(); },
        [&](const std::string &key, JsonScanner &in) {
            if (key == "object" && in.peek() == JsonScanner::Kind::String)
                object = std::string(in.string(scratch));
            else
                in.skipValue();
        });
    return object;
}

} // namespace server
