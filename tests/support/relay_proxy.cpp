/*
 * NAME
 *      relay_proxy - the relay: one channel to the auditor per tool, named with the tool
 *
 * DESCRIPTION
 *      Tools are kept by their address (machine name and process id); each has the channel
 *      address it was given. A message from a tool goes over its channel, a message that
 *      comes over a channel goes back to the tool it was opened for.
 */
#include "relay_proxy.h"

#include <unistd.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace hvtest {

namespace {

struct Tool {
    MsgAddressO* tool = nullptr;    /* one reference */
    MsgAddressO* channel = nullptr; /* one reference */
};

std::vector<Tool>* gTools = nullptr;
std::string gStop;

bool sameProcess(MsgAddressO* a, MsgAddressO* b) {
    const char* ma = MsgGetMachineName(a);
    const char* mb = MsgGetMachineName(b);
    return a->processId == b->processId && ma != nullptr && mb != nullptr && std::string(ma) == mb;
}

/* channelFor - the tool's channel to the auditor, opened and named on first use */
MsgAddressO* channelFor(MsgAddressO* tool) {
    for (Tool& t : *gTools)
        if (sameProcess(t.tool, tool))
            return t.channel;
    MsgAddressO* channel = nullptr;
    if (!MsgChannelOpenInternal(&channel, MsgAuditorAddress(), nullptr, nullptr, 1, 1, 1) ||
        channel == nullptr)
        return nullptr;
    MsgProxySourceO* source = nullptr;
    ObjCreate(&source, MsgProxySourceO, MSG_PROXY_SOURCE_MAGIC, MSG_PROXY_SOURCE_FORMAT,
              MemGetDefaultPoolId());
    ObjIncRefCount(tool);
    source->process = tool;
    bool named = MsgSendObject(channel, MSG_PROXY_SOURCE_MSG, source) == 1;
    ObjRelease(&source);
    if (!named) {
        ObjRelease(&channel);
        return nullptr;
    }
    ObjIncRefCount(tool);
    gTools->push_back({tool, channel});
    return channel;
}

int32_t fromTool(MsgMessageO* message, void*) {
    if (MsgIsFromAChannel(message) || message->source == nullptr)
        return eMsgWaitResultNotHandled;
    MsgAddressO* channel = channelFor(message->source);
    if (channel != nullptr)
        MsgSendObject(channel, message->type, message->body);
    return eMsgWaitResultHandled;
}

int32_t fromChannel(MsgMessageO* message, void*) {
    if (!MsgIsFromAChannel(message))
        return eMsgWaitResultHandled; /* the auditor's copy to the relay itself */
    for (Tool& t : *gTools)
        if (t.channel->processId == message->source->processId)
            MsgSendObject(t.tool, message->type, message->body);
    return eMsgWaitResultHandled;
}

} // namespace

int RunLogonRelay(const std::string& notes, std::chrono::seconds deadline) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Logon relay", PROC_TAG_TRACE_FILE, "relay.log",
                            PROC_TAG_END))
        return 10;
    gTools = new std::vector<Tool>();
    gStop = notes + ".stop";
    for (int32_t type : {AUD_LOGON_REQUEST_MSG, AUD_CHECK_PRIVILEGE_REQUEST_MSG})
        MsgWaitAddHandler(type, fromTool, nullptr);
    for (int32_t type : {AUD_LOGON_RESPONSE_MSG, AUD_CHECK_PRIVILEGE_RESPONSE_MSG})
        MsgWaitAddHandler(type, fromChannel, nullptr);
    /* What a GUI sends the auditor (tree actions, screen answers, group requests), and what
     * comes back to it. */
    for (int32_t type : {PLUGIN_DO_ACTION_MSG, PLUGIN_SCREEN_CALLBACK_MSG, AUD_ADD_CLIENTGROUP_REQUEST_MSG})
        MsgWaitAddHandler(type, fromTool, nullptr);
    for (int32_t type : {PLUGIN_UPDATE_TREE_MSG, PLUGIN_DISPLAY_SCREEN_MSG, PLUGIN_CLOSE_SCREEN_MSG,
                         PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, PLUGIN_ERROR_MSG,
                         PLUGIN_ERROR_KEEP_CONNECTION_MSG, AUD_ADD_CLIENTGROUP_RESPONSE_MSG})
        MsgWaitAddHandler(type, fromChannel, nullptr);
    /* The user administration requests and their replies. */
    for (int32_t type :
         {AUD_ADD_USER_REQUEST_MSG, AUD_GET_USER_DETAILS_REQUEST_MSG, AUD_SET_USER_DETAILS_REQUEST_MSG,
          AUD_GET_USER_MEMBERSHIPS_REQUEST_MSG, AUD_SET_USER_MEMBERSHIPS_REQUEST_MSG,
          AUD_GET_USER_PRIVILEGES_REQUEST_MSG, AUD_SET_USER_PRIVILEGES_REQUEST_MSG,
          AUD_GET_USER_NOTIFICATION_REQUEST_MSG, AUD_SET_USER_NOTIFICATION_REQUEST_MSG})
        MsgWaitAddHandler(type, fromTool, nullptr);
    for (int32_t type : {AUD_ADD_USER_RESPONSE_MSG, AUD_GET_USER_DETAILS_RESPONSE_MSG,
                         AUD_SET_USER_DETAILS_RESPONSE_MSG, AUD_GET_USER_MEMBERSHIPS_RESPONSE_MSG,
                         AUD_SET_USER_MEMBERSHIPS_RESPONSE_MSG, AUD_GET_USER_PRIVILEGES_RESPONSE_MSG,
                         AUD_SET_USER_PRIVILEGES_RESPONSE_MSG, AUD_GET_USER_NOTIFICATION_RESPONSE_MSG,
                         AUD_SET_USER_NOTIFICATION_RESPONSE_MSG, PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG})
        MsgWaitAddHandler(type, fromChannel, nullptr);
    AppendLine(notes, "relay " + std::to_string(MsgLocalAddress()->processId));
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, int32_t(deadline.count()), 0);
    /* Woken every tenth of a second to look for the stop file. */
    for (;;) {
        TimeTimeoutO* step = nullptr;
        TimeCreateAndSetTimeout(&step, 0, 100);
        MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, step);
        ObjRelease(&step);
        if (access(gStop.c_str(), F_OK) == 0 || TimeTimeoutHasExpired(limit))
            break;
    }
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

} // namespace hvtest
