// Job phases per second through the real hvjobmgr: each phase is given to a "Job Manager"
// by a test process in the scheduler's place, which serves the job fetch and acknowledges
// the final report; the job manager fetches the owner's media rights from the real auditor,
// loads the job, starts a plug-in that returns at once, and reports. Next to it, the process
// manager's task-start rate for a stub service that takes its task and exits at once: the
// part of a phase that is two process starts. The benchmark process itself plays the
// scheduler and gives the tasks. The media manager the job manager watches is the real
// hvmedmgr, without drives. The machine's daemons write trace files, as in the tests.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobmgrprobe.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "realmedmgr.h"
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

class Setting {
public:
    Setting() {
        realmedmgr::PrepareHome(machine_.home.path()); /* the auditor's users, the catalogue */
        hvtest::SetTestPluginKnobs(machine_.home.path(), "plugA", 0, "exit 0\n");
        if (!machine_.Start() ||
            !ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Job manager bench", PROC_TAG_END))
            abort();
    }
    /* This process joined the machine: the shutdown's SIGTERM to its processes must not end
     * it before its home is removed. */
    ~Setting() {
        signal(SIGTERM, SIG_IGN);
        machine_.Shutdown();
    }

    /* phase - one job phase through a job manager, from the task to the acknowledgement */
    bool phase() {
        std::vector<hvtest::ProbeJob> jobs = {{++job_, "1 1 Bench plugA*", ""}};
        return hvtest::ServeProbeJobs(jobs, machine_.home.path()) == 0;
    }
    /* stubTask - one task to the stub, until its answer and the stub's end */
    bool stubTask() {
        ProcAddressO* address = nullptr;
        ProcCreateAddress(&address, SysLocalMachineName(), "Stub", 7);
        ProcGiveServiceATask(address, nullptr, nullptr, 0, nullptr, ++job_);
        ObjRelease(&address);
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 30, 0);
        MsgMessageO* answer = nullptr;
        MsgWaitMessageWithTimeout(&answer, nullptr, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, limit);
        auto* r = answer != nullptr ? static_cast<PmgrGiveServiceATaskReturnO*>(answer->body) : nullptr;
        bool ok = r != nullptr && r->success && r->started != nullptr;
        MsgMessageO* died = nullptr;
        if (ok && ProcInformOnDeath(r->started))
            MsgWaitMessageWithTimeout(&died, nullptr, PMGR_PROCESS_DIED_MSG, limit);
        ok = ok && died != nullptr;
        ObjRelease(&died);
        ObjRelease(&answer);
        ObjRelease(&limit);
        return ok;
    }

private:
    hvtest::Machine machine_{[] {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
                           hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                           realmedmgr::Programs() + hvtest::ProgramStanza("plugA", "bin/plugA.sh") +
                           hvtest::ProgramStanza("Stub", "bin/stub.sh");
        options.procmgr = hvtest::LogDaemonStartOfDay(1) + realmedmgr::StartOfDay(3);
        options.roles = {"plugA", "stub"};
        return options;
    }()};
    int32_t job_ = 1000;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

void run(benchmark::State& state, bool (Setting::*step)(), const char* counter) {
    Setting& s = setting();
    for (auto _ : state)
        if (!(s.*step)())
            state.SkipWithError("a step failed");
    state.counters[counter] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_PhaseThroughJobManager(benchmark::State& state) {
    run(state, &Setting::phase, "phases/s");
}
BENCHMARK(BM_PhaseThroughJobManager)->UseRealTime()->MinTime(3.0);

void BM_TaskStartOfAStub(benchmark::State& state) {
    run(state, &Setting::stubTask, "tasks/s");
}
BENCHMARK(BM_TaskStartOfAStub)->UseRealTime()->MinTime(3.0);

} // namespace
