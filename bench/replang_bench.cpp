// Report-language benchmarks: filter evaluation in records per second (a wildcard string, a
// regular expression, a numeric comparison) next to SQLite counting the same WHERE clause, and
// sorting 10^5 and 10^6 records (random, in order, reversed) by a sort specification next to
// SQLite's ORDER BY and sort(1) on the same rows, in the same run.
//
// HV_REPLANG_BENCH_RECORDS sets another number of records for the filters (default 10^5).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tree.h"
#include "reports/repfilter.h"
#include "reports/repsort.h"

namespace {

// Builds one set of rows per record count and shape, then gives the same rows to each side as
// report records, as an in-memory SQLite table or as a text file. Every cache is a static local
// filled on first use and kept for the life of the process, so only the first benchmark to ask for
// a size pays for it, outside its timed loop. The benchmarks pick their filter or shape by an
// index argument that also selects the label. The global object runs the core start-up calls
// before main, ahead of any benchmark body that uses pools, lists or objects.
struct Start {
    Start() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_NORMAL);
    }
} gStart;

// Mixed case and position make the filters selective: with case ignored, four of the ten titles
// begin with "back", while three end in "up" or contain "ify".
const char* const kTitles[] = {"Backup",       "BACKUP 2",    "Full backup", "Restore daily", "restore",
                               "Verify media", "Archive job", "back",        "Backup of A",   "Dup run"};

// atoi gives 0 for text that starts with no number, so such a value, zero or a negative one falls
// back to the default just as an unset variable does.
int filterRecords() {
    const char* text = getenv("HV_REPLANG_BENCH_RECORDS");
    const int n = text != nullptr ? atoi(text) : 0;
    return n > 0 ? n : 100000;
}

// The fixed seed makes runs repeatable, but the state is shared, so the numbers a row set gets
// depend on which sets were built before it.
uint64_t gSeed = 5;
uint32_t nextRandom(uint32_t range) {
    gSeed = gSeed * 6364136223846793005ull + 1442695040888963407ull;
    // The shift keeps the upper 31 bits, because the low bits of a generator modulo 2^64 repeat in
    // short cycles. The range must not be 0.
    return uint32_t((gSeed >> 33) % range);
}

// The field order, N then S, must match the order in which record() pushes its values. The list is
// shared by all callers, so they must not release it.
ListO* fields() {
    static ListO* list = nullptr;
    if (list == nullptr) {
        list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
        for (auto [name, type] :
             {std::pair{"N", int32_t(REP_TYPE_INTEGER)}, std::pair{"S", int32_t(REP_TYPE_STRING)}}) {
            RepFieldO* field = nullptr;
            ObjCreate(&field, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId());
            field->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
            field->type = type;
            field->characters = 8;
            field->nameLength = 1;
            ListPushLastItem(list, &field);
        }
    }
    return list;
}

RepRecordO* record(int32_t n, const char* s) {
    RepRecordO* r = nullptr;
    ObjCreate(&r, RepRecordO, REP_RECORD_MAGIC, REP_RECORD_FORMAT, MemGetDefaultPoolId());
    r->values = ListNewFromPool(REP_RECORD_FIELD_MAGIC, MemGetDefaultPoolId());
    // The casts give both objects one pointer type, which the braced list needs.
    for (void* value : {static_cast<void*>(ObjIntegerNew(n)), static_cast<void*>(ObjStringNew(s))}) {
        RepRecordFieldO* item = nullptr;
        ObjCreate(&item, RepRecordFieldO, REP_RECORD_FIELD_MAGIC, REP_RECORD_FIELD_FORMAT,
                  MemGetDefaultPoolId());
        item->value = value;
        ListPushLastItem(r->values, &item);
    }
    return r;
}

// The text points into kTitles and so outlives every table built from the row.
struct Row {
    int32_t n;
    const char* s;
};

/* The rows of one shape: 0 random, 1 in order, 2 reversed. */
const std::vector<Row>& rows(int count, int shape) {
    // Map references stay valid when other keys are added, so a returned vector can be held while
    // further sizes are made.
    static std::map<std::pair<int, int>, std::vector<Row>> made;
    auto& out = made[{count, shape}];
    if (out.empty()) {
        out.resize(size_t(count));
        for (int i = 0; i < count; i++) {
            // For a count of 5, shape 1 gives 0 1 2 3 4 and shape 2 gives 5 4 3 2 1. Shape 0 draws
            // below 10^9, so about half of its rows exceed the 500000000 of the numeric filter.
            const int32_t n = shape == 0 ? int32_t(nextRandom(1000000000)) : shape == 1 ? i : count - i;
            out[size_t(i)] = {n, kTitles[nextRandom(10)]};
        }
    }
    return out;
}

ListO* records(int count, int shape) {
    static std::map<std::pair<int, int>, ListO*> made;
    // A new map slot starts as null, and assigning through the reference fills the cache.
    ListO*& list = made[{count, shape}];
    if (list == nullptr) {
        list = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
        for (const Row& row : rows(count, shape)) {
            RepRecordO* r = record(row.n, row.s);
            ListPushLastItem(list, &r);
        }
    }
    return list;
}

void exec(sqlite3* db, const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        fprintf(stderr, "sqlite: %s\n", error);
        sqlite3_free(error);
    }
}

sqlite3* sqliteRows(int count, int shape) {
    static std::map<std::pair<int, int>, sqlite3*> made;
    sqlite3*& db = made[{count, shape}];
    if (db == nullptr) {
        sqlite3_open(":memory:", &db);
        // One transaction spans the whole load, so that the inserts do not each commit on their
        // own.
        exec(db, "CREATE TABLE t(n INTEGER, s TEXT); BEGIN;");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?)", -1, &insert, nullptr);
        for (const Row& row : rows(count, shape)) {
            sqlite3_bind_int(insert, 1, row.n);
            // SQLITE_STATIC makes SQLite keep the pointer without copying, which holds because the
            // titles are literals.
            sqlite3_bind_text(insert, 2, row.s, -1, SQLITE_STATIC);
            sqlite3_step(insert);
            // A stepped statement must be reset before new values can be bound to it.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec(db, "COMMIT;");
    }
    return db;
}

/* ---- filters ---- */

const char* const kFilters[] = {"%S = back*", "%S = regexp:up$|ify", "%N > 500000000"};
// Entries pair with kFilters by index. The null marks the regular expression, which has no SQL
// clause here. GLOB is case-sensitive, hence lower().
const char* const kWhere[] = {"lower(s) GLOB 'back*'", nullptr, "n > 500000000"};

void BM_Filter(benchmark::State& state) {
    const int count = filterRecords();
    ListO* list = records(count, 0);
    // The filter text is parsed once, before the loop, so only evaluation is timed.
    TreeO* tree = RepMakeFilterTree(kFilters[state.range(0)], fields());
    int64_t passed = 0;
    for (auto _ : state)
        for (ListNodeO* node = list->first; node != nullptr; node = node->next)
            passed += RepFilterCatchesRecord(static_cast<RepRecordO*>(node->item), tree);
    benchmark::DoNotOptimize(passed);
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel(kFilters[state.range(0)]);
    ObjRelease(&tree);
}
BENCHMARK(BM_Filter)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

void BM_SqliteWhereCount(benchmark::State& state) {
    const int count = filterRecords();
    sqlite3* db = sqliteRows(count, 0);
    const std::string sql = std::string("SELECT count(*) FROM t WHERE ") + kWhere[state.range(0)];
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &query, nullptr);
    for (auto _ : state) {
        // The aggregate yields a single row, so this one step does the entire scan.
        sqlite3_step(query);
        benchmark::DoNotOptimize(sqlite3_column_int(query, 0));
        sqlite3_reset(query);
    }
    sqlite3_finalize(query);
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel(kWhere[state.range(0)]);
}
// Argument 1 is left out because its clause is null and could not be appended to the SQL string.
BENCHMARK(BM_SqliteWhereCount)->Arg(0)->Arg(2)->Unit(benchmark::kMillisecond);

/* ---- sorting ---- */

const char* const kShapes[] = {"random", "ordered", "reversed"};

void BM_RepSort(benchmark::State& state) {
    const int count = int(state.range(0));
    ListO* source = records(count, int(state.range(1)));
    ListO* spec = nullptr;
    RepBuildSortSpec(&spec, fields(), "%N+");
    for (auto _ : state) {
        // The sort works on the list it is given, so each pass needs a fresh copy in the source
        // order; otherwise later passes would sort ordered data. Copying and releasing stay off
        // the clock.
        state.PauseTiming();
        ListO* copy = nullptr;
        ListDuplicate(&copy, source);
        state.ResumeTiming();
        RepApplySortToRecords(spec, copy);
        state.PauseTiming();
        ObjRelease(&copy);
        state.ResumeTiming();
    }
    ObjRelease(&spec);
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel(kShapes[state.range(1)]);
}

void BM_SqliteOrderBy(benchmark::State& state) {
    const int count = int(state.range(0));
    sqlite3* db = sqliteRows(count, int(state.range(1)));
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db, "SELECT n, s FROM t ORDER BY n", -1, &query, nullptr);
    for (auto _ : state) {
        int64_t sum = 0;
        // The first step sorts and the following ones hand out rows, so the loop must run to the
        // end to cover the full query.
        while (sqlite3_step(query) == SQLITE_ROW)
            sum += sqlite3_column_int(query, 0);
        benchmark::DoNotOptimize(sum);
        sqlite3_reset(query);
    }
    sqlite3_finalize(query);
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel(kShapes[state.range(1)]);
}

void BM_SortCommand(benchmark::State& state) {
    const int count = int(state.range(0));
    // mkstemp writes the final name into this array, so it cannot be a pointer to a literal.
    char path[] = "/tmp/replang_bench_XXXXXX";
    const int fd = mkstemp(path);
    FILE* out = fdopen(fd, "w");
    for (const Row& row : rows(count, int(state.range(1))))
        fprintf(out, "%d\t%s\n", row.n, row.s);
    // Closing flushes the buffered rows, which must reach the file before sort opens it.
    fclose(out);
    // The time includes starting a shell and sort and reading the file; the sorted output is
    // discarded.
    const std::string command = std::string("LC_ALL=C sort -n -k1,1 ") + path + " -o /dev/null";
    for (auto _ : state)
        if (system(command.c_str()) != 0)
            state.SkipWithError("sort(1) failed");
    unlink(path);
    state.SetItemsProcessed(state.iterations() * count);
    state.SetLabel(kShapes[state.range(1)]);
}

void sortArgs(benchmark::internal::Benchmark* b) {
    // Gives six runs, with the count as argument 0 and the index into kShapes as argument 1.
    for (int64_t n : {100000, 1000000})
        for (int64_t shape : {0, 1, 2})
            b->Args({n, shape});
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_RepSort)->Apply(sortArgs);
BENCHMARK(BM_SqliteOrderBy)->Apply(sortArgs);
BENCHMARK(BM_SortCommand)->Apply(sortArgs)->UseRealTime(); // the work is in the child

} // namespace
