/*
 * NAME
 *      devtree - the device tree's items, the relations between its nodes and its walks
 *
 * DESCRIPTION
 *      The top level holds changers. Below a changer the "Bays" group comes first, then
 *      (robot changers and ACSLS libraries) "Slots" and last "Ports". A bay holds drives, or
 *      NDMP masters holding NDMP drives; a drive, slot or port holds at most one media node,
 *      always as its first child.
 *
 *      Every walk is one pass of the engine below: a walk type (1 bays, 2 slots, 3 ports,
 *      4 storage, 5 drives, 6 media, 7 devices, 8 changers), a kind mask, and either walk
 *      mode (stop at the first callback answering 0) or find mode (stop at the first
 *      answering 1). The node that stopped the pass is kept for the find.
 */
#include "devtree.h"

#include <string.h>

#include "core/cfg.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/tree.h"
#include "core/treewalk.h"
#include "hv/tracemodule.h"
#include "medutil.h"

HV_TRACE_MODULE("MEDDEVTREE")

namespace {

TreeO* gDeviceTree = nullptr;

const char* truth(bool value) {
    return value ? "TRUE" : "FALSE";
}

enum WalkType { kBays = 1, kSlots, kPorts, kStorage, kDrives, kMedia, kDevices, kChangers };

struct Walk {
    WalkType type;
    MedDevTreeCallbackT callback;
    void* context;
    int32_t mask;
    bool find;
    bool stopped;
    TreeNodeO* found;
};

MedMgrItemO* itemOf(TreeNodeO* node) {
    return node != nullptr && node->object != nullptr && ObjCheckType(node->object, MEDMGR_ITEM_MAGIC)
               ? static_cast<MedMgrItemO*>(node->object)
               : nullptr;
}

int32_t bitOf(TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    return item != nullptr ? item->lKindBit : 0;
}

/* offer - hand one node to the caller; false once the pass must stop */
bool offer(Walk& w, TreeNodeO* node) {
    if (w.stopped)
        return false;
    bool answer = w.callback(w.context, node) != 0;
    if (answer == w.find) {
        w.stopped = true;
        w.found = node;
        return false;
    }
    return true;
}

bool offerIf(Walk& w, TreeNodeO* node, int32_t mask) {
    return (bitOf(node) & mask) == 0 || offer(w, node);
}

/* The first child of a holder (drive, slot, port) when it is media of the mask. */
bool processMedia(Walk& w, TreeNodeO* holder) {
    TreeNodeO* media = holder->firstChild;
    if (media == nullptr || (bitOf(media) & MEDMGR_MASK_MEDIA) == 0)
        return true;
    bool result = offerIf(w, media, w.mask);
    ModuleTrace(3, 0, TRACE_LIBVERBOSE, "%s = MedDevTreeProcessMedia()", truth(result));
    return result;
}

/* The drives of a bay, through its NDMP masters. */
bool processDrives(Walk& w, TreeNodeO* bay) {
    for (TreeNodeO* child = bay->firstChild; child != nullptr && !w.stopped; child = child->next) {
        int32_t bit = bitOf(child);
        ModuleTrace(4, 0, TRACE_LIBVERBOSE, "MedDevTreeProcessDrive %p, %p, %p, %08x, %s", (void*)bay,
                    (void*)child, child->object, unsigned(w.mask), w.type == kMedia ? "media" : "drives");
        if (bit == MEDMGR_KIND_NDMP_MASTER) {
            if (w.type == kMedia) {
                for (TreeNodeO* d = child->firstChild; d != nullptr && !w.stopped; d = d->next)
                    if (bitOf(d) & MEDMGR_MASK_DRIVES)
                        processMedia(w, d);
                continue;
            }
            if ((w.mask & MEDMGR_KIND_NDMP_MASTER) && !offer(w, child))
                return false;
            if (w.mask & MEDMGR_KIND_NDMP_DRIVE)
                for (TreeNodeO* d = child->firstChild; d != nullptr; d = d->next)
                    if (!offerIf(w, d, w.mask & MEDMGR_KIND_NDMP_DRIVE))
                        return false;
        } else if (bit & MEDMGR_MASK_DRIVES) {
            if (w.type == kMedia) {
                if (!processMedia(w, child))
                    return false;
            } else if (!offerIf(w, child, w.mask & MEDMGR_MASK_DRIVES)) {
                return false;
            }
        }
    }
    return !w.stopped;
}

bool visitBay(Walk& w, TreeNodeO* bay) {
    if (w.type == kDevices) {
        if ((w.mask & MEDMGR_KIND_BAY) && !offer(w, bay))
            return false;
        if ((w.mask & MEDMGR_MASK_DRIVES_MASTERS) == 0) {
            ModuleTrace(5, 0, TRACE_LIBVERBOSE, "Not interested in drives %x", unsigned(w.mask));
            return true;
        }
        ModuleTrace(6, 0, TRACE_LIBVERBOSE, "Check out the drives");
    }
    return processDrives(w, bay);
}

/* The children of one group node, by walk type. */
bool visitGroup(Walk& w, TreeNodeO* group) {
    int32_t groupMask = bitOf(group);
    bool bays = groupMask == MEDMGR_GROUP_BAYS;
    for (TreeNodeO* child = group->firstChild; child != nullptr && !w.stopped; child = child->next) {
        switch (w.type) {
        case kBays:
        case kSlots:
        case kPorts:
        case kStorage:
            if ((groupMask & w.mask) && !offerIf(w, child, w.mask))
                return false;
            break;
        case kDrives:
        case kDevices:
            /* drives live in bays only: a library's thousands of slots are not looked at */
            if (!bays)
                return true;
            if (bitOf(child) == MEDMGR_KIND_BAY && !visitBay(w, child))
                return false;
            break;
        case kMedia:
            if (bays) {
                if (bitOf(child) == MEDMGR_KIND_BAY && !processDrives(w, child))
                    return false;
            } else if ((bitOf(child) & MEDMGR_MASK_SLOTS_PORTS) && !processMedia(w, child)) {
                return false;
            }
            break;
        case kChangers:
            break;
        }
    }
    return !w.stopped;
}

bool visitChanger(Walk& w, TreeNodeO* changer) {
    if (w.type == kChangers)
        return offerIf(w, changer, w.mask);
    if (w.type == kDevices) {
        if (!offerIf(w, changer, w.mask))
            return false;
        if ((w.mask & ~MEDMGR_MASK_CHANGERS) == 0)
            return true;
    }
    for (TreeNodeO* group = changer->firstChild; group != nullptr && !w.stopped; group = group->next) {
        MedMgrItemO* item = itemOf(group);
        if (item == nullptr) {
            ModuleTrace(7, 0, TRACE_LIBVERBOSE, "Unexpected object");
            continue;
        }
        if (item->lKind == MEDMGR_ITEM_GROUP && !visitGroup(w, group))
            return false;
    }
    return !w.stopped;
}

/* visitStart - the part of the tree below a start node of any kind */
bool visitStart(Walk& w, TreeNodeO* start) {
    MedMgrItemO* item = itemOf(start);
    switch (item->lKind) {
    case MEDMGR_ITEM_CHANGER:
        return visitChanger(w, start);
    case MEDMGR_ITEM_GROUP:
        return w.type == kChangers || visitGroup(w, start);
    case MEDMGR_ITEM_BAY:
        if (w.type == kDrives || w.type == kMedia || w.type == kDevices)
            return visitBay(w, start);
        return offerIf(w, start, w.mask);
    case MEDMGR_ITEM_NDMP_MASTER:
    case MEDMGR_ITEM_DRIVE:
        if (w.type == kMedia) {
            if (item->lKindBit == MEDMGR_KIND_NDMP_MASTER) {
                for (TreeNodeO* d = start->firstChild; d != nullptr && !w.stopped; d = d->next)
                    processMedia(w, d);
                return !w.stopped;
            }
            return processMedia(w, start);
        }
        if (w.type == kDrives || w.type == kDevices) {
            if (!offerIf(w, start, w.mask))
                return false;
            if (item->lKindBit == MEDMGR_KIND_NDMP_MASTER && (w.mask & MEDMGR_KIND_NDMP_DRIVE))
                for (TreeNodeO* d = start->firstChild; d != nullptr; d = d->next)
                    if (!offerIf(w, d, w.mask & MEDMGR_KIND_NDMP_DRIVE))
                        return false;
        }
        return true;
    case MEDMGR_ITEM_MEDIA:
    case MEDMGR_ITEM_CLEANING_MEDIA:
        return w.type != kMedia || offerIf(w, start, w.mask);
    default: /* slots and ports */
        if (w.type == kMedia)
            return processMedia(w, start);
        if (w.type == kSlots || w.type == kPorts || w.type == kStorage)
            return offerIf(w, start, w.mask);
        return true;
    }
}

/* run - one pass; 1 when a walk ran to its end or a find found, else 0 */
int32_t run(TreeNodeO** out, TreeNodeO* start, WalkType type, MedDevTreeCallbackT callback, void* context,
            int32_t mask, bool find) {
    if (callback == nullptr || (start != nullptr && itemOf(start) == nullptr))
        return 0;
    Walk w{type, callback, context, mask, find, false, nullptr};
    if (start != nullptr) {
        visitStart(w, start);
    } else if (gDeviceTree != nullptr) {
        for (TreeNodeO* top = gDeviceTree->first; top != nullptr && !w.stopped; top = top->next)
            if (bitOf(top) & MEDMGR_MASK_CHANGERS)
                visitChanger(w, top);
    }
    if (!find)
        return w.stopped ? 0 : 1;
    if (w.stopped && out != nullptr)
        *out = w.found;
    return w.stopped ? 1 : 0;
}

int32_t kindNumberOf(int32_t bit) {
    switch (bit) {
    case MEDMGR_KIND_DRIVE:
    case MEDMGR_KIND_NDMP_DRIVE:
        return MEDMGR_ITEM_DRIVE;
    case MEDMGR_KIND_CHANGER:
    case MEDMGR_KIND_MANUAL_CHANGER:
    case MEDMGR_KIND_ACSLS:
        return MEDMGR_ITEM_CHANGER;
    case MEDMGR_KIND_SLOT:
        return MEDMGR_ITEM_SLOT;
    case MEDMGR_KIND_ENTRY_EXIT_PORT:
        return MEDMGR_ITEM_ENTRY_EXIT_PORT;
    case MEDMGR_KIND_IN_PORT:
        return MEDMGR_ITEM_IN_PORT;
    case MEDMGR_KIND_OUT_PORT:
        return MEDMGR_ITEM_OUT_PORT;
    case MEDMGR_KIND_MEDIA:
        return MEDMGR_ITEM_MEDIA;
    case MEDMGR_KIND_BAY:
        return MEDMGR_ITEM_BAY;
    case MEDMGR_KIND_CLEANING_SLOT:
        return MEDMGR_ITEM_CLEANING_SLOT;
    case MEDMGR_KIND_CLEANING_MEDIA:
        return MEDMGR_ITEM_CLEANING_MEDIA;
    default: /* groups, and the NDMP master whose creator sets 12 */
        return MEDMGR_ITEM_GROUP;
    }
}

int32_t displayLine(void* cookie, TreeNodeO* node, int32_t depth) {
    (void)cookie;
    if (node->object == nullptr) {
        ModuleTrace(8, 0, TRACE_ALWAYS, "Device Tree has node with no object");
        return 1;
    }
    MedMgrItemO* item = itemOf(node);
    if (item == nullptr) {
        ModuleTrace(9, 0, TRACE_ALWAYS, "Device Tree has node %p with invalid object at %p (%s)", (void*)node,
                    node->object, ObjNameFromObject(node->object));
        ProcCrash(0);
        return 1;
    }
    ModuleTrace(10, 0, TRACE_ALWAYS, "%2ld %08lx %4d %p %p %6ld %5ld %*s %s", long(depth),
                (unsigned long)item->lKindBit, int(item->lKind), (void*)node, (void*)item, long(item->lLock),
                long(item->lHome), int(depth * 4), "", MedUtilGetItemName(item));
    return 1;
}

int32_t collectMediaId(void* context, TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    if (item != nullptr && item->lKindBit == MEDMGR_KIND_MEDIA && !UniqueIsInvalid(&item->uMediaId)) {
        ObjUniqueO* id = ObjUniqueNewInternal(&item->uMediaId);
        ListPushLastItemInternal(static_cast<ListO*>(context), reinterpret_cast<void**>(&id));
    }
    return 1;
}

struct CountOffline {
    int32_t count;
};

int32_t countOffline(void* context, TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    if (item != nullptr &&
        (item->lStatus == MEDMGR_STATUS_OFFLINE || item->lStatus == MEDMGR_STATUS_FORCED_OFFLINE))
        static_cast<CountOffline*>(context)->count++;
    return 1;
}

int32_t matchItemId(void* cookie, void* object) {
    return object != nullptr && ObjCheckType(object, MEDMGR_ITEM_MAGIC) &&
           UniqueEqual(&static_cast<MedMgrItemO*>(object)->uItemId, static_cast<const UniqueT*>(cookie));
}

} // namespace

extern "C" {

TreeO* MedDevTreeGetTree(void) {
    if (gDeviceTree == nullptr)
        gDeviceTree = TreeNewFromPool(MemGetDefaultPoolId());
    return gDeviceTree;
}

void MedDevTreeSetTree(TreeO** tree) {
    if (gDeviceTree != nullptr)
        ObjRelease(&gDeviceTree);
    gDeviceTree = tree != nullptr ? *tree : nullptr;
    if (tree != nullptr)
        *tree = nullptr;
}

void MedDevTreeRelease(void) {
    if (gDeviceTree != nullptr)
        ObjRelease(&gDeviceTree);
}

MedMgrItemO* MedMgrItemNew(int32_t kindBit) {
    MedMgrItemO* item = nullptr;
    if (!ObjCreate(&item, MedMgrItemO, MEDMGR_ITEM_MAGIC, MEDMGR_ITEM_FORMAT, MemGetDefaultPoolId()) ||
        item == nullptr)
        return nullptr;
    item->lKindBit = kindBit;
    item->lKind = kindNumberOf(kindBit);
    if (kindBit == MEDMGR_KIND_BAY)
        item->lSuspectBy = -1;
    item->lMixedType = -1;
    UniqueCreate(&item->uItemId);
    UniqueInvalidate(&item->uMediaId);
    UniqueInvalidate(&item->uSession);
    UniqueInvalidate(&item->uLockSession);
    UniqueInvalidate(&item->uChangerInstance);
    return item;
}

MedMgrItemO* MedDevTreeItem(TreeNodeO* node) {
    return itemOf(node);
}

void MedDevTreeDisplay(void) {
    int32_t display = 0;
    CfgGetBoolean(&display, "mediamgr.cfg", "Debug", "Display Device Tree in Trace", 0);
    if (!display || gDeviceTree == nullptr)
        return;
    ModuleTrace(11, 0, TRACE_ALWAYS, "MedDevTreeDisplay");
    TreeWalkWithDepth(gDeviceTree, displayLine, nullptr, 0);
}

void* MedDevTreeGetCookie(void) {
    return gDeviceTree != nullptr ? gDeviceTree->cookie : nullptr;
}

void MedDevTreeSetCookie(void* value) {
    TreeSetCookie(MedDevTreeGetTree(), value);
}

int32_t MedDevTreeParentNode(TreeNodeO** out, TreeNodeO* node, int32_t mask) {
    for (TreeNodeO* at = node; at != nullptr; at = at->parent) {
        if (bitOf(at) & mask) {
            if (out != nullptr)
                *out = at;
            return 1;
        }
    }
    return 0;
}

int32_t MedDevTreeMediaNode(TreeNodeO** out, TreeNodeO* node, int32_t mediaMask) {
    MedMgrItemO* item = itemOf(node);
    if (item == nullptr) {
        ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Unexpected object");
        return 0;
    }
    TreeNodeO* media = nullptr;
    switch (item->lKindBit) {
    case MEDMGR_KIND_DRIVE:
    case MEDMGR_KIND_NDMP_DRIVE:
    case MEDMGR_KIND_NDMP_MASTER:
    case MEDMGR_KIND_SLOT:
    case MEDMGR_KIND_CLEANING_SLOT:
    case MEDMGR_KIND_ENTRY_EXIT_PORT:
    case MEDMGR_KIND_IN_PORT:
        media = node->firstChild;
        break;
    case MEDMGR_KIND_BAY: {
        TreeNodeO* drive = MedDevTreeBayDriveNode(node);
        for (; drive != nullptr && media == nullptr; drive = drive->next)
            if (drive->firstChild != nullptr && (bitOf(drive->firstChild) & MEDMGR_MASK_MEDIA))
                media = drive->firstChild;
        if (media != nullptr)
            ModuleTrace(13, 0, TRACE_LIBVERBOSE, "Found media type %08lx, want %08x",
                        (unsigned long)bitOf(media), unsigned(mediaMask));
        break;
    }
    default:
        return 0;
    }
    if (media == nullptr || (bitOf(media) & mediaMask) == 0)
        return 0;
    if (out != nullptr)
        *out = media;
    return 1;
}

int32_t MedDevTreeStorageNode(TreeNodeO** out, TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    if (item == nullptr)
        return 0;
    if (item->lKindBit & MEDMGR_MASK_STORAGE) {
        if (out != nullptr)
            *out = node;
        return 1;
    }
    if ((item->lKindBit & MEDMGR_MASK_MEDIA) == 0)
        return 0;
    for (TreeNodeO* at = node->parent; at != nullptr; at = at->parent) {
        MedMgrItemO* up = itemOf(at);
        if (up == nullptr || up->lKind == MEDMGR_ITEM_CHANGER || up->lKind == MEDMGR_ITEM_GROUP)
            return 0;
        if (up->lKindBit & MEDMGR_MASK_STORAGE) {
            if (out != nullptr)
                *out = at;
            return 1;
        }
    }
    return 0;
}

TreeNodeO* MedDevTreeBayDriveNode(TreeNodeO* bay) {
    if (bitOf(bay) != MEDMGR_KIND_BAY || bay->firstChild == nullptr)
        return nullptr;
    TreeNodeO* first = bay->firstChild;
    return bitOf(first) == MEDMGR_KIND_NDMP_MASTER ? first->firstChild : first;
}

int32_t MedDevTreeBayDriveLoaded(TreeNodeO* bay) {
    if (bitOf(bay) != MEDMGR_KIND_BAY || bay->firstChild == nullptr)
        return 0;
    TreeNodeO* first = bay->firstChild;
    if (bitOf(first) == MEDMGR_KIND_NDMP_MASTER)
        return first->firstChild != nullptr && first->firstChild->next != nullptr;
    return first->next != nullptr;
}

int32_t MedDevTreeCountBayDrives(TreeNodeO* bay) {
    if (bitOf(bay) != MEDMGR_KIND_BAY)
        return 0;
    int32_t count = 0;
    for (TreeNodeO* child = bay->firstChild; child != nullptr; child = child->next) {
        if (bitOf(child) == MEDMGR_KIND_NDMP_MASTER) {
            for (TreeNodeO* d = child->firstChild; d != nullptr; d = d->next)
                count += (bitOf(d) & MEDMGR_MASK_DRIVES) != 0;
        } else {
            count += (bitOf(child) & MEDMGR_MASK_DRIVES) != 0;
        }
    }
    return count;
}

int32_t MedDevTreeCountChangerBays(TreeNodeO* changer) {
    MedMgrItemO* item = itemOf(changer);
    if (item == nullptr || item->lKind != MEDMGR_ITEM_CHANGER)
        return 0;
    TreeNodeO* bays = MedDevTreeGroupNode(changer, MEDMGR_GROUP_BAYS);
    int32_t count = 0;
    for (TreeNodeO* b = bays != nullptr ? bays->firstChild : nullptr; b != nullptr; b = b->next)
        count += bitOf(b) == MEDMGR_KIND_BAY;
    return count;
}

int32_t MedDevTreeCountDrives(TreeNodeO* node, int32_t mask) {
    CountOffline counter{0};
    MedDevTreeWalkDrives(node, countOffline, &counter, mask);
    return counter.count;
}

int32_t MedDevTreeListMediaIds(ListO* list) {
    if (list == nullptr || !ObjCheckType(list, LIST_MAGIC))
        return 0;
    return MedDevTreeWalkMedia(nullptr, collectMediaId, list, MEDMGR_KIND_MEDIA);
}

int32_t MedDevTreeMoveNode(TreeNodeO* newParent, TreeNodeO* node) {
    if (itemOf(newParent) == nullptr || itemOf(node) == nullptr)
        return 0;
    return TreeMoveBranch(node, newParent, TREE_FIRST_CHILD);
}

int32_t MedDevTreeFindItemById(TreeNodeO** out, TreeNodeO* start, const UniqueT* itemId) {
    if (itemId == nullptr || UniqueIsInvalid(itemId))
        return 0;
    TreeNodeO* found = nullptr;
    int32_t result =
        start != nullptr
            ? TreeSearchBranch(&found, start, matchItemId, const_cast<UniqueT*>(itemId), 0)
            : TreeSearch(&found, MedDevTreeGetTree(), matchItemId, const_cast<UniqueT*>(itemId), 0);
    if (!result || found == nullptr)
        return 0;
    if (out != nullptr)
        *out = found;
    return 1;
}

TreeNodeO* MedDevTreeGroupNode(TreeNodeO* changer, int32_t groupMask) {
    if (itemOf(changer) == nullptr)
        return nullptr;
    for (TreeNodeO* child = changer->firstChild; child != nullptr; child = child->next) {
        MedMgrItemO* item = itemOf(child);
        if (item != nullptr && item->lKind == MEDMGR_ITEM_GROUP && item->lKindBit == groupMask)
            return child;
    }
    return nullptr;
}

TreeNodeO* MedDevTreePushTopNode(TreeO* tree, void** object) {
    if (tree == nullptr || object == nullptr || *object == nullptr)
        return nullptr;
    return tree->last != nullptr ? TreePushItem(object, tree->last, TREE_AFTER)
                                 : TreePushRootItem(object, tree);
}

int32_t MedDevTreeWalkBays(TreeNodeO* start, MedDevTreeCallbackT callback, void* context) {
    return run(nullptr, start, kBays, callback, context, MEDMGR_KIND_BAY, false);
}
int32_t MedDevTreeWalkSlots(TreeNodeO* start, MedDevTreeCallbackT callback, void* context, int32_t mask) {
    return run(nullptr, start, kSlots, callback, context, mask & MEDMGR_MASK_SLOTS, false);
}
int32_t MedDevTreeWalkPorts(TreeNodeO* start, MedDevTreeCallbackT callback, void* context, int32_t mask) {
    return run(nullptr, start, kPorts, callback, context, mask & MEDMGR_MASK_PORTS, false);
}
int32_t MedDevTreeWalkStorage(TreeNodeO* start, MedDevTreeCallbackT callback, void* context) {
    return run(nullptr, start, kStorage, callback, context, MEDMGR_MASK_STORAGE, false);
}
int32_t MedDevTreeWalkDrives(TreeNodeO* start, MedDevTreeCallbackT callback, void* context, int32_t mask) {
    return run(nullptr, start, kDrives, callback, context, mask, false);
}
int32_t MedDevTreeWalkMedia(TreeNodeO* start, MedDevTreeCallbackT callback, void* context, int32_t mask) {
    return run(nullptr, start, kMedia, callback, context, mask, false);
}
int32_t MedDevTreeWalkDevices(TreeNodeO* start, MedDevTreeCallbackT callback, void* context, int32_t mask) {
    return run(nullptr, start, kDevices, callback, context, mask, false);
}
int32_t MedDevTreeWalkChangers(MedDevTreeCallbackT callback, void* context, int32_t mask) {
    return run(nullptr, nullptr, kChangers, callback, context, mask, false);
}
int32_t MedDevTreeFindBay(TreeNodeO** out, TreeNodeO* start, MedDevTreeCallbackT callback, void* context) {
    return run(out, start, kBays, callback, context, MEDMGR_KIND_BAY, true);
}
int32_t MedDevTreeFindSlot(TreeNodeO** out, TreeNodeO* start, MedDevTreeCallbackT callback, void* context,
                           int32_t mask) {
    return run(out, start, kSlots, callback, context, mask & MEDMGR_MASK_SLOTS, true);
}
int32_t MedDevTreeFindPort(TreeNodeO** out, TreeNodeO* start, MedDevTreeCallbackT callback, void* context,
                           int32_t mask) {
    return run(out, start, kPorts, callback, context, mask & MEDMGR_MASK_PORTS, true);
}
int32_t MedDevTreeFindStorage(TreeNodeO** out, TreeNodeO* start, MedDevTreeCallbackT callback,
                              void* context) {
    return run(out, start, kStorage, callback, context, MEDMGR_MASK_STORAGE, true);
}
int32_t MedDevTreeFindDrive(TreeNodeO** out, TreeNodeO* start, MedDevTreeCallbackT callback, void* context,
                            int32_t mask) {
    return run(out, start, kDrives, callback, context, mask, true);
}
int32_t MedDevTreeSearchMedia(TreeNodeO** out, TreeNodeO* start, MedDevTreeCallbackT callback, void* context,
                              int32_t mask) {
    return run(out, start, kMedia, callback, context, mask, true);
}
int32_t MedDevTreeFindDevice(TreeNodeO** out, TreeNodeO* start, MedDevTreeCallbackT callback, void* context,
                             int32_t mask) {
    return run(out, start, kDevices, callback, context, mask, true);
}
int32_t MedDevTreeFindChanger(TreeNodeO** out, MedDevTreeCallbackT callback, void* context, int32_t mask) {
    return run(out, nullptr, kChangers, callback, context, mask, true);
}

} // extern "C"
