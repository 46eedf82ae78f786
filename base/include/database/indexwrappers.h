/*
 * NAME
 *      indexwrappers - table walks and one-object access by key
 *
 * SYNOPSIS
 *      int32_t IndxWalkTable(IndxTableO* table, const char* fieldName, IndxWalkCallbackT callback,
 *                            void* userData);
 *      int32_t IndxGetObjectFromTable(void** object, IndxTableO* table, const char* fieldName,
 *                                     int32_t recordId, void* value);
 *      int32_t IndxModifyObject(IndxTableO* table, void* object);
 *      ...
 *
 * DESCRIPTION
 *      Each call takes a cursor of its own on the named indexed field and releases it
 *      before it returns. A walk hands every record, rebuilt as an object, to the callback
 *      in the field's key order while the callback returns 1; the callback may modify or
 *      delete the record it was given and the walk goes on after it. A walk returns the
 *      last callback result, or 1 when it ran to the end (also for an empty table), and 0
 *      at once for a bad argument or a field without index. Objects handed to a callback
 *      are released after it returns.
 *
 *      A key value is an OBJ_INTEGER, OBJ_INT64, OBJ_STRING or OBJ_UNIQUE as the field
 *      needs, or null for the "Id" field; a nonzero record id also pins the record among
 *      equal values.
 */
#ifndef HV_DATABASE_INDEXWRAPPERS_H
#define HV_DATABASE_INDEXWRAPPERS_H

#include <stdint.h>

#include "database/cursor.h"
#include "database/dbrecord.h"
#include "database/indx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* 1 goes on; any other value ends the walk and is its result. */
typedef int32_t (*IndxWalkCallbackT)(void* object, void* userData);
typedef int32_t (*IndxWalkWithIdCallbackT)(void* object, void* userData, int32_t recordId);

int32_t IndxWalkTable(IndxTableO* table, const char* fieldName, IndxWalkCallbackT callback, void* userData);
int32_t IndxWalkTableWithRecordId(IndxTableO* table, const char* fieldName, IndxWalkWithIdCallbackT callback,
                                  void* userData);
int32_t IndxWalkTableWithPartialRecords(IndxTableO* table, const int32_t* selection, const char* fieldName,
                                        IndxWalkCallbackT callback, void* userData);

int32_t IndxGetObjectFromTable(void** object, IndxTableO* table, const char* fieldName, int32_t recordId,
                               void* value);
int32_t IndxGetRecordFromTable(DbRecordO** record, IndxTableO* table, const char* fieldName, int32_t ignored,
                               void* value);
int32_t IndxDeleteObjectFromTable(IndxTableO* table, const char* fieldName, int32_t recordId, void* value);
int32_t IndxModifyObject(IndxTableO* table, void* object);
int32_t IndxGetFilePathAtCursor(char** path, IndxCursorO* cursor);

#ifdef __cplusplus
}
#endif

#endif
