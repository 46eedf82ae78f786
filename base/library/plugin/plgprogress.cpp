/*
 * NAME
 *      plgprogress - job progress in shared memory, and monitors that read it
 *
 * SUMMARY
 *      The buffer is written by the plug-in that owns it and read by monitors in other
 *      processes without a lock; every field is read whole, little-endian, through the
 *      byte helpers. A buffer is only used once its offset and its size field are known to
 *      lie inside the attached block: both came from another process.
 *
 * DESCRIPTION
 *      Rates: the active time is the elapsed time less every wait (including one in
 *      progress). Each update with new active time adds {interval, bytes moved} to a ring
 *      of four; the current rate is the mean over the ring of bytes * 1000 / interval (an
 *      empty slot counts 0), so the first three updates read low. The average is bytes over
 *      the whole active time; the peak is the highest current or average rate seen. A
 *      complete transfer reads current rate 0 and keeps everything else.
 */
#include "plugin/plgprogress.h"

#include <string.h>

#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

// Turns an address or an offset into a monitor object, reads the counters behind it and works out
// transfer rates. PlgMonitorAttach finds the offset, has PlgMonitorBufferAtInternal check it
// against the attached block, and has PlgMonitorCreateInternal wrap the resulting pointer. The
// accessors then read the owner's live fields through that pointer, while PlgMonitorProgressUpdate
// keeps its history in the monitor itself, so two monitors on one buffer measure independently.
// PlgMonitorDetach comes last, since it gives up the attachment and clears the pointer the
// accessors depend on.
HV_TRACE_MODULE("PLGLIB")

namespace {

using hv::ScopedObject;

// The buffer test matters as much as the type: PlgMonitorDetach clears the pointer before it
// releases the object, so a monitor that is still referenced elsewhere fails here and the
// accessors return 0 or null.
bool isMonitor(const PlgMonitorO* monitor) {
    return ObjCheckType(monitor, PLG_MONITOR_MAGIC) && monitor->buffer != nullptr;
}

// Zero stands both for an unusable monitor and for a field that holds zero; the result alone does
// not tell them apart.
int64_t field64(const PlgMonitorO* monitor, int at) {
    return isMonitor(monitor) ? int64_t(hv::GetLe64(monitor->buffer + at)) : 0;
}

bool allocate(ObjDataT* data, int32_t size) {
    data->data = MemAllocateFromPool(size, MemGetDefaultPoolId());
    if (data->data == nullptr)
        return false;
    // The zeros are the starting state of the rate sums: peak 0, previous bytes 0, and interval 0
    // in a ring slot, which marks the slot as empty.
    memset(data->data, 0, size_t(size));
    data->size = size;
    return true;
}

/* processManager - the local process manager's address (a new reference), or null */
MsgAddressO* processManager() {
    MsgAddressO* manager = nullptr;
    return MsgCreateAddress(&manager, SysLocalMachineName(), 1) ? manager : nullptr;
}

/* attachedOffset - the offset of the watched process's buffer in the block, or -1 */
int64_t attachedOffset(MsgAddressO* address) {
    ModuleTrace(301, 0, TRACE_LIBNORMAL, "Send PMGR_ATTACH_TO_PROGRESS_MSG");
    ScopedObject<PmgrAttachProgressO> request;
    ScopedObject<MsgAddressO> manager(processManager());
    if (manager.p == nullptr || !ObjCreate(request.out(), PmgrAttachProgressO, PMGR_ATTACH_PROGRESS_MAGIC,
                                           PMGR_ATTACH_PROGRESS_FORMAT, MemGetDefaultPoolId()))
        return -1;
    // The request stores the pointer, so the count is raised for it and the caller's own reference
    // is left as it was.
    ObjIncRefCount(address);
    request.p->address = address;
    ScopedObject<PmgrAttachResultO> answer;
    if (!MsgWaitInterchangeInternal(reinterpret_cast<void**>(answer.out()), manager.p,
                                    PMGR_ATTACH_TO_PROGRESS_MSG, request.p, PMGR_ATTACH_RESULT_MSG,
                                    PMGR_ATTACH_RESULT_MAGIC) ||
        !ObjCheckType(answer.p, PMGR_ATTACH_RESULT_MAGIC) || answer.p->success != 1) {
        ModuleTrace(302, 1, TRACE_ALWAYS, "Failed to get attachment information");
        return -1;
    }
    // Passed on as received: PlgMonitorAttach takes a negative number as failure, and
    // PlgMonitorBufferAtInternal tests the rest.
    return answer.p->offset;
}

// Gives back one attachment counted by the process manager. No answer is awaited, and if the
// request cannot be built the caller is not told.
void detachFrom(MsgAddressO* address) {
    ScopedObject<PmgrDetachProgressO> request;
    ScopedObject<MsgAddressO> manager(processManager());
    if (manager.p == nullptr || !ObjCreate(request.out(), PmgrDetachProgressO, PMGR_DETACH_PROGRESS_MAGIC,
                                           PMGR_DETACH_PROGRESS_FORMAT, MemGetDefaultPoolId()))
        return;
    ObjIncRefCount(address);
    request.p->address = address;
    MsgSendObject(manager.p, PMGR_DETACH_FROM_PROGRESS_MSG, request.p);
}

} // namespace

extern "C" {

uint8_t* PlgMonitorBufferAtInternal(int64_t offset) {
    int64_t size = ProcShmSize();
    auto* base = static_cast<uint8_t*>(ProcShmAddress(0));
    // This test comes first because the size field itself lies in the buffer: reading it before
    // the fixed part is known to fit could run past the block.
    if (base == nullptr || offset < 8 || offset + PLG_PROGRESS_USER_AT > size) {
        ModuleTrace(303, 1, TRACE_ALWAYS, "Progress buffer at offset %ld does not fit", long(offset));
        return nullptr;
    }
    // The 32-bit field is widened, so a huge value stays large and positive and is refused by the
    // comparison below.
    int64_t length = hv::GetLe32(base + offset + PLG_PROGRESS_SIZE_AT);
    // The size field leaves out the buffer's first 8 bytes. At offset 1000 a length of 500 needs a
    // block of at least 1508 bytes.
    if (length < PLG_PROGRESS_INFO_SIZE || offset + 8 + length > size) {
        ModuleTrace(303, 1, TRACE_ALWAYS, "Progress buffer at offset %ld does not fit", long(offset));
        return nullptr;
    }
    return base + offset;
}

// A null buffer gives a null monitor, so callers can pass the result of PlgMonitorBufferAtInternal
// straight in. The monitor borrows the buffer but counts its own reference to the address; a null
// address means there is no attachment to give back later. Without statistics the accessors still
// work, but PlgMonitorProgressUpdate returns null.
PlgMonitorO* PlgMonitorCreateInternal(MsgAddressO* address, uint8_t* buffer, int32_t withStatistics) {
    ScopedObject<PlgMonitorO> monitor;
    if (buffer == nullptr ||
        !ObjCreate(monitor.out(), PlgMonitorO, PLG_MONITOR_MAGIC, PLG_MONITOR_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    if (withStatistics && (!allocate(&monitor.p->statistics, PLG_STAT_COUNT * 8) ||
                           !allocate(&monitor.p->ring, PLG_MONITOR_RING_SLOTS * 16)))
        return nullptr;
    if (address != nullptr) {
        ObjIncRefCount(address);
        monitor.p->address = address;
    }
    monitor.p->buffer = buffer;
    return monitor.take();
}

PlgMonitorO* PlgMonitorAttach(MsgAddressO* address) {
    ModuleTrace(304, 0, TRACE_LIBNORMAL, "Attaching to progress memory");
    if (address == nullptr) {
        auto* own = static_cast<uint8_t*>(ProcGetProgressBuffer());
        auto* base = static_cast<uint8_t*>(ProcShmAddress(0));
        if (own == nullptr || base == nullptr)
            return nullptr;
        // The pointer is turned back into an offset so that the process's own buffer goes through
        // the same bounds checks as a foreign one.
        return PlgMonitorCreateInternal(nullptr, PlgMonitorBufferAtInternal(own - base), 1);
    }
    if (!ObjCheckType(address, MSG_ADDRESS_MAGIC))
        return nullptr;
    int64_t offset = attachedOffset(address);
    if (offset < 0)
        return nullptr;
    PlgMonitorO* monitor = PlgMonitorCreateInternal(address, PlgMonitorBufferAtInternal(offset), 1);
    if (monitor == nullptr)
        detachFrom(address); /* the process manager counted an attachment that is not used */
    return monitor;
}

void PlgMonitorDetach(PlgMonitorO** monitor) {
    ModuleTrace(305, 0, TRACE_LIBNORMAL, "Detaching from progress memory");
    if (monitor == nullptr || *monitor == nullptr)
        return;
    PlgMonitorO* m = *monitor;
    if (ObjCheckType(m, PLG_MONITOR_MAGIC)) {
        // Only a monitor with an address has an attachment to return. The message is built before
        // the reference is dropped, because the request needs the address.
        if (m->address != nullptr && m->buffer != nullptr) {
            detachFrom(m->address);
            ObjRelease(&m->address);
        }
        m->buffer = nullptr;
    }
    ObjRelease(monitor);
}

void* PlgMonitorProgressInfoAddress(PlgMonitorO* monitor) {
    return isMonitor(monitor) ? monitor->buffer + PLG_PROGRESS_MARKER_AT : nullptr;
}

void* PlgMonitorUserAreaAddress(PlgMonitorO* monitor) {
    return isMonitor(monitor) ? monitor->buffer + PLG_PROGRESS_USER_AT : nullptr;
}

// Recomputed from the shared size field on each call, so the result can change while attached; a
// field below PLG_PROGRESS_INFO_SIZE gives 0 rather than a negative size.
int32_t PlgMonitorUserAreaSize(PlgMonitorO* monitor) {
    if (!isMonitor(monitor))
        return 0;
    int64_t size = int64_t(hv::GetLe32(monitor->buffer + PLG_PROGRESS_SIZE_AT)) - PLG_PROGRESS_INFO_SIZE;
    return size > 0 ? int32_t(size) : 0;
}

int64_t PlgMonitorBytesTransferred(PlgMonitorO* monitor) {
    return field64(monitor, PLG_PROGRESS_BYTES_AT);
}

int64_t PlgMonitorStartTime(PlgMonitorO* monitor) {
    return field64(monitor, PLG_PROGRESS_START_AT);
}

int64_t PlgMonitorCumulativeWaitTime(PlgMonitorO* monitor) {
    return field64(monitor, PLG_PROGRESS_WAITED_AT);
}

int64_t PlgMonitorStartOfCurrentWait(PlgMonitorO* monitor) {
    return field64(monitor, PLG_PROGRESS_WAIT_START_AT);
}

int32_t PlgMonitorTransferComplete(PlgMonitorO* monitor) {
    return isMonitor(monitor) ? int32_t(hv::GetLe32(monitor->buffer + PLG_PROGRESS_COMPLETE_AT)) : 0;
}

// The returned array belongs to the monitor and is rewritten by the next call. Null means the
// monitor is unusable or was created without statistics.
int64_t* PlgMonitorProgressUpdate(PlgMonitorO* monitor) {
    if (!isMonitor(monitor) || monitor->statistics.size < PLG_STAT_COUNT * 8 ||
        monitor->ring.size < PLG_MONITOR_RING_SLOTS * 16)
        return nullptr;
    auto* stats = static_cast<int64_t*>(monitor->statistics.data);
    auto* ring = static_cast<int64_t*>(monitor->ring.data);
    int64_t start = PlgMonitorStartTime(monitor);
    // A start time of 0 means there is nothing to measure yet; the array comes back as it was, all
    // zeros on a new monitor.
    if (start == 0)
        return stats;
    if (PlgMonitorTransferComplete(monitor) == 1) {
        stats[PLG_STAT_CURRENT_RATE] = 0;
        return stats;
    }
    int64_t now = TimeNowAsInt64();
    int64_t cumulative = PlgMonitorCumulativeWaitTime(monitor);
    int64_t waitStart = PlgMonitorStartOfCurrentWait(monitor);
    int64_t bytes = PlgMonitorBytesTransferred(monitor);
    int64_t elapsed = now - start;
    // With start 1000, now 5000, 500 already waited and a wait running since 4000, elapsed is
    // 4000, waited is 500 + 1000 = 1500 and active is 2500.
    int64_t waited = cumulative + (waitStart != 0 ? now - waitStart : 0);
    int64_t active = elapsed - waited;
    // While a wait runs, elapsed and waited grow by the same amount, so the active time stands
    // still, the delta is 0 and the current rate drops to 0.
    int64_t delta = active - stats[PLG_STAT_ACTIVE];
    ModuleTrace(306, 0, TRACE_LIBVERBOSE, "llNow: '%lld'", static_cast<long long>(now));
    ModuleTrace(307, 0, TRACE_LIBVERBOSE, "llStartTime: '%lld'", static_cast<long long>(start));
    ModuleTrace(308, 0, TRACE_LIBVERBOSE, "llCumulative: '%lld'", static_cast<long long>(cumulative));
    ModuleTrace(309, 0, TRACE_LIBVERBOSE, "llStartOfCurWait: '%lld'", static_cast<long long>(waitStart));
    ModuleTrace(310, 0, TRACE_LIBVERBOSE, "llXferTime: '%lld'",
                static_cast<long long>(stats[PLG_STAT_ACTIVE]));
    ModuleTrace(311, 0, TRACE_LIBVERBOSE, "llNewTotalTime: '%lld'", static_cast<long long>(elapsed));
    ModuleTrace(312, 0, TRACE_LIBVERBOSE, "llNewWaitTime: '%lld'", static_cast<long long>(waited));
    ModuleTrace(313, 0, TRACE_LIBVERBOSE, "llNewXferTime: '%lld'", static_cast<long long>(active));
    ModuleTrace(314, 0, TRACE_LIBVERBOSE, "llDeltaXfer: '%lld'", static_cast<long long>(delta));
    ModuleTrace(315, 0, TRACE_LIBVERBOSE, "llNewTotalBytes: '%lld'", static_cast<long long>(bytes));
    if (delta == 0) {
        stats[PLG_STAT_CURRENT_RATE] = 0;
    } else {
        int32_t index = monitor->ringIndex & (PLG_MONITOR_RING_SLOTS - 1);
        ring[index * 2] = delta;
        ring[index * 2 + 1] = bytes - stats[PLG_STAT_BYTES];
        monitor->ringIndex = (index + 1) % PLG_MONITOR_RING_SLOTS;
        int64_t sum = 0;
        for (int i = 0; i < PLG_MONITOR_RING_SLOTS; i++) {
            int slot = (monitor->ringIndex + i) % PLG_MONITOR_RING_SLOTS;
            // An interval of 0 marks an unused slot and must be skipped, or the division would
            // fault. Intervals 500 and 250 with 1000 bytes each give 2000 and 4000; with two slots
            // still empty the current rate is 6000 / 4 = 1500.
            if (ring[slot * 2] != 0)
                sum += ring[slot * 2 + 1] * 1000 / ring[slot * 2];
        }
        stats[PLG_STAT_CURRENT_RATE] = sum / PLG_MONITOR_RING_SLOTS;
    }
    if (active != 0)
        stats[PLG_STAT_AVERAGE_RATE] =
            int64_t(double(bytes) / double(active) * 1000.0); /* 64-bit: no wrap above 2 GB/s */
    if (stats[PLG_STAT_CURRENT_RATE] > stats[PLG_STAT_PEAK_RATE])
        stats[PLG_STAT_PEAK_RATE] = stats[PLG_STAT_CURRENT_RATE];
    if (stats[PLG_STAT_AVERAGE_RATE] > stats[PLG_STAT_PEAK_RATE])
        stats[PLG_STAT_PEAK_RATE] = stats[PLG_STAT_AVERAGE_RATE];
    // The stored active time and bytes are the baseline for the next delta, so they are replaced
    // only after the ring step has used the old values.
    stats[PLG_STAT_ELAPSED] = elapsed;
    stats[PLG_STAT_WAITED] = waited;
    stats[PLG_STAT_ACTIVE] = active;
    stats[PLG_STAT_BYTES] = bytes;
    return stats;
}

} // extern "C"
