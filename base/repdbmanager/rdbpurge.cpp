/*
 * NAME
 *      rdbpurge - purging of stored tables
 *
 * DESCRIPTION
 *      A date purge drops the entries first and writes the index, and only then deletes
 *      their files: a process ended between the two leaves files no index lists, which the
 *      store never reads, rather than an index naming files that are gone.
 */
#include "repdbmanager/rdbpurge.h"

#include <errno.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/objbase.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "repdbmanager/rdblocks.h"

HV_TRACE_MODULE("RDBPURGE")

using hv::ScopedObject;

extern "C" {

/* RDBDatePurge - deletes the table's storage files last written before the date */
int32_t RDBDatePurge(RdbTableInfoO* table, int32_t date) {
    if (!ObjCheckType(table, RDB_TABLE_INFO_MAGIC))
        return 0;
    RdbLockO* lock = nullptr;
    if (RDBWriteLockTable(&lock, table) != RDB_LOCK_GRANTED) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Cannot lock table '%s', so wont perform date purge",
                    table->info->name);
        return 0;
    }
    ListO* raw = nullptr;
    if (RDBReadFileIndex(&raw, table->info->name) != 1 || raw == nullptr) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Cannot read index of table '%s' - wont purge", table->info->name);
        RDBReleaseLock(&lock);
        return 0;
    }
    ScopedObject<ListO> index(raw);
    const std::string dir = RDBTableDir(table);
    std::vector<std::string> doomed;
    int64_t bytes = 0;
    int32_t oldest = 0;
    bool any = false;
    for (ListNodeO* node = index.p->first; node != nullptr;) {
        ListNodeO* next = node->next;
        auto* entry = static_cast<RdbIndexEntryO*>(node->item);
        if (entry->time < date) {
            doomed.push_back(dir + "/" + entry->name);
            ListRemoveItem(node);
        } else {
            bytes += entry->size;
            if (!any || entry->time < oldest)
                oldest = entry->time;
            any = true;
        }
        node = next;
    }
    if (!doomed.empty())
        RDBWriteFileIndex(table, index.p);
    for (const std::string& path : doomed) {
        ModuleTrace(3, 0, TRACE_NORMAL, "Purging away storage file '%s'", path.c_str());
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            ModuleTrace(4, 1, TRACE_ALWAYS, "Cannot delete storage file '%s'", path.c_str());
    }
    table->info->oldestTime = any ? oldest : 0;
    table->info->bytesUsed = bytes;
    RDBSaveTableInfo(table);
    RDBReleaseLock(&lock);
    ModuleTrace(5, 0, TRACE_NORMAL, "Finished purging table '%s' - deleted %ld files ", table->info->name,
                long(doomed.size()));
    return 1;
}

} // extern "C"
