/*
 * NAME
 *      plgsysexec - programs run on a machine by its system-exec plug-in
 *
 * SUMMARY
 *      A request is sent as a task, then started (the task's answer, 1003), then finished
 *      (the plug-in's exit report 1790, or its death 1006); or refused. Each stage is a
 *      wait-loop handler whose cookie is the request's context; a handler passes on every
 *      message that is not about its own request, so requests made at once stay apart.
 *      The context is released with the last of its handlers.
 *
 * DESCRIPTION
 *      The result always reaches the requester as a message to itself, never as a return
 *      value: its own loop or wait takes it like any other message.
 */
#include "plugin/plgsysexec.h"

#include <stdlib.h>
#include <string.h>

#include "core/log.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgdata.h"

HV_TRACE_MODULE("PLGLIB")

namespace {

using hv::ScopedObject;

char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

template <typename T> T* hold(T* object) {
    if (object != nullptr && ObjCheck(object))
        ObjIncRefCount(object);
    else
        object = nullptr;
    return object;
}

void result(PlgSysExecContextO* context, int32_t kind, int32_t value) {
    ScopedObject<PlgSysExecResultO> body;
    if (!ObjCreate(body.out(), PlgSysExecResultO, PLG_SYSEXEC_RESULT_MAGIC, PLG_SYSEXEC_RESULT_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    body.p->cookie = hold(context->cookie);
    body.p->kind = kind;
    body.p->value = value;
    MsgSendObjectToSelf(PLG_SYSEXEC_RETURN_MSG, body.p);
}

int32_t onTaskAnswer(MsgMessageO* message, void* cookie);
int32_t onExit(MsgMessageO* message, void* cookie);
int32_t onDied(MsgMessageO* message, void* cookie);

/* watch / unwatch - a handler for the context; each holds one reference to it */
void watch(int32_t type, MsgWaitHandlerT handler, PlgSysExecContextO* context) {
    ObjIncRefCount(context);
    MsgWaitAddHandler(type, handler, context);
}

void unwatch(int32_t type, MsgWaitHandlerT handler, PlgSysExecContextO* context) {
    MsgWaitRemoveHandler(type, handler, context);
    ObjRelease(&context);
}

int32_t onTaskAnswer(MsgMessageO* message, void* cookie) {
    auto* context = static_cast<PlgSysExecContextO*>(cookie);
    auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    if (!ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) || answer->taskId != context->number ||
        !ProcAddressEqual(answer->serviceAddress, context->target))
        return eMsgWaitResultNotHandled;
    if (!answer->success || !ObjCheckType(answer->started, MSG_ADDRESS_MAGIC)) {
        result(context, PLG_SYSEXEC_NOT_STARTED, answer->success ? 1 : answer->errorCode);
        unwatch(PLG_SYSEXEC_EXIT_MSG, onExit, context);
    } else {
        context->started = hold(answer->started);
        watch(PMGR_PROCESS_DIED_MSG, onDied, context);
        ProcInformOnDeath(context->started);
    }
    unwatch(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, onTaskAnswer, context);
    return eMsgWaitResultHandled;
}

int32_t onExit(MsgMessageO* message, void* cookie) {
    auto* context = static_cast<PlgSysExecContextO*>(cookie);
    if (context->started == nullptr || !MsgIsFrom(message, context->started))
        return eMsgWaitResultNotHandled;
    auto* body = static_cast<PlgSysExecExitO*>(message->body);
    if (ObjCheckType(body, PLG_SYSEXEC_EXIT_MAGIC)) {
        result(context, body->kind, body->value);
        unwatch(PMGR_PROCESS_DIED_MSG, onDied, context);
    }
    /* After a malformed report the death handler stays: the plug-in's end reports kind 4. */
    unwatch(PLG_SYSEXEC_EXIT_MSG, onExit, context);
    return eMsgWaitResultHandled;
}

int32_t onDied(MsgMessageO* message, void* cookie) {
    auto* context = static_cast<PlgSysExecContextO*>(cookie);
    auto* body = static_cast<PmgrProcessDiedO*>(message->body);
    if (!ObjCheckType(body, PMGR_PROCESS_DIED_MAGIC) ||
        !MsgNoticeFromEntitledSender(PMGR_PROCESS_DIED_MSG, message->source, body) ||
        context->started == nullptr || !MsgAddressEqual(body->address, context->started))
        return eMsgWaitResultNotHandled;
    result(context, PLG_SYSEXEC_DIED, 0);
    ObjIncRefCount(context); /* both removals below drop one */
    unwatch(PLG_SYSEXEC_EXIT_MSG, onExit, context);
    unwatch(PMGR_PROCESS_DIED_MSG, onDied, context);
    ObjRelease(&context);
    /* Others may watch the same process: the notice goes on to them. */
    return eMsgWaitResultNotHandled;
}

struct Request {
    const char* client;
    const char* program;
    ListO* arguments;
    ListO* environment;
    const char* outputFile;
    int32_t logOutput;
    const UniqueT* unique;
    const char* inputFile;
    const char* user;
    const char* group;
    const char* directory;
    void* cookie;
};

PlgSysExecSpecO* buildSpec(const Request& r) {
    PlgSysExecSpecO* spec = nullptr;
    if (!ObjCreate(&spec, PlgSysExecSpecO, PLG_SYSEXEC_SPEC_MAGIC, PLG_SYSEXEC_SPEC_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    if (r.directory != nullptr)
        ModuleTrace(501, 0, TRACE_LIBNORMAL, "Will exec with CWD = '%s'", r.directory);
    ModuleTrace(502, 0, TRACE_LIBNORMAL, "Building execinfo for '%s'", hv::orNull(r.program));
    spec->program = dup(r.program);
    spec->arguments = hold(r.arguments);
    spec->environment = hold(r.environment);
    if (r.outputFile != nullptr)
        ModuleTrace(503, 0, TRACE_LIBNORMAL, "Logging to log file '%s'", r.outputFile);
    spec->outputFile = dup(r.outputFile);
    spec->logOutput = r.logOutput;
    /* A process that never chose a log address logs to its machine's log daemon. */
    MsgAddressO* daemon = MsgLogDaemonAddress();
    if (!LogGetAddress(&spec->logAddress) && daemon != nullptr)
        MsgCreateAddress(&spec->logAddress, daemon->machineName, daemon->processId);
    spec->requester = hold(MsgLocalAddress());
    if (r.unique != nullptr)
        memcpy(spec->unique.bytes, r.unique->bytes, UNIQUE_SIZE);
    if (r.inputFile != nullptr)
        ModuleTrace(504, 0, TRACE_LIBNORMAL, "Redirecting stdin from '%s'", r.inputFile);
    spec->inputFile = dup(r.inputFile);
    spec->user = dup(r.user);
    spec->group = dup(r.group);
    spec->directory = dup(r.directory);
    return spec;
}

/* keepResults - a requester that polls at the top level before it waits for its result must
 * not lose the result to the poll: the wait keeps it for the requester's later wait */
void keepResults() {
    static const int32_t kinds[] = {PLG_SYSEXEC_RETURN_MSG, -1};
    MsgWaitKeepForLater(kinds);
}

int32_t start(const Request& r) {
    keepResults();
    const char* machine = r.client != nullptr ? r.client : SysLocalMachineName();
    if (r.client != nullptr)
        ModuleTrace(505, 0, TRACE_LIBNORMAL, "Will launch sysexec on client '%s'", r.client);
    else
        ModuleTrace(506, 0, TRACE_LIBNORMAL, "Will launch sysexec on local machine");
    ScopedObject<PlgSysExecContextO> context;
    if (PlgData() == nullptr || !ObjCreate(context.out(), PlgSysExecContextO, PLG_SYSEXEC_CONTEXT_MAGIC,
                                           PLG_SYSEXEC_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return 0;
    context.p->number = ++PlgData()->sysExecCounter;
    context.p->cookie = hold(r.cookie);
    ScopedObject<PlgSysExecSpecO> spec(buildSpec(r));
    bool sent = machine != nullptr && spec.p != nullptr &&
                ProcCreateAddress(&context.p->target, machine, PLG_SYSEXEC_SERVICE, 0) &&
                ProcGiveServiceATask(context.p->target, nullptr, nullptr, 0, spec.p, context.p->number) == 1;
    if (!sent) {
        result(context.p, PLG_SYSEXEC_NOT_STARTED, 1);
    } else {
        watch(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, onTaskAnswer, context.p);
        watch(PLG_SYSEXEC_EXIT_MSG, onExit, context.p);
    }
    ModuleTrace(507, 0, TRACE_VERBOSE, "Started sysexec plugin = '%s'", sent ? "TRUE" : "FALSE");
    return sent ? 1 : 0;
}

/* variable - the environment variable's value, or null when unset or empty */
const char* variable(const char* name) {
    const char* value = getenv(name);
    return value != nullptr && value[0] != '\0' ? value : nullptr;
}

bool address(MsgAddressO** out, const char* machineVar, const char* procVar, const char* trace, int id) {
    const char* machine = variable(machineVar);
    const char* proc = variable(procVar);
    if (machine == nullptr || proc == nullptr)
        return false;
    char* end = nullptr;
    long number = strtol(proc, &end, 10);
    if (end == proc || *end != '\0' || number <= 0 || number > INT32_MAX)
        return false;
    ModuleTrace(id, 0, TRACE_LIBNORMAL, trace, machine, number);
    MsgAddressO* made = nullptr;
    if (!MsgCreateAddress(&made, machine, int32_t(number)) || made == nullptr)
        return false;
    if (out != nullptr)
        *out = made;
    else
        ObjRelease(&made);
    return true;
}

} // namespace

extern "C" {

int32_t PlgSysExec(const char* program, ListO* arguments, ListO* environment, const char* outputFile,
                   int32_t logOutput, const UniqueT* unique, const char* inputFile, void* cookie) {
    return start({nullptr, program, arguments, environment, outputFile, logOutput, unique, inputFile, nullptr,
                  nullptr, nullptr, cookie});
}

int32_t PlgSysExecRemote(const char* client, const char* program, ListO* arguments, ListO* environment,
                         const char* outputFile, int32_t logOutput, const UniqueT* unique,
                         const char* inputFile, void* cookie) {
    return start({client, program, arguments, environment, outputFile, logOutput, unique, inputFile, nullptr,
                  nullptr, nullptr, cookie});
}

int32_t PlgSysExecRemoteInWD(const char* client, const char* program, ListO* arguments, ListO* environment,
                             const char* outputFile, int32_t logOutput, const UniqueT* unique,
                             const char* inputFile, const char* directory, void* cookie) {
    return start({client, program, arguments, environment, outputFile, logOutput, unique, inputFile, nullptr,
                  nullptr, directory, cookie});
}

int32_t PlgSysExecAsUser(const char* program, ListO* arguments, ListO* environment, const char* outputFile,
                         int32_t logOutput, const UniqueT* unique, const char* inputFile, void* cookie,
                         const char* user, const char* group) {
    ModuleTrace(508, 0, TRACE_LIBNORMAL, "PlgSysExecAsUser()");
    return start({nullptr, program, arguments, environment, outputFile, logOutput, unique, inputFile, user,
                  group, nullptr, cookie});
}

int32_t PlgSysExecGetParentDetails(MsgAddressO** parent, MsgAddressO** logging, int32_t* jobId) {
    const char* job = variable("HV_JOBID");
    if (job != nullptr && jobId != nullptr) {
        *jobId = int32_t(strtol(job, nullptr, 10));
        ModuleTrace(509, 0, TRACE_LIBNORMAL, "PlgSysExecGetParentDetails: JobId = '%ld'", long(*jobId));
    }
    MsgAddressO* parentAddress = nullptr;
    MsgAddressO* loggingAddress = nullptr;
    bool both =
        address(&parentAddress, "HV_PARENT_MACHINE", "HV_PARENT_PROCID", "Parent = '%s:%ld'", 510) &&
        address(&loggingAddress, "HV_LOGGING_MACHINE", "HV_LOGGING_PROCID", "Logging = '%s:%ld'", 511);
    if (!both) {
        ObjRelease(&parentAddress);
        ObjRelease(&loggingAddress);
        return 0;
    }
    if (parent != nullptr)
        *parent = parentAddress;
    else
        ObjRelease(&parentAddress);
    if (logging != nullptr)
        *logging = loggingAddress;
    else
        ObjRelease(&loggingAddress);
    return 1;
}

} // extern "C"
