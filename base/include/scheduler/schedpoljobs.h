/*
 * NAME
 *      schedpoljobs - the jobs a policy makes, and the requests that save a policy, apply a
 *      client list to it and set its events
 *
 * SYNOPSIS
 *      int32_t SchedPolicyBuildJob(JobRecordO** out, SchedQuasiJobO* quasi, const char* client,
 *                                  AudUserIdResponseO* user);
 *      int32_t SchedPolicyDeletePolicyJob(void* client, ListNodeO* node);
 *      int32_t SchedPolicyCustomised(MsgMessageO* message, void* cookie);        1469
 *      int32_t SchedPolicySave(MsgMessageO* message, void* cookie);              1450
 *      int32_t SchedSaveApplyClients(MsgMessageO* message, void* cookie);        1471
 *      int32_t SchedPolicySetEvents(MsgMessageO* message, void* cookie);         1476
 *
 * DESCRIPTION
 *      Every active policy job of a policy stands for one backup job per client (a made
 *      job), built from the policy job's named sets and marked with a POLICY_NAME_EXTENSION.
 *      A save creates the made jobs of new clients and policy jobs, rebuilds the others under
 *      their ids (keeping owner and completion history) and removes those of clients and
 *      policy jobs that are gone or inactive, with their scheduled phases; then it stores
 *      the policy. Clients keep their stored status across a save or a client list change;
 *      a new client starts at OK.
 *
 *      A rebuilt job whose rewrite fails is put back into the job list as it was stored; a
 *      made job is dropped from its policy only once its job is deleted or no longer
 *      stored; when the policy itself cannot be stored, the jobs made by the request are
 *      deleted again, so no job of a policy runs outside its stored policy. A client whose
 *      job could not be made is named in the reply's text ("Failed to create job for
 *      policy: POLICY:JOB:CLIENT"), the reply still reporting success.
 *
 *      KIND                                FORMAT          FIELDS
 *      SCHED_SAVE_POLICY_REQUEST           o;o;o;          policy, reference, spare
 *      SCHED_SAVE_POLICY_REPLY             b;s;o;o;        success, text, reference, spare
 *      SCHED_POLICY_APPLY_CLIENTS_REQUEST  s;o;o;o;        policy name, clients, reference, spare
 *      SCHED_POLICY_APPLY_CLIENTS_REPLY    b;s;o;o;        success, text, reference, spare
 *      SCHED_POLICY_CUSTOMISED_REQUEST     o;o;o;          policy, reference, spare
 *      SCHED_POLICY_CUSTOMISED_REPLY       b;s;o;b;o;o;o;  success, error, policy, customised,
 *                                                          customised made jobs, reference, spare
 */
#ifndef HV_SCHEDULER_SCHEDPOLJOBS_H
#define HV_SCHEDULER_SCHEDPOLJOBS_H

#include <stdint.h>

#include "auditor/audusers.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "jobs/jobrecord.h"
#include "scheduler/schedpolicy.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SchedSavePolicyRequestO {
    void* policy;    /* o: SCHED_POLICY */
    void* reference; /* o: the requester's, returned */
    void* spare;     /* o */
} SchedSavePolicyRequestO;

typedef struct SchedSavePolicyReplyO {
    int32_t success; /* b */
    char* text;      /* s */
    void* reference; /* o */
    void* spare;     /* o */
} SchedSavePolicyReplyO;

typedef struct SchedPolicyApplyClientsRequestO {
    char* policy;    /* s */
    ListO* clients;  /* o: LIST of SCHED_POLICY_CLIENT */
    void* reference; /* o */
    void* spare;     /* o */
} SchedPolicyApplyClientsRequestO;

typedef SchedSavePolicyReplyO SchedPolicyApplyClientsReplyO;

typedef struct SchedPolicyCustomisedRequestO {
    void* policy;    /* o: SCHED_POLICY */
    void* reference; /* o */
    void* spare;     /* o */
} SchedPolicyCustomisedRequestO;

typedef struct SchedPolicyCustomisedReplyO {
    int32_t success;    /* b */
    char* error;        /* s */
    void* policy;       /* o: the request's */
    int32_t customised; /* b */
    ListO* jobs;        /* o: LIST of SCHED_POLICY_JOB, or null */
    void* reference;    /* o */
    void* spare;        /* o */
} SchedPolicyCustomisedReplyO;

/* SchedPolicyBuildJob - the job record of the policy job for the client; 0 (nothing handed
 * out) when one of its selection, selection options or schedule sets is not stored */
int32_t SchedPolicyBuildJob(JobRecordO** out, SchedQuasiJobO* quasi, const char* client,
                            AudUserIdResponseO* user);
/* SchedPolicyDeletePolicyJob - list-walk routine: the made job of the node (of the client,
 * when one is given) removed with its scheduled phases; always 1 */
int32_t SchedPolicyDeletePolicyJob(void* client, ListNodeO* node);
int32_t SchedPolicyCustomised(MsgMessageO* message, void* cookie);
int32_t SchedPolicySave(MsgMessageO* message, void* cookie);
int32_t SchedSaveApplyClients(MsgMessageO* message, void* cookie);
int32_t SchedPolicySetEvents(MsgMessageO* message, void* cookie);

#ifdef __cplusplus
}
#endif

#endif
