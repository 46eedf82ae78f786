/*
 * guimedmgmt - the media management screens (see guimedmgmt.h). Every request carries an
 * OBJ_INTEGER of the record's index (methods requests a GUI_POPUP_CLIENT_DATA holding it). The
 * record owns the tree its holder shows and the plug-in screen of the details area.
 */
#include "guimedmgmt.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <Xm/Protocols.h>
#include <Xm/Xm.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "core/treewalk.h"
#include "gui/guitree.h"
#include "guiactions.h"
#include "guiclock.h"
#include "guilogon.h"
#include "guireply.h"
#include "guiscreenkit.h"
#include "guiservices.h"
#include "guitreeupd.h"
#include "guiwinpos.h"
#include "hv/tracemodule.h"
#include "medmgmtlayout.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"

// Runs a fixed table of top-level windows, each pairing a server combo with a media tree and a
// details area for a plug-in's screen. Opening a window selects the default server; that selection
// logs on, empties the tree and requests the media view's default method, whose replies fill the
// tree. Node actions, menu choices and refreshes go out as asynchronous requests and come back
// through GuiMediaMgmntProcessResults, which finds the record from the index in the request's
// context. A record must be built and marked shown before callbacks or replies can reach it, so
// the order of steps in open and close matters.
HV_TRACE_MODULE("MEDMGMT")

namespace {

// Passed by pointer as callback data, so it needs storage that outlives SetUp.
const char kHelpPage[] = "halvoren.html";

/* Handles of create_MED_mediaMgmntShell. */
enum {
    MED_shell = 0,
    MED_logo = 2,
    MED_fileMenu = 5,
    MED_menuCloseButton = 6,
    MED_helpMenu = 8,
    MED_menuCurrentTopicButton = 9,
    MED_menuHelpButton = 10,
    MED_toolNewButton = 12,
    MED_serverSelectionInput = 13,
    MED_serverComboButton = 14,
    MED_serverList = 16,
    MED_mediaDa = 18,
    MED_horizSb = 19,
    MED_vertSb = 20,
    MED_detailsForm = 21,
    MED_menuTipFrame = 23,
    MED_tipBar = 24,
    MED_logonNameLabel = 26,
    MED_timeDate = 28
};

// One window's state. Records are reused rather than destroyed: closing empties the tree and the
// details but keeps the widgets, holder and combo for the next open.
struct MedScreen {
    int32_t index = 0;
    int32_t built = 0;
    // Gate for At(): while this is 0, callbacks and replies for the record are ignored.
    int32_t shown = 0;
    Widget* widgets = nullptr;
    // Depth of the busy state, passed by address to the request helpers. It rises with a started
    // job and is lowered once by a final reply.
    int32_t busy = 0;
    TreeO* shown_ = nullptr;    /* the holder's tree */
    TreeO* selection = nullptr; /* the merged selection of tree updates */
    GuiTreeHolderT* holder = nullptr;
    GuiComboT* serverCombo = nullptr;
    PlgScreenO* screen = nullptr; /* the details area's plug-in screen */
    // Body of the last methods reply, held with its own reference so that the methods help can
    // still use it after the reply has been handled.
    void* methodsReply = nullptr;
    char* user = nullptr;
    char* server = nullptr;
    // 0 from the moment a plug-in puts up its own screen until a close-screen message arrives;
    // closing is refused meanwhile.
    int32_t mayClose = 1;
};

struct Table {
    MedScreen screens[GUI_MEDMGMT_SCREENS];
    // Records 0 to count - 1 are built. It grows only after a successful SetUp and never shrinks
    // except in GuiInitMediaMgmnt.
    int32_t count = 0;
    Widget top = nullptr;
};

Table& T() {
    static Table table;
    return table;
}

using gsk::IndexData;
using gsk::IndexOf;

// Common entry check for callbacks and replies. With count 2, index 2 gives null, and so does
// index 1 while that screen is closed, so a late answer for a closed screen is dropped.
MedScreen* At(int32_t index) {
    if (index < 0 || index >= T().count || !T().screens[index].built || !T().screens[index].shown)
        return nullptr;
    return &T().screens[index];
}

// Accepts both context kinds the requests carry; any other context gives null and the reply is
// ignored.
MedScreen* ScreenOf(GuiAsyncRequestO* request) {
    if (request == nullptr)
        return nullptr;
    if (ObjCheckType(request->context, OBJ_INTEGER_MAGIC))
        return At(static_cast<ObjIntegerO*>(request->context)->value);
    if (ObjCheckType(request->context, GUI_POPUP_CLIENT_DATA_MAGIC))
        return At(static_cast<GuiPopupClientDataO*>(request->context)->index);
    return nullptr;
}

Widget Shell(MedScreen* s) {
    return s->widgets[MED_shell];
}

using gsk::Copy;
using gsk::Free;

// A method addressed to the service "GUI" is carried out in this process; any other goes to its
// plug-in. A method without an address counts as a plug-in one.
bool IsForGui(PitMethodO* method) {
    return method != nullptr && method->address != nullptr && method->address->serviceName != nullptr &&
           std::strcmp(method->address->serviceName, "GUI") == 0;
}

GuiTreeDataO* DataOf(TreeNodeO* node) {
    return node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(node->object)
               : nullptr;
}

/* ShowTree - a tree (one more reference) in the holder; the old one released */
void ShowTree(MedScreen* s, TreeO* tree) {
    // The reference is taken before the old tree is released, so passing the tree already shown is
    // harmless. A null tree, or one that cannot be referenced, becomes a new empty tree, so the
    // holder is never given null.
    if (tree == nullptr || !ObjIncRefCount(tree))
        tree = TreeNewFromPool(MemGetDefaultPoolId());
    // The holder is switched first, because releasing the old tree may destroy the nodes it was
    // still displaying.
    GuiTreeHolderSetTree(s->holder, tree);
    ObjRelease(&s->shown_);
    s->shown_ = tree;
}

// The merged selection is replaced along with the tree, so updates for the next server do not
// build on the previous one's nodes.
void EmptyTree(MedScreen* s) {
    ShowTree(s, nullptr);
    ObjRelease(&s->selection);
    s->selection = TreeNewFromPool(MemGetDefaultPoolId());
}

void FreeDetails(MedScreen* s) {
    if (s->screen != nullptr)
        GuiFreeScreenDefAndWidgets(&s->screen);
    s->screen = nullptr;
}

// Tree selection callback: the details belong to the node that was selected, so they go when the
// selection changes.
void DetailsGone(GuiTreeHolderT*, TreeNodeO*, void* data) {
    MedScreen* s = At(IndexOf(data));
    if (s != nullptr)
        FreeDetails(s);
}

void LoggedOn(const char* user, const char* server, void* data) {
    GuiMediaMgmntLogonDone(user, server, data);
}

void CloseCB(Widget w, XtPointer client, XtPointer call) {
    GuiCloseMediaMgmntScreen(w, client, call);
}

void ServerChosen(GuiComboT* combo, int32_t item, const char* text, void* data) {
    GuiMediaMgmntServerChangedCB(combo, item, text, data);
}

// Runs a method, either picked from the popup menu or returned as a default method. GUI methods
// are honoured only from the menu: id 13 shows help on the methods last received, id 14 the
// method's own plug-in help file. As a default method they are only traced.
void Perform(MedScreen* s, GuiAsyncRequestO* request, PitMethodO* method, bool fromMenu) {
    if (!IsForGui(method)) {
        // The combo returns a string the caller owns, hence the free after the call.
        char* server = GuiGetComboSelection(s->serverCombo);
        GuiDoPluginMethod(request, method, server, GuiMediaMgmntProcessResults, nullptr, nullptr, Shell(s),
                          &s->busy, nullptr);
        free(server);
        return;
    }
    if (fromMenu && method->methodId == 13)
        GuiShowMethodsHelpCB(Shell(s), s->methodsReply, nullptr);
    else if (fromMenu && method->methodId == 14)
        GuiShowPluginHelpCB(Shell(s), method->helpFile, nullptr);
    else
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Method not for gui");
}

// The menu hands back the reply it was built from; its request leads to the screen and is reused
// as the request for running the chosen method.
void MethodChosen(PitMethodO* method, void* data) {
    auto* reply = static_cast<GuiAsyncReturnO*>(data);
    MedScreen* s = reply != nullptr ? ScreenOf(reply->request) : nullptr;
    if (s != nullptr && method != nullptr)
        Perform(s, reply->request, method, true);
}

// Asks for the methods of one node. The node travels in a one-item list, and action 1 is passed on
// as flag 1, any other action as 0. The window turns busy only if a job was really started, since
// only then will a final reply undo it.
void NodeCB(TreeNodeO* node, int32_t viewType, int32_t index, int32_t x, int32_t y, int32_t action) {
    MedScreen* s = At(index);
    if (s == nullptr || node == nullptr)
        return;
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(nodes, node);
    char* server = GuiGetComboSelection(s->serverCombo);
    GuiAsyncRequestO* request = nullptr;
    int32_t job = 0;
    if (GuiBuildMethodRequest(&request, nodes, viewType, index, x, y, action == 1 ? 1 : 0, server,
                              GuiMediaMgmntProcessResults) &&
        GuiGetInfo(&job, request) == 1 && job != 0)
        GuiBusyWindow(Shell(s), &s->busy);
    // The local references are dropped whether or not the request was sent.
    ObjRelease(&request);
    ObjRelease(&nodes);
    free(server);
}

struct Match {
    TreeNodeO* wanted;
    TreeNodeO* found;
};

// Tree walk callback: returns 1 until a match is found and 0 afterwards. The test on found keeps
// the first match even if the walk visits further nodes.
int32_t FindMatch(void* cookie, TreeNodeO* node) {
    auto* m = static_cast<Match*>(cookie);
    if (m->found == nullptr && GuiMediaMgmntSameNode(node, m->wanted))
        m->found = node;
    return m->found == nullptr ? 1 : 0;
}

/* CheckReply - the refreshed tree replaces the shown one, keeping the selected item */
void CheckReply(MedScreen* s, GuiAsyncReturnO* reply) {
    if (!ObjCheckType(reply->body, TREE_MAGIC))
        return;
    auto* tree = static_cast<TreeO*>(reply->body);
    /* the whole tree is taken as it came: its nodes get the display data a merged update gives */
    TreeWalk(tree, GuiInitNodeDisplayData, nullptr, 0);
    // The wanted node lives in the old tree, so the search must finish before ShowTree releases
    // that tree. The match is a node of the new tree and can be selected afterwards.
    Match match{GuiFindSelectedNode(s->holder), nullptr};
    if (match.wanted != nullptr)
        TreeWalk(tree, FindMatch, &match, 0);
    ShowTree(s, tree);
    if (match.found != nullptr)
        GuiSelectNode(s->holder, match.found);
    GuiTreeRefresh(s->holder);
    // Open details came from a node of the replaced tree. They are discarded and requested again
    // for the matching node; if the item has vanished, the area stays empty.
    if (s->screen != nullptr) {
        FreeDetails(s);
        if (match.found != nullptr)
            NodeCB(match.found, VIEW_MEDIA, s->index, 0, 0, 1);
    }
}

void InWindowScreen(MedScreen* s, GuiAsyncReturnO* reply) {
    if (!ObjCheckType(reply->body, PLG_SCREEN_MAGIC))
        return;
    // The previous screen and its widgets go first, as both would share the details form. The new
    // one is referenced because the record keeps it beyond the life of the reply.
    FreeDetails(s);
    if (!ObjIncRefCount(reply->body))
        return;
    s->screen = static_cast<PlgScreenO*>(reply->body);
    GuiCreatePlgScreen(s->widgets[MED_detailsForm], s->screen, nullptr);
}

// One-time wiring of a new record. It runs before count is raised, so a callback fired meanwhile
// finds no record through At() and does nothing.
void SetUp(MedScreen* s) {
    Widget* w = s->widgets;
    XtPointer data = IndexData(s->index);
    gsk::HookFrame(w, MED_logo, MED_timeDate, MED_menuTipFrame, MED_tipBar, {MED_fileMenu, MED_helpMenu});
    GuiAddMenuTip(w[MED_menuCloseButton], LocaleGetStaticString("Closes the current screen", 4048));
    GuiAddMenuTip(w[MED_menuCurrentTopicButton],
                  LocaleGetStaticString("View help on the current screen", 4049));
    GuiAddMenuTip(w[MED_menuHelpButton], LocaleGetStaticString("View help contents", 4050));
    GuiAddTip(w[MED_toolNewButton], LocaleGetStaticString("Refresh View", 6325));
    for (int b : {MED_menuCurrentTopicButton, MED_menuHelpButton})
        XtAddCallback(w[b], XmNactivateCallback, GuiOpenHelpPage, const_cast<char*>(kHelpPage));
    XtAddCallback(w[MED_menuCloseButton], XmNactivateCallback, CloseCB, data);
    // The window manager's close takes the same path as the menu's Close, so the mayClose check
    // and the clean-up apply to both.
    Atom protocols = XmInternAtom(XtDisplay(w[MED_shell]), const_cast<char*>("WM_PROTOCOLS"), False);
    Atom del = XmInternAtom(XtDisplay(w[MED_shell]), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddProtocolCallback(w[MED_shell], protocols, del, CloseCB, data);
    XtAddCallback(w[MED_toolNewButton], XmNactivateCallback, GuiMediaMgmntRefreshCB, data);
    // Both trees must exist before the holder, which is created with shown_ as its tree.
    s->shown_ = TreeNewFromPool(MemGetDefaultPoolId());
    s->selection = TreeNewFromPool(MemGetDefaultPoolId());
    s->holder = GuiCreateTreeHolder(w[MED_mediaDa], w[MED_horizSb], w[MED_vertSb], VIEW_MEDIA, s->index,
                                    s->shown_, NodeCB);
    GuiTreeAddSelectionCB(s->holder, DetailsGone, data);
    s->serverCombo = GuiManageCombo(w[MED_serverSelectionInput], w[MED_serverComboButton], w[MED_serverList]);
    GuiAddComboCallback(s->serverCombo, ServerChosen, data);
    GuiRegisterSizePosition(w[MED_shell]);
}

} // namespace

extern "C" {

/* GuiInitMediaMgmnt - the empty table and record 0 built hidden */
void GuiInitMediaMgmnt(Widget parent) {
    Table& t = T();
    for (MedScreen& s : t.screens)
        s = MedScreen{};
    t.count = 0;
    t.top = parent;
    GuiOpenMediaMgmntScreen(parent, nullptr, nullptr);
}

/* GuiOpenMediaMgmntScreen - reuses a closed record or builds one; the client data is the show flag */
void GuiOpenMediaMgmntScreen(Widget, XtPointer show, XtPointer) {
    Table& t = T();
    for (int32_t i = 0; i < t.count; i++) {
        MedScreen* s = &t.screens[i];
        if (!s->built || s->shown)
            continue;
        s->busy = 0;
        // Set before the combo is touched: selecting the default server calls back into
        // ServerChosen, which ignores a record that is not shown.
        s->shown = 1;
        s->mayClose = 1;
        GuiFillServerCombo(s->serverCombo, Shell(s), &s->busy, 1);
        GuiComboSelectDefault(s->serverCombo);
        XtPopup(Shell(s), XtGrabNone);
        return;
    }
    // Reached only when no closed record could be reused, so a full table here means that all its
    // screens are open. The warning is attached to the last one.
    if (t.count == GUI_MEDMGMT_SCREENS) {
        MedScreen* last = &t.screens[t.count - 1];
        XBell(XtDisplay(Shell(last)), 100);
        GuiDisplayDialogBox(GUI_DIALOG_WARNING, Shell(last),
                            LocaleGetStaticString("Too many Media Management screens open", 4051),
                            &last->busy);
        return;
    }
    // Starts from defaults, because an earlier failed attempt may have left values in this slot.
    MedScreen* s = &t.screens[t.count];
    *s = MedScreen{};
    s->index = t.count;
    s->widgets = create_MED_mediaMgmntShell(t.top);
    // count is not raised on failure, so the next open tries the same slot again.
    if (s->widgets == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create media management screen %ld",
                    static_cast<long>(s->index));
        return;
    }
    s->built = 1;
    s->mayClose = 1;
    SetUp(s);
    t.count++;
    if (show != nullptr) {
        s->shown = 1;
        GuiFillServerCombo(s->serverCombo, Shell(s), &s->busy, 1);
        /* As a reused screen does: the default server's selection logs the screen on, which sets
           its logon label and fills its tree; a filled combo alone leaves both as built. */
        GuiComboSelectDefault(s->serverCombo);
        XtPopup(Shell(s), XtGrabNone);
    }
}

/* GuiCloseMediaMgmntScreen - File/Close and the window manager's close */
void GuiCloseMediaMgmntScreen(Widget, XtPointer index, XtPointer) {
    MedScreen* s = At(IndexOf(index));
    if (s == nullptr)
        return;
    if (!s->mayClose) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL,
                    "Refusing to close media manager screen as Plugin screens are present");
        return;
    }
    // Tree and details are cleared while the record still counts as shown, so that selection
    // callbacks raised by this can still find it.
    EmptyTree(s);
    FreeDetails(s);
    XtPopdown(Shell(s));
    // Replies arriving after the close are dropped and will not lower the count, so all
    // outstanding busy levels are undone here.
    while (s->busy > 0)
        GuiUnbusyWindow(Shell(s), &s->busy);
    s->shown = 0;
}

/* GuiCloseAllMediaMgmntScreens - at log off */
void GuiCloseAllMediaMgmntScreens(void) {
    gsk::CloseAllScreens(T(), GuiCloseMediaMgmntScreen);
}

/* GuiMediaMgmntServerChangedCB - the combo's selection: log on, then fill */
void GuiMediaMgmntServerChangedCB(GuiComboT* combo, int32_t, const char*, void* index) {
    MedScreen* s = At(IndexOf(index));
    char* chosen = GuiGetComboSelection(combo);
    // The combo may have no selection, which gives null; freeing null is harmless.
    if (s == nullptr || chosen == nullptr) {
        free(chosen);
        return;
    }
    // Tree and details are left alone here; they are cleared only when GuiMediaMgmntLogonDone
    // runs, so a logon that is not completed keeps the old view.
    if (!gsk::LogOnTo(Shell(s), &s->busy, index, chosen, &s->user, s->server, combo, LoggedOn,
                      GuiMediaMgmntLogonDone))
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "no logon cookie for %s and it's not a legacy server", chosen);
    free(chosen);
}

/* GuiMediaMgmntLogonDone - the tree asked for anew from the media view's default method */
void GuiMediaMgmntLogonDone(const char* user, const char* server, void* index) {
    MedScreen* s = At(IndexOf(index));
    if (s == nullptr)
        return;
    gsk::KeepLogon(&s->server, &s->user, server, user, s->widgets[MED_logonNameLabel]);
    // The previous server's nodes and details must not remain beside the new server's name while
    // the new tree is on its way.
    EmptyTree(s);
    FreeDetails(s);
    GuiAsyncRequestO* request = nullptr;
    // The index, not a pointer to the record, goes with the request, so each reply is checked
    // again by At() when it arrives.
    ObjIntegerO* context = ObjIntegerNew(s->index);
    int32_t job = 0;
    if (GuiBuildDefaultMethodRequest(&request, VIEW_MEDIA, GuiMediaMgmntProcessResults, server, context) &&
        GuiGetInfo(&job, request) == 1 && job != 0)
        GuiBusyWindow(Shell(s), &s->busy);
    ObjRelease(&context);
    ObjRelease(&request);
}

/* GuiMediaMgmntRefreshCB - Refresh View: the shown tree to the media manager to check */
void GuiMediaMgmntRefreshCB(Widget, XtPointer index, XtPointer) {
    MedScreen* s = At(IndexOf(index));
    if (s == nullptr)
        return;
    char* server = GuiGetComboSelection(s->serverCombo);
    ObjIntegerO* context = ObjIntegerNew(s->index);
    Widget shell = Shell(s);
    GuiSendAsyncRequest(s->shown_, server, GuiMediaMgmntProcessResults, context, "Media Manager",
                        MMGR_MEDIA_TREE_CHECK_REQUEST_MSG, &shell, &s->busy);
    ObjRelease(&context);
    free(server);
}

/* GuiMediaMgmntSameNode - equal node types and, for media, equal unique ids, else equal names */
int32_t GuiMediaMgmntSameNode(TreeNodeO* a, TreeNodeO* b) {
    GuiTreeDataO* x = DataOf(a);
    GuiTreeDataO* y = DataOf(b);
    // Nodes without GUI tree data never match, and neither do nodes of different type: 1005210
    // against 1005211 gives 0 whatever their ids.
    if (x == nullptr || y == nullptr || x->view.value != y->view.value)
        return 0;
    switch (x->view.value) {
    case 1005210:
    case 1005211:
    case 1005220:
    case 1005230: {
        // For these types the id alone decides: two 1005220 nodes with equal ids match even if
        // their texts differ. A missing id gives no match and does not fall back to the name.
        if (!ObjCheckType(x->object2, OBJ_UNIQUE_MAGIC) || !ObjCheckType(y->object2, OBJ_UNIQUE_MAGIC))
            return 0;
        auto* i = static_cast<ObjUniqueO*>(x->object2);
        auto* j = static_cast<ObjUniqueO*>(y->object2);
        return std::memcmp(i->id, j->id, sizeof i->id) == 0 ? 1 : 0;
    }
    default:
        return x->view.text != nullptr && y->view.text != nullptr &&
                       std::strcmp(x->view.text, y->view.text) == 0
                   ? 1
                   : 0;
    }
}

/* GuiMediaMgmntProcessResults - every reply of the screen's requests */
void GuiMediaMgmntProcessResults(GuiAsyncReturnO* reply) {
    MedScreen* s = reply != nullptr ? ScreenOf(reply->request) : nullptr;
    if (s == nullptr)
        return;
    // Worked out before the dispatch but acted on after it, so the window stays busy while the
    // reply is handled. A request may bring several replies; only the final one lowers the busy
    // count.
    const bool final = GuiCheckFinalReply(reply->type, reply->jobNumber) == 1;
    switch (reply->type) {
    // First answer to a logon or a node action: running the method starts a further request, whose
    // replies come back here as tree updates or screens.
    case DBPLG_DEFAULT_METHOD_MSG:
        if (ObjCheckType(reply->body, PIT_METHOD_MAGIC))
            Perform(s, reply->request, static_cast<PitMethodO*>(reply->body), false);
        break;
    case PLUGIN_UPDATE_TREE_MSG:
    case PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG:
        GuiHandleTreeUpdate(reply, s->holder, &s->selection, nullptr);
        break;
    case DBPLG_METHODS_MSG:
        // The new body is referenced before the old one is released, which stays correct even if
        // both are the same object.
        if (ObjIncRefCount(reply->body)) {
            ObjRelease(&s->methodsReply);
            s->methodsReply = reply->body;
        }
        GuiPopupMethodsMenu(reply, s->widgets[MED_mediaDa], MethodChosen);
        break;
    case PLUGIN_INWINDOW_SCREEN_MSG:
        InWindowScreen(s, reply);
        break;
    case MMGR_MEDIA_TREE_CHECK_REPLY_MSG:
        CheckReply(s, reply);
        break;
    case PLUGIN_CLOSE_SCREEN_MSG:
    case PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG:
        // Set before the reply is passed on, so the window can be closed again once the plug-in's
        // screen is gone.
        s->mayClose = 1;
        GuiHandlePluginReply(reply, Shell(s), &s->busy);
        break;
    case PLUGIN_DISPLAY_SCREEN_MSG:
    case PLUGIN_STANZA_SCREEN_MSG:
        // The plug-in's screen was started from this window, so closing is blocked until its close
        // message arrives.
        s->mayClose = 0;
        GuiHandlePluginReply(reply, Shell(s), &s->busy);
        break;
    default:
        GuiHandlePluginReply(reply, Shell(s), &s->busy);
        break;
    }
    if (final)
        GuiUnbusyWindow(Shell(s), &s->busy);
}

} // extern "C"
