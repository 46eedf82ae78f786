// Scheduler benchmarks: the run time of an "Every 1 Hours" schedule whose last run was a
// year ago (8760 steps of the local breakdown) next to the closed-form computation of the
// same moment, and the walk of 10^5 history records of the schedule database into a list
// next to SQLite reading the same rows (a file database, every row stepped and its
// columns read).
//
// The GUI's views built on the first GUI's connection from the same history (the completed
// rows of 50 jobs) next to that one walk, and run-now of 1000, 10,000 and 100,000 jobs-view rows at
// once next to SQLite writing the same records, a transaction a job and one for all.
//
// HV_SCHED_BENCH_RECORDS sets another number of history records (for a quick run).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "jobs/jobrecord.h"
#include "messages/msgtypes.h"
#include "core/list.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/trace.h"
#include "hvtest.h"
#include "scheduler/schedcalc.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedguimulti.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedlists.h"
#include "../base/scheduler/tests/schedactions.h"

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

template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

/* listJobs - the jobs 1 to n stored and listed once, each with a daily phase 1 */
void listJobs(int n) {
    static int listed = 0;
    for (; listed < n; ++listed) {
        auto* phase = make<PhaseDescriptionO>(PHASE_DESCRIPTION_MAGIC, PHASE_DESCRIPTION_FORMAT);
        phase->kind = 1;
        StnzCreate(&phase->schedule, nullptr, "Schedule", 2);
        StnzSetKeywordFromString(&phase->schedule, "Schedule Type", "Immediate", 1);
        auto* job = make<JobRecordO>(JOB_RECORD_MAGIC, JOB_RECORD_FORMAT);
        job->type = 1;
        job->title =
            StrDuplicateIntoPool(("Job " + std::to_string(listed + 1)).c_str(), MemGetDefaultPoolId());
        job->description = make<JobDescriptionO>(JOB_DESCRIPTION_MAGIC, JOB_DESCRIPTION_FORMAT);
        job->description->client = StrDuplicateIntoPool("alpha", MemGetDefaultPoolId());
        job->description->phases = ListNewFromPool(PHASE_DESCRIPTION_MAGIC, MemGetDefaultPoolId());
        ListAddLastItem(job->description->phases, phase);
        ObjRelease(&phase);
        int32_t id = 0;
        SchedDbAddJob(&id, job);
        SchedAddJobToList(job);
        ObjRelease(&job);
    }
}

void BM_BuildTheViewsFromTheHistory(benchmark::State& state) {
    History& h = history();
    if (!h.ok) {
        state.SkipWithError("the schedule database could not be seeded");
        return;
    }
    SchedSetClock(benchClock);
    listJobs(50);
    int64_t rows = 0;
    for (auto _ : state) {
        SchedGuiTablesCreate();
        TreeO* status = SchedGuiViewTree(SCHED_VIEW_STATUS);
        rows = status != nullptr && status->first != nullptr ? TreeNodeChildCount(status->first) : 0;
        state.PauseTiming();
        SchedGuiTablesRelease();
        state.ResumeTiming();
    }
    SchedSetClock(nullptr);
    state.counters["rows"] = double(rows);
    state.SetItemsProcessed(state.iterations() * h.count);
}
BENCHMARK(BM_BuildTheViewsFromTheHistory)->Unit(benchmark::kMillisecond);

/* The run-now bench on `rows` jobs-view rows at once, `synced` 1 with the database's flushed
 * writes as the scheduler runs, 0 with the journal off (to see the cost of the work apart from
 * the disk's flushes). */
void BM_RunNow(benchmark::State& state) {
    History& h = history();
    if (!h.ok) {
        state.SkipWithError("the schedule database could not be seeded");
        return;
    }
    const int rows = int(state.range(0));
    const bool synced = state.range(1) == 1;
    SchedSetClock(benchClock);
    BlckSetJournalMode(0); /* seeding only */
    listJobs(rows);
    BlckSetJournalMode(2);
    SchedGuiTablesCreate();
    /* the first `rows` rows of the job view selected, as a selected item's second field carries it */
    std::vector<GuiTreeDataO*> selected;
    TreeO* jobs = SchedGuiViewTree(SCHED_VIEW_JOBS);
    for (TreeNodeO* n = jobs->first->firstChild; n != nullptr && int(selected.size()) < rows; n = n->next)
        selected.push_back(static_cast<GuiTreeDataO*>(n->object));
    void* request = schedtest::doMultipleAction(0, 9, selected);
    MsgMessageO* message = nullptr;
    MsgCreate(&message, MsgLocalAddress(), PLUGIN_DO_MULTIPLE_ACTION_MSG, request);
    int64_t scheduled = 0;
    for (auto _ : state) {
        BlckSetJournalMode(synced ? 2 : 0);
        SchedProgressContextO* progress = nullptr;
        SchedProgressCreate(&progress);
        char* report = nullptr;
        SchedGuiRunJobsNow(&report, progress, MsgLocalAddress(), message, nullptr, nullptr);
        state.PauseTiming();
        scheduled = SchedScheduledPhaseCount();
        MemFree(&report);
        ObjRelease(&progress);
        BlckSetJournalMode(0); /* clearing between runs only */
        for (int32_t n = SchedScheduledPhaseCount(); n > 0; --n)
            SchedRemoveScheduledPhase(SchedScheduledPhaseAt(n - 1));
        state.ResumeTiming();
    }
    BlckSetJournalMode(2);
    ObjRelease(&message);
    ObjRelease(&request);
    SchedGuiTablesRelease();
    SchedSetClock(nullptr);
    state.counters["scheduled"] = double(scheduled);
    state.SetItemsProcessed(state.iterations() * rows);
}

/* The same records by SQLite: per job its instance number (read, then written or made) and its
 * scheduled phase with the session id; `perJob` 1 with one transaction a job, 0 with one for
 * all; `synced` as above (synchronous=FULL with the rollback journal, or OFF). */
void BM_SqliteRunNow(benchmark::State& state) {
    History& h = history();
    const int rows = int(state.range(0));
    const bool synced = state.range(1) == 1, perJob = state.range(2) == 1;
    std::string file = h.home.file("runnow.sqlite");
    sqlite3* db = nullptr;
    sqlite3_open(file.c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS instances(id INTEGER PRIMARY KEY, job INTEGER, last INTEGER);"
                 "CREATE INDEX IF NOT EXISTS instances_job ON instances(job);"
                 "CREATE TABLE IF NOT EXISTS phases(id INTEGER PRIMARY KEY, job INTEGER, instance INTEGER,"
                 " phase INTEGER, next INTEGER, last INTEGER, session BLOB);",
                 nullptr, nullptr, nullptr);
    sqlite3_exec(db, synced ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=OFF;", nullptr, nullptr,
                 nullptr);
    sqlite3_stmt *find = nullptr, *bump = nullptr, *make = nullptr, *add = nullptr;
    sqlite3_prepare_v2(db, "SELECT id, last FROM instances WHERE job=?", -1, &find, nullptr);
    sqlite3_prepare_v2(db, "UPDATE instances SET last=? WHERE id=?", -1, &bump, nullptr);
    sqlite3_prepare_v2(db, "INSERT INTO instances(job, last) VALUES(?, 1)", -1, &make, nullptr);
    sqlite3_prepare_v2(db,
                       "INSERT INTO phases(job, instance, phase, next, last, session) VALUES(?,?,1,?,-1,?)",
                       -1, &add, nullptr);
    for (auto _ : state) {
        if (!perJob)
            sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
        for (int job = 1; job <= rows; ++job) {
            if (perJob)
                sqlite3_exec(db, "BEGIN;", nullptr, nullptr, nullptr);
            int32_t instance = 1;
            sqlite3_bind_int(find, 1, job);
            if (sqlite3_step(find) == SQLITE_ROW) {
                instance = sqlite3_column_int(find, 1) + 1;
                sqlite3_bind_int(bump, 1, instance);
                sqlite3_bind_int64(bump, 2, sqlite3_column_int64(find, 0));
                sqlite3_step(bump);
                sqlite3_reset(bump);
            } else {
                sqlite3_bind_int(make, 1, job);
                sqlite3_step(make);
                sqlite3_reset(make);
            }
            sqlite3_reset(find);
            ObjUniqueO* session = ObjUniqueNewSessionId(job, instance, 1);
            sqlite3_bind_int(add, 1, job);
            sqlite3_bind_int(add, 2, instance);
            sqlite3_bind_int(add, 3, kNow);
            sqlite3_bind_blob(add, 4, &session->id, int(sizeof session->id), SQLITE_TRANSIENT);
            sqlite3_step(add);
            sqlite3_reset(add);
            ObjRelease(&session);
            if (perJob)
                sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        }
        if (!perJob)
            sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr);
        state.PauseTiming();
        sqlite3_exec(db, "PRAGMA synchronous=OFF; DELETE FROM phases;", nullptr, nullptr, nullptr);
        sqlite3_exec(db, synced ? "PRAGMA synchronous=FULL;" : "PRAGMA synchronous=OFF;", nullptr, nullptr,
                     nullptr);
        state.ResumeTiming();
    }
    for (sqlite3_stmt* s : {find, bump, make, add})
        sqlite3_finalize(s);
    sqlite3_close(db);
    state.SetItemsProcessed(state.iterations() * rows);
}

/* ×1, ×10 and ×100 of the 1000 rows; the flushed runs at ×1 and ×10 only (at some 10 ms of
 * flushes a job, ×100 would take the best part of an hour). HV_SCHED_RUNNOW_ROWS sets the base. */
void runNowSizes(benchmark::internal::Benchmark* b, bool sqlite) {
    const char* base = getenv("HV_SCHED_RUNNOW_ROWS");
    const int64_t one = base != nullptr && atoi(base) > 0 ? atoi(base) : 1000;
    for (int64_t scale : {1, 10, 100})
        for (int64_t synced : {1, 0}) {
            if (synced == 1 && scale == 100)
                continue;
            if (!sqlite)
                b->Args({one * scale, synced});
            else
                for (int64_t perJob : {1, 0})
                    b->Args({one * scale, synced, perJob});
        }
}
BENCHMARK(BM_RunNow)
    ->Apply([](benchmark::internal::Benchmark* b) { runNowSizes(b, false); })
    ->ArgNames({"rows", "synced"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(BM_SqliteRunNow)
    ->Apply([](benchmark::internal::Benchmark* b) { runNowSizes(b, true); })
    ->ArgNames({"rows", "synced", "perjob"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace
