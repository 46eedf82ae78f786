/*
 * schedtest - small builders shared by the scheduler's tests: job records with phases,
 * set records, selection trees, and a look at the history and the waiting phases.
 */
#ifndef HV_SCHEDULER_TESTS_SCHEDTEST_H
#define HV_SCHEDULER_TESTS_SCHEDTEST_H

#include <string>
#include <vector>

#include "core/list.h"
#include "core/msgbase.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "jobs/jobrecord.h"
#include "jobs/jobstanza.h"
#include "plugin/plgpath.h"
#include "scheduler/scheddb.h"

namespace schedtest {

template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}
#define SCHED_MAKE(T, KIND) schedtest::make<T>(KIND##_MAGIC, KIND##_FORMAT)

/* Append - adds an item to the end of a list, which takes over the caller's reference */
inline void Append(ListO* list, void* item) {
    ListAddLastItem(list, item);
    ObjRelease(&item);
}

inline char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

/* A phase governed by a stanza of the schedule type, or by a schedule set. */
inline PhaseDescriptionO* Phase(const char* scheduleType, const char* scheduleSet = nullptr) {
    auto* phase = SCHED_MAKE(PhaseDescriptionO, PHASE_DESCRIPTION);
    phase->kind = JOB_PHASE_BACKUP;
    phase->plugins = ListNewFromPool(PLUGIN_DESCRIPTION_MAGIC, MemGetDefaultPoolId());
    if (scheduleType != nullptr) {
        StnzCreate(&phase->schedule, nullptr, "Schedule", 2);
        StnzSetKeywordFromString(&phase->schedule, "Schedule Type", scheduleType, 1);
    }
    phase->scheduleSet = dup(scheduleSet);
    return phase;
}

/* A job record of the type with the phases (the record takes them) and an options set. */
inline JobRecordO* Job(int32_t type, const char* title, std::vector<PhaseDescriptionO*> phases = {},
                       const char* optionsSet = nullptr) {
    auto* job = SCHED_MAKE(JobRecordO, JOB_RECORD);
    job->type = type;
    job->title = dup(title);
    job->description = SCHED_MAKE(JobDescriptionO, JOB_DESCRIPTION);
    job->description->flag = 1;
    job->description->phases = ListNewFromPool(PHASE_DESCRIPTION_MAGIC, MemGetDefaultPoolId());
    job->description->optionsSet = dup(optionsSet);
    for (PhaseDescriptionO* p : phases) {
        ListAddLastItem(job->description->phases, p);
        ObjRelease(&p);
    }
    return job;
}

/* A set record holding the data (the record takes it). */
inline JobGuiSetRecordO* Set(const char* name, void* data) {
    auto* set = SCHED_MAKE(JobGuiSetRecordO, JOB_GUI_SET_RECORD);
    set->name = dup(name);
    set->object = data;
    return set;
}

inline ScheduleArgsO* Schedule(int32_t hour, int32_t minute) {
    auto* args = SCHED_MAKE(ScheduleArgsO, SCHEDULE_ARGS);
    args->type = JOB_SCHEDULE_REPEATING;
    args->method = JOB_REPEAT_EVERY_DAY;
    args->hour = hour;
    args->minute = minute;
    args->day = 1;
    args->month = 1;
    args->year = 2026;
    return args;
}

inline AdvOptionsO* Options(bool duplicate, const char* dupScheduleSet) {
    auto* options = SCHED_MAKE(AdvOptionsO, ADVOPTIONS);
    options->duplicate = duplicate ? 1 : 0;
    options->dupScheduleSet = dup(dupScheduleSet);
    return options;
}

inline GuiTreeDataO* Node(int32_t type, const char* name) {
    auto* data = SCHED_MAKE(GuiTreeDataO, GUI_TREE_DATA);
    data->view.value = type;
    data->view.text = dup(name);
    return data;
}

/* BACKUP_SELECTIONS: the client at the root, the plug-in below it. */
inline BackupSelectionsO* Selections(const char* client, const char* plugin, int32_t pluginType) {
    auto* selections = SCHED_MAKE(BackupSelectionsO, BACKUP_SELECTIONS);
    selections->tree = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeDataO* root = Node(1001, client);
    TreeNodeO* rootNode = TreeAddRootItem(root, selections->tree);
    ObjRelease(&root);
    GuiTreeDataO* child = Node(pluginType, plugin);
    TreeAddItem(child, rootNode, TREE_LAST_CHILD);
    ObjRelease(&child);
    return selections;
}

inline std::string Text(const char* text) {
    return text != nullptr ? text : "(null)";
}

/* "job/instance/phase message" for every history record, in Id order. */
inline std::vector<std::string> History() {
    std::vector<std::string> out;
    ListO* list = nullptr;
    if (!SchedDbGetHistory(&list))
        return out;
    for (ListNodeO* n = list->first; n != nullptr; n = n->next) {
        auto* c = static_cast<SchedChangesO*>(n->item);
        out.push_back(std::to_string(c->jobId) + "/" + std::to_string(c->instanceId) + "/" +
                      std::to_string(c->phaseId) + " " + Text(c->message));
    }
    ObjRelease(&list);
    return out;
}

/* Asked - a message of the type with the body (taken) from the address, as the wait loop gives
 * it; released with the holder */
struct Asked {
    MsgMessageO* message = SCHED_MAKE(MsgMessageO, MSG_MESSAGE);
    Asked(MsgAddressO* from, int32_t type, void* body) {
        ObjIncRefCount(from);
        message->source = from;
        message->type = type;
        message->body = body;
    }
    ~Asked() { ObjRelease(&message); }
    Asked(const Asked&) = delete;
    Asked& operator=(const Asked&) = delete;
};

} // namespace schedtest

#endif
