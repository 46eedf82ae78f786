/*
 * devmgrndmpproxy - the device manager's side of the NDMP data-service relay.
 *
 * The NDMP connection to the drive's server belongs to this process. The plug-in of the
 * current transfer, and no other process, may open the proxy channel; requests that arrive
 * on that channel are sent to the server without waiting, and every server message of the
 * relayed kinds goes back on the channel under its own number. A request that cannot be
 * sent is answered on the channel with its reply number and an NDMP header whose error is
 * 7 (I/O error). With no plug-in connected the server's log posts are logged here and
 * everything else it sends is dropped.
 *
 * NDMP_LOG_MESSAGE entries without a newline are fragments: they collect, joined by
 * blanks, until an entry with a newline ends the message; text after that newline is not
 * logged.
 */
#include <string.h>

#include <string>

#include "core/log.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "devmgr.h"
#include "devmgrndmp.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "ndmpcam/ndmpcam.h"
#include "poolobj.h"

HV_TRACE_MODULE("DEVMGR")

using devmgr::newObject;
using hv::ScopedObject;

namespace {

MsgAddressO* gProxy = nullptr; /* the plug-in's channel; null while none */
std::string gPending;          /* fragments of an unfinished log message */

bool fromPlugin(const MsgMessageO* message) {
    return gtDevMgr.plugin != nullptr && MsgIsFrom(message, gtDevMgr.plugin) == 1;
}

bool onProxy(const MsgMessageO* message) {
    return gProxy != nullptr && message != nullptr && MsgIsFrom(message, gProxy) == 1;
}

std::string oneLine(const char* text) {
    std::string s = text != nullptr ? text : "";
    for (char& c : s)
        if (c == '\n')
            c = ' ';
    return s;
}

const NdmpHeaderO* headerOf(const MsgMessageO* message) {
    auto* m = static_cast<NdmpMessageO*>(message->body);
    return m != nullptr && ObjCheckType(m, NDMP_MESSAGE_MAGIC) ? m->header : nullptr;
}

void* bodyOf(const MsgMessageO* message) {
    auto* m = static_cast<NdmpMessageO*>(message->body);
    return m != nullptr && ObjCheckType(m, NDMP_MESSAGE_MAGIC) ? m->body : nullptr;
}

/* sendIoError - the made-up reply of a request that could not be sent */
void sendIoError(int32_t replyType) {
    ScopedObject<NdmpMessageO> m(newObject<NdmpMessageO>(NDMP_MESSAGE_MAGIC, NDMP_MESSAGE_FORMAT));
    if (m.p == nullptr)
        return;
    m.p->header = newObject<NdmpHeaderO>(NDMP_HEADER_MAGIC, NDMP_HEADER_FORMAT);
    if (m.p->header != nullptr) {
        m.p->header->messageType = 1;
        m.p->header->error = NDMP_IO_ERR;
    }
    MsgSendObject(gProxy, replyType, m.p);
}

struct Forward {
    int32_t type;      /* request from the plug-in */
    int32_t code;      /* NDMP message code it is sent as */
    int32_t replyType; /* the failure reply's number */
};

const Forward kForwards[] = {
    {NDMP_DATA_CONNECT_REQUEST_MSG, NDMP_DATA_CONNECT, 3068},
    {NDMP_DATA_START_RECOVER_REQUEST_MSG, NDMP_DATA_START_RECOVER, 3058},
    {NDMP_DATA_START_BACKUP_REQUEST_MSG, NDMP_DATA_START_BACKUP, 3056},
    {NDMP_DATA_GET_STATE_REQUEST_MSG, NDMP_DATA_GET_STATE, 3054},
    {NDMP_DATA_ABORT_REQUEST_MSG, NDMP_DATA_ABORT, 3060},
    {NDMP_DATA_GET_ENV_REQUEST_MSG, NDMP_DATA_GET_ENV, 3062},
    {NDMP_DATA_STOP_REQUEST_MSG, NDMP_DATA_STOP, 3064},
    {NDMP_DATA_LISTEN_REQUEST_MSG, 0x409, 3066},
    {NDMP_INCR_DIR_LIST_REQUEST_MSG, NDMP_INCR_DIR_LIST, NDMP_INCR_DIR_LIST_REPLY_MSG},
    {NDMP_INCR_BACKUP_INDEX_REQUEST_MSG, NDMP_INCR_BACKUP_INDEX, NDMP_INCR_BACKUP_INDEX_REPLY_MSG},
};

int32_t forward(MsgMessageO* message, void*) {
    if (!onProxy(message))
        return eMsgWaitResultHandled;
    for (const Forward& f : kForwards) {
        if (f.type != message->type)
            continue;
        NdmpChannelO* channel = NdmpCamChannel();
        if (channel == nullptr || channel->down ||
            !NdmpChannelSendRequest(channel, f.code, bodyOf(message))) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Could not send request %ld to the NDMP server",
                        long(message->type));
            sendIoError(f.replyType);
        }
    }
    return eMsgWaitResultHandled;
}

const char* debugLevelName(int32_t level) {
    static const char* const names[] = {"User Information",       "User Summary",       "User Detail",
                                        "Diagnostic Information", "Diagnostic Summary", "Diagnostic Detail",
                                        "Program Information",    "Program Summary",    "Program Detail"};
    return level >= 0 && level < 9 ? names[level] : "Unknown";
}

void logMessagePost(const NdmpLogMessagePostO* post) {
    const char* entry = post->entry != nullptr ? post->entry : "";
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got Log message fragment >>%s", entry);
    const char* newline = strchr(entry, '\n');
    if (newline == nullptr) {
        gPending = gPending.empty() ? std::string(entry) : gPending + " " + entry;
        return;
    }
    std::string text(entry, size_t(newline - entry));
    if (!gPending.empty()) {
        text = gPending + " " + text;
        gPending.clear();
    }
    static const struct {
        const char* name;
        int32_t level;
    } kTypes[] = {{"NORMAL", 32}, {"DEBUG", 16}, {"ERROR", 96}, {"WARNING", 80}};
    const char* name = "UNKNOWN";
    int32_t level = 32;
    if (post->logType >= 0 && post->logType < 4) {
        name = kTypes[post->logType].name;
        level = kTypes[post->logType].level;
    }
    LogMessage(100007, level, &gtDevMgr.jobUnique, "NDMP: %s %ld: %s", name, long(post->messageId),
               text.c_str());
}

/* logWithoutPlugin - the server's log posts when no plug-in listens */
void logWithoutPlugin(const MsgMessageO* message) {
    const NdmpHeaderO* header = headerOf(message);
    void* body = bodyOf(message);
    if (header == nullptr || header->error != 0 || body == nullptr)
        return;
    if (message->type == NDMP_LOG_LOG_POST_MSG && ObjCheckType(body, NDMP_LOG_LOG_POST_MAGIC)) {
        std::string text = oneLine(static_cast<NdmpLogLogPostO*>(body)->entry);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got Log message %s", text.c_str());
        LogMessage(100005, 32, &gtDevMgr.jobUnique, "NDMP LOG: %s", text.c_str());
    } else if (message->type == NDMP_LOG_DEBUG_POST_MSG && ObjCheckType(body, NDMP_LOG_DEBUG_POST_MAGIC)) {
        auto* post = static_cast<NdmpLogDebugPostO*>(body);
        std::string text = oneLine(post->message);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got level %ld Debug message %s", long(post->level),
                    text.c_str());
        LogMessage(100006, 32, &gtDevMgr.jobUnique, "NDMP DEBUG: %s: %s", debugLevelName(post->level),
                   text.c_str());
    } else if (message->type == NDMP_LOG_MESSAGE_POST_MSG) {
        if (ObjCheckType(body, NDMP_LOG_MESSAGE_POST_MAGIC)) {
            logMessagePost(static_cast<NdmpLogMessagePostO*>(body));
        } else if (ObjCheckType(body, NDMP_LOG_MESSAGE_POST_V3_MAGIC)) {
            auto* v3 = static_cast<NdmpLogMessagePostV3O*>(body);
            NdmpLogMessagePostO post{v3->logType, v3->messageId, v3->entry, 0, 0};
            logMessagePost(&post);
        }
    }
}

int32_t relay(MsgMessageO* message, void*) {
    if (gProxy != nullptr) {
        MsgSendObject(gProxy, message->type, message->body);
        return eMsgWaitResultHandled;
    }
    logWithoutPlugin(message);
    return eMsgWaitResultHandled;
}

int32_t pluginConnect(MsgMessageO* message, void*) {
    if (!fromPlugin(message))
        return eMsgWaitResultNotHandled;
    DevMgrNdmpProxyClose();
    MsgChannelCompleteInternal(nullptr, message, 1, 0, 1);
    return eMsgWaitResultHandled;
}

int32_t pluginConnected(MsgMessageO* message, void*) {
    if (!fromPlugin(message))
        return eMsgWaitResultNotHandled;
    auto* body = static_cast<MsgConnectedO*>(message->body);
    if (body != nullptr && ObjCheckType(body, MSG_CONNECTED_MAGIC) && body->success == 1 &&
        body->channelAddress != nullptr) {
        ObjRelease(&gProxy);
        ObjIncRefCount(body->channelAddress);
        gProxy = body->channelAddress;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "NDMP proxy channel %p", static_cast<void*>(gProxy));
    }
    return eMsgWaitResultHandled;
}

const int32_t kRelayed[] = {3081, 3116, 3079, 3117, 3068, 3058, 3054, 3062, 3060, 3064,
                            3066, 3069, 3077, 3085, 3087, 3083, 3118, 3119, 3120, 3056};

} // namespace

extern "C" {

void DevMgrNdmpProxyRegister(void) {
    for (const Forward& f : kForwards)
        if (f.type < 1070000)
            MsgWaitAddHandler(f.type, forward, nullptr);
    for (int32_t type : kRelayed)
        MsgWaitAddHandler(type, relay, nullptr);
    MsgWaitAddHandler(MSG_CONNECT_MSG, pluginConnect, nullptr);
    MsgWaitAddHandler(MSG_CONNECTED_MSG, pluginConnected, nullptr);
    MsgWaitAddHandler(NDMP_CHANNEL_DOWN_MSG, DevMgrIgnoreHandler, nullptr);
    MsgWaitAddHandler(NDMP_INCR_NOTIFY_DIR_START_POST_MSG, relay, nullptr);
    MsgWaitAddHandler(NDMP_INCR_DIR_LIST_REQUEST_MSG, forward, nullptr);
    MsgWaitAddHandler(NDMP_INCR_DIR_LIST_REPLY_MSG, relay, nullptr);
    MsgWaitAddHandler(NDMP_INCR_BACKUP_INDEX_REQUEST_MSG, forward, nullptr);
    MsgWaitAddHandler(NDMP_INCR_BACKUP_INDEX_REPLY_MSG, relay, nullptr);
}

int32_t DevMgrNdmpProxyIsChannel(const MsgMessageO* message) {
    return gProxy != nullptr && message != nullptr && message->source != nullptr && onProxy(message) ? 1 : 0;
}

void DevMgrNdmpProxyClose(void) {
    if (gProxy == nullptr)
        return;
    MsgAddressO* channel = gProxy;
    gProxy = nullptr;
    MsgChannelClose(&channel);
    ObjRelease(&channel);
}

} // extern "C"
