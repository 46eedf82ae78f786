// The scan of a medium by the media manager's scan step: a segment holding one backup's
// on-tape index of 100 MiB, read block by block (32 KiB) from the stand-in device manager
// that the process manager starts, copied to a temporary file and imported. Next to it, dd
// bs=32k reads the same segment file. A probe process plays the media manager; the time is
// what its scan batch took, as it notes it.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/msgsend.h"
#include "core/procbase.h"
#include "fakedevmgrsvc.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "medbatchdevice.h"
#include "medmgr.h"
#include "medscan.h"
#include "../base/mediamanager/tests/media/scanmedium.h"

namespace {

constexpr int32_t kBlock = 32768;
constexpr int64_t kIndexBytes = int64_t(100) << 20;

struct RoleHook {
    RoleHook() { hvtest::ServeFakeDevMgrRole(); }
};
RoleHook gRoleHook;

/* The machine of the whole run, with the stand-in device manager as its "Device Manager"; only
 * this process shuts it down (a child that leaves through exit must not). */
struct Held {
    std::unique_ptr<hvtest::Machine> machine;
    pid_t owner = getpid();
    ~Held() {
        if (getpid() != owner)
            (void)machine.release();
    }
};

hvtest::Machine& machine() {
    static Held kept;
    std::unique_ptr<hvtest::Machine>& held = kept.machine;
    if (held == nullptr) {
        hvtest::MachineOptions options;
        options.programs =
            hvtest::LogDaemonPrograms() + hvtest::ProgramStanza("Device Manager", "bin/fakedevsvc.sh");
        options.procmgr = hvtest::LogDaemonStartOfDay(1);
        options.roles = {"fakedevsvc"};
        held = std::make_unique<hvtest::Machine>(options);
        hvtest::PrepareLogDaemonHome(held->home.path());
        mkdir(held->home.file("db").c_str(), 0700);
        mkdir(held->home.file("tmp").c_str(), 0700);
        if (!held->Start() ||
            !hvtest::WaitFor([] { return hvtest::MachineAnswers("testhost"); }, std::chrono::seconds(60)))
            fprintf(stderr, "the machine did not start: %s\n", held->TraceText().substr(0, 2000).c_str());
    }
    return *held;
}

/* probe - starts the drive, scans its medium once and notes the seconds the scan took */
int probe(const std::string& out, const std::string& home) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Scan benchmark probe", PROC_TAG_END))
        return 90;
    if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 91;
    const char* here = MsgGetMachineName(MsgLocalAddress());
    TreeNodeO* drive = scanmedium::addDrive(scanmedium::library(here), 1, "bench0", "Device Manager", here);
    ObjBooleanO* on = nullptr;
    ObjCreate(&on, ObjBooleanO, OBJ_BOOLEAN_MAGIC, OBJ_BOOLEAN_FORMAT, MemGetDefaultPoolId());
    on->value = 1;
    std::string started = scanmedium::run([&](MedBatchO* b) {
        MedBatchAddDriverStartup(b, drive, on);
        MedBatchAddDriverConfirmation(b, drive, on);
    });
    ObjRelease(&on);
    TreeNodeO* media = nullptr;
    MedDevTreeMediaNodeCreate(&media, drive, MEDMGR_CLASS_TAPE_MEDIA, -1, -1, 1, nullptr, 0);
    if (started != "done" || media == nullptr) {
        fprintf(stderr, "drive start: %s\n", started.c_str());
        return 92;
    }
    UniqueT mid;
    UniqueCreate(&mid);
    MedDevTreeItem(media)->uMediaId = mid;
    std::string file = hvtest::FakeMediumDir(home, "bench0") + "/1";
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        hvtest::RunProgram("/bin/mkdir", {"-p", hvtest::FakeMediumDir(home, "bench0")});
        hvtest::WriteFile(file,
                          scanmedium::indexSegment(mid, 1, std::string(size_t(kIndexBytes), 'i'), kBlock));
    }
    auto begin = std::chrono::steady_clock::now();
    std::string scanned = scanmedium::run(
        [&](MedBatchO* b) { MedBatchAddScanMedia(b, media, drive, kBlock, 1, TAPE_FORMAT_CPIO); },
        std::chrono::seconds(600));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    hvtest::WriteFile(out, scanned + " " + std::to_string(seconds));
    ProcCleanup(0);
    return scanned == "done" ? 0 : 93;
}

/* segmentFile - where the drive's segment 1 lies; the probe writes it when it is missing */
std::string segmentFile() {
    return hvtest::FakeMediumDir(machine().home.path(), "bench0") + "/1";
}

void ScanOneIndex(benchmark::State& state) {
    std::string file = segmentFile();
    for (auto _ : state) {
        /* the outcome is noted beside the benchmark's binary, out of the machine's home */
        std::string out = hvtest::SelfPath() + ".scan";
        std::string home = machine().home.path();
        unlink(out.c_str());
        int pid = hvtest::StartChild([&] { return probe(out, home); });
        int status = hvtest::WaitExit(pid, std::chrono::seconds(900));
        std::string noted = hvtest::ReadFile(out);
        if (status != 0 || noted.rfind("done ", 0) != 0) {
            state.SkipWithError(("scan failed: status " + std::to_string(status) + " " + noted).c_str());
            break;
        }
        state.SetIterationTime(std::stod(noted.substr(5)));
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kIndexBytes);
}

void DdSameBytes(benchmark::State& state) {
    std::string file = segmentFile();
    struct stat st;
    if (stat(file.c_str(), &st) != 0) {
        state.SkipWithError("no segment: the scan benchmark writes it");
        return;
    }
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        hvtest::RunProgram("/bin/dd", {"if=" + file, "of=/dev/null", "bs=32k"});
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kIndexBytes);
}

BENCHMARK(ScanOneIndex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(DdSameBytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
