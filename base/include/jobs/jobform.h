/*
 * NAME
 *      jobform - job records back to the GUI's forms, and set objects in the shapes that
 *      peers of older versions expect
 *
 * SYNOPSIS
 *      void*   JobConvertSetData(void* set, int32_t version);
 *      int32_t GuiConvertJobDescriptionToGuiBackupJob(BackupArgsO** out, JobDescriptionO* description,
 *                                                     const char* server, int32_t jobId);
 *      int32_t GuiConvertJobRecordToGuiBackupJob(BackupArgsO** out, JobRecordO* record, const char* server);
 *      int32_t GuiConvertJobDescriptionToGuiRestoreJob(RestoreArgsO** out, JobDescriptionO* description,
 *                                                      const char* server, int32_t jobId);
 *      int32_t GuiConvertJobRecordToGuiRestoreJob(RestoreArgsO** out, JobRecordO* record, const char*
 * server); int32_t SetRestoreSelectionTreeInfo(TreeO* tree, int32_t viewType);
 *
 * DESCRIPTION
 *      Peer versions are release numbers as integers (version x 1000 + build level); 0
 *      asks for the current shape. Advanced options take their legacy shape for peers up
 *      to 6999999, schedules and backup targets for peers up to 7009999. A conversion
 *      copies the common fields in order, texts as new copies and a target's device tree as
 *      a deep copy; going to a legacy shape drops the extension list, going back leaves the
 *      newer fields 0 or null. JobConvertSetData always hands the caller one reference: to
 *      the new object, or to the same object when nothing is to be converted.
 *
 *      The form conversions are the inverse of jobrecord's: the form refers to the
 *      description's trees and plug-in options (new references); the schedule and the
 *      options are read back from their stanzas.
 *
 *      KIND                      MAGIC       FORMAT                                     BODY
 *      LEGACY_SCHEDULE_ARGS      0xca1c948f  i;i;i;i;i;i;i;i;i;c8;c8;c32;b;s;           LegacyScheduleArgsO
 *      LEGACY_BACKUP_TARGET      0xca24d84c  b;o;i;s;s;b;i;b;i;b;b;                     LegacyBackupTargetO
 *      LEGACY_ADVOPTIONS         0xca1cd999  i;b;b;i;i;i;b;b;b;s;s;b;b;i;i;b;s;s;b;s;s; LegacyAdvOptionsO
 *      JOB_RESTORE_VIEW_DETAILS  0xc85cc82b  i;o; JobRestoreViewDetailsO
 */
#ifndef HV_JOBS_JOBFORM_H
#define HV_JOBS_JOBFORM_H

#include <stdint.h>

#include "core/tree.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"

#ifdef __cplusplus
extern "C" {
#endif

/* The newest peers that still take the legacy shapes. */
#define JOB_LEGACY_ADVOPTIONS_VERSION 6999999
#define JOB_LEGACY_SCHEDULE_VERSION 7009999

/* The schedule without its extension list. */
typedef struct LegacyScheduleArgsO {
    int32_t type, hour, minute, day, month, year, method, unit, count; /* i x 9 */
    char weeks[8];                                                     /* c8 */
    char days[8];                                                      /* c8 */
    char monthDays[32];                                                /* c32 */
    int32_t lastDay;                                                   /* b */
    char* text;                                                        /* s */
} LegacyScheduleArgsO;

/* The backup target without its extension list. */
typedef struct LegacyBackupTargetO {
    int32_t anyDevice;   /* b */
    TreeO* devices;      /* o */
    int32_t mediaChoice; /* i */
    char* label;         /* s */
    char* group;         /* s */
    int32_t autoLabel;   /* b */
    int32_t reuse;       /* i */
    int32_t minimumSet;  /* b */
    int32_t minimumMb;   /* i */
    int32_t readOnly;    /* b */
    int32_t forceFirst;  /* b */
} LegacyBackupTargetO;

/* The advanced options up to the post-script arguments. */
typedef struct LegacyAdvOptionsO {
    int32_t kind;              /* i */
    int32_t byGenerations;     /* b */
    int32_t byTime;            /* b */
    int32_t generations;       /* i */
    int32_t keepUnit;          /* i */
    int32_t keepCount;         /* i */
    int32_t compression;       /* b */
    int32_t verify;            /* b */
    int32_t duplicate;         /* b */
    char* dupScheduleSet;      /* s */
    char* dupTargetSet;        /* s */
    int32_t migrate;           /* b */
    int32_t dupAsLongAsBackup; /* b */
    int32_t dupKeepUnit;       /* i */
    int32_t dupKeepCount;      /* i */
    int32_t preScript;         /* b */
    char* preScriptName;       /* s */
    char* preScriptArgs;       /* s */
    int32_t postScript;        /* b */
    char* postScriptName;      /* s */
    char* postScriptArgs;      /* s */
} LegacyAdvOptionsO;

typedef struct JobRestoreViewDetailsO {
    int32_t viewType; /* i */
    void* reserved;   /* o */
} JobRestoreViewDetailsO;

void* JobConvertSetData(void* set, int32_t version);
int32_t GuiConvertJobDescriptionToGuiBackupJob(BackupArgsO** out, JobDescriptionO* description,
                                               const char* server, int32_t jobId);
int32_t GuiConvertJobRecordToGuiBackupJob(BackupArgsO** out, JobRecordO* record, const char* server);
int32_t GuiConvertJobDescriptionToGuiRestoreJob(RestoreArgsO** out, JobDescriptionO* description,
                                                const char* server, int32_t jobId);
int32_t GuiConvertJobRecordToGuiRestoreJob(RestoreArgsO** out, JobRecordO* record, const char* server);
int32_t SetRestoreSelectionTreeInfo(TreeO* tree, int32_t viewType);

#ifdef __cplusplus
}
#endif

#endif
