/*
 * plgscreencheck - hvguiplgscreencheck, the plug-in screens' check program: a parent window
 * whose busy word the request holds once, then the screens its steps give, judged by
 * xwininfo, window-manager closes, the widget dump and its output.
 *
 *      hvguiplgscreencheck --dump FILE [--parent X,Y,W,H] STEP...
 *
 *      show:JOB:LABELS:NOBUSY:DISPOSABLE   a screen of that many labels, one under another
 *      close:JOB:FLAG                      the plug-in's close, its flag object 0 or 1
 *      stanza:JOB:BUTTONS:PATH             a stanza screen of the option stanzas in PATH
 *
 * Standard output: "ready 0xPARENT" after the steps, then "busy N" whenever the parent's
 * busy word changes (and once at first) and "continue job J type T closed C tree 1" for
 * each message sent to a job; a stanza screen's answer is "continue job J type 1723 closed C
 * answer A stanzas S", the list it carries (S 1) written to PATH.answer. Each SIGUSR1 writes the dump again;
 * each SIGUSR2 unbusies the parent once, as the request's final reply would, and says "final reply busy N".
 * It runs until it is signalled.
 */
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/Xm.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/stnzfile.h"
#include "core/strbase.h"
#include "checkprog.h"
#include "guiplgscreen.h"
#include "plugin/plgscreenitem.h"
#include "xcontrols/xcontrols.h"

namespace {

BusyWatch gWatch;
std::string gStanzaPath;

XtSignalId gFinal;
Widget gParent;

void OnFinalSignal(int) {
    XtNoticeSignal(gFinal);
}

/* FinalReply - the request's own unbusy, which its final reply makes */
void FinalReply(XtPointer, XtSignalId*) {
    GuiUnbusyWindow(gParent, &gWatch.busy);
    std::printf("final reply busy %ld\n", static_cast<long>(gWatch.busy));
    std::fflush(stdout);
}

int Field(const std::string& step, int n) {
    size_t start = 0;
    for (int i = 0; i < n; i++) {
        start = step.find(':', start);
        if (start == std::string::npos)
            return 0;
        start++;
    }
    return std::atoi(step.c_str() + start);
}

} // namespace

/* GuiContinueJob - the check program's own: says what went to which job */
extern "C" int32_t GuiContinueJob(int32_t jobNumber, int32_t type, void* body) {
    int closed = -1, tree = 0;
    if (ObjCheckType(body, PLUGIN_STANZA_SCREEN_CALLBACK_MAGIC)) {
        auto* answer = static_cast<PluginStanzaScreenCallbackO*>(body);
        int saved = 0;
        if (answer->stanzas != nullptr)
            saved = StnzSaveStanzaListToFile(answer->stanzas, (gStanzaPath + ".answer").c_str());
        std::printf("continue job %ld type %ld closed %d answer %ld stanzas %d\n",
                    static_cast<long>(jobNumber), static_cast<long>(type), answer->closed,
                    static_cast<long>(answer->answer), saved);
        std::fflush(stdout);
        return 1;
    }
    if (ObjCheckType(body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        closed = static_cast<PluginScreenCallbackO*>(body)->closed;
        tree = static_cast<PluginScreenCallbackO*>(body)->tree != nullptr ? 1 : 0;
    }
    std::printf("continue job %ld type %ld closed %d tree %d\n", static_cast<long>(jobNumber),
                static_cast<long>(type), closed, tree);
    std::fflush(stdout);
    return 1;
}

int main(int argc, char** argv) {
    const char* dump = nullptr;
    int px = 100, py = 100, pw = 300, ph = 200;
    Display* display = CheckOpenDisplay(&gWatch.app, argv);
    if (display == nullptr)
        return 255;
    for (int i = 1; i + 1 < argc; i++)
        if (std::strcmp(argv[i], "--parent") == 0)
            std::sscanf(argv[i + 1], "%d,%d,%d,%d", &px, &py, &pw, &ph);
    InitPluginScreens(GuiPluginScreenClosed, GuiContinueJob);
    Widget parent = XtAppCreateShell(argv[0], "halvoren", applicationShellWidgetClass, display, nullptr, 0);
    XtVaSetValues(parent, XmNx, px, XmNy, py, XmNwidth, pw, XmNheight, ph, nullptr);
    XtRealizeWidget(parent);
    CheckSettle(display, gWatch.app);
    GuiBusyWindow(parent, &gWatch.busy); /* the request's own busy */
    gParent = parent;
    gFinal = XtAppAddSignal(gWatch.app, FinalReply, nullptr);
    struct sigaction action {};
    action.sa_handler = OnFinalSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &action, nullptr);
    for (int i = 1; i < argc; i++) {
        std::string step = argv[i];
        if ((step == "--dump" || step == "--parent") && i + 1 < argc) {
            if (step == "--dump")
                dump = argv[i + 1];
            i++;
            continue;
        }
        int32_t job = Field(step, 1);
        if (step.rfind("show:", 0) == 0) {
            PlgScreenO* screen = nullptr;
            if (!PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY))
                return 1;
            PlgSetScreenTitle(screen, "Test Screen");
            screen->flag = Field(step, 3);
            for (int n = Field(step, 2); n > 0; n--) {
                char text[32];
                std::snprintf(text, sizeof text, "Line %d", n);
                int32_t id = -1;
                PlgCreateLabel(screen, &id, 0, text);
            }
            GuiHandlePluginScreen(parent, job, screen, &gWatch.busy, Field(step, 4));
            ObjRelease(&screen);
        } else if (step.rfind("stanza:", 0) == 0) {
            size_t path = step.find(':', step.find(':', 7) + 1);
            gStanzaPath = path != std::string::npos ? step.substr(path + 1) : "";
            PluginStanzaScreenO* body = nullptr;
            if (!ObjCreate(&body, PluginStanzaScreenO, PLUGIN_STANZA_SCREEN_MAGIC,
                           PLUGIN_STANZA_SCREEN_FORMAT, MemGetDefaultPoolId()) ||
                StnzLoadStanzaListFromFile(&body->stanzas, gStanzaPath.c_str()) != 1)
                return 1;
            body->title = StrDuplicateIntoPool("Stanza Test", MemGetDefaultPoolId());
            body->value = Field(step, 2);
            GuiHandleStanzaScreen(parent, job, body, &gWatch.busy);
            ObjRelease(&body);
        } else if (step.rfind("close:", 0) == 0) {
            ObjBooleanO* flag = ObjBooleanNew(Field(step, 2));
            GuiPluginScreenClosed(job, flag);
            ObjRelease(&flag);
        }
        CheckSettle(display, gWatch.app);
    }
    return CheckServe(parent, dump, &gWatch);
}
