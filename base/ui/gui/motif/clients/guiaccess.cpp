/*
 * guiaccess - the user access control screens (see guiaccess.h).
 */
#include "guiaccess.h"

#include <cstdlib>
#include <cstring>

#include <Xm/Protocols.h>
#include <Xm/PushB.h>
#include <Xm/Xm.h>

#include "accesslayout.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "guiactions.h"
#include "guiclock.h"
#include "guilogon.h"
#include "guireply.h"
#include "guiservices.h"
#include "guitreeupd.h"
#include "guiwinpos.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "plugin/plgpath.h"

HV_TRACE_MODULE("GUIUSERACCESS")

namespace {

const char kHelpPage[] = "halvoren.html";

GuiAccessScreenT gSlots[GUI_ACCESS_SLOTS];
int32_t gInUse = 0; /* slots taken so far, never lowered */
Widget gParent = nullptr;

char* Copy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

void Free(char** text) {
    if (*text != nullptr)
        MemFree(text);
    *text = nullptr;
}

const char* OrNull(const char* text) {
    return text != nullptr ? text : "(null)";
}

XtPointer SlotData(int32_t slot) {
    return reinterpret_cast<XtPointer>(static_cast<intptr_t>(slot));
}

int32_t SlotOf(XtPointer data) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}

GuiAccessScreenT* Slot(int32_t slot) {
    if (slot < 0 || slot >= gInUse || !gSlots[slot].created)
        return nullptr;
    return &gSlots[slot];
}

/* SlotOfRequest - the slot a request's context names, or -1 */
int32_t SlotOfRequest(GuiAsyncRequestO* request) {
    if (request == nullptr)
        return -1;
    if (ObjCheckType(request->context, OBJ_INTEGER_MAGIC))
        return ObjGetInteger(request->context);
    if (ObjCheckType(request->context, GUI_POPUP_CLIENT_DATA_MAGIC))
        return static_cast<GuiPopupClientDataO*>(request->context)->index;
    return -1;
}

/* RequestView - the node kind a request's message names */
bool RequestView(GuiAsyncRequestO* request, int32_t* view) {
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

/* IsForGui - a method the GUI performs itself: its process is "GUI" */
bool IsForGui(PitMethodO* method) {
    auto* address = method != nullptr && ObjCheckType(method->address, PROC_ADDRESS_MAGIC)
                        ? static_cast<ProcAddressO*>(method->address)
                        : nullptr;
    return address != nullptr && address->serviceName != nullptr &&
           std::strcmp(address->serviceName, "GUI") == 0;
}

/* Selected - the server selected in a slot's combo (free()d by the caller), or null */
char* Selected(GuiAccessScreenT* s) {
    return s->combo != nullptr ? GuiGetComboSelection(s->combo) : nullptr;
}

/* Start - queues a request of a slot; the shell is busied when it started */
void Start(GuiAccessScreenT* s, GuiAsyncRequestO* request) {
    int32_t job = 0;
    if (GuiGetInfo(&job, request) == 1)
        GuiBusyWindow(s->widgets[0], &s->busy);
}

void Refresh(GuiAccessScreenT* s) {
    GuiTreeHolderSetTree(s->holder, nullptr);
    TreeDeleteContents(s->tree);
    GuiTreeHolderSetTree(s->holder, s->tree);
    char* server = Selected(s);
    if (server == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "No server selected to refresh the users of");
        return;
    }
    ObjIntegerO* context = ObjIntegerNew(s->index);
    GuiAsyncRequestO* request = nullptr;
    GuiBuildDefaultMethodRequest(&request, GUI_VIEW_USERS, GuiAccessCtrlProcessResults, server, context);
    ObjRelease(&context);
    free(server);
    if (request == nullptr)
        return;
    Start(s, request);
    ObjRelease(&request);
}

/* Allowed - the auditor's answer to "USER_ADMIN" decides Add User */
void Allowed(int32_t slot, int32_t allowed, const char*, void*) {
    GuiAccessScreenT* s = Slot(slot);
    if (s != nullptr)
        XtSetSensitive(s->users[4], allowed ? True : False);
}

void CheckAdmin(GuiAccessScreenT* s) {
    char* server = Selected(s);
    if (server == nullptr)
        return;
    GuiCheckPrivilege(s->index, server, "USER_ADMIN", nullptr, Allowed, &s->widgets[0], &s->busy);
    free(server);
}

void LoggedOn(const char* user, const char* server, void* data) {
    GuiAccessScreenT* s = Slot(SlotOf(data));
    if (s == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Logon as %s successful, continuing with user access screen setup",
                OrNull(user));
    char* previous = s->server;
    s->server = Copy(server);
    Free(&previous);
    Free(&s->user);
    s->user = Copy(user);
    GuiSetLogonLabel(s->widgets[20], user);
    Refresh(s);
}

void ServerChosen(GuiComboT* combo, int32_t, const char*, void* data) {
    GuiAccessScreenT* s = Slot(SlotOf(data));
    if (s == nullptr)
        return;
    char* server = GuiGetComboSelection(combo);
    if (server == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Attempting to log into server %s", server);
    if (s->user == nullptr && GuiGetLogonUserName() != nullptr)
        s->user = Copy(GuiGetLogonUserName());
    char* user = GuiLogonToServer(s->widgets[0], &s->busy, SlotData(s->index), server, s->user, s->server,
                                  combo, LoggedOn);
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "logged in as %s", OrNull(user));
    if (user != nullptr) {
        LoggedOn(user, server, SlotData(s->index));
        MemFree(&user);
    }
    free(server);
}

void Close(GuiAccessScreenT* s) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "in close user access screen");
    XtPopdown(s->widgets[0]);
    s->busy = 0;
    s->shown = 0;
}

void CloseCB(Widget, XtPointer client, XtPointer) {
    if (GuiAccessScreenT* s = Slot(SlotOf(client)))
        Close(s);
}

void AddUserCB(Widget, XtPointer client, XtPointer) {
    GuiAccessScreenT* s = Slot(SlotOf(client));
    if (s == nullptr)
        return;
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Adding new user to user access panel");
    char* server = Selected(s);
    if (server == nullptr)
        return;
    GuiAsyncRequestO* request = nullptr;
    if (ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                  MemGetDefaultPoolId())) {
        request->callback = GuiAccessCtrlProcessResults;
        request->context = ObjIntegerNew(s->index);
        GuiCreatePluginAddress(&request->address, server, server, "Auditor", 1, nullptr);
        request->type = AUD_ADD_USER_REQUEST_MSG;
        Start(s, request);
        ObjRelease(&request);
    }
    free(server);
}

void Tip(Widget item, int32_t number, const char* text) {
    char* tip = LocaleGetString(text, number);
    GuiAddMenuTip(item, tip != nullptr ? tip : text);
    if (tip != nullptr)
        MemFree(&tip);
}

void Setup(GuiAccessScreenT* s) {
    Widget* w = s->widgets;
    const char* titles[] = {LocaleGetStaticString("Users", 3800)};
    s->tabs = GuiCreateTabs(w[15], 1, titles);
    s->users = create_ACTU_usersTab(GuiGetTabForm(s->tabs, 1));
    XtManageChild(s->users[0]);
    GuiSetLogoPixmap(w[10]);
    GuiRegisterTimeWidget(w[22]);
    GuiAddTipControl(w[4], w[17], w[18]);
    GuiAddTipControl(w[7], w[17], w[18]);
    Tip(w[5], 3797, "Close the current screen");
    Tip(w[8], 3798, "View help on the current page");
    Tip(w[9], 3799, "View help contents");
    XtAddCallback(w[5], XmNactivateCallback, CloseCB, SlotData(s->index));
    XtAddCallback(w[8], XmNactivateCallback, GuiOpenHelpPage, const_cast<char*>(kHelpPage));
    XtAddCallback(w[9], XmNactivateCallback, GuiOpenHelpPage, const_cast<char*>(kHelpPage));
    XtAddCallback(s->users[4], XmNactivateCallback, AddUserCB, SlotData(s->index));
    Atom del = XmInternAtom(XtDisplay(w[0]), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddWMProtocolCallback(w[0], del, CloseCB, SlotData(s->index));
    s->tree = TreeNewFromPool(MemGetDefaultPoolId());
    s->holder = GuiCreateTreeHolder(s->users[1], s->users[3], s->users[2], GUI_VIEW_USERS, s->index, s->tree,
                                    GuiAccessCtrlRequestMethods);
    s->combo = GuiManageCombo(w[11], w[12], w[14]);
    GuiAddComboCallback(s->combo, ServerChosen, SlotData(s->index));
}

void PopUp(GuiAccessScreenT* s, int32_t fill) {
    XtPopup(s->widgets[0], XtGrabNone);
    s->shown = 1;
    GuiFillServerCombo(s->combo, s->widgets[0], &s->busy, fill);
    GuiComboSelectDefault(s->combo);
}

/* PerformDefault - a method of the server's is performed, one of the GUI's is our own action */
void Perform(GuiAccessScreenT* s, GuiAsyncRequestO* request, PitMethodO* method, const char* what) {
    if (IsForGui(method)) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, what, static_cast<long>(method->methodId));
        GuiDoOwnAction(request, method);
        return;
    }
    char* server = Selected(s);
    GuiDoPluginMethod(request, method, server, GuiAccessCtrlProcessResults, nullptr, nullptr, s->widgets[0],
                      &s->busy, nullptr);
    free(server);
}

} // namespace

extern "C" {

/* GuiInitAccessCtrlMgmnt - clears the slots and makes the first screen, hidden */
void GuiInitAccessCtrlMgmnt(Widget parent) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "GuiInitAccessCtrlMgmnt(%p)", static_cast<void*>(parent));
    for (GuiAccessScreenT& s : gSlots) {
        s.created = s.shown = s.busy = 0;
        Free(&s.user);
        Free(&s.server);
    }
    gInUse = 0;
    gParent = parent;
    GuiAccessCtrlShow(0, 0);
}

/* GuiOpenAccessCtrlScreen - the main window's opener */
void GuiOpenAccessCtrlScreen(Widget, XtPointer client, XtPointer) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "GuiOpenAccessCtrlScreen %ld", static_cast<long>(SlotOf(client)));
    GuiAccessCtrlShow(SlotOf(client), 0);
}

/* GuiAccessCtrlShow - pops up the hidden screens, or makes the next one; its slot or -1 */
int32_t GuiAccessCtrlShow(int32_t show, int32_t fill) {
    int32_t found = -1;
    for (int32_t i = 0; i < gInUse; i++) {
        GuiAccessScreenT& s = gSlots[i];
        if (s.created && !s.shown) {
            PopUp(&s, fill);
            found = i;
        }
    }
    if (found < 0 && gInUse < GUI_ACCESS_SLOTS) {
        GuiAccessScreenT& s = gSlots[gInUse];
        s.index = gInUse;
        s.widgets = create_AC_userAccessShell(gParent);
        s.created = 1;
        XtManageChild(s.widgets[0]);
        gInUse++;
        Setup(&s);
        GuiRegisterSizePosition(s.widgets[0]);
        if (show == 1)
            PopUp(&s, fill);
        found = s.index;
    } else if (found < 0) {
        XBell(XtDisplay(gParent), 100);
        GuiDisplayDialogBox(GUI_DIALOG_WARNING, gSlots[gInUse - 1].widgets[0],
                            LocaleGetStaticString("Too many User Access screens open", 3796), nullptr);
        return -1;
    }
    if (show == 1)
        CheckAdmin(&gSlots[found]);
    return found;
}

/* GuiCloseAllUserAccessScreens - empties every screen's server list and closes it */
void GuiCloseAllUserAccessScreens(void) {
    for (int32_t i = 0; i < gInUse; i++) {
        GuiComboSetEmpty(gSlots[i].combo);
        Close(&gSlots[i]);
    }
}

/* GuiRefreshAllUserAccessScreens - every screen's users tree again */
void GuiRefreshAllUserAccessScreens(void) {
    for (int32_t i = 0; i < gInUse; i++)
        Refresh(&gSlots[i]);
}

/* GuiAccessCtrlRequestMethods - the tree holder asks for the methods of a node */
void GuiAccessCtrlRequestMethods(TreeNodeO* node, int32_t viewType, int32_t slot, int32_t x, int32_t y,
                                 int32_t action) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "In GuiAccessCtrlRequestMethods");
    GuiAccessScreenT* s = Slot(slot);
    if (s == nullptr || node == nullptr)
        return;
    char* server = Selected(s);
    if (server == nullptr)
        return;
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    GuiAsyncRequestO* request = nullptr;
    if (nodes != nullptr && ListAddLastItem(nodes, node) &&
        GuiBuildMethodRequest(&request, nodes, viewType, slot, x, y, action, server,
                              GuiAccessCtrlProcessResults) &&
        request != nullptr)
        Start(s, request);
    ObjRelease(&request);
    ObjRelease(&nodes);
    free(server);
}

/* GuiAccessCtrlProcessResults - the replies of every request of these screens */
void GuiAccessCtrlProcessResults(GuiAsyncReturnO* reply) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "In GuiAccessCtrlProcessResults");
    if (reply == nullptr)
        return;
    char name[80];
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "got a %s message in user access screen",
                MsgNameWithBuffer(reply->type, name, sizeof name));
    int32_t final = GuiCheckFinalReply(reply->type, reply->jobNumber);
    GuiAccessScreenT* s = Slot(SlotOfRequest(reply->request));
    if (s == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Reply for no user access screen");
        return;
    }
    int32_t view = 0;
    switch (reply->type) {
    case DBPLG_DEFAULT_METHOD_MSG:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI got a default method");
        if (ObjCheckType(reply->body, PIT_METHOD_MAGIC))
            Perform(s, reply->request, static_cast<PitMethodO*>(reply->body),
                    "The default method %ld is for the GUI");
        break;
    case DBPLG_METHODS_MSG:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI got a DBPLG_METHODS_MSG method");
        if (RequestView(reply->request, &view) && view == GUI_VIEW_USERS) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "got a VIEW_USERS methods message");
            GuiPopupMethodsMenu(reply, s->users[1], GuiAccessCtrlMethodChosen);
        } else {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got unkown DBPLG_METHODS_MSG");
        }
        break;
    case AUD_ADD_USER_RESPONSE_MSG:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI got a  AUD_ADD_USER_RESPONSE_MSG");
        Refresh(s);
        break;
    case PLUGIN_UPDATE_TREE_MSG:
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI got a PLUGIN_UPDATE_TREE_MSG method");
        if (RequestView(reply->request, &view) && view == GUI_VIEW_USERS) {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Got a user tree update message");
            GuiHandleTreeUpdate(reply, s->holder, &s->tree, nullptr);
            s->tree = GuiTreeHolderTree(s->holder) != nullptr ? GuiTreeHolderTree(s->holder) : s->tree;
        } else {
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Update tree message for unknown tree");
        }
        break;
    default:
        GuiHandlePluginReply(reply, s->widgets[0], &s->busy);
        break;
    }
    if (final)
        GuiUnbusyWindow(s->widgets[0], &s->busy);
}

/* GuiAccessCtrlMethodChosen - an entry of the methods menu; data is the methods reply */
void GuiAccessCtrlMethodChosen(PitMethodO* method, void* data) {
    auto* reply = static_cast<GuiAsyncReturnO*>(data);
    GuiAsyncRequestO* request = reply != nullptr ? reply->request : nullptr;
    GuiAccessScreenT* s = Slot(SlotOfRequest(request));
    if (s == nullptr || method == nullptr)
        return;
    Perform(s, request, method, "The action %ld is for the GUI");
}

/* GuiDoOwnAction - the GUI's own actions on the first selected user */
void GuiDoOwnAction(GuiAsyncRequestO* request, PitMethodO* method) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "UserAccessCtrl, GuiDoOwnAction");
    if (method == nullptr)
        return;
    if (method->methodId != GUI_OWN_ACTION_USER_PROPERTIES) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Gui got unknown Own Action : %ld",
                    static_cast<long>(method->methodId));
        return;
    }
    auto* body = request != nullptr && ObjCheckType(request->body, DBPLG_GET_METHODS_MAGIC)
                     ? static_cast<DbplgGetMethodsO*>(request->body)
                     : nullptr;
    ListO* nodes = body != nullptr && ObjCheckType(body->nodes, LIST_MAGIC) ? body->nodes : nullptr;
    auto* info = nodes != nullptr && nodes->first != nullptr &&
                         ObjCheckType(nodes->first->item, GUI_SELECTED_NODE_INFO_MAGIC)
                     ? static_cast<GuiSelectedNodeInfoO*>(nodes->first->item)
                     : nullptr;
    GuiTreeDataO* data =
        info != nullptr && ObjCheckType(info->data, GUI_TREE_DATA_MAGIC) ? info->data : nullptr;
    if (data == nullptr || !ObjCheckType(data->object2, OBJ_INTEGER_MAGIC)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "No user selected for the user properties");
        return;
    }
    GuiOpenUserPropertiesScreen(data->server, data->view.text, ObjGetInteger(data->object2), 1);
}

/* GuiAccessCtrlSlot - a slot's record, or null when it was never created */
GuiAccessScreenT* GuiAccessCtrlSlot(int32_t slot) {
    return Slot(slot);
}

} // extern "C"
