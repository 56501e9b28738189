// A library that the library test loads by name from the test's own folder.
#define GN_TST_EXPORT extern "C" __attribute__((visibility("default")))

GN_TST_EXPORT int gn_tst_answer() {
    return 42;
}
