/*
 * NAME
 *      cliproxy - a command-line proxy started for a tool that asks for a session
 *
 * SYNOPSIS
 *      int32_t AudStartCliSessionHandler(MsgMessageO* message, void* cookie);
 *      int32_t AudProxyStartReturnHandler(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      AUD_START_CLI_SESSION_REQUEST_MSG (4077) gives the local process manager a task for
 *      "Cli Proxy" (interface 34) with the tool's number and address; the proxy that starts
 *      opens its channel back to the tool, so the tool hears from the auditor only when no
 *      proxy can be started: CLI_PROXY_START_FAILED_MSG (2207) with the reason.
 *      proxies.cfg [Do not run] "Reason", when it holds a text, forbids every start and is
 *      the reason given.
 *
 *      Each pending start holds one registration for the process manager's task return,
 *      with its launch context as cookie; the task id decides which registration a return
 *      belongs to, so several starts may wait at once and the other task-return handlers
 *      of the auditor see the returns that are not theirs.
 *
 * DIAGNOSTICS
 *      Traced under "AUDCLI".
 */
#include "cliproxy.h"

#include "core/cfg.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/sys.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

#include "avputil.h"

HV_TRACE_MODULE("AUDCLI")

namespace {

using avp::copy;
using avp::make;
using hv::PoolString;
using hv::ScopedObject;

MsgAddressO* copyAddress(const MsgAddressO* address) {
    MsgAddressO* out = nullptr;
    if (address != nullptr)
        MsgCreateAddress(&out, MsgGetMachineName(address), MsgGetProcessId(address));
    return out;
}

/* refuse - CLI_PROXY_START_FAILED_MSG with the reason to the tool */
void refuse(MsgAddressO* tool, const char* reason) {
    ScopedObject<CliProxyStartFailedO> failed(
        make<CliProxyStartFailedO>(CLI_PROXY_START_FAILED_MAGIC, CLI_PROXY_START_FAILED_FORMAT));
    if (tool != nullptr && failed.p != nullptr) {
        failed.p->reason = copy(reason);
        if (MsgSendObject(tool, CLI_PROXY_START_FAILED_MSG, failed.p)) {
            ModuleTrace(1, 0, TRACE_NORMAL, "Sent proxy start error msg with reason '%s'", reason);
            return;
        }
    }
    ModuleTrace(2, 0, TRACE_ALWAYS, "Failed to send proxy wont start error msg");
}

/* giveTask - the task to the local "Cli Proxy"; the pending start's context, or null */
AudCliProxyLaunchContextO* giveTask(AudCliSessionRequestO* request, MsgAddressO* tool) {
    ScopedObject<CliProxyTaskArgsO> args(
        make<CliProxyTaskArgsO>(CLI_PROXY_TASK_ARGS_MAGIC, CLI_PROXY_TASK_ARGS_FORMAT));
    ScopedObject<AudCliProxyLaunchContextO> context(make<AudCliProxyLaunchContextO>(
        AUD_CLI_PROXY_LAUNCH_CONTEXT_MAGIC, AUD_CLI_PROXY_LAUNCH_CONTEXT_FORMAT));
    ScopedObject<ProcAddressO> service;
    if (args.p == nullptr || context.p == nullptr ||
        !ProcCreateAddress(service.out(), SysLocalMachineName(), AUD_CLI_PROXY_SERVICE,
                           PROC_INTERFACE_CLI_PROXY))
        return nullptr;
    args.p->number = request->number;
    args.p->origin = copyAddress(tool);
    context.p->origin = copyAddress(tool);
    if (!ProcGiveServiceATaskWithID(&context.p->taskId, service.p, nullptr, nullptr, 0, args.p))
        return nullptr;
    return context.take();
}

} // namespace

extern "C" {

int32_t AudStartCliSessionHandler(MsgMessageO* message, void*) {
    ModuleTrace(3, 0, TRACE_NORMAL, "Received request to start a CLI proxy....");
    MsgAddressO* tool = message->source;
    auto* request = static_cast<AudCliSessionRequestO*>(message->body);
    if (!ObjCheckType(request, AUD_CLI_SESSION_REQUEST_MAGIC)) {
        ModuleTrace(4, 0, TRACE_ALWAYS, "No session object attached to task");
        refuse(tool, LocaleGetStaticString("Bad request object", 36));
        return eMsgWaitResultHandled;
    }
    PoolString reason;
    CfgGetString(&reason.p, "proxies.cfg", "Do not run", "Reason", nullptr);
    if (reason.p != nullptr && reason.p[0] != '\0') {
        ModuleTrace(5, 0, TRACE_NORMAL, "Proxies not currently allowed : '%s'", reason.p);
        refuse(tool, reason.p);
        return eMsgWaitResultHandled;
    }
    AudCliProxyLaunchContextO* context = giveTask(request, tool);
    if (context == nullptr) {
        ModuleTrace(6, 0, TRACE_ALWAYS, "Failed to give task to CLI proxy");
        refuse(tool, LocaleGetStaticString("Internal error giving task to proxy", 35));
        return eMsgWaitResultHandled;
    }
    ModuleTrace(7, 0, TRACE_NORMAL, "Wait for verification that we started the proxy with id %ld....",
                long(context->taskId));
    if (!MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, AudProxyStartReturnHandler, context))
        ObjRelease(&context);
    return eMsgWaitResultHandled;
}

int32_t AudProxyStartReturnHandler(MsgMessageO* message, void* cookie) {
    auto* context = static_cast<AudCliProxyLaunchContextO*>(cookie);
    auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(message->body);
    if (!ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
        ModuleTrace(8, 0, TRACE_ALWAYS, "Failed to get proc task return object");
        return eMsgWaitResultNotHandled;
    }
    if (!ObjCheckType(context, AUD_CLI_PROXY_LAUNCH_CONTEXT_MAGIC) || answer->taskId != context->taskId) {
        ModuleTrace(9, 0, TRACE_VERBOSE,
                    "Task return msg not for this proxy launch task return handler (want %ld, was %ld)",
                    long(context != nullptr ? context->taskId : -1), long(answer->taskId));
        return eMsgWaitResultNotHandled;
    }
    if (!answer->success) {
        ModuleTrace(10, 0, TRACE_ALWAYS, "FAILED to start CLI Proxy!");
        refuse(context->origin, LocaleGetStaticString("Failed to launch proxy process", 37));
    } else {
        ModuleTrace(11, 0, TRACE_NORMAL, "CLI Proxy started ok...");
    }
    MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, AudProxyStartReturnHandler, context);
    ObjRelease(&context);
    return eMsgWaitResultHandled;
}

} /* extern "C" */
