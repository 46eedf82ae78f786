/*
 * NAME
 *      database - the media database "MediaDatabase": its eight tables and their records
 *
 * SYNOPSIS
 *      int32_t MedDatabaseInitialize(void);
 *      int32_t MedDbNewMedia(MedMgrMediaO* record);
 *      int32_t MedDbFindMedia(MedMgrMediaO** out, const UniqueT* mid);
 *      int32_t MedDbGetStreamSegments(ListO* list, const UniqueT* streamId, int64_t offset);
 *      int32_t MedDbSaveDeviceTree(TreeO* tree);
 *      char*   MedDbNewMediaLabel(const char* name);
 *      ...
 *
 * DESCRIPTION
 *      The media manager alone owns the database; every operation runs to its end inside
 *      one message or timer, so nothing is locked. Operations answer 1 for success and 0
 *      for failure; a record handed out is a new reference the caller releases. Ids are
 *      32-byte unique ids passed by address, and an invalid id fails every lookup at once.
 *      Backup records leave the module with their stream maps normalised.
 *
 *      Beside the tables live the media group and offsite location name sets (filled at
 *      start from every available Media record and grown by every add or rewrite), the
 *      list of uncommitted segments, the next retire time and the default-label state.
 *
 *      MedDbTable gives a table's handle to the other modules of the media manager.
 */
#ifndef HV_MEDIAMANAGER_DATABASE_H
#define HV_MEDIAMANAGER_DATABASE_H

#include <stdint.h>

#include "core/list.h"
#include "core/tree.h"
#include "database/indx.h"
#include "devices/medmgrdatabase.h"
#include "mediamanager/mediamgr.h"

#ifdef __cplusplus
extern "C" {
#endif

enum {
    MEDDB_TABLE_MEDIA = 0,
    MEDDB_TABLE_SEGMENTS,
    MEDDB_TABLE_BACKUP,
    MEDDB_TABLE_BARCODES,
    MEDDB_TABLE_DRIVE_STATISTICS,
    MEDDB_TABLE_DEVICE_TREE,
    MEDDB_TABLE_ALLOCATED_MEDIA,
    MEDDB_TABLE_BACKUP_INDEX,
    MEDDB_TABLE_COUNT
};

typedef int32_t (*MedDbScanCallbackT)(void* record, void* context);

/* ---- Opening and closing ---- */
int32_t MedDatabaseInitialize(void);
int32_t MedDbOpenTable(IndxTableO** out, const char* name, uint32_t kind, const char* format,
                       const char* fields, int32_t sideFiles);
int32_t MedDatabaseRelease(void);
IndxTableO* MedDbTable(int32_t which);
IndxDatabaseO* MedDbDatabase(void); /* the open media database, or null */
ListO* MedDbUncommittedSegments(void);
int32_t MedDbGetNextRetireTime(void);
void MedDbSetNextRetireTime(int32_t time);

/* ---- Media ---- */
int32_t MedDbNewMedia(MedMgrMediaO* record);
int32_t MedDbUpdateMedia(MedMgrMediaO* record);
int32_t MedDbFindMedia(MedMgrMediaO** out, const UniqueT* mid);
int32_t MedDbDeleteMedia(const UniqueT* mid);
int32_t MedDbGetTapeFormat(const UniqueT* mid);
int32_t MedDbGetMediaList(ListO* list);
int32_t MedDbFilteredLogicalIdList(ListO* list, ListO* groups);
int32_t MedDbLogicalIdList(ListO* list);
int32_t MedDbGetMediaGroupList(ListO* list);
int32_t MedDbGetOffsiteLocationList(ListO* list);
int32_t MedDbRemoveMediaGroupName(const char* name);

/* ---- Segments ---- */
int32_t MedDbAddSegment(MedMgrSegmentInfoO* segment);
int32_t MedDbDeleteSegment(const UniqueT* segmentId);
int32_t MedDbFindSegment(MedMgrSegmentInfoO** out, const UniqueT* segmentId);
int32_t MedDbGetMediaSegments(ListO** out, const UniqueT* mid);
int32_t MedDbDeleteMediaSegments(const UniqueT* mid);
int32_t MedDbGetStreamSegments(ListO* list, const UniqueT* streamId, int64_t offset);
/* MedDbSegmentWrites - a count that changes with every write of the Segments table (and every
 * opening or closing of the database): records read while it stays the same are still current */
uint64_t MedDbSegmentWrites(void);
int32_t MedDbGetSegmentsOfStreams(ListO* list, ListO* streamIds);
int32_t MedDbGetStreamsMidList(ListO* list, ListO* streamIds);
int32_t MedDbUpdateSegment(MedMgrSegmentInfoO* segment); /* rewrite by SegmentId */
void MedDbHandleDeleteSegmentsMsg(void* message);

/* ---- Backups ---- */
int32_t MedDbFindBackup(MedMgrBackupRecordO** out, const UniqueT* backupId);
/* MedDbBackupWrites - a count that changes with every write of the Backup table, every opening
 * or closing of the database and every MedDbTable(MEDDB_TABLE_BACKUP) (whose caller may write
 * the table): what was read of it while the count stays the same still stands */
uint64_t MedDbBackupWrites(void);
int32_t MedDbGetBackupRecord(MedMgrBackupRecordO** out, const UniqueT* backupId);
int32_t MedDbUpdateBackup(MedMgrBackupRecordO* record);
int32_t MedDbDeleteBackup(const UniqueT* backupId);
int32_t MediaDbLoadStreamMapForBackup(const UniqueT* backupId, ListO** out);
int32_t MedDbGetBackupsUsingStreams(ListO* list, ListO* streamIds);
int32_t MedDbGetIndexFilePath(char** out, int32_t recordId);

/* ---- Backup indexes ---- */
int32_t MedDbGetMediaBackupIndexes(ListO** out, const UniqueT* mid);
int32_t MedDbGetBackupMidList(ListO* list, const UniqueT* backupId);
int32_t MedDbDeleteBackupIndexesBySessionId(const UniqueT* sessionId);
int32_t MedDbDeleteBackupIndexesByMid(const UniqueT* mid);

/* ---- Barcodes ---- */
int32_t MedDbNewBarcode(MedMgrBarcodeO* record);
int32_t MediaDbFindBarcode(MedMgrBarcodeO** out, const char* barcode);
int32_t MediaDbFindBarcodeByMid(MedMgrBarcodeO** out, const UniqueT* mid);
int32_t MediaDbBarcodeDelete(const char* barcode, int32_t force);
int32_t MediaDbBarcodeDeleteByMid(const UniqueT* mid);
int32_t MediaDBarcodeAdd(MedMgrItemO* item);

/* ---- Drive statistics ---- */
int32_t MediaDbAddDriveStatistics(MedMgrDriveStatsO* record);
int32_t MediaDbFindDriveStatistics(MedMgrDriveStatsO** out, MedMgrItemO* drive);
int32_t MedDbUpdateDriveStatistics(MedMgrDriveStatsO* record);

/* ---- Device tree ---- */
int32_t MedDbSaveDeviceTree(TreeO* tree);
int32_t MedDbLoadDeviceTree(TreeO** out);

/* ---- Allocated media ---- */
int32_t MedDbAllocatedMediaAdd(MedMgrAllocatedMediaO* record);
int32_t MedDbAllocatedMediaUpdate(MedMgrAllocatedMediaO* record);
int32_t MedDbAllocatedMediaDelete(MedMgrAllocatedMediaO* record);

/* ---- Scans: the callback answers 1 to go on ---- */
int32_t ScanMediaTable(MedDbScanCallbackT callback, void* context);
int32_t ScanAllocatedMediaTable(MedDbScanCallbackT callback, void* context);
int32_t ScanSegmentsTable(MedDbScanCallbackT callback, void* context);
int32_t ScanSegmentsCache(MedDbScanCallbackT callback, void* context);
int32_t ScanBackupsTable(MedDbScanCallbackT callback, void* context);

/* ---- Labels ---- */
char* MedDbNewMediaLabel(const char* name); /* pool string; MemFree it */

#ifdef __cplusplus
}

#include <functional>

/* MedDbWalk - every record of the table in the field's order (a record that cannot be read
 * is traced with the table's "Corrupted ..." text and skipped); visit answers 1 to go on.
 * False only when no cursor could be had. */
bool MedDbWalk(int32_t which, const char* field, const std::function<int32_t(void*)>& visit);
#endif

#endif
