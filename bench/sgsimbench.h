/*
 * sgsimbench - the main of a benchmark on sgsim's devices. Run as it is, the program makes a
 * temporary home, writes there what its device table needs (images, media), starts sgsim on
 * the table and runs itself again under sgsim's shim; that run (HV_SGSIM_SOCKET set) runs the
 * benchmarks. sgsim is stopped and the home removed when the second run ends.
 *
 *      int main(int argc, char** argv) {
 *          return sgsimbench::Main(argc, argv, [](hvtest::TempHome& home) { return table; });
 *      }
 *
 * The table function returns "" when it could not make what the table names.
 *
 *      sgsimbench::Tool(state, "sg_turs", {"-n", "1000", "/dev/sg0"}, 1000, 0);
 *
 * Tool times one run of an outside program a pass, by hand (UseManualTime), after an
 * untimed run of the "before" command line when there is one; items and bytes are a pass's.
 */
#ifndef HV_BENCH_SGSIMBENCH_H
#define HV_BENCH_SGSIMBENCH_H

#include <benchmark/benchmark.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "hvtest.h"
#include "sgsimrun.h"

namespace sgsimbench {

/* Main - sgsim on the table of a temporary home and this program under it, or, under it,
 * the benchmarks; the exit status of the run under sgsim */
inline int Main(int argc, char** argv, const std::function<std::string(hvtest::TempHome&)>& table) {
    if (getenv("HV_SGSIM_SOCKET") == nullptr) {
        hvtest::TempHome home;
        std::string devices = table(home);
        if (devices.empty())
            return 1;
        hvsg::SgSim sim(home.path(), devices);
        if (!sim.ok()) {
            fprintf(stderr, "sgsim did not start: %s\n", sim.error().c_str());
            return 1;
        }
        return hvsg::RunSelfUnder(sim, argc, argv);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

/* Tool - the program's passes, each timed; skipped when it is not installed or fails */
inline void Tool(benchmark::State& state, const std::string& program, const std::vector<std::string>& args,
                 int64_t items, int64_t bytes, const std::vector<std::string>& before = {}) {
    std::string path = hvsg::FindProgram(program);
    if (path.empty()) {
        state.SkipWithError((program + " is not installed").c_str());
        return;
    }
    for (auto _ : state) {
        if (!before.empty())
            hvtest::RunProgram(hvsg::FindProgram(before[0]), {before.begin() + 1, before.end()});
        auto start = std::chrono::steady_clock::now();
        auto r = hvtest::RunProgram(path, args);
        auto end = std::chrono::steady_clock::now();
        if (r.status != 0)
            state.SkipWithError((program + " failed: " + r.err).c_str());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    }
    state.SetItemsProcessed(state.iterations() * items);
    state.SetBytesProcessed(state.iterations() * bytes);
}

} // namespace sgsimbench

#endif
