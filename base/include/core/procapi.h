/*
 * NAME
 *      procapi - giving a service a task, death notices and other process-manager requests
 *
 * DESCRIPTION
 *      A process asks the process manager (process 1) of a machine to run a named service
 *      and hand it a task. The request is fire-and-forget: every outcome, including local
 *      failures, comes back as PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG carrying the task id.
 */
#ifndef HV_CORE_PROCAPI_H
#define HV_CORE_PROCAPI_H

#include <stdint.h>

#include "core/msgbase.h"

#ifdef __cplusplus
extern "C" {
#endif

/* PROC_ADDRESS "s;s;i;" */
typedef struct ProcAddressO {
    char* machineName;     /* s */
    char* serviceName;     /* s: the name programs.cfg knows the program by */
    int32_t interfaceType; /* i: 1 asks the service to open a channel back */
} ProcAddressO;

/* PMGR_GIVE_SERVICE_A_TASK "o;s;i;s;b;o;i;" and PMGR_GIVE_SERVICE_A_TASK_EXT (+ "o;o;") */
typedef struct PmgrGiveServiceATaskO {
    ProcAddressO* processAddress; /* o */
    char* localeName;             /* s */
    int32_t cookie;               /* i: -1 when none */
    char* password;               /* s */
    int32_t flag;                 /* b: returned unchanged */
    void* taskData;               /* o */
    int32_t taskId;               /* i */
} PmgrGiveServiceATaskO;

typedef struct PmgrGiveServiceATaskExtO {
    ProcAddressO* processAddress; /* o */
    char* localeName;             /* s */
    int32_t cookie;               /* i */
    char* password;               /* s */
    int32_t flag;                 /* b */
    void* taskData;               /* o */
    int32_t taskId;               /* i */
    void* taskContext;            /* o: TASK_CONTEXT */
    void* reserved;               /* o: null */
} PmgrGiveServiceATaskExtO;

/* PMGR_GIVE_SERVICE_A_TASK_RETURN "b;i;o;i;b;i;o;" */
typedef struct PmgrGiveServiceATaskReturnO {
    int32_t success;              /* b */
    int32_t errorCode;            /* i */
    MsgAddressO* started;         /* o: the process that took the task */
    int32_t cookie;               /* i */
    int32_t flag;                 /* b */
    int32_t taskId;               /* i */
    ProcAddressO* serviceAddress; /* o */
} PmgrGiveServiceATaskReturnO;

/* PMGR_NOTIFY_ON_DEATH "o;", PMGR_PROCESS_DIED "o;" */
typedef struct PmgrNotifyOnDeathO {
    MsgAddressO* address;
} PmgrNotifyOnDeathO;
typedef struct PmgrProcessDiedO {
    MsgAddressO* address;
} PmgrProcessDiedO;
/* PMGR_CANCEL_NOTIFY_ON_DEATH "o;o;" */
typedef struct PmgrCancelNotifyOnDeathO {
    MsgAddressO* address;
    void* reserved;
} PmgrCancelNotifyOnDeathO;
/* PMGR_KILL_PROCESS "o;i;" */
typedef struct PmgrKillProcessO {
    MsgAddressO* address;
    int32_t mode;
} PmgrKillProcessO;
/* SET_PROCESS_CONTEXT_REQUEST "o;o;" */
typedef struct SetProcessContextRequestO {
    void* object;
    void* reserved;
} SetProcessContextRequestO;
/* PROC_GIVE_TASK_ARGS "s;s;b;o;i;" */
typedef struct ProcGiveTaskArgsO {
    char* localeName;
    char* password;
    int32_t flag;
    void* taskData;
    int32_t taskId;
} ProcGiveTaskArgsO;

int32_t ProcApiInitialize(void);
int32_t ProcCreateAddress(ProcAddressO** out, const char* machineName, const char* serviceName,
                          int32_t interfaceType);
char* ProcGetProcessNameFromAddress(const ProcAddressO* address);
int32_t ProcGetInterfaceTypeFromAddress(const ProcAddressO* address);
int32_t ProcAddressEqual(const ProcAddressO* a, const ProcAddressO* b);
int32_t ProcGiveServiceATaskExt(ProcAddressO* address, const char* localeName, const char* password,
                                int32_t flag, void* taskData, int32_t taskId, void* contextObject);
int32_t ProcGiveServiceATask(ProcAddressO* address, const char* localeName, const char* password,
                             int32_t flag, void* taskData, int32_t taskId);
int32_t ProcGiveServiceATaskWithID(int32_t* taskId, ProcAddressO* address, const char* localeName,
                                   const char* password, int32_t flag, void* taskData);
int32_t ProcGiveServiceATaskTags(void* ignored, ...);
const char* ProcErrorString(int32_t code);
int32_t ProcInformOnDeath(MsgAddressO* address);
int32_t ProcCancelInformOnDeath(MsgAddressO* address);
int32_t ProcKillProcess(MsgAddressO* address, int32_t mode);
int32_t ProcChangeFromReady(void);
int32_t ProcSetProcessContextObject(MsgAddressO* address, void* object);

#ifdef __cplusplus
}
#endif

#endif
