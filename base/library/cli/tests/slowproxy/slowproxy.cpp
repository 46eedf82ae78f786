/*
 * NAME
 *      slowproxy - a command-line proxy that keeps its tool waiting, for the test of the
 *      session start's one deadline
 *
 * DESCRIPTION
 *      Configured as "Cli Proxy", it takes the auditor's task as the real proxy does, then
 *      opens its channel to the tool only SLOWPROXY_CONNECT_SECONDS later, and answers the
 *      tool's logon (accepted) SLOWPROXY_ANSWER_SECONDS after it came: each step alone is
 *      within the tool's 60 seconds, both together are not. It ends when the tool's channel
 *      goes down or after SLOWPROXY_LINGER_SECONDS.
 */
#include <stdio.h>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "messages/msgcli.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

namespace {

constexpr int32_t SLOWPROXY_CONNECT_SECONDS = 50;
constexpr int32_t SLOWPROXY_ANSWER_SECONDS = 15;
constexpr int32_t SLOWPROXY_LINGER_SECONDS = 60;

/* await - the next message of the type (from the source, when given) within the seconds */
MsgMessageO* await(MsgAddressO* source, int32_t type, int32_t seconds) {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    MsgMessageO* m = nullptr;
    if (MsgWaitMessageWithTimeout(&m, source, type, limit) != 1)
        m = nullptr;
    ObjRelease(&limit);
    return m;
}

/* pause - the seconds pass while the process keeps serving its messages */
void pause(int32_t seconds) {
    MsgMessageO* kill = await(nullptr, CLI_PROXY_KILL_YOURSELF_MSG, seconds);
    if (kill != nullptr) {
        ObjRelease(&kill);
        ProcCleanup(1);
    }
}

} // namespace

int main(int argc, char** argv) {
    if (ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                           PROC_TAG_ID_TEXT, argc > 1 ? argv[1] : nullptr, PROC_TAG_TRACE_FILE,
                           "slowproxy.log", PROC_TAG_END) != 1)
        return 1;
    MsgMessageO* task = await(nullptr, PMGR_TASK_MSG, 60);
    auto* ext = task != nullptr ? static_cast<PmgrTaskExtO*>(task->body) : nullptr;
    auto* args =
        ObjCheckType(ext, PMGR_TASK_EXT_MAGIC) ? static_cast<CliProxyTaskArgsO*>(ext->taskData) : nullptr;
    if (!ObjCheckType(args, CLI_PROXY_TASK_ARGS_MAGIC) || args->origin == nullptr)
        ProcCleanup(1);
    MsgAddressO* tool = args->origin;
    ObjIncRefCount(tool);
    ObjRelease(&task);
    pause(SLOWPROXY_CONNECT_SECONDS);
    MsgAddressO* channel = nullptr;
    if (MsgChannelOpenInternal(&channel, tool, nullptr, nullptr, 1, 1, 1) != 1 || channel == nullptr)
        ProcCleanup(1);
    MsgMessageO* logon = await(channel, CLI_PROXY_LOGON_REQUEST_MSG, SLOWPROXY_LINGER_SECONDS);
    if (logon != nullptr) {
        ObjRelease(&logon);
        pause(SLOWPROXY_ANSWER_SECONDS);
        CliProxyLogonReplyO* reply = nullptr;
        ObjCreate(&reply, CliProxyLogonReplyO, CLI_PROXY_LOGON_REPLY_MAGIC, CLI_PROXY_LOGON_REPLY_FORMAT,
                  MemGetDefaultPoolId());
        reply->success = 1;
        MsgSendObject(channel, CLI_PROXY_LOGON_REPLY_MSG, reply);
        ObjRelease(&reply);
        MsgMessageO* down = await(channel, MSG_CHANNEL_DOWN_MSG, SLOWPROXY_LINGER_SECONDS);
        ObjRelease(&down);
    }
    MsgChannelClose(&channel);
    ObjRelease(&tool);
    ProcCleanup(0);
    return 0;
}
