/*
 * meddoor - the operator's door and entry/exit port requests of a library.
 *
 * The changer item's lDoorState is the one record of where the door and the port are:
 *
 *      VALUE   MEANING
 *      0       not yet reported
 *      1       door and port closed
 *      2, 3    door opening asked for; 3 once DEVMGR_OPEN_DOOR_MSG went out
 *      4       door open
 *      5       DEVMGR_CLOSE_DOOR_MSG sent
 *      6, 7    port opening asked for; 7 once DEVMGR_ALLOW_ENTRY_EXIT_MSG went out
 *      8, 9    port open, extended
 *      10, 11  port closing (11 with cleaning media)
 *
 * The entry points here move 1 to 2 or 6 and 4 to 5; the routine changer scan and the
 * changer manager's replies do the rest. A refusal changes nothing.
 */
#include "meddoor.h"

#include <string.h>

#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medbatch.h"
#include "medbatchcomposite.h"
#include "medmgr.h"
#include "medutil.h"
#include "messages/msgtypes.h"

HV_TRACE_MODULE("MEDIAMGR")

namespace {

/* The refusal texts by door state, for one entry point: {text, catalogue id}; a null text
 * means the entry point acts in that state. */
struct Refusal {
    const char* text;
    int32_t id;
};
using RefusalTable = Refusal[12];

const RefusalTable kOpenDoor = {
    {"Changer door in unknown state", 1283},
    {nullptr, 0},
    {"Door is already being opened", 1284},
    {"Door is already being opened", 1284},
    {"Door is already open", 1285},
    {"Door is being closed", 1288},
    {"Entry/Exit Port is being opened", 1286},
    {"Entry/Exit Port is being opened", 1286},
    {"Entry/Exit Port is open", 1287},
    {"Entry/Exit Port is open", 1287},
    {"Entry/Exit Port is being closed", 1289},
    {"Entry/Exit Port is being closed", 1289},
};

const RefusalTable kCloseDoor = {
    {"Changer door in unknown state", 1291},
    {"Door is already closed", 1296},
    {"Door is being opened", 1292},
    {"Door is being opened", 1292},
    {nullptr, 0},
    {"Door is already being closed", 1297},
    {"Entry/Exit Port is being opened", 1295},
    {"Entry/Exit Port is being opened", 1295},
    {"Entry/Exit Port is open", 1293},
    {"Entry/Exit Port is extended", 1294},
    {"Entry/Exit Port is being closed", 1298},
    {"Entry/Exit Port is being closed", 1298},
};

const RefusalTable kOpenPort = {
    {"Changer door in unknown state", 1299},
    {nullptr, 0},
    {"Door is being opened", 1300},
    {"Door is being opened", 1300},
    {"Door is open", 1301},
    {"Door is being closed", 1304},
    {"Entry/Exit Port already being opened", 1302},
    {"Entry/Exit Port already being opened", 1302},
    {"Entry/Exit Port already open", 1303},
    {"Entry/Exit Port already open", 1303},
    {"Entry/Exit Port is being closed", 1305},
    {"Entry/Exit Port is being closed", 1305},
};

void setError(char** error, const char* text, int32_t id) {
    if (error == nullptr)
        return;
    if (*error != nullptr)
        MemFree(error);
    *error = StrDuplicateIntoPool(LocaleGetStaticString(text, id), MemGetDefaultPoolId());
}

MedMgrItemO* changerItem(MedMgrItemO* item) {
    return item != nullptr && ObjCheckType(item, MEDMGR_ITEM_MAGIC) && item->lKind == MEDMGR_ITEM_CHANGER
               ? item
               : nullptr;
}

/* admits - whether the entry point acts in the changer's door state; else the refusal */
bool admits(char** error, MedMgrItemO* changer, const RefusalTable& table) {
    if (changer == nullptr)
        return false;
    int32_t state = changer->lDoorState;
    if (state < 0 || state >= 12)
        return false;
    if (table[state].text == nullptr)
        return true;
    setError(error, table[state].text, table[state].id);
    return false;
}

bool unloadDrivesToOpenDoor(MedMgrItemO* changer) {
    int32_t value = 0;
    DevMgrDevFdO* devFd = static_cast<DevMgrDevFdO*>(changer->oDevFd);
    if (devFd != nullptr && ObjCheckType(devFd, DEVMGR_DEVFD_MAGIC) && devFd->oOptions != nullptr)
        StnzOptionGetBoolean(&value, devFd->oOptions, "Library", "Unload Drives to Open Door", 0);
    return value != 0;
}

/* clearDrives - sends home the media of idle loaded drives; false with a text when it may not */
bool clearDrives(char** error, TreeNodeO* node) {
    MedBatchBayUseT use = {0, ListNewFromPool(0, MemGetDefaultPoolId())};
    hv::ScopedObject<ListO> hold(use.withMedia);
    MedDevTreeWalkBays(node, MedBatchCountBayUse, &use);
    if (use.inUse != 0) {
        setError(error, "Drive(s) in use", 1290);
        return false;
    }
    if (use.withMedia->first != nullptr)
        return MedBatchHomeBayMedia(error, use.withMedia) == 1;
    MedMgrStateChange("Open Door request");
    return true;
}

} // namespace

int32_t MedBatchCountBayUse(void* context, TreeNodeO* bay) {
    auto* use = static_cast<MedBatchBayUseT*>(context);
    MedMgrItemO* item = MedDevTreeItem(bay);
    if (use == nullptr || item == nullptr)
        return 1;
    if (item->lLock != 0)
        use->inUse++;
    TreeNodeO* media = nullptr;
    if (MedDevTreeMediaNode(&media, bay, MEDMGR_MASK_MEDIA)) {
        if (MedDevTreeItem(media)->lLock != 0)
            use->inUse++;
        ListAddLastItem(use->withMedia, bay);
    }
    return 1;
}

int32_t MedBatchHomeBayMedia(char** error, ListO* bays) {
    for (ListNodeO* n = bays != nullptr ? bays->first : nullptr; n != nullptr; n = n->next) {
        auto* bay = static_cast<TreeNodeO*>(n->item);
        char* text = nullptr;
        MedBatchSmartMediaToHome(&text, bay, nullptr);
        if (text != nullptr) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Home media of bay '%s' failed: %s",
                        MedUtilGetItemName(MedDevTreeItem(bay)), text);
            if (error != nullptr) {
                if (*error != nullptr)
                    MemFree(error);
                *error = text;
            } else {
                MemFree(&text);
            }
            return 0;
        }
    }
    return 1;
}

int32_t MedBatchOpenDoor(char** error, TreeNodeO* node) {
    MedMgrItemO* changer = changerItem(MedDevTreeItem(node));
    if (!admits(error, changer, kOpenDoor))
        return 0;
    if (unloadDrivesToOpenDoor(changer)) {
        if (!clearDrives(error, node))
            return 0;
    } else {
        MedMgrStateChange("Open Door request");
    }
    changer->lDoorState = 2;
    LogMessage(100286, 32, nullptr, LocaleGetStaticString("Changer '%s': Opening Door", 0),
               MedUtilGetItemName(changer));
    return 1;
}

int32_t MedBatchCloseDoor(char** error, MedMgrItemO* item) {
    MedMgrItemO* changer = changerItem(item);
    if (!admits(error, changer, kCloseDoor))
        return 0;
    changer->lDoorState = 5;
    if (changer->oAddress != nullptr &&
        MsgSendObject(static_cast<MsgAddressO*>(changer->oAddress), DEVMGR_CLOSE_DOOR_MSG, nullptr) == 1) {
        LogMessage(100287, 32, nullptr, LocaleGetStaticString("Changer '%s': Closing Door", 0),
                   MedUtilGetItemName(changer));
        return 1;
    }
    /* Nothing went out, so the door is still open: say so, or no request could close it. */
    changer->lDoorState = 4;
    LogMessage(100288, 96, nullptr,
               LocaleGetStaticString("Changer %s: Closing door failed, device unavailable", 0),
               MedUtilGetItemName(changer));
    return 0;
}

int32_t MedBatchOpenEEPort(char** error, MedMgrItemO* item) {
    MedMgrItemO* changer = changerItem(item);
    if (!admits(error, changer, kOpenPort))
        return 0;
    changer->lDoorState = 6;
    LogMessage(100289, 32, nullptr, LocaleGetStaticString("Changer '%s': Opening Entry/Exit Port", 0),
               MedUtilGetItemName(changer));
    MedMgrStateChange("Opening EE Port");
    return 1;
}
