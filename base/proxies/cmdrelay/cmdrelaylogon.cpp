/*
 * NAME
 *      cmdrelaylogon - the logon of a command-line session and the launch of its target
 *
 * DESCRIPTION
 *      The auditor lets an account without a password log on only from its own machine,
 *      and it judges the machine by the process a channel names as its source. The proxy
 *      therefore asks it over a channel of its own on which it first named the tool: a
 *      logon straight from the proxy would look local whatever machine the tool is on.
 *      That channel is closed once the auditor has answered.
 *
 *      While a plug-in target starts, the proxy waits 30 seconds for the task return of the
 *      local process manager for its own task id, and 30 seconds more for the readiness of
 *      the very process that task started. Other processes of the machine could send either
 *      message; theirs stay in the queue and are dropped by the loop, so that none of them
 *      can name itself the target and receive the user's logon.
 *
 *      SESSION  TARGET                              TRACE
 *      1        process 8, the auditor              "Session type is: Auditor"
 *      2        process 4, the media manager        "Session type is: Media manager"
 *      3        process 5, the scheduler            "Session type is: Scheduler"
 *      4        process 7, the log daemon           "Session type is: log daemon"
 *      5        "Reports Producer", interface 35    "Session type is: CLI reporting"
 *      6        "Core Plugin", interface 35
 *      7        "Database Browser", interface 35
 */
#include "cmdrelaylogon.h"

#include <string.h>

#include "auditor/audconnect.h"
#include "auditor/audlogon.h"
#include "cmdrelay.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgcli.h"
#include "messages/msgtypes.h"
#include "plugin/plgdata.h"

HV_TRACE_MODULE("CMDRELAY")

namespace {

constexpr int32_t kLaunchWaitSeconds = 30;

struct SessionTarget {
    int32_t type;
    int32_t processId; /* a daemon of this machine, or 0 */
    const char* service;
    const char* trace;
};

const SessionTarget kTargets[] = {
    {CLI_SESSION_AUDITOR, 8, nullptr, "Session type is: Auditor"},
    {CLI_SESSION_MEDIA_MANAGER, 4, nullptr, "Session type is: Media manager"},
    {CLI_SESSION_SCHEDULER, 5, nullptr, "Session type is: Scheduler"},
    {CLI_SESSION_LOG_DAEMON, 7, nullptr, "Session type is: log daemon"},
    {CLI_SESSION_REPORTS, 0, "Reports Producer", "Session type is: CLI reporting"},
    {CLI_SESSION_CORE_PLUGIN, 0, "Core Plugin", nullptr},
    {CLI_SESSION_BROWSE_DB, 0, "Database Browser", nullptr},
};

const char* text(void* string) {
    auto* s = static_cast<ObjStringO*>(string);
    return ObjCheckType(s, OBJ_STRING_MAGIC) ? s->text : nullptr;
}

MsgAddressO* localProcess(int32_t id) {
    MsgAddressO* address = nullptr;
    MsgCreateAddress(&address, SysLocalMachineName(), id);
    return address;
}

/* sendSource - MSG_PROXY_SOURCE_MSG naming the tool on the channel */
bool sendSource(MsgAddressO* channel, MsgAddressO* tool) {
    hv::ScopedObject<MsgProxySourceO> source;
    if (!ObjCreate(source.out(), MsgProxySourceO, MSG_PROXY_SOURCE_MAGIC, MSG_PROXY_SOURCE_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    ObjIncRefCount(tool);
    source.p->process = tool;
    return MsgSendObject(channel, MSG_PROXY_SOURCE_MSG, source.p) == 1;
}

/* The auditor address the auditor client talks to, replaced for one logon and put back. */
struct AuditorOverChannel {
    PlgDataT* data = PlgData();
    void* kept = nullptr;
    explicit AuditorOverChannel(MsgAddressO* channel) {
        if (data == nullptr)
            return;
        kept = data->auditorAddress;
        ObjIncRefCount(channel);
        data->auditorAddress = channel;
    }
    ~AuditorOverChannel() {
        if (data == nullptr)
            return;
        ObjRelease(&data->auditorAddress);
        data->auditorAddress = kept;
    }
};

/* validate - the account and password judged by the auditor as the tool's; the reason of a
 * failure to reach the auditor, if any */
bool validate(CliProxyLogonRequestO* request, MsgAddressO* tool, void** cookie, bool* unreachable) {
    *unreachable = false;
    if (AudConnect(SysLocalMachineName()) != 1) {
        *unreachable = true;
        return false;
    }
    ModuleTrace(50, 0, TRACE_NORMAL, "Cli connected to the auditor");
    hv::ScopedObject<MsgAddressO> auditor(localProcess(MSG_AUDITOR_PROCESS_ID));
    MsgAddressO* channel = nullptr;
    if (auditor.p == nullptr || MsgChannelOpenInternal(&channel, auditor.p, nullptr, nullptr, 1, 1, 1) != 1 ||
        channel == nullptr) {
        ModuleTrace(51, 0, TRACE_ALWAYS, "Failed to open a channel to the auditor");
        *unreachable = true;
        return false;
    }
    bool valid = false;
    if (!sendSource(channel, tool)) {
        ModuleTrace(52, 0, TRACE_ALWAYS, "Failed to name the originator to the auditor");
        *unreachable = true;
    } else {
        const char* password = text(request->password);
        AuditorOverChannel over(channel);
        valid =
            AudValidateLogon(text(request->account),
                             password != nullptr && password[0] != '\0' ? password : nullptr, cookie) == 1;
    }
    MsgChannelClose(&channel);
    return valid;
}

/* openTarget - the channel to the target with the logon and the tool's address on it */
bool openTarget(MsgAddressO** out, MsgAddressO* address, void* cookie, MsgAddressO* tool) {
    hv::ScopedObject<MsgAddressO> channel;
    if (MsgChannelOpenInternal(channel.out(), address, nullptr, nullptr, 1, 1, 1) != 1 ||
        channel.p == nullptr) {
        ModuleTrace(53, 0, TRACE_ALWAYS, "Failed to open channel to the target process");
        return false;
    }
    if (MsgSendObject(channel.p, MSG_CHANNEL_AUTH_MSG, cookie) != 1) {
        ModuleTrace(54, 0, TRACE_ALWAYS, "Failed to send auth cookie to the target process");
        MsgChannelClose(channel.out());
        return false;
    }
    ModuleTrace(55, 0, TRACE_NORMAL, "This proxy running on behalf of %ld:%s", long(MsgGetProcessId(tool)),
                MsgGetMachineName(tool));
    if (!sendSource(channel.p, tool)) {
        ModuleTrace(56, 0, TRACE_ALWAYS, "Failed to send the originator to the target process");
        MsgChannelClose(channel.out());
        return false;
    }
    *out = channel.take();
    return true;
}

/* logon - the steps of a logon; the reply's outcome and reason */
void logon(CliProxyLogonRequestO* request, CliProxyLogonReplyO* reply) {
    CmdRelayStateT* state = CmdRelayState();
    hv::ScopedObject<void> cookie;
    bool unreachable = false;
    if (!validate(request, state->originator, cookie.out(), &unreachable)) {
        if (unreachable) {
            ModuleTrace(57, 0, TRACE_ALWAYS, "Failed to connect to the auditor");
            reply->reason = ObjStringNew(LocaleGetStaticString("Logon Denied ", 3087));
        } else {
            ModuleTrace(58, 0, TRACE_ALWAYS, "Failed to validate logon to the target process");
            /* a tool run by a script can only report what the reply tells it */
            reply->reason = ObjStringNew("Account or password refused by the auditor");
        }
        return;
    }
    ModuleTrace(59, 0, TRACE_NORMAL, "Got logon to auditor");
    hv::ScopedObject<MsgAddressO> address;
    if (CmdRelayLaunchTarget(address.out(), state->sessionType) != 1) {
        ModuleTrace(60, 0, TRACE_ALWAYS, "Failed to launch process");
        reply->reason = ObjStringNew("Failed to start the service of the session");
        return;
    }
    MsgAddressO* channel = nullptr;
    if (!openTarget(&channel, address.p, cookie.p, state->originator)) {
        reply->reason = ObjStringNew("Failed to open channel to the target process");
        return;
    }
    state->target = channel;
    state->relaying = 1;
    reply->success = 1;
}

/* awaitTaskReturn - the local process manager's return for the task; the started process */
MsgAddressO* awaitTaskReturn(int32_t taskId) {
    hv::ScopedObject<MsgAddressO> manager(localProcess(MSG_PROCMGR_PROCESS_ID));
    hv::ScopedObject<TimeTimeoutO> limit;
    if (manager.p == nullptr || !TimeCreateAndSetTimeout(limit.out(), kLaunchWaitSeconds, 0))
        return nullptr;
    for (;;) {
        hv::ScopedObject<MsgMessageO> answer;
        if (MsgWaitMessageWithTimeout(answer.out(), manager.p, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG,
                                      limit.p) != 1 ||
            answer.p == nullptr) {
            ModuleTrace(61, 0, TRACE_ALWAYS, "Failed to get task reply msg");
            return nullptr;
        }
        auto* result = static_cast<PmgrGiveServiceATaskReturnO*>(answer.p->body);
        if (!ObjCheckType(result, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
            ModuleTrace(62, 0, TRACE_ALWAYS, "Munged give service a task reply object");
            return nullptr;
        }
        if (result->taskId != taskId) {
            ModuleTrace(63, 0, TRACE_NORMAL, "Task return for task %ld, not ours (%ld)", long(result->taskId),
                        long(taskId));
            continue;
        }
        if (!result->success || result->started == nullptr) {
            ModuleTrace(64, 0, TRACE_ALWAYS, "Task start failed");
            return nullptr;
        }
        ObjIncRefCount(result->started);
        return result->started;
    }
}

/* awaitReady - CLI_PROCESS_READY_MSG from the started process */
bool awaitReady(MsgAddressO* started) {
    hv::ScopedObject<TimeTimeoutO> limit;
    hv::ScopedObject<MsgMessageO> ready;
    if (!TimeCreateAndSetTimeout(limit.out(), kLaunchWaitSeconds, 0) ||
        MsgWaitMessageWithTimeout(ready.out(), started, CLI_PROCESS_READY_MSG, limit.p) != 1 ||
        ready.p == nullptr) {
        ModuleTrace(65, 0, TRACE_ALWAYS, "Failed to get task ready msg");
        return false;
    }
    return true;
}

} // namespace

extern "C" {

/* CmdRelayGetTarget - the session table */
int32_t CmdRelayGetTarget(int32_t sessionType, int32_t* processId, const char** service) {
    for (const SessionTarget& t : kTargets) {
        if (t.type != sessionType)
            continue;
        if (t.trace != nullptr)
            ModuleTrace(70, 0, TRACE_NORMAL, "%s", t.trace);
        *processId = t.processId;
        *service = t.service;
        return 1;
    }
    ModuleTrace(71, 0, TRACE_ALWAYS, "Unknown Session type %ld", long(sessionType));
    return 0;
}

/* CmdRelayLaunchTarget - the target's address, a plug-in started for the session first */
int32_t CmdRelayLaunchTarget(MsgAddressO** target, int32_t sessionType) {
    int32_t processId = 0;
    const char* service = nullptr;
    if (!CmdRelayGetTarget(sessionType, &processId, &service)) {
        ModuleTrace(72, 0, TRACE_ALWAYS, "Failed to get details of target process");
        return 0;
    }
    if (service == nullptr) {
        *target = localProcess(processId);
        return *target != nullptr;
    }
    hv::ScopedObject<ProcAddressO> address;
    int32_t taskId = 0;
    if (!ProcCreateAddress(address.out(), SysLocalMachineName(), service, PROC_INTERFACE_CLI_SESSION) ||
        ProcGiveServiceATaskWithID(&taskId, address.p, nullptr, nullptr, 0, nullptr) != 1) {
        ModuleTrace(73, 0, TRACE_ALWAYS, "Failed to give task to process");
        return 0;
    }
    hv::ScopedObject<MsgAddressO> started(awaitTaskReturn(taskId));
    if (started.p == nullptr || !awaitReady(started.p))
        return 0;
    ModuleTrace(74, 0, TRACE_NORMAL, "Task started successfully");
    *target = started.take();
    return 1;
}

/* CmdRelayLogon - CLI_PROXY_LOGON_REQUEST_MSG on the tool channel */
int32_t CmdRelayLogon(MsgMessageO* message) {
    auto* request = static_cast<CliProxyLogonRequestO*>(message->body);
    if (!ObjCheckType(request, CLI_PROXY_LOGON_REQUEST_MAGIC)) {
        ModuleTrace(80, 0, TRACE_ALWAYS, "Did not receive a valid logon request object");
        return 0;
    }
    hv::ScopedObject<CliProxyLogonReplyO> reply;
    if (!ObjCreate(reply.out(), CliProxyLogonReplyO, CLI_PROXY_LOGON_REPLY_MAGIC,
                   CLI_PROXY_LOGON_REPLY_FORMAT, MemGetDefaultPoolId()))
        return 0;
    /* A second logon would open a second target behind the one the session already has. */
    if (CmdRelayState()->relaying)
        ModuleTrace(81, 0, TRACE_ALWAYS, "Already logged on to the target");
    else
        logon(request, reply.p);
    ModuleTrace(82, 0, TRACE_NORMAL, "Send logon reply to the CLI utility..");
    if (MsgSendReply(message, CLI_PROXY_LOGON_REPLY_MSG, reply.p) != 1)
        ModuleTrace(83, 0, TRACE_ALWAYS, "Failed to send LOGON REPLY to process");
    return reply.p->success;
}

} // extern "C"
