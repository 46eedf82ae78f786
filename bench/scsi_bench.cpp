// SCSI command rates on sgsim: TEST UNIT READY and 64 KiB READ(6) per second through ScsiCmd,
// next to sg3-utils (sg_turs and sg_raw for TEST UNIT READY, sg_dd for 64 KiB reads) through
// the same shim and daemon. The program starts sgsim, then runs itself again under the shim
// (the library's calls must go through the preload from the start) and stops sgsim after.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/objbase.h"
#include "hvtest.h"
#include "scsi/scsicmd.h"
#include "scsi/scsicmdset.h"
#include "scsi/scsilut.h"
#include "scsi/scsiopen.h"
#include "sgsimbench.h"
#include "sgsimrun.h"

namespace {

constexpr int kToolCommands = 1000;
constexpr int kBlocks = 128; /* 512-byte sectors: 64 KiB */

struct Device {
    ScsiFdO* tape = nullptr;
    ScsiFdO* disk = nullptr;
    Device() {
        ContextInitialize();
        ScsiInitLookupTables(nullptr);
        tape = ScsiCreateFdObject("/dev/sg0", nullptr);
        disk = ScsiCreateFdObject("/dev/sg2", nullptr);
        if (ScsiOpen(tape) != 0 || ScsiOpen(disk) != 0)
            abort();
    }
};

Device& device() {
    static Device d;
    return d;
}

void BM_ScsiCmdTestUnitReady(benchmark::State& state) {
    ScsiFdO* h = device().tape;
    for (auto _ : state)
        if (ScsiReady(h) != 0)
            state.SkipWithError("TEST UNIT READY failed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScsiCmdTestUnitReady)->UseRealTime(); // the work is done in sgsim, not here

void BM_ScsiCmdRead6_64K(benchmark::State& state) {
    ScsiFdO* h = device().disk;
    std::vector<uint8_t> buffer(kBlocks * 512);
    for (auto _ : state) {
        ScsiCmdO* c = h->command;
        memset(c, 0, sizeof *c);
        c->cdbLength = 6;
        c->cdb[0] = 0x08;
        c->cdb[4] = kBlocks;
        c->data = buffer.data();
        c->dataLength = int32_t(buffer.size());
        c->direction = SCSI_DIR_IN;
        c->timeout = h->mediumTimeout;
        if (ScsiCmd(h, 1) != 0)
            state.SkipWithError("READ(6) failed");
    }
    state.SetItemsProcessed(state.iterations());
    state.SetBytesProcessed(state.iterations() * int64_t(buffer.size()));
}
BENCHMARK(BM_ScsiCmdRead6_64K)->UseRealTime();

using sgsimbench::Tool;

void BM_SgTursTestUnitReady(benchmark::State& state) {
    Tool(state, "sg_turs", {"-n", std::to_string(kToolCommands), "/dev/sg0"}, kToolCommands, 0);
}
BENCHMARK(BM_SgTursTestUnitReady)->UseManualTime()->Unit(benchmark::kMillisecond);

/* One process per command, as a script calling sg_raw pays. */
void BM_SgRawTestUnitReady(benchmark::State& state) {
    Tool(state, "sg_raw", {"/dev/sg0", "00", "00", "00", "00", "00", "00"}, 1, 0);
}
BENCHMARK(BM_SgRawTestUnitReady)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_SgDdRead64K(benchmark::State& state) {
    /* 1000 transfers of 128 sectors each, from the start of the 64 MiB disk. */
    Tool(state, "sg_dd",
         {"if=/dev/sg2", "of=/dev/null", "bs=512", "bpt=" + std::to_string(kBlocks),
          "count=" + std::to_string(kToolCommands * kBlocks)},
         kToolCommands, int64_t(kToolCommands) * kBlocks * 512);
}
BENCHMARK(BM_SgDdRead64K)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    /* sgsim with a tape drive and a 64 MiB disk */
    return sgsimbench::Main(argc, argv, [](hvtest::TempHome& home) -> std::string {
        std::string image = home.file("disk.img");
        if (truncate(image.c_str(), 0) != 0)
            hvtest::WriteFile(image, "");
        if (truncate(image.c_str(), 64 << 20) != 0)
            return "";
        /* A tape of one empty file: TEST UNIT READY needs only a loaded medium. */
        hvtest::WriteFile(home.file("t.img"), std::string("HVSGTAPE\xff\xff\xff\xff", 12));
        return "tape drv0 sg=0 nst=0 btl=0:0:4:0 serial=DRV00001\n"
               "medium HV0001L5 image=" +
               home.file("t.img") +
               " drive=drv0\n"
               "disk d0 sg=2 btl=1:2:6:3 serial=DISK0001 loop=0 image=" +
               image + "\n";
    });
}
