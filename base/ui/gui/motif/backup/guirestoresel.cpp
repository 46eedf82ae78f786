/*
 * guirestoresel - the restore screen's Selections tab and the job's Save and Submit.
 *
 * After each logon the screen asks the server's media manager for its restore views (6222);
 * their names fill "Selection Method" in list order and the first is chosen. Choosing a view
 * empties both trees and asks the "Core Plugin" for the default method of the selection tree
 * (1000001) and the target client tree (1000017). Methods that are not the GUI's own are
 * performed with a RESTORE_FILTER as their action context: the date range (its end the last
 * second of the "to" day) when "By Date Range" is ticked, else -1 for both ends, "Show
 * On-line Status" and the view. The holders' ticks go into the screen's selection tree,
 * which RESTORE_SELECTIONS carries into the job together with the unextended dates.
 *
 * The GUI's action 15 (Rename) opens the rename dialog for the node: "Rename to" and "Relocate
 * to" ticked and filled from the node's GUI_RELOCATE_NODE, each input sensitive only while its
 * box is ticked. OK gives the node a new GUI_RELOCATE_NODE (an unticked box or an empty text
 * leaves its field null; both null withdraws the rename) and records it in the selection tree,
 * which the job carries; Cancel and the window manager's close only close the dialog.
 *
 * Save (flag 1) and Submit (flag 0) share one routine: a loaded job is first confirmed, the
 * modified set rows are stored again, RESTORE_ARGS is built and validated, converted to a
 * job record and sent to the "Schedule Manager" as SCHED_SUBMIT_JOB_MSG (1401).
 */
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <utility>
#include <vector>

#include <Xm/Protocols.h>
#include <Xm/TextF.h>
#include <Xm/ToggleB.h>
#include <Xm/Xm.h>

#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/treewalk.h"
#include "gui/guicfg.h"
#include "gui/guijob.h"
#include "gui/guisel.h"
#include "gui/guitree.h"
#include "guiactions.h"
#include "guibksubmit.h"
#include "guireply.h"
#include "guirestore.h"
#include "guiservices.h"
#include "guitreeupd.h"
#include "hv/tracemodule.h"
#include "jobs/jobform.h"
#include "jobs/jobrecord.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "plugin/plgloop.h"
#include "plugin/plgscreen.h"
#include "plugin/plgseltree.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedsubmit.h"

HV_TRACE_MODULE("GUI")

namespace {

/* RESTORE_FILTER "i;i;b;i;", the action context of every browse request of the screen */
struct Filter {
    int32_t from;   /* i: -1 open */
    int32_t to;     /* i: -1 open, else the last second of the "to" day */
    int32_t online; /* b */
    int32_t view;   /* i */
};

/* RESTORE_VIEW "i;i;s;", one view of the media manager */
struct View {
    int32_t id;
    int32_t zero;
    char* name;
};

const int32_t kLastSecondOfDay = 86399;

XtPointer SlotData(int32_t slot) {
    return reinterpret_cast<XtPointer>(static_cast<intptr_t>(slot));
}

int32_t SlotOf(XtPointer data) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}

bool Ticked(Widget w) {
    return w != nullptr && XmToggleButtonGetState(w);
}

char* ServerOf(GuiRestoreScreen* s) {
    return s->serverCombo != nullptr ? GuiGetComboSelection(s->serverCombo) : nullptr;
}

Widget Shell(GuiRestoreScreen* s) {
    return s->shell[RS_restoreShell];
}

/* Seconds - local midnight of a date input's day, or -1 when it holds no valid date */
int32_t Seconds(GuiDateInputT* input) {
    int32_t year = 0, month = 0, day = 0;
    if (input == nullptr)
        return -1;
    GuiGetDateInput(input, &year, &month, &day);
    struct tm local {};
    local.tm_year = year - 1900;
    local.tm_mon = month - 1;
    local.tm_mday = day;
    local.tm_isdst = -1;
    time_t when = mktime(&local);
    return when == static_cast<time_t>(-1) ? -1 : static_cast<int32_t>(when);
}

void SetDate(GuiDateInputT* input, int32_t seconds) {
    if (input == nullptr || seconds < 0)
        return;
    time_t when = seconds;
    struct tm local {};
    localtime_r(&when, &local);
    GuiSetDateInput(input, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
}

/* NewFilter - the screen's RESTORE_FILTER, or null */
void* NewFilter(GuiRestoreScreen* s) {
    Filter* f = nullptr;
    if (!ObjCreate(&f, Filter, RESTORE_FILTER_MAGIC, RESTORE_FILTER_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    bool range = Ticked(s->selectionsTab[RST_byDateChk]);
    int32_t to = range ? Seconds(s->toDate) : -1;
    f->from = range ? Seconds(s->fromDate) : -1;
    f->to = to >= 0 ? to + kLastSecondOfDay : -1;
    f->online = Ticked(s->selectionsTab[RST_showOnlineStateChk]) ? 1 : 0;
    f->view = s->viewId;
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Restore filter %ld to %ld, view %ld", static_cast<long>(f->from),
                static_cast<long>(f->to), static_cast<long>(f->view));
    return f;
}

/* TreeTypeOf - the tree type a request was made for: the type of its methods request */
int32_t TreeTypeOf(GuiAsyncRequestO* request) {
    void* body = request != nullptr ? request->body : nullptr;
    bool methods =
        ObjCheckType(body, DBPLG_GET_METHODS_MAGIC) || ObjCheckType(body, DBPLG_GET_DEFAULT_METHOD_MAGIC);
    if (methods)
        return static_cast<DbplgGetMethodsO*>(body)->type;
    if (ObjCheckType(body, PLUGIN_DO_ACTION_MAGIC))
        return static_cast<PluginDoActionO*>(body)->method;
    if (ObjCheckType(body, PLUGIN_DO_ACTION_EXT_MAGIC))
        return static_cast<PluginDoActionExtO*>(body)->method;
    return -1;
}

bool IsTarget(int32_t type) {
    return type == GUI_RESTORE_TARGET_TREE;
}

bool ForGui(PitMethodO* method) {
    ProcAddressO* address =
        method != nullptr && ObjCheckType(method->address, PROC_ADDRESS_MAGIC) ? method->address : nullptr;
    return address != nullptr && address->serviceName != nullptr && strcmp(address->serviceName, "GUI") == 0;
}

/* ---- Rename and relocate ---- */

GuiTreeDataO* DataOf(TreeNodeO* node) {
    return node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(node->object)
               : nullptr;
}

/* RenameSensitivity - each input takes text only while its box is ticked */
void RenameSensitivity(Widget* w) {
    XtSetSensitive(w[RS_newNameInput], Ticked(w[RS_renameChk]) ? True : False);
    XtSetSensitive(w[RS_newLocationInput], Ticked(w[RS_relocateChk]) ? True : False);
}

void RenameToggledCB(Widget, XtPointer client, XtPointer) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(client));
    if (s != nullptr && s->renameDialog != nullptr)
        RenameSensitivity(s->renameDialog);
}

/* CloseRename - the dialog down, its node let go and the busy count it took returned */
void CloseRename(GuiRestoreScreen* s) {
    if (s->renameNode == nullptr)
        return;
    XtUnmanageChild(s->renameDialog[RS_renameDialog]);
    ObjRelease(&s->renameNode);
    GuiUnbusyWindow(Shell(s), &s->busy);
}

void RenameCancelCB(Widget, XtPointer client, XtPointer) {
    if (GuiRestoreScreenAt(SlotOf(client)) != nullptr)
        CloseRename(GuiRestoreScreenAt(SlotOf(client)));
}

/* OpenRename - the dialog for the node, filled from the rename it carries */
void OpenRename(GuiRestoreScreen* s, GuiAsyncRequestO* request) {
    auto* node = request != nullptr && ObjCheckType(request->context2, TREENODE_MAGIC)
                     ? static_cast<TreeNodeO*>(request->context2)
                     : nullptr;
    GuiTreeDataO* data = DataOf(node);
    if (data == nullptr || s->renameDialog == nullptr || s->renameNode != nullptr)
        return;
    ObjIncRefCount(node);
    s->renameNode = node;
    Widget* w = s->renameDialog;
    XmToggleButtonSetState(w[RS_renameChk], False, False);
    XmToggleButtonSetState(w[RS_relocateChk], False, False);
    XmTextFieldSetString(w[RS_newNameInput], const_cast<char*>(""));
    XmTextFieldSetString(w[RS_newLocationInput], const_cast<char*>(""));
    if (ObjCheckType(data->rename, GUI_RELOCATE_NODE_MAGIC)) {
        auto* r = static_cast<GuiRelocateNodeO*>(data->rename);
        if (r->newName != nullptr) {
            XmToggleButtonSetState(w[RS_renameChk], True, False);
            XmTextFieldSetString(w[RS_newNameInput], r->newName);
        }
        if (r->newLocation != nullptr) {
            XmToggleButtonSetState(w[RS_relocateChk], True, False);
            XmTextFieldSetString(w[RS_newLocationInput], r->newLocation);
        }
    }
    RenameSensitivity(w);
    GuiBusyWindow(Shell(s), &s->busy);
    XtManageChild(w[RS_renameDialog]);
}

/* BoxText - the input's text when its box is ticked and the text is not empty, else null */
char* BoxText(Widget box, Widget input) {
    if (!Ticked(box))
        return nullptr;
    char* text = XmTextFieldGetString(input);
    char* kept =
        text != nullptr && text[0] != '\0' ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
    XtFree(text);
    return kept;
}

/* RenameOkCB - the node's rename replaced by the dialog's and recorded in the selection tree */
void RenameOkCB(Widget, XtPointer client, XtPointer) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(client));
    if (s == nullptr || s->renameNode == nullptr)
        return;
    Widget* w = s->renameDialog;
    GuiRelocateNodeO* r = nullptr;
    GuiTreeDataO* source = nullptr;
    TreeO* held = TreeNewFromPool(MemGetDefaultPoolId());
    if (held != nullptr &&
        ObjCreate(&r, GuiRelocateNodeO, GUI_RELOCATE_NODE_MAGIC, GUI_RELOCATE_NODE_FORMAT,
                  MemGetDefaultPoolId()) &&
        ObjCreate(&source, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId())) {
        r->newName = BoxText(w[RS_renameChk], w[RS_newNameInput]);
        r->newLocation = BoxText(w[RS_relocateChk], w[RS_newLocationInput]);
        if (r->newName != nullptr || r->newLocation != nullptr) {
            ObjIncRefCount(r);
            source->rename = r;
        }
        /* the selection takes the change while the shown node still says what it had */
        TreeNodeO* from = TreeAddRootItem(source, held);
        if (from == nullptr || !GuiProcessRename(s->selectionTree, from, s->renameNode))
            ModuleTrace(1, 0, TRACE_ALWAYS, "The rename could not be recorded in the selection");
        GuiTreeDataO* shown = DataOf(s->renameNode);
        ObjRelease(&shown->rename);
        if (source->rename != nullptr) {
            ObjIncRefCount(source->rename);
            shown->rename = source->rename;
        }
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Rename of %s: name %s, location %s",
                    shown->view.text != nullptr ? shown->view.text : "(null)",
                    r->newName != nullptr ? r->newName : "(none)",
                    r->newLocation != nullptr ? r->newLocation : "(none)");
    }
    ObjRelease(&source);
    ObjRelease(&r);
    ObjRelease(&held);
    GuiTreeRefresh(s->selectionHolder);
    CloseRename(s);
}

void BuildRenameDialog(GuiRestoreScreen* s) {
    Widget* w = s->renameDialog;
    if (w == nullptr)
        return;
    XtPointer slot = SlotData(s->index);
    XtVaSetValues(w[RS_renameShell], XmNdeleteResponse, XmDO_NOTHING, nullptr);
    Atom close = XmInternAtom(XtDisplay(w[RS_renameShell]), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(w[RS_renameShell], close, RenameCancelCB, slot);
    XtAddCallback(w[RS_renameChk], XmNvalueChangedCallback, RenameToggledCB, slot);
    XtAddCallback(w[RS_relocateChk], XmNvalueChangedCallback, RenameToggledCB, slot);
    XtAddCallback(w[RS_renameOkBut], XmNactivateCallback, RenameOkCB, slot);
    XtAddCallback(w[RS_renameCancelBut], XmNactivateCallback, RenameCancelCB, slot);
}

void OwnAction(GuiRestoreScreen* s, GuiAsyncRequestO* request, PitMethodO* method) {
    switch (method->methodId) {
    case 15:
        OpenRename(s, request);
        break;
    case 18:
        if (request != nullptr && ObjCheckType(request->context2, TREENODE_MAGIC))
            GuiRestoreOpenSearch(s->index, static_cast<TreeNodeO*>(request->context2));
        break;
    case 13:
        GuiShowMethodsHelpCB(Shell(s), ObjCheckType(s->lastMethods, LIST_MAGIC) ? s->lastMethods : nullptr,
                             nullptr);
        break;
    case 14:
        GuiShowPluginHelpCB(Shell(s), method->helpFile, nullptr);
        break;
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI action %ld is not handled here",
                    static_cast<long>(method->methodId));
        break;
    }
}

/* Perform - a method of a request: the GUI's own, or sent to its owner with the filter */
void Perform(GuiRestoreScreen* s, GuiAsyncRequestO* request, PitMethodO* method) {
    if (ForGui(method)) {
        OwnAction(s, request, method);
        return;
    }
    char* server = ServerOf(s);
    void* filter = NewFilter(s);
    TreeO* selection = IsTarget(TreeTypeOf(request)) ? nullptr : s->selectionTree;
    /* the filter is the action's qualifier, where the media manager's restore browse reads it */
    GuiDoPluginMethod(request, method, server, GuiRestoreProcessResults, nullptr, filter, Shell(s), &s->busy,
                      selection);
    ObjRelease(&filter);
    free(server);
}

void MethodChosen(PitMethodO* method, void* data) {
    auto* reply = static_cast<GuiAsyncReturnO*>(data);
    GuiAsyncRequestO* request = reply != nullptr ? reply->request : nullptr;
    GuiRestoreScreen* s = GuiRestoreScreenAt(GuiRestoreRequestSlot(request));
    if (s != nullptr && s->inUse && method != nullptr)
        Perform(s, request, method);
}

void Methods(GuiRestoreScreen* s, GuiAsyncReturnO* reply) {
    ObjRelease(&s->lastMethods);
    if (reply->body != nullptr) {
        ObjIncRefCount(reply->body);
        s->lastMethods = reply->body;
    }
    Widget area =
        IsTarget(TreeTypeOf(reply->request)) ? s->targetTab[RST_targetClientDa] : s->selectionsTab[RST_selectionDa];
    GuiPopupMethodsMenu(reply, area, MethodChosen);
}

void NodeRequest(TreeNodeO* node, int32_t viewType, int32_t slot, int32_t x, int32_t y, int32_t action);

/* NextToReopen - a tree walk routine: the first shown node the reopen list names */
int32_t NextToReopen(void* cookie, TreeNodeO* node) {
    auto* found = static_cast<std::pair<ListO*, TreeNodeO*>*>(cookie);
    if (ObjCheckType(node->object, GUI_TREE_DATA_MAGIC) &&
        GuiFindOpenNode(found->first, static_cast<GuiTreeDataO*>(node->object))) {
        found->second = node;
        return TREE_WALK_ABORT;
    }
    return TREE_WALK_CONTINUE;
}

/* Reopen - the next node Apply Filter found open is opened again; none left ends the chain */
void Reopen(GuiRestoreScreen* s) {
    std::pair<ListO*, TreeNodeO*> found{s->reopen, nullptr};
    TreeO* shown = GuiTreeHolderTree(s->selectionHolder);
    if (shown != nullptr)
        TreeWalk(shown, NextToReopen, &found, 0);
    if (found.second == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "No more nodes to open again after the filter");
        ObjRelease(&s->reopen);
        return;
    }
    GuiSelectNode(s->selectionHolder, found.second);
    NodeRequest(found.second, GUI_RESTORE_SELECTION_TREE, s->index, 0, 0, 1);
}

void TreeUpdate(GuiRestoreScreen* s, GuiAsyncReturnO* reply) {
    if (IsTarget(TreeTypeOf(reply->request))) {
        GuiHandleTreeUpdate(reply, s->targetHolder, &s->targetTree, nullptr);
        return;
    }
    GuiHandleTreeUpdate(reply, s->selectionHolder, &s->selectionTree, nullptr);
    if (s->reopen != nullptr)
        Reopen(s);
}

/* ApplyFilterCB - the selection tree fetched again under the filter, its open nodes reopened */
void ApplyFilterCB(Widget, XtPointer client, XtPointer) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(client));
    if (s == nullptr || !s->inUse || s->reopen != nullptr)
        return;
    s->reopen = ListNewFromPool(0, MemGetDefaultPoolId());
    TreeO* shown = GuiTreeHolderTree(s->selectionHolder);
    if (shown != nullptr && s->reopen != nullptr)
        TreeWalk(shown, GuiAddOpenNodesToList, s->reopen, 0);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Apply the filter");
    if (s->selectionTree != nullptr)
        TreeDeleteContents(s->selectionTree);
    GuiRestoreRequestTreeRoot(s->index, GUI_RESTORE_SELECTION_TREE);
}

/* Views - the media manager's views into "Selection Method", the first chosen */
void Views(GuiRestoreScreen* s, void* body) {
    if (!ObjCheckType(body, LIST_MAGIC)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "The restore views reply holds no list");
        return;
    }
    ObjRelease(&s->views);
    ObjIncRefCount(body);
    s->views = static_cast<ListO*>(body);
    std::vector<const char*> names;
    for (ListNodeO* n = s->views->first; n != nullptr; n = n->next)
        if (ObjCheckType(n->item, RESTORE_VIEW_MAGIC) && static_cast<View*>(n->item)->name != nullptr)
            names.push_back(static_cast<View*>(n->item)->name);
    GuiReplaceComboList(s->methodCombo, names.data(), static_cast<int32_t>(names.size()), 0);
    if (!names.empty())
        GuiChangeComboSelection(s->methodCombo, 1, 1);
}

/* ViewIdOf - the id of a view name in the views list, or the current id */
int32_t ViewIdOf(GuiRestoreScreen* s, const char* name) {
    if (name != nullptr && s->views != nullptr)
        for (ListNodeO* n = s->views->first; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, RESTORE_VIEW_MAGIC) && static_cast<View*>(n->item)->name != nullptr &&
                strcmp(static_cast<View*>(n->item)->name, name) == 0)
                return static_cast<View*>(n->item)->id;
    return s->viewId;
}

const char* ViewNameOf(GuiRestoreScreen* s, int32_t id) {
    if (s->views != nullptr)
        for (ListNodeO* n = s->views->first; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, RESTORE_VIEW_MAGIC) && static_cast<View*>(n->item)->id == id)
                return static_cast<View*>(n->item)->name;
    return nullptr;
}

/* ChangeView - both trees emptied and fetched again for the chosen view */
void ChangeView(GuiRestoreScreen* s, const char* name) {
    XtSetSensitive(s->selectionsTab[RST_filterOpts], True);
    s->viewId = ViewIdOf(s, name);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Restore view %s (%ld)", name != nullptr ? name : "(null)",
                static_cast<long>(s->viewId));
    for (TreeO* tree : {s->selectionTree, s->targetTree})
        if (tree != nullptr)
            TreeDeleteContents(tree);
    GuiRestoreRequestTreeRoot(s->index, GUI_RESTORE_SELECTION_TREE);
    GuiRestoreRequestTreeRoot(s->index, GUI_RESTORE_TARGET_TREE);
    /* last: the name may be the combo's own text, which a new list frees */
    GuiRestoreLeaveSearch(s->index, name);
}

struct ViewChange {
    int32_t slot;
    char* name;
};

void ChangeConfirmed(void* data) {
    auto* change = static_cast<ViewChange*>(data);
    GuiRestoreScreen* s = GuiRestoreScreenAt(change->slot);
    if (s != nullptr && s->inUse)
        ChangeView(s, change->name);
    free(change->name);
    delete change;
}

void ChangeCancelled(void* data) {
    auto* change = static_cast<ViewChange*>(data);
    GuiRestoreScreen* s = GuiRestoreScreenAt(change->slot);
    /* the shown view stays chosen */
    if (s != nullptr && ViewNameOf(s, s->viewId) != nullptr)
        GuiComboSelectItem(s->methodCombo, ViewNameOf(s, s->viewId));
    free(change->name);
    delete change;
}

bool HasSelections(GuiRestoreScreen* s) {
    return s->selectionTree != nullptr && TreeFirstNode(s->selectionTree) != nullptr;
}

void ViewChosen(GuiComboT*, int32_t, const char* text, void* data) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(data));
    if (s == nullptr || !s->inUse)
        return;
    if (!HasSelections(s)) {
        ChangeView(s, text);
        return;
    }
    auto* change = new ViewChange{s->index, text != nullptr ? strdup(text) : nullptr};
    GuiDisplayOkCancelBox(LocaleGetStaticString("Changing the selection method will clear all current "
                                                "selections. Press OK to continue",
                                                4390),
                          ChangeConfirmed, ChangeCancelled, change, Shell(s), &s->busy);
}

void NodeRequest(TreeNodeO* node, int32_t viewType, int32_t slot, int32_t x, int32_t y, int32_t action) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr || !s->inUse || node == nullptr)
        return;
    char* server = ServerOf(s);
    if (server == nullptr)
        return;
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    GuiAsyncRequestO* request = nullptr;
    int32_t job = 0;
    if (s->viewId == GUI_RESTORE_SEARCH_VIEW && !IsTarget(viewType))
        viewType = GUI_RESTORE_SEARCH_VIEW;
    if (nodes != nullptr && ListAddLastItem(nodes, node) &&
        GuiBuildMethodRequest(&request, nodes, viewType, slot, x, y, action, server, GuiRestoreProcessResults) &&
        request != nullptr && GuiGetInfo(&job, request) == 1)
        GuiBusyWindow(Shell(s), &s->busy);
    ObjRelease(&request);
    ObjRelease(&nodes);
    free(server);
}

/* ---- Save and Submit ---- */

int32_t JobIdOf(Widget title) {
    XtPointer data = nullptr;
    XtVaGetValues(title, XmNuserData, &data, nullptr);
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}

char* TitleText(Widget field) {
    char* text = XmTextFieldGetString(field);
    char* title = text != nullptr && text[0] != '\0' ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
    XtFree(text);
    return title;
}

struct Confirm {
    int32_t slot;
    int32_t saveOnly;
};

void Confirmed(void* data) {
    auto* c = static_cast<Confirm*>(data);
    GuiRestoreSubmitJob(c->slot, c->saveOnly);
    delete c;
}

void Ask(XtPointer client, int32_t saveOnly) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(SlotOf(client));
    if (s == nullptr || !s->inUse)
        return;
    if (JobIdOf(s->shell[RS_jobTitleInput]) == -1) {
        GuiRestoreSubmitJob(s->index, saveOnly);
        return;
    }
    const char* question =
        saveOnly ? LocaleGetStaticString("Current job exists\nDo you wish to overwrite ?", 4401)
                 : LocaleGetStaticString("Current job exists\nDo you wish to modify it ?\n\nSelecting Cancel "
                                         "will not submit the job\n",
                                         4400);
    GuiDisplayOkCancelBox(
        question, Confirmed, [](void* data) { delete static_cast<Confirm*>(data); }, new Confirm{s->index, saveOnly},
        Shell(s), &s->busy);
}

/* Assemble - RESTORE_ARGS of the screen, or null */
RestoreArgsO* Assemble(GuiRestoreScreen* s) {
    RestoreArgsO* job = nullptr;
    if (!ObjCreate(&job, RestoreArgsO, RESTORE_ARGS_MAGIC, RESTORE_ARGS_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    Widget title = s->shell[RS_jobTitleInput];
    job->title = TitleText(title);
    job->jobId = JobIdOf(title);
    char* server = ServerOf(s);
    job->server = server != nullptr ? StrDuplicateIntoPool(server, MemGetDefaultPoolId()) : nullptr;
    free(server);
    job->selections = GuiRestoreBuildSelections(s->index);
    ScheduleArgsO* schedule = nullptr;
    if (ObjCreate(&schedule, ScheduleArgsO, SCHEDULE_ARGS_MAGIC, SCHEDULE_ARGS_FORMAT, MemGetDefaultPoolId())) {
        GuiScheduleTabGetArgs(schedule, s->scheduleTab);
        job->schedule = schedule;
    }
    job->options = GuiRestoreBuildAdvOptions(s->index);
    return job;
}

bool Send(GuiRestoreScreen* s, JobRecordO* record, int32_t saveOnly, const char* server) {
    SchedJobSubmissionO* submission = nullptr;
    GuiAsyncRequestO* request = nullptr;
    bool queued = false;
    if (ObjCreate(&submission, SchedJobSubmissionO, SCHED_JOB_SUBMISSION_MAGIC, SCHED_JOB_SUBMISSION_FORMAT,
                  MemGetDefaultPoolId()) &&
        ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                  MemGetDefaultPoolId())) {
        submission->storeOnly = saveOnly;
        ObjIncRefCount(record);
        submission->jobRecord = record;
        submission->context = ObjIntegerNew(s->index);
        request->callback = GuiRestoreProcessResults;
        request->context = ObjIntegerNew(s->index);
        GuiCreatePluginAddress(&request->address, server, server, "Schedule Manager", PROC_INTERFACE_BROWSE,
                               nullptr);
        request->type = SCHED_SUBMIT_JOB_MSG;
        ObjIncRefCount(submission);
        request->body = submission;
        int32_t job = 0;
        queued = GuiGetInfo(&job, request) == 1;
        if (queued)
            GuiBusyWindow(Shell(s), &s->busy);
    }
    ObjRelease(&request);
    ObjRelease(&submission);
    return queued;
}

} // namespace

extern "C" {

/* GuiRestoreRequestSlot - the slot a request of a restore screen names, or -1 */
int32_t GuiRestoreRequestSlot(GuiAsyncRequestO* request) {
    void* context = request != nullptr ? request->context : nullptr;
    if (ObjCheckType(context, OBJ_INTEGER_MAGIC))
        return static_cast<ObjIntegerO*>(context)->value;
    if (ObjCheckType(context, GUI_POPUP_CLIENT_DATA_MAGIC))
        return static_cast<GuiPopupClientDataO*>(context)->index;
    return -1;
}

/* GuiRestoreBuildSelectionTab - the trees, holders and view combo of a new slot */
void GuiRestoreBuildSelectionTab(int32_t slot) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr || s->selectionsTab == nullptr || s->targetTab == nullptr)
        return;
    Widget* sel = s->selectionsTab;
    s->methodCombo = GuiManageCombo(sel[RST_methodSelectionInput], sel[RST_methodComboBut], sel[RST_methodList]);
    GuiComboSetEmpty(s->methodCombo);
    GuiAddComboCallback(s->methodCombo, ViewChosen, SlotData(slot));
    s->selectionTree = TreeNewFromPool(MemGetDefaultPoolId());
    s->selectionDisplay = TreeNewFromPool(MemGetDefaultPoolId());
    s->selectionHolder = GuiCreateTreeHolder(sel[RST_selectionDa], sel[RST_selectionHorizSb],
                                             sel[RST_selectionVertSb], GUI_RESTORE_SELECTION_TREE, slot,
                                             s->selectionDisplay, NodeRequest);
    /* the ticks go into the selection tree, which the job carries */
    GuiTreeHolderSetSelection(s->selectionHolder, s->selectionTree);
    Widget* target = s->targetTab;
    s->targetTree = TreeNewFromPool(MemGetDefaultPoolId());
    s->targetDisplay = TreeNewFromPool(MemGetDefaultPoolId());
    s->targetHolder = GuiCreateTreeHolder(target[RST_targetClientDa], target[RST_targetHorizSb],
                                          target[RST_targetVertSb], GUI_RESTORE_TARGET_TREE, slot,
                                          s->targetDisplay, NodeRequest);
    GuiTreeHolderSetSelection(s->targetHolder, s->targetTree);
    XtAddCallback(sel[RST_applyFilterBut], XmNactivateCallback, ApplyFilterCB, SlotData(slot));
    BuildRenameDialog(s);
    GuiRestoreBuildSearchDialog(slot);
    s->viewId = 1;
}

/* GuiRestoreResetSelections - no view, both trees empty */
void GuiRestoreResetSelections(int32_t slot) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr || s->selectionHolder == nullptr)
        return;
    ObjRelease(&s->reopen);
    CloseRename(s);
    GuiRestoreCloseSearch(slot);
    GuiRestoreFreeOptionsScreen(slot);
    for (TreeO* tree : {s->selectionTree, s->selectionDisplay, s->targetTree, s->targetDisplay})
        if (tree != nullptr)
            TreeDeleteContents(tree);
    GuiTreeRefresh(s->selectionHolder);
    GuiTreeRefresh(s->targetHolder);
}

/* GuiRestoreQueryViews - the media manager's restore views asked for */
void GuiRestoreQueryViews(int32_t slot) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr)
        return;
    char* server = ServerOf(s);
    if (server == nullptr)
        return;
    GuiAsyncRequestO* request = nullptr;
    if (ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                  MemGetDefaultPoolId())) {
        request->callback = GuiRestoreProcessResults;
        request->context = ObjIntegerNew(slot);
        GuiCreatePluginAddress(&request->address, server, server, "Media Manager", PROC_INTERFACE_BROWSE,
                               nullptr);
        request->type = MMGR_QUERY_RESTORE_VIEWS_MSG;
        int32_t job = 0;
        if (GuiGetInfo(&job, request) == 1)
            GuiBusyWindow(Shell(s), &s->busy);
        else
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "The restore views request could not be queued");
    }
    ObjRelease(&request);
    free(server);
}

/* GuiRestoreRequestTreeRoot - the top level of the selection or the target tree */
void GuiRestoreRequestTreeRoot(int32_t slot, int32_t treeType) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr || s->selectionHolder == nullptr)
        return;
    GuiTreeHolderT* holder = IsTarget(treeType) ? s->targetHolder : s->selectionHolder;
    TreeO* shown = GuiTreeHolderTree(holder);
    GuiTreeHolderSetTree(holder, nullptr);
    if (shown != nullptr)
        TreeDeleteContents(shown);
    GuiTreeHolderSetTree(holder, shown);
    char* server = ServerOf(s);
    if (server == nullptr)
        return;
    ObjIntegerO* context = ObjIntegerNew(slot);
    GuiAsyncRequestO* request = nullptr;
    GuiBuildDefaultMethodRequest(&request, treeType, GuiRestoreProcessResults, server, context);
    ObjRelease(&context);
    free(server);
    int32_t job = 0;
    if (request != nullptr && GuiGetInfo(&job, request) == 1)
        GuiBusyWindow(Shell(s), &s->busy);
    ObjRelease(&request);
}

/* GuiRestoreDateRange - the filter's range: -1 for both ends, or from and the to day's last second */
void GuiRestoreDateRange(int32_t slot, int32_t* from, int32_t* to) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    bool range = s != nullptr && Ticked(s->selectionsTab[RST_byDateChk]);
    int32_t end = range ? Seconds(s->toDate) : -1;
    *from = range ? Seconds(s->fromDate) : -1;
    *to = end >= 0 ? end + kLastSecondOfDay : -1;
}

/* GuiRestoreBuildSelections - a new RESTORE_SELECTIONS of the Selections tab, or null */
RestoreSelectionsO* GuiRestoreBuildSelections(int32_t slot) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    RestoreSelectionsO* r = nullptr;
    if (s == nullptr || !ObjCreate(&r, RestoreSelectionsO, RESTORE_SELECTIONS_MAGIC, RESTORE_SELECTIONS_FORMAT,
                                   MemGetDefaultPoolId()))
        return nullptr;
    r->viewType = s->viewId;
    for (auto [from, to] : {std::pair<void*, void**>{s->views, &r->unused1},
                            std::pair<void*, void**>{s->selectionTree, reinterpret_cast<void**>(&r->tree)},
                            std::pair<void*, void**>{s->targetTree, reinterpret_cast<void**>(&r->clients)}}) {
        if (from != nullptr) {
            ObjIncRefCount(from);
            *to = from;
        }
    }
    if (s->viewId == GUI_RESTORE_SEARCH_VIEW && r->tree != nullptr) {
        /* the job keeps the branches the results were found in, not the search nodes */
        TreeO* branches = nullptr;
        if (GuiBuildTreeFromSearchResults(&branches, r->tree) == 1 && branches != nullptr) {
            ObjRelease(&r->tree);
            r->tree = branches;
        } else {
            ObjRelease(&branches);
        }
    }
    if (s->optionsScreen != nullptr) {
        ObjIncRefCount(s->optionsScreen);
        r->pluginOptions = s->optionsScreen;
    }
    r->unused2 = Ticked(s->selectionsTab[RST_byDateChk]) ? 1 : 0;
    r->unused3 = Seconds(s->fromDate);
    r->unused4 = Seconds(s->toDate);
    r->unused5 = Ticked(s->selectionsTab[RST_showOnlineStateChk]) ? 1 : 0;
    return r;
}

/* GuiRestoreApplySelections - a loaded RESTORE_SELECTIONS shown in the tab */
void GuiRestoreApplySelections(RestoreSelectionsO* r, int32_t slot) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr || !ObjCheckType(r, RESTORE_SELECTIONS_MAGIC) || s->selectionHolder == nullptr)
        return;
    s->viewId = r->viewType;
    if (const char* name = ViewNameOf(s, r->viewType))
        GuiComboSelectItem(s->methodCombo, name);
    struct {
        TreeO* from;
        TreeO* tree;
        TreeO* display;
        GuiTreeHolderT* holder;
    } parts[] = {{r->tree, s->selectionTree, s->selectionDisplay, s->selectionHolder},
                 {r->clients, s->targetTree, s->targetDisplay, s->targetHolder}};
    for (auto& p : parts) {
        if (ObjCheckType(p.from, TREE_MAGIC) && p.tree != nullptr && p.from != p.tree) {
            TreeReplaceTreeWithTree(p.tree, p.from);
            TreeWalk(p.tree, GuiInitNodeDisplayData, nullptr, 0);
            /* the holder shows the same nodes' data, every node open */
            if (p.display != nullptr && TreeReplaceTreeWithTree(p.display, p.tree))
                TreeWalk(p.display, GuiOpenNode, nullptr, 0);
        }
        GuiTreeHolderSetTree(p.holder, p.display);
        GuiTreeRefresh(p.holder);
    }
    XmToggleButtonSetState(s->selectionsTab[RST_byDateChk], r->unused2 ? True : False, True);
    XmToggleButtonSetState(s->selectionsTab[RST_showOnlineStateChk], r->unused5 ? True : False, False);
    SetDate(s->fromDate, r->unused3);
    SetDate(s->toDate, r->unused4);
    if (ObjCheckType(r->pluginOptions, PLG_SCREEN_MAGIC))
        GuiRestoreShowOptionsScreen(slot, static_cast<PlgScreenO*>(r->pluginOptions));
}

/* GuiRestoreHandleSelectionReply - the replies of the tab's requests; 0 for another reply */
int32_t GuiRestoreHandleSelectionReply(GuiAsyncReturnO* reply, int32_t slot) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr || reply == nullptr || s->selectionHolder == nullptr)
        return 0;
    switch (reply->type) {
    case MMGR_RESTORE_VIEWS_MSG:
        Views(s, reply->body);
        return 1;
    case DBPLG_DEFAULT_METHOD_MSG:
        if (ObjCheckType(reply->body, PIT_METHOD_MAGIC))
            Perform(s, reply->request, static_cast<PitMethodO*>(reply->body));
        return 1;
    case DBPLG_METHODS_MSG:
        Methods(s, reply);
        return 1;
    case PLUGIN_UPDATE_TREE_MSG:
    case PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG:
        TreeUpdate(s, reply);
        return 1;
    case PLUGIN_OPTIONS_SCREEN_MSG:
        if (ObjCheckType(reply->body, PLG_SCREEN_MAGIC))
            GuiRestoreShowOptionsScreen(slot, static_cast<PlgScreenO*>(reply->body));
        return 1;
    case CORE_PLG_RESTORE_SEARCH_REPLY_MSG:
        GuiRestoreSearchReply(slot, reply->body);
        return 1;
    default:
        return 0;
    }
}

void GuiRestoreSaveCB(Widget, XtPointer client, XtPointer) {
    Ask(client, 1);
}

void GuiRestoreSubmitCB(Widget, XtPointer client, XtPointer) {
    Ask(client, 0);
}

/* GuiRestoreSubmitJob - the screen's job to its server's scheduler, stored (1) or submitted (0) */
void GuiRestoreSubmitJob(int32_t slot, int32_t saveOnly) {
    GuiRestoreScreen* s = GuiRestoreScreenAt(slot);
    if (s == nullptr)
        return;
    GuiRestoreTakeOptionsFromSearch(slot);
    GuiRestoreSaveModifiedSets(slot);
    RestoreArgsO* job = Assemble(s);
    if (job == nullptr)
        return;
    char* message = nullptr;
    if (GuiValidateJob(job, &message) != 1) {
        GuiDisplayDialogBox(1, Shell(s), message != nullptr ? message : "", &s->busy);
        if (message != nullptr)
            MemFree(&message);
        ObjRelease(&job);
        return;
    }
    if (message != nullptr)
        MemFree(&message);
    if (job->selections != nullptr && job->selections->tree != nullptr)
        SetRestoreSelectionTreeInfo(job->selections->tree, s->viewId);
    JobRecordO* record = nullptr;
    int32_t legacy = job->server != nullptr && IsServerLegacy(job->server) == 1 ? 1 : 0;
    if (GuiConvertGuiRestoreJobToJobRecord(&record, job, legacy) != 1 || record == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to convert the restore job");
    } else if (!Send(s, record, saveOnly, job->server)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "The restore job could not be queued");
    }
    ObjRelease(&record);
    ObjRelease(&job);
}

} // extern "C"
