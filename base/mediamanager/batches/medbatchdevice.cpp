/*
 * medbatchdevice - the device start-up and state steps: driver start-up and confirmation,
 * the media check, online, offline and available, and the removal of a batch's request.
 *
 * The confirmation is taken only from the process the process manager said it started: the
 * confirmation step makes that address the one the batch waits for, so that no other
 * process can confirm a device by naming the batch. The status steps change lStatus only
 * and leave the forced states operators set (FORCED OFFLINE, FORCED UNLOAD) as they are.
 */
#include <string.h>

#include <vector>

#include "core/memory.h"
#include "core/procapi.h"
#include "core/stnz.h"
#include "core/stnzoption.h"
#include "database.h"
#include "medbatchdevice.h"
#include "medbatchstep.h"
#include "medmgr.h"
#include "medqueue.h"
#include "mixedmedia.h"
#include "messages/msgtypes.h"

namespace {

using namespace medstep;

constexpr int32_t kDeviceInterface = 25;
// Three fields of a bay's flag word, each handed to MedBatchSetBayFlag as a mask with a value. A
// value must lie inside its own mask: 1 in 0x000F, 0x10 and 0x20 in 0x00F0, 0x1000 in 0xF000. A
// bay found holding media thus gets 0x10 and 1, together 0x11, and 0x1011 when an unload is to
// come first.
constexpr int32_t kContentMask = 0x000F, kLoadMask = 0x00F0, kUnloadMask = 0xF000;
constexpr int32_t kHoldsMedia = 1, kLoaded = 0x10, kUnloaded = 0x20, kUnloadFirst = 0x1000;
// Compared with <=, so version 5 is still refused and 6 is the first one accepted.
constexpr int32_t kOldestNdmpRefused = 5;

// The climb starts at the node itself, so a bay passed in comes back unchanged. Null means that
// neither the node nor any parent is a bay, and callers have to test for it.
TreeNodeO* bayOf(TreeNodeO* node) {
    TreeNodeO* bay = nullptr;
    for (TreeNodeO* at = node; at != nullptr; at = at->parent)
        if (itemOf(at) != nullptr && itemOf(at)->lKindBit == MEDMGR_KIND_BAY)
            return at;
    return bay;
}

// Returns the nearest changer at or above the node. The kind is tested against a mask here, so
// several changer kinds match, while a bay is recognised by one exact kind bit.
TreeNodeO* changerOf(TreeNodeO* node) {
    for (TreeNodeO* at = node; at != nullptr; at = at->parent)
        if (itemOf(at) != nullptr && (itemOf(at)->lKindBit & MEDMGR_MASK_CHANGERS) != 0)
            return at;
    return nullptr;
}

bool inAcsls(TreeNodeO* node) {
    TreeNodeO* changer = changerOf(node);
    return changer != nullptr && itemOf(changer)->head.value == MEDMGR_CLASS_ACSLS;
}

// The new reference is taken before the old one is given up. If the variable already holds this
// same object, releasing first could free it before it is stored again. A null object simply
// empties the variable.
void adopt(void** variable, void* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    ObjRelease(variable);
    *variable = object;
}

/* setScsiOption - the "Scsi Tape" stanza NAME with the boolean "value", replacing any
 * stanza of that name */
void setScsiOption(DevMgrDevFdO* devFd, const char* name, int32_t value) {
    if (devFd->oOptions == nullptr)
        devFd->oOptions = ListNewFromPool(0, MemGetDefaultPoolId());
    // The successor is read before the stanza is looked at, because removing n ends its use as a
    // link. The walk goes on after a match, so every stanza with this title goes, whatever its
    // letter case, and repeated start-ups of one drive do not pile up copies.
    for (ListNodeO* n = devFd->oOptions->first; n != nullptr;) {
        ListNodeO* next = n->next;
        StnzT* stanza = ObjGetStanza(n->item);
        if (stanza != nullptr && stanza->title != nullptr && strcasecmp(stanza->title, name) == 0)
            ListRemoveItem(n);
        n = next;
    }
    StnzT* stanza = nullptr;
    StnzKeyT* key = nullptr;
    if (StnzCreate(&stanza, "Scsi Tape", name, 1) != 1)
        return;
    if (StnzCreateKeyFromBoolean(&key, "value", value) == 1)
        StnzAddKeyToStanza(&stanza, &key);
    ObjStanzaO* object = ObjStanzaNew(stanza);
    ListPushLastItemInternal(devFd->oOptions, reinterpret_cast<void**>(&object));
}

// State shared between the walk over a bay's drives and the walk over their media during one media
// check. "drive" is the drive being checked, whose status the walk leaves alone; "media" gathers
// the nodes to remove afterwards; mixedType stays -1 until a media node supplies its own, and the
// last node met wins.
struct CheckContext {
    int32_t mixedType = -1;
    TreeNodeO* drive = nullptr;
    std::vector<TreeNodeO*> media;
};

/* The media check's answer by its status; each gives the step result. */
int32_t driveEmpty(MedBatchO* batch, TreeNodeO* drive, TreeNodeO* bay, bool logging) {
    if (logging)
        record(batch, 100182, kInformation, true, text("%sDevice '%s' is empty"), prefixOf(drive),
               nameOf(drive));
    MedBatchSetBayFlag(bay, kLoadMask, kUnloaded);
    // A forced online bay with nothing in it has nothing to unload, so the forced state ends here.
    // Any other bay status is left for the later status steps to change.
    if (itemOf(bay)->lStatus == MEDMGR_STATUS_FORCED_ONLINE) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Bay was forced online with no media, setting available");
        itemOf(bay)->lStatus = MEDMGR_STATUS_AVAILABLE;
    }
    return MEDMGR_BATCH_NEXT;
}

// Records found media in the tree. The caller has already removed the bay's former media nodes, so
// the node made here replaces them, and "mixed" carries over the type they had or the bay's
// default.
int32_t driveHoldsMedia(MedBatchO* batch, TreeNodeO* drive, TreeNodeO* bay, void* result, int32_t mixed,
                        bool logging) {
    MedMgrItemO* b = itemOf(bay);
    // The library may still list this barcode as a pending volume or hold it under a slot. That
    // entry is dropped before the node under the drive is made, so the volume does not show up in
    // two places.
    if (inAcsls(drive) && b->pszBarcode != nullptr)
        MedBatchAcslsDropVolume(changerOf(drive), b->pszBarcode);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Drive item %s", nameOf(drive));
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Home %ld status %d barcode %s", long(b->lHome),
                  int(b->lBarcodeState), b->pszBarcode != nullptr ? b->pszBarcode : "");
    if (logging)
        record(batch, 100183, kInformation, false, text("Device '%s' has media"),
               MedUtilNodeDisplayName(drive));
    int32_t mediaClass = 0;
    // The media kind named in the device's reply wins when the reply has the right type and names
    // a known kind. Otherwise the kind is derived from the drive.
    if (ObjCheckType(result, DEVMGR_CHECK_MEDIA_RESULT_MAGIC) &&
        static_cast<DevMgrCheckMediaResultO*>(result)->mediaKind != MEDMGR_CLASS_UNKNOWN_MEDIA)
        mediaClass = static_cast<DevMgrCheckMediaResultO*>(result)->mediaKind;
    else
        mediaClass = driveMediaClass(drive);
    TreeNodeO* made = nullptr;
    MedDevTreeMediaNodeCreate(&made, drive, mediaClass, mixed, b->lHome, 1, nullptr, 0);
    MedMgrRequestRoutineScan("Unknown media", MEDMGR_SCAN_IMMEDIATE);
    // It is enough that either the bay or the drive was forced online. The bay then moves to
    // FORCED_UNLOAD, a state that MedBatchDoDriverOnline later leaves in place, so the request to
    // unload survives the rest of the batch. In the other branch the unload field is cleared,
    // which removes a request left by an earlier check.
    if (b->lStatus == MEDMGR_STATUS_FORCED_ONLINE || itemOf(drive)->lStatus == MEDMGR_STATUS_FORCED_ONLINE) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Bay was forced online with media, setting to force an unload");
        MedBatchSetBayFlag(bay, kUnloadMask, kUnloadFirst);
        b->lStatus = MEDMGR_STATUS_FORCED_UNLOAD;
    } else {
        MedBatchSetBayFlag(bay, kUnloadMask, 0);
    }
    MedBatchSetBayFlag(bay, kLoadMask, kLoaded);
    MedBatchSetBayFlag(bay, kContentMask, kHoldsMedia);
    return MEDMGR_BATCH_NEXT;
}

// Differs from ordinary media in three ways: the node takes over the bay's barcode and barcode
// state, no request scan is asked for, and a forced online status is not turned into an unload.
// The content field of the bay flags is not written either.
int32_t driveHoldsCleaning(MedBatchO* batch, TreeNodeO* drive, TreeNodeO* bay, int32_t mixed, bool logging) {
    MedMgrItemO* b = itemOf(bay);
    if (logging)
        record(batch, 100184, kInformation, false, text("Device '%s' contains cleaning media"),
               MedUtilNodeDisplayName(drive));
    TreeNodeO* made = nullptr;
    MedDevTreeMediaCleanNodeCreate(&made, drive, driveMediaClass(drive), mixed, b->lHome, b->lBarcodeState,
                                   b->pszBarcode);
    MedBatchSetBayFlag(bay, kUnloadMask, 0);
    MedBatchSetBayFlag(bay, kLoadMask, kLoaded);
    return MEDMGR_BATCH_NEXT;
}

} // namespace

extern "C" {

/* ---- Builders ---- */

int32_t MedBatchAddDriverStartup(MedBatchO* batch, TreeNodeO* node, void* logFlag) {
    // Slot 1 carries the node and slot 2 the log flag, the layout the step routines read back with
    // node(argument, 1) and logFlag(argument, 2). The second routine handles the reply, since the
    // first one ends in MEDMGR_BATCH_WAIT.
    addStep(batch, MedBatchDoDriverStartup, MedBatchDoRtDriverStartup, "Starting Device", 1225,
            {node, logFlag});
    return 0;
}

int32_t MedBatchAddDriverConfirmation(MedBatchO* batch, TreeNodeO* node, void* logFlag) {
    // Belongs after the start-up step of the same device: it waits on the process address which
    // that step's reply handler stores in the item.
    addStep(batch, MedBatchDoDriverConfirmation, MedBatchDoRtDriverConfirmation, "Confirming Device Started",
            1226, {node, logFlag});
    return 0;
}

int32_t MedBatchAddMediaCheck(MedBatchO* batch, TreeNodeO* drive, void* logFlag) {
    addStep(batch, MedBatchDoMediaCheck, MedBatchDoRtMediaCheck, "Checking Media", 1228, {drive, logFlag});
    return 0;
}

int32_t MedBatchAddDriverOnline(MedBatchO* batch, TreeNodeO* node, void* logFlag) {
    // No reply routine is given, because this step finishes at once and never returns
    // MEDMGR_BATCH_WAIT. The same holds for the offline, available and delete steps.
    addStep(batch, MedBatchDoDriverOnline, nullptr, "Setting Device Online", 1229, {node, logFlag});
    return 0;
}

int32_t MedBatchAddDriverOffline(MedBatchO* batch, TreeNodeO* node, void* logFlag) {
    addStep(batch, MedBatchDoDriverOffline, nullptr, "Setting Device Offline", 1230, {node, logFlag});
    return 0;
}

int32_t MedBatchAddDriverAvailable(MedBatchO* batch, TreeNodeO* node, void* logFlag) {
    addStep(batch, MedBatchDoDriverAvailable, nullptr, "Setting Device Available", 1232, {node, logFlag});
    return 0;
}

int32_t MedBatchAddDeleteRequest(MedBatchO* batch, MedMgrRequestO* request) {
    addStep(batch, MedBatchDoDeleteRequest, nullptr, "Removing Request from Queue", 1231, {request});
    return 0;
}

/* ---- Walkers ---- */

int32_t MedBatchSetNdmpDriveAddress(void* master, TreeNodeO* drive) {
    // The context is the master's item, not its tree node. Each NDMP drive gets its own reference
    // to the master's address, so messages for the drive go to the process that serves the master.
    MedMgrItemO* item = itemOf(drive);
    if (item != nullptr && master != nullptr)
        adopt(&item->oAddress, static_cast<MedMgrItemO*>(master)->oAddress);
    return 1;
}

int32_t MedBatchSetNdmpDriveVersion(void* master, TreeNodeO* drive) {
    MedMgrItemO* item = itemOf(drive);
    if (item != nullptr && master != nullptr)
        item->lVersion = static_cast<MedMgrItemO*>(master)->lVersion;
    return 1;
}

int32_t MedBatchDriveSetAvailable(void*, TreeNodeO* drive) {
    if (itemOf(drive) != nullptr)
        itemOf(drive)->lStatus = MEDMGR_STATUS_AVAILABLE;
    return 1;
}

// Run for each drive of the bay when a media check is answered. Other drives that were ONLINE fall
// back to AVAILABLE, while the checked drive and drives in any other state keep their status.
// Media is gathered from all of them, the checked drive included, as the answer replaces what the
// tree held for the bay.
int32_t MedBatchResetBayDrive(void* context, TreeNodeO* drive) {
    auto* check = static_cast<CheckContext*>(context);
    MedMgrItemO* item = itemOf(drive);
    if (item == nullptr)
        return 1;
    if (drive != check->drive && item->lStatus == MEDMGR_STATUS_ONLINE)
        item->lStatus = MEDMGR_STATUS_AVAILABLE;
    MedDevTreeWalkMedia(drive, MedBatchDropDriveMedia, context, MEDMGR_KIND_MEDIA);
    return 1;
}

/* The media nodes are removed once the walk is over, never under it. */
int32_t MedBatchDropDriveMedia(void* context, TreeNodeO* media) {
    auto* check = static_cast<CheckContext*>(context);
    MedMgrItemO* item = itemOf(media);
    // Only nodes of the exact media kind are gathered. Their mixed type is saved now because the
    // node will be gone by the time its replacement is created.
    if (item != nullptr && item->lKindBit == MEDMGR_KIND_MEDIA) {
        check->mixedType = item->lMixedType;
        check->media.push_back(media);
    }
    return 1;
}

int32_t MedBatchPendingVolumeMatches(const char* barcode, void* pending) {
    if (barcode == nullptr || !ObjCheckType(pending, MEDMGR_ALLOCATED_MEDIA_MAGIC))
        return 0;
    auto* volume = static_cast<MedMgrAllocatedMediaO*>(pending);
    // The comparison is bounded by the size of the field, so a barcode that fills it without a
    // terminating zero is not read past its end. Barcodes that agree over the whole field count as
    // equal.
    return strncmp(volume->Barcode, barcode, sizeof volume->Barcode) == 0 ? 1 : 0;
}

// Forgets where the library last placed a volume, looking first at the pending list and then in
// the tree. At most one place is cleared: a hit in the pending list ends the search, and the
// return right after the removal keeps the loop from using the unlinked node.
void MedBatchAcslsDropVolume(TreeNodeO* library, const char* barcode) {
    MedMgrItemO* item = itemOf(library);
    if (item == nullptr || barcode == nullptr)
        return;
    for (ListNodeO* n = item->oPendingVolumes != nullptr ? item->oPendingVolumes->first : nullptr;
         n != nullptr; n = n->next)
        if (MedBatchPendingVolumeMatches(barcode, n->item)) {
            ListRemoveItem(n);
            return;
        }
    TreeNodeO* media = nullptr;
    if (MedUtilFindMediaNodeByVolumeId(&media, library, barcode) != 1 || media == nullptr)
        return;
    // The holder is read while the media node still exists. Media lying in a slot goes together
    // with its storage node; under any other holder only the media node is removed and the holder
    // stays.
    TreeNodeO* holder = media->parent;
    MedMgrItemO* held = itemOf(holder);
    if (held != nullptr && (held->lKindBit & MEDMGR_MASK_SLOTS) != 0)
        MedDevTreeRemoveStorageNode(&holder);
    else
        MedDevTreeRemoveMediaNode(&media);
}

/* ---- Driver start-up ---- */

int32_t MedBatchDoDriverStartup(MedBatchO* batch, void* argument) {
    TreeNodeO* device = node(argument, 1);
    bool logging = logFlag(argument, 2);
    if (!present(batch, device, 100604, "Lost drive node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    MedMgrItemO* item = itemOf(device);
    DevMgrDevFdO* devFd = devFdOf(device);
    if (devFd == nullptr) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Failed to launch device handler");
        return MEDMGR_BATCH_ABORT;
    }
    ProcAddressO* address = nullptr;
    ProcCreateAddress(&address, devFd->pszMachine, devFd->pszService, kDeviceInterface);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Starting dev handler '%s' on '%s'",
                  devFd->pszService != nullptr ? devFd->pszService : "",
                  devFd->pszMachine != nullptr ? devFd->pszMachine : "");
    if (logging)
        LogMessageWithContext(100175, kBackground, &batch->SessionId, devFd->oOptions,
                              text("%sStarting up device %s"), prefixOf(device), nameOf(device));
    // What the new process receives depends on the kind: an NDMP master gets no task object, a
    // drive gets its device record with two SCSI options refreshed from the current configuration,
    // and other kinds get the record as it stands. The options must be set before the send to take
    // effect for this start.
    void* task = devFd;
    if (item->lKindBit == MEDMGR_KIND_NDMP_MASTER) {
        task = nullptr;
    } else if (item->lKindBit == MEDMGR_KIND_DRIVE) {
        setScsiOption(devFd, "Do not issue Prevent/Allow commands", gtMedMgrConfig.noPreventAllow);
        setScsiOption(devFd, "Check Serial Number", gtMedMgrConfig.checkSerialNumbers);
    }
    // An address that could not be created counts as a failed send. The batch id travels with the
    // task and ties it to this batch. The address is released on both outcomes, before the result
    // is tested.
    int32_t sent =
        address != nullptr && ProcGiveServiceATask(address, nullptr, nullptr, 0, task, batch->Id) == 1;
    ObjRelease(&address);
    if (!sent) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Failed to launch device handler");
        return MEDMGR_BATCH_ABORT;
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Sent GIVE_SERVICE_A_TASK ok");
    // The batch rests here until the process manager answers; MedBatchDoRtDriverStartup then
    // decides whether it goes on.
    return MEDMGR_BATCH_WAIT;
}

int32_t MedBatchDoRtDriverStartup(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    TreeNodeO* device = node(argument, 1);
    bool logging = logFlag(argument, 2);
    if (reply == nullptr || !ObjCheckType(reply->body, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC))
        return MEDMGR_BATCH_ABORT;
    auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(reply->body);
    // The node may have left the tree while the batch was waiting, so it is checked again before
    // its item is read or changed.
    bool here = device != nullptr && itemOf(device) != nullptr && MedBatchNodeInTree(device);
    if (answer->success && here && itemOf(device)->lStatus == MEDMGR_STATUS_UNMAPPED) {
        /* unmapped while its handler started: the unmap had no address to stop it at */
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Device %s was unmapped while starting, stopping its handler",
                      nameOf(device));
        // The address comes from the reply, as the item has not yet been given one for this
        // process.
        if (ObjCheckType(answer->started, MSG_ADDRESS_MAGIC))
            MsgSendObject(answer->started, PMGR_KILL_YOURSELF_MSG, nullptr);
        return MEDMGR_BATCH_ABORT;
    }
    if (answer->success && here) {
        MedMgrItemO* item = itemOf(device);
        // From here on the item knows its process: the confirmation step waits for this address.
        // For an NDMP master it is then passed on to the drives below.
        adopt(&item->oAddress, answer->started);
        record(batch, 100176, kBackground, false, text("%sStarting up device %s succeeded"), prefixOf(device),
               nameOf(device));
        item->bCleanRequested = 0;
        if (item->lKindBit == MEDMGR_KIND_NDMP_MASTER)
            MedDevTreeWalkDrives(device, MedBatchSetNdmpDriveAddress, item, MEDMGR_KIND_NDMP_DRIVE);
        return MEDMGR_BATCH_NEXT;
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch Ret Failed to start driver [%d]", int(answer->errorCode));
    if (here) {
        if (logging)
            record(batch, 100177, kError, true, text("%sStarting up device %s failed"), prefixOf(device),
                   nameOf(device));
        // Set on a failed start and cleared on a successful one, so the flag reflects the last
        // answered attempt. It is left alone when the reply is of the wrong type or the device was
        // unmapped.
        itemOf(device)->bCleanRequested = 1;
    }
    return MEDMGR_BATCH_ABORT;
}

/* ---- Driver confirmation ---- */

int32_t MedBatchDoDriverConfirmation(MedBatchO* batch, void* argument) {
    /* Only the process the start-up step was told of may confirm. */
    MsgAddressO* started = managerOf(node(argument, 1));
    // The address the batch waited for until now is dropped first, then replaced by the device's
    // own with a reference held by the batch.
    ObjRelease(&batch->RequestAddress);
    if (started != nullptr) {
        ObjIncRefCount(started);
        batch->RequestAddress = started;
    }
    return MEDMGR_BATCH_WAIT;
}

int32_t MedBatchDoRtDriverConfirmation(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    TreeNodeO* device = node(argument, 1);
    bool logging = logFlag(argument, 2);
    if (!present(batch, device, 100605, "Lost device node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    MedMgrItemO* item = itemOf(device);
    void* result = nullptr;
    int32_t status = MedBatchGetReturn(&result, reply, DEVMGR_HAVE_TASK_MSG);
    int32_t outcome = MEDMGR_BATCH_ABORT;
    if (status == 0) {
        // On success the reply carries the version as an integer object; anything else counts as
        // 0. For an NDMP master 0 is below the limit and aborts the batch, while other kinds are
        // accepted at any version.
        item->lVersion = ObjCheckType(result, OBJ_INTEGER_MAGIC) ? ObjGetInteger(result) : 0;
        if (item->lKindBit == MEDMGR_KIND_NDMP_MASTER && item->lVersion <= kOldestNdmpRefused) {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Ndmp Device Manager is too old (%ld)",
                          long(item->lVersion));
            if (logging)
                record(batch, 100606, kError, false, text("%sNDMP Drive Manager on '%s' needs to be updated"),
                       prefixOf(device), nameOf(device));
        } else {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Driver Started Confirmation Success");
            if (logging)
                record(batch, 100178, kBackground, false, text("%sDevice %s acknowledged startup"),
                       prefixOf(device), nameOf(device));
            // The drives take over the version only once the master has been accepted, so a
            // refused master leaves theirs unchanged.
            if (item->lKindBit == MEDMGR_KIND_NDMP_MASTER)
                MedDevTreeWalkDrives(device, MedBatchSetNdmpDriveVersion, item, MEDMGR_KIND_NDMP_DRIVE);
            outcome = MEDMGR_BATCH_NEXT;
        }
    } else {
        if (logging)
            record(batch, 100179, kError, true, text("%sDevice %s failed to startup"), prefixOf(device),
                   nameOf(device));
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Driver Confirmation Failed");
    }
    ObjRelease(&result);
    return outcome;
}

/* ---- Media check ---- */

int32_t MedBatchDoMediaCheck(MedBatchO* batch, void* argument) {
    TreeNodeO* drive = node(argument, 1);
    bool logging = logFlag(argument, 2);
    if (!present(batch, drive, 100607, "Lost drive node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    if (logging)
        record(batch, 100180, kBackground, false, text("%sDevice '%s' check media"), prefixOf(drive),
               nameOf(drive));
    // NDMP drives share their master's address, so the message carries the drive's own device
    // record. For other drives the body is null.
    void* body = itemOf(drive)->lKindBit == MEDMGR_KIND_NDMP_DRIVE ? devFdOf(drive) : nullptr;
    if (!send(batch, drive, DEVMGR_CHECK_MEDIA_MSG, body)) {
        if (logging)
            record(batch, 100181, kError, false, text("%sDevice '%s' check media failed, device unavailable"),
                   prefixOf(drive), nameOf(drive));
        // Without a delivered message no answer can come, so the step aborts instead of waiting
        // and the drive is put offline.
        MedBatchSetDeviceOffline(drive, 1, batch->Id);
        return MEDMGR_BATCH_ABORT;
    }
    // Shown while the answer is outstanding; MedBatchDoRtMediaCheck clears it before it evaluates
    // the result.
    setText(drive, "Checking", 1227);
    return MEDMGR_BATCH_WAIT;
}

int32_t MedBatchDoRtMediaCheck(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    TreeNodeO* drive = node(argument, 1);
    bool logging = logFlag(argument, 2);
    if (!present(batch, drive, 100608, "Lost drive node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    void* result = nullptr;
    int32_t status = MedBatchGetReturn(&result, reply, DEVMGR_CHECK_MEDIA_RETURN_MSG);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Received media check value %d", int(status));
    setText(drive, nullptr, 0);
    TreeNodeO* bay = bayOf(drive);
    int32_t outcome = MEDMGR_BATCH_ABORT;
    if (bay == nullptr) {
        record(batch, 100185, kError, false, "%s", text("Lost device bay in internal tree"));
        MedUtilDeviceTreeChanged();
    } else {
        CheckContext check;
        // The order matters: the walk resets the sibling drives and gathers media, the nodes are
        // removed after it, and only then does the status decide what is created anew. This
        // happens for every status, so after a failed check the bay holds none of the gathered
        // media either.
        check.drive = drive;
        MedDevTreeWalkDrives(bay, MedBatchResetBayDrive, &check, MEDMGR_MASK_DRIVES);
        for (TreeNodeO* media : check.media)
            MedDevTreeRemoveMediaNode(&media);
        // Only the count is used, because the gathered pointers refer to removed nodes by now.
        // With no former media to inherit a mixed type from, the bay's default is asked for.
        if (check.media.empty())
            MedMgrMixedMediaDefaultTypeForBay(&check.mixedType, bay);
        switch (status) {
        case DEV_NO_MEDIA:
            outcome = driveEmpty(batch, drive, bay, logging);
            break;
        case DEV_MEDIA_PRESENT:
            outcome = driveHoldsMedia(batch, drive, bay, result, check.mixedType, logging);
            break;
        case DEV_CLEANING_MEDIA:
            outcome = driveHoldsCleaning(batch, drive, bay, check.mixedType, logging);
            break;
        // Any other status, including a failed check, takes the drive offline. The outcome keeps
        // its initial MEDMGR_BATCH_ABORT, so later steps do not rely on media that was never
        // confirmed.
        default:
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Somethings gone wrong");
            MedBatchSetDeviceOffline(drive, 1, batch->Id);
            if (logging)
                record(batch, 100124, kError, true, text("%sDevice '%s' OFFLINE"), prefixOf(drive),
                       nameOf(drive));
            break;
        }
        MedUtilDeviceTreeChanged();
    }
    ObjRelease(&result);
    return outcome;
}

/* ---- Status steps ---- */

int32_t MedBatchDoDriverOnline(MedBatchO* batch, void* argument) {
    TreeNodeO* device = node(argument, 1);
    if (device == nullptr || itemOf(device) == nullptr || !MedBatchNodeInTree(device)) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Device Node in Device Tree");
        // A lost device does not abort a status step; the batch moves on, so the steps after it
        // still get their turn.
        return MEDMGR_BATCH_NEXT;
    }
    TreeNodeO* bay = bayOf(device);
    if (bay != nullptr) {
        // FORCED_UNLOAD is what the media check sets on a forced online bay that holds media.
        // Overwriting it would lose the pending unload, so such a bay keeps it while the drive
        // itself goes ONLINE.
        if (itemOf(bay)->lStatus != MEDMGR_STATUS_FORCED_UNLOAD)
            itemOf(bay)->lStatus = MEDMGR_STATUS_ONLINE;
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Set all ONLINE drives in bay %s available", nameOf(bay));
        MedBatchMakeBayAvailable(device);
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Set drive %s ONLINE", nameOf(device));
    // Written after MedBatchMakeBayAvailable, which according to the trace sets the bay's ONLINE
    // drives to available; set earlier, this drive's status could be undone again. A drive forced
    // offline stays so.
    if (itemOf(device)->lStatus != MEDMGR_STATUS_FORCED_OFFLINE)
        itemOf(device)->lStatus = MEDMGR_STATUS_ONLINE;
    if (logFlag(argument, 2))
        record(batch, 100186, kInformation, false, text("%sDevice '%s' ONLINE"), prefixOf(device),
               nameOf(device));
    MedUtilDeviceTreeChanged();
    return MEDMGR_BATCH_NEXT;
}

int32_t MedBatchDoDriverOffline(MedBatchO* batch, void* argument) {
    TreeNodeO* device = node(argument, 1);
    if (device == nullptr || itemOf(device) == nullptr || !MedBatchNodeInTree(device)) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Device node from Device Tree");
        return MEDMGR_BATCH_NEXT;
    }
    MedBatchSetDeviceOffline(device, 0, batch->Id);
    if (logFlag(argument, 2))
        record(batch, 100124, kInformation, false, text("%sDevice '%s' OFFLINE"), prefixOf(device),
               nameOf(device));
    return MEDMGR_BATCH_NEXT;
}

int32_t MedBatchDoDriverAvailable(MedBatchO* batch, void* argument) {
    TreeNodeO* device = node(argument, 1);
    if (device == nullptr || itemOf(device) == nullptr || !MedBatchNodeInTree(device)) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Device Node from Device Tree");
        return MEDMGR_BATCH_NEXT;
    }
    MedMgrItemO* item = itemOf(device);
    item->lStatus = MEDMGR_STATUS_AVAILABLE;
    // An NDMP master speaks for its drives, so they become available along with it.
    if (item->lKindBit == MEDMGR_KIND_NDMP_MASTER)
        MedDevTreeWalkDrives(device, MedBatchDriveSetAvailable, nullptr, MEDMGR_KIND_NDMP_DRIVE);
    TreeNodeO* bay = bayOf(device);
    // The bay follows its device only inside an ACSLS library, and a bay that is ONLINE keeps that
    // status.
    if (inAcsls(device) && bay != nullptr) {
        if (itemOf(bay)->lStatus != MEDMGR_STATUS_ONLINE)
            itemOf(bay)->lStatus = MEDMGR_STATUS_AVAILABLE;
        MedUtilDeviceTreeChanged();
    }
    if (logFlag(argument, 2))
        record(batch, 100187, kInformation, false, text("%sDevice '%s' Available"), prefixOf(device),
               nameOf(device));
    // Asks for an immediate scan of the requests, as one that is waiting may be able to use this
    // device now.
    MedMgrRequestRoutineScan("Driver Available", MEDMGR_SCAN_IMMEDIATE);
    return MEDMGR_BATCH_NEXT;
}

int32_t MedBatchDoDeleteRequest(MedBatchO* batch, void* argument) {
    auto* request = static_cast<MedMgrRequestO*>(slot(argument, 1, MEDMGR_REQUEST_MAGIC));
    // A slot without a request leaves nothing to remove and counts as done.
    if (request == nullptr)
        return MEDMGR_BATCH_NEXT;
    /* In progress: its deletion sends no failure answer to the job manager. */
    request->status = 2;
    ++glMedMgrRequestCookie;
    MedMgrDeleteRequest(request, batch->Id, 0);
    return MEDMGR_BATCH_NEXT;
}

} /* extern "C" */
