// A library with a version record of two translations, the first Spanish (Spain) in the
// Windows Latin-1 code page: its texts are read from the block "0c0a04e4".
#include "include/GnVersionInfo.h"

namespace {
constexpr GnVersionTranslation kTranslations[] = {{0x0c0a, 0x04e4}, {0x0409, 0x04b0}};
constexpr GnVersionString kSpanish[] = {{"CompanyName", "Pruebas S.A."},
                                        {"FileDescription", "Biblioteca de prueba"},
                                        {"FileVersion", "2.5.0.7"},
                                        {"InternalName", "GnTstVersioned"},
                                        {"LegalCopyright", "(c) Pruebas"},
                                        {"LegalTrademarks", "Marca"},
                                        {"OriginalFileName", "libGnTstVersioned.so"},
                                        {"ProductName", "Producto"},
                                        {"ProductVersion", "2.5"},
                                        {"Comments", "Versión en español"},
                                        {"PrivateBuild", "privada"},
                                        {"SpecialBuild", "especial"}};
constexpr GnVersionString kEnglish[] = {{"FileVersion", "9.9.9.9"}};
constexpr GnVersionBlock kBlocks[] = {{"040904b0", kEnglish, 1}, {"0c0a04e4", kSpanish, 12}};
} // namespace

extern "C" __attribute__((visibility("default")))
const GnVersionRecord GnVersionInfo = {GN_VERSION_INFO_SIGNATURE, 1, kTranslations, 2, kBlocks, 2};
