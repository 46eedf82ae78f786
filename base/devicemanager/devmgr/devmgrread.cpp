/*
 * devmgrread - the read path: ranges of the backup stream from the drive to the plug-in.
 *
 * The plug-in named in the assignment connects with 2510; this process creates a sending
 * data channel of one block per buffer and then serves the plug-in's position requests
 * (2514: stream offset, byte count) one at a time until the plug-in closes (2513). A range
 * must start inside the segment of the assignment; it is mapped onto device blocks counted
 * from the segment's first block, the media is moved by relative block moves from where it
 * stands, and each buffer sent carries in its header the offset and the number of requested
 * bytes in it. The last buffer read of a request stays in the read cache, so that a request
 * for the same block is served without touching the media.
 *
 * Flag byte 1 of the buffers sent: 3 on the last buffer of a request that ends inside the
 * segment, 2 when it reaches the segment's end (and on the one empty buffer answering a
 * request outside the segment), 9 on a buffer that ends a read cut short by a newer request
 * or a truncate (2450). Flag byte 2 is 1 on the first buffer of each request.
 *
 * A buffer holds lTransferMultiplier device blocks ([Device:Read Transfer Multiplier] on
 * tapes); near the segment's end only the blocks the segment still holds are read. On an
 * NDMP channel (and for a transfer started with 2400) the data goes through the mover:
 * this side only sets the mover's window and tells it what to read.
 */
#include <string.h>

#include "core/cfg.h"
#include "core/datachannel.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "devmgr.h"
#include "devmgrint.h"
#include "devmgrstats.h"
#include "devmover.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"

// Serves byte ranges of one media segment to a plug-in, using one event loop and no thread of its
// own. DevMgrReadConnect builds the channel and then waits in readTransfer, while
// DevMgrOffsetPosition stores a request in gRead and starts the serving loop. That loop plans the
// blocks, moves the media and has the read loop fill and send buffers. The read loop polls for
// messages while the channel is busy, so handlers run in the middle of a read and talk to it
// through flags in gRead and gtTransferContext. lBlocksInSegment is the shared media position, and
// the block arithmetic and the cache test both depend on it being exact.
HV_TRACE_MODULE("MEDREAD")

using namespace devmgr;

namespace {

constexpr int32_t kFlagEndSegment = 2;
constexpr int32_t kFlagEndRequest = 3;
constexpr int32_t kFlagTruncated = 9;
constexpr int32_t kFirstOfTransfer = 2; /* flag byte 2 */

/* The state of the read transfer beside gtTransferContext. */
struct ReadState {
    // Holds a counted reference of its own, so whoever replaces or consumes it has to release it.
    MsgMessageO* pending = nullptr; /* the position request not yet served */
    uint8_t* cache = nullptr;       /* the last buffer read, lBufferSize bytes */
    // Set by planRequest and used up by the next readBufferInto, which then copies the cache
    // instead of reading the drive.
    bool inMemory = false;
    // Looked at once per buffer, after the read, and cleared when the next request is taken up.
    bool truncate = false;
    // Set while readDataOut runs, so that a request arriving from inside its polling is stored and
    // not served in a nested call.
    bool reading = false;
    bool connected = false; /* the data channel has connected: requests can be served */
    // Block numbers count from the segment's first block, and offsets are bytes within that block.
    // Both lengths go into traces only; readBufferInto works out the length of each buffer itself.
    int32_t firstBlock = 0, firstOffset = 0, firstLength = 0;
    int32_t lastBlock = 0, lastOffset = 0, lastLength = 0;
    // One past the segment's last block, so a segment of 6 blocks has 6 here and its last readable
    // block is 5.
    int32_t endBlock = 0;
    int32_t lastBlockFlag = kFlagEndRequest;
    // The cached blocks are the ones just before lBlocksInSegment: with 4 here and the media at
    // block 8, the cache holds blocks 4 to 7.
    int32_t cacheBlocks = 0; /* device blocks in the read cache */
};
ReadState gRead;

const char* resultName(int32_t result) {
    return result == 0 ? "SUCCESS" : "FAILURE";
}

/* pollOnce - one message served; false (and the transfer aborted) when the wait failed */
bool pollOnce() {
    if (MsgWaitPoll() >= 0)
        return true;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Error while polling for messages");
    DevMgrTransferAborted();
    return false;
}

/* getSendBuffer - a block to fill, or null (the failure marked) */
void* getSendBuffer(const char* failure) {
    for (;;) {
        void* block = nullptr;
        int32_t r = DataChannelGetSendBuffer(&block, channel());
        // DC_OK with a null block does not count as success; it falls through to the failure
        // branch below.
        if (r == DC_OK && block != nullptr)
            return block;
        if (r != DC_RETRY) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s", failure);
            DevMgrChannelError();
            return nullptr;
        }
        DevMgrSampleDrivePerformance(0);
        if (!pollOnce())
            return nullptr;
        // Tested right after the poll, because the close handler runs inside it and the plug-in
        // takes no more data after that.
        if (gtTransferContext.bGotConnectionClose) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got ConnectionClose do not send anymore data");
            gtTransferContext.bGotLastBlock = 1;
            return nullptr;
        }
    }
}

/* sendBuffer - sends a filled block until that settles */
void sendBuffer(void* block, const char* failure) {
    for (;;) {
        int32_t r = DataChannelSendBuffer(&block, channel());
        if (r == DC_OK || r == DC_EOM)
            return;
        if (r != DC_RETRY) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s", failure);
            DevMgrChannelError();
            return;
        }
        DevMgrSampleDrivePerformance(0);
        if (!pollOnce())
            return;
        if (gtTransferContext.bGotConnectionClose) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got ConnectionClose do not send anymore data");
            gtTransferContext.bGotLastBlock = 1;
            return;
        }
    }
}

uint8_t* dataArea(void* block) {
    return static_cast<uint8_t*>(block) + DATA_BLOCK_HEADER_AREA;
}

/* readBufferInto - one buffer into the block: 0 middle, 1 last, 3 cut short, 2 or -1 failed */
int32_t readBufferInto(uint8_t* data, int32_t* offset, int32_t* length) {
    DevMgrTransferContextT& t = gtTransferContext;
    const int32_t size = t.lBlockSize;
    const int32_t m = t.lTransferMultiplier > 0 ? t.lTransferMultiplier : 1;
    if (gtDevMgr.generateReadError) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Been requested to generate a Read Error");
        DevMgrMediaError();
        return -1;
    }
    // Without the cache, the last requested block must still lie ahead of the media. A cached
    // buffer is exempt, since its blocks lie behind lBlocksInSegment by definition.
    if (!gRead.inMemory && gRead.lastBlock < t.lBlocksInSegment) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Attempt to read past end of requested data");
        *offset = *length = 0;
        DevMgrChannelError();
        return 2;
    }
    int32_t blocks = 0;
    if (gRead.inMemory) {
        // The whole buffer is copied even if fewer blocks are valid; cacheBlocks tells how many
        // count. lBlocksInSegment stays as it is, because the media does not move.
        memcpy(data, gRead.cache, size_t(t.lBufferSize));
        gRead.inMemory = false;
        blocks = gRead.cacheBlocks;
    } else {
        // With a multiplier of 4 and endBlock 10, a read at block 4 takes 4 blocks, since 10 > 8,
        // and the read at block 8 takes the remaining 2. The result is at least 1 because the last
        // requested block is below endBlock and not yet passed.
        blocks = m == 1 || gRead.endBlock > t.lBlocksInSegment + m ? m : gRead.endBlock - t.lBlocksInSegment;
        DevMgrBlockedStart();
        // The driver gets a pointer DEVMGR_BLOCK_HEADROOM bytes before data, so data has to lie at
        // least that far inside its allocation.
        int32_t status = drv(&DevDriverOps::ReadData, data - DEVMGR_BLOCK_HEADROOM, blocks * size);
        DevMgrBlockedStop();
        t.llTotalDataRead += int64_t(blocks) * size;
        DevMgrStatsCountBytes(int64_t(blocks) * size);
        // Has to move on before start is worked out below, which counts back from this position.
        t.lBlocksInSegment += blocks;
        if (status != DEV_SUCCESS) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device read data returned %d(0x%x)", int(status),
                        unsigned(status));
            *offset = *length = 0;
            DevMgrMediaError();
            return -1;
        }
    }
    /* the buffer holds the blocks from start to lBlocksInSegment - 1 */
    int32_t start = t.lBlocksInSegment - blocks;
    *offset = gRead.firstBlock >= start ? (gRead.firstBlock - start) * size + gRead.firstOffset : 0;
    *length = blocks * size - *offset;
    // Example with blocks of 1000 bytes, a buffer holding blocks 4 to 7 and lBlocksInSegment 8: a
    // request from block 5 offset 200 to block 6 offset 499 gives offset 1200 and length 2 * 1000
    // + 499 + 1 - 1200 = 1300.
    if (gRead.lastBlock < t.lBlocksInSegment) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Last block, flag: %d", int(gRead.lastBlockFlag));
        *length = (gRead.lastBlock - start) * size + gRead.lastOffset + 1 - *offset;
        // Kept because the media already stands behind these blocks; a following request that
        // starts in them would otherwise need a backward move.
        memcpy(gRead.cache, data, size_t(t.lBufferSize));
        gRead.cacheBlocks = blocks;
        return 1;
    }
    // The truncate takes effect only here, after the buffer has been read. Its blocks go to the
    // cache, since the media has passed them and the next request may start there.
    if (gRead.truncate) {
        memcpy(gRead.cache, data, size_t(t.lBufferSize));
        gRead.cacheBlocks = blocks;
        return 3;
    }
    return 0;
}

/* readData - the buffers of one request; 0 when its last buffer went out */
int32_t readDataOut() {
    DevMgrTransferContextT& t = gtTransferContext;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevMgrReadData()");
    gRead.reading = true;
    bool first = true;
    while (!t.bStop && !t.bGotLastBlock) {
        void* block = getSendBuffer("Failed to get Send Buffer");
        if (block == nullptr)
            continue;
        // The mark is set before the buffer is filled, so it goes out on the first buffer even
        // when that one is also the last or is cut short.
        if (first) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Marking block as first of xfer");
            DataChannelSetFlag(channel(), block, kFirstOfTransfer, 1);
            first = false;
        }
        int32_t offset = 0, length = 0;
        int32_t r = DevMgrReadBuffer(&offset, &length, dataArea(block));
        if (r == 0 || r == 1) {
            if (r == 1) {
                DataChannelSetFlag(channel(), block, DATA_BLOCK_FLAG_END, gRead.lastBlockFlag);
                t.bGotLastBlock = 1;
            }
            DataBlockSetOffset(block, offset);
            DataBlockSetBytesUsed(block, length);
        } else if (r == 3) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Marking block as truncated end of xfer");
            DataChannelSetFlag(channel(), block, DATA_BLOCK_FLAG_END, kFlagTruncated);
            // The buffer carries no usable bytes, although the media was read; it only tells the
            // plug-in that the old request is over.
            DataBlockSetOffset(block, 0);
            DataBlockSetBytesUsed(block, 0);
            t.bGotLastBlock = 1;
        } else {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to read data from media");
            continue; /* the failure has stopped the transfer: nothing more goes out */
        }
        sendBuffer(block, "Failed to send data over data channel");
    }
    gRead.reading = false;
    DevMgrSampleDrivePerformance(1);
    // bGotLastBlock is also set when a connection close interrupts the wait for the channel, so 0
    // covers that case too and does not prove that an end buffer was sent.
    int32_t result = t.bGotLastBlock ? 0 : -1;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s = DevMgrReadData()", resultName(result));
    return result;
}

/* outsideNdmp - a request outside the segment ends an NDMP transfer's part on this media */
int32_t outsideNdmp(int64_t offset) {
    ObjInt64O* where = ObjInt64New(offset);
    MsgSendObject(gtDevMgr.plugin, DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_MSG, where);
    ObjRelease(&where);
    DevMgrDataTransferCompleteO* info = nullptr;
    DevMgrGenerateTransferInfo(&info, DEVMGR_XFER_READ);
    bool failed = gtTransferContext.bStop != 0;
    DevMgrSendManagerMsg(DEVMGR_DATA_TRANSFER_COMPLETE_MSG, failed ? DEV_FAILED : DEV_MOVER_PAUSED, "", info,
                         failed);
    ObjRelease(&info);
    gtDevMgr.state = DEVMGR_STATE_OPEN_IDLE;
    return failed ? -1 : 0;
}

/* readOutsideSegment - one empty end-of-segment block */
int32_t outsideSegment() {
    void* block = getSendBuffer("Failed to get a send buffer");
    if (block == nullptr)
        return -1;
    DataBlockSetBytesUsed(block, 0);
    DataBlockSetOffset(block, 0);
    DataChannelSetFlag(channel(), block, DATA_BLOCK_FLAG_END, kFlagEndSegment);
    int32_t r = DataChannelSendBuffer(&block, channel());
    // A failed poll leaves r at DC_RETRY, which ends the loop and falls into the failure branch
    // below.
    while (r == DC_RETRY && pollOnce())
        r = DataChannelSendBuffer(&block, channel());
    if (r == DC_OK || r == DC_EOM)
        return 0;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to send the buffer");
    DevMgrChannelError();
    return -1;
}

/* planRequest - the blocks and offsets of one in-segment request, and the media moved */
void planRequest(int64_t offset, int64_t count) {
    DevMgrTransferContextT& t = gtTransferContext;
    int64_t first = offset - t.llSegmentOffset;
    int64_t last = offset + count - t.llSegmentOffset - 1;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Request first byte at %lld into segment",
                static_cast<long long>(first));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Request Last byte at  %lld into segment",
                static_cast<long long>(last));
    // llSegmentLastByte is inclusive, so this is the offset of the last byte and not the segment's
    // size.
    int64_t segmentLast = t.llSegmentLastByte - t.llSegmentOffset;
    gRead.lastBlockFlag = kFlagEndRequest;
    // A request that runs past the segment is cut to the segment's last byte, and its last buffer
    // then carries the end-of-segment flag, so the plug-in knows that the rest is not on this
    // segment.
    if (last > segmentLast || count <= 0) {
        last = count <= 0 ? first : segmentLast;
        gRead.lastBlockFlag = kFlagEndSegment;
    }
    int32_t size = t.lBlockSize;
    gRead.firstBlock = int32_t(first / size);
    gRead.firstOffset = int32_t(first % size);
    gRead.lastBlock = int32_t(last / size);
    gRead.lastOffset = int32_t(last % size);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "From block %8ld offset %8ld", long(gRead.firstBlock),
                long(gRead.firstOffset));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "To block   %8ld offset %8ld", long(gRead.lastBlock),
                long(gRead.lastOffset));
    if (gRead.firstBlock == gRead.lastBlock) {
        gRead.firstLength = gRead.lastLength = gRead.lastOffset - gRead.firstOffset + 1;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "The last block = first block, %ld bytes of data in one block",
                    long(gRead.firstLength));
    } else {
        gRead.firstLength = size - gRead.firstOffset;
        gRead.lastLength = gRead.lastOffset + 1;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                    "Request is for more than one block, %ld bytes in first block, %ld byte in last block",
                    long(gRead.firstLength), long(gRead.lastLength));
    }
    gRead.inMemory = false;
    // Rounds up, so a partly filled last block counts: a last byte at 5999 with blocks of 1000
    // gives 6, and one at 5000 gives 6 as well.
    gRead.endBlock = int32_t((t.llSegmentLastByte - t.llSegmentOffset + size) / size);
    int32_t delta = gRead.firstBlock - t.lBlocksInSegment;
    // With the media at block 8 and 4 cached blocks, a request starting at block 5 gives delta -3
    // and is served from the cache. One starting at block 3 gives -5, outside the cache, and moves
    // the media back 5 blocks.
    if (delta < 0 && delta >= -gRead.cacheBlocks) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "The block requested is in memory");
        gRead.inMemory = true;
    } else if (delta == 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "The block requested is the next block");
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                    delta > 0 ? "Position to the block requested %ld forward"
                              : "Position to the block requested %ld backwards",
                    long(delta > 0 ? delta : -delta));
        if (gtDevMgr.generatePositionError) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Been asked to generate a Position Error");
            DevMgrMediaError();
        } else if (drv(&DevDriverOps::PositionBlock, delta) == DEV_SUCCESS) {
            // Updated only after a successful move, so that the counter keeps matching the media.
            t.lBlocksInSegment += delta;
        } else {
            DevMgrMediaError();
        }
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "First %ld %ld %ld, Last %ld %ld %ld Cur %ld End %ld",
                long(gRead.firstBlock), long(gRead.firstOffset), long(gRead.firstLength),
                long(gRead.lastBlock), long(gRead.lastOffset), long(gRead.lastLength),
                long(t.lBlocksInSegment), long(gRead.endBlock));
}

/* servePositions - serves the pending position requests one after another */
int32_t servePositions() {
    DevMgrTransferContextT& t = gtTransferContext;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevMgrDoReadPosition()");
    int32_t result = -1;
    while (gRead.pending != nullptr) {
        // Cleared before each request, since the arrival of this very request set it; left on, it
        // would cut the new read short after its first buffer.
        gRead.truncate = false;
        MsgMessageO* message = gRead.pending;
        // Emptied before serving, so that a request arriving during the read is stored beside this
        // one and does not release the message still in use.
        gRead.pending = nullptr;
        if (message->body == nullptr || !ObjCheckType(message->body, DEVMGR_OFFSET_POSITION_MAGIC)) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No position object");
            DevMgrChannelError();
            ObjRelease(&message);
            continue;
        }
        auto* position = static_cast<DevMgrOffsetPositionO*>(message->body);
        // Both values are copied out first, because the message and its body may be gone after the
        // release.
        int64_t offset = position->position, count = position->length;
        ObjRelease(&message);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position to stream offset   %12lld",
                    static_cast<long long>(offset));
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Bytes requested             %12lld",
                    static_cast<long long>(count));
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment starts at offset    %12lld",
                    static_cast<long long>(t.llSegmentOffset));
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Current segment ends at     %12lld",
                    static_cast<long long>(t.llSegmentLastByte));
        // On an NDMP channel the mover is only told what to read, so 0 means that it accepted the
        // request and not that data has gone out. The offset is rebased from the backup stream to
        // the stream the mover works with.
        if (DataChannelType(channel()) == DATA_CHANNEL_NDMP) {
            int32_t asked = DevMgrMoverServerOption("Use Default Mover Read", 0)
                                ? DevMgrMoverRead(0, -1)
                                : DevMgrMoverRead(offset - gtDevMgrMover.llNdmpStreamOffset, count);
            if (!asked) {
                DevMgrMoverAbort();
                DevMgrMediaError();
            } else {
                result = 0;
            }
            continue;
        }
        // Both ends are inclusive: the segment's last byte can still be requested.
        if (offset < t.llSegmentOffset || offset > t.llSegmentLastByte) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                        offset < t.llSegmentOffset ? "Tried to position before our segment"
                                                   : "Tried to position after our segment");
            result = DevMgrReadOutsideSegment(offset);
            continue;
        }
        planRequest(offset, count);
        t.bGotLastBlock = 0;
        // planRequest may have failed to move the media; reading now would deliver data from the
        // wrong place.
        if (t.bStop)
            continue;
        if (gtDevMgr.ndmpTransferActive) {
            if (!DevMgrMoverContinue()) {
                DevMgrMoverAbort();
                DevMgrMediaError();
            } else {
                result = 0;
            }
        } else {
            result = DevMgrReadData();
        }
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s = DevMgrDoReadPosition()", resultName(result));
    return result;
}

// The abort request is flagged before the abort, and the mover has to be inactive before the close
// is recorded. bGotConnectionClose then ends readTransfer as well as a send loop that is polling
// at that moment.
int32_t readConnectionClose(MsgMessageO* message, void*) {
    if (DevMgrDeferForMover(message))
        return eMsgWaitResultNotHandled;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got DEVMGR_DATA_CONNECTION_CLOSE_MSG while reading");
    gtDevMgrMover.bMoverAbortRequested = 1;
    DevMgrMoverAbort();
    if (!DevMgrWaitMoverInactive("Connection Close")) {
        DevMgrTransferAborted();
        return -1;
    }
    gtDevMgrMover.bNdmpInactive = 1;
    gtTransferContext.bGotConnectionClose = 1;
    return eMsgWaitResultHandled;
}

// Condition for the wait in readTransfer: 0 keeps it waiting, 1 ends it with the value in result,
// which is -1 after a stop and 1 otherwise.
int32_t readTransferDone(int32_t* result, void*) {
    if (gtTransferContext.bStop) {
        *result = -1;
        return 1;
    }
    if (!gtDevMgrMover.bNdmpInactive && !gtTransferContext.bGotConnectionClose)
        return 0;
    *result = 1;
    return 1;
}

/* readTransfer - serves the plug-in's requests until it closes the connection */
int32_t readTransfer() {
    DevMgrTransferContextT& t = gtTransferContext;
    MsgWaitAddHandler(DEVMGR_DATA_CONNECTION_CLOSE_MSG, readConnectionClose, nullptr);
    while (!t.bStop && !t.bGotConnectionClose) {
        gtDevMgrMover.bNdmpInactive = 0;
        // A result other than 1 without bStop means that the wait itself failed, and nothing else
        // has marked the transfer as aborted yet.
        if (MsgWaitOnCallbackWithTimeout(readTransferDone, nullptr, nullptr) != 1 && !t.bStop)
            DevMgrTransferAborted();
    }
    MsgWaitRemoveHandler(DEVMGR_DATA_CONNECTION_CLOSE_MSG, readConnectionClose, nullptr);
    return DevMgrEndTransfer(DEVMGR_XFER_READ);
}

// The message and the cache go before the reset, which would otherwise overwrite the only pointers
// to them. The reset also clears connected, so requests are stored again until the next channel is
// up.
void releaseReadState() {
    ObjRelease(&gRead.pending);
    MemFreeInternal(reinterpret_cast<void**>(&gRead.cache));
    gRead = ReadState{};
}

} // namespace

// Does not return until the whole read transfer is over, because readTransfer runs inside it.
// Multiplier, buffer size and cache have to be set in that order, since each depends on the one
// before and the channel is created with the same buffer size.
int32_t DevMgrReadConnect(MsgMessageO* message, void*) {
    if (DevMgrDeferForMover(message))
        return eMsgWaitResultNotHandled;
    int32_t refused = 0;
    if (!DevMgrAcceptConnect(message, DEVMGR_XFER_READ, DEVMGR_CONNECTION_REFUSED_MSG, &refused))
        return refused;
    DevMgrTransferContextT& t = gtTransferContext;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got into READ_CONNECT state");
    int32_t forceNdmp = 0, allowResize = 0;
    CfgGetBoolean(&forceNdmp, "devmgr.cfg", "Configuration", "Force NDMP", 0);
    CfgGetBoolean(&allowResize, "devmgr.cfg", "Configuration", "Allow Resize", 0);
    int32_t type = connectionChannelType(message, forceNdmp);
    t.lTransferMultiplier = 1;
    int32_t deviceType = gtDevMgr.device != nullptr ? gtDevMgr.device->lType : 0;
    if (!allowResize && type != DATA_CHANNEL_NDMP && (deviceType == 1 || deviceType == 2))
        t.lTransferMultiplier = optionInteger("Device", "Read Transfer Multiplier", 1);
    // The product is formed in 64 bits, so a very large configured multiplier cannot wrap around
    // and pass the limit.
    if (t.lTransferMultiplier < 1 ||
        int64_t(t.lTransferMultiplier) * t.lBlockSize > DATA_CHANNEL_MAX_BLOCK_SIZE) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Read transfer multiplier %ld refused, using 1",
                    long(t.lTransferMultiplier));
        t.lTransferMultiplier = 1;
    }
    t.lBufferSize = t.lTransferMultiplier * t.lBlockSize;
    t.lBlocksInSegment = 0;
    // Drops what an earlier transfer left behind; it has to come before the cache is allocated, as
    // it frees the cache too.
    releaseReadState();
    gRead.cache = static_cast<uint8_t*>(MemTryAllocateFromPool(t.lBufferSize, MemGetDefaultPoolId()));
    DataChannelO* made = nullptr;
    int32_t result = -1;
    if (gRead.cache == nullptr ||
        DataChannelCreateTyped(&made, gtDevMgr.plugin, type, 1, t.bChannelCompression, t.lBufferSize,
                               &gtDevMgr.jobUnique,
                               gtDevMgr.device != nullptr ? gtDevMgr.device->oOptions : nullptr) != 1 ||
        made == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Data Channel Connect: FAILURE");
        DevMgrChannelError();
        DevMgrDataChannelClose(DEVMGR_XFER_READ);
        releaseReadState();
        return -1;
    }
    gtDevMgr.dataChannel = made;
    DevMgrStatsTransferEvents events(DEVMGR_EVENT_START_READ, DEVMGR_EVENT_STOP_READ);
    if (type == DATA_CHANNEL_NDMP) {
        gtDevMgrMover.mode = DEVMGR_MOVER_MODE_RESTORE;
        // Both callbacks are set before the first connect attempt, so they are in place while the
        // loop below polls.
        DataChannelSetRelease(made, DevMgrNdmpRelease, nullptr);
        DataChannelSetListener(made, DevMgrNdmpConnectListener, nullptr);
    }
    int32_t r = DC_RETRY;
    // DC_RETRY polls for messages before the next attempt, while DC_EOM tries again at once. A
    // position request that arrives during this loop is only stored, as connected is still false.
    while (!t.bStop) {
        r = DataChannelConnect(made);
        if (r == DC_RETRY) {
            if (MsgWaitPoll() < 0)
                DevMgrTransferAborted();
            continue;
        }
        if (r != DC_EOM)
            break;
    }
    if (r != DC_OK || t.bStop) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Data Channel Connect: FAILURE");
        DevMgrChannelError();
        DevMgrDataChannelClose(DEVMGR_XFER_READ);
        releaseReadState();
        return -1;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Data Channel Connect: SUCCESS");
    gRead.connected = true;
    // A request that came in during the connect is posted again instead of served here, so that it
    // is handled inside readTransfer, where the close handler is installed.
    if (gRead.pending != nullptr) {
        MsgSendToSelf(gRead.pending);
        ObjRelease(&gRead.pending);
    }
    if (gtDevMgrMover.keptStart != nullptr) {
        MsgSendToSelf(gtDevMgrMover.keptStart);
        ObjRelease(&gtDevMgrMover.keptStart);
    }
    result = readTransfer();
    releaseReadState();
    return result;
}

// Only the newest request counts: it replaces one that is stored but not yet taken up, and
// truncate makes a running read stop early.
int32_t DevMgrOffsetPosition(MsgMessageO* message, void*) {
    if (DevMgrDeferForMover(message))
        return eMsgWaitResultNotHandled;
    if (gtDevMgr.plugin == nullptr || MsgIsFrom(message, gtDevMgr.plugin) != 1)
        return eMsgWaitResultHandled;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Offset Position Message (BEGIN)");
    ObjRelease(&gRead.pending);
    ObjIncRefCount(message);
    gRead.pending = message;
    gRead.truncate = true;
    // If a read is running, the serving loop further up the call stack picks the request up once
    // that read has ended. If the channel is not up yet, DevMgrReadConnect posts it again.
    if (gtDevMgr.dataChannel == nullptr || !gRead.connected || gRead.reading) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Need to wait for channel to connect");
        return eMsgWaitResultHandled;
    }
    DevMgrDoReadPosition();
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Offset Position Message (END)");
    /* a served request ends nothing; only a failure ends the read transfer's wait */
    return gtTransferContext.bStop ? -1 : eMsgWaitResultHandled;
}

// Only sets a flag: the running read notices it after its next buffer. With no read running it has
// no effect, because the next request clears it.
int32_t DevMgrTruncate(MsgMessageO* message, void*) {
    if (gtDevMgr.plugin == nullptr || MsgIsFrom(message, gtDevMgr.plugin) != 1)
        return eMsgWaitResultHandled;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got TRUNCATE_TRANSFER message");
    gRead.truncate = true;
    return eMsgWaitResultHandled;
}

int32_t DevMgrDoReadPosition(void) {
    return servePositions();
}

int32_t DevMgrReadData(void) {
    return readDataOut();
}

// The data pointer needs the driver's headroom in front of it as well as lBufferSize bytes behind
// it.
int32_t DevMgrReadBuffer(int32_t* offset, int32_t* length, uint8_t* data) {
    return readBufferInto(data, offset, length);
}

int32_t DevMgrReadOutsideSegment(int64_t offset) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Outside the segment at %lld", static_cast<long long>(offset));
    return gtDevMgr.ndmpTransferActive ? outsideNdmp(offset) : outsideSegment();
}

// Runs the same wait as a channel read, for a transfer whose connection was not made by
// DevMgrReadConnect.
int32_t DevMgrReadNdmpTransfer(void) {
    return readTransfer();
}

// Moves relative to the reported position. With the device at block 7, blocks of 1000, the segment
// at 10000 and the NDMP stream at 12000, move is -7 + 2 = -5, which leads to block 2. Returns 0 or
// the driver's status, and block may be null.
int32_t DevMgrMoveToRestoreStart(int32_t* block) {
    DevMgrTransferContextT& t = gtTransferContext;
    int32_t segment = 0, at = 0;
    int32_t status = drv(&DevDriverOps::GetPosition, &segment, &at);
    if (status != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device has lost position");
        return status;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "At block %ld", long(at));
    int32_t move = -at;
    if (gtDevMgrMover.llNdmpStreamOffset > t.llSegmentOffset && t.lBlockSize > 0) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Start is not at begining of segment");
        move += int32_t((gtDevMgrMover.llNdmpStreamOffset - t.llSegmentOffset) / t.lBlockSize);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Need to move %ld Blocks", long(move));
    if (move != 0) {
        if (gtDevMgr.generatePositionError) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Been asked to generate a Position Error");
            status = DEV_FAILED;
        } else {
            status = drv(&DevDriverOps::PositionBlock, move);
        }
        if (status != DEV_SUCCESS)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to move media %ld blocks", long(move));
        // Done before the status test, so the record state is also dropped after a failed move,
        // when the position is no longer known.
        CommonMoverClearRecordValid();
        if (status != DEV_SUCCESS)
            return status;
    }
    // The position is asked for again, so that the caller works with what the device reports and
    // not with the computed target.
    status = drv(&DevDriverOps::GetPosition, &segment, &at);
    if (status != DEV_SUCCESS)
        return status;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device thinks it is at '%ld:%ld", long(segment), long(at));
    if (block != nullptr)
        *block = at;
    else
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device has lost position after move");
    return 0;
}

// Positions the media first and derives the window from where it really stands. Returns nonzero on
// success, unlike the neighbouring functions that return 0.
int32_t DevMgrNdmpMoverSetReadWindow(NdmpChannelO* connection) {
    DevMgrTransferContextT& t = gtTransferContext;
    constexpr uint64_t unbounded = ~uint64_t(0);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevMgrNdmpMoverSetReadWindow()");
    int32_t type = gtDevMgrMover.addressType;
    int32_t slot = type == DEVMGR_MOVER_ADDRESS_LOCAL ? 0
                   : type == DEVMGR_MOVER_ADDRESS_TCP ? 1
                   : type == 3                        ? 2
                                                      : -1;
    bool override = slot >= 0 && gtDevMgrMover.windowOverride[slot];
    bool restoreWindow = !override && DevMgrMoverServerOption("Restore Window", 1);
    int32_t block = 0;
    int32_t ok = 0;
    if (DevMgrMoveToRestoreStart(&block) == 0) {
        // With block 0, the segment at 10000 to 15999 and the NDMP stream at 5000, position is
        // 10000, the window offset 5000 and the window length 15999 - 10000 + 1 = 6000.
        int64_t position = int64_t(block) * t.lBlockSize + t.llSegmentOffset;
        uint64_t windowOffset = uint64_t(position - gtDevMgrMover.llNdmpStreamOffset);
        if (restoreWindow) {
            ok = DevMgrMoverSetWindow(windowOffset, uint64_t(t.llSegmentLastByte - position + 1));
        } else if (!override && (connection == nullptr || connection->version == nullptr ||
                                 connection->version->version < 4)) {
            // Without the restore window, an NDMP version below 4, or an unknown one, gets no
            // window at all, and that counts as success.
            ok = 1;
        } else if (override) {
            hv::ScopedObject<NdmpMoverGetStateReplyO> s;
            if (DevMgrTraceMoverState(s.out(), "Check for paused EOF") && s.p != nullptr) {
                ok = 1;
                if (s.p->state == DEVMGR_MOVER_PAUSED && s.p->pauseReason == DEVMGR_PAUSE_EOF &&
                    t.lBlockSize > 0) {
                    // A mover paused at end of file may expect a later record than the media
                    // offers. With window offset 5000, blocks of 1000 and recordNum 8, n is 8 - 5
                    // = 3 and the media is moved 3 blocks forward; zero or less moves nothing.
                    int64_t n = int64_t(s.p->recordNum) - int64_t(windowOffset / uint64_t(t.lBlockSize));
                    if (n >= 1 && drv(&DevDriverOps::PositionBlock, int32_t(n)) != DEV_SUCCESS)
                        ok = 0;
                }
                if (ok)
                    ok = DevMgrMoverSetWindow(0, unbounded);
            }
        } else {
            // The offset is taken off the length so that the window's end stays at the largest
            // 64-bit value instead of wrapping around.
            ok = DevMgrMoverSetWindow(windowOffset, unbounded - windowOffset);
        }
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s = DevMgrNdmpMoverSetReadWindow()", ok ? "TRUE" : "FALSE");
    return ok;
}
