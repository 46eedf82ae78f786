// Media brokering through the real hvjobmgr and the real hvmedmgr (process 4), whose one
// standalone disk-file drive the real hvdevmgr serves (its blank medium labelled by the first
// request, before timing): media round trips (1505 -> 6201 -> 6202 -> 1506) per second for a
// plug-in of the job, back to back in one job, timed inside the plug-in, next to the same
// 6201 -> 6202 sent straight to the media manager by this process. After each allocation the
// drive is freed as a plug-in ends a stream (the write connection, an empty end-of-transfer
// block, the close), outside the timed part. And the pull and check of a stored 1 GiB index
// (1515 -> 6212 -> 6213 -> file transfer -> validation -> 1517), timed inside the plug-in, next
// to cp of the same file.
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

#include "realmedmgr.h"
#include "core/context.h"
#include "core/datachannel.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "endstream.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobmgrprobe.h"
#include "logread.h"
#include "mediamanager/medmedia.h"
#include "messages/msgjobmgr.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/backindx.h"
#include "plugin/backindxread.h"
#include "plugin/plgdevmgr.h"
#include "plugin/plgjobmedia.h"
#include "plugin/plgjobmgr.h"
#include "plugin/plgloop.h"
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

/* release - the drive of the allocation freed as a plug-in ends an empty stream: the write
 * connection, the end block and the close; the media manager frees the drive on the device
 * manager's 2556 */
bool release(MsgAddressO* devMgr) {
    DevMgrDataConnectionOptionsO* options = nullptr;
    ObjCreate(&options, DevMgrDataConnectionOptionsO, DEVMGR_DATA_CONNECTION_OPTIONS_MAGIC,
              DEVMGR_DATA_CONNECTION_OPTIONS_FORMAT, MemGetDefaultPoolId());
    options->value = DEVMGR_DATA_CONNECTION_OPTIONS_VALUE;
    JmgrMediaAllocationO* allocation = nullptr;
    ObjCreate(&allocation, JmgrMediaAllocationO, JMGR_MEDIA_ALLOCATION_MAGIC, JMGR_MEDIA_ALLOCATION_FORMAT,
              MemGetDefaultPoolId());
    ObjIncRefCount(devMgr);
    allocation->devMgr = devMgr;
    DataChannelO* channel = nullptr;
    bool ok = PlgDevMgrConnectForWrite(&channel, allocation, options) == 1 && hvtest::EndOfStream(channel);
    MsgAddressO* device = devMgr;
    ObjIncRefCount(device);
    ok = PlgDevMgrDisconnect(&device, &channel) == 1 && ok;
    ObjRelease(&device);
    ObjRelease(&allocation);
    ObjRelease(&options);
    return ok;
}

/* The bench plug-in: "media" makes kRoundTrips media requests, each drive freed before the
 * next (untimed), "store" stores the big index; the time of the timed part alone goes to
 * $HVHOME/benchplug.out as "WHAT NS RESULT". */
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
        UniqueCreate(&backup);
        int ok = 0;
        int64_t timed = 0;
        for (int i = 0; i < kRoundTrips; ++i) {
            int64_t start = nowNs();
            PlgJobMgrMediaRequest(&stream, 0, 0, 0, 1, 0, &backup, 0, nullptr);
            MsgMessageO* got = nullptr;
            PlgJobMgrMsgWait(&got, JMGR_MEDIA_ALLOCATION_MSG);
            timed += nowNs() - start;
            auto* a = got != nullptr ? static_cast<JmgrMediaAllocationO*>(got->body) : nullptr;
            if (ObjCheckType(a, JMGR_MEDIA_ALLOCATION_MAGIC) && ObjCheckType(a->devMgr, MSG_ADDRESS_MAGIC) &&
                release(a->devMgr))
                ++ok;
            ObjRelease(&got);
            if (ok <= i)
                break;
        }
        line = "media " + std::to_string(timed) + " " + std::to_string(ok == kRoundTrips ? 1 : 0);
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
        realmedmgr::PrepareHome(machine_.home.path());
        if (!realmedmgr::SeedDiskDrive(machine_.home) || !machine_.Start() ||
            !realmedmgr::WaitBlank(machine_.home) ||
            !ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Media broker bench", PROC_TAG_END))
            abort();
        MsgCreateAddress(&medmgr_, SysLocalMachineName(), 4);
        MsgCreateAddress(&self_, SysLocalMachineName(), MsgLocalAddress()->processId);
        UniqueCreateSessionId(&session_, 4712, 1, 1);
        UniqueCreate(&stream_);
        /* the first request labels the blank medium: before any timing */
        if (direct(std::chrono::seconds(180)) < 0)
            abort();
    }
    /* This process joined the machine: the shutdown's SIGTERM to its processes must not end
     * it before its home is removed. */
    ~Setting() {
        ObjRelease(&medmgr_);
        ObjRelease(&self_);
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
    /* direct - one 6201 of this process's session straight to the media manager (this process
     * its plug-in), until its 6202; its time in ns, or -1. The drive is then freed (untimed). */
    int64_t direct(std::chrono::seconds deadline = std::chrono::seconds(30)) {
        auto* request = static_cast<MedMgrMediaRequestO*>(nullptr);
        ObjCreate(&request, MedMgrMediaRequestO, MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        request->sessionId = session_;
        request->streamId = stream_;
        request->requestType = 1;
        request->requestNumber = ++number_;
        ObjIncRefCount(self_);
        request->plugin = self_;
        ObjIncRefCount(self_);
        request->sender = self_;
        int64_t start = nowNs();
        bool ok = MsgSendObject(medmgr_, MMGR_MEDIA_REQUEST_MSG, request) == 1;
        ObjRelease(&request);
        MsgMessageO* answer = ok ? hvtest::AwaitMessage(MMGR_MEDIA_ALLOCATION_MSG, deadline) : nullptr;
        int64_t ns = nowNs() - start;
        auto* a = answer != nullptr ? static_cast<MedMgrMediaAllocationO*>(answer->body) : nullptr;
        ok = ObjCheckType(a, MEDMGR_MEDIA_ALLOCATION_MAGIC) && a->success == 1 &&
             ObjCheckType(a->device, MSG_ADDRESS_MAGIC) && release(static_cast<MsgAddressO*>(a->device));
        ObjRelease(&answer);
        return ok ? ns : -1;
    }
    std::string home() const { return machine_.home.path(); }

private:
    hvtest::Machine machine_{[] {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
                           hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                           realmedmgr::Programs() + hvtest::ProgramStanza("benchplug", "bin/benchplug.sh");
        options.procmgr = hvtest::LogDaemonStartOfDay(1) + realmedmgr::StartOfDay(3);
        options.roles = {"benchplug"};
        return options;
    }()};
    MsgAddressO* medmgr_ = nullptr;
    MsgAddressO* self_ = nullptr;
    UniqueT session_{}, stream_{};
    int32_t number_ = 0;
    int32_t job_ = 5000;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

void BM_MediaRoundTripThroughJobManager(benchmark::State& state) {
    Setting& s = setting();
    sleep(3); /* the bay kept for another session (2 s) is free again */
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

void BM_MediaRoundTripToMediaManagerDirect(benchmark::State& state) {
    Setting& s = setting();
    sleep(3); /* the bay kept for the last job's session (2 s) is free again */
    for (auto _ : state) {
        int64_t ns = 0;
        for (int i = 0; i < kRoundTrips && ns >= 0; ++i) {
            int64_t one = s.direct();
            ns = one < 0 ? -1 : ns + one;
        }
        if (ns < 0) {
            state.SkipWithError("no allocation");
            break;
        }
        state.SetIterationTime(double(ns) / 1e9);
    }
    state.counters["round trips/s"] =
        benchmark::Counter(double(state.iterations()) * kRoundTrips, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MediaRoundTripToMediaManagerDirect)->UseManualTime()->Iterations(5);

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
