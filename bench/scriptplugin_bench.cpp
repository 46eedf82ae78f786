// A script printing 100 000 lines, run as a job's script through the built hvplgscript under the
// real job manager (each line a job message to the log daemon), next to the same script run by
// sh with its output thrown away: what the line logging costs. A test plug-in asks for the
// script; the benchmark process plays the scheduler. The machine's daemons write trace files,
// as in the tests.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "core/procbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobmgrprobe.h"
#include "logread.h"
#include "realmedmgr.h"
#include "testplugin.h"

namespace {

struct RoleHook {
    RoleHook() { hvtest::PlayJobPeerRole(); }
};
RoleHook gRoleHook;

constexpr char kScript[] =
    "#!/bin/sh\ni=0\nwhile [ $i -lt 100000 ]; do echo \"line $i of the script\"; i=$((i+1)); done\n";

class Setting {
public:
    Setting() {
        realmedmgr::PrepareHome(machine_.home.path());
        hvtest::PrepareLogDaemonHome(machine_.home.path());
        machine_.home.write("scripts/lines.sh", kScript);
        chmod(machine_.home.file("scripts/lines.sh").c_str(), 0755);
        hvtest::SetTestPluginKnobs(machine_.home.path(), "plugA", 0, "script lines.sh\nexit 0\n");
        if (!machine_.Start() ||
            !ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Script plug-in bench", PROC_TAG_END))
            abort();
    }
    ~Setting() {
        signal(SIGTERM, SIG_IGN);
        machine_.Shutdown();
    }

    /* throughPlugin - one job whose plug-in runs the script, until its final report */
    bool throughPlugin() {
        std::vector<hvtest::ProbeJob> jobs = {{++job_, "1 1 Lines plugA*", ""}};
        return hvtest::ServeProbeJobs(jobs, machine_.home.path()) == 0;
    }
    bool throughShell() {
        return hvtest::RunProgram("/bin/sh",
                                  {"-c", "sh \"$0\" >/dev/null", machine_.home.file("scripts/lines.sh")})
                   .status == 0;
    }

private:
    hvtest::Machine machine_{[] {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms() +
                           hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                           hvtest::ProgramStanza("Script Plugin", hvtest::BuiltProgram("hvplgscript")) +
                           realmedmgr::Programs() + hvtest::ProgramStanza("plugA", "bin/plugA.sh");
        options.procmgr = hvtest::LogDaemonStartOfDay(1) + realmedmgr::StartOfDay(3);
        options.roles = {"plugA"};
        return options;
    }()};
    int32_t job_ = 1000;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

void run(benchmark::State& state, bool (Setting::*step)()) {
    Setting& s = setting();
    for (auto _ : state)
        if (!(s.*step)())
            state.SkipWithError("a run failed");
    state.counters["lines/s"] =
        benchmark::Counter(100000.0 * double(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_ScriptLinesThroughScriptPlugin(benchmark::State& state) {
    run(state, &Setting::throughPlugin);
}
BENCHMARK(BM_ScriptLinesThroughScriptPlugin)->UseRealTime()->Iterations(3);

void BM_ScriptLinesThroughShellToDevNull(benchmark::State& state) {
    run(state, &Setting::throughShell);
}
BENCHMARK(BM_ScriptLinesThroughShellToDevNull)->UseRealTime()->Iterations(3);

} // namespace
