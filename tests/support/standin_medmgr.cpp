/*
 * NAME
 *      standin_medmgr - the scripted stand-in media manager
 *
 * DESCRIPTION
 *      It writes its pid to $HVHOME/standin-medmgr.pid so that a test can end it. Between
 *      messages it reads the cue file every 100 ms; each cue line is acted on once.
 */
#include "standin_medmgr.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/unique.h"
#include "devices/medmgrdatabase.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "mediamanager/medmedia.h"
#include "messages/msgjobmgr.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "plugin/backindxmap.h"
#include "plugin/plgjobmedia.h"

namespace hvtest {

namespace {

using hv::ScopedObject;

// Plays the media manager for tests: it answers requests as the knobs and catalogue files say and
// notes what it was asked. RunStandinMediaManager registers the handlers of kHandlers, then loops:
// wait for messages, act on new cue lines, report new lines of the drive's catalog. All of these
// steps share gState. Each granted media request adds an Allocation, and segment messages later
// find it by its position counted from 1, so entries must not be removed or reordered.
struct Allocation {
    MsgAddressO* jobManager = nullptr;
    UniqueT stream{}, backup{}, session{}, mid{};
};

struct State {
    std::string home;
    bool refuse = false, recordFail = false;
    bool updateFail = false;
    /* "drive null [BLOCK]": a real device manager's null drive, given and opened at the first
     * allocation and assigned to each plug-in that gets media */
    bool drive = false, driveStats = false, stranger = false;
    int32_t driveBlock = 0;
    bool hold = false, released = false; /* media requests wait for the cue "release" */
    // Each parked message carries a reference taken when it was parked, so it outlives its
    // handler; releaseHeld gives that reference back.
    std::vector<MsgMessageO*> held;
    int32_t devMgrId = 0;
    // Only ever appended to. The number in a cue is the index plus one: "segment 2" means
    // allocations[1].
    std::vector<Allocation> allocations;
    ListO* confirmed = nullptr; /* MEDMGR_SEGMENT_INFO sent as 6205 */
    // Counts the cue lines already acted on, so the cue file must only be appended to; a
    // rewritten, shorter file would have its new lines skipped.
    size_t cuesDone = 0;
    std::string catalog; /* a fake drive's catalog: each new line is a segment written */
    size_t catalogLines = 0;
    int records = 0;
};
State gState;

// The magic and format must belong to T, since the cast hides a mismatch from the compiler.
// Callers test the result for null before filling it.
template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

// Gives a field its own reference to an object that someone else also holds. When no reference
// could be taken the result is null, so a reply never carries a pointer it has no share in.
template <typename T> T* hold(T* object) {
    return object != nullptr && ObjIncRefCount(object) == 1 ? object : nullptr;
}

// Needs gState.home, so nothing may be noted before RunStandinMediaManager has set it.
void note(const std::string& line) {
    AppendLine(gState.home + "/standin-medmgr.rec", line);
}

std::string id(const UniqueT& u) {
    return UniqueToString(&u);
}

// Gives "machine:process", for example "channel:12" for an address of process 12 without a machine
// name, or "none" when the object is not an address.
std::string where(const MsgAddressO* a) {
    if (!ObjCheckType(a, MSG_ADDRESS_MAGIC))
        return "none";
    return std::string(a->machineName != nullptr ? a->machineName : "channel") + ":" +
           std::to_string(a->processId);
}

// Returns the first item with the wanted magic, or null when the list is null or has no such item.
// No reference is taken, so the result is good only while the list lives. The magic must be that
// of T, as the cast relies on it.
template <typename T> T* extension(ListO* list, uint32_t magic) {
    for (ListNodeO* n = list != nullptr ? list->first : nullptr; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, magic))
            return static_cast<T*>(n->item);
    return nullptr;
}

/* readKnobs - the knobs as they stand now (a test may write them after the start) */
void readKnobs() {
    std::istringstream in(ReadFile(gState.home + "/standin-medmgr.knobs"));
    gState.drive = gState.driveStats = gState.stranger = false; /* the drive's words as they stand */
    for (std::string word; in >> word;) {
        if (word == "devmgr")
            in >> gState.devMgrId;
        if (word == "catalog")
            in >> gState.catalog;
        // Words joined with "or" like this one stay set once read, except those the drive reset
        // above clears: taking "refuse" out of the file later does not undo it. The device manager
        // id and the catalog path likewise keep their last value when their word is gone.
        gState.refuse = gState.refuse || word == "refuse";
        gState.recordFail = gState.recordFail || word == "recordfail";
        gState.hold = gState.hold || word == "hold";
        gState.updateFail = gState.updateFail || word == "updatefail";
        // Two values follow the word: "drive null 512 stats" sets the block to 512 and then reads
        // "stats". The number may be left out only when nothing follows, because a failed number
        // read ends the loop.
        if (word == "drive") {
            std::string kind;
            in >> kind >> gState.driveBlock;
            gState.drive = kind == "null";
        }
        gState.driveStats = gState.driveStats || word == "stats";
        gState.stranger = gState.stranger || word == "stranger";
    }
}

// Parks, refuses or grants a media request. It runs a second time for a parked message, called by
// releaseHeld and not by the message wait, so it must depend on nothing but the message and
// gState.
int32_t mediaRequest(MsgMessageO* message, void*) {
    auto* r = static_cast<MedMgrMediaRequestO*>(message->body);
    if (!ObjCheckType(r, MEDMGR_MEDIA_REQUEST_MAGIC)) {
        note("request malformed");
        return eMsgWaitResultHandled;
    }
    readKnobs();
    // The hold knob stays set for good, so it is the released flag that lets requests through
    // after the cue. The knobs are read just before, so a "hold" written after the start already
    // parks this request.
    if (gState.hold && !gState.released) {
        note("held " + std::to_string(r->requestNumber));
        // The message is needed after this handler returns, so the parked entry takes a reference
        // of its own.
        ObjIncRefCount(message);
        gState.held.push_back(message);
        return eMsgWaitResultHandled;
    }
    auto* prio = extension<MedMgrRequestPriorityO>(r->extensions, MEDMGR_REQUEST_PRIORITY_MAGIC);
    auto* timeout = extension<MedMgrRequestTimeoutO>(r->extensions, MEDMGR_REQUEST_TIMEOUT_MAGIC);
    auto* media = extension<MedMgrJobMediaO>(r->extensions, MEDMGR_JOB_MEDIA_MAGIC);
    std::string mids;
    // Joins the ids with commas. A job media extension without a list leaves "jobmedia=" blank in
    // the note, while a request without the extension shows "none".
    for (ListNodeO* n = media != nullptr && media->mids != nullptr ? media->mids->first : nullptr;
         n != nullptr; n = n->next)
        mids += (mids.empty() ? "" : ",") + id(*ObjGetUnique(n->item));
    note("request " + std::to_string(r->requestNumber) + " job=" +
         std::to_string(UniqueGetSessionJobId(&r->sessionId)) + " type=" + std::to_string(r->requestType) +
         " session=" + id(r->sessionId) + " stream=" + id(r->streamId) + " backup=" + id(r->backupId) +
         " sender=" + where(r->sender) + " plugin=" + where(r->plugin) +
         " prio=" + (prio != nullptr ? std::to_string(prio->priority) : "none") +
         " timeout=" + (timeout != nullptr ? std::to_string(timeout->seconds) : "none") +
         " jobmedia=" + (media != nullptr ? mids : "none") + " groups=" + std::to_string(r->groupsRestrict) +
         " quota=" + std::to_string(r->quotaApplies) + " uid=" + std::to_string(r->userId) +
         " start=" + std::to_string(r->startPosition) + " end=" + std::to_string(r->endPosition) +
         " size=" + std::to_string(r->requiredSize));
    ScopedObject<MedMgrMediaAllocationO> a(
        make<MedMgrMediaAllocationO>(MEDMGR_MEDIA_ALLOCATION_MAGIC, MEDMGR_MEDIA_ALLOCATION_FORMAT));
    if (a.p == nullptr)
        return eMsgWaitResultHandled;
    a.p->plugin = hold(r->plugin);
    // A refusal adds no Allocation, so the numbers used by cues count granted requests only. Of
    // three requests with the second refused, the third would be allocation 2.
    if (gState.refuse) {
        a.p->text = StrDuplicateIntoPool("No media", MemGetDefaultPoolId());
        a.p->resultCode = 3;
    } else {
        Allocation made;
        // Segment messages go to this address long after the request is done, hence a separate
        // reference.
        made.jobManager = hold(message->source);
        made.stream = r->streamId;
        made.backup = r->backupId;
        made.session = r->sessionId;
        UniqueCreate(&made.mid);
        gState.allocations.push_back(made);
        // The device manager is process 4 unless the knobs name another. With the null drive the
        // hook's answer replaces either, and without a hook the id is 0.
        int32_t named = gState.devMgrId != 0 ? gState.devMgrId : 4;
        if (gState.drive)
            named = StandinDriveHook() != nullptr ? StandinDriveHook()(r, gState.driveStats, gState.stranger,
                                                                       gState.driveBlock, gState.home)
                                                  : 0;
        MsgAddressO* device = nullptr;
        MsgCreateAddress(&device, SysLocalMachineName(), named);
        a.p->success = 1;
        a.p->device = device;
        // The allocation is already in the vector, so the first grant gives 1. sendSegment later
        // sends the same number as Position, and the two have to agree.
        a.p->field5 = int32_t(gState.allocations.size()); /* the segment's position */
        a.p->field6 = 1;
        a.p->field7 = 1 << 20;
        a.p->field10 = r->requestType;
        a.p->field11 = r->streamId;
        a.p->field12 = made.mid;
        // The number noted here is the one a test puts in its cues to address this allocation.
        note("alloc " + std::to_string(gState.allocations.size()) + " mid=" + id(made.mid) +
             " stream=" + id(made.stream) + " backup=" + id(made.backup));
    }
    // Refusals and grants both leave through this send, so each request that got this far has
    // exactly one reply.
    MsgSendObject(message->source, MMGR_MEDIA_ALLOCATION_MSG, a.p);
    return eMsgWaitResultHandled;
}

// Reports a segment of the k-th allocation to the job manager that asked for it. Because k counts
// from 1, the 0 of a cue without a number, or a number beyond the grants, does nothing.
void sendSegment(size_t k, int32_t type, bool success) {
    if (k < 1 || k > gState.allocations.size())
        return;
    const Allocation& a = gState.allocations[k - 1];
    ScopedObject<MedMgrSegmentInfoO> s(
        make<MedMgrSegmentInfoO>(MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT));
    ScopedObject<MedMgrSegmentDataO> d(
        make<MedMgrSegmentDataO>(MEDMGR_SEGMENT_DATA_MAGIC, MEDMGR_SEGMENT_DATA_FORMAT));
    if (s.p == nullptr || d.p == nullptr)
        return;
    // Derived from k alone: allocation 3 gives Length 3000 and Position 3, for each segment
    // reported on it. Only the SegmentId differs from one report to the next.
    s.p->Length = 1000 * int64_t(k);
    s.p->MidId = a.mid;
    UniqueCreate(&s.p->SegmentId);
    s.p->StreamId = a.stream;
    s.p->BackupId = a.backup;
    s.p->SessionId = a.session;
    s.p->Position = int32_t(k);
    d.p->success = success ? 1 : 0;
    d.p->segment = hold(s.p);
    // Only successful segment reports are remembered. segmentList answers from this list, so
    // segments sent as bad or as failed streams never show up there.
    if (type == MMGR_SEGMENT_INFO_MSG && success)
        ListAddLastItem(gState.confirmed, s.p);
    MsgSendObject(a.jobManager, type, d.p);
}

// Serves both the add and the replace message with the same kind of reply; the message type in the
// note is what tells them apart. Of the retire and life entries only the first of each is noted.
int32_t backupRecord(MsgMessageO* message, void*) {
    auto* r = static_cast<MedMgrBackupRecordO*>(message->body);
    if (!ObjCheckType(r, MEDMGR_BACKUP_RECORD_MAGIC)) {
        note("record malformed");
        return eMsgWaitResultHandled;
    }
    auto* retire = r->retireList != nullptr ? extension<MedMgrRetireInfoO>(static_cast<ListO*>(r->retireList),
                                                                           MEDMGR_RETIRE_INFO_MAGIC)
                                            : nullptr;
    auto* life = extension<MedMgrIndexLifeO>(static_cast<ListO*>(r->extension), MEDMGR_INDEX_LIFE_MAGIC);
    note("record " + std::to_string(message->type) + " backup=" + id(r->backupId) +
         " incremental=" + std::to_string(r->isIncremental) + " archive=" + std::to_string(r->isArchive) +
         " tag=" + (r->tag != nullptr ? r->tag : "") +
         " retire=" + (retire != nullptr ? std::to_string(retire->RetireTime) : "none") +
         " gens=" + (retire != nullptr ? std::to_string(retire->Generations) : "none") +
         " life=" + (life != nullptr ? std::to_string(life->life) : "none") +
         " title=" + (r->jobName != nullptr ? r->jobName : ""));
    ScopedObject<MedMgrBackupRecordInfoO> info(
        make<MedMgrBackupRecordInfoO>(MEDMGR_BACKUP_RECORD_INFO_MAGIC, MEDMGR_BACKUP_RECORD_INFO_FORMAT));
    if (info.p == nullptr)
        return eMsgWaitResultHandled;
    std::string dir = gState.home + "/serverindex";
    // From the second record on the directory exists and the call fails, which is why its result
    // is not looked at.
    mkdir(dir.c_str(), 0700);
    // Counts up before use, so the paths run index-1, index-2 and so on. A record answered with
    // failure uses up a number too, and its reply still carries the path.
    std::string path = dir + "/index-" + std::to_string(++gState.records);
    info.p->success = gState.recordFail ? 0 : 1;
    info.p->indexPath = StrDuplicateIntoPool(path.c_str(), MemGetDefaultPoolId());
    // The record that came in goes back inside the reply, shared with the request, so it needs a
    // reference of its own.
    info.p->object = hold(r);
    MsgSendObject(message->source, MMGR_ADD_BACKUP_RECORD_RETURN_MSG, info.p);
    return eMsgWaitResultHandled;
}

// The note comes before the type check, so it counts the messages received and not the ids handed
// out.
int32_t backupId(MsgMessageO* message, void*) {
    auto* r = static_cast<MmgrBackupIdRequestO*>(message->body);
    note("backupid");
    ScopedObject<MmgrBackupIdResponseO> out(
        make<MmgrBackupIdResponseO>(MMGR_BACKUP_ID_RESPONSE_MAGIC, MMGR_BACKUP_ID_RESPONSE_FORMAT));
    if (out.p == nullptr || !ObjCheckType(r, MMGR_BACKUP_ID_REQUEST_MAGIC))
        return eMsgWaitResultHandled;
    UniqueT made{};
    UniqueCreate(&made);
    out.p->backupId = ObjUniqueNewInternal(&made);
    out.p->context = hold(r->context);
    MsgSendObject(message->source, MMGR_BACKUP_ID_RESPONSE_MSG, out.p);
    return eMsgWaitResultHandled;
}

// Only acknowledges the cut. The confirmed segments are left alone, so a later segment list still
// holds those past the position.
int32_t truncate(MsgMessageO* message, void*) {
    auto* r = static_cast<MmgrTruncateStreamO*>(message->body);
    if (!ObjCheckType(r, MMGR_TRUNCATE_STREAM_MAGIC))
        return eMsgWaitResultHandled;
    note("truncate " + std::to_string(r->position));
    ScopedObject<MedMgrSuccessReplyO> out(
        make<MedMgrSuccessReplyO>(MMGR_TRUNCATED_STREAM_MAGIC, MMGR_TRUNCATED_STREAM_FORMAT));
    if (out.p == nullptr)
        return eMsgWaitResultHandled;
    out.p->success = 1;
    out.p->context = hold(r->context);
    MsgSendObject(message->source, MMGR_TRUNCATED_STREAM_MSG, out.p);
    return eMsgWaitResultHandled;
}

// The session id is noted but does not filter: the reply lists every segment confirmed since the
// start, whatever session it belongs to.
int32_t segmentList(MsgMessageO* message, void*) {
    auto* r = static_cast<MmgrRequestSegmentListO*>(message->body);
    if (!ObjCheckType(r, MMGR_REQUEST_SEGMENT_LIST_MAGIC))
        return eMsgWaitResultHandled;
    note("seglist " + id(r->sessionId));
    ScopedObject<MedMgrListReplyO> out(
        make<MedMgrListReplyO>(MMGR_SEGMENT_LIST_MAGIC, MMGR_SEGMENT_LIST_FORMAT));
    if (out.p == nullptr)
        return eMsgWaitResultHandled;
    ListDuplicate(&out.p->list, gState.confirmed);
    out.p->context = hold(r->context);
    MsgSendObject(message->source, MMGR_SEGMENT_LIST_MSG, out.p);
    return eMsgWaitResultHandled;
}

// Gets no reply; the note is its only trace, and a body of another type leaves none.
int32_t indexWritten(MsgMessageO* message, void*) {
    auto* r = static_cast<MedMgrIndexWrittenO*>(message->body);
    if (ObjCheckType(r, MEDMGR_INDEX_WRITTEN_MAGIC))
        note("indexwritten " + std::to_string(r->size) + " " + id(r->mid) + " " +
             std::to_string(r->position) + " " + std::to_string(r->number));
    return eMsgWaitResultHandled;
}

/* answer - a "b;o;" reply of the kind with the request's context, to the sender */
void answer(MsgMessageO* message, int32_t type, uint32_t magic, const char* format, void* context,
            bool success = true) {
    ScopedObject<MedMgrSuccessReplyO> out(make<MedMgrSuccessReplyO>(magic, format));
    if (out.p == nullptr)
        return;
    out.p->success = success ? 1 : 0;
    out.p->context = hold(context);
    MsgSendObject(message->source, type, out.p);
}

// A malformed request is noted as such but not answered. A good one is answered only when it
// brings a context, so a sender that waits for the reply must pass one.
int32_t retire(MsgMessageO* message, void*) {
    auto* r = static_cast<MedMgrBackupRetireO*>(message->body);
    note("retire " +
         (ObjCheckType(r, MEDMGR_BACKUP_RETIRE_MAGIC) ? id(r->backupId) : std::string("malformed")));
    if (ObjCheckType(r, MEDMGR_BACKUP_RETIRE_MAGIC) && r->context != nullptr)
        answer(message, MMGR_BACKUP_RETIRE_REPLY_MSG, MEDMGR_BACKUP_RETIRE_REPLY_MAGIC,
               MEDMGR_BACKUP_RETIRE_REPLY_FORMAT, r->context);
    return eMsgWaitResultHandled;
}

/* ---- The scripted catalogue of stored backups ---- */

struct Stored {
    // The words of one catalogue line, split at blanks, so no path or job name may contain one.
    // Words missing at the end stay empty.
    std::string id, path, job, set;
};

/* catalogue - "backup ID PATH JOBNAME SET" lines of $HVHOME/standin-medmgr.catalogue */
std::vector<Stored> catalogue() {
    std::vector<Stored> out;
    for (const std::string& line : LinesStartingWith(gState.home + "/standin-medmgr.catalogue", "backup ")) {
        std::istringstream in(line);
        Stored s;
        std::string word;
        in >> word >> s.id >> s.path >> s.job >> s.set;
        out.push_back(s);
    }
    return out;
}

// The first line with the id wins. Ids are compared as text, so the file must spell them exactly
// as UniqueToString does. The static vector keeps the returned pointer valid after the return, but
// only until the next call refills it.
const Stored* storedById(const UniqueT& wanted) {
    static std::vector<Stored> all;
    all = catalogue();
    for (const Stored& s : all)
        if (s.id == id(wanted))
            return &s;
    return nullptr;
}

/* recordOf - the record of a stored backup: its id, job name, set, an empty stream map and one
 * retire entry of its own */
MedMgrBackupRecordO* recordOf(const Stored& s) {
    // The caller owns the new record. Only the id, job name and set come from the catalogue line;
    // the number, date and retire values below are the same for every backup.
    auto* r = make<MedMgrBackupRecordO>(MEDMGR_BACKUP_RECORD_MAGIC, MEDMGR_BACKUP_RECORD_FORMAT);
    if (r == nullptr)
        return nullptr;
    UniqueFromString(&r->backupId, s.id.c_str());
    r->jobName = StrDuplicateIntoPool(s.job.c_str(), MemGetDefaultPoolId());
    r->backupSet = StrDuplicateIntoPool(s.set.c_str(), MemGetDefaultPoolId());
    r->streamMap = ListNewFromPool(0, MemGetDefaultPoolId());
    r->id = 7;
    r->date = 1700000000;
    ListO* retire = ListNewFromPool(0, MemGetDefaultPoolId());
    ScopedObject<MedMgrRetireInfoO> entry(
        make<MedMgrRetireInfoO>(MEDMGR_RETIRE_INFO_MAGIC, MEDMGR_RETIRE_INFO_FORMAT));
    if (retire != nullptr && entry.p != nullptr) {
        entry.p->Generations = 5;
        entry.p->RetireTime = 1;
        ListAddLastItem(retire, entry.p);
    }
    r->retireList = retire;
    return r;
}

// An unknown backup is still answered, with success 0 and no path, so the requester does not wait
// in vain.
int32_t backupFile(MsgMessageO* message, void*) {
    auto* r = static_cast<MedMgrBackupFileRequestO*>(message->body);
    if (!ObjCheckType(r, MEDMGR_BACKUP_FILE_REQUEST_MAGIC))
        return eMsgWaitResultHandled;
    const Stored* s = storedById(r->backupId);
    note("backupfile " + id(r->backupId) + (s != nullptr ? " found" : " unknown"));
    ScopedObject<MedMgrBackupRecordInfoO> out(
        make<MedMgrBackupRecordInfoO>(MEDMGR_BACKUP_RECORD_INFO_MAGIC, MEDMGR_BACKUP_RECORD_INFO_FORMAT));
    if (out.p == nullptr)
        return eMsgWaitResultHandled;
    out.p->success = s != nullptr ? 1 : 0;
    if (s != nullptr)
        out.p->indexPath = StrDuplicateIntoPool(s->path.c_str(), MemGetDefaultPoolId());
    out.p->object = hold(r->context);
    MsgSendObject(message->source, MMGR_BACKUP_FILE_RETURN_MSG, out.p);
    return eMsgWaitResultHandled;
}

int32_t getRecord(MsgMessageO* message, void*) {
    auto* r = static_cast<MedMgrGetBackupRecordO*>(message->body);
    // The id is itself an object, and its type has to be checked before ObjGetUnique reads the
    // value out of it.
    if (!ObjCheckType(r, MEDMGR_GET_BACKUP_RECORD_MAGIC) || !ObjCheckType(r->id, OBJ_UNIQUE_MAGIC))
        return eMsgWaitResultHandled;
    const Stored* s = storedById(*ObjGetUnique(r->id));
    note("getrecord " + id(*ObjGetUnique(r->id)) + (s != nullptr ? " found" : " unknown"));
    ScopedObject<MedMgrGotBackupRecordO> out(
        make<MedMgrGotBackupRecordO>(MEDMGR_GOT_BACKUP_RECORD_MAGIC, MEDMGR_GOT_BACKUP_RECORD_FORMAT));
    if (out.p == nullptr)
        return eMsgWaitResultHandled;
    // The new record goes in without hold(), since its first reference passes to the reply;
    // another one would never be released. An unknown backup is shown by a null record alone.
    out.p->record = s != nullptr ? recordOf(*s) : nullptr;
    out.p->requester = hold(r->empty);
    MsgSendObject(message->source, MMGR_BACKUP_RECORD_MSG, out.p);
    return eMsgWaitResultHandled;
}

int32_t incrIndex(MsgMessageO* message, void*) {
    auto* r = static_cast<MedMgrIncrIndexRequestV2O*>(message->body);
    if (!ObjCheckType(r, MEDMGR_INCR_INDEX_REQUEST_V2_MAGIC))
        return eMsgWaitResultHandled;
    std::string set = r->backupSet != nullptr ? r->backupSet : "";
    note("incr job=" + std::to_string(r->jobId) + " set=" + set + " full=" + std::to_string(r->fullOnly) +
         " client=" + (r->client != nullptr ? r->client : ""));
    const Stored* found = nullptr;
    static std::vector<Stored> all;
    all = catalogue();
    // There is no break, so the last matching line wins. With two backups of the set "home" in the
    // file the second is used, as if it were the newer one. The fullOnly flag and the client are
    // noted but play no part in the choice.
    for (const Stored& s : all)
        if (s.set == set)
            found = &s;
    ScopedObject<MedMgrIncrIndexInfoO> out(
        make<MedMgrIncrIndexInfoO>(MEDMGR_INCR_INDEX_INFO_MAGIC, MEDMGR_INCR_INDEX_INFO_FORMAT));
    if (out.p == nullptr)
        return eMsgWaitResultHandled;
    out.p->found = found != nullptr ? 1 : 0;
    if (found != nullptr) {
        // found points into the vector filled above, so that vector must not be refilled before
        // the reply is built.
        out.p->record = recordOf(*found);
        out.p->indexPath = StrDuplicateIntoPool(found->path.c_str(), MemGetDefaultPoolId());
    }
    out.p->context = hold(r->context);
    MsgSendObject(message->source, MMGR_INCR_INDEX_INFO_MSG, out.p);
    return eMsgWaitResultHandled;
}

int32_t updateRecord(MsgMessageO* message, void*) {
    auto* r = static_cast<MedMgrUpdateBackupRecordO*>(message->body);
    if (!ObjCheckType(r, MEDMGR_UPDATE_BACKUP_RECORD_MAGIC))
        return eMsgWaitResultHandled;
    note("update backup=" + id(r->backupId) + " session=" + id(r->newSessionId) +
         " retire=" + std::to_string(r->retireTime) + " gens=" + std::to_string(r->generations) +
         " migrate=" + std::to_string(r->migrate) + " job=" + std::to_string(r->migrateJobId) +
         " instance=" + std::to_string(r->migrateInstance));
    // Read again so that "updatefail" written after the start counts for this very update. The
    // answer is all that changes: the catalogue file is not touched.
    readKnobs();
    answer(message, MMGR_BACKUP_RECORD_UPDATED_MSG, MEDMGR_BACKUP_RECORD_UPDATED_MAGIC,
           MEDMGR_BACKUP_RECORD_UPDATED_FORMAT, r->context, !gState.updateFail);
    return eMsgWaitResultHandled;
}

int32_t retireSession(MsgMessageO* message, void*) {
    auto* r = static_cast<MedMgrRetireSessionO*>(message->body);
    if (!ObjCheckType(r, MEDMGR_RETIRE_SESSION_MAGIC))
        return eMsgWaitResultHandled;
    note("retiresession backup=" + id(r->backupId) + " session=" + id(r->sessionId));
    answer(message, MMGR_SESSION_RETIRED_MSG, MEDMGR_SESSION_RETIRED_MAGIC, MEDMGR_SESSION_RETIRED_FORMAT,
           r->context);
    return eMsgWaitResultHandled;
}

// Only noted. The allocations of the departing job manager stay, so the numbers of the others do
// not shift.
int32_t exiting(MsgMessageO*, void*) {
    note("exiting");
    return eMsgWaitResultHandled;
}

/* catalogLines - a 6205 for the latest allocation for each segment the drive catalogued since */
void catalogued() {
    // Returns before counting, so lines written while no allocation exists are not lost; they are
    // reported once there is one.
    if (gState.catalog.empty() || gState.allocations.empty())
        return;
    size_t lines = LinesStartingWith(gState.catalog, "").size();
    // All new lines are credited to the latest allocation. With 2 lines reported and 5 in the
    // file, three segments go out and the counter ends at 5.
    for (; gState.catalogLines < lines; ++gState.catalogLines)
        sendSegment(gState.allocations.size(), MMGR_SEGMENT_INFO_MSG, true);
}

/* releaseHeld - the held media requests are answered, and later ones at once */
void releaseHeld() {
    // Has to come before the loop: otherwise mediaRequest would park each message again, growing
    // the vector while it is being walked.
    gState.released = true;
    for (MsgMessageO*& message : gState.held) {
        mediaRequest(message, nullptr);
        ObjRelease(&message);
    }
    gState.held.clear();
}

/* cues - the cue lines appended since the last look */
void cues() {
    std::vector<std::string> lines = LinesStartingWith(gState.home + "/standin-medmgr.cue", "");
    // The whole file is read at each look and the lines already done are skipped: with 3 lines and
    // cuesDone at 2 only the third is acted on.
    for (; gState.cuesDone < lines.size(); ++gState.cuesDone) {
        std::istringstream in(lines[gState.cuesDone]);
        std::string word;
        // Stays 0 for cues without a number, such as "release", and sendSegment ignores 0.
        size_t k = 0;
        in >> word >> k;
        // Both "segment" and "badsegment" send the segment message and differ in the success flag,
        // while "fail" sends the stream failure message for the same allocation.
        if (word == "segment")
            sendSegment(k, MMGR_SEGMENT_INFO_MSG, true);
        else if (word == "badsegment")
            sendSegment(k, MMGR_SEGMENT_INFO_MSG, false);
        else if (word == "fail")
            sendSegment(k, MMGR_STREAM_FAILED_MSG, false);
        else if (word == "die")
            _exit(0);
        else if (word == "release")
            releaseHeld();
    }
}

struct Handler {
    int32_t type;
    MsgWaitHandlerT handler;
};

// A message type gets a handler only through a row here, since the start-up loop registers exactly
// these. Two rows share backupRecord.
const Handler kHandlers[] = {
    {MMGR_MEDIA_REQUEST_MSG, mediaRequest},         {MMGR_ADD_BACKUP_RECORD_MSG, backupRecord},
    {MMGR_REPLACE_BACKUP_RECORD_MSG, backupRecord}, {MMGR_BACKUP_ID_REQUEST_MSG, backupId},
    {MMGR_TRUNCATE_STREAM_MSG, truncate},           {MMGR_REQUEST_SEGMENT_LIST_MSG, segmentList},
    {MMGR_INDEX_WRITTEN_MSG, indexWritten},         {MMGR_BACKUP_RETIRE_MSG, retire},
    {DEVMGR_JOBMGR_EXITING_MSG, exiting},           {MMGR_BACKUP_FILE_REQUEST_MSG, backupFile},
    {MMGR_GET_BACKUP_RECORD_MSG, getRecord},        {MMGR_INCR_INDEX_REQUEST_MSG, incrIndex},
    {MMGR_UPDATE_BACKUP_RECORD_MSG, updateRecord},  {MMGR_RETIRE_SESSION_MSG, retireSession},
};

} // namespace

StandinDriveFn& StandinDriveHook() {
    static StandinDriveFn hook = nullptr;
    return hook;
}

std::string StandinMediaManagerProgram() {
    return ProgramStanza("Media Manager", "bin/medmgr.sh");
}

std::string StandinMediaManagerStartOfDay(int runOrder) {
    return StartOfDayStanza("Media Manager", runOrder, true);
}

// Returns 10 when it cannot join the machine. After that it never returns: it ends by a kill or by
// the cue "die", which exits with 0.
int RunStandinMediaManager(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE,
                            "Stand-in media manager", PROC_TAG_END))
        return 10;
    const char* home = getenv("HVHOME");
    gState.home = home != nullptr ? home : ".";
    // Written before the ready message below, so a test that has seen the service become ready
    // finds the pid there.
    WriteFile(gState.home + "/standin-medmgr.pid", std::to_string(getpid()) + "\n");
    readKnobs();
    // Must exist before the handlers are registered, as sendSegment adds to it and segmentList
    // copies from it.
    gState.confirmed = ListNewFromPool(0, MemGetDefaultPoolId());
    // Registered before ready is sent, so a request that follows at once already finds its
    // handler.
    for (const Handler& h : kHandlers)
        MsgWaitAddHandler(h.type, h.handler, nullptr);
    ProcSendSODReady(1);
    /* The process manager's kill ends the wait (its default handler exits the process). */
    for (;;) {
        // A new timeout each round bounds the wait, so the cue file is looked at even when no
        // message comes. It is released at once, or the endless loop would pile them up.
        TimeTimeoutO* tick = nullptr;
        TimeCreateAndSetTimeout(&tick, 0, 100);
        MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return 0; }, nullptr, tick);
        ObjRelease(&tick);
        // Cues come first: a "release" may create the first allocation, which catalogued() can
        // then use in the same round.
        cues();
        catalogued();
    }
}

} // namespace hvtest
