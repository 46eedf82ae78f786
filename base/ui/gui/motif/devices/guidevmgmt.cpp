/*
 * guidevmgmt - the device management screens (see guidevmgmt.h). Each record's requests carry
 * an OBJ_INTEGER of its index (methods requests a GUI_POPUP_CLIENT_DATA holding it), by which
 * the replies find it. Each view keeps a selection tree beside the tree its holder shows; the
 * tree updates of guitreeupd.h merge the plug-in's trees into them.
 */
#include "guidevmgmt.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <Xm/Form.h>
#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include "core/cfg.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "core/treewalk.h"
#include "devmgmtlayout.h"
#include "guiadddev.h"
#include "guiautodev.h"
#include "gui/guicfg.h"
#include "gui/guipit.h"
#include "gui/guisel.h"
#include "guiactions.h"
#include "guiclock.h"
#include "guilogon.h"
#include "guilogscreen.h"
#include "guiplgscreen.h"
#include "guireply.h"
#include "guiscreenkit.h"
#include "guiservices.h"
#include "guitreeupd.h"
#include "guiwinpos.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "hv/scoped.h"
#include "core/procapi.h"
#include "plugin/plggui.h"

// Runs up to GUI_DEVMGMT_SCREENS device management windows, each a record in one static table with
// a device tree, a media request tree and a live log list. Choosing a server starts a logon; when
// it is done the views are emptied and each view's default method is asked for, and the plug-in
// method named in the answer delivers the tree. The end of a devices action arms a one-shot timer
// that runs both default methods again, so the devices answer drives the refresh cycle. Callbacks
// and replies carry a record's index, and At turns away the index of a closed window. Closing only
// hides a window for reuse, so close and logon must clear what the last use left.
HV_TRACE_MODULE("DEVMGMT")

namespace {

const char kHelpPage[] = "halvoren.html";

/* Handles of create_DVM_devMgmntShell. */
enum {
    // Indexes into the widget array returned by create_DVM_devMgmntShell. They must match the
    // order in which that array is filled; the gaps are entries this code does not touch.
    DVM_shell = 0,
    DVM_logo = 2,
    DVM_fileMenu = 5,
    DVM_menuCloseButton = 6,
    DVM_addMenu = 8,
    DVM_menuAddLibraryButton = 9,
    DVM_menuAddSimpleButton = 10,
    DVM_menuAutoConfig = 11,
    DVM_viewMenu = 13,
    DVM_menuDevicesButton = 14,
    DVM_menuDevLogsButton = 15,
    DVM_menuMediaReqButton = 16,
    DVM_helpMenu = 18,
    DVM_menuCurrentTopicButton = 19,
    DVM_menuHelpButton = 20,
    DVM_serverField = 23,
    DVM_serverComboBut = 24,
    DVM_serverList = 26,
    DVM_tabformls = 27,
    DVM_menuTipFrame = 29,
    DVM_tipBar = 30,
    DVM_logonNameLabel = 32,
    DVM_timeDate = 34
};

/* Handles of the two tree pages. */
enum { TAB_form = 0, TAB_area = 1, TAB_hScroll = 2, TAB_vScroll = 3 };

// State of one tree tab. The tree in shown is also the holder's, so the two must be exchanged
// together, as EmptyView does. request is null until a logon has built it, context until a tree
// reply has brought a node.
struct View {
    Widget* page = nullptr;
    GuiTreeHolderT* holder = nullptr;
    TreeO* shown = nullptr;              /* the holder's tree */
    TreeO* selection = nullptr;          /* the merged selection */
    void* context = nullptr;             /* the node of the last tree reply, one reference */
    GuiAsyncRequestO* request = nullptr; /* the default-method request, kept for refreshes */
};

// One window and everything it has outstanding. index is its place in Table::screens and must not
// change, because the widget callbacks registered in SetUp keep it as their data.
struct DevScreen {
    int32_t index = 0;
    int32_t built = 0;
    int32_t shown = 0;
    Widget* widgets = nullptr;
    Widget logForm = nullptr;
    // Counts the holds that keep the window busy. Two default-method requests make 2, and each
    // final reply gives one back, so a hold taken without a reply to come would leave the window
    // blocked.
    int32_t busy = 0;
    View devices, media;
    GuiComboT* serverCombo = nullptr;
    XtIntervalId timer = 0;
    // Set from the moment a node's methods are asked for until the menu pops down or none comes.
    // Refresh answers are ignored meanwhile.
    int32_t menuPending = 0;
    GuiTabsT* tabs = nullptr;
    GuiWizzyT* logList = nullptr;
    // Job number of the running log request, 0 when there is none. Log replies with another number
    // are dropped.
    int32_t logJob = 0;
    bool logBusy = false; /* the device-log request still holds the window busy */
    // Body of the last methods reply, one reference. It outlives the reply because the help entry
    // of the menu (method 13) reads it later.
    void* methodsReply = nullptr;
    char* user = nullptr;
    char* server = nullptr;
    // 0 while a plug-in screen is up; GuiCloseDevMgmntScreen then refuses to close the window.
    int32_t mayClose = 1;
    // Keeps further selections of the Device Logs tab from asking again; a logon clears it.
    int32_t logsRequested = 0;
};

// count is the number of records completely built; they fill screens from 0 without gaps. Build
// appends at count, and closing a window leaves it alone.
struct Table {
    DevScreen screens[GUI_DEVMGMT_SCREENS];
    int32_t count = 0;
    Widget top = nullptr;
    // In milliseconds, the unit XtAppAddTimeOut takes.
    int32_t interval = 5000;
};

// The table is made at first use, so it does not depend on the order in which static objects
// elsewhere are constructed.
Table& T() {
    static Table table;
    return table;
}

using gsk::Copy;
using gsk::Free;

using gsk::IndexData;
using gsk::IndexOf;

// The gate for callbacks and replies. An index out of range or of a hidden record gives null, so a
// reply that arrives after its window closed ends at the caller's null test. With count at 2,
// index 2 is refused. Code that must reach a hidden record has to index the table itself, as
// GuiDevMgmntRemoveTimer does.
DevScreen* At(int32_t index) {
    if (index < 0 || index >= T().count || !T().screens[index].built || !T().screens[index].shown)
        return nullptr;
    return &T().screens[index];
}

Widget Shell(DevScreen* s) {
    return s->widgets[DVM_shell];
}

/* ScreenOf - the record a request's context names */
DevScreen* ScreenOf(GuiAsyncRequestO* request) {
    if (request == nullptr)
        return nullptr;
    // context has no static type and two kinds of object arrive here, so the type is checked
    // before each cast. A context of another type gives null, and the reply is dropped.
    if (ObjCheckType(request->context, OBJ_INTEGER_MAGIC))
        return At(static_cast<ObjIntegerO*>(request->context)->value);
    if (ObjCheckType(request->context, GUI_POPUP_CLIENT_DATA_MAGIC))
        return At(static_cast<GuiPopupClientDataO*>(request->context)->index);
    return nullptr;
}

/* RequestView - the view type a request's message carries, or 0 */
int32_t RequestView(GuiAsyncRequestO* request) {
    if (request == nullptr)
        return 0;
    // The two action messages carry the view type in their method member, the two lookup messages
    // in type.
    if (ObjCheckType(request->body, PLUGIN_DO_ACTION_MAGIC))
        return static_cast<PluginDoActionO*>(request->body)->method;
    if (ObjCheckType(request->body, PLUGIN_DO_ACTION_EXT_MAGIC))
        return static_cast<PluginDoActionExtO*>(request->body)->method;
    // Both lookups are read through DbplgGetMethodsO, which relies on the default-method message
    // having its type member at the same place.
    if (ObjCheckType(request->body, DBPLG_GET_METHODS_MAGIC) ||
        ObjCheckType(request->body, DBPLG_GET_DEFAULT_METHOD_MAGIC))
        return static_cast<DbplgGetMethodsO*>(request->body)->type;
    return 0;
}

/* ForSelectedServer - the request went to the server now selected in the combo */
bool ForSelectedServer(DevScreen* s, GuiAsyncRequestO* request) {
    const char* asked =
        request != nullptr && request->address != nullptr ? request->address->server : nullptr;
    // The combo may have moved on since the request was sent, so its selection is read anew for
    // each comparison. A request without address, or no selection, counts as another server. The
    // selection is an allocated string that the caller frees.
    char* selected = GuiGetComboSelection(s->serverCombo);
    const bool same = asked != nullptr && selected != nullptr && std::strcmp(asked, selected) == 0;
    free(selected);
    return same;
}

// A method is the GUI's own when its address names the service "GUI". One without address or
// service name counts as the plug-in's and is sent out by the callers.
bool IsForGui(PitMethodO* method) {
    return method != nullptr && method->address != nullptr && method->address->serviceName != nullptr &&
           std::strcmp(method->address->serviceName, "GUI") == 0;
}

/* EmptyView - a new empty tree in the holder and an empty selection; the view's context gone */
void EmptyView(View* v) {
    TreeO* fresh = TreeNewFromPool(MemGetDefaultPoolId());
    // The holder gets the new tree before the old one is released, so it never points to a tree
    // the view has already let go.
    GuiTreeHolderSetTree(v->holder, fresh);
    ObjRelease(&v->shown);
    v->shown = fresh;
    ObjRelease(&v->selection);
    v->selection = TreeNewFromPool(MemGetDefaultPoolId());
    ObjRelease(&v->context);
}

// Keeps the node of the newest tree reply for RefreshView to send along. The new reference is
// taken before the old one is released: if the reply brings the node already held, its count goes
// from 1 to 2 and back to 1 instead of touching 0. A reply without a node leaves the former
// context in place. The caller must have checked the body's type.
void KeepContext(View* v, GuiAsyncReturnO* reply) {
    auto* update = static_cast<PluginUpdateTreeO*>(reply->body);
    if (update->node != nullptr && ObjIncRefCount(update->node)) {
        ObjRelease(&v->context);
        v->context = update->node;
    }
}

// Gives back the log request's hold if it still has one, then cancels the job. Both marks are
// cleared, so a second call does nothing and LogReply drops entries still on their way.
void CancelLogs(DevScreen* s) {
    if (s->logBusy) {
        s->logBusy = false;
        GuiUnbusyWindow(Shell(s), &s->busy);
    }
    if (s->logJob > 0)
        GuiCancelJob(s->logJob);
    s->logJob = 0;
}

void LoggedOn(const char* user, const char* server, void* data) {
    GuiDevMgmntLogonDone(user, server, data);
}

void CloseCB(Widget w, XtPointer client, XtPointer call) {
    GuiCloseDevMgmntScreen(w, client, call);
}

// Serves the three View entries and tells them apart by the widget pressed. The tab handler is
// called here too, so that the menu's Device Logs entry asks for the logs; logsRequested keeps a
// repeated call from asking twice.
void ViewCB(Widget w, XtPointer client, XtPointer) {
    DevScreen* s = At(IndexOf(client));
    if (s == nullptr)
        return;
    const int tab = w == s->widgets[DVM_menuDevicesButton]   ? 1
                    : w == s->widgets[DVM_menuDevLogsButton] ? 2
                                                             : 3;
    GuiSelectTab(s->tabs, tab);
    GuiDevMgmntTabCB(s->tabs, tab, client);
}

// The add screens get the server and user of the last finished logon, not the combo's selection,
// which may still be waiting for its logon.
void AddLibraryCB(Widget, XtPointer client, XtPointer) {
    DevScreen* s = At(IndexOf(client));
    if (s != nullptr)
        GuiOpenAddLibraryScreen(s->server, s->user);
}

void AddSimpleCB(Widget, XtPointer client, XtPointer) {
    DevScreen* s = At(IndexOf(client));
    if (s != nullptr)
        GuiOpenAddStandaloneScreen(s->server, s->user);
}

// Checks the server once more, because the entry's sensitivity dates from the last logon and the
// combo may show another server by now. The index goes along as the owner, and the 1 makes the run
// interactive.
void AutoConfigCB(Widget, XtPointer client, XtPointer) {
    DevScreen* s = At(IndexOf(client));
    if (s != nullptr && GuiDevMgmntAutoConfigAllowed(s->index))
        GuiStartDeviceConfig(Shell(s), s->index, s->server, 1, 0);
}

void TabChosen(GuiTabsT* tabs, int32_t tab, void* data) {
    GuiDevMgmntTabCB(tabs, tab, data);
}

void ServerChosen(GuiComboT* combo, int32_t item, const char* text, void* data) {
    GuiDevMgmntServerChangedCB(combo, item, text, data);
}

void LogActionCB(GuiWizzyT* list, int32_t, void*, void* data) {
    DevScreen* s = At(IndexOf(data));
    if (s != nullptr)
        GuiLogContextShow(list, Shell(s), &s->busy);
}

/* Page - a tree page made on a tab's form, attached to all its sides */
Widget* Page(Widget* (*create)(Widget), Widget form) {
    Widget* page = create(form);
    if (page == nullptr)
        return nullptr;
    XtVaSetValues(page[TAB_form], XmNtopAttachment, XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM,
                  XmNleftAttachment, XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    XtManageChild(page[TAB_form]);
    return page;
}

// The record and the holder share the tree in shown. viewType and the index are given to the
// holder because GuiDevMgmntTreeCB needs both to tell which view and window a press belongs to. On
// false the view is left partly filled, and Build gives the record up.
bool MakeView(DevScreen* s, View* v, Widget* (*create)(Widget), Widget form, int32_t viewType) {
    v->page = Page(create, form);
    if (v->page == nullptr)
        return false;
    v->shown = TreeNewFromPool(MemGetDefaultPoolId());
    v->selection = TreeNewFromPool(MemGetDefaultPoolId());
    v->holder = GuiCreateTreeHolder(v->page[TAB_area], v->page[TAB_hScroll], v->page[TAB_vScroll], viewType,
                                    s->index, v->shown, GuiDevMgmntTreeCB);
    return v->holder != nullptr;
}

/* CreateTabs - Devices, Device Logs and Media Requests */
bool CreateTabs(DevScreen* s) {
    const char* titles[3] = {LocaleGetStaticString("Devices", 3959),
                             LocaleGetStaticString("Device Logs", 3960),
                             LocaleGetStaticString("Media Requests", 3961)};
    s->tabs = GuiCreateTabs(s->widgets[DVM_tabformls], 3, titles);
    if (s->tabs == nullptr)
        return false;
    // Tabs count from 1 in the order of titles, so the trees go to 1 and 3 and the log list to 2.
    // ViewCB and GuiDevMgmntTabCB rely on the same numbers.
    if (!MakeView(s, &s->devices, create_deviceTab, GuiGetTabForm(s->tabs, 1), VIEW_DEVICES) ||
        !MakeView(s, &s->media, create_mediaTab, GuiGetTabForm(s->tabs, 3), VIEW_MEDIA_REQUESTS))
        return false;
    s->logForm =
        XtVaCreateManagedWidget("DVM_logForm", xmFormWidgetClass, GuiGetTabForm(s->tabs, 2), XmNtopAttachment,
                                XmATTACH_FORM, XmNbottomAttachment, XmATTACH_FORM, XmNleftAttachment,
                                XmATTACH_FORM, XmNrightAttachment, XmATTACH_FORM, nullptr);
    s->logList = GuiLogListCreate(s->logForm);
    if (s->logList == nullptr)
        return false;
    GuiAddWizzyActionCallback(s->logList, LogActionCB, IndexData(s->index));
    return true;
}

// Needs CreateTabs to have run, since it hooks a callback to s->tabs. The callbacks get the index
// as data and look the record up through At, so they do nothing while the window is hidden.
void SetUp(DevScreen* s) {
    Widget* w = s->widgets;
    XtPointer data = IndexData(s->index);
    gsk::HookFrame(w, DVM_logo, DVM_timeDate, DVM_menuTipFrame, DVM_tipBar,
                   {DVM_fileMenu, DVM_addMenu, DVM_viewMenu, DVM_helpMenu});
    gsk::AddMenuTips(w, {{DVM_menuCloseButton, "Closes the current screen", 3963},
                         {DVM_menuAddLibraryButton, "Add a library to the selected server", 3964},
                         {DVM_menuAddSimpleButton, "Add a simple drive to the selected server", 3965},
                         {DVM_menuAutoConfig, "Auto-configure a device for the selected server", 3966},
                         {DVM_menuDevicesButton, "Select tab configured devices", 3967},
                         {DVM_menuDevLogsButton, "Select tab device logs", 3968},
                         {DVM_menuMediaReqButton, "Select tab media requests", 3969},
                         {DVM_menuCurrentTopicButton, "View help on the current page", 3970},
                         {DVM_menuHelpButton, "View help contents", 3971}});
    XtAddCallback(w[DVM_menuCloseButton], XmNactivateCallback, CloseCB, data);
    XtAddCallback(w[DVM_menuAddLibraryButton], XmNactivateCallback, AddLibraryCB, data);
    XtAddCallback(w[DVM_menuAddSimpleButton], XmNactivateCallback, AddSimpleCB, data);
    XtAddCallback(w[DVM_menuAutoConfig], XmNactivateCallback, AutoConfigCB, data);
    XtSetSensitive(w[DVM_menuAutoConfig], False); /* until a logon to a server that has it */
    for (int b : {DVM_menuDevicesButton, DVM_menuDevLogsButton, DVM_menuMediaReqButton})
        XtAddCallback(w[b], XmNactivateCallback, ViewCB, data);
    for (int b : {DVM_menuCurrentTopicButton, DVM_menuHelpButton})
        XtAddCallback(w[b], XmNactivateCallback, GuiOpenHelpPage, const_cast<char*>(kHelpPage));
    Widget shell = w[DVM_shell];
    Atom protocols = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_PROTOCOLS"), False);
    Atom del = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
    // The window manager's close goes through the same handler as File/Close, so it is refused
    // under the same condition.
    XmAddProtocolCallback(shell, protocols, del, CloseCB, data);
    s->serverCombo = GuiManageCombo(w[DVM_serverField], w[DVM_serverComboBut], w[DVM_serverList]);
    GuiAddComboCallback(s->serverCombo, ServerChosen, data);
    GuiAddTabCallback(s->tabs, TabChosen, data);
    GuiRegisterSizePosition(shell);
}

// Fills the record at t.count and returns its index, or -1. count is raised last, so a record that
// failed halfway stays outside the range At accepts, and the next Build starts on the same slot.
// With show 0 the window is made but neither popped up nor given its server list;
// GuiOpenDevMgmntScreen does both when it reuses the record.
int32_t Build(int32_t show) {
    Table& t = T();
    DevScreen* s = &t.screens[t.count];
    *s = DevScreen{};
    s->index = t.count;
    s->widgets = create_DVM_devMgmntShell(t.top);
    if (s->widgets == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create device management screen %ld",
                    static_cast<long>(s->index));
        return -1;
    }
    s->built = 1;
    s->mayClose = 1;
    if (!CreateTabs(s)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create the tabs of device management screen %ld",
                    static_cast<long>(s->index));
        s->built = 0;
        return -1;
    }
    SetUp(s);
    t.count++;
    if (show) {
        XtPopup(Shell(s), XtGrabNone);
        // Set before the combo is filled, because At refuses a hidden record and a selection made
        // during the fill has to find this one.
        s->shown = 1;
        GuiFillServerCombo(s->serverCombo, Shell(s), &s->busy, 1);
    }
    return s->index;
}

/* AppliesToDevices - the answer of a devices action for the selected server: the cycle goes on */
bool DevicesAnswer(DevScreen* s, GuiAsyncReturnO* reply) {
    // The lookup of the default method names the devices view too, but its body is not a
    // PLUGIN_DO_ACTION, so its end does not arm the timer ahead of the action it leads to. An
    // answer from a server no longer selected does not count either.
    return RequestView(reply->request) == VIEW_DEVICES &&
           ObjCheckType(reply->request->body, PLUGIN_DO_ACTION_MAGIC) && ForSelectedServer(s, reply->request);
}

/* ApplyTree - a tree reply into its view; the selected node's data handed on when asked */
void ApplyTree(DevScreen* s, GuiAsyncReturnO* reply, bool keepSelection) {
    const int32_t view = RequestView(reply->request);
    View* v = view == VIEW_DEVICES ? &s->devices : view == VIEW_MEDIA_REQUESTS ? &s->media : nullptr;
    if (v == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "got a view %ld that is not for the device screen",
                    static_cast<long>(view));
        return;
    }
    // Must come before KeepContext, which casts the body without a check of its own.
    if (!ObjCheckType(reply->body, PLUGIN_UPDATE_TREE_MAGIC))
        return;
    KeepContext(v, reply);
    // Looked up before the update, while the node still stands in the holder's tree.
    TreeNodeO* selected = keepSelection ? GuiFindSelectedNode(v->holder) : nullptr;
    if (view == VIEW_DEVICES)
        GuiUpdateTreeWithOpenClose(reply, v->holder, &v->selection, selected, 1);
    else
        GuiHandleTreeUpdate(reply, v->holder, &v->selection, selected);
}

// With the menu gone, refresh answers may change the trees again.
void MenuDownCB(Widget, XtPointer client, XtPointer) {
    DevScreen* s = At(IndexOf(client));
    if (s != nullptr)
        s->menuPending = 0;
}

// Shows the menu for the node that was pressed. The popdown callback is put on the menu's parent,
// the shell that pops up and down, and menuPending stays set until it fires. When no menu was made
// it is cleared at once; otherwise each later refresh would be ignored.
void Methods(DevScreen* s, GuiAsyncReturnO* reply) {
    if (ObjIncRefCount(reply->body)) {
        ObjRelease(&s->methodsReply);
        s->methodsReply = reply->body;
    }
    const int32_t view = RequestView(reply->request);
    Widget menu = nullptr;
    if (view == VIEW_DEVICES)
        menu = GuiAddOpenCloseMethods(reply, s->devices.page[TAB_area], GuiDevMgmntMethodSelectedCB);
    else if (view == VIEW_MEDIA_REQUESTS)
        menu = GuiPopupMethodsMenu(reply, s->media.page[TAB_area], GuiDevMgmntMethodSelectedCB);
    if (menu != nullptr && XtParent(menu) != nullptr)
        XtAddCallback(XtParent(menu), XtNpopdownCallback, MenuDownCB, IndexData(s->index));
    else
        s->menuPending = 0;
}

/* RefreshView - the view's default method again, from the cached plug-in table */
bool RefreshView(DevScreen* s, View* v, int32_t viewType, const char* server) {
    // There is nothing to send again until a logon has built the view's request; the caller has to
    // arm the timer itself on false.
    if (v->request == nullptr)
        return false;
    // The method is looked up for a list of one entry made here, not for the node selected on the
    // screen. The scoped holders release the objects on each early return.
    hv::ScopedObject<ListO> nodes;
    hv::ScopedObject<GuiTreeDataO> data;
    hv::ScopedObject<GuiSelectedNodeInfoO> info;
    if (!ListCreateFromPool(nodes.out(), GUI_SELECTED_NODE_INFO_MAGIC, MemGetDefaultPoolId()) ||
        !ObjCreate(data.out(), GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT,
                   MemGetDefaultPoolId()) ||
        !ObjCreate(info.out(), GuiSelectedNodeInfoO, GUI_SELECTED_NODE_INFO_MAGIC,
                   GUI_SELECTED_NODE_INFO_FORMAT, MemGetDefaultPoolId()))
        return false;
    data.p->view.value = 1;
    data.p->integer = 4;
    // take hands the data's reference over to info, so that the scoped holder does not release it
    // a second time.
    info.p->data = data.take();
    ListAddLastItem(nodes.p, info.p);
    PitMethodO* method = nullptr;
    /* The cache answers 0 when it found the method. */
    if (PitGetDefaultMethod(&method, server, viewType, nodes.p, 0, 1) != 0 || method == nullptr) {
        ObjRelease(&method);
        return false;
    }
    // Neither a shell nor the busy count is passed, so a refresh does not hold the window busy.
    // GuiDevMgmntRefreshReply accordingly gives no hold back at the end.
    GuiDoPluginMethod(v->request, method, server, GuiDevMgmntRefreshReply, v->context, nullptr, nullptr,
                      nullptr, nullptr);
    ObjRelease(&method);
    (void)s;
    return true;
}

// The node travels in the request's context2 and must hold GUI_TREE_DATA, whose view.value is the
// device class. Class 1005111, for example, opens the stand-alone form, and a class that
// GuiDevMgmntIsStandAlone does not know opens the library form. The device is passed on as its
// path in the tree.
void EditDevice(DevScreen* s, GuiAsyncRequestO* request) {
    TreeNodeO* node = ObjCheckType(request->context2, TREENODE_MAGIC)
                          ? static_cast<TreeNodeO*>(request->context2)
                          : nullptr;
    auto* data = node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
                     ? static_cast<GuiTreeDataO*>(node->object)
                     : nullptr;
    if (data == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Edit device '%s' of class %ld on %s in the %s form",
                data->view.text != nullptr ? data->view.text : "", static_cast<long>(data->view.value),
                s->server != nullptr ? s->server : "",
                GuiDevMgmntIsStandAlone(data->view.value) ? "stand alone" : "library");
    ListO* path = nullptr;
    if (GuiTreeGetPath(&path, node) == 1)
        GuiOpenEditDeviceScreen(s->server, path, GuiDevMgmntIsStandAlone(data->view.value), s->user);
    ObjRelease(&path);
}

// Carries out methods addressed to the GUI itself. 12 opens the edit screen, 13 shows help on the
// methods of the last menu, 14 shows the method's own help file, and GUI_OPEN_CLOSE_METHOD does
// the same as a double press on the node.
void GuiAction(DevScreen* s, GuiAsyncRequestO* request, PitMethodO* method) {
    switch (method->methodId) {
    case 12:
        EditDevice(s, request);
        break;
    case 13:
        GuiShowMethodsHelpCB(Shell(s), s->methodsReply, nullptr);
        break;
    case 14:
        GuiShowPluginHelpCB(Shell(s), method->helpFile, nullptr);
        break;
    case GUI_OPEN_CLOSE_METHOD:
        if (ObjCheckType(request->context2, TREENODE_MAGIC))
            GuiDevMgmntOpenCloseNode(static_cast<TreeNodeO*>(request->context2), s->index);
        break;
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Method not for gui");
        break;
    }
}

// Accepts replies of the current log job only, so entries of a cancelled request or a former
// server do not get into the list. The end of the request needs nothing here, as
// GuiDevMgmntProcessResults clears the job at the final reply.
void LogReply(DevScreen* s, GuiAsyncReturnO* reply) {
    if (reply->jobNumber != s->logJob)
        return;
    if (reply->type == LOGD_LOG_MSG && ObjCheckType(reply->body, LIST_MAGIC))
        GuiLogListAddEntries(s->logList, nullptr, static_cast<ListO*>(reply->body));
    else if (reply->type == LOGD_GOING_LIVE_MSG && s->logBusy) {
        /* A live request never ends by itself: the window is usable from here on. */
        s->logBusy = false;
        GuiUnbusyWindow(Shell(s), &s->busy);
    }
}

} // namespace

extern "C" {

/* GuiInitDevMgmnt - the empty table, the refresh interval and record 0 built hidden */
void GuiInitDevMgmnt(Widget parent) {
    Table& t = T();
    // Overwrites the records without releasing what they hold, so this belongs before any window
    // is built.
    for (DevScreen& s : t.screens)
        s = DevScreen{};
    t.count = 0;
    t.top = parent;
    int32_t rate = 5000;
    // A setting that cannot be read, or one of 0 or less, leaves the default of 5000 ms.
    if (GuiGetDeviceRefreshRate(&rate) && rate > 0)
        t.interval = rate;
    // Without a show flag Build leaves the window hidden, so the first open by the user finds
    // record 0 ready made.
    GuiOpenDevMgmntScreen(parent, nullptr, nullptr);
}

/* GuiOpenDevMgmntScreen - reuses a closed record or builds one; the client data is the show flag */
void GuiOpenDevMgmntScreen(Widget, XtPointer show, XtPointer) {
    Table& t = T();
    int32_t index = -1;
    // A hidden record is preferred to building another. Closing has already stopped its logs and
    // timer and emptied its trees, so only the flags are set here; shown comes before the combo
    // calls so that At accepts the record in their callbacks.
    for (int32_t i = 0; i < t.count; i++) {
        DevScreen* s = &t.screens[i];
        if (!s->built || s->shown)
            continue;
        s->busy = 0;
        s->shown = 1;
        s->menuPending = 0;
        s->mayClose = 1;
        GuiSelectTab(s->tabs, 1);
        XtPopup(Shell(s), XtGrabNone);
        GuiFillServerCombo(s->serverCombo, Shell(s), &s->busy, 0);
        GuiComboSelectDefault(s->serverCombo);
        index = i;
        break;
    }
    if (index < 0 && t.count < GUI_DEVMGMT_SCREENS) {
        index = Build(show != nullptr ? 1 : 0);
    } else if (index < 0) {
        // Reached when the table is full and no record is hidden. The warning needs a window to
        // belong to, and the last one built is certain to be open.
        DevScreen* last = &t.screens[t.count - 1];
        XBell(XtDisplay(Shell(last)), 100);
        GuiDisplayDialogBox(GUI_DIALOG_WARNING, Shell(last),
                            LocaleGetStaticString("Too many Device Management screens open", 3972),
                            &last->busy);
        return;
    }
    // Only an open with the show flag looks for new devices, so the hidden build at start-up does
    // not. The check goes through At, which also needs the window to be shown by now.
    if (index >= 0 && show != nullptr && GuiDevMgmntAutoConfigAllowed(index)) {
        DevScreen* s = &t.screens[index];
        char* server = GuiGetComboSelection(s->serverCombo);
        GuiDeviceConfigOnScreenStartup(Shell(s), server);
        free(server);
    }
}

/* GuiCloseDevMgmntScreen - File/Close and the window manager's close; refused under a plug-in screen */
void GuiCloseDevMgmntScreen(Widget, XtPointer index, XtPointer) {
    DevScreen* s = At(IndexOf(index));
    if (s == nullptr)
        return;
    if (!s->mayClose) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Refusing to close device screen as Plugin screens are present");
        return;
    }
    // Running work is stopped before the window is hidden; a timer left armed would still be there
    // when the record is opened again.
    CancelLogs(s);
    GuiDevMgmntRemoveTimer(s->index);
    XtPopdown(Shell(s));
    // Once shown is 0, replies still on their way find no record and cannot give their holds back,
    // so all of them are returned here.
    while (s->busy > 0)
        GuiUnbusyWindow(Shell(s), &s->busy);
    s->shown = 0;
    // The trees are replaced by empty ones and the holders kept, since the widgets serve the next
    // open.
    EmptyView(&s->devices);
    EmptyView(&s->media);
    GuiEmptyWizzy(s->logList);
}

/* GuiCloseAllDevMgmntScreens - at log off */
void GuiCloseAllDevMgmntScreens(void) {
    gsk::CloseAllScreens(T(), GuiCloseDevMgmntScreen);
}

/* GuiDevMgmntServerChangedCB - the combo's selection: log on, then set up */
void GuiDevMgmntServerChangedCB(GuiComboT* combo, int32_t, const char*, void* index) {
    // Only starts the logon. The former server's trees stay on screen until GuiDevMgmntLogonDone
    // empties them, but ForSelectedServer already turns away further updates for them, because the
    // combo shows the new name.
    DevScreen* s = At(IndexOf(index));
    char* chosen = GuiGetComboSelection(combo);
    if (s == nullptr || chosen == nullptr) {
        free(chosen);
        return;
    }
    if (!gsk::LogOnTo(Shell(s), &s->busy, index, chosen, &s->user, s->server, combo, LoggedOn,
                      GuiDevMgmntLogonDone))
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "no logon cookie for %s and it's not a legacy server", chosen);
    free(chosen);
}

/* GuiDevMgmntLogonDone - the screen set up anew for the server */
void GuiDevMgmntLogonDone(const char* user, const char* server, void* index) {
    DevScreen* s = At(IndexOf(index));
    if (s == nullptr)
        return;
    gsk::KeepLogon(&s->server, &s->user, server, user, s->widgets[DVM_logonNameLabel]);
    XtSetSensitive(s->widgets[DVM_menuAutoConfig], GuiDevMgmntAutoConfigAllowed(s->index) ? True : False);
    // All that belongs to the former server ends before the new one is asked: log job, entries,
    // timer and trees. The timer is not armed here; the end of the new devices action does that.
    CancelLogs(s);
    GuiEmptyWizzy(s->logList);
    GuiDevMgmntRemoveTimer(s->index);
    EmptyView(&s->devices);
    EmptyView(&s->media);
    // Each view gets a request of its own, which stays in v->request for RefreshView. The release
    // of context gives back only the reference made here.
    for (View* v : {&s->devices, &s->media}) {
        ObjRelease(&v->request);
        ObjIntegerO* context = ObjIntegerNew(s->index);
        GuiBuildDefaultMethodRequest(&v->request, v == &s->devices ? VIEW_DEVICES : VIEW_MEDIA_REQUESTS,
                                     GuiDevMgmntProcessResults, server, context);
        ObjRelease(&context);
        int32_t job = 0;
        // A hold is taken only for a job that really started, since no final reply would come to
        // give it back otherwise.
        if (v->request != nullptr && GuiGetInfo(&job, v->request) == 1 && job != 0)
            GuiBusyWindow(Shell(s), &s->busy);
    }
    s->logsRequested = 0;
}

/* GuiDevMgmntAutoConfigAllowed - the selected server's version and build above 6049999 */
int32_t GuiDevMgmntAutoConfigAllowed(int32_t index) {
    DevScreen* s = At(index);
    if (s == nullptr)
        return 0;
    char* server = GuiGetComboSelection(s->serverCombo);
    int32_t version = 0;
    const bool read = server != nullptr && MachInfoGetHVVersionAndBuild(&version, server);
    free(server);
    // The limit is exclusive: 6050000 gives 1 and 6049999 gives 0. A missing selection or a
    // version that cannot be read also gives 0.
    return read && version > 6049999 ? 1 : 0;
}

/* GuiDevMgmntIsStandAlone - the device classes of stand-alone drives */
int32_t GuiDevMgmntIsStandAlone(int32_t deviceClass) {
    return deviceClass == 1005111 || deviceClass == 1005121 ? 1 : 0;
}

/* GuiDevMgmntTabCB - the first selection of "Device Logs" asks for them */
void GuiDevMgmntTabCB(GuiTabsT*, int32_t tab, void* index) {
    DevScreen* s = At(IndexOf(index));
    if (s == nullptr || tab != 2 || s->logsRequested)
        return;
    int32_t disabled = 0;
    CfgGetBoolean(&disabled, "gui.cfg", "Logging", "Logging Disabled On Device DevScreen", 0);
    // logsRequested stays 0 in this case, so the setting is read again, and the bell rings again,
    // at the next selection of the tab.
    if (disabled) {
        XBell(XtDisplay(Shell(s)), 100);
        return;
    }
    GuiDevMgmntRequestLogs(s->index);
    s->logsRequested = 1;
}

/* GuiDevMgmntRequestLogs - the "Media" and "Devices" entries of the last days, live */
void GuiDevMgmntRequestLogs(int32_t index) {
    DevScreen* s = At(index);
    if (s == nullptr)
        return;
    int32_t days = 2;
    // A setting that cannot be read or is negative falls back to 2; 0 is accepted.
    if (!GuiGetDeviceLogDays(&days) || days < 0)
        days = 2;
    TimeBreakdownT b{};
    // The start time is found by moving the present time back by days in its broken-down form.
    // With the default of 2, the request begins with entries from two days ago.
    TimeToBreakdownStruct(&b, TimeNow());
    TimeBreakdownMoveBackDays(&b, days);
    TimeT start = 0;
    TimeFromBreakdown(&start, &b);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Device logs of the last %ld days, from %ld", static_cast<long>(days),
                static_cast<long>(start));
    ListO* classes = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const char* name : {"Media", "Devices"}) {
        ObjStringO* item = ObjStringNew(name);
        ListAddLastItem(classes, item);
        ObjRelease(&item);
    }
    LogdRequestEntriesO* body =
        LogBuildRequest(0, nullptr, -1, start, -1, nullptr, -1, 16, classes, nullptr, 0, nullptr, 0);
    ObjRelease(&classes);
    char* server = GuiGetComboSelection(s->serverCombo);
    GuiAsyncRequestO* request = nullptr;
    if (body != nullptr && server != nullptr &&
        ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                  MemGetDefaultPoolId())) {
        request->callback = GuiDevMgmntProcessResults;
        // The new integer's one reference goes straight to the request, so it is not released
        // here.
        request->context = ObjIntegerNew(s->index);
        GuiCreatePluginAddress(&request->address, server, server, "Logging Daemon", 1, nullptr);
        request->type = LOGD_REQUEST_ENTRIES_MSG;
        request->body = body;
        // The request owns the body from here on, and the pointer is cleared so that the release
        // at the end does not drop that reference. If no request was made, body is still set and
        // is released there.
        body = nullptr;
        int32_t job = 0;
        if (GuiGetInfo(&job, request) == 1 && job != 0) {
            // Replies are matched by this number. logBusy marks the one hold of this request: the
            // going-live message, the final reply or CancelLogs, whichever comes first, finds it
            // set and gives the hold back.
            s->logJob = job;
            s->logBusy = true;
            GuiBusyWindow(Shell(s), &s->busy);
        }
    }
    ObjRelease(&request);
    ObjRelease(&body);
    free(server);
}

/* GuiDevMgmntAddTimer - the refresh armed once, while shown */
void GuiDevMgmntAddTimer(int32_t index) {
    DevScreen* s = At(index);
    // A pending timer is left as it is, so two calls in a row still give one refresh. An Xt
    // timeout fires once, which is why each round has to arm it anew.
    if (s == nullptr || s->timer != 0)
        return;
    s->timer =
        XtAppAddTimeOut(XtWidgetToApplicationContext(Shell(s)), static_cast<unsigned long>(T().interval),
                        GuiDevMgmntRefreshTimerCB, IndexData(index));
}

/* GuiDevMgmntRemoveTimer - the pending refresh, if any, removed */
void GuiDevMgmntRemoveTimer(int32_t index) {
    if (index < 0 || index >= T().count)
        return;
    // Takes the record from the table directly instead of through At, so a timer can be removed
    // from a hidden window too. Clearing the id lets GuiDevMgmntAddTimer arm again.
    DevScreen* s = &T().screens[index];
    if (s->timer != 0)
        XtRemoveTimeOut(s->timer);
    s->timer = 0;
}

/* GuiDevMgmntRefreshTimerCB - both views' default methods again; the devices answer re-arms */
void GuiDevMgmntRefreshTimerCB(XtPointer index, XtIntervalId*) {
    DevScreen* s = At(IndexOf(index));
    if (s == nullptr)
        return;
    // Xt has used up the timeout when this runs. Left non-zero, the id would make
    // GuiDevMgmntAddTimer refuse to arm the next round.
    s->timer = 0;
    char* server = GuiGetComboSelection(s->serverCombo);
    if (server == nullptr)
        return;
    // When no devices request goes out there is no answer to arm the timer, so it is armed here. A
    // failed media refresh needs nothing of the kind, as the cycle hangs on the devices view
    // alone.
    if (!RefreshView(s, &s->devices, VIEW_DEVICES, server)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Error with pit during device tree update");
        GuiDevMgmntAddTimer(s->index);
    }
    if (!RefreshView(s, &s->media, VIEW_MEDIA_REQUESTS, server))
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Error with pit during media tree update");
    free(server);
}

/* GuiDevMgmntRefreshReply - a refresh's answer: applied unless a menu is up or the server changed */
void GuiDevMgmntRefreshReply(GuiAsyncReturnO* reply) {
    DevScreen* s = reply != nullptr ? ScreenOf(reply->request) : nullptr;
    if (s == nullptr)
        return;
    const bool final = GuiCheckFinalReply(reply->type, reply->jobNumber) == 1;
    if (reply->type == PLUGIN_UPDATE_TREE_MSG || reply->type == PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG) {
        // An open menu acts on a node of the shown tree, so the tree must not change under it.
        // Dropping the update costs one round only, because the timer is armed below whether or
        // not it was applied.
        if (s->menuPending == 0 && ForSelectedServer(s, reply->request))
            ApplyTree(s, reply, true);
        else
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Ignore update");
    } else {
        GuiHandlePluginReply(reply, Shell(s), &s->busy);
    }
    /* Re-armed only once the devices refresh has ended, whatever it answered: one at a time. */
    if (final && DevicesAnswer(s, reply))
        GuiDevMgmntAddTimer(s->index);
}

/* GuiDevMgmntProcessResults - every other reply of the screen's requests */
void GuiDevMgmntProcessResults(GuiAsyncReturnO* reply) {
    DevScreen* s = reply != nullptr ? ScreenOf(reply->request) : nullptr;
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Reply for a device screen that is closed");
        return;
    }
    const bool final = GuiCheckFinalReply(reply->type, reply->jobNumber) == 1;
    // Worked out before logJob is reset below. The test for 0 keeps a reply with job number 0 from
    // passing as a log reply when no log request runs.
    const bool logs = reply->jobNumber == s->logJob && s->logJob != 0;
    switch (reply->type) {
    case LOGD_LOG_MSG:
    case LOGD_GOING_LIVE_MSG:
    case LOGD_END_OF_REQUEST_MSG:
        LogReply(s, reply);
        break;
    case DBPLG_DEFAULT_METHOD_MSG: {
        auto* method =
            ObjCheckType(reply->body, PIT_METHOD_MAGIC) ? static_cast<PitMethodO*>(reply->body) : nullptr;
        if (method == nullptr)
            break;
        if (IsForGui(method)) {
            GuiAction(s, reply->request, method);
            break;
        }
        // Second step of filling a view: the method just named is run on the selected server. The
        // request is passed on, so that the replies name this window again and come back to this
        // function.
        char* server = GuiGetComboSelection(s->serverCombo);
        GuiDoPluginMethod(reply->request, method, server, GuiDevMgmntProcessResults, nullptr, nullptr,
                          Shell(s), &s->busy, nullptr);
        free(server);
        break;
    }
    case PLUGIN_UPDATE_TREE_MSG:
    case PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG:
        // Without this test a late answer from the server selected before would be merged into the
        // new server's tree.
        if (ForSelectedServer(s, reply->request))
            ApplyTree(s, reply, false);
        break;
    case DBPLG_METHODS_MSG:
        Methods(s, reply);
        break;
    case PLUGIN_DISPLAY_SCREEN_MSG:
    case PLUGIN_STANZA_SCREEN_MSG:
        s->mayClose = 0;
        GuiHandlePluginReply(reply, Shell(s), &s->busy);
        break;
    case PLUGIN_CLOSE_SCREEN_MSG:
    case PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG:
        s->mayClose = 1;
        GuiHandlePluginReply(reply, Shell(s), &s->busy);
        break;
    default:
        GuiHandlePluginReply(reply, Shell(s), &s->busy);
        break;
    }
    // The first devices tree after a logon starts the refresh cycle here; the rounds after it are
    // armed in GuiDevMgmntRefreshReply.
    if (final && DevicesAnswer(s, reply))
        GuiDevMgmntAddTimer(s->index);
    if (final) {
        // An ended request gives back its one hold. The log request may have done so already on
        // going live, so its hold is returned only while logBusy is set; a second return would
        // take away the hold of some other request.
        if (!logs) {
            GuiUnbusyWindow(Shell(s), &s->busy);
        } else {
            s->logJob = 0;
            if (s->logBusy) {
                s->logBusy = false;
                GuiUnbusyWindow(Shell(s), &s->busy);
            }
        }
    }
}

/* GuiDevMgmntTreeCB - a double press opens or closes the node, button 3 asks for its methods */
void GuiDevMgmntTreeCB(TreeNodeO* node, int32_t viewType, int32_t index, int32_t x, int32_t y,
                       int32_t action) {
    DevScreen* s = At(index);
    if (s == nullptr || node == nullptr)
        return;
    if (action == 1) {
        GuiDevMgmntOpenCloseNode(node, index);
        return;
    }
    // Set before the request goes out, so that no refresh changes the tree while the node's
    // methods are fetched. If no job starts, no reply will come to clear it, and it is cleared
    // below.
    s->menuPending = 1;
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(nodes, node);
    char* server = GuiGetComboSelection(s->serverCombo);
    GuiAsyncRequestO* request = nullptr;
    int32_t job = 0;
    if (GuiBuildMethodRequest(&request, nodes, viewType, index, x, y, 0, server, GuiDevMgmntProcessResults) &&
        GuiGetInfo(&job, request) == 1 && job != 0)
        GuiBusyWindow(Shell(s), &s->busy);
    else
        s->menuPending = 0;
    ObjRelease(&request);
    ObjRelease(&nodes);
    free(server);
}

/* GuiDevMgmntMethodSelectedCB - a method of the menu: the plug-in's, or the GUI's own */
void GuiDevMgmntMethodSelectedCB(PitMethodO* method, void* data) {
    // data is the methods reply the menu was made from. Its request still names the window and, in
    // context2, the node, which is what GuiAction works on.
    auto* reply = static_cast<GuiAsyncReturnO*>(data);
    DevScreen* s = reply != nullptr ? ScreenOf(reply->request) : nullptr;
    if (s == nullptr || method == nullptr)
        return;
    if (IsForGui(method)) {
        GuiAction(s, reply->request, method);
        return;
    }
    char* server = GuiGetComboSelection(s->serverCombo);
    GuiDoPluginMethod(reply->request, method, server, GuiDevMgmntProcessResults, nullptr, nullptr, Shell(s),
                      &s->busy, nullptr);
    free(server);
}

/* GuiDevMgmntOpenCloseNode - flips a devices node open or closed; its peers follow */
void GuiDevMgmntOpenCloseNode(TreeNodeO* node, int32_t index) {
    DevScreen* s = At(index);
    if (s == nullptr || node == nullptr)
        return;
    // The flip comes before the walk, which starts at this node to bring its peers in the
    // selection tree into line. The refresh comes last so that it draws the finished state.
    node->open = node->open ? 0 : 1;
    TreeWalkFromNode(node, GuiCheckOnPeers, s->devices.selection, 0);
    GuiTreeRefresh(s->devices.holder);
}

} // extern "C"
