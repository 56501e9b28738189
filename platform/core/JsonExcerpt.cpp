#include "JsonExcerpt.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <vector>

namespace platform {

using nlohmann::json;

namespace {

// A string's JSON form, from at most `budget` of its bytes (cut on a character boundary); false
// when it was cut.
bool appendString(std::string &out, const std::string &s, std::size_t budget) {
    std::size_t n = std::min(s.size(), budget);
    while (n > 0 && n < s.size() && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80)
        --n;
    out += json(s.substr(0, n)).dump(-1, ' ', false, json::error_handler_t::replace);
    if (n == s.size())
        return true;
    out.pop_back(); // the closing quote of a text that goes on
    return false;
}

} // namespace

QString jsonExcerpt(const json &value, int maxChars) {
    maxChars = std::max(maxChars, 4);
    // Bytes enough for maxChars characters of any UTF-8 text, and one more to know it goes on.
    const std::size_t budget = std::size_t(maxChars) * 4 + 1;
    struct Open {
        const json *container;
        json::const_iterator next;
        bool first;
    };
    std::vector<Open> open;
    std::string out;
    bool cut = false;
    const auto write = [&](const json &j) {
        const std::size_t left = budget > out.size() ? budget - out.size() : 0;
        if (j.is_object() || j.is_array()) {
            out += j.is_object() ? '{' : '[';
            open.push_back({&j, j.cbegin(), true});
        } else if (j.is_string()) {
            cut = !appendString(out, j.get_ref<const std::string &>(), left) || cut;
        } else if (j.is_binary()) {
            out += "<binary>";
        } else {
            out += j.dump(); // a number, a Boolean or null: short
        }
    };
    write(value);
    while (!open.empty() && !cut && out.size() < budget) {
        Open &top = open.back();
        if (top.next == top.container->cend()) {
            out += top.container->is_object() ? '}' : ']';
            open.pop_back();
            continue;
        }
        if (!top.first)
            out += ',';
        top.first = false;
        const json &item = *top.next;
        if (top.container->is_object()) {
            cut = !appendString(out, top.next.key(), budget - std::min(budget, out.size()));
            out += ':';
        }
        ++top.next;
        write(item); // may grow `open`: `top` is not used after this
    }
    cut = cut || !open.empty();
    QString shown = QString::fromUtf8(out.data(), qsizetype(out.size()));
    if (cut || shown.size() > maxChars)
        shown = shown.left(maxChars - 3) + QStringLiteral("...");
    return shown;
}

} // namespace platform
