// The schedule database upgrade over 100 000 legacy jobs (every fifth a restore job with its
// legacy restore arguments, as the job library writes them), run in this process on a home of
// its own: records upgraded per second, including the replacement of the table files. Next
// to it, python3's sqlite3 inserts as many blobs of the legacy jobs' average record size into
// one table in one transaction, in the same directory. Each upgrade starts from the pristine
// legacy database, copied back outside the timing. "x_sqlite" is the upgrade's rate as a
// fraction of sqlite3's.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "hvtest.h"
#include "schedqlup.h"
#include "upgradekit.h"

namespace fs = std::filesystem;

namespace {

constexpr int kJobs = 100000;

struct Setup {
    hvtest::TempHome home;
    double recordBytes = 0;
    bool ready = false;
    Setup() {
        fs::create_directories(home.file("db"));
        if (!upgradetest::SeedLegacy(kJobs))
            return;
        recordBytes = double(fs::file_size(home.file("db/ScheduleDatabase/Records/Jobs"))) / kJobs;
        fs::copy(home.file("db/ScheduleDatabase"), home.file("pristine"), fs::copy_options::recursive);
        ready = true;
    }
    void restore() const {
        fs::remove_all(home.file("db/ScheduleDatabase"));
        fs::copy(home.file("pristine"), home.file("db/ScheduleDatabase"), fs::copy_options::recursive);
    }
};

/* sqliteRate - rows a second of python3's sqlite3 inserting count blobs of size bytes in one transaction */
double sqliteRate(const std::string& dir, int count, int size) {
    const std::string script =
        "import sqlite3, sys, time, os\n"
        "path = sys.argv[1]\n"
        "n, size = int(sys.argv[2]), int(sys.argv[3])\n"
        "if os.path.exists(path): os.remove(path)\n"
        "db = sqlite3.connect(path)\n"
        "db.execute('create table jobs (id integer primary key, body blob)')\n"
        "blob = os.urandom(size)\n"
        "start = time.perf_counter()\n"
        "with db:\n"
        "    db.executemany('insert into jobs values (?, ?)', ((i, blob) for i in range(1, n + 1)))\n"
        "print(n / (time.perf_counter() - start))\n";
    hvtest::RunResult r =
        hvtest::RunProgram("/usr/bin/python3", {"-c", script, dir + "/reference.sqlite",
                                                std::to_string(count), std::to_string(size)});
    return r.status == 0 ? std::stod(r.out) : 0;
}

void BM_UpgradeLegacyJobs(benchmark::State& state) {
    static Setup setup;
    if (!setup.ready) {
        state.SkipWithError("the legacy database could not be seeded");
        return;
    }
    double seconds = 0;
    int runs = 0;
    for (auto _ : state) {
        state.PauseTiming();
        setup.restore();
        int saved = dup(1);
        int null = open("/dev/null", O_WRONLY);
        dup2(null, 1); /* the upgrade's progress lines */
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        int32_t ok = SchedQuillonUpgrade();
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.PauseTiming();
        fflush(stdout);
        dup2(saved, 1);
        close(saved);
        close(null);
        if (ok != 1) {
            state.SkipWithError("the upgrade failed");
            break;
        }
        ++runs;
        state.ResumeTiming();
    }
    const double rate = runs > 0 ? runs * double(kJobs) / seconds : 0;
    const double reference = sqliteRate(setup.home.path(), kJobs, int(setup.recordBytes));
    state.counters["records_per_s"] = rate;
    state.counters["sqlite_rows_per_s"] = reference;
    state.counters["record_bytes"] = setup.recordBytes;
    state.counters["x_sqlite"] = reference > 0 ? rate / reference : 0;
}
BENCHMARK(BM_UpgradeLegacyJobs)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
