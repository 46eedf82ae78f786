/*
 * NAME
 *      corevclients - the real client's side of a virtual-client installation: one package
 *      from a server's core plug-in, installed as a clustered install
 *
 * SYNOPSIS
 *      void CoreClusterInstallTask(PmgrTaskExtO* task);
 *
 * DESCRIPTION
 *      A server's core plug-in gives this service a task on interface 50. The process
 *      answers the task's requester with the handshake (2175), completes the channel the
 *      requester opens back, takes one package (2173) on it, installs it through
 *      CoreInstallPackage in the clustered mode, which answers on the channel with a
 *      CLUSTER_INSTALL_RESULT (2174), closes the channel and ends. A body that is not a
 *      DISTRIBUTION_MODULE_EX is answered {false, "Received corrupt package", this machine}.
 *
 *      Safe form: the task must come from this machine or from one of its servers
 *      (servers.cfg "all servers"); the installer writes whatever the package holds, so a
 *      task from any other machine is traced and ends the process before the handshake.
 *
 *      Every wait for the requester is bounded by 300 seconds.
 *
 * DIAGNOSTICS
 *      Traced under "COREPLG".
 */
#include <string>

#include "coreplg.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "plugin/plgpackage.h"

HV_TRACE_MODULE("COREPLG")

namespace {

constexpr int32_t kClusterWaitSeconds = 300;
constexpr int32_t kModeCluster = 1;

/* corruptPackage - the answer to a request whose body is no package */
void corruptPackage(MsgAddressO* channel) {
    hv::ScopedObject<ClusterInstallResultO> result;
    if (!ObjCreate(result.out(), ClusterInstallResultO, CLUSTER_INSTALL_RESULT_MAGIC,
                   CLUSTER_INSTALL_RESULT_FORMAT, MemGetDefaultPoolId()))
        return;
    result.p->installed = 0;
    result.p->text = StrDuplicateIntoPool(CoreText("Received corrupt package", 2715), MemGetDefaultPoolId());
    result.p->machine = StrDuplicateIntoPool(CoreLocalName(), MemGetDefaultPoolId());
    MsgSendObject(channel, CORE_PLG_INSTALL_CLUSTER_SOFTWARE_PLUGIN_REPLY_MSG, result.p);
}

} // namespace

void CoreClusterInstallTask(PmgrTaskExtO* task) {
    ModuleTrace(400, 0, TRACE_NORMAL, "PROC_INTERFACE_CLUSTER_INSTALL");
    const char* machine = task->requester != nullptr ? MsgGetMachineName(task->requester) : nullptr;
    CoreGlobal().source = machine != nullptr ? machine : "";
    if (task->requester == nullptr || !CoreIsOneOfMyServers(CoreGlobal().source)) {
        ModuleTrace(401, 0, TRACE_ALWAYS, "Cluster install task from '%s', not one of this machine's servers",
                    CoreGlobal().source.c_str());
        return;
    }
    MsgSendObject(task->requester, CORE_PLG_INSTALL_CLUSTER_SOFTWARE_PLUGIN_HANDSHAKE_MSG, nullptr);
    hv::ScopedObject<TimeTimeoutO> limit;
    hv::ScopedObject<MsgMessageO> connect;
    if (!TimeCreateAndSetTimeout(limit.out(), kClusterWaitSeconds, 0) ||
        MsgWaitMessageWithTimeout(connect.out(), task->requester, MSG_CONNECT_MSG, limit.p) != 1 ||
        connect.p == nullptr) {
        ModuleTrace(402, 0, TRACE_ALWAYS, "Timed out waiting for connect message");
        return;
    }
    MsgAddressO* channel = nullptr;
    if (!MsgChannelCompleteInternal(&channel, connect.p, 1, 1, 1) || channel == nullptr) {
        ModuleTrace(403, 0, TRACE_ALWAYS, "Failed to complete cluster message channel");
        return;
    }
    hv::ScopedObject<TimeTimeoutO> requestLimit;
    hv::ScopedObject<MsgMessageO> request;
    if (TimeCreateAndSetTimeout(requestLimit.out(), kClusterWaitSeconds, 0) &&
        MsgWaitMessageWithTimeout(request.out(), channel,
                                  CORE_PLG_INSTALL_CLUSTER_SOFTWARE_PLUGIN_REQUEST_MSG,
                                  requestLimit.p) == 1 &&
        request.p != nullptr) {
        ModuleTrace(404, 0, TRACE_NORMAL, "Got a CORE_PLG_INSTALL_CLUSTER_SOFTWARE_PLUGIN_REQUEST_MSG");
        if (ObjCheckType(request.p->body, DISTRIBUTION_MODULE_EX_MAGIC)) {
            CoreInstallPackage(channel, request.p->body, kModeCluster);
        } else {
            ModuleTrace(405, 0, TRACE_ALWAYS, "Failed to get distribution object");
            corruptPackage(channel);
        }
    } else {
        ModuleTrace(406, 0, TRACE_ALWAYS, "Timed out waiting for the package");
    }
    MsgChannelClose(&channel);
}
