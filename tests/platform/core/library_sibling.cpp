// A library that only the nested test library finds: it lives in that library's folder.
#define GN_TST_EXPORT extern "C" __attribute__((visibility("default")))

GN_TST_EXPORT int gn_tst_sibling() {
    return 7;
}
