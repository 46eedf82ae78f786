/*
 * NAME
 *      dbcompact - database compaction: every table rebuilt from its live records
 *
 * DESCRIPTION
 *      Records files only grow and B-tree nodes are never merged, so a database that has
 *      seen many deletes and modifications is rebuilt now and then. The rebuild is the
 *      backup walk run without an agent (records in record-id order, as stored), whose
 *      callback adds each record under its own id to a fresh table of the same definition
 *      in "T.new" files: the new records file holds the live records back to back and
 *      nothing else, and the new trees are built from scratch.
 *
 *      The live files are untouched until the walk has succeeded: then every ".new" file is
 *      flushed to disk, renamed over the live one, and the directories are flushed, so a
 *      crash leaves each table's old or new files, never torn ones. On any failure the
 *      ".new" files are removed. Side files stay where they are: ids do not change.
 *
 *      The table being rebuilt is one library-wide variable, so one compaction runs at a
 *      time in a process.
 *
 * DIAGNOSTICS
 *      Failures are traced by the operation that failed and give 0; an empty name or a
 *      table list of the wrong kind gives 0 without a trace.
 */
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/dirscan.h"
#include "core/list.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "database/dbbackup.h"
#include "database/dbcompact.h"
#include "database/indx.h"
#include "database/records.h"
#include "dbint.h"
#include "recordsint.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("DBCOMPACT")

namespace {

const char kNew[] = ".new";

/* Adds between two ends of the rebuilt table's operation: the cache stays bounded and the
 * control block is not written once per record. */
constexpr int32_t kAddsPerOperation = 256;

/* The state of the one compaction of the process. */
struct Compaction {
    IndxDatabaseO* target = nullptr; /* the new database ("T.new" tables) */
    IndxTableO* table = nullptr;     /* the table being rebuilt */
    DbCompactFilterT filter = nullptr;
    void* filterData = nullptr;
    int32_t pending = 0; /* adds since the table's operation was last ended */
    int32_t success = 0; /* the end marker's word */
};

Compaction gCompaction;

bool named(ListO* names, const std::string& table) {
    ListNodeO* node = nullptr;
    return names == nullptr ||
           (ListSearch(names, IndxFindTableInList, const_cast<char*>(table.c_str()), &node) &&
            node != nullptr);
}

/* endTable - end the rebuilt table's last operation and let it go */
bool endTable(Compaction& c) {
    if (c.table == nullptr)
        return true;
    bool ok = IndxUpdateTable(c.table) != 0;
    IndxReleaseTable(&c.table);
    c.table = nullptr;
    c.pending = 0;
    return ok;
}

bool startTable(Compaction& c, const DbBackupTableO* backup) {
    if (!endTable(c) || backup->name == nullptr)
        return false;
    std::string fileName = std::string(backup->name) + kNew;
    if (!IndxOpenTableInternal(&c.table, c.target, backup->name, fileName.c_str(), backup->recordKind,
                               backup->format, backup->fieldNames, backup->keepsSideFiles,
                               INDX_VERSION_ANY)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to open new table '%s'", backup->name);
        c.table = nullptr;
        return false;
    }
    /* Ids of deleted records are never given again. */
    c.table->highestId = backup->highestId;
    c.table->modified = 1;
    return true;
}

bool addRecord(Compaction& c, DbBackupRecordO* record) {
    if (c.table == nullptr)
        return false;
    if (c.filter != nullptr && c.filter(c.table->name, record, c.filterData) != 1)
        return true;
    if (!IndxAddRecordOnly(record->id, c.table, &record->blob)) {
        ModuleTrace(2, 0, TRACE_ALWAYS, "Failed to add record %ld to table '%s'", long(record->id),
                    c.table->name);
        BlckBackoutAll(c.table->indexFile);
        return false;
    }
    if (record->id > c.table->highestId) {
        c.table->highestId = record->id;
        c.table->modified = 1;
    }
    if (++c.pending >= kAddsPerOperation) {
        c.pending = 0;
        return IndxUpdateTable(c.table) != 0;
    }
    return true;
}

/* compactionCallback - one object of the walk; 0 stops it */
int32_t compactionCallback(void* object, void*) {
    Compaction& c = gCompaction;
    uint32_t kind = 0;
    ObjGetMagic(object, &kind);
    switch (kind) {
    case DB_BACKUP_DATABASE_MAGIC:
        return 1;
    case DB_BACKUP_TABLE_MAGIC:
        return startTable(c, static_cast<DbBackupTableO*>(object)) ? 1 : 0;
    case DB_BACKUP_RECORD_MAGIC:
        return addRecord(c, static_cast<DbBackupRecordO*>(object)) ? 1 : 0;
    case DB_BACKUP_END_MARKER_MAGIC:
        c.success = static_cast<DbBackupEndMarkerO*>(object)->success;
        return endTable(c) && c.success ? 1 : 0;
    default:
        ModuleTrace(3, 0, TRACE_ALWAYS, "Unexpected object type '%s'", ObjNameFromObject(object));
        return 0;
    }
}

/* Entries of a directory whose name holds ".new", with the name before it. */
struct NewFile {
    std::string name; /* the ".new" file */
    std::string live; /* the name it replaces */
};

int32_t collectNew(const char*, const char* name, void* cookie) {
    const char* at = strstr(name, kNew);
    if (at != nullptr)
        static_cast<std::vector<NewFile>*>(cookie)->push_back({name, std::string(name, size_t(at - name))});
    return 1;
}

std::vector<NewFile> newFiles(const char* directory, ListO* names) {
    std::vector<NewFile> all, kept;
    DirScan(directory, collectNew, &all);
    for (NewFile& f : all)
        if (named(names, f.live))
            kept.push_back(f);
    return kept;
}

/* The directories of a database, kept beyond its handle. */
struct Directories {
    std::string indexes, records, attributes;
};

Directories directoriesOf(const IndxDatabaseO* database) {
    return {database->indexesPath, database->recordsPath, database->attributesPath};
}

/* discardNew - remove the ".new" files of Indexes and Records (of the listed tables) */
void discardNew(const Directories& d, ListO* names) {
    for (const std::string* directory : {&d.indexes, &d.records})
        for (const NewFile& f : newFiles(directory->c_str(), names)) {
            std::string path = *directory + "/" + f.name;
            ModuleTrace(4, 0, TRACE_VERBOSE, "Discard '%s'", path.c_str());
            unlink(path.c_str());
        }
}

/* swapInNew - flush each ".new" file and rename it over the live one, then flush the
 * directory; the first failure stops */
bool swapInNew(const Directories& d, ListO* names) {
    bool ok = true;
    for (const std::string* directory : {&d.indexes, &d.records, &d.attributes}) {
        for (const NewFile& f : newFiles(directory->c_str(), names)) {
            std::string from = *directory + "/" + f.name, to = *directory + "/" + f.live;
            /* A journal is never renamed over a table; a stale one of the live file must not
             * be played back over the file that replaces it. */
            if (IndxIsJournalName(f.name.c_str()))
                continue;
            if (directory == &d.indexes)
                unlink((to + INDX_JOURNAL_SUFFIX).c_str());
            ModuleTrace(5, 0, TRACE_VERBOSE, "Rename '%s' to '%s'", from.c_str(), to.c_str());
            if (ok && (!DbSyncPath(from, false) || rename(from.c_str(), to.c_str()) != 0)) {
                ModuleTrace(6, errno, TRACE_ALWAYS, "Failed to rename '%s' to '%s'", from.c_str(),
                            to.c_str());
                ok = false;
            }
        }
        DbSyncPath(*directory, true);
    }
    return ok;
}

int32_t collectTable(const char*, const char* name, void* cookie) {
    if (strstr(name, kNew) == nullptr && !IndxIsJournalName(name))
        static_cast<std::vector<std::string>*>(cookie)->push_back(name);
    return 1;
}

/* prepare - the handle of the new database, with no table loaded and no ".new" index or
 * records file left from an earlier run; a listed table that does not exist fails */
bool prepare(IndxDatabaseO** target, const char* name, ListO* names) {
    ListO* none = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    bool ok = IndxOpenDatabase(target, name, none) != 0;
    ObjRelease(&none);
    if (!ok)
        return false;
    std::vector<std::string> tables;
    DirScan((*target)->indexesPath, collectTable, &tables);
    for (ListNodeO* node = names != nullptr ? names->first : nullptr; node != nullptr; node = node->next) {
        const char* wanted = ObjGetString(node->item);
        if (std::none_of(tables.begin(), tables.end(), [&](const std::string& table) {
                return StrCompareNoCase(table.c_str(), wanted) == 0;
            })) {
            ModuleTrace(7, 0, TRACE_ALWAYS, "Failed to find table for '%s'", wanted);
            IndxCloseDatabase(target);
            return false;
        }
    }
    discardNew(directoriesOf(*target), names);
    return true;
}

} // namespace

extern "C" {

int32_t DbCompactDatabaseWithFilter(const char* name, ListO* tableNames, DbCompactFilterT filter,
                                    void* filterData) {
    return DbGuard<int32_t>("DbCompactDatabaseWithFilter", 0, [&]() -> int32_t {
        if (name == nullptr || *name == '\0' || !IndxIsNameList(tableNames))
            return 0;
        Compaction& c = gCompaction;
        c = Compaction{};
        c.filter = filter;
        c.filterData = filterData;
        if (!prepare(&c.target, name, tableNames))
            return 0;

        Directories directories = directoriesOf(c.target);
        IndxDatabaseO* live = nullptr;
        bool ok = IndxOpenDatabase(&live, name, tableNames) != 0;
        if (ok)
            ok = DbBackupDatabase(nullptr, live, tableNames, compactionCallback, nullptr, nullptr, 0, nullptr,
                                  nullptr) != 0 &&
                 c.success;
        if (c.table != nullptr) {
            /* Only a walk that stopped halfway still holds a table. */
            BlckBackoutAll(c.table->indexFile);
            IndxReleaseTable(&c.table);
        }
        if (live != nullptr)
            IndxCloseDatabase(&live);
        /* Closing the new tables writes their last blocks and control blocks. */
        IndxCloseDatabase(&c.target);
        ok = ok && swapInNew(directories, tableNames);
        if (!ok)
            discardNew(directories, tableNames);
        c = Compaction{};
        return ok ? 1 : 0;
    });
}

int32_t DbCompactDatabase(const char* name, ListO* tableNames) {
    return DbGuard<int32_t>("DbCompactDatabase", 0, [&]() -> int32_t {
        return DbCompactDatabaseWithFilter(name, tableNames, nullptr, nullptr);
    });
}

} // extern "C"
