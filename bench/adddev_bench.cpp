// The add device screen on an Xvfb of the benchmark's own, with a library of 100 drive bays and
// 100 drives: its overview built (the library selected, then one drive put into each bay) and
// its templates answer of 100 templates filled into the combo with the best match chosen, next
// to deserialising the library's and the drives' device trees, the data the screen is sent.
#include <benchmark/benchmark.h>

#include <stdio.h>

#include <vector>

#include <X11/Shell.h>
#include <Xm/Xm.h>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "gui/guitree.h"
#include "guiactions.h"
#include "guiadddev.h"
#include "mediamanager/mediamgr.h"
#include "messages/coreplg.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "plugin/plgdevices.h"
#include "xdisplay.h"

namespace {

constexpr int kBays = 100;

struct Init {
    Init() { ContextInitialize(); }
} gInit;

char* Text(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

/* Node - a device node of the core plug-in's trees; a library's changer reports its bays */
GuiTreeDataO* Node(const char* name, int32_t type, int32_t bays) {
    GuiTreeDataO* d = nullptr;
    ObjCreate(&d, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    d->view.value = type;
    d->view.text = Text(name);
    d->server = Text("benchhost");
    DevMgrDevFdO* fd = nullptr;
    ObjCreate(&fd, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
    fd->lType = bays > 0 ? 5 : 0;
    fd->oOptions = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
    if (bays > 0) {
        ChgFdO* changer = nullptr;
        ObjCreate(&changer, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
        changer->bOnline = 1;
        changer->lDrives = bays;
        fd->oDeviceFd = changer;
    }
    d->object2 = fd;
    return d;
}

/* Trees - the libraries tree (one library) and the drives tree (kBays drives) */
void Trees(TreeO** libraries, TreeO** drives) {
    *libraries = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeDataO* library = Node("vlib100", 1005020, kBays);
    TreeAddRootItem(library, *libraries);
    ObjRelease(&library);
    *drives = TreeNewFromPool(MemGetDefaultPoolId());
    char name[32];
    for (int i = kBays; i >= 1; i--) {
        snprintf(name, sizeof name, "vdrive%03d", i);
        GuiTreeDataO* drive = Node(name, 1005111, 0);
        TreeAddRootItem(drive, *drives);
        ObjRelease(&drive);
    }
}

ListO* Templates() {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    char label[32];
    for (int i = 0; i < kBays; i++) {
        GuiTemplateItemO* item = nullptr;
        ObjCreate(&item, GuiTemplateItemO, GUI_TEMPLATE_ITEM_MAGIC, GUI_TEMPLATE_ITEM_FORMAT, MemGetDefaultPoolId());
        item->type = Text("Library");
        item->flag = i % 7 == 0 ? 1 : 0;
        item->path = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
        ObjStringO* part = ObjStringNew("devices");
        ListAddLastItem(item->path, part);
        ObjRelease(&part);
        snprintf(label, sizeof label, "Model %03d", i);
        StnzCreate(&item->device, nullptr, "Device", 2);
        StnzSetKeywordFromString(&item->device, "Label", label, 1);
        ListAddLastItem(list, item);
        ObjRelease(&item);
    }
    return list;
}

/* Own - the GUI's own action on a node, as its methods menu runs it */
void Own(int32_t action, TreeNodeO* node, int32_t view) {
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(nodes, node);
    GuiAsyncRequestO* request = nullptr;
    GuiBuildMethodRequest(&request, nodes, view, 0, 0, 0, 0, "benchhost", GuiAddDevProcessResults);
    PitMethodO* method = nullptr;
    ObjCreate(&method, PitMethodO, PIT_METHOD_MAGIC, PIT_METHOD_FORMAT, MemGetDefaultPoolId());
    method->methodId = action;
    GuiAddDevDoOwnAction(request, method);
    ObjRelease(&method);
    ObjRelease(&request);
    ObjRelease(&nodes);
}

struct Screen {
    hvtest::XServer server;
    XtAppContext app = nullptr;
    Widget top = nullptr;
    GuiAddDevScreen* s = nullptr;
    TreeO* libraries = nullptr;
    TreeO* drives = nullptr;

    Screen() {
        if (!server.ok())
            return;
        int argc = 1;
        static char name[] = "adddevbench";
        char* argv[] = {name, nullptr};
        top = XtOpenApplication(&app, "halvoren", nullptr, 0, &argc, argv, nullptr, applicationShellWidgetClass,
                                nullptr, 0);
        GuiInitLoadBmps(top);
        XtRealizeWidget(top);
        GuiInitAddDevMgmnt(top);
        s = GuiAddDevScreenRecord();
        GuiOpenAddLibraryScreen("benchhost", "admin");
        Trees(&libraries, &drives);
        Drain();
    }
    void Drain() {
        XSync(XtDisplay(top), False);
        while (XtAppPending(app))
            XtAppProcessEvent(app, XtIMAll);
    }
};

Screen& TheScreen() {
    static Screen screen;
    return screen;
}

/* The library selected and one drive put into each of its 100 bays. */
void LibraryOverviewOf100Bays(benchmark::State& state) {
    Screen& screen = TheScreen();
    if (screen.s == nullptr) {
        state.SkipWithError("no X server");
        return;
    }
    for (auto _ : state) {
        Own(5, screen.libraries->first, GUI_VIEW_ADDDEV_LIBRARIES);
        int bay = 1;
        for (TreeNodeO* drive = screen.drives->first; drive != nullptr; drive = drive->next, bay++) {
            GuiSetNumInput(screen.s->bayInput, bay);
            Own(6, drive, GUI_VIEW_ADDDEV_DRIVES);
        }
        benchmark::DoNotOptimize(screen.s->overviewTree);
    }
    screen.Drain();
    state.counters["bays"] = TreeNodeChildCount(screen.s->overviewTree->first);
}
BENCHMARK(LibraryOverviewOf100Bays)->Unit(benchmark::kMillisecond);

/* Chosen - the library combo's selection routine, as the screen's own */
void Chosen(GuiComboT* combo, int32_t, const char*, void* list) {
    GuiAddDevScreen* s = GuiAddDevScreenRecord();
    GuiAddDevTemplateSelected(combo, static_cast<ListO*>(list), s->library[4], s->library[9],
                              s->overviewTree != nullptr ? s->overviewTree->first : nullptr);
}

/* A templates answer of 100 templates: the combo filled and the last best match chosen. */
void TemplatesOf100(benchmark::State& state) {
    Screen& screen = TheScreen();
    if (screen.s == nullptr) {
        state.SkipWithError("no X server");
        return;
    }
    ListO* list = Templates();
    GuiDeviceDetailsContextO* context = nullptr;
    ObjCreate(&context, GuiDeviceDetailsContextO, GUI_DEVICE_DETAILS_CONTEXT_MAGIC, GUI_DEVICE_DETAILS_CONTEXT_FORMAT,
              MemGetDefaultPoolId());
    context->combo = screen.s->libraryCombo;
    context->callback = reinterpret_cast<void*>(Chosen);
    GuiAsyncRequestO* request = nullptr;
    ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT, MemGetDefaultPoolId());
    request->context = context;
    GuiAsyncReturnO* reply = nullptr;
    ObjCreate(&reply, GuiAsyncReturnO, GUI_ASYNC_RETURN_MAGIC, GUI_ASYNC_RETURN_FORMAT, MemGetDefaultPoolId());
    reply->type = CORE_PLG_DEVICE_TEMPLATES_MSG;
    reply->request = request;
    reply->body = list;
    for (auto _ : state)
        GuiAddDevProcessResults(reply);
    screen.Drain();
    ObjRelease(&reply);
}
BENCHMARK(TemplatesOf100)->Unit(benchmark::kMillisecond);

/* Reference: the library's and the drives' trees read back from their serialised form. */
void DeserialiseDeviceTrees(benchmark::State& state) {
    TreeO* libraries = nullptr;
    TreeO* drives = nullptr;
    Trees(&libraries, &drives);
    std::vector<std::vector<char>> buffers;
    for (TreeO* tree : {libraries, drives}) {
        const int32_t size = ObjSerializedSize(tree);
        buffers.emplace_back(size_t(size));
        int32_t used = size;
        ObjSerializeToMemory(tree, buffers.back().data(), &used);
    }
    for (auto _ : state)
        for (const std::vector<char>& buffer : buffers) {
            void* tree = nullptr;
            ObjReconstructFromMemorySized(&tree, buffer.data(), int32_t(buffer.size()));
            benchmark::DoNotOptimize(tree);
            ObjRelease(&tree);
        }
    ObjRelease(&libraries);
    ObjRelease(&drives);
}
BENCHMARK(DeserialiseDeviceTrees)->Unit(benchmark::kMillisecond);

} // namespace
