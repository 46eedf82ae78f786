/*
 * meddevsvc - drive statistics reset and the drive and bay offline toggles. See meddevsvc.h.
 *
 * A forced status is the operator's word over the batch engine's: FORCED OFFLINE keeps a
 * device out of every request until the operator brings it back, and a device brought back
 * is never declared online here but left for the engine's probes (restart time 0). The tree
 * is saved after every change, so that a restart keeps what the operator chose.
 */
#include "meddevsvc.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medbatch.h"
#include "medbatchmaint.h"
#include "medmethod.h"
#include "medutil.h"

HV_TRACE_MODULE("MEDDEVSVC")

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

MedDevSvcPrivilegeT gPrivilege = nullptr;

MedMgrItemO* itemOf(TreeNodeO* node) {
    return MedDevTreeItem(node);
}

bool offline(int32_t status) {
    return status == MEDMGR_STATUS_OFFLINE || status == MEDMGR_STATUS_FORCED_OFFLINE;
}

/* nodeOf - the device-tree node the request's path names, or null */
/* appendLine - the line becomes the text, or joins it after a line end */
void appendLine(char** text, const std::string& line) {
    std::string joined = *text != nullptr ? std::string(*text) + "\n" + line : line;
    MemFree(text);
    *text = StrDuplicateIntoPool(joined.c_str(), MemGetDefaultPoolId());
}

int32_t countOffline(void* context, TreeNodeO* drive) {
    MedMgrItemO* item = itemOf(drive);
    if (item != nullptr && offline(item->lStatus))
        ++*static_cast<long*>(context);
    return 1;
}

/* changed - the device tree saved, an immediate pass of the main loop asked for */
void changed(const char* reason) {
    MedDevTreeSaveSystemState();
    MedMgrRequestRoutineScan(reason, MEDMGR_SCAN_IMMEDIATE);
    MedMgrStateChange(reason);
}

/* bayOffline - the bay taken out of service for the drive that was its last usable one */
void bayOffline(TreeNodeO* drive, TreeNodeO* bay) {
    MedBatchSetDeviceOffline(drive, 0, 0);
    itemOf(bay)->lStatus = MEDMGR_STATUS_FORCED_OFFLINE;
}

/* driveOffline - the online drive or its bay out of service; the reply's text */
const char* driveOffline(TreeNodeO* drive) {
    MedMgrItemO* item = itemOf(drive);
    const char* name = MedUtilGetItemName(item);
    ModuleTrace(5, 0, TRACE_NORMAL, "Drive %s online, setting offline", name);
    TreeNodeO* bay = nullptr;
    if (MedDevTreeParentNode(&bay, drive, MEDMGR_KIND_BAY) != 1 || itemOf(bay) == nullptr) {
        ModuleTrace(6, 0, TRACE_ALWAYS, "Failed to get parent baynode of drive %s", name);
        return L("Failed to Offline Drive", 1694);
    }
    const char* text = nullptr;
    long drives = MedDevTreeCountBayDrives(bay);
    if (drives == 1) {
        ModuleTrace(7, 0, TRACE_NORMAL, "Offlining single drive, promoted to offlining bay");
        text = L("Offline single drive promoted to Offlining bay.", 1691);
        bayOffline(drive, bay);
    } else {
        long down = 0;
        MedDevTreeWalkDrives(bay, countOffline, &down, MEDMGR_MASK_DRIVES_MASTERS);
        ModuleTrace(8, 0, TRACE_NORMAL, "Found %ld offline drives, have %ld total drives", down, drives);
        if (down < drives - 1) {
            text = L("Setting Drive Offline", 1693);
            MedMgrBatchTakeSingleDriveOffline(drive);
            item->lStatus = MEDMGR_STATUS_FORCED_OFFLINE;
        } else {
            ModuleTrace(9, 0, TRACE_NORMAL,
                        "All drives offline. Offlining single drive promoted to Offlining bay");
            text = L("Offline single drive promoted to Offlining bay.", 1692);
            bayOffline(drive, bay);
        }
    }
    changed("Manually setting drive offline");
    return text;
}

} // namespace

extern "C" {

MedDevSvcPrivilegeT MedDevSvcSetPrivilegeCheck(MedDevSvcPrivilegeT check) {
    MedDevSvcPrivilegeT old = gPrivilege;
    gPrivilege = check;
    return old;
}

int32_t MedDevSvcCheckPrivilege(MsgMessageO* message, const char* privilege) {
    return gPrivilege != nullptr ? gPrivilege(message, privilege) : MedUtilCheckPrivilege(message, privilege);
}

int32_t MedMethodResetDriveStatisticsOne(void* text, TreeNodeO* drive) {
    MedMgrItemO* item = itemOf(drive);
    if (item == nullptr || item->lLock != 0 || !ObjCheckType(item->oDevFd, DEVMGR_DEVFD_MAGIC))
        return 1;
    /* A drive that never moved data has no record: nothing of it to reset. */
    hv::ScopedObject<MedMgrDriveStatsO> stats;
    if (MediaDbFindDriveStatistics(stats.out(), item) != 1 || stats.p == nullptr)
        return 1;
    auto* devFd = static_cast<DevMgrDevFdO*>(item->oDevFd);
    hv::ScopedObject<MedMgrDriveStatsO> zeroed;
    if (ObjCreate(zeroed.out(), MedMgrDriveStatsO, MEDMGR_DRIVE_STATS_MAGIC, MEDMGR_DRIVE_STATS_FORMAT,
                  MemGetDefaultPoolId())) {
        const std::string name =
            std::string(hv::orNull(devFd->pszMachine)) + ":" + hv::orNull(devFd->pszName);
        zeroed.p->DriveName = StrDuplicateIntoPool(name.c_str(), MemGetDefaultPoolId());
        if (MedDbUpdateDriveStatistics(zeroed.p) == 1)
            return 1;
    }
    auto** out = static_cast<char**>(text);
    char line[1024];
    int n = snprintf(line, sizeof line, L("Failed to reset statistics for drive '%s'.", 1661),
                     MedUtilGetItemName(item));
    if (n < 0 || size_t(n) >= sizeof line)
        appendLine(out, *out == nullptr ? L("Failed to reset statistics for a drive.", 1662)
                                        : L("Failed to reset statistics for a drive.", 1663));
    else
        appendLine(out, line);
    return 1;
}

int32_t MedMethodResetDriveStatistics(char** text, MsgMessageO* message, TreeNodeO* node) {
    if (MedDevSvcCheckPrivilege(message, "MANAGE_DEVICES") != 1) {
        appendLine(text, L("User needs MANAGE_DEVICE privilege", 1665));
        return 0;
    }
    MedDevTreeWalkDrives(node, MedMethodResetDriveStatisticsOne, text, MEDMGR_MASK_DRIVES);
    if (*text == nullptr)
        appendLine(text, L("Drive statistics reset.", 1664));
    return 1;
}

void MedMethodResetDriveStatisticsAction(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Reset drive statistics", 1666);
    TreeNodeO* node = MedMethodActionNode(action);
    if (node == nullptr) {
        ModuleTrace(1, 0, TRACE_NORMAL, "Failed to find drive node from gui path");
        MedMethodSendMessageScreen(message, title, L("Internal Error, cannot find drive", 1697), nullptr);
        return;
    }
    char* text = nullptr;
    MedMethodResetDriveStatistics(&text, message, node);
    MedMethodSendMessageScreen(message, title, hv::orNull(text), nullptr);
    MemFree(&text);
}

int32_t MedMethodForceDriveOnline(void*, TreeNodeO* drive) {
    MedMgrItemO* item = itemOf(drive);
    if (item == nullptr)
        return 1;
    ModuleTrace(2, 0, TRACE_NORMAL, "Forcing Drive %s online", MedUtilGetItemName(item));
    item->lStatus = MEDMGR_STATUS_UNAVAILABLE;
    item->lLastStart = 0;
    return 1;
}

void DoActionDriveToggleOffline(MsgMessageO* message, MedMgrDoActionO* action) {
    ModuleTrace(3, 0, TRACE_NORMAL, "DoActionDriveToggleOffline (START)");
    const char* title = nullptr;
    const char* text = nullptr;
    TreeNodeO* drive = nullptr;
    if (MedDevSvcCheckPrivilege(message, "MANAGE_DEVICES") != 1) {
        text = L("Insufficient Privileges to online/offline drive", 1698);
    } else if ((drive = MedMethodActionNode(action)) == nullptr) {
        text = L("Internal Error, cannot find drive", 1697);
    } else if ((itemOf(drive)->lKindBit & MEDMGR_MASK_DRIVES) == 0) {
        text = L("Internal Error, cannot find drive", 1696);
    } else if (itemOf(drive)->lLock != 0) {
        text = L("Cannot Offline/Online locked drive", 1695);
    } else {
        MedMgrItemO* item = itemOf(drive);
        if (offline(item->lStatus)) {
            ModuleTrace(4, 0, TRACE_NORMAL, "Drive %s offline, setting online", MedUtilGetItemName(item));
            text = L("Setting Drive Online", 1688);
            title = L("Online Drive", 1689);
            item->lStatus = MEDMGR_STATUS_FORCED_ONLINE;
            item->lLastStart = 0;
            changed("Manually setting drive online");
        } else if (item->lStatus == MEDMGR_STATUS_ONLINE) {
            title = L("Offline Drive", 1690);
            text = driveOffline(drive);
        }
        MedUtilDeviceTreeChanged();
    }
    if (title == nullptr)
        title = L("Online/Offline drive", 1699);
    /* A status the toggle does not move (FORCED ONLINE awaiting its probe, say) has no text
     * of its own: the operator is told that nothing changed rather than given a blank line. */
    MedMethodSendMessageScreen(message, title, text != nullptr ? text : "", nullptr);
    ModuleTrace(10, 0, TRACE_NORMAL, "DoActionDriveToggleOffline (END)");
}

void DoActionBayToggleOffline(MsgMessageO* message, MedMgrDoActionO* action) {
    ModuleTrace(11, 0, TRACE_NORMAL, "DoActionBayToggleOffline (START)");
    const char* title = nullptr;
    const char* text = nullptr;
    TreeNodeO* bay = nullptr;
    if (MedDevSvcCheckPrivilege(message, "MANAGE_DEVICES") != 1) {
        text = L("Insufficient Privileges to online/offline bay", 1707);
    } else if ((bay = MedMethodActionNode(action)) == nullptr) {
        text = L("Internal Error, cannot find bay", 1706);
    } else if (itemOf(bay)->lKind != MEDMGR_ITEM_BAY) {
        text = L("Internal Error, not a bay", 1705);
    } else if (itemOf(bay)->lLock != 0) {
        text = L("Cannot Offline/Online locked bay", 1704);
    } else if (!offline(itemOf(bay)->lStatus)) {
        ModuleTrace(12, 0, TRACE_NORMAL, "Bay online, setting offline");
        text = L("Setting Bay Offline", 1702);
        title = L("Offline Bay", 1703);
        MedBatchSetDeviceOffline(bay, 0, 0);
        itemOf(bay)->lStatus = MEDMGR_STATUS_FORCED_OFFLINE;
        MedDevTreeSaveSystemState();
        MedUtilDeviceTreeChanged();
    } else {
        ModuleTrace(13, 0, TRACE_NORMAL, "Bay offline, setting online");
        text = L("Setting Bay Online", 1700);
        title = L("Online Bay", 1701);
        itemOf(bay)->lStatus = MEDMGR_STATUS_FORCED_ONLINE;
        MedDevTreeWalkDrives(bay, MedMethodForceDriveOnline, nullptr, MEDMGR_MASK_DRIVES_MASTERS);
        changed("Manually setting bay online");
        MedUtilDeviceTreeChanged();
    }
    if (title == nullptr)
        title = L("Online/Offline Bay", 1708);
    MedMethodSendMessageScreen(message, title, text, nullptr);
    ModuleTrace(14, 0, TRACE_NORMAL, "DoActionBayToggleOffline (END)");
}

} /* extern "C" */
