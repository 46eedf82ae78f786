/*
 * guijobmgmt - the job management screens (see guijobmgmt.h). The table of slots is the
 * module's own; the views' lists are guijobcols', the filters guijobfilter's. A view is
 * filled once through the Core Plugin's default method; later refreshes take the method from
 * the cached plug-in table and send the view's refresh cookie and filter id with it.
 */
#include "guijobmgmt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include <Xm/Form.h>
#include <Xm/Protocols.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include "core/cfgpage.h"
#include "core/locale.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "gui/guicfg.h"
#include "gui/guipit.h"
#include "gui/guitree.h"
#include "guiactions.h"
#include "guibackup.h"
#include "guiclock.h"
#include "guijobcols.h"
#include "guijobfilter.h"
#include "guilogon.h"
#include "guilogscreen.h"
#include "guireply.h"
#include "guirepjob.h"
#include "guireportshow.h"
#include "guirestore.h"
#include "guischedkit.h"
#include "guiscreenkit.h"
#include "guiservices.h"
#include "guiwinpos.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobmgmtlayout.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "plugin/plggui.h"
#include "scheduler/schedgui.h"

HV_TRACE_MODULE("JOBMGMT")

using hv::ScopedObject;

namespace {

const char kHelpPage[] = "halvoren.html";
// OffersFilters compares this with the stanza's HVVersion by >=, so 6050 offers the filter
// controls and 6049 does not.
constexpr int32_t kFiltersFromVersion = 6050;

// The slots live in a fixed array that never moves, so addresses into a slot, such as &s->busy or
// &s->shell[...], stay valid in calls that are answered later. Slots 0 to count - 1 have been
// built; closing a screen does not lower count. interval is in milliseconds.
struct Table {
    GuiJobMgmntScreen screens[GUI_JOB_SCREENS];
    int32_t count = 0; /* slots created */
    Widget top = nullptr;
    int32_t interval = 5000;
};

// A function-local static is constructed at the first call, so callers find an initialised table
// whatever the order of static initialisation.
Table& T() {
    static Table table;
    return table;
}

/* SlotIndex - a slot's index, from its place in the table */
int32_t SlotIndex(const GuiJobMgmntScreen* s) {
    // Pointer subtraction is valid only for a pointer into T().screens: &screens[2] gives 2.
    // Callbacks and requests carry this index rather than the pointer, so that GuiJobMgmntScreenAt
    // can check it again when they come back.
    return static_cast<int32_t>(s - T().screens);
}

using gsk::Copy;
using gsk::Free;

// Passing a null pointer to %s is undefined, so optional names go through here before they are
// traced.
const char* OrNull(const char* text) {
    return text != nullptr ? text : "(null)";
}

Widget ShellOf(GuiJobMgmntScreen* s) {
    return s->shell[JB_jobShell];
}

/* ViewOfRequest - the view type a request is about, 0 when it names none */
int32_t ViewOfRequest(GuiAsyncRequestO* request) {
    // A view's request starts with a get-default-method body and later carries an action body, and
    // replies of both stages must lead to the same view. Action bodies hold the view type in
    // method, the get-methods bodies in type.
    void* body = request != nullptr ? request->body : nullptr;
    if (ObjCheckType(body, PLUGIN_DO_ACTION_MAGIC))
        return static_cast<PluginDoActionO*>(body)->method;
    if (ObjCheckType(body, PLUGIN_DO_ACTION_EXT_MAGIC))
        return static_cast<PluginDoActionExtO*>(body)->method;
    if (ObjCheckType(body, DBPLG_GET_METHODS_MAGIC) || ObjCheckType(body, DBPLG_GET_DEFAULT_METHOD_MAGIC))
        return static_cast<DbplgGetMethodsO*>(body)->type;
    return 0;
}

/* The fields of one view of a slot. */
struct View {
    // The pointer members lead into the slot itself, so assigning through them changes the screen.
    // form, filter and settings are copies made when ViewOf runs; take a new View after a filter
    // may have been replaced.
    GuiWizzyT** list;
    ObjIntegerO** cookie;
    int32_t* refilter;
    TreeO** tree;
    GuiAsyncRequestO** request;
    Widget form;
    SchedFilterContextO* filter;
    const char* settings;
};

// Any type other than the two views, including the 0 of ViewOfRequest, gives false and leaves *v
// untouched. Callers must test the result before they follow the pointers in it.
bool ViewOf(GuiJobMgmntScreen* s, int32_t type, View* v) {
    if (type == GUI_VIEW_JOB_STATUS)
        *v = {&s->statusList, &s->statusCookie, &s->statusRefilter, &s->statusTree, &s->statusRequest,
              s->statusForm,  s->statusFilter,  "jobcolumn.status"};
    else if (type == GUI_VIEW_JOB_DEFINITIONS)
        *v = {&s->jobsList, &s->jobsCookie, &s->jobsRefilter, &s->jobsTree, &s->jobsRequest,
              s->jobsForm,  s->jobsFilter,  "jobcolumn.job"};
    else
        return false;
    return true;
}

/* IsViewTree - a tree whose root carries a view's column definitions */
bool IsViewTree(TreeO* tree) {
    // The order of the tests matters: each one makes the next dereference or cast valid. A tree
    // without a first node is refused too, as it has no root to hold the columns.
    if (!ObjCheckType(tree, TREE_MAGIC) || tree->first == nullptr ||
        !ObjCheckType(tree->first->object, GUI_TREE_DATA_MAGIC))
        return false;
    return ObjCheckType(static_cast<GuiTreeDataO*>(tree->first->object)->object2, LIST_MAGIC);
}

void* FilterId(SchedFilterContextO* filter) {
    return filter != nullptr ? filter->id : nullptr;
}

int32_t SelectedView(GuiJobMgmntScreen* s) {
    // Whatever tab number is not 2 counts as the status view, so there is an answer even when no
    // tab is selected.
    return GuiGetCurrentTab(s->tabs) == 2 ? GUI_VIEW_JOB_DEFINITIONS : GUI_VIEW_JOB_STATUS;
}

/* ---- The refresh time-out ---- */

void RefreshView(GuiJobMgmntScreen* s, int32_t type);

void RemoveTimer(GuiJobMgmntScreen* s) {
    // A timer of 0 means that none is pending. The id is cleared after removal because Arm refuses
    // to start a new time-out while it is non-zero.
    if (s->timer != 0)
        XtRemoveTimeOut(s->timer);
    s->timer = 0;
}

// The time-out does not rearm itself. It sends a refresh, and the handling of the reply calls Arm,
// so the interval runs from the answer and a slow server does not collect a backlog of ticks.
void TimerCB(XtPointer data, XtIntervalId*) {
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(gsk::IndexOf(data));
    if (s == nullptr)
        return;
    // Xt time-outs fire once, so the id is already spent here. It must be cleared before
    // RefreshView, which may call Arm itself; with the old id still set, Arm would do nothing and
    // the refreshing would stop.
    s->timer = 0;
    if (s->inUse && s->serverName != nullptr)
        RefreshView(s, SelectedView(s));
}

/* Arm - one pending time-out a slot: a second request while one is pending does nothing */
void Arm(GuiJobMgmntScreen* s) {
    if (s->timer != 0 || !s->inUse)
        return;
    // An interval of zero or less becomes 1 ms, which keeps the conversion to unsigned long from
    // turning a negative value into a huge delay.
    const int32_t interval = T().interval > 0 ? T().interval : 1;
    s->timer = XtAppAddTimeOut(XtWidgetToApplicationContext(ShellOf(s)), static_cast<unsigned long>(interval),
                               TimerCB, gsk::IndexData(SlotIndex(s)));
}

/* ---- Filling and refreshing the views ---- */

/* FillView - the view's first fill: the Core Plugin's default method for the view type */
void FillView(GuiJobMgmntScreen* s, int32_t type) {
    View v{};
    if (!ViewOf(s, type, &v) || s->serverName == nullptr)
        return;
    // A tick during the fill would send a refresh for a view that has no answer yet. The fill's
    // own tree update arms the timer again.
    RemoveTimer(s);
    // The list keeps its columns and loses its rows, so old rows do not stand there while the fill
    // is on its way.
    if (*v.list != nullptr)
        GuiEmptyWizzy(*v.list);
    // The old request goes before the new one is built. If the build fails, the slot is left
    // without a request, and the next RefreshView turns into a fill again.
    ObjRelease(v.request);
    // The slot index travels as the request's callback context; gsk::RequestIndex reads it back
    // from the reply to find the screen.
    ScopedObject<ObjIntegerO> context(ObjIntegerNew(SlotIndex(s)));
    GuiAsyncRequestO* request = nullptr;
    if (!GuiBuildDefaultMethodRequest(&request, type, GuiJobMgmntProcessResults, s->serverName, context.p) ||
        request == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to build the default method request of view %ld",
                    static_cast<long>(type));
        return;
    }
    *v.request = request;
    // The slot keeps this request after sending, since RefreshView performs later refreshes on it.
    // The screen is busied only when GuiGetInfo accepted the request; GuiJobMgmntProcessResults
    // takes the busy state off at the final reply.
    int32_t job = 0;
    if (GuiGetInfo(&job, request) == 1)
        GuiBusyWindow(ShellOf(s), &s->busy);
}

/* RefreshView - the view's method again, from the cached plug-in table */
void RefreshView(GuiJobMgmntScreen* s, int32_t type) {
    View v{};
    if (!ViewOf(s, type, &v) || s->serverName == nullptr)
        return;
    // Without a request there is nothing to repeat. That is the state after ResetForServer or a
    // failed build, so a refresh then becomes a first fill.
    if (*v.request == nullptr) {
        FillView(s, type);
        return;
    }
    ScopedObject<ListO> nodes;
    ScopedObject<GuiTreeDataO> data;
    ScopedObject<GuiSelectedNodeInfoO> info;
    if (!ListCreateFromPool(nodes.out(), GUI_SELECTED_NODE_INFO_MAGIC, MemGetDefaultPoolId()) ||
        !ObjCreate(data.out(), GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT,
                   MemGetDefaultPoolId()) ||
        !ObjCreate(info.out(), GuiSelectedNodeInfoO, GUI_SELECTED_NODE_INFO_MAGIC,
                   GUI_SELECTED_NODE_INFO_FORMAT, MemGetDefaultPoolId()))
        return;
    /* The same top node the first fill described (GuiBuildDefaultMethodRequest). */
    data.p->view.value = 1;
    data.p->integer = 4;
    // take() moves the reference into info, so the scoped holder no longer releases it; from here
    // the tree data goes when info goes.
    info.p->data = data.take();
    ListAddLastItem(nodes.p, info.p);
    PitMethodO* method = nullptr;
    // The lookup may fail and still have set method, which is why the failure path releases it as
    // well.
    if (PitGetDefaultMethod(&method, s->serverName, type, nodes.p, 0, 1) != 0 || method == nullptr) {
        ObjRelease(&method);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "No cached default method for view %ld, trying again later",
                    static_cast<long>(type));
        // Nothing has been sent, so no reply will come to arm the timer. Without this call the
        // view would not refresh again by itself.
        Arm(s);
        return;
    }
    ScopedObject<ObjIntegerO> behind;
    ObjIntegerO* cookie = *v.cookie;
    // With a last answer of 41 and the flag set, 40 is sent. The slot's own cookie stays 41 until
    // a reply replaces it, and the flag is cleared at once, so the step back happens once for a
    // new filter and not at each tick.
    if (*v.refilter != 0) {
        /* the first refresh since a filter came: one behind the last answer (none yet: the
           whole view comes anyway) */
        *v.refilter = 0;
        if (cookie != nullptr) {
            // behind owns the lowered integer to the end of the function, while cookie merely
            // borrows it. Releasing it earlier would leave cookie dangling for the call below.
            behind.p = ObjIntegerNew(cookie->value - 1);
            cookie = behind.p;
        }
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Refreshing view %ld with cookie %ld", static_cast<long>(type),
                static_cast<long>(cookie != nullptr ? cookie->value : -1));
    // The reply goes to GuiJobMgmntRefreshReply, and no shell or busy counter is passed, so a
    // timed refresh does not block the user. The separate callback also lets Finish cancel a
    // slot's refreshes by that function and index.
    GuiDoPluginMethod(*v.request, method, s->serverName, GuiJobMgmntRefreshReply, cookie, FilterId(v.filter),
                      nullptr, nullptr, nullptr);
    ObjRelease(&method);
}

/* ShowTab - tab 1 or 2 chosen: filled the first time, refreshed after */
void ShowTab(GuiJobMgmntScreen* s, int32_t tab) {
    if (s->serverName == nullptr)
        return;
    // A pending tick belongs to the earlier choice of tab. Left in place it would send another
    // refresh of the new tab shortly after this one.
    RemoveTimer(s);
    if (tab == 2) {
        if (s->jobsRequest == nullptr)
            FillView(s, GUI_VIEW_JOB_DEFINITIONS);
        else
            RefreshView(s, GUI_VIEW_JOB_DEFINITIONS);
    } else {
        if (s->statusCookie == nullptr)
            FillView(s, GUI_VIEW_JOB_STATUS);
        else
            RefreshView(s, GUI_VIEW_JOB_STATUS);
    }
}

void TabCB(GuiTabsT*, int32_t tab, void* data) {
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(gsk::IndexOf(data));
    if (s != nullptr && s->inUse)
        ShowTab(s, tab);
}

void ViewMenuCB(Widget w, XtPointer client, XtPointer) {
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(gsk::IndexOf(client));
    if (s == nullptr || !s->inUse)
        return;
    // Both view menu items share this callback and are told apart by the widget that was
    // activated.
    const int32_t tab = w == s->shell[JB_menuJobsBut] ? 2 : 1;
    GuiSelectTab(s->tabs, tab);
    ShowTab(s, tab);
}

void FilterCB(Widget, XtPointer client, XtPointer) {
    GuiJobFilterOpenWindow(gsk::IndexOf(client));
}

/* DestroyList - a view's list goes with its widgets; it is made again from the next update */
void DestroyList(GuiWizzyT** list, Widget form) {
    if (*list == nullptr || form == nullptr)
        return;
    WidgetList children = nullptr;
    Cardinal count = 0;
    XtVaGetValues(form, XmNchildren, &children, XmNnumChildren, &count, nullptr);
    // XmNchildren yields the form's own child array, which may change as children are destroyed,
    // so the loop runs over a copy. The form itself survives and later takes the new list.
    std::vector<Widget> doomed(children, children + count);
    for (Widget child : doomed)
        XtDestroyWidget(child);
    *list = nullptr;
}

/* OffersFilters - the server's machines.dat stanza names a version with job view filters;
   without a stanza only this machine itself does */
bool OffersFilters(const char* server) {
    StnzT* stanza = nullptr;
    if (MachInfoLoadStanza(&stanza, server) == 1 && stanza != nullptr) {
        // A stanza without HVVersion leaves -1, which is below the limit, so the filters are not
        // offered for that server.
        int32_t version = -1;
        StnzGetInteger(stanza, "HVVersion", -1, &version);
        StnzRelease(&stanza);
        return version >= kFiltersFromVersion;
    }
    char* local = nullptr;
    // The comparison is exact, including case. When the local name cannot be read, the answer is
    // false.
    const bool self = CfgGetHalvorenName(&local) == 1 && local != nullptr && strcmp(local, server) == 0;
    MemFree(&local);
    return self;
}

/* ResetForServer - both views emptied, the filters registered on the new server */
void ResetForServer(GuiJobMgmntScreen* s) {
    // Called from Continue after serverName has been changed. Trees, requests and cookies came
    // from the previous server and mean nothing to the new one; dropping the requests and cookies
    // is also what makes the next ShowTab do a first fill.
    RemoveTimer(s);
    DestroyList(&s->statusList, s->statusForm);
    DestroyList(&s->jobsList, s->jobsForm);
    ObjRelease(&s->statusTree);
    ObjRelease(&s->jobsTree);
    ObjRelease(&s->statusRequest);
    ObjRelease(&s->jobsRequest);
    ObjRelease(&s->statusCookie);
    ObjRelease(&s->jobsCookie);
    s->statusRefilter = s->jobsRefilter = 0;
    // The filter contexts outlive the reset, but their registration belongs to a server, so they
    // are registered again once serverName names the new one.
    GuiJobFilterRegisterAgain(SlotIndex(s));
    s->filtersOffered = OffersFilters(s->serverName) ? 1 : 0;
    // The menu item is greyed, while the tool bar button is only unmapped: it stays managed and
    // keeps its space, so the tool bar's layout does not shift between servers.
    XtSetSensitive(s->shell[JB_menuFilterButton], s->filtersOffered ? True : False);
    XtSetMappedWhenManaged(s->shell[JB_toolFilter], s->filtersOffered ? True : False);
}

void Continue(GuiJobMgmntScreen* s, const char* user, const char* server) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Logon as %s to %s, continuing with job management screen",
                OrNull(user), OrNull(server));
    Free(&s->serverName);
    s->serverName = Copy(server);
    GuiSetLogonLabel(s->shell[JB_logonNameLabel], user);
    // Must come before ResetForServer, which destroys the lists that the column settings are read
    // from.
    GuiJobSaveColumnSettings(SlotIndex(s));
    Free(&s->userName);
    s->userName = Copy(user);
    ResetForServer(s);
    int32_t tab = GuiGetCurrentTab(s->tabs);
    // When neither tab is current, the status tab is selected, so that the tab shown and the view
    // filled agree.
    if (tab != 2) {
        tab = 1;
        GuiSelectTab(s->tabs, 1);
    }
    ShowTab(s, tab);
}

// Runs when a logon ends later than the call that asked for it. The user may have closed the
// screen meanwhile, so the slot is looked up again and the result dropped when it is not in use.
void LoggedOn(const char* user, const char* server, void* data) {
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(gsk::IndexOf(data));
    if (s == nullptr || !s->inUse) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Logon for a job management screen that is closed");
        return;
    }
    Continue(s, user, server);
}

void ServerChosen(GuiComboT* combo, int32_t, const char*, void* data) {
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(gsk::IndexOf(data));
    // The selection is a malloc'ed copy and goes with free on both paths, whereas the user name
    // from GuiLogonToServer goes with MemFree. The two must not be exchanged.
    char* chosen = GuiGetComboSelection(combo);
    if (s == nullptr || chosen == nullptr || chosen[0] == '\0') {
        free(chosen);
        return;
    }
    // A screen without a user of its own starts from the GUI's logon name; afterwards it offers
    // the user it was last logged on with.
    if (s->userName == nullptr && GuiGetLogonUserName() != nullptr)
        s->userName = Copy(GuiGetLogonUserName());
    // A non-null result means that a user is already known, and the screen continues at once. On
    // null it stays with its old server, and LoggedOn continues if a logon is completed later.
    char* user = GuiLogonToServer(ShellOf(s), &s->busy, gsk::IndexData(SlotIndex(s)), chosen, s->userName,
                                  s->serverName, combo, LoggedOn);
    if (user != nullptr) {
        Continue(s, user, chosen);
        MemFree(&user);
    }
    free(chosen);
}

/* ---- Row methods and the GUI's own actions ---- */

/* jobMgmtOpenJobLogs - the log screen of a job (or of one of its sessions) */
void jobMgmtOpenJobLogs(int32_t jobId, void* sessionId, const char* server) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Request a log screen for job %ld on machine %s",
                static_cast<long>(jobId), OrNull(server));
    GuiOpenLogScreenForJob(jobId, sessionId, server);
}

/* jobMgmtOpenRestoreJob - the restore screen of a stored restore job */
void jobMgmtOpenRestoreJob(int32_t jobId, const char* server) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Request a restore screen for job %ld on machine %s",
                static_cast<long>(jobId), OrNull(server));
    GuiOpenRestoreScreenForJob(jobId, server);
}

GuiSchedRowO* RowOfNode(void* node) {
    if (!ObjCheckType(node, TREENODE_MAGIC))
        return nullptr;
    // The path is tree node, tree data, object2. On a row, object2 is the scheduler row; on a
    // view's root it is the column list, so the top node gives null here.
    void* data = static_cast<TreeNodeO*>(node)->object;
    if (!ObjCheckType(data, GUI_TREE_DATA_MAGIC))
        return nullptr;
    void* row = static_cast<GuiTreeDataO*>(data)->object2;
    return ObjCheckType(row, GUI_SCHED_ROW_MAGIC) ? static_cast<GuiSchedRowO*>(row) : nullptr;
}

/* The screen's dialog kind, refusals and report failures */
const gsched::Texts kTexts = {
    1,
    {"Permission denied - 'View backup jobs' privilege required", 3987},
    {"Permission denied - 'View restore jobs' privilege required", 3988},
    {"Failed to run reporting job. The returned error was : \n\n", 3989},
    {"Failed to generate output for the report. \t\t\t\t\t The returned error string was: \n\n", 3990},
    "(null)",
};

/* Privileged - the auditor's answer for opening a stored job */
void Privileged(int32_t slot, int32_t allowed, const char* privilege, void* data) {
    // The job details passed as data are owned from here on. The scoped holder is set up before
    // the checks, so they are released even when the screen has gone.
    ScopedObject<LoadJobDetailsO> job(static_cast<LoadJobDetailsO*>(data));
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(slot);
    if (s == nullptr || !ObjCheckType(job.p, LOAD_JOB_DETAILS_MAGIC))
        return;
    gsched::OpenAllowedJob(job.p, allowed, privilege, ShellOf(s), &s->busy, kTexts, jobMgmtOpenRestoreJob);
}

void CheckThenOpen(GuiJobMgmntScreen* s, const char* privilege, int32_t jobId, const char* server) {
    // The answer comes later through Privileged, so the addresses of the slot's shell and busy
    // counter are passed; they stay valid because the table is static.
    gsched::CheckThenOpen(SlotIndex(s), server, privilege, jobId, Privileged, &s->shell[JB_jobShell],
                          &s->busy);
}

/* GuiAction - a method whose owner is the GUI, on the request's row */
void GuiAction(GuiJobMgmntScreen* s, GuiAsyncRequestO* request, PitMethodO* method) {
    // The chosen node is in the request's context2. When it holds no scheduler row, jobId becomes
    // -1 and the actions below must cope with a null row.
    void* node = request != nullptr ? request->context2 : nullptr;
    GuiSchedRowO* row = RowOfNode(node);
    const int32_t jobId = row != nullptr ? row->jobId : -1;
    const char* server = s->serverName;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI action %ld on job %ld", static_cast<long>(method->methodId),
                static_cast<long>(jobId));
    switch (method->methodId) {
    case 8:
        CheckThenOpen(s, "VIEW_BACKUP_JOBS", jobId, server);
        break;
    case 9:
        CheckThenOpen(s, "VIEW_RESTORE_JOBS", jobId, server);
        break;
    // Method 11 passes no session and so asks for the job's log, while method 20 passes the
    // session id of the chosen row.
    case 11:
        jobMgmtOpenJobLogs(jobId, nullptr, server);
        break;
    case 13:
        // The help lists the methods of the last popup, from the reply that Dispatch kept in
        // lastMethods. Before any popup there is none, and nothing is shown.
        if (s->lastMethods != nullptr && ObjCheckType(s->lastMethods->body, LIST_MAGIC))
            GuiShowMethodsHelpCB(ShellOf(s), s->lastMethods->body, nullptr);
        break;
    case 14:
        GuiShowPluginHelpCB(ShellOf(s), method->helpFile != nullptr ? method->helpFile : method->name,
                            nullptr);
        break;
    case 16:
        if (ObjCheckType(node, TREENODE_MAGIC))
            GuiRequestJobProgress(server, static_cast<TreeNodeO*>(node)->object, SlotIndex(s),
                                  GuiJobMgmntProcessResults);
        break;
    case 20:
        jobMgmtOpenJobLogs(jobId, row != nullptr ? row->sessionId : nullptr, server);
        break;
    case 46:
    case 47:
    case 50:
    case 54:
    case 52:
        GuiReportJobRowAction(SlotIndex(s), s->serverName, row, method->methodId, ShellOf(s), &s->busy,
                              GuiJobMgmntProcessResults);
        break;
    default:
        break;
    }
}

void MethodChosen(PitMethodO* method, void* data) {
    // data is the methods reply the menu was built from. The user chooses long after Dispatch has
    // returned, and the reference in lastMethods keeps the reply and its request available until
    // then.
    auto* reply = static_cast<GuiAsyncReturnO*>(data);
    GuiAsyncRequestO* request = reply != nullptr ? reply->request : nullptr;
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(gsk::RequestIndex(request));
    if (s == nullptr || !s->inUse || !ObjCheckType(method, PIT_METHOD_MAGIC))
        return;
    auto* address = static_cast<ProcAddressO*>(method->address);
    // The service name decides who does the work: "GUI" is handled in this process by GuiAction,
    // and any other owner gets the method as a request through GuiDoPluginMethod.
    if (address != nullptr && address->serviceName != nullptr && strcmp(address->serviceName, "GUI") == 0) {
        GuiAction(s, request, method);
        return;
    }
    GuiDoPluginMethod(request, method, s->serverName, GuiJobMgmntProcessResults, nullptr, nullptr, ShellOf(s),
                      &s->busy, nullptr);
}

/* RequestRowMethods - the methods (or the default method) of the selected rows */
void RequestRowMethods(GuiWizzyT* list, void* data, int32_t isDefault) {
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(gsk::IndexOf(data));
    if (s == nullptr || !s->inUse || s->serverName == nullptr)
        return;
    // Both lists share the callbacks, so the view type follows from which list called.
    const int32_t type = list == s->jobsList ? GUI_VIEW_JOB_DEFINITIONS : GUI_VIEW_JOB_STATUS;
    ScopedObject<ListO> nodes;
    if (!ListCreateFromPool(nodes.out(), 0, MemGetDefaultPoolId()))
        return;
    int32_t count = 0;
    // The array is the caller's to free, but the nodes in its rowData belong to the view's tree
    // and are not freed here. Rows whose data is not a tree node are passed over.
    if (GuiWizzySelectedRowT* rows = GuiGetSelectedWizzyRows(list, &count)) {
        for (int32_t i = 0; i < count; ++i)
            if (ObjCheckType(rows[i].rowData, TREENODE_MAGIC))
                ListAddLastItem(nodes.p, rows[i].rowData);
        free(rows);
    }
    // With no usable row selected, no request is sent and the screen is not busied.
    if (nodes.p->count == 0)
        return;
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned int mask = 0;
    Widget widget = GuiWizzyListWidget(list);
    // The first coordinate pair is relative to the root window, which suits placing a popup. It is
    // read now because the reply arrives later, when the pointer may have moved.
    XQueryPointer(XtDisplay(widget), XtWindow(widget), &root, &child, &x, &y, &wx, &wy, &mask);
    GuiAsyncRequestO* request = nullptr;
    if (!GuiBuildMethodRequest(&request, nodes.p, type, SlotIndex(s), x, y, isDefault, s->serverName,
                               GuiJobMgmntProcessResults))
        return;
    int32_t job = 0;
    if (GuiGetInfo(&job, request) == 1)
        GuiBusyWindow(ShellOf(s), &s->busy);
    // Unlike the request of FillView, this one is not kept by the slot, so the local reference is
    // given up whether or not the sending succeeded.
    ObjRelease(&request);
}

void RowMethodsCB(GuiWizzyT* list, int32_t, void*, void* data) {
    RequestRowMethods(list, data, 0);
}

void RowDefaultCB(GuiWizzyT* list, int32_t, void*, void* data) {
    RequestRowMethods(list, data, 1);
}

/* SortChangedCB - the user's new sort order: the rows again from the view's last tree */
void SortChangedCB(GuiWizzyT* list, int32_t, void*, void* data) {
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(gsk::IndexOf(data));
    if (s == nullptr)
        return;
    // Sorting needs no request to the server, as the slot keeps the last tree of each view. Before
    // the first tree has come there is nothing to sort.
    TreeO* tree = list == s->jobsList ? s->jobsTree : s->statusTree;
    if (tree != nullptr)
        GuiJobFillWizzyList(list, tree, 1);
}

/* ---- Replies ---- */

void ShowReportReply(GuiJobMgmntScreen* s, int32_t type, void* body) {
    gsched::ShowReportReply(type, body, ShellOf(s), &s->busy, kTexts);
}

/* DefaultMethod - the Core Plugin's default method: the GUI's own, or performed on its owner */
void DefaultMethod(GuiJobMgmntScreen* s, GuiAsyncReturnO* reply) {
    // This is the middle step of a first fill: FillView asks for the method, it is performed here
    // on the same request, and the tree then arrives in GuiHandleJobTreeUpdate.
    if (!ObjCheckType(reply->body, PIT_METHOD_MAGIC))
        return;
    auto* method = static_cast<PitMethodO*>(reply->body);
    auto* address = static_cast<ProcAddressO*>(method->address);
    if (address != nullptr && address->serviceName != nullptr && strcmp(address->serviceName, "GUI") == 0) {
        GuiAction(s, reply->request, method);
        return;
    }
    View v{};
    // The filter id is null when the request names no view or when the view holds no filter.
    void* filterId = ViewOf(s, ViewOfRequest(reply->request), &v) ? FilterId(v.filter) : nullptr;
    GuiDoPluginMethod(reply->request, method, s->serverName, GuiJobMgmntProcessResults, nullptr, filterId,
                      ShellOf(s), &s->busy, nullptr);
}

void Finish(GuiJobMgmntScreen* s);

void Dispatch(GuiJobMgmntScreen* s, GuiAsyncReturnO* reply) {
    switch (reply->type) {
    case DBPLG_METHODS_MSG: {
        // The new reply is referenced before the old one is released. If the reference is refused,
        // the earlier reply stays, so lastMethods does not point to an object the slot does not
        // hold.
        if (ObjIncRefCount(reply)) {
            ObjRelease(&s->lastMethods);
            s->lastMethods = reply;
        }
        GuiWizzyT* list =
            ViewOfRequest(reply->request) == GUI_VIEW_JOB_DEFINITIONS ? s->jobsList : s->statusList;
        GuiPopupMethodsMenu(reply, list != nullptr ? GuiWizzyListWidget(list) : ShellOf(s), MethodChosen);
        break;
    }
    case DBPLG_DEFAULT_METHOD_MSG:
        DefaultMethod(s, reply);
        break;
    case PLUGIN_UPDATE_TREE_MSG:
    case PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG:
        GuiHandleJobTreeUpdate(reply);
        break;
    // Here the reply body is the filter context itself, while the screen info reply below wraps it
    // in a further object. The last argument tells GuiJobFilterStore which one it was.
    case SCHED_SET_DEFAULT_JOB_FILTER_REPLY_MSG:
        GuiJobFilterStore(SlotIndex(s), reply->body, 1);
        break;
    case SCHED_JOB_FILTER_SCREEN_INFO_REPLY_MSG:
        if (ObjCheckType(reply->body, SCHED_JOB_FILTER_SCREEN_INFO_REPLY_MAGIC))
            GuiJobFilterStore(SlotIndex(s),
                              static_cast<SchedJobFilterScreenInfoReplyO*>(reply->body)->context, 0);
        break;
    case SCHED_DELETE_JOB_FILTERS_REPLY_MSG:
        // Undoes the busy state set when the delete request was sent. If the user is closing the
        // screen, this reply is what Close has been waiting for, and Finish completes the close.
        GuiUnbusyWindow(ShellOf(s), &s->busy);
        if (s->closing)
            Finish(s);
        break;
    case REPP_RUN_JOB_REPLY_MSG:
    case REPP_OUTPUT_HISTORIC_JOB_REPLY_MSG:
        ShowReportReply(s, reply->type, reply->body);
        break;
    default:
        GuiHandlePluginReply(reply, ShellOf(s), &s->busy);
        break;
    }
}

/* ---- Opening and closing ---- */

void CloseCB(Widget, XtPointer client, XtPointer);

void SetUp(GuiJobMgmntScreen* s) {
    Widget* w = s->shell;
    // Runs once for a slot, from Build. Callbacks are added here and not in Show, because a reused
    // slot would otherwise collect a second set and act twice on one click.
    XtPointer data = gsk::IndexData(SlotIndex(s));
    GuiSetLogoPixmap(w[JB_logo]);
    GuiRegisterTimeWidget(w[JB_timeDate]);
    for (int menu : {JB_fileMenu, JB_viewMenu, JB_helpMenu})
        GuiAddTipControl(w[menu], w[JB_menuTipFrame], w[JB_tipBar]);
    static const struct {
        int item;
        const char* text;
        int32_t id;
    } tips[] = {
        {JB_menuCloseButton, "Closes the screen", 3977},
        {JB_menuStatusBut, "Select tab status", 3978},
        {JB_menuJobsBut, "Select tab jobs", 3979},
        {JB_menuFilterButton, "Open the filter window", 3980},
        {JB_menuCurrentButton, "View help on the current screen", 3981},
        {JB_menuHelpButton, "View help contents", 3982},
    };
    for (const auto& tip : tips)
        GuiAddMenuTip(w[tip.item], LocaleGetStaticString(tip.text, tip.id));
    GuiAddTip(w[JB_toolFilter], LocaleGetStaticString("Set Filter", 3983));
    XtAddCallback(w[JB_menuCloseButton], XmNactivateCallback, CloseCB, data);
    for (int b : {JB_menuStatusBut, JB_menuJobsBut})
        XtAddCallback(w[b], XmNactivateCallback, ViewMenuCB, data);
    for (int b : {JB_menuFilterButton, JB_toolFilter})
        XtAddCallback(w[b], XmNactivateCallback, FilterCB, data);
    for (int b : {JB_menuCurrentButton, JB_menuHelpButton})
        XtAddCallback(w[b], XmNactivateCallback, GuiOpenHelpPage, const_cast<char*>(kHelpPage));
    Widget shell = w[JB_jobShell];
    Atom protocols = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_PROTOCOLS"), False);
    Atom del = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
    // Closing from the window manager takes the same path as the menu item, so the columns and
    // filters are saved either way.
    XmAddProtocolCallback(shell, protocols, del, CloseCB, data);

    s->serverCombo = GuiManageCombo(w[JB_serverSelectionInput], w[JB_serverComboBut], w[JB_serverListInput]);
    GuiAddComboCallback(s->serverCombo, ServerChosen, data);
    const char* titles[2] = {LocaleGetStaticString("Status", 3984), LocaleGetStaticString("Jobs", 3985)};
    s->tabs = GuiCreateTabs(w[JB_tabForm], 2, titles);
    GuiAddTabCallback(s->tabs, TabCB, data);
    Widget* forms[2] = {&s->statusForm, &s->jobsForm};
    // Tab numbers start at 1 and the array at 0: tab 2 fills forms[1], the jobs form. View lists
    // are created later as children of these forms.
    for (int tab = 1; tab <= 2; ++tab)
        *forms[tab - 1] =
            XtVaCreateManagedWidget("form", xmFormWidgetClass, GuiGetTabForm(s->tabs, tab), XmNtopAttachment,
                                    XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment,
                                    XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
}

void ResetScroll(GuiWizzyT* list) {
    if (list == nullptr)
        return;
    Widget scrolled = XtParent(GuiWizzyListWidget(list));
    Widget bar = nullptr;
    XtVaGetValues(scrolled, XmNverticalScrollBar, &bar, nullptr);
    // The final True notifies the scrolled window, so the rows move back to the top together with
    // the bar.
    if (bar != nullptr)
        XmScrollBarSetValues(bar, 0, 0, 0, 0, True);
}

/* Show - a created slot in use: on screen, its servers refilled, the saved filters set up */
void Show(GuiJobMgmntScreen* s) {
    Widget shell = ShellOf(s);
    s->busy = 0;
    s->closing = 0;
    s->inUse = 1;
    GuiSelectTab(s->tabs, 1);
    ResetScroll(s->statusList);
    ResetScroll(s->jobsList);
    // Build realises the shell with mapping switched off so that a slot can be prepared unseen;
    // this must be switched on for the popup to appear.
    XtVaSetValues(shell, XmNmappedWhenManaged, True, nullptr);
    XtPopup(shell, XtGrabNone);
    GuiFillServerCombo(s->serverCombo, shell, &s->busy, 0);
    GuiComboSelectDefault(s->serverCombo);
    GuiJobFilterSetUpSaved(SlotIndex(s));
}

int32_t Build(bool show) {
    Table& t = T();
    // The caller must have checked that count is below GUI_JOB_SCREENS, since no bound is tested
    // here.
    GuiJobMgmntScreen* s = &t.screens[t.count];
    s->shell = create_JB_jobShell(t.top);
    // count has not been raised yet, so a failed slot is not counted and the next attempt uses the
    // same entry.
    if (s->shell == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create job management screen %ld",
                    static_cast<long>(t.count));
        return -1;
    }
    s->created = 1;
    Widget shell = ShellOf(s);
    XtVaSetValues(shell, XmNwidth, 750, XmNheight, 500, XmNmappedWhenManaged, False, nullptr);
    XtRealizeWidget(shell);
    SetUp(s);
    GuiRegisterSizePosition(shell);
    // GuiJobMgmntScreenAt finds a slot only below count. Show must therefore come after this line,
    // because the functions it calls with a bare index could not find the screen before.
    t.count++;
    if (show)
        Show(s);
    return SlotIndex(s);
}

/* Finish - the last step of a close: the slot stays created for reuse */
void Finish(GuiJobMgmntScreen* s) {
    RemoveTimer(s);
    // The slot may soon be shown again with the same index, so refreshes still on their way are
    // cancelled before they can answer the next use.
    GuiCancelJobsForCallbackContext(GuiJobMgmntRefreshReply, SlotIndex(s));
    Widget shell = ShellOf(s);
    // Each busy level needs its own release: with busy at 2, GuiUnbusyWindow is called twice.
    while (s->busy > 0)
        GuiUnbusyWindow(shell, &s->busy);
    s->busy = 0;
    s->closing = 0;
    // Clearing inUse makes late replies be dropped and offers the slot to GuiOpenJobMgmntScreen
    // again. The widgets are popped down, not destroyed.
    s->inUse = 0;
    XtPopdown(shell);
}

void Close(GuiJobMgmntScreen* s) {
    // While closing is set, the reply to the filter deletion is still awaited; a second close
    // request must not send another deletion.
    if (!s->inUse || s->closing)
        return;
    GuiJobSaveColumnSettings(SlotIndex(s));
    // The file must be written before GuiJobFilterDeleteOnClose drops both contexts. The other way
    // round there would be no kept filter left, and the file would be deleted.
    GuiJobFilterWriteFile(s->statusFilter, s->jobsFilter);
    RemoveTimer(s);
    if (GuiJobFilterDeleteOnClose(SlotIndex(s))) {
        // inUse stays 1 during the wait, so the reply is still dispatched to this slot and the
        // slot cannot be reopened in between.
        s->closing = 1;
        return;
    }
    Finish(s);
}

void CloseCB(Widget, XtPointer client, XtPointer) {
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(gsk::IndexOf(client));
    if (s != nullptr)
        Close(s);
}

} // namespace

extern "C" {

/* GuiJobMgmntScreenAt - a created slot, or null */
GuiJobMgmntScreen* GuiJobMgmntScreenAt(int32_t slot) {
    // Callbacks bring back plain indexes, so this is the one gate for them: an index such as -1,
    // one beyond the built slots or one not created gives null. A closed slot is still returned;
    // callers test inUse where that matters.
    if (slot < 0 || slot >= T().count || !T().screens[slot].created)
        return nullptr;
    return &T().screens[slot];
}

/* GuiInitJobMgmntScreens - the empty table, the refresh rate, and slot 0 created hidden */
void GuiInitJobMgmntScreens(Widget parent) {
    Table& t = T();
    for (GuiJobMgmntScreen& s : t.screens)
        s = GuiJobMgmntScreen{};
    t.count = 0;
    t.top = parent;
    int32_t rate = 5000;
    // The rate replaces the interval only when it was read and is positive; otherwise the table's
    // 5000 ms remain.
    if (GuiGetJobsRefreshRate(&rate) == 1 && rate > 0)
        t.interval = rate;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Job views refresh every %ld ms", static_cast<long>(t.interval));
    // The first screen is built in advance and left hidden, so the first opening only has to show
    // it.
    Build(false);
}

void GuiInitJobMgmnt(Widget parent) {
    GuiInitJobMgmntScreens(parent);
}

/* GuiOpenJobMgmntScreen - a free created slot shown, else a new one, else refused */
void GuiOpenJobMgmntScreen(Widget, XtPointer show, XtPointer) {
    Table& t = T();
    if (t.top == nullptr)
        return;
    // Reuse comes before building. A slot still waiting for its close has inUse set and is passed
    // over.
    for (int32_t slot = 0; slot < t.count; ++slot) {
        GuiJobMgmntScreen* s = &t.screens[slot];
        if (s->created && !s->inUse) {
            Show(s);
            return;
        }
    }
    if (t.count < GUI_JOB_SCREENS) {
        Build(show != nullptr);
        return;
    }
    // All slots are in use at this point, so the last one has a visible shell to carry the bell
    // and the message.
    Widget last = ShellOf(&t.screens[t.count - 1]);
    XBell(XtDisplay(last), 0);
    GuiDisplayDialogBox(5, last, LocaleGetStaticString("Too many Job Management screens open", 3986),
                        nullptr);
}

/* GuiCloseAllJobMgmntScreens - at log off */
void GuiCloseAllJobMgmntScreens(void) {
    for (int32_t slot = 0; slot < T().count; ++slot) {
        GuiJobMgmntScreen* s = &T().screens[slot];
        // The combo is emptied for hidden slots as well, whereas Close returns at once for those.
        // A slot with filters on the server finishes later, at its deletion reply.
        GuiComboSetEmpty(s->serverCombo);
        Close(s);
    }
}

/* GuiJobMgmntRefreshSelected - the selected tab's view now, or, while its first fill is still on
   its way, at the refresh that the fill's answer arms: one sent now would go without the cookie
   that answer brings and could reach the scheduler after the refresh that follows it */
void GuiJobMgmntRefreshSelected(int32_t slot) {
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(slot);
    if (s == nullptr || !s->inUse)
        return;
    View v{};
    // A request without a cookie marks a fill that has been sent and not yet answered.
    if (ViewOf(s, SelectedView(s), &v) && *v.request != nullptr && *v.cookie == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "View %ld not filled yet: refreshed after its fill",
                    static_cast<long>(SelectedView(s)));
        return;
    }
    RemoveTimer(s);
    RefreshView(s, SelectedView(s));
}

/* GuiJobMgmntProcessResults - the replies of the screen's own requests */
void GuiJobMgmntProcessResults(GuiAsyncReturnO* reply) {
    if (reply == nullptr)
        return;
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(gsk::RequestIndex(reply->request));
    if (s == nullptr || !s->inUse) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Reply %ld for a job management screen that is closed",
                    static_cast<long>(reply->type));
        return;
    }
    Dispatch(s, reply);
    // Dispatch may have run Finish, which has already released the busy levels and hidden the
    // shell, so inUse is tested again before another release.
    if (s->inUse && GuiCheckFinalReply(reply->type, reply->jobNumber))
        GuiUnbusyWindow(ShellOf(s), &s->busy);
}

/* GuiJobMgmntRefreshReply - the replies of timed refreshes */
void GuiJobMgmntRefreshReply(GuiAsyncReturnO* reply) {
    if (reply == nullptr)
        return;
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(gsk::RequestIndex(reply->request));
    if (s == nullptr || !s->inUse)
        return;
    // These return early because GuiHandleJobTreeUpdate arms the timer itself.
    if (reply->type == PLUGIN_UPDATE_TREE_MSG || reply->type == PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG) {
        GuiHandleJobTreeUpdate(reply);
        return;
    }
    GuiHandlePluginReply(reply, ShellOf(s), &s->busy);
    /* A refresh that ended without a tree is tried again at the next tick. */
    if (GuiCheckFinalReply(reply->type, reply->jobNumber))
        Arm(s);
}

/* GuiHandleJobTreeUpdate - a view's tree from the scheduler */
void GuiHandleJobTreeUpdate(GuiAsyncReturnO* reply) {
    if (reply == nullptr)
        return;
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(gsk::RequestIndex(reply->request));
    const int32_t type = ViewOfRequest(reply->request);
    View v{};
    if (s == nullptr || !s->inUse || !ViewOf(s, type, &v))
        return;
    // An answer without a tree object changes nothing in the view; the timer is still armed so
    // that the next tick asks again.
    if (!ObjCheckType(reply->body, PLUGIN_UPDATE_TREE_MAGIC)) {
        Arm(s);
        return;
    }
    auto* update = static_cast<PluginUpdateTreeO*>(reply->body);
    // When the update brings no integer, the cookie stays empty and the next refresh is sent
    // without one, instead of with a value that no longer matches the last answer.
    ObjRelease(v.cookie);
    if (ObjCheckType(update->node, OBJ_INTEGER_MAGIC))
        *v.cookie = ObjIntegerNew(static_cast<ObjIntegerO*>(update->node)->value);
    /* The views' requests are made on their top node, so a branch (2) is the whole view; a
       branch without the view's column definitions is no view and waits for the next refresh. */
    if ((update->action == 2 || update->action == 3) && IsViewTree(update->tree) &&
        ObjIncRefCount(update->tree)) {
        // The new tree has been referenced in the condition above, before the old one is released,
        // so it survives even when both are the same object.
        ObjRelease(v.tree);
        *v.tree = update->tree;
        // The list can only be made once a tree has come, because its columns are defined in the
        // tree's root. It is kept over later updates and made again after ResetForServer has
        // destroyed it.
        if (*v.list == nullptr) {
            ScopedObject<ListO> criteria;
            ScopedObject<ListO> argument;
            if (ListCreateFromPool(criteria.out(), 0, MemGetDefaultPoolId()) &&
                ListCreateFromPool(argument.out(), 0, MemGetDefaultPoolId())) {
                GuiJobAddDefaultSortCriterion(type, criteria.p);
                ScopedObject<ObjIntegerO> view(ObjIntegerNew(type));
                ScopedObject<ObjIntegerO> slot(ObjIntegerNew(SlotIndex(s)));
                ListAddLastItem(argument.p, view.p);
                ListAddLastItem(argument.p, slot.p);
                if (GuiJobCreateWizzyColumns(v.list, *v.tree, v.form, type, RowMethodsCB, SlotIndex(s),
                                             SortChangedCB, argument.p, criteria.p, 1) &&
                    *v.list != nullptr)
                    GuiAddWizzyActionCallback(*v.list, RowDefaultCB, gsk::IndexData(SlotIndex(s)));
            }
        }
        // If the list could not be created, the tree is kept all the same, and the next accepted
        // tree tries the creation again.
        if (*v.list != nullptr)
            GuiJobFillWizzyList(*v.list, *v.tree, 1);
    }
    // Reached also when the update held no new tree: the rows stay as they are, the cookie is
    // current, and the next tick is scheduled.
    Arm(s);
}

/* GuiJobSaveColumnSettings - each existing list's column settings to its view's file */
void GuiJobSaveColumnSettings(int32_t slot) {
    GuiJobMgmntScreen* s = GuiJobMgmntScreenAt(slot);
    if (s == nullptr)
        return;
    GuiJobSaveListColumns(s->statusList, GUI_VIEW_JOB_STATUS);
    GuiJobSaveListColumns(s->jobsList, GUI_VIEW_JOB_DEFINITIONS);
}

} // extern "C"
