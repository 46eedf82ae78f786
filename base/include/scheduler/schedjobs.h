/*
 * NAME
 *      schedjobs - phases that fall due, the active and pending lists, job-manager tasks,
 *      triggers and retries
 *
 * SYNOPSIS
 *      int32_t SchedCreateScheduledPhase(SchedPhaseInfoO** out, int32_t jobId, int32_t instance,
 *                                        int32_t phase, int32_t nextRunTime, int32_t previous,
 *                                        int32_t hold, int32_t resume, void* sessionId,
 *                                        void* instructions, void* extension1, void* extension2);
 *      int32_t SchedSchedulePhase(int32_t jobId, int32_t instance, int32_t phase, int32_t previous,
 *                                 int32_t hold, int32_t resume, void* sessionId);
 *      int32_t SchedUpdateNextJobAlarm(void);
 *      void    SchedCheckScheduledJobs(void);
 *      int32_t SchedAlarmPassLeftDue(void);
 *      void    SchedStartPendingPhases(void);
 *      void    SchedStartJobManager(SchedJobInstanceO* instance, int32_t taskId, int32_t resume,
 *                                   void* instructions);
 *      int32_t SchedRetryPhase(SchedPhaseInfoO* phase);
 *      int32_t SchedActivateTrigger(MsgMessageO* message, void* cookie);
 *      int32_t SchedActivateTriggerAndWait(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      The scheduled-phase list (schedlists) is sorted by run time, then priority, each time
 *      the next-job alarm is set; the alarm fires at the first run time. Due phases are
 *      refused (held, a previous instance still active, an owner without EXECUTE_JOB, a
 *      backup index in use), deferred while scheduling is paused, or started: they leave the
 *      table, enter the active and the pending list, and their next regular run is
 *      scheduled. The pending list is ordered by priority, then run time; its head is given
 *      to a "Job Manager" task while fewer than scheduler.cfg [Jobs] "Maximum Active" (32)
 *      phases have one. Task ids count from 1000.
 *
 *      A refused start raises "Job Finished" with completion 0 (failed). A phase whose job
 *      record is gone when its task is to be given leaves the active list with completion 0
 *      and a history record, may be retried, and frees its slot.
 *
 *      Retry runs carry the retry number in the high 8 bits of the phase word; their counter
 *      (SCHED_PHASE_RETRY) is stored with the retry's record, so it survives a restart.
 *      "Job Retries" above 255 counts as 255. The retry time is the server time plus
 *      "Retry Delay", rounded up to a whole minute.
 *
 *      An empty or absent trigger name starts nothing. A trigger-and-wait whose phase is
 *      refused at its due time is answered at once with SCHED_TRIGGER_AND_WAIT_RESULT_MSG
 *      (1436) and completion 0.
 *
 *      Trace tag SCHEDLST.
 *
 *      KIND                            FORMAT    BODY
 *      SCHED_JOB_INTERFACE_ARGS        o;o;o;    SchedJobInterfaceArgsO
 *      SCHED_PHASE_RETRY               i;o;      SchedPhaseRetryO
 *      SCHED_RESUME                    b;        SchedResumeO
 *      SCHED_EXTRA_PHASE_INSTRUCTIONS  o;o;      SchedExtraPhaseInstructionsO
 *      SCHED_TRIGGER_REPLY             s;b;s;    SchedTriggerReplyO
 *      SCHED_WAITING_TRIGGER           o;o;      SchedWaitingTriggerO
 *      JOB_COMPLETED_EVENT_CONTEXT     i;i;i;o;  JobCompletedEventContextO
 */
#ifndef HV_SCHEDULER_SCHEDJOBS_H
#define HV_SCHEDULER_SCHEDJOBS_H

#include <stdint.h>

#include "core/msgbase.h"
#include "scheduler/scheddb.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SCHED_FIRST_TASK_COOKIE 1000
#define SCHED_RETRY_SHIFT 24

typedef struct SchedJobInterfaceArgsO {
    SchedJobInstanceO* instance; /* o: JOB_INSTANCE */
    JobOwnerO* owner;            /* o: JOB_OWNER, or null */
    void* instructions;          /* o: extra instructions, or null */
} SchedJobInterfaceArgsO;

typedef struct SchedPhaseRetryO {
    int32_t count; /* i: retries scheduled so far */
    void* spare;   /* o */
} SchedPhaseRetryO;

typedef struct SchedResumeO {
    int32_t resume; /* b */
} SchedResumeO;

typedef struct SchedExtraPhaseInstructionsO {
    void* object; /* o: handed to the job manager */
    void* spare;  /* o */
} SchedExtraPhaseInstructionsO;

typedef struct SchedTriggerReplyO {
    char* unused;    /* s: never set */
    int32_t success; /* b */
    char* error;     /* s: null on success */
} SchedTriggerReplyO;

typedef struct SchedWaitingTriggerO {
    SchedPhaseInfoO* phase; /* o: the entry the trigger made */
    MsgAddressO* waiter;    /* o: where the result goes */
} SchedWaitingTriggerO;

typedef struct JobCompletedEventContextO {
    int32_t jobId;   /* i */
    int32_t type;    /* i */
    int32_t status;  /* i: completion state (low byte) */
    void* extension; /* o */
} JobCompletedEventContextO;

/* ---- scheduled phases ---- */
int32_t SchedGetDefaultJobPriority(int32_t jobType);
/* SchedPhasePriority - the phase's SCHEDULE_PRIORITY_EXT, 50 without one */
int32_t SchedPhasePriority(const SchedPhaseInfoO* phase);
int32_t SchedCreateScheduledPhase(SchedPhaseInfoO** out, int32_t jobId, int32_t instance, int32_t phase,
                                  int32_t nextRunTime, int32_t previous, int32_t hold, int32_t resume,
                                  void* sessionId, void* instructions, void* extension1, void* extension2);
int32_t SchedSchedulePhase(int32_t jobId, int32_t instance, int32_t phase, int32_t previous, int32_t hold,
                           int32_t resume, void* sessionId);
/* SchedRemoveScheduledPhase - out of the list and its record out of the table */
int32_t SchedRemoveScheduledPhase(SchedPhaseInfoO* phase);
/* SchedUnschedulePhase - the entry of {job id, phase word, instance}, removed; the alarm re-armed */
int32_t SchedUnschedulePhase(SchedJobInstanceO* key);
/* SchedUpdateNextJobAlarm - the next-job alarm set for the earliest scheduled phase, and never
 * later than a few seconds ahead, so that a domain time moved by the time server is seen */
int32_t SchedUpdateNextJobAlarm(void);
/* SchedSortScheduledPhases - the scheduled-phase list in run-time, then priority order */
void SchedSortScheduledPhases(void);
void SchedCheckScheduledJobs(void);
/* SchedAlarmPassLeftDue - how many due phases the last pass of SchedCheckScheduledJobs left for
 * the next one when its time ran out (0 when it looked at every one) */
int32_t SchedAlarmPassLeftDue(void);

/* SchedScheduleMultiplePhases - schedules a LIST of SCHED_NEW_PHASE_CONTEXT (sorted by job
 * id), each request's slot getting its entry (one reference); the requests that could not be
 * scheduled come back in a new LIST in failed (null when none). A held request without run
 * time is not scheduled and not failed. */
int32_t SchedScheduleMultiplePhases(ListO** failed, ListO* requests);
int32_t SchedAddScheduledPhasesToList(ListO* phases);
/* SchedReScheduleJobsWithSet - after a set of the table was modified (previous: the record
 * before, or null) */
int32_t SchedReScheduleJobsWithSet(const char* name, JobGuiSetRecordO* previous, const char* tableName);

int32_t SchedFindScheduledPhaseIgnoreFlags(int32_t jobId, int32_t number, SchedPhaseInfoO** out);
/* SchedGetScheduledPhaseOfJob - the run time and hold of the job's first waiting phase */
int32_t SchedGetScheduledPhaseOfJob(int32_t* nextRunTime, int32_t* onHold, int32_t jobId);
/* SchedHoldPhase, SchedReleasePhase - of the entry of {job id, phase word}; logs 100512, 100513 */
int32_t SchedHoldPhase(SchedJobInstanceO* key);
int32_t SchedReleasePhase(SchedJobInstanceO* key);
/* SchedSetPhasesOnHold - the same for a LIST of entries, one bulk rewrite, no log */
int32_t SchedSetPhasesOnHold(ListO* phases, int32_t flag);

/* ---- the job list: its entries are the job records ---- */
int32_t SchedFindJobInfo(JobRecordO** out, int32_t jobId);
/* SchedGetJobTitle, SchedGetJobPluginName - "(Unknown title)", "(Unknown plugin)" when not listed */
const char* SchedGetJobTitle(int32_t jobId);
const char* SchedGetJobPluginName(int32_t jobId);
/* SchedGetJobInfos - a new LIST of the listed records of a LIST of OBJ_INTEGER ids */
int32_t SchedGetJobInfos(ListO** out, ListO* ids);
int32_t SchedRemoveJobsFromList(ListO* ids);
/* SchedSetJobRunStatusText - the status text of a running phase; null removes it */
int32_t SchedSetJobRunStatusText(SchedJobInstanceO* key, const char* text);
/* SchedGetJobRunStatusText - a new pool string, when a text is set */
int32_t SchedGetJobRunStatusText(char** out, SchedJobInstanceO* key);
void SchedClearRunStatusTexts(void);
/* SchedPurgeOldJobs - deletes the jobs with nothing to come whose last start is older than
 * the days (nothing below 1 day; a job that never started stays); the number deleted */
int32_t SchedPurgeOldJobs(int32_t days);

/* ---- active and pending phases ---- */
int32_t SchedAddActivePhase(SchedPhaseInfoO* phase);
int32_t SchedRemoveActivePhase(SchedPhaseInfoO* phase);
SchedPhaseInfoO* SchedFindActivePhase(int32_t jobId, int32_t phase);
int32_t SchedJobIsActive(int32_t jobId);
int32_t SchedJobIsActiveOrQueued(int32_t jobId);
int32_t SchedAddPendingPhase(SchedPhaseInfoO* phase);
int32_t SchedRemovePendingPhase(SchedPhaseInfoO* phase);
/* The n-th active phase (from 0), or null. */
SchedPhaseInfoO* SchedActivePhaseAt(int32_t n);
/* The active phase whose job manager is the address, or null. */
SchedPhaseInfoO* SchedFindActivePhaseByManager(const MsgAddressO* address);
/* SchedFromLocalProcess - 1 when the message came from a process of this machine, neither on
 * a channel nor through a proxy */
int32_t SchedFromLocalProcess(MsgMessageO* message);
/* SchedSenderActivePhase - the active phase whose job manager, a local process, sent the
 * message; null for any other sender */
SchedPhaseInfoO* SchedSenderActivePhase(MsgMessageO* message);
/* Sends the completion to every process that waits for the phase; how many were answered. */
int32_t SchedAnswerWaiters(SchedPhaseInfoO* phase, int32_t completion);
/* Removes the first waiting item of the process; 1 when there was one. */
int32_t SchedRemoveWaiter(const MsgAddressO* waiter);
int32_t SchedActivePhaseCount(void);
int32_t SchedPendingPhaseCount(void);
/* SchedPendingPhaseAt - the n-th pending phase (from 0), borrowed, or null */
SchedPhaseInfoO* SchedPendingPhaseAt(int32_t n);
void SchedStartPendingPhases(void);
int32_t SchedJobIndexInUse(SchedJobInstanceO* instance);
void SchedActiveListRelease(void);

/* ---- pause ---- */
void SchedDeferPhase(SchedPhaseInfoO* phase);
void SchedResumeDeferredPhases(void);
void SchedSetPaused(int32_t paused);

/* ---- the job manager, triggers, retries ---- */
void SchedStartJobManager(SchedJobInstanceO* instance, int32_t taskId, int32_t resume, void* instructions);
int32_t SchedRetryPhase(SchedPhaseInfoO* phase);
/* SchedRetryRunTime - now plus the delay, rounded up to a whole minute */
int32_t SchedRetryRunTime(int32_t now, int32_t delay);
int32_t SchedActivateTrigger(MsgMessageO* message, void* cookie);
int32_t SchedActivateTriggerAndWait(MsgMessageO* message, void* cookie);
/* SchedJobTriggerName - the trigger name of a job record, or null */
const char* SchedJobTriggerName(JobRecordO* record);
int32_t SchedCheckPrivilegeForUid(int32_t uid, const char* privilege);

/* Who answers SchedCheckPrivilegeForUid: the auditor unless a test sets a source (null
 * restores it). */
typedef int32_t (*SchedUidPrivilegeT)(int32_t uid, const char* privilege);
void SchedSetUidPrivilegeSource(SchedUidPrivilegeT source);

/* Where job events go: the auditor unless a test sets a sink (null restores it). */
typedef int32_t (*SchedJobEventSinkT)(const char* name, const char* eventClass, const char* text);
void SchedSetJobEventSink(SchedJobEventSinkT sink);
SchedJobEventSinkT SchedGetJobEventSink(void);
int32_t SchedRaiseJobEvent(const char* name, const char* text);

#ifdef __cplusplus
}
#endif

#endif
