// Reports benchmarks: table extraction (RepTableFromTable) over one million records and the
// key merge (RepMergeTables) of two tables of ten thousand records, next to SQLite on the same
// rows in the same run: CREATE TABLE AS SELECT for the extraction, and the LEFT JOIN on the
// first matching row for the merge, with and without an index on the merged table's key
// (without one, SQLite's automatic indexes are switched off so that it scans as we do).
//
// HV_REPORTS_BENCH_RECORDS sets another number of records for the extraction (a quick run).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "reports/reptables.h"

namespace {

// Generates plain rows once into static vectors, then loads them both into report tables and into
// in-memory SQLite databases, so the two sides work on equal data. A key of -1 in a row becomes a
// null cell with the Unknown state on one side and an SQL NULL on the other. The extraction source
// and the merged table are cached for the process, while the merge target is built anew for every
// pass. Building inputs and releasing results happen outside the timed sections.
constexpr int kMergeRows = 10000;
constexpr int kKeyRange = 6000;

// An unset variable, text without a leading number, zero and negative values all end up as the
// default, since atoi gives 0 where it finds no number.
int extractRecords() {
    const char* text = getenv("HV_REPORTS_BENCH_RECORDS");
    const int n = text != nullptr ? atoi(text) : 0;
    return n > 0 ? n : 1000000;
}

// The global instance does this set-up before main, ahead of the first pool or object call in a
// benchmark.
struct Start {
    Start() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_NORMAL);
    }
} gStart;

// All row generators draw from this one state, so the data repeats between runs only if the same
// row sets are first asked for in the same order.
uint64_t gSeed = 11;
int32_t nextRandom(uint64_t range) {
    gSeed = gSeed * 6364136223846793005ull + 1442695040888963407ull;
    // Only 31 bits remain after the shift, so the result is never negative and -1 stays free to
    // mark an Unknown key.
    return int32_t((gSeed >> 33) % range);
}

RepFieldO* newField(const char* name, int32_t type) {
    RepFieldO* field = nullptr;
    ObjCreate(&field, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId());
    field->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    field->type = type;
    field->characters = 8;
    field->nameLength = int32_t(strlen(name));
    return field;
}

// The table starts without records. The order of the fields given here fixes the order in which
// addRecord must be passed its values.
RepTableO* newTable(std::initializer_list<std::pair<const char*, int32_t>> fields) {
    RepTableO* table = nullptr;
    ObjCreate(&table, RepTableO, REP_TABLE_MAGIC, REP_TABLE_FORMAT, MemGetDefaultPoolId());
    table->fields = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    table->records = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
    for (auto [name, type] : fields) {
        RepFieldO* field = newField(name, type);
        ListPushLastItem(table->fields, &field);
    }
    return table;
}

/* A cell: null is Unknown. */
void addRecord(RepTableO* table, std::initializer_list<void*> values) {
    RepRecordO* record = nullptr;
    ObjCreate(&record, RepRecordO, REP_RECORD_MAGIC, REP_RECORD_FORMAT, MemGetDefaultPoolId());
    record->values = ListNewFromPool(REP_RECORD_FIELD_MAGIC, MemGetDefaultPoolId());
    for (void* value : values) {
        RepRecordFieldO* item = nullptr;
        ObjCreate(&item, RepRecordFieldO, REP_RECORD_FIELD_MAGIC, REP_RECORD_FIELD_FORMAT,
                  MemGetDefaultPoolId());
        // The state is set along with the value, so an Unknown cell is told apart by its state and
        // carries a null value.
        item->state = value != nullptr ? REP_STATE_NORMAL : REP_STATE_UNKNOWN;
        item->value = value;
        ListPushLastItem(record->values, &item);
    }
    ListPushLastItem(table->records, &record);
}

// The caller owns the list and releases it after its loop.
ListO* names(std::initializer_list<const char*> list) {
    ListO* out = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const char* name : list) {
        ObjStringO* item = ObjStringNew(name);
        ListPushLastItem(out, &item);
    }
    return out;
}

/* ---- the rows, shared by both sides ---- */

struct SourceRow {
    int32_t a;
    std::string b;
    int32_t c;
    // Filled with the row number shifted left by 20, which leaves the 32-bit range from row 2048
    // on (2048 << 20 is 2^31); the number is widened before the shift for that reason.
    int64_t d;
};
struct TargetRow {
    int32_t k; /* -1: Unknown */
    // The row number, so it differs in every row even where keys repeat.
    int32_t tv;
};
struct MergedRow {
    std::string mv;
    int32_t mk; /* -1: Unknown */
    int32_t mw;
};

const std::vector<SourceRow>& sourceRows() {
    // Filled completely on the first call and not changed afterwards, so pointers into its strings
    // stay valid for the SQLite bindings.
    static std::vector<SourceRow> rows;
    if (rows.empty())
        for (int i = 0; i < extractRecords(); i++)
            rows.push_back(
                {i, "name" + std::to_string(nextRandom(100000)), nextRandom(1000000), int64_t(i) << 20});
    return rows;
}

// One draw in twenty makes the key Unknown; otherwise a second draw picks a key from 0 to 5999.
const std::vector<TargetRow>& targetRows() {
    static std::vector<TargetRow> rows;
    if (rows.empty())
        for (int i = 0; i < kMergeRows; i++)
            rows.push_back({nextRandom(20) == 0 ? -1 : nextRandom(kKeyRange), i});
    return rows;
}

const std::vector<MergedRow>& mergedRows() {
    // The first column is "v" and the row number, so it is unique and shows which of several rows
    // with equal keys was matched.
    static std::vector<MergedRow> rows;
    if (rows.empty())
        for (int i = 0; i < kMergeRows; i++)
            rows.push_back({"v" + std::to_string(i), nextRandom(20) == 0 ? -1 : nextRandom(kKeyRange),
                            nextRandom(1000)});
    return rows;
}

// Built once because it is large. Each extraction pass reads the same table, so callers must not
// release it.
RepTableO* sourceTable() {
    static RepTableO* table = nullptr;
    if (table == nullptr) {
        table = newTable({{"A", REP_TYPE_INTEGER},
                          {"B", REP_TYPE_STRING},
                          {"C", REP_TYPE_INTEGER},
                          {"D", REP_TYPE_INT64}});
        for (const SourceRow& row : sourceRows())
            addRecord(table, {ObjIntegerNew(row.a), ObjStringNew(row.b.c_str()), ObjIntegerNew(row.c),
                              ObjInt64New(row.d)});
    }
    return table;
}

// Returns a new table on each call, which the caller releases, so that no merge pass starts from a
// table an earlier pass has already merged into. The rows behind it are the same each time.
RepTableO* targetTable() {
    RepTableO* table = newTable({{"K", REP_TYPE_INTEGER}, {"TV", REP_TYPE_INTEGER}});
    for (const TargetRow& row : targetRows())
        addRecord(table, {row.k >= 0 ? ObjIntegerNew(row.k) : nullptr, ObjIntegerNew(row.tv)});
    return table;
}

// Cached, unlike the target, and handed to every merge pass; it must not be released.
RepTableO* mergedTable() {
    static RepTableO* table = nullptr;
    if (table == nullptr) {
        table = newTable({{"MV", REP_TYPE_STRING}, {"MK", REP_TYPE_INTEGER}, {"MW", REP_TYPE_INTEGER}});
        for (const MergedRow& row : mergedRows())
            addRecord(table, {ObjStringNew(row.mv.c_str()), row.mk >= 0 ? ObjIntegerNew(row.mk) : nullptr,
                              ObjIntegerNew(row.mw)});
    }
    return table;
}

/* ---- SQLite, in memory, the same rows ---- */

void exec(sqlite3* db, const char* sql) {
    // Set by SQLite when a statement fails, and then to be freed with sqlite3_free.
    char* error = nullptr;
    if (sqlite3_exec(db, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        fprintf(stderr, "sqlite: %s\n", error);
        sqlite3_free(error);
    }
}

sqlite3* sqliteSource() {
    static sqlite3* db = nullptr;
    if (db == nullptr) {
        sqlite3_open(":memory:", &db);
        // The BEGIN leaves a transaction open across the inserts until the COMMIT below, which
        // avoids a commit for each row.
        exec(db, "CREATE TABLE t(a INTEGER, b TEXT, c INTEGER, d INTEGER); BEGIN;");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO t VALUES(?, ?, ?, ?)", -1, &insert, nullptr);
        for (const SourceRow& row : sourceRows()) {
            sqlite3_bind_int(insert, 1, row.a);
            // No copy is made of the text; the string belongs to the static row vector, which
            // outlives the statement.
            sqlite3_bind_text(insert, 2, row.b.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(insert, 3, row.c);
            sqlite3_bind_int64(insert, 4, row.d);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        exec(db, "COMMIT;");
    }
    return db;
}

// Opens a separate database per call, which the caller closes. Sharing one would let the index
// made for one variant speed up the other.
sqlite3* sqliteMerge(bool index) {
    sqlite3* db = nullptr;
    sqlite3_open(":memory:", &db);
    exec(db, "CREATE TABLE t(id INTEGER PRIMARY KEY, k INTEGER, tv INTEGER);"
             "CREATE TABLE m(id INTEGER PRIMARY KEY, mv TEXT, mk INTEGER, mw INTEGER); BEGIN;");
    sqlite3_stmt* insert = nullptr;
    // A NULL primary key makes SQLite number the rows upwards from 1, so the id records insertion
    // order and the lowest id is the first row.
    sqlite3_prepare_v2(db, "INSERT INTO t VALUES(NULL, ?, ?)", -1, &insert, nullptr);
    for (const TargetRow& row : targetRows()) {
        // An SQL comparison with NULL is never true, so an Unknown key finds no match and the LEFT
        // JOIN returns NULL for the merged columns.
        row.k >= 0 ? sqlite3_bind_int(insert, 1, row.k) : sqlite3_bind_null(insert, 1);
        sqlite3_bind_int(insert, 2, row.tv);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_prepare_v2(db, "INSERT INTO m VALUES(NULL, ?, ?, ?)", -1, &insert, nullptr);
    for (const MergedRow& row : mergedRows()) {
        sqlite3_bind_text(insert, 1, row.mv.c_str(), -1, SQLITE_STATIC);
        row.mk >= 0 ? sqlite3_bind_int(insert, 2, row.mk) : sqlite3_bind_null(insert, 2);
        sqlite3_bind_int(insert, 3, row.mw);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    exec(db, "COMMIT;");
    exec(db, index ? "CREATE INDEX mk ON m(mk);" : "PRAGMA automatic_index = OFF;");
    return db;
}

/* ---- benchmarks ---- */

void BM_RepTableFromTable(benchmark::State& state) {
    RepTableO* source = sourceTable();
    ListO* wanted = names({"C", "A"});
    ListO* order = names({"C", "A"});
    for (auto _ : state) {
        RepTableO* result = nullptr;
        RepTableFromTable(&result, source, wanted, order, 1, nullptr, nullptr);
        benchmark::DoNotOptimize(result);
        state.PauseTiming();
        // Freeing the result is kept off the clock, as is dropping the table on the SQLite side.
        ObjRelease(&result);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * source->records->count);
    ObjRelease(&wanted);
    ObjRelease(&order);
}
// A fixed number of passes keeps the library from searching for one, which would repeat the costly
// untimed work as well.
BENCHMARK(BM_RepTableFromTable)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_SqliteCreateTableAsSelect(benchmark::State& state) {
    sqlite3* db = sqliteSource();
    for (auto _ : state) {
        exec(db, "CREATE TABLE r AS SELECT c, a FROM t;");
        state.PauseTiming();
        // The table must go before the next pass, or CREATE TABLE would fail on the existing name.
        exec(db, "DROP TABLE r;");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * int64_t(sourceRows().size()));
}
BENCHMARK(BM_SqliteCreateTableAsSelect)->Iterations(3)->Unit(benchmark::kMillisecond);

void BM_RepMergeTables(benchmark::State& state) {
    RepTableO* merged = mergedTable();
    ListO* wanted = names({"MV", "MW"});
    // Names columns from both tables: K and TV come from the target, MW and MV from the merged
    // one. MK serves only as the key and is not listed.
    ListO* order = names({"K", "TV", "MW", "MV"});
    ListO* conditions = ListNewFromPool(REP_SQL_MERGE_FIELDS_MAGIC, MemGetDefaultPoolId());
    RepSqlMergeFieldsO* on = nullptr;
    ObjCreate(&on, RepSqlMergeFieldsO, REP_SQL_MERGE_FIELDS_MAGIC, REP_SQL_MERGE_FIELDS_FORMAT,
              MemGetDefaultPoolId());
    // The single condition pairs K, a field of the target, with MK, a field of the merged table.
    on->firstField = StrDuplicateIntoPool("K", MemGetDefaultPoolId());
    on->secondField = StrDuplicateIntoPool("MK", MemGetDefaultPoolId());
    ListPushLastItem(conditions, &on);
    for (auto _ : state) {
        state.PauseTiming();
        // Building ten thousand target records takes place while the timer is paused, so only the
        // merge itself counts.
        RepTableO* target = targetTable();
        state.ResumeTiming();
        RepMergeTables(target, merged, wanted, order, conditions, 1, nullptr, nullptr);
        state.PauseTiming();
        ObjRelease(&target);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMergeRows);
    ObjRelease(&wanted);
    ObjRelease(&order);
    ObjRelease(&conditions);
}
BENCHMARK(BM_RepMergeTables)->Iterations(3)->Unit(benchmark::kMillisecond);

/* Arg 0: no index on the merged key (automatic indexes off); 1: an index on it. */
void BM_SqliteLeftJoinFirstMatch(benchmark::State& state) {
    sqlite3* db = sqliteMerge(state.range(0) != 0);
    sqlite3_stmt* select = nullptr;
    // The subquery reduces several matches to the lowest id: if rows 3 and 8 of m both hold key
    // 42, a target row with key 42 joins row 3 alone. The result therefore has exactly one row per
    // target row, in target order.
    sqlite3_prepare_v2(db,
                       "SELECT t.k, t.tv, m.mw, m.mv FROM t LEFT JOIN m ON m.id = "
                       "(SELECT min(m2.id) FROM m m2 WHERE m2.mk = t.k) ORDER BY t.id",
                       -1, &select, nullptr);
    for (auto _ : state) {
        int64_t rows = 0;
        while (sqlite3_step(select) == SQLITE_ROW) {
            // Reading the merged columns keeps fetching their values part of the measured work.
            benchmark::DoNotOptimize(sqlite3_column_int(select, 2));
            benchmark::DoNotOptimize(sqlite3_column_text(select, 3));
            rows++;
        }
        sqlite3_reset(select);
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * kMergeRows);
    // The statement has to be finalized first, since sqlite3_close refuses to close a connection
    // with open statements.
    sqlite3_finalize(select);
    sqlite3_close(db);
}
BENCHMARK(BM_SqliteLeftJoinFirstMatch)->Arg(0)->Arg(1)->Iterations(3)->Unit(benchmark::kMillisecond);

} // namespace
