/*
 * NAME
 *      schedpolicy - what the schedule manager needs now of policies, sets, job filters and
 *      report tables: the set request objects, row-type filters, the change counter
 *
 * SYNOPSIS
 *      int32_t     SchedPolicyRequestHandler(MsgMessageO* message, void* cookie);
 *      int32_t     SchedPolicyGetChangeCount(void);
 *      void        SchedPolicyBumpChangeCount(void);
 *      void        SchedPolicyUpdateJobStatus(const char* policy, const char* client,
 *                                             const char* title, int32_t status);
 *      void        SchedPolicyUpdateJobStatusList(ListO* updates);
 *      int32_t     SchedRepHandleGetTable(MsgMessageO* message, void* task);
 *      int32_t     SchedGetMsgChannelAuth(void** out, MsgMessageO* message);
 *      int32_t     SchedCheckPrivilege(void* authorisation, const char* privilege);
 *
 * DESCRIPTION
 *      The set requests are served by schedsets (schedsets.h), the filter requests that
 *      need no screen by schedfilters (schedfilters.h); the set request and reply objects
 *      are declared here. Every other request of the policy and filter family
 *      is traced and taken (result 0) without an answer. "Policies" holds no policy here,
 *      so a policy job's new status changes nothing. The report-table tasks are answered
 *      as a refused task.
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

int32_t SchedPolicyRequestHandler(MsgMessageO* message, void* cookie);
int32_t SchedPolicyGetChangeCount(void);
void SchedPolicyBumpChangeCount(void);
void SchedPolicyUpdateJobStatus(const char* policy, const char* client, const char* title, int32_t status);
void SchedPolicyUpdateJobStatusList(ListO* updates);
/* SchedRepHandleGetTable - the report-table task (interface types 21 and 22): refused */
int32_t SchedRepHandleGetTable(MsgMessageO* message, void* task);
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
