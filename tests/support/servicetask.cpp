/*
 * servicetask - a configured service started by a task, and the channel it opens back
 * (see servicetask.h).
 * Test tooling, a fixture.
 */
#include "servicetask.h"

#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

namespace hvtest {

// A connection request from any process but the peer is dropped like other messages, and the wait
// goes on. The loop also continues if completing the channel yields nothing.
MsgAddressO* AcceptChannelFrom(MsgAddressO* peer, TimeTimeoutO* limit) {
    MsgAddressO* channel = nullptr;
    while (channel == nullptr && !TimeTimeoutHasExpired(limit)) {
        MsgMessageO* message = nullptr;
        // An empty receive is no error here: the loop's condition decides whether time is left.
        if (!MsgReceive(&message, limit) || message == nullptr)
            continue;
        if (message->type == MSG_CONNECT_MSG && MsgIsFrom(message, peer))
            MsgChannelCompleteInternal(&channel, message, 0, 1, 1);
        else if (message->type == MSG_PING_MSG)
            MsgPong(message);
        ObjRelease(&message);
    }
    return channel;
}

MsgAddressO* StartService(const char* machine, const char* service, int32_t interfaceType, void* taskData,
                          int seconds) {
    ProcAddressO* address = nullptr;
    if (!ProcCreateAddress(&address, machine, service, interfaceType))
        return nullptr;
    // The id ties the answer to this very task, so an answer to another task is released and
    // skipped.
    int32_t id = 0;
    MsgAddressO* started = nullptr;
    if (ProcGiveServiceATaskWithID(&id, address, nullptr, nullptr, 0, taskData)) {
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, seconds, 0);
        MsgMessageO* reply = nullptr;
        // Only a successful answer with an address ends the loop early. After a failed start the
        // wait goes on until the limit, and null is returned then.
        while (started == nullptr &&
               MsgWaitMessageWithTimeout(&reply, nullptr, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, limit)) {
            auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(reply->body);
            if (ObjCheckType(answer, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) && answer->taskId == id &&
                answer->success && answer->started != nullptr) {
                started = answer->started;
                // The address belongs to the reply, which is released just below. Without a
                // reference of its own the result would go away with it; the caller must release
                // it.
                ObjIncRefCount(started);
            }
            ObjRelease(&reply);
        }
        ObjRelease(&limit);
    }
    ObjRelease(&address);
    return started;
}

} // namespace hvtest
