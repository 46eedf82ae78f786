// MB/s through the device manager's local mover: socat sends 256 MiB of zeros over loopback to
// the mover, which receives them record by record from its select events and writes each record
// to a drive that keeps nothing (records of 64 and 256 KiB). Next to it, the same bytes through
// iperf3 on loopback (write size 64 KiB) and through dd from /dev/zero to /dev/null, so the
// mover's figure reads against what the socket and a plain copy give. The same stream also goes
// through the mover to disk-file media (a labelled medium file, 64 KiB records, no compression),
// next to dd from /dev/zero into a file of the same directory; neither syncs.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/context.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "devdisk.h"
#include "devdiskfile.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "devmover.h"
#include "hv/scoped.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

constexpr int64_t kBytes = int64_t(256) << 20;

int32_t keepNothing(DevMgrDevFdO*, uint8_t*, int32_t) {
    return DEV_SUCCESS;
}
int32_t plenty(DevMgrDevFdO*, int64_t* bytes) {
    *bytes = int64_t(1) << 50;
    return DEV_SUCCESS;
}
int32_t none(DevMgrDevFdO*, int64_t* bytes) {
    *bytes = 0;
    return DEV_SUCCESS;
}

bool gHalted = false;
int32_t halted(MsgMessageO* message, void*) {
    gHalted = true;
    return DevMgrNdmpMoverHaltedPost(message, nullptr);
}

int32_t haltedSeen(int32_t* result, void*) {
    if (!gHalted)
        return 0;
    *result = eMsgWaitResultSuccess;
    return 1;
}

void setUp() {
    static bool done = false;
    if (done)
        return;
    done = true;
    ContextInitialize();
    TraceSetLevelInternal(0);
    DevMgrRegisterKinds();
    DevDriverOps ops{};
    ops.name = "Bench";
    ops.WriteData = keepNothing;
    ops.GetSpaceLeft = plenty;
    ops.GetMediaReserve = none;
    ops.GetSegmentWarning = none;
    gtDevMgr.driver = ops;
    MsgWaitAddHandler(NDMP_NOTIFY_MOVER_HALTED_POST_MSG, halted, nullptr);
    MsgWaitAddHandler(NDMP_NOTIFY_MOVER_PAUSED_POST_MSG, DevMgrNdmpMoverPausedPost, nullptr);
    CommonMoverSetIdle();
}

/* zeros - a shell command that writes kBytes zeros to the given socat address */
std::vector<std::string> zerosTo(const std::string& address) {
    return {"-c", "head -c " + std::to_string(kBytes) + " /dev/zero | socat -u - " + address};
}

/* backupOnce - one backup of kBytes through the mover in records of the size; false with the
 * benchmark told why */
bool backupOnce(benchmark::State& state, int32_t record) {
    gtDevMgr.state = DEVMGR_STATE_DATA_TRANSFER;
    gtTransferContext = DevMgrTransferContextT{};
    gtTransferContext.lBlockSize = record;
    gtDevMgrMover.mode = DEVMGR_MOVER_MODE_BACKUP;
    gHalted = false;
    hv::ScopedObject<ListO> addresses;
    if (!CommonMoverListen(addresses.out(), DEVMGR_MOVER_TCP_MASK, nullptr, 0, nullptr)) {
        state.SkipWithError("the mover does not listen (no interface besides loopback?)");
        return false;
    }
    auto* a = static_cast<NdmpAddressV2O*>(addresses.p->first->item);
    int32_t port = int32_t(static_cast<NdmpTcpAddressV2O*>(a->addr)->port);
    int pid = hvtest::StartProgram("sh", zerosTo("TCP:127.0.0.1:" + std::to_string(port)));
    MsgWaitOnCallbackWithTimeout(haltedSeen, nullptr, nullptr);
    hvtest::WaitExit(pid);
    if (gtTransferContext.llSegmentDataWritten != kBytes) {
        state.SkipWithError("the mover did not write every byte");
        return false;
    }
    return true;
}

void BM_LocalMoverBackup(benchmark::State& state) {
    setUp();
    for (auto _ : state)
        if (!backupOnce(state, int32_t(state.range(0))))
            break;
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_LocalMoverBackup)->Arg(64 << 10)->Arg(256 << 10)->Unit(benchmark::kMillisecond)->UseRealTime();

/* a scratch directory beside the build, removed with everything in it */
struct Scratch {
    std::string dir;
    Scratch() {
        char made[] = "/tmp/moverbench.XXXXXX";
        if (mkdtemp(made) != nullptr)
            dir = made;
    }
    ~Scratch() {
        if (!dir.empty())
            std::filesystem::remove_all(dir);
    }
};

void BM_LocalMoverToDiskFile(benchmark::State& state) {
    setUp();
    DevDiskFileRegisterKinds();
    constexpr int32_t kRecord = 64 << 10;
    Scratch scratch;
    const std::string drive = scratch.dir + "/drive";
    mkdir(drive.c_str(), 0755);
    const DevDriverOps kept = gtDevMgr.driver;
    gtDevMgr.driver = gtDevDiskFileOps;
    for (auto _ : state) {
        state.PauseTiming(); /* a fresh medium, labelled, for every pass */
        std::filesystem::remove(drive + "/medium1");
        hvtest::RunProgram("/usr/bin/truncate",
                           {"-s", std::to_string(kBytes + (int64_t(128) << 20)), drive + "/medium1"});
        auto* device = static_cast<DevMgrDevFdO*>(
            hvtest::ScsiTapeDrive(drive, {{"Disk", "Compress Data", "FALSE"}}, {}));
        device->lType = 6;
        gtDevMgr.device = device;
        std::string label(size_t(kRecord), '\0');
        bool ready = gtDevDiskFileOps.OpenDevice(device, nullptr) == DEV_SUCCESS &&
                     gtDevDiskFileOps.InitMedia(device, nullptr) == DEV_SUCCESS &&
                     gtDevDiskFileOps.SetBlockSize(device, kRecord) == DEV_SUCCESS &&
                     gtDevDiskFileOps.WriteHeader(device, reinterpret_cast<const uint8_t*>(label.data()),
                                                  kRecord) == DEV_SUCCESS &&
                     gtDevDiskFileOps.CloseWriteSegment(device) == DEV_SUCCESS;
        state.ResumeTiming();
        bool done =
            ready && backupOnce(state, kRecord) && gtDevDiskFileOps.CloseWriteSegment(device) == DEV_SUCCESS;
        if (!ready)
            state.SkipWithError("the medium could not be labelled");
        else if (!done && !state.error_occurred())
            state.SkipWithError("the segment could not be closed");
        gtDevDiskFileOps.CloseDevice(device);
        gtDevMgr.device = nullptr;
        ObjRelease(&device);
        if (!done)
            break;
    }
    gtDevMgr.driver = kept;
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_LocalMoverToDiskFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DdZerosToFile(benchmark::State& state) {
    Scratch scratch;
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(scratch.dir + "/medium1");
        state.ResumeTiming();
        hvtest::RunProgram("/usr/bin/dd", {"if=/dev/zero", "of=" + scratch.dir + "/medium1", "bs=64k",
                                           "count=" + std::to_string(kBytes >> 16)});
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_DdZerosToFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Iperf3Loopback(benchmark::State& state) {
    for (auto _ : state) {
        int port = hvtest::FreeTcpPort();
        int server =
            hvtest::StartProgram("iperf3", {"-s", "-1", "-B", "127.0.0.1", "-p", std::to_string(port)});
        hvtest::RunResult r;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        do { /* until the server listens */
            r = hvtest::RunProgram("/usr/bin/iperf3", {"-c", "127.0.0.1", "-p", std::to_string(port), "-n",
                                                       std::to_string(kBytes), "-l", "64K"});
        } while (r.status != 0 && std::chrono::steady_clock::now() < deadline);
        hvtest::WaitExit(server);
        if (r.status != 0) {
            state.SkipWithError("iperf3 did not run");
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_Iperf3Loopback)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DdZerosToNull(benchmark::State& state) {
    for (auto _ : state)
        hvtest::RunProgram("/usr/bin/dd", {"if=/dev/zero", "of=/dev/null", "bs=64k",
                                           "count=" + std::to_string(kBytes >> 16)});
    state.SetBytesProcessed(state.iterations() * kBytes);
}
BENCHMARK(BM_DdZerosToNull)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
