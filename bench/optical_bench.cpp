// The SCSI optical driver on sgsim's DVD-RAM drive: MB/s of labelled segments written and
// read through the driver (8 segments of 4 MiB in 32 KiB blocks a pass, each WRITE(10) or
// READ(10) 16 blocks of 2048 bytes), next to sg_dd moving the same bytes with the same 32 KiB
// transfers through the generic node of the same shim, and dd of the same bytes to a file
// beside the disc's image (conv=fsync) and back; and positioning to segment 1, 4 and 8 of
// the written disc, each a walk of the segment chain from the label. The program starts
// sgsim, runs itself again under the shim and stops sgsim after.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "devdisk.h"
#include "devmgrclient.h"
#include "devoptical.h"
#include "hvtest.h"
#include "scsi/scsilut.h"
#include "sgsimbench.h"
#include "sgsimrun.h"

namespace {

constexpr int32_t kBlock = 32768;
constexpr int kBlocksPerSegment = 128; /* 4 MiB */
constexpr int kSegments = 8;
constexpr int64_t kPassBytes = int64_t(kSegments) * kBlocksPerSegment * kBlock;

std::string home() {
    const char* h = getenv("HV_OPTICAL_BENCH_HOME");
    return h != nullptr ? h : "/tmp";
}

struct Disc {
    DevMgrDevFdO* device = nullptr;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(size_t(kBlock + DEVMGR_BLOCK_HEADROOM), 'o');
    bool written = false;

    Disc() {
        ContextInitialize();
        ScsiInitLookupTables(nullptr);
        DevNullRegisterKinds();
        DevDiskRegisterKinds();
        device = static_cast<DevMgrDevFdO*>(hvtest::NullDrive({}, 3));
        DevDriveFdO* d = nullptr;
        ObjCreate(&d, DevDriveFdO, DRIVE_FD_MAGIC, DRIVE_FD_FORMAT, MemGetDefaultPoolId());
        d->name = StrDuplicateIntoPool("/dev/sg0", MemGetDefaultPoolId());
        d->options = hvtest::DriveOptions({});
        device->oDeviceFd = d;
        if (gtDevOptScsiOps.OpenDevice(device, nullptr) != DEV_SUCCESS ||
            gtDevOptScsiOps.LoadMedia(device, nullptr) != DEV_SUCCESS)
            abort();
    }

    /* label - the volume label and segment 0, as a label request leaves them */
    bool label() {
        std::string text = "HVLABEL OPT001";
        text.resize(size_t(kBlock), '\0');
        return gtDevOptScsiOps.InitMedia(device, nullptr) == DEV_SUCCESS &&
               gtDevOptScsiOps.SetBlockSize(device, kBlock) == DEV_SUCCESS &&
               gtDevOptScsiOps.WriteHeader(device, reinterpret_cast<const uint8_t*>(text.data()), kBlock) ==
                   DEV_SUCCESS &&
               gtDevOptScsiOps.CloseWriteSegment(device) == DEV_SUCCESS;
    }

    /* writeSegments - segments 1 to kSegments from the append point after the label */
    int32_t writeSegments() {
        for (int s = 1; s <= kSegments; ++s) {
            int32_t r = gtDevOptScsiOps.PositionSegment(device, s);
            if (r != DEV_SUCCESS)
                return r;
            for (int b = 0; b < kBlocksPerSegment; ++b)
                if ((r = gtDevOptScsiOps.WriteData(device, buffer.data(), kBlock)) != DEV_SUCCESS)
                    return r;
            if ((r = gtDevOptScsiOps.CloseWriteSegment(device)) != DEV_SUCCESS)
                return r;
        }
        written = true;
        return DEV_SUCCESS;
    }

    int32_t readSegments() {
        for (int s = 1; s <= kSegments; ++s) {
            int32_t r = gtDevOptScsiOps.PositionSegment(device, s);
            if (r != DEV_SUCCESS)
                return r;
            for (int b = 0; b < kBlocksPerSegment; ++b)
                if ((r = gtDevOptScsiOps.ReadData(device, buffer.data(), kBlock)) != DEV_SUCCESS)
                    return r;
        }
        return DEV_SUCCESS;
    }
};

Disc& disc() {
    static Disc d;
    return d;
}

void BM_OpticalWriteSegments(benchmark::State& state) {
    Disc& d = disc();
    for (auto _ : state) {
        state.PauseTiming();
        if (!d.label()) {
            state.SkipWithError("label failed");
            break;
        }
        state.ResumeTiming();
        if (int32_t r = d.writeSegments(); r != DEV_SUCCESS) {
            state.SkipWithError(("write gave " + std::to_string(r)).c_str());
            break;
        }
    }
    state.SetBytesProcessed(state.iterations() * kPassBytes);
}
BENCHMARK(BM_OpticalWriteSegments)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_OpticalReadSegments(benchmark::State& state) {
    Disc& d = disc();
    if (!d.written && (!d.label() || d.writeSegments() != DEV_SUCCESS)) {
        state.SkipWithError("the disc could not be written");
        return;
    }
    for (auto _ : state)
        if (int32_t r = d.readSegments(); r != DEV_SUCCESS) {
            state.SkipWithError(("read gave " + std::to_string(r)).c_str());
            break;
        }
    state.SetBytesProcessed(state.iterations() * kPassBytes);
}
BENCHMARK(BM_OpticalReadSegments)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(5);

/* Positioning to segment N of the written disc: a header read per segment of the chain. */
void BM_OpticalPositionSegment(benchmark::State& state) {
    Disc& d = disc();
    if (!d.written && (!d.label() || d.writeSegments() != DEV_SUCCESS)) {
        state.SkipWithError("the disc could not be written");
        return;
    }
    const int32_t segment = int32_t(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        gtDevOptScsiOps.PositionSegment(d.device, 0);
        state.ResumeTiming();
        if (int32_t r = gtDevOptScsiOps.PositionSegment(d.device, segment); r != DEV_SUCCESS) {
            state.SkipWithError(("positioning gave " + std::to_string(r)).c_str());
            break;
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OpticalPositionSegment)->Arg(1)->Arg(4)->Arg(8)->UseRealTime()->Unit(benchmark::kMicrosecond);

/* tool - one run of an outside program a pass, timed by hand */
void tool(benchmark::State& state, const std::string& program, const std::vector<std::string>& args) {
    std::string path = hvsg::FindProgram(program);
    if (path.empty()) {
        state.SkipWithError((program + " is not installed").c_str());
        return;
    }
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        auto r = hvtest::RunProgram(path, args);
        auto end = std::chrono::steady_clock::now();
        if (r.status != 0) {
            state.SkipWithError((program + " failed: " + r.err).c_str());
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetBytesProcessed(state.iterations() * kPassBytes);
}

/* sg_dd: the pass's bytes in 16-block READ(10)/WRITE(10) transfers, past the label's blocks */
const std::string kBlocks2k = std::to_string(kPassBytes / 2048);

void BM_SgDdWrite(benchmark::State& state) {
    disc();
    tool(state, "sg_dd",
         {"if=/dev/zero", "of=/dev/sg0", "bs=2048", "bpt=16", "seek=64", "count=" + kBlocks2k});
    disc().written = false; /* its segments are gone */
}
BENCHMARK(BM_SgDdWrite)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_SgDdRead(benchmark::State& state) {
    disc();
    tool(state, "sg_dd",
         {"if=/dev/sg0", "of=/dev/null", "bs=2048", "bpt=16", "skip=64", "count=" + kBlocks2k});
}
BENCHMARK(BM_SgDdRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

const std::string kCount32k = std::to_string(kPassBytes / kBlock);

void BM_DdWriteFile(benchmark::State& state) {
    tool(state, "dd",
         {"if=/dev/zero", "of=" + home() + "/dd.img", "bs=32k", "count=" + kCount32k, "conv=fsync",
          "status=none"});
}
BENCHMARK(BM_DdWriteFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_DdReadFile(benchmark::State& state) {
    tool(state, "dd", {"if=" + home() + "/dd.img", "of=/dev/null", "bs=32k", "status=none"});
}
BENCHMARK(BM_DdReadFile)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    /* sgsim with one DVD-RAM drive holding a blank 64 MiB disc */
    return sgsimbench::Main(argc, argv, [](hvtest::TempHome& home) {
        setenv("HV_OPTICAL_BENCH_HOME", home.path().c_str(), 1);
        return "mmc dvd0 sg=0 btl=0:0:1:0 serial=DVD00000 image=" + home.file("dvd0.img") + " size=64M\n";
    });
}
