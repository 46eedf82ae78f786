// The SCSI tape and changer drivers on sgsim: MB/s of 256 KiB variable blocks written and
// read through the tape driver (with the trace lines each good block costs, which should be
// none), next to dd reading the same blocks through the tape node of the same shim; inventory
// reads and moves per second through the changer driver, next to `mtx status` of the same
// library. The program starts sgsim, runs itself again under the shim and stops sgsim after.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "chgscsi.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "devmgrclient.h"
#include "devtapescsi.h"
#include "hvtest.h"
#include "scsi/scsilut.h"
#include "sgsimbench.h"
#include "sgsimrun.h"

namespace {

constexpr int32_t kBlock = 256 * 1024;
constexpr int kBlocks = 256; /* 64 MiB a pass */
constexpr int32_t kSlot = 0x1000, kDrive = 0x100;

int64_t gTraceLines = 0;
int32_t countLine(const TraceEntryT*, int32_t, int32_t) {
    ++gTraceLines;
    return 1;
}

struct Drives {
    DevMgrDevFdO* tape = nullptr;
    DevMgrDevFdO* library = nullptr;
    Drives() {
        ContextInitialize();
        ScsiInitLookupTables(nullptr);
        DevNullRegisterKinds();
        DevTapeScsiRegisterKinds();
        ChgMgrRegisterKinds();
        tape = static_cast<DevMgrDevFdO*>(
            hvtest::ScsiTapeDrive("/dev/sg0", {{"Device", "Compression", "Leave Alone"}}, {}));
        if (gtDevTapeScsiOps.OpenDevice(tape, nullptr) != DEV_SUCCESS ||
            gtDevTapeScsiOps.PositionSegment(tape, 0) != DEV_SUCCESS ||
            gtDevTapeScsiOps.SetBlockSize(tape, 0) != DEV_SUCCESS)
            abort();
        library = static_cast<DevMgrDevFdO*>(hvtest::NullDrive({}, CHG_LIBRARY_SCSI));
        ChgFdO* chg = nullptr;
        ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
        chg->pszPath = StrDuplicateIntoPool("/dev/sg1", MemGetDefaultPoolId());
        library->oDeviceFd = chg;
        gtChgMgr.device = library;
        if (gtChgScsiOps.Check(library) != 0 || gtChgScsiOps.IsReady(library) != 0)
            abort();
    }
};

Drives& drives() {
    static Drives d;
    return d;
}

/* transfer - one pass of kBlocks blocks from segment 0, written or read */
void transfer(benchmark::State& state, bool write) {
    DevMgrDevFdO* tape = drives().tape;
    std::vector<uint8_t> buffer(size_t(kBlock + DEVMGR_BLOCK_HEADROOM), 'h');
    TraceSetCallback(countLine);
    gTraceLines = 0;
    int64_t blocks = 0, blockLines = 0;
    int32_t failed = DEV_SUCCESS;
    for (auto _ : state) {
        state.PauseTiming();
        gtDevTapeScsiOps.PositionSegment(tape, 0);
        int64_t before = gTraceLines;
        state.ResumeTiming();
        for (int i = 0; i < kBlocks && failed == DEV_SUCCESS; ++i)
            failed = write ? gtDevTapeScsiOps.WriteData(tape, buffer.data(), kBlock)
                           : gtDevTapeScsiOps.ReadData(tape, buffer.data(), kBlock);
        if (failed != DEV_SUCCESS) {
            state.SkipWithError(
                (std::string(write ? "WriteData" : "ReadData") + " gave " + std::to_string(failed)).c_str());
            break;
        }
        state.PauseTiming();
        blockLines += gTraceLines - before;
        if (write)
            gtDevTapeScsiOps.CloseWriteSegment(tape);
        blocks += kBlocks;
        state.ResumeTiming();
    }
    TraceSetCallback(nullptr);
    state.SetBytesProcessed(blocks * kBlock);
    state.counters["trace_lines_per_block"] = blocks > 0 ? double(blockLines) / double(blocks) : 0;
}

void BM_TapeDriverWrite256K(benchmark::State& state) {
    transfer(state, true);
}
BENCHMARK(BM_TapeDriverWrite256K)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_TapeDriverRead256K(benchmark::State& state) {
    transfer(state, false);
}
BENCHMARK(BM_TapeDriverRead256K)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(8);

using sgsimbench::Tool;

/* dd reads the blocks the write pass left through the tape node, rewound first by sg_raw:
 * sg_dd refuses tape nodes and reads a generic node with READ(10), which a tape lacks. */
void BM_DdRead256K(benchmark::State& state) {
    drives();
    Tool(state, "dd",
         {"if=/dev/nst0", "of=/dev/null", "bs=" + std::to_string(kBlock), "status=none",
          "count=" + std::to_string(kBlocks)},
         kBlocks, int64_t(kBlocks) * kBlock, {"sg_raw", "/dev/sg0", "01", "00", "00", "00", "00", "00"});
}
BENCHMARK(BM_DdRead256K)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(8);

void BM_ChangerInventory(benchmark::State& state) {
    ChgScsiContextO* context = ChgScsiContextOf(drives().library);
    for (auto _ : state) {
        ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
        if (!ChmGetElementsStatus(context, CHG_ELEMENT_STORAGE, context->lFirstSlot,
                                  context->lLastSlot - context->lFirstSlot + 1, list) ||
            !ChmGetElementsStatus(context, CHG_ELEMENT_DRIVE, context->lFirstDrive, 1, list))
            state.SkipWithError("element status failed");
        ObjRelease(&list);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChangerInventory)->UseRealTime();

/* A round trip: slot to drive and back, each move with its two element re-reads. */
void BM_ChangerMoveRoundTrip(benchmark::State& state) {
    DevMgrDevFdO* library = drives().library;
    for (auto _ : state) {
        for (auto [from, to] : {std::pair{kSlot + 1, kDrive}, std::pair{kDrive, kSlot + 1}}) {
            DevMgrMoveMediaO request{from, to, {}};
            DevMgrMoveMediaResultO result{};
            char* text = nullptr;
            if (gtChgScsiOps.MoveMedia(library, &request, &result, &text) != 0)
                state.SkipWithError("move failed");
            ObjRelease(&result.oSource);
            ObjRelease(&result.oDestination);
            if (text != nullptr)
                MemFree(&text);
        }
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ChangerMoveRoundTrip)->UseRealTime();

void BM_MtxStatus(benchmark::State& state) {
    Tool(state, "mtx", {"-f", "/dev/sg1", "status"}, 1, 0);
}
BENCHMARK(BM_MtxStatus)->UseManualTime();

} // namespace

int main(int argc, char** argv) {
    /* sgsim with a drive (an empty tape loaded) and a library of 8 slots */
    return sgsimbench::Main(argc, argv, [](hvtest::TempHome& home) {
        hvtest::WriteFile(home.file("t.img"), "HVSGTAPE");
        hvtest::WriteFile(home.file("m.img"), std::string("HVSGTAPE\xff\xff\xff\xff", 12));
        return "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001 capacity=1G\n"
               "tape drv1 sg=2 nst=1 btl=0:0:4:1 serial=DRV00002\n"
               "changer lib0 sg=1 btl=0:0:5:0 serial=LIB00001 slots=8 ports=1 drives=drv1\n"
               "medium HV0001L5 image=" +
               home.file("t.img") +
               " drive=drv0\n"
               "medium HV0002L5 image=" +
               home.file("m.img") + " slot=lib0:2\n";
    });
}
