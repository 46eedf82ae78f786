/*
 * busy - the busy word of a window: a count of outstanding requests and open dialogs.
 *
 * The shell is made insensitive on the way from 0 to 1 and sensitive again on the way back,
 * so Xt drops pointer and key input to every widget of the window meanwhile; popup shells
 * (its dialogs) are not its children and stay live. The word never goes below 0: screens close
 * with requests still out and their late replies unbusy a window that is already free.
 */
#include <X11/cursorfont.h>

#include "xcontrols/xcontrols.h"
#include "xctlpriv.h"

namespace {

/* ShowWatch - gives the shell's window the watch cursor, or takes it away */
void ShowWatch(Widget shell, bool on) {
    if (!XtIsRealized(shell))
        return;
    Display* display = XtDisplay(shell);
    if (on) {
        /* One cursor a display: made at start-up (GuiInitProgress) or here at the first busy. */
        xctl::Look& look = xctl::MakeLook(display);
        if (look.watch == 0)
            look.watch = XCreateFontCursor(display, XC_watch);
        XDefineCursor(display, XtWindow(shell), look.watch);
    } else {
        XUndefineCursor(display, XtWindow(shell));
    }
    XFlush(display);
}

} // namespace

/* GuiBusyWindow - counts one more piece of outstanding work against a window */
extern "C" void GuiBusyWindow(Widget shell, int32_t* busy) {
    if (busy == nullptr)
        return;
    if ((*busy)++ == 0 && shell != nullptr) {
        XtSetSensitive(shell, False);
        ShowWatch(shell, true);
    }
}

/* GuiUnbusyWindow - counts one piece of work done, freeing the window at 0 */
extern "C" void GuiUnbusyWindow(Widget shell, int32_t* busy) {
    if (busy == nullptr || *busy <= 0) {
        if (busy != nullptr)
            *busy = 0;
        return;
    }
    if (--*busy == 0 && shell != nullptr) {
        XtSetSensitive(shell, True);
        ShowWatch(shell, false);
    }
}
