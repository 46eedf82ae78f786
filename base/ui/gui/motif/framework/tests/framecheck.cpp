/*
 * framecheck - hvguiframecheck, a test screen on the basic screen frame: it makes an
 * application shell (not shown) and one basic screen "Frame Test" under it, and runs one
 * case, writing the widget dump of the frame's shell to OUT.N at each checkpoint N and its
 * findings to standard output:
 *
 *      hvguiframecheck toolbar OUT   Load removed and a redraw (OUT.1), then New removed and a
 *                                    redraw (OUT.2)
 *      hvguiframecheck close OUT     the two kinds of close, the names and busy count after
 *      hvguiframecheck switch OUT    257 switches to a server that needs the logon dialog,
 *                                    each abandoned with Quit, then one to a legacy server,
 *                                    then servers selected by the program, with and
 *                                    without the flag
 *      hvguiframecheck titles OUT    two more frames titled "Jobs" and "JOBS" shown and moved
 *      hvguiframecheck buttons OUT   an icon on New, an extra button after Submit (OUT.1), the
 *                                    Load item removed alone, then all four buttons removed and
 *                                    one more extra button asked for (OUT.2)
 *      hvguiframecheck removals OUT  two extra buttons after Submit, one after the other,
 *                                    then Load, New, Submit and Save removed one by one, each
 *                                    with a redraw (OUT.1 to OUT.4)
 *      hvguiframecheck combo OUT     the server combo hidden, shown, its typing let and stopped
 *                                    again, disabled, then removed
 *      hvguiframecheck jobtitle OUT  a job title set and read, the title removed, then every
 *                                    title call: set, label, each mode, the screen disabled
 *                                    and enabled, and a read
 *      hvguiframecheck logon OUT     started by the foreman: the combo's second server chosen,
 *                                    its logon dialog left to the user; once the server
 *                                    callback came (or after 120 s) the names (OUT.1)
 *      hvguiframecheck access OUT    the user access control window with its Users page,
 *                                    shown: slots 13 to 15 and the title (OUT.1)
 *      hvguiframecheck owned OUT     a plug-in screen and a progress window over the frame,
 *                                    then its close: which of them are left (OUT.1 before)
 *      hvguiframecheck gone OUT      20 more frames each destroyed while its switch's logon
 *                                    dialog is up (the first with its combo removed), then a
 *                                    switch of the first frame, abandoned with Quit
 *      hvguiframecheck reopen OUT    a switch's dialog up while the frame closes; the frame
 *                                    shown again (no server now), a switch and its Quit
 *      hvguiframecheck browsergone OUT  the browser stand-in ($HVSTUB_BROWSER, held by
 *                                    OUT.hold) started from the frame, the frame destroyed
 *                                    while it runs, then the stand-in let end; once it is
 *                                    reaped (or after 30 s) whether it was
 *      hvguiframecheck regone OUT    started by the foreman: as logon, but the frame is
 *                                    destroyed once the user's logon is on its way, and a
 *                                    second frame's switch then opens a dialog of its own;
 *                                    once a logon reply found no dialog, or that second
 *                                    logon's callback came (or after 120 s), its names
 *
 * It ends once the last checkpoint is written.
 */
#include <chrono>
#include <cstdio>
#include <cstring>

#include <unistd.h>
#include <string>

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/CompositeP.h>
#include <Xm/List.h>
#include <Xm/Xm.h>

#include "core/context.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/trace.h"
#include "deflayout.h"
#include "fallback.h"
#include "guibasic.h"
#include "guiclock.h"
#include "guiservices.h"
#include "guicoms.h"
#include "accesslayout.h"
#include "guilogon.h"
#include "guiplgscreen.h"
#include "guiprogress.h"
#include "logonlayout.h"
#include "plugin/plgscreenitem.h"
#include "xcontrols/xdump.h"

namespace {

int gClosed = 0;

void Closed(Widget, XtPointer, XtPointer) {
    gClosed++;
}

int gSwitched = 0;

void Switched(Widget, XtPointer, XtPointer) {
    gSwitched++;
}

/* Find - a widget by name anywhere below a widget, popups included */
Widget Find(Widget w, const char* name) {
    if (w == nullptr)
        return nullptr;
    if (std::string(XtName(w)) == name)
        return w;
    for (Cardinal i = 0; i < w->core.num_popups; i++)
        if (Widget found = Find(w->core.popup_list[i], name))
            return found;
    if (XtIsComposite(w)) {
        auto* c = reinterpret_cast<CompositeWidget>(w);
        for (Cardinal i = 0; i < c->composite.num_children; i++)
            if (Widget found = Find(c->composite.children[i], name))
                return found;
    }
    return nullptr;
}

/* kIcon - a 4 by 4 two-colour picture */
const char* kIcon[] = {"4 4 2 1", ". c #ff0000", "# c #0000ff", ".##.", "#..#", "#..#", ".##."};

int gExtra = 0;

bool gDropped = false;

/* Dropped - the trace of a logon reply that found no dialog of its own */
int32_t Dropped(const TraceEntryT* entry, int32_t, int32_t) {
    const char* text = reinterpret_cast<const char*>(entry) + sizeof(TraceEntryT);
    if (std::strstr(text, "is NULL") != nullptr)
        gDropped = true;
    return 1;
}

void Extra(Widget, XtPointer, XtPointer) {
    gExtra++;
}

int Children(Widget w) {
    return static_cast<int>(reinterpret_cast<CompositeWidget>(w)->composite.num_children);
}

void Tick(XtPointer client, XtIntervalId*) {
    XtAppAddTimeOut(static_cast<XtAppContext>(client), 200, Tick, client);
}

/* RunUntil - the program's loop until the condition holds or the deadline passes */
template <typename Condition> bool RunUntil(XtAppContext app, Condition done, std::chrono::seconds deadline) {
    auto end = std::chrono::steady_clock::now() + deadline;
    XtAppAddTimeOut(app, 200, Tick, app); /* so that the loop wakes to look at the clock */
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        XtAppProcessEvent(app, XtIMAll);
    }
    return true;
}

/* Popup - whether a widget has a pop-up shell of that name, not yet destroyed */
int Popup(Widget w, const char* name) {
    for (Cardinal i = 0; i < w->core.num_popups; i++)
        if (std::string(XtName(w->core.popup_list[i])) == name &&
            !w->core.popup_list[i]->core.being_destroyed)
            return 1;
    return 0;
}

void Settle(XtAppContext app, Widget any) {
    XSync(XtDisplay(any), False);
    while (XtAppPending(app))
        XtAppProcessEvent(app, XtIMAll);
}

void Dump(GuiBasicScreenT* s, const std::string& out, int n, XtAppContext app) {
    XSync(XtDisplay(s->shell), False);
    while (XtAppPending(app))
        XtAppProcessEvent(app, XtIMAll);
    GuiWriteWidgetDump(s->shell, (out + "." + std::to_string(n)).c_str());
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3 || ContextInitialize() != 1)
        return 2;
    std::string what = argv[1], out = argv[2];
    XtAppContext app = nullptr;
    XtSetLanguageProc(nullptr, nullptr, nullptr);
    int xargc = 1;
    Widget top = XtVaOpenApplication(&app, "halvoren", nullptr, 0, &xargc, argv,
                                     const_cast<String*>(gFallbackResources), applicationShellWidgetClass,
                                     XmNmappedWhenManaged, False, nullptr);
    if (top == nullptr)
        return 2;
    XtRealizeWidget(top);
    gLoadingShell = top; /* the clock's time-outs run in this program's loop */
    GuiStartClock();
    if ((what == "logon" || what == "regone") && GuiInitForemanChannel(app) != 1)
        return 4;
    GuiBasicScreenT* s = GuiBasicScreenCreate(top, nullptr, "Frame Test");
    if (s == nullptr)
        return 3;
    if (what == "toolbar") {
        GuiBasicScreenDisplay(s);
        GuiBasicScreenModifyLoadButton(s, eGuiWidgetRemove);
        GuiBasicScreenRedrawToolbar(s);
        Dump(s, out, 1, app);
        GuiBasicScreenModifyNewButton(s, eGuiWidgetRemove);
        GuiBasicScreenRedrawToolbar(s);
        Dump(s, out, 2, app);
    } else if (what == "close") {
        GuiBasicScreenSetCloseCallback(s, Closed);
        GuiBasicScreenDisplay(s);
        GuiBasicScreenSetNoClose(s, 1);
        GuiBasicScreenClose(s, 1);
        std::printf("no close: visible %d closed %d\n", GuiBasicScreenGetVisibility(s), gClosed);
        GuiBasicScreenSetNoClose(s, 0);
        GuiBasicScreenClose(s, 1);
        std::printf("kept: visible %d closed %d\n", GuiBasicScreenGetVisibility(s), gClosed);
        GuiBasicScreenDisplay(s);
        GuiBasicScreenSetCloseCallback(s, Closed);
        GuiBasicScreenClose(s, 0);
        std::printf("dropped: visible %d closed %d\n", GuiBasicScreenGetVisibility(s), gClosed);
        const char* server = GuiBasicScreenGetServerName(s);
        const char* last = GuiBasicScreenGetLastServerName(s);
        const char* user = GuiBasicScreenGetUserName(s);
        std::printf("names %s %s %s busy %d\n", server != nullptr ? server : "null",
                    last != nullptr ? last : "null", user != nullptr ? user : "null",
                    *GuiBasicScreenGetBusyCount(s));
        Dump(s, out, 1, app);
    }
    if (what == "owned") {
        GuiBasicScreenDisplay(s);
        PlgScreenO* screen = nullptr;
        int32_t id = -1;
        if (PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY) == 1 && PlgCreateLabel(screen, &id, 0, "Owned") == 1)
            GuiHandlePluginScreen(s->shell, 5, screen, &s->busy, 0);
        ObjRelease(&screen);
        ObjStringO* text = ObjStringNew("Working");
        GuiHandleProgress(s->shell, 6, text, &s->busy);
        ObjRelease(&text);
        Settle(app, top);
        Dump(s, out, 1, app);
        std::printf("shown: screen %d progress %d busy %d\n", Popup(s->shell, "Halvoren"),
                    Popup(s->shell, "PRG_progressShell"), *GuiBasicScreenGetBusyCount(s));
        GuiBasicScreenClose(s, 0);
        Settle(app, top);
        std::printf("closed: screen %d progress %d\n", Popup(s->shell, "Halvoren"),
                    Popup(s->shell, "PRG_progressShell"));
    }
    if (what == "titles") {
        GuiBasicScreenT* jobs = GuiBasicScreenCreate(top, nullptr, "Jobs");
        GuiBasicScreenT* upper = GuiBasicScreenCreate(top, nullptr, "JOBS");
        GuiBasicScreenDisplay(jobs);
        GuiBasicScreenDisplay(upper);
        Settle(app, top);
        XMoveWindow(XtDisplay(top), XtWindow(jobs->shell), 200, 150);
        Settle(app, top);
        XMoveWindow(XtDisplay(top), XtWindow(upper->shell), 300, 250);
        Settle(app, top);
        GuiBasicScreenDestroy(&jobs);
        GuiBasicScreenDestroy(&upper);
        std::printf("titles shown\n");
    }
    if (what == "buttons") {
        GuiBasicScreenDisplay(s);
        Widget newButton = s->widgets[DEF_toolNewButton];
        GuiBasicScreenSetButtonIcon(s, 0, const_cast<char**>(kIcon));
        GuiBasicScreenSetButtonIcon(s, 7, const_cast<char**>(kIcon));
        unsigned char type = 0;
        Pixmap pixmap = 0;
        Dimension width = 0, height = 0;
        XtVaGetValues(newButton, XmNlabelType, &type, XmNlabelPixmap, &pixmap, XmNwidth, &width, XmNheight,
                      &height, nullptr);
        std::printf("icon %s %dx%d\n",
                    type == XmPIXMAP && pixmap != XmUNSPECIFIED_PIXMAP && pixmap != 0 ? "pixmap" : "none",
                    width, height);
        Widget extra = GuiBasicScreenAddToolbarButton(s, nullptr, const_cast<char**>(kIcon), "extraButton",
                                                      Extra, "An extra");
        XtCallCallbacks(extra, XmNactivateCallback, nullptr);
        std::printf("extra %s called %d\n", extra != nullptr ? XtName(extra) : "null", gExtra);
        GuiBasicScreenAddRunCallback(s, Extra, nullptr);
        GuiBasicScreenRemoveRunCallbacks(s);
        XtCallCallbacks(s->widgets[DEF_toolSubmitButton], XmNactivateCallback, nullptr);
        std::printf("after the run callbacks went, called %d\n", gExtra);
        Dump(s, out, 1, app);
        GuiBasicScreenModifyLoadMenuItem(s, eGuiWidgetRemove);
        GuiBasicScreenAddLoadCallback(s, Extra, "Load it");
        std::printf("load item %s load button %s\n",
                    s->widgets[DEF_loadMenuButton] == nullptr ? "gone" : "kept",
                    s->widgets[DEF_toolLoadButton] != nullptr ? "kept" : "gone");
        GuiBasicScreenModifyAllButtons(s, eGuiWidgetRemove);
        int before = Children(s->widgets[DEF_toolBarForm]);
        Widget none = GuiBasicScreenAddToolbarButton(s, nullptr, nullptr, "noAnchor", Extra, nullptr);
        std::printf("no anchor %s children %d to %d\n", none == nullptr ? "null" : XtName(none), before,
                    Children(s->widgets[DEF_toolBarForm]));
        Dump(s, out, 2, app);
    }
    if (what == "removals") {
        GuiBasicScreenDisplay(s);
        Widget first = GuiBasicScreenAddToolbarButton(s, nullptr, nullptr, "extraOne", Extra, nullptr);
        Widget second = GuiBasicScreenAddToolbarButton(s, first, nullptr, "extraTwo", Extra, nullptr);
        std::printf("extras %s %s\n", first != nullptr ? XtName(first) : "null",
                    second != nullptr ? XtName(second) : "null");
        void (*removals[])(GuiBasicScreenT*,
                           int32_t) = {GuiBasicScreenModifyLoadButton, GuiBasicScreenModifyNewButton,
                                       GuiBasicScreenModifyRunButton, GuiBasicScreenModifySaveButton};
        int n = 0;
        for (auto remove : removals) {
            remove(s, eGuiWidgetRemove);
            GuiBasicScreenRedrawToolbar(s);
            Dump(s, out, ++n, app);
        }
    }
    if (what == "combo") {
        GuiBasicScreenDisplay(s);
        Widget frame = s->widgets[DEF_comboFrame], edit = s->widgets[DEF_comboEdit];
        auto state = [&](const char* step) {
            Boolean editable = False;
            XtVaGetValues(edit, XmNeditable, &editable, nullptr);
            std::printf("%s: managed %d editable %d sensitive %d\n", step, XtIsManaged(frame) ? 1 : 0,
                        editable ? 1 : 0, XtIsSensitive(edit) ? 1 : 0);
        };
        GuiBasicScreenModifyServerCombo(s, eGuiWidgetHide);
        state("hidden");
        GuiBasicScreenModifyServerCombo(s, eGuiWidgetShow);
        state("shown");
        GuiBasicScreenModifyServerCombo(s, eGuiWidgetEnable);
        state("typing");
        GuiBasicScreenModifyServerCombo(s, eGuiWidgetDisable);
        state("no typing");
        GuiBasicScreenDisableServerCombo(s);
        state("disabled");
        GuiBasicScreenModifyServerCombo(s, eGuiWidgetRemove);
        GuiBasicScreenModifyServerCombo(s, eGuiWidgetShow);
        GuiBasicScreenRefreshServers(s);
        std::printf("removed: managed %d select %d\n", XtIsManaged(frame) ? 1 : 0,
                    GuiBasicScreenSelectServer(s, "oldhost", 0));
    }
    if (what == "jobtitle") {
        GuiBasicScreenDisplay(s);
        auto title = [&](const char* step) {
            char* text = GuiBasicScreenGetJobTitle(s);
            std::printf("%s: title '%s'\n", step, text != nullptr ? text : "null");
            if (text != nullptr)
                MemFree(&text);
        };
        GuiBasicScreenSetJobTitle(s, "Before");
        title("set");
        GuiBasicScreenModifyJobTitle(s, eGuiWidgetRemove);
        Settle(app, top);
        std::printf("removed: held %d %d %d found %d\n", s->widgets[DEF_jobTitleForm] != nullptr ? 1 : 0,
                    s->widgets[DEF_jobTitleLabel] != nullptr ? 1 : 0,
                    s->widgets[DEF_jobTitleEdit] != nullptr ? 1 : 0,
                    Find(s->shell, "DEF_jobTitleEdit") != nullptr ? 1 : 0);
        GuiBasicScreenSetJobTitle(s, "After");
        GuiBasicScreenSetJobTitleLabel(s, "Renamed");
        for (int32_t mode :
             {eGuiWidgetHide, eGuiWidgetShow, eGuiWidgetDisable, eGuiWidgetEnable, eGuiWidgetRemove})
            GuiBasicScreenModifyJobTitle(s, mode);
        GuiBasicScreenDisable(s);
        GuiBasicScreenEnable(s);
        Settle(app, top);
        title("after");
    }
    if (what == "logon") {
        /* The lines go to the foreman's output, between its own. */
        setvbuf(stdout, nullptr, _IOLBF, 0);
        GuiInitLogonMgmnt();
        GuiStartWidgetDump(top);
        GuiBasicScreenSetServerCallback(s, Switched);
        GuiBasicScreenDisplay(s);
        Settle(app, top);
        auto names = [&](const char* step) {
            const char* server = GuiBasicScreenGetServerName(s);
            const char* last = GuiBasicScreenGetLastServerName(s);
            const char* user = GuiBasicScreenGetUserName(s);
            std::printf("frame %s: switched %d server %s last %s user %s\n", step, gSwitched,
                        server != nullptr ? server : "null", last != nullptr ? last : "null",
                        user != nullptr ? user : "null");
        };
        XmListSelectPos(s->widgets[def_comboList], 2, True);
        Settle(app, top);
        names("chose");
        RunUntil(
            app, [] { return gSwitched != 0; }, std::chrono::seconds(120));
        names("logged on");
        Dump(s, out, 1, app);
    }
    if (what == "gone") {
        GuiInitLogonMgmnt();
        int opened = 0, left = 0;
        for (int i = 0; i < 20; i++) {
            GuiBasicScreenT* other = GuiBasicScreenCreate(top, nullptr, "Frame Gone");
            GuiBasicScreenDisplay(other);
            XmListSelectPos(other->widgets[def_comboList], 2, True); /* newhost: the dialog */
            Settle(app, top);
            opened += Find(other->shell, "LGN_quitButton") != nullptr ? 1 : 0;
            if (i == 0)
                GuiBasicScreenModifyServerCombo(other, eGuiWidgetRemove);
            GuiBasicScreenDestroy(&other);
            Settle(app, top);
            left += Find(top, "LGN_logonShell") != nullptr ? 1 : 0;
        }
        GuiBasicScreenSetServerCallback(s, Switched);
        GuiBasicScreenDisplay(s);
        XmListSelectPos(s->widgets[def_comboList], 2, True);
        Settle(app, top);
        Widget quit = Find(s->shell, "LGN_quitButton");
        if (quit != nullptr)
            XtCallCallbacks(quit, XmNactivateCallback, nullptr);
        Settle(app, top);
        const char* server = GuiBasicScreenGetServerName(s);
        std::printf("gone: opened %d left %d, then dialog %d switched %d server %s\n", opened, left,
                    quit != nullptr ? 1 : 0, gSwitched, server != nullptr ? server : "null");
    }
    if (what == "reopen") {
        GuiInitLogonMgmnt();
        GuiBasicScreenSetServerCallback(s, Switched);
        auto state = [&](const char* step) {
            Settle(app, top);
            const char* server = GuiBasicScreenGetServerName(s);
            std::printf("%s: dialog %d sensitive %d busy %d switched %d server %s\n", step,
                        Find(top, "LGN_quitButton") != nullptr ? 1 : 0, XtIsSensitive(s->shell) ? 1 : 0,
                        static_cast<int>(s->busy), gSwitched, server != nullptr ? server : "null");
        };
        GuiBasicScreenDisplay(s);
        XmListSelectPos(s->widgets[def_comboList], 2, True); /* newhost: the dialog */
        state("switching");
        GuiBasicScreenClose(s, 0);
        state("closed");
        GuiBasicScreenDisplay(s);
        XmListSelectPos(s->widgets[def_comboList], 2, True);
        state("reopened");
        if (Widget quit = Find(top, "LGN_quitButton"))
            XtCallCallbacks(quit, XmNactivateCallback, nullptr);
        state("quit");
    }
    if (what == "browsergone") {
        std::string hold = out + ".hold", report = out + ".stub";
        if (FILE* f = std::fopen(hold.c_str(), "w"))
            std::fclose(f);
        setenv("HVSTUB_HOLD", hold.c_str(), 1);
        setenv("HVSTUB_OUT", report.c_str(), 1);
        const char* stub = getenv("HVSTUB_BROWSER");
        GuiLaunchBrowser(s->shell, stub != nullptr ? stub : "", "page.html", nullptr, nullptr, nullptr,
                         nullptr);
        bool shown = RunUntil(
            app, [&] { return Find(top, "subwinform") != nullptr; }, std::chrono::seconds(10));
        GuiBasicScreenDestroy(&s);
        Settle(app, top);
        std::printf("browser: shown %d open after %d\n", shown ? 1 : 0, GuiNoBrowserWindowOpen() ? 0 : 1);
        std::remove(hold.c_str());
        std::string pid;
        auto reported = [&] {
            FILE* f = std::fopen(report.c_str(), "r");
            if (f == nullptr)
                return false;
            char line[256];
            while (std::fgets(line, sizeof line, f) != nullptr)
                if (std::strncmp(line, "pid ", 4) == 0)
                    pid = std::string(line + 4, std::strcspn(line + 4, "\n"));
            std::fclose(f);
            return !pid.empty();
        };
        bool ended = RunUntil(app, reported, std::chrono::seconds(30));
        /* A zombie keeps its /proc entry: gone, the browser was reaped. */
        bool reaped = ended && RunUntil(
                                   app, [&] { return access(("/proc/" + pid).c_str(), F_OK) != 0; },
                                   std::chrono::seconds(30));
        std::printf("browser: ended %d reaped %d\n", ended ? 1 : 0, reaped ? 1 : 0);
    }
    if (what == "regone") {
        setvbuf(stdout, nullptr, _IOLBF, 0);
        TraceSetLevelInternal(TRACE_LIBNORMAL);
        TraceSetCallback(Dropped);
        GuiInitLogonMgmnt();
        GuiStartWidgetDump(top);
        GuiBasicScreenDisplay(s);
        XmListSelectPos(s->widgets[def_comboList], 2, True);
        Settle(app, top);
        /* The dialog's shell turns insensitive while the logon request is out. */
        Widget dialog = Find(s->shell, "LGN_logonShell");
        bool sent =
            dialog != nullptr && RunUntil(
                                     app, [&] { return !XtIsSensitive(dialog); }, std::chrono::seconds(120));
        GuiBasicScreenDestroy(&s);
        std::printf("frame destroyed: sent %d\n", sent ? 1 : 0);
        s = GuiBasicScreenCreate(top, nullptr, "Frame Test");
        GuiBasicScreenSetServerCallback(s, Switched);
        GuiBasicScreenDisplay(s);
        XmListSelectPos(s->widgets[def_comboList], 2, True);
        Settle(app, top);
        std::printf("frame second: dialog %d\n", Find(s->shell, "LGN_logonShell") != nullptr ? 1 : 0);
        RunUntil(
            app, [] { return gSwitched != 0 || gDropped; }, std::chrono::seconds(120));
        Settle(app, top);
        const char* server = GuiBasicScreenGetServerName(s);
        std::printf("frame second after: dropped %d switched %d server %s dialog %d\n", gDropped ? 1 : 0,
                    gSwitched, server != nullptr ? server : "null",
                    Find(s->shell, "LGN_logonShell") != nullptr ? 1 : 0);
    }
    if (what == "access") {
        Widget* w = create_AC_userAccessShell(top);
        Widget* users = create_ACTU_usersTab(w[15]);
        String title = nullptr;
        XtVaGetValues(w[0], XmNtitle, &title, nullptr);
        std::printf("title %s managed %d %d slots %s %s %s %s\n", title != nullptr ? title : "null",
                    XtIsManaged(w[0]) ? 1 : 0, XtIsManaged(w[1]) ? 1 : 0, XtName(w[13]), XtName(w[14]),
                    XtName(w[15]), XtName(users[4]));
        XtPopup(w[0], XtGrabNone);
        Settle(app, top);
        GuiWriteWidgetDump(w[0], (out + ".1").c_str());
        free_ACTU_usersTab(users);
        free_AC_userAccessShell(w);
    }
    if (what == "switch") {
        GuiInitLogonMgmnt();
        GuiBasicScreenSetServerCallback(s, Switched);
        GuiBasicScreenDisplay(s);
        Widget list = s->widgets[37];
        int abandoned = 0;
        for (int i = 0; i < 257; i++) {
            XmListSelectPos(list, 2, True); /* newhost: the logon dialog */
            Settle(app, top);
            if (gSwitched != 0 || std::string(GuiBasicScreenGetServerName(s)) != "oldhost")
                std::printf("switched before a logon\n");
            Widget quit = Find(top, "LGN_quitButton");
            if (quit == nullptr)
                break;
            XtCallCallbacks(quit, XmNactivateCallback, nullptr);
            Settle(app, top);
            abandoned++;
        }
        std::printf("abandoned %d, switched %d\n", abandoned, gSwitched);
        XmListSelectPos(list, 3, True); /* otherold, a legacy server */
        Settle(app, top);
        const char* server = GuiBasicScreenGetServerName(s);
        const char* last = GuiBasicScreenGetLastServerName(s);
        std::printf("then switched %d to %s from %s\n", gSwitched, server != nullptr ? server : "null",
                    last != nullptr ? last : "null");
        auto names = [&](const char* step, int selected) {
            Settle(app, top);
            const char* now = GuiBasicScreenGetServerName(s);
            const char* before = GuiBasicScreenGetLastServerName(s);
            std::printf("%s: selected %d switched %d server %s last %s dialog %d\n", step, selected,
                        gSwitched, now != nullptr ? now : "null", before != nullptr ? before : "null",
                        Find(top, "LGN_quitButton") != nullptr ? 1 : 0);
        };
        names("program's choice", GuiBasicScreenSelectServer(s, "oldhost", 1));
        names("shown only", GuiBasicScreenSelectServer(s, "newhost", 0));
        names("program's logon",
              GuiBasicScreenSelectServer(s, "otherold", 0) + GuiBasicScreenSelectServer(s, "newhost", 1));
        if (Widget quit = Find(top, "LGN_quitButton"))
            XtCallCallbacks(quit, XmNactivateCallback, nullptr);
        names("unknown", GuiBasicScreenSelectServer(s, "nohost", 1));
    }
    GuiBasicScreenDestroy(&s);
    std::printf("destroyed %s\n", s == nullptr ? "null" : "kept");
    return 0;
}
