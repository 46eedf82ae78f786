/*
 * medexpiry - backup expiry and removal from the media tree. See medexpiry.h.
 */
#include "medexpiry.h"

#include <stdio.h>
#include <string.h>

#include <tuple>

#include "auditor/audevent.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "database.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medmediatree.h"
#include "medsend.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpath.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"
#include "retire.h"
#include "rotation.h"

// Serves three actions on media tree nodes in two steps. The action function checks the privilege
// and the node, sends the user a screen and leaves a callback record; the matching callback later
// acts on the answer. That record carries what the second step needs (backup and session ids, a
// session id or a group name), so no static state links the two. Refusals in the first step go out
// as a message screen, while the callbacks answer through the title and text fields of their
// arguments. The two removals can also hand back a tree refresh through treeUpdate; the expiry
// change does not.
HV_TRACE_MODULE("MEDEXPIRY")

namespace {

/* the tree of the GUI's media management screen: a change from it refreshes the tree */
constexpr int32_t kMediaManagementTree = 1000020;
// 5 * 86400 seconds, added to the present time to prefill the date and time inputs of a backup
// that has no retirement date.
constexpr int32_t kFiveDays = 432000;

// User tags tie the two halves of the expiry screen together: the action function puts them on the
// items and the callback reads the answers back by the same numbers. A tag changed on one side
// alone makes the callback miss that item.
enum {
    kTagNeverDate = 60,
    kTagDate = 61,
    kTagTime = 62,
    kTagNeverGenerations = 63,
    kTagGenerations = 64,
    kTagChangeDate = 65,
    kTagChangeGenerations = 66,
};

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

// Frees the old string before it copies the new one, so text must not point into the string that
// the field holds now. A null field means that the caller does not want the value, and the call
// does nothing.
void setPool(char** field, const char* text) {
    if (field == nullptr)
        return;
    MemFree(field);
    *field = StrDuplicateIntoPool(hv::orNull(text), MemGetDefaultPoolId());
}

GuiTreeDataO* dataOf(MedMgrDoActionO* action) {
    return action != nullptr && ObjCheckType(action->node, GUI_TREE_DATA_MAGIC)
               ? static_cast<GuiTreeDataO*>(action->node)
               : nullptr;
}

// A backup node refers to its backup in one of two ways: object2 is either a segment's unique id
// or a whole backup index object. MedMethodMediaBackupNode creates both kinds, so both must be
// accepted here. Null data gives false, which lets callers use the node after this test.
bool backupItem(GuiTreeDataO* data) {
    return data != nullptr && (ObjCheckType(data->object2, OBJ_UNIQUE_MAGIC) ||
                               ObjCheckType(data->object2, MEDMGR_BACKUP_INDEX_MAGIC));
}

UniqueT uniqueOf(const ObjUniqueO* u) {
    UniqueT id;
    memcpy(id.bytes, u->id, sizeof id.bytes);
    return id;
}

// Returns a pointer into the record's own retire list, not a copy. It is valid only as long as the
// backup is held, and a change made through it is a change to the record that MedDbUpdateBackup
// later stores. Null when the list is not a list or has no entry for the session.
MedMgrRetireInfoO* entryOf(MedMgrBackupRecordO* backup, const UniqueT& session) {
    auto* list = static_cast<ListO*>(backup->retireList);
    if (!ObjCheckType(list, LIST_MAGIC))
        return nullptr;
    for (ListNodeO* n = list->first; n != nullptr; n = n->next) {
        auto* e = static_cast<MedMgrRetireInfoO*>(n->item);
        if (ObjCheckType(e, MEDMGR_RETIRE_INFO_MAGIC) && UniqueEqual(&e->SessionId, &session))
            return e;
    }
    return nullptr;
}

// An item attachment uses target and leaves value at 0, a percent attachment uses value and leaves
// target at 0. For example (ITEM, 0, dateBox, 5) hangs the item on dateBox with offset 5, and
// (PERCENT, 5, 0) puts it at 5 percent. When no position can be created the item is left as it
// was.
void place(PlgScreenO* screen, int32_t id, int32_t side, int32_t type, int32_t value, int32_t target,
           int32_t offset = 0) {
    PositionO* at = nullptr;
    if (PlgCreatePosition(&at, screen, id)) {
        PlgSetPosition(at, side, type, value, target, offset);
        ObjRelease(&at);
    }
}

// Leaves a record that brings the user's answer to the routine. Returns false when the record
// cannot be created or added; the action must then not ask its question, because no one would
// handle the answer.
bool wait(MsgMessageO* message, MedMgrCallbackFunctionT routine, void* node, int32_t value) {
    hv::ScopedObject<MedMgrCallbackO> record;
    if (!ObjCreate(record.out(), MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    record.p->callback = routine;
    record.p->requester = message->source;
    // The record needs references of its own on the requester and the node: the answer comes after
    // the action function has returned, and the callers drop their own reference to the node right
    // after this call.
    ObjIncRefCount(message->source);
    record.p->node = node;
    ObjIncRefCount(node);
    // The removal actions pass action->method here, which treeUpdate later compares with
    // kMediaManagementTree. The expiry change passes 0.
    record.p->value = value;
    return MedMethodAddCallback(record.p) == 1;
}

void confirm(MsgMessageO* message, const char* title, const char* first, const char* second) {
    hv::ScopedObject<ListO> lines(ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId()));
    for (const char* line : {first, second}) {
        ObjStringO* s = ObjStringNew(hv::orNull(line));
        // The list takes the string over through the pointer's address, so it is not released
        // here.
        ListPushLastItemInternal(lines.p, reinterpret_cast<void**>(&s));
    }
    MedMethodSendConfirmScreen(message->source, title, lines.p);
}

void treeUpdate(MedMgrCallbackArgsT* a) {
    // Only an action that came from the management screen's tree gets a refresh, and only if the
    // caller has a place for a reply.
    if (a->reply == nullptr || a->record->value != kMediaManagementTree)
        return;
    PluginUpdateTreeO* update = nullptr;
    if (ObjCreate(&update, PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                  MemGetDefaultPoolId())) {
        update->action = 2;
        // The old reply is released only once the new object exists, so a failed creation leaves
        // the caller's reply as it was.
        ObjRelease(a->reply);
        *a->reply = update;
    }
}

/* the screen's radio buttons and inputs, by user tag or as created */
struct Ids {
    // Each id stays -1 until the matching create call has filled it in.
    int32_t on = -1, never = -1, date = -1, time = -1;
};

} // namespace

extern "C" {

// Finds the backup record and the session behind the node, shows the retire entry of that session
// on a screen, and leaves a callback record for the answer. The text pointer doubles as the error
// flag: the first check that fails sets it, and the checks after it are skipped.
void MedMethodDoActionChangeExpiry(MedMgrDoActionO* action, MsgMessageO* message) {
    const char* title = L("Backup Expiry", 2166);
    const char* text = nullptr;
    GuiTreeDataO* data = dataOf(action);
    hv::ScopedObject<MedMgrBackupRecordO> backup;
    UniqueT session;
    UniqueInvalidate(&session);
    if (MedUtilCheckPrivilege(message, "VIEW_BACKUP_EXPIRY") != 1) {
        text = L("Permission denied", 2182);
    } else if (data == nullptr || data->view.value != MEDTREE_TYPE_BACKUP || !backupItem(data)) {
        text = L("Invalid Request", 2181);
    } else if (ObjCheckType(data->object2, OBJ_UNIQUE_MAGIC)) {
        // A segment node holds only the segment's id, so two lookups are needed: the segment gives
        // the session and the backup id, and the backup id gives the record.
        const UniqueT segmentId = uniqueOf(static_cast<ObjUniqueO*>(data->object2));
        hv::ScopedObject<MedMgrSegmentInfoO> segment;
        if (MedDbFindSegment(segment.out(), &segmentId) != 1 || segment.p == nullptr)
            text = L("Backup segment not found in database", 2167);
        else if (MedDbFindBackup(backup.out(), &segment.p->BackupId) != 1 || backup.p == nullptr)
            text = L("Backup not found in database", 2168);
        else
            session = segment.p->SessionId;
    } else {
        // An index object carries both ids itself, so the segment lookup falls away.
        auto* index = static_cast<MedMgrBackupIndexO*>(data->object2);
        if (MedDbFindBackup(backup.out(), &index->BackupId) != 1 || backup.p == nullptr)
            text = L("Backup not found in database", 2169);
        else
            session = index->SessionId;
    }
    MedMgrRetireInfoO* entry = nullptr;
    // The assignment inside the condition runs only while text is still null, which means that a
    // backup was found. Without that order entryOf would be handed a null backup.
    if (text == nullptr && (entry = entryOf(backup.p, session)) == nullptr)
        text = L("Backup expiry data not found", 2170);
    if (text != nullptr) {
        MedMethodSendMessageScreen(message, title, text, nullptr);
        return;
    }
    // This flag only decides how the screen looks. The callback asks for the privilege again
    // before it changes the entry.
    const bool modify = MedUtilCheckPrivilege(message, "MODIFY_BACKUP_EXPIRY") == 1;
    // Both 0 and -1 stand for no retirement date and select "Never". The inputs then show a date
    // five days ahead: with a present time of 1000000 they show 1432000, whereas an entry with a
    // RetireTime of 1200000 shows that value.
    const bool dated = entry->RetireTime != 0 && entry->RetireTime != -1;
    const int32_t shown = dated ? entry->RetireTime : MedUtilTimeNow() + kFiveDays;

    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return;
    PlgSetScreenTitle(screen.p, L("Backup Expiry", 2171));
    int32_t dateBox = -1;
    // The box says whether the date part of the answer counts at all: the callback ignores the
    // radio buttons and inputs below it unless the box is ticked.
    PlgCreateSelectionItem(screen.p, &dateBox, 0, L("Change retirement date", 2172), 0);
    PlgAddUserTag(screen.p, dateBox, kTagChangeDate);
    int32_t dateRows = -1, radios = -1;
    PlgCreateRowColMgr(screen.p, &dateRows, 0, 3, 1);
    place(screen.p, dateRows, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, dateBox, 5);
    place(screen.p, dateRows, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 5, 0);
    PlgCreateRadioMgr(screen.p, &radios, dateRows);
    Ids d;
    PlgCreateRadioButton(screen.p, &d.on, radios, L("On", 2173), dated ? 1 : 0);
    PlgCreateRadioButton(screen.p, &d.never, radios, L("Never", 2174), dated ? 0 : 1);
    // Only "Never" gets a tag. The callback needs no more, since "On" is simply the case where
    // "Never" is not set.
    PlgAddUserTag(screen.p, d.never, kTagNeverDate);
    PlgCreateDateInput(screen.p, &d.date, dateRows, shown);
    PlgAddUserTag(screen.p, d.date, kTagDate);
    PlgCreateTimeInput(screen.p, &d.time, dateRows, shown);
    PlgAddUserTag(screen.p, d.time, kTagTime);
    if (modify) {
        // For a user who may modify, the box gets an action on each of the four items it governs.
        // A viewer gets no such actions; his box and radio buttons are disabled instead.
        for (int32_t target : {d.never, d.on, d.date, d.time})
            PlgAddAction(screen.p, dateBox, target, 3);
    } else {
        for (int32_t item : {dateBox, d.on, d.never})
            PlgDisableScreenItem(screen.p, item);
    }
    // The two inputs start out disabled for every user, even when an existing date is shown in
    // them.
    PlgDisableScreenItem(screen.p, d.date);
    PlgDisableScreenItem(screen.p, d.time);
    int32_t last = dateRows;
    // A generation limit is offered only for a backup that is neither incremental nor an archive.
    // The callback repeats this condition, and the two must stay the same.
    if (!backup.p->isIncremental && !backup.p->isArchive) {
        // Generations of -1 means no limit. A value of 3 selects "Discard after" with 3 in the
        // input; -1 selects "Never", and the input is prefilled with 5.
        const bool limited = entry->Generations != -1;
        int32_t genBox = -1, genRows = -1, genRadios = -1, discard = -1, never = -1, count = -1, label = -1;
        PlgCreateSelectionItem(screen.p, &genBox, 0, L("Change Generations", 2175), 0);
        PlgAddUserTag(screen.p, genBox, kTagChangeGenerations);
        place(screen.p, genBox, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, dateRows);
        PlgCreateRowColMgr(screen.p, &genRows, 0, 3, 1);
        place(screen.p, genRows, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, genBox, 5);
        place(screen.p, genRows, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 5, 0);
        PlgCreateRadioMgr(screen.p, &genRadios, genRows);
        PlgCreateRadioButton(screen.p, &discard, genRadios, L("Discard after", 2176), limited ? 1 : 0);
        PlgCreateRadioButton(screen.p, &never, genRadios, L("Never", 2177), limited ? 0 : 1);
        PlgAddUserTag(screen.p, never, kTagNeverGenerations);
        PlgCreateNumInputWithRange(screen.p, &count, genRows, limited ? entry->Generations : 5, 999, 1, 3);
        PlgAddUserTag(screen.p, count, kTagGenerations);
        PlgCreateLabel(screen.p, &label, genRows, L("Full Backups", 2178));
        if (modify) {
            for (int32_t target : {count, never, discard})
                PlgAddAction(screen.p, genBox, target, 3);
        } else {
            for (int32_t item : {genBox, count, never, discard})
                PlgDisableScreenItem(screen.p, item);
        }
        // The buttons hang below whichever block came last, the generation rows or, without those,
        // the date rows.
        last = genRows;
    }
    int32_t buttons = -1;
    PlgCreateRowColMgr(screen.p, &buttons, 0, 2, 1);
    place(screen.p, buttons, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, last);
    place(screen.p, buttons, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0);
    for (auto [name, id, tag] : {std::tuple{"Cancel", 2180, int32_t(MEDMETHOD_TAG_CANCEL)},
                                 std::tuple{"OK", 2179, int32_t(MEDMETHOD_TAG_OK)}}) {
        int32_t button = -1;
        if (PlgCreatePushButton(screen.p, &button, buttons, L(name, id))) {
            PlgAddUserTag(screen.p, button, tag);
            // The button is both source and target of its callback action, so the answer arrives
            // with the id of the button that was pressed.
            PlgAddAction(screen.p, button, button, PLG_ACTION_CALLBACK);
        }
    }
    MedSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
    hv::ScopedObject<MedMgrExpiryInfoO> info;
    if (ObjCreate(info.out(), MedMgrExpiryInfoO, MEDMGR_EXPIRY_INFO_MAGIC, MEDMGR_EXPIRY_INFO_FORMAT,
                  MemGetDefaultPoolId())) {
        // Only the two ids are kept while the screen is open, not the record. The callback reads
        // the backup afresh and so does not write an outdated copy over changes made in the
        // meantime.
        info.p->backupId = backup.p->backupId;
        info.p->sessionId = session;
        wait(message, MedMethodChangeExpiryCallback, info.p, 0);
    }
}

// Applies the answer of the expiry screen. A missing message or a button other than OK ends it
// with 1 and changes nothing; an answer of the wrong type, or a backup or retire entry that is no
// longer found, ends it with 0.
int32_t MedMethodChangeExpiryCallback(MedMgrCallbackArgsT* a) {
    setPool(a->title, L("Backup Expiry", 2166));
    if (a->message == nullptr)
        return 1;
    if (!ObjCheckType(a->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        setPool(a->text, L("Invalid message object", 2165));
        return 0;
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(a->message->body);
    // Turns the OK tag into the item id it has on this screen and compares that with the id of the
    // pressed item.
    if (PlgGetScreenItemIdFromUserTag(answer, MEDMETHOD_TAG_OK) != answer->id)
        return 1;
    auto* info = static_cast<MedMgrExpiryInfoO*>(a->record->node);
    hv::ScopedObject<MedMgrBackupRecordO> backup;
    if (MedDbFindBackup(backup.out(), &info->backupId) != 1 || backup.p == nullptr) {
        setPool(a->text, L("Failed to find backup record in database", 2163));
        return 0;
    }
    MedMgrRetireInfoO* entry = entryOf(backup.p, info->sessionId);
    if (entry == nullptr)
        return 0;
    bool changed = false;
    /* The screen disabled its boxes for a viewer; an answer that sets them anyway is not his
     * to give. */
    if (MedUtilCheckPrivilege(a->message, "MODIFY_BACKUP_EXPIRY") == 1) {
        int32_t on = 0;
        if (PlgGetBooleanByUserTag(&on, answer, kTagChangeDate) == 1 && on) {
            int32_t never = 0, date = 0, time = 0;
            PlgGetBooleanByUserTag(&never, answer, kTagNeverDate);
            PlgGetIntegerByUserTag(&date, answer, kTagDate);
            PlgGetIntegerByUserTag(&time, answer, kTagTime);
            // Date and time are added into one value, so 1699920000 and 3600 give 1699923600.
            // "Never" is stored as 0.
            int32_t wanted = never ? 0 : date + time;
            // A moment already past is not taken over; the old RetireTime stays. This also covers
            // inputs missing from the answer: both stay 0, the sum 0 lies before now, and nothing
            // changes.
            if (!never && wanted < MedUtilTimeNow())
                wanted = entry->RetireTime;
            // Compares raw values, so choosing "Never" for an entry that holds -1 counts as a
            // change and stores 0.
            if (wanted != entry->RetireTime) {
                entry->RetireTime = wanted;
                changed = true;
            }
        }
        // Cleared so that the answer of the date box cannot carry over into the generations test.
        on = 0;
        if (!backup.p->isIncremental && !backup.p->isArchive &&
            PlgGetBooleanByUserTag(&on, answer, kTagChangeGenerations) == 1 && on) {
            // The count starts from the stored value, so an answer without the input leaves the
            // limit unchanged.
            int32_t never = 0, count = entry->Generations;
            PlgGetBooleanByUserTag(&never, answer, kTagNeverGenerations);
            PlgGetIntegerByUserTag(&count, answer, kTagGenerations);
            const int32_t wanted = never ? -1 : count;
            if (wanted != entry->Generations) {
                entry->Generations = wanted;
                changed = true;
            }
        }
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "User may not modify backup expiry: nothing changed");
    }
    {
        const long instance = long(UniqueGetSessionInstance(&info->sessionId));
        const long job = long(UniqueGetSessionJobId(&info->sessionId));
        // Two longs of at most 20 characters, a blank and the terminator need 42 bytes, so the
        // text is not cut off.
        char event[80];
        snprintf(event, sizeof event, "%ld %ld", instance, job);
        // LogSetClass hands back the class that was set before. It has to be restored below, or
        // later log lines would go on under "GUI".
        const char* previous = LogSetClass("GUI");
        AudRaiseEventWithMsg("Modify backup expiry", "Media Database", event);
        LogMessage(100707, 32, nullptr,
                   L("User modified expiry data for instance %ld of job %ld in database", 0), instance, job);
        LogSetClass(previous);
    }
    // The entry lies inside the backup record, so storing the record stores the new expiry. An
    // unchanged entry costs no database write.
    if (changed && MedDbUpdateBackup(backup.p) != 1) {
        setPool(a->text, L("Failed to update backup record", 2164));
        return 0;
    }
    // Comes after the store so that the check meets the new expiry in the database. It also runs
    // when the answer changed nothing.
    MediaMgrCheckRotation(1);
    return 1;
}

// Works out which session the node stands for and asks the user to confirm. Nothing is removed
// here; the session id travels to the callback inside the callback record.
void MedMethodDoActionRemoveInstance(MedMgrDoActionO* action, MsgMessageO* message) {
    const char* title = L("Remove Instance", 2186);
    const char* text = nullptr;
    GuiTreeDataO* data = dataOf(action);
    UniqueT session;
    UniqueInvalidate(&session);
    bool segmentNode = false;
    if (MedUtilCheckPrivilege(message, "REMOVE_MEDIA") != 1) {
        text = L("Permission denied", 2195);
    } else if (!backupItem(data)) {
        text = L("Invalid Request", 2194);
    } else if (data->view.value != MEDTREE_TYPE_BACKUP) {
        text = L("Received remove instance on non-segment", 2193);
    } else if (ObjCheckType(data->object2, OBJ_UNIQUE_MAGIC)) {
        segmentNode = true;
        const UniqueT segmentId = uniqueOf(static_cast<ObjUniqueO*>(data->object2));
        hv::ScopedObject<MedMgrSegmentInfoO> segment;
        if (MedDbFindSegment(segment.out(), &segmentId) != 1 || segment.p == nullptr)
            text = L("Backup segment not found in database", 2190);
        else
            session = segment.p->SessionId;
    } else {
        // An index names its session directly, so this branch needs no database lookup.
        session = static_cast<MedMgrBackupIndexO*>(data->object2)->SessionId;
    }
    if (text != nullptr) {
        MedMethodSendMessageScreen(message, title, text, nullptr);
        return;
    }
    ObjUniqueO* id = ObjUniqueNewInternal(&session);
    // The record is added before the question is sent, and without it no question goes out. The id
    // can be released straight afterwards, because the record holds its own reference.
    const bool waiting = wait(message, MedMethodRemoveInstanceCallback, id, action->method);
    ObjRelease(&id);
    if (!waiting)
        return;
    char line[1024];
    // For instance 12 of job 345 this gives "instance 12 of job 345 ?", the second line of the
    // question.
    snprintf(line, sizeof line,
             segmentNode ? L("instance %ld of job %ld ?", 2189) : L("instance %ld of job %ld ?", 2192),
             long(UniqueGetSessionInstance(&session)), long(UniqueGetSessionJobId(&session)));
    confirm(message, title,
            segmentNode ? L("Are you sure you wish to remove", 2188)
                        : L("Are you sure you wish to remove", 2191),
            line);
}

int32_t MedMethodRemoveInstanceCallback(MedMgrCallbackArgsT* a) {
    setPool(a->title, L("Remove Instance", 2183));
    // This way out comes before the answer is looked at, so nothing is removed on it; only the
    // title has been set. The group callback does the same.
    if (a->changer != nullptr)
        return 0;
    if (a->message == nullptr)
        return 1;
    if (!ObjCheckType(a->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        setPool(a->text, L("Invalid message object", 2185));
        return 1;
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(a->message->body);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "oUserTag %ld", long(answer->value));
    // Anything but the OK button counts as a refusal and leaves the instance in place.
    if (answer->value != MEDMETHOD_TAG_OK)
        return 1;
    const UniqueT session = uniqueOf(static_cast<ObjUniqueO*>(a->record->node));
    const long instance = long(UniqueGetSessionInstance(&session));
    const long job = long(UniqueGetSessionJobId(&session));
    const char* previous = LogSetClass("GUI");
    // MediaMgrRetireSessions works on a list, so the single session is wrapped in a list of one.
    hv::ScopedObject<ListO> sessions(ListNewFromPool(OBJ_UNIQUE_MAGIC, MemGetDefaultPoolId()));
    ObjUniqueO* id = ObjUniqueNewInternal(&session);
    ListPushLastItemInternal(sessions.p, reinterpret_cast<void**>(&id));
    MediaMgrRetireSessions(sessions.p);
    char event[80];
    snprintf(event, sizeof event, "%ld %ld", instance, job);
    AudRaiseEventWithMsg("Delete job instance", "Media", event);
    LogMessage(100350, 32, nullptr, L("User deleted instance %ld of job %ld from database", 0), instance,
               job);
    LogSetClass(previous);
    setPool(a->text, L("Job instance deleted from database", 2184));
    // Set up after the session has been retired, so that the refresh follows the removal.
    treeUpdate(a);
    return 1;
}

void MedMethodDoActionRemoveGroup(MedMgrDoActionO* action, MsgMessageO* message) {
    const char* title = L("Remove Group", 2200);
    GuiTreeDataO* data = dataOf(action);
    const char* text = nullptr;
    if (MedUtilCheckPrivilege(message, "REMOVE_MEDIA") != 1)
        text = L("Permission denied", 2206);
    else if (data == nullptr)
        text = L("Invalid Request", 2205);
    else if (data->view.value != MEDTREE_TYPE_GROUP)
        text = L("Invalid Node", 2204);
    if (text != nullptr) {
        MedMethodSendMessageScreen(message, title, text, nullptr);
        return;
    }
    const char* name = hv::orNull(data->view.text);
    hv::ScopedObject<ListO> media(ListNewFromPool(MEDMGR_MEDIA_MAGIC, MemGetDefaultPoolId()));
    MedDbGetMediaList(media.p);
    // One media record with this group name is enough to refuse. The scan runs before the question
    // is asked, so the user is not asked to confirm something that would be turned down.
    for (ListNodeO* n = media.p->first; n != nullptr; n = n->next) {
        auto* record = static_cast<MedMgrMediaO*>(n->item);
        if (ObjCheckType(record, MEDMGR_MEDIA_MAGIC) && strcmp(record->Group, name) == 0) {
            MedMethodSendMessageScreen(message, title, L("Group cannot be deleted", 2201),
                                       L("Group in use", 2202));
            return;
        }
    }
    // The name is copied into an object of its own because the callback record can only carry an
    // object, and the node's text belongs to the action.
    ObjStringO* group = ObjStringNew(name);
    const bool waiting = wait(message, MedMethodRemoveGroupCallback, group, action->method);
    ObjRelease(&group);
    if (waiting)
        confirm(message, title, L("Are you sure you wish to remove group", 2203), name);
}

int32_t MedMethodRemoveGroupCallback(MedMgrCallbackArgsT* a) {
    setPool(a->title, L("Remove Group", 2196));
    if (a->changer != nullptr)
        return 0;
    if (a->message == nullptr)
        return 1;
    if (!ObjCheckType(a->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        setPool(a->text, L("Invalid message object", 2199));
        return 1;
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(a->message->body);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "oUserTag %ld", long(answer->value));
    if (answer->value != MEDMETHOD_TAG_OK)
        return 1;
    const char* name = hv::orNull(ObjGetString(a->record->node));
    // On failure the user gets the text, and the function returns before the audit event, the log
    // line and the tree refresh, which therefore appear only for a group that was really removed.
    if (MedDbRemoveMediaGroupName(name) != 1) {
        setPool(a->text, L("Failed to remove group", 2197));
        return 1;
    }
    const char* previous = LogSetClass("GUI");
    AudRaiseEventWithMsg("Delete group", "Media", name);
    LogMessage(100351, 32, nullptr, L("User deleted group '%s'", 0), name);
    LogSetClass(previous);
    setPool(a->text, L("Group deleted", 2198));
    treeUpdate(a);
    return 1;
}

} /* extern "C" */
