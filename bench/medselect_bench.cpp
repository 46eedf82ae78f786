// Media selection benchmark: one backup request answered from a fresh candidate tree of one
// library with 50 drives and 5,000 media in its slots (population, the drive and media
// searches with their filter and weights, and the best pair), next to a bare loop over the
// same 250,000 drive/media pairs that only adds up the pair weight.
#include <benchmark/benchmark.h>
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "backupfilter.h"
#include "candidate.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "core/unique.h"
#include "database.h"
#include "devtree.h"
#include "hvtest.h"
#include "medutil.h"

namespace {

// Both benchmarks draw on one Start object, built by the first call to start() and then shared for
// the rest of the process. Its constructor fills the device tree and the media database and, in
// the same loops, records a weight for each drive and each media. BM_BackupSelection uses the
// candidate tree and the request, and repeats reset, populate, drive search, media search and
// pairing in that order, as the later steps work on what the earlier ones left in the tree.
// BM_BarePairWeightLoop reads only the two weight vectors.
constexpr int kDrives = 50;
constexpr int kMedia = 5000;
constexpr int64_t kMB = 1048576;

// Gives each string field a copy in the default pool, so no field points at a literal or at a
// local such as the machine name, which is gone after its loop pass.
char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

/* The device tree, the Media records and one backup request, made once. */
struct Start {
    hvtest::TempHome home;
    TreeO* tree = nullptr;
    MedMgrMediaRequestO* request = nullptr;
    // One entry per drive here and one per media below, so the nested loop over both visits 50 x
    // 5,000 = 250,000 pairs.
    std::vector<int32_t> baseWeights;
    std::vector<int32_t> mediaWeights;
    Start() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_ALWAYS);
        SysSetLocalMachineName("benchhost");
        std::filesystem::create_directories(home.file("config"));
        MedDatabaseInitialize();
        MedMgrMediaWeightingInitialize(nullptr);
        DevMgrDevFdO* fd = nullptr;
        ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
        fd->pszName = dup("LIB");
        fd->pszMachine = dup("benchhost");
        fd->pszService = dup("Changer Manager");
        fd->lType = 5;
        TreeNodeO* lib = nullptr;
        MedDevTreeChangerNew(&lib, fd, "LIB", MEDMGR_CLASS_TAPE_MEDIA);
        ObjRelease(&fd);
        MedDevTreeBaysGroupNew(lib);
        MedDevTreeSlotsGroupNew(lib);
        MedDevTreePortsGroupNew(lib);
        MedMgrItemO* changer = MedDevTreeItem(lib);
        changer->lStatus = MEDMGR_STATUS_ONLINE;
        changer->lDoorState = 1;
        for (int b = 1; b <= kDrives; ++b) {
            TreeNodeO* bay = nullptr;
            MedDevTreeBayNew(&bay, lib, b, nullptr, MEDMGR_CLASS_BAY);
            DevMgrDevFdO* d = nullptr;
            ObjCreate(&d, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
            // Spreads the drives over seven machines, host0 to host6: drive 7 falls on host0, and
            // drive 50 on host1, which therefore has eight drives where the others have seven.
            std::string machine = "host" + std::to_string(b % 7);
            d->pszName = dup("tape");
            d->pszMachine = dup(machine.c_str());
            d->pszService = dup("Device Manager");
            d->lType = 1;
            MedDevTreeAddDrive(bay, d, 0);
            ObjRelease(&d);
            // The drive just added is reached as the bay's last child, so this must follow
            // MedDevTreeAddDrive.
            MedMgrItemO* drive = MedDevTreeItem(bay->lastChild);
            drive->lStatus = MEDMGR_STATUS_ONLINE;
            drive->lNumber = b;
            baseWeights.push_back(MedCandidateBaseWeight(0, 0, 1, 0));
        }
        // One weighing context serves all the media; only its oMedia changes from pass to pass.
        MedMediaSearchContext weigh;
        MedMgrMediaSearchContextInit(&weigh, nullptr, 1, nullptr, 0);
        for (int s = 1; s <= kMedia; ++s) {
            TreeNodeO* slot = nullptr;
            MedDevTreeSlotNodeCreate(&slot, lib, s, 1000 + s, MEDMGR_CLASS_TAPE_MEDIA, 1, -1, 4,
                                     MEDMGR_BARCODE_NONE, nullptr, 0, 0);
            MedMgrItemO* slotItem = MedDevTreeItem(slot);
            slotItem->lLock = 0;
            MedMgrItemO* media = MedDevTreeItem(slot->firstChild);
            UniqueCreate(&media->uMediaId);
            media->lMediaStatus = MEDMGR_MEDIA_VALID;
            MedMgrMediaO* m = nullptr;
            ObjCreate(&m, MedMgrMediaO, MEDMGR_MEDIA_MAGIC, MEDMGR_MEDIA_FORMAT, MemGetDefaultPoolId());
            ObjCreate(&m->Statistics, MedMgrMediaStatsO, MEDMGR_MEDIA_STATS_MAGIC, MEDMGR_MEDIA_STATS_FORMAT,
                      MemGetDefaultPoolId());
            // The database record takes the id created for the tree's media item, which ties the
            // two together; the id must exist before this copy.
            m->Mid = media->uMediaId;
            UniqueInvalidate(&m->ReadOnlyLock);
            snprintf(m->LogicalId, sizeof m->LogicalId, "B%05d", s);
            // Fill levels cycle every 1,000 slots: slot 1 has 1 MB used and 999 left, slot 999 has
            // 999 used and 1 left, slot 1000 is empty. No media is ever completely full.
            m->SpaceUsed = int64_t(s % 1000) * kMB;
            m->SpaceLeft = 1000 * kMB - m->SpaceUsed;
            m->TapeFormat = 1;
            MedDbNewMedia(m);
            weigh.oMedia = m;
            mediaWeights.push_back(MedMgrMediaWeightCalculate(&weigh, media));
            // Cleared before the record is released, so the context keeps no pointer to it into
            // the next pass or its own release.
            weigh.oMedia = nullptr;
            ObjRelease(&m);
        }
        MedMgrMediaSearchContextRelease(&weigh);
        MedCandidateTreeCreate(&tree);
        MedCandidateDriveHostListRebuild();
        ObjCreate(&request, MedMgrMediaRequestO, MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        request->requestType = MEDMGR_REQUEST_BACKUP;
        UniqueCreateSessionId(&request->sessionId, 54, 1, 1);
        MedMgrWriteMediaReqInfoO* w = nullptr;
        ObjCreate(&w, MedMgrWriteMediaReqInfoO, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC,
                  MEDMGR_WRITE_MEDIA_REQ_INFO_FORMAT, MemGetDefaultPoolId());
        w->mediaChoice = 2;
        w->autoLabel = 1;
        w->reuse = 12;
        w->labelOrGroup = dup("");
        // The request takes over the reference held by w, so w is not released here as fd, d and m
        // are.
        request->writeInfo = w;
    }
};

// The static is built on first use. Both benchmarks call this ahead of their timed loop, which
// keeps the setup out of the measurement.
Start& start() {
    static Start s;
    return s;
}

void BM_BackupSelection(benchmark::State& state) {
    Start& s = start();
    int32_t chosen = 0;
    for (auto _ : state) {
        // The tree object itself is reused, so it is reset before each populate to start every
        // pass from the same state.
        MedCandidateTreeReset(s.tree, 0, 0);
        MedCandidateTreePopulate(s.tree, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
        MedCandidateTreeGetRoot(s.tree);
        MedCandidateFindDrives(s.tree, nullptr, nullptr, s.request, nullptr, 0, 0, 0, -2);
        MedCandidateFindSuitableBackupMediaNodes(s.tree, s.request, 0);
        // Starts each pass as null and is released at its end, so combinations don't pile up over
        // the iterations. If none is found, chosen keeps its earlier value, 0 at first.
        MedMgrDeviceMediaComboO* combo = nullptr;
        if (MedCandidateFindCombination(&combo, s.tree, s.request, 0, 0))
            chosen = combo->lWeight;
        ObjRelease(&combo);
        benchmark::DoNotOptimize(chosen);
    }
    state.counters["pairs"] = double(kDrives) * kMedia;
}
BENCHMARK(BM_BackupSelection)->Unit(benchmark::kMillisecond);

/* The floor: every pair's weight added up, nothing else. */
void BM_BarePairWeightLoop(benchmark::State& state) {
    Start& s = start();
    for (auto _ : state) {
        // 64 bits wide because 250,000 pair weights averaging more than about 8,589 would overflow
        // a 32-bit total.
        int64_t sum = 0;
        for (int32_t base : s.baseWeights)
            for (int32_t media : s.mediaWeights)
                sum += base + media;
        // Without a use of the sum the compiler could drop both loops and leave nothing to time.
        benchmark::DoNotOptimize(sum);
    }
    state.counters["pairs"] = double(kDrives) * kMedia;
}
BENCHMARK(BM_BarePairWeightLoop)->Unit(benchmark::kMillisecond);

} // namespace
