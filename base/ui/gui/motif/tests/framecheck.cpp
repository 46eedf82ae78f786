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
 *                                    each abandoned with Quit, then one to a legacy server
 *      hvguiframecheck titles OUT    two more frames titled "Jobs" and "JOBS" shown and moved
 *      hvguiframecheck access OUT    the user access control window with its Users page,
 *                                    shown: slots 13 to 15 and the title (OUT.1)
 *      hvguiframecheck owned OUT     a plug-in screen and a progress window over the frame,
 *                                    then its close: which of them are left (OUT.1 before)
 *
 * It ends once the last checkpoint is written.
 */
#include <cstdio>
#include <string>

#include <X11/IntrinsicP.h>
#include <X11/CoreP.h>
#include <X11/CompositeP.h>
#include <Xm/List.h>
#include <Xm/Xm.h>

#include "core/context.h"
#include "core/objwrappers.h"
#include "fallback.h"
#include "guibasic.h"
#include "guiclock.h"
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
    }
    GuiBasicScreenDestroy(&s);
    std::printf("destroyed %s\n", s == nullptr ? "null" : "kept");
    return 0;
}
