/*
 * NAME
 *      medrepbackups - the report tables Segments and BackupRecords (see medrepbackups.h)
 *
 * DESCRIPTION
 *      Segments fills a segment record and an index record by two fill functions that know
 *      the same field names. BackupRecords works by local field id, mapped once at Init, so
 *      a record is filled without comparing names.
 */
#include "medrepbackups.h"

#include <optional>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/unique.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repfields.h"
#include "database.h"
#include "medtables.h"

// Feeds two report tables to the report engine, one record per call, between an Init that builds a
// context and an Exit that gives it up. Segments takes a snapshot of segments and backup indexes
// at Init and walks it, filling fields by name. BackupRecords reads the database in batches as
// records are asked for and fills fields through ids mapped at Init, so the field list must keep
// its order between the calls. The context carries all state from call to call; what is remembered
// for one record, such as its expiry, lives only in the call.
HV_TRACE_MODULE("MEDREPBK")

namespace {

using medrep::is;

const char* const kUnsupported = "Segments data grabber given unsupported field '%s'";

/* fillSession - the three numbers of a session id; false when the name is none of them */
bool fillSession(RepRecordFieldO* value, const UniqueT& session, const char* name) {
    // Both fill functions try this before their own names, so a session field reads the same for a
    // segment and for an index; false only means that the search goes on.
    if (is(name, "JobDefinitionId"))
        medrep::setInteger(value, int32_t(UniqueGetSessionJobId(&session)));
    else if (is(name, "InstanceId"))
        medrep::setInteger(value, int32_t(UniqueGetSessionInstance(&session)));
    else if (is(name, "PhaseId"))
        medrep::setInteger(value, UniqueGetSessionPhase(&session));
    else
        return false;
    return true;
}

/* expiryField - which of the three expiry fields the name is: 1, 2, 3, or 0 */
int expiryField(const char* name) {
    // The number also tells the caller how to show the time: 1 as a system time, 2 as a date, 3 as
    // a time of day. With 0 the caller goes on to other names.
    return is(name, "SegmentExpirySysTime") ? 1
           : is(name, "SegmentExpiryDate")  ? 2
           : is(name, "SegmentExpiryTime")  ? 3
                                            : 0;
}

/* RepSegmentsFillRecordNode - one field of a segment; expiry looked up once per record */
bool fillSegment(RepRecordFieldO* value, const MedMgrSegmentInfoO* s, const char* name,
                 std::optional<std::pair<bool, int32_t>>& expiry) {
    ModuleTrace(1, 0, TRACE_VERBOSE, "RepSegmentsFillRecordNode(): field '%s'", name);
    if (int which = expiryField(name)) {
        // An empty optional means not looked up yet. After that, first says whether the backup was
        // found and second holds the time, so a report with all three expiry fields costs one
        // database lookup, and a report with none costs nothing.
        if (!expiry) {
            int32_t time = 0;
            bool found = RepSegmentExpiry(s, &time) == 1;
            expiry = std::make_pair(found, time);
        }
        // Only a failed lookup gives the unknown state. A time of 0, for a backup that does not
        // expire, still goes to the setters.
        if (!expiry->first)
            medrep::setState(value, REP_STATE_UNKNOWN);
        else if (which == 1)
            medrep::setSysTime(value, expiry->second);
        else if (which == 2)
            medrep::setDate(value, expiry->second);
        else
            medrep::setTimeOfDay(value, expiry->second);
        return true;
    }
    if (fillSession(value, s->SessionId, name))
        return true;
    if (is(name, "MediaID"))
        medrep::setUnique(value, s->MidId);
    else if (is(name, "BackupId"))
        medrep::setUnique(value, s->BackupId);
    else if (is(name, "SessionId"))
        medrep::setUnique(value, s->SessionId);
    else if (is(name, "SegmentId"))
        medrep::setUnique(value, s->SegmentId);
    else if (is(name, "Length"))
        medrep::setInt64(value, s->Length);
    else if (is(name, "Offset"))
        medrep::setInt64(value, s->Offset);
    else if (is(name, "Position"))
        medrep::setInteger(value, s->Position);
    else
        return false;
    return true;
}

/* RepIndexFillRecordNode - one field of an index record */
bool fillIndex(RepRecordFieldO* value, const MedMgrBackupIndexO* x, const char* name) {
    ModuleTrace(2, 0, TRACE_VERBOSE, "RepIndexFillRecordNode(): field '%s'", name);
    // An index record has no expiry, but the fields are still accepted and marked as not
    // applicable; returning false would report them as unsupported and spoil a report that mixes
    // both kinds of record.
    if (expiryField(name) != 0) {
        medrep::setState(value, REP_STATE_NA);
        return true;
    }
    if (fillSession(value, x->SessionId, name))
        return true;
    if (is(name, "MediaID"))
        medrep::setUnique(value, x->Mid);
    else if (is(name, "BackupId") || is(name, "SegmentId"))
        medrep::setUnique(value, x->BackupId);
    else if (is(name, "SessionId"))
        medrep::setUnique(value, x->SessionId);
    else if (is(name, "Length"))
        medrep::setInt64(value, x->Size);
    else if (is(name, "Offset"))
        medrep::setInt64(value, -1);
    else if (is(name, "Position"))
        medrep::setInteger(value, x->Position);
    else
        return false;
    return true;
}

/* ---- BackupRecords ---- */

enum BackupField {
    // The ids start at 0, so a negative number is free to mean "no such field". A new field needs
    // an id here, a name in kBackupFields and a case in fillBackup(); without the case, asking for
    // it ends in ProcCrash.
    kClientName,
    kPlugin,
    kJobDefinitionId,
    kBackupId,
    kTitle,
    kSessionId,
    kBackupSysTime,
    kBackupDate,
    kBackupTime,
    kSelSetName,
    kIncremental,
};

// The end is marked by the null name and not by the id, since 0 is also the id of kClientName.
const RepDGIdPair kBackupFields[] = {{kClientName, "clientname"},
                                     {kPlugin, "plugin"},
                                     {kJobDefinitionId, "jobdefinitionid"},
                                     {kBackupId, "backupid"},
                                     {kTitle, "title"},
                                     {kSessionId, "sessionid"},
                                     {kBackupSysTime, "backupsystime"},
                                     {kBackupDate, "backupdate"},
                                     {kBackupTime, "backuptime"},
                                     {kSelSetName, "selsetname"},
                                     {kIncremental, "incremental"},
                                     {0, nullptr}};

/* fillBackup - one field of a backup by its local id; false for an id outside the table. The
 * date and time of day come from the record's one moment. */
bool fillBackup(RepRecordFieldO* value, const MedMgrBackupRecordO* b, int32_t id,
                medrep::LocalMoment& moment) {
    switch (id) {
    case kClientName:
        medrep::setText(value, b->client);
        break;
    case kPlugin:
        medrep::setText(value, b->pluginName);
        break;
    case kJobDefinitionId:
        medrep::setInteger(value, b->jobId);
        break;
    case kBackupId:
        medrep::setUnique(value, b->backupId);
        break;
    case kTitle:
        medrep::setText(value, b->jobName);
        break;
    case kSessionId:
        medrep::setUnique(value, b->sessionId);
        break;
    case kBackupSysTime:
        medrep::setSysTime(value, b->date);
        break;
    case kBackupDate:
        medrep::setDate(value, b->date, &moment);
        break;
    case kBackupTime:
        medrep::setTimeOfDay(value, b->date, &moment);
        break;
    case kSelSetName:
        medrep::setText(value, b->backupSet);
        break;
    case kIncremental:
        medrep::setBoolean(value, b->isIncremental != 0);
        break;
    default:
        // Ids come from kBackupFields, so getting here means that the table and the switch no
        // longer agree. The return covers the case that ProcCrash comes back.
        ModuleTrace(3, 1, TRACE_ALWAYS, "Asked for unknown field id %ld", long(id));
        ProcCrash(0);
        return false;
    }
    return true;
}

/* nextBackup - the first record of the current batch, reading the next batch when it is used
 * up: 1 with the record held in *record, 2 when all were read, 0 when a read failed */
int32_t nextBackup(RepBackupRecordsContextO* c, void** record) {
    // The batch is used up by taking records off its front, so an empty list means the same as no
    // list: time to read on. The staged context remembers how far the reading got.
    if (c->batch == nullptr || c->batch->first == nullptr) {
        ModuleTrace(4, 0, TRACE_VERBOSE, "Need more backup records");
        // The used-up list is released before its pointer is handed out to be filled again.
        ObjRelease(&c->batch);
        if (MedDbGetBackupRecords(&c->batch, c->staged, MEDREP_BACKUP_BATCH) != 1) {
            ModuleTrace(5, 1, TRACE_ALWAYS, "Failed to get next records from the backup database");
            return 0;
        }
        // A successful read that leaves no list is the normal end, which is kept apart from the
        // failed read above so that the report does not end early without notice.
        if (c->batch == nullptr) {
            ModuleTrace(6, 0, TRACE_NORMAL, "Returned all backup-records");
            return eRDGRNoMoreRecords;
        }
    }
    // A batch that arrives as an empty list also counts as the end.
    return medrep::takeFirst(c->batch, record) != nullptr ? 1 : eRDGRNoMoreRecords;
}

} // namespace

extern "C" {

// Works out when a segment's data expires from the retire list of its backup. Returns 0 when an
// argument is null or the backup is not found, and 1 otherwise, with *expiry set to the time or to
// 0 for never. Callers must therefore check the result before they read 0 as never.
int32_t RepSegmentExpiry(const MedMgrSegmentInfoO* segment, int32_t* expiry) {
    if (segment == nullptr || expiry == nullptr)
        return 0;
    *expiry = 0;
    hv::ScopedObject<MedMgrBackupRecordO> backup;
    if (MedDbFindBackup(backup.out(), &segment->BackupId) != 1 || backup.p == nullptr)
        return 0;
    // A backup without a retire list has nothing to expire it, so this is a success with *expiry
    // still 0.
    if (!ObjCheckType(backup.p->retireList, LIST_MAGIC))
        return 1;
    int32_t latest = 0;
    for (ListNodeO* e = static_cast<ListO*>(backup.p->retireList)->first; e != nullptr; e = e->next) {
        if (!ObjCheckType(e->item, MEDMGR_RETIRE_INFO_MAGIC))
            continue;
        auto* entry = static_cast<MedMgrRetireInfoO*>(e->item);
        // One such entry settles the matter wherever it stands in the list. *expiry has not been
        // touched since it was cleared, so leaving here reports 0.
        if (entry->RetireTime == 0 || entry->RetireTime == -1)
            return 1; /* kept for ever: Never, whatever the dated entries say */
        // Only entries with Generations of -1 count by date, and the latest wins: times 100 and
        // 200 with -1 and 300 with 3 generations give 200. When no entry qualifies, the result
        // stays 0, the same as never.
        if (entry->Generations == -1 && entry->RetireTime > latest)
            latest = entry->RetireTime;
    }
    *expiry = latest;
    return 1;
}

// Reads both tables in full, so the later calls walk a fixed list and do not see changes made to
// the database in the meantime. Segments are added first and indexes after them, which is also the
// order in the report.
int32_t RepSegmentsInit(void** context, RepDGParamsO*) {
    ModuleTrace(10, 0, TRACE_NORMAL, "RepSegmentsInit");
    auto* c = medrep::newContext<RepSegmentsContextO>(context, REP_SEGMENTS_CONTEXT_MAGIC,
                                                      REP_SEGMENTS_CONTEXT_FORMAT);
    if (c == nullptr)
        return 0;
    c->snapshot = ListNewFromPool(0, MemGetDefaultPoolId());
    ListO* list = c->snapshot;
    // The walk over the index table takes a callback with a plain 1 or 0, so the list's result is
    // turned into that.
    auto add = [list](void* record) { return ListAddLastItem(list, record) == 1 ? 1 : 0; };
    // The steps depend on the order of the tests: nothing is scanned without a list, and indexes
    // are added only after the segments. A database without an index table is accepted and gives a
    // report of segments alone, but a walk that fails drops the whole context, so no partial
    // snapshot is reported.
    if (list == nullptr ||
        ScanSegmentsTable(
            [](void* record, void* into) { return ListAddLastItem(static_cast<ListO*>(into), record); },
            list) != 1 ||
        (MedDbTable(MEDDB_TABLE_BACKUP_INDEX) != nullptr &&
         !MedDbWalk(MEDDB_TABLE_BACKUP_INDEX, "Id", add))) {
        ObjRelease(&c);
        return 0;
    }
    *context = c;
    return 1;
}

int32_t RepSegmentsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    ModuleTrace(11, 0, TRACE_VERBOSE, "RepSegmentsGiveRecord");
    if (!ObjCheckType(context, REP_SEGMENTS_CONTEXT_MAGIC))
        return 0;
    auto* c = static_cast<RepSegmentsContextO*>(context);
    // Declared inside the call so that it lasts for one record; kept any longer, it would show one
    // segment's expiry on the next.
    std::optional<std::pair<bool, int32_t>> expiry;
    // Takes the item at c->current in the snapshot and fills the record from it, so the position
    // survives between calls in the context while the lambdas only decide which items are accepted
    // and how one field is filled.
    int32_t given = medrep::giveListRecord(
        record, params, c->snapshot, &c->current,
        [](void* item) {
            return ObjCheckType(item, MEDMGR_SEGMENT_INFO_MAGIC) ||
                   ObjCheckType(item, MEDMGR_BACKUP_INDEX_MAGIC);
        },
        {"Bad segment info object in Segments data grabber", kUnsupported},
        [&expiry](RepRecordFieldO* value, void* item, const char* name) {
            // The snapshot mixes two kinds of object, so the kind is checked for each field before
            // the cast. The check above lets no third kind through, which is what makes the second
            // cast valid.
            if (ObjCheckType(item, MEDMGR_SEGMENT_INFO_MAGIC))
                return fillSegment(value, static_cast<MedMgrSegmentInfoO*>(item), name, expiry);
            return fillIndex(value, static_cast<MedMgrBackupIndexO*>(item), name);
        });
    if (given == eRDGRNoMoreRecords)
        ModuleTrace(12, 0, TRACE_NORMAL, "RepSegmentsGiveRecord(): finished.");
    return given;
}

void RepSegmentsExit(void** context, RepDGParamsO*) {
    ModuleTrace(13, 0, TRACE_NORMAL, "RepSegmentsExit");
    // A context of another kind is left alone without a word, whereas RepBackupRecordsExit()
    // treats that as a fatal error.
    if (context != nullptr && ObjCheckType(*context, REP_SEGMENTS_CONTEXT_MAGIC))
        ObjRelease(context);
}

int32_t RepSegmentsGiveFields(ListO** list) {
    return medrep::giveFields(list, "segments", "segments");
}

int32_t RepBackupRecordsInit(void** context, RepDGParamsO* params) {
    auto* c = medrep::newContext<RepBackupRecordsContextO>(context, REP_BACKUP_RECORDS_CONTEXT_MAGIC,
                                                           REP_BACKUP_RECORDS_CONTEXT_FORMAT);
    if (c == nullptr)
        return 0;
    // The names are turned into ids in the order of the field list: title, plugin becomes 4, 1.
    // RepBackupRecordsGiveRecord() depends on that order, because it takes the ids one after
    // another and does not look at names.
    if (params == nullptr || RepDGIdArrayFromFieldList(&c->ids, kBackupFields, params->fields) != 1) {
        ModuleTrace(20, 1, TRACE_ALWAYS, "Failed to convert fields list to array of local field id's");
        ObjRelease(&c);
        return 0;
    }
    // Opens the staged reading without fetching records; the first batch is read when the first
    // record is asked for.
    if (MedDbBackupRecordsContextNew(&c->staged) != 1 || c->staged == nullptr) {
        ModuleTrace(21, 1, TRACE_ALWAYS, "Failed to init staged retrieval of backup records");
        ObjRelease(&c);
        return 0;
    }
    ModuleTrace(22, 0, TRACE_NORMAL, "Initialized backup records data grabber OK");
    *context = c;
    return 1;
}

int32_t RepBackupRecordsGiveRecord(RepRecordO* record, void* context, RepDGParamsO* params) {
    if (!ObjCheckType(context, REP_BACKUP_RECORDS_CONTEXT_MAGIC) || record == nullptr)
        return 0;
    auto* c = static_cast<RepBackupRecordsContextO*>(context);
    // The record taken off the batch belongs to this call, and the holder releases it on whichever
    // return is taken.
    hv::ScopedObject<void> held;
    int32_t next = nextBackup(c, held.out());
    // Passes on both the end of the records and a failed read as they are, so the caller can tell
    // them apart.
    if (next != 1)
        return next;
    auto* backup = static_cast<MedMgrBackupRecordO*>(held.p);
    const auto* ids = static_cast<const int32_t*>(c->ids.data);
    // The array keeps its size in bytes, so 12 bytes make three ids; without data the count is 0
    // and the first field is refused.
    size_t count = c->ids.data != nullptr ? size_t(c->ids.size) / sizeof(int32_t) : 0;
    // Moves on by one with each field filled, which pairs the n-th field of the record with the
    // n-th id.
    size_t at = 0;
    // Shared by the fields of this record, so its date and its time of day are taken from the same
    // conversion.
    medrep::LocalMoment moment;
    bool filled = medrep::fillFields(record, params, [&](RepRecordFieldO* value, const char*) {
        // The index is checked before the array is read, and a negative id is refused here so that
        // it does not reach the crash in fillBackup().
        if (at >= count || ids[at] < 0) /* more fields than were mapped at Init */
            return false;
        return fillBackup(value, backup, ids[at++], moment);
    });
    // One field that cannot be filled fails the whole record. The backup has already left the
    // batch by then, so another call would go on with the next one.
    if (!filled) {
        ModuleTrace(23, 1, TRACE_ALWAYS, "Failed to fill one field of a backup-record record");
        return 0;
    }
    return 1;
}

void RepBackupRecordsExit(void** context, RepDGParamsO*) {
    if (context == nullptr || !ObjCheckType(*context, REP_BACKUP_RECORDS_CONTEXT_MAGIC)) {
        ModuleTrace(30, 1, TRACE_ALWAYS, "No context object!");
        ProcCrash(0);
        return;
    }
    auto* c = static_cast<RepBackupRecordsContextO*>(*context);
    // The staged context has a release function of its own, which must run while the report
    // context still holds the pointer. It is tested for null first because it is set only late in
    // Init.
    if (c->staged != nullptr)
        MedDbBackupRecordsContextFree(&c->staged);
    ObjRelease(context);
    ModuleTrace(31, 0, TRACE_NORMAL, "Cleaned up backup records data grabber");
}

int32_t RepBackupRecordsGiveFields(ListO** list) {
    return medrep::giveFields(list, "backuprecords", "backuprecords");
}

} /* extern "C" */
