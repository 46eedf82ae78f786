/*
 * NAME
 *      plgjobmgr - the plug-in's side of the job-manager conversation: the command
 *      channel, watching the job manager, requests and completion
 *
 * SYNOPSIS
 *      int32_t PlgJobMgrConnect(MsgAddressO* address);
 *      int32_t PlgJobMgrAccept(UniqueT* sessionId);
 *      void    PlgJobMgrDisconnect(void);
 *      int32_t PlgJobMgrSendObject(int32_t type, void* body);
 *      int32_t PlgJobMgrMsgWait(MsgMessageO** out, int32_t type);
 *      int32_t PlgJobMgrGetInstructions(void** out);
 *      int32_t PlgJobMgrSetState(const char* text);
 *      int32_t PlgJobMgrReturnExitStatus(int32_t status, const char* text);
 *      int32_t PlgJobMgrSetStatusLevel(int32_t* word, int32_t level);
 *      int32_t PlgJobMgrCompleted(int32_t status, int32_t kind);
 *      ... and the further requests below.
 *
 * DESCRIPTION
 *      One command channel per process. While it is open, handlers in the core wait loop
 *      watch it: the job manager's death (1006), an abort (1518) and the loss of the
 *      channel (2705) end the plug-in (clean-up routines run, exit status 0) during any
 *      wait; 2705 of another channel, or the death of another process, is passed on.
 *      Requests send one message on the channel and most wait, without time-out, for one
 *      answer type from it. Places handed back receive new references (or copies in the
 *      default pool for texts, which the caller frees).
 *
 *      Job status: the low eight bits, 0 completed, 1 with warnings, 2 failed, 3 aborted;
 *      larger is worse. Job kinds for completion texts: 1 backup, 2 restore, 3 verify,
 *      4 duplication, 5 report, any other a plug-in job.
 *
 *      KIND                         FORMAT
 *      JMGR_RETURN_EXIT_STATUS      i;s;o;       status, text, the plug-in's own address
 *      JMGR_CHANGE_PLUGIN           s;i;o;
 *      JMGR_FAIL_STOPPED_JOBS       s;s;
 *      JMGR_GET_INSTRUCTIONS_REPLY  b;o;o;       success, instructions, a further object
 *      JOB_INSTANCE                 i;i;i;o;b;   fourth field: the session id (OBJ_UNIQUE)
 *      JOB_INSTANCE_DATA            i;i;i;o;o;o;
 */
#ifndef HV_PLUGIN_PLGJOBMGR_H
#define HV_PLUGIN_PLGJOBMGR_H

#include <stdint.h>

#include "core/msgbase.h"
#include "core/unique.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct JmgrReturnExitStatusO {
    int32_t status;       /* i */
    char* text;           /* s */
    MsgAddressO* address; /* o */
} JmgrReturnExitStatusO;

typedef struct JmgrChangePluginO {
    char* name;    /* s */
    int32_t value; /* i */
    void* object;  /* o */
} JmgrChangePluginO;

typedef struct JmgrFailStoppedJobsO {
    char* first;  /* s */
    char* second; /* s */
} JmgrFailStoppedJobsO;

typedef struct JmgrGetInstructionsReplyO {
    int32_t success;    /* b */
    void* instructions; /* o */
    void* further;      /* o */
} JmgrGetInstructionsReplyO;

typedef struct JobInstanceO {
    int32_t jobId;    /* i */
    int32_t instance; /* i */
    int32_t phase;    /* i */
    void* sessionId;  /* o: OBJ_UNIQUE */
    int32_t flag;     /* b */
} JobInstanceO;

typedef struct JobInstanceDataO {
    int32_t jobId;    /* i */
    int32_t instance; /* i */
    int32_t phase;    /* i */
    void* first;      /* o */
    void* second;     /* o */
    void* third;      /* o */
} JobInstanceDataO;

/* Connection */
int32_t PlgJobMgrConnect(MsgAddressO* address);
int32_t PlgJobMgrAccept(UniqueT* sessionId);
void PlgJobMgrDisconnect(void);
int32_t PlgJobMgrSendObject(int32_t type, void* body);
int32_t PlgJobMgrMsgWait(MsgMessageO** out, int32_t type);
int32_t PlgJobMgrGetChannelAddress(MsgAddressO** out);
int32_t PlgJobMgrGetSessionId(UniqueT* out, void* task);

/* Requests */
int32_t PlgJobMgrGetInstructions(void** out);
int32_t PlgJobMgrRequestSelectionTree(void** out);
int32_t PlgJobMgrRequestOptions(void** out);
int32_t PlgJobMgrSendRestoreOptions(void* body);
int32_t PlgJobMgrRequestInstanceData(void** out);
int32_t PlgJobMgrRequestSessionId(UniqueT* out);
int32_t PlgJobMgrRequestTargetClient(char** out);
int32_t PlgJobMgrRequestPolicyName(char** out);
int32_t PlgJobMgrRequestTitle(char** out);
int32_t PlgJobMgrGetRetireTime(int32_t* out);
int32_t PlgJobMgrGetGenerations(int32_t* out);
int32_t PlgJobMgrIsArchive(int32_t* out);
int32_t PlgJobMgrSetArchive(int32_t flag);
int32_t PlgJobMgrSetBackupTime(int32_t seconds);
int32_t PlgJobMgrChangePlugin(const char* name, int32_t value, void* object);
int32_t PlgJobMgrFailStoppedJobs(const char* first, const char* second);
int32_t PlgJobMgrSetState(const char* text);
int32_t PlgJobMgrIgnoreBadSegments(int32_t flag);
int32_t PlgJobMgrReturnExitStatus(int32_t status, const char* text);

/* Completion */
int32_t PlgJobMgrSetStatusLevel(int32_t* word, int32_t level);
int32_t PlgJobMgrCompleted(int32_t status, int32_t kind);

#ifdef __cplusplus
}
#endif

#endif
