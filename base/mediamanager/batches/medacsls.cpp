/*
 * medacsls - the ACSLS branch of the move step: mount or dismount a volume named by its
 * barcode, and apply what the library server answers (see medacsls.h).
 *
 * The answer is believed over the tree: a dismount that reports another volume loses the
 * media the drive was thought to hold and places the reported one in a new slot; a volume
 * that moved without a known place goes onto the library's pending list (one record per
 * barcode) until a media check or a dismount finds it.
 *
 * The library's own records of an inventory or a query reply (CHG_ACSLS_ELEMENT_STATUS_RESULT,
 * see msgdevmgr.h) are applied here too: a volume record keeps an allocated volume's type and
 * gives it a slot when the tree lost it; a drive record sets the bay's drive type and unloads
 * a drive the silo calls full while the tree shows it empty.
 */
#include <string.h>

#include <string>

#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/timeconv.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medacsls.h"
#include "medbatch.h"
#include "medbatchcomposite.h"
#include "medbatchstep.h"
#include "medmgr.h"
#include "medutil.h"
#include "messages/msgdevmgr.h"
#include "mixedmedia.h"
#include "messages/msgtypes.h"

// A move runs in two halves: one sends a single mount or dismount request and leaves the batch
// waiting, the other gets the answer later and brings the device tree in line with it. The tree
// may have changed in between, so the second half checks its nodes again before it touches them.
// Inventory records enter by a separate function but use the same lookups. Both ways depend on
// each library's volume map, which has to be loaded beforehand: a volume without a record there is
// given no slot on a dismount or an inventory.
HV_TRACE_MODULE("MEDIAMGR")

namespace {

using hv::ScopedObject;
using medstep::itemOf;
using medstep::kBackground;
using medstep::kError;
using medstep::kInformation;
using medstep::kWarning;
using medstep::nameOf;
using medstep::prefixOf;
using medstep::record;
using medstep::text;

// Each mask selects one four-bit field of the bay's flags, and the values passed with it are
// already in position: 0x10 or 0x20 for the load field, 0x1000 for the unload field. Content is
// set to 1 after a mount and 2 after a dismount.
constexpr int32_t kContentMask = 0x000F, kLoadMask = 0x00F0, kUnloadMask = 0xF000;

// The list still belongs to the library's device record, so callers must not release it. Null
// means that there is no such record or no options, and each caller then keeps its default.
ListO* libraryOptions(MedMgrItemO* library) {
    auto* devFd = ObjCheckType(library->oDevFd, DEVMGR_DEVFD_MAGIC)
                      ? static_cast<DevMgrDevFdO*>(library->oDevFd)
                      : nullptr;
    return devFd != nullptr ? devFd->oOptions : nullptr;
}

int32_t markBlank(MedMgrItemO* library) {
    int32_t blank = 0;
    if (ListO* options = libraryOptions(library))
        StnzOptionGetBoolean(&blank, options, "Library", "Mark Unknown Media Blank", 0);
    return blank;
}

// A value of zero or less falls back to 300 as well, because the result is added to the current
// time and must lie in the future: 60 stays 60, while 0 and -5 become 300.
int32_t backoff(MedMgrItemO* library) {
    int32_t seconds = 300;
    if (ListO* options = libraryOptions(library))
        StnzOptionGetInteger(&seconds, options, "Library", "Unavailable Drive Backoff", 300);
    return seconds > 0 ? seconds : 300;
}

// Null means that the node is not in a drive bay. The callers use this to tell a drive from a
// storage slot, and so a dismount from a mount.
TreeNodeO* bayOf(TreeNodeO* node) {
    TreeNodeO* bay = nullptr;
    return node != nullptr && MedDevTreeParentNode(&bay, node, MEDMGR_KIND_BAY) == 1 ? bay : nullptr;
}

TreeNodeO* mediaIn(TreeNodeO* node) {
    TreeNodeO* media = nullptr;
    return node != nullptr && MedDevTreeMediaNode(&media, node, MEDMGR_MASK_MEDIA) == 1 ? media : nullptr;
}

// The result is an empty string rather than null, so it can go straight into strcmp and a format.
// It points into the media's item, so it must be used before the media is lost or its node
// removed.
const char* barcodeOf(TreeNodeO* media) {
    MedMgrItemO* item = itemOf(media);
    return item != nullptr && item->pszBarcode != nullptr ? item->pszBarcode : "";
}

// The item is checked before the tree is searched. Callers use this on nodes kept across a
// request, which may have been taken out of the tree meanwhile.
bool inTree(TreeNodeO* node) {
    return node != nullptr && itemOf(node) != nullptr && MedBatchNodeInTree(node);
}

// The caller's pointer is cleared through the reference. Later steps depend on this: they test it
// for null to decide whether a new media node is needed, and would otherwise use a node that is
// gone.
void lose(TreeNodeO*& media) {
    if (media != nullptr)
        MedBatchForgetLibraryMedia(&media);
    media = nullptr;
}

ListO* volumeMap(MedMgrItemO* library) {
    return ObjCheckType(library->oVolumeMap, LIST_MAGIC) ? static_cast<ListO*>(library->oVolumeMap) : nullptr;
}

// The comparison stops at the width of the field, so a barcode that fills it without a terminating
// zero is still matched. The record returned belongs to the map.
MedMgrAllocatedMediaO* allocated(MedMgrItemO* library, const char* barcode) {
    ListO* map = volumeMap(library);
    for (ListNodeO* n = map != nullptr ? map->first : nullptr; n != nullptr; n = n->next) {
        auto* a = static_cast<MedMgrAllocatedMediaO*>(n->item);
        if (ObjCheckType(a, MEDMGR_ALLOCATED_MEDIA_MAGIC) &&
            strncmp(a->Barcode, barcode, sizeof a->Barcode) == 0)
            return a;
    }
    return nullptr;
}

/* addPending - the media's volume record onto the pending list, once per barcode */
void addPending(MedMgrItemO* library, TreeNodeO* media) {
    MedMgrAllocatedMediaO* volume = allocated(library, barcodeOf(media));
    // A volume without a record in the map is not noted as pending; the media's barcode alone is
    // not enough.
    if (volume == nullptr)
        return;
    if (library->oPendingVolumes == nullptr)
        library->oPendingVolumes = ListNewFromPool(MEDMGR_ALLOCATED_MEDIA_MAGIC, MemGetDefaultPoolId());
    // The same volume can fail more than once before it is found again, so the list is searched
    // first and an existing entry is left as it is.
    for (ListNodeO* n = library->oPendingVolumes->first; n != nullptr; n = n->next)
        if (MedBatchSameVolume(n->item, volume))
            return;
    ListAddLastItem(library->oPendingVolumes, volume);
}

void dropPending(MedMgrItemO* library, const char* barcode) {
    for (ListNodeO* n = library->oPendingVolumes != nullptr ? library->oPendingVolumes->first : nullptr;
         n != nullptr; n = n->next) {
        auto* v = static_cast<MedMgrAllocatedMediaO*>(n->item);
        if (ObjCheckType(v, MEDMGR_ALLOCATED_MEDIA_MAGIC) &&
            strncmp(v->Barcode, barcode, sizeof v->Barcode) == 0) {
            ListRemoveItem(n);
            // Returning at once matters, because the node just removed must not be asked for its
            // successor. One removal is enough, as addPending keeps a single record per barcode.
            return;
        }
    }
}

/* What the answer says about the volume. */
struct Answer {
    int32_t direction = 0;
    std::string volume;
    // Stays -1 when the answer carries no volume status, so a missing type is not mistaken for
    // type 0.
    int32_t type = -1;
    // True when the answer names a cell, meaning the library still knows where the volume is.
    // Failed moves use it to decide whether the media has to be treated as lost.
    bool cell = false;
};

// Each level of the answer is checked on its own, so an incomplete one still gives what it has. A
// result of the wrong type gives the default Answer, whose empty volume reads as "nothing was
// moved".
Answer read(void* result) {
    Answer a;
    auto* r = static_cast<DevMgrAcslsMoveMediaResultO*>(result);
    if (!ObjCheckType(r, DEVMGR_ACSLS_MOVE_MEDIA_RESULT_MAGIC))
        return a;
    a.direction = r->direction;
    if (ObjCheckType(r->oStatus, ACSLS_VOLUME_STATUS_MAGIC)) {
        a.type = r->oStatus->lMediaType;
        a.cell = ObjCheckType(r->oStatus->oCell, ACSLS_CELL_ID_MAGIC);
        if (ObjCheckType(r->oStatus->oVolume, ACSLS_VOLUME_ID_MAGIC) &&
            r->oStatus->oVolume->pszVolume != nullptr)
            a.volume = r->oStatus->oVolume->pszVolume;
    }
    return a;
}

/* removeDuplicates - other copies of the volume: a slot's goes with its slot, a drive's stays */
void removeDuplicates(TreeNodeO* changer, TreeNodeO* keep, const char* volume) {
    // The search starts afresh after each removal, since removing a node changes the tree it
    // walks. The loop ends when no further copy is found.
    for (;;) {
        TreeNodeO* found = nullptr;
        TreeNodeO* slot = nullptr;
        struct Search {
            TreeNodeO* keep;
            const char* volume;
        } search{keep, volume};
        MedDevTreeSearchMedia(
            &found, changer,
            [](void* context, TreeNodeO* media) {
                auto* s = static_cast<Search*>(context);
                MedMgrItemO* item = MedDevTreeItem(media);
                // A copy is another node with the same barcode that is not in a bay. Media in a
                // drive is left alone, because the drive's state has to be settled by its own
                // dismount or inventory.
                return int32_t(media != s->keep && item->pszBarcode != nullptr &&
                               strcmp(item->pszBarcode, s->volume) == 0 && bayOf(media) == nullptr);
            },
            &search, MEDMGR_MASK_MEDIA);
        if (found == nullptr)
            return;
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Remove duplicate");
        // Removing the slot takes the media with it, so no empty slot is left behind. Only media
        // without a slot is removed by itself.
        if (MedDevTreeStorageNode(&slot, found) == 1 && slot != nullptr)
            MedDevTreeRemoveStorageNode(&slot);
        else
            MedDevTreeRemoveMediaNode(&found);
    }
}

// The outcome depends on which volume the library reports. If the tree has A in the drive and the
// answer says B, A is lost and B is handled as a volume that turned up: an existing node gets its
// type updated, otherwise B gets a new slot. If both agree, the node itself moves out of the drive
// into a fresh slot.
void dismounted(TreeNodeO* source, TreeNodeO* changer, TreeNodeO* media, const Answer& a, MedBatchO* batch) {
    MedMgrItemO* library = itemOf(changer);
    const char* prefix = prefixOf(source);
    const char* volume = a.volume.c_str();
    record(batch, 100205, kInformation, false, text("%sDismount of media '%s' from '%s' succeeded"), prefix,
           volume, nameOf(source));
    if (media != nullptr && strcmp(barcodeOf(media), volume) != 0) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Unexpected media '%s' in drive, expected '%s'", volume,
                      barcodeOf(media));
        // The messages come before the media is lost, because the expected barcode is read from
        // its node.
        record(batch, 100620, kWarning, false, text("%sUnexpected media '%s' in '%s', expected '%s'"), prefix,
               volume, nameOf(source), barcodeOf(media));
        lose(media);
    }
    MedMgrAllocatedMediaO* volumeRecord = allocated(library, volume);
    // The library returned a volume that is not in its map. It gets no slot, and the node in the
    // drive goes too, since the drive is now empty.
    if (volumeRecord == nullptr) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Media is not allocated remove it");
        lose(media);
        return;
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Element %s, '%s' Type %ld", nameOf(source), volume, long(a.type));
    // The type the library reports wins over the stored one, and the database is written only when
    // the two differ.
    if (volumeRecord->MediaType != a.type) {
        volumeRecord->MediaType = a.type;
        MedDbAllocatedMediaUpdate(volumeRecord);
    }
    if (media != nullptr) {
        // Other copies go before the slot is made, so that afterwards this node is the only one
        // outside the drives with this barcode.
        removeDuplicates(changer, media, volume);
        itemOf(media)->lMixedType = a.type;
        TreeNodeO* slot = nullptr;
        // The slot is created without a barcode because the existing media node is moved into it.
        // Keeping the node preserves what the tree already knows about the media.
        if (MedDevTreeSlotNodeCreate(&slot, changer, 0, 0, library->lMediaClass, 0, a.type, 1, 1, nullptr, 0,
                                     0) == 1 &&
            slot != nullptr) {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Make the node child of destination node");
            MedDevTreeMoveNode(slot, media);
        } else {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "No destination lose the media");
            lose(media);
        }
        return;
    }
    TreeNodeO* elsewhere = nullptr;
    // With no media left from the drive, the volume may still be known at another place. Then only
    // its type is corrected; a second node would be a duplicate.
    if (MedUtilFindMediaNodeByVolumeId(&elsewhere, changer, volume) == 1 && elsewhere != nullptr) {
        itemOf(elsewhere)->lMixedType = a.type;
        return;
    }
    // The volume has been found, so it must leave the pending list before it gets a slot again.
    dropPending(library, volume);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Create a new piece of media for slot");
    TreeNodeO* slot = nullptr;
    // Here the slot is created together with its media, so unlike above it is given the barcode
    // and the library's choice about marking unknown media blank.
    MedDevTreeSlotNodeCreate(&slot, changer, 0, 0, library->lMediaClass, 1, a.type, 1, 2, volume,
                             markBlank(library), 0);
    MedMgrRequestRoutineScan("Found a lost piece of media", MEDMGR_SCAN_IMMEDIATE);
}

// Believes the answer and returns MEDMGR_BATCH_NEXT on each path, even if another volume or none
// was mounted. The mismatch is only logged here, and the tree then shows what the library
// reported.
int32_t mounted(TreeNodeO* source, TreeNodeO* destination, TreeNodeO* changer, const Answer& a,
                MedBatchO* batch) {
    MedMgrItemO* library = itemOf(changer);
    TreeNodeO* storage = nullptr;
    MedDevTreeStorageNode(&storage, source);
    TreeNodeO* media = mediaIn(storage);
    const char* prefix = prefixOf(source);
    TreeNodeO* bay = bayOf(destination);
    if (!a.volume.empty()) {
        const char* volume = a.volume.c_str();
        const char* where = destination != nullptr ? nameOf(destination) : "";
        record(batch, 100207, kInformation, false, text("%sMount of media '%s' into '%s' succeeded"), prefix,
               volume, where);
        if (MedMgrItemO* b = itemOf(bay)) {
            b->lBarcodeState = 2;
            // The bay owns its barcode string, so the old one is freed before the copy replaces
            // it. The copy is needed because the answer's text ends with the result handler.
            if (b->pszBarcode != nullptr)
                MemFree(&b->pszBarcode);
            b->pszBarcode = StrDuplicateIntoPool(volume, MemGetDefaultPoolId());
        }
        if (media == nullptr) {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Unexpected media '%s' in drive", volume);
            record(batch, 100622, kWarning, false, text("%sUnexpected media '%s' in '%s'"), prefix, volume,
                   where);
        } else if (strcmp(barcodeOf(media), volume) != 0) {
            record(batch, 100623, kWarning, false, text("%sUnexpected media '%s' in '%s', expected '%s'"),
                   prefix, volume, where, barcodeOf(media));
            // Clears media, so the step below creates a node for the volume that really is in the
            // drive instead of moving the expected one there.
            lose(media);
        }
        if (destination != nullptr) {
            if (media != nullptr) {
                // The known node is moved rather than made again, so the details of the media go
                // with it into the drive.
                MedDevTreeMoveNode(destination, media);
            } else {
                MedBatchTrace(__LINE__, TRACE_NORMAL, "Unexpected media node to place in drive");
                TreeNodeO* made = nullptr;
                MedDevTreeMediaNodeCreate(&made, destination, library->lMediaClass, a.type, 0, 2, volume,
                                          markBlank(library));
            }
            MedBatchSetBayFlag(destination, kContentMask, 1);
        } else {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "No destination lose media");
            lose(media);
        }
    } else {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "No media was moved lose it");
        // The library reports success but names no volume, so the media is no longer believed to
        // be in its slot.
        lose(media);
    }
    // Slots are made when a volume comes back, so the one it left is removed now. Three conditions
    // guard this: losing the media may already have removed the slot, the destination must stay,
    // and a storage node inside a bay is a drive and not a slot.
    if (inTree(storage) && storage != destination && bayOf(storage) == nullptr)
        MedDevTreeRemoveStorageNode(&storage);
    return MEDMGR_BATCH_NEXT;
}

void offline(MedBatchO* batch, TreeNodeO* drive) {
    MedBatchSetDeviceOffline(drive, 0, batch->Id);
    record(batch, 100124, kInformation, false, text("%sDevice '%s' OFFLINE"), prefixOf(drive), nameOf(drive));
}

// Three answers concern the volume or the library's resources and leave the drive online. Any
// other status is blamed on the drive, which is set offline. The batch is aborted in each case.
int32_t mountFailed(MedBatchO* batch, TreeNodeO* source, TreeNodeO* destination, TreeNodeO* changer,
                    const Answer& a, int32_t status) {
    MedMgrItemO* library = itemOf(changer);
    TreeNodeO* storage = nullptr;
    MedDevTreeStorageNode(&storage, source);
    TreeNodeO* media = mediaIn(storage);
    const char* prefix = prefixOf(source);
    const char* where = destination != nullptr ? nameOf(destination) : "";
    const char* label = barcodeOf(media);
    switch (status) {
    case MEDMGR_ACSLS_NOT_IN_LIBRARY:
        if (media == nullptr)
            record(batch, 100211, kWarning, false,
                   text("%sMount of media into '%s' failed, media not in library"), prefix, where);
        else
            record(batch, 100624, kWarning, false,
                   text("%sMount of media %s into '%s' failed, media not in library"), prefix, label, where);
        // Comes after the message, because label points into the media's item.
        lose(media);
        return MEDMGR_BATCH_ABORT;
    case MEDMGR_ACSLS_NO_RESOURCES: {
        int32_t seconds = backoff(library);
        if (destination != nullptr)
            MedBatchMakeBayAvailable(destination);
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Backing off drive, try again in %ld seconds", long(seconds));
        record(batch, 100213, kInformation, false,
               text("%sBacking off drive '%s', no resources available in library"), prefix, where);
        // The probe time is set ahead of now, which holds the drive back: with the default of 300
        // and a clock at 1000 it becomes 1300. The media keeps its slot, as nothing is wrong with
        // it.
        if (MedMgrItemO* b = itemOf(bayOf(destination)))
            b->lLastProbe = int32_t(TimeNow()) + seconds;
        return MEDMGR_BATCH_ABORT;
    }
    case MEDMGR_ACSLS_NOT_AVAILABLE:
        if (media == nullptr)
            record(batch, 100625, kWarning, false,
                   text("%sMount of media into '%s' failed, media not available"), prefix, where);
        else
            record(batch, 100626, kWarning, false,
                   text("%sMount of media %s into '%s' failed, media not available, marked lost"), prefix,
                   label, where);
        lose(media);
        return MEDMGR_BATCH_ABORT;
    default:
        break;
    }
    // The answer still gives a cell for the volume, so the media stays in its slot in the tree and
    // only the failure is recorded.
    if (a.cell) {
        if (media == nullptr)
            record(batch, 100628, kError, true, text("%sMount of media into '%s' failed"), prefix, where);
        else
            record(batch, 100629, kError, true, text("%sMount of media %s into '%s' failed"), prefix, label,
                   where);
    } else {
        if (media == nullptr) {
            record(batch, 100214, kError, true, text("%sMount of media into '%s' failed, lost media"), prefix,
                   where);
        } else {
            record(batch, 100627, kError, true, text("%sMount of media %s into '%s' failed, lost media"),
                   prefix, label, where);
            // The pending record is looked up by the media's barcode, so this has to happen before
            // the slot is removed and the media with it.
            addPending(library, media);
            if (inTree(storage))
                MedDevTreeRemoveStorageNode(&storage);
        }
    }
    if (destination != nullptr)
        offline(batch, destination);
    return MEDMGR_BATCH_ABORT;
}

/* ---- The library's element records ---- */

const char* volumeText(AcslsVolumeIdO* volume) {
    return ObjCheckType(volume, ACSLS_VOLUME_ID_MAGIC) && volume->pszVolume != nullptr ? volume->pszVolume
                                                                                       : "";
}

// Without options, or for a value other than 1, the answer is no, so a library is treated as the
// special models only when it is configured as one.
bool libraryOption(MedMgrItemO* library, const char* name) {
    int32_t value = 0;
    if (ListO* options = libraryOptions(library))
        StnzOptionGetBoolean(&value, options, "Library", name, 0);
    return value == 1;
}

/* storageElement - an allocated volume in a cell: its type kept, its slot held or made */
void storageElement(TreeNodeO* changer, const ChgAcslsElementStatusResultO* r) {
    auto* v = static_cast<AcslsVolumeStatusO*>(r->oData);
    if (!ObjCheckType(v, ACSLS_VOLUME_STATUS_MAGIC))
        return;
    const char* volume = volumeText(v->oVolume);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Storage Element %s, '%s' Type %ld status %ld",
                v->oCell != nullptr ? MedUtilFormatAcslsId(v->oCell) : "", volume, long(v->lMediaType),
                long(r->lStatus));
    MedMgrItemO* library = itemOf(changer);
    // The name hides the record() helper in this function. There is no batch here to record into,
    // so the messages go to the trace and the log directly.
    MedMgrAllocatedMediaO* record = allocated(library, volume);
    // Volumes that are not allocated, or cells reported without a barcode, leave the tree as it
    // is.
    if (record == nullptr || *volume == 0)
        return;
    if (record->MediaType != v->lMediaType) {
        record->MediaType = v->lMediaType;
        MedDbAllocatedMediaUpdate(record);
    }
    TreeNodeO* media = nullptr;
    if (MedUtilFindMediaNodeByVolumeId(&media, changer, volume) == 1 && media != nullptr) {
        itemOf(media)->lMixedType = v->lMediaType;
        TreeNodeO* storage = nullptr;
        // The library has the volume in a cell while the tree has it in a drive. This is only
        // logged, and the node stays in the bay; moving it here could collide with a dismount
        // under way.
        if (bayOf(media) != nullptr)
            LogMessage(100386, 112, nullptr, text("Changer '%s' media has moved from a drive unexpectedly"),
                       MedUtilGetItemName(library));
        else if (MedDevTreeStorageNode(&storage, media) == 1 && itemOf(storage) != nullptr)
            itemOf(storage)->lLock = MEDMGR_BATCH_SLOT_LOCK;
        return;
    }
    // The tree has no node for this allocated volume, so it is taken off the pending list and gets
    // a slot with its media. No pointer to the new slot is needed, hence the null.
    dropPending(library, volume);
    MedDevTreeSlotNodeCreate(nullptr, changer, 0, 0,
                             MedUtilChangerDriveMediaType(changer, MEDMGR_CLASS_UNKNOWN_MEDIA), 1,
                             v->lMediaType, 1, MEDMGR_BARCODE_READ, volume, markBlank(library), 0);
}

/* fullDrive - the silo holds a volume in a drive whose bay the tree shows empty */
void fullDrive(TreeNodeO* changer, TreeNodeO* bayNode, const AcslsDriveStatusO* d) {
    MedMgrItemO* library = itemOf(changer);
    MedMgrItemO* bay = itemOf(bayNode);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Silo says the bay is full");
    // Tree and library agree that something is in the drive, even if the barcodes may differ, so
    // nothing is forced.
    if (mediaIn(bayNode) != nullptr)
        return;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Bay thinks it is empty");
    // A locked bay or device is in use by other work, which may be the very mount being reported.
    // Interfering now would unload it.
    if (bay->lLock != 0 || MedUtilDeviceIsLocked(bayNode))
        return;
    if (libraryOption(library, "Is a IBM ATL")) {
        // This model only gets its flags set and is not unloaded by force. The caller clears the
        // unload field before it calls this function, so the 0x1000 set here survives.
        MedBatchSetBayFlag(bayNode, kUnloadMask, 0x1000);
        MedBatchSetBayFlag(bayNode, kLoadMask, 0x10);
        TreeNodeO* elsewhere = nullptr;
        const char* volume = volumeText(d->oVolume);
        /* forgetting it takes it off its slot and onto the pending list */
        if (*volume != 0 && MedUtilFindMediaNodeByVolumeId(&elsewhere, changer, volume) == 1)
            lose(elsewhere);
        return;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Make it so");
    // The drive is full, unlocked and unknown to the tree, so it is emptied; the answer to that
    // unload then says which volume it was.
    MedBatchForceUnload(bayNode);
}

/* driveElement - a drive of the silo: the bay's drive type and what it holds */
bool driveElement(TreeNodeO* changer, const ChgAcslsElementStatusResultO* r) {
    auto* d = static_cast<AcslsDriveStatusO*>(r->oData);
    if (!ObjCheckType(d, ACSLS_DRIVE_STATUS_MAGIC))
        return false;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Data Transfer Element");
    TreeNodeO* bayNode = nullptr;
    if (MedUtilFindBayByDeviceAddress(&bayNode, changer, d->oDrive) != 1 || bayNode == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to find Drive Bay");
        return false;
    }
    MedMgrItemO* library = itemOf(changer);
    MedMgrItemO* bay = itemOf(bayNode);
    // What the bay remembered of its last volume is dropped for each drive reported, because the
    // state in this record replaces it.
    if (bay->pszBarcode != nullptr)
        MemFree(&bay->pszBarcode);
    bay->lBarcodeState = MEDMGR_BARCODE_INVALID;
    bay->lHome = -1;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set drive type to %ld", long(d->lDriveType));
    bool save = false;
    int32_t current = MedMgrMixedMediaGetBayDriveType(bay);
    if (current != d->lDriveType) {
        if (libraryOption(library, "Is a SN6000")) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Don't change the value for a SN6000 always reports 0");
        } else if (current == MEDMGR_MIXED_UNKNOWN) {
            MedMgrMixedMediaSetBayDriveType(bay, d->lDriveType);
            save = true;
        }
    }
    // Must come before the full-drive handling, which may set this same field again.
    MedBatchSetBayFlag(bayNode, kUnloadMask, 0);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "status %ld barcode %s", long(d->lState), volumeText(d->oVolume));
    if (d->lState == CHG_ACSLS_DRIVE_FULL)
        fullDrive(changer, bayNode, d);
    return save;
}

// Only traces the move and changes nothing in the tree. The type of the destination object decides
// whether it is shown as a drive or a cell.
void moveElement(const ChgAcslsElementStatusResultO* r) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Storage Move Element");
    auto* m = static_cast<AcslsMoveElementO*>(r->oData);
    if (!ObjCheckType(m, ACSLS_MOVE_ELEMENT_MAGIC))
        return;
    if (ObjCheckType(m->oDestination, ACSLS_DRIVE_ID_MAGIC))
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Move to Drive %s, '%s' Type %ld",
                    MedUtilFormatAcslsId(m->oDestination), volumeText(m->oVolume), long(m->lMediaType));
    else
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Move to Cell %s, '%s' Type %ld",
                    MedUtilFormatAcslsId(m->oDestination), volumeText(m->oVolume), long(m->lMediaType));
}

/* mapVolume - one AllocatedMedia record into its library's volume map */
int32_t mapVolume(void* record, void*) {
    auto* volume = static_cast<MedMgrAllocatedMediaO*>(record);
    if (!ObjCheckType(volume, MEDMGR_ALLOCATED_MEDIA_MAGIC))
        return 1;
    TreeO* tree = MedDevTreeGetTree();
    // Walks the top level of the tree only. A library matches when it is of the ACSLS kind and its
    // id equals the record's ChangerId, and the walk stops at the first match.
    for (TreeNodeO* n = tree != nullptr ? tree->first : nullptr; n != nullptr; n = n->next) {
        MedMgrItemO* library = itemOf(n);
        if (library == nullptr || library->lKindBit != MEDMGR_KIND_ACSLS ||
            UniqueCompare(&library->uItemId, &volume->ChangerId) != 0)
            continue;
        // Covers both a missing map and an object of another type in its place. The old object is
        // released before the new list takes over the field.
        if (volumeMap(library) == nullptr) {
            ObjRelease(&library->oVolumeMap);
            library->oVolumeMap = ListNewFromPool(MEDMGR_ALLOCATED_MEDIA_MAGIC, MemGetDefaultPoolId());
        }
        // The field need not end in a zero, so its length is bounded by its size before it becomes
        // a string.
        std::string barcode(volume->Barcode, strnlen(volume->Barcode, sizeof volume->Barcode));
        // The first record for a barcode stays, so loading the table again does not add a volume
        // twice.
        if (allocated(library, barcode.c_str()) == nullptr)
            ListAddLastItem(volumeMap(library), volume);
        return 1;
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ACS no longer exists");
    return 1;
}

} // namespace

extern "C" {

// The device tree has to be there already, because the records are attached to the libraries found
// in it. Any scan result other than 1 is reported as 0.
int32_t MedMgrAcslsLoadVolumeMaps(void) {
    return ScanAllocatedMediaTable(mapVolume, nullptr) == 1 ? 1 : 0;
}

// Returns 0 only when the changer has no item or the record is of the wrong type; an unknown
// element type is ignored and gives 1. The save flag is set but not cleared here, so a caller can
// start it at 0 and collect the need to save over many records.
int32_t MedMgrInventoryAcslsElement(TreeNodeO* changer, void* record, int32_t* saveTree) {
    auto* r = static_cast<ChgAcslsElementStatusResultO*>(record);
    MedMgrItemO* library = itemOf(changer);
    if (library == nullptr || !ObjCheckType(r, CHG_ACSLS_ELEMENT_STATUS_RESULT_MAGIC))
        return 0;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process a ACSLS ELEMENT STATUS type %ld", long(r->lType));
    switch (r->lType) {
    case CHG_ACSLS_STORAGE_ELEMENT:
        storageElement(changer, r);
        break;
    case CHG_ACSLS_DRIVE_ELEMENT:
        if (driveElement(changer, r) && saveTree != nullptr)
            *saveTree = 1;
        break;
    case CHG_ACSLS_MOVE_ELEMENT:
        moveElement(r);
        break;
    case CHG_ACSLS_DRIVE_TYPE_ELEMENT:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Drive Type Element");
        if (ObjCheckType(r->oData, MEDMGR_MIXED_MEDIA_DATA_DRIVE_MAGIC))
            MedMgrMixedMediaAddDriveType(library, static_cast<MedMgrMixedMediaDataO*>(r->oData));
        break;
    case CHG_ACSLS_MEDIA_TYPE_ELEMENT:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media Type Element");
        if (ObjCheckType(r->oData, MEDMGR_MIXED_MEDIA_DATA_MEDIA_MAGIC))
            MedMgrMixedMediaAddMediaType(library, static_cast<MedMgrMixedMediaDataO*>(r->oData));
        break;
    default:
        break;
    }
    return 1;
}

// Compares the barcodes only, not the libraries they belong to, so it is meant for records of one
// library's list. An object of another type equals nothing.
int32_t MedBatchSameVolume(void* a, void* b) {
    auto* x = static_cast<MedMgrAllocatedMediaO*>(a);
    auto* y = static_cast<MedMgrAllocatedMediaO*>(b);
    return ObjCheckType(x, MEDMGR_ALLOCATED_MEDIA_MAGIC) && ObjCheckType(y, MEDMGR_ALLOCATED_MEDIA_MAGIC) &&
                   strncmp(x->Barcode, y->Barcode, sizeof x->Barcode) == 0
               ? 1
               : 0;
}

// Returns MEDMGR_BATCH_WAIT only when the request has gone out; MedBatchAcslsMoveMediaResult then
// finishes the step. Each other path aborts without having changed the tree.
int32_t MedBatchAcslsMoveMedia(MedBatchO* batch, TreeNodeO* source, TreeNodeO* destination,
                               int32_t unknownMedia) {
    if (destination != nullptr && !inTree(destination)) {
        record(batch, 100190, kError, false, "%s", text("Lost move destination from internal tree"));
        return MEDMGR_BATCH_ABORT;
    }
    TreeNodeO* media = mediaIn(source);
    // Missing media is an error unless the caller says the media is unknown, as when a drive is to
    // be emptied whose content the tree does not show.
    if (!unknownMedia && media == nullptr) {
        record(batch, 100193, kError, false, "%s", text("Lost media from internal tree"));
        return MEDMGR_BATCH_ABORT;
    }
    TreeNodeO* changer = MedUtilChangerOf(source);
    MedMgrItemO* library = itemOf(changer);
    if (library == nullptr || !ObjCheckType(library->oAddress, MSG_ADDRESS_MAGIC)) {
        record(batch, 100202, kError, false, "%s", text("Lost ACS from internal tree"));
        return MEDMGR_BATCH_ABORT;
    }
    // The scoped holder releases the request on each return below, including the ones that give up
    // halfway.
    ScopedObject<DevMgrAcslsMoveMediaO> move;
    ObjCreate(move.out(), DevMgrAcslsMoveMediaO, DEVMGR_ACSLS_MOVE_MEDIA_MAGIC,
              DEVMGR_ACSLS_MOVE_MEDIA_FORMAT, MemGetDefaultPoolId());
    if (move.p == nullptr)
        return MEDMGR_BATCH_ABORT;
    move.p->changer = library->uChangerInstance;
    ObjCreate(&move.p->oVolume, AcslsVolumeIdO, ACSLS_VOLUME_ID_MAGIC, ACSLS_VOLUME_ID_FORMAT,
              MemGetDefaultPoolId());
    // Unknown media is sent with an empty barcode and the flag below, so the library has to say in
    // its answer which volume it moved.
    if (move.p->oVolume != nullptr)
        move.p->oVolume->pszVolume =
            StrDuplicateIntoPool(unknownMedia ? "" : barcodeOf(media), MemGetDefaultPoolId());
    if (unknownMedia)
        move.p->oUnknown = ObjBooleanNew(1);
    const char* prefix = prefixOf(source);
    // The source decides first: media in a bay means a dismount, even if the destination is a bay
    // too. Only a source outside the bays with a destination inside one is a mount; a move between
    // two slots has no request and is refused.
    TreeNodeO* bay = bayOf(source);
    bool mount = false;
    if (bay != nullptr) {
        move.p->direction = MEDMGR_ACSLS_DISMOUNT;
        record(batch, 100194, kBackground, false, text("%sDismount media from '%s'"), prefix, nameOf(source));
    } else if ((bay = bayOf(destination)) != nullptr) {
        mount = true;
        move.p->direction = MEDMGR_ACSLS_MOUNT;
        record(batch, 100615, kBackground, false, text("%sMount media %s into '%s'"), prefix,
               barcodeOf(media), nameOf(destination));
    } else {
        record(batch, 100196, kError, false, text("%sUnable to work out how to move media"), prefix);
        return MEDMGR_BATCH_ABORT;
    }
    if (itemOf(bay)->oDeviceAddress != nullptr) {
        // The request releases the address when it ends, so it takes a reference of its own.
        // Without it the bay would lose its device address.
        ObjIncRefCount(itemOf(bay)->oDeviceAddress);
        move.p->oDrive = itemOf(bay)->oDeviceAddress;
    }
    if (MedBatchSendDeviceRequest(static_cast<MsgAddressO*>(library->oAddress), DEVMGR_MOVE_MEDIA_MSG,
                                  batch->Id, &batch->SessionId, move.p) == 1)
        return MEDMGR_BATCH_WAIT;
    if (mount)
        record(batch, 100616, kError, false, text("%sMount media %s failed, changer unavailable"), prefix,
               barcodeOf(media));
    else
        record(batch, 100198, kError, false, text("%sDismount media failed, changer unavailable"), prefix);
    return MEDMGR_BATCH_ABORT;
}

int32_t MedBatchAcslsMoveMediaResult(MedBatchO* batch, TreeNodeO* source, TreeNodeO* destination,
                                     void* result, int32_t status) {
    // The answer arrives some time after the request, and both nodes may have been removed since
    // then. Nothing may be read from them before these checks.
    if (!inTree(source)) {
        record(batch, 100189, kError, false, "%s", text("Lost move source from internal tree"));
        return MEDMGR_BATCH_ABORT;
    }
    if (destination != nullptr && !inTree(destination)) {
        record(batch, 100190, kError, false, "%s", text("Lost move destination from internal tree"));
        return MEDMGR_BATCH_ABORT;
    }
    TreeNodeO* changer = MedUtilChangerOf(source);
    MedMgrItemO* library = itemOf(changer);
    // If the source is the changer itself, it has no place in a drive or slot whose state could be
    // updated.
    if (library == nullptr || changer == source) {
        record(batch, 100202, kError, false, "%s", text("Lost ACS from internal tree"));
        return MEDMGR_BATCH_ABORT;
    }
    // Taken before the status is looked at, because the direction in the answer picks the handling
    // for failures as well.
    Answer a = read(result);
    TreeNodeO* media = mediaIn(source);
    MedUtilDeviceTreeChanged();
    if (status == 0 && a.direction == MEDMGR_ACSLS_DISMOUNT) {
        if (!a.volume.empty()) {
            dismounted(source, changer, media, a, batch);
        } else if (media != nullptr) {
            record(batch, 100621, kInformation, false, text("%sNo media in '%s' to be dismounted"),
                   prefixOf(source), nameOf(source));
            // The dismount succeeded but named no volume, so the drive was empty and the media
            // shown in it is not there.
            lose(media);
        }
        // Whatever the volume was, the drive is now empty: the barcode becomes an empty string,
        // content is set to 2 and the unload field is cleared. This follows the media handling
        // above, so the bay is reset last.
        if (MedMgrItemO* bay = itemOf(bayOf(source))) {
            bay->lBarcodeState = 4;
            if (bay->pszBarcode != nullptr)
                MemFree(&bay->pszBarcode);
            bay->pszBarcode = StrDuplicateIntoPool("", MemGetDefaultPoolId());
            MedBatchSetBayFlag(source, kLoadMask, 0x20);
            MedBatchSetBayFlag(source, kUnloadMask, 0);
            MedBatchSetBayFlag(source, kContentMask, 2);
        }
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Make ACSLS/SN6000 drive available not online");
        MedBatchMakeBayAvailable(source);
        return MEDMGR_BATCH_NEXT;
    }
    if (status == 0 && a.direction == MEDMGR_ACSLS_MOUNT)
        return mounted(source, destination, changer, a, batch);
    // Success without a mount or dismount direction changes nothing in the tree and lets the batch
    // go on.
    if (status == 0)
        return MEDMGR_BATCH_NEXT;
    if (a.direction == MEDMGR_ACSLS_DISMOUNT) {
        // The dismount failed and no cell was named, so the volume's place is uncertain and it is
        // noted as pending. The media node stays in the drive, which is where it may well still
        // be.
        if (!a.cell && media != nullptr)
            addPending(library, media);
        record(batch, 100210, kError, true, text("%sDismount of media from '%s' failed"), prefixOf(source),
               nameOf(source));
        offline(batch, source);
        return MEDMGR_BATCH_ABORT;
    }
    if (a.direction == MEDMGR_ACSLS_MOUNT)
        return mountFailed(batch, source, destination, changer, a, status);
    // A failure whose direction cannot be told aborts the batch without blaming a drive or losing
    // media.
    return MEDMGR_BATCH_ABORT;
}

} /* extern "C" */
