/*
 * NAME
 *      medutiltarget - the devices a backup's target tree admits, and the walk step that
 *      collects items by id for the candidate search
 *
 * SYNOPSIS
 *      int32_t MedUtilCheckChanger(TreeNodeO* changer, MedUtilTargetContextT* context);
 *      int32_t MedUtilCheckBay(TreeNodeO* bay, MedUtilTargetContextT* context);
 *      int32_t MedUtilCheckChangerStep(void* context, TreeNodeO* changer);
 *      int32_t MedUtilCheckBayStep(void* context, TreeNodeO* bay);
 *      int32_t MedUtilCheckDriveStep(void* context, TreeNodeO* drive);
 *      int32_t MedUtilCollectMatchingIds(void* context, TreeNodeO* node);
 *
 * DESCRIPTION
 *      A target tree is a TREE of GUI_TREE_DATA entries: changers at the top, their bays
 *      below, the bays' drives below those. An entry carries the device class (node type),
 *      the device's own name (compared with exact case), a ticked mark (selection 1) and a
 *      crossed mark (excluded). A changer is entered once for every top-level entry of its
 *      class and name. Below an entry:
 *          - no children: every bay (or drive) is admitted;
 *          - some child crossed: every bay (or drive) is visited, except one whose entry is
 *            crossed and has no children; a bay with no entry is entered with all its drives;
 *          - otherwise: only the bays (or drives) named by the children, in entry order.
 *      Without a target tree every drive of the changer is admitted.
 *
 *      Every admitted drive goes to the context's drive check. When the context names one
 *      changer, bay or drive, the walk passes everything else by and stops once that one has
 *      been checked; the steps answer 0 from then on, which ends a device-tree walk.
 */
#include <string.h>

#include <vector>

#include "core/list.h"
#include "core/objwrappers.h"
#include "devtree.h"
#include "hv/tracemodule.h"
#include "medutil.h"
#include "plugin/plgpath.h"

HV_TRACE_MODULE("MEDIAMGR")

namespace {

MedMgrItemO* itemOf(TreeNodeO* node) {
    return MedDevTreeItem(node);
}

GuiTreeDataO* entryData(TreeNodeO* entry) {
    if (entry == nullptr || entry->object == nullptr || !ObjCheckType(entry->object, GUI_TREE_DATA_MAGIC))
        return nullptr;
    return static_cast<GuiTreeDataO*>(entry->object);
}

const char* entryName(TreeNodeO* entry) {
    GuiTreeDataO* data = entryData(entry);
    return data != nullptr && data->view.text != nullptr ? data->view.text : "";
}

bool crossed(TreeNodeO* entry) {
    GuiTreeDataO* data = entryData(entry);
    return data != nullptr && data->excluded != 0;
}

bool anyChildCrossed(TreeNodeO* entry) {
    for (TreeNodeO* c = entry->firstChild; c != nullptr; c = c->next)
        if (crossed(c))
            return true;
    return false;
}

const char* ownName(TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    return item != nullptr && item->head.text != nullptr ? item->head.text : "";
}

/* The child entry of parent that names the device, or null. */
TreeNodeO* childEntryFor(TreeNodeO* parent, TreeNodeO* device) {
    const char* name = ownName(device);
    for (TreeNodeO* c = parent->firstChild; c != nullptr; c = c->next) {
        if (entryData(c) == nullptr)
            continue;
        ModuleTrace(203, 0, TRACE_LIBVERBOSE, "Check against '%s'", entryName(c));
        if (strcmp(entryName(c), name) == 0)
            return c;
    }
    return nullptr;
}

/* The device below node (a bay of a changer, a drive of a bay) whose own name is the entry's. */
struct NamedSearch {
    const char* name;
};

int32_t hasName(void* context, TreeNodeO* node) {
    return strcmp(ownName(node), static_cast<NamedSearch*>(context)->name) == 0;
}

/* The bay or drive the context names alone, seen from a level of the walk. */
TreeNodeO* onlyBay(MedUtilTargetContextT* context) {
    MedMgrItemO* item = itemOf(context->only);
    if (item == nullptr)
        return nullptr;
    if (item->lKindBit == MEDMGR_KIND_BAY)
        return context->only;
    if (item->lKindBit & MEDMGR_MASK_DRIVES) {
        TreeNodeO* bay = nullptr;
        return MedDevTreeParentNode(&bay, context->only, MEDMGR_KIND_BAY) ? bay : nullptr;
    }
    return nullptr;
}

void checkDrive(MedUtilTargetContextT* context, TreeNodeO* drive) {
    if (context->done)
        return;
    /* A drive outside the one named device is passed by. */
    if (context->only != nullptr && drive != context->only && !MedUtilNodeIsChildOfNode(context->only, drive))
        return;
    if (context->driveCheck != nullptr)
        context->driveCheck(context->cookie, drive);
    if (drive == context->only)
        context->done = 1;
}

int32_t driveStep(void* context, TreeNodeO* drive) {
    auto* c = static_cast<MedUtilTargetContextT*>(context);
    checkDrive(c, drive);
    return !c->done;
}

/* Bays of a changer, or drives of a bay, admitted under entry. */
template <typename Visit> void admitBelow(TreeNodeO* device, TreeNodeO* entry, int32_t mask, Visit visit) {
    std::vector<TreeNodeO*> below;
    auto collect = [](void* list, TreeNodeO* node) {
        static_cast<std::vector<TreeNodeO*>*>(list)->push_back(node);
        return int32_t(1);
    };
    if (mask == MEDMGR_KIND_BAY)
        MedDevTreeWalkBays(device, collect, &below);
    else
        MedDevTreeWalkDrives(device, collect, &below, mask);
    if (entry == nullptr || entry->firstChild == nullptr) {
        for (TreeNodeO* node : below)
            if (!visit(node, nullptr))
                return;
        return;
    }
    if (anyChildCrossed(entry)) {
        for (TreeNodeO* node : below) {
            TreeNodeO* named = childEntryFor(entry, node);
            if (named != nullptr && crossed(named) && named->firstChild == nullptr)
                continue;
            if (!visit(node, named))
                return;
        }
        return;
    }
    for (TreeNodeO* c = entry->firstChild; c != nullptr; c = c->next) {
        if (entryData(c) == nullptr)
            continue;
        NamedSearch search{entryName(c)};
        for (TreeNodeO* node : below)
            if (hasName(&search, node) && !visit(node, c))
                return;
    }
}

} // namespace

extern "C" {

int32_t MedUtilCheckBay(TreeNodeO* bay, MedUtilTargetContextT* context) {
    ModuleTrace(201, 0, TRACE_LIBVERBOSE, "MedUtilCheckBay(%p, %p)", static_cast<void*>(bay),
                static_cast<void*>(context));
    if (context == nullptr || itemOf(bay) == nullptr || itemOf(bay)->lKindBit != MEDMGR_KIND_BAY)
        return 0;
    if (context->done)
        return 0;
    TreeNodeO* alone = onlyBay(context);
    if (alone != nullptr && alone != bay)
        return 1;
    admitBelow(bay, context->entry, MEDMGR_MASK_DRIVES, [&](TreeNodeO* drive, TreeNodeO*) {
        checkDrive(context, drive);
        return !context->done;
    });
    if (bay == context->only)
        context->done = 1;
    return !context->done;
}

int32_t MedUtilCheckChanger(TreeNodeO* changer, MedUtilTargetContextT* context) {
    ModuleTrace(200, 0, TRACE_LIBVERBOSE, "MedUtilCheckChanger(%p, %p)", static_cast<void*>(changer),
                static_cast<void*>(context));
    MedMgrItemO* item = itemOf(changer);
    if (context == nullptr || item == nullptr || item->lKind != MEDMGR_ITEM_CHANGER)
        return 0;
    if (context->done)
        return 0;
    if (context->only != nullptr && MedUtilChangerOf(context->only) != changer)
        return 1;
    auto enter = [&](TreeNodeO* entry) {
        admitBelow(changer, entry, MEDMGR_KIND_BAY, [&](TreeNodeO* bay, TreeNodeO* bayEntry) {
            TreeNodeO* saved = context->entry;
            context->entry = bayEntry;
            MedUtilCheckBay(bay, context);
            context->entry = saved;
            return !context->done;
        });
    };
    if (context->targetTree == nullptr) {
        enter(nullptr);
    } else {
        const char* name = item->head.text != nullptr ? item->head.text : "";
        for (TreeNodeO* top = context->targetTree->first; top != nullptr && !context->done; top = top->next) {
            GuiTreeDataO* data = entryData(top);
            if (data == nullptr)
                continue;
            ModuleTrace(202, 0, TRACE_LIBVERBOSE, "Look for '%s'", entryName(top));
            if (data->view.value == item->head.value && strcmp(entryName(top), name) == 0)
                enter(top);
        }
    }
    if (changer == context->only)
        context->done = 1;
    return !context->done;
}

int32_t MedUtilCheckChangerStep(void* context, TreeNodeO* changer) {
    return MedUtilCheckChanger(changer, static_cast<MedUtilTargetContextT*>(context));
}

int32_t MedUtilCheckBayStep(void* context, TreeNodeO* bay) {
    return MedUtilCheckBay(bay, static_cast<MedUtilTargetContextT*>(context));
}

int32_t MedUtilCheckDriveStep(void* context, TreeNodeO* drive) {
    if (context == nullptr || itemOf(drive) == nullptr || (itemOf(drive)->lKindBit & MEDMGR_MASK_DRIVES) == 0)
        return 0;
    return driveStep(context, drive);
}

int32_t MedUtilCollectMatchingIds(void* context, TreeNodeO* node) {
    auto* match = static_cast<MedUtilIdMatchT*>(context);
    MedMgrItemO* item = itemOf(node);
    if (match == nullptr || item == nullptr || match->ids == nullptr || match->result == nullptr)
        return 1;
    for (ListNodeO* n = match->ids->first; n != nullptr; n = n->next) {
        UniqueT id{};
        if (ObjCheckType(n->item, OBJ_UNIQUE_MAGIC))
            memcpy(id.bytes, static_cast<ObjUniqueO*>(n->item)->id, sizeof id.bytes);
        else if (ObjCheckType(n->item, MEDMGR_ITEM_MAGIC))
            id = static_cast<MedMgrItemO*>(n->item)->uItemId;
        else
            continue;
        if (UniqueCompare(&id, &item->uItemId) == 0) {
            ListAddLastItem(match->result, item);
            break;
        }
    }
    return 1;
}

} // extern "C"
