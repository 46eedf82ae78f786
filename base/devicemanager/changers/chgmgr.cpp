/*
 * chgmgr - the changer manager daemon: display texts, replies, the status report, the
 * request header, the move, import, export and VLS requests, the task, the dispatcher, the
 * status check and the main loop.
 */
#include "chgmgr.h"
#include "chgscsi.h"
#include "core/msgconnect.h"
#include "core/sys.h"
#include "core/tree.h"
#include "plugin/plgpath.h"

#include <stdio.h>
#include <string.h>

#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/tracefile.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "scsi/scsicmd.h"
#include "scsi/scsilut.h"

// Serves one media library for the process that assigned it, turning messages into calls on a
// table of driver functions and reporting the library's condition. ChgMgrMain loops over receive,
// dispatch and status check; a device task fills gtChgMgr with manager, device and ops table, and
// library requests are dropped until a manager is known. Move replies are stamped with
// gtChgMgr.requestId, so requestHeader has to run before they are sent. An online report creates a
// new inventory id, and serveMove refuses requests that carry a different one. A successful VLS
// prepare starts a wait in which library requests are held and later requeued in order. Setting
// gtChgMgr.exit ends the loop.
HV_TRACE_MODULE("CHGMGR")

ChgMgrContextT gtChgMgr = {};

namespace {

// Creates an object in the default pool and gives null on failure, so callers test one pointer
// instead of a status. The caller owns the reference and drops it with ObjRelease.
template <typename T> T* newObject(uint32_t magic, const char* format) {
    T* made = nullptr;
    return ObjCreate(&made, T, magic, format, MemGetDefaultPoolId()) == 1 ? made : nullptr;
}

// Null and empty text bypass the lookup and come back unchanged. Null has to survive because
// ChgMgrSendStatusText uses it to clear the display.
const char* localized(const char* text) {
    return text != nullptr && text[0] != '\0' ? LocaleGetStaticString(text, 0) : text;
}

/* requestHeader - the request's header, or null after answering an invalid body */
DevMgrRequestHeaderO* requestHeader(MsgMessageO* message) {
    if (message->body == nullptr || !ObjCheckType(message->body, DEVMGR_REQUEST_HEADER_MAGIC)) {
        ChgMgrSendManagerMsg(DEVMGR_INVALID_MESSAGE_BODY_MSG, CHG_FAILED, "Invalid Message Body", message, 1);
        return nullptr;
    }
    auto* header = static_cast<DevMgrRequestHeaderO*>(message->body);
    // ChgMgrSendManagerMsg takes its batch id from this global, so the id is stored before any
    // work that may reply. Calling requestHeader therefore has a side effect: the request just
    // read becomes the current one.
    gtChgMgr.requestId = header->batchId;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Set new Request ID to %ld", long(header->batchId));
    return header;
}

using MoveOp = int32_t (*)(DevMgrDevFdO*, DevMgrMoveMediaO*, DevMgrMoveMediaResultO*, char**);

// Describes one move-like request as data, so that serveMove needs no branch per message type. The
// member pointer op selects a slot in the ops table, which stays unresolved until a device is
// attached; replyType is the message type of the answer.
struct MoveKind {
    const char* failure;
    const char* progress;
    MoveOp ChgOps::*op;
    int32_t replyType;
};

// Move, import and export share the same driver call and reply type and differ only in their
// texts. Align is the one with its own operation and reply type, and serveMove recognises it by
// that operation.
const MoveKind kMove = {"Move media failed", "Moving media", &ChgOps::MoveMedia,
                        DEVMGR_MOVE_MEDIA_RETURN_MSG};
const MoveKind kImport = {"Import media failed", "Importing media", &ChgOps::MoveMedia,
                          DEVMGR_MOVE_MEDIA_RETURN_MSG};
const MoveKind kExport = {"Export media failed", "Exporting media", &ChgOps::MoveMedia,
                          DEVMGR_MOVE_MEDIA_RETURN_MSG};
const MoveKind kAlign = {"Align Elements failed", "Preparing VLS", &ChgOps::AlignElements,
                         DEVMGR_VLS_PREPARE_RETURN_MSG};

/* serveMove - one move-like request to completion; returns the status */
int32_t serveMove(MsgMessageO* message, const MoveKind& kind) {
    DevMgrRequestHeaderO* header = requestHeader(message);
    if (header == nullptr)
        return CHG_FAILED;
    // The header was valid, so the failure can be answered under this request's own batch id, with
    // no result object attached.
    if (header->body == nullptr || !ObjCheckType(header->body, DEVMGR_MOVE_MEDIA_MAGIC)) {
        ChgMgrSendManagerMsg(kind.replyType, CHG_FAILED, kind.failure, nullptr, 1);
        return CHG_FAILED;
    }
    auto* request = static_cast<DevMgrMoveMediaO*>(header->body);
    auto* result =
        newObject<DevMgrMoveMediaResultO>(DEVMGR_MOVE_MEDIA_RESULT_MAGIC, DEVMGR_MOVE_MEDIA_RESULT_FORMAT);
    // The text is a pool copy rather than the constant because the driver call receives its
    // address and may replace it, and because MemFree below has to work whichever path set it.
    char* text = StrDuplicateIntoPool(kind.failure, MemGetDefaultPoolId());
    int32_t status = CHG_FAILED;
    // The inventory id changes each time the library is reported online. A request built on
    // inventory A that arrives after a report has created B is refused here, since its element
    // positions may no longer match what the library holds.
    if (UniqueCompare(&request->inventory, &gtChgMgr.inventory) != 0) {
        MemFree(&text);
        text = StrDuplicateIntoPool("Changer has been reset", MemGetDefaultPoolId());
    } else {
        ChgMgrSendStatusText(kind.progress);
        // An ops table may lack an operation; the null test below then leaves the status failed
        // instead of calling through a null pointer.
        MoveOp op = gtChgMgr.haveOps ? gtChgMgr.ops.*kind.op : nullptr;
        if (gtChgMgr.device != nullptr && op != nullptr && result != nullptr)
            status = op(gtChgMgr.device, request, result, &text);
        ChgMgrSendStatusText(nullptr);
    }
    // A successful align is only the first half of a VLS move. The batch id is kept apart from
    // requestId, which later messages overwrite, so the matching prepared message can be
    // recognised: a prepare for batch 7 waits until a message for batch 7 arrives.
    if (status == CHG_SUCCESS && kind.op == &ChgOps::AlignElements) {
        gtChgMgr.vlsWait = 1;
        gtChgMgr.vlsRequestId = gtChgMgr.requestId;
    }
    // The trace dump is attached only when the status is not success.
    ChgMgrSendManagerMsg(kind.replyType, status, text, result, status != CHG_SUCCESS);
    MemFree(&text);
    // Drops only this function's reference; the reply took its own in ChgMgrSendManagerMsg.
    ObjRelease(&result);
    return status;
}

/* vlsPrepared - a prepared or unload-failed message during a VLS wait */
void vlsPrepared(MsgMessageO* message) {
    DevMgrRequestHeaderO* header = requestHeader(message);
    if (header == nullptr)
        return;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "DevChgVLSPrepared: Waiting %s for %ld got %ld",
                gtChgMgr.vlsWait ? "TRUE" : "FALSE", long(gtChgMgr.vlsRequestId), long(header->batchId));
    // A message for another batch leaves the wait running. While batch 7 is awaited, a prepared
    // message for batch 8 is ignored and the held requests stay held.
    if (!gtChgMgr.vlsWait || header->batchId != gtChgMgr.vlsRequestId)
        return;
    // The wait ends for both message types, which lets the dispatcher's releaseHeld run
    // afterwards. Only a prepared message goes on to the real move, and its body must therefore
    // carry a complete move request; an unload failure just frees the queue.
    gtChgMgr.vlsWait = 0;
    if (message->type == DEVMGR_VLS_PREPARED_MSG)
        serveMove(message, kMove);
}

/* replyStatus - a door or port answer, sent as a reply to the request */
template <typename T> void replyStatus(MsgMessageO* message, int32_t type, T* answer) {
    if (answer == nullptr)
        return;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Reply %ld success=%s text='%s'", long(type),
                answer->bSuccess ? "TRUE" : "FALSE", answer->pszText != nullptr ? answer->pszText : "(null)");
    MsgSendReply(message, type, answer);
}

// The device stays attached while the door is open; only the driver's Close is called. Setting
// doorOpen makes ChgMgrCheckStatus return early, so periodic checks neither touch the library nor
// overwrite the "Door open" text until closeDoor runs.
void openDoor(MsgMessageO* message) {
    ChgMgrSendStatusText("Opening door");
    if (gtChgMgr.device != nullptr && gtChgMgr.haveOps && gtChgMgr.ops.Close != nullptr)
        gtChgMgr.ops.Close(gtChgMgr.device); /* the operator has the library while the door is open */
    ChgMgrSendStatusText("Door open");
    gtChgMgr.doorOpen = 1;
    auto* answer = newObject<DevMgrStatusO>(DEVMGR_STATUS_MAGIC, DEVMGR_STATUS_FORMAT);
    if (answer != nullptr)
        answer->bSuccess = 1;
    replyStatus(message, DEVMGR_OPEN_DOOR_RETURN_MSG, answer);
    ObjRelease(&answer);
}

void closeDoor(MsgMessageO* message) {
    // Asks the main loop for a check right after this message instead of at the next timer expiry.
    // It works only together with clearing doorOpen, because a check with the door open does
    // nothing.
    gtChgMgr.checkNow = 1;
    gtChgMgr.doorOpen = 0;
    ChgMgrSendStatusText(nullptr);
    auto* answer = newObject<DevMgrStatusO>(DEVMGR_STATUS_MAGIC, DEVMGR_STATUS_FORMAT);
    if (answer != nullptr)
        answer->bSuccess = 1;
    replyStatus(message, DEVMGR_CLOSE_DOOR_RETURN_MSG, answer);
    ObjRelease(&answer);
}

void allowEntryExit(MsgMessageO* message) {
    auto* answer = newObject<DevMgrStatusO>(DEVMGR_STATUS_MAGIC, DEVMGR_STATUS_FORMAT);
    ChgMgrSendStatusText("Opening entry/exit port");
    // The tests run left to right, so the driver is reached only with a device, a filled ops table
    // and a non-null entry. Whatever stops the chain, the requester sees the same failure text.
    bool done = gtChgMgr.device != nullptr && gtChgMgr.haveOps && gtChgMgr.ops.AllowEntryExit != nullptr &&
                gtChgMgr.ops.AllowEntryExit(gtChgMgr.device) == CHG_SUCCESS;
    if (answer != nullptr) {
        answer->bSuccess = done;
        if (!done)
            answer->pszText =
                StrDuplicateIntoPool(localized("Failed to open Entry/Exit port"), MemGetDefaultPoolId());
    }
    ChgMgrSendStatusText(nullptr);
    replyStatus(message, DEVMGR_ALLOW_ENTRY_EXIT_RETURN_MSG, answer);
    ObjRelease(&answer);
}

void preventEntryExit(MsgMessageO* message) {
    auto* answer = newObject<DevMgrPreventEntryExitReturnO>(DEVMGR_PREVENT_ENTRY_EXIT_RETURN_MAGIC,
                                                            DEVMGR_PREVENT_ENTRY_EXIT_RETURN_FORMAT);
    // The list is created before the driver call because the driver is handed it to fill with port
    // element records, which then travel back inside the answer.
    if (answer != nullptr)
        ListCreateFromPool(&answer->oPorts, CHG_ELEMENT_STATUS_RESULT_MAGIC, MemGetDefaultPoolId());
    ChgMgrSendStatusText("Closing entry/exit port");
    // Without an answer or a port list the driver is not called at all, so the port is not closed
    // when its contents could not be reported.
    bool done = answer != nullptr && answer->oPorts != nullptr && gtChgMgr.device != nullptr &&
                gtChgMgr.haveOps && gtChgMgr.ops.PreventEntryExit != nullptr &&
                gtChgMgr.ops.PreventEntryExit(gtChgMgr.device, answer->oPorts) == CHG_SUCCESS;
    if (answer != nullptr) {
        answer->bSuccess = done;
        if (!done)
            answer->pszText =
                StrDuplicateIntoPool(localized("Failed to close Entry/Exit port"), MemGetDefaultPoolId());
    }
    ChgMgrSendStatusText(nullptr);
    replyStatus(message, DEVMGR_PREVENT_ENTRY_EXIT_RETURN_MSG, answer);
    ObjRelease(&answer);
}

// With no manager yet known this is false for every sender, so library requests that arrive before
// the device task are dropped. The sender gets no reply.
bool fromManager(const MsgMessageO* message) {
    if (gtChgMgr.manager != nullptr && MsgIsFrom(message, gtChgMgr.manager) == 1)
        return true;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                "Drop message type %ld from a process that is not the media manager", long(message->type));
    return false;
}

/* autoScanOf - the DEVMGR_AUTO_SCAN flag among a search's extensions, FALSE without one */
int32_t autoScanOf(const DevMgrDeviceSearchO* search) {
    // A missing list counts as empty, and the first extension of the right kind decides; later
    // ones are not looked at.
    for (ListNodeO* n = search->oExtensions != nullptr ? search->oExtensions->first : nullptr; n != nullptr;
         n = n->next)
        if (ObjCheckType(n->item, DEVMGR_AUTO_SCAN_MAGIC))
            return static_cast<DevMgrAutoScanO*>(n->item)->bAutoScan;
    return 0;
}

/* deviceSearch - a type-45 task: every changer type of the program scans, the search goes
 * back with its tree over a command channel, and the process ends */
void deviceSearch(PmgrTaskExtO* task) {
    // Set before any check, so each return below, including the failures, still ends the process
    // after this one task.
    gtChgMgr.exit = 1;
    MsgAddressO* requester = task->requester;
    if (requester == nullptr || task->taskData == nullptr ||
        !ObjCheckType(task->taskData, DEVMGR_DEVICE_SEARCH_MAGIC)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device search without a search object");
        return;
    }
    auto* search = static_cast<DevMgrDeviceSearchO*>(task->taskData);
    MsgAddressO* channel = nullptr;
    if (MsgChannelOpenInternal(&channel, requester, nullptr, nullptr, 1, 1, 1) != 1 || channel == nullptr) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to create command channel to send result");
        // The search goes straight to the requester without having been scanned, so that it is not
        // left waiting for an answer.
        MsgSendObject(requester, DEVMGR_GET_LIST_RETURN_MSG, search);
        return;
    }
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    ObjRelease(&search->oResult);
    // The search now owns the tree, and sending the search sends the tree with it. For search
    // types other than 1 and 3 the tree is returned empty.
    search->oResult = tree;
    if (tree != nullptr && (search->lSearchType == 1 || search->lSearchType == 3)) {
        GuiTreeDataO* data = nullptr;
        if (ObjCreate(&data, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT,
                      MemGetDefaultPoolId()) == 1) {
            data->view.value = 1005402;
            data->view.text = StrDuplicateIntoPool(ChgMgrRootName(), MemGetDefaultPoolId());
            data->server = StrDuplicateIntoPool(SysLocalMachineName(), MemGetDefaultPoolId());
            TreeNodeO* root = TreePushRootItem(reinterpret_cast<void**>(&data), tree);
            ObjRelease(&data);
            if (root != nullptr) {
                TreeNodeOpen(root);
                ChgSearchContextT context{root, channel, autoScanOf(search)};
                // The list ends with a null pointer. All driver types are asked, rather than
                // gtChgMgr.ops, because a search has no attached device to choose one by. Each
                // scan gets the same root, and the tree is sent only after the last has returned.
                for (const ChgOps* const* ops = ChgMgrGetOpsList(); *ops != nullptr; ++ops)
                    if ((*ops)->ScanDevices != nullptr)
                        (*ops)->ScanDevices(&context);
            }
        }
    }
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Send stuff to core Core plugin on behalf of GUI");
    MsgSendObject(channel, DEVMGR_GET_LIST_RETURN_MSG, search);
    MsgChannelClose(&channel);
}

// Accepts a task only from the process manager, then branches on the interface type: 45 runs a
// search and ends, 25 attaches a library and stays, anything else ends the process.
void handleTask(MsgMessageO* message) {
    if (message->body == nullptr || !ObjCheckType(message->body, PMGR_TASK_EXT_MAGIC))
        return;
    if (MsgIsFrom(message, MsgProcMgrAddress()) != 1) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Drop a task that did not come from the process manager");
        return;
    }
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    LogSetAddress(task->requester != nullptr ? task->requester : message->source);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Interface type %ld", long(task->interfaceType));
    if (task->interfaceType == 45) {
        deviceSearch(task);
        return;
    }
    if (task->interfaceType != 25) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Unsupported interface %d", int(task->interfaceType));
        gtChgMgr.exit = 1;
        return;
    }
    // The task id serves as the request id, so the "have task" answer below is stamped with it.
    gtChgMgr.requestId = task->taskId;
    ScsiCleanupOnDevOSFailed(1);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process DEVICE_INTERFACE messge");
    // The old manager is released before the new one is stored. This holds even if both are the
    // same object, because the task still keeps its own reference. The device below follows the
    // same pattern.
    ObjRelease(&gtChgMgr.manager);
    if (task->requester != nullptr) {
        ObjIncRefCount(task->requester);
        gtChgMgr.manager = task->requester;
    }
    ObjRelease(&gtChgMgr.device);
    if (task->taskData != nullptr && ObjCheckType(task->taskData, DEVMGR_DEVFD_MAGIC)) {
        ObjIncRefCount(task->taskData);
        gtChgMgr.device = static_cast<DevMgrDevFdO*>(task->taskData);
    }
    // The ops table is usable only while haveOps is set, which is why callers test device and
    // haveOps together before reading an entry.
    gtChgMgr.haveOps =
        gtChgMgr.device != nullptr && ChgMgrSetDevice(gtChgMgr.manager, gtChgMgr.device, &gtChgMgr.ops);
    if (gtChgMgr.haveOps) {
        // If the manager dies, a death notification arrives as PMGR_PROCESS_DIED_MSG, and system
        // then ends the loop.
        if (gtChgMgr.manager != nullptr)
            ProcInformOnDeath(gtChgMgr.manager);
        ChgMgrSendManagerMsg(DEVMGR_HAVE_TASK_MSG, CHG_SUCCESS, "", nullptr, 0);
        /* The library just attached is checked at once: a first check made before the task
         * came found no library, and the next one would be a whole timer period away, with
         * the media manager waiting for the library to come online. */
        gtChgMgr.checkNow = 1;
    } else {
        ChgMgrSendManagerMsg(DEVMGR_HAVE_TASK_MSG, CHG_FAILED, "", nullptr, 1);
        gtChgMgr.exit = 1;
    }
}

// Lists the requests that are held during a VLS wait. A second prepare is among them, so two
// prepares never overlap. The prepared and unload-failed messages are left out because they are
// what ends the wait; holding them would block it forever.
bool isLibraryRequest(int32_t type) {
    switch (type) {
    case CMGR_MACHINE_DOWN_MSG:
    case DEVMGR_VLS_PREPARE_MSG:
    case DEVMGR_MOVE_MEDIA_MSG:
    case DEVMGR_OPEN_DOOR_MSG:
    case DEVMGR_CLOSE_DOOR_MSG:
    case DEVMGR_ALLOW_ENTRY_EXIT_MSG:
    case DEVMGR_PREVENT_ENTRY_EXIT_MSG:
    case DEVMGR_IMPORT_MEDIA_MSG:
    case DEVMGR_EXPORT_MEDIA_MSG:
        return true;
    default:
        return false;
    }
}

/* system - the messages that keep their meaning in every state; true when handled */
bool system(MsgMessageO* message) {
    /* This loop receives without the waits: a life-cycle message from a sender not entitled
     * to it (a peer on a channel) is dropped here, traced. */
    if (MsgWaitSenderIsEntitled(message) != 1)
        return true;
    switch (message->type) {
    case MSG_LOST_RECEIVE_QUEUE_MSG:
    case MSG_LOST_SEND_QUEUE_MSG:
    case MSG_UNEXPECTED_RECEIVE_ERROR_MSG:
    case MSG_UNEXPECTED_SEND_ERROR_MSG:
    case MSG_FATAL_SELECT_ERROR_MSG:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Fatal error in message subsystem");
        gtChgMgr.exit = 1;
        return true;
    // These cases only set the flag. The main loop sees it after the dispatch returns and performs
    // the cleanup there.
    case PMGR_KILL_YOURSELF_MSG:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Received kill message");
        gtChgMgr.exit = 1;
        return true;
    case PMGR_PROCESS_DIED_MSG:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Received a death notification message");
        gtChgMgr.exit = 1;
        return true;
    case PMGR_CHANGE_FROM_READY_RETURN_MSG:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Received a change from ready message");
        gtChgMgr.exit = 1;
        return true;
    case PMGR_TASK_MSG:
        handleTask(message);
        return true;
    case MSG_CHANNEL_DOWN_MSG:
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Received a Command channel down");
        if (message->source != nullptr) {
            // The close works on a local pointer with its own reference, so the message's source
            // remains valid until the message itself is released.
            MsgAddressO* channel = message->source;
            ObjIncRefCount(channel);
            MsgChannelClose(&channel);
            ObjRelease(&channel);
        }
        return true;
    default:
        return false;
    }
}

/* releaseHeld - puts the held requests back at the front of the queue, oldest first */
void releaseHeld() {
    if (gtChgMgr.vlsWait || gtChgMgr.held == nullptr)
        return;
    MsgMessageO* message = nullptr;
    // Taking from the end keeps the order, since each message goes in front of the one before.
    // With A, B, C held, C is requeued first, then B, then A, and the queue again starts A, B, C.
    while (gtChgMgr.held->count > 0 &&
           ListPopLastItemInternal(gtChgMgr.held, reinterpret_cast<void**>(&message)) == 1) {
        MsgRequeue(message);
        ObjRelease(&message);
    }
}

} // namespace

extern "C" {

// Registers size, magic and format of each kind in the table. ChgMgrMain calls it before the loop,
// ahead of the first message or object of these kinds. A new object kind needs a row here whose
// three values belong together.
void ChgMgrRegisterKinds(void) {
    struct Kind {
        int32_t size;
        uint32_t magic;
        const char* format;
    };
    static const Kind kinds[] = {
        {int32_t(sizeof(ChgFdO)), CHG_FD_MAGIC, CHG_FD_FORMAT},
        {int32_t(sizeof(ChgElementStatusResultO)), CHG_ELEMENT_STATUS_RESULT_MAGIC,
         CHG_ELEMENT_STATUS_RESULT_FORMAT},
        {int32_t(sizeof(DevMgrMoveMediaO)), DEVMGR_MOVE_MEDIA_MAGIC, DEVMGR_MOVE_MEDIA_FORMAT},
        {int32_t(sizeof(DevMgrMoveMediaResultO)), DEVMGR_MOVE_MEDIA_RESULT_MAGIC,
         DEVMGR_MOVE_MEDIA_RESULT_FORMAT},
        {int32_t(sizeof(DevMgrDeviceChgStatusO)), DEVMGR_DEVICE_CHGSTATUS_MAGIC,
         DEVMGR_DEVICE_CHGSTATUS_FORMAT},
        {int32_t(sizeof(DevMgrChgStatusResultO)), DEVMGR_CHG_STATUS_RESULT_MAGIC,
         DEVMGR_CHG_STATUS_RESULT_FORMAT},
        {int32_t(sizeof(DevMgrRequestHeaderO)), DEVMGR_REQUEST_HEADER_MAGIC, DEVMGR_REQUEST_HEADER_FORMAT},
        {int32_t(sizeof(DevMgrReturnO)), DEVMGR_RETURN_MAGIC, DEVMGR_RETURN_FORMAT},
        {int32_t(sizeof(DevMgrDevFdO)), DEVMGR_DEVFD_MAGIC, DEVMGR_DEVFD_FORMAT},
        {int32_t(sizeof(DevMgrStatusO)), DEVMGR_STATUS_MAGIC, DEVMGR_STATUS_FORMAT},
        {int32_t(sizeof(DevMgrPreventEntryExitReturnO)), DEVMGR_PREVENT_ENTRY_EXIT_RETURN_MAGIC,
         DEVMGR_PREVENT_ENTRY_EXIT_RETURN_FORMAT},
        {int32_t(sizeof(ChgScsiContextO)), CHG_SCSI_CONTEXT_MAGIC, CHG_SCSI_CONTEXT_FORMAT},
        {int32_t(sizeof(DevMgrDeviceSearchO)), DEVMGR_DEVICE_SEARCH_MAGIC, DEVMGR_DEVICE_SEARCH_FORMAT},
        {int32_t(sizeof(DevMgrAutoScanO)), DEVMGR_AUTO_SCAN_MAGIC, DEVMGR_AUTO_SCAN_FORMAT},
    };
    for (const Kind& k : kinds) {
        ObjTemplateT* made = nullptr;
        ObjTemplateCreateInternal(&made, k.size, k.magic, k.format, nullptr);
    }
}

void ChgMgrSendStatusText(const char* text) {
    const char* shown = localized(text);
    // Repeated texts are suppressed, so periodic checks do not flood the manager. Null is a real
    // value meaning no text, and textSent tells "null was sent last" from "nothing was sent yet":
    // the very first null still goes out, a second one does not.
    bool same = gtChgMgr.textSent &&
                ((shown == nullptr && gtChgMgr.lastText == nullptr) ||
                 (shown != nullptr && gtChgMgr.lastText != nullptr && strcmp(shown, gtChgMgr.lastText) == 0));
    if (same)
        return;
    MemFree(&gtChgMgr.lastText);
    gtChgMgr.lastText = shown != nullptr ? StrDuplicateIntoPool(shown, MemGetDefaultPoolId()) : nullptr;
    gtChgMgr.textSent = 1;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Status text '%s'", shown != nullptr ? shown : "(null)");
    auto* status =
        newObject<DevMgrDeviceChgStatusO>(DEVMGR_DEVICE_CHGSTATUS_MAGIC, DEVMGR_DEVICE_CHGSTATUS_FORMAT);
    if (status == nullptr)
        return;
    status->pszText = shown != nullptr ? StrDuplicateIntoPool(shown, MemGetDefaultPoolId()) : nullptr;
    if (gtChgMgr.manager != nullptr)
        MsgSendObject(gtChgMgr.manager, DEVMGR_CHG_STATUS_MSG, status);
    ObjRelease(&status);
}

// Wraps a status, text and optional result in a reply for the manager. The caller keeps its own
// reference to result and its own text, which is copied in translated form. Returns 1 only if the
// send succeeded, and 0 without a manager or when the reply could not be created.
int32_t ChgMgrSendManagerMsg(int32_t type, int32_t status, const char* text, void* result, int32_t withDump) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Manager Msg %ld status=%ld request=%ld text='%s'", long(type),
                long(status), long(gtChgMgr.requestId), text != nullptr ? text : "(null)");
    auto* reply = newObject<DevMgrReturnO>(DEVMGR_RETURN_MAGIC, DEVMGR_RETURN_FORMAT);
    if (reply == nullptr)
        return 0;
    reply->batchId = gtChgMgr.requestId;
    reply->status = status;
    reply->text = text != nullptr ? StrDuplicateIntoPool(localized(text), MemGetDefaultPoolId()) : nullptr;
    if (result != nullptr) {
        // The reply needs a reference of its own, because both the reply and the caller later
        // release theirs.
        ObjIncRefCount(result);
        reply->result = result;
    }
    if (withDump) {
        ObjStringO* dump = nullptr;
        // On success the dump belongs to the reply and is not released separately here.
        if (TraceDumpToString(&dump, nullptr) == 1)
            reply->trace = dump;
    }
    int32_t sent = gtChgMgr.manager != nullptr && MsgSendObject(gtChgMgr.manager, type, reply) == 1;
    ObjRelease(&reply);
    return sent;
}

// Reports the library's state, element counts and optional element list to the manager. Device,
// address and list are shared with the record by reference, so each count is raised before the
// pointer is stored.
int32_t ChgSendStatus(DevMgrDevFdO* device, int32_t status, ListO* elements) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "ChgSendStatus(%p, %ld, %p)", static_cast<void*>(device),
                long(status), static_cast<void*>(elements));
    auto* record =
        newObject<DevMgrChgStatusResultO>(DEVMGR_CHG_STATUS_RESULT_MAGIC, DEVMGR_CHG_STATUS_RESULT_FORMAT);
    if (record == nullptr)
        return 0;
    record->lStatus = status;
    record->oAddress = MsgLocalAddress();
    if (record->oAddress != nullptr)
        ObjIncRefCount(record->oAddress);
    if (device != nullptr) {
        ObjIncRefCount(device);
        record->oDevice = device;
        // The counts exist only in a changer descriptor, so the type is checked before the cast;
        // with another descriptor they are left as the new record had them.
        if (device->oDeviceFd != nullptr && ObjCheckType(device->oDeviceFd, CHG_FD_MAGIC)) {
            auto* chg = static_cast<ChgFdO*>(device->oDeviceFd);
            record->lDrives = chg->lDrives;
            record->lSlots = chg->lSlots;
            record->lPorts = chg->lPorts;
        }
    }
    if (elements != nullptr) {
        ObjIncRefCount(elements);
        record->oElements = elements;
    }
    // The record starts with an invalid id, and only an online report receives a real one. That
    // same id is kept in gtChgMgr, so move requests must quote the latest online report; each new
    // one makes requests based on an earlier report stale.
    UniqueInvalidate(&record->inventory);
    if (status == CHG_STATUS_ONLINE && UniqueCreate(&gtChgMgr.inventory) == 1)
        record->inventory = gtChgMgr.inventory;
    int32_t sent = gtChgMgr.manager != nullptr &&
                   MsgSendObject(gtChgMgr.manager, DEVMGR_CHG_STATUS_RESULT_MSG, record) == 1;
    ObjRelease(&record);
    return sent;
}

void ChgMgrCheckStatus(void) {
    // Cleared before the check runs, so a request for another check raised during it is kept for
    // the next pass of the loop.
    gtChgMgr.checkNow = 0;
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Door Open = %s", gtChgMgr.doorOpen ? "TRUE" : "FALSE");
    if (gtChgMgr.doorOpen)
        return;
    bool attached = gtChgMgr.device != nullptr && gtChgMgr.haveOps;
    // IsReady returns 0 for a ready library, and then the text is skipped so that a healthy
    // library does not flicker through "Checking Status" at each check. With no device, no IsReady
    // entry or a non-zero answer the text is shown.
    if (!(attached && gtChgMgr.ops.IsReady != nullptr && gtChgMgr.ops.IsReady(gtChgMgr.device) == 0))
        ChgMgrSendStatusText("Checking Status");
    // Here too 0 means good: the display is cleared. A missing device or Check entry counts as
    // offline.
    if (attached && gtChgMgr.ops.Check != nullptr && gtChgMgr.ops.Check(gtChgMgr.device) == 0) {
        ChgMgrSendStatusText(nullptr);
    } else {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Device not available");
        ChgMgrSendStatusText("Offline");
    }
}

// The order of the stages matters. Life-cycle messages come first because they do not come from
// the manager and must work during a VLS wait; then other senders are dropped; only then does the
// wait decide whether a request is held or served.
int32_t ChgMgrDispatch(MsgMessageO* message) {
    char name[80];
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got message type %s",
                MsgNameWithBuffer(message->type, name, int32_t(sizeof name)));
    if (system(message))
        return 1;
    if (!fromManager(message))
        return 1;
    if (gtChgMgr.vlsWait) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Waiting for a VLS drive to be prepared for batch %ld",
                    long(gtChgMgr.vlsRequestId));
        if (isLibraryRequest(message->type)) {
            if (gtChgMgr.held == nullptr)
                ListCreateFromPool(&gtChgMgr.held, 0, MemGetDefaultPoolId());
            ListAddLastItem(gtChgMgr.held, message);
        } else if (message->type == DEVMGR_VLS_PREPARED_MSG ||
                   message->type == DEVMGR_VLS_UNLOAD_FAILED_MSG) {
            vlsPrepared(message);
        } else {
            MsgReturnUnknown(message, nullptr);
        }
        // Does nothing while the wait lasts. Once vlsPrepared has ended it, the held requests
        // return to the queue and pass through this dispatcher again as ordinary messages.
        releaseHeld();
        return 1;
    }
    switch (message->type) {
    // Outside a wait these need no action, but listing them keeps them from being returned as
    // unknown by the default case.
    case CMGR_MACHINE_DOWN_MSG:
    case DEVMGR_VLS_PREPARED_MSG:
    case DEVMGR_VLS_UNLOAD_FAILED_MSG:
        break;
    case DEVMGR_VLS_PREPARE_MSG:
        serveMove(message, kAlign);
        break;
    case DEVMGR_MOVE_MEDIA_MSG:
        serveMove(message, kMove);
        break;
    case DEVMGR_IMPORT_MEDIA_MSG:
        serveMove(message, kImport);
        break;
    case DEVMGR_EXPORT_MEDIA_MSG:
        serveMove(message, kExport);
        break;
    case DEVMGR_OPEN_DOOR_MSG:
        openDoor(message);
        break;
    case DEVMGR_CLOSE_DOOR_MSG:
        closeDoor(message);
        break;
    case DEVMGR_ALLOW_ENTRY_EXIT_MSG:
        allowEntryExit(message);
        break;
    case DEVMGR_PREVENT_ENTRY_EXIT_MSG:
        preventEntryExit(message);
        break;
    default:
        MsgReturnUnknown(message, nullptr);
        break;
    }
    return 1;
}

// Registered with the process layer by ChgMgrMain. It closes the library through the driver if one
// is attached, and clears the display last so that "Cleaning up" does not remain.
void ChgMgrCleanup(void*, int32_t) {
    ChgMgrSendStatusText("Cleaning up");
    if (gtChgMgr.device != nullptr && gtChgMgr.haveOps && gtChgMgr.ops.Close != nullptr)
        gtChgMgr.ops.Close(gtChgMgr.device);
    ChgMgrSendStatusText(nullptr);
}

int ChgMgrMain(int argc, char** argv) {
    char logName[64];
    // A single argument names the instance and is used for both the log file name and the process
    // id text; with any other argument count it is null.
    const char* instance = argc == 2 ? argv[1] : nullptr;
    ChgMgrLogFileName(logName, int32_t(sizeof logName), instance);
    setvbuf(stderr, nullptr, _IONBF, 0);
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_TRACE_FILE, logName, PROC_TAG_ID_TEXT, instance, PROC_TAG_END))
        return 1;
    ModuleTrace(__LINE__, 0, TRACE_ALWAYS, "Manager Started");
    LogSetClass("Media");
    LogSetAddress(MsgLocalAddress());
    ProcAddCleanupRoutine(ChgMgrCleanup, nullptr);
    ChgMgrRegisterKinds();
    ScsiInitLookupTables(nullptr);
    // No inventory exists until the first online report creates one.
    UniqueInvalidate(&gtChgMgr.inventory);
    ChgMgrInitialize();
    TimeTimeoutO* timer = nullptr;
    TimeOffsetO* interval = nullptr; /* checks are 10 seconds apart */
    TimeCreateOffset(&interval, 10, 0);
    TimeCreateAndSetTimeout(&timer, 0, 0); /* the first check follows the first receive */
    while (!gtChgMgr.exit) {
        MsgMessageO* message = nullptr;
        // A receive that yields no message still falls through to the checks below, which is how
        // periodic checks happen on an idle queue.
        if (ChgMgrReceive(&message, timer) == 1 && message != nullptr) {
            ChgMgrDispatch(message);
            ObjRelease(&message);
        }
        // Tested again so that a message that ended the process is not followed by one more status
        // check on the library.
        if (gtChgMgr.exit)
            break;
        // Asked on every pass, so also after each message. Here 0 means that the status did
        // change.
        bool changed = gtChgMgr.device != nullptr && gtChgMgr.haveOps &&
                       gtChgMgr.ops.StatusChanged != nullptr &&
                       gtChgMgr.ops.StatusChanged(gtChgMgr.device) == 0;
        if (changed || gtChgMgr.checkNow || TimeTimeoutHasExpired(timer)) {
            // The timer is restarted before the check, so the interval counts from the check's
            // start: one that takes 4 seconds leaves about 6 until the next. A check forced by
            // checkNow or a change also postpones the periodic one.
            TimeSetTimeoutFromOffset(timer, interval);
            ChgMgrCheckStatus();
        }
    }
    ObjRelease(&interval);
    ObjRelease(&timer);
    ProcCleanup(0);
    return 1;
}

} // extern "C"
