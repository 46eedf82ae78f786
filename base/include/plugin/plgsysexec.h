/*
 * NAME
 *      plgsysexec - programs run on a machine by its system-exec plug-in, and one result
 *      message for each
 *
 * SYNOPSIS
 *      int32_t PlgSysExec(const char* program, ListO* arguments, ListO* environment, const char* outputFile,
 *                         int32_t logOutput, const UniqueT* unique, const char* inputFile, void* cookie);
 *      int32_t PlgSysExecRemote(const char* client, ...as PlgSysExec);
 *      int32_t PlgSysExecRemoteInWD(const char* client, ..., const char* inputFile, const char* directory,
 *                                   void* cookie);
 *      int32_t PlgSysExecAsUser(...as PlgSysExec, const char* user, const char* group);
 *      int32_t PlgSysExecGetParentDetails(MsgAddressO** parent, MsgAddressO** logging, int32_t* jobId);
 *
 * DESCRIPTION
 *      A request gives the service "SysExec Plugin" of the machine (interface 0) a task whose
 *      body is the program's PLG_SYSEXEC_SPEC. Whatever happens, exactly one
 *      PLG_SYSEXEC_RETURN_MSG (1789) with a PLG_SYSEXEC_RESULT {cookie, kind, value} comes to
 *      the requester itself later (unless it ends first): kind 1 the program ended (its exit
 *      status), 2 the plug-in could not be started (the task's error code, 1 when the task
 *      was not even asked), 3 the plug-in could not run the program (1 malformed task, 2 not
 *      accessible, 3 no pipe, 5 fork failed; the plug-in's PLG_SYSEXEC_EXIT_MSG 1790), 4 the
 *      plug-in died without reporting (0). Each request keeps its context in the cookies of
 *      its own wait-loop handlers, so requests running at once never take each other's
 *      messages. The functions give 1 when the request went out. A result that comes while
 *      the requester polls at the top level is kept for its later wait for
 *      PLG_SYSEXEC_RETURN_MSG (MsgWaitKeepForLater), never dropped by the poll.
 *
 *      The started program finds its job and the processes behind it in HV_JOBID,
 *      HV_PARENT_MACHINE, HV_PARENT_PROCID, HV_LOGGING_MACHINE and HV_LOGGING_PROCID.
 *
 *      KIND                  FORMAT                          BODY
 *      PLG_SYSEXEC_SPEC      s;o;o;s;b;o;o;u;i;s;s;s;s;o;    PlgSysExecSpecO
 *      PLG_SYSEXEC_CONTEXT   i;o;o;o;                        PlgSysExecContextO
 *      PLG_SYSEXEC_RESULT    o;i;i;                          PlgSysExecResultO
 *      PLG_SYSEXEC_EXIT      i;i;                            PlgSysExecExitO
 */
#ifndef HV_PLUGIN_PLGSYSEXEC_H
#define HV_PLUGIN_PLGSYSEXEC_H

#include <stdint.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/procapi.h"
#include "core/unique.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PLG_SYSEXEC_SERVICE "SysExec Plugin"

/* Outcome kinds of a PLG_SYSEXEC_RESULT. */
#define PLG_SYSEXEC_ENDED 1
#define PLG_SYSEXEC_NOT_STARTED 2
#define PLG_SYSEXEC_NOT_RUN 3
#define PLG_SYSEXEC_DIED 4

/* Reasons of PLG_SYSEXEC_NOT_RUN. */
#define PLG_SYSEXEC_MALFORMED_TASK 1
#define PLG_SYSEXEC_NOT_ACCESSIBLE 2
#define PLG_SYSEXEC_NO_PIPE 3
#define PLG_SYSEXEC_FORK_FAILED 5

/* PLG_SYSEXEC_SPEC: the task body of the system-exec plug-in. */
typedef struct PlgSysExecSpecO {
    char* program;           /* s: program to run */
    ListO* arguments;        /* o: LIST of OBJ_STRING, the argument vector after the program */
    ListO* environment;      /* o: LIST of OBJ_STRING "NAME=value" set for the program */
    char* outputFile;        /* s: standard output and error appended here, or null */
    int32_t logOutput;       /* b: every line the program writes is logged */
    MsgAddressO* logAddress; /* o: the log daemon */
    MsgAddressO* requester;  /* o: where the outcome goes */
    UniqueT unique;          /* u: the session the program's log messages belong to */
    int32_t jobId;           /* i: 0 from these requests */
    char* inputFile;         /* s: standard input, or null */
    char* user;              /* s: user to run as, or null */
    char* group;             /* s: group to run as, or null */
    char* directory;         /* s: working directory, or null */
    void* empty;             /* o */
} PlgSysExecSpecO;

/* PLG_SYSEXEC_CONTEXT: what the requester keeps while the program runs. */
typedef struct PlgSysExecContextO {
    int32_t number;       /* i: the request's number, also its task identifier */
    void* cookie;         /* o: the caller's */
    MsgAddressO* started; /* o: the system-exec plug-in, once started */
    ProcAddressO* target; /* o: {machine, "SysExec Plugin", 0} */
} PlgSysExecContextO;

/* PLG_SYSEXEC_RESULT: the body of PLG_SYSEXEC_RETURN_MSG. */
typedef struct PlgSysExecResultO {
    void* cookie;  /* o */
    int32_t kind;  /* i: PLG_SYSEXEC_ENDED ... PLG_SYSEXEC_DIED */
    int32_t value; /* i */
} PlgSysExecResultO;

/* PLG_SYSEXEC_EXIT: the body of PLG_SYSEXEC_EXIT_MSG from the system-exec plug-in. */
typedef struct PlgSysExecExitO {
    int32_t kind;  /* i: PLG_SYSEXEC_ENDED or PLG_SYSEXEC_NOT_RUN */
    int32_t value; /* i */
} PlgSysExecExitO;

int32_t PlgSysExec(const char* program, ListO* arguments, ListO* environment, const char* outputFile,
                   int32_t logOutput, const UniqueT* unique, const char* inputFile, void* cookie);
int32_t PlgSysExecRemote(const char* client, const char* program, ListO* arguments, ListO* environment,
                         const char* outputFile, int32_t logOutput, const UniqueT* unique,
                         const char* inputFile, void* cookie);
int32_t PlgSysExecRemoteInWD(const char* client, const char* program, ListO* arguments, ListO* environment,
                             const char* outputFile, int32_t logOutput, const UniqueT* unique,
                             const char* inputFile, const char* directory, void* cookie);
int32_t PlgSysExecAsUser(const char* program, ListO* arguments, ListO* environment, const char* outputFile,
                         int32_t logOutput, const UniqueT* unique, const char* inputFile, void* cookie,
                         const char* user, const char* group);
int32_t PlgSysExecGetParentDetails(MsgAddressO** parent, MsgAddressO** logging, int32_t* jobId);

#ifdef __cplusplus
}
#endif

#endif
