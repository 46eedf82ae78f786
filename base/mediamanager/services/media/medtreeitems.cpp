/*
 * medtreeitems - opening and refreshing the items of the media tree (actions 55 to 58).
 * See medtreeitems.h.
 */
#include "medtreeitems.h"

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/objwrappers.h"
#include "database.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medmediatree.h"
#include "medsend.h"
#include "medstatuspages.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"

HV_TRACE_MODULE("MEDTREEITEMS")

namespace {

/* The members of one group as the media table scan finds them. */
struct GroupCollection {
    std::vector<MedMgrMediaO*> members; /* one reference each */
    std::string group;
    MedMgrMidMapO* media;
};

GuiTreeDataO* dataOf(MedMgrDoActionO* action) {
    return action != nullptr && ObjCheckType(action->node, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(action->node)
               : nullptr;
}

/* Update - a reply of a new tree, rooted at the selected node's own data when there is one */
struct Update {
    hv::ScopedObject<PluginUpdateTreeO> p;
    TreeNodeO* root = nullptr;

    explicit Update(void* rootData) {
        if (!ObjCreate(p.out(), PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                       MemGetDefaultPoolId()))
            return;
        p.p->action = 2;
        p.p->tree = TreeNewFromPool(MemGetDefaultPoolId());
        if (p.p->tree != nullptr && rootData != nullptr) {
            ObjIncRefCount(rootData);
            void* object = rootData;
            root = TreePushRootItem(&object, p.p->tree);
            ObjRelease(&object);
        }
    }
    void send(MsgMessageO* message, int32_t type) const {
        if (p.p != nullptr)
            MedSendReply(message, type, p.p);
    }
};

bool midOf(GuiTreeDataO* data, UniqueT* mid) {
    if (data == nullptr || !ObjCheckType(data->object2, OBJ_UNIQUE_MAGIC))
        return false;
    memcpy(mid->bytes, static_cast<ObjUniqueO*>(data->object2)->id, sizeof mid->bytes);
    return true;
}

/* setOnlineState - 2 while the node's media is in the device tree, else 0 */
void setOnlineState(GuiTreeDataO* data) {
    UniqueT mid;
    MedMgrItemO* item = nullptr;
    data->integer =
        midOf(data, &mid) && MedUtilFindMediaItemByMid(&item, &mid) == 1 && item != nullptr ? 2 : 0;
}

/* malformed - a request without node data: traced and left unanswered (the GUI's media tree
   only sends nodes it was given, so no screen of ours waits for such a request) */
bool malformed(MedMgrDoActionO* action) {
    if (dataOf(action) != nullptr)
        return false;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media tree action without node data: not answered");
    return true;
}

} // namespace

extern "C" {

void MedMethodDoActionOpenMediaItem(MsgMessageO* message, MedMgrDoActionO* action) {
    if (message == nullptr || malformed(action))
        return;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Open Media Item (BEGIN)");
    GuiTreeDataO* data = dataOf(action);
    Update update(data);
    if (update.root != nullptr)
        TreeNodeOpen(update.root);
    setOnlineState(data);
    if (update.root != nullptr && MedMethodAddMediaChildren(update.root) == 1) {
        update.send(message, PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG);
        MedMethodDoActionStatusByMid(message, action);
        return;
    }
    update.send(message, PLUGIN_UPDATE_TREE_MSG);
}

void MedMethodDoActionRefreshMediaNode(MsgMessageO* message, MedMgrDoActionO* action) {
    if (message == nullptr || malformed(action))
        return;
    GuiTreeDataO* data = dataOf(action);
    Update update(data);
    setOnlineState(data);
    update.send(message, PLUGIN_UPDATE_TREE_MSG);
}

void MedMethodDoActionOpenGroup(MsgMessageO* message, MedMgrDoActionO* action) {
    if (message == nullptr || malformed(action))
        return;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Open Group (BEGIN)");
    Update update(dataOf(action));
    if (update.root != nullptr) {
        TreeNodeOpen(update.root);
        MedMethodAddGroupMembers(update.root);
    }
    update.send(message, PLUGIN_UPDATE_TREE_MSG);
}

void MedMethodDoActionEchoNode(MsgMessageO* message, MedMgrDoActionO* action) {
    if (message == nullptr)
        return;
    Update(action != nullptr ? action->node : nullptr).send(message, PLUGIN_UPDATE_TREE_MSG);
}

int32_t MedMethodAddMediaChildren(TreeNodeO* node) {
    auto* data = node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
                     ? static_cast<GuiTreeDataO*>(node->object)
                     : nullptr;
    UniqueT mid;
    if (!midOf(data, &mid))
        return 0;
    hv::ScopedObject<MedMgrMediaO> record;
    if (MedDbFindMedia(record.out(), &mid) != 1 || record.p == nullptr)
        return 0;
    MedMethodAddMediaBackups(node, record.p);
    return 1;
}

int32_t MedMethodCollectGroupMember(void* record, void* collection) {
    auto* c = static_cast<GroupCollection*>(collection);
    auto* m = static_cast<MedMgrMediaO*>(record);
    if (c == nullptr || !ObjCheckType(m, MEDMGR_MEDIA_MAGIC) || strcasecmp(m->Group, c->group.c_str()) != 0)
        return 1;
    ModuleTrace(__LINE__, 0, TRACE_LIBVERBOSE, "Add '%s' to group", m->LogicalId);
    MedUtilMediaMapAdd(c->media, &m->Mid, 0, 0);
    ObjIncRefCount(m);
    c->members.push_back(m);
    return 1;
}

int32_t MedMethodAddGroupMembers(TreeNodeO* node) {
    auto* data = node != nullptr && ObjCheckType(node->object, GUI_TREE_DATA_MAGIC)
                     ? static_cast<GuiTreeDataO*>(node->object)
                     : nullptr;
    if (data == nullptr || data->view.value != MEDTREE_TYPE_GROUP)
        return 0;
    GroupCollection c{{}, hv::orNull(data->view.text), MedUtilMediaMapNew()};
    ScanMediaTable(MedMethodCollectGroupMember, &c);
    ModuleTrace(__LINE__, 0, TRACE_LIBVERBOSE, "Found %ld members", long(c.members.size()));
    int32_t found = c.members.empty() ? 0 : 1;
    if (found) {
        std::stable_sort(c.members.begin(), c.members.end(), [](MedMgrMediaO* a, MedMgrMediaO* b) {
            return MedMethodMediaNameCompare(a, b) < 0;
        });
        MedUtilMediaMapLocateNodes(c.media);
        /* Each media node becomes the group node's last child: no tree of the context is needed. */
        MedMediaTreeContext context{nullptr, node, nullptr, "", 1, c.media};
        for (MedMgrMediaO* m : c.members)
            MedMethodUserMediaNode(&context, m);
    }
    for (MedMgrMediaO*& m : c.members)
        ObjRelease(&m);
    ObjRelease(&c.media);
    return found;
}

} // extern "C"
