// The scheduler's JobHistory report table over 10^5 run records (a start and an end each, one
// job), fetched from the real hvsched through the reports library as a report asks for it and
// written as CSV by the reports library, next to sqlite3 -csv selecting the same rows (job,
// instance, phase, status, start, end, run time) from a database file holding them.
//
// BM_JobHistoryCsv: one fetch of the whole table, with the fields jobdefinitionid, instanceid,
// phaseid, exitstatus, startsystime, endsystime and runtime, and its CSV file. Counter: runs
// per second.
// BM_Sqlite3Csv: the sqlite3 program started on the file, selecting and writing the same rows
// as CSV. Counter: runs per second.
//
// The fetch is checked once before it is timed: every run is listed. The machine runs
// without trace files. HV_SCHEDREP_BENCH_RUNS sets another number of runs (a quick run, or 10^6
// and more for the growth); the seed, the sqlite3 load and the scheduler's start-up are timed
// on standard error. The history's records file takes about 257 bytes a run here and its
// offsets are 32-bit, so the database holds no more than about 8.3 million such runs.
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>

#include <chrono>
#include <memory>
#include <string>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "reports/repfields.h"
#include "reports/reptabfetch.h"
#include "reports/reptables.h"
#include "reports/repwrite.h"
#include "schedtaskprobe.h"

namespace {

int runs() {
    const char* n = getenv("HV_SCHEDREP_BENCH_RUNS");
    return n != nullptr && atoi(n) > 0 ? atoi(n) : 100000;
}

const char* const kFields[] = {"jobdefinitionid", "instanceid", "phaseid", "exitstatus",
                               "startsystime",    "endsystime", "runtime"};

char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

class Setting {
public:
    Setting() : machine_(options()) {
        const hvtest::TempHome& home = machine_.home;
        home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
        /* the runs reach back two seconds a run: past the 90 days the start-up purge keeps from
         * about 3.9 million runs on */
        home.write("config/scheduler.cfg", "[Jobs]\nMaximum Active=0\n[Purge]\nOthers in database=3650\n");
        const int count = runs();
        const int64_t first = time(nullptr) - 2 * int64_t(count);
        if (!writeSeed(count, first))
            return;
        const auto seedStart = std::chrono::steady_clock::now();
        hvtest::RunResult seeded = hvtest::RunProgram(
            "/bin/sh",
            {"-c", "exec \"$0\" < \"$1\"", hvtest::BuiltProgram("hvschedseed"), home.file("seed.txt")},
            {{"HVHOME", home.path()}});
        const auto loadStart = std::chrono::steady_clock::now();
        hvtest::RunResult loaded = hvtest::RunProgram(
            "/bin/sh", {"-c", "sqlite3 \"$0\" < \"$1\"", home.file("runs.db"), home.file("runs.sql")}, {});
        const auto loadEnd = std::chrono::steady_clock::now();
        fprintf(stderr, "schedrep_bench: %d runs seeded in %.1f s, loaded into sqlite3 in %.1f s\n", count,
                std::chrono::duration<double>(loadStart - seedStart).count(),
                std::chrono::duration<double>(loadEnd - loadStart).count());
        /* the scheduler's start-up reads the whole history before it answers */
        const std::chrono::seconds startLimit(60 + count / 5000);
        if (seeded.status != 0 || loaded.status != 0)
            fprintf(stderr, "schedrep_bench: the seed ended with %d, the sqlite3 load with %d\n%s%s",
                    seeded.status, loaded.status, seeded.err.c_str(), loaded.err.c_str());
        ok_ =
            seeded.status == 0 && loaded.status == 0 && machine_.Start(startLimit) &&
            ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Schedule report bench", PROC_TAG_END) == 1 &&
            hvtest::WaitFor([this] { return fields() != nullptr; }, startLimit);
        const auto started = std::chrono::steady_clock::now();
        fprintf(stderr, "schedrep_bench: the scheduler started in %.1f s\n",
                std::chrono::duration<double>(started - loadEnd).count());
        ok_ = ok_ && fetch() == count;
    }
    ~Setting() {
        MsgQuickExit(1);
        machine_.Shutdown();
    }
    bool ok() const { return ok_; }

    /* fetch - the table fetched and written as CSV; the records written, or -1 */
    int64_t fetch() {
        hv::ScopedObject<RepTableInfoO> info;
        ObjCreate(info.out(), RepTableInfoO, REP_TABLE_INFO_MAGIC, REP_TABLE_INFO_FORMAT,
                  MemGetDefaultPoolId());
        info.p->name = dup("JobHistory");
        info.p->process = dup("Schedule Manager");
        info.p->machine = dup(SysLocalMachineName());
        hv::ScopedObject<RepTableO> got;
        if (RepGetTableFromProc(got.out(), info.p, fields(), nullptr, nullptr, nullptr, nullptr) != 0 ||
            got.p == nullptr)
            return -1;
        std::string format;
        for (const char* name : kFields)
            format += std::string(format.empty() ? "" : ",") + "%" + name;
        hv::ScopedObject<ListO> formatFields;
        if (RepFieldsInString(formatFields.out(), format.c_str(), fields()) != REP_FIELD_FOUND)
            return -1;
        FILE* out = fopen(machine_.home.file("history.csv").c_str(), "wb");
        if (out == nullptr)
            return -1;
        RepSetOutputEscaping(REP_ESCAPE_CSV);
        bool written = RepOutputColHeadersFree(formatFields.p, out, "", "\n", "", ",") == 1 &&
                       RepOutputRecords(got.p->records, fields(), formatFields.p, format.c_str(), out, 500, 1,
                                        nullptr, nullptr) == 1;
        fclose(out);
        return written ? got.p->records->count : -1;
    }
    /* sqlite - the same rows by sqlite3 -csv; false when it failed */
    bool sqlite() {
        hvtest::RunResult r =
            hvtest::RunProgram("/bin/sh",
                               {"-c",
                                "exec sqlite3 -csv -header \"$0\" 'SELECT job, instance, phase, status, "
                                "start, finish, finish - start "
                                "FROM runs ORDER BY start' > \"$1\"",
                                machine_.home.file("runs.db"), machine_.home.file("sqlite.csv")},
                               {});
        return r.status == 0;
    }

private:
    /* writeSeed - the seed commands and the sqlite3 script of `count` runs, a start and an end
     * each two seconds apart from `first` on; written as they are made, for 10^7 runs and more */
    bool writeSeed(int count, int64_t first) {
        FILE* commands = fopen(machine_.home.file("seed.txt").c_str(), "w");
        FILE* sql = fopen(machine_.home.file("runs.sql").c_str(), "w");
        bool ok = commands != nullptr && sql != nullptr;
        if (ok) {
            fputs("job 1 Nightly\n", commands);
            fputs("CREATE TABLE runs(job INT, instance INT, phase INT, status TEXT, start INT, finish INT);\n"
                  "BEGIN;\n",
                  sql);
            for (int i = 1; i <= count; i++) {
                const long long start = first + 2 * int64_t(i) - 2, end = start + 1;
                fprintf(commands,
                        "change 1 %d 1 %lld Job Started\nchange 1 %d 1 %lld Job completed successfully\n", i,
                        start, i, end);
                fprintf(sql, "INSERT INTO runs VALUES(1,%d,1,'Job completed successfully',%lld,%lld);\n", i,
                        start, end);
            }
            fputs("COMMIT;\n", sql);
        }
        ok = commands != nullptr && fclose(commands) == 0 && ok;
        ok = sql != nullptr && fclose(sql) == 0 && ok;
        return ok;
    }
    /* fields - the requested fields, read from the scheduler once */
    ListO* fields() {
        if (fields_.p != nullptr)
            return fields_.p;
        hv::ScopedObject<ListO> offered;
        if (RepGetTableFieldsFromProc(offered.out(), "Schedule Manager", SysLocalMachineName(),
                                      "JobHistory") != 0 ||
            offered.p == nullptr)
            return nullptr;
        fields_.p = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
        for (const char* name : kFields)
            for (ListNodeO* n = offered.p->first; n != nullptr; n = n->next)
                if (strcasecmp(static_cast<RepFieldO*>(n->item)->name, name) == 0)
                    ListAddLastItem(fields_.p, n->item);
        return fields_.p;
    }
    static hvtest::MachineOptions options() {
        hvtest::MachineOptions o;
        o.configureExtra = "[Details]\nServer=TRUE\n";
        o.programs = schedtaskprobe::serverPrograms();
        o.procmgr = hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Schedule Manager", 3, true);
        o.traceFiles = false;
        return o;
    }

    hvtest::Machine machine_;
    hv::ScopedObject<ListO> fields_;
    bool ok_ = false;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

void BM_JobHistoryCsv(benchmark::State& state) {
    if (!setting().ok()) {
        state.SkipWithError("the server with the seeded run records did not start or list them all");
        return;
    }
    for (auto _ : state)
        if (setting().fetch() != runs()) {
            state.SkipWithError("a fetch did not list every run");
            return;
        }
    state.counters["runs/s"] =
        benchmark::Counter(double(runs()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_JobHistoryCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Sqlite3Csv(benchmark::State& state) {
    if (!setting().ok()) {
        state.SkipWithError("the server with the seeded run records did not start or list them all");
        return;
    }
    for (auto _ : state)
        if (!setting().sqlite()) {
            state.SkipWithError("sqlite3 failed");
            return;
        }
    state.counters["runs/s"] =
        benchmark::Counter(double(runs()), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_Sqlite3Csv)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
