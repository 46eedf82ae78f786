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
#include "checkprog.h"
#include "gui/guistanza.h"
#include "guiconfig.h"
#include "xcontrols/xcontrols.h"

namespace {

BusyWatch gWatch;
ListO* gList;
const char* gPath;

/* SaveOnceGone - the list saved when the dialog's busy is given back */
void SaveOnceGone(int32_t shown, int32_t busy) {
    if (shown > 0 && busy == 0 && gList != nullptr) {
        std::printf("saved %d\n", StnzSaveStanzaListToFile(gList, gPath));
        ObjRelease(&gList);
    }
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
    Display* display = CheckOpenDisplay(&gWatch.app, argv);
    if (display == nullptr)
        return 255;
    Widget parent = XtAppCreateShell(argv[0], "halvoren", applicationShellWidgetClass, display, nullptr, 0);
    XtVaSetValues(parent, XmNx, 600, XmNy, 600, XmNwidth, 200, XmNheight, 100, nullptr);
    XtRealizeWidget(parent);
    PlgScreenO* screen = nullptr;
    int32_t last = 0;
    if (GuiCreateScreenFromStnzList(&screen, gList, 10, &last) != 1)
        return 3;
    GuiDisplayConfigScreen(parent, screen, &gWatch.busy);
    ObjRelease(&screen);
    CheckSettle(display, gWatch.app);
    gWatch.changing = SaveOnceGone;
    return CheckServe(parent, dump, &gWatch);
}
