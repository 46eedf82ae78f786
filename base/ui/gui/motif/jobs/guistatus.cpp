/*
 * guistatus - the status screens (see guistatus.h). The table of five records is the
 * module's own. Each view keeps its default-method request: its refresh performs the same
 * method again from the cached plug-in table, and the reply arms the next refresh, so a
 * view never has two refreshes out. The openers of the report and restore screens that the
 * job rows reach and this GUI does not hold yet stand each behind one routine below that
 * says what it would do; the replies of the report runs are shown here.
 */
#include "guistatus.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/Form.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/log.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/unique.h"
#include "gui/guicfg.h"
#include "gui/guipit.h"
#include "guiaccess.h"
#include "guibackup.h"
#include "guiclients.h"
#include "guiclock.h"
#include "guidomain.h"
#include "guidevmgmt.h"
#include "guijobcols.h"
#include "guijobmgmt.h"
#include "guilogscreen.h"
#include "guimedmgmt.h"
#include "guilogon.h"
#include "guinotify.h"
#include "guireply.h"
#include "guireportshow.h"
#include "guirestore.h"
#include "guiscreenkit.h"
#include "guiservices.h"
#include "guitreeupd.h"
#include "guiwinpos.h"
#include "hv/tracemodule.h"
#include "leastforms.h"
#include "messages/coreplg.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "scheduler/schedgui.h"
#include "statuslayout.h"

// Runs up to five status screens, each showing one server's devices, clients, jobs and operator
// messages. Choosing a server starts a chain: ServerChosen logs on, GuiStatusLogonDone stores the
// server and picks the operator form, GuiStatusSetupForServer clears the views and sends the first
// requests, and GuiStatusProcessResults sorts the replies. Callbacks, timers and requests carry a
// record index instead of a pointer, and Record turns it back into a screen or null. While a
// record's shown flag is 0 its replies are dropped and Arm starts no timer, so shown must be set
// before the server combo is filled. menuPending holds back device and client tree updates from
// the request for a methods menu until that menu is gone.
HV_TRACE_MODULE("STATUSMGMNT")

namespace {

// Shared by both help menu items; Hook passes the array itself as callback data, so it has to live
// as long as the widgets.
const char kHelpPage[] = "halvoren.html";

/* Handles of create_ST_statusShell used here. */
enum {
    // Each value is an index into the widget array that create_ST_statusShell returns, so the
    // numbers must follow that array's order. Gaps such as 1, 3 and 6 are positions this code does
    // not use.
    ST_shell = 0,
    ST_logo = 2,
    ST_fileMenu = 4,
    ST_close = 5,
    ST_opsMenu = 7,
    ST_menuBackup = 8,
    ST_menuRestore = 9,
    ST_menuStatus = 10,
    ST_menuMedia = 11,
    ST_menuJobs = 12,
    ST_menuReports = 13,
    ST_menuLogs = 14,
    ST_adminMenu = 16,
    ST_menuClients = 17,
    ST_menuDomain = 18,
    ST_menuDevices = 19,
    ST_menuPolicies = 20,
    ST_menuAccess = 21,
    ST_menuNotify = 22,
    ST_helpMenu = 24,
    ST_currentTopic = 25,
    ST_help = 26,
    ST_toolBackup = 28,
    ST_toolRestore = 29,
    ST_toolClients = 30,
    ST_toolDevices = 31,
    ST_toolStatus = 32,
    ST_toolMedia = 33,
    ST_toolJobs = 34,
    ST_toolLogs = 35,
    ST_serverInput = 36,
    ST_serverButton = 37,
    ST_serverList = 39,
    ST_deviceDa = 41,
    ST_deviceH = 42,
    ST_deviceV = 43,
    ST_clientDa = 45,
    ST_clientH = 46,
    ST_clientV = 47,
    ST_jobForm = 49,
    ST_operatorForm = 51,
    ST_tipFrame = 53,
    ST_tipBar = 54,
    ST_logonLabel = 56,
    ST_timeDate = 58
};

// The records lie inside the table and do not move. That matters because addresses such as
// &s->busy and &s->widgets[ST_shell] are handed to calls that may answer later.
struct Table {
    GuiStatusScreen screens[GUI_STATUS_SCREENS];
    // Records 0 to count - 1 are built. Build raises the count only after the widgets exist, and
    // closing a screen does not lower it.
    int32_t count = 0;
    Widget parent = nullptr;
    // Milliseconds, as XtAppAddTimeOut takes them: 5000 is five seconds. GuiInitStatusMgmnt passes
    // all three to the refresh rate getters.
    int32_t deviceInterval = 5000, clientInterval = 5000, jobInterval = 5000;
};

// A function-local static is constructed at the first call, so the table does not depend on the
// order in which global objects are set up.
Table& T() {
    static Table table;
    return table;
}

using gsk::Copy;
using gsk::Free;

// The result is only read by the callers here and never freed.
const char* Text(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

// Needs a record whose widgets were created; a pointer obtained from Record meets that.
Widget Shell(GuiStatusScreen* s) {
    return s->widgets[ST_shell];
}

/* The log list of the operator entries: the log screens' list, drawn as its rows come. */
void* LogListCreate(Widget form) {
    // The screen keeps the list as a void pointer. The casts back to GuiWizzyT stay in these small
    // wrappers, which also accept a list that could not be created.
    return GuiLogListCreate(form);
}

// Only switching on has an effect: XmUpdateDisplay handles the exposures still waiting for the
// list, so its rows are painted at once. A call with 0 marks the place and changes nothing.
void LogListRedraw(void* list, int32_t on) {
    if (on && list != nullptr)
        XmUpdateDisplay(GuiWizzyListWidget(static_cast<GuiWizzyT*>(list)));
}

void LogListEmpty(void* list) {
    if (list != nullptr)
        GuiEmptyWizzy(static_cast<GuiWizzyT*>(list));
}

void LogListAddEntries(void* list, ListO* records) {
    if (list != nullptr)
        GuiLogListAddEntries(static_cast<GuiWizzyT*>(list), nullptr, records);
}

/* ShowReportReply - a report job's run or a historic run's output: shown, or the error in a box */
void ShowReportReply(GuiStatusScreen* s, int32_t type, void* body) {
    // Both the message type and the magic of the body must fit before the cast. A reply where they
    // disagree is passed over without a box.
    if (type == REPP_RUN_JOB_REPLY_MSG && ObjCheckType(body, REPP_RUN_JOB_REPLY_MAGIC)) {
        auto* reply = static_cast<GuiRunJobReplyO*>(body);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got a run reporting job reply msg. Success = '%s'",
                    reply->success == 1 ? "TRUE" : "FALSE");
        if (reply->success == 1) {
            /* The produced report, from the directory the plug-in left it in. */
            if (reply->directory != nullptr)
                GuiShowReportOutput(Shell(s), reply->directory, reply->html);
            // Success ends here even when no directory came back, so a run that produced nothing
            // to show opens neither a viewer nor an error box.
            return;
        }
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Run report job failed");
        // A run that was cancelled is only traced; the warning box is for real failures.
        if (reply->cancelled == 0) {
            std::string text = Text("Failed to run reporting job. The returned error was : \n\n", 4429);
            // A missing error string becomes an empty one, because appending a null pointer to
            // std::string is undefined.
            text += reply->error != nullptr ? reply->error : "";
            GuiDisplayDialogBox(GUI_DIALOG_WARNING, Shell(s), text.c_str(), &s->busy);
        }
    } else if (type == REPP_OUTPUT_HISTORIC_JOB_REPLY_MSG &&
               ObjCheckType(body, REPP_OUTPUT_HISTORIC_JOB_REPLY_MAGIC)) {
        auto* reply = static_cast<ReppOutputHistoricJobReplyO*>(body);
        if (reply->success == 1) {
            GuiShowReportOutput(Shell(s), reply->directory, reply->html);
            return;
        }
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Outputting historic job failed");
        std::string text = Text(
            "Failed to generate output for the report. \t\t\t\t\t The returned error string was: \n\n", 4430);
        text += reply->error != nullptr ? reply->error : "";
        GuiDisplayDialogBox(GUI_DIALOG_WARNING, Shell(s), text.c_str(), &s->busy);
    }
}

/* ---- The screen ---- */

GuiStatusScreen* Record(int32_t index) {
    // Every index that comes back from a callback, timer or reply passes through here. With two
    // built records, 0 and 1 give a screen while -1 and 2 give null, so callers need only the null
    // test.
    Table& t = T();
    if (index < 0 || index >= t.count || !t.screens[index].built)
        return nullptr;
    return &t.screens[index];
}

/* IndexOfRequest - the record index a request's context names, or -1 */
int32_t IndexOfRequest(GuiAsyncRequestO* request) {
    if (request == nullptr)
        return -1;
    // Two kinds of context occur. Requests made with ObjIntegerNew carry the bare index, and the
    // popup client data carries it in a field. Anything else gives -1, which Record turns into
    // null.
    if (ObjCheckType(request->context, OBJ_INTEGER_MAGIC))
        return ObjGetInteger(request->context);
    if (ObjCheckType(request->context, GUI_POPUP_CLIENT_DATA_MAGIC))
        return static_cast<GuiPopupClientDataO*>(request->context)->index;
    return -1;
}

// The caller owns the returned string and releases it with free, or gets null when there is no
// combo.
char* Selected(GuiStatusScreen* s) {
    return s->serverCombo != nullptr ? GuiGetComboSelection(s->serverCombo) : nullptr;
}

// The widget stays managed and keeps its place in the layout; only its window is shown or hidden.
// ShowOperatorForm relies on this to swap two forms that cover the same area.
void Map(Widget w, bool mapped) {
    if (w != nullptr)
        XtSetMappedWhenManaged(w, mapped ? True : False);
}

void RemoveTimer(XtIntervalId* timer) {
    // Zero means that no time-out is pending. Setting the slot back to 0 keeps a second call from
    // giving Xt an id that is already gone.
    if (*timer == 0)
        return;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Remove Timer %d", static_cast<int>(*timer));
    XtRemoveTimeOut(*timer);
    *timer = 0;
}

// Stops all four cycles of a screen: the three time-outs held in the record and the timer that the
// messages panel keeps for itself.
void RemoveTimers(GuiStatusScreen* s) {
    RemoveTimer(&s->deviceTimer);
    RemoveTimer(&s->clientTimer);
    RemoveTimer(&s->jobTimer);
    GuiTreePanelStopTimer(s->messagesPanel);
}

// The job number is 0 when no log request is out, so this may be called at any time, also twice in
// a row.
void CancelLog(GuiStatusScreen* s) {
    if (s->logJob != 0)
        GuiCancelJob(s->logJob);
    s->logJob = 0;
}

// Stores an object in a slot that owns one reference. The new reference is taken before the old
// one is released; otherwise storing the same object again could destroy it in between. A null
// object just empties the slot.
void Keep(void** slot, void* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    ObjRelease(slot);
    *slot = object;
}

/* ---- Refreshes ---- */

struct View {
    int32_t type;
    const char* refreshTrace;
    const char* pitTrace;
};
const View kDevices{GUI_VIEW_DEVICE_STATUS, "Refresh the device tree",
                    "Error with pit during device tree update"};
const View kClients{GUI_VIEW_CLIENT_STATUS, "Refresh the client tree",
                    "Error with pit during client tree update"};
const View kJobs{GUI_VIEW_JOB_STATUS, "Refesh the jobs wizzy", "Error with pit during job status update"};

void Arm(GuiStatusScreen* s, int32_t view);

/* TopNodeList - the one-item LIST that stands for a view's top node */
ListO* TopNodeList() {
    // PitGetDefaultMethod works on a list of selected nodes. A refresh has no selection, so a list
    // with one made-up node stands in. The caller releases the result; null means that one of the
    // three objects could not be made.
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    GuiSelectedNodeInfoO* info = nullptr;
    GuiTreeDataO* data = nullptr;
    if (list == nullptr ||
        !ObjCreate(&info, GuiSelectedNodeInfoO, GUI_SELECTED_NODE_INFO_MAGIC, GUI_SELECTED_NODE_INFO_FORMAT,
                   MemGetDefaultPoolId()) ||
        !ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId())) {
        // Whatever was made before the failure is released here. Both pointers start as null or
        // are set by their call, so the same lines serve each of the three failing steps.
        ObjRelease(&info);
        ObjRelease(&list);
        return nullptr;
    }
    data->view.value = 1;
    data->integer = 4;
    // The only reference to data passes to info, which is why data is not released below.
    info->data = data;
    ListAddLastItem(list, info);
    // The list keeps the item, so only the local reference is dropped.
    ObjRelease(&info);
    return list;
}

void Refresh(GuiStatusScreen* s, const View& view, GuiAsyncRequestO* request, void* context,
             void* qualifier) {
    // Looks up the view's default method again and runs it with the request kept from the set-up.
    // On success no timer is set here: the tree update in the reply goes through TreeUpdate, which
    // calls Arm.
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "%s", view.refreshTrace);
    char* server = Selected(s);
    ListO* top = TopNodeList();
    PitMethodO* method = nullptr;
    /* The cached table answers 0 when it found the method. */
    if (server != nullptr && top != nullptr &&
        PitGetDefaultMethod(&method, server, view.type, top, 0, 1) == 0 && method != nullptr) {
        GuiDoPluginMethod(request, method, server, GuiStatusProcessResults, context, qualifier, Shell(s),
                          &s->busy, nullptr);
    } else {
        // Nothing was sent, so no reply will come to arm the view. Without this Arm, one failed
        // lookup or a moment with no server selected would end the view's refreshes for good.
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "%s", view.pitTrace);
        Arm(s, view.type);
    }
    ObjRelease(&method);
    ObjRelease(&top);
    free(server);
}

// Xt time-out callback. The data is the record index, so a record that cannot be found simply ends
// the cycle.
void DeviceRefresh(XtPointer data, XtIntervalId*) {
    GuiStatusScreen* s = Record(gsk::IndexOf(data));
    if (s == nullptr)
        return;
    // Xt drops a time-out once it has fired. The slot is cleared first so that a later RemoveTimer
    // does not pass on the dead id.
    s->deviceTimer = 0;
    Refresh(s, kDevices, s->deviceRequest, s->deviceContext, nullptr);
}

void ClientRefresh(XtPointer data, XtIntervalId*) {
    GuiStatusScreen* s = Record(gsk::IndexOf(data));
    if (s == nullptr)
        return;
    s->clientTimer = 0;
    // Only the client view sends a qualifier, with its quiet field set to 1. If the object cannot
    // be made, quiet stays null and the refresh runs without it.
    CoreClientListQualifierO* quiet = nullptr;
    if (ObjCreate(&quiet, CoreClientListQualifierO, CORE_CLIENT_LIST_CLIENTS_QUALIFIER_MAGIC,
                  CORE_CLIENT_LIST_CLIENTS_QUALIFIER_FORMAT, MemGetDefaultPoolId()))
        quiet->quiet = 1;
    Refresh(s, kClients, s->clientRequest, s->clientContext, quiet);
    ObjRelease(&quiet);
}

void JobRefresh(XtPointer data, XtIntervalId*) {
    GuiStatusScreen* s = Record(gsk::IndexOf(data));
    if (s == nullptr)
        return;
    // Cleared for the same reason as deviceTimer in DeviceRefresh: the time-out that brought us
    // here no longer exists.
    s->jobTimer = 0;
    Refresh(s, kJobs, s->jobRequest, s->jobContext, nullptr);
}

/* Arm - the view's next refresh, while the screen is shown; one time-out per view */
void Arm(GuiStatusScreen* s, int32_t view) {
    // This test ends the cycle of a closed screen; reopening begins a new one by way of the server
    // selection.
    if (!s->shown)
        return;
    XtAppContext app = XtWidgetToApplicationContext(Shell(s));
    // The index travels as the callback data, not the record's address, so the refresh looks the
    // record up afresh with Record.
    XtPointer data = gsk::IndexData(s->index);
    XtIntervalId* timer = view == GUI_VIEW_DEVICE_STATUS   ? &s->deviceTimer
                          : view == GUI_VIEW_CLIENT_STATUS ? &s->clientTimer
                                                           : &s->jobTimer;
    // An update can also arrive from an action the user started while a time-out is waiting. The
    // old one is removed and the full interval begins again: with 5000 ms and an update after 2000
    // ms, the next refresh comes 5000 ms after that update. Without the removal two cycles would
    // run side by side.
    RemoveTimer(timer);
    if (view == GUI_VIEW_DEVICE_STATUS)
        *timer = XtAppAddTimeOut(app, T().deviceInterval, DeviceRefresh, data);
    else if (view == GUI_VIEW_CLIENT_STATUS)
        *timer = XtAppAddTimeOut(app, T().clientInterval, ClientRefresh, data);
    else
        *timer = XtAppAddTimeOut(app, T().jobInterval, JobRefresh, data);
}

/* ---- Operator messages ---- */

void RequestOperatorLogs(GuiStatusScreen* s) {
    // GuiStatusSetupForServer calls this after CancelLog, so a screen has at most one log request
    // out. Entries arrive as LOGD_LOG_MSG replies and are handled in LogReply.
    LogListRedraw(s->logList, 0);
    LogdRequestEntriesO* body =
        LogBuildRequest(0, nullptr, -1, -1, -1, nullptr, -1, 0, nullptr, nullptr, 1, nullptr, 0);
    if (body == nullptr)
        return;
    ObjIntegerO* context = ObjIntegerNew(s->index);
    GuiAsyncRequestO* request = gsk::NewRequest(GuiStatusProcessResults, context, s->server, s->server,
                                                "Logging Daemon", 1, LOGD_REQUEST_ENTRIES_MSG, body);
    int32_t job = 0;
    if (request != nullptr && GuiGetInfo(&job, request) == 1) {
        // The job number is kept only when the request was accepted; CancelLog needs it to end the
        // request.
        s->logJob = job;
        GuiBusyWindow(Shell(s), &s->busy);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Request operator LOGS");
    }
    // The three local references are dropped on every path from here on, whether the request was
    // sent or not.
    ObjRelease(&request);
    ObjRelease(&context);
    ObjRelease(&body);
}

bool NewerServer(const char* server) {
    // Servers of major version 7 and up have operator messages; version 6 and below have the log.
    // ShowOperatorForm and GuiStatusSetupForServer both ask here, so the form on view and the
    // source that fills it always agree.
    return MachInfoHVVersionMajor(server) > 6;
}

/* ShowOperatorForm - the messages panel for newer servers, the live operator log for older */
void ShowOperatorForm(GuiStatusScreen* s, const char* server) {
    if (NewerServer(server)) {
        // The other form is hidden before this one is mapped, since both fill the whole operator
        // area. The panel gets its new server while it is still hidden.
        Map(s->logForm, false);
        LogListRedraw(s->logList, 0);
        GuiTreePanelChangeServer(s->messagesPanel, server);
        Map(s->messagesForm, true);
    } else {
        Map(s->messagesForm, false);
        // The panel would otherwise go on polling behind the log form.
        GuiTreePanelStopTimer(s->messagesPanel);
        LogListRedraw(s->logList, 1);
        Map(s->logForm, true);
    }
}

/* ---- Set-up ---- */

void RequestDefault(GuiStatusScreen* s, int32_t view, GuiAsyncRequestO** kept) {
    // Asks the server for a view's default method. The answer comes back as
    // DBPLG_DEFAULT_METHOD_MSG and is run by Perform; the request is kept because each later
    // refresh uses it again.
    ObjIntegerO* context = ObjIntegerNew(s->index);
    GuiAsyncRequestO* request = nullptr;
    GuiBuildDefaultMethodRequest(&request, view, GuiStatusProcessResults, s->server, context);
    ObjRelease(&context);
    if (request == nullptr)
        return;
    gsk::Start(request, Shell(s), &s->busy);
    // The request of the previous server is let go here, and the reference from the build call
    // moves into the slot, so request is not released.
    ObjRelease(kept);
    *kept = request;
}

void ClearTree(GuiTreeHolderT* holder, TreeO* tree) {
    // The holder is taken off the tree before the nodes go, so that it does not draw or select
    // nodes being deleted. The tree object itself survives and is attached again empty.
    GuiTreeHolderSetTree(holder, nullptr);
    TreeDeleteContents(tree);
    GuiTreeHolderSetTree(holder, tree);
}

/* ---- Replies ---- */

/* Current - an update that may be applied: no menu pending and for the selected server */
bool Current(GuiStatusScreen* s, GuiAsyncRequestO* request) {
    // A tree change under an open methods menu could take away the very nodes the menu was asked
    // for.
    if (s->menuPending)
        return false;
    char* server = Selected(s);
    // The request remembers which server it was sent to. After the user moved from one server to
    // another, a late reply from the first no longer matches and is not applied. Case is ignored,
    // so "Alpha" and "ALPHA" count as the same server.
    const char* from = request != nullptr && request->address != nullptr ? request->address->server : nullptr;
    bool same = server != nullptr && from != nullptr && StrCompareNoCase(server, from) == 0;
    free(server);
    return same;
}

// Gives null when nothing is selected or the selection is not a tree node, so that the update code
// never receives another kind of object.
TreeNodeO* SelectedNodeData(GuiTreeHolderT* holder) {
    TreeNodeO* node = GuiFindSelectedNode(holder);
    return node != nullptr && ObjCheckType(node, TREENODE_MAGIC) ? node : nullptr;
}

// Declared ahead because JobUpdate hands both callbacks to the job list when it creates it.
void RowMethodsCB(GuiWizzyT* list, int32_t, void*, void* data);
void SortCB(GuiWizzyT* list, int32_t, void*, void* data);

void JobUpdate(GuiStatusScreen* s, GuiAsyncReturnO* reply) {
    auto* update = ObjCheckType(reply->body, PLUGIN_UPDATE_TREE_MAGIC)
                       ? static_cast<PluginUpdateTreeO*>(reply->body)
                       : nullptr;
    if (update == nullptr)
        return;
    // The node from this update becomes the context that JobRefresh sends with the next request.
    Keep(&s->jobContext, update->node);
    TreeO* fresh = ObjCheckType(update->tree, TREE_MAGIC) ? update->tree : nullptr;
    TreeNodeO* node = gsk::FirstNode(reply->request);
    // Action 2 replaces one branch and action 3 the whole tree. For action 2 the node of the
    // request must still belong to the tree on view; if that tree has been exchanged since, the
    // fresh tree is taken whole.
    if (fresh != nullptr && (update->action == 2 || update->action == 3)) {
        if (update->action == 2 && node != nullptr && s->jobTree != nullptr &&
            TreeFromNode(node) == s->jobTree) {
            TreeReplaceBranchWithTree(node, fresh);
        } else {
            // Keep works on a void pointer slot, so the tree pointer goes through a local one and
            // back instead of casting the address of s->jobTree.
            void* slot = s->jobTree;
            Keep(&slot, fresh);
            s->jobTree = static_cast<TreeO*>(slot);
        }
        // The columns are built from a tree, so the list is made when the first one arrives. Until
        // then jobList is null, which the other users of it check for.
        if (s->jobList == nullptr) {
            ListO* criteria = ListNewFromPool(0, MemGetDefaultPoolId());
            GuiJobAddDefaultSortCriterion(GUI_VIEW_JOB_STATUS, criteria);
            GuiJobCreateWizzyColumns(&s->jobList, s->jobTree, s->widgets[ST_jobForm], GUI_VIEW_JOB_STATUS,
                                     RowMethodsCB, s->index, SortCB, gsk::IndexData(s->index), criteria, 1);
            ObjRelease(&criteria);
        }
        if (s->jobList != nullptr)
            GuiJobFillWizzyList(s->jobList, s->jobTree, 1);
    }
    // Reached for other actions as well, so an update that brings no usable tree still leads to
    // the next refresh.
    Arm(s, GUI_VIEW_JOB_STATUS);
}

void TreeUpdate(GuiStatusScreen* s, GuiAsyncReturnO* reply) {
    // The view number comes from the request, not from the reply body. The job view has its own
    // list and goes to JobUpdate; the device and client views share the code below and differ only
    // in their holder, tree and context.
    int32_t view = gsk::RequestView(reply->request);
    if (view == GUI_VIEW_JOB_STATUS) {
        JobUpdate(s, reply);
        return;
    }
    if (view != GUI_VIEW_DEVICE_STATUS && view != GUI_VIEW_CLIENT_STATUS)
        return;
    bool devices = view == GUI_VIEW_DEVICE_STATUS;
    GuiTreeHolderT* holder = devices ? s->deviceHolder : s->clientHolder;
    if (Current(s, reply->request)) {
        auto* update = ObjCheckType(reply->body, PLUGIN_UPDATE_TREE_MAGIC)
                           ? static_cast<PluginUpdateTreeO*>(reply->body)
                           : nullptr;
        // The stored context is replaced only when the update carries a node; otherwise the next
        // refresh sends the earlier one again.
        if (update != nullptr && update->node != nullptr)
            Keep(devices ? &s->deviceContext : &s->clientContext, update->node);
        GuiHandleTreeUpdate(reply, holder, devices ? &s->deviceTree : &s->clientTree,
                            SelectedNodeData(holder));
    }
    // Outside the Current test on purpose: an update skipped because a menu is open must still arm
    // the view, or its refreshes would stop after the first menu.
    Arm(s, view);
}

void LogReply(GuiStatusScreen* s, GuiAsyncReturnO* reply) {
    switch (reply->type) {
    case LOGD_LOG_MSG: {
        int32_t count = 0;
        // The count stays 0 if the body is not a list, and then nothing is added.
        if (ObjCheckType(reply->body, LIST_MAGIC))
            ListGetItemCount(static_cast<ListO*>(reply->body), &count);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "%ld logs to add", static_cast<long>(count));
        if (count > 0)
            LogListAddEntries(s->logList, static_cast<ListO*>(reply->body));
        break;
    }
    case LOGD_GOING_LIVE_MSG:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Operator Logs going live");
        LogListRedraw(s->logList, 1);
        break;
    // GuiStatusProcessResults sends three message types here, so this branch is
    // LOGD_END_OF_REQUEST_MSG.
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Operator Logs canceled");
        break;
    }
}

void MenuDownCB(Widget, XtPointer data, XtPointer) {
    // The menu has left the screen, so tree updates may be applied again from the next reply on.
    if (GuiStatusScreen* s = Record(gsk::IndexOf(data)))
        s->menuPending = 0;
}

void MethodsReply(GuiStatusScreen* s, GuiAsyncReturnO* reply) {
    // Kept beyond this call because the help actions 13 and 14 read it when the user picks an
    // entry from the menu.
    Keep(&s->methodsReply, reply->body);
    int32_t view = gsk::RequestView(reply->request);
    // The menu is attached to the drawing area of the view it was asked for; any view other than
    // devices and clients uses the job form.
    Widget area = view == GUI_VIEW_DEVICE_STATUS   ? s->widgets[ST_deviceDa]
                  : view == GUI_VIEW_CLIENT_STATUS ? s->widgets[ST_clientDa]
                                                   : s->widgets[ST_jobForm];
    // With a menu, menuPending is cleared when it is unmapped. Without one no unmap will follow,
    // so the flag has to be cleared at once or the device and client trees would stay frozen.
    Widget menu = GuiPopupMethodsMenu(reply, area, GuiStatusMethodSelectedCB);
    if (menu != nullptr)
        XtAddCallback(menu, XmNunmapCallback, MenuDownCB, gsk::IndexData(s->index));
    else
        s->menuPending = 0;
}

/* ---- GUI actions ---- */

GuiSchedRowO* RowOf(GuiAsyncRequestO* request) {
    // The schedule row hangs on the first node of the request. Null is a normal result for nodes
    // without a row, and callers must allow for it.
    GuiTreeDataO* data = gsk::FirstData(request);
    return data != nullptr && ObjCheckType(data->object2, GUI_SCHED_ROW_MAGIC)
               ? static_cast<GuiSchedRowO*>(data->object2)
               : nullptr;
}

// The string belongs to the request; it is not to be freed or used after the request is gone.
const char* MachineOf(GuiAsyncRequestO* request) {
    return request != nullptr && request->address != nullptr ? request->address->server : nullptr;
}

/* OpenJobIfAllowed - the job's backup or restore screen once the privilege check allowed it */
void OpenJobIfAllowed(int32_t index, int32_t allowed, void* data, bool backup) {
    // The answer to the privilege check comes later, so the screen is looked up again by index.
    GuiStatusScreen* s = Record(index);
    if (s == nullptr)
        return;
    // The job number was packed into the callback pointer with gsk::IndexData and is unpacked
    // here: job 37 goes out as pointer data and comes back as 37. No memory is involved, so
    // nothing is freed.
    int32_t job = gsk::IndexOf(data);
    if (!allowed) {
        GuiDisplayDialogBox(GUI_DIALOG_FAILURE, Shell(s),
                            backup ? Text("Permission denied - 'View backup jobs' privilege required", 3987)
                                   : Text("Permission denied - 'View restore jobs' privilege required", 3988),
                            &s->busy);
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Request a %s screen for job %ld on machine %s",
                backup ? "backup" : "restore", static_cast<long>(job), s->server != nullptr ? s->server : "");
    if (backup)
        GuiOpenBackupScreenForJob(job, s->server);
    else
        GuiOpenRestoreScreenForJob(job, s->server);
}

// The privilege callback has no room for a backup or restore flag, so two thin callbacks supply
// it.
void BackupAllowed(int32_t index, int32_t allowed, const char*, void* data) {
    OpenJobIfAllowed(index, allowed, data, true);
}

void RestoreAllowed(int32_t index, int32_t allowed, const char*, void* data) {
    OpenJobIfAllowed(index, allowed, data, false);
}

// Used for the trace in OwnAction only. A missing row or a session id of another type gives an
// empty string.
std::string SessionText(GuiSchedRowO* row) {
    if (row == nullptr || !ObjCheckType(row->sessionId, OBJ_UNIQUE_MAGIC))
        return "";
    UniqueT id;
    static_assert(sizeof id.bytes == sizeof static_cast<ObjUniqueO*>(nullptr)->id,
                  "a session id is one UniqueT");
    std::memcpy(id.bytes, static_cast<ObjUniqueO*>(row->sessionId)->id, sizeof id.bytes);
    /* the text lives in the process's buffer: copied, never freed */
    const char* text = UniqueToString(&id);
    return text != nullptr ? text : "";
}

// Carries out the methods the GUI handles itself, chosen by method id. A request without a
// schedule row gives job 0 and a null row, which are passed on as they are.
void OwnAction(GuiStatusScreen* s, GuiAsyncRequestO* request, PitMethodO* method) {
    GuiSchedRowO* row = RowOf(request);
    const int32_t job = row != nullptr ? row->jobId : 0;
    const char* machine = MachineOf(request);
    switch (method->methodId) {
    case 8:
        // Opening happens in BackupAllowed once the server has answered, not here; case 9 works
        // the same way with RestoreAllowed.
        GuiCheckPrivilege(s->index, machine, "VIEW_BACKUP_JOBS", gsk::IndexData(job), BackupAllowed,
                          &s->widgets[ST_shell], &s->busy);
        break;
    case 9:
        GuiCheckPrivilege(s->index, machine, "VIEW_RESTORE_JOBS", gsk::IndexData(job), RestoreAllowed,
                          &s->widgets[ST_shell], &s->busy);
        break;
    case 11:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Request a log screen for job %ld on machine %s",
                    static_cast<long>(job), machine != nullptr ? machine : "");
        // No session is given, so the log screen is filtered on the job alone; case 20 opens the
        // same screen with the row's session id.
        GuiOpenLogScreenForJob(job, nullptr, machine);
        break;
    case 13:
    case 14:
        gsk::ShowHelp(method, Shell(s), s->methodsReply);
        break;
    case 16:
        // The progress replies return through GuiStatusProcessResults with this screen's index.
        GuiRequestJobProgress(machine, gsk::FirstData(request), s->index, GuiStatusProcessResults);
        break;
    case 20: {
        std::string session = SessionText(row);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Request logs for session %s", session.c_str());
        // The session id is lent from the row, and null is passed when there is no row.
        GuiOpenLogScreenForJob(job, row != nullptr ? row->sessionId : nullptr, machine);
        break;
    }
    case 46:
    case 47:
    case 50:
    case 52:
    case 54:
        // These five ids all concern report jobs and are told apart by the called routine, which
        // is why the method id goes along.
        GuiReportJobRowAction(s->index, s->server, row, method->methodId, Shell(s), &s->busy,
                              GuiStatusProcessResults);
        break;
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Method not for gui");
        break;
    }
}

// The common way for a default method from the server and for a menu choice: methods meant for the
// GUI go to OwnAction, the others run as plug-in methods on the selected server. The trace
// argument is used as a format, so it must hold exactly one %ld.
void Perform(GuiStatusScreen* s, GuiAsyncRequestO* request, PitMethodO* method, const char* trace) {
    if (gsk::ForGui(method)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, trace, static_cast<long>(method->methodId));
        OwnAction(s, request, method);
        return;
    }
    char* server = Selected(s);
    GuiDoPluginMethod(request, method, server, GuiStatusProcessResults, nullptr, nullptr, Shell(s), &s->busy,
                      nullptr);
    free(server);
}

/* RequestMethods - the methods of the given nodes of a view */
void RequestMethods(GuiStatusScreen* s, ListO* nodes, int32_t view, int32_t x, int32_t y, int32_t action) {
    // An action of 0 asks for a menu, so updates are held back from this moment, before the
    // request is sent. With another action no menu is expected.
    if (!action)
        s->menuPending = 1;
    char* server = Selected(s);
    GuiAsyncRequestO* request = nullptr;
    if (server != nullptr && GuiBuildMethodRequest(&request, nodes, view, s->index, x, y, action, server,
                                                   GuiStatusProcessResults) == 1)
        gsk::Start(request, Shell(s), &s->busy);
    else
        s->menuPending = 0;
    // Only the local reference is dropped here; the nodes list stays with the caller, who releases
    // it after this returns.
    ObjRelease(&request);
    free(server);
}

// Callback of the device and client tree holders. The single node is wrapped in a list because
// RequestMethods takes several, as a selection in the job list may have.
void NodeCB(TreeNodeO* node, int32_t view, int32_t index, int32_t x, int32_t y, int32_t action) {
    GuiStatusScreen* s = Record(index);
    if (s == nullptr || node == nullptr)
        return;
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    if (nodes != nullptr && ListAddLastItem(nodes, node))
        RequestMethods(s, nodes, view, x, y, action);
    ObjRelease(&nodes);
}

void RowMethodsCB(GuiWizzyT* list, int32_t, void*, void* data) {
    GuiStatusScreen* s = Record(gsk::IndexOf(data));
    if (s == nullptr)
        return;
    int32_t count = 0;
    GuiWizzySelectedRowT* rows = GuiGetSelectedWizzyRows(list, &count);
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    // Rows whose data is not a tree node are left out, so the request may cover fewer nodes than
    // there are selected rows.
    for (int32_t i = 0; rows != nullptr && nodes != nullptr && i < count; i++)
        if (ObjCheckType(rows[i].rowData, TREENODE_MAGIC))
            ListAddLastItem(nodes, rows[i].rowData);
    int root_x = 0, root_y = 0;
    Window root, child;
    int wx, wy;
    unsigned int mask;
    Widget w = GuiWizzyListWidget(list);
    // The menu needs a position on the root window, which is read from the pointer. A list without
    // a window cannot be asked, and the position then stays 0, 0.
    if (w != nullptr && XtIsRealized(w))
        XQueryPointer(XtDisplay(w), XtWindow(w), &root, &child, &root_x, &root_y, &wx, &wy, &mask);
    // With no usable row selected nothing is sent, and menuPending is left alone.
    if (nodes != nullptr && nodes->first != nullptr)
        RequestMethods(s, nodes, GUI_VIEW_JOB_STATUS, root_x, root_y, 0);
    ObjRelease(&nodes);
    // Frees the array of selected rows; the nodes were added to the list above and belong to the
    // tree.
    free(rows);
}

void SortCB(GuiWizzyT* list, int32_t, void*, void* data) {
    GuiStatusScreen* s = Record(gsk::IndexOf(data));
    // Refills the list from the tree at hand without asking the server. The comparison ignores a
    // call for a list that is not this record's current one.
    if (s != nullptr && s->jobList == list)
        GuiJobFillWizzyList(list, s->jobTree, 1);
}

/* ---- Opening and the launcher ---- */

void ServerChosen(GuiComboT* combo, int32_t, const char*, void* data) {
    GuiStatusScreen* s = Record(gsk::IndexOf(data));
    if (s == nullptr)
        return;
    // Runs on each choice in the server combo. The views do not change yet: that waits for
    // GuiStatusLogonDone, which gets the index back through data.
    char* server = GuiGetComboSelection(combo);
    if (server == nullptr)
        return;
    if (!gsk::LogOnTo(Shell(s), &s->busy, data, server, &s->user, s->server, combo, GuiStatusLogonDone,
                      GuiStatusLogonDone))
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "no logon cookie for %s and it's not a legacy server", server);
    free(server);
}

void CloseCB(Widget, XtPointer data, XtPointer) {
    GuiCloseStatusScreen(gsk::IndexOf(data));
}

// One launcher entry: the menu item, the tool button that does the same, the routine to call and
// the value it gets as its client data.
struct Launch {
    int menu;
    int tool; /* -1: none */
    XtCallbackProc open;
    long value;
};

// Picking Status on a status screen opens a further one, or brings back a hidden record.
void OpenStatus(Widget w, XtPointer value, XtPointer call) {
    GuiOpenStatusScreen(w, value, call);
}

// Hook stores pointers to these entries as callback data, so the table has to stay static. A new
// screen is added with one line here and, if wanted, one tip in AddTips.
const Launch kLaunches[] = {
    {ST_menuBackup, ST_toolBackup, GuiOpenBackupScreen, 1},
    {ST_menuRestore, ST_toolRestore, GuiOpenRestoreScreen, 1},
    {ST_menuStatus, ST_toolStatus, OpenStatus, 1},
    {ST_menuMedia, ST_toolMedia, GuiOpenMediaMgmntScreen, 1},
    {ST_menuJobs, ST_toolJobs, GuiOpenJobMgmntScreen, 1},
    {ST_menuReports, -1, GuiOpenReportsMgmntScreen, 0},
    {ST_menuLogs, ST_toolLogs, GuiOpenLogScreen, 1},
    {ST_menuClients, ST_toolClients, GuiOpenClientMgmntScreen, 0},
    {ST_menuDomain, -1, GuiOpenServerMgmntScreen, 0},
    {ST_menuDevices, ST_toolDevices, GuiOpenDevMgmntScreen, 0},
    {ST_menuPolicies, -1, GuiOpenPolicyMgmntScreen, 1},
    {ST_menuAccess, -1, GuiOpenAccessCtrlScreen, 1},
    {ST_menuNotify, -1, GuiOpenGlobalNotificationScreen, 1},
};

void LaunchCB(Widget w, XtPointer client, XtPointer) {
    const auto* launch = static_cast<const Launch*>(client);
    // The value is passed in the pointer form that the openers unpack with gsk::IndexOf. They get
    // null as call data and so must not look into it.
    launch->open(w, gsk::IndexData(static_cast<int32_t>(launch->value)), nullptr);
}

void AddTips(GuiStatusScreen* s) {
    Widget* w = s->widgets;
    // Each text goes with its own message number, so the two must be changed together. Menu items
    // and tool buttons are in separate tables because they use different tip routines.
    static const struct {
        int item;
        const char* text;
        int32_t id;
    } menuTips[] =
        {
            {ST_close, "Closes the current screen", 4431},
            {ST_menuBackup, "Backup data", 4432},
            {ST_menuRestore, "Restore data", 4433},
            {ST_menuStatus, "View the status of a server", 4434},
            {ST_menuJobs, "View job status and current schedules", 4435},
            {ST_menuMedia, "View tape contents, retire media or label media", 4436},
            {ST_menuLogs, "View logs", 4437},
            {ST_menuDevices, "Add, remove or set options on tape devices", 4438},
            {ST_menuClients, "Add / remove clients", 4439},
            {ST_menuDomain, "Add / remove controlled servers", 4440},
            {ST_menuPolicies, "Define backup policies", 4441},
            {ST_menuAccess, "User access control", 4442},
            {ST_menuNotify, "Set global notifications", 4443},
            {ST_currentTopic, "View help on current page", 4444},
            {ST_help, "View help contents", 4445},
            {ST_menuReports, "Create, edit and view reports", 4446},
        },
      toolTips[] = {
          {ST_toolBackup, "Backup", 4447},
          {ST_toolRestore, "Restore", 4448},
          {ST_toolClients, "Client Management", 4449},
          {ST_toolDevices, "Device Management", 4450},
          {ST_toolStatus, "Status", 4451},
          {ST_toolMedia, "Media Management", 4452},
          {ST_toolJobs, "Job Management", 4453},
          {ST_toolLogs, "Logs", 4454},
      };
    for (const auto& tip : menuTips)
        GuiAddMenuTip(w[tip.item], Text(tip.text, tip.id));
    for (const auto& tip : toolTips)
        GuiAddTip(w[tip.item], Text(tip.text, tip.id));
}

void Hook(GuiStatusScreen* s) {
    Widget* w = s->widgets;
    XtPointer data = gsk::IndexData(s->index);
    gsk::HookFrame(w, ST_logo, ST_timeDate, ST_tipFrame, ST_tipBar,
                   {ST_fileMenu, ST_opsMenu, ST_adminMenu, ST_helpMenu});
    AddTips(s);
    // The loop variable must be a reference: its address is registered as callback data, and the
    // address of a copy would be invalid once the loop moves on.
    for (const Launch& launch : kLaunches) {
        XtAddCallback(w[launch.menu], XmNactivateCallback, LaunchCB, const_cast<Launch*>(&launch));
        // Entries with -1 have no button. Without the test the index would lie before the start of
        // the widget array.
        if (launch.tool >= 0)
            XtAddCallback(w[launch.tool], XmNactivateCallback, LaunchCB, const_cast<Launch*>(&launch));
    }
    XtAddCallback(w[ST_close], XmNactivateCallback, CloseCB, data);
    for (int b : {ST_currentTopic, ST_help})
        XtAddCallback(w[b], XmNactivateCallback, GuiOpenHelpPage, const_cast<char*>(kHelpPage));
    // Closing through the window manager takes the same way as the menu item, so timers and the
    // log request are stopped in both cases.
    gsk::HookWindowClose(w[ST_shell], CloseCB, data);
}

Widget AttachedForm(const char* name, Widget parent) {
    // Attached to its parent on all four sides. Two of these in the operator form therefore lie on
    // top of each other, and ShowOperatorForm maps one at a time. The closing nullptr ends the
    // argument list.
    return XtVaCreateManagedWidget(name, xmFormWidgetClass, parent, XmNtopAttachment, XmATTACH_FORM,
                                   XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                   XmNrightAttachment, XmATTACH_FORM, nullptr);
}

void MakeMessagesPanel(GuiStatusScreen* s) {
    ListO* criteria = ListNewFromPool(0, MemGetDefaultPoolId());
    // The panel receives both criteria in this order: kind 1 on column 8, then kind 3 on column 4,
    // each with ascending set to 0.
    const struct { int32_t kind, column, ascending; } order[] = {{1, 8, 0}, {3, 4, 0}};
    for (const auto& o : order) {
        SortCriterionO* criterion = nullptr;
        if (criteria != nullptr && ObjCreate(&criterion, SortCriterionO, SORT_CRITERION_MAGIC,
                                             SORT_CRITERION_FORMAT, MemGetDefaultPoolId())) {
            criterion->kind = o.kind;
            criterion->column = o.column;
            criterion->ascending = o.ascending;
            ListAddLastItem(criteria, criterion);
            ObjRelease(&criterion);
        }
    }
    s->messagesPanel = GuiTreePanelCreateAsList(s->messagesForm, GUI_VIEW_OPERATOR_MESSAGES,
                                                gsk::IndexData(s->index), "", &s->widgets[ST_shell], &s->busy,
                                                nullptr, 0, "status screen", nullptr, 1, criteria, 0);
    ObjRelease(&criteria);
}

/* ShowScreen - a new screen shown with the default server selected and set up */
void ShowScreen(GuiStatusScreen* s, int32_t fill) {
    XtPopup(Shell(s), XtGrabNone);
    // Set before the combo is filled, because that can lead to GuiStatusLogonDone, which ignores a
    // screen that is not shown.
    s->shown = 1;
    GuiFillServerCombo(s->serverCombo, Shell(s), &s->busy, fill);
    /* The fill of a new combo selects its first server without telling anyone. */
    if (s->server == nullptr)
        GuiComboSelectDefault(s->serverCombo);
}

void Build(Table& t, int32_t show) {
    // The caller has checked that count is below GUI_STATUS_SCREENS. With count 2 the new record
    // is number 2, and count becomes 3.
    GuiStatusScreen* s = &t.screens[t.count];
    *s = GuiStatusScreen{};
    s->index = t.count;
    s->widgets = create_ST_statusShell(t.parent);
    // The count has not been raised and built is still 0, so the same slot is tried again at the
    // next open.
    if (s->widgets == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create status screen %ld", static_cast<long>(s->index));
        return;
    }
    s->built = 1;
    t.count++;
    Widget* w = s->widgets;
    // The index, the widgets and the built flag must be in place first: the callbacks registered
    // here carry the index and find their screen through Record.
    Hook(s);
    // Each tree is made before its holder, which takes it as its content. The record keeps the
    // pointer so that the tree can be detached and put back.
    s->deviceTree = TreeNewFromPool(MemGetDefaultPoolId());
    s->deviceHolder = GuiCreateTreeHolder(w[ST_deviceDa], w[ST_deviceH], w[ST_deviceV],
                                          GUI_VIEW_DEVICE_STATUS, s->index, s->deviceTree, NodeCB);
    s->clientTree = TreeNewFromPool(MemGetDefaultPoolId());
    s->clientHolder = GuiCreateTreeHolder(w[ST_clientDa], w[ST_clientH], w[ST_clientV],
                                          GUI_VIEW_CLIENT_STATUS, s->index, s->clientTree, NodeCB);
    s->logForm = AttachedForm("logform", w[ST_operatorForm]);
    s->messagesForm = AttachedForm("opmsgsform", w[ST_operatorForm]);
    s->logList = LogListCreate(s->logForm);
    MakeMessagesPanel(s);
    s->serverCombo = GuiManageCombo(w[ST_serverInput], w[ST_serverButton], w[ST_serverList]);
    GuiAddComboCallback(s->serverCombo, ServerChosen, gsk::IndexData(s->index));
    GuiRegisterSizePosition(w[ST_shell]);
    if (show)
        ShowScreen(s, 1);
}

} // namespace

extern "C" {

GuiStatusScreen* GuiStatusScreenAt(int32_t index) {
    return Record(index);
}

/* GuiInitStatusMgmnt - the empty table, the intervals and the first screen built hidden */
void GuiInitStatusMgmnt(Widget parent) {
    // Meant for start-up, before any screen exists: the records are overwritten here, not
    // released.
    Table& t = T();
    for (GuiStatusScreen& s : t.screens)
        s = GuiStatusScreen{};
    t.count = 0;
    t.parent = parent;
    GuiGetDeviceRefreshRate(&t.deviceInterval);
    GuiGetClientRefreshRate(&t.clientInterval);
    GuiGetJobsRefreshRate(&t.jobInterval);
    // The value 0 leaves record 0 built but not shown, so the first real open finds it ready in
    // GuiOpenStatusScreen.
    GuiOpenStatusScreen(parent, gsk::IndexData(0), nullptr);
}

/* GuiOpenStatusScreen - a hidden screen shown again, or a new one, or the warning at five */
void GuiOpenStatusScreen(Widget, XtPointer show, XtPointer) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Open Status Screen");
    Table& t = T();
    for (int32_t i = 0; i < t.count; i++) {
        GuiStatusScreen* s = &t.screens[i];
        // The first hidden record is taken. After start-up that is record 0; a second open while
        // it is shown builds record 1, and with all five shown the sixth ends at the bell below.
        if (s->built && !s->shown) {
            s->busy = 0;
            // A methods reply that came while the screen was closed was dropped, so the flag may
            // still be set from then. Left at 1, it would block the device and client updates.
            s->menuPending = 0;
            s->shown = 1;
            XtPopup(Shell(s), XtGrabNone);
            GuiTreeRefresh(s->deviceHolder);
            GuiTreeRefresh(s->clientHolder);
            GuiFillServerCombo(s->serverCombo, Shell(s), &s->busy, 0);
            // Done here even though the record still has a server: closing stopped the timers and
            // the log request, and only a new selection sets them going again.
            GuiComboSelectDefault(s->serverCombo);
            return;
        }
    }
    if (t.count < GUI_STATUS_SCREENS) {
        Build(t, gsk::IndexOf(show));
        return;
    }
    // Here count is 5, so the last record exists and its shell can carry the bell and the box.
    Widget last = Shell(&t.screens[t.count - 1]);
    XBell(XtDisplay(last), 100);
    GuiDisplayDialogBox(GUI_DIALOG_WARNING, last, Text("Too many Status Management screens open", 4455),
                        nullptr);
}

/* GuiCloseStatusScreen - popped down, its cycles stopped; the record keeps its server and trees */
void GuiCloseStatusScreen(int32_t index) {
    GuiStatusScreen* s = Record(index);
    if (s == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Close Status Management Screen %d", static_cast<int>(index));
    // The log request and the timers are stopped before the window goes. A refresh already sent is
    // not called back; its reply is dropped while shown is 0.
    CancelLog(s);
    RemoveTimers(s);
    XtPopdown(Shell(s));
    GuiTreeHolderSetTree(s->deviceHolder, nullptr);
    GuiTreeHolderSetTree(s->clientHolder, nullptr);
    GuiTreeHolderSetTree(s->deviceHolder, s->deviceTree);
    GuiTreeHolderSetTree(s->clientHolder, s->clientTree);
    // The old entries go, since the set-up after a reopening asks for the operator messages anew.
    LogListEmpty(s->logList);
    s->busy = 0;
    s->shown = 0;
}

void GuiCloseAllStatusScreens(void) {
    // Covers hidden records as well; for those the log job and the three timers are already 0.
    for (int32_t i = 0; i < T().count; i++) {
        GuiComboSetEmpty(T().screens[i].serverCombo);
        GuiCloseStatusScreen(i);
    }
}

/* GuiStatusLogonDone - the server's logon is there: the operator form, then the set-up */
void GuiStatusLogonDone(const char* user, const char* server, void* index) {
    GuiStatusScreen* s = Record(gsk::IndexOf(index));
    // A logon may take a while, and the user can close the screen before it ends; the set-up is
    // then skipped.
    if (s == nullptr || !s->shown)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Logon as %s successful, continuing with status screen setup",
                user != nullptr ? user : "(null)");
    char* previous = s->server;
    s->server = Copy(server);
    Free(&previous);
    Free(&s->user);
    s->user = Copy(user);
    GuiSetLogonLabel(s->widgets[ST_logonLabel], user);
    // The form comes before the set-up so that the panel or list is in place when it is filled.
    // The set-up takes the server from the record, so s->server must be stored by now.
    ShowOperatorForm(s, server);
    GuiStatusSetupForServer(s->index);
}

/* GuiStatusSetupForServer - the three views asked for anew and the operator messages started */
void GuiStatusSetupForServer(int32_t index) {
    GuiStatusScreen* s = Record(index);
    if (s == nullptr || s->server == nullptr)
        return;
    // Everything of the previous server is stopped and emptied before new requests go out. A timer
    // left running would start a second refresh cycle next to the one that the new replies arm.
    CancelLog(s);
    LogListEmpty(s->logList);
    if (s->jobList != nullptr)
        GuiEmptyWizzy(s->jobList);
    RemoveTimers(s);
    ClearTree(s->deviceHolder, s->deviceTree);
    ClearTree(s->clientHolder, s->clientTree);
    RequestDefault(s, GUI_VIEW_DEVICE_STATUS, &s->deviceRequest);
    RequestDefault(s, GUI_VIEW_CLIENT_STATUS, &s->clientRequest);
    RequestDefault(s, GUI_VIEW_JOB_STATUS, &s->jobRequest);
    if (NewerServer(s->server)) {
        GuiTreePanelSetServer(s->messagesPanel, s->server);
        int32_t rate = 1000;
        // The rate starts at 1000 and is passed to the getter. The panel is filled once right
        // away, and its timer takes over from there.
        GuiGetOperatorMessagesRefreshRate(&rate);
        GuiTreePanelFill(s->messagesPanel, GUI_VIEW_OPERATOR_MESSAGES, 0);
        GuiTreePanelSetTimer(s->messagesPanel, rate);
    } else {
        RequestOperatorLogs(s);
    }
}

void GuiStatusMethodSelectedCB(PitMethodO* method, void* data) {
    // The data is the reply from which the menu was made; its request still holds the nodes, and
    // its context leads back to the screen.
    auto* reply = static_cast<GuiAsyncReturnO*>(data);
    if (method == nullptr || reply == nullptr)
        return;
    GuiStatusScreen* s = Record(IndexOfRequest(reply->request));
    if (s != nullptr)
        Perform(s, reply->request, method, "The action %ld is for the GUI");
}

/* GuiStatusProcessResults - every reply of a status screen's requests */
void GuiStatusProcessResults(GuiAsyncReturnO* reply) {
    if (reply == nullptr)
        return;
    // Asked before anything can return, so the replies dropped for closed screens are checked as
    // well.
    int32_t final = GuiCheckFinalReply(reply->type, reply->jobNumber);
    GuiStatusScreen* s = Record(IndexOfRequest(reply->request));
    if (s == nullptr || !s->shown) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Reply %ld for a status screen that is closed",
                    static_cast<long>(reply->type));
        return;
    }
    switch (reply->type) {
    case DBPLG_DEFAULT_METHOD_MSG:
        // First answer to RequestDefault: the method is run with the same request, and its result
        // comes back here as a tree update.
        if (ObjCheckType(reply->body, PIT_METHOD_MAGIC))
            Perform(s, reply->request, static_cast<PitMethodO*>(reply->body),
                    "The default method %ld is for the GUI");
        break;
    case DBPLG_METHODS_MSG:
        MethodsReply(s, reply);
        break;
    case PLUGIN_UPDATE_TREE_MSG:
    case PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG:
        TreeUpdate(s, reply);
        break;
    case LOGD_LOG_MSG:
    case LOGD_GOING_LIVE_MSG:
    case LOGD_END_OF_REQUEST_MSG:
        LogReply(s, reply);
        break;
    case REPP_RUN_JOB_REPLY_MSG:
    case REPP_OUTPUT_HISTORIC_JOB_REPLY_MSG:
        ShowReportReply(s, reply->type, reply->body);
        break;
    default:
        GuiHandlePluginReply(reply, Shell(s), &s->busy);
        break;
    }
    // Comes after the reply has been handled; the window stays busy while further replies of the
    // job are expected.
    if (final)
        GuiUnbusyWindow(Shell(s), &s->busy);
}

} // extern "C"
