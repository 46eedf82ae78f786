/*
 * NAME
 *      schedlists - the scheduler's in-memory job list and scheduled-phase list
 *
 * SYNOPSIS
 *      int32_t SchedJobListInitialize(void);
 *      int32_t SchedAddJobToList(JobRecordO* record);
 *      JobRecordO* SchedFindJobInList(int32_t jobId);
 *      int32_t SchedAddScheduledPhaseToList(SchedPhaseInfoO* phase);
 *      SchedPhaseInfoO* SchedFindScheduledPhase(int32_t jobId, int32_t phase);
 *      int32_t SchedRemoveScheduledPhaseFromList(SchedPhaseInfoO* phase);
 *      int32_t SchedScheduledPhaseCount(void);
 *      void    SchedJobListRelease(void);
 *
 * DESCRIPTION
 *      The lists that the start-up load of the schedule database fills. The job list keeps
 *      one reference to each job record, by job id (a record added again replaces the
 *      earlier one); the scheduled-phase list keeps one reference to each waiting phase,
 *      at most one per job and phase word. SchedFind* hand out the list's own object (no
 *      reference). The per-phase schedule list of a job is read from its description: the
 *      phase's schedule set name when it names one, else its "Schedule" stanza.
 */
#ifndef HV_SCHEDULER_SCHEDLISTS_H
#define HV_SCHEDULER_SCHEDLISTS_H

#include <stdint.h>

#include "jobs/jobrecord.h"
#include "scheduler/scheddb.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t SchedJobListInitialize(void);
void SchedJobListRelease(void);
int32_t SchedAddJobToList(JobRecordO* record);
int32_t SchedRemoveJobFromList(int32_t jobId);
JobRecordO* SchedFindJobInList(int32_t jobId);
int32_t SchedJobCount(void);
int32_t SchedAddScheduledPhaseToList(SchedPhaseInfoO* phase);
SchedPhaseInfoO* SchedFindScheduledPhase(int32_t jobId, int32_t phase);
int32_t SchedRemoveScheduledPhaseFromList(SchedPhaseInfoO* phase);
int32_t SchedScheduledPhaseCount(void);
/* SchedGetScheduledPhaseList - a new LIST holding every waiting phase (one reference each) */
int32_t SchedGetScheduledPhaseList(ListO** out);
/* SchedAbortAllActiveJobs - asks every active job to abort; the number asked */
int32_t SchedAbortAllActiveJobs(void);
/* SchedScheduledPhaseAt - the n-th waiting phase (from 0), borrowed, or null */
SchedPhaseInfoO* SchedScheduledPhaseAt(int32_t n);
/* SchedGetJobIds - a new LIST of OBJ_INTEGER, the listed job ids in ascending order */
int32_t SchedGetJobIds(ListO** out);

#ifdef __cplusplus
}
#endif

#endif
