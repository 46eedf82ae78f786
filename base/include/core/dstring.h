/*
 * NAME
 *      dstring - dynamic strings: a growable, NUL-terminated text buffer that is an object
 *
 * SYNOPSIS
 *      ObjDStringO* ObjDStringNew(const char* text);
 *      char*        DStringAppendSized(ObjDStringO* dstring, const char* bytes, int32_t n);
 *      int32_t      DStringSurrenderString(ObjDStringO** variable, char** out);
 *
 * DESCRIPTION
 *      OBJ_DSTRING (magic 0xc898f3ce, format "d;i;o;"): the d field holds the capacity and
 *      the buffer, then the bytes used including the terminating NUL (at least 1), then an
 *      object field these operations leave empty. The text is always NUL-terminated within
 *      the bytes used. Growth doubles, so appending byte by byte costs amortised constant
 *      time. All memory comes from the default pool.
 */
#ifndef HV_CORE_DSTRING_H
#define HV_CORE_DSTRING_H

#include <stdint.h>

#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct ObjDStringO {
    ObjDataT buffer; /* size = capacity in bytes, data = the text */
    int32_t used;    /* bytes used, NUL included */
    void* object;    /* left empty */
} ObjDStringO;

ObjDStringO* ObjDStringNew(const char* text);
ObjDStringO* ObjDStringNewSized(const char* text, int32_t minimumCapacity);
char* DStringAppendSized(ObjDStringO* dstring, const char* bytes, int32_t n);
char* DStringSetSized(ObjDStringO* dstring, const char* bytes, int32_t n);
char* DStringAppendCharNTimes(ObjDStringO* dstring, int32_t character, int32_t n);
char* DStringAppendInteger(ObjDStringO* dstring, int32_t value);
char* DStringAppendInt64(ObjDStringO* dstring, int64_t value);
int32_t DStringBytesUsed(const ObjDStringO* dstring);
int32_t DStringLastChar(const ObjDStringO* dstring);
int32_t DStringDeleteLastChar(ObjDStringO* dstring);
int32_t DStringSurrenderString(ObjDStringO** variable, char** out);

#ifdef __cplusplus
}
#endif

#endif
