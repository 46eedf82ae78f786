/*
 * NAME
 *      ndmpmover - the MOVER interface of an NDMP server: listen, window, read, continue,
 *      stop, abort, close, record size and state
 *
 * SYNOPSIS
 *      int32_t NdmpMoverListen(NdmpAddressO** out, NdmpChannelO* channel, int32_t type, int32_t mode);
 *      int32_t NdmpMoverState(NdmpMoverGetStateReplyO** out, NdmpChannelO* channel);
 *      int32_t NdmpMoverSetWindow(NdmpChannelO* channel, uint64_t offset, uint64_t length);
 *      int32_t NdmpMoverActive(NdmpChannelO* channel);
 *      ... (see ndmp.h)
 *
 * DESCRIPTION
 *      Each operation sends one request and waits for its reply under the connection's
 *      mover/tape/SCSI busy flag, shared with the tape and SCSI modules; the mover records
 *      no last error, its callers learn success or failure and the reasons go to the trace.
 *      The listen address and the mover state come back in the version 4 forms
 *      (NDMP_ADDRESS, NDMP_MOVER_GET_STATE_REPLY) whatever version the server speaks. The
 *      mover's pause and halt notifications arrive as system messages of the connection
 *      (NDMP_NOTIFY_MOVER_PAUSED_POST_MSG, NDMP_NOTIFY_MOVER_HALTED_POST_MSG).
 *
 * DIAGNOSTICS
 *      Failures return 0 with ALWAYS trace lines carrying the NDMP error (module NDMPMOVER).
 */
#include "core/memory.h"
#include "core/objkinds.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "ndmp/ndmp.h"
#include "ndmpsvc.h"

HV_TRACE_MODULE("NDMPMOVER")

namespace {

using hv::ScopedObject;
using hv::ndmpsvc::AddressTypeName;
using hv::ndmpsvc::Busy;
using hv::ndmpsvc::CheckedReply;
using hv::ndmpsvc::Exchange;
using hv::ndmpsvc::IsChannel;
using hv::ndmpsvc::Outcome;
using hv::ndmpsvc::Stage;

bool refusedBusy(NdmpChannelO* channel) {
    if (!channel->busy)
        return false;
    ModuleTrace(700, 1, TRACE_ALWAYS, "Overlapped Mover Commands are not allowed");
    return true;
}

/* simple - a request whose reply carries only its error */
int32_t simple(NdmpChannelO* channel, int32_t code, void* body, const char* headerText,
               const char* bodyText) {
    if (!IsChannel(channel) || refusedBusy(channel))
        return 0;
    Busy busy(&channel->busy);
    ScopedObject<NdmpMessageO> reply;
    return CheckedReply(reply, channel, code, body, nullptr, [&](Stage stage, int32_t error) {
        if (stage == Stage::Header)
            ModuleTrace(701, error, TRACE_ALWAYS, headerText, NdmpErrorString(error));
        else
            ModuleTrace(702, error, TRACE_ALWAYS, bodyText, NdmpErrorString(error));
    });
}

/* commonState - fields 1 and 3 to 13 of the common form from a version 2 or 3 body; the
 * mode stays 0 and a version 3 address is not carried over */
template <typename Old> NdmpMoverGetStateReplyO* commonState(const Old* old) {
    auto* s = ObjNew(NdmpMoverGetStateReplyO, NDMP_MOVER_GET_STATE_REPLY_MAGIC,
                     NDMP_MOVER_GET_STATE_REPLY_FORMAT, MemGetDefaultPoolId());
    s->error = old->error;
    s->state = old->state;
    s->pauseReason = old->pauseReason;
    s->haltReason = old->haltReason;
    s->recordSize = old->recordSize;
    s->recordNum = old->recordNum;
    s->bytesMoved = old->dataWritten;
    s->seekPosition = old->seekPosition;
    s->bytesLeftToRead = old->bytesLeftToRead;
    s->windowOffset = old->windowOffset;
    s->windowLength = old->windowLength;
    return s;
}

} // namespace

extern "C" {

/* NdmpMoverState - the mover's state; the caller reads its error field */
int32_t NdmpMoverState(NdmpMoverGetStateReplyO** out, NdmpChannelO* channel) {
    if (out == nullptr || !IsChannel(channel) || refusedBusy(channel))
        return 0;
    Busy busy(&channel->busy);
    ScopedObject<NdmpMessageO> reply;
    if (Exchange(reply, channel, NDMP_MOVER_GET_STATE, nullptr) != Outcome::Reply)
        return 0;
    void* body = reply.p->body;
    if (ObjCheckType(body, NDMP_MOVER_GET_STATE_REPLY_V2_MAGIC)) {
        *out = commonState(static_cast<NdmpMoverGetStateReplyV2O*>(body));
    } else if (ObjCheckType(body, NDMP_MOVER_GET_STATE_REPLY_V3_MAGIC)) {
        *out = commonState(static_cast<NdmpMoverGetStateReplyV3O*>(body));
    } else if (ObjCheckType(body, NDMP_MOVER_GET_STATE_REPLY_MAGIC)) {
        ObjIncRefCount(body);
        *out = static_cast<NdmpMoverGetStateReplyO*>(body);
    } else {
        return 0;
    }
    return 1;
}

/* NdmpMoverListen - put the mover into listen state; the address it listens on in *out */
int32_t NdmpMoverListen(NdmpAddressO** out, NdmpChannelO* channel, int32_t type, int32_t mode) {
    if (out == nullptr || !IsChannel(channel) || refusedBusy(channel))
        return 0;
    Busy busy(&channel->busy);
    ScopedObject<NdmpMoverListenRequestO> request(
        ObjNew(NdmpMoverListenRequestO, NDMP_MOVER_LISTEN_REQUEST_MAGIC, NDMP_MOVER_LISTEN_REQUEST_FORMAT,
               MemGetDefaultPoolId()));
    request.p->mode = mode;
    request.p->addrType = type;
    const char* name = AddressTypeName(type);
    ModuleTrace(710, 0, TRACE_LIBNORMAL, "Address type %s (%ld) mode %ld", name, long(type), long(mode));
    ScopedObject<NdmpMessageO> reply;
    switch (Exchange(reply, channel, NDMP_MOVER_LISTEN, request.p)) {
    case Outcome::NoReply:
        return 0;
    case Outcome::HeaderError: {
        int32_t error = hv::ndmpsvc::HeaderError(reply);
        /* The library marks a reply body it could not decode with this header error. */
        if (error == NDMP_XDR_DECODE_ERR && reply.p->body == nullptr)
            ModuleTrace(711, error, TRACE_ALWAYS,
                        "Error putting mover into %s listen state: Failed to decode message body", name);
        else
            ModuleTrace(712, error, TRACE_ALWAYS, "header error putting mover into %s listen state: %s", name,
                        NdmpErrorString(error));
        return 0;
    }
    case Outcome::Reply:
        break;
    }
    void* body = reply.p->body;
    ScopedObject<NdmpMoverListenReplyO> listen;
    if (ObjCheckType(body, NDMP_MOVER_LISTEN_REPLY_V2_MAGIC)) {
        auto* old = static_cast<NdmpMoverListenReplyV2O*>(body);
        listen.p = ObjNew(NdmpMoverListenReplyO, NDMP_MOVER_LISTEN_REPLY_MAGIC,
                          NDMP_MOVER_LISTEN_REPLY_FORMAT, MemGetDefaultPoolId());
        listen.p->error = old->error;
        if (old->error == 0) {
            void* converted = nullptr;
            if (!NdmpAddressConvert(&converted, old->dataConnectionAddr)) {
                ModuleTrace(713, 1, TRACE_ALWAYS,
                            "Error putting mover into %s listen state: Failed to decode message body", name);
                return 0;
            }
            listen.p->connectAddr = static_cast<NdmpAddressO*>(converted);
        }
    } else if (ObjCheckType(body, NDMP_MOVER_LISTEN_REPLY_MAGIC)) {
        ObjIncRefCount(body);
        listen.p = static_cast<NdmpMoverListenReplyO*>(body);
    } else {
        ModuleTrace(714, 1, TRACE_ALWAYS,
                    "Error putting mover into %s listen state: Failed to decode message body", name);
        return 0;
    }
    if (listen.p->error != 0) {
        ModuleTrace(715, listen.p->error, TRACE_ALWAYS, "Body error putting mover into %s listen state: %s",
                    name, NdmpErrorString(listen.p->error));
        return 0;
    }
    if (!ObjCheckType(listen.p->connectAddr, NDMP_ADDRESS_MAGIC))
        return 0;
    ObjIncRefCount(listen.p->connectAddr);
    *out = listen.p->connectAddr;
    return 1;
}

int32_t NdmpMoverContinue(NdmpChannelO* channel) {
    return simple(channel, NDMP_MOVER_CONTINUE, nullptr, "header error Continuing mover: %s",
                  "body error Continuing mover: %s");
}

int32_t NdmpMoverAbort(NdmpChannelO* channel) {
    return simple(channel, NDMP_MOVER_ABORT, nullptr, "header error Aborting mover: %s",
                  "body error Aborting mover: %s");
}

int32_t NdmpMoverStop(NdmpChannelO* channel) {
    return simple(channel, NDMP_MOVER_STOP, nullptr, "header error Stopping mover: %s",
                  "body error Stopping mover: %s");
}

int32_t NdmpMoverClose(NdmpChannelO* channel) {
    return simple(channel, NDMP_MOVER_CLOSE, nullptr, "header error Closing mover: %s",
                  "body error Closing mover: %s");
}

/* NdmpMoverSetWindow - the part of the tape the mover may use, both values whole 64-bit */
int32_t NdmpMoverSetWindow(NdmpChannelO* channel, uint64_t offset, uint64_t length) {
    ModuleTrace(720, 0, TRACE_LIBNORMAL, "NdmpMoverSetWindow(%p, %lld, %lld)", static_cast<void*>(channel),
                (long long)offset, (long long)length);
    if (!IsChannel(channel))
        return 0;
    ScopedObject<NdmpMoverSetWindowRequestO> request(
        ObjNew(NdmpMoverSetWindowRequestO, NDMP_MOVER_SET_WINDOW_REQUEST_MAGIC,
               NDMP_MOVER_SET_WINDOW_REQUEST_FORMAT, MemGetDefaultPoolId()));
    request.p->offset = offset;
    request.p->length = length;
    return simple(channel, NDMP_MOVER_SET_WINDOW, request.p, "header error setting mover window: %s",
                  "body error setting mover window: %s");
}

int32_t NdmpMoverRead(NdmpChannelO* channel, int64_t offset, int64_t length) {
    ModuleTrace(721, 0, TRACE_LIBNORMAL, "NdmpMoverRead(%p, %lld, %lld)", static_cast<void*>(channel),
                (long long)offset, (long long)length);
    if (!IsChannel(channel))
        return 0;
    ScopedObject<NdmpMoverReadRequestO> request(ObjNew(NdmpMoverReadRequestO, NDMP_MOVER_READ_REQUEST_MAGIC,
                                                       NDMP_MOVER_READ_REQUEST_FORMAT,
                                                       MemGetDefaultPoolId()));
    request.p->offset = uint64_t(offset);
    request.p->length = uint64_t(length);
    return simple(channel, NDMP_MOVER_READ, request.p, "header error issuing mover read: %s",
                  "body error issuing mover read: %s");
}

int32_t NdmpMoverSetRecordSize(NdmpChannelO* channel, uint32_t size) {
    if (!IsChannel(channel))
        return 0;
    ScopedObject<NdmpMoverSetRecordSizeRequestO> request(
        ObjNew(NdmpMoverSetRecordSizeRequestO, NDMP_MOVER_SET_RECORD_SIZE_REQUEST_MAGIC,
               NDMP_MOVER_SET_RECORD_SIZE_REQUEST_FORMAT, MemGetDefaultPoolId()));
    request.p->len = size;
    return simple(channel, NDMP_MOVER_SET_RECORD_SIZE, request.p,
                  "header error setting mover record size: %s", "body error setting mover record size: %s");
}

/* NdmpMoverActive - whether a mover, tape or SCSI request is in flight on the connection */
int32_t NdmpMoverActive(NdmpChannelO* channel) {
    return IsChannel(channel) ? channel->busy : 0;
}

} // extern "C"
