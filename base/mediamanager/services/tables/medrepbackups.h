/*
 * NAME
 *      medrepbackups - the report tables of what the media hold: Segments (every data
 *      segment and every on-media index) and BackupRecords (every backup)
 *
 * SYNOPSIS
 *      int32_t RepSegmentsInit(void** context, RepDGParamsO* params);
 *      int32_t RepSegmentsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
 *      void    RepSegmentsExit(void** context, RepDGParamsO* params);
 *      int32_t RepSegmentsGiveFields(ListO** list);
 *      int32_t RepBackupRecordsInit(void** context, RepDGParamsO* params);
 *      int32_t RepBackupRecordsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
 *      void    RepBackupRecordsExit(void** context, RepDGParamsO* params);
 *      int32_t RepBackupRecordsGiveFields(ListO** list);
 *      int32_t RepSegmentExpiry(const MedMgrSegmentInfoO* segment, int32_t* expiry);
 *
 * DESCRIPTION
 *      Segments takes its snapshot at Init: every Segments record in the table's scan order,
 *      then every BackupIndex record in Id order. An index record shows its backup's id as
 *      its segment id, -1 as its offset and N/A as its expiry.
 *
 *      BackupRecords never holds more than one batch of 1000 Backup records: GiveRecord reads
 *      the next batch, by Id after the last one read, when the current one is used up, so a
 *      backup added while the report runs appears when its Id is above the last one read.
 *      Init maps the requested field names to the table's local ids and fails for a name the
 *      table does not have.
 *
 *      RepSegmentExpiry gives the latest retire time, by time alone (generations -1), of the
 *      entries of the segment's backup; 0 (Never) when there is none or when an entry never
 *      retires (retire time 0 or -1). It answers 1 with the expiry, or 0 when the backup is
 *      gone (shown as Unknown).
 *
 * DIAGNOSTICS
 *      Traced under "MEDREPBK". BackupRecords asked for a local id outside its table, or
 *      ended without a context, calls ProcCrash(0).
 */
#ifndef HV_MEDIAMANAGER_MEDREPBACKUPS_H
#define HV_MEDIAMANAGER_MEDREPBACKUPS_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"
#include "devices/medmgrdatabase.h"
#include "reports/reptabprov.h"

#include "backupqueries.h"

#ifdef __cplusplus
extern "C" {
#endif

enum { MEDREP_BACKUP_BATCH = 1000 };

/* REP_SEGMENTS_CONTEXT "o;o;": the record being filled, the snapshot. */
typedef struct RepSegmentsContextO {
    void* current;
    ListO* snapshot;
} RepSegmentsContextO;

/* REP_BACKUP_RECORDS_CONTEXT "o;d;o;": the staged reading of the Backup table, the local ids
 * of the requested fields (int32_t each, -1 last), the current batch. */
typedef struct RepBackupRecordsContextO {
    MedMgrBackupRecordsStagedContextO* staged;
    ObjDataT ids;
    ListO* batch;
} RepBackupRecordsContextO;

int32_t RepSegmentsInit(void** context, RepDGParamsO* params);
int32_t RepSegmentsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
void RepSegmentsExit(void** context, RepDGParamsO* params);
int32_t RepSegmentsGiveFields(ListO** list);

int32_t RepBackupRecordsInit(void** context, RepDGParamsO* params);
int32_t RepBackupRecordsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params);
void RepBackupRecordsExit(void** context, RepDGParamsO* params);
int32_t RepBackupRecordsGiveFields(ListO** list);

int32_t RepSegmentExpiry(const MedMgrSegmentInfoO* segment, int32_t* expiry);

#ifdef __cplusplus
}
#endif

#endif
