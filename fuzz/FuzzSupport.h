#pragma once

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace fuzzsupport {

/// Stops the run on a failed property: libFuzzer keeps the input as a crash.
[[noreturn]] inline void violated(const char *what, std::string_view input) {
    std::fprintf(stderr, "property violated: %s\ninput (%zu bytes): %.*s\n", what, input.size(),
                 int(input.size()), input.data());
    std::abort();
}

/// How deep brackets nest in the text, counted without regard to strings (an upper bound).
/// Targets skip texts deeper than what the tree readers are meant to take today.
inline int bracketDepth(std::string_view text) {
    int depth = 0, deepest = 0;
    for (const char c : text) {
        if (c == '[' || c == '{')
            deepest = depth + 1 > deepest ? depth + 1 : deepest, ++depth;
        else if ((c == ']' || c == '}') && depth > 0)
            --depth;
    }
    return deepest;
}

} // namespace fuzzsupport
