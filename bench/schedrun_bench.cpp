// Whole job runs per second through the real process manager of a machine: a phase falls due,
// its "Job Manager" task is given to the real hvjobmgr, which gets the owner's media rights
// from the real auditor, fetches its job, runs the test plug-in that returns at once, stores
// its instance data, sends its final status report and ends on the scheduler's release; the
// run is over when the death notice frees its slot. Next to it, the process manager's own
// rate for a service that takes its task and ends at once: the task, its result and the
// death notice, nothing of the scheduler in between.
//
// The media manager the job managers watch is the real hvmedmgr, its standalone disk-file
// drive idle. This program plays the plug-in and the stub when the process manager starts
// them.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include "auditor/audconnect.h"
#include "core/list.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobs/jobrecord.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "scheduler/schedcalc.h"
#include "scheduler/schedcomplete.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedfetch.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "../base/scheduler/tests/schedmedia.h"
#include "jobmgrprobe.h"
#include "logread.h"
#include "testplugin.h"

namespace {

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayJobPeerRole();
        if (role.name == "stub")
            _exit(hvtest::RunTaskStub(role.id));
    }
};
RoleHook gRoleHook;

int32_t mayRun(int32_t, const char*) {
    return 1;
}
int32_t dropLog(void*, int32_t, void*) {
    return 1;
}

/* An Immediate backup job of this machine, owned by the administrator, whose one plug-in is
 * the test plug-in plugA. */
JobRecordO* immediateJob() {
    std::istringstream line("1 1 Bench plugA*");
    std::string primary;
    return hvtest::BuildProbeJob(line, primary);
}

/* pump - serves messages and alarms until the condition holds or the seconds pass */
bool pump(const std::function<bool()>& done, int seconds) {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, seconds, 0);
    static std::function<bool()> test;
    test = done;
    MsgWaitOnCallbackWithTimeout([](int32_t*, void*) -> int32_t { return test() ? 1 : 0; }, nullptr, limit);
    ObjRelease(&limit);
    return done();
}

class Setting {
public:
    Setting() : machine_(options()) {
        if (!schedtest::SeedMediaHome(machine_.home.path()) || !machine_.Start() ||
            !ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Job run bench", PROC_TAG_END) ||
            !AudConnect(SysLocalMachineName()))
            abort();
        TraceSetLevelInternal(TRACE_NORMAL);
        LogSetSendCallback(dropLog);
        SchedSetUidPrivilegeSource(mayRun);
        SchedJobListInitialize();
        if (SchedDbInitialize() != 1)
            abort();
        JobRecordO* job = immediateJob();
        if (SchedDbAddJob(&job_, job) != 1)
            abort();
        SchedAddJobToList(job);
        ObjRelease(&job);
    }
    ~Setting() {
        SchedActiveListRelease();
        SchedDbClose();
        SchedJobListRelease();
        MsgQuickExit(1);
        machine_.Shutdown();
    }

    int32_t job() const { return job_; }
    const std::string home() const { return machine_.home.path(); }

    /* serve - the scheduler's handlers of a job manager's messages, on or off */
    static void serve(bool on) {
        static const std::pair<int32_t, MsgWaitHandlerT> kHandlers[] = {
            {PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, SchedTaskReturnHandler},
            {SCHED_REPORT_JOB_STATUS_MSG, SchedReportJobStatusHandler},
            {PMGR_PROCESS_DIED_MSG, SchedProcessDiedHandler},
            {SCHED_GET_JOB_REQUEST_MSG, SchedGetJobHandler},
            {SCHED_REQUEST_INSTANCE_DATA_MSG, SchedRequestInstanceDataHandler},
            {SCHED_STORE_INSTANCE_DATA_MSG, SchedStoreInstanceDataHandler},
        };
        for (const auto& [type, handler] : kHandlers)
            if (on)
                MsgWaitAddHandler(type, handler, nullptr);
            else
                MsgWaitRemoveHandler(type, handler, nullptr);
    }

private:
    static hvtest::MachineOptions options() {
        hvtest::MachineOptions o;
        o.configureExtra = "[Details]\nServer=TRUE\n";
        o.programs = hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
                     hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                     hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                     schedtest::MediaManagerPrograms() + hvtest::ProgramStanza("plugA", "bin/plugA.sh") +
                     hvtest::ProgramStanza("Stub", "bin/stub.sh");
        /* The media manager is process 4, as the job manager expects. */
        o.procmgr = hvtest::LogDaemonStartOfDay(1) + schedtest::MediaManagerStartOfDay(3);
        o.roles = {"plugA", "stub"};
        return o;
    }

    hvtest::Machine machine_;
    int32_t job_ = 0;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

void BM_WholeRunsThroughTheScheduler(benchmark::State& state) {
    Setting& s = setting();
    hvtest::SetTestPluginKnobs(s.home(), "plugA", 0, "exit 0\n");
    Setting::serve(true);
    int64_t failed = 0;
    for (auto _ : state) {
        SchedCreateScheduledPhase(nullptr, s.job(), -1, 1, SchedServerTime(), -1, 0, 0, nullptr, nullptr,
                                  nullptr, nullptr);
        SchedCheckScheduledJobs();
        if (!pump([] { return SchedActivePhaseCount() == 0 && SchedScheduledPhaseCount() == 0; }, 30))
            ++failed;
    }
    Setting::serve(false);
    state.counters["unfinished"] = double(failed);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WholeRunsThroughTheScheduler)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

/* waitFor - the next message of the type; its body (one reference) or null */
void* waitFor(int32_t type) {
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 30, 0);
    MsgMessageO* answer = nullptr;
    void* body = nullptr;
    MsgWaitMessageWithTimeout(&answer, nullptr, type, limit);
    if (answer != nullptr) {
        body = answer->body;
        answer->body = nullptr;
    }
    ObjRelease(&answer);
    ObjRelease(&limit);
    return body;
}

void BM_TaskStartsOfAStubThatEndsAtOnce(benchmark::State& state) {
    setting();
    int64_t failed = 0;
    int32_t taskId = 500000;
    for (auto _ : state) {
        ProcAddressO* address = nullptr;
        ProcCreateAddress(&address, SysLocalMachineName(), "Stub", 7);
        ObjIntegerO* data = ObjIntegerNew(1);
        ProcGiveServiceATask(address, nullptr, nullptr, 0, data, ++taskId);
        ObjRelease(&data);
        ObjRelease(&address);
        auto* started =
            static_cast<PmgrGiveServiceATaskReturnO*>(waitFor(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG));
        if (!ObjCheckType(started, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC) || started->success == 0 ||
            started->started == nullptr) {
            ++failed;
        } else {
            ProcInformOnDeath(static_cast<MsgAddressO*>(started->started));
            void* died = waitFor(PMGR_PROCESS_DIED_MSG);
            if (died == nullptr)
                ++failed;
            ObjRelease(&died);
        }
        ObjRelease(&started);
    }
    state.counters["failed"] = double(failed);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_TaskStartsOfAStubThatEndsAtOnce)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(50);

} // namespace
