// Installing a package of 1,000 small files (200 bytes each, in 10 directories) into a
// temporary home, next to tar -xf of the same files in the same run. The package file is
// written once by the test packer; each install reads it, checks it and installs it into a
// home emptied of the last install's files, register and table first (outside the timing).
// The tar archive holds the same 1,000 files; each extraction goes into an emptied
// directory (tar's time includes starting it). "x_tar" is the install's time as a multiple
// of tar's, the medians of this repetition's installs and of every extraction.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "hvpacker.h"
#include "hvtest.h"
#include "plugin/plginstall.h"

namespace {

const int kFiles = 1000;
const int kBytes = 200;

struct Setup {
    hvtest::TempHome home;
    std::string package;
    std::string archive;
    Setup() {
        home.write("config/configure.cfg", "[Details]\nServer=true\n\n");
        home.write("config/version.cfg", "[Details]\nHVVersion=6003\nHVBuildLevel=9\n\n");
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
        archive = home.file("bench.tar");
        hvtest::RunProgram("/bin/tar", {"-cf", archive, "-C", home.file("staging"), "data"});
    }
};

Setup& setup() {
    static Setup* once = new Setup;
    return *once;
}

std::vector<double> gTarTimes; /* every extraction of every repetition */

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

void BM_TarExtract(benchmark::State& state) {
    Setup& s = setup();
    for (auto _ : state) {
        state.PauseTiming();
        empty({"untar"});
        hvtest::RunProgram("/bin/mkdir", {"-p", s.home.file("untar")});
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        auto run = hvtest::RunProgram("/bin/tar", {"-xf", s.archive, "-C", s.home.file("untar")});
        gTarTimes.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        if (run.status != 0)
            state.SkipWithError("tar -xf failed");
    }
    state.counters["files"] = kFiles;
}

void BM_InstallPackage(benchmark::State& state) {
    Setup& s = setup();
    std::vector<double> times;
    for (auto _ : state) {
        state.PauseTiming();
        empty({"data", "db", "replaced"});
        state.ResumeTiming();
        auto start = std::chrono::steady_clock::now();
        DistributionModuleExO* module = nullptr;
        char* error = nullptr;
        bool ok = PlgInstallReadPackageFile(&module, s.package.c_str()) == 1 &&
                  PlgAddModule(module, &error, nullptr) == 1;
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        MemFree(&error);
        ObjRelease(&module);
        if (!ok)
            state.SkipWithError("install failed");
    }
    state.counters["files"] = kFiles;
    if (!gTarTimes.empty())
        state.counters["x_tar"] = median(times) / median(gTarTimes);
}

BENCHMARK(BM_TarExtract)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(4);
BENCHMARK(BM_InstallPackage)->Unit(benchmark::kMillisecond)->Repetitions(5)->Iterations(4);

} // namespace
