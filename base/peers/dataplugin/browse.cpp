/*
 * browse - the data plug-in's browse task. See browse.h.
 */
#include "browse.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "hv/killwait.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/plgaction.h"
#include "messages/pmgr.h"
#include "plugin/plggui.h"
#include "plugin/plgloop.h"
#include "plugin/plgpath.h"

HV_TRACE_MODULE("DATABROWSE")

namespace {

namespace fs = std::filesystem;

constexpr int32_t kBrowseInterface = 1;
constexpr int32_t kOpenAction = 1;

std::string gTop = "/";
std::string gDir; /* $HVHOME/dataplugin */

struct Entry {
    std::string name;
    bool directory;
};

/* directoryOf - the directory of the node: the top joined with the names of the directory
   nodes on the GUI's path, which runs from the tree's top down to the node itself; a node
   sent without a path is one level below the top; the plug-in node (of another type) stands
   for the top */
std::string directoryOf(PluginDoActionO* action, GuiTreeDataO* node) {
    fs::path dir(gTop);
    if (node->view.value != kDataPluginDirNode)
        return dir.string();
    auto* path = static_cast<ListO*>(action->path);
    bool named = false;
    if (ObjCheckType(path, LIST_MAGIC))
        for (ListNodeO* n = path->first; n != nullptr; n = n->next) {
            auto* component = static_cast<PathComponentO*>(n->item);
            if (ObjCheckType(component, PATH_COMPONENT_MAGIC) && component->type == kDataPluginDirNode &&
                component->name != nullptr) {
                dir /= component->name;
                named = true;
            }
        }
    if (!named)
        dir /= node->view.text != nullptr ? node->view.text : "";
    return dir.string();
}

/* readTop - the top the plug-in node stands for, read again at each open so that a change of
   $HVHOME/dataplugin/top holds from the next open on */
void readTop(const std::string& dir) {
    std::ifstream top(dir + "/top");
    std::string line;
    gTop = std::getline(top, line) && !line.empty() ? line : "/";
}

/* level - the entries of one directory, by name; a name that would leave it is left out */
std::vector<Entry> level(const std::string& dir) {
    std::vector<Entry> entries;
    std::error_code error;
    for (fs::directory_iterator it(dir, error), end; !error && it != end; it.increment(error)) {
        std::string name = it->path().filename().string();
        if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos)
            continue;
        std::error_code kind;
        entries.push_back({name, it->symlink_status(kind).type() == fs::file_type::directory});
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
}

GuiTreeDataO* newEntryNode(const Entry& e, const char* server) {
    GuiTreeDataO* node = nullptr;
    if (!ObjCreate(&node, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()))
        return nullptr;
    node->view.value = e.directory ? kDataPluginDirNode : kDataPluginFileNode;
    node->view.text = StrDuplicateIntoPool(e.name.c_str(), MemGetDefaultPoolId());
    node->server = server != nullptr ? StrDuplicateIntoPool(server, MemGetDefaultPoolId()) : nullptr;
    node->integer = 1;
    node->flag1 = 1; /* selectable */
    return node;
}

/* open - the node with one level of its directory below it, as its new children */
void open(MsgMessageO* message, PluginDoActionO* action) {
    auto* selected = static_cast<GuiTreeDataO*>(action->node);
    if (!ObjCheckType(selected, GUI_TREE_DATA_MAGIC))
        return;
    const bool pluginNode = selected->view.value != kDataPluginDirNode;
    readTop(gDir);
    const std::string dir = directoryOf(action, selected);
    ModuleTrace(2, 0, TRACE_NORMAL, "Open '%s'", dir.c_str());
    void* copy = nullptr;
    hv::ScopedObject<TreeO> tree;
    if (!ObjDuplicateObject(&copy, selected, 1) || !TreeCreateFromPool(tree.out(), MemGetDefaultPoolId())) {
        ObjRelease(&copy);
        return;
    }
    hv::ScopedObject<GuiTreeDataO> top(static_cast<GuiTreeDataO*>(copy));
    top.p->integer = 1;
    TreeNodeO* root = TreeAddRootItem(top.p, tree.p);
    if (root == nullptr)
        return;
    TreeNodeOpen(root);
    for (const Entry& e : level(dir)) {
        hv::ScopedObject<GuiTreeDataO> child(newEntryNode(e, selected->server));
        if (child.p != nullptr)
            TreeAddItem(child.p, root, TREE_LAST_CHILD);
    }
    if (pluginNode) {
        /* the plug-in's options for a job of its selections, before the tree update that
           ends the GUI's request */
        ModuleTrace(3, 0, TRACE_NORMAL, "Send the options screen");
        PlgSendBackupOptionsScreen(message, nullptr);
    }
    PlgUpdateTree(message, 2, tree.p, nullptr);
}

int32_t doAction(MsgMessageO* message, void*) {
    if (!MsgIsFromAChannel(message))
        return eMsgWaitResultExit;
    auto* action = static_cast<PluginDoActionO*>(message->body);
    if (!ObjCheckType(action, PLUGIN_DO_ACTION_MAGIC))
        return eMsgWaitResultHandled;
    ModuleTrace(1, 0, TRACE_NORMAL, "Got request to DO_ACTION %ld", long(action->action));
    if (action->action == kOpenAction)
        open(message, action);
    else
        PlgSendErrorReply(message, "The data plug-in has no such method");
    return eMsgWaitResultHandled;
}

int32_t channelDown(MsgMessageO*, void*) {
    return eMsgWaitResultExit;
}

} // namespace

bool DataPluginIsBrowse(MsgMessageO* task) {
    auto* body = task != nullptr ? static_cast<PmgrTaskExtO*>(task->body) : nullptr;
    return (ObjCheckType(body, PMGR_TASK_EXT_MAGIC) || ObjCheckType(body, PMGR_TASK_MAGIC)) &&
           body->interfaceType == kBrowseInterface;
}

int DataPluginBrowse(MsgMessageO* task, const std::string& dir) {
    gDir = dir;
    readTop(gDir);
    MsgAddressO* gui = nullptr;
    if (!PlgConnectToGuiInternal(&gui, task->body, 1, 1) || gui == nullptr) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "Failed to connect to gui");
        return 4;
    }
    MsgWaitAddHandler(PLUGIN_DO_ACTION_MSG, doAction, nullptr);
    MsgWaitAddHandler(MSG_CHANNEL_DOWN_MSG, channelDown, nullptr);
    ModuleTrace(5, 0, TRACE_NORMAL, "Up and running in browse interface below '%s'", gTop.c_str());
    hv::AwaitEntitledKill();
    ModuleTrace(6, 0, TRACE_NORMAL, "Browse done");
    MsgChannelClose(&gui);
    return 0;
}
