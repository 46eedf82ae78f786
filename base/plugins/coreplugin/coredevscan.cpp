/*
 * NAME
 *      coredevscan - the libraries or drives that the device programs of this machine can see,
 *      as one tree under the node the user opened
 *
 * SYNOPSIS
 *      void    CoreListDevices(CoreDoActionO* action);
 *      int32_t CoreScanTaskReturn(MsgMessageO* message, void* cookie);
 *      int32_t CoreScanProcessDied(MsgMessageO* message, void* cookie);
 *      int32_t CoreScanConnect(MsgMessageO* message, void* cookie);
 *      int32_t CoreScanConnected(MsgMessageO* message, void* cookie);
 *      int32_t CoreScanChannelDown(MsgMessageO* message, void* cookie);
 *      int32_t CoreScanListReturn(MsgMessageO* message, void* cookie);
 *      int32_t CoreScanFoundDevice(MsgMessageO* message, void* cookie);
 *
 * DESCRIPTION
 *      Actions 14 (libraries) and 15 (drives) start a scan: every "Device" program of
 *      programs.cfg gets a device search task, through the rounds the device scan tool runs
 *      too (plugin/devscanround.h). The loop goes on meanwhile; progress texts of the device
 *      managers go to the GUI as they come. When every entry is finished, the found trees of
 *      the programs, in programs.cfg order, are moved under a copy of the selected node and
 *      sent once (PLUGIN_UPDATE_TREE action 2), or "no change" (action 0) when none has a
 *      device. A program that cannot be started, dies or loses its channel counts as
 *      finished without devices. A new scan replaces the one in hand.
 *
 *      KIND                   FORMAT   BODY
 *      DEVMGR_DEVICE_SERVER   s;o;     the machine that asked for the scan, null
 *
 * DIAGNOSTICS
 *      Traced under "COREPLG".
 */
#include <stdint.h>

#include <memory>
#include <vector>

#include "coreplg.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"
#include "plugin/devscanround.h"
#include "plugin/plggui.h"

HV_TRACE_MODULE("COREPLG")

namespace {

constexpr int32_t kListLibraries = 14;

/* The scan in hand. */
struct Scan {
    std::vector<DevScanEntryT> entries;
    GuiTreeDataO* selected = nullptr; /* the node the result goes under */
    ~Scan() {
        for (DevScanEntryT& e : entries) {
            DevScanReleaseEntry(&e);
            MemFree(&e.program);
        }
        ObjRelease(&selected);
    }
};

std::unique_ptr<Scan> gScan;

void sendUpdate(int32_t action, TreeO* tree) {
    CoreState& s = CoreGlobal();
    hv::ScopedObject<PluginUpdateTreeO> update;
    if (s.gui == nullptr || !ObjCreate(update.out(), PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC,
                                       PLUGIN_UPDATE_TREE_FORMAT, MemGetDefaultPoolId()))
        return;
    update.p->action = action;
    if (tree != nullptr)
        ObjIncRefCount(tree);
    update.p->tree = tree;
    MsgSendObject(s.gui, PLUGIN_UPDATE_TREE_MSG, update.p);
}

DevMgrDeviceSearchO* newSearch(int32_t kind) {
    hv::ScopedObject<DevMgrDeviceSearchO> search;
    DeviceServerO* server = nullptr;
    if (!ObjCreate(search.out(), DevMgrDeviceSearchO, DEVMGR_DEVICE_SEARCH_MAGIC, DEVMGR_DEVICE_SEARCH_FORMAT,
                   MemGetDefaultPoolId()) ||
        !ObjCreate(&server, DeviceServerO, DEVMGR_DEVICE_SERVER_MAGIC, DEVMGR_DEVICE_SERVER_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    search.p->lSearchType = kind;
    server->machine = StrDuplicateIntoPool(CoreGlobal().source.c_str(), MemGetDefaultPoolId());
    ModuleTrace(400, 0, TRACE_NORMAL, "Setting device server to '%s'", server->machine);
    search.p->oExtensions = ListNewFromPool(0, MemGetDefaultPoolId());
    if (search.p->oExtensions != nullptr)
        ListAddLastItem(search.p->oExtensions, server);
    ObjRelease(&server);
    return search.take();
}

/* moveFound - the entry's found devices under the root, as its answer allows */
void moveFound(DevScanEntryT* entry, TreeNodeO* root) {
    auto* search = static_cast<DevMgrDeviceSearchO*>(entry->reply);
    if (entry->reply != nullptr && !ObjCheckType(search, DEVMGR_DEVICE_SEARCH_MAGIC)) {
        ModuleTrace(401, 0, TRACE_NORMAL, "Got unexpected object %s", ObjNameFromObject(entry->reply));
        return;
    }
    if (search == nullptr || !ObjCheckType(search->oResult, TREE_MAGIC)) {
        ModuleTrace(402, 0, TRACE_NORMAL, "No result");
        return;
    }
    if (static_cast<TreeO*>(search->oResult)->first == nullptr) {
        ModuleTrace(403, 0, TRACE_NORMAL, "Tree is empty");
        return;
    }
    ModuleTrace(404, 0, TRACE_NORMAL, "Reply valid");
    /* the moved tree goes with the move: the answer no longer holds it */
    TreeMove(root, reinterpret_cast<TreeO**>(&search->oResult));
}

/* checkComplete - once every entry is finished, the one tree of all of them to the GUI */
int32_t checkComplete() {
    if (gScan == nullptr)
        return eMsgWaitResultHandled;
    ModuleTrace(410, 0, TRACE_NORMAL, "Checking %ld entries", long(gScan->entries.size()));
    for (size_t i = 0; i < gScan->entries.size(); i++) {
        if (!gScan->entries[i].done)
            return eMsgWaitResultHandled;
        ModuleTrace(411, 0, TRACE_NORMAL, "%ld Complete", long(i));
    }
    std::unique_ptr<Scan> scan = std::move(gScan);
    hv::ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    void* copy = nullptr;
    TreeNodeO* root = nullptr;
    if (tree.p != nullptr && scan->selected != nullptr && ObjDuplicateObject(&copy, scan->selected, 1)) {
        root = TreeAddRootItem(copy, tree.p);
        ObjRelease(&copy);
    }
    if (root != nullptr)
        TreeNodeOpen(root);
    ModuleTrace(412, 0, TRACE_NORMAL, "Root node is %p, %ld entries", static_cast<void*>(root),
                long(scan->entries.size()));
    for (DevScanEntryT& e : scan->entries)
        if (root != nullptr)
            moveFound(&e, root);
    ModuleTrace(413, 0, TRACE_NORMAL, "Got all the replies in so send the tree back to the GUI");
    if (root != nullptr && root->firstChild != nullptr) {
        ModuleTrace(414, 0, TRACE_NORMAL, "Got a tree");
        sendUpdate(2, tree.p);
    } else {
        ModuleTrace(415, 0, TRACE_NORMAL, "No entries found");
        sendUpdate(0, nullptr);
    }
    return eMsgWaitResultHandled;
}

/* answer - one answer of the round taken by the shared code, while a scan is in hand */
int32_t answer(MsgMessageO* message,
               int32_t (*take)(DevScanEntryT* entries, int32_t count, MsgMessageO* message)) {
    if (gScan == nullptr || take(gScan->entries.data(), int32_t(gScan->entries.size()), message) < 0)
        return eMsgWaitResultNotHandled;
    return checkComplete();
}

} // namespace

extern "C" {

void CoreListDevices(CoreDoActionO* action) {
    hv::ScopedObject<ListO> programs(DevScanDevicePrograms());
    int32_t count = 0;
    ListGetItemCount(programs.p, &count);
    if (count == 0) {
        sendUpdate(0, nullptr);
        return;
    }
    hv::ScopedObject<DevMgrDeviceSearchO> search(newSearch(action->action == kListLibraries ? 1 : 2));
    gScan = std::make_unique<Scan>();
    if (ObjCheckType(action->node, GUI_TREE_DATA_MAGIC)) {
        ObjIncRefCount(action->node);
        gScan->selected = static_cast<GuiTreeDataO*>(action->node);
    }
    gScan->entries.resize(size_t(count));
    int32_t index = 0;
    for (ListNodeO* n = programs.p->first; n != nullptr; n = n->next, index++) {
        DevScanEntryT& e = gScan->entries[size_t(index)];
        e = DevScanEntryT{};
        e.program = StrDuplicateIntoPool(ObjGetString(n->item), MemGetDefaultPoolId());
        e.library = action->action == kListLibraries ? 1 : 0;
        DevScanGiveSearch(&e, e.program, search.p, index);
    }
    checkComplete();
}

int32_t CoreScanTaskReturn(MsgMessageO* message, void*) {
    return answer(message, DevScanOnTaskReturn);
}

int32_t CoreScanProcessDied(MsgMessageO* message, void*) {
    return answer(message, DevScanOnProcessDied);
}

int32_t CoreScanConnect(MsgMessageO* message, void*) {
    /* a connect that carries a boolean is a virtual-client installation's */
    auto* connect = static_cast<MsgConnectO*>(message->body);
    if (ObjCheckType(connect, MSG_CONNECT_MAGIC) && ObjCheckType(connect->object, OBJ_BOOLEAN_MAGIC))
        return eMsgWaitResultNotHandled;
    return answer(message, DevScanOnConnect);
}

int32_t CoreScanConnected(MsgMessageO* message, void*) {
    return answer(message, DevScanOnConnected);
}

int32_t CoreScanChannelDown(MsgMessageO* message, void*) {
    return answer(message, DevScanOnChannelDown);
}

int32_t CoreScanListReturn(MsgMessageO* message, void*) {
    return answer(message, DevScanOnListReturn);
}

int32_t CoreScanFoundDevice(MsgMessageO* message, void*) {
    CoreState& s = CoreGlobal();
    if (ObjCheckType(message->body, OBJ_STRING_MAGIC) && s.gui != nullptr)
        MsgSendObject(s.gui, PLUGIN_PROGRESS_MSG, message->body);
    return eMsgWaitResultHandled;
}
}
