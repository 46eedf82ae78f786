/*
 * NAME
 *      schedfetch - the job and its instance data for job managers and other requesters
 *
 * SYNOPSIS
 *      int32_t SchedGetJobHandler(MsgMessageO* message, void* cookie);
 *      int32_t SchedRequestInstanceDataHandler(MsgMessageO* message, void* cookie);
 *      int32_t SchedStoreInstanceDataHandler(MsgMessageO* message, void* cookie);
 *
 *      int32_t SchedGetJobAnswer(SchedGetJobReplyO** out, MsgMessageO* message);
 *      int32_t SchedInstanceDataAnswer(SchedInstanceDataReplyO** out, MsgMessageO* message);
 *      int32_t SchedStoreInstanceDataAnswer(MsgMessageO* message);
 *
 * DESCRIPTION
 *      The handlers answer SCHED_GET_JOB_REQUEST_MSG with SCHED_GET_JOB_REPLY_MSG,
 *      SCHED_REQUEST_INSTANCE_DATA_MSG with SCHED_INSTANCE_DATA_MSG and
 *      SCHED_STORE_INSTANCE_DATA_MSG with SCHED_STORED_INSTANCE_DATA_MSG. The *Answer
 *      functions do the work of each and say whether a reply is due (1) and, for the first
 *      two, what it holds; a malformed or refused body gets none.
 *
 *      A job is served on a channel with an authorisation when the channel's user may view
 *      jobs of its type ("VIEW_BACKUP_JOBS", "VIEW_RESTORE_JOBS"); otherwise only to a
 *      process of this machine that did not come through a proxy. Instance data is served
 *      only to such local processes, and stored only from the job manager of an active
 *      phase of that job and instance.
 */
#ifndef HV_SCHEDULER_SCHEDFETCH_H
#define HV_SCHEDULER_SCHEDFETCH_H

#include <stdint.h>

#include "core/msgbase.h"
#include "messages/jobfetch.h"

#ifdef __cplusplus
extern "C" {
#endif

int32_t SchedGetJobHandler(MsgMessageO* message, void* cookie);
int32_t SchedRequestInstanceDataHandler(MsgMessageO* message, void* cookie);
int32_t SchedStoreInstanceDataHandler(MsgMessageO* message, void* cookie);

int32_t SchedGetJobAnswer(SchedGetJobReplyO** out, MsgMessageO* message);
int32_t SchedInstanceDataAnswer(SchedInstanceDataReplyO** out, MsgMessageO* message);
int32_t SchedStoreInstanceDataAnswer(MsgMessageO* message);

#ifdef __cplusplus
}
#endif

#endif
