/*
 * fakedevmgr - a stand-in device manager: offers data channels to a plug-in and records
 * what the plug-in asks of it (see fakedevmgr.h). Retired once the real one exists.
 */
#include "fakedevmgr.h"

#include <string.h>

#include <string>

#include "core/datachannel.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/timeout.h"
#include "hvtest.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace hvtest {

namespace {

/* statisticsOptions - the option list that asks a channel to keep statistics */
ListO* statisticsOptions() {
    ListO* list = nullptr;
    StnzT* stanza = nullptr;
    ObjStanzaO* item = nullptr;
    if (!ListCreateFromPool(&list, 0, MemGetDefaultPoolId()) ||
        !StnzCreate(&stanza, "Statistics", "Data Channel", 2))
        return list;
    StnzSetKeywordFromString(&stanza, "Value", "TRUE", 1);
    if (ObjStanzaCreate(&item, stanza))
        ListPushLastItemInternal(list, reinterpret_cast<void**>(&item));
    return list;
}

/* offer - a channel towards the requester, connected; null when either step failed */
DataChannelO* offer(const FakeDevMgrScript& script, MsgMessageO* request) {
    MsgAddressO* peer = nullptr;
    if (!MsgSenderAddressFromSourceAddress(&peer, request->source) || peer == nullptr)
        return nullptr;
    ListO* options = script.statistics ? statisticsOptions() : nullptr;
    int32_t sends = request->type == DEVMGR_DATA_CONNECTION_READ_REQUEST_MSG ? 1 : 0;
    DataChannelO* channel = nullptr;
    UniqueT session{};
    UniqueCreateSessionId(&session, 7, 1, 1);
    if (!DataChannelCreateTyped(&channel, peer, script.channelType, sends, 0, script.blockSize, &session,
                                options))
        channel = nullptr;
    ObjRelease(&options);
    ObjRelease(&peer);
    int32_t result = DC_RETRY;
    for (int i = 0; channel != nullptr && i < 400 && result == DC_RETRY; i++)
        result = DataChannelConnect(channel);
    if (channel != nullptr && result != DC_OK)
        DataChannelRelease(&channel);
    return channel;
}

void notePosition(const FakeDevMgrScript& script, MsgMessageO* message) {
    auto* body = static_cast<DevMgrOffsetPositionO*>(message->body);
    if (!ObjCheckType(body, DEVMGR_OFFSET_POSITION_MAGIC)) {
        AppendLine(script.notes, "position malformed");
        return;
    }
    static const uint8_t zero[UNIQUE_SIZE] = {};
    AppendLine(script.notes, "position " + std::to_string(body->position) + " " +
                                 std::to_string(body->length) +
                                 (memcmp(body->sessionId.bytes, zero, UNIQUE_SIZE) == 0 ? " zero" : " set"));
}

void answerNdmp(const FakeDevMgrScript& script, MsgMessageO* message) {
    auto* body = static_cast<DevMgrNdmpTransferStartO*>(message->body);
    static const uint8_t zero[UNIQUE_SIZE] = {};
    if (ObjCheckType(body, DEVMGR_NDMP_TRANSFER_START_MAGIC))
        AppendLine(script.notes, "ndmp " + std::to_string(body->offset) + " " + std::to_string(body->bytes) +
                                     " " + (body->server != nullptr ? body->server : "(null)") + " " +
                                     std::to_string(body->addressTypes) +
                                     (memcmp(body->id.bytes, zero, UNIQUE_SIZE) == 0 ? " zero" : " set"));
    DevMgrNdmpAddressO* reply = nullptr;
    if (!ObjCreate(&reply, DevMgrNdmpAddressO, DEVMGR_NDMP_ADDRESS_MAGIC, DEVMGR_NDMP_ADDRESS_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    reply->success = script.ndmpAccepts ? 1 : 0;
    ListO* movers = nullptr;
    if (script.ndmpAccepts && ListCreateFromPool(&movers, OBJ_STRING_MAGIC, MemGetDefaultPoolId())) {
        ObjStringO* mover = ObjStringNew("mover");
        ListAddLastItem(movers, mover);
        ObjRelease(&mover);
        reply->addresses = movers;
    }
    MsgSendObject(message->source, DEVMGR_NDMP_TRANSFER_START_REPLY_MSG, reply);
    ObjRelease(&reply);
}

} // namespace

int RunFakeDevMgr(const FakeDevMgrScript& script) {
    if (!ProcInitializeTags(-2, 9, "Fake device manager", -1))
        return 10;
    AppendLine(script.notes, "devmgr " + std::to_string(ProcGetId()));
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, script.seconds, 0);
    DataChannelO* channel = nullptr;
    int result = 11;
    bool done = false;
    while (!done && !TimeTimeoutHasExpired(limit)) {
        MsgMessageO* message = nullptr;
        if (!MsgReceive(&message, limit) || message == nullptr)
            continue;
        int32_t type = message->type;
        if (type == MSG_PING_MSG) {
            MsgPong(message);
        } else if (type == DEVMGR_DATA_CONNECTION_READ_REQUEST_MSG ||
                   type == DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG) {
            auto* options = static_cast<DevMgrDataConnectionOptionsO*>(message->body);
            AppendLine(script.notes,
                       std::string("connect ") +
                           (type == DEVMGR_DATA_CONNECTION_READ_REQUEST_MSG ? "read " : "write ") +
                           (ObjCheckType(options, DEVMGR_DATA_CONNECTION_OPTIONS_MAGIC)
                                ? std::to_string(options->value)
                                : std::string("malformed")));
            if (script.cue == FakeDevMgrCue::Die) {
                result = 0;
                done = true;
            } else if (script.cue == FakeDevMgrCue::Refuse) {
                MsgSendObject(message->source, DEVMGR_CONNECTION_REFUSED_MSG, nullptr);
                result = 0;
                done = true;
            } else {
                channel = offer(script, message);
                AppendLine(script.notes, std::string("offered ") + (channel != nullptr ? "1" : "0"));
            }
        } else if (type == DEVMGR_DATA_CONNECTION_POSITION_MSG) {
            notePosition(script, message);
        } else if (type == DEVMGR_NDMP_TRANSFER_START_REQUEST_MSG) {
            answerNdmp(script, message);
        } else if (type == DEVMGR_DATA_CONNECTION_TRUNCATE_MSG) {
            AppendLine(script.notes, "truncate");
        } else if (type == DEVMGR_DATA_CONNECTION_CLOSE_MSG) {
            AppendLine(script.notes, "close");
            MsgSendObject(message->source, DEVMGR_DATA_CONNECTION_CLOSED_MSG, nullptr);
            result = 0;
            done = true;
        }
        ObjRelease(&message);
    }
    if (channel != nullptr)
        DataChannelRelease(&channel);
    ObjRelease(&limit);
    if (result == 0)
        ProcCleanup(0);
    return result;
}

} // namespace hvtest
