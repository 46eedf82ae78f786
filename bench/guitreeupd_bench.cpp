// Tree updates from plug-ins on trees of 10k and 100k nodes: an update that replaces the whole
// shown tree (action 2 on the top, with the shown nodes' open state kept), one that adds the
// children of one node (action 6), and one that updates one node (action 1), next to building
// the same tree once, the floor of any update that hands over a new tree. The backup screen's
// selection tree of 10k nodes handed over into a tree holder and drawn on an Xvfb, next to one
// ObjDuplicate of that tree.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <string>

#include <X11/Shell.h>
#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "guitreeupd.h"
#include "treeholderscreen.h"
#include "xcontrols/xcontrols.h"
#include "xdisplay.h"
#include "messages/plgaction.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"

namespace {

struct Init {
    Init() { ContextInitialize(); }
} gInit;

TreeNodeO* add(TreeO* tree, TreeNodeO* parent, int32_t type, const char* name, bool open) {
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->view.value = type;
    d->view.text = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    d->selection = 1;
    TreeNodeO* node = parent != nullptr ? TreeAddItem(d, parent, TREE_LAST_CHILD) : TreeAddRootItem(d, tree);
    ObjRelease(&d);
    node->open = open ? 1 : 0;
    return node;
}

/* Build - srv > 100 groups > n / 100 machines each */
TreeO* Build(int64_t n) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* srv = add(tree, nullptr, 1, "srv", true);
    char name[32];
    for (int64_t g = 0; g < 100; ++g) {
        snprintf(name, sizeof name, "g%03lld", static_cast<long long>(g));
        TreeNodeO* group = add(tree, srv, 2, name, g % 2 == 0);
        for (int64_t i = 0; i < n / 100; ++i) {
            snprintf(name, sizeof name, "m%07lld", static_cast<long long>(g * n + i));
            add(tree, group, 3, name, false);
        }
    }
    return tree;
}

struct Control {
    TreeO* tree = nullptr;
    static TreeO* Tree(void* c) { return static_cast<Control*>(c)->tree; }
    static int32_t Show(void* c, TreeO* t) {
        return TreeReplaceTreeWithTree(static_cast<Control*>(c)->tree, t);
    }
    static int32_t Select(void*, TreeNodeO*) { return 1; }
    static void Refresh(void*) {}
};

/* Reply - the reply of an action on a node (null: the top) with a new tree */
GuiAsyncReturnO* Reply(int32_t action, TreeNodeO* target, TreeO* fresh) {
    auto* reply = static_cast<GuiAsyncReturnO*>(
        ObjNewInternal(sizeof(GuiAsyncReturnO), GUI_ASYNC_RETURN_MAGIC, GUI_ASYNC_RETURN_FORMAT, nullptr,
                       MemGetDefaultPoolId()));
    auto* request = static_cast<GuiAsyncRequestO*>(
        ObjNewInternal(sizeof(GuiAsyncRequestO), GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT, nullptr,
                       MemGetDefaultPoolId()));
    auto* sent = static_cast<PluginDoActionO*>(ObjNewInternal(sizeof(PluginDoActionO), PLUGIN_DO_ACTION_MAGIC,
                                                              PLUGIN_DO_ACTION_FORMAT, nullptr,
                                                              MemGetDefaultPoolId()));
    auto* update = static_cast<PluginUpdateTreeO*>(
        ObjNewInternal(sizeof(PluginUpdateTreeO), PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                       nullptr, MemGetDefaultPoolId()));
    if (target != nullptr) {
        sent->path = ListNewFromPool(0, MemGetDefaultPoolId());
        ObjIncRefCount(target);
        request->context2 = target;
    }
    request->body = sent;
    reply->request = request;
    update->action = action;
    ObjIncRefCount(fresh);
    update->tree = fresh;
    reply->body = update;
    return reply;
}

void BuildOnce(benchmark::State& state) {
    for (auto _ : state) {
        TreeO* tree = Build(state.range(0));
        benchmark::DoNotOptimize(tree);
        ObjRelease(&tree);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void ReplaceTopKeepingOpenState(benchmark::State& state) {
    Control control;
    control.tree = Build(state.range(0));
    TreeO* selection = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeControlT routines{&control, Control::Tree, Control::Show, Control::Select, Control::Refresh};
    for (auto _ : state) {
        state.PauseTiming();
        TreeO* fresh = Build(state.range(0));
        GuiAsyncReturnO* reply = Reply(2, nullptr, fresh);
        state.ResumeTiming();
        GuiApplyTreeUpdate(reply, &routines, &selection, nullptr, 1, 1);
        state.PauseTiming();
        ObjRelease(&reply);
        ObjRelease(&fresh);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ObjRelease(&selection);
    ObjRelease(&control.tree);
}

/* AddChildrenOfOneGroup - action 6 on one group: its n / 100 new children */
void AddChildrenOfOneGroup(benchmark::State& state) {
    Control control;
    control.tree = Build(state.range(0));
    TreeO* selection = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeControlT routines{&control, Control::Tree, Control::Show, Control::Select, Control::Refresh};
    TreeNodeO* group = control.tree->first->firstChild;
    TreeO* fresh = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* top = add(fresh, nullptr, 2, "g000", true);
    char name[32];
    for (int64_t i = 0; i < state.range(0) / 100; ++i) {
        snprintf(name, sizeof name, "m%07lld", static_cast<long long>(i));
        add(fresh, top, 3, name, false);
    }
    for (auto _ : state) {
        state.PauseTiming();
        TreePruneAllChildren(group);
        GuiAsyncReturnO* reply = Reply(6, group, fresh);
        state.ResumeTiming();
        GuiApplyTreeUpdate(reply, &routines, &selection, nullptr, 1, 0);
        state.PauseTiming();
        ObjRelease(&reply);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * (state.range(0) / 100));
    ObjRelease(&fresh);
    ObjRelease(&selection);
    ObjRelease(&control.tree);
}

/* UpdateOneNode - action 1 on one machine of the big tree */
void UpdateOneNode(benchmark::State& state) {
    Control control;
    control.tree = Build(state.range(0));
    TreeO* selection = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeControlT routines{&control, Control::Tree, Control::Show, Control::Select, Control::Refresh};
    TreeNodeO* machine = control.tree->first->firstChild->firstChild;
    TreeO* fresh = TreeNewFromPool(MemGetDefaultPoolId());
    add(fresh, nullptr, 3, "m0000000", false);
    for (auto _ : state) {
        state.PauseTiming();
        GuiAsyncReturnO* reply = Reply(1, machine, fresh);
        state.ResumeTiming();
        GuiApplyTreeUpdate(reply, &routines, &selection, nullptr, 1, 0);
        state.PauseTiming();
        ObjRelease(&reply);
        state.ResumeTiming();
    }
    ObjRelease(&fresh);
    ObjRelease(&selection);
    ObjRelease(&control.tree);
}

/* The backup screen's case: the selection tree shown in a tree holder on an Xvfb of the
   benchmark's own, where an update that hands over the whole tree is applied and drawn. */
HolderScreen& TheHolderScreen() {
    static HolderScreen screen;
    return screen;
}

void SelectionTreeIntoHolderWithRedraw(benchmark::State& state) {
    HolderScreen& screen = TheHolderScreen();
    if (screen.holder == nullptr) {
        state.SkipWithError("no X server");
        return;
    }
    TreeO* selection = TreeNewFromPool(MemGetDefaultPoolId());
    for (auto _ : state) {
        state.PauseTiming();
        TreeO* fresh = Build(state.range(0));
        GuiAsyncReturnO* reply = Reply(2, nullptr, fresh);
        state.ResumeTiming();
        GuiHandleTreeUpdate(reply, screen.holder, &selection, nullptr);
        screen.Drain();
        state.PauseTiming();
        ObjRelease(&reply);
        ObjRelease(&fresh);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ObjRelease(&selection);
}

/* DuplicateTree - the reference: one copy of the same selection tree */
void DuplicateTree(benchmark::State& state) {
    TreeO* tree = Build(state.range(0));
    for (auto _ : state) {
        void* copy = nullptr;
        ObjDuplicate(&copy, tree);
        benchmark::DoNotOptimize(copy);
        ObjRelease(&copy);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ObjRelease(&tree);
}

} // namespace

BENCHMARK(SelectionTreeIntoHolderWithRedraw)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(DuplicateTree)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildOnce)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(ReplaceTopKeepingOpenState)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(AddChildrenOfOneGroup)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(UpdateOneNode)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
