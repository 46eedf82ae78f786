/*
 * NAME
 *      schedcomplete - the end of a job phase: start results, status reports, the finish
 *      report, the job manager's death, completion states, events and deletion on completion
 *
 * SYNOPSIS
 *      int32_t SchedJobManagerFinished(MsgAddressO* address, int32_t exitStatus, const char* text);
 *      int32_t SchedRecordPhaseChange(int32_t jobId, int32_t instance, int32_t phase, const char* text,
 *                                     void* sessionId);
 *      int32_t SchedRecordPhaseResult(SchedPhaseInfoO* phase, const char* text);
 *      int32_t SchedJobGetCompletionStatus(int32_t* out, int32_t jobId, int32_t phase,
 *                                          int32_t includeAcknowledged);
 *      int32_t SchedJobCompletionStatusOfRecord(int32_t* out, JobRecordO* record, int32_t phase,
 *                                               int32_t includeAcknowledged);
 *      int32_t SchedRecordPhaseResultList(ListO* items);
 *      int32_t SchedJobSetCompletionStatusList(ListO* items);
 *      int32_t SchedJobAcknowledgeErrors(int32_t jobId);
 *      int32_t SchedNextPhaseRunsAutomatically(int32_t jobId, int32_t phase);
 *      int32_t SchedRaiseJobCompletionEvents(int32_t status, int32_t jobId);
 *      int32_t SchedRaiseUserJobEvent(const char* key, const char* eventClass, const char* text,
 *                                     int32_t jobType, JobDescriptionO* description);
 *      int32_t SchedDeleteJobOnCompletion(int32_t jobId);
 *
 * DESCRIPTION
 *      Completion status of a phase: 0 failed, 1 completed, 2 with warnings, 3 aborted,
 *      4 stopped, 5 died; bit 31 set when the job manager asked that no further phase run.
 *      The handlers serve PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, SCHED_REPORT_JOB_STATUS_MSG,
 *      PMGR_PROCESS_DIED_MSG, JMGR_ABORT_JOB_MSG and JMGR_STOP_JOB_MSG. Reports, abort and
 *      stop requests count only from the job manager of an active phase.
 */
#ifndef HV_SCHEDULER_SCHEDCOMPLETE_H
#define HV_SCHEDULER_SCHEDCOMPLETE_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/msgwait.h"
#include "messages/jobstatus.h"
#include "scheduler/scheddb.h"

#ifdef __cplusplus
extern "C" {
#endif

#define SCHED_COMPLETION_FAILED 0
#define SCHED_COMPLETION_SUCCESS 1
#define SCHED_COMPLETION_WARNINGS 2
#define SCHED_COMPLETION_ABORTED 3
#define SCHED_COMPLETION_STOPPED 4
#define SCHED_COMPLETION_DIED 5
#define SCHED_COMPLETION_NO_MORE_PHASES 0x80000000u

/* SchedMapExitStatus - the completion status an exit status gives a phase whose status is
 * the current one */
int32_t SchedMapExitStatus(int32_t current, int32_t exitStatus);

int32_t SchedJobManagerFinished(MsgAddressO* address, int32_t exitStatus, const char* text);
int32_t SchedRecordPhaseChange(int32_t jobId, int32_t instance, int32_t phase, const char* text,
                               void* sessionId);
int32_t SchedRecordPhaseResult(SchedPhaseInfoO* phase, const char* text);
/* SCHED_JOB_PHASE_STATUS_UPDATE "o;s;i;": one phase's result, an item of the lists below */
typedef struct SchedJobPhaseStatusUpdateO {
    SchedJobInstanceO* instance; /* o: JOB_INSTANCE */
    char* text;                  /* s: the history text */
    int32_t status;              /* i: completion status */
} SchedJobPhaseStatusUpdateO;

int32_t SchedRecordPhaseResultList(ListO* items);
int32_t SchedJobSetCompletionStatusList(ListO* items);
int32_t SchedJobGetCompletionStatus(int32_t* out, int32_t jobId, int32_t phase, int32_t includeAcknowledged);
/* The same status read from a job record already in hand (a request's snapshot of the store). */
int32_t SchedJobCompletionStatusOfRecord(int32_t* out, JobRecordO* record, int32_t phase,
                                         int32_t includeAcknowledged);
int32_t SchedJobAcknowledgeErrors(int32_t jobId);
int32_t SchedNextPhaseRunsAutomatically(int32_t jobId, int32_t phase);
int32_t SchedRaiseJobCompletionEvents(int32_t status, int32_t jobId);
int32_t SchedRaiseUserJobEvent(const char* key, const char* eventClass, const char* text, int32_t jobType,
                               JobDescriptionO* description);
int32_t SchedDeleteJobOnCompletion(int32_t jobId);

int32_t SchedTaskReturnHandler(MsgMessageO* message, void* cookie);
int32_t SchedReportJobStatusHandler(MsgMessageO* message, void* cookie);
int32_t SchedProcessDiedHandler(MsgMessageO* message, void* cookie);
int32_t SchedJobManagerRequestHandler(MsgMessageO* message, void* cookie);

#ifdef __cplusplus
}
#endif

#endif
