/*
 * NAME
 *      schedqlup - the legacy schedule tables rewritten in the current layouts (see schedqlup.h)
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

#include "schedqlup.h"
#include "uputils.h"
// Converts tables through a generic walker: gDatabases leads to gTables, whose open, record and
// close callbacks share one UpgradeContext, handed to them as the cookie. An open callback decides
// by version whether a table is left alone, copied or treated as a failure; the record callbacks
// change the loaded object in place and end in store. SchedQuillonUpgrade holds the order
// together: the originals are replaced only after the whole walk has succeeded and the temporary
// database is closed. A return of 0 means failure throughout, except in the helpers that return
// nothing or a pointer.
HV_TRACE_MODULE("SCHDQLUP")

namespace {

constexpr const char* kDatabase = "ScheduleDatabase";
constexpr const char* kTempDatabase = "ScheduleDatabaseTemp";
constexpr const char* kEntry = "Quillon Scheduler Upgrade";
constexpr const char* kSetFields = "Id;index,Name;index;unique;case sensitive,Object,Extension";
constexpr const char* kChangesFields = "Id;index,JobId,InstanceId,PhaseId,Date,Message,SessionId,Extension";
// Same eight fields in the same order as kChangesFields; only Date differs. The order must stay
// equal because openUpgraded reuses the legacy table's format string.
constexpr const char* kUpgradedChangesFields =
    "Id;index,JobId,InstanceId,PhaseId,Date;index,Message,SessionId,Extension";

enum { kLogUpgrade = 100060, kClassError = 96, kClassStartup = 64 };

bool gLogging = false; /* set once the process belongs to the server */

/* The walk's context: the temporary database and the table now open in it. */
struct UpgradeContext {
    IndxDatabaseO* temp = nullptr;
    // Non-null while a table is open. closeTable releases it, and SchedQuillonUpgrade does so too
    // if the walk ended before closeTable could.
    IndxTableO* table = nullptr;
    // Restarts at 0 for each table opened, so progress figures are per table and not a total.
    long count = 0;
};

/* say - an operator text: to the right stream and, once registered, to the log */
void say(int32_t isError, const char* text) {
    std::string line = std::string("Scheduler upgrade: ") + text;
    fprintf(isError ? stderr : stdout, "%s\n", line.c_str());
    // Redirected output may be buffered in blocks; without the flush, progress would show late and
    // out of order with the errors.
    fflush(isError ? stderr : stdout);
    if (gLogging)
        LogMessage(kLogUpgrade, isError ? kClassError : kClassStartup, nullptr, "%s", line.c_str());
}

/* openUpgraded - the legacy table's twin at version 1 in the temporary database */
int32_t openUpgraded(IndxTableO* table, int32_t version, void* cookie, const char* fields) {
    auto* context = static_cast<UpgradeContext*>(cookie);
    // Any version other than none means the table needs no conversion, so a repeated run does not
    // convert it twice.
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
    // Tested before the name, so an unlisted table is an error only when it is still in the legacy
    // version. openUpgraded repeats the test because openChanges calls it directly.
    if (version != INDX_VERSION_NONE)
        return UPGRADE_TABLE_LEAVE;
    // A new row of gTables that uses openTable must be named here as well, or its legacy table
    // fails the upgrade.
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
    // Counts only stored records: 2500 records give two messages, at 1000 and at 2000.
    if (++context->count % 1000 == 0)
        UpgradeMessage(0, "Upgraded %ld records", context->count);
    return 1;
}

/* wrongKind - the text of a record of another kind */
int32_t wrongKind(const char* text, void* object) {
    const char* name = ObjNameFromObject(object);
    // The text is itself a format with one %s, and a null pointer must not reach that %s. The
    // fixed result 0 lets callers return this call directly.
    UpgradeMessage(1, text, name != nullptr ? name : "unknown");
    return 0;
}

/* newList - an empty list for extensions */
ListO* newList() {
    return ListNewFromPool(0, MemGetDefaultPoolId());
}

/* keepViewDetails - carry a restore job's legacy view type into its selection tree */
void keepViewDetails(JobRecordO* job) {
    // Each unmet condition simply returns: the job is then upgraded without view details and the
    // upgrade goes on. Only item 1 of the phases and item 1 of its plugins are looked at, and a
    // phase that names a selection set is passed over.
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
    // The cookie is cast to a list further down, so one of another type must be left untouched.
    if (tree->cookie != nullptr && !ObjCheckType(tree->cookie, LIST_MAGIC)) {
        ModuleTrace(3, 0, TRACE_NORMAL, "Selection tree of job %ld has a cookie that is no list",
                    long(job->jobId));
        return;
    }
    // Created before the list, so that a failure here does not leave an empty list on the tree.
    hv::ScopedObject<JobRestoreViewDetailsO> details;
    if (!ObjCreate(details.out(), JobRestoreViewDetailsO, JOB_RESTORE_VIEW_DETAILS_MAGIC,
                   JOB_RESTORE_VIEW_DETAILS_FORMAT, MemGetDefaultPoolId()))
        return;
    details.p->viewType = legacy->selections->viewType;
    // An existing list is extended and keeps its items; a new one is attached only when the tree
    // has none.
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
    // Must follow keepViewDetails, which reads the view type from this form. Jobs of every type
    // lose it.
    ObjRelease(&job->legacyForm);
    hv::ScopedObject<JobOwnerO> owner;
    if (!ObjCreate(owner.out(), JobOwnerO, JOB_OWNER_MAGIC, JOB_OWNER_FORMAT, MemGetDefaultPoolId()))
        return 0;
    owner.p->uid = 0;
    owner.p->name = StrDuplicateIntoPool("default", MemGetDefaultPoolId());
    if (job->extensions == nullptr && (job->extensions = newList()) == nullptr)
        return 0;
    // Drops an owner already present, so that the default one replaces it instead of joining it.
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
        // The conversion reads the old object, so the release has to come after it. A set without
        // an object is stored as it is.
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

// Format letters pair with field names in order: "i;i;i;s;o;o;o;" gives Jobs integers for Id, Type
// and ModTime, a string for Title and objects for the last three. New tables go above the closing
// row of nulls.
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

// Used twice, first by the walk and then by the replacement, so both work from the same list of
// tables.
UpgradeDatabaseEntry gDatabases[] = {
    {kDatabase, nullptr, gTables, nullptr},
    {nullptr, nullptr, nullptr, nullptr},
};

} // namespace

/* SchedQuillonSay - an operator text of the upgrade: to the right stream and, once logging is on, to the log
 */
void SchedQuillonSay(int32_t isError, const char* text) {
    say(isError, text);
}

/* SchedQuillonSetLogging - whether operator texts are logged as well (once registered) */
void SchedQuillonSetLogging(int32_t on) {
    // The tool turns this on only after ProcInitializeTags has succeeded; earlier texts reach the
    // streams alone.
    gLogging = on != 0;
}

/* SchedQuillonUpgrade - the tables upgraded and replaced; 1 on success */
int32_t SchedQuillonUpgrade(void) {
    // Installed ahead of the walk, whose callbacks report through UpgradeMessage.
    UpgradeSetMessageRoutine(say);
    hv::PoolString home;
    if (!DbGetHomeDir(&home.p) || home.p == nullptr) {
        say(1, "Failed to get Halvoren database directory");
        return 0;
    }
    // Leftovers of an interrupted run must be gone before the open, or old records could mix with
    // the new copies.
    if (!UpgradeRemoveTempDatabase(kTempDatabase)) {
        say(1, "Failed to remove existing temporary database");
        return 0;
    }
    UpgradeContext context;
    if (!IndxOpenDatabase(&context.temp, kTempDatabase, nullptr)) {
        say(1, "Failed to open temporary database");
        return 0;
    }
    say(0, "Starting table upgrades");
    bool ok = UpgradeWalkDatabases(gDatabases, &context) == 1;
    say(ok ? 0 : 1, ok ? "All tables upgraded" : "Table upgrade failed");
    // A walk that failed midway can leave its table open; it is released before the database it
    // belongs to.
    if (context.table != nullptr)
        IndxReleaseTable(&context.table);
    // Closed before the replacement, which works on the files of the upgraded tables.
    IndxCloseDatabase(&context.temp);
    // The start-of-day entry goes only after a successful replacement, so a failed upgrade keeps
    // it for the next start. Failing to remove it is a mere warning and leaves ok true, since the
    // version tests skip converted tables next time.
    if (ok) {
        say(0, "All tables upgraded. Begin replacing original tables with upgraded versions");
        ok = UpgradeReplaceTables(gDatabases) == 1;
        if (!ok)
            say(1, "Failed when replacing original tables");
        else if (!UpgradeRemoveSODEntry(kEntry))
            say(1, "Warning - failed to remove start of day entry. Process will run harmlessly at next "
                   "re-start");
    }
    // Runs after success and failure alike, and its own failure does not change the result.
    if (!UpgradeRemoveTempDatabase(kTempDatabase))
        say(1, "Warning - Failed to delete temporary database");
    return ok ? 1 : 0;
}
