/*
 * NAME
 *      schedpolicy - what the schedule manager needs now of policies, sets, job filters and
 *      report tables: the set request objects, row-type filters, the change counter
 *
 * SYNOPSIS
 *      int32_t     SchedPolicyRequestHandler(MsgMessageO* message, void* cookie);
 *      int32_t     SchedPolicyGetChangeCount(void);
 *      void        SchedPolicyBumpChangeCount(void);
 *      int32_t     SchedPolicyUpdateJobStatus(const char* policy, const char* client,
 *                                             const char* title, int32_t status);
 *      void        SchedPolicyUpdateJobStatusList(ListO* updates);
 *      int32_t     SchedGetMsgChannelAuth(void** out, MsgMessageO* message);
 *      int32_t     SchedCheckPrivilege(void* authorisation, const char* privilege);
 *
 *      int32_t     SchedPolicyMsgGetContext(SchedPolicyMsgContextO** out, void* authorisation);
 *      int32_t     SchedPolicyAccessPermitted(AudUserIdResponseO** user,
 *                                             SchedPolicyMsgContextO* context, const char* privilege);
 *      int32_t     SchedPolicyGetAllAccessibleClients(ListO** out, SchedPolicyMsgContextO* context);
 *      int32_t     SchedPolicyGetAllClients(ListO** out, SchedPolicyMsgContextO* context);
 *      int32_t     SchedFilterPolicyClientList(ListO** out, ListO* clients,
 *                                              SchedPolicyMsgContextO* context);
 *      int32_t     SchedPolicyIsAccessible(SchedPolicyO* policy, SchedPolicyMsgContextO* context);
 *      int32_t     SchedPolicyFilterAccessiblePolicies(ListO** out, ListO* policies,
 *                                                      SchedPolicyMsgContextO* context);
 *      int32_t     SchedPolicyHasActiveJobs(const char* name);
 *      int32_t     SchedPolicyClientsRemoved(ListO* before, ListO* after);
 *      int32_t     SchedPolicyJobsRemoved(ListO* before, ListO* after);
 *      int32_t     SchedPolicyMergeStatus(int32_t a, int32_t b);
 *      int32_t     SchedPolicyStatusFromCompletion(int32_t* out, int32_t completion);
 *      int32_t     SchedPolicyObjectStatus(SchedPolicyO* policy, const char* client);
 *      int32_t     SchedPolicyGetStatus(const char* name, const char* client);
 *      const char* SchedPolicyStatusText(int32_t status);
 *      int32_t     SchedPolicyMatchClientName(void* key, void* item);   (and the other matchers)
 *      int32_t     SchedPolicyCompareNames(void* a, void* b);
 *      int32_t     SchedPolicyGetList(MsgMessageO* message, void* cookie);          1448
 *      int32_t     SchedPolicyGet(MsgMessageO* message, void* cookie);              1452
 *      int32_t     SchedPolicyGetClients(MsgMessageO* message, void* cookie);       1454
 *
 * DESCRIPTION
 *      The set requests are served by schedsets (schedsets.h), the filter requests that
 *      need no screen by schedfilters (schedfilters.h); the set request and reply objects
 *      are declared here. SchedPolicyRequestHandler traces a request of the policy and
 *      filter family and takes it (result 0) without an answer; the scheduler registers it
 *      for no request, since each request it answers has its own handler. The report-table
 *      tasks are answered as a refused task.
 *
 *      A policy applies its policy jobs (job definitions naming sets) to its clients; the
 *      whole policy, with the jobs made from it and each client's status, is one row of the
 *      "Policies" table. A client's status is 6 OK, 7 Warnings, 8 Errors or 9 Held; they
 *      merge in the order 8, 7, 9, 6, any other value last. Every request acting with a
 *      user's rights makes one SCHED_POLICY_MSG_CONTEXT: a snapshot of the policies and
 *      backup jobs, and the user's client access and privileges as far as asked, each
 *      asked of the auditor once. The change counter is absent (0) until the first change.
 *      The queries send a LIST of accessible policies, an accessible policy, or its
 *      accessible clients; a name that is not stored, not a string, or a policy of a client
 *      the user may not see is answered with an empty body, so the GUI need not wait.
 *
 *      A job result of a made job raises its client's status when it is worse (never
 *      lower); when the policy thereby enters Warnings or Errors, its warning or failure
 *      event is raised in the class "Policy - User defined".
 *
 *      KIND                    FORMAT     FIELDS
 *      SCHED_GET_SET_REQUEST   i;s;s;     reference, set table, set name
 *      SCHED_GET_SET_REPLY     i;b;s;o;   reference, success, error text, set record
 *      SCHED_SAVE_SET_REQUEST  i;s;o;     reference, set table, set record
 *      SCHED_SAVE_SET_REPLY    i;b;s;i;   reference, success, error text, record id
 */
#ifndef HV_SCHEDULER_SCHEDPOLICY_H
#define HV_SCHEDULER_SCHEDPOLICY_H

#include <stdint.h>

#include "core/list.h"
#include "auditor/audusers.h"
#include "core/msgbase.h"
#include "scheduler/schedsets.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct SchedGetSetRequestO {
    int32_t reference; /* i */
    char* table;       /* s */
    char* name;        /* s */
} SchedGetSetRequestO;

typedef struct SchedGetSetReplyO {
    int32_t reference; /* i */
    int32_t success;   /* b */
    char* error;       /* s */
    void* record;      /* o: JOB_GUI_SET_RECORD */
} SchedGetSetReplyO;

typedef struct SchedSaveSetRequestO {
    int32_t reference; /* i */
    char* table;       /* s */
    void* record;      /* o: JOB_GUI_SET_RECORD */
} SchedSaveSetRequestO;

typedef struct SchedSaveSetReplyO {
    int32_t reference; /* i */
    int32_t success;   /* b */
    char* error;       /* s */
    int32_t id;        /* i */
} SchedSaveSetReplyO;

enum { SCHED_POLICY_OK = 6, SCHED_POLICY_WARNINGS = 7, SCHED_POLICY_ERRORS = 8, SCHED_POLICY_HELD = 9 };

typedef struct SchedPolicyO {
    char* name;         /* s: unique key */
    ListO* jobs;        /* o: LIST of SCHED_QUASI_JOB */
    ListO* clients;     /* o: LIST of SCHED_POLICY_CLIENT */
    char* warningEvent; /* s: raised on entering Warnings, or null */
    char* failureEvent; /* s: raised on entering Errors, or null */
    void* extension;    /* o: kept as sent */
} SchedPolicyO;

typedef struct SchedQuasiJobO {
    char* filter;       /* s: the editor's selection-set filter, kept as sent */
    char* name;         /* s: unique within the policy; the made jobs' title */
    char* policy;       /* s: the policy's name */
    char* selectionSet; /* s: "BackupSelectionSets" */
    char* optionsSet;   /* s: "BackupSelOptionsSets" */
    char* targetSet;    /* s */
    char* scheduleSet;  /* s: "ScheduleSets" */
    char* advancedSet;  /* s */
    ListO* made;        /* o: LIST of SCHED_POLICY_JOB, or null */
    int32_t inactive;   /* b: no jobs are made */
    void* extension;    /* o */
} SchedQuasiJobO;

typedef struct SchedPolicyClientO {
    char* name;      /* s: the client machine */
    int32_t status;  /* i: SCHED_POLICY_* */
    void* extension; /* o */
} SchedPolicyClientO;

typedef struct SchedPolicyJobO {
    int32_t jobId;   /* i: in the Jobs table */
    char* policy;    /* s */
    char* job;       /* s: the policy job */
    char* client;    /* s */
    void* extension; /* o */
} SchedPolicyJobO;

typedef struct SchedPolicyMsgContextO {
    ListO* policies;          /* o: every stored SCHED_POLICY, when read */
    ListO* jobs;              /* o: the stored backup JOB_RECORDs, when read */
    ListO* clients;           /* o: the client names the user may access, once asked */
    void* authorisation;      /* o: the request's logon */
    AudUserIdResponseO* user; /* o: the user's record, once fetched */
    ListO* granted;           /* o: privileges granted in this request, newest first */
} SchedPolicyMsgContextO;

typedef struct SchedPolicyStatusUpdateO {
    char* policy;     /* s */
    char* client;     /* s */
    char* job;        /* s: the made job's title */
    int32_t status;   /* i: completion code */
    ListO* extension; /* o */
} SchedPolicyStatusUpdateO;

int32_t SchedPolicyMsgGetContext(SchedPolicyMsgContextO** out, void* authorisation);
int32_t SchedPolicyAccessPermitted(AudUserIdResponseO** user, SchedPolicyMsgContextO* context,
                                   const char* privilege);
int32_t SchedPolicyGetAllAccessibleClients(ListO** out, SchedPolicyMsgContextO* context);
int32_t SchedPolicyGetAllClients(ListO** out, SchedPolicyMsgContextO* context);
int32_t SchedFilterPolicyClientList(ListO** out, ListO* clients, SchedPolicyMsgContextO* context);
int32_t SchedPolicyIsAccessible(SchedPolicyO* policy, SchedPolicyMsgContextO* context);
int32_t SchedPolicyFilterAccessiblePolicies(ListO** out, ListO* policies, SchedPolicyMsgContextO* context);
int32_t SchedPolicyHasActiveJobs(const char* name);
int32_t SchedPolicyClientsRemoved(ListO* before, ListO* after);
int32_t SchedPolicyJobsRemoved(ListO* before, ListO* after);
int32_t SchedPolicyMergeStatus(int32_t a, int32_t b);
int32_t SchedPolicyStatusFromCompletion(int32_t* out, int32_t completion);
int32_t SchedPolicyObjectStatus(SchedPolicyO* policy, const char* client);
int32_t SchedPolicyGetStatus(const char* name, const char* client);
/* SchedPolicyStatusText - the status's name; null (traced) for a value that is none */
const char* SchedPolicyStatusText(int32_t status);
/* The list-search routines: (key, item), non-zero on a match. The key is a client, policy
 * job or string name, compared with case; for SchedPolicyMatchNodeType it points at the
 * int32_t node type. */
int32_t SchedPolicyMatchClientName(void* key, void* item);
int32_t SchedPolicyMatchString(void* key, void* item);
int32_t SchedPolicyMatchJobName(void* key, void* item);
int32_t SchedPolicyMatchJobClient(void* key, void* item);
int32_t SchedPolicyMatchNodeType(void* key, void* item);
int32_t SchedPolicyCompareNames(void* a, void* b);
int32_t SchedPolicyGetList(MsgMessageO* message, void* cookie);
int32_t SchedPolicyGet(MsgMessageO* message, void* cookie);
int32_t SchedPolicyGetClients(MsgMessageO* message, void* cookie);

int32_t SchedPolicyRequestHandler(MsgMessageO* message, void* cookie);
int32_t SchedPolicyGetChangeCount(void);
void SchedPolicyBumpChangeCount(void);
/* SchedPolicyUpdateJobStatus - a made job's completion code: 1 when a status was stored */
int32_t SchedPolicyUpdateJobStatus(const char* policy, const char* client, const char* title, int32_t status);
/* SchedPolicyUpdateJobStatusList - a LIST of SCHED_POLICY_STATUS_UPDATE; those that changed
 * nothing are taken out */
void SchedPolicyUpdateJobStatusList(ListO* updates);
/* SchedGetMsgChannelAuth - the logon cookie recorded on the channel the message came on
 * (one reference); 0 for a message that did not come on a logged-on channel. */
int32_t SchedGetMsgChannelAuth(void** out, MsgMessageO* message);
/* SchedCheckPrivilege - 1 when the connected auditor confirms that the user of the logon
 * cookie holds the privilege (AUD_CHECK_PRIVILEGE_REQUEST_MSG, waited for up to 20 s);
 * 0 without a cookie, on a refusal or without an answer. */
int32_t SchedCheckPrivilege(void* authorisation, const char* privilege);
/* SchedAskAuditor - sends the body to the connected auditor and waits exclusively up to 20
 * seconds for its answer of the reply type: 1 with the answer's body (one reference), 0
 * when it could not be asked or did not answer in time */
int32_t SchedAskAuditor(void** out, int32_t type, void* body, int32_t replyType);

#ifdef __cplusplus
}
#endif

#endif
