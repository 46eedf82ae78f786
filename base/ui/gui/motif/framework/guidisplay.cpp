/*
 * guidisplay - hvguidisplay, the administration GUI: its main, the start-up work procedure
 * that builds the GUI one step per idle pass behind the loading screen, the server's OEM
 * splash, and the hand-over to the logon of the first configured server.
 *
 * The foreman starts the GUI with its message channel on descriptor 0; from step 3 on a
 * lost foreman ends the GUI (status 1). Waits do not spin: step 44 leaves the Xt loop to
 * its events and comes back when the splash reply arrives, when the splash has stood its
 * time, or after 30 s without a reply (then start-up goes on as without OEM information).
 * The splash bitmap is written to a file of mkstemp (mode 0600) that is removed once the
 * splash has closed.
 *
 * With HVGUI_DUMP naming a file, SIGUSR2 logs off (as the main window's log off does) and
 * SIGUSR1 writes the widget dump of the window on show: the
 * loading screen until step 45, the main window after.
 */
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include <Xm/AtomMgr.h>
#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/Xm.h>

#include "core/context.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/path.h"
#include "core/pathwrappers.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeconv.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "fallback.h"
#include "gui/guicfg.h"
#include "guicoms.h"
#include "guilogon.h"
#include "guireply.h"
#include "hv/tracemodule.h"
#include "guiclock.h"
#include "guimain.h"
#include "guiservices.h"
#include "guiplgscreen.h"
#include "guiaccess.h"
#include "guiuserprops.h"
#include "guinotify.h"
#include "leastforms.h"
#include "logonlayout.h"
#include "mainlayout.h"
#include "core/msgpacket.h"
#include "messages/msgtypes.h"
#include "plugin/plgloop.h"
#include "plugin/plgscreen.h"
#include "splash.h"
#include "xcontrols/xcontrols.h"
#include "xcontrols/xdump.h"

HV_TRACE_MODULE("GUI")

namespace {

constexpr int kLastStep = 46;
constexpr unsigned long kSplashReplyWaitMs = 30000;

/* GuiStartupState: what the work procedure and the splash reply share */
struct GuiStartupState {
    int step = 0;
    int splashRequested = 0;
    int splashReceived = 0;
    std::string splashFile;
    int splashDuration = 1;
    Widget splashShell = nullptr;
    int splashX = 0, splashY = 0;
    int splashShown = 0;
    TimeT splashShownAt = 0;
    int contactFailed = 0;
    std::string contactFailureText;
    int replyContext = 0;
    bool waiting = false;       /* the work procedure is off while a wait lasts */
    XtIntervalId waitTimer = 0; /* the bound of the current wait */
    bool replyTimedOut = false;
};

struct Program {
    XtAppContext app = nullptr;
    Display* display = nullptr;
    Screen* screen = nullptr;
    int argc = 0;
    char** argv = nullptr;
    Atom deleteWindow = 0;
    Pixmap logo = 0;
    GuiStartupState state;
    Widget dumpTop = nullptr; /* the window the dump shows */
};

Program& P() {
    static Program program;
    return program;
}

Boolean GuiInitWorkProc(XtPointer);

/* Resume - the work procedure runs again after a wait */
void Resume() {
    GuiStartupState& s = P().state;
    if (!s.waiting)
        return;
    s.waiting = false;
    if (s.waitTimer != 0) {
        XtRemoveTimeOut(s.waitTimer);
        s.waitTimer = 0;
    }
    XtAppAddWorkProc(P().app, GuiInitWorkProc, nullptr);
}

void WaitTimedOut(XtPointer reply, XtIntervalId*) {
    P().state.waitTimer = 0;
    if (reply != nullptr)
        P().state.replyTimedOut = true;
    Resume();
}

/* Wait - the work procedure stops until Resume, or until milliseconds have passed */
void Wait(unsigned long milliseconds, bool forReply) {
    GuiStartupState& s = P().state;
    s.waiting = true;
    s.waitTimer = XtAppAddTimeOut(P().app, milliseconds, WaitTimedOut, forReply ? &s : nullptr);
}

/* Text - a text of the loading screen, painted before the next step */
void Text(int32_t id, const char* text) {
    XmString label = XmStringCreateLtoR(const_cast<char*>(LocaleGetStaticString(text, id)),
                                        const_cast<char*>(XmFONTLIST_DEFAULT_TAG));
    XtVaSetValues(gLoadingMessage, XmNlabelString, label, nullptr);
    XmStringFree(label);
    XFlush(XtDisplay(gLoadingShell));
    XSync(XtDisplay(gLoadingShell), False);
}

/* GuiExitCB - the OK of the start-up error: the GUI ends */
void GuiExitCB(void*) {
    exit(1);
}

/* RemoveSplashFile - the splash bitmap is not left behind */
void RemoveSplashFile() {
    GuiStartupState& s = P().state;
    if (!s.splashFile.empty())
        unlink(s.splashFile.c_str());
    s.splashFile.clear();
}

/* GuiSplashReplyCB - the default server's answer to the splash request */
void GuiSplashReplyCB(GuiAsyncReturnO* reply) {
    GuiStartupState& s = P().state;
    char name[80];
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "got a %s message", MsgNameWithBuffer(reply->type, name, sizeof name));
    if (s.replyTimedOut)
        return; /* start-up went on without it */
    if (reply->type == CORE_PLG_GET_OEM_SPLASH_INFO_REPLY_MSG) {
        char* path = nullptr;
        int32_t linger = 0;
        switch (GuiSplashFromReply(reply->body, &path, &linger)) {
        case 1:
            s.splashFile = path;
            MemFree(&path);
            s.splashDuration = linger;
            s.splashReceived = 1;
            break;
        case 0:
            ModuleTrace(1, 0, TRACE_ALWAYS, "expecting splash, got unexpected object");
            s.splashRequested = 0;
            break;
        case -1:
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "oem info not obtained");
            s.splashRequested = 0;
            break;
        default:
            ModuleTrace(1, 0, TRACE_ALWAYS, "failed to write splash file");
            s.splashRequested = 0;
        }
    } else if (reply->type == PLUGIN_PROXY_FAILED_MSG) {
        auto* failed = ObjCheckType(reply->body, GUI_PROXY_FAILED_MAGIC)
                           ? static_cast<GuiProxyFailedO*>(reply->body)
                           : nullptr;
        if (failed != nullptr && !failed->cancel) {
            s.splashRequested = 0;
            s.contactFailed = 1;
            s.contactFailureText = failed->reason != nullptr ? failed->reason : "";
        }
        GuiHandlePluginReplyEx(reply, gMainWindowWidgets[0], &s.replyContext, 0);
    } else {
        s.splashRequested = 0;
        s.contactFailed = 1;
        GuiHandlePluginReplyEx(reply, gMainWindowWidgets[0], &s.replyContext, 0);
    }
    if (!s.splashRequested || s.splashReceived)
        Resume();
}

/* GuiRequestSplash - asks the default server's core plug-in for its OEM splash */
void GuiRequestSplash() {
    char** servers = nullptr;
    int32_t count = 0;
    if (!GuiGetServerList(&servers, &count) || count < 1) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got empty server list, unable to display splash screen");
        GuiFreeServerList(servers, count);
        return;
    }
    std::string server = servers[0] != nullptr ? servers[0] : "";
    GuiFreeServerList(servers, count);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Default server is %s", server.c_str());
    int32_t version = 0;
    if (!MachInfoGetHVVersion(&version, server.c_str())) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to get version for server %s", server.c_str());
        return;
    }
    if (version <= 6999) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Server '%s' is too old to get OEM splash screen", server.c_str());
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Requesting splash screen, server %s", server.c_str());
    GuiAsyncRequestO* request = nullptr;
    if (!ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    request->callback = GuiSplashReplyCB;
    request->context = ObjStringNew(server.c_str());
    GuiCreatePluginAddress(&request->address, server.c_str(), server.c_str(), "Core Plugin",
                           PROC_INTERFACE_AGENT, nullptr);
    request->type = CORE_PLG_GET_OEM_SPLASH_INFO_MSG;
    int32_t job = 0;
    GuiGetInfo(&job, request);
    ObjRelease(&request);
    P().state.splashRequested = job != 0 ? 1 : 0;
}

/* GuiDisplaySplash - shows the splash centred on the screen; false when it cannot be read */
bool GuiDisplaySplash(const std::string& path) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Displaying splash screen");
    Pixmap pixmap = 0;
    if (!GuiReadBmpFile(&pixmap, path.c_str()) || pixmap == 0) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to load splash bitmap");
        return false;
    }
    Display* display = XtDisplay(gLoadingShell);
    Window root;
    int gx, gy;
    unsigned int width = 0, height = 0, border, depth;
    XGetGeometry(display, pixmap, &root, &gx, &gy, &width, &height, &border, &depth);
    int screenWidth = DisplayWidth(display, DefaultScreen(display));
    int screenHeight = DisplayHeight(display, DefaultScreen(display));
    GuiStartupState& s = P().state;
    s.splashX = s.splashY = 0;
    if (width > 0 && height > 0 && screenWidth > 0 && screenHeight > 0) {
        s.splashX = std::max(0, screenWidth / 2 - static_cast<int>(width) / 2);
        s.splashY = std::max(0, screenHeight / 2 - static_cast<int>(height) / 2);
    }
    Arg args[1];
    XtSetArg(args[0], XmNallowShellResize, True);
    s.splashShell = XmCreateDialogShell(gLoadingShell, const_cast<char*>(""), args, 1);
    /* No default position: the splash stands where it is placed, not centred over its parent. */
    Widget form = XtVaCreateWidget("splashForm", xmFormWidgetClass, s.splashShell, XmNdefaultPosition, False,
                                   XmNresizePolicy, XmRESIZE_GROW, nullptr);
    Widget label = XtVaCreateManagedWidget(
        "splash", xmLabelWidgetClass, form, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
        XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, XmNlabelType,
        XmPIXMAP, XmNlabelPixmap, pixmap, XmNrecomputeSize, True, XmNmarginWidth, 0, XmNmarginHeight, 0,
        XmNshadowThickness, 0, XmNborderWidth, 0, nullptr);
    (void)label;
    XtVaSetValues(form, XmNmarginWidth, 0, XmNmarginHeight, 0, XmNshadowThickness, 0, nullptr);
    XtVaSetValues(s.splashShell, XmNx, s.splashX, XmNy, s.splashY, nullptr);
    XFlush(display);
    XSync(display, False);
    XtManageChild(form);
    XFlush(display);
    XSync(display, False);
    return true;
}

/* WaitForSplash - step 44: true when start-up goes on */
bool WaitForSplash() {
    GuiStartupState& s = P().state;
    if (s.splashShown) {
        TimeT left = s.splashDuration - (TimeNow() - s.splashShownAt);
        if (left > 0) {
            Wait(static_cast<unsigned long>(left) * 1000, false);
            return false;
        }
        XtDestroyWidget(s.splashShell);
        s.splashShell = nullptr;
        s.splashShown = 0;
        RemoveSplashFile();
        return true;
    }
    if (!s.splashRequested || s.replyTimedOut)
        return true;
    if (!s.splashReceived) {
        Wait(kSplashReplyWaitMs, true);
        return false;
    }
    s.splashRequested = 0;
    if (s.splashFile.empty()) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Apparently received splash screen, but path is null");
        return true;
    }
    if (!GuiDisplaySplash(s.splashFile)) {
        RemoveSplashFile();
        return true;
    }
    XtVaSetValues(gLoadingShell, XmNx, s.splashX, XmNy, s.splashY, nullptr);
    s.splashShownAt = TimeNow();
    s.splashShown = 1;
    Wait(static_cast<unsigned long>(std::max(s.splashDuration, 0)) * 1000, false);
    return false;
}

/* SwitchToMainWindow - step 45: the loading screen goes, the main window shows, insensitive */
void SwitchToMainWindow() {
    Widget shell = gMainWindowWidgets[0];
    XtUnrealizeWidget(gLoadingShell);
    XtVaSetValues(shell, XtNmappedWhenManaged, False, nullptr);
    XtSetSensitive(shell, False);
    XtRealizeWidget(shell);
    GuiMainLoadHideButtons();
    XtPopup(shell, XtGrabNone);
    P().display = XtDisplay(shell);
    P().screen = XtScreen(shell);
    P().dumpTop = shell;
}

/* GuiLoadLogo - the logo the screens show, from <home>/gui/bmps/logo.bmp */
void GuiLoadLogo() {
    Program& p = P();
    char* path = PathHomeBuild("gui", "bmps", "logo.bmp", nullptr);
    if (path == nullptr)
        return;
    GuiReadBmpFile(&p.logo, path);
    gGuiLogoPixmap = p.logo;
    MemFree(&path);
}

/* HandOver - step 46: the logon of the first server, or the error that ends the GUI */
void HandOver() {
    GuiStartupState& s = P().state;
    Widget shell = gMainWindowWidgets[0];
    std::string error = LocaleGetStaticString("No controlling server set", 4508);
    char** servers = nullptr;
    int32_t count = 0;
    bool listed =
        GuiGetServerList(&servers, &count) && count > 0 && servers[0] != nullptr && servers[0][0] != '\0';
    if (listed) {
        error.clear();
        std::string server = servers[0];
        if (!s.contactFailed || count > 1) {
            if (GuiInitLogonMgmnt()) {
                ListO* names = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
                for (int32_t i = 0; names != nullptr && i < count; i++) {
                    ObjStringO* name = ObjStringNew(servers[i] != nullptr ? servers[i] : "");
                    ListAddLastItem(names, name);
                    ObjRelease(&name);
                }
                char* user = GuiLogonToServerExt(shell, nullptr, nullptr, server.c_str(), nullptr, nullptr,
                                                 nullptr, nullptr, names, s.contactFailed);
                if (user != nullptr)
                    MemFree(&user);
                if (names != nullptr)
                    ObjRelease(&names);
            } else
                ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to initialise Logon management");
        } else if (s.contactFailureText.empty()) {
            error = LocaleGetStaticString("Unable to contact single server", 4509);
        } else {
            error = std::string(LocaleGetStaticString("Unable to contact single server : ", 4510)) +
                    s.contactFailureText;
        }
    }
    GuiFreeServerList(servers, count);
    if (!error.empty()) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Gui exiting with error %s", error.c_str());
        GuiDisplayDialogBoxWithOkCB(1, shell, error.c_str(), nullptr, GuiExitCB, nullptr);
    } else {
        XtSetSensitive(shell, True);
    }
}

/* The loading texts of the steps that only say what comes next. */
struct StepText {
    int step;
    int32_t id;
    const char* text;
};
const StepText kTexts[] = {
    {5, 4490, "Creating Main Window"},
    {8, 4491, "Initializing Main Window"},
    {10, 4492, "Creating Backup Window"},
    {12, 4493, "Creating Restore Window"},
    {14, 4494, "Creating Device Window"},
    {16, 4495, "Creating Network Window"},
    {19, 4496, "Creating Status Window"},
    {21, 4497, "Creating Logs Window"},
    {23, 4498, "Creating Jobs Window"},
    {25, 4499, "Creating Media Window"},
    {27, 4500, "Initialize Help System"},
    {29, 4501, "Initialize Access Control"},
    {31, 4502, "Initialize User Properties"},
    {33, 4503, "Initialize Global Notifications"},
    {35, 4504, "Initialize Edit reporting job"},
    {37, 4505, "Initialize Edit reporting component"},
    {39, 4506, "Initialize historic report component"},
    {43, 4507, "Finished Loading"},
};

/* The screen managers' initialisers of steps 9 to 42. */
struct StepInit {
    int step;
    const char* trace;
    void (*init[3])(Widget);
};
const StepInit kInits[] = {
    {9, "initialize the main window", {GuiInitMainMgmnt}},
    {11, "create and initialize backup window", {GuiInitBackupMgmnt}},
    {13, "create and initialize restore window", {GuiInitRestoreMgmnt}},
    {15,
     "create and initialize device management window",
     {GuiInitDevMgmnt, GuiInitAddDevMgmnt, GuiInitAddSimpleDevMgmnt}},
    {17, "create and initialize client management window", {GuiInitClientMgmnt}},
    {18, "create and initialize domain management window", {GuiInitServerMgmnt}},
    {20, "create and initialize status window", {GuiInitStatusMgmnt}},
    {22, "create and initialize logs window", {GuiInitLogMgmnt}},
    {24, "create and initialize jobs window", {GuiInitJobMgmnt}},
    {26, "create and initialize media window", {GuiInitMediaMgmnt}},
    {30, "Initialize Access Control", {GuiInitAccessCtrlMgmnt}},
    {32, "Initialise User Properties", {GuiInitUserPropertiesMgmnt}},
    {34, "Initialise Global Notification", {GuiInitGlobalNotifications}},
    {36, "Initialise Edit reporting job", {GuiInitReportJobEditor}},
    {38, nullptr, {GuiInitReportEditor}},
    {40, nullptr, {GuiInitHistoricReports}},
    {41, nullptr, {GuiInitPolicyMgmnt}},
    {42, nullptr, {GuiInitReportsMgmnt}},
};

/* Step - runs one step; false when it must run again later */
bool Step(int step) {
    Program& p = P();
    for (const StepText& t : kTexts)
        if (t.step == step) {
            Text(t.id, t.text);
            return true;
        }
    for (const StepInit& i : kInits)
        if (i.step == step) {
            if (i.trace != nullptr)
                ModuleTrace(1, 0, TRACE_LIBNORMAL, "%s", i.trace);
            for (auto* init : i.init)
                if (init != nullptr)
                    init(gMainWindowWidgets[0]);
            return true;
        }
    switch (step) {
    case 0:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "init utilities");
        GuiInitLoadBmps(gLoadingShell);
        GuiLoadLogo();
        InitPluginScreens(GuiPluginScreenClosed, GuiContinueJob);
        GuiCreateGcsAndFonts(gLoadingMessage);
        GuiStartClock();
        return true;
    case 1:
        GuiInitProgress(gLoadingShell);
        return true;
    case 2:
        GuiInitWizzyLines(gLoadingShell);
        return true;
    case 3:
        GuiInitForemanChannel(p.app);
        return true;
    case 4:
        GuiInitTree(gLoadingShell);
        return true;
    case 6:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "create the main screen");
        create_MN_mainShell(p.display, p.argv[0], p.argc, p.argv);
        GuiRequestSplash();
        return true;
    case 7:
        for (auto* preload :
             {create_SHT_schedulePixmaps, create_backupPixmaps, create_restorePixmaps, create_addDevPixmaps})
            preload(gMainWindowWidgets[0]);
        for (Widget* holder : {&SHT_schedulePixmaps, &backupPixmaps, &restorePixmaps, &addDevPixmaps})
            if (*holder != nullptr) {
                XtDestroyWidget(*holder);
                *holder = nullptr;
            }
        return true;
    case 28:
        return true;
    case 44:
        return WaitForSplash();
    case 45:
        SwitchToMainWindow();
        return true;
    case 46:
        HandOver();
        return true;
    default:
        return true;
    }
}

/* GuiInitWorkProc - one step of the start-up per idle pass */
Boolean GuiInitWorkProc(XtPointer) {
    GuiStartupState& s = P().state;
    if (!Step(s.step))
        return s.waiting ? True : False; /* a wait brings the procedure back itself */
    s.step++;
    return s.step > kLastStep ? True : False;
}

/* GuiXErrorHandler - X protocol errors are traced and ignored */
int GuiXErrorHandler(Display*, XErrorEvent* event) {
    ModuleTrace(1, 0, TRACE_ALWAYS, "X11 operation %d:%d failed (code %d)", event->request_code,
                event->minor_code, event->error_code);
    return 0;
}

/* GuiXtWarningHandler - Xt warnings are traced */
void GuiXtWarningHandler(String message) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "X warning : %s", message);
}

XtSignalId gDumpSignal;

void DumpNow(XtPointer, XtSignalId*) {
    const char* path = getenv("HVGUI_DUMP");
    Widget top = P().dumpTop;
    if (path != nullptr && *path != '\0' && top != nullptr)
        GuiWriteWidgetDump(top, path);
}

void OnDumpSignal(int) {
    XtNoticeSignal(gDumpSignal);
}

XtSignalId gLogOffSignal;

void LogOffNow(XtPointer, XtSignalId*) {
    if (P().dumpTop == gMainWindowWidgets[0] && gMainWindowWidgets[0] != nullptr)
        GuiLogOff(gMainWindowWidgets[0]);
}

void OnLogOffSignal(int) {
    XtNoticeSignal(gLogOffSignal);
}

/* ArmDump - SIGUSR1 writes the dump of the window on show, SIGUSR2 logs off */
void ArmDump() {
    const char* path = getenv("HVGUI_DUMP");
    if (path == nullptr || *path == '\0')
        return;
    gDumpSignal = XtAppAddSignal(P().app, DumpNow, nullptr);
    struct sigaction action {};
    action.sa_handler = OnDumpSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &action, nullptr);
    gLogOffSignal = XtAppAddSignal(P().app, LogOffNow, nullptr);
    action.sa_handler = OnLogOffSignal;
    sigaction(SIGUSR2, &action, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    Program& p = P();
    setbuf(stdout, nullptr);
    ContextInitialize();
    /* The retired stored shape: its size is what its format gives in this build. */
    ObjSetTranslatorInternal(OBJ_SIZE_UNSPECIFIED, GUI_SCREEN_ITEM_MAGIC, GUI_SCREEN_ITEM_FORMAT, nullptr,
                             GuiScreenItemTranslator);
    while (close(2) != 0 && errno == EINTR) {
    }
    while (dup(1) < 0 && errno == EINTR) {
    }
    p.argc = argc;
    p.argv = static_cast<char**>(
        MemAllocateFromPool(static_cast<int64_t>(sizeof(char*)) * (argc + 1), MemGetDefaultPoolId()));
    for (int i = 0; i < argc; i++)
        p.argv[i] = argv[i];
    p.argv[argc] = nullptr;

    XSetErrorHandler(GuiXErrorHandler);
    XtAppSetWarningHandler(nullptr, GuiXtWarningHandler);
    XtSetLanguageProc(nullptr, nullptr, nullptr);
    XtToolkitInitialize();
    p.app = XtCreateApplicationContext();
    XtAppSetWarningHandler(p.app, GuiXtWarningHandler);
    XtAppSetFallbackResources(p.app, const_cast<String*>(gFallbackResources));
    XtActionsRec actions[] = {{const_cast<char*>("KeyboardShortCutCB"), KeyboardShortCutCB}};
    XtAppAddActions(p.app, actions, 1);
    int xargc = argc;
    p.display = XtOpenDisplay(p.app, nullptr, argv[0], "halvoren", nullptr, 0, &xargc, argv);
    if (p.display == nullptr) {
        printf("%s: can't open display, exiting...", argv[0]);
        exit(-1);
    }
    p.screen = DefaultScreenOfDisplay(p.display);
    p.deleteWindow = XmInternAtom(p.display, const_cast<char*>("WM_DELETE_WINDOW"), False);

    auto* buffer = static_cast<int32_t*>(MemAllocateFromPool(32768, MemGetDefaultPoolId()));
    buffer[0] = 32752;
    TraceSetBuffer(reinterpret_cast<TraceBufferT*>(buffer));
    TraceToFile("hvguidisplay.log");
    if (char* help = PathHomeBuild("help", nullptr)) {
        PathSetDirectory(help);
        MemFree(&help);
    }
    GuiLocaleLoadResources(p.display, "halvoren");

    ModuleTrace(1, 0, TRACE_LIBNORMAL, "create loading screen");
    create_LD_loadingShell(p.display, argv[0], p.argc, p.argv);
    XtVaSetValues(gLoadingShell, XmNmwmDecorations, 2, nullptr);
    XtRealizeWidget(gLoadingShell);
    p.dumpTop = gLoadingShell;
    ArmDump();

    char* level = nullptr;
    if (SysGetEnvString(&level, "HVTRACELEVEL") && level != nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "New TRACE LEVEL '%s'", level);
        TraceSetLevelInternalString(level);
        MemFree(&level);
    }
    XtAppAddWorkProc(p.app, GuiInitWorkProc, nullptr);
    XtAppMainLoop(p.app);
    return 0;
}
