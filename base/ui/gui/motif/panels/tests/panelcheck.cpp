/*
 * panelcheck - hvguipanelcheck, a clients panel (the machines view, 1000009) on a basic screen
 * frame, started by the foreman in the GUI's place:
 *
 *      hvguipanelcheck menus SERVER     logs on to SERVER (the saved logon) and fills the
 *                                       panel, with Open and Close handled by the GUI
 *      hvguipanelcheck refresh SERVER   the same, refreshed at gui.cfg's client refresh rate
 *                                       with the quiet list qualifier of a clients screen (no
 *                                       progress texts); after the first update the window is
 *                                       held busy once
 *      hvguipanelcheck loud SERVER      refresh without the qualifier: each list sends a
 *                                       progress text before its tree
 *
 * The panel's window busy word is watched ("busy N" on standard output). Further lines:
 * "updated N" after each applied update, "selected NAME" after a press selected a node,
 * "gui method N" for a method of the GUI's own, "refresh N" with the rate armed. SIGUSR1 writes
 * the widget dump of the frame's shell to HVGUI_DUMP; SIGUSR2 asks the methods of the first two
 * top nodes together, as a screen acting on several nodes does, the menu popping up over the
 * panel. The program's trace is hvguipanelcheck.log.
 */
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/Xm.h>

#include "checkprog.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "gui/guicfg.h"
#include "guiactions.h"
#include "guibasic.h"
#include "guiclock.h"
#include "guicoms.h"
#include "guilogon.h"
#include "guipanel.h"
#include "messages/coreplg.h"
#include "logonlayout.h"
#include "xcontrols/xcontrols.h"

namespace {

constexpr int32_t kClientsView = 1000009;

struct Check {
    XtAppContext app = nullptr;
    std::string mode, server;
    GuiBasicScreenT* screen = nullptr;
    GuiTreePanel* panel = nullptr;
    BusyWatch watch;
    int updates = 0;
    XtSignalId both = 0;
};

Check& C() {
    static Check check;
    return check;
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void HoldBusy(XtPointer, XtIntervalId*) {
    GuiBusyWindow(C().screen->shell, &C().watch.busy);
    Say("held");
}

void Updated(void*, void*, void*) {
    Say("updated " + std::to_string(++C().updates));
    /* Once the fill's reply has given the window back: refreshes must leave this one busy. */
    if (C().mode != "menus" && C().updates == 1)
        XtAppAddTimeOut(C().app, 0, HoldBusy, nullptr);
}

void Selected(GuiTreeHolderT*, TreeNodeO* node, void*) {
    auto* data = node != nullptr ? static_cast<GuiTreeDataO*>(node->object) : nullptr;
    Say(std::string("selected ") + (data != nullptr && data->view.text != nullptr ? data->view.text : "?"));
}

void GuiMethod(GuiAsyncRequestO*, PitMethodO* method, void*) {
    Say("gui method " + std::to_string(method != nullptr ? method->methodId : -1));
}

/* AskBoth - the methods of the first two top nodes, asked as one selection */
void AskBoth(XtPointer, XtSignalId*) {
    Check& c = C();
    TreeO* shown = GuiTreePanelGetDisplayTree(c.panel);
    if (shown == nullptr || shown->first == nullptr || shown->first->next == nullptr) {
        Say("no two nodes");
        return;
    }
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(nodes, shown->first);
    ListAddLastItem(nodes, shown->first->next);
    Position x = 0, y = 0;
    XtTranslateCoords(c.panel->widgets->area, 40, 40, &x, &y);
    GuiAsyncRequestO* request = nullptr;
    if (GuiBuildMethodRequest(&request, nodes, kClientsView, c.panel->index, x, y, 0, c.server.c_str(),
                              GuiTreePanelReplyCB)) {
        int32_t job = 0;
        if (GuiGetInfo(&job, request) == 1)
            GuiBusyWindow(c.screen->shell, &c.watch.busy);
        ObjRelease(&request);
    }
    ObjRelease(&nodes);
}

void OnSignal(int) {
    XtNoticeSignal(C().both);
}

/* LoggedOn - the panel made in the frame's content form and filled */
void LoggedOn(const char* user, const char*, void*) {
    Check& c = C();
    Say(std::string("logged on ") + (user != nullptr ? user : "?"));
    Widget form = nullptr;
    GuiBasicScreenGetContentPane(&form, c.screen);
    CoreClientListQualifierO* quiet = nullptr;
    if (c.mode == "refresh" &&
        ObjCreate(&quiet, CoreClientListQualifierO, CORE_CLIENT_LIST_CLIENTS_QUALIFIER_MAGIC,
                  CORE_CLIENT_LIST_CLIENTS_QUALIFIER_FORMAT, MemGetDefaultPoolId()))
        quiet->quiet = 1;
    c.panel = GuiTreePanelCreate(form, kClientsView, nullptr, c.server.c_str(), &c.screen->shell,
                                 &c.watch.busy, GuiMethod, 0, "client screen", quiet);
    ObjRelease(&quiet);
    if (c.panel == nullptr) {
        Say("no panel");
        return;
    }
    GuiTreePanelEnableOpenClose(c.panel);
    GuiTreePanelSetUpdateCallback(c.panel, Updated);
    GuiTreePanelAddSelectionCallback(c.panel, Selected, nullptr);
    if (c.mode != "menus") {
        int32_t rate = 0;
        GuiGetClientRefreshRate(&rate);
        Say("refresh " + std::to_string(rate));
        GuiTreePanelFillAndStartTimer(c.panel, kClientsView, 1, 1, rate);
    } else {
        GuiTreePanelFill(c.panel, kClientsView, 1);
    }
}

} // namespace

int main(int argc, char** argv) {
    setbuf(stdout, nullptr);
    if (argc != 3 || ContextInitialize() != 1)
        return 2;
    Check& c = C();
    c.mode = argv[1];
    c.server = argv[2];
    auto* buffer = static_cast<int32_t*>(MemAllocateFromPool(32768, MemGetDefaultPoolId()));
    buffer[0] = 32752;
    TraceSetBuffer(reinterpret_cast<TraceBufferT*>(buffer));
    TraceToFile("hvguipanelcheck.log");
    XtSetLanguageProc(nullptr, nullptr, nullptr);
    Display* display = CheckOpenDisplay(&c.app, argv);
    if (display == nullptr)
        return 2;
    Widget top = XtVaAppCreateShell(nullptr, "halvoren", applicationShellWidgetClass, display,
                                    XmNmappedWhenManaged, False, nullptr);
    XtRealizeWidget(top);
    gLoadingShell = top; /* the clock's time-outs run in this program's loop */
    GuiCreateGcsAndFonts(top);
    GuiInitWizzyLines(top);
    GuiInitTree(top);
    GuiStartClock();
    if (!GuiInitForemanChannel(c.app) || !GuiInitLogonMgmnt())
        return 3;
    c.screen = GuiBasicScreenCreate(top, nullptr, "Client Management");
    if (c.screen == nullptr)
        return 3;
    GuiBasicScreenSetSize(c.screen, 600, 500);
    /* Armed before the frame shows: the bench signals for a dump once it sees a window. */
    CheckArmDump(c.screen->shell, getenv("HVGUI_DUMP"));
    GuiBasicScreenDisplay(c.screen);
    CheckSettle(display, c.app);
    c.watch.app = c.app;
    c.both = XtAppAddSignal(c.app, AskBoth, nullptr);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &action, nullptr);

    ListO* names = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    ObjStringO* name = ObjStringNew(c.server.c_str());
    ListAddLastItem(names, name);
    ObjRelease(&name);
    char* user = GuiLogonToServerExt(c.screen->shell, &c.watch.busy, nullptr, c.server.c_str(), nullptr,
                                     nullptr, nullptr, LoggedOn, names, 0);
    ObjRelease(&names);
    if (user != nullptr) {
        LoggedOn(user, c.server.c_str(), nullptr);
        MemFree(&user);
    }
    std::printf("ready 0x%lx\n", static_cast<unsigned long>(XtWindow(c.screen->shell)));
    CheckWatchBusy(&c.watch, nullptr);
    XtAppMainLoop(c.app);
    return 0;
}
