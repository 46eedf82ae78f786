// The GUI's plug-in table cache: the methods that 2,000 cached rules offer for 1,000 selected
// nodes (PitGetMethods, which reads the rules from the cache on every call), next to the bare
// reading of the same PitMethods file, the floor of every lookup.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/strbase.h"
#include "gui/guipit.h"
#include "gui/guitree.h"
#include "pitcachebench.h"
#include "plugin/plgpit.h"

namespace {

pitcache::Home gHome("gui");
const std::string kMethods = gHome.methods();

void writeRules() {
    pitcache::WriteRules(gHome);
}

void PitGetMethods2kRules1kNodes(benchmark::State& state) {
    writeRules();
    ListO* selected = pitcache::Selection(1000);
    for (auto _ : state) {
        ListO* methods = nullptr;
        benchmark::DoNotOptimize(PitGetMethods(&methods, "srv", 1, selected, 1, 1));
        ObjRelease(&methods);
    }
    ObjRelease(&selected);
}
BENCHMARK(PitGetMethods2kRules1kNodes)->Unit(benchmark::kMillisecond);

void ReadPitMethods2kRules(benchmark::State& state) {
    writeRules();
    for (auto _ : state) {
        void* rules = nullptr;
        benchmark::DoNotOptimize(ObjReconstructFromFile(&rules, kMethods.c_str()));
        ObjRelease(&rules);
    }
}
BENCHMARK(ReadPitMethods2kRules)->Unit(benchmark::kMillisecond);

} // namespace
