/*
 * medbatchdrive - the drive steps of batches (relocate, open, close, initialise, load,
 * unload, position) and the bad-device rule that, after a failed position or transfer,
 * decides whether the media or the drive is to blame.
 *
 * Every request goes to the drive item's oAddress with the batch's DEVMGR_REQUEST_HEADER
 * (MedBatchSendDeviceRequest). The bay's flag word (medbatch.h) records what the device has
 * done: open 0x100 / closed 0x200, loaded 0x10 / unloaded 0x20; a step whose work the flags
 * say is done sends nothing. Failure records carry the last device trace as context. While a
 * request is outstanding the drive item shows what it is doing ("Opening", ...).
 */
#include <stdarg.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "auditor/audevent.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/stnzoption.h"
#include "core/unique.h"
#include "database.h"
#include "devtree.h"
#include "medbatch.h"
#include "medbatchdrive.h"
#include "medbatchstep.h"
#include "medmgr.h"
#include "medutil.h"
#include "retire.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace {

constexpr int32_t kOpen = 0x100, kClosed = 0x200, kOpenMask = 0x0F00;
constexpr int32_t kLoaded = 0x10, kUnloaded = 0x20, kLoadMask = 0x00F0;
constexpr int32_t kWholeBay = 0, kOnlyDrive = 1; /* offline modes */

using medstep::dataOf;
using medstep::devFdOf;
using medstep::itemOf;
using medstep::nameOf;
using medstep::present;
using medstep::record;
using medstep::send;
using medstep::setText;
using medstep::text;

/* slotOf - the object of the slot when it is of the kind (reported when it is not) */
void* slotOf(void* argument, int32_t slot, uint32_t kind, bool optional = false) {
    MedBatchDataO* data = dataOf(argument);
    if (data == nullptr)
        return nullptr;
    void* object = data->Slot[slot - 1];
    if (object == nullptr && optional)
        return nullptr;
    if (!ObjCheckType(object, kind)) {
        MedBatchDataBadArgument(data, slot, kind);
        return nullptr;
    }
    return object;
}

ListO* optionsOf(TreeNodeO* node) {
    DevMgrDevFdO* devFd = devFdOf(node);
    return devFd != nullptr && ObjCheckType(devFd->oOptions, LIST_MAGIC) ? devFd->oOptions : nullptr;
}

/* The data or cleaning media node held by the drive, or null. */
TreeNodeO* mediaIn(TreeNodeO* drive, int32_t mask = MEDMGR_MASK_MEDIA) {
    TreeNodeO* media = nullptr;
    return MedDevTreeMediaNode(&media, drive, mask) == 1 ? media : nullptr;
}

const char* mediaText(TreeNodeO* media) {
    MedMgrItemO* item = itemOf(media);
    return item != nullptr ? MedUtilDescribeMediaItem(item) : "";
}

void event(const char* name, const std::string& message) {
    AudRaiseEventWithMsg(name, "Media", message.c_str());
}

std::string format(const char* english, const char* a, const char* b = nullptr) {
    char buffer[512];
    snprintf(buffer, sizeof buffer, text(english), a, b);
    return buffer;
}

int32_t driveMediaClass(TreeNodeO* drive) {
    int32_t mediaClass = 0;
    MedUtilGetDriveMediaType(&mediaClass, devFdOf(drive));
    return mediaClass;
}

ObjBooleanO* booleanNew(int32_t value) {
    ObjBooleanO* flag = nullptr;
    ObjCreate(&flag, ObjBooleanO, OBJ_BOOLEAN_MAGIC, OBJ_BOOLEAN_FORMAT, MemGetDefaultPoolId());
    if (flag != nullptr)
        flag->value = value ? 1 : 0;
    return flag;
}

/* addStep - a drive step with its three slots; the objects gain a reference, owned ones none */
void addStep(MedBatchO* batch, MedBatchDoT doStep, MedBatchReturnT returnStep, const char* name,
             int32_t locale, void* first, void* second, void* third, bool ownSecond = false,
             bool ownThird = false) {
    MedBatchDataO* data = MedBatchDataNew();
    if (data != nullptr) {
        void* objects[3] = {first, second, third};
        bool owned[3] = {false, ownSecond, ownThird};
        for (int i = 0; i < 3; ++i) {
            if (objects[i] != nullptr && !owned[i])
                ObjIncRefCount(objects[i]);
            data->Slot[i] = objects[i];
        }
    } else {
        if (ownSecond)
            ObjRelease(&second);
        if (ownThird)
            ObjRelease(&third);
    }
    MedBatchAddStep(batch, reinterpret_cast<void**>(&data), doStep, returnStep,
                    LocaleGetStaticString(name, locale));
}

/* The Load reply of a data media that found cleaning media in the drive. */
void replaceByCleaningMedia(TreeNodeO* drive) {
    int32_t mixed = -1;
    TreeNodeO* held = mediaIn(drive);
    if (held != nullptr) {
        mixed = itemOf(held)->lMixedType;
        MedDevTreeRemoveMediaNode(&held);
    }
    TreeNodeO* made = nullptr;
    MedDevTreeMediaCleanNodeCreate(&made, drive, driveMediaClass(drive), mixed, -1, 4, nullptr);
}

/* The Load reply of a cleaning load that found data media: an ordinary media node of unknown
 * content stands in the drive, as the media check makes for unknown media. */
void replaceByUnknownMedia(TreeNodeO* drive, DevMgrLoadMediaResultO* result) {
    int32_t mixed = -1;
    TreeNodeO* held = mediaIn(drive);
    if (held != nullptr) {
        mixed = itemOf(held)->lMixedType;
        MedDevTreeRemoveMediaNode(&held);
    }
    int32_t mediaClass = result != nullptr && result->mediaKind != DEV_MEDIA_KIND_DEFAULT
                             ? result->mediaKind
                             : driveMediaClass(drive);
    TreeNodeO* made = nullptr;
    MedDevTreeMediaNodeCreate(&made, drive, mediaClass, mixed, -1, 4, nullptr, 0);
    if (made != nullptr && itemOf(made) != nullptr)
        MediaUtilSetMediaItemName(itemOf(made), 1);
}

/* cleaningDone - the bay's cleaning statistics after a load answered 283 */
void cleaningDone(TreeNodeO* drive) {
    TreeNodeO* bayNode = nullptr;
    if (!MedDevTreeParentNode(&bayNode, drive, MEDMGR_KIND_BAY) || bayNode == nullptr)
        return;
    MedMgrItemO* bay = itemOf(bayNode);
    if (!ObjCheckType(bay->oBayCleanStats, MEDMGR_BAY_CLEAN_STATS_MAGIC))
        return;
    auto* clean = static_cast<MedMgrBayCleanStatsO*>(bay->oBayCleanStats);
    clean->lastCleaned = MedUtilTimeNow();
    clean->word++;
    if (ObjCheckType(bay->oBayStats, MEDMGR_BAY_STATS_MAGIC)) {
        auto* stats = static_cast<MedMgrBayStatsO*>(bay->oBayStats);
        clean->bytes = stats->bytesWritten + stats->bytesRead;
        clean->errors = stats->writeErrors + stats->readErrors;
        clean->uses = stats->writeUses + stats->readUses;
    }
    MedDevTreeSaveSystemState();
}

/* livesLeft - the cleaning media spent one life: its name and the remembered counts follow */
void livesLeft(MedBatchO* batch, TreeNodeO* drive, TreeNodeO* cleaning) {
    MedMgrItemO* item = itemOf(cleaning);
    record(batch, 100142, 32, false, text("%s cleaned successfully"), nameOf(drive));
    item->lCapacity--;
    MediaUtilSetMediaItemName(item, 8);
    MedUtilDeviceTreeChanged();
    TreeNodeO* changer = MedUtilChangerOf(drive);
    MedMgrItemO* library = itemOf(changer);
    if (item->lBarcodeState == 6 && item->pszBarcode != nullptr)
        MedMgrCleaningLivesSetByName(item->pszBarcode, item->lCapacity);
    TreeNodeO* home = nullptr;
    if (library != nullptr && item->lHome >= 0 &&
        MedUtilFindStorageByElementAddress(&home, changer, item->lHome) && home != nullptr)
        MedMgrCleaningLivesSetBySlot(&library->uItemId, itemOf(home)->lNumber, item->lCapacity);
    MedDevTreeSaveSystemState();
}

/* The position step's record of a failure, for the bad-device rule's drive number match. */
struct SuspectContext {
    int32_t drive;
};

} // namespace

extern "C" {

/* ---- Relocate ---- */

int32_t MedBatchAddRelocateMedia(MedBatchO* batch, TreeNodeO* drive, TreeNodeO* media) {
    addStep(batch, MedBatchDoRelocateMedia, nullptr, "Relocating Media to Active Drive", 1197, drive, media,
            nullptr);
    return 0;
}

int32_t MedBatchDoRelocateMedia(MedBatchO* batch, void* argument) {
    auto* drive = static_cast<TreeNodeO*>(slotOf(argument, 1, TREENODE_MAGIC));
    auto* media = static_cast<TreeNodeO*>(slotOf(argument, 2, TREENODE_MAGIC));
    if (!present(batch, drive, 100568, "Lost drive node from internal tree") ||
        !present(batch, media, 100569, "Lost media node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    if (media->parent != drive)
        MedDevTreeMoveNode(drive, media);
    return MEDMGR_BATCH_NEXT;
}

/* ---- Open ---- */

int32_t MedBatchAddOpenDevice(MedBatchO* batch, TreeNodeO* drive, DevMgrPositionO* position) {
    if (drive == nullptr || itemOf(drive) == nullptr) {
        MedBatchTrace(__LINE__, TRACE_ALWAYS, "Invalid drive node");
        ProcCrash(0);
    }
    addStep(batch, MedBatchDoOpenDevice, MedBatchDoRtOpenDevice, "Opening Device", 1201, drive, position,
            nullptr);
    return 0;
}

int32_t MedBatchDoOpenDevice(MedBatchO* batch, void* argument) {
    auto* drive = static_cast<TreeNodeO*>(slotOf(argument, 1, TREENODE_MAGIC));
    if (!present(batch, drive, 100570, "Lost drive node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    if (MedBatchGetBayFlag(drive, kOpenMask) == kOpen)
        return MEDMGR_BATCH_NEXT;
    MedMgrItemO* item = itemOf(drive);
    const char* prefix = MedUtilChangerPrefix(drive);
    bool sent = false;
    const char* waiting = "Opening";
    int32_t locale = 1200;
    if (item->lKindBit == MEDMGR_KIND_NDMP_DRIVE) {
        DevMgrDevFdO* devFd = devFdOf(drive);
        if (devFd != nullptr) {
            LogMessageWithContext(100571, 16, &batch->SessionId, devFd->oOptions,
                                  text("%sOpen NDMP device '%s'"), prefix, nameOf(drive));
            StnzOptionSetBoolean(devFd->oOptions, "Scsi Tape", "Do not issue Prevent/Allow commands",
                                 gtMedMgrConfig.noPreventAllow);
            StnzOptionSetBoolean(devFd->oOptions, "Scsi Tape", "Check Serial Number",
                                 gtMedMgrConfig.checkSerialNumbers);
        } else {
            record(batch, 100120, 16, false, text("%sOpen device '%s'"), prefix, nameOf(drive));
        }
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Check serial number %s",
                      gtMedMgrConfig.checkSerialNumbers ? "TRUE" : "FALSE");
        sent = send(batch, drive, DEVMGR_OPEN_DEVICE_NDMP_MSG, devFd);
        locale = 1198;
    } else {
        record(batch, 100120, 16, false, text("%sOpen device '%s'"), prefix, nameOf(drive));
        auto* position = static_cast<DevMgrPositionO*>(slotOf(argument, 2, DEVMGR_POSITION_MAGIC, true));
        if (position != nullptr && position->valid == 1) {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Open at pos %s:%ld:%ld size %ld at %p", "TRUE",
                          long(position->segment), long(position->block), long(position->blockSize),
                          static_cast<void*>(position));
            sent = send(batch, drive, DEVMGR_OPEN_WITH_POSITION_MSG, position);
            locale = 1199;
        } else {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "No position supplied");
            sent = send(batch, drive, DEVMGR_OPEN_DEVICE_MSG, nullptr);
        }
    }
    if (!sent) {
        record(batch, 100121, 96, false, text("%sOpen device '%s' failed, Device unavailable"), prefix,
               nameOf(drive));
        return MEDMGR_BATCH_ABORT;
    }
    setText(drive, waiting, locale);
    return MEDMGR_BATCH_WAIT;
}

int32_t MedBatchDoRtOpenDevice(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    auto* drive = static_cast<TreeNodeO*>(slotOf(argument, 1, TREENODE_MAGIC));
    if (!present(batch, drive, 100572, "Lost drive node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    int32_t status = MedBatchReturnValue(reply, DEVMGR_OPEN_DEVICE_RETURN_MSG);
    if (status != 0)
        status = MedBatchReturnValue(reply, DEVMGR_OPEN_DEVICE_NDMP_RETURN_MSG);
    const char* prefix = MedUtilChangerPrefix(drive);
    if (status == 0) {
        MedBatchSetBayFlag(drive, kOpenMask, kOpen);
        record(batch, 100122, 32, false, text("%sOpen device '%s' succeeded"), prefix, nameOf(drive));
        setText(drive, nullptr, 0);
        return MEDMGR_BATCH_NEXT;
    }
    if (status == DEV_SERIAL_CHANGED) {
        char* recorded = nullptr;
        ListO* options = optionsOf(drive);
        if (options != nullptr)
            StnzOptionGetString(&recorded, options, "Device", "Serial Number", "");
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Serial number was '%s', the device reports another",
                      recorded != nullptr ? recorded : "");
        MemFree(&recorded);
    }
    std::string name = nameOf(drive);
    MedBatchSetDeviceOffline(drive, kOnlyDrive, batch->Id);
    record(batch, 100123, 96, true, text("%sOpen Drive '%s' failed"), prefix, name.c_str());
    record(batch, 100124, 32, false, text("%sDevice '%s' OFFLINE"), prefix, name.c_str());
    return MEDMGR_BATCH_ABORT;
}

/* ---- Close ---- */

int32_t MedBatchAddCloseDevice(MedBatchO* batch, TreeNodeO* drive, DevMgrPositionO* position, void* logFlag) {
    addStep(batch, MedBatchDoCloseDevice, MedBatchDoRtCloseDevice, "Closing Device", 1203, drive, position,
            logFlag);
    return 0;
}

static bool logsClose(void* argument) {
    auto* flag = static_cast<ObjBooleanO*>(slotOf(argument, 3, OBJ_BOOLEAN_MAGIC, true));
    return flag != nullptr && flag->value != 0;
}

int32_t MedBatchDoCloseDevice(MedBatchO* batch, void* argument) {
    auto* drive = static_cast<TreeNodeO*>(slotOf(argument, 1, TREENODE_MAGIC));
    if (!present(batch, drive, 100573, "Lost drive node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    if (MedBatchGetBayFlag(drive, kOpenMask) == kClosed) {
        MedBatchMakeBayAvailable(drive);
        return MEDMGR_BATCH_NEXT;
    }
    bool log = logsClose(argument);
    const char* prefix = MedUtilChangerPrefix(drive);
    setText(drive, "Closing", 1202);
    if (log)
        record(batch, 100125, 16, false, text("%sDevice '%s' close"), prefix, nameOf(drive));
    if (!send(batch, drive, DEVMGR_CLOSE_DEVICE_MSG, nullptr)) {
        if (log)
            record(batch, 100126, 96, false, text("%sClose device '%s' failed, Device unavailable"), prefix,
                   nameOf(drive));
        return MEDMGR_BATCH_ABORT;
    }
    return MEDMGR_BATCH_WAIT;
}

int32_t MedBatchDoRtCloseDevice(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    auto* drive = static_cast<TreeNodeO*>(slotOf(argument, 1, TREENODE_MAGIC));
    if (!present(batch, drive, 100574, "Lost drive node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    setText(drive, nullptr, 0);
    void* result = nullptr;
    int32_t status = MedBatchGetReturn(&result, reply, DEVMGR_CLOSE_DEVICE_RETURN_MSG);
    bool log = logsClose(argument);
    const char* prefix = MedUtilChangerPrefix(drive);
    if (status == 0) {
        auto* kept = static_cast<DevMgrPositionO*>(slotOf(argument, 2, DEVMGR_POSITION_MAGIC, true));
        if (kept != nullptr && ObjCheckType(result, DEVMGR_POSITION_MAGIC)) {
            auto* at = static_cast<DevMgrPositionO*>(result);
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Closed device at pos %s:%ld:%ld",
                          kept->valid ? "TRUE" : "FALSE", long(kept->segment), long(kept->block));
            kept->valid = at->valid;
            kept->segment = at->segment;
            kept->block = at->block;
            kept->blockSize = at->blockSize;
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Closed device at pos %s:%ld:%ld",
                          kept->valid ? "TRUE" : "FALSE", long(kept->segment), long(kept->block));
        }
        MedBatchSetBayFlag(drive, kOpenMask, kClosed);
        if (itemOf(drive)->lStatus == MEDMGR_STATUS_ONLINE)
            MedBatchMakeBayAvailable(drive);
        MedUtilDeviceTreeChanged();
        if (log)
            record(batch, 100127, 32, false, text("%sClose Drive '%s' succeeded"), prefix, nameOf(drive));
        ObjRelease(&result);
        return MEDMGR_BATCH_NEXT;
    }
    ObjRelease(&result);
    std::string name = nameOf(drive);
    MedBatchSetDeviceOffline(drive, kWholeBay, batch->Id);
    if (log) {
        record(batch, 100128, 96, true, text("%sClose Drive '%s' failed"), prefix, name.c_str());
        record(batch, 100129, 32, false, text("%sDrive '%s' OFFLINE"), prefix, name.c_str());
    }
    return MEDMGR_BATCH_ABORT;
}

/* ---- Init (blanking) ---- */

int32_t MedBatchAddInitMedia(MedBatchO* batch, TreeNodeO* media, TreeNodeO* drive) {
    addStep(batch, MedBatchDoInitMedia, MedBatchDoRtInitMedia, "Initializing Media", 1205, drive, media,
            nullptr);
    return 0;
}

int32_t MedBatchDoInitMedia(MedBatchO* batch, void* argument) {
    auto* drive = static_cast<TreeNodeO*>(slotOf(argument, 1, TREENODE_MAGIC));
    auto* media = static_cast<TreeNodeO*>(slotOf(argument, 2, TREENODE_MAGIC));
    if (!present(batch, drive, 100575, "Lost drive node from internal tree") ||
        !present(batch, media, 100576, "Lost media node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    MedMgrItemO* item = itemOf(media);
    const char* prefix = MedUtilChangerPrefix(drive);
    std::string described = mediaText(media);
    if (item->bWriteProtected) {
        record(batch, 100577, 96, false, text("%sMedia %s in '%s' is write protected, cannot be blanked"),
               prefix, described.c_str(), nameOf(drive));
        return MEDMGR_BATCH_ABORT;
    }
    /* Everything on the media is retired first; media still in use cannot be blanked. */
    bool free = MediaMgrRetireMedia(&item->uMediaId, batch->Id, 1) == 1;
    if (!free) {
        record(batch, 100578, 96, false, text("%sMedia %s in '%s' is in use, cannot be blanked"), prefix,
               described.c_str(), nameOf(drive));
        return MEDMGR_BATCH_ABORT;
    }
    record(batch, 100579, 16, false, text("%sInitializing media %s in '%s'"), prefix, described.c_str(),
           nameOf(drive));
    if (item->pszBarcode != nullptr && item->pszBarcode[0] != '\0')
        MediaDbBarcodeDelete(item->pszBarcode, 0);
    MediaDbBarcodeDeleteByMid(&item->uMediaId);
    struct InitMedia {
        int32_t mode; /* i: 0 */
    };
    InitMedia* body = nullptr;
    ObjCreate(&body, InitMedia, DEVMGR_INIT_MEDIA_MAGIC, DEVMGR_INIT_MEDIA_FORMAT, MemGetDefaultPoolId());
    bool sent = body != nullptr && send(batch, drive, DEVMGR_INIT_MEDIA_MSG, body);
    ObjRelease(&body);
    if (!sent) {
        record(batch, 100133, 96, false, text("%sInitialize media in '%s' failed, Device unavailable"),
               prefix, nameOf(drive));
        return MEDMGR_BATCH_ABORT;
    }
    setText(drive, "Initializing", 1204);
    return MEDMGR_BATCH_WAIT;
}

int32_t MedBatchDoRtInitMedia(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    auto* drive = static_cast<TreeNodeO*>(slotOf(argument, 1, TREENODE_MAGIC));
    auto* media = static_cast<TreeNodeO*>(slotOf(argument, 2, TREENODE_MAGIC));
    if (!present(batch, drive, 100580, "Lost drive node from internal tree") ||
        !present(batch, media, 100581, "Lost media node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    int32_t status = MedBatchReturnValue(reply, DEVMGR_INIT_MEDIA_RETURN_MSG);
    setText(drive, nullptr, 0);
    MedMgrItemO* item = itemOf(media);
    const char* prefix = MedUtilChangerPrefix(drive);
    if (status == 0) {
        MedUtilDeleteMediaData(item);
        UniqueCreate(&item->uMediaId);
        MediaUtilSetMediaItemName(item, 3);
        event("Media Blanked", item->pszBarcode != nullptr && item->lBarcodeState == 6
                                   ? format("Media item with barcode '%s' was blanked", item->pszBarcode)
                                   : std::string(text("Media item without barcode was blanked")));
        return MEDMGR_BATCH_NEXT;
    }
    if (status == DEV_WORM_MEDIA) {
        record(batch, 100134, 80, true, text("%sBlank media in '%s' failed, cannot blank worm media"), prefix,
               nameOf(drive));
        return MEDMGR_BATCH_ABORT;
    }
    record(batch, 100135, 96, true, text("%sInit media in '%s' failed"), prefix, nameOf(drive));
    MediaUtilSetMediaItemName(item, 1);
    return MEDMGR_BATCH_ABORT;
}

/* ---- Load ---- */

int32_t MedBatchAddLoadMedia(MedBatchO* batch, TreeNodeO* drive, TreeNodeO* media, int32_t cleaning) {
    addStep(batch, MedBatchDoLoadMedia, MedBatchDoRtLoadMedia, "Loading Media", 1207, drive, media,
            booleanNew(cleaning), false, true);
    return 0;
}

int32_t MedBatchDoLoadMedia(MedBatchO* batch, void* argument) {
    auto* drive = static_cast<TreeNodeO*>(slotOf(argument, 1, TREENODE_MAGIC));
    auto* cleaning = static_cast<ObjBooleanO*>(slotOf(argument, 3, OBJ_BOOLEAN_MAGIC));
    if (cleaning == nullptr)
        return MEDMGR_BATCH_ABORT;
    if (!present(batch, drive, 100582, "Lost drive node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    if (MedBatchGetBayFlag(drive, kLoadMask) == kLoaded)
        return MEDMGR_BATCH_NEXT;
    const char* prefix = MedUtilChangerPrefix(drive);
    record(batch, 100136, 16, false, text("%sLoad media in '%s'"), prefix, nameOf(drive));
    if (!send(batch, drive, DEVMGR_LOAD_MEDIA_MSG, cleaning)) {
        record(batch, 100137, 96, false, text("%sLoad media in '%s' failed, Device unavailable"), prefix,
               nameOf(drive));
        return MEDMGR_BATCH_ABORT;
    }
    setText(drive, "Loading", 1206);
    MedUtilDeviceTreeChanged();
    return MEDMGR_BATCH_WAIT;
}

int32_t MedBatchDoRtLoadMedia(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    auto* drive = static_cast<TreeNodeO*>(slotOf(argument, 1, TREENODE_MAGIC));
    if (!present(batch, drive, 100583, "Lost drive node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    void* result = nullptr;
    int32_t status = MedBatchGetReturn(&result, reply, DEVMGR_LOAD_MEDIA_RETURN_MSG);
    setText(drive, nullptr, 0);
    auto* loaded = ObjCheckType(result, DEVMGR_LOAD_MEDIA_RESULT_MAGIC)
                       ? static_cast<DevMgrLoadMediaResultO*>(result)
                       : nullptr;
    auto* media = static_cast<TreeNodeO*>(slotOf(argument, 2, TREENODE_MAGIC));
    int32_t outcome = MEDMGR_BATCH_ABORT;
    if (status == DEV_CLEANING_MEDIA)
        cleaningDone(drive);
    const char* prefix = MedUtilChangerPrefix(drive);
    std::string name = nameOf(drive);
    MedMgrItemO* item = itemOf(media);
    if (!present(batch, media, 100584, "Lost media node from internal tree")) {
        outcome = MEDMGR_BATCH_ABORT;
    } else if (item->lKindBit == MEDMGR_KIND_MEDIA) {
        if (status == 0) {
            std::string described = mediaText(media);
            record(batch, 100585, 32, false, text("%sLoad media %s in '%s' succeeded"), prefix,
                   described.c_str(), name.c_str());
            event("Media Loaded", format("Media %s loaded into drive %s", described.c_str(), name.c_str()));
            MedBatchSetBayFlag(drive, kLoadMask, kLoaded);
            item->lMediaClass = loaded != nullptr && loaded->mediaKind != DEV_MEDIA_KIND_DEFAULT
                                    ? loaded->mediaKind
                                    : driveMediaClass(drive);
            outcome = MEDMGR_BATCH_NEXT;
        } else if (status == DEV_CLEANING_MEDIA) {
            record(batch, 100139, 96, true, text("%sUnexpectedly loaded cleaning media in '%s'"), prefix,
                   name.c_str());
            replaceByCleaningMedia(drive);
        } else {
            record(batch, 100140, 96, true, text("%sLoad media in '%s' failed"), prefix, name.c_str());
            record(batch, 100124, 32, false, text("%sDevice '%s' OFFLINE"), prefix, name.c_str());
            MedBatchSetDeviceOffline(drive, kWholeBay, batch->Id);
        }
    } else if (item->lKindBit == MEDMGR_KIND_CLEANING_MEDIA) {
        if (status == 0) {
            record(batch, 100141, 96, true, text("%sUnexpectedly loaded non-cleaning media in '%s'"), prefix,
                   name.c_str());
            MedBatchSetBayFlag(drive, kLoadMask, kLoaded);
            replaceByUnknownMedia(drive, loaded);
        } else if (status == DEV_CLEANING_MEDIA) {
            livesLeft(batch, drive, media);
            outcome = MEDMGR_BATCH_NEXT;
        } else {
            record(batch, 100143, 96, true, text("%sLoad cleaning media in '%s' failed"), prefix,
                   name.c_str());
            record(batch, 100124, 32, false, text("%sDevice '%s' OFFLINE"), prefix, name.c_str());
            MedBatchSetDeviceOffline(drive, kWholeBay, batch->Id);
        }
    }
    ObjRelease(&result);
    return outcome;
}

/* ---- Unload ---- */

int32_t MedBatchAddUnloadMedia(MedBatchO* batch, TreeNodeO* drive) {
    TreeNodeO* changer = MedUtilChangerOf(drive);
    int32_t doNotUnload = 0;
    bool acsls = false;
    if (changer == nullptr || changer == drive) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Failed to locate changer holding drive");
    } else if (optionsOf(changer) != nullptr) {
        StnzOptionGetBoolean(&doNotUnload, optionsOf(changer), "Library", "Do Not Unload Drives", 0);
        MedBatchTrace(__LINE__, TRACE_NORMAL, "bDoNotUnload = %s", doNotUnload ? "TRUE" : "FALSE");
    } else {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "no configuration options");
    }
    if (changer != nullptr && itemOf(changer) != nullptr)
        acsls = itemOf(changer)->head.value == MEDMGR_CLASS_ACSLS;
    addStep(batch, MedBatchDoUnloadMedia, MedBatchDoRtUnloadMedia, "Unloading Media", 1209, drive,
            booleanNew(!doNotUnload), nullptr, true);
    if (acsls) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Drive is in a ACS close drive");
        MedBatchAddCloseDevice(batch, drive, nullptr, nullptr);
    }
    return 0;
}

int32_t MedBatchDoUnloadMedia(MedBatchO* batch, void* argument) {
    auto* drive = static_cast<TreeNodeO*>(slotOf(argument, 1, TREENODE_MAGIC));
    auto* unload = static_cast<ObjBooleanO*>(slotOf(argument, 2, OBJ_BOOLEAN_MAGIC));
    if (unload == nullptr || !present(batch, drive, 100586, "Lost drive node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    if (MedBatchGetBayFlag(drive, kLoadMask) == kUnloaded)
        return MEDMGR_BATCH_NEXT;
    const char* prefix = MedUtilChangerPrefix(drive);
    TreeNodeO* media = mediaIn(drive);
    if (media != nullptr)
        record(batch, 100587, 16, false, text("%sUnload media %s in '%s'"), prefix, mediaText(media),
               nameOf(drive));
    else
        record(batch, 100144, 16, false, text("%sUnload media in '%s'"), prefix, nameOf(drive));
    if (!send(batch, drive, DEVMGR_UNLOAD_MEDIA_MSG, unload)) {
        record(batch, 100145, 96, false, text("%sUnload media in '%s' failed, Device unavailable"), prefix,
               nameOf(drive));
        return MEDMGR_BATCH_ABORT;
    }
    setText(drive, "Unloading", 1208);
    return MEDMGR_BATCH_WAIT;
}

int32_t MedBatchDoRtUnloadMedia(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    auto* drive = static_cast<TreeNodeO*>(slotOf(argument, 1, TREENODE_MAGIC));
    if (!present(batch, drive, 100588, "Lost drive node from internal tree"))
        return MEDMGR_BATCH_ABORT;
    int32_t status = MedBatchReturnValue(reply, DEVMGR_UNLOAD_MEDIA_RETURN_MSG);
    const char* prefix = MedUtilChangerPrefix(drive);
    std::string name = nameOf(drive);
    if (status != 0) {
        record(batch, 100147, 96, true, text("%sUnload media in '%s' failed"), prefix, name.c_str());
        record(batch, 100124, 32, false, text("%sDevice '%s' OFFLINE"), prefix, name.c_str());
        MedBatchSetDeviceOffline(drive, kWholeBay, batch->Id);
        return MEDMGR_BATCH_ABORT;
    }
    TreeNodeO* media = mediaIn(drive);
    if (media != nullptr) {
        std::string described = mediaText(media);
        record(batch, 100589, 32, false, text("%sUnload media %s in '%s' succeeded"), prefix,
               described.c_str(), name.c_str());
        event("Media Unloaded", format("Media %s unloaded from drive %s", described.c_str(), name.c_str()));
    } else {
        record(batch, 100146, 32, false, text("%sUnload media in '%s' succeeded"), prefix, name.c_str());
        event("Media Unloaded", format("Media unloaded from drive %s", name.c_str()));
    }
    MedBatchSetBayFlag(drive, kLoadMask, kUnloaded);
    TreeNodeO* changer = MedUtilChangerOf(drive);
    int32_t atl = 0;
    if (changer != nullptr && optionsOf(changer) != nullptr)
        StnzOptionGetBoolean(&atl, optionsOf(changer), "Library", "Is a IBM ATL", 0);
    if (atl)
        MedBatchSetBayFlag(drive, 0xF000, 0);
    setText(drive, nullptr, 0);
    return MEDMGR_BATCH_NEXT;
}

/* ---- Position ---- */

int32_t MedBatchAddPositionMedia(MedBatchO* batch, TreeNodeO* drive, int32_t segment) {
    addStep(batch, MedBatchDoPositionMedia, MedBatchDoRtPositionMedia, "Positioning Media", 1211, drive,
            ObjIntegerNew(segment), nullptr, true);
    return 0;
}

int32_t MedBatchDoPositionMedia(MedBatchO* batch, void* argument) {
    auto* drive = static_cast<TreeNodeO*>(slotOf(argument, 1, TREENODE_MAGIC));
    auto* segment = static_cast<ObjIntegerO*>(slotOf(argument, 2, OBJ_INTEGER_MAGIC));
    if (segment == nullptr || !present(batch, drive, 100151, "Lost device in internal tree"))
        return MEDMGR_BATCH_ABORT;
    TreeNodeO* media = mediaIn(drive, MEDMGR_KIND_MEDIA);
    if (media == nullptr) {
        record(batch, 100154, 96, false, "%s", text("Lost Media Abort"));
        return MEDMGR_BATCH_ABORT;
    }
    const char* prefix = MedUtilChangerPrefix(drive);
    std::string described = mediaText(media);
    record(batch, 100592, 16, false, text("%sPosition media %s to segment %d in '%s'"), prefix,
           described.c_str(), int(segment->value), nameOf(drive));
    if (!send(batch, drive, DEVMGR_POSITION_MEDIA_MSG, segment)) {
        record(batch, 100593, 96, false,
               text("%sPosition media %s to segment %ld in '%s' failed, device unavailable"), prefix,
               described.c_str(), long(segment->value), nameOf(drive));
        return MEDMGR_BATCH_ABORT;
    }
    setText(drive, "Positioning", 1210);
    return MEDMGR_BATCH_WAIT;
}

int32_t MedBatchDoRtPositionMedia(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    auto* drive = static_cast<TreeNodeO*>(slotOf(argument, 1, TREENODE_MAGIC));
    auto* segment = static_cast<ObjIntegerO*>(slotOf(argument, 2, OBJ_INTEGER_MAGIC));
    if (segment == nullptr || !present(batch, drive, 100151, "Lost device in internal tree"))
        return MEDMGR_BATCH_ABORT;
    int32_t status = MedBatchReturnValue(reply, DEVMGR_POSITION_MEDIA_RETURN_MSG);
    const char* prefix = MedUtilChangerPrefix(drive);
    if (status == 0 || status == DEV_END_OF_DATA || status == DEV_BLANK_MEDIA) {
        TreeNodeO* media = mediaIn(drive, MEDMGR_KIND_MEDIA);
        if (media != nullptr) {
            record(batch, 100594, 32, false, text("%sPosition media %s to segment %d in '%s' succeeded"),
                   prefix, mediaText(media), int(segment->value), nameOf(drive));
            setText(drive, nullptr, 0);
        } else {
            record(batch, 100156, 96, false, text("%sPosition media in '%s' succeeded - but internal error"),
                   prefix, nameOf(drive));
        }
        return MEDMGR_BATCH_NEXT;
    }
    record(batch, 100157, 96, true, text("%sPosition media in '%s' failed"), prefix, nameOf(drive));
    CheckForBadDevice(drive, &batch->SessionId);
    return MEDMGR_BATCH_ABORT;
}

/* ---- The bad-device rule ---- */

int32_t MedBatchClearMediaSuspect(void* context, TreeNodeO* media) {
    MedMgrItemO* item = itemOf(media);
    if (item != nullptr && item->lKindBit == MEDMGR_KIND_MEDIA &&
        item->lSuspectBy == static_cast<SuspectContext*>(context)->drive) {
        item->lSuspectBy = 0;
        MediaUtilSetMediaItemName(item, 1);
    }
    return 1;
}

void CheckForBadDevice(TreeNodeO* drive, const UniqueT* session) {
    MedMgrItemO* item = itemOf(drive);
    if (item == nullptr)
        return;
    int32_t retries = 3;
    if (optionsOf(drive) != nullptr)
        StnzOptionGetInteger(&retries, optionsOf(drive), "Device", "Retry Count", 3);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "CheckForBadDevice(%p, %p)", static_cast<void*>(drive),
                  static_cast<const void*>(session));
    MedBatchTrace(__LINE__, TRACE_NORMAL, "'%s' IOErrors %ld Retries %ld", MedUtilGetItemName(item),
                  long(item->lIOErrors), long(retries));
    item->lIOErrors++;
    const char* prefix = MedUtilChangerPrefix(drive);
    std::string name = MedUtilGetItemName(item);
    if (item->lIOErrors < retries) {
        TreeNodeO* media = mediaIn(drive, MEDMGR_KIND_MEDIA);
        MedMgrItemO* suspect = itemOf(media);
        if (suspect == nullptr)
            return;
        std::string described = mediaText(media);
        if (suspect->lSuspectBy == 0) {
            suspect->lSuspectBy = item->lNumber;
            event("Media Suspect", described);
            LogMessage(100591, 96, session, text("%sMedia %s will not be used by drive '%s'"), prefix,
                       described.c_str(), name.c_str());
        } else {
            LogMessage(100590, 96, session,
                       text("%sMedia %s failed in two different drives, mark it unusable"), prefix,
                       described.c_str());
            event("Media Unusable", described);
            MediaUtilSetMediaItemName(suspect, 7);
        }
        MedUtilDeviceTreeChanged();
        return;
    }
    LogMessage(100148, 96, session, text("%sMark Device '%s' Unusable"), prefix, name.c_str());
    item->lStatus = MEDMGR_STATUS_BAD;
    SuspectContext context{item->lNumber};
    MedDevTreeWalkMedia(MedUtilChangerOf(drive), MedBatchClearMediaSuspect, &context, MEDMGR_KIND_MEDIA);
    MedUtilDeviceTreeChanged();
}

} /* extern "C" */

void medstep::bayCleaned(TreeNodeO* drive) {
    cleaningDone(drive);
}
