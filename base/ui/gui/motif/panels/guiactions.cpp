/*
 * guiactions - method requests, the methods menu and plug-in actions (see guiactions.h).
 */
#include "guiactions.h"

#include <cctype>
#include <cstring>
#include <string>

#include <Xm/Xm.h>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/strbase.h"
#include "gui/guihelp.h"
#include "gui/guipit.h"
#include "guiclock.h"
#include "guiservices.h"
#include "guitreeupd.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/plgaction.h"
#include "plugin/plgpath.h"

// Builds the requests that ask a server's plug-ins which methods fit the selected tree nodes,
// shows the answer as a menu, and turns a chosen method into an action request. The methods
// request travels the whole way: it comes back inside the reply, its context places the menu and
// later gives the action its index, and its body supplies the selected nodes. A chosen method is
// packed with that request into a send context, which is sent at once or after the user confirms.
// Objects are reference counted, so a request or context takes its own references and the builder
// then drops the ones it made. The help page openers at the end stand apart from this path.
HV_TRACE_MODULE("GUIUTIL")

using hv::orNull;
using hv::ScopedObject;

namespace {

// Null is copied as an empty string, so the address fields and the context's server get a string
// even when the caller has none.
char* PoolCopy(const char* text) {
    return StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

/* Held - a new reference to an object, or null */
template <typename T> T* Held(T* object) {
    // The result is also null when the count can't be raised, so a caller must not assume that a
    // non-null argument gives a non-null field.
    return object != nullptr && ObjIncRefCount(object) ? object : nullptr;
}

// Takes its own reference to the contexts, address and body, so callers still release theirs
// whether this succeeds or returns null. The new request belongs to the caller. Null contexts or a
// null body are allowed and stay null in the request.
GuiAsyncRequestO* NewRequest(GuiAsyncCallbackT callback, void* context, void* context2,
                             FmanRequestPluginO* address, int32_t type, void* body) {
    GuiAsyncRequestO* request = nullptr;
    if (!ObjCreate(&request, GuiAsyncRequestO, GUI_ASYNC_REQUEST_MAGIC, GUI_ASYNC_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    request->callback = callback;
    request->context = Held(context);
    request->context2 = Held(context2);
    request->address = Held(address);
    request->type = type;
    request->body = Held(body);
    return request;
}

/* MethodsOf - the methods reply's LIST of PIT_METHOD, or null */
ListO* MethodsOf(GuiAsyncReturnO* reply) {
    // The list is borrowed from the reply: it is not counted here, so it must not be released and
    // is good only while the reply lives.
    return reply != nullptr && ObjCheckType(reply->body, LIST_MAGIC) ? static_cast<ListO*>(reply->body)
                                                                     : nullptr;
}

/* SelectedNodes - the GUI_SELECTED_NODE_INFO list of a methods request, or null */
ListO* SelectedNodes(GuiAsyncRequestO* request) {
    // Both magics are accepted because the two builders below make the same body struct under
    // different ones. The type check also keeps a request with another kind of body from being
    // read as a methods request.
    if (request == nullptr || (!ObjCheckType(request->body, DBPLG_GET_METHODS_MAGIC) &&
                               !ObjCheckType(request->body, DBPLG_GET_DEFAULT_METHOD_MAGIC)))
        return nullptr;
    ListO* nodes = static_cast<DbplgGetMethodsO*>(request->body)->nodes;
    return ObjCheckType(nodes, LIST_MAGIC) ? nodes : nullptr;
}

/* FirstIndex - the first integer of a request's context (a popup client data or an integer) */
bool FirstIndex(GuiAsyncRequestO* request, int32_t* out) {
    // Returns false and leaves the output untouched when the context is neither kind, which lets
    // the caller tell "no index" from index 0.
    if (request == nullptr)
        return false;
    if (ObjCheckType(request->context, GUI_POPUP_CLIENT_DATA_MAGIC)) {
        *out = static_cast<GuiPopupClientDataO*>(request->context)->index;
        return true;
    }
    if (ObjCheckType(request->context, OBJ_INTEGER_MAGIC)) {
        *out = static_cast<ObjIntegerO*>(request->context)->value;
        return true;
    }
    return false;
}

// Gives back the reference Popup took for the menu. The release goes through a local copy because
// ObjRelease wants the address of a pointer.
void MenuDestroyed(Widget, XtPointer reply, XtPointer) {
    void* held = reply;
    ObjRelease(&held);
}

/* Popup - the menu of a reply's methods at the request's position, the reply held while it is up */
Widget Popup(GuiAsyncReturnO* reply, Widget parent, GuiMethodRoutineT chosen) {
    // An empty list counts the same as no list: no menu is made and the caller gets null.
    ListO* methods = MethodsOf(reply);
    if (methods == nullptr || methods->first == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI got a list of 0 methods");
        return nullptr;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "GUI got a list of methods");
    // The position was stored by GuiBuildMethodRequest and came back with the reply. A request
    // with some other context, as a default method request may have, leaves the menu at 0, 0.
    int32_t x = 0, y = 0;
    if (reply->request != nullptr && ObjCheckType(reply->request->context, GUI_POPUP_CLIENT_DATA_MAGIC)) {
        auto* where = static_cast<GuiPopupClientDataO*>(reply->request->context);
        x = where->x;
        y = where->y;
    }
    Widget menu = GuiPopupCreateMenu(methods, parent, x, y, chosen, reply);
    // The callback is added only if the reference was really taken, so MenuDestroyed never
    // releases one that isn't its own. The menu works on the reply's methods after this function
    // has returned, hence the hold.
    if (menu != nullptr && ObjIncRefCount(reply))
        XtAddCallback(menu, XmNdestroyCallback, MenuDestroyed, reply);
    return menu;
}

/* Confirmed - the OK of the confirmation box: sends the action, then lets the context go */
void Confirmed(void* context) {
    // Sending doesn't consume the context, so the reference handed to the box is released here,
    // after the send has read it.
    GuiSendPluginAction(nullptr, context, nullptr);
    ObjRelease(&context);
}

void Cancelled(void* context) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "User cancelled the method");
    ObjRelease(&context);
}

// Accepts a single path component: "abc" passes, while null, an empty name, "a/b", "." and ".." do
// not. GuiPluginHelpPage relies on this to keep its page directly below plugins/.
bool IsLeafName(const char* name) {
    return name != nullptr && *name != '\0' && std::strchr(name, '/') == nullptr &&
           std::strcmp(name, ".") != 0 && std::strcmp(name, "..") != 0;
}

} // namespace

extern "C" {

/* GuiBuildMethodRequest - the request for the methods of the selected nodes: 1, or 0 */
int32_t GuiBuildMethodRequest(GuiAsyncRequestO** out, ListO* nodes, int32_t type, int32_t index, int32_t x,
                              int32_t y, int32_t isDefault, const char* server, GuiAsyncCallbackT callback) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    // The first selected node gives the machine name for the address and becomes the request's
    // second context, where GuiAddOpenCloseMethods looks for it. Without a node list the request
    // is still built, with an empty machine name, no nodes and a null second context.
    TreeNodeO* first = nullptr;
    const char* machine = "";
    ScopedObject<ListO> infos;
    if (ObjCheckType(nodes, LIST_MAGIC)) {
        if (nodes->first != nullptr && ObjCheckType(nodes->first->item, TREENODE_MAGIC)) {
            first = static_cast<TreeNodeO*>(nodes->first->item);
            if (const char* name = GuiNodeMachineName(first))
                machine = name;
        }
        if (!GuiConvertTreeNodesToSelectionNodeInfos(infos.out(), nodes))
            return 0;
    }
    ScopedObject<DbplgGetMethodsO> body;
    ScopedObject<GuiPopupClientDataO> where;
    if (!ObjCreate(body.out(), DbplgGetMethodsO, DBPLG_GET_METHODS_MAGIC, DBPLG_GET_METHODS_FORMAT,
                   MemGetDefaultPoolId()) ||
        !ObjCreate(where.out(), GuiPopupClientDataO, GUI_POPUP_CLIENT_DATA_MAGIC,
                   GUI_POPUP_CLIENT_DATA_FORMAT, MemGetDefaultPoolId()))
        return 0;
    body.p->type = type;
    // The body takes over the list's reference, so the scoped holder no longer releases it when
    // the function ends.
    body.p->nodes = infos.take();
    where.p->index = index;
    where.p->x = x;
    where.p->y = y;
    ScopedObject<FmanRequestPluginO> address;
    // The call's result is not looked at; a null address is the sign of failure.
    GuiCreatePluginAddress(address.out(), server, machine, "Core Plugin", 1, nullptr);
    if (address.p == nullptr)
        return 0;
    *out = NewRequest(callback, where.p, first, address.p,
                      isDefault ? DBPLG_GET_DEFAULT_METHOD_MSG : DBPLG_GET_METHODS_MSG, body.p);
    // The request holds its own references by now, so the scoped body, position and address can
    // drop theirs on return.
    return *out != nullptr ? 1 : 0;
}

/* GuiBuildDefaultMethodRequest - the request for the default method of a top node kind: 1, or 0 */
int32_t GuiBuildDefaultMethodRequest(GuiAsyncRequestO** out, int32_t type, GuiAsyncCallbackT callback,
                                     const char* server, void* context) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    // No tree node exists for this case, so a selection of one made-up node is assembled: tree
    // data inside a node info inside a list inside the body. Each failed step returns 0 and the
    // scoped holders release what was made so far.
    ScopedObject<GuiTreeDataO> data;
    ScopedObject<GuiSelectedNodeInfoO> info;
    ScopedObject<ListO> list;
    ScopedObject<DbplgGetMethodsO> body;
    if (!ObjCreate(data.out(), GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT,
                   MemGetDefaultPoolId()) ||
        !ObjCreate(info.out(), GuiSelectedNodeInfoO, GUI_SELECTED_NODE_INFO_MAGIC,
                   GUI_SELECTED_NODE_INFO_FORMAT, MemGetDefaultPoolId()) ||
        !ListCreateFromPool(list.out(), GUI_SELECTED_NODE_INFO_MAGIC, MemGetDefaultPoolId()) ||
        !ObjCreate(body.out(), DbplgGetMethodsO, DBPLG_GET_DEFAULT_METHOD_MAGIC,
                   DBPLG_GET_DEFAULT_METHOD_FORMAT, MemGetDefaultPoolId()))
        return 0;
    data.p->view.value = 1;
    data.p->integer = 4;
    // Ownership moves inward with take(): the info now owns the data, and further down the body
    // owns the list. The info itself is added to the list and its local reference is still dropped
    // at the end.
    info.p->data = data.take();
    if (ListAddLastItem(list.p, info.p) != 1)
        return 0;
    body.p->type = type;
    body.p->nodes = list.take();
    ScopedObject<FmanRequestPluginO> address;
    // The server stands for the machine as well, as there is no node to take a machine name from.
    GuiCreatePluginAddress(address.out(), server, server, "Core Plugin", 1, nullptr);
    if (address.p == nullptr)
        return 0;
    *out = NewRequest(callback, context, nullptr, address.p, DBPLG_GET_DEFAULT_METHOD_MSG, body.p);
    return *out != nullptr ? 1 : 0;
}

/* GuiPopupMethodsMenu - the methods of a methods reply as a menu at the pointer */
Widget GuiPopupMethodsMenu(GuiAsyncReturnO* reply, Widget parent, GuiMethodRoutineT chosen) {
    return Popup(reply, parent, chosen);
}

/* GuiAddOpenCloseMethods - Open or Close first for a node with children, then the menu */
Widget GuiAddOpenCloseMethods(GuiAsyncReturnO* reply, Widget parent, GuiMethodRoutineT chosen) {
    // The node is the second context that GuiBuildMethodRequest stored. If it is missing, the menu
    // still comes up, just without Open or Close.
    GuiAsyncRequestO* request = reply != nullptr ? reply->request : nullptr;
    TreeNodeO* node = request != nullptr && ObjCheckType(request->context2, TREENODE_MAGIC)
                          ? static_cast<TreeNodeO*>(request->context2)
                          : nullptr;
    ListO* methods = MethodsOf(reply);
    if (node == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to add gui open/close methods, tree node is null");
    } else if (methods != nullptr && TreeNodeHasChildren(node, 0)) {
        // The open state recorded in the selection when the request was built wins over the node's
        // present one, which serves only when no node info is found.
        ListO* selected = SelectedNodes(request);
        int32_t open = node->open;
        if (selected != nullptr && ObjCheckType(selected->first != nullptr ? selected->first->item : nullptr,
                                                GUI_SELECTED_NODE_INFO_MAGIC))
            open = static_cast<GuiSelectedNodeInfoO*>(selected->first->item)->open;
        // The entry goes into the reply's own list, so a second call with the same reply would add
        // another. It must be added before Popup runs: for a node with children even an empty
        // methods list then gives a menu with one entry. A failure is traced and the menu is shown
        // without it.
        PitMethodO* method = nullptr;
        if (!CreateDummyOpenClosePitMethods(&method, open ? 1 : 0) || method == nullptr ||
            ListAddFirstItem(methods, method) != 1)
            ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to create gui open/close pit method");
        // Drops the local reference whether or not the list accepted the method.
        if (method != nullptr)
            ObjRelease(&method);
    }
    return Popup(reply, parent, chosen);
}

/* GuiDoPluginMethod - performs a chosen method, after the user's confirmation when it asks for one */
int32_t GuiDoPluginMethod(GuiAsyncRequestO* methods, PitMethodO* method, const char* server,
                          GuiAsyncCallbackT callback, void* first, void* second, Widget parent, int32_t* busy,
                          TreeO* selection) {
    if (!ObjCheckType(method, PIT_METHOD_MAGIC))
        return 0;
    // The context gathers everything the send needs, because with a confirmation box the send
    // happens after this function has returned. Objects are held by reference and the server name
    // is copied.
    SendActionContextO* context = nullptr;
    if (!ObjCreate(&context, SendActionContextO, SEND_ACTION_CONTEXT_MAGIC, SEND_ACTION_CONTEXT_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    context->request = Held(methods);
    context->method = Held(method);
    context->server = PoolCopy(server);
    context->callback = callback;
    context->first = Held(first);
    context->second = Held(second);
    // The parent widget and the busy flag's address are kept as plain pointers, with no count, so
    // both must outlive the confirmation box.
    context->parent = parent;
    context->busy = busy;
    context->selection = Held(selection);
    // Without a confirmation the action is sent at once. The 1 returned means that the method was
    // handled, not that the request was queued: GuiSendPluginAction reports its failures only in
    // the trace.
    if (!method->confirm) {
        GuiSendPluginAction(nullptr, context, nullptr);
        ObjRelease(&context);
        return 1;
    }
    char* question = nullptr;
    char* title = nullptr;
    // A method that asks for confirmation is never run without it: if the question can't be made,
    // the context is released and the result is 0.
    if (!PitMethodConfirmMessage(&question, &title, method) || question == nullptr) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Can't display are you sure box, so don't do method");
        MemFree(&question);
        MemFree(&title);
        ObjRelease(&context);
        return 0;
    }
    /* The context goes with the box: OK sends and lets it go, Cancel only lets it go. */
    GuiDisplayOkCancelBox(question, Confirmed, Cancelled, context, parent, busy);
    MemFree(&question);
    MemFree(&title);
    return 1;
}

/* GuiBuildPluginAction - the action request of a chosen method's context: 1, or 0 */
int32_t GuiBuildPluginAction(GuiAsyncRequestO** out, SendActionContextO* context) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (!ObjCheckType(context, SEND_ACTION_CONTEXT_MAGIC) || !ObjCheckType(context->method, PIT_METHOD_MAGIC))
        return 0;
    GuiAsyncRequestO* methods = context->request;
    ListO* selected = SelectedNodes(methods);
    // Stays 0 when the methods request has no usable node list, which leads to the multiple action
    // below.
    int32_t count = 0;
    if (selected != nullptr)
        ListGetItemCount(selected, &count);
    const int32_t type = methods != nullptr && methods->body != nullptr
                             ? static_cast<DbplgGetMethodsO*>(methods->body)->type
                             : 0;
    // Wraps the tree selection for the plug-in. The multiple action carries it in its node field,
    // the single action in the path's extension list.
    ScopedObject<GuiSelectionTreeExtensionO> extension;
    if (!ObjCreate(extension.out(), GuiSelectionTreeExtensionO, GUI_SELECTION_TREE_EXTENSION_MAGIC,
                   GUI_SELECTION_TREE_EXTENSION_FORMAT, MemGetDefaultPoolId()))
        return 0;
    extension.p->selection = Held(context->selection);
    void* body = nullptr;
    int32_t message = 0;
    // Exactly one selected node takes the single form. Two or more send the whole list, and so
    // does none: with a count of 0 the message is the multiple one and its selection is empty or
    // null.
    if (count != 1) {
        PluginDoActionExtO* ext = nullptr;
        if (!ObjCreate(&ext, PluginDoActionExtO, PLUGIN_DO_ACTION_EXT_MAGIC, PLUGIN_DO_ACTION_EXT_FORMAT,
                       MemGetDefaultPoolId()))
            return 0;
        ext->method = type;
        ext->qualifier = Held(context->second);
        // The context's first object becomes the cookie and its second the qualifier, in both
        // forms of the action.
        ext->cookie = Held(context->first);
        ext->action = context->method->methodId;
        ext->selection = Held(selected);
        ext->node = extension.take();
        body = ext;
        message = PLUGIN_DO_MULTIPLE_ACTION_MSG;
    } else {
        // The count of 1 guarantees a first item, so it can be read without a null check; its type
        // is still checked before use.
        auto* info = static_cast<GuiSelectedNodeInfoO*>(selected->first->item);
        PluginDoActionO* action = nullptr;
        if (!ObjCheckType(info, GUI_SELECTED_NODE_INFO_MAGIC) ||
            !ObjCreate(&action, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                       MemGetDefaultPoolId()))
            return 0;
        action->method = type;
        action->qualifier = Held(context->second);
        action->cookie = Held(context->first);
        action->action = context->method->methodId;
        /* The path list's extension list (its cookie) carries the selection to the plug-in. */
        if (ObjCheckType(info->path, LIST_MAGIC)) {
            // This is the selected node's own path list, not a copy, so the extension set here
            // stays on it. A later action on the same selection finds the list already there and
            // goes through the other branch.
            ListO* path = info->path;
            ListO* extensions =
                ObjCheckType(path->cookie, LIST_MAGIC) ? static_cast<ListO*>(path->cookie) : nullptr;
            if (extensions == nullptr) {
                // Starts from a null list, and what comes back becomes the path's cookie. The
                // local reference is released after that.
                ListSetExtensionItem(&extensions, extension.p);
                ListSetCookie(path, extensions);
                ObjRelease(&extensions);
            } else {
                ListSetExtensionItem(&extensions, extension.p);
            }
            action->path = Held(path);
        }
        action->node = Held(info->data);
        // Passes on the node's open state as it was recorded in the selection.
        action->flag = info->open;
        body = action;
        message = PLUGIN_DO_ACTION_MSG;
    }
    // Takes charge of the body's creation reference, so the returns below release it; the finished
    // request keeps a reference of its own.
    ScopedObject<void> bodyHeld(body);
    // The action request carries a bare integer as its context instead of the popup data. For
    // example, a methods request built with index 7 at 100, 50 gives an action request whose
    // context is the integer 7. With no index found the context is null.
    ScopedObject<ObjIntegerO> index;
    int32_t first = 0;
    if (FirstIndex(methods, &first))
        index.p = ObjIntegerNew(first);
    ScopedObject<FmanRequestPluginO> address;
    if (!ObjCreate(address.out(), FmanRequestPluginO, FMAN_REQUEST_PLUGIN_MAGIC, FMAN_REQUEST_PLUGIN_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    // The address is put together here rather than by GuiCreatePluginAddress, because the target
    // is the plug-in named by the method, not the Core Plugin. The server is the one given when
    // the method was chosen.
    address.p->server = PoolCopy(context->server);
    address.p->password = PoolCopy("");
    if (context->method->address != nullptr)
        ObjDuplicate(&address.p->plugin, context->method->address);
    *out = NewRequest(context->callback, index.p, methods != nullptr ? methods->context2 : nullptr, address.p,
                      message, body);
    // The second context is handed on from the methods request, so the action's callback can still
    // find the tree node the menu was opened on.
    return *out != nullptr ? 1 : 0;
}

/* GuiSendPluginAction - sends the action of a chosen method's context, busying its window */
void GuiSendPluginAction(Widget, XtPointer data, XtPointer) {
    // Has the shape of an Xt callback but is called directly, with the context as its data. The
    // context stays the caller's to release.
    auto* context = static_cast<SendActionContextO*>(data);
    GuiAsyncRequestO* request = nullptr;
    if (!GuiBuildPluginAction(&request, context)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Failed to build the plugin action request");
        return;
    }
    int32_t job = 0;
    // The window is made busy only once the request has been accepted, so a failed send doesn't
    // leave it waiting for a reply. The local request is released in either case.
    if (GuiGetInfo(&job, request) != 0 && context->parent != nullptr)
        GuiBusyWindow(context->parent, context->busy);
    ObjRelease(&request);
}

/* GuiForcePitUpdate - asks the server's Core Plugin to validate its plug-in information table */
int32_t GuiForcePitUpdate(const char* server, const char* machine, GuiAsyncCallbackT callback,
                          void* context) {
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Forcing pit update, server %s, machine %s.", orNull(server),
                orNull(machine));
    ScopedObject<FmanRequestPluginO> address;
    GuiCreatePluginAddress(address.out(), server, machine, "Core Plugin", 1, nullptr);
    if (address.p == nullptr)
        return 0;
    // The message needs no body, so null is passed for it.
    GuiAsyncRequestO* request =
        NewRequest(callback, context, nullptr, address.p, CORE_PLG_VALIDATE_PIT_MSG, nullptr);
    if (request == nullptr)
        return 0;
    int32_t job = 0;
    // The result is saved before the request is released and is returned as it is; 0 means
    // failure, as it does for the earlier returns.
    const int32_t queued = GuiGetInfo(&job, request);
    ObjRelease(&request);
    return queued;
}

/* GuiShowMethodsHelpCB - opens the help page of a list of methods: the page is written to
   the temporary directory, and the browser is given its full path (it is not below help/) */
void GuiShowMethodsHelpCB(Widget widget, XtPointer methods, XtPointer) {
    char* page = nullptr;
    // The page name is allocated for this call and freed once the browser has been launched with
    // it.
    if (!GetMethodsHelpPage(static_cast<ListO*>(methods), &page) || page == nullptr) {
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to build the methods help page");
        return;
    }
    ModuleTrace(1, 0, TRACE_LIBNORMAL, "Open methods help page %s", page);
    GuiLaunchBrowser(widget, nullptr, page, nullptr, nullptr, nullptr, nullptr);
    MemFree(&page);
}

/* GuiPluginHelpPage - "plugins/<name>" for a plug-in name of one component, else null */
char* GuiPluginHelpPage(const char* name) {
    // The name becomes part of a path, so anything but a single component is refused and traced.
    // For "abc" the result is "plugins/abc", a pool copy that the caller frees with MemFree.
    if (!IsLeafName(name)) {
        ModuleTrace(1, 0, TRACE_ALWAYS, "Refusing plugin help page for name '%s'", orNull(name));
        return nullptr;
    }
    return PoolCopy((std::string("plugins/") + name).c_str());
}

/* GuiShowPluginHelpCB - opens a plug-in's help page */
void GuiShowPluginHelpCB(Widget widget, XtPointer name, XtPointer call) {
    // A refused name has already been traced, so this returns quietly and no page is opened.
    char* page = GuiPluginHelpPage(static_cast<const char*>(name));
    if (page == nullptr)
        return;
    GuiOpenHelpPage(widget, page, call);
    MemFree(&page);
}

} // extern "C"
