/*
 * NAME
 *      hvbrowsedb - the backup index browse plug-in ("Database Browser"): the index of one
 *      backup walked like a directory tree, and the rename screen of an item
 *
 * SYNOPSIS
 *      hvbrowsedb INSTANCE        (started by the process manager)
 *
 * DESCRIPTION
 *      Its task is a browse (interface 1: the plug-in opens the channel back to the GUI that
 *      gave it) or a command-line session (35, through the command-line proxy, which first
 *      gets CLI_PROCESS_READY_MSG and then opens the channel).
 *      Requests are PLUGIN_DO_ACTION_MSG: 5 opens the backup node (the options screen, then
 *      the top level of the index), 6 closes a node, 7 lists a node's children (each with
 *      "container" in its "Info" stanza: whether it has children itself), 8 asks for a
 *      node's rename screen; PLUGIN_SCREEN_CALLBACK_MSG answers that screen. Every request
 *      finds its backup node in the request's path: the first component of node type
 *      1008001, whose data (a BROWSE_BACKUP_INFO) names the index file, its stream map and the
 *      plug-in's restore options screen. The index is opened again for each request.
 *
 *      Children are sorted by their sort key (the entry's sort level byte, higher first),
 *      then by name in byte order, then by node type; an entry equal to the one before it in
 *      that order is listed once. A child is in the selection when its entry's plug-in flag
 *      is 0. The rename type of an entry is its own BACKUP_INDEX_RENAME_TYPE option, else the
 *      index's (1 when the index has none): 1 rename and relocate, 2 relocate only, 3 rename
 *      only, any other neither.
 *
 *      States: 0 "Virgin", 1 "Normal", 2 "Error"; the loop ends in state 3, on
 *      PMGR_KILL_YOURSELF_MSG or the loss of the channel.
 *
 * DIAGNOSTICS
 *      Traced under "BROWSER". Failures are PLUGIN_ERROR_MSG replies with catalogue texts
 *      2505 to 2519.
 */
#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/tree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "jobs/jobrecord.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "messages/pmgr.h"
#include "plugin/backindx.h"
#include "plugin/backindxpack.h"
#include "plugin/backindxread.h"
#include "plugin/plggui.h"
#include "plugin/plgloop.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"
#include "plugin/plgseltree.h"

HV_TRACE_MODULE("BROWSER")

namespace {

using hv::ScopedObject;

enum State { kVirgin = 0, kNormal = 1, kError = 2, kDone = 3 };
enum Action { kOpenBackup = 5, kCloseNode = 6, kOpenNode = 7, kRenameScreen = 8 };
enum Tag {
    kTagLayout = 1,
    kTagOk = 2,
    kTagCancel = 3,
    kTagRename = 4,
    kTagNewName = 5,
    kTagRelocate = 6,
    kTagNewPlace = 7
};
constexpr int32_t kCliSession = 35;
constexpr int32_t kSearchHitNode = 1000024;

/* The one plug-in state of this process. */
struct Browser {
    BackupIndexCursorO* cursor = nullptr;
    std::string cursorPath;
    int32_t defaultRename = 1;
    PlgScreenO* optionsScreen = nullptr; /* the current backup node's, one reference */
    GuiTreeDataO* waiting = nullptr;     /* the node whose rename screen is out, one reference */
    std::vector<PathComponentO*> at;     /* the components the cursor was moved down, borrowed */
} gBrowser;

const char* text(const char* dflt, int32_t number) {
    return LocaleGetStaticString(dflt, number);
}

void releaseCursor() {
    if (gBrowser.cursor != nullptr)
        BackupIndexCursorRelease(&gBrowser.cursor);
    gBrowser.cursor = nullptr;
    gBrowser.cursorPath.clear();
}

int32_t renameTypeOf(ListO* options, int32_t dflt) {
    void* found = nullptr;
    if (options != nullptr && ListGetExtensionItem(&found, options, BACKUP_INDEX_RENAME_TYPE_MAGIC) == 1 &&
        ObjCheckType(found, BACKUP_INDEX_RENAME_TYPE_MAGIC)) {
        int32_t type = static_cast<BackupIndexRenameTypeO*>(found)->type;
        ObjRelease(&found);
        return type;
    }
    ObjRelease(&found);
    return dflt;
}

/* backupComponent - the first component of the path that stands for a backup node */
PathComponentO* backupComponent(ListO* path, ListNodeO** at) {
    for (ListNodeO* n = ObjCheckType(path, LIST_MAGIC) ? path->first : nullptr; n != nullptr; n = n->next) {
        auto* c = static_cast<PathComponentO*>(n->item);
        if (ObjCheckType(c, PATH_COMPONENT_MAGIC) && c->type == PLG_BACKUP_NODE_TYPE) {
            if (at != nullptr)
                *at = n;
            return c;
        }
    }
    return nullptr;
}

/* openIndex - the cursor on the request's index; the error text when it cannot be had */
const char* openIndex(PluginDoActionO* action) {
    PathComponentO* backup = backupComponent(static_cast<ListO*>(action->path), nullptr);
    if (backup == nullptr) {
        ModuleTrace(10, 0, TRACE_NORMAL, "Failed to find BACKUP node");
        return text("Missing backup index", 2508);
    }
    auto* info = static_cast<BrowseBackupInfoO*>(backup->object);
    bool haveInfo = ObjCheckType(info, BROWSE_BACKUP_INFO_MAGIC);
    ObjRelease(&gBrowser.optionsScreen);
    if (haveInfo && ObjCheckType(info->object2, PLG_SCREEN_MAGIC)) {
        ObjIncRefCount(info->object2);
        gBrowser.optionsScreen = static_cast<PlgScreenO*>(info->object2);
    }
    std::string path = haveInfo && info->text3 != nullptr ? info->text3 : "";
    if (gBrowser.cursor != nullptr && gBrowser.cursorPath == path) {
        ModuleTrace(11, 0, TRACE_VERBOSE, "Already have '%s' open", path.c_str());
        return nullptr;
    }
    releaseCursor();
    uint32_t kind = 0;
    if (backup->object != nullptr)
        ObjGetMagic(backup->object, &kind);
    ModuleTrace(12, 0, TRACE_VERBOSE, "User info is a 0x%lx", static_cast<unsigned long>(kind));
    ModuleTrace(13, 0, TRACE_NORMAL, "Path to open is '%s'", path.c_str());
    if (path.empty() || !FileExists(path.c_str()))
        return text("Offline/Missing backup index", 2505);
    ListO* map =
        haveInfo && ObjCheckType(info->object1, LIST_MAGIC) ? static_cast<ListO*>(info->object1) : nullptr;
    if (BackupIndexCursorCreate(&gBrowser.cursor, path.c_str(), map) != 1 || gBrowser.cursor == nullptr) {
        gBrowser.cursor = nullptr;
        return BackupIndexIsCompressed(path.c_str(), 1) == 1 ? text("Unable to decompress backup index", 2506)
                                                             : text("Corrupted backup index", 2507);
    }
    gBrowser.cursorPath = path;
    void* rename = nullptr;
    gBrowser.defaultRename = 1;
    if (BackupIndexCursorGetExtensionObject(&rename, gBrowser.cursor, BACKUP_INDEX_RENAME_TYPE_MAGIC) == 1 &&
        ObjCheckType(rename, BACKUP_INDEX_RENAME_TYPE_MAGIC))
        gBrowser.defaultRename = static_cast<BackupIndexRenameTypeO*>(rename)->type;
    ObjRelease(&rename);
    return nullptr;
}

/* findItem - the cursor moved to the requested node; the error text when it is not there */
const char* findItem(PluginDoActionO* action) {
    if (const char* failed = openIndex(action))
        return failed;
    ListNodeO* at = nullptr;
    backupComponent(static_cast<ListO*>(action->path), &at);
    ListNodeO* first = at != nullptr ? at->next : nullptr;
    /* A search hit carries the whole path of the item it found. */
    auto* selected = static_cast<GuiTreeDataO*>(action->node);
    if (action->method == kSearchHitNode && ObjCheckType(selected, GUI_TREE_DATA_MAGIC) &&
        ObjCheckType(selected->object1, LIST_MAGIC)) {
        auto* hit = static_cast<ListO*>(selected->object1);
        if (hit->first != nullptr && ObjCheckType(hit->first->item, PATH_COMPONENT_MAGIC))
            first = hit->first;
    }
    if (first == nullptr)
        return text("Could not find decendent node", 2515);
    BackupIndexCursorSetToBOI(gBrowser.cursor);
    gBrowser.at.clear();
    for (ListNodeO* n = first; n != nullptr; n = n->next) {
        auto* c = static_cast<PathComponentO*>(n->item);
        ModuleTrace(20, 0, TRACE_VERBOSE, "Searching for %s",
                    ObjCheckType(c, PATH_COMPONENT_MAGIC) ? hv::orNull(c->name) : "?");
        if (!ObjCheckType(c, PATH_COMPONENT_MAGIC) ||
            BackupIndexCursorFindComponentTyped(gBrowser.cursor, c, BACKUP_INDEX_MATCH_EXACT) != 1) {
            ModuleTrace(21, 0, TRACE_VERBOSE, "Failed to find component");
            return text("Failed to resolve request", 2516);
        }
        ModuleTrace(22, 0, TRACE_VERBOSE, "Found component, go on to next");
        gBrowser.at.push_back(c);
    }
    return nullptr;
}

/* ---- listing ---- */

struct Child {
    GuiTreeDataO* data; /* one reference */
    int32_t sortKey;
    std::string name; /* the path name: "Identifier", else "Label", else the name */
    int32_t type;
    std::string indexName;
};

std::string pathName(GuiTreeDataO* data) {
    for (const char* key : {"Identifier", "Label"}) {
        char* value = nullptr;
        if (data->view.stanza != nullptr && StnzGetString(data->view.stanza, key, nullptr, &value) &&
            value != nullptr) {
            std::string out = value;
            MemFree(&value);
            if (data->view.text == nullptr || out != data->view.text)
                ModuleTrace(30, 0, TRACE_VERBOSE, "Use alternate name '%s' instead of '%s'", out.c_str(),
                            hv::orNull(data->view.text));
            return out;
        }
    }
    return data->view.text != nullptr ? data->view.text : "";
}

int32_t collectChild(BackupIndexEntry* entry, void* argument) {
    auto* children = static_cast<std::vector<Child>*>(argument);
    GuiTreeDataO* data = nullptr;
    if (!ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()))
        return 1;
    const char* name = entry->pszName != nullptr ? entry->pszName : "";
    data->view.value = entry->lType;
    PlgSetTreeNodeNamesFromIndexEntryDetails(data, name, entry->lType, nullptr);
    data->integer = 1;
    data->excluded = 0;
    data->selection = entry->bPluginFlag == 0 ? 1 : 0;
    children->push_back(
        {data, int32_t(static_cast<unsigned char>(entry->SortLevel)), pathName(data), entry->lType, name});
    return 1;
}

int32_t anyChild(BackupIndexEntry*, void* argument) {
    *static_cast<bool*>(argument) = true;
    return 0;
}

/* hasChildren - the child, found again from the top of the index down the node's path, has at
 * least one child itself */
bool hasChildren(const std::vector<PathComponentO*>& at, const Child& child) {
    if (BackupIndexCursorSetToBOI(gBrowser.cursor) != 1)
        return false;
    for (PathComponentO* c : at)
        if (BackupIndexCursorFindComponentTyped(gBrowser.cursor, c, BACKUP_INDEX_MATCH_EXACT) != 1)
            return false;
    PathComponentO* component = nullptr;
    bool found = false;
    if (PathComponentCreate(&component, child.indexName.c_str(), child.type) == 1 &&
        BackupIndexCursorFindComponentTyped(gBrowser.cursor, component, BACKUP_INDEX_MATCH_EXACT) == 1)
        BackupIndexCursorGetChildren(gBrowser.cursor, anyChild, &found, 0);
    ObjRelease(&component);
    return found;
}

bool before(const Child& a, const Child& b) {
    if (a.sortKey != b.sortKey)
        return a.sortKey > b.sortKey;
    if (int c = a.name.compare(b.name); c != 0)
        return c < 0;
    return a.type < b.type;
}

/* nodeData - the request's node data, or a new one named after the last path component */
GuiTreeDataO* nodeData(PluginDoActionO* action) {
    if (ObjCheckType(action->node, GUI_TREE_DATA_MAGIC)) {
        ObjIncRefCount(action->node);
        return static_cast<GuiTreeDataO*>(action->node);
    }
    GuiTreeDataO* data = nullptr;
    ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
    return data;
}

void listChildren(MsgMessageO* message, PluginDoActionO* action) {
    ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    ScopedObject<GuiTreeDataO> top(nodeData(action));
    TreeNodeO* root = tree.p != nullptr && top.p != nullptr ? TreeAddRootItem(top.p, tree.p) : nullptr;
    if (root == nullptr) {
        PlgSendErrorReply(message, text("Failed to resolve request", 2516));
        return;
    }
    root->open = 1;
    std::vector<Child> children;
    BackupIndexCursorGetChildren(gBrowser.cursor, collectChild, &children, 0);
    ModuleTrace(40, 0, TRACE_NORMAL, "Found %ld children", long(children.size()));
    std::stable_sort(children.begin(), children.end(), before);
    const Child* previous = nullptr;
    for (auto it = children.begin(); it != children.end(); ++it) {
        bool duplicate = previous != nullptr && !before(*previous, *it) && !before(*it, *previous);
        if (!duplicate) {
            StnzT*& info = it->data->view.stanza;
            if (info == nullptr)
                StnzCreate(&info, "", "Info", 0);
            StnzSetKeywordFromBoolean(&info, "container", hasChildren(gBrowser.at, *it) ? 1 : 0, 1);
            TreeAddItem(it->data, root, TREE_LAST_CHILD);
        }
        previous = &*it;
    }
    for (Child& c : children)
        ObjRelease(&c.data);
    PlgUpdateTree(message, 2, tree.p, nullptr);
}

/* ---- actions ---- */

void openBackup(MsgMessageO* message, PluginDoActionO* action) {
    if (const char* failed = openIndex(action)) {
        PlgSendErrorReply(message, failed);
        return;
    }
    ModuleTrace(50, 0, TRACE_NORMAL, "Have opened correct index");
    ScopedObject<PlgScreenO> fallback;
    PlgScreenO* screen = gBrowser.optionsScreen;
    if (screen == nullptr && PlgCreateScreen(fallback.out(), PLG_SCREEN_DISPLAY)) {
        int32_t id = -1;
        PlgCreateLabel(fallback.p, &id, 0, text("No restore options for this plugin", 2514));
        PositionO* position = nullptr;
        if (PlgCreatePosition(&position, fallback.p, id)) {
            PlgSetPosition(position, 1, 1, 0, 0, 0);
            PlgSetPosition(position, 3, 2, 5, 0, 0);
        }
        screen = fallback.p;
    }
    MsgSendReply(message, PLUGIN_OPTIONS_SCREEN_MSG, screen);
    BackupIndexCursorSetToBOI(gBrowser.cursor);
    gBrowser.at.clear();
    listChildren(message, action);
}

void closeNode(MsgMessageO* message, PluginDoActionO* action) {
    ModuleTrace(51, 0, TRACE_NORMAL, "Closing node (delete children)");
    ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    ScopedObject<GuiTreeDataO> node(nodeData(action));
    TreeNodeO* root = tree.p != nullptr && node.p != nullptr ? TreeAddRootItem(node.p, tree.p) : nullptr;
    if (root != nullptr)
        root->open = 0;
    PlgUpdateTree(message, 2, tree.p, nullptr);
}

GuiRelocateNodeO* renameOf(GuiTreeDataO* node) {
    return node != nullptr && ObjCheckType(node->rename, GUI_RELOCATE_NODE_MAGIC)
               ? static_cast<GuiRelocateNodeO*>(node->rename)
               : nullptr;
}

/* part - a check box and its edit box, the box acting on the edit box */
void part(PlgScreenO* screen, int32_t layout, const char* label, int32_t boxTag, int32_t editTag,
          const char* value) {
    bool ticked = value != nullptr && value[0] != '\0';
    int32_t box = -1, edit = -1;
    PlgCreateSelectionItem(screen, &box, layout, label, ticked ? 1 : 0);
    PlgAddUserTag(screen, box, boxTag);
    PlgCreateEditBox(screen, &edit, layout, 1024, 80, 1, ticked ? value : "");
    PlgAddUserTag(screen, edit, editTag);
    if (!ticked)
        PlgDisableScreenItem(screen, edit);
    PlgAddAction(screen, box, edit, 3);
}

void renameScreen(MsgMessageO* message, PluginDoActionO* action) {
    if (const char* failed = findItem(action)) {
        PlgSendErrorReply(message, failed);
        return;
    }
    BackupIndexEntry entry{};
    int32_t type = gBrowser.defaultRename;
    if (BackupIndexCursorGetEntryAtCursor(&entry, gBrowser.cursor) == 1)
        type = renameTypeOf(entry.oOptions, gBrowser.defaultRename);
    BackupIndexEntryRelease(&entry);
    if (type < 1 || type > 3) {
        PlgSendErrorReply(message, text("Rename not allowed", 2518));
        return;
    }
    ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY)) {
        PlgSendErrorReply(message, text("Failed to resolve request", 2516));
        return;
    }
    auto* node =
        ObjCheckType(action->node, GUI_TREE_DATA_MAGIC) ? static_cast<GuiTreeDataO*>(action->node) : nullptr;
    std::string title = std::string(text("Restore Rename - ", 2509)) +
                        (node != nullptr && node->view.text != nullptr ? node->view.text : "");
    PlgSetScreenTitle(screen.p, title.c_str());
    int32_t layout = -1;
    PlgCreateRowColMgr(screen.p, &layout, 0, 2, 1);
    PlgAddUserTag(screen.p, layout, kTagLayout);
    PositionO* position = nullptr;
    if (PlgCreatePosition(&position, screen.p, layout)) {
        PlgSetPosition(position, 1, 2, 0, 0, 5);
        PlgSetPosition(position, 2, 2, 100, 0, 5);
        PlgSetPosition(position, 3, 2, 0, 0, 5);
    }
    GuiRelocateNodeO* rename = renameOf(node);
    if (type == 1 || type == 3)
        part(screen.p, layout, text("Rename to", 2510), kTagRename, kTagNewName,
             rename ? rename->newName : nullptr);
    if (type == 1 || type == 2)
        part(screen.p, layout, text("Relocate to", 2511), kTagRelocate, kTagNewPlace,
             rename ? rename->newLocation : nullptr);
    struct Button {
        const char* label;
        int32_t number, tag, side, sideValue;
    };
    for (const Button& b : {Button{"OK", 2512, kTagOk, 1, 5}, Button{"Cancel", 2513, kTagCancel, 2, 95}}) {
        auto [label, number, tag, side, sideValue] = b;
        int32_t button = -1;
        PlgCreatePushButton(screen.p, &button, 0, text(label, number));
        PlgAddUserTag(screen.p, button, tag);
        PositionO* at = nullptr;
        if (PlgCreatePosition(&at, screen.p, button)) {
            PlgSetPosition(at, 3, 3, 0, layout, 5);
            PlgSetPosition(at, side, 2, sideValue, 0, 0);
        }
        PlgAddAction(screen.p, button, button, 5);
    }
    MsgSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
    ObjRelease(&gBrowser.waiting);
    if (node != nullptr) {
        ObjIncRefCount(node);
        gBrowser.waiting = node;
    }
}

int32_t onAction(MsgMessageO* message) {
    auto* action = static_cast<PluginDoActionO*>(message->body);
    if (!ObjCheckType(action, PLUGIN_DO_ACTION_MAGIC)) {
        PlgSendErrorReply(message, text("Unsupported action", 2519));
        return 1;
    }
    ModuleTrace(60, 0, TRACE_NORMAL, "DoAction %ld", long(action->action));
    switch (action->action) {
    case kOpenBackup:
        openBackup(message, action);
        break;
    case kCloseNode:
        closeNode(message, action);
        break;
    case kOpenNode:
        if (const char* failed = findItem(action))
            PlgSendErrorReply(message, failed);
        else
            listChildren(message, action);
        break;
    case kRenameScreen:
        renameScreen(message, action);
        break;
    default:
        PlgSendErrorReply(message, text("Unsupported action", 2519));
        break;
    }
    /* Each request opens the index again: the backup may have gone meanwhile. */
    releaseCursor();
    gBrowser.at.clear();
    return 1;
}

/* ---- the rename screen's answer ---- */

bool ticked(TreeO* tree, int32_t tag) {
    void* value = nullptr;
    bool on = false;
    if (PlgGetScreenTreeItemValueFromUserTag(&value, tree, tag) == 1 && value != nullptr) {
        if (ObjCheckType(value, OBJ_BOOLEAN_MAGIC))
            on = ObjGetBoolean(value) != 0;
        else if (ObjCheckType(value, OBJ_INTEGER_MAGIC))
            on = ObjGetInteger(value) != 0;
    }
    ObjRelease(&value);
    return on;
}

std::string textOf(TreeO* tree, int32_t tag) {
    void* value = nullptr;
    std::string out;
    if (PlgGetScreenTreeItemValueFromUserTag(&value, tree, tag) == 1 &&
        ObjCheckType(value, OBJ_STRING_MAGIC) && ObjGetString(value) != nullptr)
        out = ObjGetString(value);
    ObjRelease(&value);
    return out;
}

int32_t onScreenAnswer(MsgMessageO* message) {
    MsgSendReply(message, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
    auto* callback = static_cast<PluginScreenCallbackO*>(message->body);
    GuiTreeDataO* node = gBrowser.waiting;
    gBrowser.waiting = nullptr;
    if (node == nullptr || !ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC) ||
        callback->value != kTagOk) {
        PlgUpdateTree(message, 0, nullptr, nullptr);
        ObjRelease(&node);
        return 1;
    }
    std::string name = ticked(callback->tree, kTagRename) ? textOf(callback->tree, kTagNewName) : "";
    std::string place = ticked(callback->tree, kTagRelocate) ? textOf(callback->tree, kTagNewPlace) : "";
    if (!name.empty() || !place.empty()) {
        GuiRelocateNodeO* rename = renameOf(node);
        if (rename == nullptr && ObjCreate(&rename, GuiRelocateNodeO, GUI_RELOCATE_NODE_MAGIC,
                                           GUI_RELOCATE_NODE_FORMAT, MemGetDefaultPoolId())) {
            ObjRelease(&node->rename);
            node->rename = rename;
        }
        if (rename != nullptr) {
            MemFree(&rename->newName);
            MemFree(&rename->newLocation);
            rename->newName =
                name.empty() ? nullptr : StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
            rename->newLocation =
                place.empty() ? nullptr : StrDuplicateIntoPool(place.c_str(), MemGetDefaultPoolId());
        }
    } else {
        ObjRelease(&node->rename);
        node->rename = nullptr;
    }
    ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    if (tree.p != nullptr)
        TreeAddRootItem(node, tree.p);
    PlgUpdateTree(message, 1, tree.p, nullptr);
    ObjRelease(&node);
    return 1;
}

/* ---- the task ---- */

void openCliChannel(MsgAddressO* requester) {
    MsgSendObject(requester, CLI_PROCESS_READY_MSG, nullptr);
    ScopedObject<TimeTimeoutO> limit;
    TimeCreateAndSetTimeout(limit.out(), 30, 0);
    MsgMessageO* connect = nullptr;
    if (MsgWaitMessageWithTimeout(&connect, requester, MSG_CONNECT_MSG, limit.p) && connect != nullptr) {
        if (MsgChannelCompleteInternal(nullptr, connect, 1, 0, 1) == 1)
            ModuleTrace(70, 0, TRACE_NORMAL, "Msg channel to proxy open. Run the session...");
    }
    ObjRelease(&connect);
}

int32_t onTask(MsgMessageO* message) {
    ModuleTrace(71, 0, TRACE_NORMAL, "Initializing...");
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    if (!ObjCheckType(task, PMGR_TASK_EXT_MAGIC) && !ObjCheckType(task, PMGR_TASK_MAGIC)) {
        PlgSetState(kError);
        return 1;
    }
    if (task->interfaceType == kCliSession && ObjCheckType(task->requester, MSG_ADDRESS_MAGIC))
        openCliChannel(task->requester);
    else if (task->interfaceType == PROC_INTERFACE_BROWSE)
        /* the GUI that gave the task sends its requests once this plug-in has connected */
        PlgConnectToGuiInternal(nullptr, task, 1, 0);
    else
        ModuleTrace(72, 0, TRACE_NORMAL, "Unhandled task %ld requested", long(task->interfaceType));
    LogSetClass("System");
    if (ObjCheckType(task->requester, MSG_ADDRESS_MAGIC))
        LogSetAddress(task->requester);
    PlgSetState(kNormal);
    return 1;
}

int32_t onEnd(MsgMessageO* message) {
    if (MsgType(message) == PMGR_KILL_YOURSELF_MSG && !MsgIsFrom(message, MsgProcMgrAddress()))
        return 0;
    PlgSetState(kDone);
    return 1;
}

PlgMsgHandlerTable gVirginHandlers[] = {{PMGR_TASK_MSG, onTask}, {0, nullptr}};
PlgMsgHandlerTable gNormalHandlers[] = {
    {PLUGIN_DO_ACTION_MSG, onAction}, {PLUGIN_SCREEN_CALLBACK_MSG, onScreenAnswer}, {0, nullptr}};
PlgMsgHandlerTable gIndependent[] = {
    {PMGR_KILL_YOURSELF_MSG, onEnd}, {MSG_CHANNEL_DOWN_MSG, onEnd}, {0, nullptr}};

PlgStateDetailsT gVirgin = {kVirgin, "Virgin", nullptr, gVirginHandlers};
PlgStateDetailsT gNormalState = {kNormal, "Normal", nullptr, gNormalHandlers};
PlgStateDetailsT gErrorState = {kError, "Error", nullptr, nullptr};
PlgStateTable gStates[] = {&gVirgin, &gNormalState, &gErrorState};

} // namespace

int main(int argc, char** argv) {
    if (!PlgInitialize(argc, argv, 0))
        return 1;
    PlgSetState(kVirgin);
    PlgGenericLoop(gStates, gIndependent, kDone);
    ModuleTrace(1, 0, TRACE_NORMAL, "Exited from main loop");
    releaseCursor();
    ObjRelease(&gBrowser.optionsScreen);
    ObjRelease(&gBrowser.waiting);
    ProcCleanup(0);
    return 0;
}
