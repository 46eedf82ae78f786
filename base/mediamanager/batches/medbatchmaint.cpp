/*
 * medbatchmaint - the serial-number check of a bay, taking one drive offline, starting the
 * index compressor and synchronising an ACSLS silo's media (see medbatchmaint.h).
 *
 * Step data is a MEDMGR_BATCH_DATA: the serial steps hold {state, drive} or {state, bay},
 * the offline step {drive}, the silo steps {changer}; the compressor steps hold nothing.
 * The identification stanzas of a drive are the option stanzas of its description
 * (DEVMGR_DEVFD oOptions); replacing one removes every stanza of the same category and
 * title and puts the new one first.
 */
#include <string.h>

#include <string>
#include <vector>

#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/stnz.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medbatch.h"
#include "medbatchdrive.h"
#include "medbatchmaint.h"
#include "medidxcompress.h"
#include "medbatchstep.h"
#include "medmgr.h"
#include "medutil.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

HV_TRACE_MODULE("MEDIAMGR")

namespace {

using hv::ScopedObject;
using medstep::addStep;
using medstep::devFdOf;
using medstep::itemOf;
using medstep::kBackground;
using medstep::kError;
using medstep::kInformation;
using medstep::nameOf;
using medstep::node;
using medstep::prefixOf;
using medstep::record;
using medstep::send;
using medstep::setText;
using medstep::text;

constexpr int32_t kOpenMask = 0x0F00, kOpen = 0x100;
constexpr int32_t kSerialChanged = 290; /* DEV_SERIAL_CHANGED: the result is the new identification */

MedBatchSerialUpdateO* stateOf(void* argument) {
    return static_cast<MedBatchSerialUpdateO*>(medstep::slot(argument, 1, MEDBATCH_SERIAL_UPDATE_MAGIC));
}

ListO* optionsOf(TreeNodeO* drive) {
    DevMgrDevFdO* devFd = devFdOf(drive);
    return devFd != nullptr && ObjCheckType(devFd->oOptions, LIST_MAGIC) ? devFd->oOptions : nullptr;
}

bool inTree(TreeNodeO* n) {
    return n != nullptr && itemOf(n) != nullptr && MedBatchNodeInTree(n);
}

/* serialOf - "Device" / "Serial Number" of an option list, a new string or null */
char* serialOf(ListO* options) {
    char* serial = nullptr;
    if (options != nullptr)
        StnzOptionGetString(&serial, options, "Device", "Serial Number", nullptr);
    return serial;
}

/* putFirst - the stanza (taken) replaces every stanza of its category and title, at the front */
void putFirst(ListO* options, StnzT* stanza) {
    for (ListNodeO* n = options->first; n != nullptr;) {
        ListNodeO* next = n->next;
        ObjStanzaO* held =
            ObjCheckType(n->item, OBJ_STANZA_MAGIC) ? static_cast<ObjStanzaO*>(n->item) : nullptr;
        const StnzT* s = held != nullptr ? held->stanza : nullptr;
        if (s != nullptr && s->title != nullptr && stanza->title != nullptr &&
            strcasecmp(s->title, stanza->title) == 0 &&
            ((s->category == nullptr && stanza->category == nullptr) ||
             (s->category != nullptr && stanza->category != nullptr &&
              strcasecmp(s->category, stanza->category) == 0)))
            ListRemoveItem(n);
        n = next;
    }
    ObjStanzaO* object = ObjStanzaNew(stanza);
    ListPushFirstItemInternal(options, reinterpret_cast<void**>(&object));
}

/* setOption - the option stanza category / title with "Value" TRUE or FALSE, replacing any */
void setOption(ListO* options, const char* category, const char* title, int32_t value) {
    StnzT* stanza = nullptr;
    if (StnzCreate(&stanza, category, title, 1) != 1)
        return;
    StnzSetKeywordFromBoolean(&stanza, "Value", value, 1);
    putFirst(options, stanza);
}

/* noteSerial - the first serial number is kept, a different later one is a clash */
void noteSerial(MedBatchSerialUpdateO* state, const char* serial) {
    if (state->serial == nullptr) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "First serial number save it");
        state->serial = StrDuplicateIntoPool(serial, MemGetDefaultPoolId());
    } else if (strcmp(state->serial, serial) != 0) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Clashing serial numbers");
        state->clash = 1;
    }
}

std::vector<TreeNodeO*> drivesOf(TreeNodeO* bay) {
    std::vector<TreeNodeO*> drives;
    MedDevTreeWalkDrives(
        bay,
        [](void* context, TreeNodeO* d) {
            static_cast<std::vector<TreeNodeO*>*>(context)->push_back(d);
            return int32_t(1);
        },
        &drives, MEDMGR_MASK_DRIVES);
    return drives;
}

/* ---- Offline ---- */

bool ndmpDriveDown(TreeNodeO* drive) {
    MedMgrItemO* item = itemOf(drive);
    return item == nullptr || item->lKindBit != MEDMGR_KIND_NDMP_DRIVE ||
           item->lStatus == MEDMGR_STATUS_OFFLINE || item->lStatus == MEDMGR_STATUS_FORCED_OFFLINE;
}

void offlineNdmpDrive(TreeNodeO* drive) {
    TreeNodeO* master = nullptr;
    if (MedDevTreeParentNode(&master, drive, MEDMGR_KIND_NDMP_MASTER) != 1 || master == nullptr) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Failed to get NDMP master, refusing to Offline drive");
        return;
    }
    MedBatchDriveTakeOffline(nullptr, drive);
    itemOf(drive)->lStatus = MEDMGR_STATUS_FORCED_OFFLINE;
    bool allDown = true;
    for (TreeNodeO* d = master->firstChild; d != nullptr; d = d->next)
        allDown = allDown && ndmpDriveDown(d);
    MedMgrItemO* m = itemOf(master);
    if (allDown && ObjCheckType(m->oAddress, MSG_ADDRESS_MAGIC)) {
        MedBatchTrace(__LINE__, TRACE_NORMAL,
                      "Every NDMP drive of the master is offline, stop its device manager");
        MsgSendObject(static_cast<MsgAddressO*>(m->oAddress), PMGR_KILL_YOURSELF_MSG, nullptr);
    }
}

/* ---- Silo ---- */

const char* entryBarcode(void* entry, int32_t* type) {
    auto* e = static_cast<AcslsMediaEntryO*>(entry);
    if (!ObjCheckType(e, ACSLS_MEDIA_ENTRY_MAGIC) || !ObjCheckType(e->oStatus, ACSLS_VOLUME_STATUS_MAGIC) ||
        !ObjCheckType(e->oStatus->oVolume, ACSLS_VOLUME_ID_MAGIC) ||
        e->oStatus->oVolume->pszVolume == nullptr)
        return nullptr;
    *type = e->oStatus->lMediaType;
    return e->oStatus->oVolume->pszVolume;
}

/* takeEntry - the reply entry with the barcode, removed from the list; its type, or false */
bool takeEntry(ListO* list, const char* barcode, int32_t* type) {
    for (ListNodeO* n = list->first; n != nullptr; n = n->next) {
        int32_t t = 0;
        const char* b = entryBarcode(n->item, &t);
        if (b != nullptr && strcmp(b, barcode) == 0) {
            *type = t;
            ListRemoveItem(n);
            return true;
        }
    }
    return false;
}

/* deallocateMediaNode - the media's node leaves the tree unless it sits in a drive bay */
void deallocateMediaNode(TreeNodeO* changer, const char* barcode) {
    TreeNodeO* media = nullptr;
    if (MedUtilFindMediaNodeByVolumeId(&media, changer, barcode) != 1 || media == nullptr)
        return;
    TreeNodeO* bay = nullptr;
    if (MedDevTreeParentNode(&bay, media, MEDMGR_KIND_BAY) == 1 && bay != nullptr)
        return;
    TreeNodeO* storage = nullptr;
    if (MedDevTreeStorageNode(&storage, media) == 1 && storage != nullptr)
        MedDevTreeRemoveStorageNode(&storage);
    else
        MedDevTreeRemoveMediaNode(&media);
}

void addAllocatedMedia(TreeNodeO* changer, const char* barcode, int32_t type) {
    MedMgrItemO* library = itemOf(changer);
    ScopedObject<MedMgrAllocatedMediaO> allocated;
    ObjCreate(allocated.out(), MedMgrAllocatedMediaO, MEDMGR_ALLOCATED_MEDIA_MAGIC,
              MEDMGR_ALLOCATED_MEDIA_FORMAT, MemGetDefaultPoolId());
    if (allocated.p == nullptr)
        return;
    allocated.p->ChangerId = library->uItemId;
    snprintf(allocated.p->Barcode, sizeof allocated.p->Barcode, "%s", barcode);
    allocated.p->MediaType = type;
    MedUtilAddSlotElement(changer, allocated.p, 1);
    if (library->oVolumeMap == nullptr)
        library->oVolumeMap = ListNewFromPool(MEDMGR_ALLOCATED_MEDIA_MAGIC, MemGetDefaultPoolId());
    ListAddLastItem(static_cast<ListO*>(library->oVolumeMap), allocated.p);
    MedDbAllocatedMediaAdd(allocated.p);
}

} // namespace

extern "C" {

/* ---- Serial numbers ---- */

void MedBatchReplaceDriveIdentification(ListO* identification, TreeNodeO* drive) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Update '%s'", nameOf(drive));
    ListO* options = optionsOf(drive);
    if (options == nullptr || identification == nullptr)
        return;
    for (ListNodeO* n = identification->last; n != nullptr; n = n->previous) {
        ObjStanzaO* held =
            ObjCheckType(n->item, OBJ_STANZA_MAGIC) ? static_cast<ObjStanzaO*>(n->item) : nullptr;
        StnzT* copy = nullptr;
        if (held != nullptr && held->stanza != nullptr && StnzCopy(&copy, held->stanza) == 1)
            putFirst(options, copy);
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Updated");
}

int32_t MedBatchDoCheckSerialNumber(MedBatchO* batch, void* argument) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Check Serial Number (BEGIN)");
    TreeNodeO* drive = node(argument, 2);
    if (!inTree(drive)) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost DriveNode from Device tree");
        return MEDMGR_BATCH_NEXT;
    }
    if (MedBatchGetBayFlag(drive, kOpenMask) == kOpen)
        return MEDMGR_BATCH_NEXT;
    MedMgrItemO* item = itemOf(drive);
    bool ndmp = item->lKindBit == MEDMGR_KIND_NDMP_DRIVE;
    ListO* options = optionsOf(drive);
    const char* prefix = prefixOf(drive);
    if (ndmp && options != nullptr)
        LogMessageWithContext(100681, kBackground, &batch->SessionId, options,
                              text("%sOpen NDMP device '%s'"), prefix, nameOf(drive));
    else
        record(batch, 100120, kBackground, false, text("%sOpen device '%s'"), prefix, nameOf(drive));
    bool sent = false;
    if (ndmp) {
        if (options != nullptr) {
            setOption(options, "Scsi Tape", "Do not issue Prevent/Allow commands",
                      gtMedMgrConfig.noPreventAllow);
            setOption(options, "Scsi Tape", "Check Serial Number", 1);
        }
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Open a NDMP device");
        sent = send(batch, drive, DEVMGR_OPEN_DEVICE_NDMP_MSG, devFdOf(drive));
    } else {
        sent = send(batch, drive, DEVMGR_OPEN_DEVICE_MSG, nullptr);
    }
    int32_t result = MEDMGR_BATCH_WAIT;
    if (sent) {
        setText(drive, "Opening", ndmp ? 1310 : 1311);
    } else {
        record(batch, 100121, kError, false, text("%sOpen device '%s' failed, Device unavailable"), prefix,
               nameOf(drive));
        result = MEDMGR_BATCH_NEXT;
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Check Serial Number (END)");
    return result;
}

int32_t MedBatchDoCheckSerialNumberReturn(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Check Serial Number Return (BEGIN)");
    MedBatchSerialUpdateO* state = stateOf(argument);
    TreeNodeO* drive = node(argument, 2);
    if (!inTree(drive) || state == nullptr) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Drive Node from Device Tree");
        return MEDMGR_BATCH_NEXT;
    }
    ScopedObject<void> result;
    int32_t status = MedBatchGetReturn(result.out(), reply, DEVMGR_OPEN_DEVICE_RETURN_MSG);
    if (status != 0) {
        if (result.p != nullptr)
            ObjRelease(&result.p);
        status = MedBatchGetReturn(result.out(), reply, DEVMGR_OPEN_DEVICE_NDMP_RETURN_MSG);
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Object is a '%s'",
                  result.p != nullptr ? ObjNameFromObject(result.p) : "NULL");
    const char* prefix = prefixOf(drive);
    if (status == 0) {
        MedBatchSetBayFlag(drive, kOpenMask, kOpen);
        char* serial = serialOf(optionsOf(drive));
        if (serial != nullptr) {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Existing serial number '%s'", serial);
            record(batch, 100682, kInformation, false, text("%sdevice '%s' has serial number '%s'"), prefix,
                   nameOf(drive), serial);
            noteSerial(state, serial);
            MemFree(&serial);
        }
        MedUtilSetItemText(itemOf(drive), nullptr);
    } else if (status == kSerialChanged && ObjCheckType(result.p, LIST_MAGIC)) {
        auto* identification = static_cast<ListO*>(result.p);
        char* serial = serialOf(identification);
        if (serial != nullptr) {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "New serial number '%s'", serial);
            record(batch, 100683, kInformation, false, text("%sdevice '%s' has serial number '%s'"), prefix,
                   nameOf(drive), serial);
            if (state->identification == nullptr) {
                ObjIncRefCount(identification);
                state->identification = identification;
            }
            state->newIdentification = 1;
            noteSerial(state, serial);
            MemFree(&serial);
        }
    } else {
        record(batch, 100684, kError, true, text("%sCheck serial number on '%s' failed"), prefix,
               nameOf(drive));
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Check Serial Number Return (END)");
    return MEDMGR_BATCH_NEXT;
}

int32_t MedBatchDoUpdateSerialNumber(MedBatchO* batch, void* argument) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Update Serial Number (BEGIN)");
    MedBatchSerialUpdateO* state = stateOf(argument);
    TreeNodeO* bay = node(argument, 2);
    if (!inTree(bay) || state == nullptr) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Bay node from Device tree");
    } else if (state->clash) {
        record(batch, 100685, kError, false, text("%s%s Mismatching serial number found, no update"),
               prefixOf(bay), nameOf(bay));
    } else if (state->newIdentification) {
        record(batch, 100687, kInformation, false, text("%s%s updating serial number to '%s'"), prefixOf(bay),
               nameOf(bay), state->serial != nullptr ? state->serial : "");
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Identification is a '%s'",
                      state->identification != nullptr ? ObjNameFromObject(state->identification) : "NULL");
        for (TreeNodeO* drive : drivesOf(bay))
            MedBatchReplaceDriveIdentification(state->identification, drive);
        MedDevTreeSaveSystemState();
    } else {
        record(batch, 100686, kInformation, false, text("%s%s serial number have not changed, no update"),
               prefixOf(bay), nameOf(bay));
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Check Serial Number (END)");
    return MEDMGR_BATCH_NEXT;
}

void MedBatchUpdateSerialNumber(TreeNodeO* bay, int32_t checkOnly) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "MedBatchUpdateSerialNumber (START)");
    ScopedObject<MedBatchSerialUpdateO> state;
    ObjCreate(state.out(), MedBatchSerialUpdateO, MEDBATCH_SERIAL_UPDATE_MAGIC, MEDBATCH_SERIAL_UPDATE_FORMAT,
              MemGetDefaultPoolId());
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    if (batch == nullptr || state.p == nullptr)
        return;
    std::vector<TreeNodeO*> drives = drivesOf(bay);
    MedBatchAddLock(batch, bay);
    for (TreeNodeO* d : drives)
        MedBatchAddLock(batch, d);
    TreeNodeO* online = nullptr;
    if (MedUtilFindOnlineDriveInBay(&online, bay) == 1 && online != nullptr)
        MedBatchAddCloseDevice(batch, online, nullptr, nullptr);
    for (TreeNodeO* d : drives) {
        addStep(batch, MedBatchDoCheckSerialNumber, MedBatchDoCheckSerialNumberReturn,
                "Checking serial number", 1312, {state.p, d});
        MedBatchAddCloseDevice(batch, d, nullptr, nullptr);
    }
    if (!checkOnly)
        addStep(batch, MedBatchDoUpdateSerialNumber, nullptr, "Updating serial number", 1313, {state.p, bay});
    for (TreeNodeO* d : drives)
        MedBatchAddUnlock(batch, d);
    MedBatchAddUnlock(batch, bay);
    MedBatchAddEnd(batch);
    MedBatchStart(&batch, 1);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "MedBatchUpdateSerialNumber (END)");
}

/* ---- One drive offline ---- */

int32_t MedBatchDoSingleDriveOffline(MedBatchO*, void* argument) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Single Drive Offline (START)");
    TreeNodeO* drive = node(argument, 1);
    if (!inTree(drive))
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Device node from Device Tree");
    else if (itemOf(drive)->lKindBit == MEDMGR_KIND_NDMP_DRIVE)
        offlineNdmpDrive(drive);
    else
        MedBatchDriveTakeOffline(nullptr, drive);
    MedUtilDeviceTreeChanged();
    return MEDMGR_BATCH_NEXT;
}

void MedMgrBatchTakeSingleDriveOffline(TreeNodeO* drive) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "MedMgrBatchTakeSingleDriveOffline (START)");
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    if (batch == nullptr || drive == nullptr)
        return;
    TreeNodeO* parent = drive->parent;
    MedBatchAddLock(batch, parent);
    MedBatchAddLock(batch, drive);
    MedBatchAddCloseDevice(batch, drive, nullptr, nullptr);
    addStep(batch, MedBatchDoSingleDriveOffline, nullptr, "Setting single drive offline", 1309, {drive});
    MedBatchAddUnlock(batch, drive);
    MedBatchAddUnlock(batch, parent);
    MedBatchAddEnd(batch);
    MedBatchStart(&batch, 1);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "MedMgrBatchTakeSingleDriveOffline (END)");
}

/* ---- The compressor ---- */

int32_t MedBatchDoStartupCompressor(MedBatchO* batch, void*) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Startup Compressor (BEGIN)");
    ScopedObject<ProcAddressO> core;
    bool sent = ProcCreateAddress(core.out(), SysLocalMachineName(), "Core Plugin", 39) == 1 &&
                ProcGiveServiceATask(core.p, nullptr, nullptr, 0, nullptr, batch->Id) == 1;
    if (!sent) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Failed to launch compressor");
        return MEDMGR_BATCH_ABORT;
    }
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Sent GIVE_SERVICE_A_TASK ok");
    return MEDMGR_BATCH_WAIT;
}

int32_t MedBatchDoStartupCompressorReturn(MedBatchO*, void*, MsgMessageO* reply) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch Ret Compressor Startup (BEGIN)");
    void* body = reply != nullptr ? reply->body : nullptr;
    if (ObjCheckType(body, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC)) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Got GiveServiceATaskReturn from compressor/core");
        auto* answer = static_cast<PmgrGiveServiceATaskReturnO*>(body);
        if (answer->success != 1) {
            MedBatchTrace(__LINE__, TRACE_NORMAL, "Batch Ret Failed to start compressor [%d]",
                          int(answer->errorCode));
            return MEDMGR_BATCH_ABORT;
        }
        MedCompressorStateT* state = MedCompressorState();
        if (state->oAddress != nullptr)
            ObjRelease(&state->oAddress);
        if (answer->started != nullptr) {
            ObjIncRefCount(answer->started);
            state->oAddress = static_cast<MsgAddressO*>(answer->started);
            state->lLastActivity = MedUtilTimeNow();
        }
        return MEDMGR_BATCH_WAIT;
    }
    if (ObjCheckType(body, CORE_COMPRESSOR_STARTED_MAGIC)) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Got compressor started msg from core");
        auto* started = static_cast<MedMgrCompressorStartedO*>(body);
        MedCompressorStateT* state = MedCompressorState();
        if (started->started == 1 && state->bStarting && state->oAddress != nullptr) {
            state->bRunning = 1;
            return MEDMGR_BATCH_NEXT;
        }
    }
    return MEDMGR_BATCH_ABORT;
}

int32_t MedBatchDoStartupCompressorDone(MedBatchO*, void*) {
    MedCompressorState()->bStarting = 0;
    /* the index work that waited for the compressor goes now; after a failed start it stays
     * queued for a later pass */
    if (MedCompressorState()->bRunning)
        MedCompressSendRequests();
    return MEDMGR_BATCH_NEXT;
}

void MedBatchCompressorStartup(void) {
    MedCompressorState()->bRunning = 0;
    MedCompressorState()->bStarting = 1;
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    if (batch == nullptr)
        return;
    if (batch->Description != nullptr)
        MemFree(&batch->Description);
    batch->Description =
        StrDuplicateIntoPool(LocaleGetStaticString("Start Compressor", 1308), MemGetDefaultPoolId());
    MedBatchAddStep(batch, nullptr, MedBatchDoStartupCompressor, MedBatchDoStartupCompressorReturn,
                    LocaleGetStaticString("Starting Compressor", 1306));
    MedBatchAddLabel(batch, "ABORT");
    MedBatchAddStep(batch, nullptr, MedBatchDoStartupCompressorDone, nullptr,
                    LocaleGetStaticString("Starting Compressor Done", 1307));
    MedBatchAddEnd(batch);
    MedBatchStart(&batch, 1);
}

/* ---- The silo ---- */

int32_t MedBatchDoSyncronizeSiloMedia(MedBatchO* batch, void* argument) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Syncronize Silo Media (BEGIN)");
    TreeNodeO* changer = node(argument, 1);
    if (!inTree(changer)) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Changer node from Device tree");
        return MEDMGR_BATCH_ABORT;
    }
    MedMgrItemO* library = itemOf(changer);
    const char* prefix = prefixOf(changer);
    if ((library->lKindBit & MEDMGR_MASK_CHANGERS) == 0 || library->lStatus != MEDMGR_STATUS_ONLINE ||
        UniqueCompare(&library->uChangerInstance, &batch->ChangerInstance) != 0) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Changer has been reset");
        record(batch, 100688, kError, false, text("%sSyncronize media failed, changer has been reset"),
               prefix);
        return MEDMGR_BATCH_ABORT;
    }
    ScopedObject<DevMgrAcslsQueryMediaO> query;
    ObjCreate(query.out(), DevMgrAcslsQueryMediaO, DEVMGR_ACSLS_QUERY_MEDIA_MAGIC,
              DEVMGR_ACSLS_QUERY_MEDIA_FORMAT, MemGetDefaultPoolId());
    if (query.p != nullptr)
        query.p->changer = library->uChangerInstance;
    if (query.p == nullptr || !send(batch, changer, DEVMGR_ACSLS_ENUMERATE_MEDIA_REQUEST_MSG, query.p)) {
        record(batch, 100689, kError, false, text("%sSyncronize media failed, changer unavailable"), prefix);
        return MEDMGR_BATCH_ABORT;
    }
    return MEDMGR_BATCH_WAIT;
}

int32_t MedBatchDoSyncronizeSiloMediaReturn(MedBatchO* batch, void* argument, MsgMessageO* reply) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Syncronize Silo Media Return (BEGIN)");
    TreeNodeO* changer = node(argument, 1);
    if (!inTree(changer)) {
        MedBatchTrace(__LINE__, TRACE_NORMAL, "Lost Changer Node from Device Tree");
        record(batch, 100690, kError, false, "%s", text("Lost changer node from internal tree"));
        return MEDMGR_BATCH_ABORT;
    }
    ScopedObject<void> result;
    int32_t status = MedBatchGetReturn(result.out(), reply, DEVMGR_ACSLS_ENUMERATE_MEDIA_REPLY_MSG);
    if (status != 0 || !ObjCheckType(result.p, LIST_MAGIC)) {
        record(batch, 100691, kError, true, text("%sFailed to get list of media in library"),
               prefixOf(changer));
        return MEDMGR_BATCH_ABORT;
    }
    auto* silo = static_cast<ListO*>(result.p);
    MedMgrItemO* library = itemOf(changer);
    if (library->oPendingVolumes != nullptr)
        ObjRelease(&library->oPendingVolumes);
    std::vector<std::string> removals;
    auto* map =
        ObjCheckType(library->oVolumeMap, LIST_MAGIC) ? static_cast<ListO*>(library->oVolumeMap) : nullptr;
    for (ListNodeO* n = map != nullptr ? map->first : nullptr; n != nullptr; n = n->next) {
        auto* allocated = static_cast<MedMgrAllocatedMediaO*>(n->item);
        if (!ObjCheckType(allocated, MEDMGR_ALLOCATED_MEDIA_MAGIC))
            continue;
        std::string barcode(allocated->Barcode, strnlen(allocated->Barcode, sizeof allocated->Barcode));
        int32_t type = 0;
        if (takeEntry(silo, barcode.c_str(), &type)) {
            if (allocated->MediaType != type) {
                allocated->MediaType = type;
                MedDbAllocatedMediaUpdate(allocated);
            }
        } else {
            removals.push_back(barcode);
        }
    }
    for (const std::string& barcode : removals) {
        deallocateMediaNode(changer, barcode.c_str());
        MedUtilFreeAllocatedMedia(changer, barcode.c_str());
    }
    for (ListNodeO* n = silo->first; n != nullptr; n = n->next) {
        int32_t type = 0;
        const char* barcode = entryBarcode(n->item, &type);
        if (barcode != nullptr && barcode[0] != '\0')
            addAllocatedMedia(changer, barcode, type);
    }
    MedUtilDeviceTreeChanged();
    MedMgrStateChange("Syncronized media");
    MedBatchTrace(__LINE__, TRACE_NORMAL, "Do Syncronize Silo Media Return (BEGIN)");
    return MEDMGR_BATCH_NEXT;
}

void MedBatchSyncronizeSiloMedia(TreeNodeO* changer) {
    MedBatchTrace(__LINE__, TRACE_NORMAL, "MedBatchSyncronizeSiloMedia (START)");
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    if (batch == nullptr || changer == nullptr)
        return;
    MedBatchSetChangerInstance(batch, changer);
    addStep(batch, MedBatchDoSyncronizeSiloMedia, MedBatchDoSyncronizeSiloMediaReturn,
            "Syncronizing Silo Media", 1314, {changer});
    MedBatchAddReleaseChanger(batch);
    MedBatchAddEnd(batch);
    MedBatchStart(&batch, 1);
    MedBatchTrace(__LINE__, TRACE_NORMAL, "MedBatchSyncronizeSiloMedia (END)");
}

} /* extern "C" */
