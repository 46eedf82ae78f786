/*
 * NAME
 *      cmdrelay - the command-line proxy's start, task and message loop
 *
 * DESCRIPTION
 *      A message is let in when it comes from this machine, from the target channel or from
 *      the tool channel; the rest is dropped with a trace line. The task is taken once: a
 *      later one would name another tool and hand it the session. Until the logon has
 *      succeeded nothing is relayed, so that no message of the tool reaches a daemon that
 *      has not been told who the user is. The channel-down message ends the proxy only for
 *      its own two channels (the auditor's logon channel is closed by the logon itself).
 *
 * DIAGNOSTICS
 *      "Cli Proxy: Could not connect to HV process manager" on standard error when the
 *      process cannot join its machine (status 0).
 */
#include "cmdrelay.h"
#include "cmdrelaylogon.h"

#include <stdio.h>

#include <string>

#include "core/context.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/task.h"
#include "core/timeconv.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgcli.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

HV_TRACE_MODULE("CMDRELAY")

namespace {

CmdRelayStateT gState;

/* logFileName - "cmdrelay" + ten digits of the start's date and time + ".log" */
std::string logFileName() {
    char digits[32] = "";
    TimeToDateAndTimeNumericString(digits, int32_t(sizeof digits), TimeNow());
    return std::string("cmdrelay") + std::string(digits).substr(0, 10) + ".log";
}

bool fromTool(MsgMessageO* message) {
    return gState.toolChannel != nullptr && MsgIsFrom(message, gState.toolChannel);
}

bool fromTarget(MsgMessageO* message) {
    return gState.target != nullptr && MsgIsFrom(message, gState.target);
}

/* acceptSource - this machine, the target or the tool channel */
bool acceptSource(MsgMessageO* message) {
    if (MsgIsLocalMachine(message->source) == 1 || fromTarget(message) || fromTool(message))
        return true;
    const char* machine = message->source != nullptr ? MsgGetMachineName(message->source) : nullptr;
    ModuleTrace(10, 0, TRACE_ALWAYS, "Message is not from desired source - '%s'",
                machine != nullptr ? machine : "(unknown)");
    return false;
}

/* refuseForeignLogon - a logon that did not come over the tool channel: refused, then the end */
void refuseForeignLogon(MsgMessageO* message) {
    hv::ScopedObject<CliProxyLogonReplyO> reply;
    if (ObjCreate(reply.out(), CliProxyLogonReplyO, CLI_PROXY_LOGON_REPLY_MAGIC, CLI_PROXY_LOGON_REPLY_FORMAT,
                  MemGetDefaultPoolId()))
        reply.p->reason = ObjStringNew(LocaleGetStaticString("", 3086));
    if (reply.p == nullptr || MsgSendReply(message, CLI_PROXY_LOGON_REPLY_MSG, reply.p) != 1)
        ModuleTrace(11, 0, TRACE_ALWAYS, "Failed to send L0GOON REPLY to process");
    MsgSendObjectToSelf(CLI_PROXY_KILL_YOURSELF_MSG, nullptr);
}

/* relay - a message of any other type to the other side, once the session relays */
void relay(MsgMessageO* message) {
    if (message->body != nullptr)
        ModuleTrace(12, 0, TRACE_VERBOSE, "Object' %s' attached to message",
                    ObjNameFromObject(message->body));
    if (gState.relaying && fromTool(message)) {
        ModuleTrace(13, 0, TRACE_VERBOSE, "Forward message to the target");
        MsgSendObject(gState.target, message->type, message->body);
    } else if (gState.relaying && fromTarget(message)) {
        ModuleTrace(14, 0, TRACE_VERBOSE, "Forward message to source");
        MsgSendObject(gState.toolChannel, message->type, message->body);
    } else {
        ModuleTrace(15, 0, TRACE_NORMAL, "Message is not meant for us");
    }
}

/* handle - one accepted message; false ends the loop */
bool handle(MsgMessageO* message) {
    switch (message->type) {
    case PMGR_PROCESS_DIED_MSG:
        ModuleTrace(20, 0, TRACE_ALWAYS, "Received a PMGR_PROCESS_DIED_MSG");
        return false;
    case PMGR_TASK_MSG:
        CmdRelayHandleTask(message);
        return true;
    case CLI_PROXY_LOGON_REQUEST_MSG:
        if (fromTool(message))
            CmdRelayLogon(message);
        else
            refuseForeignLogon(message);
        return true;
    case CLI_PROXY_KILL_YOURSELF_MSG:
        ModuleTrace(21, 0, TRACE_ALWAYS, "Received a CLI_PROXY_KILL_YOURSELF_MSG");
        ModuleTrace(22, 0, TRACE_ALWAYS, "CLI Proxy Exiting....");
        ProcCleanup(1);
        return false;
    case MSG_CHANNEL_DOWN_MSG:
        if (!fromTool(message) && !fromTarget(message)) {
            ModuleTrace(23, 0, TRACE_NORMAL, "A channel of no session went down");
            return true;
        }
        ModuleTrace(24, 0, TRACE_ALWAYS, "Received a MSG_CHANNEL_DOWN_MSG");
        ModuleTrace(22, 0, TRACE_ALWAYS, "CLI Proxy Exiting....");
        return false;
    default:
        relay(message);
        return true;
    }
}

} // namespace

extern "C" {

CmdRelayStateT* CmdRelayState(void) {
    return &gState;
}

/* CmdRelayMainLoop - every message, one at a time, until the session ends */
int32_t CmdRelayMainLoop(void) {
    for (;;) {
        hv::ScopedObject<MsgMessageO> message;
        /* One select step: it gives nothing when what came was for the message layer itself
         * (a channel's control packets, a connection in progress). */
        if (MsgReceive(message.out(), nullptr) != 1 || message.p == nullptr)
            continue;
        if (message.p->type == MSG_LOST_RECEIVE_QUEUE_MSG || message.p->type == MSG_LOST_SEND_QUEUE_MSG) {
            ModuleTrace(30, 0, TRACE_ALWAYS, "Lost the connection to the communications manager");
            break;
        }
        ModuleTrace(31, 0, TRACE_NORMAL, "CLI Proxy Received a message type %ld", long(message.p->type));
        if (acceptSource(message.p) && !handle(message.p))
            break;
    }
    ModuleTrace(32, 0, TRACE_NORMAL, "Finished the CLI Proxy message loop");
    return 1;
}

/* CmdRelayHandleTask - the session type and the tool, and the channel back to the tool */
int32_t CmdRelayHandleTask(MsgMessageO* message) {
    ModuleTrace(40, 0, TRACE_NORMAL, "Got PMGR_TASK_MSG");
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC)) {
        ModuleTrace(41, 0, TRACE_ALWAYS, "No valid task attached to task msg");
        return 0;
    }
    if (gState.haveTask) {
        ModuleTrace(42, 0, TRACE_ALWAYS, "A second task for one session, ignored");
        return 0;
    }
    if (ObjCheckType(task->taskContext, TASK_CONTEXT_MAGIC)) {
        ModuleTrace(43, 0, TRACE_NORMAL, "Task context is a '%s'", ObjNameFromObject(task->taskContext));
        TaskSetTaskContext(static_cast<TaskContextO*>(task->taskContext));
    }
    if (task->interfaceType != PROC_INTERFACE_CLI_PROXY) {
        ModuleTrace(44, 0, TRACE_ALWAYS, "Unsupported interface received %ld", long(task->interfaceType));
        return 0;
    }
    auto* args = static_cast<CliProxyTaskArgsO*>(task->taskData);
    if (!ObjCheckType(args, CLI_PROXY_TASK_ARGS_MAGIC) || args->origin == nullptr) {
        ModuleTrace(45, 0, TRACE_ALWAYS, "No valid task attached to task msg");
        return 0;
    }
    gState.haveTask = 1;
    gState.sessionType = args->number;
    hv::ScopedObject<MsgAddressO> channel;
    if (MsgChannelOpenInternal(channel.out(), args->origin, nullptr, nullptr, 1, 1, 1) != 1 ||
        channel.p == nullptr) {
        ModuleTrace(46, 0, TRACE_ALWAYS, "Failed to open channel request to originator");
        return 0;
    }
    ObjIncRefCount(args->origin);
    gState.originator = args->origin;
    gState.toolChannel = channel.take();
    ModuleTrace(47, 0, TRACE_NORMAL, "Channel open to the originator %s:%ld",
                MsgGetMachineName(gState.originator), long(MsgGetProcessId(gState.originator)));
    return 1;
}

} // extern "C"

int main(int argc, char** argv) {
    setvbuf(stderr, nullptr, _IONBF, 0);
    ContextInitialize();
    ModuleTrace(1, 0, TRACE_NORMAL, "Cli proxy started");
    std::string log = logFileName();
    if (ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                           PROC_TAG_ID_TEXT, argc > 1 ? argv[1] : nullptr, PROC_TAG_TRACE_FILE, log.c_str(),
                           PROC_TAG_END) != 1) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "Cli Proxy: Could not connect to HV process manager");
        fputs("Cli Proxy: Could not connect to HV process manager.\n", stderr);
        return 0;
    }
    ProcSetTitle("Cli Proxy");
    LogSetClass("System");
    LogSetAddress(MsgLocalAddress());
    ModuleTrace(3, 0, TRACE_ALWAYS, "CmdRelay started OK");
    CmdRelayMainLoop();
    ModuleTrace(4, 0, TRACE_ALWAYS, "Cli Proxy exiting...");
    ProcCleanup(0);
    return 0;
}
