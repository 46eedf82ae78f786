/*
 * NAME
 *      schedstart - the schedule manager's start-up pieces: the held task messages, the
 *      handler table, the stop handler, the job-submission translator and the GUI channels
 *
 * SYNOPSIS
 *      int32_t SchedHoldTaskMessage(MsgMessageO* message, void* cookie);
 *      int32_t SchedInstallHandlers(void);
 *      int32_t SchedStopHandler(MsgMessageO* message, void* cookie);
 *      int32_t SchedJobSubmissionTranslator(void** variable);
 *      int32_t SchedRegisterTranslators(void);
 *      int32_t SchedChannelConnected(MsgMessageO* message, void* cookie);
 *      int32_t SchedChannelDown(MsgMessageO* message, void* cookie);
 *      int32_t SchedTaskHandler(MsgMessageO* message, void* cookie);
 *      void    SchedLogObjectUsage(int32_t level);
 *
 * DESCRIPTION
 *      Until SchedInstallHandlers runs, every PMGR_TASK_MSG is held in the start-up queue
 *      (SchedHoldTaskMessage keeps its own reference and returns 0, so that nothing else
 *      serves it meanwhile); SchedInstallHandlers
 *      registers the 56 rows of the handler table in table order and puts the held task
 *      messages back at the front of the receive queue in their order of arrival, so that
 *      they are served before anything that came later.
 *
 *      The stop handler takes PMGR_KILL_YOURSELF_MSG only from the local process manager
 *      (or the process itself); from anyone else it is traced and dropped. For the kill
 *      and the five messaging failures it logs 100534 "Stopped Schedule Manager", asks
 *      every active job to abort and returns 2, which ends the process with status 0.
 *
 *      SchedJobSubmissionTranslator turns a SCHED_JOB_SUBMISSION "b;o;o;" into a
 *      SCHED_JOB_SUBMISSION_EXT "b;o;o;b;o;" (fields 4 and 5 false and null): 2 when it
 *      replaced the object, 0 for any other shape ("munged format").
 *
 *      KIND                      FORMAT       BODY
 *      SCHED_JOB_SUBMISSION      b;o;o;       SchedJobSubmissionO
 *      SCHED_JOB_SUBMISSION_EXT  b;o;o;b;o;   SchedJobSubmissionExtO
 */
#ifndef HV_SCHEDULER_SCHEDSTART_H
#define HV_SCHEDULER_SCHEDSTART_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SchedJobSubmissionO {
    int32_t storeOnly; /* b */
    void* jobRecord;   /* o: JOB_RECORD */
    void* context;     /* o: echoed in the reply */
} SchedJobSubmissionO;

typedef struct SchedJobSubmissionExtO {
    int32_t storeOnly; /* b */
    void* jobRecord;   /* o: JOB_RECORD */
    void* context;     /* o */
    int32_t flag;      /* b */
    void* extension;   /* o */
} SchedJobSubmissionExtO;

/* The number of rows of the handler table. */
#define SCHED_HANDLER_COUNT 56

int32_t SchedHoldTaskMessage(MsgMessageO* message, void* cookie);
int32_t SchedInstallHandlers(void);
void SchedRemoveHandlers(void);
int32_t SchedStopHandler(MsgMessageO* message, void* cookie);
/* SchedStop - what the stop handler does, without ending the wait */
void SchedStop(void);
int32_t SchedJobSubmissionTranslator(void** variable);
int32_t SchedRegisterTranslators(void);
int32_t SchedChannelConnected(MsgMessageO* message, void* cookie);
int32_t SchedChannelDown(MsgMessageO* message, void* cookie);
int32_t SchedTaskHandler(MsgMessageO* message, void* cookie);
void SchedLogObjectUsage(int32_t level);
/* SchedGuiChannelCount - the GUIs that have a channel open to the scheduler */
int32_t SchedGuiChannelCount(void);
/* SchedHandlerTableType - the message type of row n (1 to 56), or -1 */
int32_t SchedHandlerTableType(int32_t n);

#ifdef __cplusplus
}
#endif

#endif
