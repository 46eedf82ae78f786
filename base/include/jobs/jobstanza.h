/*
 * NAME
 *      jobstanza - the schedule and the advanced options of a job phase, as objects and as
 *      the "Schedule" and "Phase Options" stanzas
 *
 * SYNOPSIS
 *      int32_t JobCreateScheduleStanza(StnzT** out, ScheduleArgsO* schedule);
 *      int32_t JobCreateImmediateScheduleStanza(StnzT** out);
 *      int32_t JobReadScheduleStanza(ScheduleArgsO* schedule, const StnzT* stanza,
 *                                    JobDescriptionO* description);
 *      int32_t JobCreateOptionsStanza(StnzT** out, AdvOptionsO* options);
 *
 * DESCRIPTION
 *      The GUI edits a phase's timing as SCHEDULE_ARGS and its options as ADVOPTIONS; the
 *      scheduler and the job manager keep them as stanzas. The writers build a new stanza
 *      the caller owns; the schedule reader fills an existing SCHEDULE_ARGS, leaving the
 *      fields whose keys are missing as they were (the start date excepted: without
 *      "Start Date" it is 2003-1-1). The schedule's carried text is not in the stanza: the reader
 *      takes it from the given job description's schedule-text field, where the description
 *      keeps it, and leaves it as it is when no description is given.
 *
 *      Period units, in both stanzas: 0 "Hours", 1 "Days", 2 "Weeks", 3 "Months", 4 "Years";
 *      another unit is written "Unknown Period", and a name outside the five reads as hours.
 *      A "Repeat Period" with a count and no unit name reads as years: that is the form in
 *      which yearly schedules were once stored.
 *
 *      Script, verify and duplication settings are not in "Phase Options": they travel as
 *      the phases and plug-ins of the job description.
 *
 *      KIND                   MAGIC       FORMAT                                  BODY
 *      SCHEDULE_ARGS          0xc9b10e75  i;i;i;i;i;i;i;i;i;c8;c8;c32;b;s;o;      ScheduleArgsO
 *      SCHEDULE_RETRY_EXT     0xc9b29301  i;i;o;                                  ScheduleRetryExtO
 *      SCHEDULE_PRIORITY_EXT  0xc9b29255  i;o;                                    SchedulePriorityExtO
 *      ADVOPTIONS             0xcad8b9d4  i;b;b;i;i;i;b;b;b;s;s;b;b;i;i;b;s;s;b;  AdvOptionsO
 *                                         s;s;b;s;s;s;b;b;b;o;
 *      BACKUP_INDEX_LIFE_EXT  0xc9b2baa0  b;i;b;o;                                BackupIndexLifeExtO
 *      RESTORE_LATEST_EXT     0xca14edb9  b;o;                                    RestoreLatestExtO
 *      DUPLICATION_TARGET_EXTENSION 0xc894f861 b;b;s;o;                           DuplicationTargetExtO
 *
 * DIAGNOSTICS
 *      A wrong object kind gives 0 ("Incorrect object passed to CreateOptionsStanza" for
 *      the options writer). Nothing is logged.
 */
#ifndef HV_JOBS_JOBSTANZA_H
#define HV_JOBS_JOBSTANZA_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"
#include "core/stnz.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Schedule types, repeat methods and period units. */
enum {
    JOB_SCHEDULE_IMMEDIATE = 0,
    JOB_SCHEDULE_ONCE = 1,
    JOB_SCHEDULE_REPEATING = 2,
    JOB_SCHEDULE_TRIGGERED = 3
};
enum {
    JOB_REPEAT_EVERY_DAY = 0,
    JOB_REPEAT_DAYS_OF_WEEK = 1,
    JOB_REPEAT_DAYS_OF_MONTH = 2,
    JOB_REPEAT_EVERY = 3,
    JOB_REPEAT_ANY_DAY = 4,
    JOB_REPEAT_SPECIFIED_DATE = 5
};
enum { JOB_UNIT_HOURS = 0, JOB_UNIT_DAYS = 1, JOB_UNIT_WEEKS = 2, JOB_UNIT_MONTHS = 3, JOB_UNIT_YEARS = 4 };

typedef struct JobDescriptionO JobDescriptionO;

typedef struct ScheduleArgsO {
    int32_t type;       /* i: JOB_SCHEDULE_* */
    int32_t hour;       /* i: run at */
    int32_t minute;     /* i */
    int32_t day;        /* i: start date, 1-31 */
    int32_t month;      /* i: 1-12 */
    int32_t year;       /* i */
    int32_t method;     /* i: JOB_REPEAT_* */
    int32_t unit;       /* i: JOB_UNIT_* of the repeat period */
    int32_t count;      /* i: repeat period count */
    char weeks[8];      /* c8: [0..3] weeks 1-4, [4] the last week */
    char days[8];       /* c8: [0..6] Sunday to Saturday */
    char monthDays[32]; /* c32: [0..30] days 1-31 */
    int32_t lastDay;    /* b: the last day of the month */
    char* text;         /* s: carried along with the schedule */
    ListO* extensions;  /* o: SCHEDULE_RETRY_EXT, SCHEDULE_PRIORITY_EXT */
} ScheduleArgsO;

typedef struct ScheduleRetryExtO {
    int32_t retries; /* i */
    int32_t delay;   /* i */
    void* reserved;  /* o */
} ScheduleRetryExtO;

typedef struct SchedulePriorityExtO {
    int32_t priority; /* i */
    void* reserved;   /* o */
} SchedulePriorityExtO;

typedef struct AdvOptionsO {
    int32_t kind;              /* i: 1 archive */
    int32_t byGenerations;     /* b: discard by generations */
    int32_t byTime;            /* b: discard by time */
    int32_t generations;       /* i: generations to keep */
    int32_t keepUnit;          /* i: JOB_UNIT_* of the retention */
    int32_t keepCount;         /* i */
    int32_t compression;       /* b: network compression */
    int32_t verify;            /* b: verify after backup */
    int32_t duplicate;         /* b */
    char* dupScheduleSet;      /* s: schedule set of the duplication, or null */
    char* dupTargetSet;        /* s: target set of the duplication, or null */
    int32_t migrate;           /* b */
    int32_t dupAsLongAsBackup; /* b: the duplicate is kept as long as the backup */
    int32_t dupKeepUnit;       /* i */
    int32_t dupKeepCount;      /* i */
    int32_t preScript;         /* b */
    char* preScriptName;       /* s */
    char* preScriptArgs;       /* s */
    int32_t postScript;        /* b */
    char* postScriptName;      /* s */
    char* postScriptArgs;      /* s */
    int32_t unused;            /* b */
    char* eventSuccess;        /* s */
    char* eventWarning;        /* s */
    char* eventFailure;        /* s */
    int32_t deleteAlways;      /* b */
    int32_t deleteIfNoErrors;  /* b */
    int32_t deleteOnSuccess;   /* b */
    ListO* extensions;         /* o: BACKUP_INDEX_LIFE_EXT, RESTORE_LATEST_EXT,
                                     DUPLICATION_TARGET_EXTENSION */
} AdvOptionsO;

typedef struct BackupIndexLifeExtO {
    int32_t set;    /* b */
    int32_t count;  /* i */
    int32_t years;  /* b: counted in years rather than days */
    void* reserved; /* o */
} BackupIndexLifeExtO;

typedef struct RestoreLatestExtO {
    int32_t latest; /* b */
    void* reserved; /* o */
} RestoreLatestExtO;

typedef struct DuplicationTargetExtO {
    int32_t flag1;  /* b */
    int32_t flag2;  /* b */
    char* text;     /* s */
    void* reserved; /* o */
} DuplicationTargetExtO;

int32_t JobCreateScheduleStanza(StnzT** out, ScheduleArgsO* schedule);
int32_t JobCreateImmediateScheduleStanza(StnzT** out);
int32_t JobReadScheduleStanza(ScheduleArgsO* schedule, const StnzT* stanza, JobDescriptionO* description);
int32_t JobCreateOptionsStanza(StnzT** out, AdvOptionsO* options);

#ifdef __cplusplus
}
#endif

#endif
