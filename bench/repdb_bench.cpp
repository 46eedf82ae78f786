// The reports database manager's table store: 100,000 ascending records stored into an empty
// indexed table (direct appends, one file of 1,000 records after another) and 1,000 random
// records stored into a table of 100 full files (merges), next to dd writing the same bytes
// and a sqlite3 bulk insert of the same rows into an INTEGER PRIMARY KEY table.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/strbase.h"
#include "hvtest.h"
#include "reports/repfields.h"
#include "reports/repsrecs.h"
#include "reports/repvalues.h"
#include "repdbmanager/rdbfiles.h"
#include "repdbmanager/rdbstore.h"
#include "repdbmanager/repdbmngr.h"

namespace {

// Encodes all records once, in the shared Rows, so that the benchmarks time the storing and not
// the encoding. The storage layer is set up through process-wide calls, so a Store object stands
// for that state: its constructor points the layer at an empty directory, its destructor shuts it
// down, and one must be gone before the next is made. store() runs one begin, store and end
// sequence, and the two storage benchmarks pause the clock around everything else. The dd and
// sqlite3 benchmarks run outside programs on comparable data.
int32_t clock(int32_t* out) {
    *out = 1700000000;
    return 1;
}

int32_t noRegistration(ListO*, const char*) {
    return 1;
}

RepFieldO* field(const char* name, int32_t type, bool primary) {
    RepFieldO* f = nullptr;
    ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId());
    f->name = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    f->niceName = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    f->type = type;
    // Ten characters hold the longest name stored here, "row" and six digits, which is 9.
    f->characters = 10;
    f->nameLength = int32_t(strlen(name));
    f->primaryIndex = primary;
    return f;
}

ListO* fields() {
    ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    RepFieldO* id = field("ID", REP_TYPE_INTEGER, true);
    ListPushLastItem(list, &id);
    RepFieldO* name = field("NAME", REP_TYPE_STRING, false);
    ListPushLastItem(list, &name);
    return list;
}

// Walks the format and the blank record's values in step, so the record must hold one value per
// field in the format's order. Id 10 becomes the integer 10 and the string "row10".
std::string image(ListO* format, int32_t id) {
    RepRecordO* record = RepMakeBlankRecord(format, REP_STATE_NORMAL);
    ListNodeO* value = record->values->first;
    for (ListNodeO* node = format->first; node != nullptr; node = node->next, value = value->next) {
        auto* f = static_cast<RepRecordFieldO*>(value->item);
        // The blank record's own value goes first, since the encoding below puts a new object in
        // the same pointer.
        ObjRelease(&f->value);
        const int32_t type = static_cast<RepFieldO*>(node->item)->type;
        RepEncodeData(&f->value,
                      (type == REP_TYPE_INTEGER ? std::to_string(id) : "row" + std::to_string(id)).c_str(),
                      type);
        f->state = REP_STATE_NORMAL;
    }
    // The index is the id, low byte first: 999990 is 0xF4236 and gives 36 42 0F 00.
    uint8_t index[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
    void* bytes = nullptr;
    int32_t size = 0;
    RepSRecordsRecordBytes(&bytes, &size, record, index);
    // Copied by size, because the bytes contain zeros that would end a C string.
    std::string out(static_cast<char*>(bytes), size_t(size));
    MemFree(&bytes);
    ObjRelease(&record);
    return out;
}

/* a fresh store in its own home */
struct Store {
    Store() {
        // Parents come first, as mkdir makes one level at a time.
        mkdir(home.file("reports").c_str(), 0755);
        mkdir(home.file("reports/dbmgr").c_str(), 0755);
        mkdir(home.file("reports/dbmgr/tables").c_str(), 0755);
        RDBSetDatabaseDir(home.file("reports/dbmgr").c_str());
        RDBSetTimeSource(clock);
        RDBSetTableRegistrar(noRegistration);
        RDBStorageInit();
        RDBSetRecordsPerStorageFile(1000);
    }
    // The body runs before the member home is destroyed, so the storage is shut down while its
    // directory is still there.
    ~Store() { RDBStorageShutdown(); }
    hvtest::TempHome home;
};

// True means the run began and was ended; the results of single records are not part of it.
bool store(ListO* format, const std::vector<std::string>& images) {
    RdbStoringContextO* run = nullptr;
    if (RDBBeginRecordStorage(&run, "Bench", format) != 1)
        return false;
    for (const std::string& i : images)
        RDBStoreRecord(run, i.data(), int32_t(i.size()));
    RDBEndRecordStorage(&run);
    return true;
}

struct Rows {
    Rows() {
        ContextInitialize();
        format = fields();
        // Ids run 0, 10, 20 up to 999990, leaving gaps of nine for the scattered records to fall
        // into.
        for (int32_t id = 0; id < 100000; id++)
            ascending.push_back(image(format, id * 10));
        // A fixed seed gives the same ids on each run. They may repeat, and one that is a multiple
        // of 10 meets an id already in the full table.
        std::mt19937 random(7);
        std::vector<int32_t> ids;
        for (int i = 0; i < 1000; i++)
            ids.push_back(int32_t(random() % 1000000));
        std::sort(ids.begin(), ids.end());
        for (int32_t id : ids)
            scattered.push_back(image(format, id));
        for (const std::string& i : ascending)
            bytes += i.size();
    }
    ListO* format = nullptr;
    std::vector<std::string> ascending;
    std::vector<std::string> scattered;
    size_t bytes = 0;
};

// Built on first use; the benchmarks call it ahead of their loops, so the building is not timed.
Rows& rows() {
    static Rows r;
    return r;
}

void BM_StoreAscending100k(benchmark::State& state) {
    Rows& r = rows();
    for (auto _ : state) {
        state.PauseTiming();
        {
            // The inner scope makes the Store's construction and destruction both fall in paused
            // time.
            Store s;
            state.ResumeTiming();
            if (!store(r.format, r.ascending))
                state.SkipWithError("the run did not start");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(r.bytes));
}
BENCHMARK(BM_StoreAscending100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_StoreRandom1kInto100FullFiles(benchmark::State& state) {
    Rows& r = rows();
    for (auto _ : state) {
        state.PauseTiming();
        {
            Store s;
            // Fills the table while the clock is stopped, so only the scattered run below is
            // measured.
            store(r.format, r.ascending);
            state.ResumeTiming();
            if (!store(r.format, r.scattered))
                state.SkipWithError("the run did not start");
            state.PauseTiming();
        }
        state.ResumeTiming();
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 1000);
}
BENCHMARK(BM_StoreRandom1kInto100FullFiles)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_DdSameBytes(benchmark::State& state) {
    Rows& r = rows();
    hvtest::TempHome home;
    // Rounded up to whole 64 KB blocks: 65537 bytes would give 2. The rate is still worked out
    // from the exact byte count.
    const std::string count = std::to_string((r.bytes + 65535) / 65536);
    for (auto _ : state)
        hvtest::RunProgram("/bin/dd", {"if=/dev/zero", "of=" + home.file("dd.out"), "bs=64k",
                                       "count=" + count, "conv=fsync", "status=none"});
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(r.bytes));
}
// Wall-clock time is needed here because the work is done in a child process, whose CPU time is
// not this thread's.
BENCHMARK(BM_DdSameBytes)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_Sqlite3BulkInsert100k(benchmark::State& state) {
    hvtest::TempHome home;
    // One transaction holds all the inserts, so sqlite3 commits once and not once per row.
    std::string sql = "create table t(id INTEGER PRIMARY KEY, name text);\nbegin;\n";
    for (int32_t id = 0; id < 100000; id++)
        sql +=
            "insert into t values(" + std::to_string(id * 10) + ",'row" + std::to_string(id * 10) + "');\n";
    sql += "commit;\n";
    hvtest::WriteFile(home.file("rows.sql"), sql);
    for (auto _ : state) {
        // Without this the second iteration would find table t already there and its create would
        // fail.
        unlink(home.file("t.db").c_str());
        hvtest::RunProgram("/usr/bin/sqlite3", {home.file("t.db"), ".read " + home.file("rows.sql")});
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * 100000);
}
BENCHMARK(BM_Sqlite3BulkInsert100k)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

} // namespace
