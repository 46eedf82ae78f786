/*
 * NAME
 *      hvsvdl - the plug-in with which an administrator creates a virtual disk library
 *
 * DESCRIPTION
 *      Started by the process manager with a task on interface 1 (browse): it connects to the
 *      GUI that asked for it and serves the creation dialogue of svdlcreate.h until the GUI
 *      channel goes down. Exit status 0 when the GUI connection was made and ended, else 1.
 */
#include <unistd.h>

#include "core/log.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "hv/tracemodule.h"
#include "hv/scoped.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plgloop.h"
#include "svdlcreate.h"

HV_TRACE_MODULE("SVDLPLGN")

namespace {

int32_t killYourself(MsgMessageO*, void*) {
    ModuleTrace(1, 1, TRACE_ALWAYS, "SVDL received PMGR_KILL_YOURSELF_MSG. Aborting");
    ProcCleanup(0);
    _exit(0);
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    if (!PlgInitialize(argc, argv, 0))
        return 1;
    MsgWaitAddHandler(PMGR_KILL_YOURSELF_MSG, killYourself, nullptr);
    hv::ScopedObject<MsgMessageO> message;
    if (!MsgWaitMessageWithTimeout(message.out(), nullptr, PMGR_TASK_MSG, nullptr) || message.p == nullptr ||
        !(ObjCheckType(message.p->body, PMGR_TASK_EXT_MAGIC) ||
          ObjCheckType(message.p->body, PMGR_TASK_MAGIC))) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to get task message");
        ProcCleanup(1);
        return 1;
    }
    auto* task = static_cast<PmgrTaskExtO*>(message.p->body);
    if (task->requester != nullptr)
        LogSetAddress(task->requester);
    LogSetClass("Data Plugin");
    int32_t served = 0;
    if (task->interfaceType == PROC_INTERFACE_BROWSE) {
        ModuleTrace(3, 0, TRACE_NORMAL, "Got browse interface request");
        served = SVDLRunGuiSession(task);
    } else {
        ModuleTrace(4, 1, TRACE_ALWAYS, "Aborting - received non-browse interface");
    }
    ModuleTrace(5, 0, TRACE_NORMAL, "SVDL plugin completed");
    ProcCleanup(served ? 0 : 1);
    return served ? 0 : 1;
}
