// Scheduler benchmarks: the run time of an "Every 1 Hours" schedule whose last run was a
// year ago (8760 steps of the local breakdown) next to the closed-form computation of the
// same moment, and the walk of 10^5 history records of the schedule database into a list
// next to SQLite reading the same rows (a file database, every row stepped and its
// columns read).
//
// HV_SCHED_BENCH_RECORDS sets another number of history records (for a quick run).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>

#include "core/context.h"
#include "core/list.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/trace.h"
#include "hvtest.h"
#include "scheduler/schedcalc.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedlists.h"

/* The database library's switch of the rollback journal (0 off): seeding only. */
extern "C" void BlckSetJournalMode(int32_t mode);

namespace {

constexpr int32_t kNow = 1780000000;
constexpr int32_t kYear = 365 * 86400;

int32_t benchClock() {
    return kNow;
}

int records() {
    const char* n = getenv("HV_SCHED_BENCH_RECORDS");
    return n != nullptr && atoi(n) > 0 ? atoi(n) : 100000;
}

StnzT* everyHour() {
    StnzT* s = nullptr;
    StnzCreate(&s, nullptr, "Schedule", 4);
    StnzSetKeywordFromString(&s, "Schedule Type", "Repeating", 1);
    StnzSetKeywordFromString(&s, "Repeat Method", "Every", 1);
    StnzSetKeywordFromString(&s, "Run At", "00:00", 1);
    StnzKeyT* period = nullptr;
    StnzCreateKey(&period, "Repeat Period", 2);
    StnzAddValueToKey(&period, "1");
    StnzAddValueToKey(&period, "Hours");
    StnzAddKeyToStanza(&s, &period);
    return s;
}

struct History;
History& history();

void BM_RunTimeEveryHourFromAYearAgo(benchmark::State& state) {
    history();
    TraceSetLevelInternal(TRACE_NORMAL);
    setenv("TZ", "Europe/London", 1);
    SchedSetClock(benchClock);
    StnzT* s = everyHour();
    const int32_t previous = kNow - kYear;
    int32_t out = -1;
    for (auto _ : state) {
        out = -1;
        SchedComputeRunTime(&out, 1, s, previous);
        benchmark::DoNotOptimize(out);
    }
    state.counters["steps"] = double((out - previous) / 3600);
    StnzRelease(&s);
    SchedSetClock(nullptr);
}
BENCHMARK(BM_RunTimeEveryHourFromAYearAgo);

/* The same moment without stepping: the first previous + k hours later than now. (Across a
 * change of daylight saving the stepped form keeps the local hour; a whole-hour period
 * gives the same moment either way.) */
void BM_RunTimeEveryHourClosedForm(benchmark::State& state) {
    const int32_t previous = kNow - kYear;
    int32_t out = -1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(previous);
        out = previous + ((kNow - previous) / 3600 + 1) * 3600;
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_RunTimeEveryHourClosedForm);

/* One home with the history seeded once, and a SQLite file holding the same rows. */
struct History {
    hvtest::TempHome home;
    std::string sqlite;
    int count = records();
    bool ok = false;

    History() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_NORMAL);
        mkdir(home.file("db").c_str(), 0700);
        SchedJobListInitialize();
        ok = SchedDbInitialize() == 1;
        BlckSetJournalMode(0);
        sqlite = home.file("history.sqlite");
        sqlite3* db = nullptr;
        sqlite3_open(sqlite.c_str(), &db);
        sqlite3_exec(
            db,
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF; CREATE TABLE changes(id INTEGER PRIMARY KEY, "
            "job INTEGER, instance INTEGER, phase INTEGER, date INTEGER, message TEXT, session BLOB); "
            "CREATE INDEX changes_date ON changes(date); BEGIN;",
            nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO changes VALUES(?,?,?,?,?,?,?)", -1, &insert, nullptr);
        for (int i = 1; i <= count; i++) {
            const char* message = i % 2 == 1 ? "Job Started" : "Job completed successfully";
            const int32_t job = 1 + i % 50, instance = (i + 1) / 2, date = kNow - count + i;
            ObjUniqueO* session = ObjUniqueNewSessionId(job, instance, 1);
            ok = ok && SchedDbAddChangeAt(job, instance, 1, message, session, date) == 1;
            sqlite3_bind_int(insert, 1, i);
            sqlite3_bind_int(insert, 2, job);
            sqlite3_bind_int(insert, 3, instance);
            sqlite3_bind_int(insert, 4, 1);
            sqlite3_bind_int(insert, 5, date);
            sqlite3_bind_text(insert, 6, message, -1, SQLITE_STATIC);
            sqlite3_bind_blob(insert, 7, &session->id, int(sizeof session->id), SQLITE_TRANSIENT);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            ObjRelease(&session);
        }
        sqlite3_finalize(insert);
        sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        BlckSetJournalMode(2);
    }
};

/* Made by the first benchmark that runs, before anything starts the core context, so that
 * the context finds the home in place. */
std::unique_ptr<History> gHistory;

History& history() {
    if (!gHistory)
        gHistory = std::make_unique<History>();
    return *gHistory;
}

void BM_LoadHistoryRecords(benchmark::State& state) {
    History& h = history();
    if (!h.ok) {
        state.SkipWithError("the schedule database could not be seeded");
        return;
    }
    int64_t rows = 0;
    for (auto _ : state) {
        ListO* list = nullptr;
        SchedDbGetHistory(&list);
        rows = list != nullptr ? list->count : 0;
        ObjRelease(&list);
    }
    state.counters["rows"] = double(rows);
    state.SetItemsProcessed(state.iterations() * h.count);
}
BENCHMARK(BM_LoadHistoryRecords)->Unit(benchmark::kMillisecond);

void BM_SqliteReadsTheSameRows(benchmark::State& state) {
    History& h = history();
    sqlite3* db = nullptr;
    sqlite3_open_v2(h.sqlite.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    int64_t rows = 0;
    for (auto _ : state) {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(db,
                           "SELECT id, job, instance, phase, date, message, session FROM changes ORDER BY id",
                           -1, &select, nullptr);
        rows = 0;
        int64_t sum = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            sum += sqlite3_column_int(select, 1) + sqlite3_column_int(select, 4);
            benchmark::DoNotOptimize(sqlite3_column_text(select, 5));
            benchmark::DoNotOptimize(sqlite3_column_blob(select, 6));
            rows++;
        }
        benchmark::DoNotOptimize(sum);
        sqlite3_finalize(select);
    }
    sqlite3_close(db);
    state.counters["rows"] = double(rows);
    state.SetItemsProcessed(state.iterations() * h.count);
}
BENCHMARK(BM_SqliteReadsTheSameRows)->Unit(benchmark::kMillisecond);

} // namespace
