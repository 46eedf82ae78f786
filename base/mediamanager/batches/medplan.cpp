/*
 * medplan - the planner that brings media into a drive for a composite batch, and the home
 * and export batches that take media out of drives. The planner chooses the steps only:
 * what the tree looks like when they run is the steps' concern. It never refuses: a
 * missing node is logged and planning goes on, and the step that needs the node aborts.
 *
 * Libraries differ: a VLS library has every unload wrapped in a prepare and a prepared
 * step (the closing prepared step sits behind "ABORT", so it runs after success and
 * failure), an ACSLS silo reserves no home slot, and a library that "Cannot move between
 * drives" sends media from another drive by way of its home slot.
 */
#include <string>

#include "core/locale.h"
#include "core/memory.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "devtree.h"
#include "medbatchcomposite.h"
#include "medbatchdevice.h"
#include "medbatchdrive.h"
#include "medbatchheader.h"
#include "medbatchstep.h"
#include "medutil.h"

using namespace medstep;

namespace {

ObjBooleanO* flagNew(int32_t value) {
    ObjBooleanO* flag = nullptr;
    ObjCreate(&flag, ObjBooleanO, OBJ_BOOLEAN_MAGIC, OBJ_BOOLEAN_FORMAT, MemGetDefaultPoolId());
    if (flag != nullptr)
        flag->value = value ? 1 : 0;
    return flag;
}

// The value starts as the fallback, so a changer without an options list gives the fallback back.
// The fallback is thus what an unconfigured library is taken for: 0 for "Is a ADIC VLS" makes it a
// plain one.
bool libraryOption(TreeNodeO* changer, const char* key, int32_t fallback) {
    DevMgrDevFdO* devFd = devFdOf(changer);
    int32_t value = fallback;
    if (devFd != nullptr && ObjCheckType(devFd->oOptions, LIST_MAGIC))
        StnzOptionGetBoolean(&value, devFd->oOptions, "Library", key, fallback);
    return value != 0;
}

TreeNodeO* bayOf(TreeNodeO* node) {
    TreeNodeO* bay = nullptr;
    return node != nullptr && MedDevTreeParentNode(&bay, node, MEDMGR_KIND_BAY) == 1 ? bay : nullptr;
}

// The drive that is online in the bay need not be the one the plan is for. The planners compare
// the two and, when they differ, close this one before they open the other.
TreeNodeO* activeDrive(TreeNodeO* bay) {
    TreeNodeO* drive = nullptr;
    return bay != nullptr && MedUtilFindOnlineDriveInBay(&drive, bay) == 1 ? drive : nullptr;
}

TreeNodeO* mediaIn(TreeNodeO* node, int32_t mask = MEDMGR_MASK_MEDIA) {
    TreeNodeO* media = nullptr;
    return node != nullptr && itemOf(node) != nullptr && MedDevTreeMediaNode(&media, node, mask) == 1
               ? media
               : nullptr;
}

// An address of -1 stands for no home and is answered with null before any search, which lets
// storageAt(changer, homeOf(media)) be written without a test even where the media has no item.
TreeNodeO* storageAt(TreeNodeO* node, int32_t address) {
    TreeNodeO* found = nullptr;
    return node != nullptr && address != -1 && MedUtilFindStorageByElementAddress(&found, node, address) == 1
               ? found
               : nullptr;
}

int32_t homeOf(TreeNodeO* media) {
    MedMgrItemO* item = itemOf(media);
    return item != nullptr ? item->lHome : -1;
}

bool isAcsls(TreeNodeO* changer) {
    MedMgrItemO* item = itemOf(changer);
    return item != nullptr && item->head.value == MEDMGR_CLASS_ACSLS;
}

/* reserveHome - a free slot of the kind becomes the media's home and gets the slot lock */
TreeNodeO* reserveHome(TreeNodeO* media, int32_t kind) {
    TreeNodeO* slotNode = nullptr;
    if (MedUtilFindHomeSlot(&slotNode, media, kind) != 1 || slotNode == nullptr)
        return nullptr;
    // Both changes are made in the tree while planning, before the batch runs: the media points at
    // the slot and the slot is marked as taken. With a free slot at element address 4096, lHome
    // becomes 4096 and a later storageAt finds that slot. The media must have an item, as it is
    // written without a test.
    itemOf(media)->lHome = itemOf(slotNode)->lElementAddress;
    itemOf(slotNode)->lLock = MEDMGR_BATCH_SLOT_LOCK;
    return slotNode;
}

/* The three batches of one plan and what the plan shares between its steps. */
struct Plan {
    // Steps go to one of three batches, which MedBatchLoadIndex joins in the order lock, main,
    // tail. Errors met while planning are recorded on lock.
    MedBatchO* lock;
    MedBatchO* main;
    MedBatchO* tail;
    TreeNodeO* changer;
    bool vls;
    bool acsls;
    // One object shared by close and open steps: the close of the active drive is given it as
    // target, the open of the wanted drive as source. MedBatchSmartMoveMediaToDevice creates it
    // and releases its reference when planning ends.
    DevMgrPositionO* position;

    /* takeHome - the media's recorded home slot, else a free slot reserved for it; locked */
    TreeNodeO* takeHome(TreeNodeO* media) {
        if (acsls)
            return nullptr;
        // A recorded address that matches no slot of this changer counts as no home: with lHome
        // 4100 and no such slot, a free one is reserved and lHome changes to its address.
        TreeNodeO* home = storageAt(changer, homeOf(media));
        if (home == nullptr) {
            home = reserveHome(media, MEDMGR_KIND_SLOT);
            if (home == nullptr)
                record(lock, 100265, kError, false, text("%sCannot find a home for media '%s' in '%s'"),
                       prefixOf(changer), describe(media).c_str(), nameOf(changer));
            else
                record(lock, 100264, kInformation, false,
                       text("%sSetting home slot of media '%s' in '%s' to '%s'"), prefixOf(changer),
                       describe(media).c_str(), nameOf(changer), nameOf(home));
        }
        if (home != nullptr)
            MedBatchAddLock(lock, home);
        return home;
    }

    /* unloadTo - the drive's media goes to the slot: a plain unload and move, or VLS-wrapped */
    void unloadTo(TreeNodeO* drive, TreeNodeO* slotNode, TreeNodeO* media, TreeNodeO* closing) {
        if (!vls) {
            MedBatchAddUnloadMedia(main, drive);
            // homeOf(media) is read while planning, so takeHome has to come before this call for a
            // newly reserved address to reach the move step.
            MedBatchAddMoveMedia(main, changer, drive, slotNode, homeOf(media), 0);
            return;
        }
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Removing media from drive in a ADIC VLS");
        // No move step is added on this way: the prepared step gets the changer, the drive and the
        // slot in its place. The prepared steps in main and tail differ in the last argument, 1
        // for the normal course and 0 for the closing one, which names the closing node instead of
        // the drive.
        MedBatchAddVlsPrepare(main, drive, slotNode);
        MedBatchAddUnloadMedia(main, drive);
        MedBatchAddVlsPrepared(main, changer, drive, slotNode, 1);
        MedBatchAddVlsPrepared(tail, changer, closing, slotNode, 0);
    }

    void openOnline(TreeNodeO* drive, DevMgrPositionO* from) {
        ObjBooleanO* quiet = flagNew(0);
        MedBatchAddOpenDevice(main, drive, from);
        MedBatchAddDriverOnline(main, drive, quiet);
        ObjRelease(&quiet);
    }

    void closeDevice(TreeNodeO* drive, DevMgrPositionO* to, int32_t logFlag) {
        ObjBooleanO* flag = logFlag ? flagNew(1) : nullptr;
        MedBatchAddCloseDevice(main, drive, to, flag);
        ObjRelease(&flag);
    }
};

/* mediaInDrivesBay - the media already lies in the drive's bay */
void planInBay(Plan& p, TreeNodeO* bay, TreeNodeO* media, TreeNodeO* drive, int32_t load) {
    // Nothing is carried by the changer here. When another drive of the bay is online, it is
    // closed, the media node is moved over to the wanted drive, and that drive is opened with the
    // position object the close was given. When the wanted drive is the online one, just the open
    // and load steps remain. The verify argument is not passed in, so no header check is planned
    // for media already in the bay.
    TreeNodeO* active = activeDrive(bay);
    if (active != nullptr) {
        MedBatchAddLock(p.lock, active);
        if (active != drive) {
            MedBatchAddLock(p.lock, drive);
            p.closeDevice(active, p.position, 0);
            if (mediaIn(active) != nullptr)
                MedBatchAddRelocateMedia(p.main, drive, media);
            else
                record(p.lock, 100268, kError, false, "%s",
                       text("Incorrect media in active destination drive"));
            MedBatchAddUnlock(p.main, active);
        }
    } else {
        record(p.lock, 100269, kError, false, "%s", text("Cannot find an active destination drive"));
    }
    p.openOnline(drive, p.position);
    MedBatchAddLoadMedia(p.main, drive, media, load);
}

/* jammedMedia - a bay marked for unloading gets a node for what its drive still holds */
void jammedMedia(Plan& p, TreeNodeO* bay, TreeNodeO* drive, TreeNodeO* active) {
    // planElsewhere calls this before it asks what the drive holds, so that a node made here can
    // be found then. The node takes its home address and barcode from the bay. The mark is reset
    // whether or not a node was made.
    if (bay == nullptr || MedBatchGetBayFlag(bay, 0xF000) != 0x1000)
        return;
    if (mediaIn(drive) == nullptr && active != nullptr) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Need to unload jammed media");
        record(p.lock, 100263, kInformation, false, text("%s'%s' has media that needs to be unloaded"),
               prefixOf(active), nameOf(active));
        MedMgrItemO* b = itemOf(bay);
        TreeNodeO* made = nullptr;
        MedDevTreeMediaNodeCreate(&made, active, MEDMGR_CLASS_DISK_MEDIA, -1, b->lHome, b->lBarcodeState,
                                  b->pszBarcode, 0);
    }
    MedBatchSetBayFlag(bay, 0xF000, 0);
}

/* planFromOtherDrive - the media sits in a drive of another bay */
void planFromOtherDrive(Plan& p, TreeNodeO* storage, TreeNodeO* media, TreeNodeO* drive, bool cannotMove) {
    TreeNodeO* from = activeDrive(storage);
    if (from == nullptr) {
        record(p.lock, 100667, kError, false, text("Cannot find an active drive containing source media %s"),
               describe(media).c_str());
    } else {
        MedBatchAddLock(p.lock, from);
        p.openOnline(from, nullptr);
        // The direct way takes one changer move, from the bay to the wanted drive. The other takes
        // two: media with home 4100 goes from its drive to slot 4100 and from there to the wanted
        // drive.
        if (!cannotMove) {
            MedBatchAddUnloadMedia(p.main, from);
            MedBatchAddMoveMedia(p.main, p.changer, storage, drive, homeOf(media), 0);
        } else {
            if (p.vls)
                MedBatchTrace(__LINE__, TRACE_NORMAL, "Removing media from drive in a ADIC VLS");
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Need to empty drive, home %ld", long(homeOf(media)));
            TreeNodeO* home = p.takeHome(media);
            p.unloadTo(from, home, media, storage);
            if (p.acsls) {
                MedBatchTrace(__LINE__, TRACE_NORMAL,
                              "Have unloaded ACSLS media from wrong drive, move it to the correct one");
                MedBatchAddMoveMedia(p.main, p.changer, media, drive, homeOf(media), 0);
            } else {
                MedBatchAddMoveMedia(p.main, p.changer, home, drive, homeOf(media), 0);
            }
            if (home != nullptr)
                MedBatchAddUnlock(p.main, home);
        }
    }
    if (from != nullptr)
        MedBatchAddUnlock(p.main, from);
    // Matches the lock that planElsewhere puts on storage, and is added even when no online drive
    // was found.
    MedBatchAddUnlock(p.main, storage);
}

void planElsewhere(Plan& p, TreeNodeO* bay, TreeNodeO* storage, TreeNodeO* media, TreeNodeO* drive,
                   int32_t verify, int32_t load) {
    p.changer = MedUtilChangerOf(drive);
    p.acsls = isAcsls(p.changer);
    p.vls = libraryOption(p.changer, "Is a ADIC VLS", 0);
    libraryOption(p.changer, "Is a SN6000", 0);
    // Read after vls and acsls because they form its fallback: a VLS or ACSLS library without the
    // option counts as unable, and the option set to false brings back the direct move.
    bool cannotMove = libraryOption(p.changer, "Cannot move between drives", p.vls || p.acsls);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "bVLS = %s", p.vls ? "TRUE" : "FALSE");
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Media is not in the required drive");
    TreeNodeO* active = activeDrive(bay);
    jammedMedia(p, bay, drive, active);
    TreeNodeO* other = mediaIn(drive);
    if (other != nullptr) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Need to empty drive, home %ld", long(homeOf(other)));
        // The wanted drive is occupied and has to be emptied before the new media can come. The
        // home is settled first because the steps planned below need both the slot and its
        // address.
        TreeNodeO* home = p.takeHome(other);
        MedBatchAddLock(p.lock, other);
        if (active != nullptr) {
            MedBatchAddLock(p.lock, active);
            // Another drive of the bay is online: it is closed and the media node is put under the
            // wanted drive, which then does the unloading. The 1 passed to closeDevice gives the
            // close step a flag object, where the other calls give it null.
            if (active != drive) {
                MedBatchAddLock(p.lock, drive);
                p.closeDevice(active, p.position, 1);
                MedBatchAddRelocateMedia(p.main, drive, other);
                MedBatchAddUnlock(p.main, active);
            }
        } else if (!p.acsls) {
            record(p.lock, 100266, kError, false, text("%sCannot find an active drive in bay '%s'"),
                   prefixOf(bay), nameOf(bay));
        }
        p.openOnline(drive, p.position);
        p.unloadTo(drive, home, other, storage);
        MedBatchAddUnlock(p.main, other);
        if (home != nullptr)
            MedBatchAddUnlock(p.main, home);
    } else if (active != nullptr) {
        MedBatchAddLock(p.lock, active);
        if (active != drive) {
            MedBatchAddLock(p.lock, drive);
            p.closeDevice(active, nullptr, 0);
            MedBatchAddUnlock(p.main, active);
        }
    } else if (!p.acsls) {
        record(p.lock, 100266, kError, false, text("%sCannot find an active drive in bay '%s'"),
               prefixOf(bay), nameOf(bay));
    }
    MedBatchAddLock(p.lock, storage);
    // Storage other than a bay needs one move; a bay means that the media is in another drive. A
    // null storage gets no move, yet the open and load steps below are still added.
    if (itemOf(storage) != nullptr && itemOf(storage)->lKindBit != MEDMGR_KIND_BAY)
        MedBatchAddMoveMedia(p.main, p.changer, storage, drive, homeOf(media), 0);
    else if (storage != nullptr)
        planFromOtherDrive(p, storage, media, drive, cannotMove);
    // Placed after the last changer move and before the load, so the changer is not held while the
    // drive works on the media.
    MedBatchAddReleaseChanger(p.main);
    p.openOnline(drive, nullptr);
    MedBatchAddLoadMedia(p.main, drive, media, load);
    if (verify == 1)
        MedBatchAddVerifyMediaHeader(p.main, media, drive);
}

void refuse(char** error, const char* english, int32_t locale) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "%s", english);
    if (error != nullptr) {
        // The old text is freed, so *error must be null or a pool string on entry. The new text is
        // a copy that the caller owns. A null error leaves the trace as the sole sign of the
        // refusal.
        MemFree(error);
        *error = StrDuplicateIntoPool(LocaleGetStaticString(english, locale), MemGetDefaultPoolId());
    }
}

} // namespace

extern "C" {

// Adds steps to the three batches and starts nothing; the caller joins and starts them. The bay
// and the media are locked here, further nodes in the branch that needs them. verify counts in
// planElsewhere alone and just for the value 1, while load is passed through to the load step.
void MedBatchSmartMoveMediaToDevice(MedBatchO* lockBatch, MedBatchO* mainBatch, MedBatchO* tailBatch,
                                    TreeNodeO* media, TreeNodeO* drive, int32_t verify, int32_t load) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch Smart Move Media To Device (BEGIN)");
    DevMgrPositionO* position = nullptr;
    ObjCreate(&position, DevMgrPositionO, DEVMGR_POSITION_MAGIC, DEVMGR_POSITION_FORMAT,
              MemGetDefaultPoolId());
    Plan p{lockBatch, mainBatch, tailBatch, nullptr, false, false, position};
    if (drive == nullptr)
        record(lockBatch, 100259, kError, false, "%s", text("No Destination drive provided for move"));
    else
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Drive is %s", nameOf(drive));
    TreeNodeO* bay = bayOf(drive);
    if (bay == nullptr)
        record(lockBatch, 100260, kError, false, text("Cannot find bay containg drive '%s'"),
               drive != nullptr ? nameOf(drive) : "Unknown");
    TreeNodeO* storage = nullptr;
    if (media == nullptr || MedDevTreeStorageNode(&storage, media) != 1)
        storage = nullptr;
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Drive node %p holds %p", static_cast<void*>(drive),
                  static_cast<void*>(mediaIn(drive)));
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Media in drive is %s", describe(mediaIn(drive)).c_str());
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Storage node %p holds media %p", static_cast<void*>(storage),
                  static_cast<void*>(media));
    MedBatchAddLock(lockBatch, bay);
    MedBatchAddLock(lockBatch, media);
    if (media == nullptr)
        record(lockBatch, 100261, kError, false, "%s", text("No Source media provided for move"));
    else
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Media is %s", describe(media).c_str());
    if (storage == nullptr) {
        if (itemOf(media) != nullptr)
            record(lockBatch, 100665, kError, false, text("Cannot find storage containg media %s"),
                   describe(media).c_str());
        else
            record(lockBatch, 100666, kError, false, "%s",
                   text("Cannot find storage containg unknown media"));
    } else {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Parent of Media is %s", nameOf(storage));
    }
    // Both are null when neither was found and would compare equal, hence the test on storage;
    // such a plan goes to planElsewhere.
    if (storage != nullptr && storage == bay)
        planInBay(p, bay, media, drive, load);
    else
        planElsewhere(p, bay, storage, media, drive, verify, load);
    ObjRelease(&position);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch Smart Move Media To Device (END)");
}

// Every path returns 0, so a caller tells a refusal from a started batch by the text in error. All
// refusals come before the batch is created.
int32_t MedBatchSmartMediaToHome(char** error, TreeNodeO* node, void* notify) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Smart Media To Home (BEGIN)");
    MedMgrItemO* item = itemOf(node);
    bool inDrive = false;
    if (item != nullptr && (item->lKindBit & MEDMGR_MASK_DRIVES) != 0) {
        inDrive = true;
    } else if (item != nullptr && item->lKindBit == MEDMGR_KIND_BAY && activeDrive(node) != nullptr) {
        node = activeDrive(node);
        inDrive = true;
    } else if (item == nullptr || item->lKindBit != MEDMGR_KIND_ENTRY_EXIT_PORT) {
        refuse(error, "Unload failed - unsuitable node", 1275);
        return 0;
    }
    TreeNodeO* changer = MedUtilChangerOf(node);
    if (changer == nullptr || changer == node || itemOf(changer)->lKind != MEDMGR_ITEM_CHANGER) {
        refuse(error, "Unload Failed - Unable to locate changer holding media", 1274);
        return 0;
    }
    MedMgrItemO* library = itemOf(changer);
    bool ibmAtl = libraryOption(changer, "Is a IBM ATL", 0);
    TreeNodeO* media = mediaIn(node);
    int32_t force = 0;
    // An IBM ATL library may be asked to empty a drive for which the tree knows no media: the move
    // step then gets home -1 and force 1. In the other libraries missing media is refused.
    if (!ibmAtl) {
        if (media == nullptr) {
            refuse(error, "Unload Failed - Unable to locate media", 1272);
            return 0;
        }
        int32_t kind = itemOf(media)->lKind;
        if (kind != MEDMGR_ITEM_MEDIA && kind != MEDMGR_ITEM_CLEANING_MEDIA) {
            refuse(error, "Home Media Failed - Unknown media type", 1271);
            return 0;
        }
        // Three cases need no reservation: changer type 1, where an operator step replaces the
        // move; ACSLS; and media whose recorded home exists in this changer.
        bool housed =
            library->lChangerType == 1 || isAcsls(changer) || storageAt(changer, homeOf(media)) != nullptr;
        if (!housed) {
            bool cleaning = kind == MEDMGR_ITEM_CLEANING_MEDIA;
            // This is the last point that can refuse, so no slot stays reserved for a request that
            // is then turned down.
            if (reserveHome(media, cleaning ? MEDMGR_KIND_CLEANING_SLOT : MEDMGR_KIND_SLOT) == nullptr) {
                refuse(error,
                       cleaning ? "Home Cleaning Media Failed - Cannot locate a home slot"
                                : "Home Media Failed - Cannot locate a home slot",
                       cleaning ? 1270 : 1269);
                return 0;
            }
        }
    } else if (media == nullptr) {
        force = 1;
    }
    // Looked up after the reservation, which may just have changed lHome; earlier, the search
    // would miss the slot of newly housed media.
    TreeNodeO* home = storageAt(changer, homeOf(media));
    TreeNodeO* bay = bayOf(node);
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    bool vls = libraryOption(changer, "Is a ADIC VLS", 0);
    MedBatchAddLock(batch, bay);
    MedBatchAddLock(batch, node);
    MedBatchAddLock(batch, media);
    if (!inDrive || !vls) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "changer %s is View type %ld, Changer Type %ld",
                      nameOf(changer), long(library->bViewOption), long(library->lChangerType));
        if (inDrive) {
            if (ibmAtl)
                MedBatchAddOpenDevice(batch, node, nullptr);
            MedBatchAddUnloadMedia(batch, node);
        }
        if (library->lChangerType != 1)
            MedBatchAddMoveMedia(batch, changer, node, home, media != nullptr ? homeOf(media) : -1, force);
        else
            MedBatchAddInformOperator(batch, node);
        MedBatchAddLabel(batch, "ABORT");
    } else {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Removing media from drive in a ADIC VLS");
        MedBatchAddVlsPrepare(batch, node, home);
        MedBatchAddUnloadMedia(batch, node);
        MedBatchAddVlsPrepared(batch, changer, node, home, 1);
        MedBatchAddLabel(batch, "ABORT");
        MedBatchAddVlsPrepared(batch, changer, node, home, 0);
    }
    // The unlocks stand behind "ABORT", so the nodes are released after a failure as well, in the
    // reverse of the order in which they were locked.
    MedBatchAddUnlock(batch, media);
    MedBatchAddUnlock(batch, node);
    MedBatchAddUnlock(batch, bay);
    MedBatchAddEnd(batch);
    describeBatch(batch, "Home Media", 1273);
    notifyAtEnd(batch, notify);
    MedBatchStart(&batch, 1);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Smart Media To Home (END)");
    return 0;
}

// A null drive means that nothing has to be unloaded, and the plan is a single move from source to
// port. With a drive the unload comes first, and in a VLS library the wrapped unload takes the
// place of the move. Unlike MedBatchSmartMediaToHome, this returns what MedBatchStart gives.
int32_t MedBatchExportMedia(TreeNodeO* changer, TreeNodeO* source, TreeNodeO* media, TreeNodeO* port,
                            TreeNodeO* drive, void* notify) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Export Media (BEGIN)");
    int32_t home = media != nullptr ? homeOf(media) : -1;
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    MedBatchAddLock(batch, source);
    MedBatchAddLock(batch, port);
    MedBatchAddLock(batch, media);
    MedBatchAddLock(batch, drive);
    bool vls = false;
    if (drive != nullptr) {
        vls = libraryOption(changer, "Is a ADIC VLS", 0);
        if (vls) {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Removing media from drive in a ADIC VLS");
            MedBatchAddVlsPrepare(batch, source, port);
            MedBatchAddUnloadMedia(batch, source);
            MedBatchAddVlsPrepared(batch, changer, source, port, 1);
        } else {
            MedBatchAddUnloadMedia(batch, drive);
        }
    }
    if (!vls)
        MedBatchAddMoveMedia(batch, changer, source, port, home, 0);
    MedBatchAddLabel(batch, "ABORT");
    if (vls)
        MedBatchAddVlsPrepared(batch, changer, source, port, 0);
    MedBatchAddUnlock(batch, drive);
    MedBatchAddUnlock(batch, media);
    MedBatchAddUnlock(batch, port);
    MedBatchAddUnlock(batch, source);
    MedBatchAddEnd(batch);
    describeBatch(batch, "Export media", 1276);
    notifyAtEnd(batch, notify);
    return MedBatchStart(&batch, 1);
}

} /* extern "C" */
