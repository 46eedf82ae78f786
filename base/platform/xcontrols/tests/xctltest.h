/*
 * xctltest - the fixture of the X controls tests: an Xvfb of the case's own, a Motif
 * application on it with a top shell, a pump of the Xt loop until a condition holds, and
 * clicks through xdotool at the centre of a widget as the server places it.
 */
#ifndef HV_XCONTROLS_XCTLTEST_H
#define HV_XCONTROLS_XCTLTEST_H

#include <chrono>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <poll.h>

#include <Xm/Xm.h>
#include <X11/IntrinsicP.h>
#include <X11/Shell.h>
#include <Xm/TextF.h>

#include "hvtest.h"
#include "xcontrols/xcontrols.h"
#include "xdisplay.h"

/* xctltest_text - the text of an edit field */
inline std::string xctltest_text(Widget field) {
    char* value = XmTextFieldGetString(field);
    std::string text = value != nullptr ? value : "";
    XtFree(value);
    return text;
}

/* XScreen - the X side of a case, for fixtures of any base */
class XScreen {
public:
    void OpenScreen() {
        ASSERT_TRUE(xs.ok()) << "Xvfb did not start";
        setenv("LANG", "C", 1);
        setenv("LC_ALL", "C", 1);
        setenv("TZ", "UTC", 1);
        tzset();
        int argc = 1;
        static char name[] = "xctltest";
        char* argv[] = {name, nullptr};
        top = XtOpenApplication(&app, "XctlTest", nullptr, 0, &argc, argv, nullptr,
                                applicationShellWidgetClass, nullptr, 0);
        ASSERT_NE(top, nullptr);
        XtVaSetValues(top, XmNx, 0, XmNy, 0, nullptr);
        GuiInitLoadBmps(top);
    }

    void CloseScreen() {
        if (top != nullptr) {
            Display* display = XtDisplay(top);
            XtDestroyWidget(top);
            XtDestroyApplicationContext(app);
            (void)display;
        }
    }

    /* Realize - shows the top shell and waits until the server has mapped it */
    void Realize() {
        XtRealizeWidget(top);
        ASSERT_TRUE(Pump([&] { return Viewable(top); }));
    }

    bool Viewable(Widget w) {
        if (!XtIsRealized(w))
            return false;
        XWindowAttributes a;
        return XGetWindowAttributes(XtDisplay(w), XtWindow(w), &a) && a.map_state == IsViewable;
    }

    /* Pump - runs the Xt loop until the condition holds or the deadline passes */
    bool Pump(const std::function<bool()>& condition,
              std::chrono::milliseconds deadline = std::chrono::seconds(15)) {
        auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            XFlush(XtDisplay(top));
            while (XtAppPending(app))
                XtAppProcessEvent(app, XtIMAll);
            if (condition())
                return true;
            if (std::chrono::steady_clock::now() > end)
                return false;
            pollfd p{ConnectionNumber(XtDisplay(top)), POLLIN, 0};
            poll(&p, 1, 20);
        }
    }

    /* Settle - lets every request and its answers go through */
    void Settle() {
        XSync(XtDisplay(top), False);
        Pump([] { return false; }, std::chrono::milliseconds(150));
    }

    /* Centre - root coordinates of a widget's centre (gadgets through their parent) */
    void Centre(Widget w, int* x, int* y) {
        Widget holder = XtIsWidget(w) ? w : XtParent(w);
        int dx = XtIsWidget(w) ? 0 : w->core.x, dy = XtIsWidget(w) ? 0 : w->core.y;
        Window ignored;
        XTranslateCoordinates(XtDisplay(top), XtWindow(holder), DefaultRootWindow(XtDisplay(top)),
                              dx + w->core.width / 2, dy + w->core.height / 2, x, y, &ignored);
    }

    /* ClickAt - moves the pointer to root x/y and presses a button (twice for a double click) */
    void ClickAt(int px, int py, int button = 1, int repeat = 1) {
        Settle();
        /* mousemove --sync waits for motion, so it is not asked to move where the pointer is. */
        Window root, child;
        int atX = -1, atY = -1, wx, wy;
        unsigned mask;
        XQueryPointer(XtDisplay(top), DefaultRootWindow(XtDisplay(top)), &root, &child, &atX, &atY, &wx, &wy,
                      &mask);
        std::vector<std::string> args;
        if (atX != px || atY != py)
            args = {"mousemove", "--sync", std::to_string(px), std::to_string(py)};
        args.push_back("click");
        if (repeat > 1)
            args.insert(args.end(), {"--repeat", std::to_string(repeat), "--delay", "60"});
        args.push_back(std::to_string(button));
        Xdo(args);
        Settle();
    }

    /* Xdo - runs xdotool, failing the case with its message when it fails */
    void Xdo(const std::vector<std::string>& args) {
        hvtest::RunResult r = xs.Tool("xdotool", args);
        ASSERT_EQ(r.status, 0) << r.err;
    }

    void Click(Widget w, int button = 1, int repeat = 1) {
        int cx = 0, cy = 0;
        Centre(w, &cx, &cy);
        ClickAt(cx, cy, button, repeat);
    }

    hvtest::XServer xs;
    XtAppContext app = nullptr;
    Widget top = nullptr;
};

class XControls : public ::testing::Test, public XScreen {
protected:
    void SetUp() override { OpenScreen(); }
    void TearDown() override { CloseScreen(); }
};

#endif
