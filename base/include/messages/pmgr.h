/*
 * NAME
 *      messages/pmgr - bodies of the process manager's messages
 *
 * DESCRIPTION
 *      The records the process manager reads from or writes to other processes: tasks as a
 *      service receives them, progress-buffer requests and answers, process-state questions and answers. They
 * travel as serialised objects, so their layout in memory is ours; each is declared field by field in the
 *      order of its documented format (objkinds.h holds the kinds).
 *
 *      KIND                            FORMAT                          BODY
 *      PMGR_TASK                       o;i;o;i;                        PmgrTaskO
 *      PMGR_TASK_EXT                   o;i;o;i;o;                      PmgrTaskExtO
 *      PMGR_ATTACH_PROGRESS            o;                              PmgrAttachProgressO
 *      PMGR_DETACH_PROGRESS            o;                              PmgrDetachProgressO
 *      PMGR_ATTACH_RESULT              b;i;i;                          PmgrAttachResultO
 *      PMGR_GET_PROCESS_STATE          o;                              PmgrGetProcessStateO
 *      PMGR_GET_PROCESS_STATE_RETURN   o;i;                            PmgrGetProcessStateReturnO
 *      PMGR_REGISTER_PROCESS           b;i;i;i;                        PmgrRegisterProcessO
 *      PMGR_BECOME_CLIENT_REQUEST      o;                              PmgrClientRequestO
 *      PMGR_DISASSOCIATE_CLIENT_REQUEST o;                             PmgrClientRequestO
 *      PMGR_BECOME_CLIENT_RESPONSE     b;o;                            PmgrClientResponseO
 *      PMGR_DISASSOCIATE_CLIENT_RESPONSE b;o;                          PmgrClientResponseO
 *      PMGR_SET_MACHINE_DESCRIPTION_REQUEST s;o;                       PmgrSetMachineDescriptionRequestO
 *      PMGR_SET_MACHINE_DESCRIPTION_RESPONSE b;s;o;                    PmgrSetMachineDescriptionResponseO
 */
#ifndef HV_MESSAGES_PMGR_H
#define HV_MESSAGES_PMGR_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* PMGR_TASK "o;i;o;i;": the old form of a task, for a process that does not take the new
 * one; its fields are the first four of PMGR_TASK_EXT. */
typedef struct PmgrTaskO {
    MsgAddressO* requester; /* o */
    int32_t interfaceType;  /* i */
    void* taskData;         /* o */
    int32_t taskId;         /* i */
} PmgrTaskO;

/* PMGR_TASK_EXT "o;i;o;i;o;": the task as a service receives it. */
typedef struct PmgrTaskExtO {
    MsgAddressO* requester; /* o: the requester; own address for start-of-day tasks; null for restarts */
    int32_t interfaceType;  /* i */
    void* taskData;         /* o: task data, or null */
    int32_t taskId;         /* i */
    void* taskContext;      /* o: TASK_CONTEXT */
} PmgrTaskExtO;

/* PMGR_REGISTER_UNIX_SEM "o;i;o;" is PmgrRegisterUnixSemO of messages/datachannel.h. */

/* PMGR_BECOME_CLIENT_REQUEST and PMGR_DISASSOCIATE_CLIENT_REQUEST "o;" (1034, 1036): a
 * server takes a client into its domain or lets it go. */
typedef struct PmgrClientRequestO {
    void* credentials; /* o: a task request whose cookie and password vouch for it, or null */
} PmgrClientRequestO;

/* PMGR_BECOME_CLIENT_RESPONSE and PMGR_DISASSOCIATE_CLIENT_RESPONSE "b;o;" (1035, 1037). */
typedef struct PmgrClientResponseO {
    int32_t accepted; /* b */
    void* spare;      /* o */
} PmgrClientResponseO;

/* PMGR_SET_MACHINE_DESCRIPTION_REQUEST "s;o;" (1042): a server sets the client's description. */
typedef struct PmgrSetMachineDescriptionRequestO {
    char* description; /* s */
    void* credentials; /* o: as in PmgrClientRequestO */
} PmgrSetMachineDescriptionRequestO;

/* PMGR_SET_MACHINE_DESCRIPTION_RESPONSE "b;s;o;" (1043). */
typedef struct PmgrSetMachineDescriptionResponseO {
    int32_t success; /* b */
    char* errorText; /* s: why it was refused, or null */
    void* spare;     /* o */
} PmgrSetMachineDescriptionResponseO;

/* PMGR_ATTACH_PROGRESS "o;" and PMGR_DETACH_PROGRESS "o;": the process whose progress
 * buffer a viewer wants, or gives back. */
typedef struct PmgrAttachProgressO {
    MsgAddressO* address; /* o */
} PmgrAttachProgressO;
typedef PmgrAttachProgressO PmgrDetachProgressO;

/* PMGR_ATTACH_RESULT "b;i;i;": the answer to PMGR_ATTACH_TO_PROGRESS_MSG. */
typedef struct PmgrAttachResultO {
    int32_t success;  /* b */
    int32_t offset;   /* i: the buffer's offset in the block, 0 on failure */
    int32_t reserved; /* i: 0 */
} PmgrAttachResultO;

/* PLG_SYSEXEC_SPEC, the system-exec plug-in's task, is PlgSysExecSpecO of plugin/plgsysexec.h. */

/* PMGR_GET_PROCESS_STATE "o;" */
typedef struct PmgrGetProcessStateO {
    MsgAddressO* address; /* o: the process asked about */
} PmgrGetProcessStateO;

/* PMGR_GET_PROCESS_STATE_RETURN "o;i;" */
typedef struct PmgrGetProcessStateReturnO {
    MsgAddressO* address; /* o: the process asked about */
    int32_t state;        /* i: its state, -1 when unknown */
} PmgrGetProcessStateReturnO;

/* PMGR_REGISTER_PROCESS "b;i;i;i;": a process adopted under the id given */
typedef struct PmgrRegisterProcessO {
    int32_t flag;          /* b: 0, not read */
    int32_t processId;     /* i: the id given */
    int32_t realPid;       /* i: its operating-system pid, or its thread id */
    int32_t threadContext; /* i: 1 for a thread context */
} PmgrRegisterProcessO;

#ifdef __cplusplus
}
#endif

#endif
