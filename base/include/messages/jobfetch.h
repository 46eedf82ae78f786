/*
 * NAME
 *      jobfetch - the job and instance-data requests a job manager sends to the scheduler
 *
 * DESCRIPTION
 *      SCHED_GET_JOB_REQUEST "i;i;" (SCHED_GET_JOB_REQUEST_MSG) and its reply
 *      SCHED_GET_JOB_REPLY "i;b;s;o;" (SCHED_GET_JOB_REPLY_MSG); SCHED_REQUEST_INSTANCE_DATA
 *      "o;o;" (SCHED_REQUEST_INSTANCE_DATA_MSG) and its reply SCHED_INSTANCE_DATA "o;o;"
 *      (SCHED_INSTANCE_DATA_MSG). A store (SCHED_STORE_INSTANCE_DATA_MSG) carries a
 *      JOB_INSTANCE_DATA and is answered by SCHED_STORED_INSTANCE_DATA_MSG without a body.
 *      The scheduler and the job manager share these definitions.
 */
#ifndef HV_MESSAGES_JOBFETCH_H
#define HV_MESSAGES_JOBFETCH_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SchedGetJobRequestO {
    int32_t tag;   /* i: returned in the reply */
    int32_t jobId; /* i */
} SchedGetJobRequestO;

typedef struct SchedGetJobReplyO {
    int32_t tag;     /* i */
    int32_t success; /* b */
    char* text;      /* s: not set */
    void* record;    /* o: JOB_RECORD, null when success is false */
} SchedGetJobReplyO;

typedef struct SchedRequestInstanceDataO {
    void* requester; /* o: returned unchanged */
    void* instance;  /* o: JOB_INSTANCE whose data is wanted */
} SchedRequestInstanceDataO;

typedef struct SchedInstanceDataReplyO {
    void* requester; /* o */
    void* data;      /* o: JOB_INSTANCE_DATA, null when there is none */
} SchedInstanceDataReplyO;

#ifdef __cplusplus
}
#endif

#endif
