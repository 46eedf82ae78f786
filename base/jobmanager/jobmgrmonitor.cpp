/*
 * NAME
 *      jobmgrmonitor - the "Job Monitor" screen shown to GUIs, the monitor plug-ins that fill
 *      it, and the Abort and Stop buttons
 *
 * SYNOPSIS
 *      int32_t JobMgrGetJobProgress(MsgMessageO* message, void* cookie);        1520
 *      int32_t JobMgrProgressScreen(MsgMessageO* message, void* cookie);        1521
 *      int32_t JobMgrProgressUpdate(MsgMessageO* message, void* cookie);        1522
 *      int32_t JobMgrScreenCallback(MsgMessageO* message, void* cookie);        1711
 *      void    JobMgrStartMonitor(MsgAddressO* watched);
 *      void    JobMgrSendStatusUpdate(void);
 *      void    JobMgrSendFinalUpdates(void);
 *      int32_t JobMgrGuisMonitoring(void);
 *
 * DESCRIPTION
 *      The first GUI's request makes the monitor list and starts one monitor plug-in (the
 *      plug-in's own service, interface 9, item ids 5100 to 5200) for every running child;
 *      later GUIs get the same screen. Monitor screens and updates are merged into the
 *      progress screen and forwarded to every GUI of the list.
 *
 *      Abort and Stop both need the "ABORT_JOB" privilege of the user logged on to the
 *      GUI's channel, as the local auditor judges it. Abort shows a confirmation; its Ok is
 *      taken only from a GUI that passed the check, and the check is made again before the
 *      scheduler is asked to abort. Callbacks from addresses that are not in the monitor
 *      list change nothing.
 */
#include <stdio.h>
#include <string.h>

#include <string>

#include "core/list.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgwait.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobmgr.h"
#include "messages/msgtypes.h"
#include "messages/msgaud.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"
#include "messages/msgjobmgr.h"

// Keeps one progress screen for the whole job and shows it to any number of GUIs. A GUI's request
// builds the screen if needed and puts the GUI on goMonitors; screens and updates from the monitor
// plug-ins are merged into goProgressScreen, so that a late GUI starts with current values, and
// are then sent to everyone listed. Button presses come back through JobMgrScreenCallback, which
// recognises them by the item ids saved while the screens were built. JobMgrSendFinalUpdates ends
// it all by emptying the list and dropping the screen.
HV_TRACE_MODULE("JOBMGR")

extern "C" {
// Null means that no GUI has ever asked, and that is the sign for starting the monitors. Once
// made, the list may run empty but does not become null again here, so a later GUI does not start
// them a second time.
ListO* goMonitors = nullptr;
// Null before it is built and again after the final updates; the handlers for monitor screens and
// updates do nothing while it is null.
PlgScreenO* goProgressScreen = nullptr;
// The next number goes both into the child's entry and into the launch call, and the two have to
// agree.
int32_t glNextMonitorTaskId = 217181828;
// In milliseconds. The first GUI's request replaces the default, and the rates of later GUIs are
// not looked at, because the monitors are already running with the first one.
int32_t glMonitorRefreshRate = 5000;
}

namespace {

// Updates are matched to screen items by id alone, so the plug-ins are told to number their items
// in a range of their own.
constexpr int32_t kMonitorLowestId = 5100;
constexpr int32_t kMonitorHighestId = 5200;
// JobMgrScreenCallback waits for the auditor for up to this long before it treats the silence as a
// refusal.
constexpr int32_t kAuditorSeconds = 30;
constexpr int32_t kMonitorInterface = 9;
const char* const kAbortPrivilege = "ABORT_JOB";

/* The ids the progress and confirmation screens keep; -1 until built. */
int32_t glOkId = -1;
int32_t glAbortId = -1;
int32_t glStopId = -1;
int32_t glTransferId = -1;
// Set when the status row is built and used by statusUpdate to address that same label again.
int32_t glStatusId = -1;
int32_t glConfirmOkId = -1;
int32_t glConfirmCancelId = -1;
/* GUIs that passed the privilege check for Abort and were shown the confirmation. */
ListO* goConfirming = nullptr;

const char* word(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

// Compares by address value, not by pointer, since the lists hold copies and each message brings
// its own address object. A null list holds nothing.
ListNodeO* findAddress(ListO* list, const MsgAddressO* address) {
    if (list == nullptr)
        return nullptr;
    for (ListNodeO* n = list->first; n != nullptr; n = n->next)
        if (MsgAddressEqual(static_cast<MsgAddressO*>(n->item), address))
            return n;
    return nullptr;
}

// An address already listed is left alone, so a GUI that asks twice still gets each update once.
void addAddress(ListO* list, MsgAddressO* address) {
    if (list == nullptr || findAddress(list, address) != nullptr)
        return;
    // The list gets a copy, because the address passed in may belong to a message that ends with
    // its handler. Once the list holds the copy, the local reference is given back.
    MsgAddressO* copy = nullptr;
    if (ObjDuplicate(reinterpret_cast<void**>(&copy), address)) {
        ListAddLastItem(list, copy);
        ObjRelease(&copy);
    }
}

void removeAddress(ListO* list, const MsgAddressO* address) {
    if (ListNodeO* n = findAddress(list, address))
        ListRemoveItem(n);
}

// Results of the sends are not looked at: one GUI that cannot be reached does not keep the others
// from their update, and it stays on the list.
void sendToGuis(int32_t type, void* body) {
    if (goMonitors == nullptr)
        return;
    for (ListNodeO* n = goMonitors->first; n != nullptr; n = n->next)
        MsgSendObject(static_cast<MsgAddressO*>(n->item), type, body);
}

// With withFlag 0 the close message has no body and value is ignored. The callers here use 1 and 1
// for Ok and Cancel, 1 and 0 for a closed window or the end of the job, and 0 and 0 after an abort
// or stop.
void sendClose(MsgAddressO* gui, int32_t withFlag, int32_t value) {
    hv::ScopedObject<ObjBooleanO> flag;
    if (withFlag)
        flag.p = ObjBooleanNew(value);
    MsgSendObject(gui, PLUGIN_CLOSE_SCREEN_MSG, flag.p);
}

void closeChannel(MsgAddressO* gui) {
    if (!MsgIsAChannel(gui))
        return;
    // MsgChannelClose takes its address by pointer and may change it, so it is given a copy and
    // the caller's address remains usable. What is left of the copy is released afterwards.
    MsgAddressO* copy = nullptr;
    if (ObjDuplicate(reinterpret_cast<void**>(&copy), gui))
        MsgChannelClose(&copy);
    ObjRelease(&copy);
}

/* guiLeaves - the GUI is taken off the list and its channel closed */
void guiLeaves(MsgAddressO* gui) {
    ModuleTrace(300, 0, TRACE_NORMAL, "GUI exited");
    // The copy is made before the removals because gui could be the very object that a list holds,
    // and the channel is closed after them.
    hv::ScopedObject<MsgAddressO> kept;
    ObjDuplicate(reinterpret_cast<void**>(kept.out()), gui);
    removeAddress(goConfirming, gui);
    removeAddress(goMonitors, gui);
    ModuleTrace(301, 0, TRACE_NORMAL, "Removed GUI from list - Monitor count %ld",
                long(goMonitors != nullptr ? goMonitors->count : 0));
    if (kept.p != nullptr)
        closeChannel(kept.p);
}

/* userMayAbort - the local auditor's verdict on "ABORT_JOB" for the GUI's logon */
bool userMayAbort(MsgAddressO* gui) {
    // Each step that fails, from the missing channel to a malformed answer, returns false, so in
    // doubt the user may not abort. The logon is taken from the channel itself and not from
    // anything the GUI writes in its message.
    if (!MsgIsAChannel(gui)) {
        ModuleTrace(302, 1, TRACE_ALWAYS, "Request must be on a channel");
        return false;
    }
    hv::ScopedObject<void> auth;
    if (!MsgChannelGetAuth(auth.out(), gui) || auth.p == nullptr) {
        ModuleTrace(303, 1, TRACE_ALWAYS, "Failed to get channel auth");
        return false;
    }
    hv::ScopedObject<AudCheckPrivilegeRequestO> request;
    if (!ObjCreate(request.out(), AudCheckPrivilegeRequestO, AUD_CHECK_PRIVILEGE_REQUEST_MAGIC,
                   AUD_CHECK_PRIVILEGE_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return false;
    // take passes the logon object on to the request, which releases it from now on.
    request.p->cookie = auth.take();
    request.p->privilege = StrDuplicateIntoPool(kAbortPrivilege, MemGetDefaultPoolId());
    MsgAddressO* auditor = MsgAuditorAddress();
    if (auditor == nullptr || !MsgSendObject(auditor, AUD_CHECK_PRIVILEGE_REQUEST_MSG, request.p)) {
        ModuleTrace(304, 1, TRACE_ALWAYS, "Failed to send message to auditor");
        return false;
    }
    hv::ScopedObject<TimeTimeoutO> limit;
    hv::ScopedObject<MsgMessageO> reply;
    // The wait accepts just the auditor's response message and holds up this handler until it
    // comes or the time is over.
    if (!TimeCreateAndSetTimeout(limit.out(), kAuditorSeconds, 0) ||
        MsgWaitExclusiveWithTimeout(reply.out(), auditor, AUD_CHECK_PRIVILEGE_RESPONSE_MSG, limit.p) !=
            eMsgWaitResultSuccess ||
        reply.p == nullptr) {
        ModuleTrace(305, 1, TRACE_ALWAYS, "Failed to get response from auditor");
        return false;
    }
    auto* response = static_cast<AudCheckPrivilegeResponseO*>(reply.p->body);
    if (!ObjCheckType(response, AUD_CHECK_PRIVILEGE_RESPONSE_MAGIC)) {
        ModuleTrace(306, 1, TRACE_ALWAYS, "Malformed privilege check response");
        return false;
    }
    ModuleTrace(307, 0, TRACE_NORMAL, response->granted ? "Privilege was granted" : "Privilege was denied");
    return response->granted != 0;
}

// The GUI gets an error message but is neither removed from the list nor cut off.
void refuse(MsgAddressO* gui) {
    ModuleTrace(308, 0, TRACE_NORMAL, "User may not abort");
    PluginErrorToGui(gui, word("Permission denied - 'Abort jobs' privilege required", 517));
}

/* attach - one side of the item's position: to a percentage, or to another item */
void attach(PlgScreenO* screen, int32_t id, int32_t side, int32_t type, int32_t value, int32_t target,
            int32_t offset) {
    // With a percentage, value counts and target is 0; with an item, target is that item's id and
    // offset the gap. For example, a top side attached to item info with offset 16 sits 16 units
    // from it. If no position can be made, the side stays unattached.
    hv::ScopedObject<PositionO> position;
    if (PlgCreatePosition(position.out(), screen, id))
        PlgSetPosition(position.p, side, type, value, target, offset);
}

bool stopWanted() {
    if (goCurrentPlugin == nullptr || !ObjCheckType(goCurrentPlugin->item, PLUGIN_DESCRIPTION_MAGIC))
        return false;
    auto* options = static_cast<PluginDescriptionO*>(goCurrentPlugin->item)->options;
    if (!ObjCheckType(options, PLG_SCREEN_MAGIC))
        return false;
    // The plug-in states this in its own option screen. A missing item, or any value other than 1,
    // means no Stop button.
    int32_t stoppable = 0;
    return PlgGetIntegerFromScreen(&stoppable, static_cast<PlgScreenO*>(options), JOB_IS_STOPPABLE) &&
           stoppable == 1;
}

// Creates two cells, the caption and then the value, and the grid is filled in that order. A
// number takes precedence over text, so callers pass null for the one they do not use.
void infoRow(PlgScreenO* screen, int32_t grid, const char* label, int32_t labelText, int32_t* valueId,
             const char* text, const int32_t* number) {
    PlgCreateLabel(screen, nullptr, grid, word(label, labelText));
    int32_t id = -1;
    if (number != nullptr)
        PlgCreateIntegerLabel(screen, &id, grid, *number);
    else
        PlgCreateLabel(screen, &id, grid, text);
    if (valueId != nullptr)
        *valueId = id;
}

int32_t button(PlgScreenO* screen, const char* label, int32_t text) {
    int32_t id = -1;
    // A button that cannot be made gets -1, which the callback's tests treat as not present. The
    // callback action set below is what makes a click arrive at JobMgrScreenCallback.
    if (!PlgCreatePushButton(screen, &id, 0, word(label, text)))
        return -1;
    PlgAddAction(screen, id, 0, PLG_ACTION_CALLBACK);
    return id;
}

void buildProgressScreen() {
    // Without the instance or the description the screen stays null, and the next GUI's request
    // tries again.
    if (goJobInstance == nullptr || goJobDescription == nullptr)
        return;
    ModuleTrace(309, 0, TRACE_NORMAL, "Construct progress display:");
    // The ids are cleared first, so a button that is not made this time, such as Stop, cannot be
    // matched by an old id.
    glOkId = glAbortId = glStopId = glTransferId = -1;
    bool stop = stopWanted();
    if (stop)
        ModuleTrace(310, 0, TRACE_NORMAL, "Must add STOP button to monitor window");
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    const char* title = goJobDescription->title != nullptr ? goJobDescription->title : "";
    // For a job titled "Nightly" with instance 3 and the untranslated text this gives "Job Monitor
    // - Nightly (3)".
    std::string heading = std::string(word("Job Monitor", 501)) + " - " + title + " (" +
                          std::to_string(goJobInstance->instance) + ")";
    PlgSetScreenTitle(screen.p, heading.c_str());

    int32_t info = -1;
    PlgCreateGroupBox(screen.p, &info, 0, word("Job Information:", 502));
    attach(screen.p, info, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 2, 0, 0);
    attach(screen.p, info, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 98, 0, 0);
    attach(screen.p, info, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 3, 0, 0);
    int32_t grid = -1;
    // Four rows of two cells, one row for each of the infoRow calls below; another row needs a
    // larger grid.
    PlgCreateRowColMgr(screen.p, &grid, info, 4, 2);
    infoRow(screen.p, grid, "Job Title:", 503, nullptr, title, nullptr);
    infoRow(screen.p, grid, "Job Id:", 504, nullptr, nullptr, &goJobInstance->jobId);
    infoRow(screen.p, grid, "Instance:", 505, nullptr, nullptr, &goJobInstance->instance);
    // The status starts as blanks, and its id is kept because it is the one row that changes
    // later.
    infoRow(screen.p, grid, "Status:", 506, &glStatusId, "                      ", nullptr);

    // The box is left empty here; JobMgrProgressScreen puts the monitor plug-in's items into it.
    PlgCreateGroupBox(screen.p, &glTransferId, 0, word("Data Transfer:", 507));
    attach(screen.p, glTransferId, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, info, 16);
    attach(screen.p, glTransferId, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 2, 0, 0);
    attach(screen.p, glTransferId, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 98, 0, 0);

    glOkId = button(screen.p, "   OK   ", 509);
    // The buttons share a top 16 units from the transfer box and form a chain from the left: OK at
    // 32 from the edge, Abort 32 from OK, and Stop, where there is one, 32 from Abort. Each
    // therefore needs the id of the one before it.
    attach(screen.p, glOkId, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, glTransferId, 16);
    attach(screen.p, glOkId, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 32);
    glAbortId = button(screen.p, "Abort Job", 508);
    attach(screen.p, glAbortId, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, glTransferId, 16);
    attach(screen.p, glAbortId, PLG_SIDE_LEFT, PLG_ATTACH_ITEM, 0, glOkId, 32);
    if (stop) {
        glStopId = button(screen.p, "Stop Job", 510);
        attach(screen.p, glStopId, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, glTransferId, 16);
        attach(screen.p, glStopId, PLG_SIDE_LEFT, PLG_ATTACH_ITEM, 0, glAbortId, 32);
    }
    screen.p->flag = 1;
    ModuleTrace(311, 0, TRACE_NORMAL, "JobMgrBuildProgressScreen built screen %p",
                static_cast<void*>(screen.p));
    // The global is set last, so other methods never see a half-built screen.
    goProgressScreen = screen.take();
}

// The screen is released after sending; just its two button ids are kept. Who may answer it is a
// separate matter, recorded in goConfirming by the caller.
void sendConfirmation(MsgAddressO* gui) {
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    PlgSetScreenTitle(screen.p, word("Abort Job", 513));
    int32_t question = -1;
    PlgCreateLabel(screen.p, &question, 0, word("Are you sure you want to abort this job?", 516));
    attach(screen.p, question, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 10);
    attach(screen.p, question, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 10);
    glConfirmOkId = button(screen.p, "Ok", 514);
    attach(screen.p, glConfirmOkId, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 5, 0, 0);
    attach(screen.p, glConfirmOkId, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, question, 10);
    glConfirmCancelId = button(screen.p, "Cancel", 515);
    attach(screen.p, glConfirmCancelId, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 95, 0, 0);
    attach(screen.p, glConfirmCancelId, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, question, 10);
    MsgSendObject(gui, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
}

/* statusUpdate - an update screen holding the status label with the text */
bool statusUpdate(hv::ScopedObject<PlgScreenO>& update, const char* text) {
    // Adds to an update the caller already has, as JobMgrProgressUpdate does, or makes a new one.
    // False can also mean that the screen was made but has no status label, which is why the final
    // updates test the screen and not this result.
    if (update.p == nullptr && !PlgCreateScreen(update.out(), PLG_SCREEN_UPDATE))
        return false;
    // The id goes in through a copy: it names the existing label, and the global is out of reach
    // of the call.
    int32_t id = glStatusId;
    return id != -1 && PlgCreateLabel(update.p, &id, 0, text != nullptr ? text : "");
}

int32_t launchFailure(MsgMessageO*, void*) {
    ModuleTrace(
        312, 0, TRACE_NORMAL,
        "JobMgrHandleMonitorPluginLaunchFailure: Got PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG reply, ignore it");
    // Removes itself, so it takes one reply per registration. The reply has no further effect
    // here; the job goes on without that monitor.
    MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, launchFailure, nullptr);
    return eMsgWaitResultHandled;
}

} // namespace

extern "C" {

int32_t JobMgrGuisMonitoring(void) {
    return goMonitors != nullptr && goMonitors->count > 0;
}

// Launches a monitor on the machine of the watched child, from the current plug-in's service. The
// checks all come before the child is listed, so a call that gives up leaves goChildren as it was.
void JobMgrStartMonitor(MsgAddressO* watched) {
    if (goCurrentPlugin == nullptr || goChildren == nullptr) {
        ModuleTrace(313, 1, TRACE_ALWAYS, "Asked to run plugin monitor but there are none left");
        return;
    }
    if (!ObjCheckType(goCurrentPlugin->item, PLUGIN_DESCRIPTION_MAGIC)) {
        ModuleTrace(314, 1, TRACE_ALWAYS, "Corrupted plugin spec in job when starting monitor");
        return;
    }
    if (watched == nullptr || watched->machineName == nullptr)
        return;
    const char* name = static_cast<PluginDescriptionO*>(goCurrentPlugin->item)->name;
    std::string service = name != nullptr ? name : "";
    // The part before the first colon is the service: "disk:full" gives "disk". Without a colon,
    // find returns npos and substr keeps the whole name.
    service = service.substr(0, service.find(':'));
    ModuleTrace(315, 0, TRACE_NORMAL, "Run browse version of plugin '%s'", service.c_str());
    char* found = nullptr;
    // If the real machine cannot be found, the name in the watched address is used. The pool
    // string owns the looked-up name, so machine is valid while real is in scope.
    hv::PoolString real(MachInfoGetRealMachine(&found, watched->machineName) ? found : nullptr);
    const char* machine = real.p != nullptr ? real.p : watched->machineName;
    hv::ScopedObject<ProcAddressO> address;
    if (!ProcCreateAddress(address.out(), machine, service.c_str(), kMonitorInterface))
        return;
    hv::ScopedObject<JobMgrChildProcessO> child(
        jobMgrMake<JobMgrChildProcessO>(JOBMGR_CHILD_PROCESS_MAGIC, JOBMGR_CHILD_PROCESS_FORMAT));
    hv::ScopedObject<JobMgrPluginMonitorO> data(
        jobMgrMake<JobMgrPluginMonitorO>(PLUGIN_MONITOR_MAGIC, PLUGIN_MONITOR_FORMAT));
    // The monitor's data gets its own copy of the watched address, since the one passed in belongs
    // to the caller.
    if (child.p == nullptr || data.p == nullptr ||
        !ObjDuplicate(reinterpret_cast<void**>(&data.p->watched), watched))
        return;
    child.p->taskId = glNextMonitorTaskId;
    // Both flags make JobMgrGetJobProgress pass this entry over. That matters while its loop is
    // running: the entry is appended to the very list being walked, and without the flags a
    // monitor could be given a monitor.
    child.p->finished = 1;
    child.p->monitor = 1;
    ListAddLastItem(goChildren, child.p);
    data.p->lowest = kMonitorLowestId;
    data.p->highest = kMonitorHighestId;
    data.p->refresh = glMonitorRefreshRate;
    ModuleTrace(316, 0, TRACE_NORMAL, "Request plugin min:max ctrl %ld:%ld, refresh %ld ms",
                long(data.p->lowest), long(data.p->highest), long(data.p->refresh));
    ModuleTrace(317, 0, TRACE_NORMAL, "Add message handler: JobMgrHandleMonitorPluginLaunchFailure handler");
    // Registered before the launch, so that a reply to it finds its handler in place.
    MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, launchFailure, nullptr);
    ProcGiveServiceATask(address.p, nullptr, nullptr, 0, data.p, glNextMonitorTaskId);
    ++glNextMonitorTaskId;
}

int32_t JobMgrGetJobProgress(MsgMessageO* message, void*) {
    ModuleTrace(318, 0, TRACE_NORMAL, "Get plugin progress screen");
    auto* request = static_cast<JmgrGetJobProgressRequestO*>(message->body);
    if (!ObjCheckType(request, JMGR_GET_JOB_PROGRESS_REQUEST_MAGIC))
        return eMsgWaitResultHandled;
    // This branch runs for the first valid request alone. The child's address, finished and
    // monitor flags together pick the running plug-ins and leave out other monitors.
    if (goMonitors == nullptr) {
        glMonitorRefreshRate = request->refresh;
        ModuleTrace(319, 0, TRACE_NORMAL, "Requested refresh rate %ld", long(glMonitorRefreshRate));
        goMonitors = ListNewFromPool(MSG_ADDRESS_MAGIC, MemGetDefaultPoolId());
        goConfirming = ListNewFromPool(MSG_ADDRESS_MAGIC, MemGetDefaultPoolId());
        if (goChildren != nullptr)
            for (ListNodeO* n = goChildren->first; n != nullptr; n = n->next) {
                auto* child = static_cast<JobMgrChildProcessO*>(n->item);
                if (child->address != nullptr && !child->finished && !child->monitor)
                    JobMgrStartMonitor(child->address);
            }
    }
    if (goProgressScreen == nullptr)
        buildProgressScreen();
    if (goProgressScreen != nullptr && !ObjCheckType(goProgressScreen, PLG_SCREEN_MAGIC))
        ModuleTrace(320, 1, TRACE_ALWAYS, "Progress screen invalid");
    ModuleTrace(321, 0, TRACE_NORMAL, "Send progress screen (PLUGIN_DISPLAY_SCREEN_MSG) - %p",
                static_cast<void*>(goProgressScreen));
    // If no screen could be built, the reply still goes out, with a null body.
    MsgSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, goProgressScreen);
    // Listed after the reply, so the GUI gets the full screen before any update to it.
    addAddress(goMonitors, message->source);
    ProcInformOnDeath(message->source);
    return eMsgWaitResultHandled;
}

int32_t JobMgrProgressScreen(MsgMessageO* message, void*) {
    // A screen has come, so the launch succeeded and the handler for its failure is no longer
    // wanted.
    MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, launchFailure, nullptr);
    ModuleTrace(322, 0, TRACE_NORMAL,
                "Removed message handler: JobMgrHandleMonitorPluginLaunchFailure handler");
    auto* received = static_cast<PlgScreenO*>(message->body);
    if (!ObjCheckType(received, PLG_SCREEN_MAGIC) || goProgressScreen == nullptr || received->tree == nullptr)
        return eMsgWaitResultHandled;
    TreeNodeO* box = PlgGetScreenTreeNodeFromId(goProgressScreen->tree, glTransferId);
    if (box == nullptr)
        return eMsgWaitResultHandled;
    // The old content goes first, so a new monitor screen replaces the earlier one instead of
    // being added below it.
    TreePruneAllChildren(box);
    // Each top item is added as the last child, which keeps the plug-in's order, and the branch
    // below it is then brought over as well. An item that cannot be added is left out and the rest
    // still follow.
    for (TreeNodeO* n = received->tree->first; n != nullptr; n = n->next)
        if (TreeNodeO* copy = TreeAddItem(n->object, box, TREE_LAST_CHILD))
            TreeReplaceBranch(copy, n);
    ModuleTrace(323, 0, TRACE_NORMAL, "Send progress plugin screen updates to %ld connected GUIs",
                long(goMonitors != nullptr ? goMonitors->count : 0));
    sendToGuis(PLUGIN_UPDATE_SCREEN_MSG, goProgressScreen);
    return eMsgWaitResultHandled;
}

int32_t JobMgrProgressUpdate(MsgMessageO* message, void*) {
    hv::ScopedObject<PlgScreenO> update;
    auto* received = static_cast<PlgScreenO*>(message->body);
    if (!ObjCheckType(received, PLG_SCREEN_MAGIC) || goProgressScreen == nullptr)
        return eMsgWaitResultHandled;
    // The message owns the received screen, so it is put in the scoped holder with a reference of
    // its own; the release at the end then balances.
    update.p = received;
    ObjIncRefCount(received);
    if (received->tree != nullptr)
        for (TreeNodeO* n = received->tree->first; n != nullptr; n = n->next) {
            auto* item = static_cast<ScreenItemO*>(n->object);
            if (!ObjCheckType(item, SCREEN_ITEM_MAGIC))
                continue;
            ModuleTrace(324, 0, TRACE_VERBOSE, "Replace screen item %ld", long(item->id));
            ScreenItemO* kept = PlgGetScreenItem(goProgressScreen, item->id);
            // An item unknown to the progress screen is not merged, but it still reaches the GUIs,
            // because the received update is sent on whole.
            if (kept == nullptr)
                continue;
            // The new part is referenced before the old one is released, so nothing is lost if
            // both are the same object. From then on the two screens share the part.
            ObjIncRefCount(item->typePart);
            ObjRelease(&kept->typePart);
            kept->typePart = item->typePart;
            kept->hidden = item->hidden;
            kept->disabled = item->disabled;
        }
    // The job's state text is added to the same update, sparing a second message. A null text
    // shows as an empty label.
    statusUpdate(update, gsPluginState);
    sendToGuis(PLUGIN_UPDATE_SCREEN_MSG, update.p);
    return eMsgWaitResultHandled;
}

// Returns before building anything when no GUI is listed.
void JobMgrSendStatusUpdate(void) {
    if (!JobMgrGuisMonitoring())
        return;
    hv::ScopedObject<PlgScreenO> update;
    if (statusUpdate(update, gsPluginState))
        sendToGuis(PLUGIN_UPDATE_SCREEN_MSG, update.p);
}

int32_t JobMgrScreenCallback(MsgMessageO* message, void*) {
    auto* callback = static_cast<PluginScreenCallbackO*>(message->body);
    MsgAddressO* gui = message->source;
    if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC) || findAddress(goMonitors, gui) == nullptr) {
        ModuleTrace(325, 1, TRACE_NORMAL, "Screen callback from a GUI that is not monitoring ignored");
        return eMsgWaitResultHandled;
    }
    // From here on gui is a copy that belongs to this call, so it holds through the auditor wait
    // and the removal from the lists.
    hv::ScopedObject<MsgAddressO> source;
    ObjDuplicate(reinterpret_cast<void**>(source.out()), gui);
    gui = source.p;
    bool leaves = false;
    const int32_t id = callback->id;
    if (callback->closed) {
        sendClose(gui, 1, 0);
        leaves = true;
    }
    // Cancel ends the monitoring just as Ok does, since the progress screen was already closed
    // when Abort was pressed.
    if ((glOkId != -1 && id == glOkId) || (glConfirmCancelId != -1 && id == glConfirmCancelId)) {
        sendClose(gui, 1, 1);
        leaves = true;
    }
    if (glAbortId != -1 && id == glAbortId) {
        // Closes the progress screen but keeps the connection, which the privilege check, the
        // confirmation and any error message still need.
        MsgSendObject(gui, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
        if (userMayAbort(gui)) {
            // The GUI is noted before it is asked, so its Ok is expected by the time it can
            // arrive.
            addAddress(goConfirming, gui);
            sendConfirmation(gui);
        } else {
            refuse(gui);
        }
    }
    if (glConfirmOkId != -1 && id == glConfirmOkId) {
        /* Only the GUI that was asked, and whose user still holds the right. */
        if (findAddress(goConfirming, gui) != nullptr && userMayAbort(gui)) {
            sendClose(gui, 0, 0);
            MsgSendObject(goRequester, JMGR_ABORT_JOB_MSG, nullptr);
            leaves = true;
        } else {
            refuse(gui);
        }
        // A confirmation counts once, whether it was accepted or refused; another Ok needs a new
        // press of Abort.
        removeAddress(goConfirming, gui);
    }
    // Stop needs the same privilege but no confirmation. The GUI's screen is closed while leaves
    // stays false, so it remains on the list.
    if (glStopId != -1 && id == glStopId) {
        if (userMayAbort(gui)) {
            MsgSendObject(goRequester, JMGR_STOP_JOB_MSG, nullptr);
            sendClose(gui, 0, 0);
            ModuleTrace(326, 0, TRACE_ALWAYS, "MUST STOP JOB NOW!");
        } else {
            refuse(gui);
        }
    }
    // Leaving comes last because the branches above still send to the GUI over the channel that is
    // closed here.
    if (leaves)
        guiLeaves(gui);
    return eMsgWaitResultHandled;
}

void JobMgrSendFinalUpdates(void) {
    if (JobMgrGuisMonitoring() && glOkId != -1) {
        ModuleTrace(327, 0, TRACE_NORMAL, "Send final progress plugin screen updates to all connected GUIs");
        hv::ScopedObject<PlgScreenO> update;
        statusUpdate(update, gsFinalError);
        if (update.p != nullptr) {
            // Existing ids are passed in, so the GUI changes the buttons it has. OK now closes the
            // window by itself, as no callback can be answered once the channel is closed, and
            // Abort is disabled.
            int32_t ok = glOkId;
            PlgCreatePushButton(update.p, &ok, 0, word("    OK    ", 511));
            PlgAddAction(update.p, ok, 0, PLG_ACTION_CLOSE);
            int32_t abort = glAbortId;
            PlgCreatePushButton(update.p, &abort, 0, word("Abort Job", 512));
            PlgDisableScreenItem(update.p, abort);
        }
        // Takes the first GUI each time until none is left, so no node pointer is used after its
        // removal.
        while (goMonitors->first != nullptr) {
            hv::ScopedObject<MsgAddressO> gui(static_cast<MsgAddressO*>(goMonitors->first->item));
            // The extra reference keeps the address alive once the list lets go of it; the scoped
            // holder gives it back after the channel is closed.
            ObjIncRefCount(gui.p);
            ListRemoveItem(goMonitors->first);
            MsgSendObject(gui.p, PLUGIN_UPDATE_SCREEN_MSG, update.p);
            sendClose(gui.p, 1, 0);
            closeChannel(gui.p);
        }
    }
    // Runs even when no GUI was listed, and leaves the pointer null, so late monitor messages are
    // ignored.
    ObjRelease(&goProgressScreen);
}

} // extern "C"
