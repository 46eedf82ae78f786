// Media brokering through the real hvjobmgr, with the stand-in media manager as process 4:
// media round trips (1505 -> 6201 -> 6202 -> 1506) per second for a plug-in of the job,
// timed inside the plug-in, next to the same 6201 -> 6202 sent straight to the stand-in by
// this process; and the pull and check of a stored 1 GiB index (1515 -> 6212 -> 6213 -> file
// transfer -> validation -> 1517), timed inside the plug-in, next to cp of the same file.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobmgrprobe.h"
#include "logread.h"
#include "mediamanager/medmedia.h"
#include "messages/msgjobmgr.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/backindx.h"
#include "plugin/backindxread.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"
#include "standin_medmgr.h"
#include "testplugin.h"

namespace {

constexpr int kRoundTrips = 200;
constexpr int64_t kIndexBytes = int64_t(1) << 30;

int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

/* bigIndex - a valid index with 1 GiB of record bytes after its header; the handle, closed */
BackupIndexO* bigIndex(const std::string& path) {
    BackupIndexO* index = nullptr;
    if (access(path.c_str(), F_OK) == 0 ||
        BackupIndexCreateNoCrypto(&index, path.c_str(), nullptr, nullptr) != 1)
        return nullptr;
    BackupIndexClose(index);
    int fd = open(path.c_str(), O_WRONLY | O_APPEND);
    std::vector<char> block(1 << 20, 'x');
    for (int64_t done = 0; fd >= 0 && done < kIndexBytes; done += int64_t(block.size()))
        if (write(fd, block.data(), block.size()) != ssize_t(block.size()))
            break;
    if (fd >= 0)
        close(fd);
    return index;
}

/* The bench plug-in: "media" makes kRoundTrips media requests, "store" stores the big index;
 * the time of that part alone goes to $HVHOME/benchplug.out as "WHAT NS RESULT". */
int runBenchPlugin(const hvtest::Role& role) {
    std::string program = "benchplug";
    char* argv[] = {program.data(), const_cast<char*>(role.id.empty() ? "0" : role.id.c_str()), nullptr};
    if (!PlgInitialize(2, argv, 0))
        return 10;
    MsgMessageO* task = nullptr;
    PmgrTaskExtO* body = hvtest::WaitPluginTask(&task);
    if (body == nullptr || PlgJobMgrConnect(body->requester) != 1)
        return 11;
    ObjRelease(&task);
    std::string mode = hvtest::ReadFile(role.home + "/benchplug.mode");
    std::string line;
    if (mode.rfind("media", 0) == 0) {
        UniqueT stream{}, backup{};
        UniqueCreate(&stream);
        int ok = 0;
        int64_t start = nowNs();
        for (int i = 0; i < kRoundTrips; ++i) {
            PlgJobMgrMediaRequest(&stream, 0, 0, 0, 1, 0, &backup, 0, nullptr);
            MsgMessageO* got = nullptr;
            PlgJobMgrMsgWait(&got, JMGR_MEDIA_ALLOCATION_MSG);
            ok += got != nullptr ? 1 : 0;
            ObjRelease(&got);
        }
        line = "media " + std::to_string(nowNs() - start) + " " + std::to_string(ok == kRoundTrips ? 1 : 0);
    } else {
        BackupIndexO* index = bigIndex(role.home + "/big-" + std::to_string(getpid()) + ".idx");
        int64_t start = nowNs();
        int32_t stored = index != nullptr ? PlgJobMgrStoreIndex(index, "bench", nullptr, 0) : 0;
        line = "store " + std::to_string(nowNs() - start) + " " + std::to_string(stored);
        if (index != nullptr)
            unlink(BackupIndexPathname(index));
        BackupIndexRelease(&index);
    }
    hvtest::AppendLine(role.home + "/benchplug.out", line);
    PlgJobMgrReturnExitStatus(0, "done");
    PlgJobMgrDisconnect();
    ProcCleanup(0);
    return 0;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayJobPeerRole();
        if (role.name == "benchplug")
            _exit(runBenchPlugin(role));
    }
};
RoleHook gRoleHook;

class Setting {
public:
    Setting() {
        mkdir(machine_.home.file("db").c_str(), 0700);
        if (!machine_.Start() ||
            !ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Media broker bench", PROC_TAG_END))
            abort();
        MsgCreateAddress(&medmgr_, SysLocalMachineName(), 4);
    }
    /* This process joined the machine: the shutdown's SIGTERM to its processes must not end
     * it before its home is removed. */
    ~Setting() {
        ObjRelease(&medmgr_);
        signal(SIGTERM, SIG_IGN);
        machine_.Shutdown();
    }

    /* job - one job whose plug-in runs the mode; the plug-in's time of it in ns, or -1 */
    int64_t job(const std::string& mode) {
        hvtest::WriteFile(machine_.home.file("benchplug.mode"), mode);
        unlink(machine_.home.file("benchplug.out").c_str());
        std::vector<hvtest::ProbeJob> jobs = {{++job_, "1 1 Bench benchplug*", ""}};
        if (hvtest::ServeProbeJobs(jobs, machine_.home.path()) != 0)
            return -1;
        std::istringstream in(hvtest::ReadFile(machine_.home.file("benchplug.out")));
        std::string what;
        int64_t ns = -1;
        int ok = 0;
        in >> what >> ns >> ok;
        hvtest::RunProgram("/bin/sh", {"-c", "rm -f " + machine_.home.file("serverindex") + "/*"});
        return ok == 1 ? ns : -1;
    }
    /* direct - one 6201 straight to the stand-in, until its 6202 */
    bool direct() {
        auto* request = static_cast<MedMgrMediaRequestO*>(nullptr);
        ObjCreate(&request, MedMgrMediaRequestO, MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        request->requestType = 1;
        bool ok = MsgSendObject(medmgr_, MMGR_MEDIA_REQUEST_MSG, request) == 1;
        ObjRelease(&request);
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 30, 0);
        MsgMessageO* answer = nullptr;
        ok = ok && MsgWaitMessageWithTimeout(&answer, medmgr_, MMGR_MEDIA_ALLOCATION_MSG, limit) &&
             answer != nullptr;
        ObjRelease(&answer);
        ObjRelease(&limit);
        return ok;
    }
    std::string home() const { return machine_.home.path(); }

private:
    hvtest::Machine machine_{[] {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
                           hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                           hvtest::StandinMediaManagerProgram() +
                           hvtest::ProgramStanza("benchplug", "bin/benchplug.sh");
        options.procmgr = hvtest::LogDaemonStartOfDay(1) + hvtest::StandinMediaManagerStartOfDay(3);
        options.roles = {"medmgr", "benchplug"};
        return options;
    }()};
    MsgAddressO* medmgr_ = nullptr;
    int32_t job_ = 5000;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

void BM_MediaRoundTripThroughJobManager(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state) {
        int64_t ns = s.job("media");
        if (ns <= 0) {
            state.SkipWithError("the job failed");
            break;
        }
        state.SetIterationTime(double(ns) / 1e9);
    }
    state.counters["round trips/s"] =
        benchmark::Counter(double(state.iterations()) * kRoundTrips, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MediaRoundTripThroughJobManager)->UseManualTime()->Iterations(5);

void BM_MediaRoundTripToStandinDirect(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state)
        if (!s.direct())
            state.SkipWithError("no allocation");
    state.counters["round trips/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MediaRoundTripToStandinDirect)->UseRealTime()->MinTime(2.0);

void BM_StoreIndexPullAndCheck1GiB(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state) {
        int64_t ns = s.job("store");
        if (ns <= 0) {
            state.SkipWithError("the index was not stored");
            break;
        }
        state.SetIterationTime(double(ns) / 1e9);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kIndexBytes);
}
BENCHMARK(BM_StoreIndexPullAndCheck1GiB)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_CpOfTheSameFile1GiB(benchmark::State& state) {
    Setting& s = setting();
    const std::string from = s.home() + "/cp-source.idx", to = s.home() + "/cp-copy.idx";
    BackupIndexO* index = bigIndex(from);
    BackupIndexRelease(&index);
    for (auto _ : state) {
        unlink(to.c_str());
        if (hvtest::RunProgram("/bin/cp", {from, to}).status != 0)
            state.SkipWithError("cp failed");
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kIndexBytes);
    unlink(from.c_str());
    unlink(to.c_str());
}
BENCHMARK(BM_CpOfTheSameFile1GiB)->UseRealTime()->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
