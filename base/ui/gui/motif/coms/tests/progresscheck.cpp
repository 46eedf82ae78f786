/*
 * progresscheck - hvguiprogresscheck, the progress windows' check program: a parent window
 * whose busy word the request holds once, then the progress bodies its arguments give,
 * judged by xdotool clicks, window-manager closes, the widget dump and its output.
 *
 *      hvguiprogresscheck --dump FILE STEP...
 *
 *      text:JOB:TEXT                an OBJ_STRING progress for a job
 *      multi:JOB:TEXT:DETAILS       a PLG_MULTI_ITEM_PROGRESS
 *      close:JOB                    the job's final reply closing its window
 *
 * Standard output: "ready 0xPARENT" after the steps, then "busy N" whenever the parent's
 * busy word changes (and once at first) and "cancel job N" for each job cancelled. Each
 * SIGUSR1 writes the dump again; it runs until it is signalled.
 */
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/Xm.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "checkprog.h"
#include "guiprogress.h"
#include "xcontrols/xcontrols.h"

namespace {

BusyWatch gWatch;

/* Field - the n-th ':'-separated field of a step, the last taking the rest */
std::string Field(const std::string& step, int n, bool rest = false) {
    size_t start = 0;
    for (int i = 0; i < n; i++) {
        start = step.find(':', start);
        if (start == std::string::npos)
            return "";
        start++;
    }
    size_t end = rest ? std::string::npos : step.find(':', start);
    return step.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

} // namespace

/* GuiCancelJob - the check program's own: says which job was cancelled */
extern "C" void GuiCancelJob(int32_t jobNumber) {
    std::printf("cancel job %ld\n", static_cast<long>(jobNumber));
    std::fflush(stdout);
}

int main(int argc, char** argv) {
    const char* dump = nullptr;
    Display* display = CheckOpenDisplay(&gWatch.app, argv);
    if (display == nullptr)
        return 255;
    Widget parent = XtAppCreateShell(argv[0], "halvoren", applicationShellWidgetClass, display, nullptr, 0);
    XtVaSetValues(parent, XmNwidth, 300, XmNheight, 200, nullptr);
    XtRealizeWidget(parent);
    GuiBusyWindow(parent, &gWatch.busy); /* the request's own busy */
    for (int i = 1; i < argc; i++) {
        std::string step = argv[i];
        if (step == "--dump" && i + 1 < argc) {
            dump = argv[++i];
            continue;
        }
        int32_t job = std::atoi(Field(step, 1).c_str());
        if (step.rfind("text:", 0) == 0) {
            ObjStringO* body = ObjStringNew(Field(step, 2, true).c_str());
            GuiHandleProgress(parent, job, body, &gWatch.busy);
            ObjRelease(&body);
        } else if (step.rfind("multi:", 0) == 0) {
            PlgMultiItemProgressO* body = nullptr;
            if (!ObjCreate(&body, PlgMultiItemProgressO, PLG_MULTI_ITEM_PROGRESS_MAGIC,
                           PLG_MULTI_ITEM_PROGRESS_FORMAT, MemGetDefaultPoolId()))
                return 1;
            body->text = StrDuplicateIntoPool(Field(step, 2).c_str(), MemGetDefaultPoolId());
            body->details = StrDuplicateIntoPool(Field(step, 3, true).c_str(), MemGetDefaultPoolId());
            GuiHandleProgress(parent, job, body, &gWatch.busy);
            ObjRelease(&body);
        } else if (step.rfind("close:", 0) == 0) {
            GuiCloseProgressWindow(job);
        }
        while (XtAppPending(gWatch.app))
            XtAppProcessEvent(gWatch.app, XtIMAll);
    }
    CheckSettle(display, gWatch.app);
    return CheckServe(parent, dump, &gWatch);
}
