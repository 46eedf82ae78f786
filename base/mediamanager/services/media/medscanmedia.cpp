/*
 * medscanmedia - media and library scans asked by the operator. See medscanmedia.h.
 */
#include "medscanmedia.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "auditor/audevent.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medbatch.h"
#include "medbatchcomposite.h"
#include "medmethod.h"
#include "medqueue.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"

HV_TRACE_MODULE("MEDSCANMEDIA")

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

bool sessionOrFree(int32_t lock) {
    return lock == MEDMGR_BATCH_UNLOCKED || lock == MEDMGR_BATCH_SOFT_SESSION_LOCK ||
           lock == MEDMGR_BATCH_HARD_SESSION_LOCK;
}

/* the walk context of a library scan: the scan and the request it answers */
struct LibraryWalk {
    MedMgrLibScanContextO* scan;
    MsgMessageO* message;
};

/* libraryScan - every medium of the changer that needs it marked under one context */
void libraryScan(MsgMessageO* message, TreeNodeO* changer) {
    MedMgrItemO* item = MedDevTreeItem(changer);
    MedMgrLibScanContextO* scan = nullptr;
    if (!ObjCreate(&scan, MedMgrLibScanContextO, MEDMGR_LIB_SCAN_CONTEXT_MAGIC,
                   MEDMGR_LIB_SCAN_CONTEXT_FORMAT, MemGetDefaultPoolId()))
        return;
    UniqueCreate(&scan->scanId);
    auto* fd =
        ObjCheckType(item->oDevFd, DEVMGR_DEVFD_MAGIC) ? static_cast<DevMgrDevFdO*>(item->oDevFd) : nullptr;
    scan->library =
        StrDuplicateIntoPool(fd != nullptr && fd->pszName != nullptr ? fd->pszName : MedUtilGetItemName(item),
                             MemGetDefaultPoolId());
    scan->items = ListNewFromPool(OBJ_UNIQUE_MAGIC, MemGetDefaultPoolId());
    /* a second scan of the library takes the place of the first */
    ListSetExtensionItem(&item->oExtensions, scan);
    LibraryWalk walk{scan, message};
    MedDevTreeWalkMedia(changer, MedMethodLibraryScanMediaItem, &walk, MEDMGR_KIND_MEDIA);
    if (scan->items->count == 0) {
        MedMethodLibraryScanCompleted(scan);
        ListRemoveExtensionItem(item->oExtensions, MEDMGR_LIB_SCAN_CONTEXT_MAGIC);
    }
    ObjRelease(&scan);
}

void reply(MsgMessageO* message, const char* title, const char* text) {
    if (text != nullptr)
        MedMethodSendMessageScreen(message, title, text, nullptr);
    else
        PlgUpdateTree(message, 0, nullptr, nullptr);
}

} // namespace

extern "C" {

void MedMgrScanMedia(TreeNodeO* media, MedMgrLibScanContextO* context) {
    MedMgrItemO* item = MedDevTreeItem(media);
    if (item == nullptr)
        return;
    MedMgrScanRequestO* request = nullptr;
    if (!ObjCreate(&request, MedMgrScanRequestO, MEDMGR_SCAN_REQUEST_MAGIC, MEDMGR_SCAN_REQUEST_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    ObjIncRefCount(media);
    request->media = media;
    {
        const char* previous = LogSetClass("GUI");
        const std::string description = MedUtilDescribeMediaItem(item);
        AudRaiseEventWithMsg("Scan request", "Media", description.c_str());
        LogMessage(100309, 32, nullptr, L("User requested media '%s' be scanned", 0), description.c_str());
        LogSetClass(previous);
    }
    if (ObjCheckType(context, MEDMGR_LIB_SCAN_CONTEXT_MAGIC)) {
        void* id = ObjUniqueNewInternal(&item->uItemId);
        ListAddLastItem(context->items, id);
        ObjRelease(&id);
        context->queued++;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                    "MedMgrScanMedia: requested a media scan, library context media count now %ld",
                    long(context->queued));
        MedMgrLibMediaScanO* notice = nullptr;
        MedMgrNotifyOriginO* origin = nullptr;
        if (ObjCreate(&notice, MedMgrLibMediaScanO, MEDMGR_LIB_MEDIA_SCAN_MAGIC, MEDMGR_LIB_MEDIA_SCAN_FORMAT,
                      MemGetDefaultPoolId()) &&
            ObjCreate(&origin, MedMgrNotifyOriginO, MEDMGR_NOTIFY_ORIGIN_MAGIC, MEDMGR_NOTIFY_ORIGIN_FORMAT,
                      MemGetDefaultPoolId())) {
            notice->itemId = item->uItemId;
            notice->scanId = context->scanId;
            notice->library = StrDuplicateIntoPool(hv::orNull(context->library), MemGetDefaultPoolId());
            MsgAddressO* self = MsgLocalAddress();
            if (self != nullptr && ObjIncRefCount(self) == 1)
                origin->address = self;
            origin->object = notice;
            notice = nullptr;
            origin->type = MEDMGR_LIB_MEDIA_SCAN_MSG;
            request->notify = origin;
            origin = nullptr;
        }
        ObjRelease(&notice);
        ObjRelease(&origin);
    }
    void* details = request;
    MedMgrAddRequest(nullptr, MEDMGR_RQ_SCAN, &details, -1);
    ObjRelease(&details);
    item->lLock = MEDMGR_BATCH_SCAN_LOCK;
    MedUtilDeviceTreeChanged();
}

int32_t MedMethodLibraryScanMediaItem(void* context, TreeNodeO* media) {
    auto* walk = static_cast<LibraryWalk*>(context);
    MedMgrItemO* item = MedDevTreeItem(media);
    if (walk == nullptr || item == nullptr || item->lLock != MEDMGR_BATCH_UNLOCKED)
        return 1;
    hv::ScopedObject<MedMgrMediaO> record;
    if (MedUtilGetMediaData(record.out(), item) != 1 || record.p == nullptr)
        return 1;
    if (record.p->NeedsToBeImported != 1 && record.p->NeedsToBeRecovered != 1 && item->bHeaderSeen != 0)
        return 1;
    if (walk->message != nullptr && MedMethodUserMayAccessMedia(walk->message, item) != 1)
        return 1;
    MedMgrScanMedia(media, walk->scan);
    return 1;
}

void MedMethodLibraryScanCompleted(MedMgrLibScanContextO* context) {
    char text[256];
    snprintf(text, sizeof text, L("Scan of library %s (%ld media items) has completed.", 0),
             context != nullptr && context->library != nullptr ? context->library : "(null)",
             long(context != nullptr ? context->queued : 0));
    AudRaiseEventWithMsg("Library scan completed", "Device", text);
}

void MedMethodScanMedia(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Scan Media", 1464);
    const char* text = nullptr;
    TreeNodeO* node = nullptr;
    TreeNodeO* media = nullptr;
    if (MedUtilCheckPrivilege(message, "SCAN_MEDIA") != 1) {
        reply(message, title, L("Permission denied", 1475));
        return;
    }
    if (action == nullptr || MedUtilFindTreeNodeGivenGuiPath(&node, static_cast<ListO*>(action->path)) != 1 ||
        node == nullptr) {
        reply(message, title, L("Failed to mark media for scan", 1474));
        return;
    }
    MedMgrItemO* item = MedDevTreeItem(node);
    switch (item->lKind) {
    case MEDMGR_ITEM_DRIVE:
    case MEDMGR_ITEM_BAY: {
        TreeNodeO* bay = nullptr;
        if (MedDevTreeParentNode(&bay, node, MEDMGR_KIND_BAY) != 1 || bay == nullptr)
            text = L("Failed to find bay containing media for scan", 1470);
        else if (MedUtilFindMediaNode(&media, node, MEDMGR_KIND_MEDIA) != 1 || media == nullptr)
            text = L("Failed to find media for scan", 1469);
        else if (MedDevTreeItem(media)->lLock != MEDMGR_BATCH_UNLOCKED ||
                 !sessionOrFree(MedDevTreeItem(bay)->lLock) || !sessionOrFree(item->lLock))
            text = L("Media for scan is busy", 1468);
        break;
    }
    case MEDMGR_ITEM_CHANGER:
        libraryScan(message, node);
        reply(message, title, nullptr);
        return;
    case MEDMGR_ITEM_SLOT:
    case MEDMGR_ITEM_ENTRY_EXIT_PORT:
        if (MedDevTreeMediaNode(&media, node, MEDMGR_KIND_MEDIA) != 1 || media == nullptr)
            text = L("Failed to find media for scan", 1472);
        else if (MedDevTreeItem(media)->lLock != MEDMGR_BATCH_UNLOCKED ||
                 (item->lLock != MEDMGR_BATCH_UNLOCKED && item->lLock != MEDMGR_BATCH_SLOT_LOCK))
            text = L("Media for scan is busy", 1471);
        break;
    case MEDMGR_ITEM_IN_PORT:
    case MEDMGR_ITEM_OUT_PORT:
        text = L("Cannot mark media in inport/outports for scan", 1465);
        break;
    case MEDMGR_ITEM_MEDIA:
        media = node;
        if (item->lLock != MEDMGR_BATCH_UNLOCKED)
            text = L("Media for scan is busy", 1473);
        break;
    case MEDMGR_ITEM_CLEANING_SLOT:
        text = L("Cannot mark media in cleaning slots for scan", 1466);
        break;
    case MEDMGR_ITEM_CLEANING_MEDIA:
        text = L("Cannot mark cleaning media for scan", 1467);
        break;
    default:
        text = L("Failed to mark media for scan", 1474);
        break;
    }
    /* The user acts only on media of the groups he may use. */
    if (text == nullptr && MedMethodUserMayAccessMedia(message, MedDevTreeItem(media)) != 1)
        text = L("Permission denied", 1475);
    if (text == nullptr)
        MedMgrScanMedia(media, nullptr);
    reply(message, title, text);
}

void MedMethodScanMediaByMid(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Scan Media", 1460);
    if (MedUtilCheckPrivilege(message, "SCAN_MEDIA") != 1) {
        reply(message, title, L("Permission denied", 1463));
        return;
    }
    auto* data = action != nullptr && ObjCheckType(action->node, GUI_TREE_DATA_MAGIC)
                     ? static_cast<GuiTreeDataO*>(action->node)
                     : nullptr;
    if (data == nullptr || !ObjCheckType(data->object2, OBJ_UNIQUE_MAGIC)) {
        reply(message, title, L("Invalid arguments", 0));
        return;
    }
    UniqueT mid;
    memcpy(mid.bytes, static_cast<ObjUniqueO*>(data->object2)->id, sizeof mid.bytes);
    TreeNodeO* media = nullptr;
    if (MedUtilFindMediaTreeNodeByMid(&media, &mid) != 1 || media == nullptr) {
        reply(message, title, L("Media is not currently online", 1462));
        return;
    }
    if (MedDevTreeItem(media)->lLock != MEDMGR_BATCH_UNLOCKED) {
        reply(message, title, L("Media is busy", 1461));
        return;
    }
    if (MedMethodUserMayAccessMedia(message, MedDevTreeItem(media)) != 1) {
        reply(message, title, L("Permission denied", 1463));
        return;
    }
    MedMgrScanMedia(media, nullptr);
    reply(message, title, nullptr);
}

} /* extern "C" */
