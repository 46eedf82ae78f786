/*
 * NAME
 *      plgscreen - screens for the GUI: the screen object, item placement, ids, positions,
 *      actions, user tags and look-ups
 *
 * SUMMARY
 *      The screen owns its item tree; every node holds one reference to a SCREEN_ITEM. Ids
 *      come from the screen's counter plus its base, clamped to the highest id (from then
 *      on items share it, which is traced). Root-level items after the first go directly
 *      after the first. Look-ups walk the tree in pre-order and the first match wins;
 *      duplicates are not detected.
 *
 * DIAGNOSTICS
 *      Failures are traced (PLGLIB) and returned; nothing is reported to the operator.
 */
#include "plugin/plgscreen.h"

#include <string.h>

#include "core/memory.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("PLGLIB")

namespace {

using hv::ScopedObject;

bool isScreen(const void* object) {
    return ObjCheckType(object, PLG_SCREEN_MAGIC) != 0;
}

bool isItem(const void* object) {
    return ObjCheckType(object, SCREEN_ITEM_MAGIC) != 0;
}

/* nextInPreOrder - the node after this one in a pre-order walk, or null at the end */
TreeNodeO* nextInPreOrder(TreeNodeO* node) {
    if (node->firstChild != nullptr)
        return node->firstChild;
    for (TreeNodeO* up = node; up != nullptr; up = up->parent)
        if (up->next != nullptr)
            return up->next;
    return nullptr;
}

template <typename Match> TreeNodeO* findNode(TreeO* tree, Match match) {
    if (!ObjCheckType(tree, TREE_MAGIC))
        return nullptr;
    for (TreeNodeO* node = tree->first; node != nullptr; node = nextInPreOrder(node)) {
        auto* item = static_cast<ScreenItemO*>(node->object);
        if (isItem(item) && match(item))
            return node;
    }
    return nullptr;
}

TreeNodeO* nodeById(TreeO* tree, int32_t id) {
    return findNode(tree, [id](ScreenItemO* item) { return item->id == id; });
}

TreeNodeO* nodeByTag(TreeO* tree, int32_t tag) {
    return findNode(tree, [tag](ScreenItemO* item) { return item->userTag == tag; });
}

ScreenItemO* itemOf(TreeNodeO* node) {
    return node != nullptr ? static_cast<ScreenItemO*>(node->object) : nullptr;
}

ScreenItemO* screenItem(PlgScreenO* screen, int32_t id) {
    return isScreen(screen) ? itemOf(nodeById(screen->tree, id)) : nullptr;
}

/* appendTo - adds the object to the list held in the variable, making the list first */
bool appendTo(ListO*& list, void* object) {
    if (list == nullptr && !ListCreateFromPool(&list, 0, MemGetDefaultPoolId()))
        return false;
    return ListAddLastItem(list, object) != 0;
}

} // namespace

extern "C" {

/* PlgCreateScreen - an empty screen with the default id range */
int32_t PlgCreateScreen(PlgScreenO** out, int32_t kind) {
    if (out == nullptr)
        return 0;
    ScopedObject<PlgScreenO> screen;
    if (!ObjCreate(screen.out(), PlgScreenO, PLG_SCREEN_MAGIC, PLG_SCREEN_FORMAT, MemGetDefaultPoolId()))
        return 0;
    if (!TreeCreateFromPool(&screen.p->tree, MemGetDefaultPoolId()))
        return 0;
    screen.p->itemCounter = 1;
    screen.p->idBase = PLG_SCREEN_ID_BASE;
    screen.p->highestId = PLG_SCREEN_HIGHEST_ID;
    screen.p->kind = kind;
    *out = screen.take();
    return 1;
}

/* PlgSetScreenItemRange - another id range, only before the first item */
int32_t PlgSetScreenItemRange(PlgScreenO* screen, int32_t base, int32_t highest) {
    if (!isScreen(screen) || screen->itemCounter != 1 || base < PLG_SCREEN_ID_BASE)
        return 0;
    screen->idBase = base;
    screen->highestId = highest;
    return 1;
}

int32_t PlgSetScreenTitle(PlgScreenO* screen, const char* title) {
    if (!isScreen(screen))
        return 0;
    char* copy = title != nullptr ? StrDuplicateIntoPool(title, MemGetDefaultPoolId()) : nullptr;
    if (title != nullptr && copy == nullptr)
        return 0;
    MemFree(&screen->title);
    screen->title = copy;
    return 1;
}

char* PlgGetScreenTitle(PlgScreenO* screen) {
    return isScreen(screen) ? screen->title : nullptr;
}

int32_t PlgSetUserData(PlgScreenO* screen, void* object) {
    if (!isScreen(screen))
        return 0;
    if (object != nullptr)
        ObjIncRefCount(object);
    ObjRelease(&screen->userData);
    screen->userData = object;
    return 1;
}

void* PlgGetUserData(PlgScreenO* screen) {
    return isScreen(screen) ? screen->userData : nullptr;
}

void* PlgGetScreenTreeUserData(TreeO* tree) {
    return ObjCheckType(tree, TREE_MAGIC) ? tree->cookie : nullptr;
}

/* PlgCreatePosition - a fresh position with four empty sides for the item */
int32_t PlgCreatePosition(PositionO** out, PlgScreenO* screen, int32_t id) {
    ScreenItemO* item = screenItem(screen, id);
    if (out == nullptr || item == nullptr)
        return 0;
    PositionO* position = nullptr;
    if (!ObjCreate(&position, PositionO, POSITION_MAGIC, POSITION_FORMAT, MemGetDefaultPoolId()))
        return 0;
    ObjRelease(&item->position);
    item->position = position;
    ObjIncRefCount(position);
    *out = position;
    return 1;
}

/* PlgSetPosition - one side's attachment, replacing what the side had */
int32_t PlgSetPosition(PositionO* position, int32_t side, int32_t type, int32_t value, int32_t target,
                       int32_t offset) {
    if (!ObjCheckType(position, POSITION_MAGIC) || side < PLG_SIDE_LEFT || side > PLG_SIDE_BOTTOM)
        return 0;
    AttachmentTypeO* attachment = nullptr;
    if (!ObjCreate(&attachment, AttachmentTypeO, ATTACHMENT_TYPE_MAGIC, ATTACHMENT_TYPE_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    *attachment = AttachmentTypeO{type, value, target, offset};
    ObjRelease(&position->sides[side - 1]);
    position->sides[side - 1] = attachment;
    return 1;
}

int32_t PlgAddAction(PlgScreenO* screen, int32_t id, int32_t code, int32_t type) {
    ScreenItemO* item = screenItem(screen, id);
    if (item == nullptr)
        return 0;
    ScopedObject<ActionO> action;
    if (!ObjCreate(action.out(), ActionO, ACTION_MAGIC, ACTION_FORMAT, MemGetDefaultPoolId()))
        return 0;
    *action.p = ActionO{code, type};
    return appendTo(item->actions, action.p) ? 1 : 0;
}

int32_t PlgAddDependancy(PlgScreenO* screen, int32_t id, const char* first, int32_t flag,
                         const char* second) {
    ScreenItemO* item = screenItem(screen, id);
    if (item == nullptr)
        return 0;
    ScopedObject<DependancyO> dependancy;
    if (!ObjCreate(dependancy.out(), DependancyO, DEPENDANCY_MAGIC, DEPENDANCY_FORMAT, MemGetDefaultPoolId()))
        return 0;
    dependancy.p->first = first != nullptr ? StrDuplicateIntoPool(first, MemGetDefaultPoolId()) : nullptr;
    dependancy.p->flag = flag;
    dependancy.p->second = second != nullptr ? StrDuplicateIntoPool(second, MemGetDefaultPoolId()) : nullptr;
    return appendTo(item->dependencies, dependancy.p) ? 1 : 0;
}

int32_t PlgAddUserTag(PlgScreenO* screen, int32_t id, int32_t tag) {
    ScreenItemO* item = screenItem(screen, id);
    if (item == nullptr)
        return 0;
    item->userTag = tag;
    return 1;
}

int32_t PlgHideScreenItem(PlgScreenO* screen, int32_t id) {
    ScreenItemO* item = screenItem(screen, id);
    if (item == nullptr) {
        ModuleTrace(301, 1, TRACE_VERBOSE, "Failed to find plg screen item %ld to hide", long(id));
        return 0;
    }
    item->hidden = 1;
    return 1;
}

int32_t PlgShowScreenItem(PlgScreenO* screen, int32_t id) {
    ScreenItemO* item = screenItem(screen, id);
    if (item == nullptr) {
        ModuleTrace(302, 1, TRACE_VERBOSE, "Failed to find plg screen item %ld to show", long(id));
        return 0;
    }
    item->hidden = 0;
    return 1;
}

int32_t PlgDisableScreenItem(PlgScreenO* screen, int32_t id) {
    ScreenItemO* item = screenItem(screen, id);
    if (item == nullptr) {
        ModuleTrace(303, 1, TRACE_VERBOSE, "Failed to find item %ld", long(id));
        return 0;
    }
    item->disabled = 1;
    return 1;
}

ScreenItemO* PlgGetScreenItem(PlgScreenO* screen, int32_t id) {
    return screenItem(screen, id);
}

TreeNodeO* PlgGetScreenNodeFromUserTag(PlgScreenO* screen, int32_t tag) {
    return isScreen(screen) ? nodeByTag(screen->tree, tag) : nullptr;
}

ScreenItemO* PlgGetScreenItemFromUserTag(PlgScreenO* screen, int32_t tag) {
    return itemOf(PlgGetScreenNodeFromUserTag(screen, tag));
}

TreeNodeO* PlgGetScreenTreeNodeFromUserTag(TreeO* tree, int32_t tag) {
    return nodeByTag(tree, tag);
}

ScreenItemO* PlgGetScreenTreeItemFromUserTag(TreeO* tree, int32_t tag) {
    return itemOf(nodeByTag(tree, tag));
}

TreeNodeO* PlgGetScreenTreeNodeFromId(TreeO* tree, int32_t id) {
    return nodeById(tree, id);
}

ScreenItemO* PlgGetScreenTreeItemFromId(TreeO* tree, int32_t id) {
    return itemOf(nodeById(tree, id));
}

int32_t PlgGetScreenItemIdFromUserTag(PluginScreenCallbackO* callback, int32_t tag) {
    if (!ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC))
        return -1;
    ScreenItemO* item = itemOf(nodeByTag(callback->tree, tag));
    return item != nullptr ? item->id : -1;
}

int32_t PlgGetScreenItemIdFromScreenAndUserTag(int32_t* out, PlgScreenO* screen, int32_t tag) {
    if (out == nullptr || !isScreen(screen)) {
        ModuleTrace(304, 1, TRACE_VERBOSE, "PlgGetScreenItemIdFromScreenAndUserTag : invalid args");
        return 0;
    }
    ScreenItemO* item = itemOf(nodeByTag(screen->tree, tag));
    if (item == nullptr) {
        ModuleTrace(305, 1, TRACE_VERBOSE, "Failed to find screen item for tag %ld.", long(tag));
        return 0;
    }
    *out = item->id;
    return 1;
}

/* GuiScreenItemTranslator - drops an item of the retired kind from data being rebuilt */
int32_t GuiScreenItemTranslator(void** variable) {
    if (variable == nullptr || *variable == nullptr)
        return 0;
    ModuleTrace(306, 0, TRACE_VERBOSE, "Get a %s with descriptor '%s'",
                hv::orNull(ObjNameFromObject(*variable)), hv::orNull(ObjGetDescriptor(*variable)));
    ObjReleaseInternal(variable);
    *variable = nullptr;
    return 2;
}

/* PlgAddToScreenTree - places a new item under its parent (root level: after the first) */
TreeNodeO* PlgAddToScreenTree(TreeO* tree, ScreenItemO* item, int32_t parentId) {
    if (!ObjCheckType(tree, TREE_MAGIC) || !isItem(item))
        return nullptr;
    if (parentId != 0) {
        TreeNodeO* parent = nodeById(tree, parentId);
        return parent != nullptr ? TreeAddItem(item, parent, TREE_LAST_CHILD) : nullptr;
    }
    if (tree->first == nullptr)
        return TreeAddRootItem(item, tree);
    return TreeAddItem(item, tree->first, TREE_AFTER);
}

/* PlgAssignId - the item's id from the caller's variable and the screen's counter */
void PlgAssignId(ScreenItemO* item, int32_t* id, PlgScreenO* screen) {
    if (!isItem(item) || !isScreen(screen))
        return;
    if (id != nullptr && *id == -1) {
        int64_t next = int64_t(screen->itemCounter) + screen->idBase;
        if (next > screen->highestId) {
            ModuleTrace(307, 1, TRACE_NORMAL, "Plugin screen max item id exceeded");
            next = screen->highestId;
        }
        item->id = int32_t(next);
        *id = item->id;
    } else if (id != nullptr) {
        item->id = *id;
    }
    screen->itemCounter++;
}

} // extern "C"
