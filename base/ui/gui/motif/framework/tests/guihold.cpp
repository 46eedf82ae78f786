/*
 * NAME
 *      guihold - a preloaded library that holds a GUI's start-up at its foreman channel
 *
 * SYNOPSIS
 *      LD_PRELOAD=libhvguihold.so HVGUI_HOLD=FILE hvguidisplay
 *
 * DESCRIPTION
 *      Stands in front of the toolkit's XtAppAddInput. When the GUI adds its input for the
 *      foreman channel (descriptor 0) and FILE does not exist, it serves the application's
 *      events, signals and inputs until FILE appears, and only then returns to the start-up.
 *      The start-up's work procedure is out of the toolkit's queue while it runs, so it is not
 *      called again meanwhile: the GUI shows its screen as the start-up left it, answers its
 *      dump signal and redraws, and a test sees that screen for as long as it needs. Without
 *      HVGUI_HOLD, or for any other input, it only passes the call on.
 */
#include <dlfcn.h>
#include <stdlib.h>
#include <unistd.h>

#include <X11/Intrinsic.h>

namespace {

using AddInput = XtInputId (*)(XtAppContext, int, XtPointer, XtInputCallbackProc, XtPointer);

/* Tick - wakes the held loop now and then to look for the file */
void Tick(XtPointer closure, XtIntervalId*) {
    *static_cast<bool*>(closure) = true;
}

/* Hold - serves the application until the file exists */
void Hold(XtAppContext app, const char* file) {
    while (access(file, F_OK) != 0) {
        bool ticked = false;
        XtIntervalId tick = XtAppAddTimeOut(app, 50, Tick, &ticked);
        while (!ticked && access(file, F_OK) != 0)
            XtAppProcessEvent(app, XtIMAll);
        if (!ticked)
            XtRemoveTimeOut(tick);
    }
}

} // namespace

/* XtAppAddInput - the toolkit's, then the hold for the foreman channel */
extern "C" XtInputId XtAppAddInput(XtAppContext app, int source, XtPointer condition,
                                   XtInputCallbackProc proc, XtPointer closure) {
    static auto real = reinterpret_cast<AddInput>(dlsym(RTLD_NEXT, "XtAppAddInput"));
    XtInputId id = real(app, source, condition, proc, closure);
    static bool held = false;
    const char* file = getenv("HVGUI_HOLD");
    if (source == 0 && !held && file != nullptr && file[0] != '\0') {
        held = true;
        Hold(app, file);
    }
    return id;
}
