// Retirement benchmark: the date pass (MediaMgrRetireOldBackups) over 10^4 backups holding
// 10^6 segments, none of them due, next to sqlite3 reading every row of the same two tables
// (a full scan of each), the work a pass cannot avoid, and our own walk of both tables alone.
//
// HV_RETIRE_BENCH_SEGMENTS sets another number of segments (for a quick run); the backups
// stay one per hundred segments.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/sys.h"
#include "core/trace.h"
#include "core/unique.h"
#include "database.h"
#include "database/records.h"
#include "hvtest.h"
#include "medutil.h"
#include "retire.h"

// With C linkage the linker matches this by name alone, so a changed parameter type in the
// definition would go unnoticed here.
extern "C" void BlckSetJournalMode(int32_t mode);

namespace {

// Sets the number of backups, the size of each stream and the length of the inner loop together:
// 1,000,000 segments make 10,000 backups.
constexpr int kSegmentsPerBackup = 100;
constexpr int32_t kNow = 1700000000;

// Unset, non-numeric, zero and negative values all give 1000000.
int segments() {
    const char* text = getenv("HV_RETIRE_BENCH_SEGMENTS");
    int n = text != nullptr ? atoi(text) : 0;
    return n > 0 ? n : 1000000;
}

// A clock that stands still, so the distance to the retire dates is the same in every run.
int32_t clock(int32_t* out) {
    *out = kNow;
    return 1;
}

// Loads the same backups and segments into the program's own database and into an SQLite file, so
// that the benchmarks read matching rows. Both are filled side by side in one pass, with each
// record released once it has been stored in both.
struct Start {
    hvtest::TempHome home;
    sqlite3* sql = nullptr;
    Start() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_ALWAYS);
        SysSetLocalMachineName("benchhost");
        std::filesystem::create_directories(home.file("config"));
        // The fixed clock is installed before the database is initialised and before any pass
        // runs.
        MedUtilSetClock(clock);
        MedDatabaseInitialize();
        sqlite3_open(home.file("oracle.db").c_str(), &sql);
        // Journal and synchronous writes are off and all rows go into one transaction, which keeps
        // the load short. The rows are scratch data, so nothing has to survive a crash. The
        // transaction stays open until the COMMIT after the loop.
        sqlite3_exec(
            sql,
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
            "CREATE TABLE backup(id INTEGER PRIMARY KEY, backupid BLOB, session BLOB, retire INT);"
            "CREATE TABLE seg(id INTEGER PRIMARY KEY, segid BLOB, mid BLOB, stream BLOB, session BLOB,"
            " off INT, len INT);"
            "BEGIN;",
            nullptr, nullptr, nullptr);
        // This mode holds only for the load; another one is set after the last row, so the
        // benchmarks run under that.
        BlckSetJournalMode(0);
        // All segments share this one medium.
        UniqueT mid;
        UniqueCreate(&mid);
        sqlite3_stmt* b = nullptr;
        sqlite3_stmt* s = nullptr;
        // Each insert is prepared once and reset after every row, so the SQL is not parsed again a
        // million times.
        sqlite3_prepare_v2(sql, "INSERT INTO backup VALUES(?,?,?,?)", -1, &b, nullptr);
        sqlite3_prepare_v2(sql, "INSERT INTO seg VALUES(?,?,?,?,?,?,?)", -1, &s, nullptr);
        int backups = segments() / kSegmentsPerBackup;
        int segmentId = 0;
        for (int i = 0; i < backups; i++) {
            MedMgrBackupRecordO* r = nullptr;
            ObjCreate(&r, MedMgrBackupRecordO, MEDMGR_BACKUP_RECORD_MAGIC, MEDMGR_BACKUP_RECORD_FORMAT,
                      MemGetDefaultPoolId());
            UniqueCreate(&r->backupId);
            // The number starts at 1 and differs for each backup, so no two backups are given the
            // same one.
            UniqueCreateSessionId(&r->sessionId, uint32_t(i + 1), 1, 1);
            r->jobId = i + 1;
            UniqueT stream;
            UniqueCreate(&stream);
            r->streamMap = ListNewFromPool(0, MemGetDefaultPoolId());
            BackupIndexStreamMapEntryO* e = nullptr;
            ObjCreate(&e, BackupIndexStreamMapEntryO, BACKUP_INDEX_STREAM_MAP_ENTRY_MAGIC,
                      BACKUP_INDEX_STREAM_MAP_ENTRY_FORMAT, MemGetDefaultPoolId());
            // Equals the sum of the segment lengths: 100 segments of 1000 make 100000.
            e->size = int64_t(kSegmentsPerBackup) * 1000;
            e->globalId = stream;
            e->localId = 1;
            e->newStream = 1;
            ListPushLastItemInternal(r->streamMap, reinterpret_cast<void**>(&e));
            ListO* retire = ListNewFromPool(MEDMGR_RETIRE_INFO_MAGIC, MemGetDefaultPoolId());
            MedMgrRetireInfoO* entry = nullptr;
            ObjCreate(&entry, MedMgrRetireInfoO, MEDMGR_RETIRE_INFO_MAGIC, MEDMGR_RETIRE_INFO_FORMAT,
                      MemGetDefaultPoolId());
            entry->SessionId = r->sessionId;
            entry->Generations = -1;
            // One day after the fixed time plus one second per backup: the first falls at
            // 1700086400 and backup 9999 at 1700096399. All lie in the future, which is what
            // leaves the pass with nothing to retire.
            entry->RetireTime = kNow + 86400 + i;
            ListPushLastItemInternal(retire, reinterpret_cast<void**>(&entry));
            r->retireList = retire;
            int32_t id = 0;
            // The id given by the table becomes the primary key of the SQLite row, so both sides
            // number the backups alike.
            IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP), r);
            sqlite3_bind_int(b, 1, id);
            // SQLITE_TRANSIENT makes SQLite copy the 32 bytes during the call, so the binding does
            // not depend on the record staying alive.
            sqlite3_bind_blob(b, 2, r->backupId.bytes, 32, SQLITE_TRANSIENT);
            sqlite3_bind_blob(b, 3, r->sessionId.bytes, 32, SQLITE_TRANSIENT);
            sqlite3_bind_int(b, 4, kNow + 86400 + i);
            sqlite3_step(b);
            sqlite3_reset(b);
            for (int k = 0; k < kSegmentsPerBackup; k++) {
                MedMgrSegmentInfoO* g = nullptr;
                ObjCreate(&g, MedMgrSegmentInfoO, MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT,
                          MemGetDefaultPoolId());
                g->MidId = mid;
                UniqueCreate(&g->SegmentId);
                g->StreamId = stream;
                g->BackupId = r->backupId;
                g->SessionId = r->sessionId;
                // Segments follow each other without gaps: the last one starts at 99000 and ends
                // at 100000, the stream's size.
                g->Offset = int64_t(k) * 1000;
                g->Length = 1000;
                MedDbAddSegment(g);
                sqlite3_bind_int(s, 1, ++segmentId);
                sqlite3_bind_blob(s, 2, g->SegmentId.bytes, 32, SQLITE_TRANSIENT);
                sqlite3_bind_blob(s, 3, g->MidId.bytes, 32, SQLITE_TRANSIENT);
                sqlite3_bind_blob(s, 4, g->StreamId.bytes, 32, SQLITE_TRANSIENT);
                sqlite3_bind_blob(s, 5, g->SessionId.bytes, 32, SQLITE_TRANSIENT);
                sqlite3_bind_int64(s, 6, g->Offset);
                sqlite3_bind_int64(s, 7, g->Length);
                sqlite3_step(s);
                sqlite3_reset(s);
                // Released in each round, so the load does not hold a million records in memory.
                ObjRelease(&g);
            }
            ObjRelease(&r);
        }
        sqlite3_finalize(b);
        sqlite3_finalize(s);
        sqlite3_exec(sql, "COMMIT;", nullptr, nullptr, nullptr);
        BlckSetJournalMode(2);
    }
};

// The first benchmark to call this pays for the whole load, before its timed loop begins; later
// ones reuse the data.
Start& start() {
    static Start s;
    return s;
}

void BM_DatePassNothingDue(benchmark::State& state) {
    start();
    for (auto _ : state) {
        int32_t next = 0;
        MediaMgrRetireOldBackups(&next);
        benchmark::DoNotOptimize(next);
    }
    state.SetItemsProcessed(state.iterations() * segments());
}
// A fixed count keeps the library from choosing its own number of these long passes.
BENCHMARK(BM_DatePassNothingDue)->Unit(benchmark::kMillisecond)->Iterations(3);

/* The share of the pass that is reading: both tables walked record by record, nothing kept. */
void BM_WalkBackupsAndSegments(benchmark::State& state) {
    start();
    for (auto _ : state) {
        int64_t total = 0;
        MedDbWalk(MEDDB_TABLE_BACKUP, "Id", [&](void*) {
            total++;
            return 1;
        });
        MedDbWalk(MEDDB_TABLE_SEGMENTS, "Id", [&](void* record) {
            // Reading the length makes the walk use each segment record. With the default size the
            // total is 10,000 backups plus 1,000,000 times 1000, which is 1000010000.
            total += static_cast<MedMgrSegmentInfoO*>(record)->Length;
            return 1;
        });
        benchmark::DoNotOptimize(total);
    }
    state.SetItemsProcessed(state.iterations() * segments());
}
BENCHMARK(BM_WalkBackupsAndSegments)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteFullScanOfBackupsAndSegments(benchmark::State& state) {
    Start& s = start();
    sqlite3_stmt* backups = nullptr;
    sqlite3_stmt* segs = nullptr;
    // The id is the integer primary key, so this order follows the table itself and needs no sort.
    sqlite3_prepare_v2(s.sql, "SELECT id, backupid, session, retire FROM backup ORDER BY id", -1, &backups,
                       nullptr);
    sqlite3_prepare_v2(s.sql, "SELECT id, segid, mid, stream, session, off, len FROM seg ORDER BY id", -1,
                       &segs, nullptr);
    for (auto _ : state) {
        // -1 stands for no date seen yet. The rows give 1700086400, the date of the first backup,
        // as the earliest.
        int64_t next = -1, total = 0;
        while (sqlite3_step(backups) == SQLITE_ROW) {
            // Result columns count from 0, so 3 is the retire date here and 6 is the length below.
            int64_t t = sqlite3_column_int64(backups, 3);
            if (next == -1 || t < next)
                next = t;
        }
        while (sqlite3_step(segs) == SQLITE_ROW)
            total += sqlite3_column_int64(segs, 6);
        // Rewinds both statements, so the next iteration reads from the first row again without
        // preparing them anew.
        sqlite3_reset(backups);
        sqlite3_reset(segs);
        benchmark::DoNotOptimize(next);
        benchmark::DoNotOptimize(total);
    }
    sqlite3_finalize(backups);
    sqlite3_finalize(segs);
    state.SetItemsProcessed(state.iterations() * segments());
}
BENCHMARK(BM_SqliteFullScanOfBackupsAndSegments)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
