// The core plug-in's install of a package of 1,000 small files (200 bytes each, in 10
// directories) through CoreInstallPackage into a temporary home, next to cp -r of the same
// files in the same run (the bound: copying the files is all an install must do at least).
// The package file is written once by the test packer; each install reads it and hands it to
// CoreInstallPackage as a GUI's install would (no GUI attached, so no outcome screen goes
// out), into a home emptied of the last install's files, register and table first (outside
// the timing). Each copy goes into an emptied directory (cp's time includes starting it).
// "x_cp" is the install's time as a multiple of cp's, the medians of this repetition's
// installs and of every copy.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "coreplg.h"
#include "core/context.h"
#include "core/memory.h"
#include "hvpacker.h"
#include "hvtest.h"
#include "plugin/plginstall.h"

/* The few calls of the plug-in's frame that the install reaches, as a process without a GUI
 * or a logged-on channel has them. */
CoreState& CoreGlobal(void) {
    static CoreState state;
    return state;
}
const char* CoreText(const char* text, int32_t) {
    return text;
}
const char* CoreLocalName(void) {
    return "bench";
}
extern "C" int32_t CoreGetAuthCookie(MsgMessageO*) {
    return 0;
}
extern "C" int32_t CoreCheckPrivilege(const char*) {
    return 0;
}

namespace {

const int kFiles = 1000;
const int kBytes = 200;

struct Setup {
    hvtest::TempHome home;
    std::string package;
    Setup() {
        home.write("config/configure.cfg", "[Details]\nServer=true\n\n");
        home.write("config/version.cfg", "[Details]\nHVVersion=7003\nHVBuildLevel=9\n\n");
        home.write("config/programs.cfg", "");
        home.write("config/procmgr.cfg", "");
        home.write("tmp/.keep", "");
        ContextInitialize();
        hvpack::Package description;
        description.name = "Bench";
        description.identifier = "BN";
        for (int i = 0; i < kFiles; ++i) {
            std::string path = "data/d" + std::to_string(i % 10) + "/f" + std::to_string(i);
            std::string bytes(kBytes, char('a' + i % 26));
            description.files.push_back({path, bytes});
            home.write("staging/" + path, bytes);
        }
        package = home.file("bench.dist");
        hvpack::Write(description, package);
    }
};

/* setup - made at the first use, and its home removed when the program ends */
Setup& setup() {
    static Setup once;
    return once;
}

std::vector<double> gCopyTimes; /* every copy of every repetition */

double median(std::vector<double> values) {
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void empty(const std::vector<std::string>& relative) {
    for (const std::string& name : relative)
        hvtest::RunProgram("/bin/rm", {"-rf", setup().home.file(name)});
}

void BM_CopyFiles(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        empty({"copy"});
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        auto run = hvtest::RunProgram("/bin/cp", {"-r", s.home.file("staging/data"), s.home.file("copy")});
        gCopyTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (run.status != 0)
            state.SkipWithError("cp -r failed");
    }
    state.counters["files"] = kFiles;
}

void BM_CoreInstallPackage(benchmark::State& state) {
    Setup& s = setup();
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        empty({"data", "db", "replaced", "pit"});
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        DistributionModuleExO* module = nullptr;
        bool ok = PlgInstallReadPackageFile(&module, s.package.c_str()) == 1 &&
                  CoreInstallPackage(nullptr, module, 0) == 1;
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        ObjRelease(&module);
        if (!ok)
            state.SkipWithError("install failed");
    }
    state.counters["files"] = kFiles;
    if (!gCopyTimes.empty())
        state.counters["x_cp"] = median(times) / median(gCopyTimes);
}

BENCHMARK(BM_CopyFiles)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(4);
BENCHMARK(BM_CoreInstallPackage)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(4);

} // namespace
