/*
 * medprops - the properties screen of one medium. See medprops.h.
 */
#include "medprops.h"

#include <stdio.h>
#include <string.h>

#include <string>
#include <tuple>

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
#include "medheader.h"
#include "medmediatree.h"
#include "medqueue.h"
#include "medsend.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

// Shows the properties of one medium, lets the user edit them, and turns the answer into a
// database update or a queued label request. Both entry points find the medium, refuse a busy one
// and send the screen, whose state lives in a MedMgrPropertiesO. The registered callback holds
// that same object, so ticks made on the screen carry over from one answer to the next. While the
// screen is open a medium in the device tree carries the callback lock. OK checks and drops that
// lock before the changes are applied, and a queued label request then sets a lock of its own.
HV_TRACE_MODULE("MEDPROPS")

namespace {

// User tags that find a screen item again in the user's answer. The item ids are given out when
// the screen is made, so later code looks items up by tag instead of remembering ids.
enum {
    kTagRows = 1,
    kTagGroup = 4,
    kTagLabel = 5,
    kTagOffsite = 6,
    kTagFormat = 10,
    kTagReadOnly = 11,
    kTagUnusable = 12,
};

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

const char* none() {
    return L("<None>", 1603);
}

MedMgrItemO* itemOf(TreeNodeO* node) {
    return node != nullptr ? MedDevTreeItem(node) : nullptr;
}

// A node held by reference can outlive its place in the tree. The lookup by item id must therefore
// lead back to this very node; finding another node with the same id counts as lost.
bool inTree(TreeNodeO* node) {
    MedMgrItemO* item = itemOf(node);
    TreeNodeO* found = nullptr;
    return item != nullptr && MedDevTreeFindItemById(&found, nullptr, &item->uItemId) == 1 && found == node;
}

// The old string is freed before the new one is copied, so text must not point at the string the
// field already holds.
void setPool(char** field, const char* text) {
    MemFree(field);
    *field = StrDuplicateIntoPool(hv::orNull(text), MemGetDefaultPoolId());
}

void setText(MedMgrCallbackArgsT* a, const char* text) {
    if (a->text != nullptr)
        setPool(a->text, text);
}

void push(ListO* list, const char* text) {
    ObjStringO* s = ObjStringNew(hv::orNull(text));
    ListPushLastItemInternal(list, reinterpret_cast<void**>(&s));
}

ListO* newList() {
    return ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
}

/* copy128 - a text into a record's field of 128 characters */
void copy128(char (&field)[128], const char* text) {
    // A longer text is cut to 127 characters and the zero byte is always written. A location of
    // 130 characters loses its last three.
    snprintf(field, sizeof field, "%s", hv::orNull(text));
}

void place(PlgScreenO* screen, int32_t id, int32_t side, int32_t type, int32_t value, int32_t target) {
    PositionO* at = nullptr;
    if (PlgCreatePosition(&at, screen, id)) {
        PlgSetPosition(at, side, type, value, target, 0);
        ObjRelease(&at);
    }
}

// An id of -1 makes a new box, while the id of an existing item updates that one. The id is
// returned so that the caller can disable the box. If current is not in the list, the position
// stays 0, which no entry has because positions count from 1.
int32_t combo(PlgScreenO* screen, int32_t id, int32_t parent, int32_t tag, ListO* list, const char* current) {
    int32_t position = 0;
    MedMethodListPosition(&position, list, current);
    if (PlgCreateComboBox(screen, &id, parent, position, 1, 50)) {
        PlgAddUserTag(screen, id, tag);
        PlgAddComboItemList(screen, id, list);
    }
    return id;
}

// The item is the target of its own action, so a click reports the item's own id. That is what
// pressedTag compares, and why ticking a box reaches the callback before OK is pressed.
int32_t check(PlgScreenO* screen, int32_t id, int32_t parent, int32_t tag, const char* text, int32_t value) {
    if (PlgCreateSelectionItem(screen, &id, parent, text, value)) {
        PlgAddUserTag(screen, id, tag);
        PlgAddAction(screen, id, id, PLG_ACTION_CALLBACK);
    }
    return id;
}

// readOnly and unusable follow the check boxes while the screen is open, so this answer can change
// from one click to the next. writeProtected and noLabel are settled when the screen is built and
// do not change afterwards.
bool labelLocked(const MedMgrPropertiesO* p) {
    return p->unusable || p->readOnly || p->writeProtected || p->noLabel;
}

/* pressedTag - the user tag of the item whose action fired, 0 for none */
int32_t pressedTag(PluginScreenCallbackO* answer) {
    for (int32_t tag : {int32_t(MEDMETHOD_TAG_OK), int32_t(MEDMETHOD_TAG_CANCEL), int32_t(kTagReadOnly),
                        int32_t(kTagUnusable)})
        if (PlgGetScreenItemIdFromUserTag(answer, tag) == answer->id)
            return tag;
    // The callback treats 0 like Cancel: the lock is given back and the exchange ends.
    return 0;
}

/* mayRelabel - what the screen decided about the label, asked again of the user, the
 * record and its segments */
bool mayRelabel(MsgMessageO* message, const MedMgrPropertiesO* p) {
    // The privilege is asked for again because the answer arrives later than the screen was sent,
    // and disabled boxes on the screen do not by themselves keep a different label out of the
    // answer.
    if (p->noLabel || MedUtilCheckPrivilege(message, "LABEL_MEDIA") != 1)
        return false;
    hv::ScopedObject<MedMgrMediaO> record;
    // Without a record there is no group, import flag or segment to look at, so the privilege and
    // noLabel decide alone.
    if (MedDbFindMedia(record.out(), &p->mediaId) != 1 || record.p == nullptr)
        return true;
    if (MedMethodUserMayAccessGroup(message, record.p) != 1 || record.p->NeedsToBeImported == 1)
        return false;
    // One segment is enough to refuse: a medium that holds backup data keeps its label and group.
    ListO* segments = nullptr;
    const bool holds =
        MedDbGetMediaSegments(&segments, &p->mediaId) == 1 && segments != nullptr && segments->count > 0;
    ObjRelease(&segments);
    return !holds;
}

// Clears the callback lock and no other, so a lock set by a label request or another user of the
// medium survives. With no node, as for a medium outside the device tree, nothing happens.
void releaseLock(MedMgrPropertiesO* p) {
    auto* media = static_cast<TreeNodeO*>(p->media);
    MedMgrItemO* item = itemOf(media);
    if (item != nullptr && item->lLock == MEDMGR_BATCH_CALLBACK_LOCK) {
        item->lLock = MEDMGR_BATCH_UNLOCKED;
        MedUtilDeviceTreeChanged();
    }
}

/* opened - the checks shared by both actions on a medium of the device tree */
const char* busyText(MedMgrItemO* item, const char* inUse, const char* unknown) {
    // Returns the text to show, or null when the medium is free. The lock is tested first, so a
    // medium that is both locked and in unknown state is reported as in use.
    if (item->lLock != MEDMGR_BATCH_UNLOCKED) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media locked by %ld", long(item->lLock));
        return inUse;
    }
    if (item->lMediaStatus == MEDMGR_MEDIA_UNKNOWN)
        return unknown;
    return nullptr;
}

int32_t noLabelOf(MedMgrItemO* item) {
    // A WORM tape can be written once, so it may be labelled only while blank. A blank WORM tape
    // gives 0, one with any other status gives 1, and media of other classes give 0 whatever their
    // status.
    return item->lMediaClass == MEDMGR_CLASS_WORM_TAPE_MEDIA && item->lMediaStatus != MEDMGR_MEDIA_BLANK ? 1
                                                                                                         : 0;
}

// Called only after the screen has been sent, so a failed send leaves the medium unlocked. Until
// the lock goes, busyText turns away a second request for the same medium.
void lockFor(MedMgrItemO* item) {
    item->lLock = MEDMGR_BATCH_CALLBACK_LOCK;
    MedUtilDeviceTreeChanged();
}

} // namespace

extern "C" {

// Positions count from 1 and the first exact match wins, with case respected. In the list
// "<None>", "A", "B" the text "B" gives 3. Without a match, or with a null list or text, position
// is left untouched, so the caller must set it beforehand.
int32_t MedMethodListPosition(int32_t* position, ListO* list, const char* text) {
    int32_t n = 0;
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next) {
        ++n;
        const char* s = ObjGetString(node->item);
        if (s != nullptr && text != nullptr && strcmp(s, text) == 0) {
            *position = n;
            return 1;
        }
    }
    return 0;
}

// Entry from the device tree, where the action's path leads to the medium. The medium needs no
// database record, so a new one can be labelled, but the screen is tied to the node (nodeCheck 1)
// and ends if the node leaves the tree. A non-null text means refusal and is shown in place of the
// screen.
void MedMethodPropertiesByDevice(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Media Properties", 1639);
    const char* text = nullptr;
    TreeNodeO* media = nullptr;
    if (MedUtilCheckPrivilege(message, "VIEW_MEDIA_PROPERTIES") != 1) {
        text = L("Permission denied", 1643);
    } else if (action == nullptr ||
               MediaUtilFindLabelingNodes(nullptr, nullptr, &media, static_cast<ListO*>(action->path)) != 1 ||
               media == nullptr) {
        text = L("Unable to identify media", 1642);
    } else {
        MedMgrItemO* item = itemOf(media);
        const int32_t noLabel = noLabelOf(item);
        text = busyText(item, L("Media in use", 1640), L("Media in unknown state", 1641));
        if (text == nullptr &&
            MedMethodSendPropertiesScreen(&text, message, &item->uMediaId, item->pszBarcode,
                                          item->bWriteProtected, 0, noLabel, 1, media) == 1 &&
            text == nullptr)
            lockFor(item);
    }
    if (text != nullptr)
        MedMethodSendMessageScreen(message, title, text, nullptr);
}

// Entry from the media tree, where the medium is known by its id and may be in no device. It must
// have a database record. The screen is not tied to a device node (nodeCheck 0), so device changes
// do not close it.
void MedMethodPropertiesByMedia(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Media Properties", 1656);
    const char* text = nullptr;
    GuiTreeDataO* data = action != nullptr && ObjCheckType(action, PLUGIN_DO_ACTION_MAGIC) &&
                                 ObjCheckType(action->node, GUI_TREE_DATA_MAGIC)
                             ? static_cast<GuiTreeDataO*>(action->node)
                             : nullptr;
    // The view value must be one of the four media classes, which keeps out other nodes of the
    // tree, such as groups and backups, even if they carry an id object.
    const int32_t type = data != nullptr ? data->view.value : 0;
    if (MedUtilCheckPrivilege(message, "VIEW_MEDIA_PROPERTIES") != 1) {
        text = L("Permission denied", 1660);
    } else if (data == nullptr || !ObjCheckType(data->object2, OBJ_UNIQUE_MAGIC) ||
               (type != MEDMGR_CLASS_TAPE_MEDIA && type != MEDMGR_CLASS_WORM_TAPE_MEDIA &&
                type != MEDMGR_CLASS_DISK_MEDIA && type != MEDMGR_CLASS_OPTICAL_MEDIA)) {
        text = L("Invalid request", 1659);
    } else {
        UniqueT mid;
        memcpy(mid.bytes, static_cast<ObjUniqueO*>(data->object2)->id, sizeof mid.bytes);
        TreeNodeO* media = nullptr;
        MedMgrItemO* item = nullptr;
        // Write protection starts as 1 so that a medium found in no device has its label, group
        // and format boxes disabled. A medium found in the tree replaces this with its real flag.
        int32_t noLabel = 0, writeProtected = 1;
        const char* barcode = nullptr;
        if (MedUtilFindMediaTreeNodeByMid(&media, &mid) == 1 && media != nullptr) {
            item = itemOf(media);
            noLabel = noLabelOf(item);
            text = busyText(item, L("Media in use", 1657), L("Media in unknown state", 1658));
            writeProtected = item->bWriteProtected;
            barcode = item->pszBarcode;
        } else {
            media = nullptr;
        }
        if (text == nullptr &&
            MedMethodSendPropertiesScreen(&text, message, &mid, barcode, writeProtected, 1, noLabel, 0,
                                          media) == 1 &&
            text == nullptr && item != nullptr)
            lockFor(item);
    }
    if (text != nullptr)
        MedMethodSendMessageScreen(message, title, text, nullptr);
}

// Fills the state object, builds the screen from it, sends it and registers the callback. It
// returns 1 once the screen has been sent; on 0, text holds the reason. Locking is left to the
// callers, which do it only after a 1.
int32_t MedMethodSendPropertiesScreen(const char** text, MsgMessageO* message, const UniqueT* mid,
                                      const char* barcode, int32_t writeProtected, int32_t mustExist,
                                      int32_t noLabel, int32_t nodeCheck, TreeNodeO* media) {
    hv::ScopedObject<MedMgrPropertiesO> p;
    if (!ObjCreate(p.out(), MedMgrPropertiesO, MEDMGR_PROPERTIES_MAGIC, MEDMGR_PROPERTIES_FORMAT,
                   MemGetDefaultPoolId())) {
        *text = L("Internal error", 0);
        return 0;
    }
    p.p->mediaId = *mid;
    setPool(&p.p->label, none());
    setPool(&p.p->group, none());
    setPool(&p.p->offsite, none());
    setPool(&p.p->format, L("Default", 1604));
    p.p->writeProtected = writeProtected;
    p.p->noLabel = noLabel;
    p.p->nodeCheck = nodeCheck;
    if (media != nullptr) {
        // The state object outlives this call, so it needs its own reference to the node.
        ObjIncRefCount(media);
        p.p->media = media;
    }
    p.p->labels = newList();
    p.p->groups = newList();
    p.p->offsites = newList();
    p.p->formats = newList();
    if (MedUtilCheckPrivilege(message, "LABEL_MEDIA") != 1) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User does not have label media privilege");
        // noLabel is only ever raised from here on. A missing privilege, a foreign group, a medium
        // to import or existing segments each set it, and no later step clears it.
        p.p->noLabel = 1;
    }
    hv::ScopedObject<MedMgrMediaO> record;
    hv::ScopedObject<MedMgrBarcodeO> known;
    const bool exists = MedDbFindMedia(record.out(), mid) == 1 && record.p != nullptr;
    if (exists) {
        if (MedMethodUserMayAccessGroup(message, record.p) != 1) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User may not label this media");
            p.p->noLabel = 1;
        }
        if (record.p->Group[0] != '\0')
            setPool(&p.p->group, record.p->Group);
        if (record.p->LogicalId[0] != '\0')
            setPool(&p.p->label, record.p->LogicalId);
        if (record.p->OffsiteLocation[0] != '\0')
            setPool(&p.p->offsite, record.p->OffsiteLocation);
        MediaDbFindBarcodeByMid(known.out(), mid);
        p.p->readOnly = record.p->ReadOnly;
        p.p->unusable = record.p->Unusable;
        if (record.p->TapeFormat == 1)
            setPool(&p.p->format, L("CPIO", 1605));
        else if (record.p->TapeFormat == 2)
            setPool(&p.p->format, L("MTF", 1606));
        if (record.p->NeedsToBeImported == 1) {
            p.p->noLabel = 1;
        } else {
            ListO* segments = nullptr;
            if (MedDbGetMediaSegments(&segments, mid) == 1 && segments != nullptr && segments->count > 0)
                p.p->noLabel = 1;
            ObjRelease(&segments);
        }
    }
    // The barcode stored in the database wins over the one passed in from the device.
    const char* candidate = known.p != nullptr && known.p->Barcode != nullptr ? known.p->Barcode : barcode;
    // An empty barcode, or one equal to the current label, is dropped so that the list shows
    // neither a blank entry nor the same text twice.
    if (candidate != nullptr && (candidate[0] == '\0' || strcmp(candidate, p.p->label) == 0))
        candidate = nullptr;
    // The setting changes the order only, not the selection. With label "A1", barcode "0007" and
    // new label "N9" the list is "0007", "A1", "N9" when it is on and "A1", "0007", "N9" when off.
    // The box opens on "A1" in both cases, at position 2 or 1.
    if (gtMedMgrConfig.labelWithBarcode) {
        if (candidate != nullptr)
            push(p.p->labels, candidate);
        push(p.p->labels, p.p->label);
    } else {
        push(p.p->labels, p.p->label);
        if (candidate != nullptr)
            push(p.p->labels, candidate);
    }
    char* fresh = MedDbNewMediaLabel(nullptr);
    push(p.p->labels, fresh);
    MemFree(&fresh);
    push(p.p->groups, none());
    MedDbGetMediaGroupList(p.p->groups);
    push(p.p->offsites, none());
    MedDbGetOffsiteLocationList(p.p->offsites);
    push(p.p->formats, L("Default", 1607));
    push(p.p->formats, L("CPIO", 1608));
    push(p.p->formats, L("MTF", 1609));
    if (mustExist && !exists) {
        *text = L("Media does not exist", 1620);
        return 0;
    }

    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY)) {
        *text = L("Internal error", 0);
        return 0;
    }
    PlgSetScreenTitle(screen.p, L("Media Properties", 1610));
    int32_t rows = -1, id = -1;
    PlgCreateRowColMgr(screen.p, &rows, 0, 2, 1);
    PlgAddUserTag(screen.p, rows, kTagRows);
    place(screen.p, rows, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 2, 0);
    place(screen.p, rows, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 98, 0);
    place(screen.p, rows, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 2, 0);
    auto label = [&](const char* s) {
        int32_t at = -1;
        PlgCreateLabel(screen.p, &at, rows, s);
    };
    // Items go into the grid in pairs, caption first and then box. The blank labels here and
    // beside the check boxes stand for the missing half; without them every later caption would
    // slip out of line with its box.
    if (writeProtected) {
        label(" ");
        label(L("Media is write protected", 1611));
    }
    label(L("Media Label", 1612));
    const int32_t labelBox = combo(screen.p, -1, rows, kTagLabel, p.p->labels, p.p->label);
    label(L("Group Label", 1613));
    const int32_t groupBox = combo(screen.p, -1, rows, kTagGroup, p.p->groups, p.p->group);
    label(L("Offsite Location", 1614));
    combo(screen.p, -1, rows, kTagOffsite, p.p->offsites, p.p->offsite);
    label(L("Tape Format", 1615));
    const int32_t formatBox = combo(screen.p, -1, rows, kTagFormat, p.p->formats, p.p->format);
    const int32_t readOnlyBox = check(screen.p, -1, rows, kTagReadOnly, L("Read Only", 1616), p.p->readOnly);
    label(" ");
    const int32_t unusableBox = check(screen.p, -1, rows, kTagUnusable, L("Unusable", 1617), p.p->unusable);
    label(" ");
    int32_t buttons = -1;
    PlgCreateRowColMgr(screen.p, &buttons, 0, 2, 1);
    place(screen.p, buttons, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, rows);
    place(screen.p, buttons, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 2, 0);
    for (auto [name, nameId, tag] : {std::tuple{"Cancel", 1618, int32_t(MEDMETHOD_TAG_CANCEL)},
                                     std::tuple{"OK", 1619, int32_t(MEDMETHOD_TAG_OK)}}) {
        id = -1;
        if (PlgCreatePushButton(screen.p, &id, buttons, L(name, nameId))) {
            PlgAddUserTag(screen.p, id, tag);
            PlgAddAction(screen.p, id, id, PLG_ACTION_CALLBACK);
        }
    }
    // Both flags are stored in the media record, so without a record there is nowhere to keep
    // them.
    if (!exists) {
        PlgDisableScreenItem(screen.p, readOnlyBox);
        PlgDisableScreenItem(screen.p, unusableBox);
    }
    // The offsite box is left out on purpose of the locking: the location is only a database field
    // and can change without writing to the medium.
    if (labelLocked(p.p)) {
        PlgDisableScreenItem(screen.p, labelBox);
        PlgDisableScreenItem(screen.p, groupBox);
        PlgDisableScreenItem(screen.p, formatBox);
    }
    if (MedSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p) != 1) {
        *text = L("Internal error", 0);
        return 0;
    }
    // The callback record takes its own references to the requester and to the state object,
    // because the scoped holder here lets go of the state on return while the answer is still to
    // come.
    hv::ScopedObject<MedMgrCallbackO> record2;
    if (ObjCreate(record2.out(), MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT,
                  MemGetDefaultPoolId())) {
        record2.p->callback = MedMethodPropertiesCallback;
        record2.p->requester = message->source;
        ObjIncRefCount(message->source);
        record2.p->node = p.p;
        ObjIncRefCount(p.p);
        MedMethodAddCallback(record2.p);
    }
    return 1;
}

// Sends changes for the items already on the user's screen, found by tag in the answer. It runs
// after a check box was clicked, since that may lock or free the label, group and format boxes.
// The offsite box is not sent because the lock does not touch it.
int32_t MedMethodUpdatePropertiesScreen(PluginScreenCallbackO* returned, MedMgrCallbackO* record) {
    auto* p = static_cast<MedMgrPropertiesO*>(record->node);
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_UPDATE))
        return 0;
    const int32_t labelBox = combo(screen.p, PlgGetScreenItemIdFromUserTag(returned, kTagLabel), 0, kTagLabel,
                                   p->labels, p->label);
    const int32_t groupBox = combo(screen.p, PlgGetScreenItemIdFromUserTag(returned, kTagGroup), 0, kTagGroup,
                                   p->groups, p->group);
    const int32_t formatBox = combo(screen.p, PlgGetScreenItemIdFromUserTag(returned, kTagFormat), 0,
                                    kTagFormat, p->formats, p->format);
    check(screen.p, PlgGetScreenItemIdFromUserTag(returned, kTagReadOnly), 0, kTagReadOnly,
          L("Read Only", 1587), p->readOnly);
    check(screen.p, PlgGetScreenItemIdFromUserTag(returned, kTagUnusable), 0, kTagUnusable,
          L("Unusable", 1588), p->unusable);
    if (labelLocked(p)) {
        PlgDisableScreenItem(screen.p, labelBox);
        PlgDisableScreenItem(screen.p, groupBox);
        PlgDisableScreenItem(screen.p, formatBox);
    }
    return MsgSendObject(record->requester, PLUGIN_UPDATE_SCREEN_MSG, screen.p) ? 1 : 0;
}

// Called with an answer, with a device change, or with neither. It returns 1 where the exchange is
// over and 0 where the screen goes on waiting.
int32_t MedMethodPropertiesCallback(MedMgrCallbackArgsT* a) {
    auto* p = static_cast<MedMgrPropertiesO*>(a->record->node);
    auto* media = static_cast<TreeNodeO*>(p->media);
    if (a->title != nullptr)
        setPool(a->title, L("Media Properties", 1589));
    // Tested before anything else, so that the code below does not act on a node that has left the
    // tree.
    if (p->nodeCheck && !inTree(media)) {
        setText(a, L("Lost media in tree", 1590));
        return 1;
    }
    // A change to an unrelated device leaves the screen waiting. One that concerns this medium
    // gives the lock back and ends the exchange.
    if (a->changer != nullptr) {
        if (!p->nodeCheck || !MedUtilNodeIsChildOfNode(a->changer, media))
            return 0;
        releaseLock(p);
        return 1;
    }
    if (a->message == nullptr) {
        releaseLock(p);
        return 1;
    }
    if (!ObjCheckType(a->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        setText(a, L("Invalid message object", 1592));
        return 0;
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(a->message->body);
    switch (pressedTag(answer)) {
    case MEDMETHOD_TAG_OK: {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process OK");
        // This also covers screens opened from the media tree, which skip the nodeCheck test
        // above. The medium must still be in the tree and still carry the callback lock; any other
        // lock value means that something else has taken it over.
        if (media != nullptr) {
            if (!inTree(media) || itemOf(media)->lLock != MEDMGR_BATCH_CALLBACK_LOCK) {
                setText(a, L("Lost lock on media", 1591));
                return 1;
            }
            // Released before the changes are applied, so each early return in
            // MedMethodApplyMediaProperties leaves the medium free. A queued label request locks
            // it again.
            releaseLock(p);
        }
        hv::PoolString label, group, offsite, format;
        // The state's values serve as defaults if the answer carries no value for a box.
        int32_t readOnly = p->readOnly, unusable = p->unusable;
        PlgGetStringByUserTag(label.out(), answer, kTagLabel);
        PlgGetStringByUserTag(group.out(), answer, kTagGroup);
        PlgGetStringByUserTag(offsite.out(), answer, kTagOffsite);
        PlgGetStringByUserTag(format.out(), answer, kTagFormat);
        PlgGetBooleanByUserTag(&readOnly, answer, kTagReadOnly);
        PlgGetBooleanByUserTag(&unusable, answer, kTagUnusable);
        /* A label or group the screen did not let the user change stays as it was. */
        const char* newLabel = label.p;
        const char* newGroup = group.p;
        // Only label and group fall back to their old values. Offsite location and the two flags
        // are still taken from the answer, so the rest of the user's edit is kept.
        if (!mayRelabel(a->message, p)) {
            if (newLabel != nullptr && strcmp(newLabel, p->label) != 0)
                ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                            "Label change refused: the medium may not be labelled");
            newLabel = p->label;
            newGroup = p->group;
        }
        const char* text = nullptr;
        MedMethodApplyMediaProperties(&text, newGroup, newLabel, offsite.p, format.p, readOnly, unusable,
                                      media != nullptr ? 1 : 0, p, nullptr);
        if (text != nullptr)
            setText(a, text);
        return 1;
    }
    case kTagReadOnly:
        // The tick is kept in the state object first, because the update reads it from there to
        // decide which boxes to disable.
        PlgGetBooleanByUserTag(&p->readOnly, answer, kTagReadOnly);
        MedMethodUpdatePropertiesScreen(answer, a->record);
        return 0;
    case kTagUnusable:
        PlgGetBooleanByUserTag(&p->unusable, answer, kTagUnusable);
        MedMethodUpdatePropertiesScreen(answer, a->record);
        return 0;
    default:
        releaseLock(p);
        return 1;
    }
}

// Saves the properties, or queues a label request when label or group changed. The return value
// does not tell success from refusal: a queued request and an offline medium both give 0, while
// the two label errors give 1. The message in text carries the reason.
int32_t MedMethodApplyMediaProperties(const char** text, const char* group, const char* label,
                                      const char* offsite, const char* format, int32_t readOnly,
                                      int32_t unusable, int32_t online, MedMgrPropertiesO* p, void* notify) {
    if (group == nullptr)
        group = p->group;
    if (label == nullptr)
        label = p->label;
    const char* noneText = L("<None>", 1595);
    // The choice is compared as translated text, because that is what the box offers. "CPIO" gives
    // 1 and "MTF" gives 2, the same codes the record uses; "Default" or no format stays 0.
    int32_t tapeFormat = 0;
    if (format != nullptr && strcmp(format, L("CPIO", 1596)) == 0)
        tapeFormat = 1;
    else if (format != nullptr && strcmp(format, L("MTF", 1597)) == 0)
        tapeFormat = 2;
    // Compared with what the screen showed when it opened. A different tape format alone does not
    // count as a change, so it does not cause a new label to be written.
    const bool changed = strcmp(group, hv::orNull(p->group)) != 0 || strcmp(label, hv::orNull(p->label)) != 0;
    hv::ScopedObject<MedMgrMediaO> record;
    bool relabel = false;
    if (MedDbFindMedia(record.out(), &p->mediaId) == 1 && record.p != nullptr) {
        const char* previous = LogSetClass("GUI");
        // A null location leaves the stored one alone, while "<None>" empties it.
        if (offsite != nullptr) {
            if (strcmp(offsite, noneText) == 0)
                record.p->OffsiteLocation[0] = '\0';
            else
                copy128(record.p->OffsiteLocation, offsite);
        }
        UniqueInvalidate(&record.p->ReadOnlyLock);
        record.p->ReadOnly = readOnly;
        record.p->Unusable = unusable;
        // If the user changes label "A" to "B" and also ticks Read Only, relabel is false: the
        // flag and location are saved and "B" is dropped.
        relabel = !p->writeProtected && !readOnly && !unusable && changed;
        // When a label is to be written, the record is saved further down instead, after the
        // request has passed its checks.
        if (!relabel) {
            AudRaiseEventWithMsg("Update properties", "Media", record.p->LogicalId);
            LogMessage(100323, 32, nullptr, L("User updated media '%s' properties", 0), record.p->LogicalId);
            MedUtilUpdateMediaData(nullptr, record.p);
            MedUtilDeviceTreeChanged();
        }
        LogSetClass(previous);
    } else {
        relabel = !p->writeProtected && changed;
    }
    if (!relabel)
        return 0;
    if (online != 1) {
        LogMessage(100325, 32, nullptr, "%s",
                   L("User requested label media - denied - media is not online", 0));
        *text = L("Media is not online", 1602);
        return 0;
    }
    auto* media = static_cast<TreeNodeO*>(p->media);
    MedMgrItemO* item = itemOf(media);
    hv::ScopedObject<MedMgrLabelO> request;
    if (item == nullptr || !ObjCreate(request.out(), MedMgrLabelO, MEDMGR_LABEL_MAGIC, MEDMGR_LABEL_FORMAT,
                                      MemGetDefaultPoolId())) {
        *text = L("Media is not online", 1602);
        return 0;
    }
    request.p->tapeFormat = MedUtilGetLabelFormat(media, tapeFormat);
    // "<None>" leaves the request's label unset, which asks for a medium without a label.
    const bool noLabel = strcmp(label, noneText) == 0;
    if (!noLabel)
        setPool(&request.p->logicalId, label);
    // A group needs a label to go with it. Label "<None>" with group "Daily" ends here with a
    // message and nothing is queued.
    if (strcmp(group, noneText) != 0) {
        if (noLabel) {
            *text = L("The group label cannot be set without a tape label", 1598);
            return 1;
        }
        setPool(&request.p->group, group);
    }
    if (offsite != nullptr && strcmp(offsite, noneText) != 0)
        setPool(&request.p->offsiteLocation, offsite);
    // Refuses a label that is empty or made only of spaces and tabs. Leading blanks in front of
    // other text are not removed; start serves this test alone.
    const char* start = label + strspn(label, " \t");
    if (*start == '\0') {
        *text = L("Invalid label", 1599);
        return 1;
    }
    hv::ScopedObject<MedMgrLabelRequestO> details;
    if (!ObjCreate(details.out(), MedMgrLabelRequestO, MEDMGR_LABEL_REQUEST_MAGIC,
                   MEDMGR_LABEL_REQUEST_FORMAT, MemGetDefaultPoolId()))
        return 0;
    // The relabelled medium keeps its id but moves to the next job number, so job 4 becomes 5.
    // Only the request's copy is raised; the state object keeps the old id.
    request.p->mediaId = p->mediaId;
    uint32_t job = 0;
    UniqueGetJobId(&request.p->mediaId, &job);
    UniqueSetJobId(&request.p->mediaId, job + 1);
    if (record.p != nullptr) {
        // The existing statistics object is shared with the request by reference, so the medium's
        // history is not lost with the new label.
        if (record.p->Statistics != nullptr) {
            ObjIncRefCount(record.p->Statistics);
            request.p->statistics = record.p->Statistics;
        }
        MedUtilUpdateMediaData(item, record.p);
    }
    details.p->label = request.take();
    ObjIncRefCount(media);
    details.p->media = media;
    if (notify != nullptr) {
        ObjIncRefCount(notify);
        details.p->notify = notify;
    }
    // take() has emptied the scoped holder, so the label is reached through details from here on.
    // Its texts are copied before queuing, because the request is given away below and must not be
    // read afterwards for the log.
    auto* written = static_cast<MedMgrLabelO*>(details.p->label);
    const std::string shownLabel = hv::orNull(written->logicalId);
    const std::string shownGroup = hv::orNull(written->group);
    void* queued = details.take();
    MedMgrAddRequest(nullptr, MEDMGR_RQ_LABEL, &queued, -1);
    ObjRelease(&queued);
    TreeNodeO* storage = nullptr;
    // The storage node is needed only for the audit event and the log. The request is already
    // queued, so not finding the node does not stop it.
    if (MedDevTreeStorageNode(&storage, media) == 1 && storage != nullptr) {
        const char* previous = LogSetClass("GUI");
        char event[1024];
        snprintf(event, sizeof event,
                 L("User requested media item %s be labelled '%s', group '%s', format '%s'.", 1601),
                 hv::orNull(item->pszBarcode), shownLabel.c_str(), shownGroup.c_str(),
                 format != nullptr ? format : L("Default", 1600));
        AudRaiseEventWithMsg("Label", "Media", event);
        LogMessage(100324, 32, nullptr, L("User requested media in '%s' be labelled '%s' group '%s'", 0),
                   hv::orNull(MedUtilNodeDisplayName(storage)), shownLabel.c_str(), shownGroup.c_str());
        LogSetClass(previous);
    }
    MedUtilDeviceTreeChanged();
    // This value differs from the callback lock, so releaseLock cannot clear it, and busyText
    // reports the medium as in use.
    item->lLock = MEDMGR_BATCH_LABEL_LOCK;
    return 0;
}

// Changes the location of a medium known by its barcode, going from barcode to media id to record.
// It works on the database alone, so the medium need not be in a device. It returns 1 only when
// the record was written; text may be null if the caller wants no message.
int32_t MedMethodSetOffsiteByBarcode(const char** text, const char* barcode, const char* offsite) {
    if (barcode == nullptr)
        return 0;
    hv::ScopedObject<MedMgrBarcodeO> known;
    if (MediaDbFindBarcode(known.out(), barcode) != 1 || known.p == nullptr) {
        if (text != nullptr)
            *text = L("Could not find media item with that barcode", 1594);
        return 0;
    }
    hv::ScopedObject<MedMgrMediaO> record;
    if (MedDbFindMedia(record.out(), &known.p->Mid) != 1 || record.p == nullptr)
        return 0;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set offsite to %s", hv::orNull(offsite));
    // No location and "<None>" both clear the stored one, unlike MedMethodApplyMediaProperties,
    // where null means no change.
    if (offsite == nullptr || strcmp(offsite, L("<None>", 1593)) == 0)
        record.p->OffsiteLocation[0] = '\0';
    else
        copy128(record.p->OffsiteLocation, offsite);
    AudRaiseEventWithMsg("Update properties", "Media", record.p->LogicalId);
    LogMessage(100701, 32, nullptr, L("User updated offline media '%s' (barcode %s) location", 0),
               record.p->LogicalId, barcode);
    return MedUtilUpdateMediaData(nullptr, record.p) == 1 ? 1 : 0;
}

} /* extern "C" */
