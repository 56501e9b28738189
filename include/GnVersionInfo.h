/*
 * The version record every suite library carries, read by the linked-library dialog.
 *
 * A library exports one data symbol, GnVersionInfo, laid out as a file's version information:
 * a list of translations (language and code page pairs) and, per translation, a block of named
 * texts. The block of a translation is named by eight lower-case hexadecimal digits, four for
 * the language and four for the code page ("0c0a04e4"). The reader takes the first translation
 * and looks up the standard names (CompanyName, FileDescription, FileVersion, InternalName,
 * LegalCopyright, LegalTrademarks, OriginalFileName, ProductName, ProductVersion, Comments,
 * PrivateBuild, SpecialBuild) in its block; a missing name is an empty text. Texts are UTF-8.
 */
#ifndef GNVERSIONINFO_H
#define GNVERSIONINFO_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The name of the exported record. */
#define GN_VERSION_INFO_SYMBOL "GnVersionInfo"
/* The first member of a record: tells a record from an unrelated symbol of that name. */
#define GN_VERSION_INFO_SIGNATURE 0xFEEF04BDu

typedef struct GnVersionTranslation {
    uint16_t language;  /* for example 0x0c0a, Spanish (Spain) */
    uint16_t codePage;  /* for example 0x04e4, Windows Latin-1 */
} GnVersionTranslation;

typedef struct GnVersionString {
    const char *name;
    const char *value;
} GnVersionString;

typedef struct GnVersionBlock {
    const char *name; /* "0c0a04e4" */
    const GnVersionString *strings;
    uint32_t stringCount;
} GnVersionBlock;

typedef struct GnVersionRecord {
    uint32_t signature; /* GN_VERSION_INFO_SIGNATURE */
    uint32_t recordVersion; /* 1 */
    const GnVersionTranslation *translations;
    uint32_t translationCount;
    const GnVersionBlock *blocks;
    uint32_t blockCount;
} GnVersionRecord;

#ifdef __cplusplus
}
#endif

#endif
