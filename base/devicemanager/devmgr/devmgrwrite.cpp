/*
 * devmgrwrite - the write path: backup data from the plug-in's data channel to the drive.
 *
 * The plug-in named in the transfer assignment connects with 2511; this process creates a
 * receiving data channel (shared memory unless sockets are forced, or NDMP when forced) of
 * lBufferSize = lTransferMultiplier x block size bytes per buffer and loops segment by
 * segment: each buffer is written in place by one driver WriteData call, the driver seeing
 * the 48 bytes of the block header area before the data as its headroom. A segment ends
 * with a last block (flag 2, or 3 for the end of the transfer) and the plug-in's 2590; it
 * is then closed on the media and reported to the media manager (2589) and the plug-in
 * (2591). After the last segment the plug-in's 2513 ends the transfer (DevMgrEndTransfer).
 *
 * Flag byte 1 of a data block (header byte 17):
 *      0 data   2 last block of the segment   3 last block of the transfer
 *      5 stream offset (8 bytes, little-endian)   6 NDMP transfer   8 empty
 *      anything else: a channel error
 *
 * A connect from any process but the assigned plug-in is refused ("Wrong plugin") before
 * anything changes, so a stranger can neither take nor break the waiting transfer.
 */
#include <string.h>
#include <time.h>

#include "core/cfg.h"
#include "core/datachannel.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnzoption.h"
#include "core/tracefile.h"
#include "devmgr.h"
#include "devmgrint.h"
#include "devmgrstats.h"
#include "devmover.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/datachannel.h"
#include "messages/msgtypes.h"
#include "plugin/backstream.h"

// Runs a whole backup transfer inside the connect handler: DevMgrWriteConnect picks the channel
// type and buffer size, connects, and then stays in segmentsIn until the transfer ends. Blocks
// from the data channel and messages served during waits meet in the flags of gtTransferContext,
// which handlers set and the small test functions read. Over shared memory or sockets the loop
// hands the blocks to the driver itself; over NDMP it only waits for the mover to go inactive. A
// segment's byte count must stay intact until its report is built, because DevMgrSendSegmentData
// then resets it for the next one.
HV_TRACE_MODULE("MEDWRITE")

using hv::ScopedObject;

using namespace devmgr;

namespace {

constexpr int32_t kFlagAt = DATA_BLOCK_FLAGS_AT + DATA_BLOCK_FLAG_END;
constexpr int32_t kLargestBuffer = DATA_CHANNEL_MAX_BLOCK_SIZE;

// The same numbers serve as the flag of a data block and as the value of an NDMP end-of-data
// message, so takeBlock and DevMgrNdmpTransferEod must be kept in step.
enum BlockFlag {
    kData = 0,
    kInvalid = 1,
    kEndSegment = 2,
    kEndTransfer = 3,
    kSegmentOffset = 5,
    kNdmpTransfer = 6,
    kEmpty = 8,
};

const char* boolText(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

int32_t now() {
    return int32_t(time(nullptr));
}

/* waitUntil - serves messages until the test settles; the test is asked before any wait */
int32_t waitUntil(MsgWaitTestT test) {
    return MsgWaitOnCallbackWithTimeout(test, nullptr, nullptr);
}

// Tests used with waitUntil return 0 to go on waiting and 1 when settled, with the outcome in
// result: 1 for reached, -1 for a stopped transfer. This one holds back the next block after an
// end-of-media warning until bWaitForSync is cleared.
int32_t eomSyncDone(int32_t* result, void*) {
    if (gtTransferContext.bStop) {
        *result = -1;
        return 1;
    }
    if (gtTransferContext.bWaitForSync)
        return 0;
    *result = 1;
    return 1;
}

// The order of the tests matters: a stop wins over everything, and a segment end that has arrived
// wins over a closed connection.
int32_t segmentEndDone(int32_t* result, void*) {
    DevMgrTransferContextT& t = gtTransferContext;
    if (t.bStop) {
        *result = -1;
        return 1;
    }
    if (t.bGotEndSegment) {
        *result = 1;
        return 1;
    }
    // The plug-in closed without sending its segment end. The segment is closed on the media here,
    // because segmentsIn does that only when bGotEndSegment is set.
    if (t.bGotConnectionClose) {
        DevMgrCloseWriteDataOut();
        *result = 1;
        return 1;
    }
    return 0;
}

int32_t connectionClosedDone(int32_t* result, void*) {
    if (gtTransferContext.bStop) {
        *result = -1;
        return 1;
    }
    if (!gtTransferContext.bGotConnectionClose)
        return 0;
    *result = 1;
    return 1;
}

/* pollOnce - one message served; false (and the transfer aborted) when the wait failed */
bool pollOnce() {
    if (MsgWaitPoll() >= 0)
        return true;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "MsgWaitPoll failed");
    DevMgrTransferAborted();
    return false;
}

/* releaseBlock - gives a block back to the channel until that settles */
void releaseBlock(void* block) {
    // DC_EOM only repeats the release at once, while DC_RETRY serves a message first. If that poll
    // fails, the transfer has already been aborted, so the loop gives up on the block.
    for (;;) {
        int32_t r = DataChannelReleaseBuffer(block, channel());
        if (r == DC_OK)
            return;
        if (r == DC_EOM)
            continue;
        if (r == DC_RETRY) {
            if (!pollOnce())
                return;
            continue;
        }
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Fatal error on data channel");
        DevMgrChannelError();
        return;
    }
}

/* driverBuffer - the block's data with the 48 bytes before it as the driver's headroom */
uint8_t* driverBuffer(void* block) {
    // The result points DEVMGR_BLOCK_HEADROOM bytes before the payload, not at the payload, so a
    // driver can put its own header there without copying the data.
    return static_cast<uint8_t*>(block) + DATA_BLOCK_HEADER_AREA - DEVMGR_BLOCK_HEADROOM;
}

void sendNdmpEnabled() {
    ObjBooleanO* yes = ObjBooleanNew(1);
    MsgSendObject(gtDevMgr.plugin, DEVMGR_NDMP_TRANSFER_ENABLED_MSG, yes);
    ObjRelease(&yes);
}

/* takeBlock - acts on one block's flag */
void takeBlock(void* block) {
    DevMgrTransferContextT& t = gtTransferContext;
    const uint8_t* header = static_cast<const uint8_t*>(block);
    // The flag is read from the block's own header, so the block must not be released before
    // takeBlock is done with it.
    int32_t flag = header[kFlagAt];
    int32_t used = 0;
    switch (flag) {
    case kData:
        // The comparison is strict and uses the count before this block. With 65536-byte buffers
        // and a threshold of 131072, the first three blocks see 0, 65536 and 131072 and pass; the
        // fourth sees 196608 and triggers a new estimate.
        if (!t.bNoMoreEstimates && !t.bGotEndSegment && t.llSegmentDataWritten > t.llReestimateThreshold)
            DevMgrEndOfSegmentCalc(1);
        // The count is raised before the write, because DevMgrWriteDataOut builds the position of
        // an end-of-media warning from it, and that position has to include this block.
        t.llSegmentDataWritten += t.lBufferSize;
        DevMgrWriteDataOut(driverBuffer(block));
        break;
    case kEndTransfer:
        t.bGotEndTransfer = 1;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got an end of transfer");
        [[fallthrough]];
    case kEndSegment:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device write data in: END OF SEGMENT/REQUEST");
        // This is set before the final write so that DevMgrWriteDataOut can tell that an
        // end-of-media warning on this block needs no reply from the plug-in.
        t.bGotLastBlock = 1;
        DataBlockGetBytesUsed(block, &used);
        if (used > t.lBufferSize) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device write data in: INVALID REQUEST");
            DevMgrChannelError();
        } else if (used != 0) {
            // Only the used bytes count as segment data, although the driver is still given a full
            // buffer. A last block with 1000 used bytes in a 65536-byte buffer adds 1000 here. A
            // last block with 0 used bytes only ends the segment and writes nothing.
            t.llSegmentDataWritten += used;
            DevMgrWriteDataOut(driverBuffer(block));
        }
        break;
    case kSegmentOffset:
        DataBlockGetBytesUsed(block, &used);
        // Eight bytes are read as the offset just below, so a shorter block is refused as a
        // channel error.
        if (used < 8) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device write data in: INVALID REQUEST");
            DevMgrChannelError();
            break;
        }
        // The offset replaces the running one and affects reports and warning positions; it does
        // not move the drive.
        t.llSegmentOffset = int64_t(hv::GetLe64(header + DATA_BLOCK_HEADER_AREA));
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device segment offset set to %lld",
                    static_cast<long long>(t.llSegmentOffset));
        break;
    case kNdmpTransfer:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device write data in: NDMP TRANSFER");
        sendNdmpEnabled();
        break;
    case kEmpty:
        break;
    case kInvalid:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device write data in: INVALID REQUEST");
        DevMgrChannelError();
        break;
    default:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device write data in: UNKNOWN (%ld)", long(flag));
        DevMgrChannelError();
        break;
    }
}

/* segmentIn - one segment from a socket or shared-memory channel */
void segmentIn() {
    DevMgrTransferContextT& t = gtTransferContext;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Enter DevMgrWriteData()");
    // Cleared on entry, since the loop runs until this segment's own last block sets it again.
    t.bGotLastBlock = 0;
    while (!t.bStop && !t.bGotLastBlock) {
        void* block = nullptr;
        int32_t r = DataChannelGetReceiveBuffer(&block, channel());
        // End of media on the channel is not an error at this point: the result is turned into
        // DC_OK, so a block that came with it is still written.
        if (r == DC_EOM) {
            ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "At EOM");
            r = DC_OK;
        }
        if (r == DC_RETRY) {
            if (t.bGotConnectionClose) {
                /* The plug-in closed without a last block: nothing more comes, the transfer ends
                 * here instead of waiting for a block forever. */
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Connection closed before the last block");
                t.bGotEndTransfer = 1;
                break;
            }
            // An empty channel is used to sample the drive's performance. The poll after it serves
            // messages, which is how a stop or a connection close gets noticed while no data
            // comes.
            DevMgrSampleDrivePerformance(0);
            if (!pollOnce())
                break;
            continue;
        }
        if (r == DC_FAILED || r == DC_CLOSED) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                        r == DC_FAILED ? "Device write data in: FAILURE" : "Device write data in: CLOSED");
            DevMgrChannelError();
            break;
        }
        if (r != DC_OK || block == nullptr)
            continue;
        // The clock starts with the first block received, so the transfer time leaves out the wait
        // for the plug-in to begin.
        if (t.lStartTime == -1)
            t.lStartTime = now();
        takeBlock(block);
        // The buffer goes back to the channel before the wait for the end-of-media reply, so the
        // plug-in is not kept short of a buffer during that wait.
        releaseBlock(block);
        // Without a pending warning this settles at once. A result other than 1 means that the
        // transfer was stopped or the wait itself failed.
        if (waitUntil(eomSyncDone) != 1)
            DevMgrChannelError();
    }
    DevMgrSampleDrivePerformance(1);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "GotLastBlock %s GotEndTransfer %s", boolText(t.bGotLastBlock),
                boolText(t.bGotEndTransfer));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Exit DevMgrWriteData()");
}

/* segmentsIn - the segments of the transfer, then the wait for the plug-in's close */
int32_t segmentsIn() {
    DevMgrTransferContextT& t = gtTransferContext;
    while (!t.bStop && !t.bGotEndTransfer) {
        // The channel type is asked for each segment, which lets one loop serve both kinds of
        // transfer.
        bool ndmp = DataChannelType(channel()) == DATA_CHANNEL_NDMP;
        if (ndmp)
            DevMgrWriteNdmpData();
        else
            DevMgrWriteData();
        // The last block and the segment-end message travel by different routes, so the message
        // may still be on its way. A segment without data is not waited for.
        if (t.llSegmentDataWritten > 0 && waitUntil(segmentEndDone) != 1) {
            if (ndmp)
                DevMgrCloseWriteDataOut();
            DevMgrTransferAborted();
        }
        // The order is fixed: the segment is closed on the media first, so the space and position
        // in the report are read after the close.
        if (t.bGotEndSegment && !t.bStop) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Close the segment");
            DevMgrCloseWriteDataOut();
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Send any segment data");
            DevMgrSendSegmentData();
        }
        // Both flags belong to the segment just ended. Left set, bGotEndSegment would make the
        // next segment look finished before its data had come.
        t.bGotLastBlock = 0;
        t.bGotEndSegment = 0;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Stop %s GotEndTransfer %s", boolText(t.bStop),
                    boolText(t.bGotEndTransfer));
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Time to close connection");
    // A stopped transfer makes the test answer -1, and the bStop check then keeps it from being
    // aborted here as well.
    if (waitUntil(connectionClosedDone) != 1 && !t.bStop)
        DevMgrTransferAborted();
    return DevMgrEndTransfer(DEVMGR_XFER_WRITE);
}

/* channelType - NDMP when forced; with connection options NDMP in the NDMP drive program or
 * for a stream on NDMP media, else shared memory; without them shared memory unless sockets
 * are forced */
int32_t channelType(const MsgMessageO* message, int32_t forceNdmp) {
    // The tests run from strongest to weakest: the force setting, the message's connection
    // options, and last the socket setting, which counts only for a message without such options.
    if (forceNdmp)
        return DATA_CHANNEL_NDMP;
    if (message->body != nullptr && ObjCheckType(message->body, DEVMGR_DATA_CONNECTION_OPTIONS_MAGIC)) {
        if (gtDevMgr.ndmpDrive)
            return DATA_CHANNEL_NDMP;
        auto* options = static_cast<DevMgrDataConnectionOptionsO*>(message->body);
        for (ListNodeO* n = options->extensions != nullptr ? options->extensions->first : nullptr;
             n != nullptr; n = n->next)
            if (n->item != nullptr && ObjCheckType(n->item, MED_NDMP_MEDIA_MAGIC))
                return DATA_CHANNEL_NDMP;
        return DATA_CHANNEL_SHMEM;
    }
    return gtDevMgr.forceSockets ? DATA_CHANNEL_TCP : DATA_CHANNEL_SHMEM;
}

/* connectChannel - DataChannelConnect until it settles; 1 connected */
int32_t connectChannel() {
    for (;;) {
        int32_t r = DataChannelConnect(channel());
        if (r == DC_OK)
            return 1;
        if (r == DC_FAILED || r == DC_CLOSED) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Data Channel Connect: FAILURE");
            DevMgrChannelError();
            return 0;
        }
        // Serving a message can stop the transfer, so bStop is looked at after each poll;
        // otherwise the loop would go on trying to connect.
        if (r == DC_RETRY) {
            if (!pollOnce())
                return 0;
            if (gtTransferContext.bStop)
                return 0;
        }
    }
}

} // namespace

int32_t devmgr::connectionChannelType(const MsgMessageO* message, int32_t forceNdmp) {
    return channelType(message, forceNdmp);
}

// Connect handler for a backup. It returns only after the whole transfer has ended, so other
// messages are served from the waits inside it. A deferred message is left unhandled before
// anything is touched, and a refused one returns the code that DevMgrAcceptConnect supplied.
int32_t DevMgrWriteConnect(MsgMessageO* message, void*) {
    if (DevMgrDeferForMover(message))
        return eMsgWaitResultNotHandled;
    int32_t refused = 0;
    if (!DevMgrAcceptConnect(message, DEVMGR_XFER_WRITE, DEVMGR_CONNECT_ERROR_MSG, &refused))
        return refused;
    DevMgrTransferContextT& t = gtTransferContext;
    int32_t allowResize = 0, forceNdmp = 0;
    CfgGetBoolean(&allowResize, "devmgr.cfg", "Configuration", "Allow Resize", 0);
    CfgGetBoolean(&forceNdmp, "devmgr.cfg", "Configuration", "Force NDMP", 0);
    t.lTransferMultiplier = 1;
    int32_t type = connectionChannelType(message, forceNdmp);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got into WRITE_CONNECT state");
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Data channel type %ld", long(type));
    int32_t deviceType = gtDevMgr.device != nullptr ? gtDevMgr.device->lType : 0;
    // Only the two tape interface types may pack several media blocks into one channel buffer, and
    // then only with resizing off and a channel other than NDMP. In other cases the multiplier
    // stays 1.
    if (!allowResize && type != DATA_CHANNEL_NDMP && (deviceType == 1 || deviceType == 2)) {
        int32_t multiplier = 1;
        StnzOptionGetInteger(&multiplier, deviceOptions(), "Device", "Write Transfer Multiplier", 1);
        t.lTransferMultiplier = multiplier;
    }
    // The product is formed in 64 bits so that a huge option value cannot overflow before the
    // comparison. A multiplier of 4 with 65536-byte blocks asks for 262144 bytes per buffer; a
    // product above the channel's limit falls back to 1.
    if (t.lTransferMultiplier < 1 || int64_t(t.lTransferMultiplier) * t.lBlockSize > kLargestBuffer) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Write transfer multiplier %ld refused, using 1",
                    long(t.lTransferMultiplier));
        t.lTransferMultiplier = 1;
    }
    t.lBufferSize = t.lTransferMultiplier * t.lBlockSize;
    // The value -1 means that no data has come yet; segmentIn replaces it at the first block.
    t.lStartTime = -1;
    DataChannelO* made = nullptr;
    if (DataChannelCreateTyped(&made, gtDevMgr.plugin, type, 0, t.bChannelCompression, t.lBufferSize,
                               &gtDevMgr.jobUnique, deviceOptions()) != 1 ||
        made == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Data Channel Connect: FAILURE");
        DevMgrChannelError();
        DevMgrDataChannelClose(DEVMGR_XFER_WRITE);
        return -1;
    }
    gtDevMgr.dataChannel = made;
    // The channel's own heartbeat is the default, so it stays the same when the option is not set.
    int32_t heartbeat = DataChannelGetHeartBeat(made);
    StnzOptionGetInteger(&heartbeat, deviceOptions(), "Device", "Polling Interval", heartbeat);
    DataChannelSetHeartBeat(made, heartbeat);
    // The release and listener hooks are set before connectChannel runs, so that they are in place
    // when the connection is made.
    if (type == DATA_CHANNEL_NDMP) {
        gtDevMgrMover.mode = DEVMGR_MOVER_MODE_BACKUP;
        DataChannelSetRelease(made, DevMgrNdmpRelease, nullptr);
        DataChannelSetListener(made, DevMgrNdmpConnectListener, nullptr);
    }
    // The object lives until the function returns, so it spans the connect, a failed connect
    // included, and the whole transfer.
    DevMgrStatsTransferEvents events(DEVMGR_EVENT_START_WRITE, DEVMGR_EVENT_STOP_WRITE);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "State: WRITE CONNECT");
    if (!connectChannel()) {
        DevMgrDataChannelClose(DEVMGR_XFER_WRITE);
        return -1;
    }
    // An estimate is made before the first block, since takeBlock compares the bytes written with
    // the re-estimate threshold from the start.
    DevMgrEndOfSegmentCalc(1);
    return DevMgrWriteTransfer();
}

int32_t DevMgrSegmentEnd(MsgMessageO* message, void*) {
    // A segment end from another process is swallowed as handled and changes nothing, so it cannot
    // end the segment being written.
    if (gtDevMgr.plugin == nullptr || MsgIsFrom(message, gtDevMgr.plugin) != 1)
        return eMsgWaitResultHandled;
    // Without a boolean body the earlier choice about reporting to the media manager stays in
    // force.
    if (message->body != nullptr && ObjCheckType(message->body, OBJ_BOOLEAN_MAGIC))
        gtTransferContext.bSendSegmentData = ObjGetBoolean(message->body) != 0;
    gtTransferContext.bGotEndSegment = 1;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got DEVMGR_SEGMENT_END_MSG (send segment data %s)",
                boolText(gtTransferContext.bSendSegmentData));
    return eMsgWaitResultHandled;
}

// Writes one channel buffer with a single driver call and returns the driver's status. The buffer
// must point at the headroom, as driverBuffer gives it. Failures are also passed to
// DevMgrMediaError here, so takeBlock can ignore the result.
int32_t DevMgrWriteDataOut(uint8_t* buffer) {
    DevMgrTransferContextT& t = gtTransferContext;
    // The requested test error is raised before the drive is called, so no block or byte is
    // counted for it.
    if (gtDevMgr.generateWriteError) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Been requested to generate a Write Error");
        DevMgrMediaError();
        return DEV_FAILED;
    }
    DevMgrBlockedStart();
    int32_t status = drv(&DevDriverOps::WriteData, buffer, t.lBufferSize);
    DevMgrBlockedStop();
    // Blocks are counted in media blocks, not buffers: with a multiplier of 4, one call adds 4.
    // The count rises whatever the status was.
    t.lBlocksInSegment += t.lTransferMultiplier;
    DevMgrStatsCountBytes(t.lBufferSize);
    switch (status) {
    case DEV_SUCCESS:
        break;
    case DEV_EOM_WARNING:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device write data out: EOM WARNING");
        // An end-of-media warning is not a failure: the write is kept and only the space estimate
        // drops to 0, which is the figure a running transfer reports if nothing updates it.
        t.llSpaceLeftEstimate = 0;
        if (t.bGotLastBlock)
            break;
        if (channel() != nullptr && DataChannelType(channel()) == DATA_CHANNEL_SHMEM) {
            ScopedObject<DevMgrEomWarningRequestO> warning;
            if (ObjCreate(warning.out(), DevMgrEomWarningRequestO, DEVMGR_EOM_WARNING_REQUEST_MAGIC,
                          DEVMGR_EOM_WARNING_REQUEST_FORMAT, MemGetDefaultPoolId()) == 1) {
                // The position is the stream offset just after this block. With a segment offset
                // of 1000000 and 65536 bytes counted, the plug-in is told 1065536.
                warning.p->position = t.llSegmentOffset + t.llSegmentDataWritten;
                DataChannelSetEOM(channel(), 1);
                MsgSendObject(gtDevMgr.plugin, DEVMGR_EOM_WARNING_REQUEST_MSG, warning.p);
                // This makes segmentIn pause in eomSyncDone before it takes another block. It is
                // set only when the request object could be made, as otherwise no request is sent
                // that could be answered.
                t.bWaitForSync = 1;
            }
        } else if (!t.bGotEndSegment) {
            // Channels other than shared memory get a plain message of no space left and no pause,
            // and only while the segment end has not yet arrived.
            DevMgrSendSpaceLeft(0);
        }
        break;
    case DEV_FAILED:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device write data out: FAILED");
        DevMgrMediaError();
        break;
    case DEV_END_OF_DATA:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device write data out: END OF DATA");
        DevMgrMediaError();
        break;
    default:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device write data out: UNKNOWN (%d)", int(status));
        DevMgrMediaError();
        break;
    }
    return status;
}

void DevMgrCloseWriteDataOut(void) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Close Write Data Out (BEGIN)");
    // A segment without data is not closed on the media, so an empty one leaves no trace there.
    if (gtTransferContext.llSegmentDataWritten > 0) {
        if (gtDevMgr.generateFilemarkError) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Been asked to generate a Filemark Error");
            DevMgrMediaError();
        } else if (drv(&DevDriverOps::CloseWriteSegment) != DEV_SUCCESS) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to close write segment");
            DevMgrMediaError();
        } else {
            // The block count restarts only after a successful close; after an error it keeps the
            // value it had.
            gtTransferContext.lBlocksInSegment = 0;
        }
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Close Write Data Out (END)");
}

// Builds the report of the ended segment and then moves the position and space figures on to the
// next one, so it must run once per segment. On success the caller owns the object in out; on
// failure it returns 0, and neither out nor the figures are changed.
int32_t DevMgrGenerateSegmentInfo(void** out) {
    DevMgrTransferContextT& t = gtTransferContext;
    DevMgrSegmentO* info = nullptr;
    if (ObjCreate(&info, DevMgrSegmentO, DEVMGR_SEGMENT_MAGIC, DEVMGR_SEGMENT_FORMAT,
                  MemGetDefaultPoolId()) != 1)
        return 0;
    int64_t space = DevMgrSpaceLeft(0);
    int32_t nowSeconds = now();
    info->unique = t.unique;
    info->offset = t.llSegmentOffset;
    info->dataWritten = t.llSegmentDataWritten;
    // Media used is the drop in free space since the segment began, which can differ from the
    // bytes sent. With 500000000 left at the start and 420000000 now, it is 80000000.
    info->mediaUsed = t.llSegmentLengthLeft - space;
    info->position = t.lSegmentPosition;
    info->blockSize = t.lBlockSize;
    // A time of -1 means that the clock was never started, and gives a duration of 0 instead of a
    // huge one.
    info->totalTime = t.lOpenTime == -1 ? 0 : nowSeconds - t.lOpenTime;
    info->transferTime = t.lStartTime == -1 ? 0 : nowSeconds - t.lStartTime;
    info->success = !t.bStop;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment Offset         %lld",
                static_cast<long long>(info->offset));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment DataTransfered %lld",
                static_cast<long long>(info->dataWritten));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment MediaUsed      %lld",
                static_cast<long long>(info->mediaUsed));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment lPosition      %ld", long(info->position));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment lTotalTime     %ld", long(info->totalTime));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment lTransferTime  %ld", long(info->transferTime));
    // The old position is already in the report. It is set to -1 first, so a driver that cannot
    // tell its position does not leave the old one standing.
    t.lSegmentPosition = -1;
    int32_t block = 0;
    drv(&DevDriverOps::GetPosition, &t.lSegmentPosition, &block);
    t.llSegmentLengthLeft = space;
    t.llSpaceLeftEstimate = space;
    *out = info;
    return 1;
}

void DevMgrSendSegmentData(void) {
    DevMgrTransferContextT& t = gtTransferContext;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Send Segment Data (BEGIN)");
    void* info = nullptr;
    // This runs even when no report goes to the media manager, because it also refreshes the
    // position and free space for the next segment.
    DevMgrGenerateSegmentInfo(&info);
    if (t.bSendSegmentData)
        DevMgrSendManagerMsg(DEVMGR_SEGMENT_DATA_MSG, t.bStop ? DEV_FAILED : DEV_SUCCESS, "", info, t.bStop);
    ObjRelease(&info);
    void* left = nullptr;
    ScopedObject<NdmpMoverGetStateReplyO> mover;
    // A paused mover changes the kind of reply: the plug-in gets a results object with sizes and
    // position in place of a single 64-bit number.
    if (DevMgrTraceMoverState(mover.out(), "Send Segment Data") && mover.p != nullptr &&
        mover.p->state == DEVMGR_MOVER_PAUSED) {
        auto* results = newObject<DevMgrNdmpTransferResultsO>(DEVMGR_NDMP_TRANSFER_RESULTS_MAGIC,
                                                              DEVMGR_NDMP_TRANSFER_RESULTS_FORMAT);
        if (results != nullptr) {
            results->written = t.llSegmentDataWritten;
            results->freeSpace = DevMgrEndOfSegmentCalc(0);
            results->startOfSegment = t.llSegmentOffset;
            // The position was refreshed by DevMgrGenerateSegmentInfo above, so this is the
            // drive's place after the segment, not where the segment began.
            results->position = t.lSegmentPosition;
            results->blockSize = t.lBlockSize;
            results->success = !t.bStop;
        }
        left = results;
    } else if (t.bStop) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Error send -1");
        // In the plain reply -1 stands for a stopped transfer, while 0 or more is the space left.
        left = ObjInt64New(-1);
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Estimated space left %lld",
                    static_cast<long long>(t.llSpaceLeftEstimate));
        left = ObjInt64New(t.llSpaceLeftEstimate);
    }
    if (gtDevMgr.plugin != nullptr)
        MsgSendObject(gtDevMgr.plugin, DEVMGR_SEGMENT_ENDED_MSG, left);
    ObjRelease(&left);
    // The offset and total take over the count before it is cleared. A segment at offset 0 with
    // 1000000 bytes makes the next one start at offset 1000000, unless the plug-in sends its own
    // offset.
    t.llSegmentOffset += t.llSegmentDataWritten;
    t.llTotalDataWritten += t.llSegmentDataWritten;
    t.llSegmentDataWritten = 0;
    t.lOpenTime = now();
    t.lStartTime = -1;
}

void DevMgrWriteData(void) {
    segmentIn();
}

int32_t DevMgrWriteTransfer(void) {
    return segmentsIn();
}

/* ---- The mover's side of the write path ---- */

namespace {

// Waits for bNdmpInactive, which DevMgrNdmpTransferEod sets once the mover has stopped after the
// last data of a segment.
int32_t ndmpInactiveDone(int32_t* result, void*) {
    if (gtTransferContext.bStop) {
        *result = -1;
        return 1;
    }
    if (!gtDevMgrMover.bNdmpInactive)
        return 0;
    *result = 1;
    return 1;
}

/* windowIndex - the override slot of the mover's address type, or -1 */
int32_t windowIndex() {
    switch (gtDevMgrMover.addressType) {
    case DEVMGR_MOVER_ADDRESS_LOCAL:
        return 0;
    case DEVMGR_MOVER_ADDRESS_TCP:
        return 1;
    case DEVMGR_MOVER_ADDRESS_IPC:
        return 2;
    default:
        return -1;
    }
}

} // namespace

// Sets how far the mover may write before it has to ask again. Either the window ends at the next
// re-estimate point, or it is left unbounded and the plug-in is told the space left.
int32_t DevMgrNdmpMoverSetWriteWindow(NdmpChannelO* connection) {
    DevMgrTransferContextT& t = gtTransferContext;
    constexpr uint64_t unbounded = ~uint64_t(0);
    int32_t slot = windowIndex();
    bool useWindow = false;
    if (slot >= 0 && !gtDevMgrMover.windowOverride[slot]) {
        // The option's default depends on the protocol: on for version 4 and later or when there
        // is no connection, off for an older or unknown version.
        bool modern =
            connection == nullptr || (connection->version != nullptr && connection->version->version >= 4);
        useWindow = DevMgrMoverServerOption("Backup Window", modern) != 0;
    }
    if (useWindow) {
        int32_t before = t.bNoMoreEstimates;
        DevMgrEndOfSegmentCalc(1);
        // The window is the distance to the next estimate. With a threshold of 10000000 and
        // 4000000 bytes written, the mover may write 6000000 more.
        uint64_t length = uint64_t(t.llReestimateThreshold - t.llSegmentDataWritten);
        if (t.bNoMoreEstimates) {
            // If the estimates had ended before this call, the final window has already been
            // given, and 0 tells the caller that there is no further one. If they ended just now,
            // this call sets that final window.
            if (before)
                return 0;
            if (!gtDevMgr.ndmpTransferActive)
                length = unbounded;
        }
        return DevMgrMoverSetWindow(0, length);
    }
    int32_t setWindow = DevMgrMoverServerOption("Set Default Backup Window", 1);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bSetWindow = %s", boolText(setWindow));
    if (setWindow && !DevMgrMoverSetWindow(0, unbounded))
        return 0;
    DevMgrSendSpaceLeft(1);
    return 1;
}

// No data passes through this loop; it only follows the mover's progress. It returns 0 after the
// segment's last data and -1 for a stopped transfer.
int32_t DevMgrWriteNdmpData(void) {
    DevMgrTransferContextT& t = gtTransferContext;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Enter DevMgrWriteNdmpData()");
    t.bGotLastBlock = 0;
    while (!t.bStop) {
        // Cleared in each round, so that the wait sees a new signal and not the one from the round
        // or segment before.
        gtDevMgrMover.bNdmpInactive = 0;
        if (waitUntil(ndmpInactiveDone) != 1) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Error waiting for DataTransferInactive");
            DevMgrChannelError();
            DevMgrMoverAbort();
        }
        // Going inactive does not by itself end the segment. Without the last-block flag the loop
        // waits for the next signal.
        if (t.bGotLastBlock)
            break;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "GotLastBlock %s GotEndTransfer %s", boolText(t.bGotLastBlock),
                boolText(t.bGotEndTransfer));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Exit DevMgrWriteNdmpData()");
    return t.bStop ? -1 : 0;
}

// Handles the NDMP counterpart of the block flags, sent as a message because the data bypasses
// takeBlock. Messages from a process other than the plug-in are swallowed, and a body of the wrong
// type is a channel error.
int32_t DevMgrNdmpTransferEod(MsgMessageO* message, void*) {
    if (DevMgrDeferForMover(message))
        return eMsgWaitResultNotHandled;
    if (gtDevMgr.plugin == nullptr || MsgIsFrom(message, gtDevMgr.plugin) != 1)
        return eMsgWaitResultHandled;
    if (message->body == nullptr || !ObjCheckType(message->body, DATA_CHANNEL_NDMP_TRANSFER_EOD_MAGIC)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Invalid object in DATA_CHANNEL_NDMP_TRANSFER_EOD_MSG");
        DevMgrChannelError();
        return -1;
    }
    DevMgrTransferContextT& t = gtTransferContext;
    auto* eod = static_cast<DataNdmpTransferEodO*>(message->body);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got EOD type %ld", long(eod->value));
    switch (eod->value) {
    case kEndTransfer:
        t.bGotEndTransfer = 1;
        [[fallthrough]];
    case kEndSegment:
        // The last-block flag is set before bNdmpInactive, because DevMgrWriteNdmpData checks it
        // as soon as the inactive signal wakes it.
        t.bGotLastBlock = 1;
        if (!DevMgrWaitMoverInactive("End of Request"))
            return -1;
        gtDevMgrMover.bNdmpInactive = 1;
        return eMsgWaitResultHandled;
    case kSegmentOffset:
        // The offset comes as a number in the message, so the byte decoding done in takeBlock is
        // not needed.
        t.llSegmentOffset = eod->amount;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device segment offset set to %lld",
                    static_cast<long long>(t.llSegmentOffset));
        return eMsgWaitResultHandled;
    case kNdmpTransfer: {
        if (!DevMgrWaitMoverInactive("NDMP Transfer"))
            return -1;
        /* A mover paused at the end of the media has not passed the mark: the data before it
         * go onto the new media first, and the mover's halt there gives the go-ahead. */
        ScopedObject<NdmpMoverGetStateReplyO> state;
        if (DevMgrTraceMoverState(state.out(), "NDMP Transfer") && state.p != nullptr &&
            state.p->state == DEVMGR_MOVER_PAUSED) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Mover waits for new media: the go-ahead is owed");
            // The debt is only noted here and no message goes to the plug-in yet; sending it now
            // would let the NDMP data start before the earlier data is on the media.
            gtDevMgrMover.bGoAheadOwed = 1;
            return eMsgWaitResultHandled;
        }
        sendNdmpEnabled();
        return eMsgWaitResultHandled;
    }
    default:
        return -1;
    }
}

// Shares the segment loop with DevMgrWriteTransfer, since segmentsIn picks the NDMP path from the
// channel type.
int32_t DevMgrWriteNdmpTransfer(void) {
    return segmentsIn();
}
