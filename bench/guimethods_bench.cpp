// The GUI's method requests answered inside GuiGetInfo from the cached plug-in table: a default
// method (1900) and the methods (1901) that 2,000 cached rules offer for 100 selected nodes,
// each next to the bare cache lookup (PitGetDefaultMethod, PitGetMethods) on the same table.
// The difference is what the request path adds: the owning server, the node conversion and the
// reply to the screen's callback.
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
#include "guicoms.h"
#include "guimethods.h"
#include "messages/msgtypes.h"
#include "plugin/plgpit.h"

namespace {

template <typename T> T* make(uint32_t magic, const char* format) {
    return static_cast<T*>(ObjNewInternal(int32_t(sizeof(T)), magic, format, nullptr, MemGetDefaultPoolId()));
}

/* A home of its own below /tmp, removed when the benchmark ends. */
struct Home {
    std::string path;
    Home() {
        char pattern[] = "/tmp/hvbench-guimethods-XXXXXX";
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

/* 2,000 rules over 20 node types, half of them defaults, and the table's version. */
void writeTable() {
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
    ObjSerializeToFile(rules, (gHome.path + "/gui/CachedPits/srv/PitMethods").c_str());
    ObjRelease(&rules);
    FILE* stamp = fopen((gHome.path + "/gui/CachedPits/srv/TimeStamp").c_str(), "w");
    if (stamp != nullptr) {
        fprintf(stamp, "5\n");
        fclose(stamp);
    }
}

ListO* selection(int32_t nodes) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (int32_t i = 0; i < nodes; ++i) {
        auto* info = make<GuiSelectedNodeInfoO>(GUI_SELECTED_NODE_INFO_MAGIC, GUI_SELECTED_NODE_INFO_FORMAT);
        info->data = make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
        info->data->view.value = 1000000 + i % 2;
        ListAddLastItem(list, info);
        ObjRelease(&info);
    }
    return list;
}

int gAnswered = 0;
void Answered(GuiAsyncReturnO* reply) {
    gAnswered += reply->jobNumber == 0 && reply->type >= DBPLG_DEFAULT_METHOD_MSG &&
                         reply->type <= DBPLG_METHODS_FAILED_MSG
                     ? 1
                     : 0;
}

/* A screen's method request for the selection, addressed to srv. */
GuiAsyncRequestO* request(int32_t type, ListO* selected) {
    auto* r = make<GuiAsyncRequestO>(GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT);
    r->callback = Answered;
    r->type = type;
    auto* body = make<GuiMethodRequestBodyO>(JOB_RESTORE_VIEW_DETAILS_MAGIC, JOB_RESTORE_VIEW_DETAILS_FORMAT);
    body->nodeType = 1;
    ObjIncRefCount(selected);
    body->items = selected;
    r->body = body;
    GuiCreatePluginAddress(&r->address, "srv", "srv", "Tree Plugin", 1, nullptr);
    return r;
}

void ByRequest(benchmark::State& state, int32_t type) {
    writeTable();
    ListO* selected = selection(100);
    GuiAsyncRequestO* r = request(type, selected);
    gAnswered = 0;
    for (auto _ : state) {
        int32_t job = 0;
        benchmark::DoNotOptimize(GuiGetInfo(&job, r));
    }
    if (gAnswered != state.iterations())
        state.SkipWithError("a request was not answered from the cache");
    ObjRelease(&r);
    ObjRelease(&selected);
}

void DefaultMethodRequest2kRules100Nodes(benchmark::State& state) {
    ByRequest(state, DBPLG_GET_DEFAULT_METHOD_MSG);
}
BENCHMARK(DefaultMethodRequest2kRules100Nodes)->Unit(benchmark::kMillisecond);

void PitGetDefaultMethod2kRules100Nodes(benchmark::State& state) {
    writeTable();
    ListO* selected = selection(100);
    for (auto _ : state) {
        PitMethodO* method = nullptr;
        benchmark::DoNotOptimize(PitGetDefaultMethod(&method, "srv", 1, selected, 1, 1));
        if (method != nullptr)
            ObjRelease(&method);
    }
    ObjRelease(&selected);
}
BENCHMARK(PitGetDefaultMethod2kRules100Nodes)->Unit(benchmark::kMillisecond);

void MethodsRequest2kRules100Nodes(benchmark::State& state) {
    ByRequest(state, DBPLG_GET_METHODS_MSG);
}
BENCHMARK(MethodsRequest2kRules100Nodes)->Unit(benchmark::kMillisecond);

void PitGetMethods2kRules100Nodes(benchmark::State& state) {
    writeTable();
    ListO* selected = selection(100);
    for (auto _ : state) {
        ListO* methods = nullptr;
        benchmark::DoNotOptimize(PitGetMethods(&methods, "srv", 1, selected, 1, 1));
        if (methods != nullptr)
            ObjRelease(&methods);
    }
    ObjRelease(&selected);
}
BENCHMARK(PitGetMethods2kRules100Nodes)->Unit(benchmark::kMillisecond);

} // namespace
