/*
 * NAME
 *      rdbpurge - purging of stored tables
 *
 * DESCRIPTION
 *      A date purge drops the entries first and writes the index, and only then deletes
 *      their files: a process ended between the two leaves files no index lists, which the
 *      store never reads, rather than an index naming files that are gone.
 *
 *      The method words of tables.cfg are compared, ignoring case, with the locale texts
 *      of this machine, so a setting written by a configuration screen in its language
 *      selects the same method.
 */
#include "repdbmanager/rdbpurge.h"

#include <errno.h>
#include <strings.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/list.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "repdbmanager/rdblocks.h"
#include "repdbmanager/repdbmngr.h"

HV_TRACE_MODULE("RDBPURGE")

using hv::ScopedObject;

namespace {

/* isMethod - whether the setting names the method of the locale text, ignoring case */
bool isMethod(const char* setting, const char* text, int32_t number) {
    if (setting == nullptr)
        return false;
    char* word = LocaleGetString(text, number);
    const bool same = strcasecmp(setting, word != nullptr ? word : text) == 0;
    MemFree(&word);
    return same;
}

/* setting - a string of tables.cfg [Tables]; the default when it is not there */
std::string setting(const std::string& key, const char* dflt) {
    char* value = nullptr;
    CfgGetString(&value, "tables.cfg", "Tables", key.c_str(), dflt);
    std::string out = value != nullptr ? value : dflt;
    MemFree(&value);
    return out;
}

/* locale - a locale text of this machine */
std::string locale(const char* text, int32_t number) {
    const char* word = LocaleGetStaticString(text, number);
    return word != nullptr ? word : text;
}

struct Text {
    const char* text;
    int32_t number;
};

/* One option stanza of a table's purge settings. */
struct OptionScreen {
    const char* suffix; /* the title after the table name */
    Text tab;
    const char* type;
    std::vector<std::string> range;
    const char* width;
    std::string value;
    Text labelHead, labelTail;
};

/* writeScreen - [Tables:TABLE{suffix}] with its keys, in place of a stanza of that name */
bool writeScreen(const std::string& table, const OptionScreen& screen) {
    StnzT* stanza = nullptr;
    if (StnzCreate(&stanza, "Tables", (table + screen.suffix).c_str(), 8) != 1)
        return false;
    StnzKeyT* range = nullptr;
    bool ok = StnzCreateKey(&range, "Range", 4) == 1;
    for (const std::string& value : screen.range)
        ok = ok && StnzAddValueToKey(&range, value.c_str()) == 1;
    const std::string label = locale(screen.labelHead.text, screen.labelHead.number) + table +
                              locale(screen.labelTail.text, screen.labelTail.number);
    ok = ok &&
         StnzSetKeywordFromString(&stanza, "Tab Name", locale(screen.tab.text, screen.tab.number).c_str(),
                                  1) == 1 &&
         StnzSetKeywordFromString(&stanza, "Type", screen.type, 1) == 1 &&
         StnzAddKeyToStanza(&stanza, &range) == 1 &&
         StnzSetKeywordFromString(&stanza, "Width", screen.width, 1) == 1 &&
         StnzSetKeywordFromString(&stanza, "Value", screen.value.c_str(), 1) == 1 &&
         StnzSetKeywordFromString(&stanza, "Label", label.c_str(), 1) == 1;
    if (range != nullptr)
        StnzReleaseKey(&range);
    ok = ok && CfgReplaceStanza(stanza, "tables.cfg") == 1;
    StnzRelease(&stanza);
    return ok;
}

bool gPurgeAlarmSet = false;

} // namespace

extern "C" {

/* RDBPurgeSettingsScreen - the option stanzas of a new table's purge settings in tables.cfg,
 * each replacing a stanza of its name. The option stanza's value is what a setting is read
 * from, so a setting of the table that tables.cfg already holds is written as its value, and
 * only the settings it lacks take the defaults of a new table. */
void RDBPurgeSettingsScreen(const char* name) {
    if (name == nullptr || RDBTableNameIsUsable(name) != 1)
        return;
    int32_t grouping = 0;
    CfgGetBoolean(&grouping, "tables.cfg", "Tables", "GroupingDefault", 0);
    const std::string fresh = grouping ? locale("Use global policy", 3101)
                                       : setting("TableDefaultPurgeMethod", locale("By date", 3102).c_str());
    /* a setting the table already has stays what its stanza shows */
    const std::string table = name;
    const std::string method = setting(table + "PurgeMethod", fresh.c_str());
    const std::string space = setting(table + "PurgeSpace", setting("TableDefaultPurgeSpace", "10").c_str());
    const std::string days = setting(table + "PurgeTime", setting("TableDefaultPurgeTime", "10").c_str());
    const OptionScreen screens[] = {
        {"PurgeMethod",
         {"Tables", 3097},
         "Combo",
         {locale("By space used", 3098), locale("By date", 3099), locale("Use global policy", 3100)},
         "20",
         method,
         {"Table '", 3103},
         {"' purge method", 3104}},
        {"PurgeSpace",
         {"Tables", 3105},
         "Range",
         {"1", "32000"},
         "10",
         space,
         {"Table '", 3106},
         {"' purge space limit (MB)", 3107}},
        {"PurgeTime",
         {"Tables", 3108},
         "Range",
         {"1", "32000"},
         "10",
         days,
         {"Table '", 3109},
         {"' purge time limit (days)", 3110}},
    };
    for (const OptionScreen& screen : screens)
        if (!writeScreen(name, screen))
            ModuleTrace(15, 1, TRACE_ALWAYS, "Cannot write the purge setting '%s%s' of a new table", name,
                        screen.suffix);
}

/* RDBReadPurgeSettings - the table's purge method and limit */
void RDBReadPurgeSettings(RdbTableInfoO* table) {
    if (!ObjCheckType(table, RDB_TABLE_INFO_MAGIC) || table->info == nullptr || table->info->name == nullptr)
        return;
    const std::string name = table->info->name;
    const std::string method = setting(name + "PurgeMethod", "Use global policy");
    int32_t limit = 0;
    if (isMethod(method.c_str(), "By space used", 3112)) {
        CfgGetInteger(&limit, "tables.cfg", "Tables", (name + "PurgeSpace").c_str(), 15);
        table->purgeMethod = 1;
        table->purgeLimit = limit;
        ModuleTrace(10, 0, TRACE_NORMAL, "Table '%s' has own purge method: by space used, limit %ld",
                    name.c_str(), long(limit));
    } else if (isMethod(method.c_str(), "By date", 3113)) {
        CfgGetInteger(&limit, "tables.cfg", "Tables", (name + "PurgeTime").c_str(), 31);
        table->purgeMethod = 0;
        table->purgeLimit = limit;
        ModuleTrace(11, 0, TRACE_NORMAL, "Table '%s' has own purge method: by date, limit %ld", name.c_str(),
                    long(limit));
    } else if (isMethod(setting("GlobalPurgeMethod", "By date").c_str(), "By space used", 3115)) {
        table->purgeMethod = 2;
        table->purgeLimit = 0;
        ModuleTrace(12, 0, TRACE_NORMAL, "Table '%s' uses global purge policy: by space used", name.c_str());
    } else {
        CfgGetInteger(&limit, "tables.cfg", "Tables", "GlobalPurgeTime", 31);
        table->purgeMethod = 0;
        table->purgeLimit = limit;
        ModuleTrace(13, 0, TRACE_NORMAL, "Table '%s' uses global purge policy: by date, limit %ld",
                    name.c_str(), long(limit));
    }
}

/* RDBDatePurgeCheck - purges a table whose oldest file is older than its limit in days */
int32_t RDBDatePurgeCheck(RdbTableInfoO* table, const TimeBreakdownT* local) {
    if (!ObjCheckType(table, RDB_TABLE_INFO_MAGIC) || table->info == nullptr || local == nullptr)
        return 0;
    TimeBreakdownT back = *local;
    TimeBreakdownMoveBackDays(&back, table->purgeLimit > 0 ? table->purgeLimit : 0);
    TimeT date = 0;
    if (TimeFromBreakdown(&date, &back) != 1)
        return 0;
    if (table->info->oldestTime >= date)
        return 1;
    if (RDBTableIsIdle(table))
        return RDBDatePurge(table, date);
    ModuleTrace(14, 0, TRACE_NORMAL,
                "Table '%s' is not currently write-lockable, so add purge to transaction log",
                table->info->name);
    return RDBNewDatePurgeTransaction(table, date);
}

/* RDBNewDatePurgeTransaction - queues a ready date purge of a table that cannot be purged now */
int32_t RDBNewDatePurgeTransaction(RdbTableInfoO* table, int32_t date) {
    if (!ObjCheckType(table, RDB_TABLE_INFO_MAGIC) || table->info == nullptr)
        return 0;
    ScopedObject<RdbTransactionO> transaction;
    ScopedObject<RdbDatePurgeTransactionO> purge;
    if (ObjCreate(transaction.out(), RdbTransactionO, RDB_TRANSACTION_MAGIC, RDB_TRANSACTION_FORMAT,
                  MemGetDefaultPoolId()) != 1 ||
        ObjCreate(purge.out(), RdbDatePurgeTransactionO, RDB_DATE_PURGE_TRANSACTION_MAGIC,
                  RDB_DATE_PURGE_TRANSACTION_FORMAT, MemGetDefaultPoolId()) != 1)
        return 0;
    purge.p->date = date;
    transaction.p->id = table->info->nextTransaction++;
    transaction.p->ready = 1;
    transaction.p->type = 1;
    transaction.p->payload = purge.take();
    ListAddLastItem(table->info->transactions, transaction.p);
    ModuleTrace(44, 0, TRACE_NORMAL, "Added new ready date purge transaction id %ld. Purge date is %ld",
                long(transaction.p->id), long(date));
    RDBSaveTableInfo(table);
    RDBApplyTransactions(table);
    return 1;
}

/* RDBPurgeTablesByDate - the date purge check of every table purged by date, at a time */
void RDBPurgeTablesByDate(int32_t now) {
    TimeBreakdownT local;
    if (TimeToBreakdownStruct(&local, now) != 1)
        return;
    ListO* tables = RDBGetTableList();
    std::vector<RdbTableInfoO*> byDate;
    for (ListNodeO* node = tables != nullptr ? tables->first : nullptr; node != nullptr; node = node->next)
        if (static_cast<RdbTableInfoO*>(node->item)->purgeMethod == 0)
            byDate.push_back(static_cast<RdbTableInfoO*>(node->item));
    for (RdbTableInfoO* table : byDate) {
        ObjIncRefCount(table);
        RDBDatePurgeCheck(table, &local);
        ObjRelease(&table);
    }
}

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

/* RDBSingleSpacePurge - a table over its own space limit loses its oldest files until it is
 * below the limit; under the caller's write lock, which writes the table information after */
int32_t RDBSingleSpacePurge(RdbTableInfoO* table, int32_t time, ListO* index) {
    if (!ObjCheckType(table, RDB_TABLE_INFO_MAGIC) || table->info == nullptr ||
        !ObjCheckType(index, LIST_MAGIC))
        return 0;
    const int64_t limit = int64_t(table->purgeLimit) * 1048576;
    if (limit <= 0)
        return 0; /* a limit of nothing would delete every file the run has just written */
    int64_t used = table->info->bytesUsed;
    int32_t oldest = table->info->oldestTime;
    bool known = index->first != nullptr;
    const std::string dir = RDBTableDir(table);
    std::vector<std::string> doomed;
    while (used >= limit && known) {
        int32_t next = 0;
        bool nextKnown = false;
        long deleted = 0;
        for (ListNodeO* node = index->first; node != nullptr;) {
            ListNodeO* following = node->next;
            auto* entry = static_cast<RdbIndexEntryO*>(node->item);
            if (entry->time <= oldest && used >= limit) {
                ModuleTrace(40, 0, TRACE_NORMAL, "Purging away file '%s'", (dir + "/" + entry->name).c_str());
                doomed.push_back(dir + "/" + entry->name);
                used -= entry->size;
                deleted++;
                ListRemoveItem(node);
            } else if (!nextKnown || entry->time < next) {
                next = entry->time;
                nextKnown = true;
            }
            node = following;
        }
        ModuleTrace(41, 0, TRACE_NORMAL, "Deleted %ld storage files with time %ld", deleted, long(oldest));
        if (deleted == 0 && nextKnown && next <= oldest)
            break; /* every entry left is newer than the oldest time by now */
        oldest = next;
        known = nextKnown;
    }
    if (doomed.empty())
        return 1;
    /* the index goes first, so it never lists a file that is gone */
    RDBUpdateTableUsage(table, index, time);
    RDBWriteFileIndex(table, index);
    for (const std::string& path : doomed)
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            ModuleTrace(42, 1, TRACE_ALWAYS, "Cannot delete storage file '%s'", path.c_str());
    ModuleTrace(43, 0, TRACE_NORMAL, "Single table space purge done - deleted %ld files",
                long(doomed.size()));
    return 1;
}

/* RDBUpdateTableUsage - the table's oldest file time and bytes used from its file index */
void RDBUpdateTableUsage(RdbTableInfoO* table, ListO* index, int32_t time) {
    if (!ObjCheckType(table, RDB_TABLE_INFO_MAGIC) || table->info == nullptr)
        return;
    int32_t oldest = time;
    bool any = false;
    int64_t bytes = 0;
    for (ListNodeO* node = index != nullptr ? index->first : nullptr; node != nullptr; node = node->next) {
        auto* entry = static_cast<RdbIndexEntryO*>(node->item);
        bytes += entry->size;
        if ((!any && time == 0) || entry->time < oldest)
            oldest = entry->time;
        any = true;
    }
    if (oldest != table->info->oldestTime)
        ModuleTrace(20, 0, TRACE_NORMAL, "Oldest file time for table '%s' changed from %ld to %ld",
                    table->info->name, long(table->info->oldestTime), long(oldest));
    table->info->oldestTime = oldest;
    table->info->bytesUsed = bytes;
    ModuleTrace(21, 0, TRACE_NORMAL, "Table '%s' now uses %lld bytes", table->info->name, (long long)bytes);
}

/* RDBGlobalSpacePurgeStep - one step of the global space purge: at most one file goes */
int32_t RDBGlobalSpacePurgeStep(int32_t now) {
    if (RDBIsQuitting()) {
        ModuleTrace(22, 0, TRACE_NORMAL, "Dont take any global purge action. Currently quiting");
        return 0;
    }
    const int64_t limit = RDBGetGlobalPurgeSpace();
    int64_t used = 0;
    RdbTableInfoO* oldest = nullptr;
    ListO* tables = RDBGetGlobalSpaceList();
    for (ListNodeO* node = tables != nullptr ? tables->first : nullptr; node != nullptr; node = node->next) {
        auto* table = static_cast<RdbTableInfoO*>(node->item);
        used += table->info->bytesUsed;
        if (oldest == nullptr || table->info->oldestTime < oldest->info->oldestTime)
            oldest = table;
    }
    if (used < limit || used == 0 || oldest == nullptr) { /* a limit of 0 cannot be met by deleting */
        ModuleTrace(23, 0, TRACE_NORMAL,
                    "No need to do global space purging.%lld bytes in use, limit is %lld", (long long)used,
                    (long long)limit);
        return 0;
    }
    ModuleTrace(24, 0, TRACE_NORMAL, "Do global space purging. %lld bytes in use, limit is %lld",
                (long long)used, (long long)limit);
    if (!RDBTableIsIdle(oldest)) {
        oldest->globalPurgeWaiting = 1;
        ModuleTrace(
            25, 0, TRACE_NORMAL,
            "Cannot lock table '%s' with oldest storage file now, so continue purge when table is free",
            oldest->info->name);
        return 0;
    }
    RdbLockO* lock = nullptr;
    if (RDBWriteLockTable(&lock, oldest) != RDB_LOCK_GRANTED) {
        ModuleTrace(26, 1, TRACE_ALWAYS, "Cannot lock table '%s' - abort purge", oldest->info->name);
        return 0;
    }
    ListO* raw = nullptr;
    if (RDBReadFileIndex(&raw, oldest->info->name) != 1 || raw == nullptr) {
        ModuleTrace(27, 1, TRACE_ALWAYS, "Failed to read index of table '%s' - abort purge",
                    oldest->info->name);
        RDBReleaseLock(&lock);
        return 0;
    }
    ScopedObject<ListO> index(raw);
    ListNodeO* doomed = index.p->first;
    while (doomed != nullptr && static_cast<RdbIndexEntryO*>(doomed->item)->time > oldest->info->oldestTime)
        doomed = doomed->next;
    if (doomed != nullptr) {
        const std::string path = RDBTableDir(oldest) + "/" + static_cast<RdbIndexEntryO*>(doomed->item)->name;
        ListRemoveItem(doomed);
        RDBUpdateTableUsage(oldest, index.p, now);
        RDBWriteFileIndex(oldest, index.p);
        ModuleTrace(28, 0, TRACE_NORMAL, "Deleting file '%s' as part of purge", path.c_str());
        if (unlink(path.c_str()) != 0 && errno != ENOENT)
            ModuleTrace(29, 1, TRACE_ALWAYS, "Cannot delete storage file '%s'", path.c_str());
    } else {
        ModuleTrace(30, 0, TRACE_NORMAL,
                    "Cannot find old enough file in table for purge, so re-calc table info");
        RDBUpdateTableUsage(oldest, index.p, now);
    }
    RDBSaveTableInfo(oldest);
    RDBReleaseLock(&lock);
    return 1;
}

/* RDBGlobalSpacePurgeHandler - RDB_GLOBAL_SPACE_PURGE_MSG: one step, the next asked for */
int32_t RDBGlobalSpacePurgeHandler(MsgMessageO* message, void*) {
    if (message == nullptr || message->source == nullptr || MsgIsLocalMachine(message->source) != 1 ||
        message->source->processId != ProcGetId()) {
        ModuleTrace(31, 1, TRACE_ALWAYS, "Global space purge message not from this process. Ignore.");
        return eMsgWaitResultHandled;
    }
    int32_t now = 0;
    if (RDBCurrentTime(&now) != 1)
        now = int32_t(time(nullptr));
    if (RDBGlobalSpacePurgeStep(now) == 1)
        MsgSendObjectToSelf(RDB_GLOBAL_SPACE_PURGE_MSG, nullptr);
    return eMsgWaitResultHandled;
}

/* RDBPurgeAlarm - the purge alarm: the date checks, the global space purge, the next alarm */
void RDBPurgeAlarm(void*) {
    gPurgeAlarmSet = false;
    if (RDBIsQuitting()) {
        ModuleTrace(32, 0, TRACE_NORMAL, "Quiting, so dont do any purge operations");
        return;
    }
    int32_t now = 0;
    if (RDBCurrentTime(&now) != 1) {
        ModuleTrace(33, 1, TRACE_ALWAYS, "Cannot get tarn time - wont purge");
        RDBSetPurgeAlarm();
        return;
    }
    RDBPurgeTablesByDate(now);
    MsgSendObjectToSelf(RDB_GLOBAL_SPACE_PURGE_MSG, nullptr);
    RDBSetPurgeAlarm();
    ModuleTrace(34, 0, TRACE_NORMAL, "Purge operations finished");
}

/* RDBSetPurgeAlarm - the purge alarm "TimeCheckFrequency" hours from now */
int32_t RDBSetPurgeAlarm(void) {
    RDBCancelPurgeAlarm();
    int32_t hours = 24;
    CfgGetInteger(&hours, "tables.cfg", "Tables", "TimeCheckFrequency", 24);
    if (hours < 1)
        hours = 1; /* an alarm due at once, again and again, would starve every other request */
    ScopedObject<TimeTimeoutO> due;
    if (TimeCreateAndSetTimeout(due.out(), hours * 3600, 0) != 1 ||
        TimrSetAlarm(RDBPurgeAlarm, nullptr, due.p) != 1) {
        ModuleTrace(35, 1, TRACE_ALWAYS, "Cannot set purge alarm");
        return 0;
    }
    gPurgeAlarmSet = true;
    const time_t at = time(nullptr) + time_t(hours) * 3600;
    char text[64] = "";
    struct tm local;
    if (localtime_r(&at, &local) != nullptr)
        strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    ModuleTrace(36, 0, TRACE_NORMAL, "Next purge alarm set for '%s'", text);
    return 1;
}

/* RDBCancelPurgeAlarm - the pending purge alarm, if any, removed */
void RDBCancelPurgeAlarm(void) {
    if (gPurgeAlarmSet)
        TimrResetAlarm(RDBPurgeAlarm, nullptr);
    gPurgeAlarmSet = false;
}

} // extern "C"
