/*
 * guipanel - tree panels (see guipanel.h).
 */
#include "guipanel.h"

#include <cstdlib>
#include <cstring>

#include <Xm/DrawingA.h>
#include <Xm/Form.h>
#include <Xm/Frame.h>
#include <Xm/ScrollBar.h>
#include <Xm/Xm.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/treewalk.h"
#include "gui/guipit.h"
#include "gui/guisel.h"
#include "guiactions.h"
#include "guijobcols.h"
#include "guireply.h"
#include "guitreeupd.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "indexedlist.h"
#include "messages/plgaction.h"
#include "plugin/plggui.h"

// Shows a server's items as a tree with scroll bars or as a column list, and runs plug-in methods
// on them. A fill asks for the view's default method; GuiTreePanelReplyCB receives that method,
// performs it, and the tree updates that follow go through ApplyUpdate into the holder or the
// list. A click asks for the methods instead, whose menu leads to MethodChosenCB. Requests carry
// the panel's index in gPanels, not its address, so a reply that comes after the panel is gone
// finds nothing. An optional timer repeats the default method through RefreshPanel.
HV_TRACE_MODULE("TREEPANEL")

using hv::orNull;
using hv::ScopedObject;

namespace {

// Maps index to panel for the whole process. It is made by the first Create and stays afterwards,
// even when the last panel is destroyed.
IndexedListO* gPanels = nullptr;

char* Copy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

// The panel keeps the address of the owner's widget variable and reads it at each use, so the
// owner may set or change that widget after creating the panel.
Widget BusyWidget(GuiTreePanel* panel) {
    return panel->busyWidget != nullptr ? *panel->busyWidget : nullptr;
}

/* PanelOf - the panel a request's context names, or null */
GuiTreePanel* PanelOf(GuiAsyncRequestO* request) {
    if (request == nullptr)
        return nullptr;
    // Two kinds of context carry the index: fill and plug-in action requests have a plain integer,
    // while methods requests have the popup data that also holds the pointer position. A context
    // of any other type yields no panel.
    int32_t index = 0;
    if (ObjCheckType(request->context, OBJ_INTEGER_MAGIC))
        index = static_cast<ObjIntegerO*>(request->context)->value;
    else if (ObjCheckType(request->context, GUI_POPUP_CLIENT_DATA_MAGIC))
        index = static_cast<GuiPopupClientDataO*>(request->context)->index;
    else
        return nullptr;
    return GuiTreePanelFromIndex(index);
}

/* RequestView - the node kind the request's message carries */
bool RequestView(GuiAsyncRequestO* request, int32_t* view) {
    // For the two action messages the value comes from the field called method, which ApplyUpdate
    // compares with the panel's view. The two methods messages share one layout, so a single cast
    // serves both. The output is left untouched when the result is false.
    if (request == nullptr)
        return false;
    if (ObjCheckType(request->body, PLUGIN_DO_ACTION_MAGIC)) {
        *view = static_cast<PluginDoActionO*>(request->body)->method;
        return true;
    }
    if (ObjCheckType(request->body, PLUGIN_DO_ACTION_EXT_MAGIC)) {
        *view = static_cast<PluginDoActionExtO*>(request->body)->method;
        return true;
    }
    if (ObjCheckType(request->body, DBPLG_GET_METHODS_MAGIC) ||
        ObjCheckType(request->body, DBPLG_GET_DEFAULT_METHOD_MAGIC)) {
        *view = static_cast<DbplgGetMethodsO*>(request->body)->type;
        return true;
    }
    return false;
}

// The comparison is exact, including case. A null on either side counts as a different server,
// even when both are null.
bool SameServer(GuiAsyncRequestO* request, const char* server) {
    const char* asked =
        request != nullptr && request->address != nullptr ? request->address->server : nullptr;
    return asked != nullptr && server != nullptr && std::strcmp(asked, server) == 0;
}

// A method belongs to the GUI when its process address has the service name "GUI". Such methods
// are handled in this process and are not sent to a plug-in.
bool IsForGui(PitMethodO* method) {
    auto* address = method != nullptr ? static_cast<ProcAddressO*>(method->address) : nullptr;
    return address != nullptr && address->serviceName != nullptr &&
           std::strcmp(address->serviceName, "GUI") == 0;
}

// Declared ahead because the three functions form a circle: Arm registers RefreshCB, which calls
// RefreshPanel, which calls Arm again.
void Arm(GuiTreePanel* panel);
void RefreshPanel(GuiTreePanel* panel, bool rearm);

void RefreshCB(XtPointer data, XtIntervalId*) {
    auto* panel = static_cast<GuiTreePanel*>(data);
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Tree panel refresh got bad screen");
        return;
    }
    // An Xt timeout fires once and its id is then spent. Clearing it keeps Arm and
    // GuiTreePanelStopTimer from removing a timer that no longer exists.
    panel->timerId = 0;
    RefreshPanel(panel, true);
}

void Arm(GuiTreePanel* panel) {
    if (panel->parent == nullptr)
        return;
    // A pending timeout is replaced, so a panel has at most one. Two would each re-arm and double
    // the refresh rate.
    if (panel->timerId != 0)
        XtRemoveTimeOut(panel->timerId);
    panel->timerOn = 1;
    // The interval is in milliseconds, and zero or less becomes 1: 5000 means five seconds, 0
    // means as soon as possible. The callback gets the panel's address and not its index, so the
    // timer has to be removed before the panel is freed.
    panel->timerId = XtAppAddTimeOut(XtWidgetToApplicationContext(panel->parent),
                                     static_cast<unsigned long>(panel->interval > 0 ? panel->interval : 1),
                                     RefreshCB, panel);
}

// Opens or closes a node without asking the server for a method. It serves both the default action
// on a node and the menu's Open and Close; the holder is redrawn last, after the flag has changed
// and the walk has run.
void Toggle(GuiTreePanel* panel, TreeNodeO* node) {
    if (panel == nullptr || node == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Bad args");
        return;
    }
    node->open = node->open ? 0 : 1;
    TreeWalkFromNode(node, GuiCheckOnPeers, panel->tree, 0);
    GuiTreeRefresh(panel->holder);
}

// The client data is the methods reply that made the menu. The panel is looked up again from its
// request because it may have been destroyed while the menu was up.
void MethodChosenCB(PitMethodO* method, void* data) {
    auto* reply = static_cast<GuiAsyncReturnO*>(data);
    GuiAsyncRequestO* request = reply != nullptr ? reply->request : nullptr;
    GuiTreePanel* panel = PanelOf(request);
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Null panel in method selected");
        return;
    }
    if (IsForGui(method)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "The action %ld is for the GUI",
                    static_cast<long>(method->methodId));
        // Open and Close come as method 30 with the clicked node as the request's second object.
        // After toggling, the owner's callback below still runs, so an owner sees this method too.
        if (panel->openCloseEnabled && method->methodId == GUI_OPEN_CLOSE_METHOD &&
            ObjCheckType(request->context2, TREENODE_MAGIC))
            Toggle(panel, static_cast<TreeNodeO*>(request->context2));
        if (panel->guiMethodCallback != nullptr)
            panel->guiMethodCallback(request, method, panel->ownerData);
        return;
    }
    // The update context from the last tree update goes along as the first object. A list panel
    // passes no selection tree, as its tree holds the rows and not a set of ticks.
    GuiDoPluginMethod(request, method, panel->server, GuiTreePanelReplyCB, panel->updateContext,
                      panel->userData, BusyWidget(panel), panel->busyParam,
                      panel->asList ? nullptr : panel->tree);
}

void RequestMethods(GuiTreePanel* panel, ListO* nodes, int32_t type, int32_t x, int32_t y,
                    int32_t isDefault) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Requesting tree panel methods for screen %s, server %s",
                orNull(panel->screenName), orNull(panel->server));
    GuiAsyncRequestO* request = nullptr;
    if (!GuiBuildMethodRequest(&request, nodes, type, panel->index, x, y, isDefault, panel->server,
                               GuiTreePanelReplyCB))
        return;
    int32_t job = 0;
    // The window is busied only when the request really went out. The final reply is what releases
    // it, so busying after a failed send would leave it busy for good.
    if (GuiGetInfo(&job, request) == 1)
        GuiBusyWindow(BusyWidget(panel), panel->busyParam);
    ObjRelease(&request);
}

void TreeMethodsCB(TreeNodeO* node, int32_t viewType, int32_t ownerIndex, int32_t x, int32_t y,
                   int32_t action) {
    GuiTreePanel* panel = GuiTreePanelFromIndex(ownerIndex);
    if (panel == nullptr || node == nullptr)
        return;
    // Action 1 is the default action on a node. With open and close enabled it toggles the node
    // here; otherwise it asks the server for the default method.
    if (action == 1 && panel->openCloseEnabled) {
        Toggle(panel, node);
        return;
    }
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(nodes, node);
    /* The holder keeps the view it was made with; a panel refilled for another view asks
       for that view's methods, which is the view its replies are checked against. */
    (void)viewType;
    RequestMethods(panel, nodes, panel->view, x, y, action == 1 ? 1 : 0);
    ObjRelease(&nodes);
}

void ListMethodsCB(GuiWizzyT* wizzy, int32_t, void*, void* data) {
    // The client data is the panel's index stored in the pointer value itself, not an address, so
    // it must not be dereferenced.
    GuiTreePanel* panel = GuiTreePanelFromIndex(static_cast<int32_t>(reinterpret_cast<intptr_t>(data)));
    if (panel == nullptr)
        return;
    int32_t count = 0;
    GuiWizzySelectedRowT* rows = GuiGetSelectedWizzyRows(wizzy, &count);
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    // Rows whose data is not a tree node are left out of the request. The row array belongs to
    // this function and is freed once the nodes are in the list.
    for (int32_t i = 0; i < count; ++i)
        if (ObjCheckType(rows[i].rowData, TREENODE_MAGIC))
            ListAddLastItem(nodes, rows[i].rowData);
    free(rows);
    Window root = 0, child = 0;
    int x = 0, y = 0, wx = 0, wy = 0;
    unsigned mask = 0;
    Widget w = GuiWizzyListWidget(wizzy);
    // The list's callback is not given a usable pointer position, so the server is asked. The root
    // window coordinates are the ones taken, because the menu is placed relative to the root
    // window.
    XQueryPointer(XtDisplay(w), XtWindow(w), &root, &child, &x, &y, &wx, &wy, &mask);
    RequestMethods(panel, nodes, panel->view, x, y, 0);
    ObjRelease(&nodes);
}

/* ApplyUpdate - a tree update of the panel's own requests; false when it was refused */
bool ApplyUpdate(GuiTreePanel* panel, GuiAsyncReturnO* reply) {
    GuiAsyncRequestO* request = reply->request;
    int32_t view = 0;
    // A reply can arrive after the owner has switched the panel to another view. Comparing the
    // view the request was made for with the present one keeps old data from being shown as the
    // new view.
    if (!RequestView(request, &view) || view != panel->view) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Update tree message for wrong view");
        return false;
    }
    // The same guard for the server: after GuiTreePanelSetServer, answers from the former server
    // are dropped.
    if (!SameServer(request, panel->server)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "received tree update but server has changed");
        return false;
    }
    auto* update = static_cast<PluginUpdateTreeO*>(reply->body);
    if (update->action != 0) {
        // The update's node becomes the context sent with the next plug-in method. Its count is
        // raised before the old context is released, in case both are the same object. An update
        // without a node clears the context, while action 0 leaves it alone.
        void* context = update->node != nullptr && ObjIncRefCount(update->node) ? update->node : nullptr;
        ObjRelease(&panel->updateContext);
        panel->updateContext = context;
    }
    if (!panel->asList) {
        // Open and close handling comes first and takes the tick setting as a parameter; without
        // it, the tick setting picks one of the two plain update routines.
        if (panel->openCloseEnabled) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Gui handling open and close");
            GuiUpdateTreeWithOpenClose(reply, panel->holder, &panel->tree, GuiFindSelectedNode(panel->holder),
                                       panel->noTicks ? 0 : 1);
        } else if (panel->noTicks) {
            GuiHandleTreeUpdateNoTicks(reply, panel->holder, &panel->tree, nullptr);
        } else {
            GuiHandleTreeUpdate(reply, panel->holder, &panel->tree, nullptr);
        }
        return true;
    }
    TreeO* fresh = ObjCheckType(update->tree, TREE_MAGIC) ? update->tree : nullptr;
    switch (update->action) {
    case 0:
        // Action 0 changes nothing in the list but counts as accepted, so the owner's update
        // callback still runs.
        return true;
    case 2:
        // When the request names a node, only the branch at that node is replaced; otherwise the
        // whole tree is, and only if the update brought one.
        if (request != nullptr && ObjCheckType(request->context2, TREENODE_MAGIC))
            TreeReplaceBranchWithTree(static_cast<TreeNodeO*>(request->context2), fresh);
        else if (fresh != nullptr)
            TreeReplaceTreeWithTree(panel->tree, fresh);
        break;
    case 3:
        if (fresh != nullptr)
            TreeReplaceTreeWithTree(panel->tree, fresh);
        break;
    default:
        ModuleTrace(1, 0, TRACE_ALWAYS, "Got unexpected list update message");
        // Returning false keeps the owner's update callback from being told of a change that did
        // not happen.
        return false;
    }
    // The list widget is made by the first update that gets this far, and later updates only
    // refill it. Column settings are read from the file just that once, so a refresh does not
    // reset what the user has changed since.
    const bool made = panel->list == nullptr;
    if (made)
        GuiJobCreateWizzyColumns(&panel->list, panel->tree, panel->parent, panel->view, ListMethodsCB,
                                 panel->index, nullptr, panel, panel->sortList, panel->multiSelect);
    GuiJobFillWizzyList(panel->list, panel->tree, 1);
    if (made && panel->list != nullptr && panel->columnFile != nullptr &&
        !GuiRestoreWizzyColSettings(panel->list, panel->columnFile))
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to hide columns using file %s", panel->columnFile);
    return true;
}

/* MakeWidgets - the form, frame, drawing area and scroll bars of a tree-mode panel */
bool MakeWidgets(GuiTreePanel* panel) {
    auto* w = static_cast<GuiTreePanelWidgets*>(calloc(1, sizeof(GuiTreePanelWidgets)));
    if (w == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Memory allocation failed creating tree panel widgets");
        return false;
    }
    // Stored before any widget is made, so that GuiTreePanelDestroy can clean up when a later step
    // fails.
    panel->widgets = w;
    w->form =
        XtVaCreateWidget("TreePanelForm", xmFormWidgetClass, panel->parent, XmNresizePolicy, XmRESIZE_GROW,
                         XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                         XmNrightAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, nullptr);
    // Creation order follows the attachments: the vertical bar rests on the horizontal one, and
    // the frame is attached to both, so each must exist before it is named.
    w->hScroll = XtVaCreateWidget(
        "TreePanelHorizScroll", xmScrollBarWidgetClass, w->form, XmNheight, 15, XmNorientation, XmHORIZONTAL,
        XmNprocessingDirection, XmMAX_ON_RIGHT, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment,
        XmATTACH_FORM, XmNleftOffset, 15, XmNrightAttachment, XmATTACH_FORM, XmNrightOffset, 15, nullptr);
    w->vScroll = XtVaCreateWidget("TreePanelVertScroll", xmScrollBarWidgetClass, w->form, XmNorientation,
                                  XmVERTICAL, XmNprocessingDirection, XmMAX_ON_BOTTOM, XmNtopAttachment,
                                  XmATTACH_FORM, XmNtopOffset, 15, XmNbottomAttachment, XmATTACH_WIDGET,
                                  XmNbottomWidget, w->hScroll, XmNrightAttachment, XmATTACH_FORM, nullptr);
    w->frame = XtVaCreateWidget("TreePanelFrame", xmFrameWidgetClass, w->form, XmNshadowType, XmSHADOW_IN,
                                XmNtopAttachment, XmATTACH_FORM, XmNtopOffset, 15, XmNbottomAttachment,
                                XmATTACH_WIDGET, XmNbottomWidget, w->hScroll, XmNleftAttachment,
                                XmATTACH_FORM, XmNleftOffset, 15, XmNrightAttachment, XmATTACH_WIDGET,
                                XmNrightWidget, w->vScroll, nullptr);
    // The typed argument lets Xt convert the colour name to a pixel. The size 6 is the five
    // letters of "white" plus the terminating null.
    w->area = XtVaCreateWidget("TreePanelDa", xmDrawingAreaWidgetClass, w->frame, XmNresizePolicy,
                               XmRESIZE_GROW, XtVaTypedArg, XmNbackground, XmRString, "white", 6, nullptr);
    if (w->form == nullptr || w->hScroll == nullptr || w->vScroll == nullptr || w->frame == nullptr ||
        w->area == nullptr)
        return false;
    // Children are managed before their parents and the form comes last, so the layout is worked
    // out once with all parts present.
    for (Widget each : {w->vScroll, w->hScroll, w->area, w->frame, w->form})
        XtManageChild(each);
    return true;
}

GuiTreePanel* Create(Widget parent, int32_t view, void* ownerData, const char* server, Widget* busyWidget,
                     int32_t* busyParam, GuiPanelMethodT guiMethod, const char* screenName, void* userData,
                     bool asList, int32_t sortListGiven, ListO* sortList, int32_t multiSelect) {
    if (gPanels == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Initialising tree panel list");
        gPanels = GuiIndexedListCreate();
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Creating new Tree Panel, server '%s'", orNull(server));
    auto* panel = static_cast<GuiTreePanel*>(calloc(1, sizeof(GuiTreePanel)));
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Memory allocation failed creating tree panel");
        return nullptr;
    }
    // The index is needed early: requests and the tree holder identify the panel by it. On failure
    // the panel owns nothing else yet, so a plain free is enough.
    panel->index = GuiIndexedListAddItem(gPanels, panel);
    if (panel->index == -1) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to add item to Tree Panel list");
        free(panel);
        return nullptr;
    }
    panel->parent = parent;
    panel->ownerData = ownerData;
    panel->view = view;
    // Server and screen name are copied, and the user data below is held by reference; the busy
    // widget, busy counter and owner data remain the owner's and must outlive the panel.
    panel->server = Copy(server);
    panel->busyWidget = busyWidget;
    panel->busyParam = busyParam;
    panel->guiMethodCallback = guiMethod;
    panel->screenName = Copy(screenName);
    if (userData != nullptr && ObjIncRefCount(userData))
        panel->userData = userData;
    panel->asList = asList ? 1 : 0;
    panel->sortListGiven = sortListGiven;
    // The items go into a list of the panel's own, so later changes to the caller's list have no
    // effect. A null list marked as given becomes an empty one, which stays distinct from no sort
    // list at all.
    if (sortListGiven == 1) {
        panel->sortList = ListNewFromPool(0, MemGetDefaultPoolId());
        for (ListNodeO* at = sortList != nullptr ? sortList->first : nullptr; at != nullptr; at = at->next)
            ListAddLastItem(panel->sortList, at->item);
    }
    panel->unbusyOnReply = 1;
    // A list panel is finished here with an empty tree and no widgets. Its list appears under the
    // parent when ApplyUpdate handles the first tree.
    if (asList) {
        panel->multiSelect = multiSelect;
        panel->tree = TreeNewFromPool(MemGetDefaultPoolId());
        return panel;
    }
    // From here on a failure goes through GuiTreePanelDestroy, which also takes the index out of
    // gPanels. Fields not yet set are zero from calloc, so it can tell what was built.
    if (parent == nullptr || !MakeWidgets(panel)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create real tree panel widgets");
        GuiTreePanelDestroy(&panel);
        return nullptr;
    }
    // Tree mode keeps two trees: tree records the selection and is what plug-in methods receive,
    // while display is what the holder draws.
    panel->tree = TreeNewFromPool(MemGetDefaultPoolId());
    panel->display = TreeNewFromPool(MemGetDefaultPoolId());
    if (panel->tree == nullptr || panel->display == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create selection tree");
        GuiTreePanelDestroy(&panel);
        return nullptr;
    }
    panel->holder =
        GuiCreateTreeHolder(panel->widgets->area, panel->widgets->hScroll, panel->widgets->vScroll, view,
                            panel->index, panel->display, TreeMethodsCB);
    if (panel->holder == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create tree holder");
        GuiTreePanelDestroy(&panel);
        return nullptr;
    }
    /* The holder's tick boxes mark the panel's selection tree. */
    GuiTreeHolderSetSelection(panel->holder, panel->tree);
    return panel;
}

/* RefreshPanel - performs the default method again; re-arms when asked and the cycle goes on */
void RefreshPanel(GuiTreePanel* panel, bool rearm) {
    // Until a default method has arrived there is nothing to repeat. A timer tick then only
    // re-arms, so the cycle survives the wait for a reply to a new fill.
    if (panel->defaultMethodRequest == nullptr) {
        if (rearm)
            Arm(panel);
        return;
    }
    // With the timer off nothing is repeated, and this also applies to a call through
    // GuiTreePanelRefreshNow.
    if (!panel->timerOn)
        return;
    // The method lookup expects a list of selected nodes, so one stand-alone entry is built for
    // it. The scoped holders release these objects on every return below.
    ScopedObject<ListO> nodes;
    ScopedObject<GuiTreeDataO> data;
    ScopedObject<GuiSelectedNodeInfoO> info;
    if (!ListCreateFromPool(nodes.out(), GUI_SELECTED_NODE_INFO_MAGIC, MemGetDefaultPoolId()) ||
        !ObjCreate(data.out(), GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT,
                   MemGetDefaultPoolId()) ||
        !ObjCreate(info.out(), GuiSelectedNodeInfoO, GUI_SELECTED_NODE_INFO_MAGIC,
                   GUI_SELECTED_NODE_INFO_FORMAT, MemGetDefaultPoolId()))
        return;
    data.p->view.value = 1;
    data.p->integer = 4;
    // Ownership of the data passes to the node info, so it is released with that object and not a
    // second time by its own holder.
    info.p->data = data.take();
    ListAddLastItem(nodes.p, info.p);
    PitMethodO* method = nullptr;
    /* The cache answers 0 when it found the method. */
    if (PitGetDefaultMethod(&method, panel->server, panel->view, nodes.p, 0, 1) != 0 || method == nullptr) {
        ObjRelease(&method);
        return;
    }
    // A refresh does not busy the window, which is why null is passed for the widget and counter
    // below. Its final reply must therefore not unbusy either, or it would undo the busying of
    // some other request.
    panel->unbusyOnReply = 0;
    GuiDoPluginMethod(panel->defaultMethodRequest, method, panel->server, GuiTreePanelReplyCB,
                      panel->updateContext, panel->userData, nullptr, nullptr,
                      panel->asList ? nullptr : panel->tree);
    ObjRelease(&method);
    if (rearm)
        Arm(panel);
}

} // namespace

extern "C" {

// Makes a panel in tree mode; the unnamed integer is ignored. The result is null when the widgets,
// trees or holder cannot be made.
GuiTreePanel* GuiTreePanelCreate(Widget parent, int32_t view, void* ownerData, const char* server,
                                 Widget* busyWidget, int32_t* busyParam, GuiPanelMethodT guiMethod, int32_t,
                                 const char* screenName, void* userData) {
    return Create(parent, view, ownerData, server, busyWidget, busyParam, guiMethod, screenName, userData,
                  false, 0, nullptr, 0);
}

// Makes a panel in list mode; the unnamed integer is ignored. The sort list counts only when
// sortListGiven is exactly 1.
GuiTreePanel* GuiTreePanelCreateAsList(Widget parent, int32_t view, void* ownerData, const char* server,
                                       Widget* busyWidget, int32_t* busyParam, GuiPanelMethodT guiMethod,
                                       int32_t, const char* screenName, void* userData, int32_t sortListGiven,
                                       ListO* sortList, int32_t multiSelect) {
    return Create(parent, view, ownerData, server, busyWidget, busyParam, guiMethod, screenName, userData,
                  true, sortListGiven, sortList, multiSelect);
}

/* GuiTreePanelDestroy - destroys a panel; its index then names no panel */
void GuiTreePanelDestroy(GuiTreePanel** handle) {
    if (handle == nullptr || *handle == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Attempt to destroy null tree panel");
        return;
    }
    GuiTreePanel* panel = *handle;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Destroying tree panel");
    // The timer goes first because its callback holds the panel's address and would otherwise run
    // on freed memory.
    GuiTreePanelStopTimer(panel);
    ObjRelease(&panel->tree);
    // Once the index is removed, replies still under way and menus still open find no panel and
    // stop there.
    if (panel->index > 0)
        GuiIndexedListRemoveItem(gPanels, panel->index);
    MemFree(&panel->server);
    MemFree(&panel->screenName);
    if (panel->widgets != nullptr) {
        /* The holder goes with its drawing area. */
        if (panel->widgets->form != nullptr)
            XtDestroyWidget(panel->widgets->form);
        free(panel->widgets);
    }
    ObjRelease(&panel->display);
    ObjRelease(&panel->userData);
    // Column settings are saved while the list still exists, using the same file they were
    // restored from. The widget to destroy is two levels above the list, so that its surroundings
    // go with it.
    if (panel->list != nullptr) {
        if (panel->asList && panel->columnFile != nullptr)
            GuiSaveWizzyColumnSettings(panel->list, panel->columnFile);
        Widget list = GuiWizzyListWidget(panel->list);
        Widget form = list != nullptr ? XtParent(XtParent(list)) : nullptr;
        if (form != nullptr)
            XtDestroyWidget(form);
    }
    ObjRelease(&panel->sortList);
    MemFree(&panel->columnFile);
    ObjRelease(&panel->updateContext);
    ObjRelease(&panel->defaultMethodRequest);
    free(panel);
    *handle = nullptr;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "tree panel destroyed");
}

/* GuiTreePanelFromIndex - the panel an index names, or null */
GuiTreePanel* GuiTreePanelFromIndex(int32_t index) {
    return gPanels != nullptr ? static_cast<GuiTreePanel*>(GuiIndexedListGetItem(gPanels, index)) : nullptr;
}

// A running timer is not stopped by this. While the new default method is awaited, its ticks only
// re-arm.
int32_t GuiTreePanelFill(GuiTreePanel* panel, int32_t view, int32_t emptySelection) {
    return GuiTreePanelFillAndStartTimer(panel, view, emptySelection, 0, 0);
}

/* GuiTreePanelFillAndStartTimer - asks for the view's default method, arming the timer on its reply */
int32_t GuiTreePanelFillAndStartTimer(GuiTreePanel* panel, int32_t view, int32_t emptySelection,
                                      int32_t startTimer, int32_t interval) {
    if (panel == nullptr)
        return 0;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "filling tree panel");
    // The old picture is removed at once, so items of the former view or server do not linger
    // while the reply is awaited.
    if (!panel->asList && panel->display != nullptr) {
        TreeDeleteContents(panel->display);
        GuiTreeHolderSetTree(panel->holder, panel->display);
    }
    // The selection survives a refill unless the caller asks for 1. In list mode the same tree
    // holds the rows, so there it empties the list's data.
    if (emptySelection == 1)
        TreeDeleteContents(panel->tree);
    // Both belong to the previous fill. Dropping the stored request keeps a timer tick from
    // repeating the old view's method under the new view.
    ObjRelease(&panel->defaultMethodRequest);
    ObjRelease(&panel->updateContext);
    // The timer is only noted here and armed when the default method arrives, since a tick before
    // that has nothing to repeat. The interval changes only when a timer is asked for.
    panel->startTimerOnReply = startTimer;
    if (startTimer == 1)
        panel->interval = interval;
    panel->view = view;
    GuiAsyncRequestO* request = nullptr;
    // This integer is the context from which PanelOf finds the panel again when the reply comes.
    ObjIntegerO* index = ObjIntegerNew(panel->index);
    GuiBuildDefaultMethodRequest(&request, view, GuiTreePanelReplyCB, panel->server, index);
    ObjRelease(&index);
    if (request == nullptr)
        return 0;
    int32_t job = 0;
    if (GuiGetInfo(&job, request) == 1)
        GuiBusyWindow(BusyWidget(panel), panel->busyParam);
    ObjRelease(&request);
    return 1;
}

// Only records the name; nothing is fetched. The update context is dropped because it came from
// the former server, and replies still due from that server are refused by ApplyUpdate.
void GuiTreePanelSetServer(GuiTreePanel* panel, const char* server) {
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "setting server in null panel");
        return;
    }
    MemFree(&panel->server);
    panel->server = Copy(server);
    ObjRelease(&panel->updateContext);
}

// Null leaves the present server in place, whereas GuiTreePanelSetServer with null clears it.
void GuiTreePanelSetServerIfGiven(GuiTreePanel* panel, const char* server) {
    if (panel != nullptr && server != nullptr)
        GuiTreePanelSetServer(panel, server);
}

/* GuiTreePanelChangeServer - shows the same view of another server, its selection emptied */
void GuiTreePanelChangeServer(GuiTreePanel* panel, const char* server) {
    if (panel == nullptr || server == nullptr)
        return;
    GuiTreePanelSetServer(panel, server);
    GuiTreePanelFill(panel, panel->view, 1);
}

// Changes the view without asking for its contents; GuiTreePanelFill does both. Replies to
// requests made for the former view are refused from now on.
void GuiTreePanelSetView(GuiTreePanel* panel, int32_t view) {
    if (panel == nullptr)
        return;
    panel->view = view;
    ObjRelease(&panel->updateContext);
}

// The panel holds a reference of its own and passes the object to each plug-in method as the
// second object. Null clears it.
void GuiTreePanelSetUserData(GuiTreePanel* panel, void* userData) {
    if (panel == nullptr)
        return;
    ObjRelease(&panel->userData);
    if (userData != nullptr && ObjIncRefCount(userData))
        panel->userData = userData;
}

int32_t GuiTreePanelSetSelectionTree(GuiTreePanel* panel, TreeO* tree) {
    if (panel == nullptr || tree == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Tree panel passed null new selection tree");
        return 0;
    }
    // A panel without a tree shares the caller's by reference. Otherwise the content is replaced
    // inside the existing tree, because the holder was given that very object for its tick boxes
    // and must go on seeing it.
    if (panel->tree == nullptr) {
        if (!ObjIncRefCount(tree))
            return 0;
        panel->tree = tree;
        return 1;
    }
    return TreeReplaceTreeWithTree(panel->tree, tree);
}

// The pointer is lent without a new reference: the caller must not release it, and it is good only
// as long as the panel keeps the tree.
TreeO* GuiTreePanelGetSelectionTree(GuiTreePanel* panel) {
    return panel != nullptr ? panel->tree : nullptr;
}

TreeO* GuiTreePanelGetDisplayTree(GuiTreePanel* panel) {
    return panel != nullptr && !panel->asList ? GuiTreeHolderTree(panel->holder) : nullptr;
}

// This is the node highlighted in the holder, which need not be ticked. A list panel has no holder
// and gives null.
TreeNodeO* GuiTreePanelGetSelectedNode(GuiTreePanel* panel) {
    return panel != nullptr && !panel->asList ? GuiFindSelectedNode(panel->holder) : nullptr;
}

// Searches the selection tree and not the holder, so the answer reflects ticks and not the
// highlighted node.
TreeNodeO* GuiTreePanelGetFirstTickedNode(GuiTreePanel* panel) {
    TreeNodeO* node = nullptr;
    if (panel == nullptr || !GuiFindFirstTickedTreeNode(&node, panel->tree))
        return nullptr;
    return node;
}

/* GuiTreePanelShowTree - shows a tree, the selection merged into it */
void GuiTreePanelShowTree(GuiTreePanel* panel, TreeO* tree) {
    if (panel == nullptr || panel->asList)
        return;
    // The tree goes into the holder first, then the selection is merged into what the holder
    // shows, and the redraw comes last so that it includes the ticks. An empty tree skips the
    // merge, which needs a first node.
    GuiAddTreeToHolder(panel->holder, tree);
    TreeO* shown = GuiTreeHolderTree(panel->holder);
    if (shown != nullptr && shown->first != nullptr) {
        if (panel->noTicks)
            GuiMergeSelectionAndDisplayTreeNoTicks(panel->tree, shown->first);
        else
            GuiMergeSelectionAndDisplayTree(panel->tree, shown->first);
    }
    GuiTreeRefresh(panel->holder);
}

// A list panel has no widgets record, so this and GuiTreePanelShow leave it unchanged. Unmapping
// needs a window, hence the check that the form is realized.
void GuiTreePanelHide(GuiTreePanel* panel) {
    if (panel != nullptr && panel->widgets != nullptr && XtIsRealized(panel->widgets->form))
        XtUnmapWidget(panel->widgets->form);
}

void GuiTreePanelShow(GuiTreePanel* panel) {
    if (panel != nullptr && panel->widgets != nullptr && XtIsRealized(panel->widgets->form))
        XtMapWidget(panel->widgets->form);
}

/* GuiTreePanelDecUpdateContext - the update context's first integer field goes down by one */
void GuiTreePanelDecUpdateContext(GuiTreePanel* panel) {
    if (panel == nullptr || panel->updateContext == nullptr)
        return;
    // The context's type is the plug-in's choice, so its format is checked first. With "i;o;" the
    // object starts with a 32-bit integer and 5 becomes 4; with "o;i;" it starts with a pointer
    // and is left alone.
    const char* format = ObjGetFormat(ObjGetTemplateFromObject(panel->updateContext));
    if (format != nullptr && format[0] == 'i' && format[1] == ';')
        --*static_cast<int32_t*>(panel->updateContext);
}

// Starts the cycle or restarts a running one: the pending timeout is replaced, so the new interval
// counts from now.
void GuiTreePanelSetTimer(GuiTreePanel* panel, int32_t interval) {
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Null panel in set timer");
        return;
    }
    panel->interval = interval;
    Arm(panel);
}

void GuiTreePanelStopTimer(GuiTreePanel* panel) {
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Bad panel in stop timer");
        return;
    }
    // Clearing timerOn matters as much as removing the timeout, since RefreshPanel tests it before
    // repeating a method.
    if (panel->timerOn) {
        if (panel->timerId != 0)
            XtRemoveTimeOut(panel->timerId);
        panel->timerId = 0;
        panel->timerOn = 0;
    }
}

int32_t GuiTreePanelIsTimerOn(GuiTreePanel* panel) {
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Tree panel timer query passed null panel, returning timer off");
        return 0;
    }
    return panel->timerOn;
}

// Does not touch the pending timeout, so the next regular refresh still comes at its usual time.
void GuiTreePanelRefreshNow(GuiTreePanel* panel) {
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Tree panel refresh got bad screen");
        return;
    }
    RefreshPanel(panel, false);
}

// The routine is called after each tree update that ApplyUpdate accepts, with the owner data as
// its second argument and null for the others. A later call replaces the earlier routine.
void GuiTreePanelSetUpdateCallback(GuiTreePanel* panel, GuiPanelUpdateT callback) {
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Unable to add update callback to null tree panel");
        return;
    }
    panel->updateCallback = callback;
}

/* GuiTreePanelAddSelectionCallback - a routine of the holder's, called when a press selects a node */
void GuiTreePanelAddSelectionCallback(GuiTreePanel* panel, GuiTreeSelectionRoutineT callback, void* data) {
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Attempt to add selection callback to null tree");
        return;
    }
    // Only tree panels have a holder, so on a list panel the routine is not registered.
    if (panel->holder == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Tree panel %s has no tree for a selection callback",
                    orNull(panel->screenName));
        return;
    }
    GuiTreeAddSelectionCB(panel->holder, callback, data);
}

void GuiTreePanelHideColumns(GuiTreePanel* panel, const char* path) {
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Passed null panel when hiding columns");
        return;
    }
    if (!panel->asList) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Attempt to hide columns on tree which is not converted to a list");
        return;
    }
    if (path == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Passed invalid hidden column file");
        return;
    }
    // Only the path is stored here. The file is read when the first update creates the list and
    // written when the panel is destroyed, so the path has to be set before that first update to
    // affect the columns shown.
    MemFree(&panel->columnFile);
    panel->columnFile = Copy(path);
}

// Affects three places: the default action toggles a node, the methods menu gets Open or Close,
// and tree updates go through the routine that handles open and closed nodes.
void GuiTreePanelEnableOpenClose(GuiTreePanel* panel) {
    if (panel != nullptr)
        panel->openCloseEnabled = 1;
}

// Selects the routines without tick boxes for later updates and for GuiTreePanelShowTree; what is
// already shown is not redrawn.
void GuiTreePanelSetNoTicks(GuiTreePanel* panel) {
    if (panel != nullptr)
        panel->noTicks = 1;
}

/* GuiTreePanelReplyCB - every reply of a panel's requests */
void GuiTreePanelReplyCB(GuiAsyncReturnO* reply) {
    GuiAsyncRequestO* request = reply != nullptr ? reply->request : nullptr;
    GuiTreePanel* panel = PanelOf(request);
    if (panel == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL,
                    "Got invalid tree panel, but could be refresh after screen closed");
        return;
    }
    const bool final = GuiCheckFinalReply(reply->type, reply->jobNumber) == 1;
    // Decided before the reply is handled, because handling it may start another request on the
    // same panel.
    const bool unbusy = final && panel->unbusyOnReply == 1;
    /* A refresh's progress or kept-connection reply is not its last: the final reply after it
       must still leave the window alone. */
    if (final)
        panel->unbusyOnReply = 1;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "got a %d message for screen %s", reply->type,
                orNull(panel->screenName));
    switch (reply->type) {
    case PLUGIN_UPDATE_TREE_MSG:
    case PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG:
        // Owners hear only of updates that were applied; replies for a former view or server pass
        // silently.
        if (ObjCheckType(reply->body, PLUGIN_UPDATE_TREE_MAGIC) && ApplyUpdate(panel, reply) &&
            panel->updateCallback != nullptr)
            panel->updateCallback(nullptr, panel->ownerData, nullptr);
        break;
    case DBPLG_DEFAULT_METHOD_MSG: {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI got a default method");
        auto* method =
            ObjCheckType(reply->body, PIT_METHOD_MAGIC) ? static_cast<PitMethodO*>(reply->body) : nullptr;
        if (method == nullptr)
            break;
        // A default method for the GUI goes to the owner alone. It is not stored, so there is
        // nothing for the timer to repeat, and the timer is not started.
        if (IsForGui(method)) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "The default method %ld is for the GUI",
                        static_cast<long>(method->methodId));
            if (panel->guiMethodCallback != nullptr)
                panel->guiMethodCallback(request, method, panel->ownerData);
            break;
        }
        // The request is kept so that RefreshPanel can perform the method again later. Taking the
        // reference first covers the case where the same request is already stored.
        if (ObjIncRefCount(request)) {
            ObjRelease(&panel->defaultMethodRequest);
            panel->defaultMethodRequest = request;
        }
        if (panel->startTimerOnReply == 1) {
            Arm(panel);
            panel->startTimerOnReply = 0;
        }
        // No update context is sent, unlike in a refresh: this is the first call for the view, and
        // a context left from earlier updates would not fit it.
        GuiDoPluginMethod(request, method, panel->server, GuiTreePanelReplyCB, nullptr, panel->userData,
                          BusyWidget(panel), panel->busyParam, panel->asList ? nullptr : panel->tree);
        break;
    }
    case DBPLG_METHODS_MSG: {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI got a DBPLG_METHODS_MSG method for screen %s",
                    orNull(panel->screenName));
        int32_t view = 0;
        // A menu for a view that is no longer shown would offer methods that do not suit the
        // present nodes, so it is not popped up.
        if (!RequestView(request, &view) || view != panel->view) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got unexpected DBPLG_METHODS_MSG message in screen %s",
                        orNull(panel->screenName));
            break;
        }
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "got a %ld data view methods message for screen %s",
                    static_cast<long>(view), orNull(panel->screenName));
        // The menu needs a parent widget, and a list panel has no drawing area, so the panel's
        // parent takes its place.
        if (panel->asList)
            GuiPopupMethodsMenu(reply, panel->parent, MethodChosenCB);
        else if (panel->openCloseEnabled)
            GuiAddOpenCloseMethods(reply, panel->widgets->area, MethodChosenCB);
        else
            GuiPopupMethodsMenu(reply, panel->widgets->area, MethodChosenCB);
        break;
    }
    default:
        GuiHandlePluginReply(reply, BusyWidget(panel), panel->busyParam);
        break;
    }
    // Comes last, so a fill hands over without a gap: its request raised the busy counter to 1,
    // the method started above raises it to 2, and this brings it back to 1 until that method's
    // own final reply.
    if (unbusy)
        GuiUnbusyWindow(BusyWidget(panel), panel->busyParam);
}

} // extern "C"
