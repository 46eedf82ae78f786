// The restore screen's search results: a reply of 10,000 hits (100 directories of 100 files
// under one client and plug-in) shown in the selection holder of a restore screen on an Xvfb
// of the benchmark's own, drawn, next to the bare conversion of the same results into their
// branches (GuiBuildTreeFromSearchResults), which every saved or submitted job of them does.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <X11/Shell.h>
#include <Xm/Xm.h>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/tree.h"
#include "gui/guitree.h"
#include "guirestore.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "guitreenodes.h"
#include "xdisplay.h"

namespace {

// The constructor of the global object runs before main, so the context is ready before a
// benchmark creates its first object.
struct Init {
    Init() { ContextInitialize(); }
} gInit;

using hvtest::AddGuiNode;
using hvtest::SearchHitPart;

GuiTreeDataO* Data(int32_t type, const char* name) {
    return hvtest::GuiNodeData(type, name);
}

/* Results - n hits below testhost > fs, 100 to a directory */
TreeO* Results(int64_t n) {
    // The tree is only three levels deep: host, plug-in, and the hits directly below the plug-in.
    // Directories have no nodes of their own and appear only in each hit's path.
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    TreeNodeO* host = AddGuiNode(tree, nullptr, Data(2, "testhost"));
    TreeNodeO* plugin = AddGuiNode(tree, host, Data(1000000, "fs"));
    char dir[32], file[32];
    for (int64_t i = 0; i < n; ++i) {
        // Hit 1234 becomes directory d012 and file f0001234.txt; 10,000 hits fill d000 to d099.
        snprintf(dir, sizeof dir, "d%03lld", static_cast<long long>(i / 100));
        snprintf(file, sizeof file, "f%07lld.txt", static_cast<long long>(i));
        GuiTreeDataO* hit = Data(1000007, file);
        hit->flag2 = 1;
        hit->selection = 2;
        ListO* path = ListNewFromPool(0, MemGetDefaultPoolId());
        // The order matters: directory first, then file. Each part is released after it is added,
        // which leaves the list holding it.
        for (PathComponentO* part : {SearchHitPart(dir, 1050001), SearchHitPart(file, 1050002)}) {
            ListAddLastItem(path, part);
            ObjRelease(&part);
        }
        hit->object2 = path;
        AddGuiNode(tree, plugin, hit);
    }
    return tree;
}

/* Screen - one restore screen of the GUI, its server the local machine */
struct Screen {
    // Declared first, so the server is up before the constructor body opens the display.
    hvtest::XServer server;
    XtAppContext app = nullptr;
    Widget top = nullptr;
    GuiRestoreScreen* s = nullptr;

    // Every early return leaves s null, which is how the benchmark learns that there is no screen
    // to use.
    Screen() {
        if (!server.ok())
            return;
        int argc = 1;
        // The argument vector takes writable characters, so the name is an array and not a
        // literal.
        static char name[] = "restsearchbench";
        char* argv[] = {name, nullptr};
        top = XtOpenApplication(&app, "halvoren", nullptr, 0, &argc, argv, nullptr, applicationShellWidgetClass,
                                nullptr, 0);
        GuiInitLoadBmps(top);
        XtRealizeWidget(top);
        GuiInitRestoreScreens(top);
        s = GuiRestoreScreenAt(0);
        if (s == nullptr)
            return;
        const char* host = SysLocalMachineName();
        GuiReplaceComboList(s->serverCombo, &host, 1, 0);
        GuiComboSelectItem(s->serverCombo, host);
        // The screen is marked in use and popped up by hand, then drained, so that its first
        // drawing is over before the timing starts.
        s->inUse = 1;
        XtPopup(s->shell[RS_restoreShell], XtGrabNone);
        Drain();
    }
    // The first XSync waits until the server has handled the requests sent so far, so the events
    // they cause are queued for the loop. The loop dispatches until no X event, timer or other
    // input is pending. The last XSync waits for the drawing those handlers asked for.
    void Drain() {
        XSync(XtDisplay(top), False);
        while (XtAppPending(app))
            XtAppProcessEvent(app, XtIMAll);
        XSync(XtDisplay(top), False);
    }
};

Screen& TheScreen() {
    static Screen screen;
    return screen;
}

// Wraps the shared results in a fresh reply. The extra reference taken on the tree lets the caller
// release the reply and use the same results again in the next iteration.
GuiAsyncReturnO* Reply(TreeO* results) {
    GuiAsyncRequestO* request = nullptr;
    ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
              MemGetDefaultPoolId());
    request->context = ObjIntegerNew(0);
    GuiAsyncReturnO* reply = nullptr;
    ObjCreate(&reply, GuiAsyncReturnO, GUI_ASYNC_RETURN_MAGIC, GUI_ASYNC_RETURN_FORMAT, MemGetDefaultPoolId());
    reply->request = request;
    reply->type = CORE_PLG_RESTORE_SEARCH_REPLY_MSG;
    ObjIncRefCount(results);
    reply->body = results;
    return reply;
}

void SearchResultsShownInTheRestoreScreen(benchmark::State& state) {
    Screen& screen = TheScreen();
    if (screen.s == nullptr) {
        state.SkipWithError("no X server");
        return;
    }
    TreeO* results = Results(state.range(0));
    for (auto _ : state) {
        // Only processing the reply and drawing it are timed; building and releasing the reply are
        // not.
        state.PauseTiming();
        GuiAsyncReturnO* reply = Reply(results);
        state.ResumeTiming();
        GuiRestoreProcessResults(reply);
        // Without this the drawing would still be queued when the clock stops.
        screen.Drain();
        state.PauseTiming();
        ObjRelease(&reply);
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ObjRelease(&results);
}

/* BuildTreeFromSearchResults - the reference: the same results made into their branches */
void BuildTreeFromSearchResults(benchmark::State& state) {
    TreeO* results = Results(state.range(0));
    for (auto _ : state) {
        TreeO* branches = nullptr;
        GuiBuildTreeFromSearchResults(&branches, results);
        benchmark::DoNotOptimize(branches);
        // Here, unlike above, releasing the result counts towards the time.
        ObjRelease(&branches);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
    ObjRelease(&results);
}

} // namespace

// The argument is the number of hits, read back through state.range(0) for both the data and the
// rate.
BENCHMARK(SearchResultsShownInTheRestoreScreen)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BuildTreeFromSearchResults)->Arg(10000)->Unit(benchmark::kMillisecond);
