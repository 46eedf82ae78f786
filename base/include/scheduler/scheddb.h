/*
 * NAME
 *      scheddb - the schedule database "ScheduleDatabase": jobs, waiting phases, history,
 *      instance numbers, instance data, the eight set tables and the policies
 *
 * SYNOPSIS
 *      int32_t SchedDbInitialize(void);
 *      void    SchedDbClose(void);
 *      int32_t SchedDbAddJob(int32_t* id, JobRecordO* record);
 *      int32_t SchedDbGetJob(JobRecordO** out, int32_t jobId);
 *      int32_t SchedDbAddScheduledPhase(SchedPhaseInfoO* phase);
 *      int32_t SchedDbAddChange(int32_t jobId, int32_t instance, int32_t phase, const char* message,
 *                               void* sessionId);
 *      int32_t SchedDbPurgeHistory(int32_t otherDays, int32_t reportDays);
 *      int32_t SchedDbNextInstanceNumber(int32_t jobId);
 *      int32_t SchedDbGetPhaseScheduleStanza(StnzT** out, int32_t jobId, int32_t phase);
 *      int32_t SchedDbGetSet(JobGuiSetRecordO** out, const char* name, const char* table);
 *      int32_t SchedDbAddSet(int32_t* id, void* authorisation, JobGuiSetRecordO* record, const char* table);
 *      int32_t SchedDbFindBackupSelectionSets(ListO** out, SchedBackupSelectionSetListRequestO* filter);
 *      int32_t SchedDbRestore(MsgAddressO* source, int32_t flag);
 *      ...
 *
 * DESCRIPTION
 *      The scheduler is the only process that opens this database. Its fourteen tables are
 *      opened in the order of kSchedTables (scheddb.cpp), each with its record kind, field
 *      format, field definitions and version; a table whose stored shape or version differs
 *      fails to open and so fails the start-up. The record id of every table is given by the
 *      database library when a record is added; in "Jobs" it is the job id.
 *
 *      Start-up (SchedDbInitialize) enters every job into the job list, every waiting phase
 *      into the scheduled-phase list (at most one per job and phase word: the later
 *      NextRunTime wins, the other record is deleted from the table), and closes the runs
 *      that a stop cut off: a "Job Started" record that no later record of the same job,
 *      instance and phase word follows gets the history record "Scheduler aborted whilst
 *      job running" and completion state 0 (failed) in its job record.
 *
 *      Instance numbers start at 1 and are never handed out twice: when the record that
 *      keeps the last number cannot be written, SchedDbNextInstanceNumber gives 0 and the
 *      caller does not schedule the phase.
 *
 *      Objects handed out carry one reference for the caller. Every operation returns 1 for
 *      success and 0 for failure unless a result is named. Trace tag SCHEDDBA.
 *
 *      KIND                    FORMAT                   BODY
 *      SCHED_INSTANCE          i;i;i;o;                 SchedInstanceO
 *      SCHED_PHASE_INFO        i;o;o;i;i;i;b;i;b;o;     SchedPhaseInfoO
 *      SCHED_CHANGES           i;i;i;i;i;s;o;o;         SchedChangesO
 *      JOB_GUI_SET_RECORD      i;s;o;o;                 JobGuiSetRecordO
 *      JOB_GUI_POLICY_RECORD   i;s;o;o;                 JobGuiSetRecordO (same layout)
 *      JOB_OWNER               i;s;o;                   JobOwnerO
 *      COMPLETION_STATES_EXTENSION  o;o;o;              CompletionStatesExtensionO
 *      JOB_PHASE_COMPLETION_STATUS  i;i;                JobPhaseCompletionStatusO
 *      SCHED_BACKUP_SELECTION_SET_INFO  s;s;s;i;o;      SchedBackupSelectionSetInfoO
 *      SCHED_BACKUP_SELECTION_SET_LIST_REQUEST  i;s;s;s;b;b;b;o;  SchedBackupSelectionSetListRequestO
 *      SCHED_SET_FILTER_COPIES_EXTENSION  b;o;          SchedSetFilterCopiesExtensionO
 *      JOB_INSTANCE_DATA       i;i;i;o;o;o;             SchedInstanceDataO
 *      JOB_TRANSFER_STATS      I;i;i;o;i;               JobTransferStatsO
 *      SCHED_INST_STATUS       i;i;i;i;i;i;o;o;o;       SchedInstStatusO
 *      SCHED_NEW_PHASE_CONTEXT  p;i;i;i;i;i;b;b;o;o;o;o;o;  SchedNewPhaseContextO
 *      SCHED_ORIGINAL_INSTANCE  o;o;                    SchedOriginalInstanceO
 *
 * DIAGNOSTICS
 *      Failed single-record operations trace and return 0; the callers report them.
 */
#ifndef HV_SCHEDULER_SCHEDDB_H
#define HV_SCHEDULER_SCHEDDB_H

#include <stdint.h>

#include "core/list.h"
#include "core/objbase.h"
#include "core/msgbase.h"
#include "core/stnz.h"
#include "database/dbbackup.h"
#include "jobs/jobrecord.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SCHED_DATABASE_NAME "ScheduleDatabase"
#define SCHED_JOB_STARTED "Job Started"
#define SCHED_ABORTED_TEXT "Scheduler aborted whilst job running"
#define SCHED_TABLE_COUNT 14

/* Phase word: the phase number in the low 24 bits, the retry number in the high 8. */
#define SCHED_PHASE_NUMBER(word) ((int32_t)((uint32_t)(word)&0xffffffu))

/* JOB_INSTANCE "i;i;i;o;b;": one run of one phase of a job. */
typedef struct SchedJobInstanceO {
    int32_t jobId;    /* i */
    int32_t phase;    /* i: phase word */
    int32_t instance; /* i: instance number */
    void* sessionId;  /* o: OBJ_UNIQUE */
    int32_t flag;     /* b */
} SchedJobInstanceO;

typedef struct SchedInstanceO {
    int32_t id;           /* i: record id */
    int32_t jobId;        /* i */
    int32_t lastInstance; /* i: the last number given (the first is 1) */
    void* extension;      /* o: null */
} SchedInstanceO;

typedef struct SchedPhaseInfoO {
    int32_t id;                  /* i: record id in "Scheduled Phases" */
    SchedJobInstanceO* instance; /* o: JOB_INSTANCE */
    void* jobManager;            /* o: MSG_ADDRESS, null until started */
    int32_t taskCookie;          /* i */
    int32_t nextRunTime;         /* i: server time, -1 for none */
    int32_t lastRunTime;         /* i: -1 for none */
    int32_t harvested;           /* b */
    int32_t completionStatus;    /* i */
    int32_t onHold;              /* b */
    ListO* extension;            /* o */
} SchedPhaseInfoO;

typedef struct SchedChangesO {
    int32_t id;         /* i: record id */
    int32_t jobId;      /* i */
    int32_t instanceId; /* i */
    int32_t phaseId;    /* i: phase word */
    int32_t date;       /* i: server time */
    char* message;      /* s */
    void* sessionId;    /* o: OBJ_UNIQUE */
    void* extension;    /* o: null */
} SchedChangesO;

/* JOB_INSTANCE_DATA "i;i;i;o;o;o;" as "InstanceData" keeps it: at most one per job and
 * instance. */
typedef struct SchedInstanceDataO {
    int32_t id;       /* i: record id (0 as the job manager sends it) */
    int32_t jobId;    /* i */
    int32_t instance; /* i */
    void* backups;    /* o: the backups the run wrote */
    void* pluginData; /* o */
    ListO* extension; /* o: JOB_TRANSFER_STATS, SCHED_ORIGINAL_INSTANCE */
} SchedInstanceDataO;

/* JOB_TRANSFER_STATS "I;i;i;o;i;": what one instance moved */
typedef struct JobTransferStatsO {
    int64_t bytes;        /* I: sum of the segments' lengths */
    int32_t transferTime; /* i: seconds */
    int32_t totalTime;    /* i: seconds */
    void* extension;      /* o */
    int32_t spare;        /* i: 0 */
} JobTransferStatsO;

/* DB_BACKUP_SIZE, the answer to a backup-size task, is DbBackupSizeO of database/dbbackup.h. */

/* SCHED_INST_STATUS "i;i;i;i;i;i;o;o;o;": one phase run of an instance status list */
typedef struct SchedInstStatusO {
    int32_t jobId;     /* i */
    int32_t instance;  /* i */
    int32_t phase;     /* i: phase word */
    int32_t startTime; /* i: Date of its "Job Started" */
    int32_t endTime;   /* i: Date of its latest later record, 0 while running */
    int32_t spare;     /* i: 0 */
    void* status;      /* o: OBJ_STRING, "Running" or that record's message */
    void* sessionId;   /* o */
    ListO* extension;  /* o: the instance's JOB_TRANSFER_STATS */
} SchedInstStatusO;

/* SCHED_NEW_PHASE_CONTEXT: a request to schedule one phase, one of many at once */
typedef struct SchedNewPhaseContextO {
    void** slot;         /* p: the caller's slot for the created phase entry (not owned) */
    int32_t jobId;       /* i */
    int32_t instance;    /* i: -1 for a new instance */
    int32_t phase;       /* i: phase word */
    int32_t nextRunTime; /* i: server time, -1 for none */
    int32_t lastRunTime; /* i */
    int32_t hold;        /* b */
    int32_t resume;      /* b */
    void* sessionId;     /* o: OBJ_UNIQUE */
    void* instructions;  /* o: extra instructions, or null */
    void* notifyOrigin;  /* o: extension 1 (SCHED_NOTIFY_ORIGIN), or null */
    void* original;      /* o: extension 2 (SCHED_ORIGINAL_INSTANCE), or null */
    ListO* extension;    /* o: work items: job type, JOB_OWNER, OBJ_STANZA, an earlier JOB_INSTANCE */
} SchedNewPhaseContextO;

/* SCHED_ORIGINAL_INSTANCE "o;o;": the run whose instance data a later or repeated run uses */
typedef struct SchedOriginalInstanceO {
    SchedJobInstanceO* instance; /* o: JOB_INSTANCE of the original run */
    void* extension;             /* o */
} SchedOriginalInstanceO;

typedef struct JobGuiSetRecordO {
    int32_t id;       /* i */
    char* name;       /* s */
    void* object;     /* o: the set data */
    ListO* extension; /* o */
} JobGuiSetRecordO;

typedef struct JobOwnerO {
    int32_t uid;     /* i */
    char* name;      /* s */
    void* extension; /* o */
} JobOwnerO;

typedef struct CompletionStatesExtensionO {
    ListO* results;      /* o: JOB_PHASE_COMPLETION_STATUS */
    ListO* acknowledged; /* o: JOB_PHASE_COMPLETION_STATUS */
    void* extension;     /* o */
} CompletionStatesExtensionO;

typedef struct JobPhaseCompletionStatusO {
    int32_t phase;  /* i: phase number */
    int32_t status; /* i: completion status */
} JobPhaseCompletionStatusO;

typedef struct SchedBackupSelectionSetInfoO {
    char* setName;    /* s */
    char* client;     /* s */
    char* plugin;     /* s */
    int32_t pluginNo; /* i: the plug-in's node value */
    void* record;     /* o: JOB_GUI_SET_RECORD when asked for */
} SchedBackupSelectionSetInfoO;

typedef struct SchedBackupSelectionSetListRequestO {
    int32_t reference;     /* i */
    char* client;          /* s: null for any */
    char* plugin;          /* s: null for any */
    char* setName;         /* s: null for any */
    int32_t clientsOnly;   /* b: bClientsOnly */
    int32_t pluginsOnly;   /* b: bPluginsOnly */
    int32_t includeRecord; /* b: bIncludeSetRecord */
    ListO* extension;      /* o: SCHED_SET_FILTER_COPIES_EXTENSION, ... */
} SchedBackupSelectionSetListRequestO;

typedef struct SchedSetFilterCopiesExtensionO {
    int32_t omitCopies; /* b: bOmitCopies */
    void* extension;    /* o */
} SchedSetFilterCopiesExtensionO;

/* ---- the database as a whole ---- */
int32_t SchedDbInitialize(void);
void SchedDbClose(void);
/* SchedDbIsOpen - 1 while the database and its tables are open */
int32_t SchedDbIsOpen(void);
/* SchedDbMonitorObjects - counts into `counts` (ObjGetZeroedObjectCounts) the objects the
 * database handle and the table handles hold and traces them at `level`; flags: 0 */
int32_t SchedDbMonitorObjects(int32_t level, ObjCountsT* counts, int32_t flags);

/* ---- jobs ---- */
int32_t SchedDbAddJob(int32_t* id, JobRecordO* record);
int32_t SchedDbModifyJob(JobRecordO* record);
int32_t SchedDbDeleteJob(int32_t jobId);
int32_t SchedDbGetJob(JobRecordO** out, int32_t jobId);
/* LISTs of JOB_RECORD in Id order: of one type (-1 for every type; all not 1: only those
 * whose description is switched on), of a LIST of OBJ_INTEGER types (switched on), of a
 * type and a title (ignoring case). */
int32_t SchedDbGetJobList(ListO** out, int32_t type, int32_t all);
int32_t SchedDbGetJobListByTypes(ListO** out, ListO* types);
int32_t SchedDbFindJobsByTitle(ListO** out, int32_t type, const char* title);
/* SchedDbCountUserJobs - the jobs whose JOB_OWNER is the uid (0 when the walk fails) */
int32_t SchedDbCountUserJobs(int32_t uid);

/* Owner reassignment: every job of oldUid given to newUid and newUserName. */
typedef struct SchedReassignContextT {
    int32_t oldUid;
    int32_t newUid;
    const char* newUserName;
} SchedReassignContextT;
int32_t SchedDbReassignJobOwner(SchedReassignContextT* context);

/* Bulk forms. A list item names its record by an OBJ_INTEGER id or by a record (its first
 * field is its Id). The failed place gets a LIST of the items that failed (null when none
 * failed); the result is 1 only when none failed. SchedDbGetJobs and
 * SchedDbGetPoliciesByName take the keys found out of the given list, which keeps those
 * not found. SchedDbSelectPolicyJobs moves the records whose POLICY_NAME_EXTENSION names a
 * stored policy into the out list; 1 when at least one moved. */
int32_t SchedDbGetJobs(ListO** out, ListO* ids);
int32_t SchedDbModifyJobs(ListO** failed, ListO* records);
int32_t SchedDbDeleteJobs(ListO** failed, ListO* ids);
int32_t SchedDbSelectPolicyJobs(ListO** out, ListO* records);
int32_t SchedDbAddScheduledPhases(ListO** failed, ListO* phases);
int32_t SchedDbModifyScheduledPhases(ListO** failed, ListO* phases);
int32_t SchedDbDeleteScheduledPhases(ListO** failed, ListO* ids);

/* ---- policies ("Policies": names unique without case; a policy object's first field is
 * its name) ---- */
int32_t SchedDbAddPolicy(void* policy);
int32_t SchedDbGetPolicy(void** out, const char* name);
int32_t SchedDbModifyPolicy(const char* name, void* policy);
int32_t SchedDbDeletePolicy(const char* name);
int32_t SchedDbGetPolicyList(ListO** out);
int32_t SchedDbGetPoliciesByName(ListO** out, ListO* names);

/* ---- scheduled phases ---- */
int32_t SchedDbAddScheduledPhase(SchedPhaseInfoO* phase);
int32_t SchedDbModifyScheduledPhase(SchedPhaseInfoO* phase);
int32_t SchedDbDeleteScheduledPhase(int32_t id);
int32_t SchedDbGetPhaseScheduleStanza(StnzT** out, int32_t jobId, int32_t phase);
int32_t SchedDbGetDuplicationScheduleSet(char** name, int32_t jobId);
/* SchedDbLoadScheduleStanzas - adds to each request's extension list the OBJ_STANZA of its
 * phase (an empty stanza when none applies); 0 only for a list that is not one of requests */
int32_t SchedDbLoadScheduleStanzas(ListO* requests);
/* SchedDbAssignInstances - a request of instance -1 gets the job's next instance number and
 * a new session id; one with an instance gets a copy of its session id set to its phase
 * number. A number that cannot be written fails the request (its instance stays -1) and the
 * result is 0; the other requests are served. */
int32_t SchedDbAssignInstances(ListO* requests);

/* ---- history ---- */
int32_t SchedDbAddChange(int32_t jobId, int32_t instance, int32_t phase, const char* message,
                         void* sessionId);
/* SchedDbAddChangeAt - the same with a given date (the seeding tool and tests) */
int32_t SchedDbAddChangeAt(int32_t jobId, int32_t instance, int32_t phase, const char* message,
                           void* sessionId, int32_t date);
int32_t SchedDbGetLastStartTime(int32_t* time, int32_t jobId);
int32_t SchedDbPurgeHistory(int32_t otherDays, int32_t reportDays);
/* Where SchedDbLoadHistoryView hands the history records: the job views register a hook
 * (null: none). A hook that returns 0 ends the load with failure. */
typedef int32_t (*SchedHistoryViewHookT)(int32_t jobId, int32_t instance, int32_t phase, const char* message,
                                         int32_t date, void* sessionId);
void SchedDbSetHistoryViewHook(SchedHistoryViewHookT hook);
/* SchedDbLoadHistoryView - every record but "Job Started" to the hook, in Id order */
int32_t SchedDbLoadHistoryView(void);
/* SchedDbGetHistory - a LIST of every SCHED_CHANGES record in Id order */
int32_t SchedDbGetHistory(ListO** out);

/* SchedDbGetInstanceStatusList - the runs whose "Job Started" is dated from `from` to `to`
 * (0: no end), grouped by job and instance; records of runs started before `from` are
 * left out. */
int32_t SchedDbGetInstanceStatusList(ListO** out, int32_t from, int32_t to);

/* ---- instance numbers and instance data ---- */
int32_t SchedDbNextInstanceNumber(int32_t jobId);
int32_t SchedDbGetInstanceData(SchedInstanceDataO** out, SchedJobInstanceO* instance);
int32_t SchedDbStoreInstanceData(SchedInstanceDataO* record);
int32_t SchedDbDeleteInstanceData(int32_t jobId, int32_t instance);
/* SchedDbAttachOriginalInstances - a request whose extension list holds the JOB_INSTANCE
 * of an earlier run gets in its field `original` the SCHED_ORIGINAL_INSTANCE of that run's
 * instance data, or a new one naming that run; the JOB_INSTANCE leaves the list */
int32_t SchedDbAttachOriginalInstances(ListO* requests);

/* ---- completion states (the bookkeeping the recovery uses) ---- */
/* SchedJobSetCompletionStatus - the phase's completion code recorded in its job; a job of a
 * policy hands it on to the policy's status at once */
int32_t SchedJobSetCompletionStatus(SchedJobInstanceO* instance, int32_t status);
/* SchedJobSetCompletionStatusInto - the same, a job of a policy appending its
 * SCHED_POLICY_STATUS_UPDATE to the list instead (handed on at once when it is null) */
int32_t SchedJobSetCompletionStatusInto(SchedJobInstanceO* instance, int32_t status, ListO* updates);

/* ---- sets ---- */
int32_t SchedDbFindSetTable(void** table, const char* name);
int32_t SchedDbGetSet(JobGuiSetRecordO** out, const char* name, const char* table);
int32_t SchedDbGetSetNameList(ListO** out, const char* table, void* filter);
int32_t SchedDbGetAllSets(ListO** out, const char* table);
int32_t SchedDbAddSet(int32_t* id, void* authorisation, JobGuiSetRecordO* record, const char* table);
int32_t SchedDbModifySet(void* authorisation, JobGuiSetRecordO* record, const char* table);
int32_t SchedDbDeleteSet(const char* name, const char* table);
int32_t SchedDbFindBackupSelectionSets(ListO** out, SchedBackupSelectionSetListRequestO* filter);

/* Where set events go: AudRaiseEventWithMsg unless a test sets another sink (null
 * restores it); the user name of an authorisation likewise (AudGetUser). */
typedef int32_t (*SchedEventSinkT)(const char* name, const char* eventClass, const char* text);
typedef char* (*SchedUserNameT)(void* authorisation); /* a pool string, or null for "Unknown" */
void SchedDbSetEventSink(SchedEventSinkT sink);
void SchedDbSetUserNameSource(SchedUserNameT source);

/* ---- backup and restore of the whole database ----
 * SchedDbRestore closes the database and rebuilds it from the restore messages of the
 * source (DB_DATABASE_MSG ... DB_END_MARKER_MSG, 2810 to 2814). Success leaves it closed for
 * the next start of the scheduler. A failed restore leaves the old files and reopens them;
 * when even that fails the process ends: it never serves without its database.
 * SchedDbRestoreFrom is the same with any source of backup objects; SchedDbRestoreObject
 * takes the backup object out of one restore message (0 for any other message). */
int32_t SchedDbRestore(MsgAddressO* source, int32_t flag);
/* SchedDbSendBackupSize sends DB_BACKUP_SIZE_MSG (2801) on the channel: 10485760 bytes plus
 * the serialised size of every record and side-file chunk of a backup walk. SchedDbBackup writes the database
 * to the agent; messages that arrive meanwhile are handled after it, in their order. */
int32_t SchedDbSendBackupSize(MsgAddressO* channel);
/* SchedDbBackupSizeEstimate - the figures SchedDbSendBackupSize sends */
int32_t SchedDbBackupSizeEstimate(int64_t* bytes, int32_t* objects);
int32_t SchedDbBackup(MsgAddressO* destination, const UniqueT* backupId);
int32_t SchedDbRestoreFrom(DbRestoreSourceT source, void* data);
int32_t SchedDbRestoreObject(void** out, MsgMessageO* message);

/* ---- objects ---- */
int32_t SchedJobInstanceCreate(SchedJobInstanceO** out, int32_t jobId, int32_t phase, int32_t instance);
int32_t SchedPhaseInfoCreate(SchedPhaseInfoO** out, int32_t jobId, int32_t phase, int32_t instance,
                             int32_t nextRunTime);

#ifdef __cplusplus
}
#endif

#endif
