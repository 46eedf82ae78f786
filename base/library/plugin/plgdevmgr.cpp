/*
 * NAME
 *      plgdevmgr - the plug-in's data connection to the device manager that holds its drive
 *
 * SUMMARY
 *      A connect lives inside one call: a death handler for the device manager is put in
 *      the wait loop for its duration and taken out before the call returns, whatever the
 *      outcome. The connect waits for the channel offer or a refusal from the device
 *      manager only; a refusal ends it at once rather than leaving it to wait for a death.
 *
 * DESCRIPTION
 *      Accepting the offer may be interrupted (a message waits, or the heartbeat passed):
 *      waiting messages are handled with MsgWaitPoll and the accept is tried again, unless
 *      the poll says the process must stop.
 */
#include "plugin/plgdevmgr.h"

#include <string.h>

#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgdatastats.h"

// Opens, steers and closes the data channel between the plug-in and a device manager by exchanging
// messages with it. Both connect calls share one routine, which sends the request, waits for the
// answer and accepts the channel offered. While the connection is open, position and truncate are
// plain sends with no reply awaited, whereas the NDMP start waits for a reply carrying addresses.
// PlgDevMgrDisconnect ends the exchange and releases both the channel and the address.
HV_TRACE_MODULE("PLGLIB")

namespace {

using hv::ScopedObject;

// The cookie is the address being connected to. The death of any other process is reported as not
// handled, so it does not disturb this connect; a match returns the error result to the wait loop.
int32_t onDevMgrDied(MsgMessageO* message, void* cookie) {
    auto* body = static_cast<PmgrProcessDiedO*>(message->body);
    auto* watched = static_cast<MsgAddressO*>(cookie);
    if (!ObjCheckType(body, PMGR_PROCESS_DIED_MAGIC) || !ObjCheckType(watched, MSG_ADDRESS_MAGIC) ||
        !MsgAddressEqual(body->address, watched))
        return eMsgWaitResultNotHandled;
    ModuleTrace(401, 1, TRACE_ALWAYS, "Device being connected too has died");
    return eMsgWaitResultError;
}

/* accept - the offered channel accepted, retrying while interrupted */
int32_t accept(DataChannelO** out, MsgMessageO* offer) {
    // There is no limit on the number of tries: the loop ends on DC_OK, on a result other than
    // DC_RETRY, or when the poll returns zero. The same offer is used for each try, so the caller
    // must keep the message until this returns.
    for (;;) {
        int32_t result = DataChannelAcceptConnection(out, offer);
        if (result == DC_OK)
            return 1;
        if (result != DC_RETRY) {
            ModuleTrace(402, 1, TRACE_ALWAYS, "DataChannelAcceptConnection failed");
            return 0;
        }
        ModuleTrace(403, 0, TRACE_LIBNORMAL, "Interrupted while sending buffer");
        if (!MsgWaitPoll()) {
            ModuleTrace(404, 1, TRACE_ALWAYS, "Terminating message arrived");
            return 0;
        }
    }
}

// The address is borrowed from the allocation, with no reference taken, so the allocation has to
// outlive the call. The output is written through accept alone; after a result of 0 its content
// should not be relied on.
int32_t connect(int32_t request, DataChannelO** out, JmgrMediaAllocationO* allocation,
                DevMgrDataConnectionOptionsO* options) {
    if (out == nullptr || !ObjCheckType(allocation, JMGR_MEDIA_ALLOCATION_MAGIC) ||
        !ObjCheckType(allocation->devMgr, MSG_ADDRESS_MAGIC) ||
        !ObjCheckType(options, DEVMGR_DATA_CONNECTION_OPTIONS_MAGIC)) {
        ModuleTrace(405, 1, TRACE_ALWAYS, "Bad object for device connection");
        return 0;
    }
    MsgAddressO* devMgr = allocation->devMgr;
    ModuleTrace(406, 0, TRACE_LIBNORMAL, "Connecting to device");
    // Registered before the death notice is requested and before the request is sent, so that a
    // death in between finds its handler in place.
    MsgWaitAddHandler(PMGR_PROCESS_DIED_MSG, onDevMgrDied, devMgr);
    ProcInformOnDeath(devMgr); /* without the notice a dead device manager would hold the wait */
    int32_t connected = 0;
    if (MsgSendObject(devMgr, request, options)) {
        // The refusal and error messages are listed so that they end the wait too; -1 closes the
        // list.
        const int32_t answers[] = {DATA_CHANNEL_CONNECT_MSG, DEVMGR_CONNECTION_REFUSED_MSG,
                                   DEVMGR_CONNECT_ERROR_MSG, -1};
        ScopedObject<MsgMessageO> offer;
        if (MsgWaitMultipleMessagesWithTimeout(offer.out(), devMgr, answers, nullptr) && offer.p != nullptr) {
            if (offer.p->type == DATA_CHANNEL_CONNECT_MSG)
                connected = accept(out, offer.p);
            else
                ModuleTrace(407, 1, TRACE_ALWAYS, "Device manager refused the data connection (%ld)",
                            long(offer.p->type));
        }
    }
    // Each path after the registration must reach this line, so no return may be added in between:
    // a handler left behind would keep a borrowed address as its cookie. The arguments are the
    // same three as at the registration.
    MsgWaitRemoveHandler(PMGR_PROCESS_DIED_MSG, onDevMgrDied, devMgr);
    return connected;
}

} // namespace

extern "C" {

int32_t PlgDevMgrConnectForWrite(DataChannelO** out, JmgrMediaAllocationO* allocation,
                                 DevMgrDataConnectionOptionsO* options) {
    return connect(DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG, out, allocation, options);
}

int32_t PlgDevMgrConnectForRead(DataChannelO** out, JmgrMediaAllocationO* allocation,
                                DevMgrDataConnectionOptionsO* options) {
    return connect(DEVMGR_DATA_CONNECTION_READ_REQUEST_MSG, out, allocation, options);
}

// May be called when nothing is connected: a null address returns 1 and the channel is left alone.
// Otherwise the address reference is given up, so the caller must own one; the connect calls do
// not supply it.
int32_t PlgDevMgrDisconnect(MsgAddressO** devMgr, DataChannelO** channel) {
    ModuleTrace(408, 0, TRACE_LIBNORMAL, "PlgDevMgrDisconnect: (%p, %p)",
                devMgr != nullptr ? static_cast<void*>(*devMgr) : nullptr,
                channel != nullptr ? static_cast<void*>(*channel) : nullptr);
    if (devMgr == nullptr || *devMgr == nullptr) {
        ModuleTrace(409, 0, TRACE_LIBNORMAL, "PlgDevMgrDisconnect: Not connected!");
        return 1;
    }
    // The wait makes sense just when the close message went out; otherwise no answer would come.
    // Its outcome is not examined, so the local side is released even if the device manager does
    // not confirm.
    if (MsgSendObject(*devMgr, DEVMGR_DATA_CONNECTION_CLOSE_MSG, nullptr)) {
        ScopedObject<MsgMessageO> closed;
        MsgWaitMessageWithTimeout(closed.out(), *devMgr, DEVMGR_DATA_CONNECTION_CLOSED_MSG, nullptr);
    }
    if (channel != nullptr && *channel != nullptr) {
        // The statistics are read from the channel, so they are logged before it is released.
        PlgDataChannelLogStatistics(*channel, nullptr);
        DataChannelRelease(channel);
    }
    ObjRelease(devMgr);
    return 1;
}

// A result of 1 means that the message was sent, not that the device manager has acted on it.
// Position and length are passed on without a range check.
int32_t PlgDevMgrOffsetPosition(MsgAddressO* devMgr, int64_t position, int64_t length,
                                const UniqueT* sessionId) {
    if (devMgr == nullptr) {
        ModuleTrace(410, 1, TRACE_ALWAYS, "No address for device manager");
        return 0;
    }
    ScopedObject<DevMgrOffsetPositionO> body;
    if (!ObjCreate(body.out(), DevMgrOffsetPositionO, DEVMGR_OFFSET_POSITION_MAGIC,
                   DEVMGR_OFFSET_POSITION_FORMAT, MemGetDefaultPoolId()))
        return 0;
    body.p->position = position;
    body.p->length = length;
    if (sessionId != nullptr)
        memcpy(body.p->sessionId.bytes, sessionId->bytes, UNIQUE_SIZE);
    else
        memset(body.p->sessionId.bytes, 0, UNIQUE_SIZE);
    return MsgSendObject(devMgr, DEVMGR_DATA_CONNECTION_POSITION_MSG, body.p) ? 1 : 0;
}

// The message has no body, and as with the position call 1 reports the sending and nothing more.
int32_t PlgDevMgrTruncateRead(MsgAddressO* devMgr) {
    if (!ObjCheckType(devMgr, MSG_ADDRESS_MAGIC)) {
        ModuleTrace(411, 1, TRACE_ALWAYS, "Bad device address");
        return 0;
    }
    return MsgSendObject(devMgr, DEVMGR_DATA_CONNECTION_TRUNCATE_MSG, nullptr) ? 1 : 0;
}

// Writes the output on success alone, so the caller should set it to null beforehand. Even on
// success it may be null, when the reply carries no addresses.
int32_t PlgDevMgrNdmpTransferStart(void** out, MsgAddressO* devMgr, int64_t offset, int64_t bytes,
                                   const UniqueT* id, const char* server, int32_t addressTypes, int32_t flag,
                                   void* object) {
    ModuleTrace(412, 0, TRACE_LIBNORMAL, "PlgDevMgrNdmpTransferStart");
    if (out == nullptr || !ObjCheckType(devMgr, MSG_ADDRESS_MAGIC))
        return 0;
    ScopedObject<DevMgrNdmpTransferStartO> body;
    if (!ObjCreate(body.out(), DevMgrNdmpTransferStartO, DEVMGR_NDMP_TRANSFER_START_MAGIC,
                   DEVMGR_NDMP_TRANSFER_START_FORMAT, MemGetDefaultPoolId()))
        return 0;
    body.p->offset = offset;
    body.p->bytes = bytes;
    if (id != nullptr)
        memcpy(body.p->id.bytes, id->bytes, UNIQUE_SIZE);
    body.p->addressTypes = addressTypes;
    body.p->server = server != nullptr ? StrDuplicateIntoPool(server, MemGetDefaultPoolId()) : nullptr;
    body.p->flag = flag;
    if (object != nullptr && ObjCheck(object)) {
        // The body gets a reference of its own, so releasing it at the end of the call does not
        // take away the caller's.
        ObjIncRefCount(object);
        body.p->object = object;
    }
    ScopedObject<DevMgrNdmpAddressO> reply;
    // Three things must hold: the exchange succeeded, the reply has the expected type, and its
    // success field is exactly 1.
    if (!MsgWaitInterchangeInternal(reinterpret_cast<void**>(reply.out()), devMgr,
                                    DEVMGR_NDMP_TRANSFER_START_REQUEST_MSG, body.p,
                                    DEVMGR_NDMP_TRANSFER_START_REPLY_MSG, DEVMGR_NDMP_ADDRESS_MAGIC) ||
        !ObjCheckType(reply.p, DEVMGR_NDMP_ADDRESS_MAGIC) || reply.p->success != 1)
        return 0;
    if (reply.p->addresses != nullptr)
        ObjIncRefCount(reply.p->addresses);
    *out = reply.p->addresses;
    return 1;
}

} // extern "C"
