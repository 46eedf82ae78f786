/*
 * guidomain - the domain management screen (see guidomain.h). Everything it asks goes to a
 * "Core Plugin" on interface 5: the GUI's own machine's for the lists, the find, the adds,
 * removals and the default server; a server node's own for its access check and properties.
 * The machine records of an available servers answer are read for the legacy list before the
 * tree is built from them, since building takes the records out of the list.
 */
#include "guidomain.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <Xm/Protocols.h>
#include <Xm/TextF.h>
#include <Xm/Xm.h>

#include "core/cfg.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/treewalk.h"
#include "domainlayout.h"
#include "guiclock.h"
#include "guilogon.h"
#include "guireply.h"
#include "guiscreenkit.h"
#include "guiservices.h"
#include "guitreeupd.h"
#include "guiwinpos.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "messages/nmgr.h"
#include "messages/plgaction.h"

// Runs a screen of two trees, the controlled servers and the available ones, all of whose state
// sits in gScreen. User actions and openings send asynchronous requests, and the answers come back
// through GuiServerMgmntProcessResults, which picks a handler by message type; what a handler
// needs to remember travels as the request's context. A method is first asked for and then
// performed, either here by its number or by its plug-in. GuiInitServerMgmnt has to succeed before
// the rest: until it sets built, opening, closing, setup and replies do nothing.
HV_TRACE_MODULE("SERVERMGMNT")

namespace {

const char kHelpPage[] = "halvoren.html";
const char kCorePlugin[] = "Core Plugin";
constexpr int32_t kFirstCurrentVersion =
    7000; /* "HVVersion" of the first release family that is not legacy */

/* Handles of create_SR_serverMgmntShell used here. */
enum {
    // These are positions in the widget array that create_SR_serverMgmntShell returns, so they
    // must change together with its layout. The gaps are handles this code does not use.
    SR_shell = 0,
    SR_logo = 2,
    SR_fileMenu = 5,
    SR_close = 6,
    SR_helpMenu = 8,
    SR_currentTopic = 9,
    SR_help = 10,
    SR_serverDa = 14,
    SR_serverH = 15,
    SR_serverV = 16,
    SR_availableDa = 17,
    SR_availableH = 18,
    SR_availableV = 19,
    SR_findInput = 20,
    SR_findButton = 21,
    SR_tipFrame = 23,
    SR_tipBar = 24,
    SR_logonLabel = 26,
    SR_timeDate = 28
};

// The one record of the screen, shared by the callbacks and the reply handlers; GuiInitServerMgmnt
// resets it.
GuiServerMgmntScreen gScreen;

Widget Shell() {
    return gScreen.widgets != nullptr ? gScreen.widgets[SR_shell] : nullptr;
}

const char* Text(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

void Box(int32_t kind, const std::string& text) {
    GuiDisplayDialogBox(kind, Shell(), text.c_str(), &gScreen.busy);
}

const char* Local() {
    return SysLocalMachineName();
}

/* OnInterface5 - a request's address moved to the hello interface of its plug-in */
void OnInterface5(GuiAsyncRequestO* request) {
    if (request == nullptr || request->address == nullptr)
        return;
    // The plug-in address is a general object, so its type is checked before the cast; one of
    // another type keeps its interface.
    if (ObjCheckType(request->address->plugin, PROC_ADDRESS_MAGIC))
        static_cast<ProcAddressO*>(request->address->plugin)->interfaceType = GUI_LOCAL_INTERFACE;
}

/* ToMachine - a request to a machine's own "Core Plugin" on interface 5 */
bool ToMachine(const char* machine, int32_t type, void* body, void* context) {
    // Callers may pass the name of a node that has none; nothing is sent then and the answer is
    // false.
    if (machine == nullptr)
        return false;
    return gsk::Send(GuiServerMgmntProcessResults, context, machine, machine, kCorePlugin,
                     GUI_LOCAL_INTERFACE, type, body, Shell(), &gScreen.busy);
}

bool ToLocal(int32_t type, void* body, void* context) {
    return ToMachine(Local(), type, body, context);
}

/* SendName - a request whose body is a machine's name */
void SendName(int32_t type, const char* name, void* context) {
    // A null name is sent as an empty string. The body's local reference is dropped after the
    // send, whether or not that worked.
    ObjStringO* body = ObjStringNew(name != nullptr ? name : "");
    ToLocal(type, body, context);
    ObjRelease(&body);
}

// Each tree is taken off its holder before it is emptied and put back afterwards, so the holder
// does not show nodes while they are being deleted. The tree objects themselves are kept and used
// again.
void TakeOutTrees() {
    GuiTreeHolderSetTree(gScreen.serversHolder, nullptr);
    TreeDeleteContents(gScreen.serversTree);
    GuiTreeHolderSetTree(gScreen.serversHolder, gScreen.serversTree);
    GuiTreeHolderSetTree(gScreen.availableHolder, nullptr);
    TreeDeleteContents(gScreen.availableTree);
    GuiTreeHolderSetTree(gScreen.availableHolder, gScreen.availableTree);
}

// The tree the holder shows has precedence over the one in gScreen. Only if the holder has none is
// the recorded tree, or a new one, put into it, so that a node added to the result is on show.
TreeO* ServersTree() {
    TreeO* shown = GuiTreeHolderTree(gScreen.serversHolder);
    if (shown != nullptr)
        return shown;
    if (gScreen.serversTree == nullptr)
        gScreen.serversTree = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeHolderSetTree(gScreen.serversHolder, gScreen.serversTree);
    return gScreen.serversTree;
}

/* CheckAccess - action 16 of the controlled servers view on the server's own "Core Plugin" */
void CheckAccess(TreeNodeO* node) {
    GuiTreeDataO* data = gsk::NodeData(node);
    if (data == nullptr)
        return;
    PluginDoActionO* action = nullptr;
    if (!ObjCreate(&action, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    action->method = GUI_VIEW_CONTROLLED_SERVERS;
    action->action = 16;
    ListO* path = nullptr;
    // The action takes over the path's reference, so the path is not released separately; it goes
    // with the action.
    if (GuiTreeGetPath(&path, node) == 1)
        action->path = path;
    // The action needs a reference of its own to the node's data, as the release below would
    // otherwise take the tree's. The field is set only if the count went up.
    if (ObjIncRefCount(data))
        action->node = data;
    ToMachine(GuiGetNodeRealName(data), PLUGIN_DO_ACTION_MSG, action, node);
    ObjRelease(&action);
}

// A body of any type but a boolean counts as false, so an unexpected answer changes nothing in the
// trees.
bool IsTrue(void* body) {
    return ObjCheckType(body, OBJ_BOOLEAN_MAGIC) && ObjGetBoolean(body);
}

/* AddServer - the core plug-in wrote the server into "Names": it goes first in the tree */
void AddServer(GuiAsyncReturnO* reply) {
    if (!IsTrue(reply->body))
        return;
    GuiAsyncRequestO* request = reply->request;
    // The context is the tree data of the chosen available server, which OwnAction sent along in
    // case 2.
    auto* data = request != nullptr && ObjCheckType(request->context, GUI_TREE_DATA_MAGIC)
                     ? static_cast<GuiTreeDataO*>(request->context)
                     : nullptr;
    if (data == nullptr) {
        Box(GUI_DIALOG_FAILURE, Text("Error Adding Server", 4407));
        return;
    }
    data->view.value = 1;
    if (ObjCheckType(data->object1, GUI_PRIVATE_INFO_MAGIC))
        static_cast<GuiPrivateInfoO*>(data->object1)->top = 0;
    // The same data object goes into the controlled tree; no copy is made here.
    TreeNodeO* node = TreeAddRootItem(data, ServersTree());
    GuiTreeRefresh(gScreen.serversHolder);
    if (node != nullptr)
        CheckAccess(node);
    // The available list is asked for again because it is built against the controlled tree, which
    // has just gained a server.
    GuiServerRequestAvailable();
}

/* MakeDefault - the default server's node moves to the front, as it stands first in "Names" */
void MakeDefault(GuiAsyncReturnO* reply) {
    if (!IsTrue(reply->body))
        return;
    GuiAsyncRequestO* request = reply->request;
    auto* node = request != nullptr && ObjCheckType(request->context, TREENODE_MAGIC)
                     ? static_cast<TreeNodeO*>(request->context)
                     : nullptr;
    GuiTreeDataO* data = gsk::NodeData(node);
    // The user may have closed or refilled the screen since the request went out, so a node that
    // is not in the tree now shown is left alone.
    if (data == nullptr || TreeFromNode(node) != GuiTreeHolderTree(gScreen.serversHolder))
        return;
    // The extra reference keeps the data alive between the pruning, which drops the old node, and
    // the adding, which makes a new one. It is released once the tree holds the data again.
    ObjIncRefCount(data);
    TreePruneBranch(node);
    TreeAddRootItem(data, ServersTree());
    ObjRelease(&data);
    GuiTreeRefresh(gScreen.serversHolder);
}

// The order of the tests decides which message appears. A machine that is found, is not a server,
// but already stands in the available tree gets the "already in available server list" warning,
// not the "not a server" note. Only a server that is in neither tree leads to a new request for
// the list.
void FoundMachine(CoreFindMachineResultO* result) {
    const char* name = result->name != nullptr ? result->name : "";
    // snprintf cuts a long name off at the buffer's size, so the box shows a shortened text and
    // nothing is overrun.
    char text[gsk::kDetailsLimit];
    if (!result->found) {
        snprintf(text, sizeof text, "%s \"%s\"", Text("Unable to contact Halvoren on machine", 4414), name);
        Box(GUI_DIALOG_WARNING, text);
    } else if (GuiIsNameInTree(GuiTreeHolderTree(gScreen.availableHolder), name)) {
        snprintf(text, sizeof text, "%s \"%s\" %s", Text("Server", 4408), name,
                 Text("is already in available server list", 4409));
        Box(GUI_DIALOG_WARNING, text);
    } else if (GuiIsNameInTree(GuiTreeHolderTree(gScreen.serversHolder), name)) {
        snprintf(text, sizeof text, "%s \"%s\" %s", Text("Machine", 4410), name,
                 Text("is already a controlled server", 4411));
        Box(GUI_DIALOG_WARNING, text);
    } else if (!result->server) {
        snprintf(text, sizeof text, "%s \"%s\" %s", Text("Machine", 4412), name,
                 Text("found but is not a server", 4413));
        Box(GUI_DIALOG_INFORMATION, text);
    } else {
        GuiServerRequestAvailable();
    }
}

// Replaces the available tree with one built from the answer. If the building fails, the tree on
// show stays as it was.
void ShowAvailable(void* body) {
    if (!ObjCheckType(body, LIST_MAGIC))
        return;
    auto* machines = static_cast<ListO*>(body);
    int32_t count = 0;
    ListGetItemCount(machines, &count);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got list of %ld available servers", static_cast<long>(count));
    GuiServerWriteLegacyServers(machines);
    TreeO* fresh = nullptr;
    if (GuiBuildAvailableMachinesTree(machines, GuiTreeHolderTree(gScreen.serversHolder), &fresh, 1,
                                      Local()) == 1 &&
        fresh != nullptr) {
        TreeWalk(fresh, GuiInitNodeDisplayData, nullptr, 0);
        // The holder is moved to the new tree before the old one is released, so it does not point
        // to a released tree in between. gScreen then takes over the reference that fresh held.
        GuiTreeHolderSetTree(gScreen.availableHolder, fresh);
        ObjRelease(&gScreen.availableTree);
        gScreen.availableTree = fresh;
        GuiTreeRefresh(gScreen.availableHolder);
    }
}

// The body is cast without a check, so the caller must have tested its type first, as
// GuiServerMgmntProcessResults does.
void ProxyFailed(GuiAsyncReturnO* reply) {
    auto* failed = static_cast<GuiProxyFailedO*>(reply->body);
    Box(GUI_DIALOG_FAILURE,
        Text("Invalid Password\nServer has been added but you will not be able to browse, \nbackup "
             "or restore from this server until a correct password is supplied.",
             4415));
    GuiSendCancelProxy(failed->server);
}

// Performs the methods that belong to the GUI, by their number, on the first node of the request.
// Data, node and machine can be null when the request carries no node, so the cases that read the
// data test it first.
void OwnAction(GuiAsyncRequestO* request, PitMethodO* method) {
    GuiTreeDataO* data = gsk::FirstData(request);
    TreeNodeO* node = gsk::FirstNode(request);
    const char* machine = data != nullptr ? GuiGetNodeRealName(data) : nullptr;
    switch (method->methodId) {
    case 2:
        if (data == nullptr)
            Box(GUI_DIALOG_FAILURE, Text("Error Adding Server", 4406));
        else
            SendName(CORE_PLG_ADD_SERVER_MSG, machine, data);
        break;
    case 3:
        if (data != nullptr)
            gsk::ShowMachineDetails(Shell(), gsk::MachineDetails(data->view.stanza, "\n"));
        break;
    case 4:
        if (data != nullptr)
            SendName(CORE_PLG_SET_DEFAULT_SERVER_MSG, machine, node);
        break;
    case 13:
        // Uses the methods answer kept when the menu was popped up, so this method relies on an
        // earlier DBPLG_METHODS_MSG.
        GuiShowMethodsHelpCB(Shell(), gScreen.methodsReply, nullptr);
        break;
    case 14:
        GuiShowPluginHelpCB(Shell(), method->helpFile, nullptr);
        break;
    case 17:
        CheckAccess(node);
        break;
    case 22:
        // Goes to the server's own machine; without a machine name ToMachine sends nothing.
        ToMachine(machine, CORE_PLG_GET_SERVER_PROPERTIES_SCREEN_MSG, nullptr, nullptr);
        break;
    case 56:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Removing server %s", machine != nullptr ? machine : "(null)");
        if (data != nullptr)
            SendName(CORE_REMOVE_SERVER_MSG, machine, node);
        break;
    default:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Method not for gui");
        break;
    }
}

// Both the default method and a method picked from the menu end up here. The trace argument is a
// format string and must hold exactly one %ld, for the method's number.
void PerformMethod(GuiAsyncRequestO* request, PitMethodO* method, const char* trace) {
    if (gsk::ForGui(method)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, trace, static_cast<long>(method->methodId));
        OwnAction(request, method);
        return;
    }
    // A plug-in's method keeps its own address; only the interface is changed, in the method
    // object itself, before it is sent.
    if (method->address != nullptr)
        method->address->interfaceType = GUI_LOCAL_INTERFACE;
    GuiDoPluginMethod(request, method, Local(), GuiServerMgmntProcessResults, nullptr, nullptr, Shell(),
                      &gScreen.busy, nullptr);
}

// The callback of both tree holders; viewType tells which of the two views was clicked. The answer
// is a DBPLG_METHODS_MSG, from which the menu is popped up.
void RequestMethods(TreeNodeO* node, int32_t viewType, int32_t index, int32_t x, int32_t y, int32_t action) {
    if (node == nullptr)
        return;
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    GuiAsyncRequestO* request = nullptr;
    // The conditions run in order and stop at the first failure, so a request is only built for a
    // list that exists and holds the node.
    if (nodes != nullptr && ListAddLastItem(nodes, node) &&
        GuiBuildMethodRequest(&request, nodes, viewType, index, x, y, action, Local(),
                              GuiServerMgmntProcessResults) == 1) {
        OnInterface5(request);
        gsk::Start(request, Shell(), &gScreen.busy);
    }
    // Both local references are dropped on every path, also when no request was made.
    ObjRelease(&request);
    ObjRelease(&nodes);
}

// Serves the Close menu entry, the window manager's close and GuiCloseAllServerMgmntScreens, which
// passes nulls; that works because no argument is read.
void CloseCB(Widget, XtPointer, XtPointer) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Close Domain Management Screen");
    if (!gScreen.built)
        return;
    // The trees are emptied on closing, since the next opening fetches them anew through
    // GuiServerMgmntSetup. The widgets stay, only popped down.
    TakeOutTrees();
    XtPopdown(Shell());
    gScreen.busy = 0;
}

void FindCB(Widget, XtPointer, XtPointer) {
    // Motif returns an allocated copy of the field's text, which has to be freed with XtFree after
    // the name is sent.
    char* name = XmTextFieldGetString(gScreen.widgets[SR_findInput]);
    SendName(CORE_PLG_FIND_MACHINE_MSG, name, nullptr);
    XtFree(name);
}

void Hook() {
    Widget* w = gScreen.widgets;
    GuiSetLogoPixmap(w[SR_logo]);
    GuiRegisterTimeWidget(w[SR_timeDate]);
    for (int menu : {SR_fileMenu, SR_helpMenu})
        GuiAddTipControl(w[menu], w[SR_tipFrame], w[SR_tipBar]);
    GuiAddMenuTip(w[SR_close], Text("Closes the current screen", 4416));
    GuiAddMenuTip(w[SR_currentTopic], Text("View help on the current screen", 4417));
    GuiAddMenuTip(w[SR_help], Text("View help context", 4418));
    XtAddCallback(w[SR_close], XmNactivateCallback, CloseCB, nullptr);
    for (int b : {SR_currentTopic, SR_help})
        XtAddCallback(w[b], XmNactivateCallback, GuiOpenHelpPage, const_cast<char*>(kHelpPage));
    Atom protocols = XmInternAtom(XtDisplay(w[SR_shell]), const_cast<char*>("WM_PROTOCOLS"), False);
    Atom del = XmInternAtom(XtDisplay(w[SR_shell]), const_cast<char*>("WM_DELETE_WINDOW"), False);
    // Closing the window from its frame thus runs the same clean-up as the menu entry.
    XmAddProtocolCallback(w[SR_shell], protocols, del, CloseCB, nullptr);
    XtAddCallback(w[SR_findButton], XmNactivateCallback, FindCB, nullptr);
}

} // namespace

extern "C" {

/* GuiServerMgmntScreenRecord - the screen's record once built, or null */
GuiServerMgmntScreen* GuiServerMgmntScreenRecord(void) {
    // Callers get null until the building is complete, also after a failed one.
    return gScreen.built ? &gScreen : nullptr;
}

/* GuiInitServerMgmnt - the screen built hidden */
void GuiInitServerMgmnt(Widget parent) {
    // Clears whatever an earlier call left, built included, so a failure below leaves the screen
    // marked as not built and the other entry points return early.
    gScreen = GuiServerMgmntScreen{};
    gScreen.widgets = create_SR_serverMgmntShell(parent);
    if (gScreen.widgets == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to create the domain management screen");
        return;
    }
    Widget* w = gScreen.widgets;
    Hook();
    // Each tree is made before its holder, which is handed the tree at creation. The view kind
    // given to the holder is what tells the two apart in RequestMethods.
    gScreen.serversTree = TreeNewFromPool(MemGetDefaultPoolId());
    gScreen.serversHolder =
        GuiCreateTreeHolder(w[SR_serverDa], w[SR_serverH], w[SR_serverV], GUI_VIEW_CONTROLLED_SERVERS, 0,
                            gScreen.serversTree, RequestMethods);
    gScreen.availableTree = TreeNewFromPool(MemGetDefaultPoolId());
    gScreen.availableHolder =
        GuiCreateTreeHolder(w[SR_availableDa], w[SR_availableH], w[SR_availableV], GUI_VIEW_AVAILABLE_SERVERS,
                            0, gScreen.availableTree, RequestMethods);
    GuiRegisterSizePosition(w[SR_shell]);
    // Set last, so that no reply or callback that tests it works with holders that do not exist
    // yet.
    gScreen.built = 1;
}

/* GuiOpenServerMgmntScreen - the main window's and the status screen's opener */
void GuiOpenServerMgmntScreen(Widget, XtPointer, XtPointer) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Open Domain Management Screen");
    if (!gScreen.built)
        return;
    // A busy count left from the last use would otherwise carry over into the newly opened window.
    gScreen.busy = 0;
    GuiSetLogonLabel(gScreen.widgets[SR_logonLabel], GuiGetLogonUserName());
    XtPopup(Shell(), XtGrabNone);
    GuiServerMgmntSetup();
}

void GuiCloseAllServerMgmntScreens(void) {
    CloseCB(nullptr, nullptr, nullptr);
}

/* GuiServerMgmntSetup - empty trees, and the controlled servers view's default method */
void GuiServerMgmntSetup(void) {
    if (!gScreen.built)
        return;
    TakeOutTrees();
    XmTextFieldSetString(gScreen.widgets[SR_findInput], const_cast<char*>(""));
    GuiAsyncRequestO* request = nullptr;
    if (GuiBuildDefaultMethodRequest(&request, GUI_VIEW_CONTROLLED_SERVERS, GuiServerMgmntProcessResults,
                                     Local(), nullptr) == 1) {
        OnInterface5(request);
        gsk::Start(request, Shell(), &gScreen.busy);
    }
    ObjRelease(&request);
}

/* GuiServerRequestAvailable - the servers the GUI's machine knows (2119) */
void GuiServerRequestAvailable(void) {
    // The answer arrives as CORE_PLG_AVAILABLE_MACHINES_MSG and goes to ShowAvailable.
    ToLocal(CORE_PLG_GET_AVAILABLE_MACHINES_MSG, nullptr, nullptr);
}

void GuiServerMethodSelectedCB(PitMethodO* method, void* data) {
    // The data is the reply the menu was popped up for; its request still names the nodes the
    // method is to work on.
    auto* reply = static_cast<GuiAsyncReturnO*>(data);
    if (method == nullptr || reply == nullptr)
        return;
    PerformMethod(reply->request, method, "The action %ld is for the GUI");
}

/* GuiServerWriteLegacyServers - "Legacy Servers" made anew from the machines older than 7000 */
int32_t GuiServerWriteLegacyServers(ListO* machines) {
    // The list is collected from nothing on each call, so a server that has since moved to a
    // current version drops out of the configuration. With null machines an empty list is written.
    ListO* legacy = ListNewFromPool(0, MemGetDefaultPoolId());
    if (legacy == nullptr)
        return 0;
    for (ListNodeO* n = machines != nullptr ? machines->first : nullptr; n != nullptr; n = n->next) {
        // Items of another type, and machines without a stanza or a title, are passed over and do
        // not stop the rest.
        if (!ObjCheckType(n->item, NMGR_MACHINE_DETAILS_MAGIC))
            continue;
        auto* machine = static_cast<NmgrMachineDetailsO*>(n->item);
        if (machine->stanza == nullptr || machine->stanza->title == nullptr)
            continue;
        char* description = nullptr;
        int32_t version = 0, build = 0;
        StnzGetString(machine->stanza, "Description", "NONE", &description);
        // The default of 0 makes a machine that reports no version count as legacy.
        StnzGetInteger(machine->stanza, "HVVersion", 0, &version);
        StnzGetInteger(machine->stanza, "Buildlevel", 0, &build);
        ModuleTrace(1, 0, TRACE_LIBVERBOSE, "'%s' (%s) version %ld build %ld", machine->stanza->title,
                    description != nullptr ? description : "NONE", static_cast<long>(version),
                    static_cast<long>(build));
        // The description is read for the trace alone and belongs to this loop, so it is freed
        // before the next machine.
        if (description != nullptr)
            MemFree(&description);
        // The limit itself is current: 6999 and a missing version, read as 0, are legacy, while
        // 7000 is not.
        if (version < kFirstCurrentVersion) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "'%s' is a legacy server", machine->stanza->title);
            ObjStringO* name = ObjStringNew(machine->stanza->title);
            ListAddLastItem(legacy, name);
            // Drops only the local reference; the list keeps the name until it is released after
            // the write.
            ObjRelease(&name);
        }
    }
    int32_t written = CfgSetValueList("gui.cfg", "Servers", "Legacy Servers", legacy);
    if (written != 1)
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to write the legacy servers to gui.cfg");
    ObjRelease(&legacy);
    return written == 1 ? 1 : 0;
}

/* GuiServerMgmntProcessResults - every reply of the screen's requests */
void GuiServerMgmntProcessResults(GuiAsyncReturnO* reply) {
    // A reply that comes in when the screen was not built has no widgets or trees to work on and
    // is dropped.
    if (reply == nullptr || !gScreen.built)
        return;
    // Worked out before the handlers run but used after the switch, so the window stays busy until
    // the last reply has been dealt with.
    int32_t final = GuiCheckFinalReply(reply->type, reply->jobNumber);
    switch (reply->type) {
    case DBPLG_DEFAULT_METHOD_MSG:
        if (ObjCheckType(reply->body, PIT_METHOD_MAGIC))
            PerformMethod(reply->request, static_cast<PitMethodO*>(reply->body),
                          "The default method %ld is for the GUI");
        break;
    case PLUGIN_UPDATE_TREE_MSG:
    case PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG:
        // The tree is passed by address along with its holder, so the update works on the screen's
        // own record of it.
        GuiHandleTreeUpdate(reply, gScreen.serversHolder, &gScreen.serversTree, nullptr);
        // The available list depends on which servers are controlled, so it follows every update
        // of that tree.
        GuiServerRequestAvailable();
        break;
    case CORE_PLG_AVAILABLE_MACHINES_MSG:
        ShowAvailable(reply->body);
        break;
    case DBPLG_METHODS_MSG:
        // The previous menu's answer is let go and the new one kept with a reference of its own,
        // because the help method may be chosen after this reply is finished with.
        ObjRelease(&gScreen.methodsReply);
        if (reply->body != nullptr && ObjIncRefCount(reply->body))
            gScreen.methodsReply = reply->body;
        GuiPopupMethodsMenu(reply, gScreen.widgets[SR_serverDa], GuiServerMethodSelectedCB);
        break;
    case CORE_PLG_ADD_SERVER_REPLY_MSG:
        AddServer(reply);
        break;
    case CORE_PLG_SET_DEFAULT_SERVER_REPLY_MSG:
        MakeDefault(reply);
        break;
    case CORE_PLG_FIND_MACHINE_REPLY_MSG:
        if (ObjCheckType(reply->body, CORE_FIND_MACHINE_RESULT_MAGIC))
            FoundMachine(static_cast<CoreFindMachineResultO*>(reply->body));
        break;
    case PLUGIN_PROXY_FAILED_MSG:
        // The type test comes first, as the code can be read only from that object. Code 4 gets
        // the screen's own password message; the other codes, and other bodies, take the general
        // path.
        if (ObjCheckType(reply->body, GUI_PROXY_FAILED_MAGIC) &&
            static_cast<GuiProxyFailedO*>(reply->body)->code == 4)
            ProxyFailed(reply);
        else
            GuiHandlePluginReply(reply, Shell(), &gScreen.busy);
        break;
    default:
        // Errors and message types not named above are left to the handler the GUI's screens
        // share.
        GuiHandlePluginReply(reply, Shell(), &gScreen.busy);
        break;
    }
    if (final)
        GuiUnbusyWindow(Shell(), &gScreen.busy);
}

} // extern "C"
