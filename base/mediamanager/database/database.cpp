/*
 * NAME
 *      database - the media database's tables, record operations, scans and labels
 *
 * DESCRIPTION
 *      TABLE            KEYS (";index", ";unique", ";case sensitive" as opened)
 *      Media            Id, Mid (unique)
 *      Segments         MidId, SegmentId (unique), Id
 *      Backup           BackupId (unique), Id; one side file per record (its stored index)
 *      Barcodes         Barcode (unique, case sensitive), Mid, Id
 *      DriveStatistics  Id, DriveName (unique, case sensitive)
 *      DeviceTree       Id (one record, Id 1)
 *      AllocatedMedia   Id, Barcode (one record per library)
 *      BackupIndex      BackupId, Mid, SessionId, Id
 *
 *      Rewrites keep the record's number: the record goes to the database with Id 0 and the
 *      caller's Id is put back afterwards. Scans read record by record through a cursor so
 *      that one damaged record is traced and skipped instead of ending the scan.
 */
#include "database.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "database/cursor.h"
#include "database/indexwrappers.h"
#include "database/records.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medutil.h"

// Opens the media database's tables and gives the rest of the program typed add, find, rewrite,
// delete and scan functions over them. A public function checks its arguments, wraps the key in a
// Key object and passes it to a small set of helpers that work by table number and field name
// through a scoped Cursor. The shared state is one global with the open tables, name sets,
// uncommitted list, label counter and two write counters. MedDatabaseInitialize must succeed
// before the tables can be used; MedDatabaseRelease drops everything again. Found objects belong
// to the caller, who releases them, while scan visitors see an object only during the visit.
HV_TRACE_MODULE("MEDIAMGR")

namespace {

using hv::ScopedObject;

// Ordering for the name sets that ignores case, so "Weekly" and "WEEKLY" are one entry. As
// std::set does not replace an equal element, the spelling entered first is the one listed.
struct CaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        return strcasecmp(a.c_str(), b.c_str()) < 0;
    }
};

// What MedDbOpenTable needs to open one table. The field string carries the index options after
// each name, and a cursor can be asked for by such a field name.
struct TableDef {
    const char* name;
    uint32_t kind;
    const char* format;
    const char* fields;
    int32_t sideFiles;
};

// The rows are addressed by the MEDDB_TABLE constants and gState.tables is filled in the same
// order, so a new table must take the same place here, in the constants and in the message array
// of MedDbWalk.
const TableDef kTables[MEDDB_TABLE_COUNT] = {
    {"Media", MEDMGR_MEDIA_MAGIC, MEDMGR_MEDIA_FORMAT,
     "SpaceLeft,SpaceUsed,Id;index,Mid;index;unique,ReadOnlyLock,Group,LogicalId,SegmentCount,"
     "OffsiteLocation,"
     "Reuse,Unavailable,ReadOnly,MediaType,NodeType,BlockSize,TapeFormat,NeedsToBeImported,"
     "NeedsToBeRecovered,"
     "Unusable,UseLast,Statistics,Extension",
     0},
    {"Segments", MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT,
     "Length,Offset,MidId;index,SegmentId;index;unique,StreamId,BackupId,SessionId,Position,BlockSize,Id;"
     "index,"
     "TotalTime,TransferTime,Compression,TapeFormat,Extension",
     0},
    {"Backup", MEDMGR_BACKUP_RECORD_MAGIC, MEDMGR_BACKUP_RECORD_FORMAT,
     "BackupId;index;unique,SessionId,Client,Server,PluginName,PluginId,PluginData,StreamMap,Date,BackupSet,"
     "IsIncremental,IsArchive,Permissions,Tag,lFileId,Id;index,JobName,JobId,OptionsScreen,Delimiters,"
     "RetireList,Extension",
     1},
    {"Barcodes", MEDMGR_BARCODE_MAGIC, MEDMGR_BARCODE_FORMAT,
     "Barcode;index;unique;case sensitive,Status,Mid;index,Id;index,Extension", 0},
    {"DriveStatistics", MEDMGR_DRIVE_STATS_MAGIC, MEDMGR_DRIVE_STATS_FORMAT,
     "TotalDataWritten,TotalDataRead,Id;index,DriveName;index;unique;case sensitive,WriteErrors,ReadErrors,"
     "DateLastWritten,DateLastRead,Padding,Extension",
     0},
    {"DeviceTree", MEDMGR_DEVICE_TREE_MAGIC, MEDMGR_DEVICE_TREE_FORMAT, "Id;index,Tree,Extension", 0},
    {"AllocatedMedia", MEDMGR_ALLOCATED_MEDIA_MAGIC, MEDMGR_ALLOCATED_MEDIA_FORMAT,
     "Id;index,ChangerId,Barcode;index,MediaType,Extension", 0},
    {"BackupIndex", MEDMGR_BACKUP_INDEX_MAGIC, MEDMGR_BACKUP_INDEX_FORMAT,
     "Size,BackupId;index,Mid;index,SessionId;index,Id;index,Position,Extension,UID", 0},
};

struct State {
    // The tables are opened from this handle, so it is opened before them and closed after them.
    IndxDatabaseO* database = nullptr;
    IndxTableO* tables[MEDDB_TABLE_COUNT] = {};
    // Names collected from the media records by enterNames. They are a cache for the list
    // functions and are not stored on their own: a restart rebuilds them from the Media table.
    std::set<std::string, CaseLess> groups;
    std::set<std::string, CaseLess> offsites;
    ListO* uncommitted = nullptr;
    int32_t nextRetireTime = 0;
    // Start of the minute the current label base was made for, in seconds; -1 means that no label
    // has been made yet.
    int32_t labelMinute = -1;
    int32_t labelCounter = 0;
    std::string labelBase;
    /* counts every write of the Segments table and every opening or closing of the database,
     * so that a reader holding records read earlier knows whether they still stand */
    uint64_t segmentWrites = 0;
    /* the same for the Backup table, which also counts every hand-out of the table itself
     * (MedDbTable), as its taker may write it */
    uint64_t backupWrites = 0;
};

State gState;

// Unlike MedDbTable this does no range check and does not count a hand-out, so it is meant for the
// constants used in this code. The result is null while the table is not open.
IndxTableO* table(int which) {
    return gState.tables[which];
}

const char* truth(bool value) {
    return value ? "TRUE" : "FALSE";
}

// Run before a Key is built, so that a null or invalid id ends as "not found" instead of being
// searched for.
bool validId(const UniqueT* id) {
    return id != nullptr && !UniqueIsInvalid(id);
}

/* A cursor on one field, released with the scope. */
struct Cursor {
    IndxCursorO* p = nullptr;
    // Copying is barred because the destructor releases the cursor; two copies would release it
    // twice.
    Cursor() = default;
    Cursor(const Cursor&) = delete;
    Cursor& operator=(const Cursor&) = delete;
    ~Cursor() {
        if (p != nullptr)
            IndxReleaseCursor(&p);
    }
    // Must have returned true before any of the moves below is used, as they pass p on unchecked.
    // The callers all leave at once when it fails.
    bool open(int which, const char* field) {
        if (table(which) == nullptr || !IndxGetFieldCursor(&p, table(which), field)) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to get a cursor to the '%s' field", field);
            return false;
        }
        return true;
    }
    bool find(void* value) { return IndxFindKey(p, 0, value) == INDX_RESULT_FOUND; }
    bool first() { return IndxFirstKey(p) == INDX_RESULT_FOUND; }
    bool next() { return IndxNextKey(p) == INDX_RESULT_FOUND; }
    // Stays within the key value that find searched for, whereas next walks on through the whole
    // index.
    bool nextMatching() { return IndxNextMatchingKey(p) == INDX_RESULT_FOUND; }
};

/* A key value object for a cursor search. */
struct Key {
    void* p = nullptr;
    explicit Key(const UniqueT* id) : p(ObjUniqueNewInternal(id)) {}
    explicit Key(const char* text) : p(ObjStringNew(text)) {}
    explicit Key(int32_t) : p(nullptr) {}
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    ~Key() {
        if (p != nullptr)
            ObjRelease(&p);
    }
};

// Hands the object to the caller, who must release it. With a null out it only tests for existence
// and releases the object itself. On failure *out is left untouched, which is why callers start
// from a null pointer.
template <typename T> bool findOne(int which, const char* field, void* value, T** out) {
    if (table(which) == nullptr)
        return false;
    void* object = nullptr;
    if (!IndxGetObjectFromTable(&object, table(which), field, 0, value) || object == nullptr)
        return false;
    if (out != nullptr)
        *out = static_cast<T*>(object);
    else
        ObjRelease(&object);
    return true;
}

/* rewriteAtCursor - rewrite the record the cursor stands on, keeping its number */
bool rewriteAtCursor(Cursor& cursor, void* record, int32_t* idField) {
    int32_t saved = *idField;
    *idField = 0;
    int32_t ok = IndxModifyObjectAtCursor(cursor.p, record);
    *idField = saved;
    return ok == 1;
}

// Only rewrites: when no record has the key it returns false and adds nothing.
bool rewriteByKey(int which, const char* field, void* value, void* record, int32_t* idField) {
    Cursor cursor;
    if (!cursor.open(which, field) || !cursor.find(value))
        return false;
    return rewriteAtCursor(cursor, record, idField);
}

// The number given to the new record is dropped, so the caller's Id field does not change.
// MedDbAllocatedMediaAdd calls the index itself because it wants that number.
bool add(int which, void* record) {
    int32_t id = 0;
    return table(which) != nullptr && IndxAddObjectToTable(&id, table(which), record) == 1;
}

/* deleteAll - delete every record with the key; the count deleted */
int32_t deleteAll(int which, const char* field, void* value) {
    int32_t count = 0;
    while (table(which) != nullptr && IndxDeleteObjectFromTable(table(which), field, 0, value) == 1)
        count++;
    return count;
}

/* scan - every record in the field's order; a record that cannot be read is skipped */
template <typename F> bool scan(int which, const char* field, const char* corrupted, F&& visit) {
    Cursor cursor;
    if (!cursor.open(which, field))
        return false;
    for (bool on = cursor.first(); on; on = cursor.next()) {
        void* object = nullptr;
        if (!IndxGetObjectAtCursor(&object, cursor.p) || object == nullptr) {
            ModuleTrace(2, 0, TRACE_ALWAYS, "%s", corrupted);
            // The loop's own step still runs, so the cursor moves past the damaged record and the
            // scan cannot hang on it.
            continue;
        }
        int32_t go = visit(object);
        ObjRelease(&object);
        if (go != 1)
            return true;
    }
    return true;
}

/* Records with one key value, in key order. */
template <typename F> bool forKey(int which, const char* field, void* value, F&& visit) {
    Cursor cursor;
    if (!cursor.open(which, field))
        return false;
    for (bool on = cursor.find(value); on; on = cursor.nextMatching()) {
        void* object = nullptr;
        if (!IndxGetObjectAtCursor(&object, cursor.p) || object == nullptr)
            continue;
        bool go = visit(object);
        ObjRelease(&object);
        if (!go)
            break;
    }
    return true;
}

/* Records with one key value into a new list of itemKind: 1 when any was found, and *out
 * then holds the list (only the count is taken when out is null). */
int32_t listByKey(ListO** out, uint32_t itemKind, int which, const char* field, void* value) {
    ListO* list = out != nullptr ? ListNewFromPool(itemKind, MemGetDefaultPoolId()) : nullptr;
    int32_t found = 0;
    forKey(which, field, value, [&](void* object) {
        found++;
        if (list != nullptr)
            ListAddLastItem(list, object);
        // Without a list one hit settles the answer, so false ends the walk.
        return list != nullptr;
    });
    if (found == 0 || out == nullptr) {
        if (list != nullptr)
            ObjRelease(&list);
        return found > 0;
    }
    *out = list;
    return 1;
}

// Applied to a record just read, before a caller sees it. Nothing is written back here, so the
// stored record keeps the stream map it had.
void normalise(MedMgrBackupRecordO* record) {
    if (record != nullptr)
        BackupIndexNormalizeStreamMap(record, SysLocalMachineName());
}

// Only adds names. A medium that moves to another group leaves the old name in the set until it is
// removed by name or the database is opened again.
void enterNames(const MedMgrMediaO* media) {
    if (media->Group[0] != '\0')
        gState.groups.insert(std::string(media->Group, strnlen(media->Group, sizeof media->Group)));
    if (media->OffsiteLocation[0] != '\0')
        gState.offsites.insert(std::string(media->OffsiteLocation,
                                           strnlen(media->OffsiteLocation, sizeof media->OffsiteLocation)));
}

// The new string is passed by address and not released here, so after the call it is the list's to
// look after.
void appendString(ListO* list, const char* text) {
    ObjStringO* s = ObjStringNew(text);
    ListPushLastItemInternal(list, reinterpret_cast<void**>(&s));
}

// Keeps the list free of duplicates by comparing all 32 bytes with each entry already there. The
// cost grows with the length of the list, which suits lists of media ids but not of segments.
void appendUniqueOnce(ListO* list, const UniqueT* id) {
    for (ListNodeO* n = list->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, OBJ_UNIQUE_MAGIC) &&
            memcmp(static_cast<ObjUniqueO*>(n->item)->id, id->bytes, 32) == 0)
            return;
    ObjUniqueO* u = ObjUniqueNewInternal(id);
    ListPushLastItemInternal(list, reinterpret_cast<void**>(&u));
}

// Items of another type are passed over rather than treated as an error, so a mixed list matches
// on its unique ids alone.
bool idInList(ListO* ids, const UniqueT* id) {
    for (ListNodeO* n = ids->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, OBJ_UNIQUE_MAGIC) &&
            memcmp(static_cast<ObjUniqueO*>(n->item)->id, id->bytes, 32) == 0)
            return true;
    return false;
}

bool isList(void* list) {
    return list != nullptr && ObjCheckType(list, LIST_MAGIC);
}

std::string inlineText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// The barcode is half of the key that matchAllocated searches by, so a record without one can be
// neither stored nor found.
bool allocatedValid(MedMgrAllocatedMediaO* record) {
    return record != nullptr && ObjCheckType(record, MEDMGR_ALLOCATED_MEDIA_MAGIC) &&
           record->Barcode[0] != '\0';
}

} // namespace

extern "C" {

IndxTableO* MedDbTable(int32_t which) {
    // Asking for the Backup table makes readers that compare MedDbBackupWrites drop what they
    // hold, even if the taker only reads. Call it for that table only when the table itself is
    // needed.
    if (which == MEDDB_TABLE_BACKUP)
        gState.backupWrites++;
    return which >= 0 && which < MEDDB_TABLE_COUNT ? gState.tables[which] : nullptr;
}

IndxDatabaseO* MedDbDatabase(void) {
    return gState.database;
}

// Lends the live list, not a copy: the caller must not release it, and the pointer is void after
// the next initialize or release. It is null before the first successful initialize.
ListO* MedDbUncommittedSegments(void) {
    return gState.uncommitted;
}

int32_t MedDbGetNextRetireTime(void) {
    return gState.nextRetireTime;
}

void MedDbSetNextRetireTime(int32_t time) {
    gState.nextRetireTime = time;
}

// Needs an open database. The index error is traced right after the failed call, before another
// index call can replace it.
int32_t MedDbOpenTable(IndxTableO** out, const char* name, uint32_t kind, const char* format,
                       const char* fields, int32_t sideFiles) {
    if (out == nullptr || gState.database == nullptr)
        return 0;
    if (!IndxOpenTableInternal(out, gState.database, name, name, kind, format, fields, sideFiles,
                               INDX_VERSION_ANY)) {
        ModuleTrace(3, 0, TRACE_ALWAYS, "Failed to access %s Table", name);
        ModuleTrace(4, 0, TRACE_ALWAYS, "Database error %ld", long(IndxError()));
        return 0;
    }
    return 1;
}

int32_t MedDatabaseInitialize(void) {
    // Counted before anything is opened, so records held from an earlier opening are seen as stale
    // even if this one fails.
    gState.segmentWrites++;
    gState.backupWrites++;
    bool ok = IndxOpenDatabase(&gState.database, "MediaDatabase", nullptr) == 1;
    // The first table that fails ends the loop. Tables opened before it stay open, and
    // MedDatabaseRelease, which tests each pointer, clears up such a half-opened state.
    for (int i = 0; ok && i < MEDDB_TABLE_COUNT; i++) {
        const TableDef& t = kTables[i];
        ok = MedDbOpenTable(&gState.tables[i], t.name, t.kind, t.format, t.fields, t.sideFiles) == 1;
    }
    if (ok) {
        gState.groups.clear();
        gState.offsites.clear();
        // Rebuilds the name sets from the stored media. Unavailable media are left out, so a group
        // or location that only they use is not listed.
        scan(MEDDB_TABLE_MEDIA, "Id", "Corrupted media record", [](void* object) {
            auto* media = static_cast<MedMgrMediaO*>(object);
            if (!media->Unavailable)
                enterNames(media);
            return 1;
        });
        // An initialize without a release in between would otherwise leak the old list. The
        // uncommitted segments live in memory alone, so they start empty here.
        if (gState.uncommitted != nullptr)
            ObjRelease(&gState.uncommitted);
        gState.uncommitted = ListNewFromPool(MEDMGR_UNCOMMITED_SEGMENT_MAGIC, MemGetDefaultPoolId());
        gState.nextRetireTime = 0;
    }
    ModuleTrace(5, 0, TRACE_LIBNORMAL, "%s = MedDatabaseInitialize()", truth(ok));
    return ok ? 1 : 0;
}

int32_t MedDatabaseRelease(void) {
    gState.segmentWrites++;
    gState.backupWrites++;
    // Taken by reference so that the release works on the array element itself; tables go before
    // the database they were opened from.
    for (IndxTableO*& t : gState.tables)
        if (t != nullptr)
            IndxReleaseTable(&t);
    gState.groups.clear();
    gState.offsites.clear();
    if (gState.uncommitted != nullptr)
        ObjRelease(&gState.uncommitted);
    if (gState.database != nullptr)
        IndxCloseDatabase(&gState.database);
    return 1;
}

/* ---- Media ---- */

int32_t MedDbNewMedia(MedMgrMediaO* record) {
    if (record == nullptr || !ObjCheckType(record, MEDMGR_MEDIA_MAGIC)) {
        ModuleTrace(6, 0, TRACE_ALWAYS, "Invalid Media object");
        return 0;
    }
    // Statistics is a separate object inside the record. It is checked before the record is
    // stored, so a medium with no statistics object is not added.
    if (record->Statistics == nullptr || !ObjCheckType(record->Statistics, MEDMGR_MEDIA_STATS_MAGIC)) {
        ModuleTrace(7, 0, TRACE_ALWAYS, "Invalid statistic structure at %p", (void*)record->Statistics);
        return 0;
    }
    if (!add(MEDDB_TABLE_MEDIA, record))
        return 0;
    enterNames(record);
    return 1;
}

// The record is found by its Mid, so the Mid itself cannot be changed this way. Names are entered
// only once the rewrite has succeeded, which keeps names of unsaved records out of the sets.
int32_t MedDbUpdateMedia(MedMgrMediaO* record) {
    if (record == nullptr || !ObjCheckType(record, MEDMGR_MEDIA_MAGIC) || !validId(&record->Mid)) {
        ModuleTrace(8, 0, TRACE_ALWAYS, "Invalid arguments");
        return 0;
    }
    Key key(&record->Mid);
    if (!rewriteByKey(MEDDB_TABLE_MEDIA, "Mid", key.p, record, &record->Id))
        return 0;
    enterNames(record);
    return 1;
}

int32_t MedDbFindMedia(MedMgrMediaO** out, const UniqueT* mid) {
    if (!validId(mid))
        return 0;
    Key key(mid);
    return findOne(MEDDB_TABLE_MEDIA, "Mid", key.p, out) ? 1 : 0;
}

int32_t MedDbDeleteMedia(const UniqueT* mid) {
    if (!validId(mid)) {
        ModuleTrace(9, 0, TRACE_ALWAYS, "Invalid Mid");
        return 0;
    }
    Key key(mid);
    if (table(MEDDB_TABLE_MEDIA) == nullptr ||
        IndxDeleteObjectFromTable(table(MEDDB_TABLE_MEDIA), "Mid", 0, key.p) != 1)
        return 0;
    // The medium's segments and barcode record go only after its own record is gone. If that
    // delete fails, the medium keeps them and nothing is half removed. The results of these two
    // are not part of the return value.
    MedDbDeleteMediaSegments(mid);
    MediaDbBarcodeDeleteByMid(mid);
    return 1;
}

// A result of 0 may mean that there is no such medium, as well as a stored format of 0; a caller
// that must tell them apart needs MedDbFindMedia.
int32_t MedDbGetTapeFormat(const UniqueT* mid) {
    MedMgrMediaO* media = nullptr;
    if (!MedDbFindMedia(&media, mid))
        return 0;
    int32_t format = media->TapeFormat;
    ObjRelease(&media);
    return format;
}

int32_t MedDbGetMediaList(ListO* list) {
    if (!isList(list))
        return 0;
    return scan(MEDDB_TABLE_MEDIA, "Mid", "Corrupted media record",
                [&](void* object) {
                    if (!static_cast<MedMgrMediaO*>(object)->Unavailable)
                        ListAddLastItem(list, object);
                    return 1;
                })
               ? 1
               : 0;
}

// Media that are unavailable, wait for import or have no label are left out. With a group list, a
// medium passes if its group is in it, compared without case. A medium with no group passes any
// filter, and a null filter lets all groups through.
int32_t MedDbFilteredLogicalIdList(ListO* list, ListO* groups) {
    if (!isList(list))
        return 0;
    std::vector<std::string> labels;
    bool ok = scan(MEDDB_TABLE_MEDIA, "Mid", "Corrupted media record", [&](void* object) {
        auto* m = static_cast<MedMgrMediaO*>(object);
        if (m->Unavailable || m->NeedsToBeImported || m->LogicalId[0] == '\0')
            return 1;
        if (groups != nullptr && m->Group[0] != '\0') {
            std::string group = inlineText(m->Group, sizeof m->Group);
            bool listed = false;
            // The listed test in the loop condition ends the search at the first match.
            for (ListNodeO* n = groups->first; n != nullptr && !listed; n = n->next)
                listed = ObjCheckType(n->item, OBJ_STRING_MAGIC) && ObjGetString(n->item) != nullptr &&
                         strcasecmp(ObjGetString(n->item), group.c_str()) == 0;
            if (!listed)
                return 1;
        }
        labels.push_back(inlineText(m->LogicalId, sizeof m->LogicalId));
        return 1;
    });
    // The scan runs in Mid order, which means nothing to a reader, so labels are collected first
    // and sorted by byte value: "B2" comes before "a1". Equal labels of different media both stay.
    std::sort(labels.begin(), labels.end(),
              [](const std::string& a, const std::string& b) { return strcmp(a.c_str(), b.c_str()) < 0; });
    for (const std::string& label : labels)
        appendString(list, label.c_str());
    return ok ? 1 : 0;
}

int32_t MedDbLogicalIdList(ListO* list) {
    return MedDbFilteredLogicalIdList(list, nullptr);
}

int32_t MedDbGetMediaGroupList(ListO* list) {
    if (!isList(list))
        return 0;
    for (const std::string& name : gState.groups)
        appendString(list, name.c_str());
    return 1;
}

int32_t MedDbGetOffsiteLocationList(ListO* list) {
    if (!isList(list))
        return 0;
    for (const std::string& name : gState.offsites)
        appendString(list, name.c_str());
    return 1;
}

// Forgets the name in memory only, in whichever case it is given. Media records keep their Group,
// so the name returns when such a record is next added, updated or read at initialize.
int32_t MedDbRemoveMediaGroupName(const char* name) {
    if (name == nullptr || name[0] == '\0')
        return 0;
    return gState.groups.erase(name) > 0 ? 1 : 0;
}

/* ---- Segments ---- */

int32_t MedDbAddSegment(MedMgrSegmentInfoO* segment) {
    if (segment == nullptr || !ObjCheckType(segment, MEDMGR_SEGMENT_INFO_MAGIC))
        return 0;
    // Raised before the write is tried, so a failed add counts as well. That costs a reader one
    // needless reload, while a missed count would leave it with outdated records.
    gState.segmentWrites++;
    return add(MEDDB_TABLE_SEGMENTS, segment) ? 1 : 0;
}

int32_t MedDbDeleteSegment(const UniqueT* segmentId) {
    if (!validId(segmentId) || table(MEDDB_TABLE_SEGMENTS) == nullptr)
        return 0;
    Key key(segmentId);
    gState.segmentWrites++;
    return IndxDeleteObjectFromTable(table(MEDDB_TABLE_SEGMENTS), "SegmentId", 0, key.p) == 1 ? 1 : 0;
}

int32_t MedDbFindSegment(MedMgrSegmentInfoO** out, const UniqueT* segmentId) {
    if (!validId(segmentId))
        return 0;
    Key key(segmentId);
    return findOne(MEDDB_TABLE_SEGMENTS, "SegmentId", key.p, out) ? 1 : 0;
}

// Returns 1 only when the medium has at least one segment, and *out is a new list for the caller
// to release. MidId is indexed, so this does not read the whole table.
int32_t MedDbGetMediaSegments(ListO** out, const UniqueT* mid) {
    if (!validId(mid))
        return 0;
    Key key(mid);
    return listByKey(out, MEDMGR_SEGMENT_INFO_MAGIC, MEDDB_TABLE_SEGMENTS, "MidId", key.p);
}

// Succeeds for a valid id even if the medium had no segments.
int32_t MedDbDeleteMediaSegments(const UniqueT* mid) {
    if (!validId(mid))
        return 0;
    Key key(mid);
    gState.segmentWrites++;
    deleteAll(MEDDB_TABLE_SEGMENTS, "MidId", key.p);
    return 1;
}

// Finds the segments that hold the byte at the given stream offset. StreamId has no index, so the
// whole table is read. More than one may be appended, and 1 is returned only if at least one was.
int32_t MedDbGetStreamSegments(ListO* list, const UniqueT* streamId, int64_t offset) {
    if (!isList(list) || !validId(streamId))
        return 0;
    int32_t appended = 0;
    scan(MEDDB_TABLE_SEGMENTS, "Id", "Corrupted segment record", [&](void* object) {
        auto* s = static_cast<MedMgrSegmentInfoO*>(object);
        if (!UniqueEqual(&s->StreamId, streamId)) {
            ModuleTrace(10, 0, TRACE_LIBVERBOSE, "requested offset is not in segment");
        } else if (s->Offset + s->Length <= offset) {
            ModuleTrace(11, 0, TRACE_LIBVERBOSE, "requested offset is past segment");
        } else if (s->Offset <= offset) {
            ListAddLastItem(list, object);
            appended++;
        }
        return 1;
    });
    return appended > 0 ? 1 : 0;
}

uint64_t MedDbSegmentWrites(void) {
    return gState.segmentWrites;
}

// One pass serves all the streams, which is cheaper than a pass for each since StreamId is not
// indexed. Segments come in SegmentId order, not by offset, and 1 is returned even if none
// matched.
int32_t MedDbGetSegmentsOfStreams(ListO* list, ListO* streamIds) {
    if (!isList(list) || !isList(streamIds))
        return 0;
    return scan(MEDDB_TABLE_SEGMENTS, "SegmentId", "Corrupted segment record",
                [&](void* object) {
                    if (idInList(streamIds, &static_cast<MedMgrSegmentInfoO*>(object)->StreamId))
                        ListAddLastItem(list, object);
                    return 1;
                })
               ? 1
               : 0;
}

// Names each medium once however many segments it holds, in the order in which the media first
// turn up by record number.
int32_t MedDbGetStreamsMidList(ListO* list, ListO* streamIds) {
    if (!isList(list) || !isList(streamIds))
        return 0;
    return scan(MEDDB_TABLE_SEGMENTS, "Id", "Corrupted segment record",
                [&](void* object) {
                    auto* s = static_cast<MedMgrSegmentInfoO*>(object);
                    if (idInList(streamIds, &s->StreamId))
                        appendUniqueOnce(list, &s->MidId);
                    return 1;
                })
               ? 1
               : 0;
}

int32_t MedDbUpdateSegment(MedMgrSegmentInfoO* segment) {
    if (segment == nullptr || !ObjCheckType(segment, MEDMGR_SEGMENT_INFO_MAGIC) ||
        !validId(&segment->SegmentId))
        return 0;
    Key key(&segment->SegmentId);
    gState.segmentWrites++;
    return rewriteByKey(MEDDB_TABLE_SEGMENTS, "SegmentId", key.p, segment, &segment->Id) ? 1 : 0;
}

// Takes a list of segment ids and deletes them one by one. Items that are not ids are skipped, ids
// without a record are ignored, and nothing is sent back.
void MedDbHandleDeleteSegmentsMsg(void* message) {
    auto* m = static_cast<MsgMessageO*>(message);
    if (m == nullptr || !isList(m->body)) {
        ModuleTrace(12, 0, TRACE_ALWAYS, "Invalid segment list");
        return;
    }
    for (ListNodeO* n = static_cast<ListO*>(m->body)->first; n != nullptr; n = n->next) {
        ModuleTrace(13, 0, TRACE_LIBVERBOSE, "oSegmentId is a '%s'", ObjNameFromObject(n->item));
        if (!ObjCheckType(n->item, OBJ_UNIQUE_MAGIC))
            continue;
        UniqueT id;
        // The list item is an object wrapped around the id, so its bytes are copied out into the
        // plain id that MedDbDeleteSegment takes.
        memcpy(id.bytes, static_cast<ObjUniqueO*>(n->item)->id, sizeof id.bytes);
        MedDbDeleteSegment(&id);
    }
}

/* ---- Backups ---- */

int32_t MedDbFindBackup(MedMgrBackupRecordO** out, const UniqueT* backupId) {
    if (!validId(backupId))
        return 0;
    Key key(backupId);
    if (!findOne(MEDDB_TABLE_BACKUP, "BackupId", key.p, out))
        return 0;
    // With a null out the call is an existence test and there is no record to normalise.
    if (out != nullptr)
        normalise(*out);
    return 1;
}

// The same lookup as MedDbFindBackup with a trace for each outcome, for callers to whom a missing
// record is worth noting.
int32_t MedDbGetBackupRecord(MedMgrBackupRecordO** out, const UniqueT* backupId) {
    if (!validId(backupId)) {
        ModuleTrace(14, 0, TRACE_ALWAYS, "Invalid backup id requested");
        return 0;
    }
    if (!MedDbFindBackup(out, backupId)) {
        ModuleTrace(15, 0, TRACE_LIBNORMAL, "Unable to find backup record");
        return 0;
    }
    ModuleTrace(16, 0, TRACE_LIBVERBOSE, "Found backup id ok");
    return 1;
}

int32_t MedDbUpdateBackup(MedMgrBackupRecordO* record) {
    if (record == nullptr || !ObjCheckType(record, MEDMGR_BACKUP_RECORD_MAGIC) || !validId(&record->backupId))
        return 0;
    Key key(&record->backupId);
    // Counted even if the record turns out not to exist, for the same reason as with segments.
    gState.backupWrites++;
    return rewriteByKey(MEDDB_TABLE_BACKUP, "BackupId", key.p, record, &record->id) ? 1 : 0;
}

int32_t MedDbDeleteBackup(const UniqueT* backupId) {
    if (!validId(backupId) || table(MEDDB_TABLE_BACKUP) == nullptr)
        return 0;
    Key key(backupId);
    gState.backupWrites++;
    Cursor cursor;
    if (!cursor.open(MEDDB_TABLE_BACKUP, "BackupId"))
        return 0;
    int32_t result = 0;
    // The side file's path comes from the cursor's position, so the file is removed while the
    // record is still there; after the record is deleted the path could no longer be asked for.
    if (cursor.find(key.p)) {
        char* path = nullptr;
        if (IndxGetFilePathAtCursor(&path, cursor.p) && path != nullptr) {
            unlink(path);
            MemFree(&path);
        }
        result = IndxDeleteRecord(cursor.p);
    }
    // Runs even when no Backup record was found, which also clears index entries left without
    // their backup. The return value speaks of the Backup record alone.
    deleteAll(MEDDB_TABLE_BACKUP_INDEX, "BackupId", key.p);
    return result == 1 ? 1 : 0;
}

uint64_t MedDbBackupWrites(void) {
    return gState.backupWrites;
}

int32_t MediaDbLoadStreamMapForBackup(const UniqueT* backupId, ListO** out) {
    if (out == nullptr) {
        ModuleTrace(17, 0, TRACE_ALWAYS, "Invalid call to MediaDbLoadStreamMapForBackup");
        return 0;
    }
    if (!validId(backupId)) {
        ModuleTrace(18, 0, TRACE_ALWAYS, "Invalid backup id, cannot retrieve stream map");
        return 0;
    }
    Key key(backupId);
    MedMgrBackupRecordO* record = nullptr;
    // Uses findOne and not MedDbFindBackup, so the caller receives the stream map as stored,
    // without normalising.
    if (!findOne(MEDDB_TABLE_BACKUP, "BackupId", key.p, &record))
        return 0;
    *out = record->streamMap;
    // The list now belongs to the caller. Clearing the field keeps the release of the record from
    // taking the map with it.
    record->streamMap = nullptr;
    ObjRelease(&record);
    return *out != nullptr ? 1 : 0;
}

int32_t MedDbGetBackupsUsingStreams(ListO* list, ListO* streamIds) {
    if (!isList(list) || !isList(streamIds))
        return 0;
    int32_t found = 0;
    bool ok = scan(MEDDB_TABLE_BACKUP, "Id", "Corrupted backup record", [&](void* object) {
        auto* backup = static_cast<MedMgrBackupRecordO*>(object);
        // The match is made on the map as stored, and only records that match are normalised.
        // Backups with no stream map are passed over.
        if (backup->streamMap != nullptr && BackupIndexStreamInBackup(backup->streamMap, streamIds)) {
            normalise(backup);
            ListAddLastItem(list, object);
            found++;
        }
        return 1;
    });
    ModuleTrace(19, 0, TRACE_LIBNORMAL, "Found %ld backups using %ld streams", long(found),
                long(streamIds->count));
    // Finding no backup is a success; 0 means bad arguments or a cursor that did not open. The
    // number found is only traced.
    return ok ? 1 : 0;
}

int32_t MedDbGetIndexFilePath(char** out, int32_t recordId) {
    if (out == nullptr || table(MEDDB_TABLE_BACKUP) == nullptr ||
        !IndxGetFilePath(out, table(MEDDB_TABLE_BACKUP), recordId)) {
        ModuleTrace(20, 0, TRACE_ALWAYS, "Could not get index file path for record %ld", long(recordId));
        return 0;
    }
    return 1;
}

/* ---- Backup indexes ---- */

int32_t MedDbGetMediaBackupIndexes(ListO** out, const UniqueT* mid) {
    if (!validId(mid))
        return 0;
    Key key(mid);
    return listByKey(out, MEDMGR_BACKUP_INDEX_MAGIC, MEDDB_TABLE_BACKUP_INDEX, "Mid", key.p);
}

// A backup may have several index entries on one medium, so each Mid is appended once. The result
// is 1 with nothing appended when the backup has no entries.
int32_t MedDbGetBackupMidList(ListO* list, const UniqueT* backupId) {
    if (!isList(list) || !validId(backupId))
        return 0;
    Key key(backupId);
    return forKey(MEDDB_TABLE_BACKUP_INDEX, "BackupId", key.p,
                  [&](void* object) {
                      appendUniqueOnce(list, &static_cast<MedMgrBackupIndexO*>(object)->Mid);
                      return true;
                  })
               ? 1
               : 0;
}

// Returns 1 also when the session had no entries, so it can be repeated without harm.
int32_t MedDbDeleteBackupIndexesBySessionId(const UniqueT* sessionId) {
    if (!validId(sessionId) || table(MEDDB_TABLE_BACKUP_INDEX) == nullptr)
        return 0;
    Key key(sessionId);
    deleteAll(MEDDB_TABLE_BACKUP_INDEX, "SessionId", key.p);
    return 1;
}

int32_t MedDbDeleteBackupIndexesByMid(const UniqueT* mid) {
    if (!validId(mid) || table(MEDDB_TABLE_BACKUP_INDEX) == nullptr)
        return 0;
    Key key(mid);
    deleteAll(MEDDB_TABLE_BACKUP_INDEX, "Mid", key.p);
    return 1;
}

/* ---- Barcodes ---- */

int32_t MedDbNewBarcode(MedMgrBarcodeO* record) {
    if (record == nullptr || !ObjCheckType(record, MEDMGR_BARCODE_MAGIC)) {
        ModuleTrace(21, 0, TRACE_ALWAYS, "Invalid Barcode object");
        return 0;
    }
    return add(MEDDB_TABLE_BARCODES, record) ? 1 : 0;
}

int32_t MediaDbFindBarcode(MedMgrBarcodeO** out, const char* barcode) {
    if (barcode == nullptr || barcode[0] == '\0')
        return 0;
    Key key(barcode);
    return findOne(MEDDB_TABLE_BARCODES, "Barcode", key.p, out) ? 1 : 0;
}

int32_t MediaDbFindBarcodeByMid(MedMgrBarcodeO** out, const UniqueT* mid) {
    if (!validId(mid))
        return 0;
    Key key(mid);
    return findOne(MEDDB_TABLE_BARCODES, "Mid", key.p, out) ? 1 : 0;
}

// Without force a record marked as a duplicate barcode is kept and 0 is returned. With force the
// status is not looked at, which MediaDBarcodeAdd needs in order to replace any record.
int32_t MediaDbBarcodeDelete(const char* barcode, int32_t force) {
    if (barcode == nullptr || barcode[0] == '\0' || table(MEDDB_TABLE_BARCODES) == nullptr)
        return 0;
    Key key(barcode);
    Cursor cursor;
    if (!cursor.open(MEDDB_TABLE_BARCODES, "Barcode") || !cursor.find(key.p))
        return 0;
    if (!force) {
        MedMgrBarcodeO* record = nullptr;
        // A record that cannot be read has no status to protect it and is deleted like an ordinary
        // one.
        if (IndxGetObjectAtCursor(reinterpret_cast<void**>(&record), cursor.p) && record != nullptr) {
            bool duplicate = record->Status == MEDMGR_MEDIA_DUP_BARCODE;
            ObjRelease(&record);
            if (duplicate)
                return 0;
        }
    }
    return IndxDeleteRecord(cursor.p) == 1 ? 1 : 0;
}

int32_t MediaDbBarcodeDeleteByMid(const UniqueT* mid) {
    if (!validId(mid) || table(MEDDB_TABLE_BARCODES) == nullptr)
        return 0;
    Key key(mid);
    return IndxDeleteObjectFromTable(table(MEDDB_TABLE_BARCODES), "Mid", 0, key.p) == 1 ? 1 : 0;
}

// Records what a scan of a medium's barcode found. The first medium to hold a barcode as valid or
// ANSI claims it; a differing report then turns the record into a duplicate that names no medium.
// Example: "A1" is stored as valid for medium X, then reported as valid for Y: the record becomes
// a duplicate with an invalid Mid. A later valid report for X finds no claim and stores X again.
int32_t MediaDBarcodeAdd(MedMgrItemO* item) {
    if (item == nullptr || !ObjCheckType(item, MEDMGR_ITEM_MAGIC) || item->lKind != MEDMGR_ITEM_MEDIA)
        return 0;
    bool hasText = item->pszBarcode != nullptr && item->pszBarcode[0] != '\0';
    if (!hasText) {
        // Only the explicit state of having no barcode removes the stored one. Any other state
        // without text leaves the record alone, and both cases return 0.
        if (item->lBarcodeState == MEDMGR_BARCODE_NONE)
            MediaDbBarcodeDeleteByMid(&item->uMediaId);
        return 0;
    }
    // Only a valid or ANSI medium has its id stored with the barcode; for the other states the Mid
    // is invalidated below.
    bool midKept = item->lMediaStatus == MEDMGR_MEDIA_VALID || item->lMediaStatus == MEDMGR_MEDIA_ANSI;
    int32_t status = item->lMediaStatus;
    MedMgrBarcodeO* existing = nullptr;
    if (MediaDbFindBarcode(&existing, item->pszBarcode)) {
        ModuleTrace(22, 0, TRACE_LIBVERBOSE, "Barcode is already in database");
        // Compared before the record is released, as both flags are read from it. An unchanged
        // report ends here and spares the table a delete and an add.
        bool same = existing->Status == item->lMediaStatus && UniqueEqual(&existing->Mid, &item->uMediaId);
        bool claimed = existing->Status == MEDMGR_MEDIA_VALID || existing->Status == MEDMGR_MEDIA_ANSI;
        ObjRelease(&existing);
        if (same) {
            ModuleTrace(23, 0, TRACE_LIBVERBOSE, "Already in database do nothing");
            return 1;
        }
        if (claimed) {
            status = MEDMGR_MEDIA_DUP_BARCODE;
            midKept = false;
        }
    }
    // Barcode is a unique key, so the old record has to go before the new one is added. The second
    // delete removes a different barcode stored for this medium, so that a relabelled medium does
    // not keep two records.
    MediaDbBarcodeDelete(item->pszBarcode, 1);
    MediaDbBarcodeDeleteByMid(&item->uMediaId);
    MedMgrBarcodeO* record = nullptr;
    if (!ObjCreate(&record, MedMgrBarcodeO, MEDMGR_BARCODE_MAGIC, MEDMGR_BARCODE_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    // The record gets its own copy of the text, since it is released below while the item lives
    // on.
    record->Barcode = StrDuplicateIntoPool(item->pszBarcode, MemGetDefaultPoolId());
    record->Status = status;
    if (midKept)
        record->Mid = item->uMediaId;
    else
        UniqueInvalidate(&record->Mid);
    int32_t ok = MedDbNewBarcode(record);
    ObjRelease(&record);
    return ok;
}

/* ---- Drive statistics ---- */

int32_t MediaDbAddDriveStatistics(MedMgrDriveStatsO* record) {
    if (record == nullptr || !ObjCheckType(record, MEDMGR_DRIVE_STATS_MAGIC) ||
        record->DriveName == nullptr || record->DriveName[0] == '\0')
        return 0;
    return add(MEDDB_TABLE_DRIVE_STATISTICS, record) ? 1 : 0;
}

int32_t MediaDbFindDriveStatistics(MedMgrDriveStatsO** out, MedMgrItemO* drive) {
    if (drive == nullptr || !ObjCheckType(drive, MEDMGR_ITEM_MAGIC) || drive->oDevFd == nullptr ||
        !ObjCheckType(drive->oDevFd, DEVMGR_DEVFD_MAGIC)) {
        ModuleTrace(24, 0, TRACE_ALWAYS, "MediaDbFindDriveStatistics: Invalid drive item");
        return 0;
    }
    auto* devFd = static_cast<DevMgrDevFdO*>(drive->oDevFd);
    // The key is machine and device joined by a colon, so drives of the same name on two machines
    // stay apart: "alpha" and "tape0" give "alpha:tape0". Records must be added under this same
    // form, and the search is case sensitive.
    std::string name = std::string(hv::orNull(devFd->pszMachine)) + ":" + hv::orNull(devFd->pszName);
    Key key(name.c_str());
    return findOne(MEDDB_TABLE_DRIVE_STATISTICS, "DriveName", key.p, out) ? 1 : 0;
}

int32_t MedDbUpdateDriveStatistics(MedMgrDriveStatsO* record) {
    if (record == nullptr || !ObjCheckType(record, MEDMGR_DRIVE_STATS_MAGIC) || record->DriveName == nullptr)
        return 0;
    Key key(record->DriveName);
    return rewriteByKey(MEDDB_TABLE_DRIVE_STATISTICS, "DriveName", key.p, record, &record->Id) ? 1 : 0;
}

/* ---- Device tree ---- */

int32_t MedDbSaveDeviceTree(TreeO* tree) {
    if (tree == nullptr || !ObjCheckType(tree, TREE_MAGIC)) {
        ModuleTrace(25, 0, TRACE_ALWAYS, "Invalid Tree object");
        return 0;
    }
    if (table(MEDDB_TABLE_DEVICE_TREE) == nullptr)
        return 0;
    MedMgrDeviceTreeO* record = nullptr;
    if (!ObjCreate(&record, MedMgrDeviceTreeO, MEDMGR_DEVICE_TREE_MAGIC, MEDMGR_DEVICE_TREE_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    record->Id = 1;
    record->Tree = tree;
    // The record shares the caller's tree, and releasing the record gives up one reference.
    // Without this extra one the caller's tree could be freed along with it.
    ObjIncRefCount(tree);
    Cursor cursor;
    int32_t ok = 0;
    if (cursor.open(MEDDB_TABLE_DEVICE_TREE, "Id") &&
        IndxFindKey(cursor.p, 1, nullptr) == INDX_RESULT_FOUND) {
        ok = rewriteAtCursor(cursor, record, &record->Id) ? 1 : 0;
    } else {
        DbRecordO* blob = nullptr;
        // An ordinary add would let the table choose the number. Converting the record first and
        // setting it at number 1 ensures that MedDbLoadDeviceTree finds it there.
        if (DbConvertObjectToDbFormat(&blob, record)) {
            ok = IndxSetRecordInTable(1, table(MEDDB_TABLE_DEVICE_TREE), blob) == 1 ? 1 : 0;
            ObjRelease(&blob);
        }
    }
    ObjRelease(&record);
    return ok;
}

// Gives the caller a tree in every case but a null out: the stored one, or a new empty one when
// nothing usable is stored. The result 1 therefore does not tell whether a tree was saved before.
int32_t MedDbLoadDeviceTree(TreeO** out) {
    if (out == nullptr)
        return 0;
    MedMgrDeviceTreeO* record = nullptr;
    if (table(MEDDB_TABLE_DEVICE_TREE) != nullptr &&
        IndxGetObjectFromTable(reinterpret_cast<void**>(&record), table(MEDDB_TABLE_DEVICE_TREE), "Id", 1,
                               nullptr) &&
        record != nullptr && record->Tree != nullptr && ObjCheckType(record->Tree, TREE_MAGIC)) {
        *out = record->Tree;
        // The tree passes to the caller, so the field is cleared before the record is released.
        record->Tree = nullptr;
        ObjRelease(&record);
        return 1;
    }
    if (record != nullptr)
        ObjRelease(&record);
    *out = TreeNewFromPool(MemGetDefaultPoolId());
    return 1;
}

/* ---- Allocated media ---- */

namespace {

/* matchAllocated - put the cursor on the record of the barcode and library; true when found */
bool matchAllocated(Cursor& cursor, MedMgrAllocatedMediaO* record, MedMgrAllocatedMediaO** found) {
    std::string barcode = inlineText(record->Barcode, sizeof record->Barcode);
    Key key(barcode.c_str());
    if (!cursor.open(MEDDB_TABLE_ALLOCATED_MEDIA, "Barcode"))
        return false;
    for (bool on = cursor.find(key.p); on; on = cursor.nextMatching()) {
        MedMgrAllocatedMediaO* candidate = nullptr;
        if (!IndxGetObjectAtCursor(reinterpret_cast<void**>(&candidate), cursor.p) || candidate == nullptr)
            continue;
        if (UniqueEqual(&candidate->ChangerId, &record->ChangerId)) {
            *found = candidate;
            return true;
        }
        ObjRelease(&candidate);
    }
    return false;
}

} // namespace

// Refuses a second record for the same barcode and library, which the table itself cannot do as
// Barcode is not a unique key. On success the record's Id is set to its new number.
int32_t MedDbAllocatedMediaAdd(MedMgrAllocatedMediaO* record) {
    if (!allocatedValid(record))
        return 0;
    Cursor cursor;
    MedMgrAllocatedMediaO* found = nullptr;
    if (matchAllocated(cursor, record, &found)) {
        ObjRelease(&found);
        return 0;
    }
    int32_t id = 0;
    if (table(MEDDB_TABLE_ALLOCATED_MEDIA) == nullptr ||
        IndxAddObjectToTable(&id, table(MEDDB_TABLE_ALLOCATED_MEDIA), record) != 1)
        return 0;
    record->Id = id;
    return 1;
}

int32_t MedDbAllocatedMediaUpdate(MedMgrAllocatedMediaO* record) {
    if (!allocatedValid(record))
        return 0;
    Cursor cursor;
    MedMgrAllocatedMediaO* found = nullptr;
    if (!matchAllocated(cursor, record, &found)) {
        // An update of a record that is not there adds it, so callers need not know whether it was
        // stored before.
        int32_t id = 0;
        return table(MEDDB_TABLE_ALLOCATED_MEDIA) != nullptr &&
                       IndxAddObjectToTable(&id, table(MEDDB_TABLE_ALLOCATED_MEDIA), record) == 1
                   ? 1
                   : 0;
    }
    ObjRelease(&found);
    // Works at the position matchAllocated left the cursor on. A search by barcode alone could hit
    // the record of another library.
    return rewriteAtCursor(cursor, record, &record->Id) ? 1 : 0;
}

int32_t MedDbAllocatedMediaDelete(MedMgrAllocatedMediaO* record) {
    if (!allocatedValid(record))
        return 0;
    Cursor cursor;
    MedMgrAllocatedMediaO* found = nullptr;
    if (!matchAllocated(cursor, record, &found))
        return 0;
    ObjRelease(&found);
    return IndxDeleteRecord(cursor.p) == 1 ? 1 : 0;
}

/* ---- Scans ---- */

int32_t ScanMediaTable(MedDbScanCallbackT callback, void* context) {
    if (callback == nullptr)
        return 0;
    return scan(MEDDB_TABLE_MEDIA, "Mid", "Corrupted media record",
                [&](void* object) {
                    // Unavailable media are hidden from the callback; the 1 keeps the scan going
                    // past them.
                    return static_cast<MedMgrMediaO*>(object)->Unavailable ? 1 : callback(object, context);
                })
               ? 1
               : 0;
}

int32_t ScanAllocatedMediaTable(MedDbScanCallbackT callback, void* context) {
    if (callback == nullptr)
        return 0;
    return scan(MEDDB_TABLE_ALLOCATED_MEDIA, "Id", "Corrupted allocated media record",
                [&](void* object) { return callback(object, context); })
               ? 1
               : 0;
}

int32_t ScanSegmentsTable(MedDbScanCallbackT callback, void* context) {
    if (callback == nullptr)
        return 0;
    return scan(MEDDB_TABLE_SEGMENTS, "Id", "Corrupted segment record",
                [&](void* object) { return callback(object, context); })
               ? 1
               : 0;
}

// Walks the segments not yet committed, in list order, under the same callback rule as the table
// scans. The next node is read after the callback returns, so the callback must not remove entries
// from the list.
int32_t ScanSegmentsCache(MedDbScanCallbackT callback, void* context) {
    if (callback == nullptr || gState.uncommitted == nullptr)
        return 0;
    for (ListNodeO* n = gState.uncommitted->first; n != nullptr; n = n->next) {
        auto* entry = static_cast<MedMgrUncommitedSegmentO*>(n->item);
        if (entry != nullptr && callback(entry->segment, context) != 1)
            break;
    }
    return 1;
}

int32_t ScanBackupsTable(MedDbScanCallbackT callback, void* context) {
    if (callback == nullptr)
        return 0;
    return scan(MEDDB_TABLE_BACKUP, "Id", "Corrupted backup record",
                [&](void* object) {
                    // Done before the callback, so that callers of the scan see the same form of
                    // stream map as those of MedDbFindBackup.
                    normalise(static_cast<MedMgrBackupRecordO*>(object));
                    return callback(object, context);
                })
               ? 1
               : 0;
}

/* ---- Labels ---- */

char* MedDbNewMediaLabel(const char* name) {
    int32_t withBarcode = 0;
    CfgGetBoolean(&withBarcode, "mediamgr.cfg", "Defaults", "Label with Barcode", 0);
    if (name != nullptr && withBarcode) {
        std::string label(name, strnlen(name, 2047));
        return StrDuplicateIntoPool(label.c_str(), MemGetDefaultPoolId());
    }
    int32_t now = 0;
    bool served = MedUtilServerTime(&now) == 1;
    if (!served)
        ModuleTrace(26, 0, TRACE_LIBNORMAL, "Failed to get TarnTime - falling back to TimeNow()");
    // The base is kept for one minute and the counter tells labels within it apart. Example: at
    // 1000 the minute is 960 and the counter 1; at 1019 the difference is 59 and the counter
    // becomes 2; at 1020 it is 60, so a new base starts at 1. A clock that steps back keeps the
    // old base and counts on. The subtraction is done in 64 bits so that it cannot overflow.
    if (gState.labelMinute < 0 || int64_t(now) - gState.labelMinute >= 60) {
        gState.labelMinute = now - now % 60;
        gState.labelCounter = 1;
        char date[256] = "";
        char clock[64] = "";
        TimeToLongDateStringInternal(date, sizeof date, gState.labelMinute, 0, 0);
        TimeToTimeOfDayStringInternal(clock, sizeof clock, gState.labelMinute, 0);
        char base[1024];
        // When the server's time was not available the question marks show that date and time are
        // in doubt. The choice is made once per base, so later labels of that minute carry the
        // same form.
        const char* format =
            served ? LocaleGetStaticString("%s %s %s", 1389) : LocaleGetStaticString("%s ?? %s %s ??", 1390);
        snprintf(base, sizeof base, format, SysLocalMachineName(), date, clock);
        gState.labelBase = base;
    } else {
        gState.labelCounter++;
    }
    char label[1200];
    // The counter is cast because the format expects a long, whose size differs from int32_t on
    // some platforms.
    snprintf(label, sizeof label, LocaleGetStaticString("%s-%ld", 1391), gState.labelBase.c_str(),
             long(gState.labelCounter));
    return StrDuplicateIntoPool(label, MemGetDefaultPoolId());
}

} // extern "C"

// The C++ counterpart of the callback scans, for any table and any field that has a cursor. It
// hides nothing, so unavailable media reach the visitor as well. False means bad arguments or no
// cursor; a visitor that stops early still gives true.
bool MedDbWalk(int32_t which, const char* field, const std::function<int32_t(void*)>& visit) {
    // Indexed by table number like kTables, so the texts must stay in that order.
    static const char* const kCorrupted[MEDDB_TABLE_COUNT] = {"Corrupted media record",
                                                              "Corrupted segment record",
                                                              "Corrupted backup record",
                                                              "Corrupted barcode record",
                                                              "Corrupted drive statistics record",
                                                              "Corrupted device tree record",
                                                              "Corrupted allocated media record",
                                                              "Corrupted backup index record"};
    if (which < 0 || which >= MEDDB_TABLE_COUNT || field == nullptr)
        return false;
    return scan(which, field, kCorrupted[which], [&](void* object) {
        if (which == MEDDB_TABLE_BACKUP)
            normalise(static_cast<MedMgrBackupRecordO*>(object));
        return visit(object);
    });
}
