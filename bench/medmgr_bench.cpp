// Media manager benchmarks: ScanSegmentsTable over one million Segments records and
// 100,000 MedDbFindMedia look-ups, each next to sqlite3 doing the same on the same rows (a
// full scan, and indexed look-ups), and saving a device tree of 100 bays next to writing as
// many bytes with dd conv=fsync.
//
// HV_MEDMGR_BENCH_SEGMENTS sets another number of segments (for a quick run).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "core/unique.h"
#include "database.h"
#include "devtree.h"
#include "hvtest.h"
#include "medutil.h"

// Declared by hand, so this signature has to match the library's own. The constructor turns the
// journal off (0) for seeding and sets synchronous mode (2) when the rows are in, so the device
// tree saves timed later run in mode 2.
extern "C" void BlckSetJournalMode(int32_t mode);

namespace {

constexpr int kMedia = 1000;
constexpr int kLookups = 100000;
constexpr int kBays = 100;

// Unset, non-numeric, zero and negative values all give 1,000,000. atoi stops at the first
// character that is not a digit, so "1e6" means 1 segment. The variable is read again at each
// call, so it must stay the same from the seeding to the rates worked out after each scan.
int segments() {
    const char* text = getenv("HV_MEDMGR_BENCH_SEGMENTS");
    int n = text != nullptr ? atoi(text) : 0;
    return n > 0 ? n : 1000000;
}

/* The database and sqlite3 filled once with the same rows. */
struct Start {
    hvtest::TempHome home;
    // Entry i is the id of "media i". The values in probes are indexes into this vector, so it
    // must hold kMedia entries before a look-up runs.
    std::vector<UniqueT> mids;
    // Drawn once and shared, so both look-up benchmarks ask for the same media in the same order.
    std::vector<int> probes;
    sqlite3* sql = nullptr;
    Start() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_ALWAYS);
        SysSetLocalMachineName("benchhost");
        std::filesystem::create_directories(home.file("config"));
        MedDatabaseInitialize();
        sqlite3_open(home.file("oracle.db").c_str(), &sql);
        // BEGIN opens one transaction that spans both insert loops, up to the COMMIT below. The
        // primary key on mid gives media the index its look-ups use, while seg is keyed by its
        // integer id and can be read in id order without a sort.
        sqlite3_exec(
            sql,
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
            "CREATE TABLE media(mid BLOB PRIMARY KEY, label TEXT, tapeformat INT);"
            "CREATE TABLE seg(id INTEGER PRIMARY KEY, segid BLOB, mid BLOB, stream BLOB, off INT, len INT);"
            "BEGIN;",
            nullptr, nullptr, nullptr);
        BlckSetJournalMode(0);
        // The fixed seed repeats the choice of media, lengths and probes from run to run; the ids
        // come from UniqueCreate instead. Each segment takes two draws before the probes are
        // drawn, so another number of segments also changes the probes.
        std::mt19937 random(52);
        sqlite3_stmt* media = nullptr;
        sqlite3_prepare_v2(sql, "INSERT INTO media VALUES(?,?,?)", -1, &media, nullptr);
        for (int i = 0; i < kMedia; i++) {
            UniqueT mid;
            UniqueCreate(&mid);
            mids.push_back(mid);
            MedMgrMediaO* m = nullptr;
            ObjCreate(&m, MedMgrMediaO, MEDMGR_MEDIA_MAGIC, MEDMGR_MEDIA_FORMAT, MemGetDefaultPoolId());
            m->Mid = mid;
            UniqueInvalidate(&m->ReadOnlyLock);
            snprintf(m->LogicalId, sizeof m->LogicalId, "media %d", i);
            // One per medium on both sides, so the sum that a look-up benchmark builds is its
            // number of hits: 100,000 when each probe is found.
            m->TapeFormat = 1;
            ObjCreate(&m->Statistics, MedMgrMediaStatsO, MEDMGR_MEDIA_STATS_MAGIC, MEDMGR_MEDIA_STATS_FORMAT,
                      MemGetDefaultPoolId());
            MedDbNewMedia(m);
            ObjRelease(&m);
            // SQLITE_STATIC makes sqlite3 keep the pointer instead of a copy, which holds here
            // because mid outlives the step and reset of this pass.
            sqlite3_bind_blob(media, 1, mid.bytes, 32, SQLITE_STATIC);
            std::string label = "media " + std::to_string(i);
            sqlite3_bind_text(media, 2, label.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(media, 3, 1);
            sqlite3_step(media);
            // A stepped statement must be reset before it takes new values; the bindings
            // themselves survive the reset and are replaced in the next pass.
            sqlite3_reset(media);
        }
        sqlite3_finalize(media);
        sqlite3_stmt* seg = nullptr;
        sqlite3_prepare_v2(sql, "INSERT INTO seg VALUES(?,?,?,?,?,?)", -1, &seg, nullptr);
        UniqueT stream;
        UniqueCreate(&stream);
        int64_t offset = 0;
        for (int i = 0; i < segments(); i++) {
            // Fifty consecutive segments share a stream, and offsets restart at 0 with each new
            // one: segments 0 to 49 form the first, 50 opens the second. A million segments make
            // 20,000 streams.
            if (i % 50 == 0) {
                UniqueCreate(&stream);
                offset = 0;
            }
            MedMgrSegmentInfoO* s = nullptr;
            ObjCreate(&s, MedMgrSegmentInfoO, MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT,
                      MemGetDefaultPoolId());
            s->MidId = mids[random() % kMedia];
            UniqueCreate(&s->SegmentId);
            s->StreamId = stream;
            UniqueInvalidate(&s->BackupId);
            UniqueInvalidate(&s->SessionId);
            s->Offset = offset;
            // Lengths run from 1 to 1,000,000, never 0, and segments of a stream follow each other
            // without gaps: lengths 300 and 500 give offsets 0 and 300, and the next segment
            // starts at 800.
            s->Length = 1 + random() % 1000000;
            offset += s->Length;
            MedDbAddSegment(s);
            sqlite3_bind_int(seg, 1, i + 1);
            // The ids are copied, because the statement keeps its bindings past the reset while s
            // is released at the end of the pass.
            sqlite3_bind_blob(seg, 2, s->SegmentId.bytes, 32, SQLITE_TRANSIENT);
            sqlite3_bind_blob(seg, 3, s->MidId.bytes, 32, SQLITE_TRANSIENT);
            sqlite3_bind_blob(seg, 4, s->StreamId.bytes, 32, SQLITE_TRANSIENT);
            sqlite3_bind_int64(seg, 5, s->Offset);
            sqlite3_bind_int64(seg, 6, s->Length);
            sqlite3_step(seg);
            sqlite3_reset(seg);
            ObjRelease(&s);
        }
        sqlite3_finalize(seg);
        sqlite3_exec(sql, "COMMIT;", nullptr, nullptr, nullptr);
        BlckSetJournalMode(2);
        for (int i = 0; i < kLookups; i++)
            probes.push_back(int(random() % kMedia));
    }
};

/* Kept until the process ends; its home is removed then. */
Start& start() {
    // Built by whichever benchmark calls first. Each calls it before its timing loop, so the
    // seeding is not counted in the time.
    static Start s;
    return s;
}

// The context must point to an int64_t, as the caller's total does; lengths are added to what it
// already holds, so the caller sets it to 0 first.
int32_t sumLengths(void* record, void* context) {
    *static_cast<int64_t*>(context) += static_cast<MedMgrSegmentInfoO*>(record)->Length;
    return 1;
}

void BM_ScanSegmentsTable(benchmark::State& state) {
    start();
    for (auto _ : state) {
        int64_t total = 0;
        ScanSegmentsTable(sumLengths, &total);
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * segments());
}
BENCHMARK(BM_ScanSegmentsTable)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteSegmentsFullScan(benchmark::State& state) {
    Start& s = start();
    sqlite3_stmt* scan = nullptr;
    // Selects all six columns, not just the length, so that sqlite3 also produces whole rows.
    // Columns count from 0, which makes len column 5.
    sqlite3_prepare_v2(s.sql, "SELECT id, segid, mid, stream, off, len FROM seg ORDER BY id", -1, &scan,
                       nullptr);
    for (auto _ : state) {
        int64_t total = 0;
        while (sqlite3_step(scan) == SQLITE_ROW)
            total += sqlite3_column_int64(scan, 5);
        // Rewinds the finished scan so that the next iteration starts again from the first row.
        sqlite3_reset(scan);
        benchmark::DoNotOptimize(total);
    }
    sqlite3_finalize(scan);
    state.SetItemsProcessed(state.iterations() * segments());
}
BENCHMARK(BM_SqliteSegmentsFullScan)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_MedDbFindMedia(benchmark::State& state) {
    Start& s = start();
    for (auto _ : state) {
        int found = 0;
        for (int probe : s.probes) {
            MedMgrMediaO* m = nullptr;
            // A hit hands back an object that must be released here; on a miss there is nothing to
            // release.
            if (MedDbFindMedia(&m, &s.mids[probe])) {
                found += m->TapeFormat;
                ObjRelease(&m);
            }
        }
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_MedDbFindMedia)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteIndexedMediaLookups(benchmark::State& state) {
    Start& s = start();
    sqlite3_stmt* find = nullptr;
    sqlite3_prepare_v2(s.sql, "SELECT label, tapeformat FROM media WHERE mid=?", -1, &find, nullptr);
    for (auto _ : state) {
        int found = 0;
        for (int probe : s.probes) {
            // No copy is needed, since mids does not change once the constructor has ended.
            sqlite3_bind_blob(find, 1, s.mids[probe].bytes, 32, SQLITE_STATIC);
            if (sqlite3_step(find) == SQLITE_ROW)
                found += sqlite3_column_int(find, 1);
            sqlite3_reset(find);
        }
        benchmark::DoNotOptimize(found);
    }
    sqlite3_finalize(find);
    state.SetItemsProcessed(state.iterations() * kLookups);
}
BENCHMARK(BM_SqliteIndexedMediaLookups)->Unit(benchmark::kMillisecond)->Iterations(3);

/* A library of 100 bays, one drive each. */
void buildTree() {
    // Two benchmarks call this on the one tree of the process; without the check the second call
    // would add the library again.
    if (MedDevTreeGetTree()->first != nullptr)
        return;
    DevMgrDevFdO* lib = nullptr;
    ObjCreate(&lib, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
    lib->pszName = StrDuplicateIntoPool("LIB", MemGetDefaultPoolId());
    lib->pszMachine = StrDuplicateIntoPool("benchhost", MemGetDefaultPoolId());
    lib->lType = 5;
    TreeNodeO* changer = nullptr;
    MedDevTreeChangerNew(&changer, lib, "LIB", MEDMGR_CLASS_TAPE_MEDIA);
    ObjRelease(&lib);
    MedDevTreeBaysGroupNew(changer);
    for (int b = 1; b <= kBays; b++) {
        TreeNodeO* bay = nullptr;
        MedDevTreeBayNew(&bay, changer, b, nullptr, MEDMGR_CLASS_BAY);
        DevMgrDevFdO* d = nullptr;
        ObjCreate(&d, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
        // The temporary string lives until the whole statement ends, so its characters stay valid
        // during the call.
        d->pszName = StrDuplicateIntoPool(("/dev/nst" + std::to_string(b)).c_str(), MemGetDefaultPoolId());
        d->pszMachine = StrDuplicateIntoPool("benchhost", MemGetDefaultPoolId());
        d->pszService = StrDuplicateIntoPool("Device Manager", MemGetDefaultPoolId());
        d->lType = 1;
        MedDevTreeAddDrive(bay, d, 0);
        ObjRelease(&d);
    }
}

/* The size of the stored tree as the DeviceTree record holds it. */
int64_t treeBytes() {
    TreeO* stored = nullptr;
    // Reads the tree back from the database, so a save must have come before; both callers make
    // one.
    MedDbLoadDeviceTree(&stored);
    int64_t size = ObjSerializedSize(stored);
    ObjRelease(&stored);
    return size;
}

void BM_DeviceTreeSave100Bays(benchmark::State& state) {
    start();
    buildTree();
    for (auto _ : state)
        MedDevTreeSaveSystemState();
    // Measured after the loop, which keeps the load out of the timing. The tree does not change
    // between saves, so one size serves for all.
    int64_t perSave = treeBytes();
    state.counters["tree_bytes"] = double(perSave);
    state.SetBytesProcessed(int64_t(state.iterations()) * perSave);
}
BENCHMARK(BM_DeviceTreeSave100Bays)->Unit(benchmark::kMillisecond)->Iterations(20);

/* dd writing as many bytes as the stored tree holds, flushed to disk. */
void BM_DdConvFsyncSameBytes(benchmark::State& state) {
    start();
    buildTree();
    // Saves for itself, so that this benchmark also works when a filter leaves out the one above.
    MedDevTreeSaveSystemState();
    // dd refuses a block size of 0, hence the minimum of 1.
    int64_t bytes = std::max<int64_t>(treeBytes(), 1);
    std::string out = start().home.file("dd.out");
    // One block of the full size, so dd issues the data as a single write and then flushes it
    // once.
    std::string command =
        "dd if=/dev/zero of=" + out + " bs=" + std::to_string(bytes) + " count=1 conv=fsync status=none";
    for (auto _ : state) {
        // The time includes starting the shell and dd, not just the write and the flush.
        hvtest::RunResult r = hvtest::RunProgram("/bin/sh", {"-c", command});
        benchmark::DoNotOptimize(r.status);
    }
    state.counters["bytes"] = double(bytes);
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes);
}
BENCHMARK(BM_DdConvFsyncSameBytes)->Unit(benchmark::kMillisecond)->Iterations(20);

} // namespace
