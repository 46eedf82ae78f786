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
#include "pitcachebench.h"
#include "plugin/plgpit.h"

namespace {

using pitcache::make;

pitcache::Home gHome("guimethods");

/* 2,000 rules over 20 node types, half of them defaults, and the table's version. */
void writeTable() {
    pitcache::WriteRules(gHome, 5);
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
    ListO* selected = pitcache::Selection(100);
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
    ListO* selected = pitcache::Selection(100);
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
    ListO* selected = pitcache::Selection(100);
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
