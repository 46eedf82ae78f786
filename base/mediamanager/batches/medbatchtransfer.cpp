/*
 * medbatchtransfer - the two steps that end the road of a backup or restore stream: the drive's
 * device manager is told which plug-in will connect (2578), the job manager which device
 * manager to connect to (6202); then the step waits while the data flows, recording and
 * confirming each segment (2589 -> 6205) and, at the end of the transfer (2556), updating the
 * Media record and statistics and keeping the bay for the session (-3 soft, -8 hard).
 */
#include <string.h>

#include <string>

#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timer.h"
#include "backuprecords.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "jobs/jobrecord.h"
#include "medbatchcomposite.h"
#include "medbatchdrive.h"
#include "medbatchheader.h"
#include "medbatchstep.h"
#include "medmgr.h"
#include "medqueue.h"
#include "medstats.h"
#include "medutil.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

using namespace medstep;

namespace {

// Level of the records that tell a job's progress, between kInformation (32) and kWarning (80).
// The failed hand-over to the job manager, 100169, is logged at this level too.
constexpr int32_t kJobMessage = 48;

// The pointer starts as null and callers test for null, so a creation that leaves it untouched
// reads as "no object". Whoever calls owns the reference and must release it or hand it on. The
// magic and the format must belong to T, because the size is taken from T alone.
template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

MedMgrRequestO* entryIn(void* argument, int32_t number) {
    return static_cast<MedMgrRequestO*>(slot(argument, number, MEDMGR_REQUEST_MAGIC));
}

// The details of a request are a generic object whose kind depends on the request; queueScan, for
// one, queues a MedMgrScanRequestO. The magic is checked before the cast, and null means "no media
// request here", which callers must allow for.
MedMgrMediaRequestO* detailsOf(MedMgrRequestO* entry) {
    return entry != nullptr && ObjCheckType(entry->details, MEDMGR_MEDIA_REQUEST_MAGIC)
               ? static_cast<MedMgrMediaRequestO*>(entry->details)
               : nullptr;
}

// Gives -1 when the entry has no media details. MedBatchTransferComplete and the other tests for a
// backup then follow the road of everything that is not MEDMGR_RQ_BACKUP.
int32_t requestType(MedMgrRequestO* entry) {
    MedMgrMediaRequestO* details = detailsOf(entry);
    return details != nullptr ? details->requestType : -1;
}

// Null is an ordinary answer for a drive that stands in no bay. Since itemOf(nullptr) is null as
// well, callers may pass the result straight to itemOf, but must test the item before they use it.
TreeNodeO* bayOf(TreeNodeO* node) {
    TreeNodeO* bay = nullptr;
    return node != nullptr && MedDevTreeParentNode(&bay, node, MEDMGR_KIND_BAY) == 1 ? bay : nullptr;
}

/* dataMedia - the data media node the drive holds, or null */
TreeNodeO* dataMedia(TreeNodeO* drive) {
    TreeNodeO* media = nullptr;
    return MedDevTreeMediaNode(&media, drive, MEDMGR_KIND_MEDIA) == 1 ? media : nullptr;
}

// Gives back the reference to the drive item that MedBatchDoRtAssignPluginToDevice stores in the
// entry once the device has accepted the transfer.
void releaseDrive(MedMgrRequestO* entry) {
    if (entry != nullptr)
        ObjRelease(&entry->drive);
}

// Used once the device manager has been given a transfer that will not go on. The result of the
// send is ignored, because the callers are already ending the work and have no other road to take.
void abortAtDevice(MedBatchO* batch, TreeNodeO* drive) {
    send(batch, drive, DEVMGR_ABORT_DATA_TRANSFER_MSG, nullptr);
}

/* queueScan - the media is taken out of use (scan lock) and a scan of it is queued */
void queueScan(TreeNodeO* media) {
    // The media node must have an item, which is dereferenced at the end without a test. When the
    // scan object cannot be made, the function leaves before the lock is set, so no media gets the
    // scan lock without a scan request having been handed to the queue.
    auto* scan = make<MedMgrScanRequestO>(MEDMGR_SCAN_REQUEST_MAGIC, MEDMGR_SCAN_REQUEST_FORMAT);
    if (scan == nullptr)
        return;
    // The scan request holds its own reference to the node, so it can keep the node while it waits
    // in the queue, whatever becomes of the batch that asked for the scan.
    ObjIncRefCount(media);
    scan->media = media;
    void* details = scan;
    MedMgrAddRequest(nullptr, MEDMGR_RQ_SCAN, &details, 1);
    ObjRelease(&details);
    itemOf(media)->lLock = MEDMGR_BATCH_SCAN_LOCK;
}

// Attaches the network addresses of the plug-in's machine to the transfer, so it must run before
// the transfer is sent. Without a plug-in address the info goes along with no nets and a count of
// 0; when the info object cannot be made, the transfer is sent without it.
void addClientInfo(DevMgrDataTransferO* transfer) {
    auto* info = make<DevMgrClientInfoO>(DEVMGR_CLIENT_INFO_MAGIC, DEVMGR_CLIENT_INFO_FORMAT);
    if (info == nullptr)
        return;
    if (transfer->plugin != nullptr)
        MsgNets(&info->nets, transfer->plugin);
    int32_t count = 0;
    if (info->nets != nullptr)
        ListGetItemCount(info->nets, &count);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Found %ld addresses for %s", long(count),
                  transfer->plugin != nullptr ? MsgGetMachineName(transfer->plugin) : "");
    // The object is put in the transfer's extension list and the local reference is dropped, so
    // from here on the transfer answers for its lifetime.
    ListSetExtensionItem(&transfer->clientInfo, info);
    ObjRelease(&info);
}

/* deviceMachine - the machine named in the drive's device description */
std::string deviceMachine(TreeNodeO* drive) {
    DevMgrDevFdO* devFd = devFdOf(drive);
    return devFd != nullptr && devFd->pszMachine != nullptr ? devFd->pszMachine : "";
}

// Notes on the request that this machine could not reach the client. The list is made on first
// use, and anything in the field that is not a list is released and replaced. The names stay with
// the entry, not with the batch, so they outlast this attempt.
void barMachine(MedMgrRequestO* entry, const std::string& machine) {
    if (!ObjCheckType(entry->barred, LIST_MAGIC)) {
        ObjRelease(&entry->barred);
        entry->barred = ListNewFromPool(0, MemGetDefaultPoolId());
    }
    ObjStringO* name = ObjStringNew(machine.c_str());
    if (name != nullptr)
        ListPushLastItemInternal(static_cast<ListO*>(entry->barred), reinterpret_cast<void**>(&name));
}

// Ratio in thousandths, where 1000 means no gain: 3000 bytes that took 2000 on the medium give
// 1500. An empty segment counts as 1000. Data that took no room gives the ceiling of 1000000, and
// larger ratios are cut to it before the cast, so that the value fits an int32_t.
int32_t compressionOf(int64_t length, int64_t onMedia) {
    if (length <= 0)
        return 1000;
    if (onMedia <= 0)
        return 1000000;
    double ratio = double(length) * 1000.0 / double(onMedia) + 0.5;
    return ratio > 1000000.0 ? 1000000 : int32_t(ratio);
}

/* keepBayForSession - the bay outlives the batch for the session: -3 with its alarm, or -8 */
void keepBayForSession(MedBatchO* batch, TreeNodeO* bayNode, MedMgrRequestO* entry, int32_t lock) {
    // The caller must pass a bay node that has an item. lSavedLock is left as it is, because
    // MedBatchDoAssignDeviceToPlugin takes the batch lock back from it when the same session uses
    // a softly locked bay again.
    MedMgrItemO* bay = itemOf(bayNode);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Bay batch lock %ld (%ld)", long(bay->lLock),
                  long(bay->lSavedLock));
    bay->lLock = lock;
    UniqueInvalidate(&bay->uLockSession);
    bay->uSession = batch->SessionId;
    // The bay keeps the address of the job manager that holds the session, with a reference of its
    // own. The former address is released first, so that locking the bay again does not leak it.
    ObjRelease(&bay->oAddress);
    if (entry != nullptr && entry->requester != nullptr) {
        ObjIncRefCount(entry->requester);
        bay->oAddress = entry->requester;
    }
    // Only the soft lock runs out by itself. It lasts sessionReleaseTimeout seconds, or 30 when
    // that setting is zero or negative; the hard lock gets no alarm and stays until other code
    // lifts it.
    if (lock == MEDMGR_BATCH_SOFT_SESSION_LOCK) {
        TimeOffsetO* offset = nullptr;
        int32_t seconds =
            gtMedMgrConfig.sessionReleaseTimeout > 0 ? gtMedMgrConfig.sessionReleaseTimeout : 30;
        TimeCreateOffset(&offset, seconds, 0);
        // A result of 1 means that an alarm for this bay was still pending and has been taken
        // back, so the reference it held is released here. Without this step an old alarm could
        // end the new lock too early.
        if (TimrResetAlarm(MedBatchSoftLockExpired, bayNode) == 1) {
            void* held = bayNode;
            ObjRelease(&held);
        }
        ObjIncRefCount(bayNode); /* the alarm's reference */
        if (TimrSetAlarmRelative(MedBatchSoftLockExpired, bayNode, offset) != 1) {
            void* held = bayNode;
            ObjRelease(&held);
        }
        ObjRelease(&offset);
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Bay batch lock now %ld (%ld)", long(bay->lLock),
                  long(bay->lSavedLock));
    MedUtilDeviceTreeChanged();
}

// Tells the job manager that the stream is lost, with the ids taken from the request, as there is
// no segment report to take them from. Without media details or a requester nothing is sent. Both
// a failed end of transfer and the death of the device manager come here for a backup.
void streamFailed(MedMgrRequestO* entry) {
    MedMgrMediaRequestO* details = detailsOf(entry);
    auto* data = make<MedMgrSegmentDataO>(MEDMGR_SEGMENT_DATA_MAGIC, MEDMGR_SEGMENT_DATA_FORMAT);
    auto* info = make<MedMgrSegmentInfoO>(MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT);
    if (data != nullptr && info != nullptr && details != nullptr) {
        info->BackupId = details->backupId;
        info->StreamId = details->streamId;
        info->SessionId = details->sessionId;
        data->success = 0;
        // The data object takes over the reference to the info. Clearing the local pointer keeps
        // the release below from dropping it a second time, while that same release still covers
        // the case where this block was skipped.
        data->segment = info;
        info = nullptr;
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Sending MMGR_SEGMENT_INFO for bad stream");
        if (entry->requester != nullptr)
            MsgSendObject(entry->requester, MMGR_STREAM_FAILED_MSG, data);
    }
    ObjRelease(&info);
    ObjRelease(&data);
}

// Adds one label and one value to the parent, so the order of the calls is the order of the rows.
// The label goes through the catalogue and the value does not. A null value still creates an empty
// label, which keeps the following pairs in step.
void labelPair(PlgScreenO* screen, int32_t parent, const char* label, int32_t locale, const char* value) {
    PlgCreateLabel(screen, nullptr, parent, LocaleGetStaticString(label, locale));
    PlgCreateLabel(screen, nullptr, parent, value != nullptr ? value : "");
}

// Each entry joins a message type to the kind of body it must carry and to its handler; the zero
// entry ends the table. A new message from the device during the transfer needs an entry here,
// otherwise MedBatchDoRtAssignDeviceToPlugin treats it as unexpected and aborts the batch.
const MedBatchReturnEntryT kTransferReplies[] = {
    {DEVMGR_SEGMENT_DATA_MSG, DEVMGR_SEGMENT_MAGIC, MedBatchSegmentData},
    {DEVMGR_DATA_TRANSFER_COMPLETE_MSG, DEVMGR_DATA_TRANSFER_COMPLETE_MAGIC, MedBatchTransferComplete},
    {0, 0, nullptr},
};

} // namespace

extern "C" {

// The order of the objects is the slot order that the Do and Return functions read by number:
// transfer 1, drive 2, entry 3. The result is 0 whether or not a step was added. The entry is not
// tested here; when it is missing, the step itself aborts.
int32_t MedBatchAddAssignPluginToDevice(MedBatchO* batch, TreeNodeO* drive, MedMgrRequestO* entry,
                                        DevMgrDataTransferO* transfer) {
    if (!ObjCheckType(transfer, DEVMGR_DATA_TRANSFER_MAGIC) || drive == nullptr || itemOf(drive) == nullptr)
        return 0;
    addStep(batch, MedBatchDoAssignPluginToDevice, MedBatchDoRtAssignPluginToDevice,
            "Assigning Plugin to Device", 1212, {transfer, drive, entry});
    return 0;
}

// The slots are entry 1, drive 2, media 3, transfer 4 and rate 5, an order unlike that of the step
// before. MedBatchSegmentData, MedBatchTransferComplete and MedBatchTransferDeviceDied read the
// same numbers, so a change here must be made in all of them.
int32_t MedBatchAddAssignDeviceToPlugin(MedBatchO* batch, TreeNodeO* drive, TreeNodeO* media,
                                        MedMgrRequestO* entry, DevMgrDataTransferO* transfer) {
    if (!ObjCheckType(entry, MEDMGR_REQUEST_MAGIC) || drive == nullptr || itemOf(drive) == nullptr)
        return 0;
    // One rate object lives as long as the step and gathers the totals of all its segments.
    // addStep takes its own reference, hence the release below. If the object cannot be made the
    // slot stays empty, and the handlers work without totals.
    auto* rate =
        make<MedMgrTransferRateInfoO>(MEDMGR_TRANSFER_RATE_INFO_MAGIC, MEDMGR_TRANSFER_RATE_INFO_FORMAT);
    addStep(batch, MedBatchDoAssignDeviceToPlugin, MedBatchDoRtAssignDeviceToPlugin,
            "Transferring Data Between Device and Plugin", 1224, {entry, drive, media, transfer, rate});
    ObjRelease(&rate);
    return 0;
}

// Hands the transfer to the drive's device manager and waits for its answer, which
// MedBatchDoRtAssignPluginToDevice judges. Each abort here sends the interpreter to the batch's
// "ABORT" label, so the clearing up is left to the steps behind that label.
int32_t MedBatchDoAssignPluginToDevice(MedBatchO* batch, void* argument) {
    auto* transfer = static_cast<DevMgrDataTransferO*>(slot(argument, 1, DEVMGR_DATA_TRANSFER_MAGIC));
    TreeNodeO* drive = node(argument, 2);
    MedMgrRequestO* entry = entryIn(argument, 3);
    if (transfer == nullptr || entry == nullptr)
        return MEDMGR_BATCH_ABORT;
    if (!present(batch, drive, 100595, "Lost drive node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    // The request may have been withdrawn while earlier steps ran. Nothing has been sent to the
    // device for this transfer yet, so it is enough to delete the request; no abort message is
    // needed.
    if (entry->abortPending) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "This request has been aborted");
        MedMgrDeleteRequest(entry, 0, 1);
        return MEDMGR_BATCH_ABORT;
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Plugin at %s:%ld",
                  transfer->plugin != nullptr ? MsgGetMachineName(transfer->plugin) : "",
                  long(transfer->plugin != nullptr ? transfer->plugin->processId : 0));
    TreeNodeO* media = dataMedia(drive);
    std::string prefix = prefixOf(drive);
    if (media != nullptr)
        record(batch, 100596, kBackground, false,
               text("%sDevice '%s' assigned to job,positioning media %s to segment %ld"), prefix.c_str(),
               nameOf(drive), describe(media).c_str(), long(transfer->segmentNumber));
    else
        record(batch, 100159, kBackground, false,
               text("%sDevice '%s' assigned to job, positioning to segment %ld"), prefix.c_str(),
               nameOf(drive), long(transfer->segmentNumber));
    // The compression choice and the client addresses travel inside the transfer object, so both
    // must be in place before the send below. A request without media details goes out
    // uncompressed.
    MedMgrMediaRequestO* details = detailsOf(entry);
    transfer->compression = details != nullptr ? details->compression : 0;
    MedBatchTrace(__LINE__, TRACE_NORMAL, "NETCOMP: '%s'", transfer->compression ? "TRUE" : "FALSE");
    addClientInfo(transfer);
    if (send(batch, drive, DEVMGR_DATA_TRANSFER_MSG, transfer))
        return MEDMGR_BATCH_WAIT;
    if (media != nullptr)
        record(batch, 100597, kError, false,
               text("%sDevice '%s' assigned to job, positioning media %s to segment %ld failed, Device "
                    "unavailable"),
               prefix.c_str(), nameOf(drive), describe(media).c_str(), long(transfer->segmentNumber));
    else
        record(batch, 100161, kError, false,
               text("%sDevice '%s' assigned to job,positioning to segment %ld failed, device unavailable"),
               prefix.c_str(), nameOf(drive), long(transfer->segmentNumber));
    return MEDMGR_BATCH_ABORT;
}

// Sorts the device's answer into four roads: ready to move data, media that must be scanned,
// client not reachable, and everything else, which counts against the device. Only the first can
// lead to the next step.
int32_t MedBatchDoRtAssignPluginToDevice(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    auto* transfer = static_cast<DevMgrDataTransferO*>(slot(argument, 1, DEVMGR_DATA_TRANSFER_MAGIC));
    TreeNodeO* drive = node(argument, 2);
    MedMgrRequestO* entry = entryIn(argument, 3);
    if (!present(batch, drive, 100598, "Lost drive node from internal tree") || entry == nullptr)
        return MEDMGR_BATCH_ABORT;
    int32_t status = MedBatchReturnValue(reply, DEVMGR_DATA_TRANSFER_RETURN_MSG);
    MedMgrItemO* item = itemOf(drive);
    std::string prefix = prefixOf(drive);
    bool backup = requestType(entry) == MEDMGR_RQ_BACKUP;
    TreeNodeO* media = dataMedia(drive);
    // Write protection and end of medium are no hindrance to reading, so a restore goes on with
    // either status and only a backup is stopped further down. In all three cases the drive did
    // its work, which is why its count of I/O errors returns to 0.
    if (status == 0 || status == DEV_WRITE_PROTECTED || status == DEV_AT_EOM) {
        item->lIOErrors = 0;
        // The request was withdrawn while the drive was positioning. The device manager has
        // accepted the transfer by now, so unlike in the Do function it has to be told to stop.
        if (entry->abortPending) {
            abortAtDevice(batch, drive);
            return MEDMGR_BATCH_ABORT;
        }
        releaseDrive(entry);
        if (status == DEV_WRITE_PROTECTED && backup) {
            record(batch, 100162, kError, false,
                   text("%sDevice '%s' contains media that was unexpectedly write protected"), prefix.c_str(),
                   nameOf(drive));
            if (media != nullptr)
                queueScan(media);
            abortAtDevice(batch, drive);
            return MEDMGR_BATCH_ABORT;
        }
        if (status == DEV_AT_EOM && backup) {
            record(batch, 100163, kError, false,
                   text("%sDevice '%s' contains media that was unexpectedly full"), prefix.c_str(),
                   nameOf(drive));
            // The drive found the medium full although the backup was sent to it, so the stored
            // record is corrected to no space left. Otherwise it would go on promising room that
            // is not there.
            hv::ScopedObject<MedMgrMediaO> known;
            if (media != nullptr && MedUtilGetMediaData(known.out(), itemOf(media))) {
                known.p->SpaceLeft = 0;
                MedUtilUpdateMediaData(itemOf(media), known.p);
            }
            abortAtDevice(batch, drive);
            return MEDMGR_BATCH_ABORT;
        }
        // The entry holds its own reference to the drive item, taken after releaseDrive has
        // dropped any earlier one. MedBatchTransferComplete gives it back at the end of the
        // transfer.
        ObjIncRefCount(item);
        entry->drive = item;
        record(batch, 100164, kInformation, false, text("%sDevice '%s' assigned to job succeeded"),
               prefix.c_str(), nameOf(drive));
        return MEDMGR_BATCH_NEXT;
    }
    if (status == DEV_NOT_AT_EOD) {
        TreeNodeO* held = nullptr;
        // The mask finds media of more kinds than dataMedia does, so the kind is checked before
        // the Media record is touched. The scan is queued for whatever medium was found, even when
        // there is no record to mark for recovery.
        if (MedDevTreeMediaNode(&held, drive, MEDMGR_MASK_MEDIA) == 1 && held != nullptr) {
            hv::ScopedObject<MedMgrMediaO> known;
            if (itemOf(held)->lKind == MEDMGR_ITEM_MEDIA && MedUtilGetMediaData(known.out(), itemOf(held))) {
                known.p->NeedsToBeRecovered = 1;
                MedUtilUpdateMediaData(itemOf(held), known.p);
            }
            queueScan(held);
        }
        record(batch, 100165, kError, true, text("%sDevice '%s' contains media that must be scanned"),
               prefix.c_str(), nameOf(drive));
        return MEDMGR_BATCH_ABORT;
    }
    if (status == DEV_PLUGIN_UNREACHABLE) {
        // The fault lies between this machine and the client, so CheckForBadDevice is not called
        // for the drive. The machine's name is noted on the request instead.
        barMachine(entry, deviceMachine(drive));
        record(batch, 100166, kError, false, text("%sDevice '%s' unable to communicate with client '%s'"),
               prefix.c_str(), nameOf(drive),
               transfer != nullptr && transfer->plugin != nullptr ? MsgGetMachineName(transfer->plugin) : "");
        return MEDMGR_BATCH_ABORT;
    }
    CheckForBadDevice(drive, &batch->SessionId);
    record(batch, 100167, kError, true, text("%sDevice '%s' assigned to job failed"), prefix.c_str(),
           nameOf(drive));
    return MEDMGR_BATCH_ABORT;
}

// Offers the positioned drive to the job manager and then waits while the data flows. The message
// goes to the requester and not to the device manager, so this send sets no awaited address; that
// is why the death of the device manager is looked for separately, in MedBatchTransferDeviceDied.
int32_t MedBatchDoAssignDeviceToPlugin(MedBatchO* batch, void* argument) {
    MedMgrRequestO* entry = entryIn(argument, 1);
    TreeNodeO* drive = node(argument, 2);
    TreeNodeO* media = node(argument, 3);
    auto* transfer = static_cast<DevMgrDataTransferO*>(slot(argument, 4, DEVMGR_DATA_TRANSFER_MAGIC));
    if (entry == nullptr || transfer == nullptr)
        return MEDMGR_BATCH_ABORT;
    if (!present(batch, drive, 100599, "Lost drive node from internal tree") ||
        !present(batch, media, 100600, "Lost media node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    TreeNodeO* bayNode = bayOf(drive);
    if (bayNode == nullptr)
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Drive Node is not in a bay");
    MedMgrItemO* item = itemOf(drive);
    MedMgrMediaRequestO* details = detailsOf(entry);
    int32_t result = MEDMGR_BATCH_ABORT;
    if (!entry->abortPending) {
        auto* allocation =
            make<MedMgrMediaAllocationO>(MEDMGR_MEDIA_ALLOCATION_MAGIC, MEDMGR_MEDIA_ALLOCATION_FORMAT);
        MedBatchTrace(__LINE__, TRACE_NORMAL, "oDriveItem %p oReq %p", static_cast<void*>(item),
                      static_cast<void*>(entry));
        bool sent = false;
        if (allocation != nullptr) {
            allocation->success = 1;
            // The allocation is released right after the send, and that release also gives up what
            // it refers to. The addresses of the device and the plug-in therefore get a reference
            // each, so that the drive item and the request keep theirs.
            if (item->oAddress != nullptr) {
                ObjIncRefCount(item->oAddress);
                allocation->device = item->oAddress;
            }
            if (details != nullptr && details->plugin != nullptr) {
                ObjIncRefCount(details->plugin);
                allocation->plugin = details->plugin;
            }
            allocation->field5 = transfer->segmentNumber;
            hv::ScopedObject<MedMgrMediaO> known;
            if (itemOf(media)->lKind == MEDMGR_ITEM_MEDIA &&
                MedUtilGetMediaData(known.out(), itemOf(media))) {
                allocation->field6 = known.p->TapeFormat;
                MedBatchTrace(__LINE__, TRACE_NORMAL, "set tape format to %ld", long(known.p->TapeFormat));
            }
            allocation->field7 = transfer->segmentLength;
            allocation->field8 = transfer->streamOffset;
            allocation->field9 = 0;
            allocation->field10 = details != nullptr ? details->requestType : 0;
            allocation->field11 = transfer->unique;
            allocation->field12 = itemOf(media)->uMediaId;
            allocation->resultCode = 0;
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Assign %s at segment %ld format %d to job",
                          describe(media).c_str(), long(transfer->segmentNumber), int(allocation->field6));
            MedBatchTrace(__LINE__, TRACE_NORMAL, "The allocation answers a request of type %ld",
                          long(allocation->field10));
            sent = entry->requester != nullptr &&
                   MsgSendObject(entry->requester, MMGR_MEDIA_ALLOCATION_MSG, allocation) == 1;
        }
        ObjRelease(&allocation);
        std::string prefix = prefixOf(drive);
        if (sent) {
            record(batch, 100168, kJobMessage, false,
                   text("%sMedia in '%s' assigned to job ready for data transfer"), prefix.c_str(),
                   nameOf(drive));
            result = MEDMGR_BATCH_WAIT;
            MedMgrItemO* bay = itemOf(bayNode);
            // The same session comes back to a bay it kept. The alarm must be stopped before the
            // transfer starts, or MedBatchSoftLockExpired could run in the middle of it; its
            // reference to the node is released with it. Then the batch lock set aside in
            // lSavedLock takes effect again.
            if (bay != nullptr && bay->lLock == MEDMGR_BATCH_SOFT_SESSION_LOCK) {
                if (TimrResetAlarm(MedBatchSoftLockExpired, bayNode) == 1) {
                    void* held = bayNode;
                    ObjRelease(&held);
                }
                MedBatchTrace(__LINE__, TRACE_NORMAL, "Convert soft session lock %ld to batch lock %ld",
                              long(bay->lLock), long(bay->lSavedLock));
                bay->lLock = bay->lSavedLock;
                UniqueInvalidate(&bay->uLockSession);
            } else if (bay != nullptr) {
                MedBatchTrace(__LINE__, TRACE_NORMAL, "Bay %s has batch lock %ld", MedUtilGetItemName(bay),
                              long(bay->lLock));
            } else {
                MedBatchTrace(__LINE__, TRACE_NORMAL, "Media is not in a bay");
            }
            // Counted as started only now that the job manager has been sent its allocation; a
            // failed send is counted as aborted in the other branch. The text shown on the drive
            // stays until MedBatchTransferComplete or MedBatchTransferDeviceDied clears it.
            MedMgrStatsRequestEvent(entry, MEDMGR_STATS_STARTED);
            entry->word17 = MedUtilTimeNow();
            int32_t type = details != nullptr ? details->requestType : -1;
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Add Drive mode to drive item at %p",
                          static_cast<void*>(item));
            if (type == MEDMGR_RQ_BACKUP)
                setText(drive, "Writing", 1213);
            else if (type == MEDMGR_RQ_RESTORE)
                setText(drive, "Reading", 1214);
            else
                setText(drive, "????", 1215);
            MedUtilDeviceTreeChanged();
        } else {
            record(batch, 100169, kJobMessage, false, text("%sFailed to assign device '%s' to job manager"),
                   prefix.c_str(), nameOf(drive));
            MedMgrStatsRequestEvent(entry, MEDMGR_STATS_ABORTED);
        }
    }
    // Reached when the request was withdrawn or the allocation could not be sent. The device
    // manager already holds the transfer from the step before and would wait for a plug-in that
    // never connects, so it is told to abort. The lock times of bay and drive are set to now.
    if (result != MEDMGR_BATCH_WAIT) {
        int32_t now = MedUtilTimeNow();
        if (itemOf(bayNode) != nullptr)
            itemOf(bayNode)->lLockTime = now;
        if ((item->lKindBit & MEDMGR_MASK_DRIVES_MASTERS) != 0)
            item->lLockTime = now;
        abortAtDevice(batch, drive);
    }
    // The request is finished with as a request, whatever the result was. The entry itself remains
    // usable: slot 1 of the step holds its own reference, and the handlers for segments and for
    // the end of the transfer still read the details and the requester from it.
    entry->status = 2;
    MedMgrRequestsChanged();
    MedMgrDeleteRequest(entry, 0, 0);
    return result;
}

// Runs once for each message during the transfer. MedBatchSegmentData answers WAIT, which keeps
// the batch on this step for the next message; MedBatchTransferComplete ends the step with NEXT or
// ABORT. A message the table does not match is logged and aborts the batch.
int32_t MedBatchDoRtAssignDeviceToPlugin(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    int32_t result = MEDMGR_BATCH_ABORT;
    if (MedBatchReturnDispatch(&result, batch, argument, reply, kTransferReplies) == 1)
        return result;
    MedBatchTrace(__LINE__, TRACE_NORMAL, "MedBatchDoRtAssignDeviceToPlugin received unexpected message");
    record(batch, 100603, kError, false, "%s", text("Received unexpected reply form device"));
    return MEDMGR_BATCH_ABORT;
}

// Joins what the device reports about a segment with the ids of the request, records it as
// uncommitted, passes it to the job manager and adds it to the totals. A failed segment is
// reported too, but gets no segment id, no compression value and no database record.
int32_t MedBatchSegmentData(MedBatchO*, void* argument, void* reported, int32_t) {
    MedMgrRequestO* entry = entryIn(argument, 1);
    TreeNodeO* media = node(argument, 3);
    auto* rate = static_cast<MedMgrTransferRateInfoO*>(slot(argument, 5, MEDMGR_TRANSFER_RATE_INFO_MAGIC));
    auto* segment = static_cast<DevMgrSegmentO*>(reported);
    MedMgrMediaRequestO* details = detailsOf(entry);
    if (entry == nullptr || segment == nullptr)
        return MEDMGR_BATCH_ABORT;
    auto* info = make<MedMgrSegmentInfoO>(MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT);
    auto* data = make<MedMgrSegmentDataO>(MEDMGR_SEGMENT_DATA_MAGIC, MEDMGR_SEGMENT_DATA_FORMAT);
    // Either object may exist without the other, so both are released before the batch is aborted.
    if (info == nullptr || data == nullptr) {
        ObjRelease(&info);
        ObjRelease(&data);
        return MEDMGR_BATCH_ABORT;
    }
    info->Length = segment->dataWritten;
    info->Offset = segment->offset;
    info->StreamId = segment->unique;
    info->Position = segment->position;
    info->BlockSize = segment->blockSize;
    info->TotalTime = segment->totalTime;
    info->TransferTime = segment->transferTime;
    if (itemOf(media) != nullptr)
        info->MidId = itemOf(media)->uMediaId;
    if (details != nullptr) {
        info->BackupId = details->backupId;
        info->SessionId = details->sessionId;
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Set backup id to '%s'", UniqueToString(&details->backupId));
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Building segment info, success = '%s'",
                  segment->success ? "TRUE" : "FALSE");
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Offset %lld length %lld media %lld position %ld block %ld",
                  static_cast<long long>(segment->offset), static_cast<long long>(segment->dataWritten),
                  static_cast<long long>(segment->mediaUsed), long(segment->position),
                  long(segment->blockSize));
    if (segment->success == 1) {
        info->Compression = compressionOf(info->Length, segment->mediaUsed);
        UniqueCreate(&info->SegmentId);
        // A segment of no length is still confirmed to the job manager, but has nothing to restore
        // and is not entered in the database. The user id travels in the extension list of the
        // info; it is 0 when the request has no media details.
        if (info->Length > 0) {
            ObjIntegerO* user = nullptr;
            ObjCreateInternal(reinterpret_cast<void**>(&user), int32_t(sizeof(ObjIntegerO)),
                              OBJ_INTEGER_MAGIC, OBJ_INTEGER_FORMAT, nullptr, MemGetDefaultPoolId());
            if (user != nullptr) {
                user->value = details != nullptr ? details->userId : 0;
                ListSetExtensionItem(&info->Extension, user);
                ObjRelease(&user);
            }
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Adding uncommitted segment for UID '%ld'",
                          long(details != nullptr ? details->userId : 0));
            // The segment is recorded before the job manager hears of it below, so the requester
            // cannot answer for a segment that the database does not know yet.
            MedDbAddUncommittedSegment(info, entry->requester);
        }
        data->success = 1;
    }
    // The info now belongs to the data object, and the single release of data further down covers
    // both.
    data->segment = info;
    if (entry->requester != nullptr)
        MsgSendObject(entry->requester, MMGR_SEGMENT_INFO_MSG, data);
    ObjRelease(&data);
    // The totals grow with failed segments as well. MedBatchTransferComplete takes the transfer
    // time from them, and the information screen shows them.
    if (rate != nullptr) {
        rate->bytesMoved += segment->dataWritten;
        rate->bytesOnMedia += segment->mediaUsed;
        rate->transferTime += segment->transferTime;
        rate->totalTime += segment->totalTime;
    }
    return MEDMGR_BATCH_WAIT;
}

// Closes the transfer: media record, bay lock, statistics, final log record. The byte count
// decides the result, not the status: zero or more gives NEXT even after a failed transfer, while
// a negative count skips records, locks and statistics and aborts the batch.
int32_t MedBatchTransferComplete(MedBatchO* batch, void* argument, void* reported, int32_t status) {
    MedMgrRequestO* entry = entryIn(argument, 1);
    TreeNodeO* drive = node(argument, 2);
    TreeNodeO* media = node(argument, 3);
    auto* rate = static_cast<MedMgrTransferRateInfoO*>(slot(argument, 5, MEDMGR_TRANSFER_RATE_INFO_MAGIC));
    auto* complete = static_cast<DevMgrDataTransferCompleteO*>(reported);
    if (entry == nullptr || complete == nullptr)
        return MEDMGR_BATCH_ABORT;
    if (!present(batch, drive, 100601, "Lost drive node from internal tree") ||
        !present(batch, media, 100602, "Lost media node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    releaseDrive(entry);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do data transfer complete");
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Space left %lld length %lld position %ld",
                  static_cast<long long>(complete->first), static_cast<long long>(complete->bytes),
                  long(complete->third));
    int32_t result = MEDMGR_BATCH_ABORT;
    hv::ScopedObject<PlgScreenO> screen;
    MedMgrItemO* mediaItem = itemOf(media);
    MedMgrItemO* driveItem = itemOf(drive);
    TreeNodeO* bayNode = bayOf(drive);
    MedMgrMediaRequestO* details = detailsOf(entry);
    bool backup = requestType(entry) == MEDMGR_RQ_BACKUP;
    int32_t transferTime = rate != nullptr ? rate->transferTime : 0;
    if (complete->bytes >= 0) {
        hv::ScopedObject<MedMgrMediaO> known;
        // Only data media has a record. When none is found, r stays null and the changes to the
        // record are skipped, but the bay lock and the drive statistics are still dealt with.
        bool haveRecord =
            mediaItem->lKind == MEDMGR_ITEM_MEDIA && MedUtilGetMediaData(known.out(), mediaItem);
        if (!haveRecord)
            record(batch, 100170, kError, false, "%s", text("Unable to locate MID in database"));
        MedMgrMediaO* r = haveRecord ? known.p : nullptr;
        if (backup) {
            MedBatchTransferInfoScreen(reinterpret_cast<void**>(screen.out()), batch, driveItem, r, rate);
            // With flag1 set the figures of the device are not taken over; the medium is marked
            // read only further down instead. A SpaceUsed of -1 is kept as it is rather than added
            // to, while 5000 with 200 bytes written becomes 5200. SpaceLeft must be set before
            // MedBatchMediaFullEvent, which tests it.
            if (r != nullptr && !complete->flag1) {
                MedBatchTrace(__LINE__, TRACE_NORMAL, "Update media record");
                r->SegmentCount = complete->third;
                r->SpaceLeft = complete->first;
                MedBatchMediaFullEvent(r, mediaItem->pszBarcode);
                if (r->SpaceUsed != -1)
                    r->SpaceUsed += complete->bytes;
                MedBatchTrace(__LINE__, TRACE_NORMAL, "Space used  %lld",
                              static_cast<long long>(r->SpaceUsed));
            }
            if (status == 0 || status == DEV_MOVER_PAUSED) {
                if (status == DEV_MOVER_PAUSED)
                    MedUtilDeviceTreeChanged();
                auto* write =
                    details != nullptr && ObjCheckType(details->writeInfo, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC)
                        ? static_cast<MedMgrWriteMediaReqInfoO*>(details->writeInfo)
                        : nullptr;
                // The request asked for the medium to be closed to further writing, so the record
                // is marked read only together with the session that did it. A non-null write
                // implies that details is not null.
                if (r != nullptr && write != nullptr && write->readOnly) {
                    r->ReadOnlyLock = details->sessionId;
                    r->ReadOnly = 1;
                }
                // A bay can only be kept for a valid session. Status 0 gives the soft lock, which
                // runs out by its alarm; a paused mover gives the hard lock, which has none.
                if (!UniqueIsInvalid(&batch->SessionId) && bayNode != nullptr)
                    keepBayForSession(batch, bayNode, entry,
                                      status == 0 ? MEDMGR_BATCH_SOFT_SESSION_LOCK
                                                  : MEDMGR_BATCH_HARD_SESSION_LOCK);
            } else {
                streamFailed(entry);
            }
            if (r != nullptr && complete->flag1) {
                record(batch, 100171, kError, true,
                       text("Error transferring data to Mid '%s', marked read only"), r->LogicalId);
                r->ReadOnly = 1;
            }
        } else {
            // When the segments gave no usable time for a read, it is measured from the start of
            // reading: a start at 1000 and an end at 1090 give 90. This comes before the screen is
            // built, because the screen shows the time and the rate from the same object.
            if (rate != nullptr && (rate->transferTime == 0 || rate->transferTime == -1)) {
                rate->transferTime = MedUtilTimeNow() - glMedBatchReadStartTime;
                transferTime = rate->transferTime;
            }
            MedBatchTransferInfoScreen(reinterpret_cast<void**>(screen.out()), batch, driveItem, r, rate);
            MedBatchTrace(__LINE__, TRACE_NORMAL, "No need to update media record for read");
            MedMgrItemO* bay = itemOf(bayNode);
            // A restore needs the bay, because its lock must be settled below; for a backup a
            // missing bay merely means that nothing is kept for the session.
            if (bay == nullptr) {
                MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost the parent Bay of the drive");
                ProcCrash(0);
            } else if (status == DEV_MOVER_PAUSED) {
                MedUtilDeviceTreeChanged();
                bay->lLock = MEDMGR_BATCH_HARD_SESSION_LOCK;
                UniqueInvalidate(&bay->uLockSession);
                MedBatchTrace(__LINE__, TRACE_NORMAL, "Lock Read bay to Session %s",
                              UniqueToString(&batch->SessionId));
                bay->uSession = batch->SessionId;
                ObjRelease(&bay->oAddress);
                if (entry->requester != nullptr) {
                    ObjIncRefCount(entry->requester);
                    bay->oAddress = entry->requester;
                }
            } else {
                // Any other status of a read ties the bay to this batch again and takes the
                // session off it, so after a restore the bay is not held for the session the way
                // it is after a good backup.
                bay->lLock = batch->Id;
                bay->uLockSession = batch->SessionId;
                MedBatchTrace(__LINE__, TRACE_NORMAL, "Remove Session Lock from Read drive");
                UniqueInvalidate(&bay->uSession);
                ObjRelease(&bay->oAddress);
            }
        }
        result = MEDMGR_BATCH_NEXT;
        if (r != nullptr) {
            // All changes made to the record above, such as the space, the segment count and the
            // read only mark, are in memory until MedUtilUpdateMediaData stores them. A further
            // change to r has to come before that call.
            MedUtilUpdateMediaStatistics(r, complete, backup ? 1 : 0);
            MedUtilUpdateMediaData(mediaItem, r);
            if (complete->flag2) {
                if (backup)
                    record(batch, 100172, kWarning, false, text("Data transfer to Mid '%s' aborted"),
                           r->LogicalId);
                else
                    record(batch, 100173, kWarning, false, text("Data transfer from Mid '%s' aborted"),
                           r->LogicalId);
            }
        }
        // A time measured by the clock can come out negative when the clock was set back, and the
        // device may report -1; neither may lower the drive's totals.
        if (transferTime < 0)
            transferTime = 0;
        MedMgrStatsTransfer(static_cast<MedMgrRequestO*>(batch->Request), requestType(entry),
                            complete->bytes);
        MedUtilUpdateDriveStatistics(drive, complete, backup ? 1 : 0, transferTime);
    }
    std::string prefix = prefixOf(drive);
    if (status == 0 || status == DEV_MOVER_PAUSED) {
        char buffer[512];
        // This record carries the transfer screen as its context, which medstep::record cannot do,
        // so it is written and traced by hand. The failed case below has the same id and text; its
        // error level and the device trace set it apart.
        snprintf(buffer, sizeof buffer, text("%sDrive '%s' has completed its transfer"), prefix.c_str(),
                 nameOf(drive));
        LogMessageWithContext(100174, kJobMessage, &batch->SessionId, screen.p, "%s", buffer);
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Log 100174: %s", buffer);
    } else {
        if (status == DEV_RESET_FILEMARK) {
            MsgAddressO* manager = managerOf(drive);
            if (manager != nullptr)
                MsgSendObject(manager, PMGR_KILL_YOURSELF_MSG, nullptr);
        }
        record(batch, 100174, kError, true, text("%sDrive '%s' has completed its transfer"), prefix.c_str(),
               nameOf(drive));
    }
    MedUtilSetItemText(driveItem, nullptr);
    return result;
}

/* MedBatchTransferDeviceDied - the batch waits while the data flows on a drive whose device
 * manager is the dead process. That manager's end of transfer (2556) will never come, and a
 * plug-in that is not sending at the moment would not notice the loss: the job's log names the
 * drive, and the job manager of a backup is told its stream failed, as a failed transfer would
 * tell it. 1 when the batch was such a one (the caller aborts it), else 0. */
int32_t MedBatchTransferDeviceDied(MedBatchO* batch, MsgAddressO* dead) {
    // MedBatchAbortForDeadProcess calls this while it walks the list of batches, so the batch must
    // not be removed or run here. The result 1 only puts it among those that are aborted after the
    // walk.
    if (batch == nullptr || dead == nullptr || batch->RunState != MEDMGR_BATCH_WAITING ||
        batch->CurrentStep == nullptr)
        return 0;
    auto* step = static_cast<MedBatchStepO*>(batch->CurrentStep->item);
    // The step is known by its Do function, which also vouches for the slot numbers read next. A
    // batch waiting in any other step is left to the test of its awaited address.
    if (step == nullptr || step->Do != MedBatchDoAssignDeviceToPlugin)
        return 0;
    MedMgrRequestO* entry = entryIn(step->Argument, 1);
    TreeNodeO* drive = node(step->Argument, 2);
    MsgAddressO* manager = managerOf(drive);
    // The comparison uses the address that the drive item holds at this moment, so the check has
    // to run before the drive is given the address of a new manager.
    if (entry == nullptr || manager == nullptr || MsgAddressEqual(manager, dead) != 1)
        return 0;
    record(batch, 100160, kError, false, text("%sDevice manager of drive '%s' died during the data transfer"),
           prefixOf(drive), nameOf(drive));
    if (requestType(entry) == MEDMGR_RQ_BACKUP)
        streamFailed(entry);
    MedUtilSetItemText(itemOf(drive), nullptr);
    return 1;
}

// On 1 the caller owns the screen placed in out; on 0 out is left untouched. No screen is made for
// a transfer that moved nothing, and the closing log record then has no context.
int32_t MedBatchTransferInfoScreen(void** out, MedBatchO*, MedMgrItemO* drive, MedMgrMediaO* record,
                                   MedMgrTransferRateInfoO* rate) {
    if (out == nullptr || rate == nullptr || rate->bytesMoved <= 0)
        return 0;
    // The ratio is in thousandths as in compressionOf, so 3000 bytes on 2000 give 1500, but here
    // -1 stands for a ratio that cannot be worked out.
    int32_t ratio = rate->bytesOnMedia <= 0
                        ? -1
                        : int32_t(double(rate->bytesMoved) * 1000.0 / double(rate->bytesOnMedia) + 0.5);
    PlgScreenO* screen = nullptr;
    if (!PlgCreateScreen(&screen, 0) || screen == nullptr)
        return 0;
    int32_t button = 0, rows = 0;
    PlgCreatePushButton(screen, &button, 0, LocaleGetStaticString("  OK  ", 1216));
    PlgAddAction(screen, button, 0, 8);
    PositionO* at = nullptr;
    if (PlgCreatePosition(&at, screen, button)) {
        PlgSetPosition(at, 1, 1, 0, 0, 0);
        PlgSetPosition(at, 4, 2, 100, 0, 5);
        ObjRelease(&at);
    }
    PlgSetScreenTitle(screen, LocaleGetStaticString("Transfer Information", 1217));
    PlgCreateRowColMgr(screen, &rows, 0, 2, 0);
    if (PlgCreatePosition(&at, screen, rows)) {
        PlgSetPosition(at, 3, 2, 0, 0, 5);
        PlgSetPosition(at, 1, 2, 0, 0, 5);
        PlgSetPosition(at, 2, 2, 100, 0, 5);
        // The rows are placed relative to the button by its id, so the button has to be created
        // before them.
        PlgSetPosition(at, 4, 3, 0, button, 5);
        ObjRelease(&at);
    }
    char value[128];
    labelPair(screen, rows, "Written on", 1218, drive != nullptr ? MedUtilGetItemName(drive) : "");
    if (record != nullptr)
        labelPair(screen, rows, "Written to", 1219, record->LogicalId);
    // One buffer serves the four values that follow, so each row has to be created before the next
    // value is formatted into it.
    MedUtilFormatBytes(value, int32_t(sizeof value), rate->bytesMoved);
    labelPair(screen, rows, "Transfer Length", 1220, value);
    MedUtilFormatDuration(value, int32_t(sizeof value), rate->transferTime);
    labelPair(screen, rows, "Transfer Time", 1221, value);
    MedUtilFormatRate(value, int32_t(sizeof value), rate->bytesMoved, rate->transferTime);
    labelPair(screen, rows, "Transfer Rate", 1222, value);
    MedUtilFormatCompressionRatio(value, int32_t(sizeof value), ratio);
    labelPair(screen, rows, "Compression Ratio", 1223, value);
    *out = screen;
    return 1;
}

// Raises the event only when SpaceLeft is exactly 0; a negative value does not count as full.
// Nothing remembers that it was raised, so each call with a full record raises it again.
void MedBatchMediaFullEvent(MedMgrMediaO* record, const char* barcode) {
    if (record == nullptr || record->SpaceLeft != 0)
        return;
    char message[256];
    // The catalogue text is used as the format here, so a translation must keep exactly one %s.
    // The text without a barcode is passed as an argument instead, so a percent sign in it does no
    // harm.
    if (barcode != nullptr && barcode[0] != '\0')
        snprintf(message, sizeof message, LocaleGetStaticString("Media item with barcode '%s' is full", 0),
                 barcode);
    else
        snprintf(message, sizeof message, "%s",
                 LocaleGetStaticString("Media item without barcode is full", 0));
    raise("Media Full", message);
}

} /* extern "C" */
