/*
 * NAME
 *      task - the task context: which server a task is done for
 *
 * SYNOPSIS
 *      int32_t     TaskCreateContext(TaskContextO** out);
 *      int32_t     TaskSetContextObject(TaskContextO* context, void* object);
 *      int32_t     TaskGetContextObject(void** out, TaskContextO* context, uint32_t kind);
 *      int32_t     TaskSetTaskContext(TaskContextO* context);
 *      const char* TaskGetServerName(void);
 *      int32_t     TaskGetServerVersion(void);
 *      int32_t     TaskGetServerPatchLevel(void);
 *
 * DESCRIPTION
 *      A requester attaches a TASK_CONTEXT to the task it gives a service: the server the
 *      work is for (its name, product version and patch level) and further objects, at most
 *      one of each kind. The process that runs the task makes the context current; the
 *      process context holds that one reference.
 *
 *      TaskCreateContext fills the server fields only when the local machine is a server of
 *      the system; on a client they stay null and 0. TaskGetContextObject gives a new
 *      reference. The getters of the current context borrow: the server name stays valid
 *      until the current context is replaced.
 *
 * DIAGNOSTICS
 *      A non-context or a missing argument to the object accessors or to TaskSetTaskContext
 *      is traced at ALWAYS and followed by ProcCrash(0); the call returns 0.
 */
#ifndef HV_CORE_TASK_H
#define HV_CORE_TASK_H

#include <stdint.h>

#include "core/list.h"

#ifdef __cplusplus
extern "C" {
#endif

/* TASK_CONTEXT "s;i;i;o;o;" */
typedef struct TaskContextO {
    char* serverName;   /* s: the originating server, null when the requester is no server */
    int32_t version;    /* i: that server's product version number, 0 when unknown */
    int32_t patchLevel; /* i: that server's patch level, 0 when unknown */
    ListO* extensions;  /* o: further objects, one per kind */
    void* spare;        /* o: unused */
} TaskContextO;

int32_t TaskCreateContext(TaskContextO** out);
int32_t TaskSetContextObject(TaskContextO* context, void* object);
int32_t TaskGetContextObject(void** out, TaskContextO* context, uint32_t kind);
int32_t TaskSetTaskContext(TaskContextO* context);
const char* TaskGetServerName(void);
int32_t TaskGetServerVersion(void);
int32_t TaskGetServerPatchLevel(void);

#ifdef __cplusplus
}
#endif

#endif
