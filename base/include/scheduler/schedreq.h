/*
 * NAME
 *      schedreq - the scheduler's smaller requests: job lists, the status list, jobs by
 *      title, run now, owner reassignment and the deletion of jobs, one or many
 *
 * SYNOPSIS
 *      int32_t SchedGetJobListHandler(MsgMessageO* message, void* cookie);            1426
 *      int32_t SchedGetJobListV2Handler(MsgMessageO* message, void* cookie);          1467
 *      int32_t SchedGetStatusListHandler(MsgMessageO* message, void* cookie);         1437
 *      int32_t SchedDoesNamedJobExistHandler(MsgMessageO* message, void* cookie);     1446
 *      int32_t SchedRunJobNowHandler(MsgMessageO* message, void* cookie);             1462
 *      int32_t SchedReassignJobOwnersHandler(MsgMessageO* message, void* cookie);     1478
 *      int32_t SchedDeleteJobHandler(MsgMessageO* message, void* cookie);             1475
 *      int32_t SchedDeleteJobs(char** text, SchedProgressContextO* progress, MsgAddressO* address,
 *                              ListO* ids, const char* user);
 *
 * DESCRIPTION
 *      Every reply carries the request's tag unchanged. The job lists ask the channel's user
 *      for VIEW_BACKUP_JOBS (type 1) or VIEW_RESTORE_JOBS (type 2); off a channel there is no
 *      user and those types are refused. The status list and the search by title apply the
 *      same two privileges when they come on a channel (instances and matches of a type the
 *      user may not view are left out, a refused search answers success false); off a
 *      channel they are served as asked. Run now is served for a process of this machine
 *      outside a proxy only (others are answered success false), reassignment only for the
 *      auditor of this machine, and deletion only on a channel whose user holds DELETE_JOB.
 *
 *      SchedDeleteJobs deletes the listed jobs that are neither active, deferred, scheduled
 *      nor members of a policy, in one operation on the Jobs table, reporting each step
 *      through the progress context to the GUI address and appending each error block to
 *      *text (a new pool string, or null when nothing was listed). 1 when at least one job
 *      was deleted; then it logs 100721 "Deleted %ld jobs" and raises one "Job Deleted".
 *
 *      KIND                                FORMAT       BODY
 *      SCHED_GET_JOB_LIST_REQUEST          i;i;         SchedGetJobListRequestO
 *      SCHED_GET_JOB_LIST_REPLY            i;b;s;i;o;   SchedGetJobListReplyO
 *      SCHED_GET_JOB_LIST_V2_REQUEST       o;o;         SchedGetJobListV2RequestO
 *      SCHED_GET_JOB_LIST_V2_REPLY         b;s;o;o;     SchedGetJobListV2ReplyO
 *      SCHED_GET_STATUS_LIST_REQUEST       i;o;         SchedGetStatusListRequestO
 *      SCHED_GET_STATUS_LIST_REPLY         i;b;o;o;     SchedTaggedListReplyO
 *      SCHED_DOES_NAMED_JOB_EXIST_REQUEST  i;s;i;o;     SchedDoesNamedJobExistRequestO
 *      SCHED_DOES_NAMED_JOB_EXIST_REPLY    i;b;o;o;     SchedTaggedListReplyO
 *      SCHED_RUN_JOB_NOW_REQUEST           i;o;o;       SchedRunJobNowRequestO
 *      SCHED_RUN_JOB_NOW_REPLY             b;i;o;       SchedRunJobNowReplyO
 *      SCHED_DELETE_JOB                    o;o;         SchedDeleteJobO
 *      SCHED_REASSIGN_JOB_OWNERS           i;i;s;o;     SchedReassignOwnersO (messages/msgsched.h)
 */
#ifndef HV_SCHEDULER_SCHEDREQ_H
#define HV_SCHEDULER_SCHEDREQ_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "messages/msgsched.h"
#include "scheduler/schedguimulti.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SchedGetJobListRequestO {
    int32_t tag;  /* i */
    int32_t type; /* i: job type */
} SchedGetJobListRequestO;

typedef struct SchedGetJobListReplyO {
    int32_t tag;     /* i */
    int32_t success; /* b */
    char* text;      /* s: not set */
    int32_t type;    /* i: the request's type */
    ListO* jobs;     /* o: LIST of JOB_RECORD */
} SchedGetJobListReplyO;

typedef struct SchedGetJobListV2RequestO {
    ListO* types;    /* o: LIST of OBJ_INTEGER */
    void* extension; /* o */
} SchedGetJobListV2RequestO;

typedef struct SchedGetJobListV2ReplyO {
    int32_t success; /* b */
    char* text;      /* s: not set */
    ListO* jobs;     /* o: LIST of JOB_RECORD */
    void* extension; /* o */
} SchedGetJobListV2ReplyO;

typedef struct SchedGetStatusListRequestO {
    int32_t tag;     /* i */
    void* extension; /* o */
} SchedGetStatusListRequestO;

/* The status list's and the search's reply: tag, success, list, extension. */
typedef struct SchedTaggedListReplyO {
    int32_t tag;     /* i */
    int32_t success; /* b */
    ListO* list;     /* o */
    void* extension; /* o */
} SchedTaggedListReplyO;

typedef struct SchedDoesNamedJobExistRequestO {
    int32_t tag;     /* i */
    char* title;     /* s */
    int32_t type;    /* i */
    void* extension; /* o */
} SchedDoesNamedJobExistRequestO;

typedef struct SchedRunJobNowRequestO {
    int32_t jobId;      /* i */
    void* instructions; /* o: extra instructions for the phase */
    void* extension;    /* o */
} SchedRunJobNowRequestO;

typedef struct SchedRunJobNowReplyO {
    int32_t success; /* b */
    int32_t jobId;   /* i */
    void* extension; /* o */
} SchedRunJobNowReplyO;

typedef struct SchedDeleteJobO {
    ListO* ids;      /* o: LIST of OBJ_INTEGER job ids */
    void* extension; /* o */
} SchedDeleteJobO;

int32_t SchedGetJobListHandler(MsgMessageO* message, void* cookie);
int32_t SchedGetJobListV2Handler(MsgMessageO* message, void* cookie);
int32_t SchedGetStatusListHandler(MsgMessageO* message, void* cookie);
int32_t SchedDoesNamedJobExistHandler(MsgMessageO* message, void* cookie);
int32_t SchedRunJobNowHandler(MsgMessageO* message, void* cookie);
int32_t SchedReassignJobOwnersHandler(MsgMessageO* message, void* cookie);
int32_t SchedDeleteJobHandler(MsgMessageO* message, void* cookie);
int32_t SchedDeleteJobs(char** text, SchedProgressContextO* progress, MsgAddressO* address, ListO* ids,
                        const char* user);

#ifdef __cplusplus
}
#endif

#endif
