/*
 * guipolicy - the policy management screens (see guipolicy.h): opening, the views, the
 * refresh cycle, the policy filter, the two-phase close, the reply dispatch and the actions
 * of the tree and the job view. The editor and its dialogs are guipoledit's.
 */
#include "guipolicy.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/DialogS.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/Label.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/path.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "gui/guicfg.h"
#include "gui/guirep.h"
#include "gui/guitree.h"
#include "guibackup.h"
#include "guijobcols.h"
#include "guilogscreen.h"
#include "guipoledit.h"
#include "guireply.h"
#include "guirepjob.h"
#include "guireportshow.h"
#include "guirestore.h"
#include "guischedkit.h"
#include "guiscreenkit.h"
#include "guiservices.h"
#include "guistrchoose.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "indexedlist.h"
#include "jobs/jobrecord.h"
#include "messages/msgrepp.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "scheduler/schedgui.h"

// Runs the policy management screens of the GUI: a policy tree on the left, the jobs of the
// selected node on the right. Screens live in an indexed list, and callbacks, time-outs and
// requests carry a screen's index, which is looked up again on arrival, so an answer to a closed
// screen finds null. A timer drives the refresh: a cookie check, then a tree check when the cookie
// is stale, then the timer again. Selecting a node sends a filter to the scheduler, and its id
// narrows the job view. Closing deletes that filter first and frees the record on the answer.
HV_TRACE_MODULE("POLICYMGMT")

using hv::ScopedObject;

namespace {

/* SCHED_POLICY_CHECK_TREE "o;i;b;o;o;", as the scheduler reads and answers it. */
struct SchedPolicyCheckTreeO {
    // The members follow the format string letter by letter, so their order and types can change
    // only together with it. One object type serves both directions: TreeCheck sends it with
    // changed at 0, and TreeCheckReply reads the answer from the same members.
    TreeO* tree;         /* o: the tree the screen displays */
    int32_t view;        /* i: the view kind */
    int32_t changed;     /* b: set by the scheduler */
    ObjIntegerO* cookie; /* o: the refresh cookie */
    void* spare;         /* o */
};

const char kHelpPage[] = "halvoren.html";
const char kService[] = "Schedule Manager";

// Created by the first GuiOpenPolicyMgmntScreen and kept when the last screen goes. Indices handed
// out start at 1, since zero and below mean that no place was found.
IndexedListO* gScreens = nullptr;
// Null until GuiInitPolicyMgmnt has run. The time-outs need it for the application context:
// without it Arm sets no timer and Finish frees the record at once.
Widget gTop = nullptr;

using gsk::Copy;
using gsk::Free;
using gsk::IndexData;
using gsk::IndexOf;

// The result belongs to the locale tables and is not freed here, so text that must be freed with
// the screen goes through Copy first, as the view names do.
const char* Text(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

// Falls back to the top-level widget when the basic screen has no shell to offer, so dialogs still
// get a parent.
Widget ShellOf(GuiPolicyMgmntScreen* s) {
    Widget* shell = GuiBasicScreenGetShell(s->basic);
    return shell != nullptr ? *shell : gTop;
}

// The count shared by the requests sent busy, the panels and the dialogs of one screen. What
// raises it must be matched by a GuiUnbusyWindow on the same counter, or the screen stays busy.
int32_t* BusyOf(GuiPolicyMgmntScreen* s) {
    return GuiBasicScreenGetBusyCount(s->basic);
}

// XBell takes a percentage relative to the base volume, so 100 is the loudest setting.
void Bell() {
    if (gTop != nullptr)
        XBell(XtDisplay(gTop), 100);
}

/* ---- The refresh cycle ---- */

void SendCookieCheck(GuiPolicyMgmntScreen* s);
void TreeCheck(GuiPolicyMgmntScreen* s);

// Xt calls a time-out once and drops it. The data is the screen's index and not its address, so a
// call for a screen that has left the list ends at the null test.
void RefreshTimeout(XtPointer data, XtIntervalId*) {
    GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(IndexOf(data));
    if (s == nullptr)
        return;
    // The id is spent once the time-out has fired. Left in place, the next Arm would hand a dead
    // id to XtRemoveTimeOut.
    s->refreshTimer = 0;
    if (s->refreshEnabled)
        SendCookieCheck(s);
}

/* Arm - the next step after ms; a pending time-out is replaced, never doubled */
void Arm(GuiPolicyMgmntScreen* s, int32_t ms) {
    // A tree check can be started by hand while a timer is still waiting, and its reply arms
    // again. Removing the waiting one keeps a single chain per screen instead of two that run side
    // by side.
    if (s->refreshTimer != 0)
        XtRemoveTimeOut(s->refreshTimer);
    s->refreshTimer = 0;
    // Checked after the old timer is gone, so calling Arm on a screen with refresh switched off
    // also leaves it without a pending step.
    if (!s->refreshEnabled || gTop == nullptr)
        return;
    // Xt takes the delay as unsigned milliseconds. A negative value is raised to 0 before the
    // cast, as -1 would otherwise turn into the largest unsigned long and the refresh would not
    // come for ages.
    s->refreshTimer =
        XtAppAddTimeOut(XtWidgetToApplicationContext(gTop), static_cast<unsigned long>(ms < 0 ? 0 : ms),
                        RefreshTimeout, IndexData(s->index));
}

// First step of a cycle: asks whether the cookie of the last answer still holds. It goes out
// without making the screen busy, since it repeats in the background, and no timer runs while the
// answer is awaited; CookieReply arms the next one.
void SendCookieCheck(GuiPolicyMgmntScreen* s) {
    SchedRefreshCookieCheckO* check = nullptr;
    if (!ObjCreate(&check, SchedRefreshCookieCheckO, SCHED_REFRESH_COOKIE_CHECK_MAGIC,
                   SCHED_REFRESH_COOKIE_CHECK_FORMAT, MemGetDefaultPoolId()))
        return;
    // The check gets a reference of its own, because it is released below while the screen goes on
    // using its cookie.
    if (s->cookie != nullptr && ObjIncRefCount(s->cookie))
        check->cookie = s->cookie;
    // Without a cookie there is nothing to compare, so the request starts out as not up to date.
    check->upToDate = s->cookie != nullptr ? 1 : 0;
    check->view = s->jobViewKind;
    if (!GuiPolicySend(s, GuiPolicyManProcessResults, kService, SCHED_REFRESH_COOKIE_CHECK_REQUEST_MSG, check,
                       0))
        Arm(s, s->treeInterval); /* the chain goes on even when a check could not be sent */
    ObjRelease(&check);
}

// Second step: an up-to-date answer just waits for the next interval, while a stale one stores the
// new cookie and goes straight on to TreeCheck. In that case the timer is left to TreeCheck or its
// reply.
void CookieReply(GuiPolicyMgmntScreen* s, void* body) {
    if (!ObjCheckType(body, SCHED_REFRESH_COOKIE_CHECK_MAGIC)) {
        // A reply of another type, such as a failure, still arms the timer. Otherwise one bad
        // answer would end the refresh of this screen.
        Arm(s, s->treeInterval);
        return;
    }
    auto* check = static_cast<SchedRefreshCookieCheckO*>(body);
    if (check->upToDate) {
        if (s->refreshEnabled)
            Arm(s, s->treeInterval);
        return;
    }
    // The old reference goes before the new one is taken over. If the answer has no cookie, the
    // screen is left without one and the next check says so.
    ObjRelease(&s->cookie);
    if (check->cookie != nullptr && ObjIncRefCount(check->cookie))
        s->cookie = check->cookie;
    TreeCheck(s);
}

/* TreeCheck - the displayed tree sent for the scheduler to bring up to date */
void TreeCheck(GuiPolicyMgmntScreen* s) {
    TreeO* shown = GuiTreePanelGetDisplayTree(s->tree);
    // While the panel is still being filled there is no tree to compare. The cookie is dropped as
    // well: kept, it could make the next cookie check answer that nothing changed, and the tree
    // check would be skipped.
    if (shown == nullptr || shown->first == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "No policy tree shown yet, no tree check");
        ObjRelease(&s->cookie);
        Arm(s, s->treeInterval);
        return;
    }
    SchedPolicyCheckTreeO* check = nullptr;
    if (!ObjCreate(&check, SchedPolicyCheckTreeO, SCHED_POLICY_CHECK_TREE_MAGIC,
                   SCHED_POLICY_CHECK_TREE_FORMAT, MemGetDefaultPoolId()))
        return;
    // The panel keeps displaying this tree, so the request holds it by an added reference and the
    // release at the end drops just that one.
    if (ObjIncRefCount(shown))
        check->tree = shown;
    check->view = s->viewKind;
    check->changed = 0;
    if (s->cookie != nullptr && ObjIncRefCount(s->cookie))
        check->cookie = s->cookie;
    // Sent busy, unlike the cookie check, so the final reply has to take the busy state back. If
    // sending fails no reply will come to arm the timer, so it is armed here.
    if (!GuiPolicySend(s, GuiPolicyManProcessResults, kService, SCHED_POLICY_CHECK_TREE_REQUEST_MSG, check,
                       1))
        Arm(s, s->treeInterval);
    ObjRelease(&check);
}

// Last step of the cycle. The panel is redrawn only when the scheduler flags a change and the
// answer really holds a tree; the timer is armed for a reply of any type, so a failed check does
// not stop the refresh.
void TreeCheckReply(GuiPolicyMgmntScreen* s, void* body) {
    if (ObjCheckType(body, SCHED_POLICY_CHECK_TREE_MAGIC)) {
        auto* check = static_cast<SchedPolicyCheckTreeO*>(body);
        if (check->changed && ObjCheckType(check->tree, TREE_MAGIC)) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "The policy tree changed, showing the new one");
            GuiTreePanelShowTree(s->tree, check->tree);
        }
        // The cookie is replaced even when the tree did not change, so the next cookie check
        // compares against this answer and not an older one.
        ObjRelease(&s->cookie);
        if (check->cookie != nullptr && ObjIncRefCount(check->cookie))
            s->cookie = check->cookie;
    }
    if (s->refreshEnabled)
        Arm(s, s->treeInterval);
}

/* ---- The policy filter ---- */

void DeleteFilter(GuiPolicyMgmntScreen* s) {
    // A filter context without an id names nothing the scheduler could delete, so dropping the
    // local reference is enough and no request is sent.
    if (s->filter == nullptr || s->filter->id == nullptr) {
        ObjRelease(&s->filter);
        return;
    }
    SchedJobFilterDeletesInfoO* info = nullptr;
    // Both pointers start out so that the releases at the end work on each path: if the list or
    // the info object cannot be made, the screen still lets go of its filter.
    ListO* ids = ListNewFromPool(0, MemGetDefaultPoolId());
    if (ids != nullptr && ObjCreate(&info, SchedJobFilterDeletesInfoO, SCHED_JOB_FILTER_DELETES_INFO_MAGIC,
                                    SCHED_JOB_FILTER_DELETES_INFO_FORMAT, MemGetDefaultPoolId())) {
        ListAddLastItem(ids, s->filter->id);
        info->unused = s->index;
        info->ids = ids;
        // The info object owns the list from here on. Clearing the local pointer keeps the release
        // below from dropping the same reference a second time.
        ids = nullptr;
        // The reply comes to GuiPolicyManProcessResults. On a closing screen it is the signal to
        // finish the close; on an open one it just ends the busy state.
        GuiPolicySend(s, GuiPolicyManProcessResults, kService, SCHED_DELETE_JOB_FILTERS_REQUEST_MSG, info, 1);
    }
    ObjRelease(&ids);
    ObjRelease(&info);
    // Released without waiting for the reply, so a new selection made meanwhile does not name the
    // deleted filter as its existing one.
    ObjRelease(&s->filter);
}

// Makes a list of one string object. A null text gives an empty string and not an empty list; the
// result is null only when the list itself cannot be created. The caller owns it.
ListO* OneString(const char* text) {
    ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    ObjStringO* item = ObjStringNew(text != nullptr ? text : "");
    if (list != nullptr && item != nullptr)
        ListAddLastItem(list, item);
    // Adding leaves the caller's own reference in place, so it is dropped here; the same pattern
    // follows the other additions to lists.
    ObjRelease(&item);
    return list;
}

// The name is borrowed from the node's data and must be copied to outlive it. Null means no node,
// or a node whose object is not tree data.
const char* NodeName(TreeNodeO* node) {
    GuiTreeDataO* data = node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
                             ? static_cast<GuiTreeDataO*>(node->object)
                             : nullptr;
    return data != nullptr ? GuiGetNodeRealName(data) : nullptr;
}

// The payload behind the node, whose type depends on the kind of node: a client list for a group,
// a job record for a regular job. Callers check its type before the cast.
void* NodeObject(TreeNodeO* node) {
    return node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(node->object)->object2
               : nullptr;
}

// Takes 1 as the single success value of the search and turns everything else into null, which
// lets the callers test and use the node in one if.
TreeNodeO* Ancestor(TreeNodeO* node, int32_t kind) {
    TreeNodeO* found = nullptr;
    return GetAncestorNodeType(&found, node, kind) == 1 ? found : nullptr;
}

/* FillFilter - the clients and policies of the selected node's path */
void FillFilter(SchedPolicyFilterO* filter, TreeNodeO* node) {
    // A client on the path wins over a group, so a node below both is narrowed to that one client.
    // With neither, clients stays unset. For example, regular job 42 under client A gives clients
    // [A], policies [n/a], the job's name in titles and 42 in ids.
    if (TreeNodeO* client = Ancestor(node, GUI_POLNODE_CLIENT)) {
        filter->clients = OneString(NodeName(client));
    } else if (TreeNodeO* group = Ancestor(node, GUI_POLNODE_GROUP)) {
        void* clients = NodeObject(group);
        // The group's list is shared with the tree node and not copied, so the filter takes a
        // reference and must not change it.
        if (ObjCheckType(clients, LIST_MAGIC) && ObjIncRefCount(clients))
            filter->clients = static_cast<ListO*>(clients);
    }
    TreeNodeO* folder = Ancestor(node, GUI_POLNODE_FOLDER);
    // Above the folder level the filter stops at the clients; the policies, titles and ids are
    // left unset.
    if (folder == nullptr)
        return;
    filter->policies = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    const char* name = NodeName(folder);
    auto add = [&](const char* text) {
        ObjStringO* item = ObjStringNew(text);
        if (item != nullptr && filter->policies != nullptr)
            ListAddLastItem(filter->policies, item);
        ObjRelease(&item);
    };
    // The folder is recognised by its displayed name, compared with the localised text. The string
    // looked up here therefore has to stay the one the tree shows for that folder.
    if (name != nullptr && StrCompare(name, Text("Regular Jobs", 4152)) == 0) {
        // Regular jobs belong to no policy, so this word stands in the place of a policy name. A
        // selected job then narrows the filter by title and, when the node holds a job record, by
        // id as well.
        add(Text("n/a", 4153));
        if (TreeNodeO* job = Ancestor(node, GUI_POLNODE_JOB)) {
            filter->titles = OneString(NodeName(job));
            void* record = NodeObject(job);
            if (ObjCheckType(record, JOB_RECORD_MAGIC)) {
                filter->ids = ListNewFromPool(OBJ_INTEGER_MAGIC, MemGetDefaultPoolId());
                ObjIntegerO* id = ObjIntegerNew(static_cast<JobRecordO*>(record)->jobId);
                if (id != nullptr && filter->ids != nullptr)
                    ListAddLastItem(filter->ids, id);
                ObjRelease(&id);
            }
        }
    } else if (TreeNodeO* policy = Ancestor(node, GUI_POLNODE_POLICY)) {
        add(NodeName(policy));
        if (TreeNodeO* job = Ancestor(node, GUI_POLNODE_POLICY_JOB))
            filter->titles = OneString(NodeName(job));
    } else {
        // A folder selected without a policy below it: the word covers whatever policies the
        // chosen clients have.
        add(Text("ANY", 4154));
    }
}

// Runs when a node is selected in the tree. It sends the node's path as a filter, and FilterReply
// later points the job view at the answer. The node is read from the panel, not from the
// callback's arguments.
void FilterOnSelection(GuiTreeHolderT*, TreeNodeO*, void* data) {
    GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(IndexOf(data));
    if (s == nullptr || s->closing)
        return;
    TreeNodeO* node = GuiTreePanelGetSelectedNode(s->tree);
    if (node == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Error, unable to get selected node");
        return;
    }
    SchedPolicyFilterO* filter = nullptr;
    if (!ObjCreate(&filter, SchedPolicyFilterO, SCHED_POLICY_FILTER_MAGIC, SCHED_POLICY_FILTER_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    // The id of the filter already held goes along in the request. The screen keeps that filter
    // until the reply brings the next one.
    if (s->filter != nullptr && s->filter->id != nullptr && ObjIncRefCount(s->filter->id))
        filter->existing = s->filter->id;
    // The filter names the job view's kind, not the tree's, because it is the job rows that it
    // narrows.
    filter->view = s->jobViewKind;
    filter->screen = s->index;
    FillFilter(filter, node);
    GuiPolicySend(s, GuiPolicyManProcessResults, kService, SCHED_APPLY_POLICY_FILTER_REQUEST_MSG, filter, 1);
    ObjRelease(&filter);
    /* The next cycle checks the whole tree. */
    ObjRelease(&s->cookie);
}

void FilterReply(GuiPolicyMgmntScreen* s, void* body) {
    // A failed or foreign reply leaves the current filter and rows as they are. The reference is
    // taken before the old filter is released, so the order holds even if both are the same
    // object.
    if (!ObjCheckType(body, FILTERCONTEXT_MAGIC) || !ObjIncRefCount(body))
        return;
    ObjRelease(&s->filter);
    s->filter = static_cast<SchedFilterContextO*>(body);
    // The id travels as the panel's user data, which is how the job view's own requests come to
    // name the filter.
    GuiTreePanelSetUserData(s->jobView, s->filter->id);
    /* With the cookie of its last answer the scheduler would find nothing changed and keep the
       unfiltered rows: one behind, the refresh brings the filtered ones. */
    GuiTreePanelDecUpdateContext(s->jobView);
    GuiTreePanelRefreshNow(s->jobView);
}

/* ---- Views ---- */

const int32_t kComboViews[3] = {GUI_POLICY_VIEW_POLICIES, GUI_POLICY_VIEW_CLIENTS, GUI_POLICY_VIEW_DOMAIN};

// Common end of the menu, toolbar and combo callbacks. Choosing the current view again acts as a
// refresh on demand, while a new view drops the filter and refills the tree.
void SelectView(GuiPolicyMgmntScreen* s, int32_t kind) {
    if (s == nullptr || s->closing)
        return;
    if (kind == s->viewKind) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "View %ld chosen again, checking the tree now",
                    static_cast<long>(kind));
        // Without the cookie the check cannot be answered from the last state, so the scheduler
        // has to compare the tree itself.
        ObjRelease(&s->cookie);
        TreeCheck(s);
        return;
    }
    // Stored before the combo is touched. Should the selection below call ViewComboCB, it comes
    // back with the kind already current and takes the branch above, which leaves the combo alone.
    s->viewKind = kind;
    // The filter was made from a node of the old view, and the refill leaves no such selection
    // behind.
    DeleteFilter(s);
    GuiTreePanelFill(s->tree, kind, 1);
    for (int i = 0; i < 3; i++)
        if (kComboViews[i] == kind)
            GuiComboSelectItem(s->viewCombo, s->viewNames[i]);
}

void ViewDomainCB(Widget, XtPointer client, XtPointer) {
    SelectView(GuiPolicyMgmntScreenAt(IndexOf(client)), GUI_POLICY_VIEW_DOMAIN);
}

void ViewPolicyCB(Widget, XtPointer client, XtPointer) {
    SelectView(GuiPolicyMgmntScreenAt(IndexOf(client)), GUI_POLICY_VIEW_POLICIES);
}

void ViewClientCB(Widget, XtPointer client, XtPointer) {
    SelectView(GuiPolicyMgmntScreenAt(IndexOf(client)), GUI_POLICY_VIEW_CLIENTS);
}

void ViewComboCB(GuiComboT*, int32_t item, const char*, void* data) {
    // Combo items count from 1, the table from 0: item 3 reads kComboViews[2], the domain view.
    // Other positions are ignored.
    if (item >= 1 && item <= 3)
        SelectView(GuiPolicyMgmntScreenAt(IndexOf(data)), kComboViews[item - 1]);
}

void NewPolicyCB(Widget, XtPointer client, XtPointer) {
    if (GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(IndexOf(client)))
        GuiPolicyEditorOpen(s, nullptr, 1);
}

void EditPolicyCB(Widget, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(IndexOf(client));
    if (s == nullptr)
        return;
    // The editor asks for the same list through the same callback. This mark makes
    // GuiPolicyManProcessResults pass the reply to EditPolicyList instead of the editor.
    s->editRequested = 1;
    GuiPolicySend(s, GuiPolicyManProcessResults, kService, SCHED_GET_POLICY_LIST_REQUEST_MSG, nullptr, 1);
}

void ManageSetsCB(Widget, XtPointer client, XtPointer) {
    if (GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(IndexOf(client)))
        GuiPolicyManageSetsFromScreen(s);
}

// Moves the whole screen to another server: the filter is deleted on the old one, then the name is
// replaced, the cookie dropped and both panels told.
void ServerChangedCB(Widget, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(IndexOf(client));
    if (s == nullptr || s->closing)
        return;
    const char* server = GuiBasicScreenGetServerName(s->basic);
    if (server == nullptr)
        return;
    /* The filter lives on the old server: it goes before the panels move. */
    DeleteFilter(s);
    // GuiPolicySend reads s->server, so the name may be replaced only after the deletion has been
    // sent. The cookie goes next, because it describes the old server's tree.
    Free(&s->server);
    s->server = Copy(server);
    ObjRelease(&s->cookie);
    GuiTreePanelChangeServer(s->tree, s->server);
    GuiTreePanelChangeServer(s->jobView, s->server);
}

/* ---- Closing ---- */

void FreeRecord(GuiPolicyMgmntScreen* s) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Policy screen %ld leaves the list of policy screens",
                static_cast<long>(s->index));
    if (gScreens != nullptr)
        GuiIndexedListRemoveItem(gScreens, s->index);
    GuiBasicScreenDestroy(&s->basic);
    Free(&s->server);
    MemFree(&s);
}

void FinishLater(XtPointer data, XtIntervalId*) {
    // Gets the record itself and not its index, so it must still be allocated when the time-out
    // fires; nothing else may free it after Finish.
    auto* s = static_cast<GuiPolicyMgmntScreen*>(data);
    FreeRecord(s);
}

/* Finish - the record leaves the list and the frame goes; after the basic screen's own close
   steps, which still use it */
void Finish(GuiPolicyMgmntScreen* s) {
    // A delay of 0 still waits for the event loop, which is reached after the running callback has
    // returned. The caller must not use the record after Finish, since without a top-level widget
    // it is already freed.
    if (gTop != nullptr)
        XtAppAddTimeOut(XtWidgetToApplicationContext(gTop), 0, FinishLater, s);
    else
        FreeRecord(s);
}

// Can be called with no chooser open, as ShowClientPolicies and CloseCB do. The shell is cleared
// after it is destroyed because the callbacks take a null shell or switch to mean that the chooser
// is gone.
void DestroyClientPolicyChooser(GuiPolicyMgmntScreen* s) {
    if (s->chooserShell != nullptr)
        XtDestroyWidget(s->chooserShell);
    s->chooserShell = nullptr;
    GuiListSwitchDestroy(&s->chooserSwitch);
}

// First phase of the close. Timers stop before the panels they work on are destroyed, then the
// screen's objects go, and closing is set. With a filter at the scheduler the record waits for the
// reply to the deletion; otherwise it finishes here.
void CloseCB(Widget, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(IndexOf(client));
    if (s == nullptr || s->closing)
        return;
    GuiTreePanelStopTimer(s->jobView);
    // Switched off before the timer is removed, so an Arm reached during the rest of the close
    // sets no new one.
    s->refreshEnabled = 0;
    if (s->refreshTimer != 0)
        XtRemoveTimeOut(s->refreshTimer);
    s->refreshTimer = 0;
    GuiPolicyEditorDestroy(s);
    GuiTreePanelDestroy(&s->tree);
    GuiTreePanelDestroy(&s->jobView);
    GuiDestroyCombo(s->viewCombo);
    s->viewCombo = nullptr;
    ObjRelease(&s->policyList);
    ObjRelease(&s->selectedPolicies);
    ObjRelease(&s->unselectedPolicies);
    ObjRelease(&s->pendingUpdates);
    ObjRelease(&s->cookie);
    ObjRelease(&s->pluginType);
    for (char*& name : s->viewNames)
        Free(&name);
    /* The server's name goes with the record: the filter's deletion is still to be sent to it. */
    Free(&s->chooserClient);
    Free(&s->saveAsName);
    DestroyClientPolicyChooser(s);
    // From here on callbacks and replies turn this screen away, apart from the reply to the
    // filter's deletion, which has to get through to end the close.
    s->closing = 1;
    if (s->filter != nullptr && s->filter->id != nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Closing policy screen %ld after its filter is deleted",
                    static_cast<long>(s->index));
        DeleteFilter(s);
        // The record, its basic screen and its server name stay alive until
        // SCHED_DELETE_JOB_FILTERS_REPLY_MSG arrives and calls Finish.
        return;
    }
    ObjRelease(&s->filter);
    Finish(s);
}

/* ---- Building ---- */

void BuildContents(GuiPolicyMgmntScreen* s) {
    Widget pane = nullptr;
    GuiBasicScreenGetContentPane(&pane, s->basic);
    Widget comboPanel = XtVaCreateManagedWidget(
        "comboPanel", xmFormWidgetClass, pane, XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment,
        XmATTACH_FORM, XmNleftOffset, 94, XmNrightAttachment, XmATTACH_FORM, nullptr);
    s->viewCombo = GuiCreateComboAndWidgets(comboPanel, pane, Text("View", 4086));
    GuiAddComboCallback(s->viewCombo, ViewComboCB, IndexData(s->index));
    Widget treeList = XtVaCreateManagedWidget(
        "treelistform", xmFormWidgetClass, pane, XmNfractionBase, 3, XmNtopAttachment, XmATTACH_WIDGET,
        XmNtopWidget, comboPanel, XmNtopOffset, 5, XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment,
        XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNleftOffset, 5, XmNrightOffset, 5,
        XmNbottomOffset, 5, nullptr);
    // The form is divided into 3 parts by XmNfractionBase, and left and right are positions on
    // that scale: 0 to 1 gives the tree a third of the width, 1 to 3 gives the job view the other
    // two.
    auto frame = [&](const char* name, const char* formName, const char* title, int left, int right) {
        Widget f = XtVaCreateManagedWidget(
            name, xmFrameWidgetClass, treeList, XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment,
            XmATTACH_FORM, XmNleftAttachment, XmATTACH_POSITION, XmNleftPosition, left, XmNrightAttachment,
            XmATTACH_POSITION, XmNrightPosition, right, XmNleftOffset, 5, XmNrightOffset, 5, nullptr);
        XmString label = XmStringCreateLocalized(const_cast<char*>(title));
        XtVaCreateManagedWidget("frameTitle", xmLabelWidgetClass, f, XmNchildType, XmFRAME_TITLE_CHILD,
                                XmNlabelString, label, nullptr);
        // The label widget keeps its own copy of a compound string, as Motif does for
        // XmNlabelString, so this one can be freed at once.
        XmStringFree(label);
        return XtVaCreateManagedWidget(formName, xmFormWidgetClass, f, XmNwidth, 200, XmNheight, 300,
                                       nullptr);
    };
    Widget treeForm = frame("treeframe", "treeForm", Text("Policies", 4087), 0, 1);
    Widget wizzyForm = frame("wizzyframe", "wizzyForm", Text("Details", 4088), 1, 3);

    GuiPolicyEditorCreate(s);

    s->tree = GuiTreePanelCreate(treeForm, GUI_POLICY_VIEW_DOMAIN, IndexData(s->index), s->server,
                                 GuiBasicScreenGetShell(s->basic), BusyOf(s), guipolicy::GuiDoOwnAction, 0,
                                 "Policy Tree", nullptr);
    GuiTreePanelAddSelectionCallback(s->tree, FilterOnSelection, IndexData(s->index));
    GuiTreePanelSetNoTicks(s->tree);

    // Defaults in milliseconds, five seconds each, set before the configured rates are asked for,
    // so they stand where the getters leave the value alone.
    s->jobViewInterval = 5000;
    s->treeInterval = 5000;
    GuiGetJobsRefreshRate(&s->jobViewInterval);
    GuiGetPolicyTreeRefreshRate(&s->treeInterval);
    s->refreshEnabled = 1;
    GuiTreePanelFill(s->tree, s->viewKind, 1);
    // The first cookie check waits only for the event loop. With refreshEnabled still 0 this call
    // would set no timer, so the flag has to be set above it.
    Arm(s, 0);

    // The scoped list is released when the function ends, after the panel has been created with
    // it. If it or the criterion cannot be made, the job view is still created, without that
    // order.
    ScopedObject<ListO> sort(ListNewFromPool(0, MemGetDefaultPoolId()));
    SortCriterionO* criterion = nullptr;
    if (sort.p != nullptr && ObjCreate(&criterion, SortCriterionO, SORT_CRITERION_MAGIC,
                                       SORT_CRITERION_FORMAT, MemGetDefaultPoolId())) {
        criterion->kind = 1;
        criterion->column = 4;
        // Zero asks for descending order on column 4, so the highest values come first.
        criterion->ascending = 0;
        ListAddLastItem(sort.p, criterion);
        ObjRelease(&criterion);
    }
    s->jobView = GuiTreePanelCreateAsList(
        wizzyForm, s->jobViewKind, IndexData(s->index), s->server, GuiBasicScreenGetShell(s->basic),
        BusyOf(s), guipolicy::GuiDoOwnAction, 0, "Policy Job View", nullptr, 1, sort.p, 0);
    char* home = nullptr;
    // The plain name is the fallback when no home directory is found. With a home of /home/op the
    // result is /home/op/gui/policy.jobs.
    std::string columns = "policy.jobs";
    if (PathGetHomeDir(&home) && home != nullptr)
        columns = std::string(home) + "/gui/policy.jobs";
    MemFree(&home);
    GuiTreePanelHideColumns(s->jobView, columns.c_str());
    // The job view has a timer of its own inside the panel, apart from the tree's cycle. CloseCB
    // stops it with GuiTreePanelStopTimer and not through refreshTimer.
    GuiTreePanelFillAndStartTimer(s->jobView, s->jobViewKind, 1, 1, s->jobViewInterval);
}

/* ToolbarIcon - a small picture of the screen's own for each view button */
char** Icon(int which) {
    static const char* kIcons[4][8] = {
        {"16 16 2 1", "  c None", ". c #204080", "                ", "  ............  ", "  .          .  ",
         "  ............  ", "                "},
        {"16 16 2 1", "  c None", ". c #208040", "                ", "  ..........    ", "  ..........    ",
         "  ..........    ", "                "},
        {"16 16 2 1", "  c None", ". c #804020", "                ", "    ......      ", "   ........     ",
         "    ......      ", "                "},
        {"16 16 2 1", "  c None", ". c #000000", "       ..       ", "       ..       ", "  ............  ",
         "       ..       ", "       ..       "},
    };
    /* An XPM needs all its rows: the five given rows stand for the sixteen. */
    static const char* kFull[4][19];
    // The table is filled on the first call and reused by later screens. It is static because the
    // returned pointers must stay valid after the call.
    static bool made = false;
    if (!made) {
        for (int i = 0; i < 4; i++) {
            kFull[i][0] = kIcons[i][0];
            kFull[i][1] = kIcons[i][1];
            kFull[i][2] = kIcons[i][2];
            // Three header lines, the sizes and two colours, come before the pixels, so 3 + 16
            // gives the 19 entries. The given rows repeat: r = 4 takes the fifth, r = 5 the first
            // again, and r = 15 once more the first.
            for (int r = 0; r < 16; r++)
                kFull[i][3 + r] = kIcons[i][3 + (r % 5)];
        }
        made = true;
    }
    return const_cast<char**>(kFull[which]);
}

// Fits the standard basic screen to policies: menus, toolbar, contents, then the starting state.
// False means that the tree, the job view or the editor is missing; the caller then undoes what
// was built, including a timer already armed.
bool InitScreen(GuiPolicyMgmntScreen* s) {
    GuiBasicScreenT* b = s->basic;
    const XtPointer data = IndexData(s->index);
    s->viewItems[0] = GuiBasicScreenAddViewMenuItem(b, Text("By Domain", 4089), ViewDomainCB,
                                                    Text("View policies by Domain", 4090));
    s->viewItems[1] = GuiBasicScreenAddViewMenuItem(b, Text("By Policy", 4091), ViewPolicyCB,
                                                    Text("View policies by name", 4092));
    s->viewItems[2] = GuiBasicScreenAddViewMenuItem(b, Text("By Client", 4093), ViewClientCB,
                                                    Text("View policies by Client", 4094));
    GuiBasicScreenSetServerCallback(b, ServerChangedCB);
    // The standard New, Load, Save and Run slots are reused for the three views and for a new
    // policy. The loop below gives their buttons icons 0 to 3 in that same order.
    GuiBasicScreenAddNewCallback(b, ViewDomainCB, Text("Domain view", 4095));
    GuiBasicScreenAddLoadCallback(b, ViewPolicyCB, Text("Policy view", 4096));
    GuiBasicScreenAddSaveCallback(b, ViewClientCB, Text("Client view", 4097));
    GuiBasicScreenAddRunCallback(b, NewPolicyCB, Text("New policy", 4098));
    for (int i = 0; i < 4; i++)
        GuiBasicScreenSetButtonIcon(b, i, Icon(i));
    GuiBasicScreenRedrawToolbar(b);
    // The matching File menu entries would carry the wrong meaning here, so they are taken out;
    // the views are reached through the View menu and new policies through an entry added below.
    GuiBasicScreenModifyNewMenuItem(b, eGuiWidgetRemove);
    GuiBasicScreenModifyLoadMenuItem(b, eGuiWidgetRemove);
    GuiBasicScreenRemoveSaveCallbacks(b);
    GuiBasicScreenAddSaveCallback(b, ViewClientCB, Text("Client view", 4097));
    GuiBasicScreenModifyAcceptMenu(b, eGuiWidgetRemove);
    GuiBasicScreenAddFileMenuItem(b, Text("NewPolicy", 4099), NewPolicyCB, Text("Create new Policy", 4100));
    GuiBasicScreenModifySaveMenuItem(b, eGuiWidgetRemove);
    GuiBasicScreenAddEditMenuItem(b, Text("Edit Policy", 4101), EditPolicyCB,
                                  Text("Edit existing policy", 4102));
    GuiBasicScreenAddEditMenuItem(b, Text("Manage Sets", 4103), ManageSetsCB, Text("Manage sets", 4104));
    GuiBasicScreenSetCloseCallback(b, CloseCB);
    GuiBasicScreenModifyJobTitle(b, eGuiWidgetHide);
    (void)data;

    // Copies owned by the screen and freed in CloseCB. They are made before BuildContents creates
    // the combo, because SelectView needs them to mark the current entry.
    s->viewNames[0] = Copy(Text("By Policy", 4091));
    s->viewNames[1] = Copy(Text("By Client", 4093));
    s->viewNames[2] = Copy(Text("By Domain", 4089));
    BuildContents(s);
    const char* names[3] = {s->viewNames[0], s->viewNames[1], s->viewNames[2]};
    GuiReplaceComboList(s->viewCombo, names, 3, 0);
    // By Domain, matching the view kind a new screen starts with, so the combo and the tree agree
    // from the beginning.
    GuiComboSelectItem(s->viewCombo, s->viewNames[2]);
    s->policyList = ListNewFromPool(0, MemGetDefaultPoolId());
    s->pendingUpdates = ListNewFromPool(0, MemGetDefaultPoolId());
    s->closing = 0;
    s->setManagerOpen = 0;
    s->setManagerSlot = -1;
    // Points at the locale's own text, unlike the copied view names, and so is not freed with the
    // screen.
    s->allText = Text("All", 4105);
    return s->tree != nullptr && s->jobView != nullptr && s->editor != nullptr;
}

/* ---- Tree actions ---- */

/* ActionNode - the first selected node of an action's request, its data and path */
struct ActionNode {
    // The members are borrowed from the request without taking references. They are good while the
    // request is, so what is needed after a server round trip has to be copied, as ClientPolicies
    // does with the name.
    TreeNodeO* node = nullptr;
    GuiTreeDataO* data = nullptr;
    ListO* path = nullptr;
    void* object = nullptr;
    const char* name = nullptr;
};

// Collects what an action needs from wherever the request holds it. Data in the request's body is
// preferred, the tree node's own is the fallback, and a null request gives a result with null
// members.
ActionNode NodeOf(GuiAsyncRequestO* request) {
    ActionNode a;
    if (request == nullptr)
        return a;
    if (ObjCheckType(request->context2, TREENODE_MAGIC))
        a.node = static_cast<TreeNodeO*>(request->context2);
    if (ObjCheckType(request->body, DBPLG_GET_METHODS_MAGIC) ||
        ObjCheckType(request->body, DBPLG_GET_DEFAULT_METHOD_MAGIC)) {
        // Both accepted body types are read through one struct, which requires nodes to sit at the
        // same place in each. Only the first selected node is looked at, even when several are
        // selected.
        ListO* nodes = static_cast<DbplgGetMethodsO*>(request->body)->nodes;
        if (ObjCheckType(nodes, LIST_MAGIC) && nodes->first != nullptr &&
            ObjCheckType(nodes->first->item, GUI_SELECTED_NODE_INFO_MAGIC)) {
            auto* info = static_cast<GuiSelectedNodeInfoO*>(nodes->first->item);
            a.data = ObjCheckType(info->data, GUI_TREE_DATA_MAGIC) ? info->data : nullptr;
            a.path = ObjCheckType(info->path, LIST_MAGIC) ? info->path : nullptr;
        }
    }
    if (a.data == nullptr && a.node != nullptr && ObjCheckType(a.node->object, GUI_TREE_DATA_MAGIC))
        a.data = static_cast<GuiTreeDataO*>(a.node->object);
    if (a.data != nullptr) {
        a.object = a.data->object2;
        a.name = GuiGetNodeRealName(a.data);
    }
    return a;
}

/* PathClient - the client component of a node's path, or null */
const char* PathClient(const ActionNode& a) {
    // The path that came with the request is searched first. The tree's ancestors are the second
    // source, used when there is no path or it names no client.
    ListNodeO* found = nullptr;
    if (a.path != nullptr &&
        ListSearch(a.path, GuiFindComponent,
                   reinterpret_cast<void*>(static_cast<intptr_t>(GUI_POLNODE_CLIENT)), &found) == 1 &&
        found != nullptr)
        return static_cast<PathComponentO*>(found->item)->name;
    if (TreeNodeO* client = Ancestor(a.node, GUI_POLNODE_CLIENT))
        return NodeName(client);
    return nullptr;
}

// Gives the typed comparison the signature ListSearch expects; a result of 1 marks the match.
int32_t FindRealJob(void* client, void* item) {
    return GuiFindPoliciesRealJob(static_cast<const char*>(client), item);
}

/* RealJobOf - the real job of a policy job for the node's client, -1 when none */
int32_t RealJobOf(const ActionNode& a) {
    const char* client = PathClient(a);
    auto* quasi = static_cast<SchedQuasiJobO*>(a.object);
    ListNodeO* found = nullptr;
    if (client == nullptr || !ObjCheckType(quasi->made, LIST_MAGIC) ||
        ListSearch(quasi->made, FindRealJob, const_cast<char*>(client), &found) != 1 || found == nullptr)
        return -1;
    return static_cast<SchedPolicyJobO*>(found->item)->jobId;
}

/* The screen's dialog kind, refusals and report failures */
const gsched::Texts kTexts = {
    GUI_DIALOG_WARNING,
    {"Permission denied - 'View backup jobs' privilege required", 4149},
    {"Permission denied - 'View restore jobs' privilege required", 4150},
    {"Failed to run reporting job. The returned error was : \n\n", 4147},
    {"Failed to generate output for the report. \t\t\t\t\t\t The returned error string was: \n\n", 4148},
    "",
};

void Privileged(int32_t index, int32_t allowed, const char* privilege, void* data) {
    // The scoped object takes over the job details handed along with the check, so they are
    // released on each return, also when the screen has gone in the meantime.
    ScopedObject<LoadJobDetailsO> job(static_cast<LoadJobDetailsO*>(data));
    GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(index);
    if (s == nullptr || !ObjCheckType(job.p, LOAD_JOB_DETAILS_MAGIC))
        return;
    gsched::OpenAllowedJob(job.p, allowed, privilege, ShellOf(s), BusyOf(s), kTexts,
                           GuiOpenRestoreScreenForJob);
}

// Nothing opens here: the answer about the privilege comes to Privileged later, which finds the
// screen again by its index.
void CheckThenOpen(GuiPolicyMgmntScreen* s, const char* privilege, int32_t jobId) {
    gsched::CheckThenOpen(s->index, s->server, privilege, jobId, Privileged, GuiBasicScreenGetShell(s->basic),
                          BusyOf(s));
}

/* OpenJob - actions 8 and 9: a row after the privilege check, a regular job or a policy
   job's real job at once */
void OpenJob(GuiPolicyMgmntScreen* s, const ActionNode& a, int32_t action) {
    if (ObjCheckType(a.object, GUI_SCHED_ROW_MAGIC)) {
        // For a row the action picks the privilege: 8 asks for the backup one, 9 for the restore
        // one. The two branches below do not look at the action and open the backup screen.
        CheckThenOpen(s, action == 8 ? "VIEW_BACKUP_JOBS" : "VIEW_RESTORE_JOBS",
                      static_cast<GuiSchedRowO*>(a.object)->jobId);
    } else if (ObjCheckType(a.object, JOB_RECORD_MAGIC)) {
        GuiOpenBackupScreenForJob(static_cast<JobRecordO*>(a.object)->jobId, s->server);
    } else if (ObjCheckType(a.object, SCHED_QUASI_JOB_MAGIC)) {
        const int32_t job = RealJobOf(a);
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Policy job '%s' of client '%s': real job %ld",
                    a.name ? a.name : "", PathClient(a) ? PathClient(a) : "(none)", static_cast<long>(job));
        // A result of -1 means the policy has made no job for this client yet, so there is nothing
        // to open. Job number 0 counts as valid.
        if (job >= 0)
            GuiOpenBackupScreenForJob(job, s->server);
    }
}

// One job number for the three kinds of object an action can meet, or -1 for other nodes, a null
// object included. Callers test for 0 and above.
int32_t JobIdOf(const ActionNode& a) {
    if (ObjCheckType(a.object, GUI_SCHED_ROW_MAGIC))
        return static_cast<GuiSchedRowO*>(a.object)->jobId;
    if (ObjCheckType(a.object, JOB_RECORD_MAGIC))
        return static_cast<JobRecordO*>(a.object)->jobId;
    if (ObjCheckType(a.object, SCHED_QUASI_JOB_MAGIC))
        return RealJobOf(a);
    return -1;
}

void FetchPolicy(GuiPolicyMgmntScreen* s, const ActionNode& a, int32_t action) {
    if (a.name == nullptr)
        return;
    // The policy arrives later, and the reply does not tell what it was wanted for. The action
    // kept here decides it in GuiPolicyManOwnActionResults: 37 goes on to the clients, 55 to the
    // events.
    s->editor->pendingAction = action;
    ObjStringO* name = ObjStringNew(a.name);
    GuiPolicySend(s, GuiPolicyManOwnActionResults, kService, SCHED_GET_POLICY_REQUEST_MSG, name, 1);
    ObjRelease(&name);
}

void ClientPolicies(GuiPolicyMgmntScreen* s, const ActionNode& a) {
    Free(&s->chooserClient);
    // The name belongs to the node and the list arrives after the request has ended, so the screen
    // keeps a copy. ShowClientPolicies does nothing when it is null.
    s->chooserClient = Copy(a.name);
    // The same message as for Edit Policy, but with the other callback: the list then reaches
    // ShowClientPolicies and not the editor.
    GuiPolicySend(s, GuiPolicyManOwnActionResults, kService, SCHED_GET_POLICY_LIST_REQUEST_MSG, nullptr, 1);
}

// Sorts the methods by number. Each case checks the type of object it needs, so a method called on
// an unsuitable node does nothing; numbers without a case are traced and ignored.
void DoAction(GuiPolicyMgmntScreen* s, GuiAsyncRequestO* request, PitMethodO* method) {
    ActionNode a = NodeOf(request);
    const int32_t action = method->methodId;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Policy screen action %ld on '%s'", static_cast<long>(action),
                a.name != nullptr ? a.name : "");
    switch (action) {
    case 8:
    case 9:
        OpenJob(s, a, action);
        break;
    case 11:
        // Rows, regular jobs and policy jobs all end in one number here, and a policy job without
        // a real job is left out by the test.
        if (int32_t job = JobIdOf(a); job >= 0)
            GuiOpenLogScreenForJob(job, nullptr, s->server);
        break;
    case 16:
        if (a.data != nullptr)
            GuiRequestJobProgress(s->server, a.data, s->index, GuiPolicyManProcessResults);
        break;
    case 20:
        // Needs a row with a session, because it opens the log of that one session, whereas action
        // 11 passes null and names only the job.
        if (ObjCheckType(a.object, GUI_SCHED_ROW_MAGIC) &&
            static_cast<GuiSchedRowO*>(a.object)->sessionId != nullptr) {
            auto* row = static_cast<GuiSchedRowO*>(a.object);
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Request logs for session %s", "of the row");
            GuiOpenLogScreenForJob(row->jobId, row->sessionId, s->server);
        }
        break;
    case 35:
        // On the Regular Jobs folder a new item is a job, so the backup screen opens; on other
        // nodes it is a new policy in the editor.
        if (a.name != nullptr && StrCompare(a.name, Text("Regular Jobs", 4151)) == 0)
            GuiOpenBackupScreen(nullptr, reinterpret_cast<XtPointer>(1), nullptr);
        else
            GuiPolicyEditorOpen(s, nullptr, 1);
        break;
    case 37:
    case 55:
        FetchPolicy(s, a, action);
        break;
    case 38:
        // The policy comes straight from the node, without a request to the scheduler as in
        // FetchPolicy.
        if (ObjCheckType(a.object, SCHED_POLICY_MAGIC))
            GuiPolicyEditorOpen(s, static_cast<SchedPolicyO*>(a.object), 1);
        break;
    case 39:
        ClientPolicies(s, a);
        break;
    case 46:
    case 50:
    case 52:
    case 54:
        /* a report job row of the policy job view: its editor, a run now, or a past run's output */
        if (ObjCheckType(a.object, GUI_SCHED_ROW_MAGIC))
            GuiReportJobRowAction(s->index, s->server, static_cast<GuiSchedRowO*>(a.object), action,
                                  ShellOf(s), BusyOf(s), GuiPolicyManOwnActionResults);
        break;
    case 51:
        GuiPolicyManageSetsFromScreen(s);
        break;
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Action %ld is not carried out here", static_cast<long>(action));
        break;
    }
}

/* ---- The client policies chooser ---- */

ObjStringO* PolicyName(ListNodeO* node) {
    if (node == nullptr || !ObjCheckType(node->item, SCHED_POLICY_MAGIC))
        return nullptr;
    return ObjStringNew(static_cast<SchedPolicyO*>(node->item)->name);
}

int32_t FindClient(void* name, void* item) {
    return GuiFindClient(static_cast<const char*>(name), item);
}

// Tells whether a policy covers a client and, through at, where its entry sits, for
// ClientPoliciesOk to remove. at is set to null when no entry matches or the policy has no client
// list.
bool HoldsClient(SchedPolicyO* policy, const char* client, ListNodeO** at = nullptr) {
    ListNodeO* found = nullptr;
    bool held = ObjCheckType(policy->clients, LIST_MAGIC) &&
                ListSearch(policy->clients, FindClient, const_cast<char*>(client), &found) == 1 &&
                found != nullptr;
    if (at != nullptr)
        *at = found;
    return held;
}

void ChooserGone(GuiPolicyMgmntScreen* s) {
    if (s->chooserShell != nullptr)
        XtPopdown(s->chooserShell);
    DestroyClientPolicyChooser(s);
    // Takes back the busy state set in ShowClientPolicies, so this must run once for each chooser
    // shown. Both buttons check that the chooser exists before they get here.
    GuiUnbusyWindow(ShellOf(s), BusyOf(s));
}

// Turns the two lists into changes: if client X is in P1 and P2, and the user drops P2 and adds
// P3, then P1 is skipped, P3 gains an entry and P2 loses one. pendingUpdates becomes [P3, P2], and
// the run sends just those.
void ClientPoliciesOk(Widget, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(IndexOf(client));
    if (s == nullptr || s->chooserSwitch == nullptr)
        return;
    // Writes the user's moves back to selectedPolicies and unselectedPolicies, whose addresses the
    // switch was given. Without it the loops would see the lists as they were at opening.
    GuiListSwitchSaveLists(s->chooserSwitch);
    ObjRelease(&s->pendingUpdates);
    s->pendingUpdates = ListNewFromPool(0, MemGetDefaultPoolId());
    for (ListNodeO* n = s->selectedPolicies != nullptr ? s->selectedPolicies->first : nullptr; n != nullptr;
         n = n->next) {
        auto* policy = static_cast<SchedPolicyO*>(n->item);
        // A policy that already holds the client needs no update. Skipping it also prevents a
        // second entry for the same client.
        if (!ObjCheckType(policy, SCHED_POLICY_MAGIC) || HoldsClient(policy, s->chooserClient))
            continue;
        SchedPolicyClientO* entry = nullptr;
        if (!ObjCreate(&entry, SchedPolicyClientO, SCHED_POLICY_CLIENT_MAGIC, SCHED_POLICY_CLIENT_FORMAT,
                       MemGetDefaultPoolId()))
            continue;
        entry->name = Copy(s->chooserClient);
        entry->status = SCHED_POLICY_OK;
        // A policy without clients may come with no list at all, so one is made before the entry
        // is added.
        if (policy->clients == nullptr)
            policy->clients = ListNewFromPool(SCHED_POLICY_CLIENT_MAGIC, MemGetDefaultPoolId());
        ListAddLastItem(policy->clients, entry);
        ObjRelease(&entry);
        ListAddLastItem(s->pendingUpdates, policy);
    }
    for (ListNodeO* n = s->unselectedPolicies != nullptr ? s->unselectedPolicies->first : nullptr;
         n != nullptr; n = n->next) {
        auto* policy = static_cast<SchedPolicyO*>(n->item);
        ListNodeO* at = nullptr;
        if (!ObjCheckType(policy, SCHED_POLICY_MAGIC) || !HoldsClient(policy, s->chooserClient, &at))
            continue;
        // Uses the position HoldsClient found in the policy's own client list; the list of
        // policies walked by this loop is not altered.
        ListRemoveItem(at);
        ListAddLastItem(s->pendingUpdates, policy);
    }
    // Set for two or more updates, before the run begins, because the run and its replies can
    // consult it. allSucceeded likewise starts at 1 for a new run.
    s->severalPolicies = s->pendingUpdates != nullptr && s->pendingUpdates->count > 1 ? 1 : 0;
    s->allSucceeded = 1;
    GuiPolicyApplyClientsRun(s, nullptr);
    // Comes after the run has started: the run works from pendingUpdates on the screen and does
    // not need the dialog.
    ChooserGone(s);
}

void ClientPoliciesCancel(Widget, XtPointer client, XtPointer) {
    GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(IndexOf(client));
    if (s != nullptr && s->chooserShell != nullptr)
        ChooserGone(s);
}

// Splits the received policies into those that hold the client and those that do not, and shows
// them as the two sides of a list switch. An empty or foreign body, or a missing client name,
// opens nothing.
void ShowClientPolicies(GuiPolicyMgmntScreen* s, void* body) {
    if (!ObjCheckType(body, LIST_MAGIC) || static_cast<ListO*>(body)->count == 0 ||
        s->chooserClient == nullptr)
        return;
    ObjRelease(&s->selectedPolicies);
    ObjRelease(&s->unselectedPolicies);
    s->selectedPolicies = ListNewFromPool(0, MemGetDefaultPoolId());
    s->unselectedPolicies = ListNewFromPool(0, MemGetDefaultPoolId());
    for (ListNodeO* n = static_cast<ListO*>(body)->first; n != nullptr; n = n->next) {
        auto* policy = static_cast<SchedPolicyO*>(n->item);
        if (!ObjCheckType(policy, SCHED_POLICY_MAGIC))
            continue;
        ListAddLastItem(HoldsClient(policy, s->chooserClient) ? s->selectedPolicies : s->unselectedPolicies,
                        policy);
    }
    // An earlier chooser is removed before the new one is made, as its shell and switch would be
    // overwritten and lost.
    DestroyClientPolicyChooser(s);
    const std::string line = std::string(Text("Client: ", 4145)) + s->chooserClient;
    GuiPolicyMakeChooser(s, ShellOf(s), Text("Halvoren Client Policies Manager", 4144), line.c_str(),
                         Text("Selected", 4142), Text("Available", 4143), &s->chooserShell, &s->chooserSwitch,
                         ClientPoliciesOk, ClientPoliciesCancel);
    GuiListSwitchSetStringExtractor(s->chooserSwitch, PolicyName);
    // Passes the addresses of the lists, not the lists, so that saving can put changed ones in
    // their place. The extractor is set first because the switch shows policies by the names it
    // makes.
    GuiListSwitchSetLists(s->chooserSwitch, &s->selectedPolicies, &s->unselectedPolicies);
    // XtGrabNone does not hold back events to other windows, so the screen is made busy while the
    // chooser is up; ChooserGone ends it.
    GuiBusyWindow(ShellOf(s), BusyOf(s));
    XtPopup(s->chooserShell, XtGrabNone);
    GuiListSwitchDisplay(s->chooserSwitch);
}

/* ---- Edit Policy ---- */

void EditChosen(void* client, void* item, ListO*) {
    GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(IndexOf(client));
    if (s != nullptr && ObjCheckType(item, SCHED_POLICY_MAGIC))
        GuiPolicyEditorOpen(s, static_cast<SchedPolicyO*>(item), 1);
}

void EditPolicyList(GuiPolicyMgmntScreen* s, void* body) {
    // Cleared before anything else, also for a reply that cannot be used, so that the next policy
    // list goes to the editor again.
    s->editRequested = 0;
    // A reply without a body opens the editor for a new policy, while an empty list, or a body of
    // another type, does nothing.
    if (body == nullptr) {
        GuiPolicyEditorOpen(s, nullptr, 1);
        return;
    }
    if (!ObjCheckType(body, LIST_MAGIC) || static_cast<ListO*>(body)->count == 0)
        return;
    GuiDisplayStringChooser(ShellOf(s), BusyOf(s), IndexData(s->index), Text("Load policy", 4109),
                            static_cast<ListO*>(body), PolicyName, EditChosen, 0);
}

/* ---- Report replies of the own actions ---- */

void ReportReply(GuiPolicyMgmntScreen* s, int32_t type, void* body) {
    gsched::ShowReportReply(type, body, ShellOf(s), BusyOf(s), kTexts);
}

} // namespace

extern "C" {

/* GuiInitPolicyMgmnt - keeps the top-level widget */
void GuiInitPolicyMgmnt(Widget top) {
    gTop = top;
}

Widget GuiPolicyTopWidget(void) {
    return gTop;
}

// The one way from an index to a screen. It returns null before the first screen exists and for 0
// or negative numbers, so callers need only the null test.
GuiPolicyMgmntScreen* GuiPolicyMgmntScreenAt(int32_t index) {
    return gScreens != nullptr && index > 0
               ? static_cast<GuiPolicyMgmntScreen*>(GuiIndexedListGetItem(gScreens, index))
               : nullptr;
}

/* GuiPolicySend - one request of a screen to a service on its server */
int32_t GuiPolicySend(GuiPolicyMgmntScreen* s, GuiAsyncCallbackT callback, const char* service, int32_t type,
                      void* body, int32_t busy) {
    // Without a server name there is nowhere to send to. The 0 returned also tells the refresh
    // steps that no reply will come and that they must arm the timer themselves.
    if (s == nullptr || s->server == nullptr)
        return 0;
    // The reply brings this object back, and its handler finds the screen through the index in it.
    // The body stays the caller's, who releases it after the call.
    ScopedObject<ObjIntegerO> context(ObjIntegerNew(s->index));
    // With busy set, the shell and its counter go along and the final reply has to end the busy
    // state. Without it both are null, and the handler must leave the counter alone, as it does
    // for the cookie check.
    return GuiSendAsyncRequest(body, s->server, callback, context.p, service, type,
                               busy ? GuiBasicScreenGetShell(s->basic) : nullptr, busy ? BusyOf(s) : nullptr);
}

/* GuiOpenPolicyMgmntScreen - one more policy management screen */
void GuiOpenPolicyMgmntScreen(Widget, XtPointer, XtPointer) {
    if (gScreens == nullptr) {
        gScreens = GuiIndexedListCreate();
        if (gScreens == nullptr) {
            ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to create the list of policy screens");
            return;
        }
        GuiIndexedListSetCapacity(gScreens, GUI_POLICY_SCREENS);
    }
    auto* s = static_cast<GuiPolicyMgmntScreen*>(
        MemAllocateFromPool(static_cast<int64_t>(sizeof(GuiPolicyMgmntScreen)), MemGetDefaultPoolId()));
    auto* editor = static_cast<GuiPolicyEditor*>(
        MemAllocateFromPool(static_cast<int64_t>(sizeof(GuiPolicyEditor)), MemGetDefaultPoolId()));
    // Both blocks are allocated before either is used, so one test covers them, and the one that
    // did succeed is given back here.
    if (s == nullptr || editor == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to allocate a policy screen");
        MemFree(&s);
        MemFree(&editor);
        return;
    }
    // Zeroed memory makes each pointer null and each timer id 0. The cleanup below and InitScreen
    // rely on that for parts that were not built.
    std::memset(s, 0, sizeof *s);
    std::memset(editor, 0, sizeof *editor);
    s->editor = editor;
    s->viewKind = GUI_POLICY_VIEW_DOMAIN;
    s->jobViewKind = GUI_POLICY_JOB_VIEW;
    s->setManagerSlot = -1;
    s->index = GuiIndexedListAddItem(gScreens, s);
    // The list has a fixed capacity of GUI_POLICY_SCREENS. When it gives no index, the user is
    // told and the record is dropped before any window exists.
    if (s->index <= 0) {
        Bell();
        GuiDisplayDialogBox(GUI_DIALOG_WARNING, gTop, Text("Too many policy management screens open", 4085),
                            nullptr);
        MemFree(&s->editor);
        MemFree(&s);
        return;
    }
    s->basic = GuiBasicScreenCreateWithHelp(gTop, IndexData(s->index),
                                            Text("Halvoren Policy Management", 4084), kHelpPage);
    if (s->basic == nullptr) {
        GuiIndexedListRemoveItem(gScreens, s->index);
        MemFree(&s->editor);
        MemFree(&s);
        return;
    }
    // The server list is refreshed before the name is read from it, because the panels built in
    // InitScreen start on that server.
    GuiBasicScreenRefreshServers(s->basic);
    s->server = Copy(GuiBasicScreenGetServerName(s->basic));
    if (!InitScreen(s)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to initialise the policy screen");
        // Building may already have armed the timer and created some parts. Refresh is stopped
        // first, then the parts go, and the record last, after its index has left the list.
        s->refreshEnabled = 0;
        if (s->refreshTimer != 0)
            XtRemoveTimeOut(s->refreshTimer);
        GuiPolicyEditorDestroy(s);
        GuiTreePanelDestroy(&s->tree);
        GuiTreePanelDestroy(&s->jobView);
        GuiIndexedListRemoveItem(gScreens, s->index);
        GuiBasicScreenDestroy(&s->basic);
        Free(&s->server);
        MemFree(&s->editor);
        MemFree(&s);
        return;
    }
    GuiBasicScreenDisplay(s->basic);
}

/* GuiCloseAllPolicyMgmntScreens - every open screen closed through its close callback */
void GuiCloseAllPolicyMgmntScreens(void) {
    if (gScreens == nullptr)
        return;
    const int32_t count = GuiIndexedListGetCount(gScreens);
    for (int32_t i = 1; i <= count; i++)
        if (GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(i))
            if (!s->closing)
                GuiBasicScreenClose(s->basic, 1);
}

/* GuiPolicyManProcessResults - the replies of the screen's and the editor's requests */
void GuiPolicyManProcessResults(GuiAsyncReturnO* reply) {
    if (reply == nullptr || reply->request == nullptr)
        return;
    const bool final = GuiCheckFinalReply(reply->type, reply->jobNumber) == 1;
    GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(gsk::RequestIndex(reply->request));
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got null screen in GuiPolicyManProcessResults");
        return;
    }
    // Requests sent busy give the screen back on their final reply, not on an intermediate one.
    // The cases may change this where the request did not raise the counter.
    bool unbusy = final;
    switch (reply->type) {
    case SCHED_REFRESH_COOKIE_CHECK_REPLY_MSG:
        // The cookie check is sent without the busy state. Lowering the counter for it would take
        // away the busy state of some other request still under way.
        unbusy = false;
        if (!s->closing)
            CookieReply(s, reply->body);
        break;
    case SCHED_POLICY_CHECK_TREE_REPLY_MSG:
        if (!s->closing)
            TreeCheckReply(s, reply->body);
        break;
    case SCHED_APPLY_POLICY_FILTER_REPLY_MSG:
        if (!s->closing)
            FilterReply(s, reply->body);
        break;
    case SCHED_DELETE_JOB_FILTERS_REPLY_MSG:
        if (s->closing) {
            Finish(s);
            // The record is on its way out or already freed, so the handler must leave without
            // reaching the test below.
            return;
        }
        /* The deletion was sent busy (a view or server change): its answer gives the screen
           back, or it would stay busy for good. */
        break;
    case SCHED_GET_POLICY_LIST_REPLY_MSG:
        if (s->closing)
            break;
        // The one list reply serves two askers: the mark set by EditPolicyCB leads to the chooser,
        // and otherwise the list is for the editor.
        if (s->editRequested)
            EditPolicyList(s, reply->body);
        else
            GuiPolicyEditorReply(s, reply);
        break;
    case SCHED_GET_SET_LIST_REPLY_MSG:
    case SCHED_SAVE_POLICY_REPLY_MSG:
    case SCHED_SET_POLICY_EVENTS_REPLY_MSG:
    case SCHED_POLICY_CUSTOMISED_REPLY_MSG:
    case CORE_PLG_CLIENT_LIST_MSG:
    case AUD_GET_EVENT_LIST_RESPONSE_MSG:
        if (!s->closing)
            GuiPolicyEditorReply(s, reply);
        break;
    default:
        if (!s->closing)
            GuiHandlePluginReply(reply, ShellOf(s), BusyOf(s));
        break;
    }
    if (unbusy && !s->closing && s->basic != nullptr)
        GuiUnbusyWindow(ShellOf(s), BusyOf(s));
}

/* GuiPolicyManOwnActionResults - the replies of the tree actions and the apply-clients run */
void GuiPolicyManOwnActionResults(GuiAsyncReturnO* reply) {
    if (reply == nullptr || reply->request == nullptr)
        return;
    const bool final = GuiCheckFinalReply(reply->type, reply->jobNumber) == 1;
    GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(gsk::RequestIndex(reply->request));
    if (s == nullptr || s->closing) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Unable to process own action results, null screen");
        return;
    }
    switch (reply->type) {
    case SCHED_GET_POLICY_REPLY_MSG:
        if (ObjCheckType(reply->body, SCHED_POLICY_MAGIC)) {
            GuiPolicyEditor* e = s->editor;
            SchedPolicyO* policy = nullptr;
            // The editor works on a copy, not on the object inside the reply. Its former policy is
            // released only after the copy has succeeded, so a failure leaves the editor as it
            // was.
            if (ObjDuplicate(reinterpret_cast<void**>(&policy), reply->body) == 1) {
                ObjRelease(&e->policy);
                e->policy = policy;
                e->ownWindow = 0;
                // Takes up the action FetchPolicy stored. Other values just leave the policy in
                // the editor's record.
                if (e->pendingAction == 37)
                    GuiPolicyRequestClients(s);
                else if (e->pendingAction == 55)
                    GuiPolicyRequestEvents(s);
            }
        }
        break;
    case SCHED_GET_POLICY_LIST_REPLY_MSG:
        ShowClientPolicies(s, reply->body);
        break;
    case SCHED_POLICY_APPLY_CLIENTS_REPLY_MSG:
        GuiPolicyApplyClientsReply(s, reply->body);
        break;
    case REPP_RUN_JOB_REPLY_MSG:
    case REPP_OUTPUT_HISTORIC_JOB_REPLY_MSG:
        ReportReply(s, reply->type, reply->body);
        break;
    default:
        GuiHandlePluginReply(reply, ShellOf(s), BusyOf(s));
        break;
    }
    // Looked up again because the cases above can show dialogs or start further steps, and the
    // screen may be gone afterwards. The address is compared before s is read, so a freed record
    // is not touched.
    if (final && GuiPolicyMgmntScreenAt(gsk::RequestIndex(reply->request)) == s && !s->closing)
        GuiUnbusyWindow(ShellOf(s), BusyOf(s));
}

} // extern "C"

/* GuiDoOwnAction - the GUI's own methods on the policy tree and the policy job view */
void guipolicy::GuiDoOwnAction(GuiAsyncRequestO* request, PitMethodO* method, void* index) {
    GuiPolicyMgmntScreen* s = GuiPolicyMgmntScreenAt(IndexOf(index));
    if (s == nullptr || s->closing || !ObjCheckType(method, PIT_METHOD_MAGIC))
        return;
    DoAction(s, request, method);
}
