/*
 * NAME
 *      dbcompact - rebuild the tables of a database from their live records
 *
 * SYNOPSIS
 *      int32_t DbCompactDatabaseWithFilter(const char* name, ListO* tableNames,
 *                                          DbCompactFilterT filter, void* filterData);
 *      int32_t DbCompactDatabase(const char* name, ListO* tableNames);
 *
 * DESCRIPTION
 *      Each table (or each one named in the LIST of OBJ_STRING tableNames, compared
 *      ignoring case) is rebuilt in record-id order into fresh "T.new" files, which then
 *      replace the live ones: the records file ends up holding exactly the live records
 *      back to back, every record keeps its id, and the table keeps its highest id. A
 *      filter sees each record (table name, DB_BACKUP_RECORD, filterData) and keeps it by
 *      returning 1. Side files are left where they are. Any failure leaves the live files
 *      as they were and removes the ".new" files. Returns 1 on success, 0 on failure.
 *      One compaction runs at a time in a process.
 */
#ifndef HV_DATABASE_DBCOMPACT_H
#define HV_DATABASE_DBCOMPACT_H

#include <stdint.h>

#include "core/list.h"
#include "database/dbbackup.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t (*DbCompactFilterT)(const char* tableName, DbBackupRecordO* record, void* filterData);

int32_t DbCompactDatabaseWithFilter(const char* name, ListO* tableNames, DbCompactFilterT filter,
                                    void* filterData);
int32_t DbCompactDatabase(const char* name, ListO* tableNames);

#ifdef __cplusplus
}
#endif

#endif
