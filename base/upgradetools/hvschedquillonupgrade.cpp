/*
 * NAME
 *      hvschedquillonupgrade - rewrites the legacy tables of the schedule database in the
 *      current record layouts before the services of an upgraded server start
 *
 * SYNOPSIS
 *      hvschedquillonupgrade INSTANCE      (started by the process manager as the
 *                                           start-of-day entry "Quillon Scheduler Upgrade")
 *
 * DESCRIPTION
 *      Jobs, RestoreAdOptsSets, BackupAdOptsSets and Changes of "ScheduleDatabase" that
 *      still carry the legacy version (none) are copied record by record into
 *      "ScheduleDatabaseTemp" as version 1 tables: jobs lose their legacy restore
 *      arguments and gain the owner "default" (a qualifying restore job also keeps its
 *      view type in its selection tree), sets get their data in the current shape and
 *      Changes gains an index on Date. Then the upgraded files replace the originals
 *      (uputils), the start-of-day entry is removed and readiness 2 lets the process
 *      manager go on. Operator texts begin with "Scheduler upgrade: " and are logged as
 *      log message 100060.
 *
 * DIAGNOSTICS
 *      Exit status 0 after an upgrade, 1 after a failure, which is reported not ready so
 *      that the services do not start and the entry runs again at the next start.
 */
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/context.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "database/dbconfig.h"
#include "database/dbrecord.h"
#include "database/indx.h"
#include "database/records.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobform.h"
#include "jobs/jobrecord.h"
#include "messages/msgtypes.h"
#include "scheduler/scheddb.h"

#include "uputils.h"

HV_TRACE_MODULE("SCHDQLUP")

namespace {

constexpr const char* kDatabase = "ScheduleDatabase";
constexpr const char* kTempDatabase = "ScheduleDatabaseTemp";
constexpr const char* kEntry = "Quillon Scheduler Upgrade";
constexpr const char* kSetFields = "Id;index,Name;index;unique;case sensitive,Object,Extension";
constexpr const char* kChangesFields = "Id;index,JobId,InstanceId,PhaseId,Date,Message,SessionId,Extension";
constexpr const char* kUpgradedChangesFields =
    "Id;index,JobId,InstanceId,PhaseId,Date;index,Message,SessionId,Extension";

enum { kLogUpgrade = 100060, kClassError = 96, kClassStartup = 64 };

bool gLogging = false; /* set once the process belongs to the server */

/* The walk's context: the temporary database and the table now open in it. */
struct UpgradeContext {
    IndxDatabaseO* temp = nullptr;
    IndxTableO* table = nullptr;
    long count = 0;
};

/* say - an operator text: to the right stream and, once registered, to the log */
void say(int32_t isError, const char* text) {
    std::string line = std::string("Scheduler upgrade: ") + text;
    fprintf(isError ? stderr : stdout, "%s\n", line.c_str());
    fflush(isError ? stderr : stdout);
    if (gLogging)
        LogMessage(kLogUpgrade, isError ? kClassError : kClassStartup, nullptr, "%s", line.c_str());
}

/* openUpgraded - the legacy table's twin at version 1 in the temporary database */
int32_t openUpgraded(IndxTableO* table, int32_t version, void* cookie, const char* fields) {
    auto* context = static_cast<UpgradeContext*>(cookie);
    if (version != INDX_VERSION_NONE)
        return UPGRADE_TABLE_LEAVE;
    context->count = 0;
    if (!IndxOpenTableInternal(&context->table, context->temp, table->name, table->name, table->recordKind,
                               table->format, fields, 0, 1)) {
        ModuleTrace(1, 1, TRACE_ALWAYS, "Failed to create upgraded table '%s'", table->name);
        return 0;
    }
    return UPGRADE_TABLE_PROCESS;
}

/* openTable - open callback of Jobs and of the two option-set tables */
int32_t openTable(IndxTableO* table, int32_t version, void* cookie) {
    if (version != INDX_VERSION_NONE)
        return UPGRADE_TABLE_LEAVE;
    if (strcmp(table->name, "Jobs") != 0 && strcmp(table->name, "RestoreAdOptsSets") != 0 &&
        strcmp(table->name, "BackupAdOptsSets") != 0) {
        UpgradeMessage(1, "Unknown table '%s' to upgrade!", table->name);
        return 0;
    }
    return openUpgraded(table, version, cookie, table->fieldNames);
}

/* openChanges - open callback of Changes: its Date field gains an index */
int32_t openChanges(IndxTableO* table, int32_t version, void* cookie) {
    return openUpgraded(table, version, cookie, kUpgradedChangesFields);
}

/* closeTable - release the temporary table */
int32_t closeTable(IndxTableO*, void* cookie) {
    auto* context = static_cast<UpgradeContext*>(cookie);
    if (context->table != nullptr)
        IndxReleaseTable(&context->table);
    return 1;
}

/* store - the record in database form under its id in the temporary table */
int32_t store(void* object, int32_t id, UpgradeContext* context) {
    hv::ScopedObject<DbRecordO> record;
    if (!DbConvertObjectToDbFormat(record.out(), object) ||
        !IndxSetRecordInTable(id, context->table, record.p)) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Failed to store record %ld", long(id));
        return 0;
    }
    if (++context->count % 1000 == 0)
        UpgradeMessage(0, "Upgraded %ld records", context->count);
    return 1;
}

/* wrongKind - the text of a record of another kind */
int32_t wrongKind(const char* text, void* object) {
    const char* name = ObjNameFromObject(object);
    UpgradeMessage(1, text, name != nullptr ? name : "unknown");
    return 0;
}

/* newList - an empty list for extensions */
ListO* newList() {
    return ListNewFromPool(0, MemGetDefaultPoolId());
}

/* keepViewDetails - carry a restore job's legacy view type into its selection tree */
void keepViewDetails(JobRecordO* job) {
    JobDescriptionO* description = job->description;
    auto* legacy = static_cast<RestoreArgsO*>(job->legacyForm);
    if (!ObjCheckType(description, JOB_DESCRIPTION_MAGIC) || description->phases == nullptr ||
        !ObjCheckType(legacy, RESTORE_ARGS_MAGIC) ||
        !ObjCheckType(legacy->selections, RESTORE_SELECTIONS_MAGIC))
        return;
    hv::ScopedObject<PhaseDescriptionO> phase;
    if (!ListGetNthItem(reinterpret_cast<void**>(phase.out()), description->phases, 1) ||
        !ObjCheckType(phase.p, PHASE_DESCRIPTION_MAGIC) ||
        (phase.p->selectionSet != nullptr && *phase.p->selectionSet != '\0') || phase.p->plugins == nullptr)
        return;
    hv::ScopedObject<PluginDescriptionO> plugin;
    if (!ListGetNthItem(reinterpret_cast<void**>(plugin.out()), phase.p->plugins, 1) ||
        !ObjCheckType(plugin.p, PLUGIN_DESCRIPTION_MAGIC) || plugin.p->tree == nullptr)
        return;
    TreeO* tree = plugin.p->tree;
    if (tree->cookie != nullptr && !ObjCheckType(tree->cookie, LIST_MAGIC)) {
        ModuleTrace(3, 0, TRACE_NORMAL, "Selection tree of job %ld has a cookie that is no list",
                    long(job->jobId));
        return;
    }
    hv::ScopedObject<JobRestoreViewDetailsO> details;
    if (!ObjCreate(details.out(), JobRestoreViewDetailsO, JOB_RESTORE_VIEW_DETAILS_MAGIC,
                   JOB_RESTORE_VIEW_DETAILS_FORMAT, MemGetDefaultPoolId()))
        return;
    details.p->viewType = legacy->selections->viewType;
    if (tree->cookie == nullptr) {
        hv::ScopedObject<ListO> list(newList());
        if (list.p == nullptr || !TreeSetCookie(tree, list.p))
            return;
    }
    ListAddLastItem(static_cast<ListO*>(tree->cookie), details.p);
}

/* upgradeJob - record callback of Jobs */
int32_t upgradeJob(void* object, void* cookie) {
    auto* job = static_cast<JobRecordO*>(object);
    if (!ObjCheckType(job, JOB_RECORD_MAGIC))
        return wrongKind("Bad object in jobs table. Wanted JOB_RECORD, got '%s'", object);
    if (job->type == JOB_TYPE_RESTORE)
        keepViewDetails(job);
    ObjRelease(&job->legacyForm);
    hv::ScopedObject<JobOwnerO> owner;
    if (!ObjCreate(owner.out(), JobOwnerO, JOB_OWNER_MAGIC, JOB_OWNER_FORMAT, MemGetDefaultPoolId()))
        return 0;
    owner.p->uid = 0;
    owner.p->name = StrDuplicateIntoPool("default", MemGetDefaultPoolId());
    if (job->extensions == nullptr && (job->extensions = newList()) == nullptr)
        return 0;
    ListRemoveExtensionItem(job->extensions, JOB_OWNER_MAGIC);
    if (!ListAddLastItem(job->extensions, owner.p))
        return 0;
    return store(job, job->jobId, static_cast<UpgradeContext*>(cookie));
}

/* upgradeSet - record callback of the option-set tables */
int32_t upgradeSet(void* object, void* cookie) {
    auto* set = static_cast<JobGuiSetRecordO*>(object);
    if (!ObjCheckType(set, JOB_GUI_SET_RECORD_MAGIC))
        return wrongKind("Bad object in advanced options set table. Wanted JOB_GUI_SET_RECORD, got '%s'",
                         object);
    if (set->object != nullptr) {
        void* converted = JobConvertSetData(set->object, 0);
        ObjRelease(&set->object);
        set->object = converted;
    }
    return store(set, set->id, static_cast<UpgradeContext*>(cookie));
}

/* copyChange - record callback of Changes */
int32_t copyChange(void* object, void* cookie) {
    auto* change = static_cast<SchedChangesO*>(object);
    if (!ObjCheckType(change, SCHED_CHANGES_MAGIC))
        return wrongKind("Bad object in Changes table. Wanted SCHED_CHANGES, got '%s'", object);
    return store(change, change->id, static_cast<UpgradeContext*>(cookie));
}

UpgradeTableEntry gTables[] = {
    {"Jobs", JOB_RECORD_MAGIC, "i;i;i;s;o;o;o;",
     "Id;index,Type,ModTime,Title,Description,TabContents,Extension", "Id", openTable, upgradeJob,
     closeTable},
    {"RestoreAdOptsSets", JOB_GUI_SET_RECORD_MAGIC, "i;s;o;o;", kSetFields, "Id", openTable, upgradeSet,
     closeTable},
    {"BackupAdOptsSets", JOB_GUI_SET_RECORD_MAGIC, "i;s;o;o;", kSetFields, "Id", openTable, upgradeSet,
     closeTable},
    {"Changes", SCHED_CHANGES_MAGIC, "i;i;i;i;i;s;o;o;", kChangesFields, "Id", openChanges, copyChange,
     closeTable},
    {nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

UpgradeDatabaseEntry gDatabases[] = {
    {kDatabase, nullptr, gTables, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

/* upgrade - steps 2 to 7; true when the tables were upgraded and replaced */
bool upgrade() {
    hv::PoolString home;
    if (!DbGetHomeDir(&home.p) || home.p == nullptr) {
        say(1, "Failed to get Halvoren database directory");
        return false;
    }
    if (!UpgradeRemoveTempDatabase(kTempDatabase)) {
        say(1, "Failed to remove existing temporary database");
        return false;
    }
    UpgradeContext context;
    if (!IndxOpenDatabase(&context.temp, kTempDatabase, nullptr)) {
        say(1, "Failed to open temporary database");
        return false;
    }
    say(0, "Starting table upgrades");
    bool ok = UpgradeWalkDatabases(gDatabases, &context) == 1;
    say(ok ? 0 : 1, ok ? "All tables upgraded" : "Table upgrade failed");
    if (context.table != nullptr)
        IndxReleaseTable(&context.table);
    IndxCloseDatabase(&context.temp);
    if (ok) {
        say(0, "All tables upgraded. Begin replacing original tables with upgraded versions");
        ok = UpgradeReplaceTables(gDatabases) == 1;
        if (!ok)
            say(1, "Failed when replacing original tables");
        else if (!UpgradeRemoveSODEntry(kEntry))
            say(1, "Warning - failed to remove start of day entry. Process will run harmlessly at next "
                   "re-start");
    }
    if (!UpgradeRemoveTempDatabase(kTempDatabase))
        say(1, "Warning - Failed to delete temporary database");
    return ok;
}

/* awaitKill - wait for the process manager's kill */
void awaitKill() {
    for (;;) {
        hv::ScopedObject<MsgMessageO> message;
        int32_t got = MsgWaitMessageWithTimeout(message.out(), nullptr, PMGR_KILL_YOURSELF_MSG, nullptr);
        if (got != 1 || (message.p != nullptr && MsgWaitSenderIsEntitled(message.p)))
            return;
    }
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        say(1, "Must be started by the Halvoren process manager");
        say(1, "Upgrade failed - Halvoren services will not start");
        return 1;
    }
    ContextInitialize();
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TRACE_FILE, "hvschedquillonupgrade.log",
                            PROC_TAG_TRACE_BASE_NAME, 1, PROC_TAG_ID_TEXT, argv[1], PROC_TAG_TITLE,
                            "Scheduler Quillon upgrade tool", PROC_TAG_END)) {
        say(1, "ProcInitialize failed");
        say(1, "Upgrade failed - Halvoren services will not start");
        return 1;
    }
    LogLocally();
    gLogging = true;
    UpgradeSetMessageRoutine(say);
    if (upgrade()) {
        ProcSendSODReady(2);
        say(0, "Upgrade of Scheduler database succeeded");
        awaitKill();
        ProcCleanup(0);
        return 0;
    }
    say(1, "Upgrade of Scheduler database failed");
    ProcSendSODReady(0);
    say(1, "Upgrade failed - Halvoren services will not start");
    ProcCleanup(1);
    return 1;
}
