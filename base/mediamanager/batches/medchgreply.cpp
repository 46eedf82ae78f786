/*
 * medchgreply - reports of the changer managers that belong to no batch, the ASF client's
 * mount and unmount, and the statistics of a library's bays.
 *
 * A report counts only when its sender is the changer manager of a library of the tree
 * (MedUtilFindChangerBySender). Going off line and coming on line both empty the library
 * node, so that its slots, ports and media are rebuilt only from the next inventory. The
 * door state written here is the lDoorState of the library item (see medchgreply.h).
 */
#include <stdio.h>
#include <string.h>
#include <strings.h>

#include "auditor/audevent.h"
#include "backuprecords.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medbatch.h"
#include "medchgreply.h"
#include "medmethod.h"
#include "medmgr.h"
#include "medqueue.h"
#include "medutil.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

HV_TRACE_MODULE("MEDIAMGR")

namespace {

using hv::ScopedObject;

enum { DOOR_UNKNOWN = 0, DOOR_ONLINE = 1, DOOR_OPEN = 4, PORT_OPEN = 8, PORT_EXTENDED = 9 };

template <typename T> T* make(uint32_t magic, const char* format) {
    T* object = nullptr;
    ObjCreateInternal(reinterpret_cast<void**>(&object), int32_t(sizeof(T)), magic, format, nullptr,
                      MemGetDefaultPoolId());
    return object;
}

/* libraryOption - a boolean of the library's "Library" stanza */
bool libraryOption(MedMgrItemO* library, const char* name) {
    int32_t value = 0;
    auto* devFd = ObjCheckType(library->oDevFd, DEVMGR_DEVFD_MAGIC)
                      ? static_cast<DevMgrDevFdO*>(library->oDevFd)
                      : nullptr;
    if (devFd != nullptr && devFd->oOptions != nullptr)
        StnzOptionGetBoolean(&value, devFd->oOptions, "Library", name, 0);
    return value == 1;
}

void logChanger(int32_t id, MedMgrItemO* library, const char* text) {
    LogMessage(id, 32, nullptr, LocaleGetStaticString(text, 0), MedUtilGetItemName(library));
}

void logFailure(MedMgrItemO* library, const char* reason) {
    LogMessage(100390, 32, nullptr, LocaleGetStaticString("Changer '%s': %s", 0), MedUtilGetItemName(library),
               reason != nullptr ? reason : "(null)");
}

void dropPendingVolumes(MedMgrItemO* library) {
    if (library->lKindBit == MEDMGR_KIND_ACSLS && library->oPendingVolumes != nullptr)
        ObjRelease(&library->oPendingVolumes);
}

/* ---- Library status ---- */

void takeOffline(TreeNodeO* node, MedMgrItemO* library) {
    if (ObjCheckType(library->oAddress, MSG_ADDRESS_MAGIC))
        MedBatchAbortForDeadProcess(static_cast<MsgAddressO*>(library->oAddress));
    MedDevTreeCleanChangerNode(node);
    logChanger(100357, library, "Changer '%s' is OFFLINE");
    ModuleTrace(3, 0, TRACE_NORMAL, "Mark library offline");
    if (library->lStatus != MEDMGR_STATUS_OFFLINE) {
        char text[128];
        snprintf(text, sizeof text, LocaleGetStaticString("Library %s has gone offline", 0),
                 MedUtilGetItemName(library));
        AudRaiseEventWithMsg("Library gone offline", "Device", text);
    }
    library->lStatus = MEDMGR_STATUS_OFFLINE;
    /* emptying the node stopped the drives' managers of a library that does not overlap */
    MedMgrWithdrawChangerCallbacks(node);
    dropPendingVolumes(library);
}

void bringOnline(TreeNodeO* node, MedMgrItemO* library, DevMgrChgStatusResultO* result) {
    ModuleTrace(4, 0, TRACE_NORMAL, "Mark library online");
    MedDevTreeCleanChangerNode(node);
    library->lStatus = MEDMGR_STATUS_ONLINE;
    library->lDoorState = DOOR_ONLINE;
    library->uChangerInstance = result->inventory;
    if (library->lKindBit == MEDMGR_KIND_ACSLS) {
        dropPendingVolumes(library);
        auto* map = static_cast<ListO*>(library->oVolumeMap);
        for (ListNodeO* n = ObjCheckType(map, LIST_MAGIC) ? map->first : nullptr; n != nullptr; n = n->next)
            if (ObjCheckType(n->item, MEDMGR_ALLOCATED_MEDIA_MAGIC))
                MedUtilAddSlotElement(node, static_cast<MedMgrAllocatedMediaO*>(n->item), 6);
    }
    MedMgrProcessElementStatus(node, result->oElements, result->oDevice, 1);
    logChanger(100388, library, "Changer '%s' is ONLINE");
}

/* ---- Door and port returns ---- */

/* reportingLibrary - the library of the sender when the body is of the kind; counts a change */
TreeNodeO* reportingLibrary(MsgMessageO* message, uint32_t kind) {
    if (!ObjCheckType(message->body, kind)) {
        ModuleTrace(5, 0, TRACE_NORMAL, "Unexpected object type");
        return nullptr;
    }
    TreeNodeO* node = nullptr;
    if (MedUtilFindChangerBySender(&node, message) != 1 || MedDevTreeItem(node) == nullptr)
        return nullptr;
    MedUtilDeviceTreeChanged();
    return node;
}

int32_t portOpenState(MedMgrItemO* library) {
    return libraryOption(library, "Entry/Exit Port Locks Arm") ? PORT_EXTENDED : PORT_OPEN;
}

/* ---- ASF ---- */

struct AsfDrive {
    const char* path;
    const char* machine;
};

int32_t asfDriveNamed(void* context, TreeNodeO* node) {
    auto* want = static_cast<AsfDrive*>(context);
    MedMgrItemO* item = MedDevTreeItem(node);
    auto* devFd = item != nullptr && ObjCheckType(item->oDevFd, DEVMGR_DEVFD_MAGIC)
                      ? static_cast<DevMgrDevFdO*>(item->oDevFd)
                      : nullptr;
    const char* path = MedMgrDriveDeviceName(node);
    const char* machine = devFd != nullptr ? devFd->pszMachine : nullptr;
    bool match = path != nullptr && machine != nullptr && want->machine != nullptr &&
                 strcmp(path, want->path) == 0 && strcasecmp(machine, want->machine) == 0;
    ModuleTrace(6, 0, TRACE_VERBOSE, "%s = ('%s' == '%s') && ('%s' == '%s')", match ? "TRUE" : "FALSE",
                path != nullptr ? path : "", want->path, machine != nullptr ? machine : "",
                want->machine != nullptr ? want->machine : "");
    return match ? 1 : 0;
}

/* ---- Bay statistics ---- */

void addUses(MedMgrBayStatsO* stats, ListO* extensions) {
    auto* use = static_cast<MedMgrDriveUseO*>(MedUtilExtension(extensions, MEDMGR_DRIVE_USE_MAGIC));
    if (use == nullptr)
        return;
    stats->readUses += use->readUses;
    stats->writeUses += use->writeUses;
}

} // namespace

extern "C" {

void MedMgrHandleChangerStatusMsg(MsgMessageO* message) {
    ModuleTrace(10, 0, TRACE_NORMAL, "Process Changer Status Message (BEGIN)");
    auto* result = static_cast<DevMgrChgStatusResultO*>(message->body);
    TreeNodeO* node = nullptr;
    if (!ObjCheckType(result, DEVMGR_CHG_STATUS_RESULT_MAGIC)) {
        ModuleTrace(11, 0, TRACE_NORMAL, "Unexpected object type");
        return;
    }
    if (MedUtilFindChangerBySender(&node, message) != 1)
        return;
    MedMgrItemO* library = MedDevTreeItem(node);
    ModuleTrace(12, 0, TRACE_NORMAL, "Found library node, oResult status = %ld", long(result->lStatus));
    switch (result->lStatus) {
    case 0:
    case 1:
    case 3:
    case 4:
    case 5:
        takeOffline(node, library);
        break;
    case 2:
        bringOnline(node, library, result);
        break;
    case 6:
        MedMgrProcessElementStatus(node, result->oElements, result->oDevice, 0);
        break;
    default:
        break;
    }
    ModuleTrace(13, 0, TRACE_NORMAL, "Process Changer Status Message (END)");
}

static void acslsQueryReply(MsgMessageO* message, const char* begin, const char* end) {
    ModuleTrace(20, 0, TRACE_NORMAL, "%s", begin);
    TreeNodeO* node = nullptr;
    if (!ObjCheckType(message->body, LIST_MAGIC)) {
        ModuleTrace(21, 0, TRACE_NORMAL, "Unexpected object type");
    } else if (MedUtilFindChangerBySender(&node, message) == 1) {
        MedDevTreeItem(node)->bCleanRequested = 0;
        ModuleTrace(22, 0, TRACE_NORMAL, "Found library node");
        MedMgrProcessElementStatus(node, static_cast<ListO*>(message->body), nullptr, 0);
    }
    ModuleTrace(23, 0, TRACE_NORMAL, "%s", end);
}

void MedMgrHandleAcslsQueryDriveReply(MsgMessageO* message) {
    acslsQueryReply(message, "Process ACSLS Query Drive Reply Message (BEGIN)",
                    "Process ACSLS Query Drive Reply Message (END)");
}

void MedMgrHandleAcslsQueryMediaReply(MsgMessageO* message) {
    acslsQueryReply(message, "Process ACSLS Query Media Reply Message (BEGIN)",
                    "Process ACSLS Query Media Reply Message (END)");
}

void MedMgrHandleOpenDoorReturn(MsgMessageO* message) {
    ModuleTrace(30, 0, TRACE_NORMAL, "Process Open Door Return Message (BEGIN)");
    TreeNodeO* node = reportingLibrary(message, DEVMGR_STATUS_MAGIC);
    if (node == nullptr)
        return;
    MedMgrItemO* library = MedDevTreeItem(node);
    auto* status = static_cast<DevMgrStatusO*>(message->body);
    ModuleTrace(31, 0, TRACE_NORMAL, "Do a routine scan as a library door is now open");
    MedMgrRequestRoutineScan("Library Door open", MEDMGR_SCAN_IMMEDIATE);
    if (status->bSuccess) {
        library->lDoorState = DOOR_OPEN;
        MedDevTreeCleanChangerNode(node);
        ModuleTrace(32, 0, TRACE_NORMAL, "Abort any labeling requests");
        MedMgrWithdrawChangerCallbacks(node);
        logChanger(100389, library, "Changer '%s': Door Open");
    } else {
        library->lDoorState = DOOR_ONLINE;
        logFailure(library, status->pszText);
    }
}

void MedMgrHandleCloseDoorReturn(MsgMessageO* message) {
    ModuleTrace(40, 0, TRACE_NORMAL, "Process Close Door Return Message (BEGIN)");
    TreeNodeO* node = reportingLibrary(message, DEVMGR_STATUS_MAGIC);
    if (node == nullptr)
        return;
    MedMgrItemO* library = MedDevTreeItem(node);
    auto* status = static_cast<DevMgrStatusO*>(message->body);
    if (status->bSuccess) {
        library->lDoorState = DOOR_UNKNOWN;
        library->lStatus = MEDMGR_STATUS_OFFLINE;
        MedDevTreeCleanChangerNode(node);
        logChanger(100391, library, "Changer '%s': Door Closed");
    } else {
        library->lDoorState = DOOR_OPEN;
        logFailure(library, status->pszText);
    }
}

void MedMgrHandleAllowEntryExitReturn(MsgMessageO* message) {
    ModuleTrace(50, 0, TRACE_NORMAL, "Process Allow Entry/Exit Return Message (BEGIN)");
    TreeNodeO* node = reportingLibrary(message, DEVMGR_STATUS_MAGIC);
    if (node == nullptr)
        return;
    MedMgrItemO* library = MedDevTreeItem(node);
    auto* status = static_cast<DevMgrStatusO*>(message->body);
    ModuleTrace(51, 0, TRACE_NORMAL, "Do a routine scan as EE Port opened");
    MedMgrRequestRoutineScan("EE Port opened", MEDMGR_SCAN_IMMEDIATE);
    if (status->bSuccess) {
        library->lDoorState = portOpenState(library);
        logChanger(library->lDoorState == PORT_EXTENDED ? 100392 : 100393, library,
                   library->lDoorState == PORT_EXTENDED ? "Changer '%s': Entry/Exit Port Extended"
                                                        : "Changer '%s': Entry/ExitPort Open");
        MedDevTreeClearPorts(node);
    } else {
        library->lDoorState = DOOR_ONLINE;
        logFailure(library, status->pszText);
    }
}

void MedMgrHandlePreventEntryExitReturn(MsgMessageO* message) {
    ModuleTrace(60, 0, TRACE_NORMAL, "Process Prevent Entry/Exit Return Message (BEGIN)");
    TreeNodeO* node = reportingLibrary(message, DEVMGR_PREVENT_ENTRY_EXIT_RETURN_MAGIC);
    if (node == nullptr)
        return;
    MedMgrItemO* library = MedDevTreeItem(node);
    auto* status = static_cast<DevMgrPreventEntryExitReturnO*>(message->body);
    if (status->bSuccess) {
        int32_t before = library->lDoorState;
        MedDevTreeClearPorts(node);
        logChanger(100394, library, "Changer '%s': Entry/Exit Port Closed");
        MedMgrProcessPortElementStatus(node, status->oPorts, before);
        library->lDoorState = DOOR_ONLINE;
    } else {
        library->lDoorState = portOpenState(library);
        logFailure(library, status->pszText);
    }
}

void MedMgrHandleChangerStatusChange(MsgMessageO* message) {
    ModuleTrace(70, 0, TRACE_NORMAL, "Process changer status change Message (BEGIN)");
    auto* body = static_cast<DevMgrDeviceChgStatusO*>(message->body);
    TreeNodeO* node = nullptr;
    if (ObjCheckType(body, DEVMGR_DEVICE_CHGSTATUS_MAGIC) &&
        MedUtilFindChangerBySender(&node, message) == 1) {
        MedMgrItemO* library = MedDevTreeItem(node);
        const char* now = library->pszBarcode;
        const char* text = body->pszText;
        bool same = (now == nullptr && text == nullptr) ||
                    (now != nullptr && text != nullptr && strcmp(now, text) == 0);
        if (!same) {
            if (library->pszBarcode != nullptr)
                MemFree(&library->pszBarcode);
            library->pszBarcode =
                text != nullptr ? StrDuplicateIntoPool(text, MemGetDefaultPoolId()) : nullptr;
            if (!gtMedMgrConfig.disableGuiStrings)
                MedUtilDeviceTreeChanged();
        }
    }
    ModuleTrace(71, 0, TRACE_NORMAL, "Process changer status change Message (END)");
}

void MedMgrHandleAsf2MountRequestMsg(MsgMessageO* message) {
    if (!ObjCheckType(message->body, MEDMGR_ASF2_MOUNT_REQUEST_MAGIC)) {
        ScopedObject<MedMgrAsf2MountReplyO> refusal(
            make<MedMgrAsf2MountReplyO>(MEDMGR_ASF2_MOUNT_REPLY_MAGIC, MEDMGR_ASF2_MOUNT_REPLY_FORMAT));
        if (refusal.p != nullptr) {
            refusal.p->code = 1;
            MedDbReply(message, MMGR_ASF2_MOUNT_REPLY_MSG, refusal.p);
        }
        return;
    }
    ScopedObject<MsgAddressO> requester;
    if (MsgGetSender(requester.out(), message) != 1 || requester.p == nullptr)
        return;
    ProcInformOnDeath(requester.p);
    void* details = message->body;
    ObjIncRefCount(details);
    MedMgrAddRequest(requester.p, 4, &details, -1);
    if (details != nullptr)
        ObjRelease(&details);
    MedMgrRequestsChanged();
    ModuleTrace(80, 0, TRACE_NORMAL, "Do a state change because a Asf2 mount has been requested");
    gbMedMgrStateChange = 1;
}

int32_t MedMgrAsfUnmountDevice(MedMgrAsf2UnmountReplyO* reply, MsgMessageO*,
                               MedMgrAsf2UnmountRequestO* request) {
    reply->code = 1;
    if (request->devicePath == nullptr || request->devicePath[0] == '\0')
        return 0;
    AsfDrive want{request->devicePath, request->machine};
    TreeNodeO* drive = nullptr;
    if (MedDevTreeFindDrive(&drive, nullptr, asfDriveNamed, &want, MEDMGR_MASK_DRIVES) != 1 ||
        drive == nullptr) {
        reply->code = 2;
        return 0;
    }
    TreeNodeO* bayNode = nullptr;
    MedMgrItemO* bay =
        MedDevTreeParentNode(&bayNode, drive, MEDMGR_KIND_BAY) == 1 ? MedDevTreeItem(bayNode) : nullptr;
    if (bay == nullptr || bay->lLock != MEDMGR_ASF_LOCK) {
        reply->code = 6;
        return 0;
    }
    LogMessage(100395, 32, nullptr, LocaleGetStaticString("%sDevice '%s' unmounted by ASF", 0),
               MedUtilChangerPrefix(bayNode), MedUtilGetItemName(MedDevTreeItem(drive)));
    bay->lLock = 0;
    MedUtilDeviceTreeChanged();
    ModuleTrace(90, 0, TRACE_NORMAL, "Do a State Change because an ASF2 locked bay has been freed");
    gbMedMgrStateChange = 1;
    reply->code = 0;
    return 1;
}

void MedMgrHandleAsf2UnmountRequestMsg(MsgMessageO* message) {
    auto* request = static_cast<MedMgrAsf2UnmountRequestO*>(message->body);
    if (!ObjCheckType(request, MEDMGR_ASF2_UNMOUNT_REQUEST_MAGIC)) {
        MedDbReply(message, MMGR_ASF2_UNMOUNT_REPLY_MSG, nullptr);
        return;
    }
    ScopedObject<MedMgrAsf2UnmountReplyO> reply(
        make<MedMgrAsf2UnmountReplyO>(MEDMGR_ASF2_UNMOUNT_REPLY_MAGIC, MEDMGR_ASF2_UNMOUNT_REPLY_FORMAT));
    if (reply.p == nullptr)
        return;
    MedMgrAsfUnmountDevice(reply.p, message, request);
    MedDbReply(message, MMGR_ASF2_UNMOUNT_REPLY_MSG, reply.p);
}

int32_t MedMgrCancelChangerCallbacks(void* entry, TreeNodeO* changer) {
    return MedMethodCallCallback(nullptr, nullptr, nullptr, static_cast<MedMgrCallbackO*>(entry), nullptr,
                                 changer) == 1
               ? 0
               : 1;
}

/* A routine's answer may drop other records, so every drop starts the walk again. */
void MedMgrWithdrawChangerCallbacks(TreeNodeO* changer) {
    for (bool removed = true; removed && goMedMgrCallbacks != nullptr;) {
        void* done = nullptr;
        removed = ObjMapSearch(
                      &done, goMedMgrCallbacks,
                      [](void* item, void* c) {
                          return MedMgrCancelChangerCallbacks(item, static_cast<TreeNodeO*>(c)) == 0 ? 1 : 0;
                      },
                      changer) == 1 &&
                  done != nullptr;
        if (removed)
            ObjMapRemove(goMedMgrCallbacks, done);
        ObjRelease(&done);
    }
}

int32_t MedMgrAddDriveToBayStatistics(void* bayItem, TreeNodeO* node) {
    auto* stats = static_cast<MedMgrBayStatsO*>(static_cast<MedMgrItemO*>(bayItem)->oBayStats);
    MedMgrItemO* drive = MedDevTreeItem(node);
    ScopedObject<MedMgrDriveStatsO> record;
    if (stats == nullptr || drive == nullptr || !ObjCheckType(drive->oDevFd, DEVMGR_DEVFD_MAGIC) ||
        MediaDbFindDriveStatistics(record.out(), drive) != 1 || record.p == nullptr)
        return 1;
    stats->bytesWritten += record.p->TotalDataWritten;
    stats->bytesRead += record.p->TotalDataRead;
    stats->writeErrors += int64_t(record.p->WriteErrors);
    stats->readErrors += int64_t(record.p->ReadErrors);
    addUses(stats, record.p->Extension);
    return 1;
}

int32_t MedMgrCreateBayStatistics(int32_t* changed, TreeNodeO* bayNode) {
    MedMgrItemO* bay = MedDevTreeItem(bayNode);
    if (bay == nullptr || ObjCheckType(bay->oBayStats, MEDMGR_BAY_STATS_MAGIC))
        return 1;
    auto* stats = make<MedMgrBayStatsO>(MEDMGR_BAY_STATS_MAGIC, MEDMGR_BAY_STATS_FORMAT);
    auto* clean = make<MedMgrBayCleanStatsO>(MEDMGR_BAY_CLEAN_STATS_MAGIC, MEDMGR_BAY_CLEAN_STATS_FORMAT);
    if (stats == nullptr || clean == nullptr) {
        ObjRelease(&stats);
        ObjRelease(&clean);
        return 1;
    }
    if (bay->oBayStats != nullptr)
        ObjRelease(&bay->oBayStats);
    if (bay->oBayCleanStats != nullptr)
        ObjRelease(&bay->oBayCleanStats);
    bay->oBayStats = stats;
    bay->oBayCleanStats = clean;
    MedDevTreeWalkDrives(bayNode, MedMgrAddDriveToBayStatistics, bay, MEDMGR_MASK_DRIVES);
    clean->bytes = stats->bytesWritten + stats->bytesRead;
    clean->errors = stats->writeErrors + stats->readErrors;
    clean->lastCleaned = MedUtilTimeNow();
    clean->uses = stats->readUses + stats->writeUses;
    if (changed != nullptr)
        *changed = 1;
    return 1;
}

} /* extern "C" */
