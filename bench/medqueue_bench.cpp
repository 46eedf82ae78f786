// Media request queue benchmark: one pass over a queue of 10 waiting restores, with one online
// drive and 10^4, 10^5, 10^6 and 10^7 Segments records (10 to 10,000 streams of 1,000 segments,
// the argument is the number of streams), so that every restore reads its stream's segments;
// next to an indexed look-up of the same 10 streams' segments in sqlite3 at each size. The
// tables grow from one size to the next, and the queue is made anew at each size with its
// restores spread over all the streams. The pass finds no media for the segments, so the
// requests stay queued. Running the seeding under eatmydata saves most of its time; what is
// measured, the pass, does not write.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdio.h>

#include <filesystem>
#include <string>
#include <vector>

#include "candidate.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "core/unique.h"
#include "database.h"
#include "devtree.h"
#include "hvtest.h"
#include "medmgr.h"
#include "medqueue.h"
#include "medutil.h"

/* The database library's journal mode (0 off, 2 synchronous): the records are loaded without
 * a journal, as the sqlite3 side is. */
extern "C" void BlckSetJournalMode(int32_t mode);

namespace {

constexpr int kPerStream = 1000;
constexpr int kRestores = 10;

char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

struct Start {
    hvtest::TempHome home;
    TreeO* candidates = nullptr;
    std::vector<UniqueT> streams;
    sqlite3* db = nullptr;
    Start() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_ALWAYS);
        SysSetLocalMachineName("benchhost");
        std::filesystem::create_directories(home.file("config"));
        MedMgrRegisterKinds();
        MedDatabaseInitialize();
        BlckSetJournalMode(0);
        library();
        sqlite3_open(home.file("segments.sqlite").c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE segments(stream BLOB, "
                     "offset INTEGER, length INTEGER, mid BLOB, id BLOB); CREATE INDEX bystream ON "
                     "segments(stream, offset);",
                     nullptr, nullptr, nullptr);
        MedCandidateTreeCreate(&candidates);
    }

    /* grow - the tables to the number of streams, and a new queue of restores spread over them */
    void grow(int wanted) {
        if (int(streams.size()) < wanted)
            seed(wanted);
        if (goMedMgrRequestQueue != nullptr)
            ObjRelease(&goMedMgrRequestQueue);
        goMedMgrRequestQueue = ListNewFromPool(MEDMGR_REQUEST_MAGIC, MemGetDefaultPoolId());
        for (int r = 0; r < kRestores; ++r)
            queueRestore(restored(r));
    }

    /* restored - the stream of the r-th restore */
    const UniqueT& restored(int r) const { return streams[size_t(r) * (streams.size() / kRestores)]; }

    void seed(int wanted) {
        BlckSetJournalMode(0);
        sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO segments VALUES(?,?,?,?,?)", -1, &insert, nullptr);
        for (int s = int(streams.size()); s < wanted; ++s) {
            UniqueT stream;
            UniqueCreate(&stream);
            streams.push_back(stream);
            for (int k = 0; k < kPerStream; ++k) {
                MedMgrSegmentInfoO* seg = nullptr;
                ObjCreate(&seg, MedMgrSegmentInfoO, MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT,
                          MemGetDefaultPoolId());
                UniqueCreate(&seg->SegmentId);
                UniqueCreate(&seg->MidId);
                seg->StreamId = stream;
                seg->Offset = int64_t(k) * 1048576;
                seg->Length = 1048576;
                MedDbAddSegment(seg);
                sqlite3_bind_blob(insert, 1, &stream, int(sizeof stream), SQLITE_TRANSIENT);
                sqlite3_bind_int64(insert, 2, seg->Offset);
                sqlite3_bind_int64(insert, 3, seg->Length);
                sqlite3_bind_blob(insert, 4, &seg->MidId, int(sizeof seg->MidId), SQLITE_TRANSIENT);
                sqlite3_bind_blob(insert, 5, &seg->SegmentId, int(sizeof seg->SegmentId), SQLITE_TRANSIENT);
                sqlite3_step(insert);
                sqlite3_reset(insert);
                ObjRelease(&seg);
            }
        }
        sqlite3_finalize(insert);
        BlckSetJournalMode(2);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
    }

    /* one robot library with one online drive, so that the drive search succeeds */
    void library() {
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
        MedDevTreeItem(lib)->lStatus = MEDMGR_STATUS_ONLINE;
        TreeNodeO* bay = nullptr;
        MedDevTreeBayNew(&bay, lib, 1, nullptr, MEDMGR_CLASS_BAY);
        DevMgrDevFdO* d = nullptr;
        ObjCreate(&d, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
        d->pszName = dup("tape");
        d->pszMachine = dup("benchhost");
        d->pszService = dup("Device Manager");
        d->lType = 1;
        MedDevTreeAddDrive(bay, d, 0);
        ObjRelease(&d);
        MedDevTreeItem(bay->lastChild)->lStatus = MEDMGR_STATUS_ONLINE;
        MedDevTreeItem(bay)->lStatus = MEDMGR_STATUS_ONLINE;
    }

    void queueRestore(const UniqueT& stream) {
        MedMgrMediaRequestO* r = nullptr;
        ObjCreate(&r, MedMgrMediaRequestO, MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        UniqueCreateSessionId(&r->sessionId, 9, 1, 1);
        r->streamId = stream;
        r->requestType = 0;
        void* details = r;
        MedMgrAddRequest(nullptr, 0, &details, -1);
    }
};

Start& start() {
    static Start s;
    return s;
}

void BM_QueuePassTenRestores(benchmark::State& state) {
    Start& s = start();
    s.grow(int(state.range(0)));
    TimeTimeoutO* pending = nullptr;
    TimeCreateTimeout(&pending);
    for (auto _ : state) {
        MedCandidateTreeReset(s.candidates, 0, 0);
        MedCandidateTreePopulate(s.candidates, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr, nullptr);
        TimeSetTimeoutNever(pending);
        MedMgrProcessMediaRequestQueue(s.candidates, pending);
    }
    state.counters["queued"] = double(goMedMgrRequestQueue->count);
    state.counters["segments"] = double(s.streams.size()) * kPerStream;
    ObjRelease(&pending);
}

void BM_SqliteIndexedSegmentsOfTenStreams(benchmark::State& state) {
    Start& s = start();
    s.grow(int(state.range(0)));
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(s.db, "SELECT offset, length, mid, id FROM segments WHERE stream = ? AND offset >= 0",
                       -1, &query, nullptr);
    int64_t rows = 0;
    for (auto _ : state) {
        for (int r = 0; r < kRestores; ++r) {
            const UniqueT& stream = s.restored(r);
            sqlite3_bind_blob(query, 1, &stream, int(sizeof stream), SQLITE_STATIC);
            while (sqlite3_step(query) == SQLITE_ROW)
                ++rows;
            sqlite3_reset(query);
        }
    }
    sqlite3_finalize(query);
    state.counters["rows"] = double(rows) / double(state.iterations());
    state.counters["segments"] = double(s.streams.size()) * kPerStream;
}

/* Each size in turn, the pass and then sqlite3, as the tables only grow. */
BENCHMARK(BM_QueuePassTenRestores)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteIndexedSegmentsOfTenStreams)->Arg(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueuePassTenRestores)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteIndexedSegmentsOfTenStreams)->Arg(100)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueuePassTenRestores)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteIndexedSegmentsOfTenStreams)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QueuePassTenRestores)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SqliteIndexedSegmentsOfTenStreams)->Arg(10000)->Unit(benchmark::kMillisecond);

} // namespace
