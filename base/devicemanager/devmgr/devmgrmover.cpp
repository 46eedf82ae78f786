/*
 * devmgrmover - how the device manager drives a data mover and coordinates it with the
 * plug-in's NDMP transfer messages (2400-2418) and the mover's pause and halt notifications
 * (3075, 3073).
 *
 * Every mover operation goes through one wrapper that calls the NDMP library when the
 * drive has a mover connection and the local mover (devmover.cpp) otherwise. Start,
 * continue, stop, abort and reset act only for the plug-in of the transfer; a message from
 * any other process is traced and dropped. Every handler here holds its message (result
 * 1) while the mover executes a command, so that a notification is never handled in the
 * middle of one.
 *
 * Failures mark a channel or media error and return -1, which ends the wait that
 * delivered the message; the transfer then ends with status 257.
 */
#include <string.h>
#include <unistd.h>

#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnzlist.h"
#include "core/stnzoption.h"
#include "core/timeout.h"
#include "devmgr.h"
#include "devmgrint.h"
#include "devmover.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/datachannel.h"
#include "messages/msgtypes.h"
#include "plugin/backstream.h"
#include "plugin/reststream.h"

// Turns plug-in requests and mover notifications into mover commands, and keeps gtDevMgr,
// gtDevMgrMover and gtTransferContext in step with what the mover is doing. A start request is
// kept, makes the mover listen and answers with its addresses; DevMgrNdmpGoActive sets a window
// and begins the read or write, and a pause then leads to another window, a question to the
// plug-in or a change of media. The two sides meet in bMoverNotifyPending: DevMgrWaitMoverInactive
// raises it and runs the message loop, and the halted and paused handlers lower it.
// bMoverAbortRequested, raised before an abort, tells the halted handler that the halt was asked
// for.
HV_TRACE_MODULE("DEVMGR")

using hv::ScopedObject;

using namespace devmgr;

namespace {

// Rounds of about one second each that DevMgrMoverRead gives a listening mover, so roughly 30
// seconds in all.
constexpr int32_t kReadListenTries = 30;
constexpr uint64_t kUnbounded = ~uint64_t(0);

const char* boolText(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

// Null means that the drive is served by the local mover. The wrappers below test it on each call,
// so no choice of mover is remembered between commands.
NdmpChannelO* connection() {
    return gtDevMgrMover.connection;
}

// A pending transfer counts as well, so requests that arrive before the data flows are accepted.
bool inTransfer() {
    return gtDevMgr.state == DEVMGR_STATE_DATA_TRANSFER ||
           gtDevMgr.state == DEVMGR_STATE_DATA_TRANSFER_PENDING;
}

// With no plug-in set this is false, so a message can't match by accident once the plug-in is
// gone.
bool fromPlugin(const MsgMessageO* message) {
    return gtDevMgr.plugin != nullptr && MsgIsFrom(message, gtDevMgr.plugin) == 1;
}

bool isBackup() {
    return gtDevMgrMover.mode == DEVMGR_MOVER_MODE_BACKUP;
}

const char* messageName(const MsgMessageO* message, char* buffer, int32_t size) {
    return MsgNameWithBuffer(message->type, buffer, size);
}

/* moverStateValue - the mover's state, or -1 when it cannot be had */
int32_t moverStateValue(const char* label, NdmpMoverGetStateReplyO** keep = nullptr) {
    ScopedObject<NdmpMoverGetStateReplyO> s;
    if (!DevMgrTraceMoverState(s.out(), label) || s.p == nullptr)
        return -1;
    int32_t state = s.p->state;
    if (keep != nullptr) {
        *keep = s.p;
        // The scoped holder must let go here, or it would release the object the caller has just
        // been given.
        s.p = nullptr;
    }
    return state;
}

// The text goes out through a "%s" format in both calls, so a percent sign in it is harmless.
void logJob(int32_t id, int32_t level, const char* text) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s", text);
    LogMessageWithContext(id, level, &gtDevMgr.jobUnique, nullptr, "%s", text);
}

/* notifyDuringState - the temporary handler of the wait for inactivity */
int32_t notifyDuringState(MsgMessageO*, void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got a HALTED or PAUSED while getting MOVER_STATE");
    gtDevMgrMover.bMoverNotifyPending = 1;
    return eMsgWaitResultNotHandled;
}

// Callback for the wait in DevMgrWaitMoverInactive: returning 0 keeps the wait going, returning 1
// ends it with *result. A stop is tested first, so a transfer that is being ended doesn't wait for
// a notification that may not come.
int32_t moverInactive(int32_t* result, void*) {
    if (gtTransferContext.bStop) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "TRUE == bStop while waiting for the mover to go inactive");
        *result = -1;
        return 1;
    }
    if (gtDevMgrMover.bMoverNotifyPending)
        return 0;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Mover has gone inactive");
    *result = eMsgWaitResultSuccess;
    return 1;
}

/* waitMessageFromPlugin - the next message of a type from the plug-in, or null */
MsgMessageO* waitMessageFromPlugin(int32_t type) {
    MsgMessageO* got = nullptr;
    if (MsgWaitMessageWithTimeout(&got, gtDevMgr.plugin, type, nullptr) != 1)
        ObjRelease(&got);
    return got;
}

int32_t sendContinueReply() {
    return MsgSendObject(gtDevMgr.plugin, DEVMGR_NDMP_TRANSFER_CONTINUE_REPLY_MSG, nullptr);
}

// Called once the mover is inactive, so the counts no longer change while they are copied. A
// segment without written data is reported as new: 0 bytes written gives newSegment 1, 65536 bytes
// gives 0.
void fillResults(DevMgrNdmpTransferResultsO* r) {
    DevMgrTransferContextT& t = gtTransferContext;
    r->success = 1;
    r->freeSpace = DevMgrEndOfSegmentCalc(0);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Free Space = %lld", static_cast<long long>(r->freeSpace));
    r->written = t.llSegmentDataWritten;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "gtTransferContext.llSegmentDataWritten = %lld",
                static_cast<long long>(t.llSegmentDataWritten));
    r->startOfSegment = t.llSegmentOffset;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment started at %lld",
                static_cast<long long>(t.llSegmentOffset));
    r->position = t.lSegmentPosition;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position %ld", long(t.lSegmentPosition));
    r->blockSize = t.lBlockSize;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Block size %ld", long(t.lBlockSize));
    r->newSegment = t.llSegmentDataWritten == 0;
}

/* setWindowAndContinue - the backup window again, then the mover goes on; false: end of media */
int32_t backupWindowAndContinue(bool* windowSet) {
    *windowSet = DevMgrNdmpMoverSetWriteWindow(connection()) == 1;
    if (!*windowSet)
        return 0;
    // Runs only after the window is accepted and before the mover moves on, while the mover isn't
    // yet writing.
    DevMgrVariantCheckTape();
    return DevMgrMoverContinue();
}

} // namespace

/* ---- Wrappers ---- */

int32_t DevMgrMoverState(NdmpMoverGetStateReplyO** out) {
    // On success the caller gets a state object it has to release; both movers fill the same reply
    // type, so code above this wrapper needn't know which one answered.
    int32_t ok = connection() != nullptr ? NdmpMoverState(out, connection()) : CommonMoverState(out);
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "%s = DevMgrMoverState(%p, %p)", boolText(ok),
                static_cast<void*>(connection()), static_cast<void*>(out));
    return ok;
}

int32_t DevMgrMoverAbort(void) {
    return connection() != nullptr ? NdmpMoverAbort(connection()) : CommonMoverAbort();
}

int32_t DevMgrMoverContinue(void) {
    return connection() != nullptr ? NdmpMoverContinue(connection()) : CommonMoverContinue();
}

int32_t DevMgrMoverClose(void) {
    return connection() != nullptr ? NdmpMoverClose(connection()) : CommonMoverClose();
}

int32_t DevMgrMoverSetWindow(uint64_t offset, uint64_t length) {
    return connection() != nullptr ? NdmpMoverSetWindow(connection(), offset, length)
                                   : CommonMoverSetWindow(offset, length);
}

int32_t DevMgrMoverActive(void) {
    int32_t active = connection() != nullptr ? NdmpMoverActive(connection()) : CommonMoverActive();
    if (active)
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Channel at %p active %s", static_cast<void*>(connection()),
                    boolText(active));
    return active;
}

// A read sent while the mover is still listening would come before its data connection exists, so
// this first waits for the state to leave LISTEN. The wait is bounded: when the rounds run out, or
// the state can't be read, the read is sent anyway and its own result tells the caller how it
// went.
int32_t DevMgrMoverRead(int64_t offset, int64_t length) {
    for (int32_t tries = 0; tries < kReadListenTries; ++tries) {
        ScopedObject<NdmpMoverGetStateReplyO> s;
        if (!DevMgrMoverState(s.out()) || s.p == nullptr) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Mover Read arrived but unable to get mover state");
            break;
        }
        if (s.p->state != DEVMGR_MOVER_LISTEN)
            break;
        if (connection() != nullptr) {
            sleep(1);
        } else {
            /* the local mover accepts inside the message loop: serve it for the second */
            ScopedObject<TimeTimeoutO> second;
            // A plain sleep here would stop the local mover from accepting the connection, and the
            // state would stay LISTEN for all the rounds.
            TimeCreateAndSetTimeout(second.out(), 1, 0);
            MsgWaitPollWithTimeout(second.p);
        }
    }
    return connection() != nullptr ? NdmpMoverRead(connection(), offset, length)
                                   : CommonMoverRead(offset, length);
}

// Brings the mover from its present state back through a stop. A listening, active or paused mover
// is aborted first, because an NDMP mover accepts a stop only when halted; a halted one needs the
// stop alone, and in any other state nothing is sent. Returns -1 only when the state can't be
// read; the results of the abort and the stop aren't passed on.
int32_t DevMgrMoverStop(void) {
    int32_t state = moverStateValue("Device Stop");
    if (state < 0)
        return -1;
    NdmpChannelO* c = connection();
    auto stop = [c] { return c != nullptr ? NdmpMoverStop(c) : CommonMoverStop(); };
    switch (state) {
    case DEVMGR_MOVER_LISTEN:
        // Raised before the abort goes out, so that the halt it causes is taken as expected by
        // DevMgrNdmpMoverHaltedPost.
        gtDevMgrMover.bMoverAbortRequested = 1;
        DevMgrMoverAbort();
        stop();
        break;
    case DEVMGR_MOVER_ACTIVE:
    case DEVMGR_MOVER_PAUSED:
        DevMgrMoverAbort();
        stop();
        break;
    case DEVMGR_MOVER_HALTED:
        stop();
        break;
    default:
        break;
    }
    return 0;
}

// Besides tracing, this is the way moverStateValue gets its state. A null out means trace only,
// and the reply is released on return; otherwise ownership passes to the caller. Returns 0 without
// touching out when the state can't be had.
int32_t DevMgrTraceMoverState(NdmpMoverGetStateReplyO** out, const char* label) {
    ScopedObject<NdmpMoverGetStateReplyO> s;
    if (!DevMgrMoverState(s.out()) || s.p == nullptr)
        return 0;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "%s", label != nullptr ? label : "");
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "  State               %ld", long(s.p->state));
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "  Pause Reason        %ld", long(s.p->pauseReason));
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "  Halt Reason         %ld", long(s.p->haltReason));
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "  Record Size         %lu",
                static_cast<unsigned long>(s.p->recordSize));
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "  Record Number       %lu",
                static_cast<unsigned long>(s.p->recordNum));
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "  Bytes Moved         %llu",
                static_cast<unsigned long long>(s.p->bytesMoved));
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "  Seek Position       %llu",
                static_cast<unsigned long long>(s.p->seekPosition));
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "  Bytes Left to Read  %llu",
                static_cast<unsigned long long>(s.p->bytesLeftToRead));
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "  Window Offset       %llu",
                static_cast<unsigned long long>(s.p->windowOffset));
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "  Window Length       %llu",
                static_cast<unsigned long long>(s.p->windowLength));
    if (out != nullptr) {
        *out = s.p;
        s.p = nullptr;
    }
    return 1;
}

// Works only over an NDMP connection; for the local mover it returns 0 and traces nothing.
// Ownership of the reply follows the same rule as in DevMgrTraceMoverState.
int32_t DevMgrTraceNdmpTapeState(NdmpTapeGetStateReplyO** out, const char* label) {
    if (connection() == nullptr)
        return 0;
    ScopedObject<NdmpTapeGetStateReplyO> s;
    if (!NdmpTapeState(s.out(), connection()) || s.p == nullptr)
        return 0;
    const NdmpTapeGetStateReplyO& r = *s.p;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "%s", label != nullptr ? label : "");
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "  Unsupported     = 0x%lx",
                static_cast<unsigned long>(r.unsupported));
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Flags             = 0x%lx", static_cast<unsigned long>(r.flags));
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "File Number     = %lu", static_cast<unsigned long>(r.fileNum));
    // Each bit set in unsupported marks a field the server didn't fill, so that field is left out
    // of the trace. With unsupported 0x12 (16 + 2), the total space and the soft errors are
    // skipped, while the block size (4) and the space remaining (32) are still shown.
    if ((r.unsupported & 2) == 0)
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Soft Errors     = %lu",
                    static_cast<unsigned long>(r.softErrors));
    if ((r.unsupported & 4) == 0)
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Block Size      = %lu",
                    static_cast<unsigned long>(r.blockSize));
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Block Number    = %lu", static_cast<unsigned long>(r.blockno));
    if ((r.unsupported & 16) == 0)
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Total Space     = %llu",
                    static_cast<unsigned long long>(r.totalSpace));
    if ((r.unsupported & 32) == 0)
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Space Remaining = %llu",
                    static_cast<unsigned long long>(r.spaceRemain));
    if (out != nullptr) {
        *out = s.p;
        s.p = nullptr;
    }
    return 1;
}

// The options belong to the NDMP connection, so with the local mover the result is simply the
// default. The result is normalised to 0 or 1.
int32_t DevMgrMoverServerOption(const char* name, int32_t dflt) {
    int32_t value = dflt;
    if (connection() != nullptr)
        StnzListGetBoolean(&value, NdmpGetOptions(connection()), nullptr, "Mover Server", name, dflt);
    return value != 0;
}

// Returns 1 when the caller must hold its message. The handlers call it before they change any
// state, since a held message is handled again from the top once the mover's command is done.
int32_t DevMgrDeferForMover(const MsgMessageO* message) {
    if (!DevMgrMoverActive())
        return 0;
    char name[80];
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Defer '%s' until mover has completed its command",
                messageName(message, name, int32_t(sizeof name)));
    return 1;
}

// Returns 1 when the mover is inactive and its last notification has been processed, and 0 when
// the transfer is being stopped. It runs the message loop, so other handlers, the halted and
// paused ones among them, can run and change the shared state before it returns; callers must not
// rely on values read earlier.
int32_t DevMgrWaitMoverInactive(const char* label) {
    DevMgrMoverContextT& m = gtDevMgrMover;
    if (gtTransferContext.bStop)
        return 0;
    // A notification can overtake the state reply. If the mover halts during the query, the state
    // already reads HALTED and neither branch below raises the flag; these temporary handlers
    // raise it instead, so the wait still lasts until the notification has been processed.
    MsgWaitAddHandler(NDMP_NOTIFY_MOVER_HALTED_POST_MSG, notifyDuringState, nullptr);
    MsgWaitAddHandler(NDMP_NOTIFY_MOVER_PAUSED_POST_MSG, notifyDuringState, nullptr);
    int32_t state = moverStateValue(label);
    // A listening mover has no peer and might never go inactive by itself, so it is aborted. The
    // abort produces a halt notification, and that is what the raised pending flag then waits for.
    if (state == DEVMGR_MOVER_LISTEN) {
        m.bMoverAbortRequested = 1;
        DevMgrMoverAbort();
        // An active mover is left to finish: it will halt or pause by itself, and the notification
        // ends the wait. For a paused or halted mover the flag keeps its value, so with nothing
        // pending the wait below ends at once.
        m.bMoverNotifyPending = 1;
    } else if (state == DEVMGR_MOVER_ACTIVE) {
        m.bMoverNotifyPending = 1;
    } else if (state < 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to get Mover state");
        DevMgrChannelError();
    }
    // Both must go before the wait starts. Left in place, they would raise the pending flag again
    // for the very notification that should lower it.
    MsgWaitRemoveHandler(NDMP_NOTIFY_MOVER_HALTED_POST_MSG, notifyDuringState, nullptr);
    MsgWaitRemoveHandler(NDMP_NOTIFY_MOVER_PAUSED_POST_MSG, notifyDuringState, nullptr);
    int32_t result = MsgWaitOnCallbackWithTimeout(moverInactive, nullptr, nullptr);
    if (result != eMsgWaitResultSuccess) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed waiting for mover to go inactive");
        DevMgrChannelError();
    }
    // The answer depends on bStop alone, since a stop can be set by a handler that ran during the
    // wait.
    return !gtTransferContext.bStop;
}

// For restores only: during a backup the mover must be left to write what it has already received.
// A paused or halted mover isn't moving and needs no abort.
void DevMgrNdmpAbortIfMoving(const char* label) {
    if (gtTransferContext.bStop || isBackup())
        return;
    int32_t state = moverStateValue(label);
    if (state < 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to get Mover state");
        DevMgrChannelError();
    } else if (state == DEVMGR_MOVER_LISTEN || state == DEVMGR_MOVER_ACTIVE) {
        gtDevMgrMover.bMoverAbortRequested = 1;
        DevMgrMoverAbort();
    }
}

/* ---- Start ---- */

int32_t DevMgrNdmpTransferStart(void) {
    DevMgrTransferContextT& t = gtTransferContext;
    MsgMessageO* kept = gtDevMgrMover.keptStart;
    auto* start =
        kept != nullptr && kept->body != nullptr && ObjCheckType(kept->body, DEVMGR_NDMP_TRANSFER_START_MAGIC)
            ? static_cast<DevMgrNdmpTransferStartO*>(kept->body)
            : nullptr;
    if (start == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No NdmpTransferStart object");
        DevMgrTransferAborted();
        return -1;
    }
    // Widened before the multiplication so that the product is formed in 64 bits: 65536-byte
    // blocks times 40000 blocks is 2621440000, which no longer fits a signed 32-bit number.
    int64_t inSegment = int64_t(t.lBlockSize) * t.lBlocksInSegment;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "NDMP stream offset          %12lld",
                static_cast<long long>(start->offset));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Bytes requested             %12lld",
                static_cast<long long>(start->bytes));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment starts at offset    %12lld",
                static_cast<long long>(t.llSegmentOffset));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Current offset into segment %12lld",
                static_cast<long long>(inSegment));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Current segment starts at   %12lld",
                static_cast<long long>(t.llSegmentOffset));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Current segment ends at     %12lld",
                static_cast<long long>(t.llSegmentLastByte));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Server                      %s",
                start->server != nullptr ? start->server : "(null)");
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "AddressTypes                %lx",
                static_cast<unsigned long>(start->addressTypes));
    gtDevMgr.ndmpTransferActive = 1;
    ScopedObject<DevMgrNdmpAddressO> reply(
        newObject<DevMgrNdmpAddressO>(DEVMGR_NDMP_ADDRESS_MAGIC, DEVMGR_NDMP_ADDRESS_FORMAT));
    ListO* addresses = nullptr;
    // The object of the start message is passed on as extensions only if it really is a list;
    // otherwise the mover listens without any.
    ListO* extensions = start->object != nullptr && ObjCheckType(start->object, LIST_MAGIC)
                            ? static_cast<ListO*>(start->object)
                            : nullptr;
    int32_t listening =
        DevMgrVariantMoverListen(&addresses, start->addressTypes, start->server, start->offset, extensions);
    if (!listening)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to get listen addresses");
    if (reply.p != nullptr) {
        reply.p->success = listening;
        reply.p->addresses = addresses;
        // The reply now owns the list. Clearing the pointer keeps the release below from dropping
        // it a second time; if no reply could be created, that release is what frees the list.
        addresses = nullptr;
        MsgSendObject(gtDevMgr.plugin, DEVMGR_NDMP_TRANSFER_START_REPLY_MSG, reply.p);
    }
    ObjRelease(&addresses);
    return 0;
}

// Checks the sender and the device state, keeps the message and starts at once if the data channel
// is there. A start from another process is consumed without effect, while one from the plug-in in
// the wrong state returns -1 and ends the wait.
int32_t DevMgrNdmpTransferStartRequest(MsgMessageO* message, void*) {
    if (DevMgrDeferForMover(message))
        return eMsgWaitResultNotHandled;
    DevMgrTraceMoverState(nullptr, "Transfer Start Request");
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process NDMP Transfer Start Message (BEGIN)");
    if (!fromPlugin(message)) {
        /* only the transfer's plug-in starts its mover */
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "NDMP Transfer Start from a process that is not the plugin");
        return eMsgWaitResultHandled;
    }
    if (!inTransfer()) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "In wrong state to do 3rd party NDMP tranfer");
        return -1;
    }
    ObjRelease(&gtDevMgrMover.keptStart);
    // The message must outlive this handler, because DevMgrNdmpTransferStart may read it only
    // after the data channel has connected. The extra reference belongs to keptStart and is
    // dropped when the next start replaces it.
    ObjIncRefCount(message);
    gtDevMgrMover.keptStart = message;
    if (gtDevMgr.dataChannel == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Need to wait for data channel to complete connecting");
        return eMsgWaitResultHandled;
    }
    return DevMgrNdmpTransferStart();
}

// Lets the data side, rather than the plug-in, ask the mover to listen, and sends it the
// addresses. Only TCP is requested, which is why the address bodies below can be read as TCP
// addresses. A body of another type still gets a reply, with nothing filled in.
int32_t DevMgrNdmpConnectListener(MsgMessageO* message, void*) {
    ScopedObject<DataNdmpConnectReplyO> reply(newObject<DataNdmpConnectReplyO>(
        DATA_CHANNEL_NDMP_CONNECT_REPLY_MAGIC, DATA_CHANNEL_NDMP_CONNECT_REPLY_FORMAT));
    if (reply.p == nullptr)
        return eMsgWaitResultHandled;
    auto* request =
        message->body != nullptr && ObjCheckType(message->body, DATA_CHANNEL_NDMP_CONNECT_REQUEST_MAGIC)
            ? static_cast<DataNdmpConnectRequestO*>(message->body)
            : nullptr;
    if (request != nullptr) {
        ListO* addresses = nullptr;
        // reserved2 carries the success of the listen back to the requester.
        reply.p->reserved2 = DevMgrVariantMoverListen(&addresses, DEVMGR_MOVER_TCP_MASK, request->machineName,
                                                      request->startPosition, nullptr);
        /* the data side reads each address as type, IPv4 address and port */
        ListO* flat = nullptr;
        if (reply.p->reserved2 &&
            ListCreateFromPool(&flat, DEVMGR_MOVER_TCP_ADDRESS_MAGIC, MemGetDefaultPoolId())) {
            for (ListNodeO* n = addresses != nullptr ? addresses->first : nullptr; n != nullptr;
                 n = n->next) {
                auto* a = static_cast<NdmpAddressV2O*>(n->item);
                auto* tcp = a != nullptr ? static_cast<NdmpTcpAddressV2O*>(a->addr) : nullptr;
                auto* item = newObject<DevMgrMoverTcpAddressO>(DEVMGR_MOVER_TCP_ADDRESS_MAGIC,
                                                               DEVMGR_MOVER_TCP_ADDRESS_FORMAT);
                // An entry without an address body, or one for which no item could be created, is
                // left out; the others are still sent.
                if (tcp == nullptr || item == nullptr) {
                    ObjRelease(&item);
                    continue;
                }
                item->type = DATA_NDMP_ADDRESS_TCP;
                item->ip = int32_t(tcp->ipAddr);
                item->port = int32_t(tcp->port);
                ListPushLastItem(flat, &item);
            }
        }
        ObjRelease(&addresses);
        // The flat list goes to the reply and is released with it. It stays null if the listen
        // failed or the list couldn't be created.
        reply.p->addresses = flat;
    }
    MsgSendReply(message, DATA_CHANNEL_NDMP_CONNECT_REPLY_MSG, reply.p);
    return eMsgWaitResultHandled;
}

/* ---- Stop, abort, reset, continue ---- */

int32_t DevMgrNdmpTransferStopRequest(MsgMessageO* message, void*) {
    if (DevMgrDeferForMover(message))
        return eMsgWaitResultNotHandled;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process NDMP Transfer Stop Message (BEGIN) %s",
                boolText(gtDevMgrMover.bMoverNotifyPending));
    ScopedObject<DevMgrNdmpTransferResultsO> results(newObject<DevMgrNdmpTransferResultsO>(
        DEVMGR_NDMP_TRANSFER_RESULTS_MAGIC, DEVMGR_NDMP_TRANSFER_RESULTS_FORMAT));
    if (!inTransfer() || !fromPlugin(message)) {
        MsgSendReply(message, DEVMGR_NDMP_TRANSFER_STOP_REPLY_MSG, results.p);
        return eMsgWaitResultHandled;
    }
    // A restoring mover could still be waiting to send data nobody will read, so it is aborted
    // before the wait. For a backup this does nothing and the wait lets the data run out.
    DevMgrNdmpAbortIfMoving("Ndmp Transfer Restore Stop");
    if (!DevMgrWaitMoverInactive("NDMP Transfer Stop")) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed waiting for mover to go inactive");
        return -1;
    }
    // On a restore the plug-in reports how many bytes it read, and this is where they enter the
    // total. Zero or negative counts are ignored, so the total can't shrink.
    if (!isBackup() && message->body != nullptr && ObjCheckType(message->body, OBJ_INT64_MAGIC)) {
        int64_t read = static_cast<ObjInt64O*>(message->body)->value;
        if (read > 0)
            gtTransferContext.llTotalDataRead += read;
    }
    if (results.p != nullptr)
        fillResults(results.p);
    MsgSendObject(gtDevMgr.plugin, DEVMGR_NDMP_TRANSFER_STOP_REPLY_MSG, results.p);
    // The results are already sent, so a failing stop changes only the handler's own result: -1
    // then ends the wait that delivered this message.
    int32_t result = DevMgrMoverStop();
    gtDevMgr.ndmpTransferActive = 0;
    return result;
}

// Unlike the stop request, this doesn't wait for the mover to go inactive and reports no counts.
// An accepted abort returns -1 to end the surrounding wait, but the reply is sent first so that
// the plug-in isn't left waiting.
int32_t DevMgrNdmpTransferAbortRequest(MsgMessageO* message, void*) {
    if (DevMgrDeferForMover(message))
        return eMsgWaitResultNotHandled;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process NDMP Transfer Abort Message (BEGIN) %s",
                boolText(gtDevMgrMover.bMoverNotifyPending));
    int32_t result = eMsgWaitResultHandled;
    if (inTransfer() && fromPlugin(message)) {
        DevMgrMoverStop();
        gtDevMgr.ndmpTransferActive = 0;
        DevMgrTransferAborted();
        result = -1;
    }
    MsgSendReply(message, DEVMGR_NDMP_TRANSFER_ABORT_REPLY_MSG, nullptr);
    return result;
}

// Aborts the mover but, unlike the abort request, waits for the halt and tidies up the tape, so
// that the handler can end normally. The reply is sent in each case, also when the wait fails and
// the result is -1.
int32_t DevMgrNdmpTransferResetRequest(MsgMessageO* message, void*) {
    if (DevMgrDeferForMover(message))
        return eMsgWaitResultNotHandled;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process NDMP Transfer Reset Message (BEGIN) %s",
                boolText(gtDevMgrMover.bMoverNotifyPending));
    int32_t result = eMsgWaitResultHandled;
    if (inTransfer() && fromPlugin(message)) {
        // Must be set before the abort. The halt arrives during the wait below, and without this
        // flag the halted handler would log it as a foreign abort and return -1.
        gtDevMgrMover.bMoverAbortRequested = 1;
        DevMgrMoverAbort();
        gtDevMgr.ndmpTransferActive = 0;
        if (!DevMgrWaitMoverInactive("NDMP Transfer Reset")) {
            result = -1;
        } else {
            // Data already written in this segment has to be closed off on the tape. This comes
            // after the wait, when the mover no longer writes, and before the transfer is marked
            // aborted. With 0 bytes written there is nothing to close.
            if (isBackup() && gtTransferContext.llSegmentDataWritten > 0) {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Need to write a filemark on exit");
                DevMgrCloseWriteDataOut();
            }
            DevMgrTransferAborted();
            if (gtDevMgrMover.bFilemarkOnReset)
                gtTransferContext.bResetFilemark = 1;
            gtDevMgrMover.bNdmpInactive = 1;
        }
    }
    MsgSendReply(message, DEVMGR_NDMP_TRANSFER_RESET_REPLY_MSG, nullptr);
    return result;
}

// Gives the mover its next backup window, or changes the media when no window can be set. The
// plug-in gets its reply only after the mover has gone inactive again, so the reply means that the
// window is done and not merely begun.
int32_t DevMgrNdmpTransferContinueRequest(MsgMessageO* message, void*) {
    if (DevMgrDeferForMover(message))
        return eMsgWaitResultNotHandled;
    if (!fromPlugin(message)) {
        /* only the transfer's plug-in moves its mover on */
        ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                    "NDMP Transfer Continue from a process that is not the plugin");
        return eMsgWaitResultHandled;
    }
    bool windowSet = false;
    int32_t continued = backupWindowAndContinue(&windowSet);
    if (windowSet && !continued)
        DevMgrChannelError();
    if (!windowSet)
        DevMgrNdmpChangeMedia(0);
    if (!DevMgrWaitMoverInactive("NDMP Continue"))
        return -1;
    sendContinueReply();
    return eMsgWaitResultHandled;
}

// Starts the data flow and hands over to the write or read routine, whose result becomes the
// handler's. On a backup without a window the transfer is ended with mode 1; a mover that won't
// continue gives -1, as does either failure on a restore.
int32_t DevMgrNdmpGoActive(MsgMessageO*, void*) {
    if (isBackup()) {
        bool windowSet = false;
        if (backupWindowAndContinue(&windowSet))
            return DevMgrWriteNdmpTransfer();
        if (!windowSet)
            return DevMgrNdmpChangeMedia(1);
        return -1;
    }
    if (DevMgrNdmpMoverSetReadWindow(connection()) == 1 && DevMgrMoverContinue())
        return DevMgrReadNdmpTransfer();
    return -1;
}

// Mode 0 only parks the NDMP side by setting bNdmpInactive, and the caller goes on from there; any
// other mode is passed to DevMgrEndTransfer, which ends the transfer.
int32_t DevMgrNdmpChangeMedia(int32_t mode) {
    DevMgrTransferContextT& t = gtTransferContext;
    // The three flags say that no more data, end message or last block is to be expected on this
    // medium. They are set before the wait, so handlers that run during it already see the
    // transfer as complete.
    t.bGotConnectionClose = 1;
    t.bGotEndTransfer = 1;
    t.bGotLastBlock = 1;
    if (!DevMgrWaitMoverInactive("Change Media"))
        return -1;
    if (mode == 0) {
        gtDevMgrMover.bNdmpInactive = 1;
        return 0;
    }
    return DevMgrEndTransfer(mode);
}

/* ---- End of media and end of window ---- */

int32_t DevMgrNdmpEndOfMedia(void) {
    DevMgrTransferContextT& t = gtTransferContext;
    DevMgrCloseWriteDataOut();
    DevMgrSendSegmentData();
    // The segment data must have been sent before this wait, as the plug-in's continue request
    // follows from it.
    ScopedObject<MsgMessageO> request(waitMessageFromPlugin(DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_MSG));
    if (request.p == nullptr) {
        DevMgrChannelError();
        return -1;
    }
    if (request.p->body == nullptr ||
        !ObjCheckType(request.p->body, DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_MAGIC)) {
        DevMgrChannelError();
        return -1;
    }
    auto* body = static_cast<DevMgrNdmpTransferContinueRequestO*>(request.p->body);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Continue type %ld", long(body->type));
    if (body->type == 2) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "At end of segment");
        // The segment end may already have been handled by the normal message loop; waiting for a
        // second one would then hang or time out.
        if (!t.bGotEndSegment) {
            ScopedObject<MsgMessageO> end(waitMessageFromPlugin(DEVMGR_SEGMENT_END_MSG));
            if (end.p == nullptr)
                DevMgrChannelError();
            else
                DevMgrSegmentEnd(end.p, nullptr);
        }
        // Runs until the last block has been seen or the transfer is stopped. Both flags are
        // changed by the handlers called from here, so they are tested again on each round.
        while (!t.bStop && !t.bGotLastBlock) {
            ScopedObject<MsgMessageO> eod(waitMessageFromPlugin(DATA_CHANNEL_NDMP_TRANSFER_EOD_MSG));
            if (eod.p == nullptr || DevMgrNdmpTransferEod(eod.p, nullptr) != eMsgWaitResultHandled)
                DevMgrChannelError();
        }
        if (!t.bStop) {
            // The mover may go on only if the plug-in continues exactly where the segment starts.
            // With llSegmentOffset 5000, a position of 5000 continues the mover; 6000 only sets
            // bOffsetMismatch, because data from there wouldn't fit the segment.
            if (body->position == t.llSegmentOffset)
                DevMgrMoverContinue();
            else
                gtDevMgrMover.bOffsetMismatch = 1;
        }
    } else if (body->type != 1) {
        return -1;
    }
    if (t.bStop)
        return -1;
    sendContinueReply();
    return DevMgrNdmpChangeMedia(0);
}

// Tells the plug-in which stream position the mover needs next and acts on its answer: with serves
// set the media is changed, otherwise the mover's connection is closed and the data ends there. A
// missing or wrong reply counts as a channel error.
int32_t DevMgrNdmpEndOfWindow(int64_t offset) {
    ScopedObject<DevMgrNdmpTransferEndOfWindowRequestO> request(
        newObject<DevMgrNdmpTransferEndOfWindowRequestO>(DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REQUEST_MAGIC,
                                                         DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REQUEST_FORMAT));
    if (request.p == nullptr) {
        DevMgrChannelError();
        return -1;
    }
    request.p->position = offset;
    MsgSendObject(gtDevMgr.plugin, DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_MSG, request.p);
    ScopedObject<MsgMessageO> reply(waitMessageFromPlugin(DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REPLY_MSG));
    if (reply.p == nullptr || reply.p->body == nullptr ||
        !ObjCheckType(reply.p->body, DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REPLY_MAGIC)) {
        DevMgrChannelError();
        return -1;
    }
    if (static_cast<DevMgrNdmpTransferEndOfWindowReplyO*>(reply.p->body)->serves)
        return DevMgrNdmpChangeMedia(0);
    DevMgrMoverClose();
    return 0;
}

/* ---- Notifications ---- */

int32_t DevMgrNdmpMoverHaltedPost(MsgMessageO* message, void*) {
    if (DevMgrDeferForMover(message))
        return eMsgWaitResultNotHandled;
    auto* ndmp = message->body != nullptr && ObjCheckType(message->body, NDMP_MESSAGE_MAGIC)
                     ? static_cast<NdmpMessageO*>(message->body)
                     : nullptr;
    // The reason sits in one of two body layouts, depending on the protocol version. If neither
    // matches, -1 stays and falls into the default case, so an unreadable notification is treated
    // as an error and not as a clean end.
    int32_t reason = -1;
    if (ndmp != nullptr && ndmp->body != nullptr) {
        if (ObjCheckType(ndmp->body, NDMP_NOTIFY_MOVER_HALTED_POST_MAGIC))
            reason = static_cast<NdmpNotifyMoverHaltedPostO*>(ndmp->body)->reason;
        else if (ObjCheckType(ndmp->body, NDMP_NOTIFY_MOVER_HALTED_POST_V2_MAGIC))
            reason = static_cast<NdmpNotifyMoverHaltedPostV2O*>(ndmp->body)->reason;
    }
    if (moverStateValue("Halted") < 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to get mover state");
        return -1;
    }
    // This releases DevMgrWaitMoverInactive. It comes after the state query, so a failed query
    // returns -1 with the notification still marked as pending.
    gtDevMgrMover.bMoverNotifyPending = 0;
    DevMgrVariantTraceTapeState("Halted");
    // The tape position is refreshed only if this segment put data on the tape; a restore or an
    // empty segment has nothing to record.
    if (isBackup() && gtTransferContext.llSegmentDataWritten > 0)
        DevMgrVariantUpdateTapeState();
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "oRequest is a '%s'",
                ndmp != nullptr && ndmp->body != nullptr ? ObjNameFromObject(ndmp->body) : "(null)");
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Reason = %ld", long(reason));
    int32_t result = -1;
    switch (reason) {
    case DEVMGR_HALT_NA:
        logJob(100017, 96, "Mover has halted for no reason");
        DevMgrChannelError();
        break;
    case DEVMGR_HALT_CONNECT_CLOSED:
        logJob(100018, 16, "Mover has halted as all data has been transferred");
        result = 0;
        break;
    case DEVMGR_HALT_ABORTED:
        // Only an abort this side requested is expected. One that comes from elsewhere ends the
        // transfer with -1.
        if (gtDevMgrMover.bMoverAbortRequested) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Expected Abort has arrived");
            result = 0;
        } else {
            logJob(100019, 16, "Mover has halted due to an abort request");
        }
        break;
    case DEVMGR_HALT_INTERNAL_ERROR:
        logJob(100020, 96, "Mover has halted due to an internal error");
        DevMgrChannelError();
        break;
    case DEVMGR_HALT_CONNECT_ERROR:
        logJob(100021, 96, "Mover has halted due to failing to connect to NDMP data stream");
        DevMgrChannelError();
        break;
    case DEVMGR_HALT_MEDIA_ERROR:
        logJob(100022, 96, "Mover has halted due to a media error");
        DevMgrMediaError();
        break;
    default:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Mover has halted for a unknown reason (%ld)", long(reason));
        LogMessageWithContext(100023, 96, &gtDevMgr.jobUnique, nullptr,
                              "Mover has halted for a unknown reason (%ld)", long(reason));
        DevMgrChannelError();
        break;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Handled reason = %ld", long(reason));
    // The offset belongs to the listen that has just ended. A stale value would shift the seek
    // positions worked out in the paused handler during the next one.
    gtDevMgrMover.llNdmpStreamOffset = 0;
    // The mover is halted by now, so this normally sends just the stop, which makes it ready for
    // another listen.
    DevMgrMoverStop();
    if (gtDevMgrMover.bGoAheadOwed) {
        /* the start mark has gone through with the rest of the data; any other halt refuses
         * the start rather than leave the plug-in waiting */
        gtDevMgrMover.bGoAheadOwed = 0;
        // Both conditions count: a closed connection with result 0 sends TRUE, while an expected
        // abort also has result 0 but sends FALSE, because the data didn't go through.
        const int32_t yes = reason == DEVMGR_HALT_CONNECT_CLOSED && result == 0;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Owed go-ahead sent: %s", boolText(yes));
        ScopedObject<ObjBooleanO> answer(ObjBooleanNew(yes));
        if (gtDevMgr.plugin != nullptr)
            MsgSendObject(gtDevMgr.plugin, DEVMGR_NDMP_TRANSFER_ENABLED_MSG, answer.p);
    }
    gtDevMgr.ndmpTransferActive = 0;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%d = DevMgrNdmpMoverHaltedPost(%p, %p)", int(result),
                static_cast<void*>(message), static_cast<void*>(nullptr));
    return result;
}

// Decides how a paused mover goes on. End of media and end of window belong to backups, end of
// file and seek to restores; the same reason in the other direction is an error and returns -1.
// Unlike a halt, a pause leaves the mover's connection open, so several of these cases lead to a
// further window.
int32_t DevMgrNdmpMoverPausedPost(MsgMessageO* message, void*) {
    if (DevMgrDeferForMover(message))
        return eMsgWaitResultNotHandled;
    DevMgrTransferContextT& t = gtTransferContext;
    auto* ndmp = message->body != nullptr && ObjCheckType(message->body, NDMP_MESSAGE_MAGIC)
                     ? static_cast<NdmpMessageO*>(message->body)
                     : nullptr;
    auto* post = ndmp != nullptr && ndmp->body != nullptr &&
                         ObjCheckType(ndmp->body, NDMP_NOTIFY_MOVER_PAUSED_POST_MAGIC)
                     ? static_cast<NdmpNotifyMoverPausedPostO*>(ndmp->body)
                     : nullptr;
    // The reason and the seek position are both needed below, so unlike the halted handler this
    // one gives up at once on a body it can't read.
    if (post == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Invalid NDMP_NOTIFY_MOVER_PAUSED_MSG");
        return -1;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Paused: reason %ld seek position %lld", long(post->reason),
                static_cast<long long>(post->seekPosition));
    ScopedObject<NdmpMoverGetStateReplyO> state;
    if (moverStateValue("Paused", state.out()) < 0)
        return -1;
    // Must be lowered before the cases below. Several of them reach DevMgrWaitMoverInactive
    // through DevMgrNdmpChangeMedia, and that wait would otherwise look for a notification that is
    // already being handled here.
    gtDevMgrMover.bMoverNotifyPending = 0;
    DevMgrVariantTraceTapeState("Paused");
    // Shared by the two backup cases. The state object is present at this point, because
    // moverStateValue returned a state of 0 or more and handed it over.
    auto mediaAt = [&] {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media at record %ld written %lld", long(state.p->recordNum),
                    static_cast<long long>(t.llSegmentDataWritten));
        if (t.llSegmentDataWritten > 0)
            DevMgrVariantUpdateTapeState();
    };
    switch (post->reason) {
    case DEVMGR_PAUSE_NA:
        logJob(100024, 96, "Mover has paused for no reason");
        DevMgrChannelError();
        return -1;
    case DEVMGR_PAUSE_EOM:
        logJob(100027, 32, "Mover has paused due to reaching end of media");
        if (!isBackup()) {
            DevMgrChannelError();
            return -1;
        }
        mediaAt();
        t.bAtEndOfMedia = 1;
        return DevMgrNdmpEndOfMedia();
    case DEVMGR_PAUSE_EOF: {
        logJob(100028, 32, "Mover has paused due to reaching end of file");
        if (isBackup()) {
            DevMgrChannelError();
            return -1;
        }
        // llSegmentLastByte is inclusive, so the next byte needed is one further: a segment ending
        // at 1999 asks the plug-in for 2000.
        int64_t stream = t.llSegmentLastByte + 1;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Stream at %lld", static_cast<long long>(stream));
        if (stream < 0)
            return 0;
        // Servers differ in which side of the filemark they leave the tape on, so this is an
        // option of the connection, off by default. When it is on, the drive is positioned
        // explicitly at block 0 of the next segment: from segment 4 it goes to segment 5.
        if (DevMgrMoverServerOption("PAUSED_EOF Moves Over Filemark", 0)) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "PAUSED_EOF leaves tape on EOM side of filemark");
            int32_t segment = 0, block = 0;
            if (drv(&DevDriverOps::GetPosition, &segment, &block) != DEV_SUCCESS ||
                drv(&DevDriverOps::SetPosition, segment + 1, 0, 0) != DEV_SUCCESS) {
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to set filenumber");
                DevMgrChannelError();
                return -1;
            }
        }
        return DevMgrNdmpEndOfWindow(stream);
    }
    case DEVMGR_PAUSE_SEEK: {
        logJob(100029, 16, "Mover has paused due to seek outside the supplied window");
        if (isBackup()) {
            DevMgrChannelError();
            return -1;
        }
        // The mover counts from the start of its own stream, so the offset turns its position into
        // one in the whole transfer. With an offset of 1000 and a segment from 1000 to 1999, a
        // seek to 500 gives 1500, which lies in the segment and is an error; a seek to 1000 gives
        // 2000 and goes to the plug-in.
        int64_t seek = int64_t(post->seekPosition) + gtDevMgrMover.llNdmpStreamOffset;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Stream at %lld", static_cast<long long>(seek));
        // Both ends are inclusive. The mover should pause only for data outside its window, so a
        // position inside the current segment means that the two sides disagree about the window.
        if (seek >= t.llSegmentOffset && seek <= t.llSegmentLastByte) {
            logJob(100030, 96, "Unexpected  Pause Seek to a position in the current segment");
            DevMgrChannelError();
            return -1;
        }
        return DevMgrNdmpEndOfWindow(seek);
    }
    case DEVMGR_PAUSE_MEDIA_ERROR:
        logJob(100031, 96, "Mover has paused due to a media error");
        DevMgrMediaError();
        return -1;
    case DEVMGR_PAUSE_EOW: {
        logJob(100025, 16, "Mover has paused as all data in window has been transferred");
        if (!isBackup()) {
            logJob(100026, 96, "Unexpected Pause End of Window while reading from media");
            return -1;
        }
        mediaAt();
        bool windowSet = false;
        // The usual course of a backup: one window is full, the next is set and the mover goes on
        // without the plug-in noticing. Only when no further window can be set is the medium
        // treated as full; a mover that refuses to continue ends the wait with -1.
        if (backupWindowAndContinue(&windowSet))
            return 0;
        if (!windowSet)
            return DevMgrNdmpEndOfMedia();
        return -1;
    }
    default:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Mover has paused for a unknown reason (%ld)",
                    long(post->reason));
        LogMessageWithContext(100032, 96, &gtDevMgr.jobUnique, nullptr,
                              "Mover has paused for a unknown reason (%ld)", long(post->reason));
        DevMgrChannelError();
        return -1;
    }
}
