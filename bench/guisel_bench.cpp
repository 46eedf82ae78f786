// Selection trees: a sparse selection (16 ticked entries shown and 4 not shown) merged into
// a refreshed display of one directory with 1k, 10k and 50k entries, next to a bare linear
// walk of the same display tree that touches every node's data once, the floor of any merge.
// The first merge adds the grey stand-ins; the timed merges are the steady refresh.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <string>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "core/treewalk.h"
#include "gui/guisel.h"
#include "plugin/plgpath.h"

namespace {

struct Init {
    Init() { ContextInitialize(); }
} gInit;

TreeNodeO* add(TreeO* tree, TreeNodeO* parent, int32_t type, const std::string& name, bool open) {
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->view.value = type;
    d->view.text = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    d->selection = 1;
    TreeNodeO* node = parent != nullptr ? TreeAddItem(d, parent, TREE_LAST_CHILD) : TreeAddRootItem(d, tree);
    ObjRelease(&d);
    node->open = open ? 1 : 0;
    return node;
}

std::string entry(int64_t i, const char* prefix = "f") {
    char name[32];
    snprintf(name, sizeof name, "%s%07lld", prefix, static_cast<long long>(i));
    return name;
}

/* The directory as displayed: srv > dir > n closed entries. */
TreeO* display(int64_t n, TreeNodeO** top) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    *top = add(tree, nullptr, 1, "srv", true);
    TreeNodeO* dir = add(tree, *top, 1001, "dir", true);
    for (int64_t i = 0; i < n; ++i)
        add(tree, dir, 1002, entry(i), false);
    return tree;
}

/* The selection made on an earlier display of the directory: 16 entries among the n, and 4
   that the directory no longer lists. */
TreeO* selection(int64_t n) {
    TreeO* earlier = TreeNewFromPool(MemGetDefaultPoolId());
    TreeO* selected = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* srv = add(earlier, nullptr, 1, "srv", true);
    TreeNodeO* dir = add(earlier, srv, 1001, "dir", true);
    for (int64_t i = 0; i < 16; ++i)
        GuiProcessTickAreaSelected(selected, add(earlier, dir, 1002, entry(i * n / 16 + n / 32), false));
    for (int64_t i = 0; i < 4; ++i)
        GuiProcessTickAreaSelected(selected, add(earlier, dir, 1002, entry(i * n / 4, "g"), false));
    ObjRelease(&earlier);
    return selected;
}

void MergeSparseSelection(benchmark::State& state) {
    TreeNodeO* top = nullptr;
    TreeO* shown = display(state.range(0), &top);
    TreeO* selected = selection(state.range(0));
    GuiMergeSelectionAndDisplayTree(selected, top);
    for (auto _ : state)
        benchmark::DoNotOptimize(GuiMergeSelectionAndDisplayTree(selected, top));
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ObjRelease(&selected);
    ObjRelease(&shown);
}
BENCHMARK(MergeSparseSelection)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

void LinearWalkOfDisplay(benchmark::State& state) {
    TreeNodeO* top = nullptr;
    TreeO* shown = display(state.range(0), &top);
    for (auto _ : state) {
        int64_t ticked = 0;
        for (TreeNodeO* at = top; at != nullptr;) {
            auto* d = static_cast<GuiTreeDataO*>(at->object);
            d->selection = 1;
            ticked += d->flag2;
            TreeNodeO* next = nullptr;
            if (TreeNextNode(&next, at, 0) != 1)
                break;
            at = next;
        }
        benchmark::DoNotOptimize(ticked);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ObjRelease(&shown);
}
BENCHMARK(LinearWalkOfDisplay)->Arg(1000)->Arg(10000)->Arg(50000)->Unit(benchmark::kMillisecond);

} // namespace
