/*
 * NAME
 *      backupqueries - filtered lists of backup records, their export for restore searches,
 *      staged reading for reports, and the import of a backup index found on media
 *
 * SYNOPSIS
 *      int32_t MedDbGetBackupList(ListO* list, const char* client, const char* plugin,
 *                                 const char* backupSet, const char* jobName, int32_t dateFrom,
 *                                 int32_t dateTo, int32_t noArchives, int32_t noFull,
 *                                 int32_t noIncrementals, int32_t hasBackupSet, int32_t noBackupSet);
 *      int32_t MedDbGetClientList(ListO* list, const char* plugin, ...);
 *      int32_t MedDbGetPluginList(ListO* list, const char* client, ...);
 *      int32_t MedDbFilterBackupRecords(int32_t file, const char* client, ...);
 *      int32_t MedDbWriteBackupRecordToFile(int32_t file, const UniqueT* backupId);
 *      int32_t MedDbBackupRecordsContextNew(MedMgrBackupRecordsStagedContextO** out);
 *      int32_t MedDbGetBackupRecords(ListO** out, MedMgrBackupRecordsStagedContextO* context,
 *                                    int32_t maximum);
 *      void    MedDbBackupRecordsContextFree(MedMgrBackupRecordsStagedContextO** context);
 *      void    MedDbImportIndex(const char* path, const UniqueT* mid, int32_t position,
 *                               int32_t indexLife, int32_t blockSize);
 *
 * DESCRIPTION
 *      The list queries read the Backup table in Id order with partial records: every
 *      fixed-width field, and of the strings and objects only the ones the query looks at.
 *      The lists are appended to; they answer what the walk collected even when it failed.
 *
 *      Exported record file: per record a 4-byte little-endian length and that many bytes
 *      of a serialised MEDMGR_BACKUP_FILTER {record, index side file path}.
 *
 *      Import file, from some block boundary on (earlier blocks hold other data):
 *
 *      BYTES  CONTENT
 *      4      record type 0x5050, little-endian
 *      4      n, little-endian
 *      n      serialised MEDMGR_BACKUP_RECORD
 *      4      list type 0x6060, little-endian
 *      4      m, little-endian
 *      m      serialised list of MEDMGR_SEGMENT_INFO; its cookie a list of extension items:
 *             an OBJ_INTEGER (index number) and a MEDMGR_SESSION
 *      8      k, little-endian
 *      k      the backup index file
 *
 *      Every length read from the file is checked against what the file still holds
 *      before anything is allocated for it.
 */
#ifndef HV_MEDIAMANAGER_BACKUPQUERIES_H
#define HV_MEDIAMANAGER_BACKUPQUERIES_H

#include <stdint.h>

#include "core/list.h"
#include "core/unique.h"
#include "database.h"

#ifdef __cplusplus
extern "C" {
#endif

/* MEDMGR_BACKUP_RECORDS_STAGED_CONTEXT "i;" */
typedef struct MedMgrBackupRecordsStagedContextO {
    int32_t lastId; /* i: Id of the last record handed out, -1 at the start */
} MedMgrBackupRecordsStagedContextO;

enum { MEDDB_IMPORT_RECORD_TYPE = 0x5050, MEDDB_IMPORT_SEGMENTS_TYPE = 0x6060 };

int32_t MedDbGetBackupList(ListO* list, const char* client, const char* plugin, const char* backupSet,
                           const char* jobName, int32_t dateFrom, int32_t dateTo, int32_t noArchives,
                           int32_t noFull, int32_t noIncrementals, int32_t hasBackupSet, int32_t noBackupSet);
int32_t MedDbGetClientList(ListO* list, const char* plugin, const char* backupSet, const char* jobName,
                           int32_t dateFrom, int32_t dateTo, int32_t noArchives, int32_t noFull,
                           int32_t noIncrementals, int32_t hasBackupSet, int32_t noBackupSet);
int32_t MedDbGetPluginList(ListO* list, const char* client, const char* backupSet, const char* jobName,
                           int32_t dateFrom, int32_t dateTo, int32_t noArchives, int32_t noFull,
                           int32_t noIncrementals, int32_t hasBackupSet, int32_t noBackupSet);
int32_t MedDbFilterBackupRecords(int32_t file, const char* client, const char* plugin, const char* backupSet,
                                 const char* jobName, int32_t dateFrom, int32_t dateTo);
int32_t MedDbWriteBackupRecordToFile(int32_t file, const UniqueT* backupId);

int32_t MedDbBackupRecordsContextNew(MedMgrBackupRecordsStagedContextO** out);
int32_t MedDbGetBackupRecords(ListO** out, MedMgrBackupRecordsStagedContextO* context, int32_t maximum);
void MedDbBackupRecordsContextFree(MedMgrBackupRecordsStagedContextO** context);

void MedDbImportIndex(const char* path, const UniqueT* mid, int32_t position, int32_t indexLife,
                      int32_t blockSize);

#ifdef __cplusplus
}
#endif

#endif
