/*
 * NAME
 *      task - the task context: which server a task is done for
 *
 * SYNOPSIS
 *      TaskCreateContext, TaskSetContextObject, TaskGetContextObject, TaskSetTaskContext,
 *      TaskGetServerName, TaskGetServerVersion, TaskGetServerPatchLevel
 *
 * DESCRIPTION
 *      A TASK_CONTEXT names the server a task comes from and carries further objects in an
 *      extension list, one per kind. The current context is the one reference in the
 *      process group of the context record (process.taskContext); it is replaced by
 *      TaskSetTaskContext, or directly by the message layer when it hands an extended task
 *      to a process that expects the old form.
 *
 *      Because a current context can arrive over the wire, the getters read its fields only
 *      when it really is a TASK_CONTEXT; anything else counts as no context.
 *
 *      The facts about the local machine come from the machine information module: a
 *      machine that is not a known server gets a client's context (null server, version
 *      and patch level 0).
 *
 * DIAGNOSTICS
 *      Bad arguments are programming errors: traced at ALWAYS, then ProcCrash(0), which
 *      does nothing unless crashing is switched on; the call returns 0.
 */
#include <stdint.h>

#include <string>

#include "core/machinfo.h"
#include "core/task.h"

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("TASK")

namespace {

bool isContext(const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, TASK_CONTEXT_MAGIC) == 1;
}

/* current - the current task context, or null when there is none or it is not a context */
const TaskContextO* current() {
    void* context = gtHvContext.process.taskContext;
    return isContext(context) ? static_cast<const TaskContextO*>(context) : nullptr;
}

using hv::orNull;

/* versionText - the version as the machine information formats it */
std::string versionText(int32_t version) {
    const char* text = MachInfoHVVersionStringFromHVVersion(version);
    return text != nullptr ? std::string(text) : std::to_string(version);
}

/* fillFromLocalServer - the server fields, when the local machine is a server of the system */
bool fillFromLocalServer(TaskContextO* context) {
    const char* machine = SysLocalMachineName();
    if (machine == nullptr || !MachInfoFind(machine))
        return true;
    int32_t server = 0;
    if (!MachInfoIsHVServer(&server, machine) || !server)
        return true;
    context->serverName = StrDuplicateIntoPool(machine, MemGetDefaultPoolId());
    if (context->serverName == nullptr)
        return false;
    int32_t number = 0;
    if (MachInfoGetHVVersion(&number, machine))
        context->version = number;
    number = 0;
    if (MachInfoGetHVPatchLevel(&number, machine))
        context->patchLevel = number;
    return true;
}

} // namespace

extern "C" {

/* TaskCreateContext - a new context for a request sent from this machine */
int32_t TaskCreateContext(TaskContextO** out) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    TaskContextO* context = nullptr;
    if (!ObjCreate(&context, TaskContextO, TASK_CONTEXT_MAGIC, TASK_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return 0;
    if (!fillFromLocalServer(context)) {
        ObjRelease(&context);
        return 0;
    }
    *out = context;
    return 1;
}

/* TaskSetContextObject - the object becomes the context's one object of its kind */
int32_t TaskSetContextObject(TaskContextO* context, void* object) {
    if (!isContext(context) || object == nullptr || !ObjHasValidGlobalMagic(object)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "TaskSetContextObject(%p, %p) - bad args",
                    static_cast<void*>(context), object);
        ProcCrash(0);
        return 0;
    }
    return ListSetExtensionItem(&context->extensions, object);
}

/* TaskGetContextObject - a new reference to the context's object of a kind */
int32_t TaskGetContextObject(void** out, TaskContextO* context, uint32_t kind) {
    if (out == nullptr || !isContext(context)) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "TaskGetContextObjectld(%p, %p, ) - bad args",
                    static_cast<void*>(out), static_cast<void*>(context));
        ProcCrash(0);
        return 0;
    }
    *out = nullptr;
    if (context->extensions == nullptr)
        return 0;
    void* found = nullptr;
    if (!ListGetExtensionItem(&found, context->extensions, kind) || found == nullptr)
        return 0;
    *out = found;
    return 1;
}

/* TaskSetTaskContext - make the context (or none) current */
int32_t TaskSetTaskContext(TaskContextO* context) {
    if (context != nullptr && !isContext(context)) {
        ModuleTrace(3, 0, TRACE_ALWAYS, "TaskSetTaskContext(%p) - bad args", static_cast<void*>(context));
        ProcCrash(0);
        return 0;
    }
    /* Reference the new one first: it may be the one already current. */
    if (context != nullptr && ObjIncRefCount(context) != 1)
        return 0;
    ObjRelease(&gtHvContext.process.taskContext);
    gtHvContext.process.taskContext = context;
    ModuleTrace(4, 0, TRACE_LIBNORMAL, "Task context changed to %p", static_cast<void*>(context));
    if (context != nullptr)
        ModuleTrace(5, 0, TRACE_LIBNORMAL, "New task context for server '%s', version %s, patch level %ld",
                    orNull(context->serverName), versionText(context->version).c_str(),
                    long(context->patchLevel));
    return 1;
}

/* TaskGetServerName - the current context's server name, borrowed */
const char* TaskGetServerName(void) {
    const TaskContextO* context = current();
    return context != nullptr ? context->serverName : nullptr;
}

/* TaskGetServerVersion - the current context's server version, 0 without one */
int32_t TaskGetServerVersion(void) {
    const TaskContextO* context = current();
    return context != nullptr ? context->version : 0;
}

/* TaskGetServerPatchLevel - the current context's patch level, 0 without one */
int32_t TaskGetServerPatchLevel(void) {
    const TaskContextO* context = current();
    return context != nullptr ? context->patchLevel : 0;
}

} // extern "C"
