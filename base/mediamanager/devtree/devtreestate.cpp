/*
 * NAME
 *      devtreestate - the device tree in the DeviceTree record: convert, load and save
 *
 * DESCRIPTION
 *      STORED FORM (the Tree of the DeviceTree record)
 *      LEVEL  NODES                                  ITEM
 *      0      changers, in tree order                MEDMGR_ITEM (an ACSLS library: its
 *                                                    class, name, Data stanza, kind number,
 *                                                    item id, description, changer type,
 *                                                    label format and view option only)
 *      1      the bays of each changer (no groups)   the live bay item
 *      2      the drives and NDMP drives of a bay    the live drive item
 *             (no NDMP masters)
 *      The tree's cookie is stored with it. A description whose machine string is the
 *      local machine is stored with an empty machine string; loading puts the loading
 *      machine's name back. A node may hold an earlier-form MEDMGR_OLD_ITEM instead.
 *
 *      Saving shares the live items with the stored tree, so the machine strings emptied
 *      for the write are put back before the save returns.
 */
#include <string.h>
#include <strings.h>

#include <string>
#include <vector>

#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/stnz.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medchgreply.h"
#include "medutil.h"

// Moves the device tree between its stored shape and the live one. Loading installs a new live
// tree, then takes each stored changer through loadChanger, loadBay and loadDrive, which reset
// run-time state such as locks, sessions and statuses and rebuild the groups and NDMP masters that
// the stored shape leaves out. A Load flag passed down that path records whether stored content
// had to change, and a set flag ends the load with a save. Saving builds a second, flatter tree
// around the live items, so reference counts and emptied machine names must balance before it
// returns.
HV_TRACE_MODULE("MEDDEVTREE")

namespace {

MedMgrItemO* itemOf(TreeNodeO* node) {
    return MedDevTreeItem(node);
}

// Checks the type as well as the pointer, because an oDevFd slot can hold something else: in the
// earlier form a bay keeps its statistics list there. Callers treat null as "no device
// description".
DevMgrDevFdO* devFdOf(void* object) {
    return object != nullptr && ObjCheckType(object, DEVMGR_DEVFD_MAGIC) ? static_cast<DevMgrDevFdO*>(object)
                                                                         : nullptr;
}

char* dup(const char* text) {
    return text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
}

// The copy is made before the old string is freed, so machine may point into the string being
// replaced.
void setMachine(DevMgrDevFdO* devFd, const char* machine) {
    char* copy = dup(machine);
    if (devFd->pszMachine != nullptr)
        MemFree(&devFd->pszMachine);
    devFd->pszMachine = copy;
}

// Counterpart of emptyLocalMachine. A null and an empty name both mean the local machine; a name
// that is already set, such as that of another host, is left alone.
void fillLocalMachine(DevMgrDevFdO* devFd) {
    if (devFd != nullptr && (devFd->pszMachine == nullptr || devFd->pszMachine[0] == '\0'))
        setMachine(devFd, SysLocalMachineName());
}

// The comparison ignores case, so a local name stored in another spelling is emptied too. Names of
// other machines stay and go into the record as they are.
void emptyLocalMachine(DevMgrDevFdO* devFd) {
    if (devFd != nullptr && devFd->pszMachine != nullptr &&
        strcasecmp(devFd->pszMachine, SysLocalMachineName()) == 0)
        setMachine(devFd, "");
}

void freeText(char** text) {
    if (*text != nullptr)
        MemFree(text);
}

// Set lKindBit before calling this: the test for a bay reads it, and with an unset bit lSuspectBy
// would keep its stored value.
void resetMixed(MedMgrItemO* item) {
    item->lMixedType = -1;
    if (item->lKindBit == MEDMGR_KIND_BAY)
        item->lSuspectBy = -1;
}

// A drive counts as an NDMP drive when its "NDMP" options carry a non-empty "Name". A missing
// description or missing options give false. The option string is a copy owned here, so it is
// freed before the answer is returned.
bool ndmpName(DevMgrDevFdO* devFd) {
    char* name = nullptr;
    if (devFd == nullptr || devFd->oOptions == nullptr)
        return false;
    StnzOptionGetString(&name, devFd->oOptions, "NDMP", "Name", "");
    bool set = name != nullptr && name[0] != '\0';
    if (name != nullptr)
        MemFree(&name);
    return set;
}

// Two drives share a server when machine and service both match without regard to case:
// "HOST1:nas" equals "host1:NAS", while "HOST1:nas" and "HOST1:tape" differ. Null names pass
// through hv::orNull first, since strcasecmp cannot take null.
bool sameServer(DevMgrDevFdO* a, DevMgrDevFdO* b) {
    ModuleTrace(1, 0, TRACE_LIBVERBOSE, "Compare '%s:%s' to '%s:%s'", hv::orNull(a->pszMachine),
                hv::orNull(a->pszService), hv::orNull(b->pszMachine), hv::orNull(b->pszService));
    bool same = strcasecmp(hv::orNull(a->pszMachine), hv::orNull(b->pszMachine)) == 0 &&
                strcasecmp(hv::orNull(a->pszService), hv::orNull(b->pszService)) == 0;
    if (same)
        ModuleTrace(2, 0, TRACE_LIBVERBOSE, "Matched");
    return same;
}

// Reduces drive classes to their shared form: either unmapped ACSLS class becomes the shared
// unmapped one, either mapped ACSLS class the shared ACSLS one, and anything else the plain shared
// drive. Applying it to its own result changes nothing, so it can run again on items that were
// converted before.
int32_t driveClassOf(int32_t itemClass) {
    if (itemClass == MEDMGR_CLASS_ACSLS_DRIVE_UNMAPPED ||
        itemClass == MEDMGR_CLASS_SHARED_ACSLS_DRIVE_UNMAPPED)
        return MEDMGR_CLASS_SHARED_ACSLS_DRIVE_UNMAPPED;
    if (itemClass == MEDMGR_CLASS_ACSLS_DRIVE || itemClass == MEDMGR_CLASS_SHARED_ACSLS_DRIVE)
        return MEDMGR_CLASS_SHARED_ACSLS_DRIVE;
    return MEDMGR_CLASS_SHARED_DRIVE;
}

// Returns the first object of the wanted type in the list, or a new one if the list is null, is
// not a list or has no match. In both cases the caller owns one reference, which is why the found
// object is counted up before it is returned.
void* takeByKind(ListO* list, uint32_t magic, const char* format, int32_t size) {
    for (ListNodeO* n = list != nullptr && ObjCheckType(list, LIST_MAGIC) ? list->first : nullptr;
         n != nullptr; n = n->next)
        if (ObjCheckType(n->item, magic)) {
            ObjIncRefCount(n->item);
            return n->item;
        }
    void* object = nullptr;
    ObjCreateInternal(&object, size, magic, format, nullptr, MemGetDefaultPoolId());
    return object;
}

// Builds a current item from an earlier one without changing the source. Strings and the stanza
// are copied, whereas objects such as oAddress are shared by taking another reference, so both
// items can be released independently.
MedMgrItemO* convertOld(MedMgrOldItemO* old) {
    ModuleTrace(3, 0, TRACE_LIBNORMAL, "Convert MedMgrOldItem to MedMgrItem for '%s'",
                hv::orNull(old->head.text));
    MedMgrItemO* item = nullptr;
    ObjCreate(&item, MedMgrItemO, MEDMGR_ITEM_MAGIC, MEDMGR_ITEM_FORMAT, MemGetDefaultPoolId());
    item->head.value = old->lKind == MEDMGR_ITEM_DRIVE ? driveClassOf(old->head.value) : old->head.value;
    item->head.text = dup(old->head.text);
    if (old->head.stanza != nullptr)
        StnzCopy(&item->head.stanza, old->head.stanza);
    item->lKind = old->lKind;
    item->uItemId = old->uItemId;
    item->lLock = old->lLock;
    item->uLockSession = old->uLockSession;
    item->uSession = old->uSession;
    item->lNumber = old->lNumber;
    item->lElementAddress = old->lElementAddress;
    if (old->oAddress != nullptr) {
        ObjIncRefCount(old->oAddress);
        item->oAddress = old->oAddress;
    }
    item->lLastStart = old->lLastStart;
    item->lStatus = old->lStatus;
    item->lChangerType = old->lChangerType;
    item->lDoorState = old->lDoorState;
    item->uChangerInstance = old->uChangerInstance;
    item->lLabelFormat = old->lLabelFormat;
    // The order of this array is the mapping from the earlier form's numbered words: lWords[0]
    // goes to lVersion, lWords[4] to lIOErrors, lWords[9] to lHome and lWords[10] to
    // lBarcodeState. Moving an entry would silently put stored values into the wrong fields.
    int32_t* words[11] = {&item->lVersion,     &item->lBayFlags, &item->lWord2,       &item->lLockTime,
                          &item->lIOErrors,    &item->lUseCount, &item->lLastProbe,   &item->lMediaClass,
                          &item->lMediaStatus, &item->lHome,     &item->lBarcodeState};
    for (int i = 0; i < 11; i++)
        *words[i] = old->lWords[i];
    item->pszBarcode = dup(old->pszBarcode);
    item->uMediaId = old->uMediaId;
    item->bWriteProtected = old->bWriteProtected;
    item->bHeaderSeen = old->bHeaderSeen;
    item->lCapacity = old->lCapacity;
    item->lSuspectBy = old->lSuspectBy;
    if (old->lKind == MEDMGR_ITEM_BAY) {
        // In the earlier form a bay's oDevFd holds a list of statistics objects rather than a
        // device description. They are sorted into three fields by type, and a kind that the list
        // lacks starts as a new object.
        auto* stats = static_cast<ListO*>(old->oDevFd);
        item->oBayStats =
            takeByKind(stats, MEDMGR_BAY_STATS_MAGIC, MEDMGR_BAY_STATS_FORMAT, sizeof(MedMgrBayStatsO));
        item->oBayCleanStats = takeByKind(stats, MEDMGR_BAY_CLEAN_STATS_MAGIC, MEDMGR_BAY_CLEAN_STATS_FORMAT,
                                          sizeof(MedMgrBayCleanStatsO));
        item->oCleanInterval = takeByKind(stats, MEDMGR_CLEAN_INTERVAL_MAGIC, MEDMGR_CLEAN_INTERVAL_FORMAT,
                                          sizeof(MedMgrCleanIntervalO));
    } else if (old->lKind != MEDMGR_ITEM_DRIVE && old->oDevFd != nullptr) {
        ObjIncRefCount(old->oDevFd);
        item->oDevFd = old->oDevFd;
    }
    /* The earlier form has no kind bit; the loader sets it from the node's place. */
    item->lKindBit = 0;
    // Does the work of resetMixed by hand, because lKindBit is still 0 here and resetMixed would
    // not recognise a bay. For a bay this replaces the lSuspectBy value copied above.
    item->lMixedType = -1;
    if (item->lKind == MEDMGR_ITEM_BAY)
        item->lSuspectBy = -1;
    return item;
}

// Travels by reference through the whole load. It is set when an earlier-form item was converted,
// an ACSLS drive class was corrected, bay statistics were created or drives without bays were
// given some.
struct Load {
    bool changed = false;
};

// Prepares one stored drive before it is placed in the live tree. The changer's kind bit and the
// bay's status must be settled beforehand, since the drive's class and status are derived from
// them.
void loadDrive(MedMgrItemO* drive, MedMgrItemO* changer, MedMgrItemO* bay, bool noOverlap, Load& load) {
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "---------------------- DRIVE ----------------------");
    drive->lLock = 0;
    drive->lSavedLock = 0;
    UniqueInvalidate(&drive->uSession);
    // MedDevTreeConvertItem turns any class it does not know as ACSLS into the plain shared drive.
    // Inside an ACSLS library that class is raised again, and the bay's class decides between the
    // mapped and unmapped variant. The record is then out of step, so a save is requested.
    if (changer->lKindBit == MEDMGR_KIND_ACSLS && drive->head.value == MEDMGR_CLASS_SHARED_DRIVE) {
        drive->head.value = bay->head.value == MEDMGR_CLASS_ACSLS_DRIVE_UNMAPPED
                                ? MEDMGR_CLASS_SHARED_ACSLS_DRIVE_UNMAPPED
                                : MEDMGR_CLASS_SHARED_ACSLS_DRIVE;
        load.changed = true;
    }
    drive->bCleanRequested = 0;
    freeText(&drive->pszBarcode);
    DevMgrDevFdO* devFd = devFdOf(drive->oDevFd);
    if (devFd != nullptr) {
        // Asked only while the changer's media class is unknown, so the first drive that yields a
        // class decides it for the whole library and later drives do not override it.
        if (changer->lMediaClass == MEDMGR_CLASS_UNKNOWN_MEDIA)
            MedUtilGetDriveMediaType(&changer->lMediaClass, devFd);
        if (devFd->pszMachine == nullptr || devFd->pszMachine[0] == '\0') {
            fillLocalMachine(devFd);
            ModuleTrace(5, 0, TRACE_LIBVERBOSE, "Drive on machine '%s'", devFd->pszMachine);
        }
        if (ndmpName(devFd)) {
            ModuleTrace(6, 0, TRACE_LIBVERBOSE, "Is a NDMP device on '%s'", devFd->pszMachine);
            drive->lKindBit = MEDMGR_KIND_NDMP_DRIVE;
        } else {
            drive->lKindBit = MEDMGR_KIND_DRIVE;
        }
    } else {
        ModuleTrace(7, 0, TRACE_LIBVERBOSE, "Drive has no DEVFD");
        drive->lKindBit = MEDMGR_KIND_DRIVE;
    }
    // The order of these tests is the precedence. A library that must not overlap commands blocks
    // the drive whatever was stored; otherwise a forced-offline bay takes its drive offline;
    // otherwise a drive's own forced-offline state survives the restart. Any other stored status
    // is stale and becomes unavailable.
    if (noOverlap)
        drive->lStatus = MEDMGR_STATUS_BLOCKED;
    else if (bay->lStatus == MEDMGR_STATUS_FORCED_OFFLINE)
        drive->lStatus = MEDMGR_STATUS_OFFLINE;
    else if (drive->lStatus != MEDMGR_STATUS_FORCED_OFFLINE)
        drive->lStatus = MEDMGR_STATUS_UNAVAILABLE;
    if (drive->oAddress != nullptr)
        ObjRelease(&drive->oAddress);
    drive->lLastStart = 0;
}

/* placeDrives - drives under the bay, NDMP drives of one server under one new master */
void placeDrives(TreeNodeO* bayNode, std::vector<MedMgrItemO*>& drives) {
    // Marks drives that already have a node, so that a drive pulled forward into an earlier
    // drive's master is not added twice. Stored order is otherwise kept: with A and C on one NDMP
    // server and B an ordinary drive, the list A, B, C gives a master holding A and C, followed by
    // B.
    std::vector<bool> placed(drives.size(), false);
    for (size_t i = 0; i < drives.size(); i++) {
        if (placed[i])
            continue;
        MedMgrItemO* drive = drives[i];
        ModuleTrace(8, 0, TRACE_LIBVERBOSE, "Popped a %08lx", (unsigned long)drive->lKindBit);
        placed[i] = true;
        DevMgrDevFdO* devFd = devFdOf(drive->oDevFd);
        // An NDMP drive without a device description has no server to group by, so it is hung
        // directly under the bay like an ordinary drive.
        if (drive->lKindBit != MEDMGR_KIND_NDMP_DRIVE || devFd == nullptr) {
            ModuleTrace(9, 0, TRACE_LIBVERBOSE, "Add a normal drive");
            TreeAddItem(drive, bayNode, TREE_LAST_CHILD);
            continue;
        }
        ModuleTrace(10, 0, TRACE_LIBVERBOSE, "Add NDMP drive to NdmpMaster in Bay");
        TreeNodeO* master = nullptr;
        MedDevTreeNdmpMasterNew(&master, bayNode, devFd);
        TreeAddItem(drive, master, TREE_LAST_CHILD);
        // Only later drives need checking, because each earlier one was placed when its own turn
        // came or when its server's master was filled.
        for (size_t j = i + 1; j < drives.size(); j++) {
            DevMgrDevFdO* other = devFdOf(drives[j]->oDevFd);
            if (!placed[j] && drives[j]->lKindBit == MEDMGR_KIND_NDMP_DRIVE && other != nullptr &&
                sameServer(devFd, other)) {
                TreeAddItem(drives[j], master, TREE_LAST_CHILD);
                placed[j] = true;
            }
        }
    }
}

// Adds a stored bay to the live changer and then its drives. The changer's bays group must exist
// by now, which is why loadChanger creates the groups before it reads the stored children. The
// caller keeps its own reference to bay and releases it afterwards.
void loadBay(TreeNodeO* storedBay, MedMgrItemO* bay, TreeNodeO* changerNode, bool noOverlap, Load& load) {
    MedMgrItemO* changer = itemOf(changerNode);
    ModuleTrace(11, 0, TRACE_LIBVERBOSE, "---------------------- BAY ----------------------");
    bay->lLock = 0;
    bay->lSavedLock = 0;
    UniqueInvalidate(&bay->uSession);
    // A bay that was forced offline stays so across a restart. loadDrive reads this status below,
    // so it has to be settled before the drives are loaded.
    if (bay->lStatus != MEDMGR_STATUS_FORCED_OFFLINE)
        bay->lStatus = MEDMGR_STATUS_UNAVAILABLE;
    bay->lBarcodeState = MEDMGR_BARCODE_INVALID;
    freeText(&bay->pszBarcode);
    // Clears bits 4 to 15 and then sets 0x200 and 0x20; the lowest four bits and those above bit
    // 15 keep their stored values. For example, 0x1f013 becomes 0x10003 after the mask and 0x10223
    // in the end.
    bay->lBayFlags = (bay->lBayFlags & ~0xfff0) | 0x200 | 0x20;
    bay->lKindBit = MEDMGR_KIND_BAY;
    resetMixed(bay);
    TreeNodeO* bays = MedDevTreeGroupNode(changerNode, MEDMGR_GROUP_BAYS);
    TreeNodeO* bayNode = TreeAddItem(bay, bays, TREE_LAST_CHILD);
    std::vector<MedMgrItemO*> drives;
    // Holds the references that MedDevTreeConvertItem handed out. They are given back only after
    // placeDrives has run, because the drives vector carries bare pointers.
    std::vector<MedMgrItemO*> owned;
    for (TreeNodeO* child = storedBay->firstChild; child != nullptr; child = child->next) {
        MedMgrItemO* drive = nullptr;
        if (MedDevTreeConvertItem(&drive, child->object))
            load.changed = true;
        // A null item means the stored object was of neither known form. That node is skipped and
        // the rest of the bay still loads.
        if (drive == nullptr)
            continue;
        owned.push_back(drive);
        if (drive->lKind == MEDMGR_ITEM_DRIVE)
            loadDrive(drive, changer, bay, noOverlap, load);
        drives.push_back(drive);
    }
    placeDrives(bayNode, drives);
    for (MedMgrItemO* drive : owned)
        ObjRelease(&drive);
    // Statistics that are absent or of another type are replaced with new ones, and the change is
    // written back so that the next load finds them.
    if (bay->oBayStats == nullptr || !ObjCheckType(bay->oBayStats, MEDMGR_BAY_STATS_MAGIC)) {
        MedMgrCreateBayStatistics(nullptr, bayNode);
        load.changed = true;
    }
    MedDevTreeDisplay();
}

/* A stored form without bays: every drive hangs directly under the changer. */
void loadBaylessDrives(std::vector<MedMgrItemO*>& drives, TreeNodeO* changerNode, bool noOverlap) {
    // Gives each such drive a bay of its own, numbered like the drive. The vector is taken from
    // its end to its start, and the references in it remain the caller's.
    MedMgrItemO* changer = itemOf(changerNode);
    bool manual = changer->lKindBit == MEDMGR_KIND_MANUAL_CHANGER;
    for (auto it = drives.rbegin(); it != drives.rend(); ++it) {
        MedMgrItemO* drive = *it;
        DevMgrDevFdO* devFd = devFdOf(drive->oDevFd);
        // A drive without a description is treated as type 1, which the test below counts as tape;
        // types 0 and 6 count as disk.
        int32_t type = devFd != nullptr ? devFd->lType : 1;
        fillLocalMachine(devFd);
        const char* machine = devFd != nullptr ? hv::orNull(devFd->pszMachine) : "";
        TreeNodeO* bayNode = nullptr;
        // For a manual changer the bay takes over the drive's name. This has to happen before the
        // drive is renamed below, or the bay would receive the composed name instead.
        MedDevTreeBayNew(&bayNode, changerNode, drive->lNumber, manual ? MedUtilGetItemName(drive) : nullptr,
                         MedDevTreeDriveDeviceType(changer, type));
        MedUtilSetItemOwnName(drive, machine);
        // The display name joins bay and machine: a bay called "Bay1" with its drive on "HOST"
        // gives "Bay1:HOST". The name is read back from the bay node because MedDevTreeBayNew
        // settles it when none is passed in.
        std::string display = std::string(MedUtilGetItemName(itemOf(bayNode))) + ":" + machine;
        MedUtilSetItemName(drive, display.c_str());
        bool disk = type == 0 || type == 6;
        drive->head.value = manual ? (disk ? MEDMGR_CLASS_DISK_STANDALONE : MEDMGR_CLASS_TAPE_STANDALONE)
                                   : (disk ? MEDMGR_CLASS_DISK_LIBRARY : MEDMGR_CLASS_TAPE_LIBRARY);
        drive->lStatus = noOverlap ? MEDMGR_STATUS_BLOCKED : MEDMGR_STATUS_UNAVAILABLE;
        drive->lKindBit = ndmpName(devFd) ? MEDMGR_KIND_NDMP_DRIVE : MEDMGR_KIND_DRIVE;
        drive->lLock = 0;
        drive->lSavedLock = 0;
        if (drive->oAddress != nullptr)
            ObjRelease(&drive->oAddress);
        // Each drive has its own new bay here, so an NDMP drive also gets its own master and no
        // grouping by server is needed.
        if (drive->lKindBit == MEDMGR_KIND_NDMP_DRIVE) {
            TreeNodeO* master = nullptr;
            MedDevTreeNdmpMasterNew(&master, bayNode, devFd);
            TreeAddItem(drive, master, TREE_LAST_CHILD);
        } else {
            TreeAddItem(drive, bayNode, TREE_LAST_CHILD);
        }
        MedMgrCreateBayStatistics(nullptr, bayNode);
    }
}

// Returns false, leaving the live tree untouched, when the stored object cannot be converted or is
// not a changer. The loop in MedDevTreeLoadSystemState ignores the result, so one bad entry does
// not stop the others from loading.
bool loadChanger(TreeNodeO* stored, Load& load) {
    MedMgrItemO* changer = nullptr;
    if (MedDevTreeConvertItem(&changer, stored->object))
        load.changed = true;
    if (changer == nullptr)
        return false;
    if (changer->lKind != MEDMGR_ITEM_CHANGER) {
        ObjRelease(&changer);
        return false;
    }
    ModuleTrace(12, 0, TRACE_LIBVERBOSE, "---------------------- CHANGER ----------------------");
    changer->lLock = 0;
    changer->lSavedLock = 0;
    UniqueInvalidate(&changer->uSession);
    changer->bCleanRequested = 0;
    // Read once per changer and handed down, because it decides the starting status of all its
    // drives: blocked when the option is set. MedMgrInventorySetDriveHome later moves such a drive
    // to unavailable when a drive element is reported for its bay.
    bool noOverlap = false;
    DevMgrDevFdO* devFd = devFdOf(changer->oDevFd);
    if (devFd != nullptr) {
        int32_t value = 0;
        if (devFd->oOptions != nullptr)
            StnzOptionGetBoolean(&value, devFd->oOptions, "Library", "Do Not Overlap Commands", 0);
        noOverlap = value != 0;
        fillLocalMachine(devFd);
    }
    changer->lStatus = MEDMGR_STATUS_UNAVAILABLE;
    if (changer->oAddress != nullptr)
        ObjRelease(&changer->oAddress);
    changer->lLastStart = 0;
    freeText(&changer->pszBarcode);
    changer->lKindBit = changer->head.value == MEDMGR_CLASS_ACSLS            ? MEDMGR_KIND_ACSLS
                        : changer->head.value == MEDMGR_CLASS_MANUAL_CHANGER ? MEDMGR_KIND_MANUAL_CHANGER
                                                                             : MEDMGR_KIND_CHANGER;
    void* object = changer;
    // The push takes over the reference held in changer, so there is no release on this path,
    // unlike after TreeAddItem. The pointer stays usable below because the live tree now holds the
    // item.
    TreeNodeO* node = MedDevTreePushTopNode(MedDevTreeGetTree(), &object);
    resetMixed(changer);
    MedDevTreeBaysGroupNew(node);
    // A manual changer has no slots or ports to show, so it gets the bays group alone.
    if (changer->lKindBit != MEDMGR_KIND_MANUAL_CHANGER) {
        MedDevTreeSlotsGroupNew(node);
        MedDevTreePortsGroupNew(node);
    }
    // Drives found directly under the changer are gathered first and handled after the loop, so
    // they are placed after any bays stored beside them. The vector owns one reference to each
    // until then.
    std::vector<MedMgrItemO*> bayless;
    for (TreeNodeO* child = stored->firstChild; child != nullptr; child = child->next) {
        MedMgrItemO* item = nullptr;
        if (MedDevTreeConvertItem(&item, child->object))
            load.changed = true;
        if (item == nullptr)
            continue;
        if (item->lKind == MEDMGR_ITEM_BAY) {
            loadBay(child, item, node, noOverlap, load);
            ObjRelease(&item);
        } else if (item->lKind == MEDMGR_ITEM_DRIVE) {
            bayless.push_back(item);
        } else {
            ObjRelease(&item);
        }
    }
    if (!bayless.empty()) {
        load.changed = true;
        loadBaylessDrives(bayless, node, noOverlap);
        for (MedMgrItemO* item : bayless)
            ObjRelease(&item);
    }
    return true;
}

// Walk step that undoes emptyLocalMachine on a live device. Returning 1 lets the walk go on to the
// next node.
int32_t restoreLocalMachine(void* context, TreeNodeO* node) {
    (void)context;
    fillLocalMachine(devFdOf(itemOf(node)->oDevFd));
    return 1;
}

// Context for storeDrive: the node in the stored tree, not the live one, under which the walked
// drives are hung.
struct StoredBay {
    TreeNodeO* bay;
};

// The walk also reaches drives below NDMP masters, and adding each one straight to the stored bay
// is what flattens the masters away. The same item now sits in both trees, so emptying its machine
// name also affects the live drive until the save restores it.
int32_t storeDrive(void* context, TreeNodeO* node) {
    auto* s = static_cast<StoredBay*>(context);
    MedMgrItemO* drive = itemOf(node);
    emptyLocalMachine(devFdOf(drive->oDevFd));
    TreeAddItem(drive, s->bay, TREE_LAST_CHILD);
    return 1;
}

// Makes a reduced copy, so the ACSLS library's run-time fields stay out of the record. The device
// description is shared rather than copied: the name emptied on the live changer is therefore
// empty in the stored item too, and restoring the live one covers both. The caller receives the
// single reference.
MedMgrItemO* acslsStoredItem(MedMgrItemO* live) {
    MedMgrItemO* item = nullptr;
    ObjCreate(&item, MedMgrItemO, MEDMGR_ITEM_MAGIC, MEDMGR_ITEM_FORMAT, MemGetDefaultPoolId());
    item->head.value = live->head.value;
    item->head.text = dup(live->head.text);
    if (live->head.stanza != nullptr)
        StnzCopy(&item->head.stanza, live->head.stanza);
    item->lKind = live->lKind;
    item->uItemId = live->uItemId;
    if (live->oDevFd != nullptr) {
        ObjIncRefCount(live->oDevFd);
        item->oDevFd = live->oDevFd;
    }
    item->lChangerType = live->lChangerType;
    item->lLabelFormat = live->lLabelFormat;
    item->bViewOption = live->bViewOption;
    item->lKindBit = live->lKindBit;
    UniqueInvalidate(&item->uMediaId);
    return item;
}

} // namespace

extern "C" {

// Returns 1 only when an earlier-form item was converted. A current item and an unusable object
// both return 0, so callers must look at *out to tell success from failure. On success the caller
// owns one reference in either form.
int32_t MedDevTreeConvertItem(MedMgrItemO** out, void* stored) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    if (stored != nullptr && ObjCheckType(stored, MEDMGR_ITEM_MAGIC)) {
        auto* item = static_cast<MedMgrItemO*>(stored);
        ModuleTrace(13, 0, TRACE_LIBVERBOSE, "Got new style MedMgrItem for '%s'",
                    hv::orNull(item->head.text));
        // Corrects the class in place on the stored object itself, which the live tree then
        // shares. This change is not reported through the return value.
        if (item->lKind == MEDMGR_ITEM_DRIVE)
            item->head.value = driveClassOf(item->head.value);
        ObjIncRefCount(item);
        *out = item;
        return 0;
    }
    if (stored != nullptr && ObjCheckType(stored, MEDMGR_OLD_ITEM_MAGIC)) {
        *out = convertOld(static_cast<MedMgrOldItemO*>(stored));
        return 1;
    }
    ModuleTrace(14, 0, TRACE_ALWAYS, "Got unexpected object type for MedMgrItem: %s",
                stored != nullptr ? ObjNameFromObject(stored) : "(null)");
    return 0;
}

int32_t MedDevTreeLoadSystemState(void) {
    TreeO* stored = nullptr;
    MedDbLoadDeviceTree(&stored);
    TreeO* live = TreeNewFromPool(MemGetDefaultPoolId());
    if (stored->cookie != nullptr)
        TreeSetCookie(live, stored->cookie);
    // The new tree must be installed before the loop, since loadChanger adds its nodes to whatever
    // MedDevTreeGetTree returns.
    MedDevTreeSetTree(&live);
    Load load;
    for (TreeNodeO* top = stored->first; top != nullptr; top = top->next)
        loadChanger(top, load);
    // Items that moved into the live tree survive this release, because the loaders took
    // references of their own.
    ObjRelease(&stored);
    MedUtilDeviceTreeChanged();
    // Writes the upgraded content back once, after the whole tree is complete, so a partly loaded
    // tree never replaces the record.
    if (load.changed)
        MedDevTreeSaveSystemState();
    return 1;
}

// Builds the stored tree beside the live one, writes it and drops it again. The result is 1 even
// when the database refuses the write; that failure shows up only in the log.
int32_t MedDevTreeSaveSystemState(void) {
    TreeO* tree = MedDevTreeGetTree();
    TreeO* stored = TreeNewFromPool(MemGetDefaultPoolId());
    if (tree->cookie != nullptr)
        TreeSetCookie(stored, tree->cookie);
    for (TreeNodeO* top = tree->first; top != nullptr; top = top->next) {
        MedMgrItemO* changer = itemOf(top);
        if (changer == nullptr || changer->lKind != MEDMGR_ITEM_CHANGER)
            continue;
        emptyLocalMachine(devFdOf(changer->oDevFd));
        TreeNodeO* bays = MedDevTreeGroupNode(top, MEDMGR_GROUP_BAYS);
        if (bays == nullptr)
            continue;
        void* object = changer->lKindBit == MEDMGR_KIND_ACSLS ? static_cast<void*>(acslsStoredItem(changer))
                                                              : static_cast<void*>(changer);
        // MedDevTreePushTopNode consumes a reference. The ACSLS copy brings its own, but an
        // ordinary changer is still owned by the live tree and needs an extra one, or releasing
        // the stored tree would take it from under the live tree.
        if (changer->lKindBit != MEDMGR_KIND_ACSLS)
            ObjIncRefCount(changer);
        TreeNodeO* storedChanger = MedDevTreePushTopNode(stored, &object);
        for (TreeNodeO* bay = bays->firstChild; bay != nullptr; bay = bay->next) {
            if (itemOf(bay) == nullptr || itemOf(bay)->lKindBit != MEDMGR_KIND_BAY)
                continue;
            StoredBay s{TreeAddItem(bay->object, storedChanger, TREE_LAST_CHILD)};
            MedDevTreeWalkDrives(bay, storeDrive, &s, MEDMGR_MASK_DRIVES);
        }
    }
    ModuleTrace(15, 0, TRACE_LIBNORMAL, "Save System State (BEGIN)");
    if (MedDbSaveDeviceTree(stored))
        ModuleTrace(16, 0, TRACE_LIBNORMAL, "Device Tree saved");
    else
        LogMessage(100355, 112, nullptr, "Cannot save device tree");
    // Runs after a failed write as well as a successful one. It has to come after the write, or
    // the local machine's name would end up in the record, and it walks the live tree, which
    // reaches the shared descriptions of changers and drives.
    MedDevTreeWalkDevices(nullptr, restoreLocalMachine, nullptr, MEDMGR_MASK_DEVICES);
    ObjRelease(&stored);
    ModuleTrace(17, 0, TRACE_LIBNORMAL, "Save System State (END)");
    return 1;
}

} // extern "C"
