/*
 * NAME
 *      rdbstore - the report table store: the table list, table creation, table
 *      information, file index and storage runs
 *
 * DESCRIPTION
 *      The table list is built at start from the directories of "tables" that hold a
 *      readable tableinfo.bin; file indexes are read when a run or a retrieval needs them.
 *      The persistent information is shared between the in-memory table and tableinfo.bin
 *      and written at the moments the store names (creation, end of a run, a transaction
 *      made ready, the end of a merge, shutdown).
 *
 *      Names from outside are checked before they become paths or stanza keys, and a
 *      spurious item in a new table's way is removed without following symbolic links,
 *      so nothing outside tables/ is touched.
 */
#include "repdbmanager/rdbstore.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/cfg.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hv/bytes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "reports/repfields.h"
#include "reports/repsrecs.h"
#include "reports/reptables.h"
#include "reports/reptabprov.h"
#include "reports/repvalues.h"
#include "repdbmanager/rdbfiles.h"
#include "repdbmanager/rdblocks.h"
#include "repdbmanager/rdbpurge.h"
#include "repdbmanager/repdbmngr.h"

HV_TRACE_MODULE("RDBSTORE")

using hv::ScopedObject;

namespace {

ListO* gTables = nullptr;      /* LIST of RDB_TABLE_INFO */
ListO* gGlobalSpace = nullptr; /* LIST of RDB_TABLE_INFO under the global space purge */
int32_t gApplying = 0;
int64_t gGlobalPurgeSpace = int64_t(1000) * 1048576;
int32_t (*gTimeSource)(int32_t*) = TarnTime;
int32_t (*gApplier)(RdbTableInfoO*) = nullptr;
void (*gBeforeIndex)(RdbTableInfoO*, ListO*) = nullptr;
void (*gAfterIndex)(RdbTableInfoO*) = nullptr;
int32_t (*gRegistrar)(ListO*, const char*) = RepRegisterTablesFromInfos;

MemPoolId pool() {
    return MemGetDefaultPoolId();
}

std::string tablesDir() {
    return std::string(RDBGetDatabaseDir() != nullptr ? RDBGetDatabaseDir() : ".") + "/tables";
}

std::string tableDirOf(const char* name) {
    return tablesDir() + "/" + name;
}

/* syncDirectory - flushes a directory, so that a rename in it survives a crash */
void syncDirectory(const std::string& directory) {
    int fd = open(directory.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        fsync(fd);
        close(fd);
    }
}

/* removeItem - nftw step that unlinks what it meets, links themselves and not their targets */
int removeItem(const char* path, const struct stat*, int kind, struct FTW*) {
    return (kind == FTW_DP ? rmdir(path) : unlink(path)) == 0 ? 0 : -1;
}

/* newEmptyList - an empty LIST of RDB_INDEX_ENTRY */
ListO* newEmptyIndex() {
    return ListNewFromPool(RDB_INDEX_ENTRY_MAGIC, pool());
}

/* makeTable - a table of the list for the persistent information (one reference taken) */
RdbTableInfoO* makeTable(RdbPersistentTableInfoO* info) {
    RdbTableInfoO* table = nullptr;
    if (ObjCreate(&table, RdbTableInfoO, RDB_TABLE_INFO_MAGIC, RDB_TABLE_INFO_FORMAT, pool()) != 1)
        return nullptr;
    table->readLocks = ListNewFromPool(RDB_LOCK_MAGIC, pool());
    table->pendingReadLocks = ListNewFromPool(RDB_PENDING_READ_LOCK_MAGIC, pool());
    ObjIncRefCount(info);
    table->info = info;
    return table;
}

/* firstField - the first field of a format, or null */
RepFieldO* firstField(ListO* fields) {
    if (fields == nullptr || fields->first == nullptr || !ObjCheckType(fields->first->item, REP_FIELD_MAGIC))
        return nullptr;
    return static_cast<RepFieldO*>(fields->first->item);
}

/* registerWithReports - enters the table in the local reports plug-in's table registry */
void registerWithReports(RdbTableInfoO* table) {
    ScopedObject<RepTableInfoO> info;
    if (ObjCreate(info.out(), RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT, pool()) != 1)
        return;
    info.p->name = StrDuplicateIntoPool(table->info->name, pool());
    info.p->process = StrDuplicateIntoPool("Reports DB Manager", pool());
    info.p->machine = StrDuplicateIntoPool(SysLocalMachineName(), pool());
    info.p->serialised = 1;
    info.p->indexed = table->info->indexed;
    info.p->indexType = table->info->indexType;
    ScopedObject<ListO> infos(ListNewFromPool(REP_TABLE_INFO_MAGIC, pool()));
    if (ListPushLastItem(infos.p, &info.p) == 1)
        gRegistrar(infos.p, SysLocalMachineName());
}

/* addToLists - appends a new or found table to the table list (and the global-space list),
 * its purge settings read first, since they choose the lists */
void addToLists(RdbTableInfoO* table) {
    RDBReadPurgeSettings(table);
    ListAddLastItem(gTables, table);
    if (table->purgeMethod == 2)
        ListAddLastItem(gGlobalSpace, table);
}

/* scanTables - the tables found in the tables directory */
int32_t scanTables() {
    const std::string dir = tablesDir();
    DIR* d = opendir(dir.c_str());
    if (d == nullptr) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Failed to scan tables dir '%s'", dir.c_str());
        return 0;
    }
    int32_t good = 0;
    while (struct dirent* e = readdir(d)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        const std::string path = dir + "/" + e->d_name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
            continue;
        ScopedObject<void> object;
        if (ObjReconstructFromFile(object.out(), (path + "/tableinfo.bin").c_str()) != 1 ||
            object.p == nullptr) {
            ModuleTrace(2, 1, TRACE_NORMAL,
                        "Cannot find info object for possible table directory '%s' - ignore dir", e->d_name);
            continue;
        }
        auto* info = static_cast<RdbPersistentTableInfoO*>(object.p);
        if (!ObjCheckType(info, RDB_PERSISTENT_TABLE_INFO_MAGIC) || info->name == nullptr ||
            !RDBTableNameIsUsable(info->name) || strcmp(info->name, e->d_name) != 0) {
            ModuleTrace(3, 1, TRACE_NORMAL, "Wrong table info object type for table directory '%s'",
                        e->d_name);
            continue;
        }
        if ((info->fields != nullptr && !ObjCheckType(info->fields, LIST_MAGIC)) ||
            (info->transactions != nullptr && !ObjCheckType(info->transactions, LIST_MAGIC))) {
            ModuleTrace(3, 1, TRACE_NORMAL, "Wrong table info object type for table directory '%s'",
                        e->d_name);
            continue;
        }
        if (info->fields == nullptr)
            info->fields = ListNewFromPool(REP_FIELD_MAGIC, pool());
        if (info->transactions == nullptr)
            info->transactions = ListNewFromPool(RDB_TRANSACTION_MAGIC, pool());
        ScopedObject<RdbTableInfoO> table(makeTable(info));
        if (table.p == nullptr)
            continue;
        addToLists(table.p);
        good++;
        ModuleTrace(4, 0, TRACE_NORMAL, "Found good table '%s'. %ld fields. Indexed = %s", info->name,
                    long(info->fields->count), info->indexed ? "TRUE" : "FALSE");
    }
    closedir(d);
    ModuleTrace(5, 0, TRACE_NORMAL, "Completed tables scan. Found %ld good tables", long(good));
    return 1;
}

/* entryIsSound - an index entry read from disk that names a leaf and holds sane counts */
bool entryIsSound(void* item) {
    auto* entry = static_cast<RdbIndexEntryO*>(item);
    return ObjCheckType(entry, RDB_INDEX_ENTRY_MAGIC) && RDBTableNameIsUsable(entry->name) &&
           (entry->first == nullptr || ObjCheckType(entry->first, OBJ_INTEGER_MAGIC)) &&
           (entry->last == nullptr || ObjCheckType(entry->last, OBJ_INTEGER_MAGIC)) && entry->records >= 0 &&
           entry->largest >= 0 && entry->size >= 0;
}

/* releaseTables - breaks the table's references to its waiting work before the list lets it go */
void releaseTables(ListO* list) {
    if (list == nullptr)
        return;
    for (ListNodeO* node = list->first; node != nullptr; node = node->next)
        RDBDropPendingReadLocks(static_cast<RdbTableInfoO*>(node->item));
}

/* formatAccepted - whether records of the format may go into the table */
bool formatAccepted(RdbTableInfoO* table, ListO* fields) {
    if (table->info->fields == nullptr || table->info->fields->count == 0) {
        ModuleTrace(20, 0, TRACE_NORMAL, "First records for table. Inherit record format as table format.");
        return true;
    }
    RepFieldO* incoming = firstField(fields);
    RepFieldO* own = firstField(table->info->fields);
    const bool incomingIndexed = incoming != nullptr && incoming->primaryIndex;
    const bool ownIndexed = own != nullptr && own->primaryIndex;
    if (!incomingIndexed && !ownIndexed) {
        ModuleTrace(21, 0, TRACE_NORMAL, "Not a primary index field table, so accept records");
        return true;
    }
    if (incomingIndexed && ownIndexed) {
        if (StrCompareNoCase(incoming->name, own->name) == 0) {
            ModuleTrace(22, 0, TRACE_NORMAL, "Matching primary index field '%s' - accept records", own->name);
            return true;
        }
        ModuleTrace(
            23, 1, TRACE_ALWAYS,
            "Mismatched primary index fields (Record '%s' : Table '%s') - reject records for table '%s'",
            incoming->name, own->name, table->info->name);
        return false;
    }
    ModuleTrace(24, 1, TRACE_ALWAYS,
                "Primary index flags differ (Record %s : Table %s) - reject records for table '%s'",
                incomingIndexed ? "TRUE" : "FALSE", ownIndexed ? "TRUE" : "FALSE", table->info->name);
    return false;
}

/* purgeAfterRun - the purge checks at the end of a storage run, under its write lock: a
 * table over its own space limit loses its oldest files at once; for one purged by date a
 * file that is due becomes a date-purge transaction, carried out once the lock goes */
void purgeAfterRun(RdbStoringContextO* run) {
    RdbTableInfoO* table = run->table;
    if (table->purgeMethod == 1) {
        RDBSingleSpacePurge(table, run->time, run->index);
    } else if (table->purgeMethod == 0) {
        TimeBreakdownT local;
        if (TimeToBreakdownStruct(&local, run->time) == 1)
            RDBDatePurgeCheck(table, &local);
    }
}

} // namespace

/* RDBTableNameIsUsable - a leaf name that can stand as a stanza key */
int32_t RDBTableNameIsUsable(const char* name) {
    if (name == nullptr || name[0] == '\0' || strlen(name) > 255 || strcmp(name, ".") == 0 ||
        strcmp(name, "..") == 0)
        return 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(name); *c != 0; c++)
        if (*c < 0x20 || *c == 0x7f || strchr("/\\[]=", *c) != nullptr)
            return 0;
    return 1;
}

/* RDBSetTimeSource - the clock of runs and creations */
void RDBSetTimeSource(int32_t (*source)(int32_t*)) {
    gTimeSource = source != nullptr ? source : TarnTime;
}

/* RDBCurrentTime - the time of the store's clock */
int32_t RDBCurrentTime(int32_t* out) {
    return out != nullptr && gTimeSource(out) == 1 ? 1 : 0;
}

/* RDBSetTableRegistrar - how new tables reach the reports plug-in's registry */
void RDBSetTableRegistrar(int32_t (*registrar)(ListO* infos, const char* machine)) {
    gRegistrar = registrar != nullptr ? registrar : RepRegisterTablesFromInfos;
}

/* RDBTableDir - {database}/tables/{name} */
std::string RDBTableDir(const RdbTableInfoO* table) {
    return tableDirOf(table->info->name);
}

/* RDBSafeSerializeToFile - writes the object through path.new, fsync and rename */
int32_t RDBSafeSerializeToFile(void* object, const std::string& path) {
    const std::string fresh = path + ".new";
    unlink(fresh.c_str());
    int fd = open(fresh.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return 0;
    struct stat old;
    if (stat(path.c_str(), &old) == 0)
        fchmod(fd, old.st_mode & 07777);
    FILE* stream = fdopen(fd, "wb");
    if (stream == nullptr) {
        close(fd);
        unlink(fresh.c_str());
        return 0;
    }
    bool ok = ObjSerializeToFP(object, stream) == 1;
    ok = fflush(stream) == 0 && ok;
    ok = fsync(fileno(stream)) == 0 && ok;
    ok = fclose(stream) == 0 && ok;
    if (!ok || rename(fresh.c_str(), path.c_str()) != 0) {
        unlink(fresh.c_str());
        return 0;
    }
    const size_t slash = path.rfind('/');
    syncDirectory(slash == std::string::npos ? "." : path.substr(0, slash));
    return 1;
}

/* RDBStorageInit - finds the tables and reads the store's settings */
int32_t RDBStorageInit(void) {
    if (gTables == nullptr)
        gTables = ListNewFromPool(RDB_TABLE_INFO_MAGIC, pool());
    if (gGlobalSpace == nullptr)
        gGlobalSpace = ListNewFromPool(RDB_TABLE_INFO_MAGIC, pool());
    if (!scanTables()) {
        ModuleTrace(6, 1, TRACE_ALWAYS, "Cannot read tables file");
        return 0;
    }
    int32_t records = 1000;
    CfgGetInteger(&records, "reports.cfg", "Reports", "RecordsPerStorageFile", 1000);
    RDBSetRecordsPerStorageFile(records);
    int64_t space = 1000;
    CfgGetInt64(&space, "tables.cfg", "Tables", "GlobalPurgeSpace", 1000);
    gGlobalPurgeSpace = space * 1048576;
    ModuleTrace(7, 0, TRACE_NORMAL, "Records per storage file is %ld", long(RDBRecordsPerStorageFile()));
    return 1;
}

/* RDBStorageShutdown - writes every table's information and lets the tables go */
void RDBStorageShutdown(void) {
    RDBSaveAllTableInfo();
    releaseTables(gTables);
    ObjRelease(&gGlobalSpace);
    ObjRelease(&gTables);
}

/* RDBGetTableList - the table list itself, without a new reference */
ListO* RDBGetTableList(void) {
    return gTables;
}

/* RDBGetGlobalSpaceList - the tables under the global space policy */
ListO* RDBGetGlobalSpaceList(void) {
    return gGlobalSpace;
}

/* RDBGetGlobalPurgeSpace - the global space limit in bytes */
int64_t RDBGetGlobalPurgeSpace(void) {
    return gGlobalPurgeSpace;
}

/* RDBFindTable - the table of that name, compared without regard to case */
int32_t RDBFindTable(RdbTableInfoO** out, const char* name) {
    if (gTables == nullptr || name == nullptr)
        return 0;
    for (ListNodeO* node = gTables->first; node != nullptr; node = node->next) {
        auto* table = static_cast<RdbTableInfoO*>(node->item);
        if (StrCompareNoCase(table->info->name, name) == 0) {
            if (out != nullptr) {
                ObjIncRefCount(table);
                *out = table;
            }
            return 1;
        }
    }
    return 0;
}

/* RDBCreateTable - a new table with its directory, index and information on disk */
int32_t RDBCreateTable(RdbTableInfoO** out, const char* name, ListO* fields, int32_t time) {
    if (gTables == nullptr)
        return 0;
    if (!RDBTableNameIsUsable(name)) {
        ModuleTrace(30, 1, TRACE_ALWAYS, "Cannot create table '%s' - not a usable table name",
                    hv::orNull(name));
        return 0;
    }
    if (RDBFindTable(nullptr, name)) {
        ModuleTrace(31, 1, TRACE_ALWAYS, "Cannot create table '%s' - allready have a record for it", name);
        return 0;
    }
    const std::string dir = tableDirOf(name);
    struct stat st;
    if (lstat(dir.c_str(), &st) == 0) {
        ModuleTrace(32, 1, TRACE_ALWAYS,
                    "Warning - Having to remove spurious item in the way of new table ('%s')", name);
        if (S_ISDIR(st.st_mode))
            nftw(dir.c_str(), removeItem, 16, FTW_DEPTH | FTW_PHYS);
        else
            unlink(dir.c_str());
    }
    if (mkdir(dir.c_str(), 0755) != 0) {
        ModuleTrace(33, 1, TRACE_ALWAYS, "Failed to create directory '%s' for new table", dir.c_str());
        return 0;
    }
    if (mkdir((dir + "/writetransfiles").c_str(), 0755) != 0) {
        ModuleTrace(34, 1, TRACE_ALWAYS, "Cannot create transaction files dir for new table ('%s')", name);
        return 0;
    }
    {
        ScopedObject<ListO> empty(newEmptyIndex());
        if (RDBSafeSerializeToFile(empty.p, dir + "/fileindex.bin") != 1) {
            ModuleTrace(35, 1, TRACE_ALWAYS, "Failed to write index file for new table ('%s')", name);
            return 0;
        }
    }
    ScopedObject<RdbPersistentTableInfoO> info;
    if (ObjCreate(info.out(), RdbPersistentTableInfoO, RDB_PERSISTENT_TABLE_INFO_MAGIC,
                  RDB_PERSISTENT_TABLE_INFO_FORMAT, pool()) != 1)
        return 0;
    info.p->name = StrDuplicateIntoPool(name, pool());
    if (fields != nullptr) {
        ObjIncRefCount(fields);
        info.p->fields = fields;
    } else {
        info.p->fields = ListNewFromPool(REP_FIELD_MAGIC, pool());
    }
    info.p->transactions = ListNewFromPool(RDB_TRANSACTION_MAGIC, pool());
    info.p->oldestTime = time;
    info.p->headerSize = 4;
    if (RepFieldO* first = firstField(info.p->fields)) {
        ModuleTrace(36, 0, TRACE_NORMAL, "First field is '%s'", first->name);
        if (first->primaryIndex) {
            info.p->indexed = 1;
            info.p->indexType = first->type;
            info.p->indexSize = RepGetSRecordsIndexSize(first->type);
            info.p->headerSize = info.p->indexSize + 4;
        }
    }
    ScopedObject<RdbTableInfoO> table(makeTable(info.p));
    if (table.p == nullptr)
        return 0;
    RDBSaveTableInfo(table.p);
    registerWithReports(table.p);
    ModuleTrace(37, 0, TRACE_NORMAL, "Created new table '%s'. Indexed = '%s'", name,
                info.p->indexed ? "TRUE" : "FALSE");
    RDBPurgeSettingsScreen(table.p->info->name);
    addToLists(table.p);
    if (out != nullptr)
        *out = table.take();
    return 1;
}

/* RDBCreateStatsProvidedTables - creates the offered tables the store lacks */
int32_t RDBCreateStatsProvidedTables(ListO* tables) {
    if (!ObjCheckType(tables, LIST_MAGIC))
        return 0;
    ModuleTrace(40, 0, TRACE_NORMAL, "Create any new stats provided tables from list of %ld",
                long(tables->count));
    int32_t now = 0;
    if (gTimeSource(&now) != 1) {
        ModuleTrace(41, 1, TRACE_ALWAYS, "Cannot get tarn time, wont create new stats provided tables");
        return 0;
    }
    for (ListNodeO* node = tables->first; node != nullptr; node = node->next) {
        /* STAT_PROVIDED_TABLE "s;o;o;": the name, then the field list */
        const char* format = ObjGetDescriptor(node->item);
        if (format == nullptr || strncmp(format, "s;o;", 4) != 0)
            continue;
        struct Provided {
            char* name;
            ListO* fields;
        };
        auto* offered = static_cast<Provided*>(node->item);
        if (offered->name == nullptr || RDBFindTable(nullptr, offered->name))
            continue;
        ListO* fields = ObjCheckType(offered->fields, LIST_MAGIC) ? offered->fields : nullptr;
        const long count = fields != nullptr ? long(fields->count) : 0;
        if (RDBCreateTable(nullptr, offered->name, fields, now) == 1)
            ModuleTrace(42, 0, TRACE_NORMAL,
                        "Created new table entry for stats provided table '%s' with %ld fields",
                        offered->name, count);
        else
            ModuleTrace(43, 1, TRACE_ALWAYS, "Failed to create new ststa provided table '%s' with %ld fields",
                        offered->name, count);
    }
    return 1;
}

/* RDBSaveTableInfo - writes tableinfo.bin */
int32_t RDBSaveTableInfo(RdbTableInfoO* table) {
    if (!ObjCheckType(table, RDB_TABLE_INFO_MAGIC))
        return 0;
    if (RDBSafeSerializeToFile(table->info, RDBTableDir(table) + "/tableinfo.bin") != 1) {
        ModuleTrace(50, 1, TRACE_ALWAYS, "Cannot serialize persistent info block for table '%s'",
                    table->info->name);
        return 0;
    }
    return 1;
}

/* RDBSaveAllTableInfo - writes tableinfo.bin of every table */
void RDBSaveAllTableInfo(void) {
    if (gTables != nullptr)
        for (ListNodeO* node = gTables->first; node != nullptr; node = node->next)
            RDBSaveTableInfo(static_cast<RdbTableInfoO*>(node->item));
}

/* RDBReadFileIndex - the table's file index, an empty one made when there is none */
int32_t RDBReadFileIndex(ListO** out, const char* name) {
    ScopedObject<RdbTableInfoO> table;
    if (!RDBFindTable(table.out(), name))
        return 0;
    const std::string path = RDBTableDir(table.p) + "/fileindex.bin";
    struct stat st;
    if (stat(path.c_str(), &st) == 0 && st.st_size > 0) {
        ScopedObject<ListO> index;
        if (ObjReconstructFromFile(reinterpret_cast<void**>(index.out()), path.c_str()) != 1 ||
            !ObjCheckType(index.p, LIST_MAGIC)) {
            ModuleTrace(60, 1, TRACE_ALWAYS, "Cannot read table index file '%s'", path.c_str());
            return 0;
        }
        for (ListNodeO* node = index.p->first; node != nullptr; node = node->next)
            if (!entryIsSound(node->item)) {
                ModuleTrace(61, 1, TRACE_ALWAYS, "Cannot read table index file '%s'", path.c_str());
                return 0;
            }
        ModuleTrace(62, 0, TRACE_VERBOSE, "Reconstructed file index for table '%s'", table.p->info->name);
        RDBRepairFileIndex(table.p, index.p);
        *out = index.take();
        return 1;
    }
    if (stat(path.c_str(), &st) == 0)
        ModuleTrace(63, 0, TRACE_NORMAL,
                    "Index file for table '%s' is 0 bytes in size, will create a new empty one.",
                    table.p->info->name);
    else
        ModuleTrace(64, 0, TRACE_NORMAL, "No file index for table '%s' - create empty one",
                    table.p->info->name);
    ScopedObject<ListO> empty(newEmptyIndex());
    if (RDBSafeSerializeToFile(empty.p, path) != 1) {
        ModuleTrace(65, 1, TRACE_ALWAYS, "Failed to serialize new table file index file");
        return 0;
    }
    *out = empty.take();
    return 1;
}

/* RDBWriteFileIndex - rewrites fileindex.bin safely */
void RDBWriteFileIndex(RdbTableInfoO* table, ListO* index) {
    if (!ObjCheckType(table, RDB_TABLE_INFO_MAGIC) || !ObjCheckType(index, LIST_MAGIC))
        return;
    if (RDBDiagnosticTracing()) {
        const bool indexed = table->info->indexed != 0;
        ModuleTrace(70, 0, TRACE_ALWAYS,
                    indexed ? "Current index for primary-indexed table '%s'..."
                            : "Current index for non-primary-indexed table '%s'...",
                    table->info->name);
        for (ListNodeO* node = index->first; node != nullptr; node = node->next) {
            auto* entry = static_cast<RdbIndexEntryO*>(node->item);
            if (indexed)
                ModuleTrace(71, 0, TRACE_ALWAYS, "File '%s'. %ld to %ld. %ld entries. %ld bytes", entry->name,
                            long(entry->first != nullptr ? entry->first->value : 0),
                            long(entry->last != nullptr ? entry->last->value : 0), long(entry->records),
                            long(entry->size));
            else
                ModuleTrace(72, 0, TRACE_ALWAYS, "File '%s'. %ld entries. %ld bytes", entry->name,
                            long(entry->records), long(entry->size));
        }
    }
    /* The rewrite goes through ".new" and a rename, so a failure leaves the old index
     * whole; deleting it to retry would lose every file it lists. */
    if (gBeforeIndex != nullptr)
        gBeforeIndex(table, index);
    if (RDBSafeSerializeToFile(index, RDBTableDir(table) + "/fileindex.bin") != 1)
        ModuleTrace(73, 1, TRACE_ALWAYS, "Failed to write index for table '%s'", table->info->name);
    else if (gAfterIndex != nullptr)
        gAfterIndex(table);
}

/* RDBSetIndexCommitHooks - what runs around each rewrite of a file index */
void RDBSetIndexCommitHooks(void (*before)(RdbTableInfoO* table, ListO* index),
                            void (*after)(RdbTableInfoO* table)) {
    gBeforeIndex = before;
    gAfterIndex = after;
}

/* RDBBeginRecordStorage - takes the table's write lock for a run of records */
int32_t RDBBeginRecordStorage(RdbStoringContextO** out, const char* name, ListO* fields) {
    int32_t now = 0;
    if (gTimeSource(&now) != 1) {
        ModuleTrace(80, 1, TRACE_ALWAYS, "Cannot get tarn time, wont store records");
        return 0;
    }
    ScopedObject<RdbTableInfoO> table;
    if (!RDBFindTable(table.out(), name) && RDBCreateTable(table.fresh(), name, fields, now) != 1) {
        ModuleTrace(81, 1, TRACE_ALWAYS, "Cannot find/create table '%s'", hv::orNull(name));
        return 0;
    }
    if (!formatAccepted(table.p, fields))
        return 0;
    RdbLockO* lock = nullptr;
    if (RDBWriteLockTable(&lock, table.p) != RDB_LOCK_GRANTED) {
        ModuleTrace(82, 1, TRACE_NORMAL, "Cannot get write lock on table '%s'", table.p->info->name);
        return RDB_STORAGE_TABLE_BUSY;
    }
    ListO* index = nullptr;
    if (RDBReadFileIndex(&index, table.p->info->name) != 1) {
        ModuleTrace(83, 1, TRACE_ALWAYS, "Cannot get file index for table '%s'", table.p->info->name);
        RDBReleaseLock(&lock);
        return 0;
    }
    ListO* own = table.p->info->fields;
    const int32_t before = own->count;
    if (own->count == 0 && fields != nullptr && fields->count > 0 && firstField(fields) != nullptr &&
        firstField(fields)->primaryIndex && !table.p->info->indexed) {
        /* a table made empty takes its index from its first records */
        RepFieldO* first = firstField(fields);
        table.p->info->indexed = 1;
        table.p->info->indexType = first->type;
        table.p->info->indexSize = RepGetSRecordsIndexSize(first->type);
        table.p->info->headerSize = table.p->info->indexSize + 4;
    }
    if (fields != nullptr && fields != own) {
        RepAddAnyNewFields(own, own, fields);
        RepMergeDerivedFields(own, fields);
    }
    if (own->count > before)
        ModuleTrace(84, 0, TRACE_NORMAL, "Incoming records have added %ld new fields to table",
                    long(own->count - before));
    auto* run = new RdbStoringContextO;
    run->table = table.take();
    run->lock = lock;
    if (fields != nullptr)
        ObjIncRefCount(fields);
    run->fields = fields != nullptr ? fields : ListNewFromPool(REP_FIELD_MAGIC, pool());
    run->index = index;
    run->time = now;
    if (run->table->info->indexed) {
        RepCreateIndexObject(&run->recordIndex, run->table->info->indexType);
        RepCreateIndexObject(&run->existingIndex, run->table->info->indexType);
    }
    ModuleTrace(85, 0, TRACE_NORMAL, "Have write lock on table '%s'. Ready to receive new records...",
                run->table->info->name);
    *out = run;
    return 1;
}

/* RDBStoreRecord - places and writes one record image */
int32_t RDBStoreRecord(RdbStoringContextO* run, const void* image, int32_t length) {
    if (run == nullptr || image == nullptr || length < run->table->info->headerSize || length < 4 ||
        int32_t(hv::GetLe32(image)) != length) {
        ModuleTrace(90, 1, TRACE_ALWAYS, "Bad record image. Wont store record.");
        return 0;
    }
    if (run->table->info->indexed)
        RepEncodeRecordIndex(static_cast<const char*>(image) + 4, run->recordIndex,
                             run->table->info->indexType);
    if (RDBGetFileForRecord(run) != 1) {
        ModuleTrace(91, 1, TRACE_ALWAYS, "Cannot get file for record. Wont store record.");
        return 0;
    }
    if (RDBWriteRecord(run, image, length) != 1) {
        ModuleTrace(92, 1, TRACE_ALWAYS, "Failed to store record in file");
        return 0;
    }
    return 1;
}

/* RDBEndRecordStorage - closes the open file, saves the table and releases the write lock */
void RDBEndRecordStorage(RdbStoringContextO** variable) {
    if (variable == nullptr || *variable == nullptr) {
        ModuleTrace(100, 1, TRACE_ALWAYS, "End of record storage with no storage run");
        return;
    }
    RdbStoringContextO* run = *variable;
    *variable = nullptr;
    ModuleTrace(101, 0, TRACE_NORMAL, "End of record storage processing start...");
    RDBCloseStorageFile(run);
    /* the oldest file time and the bytes used, as the purge keeps them */
    int64_t bytes = 0;
    int32_t oldest = 0;
    bool any = false;
    for (ListNodeO* node = run->index->first; node != nullptr; node = node->next) {
        auto* entry = static_cast<RdbIndexEntryO*>(node->item);
        bytes += entry->size;
        if (entry->time != 0 && (!any || entry->time < oldest)) {
            oldest = entry->time;
            any = true;
        }
    }
    run->table->info->bytesUsed = bytes;
    run->table->info->oldestTime = any ? oldest : run->time;
    purgeAfterRun(run);
    ObjRelease(&run->index);
    RDBSaveTableInfo(run->table);
    RDBReleaseLock(&run->lock);
    ObjRelease(&run->recordIndex);
    ObjRelease(&run->existingIndex);
    ObjRelease(&run->fields);
    ObjRelease(&run->table);
    delete run;
    ModuleTrace(102, 0, TRACE_NORMAL, "End of record storage processing end...");
}

/* RDBGetTransactionFile - a new s-records-file transaction of the table */
int32_t RDBGetTransactionFile(RdbTransactionO** out, const char* name) {
    ScopedObject<RdbTableInfoO> table;
    if (!RDBFindTable(table.out(), name)) {
        ModuleTrace(110, 1, TRACE_ALWAYS, "Cannot find info on table '%s' - wont give transaction file",
                    hv::orNull(name));
        return 0;
    }
    ScopedObject<RdbTransactionO> transaction;
    ScopedObject<RdbWriteTransactionFileO> file;
    if (ObjCreate(transaction.out(), RdbTransactionO, RDB_TRANSACTION_MAGIC, RDB_TRANSACTION_FORMAT,
                  pool()) != 1 ||
        ObjCreate(file.out(), RdbWriteTransactionFileO, RDB_WRITE_TRANSACTION_FILE_MAGIC,
                  RDB_WRITE_TRANSACTION_FILE_FORMAT, pool()) != 1)
        return 0;
    transaction.p->id = table.p->info->nextTransaction++;
    const std::string path = RDBTableDir(table.p) + "/writetransfiles/" + std::to_string(transaction.p->id);
    file.p->path = StrDuplicateIntoPool(path.c_str(), pool());
    transaction.p->payload = file.take();
    ListAddLastItem(table.p->info->transactions, transaction.p);
    ModuleTrace(111, 0, TRACE_NORMAL, "Returning trans file path of '%s'", path.c_str());
    *out = transaction.take();
    return 1;
}

/* RDBTransactionFileReady - marks the transaction ready and applies the table's transactions */
int32_t RDBTransactionFileReady(RdbTransactionO** variable, const char* name) {
    ScopedObject<RdbTransactionO> given(variable != nullptr ? *variable : nullptr);
    if (variable != nullptr)
        *variable = nullptr;
    ScopedObject<RdbTableInfoO> table;
    if (!RDBFindTable(table.out(), name)) {
        ModuleTrace(120, 1, TRACE_ALWAYS, "Cannot find info on table '%s' - cannot process ready transaction",
                    hv::orNull(name));
        return 0;
    }
    if (given.p == nullptr)
        return 0;
    ListO* list = table.p->info->transactions;
    for (ListNodeO* node = list != nullptr ? list->last : nullptr; node != nullptr; node = node->previous) {
        auto* transaction = static_cast<RdbTransactionO*>(node->item);
        if (transaction->id != given.p->id)
            continue;
        transaction->ready = 1;
        RDBSaveTableInfo(table.p);
        ModuleTrace(121, 0, TRACE_NORMAL, "Marked transaction %ld as ready", long(transaction->id));
        RDBApplyTransactions(table.p);
        return 1;
    }
    return 0;
}

/* RDBApplyAllTransactions - applies the outstanding transactions of every table */
void RDBApplyAllTransactions(void) {
    ModuleTrace(130, 0, TRACE_NORMAL, "Apply all outstanding transactions");
    if (gTables != nullptr)
        for (ListNodeO* node = gTables->first; node != nullptr; node = node->next)
            RDBApplyTransactions(static_cast<RdbTableInfoO*>(node->item));
}

/* RDBSetTransactionApplier - the unit that applies transaction files */
void RDBSetTransactionApplier(int32_t (*applier)(RdbTableInfoO* table)) {
    gApplier = applier;
}

/* RDBApplyTransactions - hands the table to the transaction applier; without one the
 * transactions stay in the table's list, ready, for it */
int32_t RDBApplyTransactions(RdbTableInfoO* table) {
    if (!ObjCheckType(table, RDB_TABLE_INFO_MAGIC))
        return 0;
    if (gApplier == nullptr || RDBIsQuitting()) {
        ModuleTrace(131, 0, TRACE_VERBOSE, "Transactions of table '%s' wait for their application",
                    table->info->name);
        return 1;
    }
    return gApplier(table);
}

/* RDBSetApplying - counts a transaction file application in or out */
void RDBSetApplying(RdbTableInfoO* table, int32_t on) {
    if (!ObjCheckType(table, RDB_TABLE_INFO_MAGIC) || (table->applying != 0) == (on != 0))
        return;
    table->applying = on != 0;
    gApplying += on ? 1 : -1;
}

/* RDBAddDatePurgeTransaction - a ready date-purge transaction of the table */
int32_t RDBAddDatePurgeTransaction(const char* name, int32_t date) {
    ScopedObject<RdbTableInfoO> table;
    if (!RDBFindTable(table.out(), name)) {
        ModuleTrace(140, 1, TRACE_ALWAYS, "Cannot find info on table '%s' - wont add date purge transaction",
                    hv::orNull(name));
        return 0;
    }
    return RDBNewDatePurgeTransaction(table.p, date);
}

/* RDBTransactionsApplying - transaction files being applied */
int32_t RDBTransactionsApplying(void) {
    return gApplying;
}
