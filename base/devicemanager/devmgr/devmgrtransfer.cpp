/*
 * devmgrtransfer - a data transfer from assignment to its one completion report: the
 * assignment request (DEVMGR_DATA_TRANSFER_MSG, 2578, answered once with 2579), the
 * transfer wait, the space-left estimates shared with the write path, the blocked-time
 * record of driver calls, the three error markers and the end of a transfer with its
 * DEVMGR_DATA_TRANSFER_COMPLETE_MSG (2556).
 *
 * A transfer that was accepted ends exactly once: DevMgrEndTransfer (data path done) or the
 * death of the plug-in or job manager before it connected. Until then only the plug-in
 * named in the request may connect. The context gtTransferContext is zeroed at every
 * assignment, so the error flags of one transfer never leak into the next; so is the
 * driver's note of a media fault, which the transfer's media error logs (100003, "%s %s: %s"
 * with the machine, the drive and the driver's words) after its own record.
 *
 * When the transfer's mover is PAUSED at the end (it waits for new media), the end is
 * reported with 282 and the channel and the mover stay as they are, so the transfer goes
 * on with the next assignment.
 */
#include <string.h>
#include <time.h>

#include <string>

#include "core/datachannel.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/tracefile.h"
#include "devmgr.h"
#include "devmgrint.h"
#include "devmover.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "messages/nmgr.h"
#include "plugin/backstream.h"
#include "plugin/plgdatastats.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

// Runs a data transfer around the global gtTransferContext. DevMgrProcessDataTransfer checks an
// assignment, positions the medium, answers the request and calls DoDataTransfer, which blocks
// until the finished or the stop flag is set. Meanwhile the plug-in connects through
// DevMgrAcceptConnect, the space-left functions refresh the estimate sent to it, and the error
// markers raise the stop flag. DevMgrEndTransfer reports the completion before it sets the
// finished flag, so the waiting function cleans up only after the report has gone out. Blocked
// time of driver calls is gathered separately in gtDevMgrBlocked.
HV_TRACE_MODULE("DEVMGR")

using hv::ScopedObject;

DevMgrBlockedTimeT gtDevMgrBlocked = {};

using namespace devmgr;

namespace {

constexpr int32_t kDefaultBlockSize = 32768;
// Upper limit for a block size from the request as well as from the configuration, since the
// transfer buffer is allocated from it.
constexpr int32_t kLargestBlock = 64 * 1024 * 1024;
constexpr int32_t kLogicalEndBuffer = 1024;
constexpr int32_t kMoverPaused = 3;
constexpr int32_t kNetworkManager = 3;
constexpr int32_t kReachSeconds = 10;

const char* boolText(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

int64_t nowMs() {
    // The monotonic clock does not jump when the system time is set, so the difference of two
    // readings is a true duration.
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return int64_t(t.tv_sec) * 1000 + t.tv_nsec / 1000000;
}

// Rounds down to a multiple of the block size: with 32768-byte blocks, 100000 becomes 3 x 32768 =
// 98304. The default stands in while the context has no block size, which also avoids a division
// by zero.
int64_t wholeBlocks(int64_t bytes) {
    int64_t block = gtTransferContext.lBlockSize > 0 ? gtTransferContext.lBlockSize : kDefaultBlockSize;
    return bytes / block * block;
}

/* moverState - the state of the transfer's mover */
int32_t moverState(int32_t* state, const char* label) {
    ScopedObject<NdmpMoverGetStateReplyO> s;
    // A result of 0 means the state could not be read. An assignment is then refused, a running
    // transfer ends with a channel error, and the end of the wait treats the mover as not paused.
    if (!DevMgrTraceMoverState(s.out(), label) || s.p == nullptr)
        return 0;
    *state = s.p->state;
    return 1;
}

// Gives the log formats a real string even when no device or device name is set.
const char* driveName() {
    return gtDevMgr.device != nullptr && gtDevMgr.device->pszName != nullptr ? gtDevMgr.device->pszName
                                                                             : "(null)";
}

/* marker - the log record of an error marker, with the trace dump of the request */
void marker(int32_t logId, const char* what) {
    ObjStringO* dump = nullptr;
    // The request start is handed over only when one was noted; otherwise the dump is asked for
    // without a starting point.
    TraceDumpToString(&dump, gtDevMgr.haveRequestStart ? &gtDevMgr.requestStart : nullptr);
    const char* machine = MsgGetMachineName(MsgLocalAddress());
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s %s: had %s", machine != nullptr ? machine : "", driveName(),
                what);
    LogMessageWithContext(logId, 96, &gtDevMgr.jobUnique, dump, "%s %s: had %s",
                          machine != nullptr ? machine : "", driveName(), what);
    ObjRelease(&dump);
}

// Refuses an assignment with the same message type that accepts one, so a caller has to return
// straight afterwards to keep to a single answer.
void failAssignment(int32_t status, const char* text) {
    DevMgrSendManagerMsg(DEVMGR_DATA_TRANSFER_RETURN_MSG, status, text, nullptr, 1);
}

/* checkLogicalEnd - 269 when nothing is recorded at the segment start, else the read's result */
int32_t checkLogicalEnd() {
    // The driver's block size is saved, set to 0 for this one read and put back whatever the read
    // returned, so the probe leaves no trace in the driver's settings.
    int32_t oldSize = 0;
    drv(&DevDriverOps::GetBlockSize, &oldSize);
    drv(&DevDriverOps::SetBlockSize, 0);
    // The driver is told 1024 bytes, while the array is larger by DEVMGR_BLOCK_HEADROOM; the
    // transfer's block buffer is allocated with the same extra room.
    uint8_t buffer[DEVMGR_BLOCK_HEADROOM + kLogicalEndBuffer];
    int32_t length = 0;
    int32_t result = drv(&DevDriverOps::ReadHeader, buffer, kLogicalEndBuffer, &length);
    drv(&DevDriverOps::SetBlockSize, oldSize);
    return result;
}

// Condition for the wait in DoDataTransfer: 0 keeps waiting, 1 ends it. Stop is looked at first
// for the result, so a transfer that has both flags set gives -1 and not 10.
int32_t transferDone(int32_t* result, void*) {
    if (!gtTransferContext.bTransferFinished && !gtTransferContext.bStop)
        return 0;
    *result = gtTransferContext.bStop ? -1 : 10;
    return 1;
}

void numberRow(PlgScreenO* screen, int32_t layout, const char* label, int32_t value) {
    // The id is set to -1 before each call, so the second label does not start from the id of the
    // first.
    int32_t id = -1;
    PlgCreateLabel(screen, &id, layout, label);
    id = -1;
    PlgCreateIntegerLabel(screen, &id, layout, value);
}

/* logBlockedTime - the blocked-time record as a screen on log message 100013 */
void logBlockedTime() {
    ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    PlgSetScreenTitle(screen.p, LocaleGetStaticString("Device transfer statistics", 0));
    int32_t layout = -1, button = -1;
    if (PlgCreateRowColMgr(screen.p, &layout, 0, 2, 1) == 1) {
        const DevMgrBlockedTimeT& b = gtDevMgrBlocked;
        numberRow(screen.p, layout, LocaleGetStaticString("Transfers", 0), b.transfers);
        numberRow(screen.p, layout, LocaleGetStaticString("Time Blocked on device (msec)", 0),
                  b.blockedTotal);
        // Empty buckets get no row, so the screen shows just the ranges that occurred.
        for (int32_t k = 0; k < 16; ++k)
            if (b.buckets[k] > 0)
                numberRow(screen.p, layout, PlgBlockedHistogramLabel(k), b.buckets[k]);
        /* The histogram's last row is the one past 32767 milliseconds. */
        if (b.overRange > 0)
            numberRow(screen.p, layout, PlgBlockedHistogramLabel(16), b.overRange);
    }
    if (PlgCreatePushButton(screen.p, &button, 0, LocaleGetStaticString("  OK  ", 829)))
        PlgAddAction(screen.p, button, button, PLG_ACTION_CLOSE);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device transfer statistics: %ld transfers, %ld ms blocked",
                long(gtDevMgrBlocked.transfers), long(gtDevMgrBlocked.blockedTotal));
    // The screen is still owned here and is released by its scope after the log call.
    LogMessageWithContext(100013, 16, &gtDevMgr.jobUnique, screen.p, "%s", "Device transfer statistics");
}

} // namespace

/* ---- Blocked time of driver calls ---- */

void DevMgrBlockedReset(void) {
    // This clears gbGetStatistics as well as the counters, so whoever wants statistics must set
    // the flag after the reset.
    gtDevMgrBlocked = DevMgrBlockedTimeT{};
}

void DevMgrBlockedAdd(int32_t ms) {
    DevMgrBlockedTimeT& b = gtDevMgrBlocked;
    // Total and count include calls that fall outside the histogram; the buckets together with
    // overRange add up to transfers.
    b.blockedTotal += ms;
    b.transfers++;
    if (ms > 32767 || ms < 0) {
        b.overRange++;
        return;
    }
    // The bucket is the number of significant bits in ms. For 5 the mask goes down from 16384 to
    // 4, which takes 12 steps, and 15 - 12 = 3, the bucket for 4 to 7. For 0 the mask runs out
    // after 15 steps and leaves bucket 0; 16384 to 32767 stay in bucket 15.
    int32_t bucket = 15;
    for (int32_t mask = 16384; mask != 0 && (ms & mask) == 0; mask >>= 1)
        --bucket;
    b.buckets[bucket]++;
}

void DevMgrBlockedStart(void) {
    // There is one start time, so start and stop must come in pairs around a single driver call
    // and cannot be nested.
    if (gtDevMgrBlocked.gbGetStatistics)
        gtDevMgrBlocked.callStart = nowMs();
}

void DevMgrBlockedStop(void) {
    if (gtDevMgrBlocked.gbGetStatistics)
        DevMgrBlockedAdd(int32_t(nowMs() - gtDevMgrBlocked.callStart));
}

/* ---- Error markers ---- */

namespace {

/* the driver's words for its last media failure, until a media error logs them */
std::string gMediaFault;

} // namespace

void DevMgrNoteMediaFault(const char* reason) {
    // Keeps a copy of the words and replaces earlier ones; null empties the note, and then a media
    // error logs no reason.
    gMediaFault = reason != nullptr ? reason : "";
}

void DevMgrChannelError(void) {
    marker(100010, "channel error");
    // Setting bStop is what ends the wait in DoDataTransfer; the second flag only keeps the cause.
    gtTransferContext.bStop = 1;
    gtTransferContext.bChannelError = 1;
}

void DevMgrMediaError(void) {
    marker(100011, "media error");
    // Logged once: the note is cleared after use, so a second media error without a new fault does
    // not repeat the old reason.
    if (!gMediaFault.empty()) {
        const char* machine = MsgGetMachineName(MsgLocalAddress());
        LogMessageWithContext(100003, 96, &gtDevMgr.jobUnique, nullptr, "%s %s: %s",
                              machine != nullptr ? machine : "", driveName(), gMediaFault.c_str());
        gMediaFault.clear();
    }
    gtTransferContext.bStop = 1;
    // bMediaError also decides the completion report, where it sets flag1 and takes precedence
    // over the plain stop flag.
    gtTransferContext.bMediaError = 1;
    gtTransferContext.bHardwareError = 1;
}

void DevMgrTransferAborted(void) {
    // An abort after another stop adds nothing, so the first cause stays the recorded one and no
    // second marker is logged.
    if (gtTransferContext.bStop)
        return;
    marker(100012, "transfer aborted");
    gtTransferContext.bStop = 1;
    gtTransferContext.bAborted = 1;
}

/* ---- Space left ---- */

int32_t DevMgrGetSpaceLeft(int64_t* out, int32_t firstEstimate) {
    int64_t space = 0;
    int64_t value = 0;
    // Once the end of the medium has been seen, the driver is not asked again and the answer stays
    // 0 until an assignment clears the flag.
    if (gtTransferContext.bAtEndOfMedia) {
        space = 0;
    } else if (drv(&DevDriverOps::GetSpaceLeft, &value) == DEV_SUCCESS) {
        int64_t reserve = 0;
        drv(&DevDriverOps::GetMediaReserve, &reserve);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get space left returned %lld", static_cast<long long>(value));
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media reserve size %lld", static_cast<long long>(reserve));
        // The driver's reserve is held back from the plug-in: 5000000 bytes left with a reserve of
        // 2000000 give 3000000. If the reserve query fails, the value stays at its initial 0.
        space = value - reserve;
    } else {
        // Fallback for drivers that cannot tell the space left. It is also asked for a first
        // estimate, because its end-of-medium answer counts there too.
        int32_t result = drv(&DevDriverOps::GetPhysicalDataWritten, &value);
        if (result == DEV_AT_EOM) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "At EOM");
            gtTransferContext.bAtEndOfMedia = 1;
            space = 0;
        } else if (firstEstimate) {
            // A first estimate takes the whole assigned length, without subtracting what the
            // driver reports as written.
            space = gtTransferContext.llMediaLength;
        } else if (result == DEV_SUCCESS) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Get physical data writen returned %lld",
                        static_cast<long long>(value));
            space = gtTransferContext.llMediaLength - value;
        } else {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment length estimate - no device support");
            // Last resort, using the program's own count of written bytes.
            space = gtTransferContext.llMediaLength - gtTransferContext.llTotalDataWritten;
        }
    }
    // A reserve or a written amount larger than the space would give a negative number; callers
    // rely on 0 meaning full.
    if (space < 0)
        space = 0;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Space Left %llu", static_cast<unsigned long long>(space));
    *out = space;
    return 1;
}

// Starts from 0 and ignores the result, as the function behind it returns 1 on each path.
int64_t DevMgrSpaceLeft(int32_t firstEstimate) {
    int64_t space = 0;
    DevMgrGetSpaceLeft(&space, firstEstimate);
    return space;
}

void DevMgrSendSpaceLeft(int32_t infinite) {
    DevMgrTransferContextT& t = gtTransferContext;
    int64_t space = 0;
    // The largest number less what is written, so that adding the written bytes back does not
    // overflow. Otherwise a segment that has outgrown its estimate is reported with 0 remaining.
    if (infinite)
        space = INT64_MAX - t.llSegmentDataWritten;
    else if (t.llSpaceLeftEstimate - t.llSegmentDataWritten >= 0)
        space = t.llSpaceLeftEstimate - t.llSegmentDataWritten;
    ScopedObject<DevMgrSegmentSpaceLeftO> body(newObject<DevMgrSegmentSpaceLeftO>(
        DEVMGR_SEGMENT_SPACE_LEFT_MAGIC, DEVMGR_SEGMENT_SPACE_LEFT_FORMAT));
    if (body.p == nullptr)
        return;
    // The estimate counts from the start of the segment, the position from the start of the whole
    // stream. For an estimate of 1000, 400 written and an offset of 5000, the message carries
    // 1000, 5400 and 600.
    body.p->value = t.llSpaceLeftEstimate;
    body.p->position = t.llSegmentDataWritten + t.llSegmentOffset;
    body.p->remaining = space;
    if (gtDevMgr.plugin != nullptr)
        MsgSendObject(gtDevMgr.plugin, DEVMGR_SEGMENT_SPACE_LEFT_MSG, body.p);
    // An infinite figure is not logged as megabytes. A segment without data yet gets the shorter
    // text; later ones also tell how much was backed up.
    if (!infinite) {
        long mb = long(space / (1024 * 1024));
        if (t.llSegmentDataWritten == 0)
            LogMessageWithContext(100015, 16, &gtDevMgr.jobUnique, nullptr,
                                  "Sent Plugin space left estimate of %ld Mb", mb);
        else
            LogMessageWithContext(100016, 16, &gtDevMgr.jobUnique, nullptr,
                                  "Sent Plugin space left estimate of %ld Mb after backing up %ld Mb", mb,
                                  long(t.llSegmentDataWritten / (1024 * 1024)));
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "      Space estimate: segment remaining %lld",
                static_cast<long long>(space));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "                      segment length    %lld",
                static_cast<long long>(t.llMediaLength));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "                      current position  %lld",
                static_cast<long long>(t.llSegmentDataWritten + t.llSegmentOffset));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "                      data written      %lld",
                static_cast<long long>(t.llSegmentDataWritten));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "                      offset            %lld",
                static_cast<long long>(t.llSegmentOffset));
}

int64_t DevMgrEndOfSegmentCalc(int32_t send) {
    DevMgrTransferContextT& t = gtTransferContext;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "End Of Segment Calc (BEGIN)");
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Total data written %lld",
                static_cast<long long>(t.llSegmentDataWritten));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment Length left %lld",
                static_cast<long long>(t.llSegmentLengthLeft));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Old segment estimate %lld",
                static_cast<long long>(t.llSpaceLeftEstimate));
    int32_t infinite = 0;
    // The infinite setting is looked up only for a shared memory channel; with another channel
    // type, or before a channel exists, real estimates are sent.
    if (gtDevMgr.dataChannel != nullptr &&
        DataChannelType(static_cast<DataChannelO*>(gtDevMgr.dataChannel)) == DATA_CHANNEL_SHMEM)
        infinite = optionBoolean("Capacity", "Send Infinite", 0);
    // Adding the bytes already written turns the space from here on into an estimate for the whole
    // segment, comparable with the previous one. With 32768-byte blocks, 3300000 left and nothing
    // written give 100 blocks, 3276800.
    int64_t estimate = wholeBlocks(DevMgrSpaceLeft(0) + t.llSegmentDataWritten);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "      New estimate     : %lld", static_cast<long long>(estimate));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "      Existing estimate: %lld",
                static_cast<long long>(t.llSpaceLeftEstimate));
    // Not even one whole block fits, so the plug-in is told 0 and estimating stops for this
    // transfer.
    if (estimate <= 0) {
        t.llSpaceLeftEstimate = 0;
        if (send)
            DevMgrSendSpaceLeft(infinite);
        t.bNoMoreEstimates = 1;
    } else if (estimate == t.llSpaceLeftEstimate) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "New space left estimate is the same as the last estimate");
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                    estimate > t.llSpaceLeftEstimate ? "New space left estimate is bigger than last estimate"
                                                     : "New space left estimate is less than last estimate");
        t.llSpaceLeftEstimate = estimate;
        if (send)
            DevMgrSendSpaceLeft(infinite);
    }
    // An infinite segment needs no threshold, so this single round is enough.
    if (infinite)
        t.bNoMoreEstimates = 1;
    if (!t.bNoMoreEstimates) {
        // Stays 0 when the driver does not supply a warning size, and then a step of 0 or more is
        // accepted.
        int64_t warning = 0;
        drv(&DevDriverOps::GetSegmentWarning, &warning);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment warning size %lld", static_cast<long long>(warning));
        int32_t percentage = optionInteger("Capacity", "Reestimate Percentage", 75);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Reestimate percentage = %ld", long(percentage));
        int64_t remaining = wholeBlocks(t.llSpaceLeftEstimate - t.llSegmentDataWritten);
        // Divides before multiplying, which keeps large sizes from overflowing at the cost of a
        // small rounding. From 3276800 remaining at 75 percent the step is 32768 x 75 = 2457600.
        int64_t step = remaining / 100 * percentage;
        if (step >= warning) {
            // With nothing written, that step puts the next estimate at 2457600 bytes, exactly 75
            // blocks. Rounding to whole blocks keeps the threshold on a block boundary.
            t.llReestimateThreshold = wholeBlocks(t.llSegmentDataWritten + step);
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set Restimate Threshhold set to %lld",
                        static_cast<long long>(t.llReestimateThreshold));
        } else {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                        "Getting too close to the end of the segment to do re-estimates - Dont Reestimate");
            // The step is smaller than the warning size, so the threshold moves to the end of the
            // estimated space and no further estimates are made.
            t.llReestimateThreshold = t.llSegmentDataWritten + remaining;
            t.bNoMoreEstimates = 1;
        }
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "End Of Segment Calc (END)");
    // May be negative when more was written than the estimate allows; unlike the message to the
    // plug-in, the result is not limited to 0.
    return t.llSpaceLeftEstimate - t.llSegmentDataWritten;
}

/* ---- Assignment ---- */

/* primeNetworkManager - asks the local network manager for the name behind each of the plug-in
 * machine's addresses in turn until one is answered; the answers are not used here, they only
 * make the machine known to the network manager before it is asked after it */
void primeNetworkManager(DevMgrDataTransferO* request) {
    void* found = nullptr;
    // The client information is an optional extension on the request. Without it the priming is
    // skipped, and the reach test goes on as usual.
    if (!ObjCheckType(request->clientInfo, LIST_MAGIC) ||
        !ListGetExtensionItem(&found, request->clientInfo, DEVMGR_CLIENT_INFO_MAGIC) || found == nullptr)
        return;
    ScopedObject<DevMgrClientInfoO> info(static_cast<DevMgrClientInfoO*>(found));
    ScopedObject<MsgAddressO> manager;
    if (!ObjCheckType(info.p->nets, LIST_MAGIC) ||
        MsgCreateAddress(manager.out(), MsgGetMachineName(MsgLocalAddress()), kNetworkManager) != 1)
        return;
    for (ListNodeO* node = info.p->nets->first; node != nullptr; node = node->next) {
        if (!ObjCheckType(node->item, NET_ADDRESS_MAGIC))
            continue;
        ScopedObject<NmgrMachineNameRequestO> ask(newObject<NmgrMachineNameRequestO>(
            NMGR_MACHINE_NAME_REQUEST_MAGIC, NMGR_MACHINE_NAME_REQUEST_FORMAT));
        if (ask.p == nullptr)
            return;
        ask.p->address = *static_cast<NetAddressT*>(node->item);
        void* answer = nullptr;
        // The timeout applies to each address, so three addresses without an answer can hold the
        // caller for 30 seconds before the reach test sends its own request.
        int32_t got =
            MsgWaitInterchangeTimeoutInternal(&answer, manager.p, NMGR_MACHINE_NAME_REQUEST_MSG, ask.p,
                                              NMGR_MACHINE_NAME_RESULT_MSG, 0, kReachSeconds);
        auto* result = got == 1 && ObjCheckType(answer, NMGR_MACHINE_NAME_RESULT_MAGIC)
                           ? static_cast<NmgrMachineNameResultO*>(answer)
                           : nullptr;
        // An answer that says no, or one of the wrong type, moves on to the next address in the
        // same way as a timeout.
        bool named = result != nullptr && result->success != 0;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Machine name request for a plugin address: %s",
                    named && result->name != nullptr ? result->name : "none");
        ObjRelease(&answer);
        if (named)
            return;
    }
}

int32_t DevMgrCanReachPlugin(DevMgrDataTransferO* request) {
    MsgAddressO* plugin = request != nullptr ? request->plugin : nullptr;
    if (plugin == nullptr)
        return 0;
    // A plug-in on this machine needs no network, so neither the priming nor the status request is
    // sent.
    if (MsgIsLocalMachine(plugin) == 1)
        return 1;
    primeNetworkManager(request);
    NetAddressT net{};
    if (MsgPreferredNet(plugin, &net) != 1)
        return 0;
    ScopedObject<MsgAddressO> manager;
    if (MsgCreateAddress(manager.out(), MsgGetMachineName(plugin), kNetworkManager) != 1)
        return 0;
    ScopedObject<NmgrMachineStatusRequestO> ask(newObject<NmgrMachineStatusRequestO>(
        NMGR_MACHINE_STATUS_REQUEST_MAGIC, NMGR_MACHINE_STATUS_REQUEST_FORMAT));
    auto* item = newObject<NmgrMachineStatusO>(NMGR_MACHINE_STATUS_MAGIC, NMGR_MACHINE_STATUS_FORMAT);
    if (ask.p == nullptr || item == nullptr ||
        !ListCreateFromPool(&ask.p->machines, 0, MemGetDefaultPoolId())) {
        // Until it is pushed onto the list the item belongs to this function and has to be
        // released here; the request is released by its scope.
        ObjRelease(&item);
        return 0;
    }
    item->name = StrDuplicateIntoPool(MsgGetMachineName(plugin), MemGetDefaultPoolId());
    ListPushLastItem(ask.p->machines, &item);
    void* answer = nullptr;
    int32_t got = MsgWaitInterchangeTimeoutInternal(&answer, manager.p, NMGR_MACHINE_STATUS_REQUEST_MSG,
                                                    ask.p, NMGR_MACHINE_STATUS_RESULTS_MSG, 0, kReachSeconds);
    ObjRelease(&answer);
    // An answer is enough, whatever status it carries: it proves that the network manager on the
    // plug-in's machine can be reached.
    return got == 1;
}

int32_t DevMgrProcessDataTransfer(void* body) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Data Transfer message (BEGIN)");
    if (body == nullptr || !ObjCheckType(body, DEVMGR_DATA_TRANSFER_MAGIC)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got a '%s' not a DevMgrDataTransferO",
                    body != nullptr ? ObjNameFromObject(body) : "(null)");
        // The type is checked before the cast, and a bad body is still answered, since the sender
        // waits for one return message.
        failAssignment(DEV_FAILED, "Invalid data request object");
        return eMsgWaitResultHandled;
    }
    auto* request = static_cast<DevMgrDataTransferO*>(body);
    if (!DevMgrCanReachPlugin(request)) {
        failAssignment(DEV_PLUGIN_UNREACHABLE, "Unable to contact plugin");
        return eMsgWaitResultHandled;
    }
    // Tested after the reach check, which may wait on the network, so a state that changed in the
    // meantime is still seen. Nothing on the device has been touched up to here.
    if (gtDevMgr.state != DEVMGR_STATE_OPEN_IDLE) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "We were not ready for that request");
        failAssignment(DEV_FAILED, "Device is busy");
        return eMsgWaitResultHandled;
    }
    if (request->blockSize < 0 || request->blockSize > kLargestBlock || request->segmentLength < 0) {
        /* a size from outside the process never sizes the buffer unchecked */
        failAssignment(DEV_FAILED, "Invalid data request object");
        return eMsgWaitResultHandled;
    }
    int32_t segment = 0, block = 0;
    // Going back to an earlier segment, or not knowing the position, makes the end-of-medium note
    // stale. Without this the space would be reported as 0 on a tape that has room again.
    if (drv(&DevDriverOps::GetPosition, &segment, &block) != DEV_SUCCESS || request->segmentNumber < segment)
        gtTransferContext.bAtEndOfMedia = 0;
    // Starts as a failure, so a requested position error takes the same path as a real one.
    int32_t result = DEV_FAILED;
    if (gtDevMgr.generatePositionError)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Been asked to generate a Position Error");
    else
        result = drv(&DevDriverOps::PositionSegment, request->segmentNumber);
    if (result != DEV_SUCCESS) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Position segment failed");
        failAssignment(result, "Position failed");
        return eMsgWaitResultHandled;
    }
    // Starts as blank, so a request without the check passes both tests below.
    result = DEV_BLANK_MEDIA;
    if (request->checkLogicalEnd)
        result = checkLogicalEnd();
    // A successful read or an end-of-data result means the spot is not blank, and the assignment
    // is refused. Other results apart from blank are passed on as the error they are.
    if (result == DEV_SUCCESS || result == DEV_END_OF_DATA) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Not at logical end of media");
        failAssignment(DEV_NOT_AT_EOD, "Not at logical end of media");
        return eMsgWaitResultHandled;
    }
    if (result != DEV_BLANK_MEDIA) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Error checking at LEOM");
        failAssignment(result, "Error checking LEOM");
        return eMsgWaitResultHandled;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Positioned to segment %ld", long(request->segmentNumber));
    int32_t blockSize = request->blockSize;
    // A size of 0 asks for the configured default. A configured value outside 1 to 64 MB is
    // replaced by 32768, so the size is positive and bounded from here on.
    if (blockSize == 0) {
        blockSize = optionInteger("Device", "Block Size", kDefaultBlockSize);
        if (blockSize <= 0 || blockSize > kLargestBlock)
            blockSize = kDefaultBlockSize;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Use the default device block size of %ld", long(blockSize));
    }
    gtDevMgr.blockSize = blockSize;
    drv(&DevDriverOps::SetBlockSize, blockSize);
    int32_t protect = 0;
    drv(&DevDriverOps::IsWriteProtected, &protect);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media is Write Protected = %s", boolText(protect));
    // Must precede the space query, which falls back on this length when the driver has no figure.
    // DoDataTransfer zeroes the context afterwards and sets the length again.
    gtTransferContext.llMediaLength = request->segmentLength;
    int64_t space = DevMgrSpaceLeft(1);
    // A full medium is named before write protection. Neither refuses the assignment: the status
    // goes out with the answer and the transfer is still set up.
    int32_t status = space == 0 ? DEV_AT_EOM : protect ? DEV_WRITE_PROTECTED : DEV_SUCCESS;
    // The mover is asked before the answer is sent, because a lost mover must still be able to
    // refuse the assignment.
    int32_t mover = 0;
    if (!moverState(&mover, "DoDataTransfer")) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Lost Mover Channel");
        failAssignment(DEV_FAILED, "Lost Mover Channel");
        return eMsgWaitResultHandled;
    }
    DevMgrSendManagerMsg(DEVMGR_DATA_TRANSFER_RETURN_MSG, status, "", nullptr, 0);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Ready to do data transfer");
    // Does not return until the transfer is over, so this handler stays active for its whole
    // duration.
    return DoDataTransfer(mover, request);
}

int32_t DoDataTransfer(int32_t mover, DevMgrDataTransferO* request) {
    // Saved across the reset below, which would otherwise forget that the medium is full.
    int32_t atEnd = gtTransferContext.bAtEndOfMedia;
    gtTransferContext = DevMgrTransferContextT{};
    gMediaFault.clear();
    gtTransferContext.bAtEndOfMedia = atEnd; /* a property of the media, not of the transfer */
    gtDevMgr.state = DEVMGR_STATE_DATA_TRANSFER_PENDING;
    if (mover == kMoverPaused) {
        // A paused mover already has its channel, so the transfer skips the pending state and the
        // plug-in's connect. The message to self gets the data path going once this function
        // waits.
        gtDevMgr.state = DEVMGR_STATE_DATA_TRANSFER;
        MsgSendObjectToSelf(DEVMGR_NDMP_TRANSFER_GO_ACTIVE_MSG, nullptr);
    } else {
        // The reset comes first because it also clears the flag set next. A transfer continued
        // from a paused mover skips both, so its statistics run on over the change of media.
        DevMgrBlockedReset();
        gtDevMgrBlocked.gbGetStatistics = optionBoolean("Statistics", "Device", 0);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "gbGetStatistics = %s", boolText(gtDevMgrBlocked.gbGetStatistics));
    DevMgrTransferContextT& t = gtTransferContext;
    t.lBlockSize = gtDevMgr.blockSize > 0 ? gtDevMgr.blockSize : kDefaultBlockSize;
    if (mover == kMoverPaused) {
        /* the paused mover goes on with records of the block size on the kept channel */
        t.lTransferMultiplier = 1;
        t.lBufferSize = t.lBlockSize;
    }
    // Freed at the end of this function. The size is worked out in 64 bits and includes the extra
    // room in front of or behind the block.
    t.pBlockBuffer =
        MemTryAllocateFromPool(int64_t(DEVMGR_BLOCK_HEADROOM) + t.lBlockSize, MemGetDefaultPoolId());
    ObjRelease(&gtDevMgr.plugin);
    // The request owns the address, so a reference of its own is taken before the pointer is kept
    // beyond the request.
    ObjIncRefCount(request->plugin);
    gtDevMgr.plugin = request->plugin;
    // Without this notice a plug-in that dies before connecting would leave the wait below without
    // an end.
    ProcInformOnDeath(gtDevMgr.plugin);
    t.bSendSegmentData = 1;
    t.bChannelCompression = request->compression;
    t.lSegmentPosition = request->segmentNumber;
    t.llSegmentLengthLeft = request->segmentLength;
    t.llMediaLength = request->segmentLength;
    t.llSegmentOffset = request->streamOffset;
    // Last byte of the segment within the stream, inclusive: an offset of 1000 and a length of 500
    // give 1499.
    t.llSegmentLastByte = request->streamOffset + request->segmentLength - 1;
    t.unique = request->unique;
    t.lOpenTime = t.lStartTime = int32_t(time(nullptr));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment Length %lld", static_cast<long long>(t.llMediaLength));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment Offset %lld", static_cast<long long>(t.llSegmentOffset));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment Position %ld", long(t.lSegmentPosition));
    if (gtDevMgrMover.bOffsetMismatch) {
        /* an NDMP continue at another offset left this segment already ended */
        t.bGotEndSegment = 1;
        t.bGotLastBlock = 1;
        // The mismatch applies to one segment, so it is cleared as soon as it has been passed on
        // to the context.
        gtDevMgrMover.bOffsetMismatch = 0;
    }
    t.bTransferFinished = 0;
    // Other code sets the finished or stop flag during this wait, which is why the context is
    // global. The result is only traced; what follows looks at the flags themselves.
    int32_t result = MsgWaitOnCallbackWithTimeout(transferDone, nullptr, nullptr);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Data transfer wait ended (%ld)", long(result));
    int32_t after = 0;
    /* The completion has gone out: requests that come while the mover is asked wait. */
    gtDevMgr.windingUp = 1;
    // A stopped transfer does not ask the mover at all, and a state that cannot be read counts as
    // not paused. In both cases the channel is released.
    bool keepChannel = !t.bStop && moverState(&after, "Data transfer wait ended") && after == kMoverPaused;
    gtDevMgr.windingUp = 0;
    if (!keepChannel) /* a transfer that ended paused goes on, on new media, over the same channel */
        ObjRelease(&gtDevMgr.dataChannel);
    // The death notice is cancelled while the address is still held; releasing it first would
    // leave nothing to cancel with.
    ProcCancelInformOnDeath(gtDevMgr.plugin);
    ObjRelease(&gtDevMgr.plugin);
    MemFreeInternal(&t.pBlockBuffer);
    // An exit requested during the transfer must survive, so the state goes back to idle only when
    // it is not EXIT; the result -1 then passes the exit on.
    if (gtDevMgr.state != DEVMGR_STATE_EXIT)
        gtDevMgr.state = DEVMGR_STATE_OPEN_IDLE;
    return gtDevMgr.state == DEVMGR_STATE_EXIT ? -1 : eMsgWaitResultHandled;
}

/* ---- Completion ---- */

int32_t DevMgrGenerateTransferInfo(DevMgrDataTransferCompleteO** out, int32_t mode) {
    DevMgrTransferContextT& t = gtTransferContext;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Generate Transfer Info (BEGIN)");
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Transfer mode = '%d'", int(mode));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "gtTransferContext.lOpenTime = '%ld'", long(t.lOpenTime));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "gtTransferContext.llSegmentDataWritten = '%lld'",
                static_cast<long long>(t.llSegmentDataWritten));
    auto* info = newObject<DevMgrDataTransferCompleteO>(DEVMGR_DATA_TRANSFER_COMPLETE_MAGIC,
                                                        DEVMGR_DATA_TRANSFER_COMPLETE_FORMAT);
    // On this path *out stays untouched, so callers set their pointer to null first and send the
    // completion without details.
    if (info == nullptr)
        return 0;
    int32_t segment = 0, block = 0;
    // When the driver cannot tell its position the field keeps the value the new object came with,
    // and the report goes out all the same.
    if (drv(&DevDriverOps::GetPosition, &segment, &block) == DEV_SUCCESS)
        info->third = segment;
    // The two flags exclude each other: a media error sets only the first, while a channel error
    // or an abort sets the second.
    if (t.bMediaError)
        info->flag1 = 1;
    else if (t.bStop)
        info->flag2 = 1;
    // In other modes no data was moved, so error count, space and byte count are left as created.
    if (mode == DEVMGR_XFER_WRITE || mode == DEVMGR_XFER_READ) {
        int32_t errors = 0;
        if (mode == DEVMGR_XFER_WRITE) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Total data written is %lld",
                        static_cast<long long>(t.llTotalDataWritten));
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Segment Length %lld",
                        static_cast<long long>(t.llMediaLength));
            drv(&DevDriverOps::GetWriteErrors, &errors);
        } else {
            drv(&DevDriverOps::GetReadErrors, &errors);
        }
        info->transferErrors = errors;
        int64_t space = DevMgrSpaceLeft(1);
        int64_t threshold = 0;
        // Space below the driver's discard threshold is not worth using: with 600000 bytes left
        // and a threshold of 1000000 the report says 0.
        if (drv(&DevDriverOps::GetMediaDiscardThreshold, &threshold) == DEV_SUCCESS && threshold > space) {
            if (mode == DEVMGR_XFER_WRITE)
                ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Discard threshold %lld passed",
                            static_cast<long long>(threshold));
            space = 0;
        }
        info->first = space;
        info->bytes = mode == DEVMGR_XFER_WRITE ? t.llTotalDataWritten : t.llTotalDataRead;
    }
    char* media = nullptr;
    // The string is handed to the report object and is not freed here.
    if (drv(&DevDriverOps::GetMediaString, &media) == DEV_SUCCESS && media != nullptr)
        info->mediaType = media;
    // Not each driver has this call, and it is made directly with the device, so the pointer is
    // tested first.
    if (gtDevMgr.driver.IsWorm != nullptr)
        info->last = gtDevMgr.driver.IsWorm(gtDevMgr.device);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "SpaceLeft      = %lld", static_cast<long long>(info->first));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "TransferErrors = %ld", long(info->transferErrors));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "lPosition      = %ld", long(info->third));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bHardwareError = %s", boolText(info->flag1));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "bAborted       = %s", boolText(info->flag2));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Generate Transfer Info (END)");
    *out = info;
    return 1;
}

int32_t DevMgrAcceptConnect(MsgMessageO* message, int32_t mode, int32_t stateErrorType,
                            int32_t* handlerResult) {
    char name[80];
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got '%s' in state '%s'",
                MsgNameWithBuffer(message->type, name, int32_t(sizeof name)),
                DevMgrStateName(gtDevMgr.state));
    if (gtDevMgr.plugin == nullptr || MsgIsFrom(message, gtDevMgr.plugin) != 1) {
        /* Checked before anything changes: a stranger leaves the waiting transfer as it was. */
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Connection %s request from wrong plugin",
                    mode == DEVMGR_XFER_READ ? "read" : "write");
        DevMgrSendError(message, DEVMGR_CONNECTION_REFUSED_MSG, 0, "Wrong plugin");
        *handlerResult = eMsgWaitResultHandled;
        return 0;
    }
    // The right plug-in at the wrong time gets the error type chosen by the caller, and the
    // handler result is -1 instead of handled.
    if (gtDevMgr.state != DEVMGR_STATE_DATA_TRANSFER_PENDING) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Wrong state for message");
        DevMgrSendError(message, stateErrorType, 0, "Not in correct state");
        *handlerResult = -1;
        return 0;
    }
    // Leaving the pending state here makes a second connect request fail the state test above.
    gtDevMgr.state = DEVMGR_STATE_DATA_TRANSFER;
    return 1;
}

void DevMgrDataChannelClose(int32_t mode) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Data Channel Close (BEGIN)");
    if (gtDevMgr.dataChannel != nullptr) {
        auto* channel = static_cast<DataChannelO*>(gtDevMgr.dataChannel);
        // Statistics are read from the channel, so they must be logged before it is released.
        PlgDataChannelLogStatistics(
            channel, LocaleGetStaticString("Plugin data transfer statistics (Device side)", 0));
        DataChannelRelease(&channel);
        // The release works on a local pointer, so the global one is cleared by hand;
        // DoDataTransfer releases it again later and must not find the old address.
        gtDevMgr.dataChannel = nullptr;
    }
    if (gtDevMgrBlocked.gbGetStatistics)
        logBlockedTime();
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Data channel closed, xfer mode = '%d'", int(mode));
    DevMgrDataTransferCompleteO* info = nullptr;
    DevMgrGenerateTransferInfo(&info, mode);
    // A reset file mark is reported ahead of a general failure, so it stays visible even when the
    // transfer was stopped as well.
    int32_t status = gtTransferContext.bResetFilemark ? DEV_RESET_FILEMARK
                     : gtTransferContext.bStop        ? DEV_FAILED
                                                      : DEV_SUCCESS;
    // Sent even when the details could not be built, because the manager counts on one completion
    // for the transfer.
    DevMgrSendManagerMsg(DEVMGR_DATA_TRANSFER_COMPLETE_MSG, status, "", info, status != DEV_SUCCESS);
    ObjRelease(&info);
    // The plug-in hears of the closed connection after the manager has been told the result.
    if (gtDevMgr.plugin != nullptr)
        MsgSendObject(gtDevMgr.plugin, DEVMGR_DATA_CONNECTION_CLOSED_MSG, nullptr);
}

int32_t DevMgrEndTransfer(int32_t mode) {
    int32_t mover = 0;
    // The mover is asked only when nothing has stopped the transfer yet. Losing it sets bStop, so
    // the next test takes the failure path.
    if (!gtTransferContext.bStop && !moverState(&mover, "transfering data to/from plugin"))
        DevMgrChannelError();
    if (gtTransferContext.bStop) {
        DevMgrDataChannelClose(mode);
        // bTransferFinished is not set here; bStop alone ends the wait in DoDataTransfer.
        return -1;
    }
    if (mover == kMoverPaused) {
        // Only the manager is told about a pause. The channel stays open, its statistics are not
        // logged yet, and the plug-in gets no closed message.
        DevMgrDataTransferCompleteO* info = nullptr;
        DevMgrGenerateTransferInfo(&info, mode);
        DevMgrSendManagerMsg(DEVMGR_DATA_TRANSFER_COMPLETE_MSG, DEV_MOVER_PAUSED, "", info, 0);
        ObjRelease(&info);
    } else {
        DevMgrDataChannelClose(mode);
    }
    // Set last: the wait may end as soon as this is seen, and the cleanup behind it releases the
    // plug-in address used for the messages above.
    gtTransferContext.bTransferFinished = 1;
    return 0;
}
