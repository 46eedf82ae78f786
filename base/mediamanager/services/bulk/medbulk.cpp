/*
 * medbulk - bulk blank, and the bulk request record and its time-out. See medbulk.h.
 *
 * A listed medium carries the user lock from the moment it is listed until the answer, the
 * cancellation or the time-out; since only media with lock 0 are listed, two bulk screens
 * never hold the same medium. Every path that ends a screen goes through MedMethodBulkEnd
 * or the time-out, so that no medium keeps the user lock after its screen is gone.
 *
 * The library node of a record is compared, never followed: the media are found again by
 * item id in the device tree and must still sit under that library.
 */
#include "medbulk.h"

#include <stdio.h>
#include <string.h>
#include <strings.h>
#include <sys/random.h>

#include <map>
#include <string>

#include "auditor/audevent.h"
#include "core/cfg.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medbulklabel.h"
#include "medmediatree.h"
#include "medqueue.h"
#include "medreuse.h"
#include "medsend.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

HV_TRACE_MODULE("MEDBULK")

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

MedMgrItemO* itemOf(TreeNodeO* node) {
    return node != nullptr ? MedDevTreeItem(node) : nullptr;
}

void setPool(char** field, const char* text) {
    MemFree(field);
    *field = StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

void setText(MedMgrCallbackArgsT* a, const char* text) {
    if (a->text != nullptr)
        setPool(a->text, text);
}

void setTitle(MedMgrCallbackArgsT* a, const char* title) {
    if (a->title != nullptr)
        setPool(a->title, title);
}

/* wipe - a secret's text overwritten before it goes back to the pool */
void wipe(char** text) {
    if (*text != nullptr)
        explicit_bzero(*text, strlen(*text));
    MemFree(text);
}

/* The screen keys of the open bulk blank screens, by record. A key lives only while its
 * screen can still be answered. */
std::map<const MedMgrBulkInfoO*, std::string>& keys() {
    static std::map<const MedMgrBulkInfoO*, std::string> table;
    return table;
}

void forgetKey(const MedMgrBulkInfoO* info) {
    auto found = keys().find(info);
    if (found != keys().end()) {
        explicit_bzero(found->second.data(), found->second.size());
        keys().erase(found);
    }
}

/* newKey - 16 lower-case letters from the kernel's random source; empty when it fails */
std::string newKey() {
    unsigned char bytes[16];
    size_t got = 0;
    while (got < sizeof bytes) {
        ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n <= 0)
            return "";
        got += size_t(n);
    }
    std::string key(sizeof bytes, 'a');
    for (size_t k = 0; k < sizeof bytes; ++k)
        key[k] = char('a' + bytes[k] % 26);
    explicit_bzero(bytes, sizeof bytes);
    return key;
}

struct Walk {
    ListO* found; /* MEDMGR_BLANKABLE */
};

bool blankableStatus(int32_t status) {
    switch (status) {
    case MEDMGR_MEDIA_VALID:
    case MEDMGR_MEDIA_BAD:
    case MEDMGR_MEDIA_OTHER:
    case MEDMGR_MEDIA_UNUSABLE:
    case MEDMGR_MEDIA_OLD_UNIX:
    case MEDMGR_MEDIA_OLD_NT:
    case MEDMGR_MEDIA_ANSI:
        return true;
    default:
        return false;
    }
}

/* candidate - one medium of the walk that passes the blank rule, held with the user lock */
int32_t candidate(void* context, TreeNodeO* media) {
    auto* walk = static_cast<Walk*>(context);
    MedMgrItemO* item = itemOf(media);
    if (item == nullptr || item->lMediaClass == MEDMGR_CLASS_WORM_TAPE_MEDIA ||
        !blankableStatus(item->lMediaStatus) || item->lLock != MEDMGR_BATCH_UNLOCKED)
        return 1;
    TreeNodeO* storage = nullptr;
    if (MedDevTreeStorageNode(&storage, media) != 1 || storage == nullptr)
        return 1;
    const int32_t held = itemOf(storage)->lLock;
    if (held != MEDMGR_BATCH_UNLOCKED && held != MEDMGR_BATCH_SLOT_LOCK) {
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Batch Lock is %ld", long(held));
        return 1;
    }
    if (item->bWriteProtected) {
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Media is write protected");
        return 1;
    }
    hv::ScopedObject<MedMgrMediaO> record;
    if (MedUtilGetMediaData(record.out(), item) == 1 && record.p != nullptr && record.p->ReadOnly == 1) {
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Media is read only");
        return 1;
    }
    MedMgrBlankableO* one = nullptr;
    if (!ObjCreate(&one, MedMgrBlankableO, MEDMGR_BLANKABLE_MAGIC, MEDMGR_BLANKABLE_FORMAT,
                   MemGetDefaultPoolId()))
        return 1;
    ObjIncRefCount(media);
    one->media = media;
    ObjIncRefCount(storage);
    one->storage = storage;
    ListAddLastItem(walk->found, one);
    ObjRelease(&one);
    item->lLock = MEDMGR_BATCH_CALLBACK_LOCK;
    MedUtilDeviceTreeChanged();
    return 1;
}

/* entryText - "storage: name" and " (text)" when the media item's text is not empty */
std::string entryText(TreeNodeO* storage, MedMgrItemO* media) {
    std::string text = std::string(MedUtilGetItemName(itemOf(storage))) + ": " + MedUtilGetItemName(media);
    if (media->pszBarcode != nullptr && media->pszBarcode[0] != '\0')
        text += std::string(" (") + media->pszBarcode + ")";
    return text;
}

/* buildScreen - the bulk blank screen, its list in the order of the candidates */
bool buildScreen(PlgScreenO** out, ListO* candidates, const std::string& key, const char* word) {
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return false;
    PlgSetScreenTitle(screen.p, L("Bulk Blank Media", 1712));
    int32_t rows = -1;
    PlgCreateRowColMgr(screen.p, &rows, 0, 2, 1);
    MedBulkPlace(screen.p, rows, [](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
        PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
    });
    int32_t id = -1;
    PlgCreateLabel(screen.p, &id, rows, "");
    id = -1;
    PlgCreateLabel(screen.p, &id, rows,
                   L("WARNING:\nBlanking media will completely remove\nALL data from selected media", 1713));
    int32_t all = -1, list = -1;
    PlgCreateSelectionItem(screen.p, &all, rows, L("All Media in List", 1714), 1);
    PlgAddUserTag(screen.p, all, MEDBULK_TAG_ALL_MEDIA);
    PlgCreateListBox(screen.p, &list, rows, 1);
    PlgAddUserTag(screen.p, list, MEDBULK_TAG_LIST);
    PlgDisableScreenItem(screen.p, list);
    PlgAddAction(screen.p, all, list, 4);
    PlgAddAction(screen.p, list, list, PLG_ACTION_CALLBACK);
    for (ListNodeO* n = candidates->first; n != nullptr; n = n->next) {
        auto* c = static_cast<MedMgrBlankableO*>(n->item);
        const std::string text =
            entryText(static_cast<TreeNodeO*>(c->storage), itemOf(static_cast<TreeNodeO*>(c->media)));
        int32_t entry = -1;
        PlgCreateListItem(screen.p, &entry, list, text.c_str(), 0);
    }
    id = -1;
    PlgCreateLabel(screen.p, &id, rows, L("Password", 1715));
    int32_t password = -1;
    PlgCreateGetPasswordBox(screen.p, &password, rows, 32, key.c_str());
    PlgAddUserTag(screen.p, password, MEDBULK_TAG_PASSWORD);
    char line[256];
    snprintf(line, sizeof line, L("Enter '%s' to confirm request", 6292), word);
    id = -1;
    PlgCreateLabel(screen.p, &id, rows, line);
    int32_t confirm = -1;
    PlgCreateEditBox(screen.p, &confirm, rows, 0, 6, 1, "");
    PlgAddUserTag(screen.p, confirm, MEDBULK_TAG_CONFIRM);
    snprintf(line, sizeof line, L("Must Enter '%s' above, for 'OK' button to work", 6293), word);
    int32_t hint = -1;
    PlgCreateLabel(screen.p, &hint, 0, line);
    MedBulkPlace(screen.p, hint, [rows](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, rows, 5);
    });
    int32_t buttons = -1;
    PlgCreateRowColMgr(screen.p, &buttons, 0, 2, 1);
    MedBulkPlace(screen.p, buttons, [hint](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, hint, 5);
        PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
    });
    int32_t cancel = -1, ok = -1;
    if (PlgCreatePushButton(screen.p, &cancel, buttons, L("Cancel", 1717))) {
        PlgAddUserTag(screen.p, cancel, MEDMETHOD_TAG_CANCEL);
        PlgAddAction(screen.p, cancel, cancel, PLG_ACTION_CALLBACK);
    }
    if (PlgCreatePushButton(screen.p, &ok, buttons, L("OK", 1718))) {
        PlgAddUserTag(screen.p, ok, MEDMETHOD_TAG_OK);
        PlgAddAction(screen.p, ok, ok, PLG_ACTION_CALLBACK);
    }
    *out = screen.take();
    return true;
}

/* idOf - the item id an entry names */
bool idOf(UniqueT* out, void* entry) {
    if (!ObjCheckType(entry, OBJ_UNIQUE_MAGIC))
        return false;
    memcpy(out->bytes, static_cast<ObjUniqueO*>(entry)->id, sizeof out->bytes);
    return true;
}

/* queueBlank - one Blank request for the medium, under the blank lock */
void queueBlank(TreeNodeO* media, int32_t logId) {
    MedMgrItemO* item = itemOf(media);
    MedMethodLogClass gui("GUI");
    MedMgrBlankRequestO* request = nullptr;
    if (!ObjCreate(&request, MedMgrBlankRequestO, MEDMGR_BLANK_REQUEST_MAGIC, MEDMGR_BLANK_REQUEST_FORMAT,
                   MemGetDefaultPoolId())) {
        MedMethodBulkFreeMedium(item);
        return;
    }
    ObjIncRefCount(media);
    request->media = media;
    const std::string description = MedUtilDescribeMediaItem(item);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Blank '%s'", description.c_str());
    AudRaiseEventWithMsg("Blank", "Media", description.c_str());
    LogMessage(logId, 32, nullptr, L("User requested media %s be blanked", 0), description.c_str());
    item->lLock = MEDMGR_BATCH_BLANK_LOCK;
    MedUtilDeviceTreeChanged();
    void* details = request;
    MedMgrAddRequest(nullptr, MEDMGR_RQ_BLANK, &details, -1);
    ObjRelease(&details);
}

/* lockLost - the medium no longer holds the user lock: logged, left as it is */
bool lockLost(MedMgrItemO* item, const char* trace, int32_t logId, const char* logText) {
    if (item->lLock == MEDMGR_BATCH_CALLBACK_LOCK)
        return false;
    const char* name = MedUtilGetItemName(item);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, trace, name, long(item->lLock));
    MedMethodLogClass gui("GUI");
    LogMessage(logId, 96, nullptr, logText, name);
    return true;
}

/* checks - the confirmation word and the password of the answer */
bool checks(PluginScreenCallbackO* answer, MedMgrBulkInfoO* info) {
    char* typedWord = nullptr;
    PlgGetStringByUserTag(&typedWord, answer, MEDBULK_TAG_CONFIRM);
    const bool word = typedWord != nullptr && info->word != nullptr && strcasecmp(typedWord, info->word) == 0;
    MemFree(&typedWord);
    auto found = keys().find(info);
    const std::string key = found != keys().end() ? found->second : std::string();
    char* typed = nullptr;
    if (!key.empty())
        PlgGetPasswordByUserTag(&typed, answer, MEDBULK_TAG_PASSWORD, key.c_str());
    int32_t disabled = 0;
    CfgGetBoolean(&disabled, SECURITY_FILE, "Security", "Disabled", 0);
    char* stored = nullptr;
    char* master = nullptr;
    CfgGetString(&stored, SECURITY_FILE, "Passwords", "Master", nullptr);
    if (typed != nullptr && typed[0] != '\0' && stored != nullptr)
        SecurityDecryptPassword(&master, stored, typed);
    bool password =
        !disabled && typed != nullptr && typed[0] != '\0' && master != nullptr && strcmp(typed, master) == 0;
    if (!password && word)
        password = SecurityCheckRootPassword(typed != nullptr ? typed : "") == 1;
    wipe(&typed);
    wipe(&stored);
    wipe(&master);
    return word && password;
}

/* clearConfirmation - the update screen that empties the confirmation box */
void clearConfirmation(MsgMessageO* message, PluginScreenCallbackO* answer) {
    hv::ScopedObject<PlgScreenO> update;
    if (!PlgCreateScreen(update.out(), PLG_SCREEN_UPDATE))
        return;
    int32_t id = PlgGetScreenItemIdFromUserTag(answer, MEDBULK_TAG_CONFIRM);
    if (id <= 0 || !PlgCreateEditBox(update.p, &id, 0, 0, 6, 1, ""))
        return;
    MedSendReply(message, PLUGIN_UPDATE_SCREEN_MSG, update.p);
}

/* actAll - every listed medium still held is queued, unless the user may not blank it */
void actAll(MedMgrBulkInfoO* info, MsgMessageO* request) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Blank ALL Media");
    for (ListNodeO* n = info->entries->first; n != nullptr; n = n->next) {
        TreeNodeO* media = nullptr;
        if (MedMethodBulkStillListed(&media, info, n->item) != 1)
            continue;
        MedMgrItemO* item = itemOf(media);
        if (lockLost(item, "Lost callback lock on '%s' have %ld", 100705,
                     L("Lost callback lock on media %s", 0)))
            continue;
        if (MedMethodUserMayAccessMedia(request, item) != 1) {
            MedMethodBulkFreeMedium(item);
            MedMethodLogClass gui("GUI");
            LogMessage(100329, 32, nullptr, L("User does not have access to media '%s'", 0),
                       MedUtilGetItemName(item));
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User has no access to blank this media");
            continue;
        }
        queueBlank(media, 100706);
    }
}

/* actSelected - entry n of the returned list names the n-th listed medium */
void actSelected(MedMgrBulkInfoO* info, MsgMessageO* request, PluginScreenCallbackO* answer) {
    TreeNodeO* box =
        answer->tree != nullptr ? PlgGetScreenTreeNodeFromUserTag(answer->tree, MEDBULK_TAG_LIST) : nullptr;
    ListNodeO* next = info->entries->first;
    for (TreeNodeO* e = box != nullptr ? box->firstChild : nullptr; e != nullptr && next != nullptr;
         e = e->next) {
        auto* screenItem = static_cast<ScreenItemO*>(e->object);
        if (screenItem == nullptr || screenItem->type != PLG_ITEM_LIST_ITEM)
            continue;
        void* entry = next->item;
        next = next->next;
        TreeNodeO* media = nullptr;
        if (MedMethodBulkStillListed(&media, info, entry) != 1)
            continue;
        MedMgrItemO* item = itemOf(media);
        if (lockLost(item, "Lost callback lock in '%s' have %ld", 100327,
                     L("Lost callback lock on media '%s'", 0)))
            continue;
        if (MedMethodUserMayAccessMedia(request, item) != 1) {
            MedMethodBulkFreeMedium(item);
            MedMethodLogClass gui("GUI");
            LogMessage(100704, 96, nullptr, L("User has no access too media %s", 0),
                       MedUtilGetItemName(item));
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User has no access to MID");
            continue;
        }
        auto* part = static_cast<ListItemO*>(screenItem->typePart);
        const bool selected = part != nullptr && part->selected != 0;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media '%s' Selected = '%s'", MedUtilGetItemName(item),
                    selected ? "TRUE" : "FALSE");
        if (selected)
            queueBlank(media, 100703);
        else
            MedMethodBulkFreeMedium(item);
    }
    /* a list shorter than the one sent: the media it does not reach are given back */
    for (; next != nullptr; next = next->next) {
        TreeNodeO* media = nullptr;
        if (MedMethodBulkStillListed(&media, info, next->item) == 1)
            MedMethodBulkFreeMedium(itemOf(media));
    }
}

} // namespace

extern "C" {

int32_t MedMethodBulkNewInfo(MedMgrBulkInfoO** out, TreeNodeO* library, const char* word) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    MedMgrBulkInfoO* info = nullptr;
    if (!ObjCreate(&info, MedMgrBulkInfoO, MEDMGR_BULK_INFO_MAGIC, MEDMGR_BULK_INFO_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    info->entries = ListNewFromPool(0, MemGetDefaultPoolId());
    info->library = library;
    if (word != nullptr)
        setPool(&info->word, word);
    *out = info;
    return 1;
}

int32_t MedMethodBulkStillListed(TreeNodeO** out, MedMgrBulkInfoO* info, void* entry) {
    if (out == nullptr || info == nullptr)
        return 0;
    *out = nullptr;
    UniqueT id;
    TreeNodeO* expected = nullptr;
    if (ObjCheckType(entry, MEDMGR_LABEL_ITEM_MAGIC)) {
        expected = static_cast<TreeNodeO*>(static_cast<MedMgrLabelItemO*>(entry)->media);
        MedMgrItemO* item = itemOf(expected);
        if (item == nullptr)
            return 0;
        id = item->uItemId;
    } else if (!idOf(&id, entry)) {
        return 0;
    }
    TreeNodeO* found = nullptr;
    if (MedDevTreeFindItemById(&found, nullptr, &id) != 1 || found == nullptr ||
        (expected != nullptr && found != expected))
        return 0;
    TreeNodeO* changer = nullptr;
    if (MedDevTreeParentNode(&changer, found, MEDMGR_MASK_CHANGERS) != 1 || changer != info->library)
        return 0;
    *out = found;
    return 1;
}

int32_t MedMethodBulkEnd(MedMgrBulkInfoO* info) {
    if (info == nullptr)
        return 0;
    info->done = 1;
    for (ListNodeO* n = info->entries != nullptr ? info->entries->first : nullptr; n != nullptr;
         n = n->next) {
        TreeNodeO* media = nullptr;
        if (MedMethodBulkStillListed(&media, info, n->item) == 1)
            MedMethodBulkFreeMedium(itemOf(media));
    }
    forgetKey(info);
    if (TimrResetAlarm(MedMethodBulkTimeout, info) == 1) {
        MedMgrBulkInfoO* held = info;
        ObjRelease(&held);
    }
    return 1;
}

/* MedMethodBulkFreeMedium - the user lock given back, any other lock left alone */
void MedMethodBulkFreeMedium(MedMgrItemO* item) {
    if (item != nullptr && item->lLock == MEDMGR_BATCH_CALLBACK_LOCK) {
        item->lLock = MEDMGR_BATCH_UNLOCKED;
        MedUtilDeviceTreeChanged();
    }
}

void MedMethodBulkTimeout(void* bulkInfo) {
    if (!ObjCheckType(bulkInfo, MEDMGR_BULK_INFO_MAGIC))
        return;
    auto* info = static_cast<MedMgrBulkInfoO*>(bulkInfo);
    if (!info->done) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Bulk request timed out");
        info->timedOut = 1;
        for (ListNodeO* n = info->entries != nullptr ? info->entries->first : nullptr; n != nullptr;
             n = n->next) {
            TreeNodeO* media = nullptr;
            if (MedMethodBulkStillListed(&media, info, n->item) == 1)
                MedMethodBulkFreeMedium(itemOf(media));
        }
        forgetKey(info);
    }
    ObjRelease(&info);
}

void MedMethodBulkBlank(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Bulk Blank Media", 1712);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Blank Media (BEGIN)");
    if (MedUtilCheckPrivilege(message, "BLANK_MEDIA") != 1) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User does not have blank media privilege");
        MedMethodSendMessageScreen(message, title, L("Permission denied", 1722), nullptr);
        return;
    }
    TreeNodeO* library = MedMethodActionNode(action);
    MedMgrItemO* changer = itemOf(library);
    if (changer == nullptr || changer->lKind != MEDMGR_ITEM_CHANGER ||
        changer->lChangerType == MEDMGR_CHANGER_MANUAL) {
        MedMethodSendMessageScreen(message, title, L("Unable to identify changer", 1721), nullptr);
        return;
    }
    MedMethodBulkBlankOpen(message, library);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Bulk Blank Media (END)");
}

void MedMethodBlankableMedia(ListO* found, TreeNodeO* library) {
    if (found == nullptr || library == nullptr)
        return;
    Walk walk{found};
    MedDevTreeWalkMedia(library, candidate, &walk, MEDMGR_KIND_MEDIA);
}

int32_t MedMethodBulkBlankOpen(MsgMessageO* message, TreeNodeO* library) {
    const char* title = L("Bulk Blank Media", 1712);
    if (message == nullptr || library == nullptr)
        return 0;
    hv::ScopedObject<ListO> found(ListNewFromPool(MEDMGR_BLANKABLE_MAGIC, MemGetDefaultPoolId()));
    MedMethodBlankableMedia(found.p, library);
    if (found.p->first == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No Blankable Media found");
        MedMethodSendMessageScreen(message, title, L("Failed to locate Media suitable for blanking", 1720),
                                   nullptr);
        return 0;
    }
    hv::ScopedObject<MedMgrBulkInfoO> info;
    hv::ScopedObject<MedMgrCallbackO> record;
    const std::string key = newKey();
    hv::ScopedObject<PlgScreenO> screen;
    bool made = !key.empty() && MedMethodBulkNewInfo(info.out(), library, "BLANK") == 1 &&
                ObjCreate(record.out(), MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT,
                          MemGetDefaultPoolId()) &&
                buildScreen(screen.out(), found.p, key, "BLANK");
    if (made)
        for (ListNodeO* n = found.p->first; n != nullptr; n = n->next) {
            void* id = ObjUniqueNewInternal(
                &itemOf(static_cast<TreeNodeO*>(static_cast<MedMgrBlankableO*>(n->item)->media))->uItemId);
            ListAddLastItem(info.p->entries, id);
            ObjRelease(&id);
        }
    if (!made) {
        for (ListNodeO* n = found.p->first; n != nullptr; n = n->next)
            MedMethodBulkFreeMedium(
                itemOf(static_cast<TreeNodeO*>(static_cast<MedMgrBlankableO*>(n->item)->media)));
        MedMethodSendMessageScreen(message, title, L("Failed to locate Media suitable for blanking", 1720),
                                   nullptr);
        return 0;
    }
    keys()[info.p] = key;
    hv::ScopedObject<TimeOffsetO> offset;
    TimeCreateOffset(offset.out(), gtMedMgrConfig.bulkBlankTimeout, 0);
    ObjIncRefCount(info.p);
    if (TimrSetAlarmRelative(MedMethodBulkTimeout, info.p, offset.p) != 1) {
        MedMgrBulkInfoO* held = info.p;
        ObjRelease(&held);
    }
    MedSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
    record.p->callback = MedMethodBulkBlankCallback;
    record.p->requester = message->source;
    ObjIncRefCount(message->source);
    record.p->extra = message;
    ObjIncRefCount(message);
    record.p->node = info.p;
    ObjIncRefCount(info.p);
    if (MedMethodAddCallback(record.p) != 1) {
        MedMethodBulkEnd(info.p);
        return 0;
    }
    return 1;
}

int32_t MedMethodBulkBlankCallback(MedMgrCallbackArgsT* a) {
    auto* info = static_cast<MedMgrBulkInfoO*>(a->record->node);
    setTitle(a, L("Bulk Blank Media", 1709));
    if (!ObjCheckType(info, MEDMGR_BULK_INFO_MAGIC))
        return 1;
    if (info->timedOut) {
        if (a->message != nullptr)
            setText(a, L("Bulk Blank Request Timed out", 1710));
        return 1;
    }
    if (a->changer != nullptr) {
        if (a->changer != info->library)
            return 0;
        return MedMethodBulkEnd(info);
    }
    if (a->message == nullptr)
        return MedMethodBulkEnd(info);
    if (!ObjCheckType(a->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        setText(a, L("Invalid message object", 1711));
        return 0;
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(a->message->body);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "oUserTag %ld", long(answer->value));
    if (answer->closed || answer->value == MEDMETHOD_TAG_CANCEL)
        return MedMethodBulkEnd(info);
    if (answer->value != MEDMETHOD_TAG_OK)
        return 0;
    if (!checks(answer, info)) {
        clearConfirmation(a->message, answer);
        return 0;
    }
    auto* request = static_cast<MsgMessageO*>(a->record->extra);
    int32_t all = 1;
    PlgGetBooleanByUserTag(&all, answer, MEDBULK_TAG_ALL_MEDIA);
    if (all)
        actAll(info, request);
    else
        actSelected(info, request, answer);
    return MedMethodBulkEnd(info);
}

} /* extern "C" */
