/*
 * NAME
 *      guiscreenkit - small helpers shared by the client management, domain management and
 *                     status screens: index data, the parts of a methods request, requests
 *                     started with a busied window, and the machine details dialog
 *
 * SYNOPSIS
 *      XtPointer  gsk::IndexData(int32_t index);          int32_t gsk::IndexOf(XtPointer data);
 *      bool       gsk::ForGui(PitMethodO* method);
 *      int32_t    gsk::RequestView(GuiAsyncRequestO* request);
 *      GuiTreeDataO* gsk::FirstData(GuiAsyncRequestO* request);
 *      TreeNodeO* gsk::FirstNode(GuiAsyncRequestO* request);
 *      GuiAsyncRequestO* gsk::NewRequest(GuiAsyncCallbackT callback, void* context, const char* server,
 *                                        const char* machine, const char* service, int32_t interfaceType,
 *                                        int32_t type, void* body);
 *      bool       gsk::Start(GuiAsyncRequestO* request, Widget shell, int32_t* busy);
 *      std::string gsk::MachineDetails(const StnzT* stanza, const char* lineEnd);
 *      void       gsk::ShowMachineDetails(Widget parent, const std::string& text);
 *      void       gsk::EmptyTree(GuiTreeHolderT* holder, TreeO* tree);
 *      TreeO*     gsk::ShownTree(GuiTreeHolderT* holder, TreeO** tree);
 *      void       gsk::ShowFreshTree(GuiTreeHolderT* holder, TreeO** tree, TreeO* fresh);
 *      GuiTreeDataO* gsk::ContextData(GuiAsyncRequestO* request);
 *      TreeNodeO* gsk::AddFirst(GuiTreeDataO* data, int32_t value, GuiTreeHolderT* holder, TreeO** tree);
 *      PluginDoActionO* gsk::AccessCheck(TreeNodeO* node, int32_t view);
 *      void       gsk::KeepBody(void** slot, void* body);
 *      GuiAsyncRequestO* gsk::MethodRequest(TreeNodeO* node, int32_t viewType, int32_t index, int32_t x,
 *                                           int32_t y, int32_t action, const char* server,
 *                                           GuiAsyncCallbackT callback);
 *      void       gsk::HookFrame(Widget* w, int logo, int timeDate, int tipFrame, int tipBar,
 *                                std::initializer_list<int> menus);
 *      void       gsk::HookWindowClose(Widget shell, XtCallbackProc close, XtPointer data);
 *      void       gsk::AddMenuTips(Widget* w, std::initializer_list<MenuTip> tips);
 *      void       gsk::ShowHelp(PitMethodO* method, Widget shell, void* methodsReply);
 *      char*      gsk::Copy(const char* text);            void gsk::Free(char** text);
 *      int32_t    gsk::RequestIndex(GuiAsyncRequestO* request);
 *      bool       gsk::LogOnTo(Widget shell, int32_t* busy, void* index, const char* chosen, char** user,
 *                              const char* server, GuiComboT* combo, GuiLogonCompletionT loggedOn,
 *                              GuiLogonCompletionT done);
 *      void       gsk::KeepLogon(char** server, char** user, const char* newServer, const char* newUser,
 *                                Widget label);
 *      void       gsk::CloseAllScreens(Table& table, XtCallbackProc close);
 *
 * DESCRIPTION
 *      A methods request (1901, or 1900 for a default method) carries its selected nodes as a
 *      LIST of GUI_SELECTED_NODE_INFO in its body and the first selected tree node as its
 *      second context object; FirstData and FirstNode give them back, or null. NewRequest keeps
 *      the caller's references (context and body are referenced anew); Start queues a request
 *      and busies the shell only when it was queued. The details text lists a stanza's title,
 *      then every key as "name = value, value" each followed by lineEnd, 2048 characters at most.
 *      LogOnTo logs a screen on to the server chosen in its combo (the logon user taken as the
 *      account when the screen has none yet) and, when the logon is there at once, calls done;
 *      false when there is neither a logon cookie nor a legacy server. KeepLogon keeps the
 *      server and user a screen is logged on with and shows the user in its logon label.
 *      CloseAllScreens empties every built screen's server combo and closes it, plug-in
 *      screens or not, as at log off.
 */
#ifndef HV_GUI_MOTIF_GUISCREENKIT_H
#define HV_GUI_MOTIF_GUISCREENKIT_H

#include <stdint.h>

#include <cstring>
#include <initializer_list>
#include <string>

#include <X11/Intrinsic.h>
#include <Xm/Protocols.h>
#include <Xm/Text.h>
#include <Xm/Xm.h>

#include "clientlayout.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/treewalk.h"
#include "gui/guitree.h"
#include "guiactions.h"
#include "guiclock.h"
#include "guicoms.h"
#include "guilogon.h"
#include "guiservices.h"
#include "guitreeupd.h"
#include "messages/plgaction.h"
#include "plugin/plgpath.h"
#include "xcontrols/xcontrols.h"

namespace gsk {

constexpr size_t kDetailsLimit = 2048;

inline XtPointer IndexData(int32_t index) {
    return reinterpret_cast<XtPointer>(static_cast<intptr_t>(index));
}

inline int32_t IndexOf(XtPointer data) {
    return static_cast<int32_t>(reinterpret_cast<intptr_t>(data));
}

/* ForGui - a method the screen performs itself: its process is "GUI" */
inline bool ForGui(PitMethodO* method) {
    auto* address = method != nullptr && ObjCheckType(method->address, PROC_ADDRESS_MAGIC)
                        ? static_cast<ProcAddressO*>(method->address)
                        : nullptr;
    return address != nullptr && address->serviceName != nullptr &&
           std::strcmp(address->serviceName, "GUI") == 0;
}

/* RequestView - the view type a methods request or a plug-in action names, 0 when none */
inline int32_t RequestView(GuiAsyncRequestO* request) {
    if (request == nullptr)
        return 0;
    if (ObjCheckType(request->body, DBPLG_GET_METHODS_MAGIC) ||
        ObjCheckType(request->body, DBPLG_GET_DEFAULT_METHOD_MAGIC))
        return static_cast<DbplgGetMethodsO*>(request->body)->type;
    if (ObjCheckType(request->body, PLUGIN_DO_ACTION_MAGIC))
        return static_cast<PluginDoActionO*>(request->body)->method;
    if (ObjCheckType(request->body, PLUGIN_DO_ACTION_EXT_MAGIC))
        return static_cast<PluginDoActionExtO*>(request->body)->method;
    return 0;
}

/* FirstInfo - the first GUI_SELECTED_NODE_INFO of a methods request, or null */
inline GuiSelectedNodeInfoO* FirstInfo(GuiAsyncRequestO* request) {
    if (request == nullptr || !(ObjCheckType(request->body, DBPLG_GET_METHODS_MAGIC) ||
                                ObjCheckType(request->body, DBPLG_GET_DEFAULT_METHOD_MAGIC)))
        return nullptr;
    ListO* nodes = static_cast<DbplgGetMethodsO*>(request->body)->nodes;
    if (!ObjCheckType(nodes, LIST_MAGIC) || nodes->first == nullptr ||
        !ObjCheckType(nodes->first->item, GUI_SELECTED_NODE_INFO_MAGIC))
        return nullptr;
    return static_cast<GuiSelectedNodeInfoO*>(nodes->first->item);
}

inline GuiTreeDataO* FirstData(GuiAsyncRequestO* request) {
    GuiSelectedNodeInfoO* info = FirstInfo(request);
    return info != nullptr && ObjCheckType(info->data, GUI_TREE_DATA_MAGIC) ? info->data : nullptr;
}

inline TreeNodeO* FirstNode(GuiAsyncRequestO* request) {
    return request != nullptr && ObjCheckType(request->context2, TREENODE_MAGIC)
               ? static_cast<TreeNodeO*>(request->context2)
               : nullptr;
}

/* NodeData - the GUI_TREE_DATA a tree node holds, or null */
inline GuiTreeDataO* NodeData(TreeNodeO* node) {
    return node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(node->object)
               : nullptr;
}

inline GuiAsyncRequestO* NewRequest(GuiAsyncCallbackT callback, void* context, const char* server,
                                    const char* machine, const char* service, int32_t interfaceType,
                                    int32_t type, void* body) {
    GuiAsyncRequestO* request = nullptr;
    if (!ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    request->callback = callback;
    if (context != nullptr && ObjIncRefCount(context))
        request->context = context;
    GuiCreatePluginAddress(&request->address, server, machine, service, interfaceType, nullptr);
    request->type = type;
    if (body != nullptr && ObjIncRefCount(body))
        request->body = body;
    return request;
}

/* Start - queues a request; the shell is busied when it was queued */
inline bool Start(GuiAsyncRequestO* request, Widget shell, int32_t* busy) {
    int32_t job = 0;
    if (request == nullptr || GuiGetInfo(&job, request) != 1)
        return false;
    GuiBusyWindow(shell, busy);
    return true;
}

/* Send - a request made, started and let go; true when it was queued */
inline bool Send(GuiAsyncCallbackT callback, void* context, const char* server, const char* machine,
                 const char* service, int32_t interfaceType, int32_t type, void* body, Widget shell,
                 int32_t* busy) {
    GuiAsyncRequestO* request =
        NewRequest(callback, context, server, machine, service, interfaceType, type, body);
    bool started = Start(request, shell, busy);
    ObjRelease(&request);
    return started;
}

inline std::string MachineDetails(const StnzT* stanza, const char* lineEnd) {
    std::string text;
    if (stanza == nullptr)
        return text;
    text += stanza->title != nullptr ? stanza->title : "";
    text += "\n";
    for (int32_t k = 0; k < stanza->keyCount; k++) {
        const StnzKeyT* key = stanza->keys[k];
        if (key == nullptr)
            continue;
        text += key->keyword != nullptr ? key->keyword : "";
        text += " = ";
        for (int32_t v = 1; v <= StnzKeyValueCount(key); v++) {
            const char* value = StnzKeyValue(key, v);
            if (v > 1)
                text += ", ";
            text += value != nullptr ? value : "";
        }
        text += lineEnd;
    }
    if (text.size() > kDetailsLimit - 1)
        text.resize(kDetailsLimit - 1);
    return text;
}

inline void DestroyDetailsCB(Widget, XtPointer shell, XtPointer) {
    XtDestroyWidget(static_cast<Widget>(shell));
}

/* ShowMachineDetails - the machine details dialog, destroyed by its OK */
inline void ShowMachineDetails(Widget parent, const std::string& text) {
    Widget* w = create_MD_machineDetailsShell(parent);
    if (w == nullptr)
        return;
    XmTextSetString(w[2], const_cast<char*>(text.c_str()));
    XtAddCallback(w[3], XmNactivateCallback, DestroyDetailsCB, w[0]);
    XtManageChild(w[1]);
    free_MD_machineDetailsShell(w);
}

/* EmptyTree - a holder's tree emptied while the holder does not show it */
inline void EmptyTree(GuiTreeHolderT* holder, TreeO* tree) {
    GuiTreeHolderSetTree(holder, nullptr);
    TreeDeleteContents(tree);
    GuiTreeHolderSetTree(holder, tree);
}

/* ShownTree - the tree a holder shows; *tree is made and shown when it shows none */
inline TreeO* ShownTree(GuiTreeHolderT* holder, TreeO** tree) {
    TreeO* shown = GuiTreeHolderTree(holder);
    if (shown != nullptr)
        return shown;
    if (*tree == nullptr)
        *tree = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeHolderSetTree(holder, *tree);
    return *tree;
}

/* ShowFreshTree - a newly built tree shown in place of *tree, the old one released */
inline void ShowFreshTree(GuiTreeHolderT* holder, TreeO** tree, TreeO* fresh) {
    TreeWalk(fresh, GuiInitNodeDisplayData, nullptr, 0);
    GuiTreeHolderSetTree(holder, fresh);
    ObjRelease(tree);
    *tree = fresh;
    GuiTreeRefresh(holder);
}

/* ContextData - the GUI_TREE_DATA a request carries as its context, or null */
inline GuiTreeDataO* ContextData(GuiAsyncRequestO* request) {
    return request != nullptr && ObjCheckType(request->context, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(request->context)
               : nullptr;
}

/* AddFirst - a node of the view value put first in the holder's tree, shown at the top */
inline TreeNodeO* AddFirst(GuiTreeDataO* data, int32_t value, GuiTreeHolderT* holder, TreeO** tree) {
    data->view.value = value;
    if (ObjCheckType(data->object1, GUI_PRIVATE_INFO_MAGIC))
        static_cast<GuiPrivateInfoO*>(data->object1)->top = 0;
    TreeNodeO* node = TreeAddRootItem(data, ShownTree(holder, tree));
    GuiTreeRefresh(holder);
    return node;
}

/* AccessCheck - the access check action (16) of a view on a node, or null */
inline PluginDoActionO* AccessCheck(TreeNodeO* node, int32_t view) {
    GuiTreeDataO* data = NodeData(node);
    if (data == nullptr)
        return nullptr;
    PluginDoActionO* action = nullptr;
    if (!ObjCreate(&action, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    action->method = view;
    action->action = 16;
    ListO* path = nullptr;
    if (GuiTreeGetPath(&path, node) == 1)
        action->path = path;
    if (ObjIncRefCount(data))
        action->node = data;
    return action;
}

/* KeepBody - a reply body kept in a slot, the one before released */
inline void KeepBody(void** slot, void* body) {
    ObjRelease(slot);
    if (body != nullptr && ObjIncRefCount(body))
        *slot = body;
}

/* MethodRequest - the methods request for one node, or null */
inline GuiAsyncRequestO* MethodRequest(TreeNodeO* node, int32_t viewType, int32_t index, int32_t x, int32_t y,
                                       int32_t action, const char* server, GuiAsyncCallbackT callback) {
    ListO* nodes = ListNewFromPool(0, MemGetDefaultPoolId());
    GuiAsyncRequestO* request = nullptr;
    if (nodes != nullptr && ListAddLastItem(nodes, node) &&
        GuiBuildMethodRequest(&request, nodes, viewType, index, x, y, action, server, callback) != 1)
        ObjRelease(&request);
    ObjRelease(&nodes);
    return request;
}

/* HookFrame - the logo, the clock and the menus' tip bar of a screen */
inline void HookFrame(Widget* w, int logo, int timeDate, int tipFrame, int tipBar, std::initializer_list<int> menus) {
    GuiSetLogoPixmap(w[logo]);
    GuiRegisterTimeWidget(w[timeDate]);
    for (int menu : menus)
        GuiAddTipControl(w[menu], w[tipFrame], w[tipBar]);
}

/* MenuTip - a menu item's tip bar text and its catalogue number */
struct MenuTip {
    int item;
    const char* text;
    int32_t id;
};

/* AddMenuTips - the tip bar texts of a screen's menu items, as the locale gives them */
inline void AddMenuTips(Widget* w, std::initializer_list<MenuTip> tips) {
    for (const MenuTip& tip : tips)
        GuiAddMenuTip(w[tip.item], LocaleGetStaticString(tip.text, tip.id));
}

/* HookWindowClose - the window manager's close of the shell calls close */
inline void HookWindowClose(Widget shell, XtCallbackProc close, XtPointer data) {
    Atom protocols = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_PROTOCOLS"), False);
    Atom del = XmInternAtom(XtDisplay(shell), const_cast<char*>("WM_DELETE_WINDOW"), False);
    XmAddProtocolCallback(shell, protocols, del, close, data);
}

/* ShowHelp - the GUI's help methods: 13 the help of the methods reply kept, 14 the method's
   plug-in page */
inline void ShowHelp(PitMethodO* method, Widget shell, void* methodsReply) {
    if (method->methodId == 13)
        GuiShowMethodsHelpCB(shell, methodsReply, nullptr);
    else
        GuiShowPluginHelpCB(shell, method->helpFile, nullptr);
}

/* Copy - a pool copy of a text, or null; Free - a pool text freed and cleared */
inline char* Copy(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

inline void Free(char** text) {
    if (*text != nullptr)
        MemFree(text);
    *text = nullptr;
}

/* RequestIndex - the screen a request belongs to: an OBJ_INTEGER context, or the index a
   methods request carries in its GUI_POPUP_CLIENT_DATA; -1 when it has neither */
inline int32_t RequestIndex(GuiAsyncRequestO* request) {
    if (request == nullptr)
        return -1;
    if (ObjCheckType(request->context, OBJ_INTEGER_MAGIC))
        return static_cast<ObjIntegerO*>(request->context)->value;
    if (ObjCheckType(request->context, GUI_POPUP_CLIENT_DATA_MAGIC))
        return static_cast<GuiPopupClientDataO*>(request->context)->index;
    return -1;
}

/* LogOnTo - the chosen server's logon; done called when it is there at once */
inline bool LogOnTo(Widget shell, int32_t* busy, void* index, const char* chosen, char** user,
                    const char* server, GuiComboT* combo, GuiLogonCompletionT loggedOn,
                    GuiLogonCompletionT done) {
    if (*user == nullptr && GuiGetLogonUserName() != nullptr)
        *user = Copy(GuiGetLogonUserName());
    char* logon = GuiLogonToServer(shell, busy, index, chosen, *user, server, combo, loggedOn);
    if (logon == nullptr)
        return false;
    done(logon, chosen, index);
    MemFree(&logon);
    return true;
}

/* KeepLogon - the server and user a screen is logged on with, the user shown in its label */
inline void KeepLogon(char** server, char** user, const char* newServer, const char* newUser, Widget label) {
    Free(server);
    *server = Copy(newServer);
    Free(user);
    *user = Copy(newUser);
    GuiSetLogonLabel(label, newUser);
}

/* CloseAllScreens - every built screen of a table closed, as at log off */
template <class Table> void CloseAllScreens(Table& table, XtCallbackProc close) {
    for (int32_t i = 0; i < table.count; i++) {
        auto* s = &table.screens[i];
        GuiComboSetEmpty(s->serverCombo);
        s->mayClose = 1;
        close(nullptr, IndexData(i), nullptr);
    }
}

} // namespace gsk

#endif
