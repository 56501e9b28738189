// The suite's parameter library as the grid's web-link test sees it: records what SetParams got.
#include <string>

#define GN_TST_EXPORT extern "C" __attribute__((visibility("default")))

namespace {
std::u16string &lastParams() {
    static std::u16string text;
    return text;
}
} // namespace

GN_TST_EXPORT void SetParams(const char16_t *text) {
    lastParams() = text ? text : u"";
}

GN_TST_EXPORT const char16_t *gn_tst_last_params() {
    return lastParams().c_str();
}
