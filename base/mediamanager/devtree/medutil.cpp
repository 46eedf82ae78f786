/*
 * NAME
 *      medutil - the media utilities: server time, drive loss, statistics, allocation,
 *      home slots, reasons, cleaning-slot ranges, labelling targets, the media-id map and
 *      the operator's number formats
 *
 * DESCRIPTION
 *      A home slot is the slot a media item came from while it sits in a drive: the slot
 *      keeps the lock -1 until the media goes back or is lost. A drive that goes away loses
 *      its media node, which frees the home slot, so the slot can be offered again.
 *
 *      The number formats write into a 1024-byte work buffer and copy at most the
 *      caller's size out, always NUL-terminated.
 */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include <string>
#include <utility>

#include "auditor/audevent.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objwrappers.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "database.h"
#include "devtree.h"
#include "medbatch.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgaud.h"
#include "messages/msgtypes.h"
#include "medutil.h"

HV_TRACE_MODULE("MEDIAMGR")

namespace {

constexpr int32_t kPrivilegeSeconds = 10;

MedUtilClockT gClock = nullptr;
bool gScanRequested = false;
std::string gScanReason;
int32_t gScanTimeout = 0;

MedMgrItemO* itemOf(TreeNodeO* node) {
    return MedDevTreeItem(node);
}

void copyOut(char* buffer, int32_t size, const char* text) {
    snprintf(buffer, size_t(size), "%s", text);
}

/* A number in its unit: "%.0f %s" when exact, else "%.2f %s". */
void unitText(char* work, size_t size, double value, bool exact, const char* unit) {
    snprintf(work, size, exact ? "%.0f %s" : "%.2f %s", value, unit);
}

MedMgrAllocatedMediaO* volumeOf(ListO* map, const char* barcode) {
    if (map == nullptr || !ObjCheckType(map, LIST_MAGIC))
        return nullptr;
    for (ListNodeO* n = map->first; n != nullptr; n = n->next) {
        auto* r = static_cast<MedMgrAllocatedMediaO*>(n->item);
        if (ObjCheckType(r, MEDMGR_ALLOCATED_MEDIA_MAGIC) &&
            strncmp(r->Barcode, barcode, sizeof r->Barcode) == 0)
            return r;
    }
    return nullptr;
}

bool removeFromList(ListO* list, void* item) {
    if (list == nullptr)
        return false;
    for (ListNodeO* n = list->first; n != nullptr; n = n->next)
        if (n->item == item) {
            ListRemoveItem(n);
            return true;
        }
    return false;
}

struct HomeSearch {
    int32_t mixedType;
};

int32_t freeHome(void* context, TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    return item->lLock == 0 && item->lMixedType == static_cast<HomeSearch*>(context)->mixedType;
}

} // namespace

extern "C" {

/* ---- Server time and the routine-scan request ---- */

MedUtilClockT MedUtilSetClock(MedUtilClockT clock) {
    MedUtilClockT old = gClock;
    gClock = clock;
    return old;
}

int32_t MedUtilServerTime(int32_t* out) {
    int32_t now = 0;
    if ((gClock != nullptr ? gClock(&now) : TarnTime(&now)) == 1) {
        *out = now;
        return 1;
    }
    *out = int32_t(TimeNow());
    return 0;
}

int32_t MedUtilTimeNow(void) {
    int32_t now = 0;
    if (!MedUtilServerTime(&now))
        ModuleTrace(1, 0, TRACE_LIBNORMAL, "Failed to get TarnTime - falling back to TimeNow");
    return now;
}

void MedMgrRequestRoutineScan(const char* reason, int32_t timeout) {
    if (gScanRequested && timeout >= gScanTimeout)
        return;
    gScanRequested = true;
    gScanReason = reason != nullptr ? reason : "";
    gScanTimeout = timeout;
}

int32_t MedMgrTakeRoutineScanRequest(char* reason, int32_t size) {
    if (!gScanRequested)
        return 0;
    if (reason != nullptr && size > 0)
        copyOut(reason, size, gScanReason.c_str());
    gScanRequested = false;
    return 1;
}

/* ---- A drive goes away ---- */

void MedUtilDriveUnavailable(TreeNodeO* drive) {
    MedMgrItemO* item = itemOf(drive);
    if (item == nullptr || (item->lKindBit & MEDMGR_MASK_DRIVES) == 0)
        return;
    TreeNodeO* changer = MedUtilChangerOf(drive);
    MedMgrItemO* library = itemOf(changer);
    TreeNodeO* media = drive->firstChild;
    if (media != nullptr && (itemOf(media) != nullptr) && (itemOf(media)->lKindBit & MEDMGR_MASK_MEDIA)) {
        MedMgrItemO* m = itemOf(media);
        if (library != nullptr && library->lKindBit == MEDMGR_KIND_ACSLS && m->pszBarcode != nullptr) {
            MedMgrAllocatedMediaO* volume = volumeOf(static_cast<ListO*>(library->oVolumeMap), m->pszBarcode);
            if (volume != nullptr) {
                if (library->oPendingVolumes == nullptr)
                    library->oPendingVolumes =
                        ListNewFromPool(MEDMGR_ALLOCATED_MEDIA_MAGIC, MemGetDefaultPoolId());
                if (volumeOf(library->oPendingVolumes, m->pszBarcode) == nullptr)
                    ListAddLastItem(library->oPendingVolumes, volume);
            }
        }
        MedDevTreeRemoveMediaNode(&media);
    }
    TreeNodeO* bayNode = nullptr;
    MedDevTreeParentNode(&bayNode, drive, MEDMGR_KIND_BAY);
    MedMgrItemO* bay = itemOf(bayNode);
    if (item->lStatus == MEDMGR_STATUS_ONLINE && bay != nullptr) {
        bay->lBayFlags = (bay->lBayFlags & ~0xff0) | 0x200 | 0x20;
        if (bay->lLock == MEDMGR_BATCH_SOFT_SESSION_LOCK || bay->lLock == MEDMGR_BATCH_HARD_SESSION_LOCK)
            bay->lLock = 0;
        UniqueInvalidate(&bay->uSession);
        UniqueInvalidate(&bay->uLockSession);
    }
    bool offline = item->lStatus == MEDMGR_STATUS_OFFLINE || item->lStatus == MEDMGR_STATUS_FORCED_OFFLINE;
    if (!offline) {
        item->lStatus = MEDMGR_STATUS_UNAVAILABLE;
        ModuleTrace(2, 0, TRACE_LIBNORMAL, "set '%s' %ld %s", MedUtilGetItemName(item), long(item->lStatus),
                    "UNAVAILABLE");
        char text[1200];
        snprintf(text, sizeof text, LocaleGetStaticString("Drive %s has become unavailable", 2422),
                 MedUtilNodeDisplayName(drive));
        AudRaiseEventWithMsg("Drive unavailable", "Device", text);
        if (MedUtilDoNotOverlapCommands(drive))
            item->lStatus = MEDMGR_STATUS_BLOCKED;
    }
    if (item->lLock > 0) {
        ModuleTrace(3, 0, TRACE_LIBNORMAL, "Removing Batch %ld", long(item->lLock));
        LogMessage(100405, 96, &item->uLockSession, "'%s' has gone down", MedUtilNodeDisplayName(drive));
        /* The batch that held the drive goes with it, giving back every node it locked. */
        ListNodeO* batch = nullptr;
        if (MedBatchFind(&batch, item->lLock))
            MedBatchRemoveBatch(batch, 1);
        item->lLock = 0;
    }
    MedUtilDeviceTreeChanged();
    MedMgrRequestRoutineScan("Drive died", MEDMGR_SCAN_IMMEDIATE);
}

/* ---- Statistics after a transfer ---- */

int32_t MedUtilUpdateMediaStatistics(MedMgrMediaO* record, DevMgrDataTransferCompleteO* result,
                                     int32_t write) {
    ModuleTrace(4, 0, TRACE_LIBVERBOSE, "Update Media Statistics (BEGIN)");
    if (record == nullptr || result == nullptr || !ObjCheckType(record, MEDMGR_MEDIA_MAGIC))
        return 0;
    MedMgrMediaStatsO* stats = record->Statistics;
    if (stats == nullptr || !ObjCheckType(stats, MEDMGR_MEDIA_STATS_MAGIC)) {
        ModuleTrace(5, 0, TRACE_ALWAYS, "Statistics information structure is missing");
        return 0;
    }
    int32_t now = MedUtilTimeNow();
    if (write) {
        stats->writeErrors += result->transferErrors;
        stats->dateLastWritten = now;
        stats->bytesWritten += result->bytes;
    } else {
        stats->readErrors += result->transferErrors;
        stats->dateLastRead = now;
        stats->bytesRead += result->bytes;
    }
    snprintf(record->MediaType, sizeof record->MediaType, "%s", hv::orNull(result->mediaType));
    ModuleTrace(6, 0, TRACE_LIBVERBOSE, "Update Media Statistics (END)");
    return 1;
}

int32_t MedUtilUpdateDriveStatistics(TreeNodeO* drive, DevMgrDataTransferCompleteO* result, int32_t write,
                                     int32_t uses) {
    ModuleTrace(7, 0, TRACE_LIBVERBOSE, "Update Drive Statistics (BEGIN)");
    MedMgrItemO* item = itemOf(drive);
    if (item == nullptr || result == nullptr || item->lKind != MEDMGR_ITEM_DRIVE || item->oDevFd == nullptr ||
        !ObjCheckType(item->oDevFd, DEVMGR_DEVFD_MAGIC))
        return 0;
    auto* devFd = static_cast<DevMgrDevFdO*>(item->oDevFd);
    MedMgrDriveStatsO* stats = nullptr;
    bool existed = MediaDbFindDriveStatistics(&stats, item) == 1;
    if (!existed) {
        ObjCreate(&stats, MedMgrDriveStatsO, MEDMGR_DRIVE_STATS_MAGIC, MEDMGR_DRIVE_STATS_FORMAT,
                  MemGetDefaultPoolId());
        std::string name = std::string(hv::orNull(devFd->pszMachine)) + ":" + hv::orNull(devFd->pszName);
        stats->DriveName = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
    }
    if (stats->Extension == nullptr)
        stats->Extension = ListNewFromPool(0, MemGetDefaultPoolId());
    MedMgrDriveUseO* use = nullptr;
    for (ListNodeO* n = stats->Extension->first; n != nullptr && use == nullptr; n = n->next)
        if (ObjCheckType(n->item, MEDMGR_DRIVE_USE_MAGIC))
            use = static_cast<MedMgrDriveUseO*>(n->item);
    if (use == nullptr) {
        ObjCreate(&use, MedMgrDriveUseO, MEDMGR_DRIVE_USE_MAGIC, MEDMGR_DRIVE_USE_FORMAT,
                  MemGetDefaultPoolId());
        ListPushLastItemInternal(stats->Extension, reinterpret_cast<void**>(&use));
        use = static_cast<MedMgrDriveUseO*>(stats->Extension->last->item);
    }
    int32_t now = MedUtilTimeNow();
    if (write) {
        stats->DateLastWritten = now;
        stats->WriteErrors += result->transferErrors;
        stats->TotalDataWritten += result->bytes;
        use->writeUses += uses;
    } else {
        stats->DateLastRead = now;
        stats->ReadErrors += result->transferErrors;
        stats->TotalDataRead += result->bytes;
        use->readUses += uses;
    }
    if (existed)
        MedDbUpdateDriveStatistics(stats);
    else
        MediaDbAddDriveStatistics(stats);
    ObjRelease(&stats);
    TreeNodeO* bayNode = nullptr;
    MedDevTreeParentNode(&bayNode, drive, MEDMGR_KIND_BAY);
    MedMgrItemO* bay = itemOf(bayNode);
    if (bay != nullptr && bay->oBayStats != nullptr && ObjCheckType(bay->oBayStats, MEDMGR_BAY_STATS_MAGIC)) {
        auto* b = static_cast<MedMgrBayStatsO*>(bay->oBayStats);
        if (write) {
            b->writeErrors += result->transferErrors;
            b->bytesWritten += result->bytes;
            b->writeUses += uses;
        } else {
            b->readErrors += result->transferErrors;
            b->bytesRead += result->bytes;
            b->readUses += uses;
        }
    }
    MedDevTreeSaveSystemState();
    ModuleTrace(8, 0, TRACE_LIBVERBOSE, "Update Drive Statistics (END)");
    return 1;
}

/* ---- Barcode allocation to ACSLS libraries ---- */

namespace {

/* Sets - the look-ups of a MedUtilAllocation run; a single allocation has none and searches */
struct Sets {
    std::unordered_set<std::string>* mapped;
    std::unordered_set<std::string>* inTree;
};

constexpr size_t kBarcodeWidth = sizeof(MedMgrAllocatedMediaO::Barcode);

/* fieldKey - a barcode as the record's field compares it: at most the field's width */
std::string fieldKey(const char* barcode) {
    return std::string(barcode, strnlen(barcode, kBarcodeWidth));
}

bool mapped(ListO* map, const char* barcode, const Sets* sets) {
    if (sets == nullptr)
        return volumeOf(map, barcode) != nullptr;
    return sets->mapped->count(fieldKey(barcode)) != 0;
}

int32_t collectBarcode(void* context, TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    if (item != nullptr && item->pszBarcode != nullptr)
        static_cast<std::unordered_set<std::string>*>(context)->insert(item->pszBarcode);
    return 0; /* never a match: the walk visits every media item */
}

/* addSlotElement - MedUtilAddSlotElement, the tree's barcodes from the run's set when there is one */
int32_t addSlotElement(TreeNodeO* changer, MedMgrAllocatedMediaO* record, int32_t numberWidth,
                       const Sets* sets) {
    if (itemOf(changer) == nullptr || record == nullptr ||
        !ObjCheckType(record, MEDMGR_ALLOCATED_MEDIA_MAGIC))
        return 0;
    std::string barcode(record->Barcode, strnlen(record->Barcode, sizeof record->Barcode));
    if (sets != nullptr ? sets->inTree->count(barcode) != 0
                        : MedUtilGetMediaNodeFromBarcode(nullptr, barcode.c_str()) != 0)
        return 1;
    int32_t blank = 0;
    ListO* options = nullptr;
    MedMgrItemO* library = itemOf(changer);
    if (library->oDevFd != nullptr && ObjCheckType(library->oDevFd, DEVMGR_DEVFD_MAGIC))
        options = static_cast<DevMgrDevFdO*>(library->oDevFd)->oOptions;
    if (options != nullptr)
        StnzOptionGetBoolean(&blank, options, "Library", "Mark Unknown Media Blank", 0);
    TreeNodeO* slot = nullptr;
    int32_t made = MedDevTreeSlotNodeCreate(
        &slot, changer, 0, 0, MedUtilChangerDriveMediaType(changer, MEDMGR_CLASS_UNKNOWN_MEDIA), 1,
        record->MediaType, numberWidth, MEDMGR_BARCODE_READ, barcode.c_str(), blank, 0);
    if (made && sets != nullptr)
        sets->inTree->insert(barcode);
    return made;
}

/* allocate - MedUtilAllocateMedia, with or without a run's sets */
int32_t allocate(TreeNodeO* node, const char* barcode, const Sets* sets) {
    ModuleTrace(9, 0, TRACE_LIBVERBOSE, "MedUtilAllocateMedia(%p, %s)", (void*)node, hv::orNull(barcode));
    TreeNodeO* changer = MedUtilChangerOf(node);
    MedMgrItemO* library = itemOf(changer);
    if (library == nullptr) {
        ModuleTrace(10, 0, TRACE_ALWAYS, "Failed to find changer for media allocation");
        return 0;
    }
    if (barcode == nullptr || barcode[0] == '\0')
        return 0;
    if (library->oVolumeMap == nullptr)
        library->oVolumeMap = ListNewFromPool(MEDMGR_ALLOCATED_MEDIA_MAGIC, MemGetDefaultPoolId());
    ListO* map = static_cast<ListO*>(library->oVolumeMap);
    if (mapped(map, barcode, sets))
        return 1;
    MedMgrAllocatedMediaO* record = nullptr;
    ObjCreate(&record, MedMgrAllocatedMediaO, MEDMGR_ALLOCATED_MEDIA_MAGIC, MEDMGR_ALLOCATED_MEDIA_FORMAT,
              MemGetDefaultPoolId());
    record->ChangerId = library->uItemId;
    snprintf(record->Barcode, sizeof record->Barcode, "%s", barcode);
    record->MediaType = -1;
    addSlotElement(changer, record, 6, sets);
    ListAddLastItem(map, record);
    if (sets != nullptr)
        sets->mapped->insert(fieldKey(record->Barcode));
    int32_t ok = MedDbAllocatedMediaAdd(record);
    ObjRelease(&record);
    return ok;
}

} // namespace

int32_t MedUtilAddSlotElement(TreeNodeO* changer, MedMgrAllocatedMediaO* record, int32_t numberWidth) {
    return addSlotElement(changer, record, numberWidth, nullptr);
}

int32_t MedUtilAllocateMedia(TreeNodeO* node, const char* barcode) {
    return allocate(node, barcode, nullptr);
}

int32_t MedUtilAllocation::Allocate(const char* barcode) {
    if (!indexed_) {
        MedMgrItemO* library = itemOf(MedUtilChangerOf(node_));
        auto* map = library != nullptr ? static_cast<ListO*>(library->oVolumeMap) : nullptr;
        if (map != nullptr && ObjCheckType(map, LIST_MAGIC))
            for (ListNodeO* n = map->first; n != nullptr; n = n->next) {
                auto* r = static_cast<MedMgrAllocatedMediaO*>(n->item);
                if (ObjCheckType(r, MEDMGR_ALLOCATED_MEDIA_MAGIC))
                    mapped_.insert(fieldKey(r->Barcode));
            }
        MedDevTreeSearchMedia(nullptr, nullptr, collectBarcode, &inTree_, MEDMGR_KIND_MEDIA);
        indexed_ = true;
    }
    Sets sets{&mapped_, &inTree_};
    return allocate(node_, barcode, &sets);
}

namespace {

/* freeRecord - the rest of MedUtilFreeAllocatedMedia once the record is out of the map: its row
 * deleted, its pending entry dropped; the reference taken on the record released */
int32_t freeRecord(MedMgrItemO* library, MedMgrAllocatedMediaO* record, const char* barcode) {
    int32_t ok = MedDbAllocatedMediaDelete(record);
    MedMgrAllocatedMediaO* pending = volumeOf(library->oPendingVolumes, barcode);
    if (pending != nullptr)
        removeFromList(library->oPendingVolumes, pending);
    ObjRelease(&record);
    return ok;
}

} // namespace

int32_t MedUtilFreeAllocatedMedia(TreeNodeO* node, const char* barcode) {
    MedMgrItemO* library = itemOf(MedUtilChangerOf(node));
    if (library == nullptr || barcode == nullptr)
        return 0;
    MedMgrAllocatedMediaO* record = volumeOf(static_cast<ListO*>(library->oVolumeMap), barcode);
    if (record == nullptr)
        return 0;
    ObjIncRefCount(record);
    removeFromList(static_cast<ListO*>(library->oVolumeMap), record);
    return freeRecord(library, record, barcode);
}

int32_t MedUtilFreeing::Free(const char* barcode) {
    MedMgrItemO* library = itemOf(MedUtilChangerOf(node_));
    if (library == nullptr || barcode == nullptr)
        return 0;
    auto* map = static_cast<ListO*>(library->oVolumeMap);
    if (map == nullptr || !ObjCheckType(map, LIST_MAGIC))
        return 0;
    if (!indexed_) {
        for (ListNodeO* n = map->first; n != nullptr; n = n->next) {
            auto* r = static_cast<MedMgrAllocatedMediaO*>(n->item);
            if (ObjCheckType(r, MEDMGR_ALLOCATED_MEDIA_MAGIC))
                mapped_[fieldKey(r->Barcode)].nodes.push_back(n);
        }
        indexed_ = true;
    }
    auto found = mapped_.find(fieldKey(barcode));
    if (found == mapped_.end() || found->second.next == found->second.nodes.size())
        return 0;
    /* the first record of the barcode, as volumeOf finds it; its node is the one removeFromList
     * takes out of the map */
    ListNodeO* n = found->second.nodes[found->second.next++];
    auto* record = static_cast<MedMgrAllocatedMediaO*>(n->item);
    ObjIncRefCount(record);
    ListRemoveItem(n);
    return freeRecord(library, record, barcode);
}

/* ---- Home slots ---- */

int32_t MedUtilFindHomeSlot(TreeNodeO** out, TreeNodeO* node, int32_t mask) {
    TreeNodeO* changer = MedUtilChangerOf(node);
    MedMgrItemO* item = itemOf(node);
    if (changer == nullptr || item == nullptr)
        return 0;
    HomeSearch search{item->lMixedType};
    return MedDevTreeFindSlot(out, changer, freeHome, &search, mask & MEDMGR_MASK_SLOTS);
}

void MedUtilReleaseHomeSlot(TreeNodeO* media) {
    MedMgrItemO* item = itemOf(media);
    if (item == nullptr || (item->lKindBit & MEDMGR_MASK_MEDIA) == 0 || item->lHome == -1)
        return;
    TreeNodeO* home = nullptr;
    if (!MedUtilFindStorageByElementAddress(&home, media, item->lHome))
        return;
    item->lHome = -1;
    if (itemOf(home)->lLock == MEDMGR_BATCH_SLOT_LOCK)
        itemOf(home)->lLock = 0;
}

int32_t MedUtilSlotIsReserved(TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    return item != nullptr && item->lLock != 0;
}

void* MedUtilExtension(ListO* list, uint32_t kind) {
    void* found = nullptr;
    if (list == nullptr || !ListGetExtensionItem(&found, list, kind) || found == nullptr)
        return nullptr;
    void* borrowed = found;
    ObjRelease(&found); /* the list keeps its own reference */
    return borrowed;
}

void MedUtilAddReason(ListO* list, const char* format, ...) {
    if (list == nullptr || format == nullptr)
        return;
    char text[4096];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    ModuleTrace(11, 0, TRACE_LIBVERBOSE, "Add Reason '%s'", text);
    ObjStringO* s = ObjStringNew(text);
    ListPushLastItemInternal(list, reinterpret_cast<void**>(&s));
}

int32_t MedUtilSlotInRangeList(ListO* ranges, const MedUtilElementT* element) {
    if (element == nullptr)
        return 0;
    if (element->barcodeState == MEDMGR_BARCODE_CLEANING)
        return 1;
    if (element->type != 2 || ranges == nullptr || !ObjCheckType(ranges, LIST_MAGIC))
        return 0;
    for (ListNodeO* n = ranges->first; n != nullptr; n = n->next) {
        const char* text = ObjCheckType(n->item, OBJ_STRING_MAGIC) ? ObjGetString(n->item) : nullptr;
        if (text == nullptr)
            continue;
        long low = 0;
        long high = 0;
        char after = 0;
        if (sscanf(text, "%ld - %ld%c", &low, &high, &after) == 2) {
            if (low > high)
                std::swap(low, high);
            if (element->number >= low && element->number <= high)
                return 1;
        } else if (sscanf(text, "%ld%c", &low, &after) == 1 && element->number == low) {
            return 1;
        }
    }
    return 0;
}

int32_t MediaUtilFindLabelingNodes(char** reason, TreeNodeO** storage, TreeNodeO** media, ListO* guiPath) {
    TreeNodeO* node = nullptr;
    int32_t ok = 0;
    auto refuse = [&](const char* text, int32_t id) {
        if (reason != nullptr)
            *reason = LocaleGetString(text, id);
    };
    if (!MedUtilFindTreeNodeGivenGuiPath(&node, guiPath)) {
        refuse("Storage location not found", 2440);
    } else {
        TreeNodeO* bay = nullptr;
        if (MedDevTreeParentNode(&bay, node, MEDMGR_KIND_BAY))
            node = bay;
        MedMgrItemO* item = itemOf(node);
        ModuleTrace(12, 0, TRACE_LIBVERBOSE, "Found node type %d", int(item->lKind));
        TreeNodeO* held = nullptr;
        if ((item->lKindBit & (MEDMGR_KIND_SLOT | MEDMGR_KIND_BAY)) == 0) {
            refuse("Not a Suitable Node", 2439);
        } else if (!MedDevTreeMediaNode(&held, node, MEDMGR_MASK_MEDIA)) {
            ModuleTrace(13, 0, TRACE_LIBVERBOSE, "No Media");
            refuse("Media not found", 2437);
        } else if (itemOf(held)->lKindBit != MEDMGR_KIND_MEDIA) {
            ModuleTrace(14, 0, TRACE_LIBVERBOSE, "Invalid item in a storage location");
            refuse("Internal Error", 2438);
        } else {
            if (storage != nullptr)
                *storage = node;
            if (media != nullptr)
                *media = held;
            ok = 1;
        }
    }
    ModuleTrace(15, 0, TRACE_LIBVERBOSE, "%s = MediaUtilFindLabelingNodes(%p, %p, %p, %p)",
                ok ? "TRUE" : "FALSE", (void*)reason, (void*)storage, (void*)media, (void*)guiPath);
    return ok;
}

/* ---- Media-id map ---- */

namespace {

MedMgrMidOnlineO* entryOf(MedMgrMidMapO* map, const UniqueT* mid, ListNodeO** at = nullptr) {
    if (map == nullptr || !ObjCheckType(map, MEDMGR_MID_MAP_MAGIC) || map->entries == nullptr ||
        mid == nullptr)
        return nullptr;
    for (ListNodeO* n = map->entries->first; n != nullptr; n = n->next) {
        auto* e = static_cast<MedMgrMidOnlineO*>(n->item);
        if (UniqueEqual(&e->mid, mid)) {
            if (at != nullptr)
                *at = n;
            return e;
        }
    }
    return nullptr;
}

int32_t locate(void* context, TreeNodeO* node) {
    auto* map = static_cast<MedMgrMidMapO*>(context);
    MedMgrMidOnlineO* e = entryOf(map, &itemOf(node)->uMediaId);
    if (e != nullptr && e->node == nullptr) {
        e->node = node;
        ObjIncRefCount(node);
        map->found++;
    }
    return map->found < map->entries->count;
}

} // namespace

MedMgrMidMapO* MedUtilMediaMapNew(void) {
    MedMgrMidMapO* map = nullptr;
    ObjCreate(&map, MedMgrMidMapO, MEDMGR_MID_MAP_MAGIC, MEDMGR_MID_MAP_FORMAT, MemGetDefaultPoolId());
    map->entries = ListNewFromPool(MEDMGR_MID_ONLINE_MAGIC, MemGetDefaultPoolId());
    return map;
}

int32_t MedUtilMediaMapSize(MedMgrMidMapO* map) {
    return map != nullptr && ObjCheckType(map, MEDMGR_MID_MAP_MAGIC) ? map->entries->count : 0;
}

int32_t MedUtilMediaMapAdd(MedMgrMidMapO* map, const UniqueT* mid, int32_t findNode, int32_t readRecord) {
    if (map == nullptr || !ObjCheckType(map, MEDMGR_MID_MAP_MAGIC) || mid == nullptr ||
        UniqueIsInvalid(mid) || entryOf(map, mid) != nullptr)
        return 0;
    MedMgrMidOnlineO* e = nullptr;
    ObjCreate(&e, MedMgrMidOnlineO, MEDMGR_MID_ONLINE_MAGIC, MEDMGR_MID_ONLINE_FORMAT, MemGetDefaultPoolId());
    e->mid = *mid;
    TreeNodeO* node = nullptr;
    if (findNode && MedUtilFindMediaTreeNodeByMid(&node, mid)) {
        ObjIncRefCount(node);
        e->node = node;
        map->found++;
    }
    if (readRecord) {
        MedMgrMediaO* media = nullptr;
        if (MedDbFindMedia(&media, mid))
            e->media = media;
    }
    ListPushLastItemInternal(map->entries, reinterpret_cast<void**>(&e));
    return 1;
}

int32_t MedUtilMediaMapRemove(MedMgrMidMapO* map, const UniqueT* mid) {
    ListNodeO* at = nullptr;
    MedMgrMidOnlineO* e = entryOf(map, mid, &at);
    if (e == nullptr)
        return 0;
    if (e->node != nullptr)
        map->found--;
    ListRemoveItem(at);
    return 1;
}

int32_t MedUtilMediaMapLocateNodes(MedMgrMidMapO* map) {
    if (map == nullptr || !ObjCheckType(map, MEDMGR_MID_MAP_MAGIC))
        return 0;
    for (ListNodeO* n = map->entries->first; n != nullptr; n = n->next) {
        auto* e = static_cast<MedMgrMidOnlineO*>(n->item);
        if (e->node != nullptr)
            ObjRelease(&e->node);
    }
    map->found = 0;
    if (map->entries->count > 0)
        MedDevTreeWalkMedia(nullptr, locate, map, MEDMGR_KIND_MEDIA);
    return 1;
}

int32_t MedUtilMediaMapGetNode(TreeNodeO** out, MedMgrMidMapO* map, const UniqueT* mid) {
    MedMgrMidOnlineO* e = entryOf(map, mid);
    if (e == nullptr || e->node == nullptr)
        return 0;
    if (out != nullptr)
        *out = static_cast<TreeNodeO*>(e->node);
    return 1;
}

int32_t MedUtilMediaMapGetMedia(MedMgrMediaO** out, MedMgrMidMapO* map, const UniqueT* mid) {
    MedMgrMidOnlineO* e = entryOf(map, mid);
    if (e == nullptr || e->media == nullptr)
        return 0;
    if (out != nullptr)
        *out = static_cast<MedMgrMediaO*>(e->media);
    return 1;
}

/* ---- Formats ---- */

void MedUtilFormatBytes(char* buffer, int32_t size, int64_t count) {
    if (buffer == nullptr || size < 1)
        return;
    char work[1024];
    const int64_t kib = 1024, mib = kib * 1024, gib = mib * 1024;
    if (count < 0)
        snprintf(work, sizeof work, "%s", LocaleGetStaticString("Unknown", 2441));
    else if (count < kib)
        snprintf(work, sizeof work, "%ld %s", long(count), LocaleGetStaticString("bytes", 2442));
    else if (count < mib)
        unitText(work, sizeof work, double(count) / 1024.0, count % kib == 0,
                 count % kib == 0 ? LocaleGetStaticString("Kbytes", 2443)
                                  : LocaleGetStaticString("Kbytes", 2444));
    else if (count < gib)
        unitText(work, sizeof work, double(count / kib) / 1024.0, count % mib == 0,
                 count % mib == 0 ? LocaleGetStaticString("Mbytes", 2445)
                                  : LocaleGetStaticString("Mbytes", 2446));
    else
        unitText(work, sizeof work, double(count / mib) / 1024.0, count % gib == 0,
                 count % gib == 0 ? LocaleGetStaticString("Gbytes", 2447)
                                  : LocaleGetStaticString("Gbytes", 2448));
    copyOut(buffer, size, work);
}

void MedUtilFormatDuration(char* buffer, int32_t size, int32_t seconds) {
    if (buffer == nullptr || size < 1)
        return;
    char work[1024];
    if (seconds < 60) {
        snprintf(work, sizeof work, "%ld %s", long(seconds), LocaleGetStaticString("secs", 2449));
    } else if (seconds < 3600) {
        snprintf(work, sizeof work, "%ld %s %ld %s", long(seconds / 60), LocaleGetStaticString("mins", 2450),
                 long(seconds % 60), LocaleGetStaticString("secs", 2451));
    } else {
        long minutes = (long(seconds) + 30) / 60;
        snprintf(work, sizeof work, "%ld %s %ld %s", minutes / 60, LocaleGetStaticString("hours", 2452),
                 minutes % 60, LocaleGetStaticString("mins", 2453));
    }
    copyOut(buffer, size, work);
}

void MedUtilFormatRate(char* buffer, int32_t size, int64_t bytes, int32_t seconds) {
    if (buffer == nullptr || size < 1)
        return;
    char work[1024];
    int64_t span = seconds <= 0 ? 1 : seconds;
    int64_t rate = (bytes + span / 2) / span;
    if (rate < 1024)
        snprintf(work, sizeof work, "%ld %s", long(rate), LocaleGetStaticString("bytes/sec", 2454));
    else if (rate < 1024 * 1024)
        unitText(work, sizeof work, double(rate) / 1024.0, rate % 1024 == 0,
                 rate % 1024 == 0 ? LocaleGetStaticString("Kbytes/sec", 2455)
                                  : LocaleGetStaticString("Kbytes/sec", 2456));
    else
        unitText(work, sizeof work, double(rate / 1024) / 1024.0, rate % (1024 * 1024) == 0,
                 rate % (1024 * 1024) == 0 ? LocaleGetStaticString("Mbytes/sec", 2457)
                                           : LocaleGetStaticString("Mbytes/sec", 2458));
    copyOut(buffer, size, work);
}

void MedUtilFormatCompressionRatio(char* buffer, int32_t size, int32_t ratio) {
    if (buffer == nullptr || size < 1)
        return;
    char work[1024];
    char whole[32];
    snprintf(whole, sizeof whole, "%ld", long(ratio / 1000));
    if (ratio <= 0) {
        snprintf(work, sizeof work, "%s", LocaleGetStaticString("not applicable", 2459));
    } else if (ratio % 1000 == 0) {
        snprintf(work, sizeof work, "%s:1", whole);
    } else {
        char part[32];
        snprintf(part, sizeof part, "%03ld", long(ratio % 1000));
        snprintf(work, sizeof work, "%s.%s:1", whole, part);
    }
    copyOut(buffer, size, work);
}

/* MedUtilCheckPrivilege - the auditor's verdict on the privilege for the logon of the
 * message's channel. Holds the message loop for up to kPrivilegeSeconds. */
int32_t MedUtilCheckPrivilege(MsgMessageO* message, const char* privilege) {
    if (message == nullptr || !MsgIsFromAChannel(message)) {
        ModuleTrace(40, 0, TRACE_NORMAL, "Message not from a channel");
        return 0;
    }
    hv::ScopedObject<void> auth;
    if (!MsgChannelGetAuth(auth.out(), message->source) || auth.p == nullptr) {
        ModuleTrace(41, 0, TRACE_NORMAL, "Channel has no auth cookie");
        return 0;
    }
    /* The auditor answers no request that names no privilege: do not wait for it. */
    if (privilege == nullptr || *privilege == '\0') {
        ModuleTrace(42, 0, TRACE_NORMAL, "No privilege named");
        return 0;
    }
    MsgAddressO* auditor = MsgAuditorAddress();
    hv::ScopedObject<AudCheckPrivilegeRequestO> request;
    if (!ObjCreate(request.out(), AudCheckPrivilegeRequestO, AUD_CHECK_PRIVILEGE_REQUEST_MAGIC,
                   AUD_CHECK_PRIVILEGE_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return 0;
    request.p->cookie = auth.take();
    request.p->privilege = StrDuplicateIntoPool(privilege, MemGetDefaultPoolId());
    hv::ScopedObject<TimeTimeoutO> limit;
    hv::ScopedObject<MsgMessageO> reply;
    if (auditor == nullptr || !MsgSendObject(auditor, AUD_CHECK_PRIVILEGE_REQUEST_MSG, request.p) ||
        !TimeCreateAndSetTimeout(limit.out(), kPrivilegeSeconds, 0) ||
        MsgWaitExclusiveWithTimeout(reply.out(), auditor, AUD_CHECK_PRIVILEGE_RESPONSE_MSG, limit.p) !=
            eMsgWaitResultSuccess ||
        reply.p == nullptr) {
        ModuleTrace(43, 0, TRACE_ALWAYS, "Failed to get privilege check response");
        return 0;
    }
    auto* response = static_cast<AudCheckPrivilegeResponseO*>(reply.p->body);
    if (response == nullptr || !ObjCheckType(response, AUD_CHECK_PRIVILEGE_RESPONSE_MAGIC)) {
        ModuleTrace(44, 0, TRACE_ALWAYS, "Munged privilege check response");
        return 0;
    }
    return response->granted != 0 ? 1 : 0;
}

} // extern "C"
