/*
 * NAME
 *      upgradekit - the machine and the legacy schedule database of the upgrade tools' tests
 *
 * SYNOPSIS
 *      upgradetest::Options(sodEntries)        a server: auditor, log daemon, then the entries
 *      upgradetest::SeedLegacy(jobs)           a legacy ScheduleDatabase in $HVHOME
 *      upgradetest::Logged(home, text)         whether a stored log record's text holds text
 *      upgradetest::LoggedSoon(home, text)     whether one does within 30 seconds (the log
 *                                              daemon stores a record after its sender goes on)
 *
 * DESCRIPTION
 *      The legacy database is written with the database library as a server of the release
 *      before had it: Jobs, RestoreAdOptsSets, BackupAdOptsSets and Changes at the version
 *      none (-2), jobs built by the job library with their legacy RESTORE_ARGS, option sets
 *      in the legacy ADVOPTIONS shape. Every fifth job is a restore job (view type 4), every
 *      fifth from the second a report job, the others backup jobs.
 */
#ifndef HV_UPGRADETOOLS_TESTS_UPGRADEKIT_H
#define HV_UPGRADETOOLS_TESTS_UPGRADEKIT_H

#include <chrono>
#include <string>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "database/indexwrappers.h"
#include "database/indx.h"
#include "database/records.h"
#include "hvmachine.h"
#include "jobs/jobform.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "logread.h"
#include "plugin/plgpath.h"
#include "scheduler/scheddb.h"

namespace upgradetest {

constexpr int32_t kViewType = 4;
constexpr const char* kJobFields = "Id;index,Type,ModTime,Title,Description,TabContents,Extension";
constexpr const char* kSetFields = "Id;index,Name;index;unique;case sensitive,Object,Extension";
constexpr const char* kChangesFields = "Id;index,JobId,InstanceId,PhaseId,Date,Message,SessionId,Extension";

inline char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}
#define UPGRADE_MAKE(T, KIND) upgradetest::make<T>(KIND##_MAGIC, KIND##_FORMAT)

/* A server whose start of day runs the auditor and the log daemon (1, 2), then sod. */
inline hvtest::MachineOptions Options(const std::string& programs, const std::string& sod) {
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = hvtest::LogDaemonPrograms() + programs;
    options.procmgr = hvtest::LogDaemonStartOfDay(1) + sod;
    return options;
}

inline TreeO* selectionTree(const char* client) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    auto* root = UPGRADE_MAKE(GuiTreeDataO, GUI_TREE_DATA);
    root->view.value = 1001;
    root->view.text = dup(client);
    TreeNodeO* node = TreeAddRootItem(root, tree);
    ObjRelease(&root);
    auto* child = UPGRADE_MAKE(GuiTreeDataO, GUI_TREE_DATA);
    child->view.value = 1002;
    child->view.text = dup("Unix Files");
    TreeAddItem(child, node, TREE_LAST_CHILD);
    ObjRelease(&child);
    return tree;
}

/* A legacy job record of the type: restore jobs through the job library with their form. */
inline JobRecordO* LegacyJob(int32_t type, const std::string& title) {
    if (type == JOB_TYPE_RESTORE) {
        auto* form = UPGRADE_MAKE(RestoreArgsO, RESTORE_ARGS);
        form->title = dup(title.c_str());
        form->server = dup("testhost");
        form->selections = UPGRADE_MAKE(RestoreSelectionsO, RESTORE_SELECTIONS);
        form->selections->viewType = kViewType;
        form->selections->tree = selectionTree("testhost");
        JobRecordO* record = nullptr;
        GuiConvertGuiRestoreJobToJobRecord(&record, form, 1);
        ObjRelease(&form);
        return record;
    }
    auto* record = UPGRADE_MAKE(JobRecordO, JOB_RECORD);
    record->type = type;
    record->title = dup(title.c_str());
    return record;
}

/* One set of legacy advanced options (the legacy ADVOPTIONS shape). */
inline JobGuiSetRecordO* LegacyOptionsSet(const char* name) {
    auto* options = UPGRADE_MAKE(AdvOptionsO, ADVOPTIONS);
    options->verify = 1;
    auto* set = UPGRADE_MAKE(JobGuiSetRecordO, JOB_GUI_SET_RECORD);
    set->name = dup(name);
    set->object = JobConvertSetData(options, JOB_LEGACY_ADVOPTIONS_VERSION);
    ObjRelease(&options);
    return set;
}

inline bool addAll(IndxDatabaseO* db, const char* name, uint32_t kind, const char* format, const char* fields,
                   int count, void* (*make)(int)) {
    IndxTableO* table = nullptr;
    if (!IndxOpenTableInternal(&table, db, name, name, kind, format, fields, 0, INDX_VERSION_NONE))
        return false;
    bool ok = true;
    for (int i = 1; ok && i <= count; ++i) {
        void* object = make(i);
        int32_t id = 0;
        ok = object != nullptr && IndxAddObjectToTable(&id, table, object) == 1;
        ObjRelease(&object);
    }
    IndxReleaseTable(&table);
    return ok;
}

/* The legacy tables in $HVHOME's ScheduleDatabase. */
inline bool SeedLegacy(int jobs) {
    if (ContextInitialize() != 1)
        return false;
    IndxDatabaseO* db = nullptr;
    if (!IndxOpenDatabase(&db, "ScheduleDatabase", nullptr))
        return false;
    bool ok =
        addAll(db, "Jobs", JOB_RECORD_MAGIC, JOB_RECORD_FORMAT, kJobFields, jobs,
               [](int i) -> void* {
                   int32_t type = i % 5 == 0 ? JOB_TYPE_RESTORE : i % 5 == 1 ? 3 : JOB_TYPE_BACKUP;
                   return LegacyJob(type, "Job " + std::to_string(i));
               }) &&
        addAll(db, "RestoreAdOptsSets", JOB_GUI_SET_RECORD_MAGIC, JOB_GUI_SET_RECORD_FORMAT, kSetFields, 2,
               [](int i) -> void* { return LegacyOptionsSet(i == 1 ? "Restore One" : "Restore Two"); }) &&
        addAll(db, "BackupAdOptsSets", JOB_GUI_SET_RECORD_MAGIC, JOB_GUI_SET_RECORD_FORMAT, kSetFields, 1,
               [](int) -> void* { return LegacyOptionsSet("Nightly Options"); }) &&
        addAll(db, "Changes", SCHED_CHANGES_MAGIC, SCHED_CHANGES_FORMAT, kChangesFields, 3,
               [](int i) -> void* {
                   auto* change = UPGRADE_MAKE(SchedChangesO, SCHED_CHANGES);
                   change->jobId = i;
                   change->instanceId = 1;
                   change->date = 1000000000 + i;
                   change->message = dup("Job Started");
                   return change;
               });
    IndxCloseDatabase(&db);
    return ok;
}

inline bool Logged(const std::string& home, const std::string& text) {
    for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home))
        if (r.text.find(text) != std::string::npos)
            return true;
    return false;
}

inline bool LoggedSoon(const std::string& home, const std::string& text) {
    return hvtest::WaitFor([&] { return Logged(home, text); }, std::chrono::seconds(30));
}

inline int LoggedCount(const std::string& home, const std::string& text) {
    int n = 0;
    for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home))
        n += r.text.find(text) != std::string::npos ? 1 : 0;
    return n;
}

} // namespace upgradetest

#endif
