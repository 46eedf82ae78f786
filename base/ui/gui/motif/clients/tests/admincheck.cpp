/*
 * admincheck - hvguiadmincheck, the user administration screens against a real server, started
 * by the foreman in the GUI's place; it logs on to SERVER (the saved logon) first:
 *
 *      hvguiadmincheck userprops SERVER UID ROUNDS
 *          ROUNDS times opens the user properties screen of UID and waits until its details,
 *          memberships, privileges and notification profile have all loaded and the screen is
 *          no longer busy, says "load N MICROSECONDS" and closes the screen, which the next
 *          round reuses. "done" ends the rounds, "stuck N" a round that did not finish in 60
 *          seconds.
 *      hvguiadmincheck remotecfg SERVER MACHINE
 *          opens the remote configurator of MACHINE as a client management screen does, with
 *          its window as the caller's ("opened", or "refused" when none opened), and again on
 *          SIGUSR2 ("opened" or "refused" once more).
 *
 * SIGUSR1 writes the widget dump of the program's shell to HVGUI_DUMP. The program's trace is
 * hvguiadmincheck.log.
 */
#include <csignal>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <Xm/Xm.h>

#include "checkprog.h"
#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "guiclock.h"
#include "guicoms.h"
#include "guilogon.h"
#include "logonlayout.h"
#include "guiremotecfg.h"
#include "guiuserprops.h"
#include "xcontrols/xcontrols.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Check {
    XtAppContext app = nullptr;
    Widget top = nullptr;
    std::string mode, server, machine, user;
    XtSignalId again = 0;
    int32_t uid = 1;
    int rounds = 0, round = 0;
    int32_t index = -1;
    int32_t busy = 0;
    Clock::time_point started;
};

Check& C() {
    static Check c;
    return c;
}

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

void StartRound();

/* Loaded - every tab of the screen's current load arrived and nothing is outstanding */
bool Loaded(GuiUserPropsScreenT* s) {
    return s != nullptr && s->detailsLoaded && s->membershipsLoaded && s->privilegesLoaded &&
           s->notifPanel != nullptr && s->notifPanel->loaded && s->busy == 0;
}

/* Poll - a round ends once its screen loaded; every millisecond, so the wait adds little */
void Poll(XtPointer, XtIntervalId*) {
    Check& c = C();
    GuiUserPropsScreenT* s = GuiUserPropertiesScreen(c.index);
    if (!Loaded(s)) {
        if (Clock::now() - c.started > std::chrono::seconds(60)) {
            Say("stuck " + std::to_string(c.round));
            return;
        }
        XtAppAddTimeOut(c.app, 1, Poll, nullptr);
        return;
    }
    auto spent = std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - c.started);
    Say("load " + std::to_string(c.round) + " " + std::to_string(spent.count()));
    GuiCloseAllUserPropertiesScreens();
    if (++c.round >= c.rounds) {
        Say("done");
        return;
    }
    StartRound();
}

void StartRound() {
    Check& c = C();
    c.started = Clock::now();
    c.index = GuiOpenUserPropertiesScreen(c.server.c_str(), "admin", c.uid, 1);
    if (c.index < 0) {
        Say("stuck " + std::to_string(c.round));
        return;
    }
    XtAppAddTimeOut(c.app, 1, Poll, nullptr);
}

/* OpenConfigurator - the client management screen's call */
void OpenConfigurator(XtPointer, XtSignalId*) {
    Check& c = C();
    GuiRemoteConfigT* opened =
        GuiCreateRemoteConfigScreen(c.top, &c.busy, c.user.c_str(), c.server.c_str(), c.machine.c_str());
    Say(opened != nullptr ? "opened" : "refused");
}

void OnSignal(int) {
    XtNoticeSignal(C().again);
}

void LoggedOn(const char* user, const char*, void*) {
    Check& c = C();
    c.user = user != nullptr ? user : "";
    Say("logged on " + c.user);
    if (c.mode == "userprops")
        StartRound();
    else
        OpenConfigurator(nullptr, nullptr);
}

} // namespace

int main(int argc, char** argv) {
    setbuf(stdout, nullptr);
    Check& c = C();
    c.mode = argc > 1 ? argv[1] : "";
    if (!((c.mode == "userprops" && argc == 5) || (c.mode == "remotecfg" && argc == 4)) ||
        ContextInitialize() != 1)
        return 2;
    c.server = argv[2];
    if (c.mode == "userprops") {
        c.uid = std::atoi(argv[3]);
        c.rounds = std::atoi(argv[4]);
    } else {
        c.machine = argv[3];
    }
    auto* buffer = static_cast<int32_t*>(MemAllocateFromPool(32768, MemGetDefaultPoolId()));
    buffer[0] = 32752;
    TraceSetBuffer(reinterpret_cast<TraceBufferT*>(buffer));
    TraceToFile("hvguiadmincheck.log");
    XtSetLanguageProc(nullptr, nullptr, nullptr);
    Display* display = CheckOpenDisplay(&c.app, argv);
    if (display == nullptr)
        return 2;
    c.top = XtVaAppCreateShell(nullptr, "halvoren", applicationShellWidgetClass, display,
                               XmNmappedWhenManaged, False, nullptr);
    XtRealizeWidget(c.top);
    gLoadingShell = c.top; /* the clock's time-outs run in this program's loop */
    GuiCreateGcsAndFonts(c.top);
    GuiInitWizzyLines(c.top);
    GuiStartClock();
    if (!GuiInitForemanChannel(c.app) || !GuiInitLogonMgmnt())
        return 3;
    GuiInitUserPropertiesMgmnt(c.top);
    CheckArmDump(c.top, getenv("HVGUI_DUMP"));
    CheckSettle(display, c.app);
    c.again = XtAppAddSignal(c.app, OpenConfigurator, nullptr);
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGUSR2, &action, nullptr);

    ListO* names = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    ObjStringO* name = ObjStringNew(c.server.c_str());
    ListAddLastItem(names, name);
    ObjRelease(&name);
    char* user = GuiLogonToServerExt(c.top, &c.busy, nullptr, c.server.c_str(), nullptr, nullptr, nullptr,
                                     LoggedOn, names, 0);
    ObjRelease(&names);
    if (user != nullptr) {
        LoggedOn(user, c.server.c_str(), nullptr);
        MemFree(&user);
    }
    XtAppMainLoop(c.app);
    return 0;
}
