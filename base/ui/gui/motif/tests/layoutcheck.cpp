/*
 * layoutcheck - hvguilayoutcheck, the layout check program: builds one layout of the GUI with
 * the fallback table installed, shows it, writes its widget dump and waits to be judged by
 * xprop, xwininfo and import; or writes the fallback table out.
 *
 *      hvguilayoutcheck [--no-configurator] --dump FILE main|loading|logon|password
 *      hvguilayoutcheck --write-table FILE
 *
 * Standard output, one line each: "slots N kept K" (the record's size and its non-null
 * handles), "pixmaps made N" after the unit's loader was called once more, "second P" for
 * the logon dialog made a second time (P: 1 when it shows the same picture), and last
 * "ready 0xWINDOW" with the window of the layout's shell once the dump is written. It runs
 * until it is signalled. --no-configurator leaves the "hvconfigurator" rows out of the table.
 */
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include <Xm/Xm.h>

#include "fallback.h"
#include "logonlayout.h"
#include "mainlayout.h"
#include "xcontrols/xdump.h"

namespace {

int Kept(const Widget* record, int slots) {
    int kept = 0;
    for (int i = 0; i < slots; i++)
        kept += record[i] != nullptr ? 1 : 0;
    return kept;
}

/* WaitViewable - runs the Xt loop until a shell's window is viewable */
void WaitViewable(XtAppContext app, Widget shell) {
    for (;;) {
        if (XtIsRealized(shell)) {
            XWindowAttributes a;
            if (XGetWindowAttributes(XtDisplay(shell), XtWindow(shell), &a) && a.map_state == IsViewable)
                break;
        }
        XtAppProcessEvent(app, XtIMAll);
    }
    XSync(XtDisplay(shell), False);
    while (XtAppPending(app))
        XtAppProcessEvent(app, XtIMAll);
}

Pixmap LabelPixmap(Widget w) {
    Pixmap p = 0;
    XtVaGetValues(w, XmNlabelPixmap, &p, nullptr);
    return p;
}

} // namespace

int main(int argc, char** argv) {
    bool configurator = true;
    std::string dump, table, layout;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--no-configurator") == 0)
            configurator = false;
        else if (std::strcmp(argv[i], "--dump") == 0 && i + 1 < argc)
            dump = argv[++i];
        else if (std::strcmp(argv[i], "--write-table") == 0 && i + 1 < argc)
            table = argv[++i];
        else
            layout = argv[i];
    }
    if (!table.empty()) {
        std::ofstream out(table);
        for (int i = 0; gFallbackResources[i] != nullptr; i++)
            out << gFallbackResources[i] << "\n";
        return out.flush() ? 0 : 1;
    }
    std::vector<String> rows;
    for (int i = 0; gFallbackResources[i] != nullptr; i++)
        if (configurator || std::strncmp(gFallbackResources[i], "hvconfigurator", 14) != 0)
            rows.push_back(const_cast<String>(gFallbackResources[i]));
    rows.push_back(nullptr);

    XtToolkitInitialize();
    XtAppContext app = XtCreateApplicationContext();
    XtAppSetFallbackResources(app, rows.data());
    int xargc = 1;
    Display* display = XtOpenDisplay(app, nullptr, argv[0], "halvoren", nullptr, 0, &xargc, argv);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: can't open display\n", argv[0]);
        return 255;
    }
    Widget shown = nullptr, top = nullptr;
    if (layout == "main") {
        create_MN_mainShell(display, argv[0], xargc, argv);
        std::printf("slots %d kept %d\n", MN_WIDGET_COUNT, Kept(gMainWindowWidgets, MN_WIDGET_COUNT));
        int before = gMainShellUnit.made;
        init_MN_mainShell_pixmaps(gMainWindowWidgets[65]);
        std::printf("pixmaps made %d\n", gMainShellUnit.made - before);
        top = shown = gMainWindowWidgets[0];
        XtRealizeWidget(shown);
    } else if (layout == "loading") {
        create_LD_loadingShell(display, argv[0], xargc, argv);
        Widget record[2] = {gLoadingShell, gLoadingMessage};
        std::printf("slots 2 kept %d\n", Kept(record, 2));
        int before = gLoadingShellUnit.made;
        init_LD_loadingShell_pixmaps(gLoadingMessage);
        std::printf("pixmaps made %d\n", gLoadingShellUnit.made - before);
        top = shown = gLoadingShell;
        XtRealizeWidget(shown);
    } else if (layout == "logon" || layout == "password") {
        top = XtAppCreateShell(argv[0], "halvoren", applicationShellWidgetClass, display, nullptr, 0);
        XtVaSetValues(top, XmNwidth, 10, XmNheight, 10, XmNmappedWhenManaged, False, nullptr);
        XtRealizeWidget(top);
        if (layout == "logon") {
            Widget* first = create_LGN_logonShell(top);
            std::printf("slots %d kept %d\n", LGN_WIDGET_COUNT, Kept(first, LGN_WIDGET_COUNT));
            int before = gLogonShellUnit.made;
            Widget* second = create_LGN_logonShell(top);
            std::printf("pixmaps made %d\n", gLogonShellUnit.made - before);
            std::printf("second %d\n", LabelPixmap(second[3]) == LabelPixmap(first[3]) ? 1 : 0);
            XtDestroyWidget(second[0]);
            free_LGN_logonShell(second);
            free_LGN_logonShell(nullptr);
            shown = first[0];
            XtPopup(shown, XtGrabNone);
            free_LGN_logonShell(first);
        } else {
            Widget* prompt = create_PW_passwordShell(top);
            std::printf("slots %d kept %d\n", PW_WIDGET_COUNT, Kept(prompt, PW_WIDGET_COUNT));
            int before = gPasswordShellUnit.made;
            init_PW_passwordShell_pixmaps(prompt[3]);
            std::printf("pixmaps made %d\n", gPasswordShellUnit.made - before);
            shown = prompt[0];
            XtManageChild(prompt[1]);
            free_PW_passwordShell(prompt);
        }
    } else {
        std::fprintf(stderr, "usage: %s [--no-configurator] --dump FILE main|loading|logon|password\n",
                     argv[0]);
        return 2;
    }
    WaitViewable(app, shown);
    if (!dump.empty())
        GuiWriteWidgetDump(top, dump.c_str());
    std::printf("ready 0x%lx\n", static_cast<unsigned long>(XtWindow(shown)));
    std::fflush(stdout);
    XtAppMainLoop(app);
    return 0;
}
