/*
 * checkprog - what the GUI's check programs share: the toolkit opened on the display with the
 * fallback table, the event queue run dry, the widget dump armed on SIGUSR1 at a file, and the
 * parent window's busy word said on standard output whenever it changes.
 *
 *      Display* display = CheckOpenDisplay(&app, argv);   null: "can't open display" said
 *      CheckSettle(display, app);                         the server synced, every event handled
 *      CheckArmDump(parent, dump);                        dumped now and again on each SIGUSR1
 *      CheckWatchBusy(&watch, nullptr);                   "busy N" now, then on each change
 *      return CheckServe(parent, dump, &watch);           armed, "ready 0xPARENT", watched, run
 */
#ifndef HV_UI_GUI_MOTIF_TESTS_CHECKPROG_H
#define HV_UI_GUI_MOTIF_TESTS_CHECKPROG_H

#include <cstdio>
#include <cstdlib>

#include <Xm/Xm.h>

#include "fallback.h"
#include "xcontrols/xdump.h"

/* CheckOpenDisplay - the toolkit and the display, with our fallback table; null when it can't */
inline Display* CheckOpenDisplay(XtAppContext* app, char** argv) {
    XtToolkitInitialize();
    *app = XtCreateApplicationContext();
    XtAppSetFallbackResources(*app, const_cast<String*>(gFallbackResources));
    int xargc = 1;
    Display* display = XtOpenDisplay(*app, nullptr, argv[0], "halvoren", nullptr, 0, &xargc, argv);
    if (display == nullptr)
        std::fprintf(stderr, "%s: can't open display\n", argv[0]);
    return display;
}

/* CheckSettle - the server synced and every pending event handled */
inline void CheckSettle(Display* display, XtAppContext app) {
    XSync(display, False);
    while (XtAppPending(app))
        XtAppProcessEvent(app, XtIMAll);
}

/* CheckArmDump - the widget dump written now and again on each SIGUSR1, when a file is given */
inline void CheckArmDump(Widget parent, const char* dump) {
    if (dump == nullptr)
        return;
    GuiWriteWidgetDump(parent, dump);
    setenv("HVGUI_DUMP", dump, 1);
    GuiStartWidgetDump(parent);
}

/* BusyWatch - the busy word watched, and what is done before a change is said */
struct BusyWatch {
    XtAppContext app = nullptr;
    int32_t busy = 0;
    int32_t shown = -1;
    void (*changing)(int32_t shown, int32_t busy) = nullptr;
};

/* CheckWatchBusy - says "busy N" whenever the word changed, every 50 ms; client is the watch */
inline void CheckWatchBusy(XtPointer client, XtIntervalId*) {
    BusyWatch* watch = static_cast<BusyWatch*>(client);
    if (watch->busy != watch->shown) {
        if (watch->changing != nullptr)
            watch->changing(watch->shown, watch->busy);
        watch->shown = watch->busy;
        std::printf("busy %ld\n", static_cast<long>(watch->busy));
        std::fflush(stdout);
    }
    XtAppAddTimeOut(watch->app, 50, CheckWatchBusy, client);
}

/* CheckServe - the dump armed, "ready 0xPARENT" said and the busy word watched; runs until
   it is signalled */
inline int CheckServe(Widget parent, const char* dump, BusyWatch* watch) {
    CheckArmDump(parent, dump);
    std::printf("ready 0x%lx\n", static_cast<unsigned long>(XtWindow(parent)));
    std::fflush(stdout);
    CheckWatchBusy(watch, nullptr);
    XtAppMainLoop(watch->app);
    return 0;
}

#endif
