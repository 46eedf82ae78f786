// The historic reports screen's components panel handed a produced-reports tree of 5,000
// reports, as the reports plug-in lists every produced report of the server (one root item a
// report, each with its stored name and decoded name record): the tree update deserialised
// from its bytes and given to the panel's tree, which shows it, on an Xvfb of the bench's own;
// next to the bare deserialisation of the same bytes, the floor of any GUI that receives them.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <vector>

#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "gui/guitree.h"
#include "guicoms.h"
#include "guipanel.h"
#include "guirephist.h"
#include "messages/msgrepp.h"
#include "messages/plgaction.h"
#include "plugin/plggui.h"
#include "reports/repproduced.h"
#include "xcontrols/xcontrols.h"
#include "xdisplay.h"
#include "xscreen.h"

namespace {

constexpr int kReports = 5000;
constexpr int32_t kProducedReportNode = 1050002;

struct Init {
    Init() { ContextInitialize(); }
} gInit;

/* REPP_PRODUCED_REPORT_INFO "o;s;o;": the decoded name and the template's nice name */
struct ProducedInfoO {
    RepProducedReportInfoO* decoded;
    char* niceName;
    void* reserved;
};

template <class T> T* New(uint32_t magic, const char* format) {
    return static_cast<T*>(ObjNewInternal(sizeof(T), magic, format, nullptr, MemGetDefaultPoolId()));
}

char* Text(const char* s) {
    return StrDuplicateIntoPool(s, MemGetDefaultPoolId());
}

/* Tree - kReports produced report nodes as root items, as the plug-in's "all" listing sends */
TreeO* Tree() {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    char name[96], stored[96];
    for (int r = 0; r < kReports; ++r) {
        snprintf(stored, sizeof stored, "t%04d_20261230_%06d_1_templates", r % 50, r);
        snprintf(name, sizeof name, "Component %02d (10:%02d 30 Dec 2026)", r % 50, r % 60);
        auto* decoded =
            New<RepProducedReportInfoO>(REP_PRODUCED_REPORT_INFO_MAGIC, REP_PRODUCED_REPORT_INFO_FORMAT);
        decoded->baseName = Text(stored);
        decoded->storedTime = 1798624800 + r;
        decoded->outputType = 1;
        decoded->className = Text("templates");
        decoded->niceName = Text("Templates");
        auto* info = New<ProducedInfoO>(REPP_PRODUCED_REPORT_INFO_MAGIC, REPP_PRODUCED_REPORT_INFO_FORMAT);
        info->decoded = decoded;
        info->niceName = Text(name);
        auto* context = New<ReppProdRepGuiTreeContextO>(REPP_PROD_REP_GUI_TREE_CONTEXT_MAGIC,
                                                        REPP_PROD_REP_GUI_TREE_CONTEXT_FORMAT);
        context->name = Text(stored);
        context->info = info;
        GuiTreeDataO* d = nullptr;
        ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
        d->view.value = kProducedReportNode;
        d->view.text = Text(name);
        d->object2 = context;
        TreeAddRootItem(d, tree);
        ObjRelease(&d);
    }
    return tree;
}

/* Bytes - the plug-in's PLUGIN_UPDATE_TREE of the tree, as it travels */
std::vector<unsigned char> Bytes() {
    auto* update = New<PluginUpdateTreeO>(PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT);
    update->action = 2;
    update->tree = Tree();
    const int32_t size = ObjSerializedSize(update);
    std::vector<unsigned char> bytes(static_cast<size_t>(size));
    ObjSerializeToMemorySized(update, bytes.data(), size);
    ObjRelease(&update);
    return bytes;
}

const std::vector<unsigned char>& SharedBytes() {
    static const std::vector<unsigned char> bytes = Bytes();
    return bytes;
}

/* Screen - the shell the benchmark's panels are built on */
struct Screen : hvbench::XScreen {
    Screen() : XScreen("rephistbench", "RepHistBench", GuiInitWizzyLines) {}
};

Screen& Shared() {
    static Screen screen;
    return screen;
}

/* Reply - the tree update as the panel's tree receives it: for its view, server and index */
GuiAsyncReturnO* Reply(GuiTreePanel* tree, void* update) {
    auto* reply = New<GuiAsyncReturnO>(GUI_ASYNC_RETURN_MAGIC, GUI_ASYNC_RETURN_FORMAT);
    auto* request = New<GuiAsyncRequestO>(GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT);
    auto* sent = New<PluginDoActionO>(PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT);
    sent->method = tree->view;
    request->body = sent;
    request->context = ObjIntegerNew(tree->index);
    GuiCreatePluginAddress(&request->address, tree->server, tree->server, "Reports Producer", 1, nullptr);
    reply->request = request;
    reply->type = PLUGIN_UPDATE_TREE_MSG;
    reply->jobNumber = 5;
    reply->body = update;
    return reply;
}

void BM_ProducedReportsIntoHistoricPanel(benchmark::State& state) {
    Screen& s = Shared();
    if (s.top == nullptr) {
        state.SkipWithError("no X server");
        return;
    }
    const std::vector<unsigned char>& bytes = SharedBytes();
    Widget shell = s.top;
    int32_t busy = 0;
    ListO* types = ListNewFromPool(0, MemGetDefaultPoolId());
    GuiHistoricComponentPanel* panel =
        GuiHistoricComponentPanelCreate(s.form, "testhost", 1, &shell, &busy, types);
    ObjRelease(&types);
    if (panel == nullptr || panel->tree == nullptr) {
        state.SkipWithError("no panel");
        return;
    }
    s.Drain();
    int32_t shown = 0;
    for (auto _ : state) {
        void* update = nullptr;
        ObjReconstructFromMemorySized(&update, bytes.data(), static_cast<int32_t>(bytes.size()));
        GuiAsyncReturnO* reply = Reply(panel->tree, update);
        GuiTreePanelReplyCB(reply);
        ObjRelease(&reply);
        s.Drain();
        TreeO* display = GuiTreePanelGetDisplayTree(panel->tree);
        shown = 0;
        for (TreeNodeO* n = display != nullptr ? display->first : nullptr; n != nullptr; n = n->next)
            shown++;
    }
    state.counters["reports"] = shown;
    state.counters["bytes"] = static_cast<double>(bytes.size());
    GuiHistoricComponentPanelDestroy(&panel);
    s.Drain();
}
BENCHMARK(BM_ProducedReportsIntoHistoricPanel)->Unit(benchmark::kMillisecond);

void BM_DeserialiseProducedReportsTree(benchmark::State& state) {
    const std::vector<unsigned char>& bytes = SharedBytes();
    for (auto _ : state) {
        void* copy = nullptr;
        ObjReconstructFromMemorySized(&copy, bytes.data(), static_cast<int32_t>(bytes.size()));
        benchmark::DoNotOptimize(copy);
        ObjRelease(&copy);
    }
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DeserialiseProducedReportsTree)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
