// Produced-report store benchmarks: storing a report of 10^5 records (two flushed files moved
// into place) and reading it back with its records, next to dd conv=fsync writing the same
// number of bytes. Rates are records per second (items_per_second) and bytes per second.
//
// HV_REPPRODUCED_BENCH_RECORDS sets another number of records (a quick run).
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <array>
#include <string>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "hv/bytes.h"
#include "hvtest.h"
#include "reports/repclass.h"
#include "reports/repparams.h"
#include "reports/repproduced.h"
#include "reports/repvalues.h"

namespace {

// Text that atoi reads as zero or less, such as "abc", "0" or "-5", gives 100000 just like an
// unset variable, while "5000" gives 5000. It is read again at each call, so the variable must not
// change during a run: the data and the rates both depend on it.
int recordCount() {
    const char* text = getenv("HV_REPPRODUCED_BENCH_RECORDS");
    const int n = text != nullptr ? atoi(text) : 0;
    return n > 0 ? n : 100000;
}

// Stores the value pointer as given, and the callers do not release the value afterwards.
RepRecordFieldO* cell(void* value) {
    RepRecordFieldO* item = nullptr;
    ObjCreate(&item, RepRecordFieldO, REP_RECORD_FIELD_MAGIC, REP_RECORD_FIELD_FORMAT, MemGetDefaultPoolId());
    item->state = REP_STATE_NORMAL;
    item->value = value;
    return item;
}

// The process context keeps a pointer into the area member, so an object of this type must stay
// where it was built and must not be copied or moved.
struct Data {
    hvtest::TempHome home;
    std::array<unsigned char, TIME_AREA_SIZE> area{};
    RepControlO* control = nullptr;
    ListO* classes = nullptr;
    // Stays 0 until BM_Store has measured a report; BM_ReadBack and BM_DdFsync only read it.
    int64_t bytes = 0; /* size of the two files of one stored report */

    Data() {
        // The configuration and the class file are on disk before the context and the paths are
        // initialised.
        home.write("config/configure.cfg", "[Directories]\nReports=" + home.file("reports") + "\n");
        home.write("reports/classes/jobs", "select x\n");
        ContextInitialize();
        PathInitialize();
        TraceSetLevelInternal(TRACE_NORMAL);
        hv::PutLe32(area.data() + TIME_AREA_VALID_AT, 1);
        gtHvContext.process.serverTimeArea = area.data();
        classes = ListNewFromPool(REP_CLASS_INFO_MAGIC, MemGetDefaultPoolId());
        RepClassInfoO* info = nullptr;
        ObjCreate(&info, RepClassInfoO, REP_CLASS_INFO_MAGIC, REP_CLASS_INFO_FORMAT, MemGetDefaultPoolId());
        // The file name matches the class file written above, and the nice name matches the class
        // set in the parameters below.
        info->fileName = StrDuplicateIntoPool("jobs", MemGetDefaultPoolId());
        info->niceName = StrDuplicateIntoPool("Jobs", MemGetDefaultPoolId());
        ListPushLastItem(classes, &info);
        ObjCreate(&control, RepControlO, REP_CONTROL_MAGIC, REP_CONTROL_FORMAT, MemGetDefaultPoolId());
        control->params = RepParamsAlloc();
        RepParamsSetClass(control->params, "Jobs");
        RepParamsSetOutputType(control->params, 0);
        ObjCreate(&control->classTable, RepTableO, REP_TABLE_MAGIC, REP_TABLE_FORMAT, MemGetDefaultPoolId());
        control->classTable->records = ListNewFromPool(REP_RECORD_MAGIC, MemGetDefaultPoolId());
        for (int i = 0; i < recordCount(); ++i) {
            RepRecordO* record = nullptr;
            ObjCreate(&record, RepRecordO, REP_RECORD_MAGIC, REP_RECORD_FORMAT, MemGetDefaultPoolId());
            record->values = ListNewFromPool(REP_RECORD_FIELD_MAGIC, MemGetDefaultPoolId());
            // The remainder repeats the titles every 977 records: record 1000 is for client 23.
            const std::string title = "Nightly backup of client " + std::to_string(i % 977);
            // The casts give the braced list one element type, which the loop needs. The product
            // is formed in 64 bits, because record 99999 gives 10472795271, beyond the 32-bit
            // range.
            for (void* value :
                 {static_cast<void*>(ObjIntegerNew(i)), static_cast<void*>(ObjStringNew(title.c_str())),
                  static_cast<void*>(ObjInt64New(int64_t(i) * 104729))}) {
                RepRecordFieldO* item = cell(value);
                ListPushLastItem(record->values, &item);
            }
            ListPushLastItem(control->classTable->records, &record);
        }
    }
    /* Moves the domain clock on by a second per stored report, so every name is new. */
    void tick(int64_t seconds) { hv::PutLe64(area.data() + TIME_AREA_OFFSET_AT, uint64_t(-seconds * 1000)); }
};

// Built on the first call and then shared. Each benchmark calls it before its loop, so building
// the records is not timed.
Data& data() {
    static Data d;
    return d;
}

int64_t fileSize(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 ? int64_t(info.st_size) : 0;
}

// Returns the new report's name, or an empty string when storing does not return 1. The name is
// copied before its buffer is freed.
std::string storeOne(Data& d, int64_t tick) {
    // The sign is turned here and again in tick(), so tick 3 writes an offset of +3000
    // milliseconds.
    d.tick(-tick);
    char* name = nullptr;
    std::string out;
    if (RepSerialiseProducedReport(&name, "Bench", d.control, d.classes, 0) == 1)
        out = name;
    MemFree(&name);
    return out;
}

void BM_Store(benchmark::State& state) {
    Data& d = data();
    // Starts over whenever the library calls the function again, so the same ticks come back; each
    // report has been deleted by then.
    int64_t n = 0;
    for (auto _ : state) {
        const std::string name = storeOne(d, ++n);
        if (name.empty()) {
            state.SkipWithError("storing failed");
            break;
        }
        // Measuring and deleting the files is kept out of the time.
        state.PauseTiming();
        // The day directory is the eight characters after the first percent sign: "a%12345678b"
        // gives "12345678".
        const std::string day = d.home.file("reports/produced/" + name.substr(name.find('%') + 1, 8));
        d.bytes = fileSize(day + "/control/" + name) + fileSize(day + "/records/" + name);
        RepDeleteProducedReport(name.c_str());
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * recordCount());
    state.SetBytesProcessed(state.iterations() * d.bytes);
}

void BM_ReadBack(benchmark::State& state) {
    Data& d = data();
    // A tick far above the small counts of BM_Store keeps this report's name apart from those.
    const std::string name = storeOne(d, 1000000);
    for (auto _ : state) {
        RepProducedReportO* report = nullptr;
        if (RepReConstructProducedReport(&report, name.c_str(), 1) != 1) {
            state.SkipWithError("reading failed");
            break;
        }
        // Releasing the report is part of the measured time.
        ObjRelease(&report);
    }
    RepDeleteProducedReport(name.c_str());
    state.SetItemsProcessed(state.iterations() * recordCount());
    state.SetBytesProcessed(state.iterations() * d.bytes);
}

/* dd writing as many bytes as one stored report, flushed to disk */
void BM_DdFsync(benchmark::State& state) {
    Data& d = data();
    // dd refuses a block size of 0, so one byte is the least it is asked to write.
    const int64_t bytes = d.bytes > 0 ? d.bytes : 1;
    for (auto _ : state) {
        hvtest::RunResult run =
            hvtest::RunProgram("/bin/dd", {"if=/dev/zero", "of=" + d.home.file("dd.bin"),
                                           "bs=" + std::to_string(bytes), "count=1", "conv=fsync"});
        if (run.status != 0) {
            state.SkipWithError("dd failed");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * recordCount());
    state.SetBytesProcessed(state.iterations() * bytes);
}

} // namespace

// Real time is used because much of the work is waiting for the disk or, with dd, runs in a child
// process. BM_Store is registered first, since the other two take the byte count from it.
BENCHMARK(BM_Store)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_DdFsync)->Unit(benchmark::kMillisecond)->UseRealTime();
