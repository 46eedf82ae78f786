/*
 * medbatchcontrol - the control steps that send nothing to a device: the ASF lock of a
 * drive's bay, the tie between a batch and its media request (request lock and unlock), the
 * release of the batch's changer and the operator's notice that a drive was unloaded. The
 * label, jump, end, lock and unlock steps live with the locks in medbatch.cpp.
 *
 * Step data is a MEDMGR_BATCH_DATA: slot 1 the drive node or the request entry, slot 2 (ASF
 * lock) the ASF mount request entry. The ASF lock (-6) set here outlives the batch: the
 * batch's unlock steps leave special locks on the bay, and only the ASF unmount ends it.
 */
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "devtree.h"
#include "medbatch.h"
#include "medmgr.h"
#include "medqueue.h"
#include "medutil.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"

namespace {

MedBatchDataO* dataOf(void* argument) {
    return ObjCheckType(argument, MEDMGR_BATCH_DATA_MAGIC) ? static_cast<MedBatchDataO*>(argument) : nullptr;
}

/* slotNode - a tree node in the slot of the step data, or null (reported) */
TreeNodeO* slotNode(void* argument, int32_t slot) {
    MedBatchDataO* data = dataOf(argument);
    if (data == nullptr)
        return nullptr;
    if (!ObjCheckType(data->Slot[slot - 1], TREENODE_MAGIC)) {
        MedBatchDataBadArgument(data, slot, TREENODE_MAGIC);
        return nullptr;
    }
    return static_cast<TreeNodeO*>(data->Slot[slot - 1]);
}

MedMgrRequestO* slotRequest(void* argument, int32_t slot) {
    MedBatchDataO* data = dataOf(argument);
    if (data == nullptr)
        return nullptr;
    if (!ObjCheckType(data->Slot[slot - 1], MEDMGR_REQUEST_MAGIC)) {
        MedBatchDataBadArgument(data, slot, MEDMGR_REQUEST_MAGIC);
        return nullptr;
    }
    return static_cast<MedMgrRequestO*>(data->Slot[slot - 1]);
}

/* addStep - a step whose data holds the objects given, one more reference each */
void addStep(MedBatchO* batch, MedBatchDoT routine, const char* name, int32_t locale, void* first,
             void* second = nullptr) {
    MedBatchDataO* data = MedBatchDataNew();
    if (data != nullptr) {
        for (int i = 0; i < 2; ++i) {
            void* object = i == 0 ? first : second;
            if (object != nullptr)
                ObjIncRefCount(object);
            data->Slot[i] = object;
        }
    }
    MedBatchAddStep(batch, reinterpret_cast<void**>(&data), routine, nullptr,
                    LocaleGetStaticString(name, locale));
}

bool inChanger(TreeNodeO* drive) {
    TreeNodeO* changer = MedUtilChangerOf(drive);
    MedMgrItemO* item = changer != nullptr ? MedDevTreeItem(changer) : nullptr;
    return item != nullptr && (item->lKindBit & MEDMGR_MASK_CHANGERS) != 0;
}

} // namespace

extern "C" {

int32_t MedBatchAddAsfLock(MedBatchO* batch, TreeNodeO* drive, MedMgrRequestO* request) {
    if (drive != nullptr)
        addStep(batch, MedBatchDoAsfLock, "Locking Drive for ASF", 1234, drive, request);
    return 0;
}

int32_t MedBatchAddRequestLock(MedBatchO* batch, MedMgrRequestO* request) {
    addStep(batch, MedBatchDoRequestLock, "Requesting Batch Lock", 1241, request);
    return 0;
}

int32_t MedBatchAddRequestUnlock(MedBatchO* batch, MedMgrRequestO* request) {
    addStep(batch, MedBatchDoRequestUnlock, "Requesting Batch Unlock", 1242, request);
    return 0;
}

int32_t MedBatchAddReleaseChanger(MedBatchO* batch) {
    MedBatchAddStep(batch, nullptr, MedBatchDoReleaseChanger, nullptr,
                    LocaleGetStaticString("Releasing Changer", 1243));
    return 0;
}

int32_t MedBatchAddInformOperator(MedBatchO* batch, TreeNodeO* drive) {
    addStep(batch, MedBatchDoInformOperator, "Informing Operator", 1240, drive);
    return 0;
}

int32_t MedBatchDoAsfLock(MedBatchO*, void* argument) {
    TreeNodeO* drive = slotNode(argument, 1);
    TreeNodeO* bayNode = nullptr;
    if (drive == nullptr || !MedBatchNodeInTree(drive) || MedDevTreeItem(drive) == nullptr) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "ASF lock: drive has left the device tree");
        return MEDMGR_BATCH_NEXT;
    }
    if (!MedDevTreeParentNode(&bayNode, drive, MEDMGR_KIND_BAY) || bayNode == nullptr) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "ASF lock: drive lies in no bay");
        return MEDMGR_BATCH_NEXT;
    }
    MedMgrItemO* item = MedDevTreeItem(drive);
    MedMgrItemO* bay = MedDevTreeItem(bayNode);
    MedMgrAsf2MountReplyO* reply = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&reply), int32_t(sizeof(MedMgrAsf2MountReplyO)),
                      MEDMGR_ASF2_MOUNT_REPLY_MAGIC, MEDMGR_ASF2_MOUNT_REPLY_FORMAT, nullptr,
                      MemGetDefaultPoolId());
    const char* device = MedMgrDriveDeviceName(drive);
    if (reply != nullptr) {
        reply->deviceName = StrDuplicateIntoPool(device != nullptr ? device : "", MemGetDefaultPoolId());
        reply->code = 0;
    }
    LogMessage(100188, 32, nullptr, LocaleGetStaticString("%sDevice '%s' mounted by ASF", 0),
               MedUtilChangerPrefix(drive), MedUtilGetItemName(item));
    int32_t now = MedUtilTimeNow();
    bay->lLock = MEDMGR_BATCH_ASF_LOCK;
    bay->lLockTime = now;
    if ((item->lKindBit & MEDMGR_MASK_DRIVES_MASTERS) != 0)
        item->lLockTime = now;
    MedUtilDeviceTreeChanged();
    MedMgrRequestO* request = dataOf(argument) != nullptr && dataOf(argument)->Slot[1] != nullptr
                                  ? slotRequest(argument, 2)
                                  : nullptr;
    if (request != nullptr && request->requester != nullptr && reply != nullptr) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "ASF mount reply code 0 for '%s'", reply->deviceName);
        MsgSendObject(request->requester, MMGR_ASF2_MOUNT_REPLY_MSG, reply);
    }
    ObjRelease(&reply);
    return MEDMGR_BATCH_NEXT;
}

int32_t MedBatchDoRequestLock(MedBatchO* batch, void* argument) {
    MedMgrRequestO* request = slotRequest(argument, 1);
    if (request != nullptr)
        request->batchId = batch->Id;
    return MEDMGR_BATCH_NEXT;
}

int32_t MedBatchDoRequestUnlock(MedBatchO*, void* argument) {
    MedMgrRequestO* request = slotRequest(argument, 1);
    if (request != nullptr) {
        request->batchId = 0;
        request->status = 1;
        MedMgrRequestsChanged();
    }
    return MEDMGR_BATCH_NEXT;
}

int32_t MedBatchDoReleaseChanger(MedBatchO* batch, void*) {
    UniqueInvalidate(&batch->ChangerInstance);
    return MEDMGR_BATCH_NEXT;
}

int32_t MedBatchDoInformOperator(MedBatchO* batch, void* argument) {
    TreeNodeO* drive = slotNode(argument, 1);
    if (drive == nullptr || !MedBatchNodeInTree(drive) || MedDevTreeItem(drive) == nullptr) {
        LogMessage(100151, 96, &batch->SessionId, "%s",
                   LocaleGetStaticString("Lost device in internal tree", 0));
        return MEDMGR_BATCH_ABORT;
    }
    if (!inChanger(drive))
        return MEDMGR_BATCH_ABORT;
    LogMessage(100223, 160, &batch->SessionId, LocaleGetStaticString("%sDrive '%s' has been unloaded", 0),
               MedUtilChangerPrefix(drive), MedUtilGetItemName(MedDevTreeItem(drive)));
    TreeNodeO* media = nullptr;
    if (MedDevTreeMediaNode(&media, drive, MEDMGR_MASK_MEDIA) == 1 && media != nullptr)
        MedDevTreeRemoveMediaNode(&media);
    return MEDMGR_BATCH_NEXT;
}

} /* extern "C" */
