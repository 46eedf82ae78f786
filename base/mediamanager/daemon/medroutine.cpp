/*
 * medroutine - the routine scan (contract in medroutine.h).
 *
 * The scan is one population of the candidate tree. Every routine reads the scan context
 * from the population's caller word; the device-tree words the scan keeps between runs are
 * each changer's lLastProbe (next ACSLS probe) and bCleanRequested (query in progress), each
 * device's lLastStart, each bay's lLastProbe, cleaning marks and force-check markers.
 */
#include <string.h>

#include <algorithm>
#include <string>

#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/stnzoption.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "devices/medmgrdatabase.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medbatch.h"
#include "medbatchcomposite.h"
#include "medmgr.h"
#include "medroutine.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "mixedmedia.h"

// Walks the changers, bays, drives and media once, starts whatever work is due and decides when to
// look again. MedMgrRoutineScan fills one MedMgrScanContextO on its stack and passes it to
// MedCandidateTreePopulate with the MedMgrScan callbacks. Those callbacks share it: the changer
// callback sets the current library, the bay callback the current bay, and later callbacks rely on
// both. Work is started as batches or messages, and their results are seen by later scans.
// Whatever must wait lowers lNextScan, and the earliest time found sets the timer at the end.
HV_TRACE_MODULE("MEDROUTINE")

namespace {

using hv::ScopedObject;

constexpr int32_t kScanPeriod = 300;   /* seconds between scans at most */
constexpr int32_t kUnknownPeriod = 60; /* while unknown drives or media exist */
constexpr int32_t kChangerRetry = 60;  /* an Unavailable changer's restart interval */
constexpr int32_t kBusyDelay = 10;     /* a locked changer or no drive for a header scan */
// In seconds, so ten minutes. It is both the default for "Check Offline Media" and the replacement
// when that option is zero or negative.
constexpr int32_t kCheckOfflineDflt = 600;
constexpr int32_t kWarning = 80; /* log level */

// Door states used by doorRequest. A request that is waiting moves on once it has been sent: 2
// becomes 3 for the door and 6 becomes 7 for the port.
enum { kDoorOpenAsked = 2, kDoorOpening = 3, kPortOpenAsked = 6, kPortOpening = 7 };

// Accepts a null node, which lets callers chain it after a lookup that may fail. The result can be
// null too and has to be checked wherever the node is not known to carry an item.
MedMgrItemO* item(TreeNodeO* node) {
    return node != nullptr ? MedDevTreeItem(node) : nullptr;
}

template <typename T> T* recordOf(TreeNodeO* node, uint32_t magic) {
    // The object's type is checked before the cast, so a node of another kind gives null and never
    // a wrongly typed record.
    return node != nullptr && ObjCheckType(node->object, magic) ? static_cast<T*>(node->object) : nullptr;
}
MedCandidateChangerO* candidateChanger(TreeNodeO* n) {
    return recordOf<MedCandidateChangerO>(n, MED_CANDIDATE_CHANGER_MAGIC);
}
MedCandidateBayO* candidateBay(TreeNodeO* n) {
    return recordOf<MedCandidateBayO>(n, MED_CANDIDATE_BAY_MAGIC);
}
MedCandidateDriveO* candidateDrive(TreeNodeO* n) {
    return recordOf<MedCandidateDriveO>(n, MED_CANDIDATE_DRIVE_MAGIC);
}

MedMgrScanContextO* scanOf(MedCandidatePopulateContext* context) {
    return context != nullptr ? static_cast<MedMgrScanContextO*>(context->pWord) : nullptr;
}

/* The candidate changer above a candidate node (the node itself when it is one). */
MedCandidateChangerO* changerAbove(TreeNodeO* n) {
    for (; n != nullptr; n = n->parent)
        if (MedCandidateChangerO* c = candidateChanger(n))
            return c;
    return nullptr;
}

MedCandidateRootO* rootOf(MedCandidatePopulateContext* context) {
    return MedCandidateTreeRootRecord(context->oTree);
}

void lower(MedMgrScanContextO* s, int32_t when) {
    // The time can only move earlier. Starting from 1300, a wish for 1010 sets 1010, and a later
    // wish for 1060 changes nothing. The order in which devices are visited therefore does not
    // matter.
    if (when < s->lNextScan)
        s->lNextScan = when;
}

// The list still belongs to the device's DevFd object; callers read it and do not release it. A
// device with no such object gives null, and the option readers below then return their default.
ListO* optionsOf(TreeNodeO* node) {
    MedMgrItemO* i = item(node);
    return i != nullptr && ObjCheckType(i->oDevFd, DEVMGR_DEVFD_MAGIC)
               ? static_cast<DevMgrDevFdO*>(i->oDevFd)->oOptions
               : nullptr;
}

int32_t optionInteger(TreeNodeO* node, const char* category, const char* name, int32_t dflt) {
    int32_t value = dflt;
    ListO* options = optionsOf(node);
    if (options != nullptr)
        StnzOptionGetInteger(&value, options, category, name, dflt);
    return value;
}

int32_t optionBoolean(TreeNodeO* node, const char* category, const char* name, int32_t dflt) {
    int32_t value = dflt;
    ListO* options = optionsOf(node);
    if (options != nullptr)
        StnzOptionGetBoolean(&value, options, category, name, dflt);
    return value;
}

bool isAcsls(TreeNodeO* changer) {
    MedMgrItemO* c = item(changer);
    return c != nullptr && c->lKindBit == MEDMGR_KIND_ACSLS;
}

TreeNodeO* onlineDriveOf(TreeNodeO* bay) {
    TreeNodeO* drive = nullptr;
    return bay != nullptr && MedUtilFindOnlineDriveInBay(&drive, bay) ? drive : nullptr;
}

TreeNodeO* mediaInBay(TreeNodeO* bay, int32_t mask) {
    TreeNodeO* drive = bay != nullptr ? MedDevTreeBayDriveNode(bay) : nullptr;
    TreeNodeO* media = nullptr;
    // Looks only below the bay's drive node, and the mask selects which kinds of media count. Null
    // therefore means that no drive or no matching media was found.
    return drive != nullptr && MedUtilFindMediaNode(&media, drive, mask) ? media : nullptr;
}

void addVolumeId(ListO* list, const char* barcode) {
    AcslsVolumeIdO* id = nullptr;
    if (ObjCreate(&id, AcslsVolumeIdO, ACSLS_VOLUME_ID_MAGIC, ACSLS_VOLUME_ID_FORMAT,
                  MemGetDefaultPoolId()) != 1)
        return;
    // A volume without a barcode is added with an empty string, so the id always has a string to
    // send.
    id->pszVolume = StrDuplicateIntoPool(barcode != nullptr ? barcode : "", MemGetDefaultPoolId());
    ListPushLastItemInternal(list, reinterpret_cast<void**>(&id));
}

/* sendQuery - an ACSLS drive or volume query to the library's manager */
bool sendQuery(TreeNodeO* changer, int32_t type, uint32_t magic, const char* format, ListO* ids) {
    MedMgrItemO* c = item(changer);
    // A library whose manager is gone has no address, and the query is not sent. Callers set
    // bQueryInProgress only on true, so a failed send does not leave them waiting for a reply.
    if (c == nullptr || !ObjCheckType(c->oAddress, MSG_ADDRESS_MAGIC))
        return false;
    DevMgrAcslsQueryMediaO* query = nullptr;
    // Drive and volume queries use the same structure and differ only in the magic, format and
    // message type passed in.
    if (ObjCreate(&query, DevMgrAcslsQueryMediaO, magic, format, MemGetDefaultPoolId()) != 1)
        return false;
    query->changer = c->uChangerInstance;
    query->oIds = ids;
    // The query takes its own reference to the list, which goes when the query is released. The
    // caller's reference is untouched and the caller still has to release it.
    ObjIncRefCount(ids);
    bool sent = MsgSendObject(static_cast<MsgAddressO*>(c->oAddress), type, query) == 1;
    ObjRelease(&query);
    return sent;
}

/* doorRequest - an operator's door or port request of an Online changer */
void doorRequest(MedMgrScanContextO* s, MedCandidateChangerO* candidate, MedMgrItemO* c,
                 int32_t* deferUntil) {
    // Only an Online changer with a request waiting goes further. In states 3 and 7 the command
    // has already been sent, so a repeated scan does not send it twice.
    if (c->lStatus != MEDMGR_STATUS_ONLINE ||
        (c->lDoorState != kDoorOpenAsked && c->lDoorState != kPortOpenAsked))
        return;
    if (MedBatchChangerIsLocked(c)) {
        *deferUntil = s->lNow + kBusyDelay;
        ModuleTrace(3, 0, TRACE_NORMAL, "Changer is locked");
        return;
    }
    bool door = c->lDoorState == kDoorOpenAsked;
    // Where the changer cannot accept overlapping commands, the drive handlers below it are told
    // to end before the door opens. Opening the port does not need this.
    if (door && MedUtilDoNotOverlapCommands(s->oChanger))
        MedDevTreeWalkDrives(s->oChanger, MedMgrKillDriveHandler, nullptr,
                             MEDMGR_KIND_DRIVE | MEDMGR_KIND_NDMP_MASTER);
    // The state moves on before the message is sent, which marks the request as taken for later
    // scans.
    c->lDoorState = door ? kDoorOpening : kPortOpening;
    if (ObjCheckType(c->oAddress, MSG_ADDRESS_MAGIC))
        MsgSendObject(static_cast<MsgAddressO*>(c->oAddress),
                      door ? DEVMGR_OPEN_DOOR_MSG : DEVMGR_ALLOW_ENTRY_EXIT_MSG, nullptr);
    // With the door opening, the rest of this scan must not move media. Unloading, cleaning and
    // header scans from storage all test this flag. A port request leaves it alone.
    if (door)
        candidate->bCanMoveMedia = 0;
}

/* restartDue - a device unavailable since its last start: true when the interval has passed
 * (its lLastStart is then set to now), else the next scan comes when it ends */
bool restartDue(MedMgrScanContextO* s, MedMgrItemO* device, int32_t interval) {
    // With a last start at 1000 and an interval of 60, a scan at 1040 returns false and asks for a
    // scan at 1060. At 1060 the difference is no longer below 60, so the restart goes ahead.
    if (s->lNow - device->lLastStart < interval) {
        ModuleTrace(4, 0, TRACE_NORMAL, "need to check drive soon (%ld)",
                    long(device->lLastStart + interval - s->lNow));
        lower(s, device->lLastStart + interval);
        return false;
    }
    // The start time is recorded before the restart is known to succeed, so a device that keeps
    // failing is tried once per interval and not on each scan.
    device->lLastStart = s->lNow;
    return true;
}

int32_t driveRetryInterval() {
    // A configured interval of zero or less would restart the drive on each scan, so 60 seconds is
    // used instead.
    return gtMedMgrConfig.driveRetryInterval > 0 ? gtMedMgrConfig.driveRetryInterval : 60;
}

/* forceCheck - the bay's force-check marker, when it asks for a check */
bool forceCheck(MedMgrItemO* bay) {
    ScopedObject<MedMgrForceCheckDriveO> marker;
    return bay->oExtensions != nullptr &&
           ListGetExtensionItem(reinterpret_cast<void**>(marker.out()), bay->oExtensions,
                                MEDMGR_FORCE_CHECK_DRIVE_MAGIC) == 1 &&
           marker.p != nullptr && marker.p->bForce == 1;
}

void stuckMedia(MedMgrScanContextO* s, MedCandidateChangerO* changer, TreeNodeO* bay) {
    // The bay flags must hold exactly 0x1000 within the 0xf000 bits; other values in that group
    // leave the bay alone.
    if (!changer->bCanMoveMedia || MedBatchGetBayFlag(bay, 0xf000) != 0x1000)
        return;
    ModuleTrace(10, 0, TRACE_NORMAL, "Unload media stuck in drive");
    TreeNodeO* drive = onlineDriveOf(bay);
    if (drive == nullptr)
        return;
    // The drive holds media the tree does not know about, and a move home needs a media node. One
    // is built from the drive's media type and the bay's barcode. For an ACSLS library no node is
    // made.
    if (!isAcsls(s->oChanger) && mediaInBay(bay, MEDMGR_MASK_MEDIA) == nullptr) {
        MedMgrItemO* b = item(bay);
        int32_t mediaType = 0;
        MedUtilGetDriveMediaType(&mediaType, static_cast<DevMgrDevFdO*>(item(drive)->oDevFd));
        ModuleTrace(11, 0, TRACE_NORMAL, "Media type %ld MixedMediaTypeMedia %ld", long(mediaType),
                    long(b->lMixedType));
        TreeNodeO* media = nullptr;
        if (MedDevTreeMediaNodeCreate(&media, drive, 1005200, mediaType, -1, b->lBarcodeState, b->pszBarcode,
                                      0) == 1 &&
            item(media) != nullptr)
            item(media)->lMixedType = b->lMixedType;
    }
    MedBatchSmartMediaToHome(nullptr, drive, nullptr);
}

void noOnlineDrive(MedMgrScanContextO* s, TreeNodeO* candidate) {
    // The flag was reset by MedMgrScanBay and set by MedMgrScanDrive, so it speaks for this bay
    // only once its drives have been visited.
    if (s->bOnlineDriveSeen || isAcsls(s->oChanger))
        return;
    ModuleTrace(12, 0, TRACE_NORMAL, "No online drive");
    TreeNodeO* drive = nullptr;
    // No media is named, so the search is for any drive below the bay that could serve. A check
    // batch on that drive is then the attempt to bring the bay online.
    if (MedCandidateFindOnlineDriveForMedia(&drive, candidate, nullptr) && drive != nullptr) {
        ModuleTrace(13, 0, TRACE_NORMAL, "Try to bring the bay online");
        MedBatchCheckDrive(drive, 0);
    }
}

void pollEmptyDrive(MedMgrScanContextO* s, TreeNodeO* bay) {
    MedMgrItemO* changer = item(s->oChanger);
    // Only a manual changer needs polling, since nothing reports when someone puts a tape into its
    // drive. A drive already known to hold media is not polled.
    if (changer == nullptr || changer->lKindBit != MEDMGR_KIND_MANUAL_CHANGER ||
        mediaInBay(bay, MEDMGR_MASK_MEDIA) != nullptr)
        return;
    MedMgrItemO* b = item(bay);
    int32_t delay = 0;
    // The walk leaves the poll delay of the bay's drives in seconds. It starts from 0, which
    // MedMgrPollDelay takes to mean not yet set.
    MedDevTreeWalkDrives(bay, MedMgrPollDelay, &delay, MEDMGR_MASK_DRIVES);
    ModuleTrace(14, 0, TRACE_NORMAL, "Drive poll delay %ld", long(delay));
    // A delay of 0 switches polling off, but a force-check marker still gets one check. With a
    // lock time of 1000 and a delay of 60, a scan at 1030 asks for a scan at 1060, and the scan at
    // 1060 checks the drive.
    bool due = delay > 0 || (delay == 0 && forceCheck(b));
    if (due && s->lNow >= b->lLockTime + delay) {
        if (TreeNodeO* drive = onlineDriveOf(bay)) {
            MedBatchCheckDrive(drive, 0);
            if (b->oExtensions != nullptr)
                ListRemoveExtensionItem(b->oExtensions, MEDMGR_FORCE_CHECK_DRIVE_MAGIC);
            return;
        }
    }
    /* A poll that is due but found no online drive waits for the drive's restart. */
    if (!due || b->lLockTime + delay <= s->lNow)
        return;
    ModuleTrace(15, 0, TRACE_NORMAL, "need to check poll drive soon");
    lower(s, b->lLockTime + delay);
}

void cleanBay(MedMgrScanContextO* s, MedCandidateChangerO* changer, TreeNodeO* bay) {
    MedMgrItemO* b = item(bay);
    // Cleaning needs a changer that can move media and supports automatic cleaning, and a drive
    // that is empty.
    if (!changer->bCanMoveMedia || !MedUtilAutomaticCleaningSupported(s->oChanger) ||
        mediaInBay(bay, MEDMGR_MASK_MEDIA) != nullptr)
        return;
    // A value of 1 marks the bay as suspended. It is set further down when no cleaning media is
    // found, and this function does not clear it.
    if (b->bViewOption == 1) {
        ModuleTrace(16, 0, TRACE_NORMAL, "Cleaning failed, cleaning suspended for bay '%s'",
                    MedUtilGetItemName(b));
        return;
    }
    if (!MedMgrBayCleaningDue(bay, s->lNow))
        return;
    MedMgrCleaningChoiceT choice{s->oChanger, s->lBayDriveType, nullptr};
    // The walk covers the whole changer and leaves the preferred cartridge in choice.oChosen, or
    // null if none is usable for this bay's drive type.
    MedDevTreeWalkMedia(s->oChanger, MedMgrChooseCleaningMedia, &choice, MEDMGR_KIND_CLEANING_MEDIA);
    if (choice.oChosen == nullptr) {
        // Suspending the bay also limits the log to one warning, because the next scan returns at
        // the test above.
        b->bViewOption = 1;
        LogMessage(
            100708, kWarning, nullptr,
            LocaleGetStaticString(
                "Unable to clean Bay '%s'. No cleaning media available. Cleaning is suspended for this bay.",
                0),
            MedUtilGetItemName(b));
        return;
    }
    TreeNodeO* drive = onlineDriveOf(bay);
    if (drive == nullptr)
        return;
    // The request is cleared only now that both a cartridge and an online drive are at hand. On
    // the earlier returns it stays set and is tried again.
    b->bCleanRequested = 0;
    // The drive's own option selects between a cleaning batch and a plain load of the cleaning
    // cartridge.
    if (optionBoolean(drive, "Cleaning", "Use Brute Force", 0))
        MedBatchCleanDrive(choice.oChosen, drive);
    else
        MedBatchLoadDrive(choice.oChosen, drive);
}

/* acslsBay - the ACSLS part of the bay filter; false refuses the bay */
bool acslsBay(MedMgrScanContextO* s, MedCandidatePopulateContext* context, MedCandidateBayO* candidate,
              MedMgrItemO* b, int32_t* lastProbe) {
    MedMgrItemO* library = item(s->oChanger);
    // Without an ACSLS drive address the library cannot reach the drive. The drives are marked
    // Unmapped, their handlers are told to end, and the bay is refused.
    if (b->oDeviceAddress == nullptr) {
        MedDevTreeWalkDrives(s->oBay, MedMgrMarkDriveUnmapped, nullptr, MEDMGR_MASK_DRIVES_MASTERS);
        candidate->bAvailable = 0;
        return false;
    }
    // A negative drive type means it is not known yet. The bay stays unavailable, and its address
    // is collected for a query if the library is Online, no query is open and the probe time has
    // come.
    if (s->lBayDriveType < 0) {
        candidate->bAvailable = 0;
        ModuleTrace(20, 0, TRACE_NORMAL, "Drive is waiting for drive type");
        if (library->lStatus != MEDMGR_STATUS_ONLINE) {
            ModuleTrace(21, 0, TRACE_NORMAL, "But library is not online");
        } else if (s->bQueryInProgress) {
            ModuleTrace(22, 0, TRACE_NORMAL, "Check in progress");
        } else if (s->lNextProbe > s->lNow) {
            ModuleTrace(23, 0, TRACE_NORMAL, "But %ld seconds to  next probe", long(s->lNextProbe - s->lNow));
        } else {
            ModuleTrace(24, 0, TRACE_NORMAL, "Add drive to offline list");
            // The list is created with the first drive that needs it. MedMgrScanChangerDone sends
            // it as one query for the whole library and then releases it.
            if (s->oOfflineDriveIds == nullptr)
                s->oOfflineDriveIds = ListNewFromPool(0, MemGetDefaultPoolId());
            ListAddLastItem(s->oOfflineDriveIds, b->oDeviceAddress);
        }
        return false;
    }
    // A nonzero probe time on a bay is the time until which the silo keeps it unavailable. With
    // 1200 stored and the clock at 1000, the bay is refused and a scan is asked for at 1200.
    if (*lastProbe > s->lNow) {
        candidate->bAvailable = 0;
        lower(s, *lastProbe);
        ModuleTrace(25, 0, TRACE_NORMAL, "Bay is unavailable due to Silo having bay unavailable");
        return false;
    }
    if (*lastProbe != 0) {
        ModuleTrace(26, 0, TRACE_NORMAL, "Time to transition the drive available again");
        MedMgrStateChange("Bay available again");
        // Zero lies before any current time, so no later call to lower can delay it and the timer
        // is set to expire at once. The bay is still refused in this pass and is considered again
        // in the next.
        s->lNextScan = 0;
        *lastProbe = 0;
        return false;
    }
    (void)context;
    return true;
}

void unloadIdleMedia(MedMgrScanContextO* s, MedCandidateBayO* bay, MedMgrItemO* b,
                     MedCandidateMediaO* entry) {
    MedMgrItemO* m = item(entry->oMedia);
    TreeNodeO* bayNode = bay->oBay;
    // The unload skips the idle delay because an operator forced it. The status returns to
    // Available only if an online drive was found; otherwise the next scan tries again.
    if (m->lKindBit == MEDMGR_KIND_MEDIA && b->lStatus == MEDMGR_STATUS_FORCED_UNLOAD) {
        ModuleTrace(30, 0, TRACE_NORMAL, "Forced unload of media in drive brought online manually");
        if (TreeNodeO* drive = onlineDriveOf(bayNode)) {
            MedBatchSmartMediaToHome(nullptr, drive, nullptr);
            b->lStatus = MEDMGR_STATUS_AVAILABLE;
        }
    } else if (m->lKindBit == MEDMGR_KIND_MEDIA) {
        int32_t delay = optionInteger(s->oChanger, "Library", "Unload Inactive Drive Delay", 0);
        // The option is in seconds and defaults to 0, which leaves idle media in the drive.
        if (delay <= 0)
            return;
        ModuleTrace(31, 0, TRACE_NORMAL, "LastUsed = '%ld' Delay = '%ld'", long(b->lLockTime), long(delay));
        // With the bay last used at 1000 and a delay of 600, a scan at 1500 asks for another at
        // 1600, and from 1600 on the media is sent home.
        if (s->lNow < b->lLockTime + delay) {
            ModuleTrace(32, 0, TRACE_NORMAL, "need to check unload drive soon %ld",
                        long(b->lLockTime + delay - s->lNow));
            lower(s, b->lLockTime + delay);
        } else if (TreeNodeO* drive = onlineDriveOf(bayNode)) {
            MedBatchSmartMediaToHome(nullptr, drive, nullptr);
        }
    } else if (m->lKindBit == MEDMGR_KIND_CLEANING_MEDIA) {
        if (TreeNodeO* drive = onlineDriveOf(bayNode))
            MedBatchSmartMediaToHome(nullptr, drive, nullptr);
    }
}

int32_t collectVolume(void* list, void* object, bool unknownOnly) {
    auto* volume = ObjCheckType(object, MEDMGR_ALLOCATED_MEDIA_MAGIC)
                       ? static_cast<MedMgrAllocatedMediaO*>(object)
                       : nullptr;
    // A negative MediaType marks a volume whose type is not known. Volumes of the library's map
    // are collected only in that case, pending volumes regardless of type.
    if (volume != nullptr && (!unknownOnly || volume->MediaType < 0))
        addVolumeId(static_cast<ListO*>(list), volume->Barcode);
    return 1;
}

} // namespace

extern "C" {

const char* MedMgrDeviceStatusString(int32_t status) {
    // The status value is the index, so the order must follow the MEDMGR_STATUS values. Status 2
    // gives "Online Device"; 4 has no name and, like -1 or 13, gives the unknown text. The strings
    // are constants and must not be freed.
    static const char* const names[] = {
        "No Device Status", "Unavailable Device", "Online Device",  "Offline Device",   nullptr,
        "Bad Device",       "Restarting Device",  "Blocked Device", "Available Device", "Unmapped Device",
        "Forced Offline",   "Forced Online",      "Forced Unload"};
    if (status < 0 || status >= int32_t(sizeof names / sizeof names[0]) || names[status] == nullptr)
        return "Unknown Device Status";
    return names[status];
}

int32_t MedMgrKillDriveHandler(void*, TreeNodeO* drive) {
    MedMgrItemO* d = item(drive);
    // A drive without an address has no handler process to tell, so nothing is sent.
    if (d != nullptr && ObjCheckType(d->oAddress, MSG_ADDRESS_MAGIC))
        MsgSendObject(static_cast<MsgAddressO*>(d->oAddress), PMGR_KILL_YOURSELF_MSG, nullptr);
    return 1;
}

int32_t MedMgrMarkDriveUnmapped(void* context, TreeNodeO* drive) {
    MedMgrItemO* d = item(drive);
    if (d == nullptr)
        return 1;
    d->lStatus = MEDMGR_STATUS_UNMAPPED;
    // An NDMP drive shares its master's address, as set in MedMgrScanDrive. A kill sent there
    // would end the master's process and with it all its other drives, so only the status changes.
    if (!(d->lKindBit == MEDMGR_KIND_NDMP_DRIVE && d->oAddress != nullptr))
        MedMgrKillDriveHandler(context, drive);
    return 1;
}

int32_t MedMgrPollDelay(void* context, TreeNodeO* drive) {
    auto* delay = static_cast<int32_t*>(context);
    int32_t minutes = optionInteger(drive, "Device", "Poll Empty Drive", 1);
    // The option is in minutes. A negative value falls back to 1, while 0 is kept and means no
    // polling.
    if (minutes < 0)
        minutes = 1;
    int32_t seconds = minutes * 60;
    // The shortest delay wins. Drives set to 5 and 2 minutes give 300 and then 120, so the bay is
    // polled after 120 seconds.
    if (*delay == 0 || seconds < *delay)
        *delay = seconds;
    return 1;
}

int32_t MedMgrChooseCleaningMedia(void* context, TreeNodeO* media) {
    auto* choice = static_cast<MedMgrCleaningChoiceT*>(context);
    MedMgrItemO* m = item(media);
    // The cartridge must be cleaning media, unlocked, with at least one unit of capacity left, and
    // must fit the bay's drive type.
    if (m == nullptr || m->lKindBit != MEDMGR_KIND_CLEANING_MEDIA || m->lLock != 0 || m->lCapacity < 1 ||
        !MedMgrMixedMediaIsMediaCompatableWithDriveType(m, choice->oChanger, choice->lDriveType))
        return 1;
    // The lowest capacity wins, so nearly spent cartridges are used up first. Among capacities 5,
    // 2 and 2, the first cartridge with 2 is kept, because the comparison is strict.
    if (choice->oChosen == nullptr || m->lCapacity < item(choice->oChosen)->lCapacity)
        choice->oChosen = media;
    return 1;
}

int32_t MedMgrCollectUnknownVolume(void* list, void* volume) {
    return collectVolume(list, volume, true);
}

int32_t MedMgrCollectPendingVolume(void* list, void* volume) {
    return collectVolume(list, volume, false);
}

int32_t MedMgrBayCleaningDue(TreeNodeO* bay, int32_t now) {
    MedMgrItemO* b = item(bay);
    if (b == nullptr)
        return 0;
    // An explicit request wins over the statistics and works even for a bay that has none.
    if (b->bCleanRequested == 1)
        return 1;
    // The limits compare use so far with use at the last cleaning, so all three records are
    // needed; if one is missing the bay is not due.
    if (!ObjCheckType(b->oBayStats, MEDMGR_BAY_STATS_MAGIC) ||
        !ObjCheckType(b->oBayCleanStats, MEDMGR_BAY_CLEAN_STATS_MAGIC) ||
        !ObjCheckType(b->oCleanInterval, MEDMGR_CLEAN_INTERVAL_MAGIC))
        return 0;
    auto* stats = static_cast<MedMgrBayStatsO*>(b->oBayStats);
    auto* cleaned = static_cast<MedMgrBayCleanStatsO*>(b->oBayCleanStats);
    auto* interval = static_cast<MedMgrCleanIntervalO*>(b->oCleanInterval);
    // A limit applies only if its flag is set and its value is positive. The limits are
    // independent, and the first one reached makes the bay due.
    auto on = [](int32_t flag, int32_t value) { return flag != 0 && value > 0; };
    if (on(interval->flag1, interval->value1) &&
        int64_t(cleaned->lastCleaned) + int64_t(interval->value1) * 86400 < now)
        return 1;
    if (on(interval->flag2, interval->value2) &&
        (stats->bytesWritten + stats->bytesRead - cleaned->bytes) / (int64_t(1) << 30) >= interval->value2)
        return 1;
    if (on(interval->flag3, interval->value3) &&
        int64_t(stats->writeUses) + stats->readUses - cleaned->uses >= int64_t(interval->value3) * 3600)
        return 1;
    if (on(interval->flag4, interval->value4) &&
        stats->writeErrors + stats->readErrors - cleaned->errors >= int64_t(interval->value4) * 100)
        return 1;
    return 0;
}

void MedMgrScanUnknownMedia(MedCandidatePopulateContext* context, MedCandidateMediaO* entry) {
    MedMgrScanContextO* s = scanOf(context);
    MedMgrItemO* m = entry != nullptr ? item(entry->oMedia) : nullptr;
    if (s == nullptr || m == nullptr)
        return;
    MedCandidateBayO* bay = entry->oBay != nullptr ? candidateBay(entry->oBay) : nullptr;
    ModuleTrace(40, 0, TRACE_VERBOSE, "scanning media node, bay status %lx",
                long(bay != nullptr ? bay->bAvailable : 0));
    ModuleTrace(41, 0, TRACE_VERBOSE, "Walking Media MarkedSuspectBy %ld, lock %ld Mixed %ld",
                long(m->lSuspectBy), long(m->lLock), long(m->lMixedType));
    // Only available media of unknown status needs its header read; anything else is left alone.
    if (m->lMediaStatus != MEDMGR_MEDIA_UNKNOWN || !entry->bAvailable)
        return;
    ModuleTrace(42, 0, TRACE_NORMAL, "UNKNOWN media needs a header scan");
    TreeNodeO* drive = nullptr;
    if (entry->oBay != nullptr) {
        // Media already in a bay can only be read there, so the search is limited to that bay and
        // does not depend on whether the changer can move media.
        MedCandidateFindOnlineDriveForMedia(&drive, entry->oBay, entry->oMedia);
    } else {
        TreeNodeO* changerNode = nullptr;
        MedCandidateTreeFindChangerNode(&changerNode, context->oTree, entry->oMedia);
        MedCandidateChangerO* changer = candidateChanger(changerNode);
        // Media in storage first has to be moved, so a drive is sought anywhere below its changer,
        // but only while the changer can move media.
        if (changer != nullptr && changer->bCanMoveMedia)
            MedCandidateFindOnlineDriveForMedia(&drive, changerNode, entry->oMedia);
    }
    if (drive != nullptr) {
        ModuleTrace(43, 0, TRACE_NORMAL, "Media has drive - lets try to initalise it");
        MedBatchCheckHeader(entry->oMedia, drive);
    } else {
        // Without a drive the media stays unknown, and the next scan comes within 10 seconds.
        lower(s, s->lNow + kBusyDelay);
        ModuleTrace(44, 0, TRACE_NORMAL, "No drive available");
    }
}

int32_t MedMgrScanChanger(TreeNodeO* candidate, MedCandidatePopulateContext* context) {
    MedMgrScanContextO* s = scanOf(context);
    MedCandidateChangerO* changer = candidateChanger(candidate);
    if (s == nullptr || changer == nullptr)
        return 1;
    s->oChanger = changer->oChanger;
    MedMgrItemO* c = item(s->oChanger);
    // The probe time and the open query flag are copied into the context, where the bay callbacks
    // read them, and written back at the end. For a changer, bCleanRequested holds the query flag,
    // not a cleaning request.
    s->lNextProbe = c->lLastProbe;
    s->bQueryInProgress = c->bCleanRequested;
    s->bIsSn6000 = 0;
    if (c->lKindBit == MEDMGR_KIND_ACSLS && optionsOf(s->oChanger) != nullptr)
        s->bIsSn6000 = optionBoolean(s->oChanger, "Library", "Is a SN6000", 0);
    // Stays at the largest value unless the door request is put off, and the call to lower then
    // has no effect.
    int32_t deferUntil = INT32_MAX;
    doorRequest(s, changer, c, &deferUntil);
    if (c->lKindBit == MEDMGR_KIND_MANUAL_CHANGER) {
        // A manual changer has no driver to start or lose, so its status is reset on each scan and
        // the restart below never applies to it.
        c->lStatus = MEDMGR_STATUS_NONE;
    } else if (c->lStatus == MEDMGR_STATUS_UNAVAILABLE && c->lLock == 0) {
        ModuleTrace(50, 0, TRACE_NORMAL, "Driver marked UNAVAILABLE");
        if (restartDue(s, c, kChangerRetry)) {
            ModuleTrace(51, 0, TRACE_NORMAL, "Initialise driver node");
            MedBatchInitChanger(s->oChanger, !s->bQueryInProgress);
        }
    }
    lower(s, deferUntil);
    c->lLastProbe = s->lNextProbe;
    c->bCleanRequested = s->bQueryInProgress;
    return 1;
}

int32_t MedMgrScanChangerDone(TreeNodeO* candidate, MedCandidatePopulateContext* context) {
    MedMgrScanContextO* s = scanOf(context);
    MedMgrItemO* c = s != nullptr ? item(s->oChanger) : nullptr;
    (void)candidate;
    if (c == nullptr || c->lKindBit != MEDMGR_KIND_ACSLS || c->lStatus != MEDMGR_STATUS_ONLINE) {
        if (s != nullptr)
            ObjRelease(&s->oOfflineDriveIds);
        return 1;
    }
    auto* map = static_cast<ListO*>(c->oVolumeMap);
    ModuleTrace(60, 0, TRACE_NORMAL, "Silo has %ld pieces of media probe %ld Checking %s",
                long(map != nullptr ? map->count : 0), long(s->lNextProbe),
                s->bQueryInProgress ? "TRUE" : "FALSE");
    if (s->lNextProbe > s->lNow) {
        lower(s, s->lNextProbe);
    } else if (s->bQueryInProgress) {
        // While a query is open no new one for volumes is sent, so the library is not asked the
        // same thing twice.
        ModuleTrace(61, 0, TRACE_NORMAL, "Check in progress");
    } else {
        int32_t check = optionInteger(s->oChanger, "Library", "Check Offline Media", kCheckOfflineDflt);
        // The next probe time is set before anything is sent, so it also paces the scan when the
        // send fails or nothing needs checking. At time 1000 with the default, it becomes 1600.
        s->lNextProbe = s->lNow + (check > 0 ? check : kCheckOfflineDflt);
        ScopedObject<ListO> volumes;
        volumes.p = ListNewFromPool(ACSLS_VOLUME_ID_MAGIC, MemGetDefaultPoolId());
        for (ListNodeO* n = map != nullptr ? map->first : nullptr; n != nullptr; n = n->next)
            MedMgrCollectUnknownVolume(volumes.p, n->item);
        for (ListNodeO* n = c->oPendingVolumes != nullptr ? c->oPendingVolumes->first : nullptr; n != nullptr;
             n = n->next)
            MedMgrCollectPendingVolume(volumes.p, n->item);
        if (volumes.p->count > 0) {
            ModuleTrace(62, 0, TRACE_NORMAL, "Need to check %ld Offline/Lost media", long(volumes.p->count));
            if (sendQuery(s->oChanger, DEVMGR_ACSLS_QUERY_MEDIA_REQUEST_MSG, DEVMGR_ACSLS_QUERY_MEDIA_MAGIC,
                          DEVMGR_ACSLS_QUERY_MEDIA_FORMAT, volumes.p))
                s->bQueryInProgress = 1;
        } else {
            ModuleTrace(63, 0, TRACE_NORMAL, "No offline/lost media");
        }
        lower(s, s->lNextProbe);
    }
    if (s->oOfflineDriveIds != nullptr && s->oOfflineDriveIds->count > 0) {
        ModuleTrace(64, 0, TRACE_NORMAL, "Check %ld offline drives", long(s->oOfflineDriveIds->count));
        // The drive ids were collected only if no query was open and the probe was due, so this
        // query can go out in the same pass as the one for volumes.
        if (sendQuery(s->oChanger, DEVMGR_ACSLS_QUERY_DRIVE_REQUEST_MSG, DEVMGR_ACSLS_QUERY_DRIVE_MAGIC,
                      DEVMGR_ACSLS_QUERY_DRIVE_FORMAT, s->oOfflineDriveIds))
            s->bQueryInProgress = 1;
    }
    ObjRelease(&s->oOfflineDriveIds);
    // Both words are stored in the changer because the context lasts only for this scan; the next
    // scan reads them back in MedMgrScanChanger.
    c->bCleanRequested = s->bQueryInProgress;
    c->lLastProbe = s->lNextProbe;
    return 1;
}

int32_t MedMgrScanBay(TreeNodeO* candidate, MedCandidatePopulateContext* context) {
    MedMgrScanContextO* s = scanOf(context);
    MedCandidateBayO* bay = candidateBay(candidate);
    if (s == nullptr || bay == nullptr)
        return 1;
    s->oBay = bay->oBay;
    MedMgrItemO* b = item(s->oBay);
    // The flag and the drive type describe one bay, so they are set again here before the bay's
    // drives are visited.
    s->bOnlineDriveSeen = 0;
    s->lBayDriveType = MedMgrMixedMediaGetBayDriveType(b);
    ModuleTrace(70, 0, TRACE_NORMAL, "Walking bay %ld status %s, lock %ld, flags 0x%lx mixed %ld",
                long(b->lNumber), MedMgrDeviceStatusString(b->lStatus), long(b->lLock), long(b->lBayFlags),
                long(s->lBayDriveType));
    int32_t lastProbe = b->lLastProbe;
    // Bays outside an ACSLS library are accepted at once. acslsBay may clear the probe time
    // through its pointer, so the value is stored back even when the bay is refused.
    bool accept = !isAcsls(s->oChanger) || acslsBay(s, context, bay, b, &lastProbe);
    b->lLastProbe = lastProbe;
    return accept ? 1 : 0;
}

int32_t MedMgrScanDrive(TreeNodeO* candidate, MedCandidatePopulateContext* context) {
    MedMgrScanContextO* s = scanOf(context);
    MedCandidateDriveO* drive = candidateDrive(candidate);
    if (s == nullptr || drive == nullptr)
        return 1;
    MedMgrItemO* d = item(drive->oDrive);
    if (d->lKindBit == MEDMGR_KIND_NDMP_DRIVE)
        ModuleTrace(80, 0, TRACE_NORMAL, "Drive NDMP  %s, status %s, lock %ld Address %p",
                    MedUtilGetItemName(d), MedMgrDeviceStatusString(d->lStatus), long(d->lLock), d->oAddress);
    else
        ModuleTrace(81, 0, TRACE_NORMAL, "Drive %s, status %s, lock %ld", MedUtilGetItemName(d),
                    MedMgrDeviceStatusString(d->lStatus), long(d->lLock));
    if (d->lStatus == MEDMGR_STATUS_ONLINE)
        s->bOnlineDriveSeen = 1;
    // Only an unlocked drive that is Unavailable or Forced Online needs starting. A locked one is
    // left to whoever holds the lock.
    if ((d->lStatus != MEDMGR_STATUS_UNAVAILABLE && d->lStatus != MEDMGR_STATUS_FORCED_ONLINE) ||
        d->lLock != 0)
        return 1;
    MedCandidateRootO* root = rootOf(context);
    if (d->lKindBit == MEDMGR_KIND_DRIVE) {
        // Set even if the restart is not due yet, which makes MedMgrRoutineScan come back within
        // 60 seconds.
        root->bUnknownDrivesPresent = 1;
        ModuleTrace(82, 0, TRACE_NORMAL, "Drive marked UNAVAILABLE");
        if (restartDue(s, d, driveRetryInterval())) {
            ModuleTrace(83, 0, TRACE_NORMAL, "Initialise drive node");
            MedMgrItemO* bay = item(s->oBay);
            MedBatchInitDrive(drive->oDrive, bay == nullptr || bay->bCleanRequested == 0);
        }
        // The drive cannot serve a request in this scan, whether it is just being started or still
        // waiting for its interval.
        drive->bAvailable = 0;
    } else if (d->lKindBit == MEDMGR_KIND_NDMP_DRIVE) {
        MedMgrItemO* master = item(drive->oDrive->parent);
        // An NDMP drive is reached through its master, so it waits until the master is Available.
        // MedMgrScanNdmpMaster takes care of starting that one.
        if (master == nullptr || master->lStatus != MEDMGR_STATUS_AVAILABLE)
            return 1;
        root->bUnknownDrivesPresent = 1;
        ModuleTrace(84, 0, TRACE_NORMAL, "NDMP Drive marked UNAVAILABLE");
        if (!restartDue(s, d, driveRetryInterval())) {
            drive->bAvailable = 0;
            return 1;
        }
        ModuleTrace(85, 0, TRACE_NORMAL, "Mark drive available node");
        d->lStatus = MEDMGR_STATUS_AVAILABLE;
        ObjRelease(&d->oAddress);
        // No start batch is needed, since the drive works through the master's process. It takes
        // over the master's address with a reference of its own, so either can later release its
        // address without harming the other.
        d->oAddress = master->oAddress;
        if (d->oAddress != nullptr)
            ObjIncRefCount(d->oAddress);
        MedMgrStateChange("NDMP drive available");
    }
    return 1;
}

int32_t MedMgrScanNdmpMaster(TreeNodeO* candidate, MedCandidatePopulateContext* context) {
    MedMgrScanContextO* s = scanOf(context);
    MedCandidateBayO* bay = candidateBay(candidate);
    if (s == nullptr || bay == nullptr)
        return 1;
    TreeNodeO* masterNode = nullptr;
    // The search stops at the first NDMP master directly below the bay; a bay without one is
    // simply passed over.
    for (TreeNodeO* n = bay->oBay->firstChild; n != nullptr && masterNode == nullptr; n = n->next)
        if (item(n) != nullptr && item(n)->lKindBit == MEDMGR_KIND_NDMP_MASTER)
            masterNode = n;
    MedMgrItemO* m = item(masterNode);
    if (m == nullptr)
        return 1;
    ModuleTrace(90, 0, TRACE_NORMAL, "Drive NDMP Master %s, status %s, lock %ld Address %p",
                MedUtilGetItemName(m), MedMgrDeviceStatusString(m->lStatus), long(m->lLock), m->oAddress);
    if (m->lLock != 0 || m->lStatus != MEDMGR_STATUS_UNAVAILABLE)
        return 1;
    rootOf(context)->bUnknownDrivesPresent = 1;
    ModuleTrace(91, 0, TRACE_NORMAL, "Drive marked UNAVAILABLE");
    if (restartDue(s, m, driveRetryInterval())) {
        ModuleTrace(92, 0, TRACE_NORMAL, "Initialise drive node");
        MedMgrItemO* b = item(bay->oBay);
        // The second argument is true when the bay has no open cleaning request, the same rule as
        // for an ordinary drive.
        MedBatchInitDrive(masterNode, b == nullptr || b->bCleanRequested == 0);
    }
    return 1;
}

int32_t MedMgrScanStorageMedia(TreeNodeO* candidate, MedCandidatePopulateContext* context) {
    MedMgrScanContextO* s = scanOf(context);
    (void)candidate;
    ModuleTrace(100, 0, TRACE_VERBOSE, "Check if media needs processing");
    MedMgrScanUnknownMedia(context, context->pMedia);
    // With a request pending, all storage media are accepted, since any could be the one wanted.
    // Otherwise only media still of unknown status are.
    if (s != nullptr && s->bRequestPending)
        return 1;
    MedMgrItemO* m = context->pMedia != nullptr ? item(context->pMedia->oMedia) : nullptr;
    return m != nullptr && m->lMediaStatus == MEDMGR_MEDIA_UNKNOWN ? 1 : 0;
}

int32_t MedMgrRoutineScanBayMediaStart(TreeNodeO* candidate, MedCandidatePopulateContext* context) {
    MedMgrScanContextO* s = scanOf(context);
    MedCandidateBayO* bay = candidateBay(candidate);
    ModuleTrace(110, 0, TRACE_VERBOSE, "MedMgrRoutineScanBayMediaStart (START)");
    ModuleTrace(111, 0, TRACE_VERBOSE, "Check if media needs processing");
    // The header check comes before the idle unload, so unknown media gets its chance to be read
    // while it is still in the drive.
    MedMgrScanUnknownMedia(context, context->pMedia);
    MedMgrItemO* b = bay != nullptr ? item(bay->oBay) : nullptr;
    MedCandidateChangerO* changer = changerAbove(candidate);
    MedCandidateMediaO* entry = context->pMedia;
    // A bay in Forced Unload passes even when it is not available, because the unload is what
    // makes it Available again.
    if (s != nullptr && b != nullptr && entry != nullptr && changer != nullptr &&
        (bay->bAvailable || b->lStatus == MEDMGR_STATUS_FORCED_UNLOAD) && entry->bAvailable &&
        changer->bCanMoveMedia)
        unloadIdleMedia(s, bay, b, entry);
    ModuleTrace(112, 0, TRACE_VERBOSE, "MedMgrRoutineScanBayMediaStart (END)");
    return 1;
}

int32_t MedMgrScanBayDone(TreeNodeO* candidate, MedCandidatePopulateContext* context) {
    MedMgrScanContextO* s = scanOf(context);
    MedCandidateBayO* bay = candidateBay(candidate);
    MedCandidateChangerO* changer = changerAbove(candidate);
    // A bay refused or found unusable earlier in the scan gets none of the four steps below.
    if (s == nullptr || bay == nullptr || changer == nullptr || !bay->bAvailable)
        return 1;
    // Stuck media is dealt with first, because polling and cleaning both require an empty drive.
    stuckMedia(s, changer, bay->oBay);
    noOnlineDrive(s, candidate);
    pollEmptyDrive(s, bay->oBay);
    cleanBay(s, changer, bay->oBay);
    return 1;
}

void MedMgrRoutineScan(TreeO* candidates, int32_t proceed) {
    TimeTimeoutO* timer = MedMgrRoutineScanTimer();
    // Without a pending request the scan waits for its timer, and an early call only registers the
    // timer as the next event again. A pending request scans regardless, and so does a call when
    // there is no timer.
    if (!proceed && timer != nullptr && !TimeTimeoutHasExpired(timer)) {
        MedMgrSetNextEvent(timer, "Routine Scan");
        return;
    }
    MedMgrScanContextO s{};
    s.lNow = MedUtilTimeNow();
    // The latest time allowed for the next scan; the callbacks can only bring it forward.
    s.lNextScan = s.lNow + kScanPeriod;
    // An idle scan looks at available drives and media only. With a request pending, the
    // configuration decides how wide the search is.
    int32_t drivesOnly = 1, mediaOnly = 1;
    if (proceed) {
        ModuleTrace(120, 0, TRACE_NORMAL, "There is at least 1 pending media request");
        s.bRequestPending = 1;
        drivesOnly = gtMedMgrConfig.availableDrivesOnly;
        mediaOnly = gtMedMgrConfig.availableMediaOnly;
    }
    MedCandidateRootO* root = MedCandidateTreeReset(candidates, drivesOnly, mediaOnly);
    ModuleTrace(121, 0, TRACE_NORMAL, "Routine scan (BEGIN)");
    MedCandidateTreePopulate(candidates, nullptr, 0, MedMgrScanChanger, MedMgrScanChangerDone, MedMgrScanBay,
                             MedMgrScanBayDone, MedMgrScanDrive, MedMgrScanNdmpMaster,
                             MedMgrRoutineScanBayMediaStart, MedMgrScanStorageMedia, &s);
    // Releases any drive ids that are left if the population ended without a changer's closing
    // callback.
    ObjRelease(&s.oOfflineDriveIds);
    // The two flags are set while the tree is being populated, so they can be read only after it.
    if (root != nullptr && (root->bUnknownDrivesPresent || root->bUnknownMediaPresent)) {
        ModuleTrace(122, 0, TRACE_NORMAL, "Wait no more than 60 seconds before check drives/media");
        lower(&s, s.lNow + kUnknownPeriod);
    }
    if (timer != nullptr) {
        // The offset is never negative. When a bay has set lNextScan to 0, the difference is far
        // below zero and becomes 0, so the timer expires at once. With a time of 1010 and the
        // clock at 1000, it is 10 seconds.
        TimeOffsetO offset{std::max(0, s.lNextScan - s.lNow), 0};
        TimeSetTimeoutFromOffset(timer, &offset);
    }
    ModuleTrace(123, 0, TRACE_NORMAL, "Routine scan (END)");
    MedMgrSetNextEvent(timer, "Routine Scan");
}

} /* extern "C" */
