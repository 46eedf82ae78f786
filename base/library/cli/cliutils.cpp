/*
 * NAME
 *      cliutils - device-tree and media look-ups of the command-line tools
 *
 * DESCRIPTION
 *      The media manager names its nodes for people: "Slot 3: LABEL (BARCODE)",
 *      "Drive 1: Slot 3: LABEL (BARCODE)" for a loaded drive, a label that may itself hold a
 *      time of day ("TAPE 12:30"). The parsers here take those parts back out of a name;
 *      everything else finds nodes by type and name in a tree fetched once.
 *
 *      NODE TYPES   GROUP
 *      1005010, 1005020, 1005021          library (the slot look-up takes the first two)
 *      1005111 ... 1005131 (eight)        drive
 *      1005403                            drive group inside a library, searched through
 *      1005140, 1005141                   slot
 *      1005200 ... 1005240, slots, the four tape and disk drives
 *                                         may carry a piece of media
 */
#include "cli/cliutils.h"

#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <functional>
#include <string>

#include "cli/clisession.h"
#include "core/list.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "gui/guipit.h"
#include "gui/guitree.h"
#include "hv/names.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgpackage.h"
#include "plugin/plgpit.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

HV_TRACE_MODULE("CLIUTILS")

namespace {

using hv::PoolString;
using hv::ScopedObject;

constexpr int32_t kLibraryTypes[] = {1005010, 1005020, 1005021};
constexpr int32_t kSlotLibraryTypes[] = {1005010, 1005020};
constexpr int32_t kDriveTypes[] = {1005111, 1005112, 1005115, 1005116, 1005121, 1005122, 1005130, 1005131};
constexpr int32_t kDriveGroupType = 1005403;
constexpr int32_t kSlotTypes[] = {1005140, 1005141};
constexpr int32_t kMediaCarrierTypes[] = {1005200, 1005210, 1005220, 1005230, 1005240, 1005140,
                                          1005141, 1005111, 1005121, 1005112, 1005122};

template <size_t N> bool among(int32_t type, const int32_t (&types)[N]) {
    return std::find(std::begin(types), std::end(types), type) != std::end(types);
}

GuiTreeDataO* dataOf(TreeNodeO* node) {
    if (node == nullptr || !ObjCheckType(node->object, GUI_TREE_DATA_MAGIC))
        return nullptr;
    return static_cast<GuiTreeDataO*>(node->object);
}

int32_t typeOf(TreeNodeO* node) {
    GuiTreeDataO* data = dataOf(node);
    return data != nullptr ? data->view.value : 0;
}

const char* nameOf(TreeNodeO* node) {
    GuiTreeDataO* data = dataOf(node);
    return data != nullptr && data->view.text != nullptr ? data->view.text : "";
}

bool nameHolds(TreeNodeO* node, const char* text) {
    return strstr(nameOf(node), text) != nullptr;
}

/* firstInOrder - the first node of the chain and its branches, in tree order, that matches */
TreeNodeO* firstInOrder(TreeNodeO* node, const std::function<bool(TreeNodeO*)>& matches) {
    for (; node != nullptr; node = node->next) {
        if (matches(node))
            return node;
        if (TreeNodeO* below = firstInOrder(node->firstChild, matches))
            return below;
    }
    return nullptr;
}

TreeNodeO* firstNode(TreeO* tree) {
    return ObjCheckType(tree, TREE_MAGIC) ? tree->first : nullptr;
}

int32_t giveNode(TreeNodeO** out, TreeNodeO* found) {
    if (found == nullptr)
        return 0;
    ObjIncRefCount(found);
    *out = found;
    return 1;
}

int32_t giveData(GuiTreeDataO** out, TreeNodeO* found) {
    GuiTreeDataO* data = dataOf(found);
    if (data == nullptr)
        return 0;
    ObjIncRefCount(data);
    *out = data;
    return 1;
}

/* labelOf - the label of a node's name as GetMediaNode compares it */
std::string labelOf(const char* name) {
    std::string label = name;
    PoolString parsed(StrDuplicateIntoPool(name, MemGetDefaultPoolId()));
    if (CliParseMediaLabel(parsed.out()) == 1 && parsed.p != nullptr)
        label = parsed.p;
    if (label.find('<') != std::string::npos) {
        size_t blank = label.find(' ');
        if (blank != std::string::npos)
            label.resize(blank + 1);
    }
    return label;
}

/* barcodeOf - the text in parentheses after the first ":" of a node's name, or "" */
std::string barcodeOf(const char* name) {
    const char* colon = strchr(name, ':');
    if (colon == nullptr || colon[1] == '\0')
        return "";
    std::string rest = colon + 2;
    size_t open = rest.find('(');
    size_t close = open != std::string::npos ? rest.find(')', open) : std::string::npos;
    if (close == std::string::npos)
        return "";
    return rest.substr(open + 1, close - open - 1);
}

/* mediaCarrier - a node whose name matched may stand for media only by its type */
bool mediaCarrier(TreeNodeO* node, const char* wanted) {
    if (among(typeOf(node), kMediaCarrierTypes))
        return true;
    ModuleTrace(1, 0, TRACE_NORMAL, "'%s' matches node of type %ld, which carries no media", wanted,
                long(typeOf(node)));
    return false;
}

/* driveByNumber - the drive of the 1-based number among the children, counting on
 * through drive groups; count is the drives passed so far */
TreeNodeO* driveByNumber(TreeNodeO* child, int32_t number, int32_t& count) {
    for (; child != nullptr; child = child->next) {
        if (typeOf(child) == kDriveGroupType) {
            if (TreeNodeO* inGroup = driveByNumber(child->firstChild, number, count))
                return inGroup;
        } else if (among(typeOf(child), kDriveTypes) && ++count == number) {
            return child;
        }
    }
    return nullptr;
}

TreeNodeO* driveByName(TreeNodeO* child, const char* name) {
    for (; child != nullptr; child = child->next) {
        if (typeOf(child) == kDriveGroupType) {
            if (TreeNodeO* inGroup = driveByName(child->firstChild, name))
                return inGroup;
        } else if (among(typeOf(child), kDriveTypes) && nameHolds(child, name)) {
            return child;
        }
    }
    return nullptr;
}

int32_t pitVersion(const char* server) {
    int32_t version = 0;
    if (server == nullptr || PitGetVersion(&version, server) != 1)
        version = 0;
    return version;
}

PluginDoActionO* newAction(const char* server, int32_t pluginId, void* qualifier) {
    PluginDoActionO* request = nullptr;
    if (!ObjCreate(&request, PluginDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    request->pitVersion = pitVersion(server);
    request->method = pluginId;
    if (qualifier != nullptr) {
        ObjIncRefCount(qualifier);
        request->qualifier = qualifier;
    }
    return request;
}

} // namespace

extern "C" {

/* DoMediaMgrAction - one request to the server's media manager over a session of its own */
int32_t DoMediaMgrAction(const char* server, PluginDoActionO* request, PluginUpdateTreeO** reply) {
    ModuleTrace(2, 0, TRACE_NORMAL, "DoMediaMgrAction(%s, %p, %p)", hv::orNull(server),
                static_cast<void*>(request), static_cast<void*>(reply));
    if (server == nullptr || !ObjCheckType(request, PLUGIN_DO_ACTION_MAGIC) || reply == nullptr)
        return 0;
    if (MachInfoHVVersionMajor(server) < 7) {
        CliDisplayLegacyErrorMessage();
        return 0;
    }
    ScopedObject<MsgAddressO> channel;
    PoolString error;
    if (CliInitSession(channel.out(), error.out(), server, eCliSessionMediaManager) != 1) {
        CliDisplayFailedStartCliSessionErrorMessage(error.p);
        return 0;
    }
    int32_t ok = 0;
    request->pitVersion = pitVersion(server);
    ScopedObject<MsgMessageO> answer;
    if (MsgSendObject(channel.p, PLUGIN_DO_ACTION_MSG, request) != 1)
        fprintf(stderr, "Failed to establish connection to media manager on '%s'\n", server);
    else if (MsgWaitMessageWithTimeout(answer.out(), channel.p, PLUGIN_UPDATE_TREE_MSG, nullptr) != 1 ||
             answer.p == nullptr)
        fputs("Unexpected response from media manager\n", stderr);
    else if (!ObjCheckType(answer.p->body, PLUGIN_UPDATE_TREE_MAGIC))
        fputs("Invalid from media manager\n", stderr);
    else {
        ObjIncRefCount(answer.p->body);
        *reply = static_cast<PluginUpdateTreeO*>(answer.p->body);
        ok = 1;
    }
    MsgChannelClose(&channel.p);
    ModuleTrace(3, 0, TRACE_NORMAL, "%ld = DoMediaMgrAction(%s)", long(ok), server);
    return ok;
}

/* GetDeviceTree - the media manager's whole device tree */
int32_t GetDeviceTree(TreeO** tree, const char* server) {
    ModuleTrace(4, 0, TRACE_NORMAL, "GetDeviceTree(%p, %s)", static_cast<void*>(tree), hv::orNull(server));
    if (tree == nullptr || server == nullptr)
        return 0;
    ScopedObject<PluginDoActionO> request(newAction(server, CLI_DEVICE_TREE_PLUGIN, nullptr));
    if (request.p == nullptr)
        return 0;
    request.p->action = 1;
    ScopedObject<PluginUpdateTreeO> reply;
    if (DoMediaMgrAction(server, request.p, reply.out()) != 1)
        return 0;
    if (reply.p->action != 2 || !ObjCheckType(reply.p->tree, TREE_MAGIC)) {
        fprintf(stderr, "Unexpected response from media manager (%ld)\n", long(reply.p->action));
        return 0;
    }
    *tree = reply.p->tree;
    reply.p->tree = nullptr;
    return 1;
}

/* GetDeviceNode - the first node of any type whose name holds the text */
int32_t GetDeviceNode(TreeNodeO** out, const char* name, TreeO* tree) {
    if (out == nullptr || name == nullptr || *out != nullptr)
        return 0;
    int32_t ok =
        giveNode(out, firstInOrder(firstNode(tree), [&](TreeNodeO* n) { return nameHolds(n, name); }));
    ModuleTrace(5, 0, TRACE_NORMAL, "%ld = GetDeviceNode('%s')", long(ok), name);
    return ok;
}

/* GetLibraryNode - the first top-level library whose name holds the text */
int32_t GetLibraryNode(TreeNodeO** out, const char* name, TreeO* tree) {
    if (out == nullptr || name == nullptr || *out != nullptr)
        return 0;
    TreeNodeO* found = nullptr;
    for (TreeNodeO* n = firstNode(tree); n != nullptr && found == nullptr; n = n->next)
        if (among(typeOf(n), kLibraryTypes) && nameHolds(n, name))
            found = n;
    int32_t ok = giveNode(out, found);
    ModuleTrace(6, 0, TRACE_NORMAL, "%ld = GetLibraryNode('%s')", long(ok), name);
    return ok;
}

/* GetDriveNode - the first drive anywhere whose name holds the text */
int32_t GetDriveNode(TreeNodeO** out, const char* name, TreeO* tree) {
    if (out == nullptr || name == nullptr || *out != nullptr)
        return 0;
    int32_t ok = giveNode(out, firstInOrder(firstNode(tree), [&](TreeNodeO* n) {
                              return among(typeOf(n), kDriveTypes) && nameHolds(n, name);
                          }));
    ModuleTrace(7, 0, TRACE_NORMAL, "%ld = GetDriveNode('%s')", long(ok), name);
    return ok;
}

/* GetLibraryDriveNodeByNumber - the library's drive of that 1-based number */
int32_t GetLibraryDriveNodeByNumber(TreeNodeO** out, TreeNodeO* library, int32_t number) {
    if (out == nullptr || *out != nullptr || !ObjCheckType(library, TREENODE_MAGIC) || number < 1)
        return 0;
    int32_t count = 0;
    int32_t ok = giveNode(out, driveByNumber(library->firstChild, number, count));
    ModuleTrace(8, 0, TRACE_NORMAL, "%ld = GetLibraryDriveNodeByNumber(%ld)", long(ok), long(number));
    return ok;
}

/* GetLibraryDriveNodeByName - the library's first drive whose name holds the text */
int32_t GetLibraryDriveNodeByName(TreeNodeO** out, TreeNodeO* library, const char* name) {
    if (out == nullptr || *out != nullptr || !ObjCheckType(library, TREENODE_MAGIC) || name == nullptr)
        return 0;
    int32_t ok = giveNode(out, driveByName(library->firstChild, name));
    ModuleTrace(9, 0, TRACE_NORMAL, "%ld = GetLibraryDriveNodeByName('%s')", long(ok), name);
    return ok;
}

/* GetMediaNode - the media-carrying node whose label is the one given */
int32_t GetMediaNode(GuiTreeDataO** out, const char* label, TreeO* tree) {
    if (out == nullptr || label == nullptr)
        return 0;
    TreeNodeO* found = firstInOrder(
        firstNode(tree), [&](TreeNodeO* n) { return labelOf(nameOf(n)) == label && mediaCarrier(n, label); });
    if (found == nullptr)
        fprintf(stderr, "Media '%s' not found\n", label);
    int32_t ok = giveData(out, found);
    ModuleTrace(10, 0, TRACE_NORMAL, "%ld = GetMediaNode('%s')", long(ok), label);
    return ok;
}

/* GetBarcodeNode - the media-carrying node whose barcode is the one given */
int32_t GetBarcodeNode(GuiTreeDataO** out, const char* barcode, TreeO* tree) {
    if (out == nullptr || barcode == nullptr)
        return 0;
    TreeNodeO* found = firstInOrder(firstNode(tree), [&](TreeNodeO* n) {
        return barcodeOf(nameOf(n)) == barcode && mediaCarrier(n, barcode);
    });
    if (found == nullptr)
        fprintf(stderr, "Media '%s' not found\n", barcode);
    int32_t ok = giveData(out, found);
    ModuleTrace(11, 0, TRACE_NORMAL, "%ld = GetBarcodeNode('%s')", long(ok), barcode);
    return ok;
}

/* GetSlotNode - the first slot whose name holds the text, in the first library so named */
int32_t GetSlotNode(GuiTreeDataO** out, const char* slot, const char* library, TreeO* tree) {
    if (out == nullptr || slot == nullptr || library == nullptr)
        return 0;
    TreeNodeO* lib = firstInOrder(firstNode(tree), [&](TreeNodeO* n) {
        return among(typeOf(n), kSlotLibraryTypes) && nameHolds(n, library);
    });
    TreeNodeO* found = lib == nullptr ? nullptr : firstInOrder(lib->firstChild, [&](TreeNodeO* n) {
        return among(typeOf(n), kSlotTypes) && nameHolds(n, slot);
    });
    if (found == nullptr)
        fprintf(stderr, "Slot '%s' not found\n", slot);
    int32_t ok = giveData(out, found);
    ModuleTrace(12, 0, TRACE_NORMAL, "%ld = GetSlotNode('%s', '%s')", long(ok), slot, library);
    return ok;
}

/* GetPortNode - ports are not looked up by name */
int32_t GetPortNode(void*, const char*, TreeO*) {
    return 0;
}

/* PathFromTreeNode - the names from the ancestor at the depth down to the node */
int32_t PathFromTreeNode(char** out, TreeNodeO* node, int32_t depth, int separator) {
    if (out == nullptr || !ObjCheckType(node, TREENODE_MAGIC))
        return 0;
    std::string path = nameOf(node);
    if (TreeDepthOfNode(node) > depth && depth >= 1) {
        for (TreeNodeO* up = node->parent; up != nullptr && TreeDepthOfNode(up) >= depth; up = up->parent) {
            std::string name = nameOf(up);
            if (name.empty() || name.back() != char(separator))
                name += char(separator);
            path = name + path;
        }
    }
    *out = StrDuplicateIntoPool(path.c_str(), MemGetDefaultPoolId());
    return *out != nullptr;
}

/* CliTreeActionForNode - the action that opening the node asks of its plug-in */
int32_t CliTreeActionForNode(GuiTreeDataO* data, int32_t pluginId) {
    if (data == nullptr) {
        if (pluginId == 1000001)
            return 30;
        if (pluginId == CLI_MEDIA_TREE_PLUGIN)
            return 50;
        if (pluginId >= 1000036 && pluginId <= 1000038)
            return 11;
        return 10;
    }
    int32_t type = data->view.value;
    if (type == 1005401)
        return 57;
    if (type >= 1005000 && type <= 1005500)
        return 55;
    if (type >= 1007000 && type <= 1007999)
        return 11;
    if (type == 1 || data->integer == 255)
        return 30;
    if (type == 1008001)
        return 5;
    if (data->integer == 1 || data->integer == 2)
        return 7;
    return 10;
}

/* CliTreeOpenNodeWithQualifier - a node (or the root) opened through its plug-in */
int32_t CliTreeOpenNodeWithQualifier(TreeO** tree, const char* server, MsgAddressO* channel, TreeNodeO* node,
                                     int32_t pluginId, void* qualifier) {
    ModuleTrace(13, 0, TRACE_NORMAL, "CliTreeOpenNodeWithQualifier(%p, %s, %p, %p, %ld, %p)",
                static_cast<void*>(tree), hv::orNull(server), static_cast<void*>(channel),
                static_cast<void*>(node), long(pluginId), qualifier);
    if (tree == nullptr || channel == nullptr)
        return 0;
    ScopedObject<PluginDoActionO> request(newAction(server, pluginId, qualifier));
    if (request.p == nullptr)
        return 0;
    if (node != nullptr) {
        GuiTreeDataO* data = dataOf(node);
        if (data == nullptr)
            return 0;
        ListO* path = nullptr;
        if (GuiTreeGetPath(&path, node) == 1)
            request.p->path = path;
        ObjIncRefCount(data);
        request.p->node = data;
        request.p->action = CliTreeActionForNode(data, pluginId);
    } else {
        GuiTreeDataO* root = nullptr;
        if (!ObjCreate(&root, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId()))
            return 0;
        root->view.value = 1;
        root->integer = 4;
        request.p->node = root;
        request.p->action = CliTreeActionForNode(nullptr, pluginId);
    }
    if (MsgSendObject(channel, PLUGIN_DO_ACTION_MSG, request.p) != 1) {
        fputs("Failed to send request\n", stderr);
        return 0;
    }
    ScopedObject<TimeTimeoutO> limit;
    ScopedObject<MsgMessageO> answer;
    TimeCreateAndSetTimeout(limit.out(), CLI_TREE_OPEN_SECONDS, 0);
    if (MsgWaitMessageWithTimeout(answer.out(), channel, PLUGIN_UPDATE_TREE_MSG, limit.p) != 1 ||
        answer.p == nullptr) {
        fputs("Unexpected/No response\n", stderr);
        return 0;
    }
    auto* update = static_cast<PluginUpdateTreeO*>(answer.p->body);
    if (!ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC) || !ObjCheckType(update->tree, TREE_MAGIC)) {
        /* no body of the kind, so no action to show: the request's own */
        fprintf(stderr, "Failed to obtain tree (%ld)\n", long(request.p->action));
        return 0;
    }
    if (update->action != 2 && update->action != 3) {
        fprintf(stderr, "Unexpected response (%ld)\n", long(update->action));
        return 0;
    }
    if (ObjCheckType(*tree, TREE_MAGIC)) {
        if (node != nullptr)
            TreeReplaceBranchWithTree(node, update->tree);
        else
            TreeReplaceTreeWithTree(*tree, update->tree);
    } else {
        *tree = update->tree;
        update->tree = nullptr;
    }
    return 1;
}

/* CliTreeOpenNode - a node opened through its plug-in, without a qualifier */
int32_t CliTreeOpenNode(TreeO** tree, const char* server, MsgAddressO* channel, TreeNodeO* node,
                        int32_t pluginId) {
    return CliTreeOpenNodeWithQualifier(tree, server, channel, node, pluginId, nullptr);
}

/* MediaTreeOpenNode - a node of the media tree opened */
int32_t MediaTreeOpenNode(const char* server, TreeO** tree, TreeNodeO* node, MsgAddressO* channel) {
    return CliTreeOpenNode(tree, server, channel, node, CLI_MEDIA_TREE_PLUGIN);
}

/* GuiPitGetClientPluginId - the id of the named plug-in in the server's cached table */
int32_t GuiPitGetClientPluginId(int32_t* out, const char* server, const char* pluginName) {
    if (out == nullptr || server == nullptr || pluginName == nullptr || !PitClientNameIsSafe(server))
        return 0;
    const std::string path = hv::HomeDir() + "/gui/CachedPits/" + server + "/PitMethods";
    ScopedObject<ListO> rules;
    if (!PlgInstallReadObjectFile(reinterpret_cast<void**>(rules.out()), path.c_str(), LIST_MAGIC,
                                  LIST_FORMAT) ||
        rules.p == nullptr) {
        ModuleTrace(14, 0, TRACE_ALWAYS, "Failed to reconstruct PIT for plugin id check on '%s'", server);
        return 0;
    }
    for (ListNodeO* n = rules.p->first; n != nullptr; n = n->next) {
        auto* rule = static_cast<PitMethodRuleExtO*>(n->item);
        if (ObjCheckType(rule, PIT_METHOD_RULE_EXT_MAGIC) && rule->service != nullptr &&
            strcmp(rule->service, pluginName) == 0) {
            *out = rule->qualifier1;
            return 1;
        }
    }
    return 0;
}

/* CliParseLibSlotSpec - "library::slot" taken apart */
int32_t CliParseLibSlotSpec(char** slot, char** library, const char* text) {
    if (slot == nullptr || library == nullptr || text == nullptr)
        return 0;
    const char* delimiter = strstr(text, "::");
    if (delimiter == nullptr) {
        ModuleTrace(15, 0, TRACE_NORMAL,
                    "Delimeter(::) not found in argument, this is not a valid Lib::slot spec");
        return 0;
    }
    *library = StrDuplicateRangeIntoPool(text, MemGetDefaultPoolId(), int32_t(delimiter - text));
    if (delimiter[2] != '\0')
        *slot = StrDuplicateIntoPool(delimiter + 2, MemGetDefaultPoolId());
    return 1;
}

/* CliParseMediaLabel - a node's name replaced by the label in it */
int32_t CliParseMediaLabel(char** text) {
    if (text == nullptr || *text == nullptr)
        return 0;
    const char* name = *text;
    const char* colon = strchr(name, ':');
    if (colon == nullptr)
        return 0;
    const char* label = colon[1] != '\0' ? colon + 2 : colon + 1;
    const char* second = strchr(label, ':');
    if (second != nullptr && !(second[1] >= '0' && second[1] <= '9'))
        label = second[1] != '\0' ? second + 2 : second + 1;
    std::string result = label;
    size_t open = result.find('(');
    if (open != std::string::npos)
        result.resize(open > 0 ? open - 1 : 0);
    char* copy = StrDuplicateIntoPool(result.c_str(), MemGetDefaultPoolId());
    MemFree(text);
    *text = copy;
    return 1;
}

/* CliConvertMediaSpecToNewRequestType - a command line's media kind as a request's kind */
int32_t CliConvertMediaSpecToNewRequestType(int32_t spec, int32_t* kind) {
    if (kind == nullptr)
        return 0;
    switch (spec) {
    case 0:
    case 1:
    case 2:
        *kind = spec + 1;
        return 1;
    case 3:
        *kind = 0;
        return 0;
    default:
        ModuleTrace(16, 0, TRACE_NORMAL, "Unknown media spec type");
        *kind = 0;
        return 0;
    }
}

/* GetScreenMessage - a walk routine that stops at a screen's first label and shows its text */
int32_t GetScreenMessage(void* print, TreeNodeO* item) {
    auto* screenItem = item != nullptr ? static_cast<ScreenItemO*>(item->object) : nullptr;
    if (!ObjCheckType(screenItem, SCREEN_ITEM_MAGIC) || screenItem->type != PLG_ITEM_LABEL)
        return 1;
    auto* label = static_cast<LabelO*>(screenItem->typePart);
    const char* shown = ObjCheckType(label, LABEL_MAGIC) && label->text != nullptr ? label->text : "";
    if (print != nullptr && *static_cast<int32_t*>(print) == 1)
        printf("%s\n", shown);
    return 0;
}

} // extern "C"
