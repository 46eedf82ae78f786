/*
 * medportdoor - opening and closing a library's door and entry/exit port. See medportdoor.h.
 */
#include "medportdoor.h"

#include <string.h>

#include <string>

#include "auditor/audevent.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medclean.h"
#include "meddoor.h"
#include "medmoves.h"
#include "medutil.h"
#include "messages/msgtypes.h"
#include "mixedmedia.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenvalue.h"

// Carries the operator's door and entry/exit port actions from a GUI message to the device tree
// and back to a reply. The message handlers check the privilege and find the node, then call a
// request function that reports through a text: a text becomes a message screen, no text a tree
// update. Open door, close door and open port pass on to the batch engine, while closing the port
// is decided here by the door state. For a mixed-media library that close is split in two: the
// request sends a question and registers a callback record, and the callback later sends the close
// or leaves the port open. The changer's lDoorState ties the two halves to later requests.
HV_TRACE_MODULE("MEDPORTDOOR")

namespace {

const char* L(const char* text, int32_t id) {
    return LocaleGetStaticString(text, id);
}

// Replaces the text that out holds, freeing the old one first, so a later reason overwrites an
// earlier one without a leak. A null out drops the text. A null text is stored as an empty string,
// which the handlers below still take as something to show, because they test the pointer and not
// the length.
void set(char** out, const char* text) {
    if (out == nullptr)
        return;
    if (*out != nullptr)
        MemFree(out);
    *out = StrDuplicateIntoPool(text != nullptr ? text : "", MemGetDefaultPoolId());
}

/* changerAt - the node when its item is a changer */
MedMgrItemO* changerAt(TreeNodeO* node) {
    MedMgrItemO* item = MedDevTreeItem(node);
    return item != nullptr && item->lKind == MEDMGR_ITEM_CHANGER ? item : nullptr;
}

/* record - the event of class "Device" and the log line of a door or port request */
void record(MedMgrItemO* changer, const char* event, int32_t logId, const char* format) {
    // The log class is changed for this one event and line and put back at the end, so the caller
    // goes on logging under its own class.
    const char* previous = LogSetClass("GUI");
    const std::string name = MedUtilGetItemName(changer);
    AudRaiseEventWithMsg(event, "Device", name.c_str());
    LogMessage(logId, 32, nullptr, L(format, 0), name.c_str());
    LogSetClass(previous);
}

// Finds the button by comparing the answer's item id with the ids of the items tagged OK and
// Cancel. Any other item gives 0, which the caller treats like Cancel because it goes on for OK
// alone.
int32_t pressedTag(PluginScreenCallbackO* answer) {
    for (int32_t tag : {int32_t(MEDMETHOD_TAG_OK), int32_t(MEDMETHOD_TAG_CANCEL)})
        if (PlgGetScreenItemIdFromUserTag(answer, tag) == answer->id)
            return tag;
    return 0;
}

/* askedNow - an opening noted in the door state goes to the changer manager from the changer
 * scan: the scan is asked for at once, so that the door does not wait for the next routine one */
int32_t askedNow(int32_t accepted, const char* reason) {
    // A refused opening (anything but 1) asks for no scan, and the result goes back unchanged
    // either way.
    if (accepted == 1)
        MedMgrRequestStateChange(reason);
    return accepted;
}

using Worker = int32_t (*)(char** text, TreeNodeO* node);

/* handle - the privilege, the node and the worker of one door action, and the reply */
void handle(MsgMessageO* message, MedMgrDoActionO* action, const char* privilege, const char* title,
            int32_t titleId, int32_t deniedId, int32_t notFoundId, Worker worker) {
    char* text = nullptr;
    TreeNodeO* node = nullptr;
    // The privilege comes first, so a denied request does not reach the tree lookup. The worker's
    // return value is not used: what the operator sees depends on text alone.
    if (MedUtilCheckPrivilege(message, privilege) != 1)
        set(&text, L("Permission denied", deniedId));
    else if (MedUtilFindTreeNodeGivenGuiPath(&node, static_cast<ListO*>(action->path)) != 1 ||
             node == nullptr)
        set(&text, L("Changer Not Found", notFoundId));
    else
        worker(&text, node);
    if (text != nullptr)
        MedMethodSendMessageScreen(message, L(title, titleId), text, nullptr);
    else
        PlgUpdateTree(message, 0, nullptr, nullptr);
    MemFree(&text);
}

// Kept apart from handle because closing the port also needs the message, to ask a question on its
// channel, and a third outcome. With a text the operator gets a message screen; with screenSent
// set nothing more is sent, since the question is already on its way; otherwise the tree is
// updated. Door state 12, for example, gives neither text nor screen and so ends in the tree
// update.
void closePort(MsgMessageO* message, MedMgrDoActionO* action, int32_t cleaning) {
    const char* title =
        cleaning ? L("Close Entry/Exit Port with Cleaning Media", 1571) : L("Close Entry/Exit Port", 1548);
    char* text = nullptr;
    TreeNodeO* node = nullptr;
    int32_t screenSent = 0;
    if (MedUtilCheckPrivilege(message, "EEPORT_OPENCLOSE") != 1)
        set(&text, L("Permission denied", cleaning ? 1573 : 1550));
    else if (MedUtilFindTreeNodeGivenGuiPath(&node, static_cast<ListO*>(action->path)) != 1 ||
             node == nullptr)
        set(&text, L("Changer Not Found", cleaning ? 1572 : 1549));
    else
        MedMethodCloseEEPortRequest(&text, message, node, cleaning, nullptr, &screenSent);
    if (text != nullptr)
        MedMethodSendMessageScreen(message, title, text, nullptr);
    else if (!screenSent)
        PlgUpdateTree(message, 0, nullptr, nullptr);
    MemFree(&text);
}

} // namespace

extern "C" {

// The event and log line are written after the changer check but before the batch engine decides,
// so a request the engine refuses is still on record.
int32_t MedMethodOpenDoorRequest(char** text, TreeNodeO* node) {
    MedMgrItemO* changer = changerAt(node);
    if (changer == nullptr || changer->lChangerType == MEDMGR_CHANGER_MANUAL) {
        set(text, L("Changer Not Found", 1535));
        return 0;
    }
    record(changer, "Open door", 100315, "%s: User requested open door");
    return askedNow(MedBatchOpenDoor(text, node), "Open Door request");
}

int32_t MedMethodCloseDoorRequest(char** text, TreeNodeO* node) {
    MedMgrItemO* changer = changerAt(node);
    if (changer == nullptr || changer->lChangerType == MEDMGR_CHANGER_MANUAL) {
        set(text, L("Changer Not Found", 1543));
        return 0;
    }
    record(changer, "Close door", 100316, "%s: User requested close door");
    return MedBatchCloseDoor(text, changer);
}

// Tests just that the node is a changer; unlike the two door requests it does not look at the
// changer type.
int32_t MedMethodOpenEEPortRequest(char** text, TreeNodeO* node) {
    MedMgrItemO* changer = changerAt(node);
    if (changer == nullptr) {
        set(text, L("Changer Not Found", 1547));
        return 0;
    }
    record(changer, "Open EEPort", 100317, "%s: User requested open Entry/Exit Port");
    return askedNow(MedBatchOpenEEPort(text, changer), "Opening EE Port");
}

void MedMethodOpenDoor(MsgMessageO* message, MedMgrDoActionO* action) {
    handle(message, action, "DOOR_OPENCLOSE", "Open Door", 1532, 1534, 1533, MedMethodOpenDoorRequest);
}

void MedMethodCloseDoor(MsgMessageO* message, MedMgrDoActionO* action) {
    handle(message, action, "DOOR_OPENCLOSE", "Door Closed", 1540, 1542, 1541, MedMethodCloseDoorRequest);
}

void MedMethodOpenEEPort(MsgMessageO* message, MedMgrDoActionO* action) {
    handle(message, action, "EEPORT_OPENCLOSE", "Open Entry/Exit Port", 1544, 1546, 1545,
           MedMethodOpenEEPortRequest);
}

void MedMethodCloseEEPort(MsgMessageO* message, MedMgrDoActionO* action) {
    closePort(message, action, 0);
}

void MedMethodCloseEEPortWithCleaning(MsgMessageO* message, MedMgrDoActionO* action) {
    closePort(message, action, 1);
}

// Sends the close and, once it is accepted, moves the door state on and notes the media type. The
// event is raised before the send, so a failed close leaves one too. Returns 1 when sent; on 0 the
// text holds the reason and the door state is untouched.
int32_t MedMethodSendCloseEEPort(char** text, MedMgrItemO* changer, int32_t cleaning, int32_t type) {
    if (cleaning)
        record(changer, "Close EEPort Clean", 100318,
               "%s: User requested close Entry/Exit Port with Cleaning Media");
    else
        record(changer, "Close EEPort", 100319, "%s: User requested close Entry/Exit Port");
    // A changer without an address fails here in the same way as a send that does not return 1.
    if (changer->oAddress == nullptr || MsgSendObject(static_cast<MsgAddressO*>(changer->oAddress),
                                                      DEVMGR_PREVENT_ENTRY_EXIT_MSG, nullptr) != 1) {
        set(text, L("Closing Entry/Exit Port failed, device unavailable", 1570));
        LogMessage(100321, 96, nullptr,
                   L("Changer %s: Closing Entry/Exit Port failed, device unavailable", 0),
                   MedUtilGetItemName(changer));
        return 0;
    }
    // Set after the send has succeeded: from here on a second close request is refused as already
    // being closed, which would block a retry if the send had failed.
    changer->lDoorState = cleaning ? 11 : 10;
    MedUtilDeviceTreeChanged();
    MedMgrMixedMediaSetPortMediaType(changer, type, cleaning);
    if (!cleaning)
        LogMessage(100320, 32, nullptr, L("Changer '%s': Closing Entry/Exit Port", 0),
                   MedUtilGetItemName(changer));
    return 1;
}

// Works through the checks from door state to media type and sends the close as soon as the type
// is known. The return value is 0 on every path, even after a successful send, so callers must
// read text and screenSent instead.
int32_t MedMethodCloseEEPortRequest(char** text, MsgMessageO* message, TreeNodeO* node, int32_t cleaning,
                                    const char* type, int32_t* screenSent) {
    if (screenSent != nullptr)
        *screenSent = 0;
    MedMgrItemO* changer = changerAt(node);
    if (changer == nullptr) {
        set(text, L("Changer Not Found", 1569));
        return 0;
    }
    switch (changer->lDoorState) {
    case 0:
        set(text, L("Changer door in unknown state", 1555));
        return 0;
    case 1:
        set(text, L("Entry/Exit Port already closed", 1559));
        return 0;
    case 2:
    case 3:
        set(text, L("Door is being opened", 1556));
        return 0;
    case 4:
        set(text, L("Door is open", 1557));
        return 0;
    case 5:
        set(text, L("Door is being closed", 1560));
        return 0;
    case 6:
    case 7:
        set(text, L("Entry/Exit Port is being opened", 1558));
        return 0;
    // States 8 and 9 are the ones that let the close go on.
    case 8:
    case 9:
        break;
    case 10:
    case 11:
        set(text, L("Entry/Exit Port is already being closed", 1561));
        return 0;
    // Any other state, such as 12, ends the request without a text.
    default:
        return 0;
    }
    if (cleaning && !MedUtilAutomaticCleaningSupported(node)) {
        set(text, L("Library does not support automatic cleaning", 1562));
        return 0;
    }
    if (!MedMgrMixedMediaIsConfigured(node)) {
        MedMethodSendCloseEEPort(text, changer, cleaning, MEDMGR_MIXED_DISABLED);
        return 0;
    }
    // A type named by the caller replaces the question, so this path needs no message.
    if (type != nullptr) {
        int32_t number = 0;
        if (MedMgrMixedMediaFindMediaTypeByName(&number, changer, type) != 1)
            set(text, L("Unknown media type", 1563));
        else
            MedMethodSendCloseEEPort(text, changer, cleaning, number);
        return 0;
    }
    if (message == nullptr) {
        set(text, L("Do not know type of media in entry/exit port", 1564));
        return 0;
    }
    // Carries the node and the cleaning flag across the wait for the answer. The scoped holder
    // releases it on the early returns below.
    hv::ScopedObject<MedMgrCloseEEInfoO> info;
    if (!ObjCreate(info.out(), MedMgrCloseEEInfoO, MEDMGR_CLOSE_EE_INFO_MAGIC, MEDMGR_CLOSE_EE_INFO_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    // The node is stored only with a reference of its own, since the request returns long before
    // the operator answers.
    if (ObjIncRefCount(node) == 1)
        info.p->changer = node;
    info.p->cleaning = cleaning != 0;
    // The question goes out before the wait is registered, so a screen that cannot be sent leaves
    // no callback record behind.
    if (MedMethodSendMediaTypeScreen(message, L("Close Entry/Exit Port", 1565), node, "Media Type", 1566,
                                     1567, 1568) != 1)
        return 0;
    // This local hides the function record for the rest of the block.
    hv::ScopedObject<MedMgrCallbackO> record;
    if (ObjCreate(record.out(), MedMgrCallbackO, MEDMGR_CALLBACK_MAGIC, MEDMGR_CALLBACK_FORMAT,
                  MemGetDefaultPoolId())) {
        record.p->callback = MedMethodCloseEEPortMediaTypeCallback;
        if (message->source != nullptr && ObjIncRefCount(message->source) == 1)
            record.p->requester = message->source;
        if (ObjIncRefCount(message) == 1)
            record.p->extra = message;
        // Ownership of info passes to the record here, so the scoped holder no longer releases it.
        record.p->node = info.take();
        MedMethodAddCallback(record.p);
    }
    if (screenSent != nullptr)
        *screenSent = 1;
    return 0;
}

// Ends the wait that MedMethodCloseEEPortRequest began. Returning 1 means the wait is over, also
// after an error; 0 means the call concerned another changer and the wait goes on.
int32_t MedMethodCloseEEPortMediaTypeCallback(MedMgrCallbackArgsT* c) {
    set(c->title, L("Close Entry/Exit Port", 1551));
    auto* info = static_cast<MedMgrCloseEEInfoO*>(c->record->node);
    if (!ObjCheckType(info, MEDMGR_CLOSE_EE_INFO_MAGIC))
        return 1;
    auto* node = static_cast<TreeNodeO*>(info->changer);
    // A node that has lost its tree counts as gone; changer is then null and the door state is not
    // written.
    MedMgrItemO* changer = node != nullptr && node->tree != nullptr ? changerAt(node) : nullptr;
    /* The port stays open: the wait ends without a close request. */
    auto leaveOpen = [changer] {
        if (changer != nullptr) {
            changer->lDoorState = 8;
            MedUtilDeviceTreeChanged();
        }
        return 1;
    };
    // No message means there is no answer to read. If a changer is named and it is not this one,
    // the wait stays; otherwise it ends with the port open.
    if (c->message == nullptr) {
        if (c->changer != nullptr && c->changer != node)
            return 0;
        return leaveOpen();
    }
    if (!ObjCheckType(c->message->body, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        set(c->text, L("Invalid message object", 1554));
        return leaveOpen();
    }
    auto* answer = static_cast<PluginScreenCallbackO*>(c->message->body);
    // Cancel, an unknown button and a vanished library end alike, without a text.
    if (pressedTag(answer) != MEDMETHOD_TAG_OK || changer == nullptr)
        return leaveOpen();
    hv::PoolString chosen;
    PlgGetStringByUserTag(chosen.out(), answer, MEDMOVES_TAG_MEDIA_TYPE);
    int32_t number = 0;
    if (chosen.p == nullptr || chosen.p[0] == '\0') {
        set(c->text, L("No media type selected", 1553));
        return leaveOpen();
    }
    if (MedMgrMixedMediaFindMediaTypeByName(&number, changer, chosen.p) != 1) {
        set(c->text, L("Unable to find media type", 1552));
        return leaveOpen();
    }
    // The send's own result is not passed on: if it fails, its reason reaches the operator through
    // c->text and the wait still ends.
    MedMethodSendCloseEEPort(c->text, changer, info->cleaning, number);
    return 1;
}

} /* extern "C" */
