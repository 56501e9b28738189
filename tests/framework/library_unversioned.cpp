// A library without a version record.
extern "C" __attribute__((visibility("default"))) int gn_tst_unversioned() {
    return 1;
}
