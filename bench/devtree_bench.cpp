// The device management screen's refresh of its Devices view: the tree of a library of 1,000
// slots and 20 drives, each slot and drive with its medium, merged into the shown tree as the
// screen merges each refresh answer (the whole tree replaced, the shown nodes' open state kept),
// next to ObjDuplicate of the same tree, the floor of taking over a tree at all.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "guitreeupd.h"
#include "messages/plgaction.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"

namespace {

struct Init {
    Init() { ContextInitialize(); }
} gInit;

/* Node - one device node of a type and name under a parent (null: a top node) */
TreeNodeO* Node(TreeO* tree, TreeNodeO* parent, int32_t type, const char* name) {
    GuiTreeDataO* data = nullptr;
    if (!ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    data->view.value = type;
    data->view.text = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    TreeNodeO* node =
        parent != nullptr ? TreeAddItem(data, parent, TREE_LAST_CHILD) : TreeAddRootItem(data, tree);
    ObjRelease(&data);
    return node;
}

/* Library - a library with its slot and drive branches; every slot and drive holds a medium */
TreeO* Library(int32_t slots, int32_t drives) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* library = Node(tree, nullptr, 1005100, "library1");
    library->open = 1;
    TreeNodeO* slotBranch = Node(tree, library, 1005150, "Slots");
    TreeNodeO* driveBranch = Node(tree, library, 1005160, "Drives");
    driveBranch->open = 1;
    char name[32];
    for (int32_t i = 0; i < slots; i++) {
        snprintf(name, sizeof name, "Slot %04d", i + 1);
        TreeNodeO* slot = Node(tree, slotBranch, 1005151, name);
        snprintf(name, sizeof name, "VOL%04d", i + 1);
        Node(tree, slot, 1005220, name);
    }
    for (int32_t i = 0; i < drives; i++) {
        snprintf(name, sizeof name, "Drive %02d", i + 1);
        TreeNodeO* drive = Node(tree, driveBranch, 1005110, name);
        snprintf(name, sizeof name, "MNT%04d", i + 1);
        Node(tree, drive, 1005220, name);
    }
    return tree;
}

/* Shown - the tree a holder shows, as the tree updates reach it */
struct Shown {
    TreeO* tree = nullptr;
    static TreeO* Tree(void* c) { return static_cast<Shown*>(c)->tree; }
    static int32_t Show(void* c, TreeO* t) {
        return TreeReplaceTreeWithTree(static_cast<Shown*>(c)->tree, t);
    }
    static int32_t Select(void*, TreeNodeO*) { return 1; }
    static void Refresh(void*) {}
};

/* Answer - a refresh answer: action 2 on the view's top with the fresh tree */
GuiAsyncReturnO* Answer(TreeO* fresh) {
    GuiAsyncReturnO* reply = nullptr;
    GuiAsyncRequestO* request = nullptr;
    PluginDoActionO* sent = nullptr;
    PluginUpdateTreeO* update = nullptr;
    ObjCreate(&reply, GuiAsyncReturnO, GUI_ASYNC_RETURN_MAGIC, GUI_ASYNC_RETURN_FORMAT,
              MemGetDefaultPoolId());
    ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    ObjCreate(&sent, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT, MemGetDefaultPoolId());
    ObjCreate(&update, PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
              MemGetDefaultPoolId());
    sent->method = 1000005;
    request->body = sent;
    request->type = PLUGIN_DO_ACTION_MSG;
    reply->request = request;
    reply->type = PLUGIN_UPDATE_TREE_MSG;
    update->action = 2;
    ObjIncRefCount(fresh);
    update->tree = fresh;
    reply->body = update;
    return reply;
}

constexpr int32_t kSlots = 1000, kDrives = 20;
constexpr int64_t kNodes = 3 + 2 * (kSlots + kDrives);

void MergeRefreshKeepingOpenState(benchmark::State& state) {
    Shown shown;
    shown.tree = Library(kSlots, kDrives);
    TreeO* selection = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeControlT routines{&shown, Shown::Tree, Shown::Show, Shown::Select, Shown::Refresh};
    TreeO* fresh = Library(kSlots, kDrives);
    for (auto _ : state) {
        state.PauseTiming();
        TreeO* copy = nullptr;
        ObjDuplicate(reinterpret_cast<void**>(&copy), fresh);
        GuiAsyncReturnO* reply = Answer(copy);
        state.ResumeTiming();
        GuiApplyTreeUpdate(reply, &routines, &selection, nullptr, 1, 1);
        state.PauseTiming();
        ObjRelease(&reply);
        ObjRelease(&copy);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
    ObjRelease(&fresh);
    ObjRelease(&selection);
    ObjRelease(&shown.tree);
}

void DuplicateTree(benchmark::State& state) {
    TreeO* tree = Library(kSlots, kDrives);
    for (auto _ : state) {
        TreeO* copy = nullptr;
        ObjDuplicate(reinterpret_cast<void**>(&copy), tree);
        benchmark::DoNotOptimize(copy);
        ObjRelease(&copy);
    }
    state.SetItemsProcessed(state.iterations() * kNodes);
    ObjRelease(&tree);
}

BENCHMARK(MergeRefreshKeepingOpenState)->Unit(benchmark::kMicrosecond);
BENCHMARK(DuplicateTree)->Unit(benchmark::kMicrosecond);

} // namespace
