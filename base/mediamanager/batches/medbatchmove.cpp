/*
 * medbatchmove - the move step of batches and the VLS prepare and prepared steps, and the
 * robot result that brings the device tree in line with where the library put the media:
 * which node holds it, its barcode, its home slot (held with the slot lock -1 while the
 * media is in a drive) and, when a drive cleaned itself, the cleaning figures.
 *
 * The ACSLS request and result are served by the silo module (MedBatchAcslsMoveMedia,
 * MedBatchAcslsMoveMediaResult).
 */
#include <string.h>

#include <string>

#include "core/memory.h"
#include "core/procbase.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "database.h"
#include "devtree.h"
#include "medacsls.h"
#include "medbatchcomposite.h"
#include "medbatchstep.h"
#include "medmgr.h"
#include "medutil.h"
#include "messages/msgtypes.h"

using namespace medstep;

namespace {

// The size comes from T but the layout comes from the format, so magic and format must be the pair
// that belongs to T. The pointer starts as null, so a creation that yields nothing comes back as
// null, and the callers test for that.
template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

// Any non-zero value is stored as 1, so a caller may pass a count or a mask as well as a plain
// boolean.
ObjBooleanO* flagNew(int32_t value) {
    auto* flag = make<ObjBooleanO>(OBJ_BOOLEAN_MAGIC, OBJ_BOOLEAN_FORMAT);
    if (flag != nullptr)
        flag->value = value ? 1 : 0;
    return flag;
}

ObjIntegerO* integerNew(int32_t value) {
    auto* number = make<ObjIntegerO>(OBJ_INTEGER_MAGIC, OBJ_INTEGER_FORMAT);
    if (number != nullptr)
        number->value = value;
    return number;
}

/* addOwned - a step whose slots take the objects; owned ones give up the caller's reference */
void addOwned(MedBatchO* batch, MedBatchDoT doStep, MedBatchReturnT returnStep, const char* name,
              int32_t locale, std::initializer_list<void*> objects, std::initializer_list<void*> owned) {
    // The step has to take the objects before the loop below drops the caller's references; in the
    // other order the last reference to a fresh flag could go before the step held it.
    addStep(batch, doStep, returnStep, name, locale, objects);
    for (void* object : owned) {
        // ObjRelease wants the address of a pointer and the elements of an initializer list are
        // const, so each release works on a local copy.
        void* held = object;
        ObjRelease(&held);
    }
}

// Reads a boolean slot of the step. A slot that yields no boolean object counts as false, so a
// flag that could not be created behaves like one that was not set.
bool flagOf(void* argument, int32_t number) {
    auto* flag = static_cast<ObjBooleanO*>(slot(argument, number, OBJ_BOOLEAN_MAGIC));
    return flag != nullptr && flag->value != 0;
}

// The bay above a node, or null when the node is null or the search does not report exactly 1.
// Callers use the null to tell a drive in a bay from a slot or a port.
TreeNodeO* bayOf(TreeNodeO* node) {
    TreeNodeO* bay = nullptr;
    return node != nullptr && MedDevTreeParentNode(&bay, node, MEDMGR_KIND_BAY) == 1 ? bay : nullptr;
}

TreeNodeO* mediaIn(TreeNodeO* node) {
    TreeNodeO* media = nullptr;
    return node != nullptr && MedDevTreeMediaNode(&media, node, MEDMGR_MASK_MEDIA) == 1 ? media : nullptr;
}

// A node without an item gives -1, which lets the trace lines print a kind without a check of
// their own.
int32_t kindOf(TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    return item != nullptr ? item->lKind : -1;
}

/* changerReset - the changer is not online or its manager is no longer the batch's */
bool changerReset(MedBatchO* batch, TreeNodeO* changer) {
    // An item that is missing or is not a changer is not reported as reset, so callers establish
    // first that the changer node is still there.
    MedMgrItemO* item = itemOf(changer);
    return item != nullptr && item->lKind == MEDMGR_ITEM_CHANGER &&
           (item->lStatus != MEDMGR_STATUS_ONLINE ||
            !UniqueEqual(&item->uChangerInstance, &batch->ChangerInstance));
}

/* elementAddress - the node's element address; a drive is the library's element of its bay */
int32_t elementAddress(TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    if (item == nullptr)
        return -1;
    // The robot addresses the bay, not the drive inside it. For a drive with its own address 3 in
    // a bay with address 256 the result is 256; if the bay's address is -1, the drive's own 3 is
    // used.
    MedMgrItemO* bay = (item->lKindBit & MEDMGR_MASK_DRIVES) != 0 ? itemOf(bayOf(node)) : nullptr;
    if (bay != nullptr && bay->lElementAddress != -1)
        return bay->lElementAddress;
    return item->lElementAddress;
}

// Builds the body shared by the move, prepare and prepared requests. The changer must have an
// item, because its instance is read without a check. The caller owns the returned object and
// releases it after sending; null means it could not be created.
DevMgrMoveMediaO* moveRequest(TreeNodeO* changer, TreeNodeO* source, TreeNodeO* destination) {
    auto* move = make<DevMgrMoveMediaO>(DEVMGR_MOVE_MEDIA_MAGIC, DEVMGR_MOVE_MEDIA_FORMAT);
    if (move == nullptr)
        return nullptr;
    move->lSource = elementAddress(source);
    move->lDestination = elementAddress(destination);
    // The request carries the changer's current instance, the same identifier that changerReset
    // compares with the batch's.
    move->inventory = itemOf(changer)->uChangerInstance;
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Move media from %ld to %ld", long(move->lSource),
                  long(move->lDestination));
    return move;
}

/* sendToChanger - the request with the batch's header to the changer's manager */
bool sendToChanger(MedBatchO* batch, TreeNodeO* changer, int32_t type, void* body) {
    return send(batch, changer, type, body);
}

/* offlineBoth - a failed move or preparation takes both ends out of use */
void offlineBoth(MedBatchO* batch, TreeNodeO* source, TreeNodeO* destination) {
    // Either end may be null or without an item; it is skipped and the other end is still taken
    // offline.
    for (TreeNodeO* node : {source, destination}) {
        if (node == nullptr || itemOf(node) == nullptr)
            continue;
        MedBatchSetDeviceOffline(node, 0, batch->Id);
        record(batch, 100124, kInformation, false, text("%sDevice '%s' OFFLINE"), prefixOf(node),
               nameOf(node));
    }
    // The change is announced once, after both ends have their new state.
    MedUtilDeviceTreeChanged();
}

TreeNodeO* storageAt(TreeNodeO* changerOrNode, int32_t address) {
    TreeNodeO* found = nullptr;
    // Address -1 stands for no address and is not looked up, so callers can pass an unset home
    // directly.
    return address != -1 && MedUtilFindStorageByElementAddress(&found, changerOrNode, address) == 1 ? found
                                                                                                    : nullptr;
}

// Reads an option of the changer that the node belongs to. Without a device entry, or when its
// options are not a list, the answer is false, and false is also the default of the option itself.
bool queuedLoadsActive(TreeNodeO* node) {
    TreeNodeO* changer = MedUtilChangerOf(node);
    DevMgrDevFdO* devFd = devFdOf(changer);
    int32_t active = 0;
    if (devFd != nullptr && ObjCheckType(devFd->oOptions, LIST_MAGIC))
        StnzOptionGetBoolean(&active, devFd->oOptions, "Library", "Queued Loads Active", 0);
    return active != 0;
}

void setBarcode(MedMgrItemO* item, int32_t state, const char* barcode) {
    item->lBarcodeState = state;
    // The new string is copied before the old one is freed, so the argument may point at the
    // item's own barcode. Null is stored as an empty string; the item owns the copy.
    char* copy = StrDuplicateIntoPool(barcode != nullptr ? barcode : "", MemGetDefaultPoolId());
    MemFree(&item->pszBarcode);
    item->pszBarcode = copy;
}

/* barcodeChanged - the media takes the barcode the library read at the destination */
void barcodeChanged(TreeNodeO* media, ChgElementStatusResultO* element) {
    MedMgrItemO* item = itemOf(media);
    int32_t state = element->lBarcodeState;
    // Work is done only when the state read at the destination differs from the media's and is 1,
    // 2 or 6. For other states the barcode the media already has stays.
    if (item->lBarcodeState == state || (state != 1 && state != 2 && state != 6))
        return;
    if (state == 6) {
        int32_t lives = 0;
        MedMgrCleaningLivesFindByName(&lives, element->pszBarcode != nullptr ? element->pszBarcode : "");
        // The move that brings the state to 6 uses up one cleaning life: 20 stored lives become
        // 19, while 0 stays 0. The same figure goes to the media's capacity and to the table kept
        // by barcode, and the system state is saved so that the count outlasts the process.
        if (lives > 0)
            lives--;
        item->lCapacity = lives;
        MedMgrCleaningLivesSetByName(element->pszBarcode != nullptr ? element->pszBarcode : "", lives);
        MedDevTreeSaveSystemState();
    }
    if (!queuedLoadsActive(media)) {
        // The database entry is removed under the old barcode and by media id before setBarcode
        // replaces the string; afterwards the old name would no longer be at hand. The entry is
        // added again last, so that it is written from the updated item.
        if (item->pszBarcode != nullptr && item->pszBarcode[0] != '\0')
            MediaDbBarcodeDelete(item->pszBarcode, 0);
        MediaDbBarcodeDeleteByMid(&item->uMediaId);
        setBarcode(item, state, element->pszBarcode);
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Barcode set to %ld:'%s'", long(state), item->pszBarcode);
        MediaDBarcodeAdd(item);
    } else {
        // With queued loads active the tree item takes the new barcode, but the media database is
        // left alone.
        setBarcode(item, state, element->pszBarcode);
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Queued loads active: Barcode set to %ld:'%s'", long(state),
                      item->pszBarcode);
    }
}

/* homeForDrive - the bay's home once media entered a drive; the slot is reserved for it */
void homeForDrive(TreeNodeO* media, TreeNodeO* source, TreeNodeO* sourceBay, TreeNodeO* destination,
                  TreeNodeO* destinationBay, ChgElementStatusResultO* element) {
    MedMgrItemO* item = itemOf(media);
    int32_t home = -1;
    // The sources of the home address are tried in order: the media's own home, the one the
    // library reported, the address of a source outside a bay, and last the home noted at the
    // source bay. Media without a home, taken from a slot with address 1005 while the library
    // reports -1, gives the bay the home 1005.
    if (item->lHome != -1) {
        home = item->lHome;
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Media supplied a home address of %ld", long(home));
    } else if (element->lHome != -1) {
        home = element->lHome;
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Library supplied a home address of %ld", long(home));
    } else if (sourceBay == nullptr) {
        home = itemOf(source)->lElementAddress;
        MedBatchTrace(__LINE__, TRACE_NORMAL, "The source was not a bay home address of %ld", long(home));
    } else {
        home = itemOf(sourceBay)->lHome;
        MedBatchTrace(__LINE__, TRACE_NORMAL, "The source was a bay home address of %ld", long(home));
    }
    // The bay gets the result even when it is -1, so a home left from an earlier cartridge does
    // not survive.
    itemOf(destinationBay)->lHome = home;
    if (home == -1) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Home address is invalid");
        return;
    }
    // The slot is reserved only if it is unlocked; a lock with another value stays as it is.
    TreeNodeO* slotNode = storageAt(destination, home);
    if (slotNode != nullptr && itemOf(slotNode)->lLock == MEDMGR_BATCH_UNLOCKED)
        itemOf(slotNode)->lLock = MEDMGR_BATCH_SLOT_LOCK;
}

// Brings the tree in line with a successful move. The element status may be null; the media node
// is then still moved, but its barcode and the destination bay's barcode and home are not updated.
// Source and destination must have items.
int32_t moved(MedBatchO* batch, TreeNodeO* source, TreeNodeO* destination, TreeNodeO* media,
              ChgElementStatusResultO* element) {
    MedMgrItemO* item = itemOf(media);
    TreeNodeO* sourceBay = bayOf(source);
    TreeNodeO* destinationBay = bayOf(destination);
    record(batch, 100618, kInformation, false, text("%sMove media %s from '%s' to '%s' succeeded"),
           prefixOf(source), describe(media).c_str(), nameOf(source), nameOf(destination));
    if (sourceBay != nullptr) {
        MedBatchSetBayFlag(sourceBay, 0xF000, 0);
        MedBatchSetBayFlag(sourceBay, 0x00F0, 0x20);
        MedBatchSetBayFlag(sourceBay, 0x000F, 2);
    }
    if (destinationBay != nullptr)
        MedBatchSetBayFlag(destinationBay, 0x000F, 1);
    int32_t destinationKind = kindOf(destination);
    bool gone = false;
    if (destinationKind == MEDMGR_ITEM_ENTRY_EXIT_PORT || destinationKind == MEDMGR_ITEM_OUT_PORT) {
        // Media that goes from a drive to a port no longer needs the slot reserved for it. The
        // home slot is found through the media, so this has to happen before its node can be
        // removed.
        if (sourceBay != nullptr)
            MedUtilReleaseHomeSlot(media);
        itemOf(destination)->lMixedType = item->lMixedType;
        if (destinationKind == MEDMGR_ITEM_OUT_PORT) {
            // An out port takes the media out of the library, so its node goes as well. From here
            // on the media and its item must not be touched, which is what the gone flag guards.
            TreeNodeO* leaving = media;
            MedDevTreeRemoveMediaNode(&leaving);
            gone = true;
        } else {
            MedDevTreeMoveNode(destination, media);
        }
    } else {
        MedDevTreeMoveNode(destination, media);
    }
    if (!gone) {
        if (element != nullptr)
            barcodeChanged(media, element);
        if (destinationBay != nullptr && element != nullptr)
            homeForDrive(media, source, sourceBay, destination, destinationBay, element);
        // The source bay is cleared after homeForDrive has run, because a move from drive to drive
        // may take its home address from this very field.
        if (sourceBay != nullptr) {
            MedMgrItemO* bay = itemOf(sourceBay);
            bay->lHome = -1;
            setBarcode(bay, 4, "");
        }
        switch (destinationKind) {
        case MEDMGR_ITEM_DRIVE:
            // The bay shows the barcode of the cartridge in its drive, as the library read it at
            // the destination.
            if (element != nullptr && destinationBay != nullptr)
                setBarcode(itemOf(destinationBay), element->lBarcodeState, element->pszBarcode);
            break;
        case MEDMGR_ITEM_SLOT:
        case MEDMGR_ITEM_CLEANING_SLOT: {
            MedMgrItemO* slotItem = itemOf(destination);
            slotItem->lLock = MEDMGR_BATCH_SLOT_LOCK;
            // Storing media in a new slot gives up the old reservation. Media with home 1005 put
            // into slot 1010 locks 1010, unlocks 1005 if that held the slot lock, and then has the
            // home 1010. Back in 1005 itself, nothing is unlocked.
            if (item->lHome != -1 && item->lHome != slotItem->lElementAddress) {
                TreeNodeO* old = storageAt(media, item->lHome);
                if (old != nullptr && itemOf(old)->lLock == MEDMGR_BATCH_SLOT_LOCK)
                    itemOf(old)->lLock = MEDMGR_BATCH_UNLOCKED;
            }
            item->lHome = slotItem->lElementAddress;
            break;
        }
        case MEDMGR_ITEM_ENTRY_EXIT_PORT:
            // Media that leaves a reserved slot for the port frees that slot and loses its home,
            // so a later move does not lead back to it. A source without the slot lock is left
            // unchanged.
            if (itemOf(source)->lLock == MEDMGR_BATCH_SLOT_LOCK) {
                itemOf(source)->lLock = MEDMGR_BATCH_UNLOCKED;
                item->lHome = -1;
            }
            break;
        default:
            break;
        }
    } else if (itemOf(source)->lLock == MEDMGR_BATCH_SLOT_LOCK) {
        // The media node is gone, but the slot it came from must still be freed; only the source
        // is touched here.
        itemOf(source)->lLock = MEDMGR_BATCH_UNLOCKED;
    }
    MedUtilDeviceTreeChanged();
    return MEDMGR_BATCH_NEXT;
}

/* cleanedByMove - the drive cleaned itself with the cartridge just moved into it (283) */
int32_t cleanedByMove(MedBatchO* batch, TreeNodeO* source, TreeNodeO* destination, TreeNodeO* media,
                      ChgElementStatusResultO* element) {
    TreeNodeO* destinationBay = bayOf(destination);
    if (destinationBay != nullptr) {
        if (element != nullptr)
            setBarcode(itemOf(destinationBay), element->lBarcodeState, element->pszBarcode);
        bayCleaned(destination);
    }
    MedMgrItemO* item = itemOf(media);
    if (item->lKind == MEDMGR_ITEM_MEDIA) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Load Device Unexpected Cleaning Media");
        record(batch, 100139, kError, false, text("%sUnexpectedly loaded cleaning media in '%s'"),
               prefixOf(destination), nameOf(destination));
        // The mixed type is saved first, since removing the node takes the item with it.
        int32_t mixed = item->lMixedType;
        TreeNodeO* old = media;
        MedDevTreeRemoveMediaNode(&old);
        TreeNodeO* made = nullptr;
        // The tree had this cartridge as ordinary media. Its node is replaced by a cleaning media
        // node at the source, with the media class taken from the drive that it cleaned.
        MedDevTreeMediaCleanNodeCreate(&made, source, driveMediaClass(destination), mixed, -1, 4, nullptr);
        MedUtilDeviceTreeChanged();
    } else if (item->lKind == MEDMGR_ITEM_CLEANING_MEDIA) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Auto cleaned drive, media returned to slot");
        record(batch, 100142, kInformation, false, text("%s cleaned successfully"),
               MedUtilNodeDisplayName(destination));
        // One life is used: a capacity of 20 becomes 19. The new figure is stored by barcode if
        // the state is 6, and also by changer and slot number, so that a cartridge without a
        // barcode is counted too.
        item->lCapacity--;
        MediaUtilSetMediaItemName(item, 8);
        MedUtilDeviceTreeChanged();
        TreeNodeO* changer = MedUtilChangerOf(source);
        if (item->lBarcodeState == 6 && item->pszBarcode != nullptr)
            MedMgrCleaningLivesSetByName(item->pszBarcode, item->lCapacity);
        if (itemOf(changer) != nullptr)
            MedMgrCleaningLivesSetBySlot(&itemOf(changer)->uItemId, itemOf(source)->lNumber, item->lCapacity);
        MedDevTreeSaveSystemState();
    }
    return MEDMGR_BATCH_NEXT;
}

} // namespace

extern "C" {

// The step reads its objects by position: 1 source, 2 destination, 3 prepared flag, 4 changer, 5
// media type, 6 unknown media flag. The prepared flag is 0 here, which makes the step send a plain
// move. A change of the order has to be made in the do and return steps as well.
int32_t MedBatchAddMoveMedia(MedBatchO* batch, TreeNodeO* changer, TreeNodeO* source, TreeNodeO* destination,
                             int32_t mediaType, int32_t unknownMedia) {
    ObjBooleanO* prepared = flagNew(0);
    ObjIntegerO* type = integerNew(mediaType);
    ObjBooleanO* unknown = flagNew(unknownMedia);
    addOwned(batch, MedBatchDoMoveMedia, MedBatchDoRtMoveMedia, "Moving Media", 1237,
             {source, destination, prepared, changer, type, unknown}, {prepared, type, unknown});
    // Notes which instance of the changer the batch works with; changerReset later compares
    // against it, so without this the move would be taken for one on a restarted changer.
    MedBatchSetChangerInstance(batch, changer);
    return 0;
}

// Only the two ends are stored; the do step finds the changer from the source.
int32_t MedBatchAddVlsPrepare(MedBatchO* batch, TreeNodeO* source, TreeNodeO* destination) {
    addStep(batch, MedBatchDoVlsPrepare, MedBatchDoRtVlsPrepare, "Prepare VLS", 1239, {source, destination});
    return 0;
}

// The first four slots match those of the move step, because the do step may hand its argument on
// to MedBatchDoMoveMedia and both share the return step MedBatchDoRtMoveMedia. A move value of 0
// makes the step report a failed unload instead of moving.
int32_t MedBatchAddVlsPrepared(MedBatchO* batch, TreeNodeO* changer, TreeNodeO* source,
                               TreeNodeO* destination, int32_t move) {
    ObjBooleanO* flag = flagNew(move);
    addOwned(batch, MedBatchDoVlsPrepared, MedBatchDoRtMoveMedia, "Prepare VLS", 1238,
             {source, destination, flag, changer}, {flag});
    /* the prepared step performs the move: its batch works with the changer like a move's */
    if (move)
        MedBatchSetChangerInstance(batch, changer);
    return 0;
}

// Sends the move and returns WAIT; the tree is not changed here but in the return step, once the
// library has answered. If the request cannot be created or sent, the batch aborts with a record
// and the devices stay online.
int32_t MedBatchDoMoveMedia(MedBatchO* batch, void* argument) {
    TreeNodeO* source = node(argument, 1);
    TreeNodeO* destination = node(argument, 2);
    TreeNodeO* changer = node(argument, 4);
    if (!present(batch, changer, 100612, "Lost changer node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    if (!present(batch, source, 100189, "Lost move source from internal tree")) {
        ProcCrash(0);
        return MEDMGR_BATCH_ABORT;
    }
    if (changerReset(batch, changer)) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Changer has been reset");
        record(batch, 100613, kError, false, text("Changer %shas been reset"), prefixOf(changer));
        return MEDMGR_BATCH_ABORT;
    }
    int32_t changerClass = itemOf(changer)->head.value;
    // The silo module gets the destination before it has been checked, so it may be null there;
    // the robot path below checks it first.
    if (changerClass == MEDMGR_CLASS_ACSLS)
        return MedBatchAcslsMoveMedia(batch, source, destination, flagOf(argument, 6));
    if (changerClass != MEDMGR_CLASS_ROBOT_CHANGER)
        return MEDMGR_BATCH_ABORT;
    if (!present(batch, destination, 100190, "Lost move destination from internal tree"))
        return MEDMGR_BATCH_ABORT;
    DevMgrMoveMediaO* move = moveRequest(changer, source, destination);
    TreeNodeO* media = nullptr;
    std::string prefix = prefixOf(changer);
    if (MedUtilFindMediaNode(&media, source, MEDMGR_MASK_MEDIA) == 1 && media != nullptr)
        record(batch, 100614, kBackground, false, text("%sMove media %s from '%s' to '%s'"), prefix.c_str(),
               describe(media).c_str(), nameOf(source), nameOf(destination));
    else
        record(batch, 100191, kBackground, false, text("%sMove media from '%s' to '%s'"), prefix.c_str(),
               nameOf(source), nameOf(destination));
    // A prepared library gets the same body under another message type, and the same return step
    // takes the answer.
    int32_t type = flagOf(argument, 3) ? DEVMGR_VLS_PREPARED_MSG : DEVMGR_MOVE_MEDIA_MSG;
    bool sent = move != nullptr && sendToChanger(batch, changer, type, move);
    // The reference of this step is given up whether or not the request was sent.
    ObjRelease(&move);
    if (sent)
        return MEDMGR_BATCH_WAIT;
    record(batch, 100192, kError, false, text("%sMove media from '%s' to '%s' failed, changer unavailable"),
           prefix.c_str(), nameOf(source), nameOf(destination));
    return MEDMGR_BATCH_ABORT;
}

// Passes the answer on by the type of the result object, not by the changer's class. The
// destination is not checked here; MedBatchMoveMediaResult does that itself.
int32_t MedBatchDoRtMoveMedia(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    TreeNodeO* source = node(argument, 1);
    TreeNodeO* destination = node(argument, 2);
    TreeNodeO* changer = node(argument, 4);
    if (!present(batch, source, 100189, "Lost move source from internal tree") ||
        !present(batch, changer, 100630, "Lost changer node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    // The changer may have restarted while the batch waited. Such an answer is dropped before it
    // can alter the tree.
    if (changerReset(batch, changer)) {
        record(batch, 100631, kError, false, text("Changer %shas been reset"), prefixOf(changer));
        return MEDMGR_BATCH_ABORT;
    }
    void* result = nullptr;
    int32_t status = MedBatchGetReturn(&result, reply, DEVMGR_MOVE_MEDIA_RETURN_MSG);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Source type %ld, Destination type %ld", long(kindOf(source)),
                  long(destination != nullptr ? kindOf(destination) : -1));
    // An answer without a result, or with one of another type, leaves this value in place, so the
    // batch aborts even if the status is 0.
    int32_t outcome = MEDMGR_BATCH_ABORT;
    if (result != nullptr && ObjCheckType(result, DEVMGR_MOVE_MEDIA_RESULT_MAGIC))
        outcome = MedBatchMoveMediaResult(batch, source, destination,
                                          static_cast<DevMgrMoveMediaResultO*>(result), status);
    else if (result != nullptr && ObjCheckType(result, DEVMGR_ACSLS_MOVE_MEDIA_RESULT_MAGIC))
        outcome = MedBatchAcslsMoveMediaResult(batch, source, destination, result, status);
    // The result is released only after the handlers are done, since they read the element status
    // inside it.
    ObjRelease(&result);
    return outcome;
}

int32_t MedBatchMoveMediaResult(MedBatchO* batch, TreeNodeO* source, TreeNodeO* destination,
                                DevMgrMoveMediaResultO* result, int32_t status) {
    if (!present(batch, source, 100189, "Lost move source from internal tree") ||
        !present(batch, destination, 100190, "Lost move destination from internal tree"))
        return MEDMGR_BATCH_ABORT;
    TreeNodeO* media = nullptr;
    // The media is looked up at the source, because the tree still shows the position before the
    // move.
    if (MedUtilFindMediaNode(&media, source, MEDMGR_MASK_MEDIA) != 1 || media == nullptr) {
        record(batch, 100617, kError, false, "%s", text("Lost media node from device tree"));
        return MEDMGR_BATCH_ABORT;
    }
    // The element status is optional. Null tells the handlers that the library gave no barcode or
    // home for the destination.
    ChgElementStatusResultO* element =
        result != nullptr && ObjCheckType(result->oDestination, CHG_ELEMENT_STATUS_RESULT_MAGIC)
            ? result->oDestination
            : nullptr;
    if (status == 0)
        return moved(batch, source, destination, media, element);
    if (status == DEV_CLEANING_MEDIA)
        return cleanedByMove(batch, source, destination, media, element);
    record(batch, 100619, kError, true, text("%sMove media %s from '%s' to '%s' failed"), prefixOf(source),
           describe(media).c_str(), nameOf(source), nameOf(destination));
    // The failure may lie with the cartridge or with either end, so the media is marked bad and
    // both devices are taken out of use before the batch aborts.
    markBad(media);
    offlineBoth(batch, source, destination);
    return MEDMGR_BATCH_ABORT;
}

int32_t MedBatchDoVlsPrepare(MedBatchO* batch, void* argument) {
    TreeNodeO* source = node(argument, 1);
    TreeNodeO* destination = node(argument, 2);
    if (!present(batch, source, 100633, "Lost source node from internal tree") ||
        !present(batch, destination, 100634, "Lost destination node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    TreeNodeO* changer = MedUtilChangerOf(source);
    // A changer equal to the source is treated like a missing one, since media cannot be taken
    // from the changer itself.
    if (changer == nullptr || changer == source) {
        record(batch, 100635, kError, false, "%s", text("Lost changer node from internal tree"));
        return MEDMGR_BATCH_ABORT;
    }
    DevMgrMoveMediaO* move = moveRequest(changer, source, destination);
    std::string prefix = prefixOf(changer);
    record(batch, 100219, kBackground, false, text("%sPrepare to move media from '%s' to '%s'"),
           prefix.c_str(), nameOf(source), nameOf(destination));
    bool sent = move != nullptr && sendToChanger(batch, changer, DEVMGR_VLS_PREPARE_MSG, move);
    ObjRelease(&move);
    if (sent)
        return MEDMGR_BATCH_WAIT;
    record(batch, 100220, kError, false,
           text("%sPrepare to move media from '%s' to '%s' failed, changer unavailable"), prefix.c_str(),
           nameOf(source), nameOf(destination));
    return MEDMGR_BATCH_ABORT;
}

// A successful preparation leaves the tree as it is, because no media has moved yet; the prepared
// step does that later. A failed one has the same consequences as a failed move: media marked bad,
// both ends offline, batch aborted.
int32_t MedBatchDoRtVlsPrepare(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    TreeNodeO* source = node(argument, 1);
    TreeNodeO* destination = node(argument, 2);
    if (!present(batch, source, 100151, "Lost device in internal tree") ||
        !present(batch, destination, 100636, "Lost destination node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    int32_t status = MedBatchReturnValue(reply, DEVMGR_VLS_PREPARE_RETURN_MSG);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Source type %ld, Destination type %ld", long(kindOf(source)),
                  long(kindOf(destination)));
    // Media missing from the source is no error here; the records then just leave out its
    // description.
    TreeNodeO* media = mediaIn(source);
    std::string prefix = prefixOf(source);
    if (status == 0) {
        if (media != nullptr)
            record(batch, 100637, kInformation, false,
                   text("%sPrepare VLS to move media %s from '%s' to '%s' succeeded"), prefix.c_str(),
                   describe(media).c_str(), nameOf(source), nameOf(destination));
        else
            record(batch, 100221, kInformation, false,
                   text("%sPrepare VLS to move media from '%s' to '%s' succeeded"), prefix.c_str(),
                   nameOf(source), nameOf(destination));
        return MEDMGR_BATCH_NEXT;
    }
    if (media != nullptr) {
        record(batch, 100638, kError, true, text("%sPrepare VLS to move media %s from '%s' to '%s' failed"),
               prefix.c_str(), describe(media).c_str(), nameOf(source), nameOf(destination));
        markBad(media);
    } else {
        record(batch, 100222, kError, true, text("%sPrepare VLS to move media from '%s' to '%s' failed"),
               prefix.c_str(), nameOf(source), nameOf(destination));
    }
    offlineBoth(batch, source, destination);
    return MEDMGR_BATCH_ABORT;
}

int32_t MedBatchDoVlsPrepared(MedBatchO* batch, void* argument) {
    if (flagOf(argument, 3))
        return MedBatchDoMoveMedia(batch, argument);
    TreeNodeO* changer = node(argument, 4);
    if (!present(batch, changer, 100217, "Lost changer device in internal tree"))
        return MEDMGR_BATCH_ABORT;
    /* A batch that released the changer still owes the prepared library its notice: only a
     * changer that went offline or was restarted under another instance is skipped. */
    MedMgrItemO* library = itemOf(changer);
    // A batch that released its changer has an invalid instance, which would never equal the
    // changer's and would look like a reset. This case is let through as long as the changer is
    // online.
    bool released = UniqueIsInvalid(&batch->ChangerInstance) && library->lStatus == MEDMGR_STATUS_ONLINE;
    if (!released && changerReset(batch, changer)) {
        record(batch, 100632, kError, false, text("Changer %shas been reset"), prefixOf(changer));
        return MEDMGR_BATCH_ABORT;
    }
    // The notice has no body, and the batch goes on without waiting for an answer.
    if (sendToChanger(batch, changer, DEVMGR_VLS_UNLOAD_FAILED_MSG, nullptr))
        return MEDMGR_BATCH_NEXT;
    record(batch, 100218, kError, false, text("%sFailed to notify unload completed, changer unavailable"),
           prefixOf(changer));
    return MEDMGR_BATCH_ABORT;
}

// Makes the object kinds of these messages known by size, magic and format. It returns 1 when
// every kind was accepted and 0 at the first refusal; kinds registered before that are not
// withdrawn.
int32_t MedBatchCompositeRegisterKinds(void) {
    struct Kind {
        int32_t size;
        uint32_t magic;
        // The format lists the fields in the order of the struct, so a changed struct needs its
        // format changed with it.
        const char* format;
    };
    static const Kind kinds[] = {
        {int32_t(sizeof(ChgElementStatusResultO)), CHG_ELEMENT_STATUS_RESULT_MAGIC,
         CHG_ELEMENT_STATUS_RESULT_FORMAT},
        {int32_t(sizeof(DevMgrMoveMediaResultO)), DEVMGR_MOVE_MEDIA_RESULT_MAGIC,
         DEVMGR_MOVE_MEDIA_RESULT_FORMAT},
        {int32_t(sizeof(DevMgrSegmentO)), DEVMGR_SEGMENT_MAGIC, DEVMGR_SEGMENT_FORMAT},
        {int32_t(sizeof(DevMgrDataTransferCompleteO)), DEVMGR_DATA_TRANSFER_COMPLETE_MAGIC,
         DEVMGR_DATA_TRANSFER_COMPLETE_FORMAT},
        {int32_t(sizeof(DevMgrClientInfoO)), DEVMGR_CLIENT_INFO_MAGIC, DEVMGR_CLIENT_INFO_FORMAT},
        {int32_t(sizeof(MedMgrScanRequestO)), MEDMGR_SCAN_REQUEST_MAGIC, MEDMGR_SCAN_REQUEST_FORMAT},
    };
    for (const Kind& k : kinds) {
        ObjTemplateT* made = nullptr;
        if (!ObjTemplateCreateInternal(&made, k.size, k.magic, k.format, nullptr))
            return 0;
    }
    return 1;
}

} /* extern "C" */
