/*
 * libWlxError.so, the suite's error display library: the call contract of PGnMostrarError.
 *
 * PGnMostrarError(owner, title, kind, reserved, error) shows an error in a modal window owned
 * by the window `owner` (a QWidget::winId() of the caller's Qt, 0 for none) and returns when
 * the user closes it. `title` is the process title; `kind` a one-letter text: "R" resources,
 * "D" database, "C" conversion, "X" any other error, "G" no error object (then `error` is
 * null). `reserved` is always 0. The caller keeps ownership of every text and of the record.
 */
#ifndef WLXERROR_H
#define WLXERROR_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The error object: its message and its class name as the error display shows them. */
typedef struct GnErrorObject {
    uint32_t size; /* sizeof(GnErrorObject): lets the record grow */
    const char16_t *message;
    const char16_t *className;
} GnErrorObject;

typedef void (*GnMostrarErrorFunction)(uintptr_t owner, const char16_t *title,
                                       const char16_t *kind, int32_t reserved,
                                       const GnErrorObject *error);

#ifdef __cplusplus
}
#endif

#endif
