/*
 * medreuse - re-use, delete and blank of one medium. See medreuse.h.
 *
 * A callback never trusts what it was told when the screen went out: the medium may have
 * left the tree, lost its lock or come online since, so each answer looks again before it
 * changes the database or the queue.
 */
#include "medreuse.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "auditor/audevent.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medmediatree.h"
#include "medmoves.h"
#include "medqueue.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "retire.h"

HV_TRACE_MODULE("MEDREUSE")

namespace {

/* the tree of the GUI's media management screen: a delete from it refreshes the tree */
constexpr int32_t kMediaManagementTree = 1000020;

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

MedMgrItemO* itemOf(TreeNodeO* node) {
    return node != nullptr ? MedDevTreeItem(node) : nullptr;
}

bool inTree(TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    TreeNodeO* found = nullptr;
    return item != nullptr && MedDevTreeFindItemById(&found, nullptr, &item->uItemId) == 1 && found == node;
}

bool isWorm(int32_t mediaClass) {
    return mediaClass == MEDMGR_CLASS_WORM_TAPE_MEDIA;
}

void setText(MedMgrCallbackArgsT* a, const char* text) {
    if (a->text == nullptr)
        return;
    MemFree(a->text);
    *a->text = StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

void setTitle(MedMgrCallbackArgsT* a, const char* title) {
    if (a->title == nullptr)
        return;
    MemFree(a->title);
    *a->title = StrDuplicateIntoPool(title, MemGetDefaultPoolId());
}

void lock(MedMgrItemO* item, int32_t value) {
    item->lLock = value;
    MedUtilDeviceTreeChanged();
}

/* release - the user lock given back, any other lock left alone */
void release(MedMgrItemO* item) {
    if (item != nullptr && item->lLock == MEDMGR_BATCH_CALLBACK_LOCK)
        lock(item, MEDMGR_BATCH_UNLOCKED);
}

/* wait - the pending record of the handler's confirmation; node is referenced */
bool wait(MsgMessageO* message, MedMgrCallbackFunctionT routine, void* node, int32_t value) {
    hv::ScopedObject<MedMgrCallbackO> record;
    if (!ObjCreate(record.out(), MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    record.p->callback = routine;
    record.p->requester = message->source;
    ObjIncRefCount(message->source);
    record.p->node = node;
    ObjIncRefCount(node);
    record.p->value = value;
    return MedMethodAddCallback(record.p) == 1;
}

void confirm(MsgMessageO* message, const char* title, const char* question, const char* what) {
    hv::ScopedObject<ListO> lines(ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId()));
    for (const char* line : {question, what}) {
        ObjStringO* s = ObjStringNew(hv::orNull(line));
        ListPushLastItemInternal(lines.p, reinterpret_cast<void**>(&s));
    }
    MedMethodSendConfirmScreen(message->source, title, lines.p);
}

/* midOf - the media id of a media-view request: its GUI_TREE_DATA's OBJ_UNIQUE */
ObjUniqueO* midOf(MedMgrDoActionO* action) {
    if (action == nullptr || !ObjCheckType(action, PLUGIN_DO_ACTION_MAGIC) ||
        !ObjCheckType(action->node, GUI_TREE_DATA_MAGIC))
        return nullptr;
    void* id = static_cast<GuiTreeDataO*>(action->node)->object2;
    return ObjCheckType(id, OBJ_UNIQUE_MAGIC) ? static_cast<ObjUniqueO*>(id) : nullptr;
}

UniqueT toMid(const ObjUniqueO* id) {
    UniqueT mid;
    memcpy(mid.bytes, id->id, sizeof mid.bytes);
    return mid;
}

/* onlineItem - the media item of the id in the device tree, or null */
MedMgrItemO* onlineItem(const UniqueT& mid) {
    MedMgrItemO* item = nullptr;
    return MedUtilFindMediaItemByMid(&item, &mid) == 1 ? item : nullptr;
}

PluginScreenCallbackO* answerOf(MsgMessageO* message) {
    return ObjCheckType(message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)
               ? static_cast<PluginScreenCallbackO*>(message->body)
               : nullptr;
}

void reuseLogged(MedMgrItemO* item) {
    const std::string description = hv::orNull(MedUtilDescribeMediaItem(item));
    const char* previous = LogSetClass("GUI");
    AudRaiseEventWithMsg("Reuse", "Media", description.c_str());
    LogMessage(100293, 32, nullptr, L("User marked media '%s' for re-use", 0), description.c_str());
    LogSetClass(previous);
}

void reply(MsgMessageO* message, const char* title, const char* text) {
    if (text != nullptr)
        MedMethodSendMessageScreen(message, title, text, nullptr);
}

} // namespace

extern "C" {

void MedMethodReuseMedia(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Re-use Media", 1451);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Re-use Media (BEGIN)");
    const char* text = nullptr;
    TreeNodeO* media = nullptr;
    MedMgrItemO* item = nullptr;
    hv::ScopedObject<MedMgrMediaO> record;
    if (MedUtilCheckPrivilege(message, "REUSE_MEDIA") != 1)
        text = L("Permission denied", 1459);
    else if (action == nullptr ||
             MedMethodGetMediaNodeFromPath(&media, static_cast<ListO*>(action->path)) != 1 ||
             media == nullptr)
        text = L("Unable to locate media to be re-used", 1458);
    else if (MedMethodUserMayAccessMedia(message, itemOf(media)) != 1)
        text = L("User may not re-use this media", 1457);
    else if ((item = itemOf(media))->lKindBit != MEDMGR_KIND_MEDIA)
        text = L("Invalid request", 1456);
    else if (isWorm(item->lMediaClass))
        text = L("Cannot re-use media - WORM media", 1452);
    else if (item->lLock != MEDMGR_BATCH_UNLOCKED)
        text = L("Cannot re-use media - media in use", 1455);
    else if (MedUtilGetMediaData(record.out(), item) != 1 || record.p == nullptr)
        text = L("Cannot re-use unlabelled media", 1454);
    else {
        lock(item, MEDMGR_BATCH_CALLBACK_LOCK);
        if (!wait(message, MedMethodReuseMediaCallback, media, 0)) {
            lock(item, MEDMGR_BATCH_UNLOCKED);
            text = L("Unable to locate media to be re-used", 1458);
        } else {
            confirm(message, title, L("Are you sure you wish to re-use", 1453), MedUtilGetItemName(item));
        }
    }
    reply(message, title, text);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Re-use Media (END)");
}

int32_t MedMethodReuseMediaCallback(MedMgrCallbackArgsT* a) {
    auto* media = static_cast<TreeNodeO*>(a->record->node);
    setTitle(a, L("Reuse Media", 1445));
    MedMgrItemO* item = itemOf(media);
    if (!inTree(media)) {
        setText(a, L("Media no longer available", 1446));
        return 1;
    }
    if (a->changer != nullptr && !MedUtilNodeIsChildOfNode(a->changer, media))
        return 0;
    if (a->changer == nullptr && a->message != nullptr) {
        if (item->lLock != MEDMGR_BATCH_CALLBACK_LOCK) {
            setText(a, L("Lost lock on media", 1450));
            return 1;
        }
        lock(item, MEDMGR_BATCH_UNLOCKED);
        PluginScreenCallbackO* answer = answerOf(a->message);
        if (answer == nullptr) {
            setText(a, L("Invalid message object", 1449));
        } else if (answer->value == MEDMETHOD_TAG_OK) {
            if (MediaMgrRetireMedia(&item->uMediaId, 0, 0) == 1) {
                reuseLogged(item);
                setText(a, L("Media marked for re-use", 1447));
            } else {
                setText(a, L("Failed to mark for re-use", 1448));
            }
        }
        return 1;
    }
    release(item);
    return 1;
}

void MedMethodReuseByMid(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Reuse Media", 1480);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Reuse By Mid (BEGIN)");
    const char* text = nullptr;
    ObjUniqueO* id = nullptr;
    MedMgrItemO* item = nullptr;
    hv::ScopedObject<MedMgrMediaO> record;
    if (MedUtilCheckPrivilege(message, "REUSE_MEDIA") != 1) {
        text = L("Permission denied", 1486);
    } else if ((id = midOf(action)) == nullptr) {
        text = L("Invalid arguments", 1485);
    } else {
        const UniqueT mid = toMid(id);
        item = onlineItem(mid);
        if (item != nullptr && isWorm(item->lMediaClass))
            text = L("WORM Media", 1481);
        else if (item != nullptr && item->lLock != MEDMGR_BATCH_UNLOCKED)
            text = L("Media in use", 1482);
        else if (MedDbFindMedia(record.out(), &mid) != 1 || record.p == nullptr)
            text = L("Unable to locate media", 1484);
        /* The record knows a WORM medium that is in no library, and the group rule holds
         * whether the medium is online or not. */
        else if (isWorm(record.p->NodeType))
            text = L("WORM Media", 1481);
        else if (MedMethodUserMayAccessGroup(message, record.p) != 1)
            text = L("User may not re-use this media", 1457);
        else {
            if (item != nullptr)
                lock(item, MEDMGR_BATCH_CALLBACK_LOCK);
            if (!wait(message, MedMethodReuseByMidCallback, id, 0)) {
                release(item);
                text = L("Unable to locate media", 1484);
            } else {
                confirm(message, title, L("Are you sure you wish to re-use", 1483), record.p->LogicalId);
            }
        }
    }
    reply(message, title, text);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Reuse By Mid (END)");
}

int32_t MedMethodReuseByMidCallback(MedMgrCallbackArgsT* a) {
    setTitle(a, L("Reuse Media", 1476));
    if (a->changer != nullptr)
        return 0;
    auto* id = static_cast<ObjUniqueO*>(a->record->node);
    const UniqueT mid = toMid(id);
    MedMgrItemO* item = onlineItem(mid);
    if (item != nullptr && item->lLock == MEDMGR_BATCH_CALLBACK_LOCK) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unlock media in tree");
        lock(item, MEDMGR_BATCH_UNLOCKED);
    }
    if (a->message == nullptr)
        return 1;
    PluginScreenCallbackO* answer = answerOf(a->message);
    if (answer == nullptr) {
        setText(a, L("Invalid message object", 1479));
    } else if (answer->value == MEDMETHOD_TAG_OK) {
        if (MediaMgrRetireMedia(&mid, 0, 0) == 1) {
            reuseLogged(item);
            setText(a, L("Media marked for re-use", 1478));
        } else {
            setText(a, L("Failed to mark media for re-use", 1477));
        }
    }
    return 1;
}

void MedMethodDeleteByMid(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Delete Media", 1493);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Delete By Mid (BEGIN)");
    const char* text = nullptr;
    ObjUniqueO* id = nullptr;
    hv::ScopedObject<MedMgrMediaO> record;
    if (MedUtilCheckPrivilege(message, "REMOVE_MEDIA") != 1) {
        text = L("Permission denied", 1499);
    } else if ((id = midOf(action)) == nullptr) {
        text = L("Invalid arguments", 1498);
    } else {
        const UniqueT mid = toMid(id);
        if (onlineItem(mid) != nullptr)
            text = L("Cannot delete online media", 1494);
        else if (MedDbFindMedia(record.out(), &mid) != 1 || record.p == nullptr)
            text = L("Unable to locate media", 1497);
        else if (MedMethodUserMayAccessGroup(message, record.p) != 1)
            text = L("User may not remove this media", 1496);
        else if (!wait(message, MedMethodDeleteByMidCallback, id, action->method))
            text = L("Unable to locate media", 1497);
        else
            confirm(message, title, L("Are you sure you wish to delete", 1495), record.p->LogicalId);
    }
    reply(message, title, text);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Delete By Mid (END)");
}

int32_t MedMethodDeleteByMidCallback(MedMgrCallbackArgsT* a) {
    setTitle(a, L("Delete Media", 1487));
    if (a->changer != nullptr)
        return 0;
    const UniqueT mid = toMid(static_cast<ObjUniqueO*>(a->record->node));
    MedMgrItemO* item = onlineItem(mid);
    if (item != nullptr) {
        release(item);
        MedUtilForgetMediaData(item);
    }
    if (a->message == nullptr)
        return 1;
    PluginScreenCallbackO* answer = answerOf(a->message);
    if (answer == nullptr) {
        setText(a, L("Invalid message object", 1492));
        return 1;
    }
    if (answer->value != MEDMETHOD_TAG_OK)
        return 1;
    MedUtilDeviceTreeChanged();
    hv::ScopedObject<MedMgrMediaO> record;
    /* A medium put in a library since the question is no longer the offline one the
     * operator chose to forget. */
    if (item != nullptr)
        setText(a, L("Cannot delete online media", 1494));
    else if (MedDbFindMedia(record.out(), &mid) != 1 || record.p == nullptr)
        setText(a, L("Failed to find media to be deleted", 1491));
    else if (MediaMgrRetireMedia(&mid, 0, 1) != 1)
        setText(a, L("Failed to retire media to be deleted", 1488));
    else if (MedUtilDeleteMediaByMid(&mid) != 1)
        setText(a, L("Failed to delete media", 1489));
    else {
        const char* previous = LogSetClass("GUI");
        AudRaiseEventWithMsg("Media Deleted", "Media", record.p->LogicalId);
        LogMessage(100310, 32, nullptr, L("User deleted media '%s' from database", 0), record.p->LogicalId);
        LogSetClass(previous);
        setText(a, L("Media deleted from database", 1490));
        if (a->reply != nullptr && a->record->value == kMediaManagementTree) {
            PluginUpdateTreeO* update = nullptr;
            if (ObjCreate(&update, PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                          MemGetDefaultPoolId())) {
                update->action = 2;
                ObjRelease(a->reply);
                *a->reply = update;
            }
        }
    }
    return 1;
}

int32_t MedMethodConfirmBlankMedia(const char** text, const char* title, MedMgrDoActionO*,
                                   MsgMessageO* message, TreeNodeO* media) {
    MedMgrItemO* item = itemOf(media);
    hv::ScopedObject<MedMgrMediaO> record;
    char* notReady = nullptr;
    TreeNodeO* bay = nullptr;
    if (MedMethodUserMayAccessMedia(message, item) != 1)
        *text = L("User may not blank this media", 1675);
    else if (item == nullptr || item->lKindBit != MEDMGR_KIND_MEDIA)
        *text = L("Failed to locate Media", 1674);
    else if (isWorm(item->lMediaClass))
        *text = L("Failed to blank media - WORM media", 1671);
    else if (item->bWriteProtected == 1)
        *text = L("Failed to blank media - write protected media", 6306);
    else if (MedUtilGetMediaData(record.out(), item) == 1 && record.p != nullptr && record.p->ReadOnly == 1)
        *text = L("Failed to blank media - Read Only media", 6304);
    else if (item->lLock != MEDMGR_BATCH_UNLOCKED)
        *text = L("Failed to blank media - media in use", 1673);
    else if ((MedDevTreeParentNode(&bay, media, MEDMGR_KIND_BAY) != 1 || bay == nullptr) &&
             MedMethodLibraryReadyForMove(&notReady, media) != 1) {
        /* the refusal outlives this call: the handler sends it after */
        static std::string refusal;
        refusal = hv::orNull(notReady);
        *text = refusal.c_str();
    }
    MemFree(&notReady);
    if (*text != nullptr)
        return 0;
    hv::ScopedObject<MedMgrBlankInfoO> info;
    if (!ObjCreate(info.out(), MedMgrBlankInfoO, MEDMGR_BLANK_INFO_MAGIC, MEDMGR_BLANK_INFO_FORMAT,
                   MemGetDefaultPoolId())) {
        *text = L("Failed to locate Media", 1674);
        return 0;
    }
    ObjIncRefCount(media);
    info.p->media = media;
    lock(item, MEDMGR_BATCH_CALLBACK_LOCK);
    if (!wait(message, MedMethodBlankMediaCallback, info.p, 0)) {
        lock(item, MEDMGR_BATCH_UNLOCKED);
        *text = L("Failed to locate Media", 1674);
        return 0;
    }
    confirm(message, title, L("Are you sure you wish to blank", 1672), MedUtilGetItemName(item));
    return 1;
}

void MedMethodBlankMedia(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Blank Media", 1679);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Blank Media (BEGIN)");
    const char* text = nullptr;
    TreeNodeO* media = nullptr;
    if (MedUtilCheckPrivilege(message, "BLANK_MEDIA") != 1)
        text = L("Permission Denied", 1681);
    else if (action == nullptr ||
             MedMethodGetMediaNodeFromPath(&media, static_cast<ListO*>(action->path)) != 1 ||
             media == nullptr)
        text = L("Unable to identify media", 1680);
    else
        MedMethodConfirmBlankMedia(&text, title, action, message, media);
    reply(message, title, text);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Blank Media (END)");
}

void MedMethodBlankMediaByMid(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Blank Media", 1676);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Blank Media By Mid (BEGIN)");
    const char* text = nullptr;
    ObjUniqueO* id = nullptr;
    TreeNodeO* media = nullptr;
    if (MedUtilCheckPrivilege(message, "BLANK_MEDIA") != 1) {
        text = L("Permission Denied", 1678);
    } else if ((id = midOf(action)) == nullptr) {
        text = L("Invalid arguments", 0);
    } else {
        const UniqueT mid = toMid(id);
        if (MedUtilFindMediaTreeNodeByMid(&media, &mid) != 1 || media == nullptr)
            text = L("Media is not currently online", 1677);
        else
            MedMethodConfirmBlankMedia(&text, title, action, message, media);
    }
    reply(message, title, text);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Blank Media By Mid (END)");
}

int32_t MedMethodBlankMediaCallback(MedMgrCallbackArgsT* a) {
    auto* info = static_cast<MedMgrBlankInfoO*>(a->record->node);
    auto* media = static_cast<TreeNodeO*>(info->media);
    MedMgrItemO* item = itemOf(media);
    setTitle(a, L("Blank Media", 1667));
    if (a->changer != nullptr) {
        if (!MedUtilNodeIsChildOfNode(a->changer, media))
            return 0;
        lock(item, MEDMGR_BATCH_UNLOCKED);
        return 1;
    }
    if (a->message == nullptr) {
        if (inTree(media))
            lock(item, MEDMGR_BATCH_UNLOCKED);
        return 1;
    }
    PluginScreenCallbackO* answer = answerOf(a->message);
    if (answer == nullptr) {
        setText(a, L("Invalid message object", 1670));
        return 0;
    }
    if (!inTree(media)) {
        setText(a, L("Media no longer available", 1669));
        return 1;
    }
    MedUtilDeviceTreeChanged();
    if (answer->value != MEDMETHOD_TAG_OK) {
        lock(item, MEDMGR_BATCH_UNLOCKED);
        return 1;
    }
    MedMgrBlankRequestO* request = nullptr;
    if (!ObjCreate(&request, MedMgrBlankRequestO, MEDMGR_BLANK_REQUEST_MAGIC, MEDMGR_BLANK_REQUEST_FORMAT,
                   MemGetDefaultPoolId())) {
        lock(item, MEDMGR_BATCH_UNLOCKED);
        return 1;
    }
    ObjIncRefCount(media);
    request->media = media;
    {
        const std::string description = hv::orNull(MedUtilDescribeMediaItem(item));
        char event[1024];
        snprintf(event, sizeof event, L("User requested media item %s be blanked.", 1668),
                 description.c_str());
        const char* previous = LogSetClass("GUI");
        AudRaiseEventWithMsg("Blank", "Media", event);
        LogMessage(100702, 32, nullptr, L("User requested media %s be blanked", 0), description.c_str());
        LogSetClass(previous);
    }
    void* details = request;
    MedMgrAddRequest(nullptr, MEDMGR_RQ_BLANK, &details, -1);
    ObjRelease(&details);
    /* the reservation the queue needs to serve the request */
    lock(item, MEDMGR_BATCH_BLANK_LOCK);
    return 1;
}

} /* extern "C" */
