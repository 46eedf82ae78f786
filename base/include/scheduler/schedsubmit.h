/*
 * NAME
 *      schedsubmit - job submission: the auditor's checks, validation, store and first phase
 *
 * SYNOPSIS
 *      int32_t SchedSubmitJobHandler(MsgMessageO* message, void* cookie);
 *      int32_t SchedSubmitJob(char** error, SchedJobSubmissionExtO* submission, MsgMessageO* message,
 *                             void* authorisation);
 *      int32_t SchedValidateJobRecord(char** error, JobRecordO* record);
 *      int32_t SchedCheckJobQuota(void* authorisation, int32_t newJobs);
 *      int32_t SchedUserMayAccessClient(void* authorisation, const char* client);
 *      int32_t SchedIsTrustedHookPlugin(void** authorisation, MsgMessageO* message);
 *      int32_t SchedIsHookPluginClient(const char* client, const char* plugin);
 *      int32_t SchedSendSubmitJobReply(MsgMessageO* message, SchedJobSubmissionExtO* submission,
 *                                      int32_t result, const char* error);
 *      int32_t SchedSubmitPhaseHandler(MsgMessageO* message, void* cookie);
 *      int32_t SchedCliSubmitJob(MsgMessageO* message, void* cliRequest);
 *
 * DESCRIPTION
 *      SCHED_SUBMIT_JOB_MSG (1401) is taken on a logged-on channel, or from a legacy client
 *      that hookplugs.cfg trusts; every request gets SCHED_SUBMIT_JOB_REPLY_MSG (1402).
 *      A modification of a stored job counts as no new job against the user's quota.
 *      hookplugs.cfg is read only when it is owned by the scheduler's user with mode 0600
 *      (else log 100540); its passwords are decrypted under scheduler.cfg [Jobs] "Hook Key".
 *      SCHED_SUBMIT_PHASE_MSG (1403) is served only for local processes outside a proxy.
 *      Error texts are new pool strings that the caller frees. Trace tag SCHEDSUB.
 *
 *      KIND                    FORMAT        BODY
 *      SCHED_SUBMIT_JOB_REPLY  b;b;s;s;i;o;  SchedSubmitJobReplyO
 *      SCHED_PHASE_SUBMISSION  o;o;          SchedPhaseSubmissionO
 *      SCHED_PHASE_SUBMITTED   b;i;s;o;      SchedPhaseSubmittedO
 */
#ifndef HV_SCHEDULER_SCHEDSUBMIT_H
#define HV_SCHEDULER_SCHEDSUBMIT_H

#include <stdint.h>

#include "core/msgbase.h"
#include "jobs/jobrecord.h"
#include "scheduler/schedstart.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SchedSubmitJobReplyO {
    int32_t success;   /* b */
    int32_t storeOnly; /* b */
    char* error;       /* s */
    char* title;       /* s */
    int32_t jobId;     /* i */
    void* context;     /* o: the requester's object */
} SchedSubmitJobReplyO;

typedef struct SchedPhaseSubmissionO {
    void* instance; /* o: JOB_INSTANCE */
    void* spare;    /* o */
} SchedPhaseSubmissionO;

typedef struct SchedPhaseSubmittedO {
    int32_t success; /* b */
    int32_t code;    /* i: 2321 on failure */
    char* error;     /* s */
    void* instance;  /* o: JOB_INSTANCE */
} SchedPhaseSubmittedO;

/* The key hookplugs.cfg passwords are encrypted under, unless scheduler.cfg says otherwise. */
#define SCHED_DEFAULT_HOOK_KEY "qzmvtrokehlwpda"

int32_t SchedSubmitJobHandler(MsgMessageO* message, void* cookie);
int32_t SchedSubmitJob(char** error, SchedJobSubmissionExtO* submission, MsgMessageO* message,
                       void* authorisation);
int32_t SchedValidateJobRecord(char** error, JobRecordO* record);
int32_t SchedCheckJobQuota(void* authorisation, int32_t newJobs);
int32_t SchedUserMayAccessClient(void* authorisation, const char* client);
int32_t SchedIsTrustedHookPlugin(void** authorisation, MsgMessageO* message);
int32_t SchedIsHookPluginClient(const char* client, const char* plugin);
int32_t SchedSendSubmitJobReply(MsgMessageO* message, SchedJobSubmissionExtO* submission, int32_t result,
                                const char* error);
int32_t SchedSubmitPhaseHandler(MsgMessageO* message, void* cookie);
/* SchedCliSubmitJob - a submission of a command-line tool (the first field of the CLI_REQUEST);
 * answers SCHED_CLI_REPLY_MSG with a CLI_REPLY. Both kinds are taken from the kind registry by
 * name; while it has none, nothing is submitted and no answer goes. */
int32_t SchedCliSubmitJob(MsgMessageO* message, void* cliRequest);

#ifdef __cplusplus
}
#endif

#endif
