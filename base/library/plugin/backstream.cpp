/*
 * NAME
 *      backstream - the backup stream: object, media, writing, end of media, segments,
 *      trailer and the NDMP transfer
 *
 * SUMMARY
 *      A stream is one BACKUP_STREAM object owned by the plug-in. From creation to close it
 *      has three handlers in the wait loop (2515 space left, 2444 end-of-media warning, 2591
 *      segment ended on the NDMP path), each holding the stream as cookie; while connected a
 *      fourth watches for the device manager's death (1006), and while an NDMP transfer starts
 *      one more takes the device's go-ahead (2404). Every handler checks that the
 *      message comes from the stream's current device manager and only changes its stream.
 *
 * DESCRIPTION
 *      Blocks are the data channel's own: the plug-in's bytes are copied once, into the
 *      block at the write pointer (or written there directly through BackupStreamGetSpace).
 *      A block goes out when full, flushed or closing a segment; Position grows by the
 *      block's bytes used when it is sent. What of a block was not written is zeroed before
 *      it goes: a drive writes the whole block, and a section holds whatever block it
 *      carried before.
 *
 *      End of media: the device manager raises the shared-memory channel's end-of-media
 *      mark and warns with the position its media holds the stream up to. The bytes sent
 *      beyond it are still in the channel's sections: they are walked back from the newest
 *      and copied into the overflow buffer, the blocks they came from are turned into
 *      discard blocks and the oldest one into the end of the request. After the segment end
 *      and a new media request they go out first (replay). Full replayed blocks are sent
 *      raw; a partial rest stays at the head of the current block, is never enciphered
 *      again and is left out of Position (it was counted when first sent).
 *
 * BLOCK HEAD AS USED HERE (core/datachannel.h has the whole layout)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     bytes used
 *      12      4     sequence (traced only)
 *      17      1     request flag: 0 data, 2 end of segment, 3 end of request, 5 reset
 *                    position (first 8 data bytes: the new position, 64-bit LE), 6 NDMP
 *                    transfer start, 8 discard
 *      80      -     the data
 *
 * PROGRESS RECORD (job progress memory, native little-endian)
 *      OFFSET  SIZE  DESCRIPTION
 *      0       4     BACKUP_STREAM_PROGRESS magic
 *      4       8     job start time
 *      12      8     total time waiting for media
 *      20      8     start of the current media wait; after the end, the end time
 *      28      8     bytes sent, in whole blocks
 *      36      4     ended flag
 *
 * DIAGNOSTICS
 *      Traced under "PLGLIB"; failures at ALWAYS. Nothing is logged: callers learn of a
 *      failure from the next result, and the stream stays Down.
 */
#include "plugin/backstream.h"

#include <string.h>

#include <algorithm>
#include <map>
#include <vector>
#include <string>

#include "core/cfg.h"
#include "core/datachannel.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "plugin/backindxmap.h"
#include "plugin/backindxread.h"
#include "plugin/plgcrypt.h"
#include "plugin/plgdevmgr.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgjobmgr.h"

// Turns a plug-in's bytes into data channel blocks and carries the stream across media changes.
// BackupStreamSendData and BackupStreamGetSpace ask getNextBuffer for room; it sends the current
// block through sendBuffer, requests media when no channel is connected, and takes a fresh block.
// Media runs out in two ways: sendBuffer finds that no further block fits, ends the segment and
// disconnects, or the channel reports end of media and endOfMedia reads the unwritten bytes back,
// changes media and replays them. Handlers run inside waits and polls and can take the stream
// down, so the code tests Down again after them.
HV_TRACE_MODULE("PLGLIB")

namespace {

using hv::ScopedObject;

// Index of the request flag among the block's flag bytes, as DataChannelSetFlag takes it.
constexpr int32_t kRequestFlag = DATA_BLOCK_FLAG_END;
// The same flag as an offset from the start of the block, for code that touches a section
// directly: setFlag without a channel, and the walk back in recoverOverflow.
constexpr int32_t kRequestFlagAt = DATA_BLOCK_FLAGS_AT + DATA_BLOCK_FLAG_END;

/* Read-back bytes at the head of each stream's current block: counted and enciphered
 * already. Kept beside the object, whose documented layout has no field for them. */
std::map<const BackupStreamO*, int32_t>& replayedHeads() {
    // Built on first use. The key is the object's address, so an entry has to be erased before its
    // stream is freed, or a later stream at the same address would inherit the count.
    static std::map<const BackupStreamO*, int32_t> heads;
    return heads;
}
// A stream with no entry has no read-back bytes at the head of its block, hence 0.
int32_t replayedHead(const BackupStreamO* s) {
    auto it = replayedHeads().find(s);
    return it != replayedHeads().end() ? it->second : 0;
}
// Storing 0 erases the entry, so the map holds just the streams whose current block begins with
// replayed bytes.
void setReplayedHead(const BackupStreamO* s, int32_t n) {
    if (n == 0)
        replayedHeads().erase(s);
    else
        replayedHeads()[s] = n;
}

// Entry check of the exported functions and the handlers: null is turned away before the magic is
// looked at.
bool isStream(const void* p) {
    return p != nullptr && ObjCheckType(p, BACKUP_STREAM_MAGIC);
}

const char* truth(int32_t v) {
    return v ? "TRUE" : "FALSE";
}

uint8_t* dataOf(uint8_t* block) {
    return block + DATA_BLOCK_HEADER_AREA;
}

// Preset to 0, so a call that stores nothing reads as an empty block.
int32_t usedOf(const uint8_t* block) {
    int32_t used = 0;
    DataBlockGetBytesUsed(block, &used);
    return used;
}

void setFlag(BackupStreamO* s, uint8_t* block, int32_t value) {
    // A connected channel sets the flag through its own call; without one the byte is written
    // straight into the block.
    if (s->channel != nullptr)
        DataChannelSetFlag(s->channel, block, kRequestFlag, value);
    else
        block[kRequestFlagAt] = uint8_t(value);
}

/* ---- progress record ---- */

void progressPut64(BackupStreamO* s, int32_t at, int64_t value) {
    // The record is optional: a stream that was never given a monitor by BackupStreamProgressTo
    // has no area, and its writes are dropped.
    if (s->progress != nullptr)
        hv::PutLe64(s->progress + at, uint64_t(value));
}
int64_t progressGet64(BackupStreamO* s, int32_t at) {
    return s->progress != nullptr ? int64_t(hv::GetLe64(s->progress + at)) : 0;
}

// The first caller wins. Once the ended flag is set later calls return at once, so the recorded
// end time stays that of the first failure or close.
void endProgress(BackupStreamO* s) {
    if (s->progress == nullptr || hv::GetLe32(s->progress + STREAM_PROGRESS_ENDED_AT) != 0)
        return;
    // The wait-start field changes its meaning here: with the ended flag set it holds the end
    // time, no longer the start of a media wait.
    hv::PutLe32(s->progress + STREAM_PROGRESS_ENDED_AT, 1);
    progressPut64(s, STREAM_PROGRESS_WAIT_START_AT, TimeNowAsInt64());
}

void down(BackupStreamO* s, bool progressToo = true) {
    // Nothing in this code sets Down back to 0, so one failure ends the stream's working life;
    // what remains for the caller is to close it.
    s->down = 1;
    if (progressToo)
        endProgress(s);
}

/* ---- state dump ---- */

void dump(BackupStreamO* s, const char* title) {
    // Returns before any formatting when verbose tracing is off, as the id strings and some twenty
    // lines below would otherwise be built for nothing.
    if (!TraceWouldTrace(TRACE_LIBVERBOSE))
        return;
    auto i64 = [](const char* label, int64_t v) {
        ModuleTrace(1001, 0, TRACE_LIBVERBOSE, "%-21s= %12lld", label, static_cast<long long>(v));
    };
    auto i32 = [](const char* label, int32_t v) {
        ModuleTrace(1002, 0, TRACE_LIBVERBOSE, "%-21s= %12ld", label, long(v));
    };
    auto b = [](const char* label, int32_t v) {
        ModuleTrace(1003, 0, TRACE_LIBVERBOSE, "%-21s= %s", label, truth(v));
    };
    ModuleTrace(1004, 0, TRACE_LIBVERBOSE, "Stream at %s", title != nullptr ? title : "");
    ModuleTrace(1005, 0, TRACE_LIBVERBOSE, "%-21s= %s", "BackupId", UniqueToString(&s->backupId));
    ModuleTrace(1005, 0, TRACE_LIBVERBOSE, "%-21s= %s", "StreamId", UniqueToString(&s->streamId));
    i64("Position", s->position);
    i64("FreeSpace", s->freeSpace);
    i64("ReallocationOverhead", s->reallocationOverhead);
    i64("SpaceRequired", s->spaceRequired);
    i64("StartOfSegment", s->startOfSegment);
    i64("InTransit", s->inTransit);
    i32("FilePosition", s->filePosition);
    i32("Format", s->format);
    i32("BlockSize", s->blockSize);
    i32("BytesFreeInBlock", s->bytesFreeInBlock);
    b("NewSegment", s->newSegment);
    b("IgnoreFreeSpace", s->ignoreFreeSpace);
    b("Down", s->down);
    b("DiscardSegment", s->discardSegment);
    b("ForceLocalDrive", s->forceLocalDrive);
    b("DisableReschedule", s->disableReschedule);
    b("AvailableClientsOnly", s->availableClientsOnly);
    i32("Piece", s->piece);
}

/* ---- channel calls ---- */

/* retried - a channel call repeated while it is interrupted, with waiting messages handled
 * between tries; a stop request (or a handler that took the stream down) fails it */
template <typename F> int32_t retried(BackupStreamO* s, F call, const char* interrupted) {
    for (;;) {
        int32_t r = call();
        // DC_RETRY alone repeats the call. DC_OK, DC_EOM and failures go back to the caller, which
        // decides what each of them means.
        if (r != DC_RETRY)
            return r;
        ModuleTrace(1010, 0, TRACE_LIBVERBOSE, "%s", interrupted);
        // A false poll means that the process has been told to stop. The stream goes down here, so
        // callers need not tell this case from a channel failure.
        if (!MsgWaitPoll()) {
            ModuleTrace(1011, 1, TRACE_ALWAYS, "Terminating message arrived");
            down(s);
            return DC_FAILED;
        }
        // The poll runs handlers, and onDeviceDied may be one of them. Without this test the loop
        // could go on retrying a channel whose other end no longer exists.
        if (s->down)
            return DC_FAILED;
    }
}

/* rawSend - a block that carries no new data: neither Position nor progress change */
int32_t rawSend(BackupStreamO* s, uint8_t* block) {
    // The channel call takes the address of the block pointer, so a local copy is passed; the
    // lambda refers to that copy, and each retry goes on with what the previous try left in it.
    void* b = block;
    int32_t r = retried(
        s, [&] { return DataChannelSendBuffer(&b, s->channel); }, "Interrupted while getting buffer");
    if (r != DC_OK) {
        // When the stream is down already, the reason has been traced where it happened; a second
        // message would hide it.
        if (!s->down)
            ModuleTrace(1012, 1, TRACE_ALWAYS, "Failed to send buffer");
        down(s);
        return 0;
    }
    return 1;
}

/* freeBlock - a free block of the channel; 0 and end of media both fail it */
uint8_t* freeBlock(BackupStreamO* s) {
    void* b = nullptr;
    // Only DC_OK yields a block. getNextBuffer calls the channel itself because it has to treat
    // end of media as a media change, which here would be a plain failure.
    int32_t r = retried(
        s, [&] { return DataChannelGetSendBuffer(&b, s->channel); }, "Interrupted while getting buffer");
    if (r != DC_OK) {
        if (!s->down)
            ModuleTrace(1013, 1, TRACE_ALWAYS, "Data channel failed");
        down(s);
        return nullptr;
    }
    return static_cast<uint8_t*>(b);
}

// Sends the reply whether or not a warning is stored, so onEomWarning can also use it for a
// message with a wrong body. The release empties the field, and forgetDevice relies on that to
// avoid answering a second time.
void answerWarning(BackupStreamO* s) {
    if (s->devMgr != nullptr)
        MsgSendObject(s->devMgr, DEVMGR_EOM_WARNING_REPLY_MSG, nullptr);
    ObjRelease(&s->pendingWarning);
}

/* ---- media request ---- */

int32_t onDeviceDied(MsgMessageO* message, void* cookie);

// A null item is skipped, so an item that could not be created is left out and the request still
// goes ahead. The list must exist beforehand: its pointer is a local copy here, and a list created
// by the call would not reach the caller.
void addItem(ListO* list, void* item) {
    if (item != nullptr)
        ListSetExtensionItem(&list, item);
}

// Hands the caller one reference, or null when creation fails. Callers fill the item in, add it to
// a list and then release their own reference.
template <typename T> T* newItem(uint32_t magic, const char* format) {
    T* item = nullptr;
    ObjCreate(&item, T, magic, format, MemGetDefaultPoolId());
    return item;
}

// The caller owns the returned list.
ListO* stringList(const std::vector<std::string>& names) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const std::string& n : names) {
        ObjStringO* text = ObjStringNew(n.c_str());
        ListPushLastItem(list, &text);
    }
    return list;
}

/* Views of the network manager's answer (1314), as it serialises them. */
struct MachineDetailsView { /* NMGR_MACHINE_DETAILS "i;b;b;z;" */
    // The fields mirror the format string in order and type, as the object is read through this
    // struct. Status 1 is the value machinesUp takes as up.
    int32_t status;
    int32_t server;
    int32_t securityAccess;
    StnzT* stanza;
};
struct AllMachinesView { /* NMGR_DETAILS_ALL_MACHINES "b;i;o;" */
    // Field order again follows the format string; a field moved here would make the others read
    // the wrong data.
    int32_t success;
    int32_t remote;
    ListO* machines;
};

/* machinesUp - a device clients item naming every machine the network manager reports up;
 * null when none is */
MedMgrDeviceClientsO* machinesUp() {
    ScopedObject<AllMachinesView> all;
    // A failed exchange gives null, and addItem then leaves the clients item out of the media
    // request.
    if (!MsgWaitInterchangeInternal(
            reinterpret_cast<void**>(all.out()), MsgNetMgrAddress(), NMGR_GET_DETAILS_ALL_MACHINES_MSG,
            nullptr, NMGR_GET_DETAILS_ALL_MACHINES_RESULT_MSG, NMGR_DETAILS_ALL_MACHINES_MAGIC))
        return nullptr;
    std::vector<std::string> up;
    if (all.p->machines != nullptr)
        for (ListNodeO* n = all.p->machines->first; n != nullptr; n = n->next) {
            // List items carry no static type, so the magic is checked before any field is read
            // through the view.
            auto* d = static_cast<MachineDetailsView*>(n->item);
            if (ObjCheckType(d, NMGR_MACHINE_DETAILS_MAGIC) && d->status == 1 && d->stanza != nullptr &&
                d->stanza->title != nullptr)
                up.emplace_back(d->stanza->title);
        }
    // Null, not an item with an empty list, so that the request carries either real names or no
    // clients item.
    if (up.empty())
        return nullptr;
    auto* clients = newItem<MedMgrDeviceClientsO>(MEDMGR_DEVICE_CLIENTS_MAGIC, MEDMGR_DEVICE_CLIENTS_FORMAT);
    if (clients != nullptr)
        clients->acceptable = stringList(up);
    return clients;
}

/* requestItems - the extension list of one media request */
ListO* requestItems(BackupStreamO* s) {
    // The stream's extensions are duplicated because each request adds items of its own. Added to
    // the original, the continuation item and the flags of one request would turn up again in the
    // next.
    ListO* list = nullptr;
    if (s->extensions != nullptr)
        ListDuplicate(&list, s->extensions);
    // Covers both a stream without extensions and a duplication that gave nothing; addItem needs
    // an existing list.
    if (list == nullptr)
        list = ListNewFromPool(0, MemGetDefaultPoolId());
    // requestMedia has already counted this request, so the first one has piece 1 and carries no
    // continuation item, while the second says it continues with piece 2.
    if (s->piece > 1) {
        auto* c = newItem<MedMgrContinuationMediaO>(MEDMGR_CONTINUATION_MEDIA_MAGIC,
                                                    MEDMGR_CONTINUATION_MEDIA_FORMAT);
        if (c != nullptr) {
            c->piece = s->piece;
            addItem(list, c);
            // The list keeps its own reference to the item, so the one from newItem is given up.
            ObjRelease(&c);
        }
    }
    return list;
}

// Adds the items that depend on the stream's present settings. On the NDMP path it also takes
// InTransit out of the stream and hands it back through inTransitAside, so it has to run before
// requestMedia works out the start position.
void addRequestFlags(BackupStreamO* s, ListO* list, bool ndmp, int64_t* inTransitAside) {
    // Clients named explicitly win; the network manager is asked for running machines only when
    // there are none and just available clients are wanted.
    if (s->deviceClients != nullptr) {
        addItem(list, s->deviceClients);
    } else if (s->availableClientsOnly) {
        MedMgrDeviceClientsO* up = machinesUp();
        addItem(list, up);
        ObjRelease(&up);
    }
    if (s->disableReschedule) {
        auto* f = newItem<MedMgrFlagO>(MEDMGR_DISABLE_RESCHEDULE_MAGIC, MEDMGR_DISABLE_RESCHEDULE_FORMAT);
        if (f != nullptr) {
            f->value = 1;
            addItem(list, f);
            ObjRelease(&f);
        }
        ModuleTrace(1020, 0, TRACE_LIBNORMAL, "Sending DISABLE RESCHEDULE flag with request");
    }
    if (ndmp) {
        auto* f = newItem<MedMgrFlagO>(MEDMGR_FORCE_RESCHEDULE_MAGIC, MEDMGR_FORCE_RESCHEDULE_FORMAT);
        if (f != nullptr) {
            f->value = 1;
            addItem(list, f);
            ObjRelease(&f);
        }
        ModuleTrace(1021, 0, TRACE_LIBNORMAL, "Sending FORCE RESCHEDULE flag with request");
        *inTransitAside = s->inTransit;
        // Moved, not copied: the amount is subtracted from the start position of this one request
        // and must not count again in the next.
        s->inTransit = 0;
    }
    if (s->excludedStreams != nullptr) {
        auto* e =
            newItem<MedMgrExcludedStreamsO>(MEDMGR_EXCLUDED_STREAMS_MAGIC, MEDMGR_EXCLUDED_STREAMS_FORMAT);
        if (e != nullptr) {
            // The item shares the stream's list and gives up a reference when it is destroyed, so
            // it is handed one of its own.
            ObjIncRefCount(s->excludedStreams);
            e->streams = s->excludedStreams;
            addItem(list, e);
            ObjRelease(&e);
        }
        ModuleTrace(1022, 0, TRACE_LIBNORMAL, "Sending list of excluded streams with request");
    }
}

/* applySpaceLeft - FreeSpace from the device manager's count, charged with what it has not
 * yet counted */
void applySpaceLeft(BackupStreamO* s, DevMgrSegmentSpaceLeftO* left) {
    ModuleTrace(1023, 0, TRACE_LIBNORMAL, "Segment Remaining %lld", static_cast<long long>(left->remaining));
    ModuleTrace(1024, 0, TRACE_LIBNORMAL, "Current Position %lld", static_cast<long long>(left->position));
    ModuleTrace(1025, 0, TRACE_LIBNORMAL, "Stream Position %lld", static_cast<long long>(s->position));
    // The device manager's count is as old as the position it reports. With 1,000,000 bytes
    // remaining at position 400,000 and the stream already at 465,536, the 65,536 bytes on their
    // way are charged too, which leaves 934,464.
    s->freeSpace = left->remaining - (s->position - left->position);
    ModuleTrace(1026, 0, TRACE_LIBNORMAL, "Stream Free Space %lld", static_cast<long long>(s->freeSpace));
}

int32_t waitSpaceLeft(BackupStreamO* s) {
    // Waits for the count directly, where onSpaceLeft takes it as it comes. A message without the
    // right body fails the wait and leaves FreeSpace as it was.
    ScopedObject<MsgMessageO> m;
    if (!MsgWaitMessageWithTimeout(m.out(), s->devMgr, DEVMGR_SEGMENT_SPACE_LEFT_MSG, nullptr) ||
        m.p == nullptr || !ObjCheckType(m.p->body, DEVMGR_SEGMENT_SPACE_LEFT_MAGIC))
        return 0;
    applySpaceLeft(s, static_cast<DevMgrSegmentSpaceLeftO*>(m.p->body));
    return 1;
}

// Keeps the version for cancelDeath, which compares it with a threshold when the device is let go.
// An unknown version is stored as 0 and does not fail the connection.
void lookUpVersion(BackupStreamO* s) {
    const char* machine = s->devMgr != nullptr ? s->devMgr->machineName : nullptr;
    int32_t version = 0;
    if (machine != nullptr && MachInfoFind(machine) && MachInfoGetHVVersionAndBuild(&version, machine)) {
        s->deviceVersion = version;
        ModuleTrace(1027, 0, TRACE_LIBNORMAL, "Version of device machine '%s' is %ld", machine,
                    long(version));
    } else {
        s->deviceVersion = 0;
        ModuleTrace(1028, 1, TRACE_LIBNORMAL, "Warning - failed to get HV version of device's machine '%s'",
                    machine != nullptr ? machine : "");
    }
}

// Returns a pointer borrowed from the stream's extensions. It must not be released, and what is
// written through it stays in the extensions for later requests.
MedSelectBlockSizeO* selectBlockSize(BackupStreamO* s) {
    void* item = nullptr;
    if (s->extensions == nullptr || !ListGetExtensionItem(&item, s->extensions, MED_SELECT_BLOCK_SIZE_MAGIC))
        return nullptr;
    return static_cast<MedSelectBlockSizeO*>(item);
}

/* connectOrdinary - the allocation's device manager, connected for writing */
int32_t connectOrdinary(BackupStreamO* s, JmgrMediaAllocationO* allocation) {
    ScopedObject<DevMgrDataConnectionOptionsO> options;
    if (!ObjCreate(options.out(), DevMgrDataConnectionOptionsO, DEVMGR_DATA_CONNECTION_OPTIONS_MAGIC,
                   DEVMGR_DATA_CONNECTION_OPTIONS_FORMAT, MemGetDefaultPoolId()))
        return 0;
    options.p->value = DEVMGR_DATA_CONNECTION_OPTIONS_VALUE;
    // An NDMP media item given by the plug-in travels on to the device manager as an extension of
    // the connection options.
    void* ndmpItem = nullptr;
    if (s->extensions != nullptr && ListGetExtensionItem(&ndmpItem, s->extensions, MED_NDMP_MEDIA_MAGIC) &&
        ndmpItem != nullptr) {
        options.p->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
        ListSetExtensionItem(&options.p->extensions, ndmpItem);
    }
    // Checked before the stream's own address is released, so an allocation without a proper
    // address changes nothing in the stream.
    if (!ObjCheckType(allocation->devMgr, MSG_ADDRESS_MAGIC))
        return 0;
    ObjRelease(&s->devMgr);
    // The allocation belongs to the answer message, which requestMedia drops on return; the stream
    // needs its own reference to keep the address.
    ObjIncRefCount(allocation->devMgr);
    s->devMgr = allocation->devMgr;
    s->format = allocation->format;
    s->filePosition = allocation->filePosition;
    s->reallocationOverhead = allocation->reallocOverhead;
    // New media begins a new segment at the present position, and BackupStreamEndSegment has
    // nothing to close until a block has been taken.
    s->newSegment = 1;
    s->startOfSegment = s->position;
    ObjRelease(&s->pendingWarning);
    // The handler and the request for the death notice come before the connection, so a device
    // manager that dies while connecting is noticed too. dropDevice and disconnect take the
    // handler out again.
    MsgWaitAddHandler(PMGR_PROCESS_DIED_MSG, onDeviceDied, s);
    ProcInformOnDeath(s->devMgr);
    lookUpVersion(s);
    ModuleTrace(1029, 0, TRACE_LIBNORMAL, "Connecting to device");
    if (!PlgDevMgrConnectForWrite(&s->channel, allocation, options.p))
        return 0;
    // The block size is the channel's choice and known only once connected; every free-byte
    // calculation builds on it.
    s->blockSize = DataChannelBlockSize(s->channel);
    if (MedSelectBlockSizeO* select = selectBlockSize(s)) {
        // Equal size, minimum and maximum pin later requests to the block size of this media,
        // because requestItems passes the stream's extensions on with each of them.
        select->size = select->minimum = select->maximum = s->blockSize;
    }
    ModuleTrace(1030, 0, TRACE_LIBNORMAL, "Waiting for freespace message");
    // The first count has to arrive before any write: FreeSpace is otherwise still 0 from the last
    // forgetDevice, and getNextBuffer would refuse the first block for lack of space.
    return waitSpaceLeft(s);
}

void addWaitTime(BackupStreamO* s) {
    if (s->progress == nullptr)
        return;
    // A start of 0 means that no wait is running. With a total of 40, a wait begun at 1000 and the
    // time now 1030, the new total is 70.
    int64_t started = progressGet64(s, STREAM_PROGRESS_WAIT_START_AT);
    if (started != 0)
        progressPut64(s, STREAM_PROGRESS_WAIT_TOTAL_AT,
                      progressGet64(s, STREAM_PROGRESS_WAIT_TOTAL_AT) + (TimeNowAsInt64() - started));
    progressPut64(s, STREAM_PROGRESS_WAIT_START_AT, 0);
}

/* requestMedia - new media from the job manager and, on the ordinary path, the connection to
 * its device manager; 1 when the stream may write */
int32_t requestMedia(BackupStreamO* s, bool ndmp) {
    // On the ordinary path the previous device must have been let go. Asking with one still held
    // is a programming error and stops the process; an NDMP request keeps its device.
    if (!ndmp && s->devMgr != nullptr)
        ProcCrash(1);
    ModuleTrace(1031, 0, TRACE_LIBNORMAL, "Request media for backup stream");
    // Counted before requestItems runs, which reads Piece to decide on the continuation item.
    s->piece++;
    int64_t inTransitAside = 0;
    // Owns the list for this request only; it is released on return whatever the outcome.
    ScopedObject<ListO> items(requestItems(s));
    if (s->progress != nullptr)
        progressPut64(s, STREAM_PROGRESS_WAIT_START_AT, TimeNowAsInt64());
    PlgJobMgrSetState(LocaleGetStaticString("Waiting for media", 864));
    ModuleTrace(1032, 0, TRACE_LIBNORMAL, "Requested next piece of media");
    addRequestFlags(s, items.p, ndmp, &inTransitAside);
    ModuleTrace(1033, 0, TRACE_LIBNORMAL, "Stream Buffer Size = %ld, Offset = %ld", long(s->overflow.size),
                long(s->overflowConsumed));
    // Asks for room for at least four times the bytes to be replayed, or for the plug-in's minimum
    // if that is larger. An overflow of 1,048,576 bytes with no minimum asks for 4,194,304. The
    // cast makes the product 64-bit, as it could exceed 32 bits.
    int64_t space = std::max<int64_t>(4 * int64_t(s->overflow.size), s->spaceRequired);
    // Position counts bytes when they are sent, so those still waiting in the overflow buffer, and
    // those in transit, lie before it. At position 1,000,000 with 200,000 bytes to replay, none
    // consumed, the new media starts at 800,000.
    int64_t from = s->position - s->overflow.size + s->overflowConsumed - inTransitAside;
    bool ok = PlgJobMgrMediaRequest(&s->streamId, from, 0, space, 1, s->format, &s->backupId,
                                    s->forceLocalDrive, items.p) == 1;
    // The minimum set by BackupStreamSetMinimumMediaSize holds for one request.
    s->spaceRequired = 0;
    // The allocation points into this message, so the message is held until the function returns.
    ScopedObject<MsgMessageO> answer;
    JmgrMediaAllocationO* allocation = nullptr;
    if (ok && PlgJobMgrMsgWait(answer.out(), JMGR_MEDIA_ALLOCATION_MSG) && answer.p != nullptr &&
        ObjCheckType(answer.p->body, JMGR_MEDIA_ALLOCATION_MAGIC))
        allocation = static_cast<JmgrMediaAllocationO*>(answer.p->body);
    // The wait runs handlers, so the allocation may arrive on a stream that has gone down
    // meanwhile; it is not used then.
    ok = allocation != nullptr && !s->down;
    if (ok) {
        ModuleTrace(1034, 0, TRACE_LIBNORMAL, "Got media format %ld, position %ld", long(allocation->format),
                    long(allocation->filePosition));
        if (!ndmp) {
            ok = connectOrdinary(s, allocation) == 1;
        } else {
            s->format = allocation->format;
            s->filePosition = allocation->filePosition;
            s->reallocationOverhead = allocation->reallocOverhead;
            // FreeSpace 0 means that no count for the new media has come yet. If onSpaceLeft
            // received it during the wait above, waiting here would be for a second message.
            if (s->channel != nullptr && DataChannelType(s->channel) == DATA_CHANNEL_NDMP &&
                s->freeSpace == 0) {
                ModuleTrace(1035, 0, TRACE_LIBNORMAL, "Waiting for NDMP freespace message");
                ok = waitSpaceLeft(s) == 1;
            }
        }
    }
    // Connecting and waiting for space run handlers as well, hence another look at Down.
    ok = ok && !s->down;
    if (ok) {
        PlgJobMgrSetState(LocaleGetStaticString("Writing to media", 865));
    } else {
        ModuleTrace(1036, 1, TRACE_ALWAYS, "Failed to get media");
        down(s);
    }
    addWaitTime(s);
    return ok ? 1 : 0;
}

/* ---- letting go of the device ---- */

void cancelDeath(BackupStreamO* s) {
    // Needs the device manager's address, so callers run it before the address is released. Only
    // machines above the threshold version are sent the cancellation.
    if (s->deviceVersion > STREAM_CANCEL_INFORM_VERSION && s->devMgr != nullptr) {
        ModuleTrace(1040, 0, TRACE_LIBNORMAL, "Do cancel inform on death");
        ProcCancelInformOnDeath(s->devMgr);
    }
}

// Clears everything tied to one device: channel, address, space, block size and current block.
// Position, overflow and Piece stay, since the next media request needs them. A null channel is
// what makes getNextBuffer request media again.
void forgetDevice(BackupStreamO* s) {
    // The answer goes to the device manager's address, so it has to be sent before that is
    // released.
    if (s->pendingWarning != nullptr)
        answerWarning(s); /* a device manager never waits forever for its answer */
    if (s->channel != nullptr)
        DataChannelRelease(&s->channel);
    ObjRelease(&s->devMgr);
    s->freeSpace = 0;
    s->blockSize = 0;
    s->bytesFreeInBlock = 0;
    // The block lay in the channel just released; both pointers into it are dropped so that
    // nothing writes there later.
    s->block = nullptr;
    s->writePointer = nullptr;
    setReplayedHead(s, 0);
}

/* dropDevice - the device let go after a media change: no end-of-request block */
void dropDevice(BackupStreamO* s) {
    // Comes first because it needs the address, which the disconnect below is handed by reference.
    cancelDeath(s);
    PlgDevMgrDisconnect(&s->devMgr, &s->channel);
    MsgWaitRemoveHandler(PMGR_PROCESS_DIED_MSG, onDeviceDied, s);
    forgetDevice(s);
}

int32_t sendBuffer(BackupStreamO* s);
int32_t getNextBuffer(BackupStreamO* s);
int32_t doEndSegment(BackupStreamO* s, int32_t requested);

/* disconnect - BackupStreamDisconnect: the end-of-request block, then the close exchange */
void disconnect(BackupStreamO* s) {
    ModuleTrace(1041, 0, TRACE_LIBNORMAL, "Disconnecting from device");
    // A stream that is down or has no channel skips the closing block and the exchange; just the
    // handler and the local state are cleared.
    if (!s->down && s->channel != nullptr) {
        int32_t ignore = s->ignoreFreeSpace;
        // The closing block must go out even on full media. Ignoring the space also keeps
        // sendBuffer from seeing it as the last block, which would end the segment and call this
        // function again from inside.
        s->ignoreFreeSpace = 1;
        if (s->block == nullptr && getNextBuffer(s) == 1 && s->block != nullptr) {
            DataBlockSetBytesUsed(s->block, 0);
            // As many free bytes as the block has makes sendBuffer see an empty block: bytes used
            // is 0 and Position does not move.
            s->bytesFreeInBlock = s->blockSize;
        }
        // Watching ends before the end-of-request block goes, so a device manager that exits after
        // it is not reported as a failure.
        cancelDeath(s);
        MsgWaitRemoveHandler(PMGR_PROCESS_DIED_MSG, onDeviceDied, s);
        if (s->block != nullptr && !s->down) {
            setFlag(s, s->block, BACKUP_STREAM_FLAG_END_OF_REQUEST);
            // The close exchange follows only when the end-of-request block went out; after a
            // failed send the connection is simply forgotten below.
            if (sendBuffer(s) == 1)
                PlgDevMgrDisconnect(&s->devMgr, &s->channel);
        }
        s->ignoreFreeSpace = ignore;
    } else {
        MsgWaitRemoveHandler(PMGR_PROCESS_DIED_MSG, onDeviceDied, s);
    }
    forgetDevice(s);
}

/* ---- end of media ---- */

/* recoverOverflow - BackupStreamRecoverOverflow: the bytes the media did not take, read back
 * from the channel's sections into the overflow buffer; the warning is always answered */
int32_t recoverOverflow(BackupStreamO* s) {
    auto* warning = static_cast<DevMgrEomWarningRequestO*>(s->pendingWarning);
    // Without a valid warning, or without a channel, there is nothing to read back. The device
    // manager is answered all the same, as it may be waiting.
    if (s->down || !ObjCheckType(warning, DEVMGR_EOM_WARNING_REQUEST_MAGIC) || s->channel == nullptr) {
        answerWarning(s);
        return s->down ? 0 : 1;
    }
    // Copied out now, because answerWarning releases the warning that holds it.
    const int64_t eom = warning->position;
    ModuleTrace(1050, 0, TRACE_LIBNORMAL, "EOM Position %lld", static_cast<long long>(eom));
    ModuleTrace(1051, 0, TRACE_LIBNORMAL, "Stream Position %lld", static_cast<long long>(s->position));
    // The media is full whatever was counted before; no new block may be charged to it.
    s->freeSpace = 0;
    if (s->position <= eom) {
        ModuleTrace(1052, 0, TRACE_LIBNORMAL, "Have no pending data so just end request");
        // The mark is cleared first: while it stands a request for a block may report end of
        // media, which freeBlock takes as a failure.
        DataChannelSetEOM(s->channel, 0);
        if (uint8_t* b = freeBlock(s)) {
            DataBlockSetBytesUsed(b, 0);
            setFlag(s, b, BACKUP_STREAM_FLAG_END_OF_REQUEST);
            rawSend(s, b);
        }
        answerWarning(s);
        return s->down ? 0 : 1;
    }
    // Position counts what was sent and the warning what the media holds. At position 1,000,000
    // with a warning for 800,000, the newest 200,000 bytes have to come back out of the sections.
    const int64_t lost = s->position - eom;
    ModuleTrace(1053, 0, TRACE_LIBNORMAL, "Have %ld bytes of unwritten data", long(lost));
    // The walk below moves the channel's section number. This value marks where it has gone all
    // the way round, and it is put back at the end.
    const int32_t at = DataChannelGetSectionNumber(s->channel);
    ModuleTrace(1054, 0, TRACE_LIBNORMAL, "iAt section %ld", long(at));
    /* A channel without sections keeps nothing to read back; a count beyond what a buffer
     * can hold cannot have come from its sections either. */
    if (at < 0 || lost > INT32_MAX / 2) {
        ModuleTrace(1055, 1, TRACE_ALWAYS, "Scanned all sections but did not find all the data");
        down(s);
        answerWarning(s);
        return 0;
    }
    // Fits 32 bits because of the limit just checked.
    int32_t unwritten = int32_t(lost);
    // Replayed bytes that had not gone out again when this warning came. They lie later in the
    // stream than the ones now read back, so they have to follow them in the buffer.
    const int32_t notSent = s->overflow.size - s->overflowConsumed;
    if (s->overflowConsumed < unwritten) {
        // The part already consumed is too small for the recovered bytes, so a new buffer is made.
        // With size 300,000, 100,000 consumed and 150,000 unwritten, it holds 350,000 bytes:
        // 150,000 to be filled, then the 200,000 left over.
        int32_t size = unwritten + notSent;
        auto* fresh = static_cast<uint8_t*>(MemAllocateFromPool(size, MemGetDefaultPoolId()));
        // Also keeps memcpy away from a null source when there was no overflow buffer before.
        if (notSent > 0)
            memcpy(fresh + unwritten, static_cast<uint8_t*>(s->overflow.data) + s->overflowConsumed,
                   size_t(notSent));
        MemFree(&s->overflow.data);
        s->overflow.data = fresh;
        s->overflow.size = size;
        s->overflowConsumed = 0;
    } else {
        // The consumed front has room enough, so the start just steps back. With size 300,000,
        // 200,000 consumed and 150,000 unwritten, the region is bytes 50,000 to 199,999 and the
        // remaining 100,000 already stand behind it.
        s->overflowConsumed -= unwritten;
    }
    /* The region [consumed, consumed + unwritten) is filled from its end backwards. */
    auto* region = static_cast<uint8_t*>(s->overflow.data) + s->overflowConsumed;
    // Counts the bytes still missing and is at the same time the offset just past the next piece
    // to fill; 0 means that all of them are found.
    int32_t fill = unwritten;
    bool failed = false;
    /* Back from the newest section round to the one the next block would fill: when every
     * section is full, that one holds the oldest block the device has not taken, so it is
     * looked at last, and only when its sequence follows on from the section after it (else
     * it holds a block the device wrote already). */
    bool havePrevious = false;
    // Unsigned, so that sequence + 1 wraps with the counter: 4,294,967,295 is followed by 0 and
    // still counts as its neighbour.
    uint32_t previous = 0;
    for (;;) {
        // Each call steps one section further back, from the newest block to the oldest.
        auto* b = static_cast<uint8_t*>(DataChannelGetLastSection(s->channel));
        const bool oldest = b != nullptr && DataChannelGetSectionNumber(s->channel) == at;
        const uint32_t sequence = b != nullptr ? hv::GetLe32(b + DATA_BLOCK_SEQUENCE_AT) : 0;
        if (b == nullptr || (oldest && (!havePrevious || sequence + 1 != previous))) {
            ModuleTrace(1056, 1, TRACE_ALWAYS, "Scanned all sections but did not find all the data");
            failed = true;
            break;
        }
        // Recorded before the flag is looked at: a block that is skipped still takes part in the
        // sequence check of the one before it.
        havePrevious = true;
        previous = sequence;
        const int32_t used = usedOf(b);
        const int32_t flag = b[kRequestFlagAt];
        ModuleTrace(1057, 0, TRACE_LIBNORMAL, "Have sequence %lu flag %ld Bytes %ld, %ld unwritten",
                    static_cast<unsigned long>(hv::GetLe32(b + DATA_BLOCK_SEQUENCE_AT)), long(flag),
                    long(used), long(fill));
        // Other flags mark blocks without stream bytes, such as discard or reset position. They
        // were not counted in Position, so they are passed over and nothing is taken off the
        // missing count.
        if (flag != BACKUP_STREAM_FLAG_DATA && flag != BACKUP_STREAM_FLAG_END_OF_SEGMENT &&
            flag != BACKUP_STREAM_FLAG_END_OF_REQUEST) {
            if (oldest) {
                ModuleTrace(1056, 1, TRACE_ALWAYS, "Scanned all sections but did not find all the data");
                failed = true;
                break;
            }
            continue;
        }
        // The count comes from shared memory and sets the source and length of the copy below;
        // outside a block's bounds the copy would read beyond the section.
        if (used < 0 || used > s->blockSize) {
            ModuleTrace(1058, 1, TRACE_ALWAYS, "Section holds %ld bytes, more than a block", long(used));
            failed = true;
            break;
        }
        /* Only the tail of a block that the warning splits was lost: never copy more than is
         * still missing, and never before the region's start. */
        const int32_t take = std::min(used, fill);
        // With 65,536-byte blocks and 100,000 bytes lost, the newest block fills region bytes
        // 34,464 to 99,999. Of the one before it just the last 34,464 bytes are taken, from data
        // offset 31,072, because the media already holds the rest.
        memcpy(region + fill - take, dataOf(b) + used - take, size_t(take));
        fill -= take;
        // The bytes now live in the overflow buffer; a device that still reads this section must
        // not find them there as data.
        DataBlockSetBytesUsed(b, 0);
        if (fill > 0) {
            ModuleTrace(1059, 0, TRACE_LIBNORMAL, "Discard buffer");
            b[kRequestFlagAt] = BACKUP_STREAM_FLAG_DISCARD;
        } else {
            ModuleTrace(1060, 0, TRACE_LIBNORMAL, "End of Request");
            // This is the oldest block with lost bytes, so the device meets the end of its request
            // here, before the discard blocks that follow.
            b[kRequestFlagAt] = BACKUP_STREAM_FLAG_END_OF_REQUEST;
            break;
        }
        // The walk has been all the way round and bytes are still missing, so the stream cannot be
        // continued without a gap.
        if (oldest) {
            ModuleTrace(1056, 1, TRACE_ALWAYS, "Scanned all sections but did not find all the data");
            failed = true;
            break;
        }
    }
    // Puts the channel back where it stood, so that the next block goes to the section whose turn
    // it is.
    DataChannelSetSectionNumber(s->channel, at);
    if (failed)
        down(s);
    else
        DataChannelSetEOM(s->channel, 0);
    // Answered only now, after the sections have been rewritten: an earlier reply could let the
    // device manager go on reading blocks that are still being changed.
    answerWarning(s);
    return failed ? 0 : 1;
}

int32_t waitSegmentConfirmed(BackupStreamO* s) {
    // A segment that is being discarded is not reported by the job manager wait, so there is
    // nothing to wait for.
    if (s->discardSegment)
        return 1;
    if (PlgJobMgrWaitForSegment(s) != 1) {
        ModuleTrace(1061, 1, TRACE_ALWAYS, "Waiting for segment info failed");
        down(s);
        return 0;
    }
    return 1;
}

/* segmentEndExchange - 2590 with the keep flag, 2591 awaited; its body (one reference), or
 * null when the exchange failed */
void* segmentEndExchange(BackupStreamO* s) {
    // The flag tells the device manager whether to keep the segment, the opposite of
    // DiscardSegment.
    ScopedObject<ObjBooleanO> keep(ObjBooleanNew(s->discardSegment ? 0 : 1));
    if (s->devMgr == nullptr || !MsgSendObject(s->devMgr, DEVMGR_SEGMENT_END_MSG, keep.p))
        return nullptr;
    ScopedObject<MsgMessageO> m;
    if (!MsgWaitMessageWithTimeout(m.out(), s->devMgr, DEVMGR_SEGMENT_ENDED_MSG, nullptr) || m.p == nullptr)
        return nullptr;
    void* body = m.p->body;
    // The message is released on return, so the body gets a reference of its own, which callers
    // hold in a ScopedObject.
    if (body != nullptr)
        ObjIncRefCount(body);
    else
        body = ObjInt64New(0); /* any body will do for the exchange itself */
    // Null is reserved for a failed exchange, so an empty body becomes an integer. doEndSegment
    // reads that as 0 bytes of space left.
    return body;
}

int32_t replayOverflow(BackupStreamO* s);

/* changeMedia - let go of the full media, request new media and send the overflow again */
int32_t changeMedia(BackupStreamO* s) {
    // The old device goes first, as requestMedia stops the process when one is still held on this
    // path.
    dropDevice(s);
    if (requestMedia(s, false) != 1)
        return 0;
    // Runs with an empty overflow too: it then just takes a block, so that the stream has a
    // current one on the new media.
    return replayOverflow(s);
}

/* endOfMedia - the block request met the end of media (the offered block in hand) */
int32_t endOfMedia(BackupStreamO* s, uint8_t* offered) {
    // The mark is set in shared memory while the warning travels as a message, so the channel can
    // report the end before the warning has been handled. It is awaited here in that case.
    if (s->pendingWarning == nullptr) {
        ScopedObject<MsgMessageO> m;
        if (!MsgWaitMessageWithTimeout(m.out(), s->devMgr, DEVMGR_EOM_WARNING_REQUEST_MSG, nullptr) ||
            m.p == nullptr) {
            ModuleTrace(1062, 1, TRACE_ALWAYS, "Failed to get EOM warning message");
            down(s);
            return 0;
        }
        if (!ObjCheckType(m.p->body, DEVMGR_EOM_WARNING_REQUEST_MAGIC))
            ModuleTrace(1063, 1, TRACE_ALWAYS, "Invalid object in DEVMGR_EOM_WARNING_REQUEST_MSG");
        // The message goes out of scope at the end of this block and the stream keeps the body,
        // hence a reference for the stream.
        ObjIncRefCount(m.p->body);
        ObjRelease(&s->pendingWarning);
        s->pendingWarning = m.p->body;
    }
    // The offered block has already been taken from the channel and has to be given back by
    // sending it; empty and marked discard, it adds nothing to the stream.
    DataBlockSetBytesUsed(offered, 0);
    setFlag(s, offered, BACKUP_STREAM_FLAG_DISCARD);
    rawSend(s, offered);
    // The result is not needed, since each failing path inside has taken the stream down and Down
    // is tested next.
    recoverOverflow(s);
    if (!s->down) {
        ScopedObject<void> ended(segmentEndExchange(s));
        if (ended.p == nullptr || !ObjCheckType(ended.p, OBJ_INT64_MAGIC)) {
            ModuleTrace(1064, 1, TRACE_ALWAYS, "Segment end interchange failed");
            // The space that comes back is of no interest for media about to be let go; only the
            // type of the answer is checked.
            down(s);
        } else if (!s->discardSegment && PlgJobMgrWaitForSegment(s) != 1) {
            ModuleTrace(1065, 1, TRACE_ALWAYS, "GetSegmentInfo failed");
            down(s);
        }
    }
    if (s->down) {
        // Nothing can be replayed on a downed stream, so the device is let go here and no new
        // media is requested.
        dropDevice(s);
        return 0;
    }
    return changeMedia(s);
}

/* ---- blocks ---- */

/* clearTail - the current block's bytes after those written set to zero: a section comes
 * back holding the bytes of a block sent before, and the drive writes a block whole */
void clearTail(BackupStreamO* s) {
    // Nothing to clear when the block is full or already flushed. A free count above the block
    // size would move the start before the data area, so it is turned away as well.
    if (s->block == nullptr || s->bytesFreeInBlock <= 0 || s->bytesFreeInBlock > s->blockSize)
        return;
    // With 60,000 bytes written into a 65,536-byte block, data offsets 60,000 to 65,535 are
    // cleared.
    memset(dataOf(s->block) + (s->blockSize - s->bytesFreeInBlock), 0, size_t(s->bytesFreeInBlock));
}

/* takeBlock - a fresh block from the channel becomes the current one */
void takeBlock(BackupStreamO* s, uint8_t* b) {
    // Space is charged when a block is taken, not when it is sent. FreeSpace therefore tells what
    // is left after the current block, which is what sendBuffer compares with the block size to
    // find the last one.
    s->freeSpace -= s->blockSize;
    s->block = b;
    s->bytesFreeInBlock = s->blockSize;
    s->writePointer = dataOf(b);
    DataBlockSetBytesUsed(b, s->blockSize);
    // A fresh block has no read-back bytes yet; replayOverflow sets the count after this call when
    // it copies some in.
    setReplayedHead(s, 0);
    ModuleTrace(1070, 0, TRACE_LIBVERBOSE, "Block has %ld available bytes", long(s->bytesFreeInBlock));
}

/* getNextBuffer - BackupStreamGetNextBuffer: the current block sent, a new one taken */
int32_t getNextBuffer(BackupStreamO* s) {
    if (s->block != nullptr) {
        if (sendBuffer(s) != 1) {
            ModuleTrace(1071, 1, TRACE_ALWAYS, "Failed to send send buffer to datachannel");
            down(s);
            return 0;
        }
        // A normal send leaves no current block. One is left when the send ended the segment and
        // the warning came then: the media was changed and the rest of the replay stands at the
        // head of this block, to be filled up.
        if (s->block != nullptr) /* the rest of a replay */
            return 1;
    }
    // sendBuffer ends the segment when the block was the last to fit, and handlers run during
    // that.
    if (s->down)
        return 0;
    ModuleTrace(1072, 0, TRACE_LIBVERBOSE, "Get a new buffer Ignore %s Free %lld", truth(s->ignoreFreeSpace),
                static_cast<long long>(s->freeSpace));
    // No channel means either the first block of the stream or the first after sendBuffer
    // disconnected from full media.
    if (s->channel == nullptr && requestMedia(s, false) != 1)
        return 0;
    if (s->block != nullptr) /* a replay after the media change left its rest */
        return 1;
    // A block is about to be taken, so BackupStreamEndSegment has something to close from here on.
    s->newSegment = 0;
    // Normally sendBuffer has changed media before this can happen. Getting here means that the
    // connected media has no room for even one block.
    if (!s->ignoreFreeSpace && s->freeSpace < s->blockSize) {
        ModuleTrace(1073, 1, TRACE_ALWAYS, "Insufficient (or no) space on channel");
        ModuleTrace(1074, 1, TRACE_ALWAYS, "Ignore %s Space %lld", truth(s->ignoreFreeSpace),
                    static_cast<long long>(s->freeSpace));
        down(s);
        return 0;
    }
    // Written out instead of using retried, because end of media comes with a block that has to be
    // passed on to endOfMedia.
    while (!s->down) {
        void* b = nullptr;
        int32_t r = DataChannelGetSendBuffer(&b, s->channel);
        if (r == DC_OK) {
            takeBlock(s, static_cast<uint8_t*>(b));
            return 1;
        }
        if (r == DC_EOM)
            return endOfMedia(s, static_cast<uint8_t*>(b));
        if (r == DC_RETRY) {
            ModuleTrace(1075, 0, TRACE_LIBVERBOSE, "Interrupted while getting buffer");
            if (!MsgWaitPoll()) {
                ModuleTrace(1076, 1, TRACE_ALWAYS, "Terminating message arrived");
                down(s);
            }
            // Goes back to the loop condition, which ends the loop if the poll or a handler took
            // the stream down.
            continue;
        }
        ModuleTrace(1077, 1, TRACE_ALWAYS, "Data channel failed");
        down(s);
    }
    return 0;
}

/* sendBuffer - BackupStreamSendBuffer: the current block out; Position grows by what is new */
int32_t sendBuffer(BackupStreamO* s) {
    if (s->down) {
        ModuleTrace(1080, 1, TRACE_ALWAYS, "Attempted to send a buffer on a downed stream");
        return 0;
    }
    uint8_t* b = s->block;
    // Nothing to send counts as success.
    if (b == nullptr)
        return 1;
    // Decided before the send, as the mark has to travel in this very block. With 131,072 bytes
    // free and 65,536-byte blocks, the first block leaves 65,536 and goes out as data; the second
    // leaves 0 and closes the segment.
    const bool last = !s->ignoreFreeSpace && s->freeSpace < s->blockSize;
    // Read now because the count is cleared after the send, while Position still needs it.
    const int32_t head = replayedHead(s);
    int32_t used = 0;
    // Done before encryption, so the zeros are enciphered with the data and no old bytes get into
    // the ciphertext.
    clearTail(s);
    // A block into which nothing was written keeps bytes used 0 and is not enciphered.
    if (s->bytesFreeInBlock != s->blockSize) {
        if (s->encrypting) {
            // Ciphertext counts as a whole block, padding included, since the unwritten tail is
            // enciphered with the rest.
            used = s->blockSize;
            /* read-back bytes at the head are ciphertext already */
            if (HVCryptEncrypt(s->cipher, dataOf(b) + head, dataOf(b) + head, s->blockSize - head) != 0) {
                ModuleTrace(1081, 1, TRACE_ALWAYS, "BackupStreamSendBuffer(): block encryption failed");
                down(s);
                return 0;
            }
        } else if (s->writeFullBlock || DataChannelType(s->channel) == DATA_CHANNEL_NDMP) {
            // The whole block is data here, so Position advances over the zeroed tail as well.
            used = s->blockSize;
        } else {
            used = s->blockSize - s->bytesFreeInBlock;
        }
    }
    DataBlockSetBytesUsed(b, used);
    if (last)
        setFlag(s, b, BACKUP_STREAM_FLAG_END_OF_SEGMENT);
    s->bytesFreeInBlock = 0;
    void* sent = b;
    int32_t r = retried(
        s, [&] { return DataChannelSendBuffer(&sent, s->channel); }, "Interrupted while getting buffer");
    if (r != DC_OK) {
        if (!s->down)
            ModuleTrace(1082, 1, TRACE_ALWAYS, "Failed to send buffer");
        down(s);
        return 0;
    }
    // Cleared before the segment is ended below: that may change media and leave a new current
    // block, which clearing afterwards would throw away.
    s->block = nullptr;
    s->writePointer = nullptr;
    setReplayedHead(s, 0);
    // With 10,000 replayed bytes at the head of a full 65,536-byte block, Position grows by
    // 55,536. A block whose bytes used is below the head adds nothing.
    s->position += std::max(0, used - head);
    if (s->progress != nullptr)
        progressPut64(s, STREAM_PROGRESS_BYTES_AT, progressGet64(s, STREAM_PROGRESS_BYTES_AT) + s->blockSize);
    // Position is up to date by now, which matters because recoverOverflow derives the unwritten
    // bytes from it.
    if (last) {
        ModuleTrace(1083, 0, TRACE_LIBNORMAL, "Time for a new bit of media");
        // A result of 1 means that all went to this media, so it is let go and the next block asks
        // for more. With 0 the stream is either down or already on new media, which must stay
        // connected.
        if (doEndSegment(s, 0) == 1)
            disconnect(s);
    }
    return s->down ? 0 : 1;
}

/* replayOverflow - BackupStreamReplayOverflow: read-back bytes first on the new media */
int32_t replayOverflow(BackupStreamO* s) {
    // An overflow of 150,000 bytes with 65,536-byte blocks gives two raw blocks and a rest of
    // 18,928, which becomes the head of the current block and leaves 46,608 bytes for new data.
    while (!s->down) {
        uint8_t* b = freeBlock(s);
        if (b == nullptr)
            break;
        takeBlock(s, b);
        const int32_t left = s->overflow.size - s->overflowConsumed;
        const uint8_t* from = static_cast<uint8_t*>(s->overflow.data) + s->overflowConsumed;
        // Nothing (more) to replay: the block just taken stays as the empty current block, ready
        // for new data.
        if (left <= 0)
            break;
        if (left < s->blockSize) {
            memcpy(s->writePointer, from, size_t(left));
            s->writePointer += left;
            s->bytesFreeInBlock -= left;
            s->overflowConsumed += left;
            // Tells sendBuffer to leave these bytes out of both encryption and Position when the
            // block goes out.
            setReplayedHead(s, left);
            break;
        }
        memcpy(s->writePointer, from, size_t(s->blockSize));
        s->overflowConsumed += s->blockSize;
        DataBlockSetBytesUsed(b, s->blockSize);
        // The block is the channel's again once it is sent, so it stops being the current one
        // before that.
        s->block = nullptr;
        s->writePointer = nullptr;
        s->bytesFreeInBlock = 0;
        if (rawSend(s, b) != 1)
            break;
    }
    // Freed on every way out. After success the rest is in the current block, and after a failure
    // the stream is down and will not replay.
    MemFree(&s->overflow.data);
    s->overflow.size = 0;
    s->overflowConsumed = 0;
    return s->down ? 0 : 1;
}

/* ---- segments ---- */

int32_t ndmpSegmentEnded(BackupStreamO* s, DevMgrNdmpTransferResultsO* results);

/* doEndSegment - BackupStreamDoEndSegment: 1 when the segment ended on this media and nothing
 * is left to send again */
int32_t doEndSegment(BackupStreamO* s, int32_t requested) {
    ModuleTrace(1090, 0, TRACE_LIBNORMAL, "BackupStreamDoEndSegment(%p, %s)", static_cast<void*>(s),
                truth(requested));
    // Returns 0 without taking the stream down: with no device there is no segment to end.
    if (s->devMgr == nullptr) {
        ModuleTrace(1091, 0, TRACE_LIBNORMAL, "PlgDevMgrDisconnect: Not connected!");
        return 0;
    }
    if (s->down)
        return 0;
    ScopedObject<void> ended;
    bool ok = true;
    // A warning that came earlier is dealt with first, since the segment end only makes sense once
    // the unwritten bytes are out of the sections.
    if (s->pendingWarning != nullptr && recoverOverflow(s) != 1)
        ok = false;
    if (ok) {
        // While this is set, onEomWarning recovers and answers a warning at once, inside the wait
        // for the segment's end. Otherwise the warning would stay unanswered during that wait.
        s->endingSegment = 1;
        ended.p = segmentEndExchange(s);
        s->endingSegment = 0;
        if (ended.p == nullptr) {
            ModuleTrace(1092, 1, TRACE_ALWAYS, "Segment end interchange failed");
            ok = false;
        }
    }
    if (ok && !waitSegmentConfirmed(s))
        ok = false;
    int32_t result = -1;
    if (ok && ObjCheckType(ended.p, OBJ_INT64_MAGIC)) {
        s->freeSpace = ObjGetInt64(ended.p);
        ModuleTrace(1093, 0, TRACE_LIBNORMAL, "Set space left to %lld", static_cast<long long>(s->freeSpace));
        // Nothing was read back, so the segment is complete on this media.
        if (s->overflow.size == 0)
            return 1;
        /* The warning came while the segment was ending: the rest goes to new media. */
        s->replaying = 1;
        // Called on request, the caller expects the segment to be closed, so the rest on the new
        // media needs its own end. Called from sendBuffer, more data follows and the rest just
        // stays at the head of the current block.
        if (changeMedia(s) == 1 && requested == 1 && s->block != nullptr) {
            clearTail(s);
            // Only the replayed bytes count as used; clearTail has zeroed what follows them.
            DataBlockSetBytesUsed(s->block, s->blockSize - s->bytesFreeInBlock);
            setFlag(s, s->block, BACKUP_STREAM_FLAG_END_OF_SEGMENT);
            uint8_t* b = s->block;
            s->block = nullptr;
            s->writePointer = nullptr;
            s->bytesFreeInBlock = 0;
            setReplayedHead(s, 0);
            // Sent raw, because these bytes were enciphered and counted in Position the first
            // time.
            if (rawSend(s, b) == 1) {
                // Replaces the space taken over above, which belonged to the media just let go.
                ScopedObject<void> again(segmentEndExchange(s));
                if (again.p == nullptr) {
                    ModuleTrace(1094, 1, TRACE_ALWAYS, "Failed to end segment");
                    down(s);
                } else if (!waitSegmentConfirmed(s)) {
                    ModuleTrace(1095, 1, TRACE_ALWAYS, "Failed to get segment info");
                } else if (ObjCheckType(again.p, OBJ_INT64_MAGIC)) {
                    s->freeSpace = ObjGetInt64(again.p);
                } else {
                    ModuleTrace(1096, 1, TRACE_ALWAYS, "Invalid SEGMENT_ENDED object");
                    down(s);
                }
            }
        }
        s->replaying = 0;
        // Not a failure: 0 keeps sendBuffer from disconnecting the new device.
        // BackupStreamEndSegment ignores this result and looks at Down and FreeSpace.
        result = 0;
    } else if (ok && ObjCheckType(ended.p, DEVMGR_NDMP_TRANSFER_RESULTS_MAGIC)) {
        result = ndmpSegmentEnded(s, static_cast<DevMgrNdmpTransferResultsO*>(ended.p)) ? 1 : -1;
    } else if (ok) {
        ModuleTrace(1097, 1, TRACE_ALWAYS, "Invalid SEGMENT_ENDED object '%s'", ObjNameFromMagic([&] {
                        uint32_t m = 0;
                        ObjGetMagic(ended.p, &m);
                        return m;
                    }()));
    }
    // Each step that failed above has left the result at -1; taking the stream down is done here
    // for all of them.
    if (result < 0 || s->down) {
        ModuleTrace(1098, 1, TRACE_ALWAYS, "Failed to disconnect from device");
        down(s);
        return 0;
    }
    return result;
}

/* ---- handlers ---- */

bool fromDevice(BackupStreamO* s, MsgMessageO* m) {
    // The cookie's type is checked first, and without a device manager there is no sender to
    // compare with.
    return isStream(s) && s->devMgr != nullptr && MsgIsFrom(m, s->devMgr);
}

int32_t onSpaceLeft(MsgMessageO* message, void* cookie) {
    auto* s = static_cast<BackupStreamO*>(cookie);
    if (!fromDevice(s, message) || !ObjCheckType(message->body, DEVMGR_SEGMENT_SPACE_LEFT_MAGIC))
        return eMsgWaitResultNotHandled;
    // Replaces the space with a fresh count during any wait or poll, so FreeSpace may change
    // across each call that handles messages.
    applySpaceLeft(s, static_cast<DevMgrSegmentSpaceLeftO*>(message->body));
    return eMsgWaitResultHandled;
}

int32_t onDeviceDied(MsgMessageO* message, void* cookie) {
    auto* s = static_cast<BackupStreamO*>(cookie);
    auto* body = static_cast<PmgrProcessDiedO*>(message->body);
    // The notice names the dead process in its body, so that address is compared and not the
    // sender's.
    if (!isStream(s) || s->devMgr == nullptr || !ObjCheckType(body, PMGR_PROCESS_DIED_MAGIC) ||
        !MsgAddressEqual(body->address, s->devMgr))
        return eMsgWaitResultNotHandled;
    ModuleTrace(1100, 1, TRACE_ALWAYS, "Device at other end of datachannel has died");
    // Only marks the stream. The loops in retried and getNextBuffer, and the waits, notice it; the
    // connection is cleared later by whoever disconnects.
    down(s);
    return eMsgWaitResultHandled;
}

int32_t onEomWarning(MsgMessageO* message, void* cookie) {
    auto* s = static_cast<BackupStreamO*>(cookie);
    if (!fromDevice(s, message))
        return eMsgWaitResultNotHandled;
    // A warning still stored is replaced, so at most one is held.
    ObjRelease(&s->pendingWarning);
    if (!ObjCheckType(message->body, DEVMGR_EOM_WARNING_REQUEST_MAGIC)) {
        ModuleTrace(1101, 1, TRACE_ALWAYS, "Invalid object in DEVMGR_EOM_WARNING_REQUEST_MSG");
        // Even an unusable warning gets its answer, as the device manager would wait for it
        // otherwise.
        answerWarning(s);
        return eMsgWaitResultError;
    }
    // The body outlives the message here: it stays with the stream until recoverOverflow or
    // forgetDevice answers it.
    ObjIncRefCount(message->body);
    s->pendingWarning = message->body;
    // The stream is putting an earlier overflow on new media; a further warning in this phase is
    // answered and reported as an error.
    if (s->replaying) {
        ModuleTrace(1102, 1, TRACE_ALWAYS, "Got unexpected EOM warning");
        answerWarning(s);
        return eMsgWaitResultError;
    }
    if (s->down) { /* nothing will come back for it: answer now */
        answerWarning(s);
        return eMsgWaitResultHandled;
    }
    // Outside a segment end the warning is just kept: the next block request meets the
    // end-of-media mark, or the next segment end finds the warning stored.
    if (s->endingSegment) {
        if (recoverOverflow(s) != 1) {
            ModuleTrace(1103, 1, TRACE_ALWAYS, "Failed to recover overflow data");
            return eMsgWaitResultError;
        }
    }
    return eMsgWaitResultHandled;
}

/* ---- NDMP ---- */

void traceResults(DevMgrNdmpTransferResultsO* r) {
    ModuleTrace(1110, 0, TRACE_LIBNORMAL, "bSuccess         = %s", truth(r->success));
    ModuleTrace(1111, 0, TRACE_LIBNORMAL, "llStartOfSegment = %lld",
                static_cast<long long>(r->startOfSegment));
    ModuleTrace(1112, 0, TRACE_LIBNORMAL, "llWritten        = %lld", static_cast<long long>(r->written));
    ModuleTrace(1113, 0, TRACE_LIBNORMAL, "llFreeSpace      = %lld", static_cast<long long>(r->freeSpace));
    ModuleTrace(1114, 0, TRACE_LIBNORMAL, "lPosition        = %ld", long(r->position));
    ModuleTrace(1115, 0, TRACE_LIBNORMAL, "lBlockSize       = %ld", long(r->blockSize));
    ModuleTrace(1116, 0, TRACE_LIBNORMAL, "bNewSegment      = %s", truth(r->newSegment));
}

// Brings the stream in line with what the device wrote by itself during the transfer.
void takeOverResults(BackupStreamO* s, DevMgrNdmpTransferResultsO* r) {
    // A segment that starts at 1,000,000 with 500,000 bytes written reaches 1,500,000.
    const int64_t reached = r->startOfSegment + r->written;
    // Position moves only forward here. If the stream is ahead of the device, the difference is
    // data still under way, which inTransitOf then reports.
    if (reached > s->position) {
        s->position = reached;
        s->freeSpace = r->freeSpace;
    }
    s->startOfSegment = r->startOfSegment;
    s->filePosition = r->position;
    s->blockSize = r->blockSize;
    // The segment is new as long as nothing has been written past its start.
    s->newSegment = s->position == s->startOfSegment ? 1 : 0;
}

// Bytes counted in Position but neither on the media nor in the overflow buffer. With Position
// 1,600,000, no overflow and 1,500,000 reached, 100,000 are in transit. Run it after
// takeOverResults, which has moved Position up to the device's.
int64_t inTransitOf(BackupStreamO* s, DevMgrNdmpTransferResultsO* r) {
    return s->position - s->overflow.size + s->overflowConsumed - (r->startOfSegment + r->written);
}

// Tells the device manager to go on from the stream's position. Type 1 comes from onSegmentEnded,
// while a transfer is running, and type 2 from a segment end that the stream asked for.
int32_t continueTransfer(BackupStreamO* s, int32_t type) {
    ScopedObject<DevMgrNdmpTransferContinueRequestO> body;
    if (!ObjCreate(body.out(), DevMgrNdmpTransferContinueRequestO,
                   DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_MAGIC, DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    body.p->position = s->position;
    body.p->type = type;
    return MsgWaitInterchangeInternal(nullptr, s->devMgr, DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_MSG, body.p,
                                      DEVMGR_NDMP_TRANSFER_CONTINUE_REPLY_MSG, 0);
}

bool isNdmpChannel(BackupStreamO* s) {
    return s->channel != nullptr && DataChannelType(s->channel) == DATA_CHANNEL_NDMP;
}

/* ndmpSegmentEnded - the segment end answered with the transfer's results */
int32_t ndmpSegmentEnded(BackupStreamO* s, DevMgrNdmpTransferResultsO* r) {
    dump(s, "Ran out of media while ending segment");
    traceResults(r);
    if (r->success != 1) {
        ModuleTrace(1117, 1, TRACE_ALWAYS, "NDMP stream failed");
        return 0;
    }
    // Taken over only after success was checked, so a failed transfer leaves the stream's figures
    // as they were.
    takeOverResults(s, r);
    // On another kind of channel the results are all there is to take over.
    if (!isNdmpChannel(s))
        return 1;
    // Besides marking the media as full, 0 makes requestMedia wait for the count of the new media.
    s->freeSpace = 0;
    s->inTransit = inTransitOf(s, r);
    if (continueTransfer(s, 2) != 1) {
        ModuleTrace(1118, 1, TRACE_ALWAYS, "Failed to CONTINUE a NDMP stream");
        return 0;
    }
    // The device has reached the stream's position, so nothing is left for further media.
    // Otherwise the rest goes to new media, and a second segment end has to be awaited.
    if (r->startOfSegment + r->written == s->position)
        return 1;
    dump(s, "New NDMP Media get channel (EOS)");
    if (requestMedia(s, true) != 1)
        return 0;
    ScopedObject<MsgMessageO> m;
    if (!MsgWaitMessageWithTimeout(m.out(), s->devMgr, DEVMGR_SEGMENT_ENDED_MSG, nullptr) || m.p == nullptr) {
        ModuleTrace(1119, 1, TRACE_ALWAYS, "Failed to get SEGMENT_ENDED on NDMP stream");
        return 0;
    }
    // The segment on the additional media needs its own confirmation, besides the one doEndSegment
    // has waited for.
    if (!waitSegmentConfirmed(s))
        return 0;
    if (!ObjCheckType(m.p->body, OBJ_INT64_MAGIC)) {
        ModuleTrace(1120, 1, TRACE_ALWAYS, "Invalid Object in SEGMENT_ENDED on NDMP stream");
        return 0;
    }
    // Taken from the second segment end, so it is the space left on the new media.
    s->freeSpace = ObjGetInt64(m.p->body);
    return 1;
}

/* onSegmentEnded - 2591 with transfer results: the media filled during an NDMP transfer */
int32_t onSegmentEnded(MsgMessageO* message, void* cookie) {
    auto* s = static_cast<BackupStreamO*>(cookie);
    // Only transfer results are taken here. An ordinary segment end with an integer body is left
    // alone for segmentEndExchange, which waits for it.
    if (!fromDevice(s, message) || !ObjCheckType(message->body, DEVMGR_NDMP_TRANSFER_RESULTS_MAGIC))
        return eMsgWaitResultNotHandled;
    auto* r = static_cast<DevMgrNdmpTransferResultsO*>(message->body);
    dump(s, "New NDMP Media requested");
    traceResults(r);
    if (r->success != 1) {
        ModuleTrace(1121, 1, TRACE_ALWAYS, "NDMP stream failed");
        down(s);
        return eMsgWaitResultError;
    }
    // The finished segment has to be confirmed before the figures of the stream move on and new
    // media is requested.
    if (!waitSegmentConfirmed(s))
        return eMsgWaitResultError;
    takeOverResults(s, r);
    s->inTransit = inTransitOf(s, r);
    if (isNdmpChannel(s)) {
        s->freeSpace = 0;
        if (continueTransfer(s, 1) == 1) {
            dump(s, "New NDMP Media get channel (NDMP)");
            // The result is not needed: requestMedia takes the stream down when it fails, and the
            // return below looks at Down.
            requestMedia(s, true);
        } else {
            down(s);
        }
    } else {
        dump(s, "New NDMP Media get channel (CHANNEL)");
        requestMedia(s, true);
    }
    return s->down ? eMsgWaitResultError : eMsgWaitResultHandled;
}

/* ---- creation ---- */

BackupStreamO* newStream() {
    BackupStreamO* s = nullptr;
    if (!ObjCreate(&s, BackupStreamO, BACKUP_STREAM_MAGIC, BACKUP_STREAM_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    return s;
}

// The stream itself is the cookie and no reference is taken for it, so the handlers must be
// removed before the object goes.
void addHandlers(BackupStreamO* s) {
    MsgWaitAddHandler(DEVMGR_SEGMENT_ENDED_MSG, onSegmentEnded, s);
    MsgWaitAddHandler(DEVMGR_SEGMENT_SPACE_LEFT_MSG, onSpaceLeft, s);
    MsgWaitAddHandler(DEVMGR_EOM_WARNING_REQUEST_MSG, onEomWarning, s);
}

// Must name the same messages, functions and cookie as addHandlers, or a handler would be left
// pointing at a freed stream.
void removeHandlers(BackupStreamO* s) {
    MsgWaitRemoveHandler(DEVMGR_SEGMENT_ENDED_MSG, onSegmentEnded, s);
    MsgWaitRemoveHandler(DEVMGR_SEGMENT_SPACE_LEFT_MSG, onSpaceLeft, s);
    MsgWaitRemoveHandler(DEVMGR_EOM_WARNING_REQUEST_MSG, onEomWarning, s);
}

/* release - the plug-in's reference given up; the cipher is not an object */
void release(BackupStreamO** place) {
    BackupStreamO* s = *place;
    // Releasing the object does not clean up the cipher handle, so that is done here, unless
    // BackupStreamClose has done it already.
    if (s->cipher != nullptr) {
        HVCryptCleanup(s->cipher);
        s->cipher = nullptr;
    }
    // Has to happen before the release, as the map knows the stream by its address.
    setReplayedHead(s, 0);
    ObjRelease(place);
}

/* readDeviceClients - devmgr.cfg "Clients" into the stream's device clients */
void readDeviceClients(BackupStreamO* s) {
    ScopedObject<ListO> stanzas;
    ListO* acceptable = nullptr;
    ListO* unacceptable = nullptr;
    if (CfgGetStanzaList(stanzas.out(), "devmgr.cfg") != 1) {
        // Without the configuration file, clients set earlier are dropped too and the next request
        // names none.
        ObjRelease(&s->deviceClients);
        return;
    }
    CfgGetValueList(&acceptable, "devmgr.cfg", "Clients", "Acceptable");
    CfgGetValueList(&unacceptable, "devmgr.cfg", "Clients", "Unnacceptable");
    int32_t only = 0;
    CfgGetBoolean(&only, "devmgr.cfg", "Clients", "Available Only", 0);
    // Stored before the lists are looked at, so it holds even when both are empty; that is the
    // case in which addRequestFlags asks for running machines.
    s->availableClientsOnly = only;
    auto empty = [](ListO* l) { return l == nullptr || l->count == 0; };
    // Neither list names a machine: the item is removed altogether, because its mere presence
    // would make addRequestFlags skip the available-clients setting.
    if (empty(acceptable) && empty(unacceptable)) {
        ObjRelease(&acceptable);
        ObjRelease(&unacceptable);
        ObjRelease(&s->deviceClients);
        return;
    }
    if (s->deviceClients == nullptr)
        s->deviceClients =
            newItem<MedMgrDeviceClientsO>(MEDMGR_DEVICE_CLIENTS_MAGIC, MEDMGR_DEVICE_CLIENTS_FORMAT);
    auto* clients = static_cast<MedMgrDeviceClientsO*>(s->deviceClients);
    if (clients == nullptr) {
        ObjRelease(&acceptable);
        ObjRelease(&unacceptable);
        return;
    }
    ObjRelease(&clients->acceptable);
    ObjRelease(&clients->unacceptable);
    // A list with entries passes to the clients item with its reference. An empty one is not
    // stored and is released just below.
    clients->acceptable = empty(acceptable) ? nullptr : acceptable;
    clients->unacceptable = empty(unacceptable) ? nullptr : unacceptable;
    if (clients->acceptable == nullptr)
        ObjRelease(&acceptable);
    if (clients->unacceptable == nullptr)
        ObjRelease(&unacceptable);
}

} // namespace

extern "C" {

// Creates a stream under a fresh id. The out pointer is written only on success, and a failed
// encryption set-up releases the stream.
int32_t BackupStreamCreate(BackupStreamO** out, BackupIndexO* index, int32_t* localId) {
    if (out == nullptr)
        return 0;
    BackupStreamO* s = newStream();
    if (s == nullptr)
        return 0;
    ModuleTrace(1130, 0, TRACE_LIBNORMAL, "Creating new backup stream");
    // The id has to exist before BackupStreamAddToIndex, which looks it up to get the local
    // number.
    UniqueCreate(&s->streamId);
    if (index != nullptr)
        BackupStreamAddToIndex(s, index, localId);
    if (PlgSetBackupStreamCrypto(s) != 1) {
        ModuleTrace(1131, 1, TRACE_ALWAYS, "Failed to configure encryption on backup stream");
        // No handlers have been added at this point, so releasing the object is all there is to
        // undo.
        release(&s);
        return 0;
    }
    addHandlers(s);
    *out = s;
    return 1;
}

// A stream under ids given by the caller, for a second copy of existing data; no encryption is set
// up here.
int32_t BackupStreamCreateDuplicate(BackupStreamO** out, const UniqueT* streamId, const UniqueT* backupId,
                                    void* excludedStreams, int32_t format) {
    if (out == nullptr || streamId == nullptr || backupId == nullptr)
        return 0;
    BackupStreamO* s = newStream();
    if (s == nullptr)
        return 0;
    s->streamId = *streamId;
    s->backupId = *backupId;
    if (excludedStreams != nullptr) {
        // The list is shared with the caller and goes along with each media request, so the stream
        // keeps its own reference.
        ObjIncRefCount(excludedStreams);
        s->excludedStreams = excludedStreams;
    }
    s->format = format;
    ModuleTrace(1132, 0, TRACE_LIBNORMAL, "Creating duplicate backup stream");
    addHandlers(s);
    *out = s;
    return 1;
}

int32_t BackupStreamCreateDuplicateStream(BackupStreamO** out, MedMgrBackupRecordO* record,
                                          void* excludedStreams, BackupIndexStreamMapEntryO* entry,
                                          int32_t keepId) {
    if (out == nullptr || !ObjCheckType(record, MEDMGR_BACKUP_RECORD_MAGIC) ||
        !ObjCheckType(entry, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC))
        return 0;
    // With keepId 1 the duplicate goes by the id of the original. Otherwise it gets a new id and
    // an entry in the record's stream map, so that the record knows it too.
    UniqueT id = entry->globalId;
    if (keepId != 1) {
        UniqueCreate(&id);
        ScopedObject<BackupIndexStreamMapEntryO> copy;
        // A copy, because the caller's entry must keep describing the original stream.
        if (!ObjDuplicate(reinterpret_cast<void**>(copy.out()), entry) || copy.p == nullptr)
            return 0;
        copy.p->globalId = id; /* the entry's form keeps no creation time */
        if (record->streamMap == nullptr)
            record->streamMap = ListNewFromPool(0, MemGetDefaultPoolId());
        ListAddLastItem(record->streamMap, copy.p);
    }
    BackupStreamO* s = nullptr;
    if (!BackupStreamCreateDuplicate(&s, &id, &record->backupId, excludedStreams, entry->format))
        return 0;
    // A stream that needs a certain block size passes it on as an exact demand, with equal minimum
    // and maximum, in the extensions of its media requests.
    if (entry->requiredBlockSize != 0) {
        auto* select =
            newItem<MedSelectBlockSizeO>(MED_SELECT_BLOCK_SIZE_MAGIC, MED_SELECT_BLOCK_SIZE_FORMAT);
        if (select != nullptr) {
            select->size = select->minimum = select->maximum = entry->requiredBlockSize;
            BackupStreamSetPluginExtension(s, select);
            ObjRelease(&select);
        }
    }
    *out = s;
    return 1;
}

int32_t BackupStreamAppend(BackupStreamO** out, const UniqueT* streamId, const UniqueT* backupId,
                           int32_t format, int64_t position) {
    if (out == nullptr || streamId == nullptr || backupId == nullptr)
        return 0;
    BackupStreamO* s = newStream();
    if (s == nullptr)
        return 0;
    s->streamId = *streamId;
    s->backupId = *backupId;
    s->format = format;
    // Counting goes on from the end of the existing data, so the first media request starts at
    // this position.
    s->position = position;
    ModuleTrace(1133, 0, TRACE_LIBNORMAL, "Appending to backup stream");
    *out = s;
    return 1;
}

int32_t BackupStreamAddToIndex(BackupStreamO* stream, BackupIndexO* index, int32_t* localId) {
    if (!isStream(stream) || index == nullptr)
        return 0;
    ModuleTrace(1134, 0, TRACE_LIBNORMAL, "Global stream id: %s", UniqueToString(&stream->streamId));
    // The stream takes over the index's backup id, replacing any set before.
    BackupIndexId(&stream->backupId, index);
    int32_t local = 0;
    int32_t result = BackupIndexGetLocalStreamId(index, &stream->streamId, &local);
    if (localId != nullptr)
        *localId = local;
    return result;
}

int32_t BackupStreamSetId(BackupStreamO* stream, UniqueT backupId) {
    if (!isStream(stream))
        return 0;
    stream->backupId = backupId;
    return 1;
}

// Returns the stream id. The backup id, which is what BackupStreamSetId stores, comes from
// BackupStreamGetBackupId. A wrong object gives a zero id.
UniqueT BackupStreamGetId(BackupStreamO* stream) {
    return isStream(stream) ? stream->streamId : UniqueT{};
}

UniqueT BackupStreamGetBackupId(BackupStreamO* stream) {
    return isStream(stream) ? stream->backupId : UniqueT{};
}

void BackupStreamSetStreamDetails(BackupStreamO* stream, BackupIndexO* index) {
    if (!isStream(stream) || index == nullptr)
        return;
    ModuleTrace(1135, 0, TRACE_LIBNORMAL, "Set stream size to %lld and format to %d",
                static_cast<long long>(stream->position), int(stream->format));
    int32_t local = 0;
    // An index that does not give a local number is left untouched.
    if (BackupIndexGetLocalStreamId(index, &stream->streamId, &local) != 1)
        return;
    BackupIndexUpdateStreamSize(index, local, stream->position);
    BackupIndexSetStreamFormat(index, local, stream->format);
    // The block size is recorded only when the plug-in asked for a particular one. It is read from
    // the current connection, and forgetDevice sets it to 0.
    if (selectBlockSize(stream) != nullptr)
        BackupIndexSetRequiredBlockSize(index, local, stream->blockSize);
    BackupIndexConsolidateStreamIdMap(index);
}

int32_t BackupStreamProgressTo(BackupStreamO* stream, PlgMonitorO* monitor) {
    ModuleTrace(1136, 0, TRACE_LIBNORMAL, "BackupStreamProgressTo(%p, %p)", static_cast<void*>(stream),
                static_cast<void*>(monitor));
    if (!isStream(stream) || monitor == nullptr)
        return 0;
    auto* area = static_cast<uint8_t*>(PlgMonitorProgressInfoAddress(monitor));
    if (area == nullptr)
        return 0;
    // The stream keeps a plain pointer, so the monitor's memory has to stay mapped for as long as
    // the stream uses it.
    stream->progress = area;
    ModuleTrace(1137, 0, TRACE_LIBNORMAL, "Progress memory set to %p", static_cast<void*>(area));
    // A record with the magic has already been started, for instance by an earlier stream of the
    // job. Its start time and totals go on, and only the ended flag is cleared.
    if (hv::GetLe32(area + STREAM_PROGRESS_MAGIC_AT) != BACKUP_STREAM_PROGRESS_MAGIC) {
        int64_t now = TimeNowAsInt64();
        hv::PutLe64(area + STREAM_PROGRESS_START_AT, uint64_t(now));
        ModuleTrace(1138, 0, TRACE_LIBNORMAL, "Job start time: %lld", static_cast<long long>(now));
        hv::PutLe64(area + STREAM_PROGRESS_WAIT_TOTAL_AT, 0);
        hv::PutLe64(area + STREAM_PROGRESS_WAIT_START_AT, 0);
        hv::PutLe64(area + STREAM_PROGRESS_BYTES_AT, 0);
        // Written after the other fields, so the magic stands for a record that has been filled
        // in.
        hv::PutLe32(area + STREAM_PROGRESS_MAGIC_AT, BACKUP_STREAM_PROGRESS_MAGIC);
    }
    hv::PutLe32(area + STREAM_PROGRESS_ENDED_AT, 0);
    return 1;
}

int32_t BackupStreamGetMediaDetails(BackupStreamO* stream, int32_t* format, int32_t* filePosition) {
    if (!isStream(stream))
        return 0;
    if (format != nullptr)
        *format = stream->format;
    if (filePosition != nullptr)
        *filePosition = stream->filePosition;
    return 1;
}

MsgAddressO* BackupStreamGetDeviceAddress(BackupStreamO* stream) {
    // The address still belongs to the stream; it is released when the device is let go.
    return isStream(stream) ? stream->devMgr : nullptr;
}

// The figure already excludes the current block, because takeBlock charges a whole block in
// advance.
int32_t BackupStreamSegmentSpace(BackupStreamO* stream, int64_t* out) {
    if (!isStream(stream) || out == nullptr)
        return 0;
    *out = stream->freeSpace;
    return 1;
}

int32_t BackupStreamCurrentPosition(BackupStreamO* stream, int64_t* out) {
    if (!isStream(stream) || out == nullptr)
        return 0;
    int64_t p = stream->position;
    // Adds what has been written into the current block but not sent. With Position 1,000,000, a
    // 65,536-byte block, 40,000 free and 10,000 replayed at its head, the result is 1,015,536, as
    // the replayed bytes are in Position already.
    if (stream->block != nullptr)
        p += stream->blockSize - stream->bytesFreeInBlock - replayedHead(stream);
    *out = p;
    return 1;
}

int32_t BackupStreamAcceptableDeviceClients(BackupStreamO* stream, ListO* machines) {
    if (!isStream(stream))
        return 0;
    // No names given means that the configuration decides.
    if (machines == nullptr || machines->count == 0) {
        readDeviceClients(stream);
        return 1;
    }
    if (stream->deviceClients == nullptr)
        stream->deviceClients =
            newItem<MedMgrDeviceClientsO>(MEDMGR_DEVICE_CLIENTS_MAGIC, MEDMGR_DEVICE_CLIENTS_FORMAT);
    auto* clients = static_cast<MedMgrDeviceClientsO*>(stream->deviceClients);
    if (clients == nullptr)
        return 0;
    // The reference is taken before the old list is released, in case the caller passes the list
    // that is already stored.
    ObjIncRefCount(machines);
    ObjRelease(&clients->acceptable);
    clients->acceptable = machines;
    return 1;
}

int32_t BackupStreamDeviceReuse(BackupStreamO* stream, int32_t allow) {
    if (!isStream(stream))
        return 0;
    // Stored the other way round: allowing reuse clears the flag that addRequestFlags sends with
    // each media request.
    stream->disableReschedule = allow ? 0 : 1;
    ModuleTrace(1139, 0, TRACE_LIBNORMAL, "Setting DisableReschedule = '%s'",
                truth(stream->disableReschedule));
    return 0;
}

int32_t BackupStreamForceLocalDrives(BackupStreamO* stream, int32_t flag) {
    if (!isStream(stream))
        return 0;
    stream->forceLocalDrive = flag ? 1 : 0;
    return 1;
}

int32_t BackupStreamSetPluginExtension(BackupStreamO* stream, void* item) {
    if (!isStream(stream) || item == nullptr)
        return 0;
    // The item goes along with each later media request; block size and NDMP media items are also
    // read when connecting.
    return ListSetExtensionItem(&stream->extensions, item);
}

void BackupStreamSetMinimumMediaSize(BackupStreamO* stream, int64_t size) {
    if (isStream(stream))
        stream->spaceRequired = size;
}

int32_t BackupStreamSetCryptHandle(BackupStreamO* stream, tCryptHandle* handle) {
    if (!isStream(stream))
        return 0;
    // A handle is accepted only when the cipher reports a block size; removing one with null needs
    // no such check.
    if (handle != nullptr && HVCryptGetBlockSize() < 1)
        return 0;
    // The stream owns its handle, so a replaced one is cleaned up. Setting the same handle again
    // must not destroy it.
    if (stream->cipher != nullptr && stream->cipher != handle)
        HVCryptCleanup(stream->cipher);
    stream->cipher = handle;
    stream->encrypting = handle != nullptr ? 1 : 0;
    return 1;
}

void BackupStreamSetWriteFullBlock(BackupStreamO* stream, int32_t flag) {
    if (isStream(stream))
        stream->writeFullBlock = flag ? 1 : 0;
}

int32_t BackupStreamSendData(BackupStreamO* stream, const void* bytes, int32_t count) {
    if (!isStream(stream)) {
        ModuleTrace(1140, 1, TRACE_ALWAYS, "Invalid stream object at %p", static_cast<void*>(stream));
        return 0;
    }
    if (stream->down) {
        ModuleTrace(1141, 1, TRACE_ALWAYS, "Backup stream is down");
        return 0;
    }
    if (bytes == nullptr && count != 0) {
        ModuleTrace(1142, 1, TRACE_ALWAYS, "NULL data buffer");
        return 0;
    }
    if (count < 0) {
        ModuleTrace(1143, 1, TRACE_ALWAYS, "Invalid byte count %ld", long(count));
        return 0;
    }
    const auto* from = static_cast<const uint8_t*>(bytes);
    while (!stream->down && count > 0) {
        // A filled block is not sent at once but when the next byte needs room, or on a flush or
        // segment end. That leaves a chance for the end-of-segment mark to travel in it.
        if (stream->block == nullptr || stream->bytesFreeInBlock == 0) {
            if (getNextBuffer(stream) != 1) {
                ModuleTrace(1144, 1, TRACE_ALWAYS, "BackupStreamGetNextBuffer failed");
                down(stream);
                break;
            }
        }
        // 100,000 bytes into an empty 65,536-byte block take two rounds: 65,536, then 34,464 into
        // the next block.
        const int32_t n = std::min(count, stream->bytesFreeInBlock);
        memcpy(stream->writePointer, from, size_t(n));
        stream->writePointer += n;
        stream->bytesFreeInBlock -= n;
        from += n;
        count -= n;
    }
    return stream->down ? 0 : 1;
}

int32_t BackupStreamGetSpace(BackupStreamO* stream, uint8_t** pointer, int32_t* free) {
    if (!isStream(stream) || stream->down)
        return 0;
    if ((stream->block == nullptr || stream->bytesFreeInBlock == 0) && getNextBuffer(stream) != 1) {
        down(stream);
        return 0;
    }
    // Points into the channel's block, so it is good only until that block is sent. Bytes written
    // there count once BackupStreamSpaceUsed reports them.
    if (pointer != nullptr)
        *pointer = stream->writePointer;
    if (free != nullptr)
        *free = stream->bytesFreeInBlock;
    return 1;
}

int32_t BackupStreamSpaceUsed(BackupStreamO* stream, int32_t count) {
    // A count beyond the free bytes is refused whole, since accepting it would move the write
    // pointer past the block.
    if (!isStream(stream) || stream->down || stream->block == nullptr || count < 0 ||
        count > stream->bytesFreeInBlock)
        return 0;
    stream->writePointer += count;
    stream->bytesFreeInBlock -= count;
    return 1;
}

int32_t BackupStreamFlushBuffer(BackupStreamO* stream) {
    if (!isStream(stream) || stream->down)
        return 0;
    // An untouched block is kept for the next data, so flushing twice sends nothing more.
    if (stream->block == nullptr || stream->bytesFreeInBlock == stream->blockSize)
        return 1;
    clearTail(stream); /* the block goes out whole, its unwritten tail as zeros */
    // Makes sendBuffer count the block as full, so Position grows by the whole block: 60,000 bytes
    // flushed from a 65,536-byte block advance it by 65,536. The tail is cleared before this, as
    // clearTail works from the free count.
    stream->bytesFreeInBlock = 0;
    return sendBuffer(stream);
}

int32_t BackupStreamEndSegment(BackupStreamO* stream) {
    if (!isStream(stream) || stream->down)
        return 0;
    int32_t result = 0;
    // No block has been taken since the last end or since connecting, so a further end would only
    // add an empty segment.
    if (stream->newSegment) {
        ModuleTrace(1150, 0, TRACE_LIBNORMAL, "Already at the end of a segment/BOB");
        result = 1;
    } else if (stream->segmentEndLimit && stream->segmentEnds > 1) {
        // Streams with the limit set may not go past their segment ends; the trailer and the close
        // lift the limit for their own.
        ModuleTrace(1151, 1, TRACE_ALWAYS, "Attempting to write end of segments when encrypting data");
        down(stream);
    } else {
        bool ok = true;
        if (stream->block == nullptr) {
            // The mark needs a block to travel in. Asking for one can bring a media change that
            // leaves replayed bytes in it, so bytes used is set to 0 only when the block is really
            // empty.
            ok = getNextBuffer(stream) == 1 && stream->block != nullptr;
            if (ok && replayedHead(stream) == 0 && stream->bytesFreeInBlock == stream->blockSize)
                DataBlockSetBytesUsed(stream->block, 0);
        }
        if (ok) {
            setFlag(stream, stream->block, BACKUP_STREAM_FLAG_END_OF_SEGMENT);
            /* the block closes the segment whatever space is left */
            int32_t ignore = stream->ignoreFreeSpace;
            // It also keeps sendBuffer from ending the segment by itself, which would do it twice
            // with the call below.
            stream->ignoreFreeSpace = 1;
            ok = sendBuffer(stream) == 1;
            stream->ignoreFreeSpace = ignore;
            if (!ok)
                ModuleTrace(1152, 1, TRACE_ALWAYS, "Failed to send end of segment block");
        }
        if (ok) {
            // The result is not tested: 0 can also mean that the segment was finished on new
            // media. Down and FreeSpace tell whether it failed.
            doEndSegment(stream, 1);
            stream->segmentEnds++;
            stream->bytesFreeInBlock = 0;
            if (stream->down) {
                result = 0;
            } else if (stream->freeSpace < 0) {
                // A negative count is how a failed close shows in the segment end's answer.
                ModuleTrace(1153, 1, TRACE_ALWAYS, "Device manager failed to close segment");
                down(stream);
            } else {
                stream->newSegment = 1;
                stream->startOfSegment = stream->position;
                stream->filePosition++;
                result = 1;
            }
        }
    }
    ModuleTrace(1154, 0, TRACE_LIBNORMAL, "BackupStreamEndSegment = %s", truth(result));
    return result;
}

int32_t BackupStreamTruncate(BackupStreamO* stream, int64_t position) {
    if (!isStream(stream))
        return 0;
    int32_t result = 0;
    // Ending the segment first empties the current block, so the reset stands between two
    // segments.
    if (BackupStreamEndSegment(stream) == 1) {
        int32_t ignore = stream->ignoreFreeSpace;
        stream->ignoreFreeSpace = 1;
        if (stream->block != nullptr) {
            ModuleTrace(1155, 1, TRACE_ALWAYS, "Unexpected data after EndSegment");
        } else if (getNextBuffer(stream) == 1 && stream->block != nullptr) {
            uint8_t* b = stream->block;
            // The new position goes out twice, in the data area and in the block's own position
            // field.
            hv::PutLe64(dataOf(b), uint64_t(position));
            hv::PutLe64(b + DATA_BLOCK_POSITION_AT, uint64_t(position));
            /* The eight bytes travel on every kind of channel (a socket carries only the bytes
             * used), yet they are no data of the stream: the block goes out raw, counted in
             * neither Position nor the progress record. */
            DataBlockSetBytesUsed(b, 8);
            setFlag(stream, b, BACKUP_STREAM_FLAG_RESET_POSITION);
            stream->block = nullptr;
            stream->writePointer = nullptr;
            stream->bytesFreeInBlock = 0;
            if (rawSend(stream, b) == 1) {
                // The job manager is told only after the device has been sent the reset, and the
                // stream's own figures change only when both steps worked.
                if (PlgJobMgrTruncateStream(&stream->streamId, position) == 1) {
                    stream->position = position;
                    stream->startOfSegment = position;
                    result = 1;
                }
            } else {
                ModuleTrace(1156, 1, TRACE_ALWAYS, "Failed to reset device position");
            }
        }
        stream->ignoreFreeSpace = ignore;
    }
    ModuleTrace(1157, 0, TRACE_LIBNORMAL, "BackupStreamTruncate = %s", truth(result));
    return result;
}

void BackupStreamClose(BackupStreamO** place) {
    ModuleTrace(1160, 0, TRACE_LIBNORMAL, "BackupStreamClose(%p)", static_cast<void*>(place));
    if (place == nullptr || !isStream(*place))
        return;
    BackupStreamO* s = *place;
    int32_t limit = s->segmentEndLimit;
    // The last segment has to be closed even when the limit would refuse another end.
    s->segmentEndLimit = 0;
    if (s->devMgr != nullptr)
        BackupStreamEndSegment(s);
    s->segmentEndLimit = limit;
    if (s->progress != nullptr)
        hv::PutLe32(s->progress + STREAM_PROGRESS_ENDED_AT, 1);
    // After the last data has been enciphered and before the closing block, which carries no data.
    // The field is cleared so that release does not clean the handle up again.
    if (s->cipher != nullptr) {
        HVCryptCleanup(s->cipher);
        s->cipher = nullptr;
        s->encrypting = 0;
    }
    // Comes before the handlers are removed, because sending the closing block and the exchange
    // can still bring messages for this stream.
    disconnect(s);
    removeHandlers(s);
    release(place);
}

void BackupStreamAbort(BackupStreamO* stream) {
    ModuleTrace(1161, 0, TRACE_LIBNORMAL, "BackupStreamAbort(%p)", static_cast<void*>(stream));
    if (!isStream(stream))
        return;
    endProgress(stream);
    disconnect(stream);
    // Set after the disconnect, which would skip the end-of-request block on a downed stream. The
    // object stays, and its owner still has to close it.
    stream->down = 1;
}

void BackupStreamDisconnect(BackupStreamO* stream) {
    if (isStream(stream))
        disconnect(stream);
}

int32_t BackupStreamWriteTrailer(BackupStreamO* stream, ObjDataT* trailer) {
    ModuleTrace(1170, 0, TRACE_LIBNORMAL, "BackupStreamWriteTrailer(%p,%p)", static_cast<void*>(stream),
                static_cast<void*>(trailer));
    if (!isStream(stream))
        return 0;
    int32_t ignore = stream->ignoreFreeSpace, limit = stream->segmentEndLimit;
    // The trailer has to go onto the current media even when the counted space is used up.
    stream->ignoreFreeSpace = 1;
    stream->segmentEndLimit = 0;
    if (trailer != nullptr && trailer->data != nullptr && trailer->size > 0) {
        // The data's segment is closed first, so the trailer stands in a segment of its own. With
        // the limit lifted both ends are allowed.
        BackupStreamEndSegment(stream);
        BackupStreamSendData(stream, trailer->data, trailer->size);
    }
    int32_t result = BackupStreamEndSegment(stream);
    endProgress(stream);
    // Restored on success and failure alike, so the exceptions hold for the trailer only.
    stream->ignoreFreeSpace = ignore;
    stream->segmentEndLimit = limit;
    return result;
}

/* The device's go-ahead for an NDMP transfer (2404) can come while the start mark is still being
 * sent, when a poll would let it go unheard: a handler takes it from the moment the mark goes. */
namespace {
// Links the handler with the wait in BackupStreamNdmpTransferStart; a null stream means that no
// start is under way.
struct NdmpGoAhead {
    BackupStreamO* stream = nullptr;
    int32_t answer = -1; /* -1 none yet, else the boolean */
};
// One per thread, so a thread can have one transfer start under way at a time.
thread_local NdmpGoAhead tGoAhead;

int32_t onTransferEnabled(MsgMessageO* message, void* cookie) {
    auto* s = static_cast<BackupStreamO*>(cookie);
    // Takes an answer only for the stream now starting and only from its device manager.
    if (tGoAhead.stream != s || !fromDevice(s, message))
        return eMsgWaitResultNotHandled;
    // A body that is not a boolean counts as a refusal, so the wait still ends.
    tGoAhead.answer = ObjCheckType(message->body, OBJ_BOOLEAN_MAGIC) && ObjGetBoolean(message->body) ? 1 : 0;
    return eMsgWaitResultHandled;
}

int32_t goAheadCame(int32_t* result, void*) {
    // Ends the wait on an answer or when the stream has gone down. Without the second case the
    // death of the device manager would leave a wait without time-out hanging.
    if (tGoAhead.answer == -1 && !(tGoAhead.stream != nullptr && tGoAhead.stream->down))
        return 0;
    *result = eMsgWaitResultHandled;
    return 1;
}
/* endNdmpTransfer - an abort or reset of the stream's NDMP transfer (the verb names it in the
 * traces, ids traceId and traceId + 1); the stream is down afterwards; always 0 */
int32_t endNdmpTransfer(BackupStreamO* stream, const char* verb, int32_t request, int32_t reply,
                        int32_t traceId) {
    if (!isStream(stream))
        return 0;
    if (stream->down) {
        ModuleTrace(traceId, 1, TRACE_ALWAYS, "Attempted to %s NDMP transfer on a downed stream", verb);
        return 0;
    }
    // A failed exchange is only traced, as the stream goes down in either case.
    if (!MsgWaitInterchangeInternal(nullptr, stream->devMgr, request, nullptr, reply, 0))
        ModuleTrace(traceId + 1, 1, TRACE_ALWAYS, "Failed to %s NDMP data transfer", verb);
    down(stream);
    return 0;
}

} // namespace

int32_t BackupStreamNdmpTransferStart(void** addresses, BackupStreamO* stream, const UniqueT* id,
                                      const char* server, int32_t addressTypes, int32_t flag, void* object) {
    if (!isStream(stream))
        return 0;
    if (stream->down) {
        ModuleTrace(1180, 1, TRACE_ALWAYS, "Attempted to flush a downed stream");
        return 0;
    }
    // Data already written has to reach the device before the transfer begins, as the device then
    // adds its own data behind it.
    if (BackupStreamFlushBuffer(stream) != 1) {
        ModuleTrace(1181, 1, TRACE_ALWAYS, "Failed to flush current buffer");
        return 0;
    }
    // A flush that had nothing to send keeps the empty block, and that one is used for the mark.
    if ((stream->block == nullptr || stream->bytesFreeInBlock == 0) && getNextBuffer(stream) != 1) {
        ModuleTrace(1182, 1, TRACE_ALWAYS, "Failed to get new buffer");
        return 0;
    }
    uint8_t* b = stream->block;
    DataBlockSetBytesUsed(b, 0);
    // Armed before the mark is sent, since the answer can be handled by a poll during the send
    // itself.
    tGoAhead = NdmpGoAhead{stream, -1};
    MsgWaitAddHandler(DEVMGR_NDMP_TRANSFER_ENABLED_MSG, onTransferEnabled, stream);
    setFlag(stream, b, BACKUP_STREAM_FLAG_NDMP_START);
    stream->bytesFreeInBlock = 0;
    stream->block = nullptr;
    stream->writePointer = nullptr;
    int32_t sent = rawSend(stream, b);
    ModuleTrace(1183, 0, TRACE_LIBNORMAL, "%ld = DataChannelSendBuffer(%p, %p) %p", long(sent),
                static_cast<void*>(stream->channel), static_cast<void*>(b), static_cast<void*>(stream));
    if (sent == 1) /* no time-out: the device answers once its mover has seen the mark */
        MsgWaitOnCallbackWithTimeout(goAheadCame, nullptr, nullptr);
    MsgWaitRemoveHandler(DEVMGR_NDMP_TRANSFER_ENABLED_MSG, onTransferEnabled, stream);
    // Copied out before the shared state is reset for the next start.
    const int32_t answer = tGoAhead.answer;
    tGoAhead = NdmpGoAhead{};
    // rawSend has already taken the stream down in this case.
    if (sent != 1)
        return 0;
    bool ok = false;
    if (answer == 1 && !stream->down)
        ok = PlgDevMgrNdmpTransferStart(addresses, stream->devMgr, 0, 0, id, server, addressTypes, flag,
                                        object) == 1;
    if (!ok) {
        ModuleTrace(1184, 1, TRACE_ALWAYS, "Failed to start NDMP data transfer");
        down(stream);
        return 0;
    }
    return 1;
}

int32_t BackupStreamNdmpTransferStop(BackupStreamO* stream) {
    if (!isStream(stream))
        return 0;
    if (stream->down) {
        ModuleTrace(1185, 1, TRACE_ALWAYS, "Attempted to stop NDMP transfer on a downed stream");
        return 0;
    }
    ScopedObject<DevMgrNdmpTransferResultsO> r;
    if (!MsgWaitInterchangeInternal(
            reinterpret_cast<void**>(r.out()), stream->devMgr, DEVMGR_NDMP_TRANSFER_STOP_REQUEST_MSG, nullptr,
            DEVMGR_NDMP_TRANSFER_STOP_REPLY_MSG, DEVMGR_NDMP_TRANSFER_RESULTS_MAGIC) ||
        r.p == nullptr || r.p->success != 1) {
        ModuleTrace(1186, 1, TRACE_ALWAYS, "Failed to stop NDMP data transfer");
        down(stream);
        return 0;
    }
    ModuleTrace(1187, 0, TRACE_LIBNORMAL, "Wrote %lld bytes int this segment",
                static_cast<long long>(r.p->written));
    // Set straight from the results, even backwards: after a stop the device's count is the truth.
    // takeOverResults, used while data may be in transit, moves only forward.
    stream->position = r.p->startOfSegment + r.p->written;
    stream->freeSpace = r.p->freeSpace;
    stream->startOfSegment = r.p->startOfSegment;
    stream->filePosition = r.p->position;
    stream->blockSize = r.p->blockSize;
    stream->newSegment = r.p->newSegment;
    return 1;
}

int32_t BackupStreamNdmpTransferAbort(BackupStreamO* stream) {
    return endNdmpTransfer(stream, "abort", DEVMGR_NDMP_TRANSFER_ABORT_REQUEST_MSG,
                           DEVMGR_NDMP_TRANSFER_ABORT_REPLY_MSG, 1188);
}

int32_t BackupStreamNdmpTransferReset(BackupStreamO* stream) {
    return endNdmpTransfer(stream, "reset", DEVMGR_NDMP_TRANSFER_RESET_REQUEST_MSG,
                           DEVMGR_NDMP_TRANSFER_RESET_REPLY_MSG, 1190);
}

} // extern "C"
