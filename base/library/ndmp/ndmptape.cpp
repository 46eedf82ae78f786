/*
 * NAME
 *      ndmptape - the TAPE interface of an NDMP server: open, position, read, write, state
 *      and CDB pass-through
 *
 * SYNOPSIS
 *      int32_t NdmpTapeOpen(NdmpChannelO* channel, const char* device, int32_t mode);
 *      int32_t NdmpTapeRead(int32_t* count, NdmpChannelO* channel, void* buffer, int32_t maximum);
 *      int32_t NdmpTapeState(NdmpTapeGetStateReplyO** out, NdmpChannelO* channel);
 *      ... (see ndmp.h)
 *
 * DESCRIPTION
 *      Each operation sends one request on a logged-in connection and waits for its reply,
 *      under the connection's mover/tape/SCSI busy flag: while any of those requests is in
 *      flight (a handler runs inside the interchange) another is refused and nothing
 *      changes. A failed operation records the NDMP error in the connection's tape last
 *      error (-1 when no reply came); a successful space records its residue, negative
 *      after spacing backward.
 *
 *      An open answered "device busy" is retried, a second apart, up to the "Open Busy
 *      Attempts" of the server type's "Mover Server" settings (default one). A read
 *      answered with end of file reports a count of -128. A read reply that carries data
 *      and an error hands over the data and keeps the error as the last error, so the next
 *      call sees it; never more than the caller's buffer is copied or counted.
 *
 *      The tape state comes back as one NDMP_TAPE_GET_STATE_REPLY for every version: a
 *      file or block number that is not valid reads 0xFFFFFFFF and the unsupported mask
 *      keeps the version 3 meaning of its bits.
 *
 * DIAGNOSTICS
 *      Failures return 0 with ALWAYS trace lines (module NDMPTAPE); a handle that is not a
 *      connection returns 0 without a trace.
 */
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/stnzlist.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "ndmp/ndmp.h"
#include "ndmpsvc.h"

HV_TRACE_MODULE("NDMPTAPE")

namespace {

using hv::orNull;
using hv::ScopedObject;
using hv::ndmpsvc::Busy;
using hv::ndmpsvc::CheckedReply;
using hv::ndmpsvc::Exchange;
using hv::ndmpsvc::IsChannel;
using hv::ndmpsvc::Outcome;
using hv::ndmpsvc::Stage;

constexpr uint32_t kNotValid = 0xFFFFFFFFu;

struct Texts {
    const char* header;
    const char* body;
};

/* refusedBusy - a request while another mover, tape or SCSI request is in flight */
bool refusedBusy(NdmpChannelO* channel) {
    if (!channel->busy)
        return false;
    ModuleTrace(600, 1, TRACE_ALWAYS, "Overlapped Mover Commands not allowed");
    return true;
}

/* failHeader - record and trace a header error */
int32_t failHeader(NdmpChannelO* channel, int32_t error, const char* format) {
    channel->tapeLastError = error;
    ModuleTrace(601, error, TRACE_ALWAYS, format, NdmpErrorString(error));
    return 0;
}

int32_t failBody(NdmpChannelO* channel, int32_t error, const char* format) {
    channel->tapeLastError = error;
    ModuleTrace(602, error, TRACE_ALWAYS, format, NdmpErrorString(error));
    return 0;
}

/* simple - the request pattern for a reply whose body is checked only for its error; the
 * reply stays in *reply for the caller's outputs */
int32_t simple(ScopedObject<NdmpMessageO>& reply, NdmpChannelO* channel, int32_t code, void* body,
               const Texts& texts) {
    return CheckedReply(reply, channel, code, body, &channel->tapeLastError, [&](Stage stage, int32_t error) {
        if (stage == Stage::Header)
            failHeader(channel, error, texts.header);
        else
            failBody(channel, error, texts.body);
    });
}

const char* mtioName(int32_t op, uint32_t count) {
    static char text[64];
    static const char* const kNames[] = {"NDMP_MTIO_FSF", "NDMP_MTIO_BSF", "NDMP_MTIO_FSR", "NDMP_MTIO_BSR",
                                         "NDMP_MTIO_REW", "NDMP_MTIO_EOF", "NDMP_MTIO_OFF", "NDMP_MTIO_TUR"};
    if (op >= 0 && op <= NDMP_MTIO_TUR)
        snprintf(text, sizeof text, "%s (%ld)", kNames[op], long(count));
    else
        snprintf(text, sizeof text, "UNKNOWN TAPE OP (%ld)", long(op));
    return text;
}

/* mtio - one NDMP_TAPE_MTIO; the residue of its reply in *residue */
int32_t mtio(NdmpChannelO* channel, int32_t op, uint32_t count, const Texts& texts,
             uint32_t* residue = nullptr) {
    if (refusedBusy(channel))
        return 0;
    Busy busy(&channel->busy);
    ScopedObject<NdmpTapeMtioRequestO> request(ObjNew(NdmpTapeMtioRequestO, NDMP_TAPE_MTIO_REQUEST_MAGIC,
                                                      NDMP_TAPE_MTIO_REQUEST_FORMAT, MemGetDefaultPoolId()));
    request.p->tapeOp = op;
    request.p->count = count;
    ModuleTrace(610, 0, TRACE_NORMAL, "Op %s Count %lu", mtioName(op, count), (unsigned long)count);
    ScopedObject<NdmpMessageO> reply;
    if (!simple(reply, channel, NDMP_TAPE_MTIO, request.p, texts))
        return 0;
    if (residue != nullptr) {
        auto* body = static_cast<NdmpTapeMtioReplyO*>(reply.p->body);
        *residue = ObjCheckType(body, NDMP_TAPE_MTIO_REPLY_MAGIC) ? body->residCount : 0;
    }
    return 1;
}

/* space - forward for a count of 0 or more, backward (with the count made positive) below */
int32_t space(NdmpChannelO* channel, int32_t count, int32_t forward, int32_t backward, const Texts& texts) {
    if (!IsChannel(channel))
        return 0;
    bool back = count < 0;
    uint32_t amount = back ? uint32_t(0) - uint32_t(count) : uint32_t(count);
    uint32_t residue = 0;
    if (!mtio(channel, back ? backward : forward, amount, texts, &residue))
        return 0;
    channel->tapeResidue = back ? int32_t(-int64_t(residue)) : int32_t(residue);
    ModuleTrace(611, 0, TRACE_NORMAL, "Residue %lu", (unsigned long)residue);
    return 1;
}

const char* modeName(NdmpChannelO* channel, int32_t mode) {
    switch (mode) {
    case NDMP_TAPE_READ_MODE:
        return "READ";
    case NDMP_TAPE_WRITE_MODE:
        return "WRITE";
    case NDMP_TAPE_RAW_MODE:
        return "RAW";
    default:
        break;
    }
    int32_t raw = 0;
    StnzListGetInteger(&raw, channel->options, nullptr, "Mover Server", "Raw Mode", 0);
    return mode == raw ? "RAW (SPECIAL)" : "Unknown";
}

/* stateFromV2 - the common form of a version 2 state */
NdmpTapeGetStateReplyO* stateFromV2(const NdmpTapeGetStateReplyV2O* v2) {
    auto* s = ObjNew(NdmpTapeGetStateReplyO, NDMP_TAPE_GET_STATE_REPLY_MAGIC,
                     NDMP_TAPE_GET_STATE_REPLY_FORMAT, MemGetDefaultPoolId());
    auto unknown = [](uint64_t v) { return v == 0 || v == ~uint64_t(0); };
    auto number = [](uint32_t v) { return v == 0 || v == kNotValid ? kNotValid : v; };
    if (unknown(v2->totalSpace))
        s->unsupported |= NDMP_TAPE_STATE_TOTAL_SPACE_INVALID;
    if (unknown(v2->spaceRemain))
        s->unsupported |= NDMP_TAPE_STATE_SPACE_REMAIN_INVALID;
    s->error = v2->error;
    s->flags = v2->flags;
    s->fileNum = number(v2->fileNum);
    s->softErrors = v2->softErrors;
    s->blockSize = v2->blockSize;
    s->blockno = number(v2->blockno);
    s->totalSpace = v2->totalSpace;
    s->spaceRemain = v2->spaceRemain;
    return s;
}

NdmpTapeGetStateReplyO* stateFromV3(const NdmpTapeGetStateReplyV3O* v3) {
    auto* s = ObjNew(NdmpTapeGetStateReplyO, NDMP_TAPE_GET_STATE_REPLY_MAGIC,
                     NDMP_TAPE_GET_STATE_REPLY_FORMAT, MemGetDefaultPoolId());
    s->unsupported = v3->invalid;
    s->error = v3->error;
    s->flags = v3->flags;
    s->fileNum = v3->fileNum;
    s->softErrors = v3->softErrors;
    s->blockSize = v3->blockSize;
    s->blockno = v3->blockno;
    s->totalSpace = v3->totalSpace;
    s->spaceRemain = v3->spaceRemain;
    if (s->unsupported & NDMP_TAPE_STATE_FILE_NUM_INVALID) {
        s->unsupported &= ~uint32_t(NDMP_TAPE_STATE_FILE_NUM_INVALID);
        s->fileNum = kNotValid;
    }
    if (s->unsupported & NDMP_TAPE_STATE_BLOCKNO_INVALID) {
        s->unsupported &= ~uint32_t(NDMP_TAPE_STATE_BLOCKNO_INVALID);
        s->blockno = kNotValid;
    }
    return s;
}

} // namespace

extern "C" {

/* NdmpTapeOpen - open a tape drive, retrying while it answers busy */
int32_t NdmpTapeOpen(NdmpChannelO* channel, const char* device, int32_t mode) {
    if (!IsChannel(channel) || refusedBusy(channel))
        return 0;
    Busy busy(&channel->busy);
    int32_t attempts = 1;
    StnzListGetInteger(&attempts, channel->options, nullptr, "Mover Server", "Open Busy Attempts", 1);
    const char* name = modeName(channel, mode);
    for (int32_t tried = 0; tried < attempts;) {
        ScopedObject<NdmpTapeOpenRequestO> request(ObjNew(NdmpTapeOpenRequestO, NDMP_TAPE_OPEN_REQUEST_MAGIC,
                                                          NDMP_TAPE_OPEN_REQUEST_FORMAT,
                                                          MemGetDefaultPoolId()));
        request.p->device = hv::ndmpsvc::CopyString(device);
        request.p->mode = mode;
        ModuleTrace(620, 0, TRACE_LIBVERBOSE, "Open '%s' for '%s'", orNull(device), name);
        ScopedObject<NdmpMessageO> reply;
        Outcome outcome = Exchange(reply, channel, NDMP_TAPE_OPEN, request.p);
        ++tried;
        if (outcome == Outcome::NoReply) {
            channel->tapeLastError = -1;
            continue;
        }
        if (outcome == Outcome::HeaderError) {
            failHeader(channel, hv::ndmpsvc::HeaderError(reply), "TapeOpen: header error: %s");
            continue;
        }
        int32_t error = hv::ndmpsvc::BodyError(reply);
        if (error == NDMP_NO_ERR)
            return 1;
        if (error != NDMP_DEVICE_BUSY_ERR)
            return failBody(channel, error, "TapeOpen: body error: %s");
        sleep(1);
    }
    return failBody(channel, NDMP_DEVICE_BUSY_ERR, "TapeOpen: body error: %s");
}

/* NdmpTapeClose - close the open drive */
int32_t NdmpTapeClose(NdmpChannelO* channel) {
    int32_t result = 0;
    if (IsChannel(channel) && !refusedBusy(channel)) {
        Busy busy(&channel->busy);
        ScopedObject<NdmpMessageO> reply;
        result = simple(reply, channel, NDMP_TAPE_CLOSE, nullptr,
                        {"TapeClose: header error: %s", "TapeClose: body error: %s"});
    }
    ModuleTrace(621, 0, TRACE_VERBOSE, "%s = NdmpTapeClose(%p)", result ? "TRUE" : "FALSE",
                static_cast<void*>(channel));
    return result;
}

int32_t NdmpTapeRewind(NdmpChannelO* channel) {
    if (!IsChannel(channel))
        return 0;
    return mtio(channel, NDMP_MTIO_REW, 0, {"TapeRewind: header error: %s", "TapeRewind: body error: %s"});
}

/* NdmpTapeReady - test unit ready; servers before version 4 have no such request */
int32_t NdmpTapeReady(NdmpChannelO* channel) {
    if (!IsChannel(channel))
        return 0;
    if (NdmpVersion(channel) < 4) {
        channel->tapeLastError = NDMP_NOT_SUPPORTED_ERR;
        return 0;
    }
    return mtio(channel, NDMP_MTIO_TUR, 0, {"TapeReady: header error: %s", "TapeReady: body error: %s"});
}

int32_t NdmpTapeSpaceBlocks(NdmpChannelO* channel, int32_t count) {
    return space(channel, count, NDMP_MTIO_FSR, NDMP_MTIO_BSR,
                 {"TapeSpaceBlocks: header error: %s", "TapeSpaceBlocks: body error: %s"});
}

int32_t NdmpTapeSpaceFileMarks(NdmpChannelO* channel, int32_t count) {
    return space(channel, count, NDMP_MTIO_FSF, NDMP_MTIO_BSF,
                 {"TapeSpaceFileMarks: header error: %s", "TapeSpaceFileMarks: body error: %s"});
}

int32_t NdmpTapeWriteFileMarks(NdmpChannelO* channel, uint32_t count) {
    if (!IsChannel(channel))
        return 0;
    return mtio(channel, NDMP_MTIO_EOF, count,
                {"TapeWriteFileMarks: header error: %s", "TapeWriteFileMarks: body error: %s"});
}

int32_t NdmpTapeUnload(NdmpChannelO* channel) {
    if (!IsChannel(channel))
        return 0;
    return mtio(channel, NDMP_MTIO_OFF, 0, {"TapeUnload: header error: %s", "Error unloading media: %s"});
}

/* NdmpTapeWrite - write one record from the caller's buffer, which is sent, never copied */
int32_t NdmpTapeWrite(int32_t* count, NdmpChannelO* channel, const void* data, int32_t length) {
    if (!IsChannel(channel) || length < 0 || (data == nullptr && length > 0) || refusedBusy(channel))
        return 0;
    Busy busy(&channel->busy);
    ScopedObject<NdmpTapeWriteRequestO> request(ObjNew(NdmpTapeWriteRequestO, NDMP_TAPE_WRITE_REQUEST_MAGIC,
                                                       NDMP_TAPE_WRITE_REQUEST_FORMAT,
                                                       MemGetDefaultPoolId()));
    request.p->dataOut.size = length;
    request.p->dataOut.data = const_cast<void*>(data);
    ScopedObject<NdmpMessageO> reply;
    Outcome outcome = Exchange(reply, channel, NDMP_TAPE_WRITE, request.p);
    /* The buffer stays the caller's: detach it before the request is released. */
    request.p->dataOut.size = 0;
    request.p->dataOut.data = nullptr;
    if (outcome == Outcome::NoReply) {
        channel->tapeLastError = -1;
        return 0;
    }
    if (outcome == Outcome::HeaderError) {
        int32_t error = hv::ndmpsvc::HeaderError(reply);
        channel->tapeLastError = error;
        ModuleTrace(630, error, TRACE_ALWAYS, "TapeWrite: header error writing %ld bytes to media: %s",
                    long(length), NdmpErrorString(error));
        return 0;
    }
    if (int32_t error = hv::ndmpsvc::BodyError(reply); error != 0) {
        channel->tapeLastError = error;
        ModuleTrace(631, error, TRACE_ALWAYS, "TapeWrite: body error writing %ld bytes to media: %s",
                    long(length), NdmpErrorString(error));
        return 0;
    }
    auto* body = static_cast<NdmpTapeWriteReplyO*>(reply.p->body);
    if (count != nullptr)
        *count = ObjCheckType(body, NDMP_TAPE_WRITE_REPLY_MAGIC) ? int32_t(body->count) : 0;
    return 1;
}

/* NdmpTapeRead - read one record of at most maximum bytes; -128 at end of file */
int32_t NdmpTapeRead(int32_t* count, NdmpChannelO* channel, void* buffer, int32_t maximum) {
    if (!IsChannel(channel) || maximum < 0 || (buffer == nullptr && maximum > 0) || refusedBusy(channel))
        return 0;
    Busy busy(&channel->busy);
    ScopedObject<NdmpTapeReadRequestO> request(ObjNew(NdmpTapeReadRequestO, NDMP_TAPE_READ_REQUEST_MAGIC,
                                                      NDMP_TAPE_READ_REQUEST_FORMAT, MemGetDefaultPoolId()));
    request.p->count = uint32_t(maximum);
    ScopedObject<NdmpMessageO> reply;
    switch (Exchange(reply, channel, NDMP_TAPE_READ, request.p)) {
    case Outcome::NoReply:
        channel->tapeLastError = -1;
        return 0;
    case Outcome::HeaderError:
        return failHeader(channel, hv::ndmpsvc::HeaderError(reply), "TapeRead header error: %s");
    case Outcome::Reply:
        break;
    }
    auto* body = static_cast<NdmpTapeReadReplyO*>(reply.p->body);
    if (!ObjCheckType(body, NDMP_TAPE_READ_REPLY_MAGIC))
        return 0;
    if (body->error == NDMP_EOF_ERR) {
        ModuleTrace(640, 0, TRACE_ALWAYS, "TapeRead read EOF");
        if (count != nullptr)
            *count = NDMP_TAPE_READ_EOF_COUNT;
        return 1;
    }
    if (body->dataIn.size > 0 && body->dataIn.data != nullptr) {
        /* A server that sends more than was asked for is cut to the caller's buffer. */
        int32_t copied = std::min(body->dataIn.size, maximum);
        if (copied > 0)
            memcpy(buffer, body->dataIn.data, size_t(copied));
        if (count != nullptr)
            *count = copied;
        if (body->error != NDMP_NO_ERR) {
            /* The data is good; the error belongs to what follows it. */
            channel->tapeLastError = body->error;
            ModuleTrace(641, body->error, TRACE_ALWAYS, "TapeRead: body error reading %ld bytes: %s",
                        long(maximum), NdmpErrorString(body->error));
        }
        return 1;
    }
    if (body->error == NDMP_NO_ERR)
        return 0;
    channel->tapeLastError = body->error;
    ModuleTrace(642, body->error, TRACE_ALWAYS, "TapeRead: body error reading %ld bytes: %s", long(maximum),
                NdmpErrorString(body->error));
    return 0;
}

/* NdmpTapeState - the drive's state in the form common to every version */
int32_t NdmpTapeState(NdmpTapeGetStateReplyO** out, NdmpChannelO* channel) {
    if (out == nullptr || !IsChannel(channel) || refusedBusy(channel))
        return 0;
    Busy busy(&channel->busy);
    ScopedObject<NdmpMessageO> reply;
    switch (Exchange(reply, channel, NDMP_TAPE_GET_STATE, nullptr)) {
    case Outcome::NoReply:
        channel->tapeLastError = -1;
        return 0;
    case Outcome::HeaderError:
        return failHeader(channel, hv::ndmpsvc::HeaderError(reply), "TapeGetState: header error: %s");
    case Outcome::Reply:
        break;
    }
    void* body = reply.p->body;
    ScopedObject<NdmpTapeGetStateReplyO> state;
    if (ObjCheckType(body, NDMP_TAPE_GET_STATE_REPLY_V2_MAGIC)) {
        state.p = stateFromV2(static_cast<NdmpTapeGetStateReplyV2O*>(body));
    } else if (ObjCheckType(body, NDMP_TAPE_GET_STATE_REPLY_V3_MAGIC)) {
        state.p = stateFromV3(static_cast<NdmpTapeGetStateReplyV3O*>(body));
    } else if (ObjCheckType(body, NDMP_TAPE_GET_STATE_REPLY_MAGIC)) {
        ObjIncRefCount(body);
        state.p = static_cast<NdmpTapeGetStateReplyO*>(body);
    } else {
        ModuleTrace(650, 1, TRACE_ALWAYS, "TapeGetState: invalid body '%s'",
                    body != nullptr ? orNull(ObjNameFromObject(body)) : "(null)");
        return 0;
    }
    if (state.p->error != 0)
        return failBody(channel, state.p->error, "TapeGetState: body error : %s");
    *out = state.take();
    return 1;
}

/* NdmpTapeExecuteCdb - pass a SCSI command to the drive; the caller judges the reply body */
int32_t NdmpTapeExecuteCdb(NdmpExecuteCdbReplyO** out, NdmpChannelO* channel,
                           NdmpExecuteCdbRequestO* request) {
    if (out == nullptr || !IsChannel(channel) || !ObjCheckType(request, NDMP_EXECUTE_CDB_REQUEST_MAGIC))
        return 0;
    if (channel->dumbTape) {
        ModuleTrace(660, 1, TRACE_ALWAYS, "Execute CDB is not supported");
        return 0;
    }
    if (refusedBusy(channel))
        return 0;
    Busy busy(&channel->busy);
    ScopedObject<NdmpMessageO> reply;
    switch (Exchange(reply, channel, NDMP_TAPE_EXECUTE_CDB, request)) {
    case Outcome::NoReply:
        channel->tapeLastError = -1;
        return 0;
    case Outcome::HeaderError: {
        int32_t error = hv::ndmpsvc::HeaderError(reply);
        int first = request->cdb.size > 0 ? static_cast<const uint8_t*>(request->cdb.data)[0] : 0;
        channel->tapeLastError = error;
        ModuleTrace(661, error, TRACE_ALWAYS, "TapeExecuteCdb: cmd 0x%x, header error: %s", first,
                    NdmpErrorString(error));
        return 0;
    }
    case Outcome::Reply:
        break;
    }
    if (!ObjCheckType(reply.p->body, NDMP_EXECUTE_CDB_REPLY_MAGIC))
        return 0;
    ObjIncRefCount(reply.p->body);
    *out = static_cast<NdmpExecuteCdbReplyO*>(reply.p->body);
    return 1;
}

int32_t NdmpTapeSetDumb(NdmpChannelO* channel) {
    if (!IsChannel(channel))
        return 0;
    channel->dumbTape = 1;
    return 1;
}

int32_t NdmpTapeIsDumb(NdmpChannelO* channel) {
    return IsChannel(channel) ? channel->dumbTape : 0;
}

int32_t NdmpTapeLastError(NdmpChannelO* channel) {
    int32_t error = IsChannel(channel) ? channel->tapeLastError : NDMP_ILLEGAL_ARGS_ERR;
    ModuleTrace(670, 0, TRACE_NORMAL, "%ld = NdmpTapeLastError(%p)", long(error),
                static_cast<void*>(channel));
    return error;
}

int32_t NdmpTapeResidue(NdmpChannelO* channel) {
    int32_t residue = IsChannel(channel) ? channel->tapeResidue : 0;
    ModuleTrace(671, 0, TRACE_NORMAL, "%ld = NdmpTapeResidue(%p)", long(residue),
                static_cast<void*>(channel));
    return residue;
}

} // extern "C"
