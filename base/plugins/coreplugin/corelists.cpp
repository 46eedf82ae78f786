/*
 * NAME
 *      corelists - machine lists and the machine tree of the core plug-in: the ordered client
 *      list, the controlled servers, the auditor's access filter, the machine states from the
 *      network manager, the tree with its "unchanged" short cut, plug-in lists and node actions
 *
 * SYNOPSIS
 *      int32_t CoreGetClientList(ListO** out);
 *      int32_t CorePlgGetClientList(ListO** out, MsgMessageO* request);
 *      void CoreListServers(int32_t kind);
 *      void CoreListClients(MsgMessageO* message, CoreDoActionO* action, int32_t kind,
 *                           int32_t keepVirtual);
 *      int32_t CoreMachineStatusResults(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      The ordered client list puts this machine first when it is one of its own clients, the
 *      others after it by name without regard to case. A list request goes to the network
 *      manager as NMGR_MACHINE_STATUS_REQUEST_MSG (1306) and the tree is built when its answer
 *      (1307) comes: nodes by name, this machine first. A poll that echoes the stamp of the
 *      last tree sent and finds the same machines in the same states gets NO_ACTION (0).
 *
 *      Machine node (GUI_TREE_DATA): node type 1 server, 3 virtual client, else 2; server
 *      name this machine for kinds 2 and 4 and for virtual clients, else the machine's own;
 *      state 1 for an up server or an up client that accepts this server, 3 for an up client
 *      that does not, else 2; selectable flag and fourth flag from the list flags. The fourth
 *      flag is GUI_TREE_DATA's eighth field (an exclusive node: the GUI disables its peers while
 *      it is chosen), not the ninth, which the GUI takes as the node being disabled.
 *
 * DIAGNOSTICS
 *      Traced under "COREPLG"; errors go to the GUI as PLUGIN_ERROR_MSG texts.
 */
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "coreplg.h"
#include "core/cfg.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "core/vapp.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/coreplg.h"
#include "messages/msgtypes.h"
#include "messages/nmgr.h"
#include "plugin/plggui.h"
#include "plugin/plgpit.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

// Answers GUI requests for lists and nodes by two routes. Server and client lists leave as a
// status request to the network manager without waiting, and CoreMachineStatusResults builds the
// tree when the answer arrives as a later message. Restore clients, plug-ins and node actions are
// answered at once from the configuration, the pit files or a copy of the selected node. Both
// routes share CoreGlobal, which holds the GUI address, the display flags, the authorisation and
// the last tree with its stamp; the flags count as they stand when the tree is built, not when the
// request left.
HV_TRACE_MODULE("COREPLG")

namespace {

constexpr int32_t kNetworkManager = 3;

// Gives an empty string where the item has no string, so callers can compare, copy or print the
// result without a null test.
const char* nameOf(void* item) {
    const char* name = ObjGetString(item);
    return name != nullptr ? name : "";
}

// Reduces the comparison to -1, 0 or 1; names that differ only in case count as equal.
int compareNames(const char* a, const char* b) {
    int c = StrCompareNoCase(a, b);
    return c < 0 ? -1 : c > 0 ? 1 : 0;
}

/* sortByName - the items of a list by the names the key gives, without regard to case */
template <typename Key> void sortByName(ListO* list, Key key) {
    std::vector<void*> items;
    for (ListNodeO* n = list->first; n != nullptr; n = n->next) {
        // The extra reference keeps the item alive while the list is emptied below; it is given
        // back once the item is in the list again.
        ObjIncRefCount(n->item);
        items.push_back(n->item);
    }
    std::stable_sort(items.begin(), items.end(),
                     [&](void* a, void* b) { return compareNames(key(a), key(b)) < 0; });
    ListReleaseAll(list);
    for (void* item : items) {
        ListAddLastItem(list, item);
        ObjRelease(&item);
    }
}

// Returns a new node that the caller must release, or null. Both strings are copied into the pool,
// so the node does not depend on the lifetime of the caller's names.
GuiTreeDataO* newNode(int32_t type, const char* name, const char* server, int32_t state) {
    GuiTreeDataO* node = nullptr;
    if (!ObjCreate(&node, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    node->view.value = type;
    node->view.text = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
    node->server = StrDuplicateIntoPool(server, MemGetDefaultPoolId());
    node->integer = state;
    return node;
}

/* copyNode - a copy of the selected node (a new object), or null */
GuiTreeDataO* copyNode(void* selected) {
    // The node comes from the GUI's request, so its type is checked before anything reads it as
    // tree data.
    if (!ObjCheckType(selected, GUI_TREE_DATA_MAGIC))
        return nullptr;
    void* copy = nullptr;
    if (!ObjDuplicateObject(&copy, selected, 1))
        return nullptr;
    return static_cast<GuiTreeDataO*>(copy);
}

// Does nothing without a GUI address. The tree gets a reference of its own for the update, so the
// caller keeps and releases its own; third is stored without one, so the caller's reference passes
// to the update and must not be released again.
void sendTree(int32_t type, int32_t action, TreeO* tree, void* third) {
    CoreState& s = CoreGlobal();
    hv::ScopedObject<PluginUpdateTreeO> update;
    if (s.gui == nullptr || !ObjCreate(update.out(), PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC,
                                       PLUGIN_UPDATE_TREE_FORMAT, MemGetDefaultPoolId()))
        return;
    update.p->action = action;
    if (tree != nullptr)
        ObjIncRefCount(tree);
    update.p->tree = tree;
    update.p->node = third;
    MsgSendObject(s.gui, type, update.p);
}

/* singleNodeTree - a tree whose only node is a copy of the selected node */
TreeO* singleNodeTree(void* selected, int32_t state, bool setState, bool open) {
    // State is written only when setState is true; otherwise the copy keeps the state of the
    // selected node. The work is done on a copy so that the object inside the request stays as it
    // was received.
    TreeO* tree = nullptr;
    GuiTreeDataO* node = copyNode(selected);
    if (node == nullptr || !TreeCreateFromPool(&tree, MemGetDefaultPoolId())) {
        ObjRelease(&node);
        return nullptr;
    }
    if (setState)
        node->integer = state;
    TreeNodeO* added = TreeAddRootItem(node, tree);
    // The tree holds the node from here on, so the local reference is dropped whether or not the
    // add succeeded.
    ObjRelease(&node);
    if (added != nullptr) {
        if (open)
            TreeNodeOpen(added);
        else
            TreeNodeClose(added);
    }
    return tree;
}

/* treesEqual - same count of top-level nodes, pairwise the same server, name, type, state */
bool treesEqual(TreeO* a, TreeO* b) {
    // A null tree is treated as one without nodes, so null and an empty tree are equal.
    TreeNodeO* x = a != nullptr ? a->first : nullptr;
    TreeNodeO* y = b != nullptr ? b->first : nullptr;
    for (; x != nullptr && y != nullptr; x = x->next, y = y->next) {
        auto* p = static_cast<GuiTreeDataO*>(x->object);
        auto* q = static_cast<GuiTreeDataO*>(y->object);
        // Null strings compare as empty ones. This comparison does heed case, unlike the sort, so
        // a machine now reported as Alpha instead of alpha counts as a change.
        if (strcmp(p->server != nullptr ? p->server : "", q->server != nullptr ? q->server : "") != 0 ||
            strcmp(p->view.text != nullptr ? p->view.text : "",
                   q->view.text != nullptr ? q->view.text : "") != 0 ||
            p->view.value != q->view.value || p->integer != q->integer)
            return false;
    }
    // Both walks must end together: three nodes against two leaves x non-null, and the trees
    // differ even though the first two pairs matched.
    return x == nullptr && y == nullptr;
}

// The type is tested before the cast, so a missing qualifier or one of another kind simply counts
// as not quiet.
bool quietQualifier(void* qualifier) {
    return ObjCheckType(qualifier, CORE_CLIENT_LIST_CLIENTS_QUALIFIER_MAGIC) &&
           static_cast<CoreClientListQualifierO*>(qualifier)->quiet != 0;
}

} // namespace

// Sends one status item for each name and returns without waiting. A null list of names makes a
// request with no machines. If an item cannot be made, nothing is sent, and the scoped request
// releases what was built so far.
int32_t CoreSendMachineStatusRequest(int32_t kind, ListO* names) {
    hv::ScopedObject<CoreMachineStatusRequestO> request;
    if (!ObjCreate(request.out(), CoreMachineStatusRequestO, NMGR_MACHINE_STATUS_REQUEST_MAGIC,
                   NMGR_MACHINE_STATUS_REQUEST_FORMAT, MemGetDefaultPoolId()) ||
        !ListCreateFromPool(&request.p->machines, NMGR_MACHINE_STATUS_MAGIC, MemGetDefaultPoolId()))
        return 0;
    // The answer is read with the same object type, and its kind decides there whether the
    // machines become server or client nodes.
    request.p->kind = kind;
    for (ListNodeO* n = names != nullptr ? names->first : nullptr; n != nullptr; n = n->next) {
        CoreMachineStatusO* item = nullptr;
        if (!ObjCreate(&item, CoreMachineStatusO, NMGR_MACHINE_STATUS_MAGIC, NMGR_MACHINE_STATUS_FORMAT,
                       MemGetDefaultPoolId()))
            return 0;
        item->name = StrDuplicateIntoPool(nameOf(n->item), MemGetDefaultPoolId());
        ListAddLastItem(request.p->machines, item);
        // The list keeps its own reference to the item, so the one from ObjCreate is dropped here.
        ObjRelease(&item);
    }
    hv::ScopedObject<MsgAddressO> manager;
    if (!MsgCreateAddress(manager.out(), CoreLocalName(), kNetworkManager))
        return 0;
    return MsgSendObject(manager.p, NMGR_MACHINE_STATUS_REQUEST_MSG, request.p);
}

// Returns 1 with a list the caller owns, possibly empty, or 0 with a null list.
int32_t CoreReadClientList(ListO** out) {
    *out = nullptr;
    hv::ScopedObject<ListO> list;
    if (CfgGetClientList(list.out()) && list.p != nullptr) {
        *out = list.take();
        return 1;
    }
    /* No names: a list not made yet or an empty one is no client; one that is there but
       cannot be opened is a failure, which must not be taken for an empty list and rewritten. */
    char* path = CfgBuildPath("clientlist.txt");
    // The value of errno is read only after access has failed. A missing file gives ENOENT and so
    // an empty list; a directory that may not be searched gives EACCES and so a failure, as does a
    // null path.
    bool readable = path != nullptr && (access(path, F_OK) != 0 ? errno == ENOENT : access(path, R_OK) == 0);
    if (path != nullptr)
        MemFree(&path);
    if (!readable)
        return 0;
    *out = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    return *out != nullptr ? 1 : 0;
}

// Takes this machine out before sorting and puts it back in front afterwards, so the sort cannot
// move it. On machine m, the list z, M, a becomes a, z and then m, a, z. A failed read is also
// reported to the GUI, so callers need only return.
int32_t CoreGetClientList(ListO** out) {
    *out = nullptr;
    ModuleTrace(100, 0, TRACE_NORMAL, "Get sorted client list");
    hv::ScopedObject<ListO> list;
    if (!CoreReadClientList(list.out()) || list.p == nullptr) {
        ModuleTrace(101, 0, TRACE_ALWAYS, "Failed to read config client list");
        CoreSendErrorToGui(CoreText("Unable to read configured clients list", 2611));
        ModuleTrace(105, 0, TRACE_NORMAL, "CoreGetClientList returning %s", "FALSE");
        return 0;
    }
    int32_t count = 0;
    ListGetItemCount(list.p, &count);
    ModuleTrace(102, 0, TRACE_NORMAL, "Have '%ld' clients in list", long(count));
    bool self = false;
    for (ListNodeO* n = list.p->first; n != nullptr; n = n->next)
        if (StrCompareNoCase(nameOf(n->item), CoreLocalName()) == 0) {
            ModuleTrace(103, 0, TRACE_NORMAL, "Server is one of the clients");
            // The loop must stop after the removal, since n is no longer a node of the list to
            // step on from.
            ListRemoveItem(n);
            self = true;
            break;
        }
    sortByName(list.p, [](void* item) { return nameOf(item); });
    if (self) {
        // The entry is made anew from the local name, so the spelling of CoreLocalName replaces
        // the one in the configuration.
        ObjStringO* local = ObjStringNew(CoreLocalName());
        ListAddFirstItem(list.p, local);
        ObjRelease(&local);
    }
    ModuleTrace(105, 0, TRACE_NORMAL, "CoreGetClientList returning %s", "TRUE");
    *out = list.take();
    return 1;
}

// The configured names go out as they stand: no sorting here, as the answer is sorted when it
// arrives, and no access filter.
void CoreListServers(int32_t kind) {
    hv::ScopedObject<ListO> names;
    if (!CfgGetValueList(names.out(), "gui.cfg", "Servers", "Names") || names.p == nullptr) {
        CoreSendErrorToGui(CoreText("Unable to open config file gui.cfg", 2610));
        return;
    }
    CoreSendMachineStatusRequest(kind, names.p);
}

// Narrows the ordered list in two steps, virtual clients first unless keepVirtual is set, then the
// access filter, and asks for the status of what is left. The count in the progress text is taken
// before both steps, so it can be higher than the number of nodes shown later.
void CoreListClients(MsgMessageO*, CoreDoActionO* action, int32_t kind, int32_t keepVirtual) {
    CoreState& s = CoreGlobal();
    hv::ScopedObject<ListO> clients;
    if (!CoreGetClientList(clients.out()))
        return;
    if (action->method != 1000014 && action->method != 1000015 && !quietQualifier(action->qualifier)) {
        int32_t count = 0;
        ListGetItemCount(clients.p, &count);
        char text[512];
        snprintf(text, sizeof text, CoreText("Scanning %ld clients for access...", 2613), long(count));
        hv::ScopedObject<ObjStringO> progress(ObjStringNew(text));
        if (s.gui != nullptr)
            MsgSendObject(s.gui, PLUGIN_PROGRESS_MSG, progress.p);
    }
    if (!keepVirtual)
        for (ListNodeO* n = clients.p->first; n != nullptr;) {
            // The next node is fetched first because n may be removed from the list.
            ListNodeO* next = n->next;
            if (VAppExists(nameOf(n->item)))
                ListRemoveItem(n);
            n = next;
        }
    // The cookie is passed on only while requestAuthorised is set; otherwise the filter gets null,
    // so that a stored authorisation is not used for a request it does not cover.
    hv::ScopedObject<ListO> kept(CoreFilterClients(clients.p, s.requestAuthorised ? s.authorisation : nullptr,
                                                   "Bad object in filter client response"));
    int32_t count = 0;
    ListGetItemCount(kept.p, &count);
    ModuleTrace(110, 0, TRACE_NORMAL, "Clients List = (%s,%ld)", count > 0 ? nameOf(kept.p->first->item) : "",
                long(count));
    CoreSendMachineStatusRequest(kind, kept.p);
}

// Sorts the answer, builds one node for each valid machine and then sends either the tree or
// NO_ACTION. An answer without machines also gets NO_ACTION, with no stamp, and leaves the
// remembered tree alone.
int32_t CoreMachineStatusResults(MsgMessageO* message, void*) {
    CoreState& s = CoreGlobal();
    ModuleTrace(120, 0, TRACE_NORMAL, "Got machine status results");
    auto* results = static_cast<CoreMachineStatusRequestO*>(message->body);
    if (!ObjCheckType(results, NMGR_MACHINE_STATUS_REQUEST_MAGIC))
        return eMsgWaitResultHandled;
    ListO* items = results->machines;
    if (items == nullptr || items->first == nullptr) {
        ModuleTrace(121, 0, TRACE_NORMAL, "Sending NO_ACTION update tree to GUI");
        sendTree(PLUGIN_UPDATE_TREE_MSG, 0, nullptr, nullptr);
        return eMsgWaitResultHandled;
    }
    // An item of the wrong type or without a name sorts under an empty string, and the loop below
    // skips it, so one bad entry does not cost the others their place in the tree.
    sortByName(items, [](void* item) {
        auto* status = static_cast<CoreMachineStatusO*>(item);
        return ObjCheckType(status, NMGR_MACHINE_STATUS_MAGIC) && status->name != nullptr ? status->name : "";
    });
    // Kind 3 gives servers under their own names, kind 4 servers under this machine's name, and
    // kind 2 clients under this machine's name. Any other kind gives clients under their own
    // names, except virtual ones.
    bool servers = results->kind == 3 || results->kind == 4;
    bool fromHere = results->kind == 2 || results->kind == 4;
    hv::ScopedObject<TreeO> tree;
    if (!TreeCreateFromPool(tree.out(), MemGetDefaultPoolId()))
        return eMsgWaitResultHandled;
    for (ListNodeO* n = items->first; n != nullptr; n = n->next) {
        auto* status = static_cast<CoreMachineStatusO*>(n->item);
        if (!ObjCheckType(status, NMGR_MACHINE_STATUS_MAGIC) || status->name == nullptr)
            continue;
        bool isVirtual = !servers && VAppExists(status->name);
        int32_t type = servers ? CORE_NODE_SERVER : isVirtual ? CORE_NODE_VIRTUAL : CORE_NODE_CLIENT;
        // With status 1 and securityAccess 0 a client gets 3, but a server gets 1, since the
        // access flag is not consulted for servers. Any status other than 1 gives 2 for both.
        int32_t state = status->status == 1 ? (servers || status->securityAccess ? 1 : 3) : 2;
        const char* server = fromHere || isVirtual ? CoreLocalName() : status->name;
        GuiTreeDataO* node = newNode(type, status->name, server, state);
        if (node == nullptr)
            continue;
        node->flag1 = s.first ? 1 : 0;
        node->excluded = s.fourth ? 1 : 0; /* the fourth flag */
        bool local = StrCompareNoCase(status->name, CoreLocalName()) == 0;
        // The items arrive sorted, so appending keeps the order and only this machine jumps the
        // queue. With b local, the list a, b, c starts as a, becomes b, a and ends as b, a, c.
        if (tree.p->first == nullptr) {
            ModuleTrace(122, 0, TRACE_VERBOSE, "Add '%s' as first item", status->name);
            TreeAddRootItem(node, tree.p);
        } else if (local) {
            ModuleTrace(123, 0, TRACE_VERBOSE, "Add '%s' before first item", status->name);
            TreeAddItem(node, tree.p->first, TREE_BEFORE);
        } else {
            ModuleTrace(124, 0, TRACE_VERBOSE, "Add '%s' as last item", status->name);
            TreeAddItem(node, tree.p->last, TREE_AFTER);
        }
        ObjRelease(&node);
    }
    // Equal trees are not enough: the GUI must also echo the stamp of the last tree sent, which
    // shows that it holds that tree. A request without a stamp or with an older one therefore gets
    // the full tree, even if no machine has changed.
    bool unchanged = s.lastTree != nullptr && s.stamp != nullptr && s.stamp->value == s.lastSent &&
                     treesEqual(tree.p, s.lastTree);
    ModuleTrace(125, 0, TRACE_NORMAL, "%s = ClientTreeCompare", unchanged ? "TRUE" : "FALSE");
    if (unchanged) {
        ModuleTrace(126, 0, TRACE_NORMAL, "Tree is unchanged - sending NO_ACTION update");
        // The old stamp goes back unchanged, so the next poll that echoes it can match again.
        sendTree(PLUGIN_UPDATE_TREE_MSG, 0, nullptr, ObjIntegerNew(s.lastSent));
    } else {
        ModuleTrace(127, 0, TRACE_NORMAL, "Tree has changed - sending update");
        s.lastSent = int32_t(TimeNow());
        ObjRelease(&s.lastTree);
        // The remembered tree needs its own reference, because the scoped one ends with this
        // function while lastTree must last until a later answer is compared with it.
        ObjIncRefCount(tree.p);
        s.lastTree = tree.p;
        sendTree(PLUGIN_UPDATE_TREE_MSG, 2, tree.p, ObjIntegerNew(s.lastSent));
    }
    ModuleTrace(128, 0, TRACE_NORMAL, "Sent tree to GUI");
    return eMsgWaitResultHandled;
}

// Builds the tree straight from the client list, without asking for machine states: each node gets
// the fixed state 255 and this machine as its server. The result goes out through PlgUpdateTree
// with the request message, not through sendTree.
void CoreListRestoreClients(MsgMessageO* message) {
    ModuleTrace(130, 0, TRACE_NORMAL, "List Client as special items for restore view");
    hv::ScopedObject<ListO> clients;
    if (!CoreGetClientList(clients.out()))
        return;
    hv::ScopedObject<TreeO> tree;
    if (!TreeCreateFromPool(tree.out(), MemGetDefaultPoolId()))
        return;
    // Walking backwards while inserting at the front keeps the order of the list: for a, b, c the
    // tree grows as c, then b, c, then a, b, c.
    for (ListNodeO* n = clients.p->last; n != nullptr; n = n->previous) {
        GuiTreeDataO* node = newNode(CORE_NODE_CLIENT, nameOf(n->item), CoreLocalName(), 255);
        if (node == nullptr)
            continue;
        node->excluded = 1; /* the fourth flag */
        if (tree.p->first == nullptr)
            TreeAddRootItem(node, tree.p);
        else
            TreeAddItem(node, tree.p->first, TREE_BEFORE);
        ObjRelease(&node);
    }
    PlgUpdateTree(message, 2, tree.p, nullptr);
}

// Reads the installed plug-ins and the icon table from the pit directory, drops plug-ins that no
// icon rule names, and hangs the rest by name under an opened copy of the selected node. A virtual
// client has a directory of its own; for other nodes this machine's directory is used.
void CoreListPlugins(CoreDoActionO* action) {
    CoreState& s = CoreGlobal();
    const char* name = CoreNodeName(action->node);
    bool isVirtual = name != nullptr && VAppExists(name);
    if (isVirtual && !PitClientNameIsSafe(name)) {
        /* Its tables are not looked for under a name that would leave pit/vmachines; the GUI
           still gets the answer that ends its request. */
        ModuleTrace(140, 0, TRACE_NORMAL, "No plugin available on client");
        CoreSendErrorToGui("No plugins available on client");
        return;
    }
    // Without HVHOME the path starts at the current directory: a virtual client v1 is then looked
    // up in ./pit/vmachines/v1, another client in ./pit.
    const char* home = getenv("HVHOME");
    std::string dir = std::string(home != nullptr ? home : ".") + "/pit" +
                      (isVirtual ? std::string("/vmachines/") + name : std::string());
    hv::ScopedObject<void> installed;
    ListO* plugins = nullptr;
    if (ObjReconstructFromFile(installed.out(), (dir + "/InstalledPlugins").c_str()) &&
        ObjCheckType(installed.p, LIST_MAGIC))
        plugins = static_cast<ListO*>(installed.p);
    if (plugins != nullptr && plugins->first != nullptr) {
        hv::ScopedObject<void> table;
        auto* icons = ObjReconstructFromFile(table.out(), (dir + "/IconsAndMethods").c_str()) &&
                              ObjCheckType(table.p, PIT_ICONS_AND_METHODS_MAGIC)
                          ? static_cast<PitIconsAndMethodsO*>(table.p)
                          : nullptr;
        for (ListNodeO* n = plugins->first; n != nullptr;) {
            ListNodeO* next = n->next;
            auto* plugin = static_cast<PitPluginDetailsO*>(n->item);
            bool ruled = false;
            // A plug-in stays if the first value of some rule equals its id. Without a readable
            // icon table there are no rules, so the whole list is emptied and the GUI is told that
            // no plug-ins are available.
            for (ListNodeO* r = icons != nullptr && icons->iconRules != nullptr ? icons->iconRules->first
                                                                                : nullptr;
                 r != nullptr && !ruled; r = r->next)
                ruled = ObjCheckType(plugin, PIT_PLUGIN_DETAILS_MAGIC) &&
                        ObjCheckType(r->item, PIT_ICON_RULE_MAGIC) &&
                        static_cast<PitIconRuleO*>(r->item)->values[0] == plugin->id;
            if (!ruled)
                ListRemoveItem(n);
            n = next;
        }
    }
    if (plugins == nullptr || plugins->first == nullptr) {
        ModuleTrace(140, 0, TRACE_NORMAL, "No plugin available on client");
        CoreSendErrorToGui("No plugins available on client");
        return;
    }
    // The cast needs no type check here, because an item that is not a plug-in description could
    // not match a rule and was removed above.
    sortByName(plugins, [](void* item) {
        const char* n = static_cast<PitPluginDetailsO*>(item)->name;
        return n != nullptr ? n : "";
    });
    hv::ScopedObject<TreeO> tree(singleNodeTree(action->node, 1, true, true));
    if (tree.p == nullptr || tree.p->first == nullptr)
        return;
    for (ListNodeO* n = plugins->first; n != nullptr; n = n->next) {
        auto* plugin = static_cast<PitPluginDetailsO*>(n->item);
        if (isVirtual)
            ModuleTrace(141, 0, TRACE_VERBOSE, "plugin node belongs to %s", name);
        // The type field of these child nodes carries the plug-in's id, where a machine node
        // carries its node type.
        GuiTreeDataO* node = newNode(plugin->id, plugin->name != nullptr ? plugin->name : "",
                                     isVirtual ? name : CoreLocalName(), 0);
        if (node == nullptr)
            continue;
        node->flag1 = s.first ? 1 : 0;
        node->excluded = s.fourth ? 1 : 0; /* the fourth flag */
        TreeAddItem(node, tree.p->first, TREE_LAST_CHILD);
        ObjRelease(&node);
    }
    sendTree(PLUGIN_UPDATE_TREE_MSG, 2, tree.p, nullptr);
}

// Sends the selected node back alone with its state untouched. Number 10 returns it open and
// others closed; number 8 is sent as action 2 and others as action 1. So 10 gives an open node
// with action 1, and 8 a closed one with action 2.
void CoreNodeAction(CoreDoActionO* action, int32_t number) {
    hv::ScopedObject<TreeO> tree(singleNodeTree(action->node, 0, false, number == 10));
    if (tree.p == nullptr)
        return;
    sendTree(PLUGIN_UPDATE_TREE_MSG, number == 8 ? 2 : 1, tree.p, nullptr);
}

// Marks the selected node with state 1, closed, and then shows a message screen. The two are
// independent: if the node cannot be copied, the screen is still sent.
void CoreCheckAccess(CoreDoActionO* action) {
    hv::ScopedObject<TreeO> tree(singleNodeTree(action->node, 1, true, false));
    if (tree.p != nullptr)
        sendTree(PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG, 2, tree.p, nullptr);
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    // PlgCreatePushButton fills in the button's id, which ties the close action to it, so the
    // button has to be created before the action is added.
    int32_t ok = -1;
    PlgCreateLabel(screen.p, nullptr, 0, CoreText("System Access Passed", 2621));
    PlgCreatePushButton(screen.p, &ok, 0, CoreText("OK", 2622));
    PlgAddAction(screen.p, ok, 0, PLG_ACTION_CLOSE);
    if (CoreGlobal().gui != nullptr)
        MsgSendObject(CoreGlobal().gui, PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG, screen.p);
}

// Filters by the cookie of the channel the request came on, not by the one kept in CoreGlobal, so
// the result depends on who asks. A request from elsewhere, or a channel without a cookie, gets 0
// and a null list. On success the caller owns the list.
int32_t CorePlgGetClientList(ListO** out, MsgMessageO* request) {
    *out = nullptr;
    if (!MsgIsFromAChannel(request)) {
        ModuleTrace(150, 0, TRACE_ALWAYS, "CorePlgGetClientList must come from a channel");
        return 0;
    }
    hv::ScopedObject<void> auth;
    if (!MsgChannelGetAuth(auth.out(), request->source) || auth.p == nullptr) {
        ModuleTrace(151, 0, TRACE_ALWAYS, "Have no auth cookie for channel");
        return 0;
    }
    hv::ScopedObject<ListO> clients;
    if (!CoreGetClientList(clients.out()))
        return 0;
    int32_t count = 0;
    ListGetItemCount(clients.p, &count);
    ModuleTrace(152, 0, TRACE_NORMAL, "Have '%ld' clients before access filter", long(count));
    *out = CoreFilterClients(clients.p, auth.p, "Bad object in filter client response");
    return *out != nullptr;
}

int32_t CoreGetClientListHandler(MsgMessageO* message, void*) {
    hv::ScopedObject<ListO> list;
    // The result is not tested because a failure leaves the list null, and the GUI is sent the
    // reply even then.
    CorePlgGetClientList(list.out(), message);
    if (CoreGlobal().gui != nullptr)
        MsgSendObject(CoreGlobal().gui, CORE_PLG_CLIENT_LIST_MSG, list.p);
    return eMsgWaitResultHandled;
}

// Does the same as CoreGetClientListHandler but takes out the virtual machines, compared by name
// without regard to case. If their list cannot be had, the clients go out unreduced.
int32_t CoreGetRealClientListHandler(MsgMessageO* message, void*) {
    hv::ScopedObject<ListO> list;
    if (CorePlgGetClientList(list.out(), message) && list.p != nullptr) {
        hv::ScopedObject<ListO> vapps;
        if (VAppGetVAppList(vapps.out()) && vapps.p != nullptr)
            for (ListNodeO* n = list.p->first; n != nullptr;) {
                ListNodeO* next = n->next;
                for (ListNodeO* v = vapps.p->first; v != nullptr; v = v->next) {
                    auto* vapp = static_cast<VAppO*>(v->item);
                    if (ObjCheckType(vapp, VAPP_MAGIC) && vapp->name != nullptr &&
                        StrCompareNoCase(vapp->name, nameOf(n->item)) == 0) {
                        // The inner loop must end here, since its test reads n, which has just
                        // left the list; the outer loop goes on from next.
                        ListRemoveItem(n);
                        break;
                    }
                }
                n = next;
            }
    }
    if (CoreGlobal().gui != nullptr)
        MsgSendObject(CoreGlobal().gui, CORE_PLG_GET_REAL_CLIENT_LIST_REPLY_MSG, list.p);
    return eMsgWaitResultHandled;
}

// Asks the network manager and, unlike the status requests, waits here for the answer. Interface
// type 5 gets the machine list as it came; for other types it first passes the access filter.
int32_t CoreGetAvailableMachinesHandler(MsgMessageO* message, void*) {
    CoreState& s = CoreGlobal();
    CoreGetAuthCookie(message);
    hv::ScopedObject<MsgAddressO> manager;
    if (!MsgCreateAddress(manager.out(), CoreLocalName(), kNetworkManager))
        return eMsgWaitResultHandled;
    ModuleTrace(160, 0, TRACE_NORMAL, "Waiting for response...");
    hv::ScopedObject<MsgMessageO> answer;
    bool tableB = s.interfaceType == 5;
    // Stays null unless the send, the wait and the type check of the answer all succeed, so the
    // single test below covers each of these failures. It points into answer, which must live
    // until the list has been sent.
    NmgrDetailsAllMachinesO* details = nullptr;
    if (MsgSendObject(manager.p, NMGR_GET_DETAILS_ALL_MACHINES_MSG, nullptr) == 1 &&
        MsgWaitExclusiveWithTimeout(answer.out(), manager.p, NMGR_GET_DETAILS_ALL_MACHINES_RESULT_MSG,
                                    nullptr) == eMsgWaitResultSuccess &&
        answer.p != nullptr && ObjCheckType(answer.p->body, NMGR_DETAILS_ALL_MACHINES_MAGIC))
        details = static_cast<NmgrDetailsAllMachinesO*>(answer.p->body);
    if (details == nullptr || !details->success) {
        CoreSendErrorToGui(tableB ? CoreText("Unable to get list of server machines", 2648)
                                  : CoreText("Unable to get list of machines", 2649));
        return eMsgWaitResultHandled;
    }
    if (tableB) {
        MsgSendObject(s.gui, CORE_PLG_AVAILABLE_MACHINES_MSG, details->machines);
        return eMsgWaitResultHandled;
    }
    hv::ScopedObject<ListO> kept(CoreFilterClients(details->machines,
                                                   s.requestAuthorised ? s.authorisation : nullptr,
                                                   "Failed to get response from auditor"));
    MsgSendObject(s.gui, CORE_PLG_AVAILABLE_MACHINES_MSG, kept.p);
    return eMsgWaitResultHandled;
}
