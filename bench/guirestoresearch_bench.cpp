// The restore screen's search results: 10,000 hits (100 directories of 100 files under one
// client and plug-in) shown in the selection holder as the screen shows a search reply (every
// node given its display data, the tree handed to the holder, refreshed and drawn on an Xvfb of
// the benchmark's own), next to the bare GuiBuildTreeFromSearchResults copy of the same results
// that a job saved while they are shown carries.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "core/treewalk.h"
#include "gui/guitree.h"
#include "guitreeupd.h"
#include "messages/coreplg.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "treeholderscreen.h"

namespace {

struct Init {
    Init() { ContextInitialize(); }
} gInit;

constexpr int32_t kSearchView = 1000024;

GuiTreeDataO* Data(int32_t type, const char* name, int32_t tick) {
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->view.value = type;
    d->view.text = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    d->selection = tick;
    return d;
}

TreeNodeO* Add(TreeO* tree, TreeNodeO* parent, GuiTreeDataO* d) {
    TreeNodeO* node = parent != nullptr ? TreeAddItem(d, parent, TREE_LAST_CHILD) : TreeAddRootItem(d, tree);
    ObjRelease(&d);
    return node;
}

/* Part - one path component of a hit, described as the core plug-in describes it */
PathComponentO* Part(const char* name, int32_t type) {
    PathComponentO* c = nullptr;
    PathComponentCreate(&c, name, type);
    CoreSearchComponentDetailsO* d = nullptr;
    ObjCreate(&d, CoreSearchComponentDetailsO, CORE_SEARCH_COMPONENT_DETAILS_MAGIC,
              CORE_SEARCH_COMPONENT_DETAILS_FORMAT, MemGetDefaultPoolId());
    d->encoding = 1;
    c->object = d;
    return c;
}

/* Results - a search reply's tree: client > plug-in > n ticked hits, each located by its
   directory and file name */
TreeO* Results(int64_t n) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* client = Add(tree, nullptr, Data(1, "testhost", 0));
    TreeNodeO* plugin = Add(tree, client, Data(1000000, "Data Plugin", 0));
    char dir[32], file[32];
    for (int64_t i = 0; i < n; ++i) {
        snprintf(dir, sizeof dir, "d%03lld", static_cast<long long>(i / 100));
        snprintf(file, sizeof file, "f%06lld.txt", static_cast<long long>(i));
        GuiTreeDataO* hit = Data(1000007, file, 2);
        hit->flag2 = 1;
        hit->integer = 4;
        ListO* parts = ListNewFromPool(0, MemGetDefaultPoolId());
        for (PathComponentO* part : {Part(dir, 1000001), Part(file, 1000002)}) {
            ListAddLastItem(parts, part);
            ObjRelease(&part);
        }
        hit->object2 = parts;
        Add(tree, plugin, hit);
    }
    return tree;
}

HolderScreen& TheHolderScreen() {
    static HolderScreen screen(kSearchView);
    return screen;
}

/* ShowSearchResultsInTheSelectionHolder - a reply's tree shown and drawn as the screen does */
void ShowSearchResultsInTheSelectionHolder(benchmark::State& state) {
    HolderScreen& screen = TheHolderScreen();
    if (screen.holder == nullptr) {
        state.SkipWithError("no X server");
        return;
    }
    TreeO* results = Results(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        void* reply = nullptr;
        ObjDuplicate(&reply, results);
        TreeO* shown = static_cast<TreeO*>(reply);
        state.ResumeTiming();
        TreeWalk(shown, GuiInitNodeDisplayData, nullptr, 0);
        GuiTreeHolderSetTree(screen.holder, shown);
        GuiTreeRefresh(screen.holder);
        screen.Drain();
        state.PauseTiming();
        GuiTreeHolderSetTree(screen.holder, screen.tree);
        ObjRelease(&shown);
        screen.Drain();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ObjRelease(&results);
}

/* BuildTreeFromSearchResults - the reference: the bare copy of the same results with each
   search node replaced by its branch */
void BuildTreeFromSearchResults(benchmark::State& state) {
    TreeO* results = Results(state.range(0));
    for (auto _ : state) {
        TreeO* copy = nullptr;
        if (GuiBuildTreeFromSearchResults(&copy, results) != 1) {
            state.SkipWithError("the results were not converted");
            ObjRelease(&copy);
            break;
        }
        benchmark::DoNotOptimize(copy);
        ObjRelease(&copy);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ObjRelease(&results);
}

} // namespace

BENCHMARK(ShowSearchResultsInTheSelectionHolder)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildTreeFromSearchResults)->Arg(10000)->Unit(benchmark::kMillisecond);
