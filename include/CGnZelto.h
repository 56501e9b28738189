/*
 * CGnZelto.vzpk: the API catalog module's exports, for the hosts that load it.
 *
 * The module is an ELF shared object loaded by path (dlopen). The host calls one load export, any
 * number of resize exports, then WlxUnLoadDll; the six identity exports may be called at any time
 * while the library is loaded, before a load and after the unload too.
 *
 * Texts are UTF-16. Two string forms are used:
 *  - GnBstr: a length-prefixed string. The pointer addresses the first character; the 32-bit
 *    length in bytes (not counting the terminator) is stored in the four bytes before it; a zero
 *    character follows the text. The block, which starts at the length, is allocated with the C
 *    library's malloc and released with free. A null GnBstr is the empty text.
 *  - const char16_t *: a zero-terminated text; a null pointer is the empty text.
 * The caller keeps ownership of every text it passes; the module copies what it keeps.
 *
 * On this platform there is one C calling convention, used by every export.
 */
#ifndef CGNZELTO_H
#define CGNZELTO_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

#if defined(GNZELTO_BUILDING_MODULE)
#define GNZELTO_API __attribute__((visibility("default")))
#else
#define GNZELTO_API
#endif

typedef char16_t *GnBstr;
/* The main window's id (a QWidget::winId() of the host's Qt, valid in the host's process). */
typedef uintptr_t GnWindowHandle;

/* Load for hosts that pass length-prefixed strings. `reserved` is ignored. Returns the main
   window's id; 0 only when the main window could not be created at all. */
GNZELTO_API GnWindowHandle WlxLoadDll(int32_t reserved, GnBstr protocol, GnBstr loginParam,
                                      GnBstr serverComputer, GnBstr userCode, GnBstr userCredential,
                                      GnBstr companyRights, GnBstr startFilter,
                                      GnBstr clientVersionDate);
/* Load for hosts that pass zero-terminated strings; the same as WlxLoadDll otherwise. */
GNZELTO_API GnWindowHandle WlxLoadDllW(int32_t reserved, const char16_t *protocol,
                                       const char16_t *loginParam, const char16_t *serverComputer,
                                       const char16_t *userCode, const char16_t *userCredential,
                                       const char16_t *companyRights, const char16_t *startFilter,
                                       const char16_t *clientVersionDate);
/* Frees what the load created; objects that were never created are skipped. */
GNZELTO_API void WlxUnLoadDll(void);

/* The main window's maximum height becomes Alto - 18 (0 = no limit; a result below 0 is taken as
   0). */
GNZELTO_API void CambiarAltura(int32_t Alto);
/* Maximum height Alto - 18 and maximum width Ancho - 2, with the same rule. */
GNZELTO_API void CambiarTamano(int32_t Alto, int32_t Ancho);
/* CambiarTamano with both values as decimal texts (height first). A text that is not a decimal
   integer changes nothing; the error goes to the module's error display. */
GNZELTO_API void CambiarTamanoW(const char16_t *alto, const char16_t *ancho);

/* The local server object's class id, program id and public key token as new GnBstr values in
   *result. A non-null *result is taken to be a GnBstr the caller owns and is released first;
   the caller releases the new value. */
GNZELTO_API void getServerGuidNet(GnBstr *result);
GNZELTO_API void getServerNameNet(GnBstr *result);
GNZELTO_API void getServerPublicT(GnBstr *result);

/* The same three values as the module's constant zero-terminated texts: stored into *result when
   result is not null and returned. The caller must not free them; they stay valid while the
   library is loaded. */
GNZELTO_API const char16_t *getServerGuidNetW(const char16_t **result);
GNZELTO_API const char16_t *getServerNameNetW(const char16_t **result);
GNZELTO_API const char16_t *getServerPublicTW(const char16_t **result);

#ifdef __cplusplus
}
#endif

#endif /* CGNZELTO_H */
