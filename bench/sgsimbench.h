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
 */
#ifndef HV_BENCH_SGSIMBENCH_H
#define HV_BENCH_SGSIMBENCH_H

#include <benchmark/benchmark.h>
#include <stdio.h>
#include <stdlib.h>

#include <functional>
#include <string>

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

} // namespace sgsimbench

#endif
