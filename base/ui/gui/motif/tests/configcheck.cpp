/*
 * configcheck - hvguiconfigcheck, the configure dialog's check program: a parent window and a
 * configure dialog made from the option stanzas of a stanza file, judged by xdotool typing,
 * the widget dump and the file it saves.
 *
 *      hvguiconfigcheck --dump FILE --stanzas PATH
 *
 * Standard output: "ready 0xPARENT" once the dialog shows, "busy N" whenever the parent's
 * busy word changes, and "saved" once the dialog is gone and the stanza list, as the dialog
 * left it, is written back to PATH. Each SIGUSR1 writes the dump again; it runs until it is
 * signalled.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <Xm/Xm.h>

#include "core/objbase.h"
#include "core/stnzfile.h"
#include "fallback.h"
#include "gui/guistanza.h"
#include "guiconfig.h"
#include "xcontrols/xcontrols.h"
#include "xcontrols/xdump.h"

namespace {

int32_t gBusy = 0;
int32_t gShown = -1;
XtAppContext gApp;
ListO* gList;
const char* gPath;

/* Watch - says the busy word when it changes and saves the list once the dialog is gone */
void Watch(XtPointer, XtIntervalId*) {
    if (gBusy != gShown) {
        if (gShown > 0 && gBusy == 0 && gList != nullptr) {
            std::printf("saved %d\n", StnzSaveStanzaListToFile(gList, gPath));
            ObjRelease(&gList);
        }
        gShown = gBusy;
        std::printf("busy %ld\n", static_cast<long>(gBusy));
        std::fflush(stdout);
    }
    XtAppAddTimeOut(gApp, 50, Watch, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    const char* dump = nullptr;
    for (int i = 1; i + 1 < argc; i++) {
        if (std::strcmp(argv[i], "--dump") == 0)
            dump = argv[++i];
        else if (std::strcmp(argv[i], "--stanzas") == 0)
            gPath = argv[++i];
    }
    if (gPath == nullptr || StnzLoadStanzaListFromFile(&gList, gPath) != 1)
        return 2;
    XtToolkitInitialize();
    gApp = XtCreateApplicationContext();
    XtAppSetFallbackResources(gApp, const_cast<String*>(gFallbackResources));
    int xargc = 1;
    Display* display = XtOpenDisplay(gApp, nullptr, argv[0], "halvoren", nullptr, 0, &xargc, argv);
    if (display == nullptr) {
        std::fprintf(stderr, "%s: can't open display\n", argv[0]);
        return 255;
    }
    Widget parent = XtAppCreateShell(argv[0], "halvoren", applicationShellWidgetClass, display, nullptr, 0);
    XtVaSetValues(parent, XmNx, 600, XmNy, 600, XmNwidth, 200, XmNheight, 100, nullptr);
    XtRealizeWidget(parent);
    PlgScreenO* screen = nullptr;
    int32_t last = 0;
    if (GuiCreateScreenFromStnzList(&screen, gList, 10, &last) != 1)
        return 3;
    GuiDisplayConfigScreen(parent, screen, &gBusy);
    ObjRelease(&screen);
    XSync(display, False);
    while (XtAppPending(gApp))
        XtAppProcessEvent(gApp, XtIMAll);
    if (dump != nullptr) {
        GuiWriteWidgetDump(parent, dump);
        setenv("HVGUI_DUMP", dump, 1);
        GuiStartWidgetDump(parent);
    }
    std::printf("ready 0x%lx\n", static_cast<unsigned long>(XtWindow(parent)));
    std::fflush(stdout);
    Watch(nullptr, nullptr);
    XtAppMainLoop(gApp);
    return 0;
}
