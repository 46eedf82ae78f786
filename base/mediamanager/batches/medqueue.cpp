/*
 * medqueue - the media request queue: admission of job managers' requests (6201), the
 * queueing of operator requests, insertion by priority, the processing of the queue once per
 * main-loop pass, the status shown for a waiting request, expiry, abort and deletion with the
 * answer to the requester.
 *
 * The queue (goMedMgrRequestQueue) owns its MEDMGR_REQUEST entries; an entry owns its
 * details and requester. A failed backup or restore is answered with MMGR_MEDIA_ALLOCATION_MSG
 * (6202) carrying FALSE, the result text, the plug-in's address and the result code. Times:
 * received and expiry are domain time (TarnTime), reschedule is local time (TimeNow).
 * A job's request records its statistics events (medstats.h) on its entry: received, then
 * rejected or aborted, and completed once it leaves without a batch, when they are posted.
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <unordered_map>
#include <vector>

#include "auditor/audevent.h"
#include "candidate.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "core/trace.h"
#include "database.h"
#include "devtree.h"
#include "jobs/jobrecord.h"
#include "medbatch.h"
#include "medbatchcomposite.h"
#include "medqueue.h"
#include "medstats.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medloadindex.h"
#include "medutil.h"
#include "messages/msgdevmgr.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "plugin/backstream.h"

// Matches waiting requests with a drive and a medium and hands each pair to a batch, or records
// why the request still waits. Job messages enter through MedMgrHandleMediaRequestMsg and other
// callers through MedMgrAddRequest; both end in MedMgrInsertRequest, which fixes the place in the
// queue. MedMgrProcessMediaRequestQueue then runs the processor of each entry's kind against a
// candidate tree, and the processor ends in startBatch, MedMgrSetRequestStatus or a deletion. An
// entry's status and batchId steer this: status 2 or 10 is left alone by the status code, and a
// non-zero batchId makes the pass skip the entry. A processor may remove its own entry, so the
// pass holds a reference to it meanwhile.
HV_TRACE_MODULE("MEDQUEUE");

namespace {

// Counts up for as long as the process runs. Operator requests take a number in entryNew, a job's
// request takes one later in MedMgrHandleMediaRequestMsg, so the ids follow admission and not the
// place in the queue.
int32_t gRequestCounter = 0;             /* the id the next request gets */
// Indexed by request kind, 0 to 6. A null slot is normal and means that startBatch falls back to
// the built-in starter from builderOf.
MedMgrRequestStarterT gStarters[7] = {}; /* the batch starter of each kind */

// The format must describe the same fields as T, since the object is made with sizeof(T) bytes
// while code such as objectField reads the fields through the template. Returns null when the
// object can't be made, and the callers test for that.
template <typename T> T* newObject(uint32_t magic, const char* format) {
    T* object = nullptr;
    if (!ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                           MemGetDefaultPoolId()))
        return nullptr;
    return object;
}

// A null text becomes an empty string, so string fields filled through here are given a text even
// when the caller has none.
char* dup(const char* text) {
    return StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

/* domainNow - the domain time, or the local clock while no domain time is known */
int32_t domainNow() {
    // TarnTime reports success with 1 only; with another result the value it may have left in now
    // is overwritten by the local clock.
    int32_t now = 0;
    if (TarnTime(&now) != 1)
        now = int32_t(TimeNow());
    return now;
}

const char* yesNo(int32_t value) {
    return value ? "TRUE" : "FALSE";
}

// Answers null for the other kinds and for details of another type, so callers can use it on an
// entry of unknown kind but must test the result before reading the request.
MedMgrMediaRequestO* mediaRequestOf(MedMgrRequestO* entry) {
    return entry != nullptr && (entry->kind == MEDMGR_RQ_RESTORE || entry->kind == MEDMGR_RQ_BACKUP) &&
                   ObjCheckType(entry->details, MEDMGR_MEDIA_REQUEST_MAGIC)
               ? static_cast<MedMgrMediaRequestO*>(entry->details)
               : nullptr;
}

/* The segments of the restores waiting in the queue, for one pass of the queue.
 *
 * Every restore collects its stream's segments by a walk of the whole Segments table (the table
 * has no key on the stream). Within a pass the first restore that collects walks the table
 * once for the streams of all the restores of the queue, and each restore takes its stream's
 * records, in Id order as the walk gives them, and keeps those that hold its start position.
 * The records are taken, not shared: a second restore of the same stream walks the table
 * itself, as does a restore after the table was written (the records are read again first) and
 * every restore while the per-segment trace lines are admitted, so that each restore still
 * traces its own walk. */
struct PassSegments {
    // True only while MedMgrProcessMediaRequestQueue runs. Outside a pass streamSegments reads the
    // database directly, so nothing is collected that no one would clear.
    bool open = false;
    bool walked = false;
    // The segment write count seen just before the walk. A different count later means the kept
    // records may be out of date and the table is walked again.
    uint64_t writes = 0;
    std::unordered_map<std::string, std::vector<void*>> byStream;
    // Each kept record carries a reference taken during the walk, so it has to be released here
    // before the map drops the bare pointers; erasing the map alone would leak them.
    void clear() {
        for (auto& entry : byStream)
            for (void*& record : entry.second)
                ObjRelease(&record);
        byStream.clear();
        walked = false;
    }
};

// Shared by the restores of one pass. The pass opens it before the first entry and closes and
// clears it after the last, so no record outlives the pass in it.
PassSegments gPassSegments;

// The length is passed along with the bytes, because an id may hold zero bytes and a plain C
// string would be cut at the first one, making different streams share a key.
std::string streamKey(const UniqueT& id) {
    return std::string(reinterpret_cast<const char*>(id.bytes), sizeof id.bytes);
}

/* walkQueuedStreams - one walk of the Segments table for the streams of the queued restores */
void walkQueuedStreams() {
    PassSegments& p = gPassSegments;
    p.clear();
    for (ListNodeO* n = goMedMgrRequestQueue != nullptr ? goMedMgrRequestQueue->first : nullptr; n != nullptr;
         n = n->next) {
        auto* entry = static_cast<MedMgrRequestO*>(n->item);
        MedMgrMediaRequestO* request = entry->kind == MEDMGR_RQ_RESTORE ? mediaRequestOf(entry) : nullptr;
        // The subscript is used for its effect: it creates an empty list for the stream. The walk
        // below keeps a record only when its stream already has an entry, so this step is what
        // selects the streams.
        if (request != nullptr && !UniqueIsInvalid(&request->streamId))
            p.byStream[streamKey(request->streamId)];
    }
    // Read before the walk, not after it: a write that happens while the table is being walked
    // then leaves a differing count, and the next restore reads the records again.
    p.writes = MedDbSegmentWrites();
    p.walked = true;
    // With no stream to look for, the table walk is saved. The walked mark is already set, so the
    // next restore in the pass doesn't repeat the search unless segments were written.
    if (p.byStream.empty())
        return;
    MedDbWalk(MEDDB_TABLE_SEGMENTS, "Id", [&p](void* record) {
        auto found = p.byStream.find(streamKey(static_cast<MedMgrSegmentInfoO*>(record)->StreamId));
        if (found != p.byStream.end()) {
            // The record is kept past the end of this callback, so it needs a reference of its
            // own; streamSegments or clear gives it back.
            ObjIncRefCount(record);
            found->second.push_back(record);
        }
        return 1;
    });
}

/* streamSegments - the segments of the stream that hold the offset, appended in Id order, as
 * MedDbGetStreamSegments gives them; from the pass's walk when it has them */
int32_t streamSegments(ListO* list, const UniqueT* streamId, int64_t offset) {
    PassSegments& p = gPassSegments;
    if (!p.open || HvTraceAdmits(TRACE_LIBVERBOSE) || !ObjCheckType(list, LIST_MAGIC) ||
        streamId == nullptr || UniqueIsInvalid(streamId))
        return MedDbGetStreamSegments(list, streamId, offset);
    // The first restore of the pass gets here with walked false and pays for the one walk. Later
    // ones come here again only after a change of the write count.
    if (!p.walked || p.writes != MedDbSegmentWrites())
        walkQueuedStreams();
    auto found = p.byStream.find(streamKey(*streamId));
    // The stream has no entry when an earlier restore already took its records, and the database
    // is then asked directly. An entry with an empty list is different: the walk found no segment,
    // and the result is 0.
    if (found == p.byStream.end())
        return MedDbGetStreamSegments(list, streamId, offset);
    // The records are moved out before the entry is erased, since erasing destroys the vector in
    // the map. From here on this function owns the references.
    std::vector<void*> records = std::move(found->second);
    p.byStream.erase(found);
    int32_t appended = 0;
    for (void*& record : records) {
        auto* s = static_cast<MedMgrSegmentInfoO*>(record);
        // The range is half open. A segment with Offset 100 and Length 50 holds the offsets 100 to
        // 149; a start position of 150 belongs to the segment that begins there.
        if (s->Offset <= offset && s->Offset + s->Length > offset) {
            ListAddLastItem(list, record);
            appended++;
        }
        // Drops the walk's reference for each record, whether it was appended or not. An appended
        // record lives on through the list.
        ObjRelease(&record);
    }
    return appended > 0 ? 1 : 0;
}

/* sessionOf - the session a request's messages carry: its media request's, else none */
const UniqueT* sessionOf(MedMgrRequestO* entry) {
    // One shared object for the entries without a media request. It is invalidated again on each
    // such call, so a caller must only read through the pointer and must not store a session in
    // it.
    static UniqueT none;
    MedMgrMediaRequestO* request = mediaRequestOf(entry);
    if (request != nullptr)
        return &request->sessionId;
    UniqueInvalidate(&none);
    return &none;
}

/* objectField - the n-th field (from 1) of an object when it is an object field, else null.
 * The operator services make the details of label, blank, scan and load-index requests;
 * the queue reads only the node fields it needs from them. */
void* objectField(void* object, int32_t n) {
    // The field is found through the object's template, so n counts the fields of every type and
    // not just the object fields. A number out of range, or one that names an integer or string
    // field, gives null instead of a misread pointer.
    ObjTemplateT* t = object != nullptr ? ObjGetTemplateFromObject(object) : nullptr;
    if (t == nullptr || n < 1 || n > t->db.fieldCount || t->db.fields[n - 1].type != OBJ_FIELD_OBJECT)
        return nullptr;
    return *reinterpret_cast<void**>(static_cast<char*>(object) + t->db.fields[n - 1].offset);
}

// Adds a type check to objectField, so a field that holds some other object is treated as if the
// node were absent.
TreeNodeO* treeNodeField(void* object, int32_t n) {
    void* found = objectField(object, n);
    return ObjCheckType(found, TREENODE_MAGIC) ? static_cast<TreeNodeO*>(found) : nullptr;
}

/* allocationFailure - a 6202 body that refuses a request */
MedMgrMediaAllocationO* allocationFailure(const char* text, MsgAddressO* plugin, int32_t code) {
    auto* body =
        newObject<MedMgrMediaAllocationO>(MEDMGR_MEDIA_ALLOCATION_MAGIC, MEDMGR_MEDIA_ALLOCATION_FORMAT);
    if (body == nullptr)
        return nullptr;
    body->success = 0;
    body->text = dup(text);
    if (plugin != nullptr) {
        ObjIncRefCount(plugin);
        body->plugin = plugin;
    }
    UniqueInvalidate(&body->field11);
    UniqueInvalidate(&body->field12);
    body->resultCode = code;
    return body;
}

/* neverPaired - the drives and the media a restore needs are all known, yet no drive may take
 * any of the media, and each medium that holds its segments has failed to be read in a drive
 * (the bad-device rule keeps it from that drive): waiting changes nothing, and a restore
 * held for ever never ends its job. A medium merely out of reach (a changer's door open, a
 * drive busy) keeps the request waiting. */
bool neverPaired(TreeO* tree, const std::vector<UniqueT>& media) {
    MedCandidateRootO* r = MedCandidateTreeRootRecord(tree);
    if (r == nullptr || !r->bDrivePossibleForTask || !r->bMediaPossibleForTask || r->bBothPossibleForTask ||
        r->bUnknownDrivesPresent || r->bUnknownMediaPresent || media.empty())
        return false;
    // One medium is enough to keep the request waiting: if it isn't in the device tree, or its
    // lSuspectBy is 0, no failed read is on record for it. With three media, two of them marked
    // and one not, the result is false.
    for (const UniqueT& mid : media) {
        TreeNodeO* node = nullptr;
        if (!MedUtilFindMediaNodeForMid(&node, &mid) || node == nullptr || MedDevTreeItem(node) == nullptr ||
            MedDevTreeItem(node)->lSuspectBy == 0)
            return false;
    }
    return true;
}

/* refuse - answers the message of a request that never enters the queue */
void refuse(MsgMessageO* message, const char* text, MsgAddressO* plugin, int32_t code) {
    MedMgrMediaAllocationO* body = allocationFailure(text, plugin, code);
    if (body != nullptr)
        MsgSendReply(message, MMGR_MEDIA_ALLOCATION_MSG, body);
    ObjRelease(&body);
}

/* entryNew - a queued entry of the kind; it gets the next request id unless the caller
 * numbers it itself (a job's request is numbered only once it passed the quota) */
MedMgrRequestO* entryNew(MsgAddressO* requester, int32_t kind, void** details, bool numbered = true) {
    auto* entry = newObject<MedMgrRequestO>(MEDMGR_REQUEST_MAGIC, MEDMGR_REQUEST_FORMAT);
    if (entry == nullptr)
        return nullptr;
    UniqueInvalidate(&entry->session);
    // The entry outlives the message that brought the address, so it takes its own reference.
    if (requester != nullptr) {
        ObjIncRefCount(requester);
        entry->requester = requester;
    }
    // Ownership of the details moves to the entry and the caller's pointer is cleared, so the
    // caller can't release them twice. A caller that wants to go on using them needs a reference
    // of its own beforehand.
    if (details != nullptr) {
        entry->details = *details;
        *details = nullptr;
    }
    entry->kind = kind;
    if (numbered)
        entry->requestId = gRequestCounter++;
    entry->status = 1;
    // Zero says that no batch holds the entry. The pass, MedMgrAbortRequest and the expiry check
    // all depend on that meaning.
    entry->batchId = 0;
    entry->priority = -1;
    return entry;
}

// Used when a request comes with priority -1. Load-index requests fall to the default branch and
// get 0, which MedMgrInsertRequest treats as no ranking and puts at the end of the queue.
int32_t defaultPriority(int32_t kind) {
    switch (kind) {
    case MEDMGR_RQ_RESTORE:
    case MEDMGR_RQ_ASF_MOUNT:
        return gtMedMgrConfig.readPriority;
    case MEDMGR_RQ_BACKUP:
        return gtMedMgrConfig.writePriority;
    case MEDMGR_RQ_LABEL:
        return gtMedMgrConfig.labelPriority;
    case MEDMGR_RQ_BLANK:
        return gtMedMgrConfig.blankPriority;
    case MEDMGR_RQ_SCAN:
        return gtMedMgrConfig.scanPriority;
    default:
        return 0;
    }
}

// The amount taken off the priority value of a continuing job. A lower value is served earlier, so
// subtracting moves the request forward.
int32_t boostOf(int32_t kind) {
    if (kind == MEDMGR_RQ_RESTORE)
        return gtMedMgrConfig.readPriorityBoost;
    if (kind == MEDMGR_RQ_BACKUP)
        return gtMedMgrConfig.writePriorityBoost;
    return 0;
}

// Finds the entry's place in the queue, and so also answers whether it is still queued.
// MedMgrDeleteRequest does nothing on null, which makes a second deletion of the same entry
// harmless while the caller still holds a reference.
ListNodeO* queueNode(MedMgrRequestO* entry) {
    ListNodeO* node = nullptr;
    if (goMedMgrRequestQueue == nullptr || entry == nullptr ||
        ListFindNode(&node, goMedMgrRequestQueue, entry) != 1)
        return nullptr;
    return node;
}

/* The write information of a backup request, made when it is missing or of another kind. */
MedMgrWriteMediaReqInfoO* writeInfoOf(MedMgrMediaRequestO* request) {
    if (!ObjCheckType(request->writeInfo, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC)) {
        // An object of another type is released first, since the field is overwritten below. If
        // the new object can't be made, the function returns null with the wrong-typed object
        // already gone.
        ObjRelease(&request->writeInfo);
        auto* info = newObject<MedMgrWriteMediaReqInfoO>(MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC,
                                                         MEDMGR_WRITE_MEDIA_REQ_INFO_FORMAT);
        if (info == nullptr)
            return nullptr;
        info->mediaChoice = 1;
        info->autoLabel = 1;
        info->reuse = 11;
        request->writeInfo = info;
    }
    return static_cast<MedMgrWriteMediaReqInfoO*>(request->writeInfo);
}

/* reconcileWriteInfo - required size, minimum space, force local and the shared value agree */
void reconcileWriteInfo(MedMgrMediaRequestO* request) {
    MedMgrWriteMediaReqInfoO* info = writeInfoOf(request);
    if (info == nullptr)
        return;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "oRequestInfo->bForceLocalDrive = %s", yesNo(info->forceLocal));
    const int64_t mb = 1048576;
    // The product is made in 64 bits, as 4096 MB would already overflow an int32_t. The larger
    // demand wins: a minimum of 3 MB raises a required size of 1572864 bytes to 3145728.
    if (int64_t(info->minimumMb) * mb > request->requiredSize)
        request->requiredSize = int64_t(info->minimumMb) * mb;
    else
        info->minimumMb = int32_t((request->requiredSize + mb - 1) / mb);
    if (info->forceLocal)
        request->forceLocalDrive = 1;
    else if (request->forceLocalDrive)
        info->forceLocal = 1;
    // Zero counts as not set. A value in the request wins over the one in the write information,
    // which is copied only when the request has none.
    if (request->sharedValue == 0)
        request->sharedValue = info->field12;
    else
        info->field12 = request->sharedValue;
    if (info->devices != nullptr)
        MedDevTreeGroupStandaloneDrives(info->devices);
}

/* wrapObsoleteExclusions - an extension list that is itself a list of stream ids */
void wrapObsoleteExclusions(MedMgrMediaRequestO* request) {
    ListO* list = request->extensions;
    if (list == nullptr)
        return;
    // Only the first item is looked at: a stream id there marks the whole list as the obsolete
    // form. An empty list is left as it is.
    if (list->first != nullptr && ObjCheckType(list->first->item, OBJ_UNIQUE_MAGIC)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Obsolete excluded streams list with %ld items",
                    long(list->count));
        auto* excluded =
            newObject<MedMgrExcludedStreamsO>(MEDMGR_EXCLUDED_STREAMS_MAGIC, MEDMGR_EXCLUDED_STREAMS_FORMAT);
        if (excluded == nullptr)
            return;
        // The old list moves, with its ownership, into the new object, and a fresh list holding
        // that object takes its place. Lookups by type through MedUtilExtension then find the
        // exclusions like the other extensions.
        excluded->streams = list;
        request->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
        ListPushLastItemInternal(request->extensions, reinterpret_cast<void**>(&excluded));
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Extension list with %ld items", long(list->count));
    }
}

// The running sum is split in two: remainder stays below one gigabyte after each segment and
// gigabytes holds the whole ones.
struct UsageScan {
    int32_t userId;
    int64_t gigabytes = 0;
    int64_t remainder = 0;
};

// Returns 1 on every path, also for skipped records, so that the scan goes on to the end of the
// table. A segment without an integer extension names no user and counts for nobody.
int32_t addUserSegment(void* record, void* context) {
    auto* scan = static_cast<UsageScan*>(context);
    auto* segment = static_cast<MedMgrSegmentInfoO*>(record);
    if (!ObjCheckType(segment, MEDMGR_SEGMENT_INFO_MAGIC))
        return 1;
    auto* uid = static_cast<ObjIntegerO*>(MedUtilExtension(segment->Extension, OBJ_INTEGER_MAGIC));
    if (uid == nullptr)
        return 1;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Segment belongs to UID '%ld'", long(uid->value));
    if (uid->value != scan->userId)
        return 1;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Segment belongs to this user");
    const int64_t gb = int64_t(1) << 30;
    // Carries whole gigabytes over after each segment. Two segments of 1.5 GB give 1 and a half GB
    // left over after the first, then 0.5 + 1.5 = 2 more, so 3 and a remainder of 0.
    scan->remainder += segment->Length;
    scan->gigabytes += scan->remainder / gb;
    scan->remainder %= gb;
    return 1;
}

/* rejected - a request refused on arrival: its records are posted and the entry dropped */
void rejected(MedMgrRequestO*& entry) {
    MedMgrStatsRequestEvent(entry, MEDMGR_STATS_REJECTED);
    MedMgrStatsRequestEvent(entry, MEDMGR_STATS_COMPLETED);
    MedMgrStatsPostRequest(entry);
    ObjRelease(&entry);
}

/* lastIntegerField - the last field of an object when it is an integer, else 0 */
int32_t lastIntegerField(void* object) {
    ObjTemplateT* t = object != nullptr ? ObjGetTemplateFromObject(object) : nullptr;
    if (t == nullptr || t->db.fieldCount < 1)
        return 0;
    const auto& last = t->db.fields[t->db.fieldCount - 1];
    return last.type == OBJ_FIELD_INTEGER
               ? *reinterpret_cast<int32_t*>(static_cast<char*>(object) + last.offset)
               : 0;
}

/* handedOver - the assignment batch still holds its request: one that failed at once has
 * given it back to the queue as waiting */
bool handedOver(int32_t id) {
    return id > 0 && MedBatchIdInUse(id);
}

/* The hand-over to the composite batches, one per kind; 1 when a batch was built. */
int32_t handRestore(MedMgrRequestO* entry, TreeNodeO* media, TreeNodeO* drive, void* segment) {
    return segment != nullptr && handedOver(MedBatchAssignMediaToPlugin(media, drive, entry, segment)) ? 1
                                                                                                       : 0;
}
int32_t handBackup(MedMgrRequestO* entry, TreeNodeO* media, TreeNodeO* drive, void*) {
    return handedOver(MedBatchAssignMediaToPlugin(media, drive, entry, nullptr)) ? 1 : 0;
}
int32_t handLabel(MedMgrRequestO* entry, TreeNodeO* media, TreeNodeO* drive, void*) {
    return MedBatchLabelMedia(media, drive, entry) > 0 ? 1 : 0;
}
int32_t handBlank(MedMgrRequestO* entry, TreeNodeO* media, TreeNodeO* drive, void*) {
    return MedBatchBlankMedia(media, drive, entry) > 0 ? 1 : 0;
}
int32_t handAsf(MedMgrRequestO* entry, TreeNodeO* media, TreeNodeO* drive, void*) {
    return MedBatchAsfLockDrive(media, drive, entry);
}
/* the scan details' second field is the end notification */
int32_t handScan(MedMgrRequestO* entry, TreeNodeO* media, TreeNodeO* drive, void* notify) {
    return MedBatchScanMedia(media, drive, notify, entry) > 0 ? 1 : 0;
}
/* the index record's position, the media's block size and format, and the details' last
 * field as the index kind */
int32_t handLoadIndex(MedMgrRequestO* entry, TreeNodeO* media, TreeNodeO* drive, void* extra) {
    auto* index =
        ObjCheckType(extra, MEDMGR_BACKUP_INDEX_MAGIC) ? static_cast<MedMgrBackupIndexO*>(extra) : nullptr;
    MedMgrItemO* item = media != nullptr ? MedDevTreeItem(media) : nullptr;
    if (index == nullptr || item == nullptr)
        return 0;
    // Released by the scoped object on leaving the function, after the batch call has read the two
    // values from it.
    hv::ScopedObject<MedMgrMediaO> known;
    // Block size and format are read from the record only if the item is of the media kind and its
    // data is found; otherwise the batch is started with 0 for both.
    bool haveRecord = item->lKind == MEDMGR_ITEM_MEDIA && MedUtilGetMediaData(known.out(), item);
    return MedBatchLoadIndex(media, drive, entry, index->Position, haveRecord ? known.p->BlockSize : 0,
                             haveRecord ? known.p->TapeFormat : 0, lastIntegerField(entry->details)) > 0
               ? 1
               : 0;
}

// The table is indexed by kind, so the order of its entries must follow the kind numbers 0 to 6.
// Another number gives null, which startBatch reports.
MedMgrRequestStarterT builderOf(int32_t kind) {
    static const MedMgrRequestStarterT builders[7] = {handRestore, handBackup, handLabel,    handBlank,
                                                      handAsf,     handScan,   handLoadIndex};
    return kind >= 0 && kind < 7 ? builders[kind] : nullptr;
}

/* startBatch - hands a request with its drive and media to the kind's batch */
bool startBatch(MedMgrRequestO* entry, TreeNodeO* media, TreeNodeO* drive, void* extra) {
    MedMgrRequestStarterT starter = entry->kind >= 0 && entry->kind < 7 ? gStarters[entry->kind] : nullptr;
    if (starter == nullptr)
        starter = builderOf(entry->kind);
    if (starter == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No batch to serve request kind %ld", long(entry->kind));
        return false;
    }
    if (starter(entry, media, drive, extra) != 1)
        return false;
    // Set after the starter succeeded. The processors call MedMgrSetRequestStatus afterwards,
    // which leaves status 10 untouched, so the hand-over isn't overwritten by a waiting status.
    entry->status = 10;
    MedMgrRequestsChanged();
    return true;
}

void logTo(int32_t id, int32_t level, MedMgrRequestO* entry, const char* text, int32_t locale = 0) {
    LogMessage(id, level, sessionOf(entry), "%s", LocaleGetStaticString(text, locale));
}

/* The result code an expired request ends with, from its last status. */
int32_t expiryCode(int32_t status) {
    // Waiting statuses and result codes are one apart: status 3, media there but no drive free,
    // ends as code 4, waiting for drive, and status 7 ends as code 8, no suitable media. Status 11
    // keeps its number, and the remaining ones, such as 1 for a new request, end as 3, expired.
    if (status >= 3 && status <= 9)
        return status + 1;
    return status == 11 ? 11 : 3;
}

// Called from the queue pass only for entries that no batch holds, so MedMgrAbortRequest deletes
// the entry at once and the requester gets its answer from there. The code is derived from the
// status the entry has at this moment, which tells what it was waiting for.
void expire(MedMgrRequestO* entry) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media Request has timed out");
    LogMessage(100377, 80, sessionOf(entry), "%s", LocaleGetStaticString("Media request has expired", 0));
    const UniqueT* session = sessionOf(entry);
    char text[256];
    snprintf(
        text, sizeof text,
        LocaleGetStaticString("Job %ld phase %ld failed to obtain media within the specified timeout", 0),
        long(UniqueGetSessionJobId(session)), long(UniqueGetSessionPhase(session)));
    AudRaiseEventWithMsg("Media Request Timeout Expired", "Media", text);
    MedMgrAbortRequest(entry, expiryCode(entry->status));
}

/* lowerDeadline - the entry's next deadline (expiry or reschedule) lowers pending */
void lowerDeadline(MedMgrRequestO* entry, TimeTimeoutO* pending, TimeTimeoutO* deadline, int32_t tarnNow,
                   int32_t now) {
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Request Status %ld Timeout %ld TarnNow %ld", long(entry->status),
                long(entry->expiry), long(tarnNow));
    int32_t seconds = -1;
    if (entry->expiry > 0) {
        /* the request expires once the domain time is past its expiry */
        seconds = entry->expiry - tarnNow + 1;
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Media request expires in %ld", long(seconds));
    }
    // A moment already past needs no wake-up, and the forever value is a mark and not a time, so
    // neither may set a deadline.
    if (entry->reschedule != 0 && entry->reschedule != MEDMGR_RESCHEDULE_FOREVER && entry->reschedule > now) {
        int32_t left = entry->reschedule - now;
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Reschedule Timeout %ld", long(entry->reschedule));
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Media reschedule expires in %ld", long(left));
        if (seconds < 0 || left < seconds)
            seconds = left;
    }
    if (seconds < 0 || pending == nullptr || deadline == nullptr)
        return;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Timeout in %ld", long(seconds));
    TimeOffsetO offset{seconds > 0 ? seconds : 0, 0};
    TimeSetTimeoutFromOffset(deadline, &offset);
    // pending is shared by the whole queue and is only ever lowered here, so after the pass it
    // holds the nearest deadline of the entries, or an earlier one that the caller had set.
    TimeSetTimeoutIfLower(pending, deadline);
}

// The processor may delete the entry from the queue, so the caller needs its own reference and
// must check with queueNode whether the entry is still there. An unknown kind is logged and stays
// queued.
void runProcessor(TreeO* tree, MedMgrRequestO* entry) {
    switch (entry->kind) {
    case MEDMGR_RQ_RESTORE:
        return MedMgrProcessRestoreRequest(tree, entry);
    case MEDMGR_RQ_BACKUP:
        return MedMgrProcessBackupRequest(tree, entry);
    case MEDMGR_RQ_LABEL:
        return MedMgrProcessLabelRequest(tree, entry);
    case MEDMGR_RQ_BLANK:
        return MedMgrProcessBlankRequest(tree, entry);
    case MEDMGR_RQ_ASF_MOUNT:
        return MedMgrProcessAsfMountRequest(tree, entry);
    case MEDMGR_RQ_SCAN: {
        TreeNodeO* media = treeNodeField(entry->details, 1);
        MedMgrItemO* item = media != nullptr ? MedDevTreeItem(media) : nullptr;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "MedMgrProcessMediaRequestQueue MEDIA LOCK is %ld",
                    long(item != nullptr ? item->lLock : 0));
        return MedMgrProcessScanRequest(tree, entry);
    }
    case MEDMGR_RQ_LOAD_INDEX:
        return MedMgrProcessLoadIndexRequest(tree, entry);
    default:
        LogMessage(100378, 96, sessionOf(entry), "%s",
                   LocaleGetStaticString("Attempted to process unknown media request type", 0));
    }
}

/* The operator requests on one media node: their lock and messages. */
struct MediaRequestRule {
    int32_t mediaField; /* the details' field naming the media node */
    int32_t lock;
    int32_t lostId, noDriveId, goneId;
    const char *lost, *noDrive, *gone;
};

// The media node is the second field here but the first for blank and scan. MedMgrDeleteRequest
// makes the same distinction when it sets the lock, so the two places must be changed together.
const MediaRequestRule kLabelRule = {2,
                                     MEDMGR_BATCH_LABEL_LOCK,
                                     100368,
                                     100367,
                                     100369,
                                     "User request to label media aborted, media lock lost",
                                     "User request to label media aborted, no suitable drive",
                                     "User request to label media aborted, media no longer available"};
const MediaRequestRule kBlankRule = {1,
                                     MEDMGR_BATCH_BLANK_LOCK,
                                     100371,
                                     100370,
                                     100372,
                                     "User request to blank media aborted, media lock lost",
                                     "User request to blank media aborted, no suitable drive",
                                     "User request to blank media aborted, media no longer available"};
const MediaRequestRule kScanRule = {1,
                                    MEDMGR_BATCH_SCAN_LOCK,
                                    100373,
                                    100290,
                                    100291,
                                    "User request to scan media aborted, media lock lost",
                                    "User request to scan media aborted, no suitable drive",
                                    "User request to scan media aborted, media no longer available"};

// The medium was chosen by the operator and carries the rule's lock while the request waits, so
// only a drive has to be found. The checks go from final to temporary: medium gone, lock lost,
// then no drive; the first two end the request before a search is made.
void processMediaRequest(TreeO* tree, MedMgrRequestO* entry, const MediaRequestRule& rule) {
    TreeNodeO* media = treeNodeField(entry->details, rule.mediaField);
    MedMgrItemO* item = media != nullptr ? MedDevTreeItem(media) : nullptr;
    if (item == nullptr || !MedBatchNodeInTree(media)) {
        logTo(rule.goneId, 32, entry, rule.gone);
        return MedMgrDeleteRequest(entry, 0, 8);
    }
    if (item->lLock != rule.lock) {
        logTo(rule.lostId, 32, entry, rule.lost);
        // The lock found on the medium is passed on, so that the deletion writes back the same
        // value. Passing 0 would clear a lock that now belongs to someone else.
        return MedMgrDeleteRequest(entry, item->lLock, 12);
    }
    MedCandidateRootO* root = MedCandidateTreeGetRoot(tree);
    if (root == nullptr)
        return;
    if (rule.lock == MEDMGR_BATCH_LABEL_LOCK) {
        // The medium is already known, so its flags are set by hand for a label request. Otherwise
        // MedMgrSetRequestStatus could report that media are missing when the request merely waits
        // for a drive.
        root->bMediaPossibleForTask = 1;
        root->bMediaAvailableForTask = 1;
    }
    TreeNodeO* drive = nullptr;
    if (MedCandidateFindDriveForMedia(&drive, tree, media, 0, 0) && drive != nullptr)
        startBatch(entry, media, drive,
                   rule.lock == MEDMGR_BATCH_SCAN_LOCK ? objectField(entry->details, 2) : nullptr);
    // The request is given up only if the tree wasn't limited to available drives and still shows
    // no possible one. With the limit set, a missing drive proves nothing, so the request keeps
    // waiting.
    if (root->bAvailableDrivesOnly || root->bDrivePossibleForTask) {
        MedMgrSetRequestStatus(tree, entry);
        return;
    }
    logTo(rule.noDriveId, 32, entry, rule.noDrive);
    MedMgrDeleteRequest(entry, 0, 7);
}

/* asfReply - answers an ASF client and ends its request */
void asfReply(MedMgrRequestO* entry, int32_t code) {
    auto* reply =
        newObject<MedMgrAsf2MountReplyO>(MEDMGR_ASF2_MOUNT_REPLY_MAGIC, MEDMGR_ASF2_MOUNT_REPLY_FORMAT);
    if (reply != nullptr) {
        reply->deviceName = dup("");
        reply->code = code;
        if (entry->requester != nullptr)
            MsgSendObject(entry->requester, MMGR_ASF2_MOUNT_REPLY_MSG, reply);
    }
    ObjRelease(&reply);
    MedMgrDeleteRequest(entry, 0, 7);
}

struct AsfDriveMatch {
    const char* path;
    const char* machine;
};

// The device path must be equal to the letter, while the machine name is compared without regard
// to case. A drive or request without a machine name doesn't match, as the path alone may occur on
// several machines.
int32_t asfDriveMatches(void* context, TreeNodeO* node) {
    auto* match = static_cast<AsfDriveMatch*>(context);
    MedMgrItemO* item = MedDevTreeItem(node);
    auto* devFd = item != nullptr && ObjCheckType(item->oDevFd, DEVMGR_DEVFD_MAGIC)
                      ? static_cast<DevMgrDevFdO*>(item->oDevFd)
                      : nullptr;
    const char* path = MedMgrDriveDeviceName(node);
    return path != nullptr && strcmp(path, match->path) == 0 && devFd != nullptr &&
                   devFd->pszMachine != nullptr && match->machine != nullptr &&
                   strcasecmp(devFd->pszMachine, match->machine) == 0
               ? 1
               : 0;
}

struct VolumeMatch {
    const char* volume;
};

int32_t ansiVolumeMatches(void* context, TreeNodeO* node) {
    auto* match = static_cast<VolumeMatch*>(context);
    MedMgrItemO* item = MedDevTreeItem(node);
    // Checked before the bytes are read as text, so media in other states can't match by chance.
    if (item == nullptr || item->lMediaStatus != 11)
        return 0;
    // Seven bytes, all zero at first, so the six copied from the media id are always terminated.
    // At most six characters are compared: a wanted volume ABC123XY matches the id ABC123, while
    // ABC matches only an id with a zero byte in fourth place.
    char volume[7] = "";
    memcpy(volume, &item->uMediaId, 6);
    return strncmp(volume, match->volume, 6) == 0 ? 1 : 0;
}

} // namespace

extern "C" {

// The device object has one of several layouts, so the name is taken as its first string field,
// found through the template. The pointer belongs to the device object and must not be freed or
// kept beyond it; null means there is no device object or it has no string field.
const char* MedMgrDriveDeviceName(TreeNodeO* drive) {
    MedMgrItemO* item = drive != nullptr ? MedDevTreeItem(drive) : nullptr;
    auto* devFd = item != nullptr && ObjCheckType(item->oDevFd, DEVMGR_DEVFD_MAGIC)
                      ? static_cast<DevMgrDevFdO*>(item->oDevFd)
                      : nullptr;
    ObjTemplateT* t = devFd != nullptr && devFd->oDeviceFd != nullptr
                          ? ObjGetTemplateFromObject(devFd->oDeviceFd)
                          : nullptr;
    for (int32_t n = 0; t != nullptr && n < t->db.fieldCount; ++n)
        if (t->db.fields[n].type == OBJ_FIELD_STRING)
            return *reinterpret_cast<char**>(static_cast<char*>(devFd->oDeviceFd) + t->db.fields[n].offset);
    return nullptr;
}

// Passing null brings back the built-in starter for the kind. A kind outside 0 to 6 is ignored.
void MedMgrSetRequestStarter(int32_t kind, MedMgrRequestStarterT starter) {
    if (kind >= 0 && kind < 7)
        gStarters[kind] = starter;
}

const char* MedMgrGetRequestResultText(int32_t code) {
    // The position in the table is the result code, and the locale ids run along with it: code 7
    // gives the text for no suitable drive and id 2264 + 7 = 2271. Inserting a text in the middle
    // would shift both; a new code 14 would run into id 2278, used for unknown codes.
    static const char* const texts[] = {"Media request in progress",
                                        "Media request aborted",
                                        "Invalid media request object",
                                        "Media request expired",
                                        "Media request waiting for drive",
                                        "Media request waiting for media",
                                        "Media request waiting for drive and media",
                                        "Media request no suitable drive",
                                        "Media request no suitable media",
                                        "Media request no suitable drive or media",
                                        "Media request no suitable drive/media pair",
                                        "Media request on hold",
                                        "Media request lost media lock",
                                        "Media request no backup"};
    if (code < 0 || code > 13)
        return LocaleGetStaticString("Unknown internal error", 2278);
    return LocaleGetStaticString(texts[code], 2264 + code);
}

// Adds up by a scan of the Segments table on each call; nothing is kept between calls. Either
// result pointer may be null when the caller doesn't need that part.
void MedMgrUserMediaUsed(int32_t userId, int64_t* gigabytes, int64_t* remainder) {
    UsageScan scan;
    scan.userId = userId;
    ScanSegmentsTable(addUserSegment, &scan);
    if (gigabytes != nullptr)
        *gigabytes = scan.gigabytes;
    if (remainder != nullptr)
        *remainder = scan.remainder;
}

// Returns 1 when the request may go on. A null request or one without a quota passes without the
// scan of the table.
int32_t MedMgrCheckUserQuota(MedMgrMediaRequestO* request) {
    if (request == nullptr || !request->quotaApplies) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User allowed any amount of media");
        return 1;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User is allowed only '%ld' gigabytes of media",
                long(request->quotaGb));
    int64_t gigabytes = 0;
    int64_t remainder = 0;
    MedMgrUserMediaUsed(request->userId, &gigabytes, &remainder);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User has used '%ld' gigabytes and '%lld' bytes", long(gigabytes),
                static_cast<long long>(remainder));
    // Only whole gigabytes already stored count, not the remainder and not the size of this
    // request. With a quota of 10, a user at 9 GB and a large remainder still passes, and one at
    // 10 is refused; a quota of 0 refuses everyone it applies to.
    if (gigabytes >= request->quotaGb)
        return 0;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User allowed request");
    return 1;
}

int32_t MedMgrBayBelongsToSession(const UniqueT* session, TreeNodeO* bay) {
    MedMgrItemO* item = bay != nullptr ? MedDevTreeItem(bay) : nullptr;
    bool belongs = false;
    if (item != nullptr && session != nullptr) {
        // A bay belongs to the session in two ways: by the hard session lock together with
        // uSession, or by uLockSession whatever the lock is. Invalid ids are ruled out first, so
        // two unset sessions never count as the same.
        if (item->lLock == MEDMGR_BATCH_HARD_SESSION_LOCK && !UniqueIsInvalid(&item->uSession) &&
            UniqueSameSessionInstance(&item->uSession, session))
            belongs = true;
        else if (!UniqueIsInvalid(&item->uLockSession) &&
                 UniqueSameSessionInstance(&item->uLockSession, session))
            belongs = true;
    }
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "%s = MedMgrBayBelongsToSession()", yesNo(belongs));
    return belongs ? 1 : 0;
}

// Decides whether a request that must continue on its drive still can. It is asked on arrival and
// again in each pass, since the bay may be lost while the request waits.
int32_t MedMgrSessionHoldsBay(MedMgrRequestO* entry) {
    struct Hold {
        const UniqueT* session;
        bool found = false;
    } hold{sessionOf(entry)};
    // A request without a session can't hold a bay, so the walk is spared.
    if (UniqueIsInvalid(hold.session))
        return 0;
    MedDevTreeWalkBays(
        nullptr,
        [](void* context, TreeNodeO* bay) -> int32_t {
            auto* h = static_cast<Hold*>(context);
            if (MedMgrBayBelongsToSession(h->session, bay)) {
                h->found = true;
                // One bay is enough, so 0 ends the walk; 1 below asks for the next bay.
                return 0;
            }
            return 1;
        },
        &hold);
    return hold.found ? 1 : 0;
}

// Lower values are served first, and equal ones in order of arrival. The queue takes its own
// reference to the entry, so the caller still has to release the one it holds. The state change at
// the end has the new request looked at.
void MedMgrInsertRequest(MedMgrRequestO* entry, int32_t priority, int32_t continuation) {
    if (entry == nullptr || goMedMgrRequestQueue == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_ALWAYS, "MedMgrInsertRequest - bad params");
        return;
    }
    entry->priority = priority != -1 ? priority : defaultPriority(entry->kind);
    int32_t boost = continuation && (entry->kind == MEDMGR_RQ_RESTORE || entry->kind == MEDMGR_RQ_BACKUP)
                        ? boostOf(entry->kind)
                        : 0;
    ListNodeO* before = nullptr;
    if (entry->priority > 0) {
        // The boost is applied only to positive priorities and stops at 1. Without that floor a
        // large boost would make the value 0 or less, which stands for no ranking.
        entry->priority -= boost;
        if (entry->priority < 1)
            entry->priority = 1;
        // Stops at the first entry with a greater value, which keeps equal values in arrival
        // order. In a queue of 10, 20, 20, 30 a new 20 goes before the 30; with a boost of 5 it
        // becomes 15 and goes before the first 20.
        for (ListNodeO* n = goMedMgrRequestQueue->first; n != nullptr && before == nullptr; n = n->next)
            if (static_cast<MedMgrRequestO*>(n->item)->priority > entry->priority)
                before = n;
    }
    if (before != nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                    "Insert Media Request %ld with Priority %ld, before request %ld", long(entry->requestId),
                    long(entry->priority), long(static_cast<MedMgrRequestO*>(before->item)->requestId));
        ListInsertBefore(before, entry);
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Insert Media Request %ld with Priority %ld, at end of list",
                    long(entry->requestId), long(entry->priority));
        ListAddLastItem(goMedMgrRequestQueue, entry);
    }
    MedMgrRequestsChanged();
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do a State Change to see if this request can be processed");
    MedMgrStateChange("Media request queued");
}

// Takes over the details through entryNew and clears the caller's pointer. Returns 0, with the
// details still the caller's, when no entry could be made. No expiry is set on this path.
int32_t MedMgrAddRequest(MsgAddressO* requester, int32_t kind, void** details, int32_t priority) {
    MedMgrRequestO* entry = entryNew(requester, kind, details);
    if (entry == nullptr)
        return 0;
    MedMgrInsertRequest(entry, priority, 0);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Added media request to queue");
    // Gives back the reference from entryNew; the queue's own keeps the entry alive.
    ObjRelease(&entry);
    return 1;
}

// Each way out answers the requester or leaves an entry in the queue, except when no entry can be
// made. The order matters: the received event comes before the first check that can reject, the
// extension list is put in its current form before it is searched, and the reschedule time is set
// before the check that depends on it.
void MedMgrHandleMediaRequestMsg(MsgMessageO* message) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Media Request Message (BEGIN)");
    /* The request carries the user's groups and quota, applied as sent: only job managers
     * of this machine may send it. */
    bool local = message != nullptr && MsgIsLocalMachine(message->source) == 1;
    if (message == nullptr || !ObjCheckType(message->body, MEDMGR_MEDIA_REQUEST_MAGIC) || !local) {
        if (message != nullptr && !local)
            ModuleTrace(__LINE__, 0, TRACE_ALWAYS, "Media request from another machine");
        ModuleTrace(__LINE__, 0, TRACE_ALWAYS, "Invalid media request - ignored");
        refuse(message, LocaleGetStaticString("Invalid media request object", 2281), nullptr, 2);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Media Request Message (END)");
        return;
    }
    auto* request = static_cast<MedMgrMediaRequestO*>(message->body);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media request from session %s",
                UniqueToString(&request->sessionId));
    void* details = request;
    // The message keeps its body and the entry takes over a reference, so one has to be added
    // first; otherwise both would release the same one.
    ObjIncRefCount(details);
    MedMgrRequestO* entry = entryNew(message->source, request->requestType, &details, false);
    if (entry == nullptr)
        return;
    entry->session = request->sessionId;
    entry->received = domainNow();
    MedMgrStatsRequestEvent(entry, MEDMGR_STATS_RECEIVED);
    if (request->requestType == MEDMGR_RQ_BACKUP && !MedMgrCheckUserQuota(request)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User exceeds media quota allowance");
        refuse(message, LocaleGetStaticString("User exceeds media quota", 2280), request->plugin, 0);
        rejected(entry);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Media Request Message (END)");
        return;
    }
    // Must come before the MedUtilExtension lookups below, since it may replace the extension list
    // of the request.
    wrapObsoleteExclusions(request);
    auto* timeout = static_cast<MedMgrRequestTimeoutO*>(
        MedUtilExtension(request->extensions, MEDMGR_REQUEST_TIMEOUT_MAGIC));
    int32_t seconds = timeout != nullptr ? timeout->seconds : 0;
    if (seconds > 0) {
        // Expiry is a moment and not a length of time, on the same clock as received: received at
        // 1000 with a timeout of 60 gives 1060. A timeout of 0 or less leaves the request without
        // an expiry.
        entry->expiry = entry->received + seconds;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media request to expire in %ld seconds", long(seconds));
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Request timeout %ld", long(seconds));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Backup id '%s'", UniqueToString(&request->backupId));
    entry->requestId = gRequestCounter++;
    auto* priority = static_cast<MedMgrRequestPriorityO*>(
        MedUtilExtension(request->extensions, MEDMGR_REQUEST_PRIORITY_MAGIC));
    int32_t wanted = priority != nullptr ? priority->priority : -1;
    entry->userId = request->userId;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Requesting user ID = '%ld'", long(entry->userId));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Request priority = %ld", long(wanted));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "oMediaRequest->bForceLocalDrive = %s",
                yesNo(request->forceLocalDrive));
    if (entry->kind == MEDMGR_RQ_BACKUP)
        reconcileWriteInfo(request);
    ProcInformOnDeath(entry->requester);
    LogMessage(100363, 32, &entry->session, LocaleGetStaticString("Received Media Request for UID %ld", 0),
               long(entry->userId));
    bool continuation = MedUtilExtension(request->extensions, MEDMGR_CONTINUATION_MEDIA_MAGIC) != nullptr;
    // The forced form binds the request to a bay its session holds, without a time limit. A
    // continuing backup gets only a grace period, during which MedMgrProcessBackupRequest searches
    // with prefer set; the disable extension takes that period away.
    if (MedUtilExtension(request->extensions, MEDMGR_FORCE_RESCHEDULE_MAGIC) != nullptr)
        entry->reschedule = MEDMGR_RESCHEDULE_FOREVER;
    else if (continuation && entry->kind == MEDMGR_RQ_BACKUP &&
             MedUtilExtension(request->extensions, MEDMGR_DISABLE_RESCHEDULE_MAGIC) == nullptr)
        entry->reschedule = int32_t(TimeNow()) + gtMedMgrConfig.sessionReleaseTimeout;
    // Refused at once and not queued, because the bay the job wants to continue on is already lost
    // and the first pass would abort the request for the same reason.
    if (entry->reschedule == MEDMGR_RESCHEDULE_FOREVER && !MedMgrSessionHoldsBay(entry)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Lost lock on drive needed to continue");
        refuse(message, LocaleGetStaticString("Lost lock on drive needed to continue", 2279), request->plugin,
               7);
        rejected(entry);
    } else {
        MedMgrInsertRequest(entry, wanted, continuation ? 1 : 0);
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Added media request to queue");
        ObjRelease(&entry);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Media Request Message (END)");
}

// Turns the root flags left by the candidate search into a waiting status, so it must run after
// the search. The message for a missing drive or medium is written once for each status, not on
// every pass.
void MedMgrSetRequestStatus(TreeO* tree, MedMgrRequestO* entry) {
    MedCandidateRootO* r = tree != nullptr ? MedCandidateTreeRootRecord(tree) : nullptr;
    if (entry == nullptr || r == nullptr)
        return;
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "MedMgrSetRequestStatus(%p, %s, %s, %s, %s, %s)",
                static_cast<void*>(entry), yesNo(r->bDrivePossibleForTask), yesNo(r->bDriveAvailableForTask),
                yesNo(r->bMediaPossibleForTask), yesNo(r->bMediaAvailableForTask),
                yesNo(r->bBothPossibleForTask));
    ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "logged %s Unknown Drives %s Unknown Media %s status %ld",
                yesNo(entry->logged), yesNo(r->bUnknownDrivesPresent), yesNo(r->bUnknownMediaPresent),
                long(entry->status));
    // A request in one of these states isn't waiting for a drive or medium, so the flags say
    // nothing about it. Clearing logged lets a later shortage be reported afresh if it returns to
    // waiting.
    if (entry->status == 2 || entry->status == 10) {
        entry->logged = 0;
        return;
    }
    const UniqueT* session = sessionOf(entry);
    int32_t old = entry->status;
    int32_t status = old;
    bool mayLog = false;
    if (!r->bDrivePossibleForTask && !r->bMediaPossibleForTask) {
        status = 8;
        // Nothing is logged while unknown media or drives are present, because one of them may
        // turn out to be suitable. The status is set all the same; the message follows on a later
        // pass once they are known.
        mayLog = !r->bUnknownMediaPresent && !r->bUnknownDrivesPresent;
    } else if (!r->bDrivePossibleForTask) {
        status = 6;
        mayLog = !r->bUnknownDrivesPresent;
    } else if (!r->bMediaPossibleForTask) {
        status = 7;
        mayLog = !r->bUnknownMediaPresent;
    } else if (!r->bBothPossibleForTask) {
        status = 9;
        mayLog = !r->bUnknownDrivesPresent && !r->bUnknownMediaPresent;
    } else {
        // A possible pair exists, so an earlier shortage is over and a new one may be logged
        // again. When both drive and medium are available the status stays as it was.
        entry->logged = 0;
        if (r->bDriveAvailableForTask && !r->bMediaAvailableForTask)
            status = 4;
        else if (!r->bDriveAvailableForTask && r->bMediaAvailableForTask)
            status = 3;
        else if (!r->bDriveAvailableForTask && !r->bMediaAvailableForTask)
            status = 5;
    }
    // A change of status resets logged. A request that goes from 7 to 6 is thus reported again,
    // while one that stays at 7 for many passes is reported once.
    if (status != old) {
        entry->status = status;
        entry->logged = 0;
        MedMgrRequestsChanged();
    }
    if (!mayLog || entry->logged)
        return;
    entry->logged = 1;
    char text[256];
    switch (status) {
    case 8:
        LogMessage(100364, 208, session, "%s",
                   LocaleGetStaticString("No suitable drive or media for job - request held in queue", 0));
        break;
    case 6:
        snprintf(
            text, sizeof text,
            LocaleGetStaticString("No suitable drive for job %ld instance %ld - request held in queue", 0),
            long(UniqueGetSessionJobId(session)), long(UniqueGetSessionInstance(session)));
        LogMessage(100060, 208, session, "%s", text);
        AudRaiseEventWithMsg("No suitable drive", "Device", text);
        break;
    case 7:
        snprintf(text, sizeof text, LocaleGetStaticString("No suitable media for job %ld instance %ld", 6342),
                 long(UniqueGetSessionJobId(session)), long(UniqueGetSessionInstance(session)));
        LogMessage(100060, 208, session, "%s", text);
        AudRaiseEventWithMsg("No suitable media", "Media", text);
        break;
    default:
        LogMessage(100365, 208, session, "%s",
                   LocaleGetStaticString("No suitable media/drive pair available for job", 0));
    }
}

void MedMgrProcessMediaRequestQueue(TreeO* tree, TimeTimeoutO* pending) {
    // Both clocks are read once, so that the whole queue is judged against the same moment.
    int32_t tarnNow = domainNow();
    int32_t now = int32_t(TimeNow());
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Media Request Queue (BEGIN)");
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%ld media request(s)",
                long(goMedMgrRequestQueue != nullptr ? goMedMgrRequestQueue->count : 0));
    TimeTimeoutO* deadline = nullptr; /* each entry's next deadline in turn */
    TimeCreateTimeout(&deadline);
    gPassSegments.open = true;
    ListNodeO* next = nullptr;
    for (ListNodeO* n = goMedMgrRequestQueue != nullptr ? goMedMgrRequestQueue->first : nullptr; n != nullptr;
         n = next) {
        // Taken before the entry is processed, since its node may be removed from the list by
        // then.
        next = n->next;
        auto* entry = static_cast<MedMgrRequestO*>(n->item);
        if (entry->batchId != 0) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Request %ld is Locked", long(entry->requestId));
            continue;
        }
        /* the entry may leave the queue below; keep it alive until its deadline is taken */
        ObjIncRefCount(entry);
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Request %ld Status %ld Timeout %ld TarnNow %ld",
                    long(entry->requestId), long(entry->status), long(entry->expiry), long(tarnNow));
        // A request already handed to a batch, or in status 2, is past waiting and no longer
        // expires here. The comparison is strict: with expiry 1000 the request is still served at
        // 1000 and expires at 1001.
        if (entry->status != 10 && entry->status != 2 && entry->expiry > 0 && tarnNow > entry->expiry) {
            /* an abort removes at most this entry, so the next one taken above stays linked */
            expire(entry);
            ObjRelease(&entry);
            continue;
        }
        // An entry in status 11, on hold, isn't processed, but the expiry check above and the
        // deadline below still apply to it.
        if (entry->status != 11) {
            // The session has lost the bay it had to continue on. Waiting can't bring it back, so
            // the request ends with code 7, no suitable drive.
            if (entry->reschedule == MEDMGR_RESCHEDULE_FOREVER && !MedMgrSessionHoldsBay(entry)) {
                MedMgrAbortRequest(entry, 7);
            } else {
                TreeNodeO* root = tree != nullptr ? tree->first : nullptr;
                MedCandidateRootO* r = MedCandidateTreeRootRecord(tree);
                // With the tree limited to available drives and the root without children, there
                // is no drive to offer, so the search is skipped and the status stays as it was.
                if (!(r != nullptr && r->bAvailableDrivesOnly && root != nullptr &&
                      root->firstChild == nullptr))
                    runProcessor(tree, entry);
            }
        }
        // The entry may have been deleted or started by the processor. Only one that is still
        // queued and waiting may set a wake-up time, or the main loop would wake for nothing.
        if (entry->status != 2 && entry->status != 10 && queueNode(entry) != nullptr)
            lowerDeadline(entry, pending, deadline, tarnNow, now);
        ObjRelease(&entry);
    }
    ObjRelease(&deadline);
    // Closed before clearing, so that a restore processed outside a pass reads the database and
    // can't fill the map again.
    gPassSegments.open = false;
    gPassSegments.clear();
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Media Request Queue (END)");
}

void MedMgrProcessBackupRequest(TreeO* tree, MedMgrRequestO* entry) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Media Backup Request (BEGIN)");
    MedMgrMediaRequestO* request = mediaRequestOf(entry);
    MedCandidateRootO* root = MedCandidateTreeGetRoot(tree);
    if (request != nullptr && root != nullptr) {
        int32_t now = int32_t(TimeNow());
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "RescheduleTimeout in %ld seconds",
                    long(entry->reschedule != 0 ? entry->reschedule - now : 0));
        // Set while the grace period of a continuing backup lasts; with reschedule at 0 it is
        // never set. It is passed to both the drive and the media search. lowerDeadline wakes the
        // queue when the period ends, and the next pass then searches without it.
        int32_t prefer = now < entry->reschedule ? 1 : 0;
        MedMgrDeviceMediaComboO* combo = nullptr;
        // The three searches build on each other in the tree: first the drives, then the media for
        // them, then the best pair. The chain stops at the first that finds nothing, and the flags
        // gathered so far give the status below.
        if (MedCandidateFindDrives(tree, nullptr, static_cast<ListO*>(entry->barred), request, nullptr,
                                   prefer, 0, prefer, -1) &&
            MedCandidateFindSuitableBackupMediaNodes(tree, request, prefer) &&
            MedCandidateFindCombination(&combo, tree, request, 0, 0) && combo != nullptr)
            startBatch(entry, combo->oMedia, combo->oDrive, nullptr);
        // The pair only refers to the nodes, so it is released once startBatch has used them,
        // whether or not a batch was built.
        ObjRelease(&combo);
        MedMgrSetRequestStatus(tree, entry);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Media Backup Request (END)");
}

// Unlike a backup, a restore can end here without a batch: when no segment holds its start
// position, or when none of its media can ever be read. Both paths delete the entry, so nothing of
// it is used afterwards.
void MedMgrProcessRestoreRequest(TreeO* tree, MedMgrRequestO* entry) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Media Restore Request (BEGIN)");
    MedMgrMediaRequestO* request = mediaRequestOf(entry);
    MedCandidateRootO* root = MedCandidateTreeGetRoot(tree);
    if (request == nullptr || root == nullptr)
        return;
    // Drives come first because they need no segment records. Without a drive the request just
    // gets its waiting status, and the segments aren't read in this pass.
    if (!MedCandidateFindDrives(tree, nullptr, static_cast<ListO*>(entry->barred), request, nullptr, 0, 0, 0,
                                -1)) {
        MedMgrSetRequestStatus(tree, entry);
        return;
    }
    ListO* segments = ListNewFromPool(MEDMGR_SEGMENT_INFO_MAGIC, MemGetDefaultPoolId());
    streamSegments(segments, &request->streamId, request->startPosition);
    if (segments == nullptr || segments->count == 0) {
        ObjRelease(&segments);
        // Code 13, no backup: no segment of the stream holds the start position, so there is no
        // medium to wait for.
        MedMgrAbortRequest(entry, 13);
        return;
    }
    /* the media of the segments, before the search takes the segments over */
    std::vector<UniqueT> media;
    for (ListNodeO* n = segments->first; n != nullptr; n = n->next)
        media.push_back(static_cast<MedMgrSegmentInfoO*>(n->item)->MidId);
    MedMgrDeviceMediaComboO* combo = nullptr;
    /* drives and media were matched against each other */
    const bool paired = MedCandidateFindSuitableRestoreMediaNodes(tree, request, segments, 0) != 0;
    if (paired && MedCandidateFindCombination(&combo, tree, request, 0, 0) && combo != nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "MediaNode %p DeviceNode %p Segment %p",
                    static_cast<void*>(combo->oMedia), static_cast<void*>(combo->oDrive),
                    static_cast<void*>(combo->oSegment));
        startBatch(entry, combo->oMedia, combo->oDrive, combo->oSegment);
    }
    // A pair was found, even if the batch then refused it. That shows a drive may take the medium,
    // so the request must not be given up as impossible.
    bool started = combo != nullptr;
    ObjRelease(&combo);
    MedMgrSetRequestStatus(tree, entry);
    // paired is required because the flag for a possible pair means something only after drives
    // and media were compared. If the media search failed earlier, the flag is unset for another
    // reason and the restore has to wait.
    if (!started && paired && neverPaired(tree, media)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                    "No drive of the device tree may read the media of the restore");
        MedMgrAbortRequest(entry, 10);
    }
    ObjRelease(&segments);
}

void MedMgrProcessLabelRequest(TreeO* tree, MedMgrRequestO* entry) {
    processMediaRequest(tree, entry, kLabelRule);
}

void MedMgrProcessBlankRequest(TreeO* tree, MedMgrRequestO* entry) {
    processMediaRequest(tree, entry, kBlankRule);
}

void MedMgrProcessScanRequest(TreeO* tree, MedMgrRequestO* entry) {
    processMediaRequest(tree, entry, kScanRule);
}

// Finds the medium by volume name or through its barcode, then either the drive the client named
// or one that suits the medium. Each mistake in the request is answered at once through asfReply,
// which also ends it; only a shortage of drives leaves it in the queue.
void MedMgrProcessAsfMountRequest(TreeO* tree, MedMgrRequestO* entry) {
    auto* ask = ObjCheckType(entry->details, MEDMGR_ASF2_MOUNT_REQUEST_MAGIC)
                    ? static_cast<MedMgrAsf2MountRequestO*>(entry->details)
                    : nullptr;
    if (ask == nullptr)
        return asfReply(entry, 1);
    std::string volume;
    if (ask->mediaBy == 1) {
        MedMgrBarcodeO* barcode = nullptr;
        if (!MediaDbFindBarcode(&barcode, ask->mediaName != nullptr ? ask->mediaName : "") ||
            barcode == nullptr)
            return asfReply(entry, 4);
        char id[7] = "";
        // The first six bytes of the media id are the volume name. The buffer was zeroed with one
        // byte to spare, so the text is terminated even if all six are used.
        memcpy(id, &barcode->Mid, 6);
        volume = id;
        ObjRelease(&barcode);
    } else if (ask->mediaBy == 2) {
        volume = ask->mediaName != nullptr ? ask->mediaName : "";
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "unknown asf media specifier");
        return asfReply(entry, 1);
    }
    // Points into the string volume, which must stay unchanged until the search is done.
    VolumeMatch wantedVolume{volume.c_str()};
    TreeNodeO* media = nullptr;
    if (!MedDevTreeSearchMedia(&media, nullptr, ansiVolumeMatches, &wantedVolume, MEDMGR_KIND_MEDIA) ||
        media == nullptr)
        return asfReply(entry, 3);
    TreeNodeO* drive = nullptr;
    bool named = ask->devicePath != nullptr && ask->devicePath[0] != '\0';
    MedCandidateRootO* root = MedCandidateTreeGetRoot(tree);
    if (root == nullptr)
        return;
    if (named) {
        AsfDriveMatch match{ask->devicePath, ask->machine};
        if (!MedDevTreeFindDrive(&drive, nullptr, asfDriveMatches, &match, MEDMGR_MASK_DRIVES) ||
            drive == nullptr)
            return asfReply(entry, 2);
        // A medium can only be put into a drive of its own changer, so a pair from two changers is
        // refused before anything is selected.
        if (MedUtilChangerOf(drive) != MedUtilChangerOf(media))
            return asfReply(entry, 1);
        TreeNodeO* bay = nullptr;
        if (MedDevTreeParentNode(&bay, drive, MEDMGR_KIND_BAY) &&
            MedDevTreeItem(bay)->lLock == MEDMGR_BATCH_ASF_LOCK)
            return asfReply(entry, 7);
        TreeNodeO* changer = MedUtilChangerOf(drive);
        MedMgrDeviceMediaComboO* combo = nullptr;
        TreeNodeO* chosen = nullptr;
        // Only the named drive and the wanted medium are entered in the tree, so the search for a
        // pair can give nothing else. The medium's present lock is passed along for the search.
        if (MedCandidateSelectDrive(tree, changer, drive) && MedCandidateSelectMedia(tree, changer, media) &&
            MedCandidateFindCombination(&combo, tree, nullptr, MedDevTreeItem(media)->lLock, 0) &&
            combo != nullptr)
            chosen = combo->oDrive;
        if (chosen != nullptr)
            startBatch(entry, media, chosen, nullptr);
        ObjRelease(&combo);
        drive = chosen;
    } else if (MedCandidateFindDriveForMedia(&drive, tree, media, 0, 0) && drive != nullptr) {
        startBatch(entry, media, drive, nullptr);
    }
    if (root->bAvailableDrivesOnly || root->bDrivePossibleForTask) {
        MedMgrSetRequestStatus(tree, entry);
        return;
    }
    logTo(100376, 32, entry, "User request to mount ASF media aborted, no suitable drive");
    asfReply(entry, 5);
}

// Any of the listed media that still holds an index of the backup will do. The list is first
// cleared of media that can't serve any more, then the rest are offered with all drives. The
// removal changes the request's own list, so a discarded medium isn't looked at again on the next
// pass.
void MedMgrProcessLoadIndexRequest(TreeO* tree, MedMgrRequestO* entry) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Media Load Index Request (BEGIN)");
    /* details: the backup id (an OBJ_UNIQUE) in its first object field, the media nodes in a
     * list, the index life in its last integer field */
    void* backupField = objectField(entry->details, 1);
    auto* nodes = static_cast<ListO*>(objectField(entry->details, 2));
    if (!ObjCheckType(backupField, OBJ_UNIQUE_MAGIC) || !ObjCheckType(nodes, LIST_MAGIC)) {
        MedMgrDeleteRequest(entry, 0, 2);
        return;
    }
    const UniqueT* backupId = reinterpret_cast<const UniqueT*>(static_cast<ObjUniqueO*>(backupField)->id);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Load Index with %ld media nodes", long(nodes->count));
    std::vector<TreeNodeO*> unlocked;
    for (ListNodeO* n = nodes->first; n != nullptr;) {
        // Read before the checks, because ListRemoveItem below may take the node n away.
        ListNodeO* next = n->next;
        auto* node = static_cast<TreeNodeO*>(n->item);
        MedMgrItemO* item = ObjCheckType(node, TREENODE_MAGIC) ? MedDevTreeItem(node) : nullptr;
        const char* discard = nullptr;
        MedMgrMediaO* record = nullptr;
        ListO* indexes = nullptr;
        // The checks run from the cheapest to the dearest, and each depends on the one before: the
        // item must exist before its media id can be used for the database lookups.
        if (item == nullptr || !MedBatchNodeInTree(node))
            discard = "Discard orphaned media node";
        else if (!MedDbFindMedia(&record, &item->uMediaId))
            discard = "Discard media node that has no database media entry";
        else if (!MedDbGetMediaBackupIndexes(&indexes, &item->uMediaId) || indexes == nullptr)
            discard = "Discard media node that no longer contain indexes";
        else {
            bool holds = false;
            for (ListNodeO* i = indexes->first; i != nullptr && !holds; i = i->next)
                holds = UniqueEqual(&static_cast<MedMgrBackupIndexO*>(i->item)->BackupId, backupId) == 1;
            if (!holds)
                discard = "Discard media node that no longer contain required index";
        }
        ObjRelease(&record);
        ObjRelease(&indexes);
        if (discard != nullptr) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s", discard);
            ListRemoveItem(n);
        } else if (item->lLock == 0) {
            unlocked.push_back(node);
        }
        n = next;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Load Index with %ld media nodes after node check",
                long(nodes->count));
    MedMgrBackupRecordO* backup = nullptr;
    // The record is fetched only to see that the backup still exists. This comes before the check
    // for an empty list, so a deleted backup is reported as such and not as missing media.
    if (!MedDbFindBackup(&backup, backupId)) {
        logTo(100374, 32, entry, "User request to load index aborted, backup no longer available");
        return MedMgrDeleteRequest(entry, 0, 13);
    }
    ObjRelease(&backup);
    if (nodes->count == 0) {
        logTo(100375, 32, entry, "User request to load index aborted, media no longer available");
        return MedMgrDeleteRequest(entry, 0, 8);
    }
    // Media remain but each is locked, so the request waits with its status unchanged.
    if (unlocked.empty())
        return;
    MedCandidateRootO* root = MedCandidateTreeGetRoot(tree);
    if (root == nullptr)
        return;
    MedCandidateFindDrives(tree, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, -1);
    for (TreeNodeO* node : unlocked)
        MedCandidateSelectMedia(tree, MedUtilChangerOf(node), node);
    MedMgrDeviceMediaComboO* combo = nullptr;
    if (MedCandidateFindCombination(&combo, tree, nullptr, 0, 0) && combo != nullptr) {
        MedMgrItemO* item = MedDevTreeItem(combo->oMedia);
        ListO* indexes = nullptr;
        MedMgrBackupIndexO* index = nullptr;
        // The indexes are read again for the medium that was chosen, since those of the loop above
        // were released. index points into this list, so the list may be released only after
        // startBatch has returned.
        if (item != nullptr && MedDbGetMediaBackupIndexes(&indexes, &item->uMediaId) && indexes != nullptr)
            for (ListNodeO* i = indexes->first; i != nullptr && index == nullptr; i = i->next)
                if (UniqueEqual(&static_cast<MedMgrBackupIndexO*>(i->item)->BackupId, backupId) == 1)
                    index = static_cast<MedMgrBackupIndexO*>(i->item);
        if (index != nullptr)
            startBatch(entry, combo->oMedia, combo->oDrive, index);
        ObjRelease(&indexes);
    }
    ObjRelease(&combo);
    MedMgrSetRequestStatus(tree, entry);
}

// What happens depends on how far the request has come. Without a batch it is completed and
// deleted here with the given code. With a drive at work, the drive is told to stop the transfer,
// and the entry stays queued. With a batch but no drive yet, only the wish is noted. In the last
// two cases the code isn't used.
void MedMgrAbortRequest(MedMgrRequestO* entry, int32_t code) {
    if (entry == nullptr)
        return;
    MedMgrRequestsChanged();
    MedMgrStatsRequestEvent(entry, MEDMGR_STATS_ABORTED);
    if (entry->batchId == 0) {
        // The event and the posting come before the deletion, which may drop the last reference to
        // the entry that carries the records.
        MedMgrStatsRequestEvent(entry, MEDMGR_STATS_COMPLETED);
        MedMgrStatsPostRequest(entry);
        MedMgrDeleteRequest(entry, 0, code);
    } else if (entry->drive != nullptr) {
        // The drive field may hold a tree node or the item itself, so both types are tried. A
        // drive without a message address can't be told, and nothing is sent.
        MedMgrItemO* drive =
            ObjCheckType(entry->drive, TREENODE_MAGIC)
                ? MedDevTreeItem(static_cast<TreeNodeO*>(entry->drive))
                : (ObjCheckType(entry->drive, MEDMGR_ITEM_MAGIC) ? static_cast<MedMgrItemO*>(entry->drive)
                                                                 : nullptr);
        if (drive != nullptr && ObjCheckType(drive->oAddress, MSG_ADDRESS_MAGIC))
            MsgSendObject(static_cast<MsgAddressO*>(drive->oAddress), DEVMGR_ABORT_DATA_TRANSFER_MSG,
                          nullptr);
    } else {
        entry->abortPending = 1;
    }
}

// lock matters only for label, blank and scan, where it becomes the medium's new lock, and code
// only for restore and backup, where it goes to the requester. An entry that isn't queued is
// ignored, so it is answered at most once.
void MedMgrDeleteRequest(MedMgrRequestO* entry, int32_t lock, int32_t code) {
    ListNodeO* node = queueNode(entry);
    if (node == nullptr)
        return;
    switch (entry->kind) {
    case MEDMGR_RQ_RESTORE:
    case MEDMGR_RQ_BACKUP: {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                    entry->kind == MEDMGR_RQ_RESTORE ? "Delete Media Restore Request"
                                                     : "Delete Media Backup Request");
        MedMgrMediaRequestO* request = mediaRequestOf(entry);
        // A request in status 2 gets no answer here, nor does one without a requester.
        if (entry->status != 2 && entry->requester != nullptr) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Answer request %ld with result %ld",
                        long(entry->requestId), long(code));
            MedMgrMediaAllocationO* body = allocationFailure(
                MedMgrGetRequestResultText(code), request != nullptr ? request->plugin : nullptr, code);
            if (body != nullptr)
                MsgSendObject(entry->requester, MMGR_MEDIA_ALLOCATION_MSG, body);
            ObjRelease(&body);
        }
        break;
    }
    case MEDMGR_RQ_LABEL:
    case MEDMGR_RQ_BLANK:
    case MEDMGR_RQ_SCAN: {
        TreeNodeO* media = treeNodeField(entry->details, entry->kind == MEDMGR_RQ_LABEL ? 2 : 1);
        // The medium may have left the device tree while the request waited. Its lock is written
        // only if the node is still there.
        if (media != nullptr && MedBatchNodeInTree(media) && MedDevTreeItem(media) != nullptr)
            MedDevTreeItem(media)->lLock = lock;
        break;
    }
    case MEDMGR_RQ_ASF_MOUNT:
    case MEDMGR_RQ_LOAD_INDEX:
        break;
    default:
        LogMessage(100358, 96, sessionOf(entry), "%s",
                   LocaleGetStaticString("Attempted to delete unknown media request type", 0));
    }
    // Gives up the queue's reference, so it comes after the last use of the entry. A caller that
    // goes on using the entry, like the queue pass, must hold its own.
    ListRemoveItem(node);
    MedMgrRequestsChanged();
}

} /* extern "C" */
