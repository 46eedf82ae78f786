/*
 * NAME
 *      hvplgnotify - the notification plug-in ("Notification Plugin"): one notification
 *      script run, or one scripts directory listed, for the auditor
 *
 * SYNOPSIS
 *      hvplgnotify INSTANCE        (started by the process manager)
 *
 * DESCRIPTION
 *      It waits up to 30 seconds for its task. Interface 27 (NOTIFY) runs the script of a
 *      NOT_NOTIFICATION, interface 28 (GET_NOTIFY_METHODS) lists the scripts of a directory
 *      for a NOT_METHOD_LIST_QUERY (notscript.h). Either is served only when the task came
 *      through this machine's process manager for this machine's auditor (process 8): the
 *      scripts run as this installation's user, and nobody else decides which of them runs
 *      or with which variables. Then it ends. It links only the core runtime.
 *
 * DIAGNOSTICS
 *      Traced under "NOTPLG" into notplg<INSTANCE>.log. A start-up failure is written to
 *      standard error and the process ends with status 0.
 */
#include <stdio.h>

#include "core/log.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "notscript.h"

HV_TRACE_MODULE("NOTPLG")

namespace {

constexpr int32_t kNotify = 27;
constexpr int32_t kGetNotifyMethods = 28;
constexpr int32_t kAuditorId = 8;
constexpr int32_t kTaskWaitSeconds = 30;

/* fromLocalAuditor - the task came from this machine's process manager for its auditor */
bool fromLocalAuditor(MsgMessageO* message, const PmgrTaskExtO* task) {
    MsgAddressO* requester = task->requester;
    bool entitled = MsgIsFromLocalMachine(message) == 1 && ObjCheckType(requester, MSG_ADDRESS_MAGIC) &&
                    requester->processId == kAuditorId && MsgIsLocalMachine(requester) == 1;
    if (!entitled)
        ModuleTrace(1, 0, TRACE_ALWAYS, "Task for %s:%ld refused: only the local auditor gives tasks",
                    ObjCheckType(requester, MSG_ADDRESS_MAGIC) ? hv::orNull(requester->machineName)
                                                               : "(none)",
                    ObjCheckType(requester, MSG_ADDRESS_MAGIC) ? long(requester->processId) : -1L);
    return entitled;
}

void handleTask(MsgMessageO* message) {
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC) && !ObjCheckType(task, PMGR_TASK_MAGIC)) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "Bad/NULL object attached to task msg. Exiting.");
        return;
    }
    if (!fromLocalAuditor(message, task))
        return;
    LogSetAddress(task->requester);
    if (task->interfaceType == kNotify) {
        ModuleTrace(3, 0, TRACE_NORMAL, "Received NOTIFY interface.");
        auto* notification = static_cast<NotNotificationO*>(task->taskData);
        if (!ObjCheckType(notification, NOT_NOTIFICATION_MAGIC))
            ModuleTrace(4, 0, TRACE_NORMAL, "Munged notification object.");
        else
            NotRunNotification(notification, task->requester);
    } else if (task->interfaceType == kGetNotifyMethods) {
        ModuleTrace(5, 0, TRACE_NORMAL, "Received GET_NOTIFY_METHODS interface.");
        NotListScripts(task->taskData, task->requester);
    } else {
        ModuleTrace(6, 0, TRACE_NORMAL, "Received unrecognised interface type. Doing nothing.");
    }
}

} // namespace

int main(int argc, char** argv) {
    char logName[80];
    snprintf(logName, sizeof logName, "notplg%s.log", argc > 1 ? argv[1] : "");
    if (!ProcInitializeWithTrace(argc > 1 ? argv[1] : nullptr, 1, logName, 0)) {
        fprintf(stderr, "Notification plugin failed to initialise. Giving up.\n");
        return 0;
    }
    LogSetClass("System");
    LogLocally();
    hv::ScopedObject<TimeTimeoutO> limit;
    TimeCreateAndSetTimeout(limit.out(), kTaskWaitSeconds, 0);
    MsgMessageO* message = nullptr;
    if (!MsgWaitMessageWithTimeout(&message, nullptr, PMGR_TASK_MSG, limit.p) || message == nullptr)
        ModuleTrace(7, 0, TRACE_ALWAYS, "Failed to get task msg within 30 second timeout period. Giving up.");
    else
        handleTask(message);
    ObjRelease(&message);
    ModuleTrace(8, 0, TRACE_NORMAL, "Notifcation plugin exiting.");
    ProcCleanup(0);
    return 0;
}
