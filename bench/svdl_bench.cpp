// The virtual disk library's segments on an sgsim raw node over a loop device: segment write
// MB/s (256 KiB writes into one 64 MiB segment, the segment then closed) and the latency of
// closing a segment (chains, media entry, flush), next to dd writing the same amount to the loop
// device with a sync per write, and the latency of one 4 KiB write and fsync on it. The program
// makes the loop device and sgsim, runs itself again under the shim and detaches the device after.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/context.h"
#include "hvtest.h"
#include "sgsimrun.h"
#include "svdlaccess.h"

namespace {

constexpr int64_t kMiB = 1 << 20;
constexpr int64_t kWrite = 256 * 1024;
constexpr int64_t kSegment = 64 * kMiB;
constexpr int64_t kImage = 640 * kMiB;
constexpr int64_t kToolOffset = 560 * kMiB; /* past the library's media, for dd and fsync */

struct Library {
    RawLibT* lib = nullptr;
    RawLibDriveT* drive = nullptr;
    Library() {
        ContextInitialize();
        RawLibHandleT* h = RawLibOpenDevice("/dev/raw/raw1");
        if (h == nullptr || RawLibFormat(h, 0, 0, 0, 1, 2, 200 * kMiB, "BENCH", "BENCHAA") != 1)
            abort();
        RawLibCloseDevice(h);
        lib = RawLibOpen("/dev/raw/raw1", 1);
        drive = lib != nullptr ? RawLibFindDrive(lib, 1) : nullptr;
        if (drive == nullptr || RawLibDriveLoadMedia(drive, lib->mediaList[0].get()) != 1)
            abort();
    }
};

Library& library() {
    static Library l;
    return l;
}

void BM_SegmentWrite(benchmark::State& state) {
    Library& l = library();
    std::vector<uint8_t> data(size_t(kWrite), 0x5a);
    for (auto _ : state) {
        state.PauseTiming();
        RawLibBlankMedia(l.drive->media);
        state.ResumeTiming();
        RawLibSegHandleT* h = RawLibCreateSegment(l.drive, -1);
        for (int64_t done = 0; h != nullptr && done < kSegment; done += kWrite)
            if (RawLibWriteToSegment(h, data.data(), kWrite) != 1)
                state.SkipWithError("write failed");
        if (h == nullptr || RawLibCloseSegment(h) != 1)
            state.SkipWithError("segment failed");
    }
    state.SetBytesProcessed(state.iterations() * kSegment);
}
BENCHMARK(BM_SegmentWrite)->Iterations(3)->UseRealTime()->Unit(benchmark::kMillisecond);

void BM_CloseSegment(benchmark::State& state) {
    Library& l = library();
    std::vector<uint8_t> data(size_t(kWrite), 0xa5);
    RawLibBlankMedia(l.drive->media);
    for (auto _ : state) {
        RawLibSegHandleT* h = RawLibCreateSegment(l.drive, -1);
        if (h == nullptr || RawLibWriteToSegment(h, data.data(), kWrite) != 1) {
            state.SkipWithError("write failed");
            break;
        }
        auto start = std::chrono::steady_clock::now();
        int32_t ok = RawLibCloseSegment(h);
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (ok != 1)
            state.SkipWithError("close failed");
    }
}
BENCHMARK(BM_CloseSegment)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

/* dd of the same amount to the loop device, a sync per 256 KiB write as the raw node does. */
void BM_DdToLoopDevice(benchmark::State& state) {
    const char* loop = getenv("HVSVDL_LOOP");
    std::string dd = hvsg::FindProgram("dd");
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        hvtest::RunResult r = hvtest::RunProgram(dd, {"if=/dev/zero", std::string("of=") + loop, "bs=256K",
                                                      "count=" + std::to_string(kSegment / kWrite),
                                                      "seek=" + std::to_string(kToolOffset / kWrite),
                                                      "oflag=dsync", "conv=notrunc"});
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (r.status != 0)
            state.SkipWithError(("dd failed: " + r.err).c_str());
    }
    state.SetBytesProcessed(state.iterations() * kSegment);
}
BENCHMARK(BM_DdToLoopDevice)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

/* One 4 KiB write and fsync on the loop device itself. */
void BM_FsyncLoopDevice(benchmark::State& state) {
    int fd = open(getenv("HVSVDL_LOOP"), O_RDWR | O_CLOEXEC);
    std::vector<uint8_t> block(4096, 1);
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (pwrite(fd, block.data(), block.size(), off_t(kToolOffset)) != off_t(block.size()) ||
            fsync(fd) != 0)
            state.SkipWithError("write or fsync failed");
        state.SetIterationTime(
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    if (fd >= 0)
        close(fd);
}
BENCHMARK(BM_FsyncLoopDevice)->Iterations(50)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (getenv("HV_SGSIM_SOCKET") == nullptr) {
        hvtest::TempHome home;
        const std::string image = home.file("lib.img");
        hvtest::WriteFile(image, "");
        if (truncate(image.c_str(), kImage) != 0)
            return 1;
        hvtest::RunResult attached =
            hvtest::RunProgram(hvsg::FindProgram("losetup"), {"-f", "--show", image});
        if (attached.status != 0 || attached.out.empty()) {
            fprintf(stderr, "no loop device: %s\n", attached.err.c_str());
            return 1;
        }
        const std::string loop = attached.out.substr(0, attached.out.find('\n'));
        int status = 1;
        {
            hvsg::SgSim sim(home.path(),
                            "disk lib0 sg=0 raw=1 btl=0:0:1:0 serial=BENCH001 device=" + loop + "\n");
            if (sim.ok()) {
                setenv("HVSVDL_LOOP", loop.c_str(), 1);
                status = hvsg::RunSelfUnder(sim, argc, argv);
            } else {
                fprintf(stderr, "sgsim did not start: %s\n", sim.error().c_str());
            }
        }
        hvtest::RunProgram(hvsg::FindProgram("losetup"), {"-d", loop});
        return status;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
