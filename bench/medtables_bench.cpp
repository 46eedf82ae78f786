// Report-table benchmark: the media manager's BackupRecords table over 10^4, 10^5 and 10^6
// backups (the argument), read in its batches of a thousand, next to sqlite3 selecting the same
// rows in Id order; and its Media table over one media for every 50 backups (20,000 media
// holding 10^6 segments at the largest size; each media's expiry looked up through its
// segments and their backups) next to the same join and maximum in sqlite3. Both sqlite3
// figures come twice: through the library, and as `sqlite3 -csv` writing the rows to a file,
// which is what a person asking sqlite3 for the same report would run. Rows per second,
// and the peak resident size before and after each run, which stays flat for BackupRecords
// because it never holds more than one batch. The tables grow from one size to the next, each
// size measured on both sides before the next is seeded.
//
// HV_MEDTABLES_BENCH_BACKUPS sets another largest size (for a quick run; the smaller two are
// its hundredth and its tenth); every backup has one segment, so there are as many segments
// as backups. The seeding syncs every backup's side file as the catalogue does; under
// eatmydata 10^6 backups seed in a few minutes instead of more than an hour, and what is
// measured, the reading, is the same.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/cfg.h"
#include "core/context.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "core/unique.h"
#include "database.h"
#include "database/records.h"
#include "hvtest.h"
#include "medtables.h"
#include "medutil.h"
#include "reports/repfields.h"
#include "reports/repvalues.h"

extern "C" void BlckSetJournalMode(int32_t mode);

namespace {

constexpr int32_t kNow = 1700000000;

int sized(const char* name, int fallback) {
    const char* text = getenv(name);
    int n = text != nullptr ? atoi(text) : 0;
    return n > 0 ? n : fallback;
}
int largest() {
    return sized("HV_MEDTABLES_BENCH_BACKUPS", 1000000);
}
constexpr int kPerMedia = 50;

int32_t clock(int32_t* out) {
    *out = kNow;
    return 1;
}

/* peakKiB - the process's peak resident size so far */
int64_t peakKiB() {
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

struct Start {
    hvtest::TempHome home;
    sqlite3* sql = nullptr;
    std::vector<UniqueT> mids;
    int backups = 0;
    Start() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_ALWAYS);
        SysSetLocalMachineName("benchhost");
        std::filesystem::create_directories(home.file("config"));
        for (const auto& entry :
             std::filesystem::directory_iterator(std::string(HV_SOURCE_DIR) + "/config/reports/fields"))
            home.write("reports/fields/" + entry.path().filename().string(), hvtest::ReadFile(entry.path()));
        CfgSetString("configure.cfg", "Directories", "Reports", home.file("reports").c_str());
        MedUtilSetClock(clock);
        MedDatabaseInitialize();
        sqlite3_open(home.file("oracle.db").c_str(), &sql);
        sqlite3_exec(sql,
                     "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                     "CREATE TABLE media(mid BLOB PRIMARY KEY, label TEXT, segs INT);"
                     "CREATE TABLE backup(id INTEGER PRIMARY KEY, backupid BLOB, session BLOB, client TEXT,"
                     " job INT, date INT, gens INT, retire INT);"
                     "CREATE TABLE seg(mid BLOB, backup INT, session BLOB);"
                     "CREATE INDEX segmid ON seg(mid);",
                     nullptr, nullptr, nullptr);
    }

    /* grow - the tables to the number of backups, with one media for every kPerMedia of them */
    void grow(int wanted) {
        if (backups >= wanted)
            return;
        sqlite3_exec(sql, "BEGIN;", nullptr, nullptr, nullptr);
        BlckSetJournalMode(0);
        for (int i = int(mids.size()); i < (wanted + kPerMedia - 1) / kPerMedia; i++) {
            MedMgrMediaO* m = nullptr;
            ObjCreate(&m, MedMgrMediaO, MEDMGR_MEDIA_MAGIC, MEDMGR_MEDIA_FORMAT, MemGetDefaultPoolId());
            UniqueCreate(&m->Mid);
            mids.push_back(m->Mid);
            UniqueInvalidate(&m->ReadOnlyLock);
            snprintf(m->LogicalId, sizeof m->LogicalId, "TAPE%06d", i);
            m->SegmentCount = kPerMedia;
            ObjCreate(&m->Statistics, MedMgrMediaStatsO, MEDMGR_MEDIA_STATS_MAGIC, MEDMGR_MEDIA_STATS_FORMAT,
                      MemGetDefaultPoolId());
            MedDbNewMedia(m);
            std::string insert = "INSERT INTO media VALUES(?, '" + std::string(m->LogicalId) + "', " +
                                 std::to_string(kPerMedia) + ")";
            sqlite3_stmt* st = nullptr;
            sqlite3_prepare_v2(sql, insert.c_str(), -1, &st, nullptr);
            sqlite3_bind_blob(st, 1, m->Mid.bytes, 32, SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_finalize(st);
            ObjRelease(&m);
        }
        sqlite3_stmt* b = nullptr;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(sql, "INSERT INTO backup VALUES(?,?,?,?,?,?,?,?)", -1, &b, nullptr);
        sqlite3_prepare_v2(sql, "INSERT INTO seg VALUES(?,?,?)", -1, &s, nullptr);
        for (int i = backups; i < wanted; i++) {
            MedMgrBackupRecordO* r = nullptr;
            ObjCreate(&r, MedMgrBackupRecordO, MEDMGR_BACKUP_RECORD_MAGIC, MEDMGR_BACKUP_RECORD_FORMAT,
                      MemGetDefaultPoolId());
            UniqueCreate(&r->backupId);
            UniqueCreateSessionId(&r->sessionId, uint32_t(i % 500 + 1), uint32_t(i / 500 + 1), 1);
            r->jobId = i % 500 + 1;
            r->date = kNow - i;
            std::string client = "client" + std::to_string(i % 97);
            r->client = StrDuplicateIntoPool(client.c_str(), MemGetDefaultPoolId());
            r->streamMap = ListNewFromPool(0, MemGetDefaultPoolId());
            ListO* retire = ListNewFromPool(MEDMGR_RETIRE_INFO_MAGIC, MemGetDefaultPoolId());
            MedMgrRetireInfoO* entry = nullptr;
            ObjCreate(&entry, MedMgrRetireInfoO, MEDMGR_RETIRE_INFO_MAGIC, MEDMGR_RETIRE_INFO_FORMAT,
                      MemGetDefaultPoolId());
            entry->SessionId = r->sessionId;
            entry->Generations = i % 3 == 0 ? 4 : -1;
            entry->RetireTime = kNow + 86400 + i;
            ListPushLastItemInternal(retire, reinterpret_cast<void**>(&entry));
            r->retireList = retire;
            int32_t id = 0;
            IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP), r);
            sqlite3_bind_int(b, 1, id);
            sqlite3_bind_blob(b, 2, r->backupId.bytes, 32, SQLITE_TRANSIENT);
            sqlite3_bind_blob(b, 3, r->sessionId.bytes, 32, SQLITE_TRANSIENT);
            sqlite3_bind_text(b, 4, client.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_int(b, 5, r->jobId);
            sqlite3_bind_int(b, 6, r->date);
            sqlite3_bind_int(b, 7, i % 3 == 0 ? 4 : -1);
            sqlite3_bind_int(b, 8, kNow + 86400 + i);
            sqlite3_step(b);
            sqlite3_reset(b);
            MedMgrSegmentInfoO* g = nullptr;
            ObjCreate(&g, MedMgrSegmentInfoO, MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT,
                      MemGetDefaultPoolId());
            g->MidId = mids[size_t(i / kPerMedia)];
            UniqueCreate(&g->SegmentId);
            UniqueCreate(&g->StreamId);
            g->BackupId = r->backupId;
            g->SessionId = r->sessionId;
            g->Length = 1000;
            MedDbAddSegment(g);
            sqlite3_bind_blob(s, 1, g->MidId.bytes, 32, SQLITE_TRANSIENT);
            sqlite3_bind_int(s, 2, id);
            sqlite3_bind_blob(s, 3, g->SessionId.bytes, 32, SQLITE_TRANSIENT);
            sqlite3_step(s);
            sqlite3_reset(s);
            ObjRelease(&g);
            ObjRelease(&r);
        }
        sqlite3_finalize(b);
        sqlite3_finalize(s);
        sqlite3_exec(sql, "COMMIT;", nullptr, nullptr, nullptr);
        BlckSetJournalMode(2);
        backups = wanted;
    }
};

Start& start() {
    static Start s;
    return s;
}

const RepDataGrabber* grabber(const char* table) {
    for (const RepDataGrabber* g = MedMgrReportTables; g->name != nullptr; ++g)
        if (strcmp(g->name, table) == 0)
            return g;
    return nullptr;
}

/* walk - every record of the table with every field of its fields file; the records given */
int64_t walk(const char* table) {
    const RepDataGrabber* g = grabber(table);
    RepDGParamsO* params = nullptr;
    ObjCreate(&params, RepDGParamsO, REP_DG_PARAMS_MAGIC, REP_DG_PARAMS_FORMAT, MemGetDefaultPoolId());
    int64_t rows = 0;
    void* context = nullptr;
    if (g->GiveFields(&params->fields) == 1 && g->Init(&context, params) == 1) {
        for (;;) {
            RepRecordO* record = RepMakeBlankRecord(params->fields, 0);
            int32_t given = g->GiveRecord(record, context, params);
            ObjRelease(&record);
            if (given != 1)
                break;
            rows++;
        }
        g->Exit(&context, params);
    }
    ObjRelease(&params);
    return rows;
}

void BM_BackupRecordsTable(benchmark::State& state) {
    start().grow(int(state.range(0)));
    int64_t before = peakKiB(), rows = 0;
    for (auto _ : state)
        rows = walk("BackupRecords");
    state.counters["rows"] = double(rows);
    state.counters["peak_KiB_before"] = double(before);
    state.counters["peak_KiB_after"] = double(peakKiB());
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_SqliteBackupRows(benchmark::State& state) {
    Start& s = start();
    s.grow(int(state.range(0)));
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(s.sql, "SELECT client, job, backupid, session, date FROM backup ORDER BY id", -1, &st,
                       nullptr);
    int64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(st, 0));
            rows++;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    state.counters["rows"] = double(rows);
    state.SetItemsProcessed(state.iterations() * rows);
}

/* csvRows - `sqlite3 -csv` running the query on the seeded rows, its output into a file; its lines */
int64_t csvRows(const std::string& query) {
    Start& s = start();
    std::string out = s.home.file("sqlite3.csv");
    int status =
        hvtest::WaitExit(hvtest::StartProgram("sqlite3", {"-csv", s.home.file("oracle.db"), query}, out));
    if (status != 0)
        return -1;
    /* Counted a piece at a time, so the file never adds to this process's peak size. */
    int64_t lines = 0;
    if (FILE* f = fopen(out.c_str(), "rb"); f != nullptr) {
        std::vector<char> piece(1 << 16);
        for (size_t got; (got = fread(piece.data(), 1, piece.size(), f)) > 0;)
            for (size_t i = 0; i < got; i++)
                lines += piece[i] == '\n';
        fclose(f);
    }
    std::filesystem::remove(out);
    return lines;
}

/* The identifiers in hex, as the report table gives them (raw blobs would break the lines). */
void BM_Sqlite3CsvBackupRows(benchmark::State& state) {
    start().grow(int(state.range(0)));
    int64_t rows = 0;
    for (auto _ : state)
        rows = csvRows("SELECT client, job, hex(backupid), hex(session), date FROM backup ORDER BY id");
    state.counters["rows"] = double(rows);
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_MediaTable(benchmark::State& state) {
    start().grow(int(state.range(0)));
    int64_t before = peakKiB(), rows = 0;
    for (auto _ : state)
        rows = walk("Media");
    state.counters["rows"] = double(rows);
    state.counters["peak_KiB_before"] = double(before);
    state.counters["peak_KiB_after"] = double(peakKiB());
    state.SetItemsProcessed(state.iterations() * rows);
}

/* The same expiry in SQL: the latest time-only retire time of each media's sessions. */
void BM_SqliteMediaExpiryJoin(benchmark::State& state) {
    Start& s = start();
    s.grow(int(state.range(0)));
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(s.sql,
                       "SELECT m.mid, m.label, COALESCE(MAX(CASE WHEN b.gens = -1 THEN b.retire END), 0) "
                       "FROM media m LEFT JOIN seg g ON g.mid = m.mid LEFT JOIN backup b ON b.id = g.backup "
                       "GROUP BY m.mid ORDER BY m.mid",
                       -1, &st, nullptr);
    int64_t rows = 0;
    for (auto _ : state) {
        rows = 0;
        while (sqlite3_step(st) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_int(st, 2));
            rows++;
        }
        sqlite3_reset(st);
    }
    sqlite3_finalize(st);
    state.counters["rows"] = double(rows);
    state.SetItemsProcessed(state.iterations() * rows);
}

void BM_Sqlite3CsvMediaExpiryJoin(benchmark::State& state) {
    start().grow(int(state.range(0)));
    int64_t rows = 0;
    for (auto _ : state)
        rows =
            csvRows("SELECT hex(m.mid), m.label, COALESCE(MAX(CASE WHEN b.gens = -1 THEN b.retire END), 0) "
                    "FROM media m LEFT JOIN seg g ON g.mid = m.mid LEFT JOIN backup b ON b.id = g.backup "
                    "GROUP BY m.mid ORDER BY m.mid");
    state.counters["rows"] = double(rows);
    state.SetItemsProcessed(state.iterations() * rows);
}

/* Each size in turn, every table on both sides, as the tables only grow. */
const int kRegistered = [] {
    struct Bench {
        const char* name;
        void (*run)(benchmark::State&);
        bool realTime;
    };
    const Bench benches[] = {{"BM_BackupRecordsTable", BM_BackupRecordsTable, false},
                             {"BM_SqliteBackupRows", BM_SqliteBackupRows, false},
                             {"BM_Sqlite3CsvBackupRows", BM_Sqlite3CsvBackupRows, true},
                             {"BM_MediaTable", BM_MediaTable, false},
                             {"BM_SqliteMediaExpiryJoin", BM_SqliteMediaExpiryJoin, false},
                             {"BM_Sqlite3CsvMediaExpiryJoin", BM_Sqlite3CsvMediaExpiryJoin, true}};
    for (int size : {largest() / 100, largest() / 10, largest()})
        for (const Bench& b : benches) {
            benchmark::internal::Benchmark* r = benchmark::RegisterBenchmark(b.name, b.run);
            r->Arg(size)->Unit(benchmark::kMillisecond)->Iterations(1);
            if (b.realTime)
                r->UseRealTime();
        }
    return 0;
}();

} // namespace
