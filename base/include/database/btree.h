/*
 * NAME
 *      btree - the B-tree index of an indexed field, kept in the table's block file
 *
 * SYNOPSIS
 *      int32_t IndxGetKeyInfoFromRecord(IndxKeyInfoO** keyInfo, IndxCursorO* cursor,
 *                                       const ObjDataT* blob);
 *      int32_t IndxInsertKey(IndxCursorO* cursor, int32_t recordOffset, const ObjDataT* blob);
 *      int32_t IndxDeleteKey(IndxCursorO* cursor, const ObjDataT* blob);
 *      int32_t IndxFind(IndxCursorO* cursor, IndxKeyInfoO* keyInfo);
 *
 * DESCRIPTION
 *      A key is a field's value from a record BLOB plus the record id; the tree maps it to
 *      the record's offset in the records file. Insert and delete work on the tree of the
 *      cursor's field and leave the operation open: the caller ends it with
 *      IndxUpdateTable or backs it out with BlckBackoutAll. A failure sets the cursor's
 *      result: 1 null string, 2 key too long, 3 negative count, 6 key exists, 7 key
 *      missing. The node layout is in btree.cpp.
 */
#ifndef HV_DATABASE_BTREE_H
#define HV_DATABASE_BTREE_H

#include <stdint.h>

#include "core/objbase.h"
#include "database/indx.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct IndxCursorO IndxCursorO;

/* INDX_KEY_INFO, format "i;i;o;i;i;". */
typedef struct IndxKeyInfoO {
    int32_t keyKind;      /* i: INDX_KEY_* of the field */
    int32_t recordId;     /* i: record id */
    void* value;          /* o: OBJ_INTEGER, OBJ_INT64 or OBJ_DATA_FIELD; null for INDX_KEY_ID */
    int32_t recordOffset; /* i: offset of the record in the records file */
    int32_t childBlock;   /* i: child block number (interior entries) */
} IndxKeyInfoO;

int32_t IndxGetKeyInfoFromRecord(IndxKeyInfoO** keyInfo, IndxCursorO* cursor, const ObjDataT* blob);
int32_t IndxInsertKey(IndxCursorO* cursor, int32_t recordOffset, const ObjDataT* blob);
int32_t IndxDeleteKey(IndxCursorO* cursor, const ObjDataT* blob);
int32_t IndxFind(IndxCursorO* cursor, IndxKeyInfoO* keyInfo);

#ifdef __cplusplus
}
#endif

#endif
