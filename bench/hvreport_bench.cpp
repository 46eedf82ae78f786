// Report tool benchmarks.
//
// StandardOutput: the report tool run from a shell (hvreport -templatefile T > /dev/null) on a
// running server (the real auditor and command-line proxy, and a "Reports Producer" that
// names an output directory already holding a 100 MB report), which copies that report to
// standard output and removes its directory. Next to it Cat: cat of the same 100 MB file to
// /dev/null, and StandardOutputEmpty: the same tool run over an empty report, the session's
// start and the process's own cost without the copy.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>

#include "hvreportkit.h"
#include "privseed.h"

namespace {

namespace fs = std::filesystem;

constexpr size_t kReportBytes = 100u * 1000u * 1000u;

struct Bench {
    std::unique_ptr<hvreportkit::Server> server;
    std::string big;
    std::string empty;
    bool ready = false;
};

Bench& bench() {
    static Bench b;
    if (b.server != nullptr)
        return b;
    b.server = std::make_unique<hvreportkit::Server>("hvreport_forgedproducer");
    const hvtest::TempHome& home = b.server->home();
    home.write("mine", "%CLASS \"Templates\"\n%OUTPUTTYPE 0\n%FORMAT \"%name\"\n");
    home.write("forged.dir", "bench\n");
    b.big = home.file("big.txt");
    b.empty = home.file("empty.txt");
    {
        std::string line(99, 'r');
        line += '\n';
        std::string block;
        for (int i = 0; i < 10000; i++)
            block += line;
        FILE* f = fopen(b.big.c_str(), "wb");
        for (size_t written = 0; f != nullptr && written < kReportBytes; written += block.size())
            fwrite(block.data(), 1, block.size(), f);
        if (f != nullptr)
            fclose(f);
        hvtest::WriteFile(b.empty, "");
    }
    b.ready = hvtest::seed(home.path()) && b.server->machine->Start() && hvtest::AuditorStarted(home.path());
    return b;
}

/* place - the report in the directory the producer will name */
bool place(const Bench& b, const std::string& report) {
    const std::string dir = b.server->output() + "/bench";
    std::error_code ignored;
    fs::remove_all(dir, ignored);
    fs::create_directories(dir);
    return link(report.c_str(), (dir + "/output.txt").c_str()) == 0;
}

void runTool(benchmark::State& state, bool big) {
    Bench& b = bench();
    if (!b.ready) {
        state.SkipWithError("server did not start");
        return;
    }
    for (auto _ : state) {
        state.PauseTiming();
        if (!place(b, big ? b.big : b.empty)) {
            state.SkipWithError("cannot place the report");
            return;
        }
        state.ResumeTiming();
        hvtest::RunResult r =
            b.server->run("hvreport -templatefile mine > /dev/null", "admin", hvtest::kAdminPassword);
        if (r.status != 0) {
            state.SkipWithError(("hvreport failed: " + r.err).c_str());
            return;
        }
    }
    if (big)
        state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(b.big)));
}

void StandardOutput(benchmark::State& state) {
    runTool(state, true);
}

void StandardOutputEmpty(benchmark::State& state) {
    runTool(state, false);
}

void Cat(benchmark::State& state) {
    Bench& b = bench();
    for (auto _ : state) {
        hvtest::RunResult r = hvtest::RunProgram("/bin/sh", {"-c", "cat '" + b.big + "' > /dev/null"});
        if (r.status != 0) {
            state.SkipWithError("cat failed");
            return;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(fs::file_size(b.big)));
}

BENCHMARK(StandardOutput)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(Cat)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(StandardOutputEmpty)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

} // namespace
