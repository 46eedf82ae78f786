// Backup indexes: writing 10^6 entries and closing the index (the fix-up pass and meta-tree
// included), then finding entries path by path with a cursor; next to SQLite on the same
// rows, inserted in one transaction through a prepared statement into a table indexed on
// (parent, name), and looked up by that index one component at a time.
//
// The tree: 1,000 directories of 1,000 files each under one top directory (10^6 + 1,001
// entries). Files go under $INDEX_BENCH_DIR (default /tmp). SQLite runs with
// synchronous=OFF, as the index writer does not flush to disk either.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/strbase.h"
#include "plugin/backindx.h"
#include "plugin/backindxread.h"
#include "plugin/plgpath.h"

namespace {

constexpr int kDirs = 1000;
constexpr int kFiles = 1000;

std::string dir() {
    const char* d = getenv("INDEX_BENCH_DIR");
    return d != nullptr && *d != '\0' ? d : "/tmp";
}

std::string indexPath() {
    return dir() + "/index_bench." + std::to_string(getpid()) + ".idx";
}

std::string dbPath() {
    return dir() + "/index_bench." + std::to_string(getpid()) + ".db";
}

void ready() {
    static bool done = ContextInitialize() == 1;
    (void)done;
}

char name(char* out, const char* prefix, int n) {
    snprintf(out, 32, "%s%06d", prefix, n);
    return out[0];
}

bool writeIndex(const std::string& path) {
    BackupIndexO* index = nullptr;
    if (BackupIndexCreate(&index, path.c_str(), nullptr, nullptr) != 1)
        return false;
    char text[32];
    BackupIndexEntry e{};
    auto add = [&](int depth, const char* n, int type, int64_t end) {
        e.lDepth = depth;
        e.lType = type;
        e.lLocalStreamId = 1;
        e.llStreamEnd = end;
        e.pszName = const_cast<char*>(n);
        bool ok = BackupIndexAddEntry(index, &e) == 1;
        e.pszName = nullptr;
        return ok;
    };
    bool ok = add(0, "", 0, 0) && add(1, "top", 1, 1);
    int64_t end = 1;
    for (int d = 0; d < kDirs && ok; d++) {
        name(text, "dir", d);
        ok = add(2, text, 1, ++end);
        for (int f = 0; f < kFiles && ok; f++) {
            name(text, "file", d * kFiles + f);
            ok = add(3, text, 2, end += 4096);
        }
    }
    ok = ok && add(0, "", 0, 0);
    return BackupIndexRelease(&index) == 1 && ok;
}

void BM_IndexWriteAndClose(benchmark::State& state) {
    ready();
    std::string path = indexPath();
    for (auto _ : state) {
        if (!writeIndex(path))
            state.SkipWithError("write failed");
    }
    state.counters["entries/s"] =
        benchmark::Counter(double(kDirs) * (kFiles + 1) + 1, benchmark::Counter::kIsIterationInvariantRate);
    unlink(path.c_str());
}
BENCHMARK(BM_IndexWriteAndClose)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_IndexCursorFind(benchmark::State& state) {
    ready();
    std::string path = indexPath();
    if (!writeIndex(path)) {
        state.SkipWithError("write failed");
        return;
    }
    BackupIndexCursorO* cursor = nullptr;
    if (BackupIndexCursorCreate(&cursor, path.c_str(), nullptr) != 1) {
        state.SkipWithError("cursor failed");
        return;
    }
    std::mt19937 random(42);
    char text[32];
    PathComponentO* top = nullptr;
    PathComponentCreate(&top, "top", 0);
    int64_t found = 0;
    for (auto _ : state) {
        int d = int(random() % kDirs), f = int(random() % kFiles);
        BackupIndexCursorSetToBOI(cursor);
        PathComponentO* a = nullptr;
        PathComponentO* b = nullptr;
        name(text, "dir", d);
        PathComponentCreate(&a, text, 0);
        name(text, "file", d * kFiles + f);
        PathComponentCreate(&b, text, 0);
        found += BackupIndexCursorFindComponent(cursor, top) == 1 &&
                 BackupIndexCursorFindComponent(cursor, a) == 1 &&
                 BackupIndexCursorFindComponent(cursor, b) == 1;
        ObjRelease(&a);
        ObjRelease(&b);
    }
    if (found != int64_t(state.iterations()))
        state.SkipWithError("a path was not found");
    ObjRelease(&top);
    BackupIndexCursorRelease(&cursor);
    unlink(path.c_str());
}
BENCHMARK(BM_IndexCursorFind)->Unit(benchmark::kMicrosecond);

sqlite3* openDb(const std::string& path) {
    sqlite3* db = nullptr;
    unlink(path.c_str());
    if (sqlite3_open(path.c_str(), &db) != SQLITE_OK)
        return nullptr;
    sqlite3_exec(db, "PRAGMA synchronous=OFF;", nullptr, nullptr, nullptr);
    sqlite3_exec(db,
                 "CREATE TABLE entries(id INTEGER PRIMARY KEY, parent INTEGER, name TEXT, type INTEGER, "
                 "stream INTEGER, send INTEGER);"
                 "CREATE INDEX byname ON entries(parent, name);",
                 nullptr, nullptr, nullptr);
    return db;
}

bool fillDb(sqlite3* db) {
    sqlite3_stmt* insert = nullptr;
    if (sqlite3_prepare_v2(db,
                           "INSERT INTO entries(id, parent, name, type, stream, send) VALUES(?,?,?,?,?,?)",
                           -1, &insert, nullptr) != SQLITE_OK)
        return false;
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    char text[32];
    int64_t id = 1, end = 1;
    auto row = [&](int64_t parent, const char* n, int type) {
        sqlite3_bind_int64(insert, 1, id);
        sqlite3_bind_int64(insert, 2, parent);
        sqlite3_bind_text(insert, 3, n, -1, SQLITE_STATIC);
        sqlite3_bind_int(insert, 4, type);
        sqlite3_bind_int(insert, 5, 1);
        sqlite3_bind_int64(insert, 6, end += 4096);
        bool ok = sqlite3_step(insert) == SQLITE_DONE;
        sqlite3_reset(insert);
        return ok ? id++ : -1;
    };
    int64_t top = row(0, "top", 1);
    bool ok = top > 0;
    for (int d = 0; d < kDirs && ok; d++) {
        name(text, "dir", d);
        int64_t parent = row(top, text, 1);
        for (int f = 0; f < kFiles && ok; f++) {
            name(text, "file", d * kFiles + f);
            ok = row(parent, text, 2) > 0;
        }
    }
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_finalize(insert);
    return ok;
}

void BM_SqliteInsert(benchmark::State& state) {
    std::string path = dbPath();
    for (auto _ : state) {
        sqlite3* db = openDb(path);
        if (db == nullptr || !fillDb(db))
            state.SkipWithError("sqlite failed");
        sqlite3_close(db);
    }
    state.counters["entries/s"] =
        benchmark::Counter(double(kDirs) * (kFiles + 1) + 1, benchmark::Counter::kIsIterationInvariantRate);
    unlink(path.c_str());
}
BENCHMARK(BM_SqliteInsert)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SqliteIndexedLookup(benchmark::State& state) {
    std::string path = dbPath();
    sqlite3* db = openDb(path);
    if (db == nullptr || !fillDb(db)) {
        state.SkipWithError("sqlite failed");
        return;
    }
    sqlite3_stmt* find = nullptr;
    sqlite3_prepare_v2(db, "SELECT id FROM entries WHERE parent=? AND name=?", -1, &find, nullptr);
    auto lookup = [&](int64_t parent, const char* n) -> int64_t {
        sqlite3_bind_int64(find, 1, parent);
        sqlite3_bind_text(find, 2, n, -1, SQLITE_STATIC);
        int64_t id = sqlite3_step(find) == SQLITE_ROW ? sqlite3_column_int64(find, 0) : -1;
        sqlite3_reset(find);
        return id;
    };
    std::mt19937 random(42);
    char a[32], b[32];
    int64_t found = 0;
    for (auto _ : state) {
        int d = int(random() % kDirs), f = int(random() % kFiles);
        name(a, "dir", d);
        name(b, "file", d * kFiles + f);
        int64_t top = lookup(0, "top");
        int64_t parent = top > 0 ? lookup(top, a) : -1;
        found += parent > 0 && lookup(parent, b) > 0;
    }
    if (found != int64_t(state.iterations()))
        state.SkipWithError("a row was not found");
    sqlite3_finalize(find);
    sqlite3_close(db);
    unlink(path.c_str());
}
BENCHMARK(BM_SqliteIndexedLookup)->Unit(benchmark::kMicrosecond);

} // namespace
