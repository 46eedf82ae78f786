/*
 * backuprecords - the uncommitted segment list, its commit into the Segments table when a
 * backup record is stored, and the media manager's side of the backup-record messages.
 *
 * The uncommitted list holds MEDMGR_UNCOMMITED_SEGMENT entries {segment, requester} in the
 * order the drives reported them. A commit is all or nothing: the matching segments are
 * added to the table, and when one cannot be added the ones added before it are taken out
 * again, so the list and the table never both hold a segment.
 *
 * A segment is committed under the backup whose record takes it. A stream made before its
 * plug-in had a backup index asks for media without a backup id, and its segments are
 * reported with an invalid one; committed so, nothing would tie them to their record, and
 * the routine clean-up would take them for the leftovers of a retired backup.
 *
 * Coverage of a new stream: the session's segments sorted by stream and offset are walked
 * with a covered end that only grows (the larger of the old end and Offset + Length), so a
 * segment nested inside an earlier one never makes a gap appear.
 */
#include "backuprecords.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "database/indexwrappers.h"
#include "database/records.h"
#include "retire.h"

// Answers the media manager's backup-record messages and moves segments from the uncommitted list
// into the Segments table as records are stored. The request handlers share a shape: check the
// body's type, build an answer, keep the request's context in it, do the work, then send the
// answer through MedDbReply. An add or an update first checks stream coverage, before anything is
// written; commit() then adds segments while they are still listed, and finish() or undo() settles
// the outcome. Segments enter through MedDbAddUncommittedSegment and leave by a finished commit, a
// truncation or the discard of a lost writer. The handlers share the uncommitted list, the
// database tables and the reply sink.
HV_TRACE_MODULE("MEDIAMGR")

namespace {

using hv::ScopedObject;

// While this is null, replies go out as messages; once set, it receives each reply's type and body
// instead.
MedDbReplySinkT gSink = nullptr;

void reply(MsgMessageO* message, int32_t type, void* body) {
    MedDbReply(message, type, body);
}

// Creates an object of kind T from the default pool. T must be the struct that belongs to the
// magic and format passed in, because its size is taken from T and nothing here compares them. The
// pointer starts as null and stays so if creation does not fill it in.
template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

// Stores an object in a slot with a reference of its own, so the holder and the caller can release
// independently. The slot's former value is overwritten without a release, so this is for slots of
// freshly made objects. A null object just clears the slot.
void keep(void** slot, void* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    *slot = object;
}

// A message without a source address counts as not local, so the handlers that ask this treat it
// like one from another machine.
bool fromLocal(MsgMessageO* message) {
    return message->source != nullptr && MsgIsLocalMachine(message->source) == 1;
}

// Gives the segment behind a list node, or null when the node's item is not an uncommitted-segment
// entry. The entry's own segment may be null too, so loops over the list test the result before
// using it.
MedMgrSegmentInfoO* segmentOf(ListNodeO* node) {
    auto* entry = static_cast<MedMgrUncommitedSegmentO*>(node->item);
    return ObjCheckType(entry, MEDMGR_UNCOMMITED_SEGMENT_MAGIC) ? entry->segment : nullptr;
}

// The record's field is an untyped object pointer, so its type is checked before the cast. A
// missing field and one holding something else both come back as null, which the callers treat as
// an empty list.
ListO* retireList(MedMgrBackupRecordO* record) {
    if (record->retireList == nullptr || !ObjCheckType(record->retireList, LIST_MAGIC))
        return nullptr;
    return static_cast<ListO*>(record->retireList);
}

/* sessionSegments - the uncommitted segments of a session, by stream then offset */
std::vector<MedMgrSegmentInfoO*> sessionSegments(const UniqueT* session) {
    std::vector<MedMgrSegmentInfoO*> out;
    ListO* list = MedDbUncommittedSegments();
    ModuleTrace(40, 0, TRACE_LIBVERBOSE, "Check %ld uncommited segments for session %s",
                long(list != nullptr ? list->count : 0), "");
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
        MedMgrSegmentInfoO* s = segmentOf(n);
        if (s != nullptr && UniqueEqual(&s->SessionId, session))
            out.push_back(s);
    }
    ModuleTrace(41, 0, TRACE_LIBVERBOSE, "Found %ld segments", long(out.size()));
    // Sorting by the stream's bytes first puts all segments of one stream next to each other.
    // covered() depends on that: it stops at the first segment of another stream once it has met
    // its own. Within a stream the offsets rise, so a gap shows up as soon as an offset lies
    // beyond the covered end.
    std::stable_sort(out.begin(), out.end(), [](MedMgrSegmentInfoO* a, MedMgrSegmentInfoO* b) {
        int c = memcmp(a->StreamId.bytes, b->StreamId.bytes, sizeof a->StreamId.bytes);
        return c != 0 ? c < 0 : a->Offset < b->Offset;
    });
    return out;
}

/* covered - whether one new stream of Size bytes is covered from 0 without gap */
bool covered(const BackupIndexStreamMapEntryO* entry, const std::vector<MedMgrSegmentInfoO*>& segments,
             const UniqueT* logSession) {
    ModuleTrace(42, 0, TRACE_LIBVERBOSE, "Check new stream has coverage");
    int64_t end = 0;
    bool inStream = false;
    for (MedMgrSegmentInfoO* s : segments) {
        if (!UniqueEqual(&s->StreamId, &entry->globalId)) {
            // Segments of streams sorted before this one are skipped; a foreign segment after a
            // match means this stream's run is over, and no later one can extend it.
            if (inStream) {
                ModuleTrace(43, 0, TRACE_LIBVERBOSE, "Hit next stream");
                break;
            }
            continue;
        }
        inStream = true;
        // An offset equal to the end is fine, as the ranges then touch. Since offsets rise within
        // the stream, no later segment could fill a gap found here.
        if (s->Offset > end) {
            ModuleTrace(44, 0, TRACE_LIBNORMAL, "New stream has not got coverage by backup segments");
            LogMessage(100298, 96, logSession, "Attempt to save a stream with missing segments");
            break;
        }
        end = std::max(end, s->Offset + s->Length);
        // Coverage may go past the stream's size. Returning as soon as the size is reached means
        // that later segments of the stream are not looked at.
        if (end >= entry->size) {
            ModuleTrace(45, 0, TRACE_LIBVERBOSE, "Have coverage");
            return true;
        }
    }
    ModuleTrace(46, 0, TRACE_LIBNORMAL, "New stream is longer than coverage by backup segments");
    LogMessage(100298, 96, logSession, "Attempt to save a stream with missing segments");
    return false;
}

/* validate - every new stream of the record's map is covered by the session's segments */
bool validate(const UniqueT* session, MedMgrBackupRecordO* record, const UniqueT* logSession) {
    std::vector<MedMgrSegmentInfoO*> segments = sessionSegments(session);
    // A record without a stream map claims no new streams, so there is nothing to cover and it
    // passes.
    if (record->streamMap == nullptr)
        return true;
    for (ListNodeO* n = record->streamMap->first; n != nullptr; n = n->next) {
        if (!ObjCheckType(n->item, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC))
            continue;
        auto* entry = static_cast<BackupIndexStreamMapEntryO*>(n->item);
        // A stream not marked new was stored by an earlier session, so this session is not
        // expected to have segments for it.
        if (!entry->newStream) {
            ModuleTrace(47, 0, TRACE_LIBVERBOSE, "Old stream will not have new segments");
            continue;
        }
        if (entry->size <= 0) {
            ModuleTrace(48, 0, TRACE_LIBNORMAL, "Zero length streams not allowed");
            LogMessage(100296, 96, logSession, "Attempt to save a zero length stream");
            return false;
        }
        // Tested inside the loop, so a session without any segments is refused only when the
        // record really has a new stream. A map of old streams alone still passes.
        if (segments.empty()) {
            ModuleTrace(49, 0, TRACE_LIBNORMAL, "No coverage for new stream");
            LogMessage(100297, 96, logSession, "Attempt to save a stream with no segments");
            return false;
        }
        if (!covered(entry, segments, logSession))
            return false;
    }
    return true;
}

/* Segments added to the table but still in the uncommitted list: a commit in two steps,
 * so that what was added can be taken out again when the record cannot be stored. A
 * segment taken out gets back the backup id it was reported with. */
struct Commit {
    // A list node whose segment is now in the table as well, with the backup id the segment had
    // before commit() touched it. The node is borrowed from the uncommitted list, so that list
    // must not lose entries between commit() and the call of finish() or undo().
    struct Added {
        ListNodeO* node;
        UniqueT reportedId;
    };
    std::vector<Added> added;
    // Stays true when no segment matched: a commit of nothing succeeds, with an empty added list.
    bool ok = true;
    // Takes the added segments out of the table and leaves their nodes in the uncommitted list, so
    // a later attempt finds them there as they were reported. The added list is emptied, so a
    // second call does nothing.
    void undo() {
        for (Added& a : added) {
            MedMgrSegmentInfoO* s = segmentOf(a.node);
            MedDbDeleteSegment(&s->SegmentId);
            s->BackupId = a.reportedId;
        }
        added.clear();
    }
    // Ends a successful commit by removing the nodes from the uncommitted list. Call it once the
    // record is settled too; after it undo() has nothing left to reverse.
    void finish() {
        for (Added& a : added)
            ListRemoveItem(a.node);
        added.clear();
    }
};

/* commit - add every matching uncommitted segment to the table under the backup id (one
 * reported without a backup id takes it); on the first that cannot be added the others are
 * taken out again and nothing is committed */
template <typename Match> Commit commit(Match match, const UniqueT* backupId, const UniqueT* logSession) {
    Commit c;
    ListO* list = MedDbUncommittedSegments();
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
        MedMgrSegmentInfoO* s = segmentOf(n);
        if (s == nullptr || !match(s))
            continue;
        ModuleTrace(50, 0, TRACE_LIBVERBOSE, "Commit segment");
        // Kept before the id may change, so that both a failed add just below and a later undo()
        // can put back the reported value.
        UniqueT reported = s->BackupId;
        // A segment reported with a valid backup id keeps it, even if it differs from the one
        // passed in. An invalid id passed in is not written over anything.
        if (UniqueIsInvalid(&s->BackupId) && !UniqueIsInvalid(backupId))
            s->BackupId = *backupId;
        if (!MedDbAddSegment(s)) {
            // The segment that failed is not in the added list yet, so undo() would not reach it
            // and its id is restored here. If the third of three matches fails, this line handles
            // the third and undo() the first two.
            s->BackupId = reported;
            ModuleTrace(51, 0, TRACE_ALWAYS, "Failed to add segment for backup");
            LogMessage(100295, 96, logSession, "Failed to add segment record for backup");
            c.undo();
            c.ok = false;
            return c;
        }
        c.added.push_back({n, reported});
    }
    return c;
}

// Builds the matcher for commit() that picks segments by session. The session is captured by
// value, so the matcher does not depend on the caller's variable.
auto ofSession(const UniqueT& session) {
    return [session](MedMgrSegmentInfoO* s) { return UniqueEqual(&s->SessionId, &session) == 1; };
}

// Both a return of 1 and a path that is not null are required, so callers may use the path without
// a further check.
bool indexPath(char** out, int32_t id) {
    return MedDbGetIndexFilePath(out, id) == 1 && *out != nullptr;
}

MedMgrBackupRecordInfoO* newInfo() {
    return make<MedMgrBackupRecordInfoO>(MEDMGR_BACKUP_RECORD_INFO_MAGIC, MEDMGR_BACKUP_RECORD_INFO_FORMAT);
}

// Looks at the head of the RetireList only: an empty list, or a head of another type, gives null
// even if later entries would qualify.
MedMgrRetireInfoO* firstRetireEntry(MedMgrBackupRecordO* record) {
    ListO* list = retireList(record);
    if (list == nullptr || list->first == nullptr ||
        !ObjCheckType(list->first->item, MEDMGR_RETIRE_INFO_MAGIC))
        return nullptr;
    return static_cast<MedMgrRetireInfoO*>(list->first->item);
}

/* removeInstanceEntries - drop the RetireList entries that match; their sessions go to out */
template <typename Match> void removeEntries(MedMgrBackupRecordO* record, Match match, ListO* out) {
    ListO* list = retireList(record);
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr;) {
        // The successor is read first because the node may be removed below, and its link must not
        // be read after that.
        ListNodeO* next = n->next;
        auto* entry = static_cast<MedMgrRetireInfoO*>(n->item);
        if (ObjCheckType(entry, MEDMGR_RETIRE_INFO_MAGIC) && match(entry)) {
            // The session id is put into an object of its own before the node goes, since the
            // entry holding it may go with the node.
            ObjUniqueO* u = ObjUniqueNewInternal(&entry->SessionId);
            ListPushLastItemInternal(out, reinterpret_cast<void**>(&u));
            ListRemoveItem(n);
        }
        n = next;
    }
}

ListO* newIdList() {
    return ListNewFromPool(OBJ_UNIQUE_MAGIC, MemGetDefaultPoolId());
}

/* storeRecord - the add (6212) or replace (6245) of a record; the reply's path is filled */
bool storeRecord(MedMgrBackupRecordO* record, bool replace, MedMgrBackupRecordInfoO* info) {
    if (replace) {
        ScopedObject<MedMgrBackupRecordO> old;
        if (!MedDbFindBackup(old.out(), &record->backupId)) {
            ModuleTrace(52, 0, TRACE_LIBNORMAL, "No such backup");
            return false;
        }
        // The incoming record takes over the stored one's id, so the index path worked out next is
        // that of the existing index file.
        record->id = old.p->id;
        // Asking for the path before the update means a failure here leaves the table as it was.
        if (!indexPath(&info->indexPath, record->id))
            return false;
        ModuleTrace(53, 0, TRACE_LIBNORMAL, "Index file to replace '%s'", info->indexPath);
        if (!MedDbUpdateBackup(record))
            return false;
        UniqueT backupId = record->backupId;
        // A replace picks segments by backup id, where an add picks them by session.
        Commit c =
            commit([backupId](MedMgrSegmentInfoO* s) { return UniqueEqual(&s->BackupId, &backupId) == 1; },
                   &backupId, &record->sessionId);
        if (!c.ok) {
            MedDbUpdateBackup(old.p); /* back to the record the table's segments belong to */
            return false;
        }
        c.finish();
        return true;
    }
    if (!validate(&record->sessionId, record, &record->sessionId)) {
        ModuleTrace(54, 0, TRACE_LIBNORMAL, "Failed to find all segments for backup");
        LogMessage(100300, 96, &record->sessionId,
                   "Failed to validate segment data for backup, record was not updated");
        return false;
    }
    Commit c = commit(ofSession(record->sessionId), &record->backupId, &record->sessionId);
    if (!c.ok) {
        LogMessage(100299, 96, &record->sessionId, "Failed to commit segments for backup");
        return false;
    }
    // The table hands out the new record's id, so the index path can only be worked out after the
    // insert. A table that is not open is handled like a failed insert.
    int32_t id = 0;
    if (MedDbTable(MEDDB_TABLE_BACKUP) == nullptr ||
        IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP), record) != 1) {
        c.undo(); /* no record names the session: its segments stay uncommitted */
        return false;
    }
    c.finish();
    record->id = id;
    if (!indexPath(&info->indexPath, id))
        return false;
    ModuleTrace(55, 0, TRACE_LIBNORMAL, "Index file '%s'", info->indexPath);
    return true;
}

/* logFailure - the failure of an add or replace, in the record's session */
void logFailure(MedMgrBackupRecordO* record, bool replace) {
    if (replace)
        LogMessage(100301, 96, &record->sessionId, "Failed to replace backup record");
    else
        LogMessage(100302, 96, &record->sessionId, "Failed to add backup record");
    ModuleTrace(63, 0, TRACE_ALWAYS, "Failed to %s Backup record", replace ? "replace" : "add");
}

} // namespace

extern "C" {

// The setting is shared by all handlers and lasts until the next call. Passing null goes back to
// sending replies as messages.
void MedDbSetReplySink(MedDbReplySinkT sink) {
    gSink = sink;
}

// With a sink set, the message is not used at all. The handlers here hold the body in a scoped
// object while they call this, so a sink that wants the body for longer needs a reference of its
// own.
void MedDbReply(MsgMessageO* message, int32_t type, void* body) {
    if (gSink != nullptr)
        gSink(type, body);
    else
        MsgSendReply(message, type, body);
}

// Puts a segment at the end of the uncommitted list together with the address that asked for it,
// by which MedDbDiscardUncommittedSegments can find it again. The entry takes its own references,
// so the caller keeps its own. Returns 0 when there is no list, the segment has the wrong type or
// no entry can be made; otherwise the result of the push.
int32_t MedDbAddUncommittedSegment(MedMgrSegmentInfoO* segment, MsgAddressO* requester) {
    ListO* list = MedDbUncommittedSegments();
    if (list == nullptr || !ObjCheckType(segment, MEDMGR_SEGMENT_INFO_MAGIC))
        return 0;
    auto* entry =
        make<MedMgrUncommitedSegmentO>(MEDMGR_UNCOMMITED_SEGMENT_MAGIC, MEDMGR_UNCOMMITED_SEGMENT_FORMAT);
    if (entry == nullptr)
        return 0;
    keep(reinterpret_cast<void**>(&entry->segment), segment);
    keep(&entry->address, requester);
    return ListPushLastItemInternal(list, reinterpret_cast<void**>(&entry));
}

// Clears up after a writer that has gone: its entries leave the uncommitted list first, then the
// media they were on are examined. A null address does nothing.
void MedDbDiscardUncommittedSegments(MsgAddressO* address) {
    ListO* list = MedDbUncommittedSegments();
    if (list == nullptr || address == nullptr)
        return;
    ModuleTrace(56, 0, TRACE_LIBNORMAL, "Discard segments from %s:%ld", hv::orNull(address->machineName),
                long(address->processId));
    // The media ids are copied out because the segments may be gone once their nodes are removed.
    // The same medium appears once for every discarded segment on it.
    std::vector<UniqueT> mids;
    for (ListNodeO* n = list->first; n != nullptr;) {
        ListNodeO* next = n->next;
        auto* entry = static_cast<MedMgrUncommitedSegmentO*>(n->item);
        // An entry belongs to the writer if its address equals the given one, or if
        // MsgAddressIsFrom relates the two. Either test is enough.
        if (ObjCheckType(entry, MEDMGR_UNCOMMITED_SEGMENT_MAGIC) &&
            ObjCheckType(entry->address, MSG_ADDRESS_MAGIC) &&
            (MsgAddressEqual(static_cast<MsgAddressO*>(entry->address), address) == 1 ||
             MsgAddressIsFrom(address, static_cast<MsgAddressO*>(entry->address)) == 1)) {
            ModuleTrace(57, 0, TRACE_LIBVERBOSE, "Discard the dead segment");
            if (entry->segment != nullptr)
                mids.push_back(entry->segment->MidId);
            ListRemoveItem(n);
        }
        n = next;
    }
    /* Media filled up by the lost writer and holding nothing else can be written again. */
    for (const UniqueT& mid : mids) {
        ScopedObject<MedMgrMediaO> media;
        if (!MedDbFindMedia(media.out(), &mid))
            continue;
        // All conditions must hold: Reuse is not set, at least two segments were counted, no space
        // is left, and neither the Segments table nor the backup indexes refer to the medium. A
        // medium with space left, or with one committed segment of another backup, is left alone.
        // The null first arguments ask only whether anything exists, without collecting it.
        if (!media.p->Reuse && media.p->SegmentCount >= 2 && media.p->SpaceLeft == 0 &&
            !MedDbGetMediaSegments(nullptr, &mid) && !MedDbGetMediaBackupIndexes(nullptr, &mid))
            MediaMgrRetireMedia(&mid, 0, 0);
    }
}

// Returns 1 when someone other than the holder has the medium locked, or when an uncommitted
// segment lies on it. With lLock at 7, holder 3 gets 1 at once, while holder 7 passes the lock
// test and is still refused if a segment is waiting. A lock of 0 means unlocked, and a null mid
// gives 0.
int32_t MediaMgrMediaInUse(const UniqueT* mid, int32_t holder) {
    if (mid == nullptr)
        return 0;
    MedMgrItemO* item = nullptr;
    if (MedUtilFindMediaItemByMid(&item, mid) && item != nullptr && item->lLock != 0 &&
        item->lLock != holder) {
        ModuleTrace(58, 0, TRACE_LIBNORMAL, "Media is locked by a difference batch/callback %ld",
                    long(item->lLock));
        return 1;
    }
    // These segments are not in the Segments table yet, so a look at the table alone would make
    // the medium seem free while a backup still needs it.
    ListO* list = MedDbUncommittedSegments();
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
        MedMgrSegmentInfoO* s = segmentOf(n);
        if (s != nullptr && UniqueEqual(&s->MidId, mid)) {
            char* text = UniqueToString(&s->SegmentId);
            ModuleTrace(59, 0, TRACE_LIBNORMAL, "Media has uncommited segment %s", hv::orNull(text));
            return 1;
        }
    }
    return 0;
}

// Moves the next retire time earlier when one of the record's entries falls due before it, and
// never later. With the time at 500 and entries of 0, 700 and 300, the 0 is skipped, 700 changes
// nothing and 300 becomes the new time.
void MedDbLowerNextRetireTime(MedMgrBackupRecordO* record) {
    ListO* list = record != nullptr ? retireList(record) : nullptr;
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next) {
        auto* entry = static_cast<MedMgrRetireInfoO*>(n->item);
        // Retire times of 0 and -1 are not treated as points in time. Let through, either would be
        // lower than a real time and would replace it.
        if (!ObjCheckType(entry, MEDMGR_RETIRE_INFO_MAGIC) || entry->RetireTime == 0 ||
            entry->RetireTime == -1)
            continue;
        // Read again for each entry, so an entry is compared with what an earlier one may just
        // have set. A stored -1 means no time is set yet, and the first real one is taken.
        int32_t next = MedDbGetNextRetireTime();
        if (next == -1 || entry->RetireTime < next)
            MedDbSetNextRetireTime(entry->RetireTime);
    }
}

// Handles both the add and the replace message, told apart by the message type alone. Every path
// sends one reply, and its success field is set only when storeRecord worked.
void MedDbHandleAddBackupRecordMsg(MsgMessageO* message) {
    bool replace = message->type == MMGR_REPLACE_BACKUP_RECORD_MSG;
    ModuleTrace(60, 0, TRACE_NORMAL, "Add Backup Record (BEGIN)");
    ScopedObject<MedMgrBackupRecordInfoO> info(newInfo());
    if (replace)
        ModuleTrace(61, 0, TRACE_LIBNORMAL, "Will replace existing record");
    auto* record = static_cast<MedMgrBackupRecordO*>(message->body);
    // A body of the wrong type cannot be handed back, so this reply carries neither an object nor
    // success.
    if (!ObjCheckType(record, MEDMGR_BACKUP_RECORD_MAGIC)) {
        reply(message, MMGR_ADD_BACKUP_RECORD_RETURN_MSG, info.p);
        return;
    }
    /* Every answer to a record carries it: the job manager finds the job's context by it. */
    keep(&info.p->object, record);
    if (!fromLocal(message)) {
        ModuleTrace(62, 0, TRACE_ALWAYS, "Backup record from another machine refused");
        logFailure(record, replace);
        reply(message, MMGR_ADD_BACKUP_RECORD_RETURN_MSG, info.p);
        return;
    }
    // Done before storeRecord, because validate() and the stored record both use the stream map in
    // its normalized form.
    BackupIndexNormalizeStreamMap(record, SysLocalMachineName());
    // Raises the count of the first retire entry by one before the record is stored, so 3 is
    // stored as 4. A value of -1 is left alone, as adding one would turn it into the ordinary
    // count 0.
    if (MedMgrRetireInfoO* first = firstRetireEntry(record); first != nullptr && first->Generations != -1)
        first->Generations++;
    bool ok = storeRecord(record, replace, info.p);
    if (ok) {
        MedDbLowerNextRetireTime(record);
        info.p->success = 1;
    } else {
        logFailure(record, replace);
    }
    reply(message, MMGR_ADD_BACKUP_RECORD_RETURN_MSG, info.p);
    // Retiring older generations comes after the reply, so the sender's answer does not wait for
    // it. It is skipped on failure, so a backup that was not stored never pushes out an older one.
    if (ok) {
        ModuleTrace(64, 0, TRACE_LIBNORMAL, "Retire any expired generations");
        MediaMgrRetireOldGenerations(record);
    }
    ModuleTrace(65, 0, TRACE_NORMAL, "Add Backup Record (END)");
}

// Adds a new session to an existing backup record, optionally replacing the sessions of a migrated
// job. The order is: validate, edit the record in memory, write it, commit the segments, and only
// then retire what was replaced. A body of the wrong type gets no reply; every other request gets
// one, with success set only after the commit is finished.
void MedDbHandleUpdateBackupRecordMsg(MsgMessageO* message) {
    ModuleTrace(66, 0, TRACE_NORMAL, "Update Backup Record (BEGIN)");
    auto* request = static_cast<MedMgrUpdateBackupRecordO*>(message->body);
    if (!ObjCheckType(request, MEDMGR_UPDATE_BACKUP_RECORD_MAGIC))
        return;
    ScopedObject<MedMgrSuccessReplyO> answer(
        make<MedMgrSuccessReplyO>(MEDMGR_BACKUP_RECORD_UPDATED_MAGIC, MEDMGR_BACKUP_RECORD_UPDATED_FORMAT));
    keep(&answer.p->context, request->context);
    // The same backup is looked up twice: record is edited below, while old is left as it was
    // found, to be written back if the commit fails.
    ScopedObject<MedMgrBackupRecordO> record, old;
    ScopedObject<ListO> toRetire(newIdList());
    const UniqueT* session = &request->newSessionId;
    if (fromLocal(message) && MedDbFindBackup(record.out(), &request->backupId) &&
        MedDbFindBackup(old.out(), &request->backupId)) {
        if (!validate(session, record.p, session)) {
            ModuleTrace(67, 0, TRACE_LIBNORMAL, "Failed to validate segment data for backup");
            LogMessage(100300, 96, session,
                       "Failed to validate segment data for backup, record was not updated");
        } else {
            if (request->migrate) {
                LogMessage(100303, 32, session, "Migrating backup '%s' Job %ld Instance %ld",
                           hv::orNull(record.p->jobName), long(request->migrateJobId),
                           long(request->migrateInstance));
                // Matches on job id and instance, leaving the phase aside, so entries of every
                // phase of that instance are dropped. Their sessions wait in toRetire until the
                // rest has succeeded.
                removeEntries(
                    record.p,
                    [&](MedMgrRetireInfoO* e) {
                        return UniqueGetSessionJobId(&e->SessionId) == uint32_t(request->migrateJobId) &&
                               UniqueGetSessionInstance(&e->SessionId) == uint32_t(request->migrateInstance);
                    },
                    toRetire.p);
                ModuleTrace(68, 0, TRACE_LIBNORMAL, "Migrate it");
            }
            // The new entry needs a real list to go into. Anything else in the field is released
            // first, then an empty list takes its place.
            if (retireList(record.p) == nullptr) {
                if (record.p->retireList != nullptr)
                    ObjRelease(&record.p->retireList);
                record.p->retireList = ListNewFromPool(MEDMGR_RETIRE_INFO_MAGIC, MemGetDefaultPoolId());
            }
            // The new session brings its own retention values from the request. It is appended, so
            // existing entries keep their order and the first one stays first.
            auto* entry = make<MedMgrRetireInfoO>(MEDMGR_RETIRE_INFO_MAGIC, MEDMGR_RETIRE_INFO_FORMAT);
            entry->SessionId = request->newSessionId;
            entry->Generations = request->generations;
            entry->RetireTime = request->retireTime;
            ListPushLastItemInternal(retireList(record.p), reinterpret_cast<void**>(&entry));
            // A failed write ends the work before any segment is touched, so the session's
            // segments stay uncommitted.
            if (!MedDbUpdateBackup(record.p)) {
                LogMessage(100304, 96, session, "Failed to commit segments update backup record");
            } else {
                ModuleTrace(69, 0, TRACE_LIBNORMAL, "Commit segments for backup");
                Commit c = commit(ofSession(*session), &request->backupId, session);
                if (!c.ok) {
                    MedDbUpdateBackup(old.p); /* the new session is named nowhere again */
                    ModuleTrace(70, 0, TRACE_ALWAYS, "Failed to update Backup record");
                    LogMessage(100305, 96, session, "Failed to update backup record");
                } else {
                    c.finish();
                    answer.p->success = 1;
                    ModuleTrace(71, 0, TRACE_LIBNORMAL, "Update next retire time");
                    MedDbLowerNextRetireTime(record.p);
                    ModuleTrace(72, 0, TRACE_LIBNORMAL, "Retire %ld sessions", long(toRetire.p->count));
                    // Last on purpose: by now the stored record no longer names these sessions and
                    // the new segments are in the table. Retiring them earlier could lose the old
                    // copy although the update then failed.
                    MediaMgrRetireSessions(toRetire.p);
                }
            }
        }
    }
    reply(message, MMGR_BACKUP_RECORD_UPDATED_MSG, answer.p);
    ModuleTrace(73, 0, TRACE_NORMAL, "Update Backup Record (END)");
}

// Removes one session from a backup's RetireList, writes the record and then retires the session.
// An unknown backup, or a message from another machine, is answered without success. If no entry
// matches, the record is written all the same and the answer is a success with nothing to retire.
void MedDbHandleRetireSessionMsg(MsgMessageO* message) {
    auto* request = static_cast<MedMgrRetireSessionO*>(message->body);
    if (!ObjCheckType(request, MEDMGR_RETIRE_SESSION_MAGIC)) {
        ModuleTrace(74, 0, TRACE_ALWAYS, "Malformed retire session request");
        return;
    }
    ScopedObject<MedMgrSuccessReplyO> answer(
        make<MedMgrSuccessReplyO>(MEDMGR_SESSION_RETIRED_MAGIC, MEDMGR_SESSION_RETIRED_FORMAT));
    keep(&answer.p->context, request->context);
    ScopedObject<MedMgrBackupRecordO> record;
    if (fromLocal(message) && MedDbFindBackup(record.out(), &request->backupId)) {
        const UniqueT* session = &request->sessionId;
        LogMessage(100306, 32, nullptr, "Retiring backup '%s' Job %ld Instance %ld",
                   hv::orNull(record.p->jobName), long(UniqueGetSessionJobId(session)),
                   long(UniqueGetSessionInstance(session)));
        ScopedObject<ListO> toRetire(newIdList());
        removeEntries(
            record.p,
            [&](MedMgrRetireInfoO* e) { return UniqueSameSessionInstance(&e->SessionId, session) == 1; },
            toRetire.p);
        ModuleTrace(75, 0, TRACE_LIBNORMAL, "Discard it");
        // The sessions are retired only once the record without them is stored; otherwise the
        // table would still name a session whose data had been given up.
        if (MedDbUpdateBackup(record.p)) {
            answer.p->success = 1;
            MedDbLowerNextRetireTime(record.p);
            ModuleTrace(76, 0, TRACE_LIBNORMAL, "Retire %ld sessions", long(toRetire.p->count));
            MediaMgrRetireSessions(toRetire.p);
        } else {
            ModuleTrace(77, 0, TRACE_ALWAYS, "Failed to update backup record");
        }
    }
    reply(message, MMGR_SESSION_RETIRED_MSG, answer.p);
}

// Finds the backup id that belongs to a session. When nothing matches or the type is neither 0 nor
// 1, the answer still goes out, with its backup id left unset.
void MedDbHandleBackupIdRequestMsg(MsgMessageO* message) {
    auto* request = static_cast<MmgrBackupIdRequestO*>(message->body);
    if (!ObjCheckType(request, MMGR_BACKUP_ID_REQUEST_MAGIC)) {
        ModuleTrace(78, 0, TRACE_ALWAYS, "Invalid request");
        return;
    }
    ScopedObject<MmgrBackupIdResponseO> answer(
        make<MmgrBackupIdResponseO>(MMGR_BACKUP_ID_RESPONSE_MAGIC, MMGR_BACKUP_ID_RESPONSE_FORMAT));
    keep(&answer.p->context, request->context);
    UniqueT id;
    // The id variable is filled only when the request holds an object of the right type. The later
    // code reads it only under this flag.
    bool haveId = ObjCheckType(request->id, OBJ_UNIQUE_MAGIC);
    if (haveId)
        memcpy(id.bytes, static_cast<ObjUniqueO*>(request->id)->id, sizeof id.bytes);
    if (request->type != 0 && request->type != 1) {
        ModuleTrace(79, 0, TRACE_LIBNORMAL, "Unsupported request type");
    } else if (haveId) {
        if (request->type == 1)
            ModuleTrace(80, 0, TRACE_LIBVERBOSE, "Looking for '%ld:%ld:%ld'",
                        long(UniqueGetSessionJobId(&id)), long(UniqueGetSessionInstance(&id)),
                        long(UniqueGetSessionPhase(&id)));
        // The callback returns 1 to go on and 0 to stop, so the walk ends at the first match in
        // BackupId order. Type 0 leaves the comparison to UniqueSameSessionPhase; type 1 compares
        // the job, instance and phase numbers one by one.
        bool walked = MedDbWalk(MEDDB_TABLE_BACKUP, "BackupId", [&](void* object) {
            auto* b = static_cast<MedMgrBackupRecordO*>(object);
            bool match = request->type == 0
                             ? UniqueSameSessionPhase(&b->sessionId, &id) == 1
                             : UniqueGetSessionJobId(&b->sessionId) == UniqueGetSessionJobId(&id) &&
                                   UniqueGetSessionInstance(&b->sessionId) == UniqueGetSessionInstance(&id) &&
                                   UniqueGetSessionPhase(&b->sessionId) == UniqueGetSessionPhase(&id);
            if (!match)
                return 1;
            answer.p->backupId = ObjUniqueNewInternal(&b->backupId);
            return 0;
        });
        if (!walked)
            ModuleTrace(81, 0, TRACE_ALWAYS, "Panic. Failed to get db cursor");
    }
    reply(message, MMGR_BACKUP_ID_RESPONSE_MSG, answer.p);
}

// Looks up the index file path of a backup. Unlike most handlers here it also answers a body of
// the wrong type, with an empty info. Success needs a local sender, a valid backup id, a stored
// record and a path, tested in that order.
void MedDbHandleBackupFileRequestMsg(MsgMessageO* message) {
    ScopedObject<MedMgrBackupRecordInfoO> info(newInfo());
    auto* request = static_cast<MedMgrBackupFileRequestO*>(message->body);
    if (ObjCheckType(request, MEDMGR_BACKUP_FILE_REQUEST_MAGIC)) {
        keep(&info.p->object, request->context);
        ScopedObject<MedMgrBackupRecordO> record;
        if (fromLocal(message) && !UniqueIsInvalid(&request->backupId) &&
            MedDbFindBackup(record.out(), &request->backupId) && indexPath(&info.p->indexPath, record.p->id))
            info.p->success = 1;
    }
    reply(message, MMGR_BACKUP_FILE_RETURN_MSG, info.p);
}

// Finds the most recent matching backup of a client and returns its record and index path, for a
// new backup to build on. Both versions of the request are unpacked into the same locals, so the
// search below does not care which one came.
void MedDbHandleIncrIndexRequestMsg(MsgMessageO* message) {
    const char* backupSet = nullptr;
    const char* client = nullptr;
    int32_t fullOnly = 0;
    int32_t jobId = 0;
    bool haveJob = false;
    void* context = nullptr;
    if (ObjCheckType(message->body, MEDMGR_INCR_INDEX_REQUEST_V2_MAGIC)) {
        auto* r = static_cast<MedMgrIncrIndexRequestV2O*>(message->body);
        backupSet = r->backupSet, client = r->client, fullOnly = r->fullOnly, jobId = r->jobId;
        context = r->context;
        // Only the V2 request carries a job id, and 0 in it means that none was given.
        haveJob = jobId != 0;
    } else if (ObjCheckType(message->body, MEDMGR_INCR_INDEX_REQUEST_MAGIC)) {
        auto* r = static_cast<MedMgrIncrIndexRequestO*>(message->body);
        backupSet = r->backupSet, client = r->client, fullOnly = r->fullOnly, context = r->context;
    } else {
        ModuleTrace(82, 0, TRACE_ALWAYS, "Unrecognised object in MEDMGR_INCR_INDEX_REQUEST message");
        return;
    }
    ScopedObject<MedMgrIncrIndexInfoO> info(
        make<MedMgrIncrIndexInfoO>(MEDMGR_INCR_INDEX_INFO_MAGIC, MEDMGR_INCR_INDEX_INFO_FORMAT));
    keep(&info.p->context, context);
    ModuleTrace(83, 0, TRACE_LIBNORMAL, "Looking for Backup set '%s' Full = %s on client '%s'",
                hv::orNull(backupSet), fullOnly ? "TRUE" : "FALSE", hv::orNull(client));
    // Without a set name or a job id there is nothing to search by, so the answer goes out at once
    // with found unset.
    if ((backupSet == nullptr || backupSet[0] == '\0') && !haveJob) {
        ModuleTrace(84, 0, TRACE_LIBNORMAL, "No backup set specified");
        reply(message, MMGR_INCR_INDEX_INFO_MSG, info.p);
        return;
    }
    ScopedObject<MedMgrBackupRecordO> best;
    /* The latest Date wins; of equal dates the highest Id, as a walk from the end finds first. */
    MedDbWalk(MEDDB_TABLE_BACKUP, "Id", [&](void* object) {
        auto* b = static_cast<MedMgrBackupRecordO*>(object);
        // The client must be known on both sides and match regardless of case. Archives never
        // qualify, and incremental backups drop out when a full one is asked for.
        if (client == nullptr || b->client == nullptr || strcasecmp(client, b->client) != 0 || b->isArchive ||
            (fullOnly && b->isIncremental))
            return 1;
        // A set name decides when there is one; the job id is compared only when the set pointer
        // is null.
        bool match =
            backupSet != nullptr ? strcasecmp(backupSet, hv::orNull(b->backupSet)) == 0 : b->jobId == jobId;
        if (!match)
            return 1;
        ModuleTrace(85, 0, TRACE_LIBVERBOSE, "Match record id: %ld", long(b->id));
        // The walk goes by Id, so accepting an equal date lets the higher Id win. If Ids 4 and 9
        // both have date 100, 9 replaces 4; an Id 12 with date 90 then leaves 9 in place.
        if (best.p == nullptr || b->date >= best.p->date) {
            if (best.p != nullptr)
                ObjRelease(&best.p);
            // The reference keeps the record usable after the callback returns. The previous best
            // is released just before, so one reference is held at a time.
            ObjIncRefCount(object);
            best.p = b;
        }
        return 1;
    });
    if (best.p != nullptr) {
        ModuleTrace(86, 0, TRACE_LIBNORMAL, "Best Record id is %ld", long(best.p->id));
        if (indexPath(&info.p->indexPath, best.p->id)) {
            ModuleTrace(87, 0, TRACE_LIBNORMAL, "Path to index file is '%s'", info.p->indexPath);
            // Set only when the path is there as well: a matching record whose index file cannot
            // be located is reported as not found.
            info.p->found = 1;
            keep(&info.p->record, best.p);
        } else {
            ModuleTrace(88, 0, TRACE_ALWAYS, "Could not get index file path");
        }
    }
    reply(message, MMGR_INCR_INDEX_INFO_MSG, info.p);
}

// Cuts a stream back to a position, first in the uncommitted list, then in the Segments table.
// With the position at 150, a segment 0+100 stays, 100+100 is shortened to length 50, and 200+50
// is removed.
void MedDbHandleTruncateStreamMsg(MsgMessageO* message) {
    auto* request = static_cast<MmgrTruncateStreamO*>(message->body);
    if (!ObjCheckType(request, MMGR_TRUNCATE_STREAM_MAGIC))
        return;
    ScopedObject<MedMgrSuccessReplyO> answer(
        make<MedMgrSuccessReplyO>(MMGR_TRUNCATED_STREAM_MAGIC, MMGR_TRUNCATED_STREAM_FORMAT));
    keep(&answer.p->context, request->context);
    if (!fromLocal(message)) {
        reply(message, MMGR_TRUNCATED_STREAM_MSG, answer.p);
        return;
    }
    const int64_t at = request->position;
    ListO* list = MedDbUncommittedSegments();
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr;) {
        ListNodeO* next = n->next;
        MedMgrSegmentInfoO* s = segmentOf(n);
        if (s != nullptr && UniqueEqual(&s->StreamId, &request->streamId)) {
            if (s->Offset >= at) {
                ModuleTrace(89, 0, TRACE_LIBNORMAL, "Discarding segment at %ld from the cache - %lld -> %lld",
                            long(s->Position), (long long)s->Offset, (long long)(s->Offset + s->Length));
                ListRemoveItem(n);
            } else if (s->Offset + s->Length > at) {
                // This segment starts before the position and ends after it, so only its tail
                // goes. One that ends exactly at the position meets neither test and stays whole.
                ModuleTrace(90, 0, TRACE_LIBNORMAL, "Truncating segment at %ld in the cache - %lld -> %lld",
                            long(s->Position), (long long)s->Offset, (long long)at);
                s->Length = at - s->Offset;
            }
        }
        n = next;
    }
    // The table's segments are collected first and changed after the walk, so that no entry is
    // deleted or updated while the walk is still passing over the table. Each one gets a reference
    // to outlive the callback, given back at the end of the second loop.
    std::vector<MedMgrSegmentInfoO*> cut;
    bool walked = MedDbWalk(MEDDB_TABLE_SEGMENTS, "SegmentId", [&](void* object) {
        auto* s = static_cast<MedMgrSegmentInfoO*>(object);
        if (UniqueEqual(&s->StreamId, &request->streamId) && s->Offset + s->Length > at) {
            ObjIncRefCount(object);
            cut.push_back(s);
        }
        return 1;
    });
    for (MedMgrSegmentInfoO* s : cut) {
        if (s->Offset >= at) {
            ModuleTrace(91, 0, TRACE_LIBNORMAL, "Must delete segment");
            MedDbDeleteSegment(&s->SegmentId);
        } else {
            ModuleTrace(92, 0, TRACE_LIBNORMAL, "Must truncate segment");
            s->Length = at - s->Offset;
            MedDbUpdateSegment(s);
        }
        ObjRelease(&s);
    }
    // Success says that the Segments table could be walked. Segments in the uncommitted list have
    // been cut by then in either case.
    answer.p->success = walked ? 1 : 0;
    reply(message, MMGR_TRUNCATED_STREAM_MSG, answer.p);
}

// Lists a session's segments, the uncommitted ones first and then those in the table. A finished
// commit moves a segment from one to the other, so it does not turn up twice.
void MedDbHandleSegmentListRequestMsg(MsgMessageO* message) {
    auto* request = static_cast<MmgrRequestSegmentListO*>(message->body);
    if (!ObjCheckType(request, MMGR_REQUEST_SEGMENT_LIST_MAGIC))
        return;
    ScopedObject<MedMgrListReplyO> answer(
        make<MedMgrListReplyO>(MMGR_SEGMENT_LIST_MAGIC, MMGR_SEGMENT_LIST_FORMAT));
    keep(&answer.p->context, request->context);
    ListO* segments = ListNewFromPool(MEDMGR_SEGMENT_INFO_MAGIC, MemGetDefaultPoolId());
    answer.p->list = segments;
    const UniqueT* session = &request->sessionId;
    ListO* cache = MedDbUncommittedSegments();
    for (ListNodeO* n = cache != nullptr ? cache->first : nullptr; n != nullptr; n = n->next)
        if (MedMgrSegmentInfoO* s = segmentOf(n); s != nullptr && UniqueEqual(&s->SessionId, session))
            ListAddLastItem(segments, s);
    ModuleTrace(93, 0, TRACE_LIBVERBOSE, "Checked cache");
    MedDbWalk(MEDDB_TABLE_SEGMENTS, "SegmentId", [&](void* object) {
        if (UniqueEqual(&static_cast<MedMgrSegmentInfoO*>(object)->SessionId, session))
            ListAddLastItem(segments, object);
        return 1;
    });
    /* The cookie: the session, then the Media records of the media holding the segments. */
    ListO* cookie = ListNewFromPool(0, MemGetDefaultPoolId());
    auto* s = make<MedMgrSessionO>(MEDMGR_SESSION_MAGIC, MEDMGR_SESSION_FORMAT);
    s->sessionId = *session;
    ListPushLastItemInternal(cookie, reinterpret_cast<void**>(&s));
    ListO* media = ListNewFromPool(MEDMGR_MEDIA_MAGIC, MemGetDefaultPoolId());
    // Holds the media ids already dealt with. Each medium is looked up once, in the order of its
    // first segment; three segments on media A, B, A give the records of A and B.
    std::vector<UniqueT> seen;
    for (ListNodeO* n = segments->first; n != nullptr; n = n->next) {
        const UniqueT& mid = static_cast<MedMgrSegmentInfoO*>(n->item)->MidId;
        if (std::any_of(seen.begin(), seen.end(),
                        [&](const UniqueT& m) { return UniqueEqual(&m, &mid) == 1; }))
            continue;
        seen.push_back(mid);
        MedMgrMediaO* record = nullptr;
        // A medium without a record is simply left out, so the media list can be shorter than the
        // number of distinct media ids.
        if (MedDbFindMedia(&record, &mid))
            ListPushLastItemInternal(media, reinterpret_cast<void**>(&record));
    }
    ListPushLastItemInternal(cookie, reinterpret_cast<void**>(&media));
    segments->cookie = cookie;
    reply(message, MMGR_SEGMENT_LIST_MSG, answer.p);
}

// Goes from index entries to the streams they use, and from those to the segments that hold them.
// The reply carries segment ids only; the segments themselves are held just for the length of the
// call.
void MedDbHandleGetSegmentsMsg(MsgMessageO* message) {
    auto* request = static_cast<MedMgrGetSegmentsO*>(message->body);
    if (!ObjCheckType(request, MEDMGR_GET_SEGMENTS_MAGIC) || !ObjCheckType(request->entries, LIST_MAGIC)) {
        ModuleTrace(94, 0, TRACE_ALWAYS, "Invalid request object");
        return;
    }
    ScopedObject<ListO> streams(newIdList());
    // The callback captures nothing, so it can serve as a plain function pointer; the list to fill
    // reaches it through the last argument. It returns 1 for every stream.
    BackupIndexScanStreams(
        request->entries,
        [](UniqueT* id, void* list) {
            ObjUniqueO* u = ObjUniqueNewInternal(id);
            ListPushLastItemInternal(static_cast<ListO*>(list), reinterpret_cast<void**>(&u));
            return int32_t(1);
        },
        streams.p);
    ScopedObject<ListO> segments(ListNewFromPool(MEDMGR_SEGMENT_INFO_MAGIC, MemGetDefaultPoolId()));
    MedDbGetSegmentsOfStreams(segments.p, streams.p);
    ScopedObject<MedMgrSegmentsO> answer(
        make<MedMgrSegmentsO>(MEDMGR_SEGMENTS_MAGIC, MEDMGR_SEGMENTS_FORMAT));
    keep(&answer.p->context, request->context);
    answer.p->segmentIds = newIdList();
    for (ListNodeO* n = segments.p->first; n != nullptr; n = n->next) {
        ObjUniqueO* u = ObjUniqueNewInternal(&static_cast<MedMgrSegmentInfoO*>(n->item)->SegmentId);
        ListPushLastItemInternal(answer.p->segmentIds, reinterpret_cast<void**>(&u));
    }
    reply(message, MMGR_SEGMENTS_MSG, answer.p);
}

// Collects the backups of one client that carry a given tag. The client is compared regardless of
// case, the tag exactly. A name missing on either side never matches, so a request without a
// client or a tag gets an empty list.
void MedDbHandleBackupsUsingTagMsg(MsgMessageO* message) {
    auto* request = static_cast<MedMgrBackupsUsingTagO*>(message->body);
    if (!ObjCheckType(request, MEDMGR_BACKUPS_USING_TAG_MAGIC)) {
        ModuleTrace(95, 0, TRACE_ALWAYS, "Invalid request object");
        return;
    }
    ScopedObject<MedMgrListReplyO> answer(
        make<MedMgrListReplyO>(MEDMGR_BACKUPS_USING_TAG_REPLY_MAGIC, MEDMGR_BACKUPS_USING_TAG_REPLY_FORMAT));
    keep(&answer.p->context, request->context);
    answer.p->list = ListNewFromPool(MEDMGR_BACKUP_RECORD_MAGIC, MemGetDefaultPoolId());
    MedDbWalk(MEDDB_TABLE_BACKUP, "Id", [&](void* object) {
        auto* b = static_cast<MedMgrBackupRecordO*>(object);
        if (request->client != nullptr && b->client != nullptr &&
            strcasecmp(request->client, b->client) == 0 && request->tag != nullptr && b->tag != nullptr &&
            strcmp(request->tag, b->tag) == 0) {
            ModuleTrace(96, 0, TRACE_LIBVERBOSE, "Backup has requested tag");
            // The stream map is normalized for the requested client before the record joins the
            // reply, so the receiver does not get it in its stored form.
            BackupIndexNormalizeStreamMap(b, request->client);
            ListAddLastItem(answer.p->list, object);
        }
        return 1;
    });
    ModuleTrace(97, 0, TRACE_LIBNORMAL, "Found %ld backups using tag '%s'", long(answer.p->list->count),
                hv::orNull(request->tag));
    reply(message, MMGR_BACKUPS_USING_TAG_REPLY_MSG, answer.p);
}

// Records in the BackupIndex table where a backup's index was written. No reply is sent in any
// case: a body of the wrong type, a message from another machine or a table that is not open just
// leaves nothing recorded. The id given by the table is not passed on.
void MedDbIndexWritten(MsgMessageO* message) {
    auto* body = static_cast<MedMgrIndexWrittenO*>(message->body);
    if (!ObjCheckType(body, MEDMGR_INDEX_WRITTEN_MAGIC) || !fromLocal(message))
        return;
    ScopedObject<MedMgrBackupIndexO> record(
        make<MedMgrBackupIndexO>(MEDMGR_BACKUP_INDEX_MAGIC, MEDMGR_BACKUP_INDEX_FORMAT));
    record.p->Size = body->size;
    record.p->BackupId = body->backupId;
    record.p->Mid = body->mid;
    record.p->SessionId = body->sessionId;
    record.p->Position = body->position;
    record.p->UID = body->number;
    int32_t id = 0;
    if (MedDbTable(MEDDB_TABLE_BACKUP_INDEX) != nullptr)
        IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP_INDEX), record.p);
}

// Registers an object template for each kind in the table below and returns 1 when all were made.
// It stops at the first failure with 0, and the templates made before that are not taken back.
int32_t MedDbRegisterCatalogKinds(void) {
    struct Kind {
        uint32_t magic;
        const char* format;
    };
    // Each row must pair a magic with the format of the same kind, since the format is what the
    // template for that magic is built from. A mismatch would not be noticed here.
    static const Kind kinds[] = {
        {MMGR_BACKUP_ID_REQUEST_MAGIC, MMGR_BACKUP_ID_REQUEST_FORMAT},
        {MMGR_BACKUP_ID_RESPONSE_MAGIC, MMGR_BACKUP_ID_RESPONSE_FORMAT},
        {MEDMGR_BACKUP_FILE_REQUEST_MAGIC, MEDMGR_BACKUP_FILE_REQUEST_FORMAT},
        {MEDMGR_UPDATE_BACKUP_RECORD_MAGIC, MEDMGR_UPDATE_BACKUP_RECORD_FORMAT},
        {MEDMGR_BACKUP_RECORD_UPDATED_MAGIC, MEDMGR_BACKUP_RECORD_UPDATED_FORMAT},
        {MEDMGR_RETIRE_SESSION_MAGIC, MEDMGR_RETIRE_SESSION_FORMAT},
        {MEDMGR_SESSION_RETIRED_MAGIC, MEDMGR_SESSION_RETIRED_FORMAT},
        {MEDMGR_INCR_INDEX_REQUEST_V2_MAGIC, MEDMGR_INCR_INDEX_REQUEST_V2_FORMAT},
        {MEDMGR_INCR_INDEX_REQUEST_MAGIC, MEDMGR_INCR_INDEX_REQUEST_FORMAT},
        {MMGR_TRUNCATE_STREAM_MAGIC, MMGR_TRUNCATE_STREAM_FORMAT},
        {MMGR_TRUNCATED_STREAM_MAGIC, MMGR_TRUNCATED_STREAM_FORMAT},
        {MMGR_REQUEST_SEGMENT_LIST_MAGIC, MMGR_REQUEST_SEGMENT_LIST_FORMAT},
        {MMGR_SEGMENT_LIST_MAGIC, MMGR_SEGMENT_LIST_FORMAT},
        {MEDMGR_GET_SEGMENTS_MAGIC, MEDMGR_GET_SEGMENTS_FORMAT},
        {MEDMGR_SEGMENTS_MAGIC, MEDMGR_SEGMENTS_FORMAT},
        {MEDMGR_BACKUPS_USING_TAG_MAGIC, MEDMGR_BACKUPS_USING_TAG_FORMAT},
        {MEDMGR_BACKUPS_USING_TAG_REPLY_MAGIC, MEDMGR_BACKUPS_USING_TAG_REPLY_FORMAT},
        {MEDMGR_INDEX_WRITTEN_MAGIC, MEDMGR_INDEX_WRITTEN_FORMAT},
        {MEDMGR_SESSION_MAGIC, MEDMGR_SESSION_FORMAT},
        {MEDMGR_INDEX_LIFE_MAGIC, MEDMGR_INDEX_LIFE_FORMAT},
        {MEDMGR_RETIRE_INFO_MAGIC, MEDMGR_RETIRE_INFO_FORMAT},
        {MEDMGR_UNCOMMITED_SEGMENT_MAGIC, MEDMGR_UNCOMMITED_SEGMENT_FORMAT},
        {MEDMGR_BACKUP_INDEX_MAGIC, MEDMGR_BACKUP_INDEX_FORMAT},
        {MEDMGR_BACKUP_RECORD_MAGIC, MEDMGR_BACKUP_RECORD_FORMAT},
        {MEDMGR_BACKUP_LIST_REPLY_MAGIC, MEDMGR_BACKUP_LIST_REPLY_FORMAT},
        {MEDMGR_PLUGIN_MAGIC, MEDMGR_PLUGIN_FORMAT},
        {MEDMGR_BACKUP_RECORDS_STAGED_CONTEXT_MAGIC, MEDMGR_BACKUP_RECORDS_STAGED_CONTEXT_FORMAT},
    };
    for (const Kind& k : kinds) {
        ObjTemplateT* made = nullptr;
        if (!ObjTemplateCreateInternal(&made, OBJ_SIZE_UNSPECIFIED, k.magic, k.format, nullptr))
            return 0;
    }
    return 1;
}

} // extern "C"
