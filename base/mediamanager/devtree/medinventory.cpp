/*
 * medinventory - a library's element report becomes its bays, slots, ports and media.
 *
 * A report is a list of CHG_ELEMENT_STATUS_RESULT records "i;i;i;i;i;i;s;":
 *
 *      FIELD   MEANING
 *      1       element type: 2 slot, 3 entry/exit port, 4 drive, 10 in port, 11 out port
 *      2       status: 2 full, 3 in exception (no slot or port is made), others empty
 *      3       element address in the library
 *      4       element number: the address less the type's first address, plus 1
 *      5       source address of the media, -1 none
 *      6       barcode state (lBarcodeState)
 *      7       barcode, may be null
 *
 * Bays outlive inventories; slots and ports are rebuilt from each one. A bay whose drive
 * element a robot library no longer reports and that holds no drives is marked with
 * element address -2 when a new description arrives and removed at the end, unless the
 * report names it after all. Nodes are never removed while a walk runs over their group:
 * the walk steps collect them and the removal follows the walk.
 */
#include "medinventory.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "../../devicemanager/changers/chgmgr.h" /* the one definition of CHG_FD and the element record */
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medacsls.h"
#include "medbatch.h"
#include "medbatchcomposite.h"
#include "medmgr.h"
#include "medutil.h"
#include "mixedmedia.h"

// Applies a library's element report to the live device tree. A full report first brings the bays
// into line with the drive count of the new description, then handles the records one by one, and
// finally sets the changer type, drops bays still marked invalid and announces the change. Drive
// records also reconcile the media known to be in a drive with what the library says, reserving
// the slot it came from. A port report is a smaller path that refreshes entry/exit ports and may
// send their media home. The walk steps share their state through small context structures.
HV_TRACE_MODULE("MEDIAMGR")

namespace {

// Marks a bay between MedMgrInventoryInvalidateBay, which sets it, and MedMgrInventoryRemoveBay,
// which looks for it. It must differ from any address a library reports, and from -1, which stands
// for "no home" elsewhere here.
const int32_t kBayInvalid = -2;

/* The options of the changer's "Library" section an inventory reads. */
struct LibraryOptions {
    int32_t sn6000 = 0;
    int32_t ibmAtl = 0;
    // Handed on unchanged whenever a slot or port node is created, so full and port reports treat
    // unknown media alike.
    int32_t markBlank = 0;
    ListO* cleaningSlots = nullptr; /* OBJ_STRING entries: "N" or "N - M" */
};

// Returns the option list only if each link to it exists and has the expected type. The list still
// belongs to the device description, so callers must not release it.
ListO* optionsOf(MedMgrItemO* changer) {
    auto* devFd = static_cast<DevMgrDevFdO*>(changer->oDevFd);
    if (devFd == nullptr || !ObjCheckType(devFd, DEVMGR_DEVFD_MAGIC) || devFd->oOptions == nullptr)
        return nullptr;
    return ObjCheckType(devFd->oOptions, LIST_MAGIC) ? devFd->oOptions : nullptr;
}

/* splitRanges - one string of ranges, as some descriptions carry it, becomes a list */
void splitRanges(ListO** ranges) {
    // Only a list holding exactly one string can be a packed one. A list with several entries is
    // already split and is left as it is.
    if (*ranges == nullptr || (*ranges)->first == nullptr || (*ranges)->first->next != nullptr ||
        !ObjCheckType((*ranges)->first->item, OBJ_STRING_MAGIC))
        return;
    std::string text = ObjGetString((*ranges)->first->item);
    if (text.find_first_of(",;") == std::string::npos)
        return;
    ListO* list = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    size_t at = 0;
    // The comparison includes the end of the text because a trailing separator leaves at equal to
    // the size; substr then yields an empty entry, which is dropped. As an example, "1 - 3, 7;9"
    // becomes the entries "1 - 3", "7" and "9".
    while (at <= text.size()) {
        size_t end = text.find_first_of(",;", at);
        std::string entry = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
        size_t first = entry.find_first_not_of(' ');
        // Entries made up of blanks alone, as between two adjacent separators, are left out;
        // others lose their surrounding spaces but keep those inside the range.
        if (first != std::string::npos) {
            entry = entry.substr(first, entry.find_last_not_of(' ') - first + 1);
            ObjStringO* s = ObjStringNew(entry.c_str());
            ListPushLastItemInternal(list, reinterpret_cast<void**>(&s));
        }
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    ObjRelease(ranges);
    *ranges = list;
}

// The caller takes ownership of cleaningSlots and has to release it; both report functions do so
// by wrapping it in a ScopedObject straight away.
LibraryOptions readOptions(MedMgrItemO* changer) {
    LibraryOptions o;
    ListO* options = optionsOf(changer);
    StnzOptionGetBoolean(&o.sn6000, options, "Library", "Is a SN6000", 0);
    StnzOptionGetBoolean(&o.ibmAtl, options, "Library", "Is a IBM ATL", 0);
    StnzOptionGetBoolean(&o.markBlank, options, "Library", "Mark Unknown Media Blank", 0);
    StnzOptionGetValueList(&o.cleaningSlots, options, "Library", "Cleaning Slots");
    splitRanges(&o.cleaningSlots);
    return o;
}

// Gives the changer-specific part of a description, which carries the drive, slot and port counts.
// Null means the description is absent or belongs to another kind of device, and callers then skip
// the steps that need those counts.
ChgFdO* chgFdOf(void* devFd) {
    auto* d = static_cast<DevMgrDevFdO*>(devFd);
    if (d == nullptr || !ObjCheckType(d, DEVMGR_DEVFD_MAGIC) || !ObjCheckType(d->oDeviceFd, CHG_FD_MAGIC))
        return nullptr;
    return static_cast<ChgFdO*>(d->oDeviceFd);
}

// A null result is not an error: it is how MedMgrProcessElementStatus recognises records that must
// go to the ACSLS handler instead.
ChgElementStatusResultO* elementOf(void* record) {
    return ObjCheckType(record, CHG_ELEMENT_STATUS_RESULT_MAGIC)
               ? static_cast<ChgElementStatusResultO*>(record)
               : nullptr;
}

const char* kindName(void* object) {
    uint32_t magic = 0;
    return object != nullptr && ObjGetMagic(object, &magic) == 1 ? ObjNameFromMagic(magic) : "(none)";
}

// Number of decimal digits in count: 9 gives 1, 10 gives 2 and 120 gives 3, while 0 still gives 1.
// It is used as the width for slot nodes, so that all slots of one report are created with the
// same width.
int32_t digits(int32_t count) {
    int32_t width = 1;
    for (; count >= 10; count /= 10)
        width++;
    return width;
}

// Entry check of both report functions; a node without an item fails it just like a node of
// another kind.
bool isLibraryNode(TreeNodeO* node) {
    MedMgrItemO* item = MedDevTreeItem(node);
    return item != nullptr && (item->lKindBit & MEDMGR_MASK_LIBRARIES) != 0;
}

/* reserveSource - the storage element the media came from is kept for it; its name or null */
const char* reserveSource(TreeNodeO* changer, int32_t source) {
    TreeNodeO* storage = nullptr;
    // A source of -1 means the library does not know the origin, so no lookup is made. Otherwise
    // the element is found only if its node is in the tree at this moment.
    if (source == -1 || !MedUtilFindStorageByElementAddress(&storage, changer, source))
        return nullptr;
    MedMgrItemO* item = MedDevTreeItem(storage);
    if ((item->lKindBit & (MEDMGR_KIND_SLOT | MEDMGR_KIND_ENTRY_EXIT_PORT | MEDMGR_KIND_CLEANING_SLOT)) == 0)
        return nullptr;
    // The lock keeps the empty home slot from being given to other media while its own is in a
    // drive. The name returned next belongs to the item and must not be freed.
    item->lLock = MEDMGR_BATCH_SLOT_LOCK;
    return MedUtilGetItemName(item);
}

// Replaces state and text together so that they cannot disagree. The old text is freed before the
// new one is copied, so barcode must not point to the item's own string. A null barcode leaves the
// item without one.
void setBarcode(MedMgrItemO* item, int32_t state, const char* barcode) {
    if (item->pszBarcode != nullptr)
        MemFree(&item->pszBarcode);
    item->lBarcodeState = state;
    item->pszBarcode = barcode != nullptr ? StrDuplicateIntoPool(barcode, MemGetDefaultPoolId()) : nullptr;
}

/* driveElement - a drive element updates its bay, or makes one */
void driveElement(TreeNodeO* changer, ChgElementStatusResultO* e) {
    MedMgrItemO* library = MedDevTreeItem(changer);
    TreeNodeO* bayNode = nullptr;
    // A drive element without a bay gets a new one unless its status is the exception state.
    // Nothing more is done for it here, because a bay made this moment has no drives whose media
    // could be matched.
    if (!MedUtilFindBayByElementAddress(&bayNode, changer, e->lNumber)) {
        if (e->lState != CHG_STATE_NO_MAGAZINE &&
            MedDevTreeBayNew(&bayNode, changer, e->lNumber, nullptr, MedDevTreeDriveDeviceType(library, 0)))
            MedDevTreeItem(bayNode)->lElementAddress = e->lAddress;
        return;
    }
    MedMgrItemO* bay = MedDevTreeItem(bayNode);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s element status %ld(%ld,%ld,%s), flags 0x%lx",
                MedUtilGetItemName(bay), long(e->lState), long(e->lHome), long(e->lBarcodeState),
                hv::orNull(e->pszBarcode), long(bay->lBayFlags));
    // Writing the real address also lifts the mark set by MedMgrInventoryInvalidateBay, so a bay
    // that the report does name escapes the removal at the end.
    bay->lElementAddress = e->lAddress;
    // Home and barcode are cleared before the drives are examined, so values from an earlier
    // inventory do not linger when the element turns out to be empty.
    bay->lHome = -1;
    bay->lIOErrors = 0;
    bay->lUseCount = 0;
    setBarcode(bay, MEDMGR_BARCODE_UNAVAILABLE, nullptr);
    MedMgrDriveHomeT home = {changer, e, 0};
    MedDevTreeWalkDrives(bayNode, MedMgrInventorySetDriveHome, &home, MEDMGR_MASK_DRIVES);
    // The library says the drive is full, yet no drive in the bay has a media node. The cartridge
    // is unaccounted for, so the bay itself is flagged and remembers its home and barcode. If a
    // drive does know its media, those details were stored on the media instead.
    if (!home.found && e->lState == CHG_STATE_FULL) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Might need to unload drive");
        MedBatchSetBayFlag(bayNode, 0xf000, 0x1000);
        if (const char* slot = reserveSource(changer, e->lHome); slot != nullptr) {
            bay->lHome = e->lHome;
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set home slot to %s", slot);
        }
        setBarcode(bay, e->lBarcodeState, e->pszBarcode);
    } else {
        // Clears the same 0xf000 field, so a flag raised by an earlier report goes away once the
        // drive is empty or its media is known.
        MedBatchSetBayFlag(bayNode, 0xf000, 0);
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Home %ld status %ld barcode %s", long(bay->lHome),
                long(bay->lBarcodeState), hv::orNull(bay->pszBarcode));
}

/* scsiElement - one record of a robot library's report; sets *ports for a port type */
void scsiElement(TreeNodeO* changer, ChgElementStatusResultO* e, const LibraryOptions& o, int32_t mediaClass,
                 int32_t width, int32_t* portTypes) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Element %ld, status %ld barcode %s with status %ld",
                long(e->lNumber), long(e->lState), hv::orNull(e->pszBarcode), long(e->lBarcodeState));
    bool usable = e->lState != CHG_STATE_NO_MAGAZINE;
    bool full = e->lState == CHG_STATE_FULL;
    switch (e->lType) {
    case CHG_ELEMENT_STORAGE: {
        if (!usable)
            break;
        MedUtilElementT range = {e->lType, e->lNumber, e->lBarcodeState};
        // Whether a slot is a cleaning slot depends on its number lying in one of the configured
        // ranges. Ports differ: for them the barcode state decides.
        MedDevTreeSlotNodeCreate(nullptr, changer, e->lNumber, e->lAddress, mediaClass, full, -1, width,
                                 e->lBarcodeState, e->pszBarcode, o.markBlank,
                                 MedUtilSlotInRangeList(o.cleaningSlots, &range));
        break;
    }
    case CHG_ELEMENT_PORT:
    case CHG_ELEMENT_IMPORT_PORT:
    case CHG_ELEMENT_EXPORT_PORT:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Element type %ld", long(e->lType));
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Element status %ld", long(e->lState));
        *portTypes |= e->lType == CHG_ELEMENT_PORT ? 1 : 2;
        if (usable)
            MedDevTreePortNodeCreate(nullptr, changer, e->lType, e->lNumber, e->lAddress, e->lState,
                                     mediaClass, -1, e->lBarcodeState, e->pszBarcode, o.markBlank,
                                     e->lBarcodeState == MEDMGR_BARCODE_CLEANING);
        break;
    case CHG_ELEMENT_DRIVE:
        driveElement(changer, e);
        break;
    default:
        break;
    }
}

void removeAll(ListO* bays) {
    for (ListNodeO* n = bays->first; n != nullptr; n = n->next) {
        // MedDevTreeRemoveDevice takes the address of the node pointer, so it is given a local
        // copy and the list entry stays as it was while the loop moves on.
        TreeNodeO* bay = static_cast<TreeNodeO*>(n->item);
        MedDevTreeRemoveDevice(&bay);
    }
}

/* acslsBays - brings an ACSLS library's bays to the description's drive count */
void acslsBays(TreeNodeO* changer, ChgFdO* chg) {
    MedMgrItemO* library = MedDevTreeItem(changer);
    // The difference steers everything below: positive means bays are missing, negative means
    // there are too many. With 5 drives described and 3 bays present it is 2.
    MedMgrAcslsBaysT adjust = {changer, 0, chg->lDrives - MedDevTreeCountChangerBays(changer),
                               MedDevTreeDriveDeviceType(library, 0), nullptr};
    if (adjust.adjust == 0)
        return;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Tidying up existing bays in ACSLS library");
    hv::ScopedObject<ListO> gone(ListNewFromPool(0, MemGetDefaultPoolId()));
    adjust.gone = gone.p;
    // Fills gaps in the numbering or collects surplus bays. With bays 1, 2 and 4 and 5 drives, the
    // walk creates bay 3 and leaves one to add, and the loop at the end appends bay 5.
    MedDevTreeWalkBays(changer, MedMgrInventoryAdjustAcslsBays, &adjust);
    removeAll(gone.p);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Adding additional bays as required");
    // Takes up what the walk could not place before an existing bay. lastBay starts at 0, so a
    // library without bays is numbered from 1. After a surplus the count is not positive and the
    // loop does nothing.
    for (; adjust.adjust > 0; adjust.adjust--) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Adding bay for drive %ld", long(adjust.lastBay + 1));
        MedDevTreeBayNew(nullptr, changer, ++adjust.lastBay, nullptr, adjust.bayClass);
    }
}

// Starts a full ACSLS inventory with empty lists, so that drive and media types from an earlier
// one are not carried along.
void freshTypeLists(MedMgrItemO* library) {
    ObjRelease(&library->oDriveTypes);
    ObjRelease(&library->oMediaTypes);
    library->oDriveTypes = ListNewFromPool(0, MemGetDefaultPoolId());
    library->oMediaTypes = ListNewFromPool(0, MemGetDefaultPoolId());
}

void libraryChanged(const char* trace, const char* reason) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "%s", trace);
    MedMgrStateChange(reason);
    MedMgrRequestRoutineScan(reason, MEDMGR_SCAN_IMMEDIATE);
}

} // namespace

// Walk step over the drives of one bay, applying the bay's drive element to each. It returns 1
// even when there is nothing to do, so one unusable drive does not keep the others from being
// updated.
int32_t MedMgrInventorySetDriveHome(void* context, TreeNodeO* driveNode) {
    auto* home = static_cast<MedMgrDriveHomeT*>(context);
    MedMgrItemO* drive = MedDevTreeItem(driveNode);
    ChgElementStatusResultO* e = elementOf(home != nullptr ? home->element : nullptr);
    if (drive == nullptr || e == nullptr)
        return 1;
    drive->lElementAddress = e->lAddress;
    // In a library that must not overlap commands, drives are loaded as blocked. A report naming
    // the element lifts that state here.
    if (MedUtilDoNotOverlapCommands(home->changer))
        drive->lStatus = MEDMGR_STATUS_UNAVAILABLE;
    TreeNodeO* mediaNode = nullptr;
    if (MedDevTreeMediaNode(&mediaNode, driveNode, MEDMGR_MASK_MEDIA)) {
        MedMgrItemO* media = MedDevTreeItem(mediaNode);
        // The home is unknown until reserveSource finds and locks the source element; if it does
        // not, the media stays at -1 rather than pointing to an element that cannot take it.
        media->lHome = -1;
        if (const char* slot = reserveSource(home->changer, e->lHome); slot != nullptr) {
            media->lHome = e->lHome;
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set home slot to %s", slot);
        }
        setBarcode(media, e->lBarcodeState, e->pszBarcode);
        // Called after setBarcode because it receives the media item alone and so depends on the
        // barcode already stored there.
        MediaDBarcodeAdd(media);
        // Tells driveElement that the cartridge is accounted for, which stops it from flagging the
        // bay for an unload.
        home->found = 1;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Drive item %s", UniqueToString(&drive->uItemId));
    return 1;
}

// Walk step that works adjust towards 0 from either side and returns 0 to end the walk once it
// gets there. lastBay is kept current on both paths, since the numbers of new bays follow from it.
int32_t MedMgrInventoryAdjustAcslsBays(void* context, TreeNodeO* bayNode) {
    auto* a = static_cast<MedMgrAcslsBaysT*>(context);
    MedMgrItemO* bay = MedDevTreeItem(bayNode);
    if (a == nullptr || bay == nullptr || a->adjust == 0)
        return 0;
    if (a->adjust < 0) {
        a->lastBay = bay->lNumber;
        // A surplus bay goes only if it has no device address; others are passed over. There may
        // be fewer such bays than the surplus, in which case adjust stays negative and the
        // remaining bays are kept.
        if (bay->oDeviceAddress == nullptr && a->gone != nullptr) {
            ListAddLastItem(a->gone, bayNode);
            a->adjust++;
        }
        return a->adjust != 0;
    }
    /* Numbers missing before this bay are filled first; the new bays go before it. */
    while (a->adjust > 0 && a->lastBay + 1 < bay->lNumber) {
        // Each pass creates exactly the next missing number. With lastBay 2 and this bay numbered
        // 5, it makes bays 3 and 4, or just 3 if adjust was 1.
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Adding bay for drive %ld", long(a->lastBay + 1));
        MedDevTreeBayNew(nullptr, a->changer, ++a->lastBay, nullptr, a->bayClass);
        a->adjust--;
    }
    a->lastBay = bay->lNumber;
    return a->adjust != 0;
}

// Marks a bay only if it is empty and numbered above the described drive count. With 2 drives
// described and bays 1 to 4, of which 4 holds a drive, just bay 3 is marked. Without a context the
// count is taken as 0.
int32_t MedMgrInventoryInvalidateBay(void* context, TreeNodeO* bayNode) {
    MedMgrItemO* bay = MedDevTreeItem(bayNode);
    int32_t drives = context != nullptr ? *static_cast<int32_t*>(context) : 0;
    if (bay != nullptr && MedDevTreeCountBayDrives(bayNode) == 0 && bay->lNumber > drives) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Invalidating bay %ld of %ld", long(bay->lNumber),
                    long(drives));
        bay->lElementAddress = kBayInvalid;
    }
    return 1;
}

int32_t MedMgrInventoryRemoveBay(void* context, TreeNodeO* bayNode) {
    /* The walk only collects: the caller removes the bays in the list once it has ended. */
    MedMgrItemO* bay = MedDevTreeItem(bayNode);
    // A bay named by the report has its real address again by now and no longer matches. The list
    // receives the node itself, so it must be used before anything else removes that node.
    if (bay != nullptr && bay->lElementAddress == kBayInvalid && context != nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Removing bay %ld", long(bay->lNumber));
        ListAddLastItem(static_cast<ListO*>(context), bayNode);
    }
    return 1;
}

// Returns 0 without touching the tree if the node is not a library or elements is not a list. A
// null list is accepted and works like an empty report: no records are handled, but the bays are
// still adjusted and the change is announced.
int32_t MedMgrProcessElementStatus(TreeNodeO* changer, ListO* elements, DevMgrDevFdO* devFd, int32_t full) {
    if (!isLibraryNode(changer) || (elements != nullptr && !ObjCheckType(elements, LIST_MAGIC)))
        return 0;
    MedMgrItemO* library = MedDevTreeItem(changer);
    bool acsls = library->lKindBit == MEDMGR_KIND_ACSLS;
    int32_t count = 0;
    for (ListNodeO* n = elements != nullptr ? elements->first : nullptr; n != nullptr; n = n->next)
        count++;
    int32_t mediaClass = MedUtilChangerDriveMediaType(changer, MEDMGR_CLASS_UNKNOWN_MEDIA);
    int32_t width = digits(count);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process %ld elements", long(count));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "oDevFd is of type %s", kindName(devFd));
    if (ObjCheckType(devFd, DEVMGR_DEVFD_MAGIC))
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "oDevFd->oDeviceFd is of type %s",
                    kindName(static_cast<DevMgrDevFdO*>(devFd)->oDeviceFd));
    LibraryOptions options = readOptions(library);
    // Owns the range list from readOptions until the function returns; options keeps using the
    // same pointer, so the two must share this scope.
    hv::ScopedObject<ListO> ranges(options.cleaningSlots);

    ChgFdO* fresh = chgFdOf(devFd);
    // ACSLS bays are matched to the drive count at once, whereas a robot library's surplus bays
    // are only marked here, because its drive records may still claim them. Without a usable new
    // description neither step runs.
    if (acsls) {
        if (fresh != nullptr)
            acslsBays(changer, fresh);
        if (full)
            freshTypeLists(library);
    } else if (fresh != nullptr) {
        int32_t drives = fresh->lDrives;
        MedDevTreeWalkBays(changer, MedMgrInventoryInvalidateBay, &drives);
    }
    // The library's own description may be a different object from the one that came with the
    // report. Only the three counts are carried over, so its other settings stay as they are.
    if (ChgFdO* stored = chgFdOf(library->oDevFd); stored != nullptr && fresh != nullptr && stored != fresh) {
        stored->lDrives = fresh->lDrives;
        stored->lSlots = fresh->lSlots;
        stored->lPorts = fresh->lPorts;
    }

    int32_t portTypes = 0; /* 1 an entry/exit port seen, 2 an in or out port */
    int32_t saveTree = 0;  /* an ACSLS drive record set a bay's drive type */
    for (ListNodeO* n = elements != nullptr ? elements->first : nullptr; n != nullptr; n = n->next) {
        // Records that are not SCSI element results are offered to the ACSLS handler; what that
        // refuses too is traced and skipped, so one odd record does not spoil the report.
        if (ChgElementStatusResultO* e = elementOf(n->item); e != nullptr)
            scsiElement(changer, e, options, mediaClass, width, &portTypes);
        else if (!MedMgrInventoryAcslsElement(changer, n->item, &saveTree))
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Element record of kind %s skipped", kindName(n->item));
    }

    // The order of the tests ranks the types: ACSLS first, then a combined entry/exit port, then
    // separate in or out ports. Without any port record the library counts as a plain robot.
    library->lChangerType = acsls             ? MEDMGR_CHANGER_ACSLS
                            : (portTypes & 1) ? MEDMGR_CHANGER_ROBOT_EE
                            : (portTypes & 2) ? MEDMGR_CHANGER_ROBOT_IO
                                              : MEDMGR_CHANGER_ROBOT;
    // Must follow the record loop, since a drive record can clear the mark on its bay up to the
    // last entry.
    if (!acsls) {
        hv::ScopedObject<ListO> gone(ListNewFromPool(0, MemGetDefaultPoolId()));
        MedDevTreeWalkBays(changer, MedMgrInventoryRemoveBay, gone.p);
        removeAll(gone.p);
    }
    if (saveTree)
        MedDevTreeSaveSystemState();
    // The slots have to exist before their types can be worked out, so this waits until the
    // records are done.
    MedMgrMixedMediaSetSlotTypeAll(changer);
    MedMgrMixedMediaApplyToChanger(changer, 0);
    libraryChanged("Do a State Change because a Library has changed", "Library has changed");
    return 1;
}

// Handles the report that follows a change at the entry/exit ports. It leaves bays and slots alone
// and updates ports only, then asks for a scan so that waiting work can use the new media.
int32_t MedMgrProcessPortElementStatus(TreeNodeO* changer, ListO* elements, int32_t doorState) {
    if (!isLibraryNode(changer) || (elements != nullptr && !ObjCheckType(elements, LIST_MAGIC)))
        return 0;
    MedMgrItemO* library = MedDevTreeItem(changer);
    LibraryOptions options = readOptions(library);
    // The ranges are not consulted for ports, but readOptions has handed them over and they still
    // need releasing.
    hv::ScopedObject<ListO> ranges(options.cleaningSlots);
    int32_t mediaClass = library->lMediaClass;
    for (ListNodeO* n = elements != nullptr ? elements->first : nullptr; n != nullptr; n = n->next) {
        ChgElementStatusResultO* e = elementOf(n->item);
        // Only the combined entry/exit type is taken; separate in and out ports, other element
        // types, foreign records and ports in the exception state are passed over.
        if (e == nullptr || e->lType != CHG_ELEMENT_PORT || e->lState == CHG_STATE_NO_MAGAZINE)
            continue;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Element %ld, status %ld barcode %s with status %ld",
                    long(e->lNumber), long(e->lState), hv::orNull(e->pszBarcode), long(e->lBarcodeState));
        TreeNodeO* port = nullptr;
        if (!MedDevTreePortNodeCreate(&port, changer, e->lType, e->lNumber, e->lAddress, e->lState,
                                      mediaClass, -1, e->lBarcodeState, e->pszBarcode, options.markBlank,
                                      doorState == 11) ||
            port == nullptr)
            continue;
        TreeNodeO* mediaNode = nullptr;
        // An empty port has no media node, so there is nothing to send home and the loop moves on.
        if (!MedDevTreeMediaNode(&mediaNode, port, MEDMGR_MASK_MEDIA))
            continue;
        MedMgrItemO* media = MedDevTreeItem(mediaNode);
        media->lCapacity = 0;
        // The media inherits the mixed type of the port it lies in before a home is sought for it.
        media->lMixedType = MedDevTreeItem(port)->lMixedType;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Mixed media type %ld ", long(media->lMixedType));
        char* text = nullptr;
        // Any text that comes back is logged together with the changer and port names. It belongs
        // to this loop and is freed after logging; a null text means there is nothing to log.
        MedBatchSmartMediaToHome(&text, port, nullptr);
        if (text != nullptr) {
            LogMessage(100387, 32, nullptr, "Changer '%s' '%s': %s", MedUtilGetItemName(library),
                       MedUtilGetItemName(MedDevTreeItem(port)), text);
            MemFree(&text);
        }
    }
    MedMgrMixedMediaClearPortMediaType(library);
    MedMgrRequestRoutineScan("EEPort contents has changed", MEDMGR_SCAN_IMMEDIATE);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do a State Change because a EE Port has been closed");
    MedMgrStateChange("EEPort contents has changed");
    return 1;
}
