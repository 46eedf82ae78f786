/*
 * meddevcheck - check device and change view. See meddevcheck.h.
 *
 * A check never declares a device online: it clears what keeps the device down (its status,
 * its restart time, a bay's check time) and lets the routine scan or a batch bring it up, so
 * that a drive that is still broken is found so again by the same means as at start. Drives
 * that a batch holds are left alone: the batch decides their state.
 */
#include "meddevcheck.h"

#include <stdio.h>

#include <string>

#include "auditor/audevent.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/objwrappers.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medbatchcomposite.h"
#include "meddevsvc.h"
#include "medmethod.h"
#include "medroutine.h"
#include "medsend.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"

// Answers two operator actions from the GUI by changing fields of items in the device tree. A
// check first tests the privilege, finds the node and reads its library's kind, then goes to
// checkDrive or checkBay, which put their answer in a Reply. The entry point sends that Reply as a
// message screen, or an empty tree update when no text was set. Most accepted checks only reset
// fields and ask for an immediate routine scan; an ordinary drive gets an initialise batch
// instead. A change of view flips one flag on the changer, saves the tree and announces the
// change.
HV_TRACE_MODULE("MEDDEVCHECK")

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

MedMgrItemO* itemOf(TreeNodeO* node) {
    return MedDevTreeItem(node);
}

/* The answer: a title and up to two lines, or nothing to say. */
struct Reply {
    // A null first line is a result of its own: MedMethodCheckDevice then sends the empty tree
    // update. The lines are kept as pointers, not copied, so they must outlive the Reply; the
    // texts from L do.
    const char* first = nullptr;
    const char* second = nullptr;
    void set(const char* a, const char* b = nullptr) {
        first = a;
        second = b;
    }
};

/* requested - the operator's request recorded: the auditor's event and the log */
void requested(const char* format, int32_t formatId, const char* shown) {
    // The event text is cut at 1023 characters, while the log line takes the shown name uncut. The
    // format is looked up by its id, so a translated one must keep exactly one %s.
    char text[1024];
    snprintf(text, sizeof text, L(format, formatId), shown);
    AudRaiseEventWithMsg("Check", "Device", text);
    LogMessage(100332, 32, nullptr, "User requested check '%s'", shown);
}

void scanSoon(const char* reason) {
    MedMgrStateChange(reason);
    MedMgrRequestRoutineScan(reason, MEDMGR_SCAN_IMMEDIATE);
}

// Both refusals come before any field is changed. An accepted check leaves the Reply unset, so the
// operator gets a tree update and not a message.
void checkDrive(TreeNodeO* drive, bool silo, Reply& r) {
    MedMgrItemO* d = itemOf(drive);
    const char* shown = MedUtilNodeDisplayName(drive);
    if (d->lStatus != MEDMGR_STATUS_UNAVAILABLE && d->lStatus != MEDMGR_STATUS_OFFLINE &&
        d->lStatus != MEDMGR_STATUS_BAD) {
        ModuleTrace(4, 0, TRACE_NORMAL, "Drive is no longer unavailable");
        r.set(L("Failed to check device", 1794), L("Device is no longer unavailable", 1795));
        return;
    }
    // Any lock at all refuses a drive, even the two session locks that checkBay accepts on a bay.
    if (d->lLock != 0) {
        LogMessage(100331, 32, nullptr, "User requested check '%s' - denied - device busy", shown);
        ModuleTrace(5, 0, TRACE_NORMAL, "Drive is locked");
        r.set(L("Failed to check device", 1791), L("The device is busy", 1792));
        return;
    }
    // Recorded only after both refusals, so the audit event stands for a check that is really
    // carried out.
    requested("Check of %s requested.", 1793, shown);
    TreeNodeO* bay = nullptr;
    // The bay stays null when the drive has no bay above it, which is why the uses of its item
    // below test for null.
    MedDevTreeParentNode(&bay, drive, MEDMGR_KIND_BAY);
    if (silo) {
        d->lStatus = MEDMGR_STATUS_UNAVAILABLE;
        ModuleTrace(6, 0, TRACE_NORMAL, "Drive is in an silo simply probe it now");
        if (itemOf(bay) != nullptr)
            itemOf(bay)->lLastProbe = MedUtilTimeNow();
        LogMessage(100333, 32, nullptr, "Checking '%s'", shown);
        scanSoon("Doing device scan");
        MedUtilDeviceTreeChanged();
    } else if (d->lKindBit == MEDMGR_KIND_NDMP_DRIVE) {
        // The drive follows its master. With the master Available the drive becomes Available
        // here; with the master Offline, say, the master becomes Unavailable with restart time 0
        // and the drive's own status stays as it was. Without a master nothing is changed, but the
        // scan is still requested.
        TreeNodeO* master = nullptr;
        MedDevTreeParentNode(&master, drive, MEDMGR_KIND_NDMP_MASTER);
        MedMgrItemO* m = itemOf(master);
        if (m != nullptr && m->lStatus == MEDMGR_STATUS_AVAILABLE) {
            ModuleTrace(7, 0, TRACE_NORMAL, "NDMP master is up, just bring client up");
            d->lStatus = MEDMGR_STATUS_AVAILABLE;
        } else if (m != nullptr) {
            ModuleTrace(8, 0, TRACE_NORMAL, "NDMP master is down, bring it up");
            m->lStatus = MEDMGR_STATUS_UNAVAILABLE;
            m->lLastStart = 0;
        }
        LogMessage(100333, 32, nullptr, "Checking '%s'", shown);
        scanSoon("Doing device scan");
        MedUtilDeviceTreeChanged();
    } else {
        ModuleTrace(9, 0, TRACE_NORMAL, "Drive is NOT in an ACSLS try to take it available");
        MedMgrItemO* b = itemOf(bay);
        // The last argument is 0 only when the drive has a bay with cleaning requested; with no
        // bay it is 1. No scan is requested on this path, since the batch takes the drive on.
        MedBatchInitDrive(drive, b == nullptr || b->bCleanRequested == 0 ? 1 : 0);
    }
}

// Passed through the drive walk as its context. The flag goes true with the first drive that is
// reset and is not cleared again, so one such drive is enough to make the bay need a scan.
struct BayWalk {
    bool needed = false;
};

// Returns 1 on every path, so a locked drive is passed over without a different result for the
// walk.
int32_t restartDrive(void* context, TreeNodeO* drive) {
    MedMgrItemO* d = itemOf(drive);
    ModuleTrace(10, 0, TRACE_NORMAL, "Drive %s, status %s, lock %ld", MedUtilGetItemName(d),
                MedMgrDeviceStatusString(d->lStatus), long(d->lLock));
    if (d->lLock != 0)
        return 1;
    // This runs before the next test on purpose: a free drive that is Bad becomes Unavailable here
    // and is then restarted below. An Available drive matches neither test and is left as it is.
    if (d->lStatus == MEDMGR_STATUS_OFFLINE || d->lStatus == MEDMGR_STATUS_BAD)
        d->lStatus = MEDMGR_STATUS_UNAVAILABLE;
    if (d->lStatus == MEDMGR_STATUS_UNAVAILABLE) {
        ModuleTrace(11, 0, TRACE_NORMAL, "Force the drive to restart now");
        d->lLastStart = 0;
        static_cast<BayWalk*>(context)->needed = true;
    }
    return 1;
}

/* forceCheck - the marker that has the routine scan check the bay's drive */
void forceCheck(MedMgrItemO* bay) {
    // If the marker can't be created the bay simply goes without it; checkBay still counts the
    // check as needed and requests the scan.
    hv::ScopedObject<MedMgrForceCheckDriveO> marker;
    if (!ObjCreate(marker.out(), MedMgrForceCheckDriveO, MEDMGR_FORCE_CHECK_DRIVE_MAGIC,
                   MEDMGR_FORCE_CHECK_DRIVE_FORMAT, MemGetDefaultPoolId()))
        return;
    marker.p->bForce = 1;
    ListSetExtensionItem(&bay->oExtensions, marker.p);
}

// Unlike checkDrive, every path here sets the Reply, so a check of a bay is always answered with
// text.
void checkBay(TreeNodeO* bayNode, bool silo, bool manual, Reply& r) {
    MedMgrItemO* bay = itemOf(bayNode);
    const char* shown = MedUtilNodeDisplayName(bayNode);
    // The soft and hard session locks don't stop a check of the bay itself; restartDrive still
    // skips each drive that has a lock of its own.
    if (bay->lLock != 0 && bay->lLock != MEDMGR_BATCH_SOFT_SESSION_LOCK &&
        bay->lLock != MEDMGR_BATCH_HARD_SESSION_LOCK) {
        LogMessage(100331, 32, nullptr, "User requested check '%s' - denied - device busy", shown);
        ModuleTrace(12, 0, TRACE_NORMAL, "Bay is locked");
        r.set(L("Failed to check device", 1796), L("The device is busy", 1797));
        return;
    }
    TreeNodeO* media = nullptr;
    bool holds = MedDevTreeMediaNode(&media, bayNode, MEDMGR_MASK_MEDIA) == 1 && media != nullptr;
    if (holds && itemOf(media)->lLock != 0) {
        LogMessage(100334, 32, nullptr, "User requested check '%s' - denied - media busy", shown);
        ModuleTrace(13, 0, TRACE_NORMAL, "Bay is locked");
        r.set(L("Failed to check device", 1798), L("The media is busy", 1799));
        return;
    }
    BayWalk walk;
    MedDevTreeWalkDrives(bayNode, restartDrive, &walk, MEDMGR_MASK_DRIVES_MASTERS);
    // An empty bay of the manual changer needs a check even when the walk reset nothing: with its
    // one drive Available the flag comes back false and is set true here.
    if (!holds && manual) {
        bay->lLockTime = 0;
        forceCheck(bay);
        walk.needed = true;
    }
    // Reached only when no drive was reset and no marker was wanted, so there is nothing to scan,
    // audit or announce.
    if (!walk.needed) {
        r.set(L("Device does not require check", 6291));
        return;
    }
    scanSoon("User requested check");
    requested("Check of %s requested.", 1800, shown);
    if (silo) {
        bay->lLastProbe = MedUtilTimeNow();
        scanSoon("Check silo drive");
        LogMessage(100333, 32, nullptr, "Checking '%s'", shown);
    }
    r.set(L("Checking device...", 1801));
    MedUtilDeviceTreeChanged();
}

/* emptyUpdate - the tree update with nothing in it: the GUI's screen stays as it is */
void emptyUpdate(MsgMessageO* message) {
    hv::ScopedObject<PluginUpdateTreeO> update;
    if (ObjCreate(update.out(), PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                  MemGetDefaultPoolId()))
        MedSendReply(message, PLUGIN_UPDATE_TREE_MSG, update.p);
}

} // namespace

extern "C" {

void MedMethodCheckDevice(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Check Device", 1790);
    ModuleTrace(1, 0, TRACE_NORMAL, "Do Action Check Device (BEGIN)");
    Reply r;
    // Lives until the function returns, so the log lines written inside checkDrive and checkBay
    // fall under it too.
    MedMethodLogClass gui("GUI");
    TreeNodeO* node = nullptr;
    // The privilege is tested before the lookup, so a user without it gets the same answer whether
    // or not the device exists.
    if (MedDevSvcCheckPrivilege(message, "CHECK_DEVICE") != 1) {
        ModuleTrace(2, 0, TRACE_NORMAL, "User does not have check device privilege");
        r.set(L("Permission denied", 1804));
    } else if ((node = MedMethodActionNode(action)) == nullptr) {
        ModuleTrace(3, 0, TRACE_NORMAL, "Can't find device in tree");
        r.set(L("Failed to check device", 1802), L("Device not found", 1803));
    } else {
        TreeNodeO* library = nullptr;
        // Without a changer above the node both flags stay false: a drive is then handled as an
        // NDMP or ordinary one, and an empty bay gets no marker.
        MedDevTreeParentNode(&library, node, MEDMGR_MASK_CHANGERS);
        MedMgrItemO* lib = itemOf(library);
        bool silo = lib != nullptr && lib->lKindBit == MEDMGR_KIND_ACSLS;
        bool manual = lib != nullptr && lib->lKindBit == MEDMGR_KIND_MANUAL_CHANGER;
        ModuleTrace(14, 0, TRACE_NORMAL, "bIsSilo = %s", silo ? "TRUE" : "FALSE");
        MedMgrItemO* item = itemOf(node);
        // A node of another kind matches neither branch and leaves the Reply unset, which leads to
        // the empty tree update.
        if (item->lKind == MEDMGR_ITEM_DRIVE)
            checkDrive(node, silo, r);
        else if (item->lKind == MEDMGR_ITEM_BAY)
            checkBay(node, silo, manual, r);
    }
    if (r.first != nullptr)
        MedMethodSendMessageScreen(message, title, r.first, r.second);
    else
        emptyUpdate(message);
    ModuleTrace(15, 0, TRACE_NORMAL, "Do Action Check Device (END)");
}

void MedMethodChangeView(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("View Type", 1786);
    ModuleTrace(16, 0, TRACE_NORMAL, "Do Action Change View (BEGIN)");
    const char* text = nullptr;
    TreeNodeO* node = MedMethodActionNode(action);
    MedMgrItemO* item = itemOf(node);
    // A node that wasn't found also ends here, because its item is null.
    if (item == nullptr || item->lKind != MEDMGR_ITEM_CHANGER) {
        text = L("Unable to identify changer", 1787);
    } else if (item->lChangerType == MEDMGR_CHANGER_MANUAL || item->lChangerType == MEDMGR_CHANGER_ACSLS) {
        text = L("Unsuitable changer", 1788);
    } else {
        // Any nonzero value counts as set and goes to 0. The flag is changed before the save, so
        // the stored tree has the new view.
        item->bViewOption = item->bViewOption != 0 ? 0 : 1;
        MedDevTreeSaveSystemState();
        MedUtilDeviceTreeChanged();
        text = L("View type changed", 1789);
    }
    MedMethodSendMessageScreen(message, title, text, nullptr);
    ModuleTrace(17, 0, TRACE_NORMAL, "Do Action Change View (END)");
}

} /* extern "C" */
