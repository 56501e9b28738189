// The version record of a suite library (include/GnVersionInfo.h), defined once per library with
// GN_SUITE_VERSION_INFO in one of its sources. Constant data only: nothing runs at load time.
#pragma once

#include "include/GnVersionInfo.h"

#ifndef GNZELTO_VERSION
#error "GNZELTO_VERSION must be defined by the build"
#endif

// Spanish (Spain), Unicode: the block "0c0a04b0".
#define GN_SUITE_VERSION_INFO(description, internalName)                                           \
    namespace {                                                                                    \
    constexpr GnVersionTranslation kGnTranslations[] = {{0x0c0a, 0x04b0}};                         \
    constexpr GnVersionString kGnStrings[] = {                                                     \
        {"CompanyName", "TandoR"},        {"FileDescription", description},                        \
        {"FileVersion", GNZELTO_VERSION}, {"InternalName", internalName},                          \
        {"LegalCopyright", "(c) TandoR"}, {"OriginalFileName", "lib" internalName ".so"},          \
        {"ProductName", "TANDOR HCM"},    {"ProductVersion", GNZELTO_VERSION},                     \
    };                                                                                             \
    constexpr GnVersionBlock kGnBlocks[] = {                                                       \
        {"0c0a04b0", kGnStrings, sizeof(kGnStrings) / sizeof(kGnStrings[0])}};                     \
    }                                                                                              \
    extern "C" __attribute__((visibility("default"))) const GnVersionRecord GnVersionInfo = {      \
        GN_VERSION_INFO_SIGNATURE, 1, kGnTranslations, 1, kGnBlocks, 1}
