/*
 * assistcheck - hvguiassistcheck, the assistant's check program: a parent window and an
 * assistant of five panels holding the device configuration assistant's pages, its callbacks
 * printing what they were called with, judged by xdotool clicks, window-manager closes and
 * the widget dump.
 *
 *      hvguiassistcheck --dump FILE [--skip P] [--stop-at P] [--wait-at P] [--optional P:N]...
 *                       [--picture BMP] [--optional-picture P:BMP]
 *
 * Standard output, one line each: "create 0 R" and "create 1 R" (the results of creating
 * with those counts), "add-optional P R" for each optional button "Scan" added to panel P
 * with a count of N, "picture R" for BMP as every panel's splash picture and
 * "optional-picture R BEFORE AFTER" for BMP as panel P's optional picture, with the master
 * form's width before and after; then "ready 0xASSISTANT 0xPARENT" once both windows show;
 * then "start", "enter P", "next P", "back P", "optional P", "finish" and "cancel" as the
 * callbacks run. --skip P makes panel P's enter callback skip it; --stop-at P makes panel
 * P's next callback stop the assistant; --wait-at P makes it set the waiting state, which
 * each SIGUSR2 ends ("end waiting"). Each SIGUSR1 writes the dump again; it runs until it is
 * signalled.
 */
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <Xm/Xm.h>

#include "devconflayout.h"
#include "checkprog.h"
#include "guiassist.h"
#include "xcontrols/xcontrols.h"

namespace {

GuiAssistant gAssistant;
long gSkip = -1, gStopAt = -1, gWaitAt = -1;
XtSignalId gEndWait;

void Say(const char* what, long panel) {
    if (panel < 0)
        std::printf("%s\n", what);
    else
        std::printf("%s %ld\n", what, panel);
    std::fflush(stdout);
}

void OnStart(long) {
    Say("start", -1);
}

void OnEnter(long panel) {
    Say("enter", panel);
    if (panel == gSkip)
        GuiAssistantSkipPanel(&gAssistant);
}

void OnNext(long panel) {
    Say("next", panel);
    if (panel == gStopAt)
        GuiAssistantStop(&gAssistant);
    if (panel == gWaitAt)
        GuiAssistantSetWaiting(&gAssistant);
}

void OnOptional(long panel) {
    Say("optional", panel);
}

void OnEndWaitSignal(int) {
    XtNoticeSignal(gEndWait);
}

/* EndWait - the server's answer came: the held panel is shown */
void EndWait(XtPointer, XtSignalId*) {
    Say("end waiting", -1);
    GuiAssistantEndWaiting(&gAssistant);
}

/* Split - "P:TEXT" into the panel and the text */
long Split(const char* arg, std::string* text) {
    const char* colon = std::strchr(arg, ':');
    *text = colon != nullptr ? colon + 1 : "";
    return std::atol(arg);
}

void OnBack(long panel) {
    Say("back", panel);
}

void OnFinish() {
    Say("finish", -1);
}

void OnCancel() {
    Say("cancel", -1);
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
}

} // namespace

int main(int argc, char** argv) {
    const char* dump = nullptr;
    const char* picture = nullptr;
    const char* optionalPicture = nullptr;
    std::vector<const char*> optionals;
    for (int i = 1; i + 1 < argc; i++) {
        if (std::strcmp(argv[i], "--dump") == 0)
            dump = argv[++i];
        else if (std::strcmp(argv[i], "--skip") == 0)
            gSkip = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--stop-at") == 0)
            gStopAt = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--wait-at") == 0)
            gWaitAt = std::atol(argv[++i]);
        else if (std::strcmp(argv[i], "--optional") == 0)
            optionals.push_back(argv[++i]);
        else if (std::strcmp(argv[i], "--picture") == 0)
            picture = argv[++i];
        else if (std::strcmp(argv[i], "--optional-picture") == 0)
            optionalPicture = argv[++i];
    }
    XtAppContext app;
    Display* display = CheckOpenDisplay(&app, argv);
    if (display == nullptr)
        return 255;
    Widget parent = XtAppCreateShell(argv[0], "halvoren", applicationShellWidgetClass, display, nullptr, 0);
    XtVaSetValues(parent, XmNwidth, 200, XmNheight, 100, XmNx, 900, XmNy, 700, XmNdeleteResponse,
                  XmDO_NOTHING, nullptr);
    XtRealizeWidget(parent);
    GuiInitLoadBmps(parent); /* as the GUI's start-up does, for the pictures */

    GuiAssistant scratch;
    std::printf("create 0 %d\n", GuiAssistantCreate(&scratch, parent, 0, "none", 0));
    std::printf("create 1 %d\n", GuiAssistantCreate(&scratch, parent, 1, "none", 0));
    if (GuiAssistantCreate(&gAssistant, parent, 5, "Device Configuration", 0) != 1)
        return 1;
    for (const char* optional : optionals) {
        std::string count;
        long panel = Split(optional, &count);
        std::printf(
            "add-optional %ld %d\n", panel,
            GuiAssistantAddOptionalButton(&gAssistant, "Scan", panel, OnOptional, std::atol(count.c_str())));
    }
    GuiAssistantCreatePanels(&gAssistant, 5);
    GuiAssistantSetAllEnterCallbacks(&gAssistant, OnEnter);
    GuiAssistantSetAllNextCallbacks(&gAssistant, OnNext);
    GuiAssistantSetAllBackCallbacks(&gAssistant, OnBack);
    GuiAssistantSetCancelCallback(&gAssistant, OnCancel);
    GuiAssistantSetFinishCallback(&gAssistant, OnFinish);
    GuiAssistantSetStartCallback(&gAssistant, OnStart);
    Widget* (*pages[])(Widget) = {create_ADC_firstPageForm, create_ADC_secondPageForm,
                                  create_ADC_thirdPageForm, create_ADC_fourthPageForm,
                                  create_ADC_fifthPageForm};
    for (long i = 0; i < 5; i++) {
        Widget* page = pages[i](GuiAssistantGetDetailsForm(&gAssistant, i));
        XtManageChild(page[0]);
        LayoutFree(page);
    }
    if (picture != nullptr)
        std::printf("picture %d\n", GuiAssistantSetPanelPicture(&gAssistant, 0, picture, 1));
    Widget shell = gAssistant.shell;
    GuiAssistantStart(&gAssistant, 1);
    WaitViewable(app, shell);
    if (optionalPicture != nullptr) {
        std::string bmp;
        long panel = Split(optionalPicture, &bmp);
        Dimension before = 0, after = 0;
        XtVaGetValues(GuiAssistantGetMasterForm(&gAssistant), XmNwidth, &before, nullptr);
        int result = GuiAssistantSetOptionalPicture(&gAssistant, panel, bmp.c_str(), 0);
        XtVaGetValues(GuiAssistantGetMasterForm(&gAssistant), XmNwidth, &after, nullptr);
        std::printf("optional-picture %d %d %d\n", result, before, after);
    }
    gEndWait = XtAppAddSignal(app, EndWait, nullptr);
    struct sigaction action {};
    action.sa_handler = OnEndWaitSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &action, nullptr);
    WaitViewable(app, shell);
    WaitViewable(app, parent);
    CheckArmDump(parent, dump);
    std::printf("ready 0x%lx 0x%lx\n", static_cast<unsigned long>(XtWindow(shell)),
                static_cast<unsigned long>(XtWindow(parent)));
    std::fflush(stdout);
    XtAppMainLoop(app);
    return 0;
}
