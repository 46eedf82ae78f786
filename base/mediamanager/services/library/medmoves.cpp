/*
 * medmoves - unload, import, export, load and move of media on the operator's request. See
 * medmoves.h.
 *
 * The waits of the "Media Type" and move screens hold references to device-tree nodes; a
 * node may leave the tree before the answer (a library rescanned or removed), so an answer
 * checks that its nodes are still in a tree before it looks at their items.
 */
#include "medmoves.h"

#include <stdio.h>
#include <string.h>

#include <string>

#include "auditor/audevent.h"
#include "candidate.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medmethod.h"
#include "medbatchcomposite.h"
#include "medclean.h"
#include "medsend.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "mixedmedia.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

// Carries out the operator's requests to unload, import, export, load and move media. A request
// passes a ladder of checks on privilege, node, locks and library state; the first that fails
// supplies the text for the operator, and only a request that passes them reaches a batch call,
// which does the moving. An import into a library with several media types and each move need a
// further answer, so they send a screen and register a wait, and the callback repeats the checks
// that may have changed. Move requests lock the medium while their screen is open.
HV_TRACE_MODULE("MEDMOVES")

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

// Replaces an earlier text, so the last one set is what the operator reads. A null text is stored
// as an empty string, which still counts as a text for reply(). A null out parameter is accepted
// for callers that want no message.
void set(char** out, const char* text) {
    if (out == nullptr)
        return;
    if (*out != nullptr)
        MemFree(out);
    *out = StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

// Takes an untyped pointer because the nodes come out of callback records. The tree pointer is
// tested first, since a held reference keeps a removed node in memory but not in its tree.
bool inTree(void* node) {
    auto* n = static_cast<TreeNodeO*>(node);
    return n != nullptr && n->tree != nullptr && MedDevTreeItem(n) != nullptr;
}

// The answer carries an item id, and the tags translate it back into OK or Cancel. An id that
// belongs to neither gives 0, which callers treat like Cancel because they test for OK alone.
int32_t pressedTag(PluginScreenCallbackO* answer) {
    for (int32_t tag : {int32_t(MEDMETHOD_TAG_OK), int32_t(MEDMETHOD_TAG_CANCEL)})
        if (PlgGetScreenItemIdFromUserTag(answer, tag) == answer->id)
            return tag;
    return 0;
}

/* reply - the message screen with the title when a text was set, else the empty tree update */
void reply(MsgMessageO* message, const char* title, const char* text) {
    if (text != nullptr)
        MedMethodSendMessageScreen(message, title, text, nullptr);
    else
        PlgUpdateTree(message, 0, nullptr, nullptr);
}

/* changerOf - the nearest robot library, manual changer or ACSLS library at or above */
TreeNodeO* changerOf(TreeNodeO* node) {
    // The search includes the node itself, so a changer passed in is its own result. Null means
    // that no changer lies above, as with a standalone drive.
    TreeNodeO* changer = nullptr;
    return MedDevTreeParentNode(&changer, node, MEDMGR_MASK_CHANGERS) == 1 ? changer : nullptr;
}

// A node without an item counts as not manual, so callers go on to the library checks, which then
// refuse a missing changer with a text.
bool isManual(TreeNodeO* changer) {
    MedMgrItemO* item = MedDevTreeItem(changer);
    return item != nullptr && item->head.value == MEDMGR_CLASS_MANUAL_CHANGER;
}

/* underGui - the event and log line are written under the log class "GUI" */
struct UnderGui {
    const char* previous;
    // The former class is remembered by the constructor and put back by the destructor, so an
    // early return cannot leave the class switched. The requests put an object of this type in a
    // block of its own where the batch call must run under the former class.
    UnderGui() : previous(LogSetClass("GUI")) {}
    ~UnderGui() { LogSetClass(previous); }
};

// The node is untyped because the import passes its own record of changer and port here, while the
// move passes the medium. The callback has to know which of the two it registered.
void wait(MsgMessageO* message, MedMgrCallbackFunctionT routine, void* node) {
    hv::ScopedObject<MedMgrCallbackO> record;
    if (!ObjCreate(record.out(), MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    record.p->callback = routine;
    // Each field is set only if the count could be raised, so the record never names an object
    // without holding a reference to it.
    if (message->source != nullptr && ObjIncRefCount(message->source) == 1)
        record.p->requester = message->source;
    if (ObjIncRefCount(message) == 1)
        record.p->extra = message;
    if (node != nullptr && ObjIncRefCount(node) == 1)
        record.p->node = node;
    if (MedMethodAddCallback(record.p) != 1)
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Screen not asked over a channel: no answer can come");
}

// Sets one side of an item and releases the position object at once; the screen needs no further
// call from the caller.
void place(PlgScreenO* screen, int32_t id, int32_t side, int32_t type, int32_t value, int32_t target) {
    PositionO* at = nullptr;
    if (PlgCreatePosition(&at, screen, id)) {
        PlgSetPosition(at, side, type, value, target, 0);
        ObjRelease(&at);
    }
}

// Returns the id for the later placing, or -1 if the button could not be made. Tag and callback
// action belong together: without the tag pressedTag() could not tell which button was pressed.
int32_t button(PlgScreenO* screen, const char* text, int32_t id, int32_t tag) {
    int32_t item = -1;
    if (PlgCreatePushButton(screen, &item, 0, L(text, id))) {
        PlgAddUserTag(screen, item, tag);
        PlgAddAction(screen, item, item, PLG_ACTION_CALLBACK);
    }
    return item;
}

/* typeNumber - the number of the named type in the library's list */
bool typeNumber(int32_t* out, TreeNodeO* changer, const char* name) {
    // A null or empty name is refused before the list is searched, so an unset choice is never
    // looked up as a type.
    return name != nullptr && name[0] != '\0' &&
           MedMgrMixedMediaFindMediaTypeByName(out, MedDevTreeItem(changer), name) == 1;
}

/* freeSlotOfType - a slot that is free, holds nothing and takes the type (-2: any slot) */
int32_t freeSlotOfType(void* context, TreeNodeO* slot) {
    // Called by MedDevTreeFindSlot for each slot it tries; 1 accepts the slot. The context points
    // at the wanted type in the caller's frame, which is valid because the search ends before the
    // caller returns.
    int32_t type = *static_cast<int32_t*>(context);
    MedMgrItemO* item = MedDevTreeItem(slot);
    if (item == nullptr || item->lKindBit != MEDMGR_KIND_SLOT || item->lLock != MEDMGR_BATCH_UNLOCKED)
        return 0;
    // A slot can be unlocked and still hold a medium, so the lock alone does not show that it is
    // empty.
    if (MedDevTreeMediaNode(nullptr, slot, MEDMGR_MASK_MEDIA) == 1)
        return 0;
    // With MEDMGR_MIXED_NONE the type is not compared. Otherwise, for a wanted type 3, an empty
    // unlocked slot of type 3 is taken and one of type 4 is passed over.
    return type == MEDMGR_MIXED_NONE || item->lMixedType == type ? 1 : 0;
}

} // namespace

extern "C" {

// The common gate before any move. Each refusal sets a text, so callers can simply stop on
// anything other than 1 without adding a message of their own.
int32_t MedMethodLibraryReadyForMove(char** text, TreeNodeO* node) {
    TreeNodeO* changer = changerOf(node);
    if (changer == nullptr) {
        set(text, L("Unable to locate changer, cannot move media", 1502));
        return 0;
    }
    // A manual changer is worked by hand, so neither the online status nor the door state is asked
    // for.
    if (isManual(changer))
        return 1;
    MedMgrItemO* item = MedDevTreeItem(changer);
    if (item->lStatus == MEDMGR_STATUS_ONLINE) {
        // An online library is ready in door states 1 and 8 and counts as busy in any other.
        if (item->lDoorState == 1 || item->lDoorState == 8)
            return 1;
        set(text, L("Library busy, cannot move media", 1500));
        return 0;
    }
    set(text, L("Library is not online, cannot move media", 1501));
    return 0;
}

// Answers 1 when the checks passed and the batch was asked to take the medium home. Text may then
// still come from the batch call, so the caller should look at the text as well as at the answer.
int32_t MedMethodUnloadMedia(char** text, TreeNodeO* node, void* notify) {
    TreeNodeO* target = nullptr;
    // A drive inside a bay is replaced by its bay, where the lock is kept and the medium is looked
    // for. Without a bay the node itself is used.
    if (MedDevTreeParentNode(&target, node, MEDMGR_KIND_BAY) != 1)
        target = node;
    MedMgrItemO* item = MedDevTreeItem(target);
    if (item == nullptr)
        return 0;
    // The two session locks do not stop an unload, so the operator can clear a drive that a
    // session holds. Any other lock means that a batch or a screen is using it.
    if (item->lLock != MEDMGR_BATCH_UNLOCKED && item->lLock != MEDMGR_BATCH_SOFT_SESSION_LOCK &&
        item->lLock != MEDMGR_BATCH_HARD_SESSION_LOCK) {
        set(text, L("Unload Failed - Drive Busy", 1508));
        return 0;
    }
    TreeNodeO* media = nullptr;
    if (MedUtilFindMediaNode(&media, target, MEDMGR_MASK_MEDIA) != 1 || media == nullptr) {
        set(text, L("Unload Failed - No Media Found", 1507));
        return 0;
    }
    // The medium has a lock of its own, so a free drive is not enough: the medium in it may
    // already be part of another move.
    if (MedDevTreeItem(media)->lLock != MEDMGR_BATCH_UNLOCKED) {
        set(text, L("Unload Failed - Media Busy", 1506));
        return 0;
    }
    TreeNodeO* changer = changerOf(target);
    // The ready check sets its own text on refusal. A target without any changer also lands here
    // and is refused.
    if (!isManual(changer) && MedMethodLibraryReadyForMove(text, target) != 1)
        return 0;
    {
        // The event and the log line are written before the batch is started, so the request is on
        // record even if the move fails later.
        UnderGui gui;
        std::string description = MedUtilDescribeMediaItem(MedDevTreeItem(media));
        AudRaiseEventWithMsg("Unload", "Media", description.c_str());
        // For an ACSLS library the log line names only the drive and leaves out the description of
        // the medium.
        if (MedDevTreeItem(changer) != nullptr && MedDevTreeItem(changer)->head.value == MEDMGR_CLASS_ACSLS)
            LogMessage(100311, 32, nullptr, L("User requested unload media from '%s'", 0),
                       MedUtilNodeDisplayName(target));
        else
            LogMessage(100312, 32, nullptr, L("User requested unload media '%s' from '%s'", 0),
                       description.c_str(), MedUtilNodeDisplayName(target));
    }
    MedBatchSmartMediaToHome(text, target, notify);
    return 1;
}

// Handles only the privilege and the node; the checks on the drive are in MedMethodUnloadMedia,
// which other callers can use with a notify object. A null text at the end leads to a tree update
// instead of a message.
void MedMethodReturnMediaToHome(MsgMessageO* message, MedMgrDoActionO* action) {
    char* text = nullptr;
    TreeNodeO* node = nullptr;
    if (MedUtilCheckPrivilege(message, "LOADUNLOAD_MEDIA") != 1)
        set(&text, L("Permission denied", 1505));
    else if ((node = MedMethodActionNode(action)) == nullptr)
        set(&text, L("Unload Failed - Node not found", 1504));
    else
        MedMethodUnloadMedia(&text, node, nullptr);
    reply(message, L("Unload Media", 1503), text);
    MemFree(&text);
}

// The test that MedDevTreeFindPort applies to each port. A locked port is never accepted, whatever
// its kind.
int32_t MedMethodInPortIsFree(void*, TreeNodeO* port) {
    MedMgrItemO* item = MedDevTreeItem(port);
    if (item == nullptr || item->lLock != MEDMGR_BATCH_UNLOCKED)
        return 0;
    /* An entry/exit port serves as the in port of its library when a medium waits in it; a
     * medium that an import already moves is locked by that batch, not its port. */
    if (item->lKindBit == MEDMGR_KIND_ENTRY_EXIT_PORT) {
        // An entry/exit port without a medium has nothing to import, so it is passed over here,
        // whereas the export looks for the empty ones.
        TreeNodeO* media = nullptr;
        return MedDevTreeMediaNode(&media, port, MEDMGR_MASK_MEDIA) == 1 &&
                       MedDevTreeItem(media)->lLock == MEDMGR_BATCH_UNLOCKED
                   ? 1
                   : 0;
    }
    // A plain in port is accepted on its lock and kind alone; whether a medium lies in it is not
    // asked.
    return item->lKindBit == MEDMGR_KIND_IN_PORT ? 1 : 0;
}

// Both kinds are searched, since a library may have separate in and out ports or a port for both
// directions. The test routine then applies the rule for the kind.
int32_t MedMethodFindFreeInPort(TreeNodeO** out, TreeNodeO* changer) {
    return MedDevTreeFindPort(out, changer, MedMethodInPortIsFree, nullptr,
                              MEDMGR_KIND_IN_PORT | MEDMGR_KIND_ENTRY_EXIT_PORT);
}

// Only shows the question and answers 1 when it was sent. The caller must register the wait
// itself, as this routine does not know what the choice is for.
int32_t MedMethodSendMediaTypeScreen(MsgMessageO* message, const char* title, TreeNodeO* changer,
                                     const char* label, int32_t labelId, int32_t okId, int32_t cancelId) {
    MedMgrItemO* item = MedDevTreeItem(changer);
    hv::ScopedObject<PlgScreenO> screen;
    if (message == nullptr || item == nullptr || !PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return 0;
    PlgSetScreenTitle(screen.p, title != nullptr ? title : "");
    int32_t rows = -1;
    PlgCreateRowColMgr(screen.p, &rows, 0, 2, 1);
    place(screen.p, rows, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 2, 0);
    place(screen.p, rows, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 98, 0);
    place(screen.p, rows, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 2, 0);
    int32_t text = -1, combo = -1;
    PlgCreateLabel(screen.p, &text, rows, L(label, labelId));
    if (PlgCreateComboBox(screen.p, &combo, rows, 1, 0, 50)) {
        PlgAddUserTag(screen.p, combo, MEDMOVES_TAG_MEDIA_TYPE);
        // The entries come from the library's own list of types. The answer brings back the chosen
        // name, not its place in the list, and typeNumber() turns the name into the number by
        // searching the same library.
        for (ListNodeO* n = item->oMediaTypes != nullptr ? item->oMediaTypes->first : nullptr; n != nullptr;
             n = n->next) {
            int32_t entry = -1;
            PlgCreateComboItem(screen.p, &entry, combo,
                               hv::orNull(static_cast<MedMgrMixedMediaDataO*>(n->item)->pszName));
        }
    }
    int32_t ok = button(screen.p, "OK", okId, MEDMETHOD_TAG_OK);
    int32_t cancel = button(screen.p, "Cancel", cancelId, MEDMETHOD_TAG_CANCEL);
    place(screen.p, ok, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, rows);
    place(screen.p, ok, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 2, 0);
    place(screen.p, cancel, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, rows);
    place(screen.p, cancel, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 98, 0);
    return MedSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
}

// Decides whether the media type is known. A library without configured types needs none, a caller
// may give one by name, and otherwise the operator is asked and the import goes on in the
// callback. The outcome is reported through the text, not through the returned value.
int32_t MedMethodImportFromInPort(char** text, const char* title, MsgMessageO* message, TreeNodeO* changer,
                                  int32_t cleaning, const char* type) {
    MedMgrItemO* item = MedDevTreeItem(changer);
    if (item == nullptr || item->lKind != MEDMGR_ITEM_CHANGER) {
        set(text, L("Import Failed - Not a changer", 1525));
        return 0;
    }
    // Importing a cleaning medium makes sense only where the library can clean by itself, so this
    // is settled before the state of the library or its ports is looked at.
    if (cleaning && !MedUtilAutomaticCleaningSupported(changer)) {
        set(text, L("Library does not support automatic cleaning", 1518));
        return 0;
    }
    if (MedMethodLibraryReadyForMove(text, changer) != 1)
        return 0;
    // The port is found before the type is asked for, so the operator does not answer a question
    // for an import that has nowhere to start.
    TreeNodeO* port = nullptr;
    if (MedMethodFindFreeInPort(&port, changer) != 1 || port == nullptr) {
        set(text, L("Import Failed - Cannot locate inport", 1524));
        return 0;
    }
    // Without configured types, MEDMGR_MIXED_NONE lets freeSlotOfType() accept a slot of any type.
    if (!MedMgrMixedMediaIsConfigured(changer)) {
        MedMethodImportToHomeSlot(text, title, changer, port, cleaning, MEDMGR_MIXED_NONE);
        return 0;
    }
    int32_t number = 0;
    // A named type settles the matter without a screen. An unknown name is refused rather than
    // asked about, so a caller without an operator gets a definite result.
    if (type != nullptr) {
        if (!typeNumber(&number, changer, type))
            set(text, L("Unknown media type", 1519));
        else
            MedMethodImportToHomeSlot(text, title, changer, port, cleaning, number);
        return 0;
    }
    // With no message there is nobody to ask, so the import cannot go on without a type.
    if (message == nullptr) {
        set(text, L("Do not know type of media", 1520));
        return 0;
    }
    // A wait has room for a single node, but the callback needs the changer, the port, the title
    // and the cleaning flag. This record bundles them and is passed in the node's place.
    hv::ScopedObject<MedMgrCloseEEInfoO> info;
    if (!ObjCreate(info.out(), MedMgrCloseEEInfoO, MEDMGR_CLOSE_EE_INFO_MAGIC, MEDMGR_CLOSE_EE_INFO_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    // The changer and the port are referenced, because a rescan may remove them from the tree
    // while the screen is open.
    if (ObjIncRefCount(changer) == 1)
        info.p->changer = changer;
    if (ObjIncRefCount(port) == 1)
        info.p->inPort = port;
    // The title is copied, as the record outlives this call and the caller's string need not.
    info.p->title = StrDuplicateIntoPool(title != nullptr ? title : "", MemGetDefaultPoolId());
    info.p->cleaning = cleaning != 0;
    // The wait is registered only for a screen that was really sent; otherwise no answer would
    // ever end it.
    if (MedMethodSendMediaTypeScreen(message, title, changer, "Media Type", 1521, 1522, 1523) == 1)
        wait(message, MedMethodImportMediaTypeCallback, info.p);
    return 0;
}

// The last step for all ways of importing. The cleaning flag changes only the event and the log
// line here; the slot is chosen in the same way for both sorts of media.
int32_t MedMethodImportToHomeSlot(char** text, const char* title, TreeNodeO* changer, TreeNodeO* port,
                                  int32_t cleaning, int32_t type) {
    TreeNodeO* slot = nullptr;
    /* The first slot of the type that is free and empty: a full slot cannot take the medium. */
    if (MedDevTreeFindSlot(&slot, changer, freeSlotOfType, &type, MEDMGR_KIND_SLOT) != 1 || slot == nullptr) {
        set(text, L("Import Failed - Cannot locate a home slot for the media", 1514));
        return 0;
    }
    // Copied into a string because the name is used twice, once for the event and once for the log
    // line.
    const std::string library = MedUtilNodeDisplayName(changer);
    {
        UnderGui gui;
        if (cleaning) {
            AudRaiseEventWithMsg("Import Clean", "Media", library.c_str());
            LogMessage(100313, 32, nullptr, L("User requested import of cleaning media into '%s'", 0),
                       library.c_str());
        } else {
            AudRaiseEventWithMsg("Import", "Media", library.c_str());
            LogMessage(100314, 32, nullptr, L("User requested import media into '%s'", 0), library.c_str());
        }
    }
    TreeNodeO* media = nullptr;
    // Stays -1 when the port shows no medium. Otherwise the home noted in the medium is handed to
    // the batch together with the slot that was found.
    int32_t home = -1;
    if (MedUtilFindMediaNode(&media, port, MEDMGR_MASK_MEDIA) == 1 && MedDevTreeItem(media) != nullptr)
        home = MedDevTreeItem(media)->lHome;
    MedBatchMoveMediaToSlot(port, slot, title, home);
    return 1;
}

// Continues an import once the type was chosen. It takes no lock, so ending the wait needs no
// cleanup, and 1 is returned whenever the wait is over.
int32_t MedMethodImportMediaTypeCallback(MedMgrCallbackArgsT* c) {
    auto* info = static_cast<MedMgrCloseEEInfoO*>(c->record->node);
    // The node field holds the import record and not a tree node, so its type is checked before
    // any member is read.
    if (!ObjCheckType(info, MEDMGR_CLOSE_EE_INFO_MAGIC)) {
        ModuleTrace(__LINE__, 1, TRACE_ALWAYS, "Import media type wait without its record");
        return 1;
    }
    set(c->title, info->title);
    // A cancellation for another changer leaves this wait alone. The comparison uses the stored
    // pointer and comes before the tree check, so a changer that has already been removed can
    // still have its wait ended.
    if (c->message == nullptr)
        return c->changer == nullptr || c->changer == info->changer ? 1 : 0;
    if (!ObjCheckType(c->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        set(c->text, L("Invalid message object", 1517));
        return 1;
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(c->message->body);
    if (pressedTag(answer) != MEDMETHOD_TAG_OK) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Import media type not confirmed (item %ld)",
                    long(answer->id));
        return 1;
    }
    auto* changer = static_cast<TreeNodeO*>(info->changer);
    auto* port = static_cast<TreeNodeO*>(info->inPort);
    // The references keep both nodes in memory but not in the tree. A node removed since the
    // screen was sent must not be used as the start or the library of a move.
    if (!inTree(changer) || !inTree(port)) {
        set(c->text, L("Import Failed - Cannot locate inport", 1524));
        return 1;
    }
    hv::PoolString chosen;
    PlgGetStringByUserTag(chosen.out(), answer, MEDMOVES_TAG_MEDIA_TYPE);
    int32_t number = 0;
    // An empty choice and an unknown name get different texts. The second can occur when the
    // library's list of types was changed while the screen was open.
    if (chosen.p == nullptr || chosen.p[0] == '\0')
        set(c->text, L("No media type selected", 1516));
    else if (!typeNumber(&number, changer, chosen.p))
        set(c->text, L("Unable to find media type", 1515));
    else
        MedMethodImportToHomeSlot(c->text, info->title, changer, port, info->cleaning, number);
    return 1;
}

// Passes no type, so a library with configured media types leads to the question on a screen.
void MedMethodImportMedia(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Import Media", 1526);
    char* text = nullptr;
    TreeNodeO* node = nullptr;
    if (MedUtilCheckPrivilege(message, "IMPORT_MEDIA") != 1)
        set(&text, L("Permission denied", 1528));
    else if ((node = MedMethodActionNode(action)) == nullptr)
        set(&text, L("Node Not Found", 1527));
    else
        MedMethodImportFromInPort(&text, title, message, node, 0, nullptr);
    reply(message, title, text);
    MemFree(&text);
}

void MedMethodImportCleaningMedia(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Import Cleaning Media", 1529);
    char* text = nullptr;
    TreeNodeO* node = nullptr;
    if (MedUtilCheckPrivilege(message, "IMPORT_MEDIA") != 1) {
        set(&text, L("Permission denied", 1531));
    } else {
        // A new cleaning medium may end the reason for which bays were suspended, so they are
        // resumed first. This needs only the privilege: it happens even if the node is then not
        // found or the import is refused.
        MedDevTreeWalkBays(nullptr, MedMethodResumeBayCleaning, nullptr);
        if ((node = MedMethodActionNode(action)) == nullptr)
            set(&text, L("Node Not Found", 1530));
        else
            MedMethodImportFromInPort(&text, title, message, node, 1, nullptr);
    }
    reply(message, title, text);
    MemFree(&text);
}

// The test that MedDevTreeFindPort applies for an export, with the medium as context. The order
// goes from lock to contents to kind, and the media type is compared last.
int32_t MedMethodExportPortIsFree(void* media, TreeNodeO* port) {
    MedMgrItemO* item = MedDevTreeItem(port);
    if (item == nullptr || item->lLock != MEDMGR_BATCH_UNLOCKED)
        return 0;
    // A port for both directions may still hold a medium waiting to come in, so it must be empty.
    // For a plain out port the contents are not tested.
    if (item->lKindBit == MEDMGR_KIND_ENTRY_EXIT_PORT &&
        MedDevTreeMediaNode(nullptr, port, MEDMGR_MASK_MEDIA) == 1)
        return 0;
    if (item->lKindBit != MEDMGR_KIND_ENTRY_EXIT_PORT && item->lKindBit != MEDMGR_KIND_OUT_PORT)
        return 0;
    // Without a medium the type is taken as MEDMGR_MIXED_NONE, so the port is still asked and
    // decides with that value.
    MedMgrItemO* m = MedDevTreeItem(static_cast<TreeNodeO*>(media));
    return MedMgrMixedMediaPortAcceptsType(item, m != nullptr ? m->lMixedType : MEDMGR_MIXED_NONE);
}

int32_t MedMethodFindExportPort(TreeNodeO** out, TreeNodeO* changer, TreeNodeO* media) {
    return MedDevTreeFindPort(out, changer, MedMethodExportPortIsFree, media,
                              MEDMGR_KIND_ENTRY_EXIT_PORT | MEDMGR_KIND_OUT_PORT);
}

// Finds where the medium is, checks that the place, the library and a port are ready, and only
// then starts the batch. Each failed check leaves a text and has changed nothing, so the order can
// be read as a list of conditions.
int32_t MedMethodExportMediaRequest(char** text, TreeNodeO* node, void* notify) {
    TreeNodeO* media = nullptr;
    if (MedUtilFindMediaNode(&media, node, MEDMGR_MASK_MEDIA) != 1 || media == nullptr) {
        set(text, L("No Media to Export", 1586));
        return 0;
    }
    if (MedDevTreeItem(media)->lLock != MEDMGR_BATCH_UNLOCKED) {
        set(text, L("Export Failed - Media Busy", 1585));
        return 0;
    }
    // A medium in a slot or port has a storage node. One that is loaded has none, and the bay
    // around its drive is used as the place it leaves from.
    TreeNodeO* storage = nullptr;
    if (MedDevTreeStorageNode(&storage, media) != 1 || storage == nullptr) {
        if (MedDevTreeParentNode(&storage, media, MEDMGR_KIND_BAY) != 1)
            storage = nullptr;
    }
    if (storage == nullptr) {
        set(text, L("Error locating storage node", 1584));
        return 0;
    }
    if (MedMethodLibraryReadyForMove(text, storage) != 1)
        return 0;
    // Stays null for a medium in storage and is passed on like that. Only a loaded medium needs a
    // drive for its export, and that drive must be online and its bay unlocked.
    TreeNodeO* drive = nullptr;
    if (MedDevTreeItem(storage)->lKindBit == MEDMGR_KIND_BAY) {
        if (MedDevTreeItem(storage)->lLock != MEDMGR_BATCH_UNLOCKED) {
            set(text, L("Export Failed - Drive Busy", 1577));
            return 0;
        }
        if (MedUtilFindOnlineDriveInBay(&drive, storage) != 1 || drive == nullptr) {
            set(text, L("Export Failed - Drive Not Online", 1578));
            return 0;
        }
    }
    // Searched from the medium, and checked again although the ready check has already found a
    // changer above the storage node, because the item is read directly below.
    TreeNodeO* changer = changerOf(media);
    if (changer == nullptr) {
        set(text, L("Export Failed - Unable to locate changer holding media", 1583));
        return 0;
    }
    // Only the types with a port for export go on. MEDMGR_CHANGER_ROBOT shares the refusal of the
    // ACSLS library, as it has no branch of its own.
    switch (MedDevTreeItem(changer)->lChangerType) {
    case MEDMGR_CHANGER_MANUAL:
        set(text, L("Unexpected changer type", 1579));
        return 0;
    case MEDMGR_CHANGER_ROBOT:
    /* An ACSLS library queues no export: saying nothing would read as a success. */
    case MEDMGR_CHANGER_ACSLS:
        set(text, L("Changer cannot export media", 1580));
        return 0;
    case MEDMGR_CHANGER_ROBOT_EE:
    case MEDMGR_CHANGER_ROBOT_IO:
        break;
    default:
        set(text, L("Unknown Changer type", 1582));
        return 0;
    }
    // Chosen last, after the medium, the drive and the library have passed, since the choice
    // depends on the type of this medium.
    TreeNodeO* port = nullptr;
    if (MedMethodFindExportPort(&port, changer, media) != 1 || port == nullptr) {
        set(text, L("No export slot available", 1581));
        return 0;
    }
    {
        UnderGui gui;
        std::string description = MedUtilDescribeMediaItem(MedDevTreeItem(media));
        AudRaiseEventWithMsg("Export", "Media", description.c_str());
        LogMessage(100322, 32, nullptr, L("User requested export media '%s' from '%s'", 0),
                   description.c_str(), MedUtilNodeDisplayName(storage));
    }
    // The place, the medium, the port and the drive go to the batch together; after this the
    // medium must not be moved by other code on the strength of the checks above.
    MedBatchExportMedia(changer, storage, media, port, drive, notify);
    MedUtilDeviceTreeChanged();
    return 1;
}

// The checks on the medium are in MedMethodExportMediaRequest, so that a caller without a message
// can export as well. No notify object is given here.
void MedMethodExportMedia(MsgMessageO* message, MedMgrDoActionO* action) {
    char* text = nullptr;
    TreeNodeO* node = nullptr;
    if (MedUtilCheckPrivilege(message, "EXPORT_MEDIA") != 1)
        set(&text, L("Permission denied", 1576));
    else if ((node = MedMethodActionNode(action)) == nullptr)
        set(&text, L("Node Not Found", 1575));
    else
        MedMethodExportMediaRequest(&text, node, nullptr);
    reply(message, L("Export Media", 1574), text);
    MemFree(&text);
}

// Finds a drive for the medium in a slot and starts the load. No privilege is checked in this
// routine. Refusals use either a text from the ready check or a pair of fixed lines, and the end
// of the routine sends whichever is set.
void MedMethodLoadMedia(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Load Media", 1849);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Load Media (BEGIN)");
    char* text = nullptr;
    const char* line1 = nullptr;
    const char* line2 = nullptr;
    TreeNodeO* slot = MedMethodActionNode(action);
    TreeNodeO* media = nullptr;
    if (slot == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Can't find node in tree");
        line1 = L("Failed to load media", 1858);
        line2 = L("Media not found", 1859);
    } else if (MedMethodLibraryReadyForMove(&text, slot) != 1) {
    } else if (MedDevTreeItem(slot)->lKind != MEDMGR_ITEM_SLOT) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Not a slot");
        line1 = L("Failed to load media", 1856);
        line2 = L("Not a slot", 1857);
    } else if (MedDevTreeMediaNode(&media, slot, MEDMGR_KIND_MEDIA) != 1 || media == nullptr) {
        // The search above asks for MEDMGR_KIND_MEDIA alone, so a cleaning medium is not offered
        // to a drive and its slot is reported as empty. The move searches with MEDMGR_MASK_MEDIA
        // and refuses cleaning media by name.
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No media in slot");
        line1 = L("Failed to load media", 1854);
        line2 = L("Slot empty", 1855);
    } else if (MedDevTreeItem(media)->lLock != MEDMGR_BATCH_UNLOCKED) {
        LogMessage(100341, 32, nullptr, L("User requested load media in '%s' - denied - media busy", 0),
                   MedUtilNodeDisplayName(slot));
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media is locked");
        line1 = L("Failed to load media", 1850);
        line2 = L("The media is busy", 1851);
    } else {
        // The candidates are collected for this one request and limited to the library of the
        // slot, so a drive in another library is not considered. The tree stays alive until the
        // end of this branch, past the batch call that uses the drive found through it.
        TreeNodeO* library = changerOf(slot);
        hv::ScopedObject<TreeO> candidates;
        TreeNodeO* drive = nullptr;
        if (MedCandidateTreeCreate(candidates.out()) == 1 &&
            MedCandidateTreePopulate(candidates.p, library, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, nullptr, nullptr) == 1 &&
            MedCandidateFindDriveForMedia(&drive, candidates.p, media, 0, 0) == 1 && drive != nullptr) {
            // No inner block is used here, so the batch call also runs under the class "GUI", and
            // the former class returns at the end of the branch.
            UnderGui gui;
            LogMessage(100343, 32, nullptr, L("User requested load media in '%s' into a drive", 0),
                       MedUtilNodeDisplayName(slot));
            MedBatchLoadDrive(media, drive);
        } else {
            LogMessage(100342, 32, nullptr,
                       L("User requested load media in '%s' - denied - no drives available", 0),
                       MedUtilNodeDisplayName(slot));
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No drives");
            line1 = L("Failed to load media", 1852);
            line2 = L("No drive available", 1853);
        }
    }
    // The text of the ready check comes first; it and the fixed lines are never set together, as
    // they belong to different branches. With neither set the load was started and the tree view
    // is refreshed.
    if (text != nullptr)
        MedMethodSendMessageScreen(message, title, text, nullptr);
    else if (line1 != nullptr)
        MedMethodSendMessageScreen(message, title, line1, line2);
    else
        PlgUpdateTree(message, 0, nullptr, nullptr);
    MemFree(&text);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Load Media (END)");
}

namespace {

/* emptyOfType - a slot (kind slot only) that is free, empty and of the type */
int32_t emptyOfType(void* context, TreeNodeO* slot) {
    // Unlike freeSlotOfType() this has no value that accepts any slot: the type must equal the one
    // computed for the source slot by the same function. A locked slot is left out even if it is
    // empty.
    MedMgrItemO* item = MedDevTreeItem(slot);
    return item != nullptr && item->lKindBit == MEDMGR_KIND_SLOT && item->lLock == MEDMGR_BATCH_UNLOCKED &&
                   MedDevTreeMediaNode(nullptr, slot, MEDMGR_MASK_MEDIA) != 1 &&
                   MedMgrMixedMediaTypeForItem(slot) == *static_cast<int32_t*>(context)
               ? 1
               : 0;
}

// Context for numbered(): the number typed by the operator and which of the two numberings it
// belongs to.
struct SlotNumber {
    int32_t number;
    bool physical;
};

int32_t numbered(void* context, TreeNodeO* slot) {
    // The same number can mean two slots. For 12, the physical choice takes the slot with element
    // address 12 and the logical choice the slot whose own number is 12. Kind, lock and contents
    // are left to the caller, who can then say why a slot is refused.
    auto* n = static_cast<SlotNumber*>(context);
    MedMgrItemO* item = MedDevTreeItem(slot);
    return item != nullptr && (n->physical ? item->lElementAddress : item->lNumber) == n->number ? 1 : 0;
}

/* moveScreen - the move screen: logical or physical number, the number, OK and Cancel */
bool moveScreen(MsgMessageO* message) {
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return false;
    int32_t rows = -1;
    PlgCreateRowColMgr(screen.p, &rows, 0, 2, 1);
    place(screen.p, rows, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 2, 0);
    place(screen.p, rows, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 98, 0);
    place(screen.p, rows, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 2, 0);
    int32_t logical = -1, physical = -1, number = -1;
    // Logical is created with 1 and physical with 0, so the logical numbering is the starting
    // choice. The callback reads only the physical button and takes anything else as logical.
    if (PlgCreateRadioButton(screen.p, &logical, rows, L("Logical Slot", 1882), 1))
        PlgAddUserTag(screen.p, logical, MEDMOVES_TAG_LOGICAL);
    if (PlgCreateRadioButton(screen.p, &physical, rows, L("Physical Slot", 1883), 0))
        PlgAddUserTag(screen.p, physical, MEDMOVES_TAG_PHYSICAL);
    if (PlgCreateEditBox(screen.p, &number, rows, 0, 8, 1, ""))
        PlgAddUserTag(screen.p, number, MEDMOVES_TAG_SLOT);
    int32_t ok = button(screen.p, "OK", 1884, MEDMETHOD_TAG_OK);
    int32_t cancel = button(screen.p, "Cancel", 1885, MEDMETHOD_TAG_CANCEL);
    place(screen.p, ok, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, rows);
    place(screen.p, ok, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 2, 0);
    place(screen.p, cancel, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, rows);
    place(screen.p, cancel, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 98, 0);
    return MedSendReply(message, PLUGIN_DISPLAY_SCREEN_MSG, screen.p) == 1;
}

} // namespace

// The first half of a move: it checks the source, makes sure that a destination exists at all and
// asks for the number. The second half is MedMgrMethodsMoveMediaCallback, which relies on the lock
// set here.
void MedMethodMoveMedia(MsgMessageO* message, MedMgrDoActionO* action) {
    const char* title = L("Move Media", 1869);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Move Media (BEGIN)");
    char* text = nullptr;
    const char* line1 = nullptr;
    const char* line2 = nullptr;
    TreeNodeO* slot = MedMethodActionNode(action);
    TreeNodeO* media = nullptr;
    TreeNodeO* destination = nullptr;
    // Filled from the source slot in the condition of the search for a destination. The comma
    // there makes sure that the type is set before emptyOfType() reads it through the context.
    int32_t type = MEDMGR_MIXED_NONE;
    if (slot == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Can't find node in tree");
        line1 = L("Failed to move media", 1870);
        line2 = L("Media not found", 1871);
    } else if (MedMethodLibraryReadyForMove(&text, slot) != 1) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Cannot move");
    } else if (MedDevTreeItem(slot)->lKind != MEDMGR_ITEM_SLOT) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Not a slot");
        line1 = L("Failed to move media", 1872);
        line2 = L("Not a slot", 1873);
    } else if (MedDevTreeMediaNode(&media, slot, MEDMGR_MASK_MEDIA) != 1 || media == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "No media in slot");
        line1 = L("Failed to move media", 1874);
        line2 = L("Slot empty", 1875);
    } else if (MedDevTreeItem(media)->lLock != MEDMGR_BATCH_UNLOCKED) {
        LogMessage(100345, 32, nullptr, L("User requested move media in '%s' - denied - media busy", 0),
                   MedUtilNodeDisplayName(slot));
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media is locked");
        line1 = L("Failed to move media", 1876);
        line2 = L("The media is busy", 1877);
    } else if (MedDevTreeItem(media)->lKind == MEDMGR_ITEM_CLEANING_MEDIA) {
        // Cleaning media are found by the wider search above on purpose to be refused here with
        // their own reason instead of being called an empty slot.
        LogMessage(100346, 32, nullptr, L("User requested move media in '%s' - denied - cleaning media", 0),
                   MedUtilNodeDisplayName(slot));
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Cleaning media");
        line1 = L("Failed to move media", 1878);
        line2 = L("Cleaning media cannot be moved", 1879);
    } else if ((type = MedMgrMixedMediaTypeForItem(slot)),
               MedDevTreeFindSlot(&destination, changerOf(slot), emptyOfType, &type, MEDMGR_KIND_SLOT) != 1) {
        // Asking for a number is pointless if no free slot of the type exists, so this is told
        // before a screen is sent. The slot found is only proof that one exists; the operator may
        // choose another.
        LogMessage(100347, 32, nullptr,
                   L("User requested move media in '%s' - denied - no valid destinations available", 0),
                   MedUtilNodeDisplayName(slot));
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media has no valid destination");
        line1 = L("Failed to move media", 1880);
        line2 = L("There are no valid destinations available", 1881);
    } else if (moveScreen(message)) {
        // Locked once the screen is out and before the wait is registered, so the callback finds
        // the lock that it expects. A screen that could not be sent leaves the medium unlocked.
        MedDevTreeItem(media)->lLock = MEDMGR_BATCH_CALLBACK_LOCK;
        MedUtilDeviceTreeChanged();
        wait(message, MedMgrMethodsMoveMediaCallback, media);
    }
    // If neither a text nor a line is set, the move screen was the reply and nothing more is sent
    // after it.
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Do Action Move Media (END)");
    if (text != nullptr)
        MedMethodSendMessageScreen(message, title, text, nullptr);
    else if (line1 != nullptr)
        MedMethodSendMessageScreen(message, title, line1, line2);
    MemFree(&text);
}

// The second half of a move. It ends the wait with 1, or keeps it with 0 when a cancellation
// concerns another changer. Since time has passed, the source, the library and the destination are
// worked out again from the medium.
int32_t MedMgrMethodsMoveMediaCallback(MedMgrCallbackArgsT* c) {
    set(c->title, L("Move Media", 1860));
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "MedMgrMethodsMoveMediaCallback()");
    auto* media = static_cast<TreeNodeO*>(c->record->node);
    // Frees the medium only if it still has the lock of the screen, so a lock set by a batch in
    // the meantime is left in place.
    auto release = [media] {
        MedMgrItemO* item = MedDevTreeItem(media);
        if (item != nullptr && item->lLock == MEDMGR_BATCH_CALLBACK_LOCK) {
            item->lLock = MEDMGR_BATCH_UNLOCKED;
            MedUtilDeviceTreeChanged();
        }
    };
    // The item may still carry the lock although its node has left the tree, so the release is
    // tried before the wait ends.
    if (!inTree(media)) {
        release();
        return 1;
    }
    // No message means that the wait is being cancelled. Only a medium below the named changer is
    // affected; for one elsewhere both the lock and the wait stay.
    if (c->message == nullptr) {
        if (c->changer != nullptr && !MedUtilNodeIsChildOfNode(c->changer, media))
            return 0;
        release();
        return 1;
    }
    MedMgrItemO* item = MedDevTreeItem(media);
    // Another lock value shows that the medium was taken or freed while the screen was open. The
    // answer is then void, and the lock is left as found.
    if (item->lLock != MEDMGR_BATCH_CALLBACK_LOCK) {
        set(c->text, L("Lost lock on media", 1868));
        return 1;
    }
    // Released before the answer is examined, so Cancel, a wrong number and a refused destination
    // all leave the medium free. The batch call at the end also starts with it unlocked.
    release();
    if (!ObjCheckType(c->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        set(c->text, L("Invalid message object", 1867));
        return 1;
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(c->message->body);
    if (pressedTag(answer) != MEDMETHOD_TAG_OK)
        return 1;
    TreeNodeO* source = nullptr;
    MedDevTreeStorageNode(&source, media);
    // Preset to 0, so an answer without this button is read as a logical number.
    int32_t physical = 0;
    PlgGetBooleanByUserTag(&physical, answer, MEDMOVES_TAG_PHYSICAL);
    hv::PoolString typed;
    PlgGetStringByUserTag(typed.out(), answer, MEDMOVES_TAG_SLOT);
    long number = 0;
    // Catches any character behind the number. For "12" only the number is read and sscanf gives
    // 1; for "12x" it gives 2, for "x" 0, and for an empty string a negative value, so all but the
    // first are refused.
    char after = 0;
    if (typed.p == nullptr || sscanf(typed.p, "%ld%c", &number, &after) != 1) {
        set(c->text, L("Invalid slot number", 1866));
        return 1;
    }
    int32_t type = MedMgrMixedMediaTypeForItem(source);
    TreeNodeO* library = changerOf(source);
    // Cleaning slots are included in the search below although they are refused later. Leaving
    // them out would report an existing slot as not found.
    SlotNumber wanted{int32_t(number), physical != 0};
    TreeNodeO* destination = nullptr;
    if (library == nullptr ||
        MedDevTreeFindSlot(&destination, library, numbered, &wanted,
                           MEDMGR_KIND_SLOT | MEDMGR_KIND_CLEANING_SLOT) != 1 ||
        destination == nullptr) {
        set(c->text, L("Unable to find destination slot", 1861));
        return 1;
    }
    MedMgrItemO* d = MedDevTreeItem(destination);
    const char* refused = nullptr;
    // Needed for two purposes: to tell a full slot from a busy one in the next step, and as a
    // reason for refusal at the end.
    bool full = MedDevTreeMediaNode(nullptr, destination, MEDMGR_MASK_MEDIA) == 1;
    /* A slot holding its own medium carries the home reservation: it is full, not busy. */
    bool busy = d->lLock != MEDMGR_BATCH_UNLOCKED && !(d->lLock == MEDMGR_BATCH_SLOT_LOCK && full);
    // The first reason that applies is reported. If the operator types the number of the source
    // slot, and its lock is only the home reservation, the medium still lies in it and the answer
    // is that the destination is full.
    if (d->lKindBit == MEDMGR_KIND_CLEANING_SLOT)
        refused = L("Destination is a cleaning slot", 1862);
    else if (busy)
        refused = L("Destination is busy", 1863);
    else if (MedMgrMixedMediaTypeForItem(destination) != type)
        refused = L("Destination cannot store this mixed media type", 1864);
    else if (full)
        refused = L("Destination is full", 1865);
    if (refused != nullptr) {
        set(c->text, refused);
        return 1;
    }
    {
        UnderGui gui;
        // Both names are copied before the log call, so the line is right even if a later call for
        // a name were to reuse the storage of an earlier one.
        const std::string from = MedUtilNodeDisplayName(source);
        const std::string to = MedUtilNodeDisplayName(destination);
        LogMessage(100344, 32, nullptr, L("User requested move media in '%s' into %s", 0), from.c_str(),
                   to.c_str());
    }
    // The home noted in the medium goes along with the new slot. The returned 1 says that the wait
    // is over, not that the medium has arrived.
    MedBatchMoveMediaToSlot(source, destination, L("Move Media", 1860), item->lHome);
    return 1;
}

} /* extern "C" */
