/*
 * devmover - the local data mover: a mover inside the device manager that behaves towards
 * the rest of the process like an NDMP server's mover.
 *
 * It keeps the NDMP mover's state record, accepts one TCP data connection on a port of
 * the "NDMP" firewall range, and moves data between that connection and the drive one
 * record (one device block, behind the drivers' 48 bytes of headroom) at a time from the
 * message loop's select events: for a backup it receives records and writes them with
 * DevMgrWriteDataOut, for a restore it reads records with the driver's ReadData and sends
 * the requested bytes of them. The socket is in the loop's read set only while a backup
 * should receive and in its write set only while a restore has data to send; that is the
 * flow control. Pauses (end of media, end of window, seek outside the window) and halts
 * are posted to this process as NDMP notifications (3075, 3073), so the coordination of
 * devmgrmover.cpp treats this mover as it treats a server's.
 *
 * Operations in a state that does not allow them trace their refusal and return 0.
 */
#include <string.h>

#include "core/firewall.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/tracefile.h"
#include "devmgr.h"
#include "devmgrint.h"
#include "devmover.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

HV_TRACE_MODULE("DEVMGR")

using hv::ScopedObject;

using namespace devmgr;

// Shared with the rest of the device manager. Its mode field decides the direction of the transfer
// here: isRestore() reads it afresh at every step, so it must stay unchanged while a transfer is
// under way.
DevMgrMoverContextT gtDevMgrMover = {};

namespace {

constexpr int32_t kMessageRequest = 0; /* NDMP header message type of a request or post */

// The mover's single state record. CommonMoverListen takes it from IDLE to LISTEN, an accepted
// connection to ACTIVE, and from there paused() and CommonMoverContinue switch between PAUSED and
// ACTIVE until halted() ends the transfer; CommonMoverStop leads back to IDLE. The fields down to
// windowLength are those that CommonMoverState reports; the rest is working state.
struct LocalMover {
    int32_t state = DEVMGR_MOVER_IDLE;
    int32_t pauseReason = 0;
    int32_t haltReason = 0;
    uint32_t recordSize = 0;
    // Number of the record the medium stands in front of, that is, the next one to be read or
    // written. After a read it is one higher than the record in the buffer.
    uint32_t recordNumber = 0;
    uint64_t bytesMoved = 0;
    uint64_t seekPosition = 0;
    uint64_t bytesLeftToRead = 0;
    uint64_t windowOffset = 0;
    uint64_t windowLength = 0;
    // First the listening socket, then the accepted data connection; -1 when there is neither.
    int32_t socket = -1;
    uint8_t* buffer = nullptr; /* record size + headroom */
    // Next byte of the buffer to receive into or to send from; remaining counts the bytes from
    // here that are still due for this record.
    uint8_t* dataPointer = nullptr;
    uint32_t remaining = 0;
    // Has two meanings. In a backup it counts the bytes written since the last pause for end of
    // window or media; in a restore it is the absolute stream position wanted next, which a seek
    // pause reports.
    uint64_t windowBytes = 0;
    // Restore only: records still to be read from the medium after the one now in the buffer.
    uint32_t recordsToSend = 0;
    // Nonzero while the buffer holds record recordNumber - 1, so that prepareRead can serve it
    // again without moving the medium.
    int32_t recordValid = 0;
    // Nonzero while a guarded driver call is running; see driverCall.
    int32_t active = 0;
    bool selectRegistered = false;
};
LocalMover gMover;

const char* boolText(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

bool isRestore() {
    return gtDevMgrMover.mode == DEVMGR_MOVER_MODE_RESTORE;
}

uint8_t* recordData() {
    return gMover.buffer + DEVMGR_BLOCK_HEADROOM;
}

/* allocateRecord - the record buffer for the present record size; false when none */
bool allocateRecord() {
    // The old buffer goes first, and the record in it with it. Both callers clear recordValid
    // beforehand, otherwise prepareRead could send from a buffer that was never filled.
    MemFreeInternal(reinterpret_cast<void**>(&gMover.buffer));
    // The sum is made in 64 bits so that a very large record size cannot wrap when the headroom is
    // added.
    gMover.buffer = static_cast<uint8_t*>(
        MemTryAllocateFromPool(int64_t(gMover.recordSize) + DEVMGR_BLOCK_HEADROOM, MemGetDefaultPoolId()));
    gMover.dataPointer = gMover.buffer != nullptr ? recordData() : nullptr;
    gMover.remaining = gMover.buffer != nullptr ? gMover.recordSize : 0;
    return gMover.buffer != nullptr;
}

// Takes the socket out of both select sets but leaves it open. It has to run while the descriptor
// is still valid, so halted() calls it before closing.
void unselect() {
    if (gMover.socket == -1)
        return;
    MsgRemoveReadSelect(gMover.socket);
    MsgRemoveWriteSelect(gMover.socket);
}

/* post - a notification of this mover to the process itself, as an NDMP server posts it */
void post(int32_t type, int32_t code, void* body) {
    ScopedObject<NdmpMessageO> message(newObject<NdmpMessageO>(NDMP_MESSAGE_MAGIC, NDMP_MESSAGE_FORMAT));
    auto* header = newObject<NdmpHeaderO>(NDMP_HEADER_MAGIC, NDMP_HEADER_FORMAT);
    // The body belongs to this function from the moment of the call. Until it is attached to the
    // message nothing else would release it, so the failure path does so by hand. A null body does
    // not stop the notification; it is then posted without a reason.
    if (message.p == nullptr || header == nullptr) {
        ObjRelease(&header);
        ObjRelease(&body);
        return;
    }
    header->messageType = kMessageRequest;
    header->message = code;
    message.p->header = header;
    message.p->body = body;
    MsgSendObjectToSelf(type, message.p);
}

// Pausing keeps the connection open and does not touch the select sets. A caller whose socket is
// still selected must remove it first, or the loop would keep reporting a socket that nobody
// serves.
void paused(int32_t reason) {
    auto* body = newObject<NdmpNotifyMoverPausedPostO>(NDMP_NOTIFY_MOVER_PAUSED_POST_MAGIC,
                                                       NDMP_NOTIFY_MOVER_PAUSED_POST_FORMAT);
    // Only a seek pause carries a position: the stream offset that the present window cannot
    // supply, from which the receiver can choose the next window.
    if (body != nullptr && reason == DEVMGR_PAUSE_SEEK)
        body->seekPosition = gMover.windowBytes;
    if (body != nullptr)
        body->reason = reason;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "----->>> PAUSED <<<-----");
    // The state changes before the notification is sent, so whoever handles it finds the mover
    // already PAUSED and may set a window or continue.
    gMover.state = DEVMGR_MOVER_PAUSED;
    gMover.pauseReason = reason;
    post(NDMP_NOTIFY_MOVER_PAUSED_POST_MSG, NDMP_NOTIFY_MOVER_PAUSED, body);
}

// Ends the transfer for good: the connection is closed here, and only CommonMoverStop leads on to
// IDLE. Counters such as bytesMoved and recordNumber keep their values, so CommonMoverState can
// still report them after the halt.
void halted(int32_t reason) {
    auto* body = newObject<NdmpNotifyMoverHaltedPostO>(NDMP_NOTIFY_MOVER_HALTED_POST_MAGIC,
                                                       NDMP_NOTIFY_MOVER_HALTED_POST_FORMAT);
    if (body != nullptr)
        body->reason = reason;
    if (gMover.socket != -1) {
        unselect();
        NetClose(&gMover.socket);
        gMover.socket = -1;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "----->>> HALTED <<<-----");
    gMover.state = DEVMGR_MOVER_HALTED;
    gMover.haltReason = reason;
    post(NDMP_NOTIFY_MOVER_HALTED_POST_MSG, NDMP_NOTIFY_MOVER_HALTED, body);
}

/* driverCall - a driver call with the NDMP variant's precautions: it may wait for messages */
template <typename F> int32_t driverCall(F call) {
    // Only an NDMP drive needs the guard; with any other drive the call runs directly and the
    // select sets stay as they are.
    bool guard = gtDevMgr.ndmpDrive != 0;
    int32_t socket = gMover.socket;
    // The present selection is remembered because unselect() clears both sets, and only what was
    // set before may be set again afterwards.
    bool reading = guard && socket != -1 && MsgIsReadSelectSet(socket) == 1;
    bool writing = guard && socket != -1 && MsgIsWriteSelectSet(socket) == 1;
    if (guard) {
        // If messages are handled while the driver waits, a select event could otherwise re-enter
        // the mover and change the very buffer the driver is working on.
        unselect();
        gMover.active = 1;
    }
    int32_t status = call();
    if (guard) {
        gMover.active = 0;
        // A message handled during the call may have halted the mover, which closes the socket and
        // sets it to -1. Selection is restored only when the same socket is still in place, so a
        // closed descriptor never gets back into the sets.
        if (gMover.socket == socket && socket != -1) {
            if (reading)
                MsgAddReadSelect(socket);
            if (writing)
                MsgAddWriteSelect(socket);
        }
    }
    return status;
}

// Reads the record at the medium's present position. The driver gets the start of the buffer,
// headroom included, while the size counts the data alone. Advancing recordNumber and setting
// recordValid is left to the callers, who do it only on success.
int32_t readRecord() {
    DevMgrBlockedStart();
    int32_t status =
        driverCall([] { return drv(&DevDriverOps::ReadData, gMover.buffer, int32_t(gMover.recordSize)); });
    DevMgrBlockedStop();
    return status;
}

// Logs the failed read against the job, with device name and trace dump, and then halts the mover.
// Callers must return straight away, since the socket is closed afterwards.
void mediaReadError() {
    ObjStringO* dump = nullptr;
    TraceDumpToString(&dump, gtDevMgr.haveRequestStart ? &gtDevMgr.requestStart : nullptr);
    const char* machine = MsgGetMachineName(MsgLocalAddress());
    const char* device = gtDevMgr.device != nullptr && gtDevMgr.device->pszName != nullptr
                             ? gtDevMgr.device->pszName
                             : "(null)";
    LogMessageWithContext(100002, 96, &gtDevMgr.jobUnique, dump, "%s %s: Error reading from media",
                          machine != nullptr ? machine : "", device);
    ObjRelease(&dump);
    halted(DEVMGR_HALT_INTERNAL_ERROR);
}

/* prepareRead - the record holding the next restore byte in the buffer, the socket writable */
void prepareRead() {
    // Nothing has been requested yet, as when a restore's connection has just been accepted. The
    // mover stays ACTIVE with no selection until CommonMoverRead supplies a range.
    if (gMover.bytesLeftToRead == 0)
        return;
    uint64_t position = gMover.windowBytes;
    // The end is inclusive. When offset plus length would pass the 64-bit range it is held at the
    // maximum instead of wrapping to a small number.
    uint64_t windowEnd = gMover.windowLength > UINT64_MAX - gMover.windowOffset
                             ? UINT64_MAX
                             : gMover.windowOffset + gMover.windowLength - 1;
    // The zero length needs its own test: with offset 0 the end computed above would wrap to the
    // maximum and make an empty window look unlimited. The seek pause reports position, which is
    // still in windowBytes.
    if (gMover.windowLength == 0 || position < gMover.windowOffset || position > windowEnd) {
        paused(DEVMGR_PAUSE_SEEK);
        return;
    }
    uint32_t size = gMover.recordSize;
    uint32_t record = uint32_t(position / size);
    uint32_t inRecord = uint32_t(position % size);
    // With records of 1000 bytes, position 2500 lies in record 2 at byte 500. If recordNumber is
    // 3, delta is -1: record 2 is the one read last, and with recordValid set it is still in the
    // buffer. If recordNumber is 2 the medium already stands right and delta is 0.
    int64_t delta = int64_t(record) - int64_t(gMover.recordNumber);
    if (!(gMover.recordValid && delta == -1)) {
        int32_t status = DEV_FAILED;
        // With this switch on, status keeps its initial DEV_FAILED and the code takes the same
        // path as a real positioning failure.
        if (gtDevMgr.generatePositionError) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Been asked to generate a Position Error");
        } else {
            status = delta == 0
                         ? DEV_SUCCESS
                         : driverCall([delta] { return drv(&DevDriverOps::PositionBlock, int32_t(delta)); });
            if (status == DEV_SUCCESS) {
                gMover.recordNumber = uint32_t(int64_t(gMover.recordNumber) + delta);
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set Mover Record Number to '%lu'",
                            static_cast<unsigned long>(gMover.recordNumber));
                // Cleared before the read because the driver overwrites the buffer; after a
                // failure its content must not pass for a valid record.
                gMover.recordValid = 0;
                status = readRecord();
            }
        }
        if (status != DEV_SUCCESS) {
            mediaReadError();
            return;
        }
        // The read has moved the medium past the record, so the number follows and again names the
        // next one.
        gMover.recordNumber++;
        gMover.recordValid = 1;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set Mover Record Number to '%lu'",
                static_cast<unsigned long>(gMover.recordNumber));
    uint64_t last = position + gMover.bytesLeftToRead - 1;
    // The window ends before the request does. With 1000-byte records, position 2500, 3000 bytes
    // left and a window ending at 3999, recordsToSend is 3 - 2 = 1 and 500 bytes of record 2 go
    // out first; restoreWritable asks for a new window after record 3.
    if (last > windowEnd) {
        gMover.recordsToSend = uint32_t(windowEnd / size - record);
        gMover.remaining = size - inRecord;
    } else {
        gMover.recordsToSend = uint32_t(last / size - record);
        // When the request ends in this same record, only the requested bytes are sent: 200 bytes
        // from position 2500 give remaining 200, not the 500 up to the record's end.
        gMover.remaining = gMover.recordsToSend == 0 ? uint32_t(gMover.bytesLeftToRead) : size - inRecord;
    }
    gMover.dataPointer = recordData() + inRecord;
    MsgAddWriteSelect(gMover.socket);
}

void goActive() {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "----->>> Go ACTIVE <<<-----");
    gMover.state = DEVMGR_MOVER_ACTIVE;
    gMover.pauseReason = 0;
    gMover.haltReason = 0;
    gMover.recordValid = 0;
    if (!allocateRecord()) {
        DevMgrChannelError();
        halted(DEVMGR_HALT_INTERNAL_ERROR);
        return;
    }
    if (isRestore()) {
        // After a seek pause this resumes at the position kept in windowBytes, now checked against
        // the new window. On a first connection nothing is left to read and it returns at once.
        prepareRead();
        return;
    }
    MsgAddReadSelect(gMover.socket);
}

void acceptConnection() {
    int32_t connection = -1;
    NetAddressT peer{};
    int32_t r = NetAccept(&connection, gMover.socket, &peer);
    // The connection may be gone again by the time the event is handled. The mover stays in LISTEN
    // with its socket selected and waits for the next event.
    if (r == NET_ERROR_WOULD_BLOCK || r == NET_ERROR_INTERRUPTED) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Accept would block");
        return;
    }
    if (r != NET_ERROR_NONE || connection == -1) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to accept data connection");
        DevMgrChannelError();
        halted(DEVMGR_HALT_CONNECT_ERROR);
        return;
    }
    // One connection is served per listen, so the listening socket is given up. It leaves the read
    // set before it is closed, while its descriptor still means this socket.
    MsgRemoveReadSelect(gMover.socket);
    NetClose(&gMover.socket);
    NetSetLingerOff(connection); /* what was sent still reaches the peer after a close */
    // The transfer handlers run inside the message loop and count on would-block results; a
    // blocking socket would stall the whole process.
    NetSetNonBlocking(connection);
    gMover.socket = connection;
    if (channel() != nullptr)
        DataChannelSetTcpBufferSize(channel(), connection);
    goActive();
}

/* recordWritten - one whole record of a backup has been received */
void writeRecord() {
    DevMgrTransferContextT& t = gtTransferContext;
    // Counted before the write, so the totals in both pausing branches below already include this
    // record.
    gMover.windowBytes += gMover.recordSize;
    int32_t status = driverCall([] { return DevMgrWriteDataOut(gMover.buffer); });
    // A stop can be requested while the driver call runs or by the call itself, so it is tested
    // afterwards. The record is then not added to recordNumber.
    if (t.bStop) {
        halted(DEVMGR_HALT_INTERNAL_ERROR);
        return;
    }
    gMover.recordNumber++;
    // The warning comes with a record that counts as written. The window's bytes go into the
    // segment total and windowBytes starts again from 0 for what follows.
    if (status == DEV_EOM_WARNING) {
        t.llSegmentDataWritten += int64_t(gMover.windowBytes);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "EOM Warning, Mover has written %lld bytes and %lu records",
                    static_cast<long long>(t.llSegmentDataWritten),
                    static_cast<unsigned long>(gMover.recordNumber));
        gMover.windowBytes = 0;
        // With no read selection the data still arriving stays in the socket, and TCP holds the
        // sender back until CommonMoverContinue selects it again.
        MsgRemoveReadSelect(gMover.socket);
        t.bAtEndOfMedia = 1;
        paused(DEVMGR_PAUSE_EOM);
    } else if (gMover.windowBytes < gMover.windowLength) {
        // The window has room left, so the same buffer is filled again. With 1000-byte records and
        // a window of 2500 this happens after records one and two; the third brings windowBytes to
        // 3000 and pauses the mover, since records are never split at a window's end.
        gMover.dataPointer = recordData();
        gMover.remaining = gMover.recordSize;
    } else {
        t.llSegmentDataWritten += int64_t(gMover.windowBytes);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "EOW, Mover has written %lld bytes and %lu records",
                    static_cast<long long>(t.llSegmentDataWritten),
                    static_cast<unsigned long>(gMover.recordNumber));
        gMover.windowBytes = 0;
        MsgRemoveReadSelect(gMover.socket);
        paused(DEVMGR_PAUSE_EOW);
    }
}

void backupReadable() {
    DevMgrTransferContextT& t = gtTransferContext;
    int32_t got = 0;
    // At most the rest of the current record is requested, so a receive never runs into the next
    // one and a full record always ends with remaining at 0.
    int32_t r = NetTcpReceive(&got, gMover.socket, gMover.dataPointer, int32_t(gMover.remaining));
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Attempted to read %ld bytes from socket, got %ld (%d)",
                long(gMover.remaining), long(r == NET_ERROR_NONE ? got : 0), int(r));
    if (r == NET_ERROR_WOULD_BLOCK || r == NET_ERROR_INTERRUPTED)
        return;
    if (r == NET_ERROR_NONE) {
        // Counts bytes received from the peer; the zeros that pad a last record are not included.
        gMover.bytesMoved += uint64_t(got);
        gMover.dataPointer += got;
        gMover.remaining -= uint32_t(got);
        if (gMover.remaining == 0)
            writeRecord();
        return;
    }
    // The sender closing the connection is the normal end of a backup, not an error.
    if (r == NET_ERROR_CLOSED) {
        // Equality means that the stream ended exactly on a record boundary and there is nothing
        // to flush. With 1000-byte records and 300 bytes received, remaining is 700 and that many
        // zeros follow.
        if (gMover.remaining < gMover.recordSize) {
            /* the stream's last record is padded with zeros to a whole record */
            memset(gMover.dataPointer, 0, gMover.remaining);
            // The padded record counts with its full size, so llSegmentDataWritten measures what
            // went to the medium and can exceed the bytes received.
            gMover.windowBytes += gMover.recordSize;
            driverCall([] { return DevMgrWriteDataOut(gMover.buffer); });
            gMover.recordNumber++;
        }
        // Covers a stop that was set earlier as well as one set during the last write; the halt
        // then reports an abort instead of a regular close.
        if (t.bStop) {
            halted(DEVMGR_HALT_ABORTED);
            return;
        }
        t.llSegmentDataWritten += int64_t(gMover.windowBytes);
        gMover.windowBytes = 0;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Mover has written %lld bytes and %lu records",
                    static_cast<long long>(t.llSegmentDataWritten),
                    static_cast<unsigned long>(gMover.recordNumber));
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media at record %ld written %lld", long(t.lBlocksInSegment),
                    static_cast<long long>(t.llSegmentDataWritten));
        halted(DEVMGR_HALT_CONNECT_CLOSED);
        return;
    }
    DevMgrChannelError();
    halted(DEVMGR_HALT_INTERNAL_ERROR);
}

void restoreWritable() {
    int32_t sent = 0;
    int32_t r = NetTcpSend(&sent, gMover.socket, gMover.dataPointer, int32_t(gMover.remaining));
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Attempted to send %ld bytes to socket, sent %ld (%d)",
                long(gMover.remaining), long(r == NET_ERROR_NONE ? sent : 0), int(r));
    if (r == NET_ERROR_WOULD_BLOCK || r == NET_ERROR_INTERRUPTED)
        return;
    // Whatever the error, the receiver is treated as gone, and the halt says that the connection
    // was closed.
    if (r != NET_ERROR_NONE) {
        halted(DEVMGR_HALT_CONNECT_CLOSED);
        return;
    }
    gMover.bytesMoved += uint64_t(sent);
    gMover.bytesLeftToRead -= uint64_t(sent);
    gMover.dataPointer += sent;
    gMover.remaining -= uint32_t(sent);
    // After a partial send the socket stays in the write set, and the next event goes on from the
    // advanced dataPointer.
    if (gMover.remaining > 0)
        return;
    // Either the request is complete or the window is used up. In the first case the mover stays
    // ACTIVE and unselected, waiting for the next CommonMoverRead.
    if (gMover.recordsToSend == 0) {
        MsgRemoveWriteSelect(gMover.socket);
        if (gMover.bytesLeftToRead != 0) {
            // recordNumber already names the record after the one just sent, so the product is the
            // next stream position wanted: after record 3 of 1000 bytes it is 4000. The cast keeps
            // the product from wrapping at 32 bits.
            gMover.windowBytes = uint64_t(gMover.recordSize) * gMover.recordNumber;
            paused(DEVMGR_PAUSE_SEEK);
        }
        return;
    }
    // Records within one request follow each other on the medium, so no positioning is needed
    // here.
    if (readRecord() != DEV_SUCCESS) {
        mediaReadError();
        return;
    }
    gMover.recordNumber++;
    gMover.recordValid = 1;
    gMover.recordsToSend--;
    // Only the last record can be partial. With 500 bytes left in 1000-byte records, 500 are sent;
    // if the window ends first and 2500 are left, the whole record goes out and the rest waits for
    // a new window.
    gMover.remaining = gMover.recordsToSend == 0 && gMover.bytesLeftToRead <= gMover.recordSize
                           ? uint32_t(gMover.bytesLeftToRead)
                           : gMover.recordSize;
    gMover.dataPointer = recordData();
}

} // namespace

/* ---- Operations ---- */

int32_t CommonMoverActive(void) {
    // Tells code that runs from messages handled during a driver call that the mover is in the
    // middle of one. It is set only for NDMP drives.
    return gMover.active;
}

// Forces the next prepareRead to fetch from the medium even if the wanted record is the one read
// last.
void CommonMoverClearRecordValid(void) {
    gMover.recordValid = 0;
}

// Sets the state alone; counters, window and socket keep their values. The select handler is added
// once for the life of the process, and a failed attempt is repeated at the next call.
void CommonMoverSetIdle(void) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "----->>> IDLE <<<-----");
    gMover.state = DEVMGR_MOVER_IDLE;
    if (!gMover.selectRegistered)
        gMover.selectRegistered = MsgHandlerAdd(CommonMoverSelect, nullptr) == 1;
}

int32_t CommonMoverSetRecordSize(uint32_t size) {
    if (gMover.state != DEVMGR_MOVER_IDLE && gMover.state != DEVMGR_MOVER_PAUSED) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "In incorrect state %ld to set mover record size",
                    long(gMover.state));
        return 0;
    }
    // Zero is refused because the size is a divisor in every position calculation.
    if (size == 0)
        return 0;
    gMover.recordSize = size;
    // Nothing is moved here: the medium is taken to stand at the record where the window begins.
    // An offset of 5000 with 1000-byte records gives record 5. CommonMoverSetWindow makes the same
    // calculation, so size and window may be set in either order.
    gMover.recordNumber = uint32_t(gMover.windowOffset / size);
    gMover.recordValid = 0;
    if (!allocateRecord())
        return 0;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set Mover Record Size to %lu, Number to %lu",
                static_cast<unsigned long>(size), static_cast<unsigned long>(gMover.recordNumber));
    return 1;
}

int32_t CommonMoverSetWindow(uint64_t offset, uint64_t length) {
    if (gMover.state != DEVMGR_MOVER_IDLE && gMover.state != DEVMGR_MOVER_PAUSED) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "In incorrect state %ld to set mover window",
                    long(gMover.state));
        return 0;
    }
    gMover.windowOffset = offset;
    gMover.windowLength = length;
    // Before a record size is known the number cannot be derived; CommonMoverSetRecordSize does it
    // later from the stored offset.
    if (gMover.recordSize != 0)
        gMover.recordNumber = uint32_t(offset / gMover.recordSize);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set Mover Window to %llu - %llu Record %lu",
                static_cast<unsigned long long>(offset), static_cast<unsigned long long>(length),
                static_cast<unsigned long>(gMover.recordNumber));
    return 1;
}

// A return of 1 means that the request was accepted, not that data is ready. prepareRead may pause
// or halt the mover within this call, and that outcome arrives as a notification.
int32_t CommonMoverRead(int64_t offset, int64_t length) {
    if (gMover.state != DEVMGR_MOVER_ACTIVE) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "In incorrect state %ld to set mover read",
                    long(gMover.state));
        return 0;
    }
    gMover.seekPosition = uint64_t(offset);
    gMover.bytesLeftToRead = uint64_t(length); /* -1: all that the window holds */
    // prepareRead takes its position from here, and the value outlives a seek pause, so a continue
    // can retry the same position in a new window.
    gMover.windowBytes = uint64_t(offset);
    prepareRead();
    return 1;
}

int32_t CommonMoverContinue(void) {
    // Saved first because goActive changes the state. The result stays 1 even when goActive ends
    // in a halt, which is reported by its notification.
    int32_t ok = gMover.state == DEVMGR_MOVER_PAUSED;
    if (!ok)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "In incorrect state %ld to do mover continue",
                    long(gMover.state));
    else
        goActive();
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s = CommonMoverContinue()", boolText(ok));
    return ok;
}

int32_t CommonMoverStop(void) {
    int32_t ok = gMover.state == DEVMGR_MOVER_HALTED;
    if (!ok) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "In incorrect state %ld to do mover stop", long(gMover.state));
    } else {
        // Only a halted mover gets here, so halted() has already closed the socket. Record size
        // and buffer are kept; window, counters and pending notification are cleared so that
        // nothing carries over into the next transfer.
        gMover.state = DEVMGR_MOVER_IDLE;
        gMover.pauseReason = gMover.haltReason = 0;
        gMover.recordNumber = 0;
        gMover.bytesMoved = gMover.seekPosition = gMover.bytesLeftToRead = 0;
        gMover.windowOffset = gMover.windowLength = gMover.windowBytes = 0;
        gMover.recordsToSend = 0;
        gMover.recordValid = 0;
        gtDevMgrMover.bMoverNotifyPending = 0;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s = CommonMoverStop()", boolText(ok));
    return ok;
}

int32_t CommonMoverAbort(void) {
    // An already halted mover also answers 1, but without a second halt notification.
    int32_t ok = gMover.state != DEVMGR_MOVER_IDLE;
    if (!ok)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "In incorrect state %ld to do mover abort",
                    long(gMover.state));
    else if (gMover.state != DEVMGR_MOVER_HALTED)
        halted(DEVMGR_HALT_ABORTED);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s = CommonMoverAbort()", boolText(ok));
    return ok;
}

// Accepted only in PAUSED, where no record is in transit; it ends the transfer as if the peer had
// closed the connection.
int32_t CommonMoverClose(void) {
    int32_t ok = gMover.state == DEVMGR_MOVER_PAUSED;
    if (!ok) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "In incorrect state %ld to do mover close",
                    long(gMover.state));
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Have been asked to close the mover in PAUSED state");
        halted(DEVMGR_HALT_CONNECT_CLOSED);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s = CommonMoverClose()", boolText(ok));
    return ok;
}

// Hands a new snapshot to the caller, who has to release it. On failure *out is left untouched.
int32_t CommonMoverState(NdmpMoverGetStateReplyO** out) {
    int32_t ok = 0;
    if (out != nullptr) {
        auto* s = newObject<NdmpMoverGetStateReplyO>(NDMP_MOVER_GET_STATE_REPLY_MAGIC,
                                                     NDMP_MOVER_GET_STATE_REPLY_FORMAT);
        if (s != nullptr) {
            s->state = gMover.state;
            s->pauseReason = gMover.pauseReason;
            s->haltReason = gMover.haltReason;
            s->recordSize = gMover.recordSize;
            s->recordNum = gMover.recordNumber;
            s->bytesMoved = gMover.bytesMoved;
            s->seekPosition = gMover.seekPosition;
            s->bytesLeftToRead = gMover.bytesLeftToRead;
            s->windowOffset = gMover.windowOffset;
            s->windowLength = gMover.windowLength;
            *out = s;
            ok = 1;
        }
    }
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "%s = CommonMoverState(%p)", boolText(ok),
                static_cast<void*>(out));
    return ok;
}

// Prepares record size and window, opens the listening socket and returns the addresses the peer
// may connect to. The mode in gtDevMgrMover must be set beforehand, since it selects the kind of
// window. Every failure returns 0 without entering LISTEN.
int32_t CommonMoverListen(ListO** out, int32_t addressTypes, void*, int64_t streamOffset, ListO* extensions) {
    DevMgrMoverContextT& m = gtDevMgrMover;
    if (out == nullptr || (addressTypes & DEVMGR_MOVER_TCP_MASK) == 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                    "Cannot do transfers to a NDMP server that does not support TCP addresses");
        return 0;
    }
    // Cleared first so that overrides from an earlier transfer do not survive when the extensions
    // contain none.
    m.windowOverride[0] = m.windowOverride[1] = m.windowOverride[2] = 0;
    for (ListNodeO* n = extensions != nullptr ? extensions->first : nullptr; n != nullptr; n = n->next)
        if (n->item != nullptr && ObjCheckType(n->item, DEVMGR_NDMP_WINDOW_OVERRIDE_MAGIC)) {
            auto* o = static_cast<DevMgrNdmpWindowOverrideO*>(n->item);
            m.windowOverride[0] = o->local;
            m.windowOverride[1] = o->tcp;
            m.windowOverride[2] = o->ipc;
        }
    m.llNdmpStreamOffset = streamOffset;
    DevMgrTransferContextT& t = gtTransferContext;
    if (t.lBufferSize == 0) {
        /* reached without a data channel of its own: one record per buffer */
        t.lTransferMultiplier = 1;
        t.lBufferSize = t.lBlockSize;
    }
    // Needs IDLE or PAUSED, so a listen in any other state fails here.
    if (!CommonMoverSetRecordSize(uint32_t(t.lBlockSize))) {
        CommonMoverAbort();
        return 0;
    }
    m.addressType = DEVMGR_MOVER_ADDRESS_TCP;
    int32_t windowSet = 0;
    if (m.mode == DEVMGR_MOVER_MODE_BACKUP) {
        t.bNoMoreEstimates = 0;
        windowSet = DevMgrNdmpMoverSetWriteWindow(nullptr);
    } else {
        windowSet = DevMgrNdmpMoverSetReadWindow(nullptr);
    }
    if (windowSet != 1)
        return 0;
    int32_t socket = -1;
    NetAddressT local{};
    if (!NetBindTcpSocketThroughFirewall(&socket, 0, "NDMP", NET_FIREWALL_LISTEN)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to bind address to TCP socket");
        return 0;
    }
    if (NetListen(socket, 1) != 1) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to listen on TCP socket");
        NetClose(&socket);
        return 0;
    }
    // The bind did not name a port, so the one actually obtained has to be read back before it can
    // be offered to the peer.
    if (!NetGetLocalAddress(&local, socket)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to get address on TCP socket");
        NetClose(&socket);
        return 0;
    }
    int32_t port = NetGetIpPort(&local);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Will listen on port %ld", long(port));
    // Lets acceptConnection return when a connection has vanished between the select event and the
    // accept.
    NetSetNonBlocking(socket);
    ScopedObject<ListO> barred, interfaces;
    NetBarredAddresses(barred.out());
    if (!NetGetInterfaces(interfaces.out(), socket, port, barred.p) || interfaces.p == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to get list of interfaces");
        NetClose(&socket);
        return 0;
    }
    int32_t count = 0;
    ListGetItemCount(interfaces.p, &count);
    if (count == 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No Interfaces available");
        NetClose(&socket);
        return 0;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Have %ld interfaces", long(count));
    ScopedObject<ListO> list;
    if (!ListCreateFromPool(list.out(), NDMP_ADDRESS_V2_MAGIC, MemGetDefaultPoolId())) {
        NetClose(&socket);
        return 0;
    }
    // Every usable interface is offered with the same port, and the peer picks one it can reach.
    // An entry that cannot be allocated is skipped, which only shortens the list.
    for (ListNodeO* n = interfaces.p->first; n != nullptr; n = n->next) {
        auto* itf = static_cast<NetInterfaceT*>(n->item);
        auto* address = newObject<NdmpAddressV2O>(NDMP_ADDRESS_V2_MAGIC, NDMP_ADDRESS_V2_FORMAT);
        auto* tcp = newObject<NdmpTcpAddressV2O>(NDMP_TCP_ADDRESS_V2_MAGIC, NDMP_TCP_ADDRESS_V2_FORMAT);
        if (address == nullptr || tcp == nullptr) {
            ObjRelease(&address);
            ObjRelease(&tcp);
            continue;
        }
        tcp->ipAddr = NetGetIpAddress(&itf->address);
        tcp->port = uint32_t(port);
        address->addrType = DEVMGR_MOVER_ADDRESS_TCP;
        address->addr = tcp;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Supply %08x:%ld (%ld)", unsigned(tcp->ipAddr), long(port),
                    long(address->addrType));
        ListPushLastItem(list.p, &address);
    }
    // The socket enters the mover's record only now that nothing can fail any more; until here
    // each error path closes the local variable itself.
    gMover.socket = socket;
    m.bMoverNotifyPending = 0;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "----->>> LISTEN <<-----");
    gMover.state = DEVMGR_MOVER_LISTEN;
    MsgAddReadSelect(socket);
    *out = list.p;
    // The list now belongs to the caller; clearing the pointer keeps the scoped object from
    // releasing it on return.
    list.p = nullptr;
    return 1;
}

// The cookie is only traced; the release always stops the one mover there is.
int32_t CommonRelease(void* cookie) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "CommonRelease(%p)", cookie);
    DevMgrMoverStop();
    return 1;
}

// Called by the message loop with the select results for all sockets; events that do not concern
// the mover's own socket are ignored. At most one transfer step is made per call, so other work in
// the loop gets its turn between records.
void CommonMoverSelect(NetSelectMask* masks, void*) {
    int32_t s = gMover.socket;
    if (s == -1 || masks == nullptr)
        return;
    // All three flags are read before any handler runs, because a handler may close or replace the
    // socket.
    bool readable = NetIsReadSelectSet(masks, s) == 1;
    bool writable = NetIsWriteSelectSet(masks, s) == 1;
    bool exception = NetIsExceptionSelectSet(masks, s) == 1;
    if (!readable && !writable && !exception)
        return;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "State %ld Socket %ld", long(gMover.state), long(s));
    switch (gMover.state) {
    case DEVMGR_MOVER_LISTEN:
        if (readable)
            acceptConnection();
        break;
    case DEVMGR_MOVER_ACTIVE:
        if (!isRestore()) {
            if (readable)
                backupReadable();
        } else if (readable) {
            // The peer has nothing to send during a restore, so a readable socket is taken as its
            // closing the connection. This is tested before writable, so no more data is sent to
            // it.
            halted(DEVMGR_HALT_CONNECT_CLOSED);
        } else if (writable) {
            restoreWritable();
        }
        break;
    case DEVMGR_MOVER_PAUSED:
        // A paused restore still halts when the peer goes away; the other events are only traced,
        // as a paused mover must not move data.
        if (isRestore()) {
            if (readable)
                halted(DEVMGR_HALT_CONNECT_CLOSED);
            else if (writable)
                ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                            "Write set unexpectedly when mover paused in write mode");
        } else if (readable) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Read set unexpectedly when mover paused in read mode");
        } else if (writable) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write set unexpectedly when mover paused in read mode");
        }
        if (exception)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                        isRestore() ? "Exception set unexpectedly when mover paused in write mode"
                                    : "Exception set unexpectedly when mover paused in read mode");
        break;
    default:
        if (readable)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Read set unexpectedly in mover state %ld",
                        long(gMover.state));
        if (writable)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write set unexpectedly in mover state %ld",
                        long(gMover.state));
        if (exception)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Exception set unexpectedly on mover state %ld",
                        long(gMover.state));
        break;
    }
}
