/*
 * backupqueries - the read-mostly services of the Backup table: filtered lists, the export
 * of records for restore searches, staged reading for reports, and the import of a backup
 * index read from media (the file layout is in backupqueries.h).
 *
 * The import trusts nothing it reads: every type, size and length is checked against the
 * bytes the file still holds before a buffer is made for it, and a record that cannot be
 * rebuilt as the kind expected is passed over like a block of foreign data.
 */
#include "backupqueries.h"

#include <stdint.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "auditor/audevent.h"
#include "backuprecords.h"
#include "core/filesys.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "database/cursor.h"
#include "database/indexwrappers.h"
#include "database/records.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medmgr.h"
#include "medutil.h"
#include "messages/msgmed.h"
#include "plugin/ontapeindex.h"
#include "retire.h"

HV_TRACE_MODULE("MEDIAMGR")

namespace {

using hv::ScopedObject;

struct Filter {
    const char* client = nullptr;
    const char* plugin = nullptr;
    const char* backupSet = nullptr;
    const char* jobName = nullptr;
    int32_t dateFrom = 0;
    int32_t dateTo = 0;
    int32_t noArchives = 0;
    int32_t noFull = 0;
    int32_t noIncrementals = 0;
    int32_t hasBackupSet = 0;
    int32_t noBackupSet = 0;

    static bool differs(const char* wanted, const char* value) {
        return wanted != nullptr && (value == nullptr || strcasecmp(wanted, value) != 0);
    }
    bool passes(const MedMgrBackupRecordO* b) const {
        bool noSet = b->backupSet == nullptr || b->backupSet[0] == '\0';
        return !differs(client, b->client) && !differs(plugin, b->pluginName) &&
               !differs(backupSet, b->backupSet) && !differs(jobName, b->jobName) &&
               !(dateFrom != 0 && dateFrom > b->date) && !(dateTo > 0 && dateTo < b->date) &&
               !(noArchives && b->isArchive) && !(noFull && !b->isIncremental) &&
               !(noIncrementals && b->isIncremental) && !(hasBackupSet && noSet) && !(noBackupSet && !noSet);
    }
};

/* selection - the partial-record selection of the named fields, made once per process */
const int32_t* selection(std::vector<const char*> names, int32_t** kept) {
    if (*kept == nullptr && MedDbTable(MEDDB_TABLE_BACKUP) != nullptr) {
        ScopedObject<ListO> list(ListNewFromPool(0, MemGetDefaultPoolId()));
        for (const char* name : names) {
            ObjStringO* s = ObjStringNew(name);
            ListPushLastItemInternal(list.p, reinterpret_cast<void**>(&s));
        }
        IndxGetSelected(kept, MedDbTable(MEDDB_TABLE_BACKUP), list.p);
    }
    return *kept;
}

const int32_t* listSelection() {
    static int32_t* kept = nullptr;
    return selection({"Client", "PluginName", "BackupSet", "Tag", "Date", "JobName"}, &kept);
}

const int32_t* exportSelection() {
    static int32_t* kept = nullptr;
    return selection({"Client", "PluginName", "PluginData", "BackupSet", "Date", "JobName", "Delimiters"},
                     &kept);
}

template <typename Visit> bool walkPartial(const int32_t* chosen, Visit visit) {
    IndxTableO* table = MedDbTable(MEDDB_TABLE_BACKUP);
    if (table == nullptr || chosen == nullptr)
        return false;
    return IndxWalkTableWithPartialRecords(
               table, chosen, "Id",
               [](void* object, void* data) -> int32_t {
                   return ObjCheckType(object, MEDMGR_BACKUP_RECORD_MAGIC)
                              ? (*static_cast<Visit*>(data))(static_cast<MedMgrBackupRecordO*>(object))
                              : 1;
               },
               &visit) == 1;
}

/* walkDistinct - the records that pass `f`, one per key (compared without case); `add` sees each new key */
template <typename Key, typename Add> int32_t walkDistinct(const Filter& f, Key key, Add add) {
    std::vector<std::string> seen;
    return walkPartial(listSelection(),
                       [&](MedMgrBackupRecordO* b) {
                           if (!f.passes(b))
                               return 1;
                           const char* name = key(b);
                           if (name == nullptr)
                               return 1;
                           for (const std::string& s : seen)
                               if (strcasecmp(s.c_str(), name) == 0)
                                   return 1;
                           seen.push_back(name);
                           add(b, name);
                           return 1;
                       })
               ? 1
               : 0;
}

bool isList(ListO* list) {
    return list != nullptr && ObjCheckType(list, LIST_MAGIC);
}

Filter makeFilter(const char* client, const char* plugin, const char* backupSet, const char* jobName,
                  int32_t dateFrom, int32_t dateTo) {
    Filter f;
    f.client = client, f.plugin = plugin, f.backupSet = backupSet, f.jobName = jobName;
    f.dateFrom = dateFrom, f.dateTo = dateTo;
    return f;
}

void setFlags(Filter& f, int32_t noArchives, int32_t noFull, int32_t noIncrementals, int32_t hasBackupSet,
              int32_t noBackupSet) {
    f.noArchives = noArchives, f.noFull = noFull, f.noIncrementals = noIncrementals;
    f.hasBackupSet = hasBackupSet, f.noBackupSet = noBackupSet;
}

bool writeAll(int32_t file, const void* bytes, int32_t length) {
    int32_t written = 0;
    return FileSysWrite(&written, file, bytes, length) == 1 && written == length;
}

/* writeFiltered - one exported record: its length, then the MEDMGR_BACKUP_FILTER */
bool writeFiltered(int32_t file, MedMgrBackupRecordO* record) {
    ScopedObject<MedMgrBackupFilterO> entry;
    if (!ObjCreate(entry.out(), MedMgrBackupFilterO, MEDMGR_BACKUP_FILTER_MAGIC, MEDMGR_BACKUP_FILTER_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    ObjIncRefCount(record);
    entry.p->record = record;
    MedDbGetIndexFilePath(&entry.p->indexPath, record->id);
    int32_t size = ObjSerializedSize(entry.p);
    if (size <= 0)
        return false;
    std::vector<uint8_t> bytes(size_t(size) + 4);
    hv::PutLe32(bytes.data(), uint32_t(size));
    return ObjSerializeToMemorySized(entry.p, bytes.data() + 4, size) == size &&
           writeAll(file, bytes.data(), int32_t(bytes.size()));
}

/* resumeAfter - the cursor on the first key of the Id index past lastId; false when there is none
 *
 * A search of the index, not a walk from its start, so that reading every batch of a staged
 * reading costs what the batch holds. The search stands on the next greater key when no
 * record has that Id (it went since, or never was); it answers "not found" then, and the
 * steps after it keep that answer, so being on a key is judged by the cursor's status. */
bool resumeAfter(IndxCursorO* cursor, int32_t lastId) {
    if (lastId == INT32_MAX)
        return false;
    IndxFindKey(cursor, lastId + 1, nullptr);
    return IndxCursorStatus(cursor) == INDX_STATUS_ON_KEY;
}

} // namespace

extern "C" {

int32_t MedDbGetBackupList(ListO* list, const char* client, const char* plugin, const char* backupSet,
                           const char* jobName, int32_t dateFrom, int32_t dateTo, int32_t noArchives,
                           int32_t noFull, int32_t noIncrementals, int32_t hasBackupSet,
                           int32_t noBackupSet) {
    if (!isList(list))
        return 0;
    Filter f = makeFilter(client, plugin, backupSet, jobName, dateFrom, dateTo);
    setFlags(f, noArchives, noFull, noIncrementals, hasBackupSet, noBackupSet);
    return walkPartial(listSelection(),
                       [&](MedMgrBackupRecordO* b) {
                           if (f.passes(b))
                               ListAddLastItem(list, b);
                           return 1;
                       })
               ? 1
               : 0;
}

int32_t MedDbGetClientList(ListO* list, const char* plugin, const char* backupSet, const char* jobName,
                           int32_t dateFrom, int32_t dateTo, int32_t noArchives, int32_t noFull,
                           int32_t noIncrementals, int32_t hasBackupSet, int32_t noBackupSet) {
    if (!isList(list))
        return 0;
    Filter f = makeFilter(nullptr, plugin, backupSet, jobName, dateFrom, dateTo);
    setFlags(f, noArchives, noFull, noIncrementals, hasBackupSet, noBackupSet);
    return walkDistinct(
        f, [](MedMgrBackupRecordO* b) -> const char* { return b->client; },
        [&](MedMgrBackupRecordO*, const char* name) {
            ObjStringO* s = ObjStringNew(name);
            ListPushLastItemInternal(list, reinterpret_cast<void**>(&s));
        });
}

int32_t MedDbGetPluginList(ListO* list, const char* client, const char* backupSet, const char* jobName,
                           int32_t dateFrom, int32_t dateTo, int32_t noArchives, int32_t noFull,
                           int32_t noIncrementals, int32_t hasBackupSet, int32_t noBackupSet) {
    if (!isList(list))
        return 0;
    Filter f = makeFilter(client, nullptr, backupSet, jobName, dateFrom, dateTo);
    setFlags(f, noArchives, noFull, noIncrementals, hasBackupSet, noBackupSet);
    return walkDistinct(
        f,
        [](MedMgrBackupRecordO* b) -> const char* { return b->pluginName != nullptr ? b->pluginName : ""; },
        [&](MedMgrBackupRecordO* b, const char* name) {
            MedMgrPluginO* p = nullptr;
            if (ObjCreate(&p, MedMgrPluginO, MEDMGR_PLUGIN_MAGIC, MEDMGR_PLUGIN_FORMAT,
                          MemGetDefaultPoolId())) {
                p->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
                p->id = b->pluginId;
                ListPushLastItemInternal(list, reinterpret_cast<void**>(&p));
            }
        });
}

int32_t MedDbFilterBackupRecords(int32_t file, const char* client, const char* plugin, const char* backupSet,
                                 const char* jobName, int32_t dateFrom, int32_t dateTo) {
    Filter f = makeFilter(client, plugin, backupSet, jobName, dateFrom, dateTo);
    bool failed = false;
    bool walked = walkPartial(exportSelection(), [&](MedMgrBackupRecordO* b) {
        if (!f.passes(b))
            return 1;
        ModuleTrace(120, 0, TRACE_LIBVERBOSE, "Got a match");
        if (!writeFiltered(file, b)) {
            failed = true;
            return 0;
        }
        return 1;
    });
    return walked && !failed ? 1 : 0;
}

int32_t MedDbWriteBackupRecordToFile(int32_t file, const UniqueT* backupId) {
    ScopedObject<MedMgrBackupRecordO> record;
    if (!MedDbFindBackup(record.out(), backupId))
        return 0;
    return writeFiltered(file, record.p) ? 1 : 0;
}

/* ---- Staged reading ---- */

int32_t MedDbBackupRecordsContextNew(MedMgrBackupRecordsStagedContextO** out) {
    if (out == nullptr ||
        !ObjCreate(out, MedMgrBackupRecordsStagedContextO, MEDMGR_BACKUP_RECORDS_STAGED_CONTEXT_MAGIC,
                   MEDMGR_BACKUP_RECORDS_STAGED_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return 0;
    (*out)->lastId = -1;
    return 1;
}

int32_t MedDbGetBackupRecords(ListO** out, MedMgrBackupRecordsStagedContextO* context, int32_t maximum) {
    if (out == nullptr || !ObjCheckType(context, MEDMGR_BACKUP_RECORDS_STAGED_CONTEXT_MAGIC))
        return 0;
    *out = nullptr;
    IndxCursorO* cursor = nullptr;
    if (MedDbTable(MEDDB_TABLE_BACKUP) == nullptr ||
        !IndxGetFieldCursor(&cursor, MedDbTable(MEDDB_TABLE_BACKUP), "Id")) {
        ModuleTrace(121, 0, TRACE_ALWAYS, "Failed to get cursor for backup records table");
        return 0;
    }
    if (!resumeAfter(cursor, context->lastId)) {
        ModuleTrace(122, 0, TRACE_LIBNORMAL, "First backup records at EOI - done");
        IndxReleaseCursor(&cursor);
        return 1;
    }
    ScopedObject<ListO> list(ListNewFromPool(MEDMGR_BACKUP_RECORD_MAGIC, MemGetDefaultPoolId()));
    int32_t ok = 1;
    for (;;) {
        void* object = nullptr;
        if (!IndxGetObjectAtCursor(&object, cursor) || !ObjCheckType(object, MEDMGR_BACKUP_RECORD_MAGIC)) {
            ModuleTrace(123, 0, TRACE_ALWAYS, "Failed to get object from cursor position");
            if (object != nullptr)
                ObjRelease(&object);
            ok = 0;
            break;
        }
        auto* b = static_cast<MedMgrBackupRecordO*>(object);
        BackupIndexNormalizeStreamMap(b, SysLocalMachineName());
        context->lastId = b->id;
        ListPushLastItemInternal(list.p, &object);
        if (list.p->count >= maximum) {
            ModuleTrace(124, 0, TRACE_LIBNORMAL, "Have max records of %ld", long(maximum));
            break;
        }
        int32_t result = IndxNextKey(cursor);
        if (result == INDX_RESULT_NOTHING) {
            ModuleTrace(125, 0, TRACE_LIBNORMAL, "Got no more keys - returned all backup records");
            break;
        }
        if (IndxCursorStatus(cursor) != INDX_STATUS_ON_KEY) {
            ModuleTrace(126, 0, TRACE_ALWAYS, "Failed to find key %ld", long(context->lastId + 1));
            ok = 0;
            break;
        }
    }
    IndxReleaseCursor(&cursor);
    if (ok && list.p->count > 0) {
        *out = list.p;
        list.p = nullptr;
    }
    return ok;
}

void MedDbBackupRecordsContextFree(MedMgrBackupRecordsStagedContextO** context) {
    if (context == nullptr || *context == nullptr) {
        ModuleTrace(127, 0, TRACE_ALWAYS, "Not given a backup records context object to free");
        ProcCrash(0);
        return;
    }
    if (!ObjCheckType(*context, MEDMGR_BACKUP_RECORDS_STAGED_CONTEXT_MAGIC)) {
        ModuleTrace(128, 0, TRACE_ALWAYS, "Bad backup records context object to free");
        ProcCrash(0);
        return;
    }
    ObjRelease(context);
    ModuleTrace(129, 0, TRACE_LIBNORMAL, "Released backup records context");
}

} // extern "C"

/* ---- Index import ---- */

/* The import reads what the plug-in's index writer lays on media: the same two tags. */
static_assert(MEDDB_IMPORT_RECORD_TYPE == ON_TAPE_INDEX_RECORD_TAG);
static_assert(MEDDB_IMPORT_SEGMENTS_TYPE == ON_TAPE_INDEX_SEGMENTS_TAG);

namespace {

/* An open import file: reads that never run past its end. */
struct ImportFile {
    int32_t fd = -1;
    int64_t size = 0;
    ImportFile() = default;
    ImportFile(const ImportFile&) = delete;
    ImportFile& operator=(const ImportFile&) = delete;
    ~ImportFile() {
        if (fd >= 0)
            FileSysClose(&fd);
    }
    bool seek(int64_t at) { return at >= 0 && at <= size && FileSysSeek(fd, at) == 1; }
    int64_t offset() {
        int64_t at = 0;
        FileSysGetOffset(&at, fd);
        return at;
    }
    bool read(void* into, int64_t length) {
        if (length < 0 || length > size - offset())
            return false;
        auto* at = static_cast<uint8_t*>(into);
        while (length > 0) {
            int32_t got = 0;
            int32_t piece = int32_t(std::min<int64_t>(length, 1 << 20));
            if (FileSysRead(&got, fd, at, piece) != 1 || got <= 0)
                return false;
            at += got;
            length -= got;
        }
        return true;
    }
    bool head(uint32_t* type, uint32_t* length) {
        uint8_t b[8];
        if (!read(b, 8))
            return false;
        *type = hv::GetLe32(b);
        *length = hv::GetLe32(b + 4);
        return true;
    }
    /* object - the next length bytes rebuilt as an object, or null */
    void* object(uint32_t length) {
        if (int64_t(length) > size - offset())
            return nullptr;
        std::vector<uint8_t> bytes(length);
        if (!read(bytes.data(), length))
            return nullptr;
        void* out = nullptr;
        if (length == 0 || ObjReconstructFromMemorySized(&out, bytes.data(), int32_t(length)) <= 0) {
            if (out != nullptr)
                ObjRelease(&out);
            return nullptr;
        }
        return out;
    }
};

template <typename T> T* itemOfKind(void* list, uint32_t magic) {
    if (!ObjCheckType(list, LIST_MAGIC))
        return nullptr;
    for (ListNodeO* n = static_cast<ListO*>(list)->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, magic))
            return static_cast<T*>(n->item);
    return nullptr;
}

MedMgrRetireInfoO* entryOf(MedMgrBackupRecordO* record, const UniqueT& session) {
    if (!ObjCheckType(record->retireList, LIST_MAGIC))
        return nullptr;
    for (ListNodeO* n = static_cast<ListO*>(record->retireList)->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, MEDMGR_RETIRE_INFO_MAGIC) &&
            UniqueEqual(&static_cast<MedMgrRetireInfoO*>(n->item)->SessionId, &session))
            return static_cast<MedMgrRetireInfoO*>(n->item);
    return nullptr;
}

/* retireEntryFor - the retire entry of this copy; its session invalid when there is none */
MedMgrRetireInfoO* retireEntryFor(MedMgrBackupRecordO* record, ListO* segments) {
    MedMgrRetireInfoO* e = nullptr;
    ObjCreate(&e, MedMgrRetireInfoO, MEDMGR_RETIRE_INFO_MAGIC, MEDMGR_RETIRE_INFO_FORMAT,
              MemGetDefaultPoolId());
    if (e == nullptr)
        return nullptr;
    e->Generations = -1;
    UniqueInvalidate(&e->SessionId);
    const MedMgrRetireInfoO* model = nullptr;
    bool allOwn = true;
    for (ListNodeO* n = segments->first; n != nullptr && allOwn; n = n->next)
        allOwn = ObjCheckType(n->item, MEDMGR_SEGMENT_INFO_MAGIC) &&
                 UniqueEqual(&static_cast<MedMgrSegmentInfoO*>(n->item)->SessionId, &record->sessionId);
    if (auto* s = itemOfKind<MedMgrSessionO>(segments->cookie, MEDMGR_SESSION_MAGIC); s != nullptr) {
        e->SessionId = s->sessionId;
        model = entryOf(record, s->sessionId);
    } else if (allOwn) {
        model = entryOf(record, record->sessionId);
        if (model != nullptr)
            e->SessionId = model->SessionId;
    } else if (ObjCheckType(segments->first->item, MEDMGR_SEGMENT_INFO_MAGIC)) {
        e->SessionId = static_cast<MedMgrSegmentInfoO*>(segments->first->item)->SessionId;
    }
    int32_t floor = MedUtilTimeNow() + gtMedMgrConfig.minimumLife;
    if (model == nullptr)
        e->RetireTime = floor;
    else
        e->RetireTime = model->RetireTime != 0 && model->RetireTime < floor ? floor : model->RetireTime;
    return e;
}

void setIndexLife(MedMgrBackupRecordO* record, int32_t life) {
    if (!ObjCheckType(record->extension, LIST_MAGIC)) {
        if (record->extension != nullptr)
            ObjRelease(&record->extension);
        record->extension = ListNewFromPool(0, MemGetDefaultPoolId());
    }
    auto* item = itemOfKind<MedMgrIndexLifeO>(record->extension, MEDMGR_INDEX_LIFE_MAGIC);
    if (item == nullptr) {
        ObjCreate(&item, MedMgrIndexLifeO, MEDMGR_INDEX_LIFE_MAGIC, MEDMGR_INDEX_LIFE_FORMAT,
                  MemGetDefaultPoolId());
        if (item == nullptr)
            return;
        item->life = life;
        ListPushLastItemInternal(static_cast<ListO*>(record->extension), reinterpret_cast<void**>(&item));
        return;
    }
    item->life = life;
}

/* storeCopy - steps 5 and 6: the segments, the record or its new retire entry, the copy */
void storeCopy(MedMgrBackupRecordO* scanned, ListO* segments, MedMgrRetireInfoO* entry, int64_t listSize,
               const UniqueT* mid, int32_t position, int32_t indexLife) {
    ModuleTrace(130, 0, TRACE_LIBNORMAL, "Adding %ld segments", long(segments->count));
    for (ListNodeO* n = segments->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, MEDMGR_SEGMENT_INFO_MAGIC))
            MedDbAddSegment(static_cast<MedMgrSegmentInfoO*>(n->item)); /* one already held is passed over */
    ScopedObject<MedMgrBackupRecordO> existing;
    if (MedDbFindBackup(existing.out(), &scanned->backupId)) {
        ModuleTrace(131, 0, TRACE_LIBNORMAL, "Updating existing DB record");
        bool changed = false;
        if (entryOf(existing.p, entry->SessionId) == nullptr) {
            if (!ObjCheckType(existing.p->retireList, LIST_MAGIC)) {
                if (existing.p->retireList != nullptr)
                    ObjRelease(&existing.p->retireList);
                existing.p->retireList = ListNewFromPool(MEDMGR_RETIRE_INFO_MAGIC, MemGetDefaultPoolId());
            }
            ListAddLastItem(static_cast<ListO*>(existing.p->retireList), entry);
            changed = true;
        }
        if (indexLife != 0) {
            setIndexLife(existing.p, indexLife);
            changed = true;
        }
        if (changed) {
            MedDbUpdateBackup(existing.p);
            MedDbLowerNextRetireTime(existing.p);
        }
    } else {
        ModuleTrace(132, 0, TRACE_LIBNORMAL, "Backup not in current DB");
        if (scanned->retireList != nullptr)
            ObjRelease(&scanned->retireList);
        ListO* list = ListNewFromPool(MEDMGR_RETIRE_INFO_MAGIC, MemGetDefaultPoolId());
        ListAddLastItem(list, entry);
        scanned->retireList = list;
        if (indexLife != 0)
            setIndexLife(scanned, indexLife);
        int32_t id = 0;
        if (IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP), scanned) == 1)
            MedDbLowerNextRetireTime(scanned);
    }
    ScopedObject<MedMgrBackupIndexO> copy;
    if (!ObjCreate(copy.out(), MedMgrBackupIndexO, MEDMGR_BACKUP_INDEX_MAGIC, MEDMGR_BACKUP_INDEX_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    copy.p->Size = listSize;
    copy.p->BackupId = scanned->backupId;
    copy.p->Mid = *mid;
    copy.p->SessionId = entry->SessionId;
    copy.p->Position = position;
    auto* number = itemOfKind<ObjIntegerO>(segments->cookie, OBJ_INTEGER_MAGIC);
    copy.p->UID = number != nullptr ? ObjGetInteger(number) : -1;
    int32_t id = 0;
    IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP_INDEX), copy.p);
}

/* copyIndex - step 7: the backup index into the record's side file, unless one is there */
void copyIndex(ImportFile& file, const UniqueT& backupId) {
    uint8_t b[8];
    if (!file.read(b, 8))
        return;
    int64_t length = int64_t(hv::GetLe64(b));
    ScopedObject<MedMgrBackupRecordO> record;
    char* path = nullptr;
    if (!MedDbFindBackup(record.out(), &backupId) || !MedDbGetIndexFilePath(&path, record.p->id) ||
        path == nullptr)
        return;
    std::string target = path;
    MemFree(&path);
    int32_t fd = -1;
    if (FileSysOpen(&fd, target.c_str(), FILE_MODE_READ | FILE_MODE_BINARY) == 1) {
        int64_t held = 0;
        FileSysSize(&held, fd);
        FileSysClose(&fd);
        if (held != 0)
            return;
    }
    if (FileSysOpen(&fd, target.c_str(), FILE_MODE_WRITE | FILE_MODE_BINARY) != 1)
        return;
    std::vector<uint8_t> piece(32768);
    while (length > 0) {
        int32_t want = int32_t(std::min<int64_t>(length, int64_t(piece.size())));
        int32_t got = 0;
        if (FileSysRead(&got, file.fd, piece.data(), want) != 1 || got <= 0)
            break;
        int32_t written = 0;
        FileSysWrite(&written, fd, piece.data(), got);
        length -= got;
        if (got < want)
            break;
    }
    FileSysClose(&fd);
}

void announce(const UniqueT& backupId) {
    ScopedObject<MedMgrBackupRecordO> record;
    char* name = nullptr;
    if (!MedDbFindBackup(record.out(), &backupId) || !MedMgrBackupDisplayName(&name, record.p))
        return;
    std::string text = std::string("Index loaded for job '") + name + "'";
    MemFree(&name);
    AudRaiseEventWithMsg("Index Loaded", "Media Database", text.c_str());
    LogMessage(100060, 32, nullptr, "%s", text.c_str());
}

} // namespace

extern "C" {

void MedDbImportIndex(const char* path, const UniqueT* mid, int32_t position, int32_t indexLife,
                      int32_t blockSize) {
    ImportFile file;
    if (path == nullptr || mid == nullptr ||
        FileSysOpen(&file.fd, path, FILE_MODE_READ | FILE_MODE_BINARY) != 1) {
        ModuleTrace(133, 0, TRACE_ALWAYS, "Failed to open index file");
        return;
    }
    FileSysSize(&file.size, file.fd);
    ModuleTrace(134, 0, TRACE_LIBNORMAL, "MedDbImportIndex: Got %ld byte index file", long(file.size));
    ModuleTrace(135, 0, TRACE_LIBNORMAL, "Device blocksize = '%ld'", long(blockSize));
    const int64_t step = blockSize > 0 ? blockSize : 1;
    ScopedObject<MedMgrBackupRecordO> record;
    for (int64_t offset = 0; record.p == nullptr; offset += step) {
        if (offset >= file.size) {
            ModuleTrace(136, 0, TRACE_LIBNORMAL, "Hit EOF searching for index");
            return;
        }
        uint32_t type = 0, size = 0;
        if (!file.seek(offset)) {
            ModuleTrace(137, 0, TRACE_ALWAYS, "Failed to seek to position");
            return;
        }
        if (!file.head(&type, &size)) {
            ModuleTrace(138, 0, TRACE_ALWAYS, "Failed to read type and size of index");
            return;
        }
        if (type != MEDDB_IMPORT_RECORD_TYPE) {
            ModuleTrace(139, 0, TRACE_LIBVERBOSE, "Unexpected post-saveset record type");
            continue;
        }
        if (int64_t(size) > file.size - file.offset()) {
            ModuleTrace(140, 0, TRACE_ALWAYS, "Failed to read post-saveset record");
            return;
        }
        void* object = file.object(size);
        if (!ObjCheckType(object, MEDMGR_BACKUP_RECORD_MAGIC)) {
            ModuleTrace(141, 0, TRACE_LIBNORMAL, "Failed to reconstruct backup record");
            if (object != nullptr)
                ObjRelease(&object);
            continue;
        }
        record.p = static_cast<MedMgrBackupRecordO*>(object);
    }
    BackupIndexNormalizeStreamMap(record.p, SysLocalMachineName());
    UniqueT backupId = record.p->backupId;

    uint32_t type = 0, size = 0;
    ScopedObject<ListO> segments;
    if (!file.head(&type, &size)) {
        ModuleTrace(142, 0, TRACE_ALWAYS, "Failed to read type and size of segment list");
    } else if (type != MEDDB_IMPORT_SEGMENTS_TYPE) {
        ModuleTrace(143, 0, TRACE_ALWAYS, "Failed to find segment list");
    } else if (int64_t(size) > file.size - file.offset()) {
        ModuleTrace(144, 0, TRACE_ALWAYS, "Failed to read segment list");
    } else {
        void* object = file.object(size);
        if (!ObjCheckType(object, LIST_MAGIC)) {
            ModuleTrace(145, 0, TRACE_ALWAYS, "Failed to reconstruct segment list");
            if (object != nullptr)
                ObjRelease(&object);
        } else {
            segments.p = static_cast<ListO*>(object);
        }
    }
    if (segments.p != nullptr && segments.p->count == 0) {
        ModuleTrace(146, 0, TRACE_LIBNORMAL, "Found empty segment list for backup!");
        LogMessage(100307, 80, nullptr, "Scanned index for '%s' has no segments. Not added to database",
                   hv::orNull(record.p->jobName));
    } else if (segments.p != nullptr) {
        ScopedObject<MedMgrRetireInfoO> entry(retireEntryFor(record.p, segments.p));
        if (entry.p == nullptr || UniqueIsInvalid(&entry.p->SessionId)) {
            ModuleTrace(147, 0, TRACE_LIBNORMAL, "Invalid session ID!");
            LogMessage(100308, 80, nullptr,
                       "Scanned index for '%s' does not have a valid session id. Not added to database",
                       hv::orNull(record.p->jobName));
        } else {
            storeCopy(record.p, segments.p, entry.p, int64_t(size), mid, position, indexLife);
        }
    }
    copyIndex(file, backupId);
    announce(backupId);
}

} // extern "C"
