// The scan of a medium by the media manager's scan step: a segment holding one backup's
// on-tape index of 100 MiB, read block by block (32 KiB) from the real device manager that
// the process manager starts for a disk-file drive, copied to a temporary file and imported.
// Next to it, dd bs=32k reads the same bytes of the medium file. A probe process plays the
// media manager; the time is what its scan batch took, as it notes it.
#include <benchmark/benchmark.h>
#include <sys/stat.h>
#include <errno.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/msgsend.h"
#include "core/procbase.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"
#include "medbatchdevice.h"
#include "medbatchdrive.h"
#include "medbatchheader.h"
#include "medmgr.h"
#include "medscan.h"
#include "../base/mediamanager/batches/tests/media/diskmedium.h"
#include "../base/mediamanager/batches/tests/media/scanmedium.h"

namespace {

constexpr int32_t kBlock = 32768;
constexpr int64_t kIndexBytes = int64_t(100) << 20;

/* The machine of the whole run, with hvdevmgr as its "Device Manager"; only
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
        options.programs = hvtest::LogDaemonPrograms() + hvtest::DevMgrProgramStanza();
        options.procmgr = hvtest::LogDaemonStartOfDay(1);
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

std::string driveDir(const std::string& home) {
    return home + "/bench0";
}

/* probe - starts the drive, labels its medium and writes the index segment the first time,
 * scans the medium once and notes the seconds the scan took */
int probe(const std::string& out, const std::string& home) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Scan benchmark probe", PROC_TAG_END))
        return 90;
    DevMgrRegisterKinds(); /* the disk-file driver's, for the segment this probe writes */
    if (MedMgrRegisterKinds() != 1 || MedDatabaseInitialize() != 1)
        return 91;
    const char* here = MsgGetMachineName(MsgLocalAddress());
    TreeNodeO* drive = scanmedium::addDrive(scanmedium::library(here), 1, driveDir(home).c_str(),
                                            "Device Manager", here, nullptr, 6);
    ObjBooleanO* on = nullptr;
    ObjCreate(&on, ObjBooleanO, OBJ_BOOLEAN_MAGIC, OBJ_BOOLEAN_FORMAT, MemGetDefaultPoolId());
    on->value = 1;
    std::string started = scanmedium::run([&](MedBatchO* b) {
        MedBatchAddDriverStartup(b, drive, on);
        MedBatchAddDriverConfirmation(b, drive, on);
        MedBatchAddMediaCheck(b, drive, on);
    });
    ObjRelease(&on);
    TreeNodeO* media = nullptr;
    if (started != "done" || !MedDevTreeMediaNode(&media, drive, MEDMGR_KIND_MEDIA)) {
        fprintf(stderr, "drive start: %s\n", started.c_str());
        return 92;
    }
    scanmedium::run([&](MedBatchO* b) {
        MedBatchAddOpenDevice(b, drive, nullptr);
        MedBatchAddLoadMedia(b, drive, media, 0);
        MedBatchAddPositionMedia(b, drive, 0);
        MedBatchAddReadMediaHeader(b, media, drive);
    });
    if (MedDevTreeItem(media)->lMediaStatus == MEDMGR_MEDIA_BLANK) {
        UniqueT mid;
        UniqueCreate(&mid);
        hv::ScopedObject<MedMgrLabelO> label;
        label.p = scanmedium::label("Bench", mid);
        std::string labelled = scanmedium::run([&](MedBatchO* b) {
            MedBatchAddPositionMedia(b, drive, 0);
            MedBatchWriteMediaHeader(b, media, drive, label.p);
            MedBatchAddPositionMedia(b, drive, 0);
            MedBatchAddVerifyMediaHeader(b, media, drive);
        });
        if (labelled != "done" ||
            diskmedium::writeSegments(
                driveDir(home),
                {scanmedium::indexSegment(mid, 1, std::string(size_t(kIndexBytes), 'i'), kBlock)}) != 0) {
            fprintf(stderr, "label: %s\n", labelled.c_str());
            return 92;
        }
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

/* mediumFile - the drive's medium file (256 MiB, sparse), made on first use; the probe labels
 * it and writes segment 1 */
std::string mediumFile() {
    std::string drive = driveDir(machine().home.path());
    struct stat st;
    if (stat((drive + "/VOL001").c_str(), &st) != 0)
        diskmedium::newMedium(drive, "256M");
    return drive + "/VOL001";
}

void ScanOneIndex(benchmark::State& state) {
    mediumFile();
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

/* The same bytes of the medium file: segment 1's data begins at 5B, after the label and
 * segment 0. */
void DdSameBytes(benchmark::State& state) {
    std::string file = mediumFile();
    const std::string blocks = std::to_string(kIndexBytes / kBlock);
    for (auto _ : state) {
        auto begin = std::chrono::steady_clock::now();
        hvtest::RunProgram("/bin/dd", {"if=" + file, "of=/dev/null", "bs=32k", "skip=5", "count=" + blocks});
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * kIndexBytes);
}

BENCHMARK(ScanOneIndex)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(DdSameBytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace
