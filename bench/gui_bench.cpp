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
#include "plugin/plgpit.h"

namespace {

template <typename T> T* make(uint32_t magic, const char* format) {
    return static_cast<T*>(ObjNewInternal(int32_t(sizeof(T)), magic, format, nullptr, MemGetDefaultPoolId()));
}

/* A home of its own below /tmp, removed when the benchmark ends. */
struct Home {
    std::string path;
    Home() {
        char pattern[] = "/tmp/hvbench-gui-XXXXXX";
        path = mkdtemp(pattern) != nullptr ? pattern : "/tmp";
        setenv("HVHOME", path.c_str(), 1);
        ContextInitialize();
        for (const char* dir : {"/gui", "/gui/CachedPits", "/gui/CachedPits/srv"})
            mkdir((path + dir).c_str(), 0755);
    }
    ~Home() {
        if (path != "/tmp")
            system(("rm -rf " + path).c_str());
    }
} gHome;

const std::string kMethods = gHome.path + "/gui/CachedPits/srv/PitMethods";

/* 2,000 rules over 20 node types, each with its own name, half of them for several nodes. */
void writeRules() {
    ListO* rules = ListNewFromPool(0, MemGetDefaultPoolId());
    for (int32_t i = 0; i < 2000; ++i) {
        auto* r = make<PitMethodRuleExtO>(PIT_METHOD_RULE_EXT_MAGIC, PIT_METHOD_RULE_EXT_FORMAT);
        r->nodeType = -1;
        r->qualifier1 = 1000000 + i % 20;
        r->qualifier2 = -1;
        r->qualifier3 = -1;
        r->condition = -1;
        r->label = StrDuplicateIntoPool(("Method " + std::to_string(i)).c_str(), MemGetDefaultPoolId());
        r->service = StrDuplicateIntoPool("Files", MemGetDefaultPoolId());
        r->action = i;
        r->flags = i % 2 == 0 ? 2 : 0;
        ListAddLastItem(rules, r);
        ObjRelease(&r);
    }
    ObjSerializeToFile(rules, kMethods.c_str());
    ObjRelease(&rules);
}

ListO* selection(int32_t nodes) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (int32_t i = 0; i < nodes; ++i) {
        auto* info = make<GuiSelectedNodeInfoO>(GUI_SELECTED_NODE_INFO_MAGIC, GUI_SELECTED_NODE_INFO_FORMAT);
        info->data = make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
        info->data->view.value = 1000000 + i % 2; /* two node types: each rule of them matches half */
        ListAddLastItem(list, info);
        ObjRelease(&info);
    }
    return list;
}

void PitGetMethods2kRules1kNodes(benchmark::State& state) {
    writeRules();
    ListO* selected = selection(1000);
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
