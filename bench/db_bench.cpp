// Database benchmarks: inserts, point look-ups and ordered walks over one million records
// with three indexes (a unique string, a non-unique integer and the record id), next to
// SQLite (journal off, synchronous off) and LMDB (no sync) on the same rows in the same run,
// and the depth and fill of the B-trees after sequential and after random inserts.
//
// BM_Hv6CacheRuleFloor gives the rate that the block reads and writes of each insert alone
// would allow, the ceiling that the once-per-operation block cache sets.
//
// HV_DB_BENCH_RECORDS sets another number of records (for a quick run).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <lmdb.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "database/blck.h"
#include "database/cursor.h"
#include "database/dbrecord.h"
#include "database/indexwrappers.h"
#include "database/indx.h"
#include "database/records.h"
#include "hvtest.h"

/* The library's internal switch of the rollback journal (0 off, 1 unflushed, 2 flushed). */
extern "C" void BlckSetJournalMode(int32_t mode);

namespace {

// The format, the field list and MediaO describe the same five members in the same order: s for
// the two strings, i for the three integers. A member added to one must be added to the others at
// the same place. In the field list commas part the fields and semicolons part a field's
// attributes.
constexpr uint32_t kMediaMagic = 0xcffe0201u;
constexpr char kMediaFormat[] = "s;i;i;i;s;";
constexpr char kMediaFields[] = "Barcode;index;unique;case sensitive,Status,Mid;index,Id;index,Extension";

// Rows reach the library as this plain struct, whose member order and types must follow
// kMediaFormat, since objects are created with its size and that format.
struct MediaO {
    char* barcode;
    int32_t status;
    int32_t mid;
    int32_t id;
    char* extension;
};

// The row in a form that belongs to no engine; each benchmark turns it into its own. It has no id:
// the SQLite and LMDB loops count ids from 1 in insertion order.
struct Row {
    std::string barcode;
    int32_t status;
    int32_t mid;
    std::string extension;
};

// atoi gives 0 for text that is no number, so an unset variable, "abc", "0" and "-5" all lead to
// the million, while "2000" gives 2000.
int records() {
    const char* text = getenv("HV_DB_BENCH_RECORDS");
    int n = text != nullptr ? atoi(text) : 0;
    return n > 0 ? n : 1000000;
}

/* The process context starts after the temporary home is set, so the databases go there. */
struct Start {
    // Declared first, so it is constructed before the constructor's body starts the context and
    // destroyed after the row vectors.
    hvtest::TempHome home;
    std::vector<Row> sorted; /* barcodes ascending: sequential inserts */
    std::vector<Row> shuffled;
    std::vector<std::string> probes; /* barcodes to look up, in random order */
    Start() {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_ALWAYS);
        int n = records();
        // A fixed seed, so that repeated runs with the same record count get the same rows,
        // shuffle and probes, and their rates can be compared.
        std::mt19937 random(1226);
        for (int i = 0; i < n; i++) {
            char barcode[24];
            // Zero-padded to eight digits, so that string order is number order: BC00000003,
            // BC00000010, BC00000017. A million rows end at BC06999996; beyond 14,285,714 rows a
            // ninth digit would appear and "sorted" would no longer be ascending as strings.
            snprintf(barcode, sizeof barcode, "BC%08d", i * 7 + 3);
            // Mids fall in 0 to 19999, so a million rows put about 50 on each mid, which makes
            // that index truly non-unique. Extensions of 8 to 31 characters vary the record size.
            sorted.push_back(
                {barcode, i % 5, int32_t(random() % 20000), std::string(8 + random() % 24, 'x')});
        }
        shuffled = sorted;
        std::shuffle(shuffled.begin(), shuffled.end(), random);
        // Drawn from the stored barcodes, repeats allowed, so every look-up has a row to find. The
        // look-up loops go round this list when they run more than 100,000 iterations.
        for (int i = 0; i < 100000; i++)
            probes.push_back(sorted[random() % sorted.size()].barcode);
    }
};

// Built on the first call rather than at program start. The benchmarks that need it call it ahead
// of their timed loop, so making the rows is not measured.
Start& start() {
    static Start s;
    return s;
}

std::string scratch(const char* leaf) {
    return start().home.path() + "/" + leaf;
}

/* ---- this library ---- */

struct Hv6 {
    // Both null means nothing is open. The table is released before its database is closed, in
    // build() as in BM_Hv6InsertJournal.
    IndxDatabaseO* db = nullptr;
    IndxTableO* table = nullptr;
};

// These stay open after their insert benchmark. The look-up and the walks read gRandom, and build
// it themselves if it has no table yet.
Hv6 gSequential, gRandom;

// Makes a pool object with its own copies of both strings, so the Row stays untouched. The caller
// owns the object and ends it with ObjRelease. The id is not set here.
MediaO* media(const Row& row) {
    MediaO* m = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&m), int32_t(sizeof(MediaO)), kMediaMagic, kMediaFormat,
                      nullptr, MemGetDefaultPoolId());
    m->barcode = StrDuplicateIntoPool(row.barcode.c_str(), MemGetDefaultPoolId());
    m->status = row.status;
    m->mid = row.mid;
    m->extension = StrDuplicateIntoPool(row.extension.c_str(), MemGetDefaultPoolId());
    return m;
}

// Loads the rows into a new database and leaves it open in "into". What "into" held before is
// closed first, so the same variable can be built again in the next iteration. False comes back at
// the first row that is refused, with the rows before it already added.
bool build(Hv6& into, const char* name, const std::vector<Row>& rows) {
    if (into.db != nullptr) {
        IndxReleaseTable(&into.table);
        IndxCloseDatabase(&into.db);
    }
    // Without this a second build would add the same barcodes to an index that is declared unique
    // and already holds them.
    std::filesystem::remove_all(start().home.path() + "/db/" + name);
    if (!IndxOpenDatabase(&into.db, name, nullptr) ||
        !IndxOpenTableInternal(&into.table, into.db, "Media", "Media", kMediaMagic, kMediaFormat,
                               kMediaFields, 0, INDX_VERSION_ANY))
        return false;
    for (const Row& row : rows) {
        MediaO* m = media(row);
        int32_t ok = IndxAddObjectToTable(nullptr, into.table, m);
        // Released before the result is tested, so that the failing path frees the object too.
        ObjRelease(&m);
        if (!ok)
            return false;
    }
    return true;
}

// Reads a little-endian 32-bit number byte by byte, so the offset needs no alignment. Each byte is
// widened to unsigned before its shift, since a top byte of 0x80 or more would not fit a signed
// int. Bytes 10 27 00 00 give 10000, and four FF bytes give -1, which treeCounters takes as "no
// block".
int32_t word(const unsigned char* node, int32_t at) {
    return int32_t(uint32_t(node[at]) | uint32_t(node[at + 1]) << 8 | uint32_t(node[at + 2]) << 16 |
                   uint32_t(node[at + 3]) << 24);
}

/* Depth of a field's tree, its node count and how full its leaves are (entries and heap). */
void treeCounters(benchmark::State& state, IndxTableO* table, const char* fieldName) {
    // Goes through the tree level by level, from the root down: along one level by the sibling
    // link at offset 4, then down through the first child found on that level. A field that the
    // table lacks adds no counters.
    IndxFieldO* field = nullptr;
    if (!IndxGetField(&field, table, fieldName))
        return;
    int64_t nodes = 0, leaves = 0, leafBytes = 0;
    int32_t first = field->root;
    for (int32_t level = 1; level <= field->depth && first >= 0; level++) {
        int32_t next = -1;
        for (int32_t block = first; block >= 0;) {
            void* data = nullptr;
            // A block that cannot be read ends the walk of its level, so the counters then cover
            // just the nodes reached.
            if (!BlckGetBlock(&data, table->indexFile, block))
                break;
            const auto* node = static_cast<const unsigned char*>(data);
            int32_t count = word(node, 20);
            nodes++;
            // Taken once a level, from the first node that has entries; an empty node at the left
            // edge is passed over. Leaves are left out, as there is no level below them.
            if (next < 0 && count > 0 && level < field->depth)
                next = word(node, 28 + 12); /* child of entry 0 */
            if (level == field->depth) {
                // The word at offset 8 of the last entry serves as the size of the heap in use.
                // With 100 entries the last one starts at 28 + 16 * 99 = 1612, so the word is read
                // at 1620. If it holds 2400, the leaf counts 28 + 1600 + 2400 = 4028 bytes, about
                // 24.6 % of 16384.
                int32_t heap = word(node, 16) && count > 0 ? word(node, 28 + 16 * (count - 1) + 8) : 0;
                leaves++;
                leafBytes += 28 + 16 * count + heap;
            }
            // The link is read before the back-out below, because "node" points into the block
            // that was fetched and is not used after it. Backing out every 256 nodes keeps a long
            // level from piling up fetched blocks.
            block = word(node, 4);
            if (nodes % 256 == 0)
                BlckBackoutAll(table->indexFile);
        }
        BlckBackoutAll(table->indexFile);
        first = next;
    }
    std::string prefix = fieldName;
    state.counters[prefix + "_depth"] = field->depth;
    state.counters[prefix + "_nodes"] = double(nodes);
    // An average over all leaves of the level; the test avoids a division by zero when no leaf was
    // reached.
    state.counters[prefix + "_leaf_fill_%"] =
        leaves > 0 ? 100.0 * double(leafBytes) / double(leaves * 16384) : 0;
    ObjRelease(&field);
}

/* The read and write system calls of this process so far (syscr, syscw of /proc/self/io). */
void ioCalls(int64_t* reads, int64_t* writes) {
    *reads = *writes = 0;
    // If the file cannot be opened both counts stay 0, and the per-insert figures made from them
    // come out as 0 as well.
    FILE* f = fopen("/proc/self/io", "r");
    if (f == nullptr)
        return;
    char key[64];
    long long value = 0;
    // At most 63 characters go into the key, which leaves room for its terminator. The newline in
    // the format skips the line's end; without it the next key would begin with that newline and
    // match neither name, as a bracket conversion skips no white space.
    while (fscanf(f, "%63[^:]: %lld\n", key, &value) == 2) {
        if (strcmp(key, "syscr") == 0)
            *reads = value;
        else if (strcmp(key, "syscw") == 0)
            *writes = value;
    }
    fclose(f);
}

/* The million inserts run with the journal off, as SQLite's reference does. */
void insertBench(benchmark::State& state, Hv6& into, const char* name, const std::vector<Row>& rows) {
    // The mode is set before build() opens the database, so creation and inserts both run under
    // it.
    BlckSetJournalMode(0);
    int64_t r0, w0, r1, w1;
    ioCalls(&r0, &w0);
    for (auto _ : state)
        if (!build(into, name, rows))
            state.SkipWithError("insert failed");
    // Taken before treeCounters, whose own block reads would otherwise count as reads of the
    // inserts. Opening the database is included, but spread over all rows.
    ioCalls(&r1, &w1);
    // Puts the default back for benchmarks that set no mode themselves.
    BlckSetJournalMode(2);
    double n = double(state.iterations()) * double(rows.size());
    state.SetItemsProcessed(int64_t(n));
    state.counters["reads_per_insert"] = double(r1 - r0) / n;
    state.counters["writes_per_insert"] = double(w1 - w0) / n;
    for (const char* field : {"Barcode", "Mid", "Id"})
        treeCounters(state, into.table, field);
}

void BM_Hv6InsertSequential(benchmark::State& state) {
    insertBench(state, gSequential, "Sequential", start().sorted);
}
// One iteration is a whole load of the table, so repeating it would only cost time.
BENCHMARK(BM_Hv6InsertSequential)->Iterations(1)->Unit(benchmark::kMillisecond);

double gReadsPerInsert = 0, gWritesPerInsert = 0; /* of the last random inserts */

void BM_Hv6InsertRandom(benchmark::State& state) {
    insertBench(state, gRandom, "Random", start().shuffled);
    // Handed on to BM_Hv6CacheRuleFloor, which therefore has to run after this one.
    gReadsPerInsert = state.counters["reads_per_insert"];
    gWritesPerInsert = state.counters["writes_per_insert"];
}
BENCHMARK(BM_Hv6InsertRandom)->Iterations(1)->Unit(benchmark::kMillisecond);

/* What the rule that the block cache empties after each operation leaves as the best an insert
 * can do: the reads and writes per insert that the random inserts above made, and nothing
 * else, as whole blocks of a file of a few blocks, so that every one is in the page cache and
 * in the processor's caches. Its rows/s is the ceiling of inserts under that rule. */
void BM_Hv6CacheRuleFloor(benchmark::State& state) {
    // Zero also means that the system call counts could not be read; with no calls to replay there
    // is no floor to measure.
    if (gReadsPerInsert <= 0 || gWritesPerInsert <= 0) {
        state.SkipWithError("the random inserts did not run");
        return;
    }
    constexpr int64_t kBlocks = 8;
    const std::string path = scratch("floor.blocks");
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    std::vector<char> block(BLCK_BLOCK_SIZE, 'b');
    for (int64_t b = 0; fd >= 0 && b < kBlocks; b++)
        if (pwrite(fd, block.data(), block.size(), off_t(b * BLCK_BLOCK_SIZE)) != ssize_t(block.size()))
            break;
    if (fd < 0) {
        state.SkipWithError("no scratch file");
        return;
    }
    const auto rows = int64_t(start().shuffled.size());
    double reads = 0, writes = 0;
    int64_t at = 0;
    for (auto _ : state) {
        for (int64_t row = 0; row < rows; row++) {
            // The fraction is carried from row to row, so the average is kept though calls are
            // whole. At 2.4 reads an insert the first three rows make 2, 2 and 3 reads, leaving
            // 0.2 for the fourth.
            for (reads += gReadsPerInsert; reads >= 1; reads -= 1)
                benchmark::DoNotOptimize(
                    pread(fd, block.data(), block.size(), off_t(at++ % kBlocks * BLCK_BLOCK_SIZE)));
            for (writes += gWritesPerInsert; writes >= 1; writes -= 1)
                benchmark::DoNotOptimize(
                    pwrite(fd, block.data(), block.size(), off_t(at++ % kBlocks * BLCK_BLOCK_SIZE)));
        }
    }
    close(fd);
    unlink(path.c_str());
    state.SetItemsProcessed(int64_t(state.iterations()) * rows);
    state.counters["reads_per_insert"] = gReadsPerInsert;
    state.counters["writes_per_insert"] = gWritesPerInsert;
}
BENCHMARK(BM_Hv6CacheRuleFloor)->Iterations(1)->Unit(benchmark::kMillisecond);

/* Inserts of the random rows with the journal off, written but not flushed, and flushed to
 * disk (the default): the journal's cost per insert, and the reads and writes per insert.
 * The flushed case runs on fewer rows (each insert waits for the disk), as does SQLite's
 * flushed reference below (rollback journal, synchronous full, one transaction per row). */
void BM_Hv6InsertJournal(benchmark::State& state) {
    int32_t mode = int32_t(state.range(0));
    const std::vector<Row>& all = start().shuffled;
    // The smaller of the two sizes counts: with 1000 records set, all three modes run on 1000
    // rows.
    std::vector<Row> rows(all.begin(),
                          all.begin() + long(std::min<size_t>(all.size(), mode == 2 ? 5000 : 200000)));
    // A database of its own, closed at the end, so that gRandom keeps its full set of rows for the
    // look-ups and walks.
    Hv6 table;
    BlckSetJournalMode(mode);
    int64_t r0, w0, r1, w1;
    ioCalls(&r0, &w0);
    for (auto _ : state)
        if (!build(table, "Journal", rows))
            state.SkipWithError("insert failed");
    ioCalls(&r1, &w1);
    BlckSetJournalMode(2);
    double n = double(state.iterations()) * double(rows.size());
    state.SetItemsProcessed(int64_t(n));
    state.counters["reads_per_insert"] = double(r1 - r0) / n;
    state.counters["writes_per_insert"] = double(w1 - w0) / n;
    state.counters["rows"] = double(rows.size());
    IndxReleaseTable(&table.table);
    IndxCloseDatabase(&table.db);
}
BENCHMARK(BM_Hv6InsertJournal)->Arg(0)->Arg(1)->Arg(2)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_Hv6Lookup(benchmark::State& state) {
    // Only needed when the random inserts were filtered out of the run; it happens before the
    // timed loop.
    if (gRandom.table == nullptr && !build(gRandom, "Random", start().shuffled))
        state.SkipWithError("build failed");
    const auto& probes = start().probes;
    size_t i = 0;
    for (auto _ : state) {
        // Making the key object and releasing it and the found object are part of the measured
        // time, as a caller has to pay for them too.
        ObjStringO* value = ObjStringNew(probes[i++ % probes.size()].c_str());
        void* object = nullptr;
        if (!IndxGetObjectFromTable(&object, gRandom.table, "Barcode", 0, value))
            state.SkipWithError("look-up failed");
        ObjRelease(&object);
        ObjRelease(&value);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_Hv6Lookup);

void walkBench(benchmark::State& state, const char* fieldName) {
    if (gRandom.table == nullptr && !build(gRandom, "Random", start().shuffled))
        state.SkipWithError("build failed");
    int64_t walked = 0;
    for (auto _ : state) {
        IndxCursorO* cursor = nullptr;
        IndxGetFieldCursor(&cursor, gRandom.table, fieldName);
        // The record is fetched at every key, so that the walk costs index and data access, like
        // the full rows the other engines read. Keys are what is counted: two passes over a
        // million rows report two million items.
        for (int32_t r = IndxFirstKey(cursor); r == INDX_RESULT_FOUND; r = IndxNextKey(cursor)) {
            DbRecordO* record = nullptr;
            if (IndxGetRecordAtCursor(&record, cursor))
                ObjRelease(&record);
            walked++;
        }
        IndxReleaseCursor(&cursor);
    }
    state.SetItemsProcessed(walked);
}

void BM_Hv6WalkBarcode(benchmark::State& state) {
    walkBench(state, "Barcode");
}
BENCHMARK(BM_Hv6WalkBarcode)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_Hv6WalkMid(benchmark::State& state) {
    walkBench(state, "Mid");
}
BENCHMARK(BM_Hv6WalkMid)->Iterations(2)->Unit(benchmark::kMillisecond);

/* ---- SQLite ---- */

sqlite3* gSqlite = nullptr;

// Runs one or more statements and stops at the first that fails. The message is allocated by
// SQLite, so sqlite3_free must release it; the benchmark itself goes on.
void sqliteExec(const char* sql) {
    char* error = nullptr;
    if (sqlite3_exec(gSqlite, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        fprintf(stderr, "sqlite: %s\n", error);
        sqlite3_free(error);
    }
}

void BM_SqliteInsertRandom(benchmark::State& state) {
    const auto& rows = start().shuffled;
    for (auto _ : state) {
        // The old file is closed before it is removed. The last connection stays open in gSqlite
        // for the look-up and the walks.
        if (gSqlite != nullptr)
            sqlite3_close(gSqlite);
        std::string path = scratch("media.sqlite");
        std::filesystem::remove(path);
        sqlite3_open(path.c_str(), &gSqlite);
        // UNIQUE makes an index on barcode, and an INTEGER PRIMARY KEY is the table's own row key,
        // so with media_mid there are the same three ways in as in the Media table.
        sqliteExec(
            "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
            "CREATE TABLE media(barcode TEXT UNIQUE, status INTEGER, mid INTEGER, id INTEGER PRIMARY KEY,"
            " extension TEXT); CREATE INDEX media_mid ON media(mid);");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(gSqlite, "INSERT INTO media VALUES(?, ?, ?, ?, ?)", -1, &insert, nullptr);
        int32_t id = 0;
        // No BEGIN surrounds the loop, so each insert is a transaction of its own, as each add is
        // a separate operation in build().
        for (const Row& row : rows) {
            // SQLITE_STATIC makes SQLite use the string where it lies, without a copy. The row
            // outlives the step, and the next row binds new pointers before the statement runs
            // again.
            sqlite3_bind_text(insert, 1, row.barcode.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(insert, 2, row.status);
            sqlite3_bind_int(insert, 3, row.mid);
            sqlite3_bind_int(insert, 4, ++id);
            sqlite3_bind_text(insert, 5, row.extension.c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError("sqlite insert failed");
            // A statement that has been stepped must be reset before new values can be bound to
            // it.
            sqlite3_reset(insert);
        }
        // Has to come before the connection is closed: sqlite3_close refuses while a statement is
        // still open.
        sqlite3_finalize(insert);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rows.size()));
}
BENCHMARK(BM_SqliteInsertRandom)->Iterations(1)->Unit(benchmark::kMillisecond);

/* SQLite with its rollback journal flushed, one transaction per row: the reference of the
 * flushed journal above, on as many rows. */
void BM_SqliteInsertFlushed(benchmark::State& state) {
    const std::vector<Row>& all = start().shuffled;
    // The 5000 must stay equal to the count that BM_Hv6InsertJournal uses for mode 2, or the two
    // flushed rates would be taken over tables of different size.
    std::vector<Row> rows(all.begin(), all.begin() + long(std::min<size_t>(all.size(), 5000)));
    for (auto _ : state) {
        std::string path = scratch("flushed.sqlite");
        std::filesystem::remove(path);
        sqlite3* db = nullptr;
        sqlite3_open(path.c_str(), &db);
        sqlite3_exec(db,
                     "PRAGMA journal_mode=DELETE; PRAGMA synchronous=FULL;"
                     "CREATE TABLE media(barcode TEXT UNIQUE, status INTEGER, mid INTEGER,"
                     " id INTEGER PRIMARY KEY, extension TEXT); CREATE INDEX media_mid ON media(mid);",
                     nullptr, nullptr, nullptr);
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO media VALUES(?, ?, ?, ?, ?)", -1, &insert, nullptr);
        int id = 0;
        for (const Row& row : rows) {
            sqlite3_bind_text(insert, 1, row.barcode.c_str(), -1, SQLITE_STATIC);
            sqlite3_bind_int(insert, 2, row.status);
            sqlite3_bind_int(insert, 3, row.mid);
            sqlite3_bind_int(insert, 4, ++id);
            sqlite3_bind_text(insert, 5, row.extension.c_str(), -1, SQLITE_STATIC);
            if (sqlite3_step(insert) != SQLITE_DONE)
                state.SkipWithError("sqlite insert failed");
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        sqlite3_close(db);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rows.size()));
    state.counters["rows"] = double(rows.size());
}
BENCHMARK(BM_SqliteInsertFlushed)->Iterations(1)->Unit(benchmark::kMillisecond);

// Relies on the filled database that BM_SqliteInsertRandom leaves in gSqlite.
void BM_SqliteLookup(benchmark::State& state) {
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(gSqlite, "SELECT * FROM media WHERE barcode = ?", -1, &select, nullptr);
    const auto& probes = start().probes;
    size_t i = 0;
    for (auto _ : state) {
        sqlite3_bind_text(select, 1, probes[i++ % probes.size()].c_str(), -1, SQLITE_STATIC);
        if (sqlite3_step(select) != SQLITE_ROW)
            state.SkipWithError("sqlite look-up failed");
        // Columns count from 0, so 4 is the extension. Its pointer is valid only until the reset,
        // hence the order.
        benchmark::DoNotOptimize(sqlite3_column_text(select, 4));
        sqlite3_reset(select);
    }
    sqlite3_finalize(select);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_SqliteLookup);

// Steps through all rows in the order the SQL asks for and touches the last column of each. The
// statement is prepared anew in each pass, as walkBench opens a new cursor.
void sqliteWalk(benchmark::State& state, const char* sql) {
    int64_t walked = 0;
    for (auto _ : state) {
        sqlite3_stmt* select = nullptr;
        sqlite3_prepare_v2(gSqlite, sql, -1, &select, nullptr);
        while (sqlite3_step(select) == SQLITE_ROW) {
            benchmark::DoNotOptimize(sqlite3_column_text(select, 4));
            walked++;
        }
        sqlite3_finalize(select);
    }
    state.SetItemsProcessed(walked);
}

void BM_SqliteWalkBarcode(benchmark::State& state) {
    sqliteWalk(state, "SELECT * FROM media ORDER BY barcode");
}
BENCHMARK(BM_SqliteWalkBarcode)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_SqliteWalkMid(benchmark::State& state) {
    sqliteWalk(state, "SELECT * FROM media ORDER BY mid");
}
BENCHMARK(BM_SqliteWalkMid)->Iterations(2)->Unit(benchmark::kMillisecond);

/* ---- LMDB: records by id, and two secondary databases (barcode -> id, mid -> ids) ---- */

MDB_env* gEnv = nullptr;
// Set by the insert benchmark and valid as long as its environment is open; the look-up and walks
// use them without opening the databases again.
MDB_dbi gRecords, gBarcodes, gMids;

// LMDB compares keys as bytes from the front, so the highest byte must come first. 255 becomes 00
// 00 00 FF and 258 becomes 00 00 01 02, in the right order; little-endian they would be FF 00 00
// 00 and 02 01 00 00, the wrong way round.
void bigEndian(unsigned char* out, uint32_t value) {
    out[0] = uint8_t(value >> 24);
    out[1] = uint8_t(value >> 16);
    out[2] = uint8_t(value >> 8);
    out[3] = uint8_t(value);
}

// Status and mid take 8 bytes, then come the barcode, a zero byte as separator and the extension:
// 8 + 10 + 1 + 8 = 27 bytes for the shortest. The id is left out, being the key.
std::string packed(const Row& row) {
    std::string bytes(8, '\0');
    memcpy(&bytes[0], &row.status, 4);
    memcpy(&bytes[4], &row.mid, 4);
    return bytes + row.barcode + '\0' + row.extension;
}

void BM_LmdbInsertRandom(benchmark::State& state) {
    const auto& rows = start().shuffled;
    for (auto _ : state) {
        if (gEnv != nullptr)
            mdb_env_close(gEnv);
        std::string path = scratch("media.lmdb");
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
        mdb_env_create(&gEnv);
        // The limit must cover the three named databases and, like the map size, is set before the
        // environment is opened. The map size caps the data at 8 GiB; a put beyond that fails.
        mdb_env_set_maxdbs(gEnv, 4);
        mdb_env_set_mapsize(gEnv, size_t(8) << 30);
        mdb_env_open(gEnv, path.c_str(), MDB_NOSYNC | MDB_NOMETASYNC, 0644);
        MDB_txn* txn = nullptr;
        mdb_txn_begin(gEnv, nullptr, 0, &txn);
        mdb_dbi_open(txn, "records", MDB_CREATE, &gRecords);
        mdb_dbi_open(txn, "barcodes", MDB_CREATE, &gBarcodes);
        // MDB_DUPSORT lets one mid hold many ids, kept in ascending order.
        mdb_dbi_open(txn, "mids", MDB_CREATE | MDB_DUPSORT, &gMids);
        mdb_txn_commit(txn);
        uint32_t id = 0;
        for (const Row& row : rows) {
            unsigned char idKey[4], midKey[4];
            bigEndian(idKey, ++id);
            // Flipping the sign bit puts negative numbers before positive ones in byte order: -1
            // becomes 7FFFFFFF, 0 becomes 80000000 and 5 becomes 80000005.
            bigEndian(midKey, uint32_t(row.mid) ^ 0x80000000u);
            std::string value = packed(row);
            MDB_val k{4, idKey}, v{value.size(), value.data()};
            MDB_val b{row.barcode.size(), const_cast<char*>(row.barcode.data())}, i{4, idKey}, m{4, midKey};
            // One write transaction a row, to match the other engines' insert loops.
            mdb_txn_begin(gEnv, nullptr, 0, &txn);
            int rc = mdb_put(txn, gRecords, &k, &v, 0);
            // After a failed put the later ones are skipped and the commit is not tried.
            // MDB_NOOVERWRITE refuses a barcode that is already there, which stands in for the
            // unique index.
            rc = rc ? rc : mdb_put(txn, gBarcodes, &b, &i, MDB_NOOVERWRITE);
            rc = rc ? rc : mdb_put(txn, gMids, &m, &i, 0);
            if (rc != 0 || mdb_txn_commit(txn) != 0)
                state.SkipWithError("lmdb insert failed");
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(rows.size()));
}
BENCHMARK(BM_LmdbInsertRandom)->Iterations(1)->Unit(benchmark::kMillisecond);

void BM_LmdbLookup(benchmark::State& state) {
    MDB_txn* txn = nullptr;
    mdb_txn_begin(gEnv, nullptr, MDB_RDONLY, &txn);
    const auto& probes = start().probes;
    size_t n = 0;
    for (auto _ : state) {
        const std::string& barcode = probes[n++ % probes.size()];
        MDB_val b{barcode.size(), const_cast<char*>(barcode.data())}, id, record;
        // Two steps: the barcode gives the id, and the id bytes, still lying in the map, serve
        // directly as the key of the record. Both stay valid because the read transaction spans
        // the whole loop.
        if (mdb_get(txn, gBarcodes, &b, &id) != 0 || mdb_get(txn, gRecords, &id, &record) != 0)
            state.SkipWithError("lmdb look-up failed");
        benchmark::DoNotOptimize(record.mv_data);
    }
    mdb_txn_abort(txn);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_LmdbLookup);

void lmdbWalk(benchmark::State& state, MDB_dbi index) {
    int64_t walked = 0;
    for (auto _ : state) {
        MDB_txn* txn = nullptr;
        MDB_cursor* cursor = nullptr;
        mdb_txn_begin(gEnv, nullptr, MDB_RDONLY, &txn);
        mdb_cursor_open(txn, index, &cursor);
        MDB_val key, id, record;
        // MDB_NEXT also visits each duplicate of a key, so a mid with 50 ids gives 50 steps, each
        // with its own fetch from gRecords. The loop ends on the first non-zero code, which at the
        // end of the data is MDB_NOTFOUND.
        for (int rc = mdb_cursor_get(cursor, &key, &id, MDB_FIRST); rc == 0;
             rc = mdb_cursor_get(cursor, &key, &id, MDB_NEXT)) {
            mdb_get(txn, gRecords, &id, &record);
            benchmark::DoNotOptimize(record.mv_data);
            walked++;
        }
        // A cursor of a read-only transaction is not closed by the abort, so it needs its own
        // close.
        mdb_cursor_close(cursor);
        mdb_txn_abort(txn);
    }
    state.SetItemsProcessed(walked);
}

void BM_LmdbWalkBarcode(benchmark::State& state) {
    lmdbWalk(state, gBarcodes);
}
BENCHMARK(BM_LmdbWalkBarcode)->Iterations(2)->Unit(benchmark::kMillisecond);

void BM_LmdbWalkMid(benchmark::State& state) {
    lmdbWalk(state, gMids);
}
BENCHMARK(BM_LmdbWalkMid)->Iterations(2)->Unit(benchmark::kMillisecond);

} // namespace
