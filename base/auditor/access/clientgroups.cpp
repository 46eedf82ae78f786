/*
 * NAME
 *      clientgroups - the auditor's client groups: the store, the access rule, the client
 *      filters, and the administration of groups from the GUI tree
 *
 * SYNOPSIS
 *      see clientgroups.h
 *
 * DESCRIPTION
 *      A client group is a named set of client machines, or the set of all clients. A user
 *      may see and use a client only when one of the user's groups includes it: the groups
 *      of its membership list, found by GID in membership order (a membership naming a
 *      group that is gone is skipped), or every group when the user is a member of all
 *      groups. A user of local access only sees at most the machine it logged on from.
 *
 *      clientgroups.bin, in the database directory, holds the whole group list as one
 *      serialised LIST of AUD_CLIENTGROUP in list order; its list cookie is an OBJ_INTEGER
 *      with the highest GID given so far. GIDs are never reused: a load takes the highest
 *      of the cookie and of the GIDs in the list. Every change rewrites the whole file
 *      through the safe rewrite (".new", flush, rename, flush of the directory), so that a
 *      crash leaves the old or the new list. A file that exists but does not read as a
 *      list is kept as "clientgroups.bin.unreadable" before the built-in group "default"
 *      (GID 0, all clients) is written in its place.
 *
 *      A client is a member of a group at most once (names compared without regard to
 *      case): adding a member that is there already changes nothing, and every removal of
 *      a client takes out each of its entries, so that an old file's second entry cannot
 *      keep a removed client's access.
 *
 *      The change counter (0 at start-up, never stored) lets the GUI skip redrawing an
 *      unchanged group list: adding a group and the tree actions move it, and the tree
 *      replies that carry a third object carry its value after the step.
 *
 *      Filter, allowed-clients, put-in-groups and assign requests are served to processes
 *      of this machine only; from anywhere else they are traced and get no reply.
 *
 *      GUI actions 5 to 13 reach this unit through the auditor's action table. Every one
 *      but 11 (close) needs CLIENTGROUP_ADMIN of the user of the channel the action came
 *      over. Screens register an AUD_SCREEN_CALLBACK so that only the process that asked
 *      for a screen answers it; the pressed item is found by its user tag, the third field
 *      of the GUI's PLUGIN_SCREEN_CALLBACK. A rename to the name of another group (without
 *      regard to case) is refused as adding one is, since the group actions that find a
 *      group by name would otherwise pick one of two.
 *
 * DIAGNOSTICS
 *      Traced under "AUDCGRPS". A failed write keeps the change in memory; only adding a
 *      group reports it ("Failed to write group list to disk").
 */
#include <ctype.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "auditor/audevent.h"
#include "core/cfg.h"
#include "core/file.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/trace.h"
#include "core/tree.h"
#include "core/vapp.h"
#include "database/dbconfig.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/nmgr.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

#include "clientgroups.h"
#include "avpscreen.h"
#include "avputil.h"

HV_TRACE_MODULE("AUDCGRPS")

namespace {

using avp::actionOf;
using avp::button;
using avp::buttonRow;
using avp::callbackOf;
using avp::closeScreen;
using avp::copy;
using avp::dbFile;
using avp::label;
using avp::make;
using avp::newScreen;
using avp::openScreen;
using avp::pressedTag;

using hv::PoolString;
using hv::ScopedObject;

ListO* gGroups = nullptr;   /* LIST of AUD_CLIENTGROUP, one reference */
int32_t gHighestGid = 0;    /* the last GID given */
int32_t gChangeCounter = 0; /* moves with every change the GUI's group list must show */

const char kGroupsFile[] = "clientgroups.bin";
const char kGroupsCopy[] = "clientgroups.tmp";
const char kUnreadableSuffix[] = ".unreadable";
const char kAdminPrivilege[] = "CLIENTGROUP_ADMIN";
const char kPermissionText[] = "Permission denied - 'Administer client groups' privilege required";
const char kNoGroupText[] = "Failed to find group";
const char kNoParentText[] = "Failed to find parent group";

constexpr int32_t kGroupNodeType = 1051002;
constexpr int32_t kClientNodeType = 2;
constexpr int32_t kVirtualClientNodeType = 3;
constexpr int32_t kStateAllClients = 2;
constexpr int32_t kStateListed = 1;

/* Tree reply actions. */
constexpr int32_t kTreeNothing = 0;
constexpr int32_t kTreeUpdateNode = 1;
constexpr int32_t kTreeReplaceBranch = 2;

/* User tags of the screens. */
constexpr int32_t kRenameOk = 1;
constexpr int32_t kRenameName = 2;
constexpr int32_t kAddOk = 3;
constexpr int32_t kAddList = 4;
constexpr int32_t kAddAll = 5;
constexpr int32_t kRemoveOk = 6;
constexpr int32_t kRemoveList = 7;
constexpr int32_t kDescriptionOk = 8;
constexpr int32_t kDescriptionText = 9;

bool same(const char* a, const char* b) {
    return a != nullptr && b != nullptr && StrCompareNoCase(a, b) == 0;
}

/* folded - the name as compared: letter case does not count */
std::string folded(const char* text) {
    std::string out = text != nullptr ? text : "";
    for (char& c : out)
        c = char(tolower(static_cast<unsigned char>(c)));
    return out;
}

AudClientGroupO* groupAt(ListNodeO* node) {
    return node != nullptr && ObjCheckType(node->item, AUD_CLIENTGROUP_MAGIC)
               ? static_cast<AudClientGroupO*>(node->item)
               : nullptr;
}

template <typename F> void forEachGroup(F f) {
    if (gGroups == nullptr)
        return;
    for (ListNodeO* node = gGroups->first; node != nullptr; node = node->next)
        if (AudClientGroupO* group = groupAt(node))
            f(group);
}

AudClientGroupO* findByName(const char* name) {
    AudClientGroupO* found = nullptr;
    forEachGroup([&](AudClientGroupO* group) {
        if (found == nullptr && same(group->name, name))
            found = group;
    });
    return found;
}

const char* memberName(ListNodeO* node) {
    return node != nullptr && ObjCheckType(node->item, OBJ_STRING_MAGIC) ? ObjGetString(node->item) : nullptr;
}

bool hasMember(AudClientGroupO* group, const char* client) {
    if (group->members == nullptr)
        return false;
    for (ListNodeO* node = group->members->first; node != nullptr; node = node->next)
        if (same(memberName(node), client))
            return true;
    return false;
}

bool includes(AudClientGroupO* group, const char* client) {
    return group->allClients || hasMember(group, client);
}

/* addMember - the name appended unless the group holds it already; true when added */
bool addMember(AudClientGroupO* group, const char* client) {
    if (client == nullptr || client[0] == '\0' || hasMember(group, client))
        return false;
    if (group->members == nullptr)
        group->members = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    ObjStringO* name = ObjStringNew(client);
    bool added = group->members != nullptr && name != nullptr && ListAddLastItem(group->members, name) == 1;
    ObjRelease(&name);
    return added;
}

/* removeMember - every entry equal to the name taken out; how many there were */
int removeMember(AudClientGroupO* group, const char* client) {
    int removed = 0;
    if (group->members == nullptr)
        return 0;
    for (ListNodeO* node = group->members->first; node != nullptr;) {
        ListNodeO* next = node->next;
        if (same(memberName(node), client)) {
            ListRemoveItem(node);
            removed++;
        }
        node = next;
    }
    return removed;
}

AudClientGroupO* newGroup(const char* name, char* description, int32_t gid, int32_t allClients) {
    auto* group = make<AudClientGroupO>(AUD_CLIENTGROUP_MAGIC, AUD_CLIENTGROUP_FORMAT);
    if (group == nullptr) {
        if (description != nullptr)
            MemFree(&description);
        return nullptr;
    }
    group->name = copy(name);
    group->description = description;
    group->gid = gid;
    group->members = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    group->allClients = allClients;
    return group;
}

/* userGroups - the groups a user's access is judged by, in order; a membership whose group
 * is gone is traced with the format and skipped */
std::vector<AudClientGroupO*> userGroups(AudUserO* user, const char* missing) {
    std::vector<AudClientGroupO*> out;
    if (user->allClientGroups) {
        forEachGroup([&](AudClientGroupO* group) { out.push_back(group); });
        return out;
    }
    auto* memberships = static_cast<ListO*>(user->clientGroups);
    if (!ObjCheckType(memberships, LIST_MAGIC))
        return out;
    for (ListNodeO* node = memberships->first; node != nullptr; node = node->next) {
        if (!ObjCheckType(node->item, AUD_CLIENTGROUP_MEMBERSHIP_MAGIC))
            continue;
        int32_t gid = static_cast<AudClientGroupMembershipO*>(node->item)->gid;
        AudClientGroupO* group = AudFindClientGroup(gid);
        if (group == nullptr) {
            ModuleTrace(1, 0, TRACE_NORMAL, missing, long(gid));
            continue;
        }
        out.push_back(group);
    }
    return out;
}

/* grantedNames - of the folded names wanted, those the user's groups include; all when a group
 * includes every client. The members are walked once against the wanted names, so that a
 * request costs one look-up per member and per candidate. */
bool grantedNames(AudUserO* user, std::unordered_map<std::string, bool>& wanted) {
    for (AudClientGroupO* group : userGroups(user, "Group '%ld' doesn't exist anymore")) {
        if (group->allClients)
            return true;
        if (group->members != nullptr)
            for (ListNodeO* node = group->members->first; node != nullptr; node = node->next)
                if (const char* name = memberName(node)) {
                    auto found = wanted.find(folded(name));
                    if (found != wanted.end())
                        found->second = true;
                }
    }
    return false;
}

/* logonMachine - the machine the cookie's logon came from, as the cookie list holds it */
const char* logonMachine(void* cookie) {
    AudCookieO* held = AudCookieInList(cookie);
    return held != nullptr ? held->machine : nullptr;
}

/* clientNameOf - the client a filter candidate stands for, or null for another kind */
const char* clientNameOf(void* item) {
    if (ObjCheckType(item, NMGR_MACHINE_DETAILS_MAGIC)) {
        StnzT* stanza = static_cast<NmgrMachineDetailsO*>(item)->stanza;
        return stanza != nullptr ? stanza->title : nullptr;
    }
    if (ObjCheckType(item, OBJ_STRING_MAGIC))
        return ObjGetString(item);
    if (ObjCheckType(item, GUI_TREE_DATA_MAGIC))
        return static_cast<GuiTreeDataO*>(item)->view.text;
    return nullptr;
}

/* userOfCookie - the user a cookie names (one reference), or null */
AudUserO* userOfCookie(void* cookie) {
    AudUserO* user = nullptr;
    if (cookie == nullptr || !AudUserFromCookie(&user, cookie))
        return nullptr;
    return user;
}

/* ---- GUI helpers ---- */

/* sendTree - PLUGIN_UPDATE_TREE {action, tree, the counter when asked} as the reply */
void sendTree(MsgMessageO* message, int32_t action, TreeO* tree, bool withCounter) {
    ScopedObject<PluginUpdateTreeO> update(
        make<PluginUpdateTreeO>(PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT));
    if (update.p == nullptr)
        return;
    update.p->action = action;
    if (tree != nullptr && ObjIncRefCount(tree))
        update.p->tree = tree;
    if (withCounter)
        update.p->node = ObjIntegerNew(gChangeCounter);
    MsgSendReply(message, PLUGIN_UPDATE_TREE_MSG, update.p);
}

GuiTreeDataO* treeData(int32_t type, const char* name, int32_t state) {
    auto* data = make<GuiTreeDataO>(GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT);
    if (data == nullptr)
        return nullptr;
    data->view.value = type;
    data->view.text = copy(name);
    data->server = copy(SysLocalMachineName());
    data->integer = state;
    return data;
}

GuiTreeDataO* groupNode(AudClientGroupO* group) {
    GuiTreeDataO* data =
        treeData(kGroupNodeType, group->name, group->allClients ? kStateAllClients : kStateListed);
    if (data != nullptr)
        data->object2 = ObjIntegerNew(group->gid);
    return data;
}

GuiTreeDataO* clientNode(const char* name) {
    return treeData(VAppExists(name) ? kVirtualClientNodeType : kClientNodeType, name, kStateListed);
}

GuiTreeDataO* selectedNode(AudDoActionO* action) {
    return ObjCheckType(action->node, GUI_TREE_DATA_MAGIC) ? static_cast<GuiTreeDataO*>(action->node)
                                                           : nullptr;
}

/* selectedGroup - the group whose GID is the selected node's user data, or null */
AudClientGroupO* selectedGroup(AudDoActionO* action) {
    GuiTreeDataO* node = selectedNode(action);
    if (node == nullptr || !ObjCheckType(node->object2, OBJ_INTEGER_MAGIC))
        return nullptr;
    return AudFindClientGroup(ObjGetInteger(node->object2));
}

/* treeOfSelected - a new tree whose only root is the selected node (open as asked) */
TreeO* treeOfSelected(AudDoActionO* action, int32_t open) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeDataO* node = selectedNode(action);
    if (tree != nullptr && node != nullptr) {
        TreeNodeO* root = TreeAddRootItem(node, tree);
        if (root != nullptr)
            root->open = open;
    }
    return tree;
}

/* permitted - the requester holds CLIENTGROUP_ADMIN; otherwise the refusal is sent */
bool permitted(MsgMessageO* message, int32_t textId) {
    if (AudCheckPrivilege(message, kAdminPrivilege))
        return true;
    ModuleTrace(2, 0, TRACE_NORMAL, "Requester lacks %s", kAdminPrivilege);
    PlgSendErrorReply(message, LocaleGetStaticString(kPermissionText, textId));
    return false;
}

/* selectedEntries - the texts of the selected entries of a returned list box */
std::vector<std::string> selectedEntries(PluginScreenCallbackO* callback, int32_t tag) {
    std::vector<std::string> out;
    TreeNodeO* box = PlgGetScreenTreeNodeFromUserTag(callback->tree, tag);
    if (box == nullptr)
        return out;
    for (TreeNodeO* entry = box->firstChild; entry != nullptr; entry = entry->next) {
        auto* item = static_cast<ScreenItemO*>(entry->object);
        if (!ObjCheckType(item, SCREEN_ITEM_MAGIC) || item->type != PLG_ITEM_LIST_ITEM ||
            !ObjCheckType(item->typePart, LIST_ITEM_MAGIC))
            continue;
        auto* part = static_cast<ListItemO*>(item->typePart);
        if (part->selected && part->text != nullptr)
            out.emplace_back(part->text);
    }
    return out;
}

/* ---- Screen routines: 1, the screen is finished ---- */

int32_t renameCallback(MsgMessageO* message, AudScreenCallbackO* record) {
    PluginScreenCallbackO* callback = callbackOf(message);
    AudDoActionO* action = actionOf(record);
    if (callback == nullptr) {
        ModuleTrace(4, 0, TRACE_NORMAL, "Got malformed rename screen callback message");
        closeScreen(message);
        return 1;
    }
    AudClientGroupO* group = action != nullptr ? selectedGroup(action) : nullptr;
    char* text = nullptr;
    if (pressedTag(callback) != kRenameOk || group == nullptr ||
        !PlgGetStringByUserTag(&text, callback, kRenameName) || text[0] == '\0') {
        if (text != nullptr)
            MemFree(&text);
        closeScreen(message);
        return 1;
    }
    PoolString name(text);
    char* error = nullptr;
    int32_t renamed = AudRenameClientGroup(group->gid, name.p, &error);
    PoolString errorText(error);
    if (renamed != 1) {
        PlgSendErrorReply(message, errorText.p != nullptr ? errorText.p : kNoGroupText);
        return 1;
    }
    MsgSendReply(message, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
    GuiTreeDataO* node = selectedNode(action);
    MemFree(&node->view.text);
    node->view.text = copy(name.p);
    gChangeCounter++;
    ScopedObject<TreeO> tree(treeOfSelected(action, 0));
    sendTree(message, kTreeUpdateNode, tree.p, true);
    return 1;
}

int32_t addClientsCallback(MsgMessageO* message, AudScreenCallbackO* record) {
    PluginScreenCallbackO* callback = callbackOf(message);
    AudDoActionO* action = actionOf(record);
    if (callback == nullptr) {
        ModuleTrace(5, 0, TRACE_NORMAL, "Got malformed add clients screen callback message");
        closeScreen(message);
        return 1;
    }
    AudClientGroupO* group = action != nullptr ? selectedGroup(action) : nullptr;
    if (pressedTag(callback) != kAddOk || group == nullptr) {
        closeScreen(message);
        return 1;
    }
    for (const std::string& client : selectedEntries(callback, kAddList))
        if (!addMember(group, client.c_str()))
            ModuleTrace(6, 0, TRACE_NORMAL, "'%s' is a member of '%s' already", client.c_str(),
                        hv::orNull(group->name));
    int32_t all = 0;
    if (PlgGetBooleanByUserTag(&all, callback, kAddAll))
        group->allClients = all ? 1 : 0;
    AudSaveClientGroups();
    MsgSendReply(message, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
    GuiTreeDataO* node = selectedNode(action);
    node->integer = group->allClients ? kStateAllClients : kStateListed;
    gChangeCounter++;
    ScopedObject<TreeO> tree(treeOfSelected(action, 0));
    auto* context = static_cast<ActionAndMsgCookieO*>(record->request);
    MsgMessageO* request = ObjCheckType(context, ACTION_AND_MSG_COOKIE_MAGIC) &&
                                   ObjCheckType(context->message, MSG_MESSAGE_MAGIC)
                               ? static_cast<MsgMessageO*>(context->message)
                               : message;
    sendTree(request, kTreeReplaceBranch, tree.p, true);
    return 1;
}

int32_t removeClientsCallback(MsgMessageO* message, AudScreenCallbackO* record) {
    PluginScreenCallbackO* callback = callbackOf(message);
    AudDoActionO* action = actionOf(record);
    if (callback == nullptr) {
        ModuleTrace(7, 0, TRACE_NORMAL, "Got malformed remove clients screen callback message");
    } else if (AudClientGroupO* group = action != nullptr ? selectedGroup(action) : nullptr;
               group != nullptr && pressedTag(callback) == kRemoveOk) {
        for (const std::string& client : selectedEntries(callback, kRemoveList))
            removeMember(group, client.c_str());
        AudSaveClientGroups();
    }
    closeScreen(message);
    return 1;
}

int32_t descriptionCallback(MsgMessageO* message, AudScreenCallbackO* record) {
    PluginScreenCallbackO* callback = callbackOf(message);
    AudDoActionO* action = actionOf(record);
    if (callback == nullptr) {
        ModuleTrace(8, 0, TRACE_NORMAL, "Got malformed description screen callback message");
    } else if (AudClientGroupO* group = action != nullptr ? selectedGroup(action) : nullptr;
               group != nullptr && pressedTag(callback) == kDescriptionOk) {
        char* text = nullptr;
        if (PlgGetStringByUserTag(&text, callback, kDescriptionText)) {
            if (group->description != nullptr)
                MemFree(&group->description);
            group->description = text;
        }
        AudSaveClientGroups();
    }
    closeScreen(message);
    return 1;
}

} // namespace

extern "C" {

/* ===== The store ===== */

/* AudGetClientGroupsFileName - clientgroups.bin in the database directory */
char* AudGetClientGroupsFileName(void) {
    std::string path = dbFile(kGroupsFile);
    return path.empty() ? nullptr : copy(path.c_str());
}

ListO* AudClientGroupList(void) {
    return gGroups;
}

int32_t AudClientGroupsChangeCounter(void) {
    return gChangeCounter;
}

/* AudFindClientGroup - the first group with the GID */
AudClientGroupO* AudFindClientGroup(int32_t gid) {
    AudClientGroupO* found = nullptr;
    forEachGroup([&](AudClientGroupO* group) {
        if (found == nullptr && group->gid == gid)
            found = group;
    });
    return found;
}

/* AudSaveClientGroups - the whole list, the highest GID as its cookie */
int32_t AudSaveClientGroups(void) {
    if (gGroups == nullptr)
        return 0;
    ObjRelease(&gGroups->cookie);
    gGroups->cookie = ObjIntegerNew(gHighestGid);
    PoolString path(AudGetClientGroupsFileName());
    int32_t saved = AudWriteStoreFile(path.p, gGroups);
    if (!saved)
        ModuleTrace(9, 0, TRACE_ALWAYS, "Failed to write group list to '%s'", hv::orNull(path.p));
    return saved;
}

/* AudLoadClientGroups - clientgroups.bin, or a new one holding the built-in group */
int32_t AudLoadClientGroups(void) {
    AudUnloadClientGroups();
    PoolString path(AudGetClientGroupsFileName());
    void* read = nullptr;
    int32_t result = path.p != nullptr && ObjReconstructFromFile(&read, path.p) ? 1 : 0;
    auto* list = static_cast<ListO*>(read);
    if (!ObjCheckType(list, LIST_MAGIC) || list->count == 0) {
        /* A file that exists but does not read is kept aside, not overwritten. */
        if (!ObjCheckType(list, LIST_MAGIC) && path.p != nullptr && FileExists(path.p) == 1) {
            std::string aside = std::string(path.p) + kUnreadableSuffix;
            if (rename(path.p, aside.c_str()) == 0)
                ModuleTrace(10, 0, TRACE_ALWAYS, "Unreadable client groups kept as '%s'", aside.c_str());
        }
        ObjRelease(&read);
        ModuleTrace(11, 0, TRACE_ALWAYS, "Creating new client groups - none currently found");
        gGroups = ListNewFromPool(AUD_CLIENTGROUP_MAGIC, MemGetDefaultPoolId());
        if (gGroups == nullptr)
            return 0;
        gHighestGid = 0;
        AudClientGroupO* builtIn = newGroup("default", LocaleGetString("Default Client Group", 2), 0, 1);
        if (builtIn == nullptr || !ListAddLastItem(gGroups, builtIn)) {
            ObjRelease(&builtIn);
            return 0;
        }
        ObjRelease(&builtIn);
        result = AudSaveClientGroups();
    } else {
        gGroups = list;
    }
    gHighestGid = ObjCheckType(gGroups->cookie, OBJ_INTEGER_MAGIC) ? ObjGetInteger(gGroups->cookie) : 0;
    /* A GID already in the list is never given again, whatever the cookie says. */
    forEachGroup([](AudClientGroupO* group) {
        if (group->gid > gHighestGid)
            gHighestGid = group->gid;
    });
    ModuleTrace(12, 0, TRACE_NORMAL, "Loaded '%ld' client groups, highest GID '%ld'", long(gGroups->count),
                long(gHighestGid));
    return result;
}

/* AudUnloadClientGroups - releases the list */
void AudUnloadClientGroups(void) {
    ObjRelease(&gGroups);
    gHighestGid = 0;
}

/* AudAddClientGroup - a new group of the request's name, or of a made-up one */
int32_t AudAddClientGroup(void* object, char** errorText) {
    if (errorText != nullptr)
        *errorText = nullptr;
    auto fail = [errorText](const char* text, int32_t id) {
        if (errorText != nullptr)
            *errorText = LocaleGetString(text, id);
        return 0;
    };
    if (!ObjCheckType(object, AUD_ADD_CLIENTGROUP_REQUEST_MAGIC))
        return fail("Got invalid add client group object", 7);
    if (gGroups == nullptr)
        return fail("Failed to write group list to disk", 5);
    auto* request = static_cast<AudAddClientGroupRequestO*>(object);
    std::string name;
    if (request->name != nullptr) {
        name = request->name;
    } else {
        std::string base = LocaleGetStaticString("New Client Group", 8);
        name = base;
        for (long n = 2; findByName(name.c_str()) != nullptr; n++) {
            char made[1100];
            snprintf(made, sizeof made, "%s [%ld]", base.c_str(), n);
            name = made;
        }
    }
    if (findByName(name.c_str()) != nullptr)
        return fail("A client group with this name already exists", 6);
    AudClientGroupO* group =
        newGroup(name.c_str(), LocaleGetString("New Client Group", 4), gHighestGid + 1, 0);
    if (group == nullptr || !ListAddLastItem(gGroups, group)) {
        ObjRelease(&group);
        return fail("Failed to write group list to disk", 5);
    }
    gHighestGid = group->gid;
    ModuleTrace(13, 0, TRACE_NORMAL, "Added client group '%s' with GID '%ld'", name.c_str(),
                long(group->gid));
    ObjRelease(&group);
    gChangeCounter++;
    if (!AudSaveClientGroups())
        return fail("Failed to write group list to disk", 5);
    return 1;
}

/* AudRenameClientGroup - the group of the GID under a name no other group bears */
int32_t AudRenameClientGroup(int32_t gid, const char* name, char** errorText) {
    if (errorText != nullptr)
        *errorText = nullptr;
    AudClientGroupO* group = AudFindClientGroup(gid);
    if (group == nullptr || name == nullptr)
        return 0;
    AudClientGroupO* holder = findByName(name);
    if (holder != nullptr && holder != group) {
        ModuleTrace(14, 0, TRACE_NORMAL, "Refusing to rename group '%ld' to '%s': the name is taken",
                    long(gid), name);
        if (errorText != nullptr)
            *errorText = LocaleGetString("A client group with this name already exists", 6);
        return -1;
    }
    if (group->name != nullptr)
        MemFree(&group->name);
    group->name = copy(name);
    gChangeCounter++;
    AudSaveClientGroups();
    return 1;
}

/* AudClientGroupsSetBackupState - clientgroups.bin in a backup or restore */
int32_t AudClientGroupsSetBackupState(int32_t state) {
    std::string file = dbFile(kGroupsFile);
    std::string copyPath = dbFile(kGroupsCopy);
    int32_t result = AudBackupStateForFile(state, file.c_str(), copyPath.c_str());
    if (result && state == 2) {
        ModuleTrace(15, 0, TRACE_NORMAL, "Reload client groups from restored file");
        AudUnloadClientGroups();
        result = AudLoadClientGroups();
    }
    return result;
}

/* AudClientRemoved - a client that left the domain taken out of every group */
void AudClientRemoved(void* object) {
    if (!ObjCheckType(object, AUD_EVENT_RAISED_MAGIC))
        return;
    auto* event = static_cast<AudEventRaisedO*>(object);
    void* found = nullptr;
    if (!ObjCheckType(event->objects, LIST_MAGIC) ||
        !ListGetExtensionItem(&found, static_cast<ListO*>(event->objects), CORE_CLIENT_EVENT_DETAILS_MAGIC) ||
        found == nullptr) {
        ModuleTrace(16, 0, TRACE_NORMAL, "Failed to get event details");
        return;
    }
    ScopedObject<CoreClientEventDetailsO> details(static_cast<CoreClientEventDetailsO*>(found));
    if (details.p->client == nullptr) {
        ModuleTrace(17, 0, TRACE_NORMAL, "Failed to get event details");
        return;
    }
    int removed = 0;
    forEachGroup([&](AudClientGroupO* group) { removed += removeMember(group, details.p->client); });
    ModuleTrace(18, 0, TRACE_NORMAL, "Client '%s' removed from the client groups (%ld entries)",
                details.p->client, long(removed));
    AudSaveClientGroups();
}

/* ===== The access rule ===== */

/* AudUserHasClientAccess - one of the user's groups includes the client */
int32_t AudUserHasClientAccess(AudUserO* user, const char* client) {
    if (!ObjCheckType(user, AUD_USER_MAGIC) || client == nullptr)
        return 0;
    for (AudClientGroupO* group : userGroups(user, "Group '%ld' doesn't exist anymore"))
        if (includes(group, client))
            return 1;
    return 0;
}

/* CheckLocalAccess - the client is the machine the cookie's logon came from */
int32_t CheckLocalAccess(void* cookie, const char* client) {
    return same(client, logonMachine(cookie)) ? 1 : 0;
}

/* AudGetAllowedClients - all clients, or the list of those the user may use */
int32_t AudGetAllowedClients(AudUserO* user, void* cookie, int32_t* allClients, ListO** clients) {
    if (allClients != nullptr)
        *allClients = 0;
    if (clients != nullptr)
        *clients = nullptr;
    ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    auto add = [list](const char* name) {
        ObjStringO* text = ObjStringNew(name);
        ListAddLastItem(list, text);
        ObjRelease(&text);
    };
    if (ObjCheckType(user, AUD_USER_MAGIC) && user->localAccessOnly) {
        const char* machine = logonMachine(cookie);
        if (machine != nullptr && AudUserHasClientAccess(user, machine))
            add(machine);
    } else if (ObjCheckType(user, AUD_USER_MAGIC)) {
        std::unordered_set<std::string> seen;
        for (AudClientGroupO* group : userGroups(user, "Failed to find group with GID = '%ld'")) {
            if (group->allClients) {
                ObjRelease(&list);
                if (allClients != nullptr)
                    *allClients = 1;
                return 1;
            }
            if (group->members != nullptr)
                for (ListNodeO* node = group->members->first; node != nullptr; node = node->next)
                    if (const char* name = memberName(node);
                        name != nullptr && seen.insert(folded(name)).second)
                        add(name);
        }
    }
    if (clients != nullptr)
        *clients = list;
    else
        ObjRelease(&list);
    return 1;
}

/* AudFilterClientItems - the candidates the user may see, the very objects in order */
int32_t AudFilterClientItems(AudUserO* user, void* cookie, ListO* candidates, ListO** kept) {
    if (kept == nullptr)
        return 0;
    *kept = ListNewFromPool(0, MemGetDefaultPoolId());
    if (*kept == nullptr)
        return 0;
    if (!ObjCheckType(user, AUD_USER_MAGIC) || !ObjCheckType(candidates, LIST_MAGIC))
        return 1;
    std::vector<std::pair<void*, std::string>> named;
    std::unordered_map<std::string, bool> wanted;
    for (ListNodeO* node = candidates->first; node != nullptr; node = node->next)
        if (const char* name = clientNameOf(node->item)) {
            named.emplace_back(node->item, folded(name));
            wanted.emplace(named.back().second, false);
        }
    bool all = grantedNames(user, wanted);
    const std::string machine = user->localAccessOnly ? folded(logonMachine(cookie)) : std::string();
    const bool local = user->localAccessOnly && logonMachine(cookie) != nullptr;
    for (const auto& [item, name] : named) {
        if (!all && !wanted[name])
            continue;
        if (user->localAccessOnly && (!local || name != machine))
            continue;
        ListAddLastItem(*kept, item);
    }
    return 1;
}

/* ===== Requests ===== */

/* AudAddClientGroupHandler - AUD_ADD_CLIENTGROUP_REQUEST_MSG (4017) */
int32_t AudAddClientGroupHandler(MsgMessageO* message, void*) {
    ScopedObject<AudAddClientGroupResponseO> response(make<AudAddClientGroupResponseO>(
        AUD_ADD_CLIENTGROUP_RESPONSE_MAGIC, AUD_ADD_CLIENTGROUP_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    if (!AudCheckPrivilege(message, kAdminPrivilege))
        response.p->error = LocaleGetString(kPermissionText, 3);
    else if (ObjCheckType(message->body, AUD_ADD_CLIENTGROUP_REQUEST_MAGIC))
        response.p->success = AudAddClientGroup(message->body, &response.p->error);
    else
        ModuleTrace(19, 0, TRACE_NORMAL, "Malformed add client group request");
    MsgSendReply(message, AUD_ADD_CLIENTGROUP_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudGetClientGroupListHandler - AUD_GET_CLIENTGROUP_LIST_REQUEST_MSG (4019) */
int32_t AudGetClientGroupListHandler(MsgMessageO* message, void*) {
    ScopedObject<AudGetClientGroupListResponseO> response(make<AudGetClientGroupListResponseO>(
        AUD_GET_CLIENTGROUP_LIST_RESPONSE_MAGIC, AUD_GET_CLIENTGROUP_LIST_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    response.p->success = 1;
    response.p->groups = ListNewFromPool(AUD_CLIENTGROUP_MEMBERSHIP_MAGIC, MemGetDefaultPoolId());
    forEachGroup([&](AudClientGroupO* group) {
        auto* entry = make<AudClientGroupMembershipO>(AUD_CLIENTGROUP_MEMBERSHIP_MAGIC,
                                                      AUD_CLIENTGROUP_MEMBERSHIP_FORMAT);
        if (entry == nullptr)
            return;
        entry->name = copy(group->name);
        entry->gid = group->gid;
        ListAddLastItem(response.p->groups, entry);
        ObjRelease(&entry);
    });
    MsgSendReply(message, AUD_GET_CLIENTGROUP_LIST_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudFilterClientsHandler - AUD_FILTER_CLIENTS_REQUEST_MSG (4031), this machine only */
int32_t AudFilterClientsHandler(MsgMessageO* message, void*) {
    if (!MsgIsFromLocalMachine(message)) {
        ModuleTrace(20, 0, TRACE_ALWAYS, "Will not handle FILTER_CLIENTS request from remote source");
        return eMsgWaitResultHandled;
    }
    ScopedObject<AudFilterClientsResponseO> response(make<AudFilterClientsResponseO>(
        AUD_FILTER_CLIENTS_RESPONSE_MAGIC, AUD_FILTER_CLIENTS_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    auto* request = static_cast<AudFilterClientsRequestO*>(message->body);
    if (ObjCheckType(request, AUD_FILTER_CLIENTS_REQUEST_MAGIC)) {
        ScopedObject<void> cookie;
        if (request->cookie != nullptr && ObjIncRefCount(request->cookie))
            cookie.p = request->cookie;
        else
            AudGetChannelCookie(cookie.out(), message);
        ScopedObject<AudUserO> user(userOfCookie(cookie.p));
        if (user.p == nullptr) {
            response.p->error = LocaleGetString("Unauthorised filter clients request", 33);
        } else {
            response.p->success = AudFilterClientItems(user.p, cookie.p, request->items, &response.p->kept);
        }
    } else {
        ModuleTrace(21, 0, TRACE_NORMAL, "Malformed filter clients request");
    }
    MsgSendReply(message, AUD_FILTER_CLIENTS_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudAllowedClientsHandler - AUD_ALLOWED_CLIENTS_REQUEST_MSG (4033), this machine only */
int32_t AudAllowedClientsHandler(MsgMessageO* message, void*) {
    if (!MsgIsFromLocalMachine(message)) {
        ModuleTrace(22, 0, TRACE_ALWAYS, "Will not accept ALLOWED_CLIENTS from remote source");
        return eMsgWaitResultHandled;
    }
    ScopedObject<AudAllowedClientsResponseO> response(make<AudAllowedClientsResponseO>(
        AUD_ALLOWED_CLIENTS_RESPONSE_MAGIC, AUD_ALLOWED_CLIENTS_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    auto* request = static_cast<AudAllowedClientsRequestO*>(message->body);
    void* cookie = ObjCheckType(request, AUD_ALLOWED_CLIENTS_REQUEST_MAGIC) ? request->cookie : nullptr;
    ScopedObject<AudUserO> user(userOfCookie(cookie));
    if (user.p == nullptr)
        response.p->error = LocaleGetString("Unauthorised allowed clients request", 34);
    else
        response.p->success =
            AudGetAllowedClients(user.p, cookie, &response.p->allClients, &response.p->clients);
    MsgSendReply(message, AUD_ALLOWED_CLIENTS_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudPutClientsInGroupsHandler - AUD_PUT_CLIENTS_IN_GROUPS_REQUEST_MSG (4088), this machine only */
int32_t AudPutClientsInGroupsHandler(MsgMessageO* message, void*) {
    if (!MsgIsFromLocalMachine(message)) {
        ModuleTrace(23, 0, TRACE_ALWAYS, "Can not accept this message from a remote source");
        return eMsgWaitResultHandled;
    }
    ScopedObject<AudPutClientsInGroupsResponseO> response(make<AudPutClientsInGroupsResponseO>(
        AUD_PUT_CLIENTS_IN_GROUPS_RESPONSE_MAGIC, AUD_PUT_CLIENTS_IN_GROUPS_RESPONSE_FORMAT));
    if (response.p == nullptr)
        return eMsgWaitResultHandled;
    auto* request = static_cast<AudPutClientsInGroupsRequestO*>(message->body);
    ListO* clients =
        ObjCheckType(request, AUD_PUT_CLIENTS_IN_GROUPS_REQUEST_MAGIC) ? request->clients : nullptr;
    if (!ObjCheckType(clients, LIST_MAGIC) || clients->count == 0) {
        ModuleTrace(24, 0, TRACE_NORMAL, "No client list supplied!");
        MsgSendReply(message, AUD_PUT_CLIENTS_IN_GROUPS_RESPONSE_MSG, response.p);
        return eMsgWaitResultHandled;
    }
    response.p->success = 1;
    ScopedObject<AudUserO> user(userOfCookie(request->cookie));
    if (user.p != nullptr) {
        std::vector<AudClientGroupO*> groups = userGroups(user.p, "Group '%ld' doesn't exist anymore");
        response.p->memberships = ListNewFromPool(AUD_CLIENT_MEMBERSHIPS_MAGIC, MemGetDefaultPoolId());
        for (ListNodeO* node = clients->first; node != nullptr; node = node->next) {
            const char* client = memberName(node);
            if (client == nullptr)
                continue;
            auto* entry =
                make<AudClientMembershipsO>(AUD_CLIENT_MEMBERSHIPS_MAGIC, AUD_CLIENT_MEMBERSHIPS_FORMAT);
            if (entry == nullptr)
                continue;
            entry->client = copy(client);
            entry->groups = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
            for (AudClientGroupO* group : groups)
                if (includes(group, client)) {
                    ObjStringO* name = ObjStringNew(group->name != nullptr ? group->name : "");
                    ListAddLastItem(entry->groups, name);
                    ObjRelease(&name);
                }
            ListAddLastItem(response.p->memberships, entry);
            ObjRelease(&entry);
        }
    }
    MsgSendReply(message, AUD_PUT_CLIENTS_IN_GROUPS_RESPONSE_MSG, response.p);
    return eMsgWaitResultHandled;
}

/* AudAssignClientToGroupsHandler - AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST_MSG (4096), no reply */
int32_t AudAssignClientToGroupsHandler(MsgMessageO* message, void*) {
    if (!MsgIsFromLocalMachine(message)) {
        ModuleTrace(25, 0, TRACE_ALWAYS, "Can not accept this message from a remote source");
        return eMsgWaitResultHandled;
    }
    auto* request = static_cast<AudAssignClientToGroupsRequestO*>(message->body);
    if (!ObjCheckType(request, AUD_ASSIGN_CLIENT_TO_GROUPS_REQUEST_MAGIC) || request->client == nullptr ||
        request->client[0] == '\0') {
        ModuleTrace(26, 0, TRACE_NORMAL, "Got munged request");
        return eMsgWaitResultHandled;
    }
    if (ObjCheckType(request->gids, LIST_MAGIC))
        for (ListNodeO* node = request->gids->first; node != nullptr; node = node->next) {
            AudClientGroupO* group = ObjCheckType(node->item, OBJ_INTEGER_MAGIC)
                                         ? AudFindClientGroup(ObjGetInteger(node->item))
                                         : nullptr;
            if (group == nullptr) {
                ModuleTrace(27, 0, TRACE_NORMAL, "Failed to find group");
                continue;
            }
            addMember(group, request->client);
        }
    AudSaveClientGroups();
    return eMsgWaitResultHandled;
}

/* ===== GUI actions ===== */

/* AudListClientGroupsAction - 5: the groups, unless the GUI's list is current */
void AudListClientGroupsAction(AudDoActionO* action, MsgMessageO* message) {
    if (action->path != nullptr) {
        ModuleTrace(28, 0, TRACE_NORMAL, "Badly formed LIST_CLIENTGROUPS request");
        return;
    }
    int32_t seen = ObjCheckType(action->cookie, OBJ_INTEGER_MAGIC) ? ObjGetInteger(action->cookie) : -1;
    if (seen == gChangeCounter || !AudCheckPrivilege(message, kAdminPrivilege)) {
        sendTree(message, kTreeNothing, nullptr, true);
        return;
    }
    ScopedObject<TreeO> tree(TreeNewFromPool(MemGetDefaultPoolId()));
    if (tree.p == nullptr)
        return;
    forEachGroup([&](AudClientGroupO* group) {
        void* node = groupNode(group);
        if (node != nullptr && tree.p->last == nullptr)
            TreePushRootItem(&node, tree.p);
        else if (node != nullptr)
            TreePushItem(&node, tree.p->last, TREE_AFTER);
        ObjRelease(&node);
    });
    sendTree(message, kTreeReplaceBranch, tree.p, true);
}

/* AudRenameClientGroupAction - 6: the rename screen */
void AudRenameClientGroupAction(AudDoActionO* action, MsgMessageO* message) {
    if (!permitted(message, 13))
        return;
    AudClientGroupO* group = selectedGroup(action);
    if (group == nullptr) {
        PlgSendErrorReply(message, kNoGroupText);
        return;
    }
    ScopedObject<PlgScreenO> screen(newScreen("Rename client group", 9));
    if (screen.p == nullptr)
        return;
    int32_t layout = -1;
    PlgCreateRowColMgr(screen.p, &layout, 0, 2, 1);
    label(screen.p, layout, LocaleGetStaticString("New name for group:", 10));
    int32_t edit = -1;
    if (PlgCreateEditBox(screen.p, &edit, layout, 63, 32, 1, group->name))
        PlgAddUserTag(screen.p, edit, kRenameName);
    buttonRow(screen.p, layout, "OK", 11, kRenameOk, "Cancel", 12);
    openScreen(message, screen.p, renameCallback, action);
}

/* AudRemoveClientGroupAction - 7: the group of the selected node taken out */
void AudRemoveClientGroupAction(AudDoActionO* action, MsgMessageO* message) {
    if (!permitted(message, 14))
        return;
    AudClientGroupO* group = selectedGroup(action);
    if (group == nullptr) {
        ScopedObject<TreeO> tree(treeOfSelected(action, 0));
        sendTree(message, kTreeReplaceBranch, tree.p, false);
        return;
    }
    ListNodeO* node = nullptr;
    if (ListFindNode(&node, gGroups, group) && node != nullptr)
        ListRemoveItem(node);
    gChangeCounter++;
    AudSaveClientGroups();
    ScopedObject<TreeO> empty(TreeNewFromPool(MemGetDefaultPoolId()));
    sendTree(message, kTreeReplaceBranch, empty.p, false);
}

/* AudAddClientsToGroupAction - 8: the add-clients screen, offering clients not yet members */
void AudAddClientsToGroupAction(AudDoActionO* action, MsgMessageO* message) {
    if (!permitted(message, 20))
        return;
    AudClientGroupO* group = selectedGroup(action);
    if (group == nullptr) {
        PlgSendErrorReply(message, kNoGroupText);
        return;
    }
    ScopedObject<PlgScreenO> screen(newScreen("Add clients to group", 15));
    ScopedObject<ActionAndMsgCookieO> context(
        make<ActionAndMsgCookieO>(ACTION_AND_MSG_COOKIE_MAGIC, ACTION_AND_MSG_COOKIE_FORMAT));
    if (screen.p == nullptr || context.p == nullptr)
        return;
    /* One column holds the items in order, the buttons go below it. */
    int32_t column = -1;
    PlgCreateRowColMgr(screen.p, &column, 0, 3, 1);
    label(screen.p, column, LocaleGetStaticString("Select clients to add:", 18));
    int32_t box = -1;
    if (PlgCreateListBox(screen.p, &box, column, 1)) {
        PlgAddUserTag(screen.p, box, kAddList);
        ScopedObject<ListO> clients;
        CfgGetClientList(clients.out());
        if (ObjCheckType(clients.p, LIST_MAGIC))
            for (ListNodeO* node = clients.p->first; node != nullptr; node = node->next) {
                const char* client = memberName(node);
                int32_t entry = -1;
                if (client != nullptr && !hasMember(group, client))
                    PlgCreateListItem(screen.p, &entry, box, client, 0);
            }
    }
    int32_t all = -1;
    if (PlgCreateSelectionItem(screen.p, &all, column,
                               LocaleGetStaticString("Group includes ALL clients", 19), group->allClients))
        PlgAddUserTag(screen.p, all, kAddAll);
    buttonRow(screen.p, column, "OK", 16, kAddOk, "Cancel", 17);
    ObjIncRefCount(action);
    context.p->action = action;
    ObjIncRefCount(message);
    context.p->message = message;
    openScreen(message, screen.p, addClientsCallback, context.p);
}

/* AudRemoveClientsFromGroupAction - 9: the remove-clients screen */
void AudRemoveClientsFromGroupAction(AudDoActionO* action, MsgMessageO* message) {
    if (!permitted(message, 26))
        return;
    AudClientGroupO* group = selectedGroup(action);
    if (group == nullptr) {
        PlgSendErrorReply(message, kNoGroupText);
        return;
    }
    ScopedObject<PlgScreenO> screen(newScreen("Remove clients from group", 22));
    if (screen.p == nullptr)
        return;
    int32_t column = -1;
    PlgCreateRowColMgr(screen.p, &column, 0, 2, 1);
    label(screen.p, column, LocaleGetStaticString("Select clients to remove:", 25));
    int32_t box = -1;
    if (PlgCreateListBox(screen.p, &box, column, 1)) {
        PlgAddUserTag(screen.p, box, kRemoveList);
        if (group->members != nullptr)
            for (ListNodeO* node = group->members->first; node != nullptr; node = node->next) {
                int32_t entry = -1;
                if (const char* client = memberName(node))
                    PlgCreateListItem(screen.p, &entry, box, client, 0);
            }
    }
    buttonRow(screen.p, column, "OK", 23, kRemoveOk, "Cancel", 24);
    openScreen(message, screen.p, removeClientsCallback, action);
}

/* AudOpenClientGroupAction - 10: the group with its members below it */
void AudOpenClientGroupAction(AudDoActionO* action, MsgMessageO* message) {
    if (!permitted(message, 21))
        return;
    AudClientGroupO* group = selectedGroup(action);
    if (group == nullptr) {
        PlgSendErrorReply(message, kNoGroupText);
        return;
    }
    ScopedObject<TreeO> tree(treeOfSelected(action, 1));
    TreeNodeO* root = tree.p != nullptr ? tree.p->first : nullptr;
    if (root != nullptr && group->members != nullptr)
        for (ListNodeO* node = group->members->first; node != nullptr; node = node->next) {
            const char* client = memberName(node);
            void* child = client != nullptr ? clientNode(client) : nullptr;
            if (child != nullptr)
                TreePushItem(&child, root, TREE_LAST_CHILD);
            ObjRelease(&child);
        }
    gChangeCounter++;
    sendTree(message, kTreeReplaceBranch, tree.p, true);
}

/* AudCloseClientGroupAction - 11: the group's node alone, closed */
void AudCloseClientGroupAction(AudDoActionO* action, MsgMessageO* message) {
    ScopedObject<TreeO> tree(treeOfSelected(action, 0));
    gChangeCounter++;
    sendTree(message, kTreeReplaceBranch, tree.p, true);
}

/* AudRemoveClientFromGroupAction - 12: the selected client out of its parent group */
void AudRemoveClientFromGroupAction(AudDoActionO* action, MsgMessageO* message) {
    if (!permitted(message, 27))
        return;
    auto* path = static_cast<ListO*>(action->path);
    const char* parent = nullptr;
    if (ObjCheckType(path, LIST_MAGIC) && path->last != nullptr &&
        ObjCheckType(path->last->item, PATH_COMPONENT_MAGIC))
        parent = static_cast<PathComponentO*>(path->last->item)->name;
    AudClientGroupO* group = parent != nullptr ? findByName(parent) : nullptr;
    if (group == nullptr) {
        PlgSendErrorReply(message, kNoParentText);
        return;
    }
    GuiTreeDataO* node = selectedNode(action);
    if (node == nullptr || removeMember(group, node->view.text) == 0) {
        ScopedObject<TreeO> tree(treeOfSelected(action, 0));
        sendTree(message, kTreeReplaceBranch, tree.p, false);
        return;
    }
    gChangeCounter++;
    AudSaveClientGroups();
    ScopedObject<TreeO> empty(TreeNewFromPool(MemGetDefaultPoolId()));
    sendTree(message, kTreeReplaceBranch, empty.p, false);
}

/* AudSetClientGroupDescriptionAction - 13: the description screen */
void AudSetClientGroupDescriptionAction(AudDoActionO* action, MsgMessageO* message) {
    if (!permitted(message, 32))
        return;
    AudClientGroupO* group = selectedGroup(action);
    if (group == nullptr) {
        PlgSendErrorReply(message, kNoGroupText);
        return;
    }
    ScopedObject<PlgScreenO> screen(newScreen("Set group description", 28));
    if (screen.p == nullptr)
        return;
    int32_t column = -1;
    PlgCreateRowColMgr(screen.p, &column, 0, 3, 1);
    label(screen.p, column, LocaleGetStaticString("Group Description:", 31));
    int32_t edit = -1;
    if (PlgCreateEditBox(screen.p, &edit, column, 1024, 32, 8, group->description))
        PlgAddUserTag(screen.p, edit, kDescriptionText);
    label(screen.p, column, "");
    buttonRow(screen.p, column, "OK", 29, kDescriptionOk, "Cancel", 30);
    openScreen(message, screen.p, descriptionCallback, action);
}

} /* extern "C" */
