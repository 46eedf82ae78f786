/*
 * medclean - clean requests, cleaning media lives, cleaning intervals and the reset of a
 * bay's cleaning counters. See medclean.h.
 *
 * The lives screen's wait holds a reference to the cleaning medium's node; the node may
 * have left the tree by the time the answer comes (a library rescanned or removed), so
 * every answer first checks that the node is still in a tree before it touches the item.
 */
#include "medclean.h"

#include <string.h>

#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medmethod.h"
#include "medsend.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

// Answers the operator's cleaning actions. An action routine checks the privilege and the node it
// was given, then either changes the tree item itself or sends a screen and registers a wait that
// names a callback. The callback later reads the answer by user tag, writes the item or its
// interval record, and saves the device tree. The lives dialogue also keeps a lock on the medium
// from the sent screen until its callback runs, while the interval dialogue takes none. A refusal
// comes back to the operator as a message screen.
HV_TRACE_MODULE("MEDCLEAN")

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

/* set - a pool copy of the text into the routine's out parameter, the older one freed */
void set(char** out, const char* text) {
    // A null out parameter means the caller wants no text, so nothing is duplicated that nobody
    // would free.
    if (out == nullptr)
        return;
    if (*out != nullptr)
        MemFree(out);
    *out = StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

/* inTree - the node is still part of a tree (a removed node keeps no tree) */
bool inTree(TreeNodeO* node) {
    return node != nullptr && node->tree != nullptr && MedDevTreeItem(node) != nullptr;
}

/* pressedTag - the user tag of the item whose action fired, 0 for none */
int32_t pressedTag(PluginScreenCallbackO* answer) {
    // Item ids are handed out when the screen is built, while the tags are fixed, so the id in the
    // answer is compared with the id each tag maps to. This works because buttons() makes each
    // button the target of its own callback action.
    for (int32_t tag : {int32_t(MEDMETHOD_TAG_OK), int32_t(MEDMETHOD_TAG_CANCEL)})
        if (PlgGetScreenItemIdFromUserTag(answer, tag) == answer->id)
            return tag;
    return 0;
}

/* newInterval - the record of a bay that has none: every value 1, every criterion off */
MedMgrCleanIntervalO* intervalOf(MedMgrItemO* bay) {
    // Both the screen and its callback come through here, so a bay gets its record at the first
    // use and the same one is found again afterwards. Null is returned only when a record had to
    // be made and could not be.
    if (ObjCheckType(bay->oCleanInterval, MEDMGR_CLEAN_INTERVAL_MAGIC))
        return static_cast<MedMgrCleanIntervalO*>(bay->oCleanInterval);
    // An object that failed the type check is released before the field is overwritten, otherwise
    // its reference would be lost.
    ObjRelease(&bay->oCleanInterval);
    MedMgrCleanIntervalO* interval = nullptr;
    if (!ObjCreate(&interval, MedMgrCleanIntervalO, MEDMGR_CLEAN_INTERVAL_MAGIC, MEDMGR_CLEAN_INTERVAL_FORMAT,
                   MemGetDefaultPoolId()))
        return nullptr;
    // The values start at 1 because that is the lowest number the interval screen accepts in its
    // inputs; a start of 0 would lie outside the range of 1 to 366 for the days.
    interval->value1 = interval->value2 = interval->value3 = interval->value4 = 1;
    bay->oCleanInterval = interval;
    return interval;
}

// The position object is needed only while the attachment is set, so it is released here and
// callers have nothing to free. One call fixes one side; an item that needs two sides takes two
// calls.
void place(PlgScreenO* screen, int32_t id, int32_t side, int32_t type, int32_t value, int32_t target) {
    PositionO* at = nullptr;
    if (PlgCreatePosition(&at, screen, id)) {
        PlgSetPosition(at, side, type, value, target, 0);
        ObjRelease(&at);
    }
}

/* rowsManager - the row/column manager of a screen, spanning it */
int32_t rowsManager(PlgScreenO* screen) {
    int32_t rows = -1;
    PlgCreateRowColMgr(screen, &rows, 0, 2, 1);
    PlgAddUserTag(screen, rows, 1);
    // Left at 2 percent and right at 98 percent leave the rows 96 percent of the width. The bottom
    // stays free, because buttons() hangs the two buttons below whatever height the rows reach.
    place(screen, rows, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 2, 0);
    place(screen, rows, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 98, 0);
    place(screen, rows, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 2, 0);
    return rows;
}

/* buttons - OK and Cancel below the rows, each answering with its own id */
void buttons(PlgScreenO* screen, int32_t above, const char* ok, int32_t okId, const char* cancel,
             int32_t cancelId) {
    // Both ids start at -1, and the tag, action and position of a button are set only when its
    // creation succeeded, so a failed button leaves no calls with an invalid id.
    int32_t okItem = -1, cancelItem = -1;
    if (PlgCreatePushButton(screen, &okItem, 0, L(ok, okId))) {
        PlgAddUserTag(screen, okItem, MEDMETHOD_TAG_OK);
        // The button is source and target of its action, so its own id is what the answer carries
        // and what pressedTag() looks for.
        PlgAddAction(screen, okItem, okItem, PLG_ACTION_CALLBACK);
        place(screen, okItem, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, above);
        place(screen, okItem, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 2, 0);
    }
    if (PlgCreatePushButton(screen, &cancelItem, 0, L(cancel, cancelId))) {
        PlgAddUserTag(screen, cancelItem, MEDMETHOD_TAG_CANCEL);
        PlgAddAction(screen, cancelItem, cancelItem, PLG_ACTION_CALLBACK);
        place(screen, cancelItem, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, above);
        place(screen, cancelItem, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 98, 0);
    }
}

/* wait - the pending answer of the channel the message came on, for the node */
void wait(MsgMessageO* message, MedMgrCallbackFunctionT routine, TreeNodeO* node) {
    hv::ScopedObject<MedMgrCallbackO> record;
    if (!ObjCreate(record.out(), MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    // The fields for requester, message and node are filled only after the count of the object was
    // raised. The record thus never names an object it holds no reference to, and releasing it
    // cannot drop a reference that was not taken.
    record.p->callback = routine;
    if (message->source != nullptr && ObjIncRefCount(message->source) == 1)
        record.p->requester = message->source;
    if (ObjIncRefCount(message) == 1)
        record.p->extra = message;
    if (node != nullptr && ObjIncRefCount(node) == 1)
        record.p->node = node;
    if (MedMethodAddCallback(record.p) != 1)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Screen not asked over a channel: no answer can come");
}

/* releaseUserLock - the medium leaves the user lock it had for its screen */
void releaseUserLock(MedMgrItemO* item) {
    // Only the lock that the screen itself set is cleared. A medium that some batch has locked in
    // the meantime keeps that lock, and the tree is reported as changed only when something did
    // change.
    if (item != nullptr && item->lLock == MEDMGR_BATCH_CALLBACK_LOCK) {
        item->lLock = MEDMGR_BATCH_UNLOCKED;
        MedUtilDeviceTreeChanged();
    }
}

/* cleaningSlotOfLibrary - the cleaning slot that holds the medium, when it is one of a library */
TreeNodeO* cleaningSlotOf(TreeNodeO* media, TreeNodeO** library) {
    // The library is written through the second parameter and may be used only when a slot is
    // returned. A medium in a drive, or in an ordinary slot, gives null, and the caller then skips
    // the count kept by slot.
    TreeNodeO* storage = nullptr;
    if (MedDevTreeStorageNode(&storage, media) != 1 || MedDevTreeItem(storage) == nullptr ||
        MedDevTreeItem(storage)->lKindBit != MEDMGR_KIND_CLEANING_SLOT)
        return nullptr;
    if (MedDevTreeParentNode(library, storage, MEDMGR_MASK_LIBRARIES) != 1)
        return nullptr;
    return storage;
}

} // namespace

extern "C" {

// The state change is announced first and the routine scan asked for second, both with the same
// reason text.
void MedMgrRequestStateChange(const char* reason) {
    MedMgrStateChange(reason);
    MedMgrRequestRoutineScan(reason, 0);
}

// Used as the step of MedDevTreeWalkBays, so it answers 1 for a bay without an item as well. The
// tree is reported as changed only for a bay whose flag was really set.
int32_t MedMethodResumeBayCleaning(void*, TreeNodeO* bay) {
    MedMgrItemO* item = MedDevTreeItem(bay);
    if (item != nullptr && item->bViewOption != 0) {
        item->bViewOption = 0;
        MedUtilDeviceTreeChanged();
    }
    return 1;
}

// Each branch only chooses a text, and the single screen at the end reports it, so acceptance and
// refusal take the same way out. Nothing is cleaned here: the bay is marked and a pass is
// requested.
void MedMethodCleanDrive(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* text = nullptr;
    TreeNodeO* node = nullptr;
    TreeNodeO* target = nullptr;
    if (MedUtilCheckPrivilege(message, "CLEAN_DRIVE") != 1) {
        text = L("Permission denied", 1513);
    } else if ((node = MedMethodActionNode(action)) == nullptr) {
        text = L("Clean Drive Failed - Node not found", 1512);
    } else {
        // An action on a drive inside a bay is raised to the bay, since the mark belongs there. A
        // node with no bay above it, such as a standalone drive, is its own target.
        if (MedDevTreeParentNode(&target, node, MEDMGR_KIND_BAY) != 1)
            target = node;
        if (!MedUtilNodeAutomaticCleaning(target)) {
            text = L("Library does not support automatic cleaning", 1511);
        } else {
            // The mark has to be set before the state change is requested, because the requested
            // pass is what acts on it.
            MedDevTreeItem(target)->bCleanRequested = 1;
            MedUtilDeviceTreeChanged();
            MedMgrRequestStateChange("Clean Drive requested");
            text = L("Clean Drive request accepted", 1510);
        }
    }
    MedMethodSendMessageScreen(message, L("Clean Drive", 1509), text, nullptr);
}

// The order of the tests matters: each one uses the node that the one before it found. The slot
// must exist before its kind is read, and the medium must be found before its lock is looked at.
void MedMethodSetCleaningLives(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* text = nullptr;
    TreeNodeO* slot = nullptr;
    TreeNodeO* media = nullptr;
    char* screenText = nullptr;
    if (MedUtilCheckPrivilege(message, "MANAGE_CLEANING") != 1) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User does not have manage cleaning privilege");
        text = L("Permission denied", 1649);
    } else if ((slot = MedMethodActionNode(action)) == nullptr) {
        text = L("Unable to identify cleaning slot", 1648);
    } else if (MedDevTreeItem(slot)->lKindBit != MEDMGR_KIND_CLEANING_SLOT) {
        text = L("Not a cleaning slot", 1647);
    } else if (MedUtilFindMediaNode(&media, slot, MEDMGR_KIND_CLEANING_MEDIA) != 1 || media == nullptr) {
        text = L("Unable to identify cleaning media", 1646);
    } else if (MedDevTreeItem(media)->lLock != MEDMGR_BATCH_UNLOCKED) {
        // Any lock at all refuses the request, including the one set by another open lives screen,
        // so two operators cannot edit the same medium at once.
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Cleaning Media locked by %ld",
                    long(MedDevTreeItem(media)->lLock));
        text = L("Cleaning Media in use", 1645);
    } else if (MedMethodSendCleaningLivesScreen(&screenText, message, media) == 1) {
        // The lock is set only after the screen went out. A failed send therefore leaves the
        // medium unlocked. MedMethodCleaningLivesCallback expects exactly this lock value and
        // treats any other as a lost lock.
        MedDevTreeItem(media)->lLock = MEDMGR_BATCH_CALLBACK_LOCK;
        MedUtilDeviceTreeChanged();
    }
    // When the lives screen was sent, both texts are null and no further screen follows it. The
    // text pointer refers to a static string and is not freed; screenText is a pool copy and is.
    if (text != nullptr)
        MedMethodSendMessageScreen(message, L("Cleaning Lives", 1644), text, nullptr);
    else if (screenText != nullptr)
        MedMethodSendMessageScreen(message, L("Cleaning Lives", 1644), screenText, nullptr);
    MemFree(&screenText);
}

// Answers 1 once the screen was sent and 0 with a text otherwise. It does not lock the medium;
// that is left to the caller, who must do it on 1.
int32_t MedMethodSendCleaningLivesScreen(char** text, MsgMessageO* message, TreeNodeO* media) {
    MedMgrItemO* item = MedDevTreeItem(media);
    hv::ScopedObject<PlgScreenO> screen;
    if (message == nullptr || item == nullptr || !PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY)) {
        set(text, L("Internal error", 0));
        return 0;
    }
    PlgSetScreenTitle(screen.p, L("Cleaning Media Properties", 1625));
    int32_t rows = rowsManager(screen.p);
    int32_t label = -1, lives = -1;
    PlgCreateLabel(screen.p, &label, rows, L("Lives", 1626));
    // The arguments after the rows are value, maximum, minimum and width, in the order the
    // interval table uses them. The input thus starts at the current lives and takes 0 to 100 in a
    // field of width 3.
    if (PlgCreateNumInputWithRange(screen.p, &lives, rows, item->lCapacity, 100, 0, 3))
        PlgAddUserTag(screen.p, lives, MEDCLEAN_TAG_LIVES);
    buttons(screen.p, rows, "OK", 1627, "Cancel", 1628);
    if (MedSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p) != 1) {
        set(text, L("Internal error", 0));
        return 0;
    }
    wait(message, MedMethodCleaningLivesCallback, media);
    return 1;
}

// Runs for an answer and also, with a null message, when the wait is being ended. A return of 1
// finishes the wait and 0 keeps it.
int32_t MedMethodCleaningLivesCallback(MedMgrCallbackArgsT* c) {
    set(c->title, L("Cleaning Media Lives", 1621));
    auto* media = static_cast<TreeNodeO*>(c->record->node);
    if (!inTree(media)) {
        set(c->text, L("Lost cleaning media in tree", 1622));
        return 1;
    }
    MedMgrItemO* item = MedDevTreeItem(media);
    // A cancellation for one changer concerns only the media below it, so a medium elsewhere keeps
    // both its wait and its lock. Without a changer the cancellation applies to this wait in any
    // case.
    if (c->message == nullptr) {
        if (c->changer != nullptr && !MedUtilNodeIsChildOfNode(c->changer, media))
            return 0;
        releaseUserLock(item);
        return 1;
    }
    // If the lock is no longer the one set for the screen, something else has taken or freed the
    // medium since, and the answer is dropped without changing the lives.
    if (item->lLock != MEDMGR_BATCH_CALLBACK_LOCK) {
        set(c->text, L("Lost lock on cleaning media", 1624));
        return 1;
    }
    // Unlocking comes before the body is examined, so a malformed answer, Cancel and OK all leave
    // the medium free.
    releaseUserLock(item);
    if (!ObjCheckType(c->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        set(c->text, L("Invalid message object", 1623));
        return 1;
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(c->message->body);
    if (pressedTag(answer) != MEDMETHOD_TAG_OK)
        return 1;
    const char* previous = LogSetClass("GUI");
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Clean life OK");
    // Preset with the current lives, so an answer without the field writes the old number back.
    // With 20 lives stored and 50 typed, 50 goes into the item, the log line and both stored
    // counts below.
    int32_t lives = item->lCapacity;
    PlgGetIntegerByUserTag(&lives, answer, MEDCLEAN_TAG_LIVES);
    item->lCapacity = lives;
    LogMessage(100326, 80, nullptr, L("%s User set cleaning media life to %ld", 0),
               MedUtilNodeDisplayName(media), long(lives));
    MediaUtilSetMediaItemName(item, MEDMGR_MEDIA_CLEANING);
    // Bays whose cleaning had been suspended are resumed before the pass is requested, so that
    // this same pass can already consider them.
    MedDevTreeWalkBays(nullptr, MedMethodResumeBayCleaning, nullptr);
    MedMgrRequestStateChange("New cleaning media available");
    LogSetClass(previous);
    // The lives are also kept outside the medium's item, here under the barcode. Only a barcode in
    // the cleaning state serves as the key.
    if (item->lBarcodeState == MEDMGR_BARCODE_CLEANING && item->pszBarcode != nullptr)
        MedMgrCleaningLivesSetByName(item->pszBarcode, lives);
    TreeNodeO* library = nullptr;
    TreeNodeO* slot = cleaningSlotOf(media, &library);
    // The second key is the library's id together with the slot number, which also covers a medium
    // without a usable barcode as long as it sits in a cleaning slot.
    if (slot != nullptr)
        MedMgrCleaningLivesSetBySlot(&MedDevTreeItem(library)->uItemId, MedDevTreeItem(slot)->lNumber, lives);
    MedUtilDeviceTreeChanged();
    MedDevTreeSaveSystemState();
    return 1;
}

// Works like the lives action but locks nothing, as a bay's interval may be edited while the bay
// is in use.
void MedMethodCleaningProperties(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* text = nullptr;
    TreeNodeO* bay = nullptr;
    char* screenText = nullptr;
    if (MedUtilCheckPrivilege(message, "MANAGE_CLEANING") != 1) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User does not have manage cleaning privilege");
        text = L("Permission denied", 1655);
    } else if (!MsgIsFromAChannel(message)) {
        // The screen is useful only if its answer can return, and wait() can register one only for
        // a message that came over a channel. Other sources are refused before a screen is built.
        text = L("Message from Invalid Source", 1654);
    } else if ((bay = MedMethodActionNode(action)) == nullptr) {
        text = L("Unable to identify bay", 1653);
    } else if (MedDevTreeItem(bay)->lKindBit != MEDMGR_KIND_BAY) {
        text = L("Not a bay", 1652);
    } else if (!MedUtilNodeAutomaticCleaning(bay)) {
        text = L("Library does not support automatic cleaning", 1651);
    } else {
        // The result can be ignored, because a failure leaves its reason in screenText.
        MedMethodSendCleaningIntervalScreen(&screenText, message, bay);
    }
    if (text != nullptr)
        MedMethodSendMessageScreen(message, L("Cleaning Properties", 1650), text, nullptr);
    else if (screenText != nullptr)
        MedMethodSendMessageScreen(message, L("Cleaning Properties", 1650), screenText, nullptr);
    MemFree(&screenText);
}

// The interval record is created or fetched before the screen, since the rows are filled from it.
// For a new bay the operator sees four unticked boxes, each with a disabled input showing 1.
int32_t MedMethodSendCleaningIntervalScreen(char** text, MsgMessageO* message, TreeNodeO* bay) {
    MedMgrItemO* item = MedDevTreeItem(bay);
    MedMgrCleanIntervalO* interval = item != nullptr ? intervalOf(item) : nullptr;
    hv::ScopedObject<PlgScreenO> screen;
    if (message == nullptr || interval == nullptr || !PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY)) {
        set(text, L("Internal error", 0));
        return 0;
    }
    PlgSetScreenTitle(screen.p, L("Cleaning Interval", 1632));
    int32_t rows = rowsManager(screen.p);
    // One row describes a check box and its number input, so a further criterion needs a row here
    // and a matching entry in the callback's kFields with the same two tags.
    struct Row {
        const char* text;
        int32_t id, boxTag, inputTag, flag, value, maximum, minimum, width;
    };
    const Row kRows[] = {
        {"Days", 1633, MEDCLEAN_TAG_DAYS_ON, MEDCLEAN_TAG_DAYS, interval->flag1, interval->value1, 366, 1, 4},
        {"Data Transferred (Gb)", 1634, MEDCLEAN_TAG_DATA_ON, MEDCLEAN_TAG_DATA, interval->flag2,
         interval->value2, 32000, 1, 6},
        {"Hours of Use", 1635, MEDCLEAN_TAG_HOURS_ON, MEDCLEAN_TAG_HOURS, interval->flag3, interval->value3,
         32000, 1, 6},
        {"Soft Read/Write Errors (x100)", 1636, MEDCLEAN_TAG_ERRORS_ON, MEDCLEAN_TAG_ERRORS, interval->flag4,
         interval->value4, 32000, 1, 6},
    };
    for (const Row& r : kRows) {
        int32_t box = -1, input = -1;
        PlgCreateSelectionItem(screen.p, &box, rows, L(r.text, r.id), r.flag != 0);
        PlgAddUserTag(screen.p, box, r.boxTag);
        PlgCreateNumInputWithRange(screen.p, &input, rows, r.value, r.maximum, r.minimum, r.width);
        PlgAddUserTag(screen.p, input, r.inputTag);
        /* the check box switches its input on and off */
        PlgAddAction(screen.p, box, input, 3);
        // The action attached above works only when the box is used, so the starting state has to
        // be set by hand for a criterion that is off.
        if (r.flag == 0)
            PlgDisableScreenItem(screen.p, input);
    }
    buttons(screen.p, rows, "OK", 1637, "Cancel", 1638);
    if (MedSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p) != 1) {
        set(text, L("Internal error", 0));
        return 0;
    }
    wait(message, MedMethodCleaningIntervalCallback, bay);
    return 1;
}

int32_t MedMethodCleaningIntervalCallback(MedMgrCallbackArgsT* c) {
    set(c->title, L("Cleaning Interval", 1629));
    auto* bay = static_cast<TreeNodeO*>(c->record->node);
    if (!inTree(bay)) {
        set(c->text, L("Lost bay in tree", 1630));
        return 1;
    }
    /* Any cancellation ends the wait: it holds no lock that a library of its own would free. */
    if (c->message == nullptr)
        return 1;
    if (!ObjCheckType(c->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        set(c->text, L("Invalid message object", 1631));
        return 1;
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(c->message->body);
    if (pressedTag(answer) != MEDMETHOD_TAG_OK)
        return 1;
    // The record is looked up again instead of being remembered from the time of the screen,
    // because it may have been replaced while the operator was typing.
    MedMgrCleanIntervalO* interval = intervalOf(MedDevTreeItem(bay));
    if (interval == nullptr)
        return 1;
    // Holds pointers into the interval record, so that the loop can store both members of each
    // criterion directly.
    struct Field {
        int32_t boxTag, inputTag;
        int32_t *flag, *value;
    };
    const Field kFields[] = {
        {MEDCLEAN_TAG_DAYS_ON, MEDCLEAN_TAG_DAYS, &interval->flag1, &interval->value1},
        {MEDCLEAN_TAG_DATA_ON, MEDCLEAN_TAG_DATA, &interval->flag2, &interval->value2},
        {MEDCLEAN_TAG_HOURS_ON, MEDCLEAN_TAG_HOURS, &interval->flag3, &interval->value3},
        {MEDCLEAN_TAG_ERRORS_ON, MEDCLEAN_TAG_ERRORS, &interval->flag4, &interval->value4},
    };
    for (const Field& f : kFields) {
        // Starts as off, so a box missing from the answer switches its criterion off.
        int32_t on = 0;
        PlgGetBooleanByUserTag(&on, answer, f.boxTag);
        *f.flag = on != 0 ? 1 : 0;
        // The number is read only for a ticked box. If the days stood at 30 and the box is
        // cleared, the flag becomes 0, the 30 stays and is offered again on the next screen.
        if (*f.flag == 1)
            PlgGetIntegerByUserTag(f.value, answer, f.inputTag);
    }
    MedUtilDeviceTreeChanged();
    MedDevTreeSaveSystemState();
    return 1;
}

// Takes a bay or a drive in it. The running totals of the bay are left as they are; only the
// record of their state at the last cleaning is rewritten.
void DoActionResetCleaningStats(MsgMessageO* message, MedMgrDoActionO* action) {
    if (MedUtilCheckPrivilege(message, "MANAGE_DEVICES") != 1) {
        MedMethodSendMessageScreen(message, L("Error: Reset cleaning statistics", 1686),
                                   L("Insufficient Privileges to reset cleaning statistics", 1687), nullptr);
        return;
    }
    TreeNodeO* node = MedMethodActionNode(action);
    TreeNodeO* bay = nullptr;
    MedMgrItemO* item = MedDevTreeItem(node);
    if (item != nullptr && item->lKindBit == MEDMGR_KIND_BAY)
        bay = node;
    else if (item != nullptr && (item->lKindBit & MEDMGR_MASK_DRIVES_MASTERS) != 0)
        MedDevTreeParentNode(&bay, node, MEDMGR_KIND_BAY);
    MedMgrItemO* b = MedDevTreeItem(bay);
    if (b == nullptr) {
        MedMethodSendMessageScreen(message, L("Error: Reset cleaning statistics", 1684),
                                   L("Internal Error, cannot find drive", 1685), nullptr);
        return;
    }
    // A bay that has no record of this type gets one here, after whatever else the field held was
    // released.
    if (!ObjCheckType(b->oBayCleanStats, MEDMGR_BAY_CLEAN_STATS_MAGIC)) {
        ObjRelease(&b->oBayCleanStats);
        MedMgrBayCleanStatsO* made = nullptr;
        ObjCreate(&made, MedMgrBayCleanStatsO, MEDMGR_BAY_CLEAN_STATS_MAGIC, MEDMGR_BAY_CLEAN_STATS_FORMAT,
                  MemGetDefaultPoolId());
        b->oBayCleanStats = made;
    }
    auto* cleaned = static_cast<MedMgrBayCleanStatsO*>(b->oBayCleanStats);
    auto* stats = ObjCheckType(b->oBayStats, MEDMGR_BAY_STATS_MAGIC)
                      ? static_cast<MedMgrBayStatsO*>(b->oBayStats)
                      : nullptr;
    // The present totals become the new starting point: 300 bytes written and 200 read are stored
    // as 500. A bay without statistics starts from 0 for bytes, errors and uses.
    if (cleaned != nullptr) {
        cleaned->bytes = stats != nullptr ? stats->bytesWritten + stats->bytesRead : 0;
        cleaned->errors = stats != nullptr ? stats->writeErrors + stats->readErrors : 0;
        cleaned->lastCleaned = MedUtilTimeNow();
        cleaned->word = 0;
        cleaned->uses = stats != nullptr ? stats->writeUses + stats->readUses : 0;
    }
    MedUtilDeviceTreeChanged();
    MedDevTreeSaveSystemState();
    MedMethodSendMessageScreen(message, L("Reset cleaning statistics", 1682),
                               L("Cleaning statistics reset", 1683), nullptr);
}

} /* extern "C" */
