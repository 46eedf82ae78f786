/*
 * NAME
 *      dbrecord - objects as database records (the record BLOB) and typed access to a BLOB
 *
 * SYNOPSIS
 *      int32_t DbConvertObjectToDbFormat(DbRecordO** record, void* object);
 *      int32_t DbConvertObjectFromDbFormat(void** object, const DbRecordO* record);
 *      int32_t DbFormatGetBoolean(int32_t* value, const ObjDataT* blob,
 *                                 const ObjTemplateT* objTemplate, int32_t field);
 *      ... DbFormatGetInteger, DbFormatGetInt64, DbFormatGetUnique,
 *          DbFormatSetBoolean, DbFormatSetInteger, DbFormatSetInt64, DbFormatSetUnique
 *      int32_t DbSetFieldBooleanInBlob(void* ignored, void* blob, const void* field,
 *                                      int32_t value);
 *
 * DESCRIPTION
 *      A row of a table is an object of one kind. Stored, it is a BLOB: a 16-byte record
 *      header (filled by the record store), a fixed part with one slot per field at the
 *      place the kind's template computed, and a variable part holding strings, data
 *      blocks, inline arrays and serialised sub-objects in format order. dbrecord.cpp
 *      opens with the byte layout.
 *
 *      DbConvertObjectToDbFormat builds a new DB_RECORD (the caller releases it); a kind
 *      with an l or p field cannot be stored and gives 0 without a trace.
 *      DbConvertObjectFromDbFormat creates an object of the record's kind and format and
 *      fills it; every count and offset of the BLOB is checked against its size first, and
 *      a BLOB that does not hold what its fixed part announces is refused with nothing
 *      created.
 *
 *      The accessors take the BLOB as a data block, the kind's template and a field number
 *      counted from 1; they succeed only for a field of exactly the expected type whose
 *      slot lies inside the BLOB. They never allocate, never trace, and leave the output
 *      untouched on failure.
 *
 *      DbSetFieldBooleanInBlob writes a boolean table field (an INDX_FIELD) into the BLOB
 *      bytes at its place; the first argument is not used.
 */
#ifndef HV_DATABASE_DBRECORD_H
#define HV_DATABASE_DBRECORD_H

#include <stdint.h>

#include "core/objbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of the record header at the start of every BLOB (the fixed part follows). */
#define DB_RECORD_HEADER_SIZE 16

/* DB_RECORD ("i;s;d;"): one stored row. */
typedef struct DbRecordO {
    uint32_t kind; /* kind magic of the stored object */
    char* format;  /* copy of the kind's field format (pool string) */
    ObjDataT data; /* the BLOB */
} DbRecordO;

int32_t DbConvertObjectToDbFormat(DbRecordO** record, void* object);
int32_t DbConvertObjectFromDbFormat(void** object, const DbRecordO* record);

int32_t DbFormatGetBoolean(int32_t* value, const ObjDataT* blob, const ObjTemplateT* objTemplate,
                           int32_t field);
int32_t DbFormatGetInteger(int32_t* value, const ObjDataT* blob, const ObjTemplateT* objTemplate,
                           int32_t field);
int32_t DbFormatGetInt64(int64_t* value, const ObjDataT* blob, const ObjTemplateT* objTemplate,
                         int32_t field);
int32_t DbFormatGetUnique(void* value, const ObjDataT* blob, const ObjTemplateT* objTemplate, int32_t field);
int32_t DbFormatSetBoolean(ObjDataT* blob, const ObjTemplateT* objTemplate, int32_t field, int32_t value);
int32_t DbFormatSetInteger(ObjDataT* blob, const ObjTemplateT* objTemplate, int32_t field, int32_t value);
int32_t DbFormatSetInt64(ObjDataT* blob, const ObjTemplateT* objTemplate, int32_t field, int64_t value);
int32_t DbFormatSetUnique(ObjDataT* blob, const ObjTemplateT* objTemplate, int32_t field, const void* value);

int32_t DbSetFieldBooleanInBlob(void* ignored, void* blob, const void* field, int32_t value);

#ifdef __cplusplus
}
#endif

#endif
