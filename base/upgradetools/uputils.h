/*
 * NAME
 *      uputils - helpers of the upgrade tools: the table walker into a temporary database,
 *      the replacement of table files, the removal of a temporary database and of a
 *      start-of-day entry
 *
 * SYNOPSIS
 *      void    UpgradeSetMessageRoutine(UpgradeMessageT routine);
 *      int32_t UpgradeWalkDatabases(UpgradeDatabaseEntry* databases, void* context);
 *      int32_t UpgradeReplaceTables(UpgradeDatabaseEntry* databases);
 *      int32_t UpgradeRemoveTempDatabase(const char* name);
 *      int32_t UpgradeRemoveSODEntry(const char* title);
 *      int32_t UpgradeCommsListening(void);
 *
 * DESCRIPTION
 *      An upgrade description is an array of databases ended by an entry without a name,
 *      each with its tables, also ended by an entry without a name. The walker opens each
 *      table with its kind, format and field specification, asks the table's open
 *      callback what to do with it (1 walk, 2 leave, anything else fails) and hands every
 *      record, in the order of the walk field, to the record callback. Operator texts go
 *      to the routine given by UpgradeSetMessageRoutine (error flag, text).
 *
 *      The temporary database of a database N is NTemp in the same database directory.
 *      UpgradeReplaceTables moves each table's Records, Indexes and Attributes files of
 *      the temporary database over those of N, a table at a time: a table's originals are
 *      kept under a side name until all its moves succeeded and put back when one fails,
 *      so its records, index and attributes always agree. Every move is flushed with its
 *      directory. Tables replaced before a failure stay replaced.
 *
 *      UpgradeRemoveTempDatabase removes the directory name in the database directory
 *      with its contents; anything else of that name is in the way. UpgradeRemoveSODEntry
 *      removes the procmgr.cfg stanza of category "Start of day" with the title.
 *
 *      UpgradeCommsListening tries one connection to the communications manager's port:
 *      a tool started by hand without a process manager learns it at once, rather than
 *      after the start-up's whole connection time-out.
 *
 * DIAGNOSTICS
 *      Every function returns 1 on success and 0 on failure, with its text given to the
 *      message routine.
 */
#ifndef HV_UPGRADETOOLS_UPUTILS_H
#define HV_UPGRADETOOLS_UPUTILS_H

#include <stdint.h>

#include "database/indx.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { UPGRADE_TABLE_PROCESS = 1, UPGRADE_TABLE_LEAVE = 2 };

typedef int32_t (*UpgradeTableOpenT)(IndxTableO* table, int32_t version, void* context);
typedef int32_t (*UpgradeRecordT)(void* record, void* context);
typedef int32_t (*UpgradeTableCloseT)(IndxTableO* table, void* context);
typedef int32_t (*UpgradeDatabaseOpenT)(IndxDatabaseO* database, void* context);
typedef int32_t (*UpgradeDatabaseCloseT)(IndxDatabaseO* database, void* context);
typedef void (*UpgradeMessageT)(int32_t isError, const char* text);

typedef struct UpgradeTableEntry {
    const char* name;         /* table name; null ends the list */
    uint32_t recordKind;      /* kind of its records */
    const char* format;       /* field format of the kind */
    const char* fields;       /* field specification of the table */
    const char* walkField;    /* indexed field the records are walked by */
    UpgradeTableOpenT open;   /* 1 walk, 2 leave alone, else failure; null walks */
    UpgradeRecordT record;    /* 1 for success */
    UpgradeTableCloseT close; /* may be null */
} UpgradeTableEntry;

typedef struct UpgradeDatabaseEntry {
    const char* name;            /* database name; null ends the list */
    UpgradeDatabaseOpenT open;   /* may be null */
    UpgradeTableEntry* tables;   /* the tables in walking order */
    UpgradeDatabaseCloseT close; /* may be null */
} UpgradeDatabaseEntry;

void UpgradeSetMessageRoutine(UpgradeMessageT routine);
void UpgradeMessage(int32_t isError, const char* format, ...) __attribute__((format(printf, 2, 3)));
int32_t UpgradeWalkDatabases(UpgradeDatabaseEntry* databases, void* context);
int32_t UpgradeReplaceTables(UpgradeDatabaseEntry* databases);
int32_t UpgradeRemoveTempDatabase(const char* name);
int32_t UpgradeRemoveSODEntry(const char* title);
int32_t UpgradeCommsListening(void);

#ifdef __cplusplus
}
#endif

#endif
