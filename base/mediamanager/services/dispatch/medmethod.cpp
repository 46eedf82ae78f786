/*
 * medmethod - the GUI's action table, the waits for its screen answers and the message and
 * confirmation screens. See medmethod.h.
 *
 * The pending table holds one reference to each MEDMGR_CALLBACK; a record is found by the
 * channel id of an address (its requester's, or an answer's source). A routine is always
 * called with its record held, so that a routine that drops the table's reference (by
 * adding another wait) cannot free the record under itself.
 */
#include "medmethod.h"

#include <string.h>

#include "core/locale.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medbrowse.h"
#include "medbulk.h"
#include "medbulklabel.h"
#include "meddevcheck.h"
#include "meddevstatus.h"
#include "meddevmap.h"
#include "meddevremove.h"
#include "meddevsvc.h"
#include "medclean.h"
#include "meddiagscreen.h"
#include "medexpiry.h"
#include "medmediatree.h"
#include "medmoves.h"
#include "medportdoor.h"
#include "medprops.h"
#include "medqueueops.h"
#include "medreport.h"
#include "medreuse.h"
#include "medscanmedia.h"
#include "medsilovols.h"
#include "medsend.h"
#include "medstatuspages.h"
#include "medtreeitems.h"
#include "medutil.h"
#include "medvistree.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"

HV_TRACE_MODULE("MEDMETHOD")

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

using Handler = void (*)(MsgMessageO* message, MedMgrDoActionO* action);

/* The restore browse and the media tree's backup handlers take their arguments the other way round. */
template <void (*F)(MedMgrDoActionO*, MsgMessageO*)> void restore(MsgMessageO* message, MedMgrDoActionO* a) {
    F(a, message);
}

// One handler serves actions 1, 7, 10 and 11, and the matching row gives the three switches for
// opening the node: action 7 passes 1, 1, 1 and action 11 passes 1, 1, 0. A number given this
// handler in kActions needs a row here too, or nothing is opened while MedMethodDoAction still
// answers 1.
void visible(MsgMessageO* message, MedMgrDoActionO* action) {
    /* select mode, devices only, select value */
    struct Flags {
        int32_t action, selectMode, devicesOnly, selectValue;
    };
    static const Flags kFlags[] = {{1, 0, 0, 1}, {7, 1, 1, 1}, {10, 0, 1, 1}, {11, 1, 1, 0}};
    for (const Flags& f : kFlags)
        if (f.action == action->action)
            MedMethodVisibleTreeOpenNode(action, message, f.selectMode, f.devicesOnly, f.selectValue);
}

void mediaTree(MsgMessageO* message, MedMgrDoActionO* action) {
    MedMethodOpenMediaTree(action, message);
}

void search(MsgMessageO* message, MedMgrDoActionO*) {
    MedMethodSendMessageScreen(message, L("Search", 2257), L("Index unavailable", 2258), nullptr);
}

/* The numbers the GUI sends. A row without a handler is an action whose handler is not in
 * this build: it answers as an unknown number does. */
struct Row {
    int32_t action;
    Handler handler;
};

// MedMethodDoAction searches from the top, so the first row with the number wins and gaps are
// allowed: 20 and 116 have no row and are answered as unknown. Actions 112 and 113 share a
// function, as do 114 and 115; the action passed along still carries the number.
const Row kActions[] = {
    {1, visible},
    {2, restore<MedMgrRestoreOpenTree>},
    {3, MedMethodDoActionStatus},
    {4, MedMethodReuseMedia},
    {5, MedMethodBlankMedia},
    {6, MedMethodDoActionStatus},
    {7, visible},
    {8, MedMethodReturnMediaToHome},
    {9, MedMethodRemoveDevice},
    {10, visible},
    {11, visible},
    {12, MedMethodOpenDoor},
    {13, MedMethodCloseDoor},
    {14, MedMethodOpenEEPort},
    {15, MedMethodCloseEEPort},
    {16, MedMethodExportMedia},
    {17, MedMethodPropertiesByDevice},
    {18, MedMethodPropertiesByMedia},
    {19, MedMethodImportMedia},
    {21, MedMethodDisplayMediaRequests},
    {30, restore<MedMgrRestoreExpandItem>},
    {31, restore<MedMethodDoActionRemoveInstance>},
    {32, restore<MedMethodDoActionChangeExpiry>},
    {40, MedMethodCheckDevice},
    {41, MedMethodLoadMedia},
    {42, MedMethodMoveMedia},
    {50, mediaTree},
    {51, MedMethodDoActionStatusByMid},
    {52, MedMethodDeleteByMid},
    {53, MedMethodReuseByMid},
    {54, MedMethodScanMedia},
    {55, MedMethodDoActionOpenMediaItem},
    {56, MedMethodDoActionRefreshMediaNode},
    {57, MedMethodDoActionOpenGroup},
    {58, MedMethodDoActionEchoNode},
    {59, restore<MedMethodDoActionRemoveGroup>},
    {60, MedMethodEditDrive},
    {70, MedMethodDoActionRequestStatus},
    {71, MedMethodDoActionDiagnoseRequest},
    {72, MedMethodDoActionHoldRequest},
    {73, MedMethodDoActionUnholdRequest},
    {74, MedMethodDoActionSetPriority},
    {75, MedMethodDoActionDiagnoseJobRequests},
    {80, restore<MedMgrRestoreMediaReport>},
    {81, restore<MedMgrRestoreLoadIndexAction>},
    {82, search},
    {90, MedMethodCleanDrive},
    {91, MedMethodSetCleaningLives},
    {92, MedMethodImportCleaningMedia},
    {93, MedMethodCloseEEPortWithCleaning},
    {94, MedMethodCleaningProperties},
    {100, MedMethodBulkBlank},
    {101, MedMethodBulkLabel},
    {102, MedMethodChangeView},
    {103, MedMethodMapDevice},
    {104, MedMethodUnmapDevice},
    {105, MedMethodAllocateMedia},
    {106, MedMethodDeallocateMedia},
    {107, MedMethodScanMediaByMid},
    {108, MedMethodBlankMediaByMid},
    {109, restore<MedMgrRestoreCompressIndexAction>},
    {110, restore<MedMgrRestoreUncompressIndexAction>},
    {111, MedMethodResetDriveStatisticsAction},
    {112, DoActionBayToggleOffline},
    {113, DoActionBayToggleOffline},
    {114, DoActionDriveToggleOffline},
    {115, DoActionDriveToggleOffline},
    {117, DoActionResetCleaningStats},
};

// A null address counts as channel -1, so that the comparators need no null test of their own.
int32_t channelOf(const MsgAddressO* address) {
    return address != nullptr ? MsgGetChannelId(address) : -1;
}

// Compares rather than subtracts, because the difference of two far apart values, such as
// 2000000000 and -2000000000, does not fit an int32_t.
int32_t order(int32_t a, int32_t b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

// Only the channel counts: two records of one channel are equal here whatever else they hold.
// compareKey must keep the same order, or a search by address would miss records placed by this
// function.
int32_t compareRecords(const void* object, const void* arrayObject) {
    return order(channelOf(static_cast<const MedMgrCallbackO*>(object)->requester),
                 channelOf(static_cast<const MedMgrCallbackO*>(arrayObject)->requester));
}

/* compareKey - the key is a message address, compared by its channel id */
int32_t compareKey(const void* key, const void* arrayObject) {
    return order(channelOf(static_cast<const MsgAddressO*>(key)),
                 channelOf(static_cast<const MedMgrCallbackO*>(arrayObject)->requester));
}

// Null is copied as an empty string. The copy lets title and text be freed with MemFree in the
// same way, whether they were set here or by a waiting routine.
char* dup(const char* text) {
    return StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

/* place - a position of the item, its sides as the caller sets them */
template <typename Sides> void place(PlgScreenO* screen, int32_t id, Sides sides) {
    PositionO* at = nullptr;
    // If no position can be made, the item stays without one and the screen is still built and
    // sent.
    if (PlgCreatePosition(&at, screen, id)) {
        sides(at);
        ObjRelease(&at);
    }
}

} // namespace

extern "C" {

TreeNodeO* MedMethodActionNode(MedMgrDoActionO* action) {
    TreeNodeO* node = nullptr;
    if (action == nullptr || action->path == nullptr ||
        MedUtilFindTreeNodeGivenGuiPath(&node, static_cast<ListO*>(action->path)) != 1)
        return nullptr;
    return node;
}

int32_t MedMethodCreateCallbackTable(ObjMapO** out) {
    return ObjMapCreate(out, MEDMGR_CALLBACK_MAGIC, 16, compareRecords, compareKey, nullptr);
}

// The result says only that a handler ran, not that it succeeded, since handlers return nothing. A
// null message or action gives 0 without any screen.
int32_t MedMethodDoAction(MsgMessageO* message, MedMgrDoActionO* action) {
    if (message == nullptr || action == nullptr)
        return 0;
    for (const Row& r : kActions)
        if (r.action == action->action && r.handler != nullptr) {
            r.handler(message, action);
            return 1;
        }
    // The cast matches %ld, as int32_t need not be a long.
    ModuleTrace(1, 0, TRACE_NORMAL, "Unknown action %ld", long(action->action));
    MedMethodSendMessageScreen(message, L("Media Manager", 2259), L("Unknown Method", 2260), nullptr);
    return 0;
}

// Runs the routine of one wait, both for a screen answer and for a cancellation. It never touches
// the pending table: removing the record after a 1 is left to the caller.
int32_t MedMethodCallCallback(char** title, char** text, void** reply, MedMgrCallbackO* record,
                              MsgMessageO* message, TreeNodeO* changer) {
    // A record of the wrong kind or without a routine counts as finished, so that a caller acting
    // on the result drops it instead of keeping a wait that nothing can end.
    if (!ObjCheckType(record, MEDMGR_CALLBACK_MAGIC) || record->callback == nullptr)
        return 1;
    MedMgrCallbackArgsT args{title, text, reply, record, message, changer};
    hv::ScopedObject<MedMgrCallbackO> held;
    // The scoped holder gives back one reference at the end of the function, so the count is
    // raised here to match. Without the increment the caller's own reference would be used up.
    held.p = record;
    ObjIncRefCount(record);
    // Anything other than 1 from the routine is read as 0, which means that the wait goes on.
    return record->callback(&args) == 1 ? 1 : 0;
}

// The caller keeps its own reference to the record and releases it as usual. A 0 can also come
// from a failed insertion, and by then an older wait on the channel has already been cancelled.
int32_t MedMethodAddCallback(MedMgrCallbackO* record) {
    auto* table = goMedMgrCallbacks;
    if (table == nullptr || !ObjCheckType(record, MEDMGR_CALLBACK_MAGIC) || record->requester == nullptr ||
        !MsgIsAChannel(record->requester))
        return 0;
    /* The channel's older wait ends first, so that no node stays locked for an answer that
     * can no longer come. */
    void* older = nullptr;
    // The search goes by channel, so it finds a wait of this channel whatever node it is about.
    // The reference it gives must be released on both paths below.
    if (ObjMapFind(&older, table, record->requester) == 1 && older == record) {
        ObjRelease(&older); /* a routine that waits again with its own record */
        return 1;
    }
    if (older != nullptr) {
        ModuleTrace(2, 0, TRACE_NORMAL, "Channel already waits for an answer: the older wait is cancelled");
        // With no message, the three output pointers are null too, so a routine must not write
        // through them when it is cancelled. With no changer given, the routine cannot refuse on
        // the changer's account, and its result is ignored: the record goes in any case.
        MedMethodCallCallback(nullptr, nullptr, nullptr, static_cast<MedMgrCallbackO*>(older), nullptr,
                              nullptr);
        // The reference from the search keeps the older record alive until after its removal. The
        // removal must come before the insertion, as both records compare equal.
        ObjMapRemove(table, older);
        ObjRelease(&older);
    }
    return ObjMapInsert(table, record) == 1 ? 1 : 0;
}

// Works in three steps: find the channel's wait, let its routine fill title, text and reply, then
// turn these into messages. The refusals set only a text, and so leave by the same path as a
// routine that has something to say.
int32_t MedMethodHandleScreenCallback(MsgMessageO* message) {
    if (message == nullptr)
        return 0;
    // This title stands unless the routine replaces it. It has to be a pool copy, because a
    // routine frees the old title before it sets its own.
    char* title = dup(L("Unknown Callback", 2261));
    char* text = nullptr;
    void* reply = nullptr;
    // Two separate facts: finished decides whether the record goes and whether the screen is
    // closed, taken only what the caller is told. A routine that waits on leaves finished 0 and
    // taken 1.
    int32_t finished = 0, taken = 0;
    if (!MsgIsFromAChannel(message)) {
        text = dup(L("Must use a message channel", 2263));
    } else {
        void* found = nullptr;
        if (goMedMgrCallbacks == nullptr || ObjMapFind(&found, goMedMgrCallbacks, message->source) != 1 ||
            found == nullptr) {
            text = dup(L("Callback from unknown source", 2262));
        } else {
            auto* record = static_cast<MedMgrCallbackO*>(found);
            taken = 1;
            finished = MedMethodCallCallback(&title, &text, &reply, record, message, nullptr);
            /* The routine may have started another wait on the channel: only its own goes. */
            void* current = nullptr;
            // If the routine added a new record for the same channel, MedMethodAddCallback has
            // already taken the old one out, and the search now finds the new one. Removing
            // without this comparison would end the wait that has just begun.
            if (finished == 1 && ObjMapFind(&current, goMedMgrCallbacks, message->source) == 1 &&
                current == record)
                ObjMapRemove(goMedMgrCallbacks, record);
            ObjRelease(&current);
            ObjRelease(&found);
        }
    }
    // A text is shown even when the routine said 0. The old screen is closed first, with the
    // connection kept, because more messages follow on it.
    if (text != nullptr) {
        MedSendReply(message, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
        // The tree also goes out in its form that keeps the connection, since the message screen
        // is still to come.
        if (reply != nullptr)
            MedSendReply(message, PLUGIN_UPDATE_TREE_KEEP_CONNECTION_MSG, reply);
        MedMethodSendMessageScreen(message, title, text, nullptr);
    } else if (finished == 1) {
        // Here the tree is the last message, so only the close before it keeps the connection.
        // With neither a text nor a finished wait nothing is sent, and a screen that the routine
        // sent itself stays up.
        if (reply != nullptr) {
            MedSendReply(message, PLUGIN_CLOSE_SCREEN_KEEP_CONNECTION_MSG, nullptr);
            MedSendReply(message, PLUGIN_UPDATE_TREE_MSG, reply);
        } else {
            MedSendReply(message, PLUGIN_CLOSE_SCREEN_MSG, nullptr);
        }
    }
    MemFree(&title);
    MemFree(&text);
    ObjRelease(&reply);
    return taken;
}

// Builds the screen from top to bottom, each item placed under the one before. Title and first
// line are required, and without them nothing is sent; the second line may be null.
int32_t MedMethodSendMessageScreen(MsgMessageO* message, const char* title, const char* line1,
                                   const char* line2) {
    if (message == nullptr || title == nullptr || line1 == nullptr)
        return 0;
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return 0;
    int32_t first = -1;
    PlgCreateLabel(screen.p, &first, 0, line1);
    place(screen.p, first, [](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PARENT, 0, 0, 0);
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 10, 0, 0);
    });
    // Remembers the lowest label, so that the button sits 20 below the second line when there is
    // one and otherwise 20 below the first.
    int32_t last = first;
    if (line2 != nullptr) {
        int32_t second = -1;
        PlgCreateLabel(screen.p, &second, 0, line2);
        place(screen.p, second, [first](PositionO* at) {
            PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PARENT, 0, 0, 0);
            PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, first, 0);
        });
        last = second;
    }
    int32_t ok = -1;
    if (PlgCreatePushButton(screen.p, &ok, 0, L(" OK ", 1442))) {
        place(screen.p, ok, [last](PositionO* at) {
            PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PARENT, 0, 0, 0);
            PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, last, 20);
        });
        // The button closes the screen by itself, so this screen needs no record in the pending
        // table.
        PlgAddAction(screen.p, ok, ok, PLG_ACTION_CLOSE);
    }
    PlgSetScreenTitle(screen.p, title);
    return MedSendReply(message, PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG, screen.p);
}

// Sends the question but does not register the wait: the caller adds its record with
// MedMethodAddCallback. Null lines or an empty list give a screen with just the buttons, and a
// null title becomes an empty one.
int32_t MedMethodSendConfirmScreen(MsgAddressO* address, const char* title, ListO* lines) {
    if (address == nullptr)
        return 0;
    hv::ScopedObject<PlgScreenO> screen;
    if (!PlgCreateScreen(screen.out(), PLG_SCREEN_DISPLAY))
        return 0;
    PlgSetScreenTitle(screen.p, title != nullptr ? title : "");
    int32_t labels = -1;
    PlgCreateRowColMgr(screen.p, &labels, 0, 1, 1);
    place(screen.p, labels, [](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_LEFT, PLG_ATTACH_PERCENT, 0, 0, 5);
        PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_PERCENT, 0, 0, 5);
    });
    // Each label has the one-column manager as its parent and therefore needs no position of its
    // own.
    for (ListNodeO* n = lines != nullptr ? lines->first : nullptr; n != nullptr; n = n->next) {
        int32_t id = -1;
        PlgCreateLabel(screen.p, &id, labels, hv::orNull(ObjGetString(n->item)));
    }
    int32_t buttons = -1;
    PlgCreateRowColMgr(screen.p, &buttons, 0, 2, 1);
    int32_t cancel = -1, ok = -1;
    // Both buttons call back instead of closing, so the answer reaches
    // MedMethodHandleScreenCallback, and the user tag tells the routine which one was pressed.
    if (PlgCreatePushButton(screen.p, &cancel, buttons, L("Cancel", 1443))) {
        PlgAddUserTag(screen.p, cancel, MEDMETHOD_TAG_CANCEL);
        PlgAddAction(screen.p, cancel, cancel, PLG_ACTION_CALLBACK);
    }
    if (PlgCreatePushButton(screen.p, &ok, buttons, L("  OK  ", 1444))) {
        PlgAddUserTag(screen.p, ok, MEDMETHOD_TAG_OK);
        PlgAddAction(screen.p, ok, ok, PLG_ACTION_CALLBACK);
    }
    place(screen.p, buttons, [labels](PositionO* at) {
        PlgSetPosition(at, PLG_SIDE_TOP, PLG_ATTACH_ITEM, 0, labels, 5);
        PlgSetPosition(at, PLG_SIDE_RIGHT, PLG_ATTACH_PERCENT, 100, 0, 5);
    });
    // Goes to an address rather than as a reply, so a routine can ask again with just the
    // requester kept in its record.
    return MedSendTo(address, PLUGIN_DISPLAY_SCREEN_MSG, screen.p);
}

// Looks up the tree node of the path first and then the media node belonging to it. The output is
// null on each failure past the first check, so a caller may test either the result or the
// pointer.
int32_t MedMethodGetMediaNodeFromPath(TreeNodeO** out, ListO* path) {
    if (out == nullptr)
        return 0;
    *out = nullptr;
    TreeNodeO* node = nullptr;
    if (path == nullptr || MedUtilFindTreeNodeGivenGuiPath(&node, path) != 1 || node == nullptr)
        return 0;
    TreeNodeO* media = nullptr;
    // The two kinds are joined as bits, so ordinary and cleaning media are both accepted.
    if (MedUtilFindMediaNode(&media, node, MEDMGR_KIND_MEDIA | MEDMGR_KIND_CLEANING_MEDIA) != 1 ||
        media == nullptr)
        return 0;
    *out = media;
    return 1;
}

} /* extern "C" */
