// Media format 1 backups of a tree of 10^5 files (100 directories of 1000 files of 0 to 1023
// bytes), in files and megabytes per second: through our data plug-in's media-format calls
// under the real job manager, once onto the real device manager's null drive (nothing kept)
// and once onto a disk-file medium of the real media, device and changer managers, timed
// between the plug-in's marks; next to
// `find . | cpio -o -H newc` and `tar -cf` of the same tree, each piped on to /dev/null (a
// pipe, so that neither tool sees /dev/null and skips reading the files).
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/datachannel.h"
#include "databench.h"


namespace {

const int kDirectories = 100, kFilesEach = 1000;
const int64_t kEntries = int64_t(kDirectories) * (kFilesEach + 1);
int64_t gTreeBytes = 0; /* the files' data, summed */

std::string treeRoot(hvtest::Machine& m) {
    return m.home.file("cpiotree");
}

/* machine - the kind's, with the tree written once; file n of a directory holds (n * 37) % 1024
 * bytes */
hvtest::Machine& benchMachine(databench::Kind kind = databench::Kind::Null) {
    return databench::machine(kind, [](hvtest::Machine& m) {
        gTreeBytes = 0;
        const std::string data(1024, 'c');
        for (int d = 0; d < kDirectories; d++) {
            const std::string dir = treeRoot(m) + "/dir" + std::to_string(d);
            std::filesystem::create_directories(dir);
            for (int f = 0; f < kFilesEach; f++) {
                size_t size = size_t(f * 37 % 1024);
                std::ofstream(dir + "/file" + std::to_string(f), std::ios::binary)
                    .write(data.data(), long(size));
                gTreeBytes += int64_t(size);
            }
        }
    });
}

void report(benchmark::State& state, double seconds) {
    double runs = double(state.iterations());
    state.counters["files/s"] = double(kEntries) * runs / seconds;
    state.counters["MB/s"] = double(gTreeBytes) * runs / seconds / 1e6;
}

/* backup - the tree in format 1; discard: onto the null drive, else onto a disk-file medium */
void backup(benchmark::State& state, bool discard) {
    hvtest::Machine& m = benchMachine(discard ? databench::Kind::Null : databench::Kind::Disk);
    double total = 0;
    for (auto _ : state) {
        double s = databench::runScript(
            m, {"backup", "fmtbegin 1", "mark", "fmttree " + treeRoot(m), "mark", "fmtend", "close"},
            "fmttree");
        if (s < 0) {
            state.SkipWithError("the backup did not complete");
            return;
        }
        std::filesystem::remove(m.home.file("dataplugin/fmtindex"));
        state.SetIterationTime(s);
        total += s;
    }
    report(state, total);
}

void BM_CpioBackupToNullDevice(benchmark::State& state) {
    backup(state, true);
}

void BM_CpioBackupToFileDrive(benchmark::State& state) {
    backup(state, false);
}

/* tool - a shell command run in the tree, timed whole */
void tool(benchmark::State& state, const std::string& command) {
    hvtest::Machine& m = benchMachine();
    double total = 0;
    for (auto _ : state) {
        auto start = std::chrono::steady_clock::now();
        if (hvtest::RunProgram("/bin/sh", {"-c", "cd '" + treeRoot(m) + "' && " + command}).status != 0) {
            state.SkipWithError(("failed: " + command).c_str());
            return;
        }
        double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        state.SetIterationTime(s);
        total += s;
    }
    report(state, total);
}

void BM_GnuCpioNewc(benchmark::State& state) {
    tool(state, "find . | cpio -o -H newc --quiet | cat > /dev/null");
}

void BM_TarCreate(benchmark::State& state) {
    tool(state, "tar -cf - . | cat > /dev/null");
}

BENCHMARK(BM_CpioBackupToNullDevice)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CpioBackupToFileDrive)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_GnuCpioNewc)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_TarCreate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace
