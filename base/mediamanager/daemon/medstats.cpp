/*
 * medstats - the media manager's statistics records (see medstats.h).
 *
 * The state is set once at start-up and never re-announced: a statistics manager that was
 * not reachable then leaves the process without statistics until it restarts. Records are
 * report records made blank from the table's field list and filled by position; the field
 * names are those of the fields files. Records queued on a request live as long as its
 * queue entry.
 */
#include "medstats.h"

#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/sys.h"
#include "core/unique.h"
#include "hv/tracemodule.h"
#include "mediamanager/medmedia.h"
#include "medutil.h"
#include "reports/repfields.h"
#include "reports/repvalues.h"
#include "stats/statrecords.h"

// Builds report records for three tables and hands them to the local statistics manager. Every
// entry point depends on gEnabled, which is set only after each table's field list has been loaded
// and announced. Request events are built when they happen but wait on the entry's statistics list
// until MedMgrStatsPostRequest drains it, while transfers and capacities are built, posted and
// released within one call. Values are stored through put by bare position, so the numbers used
// here must keep step with the order of the fields files.
HV_TRACE_MODULE("MEDSTATS")

namespace {

/* One table: its field list (owned), the id the statistics manager gave it, its name. */
struct Table {
    // Used for loading the fields, for announcing and for each post, so all three refer to the
    // same table.
    const char* name;
    const char* loadFailure;
    const char* announceFailure;
    ListO* fields = nullptr;
    // Filled in by StatAnnounceRecords and passed back with each post; 0 until the table is
    // announced.
    int32_t announceId = 0;
};

Table gRequests{"mediarequests", "Cannot load media request fields", "Error setting up media request stats."};
Table gTransfers{"mediatransfers", "Cannot load media transfer fields",
                 "Error setting up media transfer stats."};
Table gCapacities{"mediacapacities", "Cannot load media capacity fields",
                  "Error setting up media capacity stats."};
// False until MedMgrStatsInitialize succeeds, so earlier calls queue and post nothing and return
// 0.
bool gEnabled = false;

struct Text {
    const char* text;
    int32_t locale;
};
// Indexed directly by the MEDMGR_STATS_ values, so the order must follow that enum:
// MEDMGR_STATS_STARTED is 5 and picks "Started", 2388. A new event needs an entry here and a new
// upper bound in MedMgrStatsRequestEvent.
const Text kEvents[] = {
    {"Received", 2383},          {"Completed", 2384}, {"On hold", 2385},  {"Off hold", 2386},
    {"Aborted", 2387},           {"Started", 2388},   {"Rejected", 2389}, {"Priority increased", 2390},
    {"Priority decreased", 2391}};
// Indexed by the kind given to MedMgrStatsTransfer, whose check allows 0 to 6 for these seven
// entries; kind 2 picks "Label".
const Text kTransfers[] = {{"Read", 2392},      {"Write", 2393}, {"Label", 2394},     {"Blank", 2395},
                           {"Asf Mount", 2396}, {"Scan", 2397},  {"Load Index", 2398}};

/* put - value n (from 1) of the record becomes the object, which the record takes */
void put(RepRecordO* record, int32_t n, void* value) {
    ListNodeO* node = nullptr;
    // A null record or a position past the field list drops the value but still releases it, so
    // callers can pass a new object straight in and never clean up. Position 6 on a five-field
    // record, for example, is ignored without a trace.
    if (record == nullptr || ListGetNthNode(&node, record->values, n) != 1 || node->item == nullptr) {
        ObjRelease(&value);
        return;
    }
    auto* field = static_cast<RepRecordFieldO*>(node->item);
    // The blank record may already hold a value here, which would leak if the pointer were simply
    // overwritten.
    ObjRelease(&field->value);
    field->value = value;
    field->state = 0;
}

/* The job's media request an entry holds, or null for operator requests. */
MedMgrMediaRequestO* jobRequest(MedMgrRequestO* entry) {
    // The type check has to come before the cast, because static_cast does not verify what details
    // really holds.
    return entry != nullptr && ObjCheckType(entry->details, MEDMGR_MEDIA_REQUEST_MAGIC)
               ? static_cast<MedMgrMediaRequestO*>(entry->details)
               : nullptr;
}

/* putJob - from position n: the session id (invalid when none), its job id, its instance
 * and the request number */
void putJob(RepRecordO* record, int32_t n, const MedMgrMediaRequestO* request) {
    // Works on a copy because the request is const and UniqueInvalidate changes the id it is
    // given.
    UniqueT session = request->sessionId;
    bool valid = !UniqueIsInvalid(&session);
    if (!valid)
        UniqueInvalidate(&session);
    // Four consecutive positions are filled: n = 2 covers 2 to 5 of a request record, n = 4 covers
    // 4 to 7 of a transfer record. Without a valid session the job id and instance are 0, but the
    // request number is still recorded.
    put(record, n, ObjUniqueNewInternal(&session));
    put(record, n + 1, ObjIntegerNew(valid ? int32_t(UniqueGetSessionJobId(&session)) : 0));
    put(record, n + 2, ObjIntegerNew(valid ? int32_t(UniqueGetSessionInstance(&session)) : 0));
    put(record, n + 3, ObjIntegerNew(request->requestNumber));
}

// Only loads the fields; the statistics manager is not involved until announce. After a failed
// load the list may remain on the table, but gEnabled stays false and no record is made from it.
bool setUp(Table& table) {
    ObjRelease(&table.fields);
    table.fields = ListNewFromPool(0, MemGetDefaultPoolId());
    if (table.fields == nullptr || RepLoadTableFields(table.name, table.fields, 0) != 1) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s", table.loadFailure);
        return false;
    }
    return true;
}

bool announce(Table& table) {
    if (StatAnnounceRecords(&table.announceId, table.fields, table.name, SysLocalMachineName(), 50) == 1)
        return true;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s", table.announceFailure);
    return false;
}

} // namespace

extern "C" {

int32_t MedMgrStatsInitialize(void) {
    // The chain stops at the first failure, and all three lists are loaded before anything is
    // announced. If announcing the transfers fails, the requests table has already been announced,
    // yet gEnabled stays false and none of its records are sent.
    gEnabled = setUp(gRequests) && setUp(gTransfers) && setUp(gCapacities) && announce(gRequests) &&
               announce(gTransfers) && announce(gCapacities);
    if (gEnabled)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Stats setup OK. Stats collector will accept our records");
    return gEnabled ? 1 : 0;
}

int32_t MedMgrStatsRequestEvent(MedMgrRequestO* entry, int32_t event) {
    MedMgrMediaRequestO* request = jobRequest(entry);
    // The request is non-null only for a non-null entry, so entry can be used freely below. The
    // range check guards the index into kEvents.
    if (!gEnabled || request == nullptr || event < 0 || event > MEDMGR_STATS_PRIORITY_DECREASED)
        return 0;
    // Anything other than a list, including nothing at all, is replaced by a new empty list; later
    // events find that list and append to it.
    if (!ObjCheckType(entry->statistics, LIST_MAGIC)) {
        ObjRelease(&entry->statistics);
        entry->statistics = ListNewFromPool(0, MemGetDefaultPoolId());
    }
    RepRecordO* record = RepMakeBlankRecord(gRequests.fields, 0);
    if (record == nullptr || entry->statistics == nullptr) {
        ObjRelease(&record);
        return 0;
    }
    // The time is that of the event, not of the later post.
    put(record, 1, ObjIntegerNew(MedUtilTimeNow()));
    putJob(record, 2, request);
    put(record, 6, ObjStringNew(LocaleGetStaticString(kEvents[event].text, kEvents[event].locale)));
    // No release follows, because the list now holds the record until MedMgrStatsPostRequest pops
    // it.
    ListPushLastItemInternal(static_cast<ListO*>(entry->statistics), reinterpret_cast<void**>(&record));
    return 1;
}

void MedMgrStatsPostRequest(MedMgrRequestO* entry) {
    auto* queued = entry != nullptr && ObjCheckType(entry->statistics, LIST_MAGIC)
                       ? static_cast<ListO*>(entry->statistics)
                       : nullptr;
    void* record = nullptr;
    // Popping from the front posts the events in the order they were queued and leaves the list
    // empty but still on the entry.
    while (queued != nullptr && ListPopFirstItemInternal(queued, &record) == 1) {
        // With statistics disabled the post is skipped and the record just released. A failed post
        // is traced and the record is not queued again, so one failure does not hold up the rest.
        if (gEnabled &&
            StatPostRecord(gRequests.announceId, record, gRequests.name, SysLocalMachineName()) != 1)
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media request record not posted");
        ObjRelease(&record);
    }
}

int32_t MedMgrStatsTransfer(MedMgrRequestO* entry, int32_t kind, int64_t length) {
    MedMgrMediaRequestO* request = jobRequest(entry);
    if (!gEnabled || request == nullptr || kind < 0 || kind > 6)
        return 0;
    RepRecordO* record = RepMakeBlankRecord(gTransfers.fields, 0);
    if (record == nullptr)
        return 0;
    put(record, 1, ObjIntegerNew(entry->received));
    // Position 2, listed as the start time in the header, comes from word17.
    put(record, 2, ObjIntegerNew(entry->word17));
    put(record, 3, ObjIntegerNew(MedUtilTimeNow()));
    putJob(record, 4, request);
    put(record, 8, ObjStringNew(LocaleGetStaticString(kTransfers[kind].text, kTransfers[kind].locale)));
    // A 64-bit object is needed because a length such as 3000000000 bytes does not fit in an
    // int32_t.
    put(record, 9, ObjInt64New(length));
    // The record is still owned here after posting, so the outcome is saved first and the record
    // released either way.
    bool posted = StatPostRecord(gTransfers.announceId, record, gTransfers.name, SysLocalMachineName()) == 1;
    ObjRelease(&record);
    return posted ? 1 : 0;
}

int32_t MedMgrStatsCapacity(const char* name, int32_t deviceType, int64_t capacity, int64_t available) {
    // Traced before the gEnabled check, so calls show up even when statistics are off. A null name
    // becomes an empty string because %s must not be given a null pointer.
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "MedMgrStatsCapacity:'%s', type=%ld, capacity=%lld, avail=%lld",
                name != nullptr ? name : "", long(deviceType), static_cast<long long>(capacity),
                static_cast<long long>(available));
    if (!gEnabled)
        return 0;
    RepRecordO* record = RepMakeBlankRecord(gCapacities.fields, 0);
    if (record == nullptr)
        return 0;
    put(record, 1, ObjIntegerNew(MedUtilTimeNow()));
    put(record, 2, ObjStringNew(name != nullptr ? name : ""));
    // A device type without a name is recorded as an empty string, so the position is still
    // filled.
    const char* type = MedUtilDeviceTypeName(deviceType);
    put(record, 3, ObjStringNew(type != nullptr ? type : ""));
    put(record, 4, ObjInt64New(capacity));
    put(record, 5, ObjInt64New(available));
    bool posted =
        StatPostRecord(gCapacities.announceId, record, gCapacities.name, SysLocalMachineName()) == 1;
    ObjRelease(&record);
    return posted ? 1 : 0;
}

} /* extern "C" */
