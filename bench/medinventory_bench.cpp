// The library inventory: a report of 1,000 full slots and four drives worked into a library
// that was emptied first (as when it comes online), then the device tree saved, next to dd
// writing as many bytes as the saved tree with conv=fsync.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "../base/devicemanager/changers/chgmgr.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "database.h"
#include "devtree.h"
#include "hvtest.h"
#include "medinventory.h"
#include "medmgr.h"

namespace {

// Used for the counts in the changer description as well as for the report, so the two agree.
// Together they make the 1,004 elements counted as items.
constexpr int kSlots = 1000;
constexpr int kDrives = 4;

char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

// Makes one line of the report. The barcode decides two fields at once: with one, the entry gets 2
// and a pool copy of the text; with nullptr it gets 4 and no text. The copy lets the caller reuse
// its buffer for the next slot.
ChgElementStatusResultO* element(int32_t type, int32_t state, int32_t address, int32_t number,
                                 const char* barcode) {
    ChgElementStatusResultO* e = nullptr;
    ObjCreate(&e, ChgElementStatusResultO, CHG_ELEMENT_STATUS_RESULT_MAGIC, CHG_ELEMENT_STATUS_RESULT_FORMAT,
              MemGetDefaultPoolId());
    *e = ChgElementStatusResultO{type,
                                 state,
                                 address,
                                 number,
                                 -1,
                                 barcode != nullptr ? 2 : 4,
                                 barcode != nullptr ? dup(barcode) : nullptr};
    return e;
}

/* A library of four drives, its report and its new description, made once. */
struct Start {
    hvtest::TempHome home;
    TreeNodeO* library = nullptr;
    ListO* report = nullptr;
    DevMgrDevFdO* description = nullptr;
    Start() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_ALWAYS);
        SysSetLocalMachineName("benchhost");
        std::filesystem::create_directories(home.file("config"));
        MedMgrRegisterKinds();
        MedDatabaseInitialize();
        ObjCreate(&description, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
        description->pszName = dup("LIB");
        description->pszMachine = dup("benchhost");
        description->lType = 5;
        ChgFdO* chg = nullptr;
        ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
        chg->lDrives = kDrives;
        chg->lSlots = kSlots;
        // The description is kept after the library is built from it, because every inventory
        // passes it in again as the new description.
        description->oDeviceFd = chg;
        MedDevTreeChangerNew(&library, description, "LIB", MEDMGR_CLASS_TAPE_MEDIA);
        // The three groups are made once, here; each inventory then empties and refills this same
        // library.
        MedDevTreeBaysGroupNew(library);
        MedDevTreeSlotsGroupNew(library);
        MedDevTreePortsGroupNew(library);
        report = ListNewFromPool(0, MemGetDefaultPoolId());
        char barcode[16];
        for (int n = 1; n <= kSlots; n++) {
            snprintf(barcode, sizeof barcode, "BC%05d", n);
            // Slot addresses run from 4096 for slot 1 to 5095 for slot 1000. The drives below take
            // 256 to 259, so no address occurs twice in the report.
            ChgElementStatusResultO* e = element(CHG_ELEMENT_STORAGE, CHG_STATE_FULL, 4095 + n, n, barcode);
            // Passing the pointer's address hands the element to the list, so it is not released
            // here.
            ListPushLastItemInternal(report, reinterpret_cast<void**>(&e));
        }
        for (int n = 1; n <= kDrives; n++) {
            ChgElementStatusResultO* e = element(CHG_ELEMENT_DRIVE, CHG_STATE_EMPTY, 255 + n, n, nullptr);
            ListPushLastItemInternal(report, reinterpret_cast<void**>(&e));
        }
    }
};

Start& start() {
    static Start s;
    return s;
}

// The order matters: emptying comes first so that every pass has all the slots to fill again, not
// a library that already matches the report, and saving comes last so that the stored tree holds
// the result. The report and description are reused unchanged from pass to pass.
void inventory() {
    Start& s = start();
    MedDevTreeCleanChangerNode(s.library);
    MedMgrProcessElementStatus(s.library, s.report, s.description, 1);
    MedDevTreeSaveSystemState();
}

/* The size of the stored tree as the DeviceTree record holds it. */
int64_t treeBytes() {
    TreeO* stored = nullptr;
    // Reads the tree back from the database, so the size is that of the last save and an inventory
    // must have run before. The loaded copy belongs to this function and is released once
    // measured.
    MedDbLoadDeviceTree(&stored);
    int64_t size = ObjSerializedSize(stored);
    ObjRelease(&stored);
    return size;
}

void BM_Inventory1000SlotsAndSave(benchmark::State& state) {
    for (auto _ : state)
        inventory();
    // Taken after the loop, so loading the tree back is not timed.
    state.counters["tree_bytes"] = double(treeBytes());
    state.SetItemsProcessed(int64_t(state.iterations()) * (kSlots + kDrives));
}
BENCHMARK(BM_Inventory1000SlotsAndSave)->Unit(benchmark::kMillisecond)->Iterations(20);

/* dd writing as many bytes as the saved tree holds, flushed to disk. */
void BM_DdConvFsyncSameBytes(benchmark::State& state) {
    // Saves a tree first, so the size is known even when this benchmark is run alone.
    inventory();
    // dd rejects a block size of zero, so at least one byte is written.
    int64_t bytes = std::max<int64_t>(treeBytes(), 1);
    std::string out = start().home.file("dd.out");
    // One block of the full size means a single write, and conv=fsync makes dd flush the file
    // before it exits. Each pass also pays for starting the shell and dd.
    std::string command =
        "dd if=/dev/zero of=" + out + " bs=" + std::to_string(bytes) + " count=1 conv=fsync status=none";
    for (auto _ : state) {
        hvtest::RunResult r = hvtest::RunProgram("/bin/sh", {"-c", command});
        benchmark::DoNotOptimize(r.status);
    }
    state.counters["bytes"] = double(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_DdConvFsyncSameBytes)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
