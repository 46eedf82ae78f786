/*
 * NAME
 *      records - the records of a table: add, read, modify and delete, with their keys in
 *      every index, and the side file of each record
 *
 * SYNOPSIS
 *      int32_t IndxAddRecordToTable(int32_t* recordId, IndxTableO* table, DbRecordO* record);
 *      int32_t IndxRetriveRecord(ObjDataT* blob, IndxTableO* table, int32_t offset);
 *      int32_t IndxModifyRecordInTable(IndxTableO* table, int32_t offset, DbRecordO* record);
 *      int32_t IndxDeleteRecord(IndxCursorO* cursor);
 *      int32_t IndxGetFilePath(char** path, IndxTableO* table, int32_t recordId);
 *      ...
 *
 * DESCRIPTION
 *      A table's records file (Records/F) holds record BLOBs back to back; the B-trees map
 *      each key to the offset of its record's first byte, and nothing else locates a
 *      record. New records and records that grew are appended; a deleted record or an old
 *      copy stays as dead bytes until the database is compacted. records.cpp has the byte
 *      layout.
 *
 *      IndxAddRecord and IndxAddRecordOnly append a record and insert its keys but leave
 *      the operation open; the other changing calls end it, with IndxUpdateTable on success
 *      and BlckBackoutAll on failure, so a failed change leaves no index pointing at it.
 *
 *      A BLOB read back (IndxRetriveRecord) is a pool block the caller frees (MemFree on
 *      blob->data). A selection is one 32-bit word per field, nonzero for the fields whose
 *      variable data a partial read keeps; IndxGetSelected makes one (MemFree it).
 *
 *      The side file of record R of table T is Files/T/AAAA/BB/CC: R >> 16 as four hex
 *      digits, then bits 8-15 and bits 0-7 as two hex digits each.
 *
 * DIAGNOSTICS
 *      Functions return 1 on success and 0 on failure and set the error code of IndxError
 *      (12 seek, 13 read, 14 write or keys, 15 argument, 18 kind, 33 id changed).
 *      Lengths, counts and offsets read from the records file are checked against the
 *      record and the file before they are used; a damaged record is a read failure.
 */
#ifndef HV_DATABASE_RECORDS_H
#define HV_DATABASE_RECORDS_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"
#include "database/cursor.h"
#include "database/dbrecord.h"
#include "database/indx.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- adding ---- */
int32_t IndxAddRecord(int32_t recordId, IndxTableO* table, ObjDataT* blob);
int32_t IndxAddRecordOnly(int32_t recordId, IndxTableO* table, ObjDataT* blob);
int32_t IndxAddRecordToTable(int32_t* recordId, IndxTableO* table, DbRecordO* record);
int32_t IndxSetRecordInTable(int32_t recordId, IndxTableO* table, DbRecordO* record);
int32_t IndxAddObjectToTable(int32_t* recordId, IndxTableO* table, void* object);
int32_t IndxNextId(IndxTableO* table);

/* ---- reading ---- */
int32_t IndxRetriveRecord(ObjDataT* blob, IndxTableO* table, int32_t offset);
int32_t IndxGetRecord(DbRecordO** record, IndxTableO* table, int32_t offset);
int32_t IndxGetRecordAtCursor(DbRecordO** record, IndxCursorO* cursor);
int32_t IndxGetObjectAtCursor(void** object, IndxCursorO* cursor);
int32_t IndxGetPartialRecord(DbRecordO** record, IndxTableO* table, int32_t offset, const int32_t* selection);
int32_t IndxGetPartialRecordAtCursor(DbRecordO** record, IndxCursorO* cursor, const int32_t* selection);
int32_t IndxGetPartialObjectAtCursor(void** object, IndxCursorO* cursor, const int32_t* selection);
int32_t IndxGetSelected(int32_t** selection, IndxTableO* table, ListO* fieldNames);
int32_t IndxGetSelectedByName(int32_t** selection, IndxDatabaseO* database, const char* tableName,
                              ListO* fieldNames);

/* ---- changing ---- */
int32_t IndxModifyRecordInTable(IndxTableO* table, int32_t offset, DbRecordO* record);
int32_t IndxModifyObjectAtCursor(IndxCursorO* cursor, void* object);
int32_t IndxDeleteRecord(IndxCursorO* cursor);

/* ---- side files ---- */
int32_t IndxGetFilePath(char** path, IndxTableO* table, int32_t recordId);
/* Sets list to a new LIST of OBJ_INTEGER (the ids whose side files exist); returns 0. */
int32_t IndxGetFileList(ListO** list, IndxTableO* table);

#ifdef __cplusplus
}
#endif

#endif
