/*
 * NAME
 *      devtreenodes - creating and removing the nodes of the device tree
 *
 * DESCRIPTION
 *      Bays stay in ascending number order under their "Bays" group; NDMP drives of one
 *      bay that name the same NDMP server (machine and service strings equal ignoring
 *      case) share one NDMP master. Media and cleaning media always go in as the first
 *      child of their holder, and a slot holding media keeps the slot lock (-1) that marks
 *      it as the media's home. Removing a device stops the processes that serve it before
 *      its branch is pruned; the manual changer is never removed.
 */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <map>
#include <string>

#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "medutil.h"

// Builds and takes apart the branches of the device tree: changers at the top, a bay, slot and
// port group under each, then bays, drives, slots, ports and media. Creation runs from the top
// down: each creator checks the node it hangs its item on, fills the item, and pushes it as a
// child, making a missing group on the way. Slot and port creation go on to create the media they
// hold. Removal runs the other way: processes are told to stop while their items can still be
// reached, and only then is the branch pruned. Several operations end by reporting the change
// through MedUtilDeviceTreeChanged.
HV_TRACE_MODULE("MEDDEVTREE")

namespace {

/* Remembered lives of cleaning media: by barcode, or by library and slot number. */
std::map<std::string, int32_t> gCleaningLives;

MedMgrItemO* itemOf(TreeNodeO* node) {
    return MedDevTreeItem(node);
}

const char* truth(bool value) {
    return value ? "TRUE" : "FALSE";
}

// Null stays null, so an absent field is copied as absent rather than as empty text. The copy
// lives in the default pool and belongs to the object it is stored in.
char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

// Takes an untyped pointer because an item's oDevFd is checked here as well as a caller's
// argument. The null test comes first, so the magic check runs only on a real object.
DevMgrDevFdO* devFdOf(void* object) {
    return object != nullptr && ObjCheckType(object, DEVMGR_DEVFD_MAGIC) ? static_cast<DevMgrDevFdO*>(object)
                                                                         : nullptr;
}

// Tests lKind, whereas isLibrary tests lKindBit against a mask. The group functions depend on this
// test, the slot and port creators on the other.
bool isChanger(TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    return item != nullptr && item->lKind == MEDMGR_ITEM_CHANGER;
}

bool isLibrary(TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    return item != nullptr && (item->lKindBit & MEDMGR_MASK_LIBRARIES) != 0;
}

/* push - a node for the item placed against a reference, the caller's reference handed on */
TreeNodeO* push(MedMgrItemO* item, TreeNodeO* reference, int32_t code) {
    // TreePushItem wants the address of a pointer, so it gets a local copy. The caller's own
    // variable stays set after the call but no longer stands for a reference, so it must not be
    // released there.
    void* object = item;
    return TreePushItem(&object, reference, code);
}

// Does not look for a group of the same kind, so a call for a changer that already has one adds a
// second. Code that only needs the group goes through groupOf, which looks first.
TreeNodeO* groupNew(TreeNodeO* changer, int32_t mask, const char* name, int32_t id, int32_t place) {
    if (!isChanger(changer))
        return nullptr;
    MedMgrItemO* item = MedMgrItemNew(mask);
    MedUtilSetItemOwnName(item, LocaleGetStaticString(name, id));
    TreeNodeO* reference = changer;
    int32_t code = place;
    // Only the Slots group arrives with TREE_AFTER. It is placed next to the Bays group, which
    // gives the order Bays, Slots, Ports when the other two exist. Without a Bays group there is
    // nothing to stand after, so it becomes the changer's last child.
    if (place == TREE_AFTER) {
        reference = MedDevTreeGroupNode(changer, MEDMGR_GROUP_BAYS);
        if (reference == nullptr) {
            reference = changer;
            code = TREE_LAST_CHILD;
        }
    }
    return push(item, reference, code);
}

// Finds the group or makes it, so the creators need not care whether theirs is the first child. A
// mask other than bays or slots ends in the Ports group.
TreeNodeO* groupOf(TreeNodeO* changer, int32_t mask) {
    TreeNodeO* group = MedDevTreeGroupNode(changer, mask);
    if (group != nullptr)
        return group;
    switch (mask) {
    case MEDMGR_GROUP_BAYS:
        return MedDevTreeBaysGroupNew(changer);
    case MEDMGR_GROUP_SLOTS:
        return MedDevTreeSlotsGroupNew(changer);
    default:
        return MedDevTreePortsGroupNew(changer);
    }
}

// Only sends a message and does not wait for the process to end. An item with no address, or with
// an object of another type there, is passed over.
void killProcess(MedMgrItemO* item) {
    if (item->oAddress != nullptr && ObjCheckType(item->oAddress, MSG_ADDRESS_MAGIC))
        MsgSendObject(static_cast<MsgAddressO*>(item->oAddress), PMGR_KILL_YOURSELF_MSG, nullptr);
}

// Walk callback for removal. A drive is marked unavailable before its process is told to stop. An
// NDMP drive is only marked, because the stop message goes to the NDMP master above it. The answer
// is 1 in each case, since 0 would end the walk and leave later drives running.
int32_t stopDrive(void* context, TreeNodeO* node) {
    (void)context;
    MedMgrItemO* item = itemOf(node);
    if (item->lKindBit == MEDMGR_KIND_DRIVE) {
        MedUtilDriveUnavailable(node);
        killProcess(item);
    } else if (item->lKindBit == MEDMGR_KIND_NDMP_DRIVE) {
        MedUtilDriveUnavailable(node);
    } else if (item->lKindBit == MEDMGR_KIND_NDMP_MASTER) {
        killProcess(item);
    }
    return 1;
}

// Walk callback for a changer that stays in the tree. Unlike stopDrive it does not mark drives
// unavailable; it only sends the stop message to plain drives and NDMP masters. It answers 1 so
// that the walk reaches the remaining drives.
int32_t killDevice(void* context, TreeNodeO* node) {
    (void)context;
    MedMgrItemO* item = itemOf(node);
    if (item->lKindBit & (MEDMGR_KIND_DRIVE | MEDMGR_KIND_NDMP_MASTER))
        killProcess(item);
    return 1;
}

// The gate both media creators pass before they allocate or lock anything, so a refused holder is
// left as it was. Bays and out ports are not among the kinds listed.
bool canHoldMedia(TreeNodeO* holder) {
    MedMgrItemO* item = itemOf(holder);
    return item != nullptr &&
           (item->lKindBit & (MEDMGR_MASK_DRIVES | MEDMGR_KIND_SLOT | MEDMGR_KIND_CLEANING_SLOT |
                              MEDMGR_KIND_ENTRY_EXIT_PORT | MEDMGR_KIND_IN_PORT)) != 0;
}

// Reads the item without a null test, so the holder must have passed canHoldMedia. Drives and
// ports go through unchanged, as only slot kinds carry this lock.
void lockHoldingSlot(TreeNodeO* holder) {
    MedMgrItemO* item = itemOf(holder);
    if (item->lKindBit & MEDMGR_MASK_SLOTS)
        item->lLock = MEDMGR_BATCH_SLOT_LOCK;
}

// The prefix keeps the two kinds of key apart. State CLEANING with barcode "CLN001" gives
// "B:CLN001"; any other state, or a null barcode, gives "S:", the changer's id, ":" and the
// holder's number, so slot 12 ends in ":12". The holder must have an item, because its number is
// read without a test.
std::string livesKey(TreeNodeO* holder, int32_t barcodeState, const char* barcode) {
    if (barcodeState == MEDMGR_BARCODE_CLEANING && barcode != nullptr)
        return std::string("B:") + barcode;
    MedMgrItemO* changer = itemOf(MedUtilChangerOf(holder));
    const char* id = changer != nullptr ? UniqueToString(&changer->uItemId) : nullptr;
    return std::string("S:") + hv::orNull(id) + ":" + std::to_string(itemOf(holder)->lNumber);
}

} // namespace

extern "C" {

TreeNodeO* MedDevTreeBaysGroupNew(TreeNodeO* changer) {
    return groupNew(changer, MEDMGR_GROUP_BAYS, "Bays", 1392, TREE_FIRST_CHILD);
}

TreeNodeO* MedDevTreePortsGroupNew(TreeNodeO* changer) {
    return groupNew(changer, MEDMGR_GROUP_PORTS, "Ports", 1393, TREE_LAST_CHILD);
}

TreeNodeO* MedDevTreeSlotsGroupNew(TreeNodeO* changer) {
    return groupNew(changer, MEDMGR_GROUP_SLOTS, "Slots", 1394, TREE_AFTER);
}

// Makes the item only; MedDevTreeBayNew places it. Without a name the bay is called after its
// number, so number 3 gives "DRIVE 3" in the default wording. Names longer than 255 bytes are cut.
MedMgrItemO* MedDevTreeBayItemNew(int32_t number, const char* name, int32_t itemClass) {
    MedMgrItemO* item = MedMgrItemNew(MEDMGR_KIND_BAY);
    char text[256];
    if (name != nullptr && name[0] != '\0')
        snprintf(text, sizeof text, "%s", name);
    else
        snprintf(text, sizeof text, "%s %ld", LocaleGetStaticString("DRIVE", 1396), long(number));
    // A class of -1 means not settled yet: MedDevTreeAddDrive replaces it when a drive is added to
    // the bay.
    item->head.value = itemClass;
    MedUtilSetItemOwnName(item, text);
    MedUtilSetItemName(item, text);
    item->lNumber = number;
    item->lElementAddress = -1;
    item->lHome = -1;
    item->lBarcodeState = MEDMGR_BARCODE_UNAVAILABLE;
    item->lStatus = MEDMGR_STATUS_ONLINE;
    return item;
}

// Answers 1 for a bay that already exists as well as for a new one. An existing bay is returned
// through out as it stands, and the name and class passed in are not applied to it.
int32_t MedDevTreeBayNew(TreeNodeO** out, TreeNodeO* changer, int32_t number, const char* name,
                         int32_t itemClass) {
    bool ok = false;
    if (isChanger(changer)) {
        TreeNodeO* bays = groupOf(changer, MEDMGR_GROUP_BAYS);
        bool manual = itemOf(changer)->lKindBit == MEDMGR_KIND_MANUAL_CHANGER;
        // A manual changer ignores the number asked for and takes one above the highest in use:
        // bays 1, 2 and 4 give 5, and an empty group gives 1. The search below then finds no equal
        // or higher bay, so the new one goes last.
        if (manual) {
            number = 1;
            for (TreeNodeO* b = bays->firstChild; b != nullptr; b = b->next)
                if (itemOf(b) != nullptr && itemOf(b)->lNumber >= number)
                    number = itemOf(b)->lNumber + 1;
        }
        TreeNodeO* higher = nullptr;
        TreeNodeO* existing = nullptr;
        // Stops at the first bay with an equal or higher number, which works only while the bays
        // are in ascending order. With bays 1, 2 and 4, number 3 stops at 4 and is placed before
        // it, number 2 returns the bay found, and number 6 runs to the end and is appended.
        for (TreeNodeO* b = bays->firstChild; b != nullptr && existing == nullptr && higher == nullptr;
             b = b->next) {
            MedMgrItemO* bay = itemOf(b);
            if (bay == nullptr || bay->lKindBit != MEDMGR_KIND_BAY)
                continue;
            if (bay->lNumber == number)
                existing = b;
            else if (bay->lNumber > number)
                higher = b;
        }
        TreeNodeO* node = existing;
        if (node == nullptr) {
            MedMgrItemO* item = MedDevTreeBayItemNew(number, name, itemClass);
            node = higher != nullptr ? push(item, higher, TREE_BEFORE) : push(item, bays, TREE_LAST_CHILD);
        }
        if (out != nullptr)
            *out = node;
        ok = node != nullptr;
    }
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "%s = MedDevTreeBayNew(%p, %p, %ld, '%s', %ld)", truth(ok),
                (void*)out, (void*)changer, long(number), hv::orNull(name), long(itemClass));
    return ok ? 1 : 0;
}

// Adds a master without looking for one that serves the same server; MedDevTreeAddDrive makes that
// search before it calls. All checks come before the first allocation, so a refusal has nothing to
// release.
int32_t MedDevTreeNdmpMasterNew(TreeNodeO** out, TreeNodeO* bay, DevMgrDevFdO* devFd) {
    MedMgrItemO* bayItem = itemOf(bay);
    if (bayItem == nullptr || bayItem->lKindBit != MEDMGR_KIND_BAY || devFdOf(devFd) == nullptr)
        return 0;
    MedMgrItemO* item = MedMgrItemNew(MEDMGR_KIND_NDMP_MASTER);
    item->lKind = MEDMGR_ITEM_NDMP_MASTER;
    item->lStatus = MEDMGR_STATUS_UNAVAILABLE;
    // The master gets a descriptor of its own holding just copies of service and machine, the two
    // fields MedDevTreeAddDrive compares. It therefore does not depend on the descriptor of the
    // drive that caused it to be made.
    DevMgrDevFdO* own = nullptr;
    ObjCreate(&own, DevMgrDevFdO, DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT, MemGetDefaultPoolId());
    own->pszService = dup(devFd->pszService);
    own->pszMachine = dup(devFd->pszMachine);
    item->oDevFd = own;
    MedUtilSetItemOwnName(item, devFd->pszMachine);
    TreeNodeO* node = push(item, bay, TREE_LAST_CHILD);
    if (out != nullptr)
        *out = node;
    return node != nullptr ? 1 : 0;
}

// Picks a class from the changer's kind first and the device type second. Types 0 and 6 count as
// disk, the rest as tape: type 6 under a manual changer gives the standalone disk class, type 1
// with no changer the tape library class. Under ACSLS the device type makes no difference.
int32_t MedDevTreeDriveDeviceType(MedMgrItemO* changer, int32_t deviceType) {
    bool disk = deviceType == 0 || deviceType == 6;
    if (changer == nullptr)
        return disk ? MEDMGR_CLASS_DISK_LIBRARY : MEDMGR_CLASS_TAPE_LIBRARY;
    if (changer->lKindBit == MEDMGR_KIND_ACSLS)
        return MEDMGR_CLASS_ACSLS_DRIVE;
    if (changer->lKindBit == MEDMGR_KIND_MANUAL_CHANGER)
        return disk ? MEDMGR_CLASS_DISK_STANDALONE : MEDMGR_CLASS_TAPE_STANDALONE;
    return disk ? MEDMGR_CLASS_DISK_LIBRARY : MEDMGR_CLASS_TAPE_LIBRARY;
}

// Places a drive under a bay, or under an NDMP master inside that bay. The bay must already hang
// below a changer, because the library's kind decides the classes and its command policy the first
// status. The caller keeps its own reference to devFd.
int32_t MedDevTreeAddDrive(TreeNodeO* bay, DevMgrDevFdO* devFd, int32_t shared) {
    MedMgrItemO* bayItem = itemOf(bay);
    TreeNodeO* changer = MedUtilChangerOf(bay);
    if (bayItem == nullptr || bayItem->lKindBit != MEDMGR_KIND_BAY || changer == nullptr ||
        devFdOf(devFd) == nullptr)
        return 0;
    MedMgrItemO* library = itemOf(changer);
    ModuleTrace(2, 0, TRACE_LIBVERBOSE, "%p = oDevFd", (void*)devFd);
    char* ndmpName = nullptr;
    if (devFd->oOptions != nullptr)
        StnzOptionGetString(&ndmpName, devFd->oOptions, "NDMP", "Name", "");
    // A non-empty "Name" in the "NDMP" options is what makes this an NDMP drive. It sets the
    // item's kind, its name and, further down, its parent.
    bool ndmp = ndmpName != nullptr && ndmpName[0] != '\0';
    MedMgrItemO* item = MedMgrItemNew(ndmp ? MEDMGR_KIND_NDMP_DRIVE : MEDMGR_KIND_DRIVE);
    // The name is copied into the string before ndmpName is freed, as both the own name and the
    // display name below still need it.
    std::string name = ndmp ? ndmpName : hv::orNull(devFd->pszMachine);
    if (ndmpName != nullptr)
        MemFree(&ndmpName);
    ModuleTrace(3, 0, TRACE_LIBVERBOSE, "Drive name '%s'", name.c_str());
    MedUtilSetItemOwnName(item, name.c_str());
    item->lNumber = bayItem->lNumber;
    // The display name joins bay and drive: bay "DRIVE 1" and drive "host1" give "DRIVE 1:host1".
    std::string display = std::string(MedUtilGetItemName(bayItem)) + ":" + name;
    MedUtilSetItemName(item, display.c_str());
    bool acsls = library->lKindBit == MEDMGR_KIND_ACSLS;
    bool disk = devFd->lType == 0 || devFd->lType == 6;
    if (acsls)
        item->head.value = shared ? MEDMGR_CLASS_SHARED_ACSLS_DRIVE : MEDMGR_CLASS_ACSLS_DRIVE;
    else
        item->head.value = shared ? MEDMGR_CLASS_SHARED_DRIVE
                           : disk ? MEDMGR_CLASS_DISK_LIBRARY
                                  : MEDMGR_CLASS_TAPE_LIBRARY;
    // Where the changer does not allow overlapping commands the drive starts out blocked instead
    // of unavailable.
    item->lStatus = MedUtilDoNotOverlapCommands(changer) ? MEDMGR_STATUS_BLOCKED : MEDMGR_STATUS_UNAVAILABLE;
    // The item keeps the descriptor for itself, so it needs a reference besides the caller's.
    ObjIncRefCount(devFd);
    item->oDevFd = devFd;
    // Only a bay whose class is still -1 is settled here, so the first drive decides and later
    // drives leave the class alone. Shared and ACSLS drives pass 0 in place of their own device
    // type.
    if (bayItem->head.value == -1)
        bayItem->head.value = MedDevTreeDriveDeviceType(library, !shared && !acsls ? devFd->lType : 0);
    TreeNodeO* parent = bay;
    if (ndmp) {
        parent = nullptr;
        // Looks for a master in this bay whose machine and service both match, ignoring case. A
        // field missing on both sides counts as equal, because orNull gives the same text for
        // each.
        for (TreeNodeO* c = bay->firstChild; c != nullptr && parent == nullptr; c = c->next) {
            MedMgrItemO* master = itemOf(c);
            DevMgrDevFdO* m = master != nullptr && master->lKindBit == MEDMGR_KIND_NDMP_MASTER
                                  ? devFdOf(master->oDevFd)
                                  : nullptr;
            if (m != nullptr && strcasecmp(hv::orNull(m->pszMachine), hv::orNull(devFd->pszMachine)) == 0 &&
                strcasecmp(hv::orNull(m->pszService), hv::orNull(devFd->pszService)) == 0)
                parent = c;
        }
        // The bay and descriptor have already passed the checks the callee makes, and parent
        // receives the new master.
        if (parent == nullptr)
            MedDevTreeNdmpMasterNew(&parent, bay, devFd);
    }
    TreeNodeO* node = push(item, parent, TREE_LAST_CHILD);
    // Prefix and display name are both asked of the node, so the message can only be written once
    // the drive is in the tree.
    LogMessage(100379, 32, nullptr, "%sDrive '%s' has been added", MedUtilChangerPrefix(node),
               MedUtilNodeDisplayName(node));
    MedUtilDeviceTreeChanged();
    return 0;
}

// Returns the manual changer's node, not a drive. The first one on the top level is reused;
// otherwise one is created, so repeated calls lead to the same node.
TreeNodeO* MedDevTreeAddSimpleDrive(void) {
    TreeO* tree = MedDevTreeGetTree();
    for (TreeNodeO* top = tree->first; top != nullptr; top = top->next) {
        if (itemOf(top) != nullptr && itemOf(top)->lKindBit == MEDMGR_KIND_MANUAL_CHANGER) {
            ModuleTrace(4, 0, TRACE_LIBVERBOSE, "Found a device");
            return top;
        }
    }
    ModuleTrace(5, 0, TRACE_LIBNORMAL, "Cannot find manual media changer - create one");
    MedMgrItemO* item = MedMgrItemNew(MEDMGR_KIND_MANUAL_CHANGER);
    item->head.value = MEDMGR_CLASS_MANUAL_CHANGER;
    const char* name = LocaleGetStaticString("Manual Change", 1395);
    MedUtilSetItemOwnName(item, name);
    MedUtilSetItemName(item, name);
    item->lChangerType = MEDMGR_CHANGER_MANUAL;
    item->lStatus = MEDMGR_STATUS_NONE;
    void* object = item;
    TreeNodeO* node = TreePushRootItem(&object, tree);
    // The Bays group is made at once. Calling the creating function directly is right here, since
    // the changer is new and cannot have a group yet.
    MedDevTreeBaysGroupNew(node);
    return node;
}

// Adds a changer at the top level with a reference of its own to devFd. It also changes the
// caller's descriptor: its pszName is replaced by the name chosen here.
int32_t MedDevTreeChangerNew(TreeNodeO** out, DevMgrDevFdO* devFd, const char* defaultName,
                             int32_t mediaClass) {
    if (devFdOf(devFd) == nullptr)
        return 0;
    bool acsls = devFd->lType == 8;
    MedMgrItemO* item = MedMgrItemNew(acsls ? MEDMGR_KIND_ACSLS : MEDMGR_KIND_CHANGER);
    item->head.value = acsls ? MEDMGR_CLASS_ACSLS : MEDMGR_CLASS_ROBOT_CHANGER;
    item->lChangerType = acsls ? MEDMGR_CHANGER_ACSLS : MEDMGR_CHANGER_ROBOT;
    item->bViewOption = acsls ? 1 : 0;
    item->lStatus = MEDMGR_STATUS_UNAVAILABLE;
    ObjIncRefCount(devFd);
    item->oDevFd = devFd;
    item->lMediaClass = mediaClass;
    char* name = nullptr;
    if (devFd->oOptions != nullptr)
        StnzOptionGetString(&name, devFd->oOptions, "Node Information", "Name", defaultName);
    // A non-empty name from the options wins, otherwise defaultName is used. If that is null too,
    // the descriptor keeps the name it had.
    const char* chosen = name != nullptr && name[0] != '\0' ? name : defaultName;
    MedUtilSetItemOwnName(item, chosen);
    MedUtilSetItemName(item, chosen);
    if (chosen != nullptr) {
        // Copied before the old name is freed, because defaultName may point at that very string.
        char* copy = dup(chosen);
        if (devFd->pszName != nullptr)
            MemFree(&devFd->pszName);
        devFd->pszName = copy;
    }
    // chosen may point into name, so name can be freed only after its last use above.
    if (name != nullptr)
        MemFree(&name);
    void* object = item;
    TreeNodeO* node = MedDevTreePushTopNode(MedDevTreeGetTree(), &object);
    if (out != nullptr)
        *out = node;
    MedUtilDeviceTreeChanged();
    return node != nullptr ? 1 : 0;
}

// On success the caller's tree is used up, either taken over whole or emptied and released. If the
// live tree has nodes and the given one has none, the answer is 0 and the caller still owns its
// tree.
int32_t MedDevTreeeChangerTreeInsert(TreeO** tree) {
    bool ok = false;
    if (tree != nullptr && *tree != nullptr && ObjCheckType(*tree, TREE_MAGIC)) {
        TreeO* live = MedDevTreeGetTree();
        if (live->first == nullptr) {
            // With nothing in the live tree the given one simply takes its place. The old tree is
            // released by this call, so live must not be used after it.
            MedDevTreeSetTree(tree);
            ok = true;
        } else if ((*tree)->first != nullptr) {
            // The nodes go behind the last changer. The container they came from is released
            // afterwards whether or not the move answered 1.
            ok = TreeMoveBranch((*tree)->first, live->last, TREE_AFTER) == 1;
            ObjRelease(tree);
        }
    }
    ModuleTrace(6, 0, TRACE_LIBVERBOSE, "%s = MedDevTreeeChangerTreeInsert(%p)", truth(ok), (void*)tree);
    return ok ? 1 : 0;
}

// Checks only the first node of the tree for being a bay. The tree object itself is not released
// here and remains the caller's.
int32_t MedDevTreeAddBayBranch(TreeNodeO* changer, TreeO* tree) {
    if (!isChanger(changer) || tree == nullptr || !ObjCheckType(tree, TREE_MAGIC) ||
        itemOf(tree->first) == nullptr || itemOf(tree->first)->lKindBit != MEDMGR_KIND_BAY)
        return 0;
    TreeNodeO* bays = groupOf(changer, MEDMGR_GROUP_BAYS);
    // The branch goes in last without a look at its number, so it must be higher than those
    // already present for the order that MedDevTreeBayNew searches by to hold.
    return TreeMoveBranch(tree->first, bays, TREE_LAST_CHILD);
}

// Creates a slot and, if it is full, the media in it. The node is stored in out once the changer
// is accepted; when it is refused, out is not written.
int32_t MedDevTreeSlotNodeCreate(TreeNodeO** out, TreeNodeO* changer, int32_t slotNumber,
                                 int32_t elementAddress, int32_t mediaClass, int32_t full, int32_t mediaType,
                                 int32_t numberWidth, int32_t barcodeState, const char* barcode,
                                 int32_t markUnknownBlank, int32_t cleaning) {
    bool ok = false;
    if (isLibrary(changer)) {
        MedMgrItemO* item = MedMgrItemNew(cleaning ? MEDMGR_KIND_CLEANING_SLOT : MEDMGR_KIND_SLOT);
        item->head.value = cleaning ? MEDMGR_CLASS_CLEANING_SLOT : MEDMGR_CLASS_SLOT;
        char name[256];
        // The number is padded to numberWidth so that names line up: width 3 and slot 7 give
        // "SLOT" followed by a space and "  7".
        snprintf(name, sizeof name, "%s %*ld",
                 cleaning ? LocaleGetStaticString("CLEANING SLOT", 1398)
                          : LocaleGetStaticString("SLOT", 1399),
                 int(numberWidth), long(slotNumber));
        MedUtilSetItemOwnName(item, name);
        item->lNumber = slotNumber;
        item->lElementAddress = elementAddress;
        item->lMediaClass = mediaClass;
        TreeNodeO* node = push(item, groupOf(changer, MEDMGR_GROUP_SLOTS), TREE_LAST_CHILD);
        ok = node != nullptr;
        if (ok && full) {
            // The slot's element address is passed on as the media's home, and the media creators
            // lock the slot. Only the plain branch hands on markUnknownBlank, as cleaning media
            // has no blank state to choose.
            if (cleaning)
                MedDevTreeMediaCleanNodeCreate(nullptr, node, mediaClass, mediaType, elementAddress,
                                               barcodeState, barcode);
            else
                MedDevTreeMediaNodeCreate(nullptr, node, mediaClass, mediaType, elementAddress, barcodeState,
                                          barcode, markUnknownBlank);
        }
        if (out != nullptr)
            *out = node;
    }
    ModuleTrace(7, 0, TRACE_LIBVERBOSE, "%s = MedDevTreeSlotNodeCreate(..,%ld, %ld,..,%s,..)", truth(ok),
                long(slotNumber), long(elementAddress), hv::orNull(barcode));
    return ok ? 1 : 0;
}

int32_t MedDevTreePortNodeCreate(TreeNodeO** out, TreeNodeO* changer, int32_t elementType, int32_t portNumber,
                                 int32_t elementAddress, int32_t full, int32_t mediaClass, int32_t mediaType,
                                 int32_t barcodeState, const char* barcode, int32_t markUnknownBlank,
                                 int32_t cleaning) {
    ModuleTrace(8, 0, TRACE_LIBVERBOSE, "MedDevTreePortNodeCreate (START)");
    bool made = false;
    // The three element types with a port kind are mapped here. Any other type yields 0, and then
    // no port is made and out is not written.
    int32_t bit = elementType == 3    ? MEDMGR_KIND_ENTRY_EXIT_PORT
                  : elementType == 10 ? MEDMGR_KIND_IN_PORT
                  : elementType == 11 ? MEDMGR_KIND_OUT_PORT
                                      : 0;
    if (isLibrary(changer) && bit != 0) {
        MedMgrItemO* item = MedMgrItemNew(bit);
        item->head.value = bit == MEDMGR_KIND_ENTRY_EXIT_PORT ? MEDMGR_CLASS_ENTRY_EXIT_PORT
                           : bit == MEDMGR_KIND_IN_PORT       ? MEDMGR_CLASS_IN_PORT
                                                              : MEDMGR_CLASS_OUT_PORT;
        char name[256];
        snprintf(name, sizeof name, "%s %3ld", LocaleGetStaticString("PORT", 1397), long(portNumber));
        MedUtilSetItemOwnName(item, name);
        item->lStatus = MEDMGR_STATUS_ONLINE;
        item->lNumber = portNumber;
        item->lElementAddress = elementAddress;
        item->lMediaClass = mediaClass;
        TreeNodeO* node = push(item, groupOf(changer, MEDMGR_GROUP_PORTS), TREE_LAST_CHILD);
        made = node != nullptr;
        // Only an entry/exit port gets media here, and full must be exactly 2, unlike for slots,
        // where any value but 0 counts.
        if (made && bit == MEDMGR_KIND_ENTRY_EXIT_PORT && full == 2) {
            // Either sign is enough for cleaning media, the barcode state or the flag. Home is -1
            // because a port is a passing place and not the slot the media belongs to.
            if (barcodeState == MEDMGR_BARCODE_CLEANING || cleaning)
                MedDevTreeMediaCleanNodeCreate(nullptr, node, mediaClass, mediaType, -1, barcodeState,
                                               barcode);
            else
                MedDevTreeMediaNodeCreate(nullptr, node, mediaClass, mediaType, -1, barcodeState, barcode,
                                          markUnknownBlank);
        }
        if (out != nullptr)
            *out = node;
    }
    ModuleTrace(9, 0, TRACE_LIBVERBOSE, "%s = MedDevTreePortNodeCreate (END)", truth(made));
    return 1;
}

// Starts from a fresh media id, the class passed in and status UNKNOWN, then lets the database
// improve on each. A barcode that is unread, not found or recorded as duplicate leaves these
// starting values, and the node is created all the same.
int32_t MedDevTreeMediaNodeCreate(TreeNodeO** out, TreeNodeO* holder, int32_t mediaClass, int32_t mediaType,
                                  int32_t home, int32_t barcodeState, const char* barcode,
                                  int32_t markUnknownBlank) {
    ModuleTrace(10, 0, TRACE_LIBVERBOSE, "MedDevTreeMediaNodeCreate(%p, %ld, %ld, %ld, %ld, %s, %s)",
                (void*)holder, long(mediaClass), long(mediaType), long(home), long(barcodeState),
                hv::orNull(barcode), markUnknownBlank ? "TRUE" : "FALSE");
    if (!canHoldMedia(holder))
        return 0;
    lockHoldingSlot(holder);
    MedMgrItemO* item = MedMgrItemNew(MEDMGR_KIND_MEDIA);
    UniqueCreate(&item->uMediaId);
    int32_t status = MEDMGR_MEDIA_UNKNOWN;
    int32_t itemClass = mediaClass;
    MedMgrBarcodeO* record = nullptr;
    if (barcodeState == MEDMGR_BARCODE_READ && barcode != nullptr && MediaDbFindBarcode(&record, barcode) &&
        record->Status != MEDMGR_MEDIA_DUP_BARCODE) {
        status = record->Status;
        if (!UniqueIsInvalid(&record->Mid)) {
            // The recorded id must be in the item before MedUtilGetMediaData is called, since the
            // item is the only thing that tells the call which media is meant.
            item->uMediaId = record->Mid;
            MedMgrMediaO* media = nullptr;
            if (MedUtilGetMediaData(&media, item)) {
                // The stored class replaces the one the caller passed, and is later written to
                // both head.value and lMediaClass.
                itemClass = media->NodeType;
                for (ListNodeO* n = media->Extension != nullptr ? media->Extension->first : nullptr;
                     n != nullptr; n = n->next)
                    if (ObjCheckType(n->item, MEDMGR_MEDIA_NATIVE_CAPACITY_MAGIC))
                        item->lCapacity =
                            int32_t(static_cast<MedMgrMediaNativeCapacityO*>(n->item)->bytes >> 20);
                ObjRelease(&media);
            } else {
                ModuleTrace(11, 0, TRACE_LIBNORMAL, "Failed to find mid for '%s'", barcode);
            }
        }
    }
    // Tested on its own and not inside the branch above, because a record found with duplicate
    // status skips that branch and still has to be released.
    if (record != nullptr)
        ObjRelease(&record);
    item->head.value = itemClass;
    item->lMediaClass = itemClass;
    item->lBarcodeState = barcodeState;
    item->pszBarcode = dup(barcode);
    item->lHome = home;
    item->lMixedType = mediaType;
    // The flag affects only a status that is still UNKNOWN, so any other status taken from the
    // database record is kept.
    if (status == MEDMGR_MEDIA_UNKNOWN && markUnknownBlank)
        status = MEDMGR_MEDIA_BLANK;
    MediaUtilSetMediaItemName(item, status);
    TreeNodeO* node = push(item, holder, TREE_FIRST_CHILD);
    if (out != nullptr)
        *out = node;
    return 1;
}

// Cleaning media is not looked up in the database. It needs a changer above the holder, because
// the key for its remembered life may be built from the changer's id.
int32_t MedDevTreeMediaCleanNodeCreate(TreeNodeO** out, TreeNodeO* holder, int32_t mediaClass,
                                       int32_t mediaType, int32_t home, int32_t barcodeState,
                                       const char* barcode) {
    ModuleTrace(12, 0, TRACE_LIBVERBOSE, "MedDevTreeMediaCleanNodeCreate(%p, %p, %ld, %ld, %ld, %ld, %s)",
                (void*)out, (void*)holder, long(mediaClass), long(mediaType), long(home), long(barcodeState),
                hv::orNull(barcode));
    if (!canHoldMedia(holder) || MedUtilChangerOf(holder) == nullptr)
        return 0;
    lockHoldingSlot(holder);
    MedMgrItemO* item = MedMgrItemNew(MEDMGR_KIND_CLEANING_MEDIA);
    item->head.value = mediaClass;
    item->lMediaClass = mediaClass;
    // A barcode that was read is recorded as a cleaning barcode. This must come before the lookup
    // below, because livesKey uses the barcode only for that state.
    item->lBarcodeState = barcodeState == MEDMGR_BARCODE_READ ? MEDMGR_BARCODE_CLEANING : barcodeState;
    item->pszBarcode = dup(barcode);
    item->lHome = home;
    item->lMixedType = mediaType;
    auto known = gCleaningLives.find(livesKey(holder, item->lBarcodeState, barcode));
    // For cleaning media lCapacity carries the remembered life count, not a size. It is 0 when
    // nothing is known under the key.
    item->lCapacity = known != gCleaningLives.end() ? known->second : 0;
    MediaUtilSetMediaItemName(item, MEDMGR_MEDIA_CLEANING);
    gCleaningLives[livesKey(holder, MEDMGR_BARCODE_NONE, nullptr)] = item->lCapacity;
    TreeNodeO* node = push(item, holder, TREE_FIRST_CHILD);
    if (out != nullptr)
        *out = node;
    return 1;
}

// Works on the display tree, whose nodes hold GuiTreeDataO objects and not items. Standalone
// drives on its top level are gathered under one manual changer entry, which is made only when the
// first such drive turns up.
int32_t MedDevTreeGroupStandaloneDrives(TreeO* guiTree) {
    if (guiTree == nullptr || !ObjCheckType(guiTree, TREE_MAGIC))
        return 0;
    TreeNodeO* manual = nullptr;
    TreeNodeO* next = nullptr;
    for (TreeNodeO* top = guiTree->first; top != nullptr; top = next) {
        // Taken before the move, since top->next afterwards belongs to the drive's new place in
        // the tree.
        next = top->next;
        if (top->object == nullptr || !ObjCheckType(top->object, GUI_TREE_DATA_MAGIC))
            continue;
        // Reads the class through ObjViewInfoT, which requires the view to stay the first member
        // of GuiTreeDataO.
        int32_t itemClass = static_cast<ObjViewInfoT*>(top->object)->value;
        if (itemClass != MEDMGR_CLASS_DISK_STANDALONE && itemClass != MEDMGR_CLASS_TAPE_STANDALONE &&
            itemClass != MEDMGR_CLASS_OPTICAL_STANDALONE)
            continue;
        if (manual == nullptr) {
            GuiTreeDataO* entry = nullptr;
            ObjCreate(&entry, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
            entry->view.value = MEDMGR_CLASS_MANUAL_CHANGER;
            entry->view.text = dup(LocaleGetStaticString("Manual Change", 1400));
            entry->selection = 1;
            // Goes in front of the first top-level node, behind the loop's position, so the new
            // entry is not visited itself.
            manual = TreePushItem(reinterpret_cast<void**>(&entry), guiTree->first, TREE_BEFORE);
        }
        // Appending each drive keeps them in the order they had on the top level.
        TreeMoveBranch(top, manual, TREE_LAST_CHILD);
    }
    return 1;
}

// Accepts a bay or a library. On success the caller's pointer is set to null, as the node it named
// is gone; on refusal it is unchanged.
int32_t MedDevTreeRemoveDevice(TreeNodeO** node) {
    if (node == nullptr)
        return 0;
    MedMgrItemO* item = itemOf(*node);
    if (item == nullptr ||
        (item->lKindBit != MEDMGR_KIND_BAY && (item->lKindBit & MEDMGR_MASK_LIBRARIES) == 0))
        return 0;
    // A changer has a process of its own to stop. A bay has none, so for it only the drives below
    // are handled.
    if (item->lKind == MEDMGR_ITEM_CHANGER)
        killProcess(item);
    // Has to run before the prune, because the callback needs the items and their process
    // addresses.
    MedDevTreeWalkDrives(*node, stopDrive, nullptr, MEDMGR_MASK_DRIVES_MASTERS);
    TreePruneBranch(*node);
    *node = nullptr;
    MedUtilDeviceTreeChanged();
    return 1;
}

// Prunes slots and ports only. A pointer that has turned null shows the caller that the node was
// removed; with any other kind it stays set.
int32_t MedDevTreeRemoveStorageNode(TreeNodeO** node) {
    if (node != nullptr && itemOf(*node) != nullptr && (itemOf(*node)->lKindBit & MEDMGR_MASK_SLOTS_PORTS)) {
        TreePruneBranch(*node);
        *node = nullptr;
    }
    return 0;
}

int32_t MedDevTreeRemoveMediaNode(TreeNodeO** node) {
    if (node == nullptr || itemOf(*node) == nullptr || (itemOf(*node)->lKindBit & MEDMGR_MASK_MEDIA) == 0)
        return 0;
    // Needs the media node to find its home, so it must come before the prune.
    MedUtilReleaseHomeSlot(*node);
    TreePruneBranch(*node);
    *node = nullptr;
    MedUtilDeviceTreeChanged();
    return 1;
}

// Empties the Ports group but keeps the group node, so its place among the changer's children is
// kept for the next fill. Answers 0 if the changer has no such group.
int32_t MedDevTreeClearPorts(TreeNodeO* changer) {
    TreeNodeO* group = isChanger(changer) ? MedDevTreeGroupNode(changer, MEDMGR_GROUP_PORTS) : nullptr;
    if (group == nullptr)
        return 0;
    TreePruneAllChildren(group);
    return 1;
}

// Same as MedDevTreeClearPorts for the Slots group; media nodes below the slots go with them.
int32_t MedDevTreeClearSlots(TreeNodeO* changer) {
    TreeNodeO* group = isChanger(changer) ? MedDevTreeGroupNode(changer, MEDMGR_GROUP_SLOTS) : nullptr;
    if (group == nullptr)
        return 0;
    TreePruneAllChildren(group);
    return 1;
}

// Resets a changer without removing it: its slots and ports are dropped, while the changer, its
// bays and its drives stay in the tree.
int32_t MedDevTreeCleanChangerNode(TreeNodeO* changer) {
    if (!isLibrary(changer))
        return 0;
    MedMgrItemO* item = itemOf(changer);
    ModuleTrace(13, 0, TRACE_LIBNORMAL, "CLEAN NODE: %ld %s", long(item->head.value),
                MedUtilGetItemName(item));
    // With the instance id invalid, what was known of the former changer process no longer counts
    // as current.
    UniqueInvalidate(&item->uChangerInstance);
    // The answers of both clear calls are ignored, since a changer without the group has nothing
    // to clear.
    MedDevTreeClearSlots(changer);
    MedDevTreeClearPorts(changer);
    // Drive processes are stopped only where commands must not overlap; under other changers they
    // keep running.
    if (MedUtilDoNotOverlapCommands(changer))
        MedDevTreeWalkDrives(changer, killDevice, nullptr, MEDMGR_MASK_DRIVES_MASTERS);
    MedUtilDeviceTreeChanged();
    // Asked for last, so that the scan is requested when the old slots and ports are already gone.
    MedMgrRequestRoutineScan("Changer died", MEDMGR_SCAN_IMMEDIATE);
    return 1;
}

} // extern "C"
