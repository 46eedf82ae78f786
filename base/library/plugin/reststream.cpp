/*
 * NAME
 *      reststream - the restore stream: object, media, extents, reading and NDMP windows
 *
 * SUMMARY
 *      A stream is one RESTORE_STREAM object owned by the plug-in and held, too, by the
 *      process's map of open restore streams (plug-in data area) until it is closed. From
 *      creation to close an end-of-window handler (2405) holds it as cookie; while connected
 *      a death handler (1006) watches its device manager.
 *
 * DESCRIPTION
 *      Per extent: a seek records it as pending; the next read starts it: media are asked
 *      for when the read position lies outside the current segment, the device manager is
 *      positioned (2514) and its blocks are taken until one carries request flag 2 or 3.
 *      The next byte handed out is at readPosition - bytesAvailable. Both readPosition and
 *      devicePosition grow by the bytes of each block handed out.
 *
 *      Deciphering, the device is positioned on a whole cipher unit counted from the start
 *      of the segment (where the backup stream's blocks begin) and the leading bytes are
 *      dropped; for a segment that starts on a multiple of the unit this is the stream's own
 *      multiple of it.
 *
 *      With resynchronisation on, a seek inside the data already coming is served by
 *      spacing forward; any other seek starts a new positioning, and blocks of the old one
 *      are skipped until the device manager's first block of the new one (flag 2 set to 1).
 *
 * BLOCK HEAD AS READ HERE (core/datachannel.h has the whole layout)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     bytes used: data bytes handed out from offset on
 *      4       4     offset: data bytes to skip at the start of the data area
 *      17      1     request flag: 0 data, 1 invalid request, 2 end of segment, 3 end of
 *                    request; above 3 nothing to hand out
 *      18      1     1 on the first block after a positioning
 *
 * PROGRESS RECORD: as the backup stream's (backstream.h), magic RESTORE_STREAM_PROGRESS;
 *      offset 28 counts bytes received.
 *
 * DIAGNOSTICS
 *      Traced under "PLGLIB". A decryption that cannot be set up is logged as 100114 with
 *      the stream's session id and fails the creation.
 */
#include "plugin/reststream.h"

#include <string.h>

#include <algorithm>

#include "core/locale.h"
#include "core/log.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objmap.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "plugin/backindxmap.h"
#include "plugin/backstream.h"
#include "plugin/plgcrypt.h"
#include "plugin/plgdata.h"
#include "plugin/plgdevmgr.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgjobmgr.h"

// Turns the stored extents of a backup stream back into bytes that a plug-in can copy, look at in
// place or skip. Reads go through getNextBuffer, which returns the old block, applies a pending
// seek, calls requestMedia when the position leaves the segment and position when no read is
// running, then lets receive and takeData fetch, decipher and trim one block. The NDMP calls share
// the same position and segment fields, but the device manager runs the transfer and onEndOfWindow
// asks for the next media. Message waits and polls can run the handlers, which may set down, so
// code tests it again afterwards. Nothing here clears down: a failed stream stays failed until it
// is closed.
HV_TRACE_MODULE("PLGLIB")

namespace {

using hv::ScopedObject;

// Both offsets index the raw block from its first byte, header included, and receive and
// truncateRead read the flags directly through them. They must move together with the flag area of
// the block header.
constexpr int32_t kRequestFlagAt = DATA_BLOCK_FLAGS_AT + DATA_BLOCK_FLAG_END;
constexpr int32_t kFirstBlockFlagAt = DATA_BLOCK_FLAGS_AT + 2;

// Guards the public calls and the handler cookies: a null pointer is turned away before the magic
// is looked at.
bool isStream(const void* p) {
    return p != nullptr && ObjCheckType(p, RESTORE_STREAM_MAGIC);
}

const char* truth(int32_t v) {
    return v ? "TRUE" : "FALSE";
}

/* ---- the map of open streams ---- */

int32_t compareStreams(const void* a, const void* b) {
    // Orders by stream id, then session id, then address. The address step keeps two open streams
    // with equal ids apart, so that a lookup for removal finds the very object being closed and
    // not its twin.
    auto* x = static_cast<const RestoreStreamO*>(a);
    auto* y = static_cast<const RestoreStreamO*>(b);
    int32_t c = UniqueCompare(&x->streamId, &y->streamId);
    if (c == 0)
        c = UniqueCompare(&x->sessionId, &y->sessionId);
    if (c == 0 && x != y)
        c = x < y ? -1 : 1;
    return c;
}

// Runs as a process cleanup routine. It tests the plug-in data area and the map again, because
// either may be gone by the time it is called.
void releaseMap(void*, int32_t) {
    PlgDataT* data = PlgData();
    if (data != nullptr && data->restoreStreams != nullptr)
        ObjRelease(&data->restoreStreams);
}

ObjMapO* openStreams() {
    PlgDataT* data = PlgData();
    if (data == nullptr)
        return nullptr;
    // The map is made on first use, and the cleanup routine is registered in the same branch, so
    // it is added once per map created. A null result means that there is no data area or that
    // creation failed; create carries on without a map in that case.
    if (data->restoreStreams == nullptr) {
        ObjMapO* map = nullptr;
        if (!ObjMapCreate(&map, RESTORE_STREAM_MAGIC, 64, compareStreams, nullptr, nullptr))
            return nullptr;
        data->restoreStreams = map;
        ProcAddCleanupRoutine(releaseMap, nullptr);
    }
    return static_cast<ObjMapO*>(data->restoreStreams);
}

/* ---- progress and states ---- */

void put64(RestoreStreamO* s, int32_t at, int64_t v) {
    if (s->progress != nullptr)
        hv::PutLe64(s->progress + at, uint64_t(v));
}
int64_t get64(RestoreStreamO* s, int32_t at) {
    return s->progress != nullptr ? int64_t(hv::GetLe64(s->progress + at)) : 0;
}

// Acts on the first call only, since the ended mark makes later ones return at once. That lets
// down and RestoreStreamAbort both call it. A wait start already recorded is kept; otherwise the
// moment of ending is written there.
void endProgress(RestoreStreamO* s) {
    if (s->progress == nullptr || hv::GetLe32(s->progress + STREAM_PROGRESS_ENDED_AT) != 0)
        return;
    hv::PutLe32(s->progress + STREAM_PROGRESS_ENDED_AT, 1);
    if (get64(s, STREAM_PROGRESS_WAIT_START_AT) == 0)
        put64(s, STREAM_PROGRESS_WAIT_START_AT, TimeNowAsInt64());
}

bool isNdmp(RestoreStreamO* s) {
    return s->channel != nullptr && DataChannelType(s->channel) == DATA_CHANNEL_NDMP;
}

// Does nothing for a channel of another type or when there is no channel, so failure paths can
// call it at any stage of setting up.
void leaveMover(RestoreStreamO* s) {
    if (isNdmp(s))
        DataChannelDisconnectFromMover(s->channel);
}

/* down - the stream failed: an NDMP channel leaves its mover and the progress ends */
void down(RestoreStreamO* s) {
    // The flag is set before the mover is left and the progress ended. From here on handBack no
    // longer touches the channel, and the loops in receive, truncateRead and space stop at their
    // next test.
    s->down = 1;
    leaveMover(s);
    endProgress(s);
}

// Pairs with reading: this stores the start of the wait, and reading adds the elapsed time to the
// total. Calling it twice without reading in between restarts the measurement and loses the first
// stretch.
void waiting(RestoreStreamO* s) {
    PlgJobMgrSetState(LocaleGetStaticString("Waiting for media", 938));
    put64(s, STREAM_PROGRESS_WAIT_START_AT, TimeNowAsInt64());
}

void reading(RestoreStreamO* s) {
    PlgJobMgrSetState(LocaleGetStaticString("Reading from media", 939));
    // A start of 0 means that no wait is being measured. With a total of 20, a start of 100 and a
    // clock now at 130, the total becomes 20 + 130 - 100 = 50 and the start goes back to 0, so the
    // same stretch cannot be added twice.
    int64_t started = get64(s, STREAM_PROGRESS_WAIT_START_AT);
    if (started != 0) {
        ModuleTrace(1201, 0, TRACE_LIBVERBOSE, "No longer waiting for media");
        put64(s, STREAM_PROGRESS_WAIT_TOTAL_AT,
              get64(s, STREAM_PROGRESS_WAIT_TOTAL_AT) + TimeNowAsInt64() - started);
        put64(s, STREAM_PROGRESS_WAIT_START_AT, 0);
    }
}

/* ---- extension items ---- */

void raiseMinimumVersion(RestoreStreamO* s, int32_t version) {
    // The requirement only goes up: with 7 stored, a request for 5 leaves 7, and a request for 9
    // stores 9. An existing item is changed in place; otherwise a new one is added to the stream's
    // extensions, which go with later media requests.
    void* item = nullptr;
    if (s->extensions != nullptr &&
        ListGetExtensionItem(&item, s->extensions, MEDMGR_MINIMUM_DEVICE_VERSION_MAGIC) && item != nullptr) {
        auto* v = static_cast<MedMgrMinimumDeviceVersionO*>(item);
        v->version = std::max(v->version, version);
        return;
    }
    MedMgrMinimumDeviceVersionO* v = nullptr;
    if (!ObjCreate(&v, MedMgrMinimumDeviceVersionO, MEDMGR_MINIMUM_DEVICE_VERSION_MAGIC,
                   MEDMGR_MINIMUM_DEVICE_VERSION_FORMAT, MemGetDefaultPoolId()))
        return;
    v->version = version;
    ListSetExtensionItem(&s->extensions, v);
    ObjRelease(&v);
}

// Adds an extension item whose value is 1. If the object cannot be created the list is left as it
// was and the caller is not told, so the request goes out without the flag.
template <typename T> void addFlagItem(ListO** list, uint32_t magic, const char* format) {
    T* item = nullptr;
    if (!ObjCreate(&item, T, magic, format, MemGetDefaultPoolId()))
        return;
    item->value = 1;
    ListSetExtensionItem(list, item);
    ObjRelease(&item);
}

/* ---- device ---- */

int32_t onDeviceDied(MsgMessageO* message, void* cookie);
int32_t onDataHalted(MsgMessageO* message, void* cookie);
int32_t truncateRead(RestoreStreamO* s);

void cancelDeath(RestoreStreamO* s) {
    // The cancel is sent only to device managers whose version is above
    // STREAM_CANCEL_INFORM_VERSION. It needs the device manager's address, so callers run it
    // before PlgDevMgrDisconnect, which is given the place where that address is kept.
    if (s->deviceVersion > STREAM_CANCEL_INFORM_VERSION && s->devMgr != nullptr) {
        ModuleTrace(1202, 0, TRACE_LIBNORMAL, "Do cancel inform on death");
        ProcCancelInformOnDeath(s->devMgr);
    }
}

void lookUpVersion(RestoreStreamO* s) {
    // Failing to find the version is not an error for the connection. The field is set to 0 so
    // that cancelDeath does not judge the new device by the version of the one before it.
    const char* machine = s->devMgr != nullptr ? s->devMgr->machineName : nullptr;
    int32_t version = 0;
    if (machine != nullptr && MachInfoFind(machine) && MachInfoGetHVVersionAndBuild(&version, machine)) {
        s->deviceVersion = version;
        ModuleTrace(1203, 0, TRACE_LIBNORMAL, "Version of device machine '%s' is %ld", machine,
                    long(version));
    } else {
        s->deviceVersion = 0;
        ModuleTrace(1204, 1, TRACE_LIBNORMAL, "Warning - failed to get HV version of device's machine '%s'",
                    machine != nullptr ? machine : "");
    }
}

/* handBack - the current block given back to the channel */
int32_t handBack(RestoreStreamO* s) {
    // Having no block counts as success, so callers need not test first. On a stream that is down
    // the channel is left alone and the block pointer stays set, which is why letGo clears it by
    // hand.
    if (s->down || s->block == nullptr)
        return s->down ? 0 : 1;
    uint8_t* b = s->block;
    // The pointer is cleared before the release, so a failing release cannot lead to the same
    // buffer being given back twice.
    s->block = nullptr;
    if (DataChannelReleaseBuffer(b, s->channel) != 1) {
        ModuleTrace(1205, 1, TRACE_ALWAYS, "DataChannelReleaseBuffer failed");
        down(s);
        return 0;
    }
    return 1;
}

/* letGo - the current device let go before another piece of media */
void letGo(RestoreStreamO* s) {
    // The order matters: cancelling and truncating both need the device manager, truncating also
    // drains the channel, and the block must go back to the channel it came from. Only then may
    // the connection be dropped. The death handler goes last, so a device dying during the drain
    // is still noticed.
    cancelDeath(s);
    truncateRead(s);
    handBack(s);
    PlgDevMgrDisconnect(&s->devMgr, &s->channel);
    MsgWaitRemoveHandler(PMGR_PROCESS_DIED_MSG, onDeviceDied, s);
    s->block = nullptr;
    s->bytesAvailable = 0;
}

void takeSegment(RestoreStreamO* s, JmgrMediaAllocationO* a, bool wide) {
    // No position is known on the new media yet; position fills it in once the device has been
    // placed.
    s->devicePosition = -1;
    s->startOfSegment = a->segmentStart;
    // Both ends are inclusive: a segment starting at 1000 with length 500 ends at 1499.
    // getNextBuffer compares the read position with both bounds to decide whether more media are
    // needed.
    s->endOfSegment = a->segmentStart + a->segmentLength - 1;
    s->filePosition = a->filePosition;
    s->format = a->format;
    if (wide) {
        ModuleTrace(1206, 0, TRACE_LIBNORMAL, "tStartOfSegment %12lld",
                    static_cast<long long>(s->startOfSegment));
        ModuleTrace(1207, 0, TRACE_LIBNORMAL, "tEndOfSegment   %12lld",
                    static_cast<long long>(s->endOfSegment));
    } else {
        ModuleTrace(1206, 0, TRACE_LIBNORMAL, "tStartOfSegment %lld",
                    static_cast<long long>(s->startOfSegment));
        ModuleTrace(1207, 0, TRACE_LIBNORMAL, "tEndOfSegment   %lld",
                    static_cast<long long>(s->endOfSegment));
    }
}

// Connects the stream to the device manager named in the allocation and takes over its segment. It
// returns 0 without calling down; requestMedia does that for this and its other failures.
int32_t connectFor(RestoreStreamO* s, JmgrMediaAllocationO* a) {
    ScopedObject<DevMgrDataConnectionOptionsO> options;
    if (!ObjCreate(options.out(), DevMgrDataConnectionOptionsO, DEVMGR_DATA_CONNECTION_OPTIONS_MAGIC,
                   DEVMGR_DATA_CONNECTION_OPTIONS_FORMAT, MemGetDefaultPoolId()) ||
        !ObjCheckType(a->devMgr, MSG_ADDRESS_MAGIC))
        return 0;
    options.p->value = DEVMGR_DATA_CONNECTION_OPTIONS_VALUE;
    void* ndmp = nullptr;
    // An NDMP media item set on the stream is passed on in the connection options as well, so the
    // device manager gets it with the connection and not just with the media request.
    if (s->extensions != nullptr && ListGetExtensionItem(&ndmp, s->extensions, MED_NDMP_MEDIA_MAGIC) &&
        ndmp != nullptr) {
        options.p->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
        ListSetExtensionItem(&options.p->extensions, ndmp);
    }
    ObjRelease(&s->devMgr);
    // The allocation belongs to the answer message, which requestMedia releases when it returns.
    // The stream therefore takes a reference of its own on the address.
    ObjIncRefCount(a->devMgr);
    s->devMgr = a->devMgr;
    // The handler is in place before the notification is asked for, so a device manager that dies
    // at once is still reported to this stream.
    MsgWaitAddHandler(PMGR_PROCESS_DIED_MSG, onDeviceDied, s);
    ProcInformOnDeath(s->devMgr);
    lookUpVersion(s);
    if (!PlgDevMgrConnectForRead(&s->channel, a, options.p))
        return 0;
    // Cleared first so that a channel giving no figure leaves 0. RestoreStreamSeek then spaces
    // forward only to bytes already received, and not on the strength of the previous channel's
    // read-ahead.
    s->readAhead = 0;
    DataChannelGetReadAhead(&s->readAhead, s->channel);
    takeSegment(s, a, false);
    return 1;
}

/* requestMedia - RestoreStreamRequestMedia: the media holding the read position */
int32_t requestMedia(RestoreStreamO* s, bool window) {
    // Asks the job manager for media from the read position to the end of the extent and waits for
    // the allocation. An ordinary read then lets the old device go and connects to the new one;
    // with window set, the present device manager stays and only the segment fields are replaced.
    // A failure after the request puts the stream down.
    waiting(s);
    if (s->down)
        return 0;
    s->piece++;
    ScopedObject<ListO> items;
    // The request works on a copy of the extensions. The continuation and reschedule items belong
    // to this one request and would otherwise stay on the stream and go out with every later one.
    if (s->extensions != nullptr)
        ListDuplicate(items.out(), s->extensions);
    if (items.p == nullptr)
        items.p = ListNewFromPool(0, MemGetDefaultPoolId());
    // The first request goes out without a continuation item; from the second on it carries the
    // piece number, so the third request says 3.
    if (s->piece > 1) {
        MedMgrContinuationMediaO* c = nullptr;
        if (ObjCreate(&c, MedMgrContinuationMediaO, MEDMGR_CONTINUATION_MEDIA_MAGIC,
                      MEDMGR_CONTINUATION_MEDIA_FORMAT, MemGetDefaultPoolId())) {
            c->piece = s->piece;
            ListSetExtensionItem(&items.p, c);
            ObjRelease(&c);
        }
    }
    if (window) {
        addFlagItem<MedMgrFlagO>(&items.p, MEDMGR_FORCE_RESCHEDULE_MAGIC, MEDMGR_FORCE_RESCHEDULE_FORMAT);
        ModuleTrace(1210, 0, TRACE_LIBNORMAL, "Sending FORCE RESCHEDULE flag with request");
        // Listens for the halt of the data side while waiting: if it halts badly, onDataHalted
        // ends the wait below. The handler is removed again once the answer has been dealt with,
        // whether it succeeded or not.
        MsgWaitAddHandler(NDMP_NOTIFY_DATA_HALTED_POST_MSG, onDataHalted, s);
    } else if (s->piece > 1 && s->devMgr != nullptr) {
        // The old device is let go before the new request is sent, not after the answer, so this
        // stream is not holding one drive while it waits for another.
        letGo(s);
    }
    UniqueT none{};
    bool ok = PlgJobMgrMediaRequest(&s->streamId, s->readPosition, s->endOfExtent, 0, 0, s->format, &none,
                                    s->forceLocalDrive, items.p) == 1;
    ScopedObject<MsgMessageO> answer;
    JmgrMediaAllocationO* a = nullptr;
    if (ok && MsgWaitMessageWithTimeout(answer.out(), nullptr, JMGR_MEDIA_ALLOCATION_MSG, nullptr) &&
        answer.p != nullptr && ObjCheckType(answer.p->body, JMGR_MEDIA_ALLOCATION_MAGIC))
        a = static_cast<JmgrMediaAllocationO*>(answer.p->body);
    // Handlers can run during the wait, so an allocation may arrive for a stream that has gone
    // down meanwhile. It is then not connected.
    ok = a != nullptr && !s->down;
    if (ok && !window)
        ok = connectFor(s, a) == 1;
    else if (ok)
        takeSegment(s, a, true);
    if (window)
        MsgWaitRemoveHandler(NDMP_NOTIFY_DATA_HALTED_POST_MSG, onDataHalted, s);
    // Called on success and failure alike, so that the wait begun at the top is always closed and
    // added to the total.
    reading(s);
    if (!ok || s->down) {
        ObjRelease(&s->devMgr);
        ModuleTrace(1211, 1, TRACE_ALWAYS, "Stream was aborted by program");
        down(s);
        return 0;
    }
    return 1;
}

/* ---- reading ---- */

/* truncateRead - RestoreStreamTruncateRead: the device manager's current read stopped and
 * its blocks drained up to the end condition */
int32_t truncateRead(RestoreStreamO* s) {
    // Needed before a connection with resynchronisation is left, since blocks of the running read
    // may still be on their way. With nothing pending, or without resynchronisation, there is
    // nothing to stop and it returns 1 at once.
    ModuleTrace(1220, 0, TRACE_LIBNORMAL, "RestoreStreamTruncateRead(%p) HavePendingData %s EnableSync %s",
                static_cast<void*>(s), truth(s->havePendingData), truth(s->enableSync));
    if (!s->havePendingData || !s->enableSync || s->devMgr == nullptr || s->channel == nullptr)
        return 1;
    // The reader's own block goes back first, then the drain below takes and returns each further
    // block without looking at its data.
    handBack(s);
    if (PlgDevMgrTruncateRead(s->devMgr) != 1)
        return 0;
    while (!s->down) {
        void* b = nullptr;
        int32_t r = DataChannelGetReceiveBuffer(&b, s->channel);
        if (r == DC_RETRY) {
            // DC_RETRY means that no block was handed over, so pending messages are served and the
            // channel is tried again. A false result from the poll is a request to terminate and
            // puts the stream down, which ends the loop.
            if (!MsgWaitPoll()) {
                ModuleTrace(1221, 1, TRACE_ALWAYS, "Terminating message arrived");
                down(s);
            }
            continue;
        }
        if (r != DC_OK && r != DC_EOM) {
            ModuleTrace(1222, 1, TRACE_ALWAYS, "Failed while searching for truncate flag");
            return 0;
        }
        // The flag is read before the buffer is released, because afterwards the block belongs to
        // the channel again.
        int32_t flag = static_cast<uint8_t*>(b)[kRequestFlagAt];
        DataChannelReleaseBuffer(b, s->channel);
        if (flag != 0) {
            ModuleTrace(1223, 0, TRACE_LIBNORMAL, "Got end condition flag - done");
            // Both marks are cleared together: nothing of the old positioning remains, so
            // getNextBuffer has no old blocks to skip and must position afresh.
            s->havePendingData = 0;
            s->readingExtent = 0;
            return 1;
        }
    }
    return 0;
}

int32_t position(RestoreStreamO* s) {
    // Both ends count, so an extent from 100 to 149 has length 50. Except on an NDMP channel the
    // length may run past the segment; the block flagged as the end of the segment then sends
    // getNextBuffer for the next media.
    int64_t length = s->endOfExtent - s->readPosition + 1;
    /* The mover's channel reads only the length it was told: an extent inside the segment
     * needs it as much as one cut at the segment's end, or its blocks come back empty. The
     * mover's window opens at the segment's start (the device manager takes the start given
     * as the stream offset of a block), and every read is placed in it relative to that. */
    if (isNdmp(s)) {
        if (s->endOfExtent > s->endOfSegment)
            length = s->endOfSegment - s->readPosition + 1;
        if (!DataChannelSetReadLength(s->channel, s->startOfSegment, length)) {
            ModuleTrace(1230, 1, TRACE_ALWAYS, "Failed to set NDMP read length");
            down(s);
            return 0;
        }
    }
    waiting(s);
    ModuleTrace(1231, 0, TRACE_LIBNORMAL, "Positioning device");
    int64_t offset = s->readPosition;
    if (s->decrypting && s->cipherBlockSize > 0) {
        /* The backup stream enciphers each block from its first data byte, and a segment
         * starts on a block: cipher blocks are counted from the segment's start. A segment
         * that begins off a multiple of the unit (the end of media warned there, or the
         * stream was cut back there) is read from its own start, never from before it;
         * for every other segment this is the stream's multiple of the unit. */
        const int64_t unit = s->cipherBlockSize;
        // With a segment starting at 1000 and a read at 1020, from is 20. For a unit of 16 the
        // leading count is 4 and the device goes to 1016, exactly one unit into the segment.
        // Counting from 0 would give 1008, which is in the middle of a unit.
        const int64_t base =
            s->startOfSegment > 0 && s->startOfSegment <= s->readPosition ? s->startOfSegment : 0;
        const int64_t from = s->readPosition - base;
        // takeData uses this up by dropping that many bytes after deciphering. The reader's
        // position does not move back: only the device starts early.
        s->leading = int32_t(from % unit);
        offset -= s->leading;
        // The end is rounded up to a whole unit too. For bytes 100 to 149 in a segment starting at
        // 0 with a unit of 16, leading is 4 and the offset 96; 150 % 16 is 6, so the length grows
        // from 50 to 60, and with the leading bytes to 64. The device reads 96 to 159, and
        // takeData trims both ends.
        if ((from + length) % unit != 0)
            length += unit - (from + length) % unit;
        length += s->leading;
    }
    ModuleTrace(1232, 0, TRACE_LIBNORMAL, "Offset == %lld, Decryption Leading == %d",
                static_cast<long long>(offset), int(s->leading));
    if (isNdmp(s))
        DataChannelNdmpFixup(&offset, &length, s->channel, s->startOfSegment);
    if (PlgDevMgrOffsetPosition(s->devMgr, offset, length, &s->sessionId) != 1) {
        ModuleTrace(1233, 1, TRACE_ALWAYS, "Failed to position device");
        down(s);
        return 0;
    }
    ModuleTrace(1234, 0, TRACE_LIBNORMAL, "Set Device to Read position %lld Length %lld",
                static_cast<long long>(offset), static_cast<long long>(length));
    // Set to the reader's position and not to the rounded offset, since the leading bytes are
    // never counted. getNextBuffer demands that the two positions agree for as long as this read
    // runs.
    s->devicePosition = s->readPosition;
    // These two marks part ways on a seek with resynchronisation: readingExtent is cleared there,
    // while havePendingData stays set to say that blocks of this positioning may still arrive.
    s->readingExtent = 1;
    s->havePendingData = 1;
    reading(s);
    return 1;
}

/* takeData - the received block's bytes made available, deciphered and cut to the extent */
int32_t takeData(RestoreStreamO* s, uint8_t* b) {
    int32_t used = 0, offset = 0;
    DataBlockGetBytesUsed(b, &used);
    DataBlockGetOffset(b, &offset);
    const int32_t size = DataChannelBlockSize(s->channel);
    // The sum is made in 64 bits so that two large header values cannot wrap round and pass the
    // test. No data is touched before the block has been found to fit its area.
    if (used < 0 || offset < 0 || int64_t(used) + offset > size) {
        ModuleTrace(1240, 1, TRACE_ALWAYS, "Block of %ld bytes at %ld does not fit its data area", long(used),
                    long(offset));
        down(s);
        return 0;
    }
    s->readPointer = b + DATA_BLOCK_HEADER_AREA + offset;
    s->bytesAvailable = used;
    if (s->decrypting && used > 0) {
        /* A segment cut back off the cipher unit ends inside a unit: the device hands out
         * its bytes up to the cut, yet the block it read from the medium is whole in a
         * shared-memory section, so the unit is deciphered there. Elsewhere the bytes after
         * the cut are not the medium's, and the unit is refused. */
        int32_t span = used;
        const int32_t unit = s->cipherBlockSize;
        // A block with 100 bytes used and a unit of 16 ends 4 bytes into a unit, so 112 bytes are
        // deciphered if the data area has room for them. bytesAvailable still comes from used, so
        // the 12 extra bytes are not handed out.
        if (unit > 0 && used % unit != 0 && DataChannelType(s->channel) == DATA_CHANNEL_SHMEM &&
            int64_t(offset) + used + (unit - used % unit) <= size)
            span = used + (unit - used % unit);
        if (HVCryptDecrypt(s->cipher, s->readPointer, s->readPointer, span) != 0) {
            ModuleTrace(1241, 1, TRACE_ALWAYS, "RestoreStreamGetNextBuffer(): block decryption failed");
            down(s);
            return 0;
        }
        // A block may hold fewer bytes than are to be dropped; the rest of leading is then taken
        // from the following block. With leading 4 and 64 bytes deciphered, 60 remain and the
        // pointer stands on the first byte the reader asked for.
        const int32_t drop = std::min(s->leading, s->bytesAvailable);
        s->readPointer += drop;
        s->bytesAvailable -= drop;
        s->leading -= drop;
    }
    // Cuts off what the rounding in position added. With the read position at 100, 60 bytes
    // available and the extent ending at 149, the last byte would be 159, so the count becomes 50.
    // It is held at 0 or more if the position is already past the end.
    if (s->readPosition + s->bytesAvailable - 1 > s->endOfExtent)
        s->bytesAvailable = int32_t(std::max<int64_t>(0, s->endOfExtent - s->readPosition + 1));
    ModuleTrace(1242, 0, TRACE_LIBVERBOSE, "%ld bytes at %ld", long(s->bytesAvailable),
                long(s->readPointer - (b + DATA_BLOCK_HEADER_AREA)));
    // Both positions advance by the trimmed count at once, before the reader has used a single
    // byte. The reader's own place is therefore found by subtracting bytesAvailable, as current
    // does.
    s->devicePosition += s->bytesAvailable;
    s->readPosition += s->bytesAvailable;
    put64(s, STREAM_PROGRESS_BYTES_AT, get64(s, STREAM_PROGRESS_BYTES_AT) + s->bytesAvailable);
    ModuleTrace(1243, 0, TRACE_LIBVERBOSE, "Updated stream read position to %lld (%lld) BytesAvailable: %ld",
                static_cast<long long>(s->readPosition), static_cast<long long>(s->devicePosition),
                long(s->bytesAvailable));
    return 1;
}

/* receive - the next block of the positioning; 1 when bytes were taken */
int32_t receive(RestoreStreamO* s) {
    if (s->channel == nullptr) {
        ModuleTrace(1250, 1, TRACE_ALWAYS, "Failed to read data - no channel");
        down(s);
        return 0;
    }
    while (!s->down) {
        void* got = nullptr;
        int32_t r = DataChannelGetReceiveBuffer(&got, s->channel);
        if (r == DC_RETRY) {
            ModuleTrace(1251, 0, TRACE_LIBVERBOSE, "Interrupted while receiving buffer");
            if (!MsgWaitPoll()) {
                ModuleTrace(1252, 1, TRACE_ALWAYS, "Terminating message arrived");
                down(s);
            }
            continue;
        }
        if (r == DC_EOM) /* the block is given all the same: taking it loses nothing */
            ModuleTrace(1253, 1, TRACE_ALWAYS, "Eom message arrived unexpectedly");
        else if (r != DC_OK) {
            ModuleTrace(1254, 1, TRACE_ALWAYS, "DataChannelGetReceiveBuffer failed");
            down(s);
            return 0;
        }
        auto* b = static_cast<uint8_t*>(got);
        // After a seek that left an old read running, blocks are released unread until one is
        // marked as the first after a positioning. Without this, bytes of the old extent would be
        // handed out under the new position.
        if (s->skipOld) {
            if (b[kFirstBlockFlagAt] != 1) {
                DataChannelReleaseBuffer(b, s->channel);
                continue;
            }
            s->skipOld = 0;
        }
        s->block = b;
        const int32_t flag = b[kRequestFlagAt];
        if (flag == 1) {
            ModuleTrace(1255, 1, TRACE_ALWAYS, "Invalid data request");
            s->readingExtent = 0;
            s->havePendingData = 0;
            down(s);
            return 0;
        }
        if (flag > 3) {
            s->bytesAvailable = 0;
            return 0;
        }
        // The marks are cleared before the data is taken, because the ending block can itself
        // carry bytes. These are still handed out, and the next call to getNextBuffer then seeks,
        // asks for media or positions again.
        if (flag == 2 || flag == 3) {
            ModuleTrace(1256, 0, TRACE_LIBNORMAL, "Got end of segment/request");
            s->readingExtent = 0;
            s->havePendingData = 0;
        }
        return takeData(s, b);
    }
    return 0;
}

/* getNextBuffer - RestoreStreamGetNextBuffer: 1 when new bytes are available */
int32_t getNextBuffer(RestoreStreamO* s) {
    // The reader's pointer leads into the current block, so any bytes not yet used are given up
    // here. Callers come when bytesAvailable is 0 or when they mean to discard the rest.
    handBack(s);
    s->bytesAvailable = 0;
    int32_t result = 0;
    if (s->down) {
        ModuleTrace(1260, 1, TRACE_ALWAYS, "Channel is down");
        return 0;
    }
    // A pending seek takes effect only when no read is running. RestoreStreamSeek sees to that,
    // either by draining the old extent or by clearing readingExtent.
    if (!s->readingExtent) {
        if (s->pendingSeek) {
            ModuleTrace(1261, 0, TRACE_LIBNORMAL, "Changing to next extent");
            s->pendingSeek = 0;
            s->readPosition = s->pendingStart;
            s->endOfExtent = s->pendingEnd;
            ModuleTrace(1262, 0, TRACE_LIBNORMAL, "Read from %lld to %lld",
                        static_cast<long long>(s->readPosition), static_cast<long long>(s->endOfExtent));
            // Must be worked out before position sets havePendingData for the new read; afterwards
            // the mark would no longer tell whether an old one was left unfinished.
            s->skipOld = s->enableSync && s->havePendingData ? 1 : 0;
        } else if (s->readPosition > s->endOfExtent) {
            ModuleTrace(1263, 0, TRACE_LIBNORMAL, "at  %lld", static_cast<long long>(s->readPosition));
            ModuleTrace(1264, 0, TRACE_LIBNORMAL, "end %lld", static_cast<long long>(s->endOfExtent));
            // Asking for data beyond the extent is final: the device is let go and the stream goes
            // down, so a later seek on it fails. Callers that do not know how much is left can ask
            // RestoreStreamExtentLeft first.
            ModuleTrace(1265, 1, TRACE_ALWAYS, "No extent to read");
            leaveMover(s);
            truncateRead(s);
            PlgDevMgrDisconnect(&s->devMgr, &s->channel);
            down(s);
            return 0;
        }
    }
    // Also covers the first read, since create sets both bounds to -1 and a position of 0 or more
    // lies beyond that. Later, with a segment of 0 to 999 and an extent to 1499, the position
    // reaches 1000 and media for 1000 to 1499 are requested.
    if (s->readPosition < s->startOfSegment || s->readPosition > s->endOfSegment) {
        ModuleTrace(1266, 0, TRACE_LIBNORMAL, "At %lld EndOfExtent %lld",
                    static_cast<long long>(s->readPosition), static_cast<long long>(s->endOfExtent));
        ModuleTrace(1267, 0, TRACE_LIBNORMAL, "Segment from %lld to %lld",
                    static_cast<long long>(s->startOfSegment), static_cast<long long>(s->endOfSegment));
        if (isNdmp(s) && DataChannelDisconnectFromMover(s->channel) != 1) {
            ModuleTrace(1268, 1, TRACE_ALWAYS, "Failed to disconnect from NDMP mover");
            down(s);
            return 0;
        }
        // The new media have not been positioned yet, so the branch below must go through position
        // and not take the read for a running one.
        s->readingExtent = 0;
        if (requestMedia(s, false) != 1) {
            ModuleTrace(1269, 1, TRACE_ALWAYS, "Failed to get piece of media");
            down(s);
            return 0;
        }
    }
    if (s->readingExtent) {
        // While a read runs, takeData moves both positions by the same count, so a difference
        // means that the next block would not hold the bytes the reader expects. The stream is put
        // down rather than deliver data from the wrong place.
        if (s->readPosition == -1 || s->readPosition != s->devicePosition) {
            ModuleTrace(1270, 1, TRACE_ALWAYS, "Out of phase reading from device Read %lld Device %lld",
                        static_cast<long long>(s->readPosition), static_cast<long long>(s->devicePosition));
            down(s);
            return 0;
        }
        ModuleTrace(1271, 0, TRACE_LIBVERBOSE, "Already at correct position");
    } else if (position(s) != 1) {
        return 0;
    }
    result = receive(s);
    ModuleTrace(1272, 0, TRACE_LIBVERBOSE, "%s = RestoreStreamGetNextBuffer()", truth(result));
    return result;
}

/* space - count bytes skipped; 1 unless the stream went down */
int32_t space(RestoreStreamO* s, int64_t count) {
    while (!s->down && count > 0) {
        if (s->bytesAvailable == 0) {
            if (getNextBuffer(s) != 1 && s->bytesAvailable == 0) {
                if (s->down)
                    break;
                continue;
            }
        }
        const int32_t n = int32_t(std::min<int64_t>(count, s->bytesAvailable));
        s->readPointer += n;
        s->bytesAvailable -= n;
        count -= n;
    }
    return s->down ? 0 : 1;
}

int64_t current(RestoreStreamO* s) {
    // A recorded seek that has not started yet already counts as the reader's position. Otherwise
    // bytes received but not used are taken off: with readPosition 600 and 100 bytes available the
    // next byte is 500.
    if (!s->readingExtent && s->pendingSeek)
        return s->pendingStart;
    return s->readPosition - s->bytesAvailable;
}

/* ---- handlers ---- */

int32_t onDeviceDied(MsgMessageO* message, void* cookie) {
    auto* s = static_cast<RestoreStreamO*>(cookie);
    auto* body = static_cast<PmgrProcessDiedO*>(message->body);
    // Other streams in the process may have handlers for the same message, so a death that does
    // not concern this stream's device manager is reported as not handled and passed on.
    if (!isStream(s) || s->devMgr == nullptr || !ObjCheckType(body, PMGR_PROCESS_DIED_MAGIC) ||
        !MsgAddressEqual(body->address, s->devMgr))
        return eMsgWaitResultNotHandled;
    ModuleTrace(1280, 1, TRACE_ALWAYS, "Device at other end of datachannel has died");
    down(s);
    return eMsgWaitResultHandled;
}

// Laid over the decoded message by a cast, so the order and widths of the fields must match what
// the NDMP decoder produces. Here only error is looked at.
struct NdmpHeaderView { /* the NDMP message header, as decoded */
    uint32_t sequence;
    uint32_t timeStamp;
    int32_t messageType;
    int32_t message;
    uint32_t replySequence;
    int32_t error;
};
struct NdmpMessageView {
    NdmpHeaderView* header;
    void* body;
};

int32_t onDataHalted(MsgMessageO* message, void*) {
    auto* m = static_cast<NdmpMessageView*>(message->body);
    bool fine = false;
    if (ObjCheckType(m, NDMP_MESSAGE_MAGIC) && (m->header == nullptr || m->header->error == 0)) {
        /* the version-2 form numbers its reasons alike: 1 is a successful halt */
        if (ObjCheckType(m->body, NDMP_NOTIFY_DATA_HALTED_POST_MAGIC) ||
            ObjCheckType(m->body, NDMP_NOTIFY_DATA_HALTED_POST_V2_MAGIC))
            fine = *static_cast<int32_t*>(m->body) == 1;
    }
    // Sends this process the very message type that requestMedia is waiting for, but without an
    // allocation, so the wait ends now instead of running on after the data side has failed. A
    // successful halt leaves the wait alone.
    if (!fine)
        MsgSendObjectToSelf(JMGR_MEDIA_ALLOCATION_MSG, nullptr);
    // The handler only looks on; the message stays available to whoever else is waiting for it.
    return eMsgWaitResultNotHandled;
}

int32_t windowMedia(RestoreStreamO* s) {
    return requestMedia(s, true) == 1 ? eMsgWaitResultHandled : eMsgWaitResultError;
}

int32_t onEndOfWindow(MsgMessageO* message, void* cookie) {
    auto* s = static_cast<RestoreStreamO*>(cookie);
    // Each open stream has this handler registered with itself as cookie, so the sender is
    // compared with the stream's own device manager before the message is acted upon.
    if (!isStream(s) || s->devMgr == nullptr || !MsgIsFrom(message, s->devMgr))
        return eMsgWaitResultNotHandled;
    // In this form the body is just the position reached, and no reply is sent. The other form,
    // further down, is a request that the device manager expects to have answered.
    if (ObjCheckType(message->body, OBJ_INT64_MAGIC)) {
        const int64_t at = ObjGetInt64(message->body);
        ModuleTrace(1281, 0, TRACE_LIBNORMAL, "Stream now at      %12lld", static_cast<long long>(at));
        ModuleTrace(1282, 0, TRACE_LIBNORMAL, "End of Extent      %12lld",
                    static_cast<long long>(s->endOfExtent));
        if (!s->ndmpWindow) {
            ModuleTrace(1283, 1, TRACE_ALWAYS, "Should not have reached end of window");
            return eMsgWaitResultNotHandled;
        }
        s->readPosition = s->devicePosition = at;
        ModuleTrace(1284, 0, TRACE_LIBNORMAL, "Set Read and Device position to %lld",
                    static_cast<long long>(at));
        s->readingExtent = 0;
        return windowMedia(s);
    }
    if (ObjCheckType(message->body, DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REQUEST_MAGIC)) {
        auto* request = static_cast<DevMgrNdmpTransferEndOfWindowRequestO*>(message->body);
        ScopedObject<DevMgrNdmpTransferEndOfWindowReplyO> reply;
        if (!ObjCreate(reply.out(), DevMgrNdmpTransferEndOfWindowReplyO,
                       DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REPLY_MAGIC,
                       DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REPLY_FORMAT, MemGetDefaultPoolId()))
            return eMsgWaitResultError;
        ModuleTrace(1285, 0, TRACE_LIBNORMAL, "Stream now at      %12lld",
                    static_cast<long long>(request->position));
        ModuleTrace(1286, 0, TRACE_LIBNORMAL, "End of Extent      %12lld",
                    static_cast<long long>(s->endOfExtent));
        // Even with no window open a reply goes out, with serves not set, so that the device
        // manager does not go on waiting for one.
        if (!s->ndmpWindow) {
            ModuleTrace(1287, 0, TRACE_LIBNORMAL, "Unblock end of window request");
            MsgSendObject(s->devMgr, DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REPLY_MSG, reply.p);
            return eMsgWaitResultNotHandled;
        }
        // For a window over 1000 to 1499, a position of 1500 is beyond the extent, so the reply
        // goes out without serves and no media are requested. At 1200 the reply says that the
        // stream serves it, and media for 1200 to 1499 are asked for.
        if (request->position > s->endOfExtent) {
            ModuleTrace(1288, 0, TRACE_LIBNORMAL, "Request for data outside NDMP extent, No Media");
            MsgSendObject(s->devMgr, DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REPLY_MSG, reply.p);
            return eMsgWaitResultHandled;
        }
        s->readPosition = s->devicePosition = request->position;
        ModuleTrace(1289, 0, TRACE_LIBNORMAL, "Set Read and Device position to %lld",
                    static_cast<long long>(request->position));
        s->readingExtent = 0;
        reply.p->serves = 1;
        // The reply is sent before the media request, since windowMedia waits for the job manager
        // and would keep the device manager waiting as well.
        MsgSendObject(s->devMgr, DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_REPLY_MSG, reply.p);
        return windowMedia(s);
    }
    return eMsgWaitResultError;
}

/* ---- creation ---- */

int32_t create(RestoreStreamO** out, const UniqueT* streamId, const UniqueT* sessionId, int32_t format,
               bool decrypt) {
    // Common to both public creators. The place for the result is written only at the very end, so
    // after a failure the caller's pointer is as it was.
    ObjMapO* map = openStreams();
    if (out == nullptr || streamId == nullptr || UniqueIsInvalid(streamId) || sessionId == nullptr) {
        ModuleTrace(1290, 1, TRACE_ALWAYS, "RestoreStreamCreate(): bad params passed.");
        return 0;
    }
    ScopedObject<MedMgrBackupRecordO> record;
    // The backup record is fetched before the stream object exists, so a failure here has nothing
    // to undo. A stream created without decryption skips the record altogether, and no cipher is
    // set up for it here.
    if (decrypt) {
        ModuleTrace(1291, 0, TRACE_LIBNORMAL, "RestoreStreamCreateInternal(): encryption to be configured");
        if (PlgJobMgrGetBackupRecord(reinterpret_cast<void**>(record.out()), nullptr) != 1 ||
            record.p == nullptr) {
            /* Without the record nothing tells whether the stream is enciphered: going on
             * could hand ciphertext out as the restored data. */
            ModuleTrace(1292, 1, TRACE_ALWAYS,
                        "RestoreStreamCreateInternal():  failed to retrieve backup record");
            LogMessage(RESTORE_STREAM_LOG_NO_DECRYPTION, 96, sessionId,
                       "Failed to configure decryption on restore stream");
            return 0;
        }
    } else {
        ModuleTrace(1293, 0, TRACE_LIBNORMAL,
                    "RestoreStreamCreateInternal(): no encryption to be configured");
    }
    RestoreStreamO* s = nullptr;
    if (!ObjCreate(&s, RestoreStreamO, RESTORE_STREAM_MAGIC, RESTORE_STREAM_FORMAT, MemGetDefaultPoolId()))
        return 0;
    s->streamId = *streamId;
    s->sessionId = *sessionId;
    s->format = format;
    // With -1 in the segment bounds no valid position lies inside a segment, which makes the first
    // read ask for media.
    s->readPosition = s->startOfSegment = s->endOfSegment = s->devicePosition = -1;
    s->endOfExtent = -1;
    if (map != nullptr)
        ObjMapInsert(map, s);
    if (decrypt && PlgSetRestoreCrypto(s, record.p, streamId) != 1) {
        ModuleTrace(1294, 1, TRACE_ALWAYS, "Failed to configure decryption on restore stream");
        LogMessage(RESTORE_STREAM_LOG_NO_DECRYPTION, 96, sessionId,
                   "Failed to configure decryption on restore stream");
        // Undoes the insertion above: the stream must leave the map before the creator's reference
        // is dropped, or the map would go on listing a stream that was never handed out. The
        // end-of-window handler is not registered yet, so it needs no removal.
        if (map != nullptr)
            ObjMapRemove(map, s);
        HVCryptCleanup(s->cipher);
        s->cipher = nullptr;
        ObjRelease(&s);
        return 0;
    }
    // The handler keeps the bare pointer as its cookie, so RestoreStreamClose and
    // RestoreStreamAbort remove it with the same three arguments. From here on a stream must be
    // ended through RestoreStreamClose and not merely released.
    MsgWaitAddHandler(DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_MSG, onEndOfWindow, s);
    *out = s;
    ModuleTrace(1295, 0, TRACE_LIBNORMAL, "RestoreStreamCreate(): Succeeded.");
    return 1;
}

// Succeeds only if an answer came and reports success. The results are left in the caller's place
// in either case, and the caller releases them.
int32_t stopTransfer(RestoreStreamO* s, int64_t value, DevMgrNdmpTransferResultsO** out) {
    ScopedObject<ObjInt64O> body(ObjInt64New(value));
    return MsgWaitInterchangeInternal(
               reinterpret_cast<void**>(out), s->devMgr, DEVMGR_NDMP_TRANSFER_STOP_REQUEST_MSG, body.p,
               DEVMGR_NDMP_TRANSFER_STOP_REPLY_MSG, DEVMGR_NDMP_TRANSFER_RESULTS_MAGIC) &&
           *out != nullptr && (*out)->success == 1;
}

/* endNdmpTransfer - an abort or reset of the stream's NDMP window (the verb names it in the
 * traces, ids traceId and traceId + 1); the stream is down and its window closed; always 0 */
int32_t endNdmpTransfer(RestoreStreamO* s, const char* verb, int32_t request, int32_t reply,
                        int32_t traceId) {
    // A stream that is already down gets no message, yet it goes through down once more and has
    // its window closed, so the end state is the same whichever way it came here.
    if (!isStream(s))
        return 0;
    if (s->down)
        ModuleTrace(traceId, 1, TRACE_ALWAYS, "Attempted to %s NDMP transfer on a downed stream", verb);
    else if (!MsgWaitInterchangeInternal(nullptr, s->devMgr, request, nullptr, reply, 0))
        ModuleTrace(traceId + 1, 1, TRACE_ALWAYS, "Failed to %s NDMP data transfer", verb);
    down(s);
    s->ndmpWindow = 0;
    return 0;
}

} // namespace

extern "C" {

// Fetches the backup record and sets up decryption from it. If that cannot be done no stream is
// returned, rather than one that would hand out enciphered bytes.
int32_t RestoreStreamCreate(RestoreStreamO** out, const UniqueT* streamId, const UniqueT* sessionId,
                            int32_t format) {
    return create(out, streamId, sessionId, format, true);
}

// Sets up no decryption, so data comes out as it is stored unless RestoreStreamSetCryptHandle is
// called afterwards.
int32_t RestoreStreamCreateDuplicate(RestoreStreamO** out, const UniqueT* streamId, const UniqueT* sessionId,
                                     int32_t format) {
    return create(out, streamId, sessionId, format, false);
}

void RestoreStreamClose(RestoreStreamO** place) {
    // A null place or an object of another kind is ignored. A stream that has been aborted or has
    // failed must still be closed, since it stays in the map of open streams until then.
    if (place == nullptr || !isStream(*place))
        return;
    RestoreStreamO* s = *place;
    ModuleTrace(1300, 0, TRACE_LIBNORMAL, "Closing restore stream");
    if (s->progress != nullptr)
        hv::PutLe32(s->progress + STREAM_PROGRESS_ENDED_AT, 1);
    // The block goes back while the channel still exists; the steps after it may drop the
    // connection.
    handBack(s);
    if (isNdmp(s))
        DataChannelDisconnectFromMover(s->channel);
    else if (!s->down)
        truncateRead(s);
    cancelDeath(s);
    // A stream that is down skips the orderly disconnect, as its device manager may be dead. The
    // channel is released below if it is still there.
    if (!s->down)
        PlgDevMgrDisconnect(&s->devMgr, &s->channel);
    if (s->channel != nullptr)
        DataChannelRelease(&s->channel);
    HVCryptCleanup(s->cipher);
    s->cipher = nullptr;
    // Both handlers must be gone before the stream is released, as they hold its bare address and
    // a later message would reach an object that no longer exists.
    MsgWaitRemoveHandler(DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_MSG, onEndOfWindow, s);
    MsgWaitRemoveHandler(PMGR_PROCESS_DIED_MSG, onDeviceDied, s);
    if (ObjMapO* map = openStreams())
        ObjMapRemove(map, s);
    ObjRelease(place);
    ModuleTrace(1301, 0, TRACE_LIBNORMAL, "Closed restore stream");
}

void RestoreStreamAbort(RestoreStreamO* s) {
    if (!isStream(s))
        return;
    // Ends the transfer but neither frees the stream nor takes it out of the map;
    // RestoreStreamClose is still to be called.
    leaveMover(s);
    endProgress(s);
    cancelDeath(s);
    if (!s->down) {
        truncateRead(s);
        handBack(s);
        PlgDevMgrDisconnect(&s->devMgr, &s->channel);
    }
    MsgWaitRemoveHandler(DEVMGR_NDMP_TRANSFER_END_OF_WINDOW_MSG, onEndOfWindow, s);
    MsgWaitRemoveHandler(PMGR_PROCESS_DIED_MSG, onDeviceDied, s);
    ModuleTrace(1302, 1, TRACE_ALWAYS, "Stream was aborted by program");
    // Set last on purpose: truncateRead stops draining and handBack keeps the block as soon as the
    // stream is down, so setting it earlier would turn the orderly steps above into nothing.
    s->down = 1;
}

int32_t RestoreStreamGetId(UniqueT* out, RestoreStreamO* s) {
    if (out == nullptr || !isStream(s))
        return 0;
    *out = s->streamId;
    return 1;
}

int32_t RestoreStreamGetMediaDetails(RestoreStreamO* s, int32_t* format, int32_t* filePosition) {
    // Either place may be null if the caller wants just one of the values. They describe the
    // segment last allocated, and RestoreStreamNdmpTransferStop replaces the file position with
    // the one the device manager reported.
    if (!isStream(s))
        return 0;
    if (format != nullptr)
        *format = s->format;
    if (filePosition != nullptr)
        *filePosition = s->filePosition;
    return 1;
}

MsgAddressO* RestoreStreamGetDeviceAddress(RestoreStreamO* s) {
    // The address is lent, with no reference added, and another one takes its place when the
    // stream moves to media on a different device. Callers that keep it longer need a reference of
    // their own.
    return isStream(s) ? s->devMgr : nullptr;
}

int32_t RestoreStreamProgressTo(RestoreStreamO* s, PlgMonitorO* monitor) {
    if (!isStream(s) || monitor == nullptr)
        return 0;
    auto* area = static_cast<uint8_t*>(PlgMonitorProgressInfoAddress(monitor));
    if (area == nullptr)
        return 0;
    // The stream stores only the address inside the monitor's area and takes no reference on the
    // monitor, so the area has to outlast the stream's use of it.
    s->progress = area;
    // An area already marked keeps its start time, wait total and byte count, so several streams
    // in turn can add to one record. Only a fresh area is set to its starting values, and the
    // ended mark is reset either way.
    if (hv::GetLe32(area + STREAM_PROGRESS_MAGIC_AT) != RESTORE_STREAM_PROGRESS_MAGIC) {
        hv::PutLe64(area + STREAM_PROGRESS_START_AT, uint64_t(TimeNowAsInt64()));
        hv::PutLe64(area + STREAM_PROGRESS_WAIT_TOTAL_AT, 0);
        hv::PutLe64(area + STREAM_PROGRESS_WAIT_START_AT, 0);
        hv::PutLe64(area + STREAM_PROGRESS_BYTES_AT, 0);
        hv::PutLe32(area + STREAM_PROGRESS_MAGIC_AT, RESTORE_STREAM_PROGRESS_MAGIC);
    }
    hv::PutLe32(area + STREAM_PROGRESS_ENDED_AT, 0);
    return 1;
}

int32_t RestoreStreamSetCryptHandle(RestoreStreamO* s, tCryptHandle* handle) {
    if (!isStream(s))
        return 0;
    // The stream owns its cipher handle: a different one set earlier is cleaned up here, and the
    // last one in RestoreStreamClose. Passing the handle already held must not destroy it, hence
    // the comparison.
    if (s->cipher != handle)
        HVCryptCleanup(s->cipher);
    s->cipher = nullptr;
    s->decrypting = 0;
    if (handle == nullptr) {
        ModuleTrace(1310, 0, TRACE_LIBNORMAL, "RestoreStreamSetCryptHandle(): encryption disabled");
        return 1;
    }
    ModuleTrace(1311, 0, TRACE_LIBNORMAL, "RestoreStreamSetCryptHandle(): encryption enabled");
    // The unit size is checked before the handle is taken, because position and takeData divide by
    // it.
    int32_t size = HVCryptGetBlockSize();
    if (size < 1) {
        ModuleTrace(1312, 1, TRACE_ALWAYS, "RestoreStreamSetCryptHandle: zero block size.");
        return 0;
    }
    s->cipher = handle;
    s->decrypting = 1;
    s->cipherBlockSize = size;
    return 1;
}

int32_t RestoreStreamForceLocalDrives(RestoreStreamO* s, int32_t flag) {
    if (!isStream(s))
        return 0;
    s->forceLocalDrive = flag ? 1 : 0;
    return 1;
}

int32_t RestoreStreamSetPluginExtension(RestoreStreamO* s, void* item) {
    if (!isStream(s) || item == nullptr)
        return 0;
    // A minimum version is merged into the one the stream already has, so an item asking for less
    // cannot lower the requirement. Other items go straight into the extension list.
    if (ObjCheckType(item, MEDMGR_MINIMUM_DEVICE_VERSION_MAGIC)) {
        raiseMinimumVersion(s, static_cast<MedMgrMinimumDeviceVersionO*>(item)->version);
        return 1;
    }
    return ListSetExtensionItem(&s->extensions, item);
}

int32_t RestoreStreamSetMinimumDeviceVersion(RestoreStreamO* s, int32_t version) {
    if (!isStream(s) || version < 1)
        return 0;
    raiseMinimumVersion(s, version);
    return 1;
}

int32_t RestoreStreamEnableResyncronization(RestoreStreamO* s) {
    if (!isStream(s))
        return 0;
    // Both steps belong together: the stream will rely on truncated reads and on the mark on the
    // first block, so media requests must ask for a device manager of at least version 5.
    raiseMinimumVersion(s, 5);
    s->enableSync = 1;
    return 1;
}

int32_t RestoreStreamSeek(RestoreStreamO* s, int64_t first, int64_t last) {
    // Mostly records the wish: the media request and the positioning happen at the next read, so a
    // return of 1 does not prove that the extent can be read.
    if (!isStream(s) || s->down)
        return 0;
    ModuleTrace(1320, 0, TRACE_LIBNORMAL, "RestoreStreamSeek: bReadingExtent '%s'", truth(s->readingExtent));
    ModuleTrace(1321, 0, TRACE_LIBNORMAL, "RestoreStreamSeek: PRE oStream->tReadPosition %lld",
                static_cast<long long>(s->readPosition));
    ModuleTrace(1322, 0, TRACE_LIBNORMAL, "RestoreStreamSeek: oStream->lBytesAvailable %ld",
                long(s->bytesAvailable));
    if (first < 0 || last < first) {
        ModuleTrace(1323, 1, TRACE_ALWAYS, "Invalid extent %lld to %lld", static_cast<long long>(first),
                    static_cast<long long>(last));
        return 0;
    }
    if (!s->enableSync) {
        // Without resynchronisation the running read cannot be cut short, so its blocks are
        // fetched and dropped until one carries an end flag. Seeking away early from a long extent
        // can therefore take as long as reading the rest of it.
        while (s->readingExtent && !s->down) {
            ModuleTrace(1324, 0, TRACE_LIBVERBOSE, "GetBuffer:");
            s->bytesAvailable = 0;
            getNextBuffer(s);
            ModuleTrace(1325, 0, TRACE_LIBVERBOSE, "RestoreStreamSeek: LOOP bReadingExtent '%s'",
                        truth(s->readingExtent));
            ModuleTrace(1326, 0, TRACE_LIBVERBOSE, "RestoreStreamSeek: LOOP oStream->tReadPosition %lld",
                        static_cast<long long>(s->readPosition));
            ModuleTrace(1327, 0, TRACE_LIBVERBOSE, "RestoreStreamSeek: LOOP oStream->lBytesAvailable %ld",
                        long(s->bytesAvailable));
        }
        ModuleTrace(1328, 0, TRACE_LIBNORMAL, "RestoreStreamSeek: oStream->tReadPosition %lld",
                    static_cast<long long>(s->readPosition));
        if (s->down)
            return 0;
    } else if (s->readingExtent) {
        // The next byte the reader would get; anything before it has been used up and cannot be
        // reached by spacing forward.
        const int64_t next = s->readPosition - s->bytesAvailable;
        // With readPosition 5000, 1000 bytes available and a read-ahead of 4000, starts from 4000
        // to 8999 are served from data already coming, as long as segment and extent reach that
        // far. A start at 8000 skips 4000 bytes; one at 9000 or at 3999 needs a new positioning.
        if (first >= next && first <= s->endOfSegment && first <= s->endOfExtent &&
            first < s->readPosition + s->readAhead) {
            if (RestoreStreamSpaceTo(s, first) != 1) {
                ModuleTrace(1329, 1, TRACE_ALWAYS, "Failed to space to new start position");
                ModuleTrace(1330, 1, TRACE_ALWAYS, "Restore stream seek failed");
                return 0;
            }
            // The device goes on with the request it has. If the new end is nearer, takeData trims
            // later blocks to it; if it is farther, getNextBuffer positions again for the rest
            // once the old request has ended.
            s->endOfExtent = last;
            ModuleTrace(1331, 0, TRACE_LIBNORMAL, "No need for new extent, continuing");
            ModuleTrace(1332, 0, TRACE_LIBNORMAL, "%s = RestoreStreamSeek(%p,%lld,%lld)", "TRUE",
                        static_cast<void*>(s), static_cast<long long>(first), static_cast<long long>(last));
            return 1;
        }
        // havePendingData is left set, which is how getNextBuffer learns that blocks of the
        // abandoned read must be skipped.
        s->readingExtent = 0;
    }
    handBack(s);
    s->pendingStart = first;
    s->pendingEnd = last;
    s->bytesAvailable = 0;
    s->pendingSeek = 1;
    ModuleTrace(1332, 0, TRACE_LIBNORMAL, "%s = RestoreStreamSeek(%p,%lld,%lld)", "TRUE",
                static_cast<void*>(s), static_cast<long long>(first), static_cast<long long>(last));
    return 1;
}

int32_t RestoreStreamReadData(RestoreStreamO* s, void* buffer, int32_t count) {
    ModuleTrace(1340, 0, TRACE_LIBVERBOSE, "RestoreStreamReadData(%p, %p, %ld)", static_cast<void*>(s),
                buffer, long(count));
    if (!isStream(s) || buffer == nullptr) {
        ModuleTrace(1341, 1, TRACE_ALWAYS, "NULL argument to ReadData");
        return 0;
    }
    // A count of 0 reads nothing and just reports whether the stream is still up.
    if (count == 0)
        return s->down ? 0 : 1;
    if (count < 0) {
        ModuleTrace(1342, 1, TRACE_ALWAYS, "Invalid read count %ld", long(count));
        return 0;
    }
    // Either the full count is delivered or the call fails. On failure the buffer may already hold
    // some bytes, and how many is not reported.
    auto* to = static_cast<uint8_t*>(buffer);
    int32_t wanted = count;
    bool error = false;
    ModuleTrace(1343, 0, TRACE_LIBVERBOSE, "bError %s lBytesToRead %ld", truth(error), long(wanted));
    /* Bytes already received are handed out first, also from the block that ended the
     * request: its data belongs to the extent. */
    while (wanted > 0 && !error) {
        if (s->bytesAvailable == 0) {
            // A result other than 1 is an error only if the stream went down; a block without data
            // leaves it up and the loop simply fetches the next one. With 100 bytes left in the
            // extent, a request for 150 copies 100, then finds no extent to read and returns 0.
            if (getNextBuffer(s) != 1 && s->down) {
                ModuleTrace(1344, 1, TRACE_ALWAYS, "Failed to read from restore stream");
                error = true;
            }
            continue;
        }
        const int32_t n = std::min(wanted, s->bytesAvailable);
        ModuleTrace(1345, 0, TRACE_LIBVERBOSE, "CopySize: '%ld'", long(n));
        memcpy(to, s->readPointer, size_t(n));
        to += n;
        s->readPointer += n;
        s->bytesAvailable -= n;
        wanted -= n;
        ModuleTrace(1346, 0, TRACE_LIBVERBOSE, "BytesToRead: '%ld'", long(wanted));
    }
    return wanted == 0 ? 1 : 0;
}

int32_t RestoreStreamGetAvailable(RestoreStreamO* s, uint8_t** pointer, int32_t* count) {
    ModuleTrace(1350, 0, TRACE_LIBVERBOSE, "RestoreStreamGetAvailable(%p, %p, %p)", static_cast<void*>(s),
                static_cast<void*>(pointer), static_cast<void*>(count));
    if (!isStream(s) || s->down)
        return 0;
    // Fetches a block only when nothing is left of the current one, so repeated calls show the
    // same bytes until RestoreStreamAvailableUsed moves on. The call can return 1 with a count of
    // 0, and the caller then asks again.
    if (s->bytesAvailable == 0)
        getNextBuffer(s);
    if (s->down)
        return 0;
    if (pointer != nullptr)
        *pointer = s->readPointer;
    if (count != nullptr)
        *count = s->bytesAvailable;
    return 1;
}

int32_t RestoreStreamAvailableUsed(RestoreStreamO* s, int32_t count) {
    // More than is available is refused and nothing moves, so the caller cannot step over the end
    // of the block. RestoreStreamSpace is the way to skip further.
    if (!isStream(s) || count < 0 || count > s->bytesAvailable)
        return 0;
    s->readPointer += count;
    s->bytesAvailable -= count;
    return 1;
}

int32_t RestoreStreamSpace(RestoreStreamO* s, int64_t count) {
    if (!isStream(s) || count < 0) {
        ModuleTrace(1351, 1, TRACE_ALWAYS, "Invalid arguments: RestoreStreamSpace(%p, %lld)",
                    static_cast<void*>(s), static_cast<long long>(count));
        return 0;
    }
    // The distance may cross blocks and segments, so the call can end up waiting for media. Going
    // past the end of the extent puts the stream down.
    return space(s, count);
}

int32_t RestoreStreamSpaceTo(RestoreStreamO* s, int64_t to) {
    // Only forward moves are possible. With the next byte at 500, spacing to 500 is a distance of
    // 0 and succeeds, while 499 is refused and leaves the stream as it was.
    if (!isStream(s) || s->down || to < current(s)) {
        ModuleTrace(1352, 1, TRACE_ALWAYS, "Invalid arguments or stream down: RestoreStreamSpaceTo(%p, %lld)",
                    static_cast<void*>(s), static_cast<long long>(to));
        return 0;
    }
    const int64_t distance = to - current(s);
    ModuleTrace(1353, 0, TRACE_LIBVERBOSE, "Space %lld bytes", static_cast<long long>(distance));
    ModuleTrace(1354, 0, TRACE_LIBVERBOSE, "before %ld bytes available", long(s->bytesAvailable));
    int32_t result = space(s, distance);
    ModuleTrace(1355, 0, TRACE_LIBVERBOSE, "after %ld bytes available", long(s->bytesAvailable));
    return result;
}

int32_t RestoreStreamCurrentPosition(RestoreStreamO* s, int64_t* out) {
    if (!isStream(s) || s->down || out == nullptr)
        return 0;
    *out = current(s);
    ModuleTrace(1356, 0, TRACE_LIBVERBOSE, "Restore stream at %lld", static_cast<long long>(*out));
    return 1;
}

int32_t RestoreStreamExtentLeft(RestoreStreamO* s, int64_t* out) {
    if (!isStream(s))
        return 0;
    int64_t left = 0;
    if (s->readingExtent) {
        // Bytes received but unused count as left, because readPosition has already passed them.
        // With the end at 999, readPosition 600 and 100 bytes available, 999 - 600 + 100 + 1 gives
        // 500, the bytes from 500 to 999.
        left = s->endOfExtent - s->readPosition + s->bytesAvailable + 1;
        ModuleTrace(1360, 0, TRACE_LIBVERBOSE,
                    "Reading extent at %lld End %lld Bytes available %ld Left %lld",
                    static_cast<long long>(s->readPosition), static_cast<long long>(s->endOfExtent),
                    long(s->bytesAvailable), static_cast<long long>(left));
    } else {
        ModuleTrace(1361, 0, TRACE_LIBVERBOSE, "Not reading an extent");
        if (s->pendingSeek) {
            left = s->pendingEnd - s->pendingStart + 1;
            ModuleTrace(1362, 0, TRACE_LIBVERBOSE, "Have pending seek Start %lld End %lld Left %lld",
                        static_cast<long long>(s->pendingStart), static_cast<long long>(s->pendingEnd),
                        static_cast<long long>(left));
        } else if (s->readPosition <= s->endOfExtent + 1) {
            // Reached after the ending block has come, when unread bytes may remain in it. With
            // the end at 999, readPosition 1000 and 40 bytes available, 40 are left.
            left = s->endOfExtent - s->readPosition + s->bytesAvailable + 1;
            ModuleTrace(1363, 0, TRACE_LIBVERBOSE, "Reading at %lld End %lld Bytes available %ld Left %lld",
                        static_cast<long long>(s->readPosition), static_cast<long long>(s->endOfExtent),
                        long(s->bytesAvailable), static_cast<long long>(left));
        } else {
            return 0;
        }
    }
    if (out != nullptr)
        *out = left;
    return 1;
}

int32_t RestoreStreamNdmpTransferStart(void** addresses, RestoreStreamO* s, const char* server,
                                       int32_t addressTypes, int64_t first, int64_t length, int32_t flag,
                                       void* object) {
    // Opens a window over the given range and lets the device manager run the transfer to the
    // given server. The checks come first and change nothing on the stream's positions; after them
    // the old extent and any pending seek are replaced.
    int32_t result = 0;
    if (addresses == nullptr) {
        ModuleTrace(1370, 1, TRACE_ALWAYS, "poAddresses is NULL");
    } else if (!isStream(s)) {
        ModuleTrace(1371, 1, TRACE_ALWAYS, "Not a Restore Stream");
    } else if (s->down) {
        ModuleTrace(1372, 1, TRACE_ALWAYS, "Restore Stream is down");
    } else if (s->readingExtent) {
        ModuleTrace(1373, 1, TRACE_ALWAYS, "Restore Stream is already reading an extent");
    } else if (handBack(s) != 1) {
        ModuleTrace(1374, 1, TRACE_ALWAYS, "Channel is down");
    } else {
        // Set before media are requested and the transfer is started, because onEndOfWindow serves
        // a request only while this flag is on. It is taken back below if the start fails.
        s->ndmpWindow = 1;
        s->pendingSeek = 0;
        s->readPosition = first;
        // The end is inclusive: a start at 1000 with length 500 gives 1499. onEndOfWindow measures
        // later requests against this value.
        s->endOfExtent = first + length - 1;
        ModuleTrace(1375, 0, TRACE_LIBNORMAL, "Read from %lld to %lld", static_cast<long long>(first),
                    static_cast<long long>(s->endOfExtent));
        ModuleTrace(1376, 0, TRACE_LIBNORMAL, "At           %8lld EndOfExtent %8lld",
                    static_cast<long long>(s->readPosition), static_cast<long long>(s->endOfExtent));
        ModuleTrace(1377, 0, TRACE_LIBNORMAL, "Segment from %8lld to          %8lld",
                    static_cast<long long>(s->startOfSegment), static_cast<long long>(s->endOfSegment));
        bool ok = true;
        // A mover still connected to the stream's own channel belongs to an earlier local read, so
        // it is left and that transfer stopped before the new one uses the device.
        if (isNdmp(s) && DataChannelMoverIsConnected(s->channel)) {
            DataChannelDisconnectFromMover(s->channel);
            ScopedObject<DevMgrNdmpTransferResultsO> r;
            if (!stopTransfer(s, 0, r.out())) {
                ModuleTrace(1378, 1, TRACE_ALWAYS, "Failed to stop local NDMP data transfer");
                down(s);
                ok = false;
            }
        }
        // The same test as in getNextBuffer: media are requested only if the window starts outside
        // the segment at hand.
        if (ok && (s->readPosition < s->startOfSegment || s->readPosition > s->endOfSegment)) {
            if (isNdmp(s) && DataChannelDisconnectFromMover(s->channel) != 1) {
                ModuleTrace(1379, 1, TRACE_ALWAYS, "Failed to disconnect from NDMP mover");
                down(s);
                ok = false;
            } else if (requestMedia(s, false) != 1) {
                ModuleTrace(1380, 1, TRACE_ALWAYS, "Failed to get media");
                ok = false;
            }
        }
        if (ok)
            ok = PlgDevMgrNdmpTransferStart(addresses, s->devMgr, first, length, &s->sessionId, server,
                                            addressTypes, flag, object) == 1;
        if (!ok)
            s->ndmpWindow = 0;
        result = ok ? 1 : 0;
    }
    ModuleTrace(1381, 0, TRACE_LIBNORMAL, "%s = RestoreStreamNdmpTransferStart()", truth(result));
    return result;
}

int32_t RestoreStreamNdmpSeek(RestoreStreamO* s, int64_t at, int64_t length) {
    if (!isStream(s) || s->down)
        return 0;
    ModuleTrace(1382, 0, TRACE_LIBNORMAL, "RestoreStreamNdmpSeek(%p, %lld, %lld)", static_cast<void*>(s),
                static_cast<long long>(at), static_cast<long long>(length));
    ModuleTrace(1383, 0, TRACE_LIBNORMAL, "Positioning device");
    ModuleTrace(1384, 0, TRACE_LIBNORMAL, "End of segment at %lld", static_cast<long long>(s->endOfSegment));
    // Places the device at the given offset as it stands: no seek is recorded, no media are
    // requested and nothing is rounded to cipher units, so the position should lie in the segment
    // already allocated.
    s->readPosition = at;
    if (PlgDevMgrOffsetPosition(s->devMgr, at, length, &s->sessionId) != 1) {
        ModuleTrace(1385, 1, TRACE_ALWAYS, "Failed to position media");
        down(s);
        return 0;
    }
    ModuleTrace(1386, 0, TRACE_LIBNORMAL, "Set Device to Read position %lld", static_cast<long long>(at));
    // Kept equal to readPosition, as getNextBuffer demands while readingExtent is set.
    s->devicePosition = at;
    s->readingExtent = 1;
    return 1;
}

int32_t RestoreStreamNdmpTransferStop(RestoreStreamO* s, int64_t value) {
    if (!isStream(s))
        return 0;
    if (s->down) {
        ModuleTrace(1387, 1, TRACE_ALWAYS, "Attempted to stop NDMP transfer on a downed stream");
    } else {
        ScopedObject<DevMgrNdmpTransferResultsO> r;
        if (stopTransfer(s, value, r.out())) {
            // Keeps what the device manager reports about where the transfer ended, so that
            // RestoreStreamGetMediaDetails gives the file position after the transfer and not the
            // one from the allocation.
            s->filePosition = r.p->position;
            s->ndmpBlockSize = r.p->blockSize;
            s->readingExtent = 0;
        } else {
            ModuleTrace(1388, 1, TRACE_ALWAYS, "Failed to stop NDMP data transfer");
            down(s);
        }
    }
    // The window is closed whether or not the stop succeeded, so later end-of-window requests are
    // answered without asking for media. The result tells whether the stream is still usable.
    s->ndmpWindow = 0;
    return s->down ? 0 : 1;
}

// An abort leaves the stream down, so unlike after a successful RestoreStreamNdmpTransferStop
// nothing more can be read from it. The result is 0 even if the device manager answered.
int32_t RestoreStreamNdmpTransferAbort(RestoreStreamO* s) {
    return endNdmpTransfer(s, "abort", DEVMGR_NDMP_TRANSFER_ABORT_REQUEST_MSG,
                           DEVMGR_NDMP_TRANSFER_ABORT_REPLY_MSG, 1389);
}

// Despite the name, the stream cannot be used again afterwards: it shares endNdmpTransfer with the
// abort and differs only in the messages exchanged and the trace texts.
int32_t RestoreStreamNdmpTransferReset(RestoreStreamO* s) {
    return endNdmpTransfer(s, "reset", DEVMGR_NDMP_TRANSFER_RESET_REQUEST_MSG,
                           DEVMGR_NDMP_TRANSFER_RESET_REPLY_MSG, 1391);
}

} // extern "C"
