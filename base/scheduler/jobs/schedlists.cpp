/*
 * NAME
 *      schedlists - the job list and the scheduled-phase list of the schedule manager
 *
 * DESCRIPTION
 *      Both lists hold one reference to each of their objects and are rebuilt from the
 *      schedule database at start-up. The phase list is kept in the order phases were
 *      entered; a job and phase word is entered at most once (the database load decides
 *      which of two stored records wins).
 */
#include <algorithm>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "hv/tracemodule.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"

#include "schedbatch.h"

HV_TRACE_MODULE("SCHEDLST")

namespace {

std::map<int32_t, JobRecordO*> gJobs;
std::vector<SchedPhaseInfoO*> gPhases;

/* nodeTypeOf - the GUI node type of the job's rows: its description's first field */
int32_t nodeTypeOf(int32_t jobId) {
    auto found = gJobs.find(jobId);
    return found != gJobs.end() && ObjCheckType(found->second->description, JOB_DESCRIPTION_MAGIC)
               ? found->second->description->kind
               : -1;
}

bool samePhase(const SchedPhaseInfoO* p, int32_t jobId, int32_t phase) {
    return p->instance != nullptr && p->instance->jobId == jobId && p->instance->phase == phase;
}

/* While a batch of phases is entered, the job and phase words of the listed phases. */
using PhaseKey = std::pair<int32_t, int32_t>;
std::unique_ptr<std::multiset<PhaseKey>> gPhaseKeys;

PhaseKey keyOf(const SchedPhaseInfoO* p) {
    return {p->instance->jobId, p->instance->phase};
}

bool listed(int32_t jobId, int32_t phase) {
    if (gPhaseKeys)
        return gPhaseKeys->count({jobId, phase}) > 0;
    return SchedFindScheduledPhase(jobId, phase) != nullptr;
}

} // namespace

extern "C" {

int32_t SchedJobListInitialize(void) {
    SchedJobListRelease();
    return 1;
}

void SchedJobListRelease(void) {
    for (auto& entry : gJobs)
        ObjRelease(&entry.second);
    gJobs.clear();
    for (SchedPhaseInfoO*& phase : gPhases)
        ObjRelease(&phase);
    gPhases.clear();
    if (gPhaseKeys)
        gPhaseKeys->clear();
}

int32_t SchedAddJobToList(JobRecordO* record) {
    if (!ObjCheckType(record, JOB_RECORD_MAGIC))
        return 0;
    ObjIncRefCount(record);
    JobRecordO*& slot = gJobs[record->jobId];
    if (slot != nullptr) {
        ObjRelease(&slot);
        SchedGuiRemoveJobRows(record->jobId);
    }
    slot = record;
    SchedGuiAddJob(record, nullptr, nullptr, nullptr);
    return 1;
}

int32_t SchedRemoveJobFromList(int32_t jobId) {
    auto found = gJobs.find(jobId);
    if (found == gJobs.end())
        return 0;
    ObjRelease(&found->second);
    gJobs.erase(found);
    SchedGuiRemoveJobRows(jobId);
    return 1;
}

JobRecordO* SchedFindJobInList(int32_t jobId) {
    auto found = gJobs.find(jobId);
    return found == gJobs.end() ? nullptr : found->second;
}

int32_t SchedJobCount(void) {
    return int32_t(gJobs.size());
}

int32_t SchedAddScheduledPhaseToList(SchedPhaseInfoO* phase) {
    if (!ObjCheckType(phase, SCHED_PHASE_INFO_MAGIC) || phase->instance == nullptr)
        return 0;
    if (listed(phase->instance->jobId, phase->instance->phase))
        return 0;
    ObjIncRefCount(phase);
    gPhases.push_back(phase);
    if (gPhaseKeys)
        gPhaseKeys->insert(keyOf(phase));
    SchedGuiAddScheduledJob(phase, nodeTypeOf(phase->instance->jobId));
    return 1;
}

SchedPhaseInfoO* SchedFindScheduledPhase(int32_t jobId, int32_t phase) {
    for (SchedPhaseInfoO* p : gPhases)
        if (samePhase(p, jobId, phase))
            return p;
    return nullptr;
}

int32_t SchedRemoveScheduledPhaseFromList(SchedPhaseInfoO* phase) {
    for (auto it = gPhases.begin(); it != gPhases.end(); ++it)
        if (*it == phase) {
            SchedPhaseInfoO* held = *it;
            SchedGuiRemoveScheduledPhase(held->instance);
            gPhases.erase(it);
            if (gPhaseKeys && held->instance != nullptr) {
                auto key = gPhaseKeys->find(keyOf(held));
                if (key != gPhaseKeys->end())
                    gPhaseKeys->erase(key);
            }
            ObjRelease(&held);
            return 1;
        }
    return 0;
}

int32_t SchedScheduledPhaseCount(void) {
    return int32_t(gPhases.size());
}

int32_t SchedGetScheduledPhaseList(ListO** out) {
    if (out == nullptr)
        return 0;
    *out = ListNewFromPool(SCHED_PHASE_INFO_MAGIC, MemGetDefaultPoolId());
    if (*out == nullptr)
        return 0;
    for (SchedPhaseInfoO* p : gPhases)
        ListAddLastItem(*out, p);
    return 1;
}

SchedPhaseInfoO* SchedScheduledPhaseAt(int32_t n) {
    return n >= 0 && size_t(n) < gPhases.size() ? gPhases[size_t(n)] : nullptr;
}

void SchedSortScheduledPhases(void) {
    /* Run time, then priority: the order the due-phase search relies on. */
    std::stable_sort(gPhases.begin(), gPhases.end(), [](const SchedPhaseInfoO* a, const SchedPhaseInfoO* b) {
        if (a->nextRunTime != b->nextRunTime)
            return a->nextRunTime < b->nextRunTime;
        return SchedPhasePriority(a) < SchedPhasePriority(b);
    });
}

int32_t SchedGetJobIds(ListO** out) {
    if (out == nullptr)
        return 0;
    *out = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
    if (*out == nullptr)
        return 0;
    for (auto& entry : gJobs) {
        ObjIntegerO* id = ObjIntegerNew(entry.first);
        ListAddLastItem(*out, id);
        ObjRelease(&id);
    }
    return 1;
}

} /* extern "C" */

namespace sched {

void phaseIndexBegin() {
    gPhaseKeys = std::make_unique<std::multiset<PhaseKey>>();
    for (const SchedPhaseInfoO* p : gPhases)
        if (p->instance != nullptr)
            gPhaseKeys->insert(keyOf(p));
}

void phaseIndexEnd() {
    gPhaseKeys.reset();
}

} // namespace sched
