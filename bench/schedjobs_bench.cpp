// Scheduling phases and submitting jobs, on the schedule database of a machine whose real
// auditor takes the session registrations: 10^4 phases scheduled one by one (each stored,
// registered and put in the list, which is sorted again for the alarm) next to the same
// phases through SchedScheduleMultiplePhases (one read of the jobs, one registration message,
// one sort), next to std::sort of 10^4 entries of the same order; and submissions per second
// (rights, quota, user and client asked of the auditor, the job stored and its first phase
// scheduled).
//
// HV_SCHEDJOBS_BENCH_PHASES sets another number of phases (for a quick run).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audlogon.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "scheduler/schedcalc.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedstart.h"
#include "scheduler/schedsubmit.h"

namespace {

// An unset, non-numeric, zero or negative value gives 10000, since atoi returns 0 for text such as
// "abc". The fixture and the std::sort reference both call this, so they work on the same number.
int phases() {
    const char* n = getenv("HV_SCHEDJOBS_BENCH_PHASES");
    return n != nullptr && atoi(n) > 0 ? atoi(n) : 10000;
}

// The caller owns the reference returned and either releases it or leaves it in a field of a
// larger object. Size comes from T, while magic and format are passed apart, so the three must be
// kept in step by hand at each call.
template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

/* A backup job of this machine, run every day at 03:00, owned by the administrator. */
JobRecordO* dailyJob(const std::string& title) {
    // Built from the inside out: the phase is filled in, put in the description's list and
    // released here, and from then on it is reached through the job. The caller gets the only
    // reference this function still holds and must release it.
    auto* phase = make<PhaseDescriptionO>(PHASE_DESCRIPTION_MAGIC, PHASE_DESCRIPTION_FORMAT);
    phase->kind = 1;
    phase->plugins = ListNewFromPool(PLUGIN_DESCRIPTION_MAGIC, MemGetDefaultPoolId());
    phase->selectionSet = dup(title.c_str());
    StnzCreate(&phase->schedule, nullptr, "Schedule", 4);
    StnzSetKeywordFromString(&phase->schedule, "Schedule Type", "Repeating", 1);
    StnzSetKeywordFromString(&phase->schedule, "Repeat Method", "Every Day", 1);
    StnzSetKeywordFromString(&phase->schedule, "Run At", "03:00", 1);
    auto* job = make<JobRecordO>(JOB_RECORD_MAGIC, JOB_RECORD_FORMAT);
    job->type = JOB_TYPE_BACKUP;
    job->title = dup(title.c_str());
    job->description = make<JobDescriptionO>(JOB_DESCRIPTION_MAGIC, JOB_DESCRIPTION_FORMAT);
    job->description->flag = 1;
    job->description->title = dup(title.c_str());
    job->description->client = dup(SysLocalMachineName());
    job->description->plugin = dup("Files");
    job->description->phases = ListNewFromPool(PHASE_DESCRIPTION_MAGIC, MemGetDefaultPoolId());
    ListAddLastItem(job->description->phases, phase);
    ObjRelease(&phase);
    auto* owner = make<JobOwnerO>(JOB_OWNER_MAGIC, JOB_OWNER_FORMAT);
    owner->uid = 1;
    owner->name = dup("admin");
    // Made with 0 where the phase and plug-in lists name the magic of their items, so this list is
    // not tied to one type when it is created.
    job->extensions = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(job->extensions, owner);
    ObjRelease(&owner);
    return job;
}

class Setting {
public:
    // machine_ is built first, so its home directory can be used in the body. The order then
    // matters: the auditor must be running before AudConnect, and the connection must stand before
    // the administrator's logon is validated. A failed step aborts, as timings from a half-made
    // setting would mean nothing.
    Setting() : machine_(options()) {
        // The directory has to exist before SchedDbInitialize opens the schedule database further
        // down.
        mkdir(machine_.home.file("db").c_str(), 0700);
        if (!machine_.Start() ||
            !ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Scheduling bench", PROC_TAG_END) ||
            !AudConnect(SysLocalMachineName()))
            abort();
        TraceSetLevelInternal(TRACE_NORMAL);
        SchedJobListInitialize();
        if (SchedDbInitialize() != 1 || AudValidateLogon("ADMIN", nullptr, &admin_) != 1)
            abort();
        // Each job is both stored and put in the job list. Only its id is kept in jobs_, because
        // the benchmarks schedule by id, and the record's local reference is dropped at the end of
        // each turn.
        for (int k = 0; k < phases(); ++k) {
            JobRecordO* job = dailyJob("Daily " + std::to_string(k));
            int32_t id = 0;
            if (SchedDbAddJob(&id, job) != 1)
                abort();
            SchedAddJobToList(job);
            jobs_.push_back(id);
            ObjRelease(&job);
        }
    }
    // Runs at normal process exit, when the static pointer in setting() is destroyed. The
    // scheduler's state is taken down before the messaging, and the machine goes last because the
    // auditor runs on it.
    ~Setting() {
        ObjRelease(&admin_);
        SchedActiveListRelease();
        SchedDbClose();
        SchedJobListRelease();
        MsgQuickExit(1);
        machine_.Shutdown();
    }

    const std::vector<int32_t>& jobs() const { return jobs_; }
    void* admin() const { return admin_; }

    /* unscheduleAll - every waiting phase out of the list and the table */
    static void unscheduleAll() {
        // Entry 0 is taken again and again, so no index has to be adjusted as the list shrinks.
        // The loop ends when there is no first entry left.
        while (SchedScheduledPhaseAt(0) != nullptr)
            SchedRemoveScheduledPhase(SchedScheduledPhaseAt(0));
    }

private:
    // Static because it is called to initialise machine_, before the other members have been
    // constructed.
    static hvtest::MachineOptions options() {
        hvtest::MachineOptions o;
        o.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp"));
        o.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        return o;
    }

    hvtest::Machine machine_;
    std::vector<int32_t> jobs_;
    void* admin_ = nullptr;
};

// The first call builds the setting and later calls share it. The benchmarks call it ahead of
// their timed loop, so seeding is not measured, and the std::sort reference never needs it.
Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

// The offsets added stay below 100000, so the latest time is 1900099999, which still fits in an
// int32_t.
constexpr int32_t kFrom = 1900000000; /* run times in the future: nothing falls due */

void BM_SchedulePhasesOneByOne(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state) {
        int32_t k = 0;
        // Multiplying by 7919 spreads the run times so that they do not arrive sorted: k = 12
        // gives offset 95028, k = 13 wraps round to 2947. As 7919 shares no factor with 100000,
        // the first 100000 offsets are all different.
        for (int32_t job : s.jobs())
            SchedCreateScheduledPhase(nullptr, job, -1, 1, kFrom + (k++ * 7919) % 100000, -1, 0, 0, nullptr,
                                      nullptr, nullptr, nullptr);
        // The list is counted and emptied off the clock. Emptying it also lets the next benchmark
        // start from no waiting phases.
        state.PauseTiming();
        state.counters["listed"] = double(SchedScheduledPhaseCount());
        Setting::unscheduleAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(s.jobs().size()));
}
// One iteration already schedules a phase for each job, so the count is fixed instead of being
// left to the library.
BENCHMARK(BM_SchedulePhasesOneByOne)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_ScheduleMultiplePhases(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state) {
        // Building the requests is kept out of the timing; only the call that schedules them is
        // measured.
        state.PauseTiming();
        ListO* requests = ListNewFromPool(SCHED_NEW_PHASE_CONTEXT_MAGIC, MemGetDefaultPoolId());
        int32_t k = 0;
        for (int32_t job : s.jobs()) {
            auto* r =
                make<SchedNewPhaseContextO>(SCHED_NEW_PHASE_CONTEXT_MAGIC, SCHED_NEW_PHASE_CONTEXT_FORMAT);
            // The same job, instance, phase and run times as in the one-by-one benchmark, so both
            // end up asking for the same schedule.
            r->jobId = job;
            r->instance = -1;
            r->phase = 1;
            r->nextRunTime = kFrom + (k++ * 7919) % 100000;
            r->lastRunTime = -1;
            ListAddLastItem(requests, r);
            ObjRelease(&r);
        }
        state.ResumeTiming();
        ListO* failed = nullptr;
        SchedScheduleMultiplePhases(&failed, requests);
        state.PauseTiming();
        state.counters["listed"] = double(SchedScheduledPhaseCount());
        // A null list is reported as 0 failures. Read it together with "listed", which shows how
        // many phases were really scheduled.
        state.counters["failed"] = double(failed != nullptr ? failed->count : 0);
        ObjRelease(&failed);
        ObjRelease(&requests);
        Setting::unscheduleAll();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(s.jobs().size()));
}
BENCHMARK(BM_ScheduleMultiplePhases)->Unit(benchmark::kMillisecond)->Iterations(1);

/* The reference: the list's order (run time, then priority) by std::sort over as many entries. */
void BM_StdSortOfAsManyEntries(benchmark::State& state) {
    std::vector<std::pair<int32_t, int32_t>> entries;
    // The fixed seed gives the same entries on each run. The second member is 50 throughout, so
    // the order is decided by the run time.
    std::mt19937 random(45);
    for (int k = 0; k < phases(); ++k)
        entries.emplace_back(kFrom + int32_t(random() % 100000), 50);
    for (auto _ : state) {
        state.PauseTiming();
        // std::sort works in place, so each iteration needs a fresh unsorted copy; without it,
        // later iterations would time sorting sorted data.
        std::vector<std::pair<int32_t, int32_t>> copy = entries;
        state.ResumeTiming();
        std::sort(copy.begin(), copy.end());
        benchmark::DoNotOptimize(copy.data());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(entries.size()));
}
BENCHMARK(BM_StdSortOfAsManyEntries)->Unit(benchmark::kMicrosecond);

void BM_SubmissionsAgainstTheLocalAuditor(benchmark::State& state) {
    Setting& s = setting();
    // k numbers the titles, so they differ within one run of this function. Submitted jobs are not
    // taken out again here, so the database grows as the iterations go on.
    int64_t k = 0, refused = 0;
    for (auto _ : state) {
        auto* submission =
            make<SchedJobSubmissionExtO>(SCHED_JOB_SUBMISSION_EXT_MAGIC, SCHED_JOB_SUBMISSION_EXT_FORMAT);
        // The record is left to the submission and has no release of its own. Building and
        // releasing both are part of the measured time.
        submission->jobRecord = dailyJob("Submitted " + std::to_string(k++));
        char* error = nullptr;
        // A refusal is counted and the loop goes on, so a rate with a nonzero "refused" counter
        // covers cheaper, incomplete submissions too.
        if (SchedSubmitJob(&error, submission, nullptr, s.admin()) != 1)
            refused++;
        MemFree(&error);
        ObjRelease(&submission);
    }
    state.counters["refused"] = double(refused);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SubmissionsAgainstTheLocalAuditor)->Unit(benchmark::kMillisecond);

} // namespace
