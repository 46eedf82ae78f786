/*
 * NAME
 *      dbcheck - consistency check and compaction of the media database
 *
 * SYNOPSIS
 *      int32_t MedDbCheck(int32_t mode, MedDbCheckCallbackT callback, void* argument);
 *      int32_t MedDbCheckInitialize(MedDbCheckContextT** out, int32_t mode);
 *      void    MedDbCheckRelease(MedDbCheckContextT** context);
 *      int32_t MedDbCheckIndexes(void);
 *      int32_t UpdateRecords(const char* tableName, DbBackupRecordO* record, void* context);
 *      void    MedDbCheckSetConsole(int32_t flag);
 *      int32_t MedDbCheckFindings(void);
 *
 * DESCRIPTION
 *      MedDbCheck copies compact records of the Backup, Media, Segments and BackupIndex
 *      tables and runs eight checks over them in order: segments have media, segments have
 *      sessions, backup indexes have sessions, sessions have complete new streams, backups
 *      have valid sessions, backups have the streams they need (repeated until stable),
 *      backup indexes have backups, index files have backups. Modes: 4 only lists the
 *      compact records on standard output, one line each with its type digit (1 backup,
 *      2 new stream, 3 session, 4 segment, 5 media, 6 backup index, 7 old stream); 3
 *      checks and compacts; 2 compacts only when the newest good backup was made by the
 *      plug-in 1010000; any other mode only checks. The callback is called once when every
 *      check ran (never in mode 4).
 *
 *      The findings go to the trace (module "MEDDBCHK") and, with the console flag, to
 *      standard output; nothing in the daemon starts a check or sets the flag (the program
 *      hvmeddbcheck does). MedDbCheck answers 1 when every check ran, whatever they found;
 *      MedDbCheckFindings then answers the sum of the counters of its report (bad streams
 *      and backups, segments and backup indexes to discard, orphan, missing and corrupt
 *      index files), 0 for a sound database.
 *
 *      MedDbCheckIndexes walks every index of every table and reports duplicate, out of
 *      order and unfindable keys, and each table's last record number against the highest
 *      Id found. It answers the number of faults found, or -1 when a walk failed.
 */
#ifndef HV_MEDIAMANAGER_DBCHECK_H
#define HV_MEDIAMANAGER_DBCHECK_H

#include <stdint.h>

#include "database/dbbackup.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct MedDbCheckContextT MedDbCheckContextT;
typedef void (*MedDbCheckCallbackT)(void* argument);

enum { MEDDB_CHECK_ONLY = 1, MEDDB_CHECK_COMPACT_IF_DB = 2, MEDDB_CHECK_COMPACT = 3, MEDDB_CHECK_LIST = 4 };
#define MEDDB_CHECK_DATABASE_PLUGIN 1010000

int32_t MedDbCheck(int32_t mode, MedDbCheckCallbackT callback, void* argument);
int32_t MedDbCheckInitialize(MedDbCheckContextT** out, int32_t mode);
void MedDbCheckRelease(MedDbCheckContextT** context);
int32_t MedDbCheckIndexes(void);
int32_t UpdateRecords(const char* tableName, DbBackupRecordO* record, void* context);
void MedDbCheckSetConsole(int32_t flag);
int32_t MedDbCheckFindings(void);

#ifdef __cplusplus
}
#endif

#endif
