/*
 * xscreen - what the benchmarks of our screens share: a private X server for the whole run,
 * an application shell on it with an 800 x 600 form below it, realised, and a drain of the
 * events the screen has queued. Without a server, top stays null: the benchmark skips.
 *
 *      XScreen(name, appClass, setUp)  the program's name and resource class; setUp, when given,
 *                                      runs on the shell before it is realised (the look of the
 *                                      controls a screen draws)
 *      Drain()                         the server's answers in and every queued event handled
 */
#ifndef HV_BENCH_XSCREEN_H
#define HV_BENCH_XSCREEN_H

#include <string>

#include <X11/Shell.h>
#include <Xm/Form.h>
#include <Xm/Xm.h>

#include "xdisplay.h"

namespace hvbench {

struct XScreen {
    std::string program; /* argv[0], kept for the toolkit's life */
    hvtest::XServer server;
    XtAppContext app = nullptr;
    Widget top = nullptr;
    Widget form = nullptr;

    XScreen(const char* name, const char* appClass, void (*setUp)(Widget top) = nullptr) : program(name) {
        if (!server.ok())
            return;
        int argc = 1;
        char* argv[] = {program.data(), nullptr};
        top = XtOpenApplication(&app, appClass, nullptr, 0, &argc, argv, nullptr, applicationShellWidgetClass,
                                nullptr, 0);
        form =
            XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 800, XmNheight, 600, nullptr);
        if (setUp != nullptr)
            setUp(top);
        XtRealizeWidget(top);
    }

    void Drain() {
        XSync(XtDisplay(top), False);
        while (XtAppPending(app))
            XtAppProcessEvent(app, XtIMAll);
    }
};

} // namespace hvbench

#endif
