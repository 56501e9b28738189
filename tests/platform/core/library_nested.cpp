// A library in a folder of its own that loads its sibling by name, as the module loads the
// suite's libraries: the module's own folder is searched first.
#include "platform/core/Library.h"

#define GN_TST_EXPORT extern "C" __attribute__((visibility("default")))

GN_TST_EXPORT int gn_tst_call_sibling(const char *name) {
    platform::Library lib = platform::Library::load(QString::fromUtf8(name));
    auto *fn = lib.function<int (*)()>("gn_tst_sibling");
    return fn ? fn() : -1;
}
