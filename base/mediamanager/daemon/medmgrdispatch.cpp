/*
 * medmgrdispatch - the media manager's one dispatcher, the GUI refresh check, and what
 * happens when a channel goes down, a process dies or a machine goes away.
 *
 * The dispatcher keeps no state: a table of {message type, handler} names the handler of
 * each type it serves; a type not in the table is traced as unknown and dropped unanswered
 * (the rows of other services join the table with the modules that serve them). The wait
 * loop's own handlers are switched off in this process, so a ping, which they would answer,
 * has its row here: a peer that checks on the media manager gets its pong. Loss of a
 * requester aborts its requests; loss of a device or changer manager marks its devices
 * gone and aborts the batches that wait on it; bays held for a lost session are released.
 * Kill and change-from-ready are taken only from the process entitled to send them.
 */
#include <string.h>
#include <strings.h>

#include <algorithm>
#include <iterator>
#include <vector>

#include "core/locale.h"
#include "core/log.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgpacket.h"
#include "core/msgwait.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/timer.h"
#include "core/tree.h"
#include "backuprecords.h"
#include "database.h"
#include "devtree.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "medbatch.h"
#include "medbrowse.h"
#include "medcli.h"
#include "medidxcompress.h"
#include "medignored.h"
#include "mediadiagnose.h"
#include "medlists.h"
#include "medreport.h"
#include "medconfig.h"
#include "medchgreply.h"
#include "medmgr.h"
#include "medmediatree.h"
#include "medmethod.h"
#include "medqueries.h"
#include "medqueue.h"
#include "medtables.h"
#include "medutil.h"
#include "messages/cmgr.h"
#include "messages/msgtypes.h"
#include "plugin/plggui.h"
#include "plugin/plgpit.h"

// Routes each message the media manager receives to its handler, and cleans up when a requester,
// process or machine disappears. MedMgrDispatchMessage looks the type up in kRows and calls the
// handler, which is either a short wrapper here or a function of another module. The wrappers
// steer the rest of the process through shared state: gbMedMgrStop, gbMedMgrStateChange and the
// change count that doAction compares with a GUI's cookie. The loss handlers pass one address or
// machine name through common helpers, abortRequestsOf for queued requests and goneDown for
// devices. A changer left Unavailable by goneDown is started again by the routine scan.
HV_TRACE_MODULE("MEDIAMGR")

namespace {

using HandlerT = void (*)(MsgMessageO* message);

void stopOnFatal(MsgMessageO*) {
    ModuleTrace(1, 1, TRACE_ALWAYS, "Fatal error in messaging subystem");
    // Only the flag is set. The handler then returns normally, so the dispatch in progress
    // completes before anything acts on the stop.
    gbMedMgrStop = 1;
}

void stopOnKill(MsgMessageO* message) {
    // Exactly 1 means entitled; any other result drops the message with a trace and leaves the
    // stop flag alone.
    if (MsgWaitSenderIsEntitled(message) != 1) {
        ModuleTrace(2, 1, TRACE_ALWAYS, "Kill message from a process not entitled to send it, ignored");
        return;
    }
    ModuleTrace(3, 0, TRACE_ALWAYS, "Received kill message");
    gbMedMgrStop = 1;
}

void stopOnChangeFromReady(MsgMessageO* message) {
    // This message stops the daemon just as a kill does, so it passes the same sender check; the
    // two handlers differ only in what they trace.
    if (MsgWaitSenderIsEntitled(message) != 1) {
        ModuleTrace(4, 1, TRACE_ALWAYS, "Change from ready from a process not entitled to send it, ignored");
        return;
    }
    ModuleTrace(5, 0, TRACE_ALWAYS, "Received a change from ready message");
    gbMedMgrStop = 1;
}

void taskReturn(MsgMessageO* message) {
    MedMgrHandleTaskReturnMsg(message);
}

void processDied(MsgMessageO* message) {
    // The change is counted before the handler runs and whatever it finds, so a GUI holding an
    // older cookie is not told that its tree is current, even if no device belonged to the dead
    // process.
    MedMgrTreeChanged();
    MedMgrHandleProcessDiedMsg(message);
}

void task(MsgMessageO* message) {
    MedMgrHandleTaskMsg(message);
}

// Only traces the failed delivery; no request, batch or device is touched here. Destination and
// inner body may both be null, in which case the trace shows an empty machine name with process
// -1, and "NULL" for the body.
void unreachable(MsgMessageO* message) {
    if (!ObjCheckType(message->body, CMGR_PROCESS_UNREACHABLE_MAGIC))
        return;
    auto* body = static_cast<CmgrProcessUnreachableO*>(message->body);
    char name[80];
    ModuleTrace(6, 0, TRACE_ALWAYS, "Message %s to %s:%ld with body %s could not be delivered",
                MsgNameWithBuffer(body->type, name, int32_t(sizeof name)),
                body->destination != nullptr ? MsgGetMachineName(body->destination) : "",
                long(body->destination != nullptr ? MsgGetProcessId(body->destination) : -1),
                body->body != nullptr ? ObjNameFromObject(body->body) : "NULL");
}

void machineDown(MsgMessageO* message) {
    MedMgrHandleMachineDownMsg(message);
}

/* replyUnchanged - the GUI's view is current: an empty tree and the cookie it holds */
void replyUnchanged(MsgMessageO* message, int32_t cookie) {
    hv::ScopedObject<PluginUpdateTreeO> update;
    if (!ObjCreate(update.out(), PluginUpdateTreeO, PLUGIN_UPDATE_TREE_MAGIC, PLUGIN_UPDATE_TREE_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    // Action 0 goes out with a new, empty tree, and the cookie returns as an integer object, the
    // same type doAction expects to find in the GUI's next request.
    update.p->action = 0;
    update.p->tree = TreeNewFromPool(MemGetDefaultPoolId());
    update.p->node = ObjIntegerNew(cookie);
    MsgSendReply(message, PLUGIN_UPDATE_TREE_MSG, update.p);
}

// Decides whether a GUI request needs any work. Where the GUI sends the count it last saw and that
// count is still current, the reply is an empty update; otherwise the request goes to
// MedMethodDoAction. A body of the wrong type is dropped without a reply.
void doAction(MsgMessageO* message) {
    if (!ObjCheckType(message->body, PLUGIN_DO_ACTION_MAGIC))
        return;
    auto* action = static_cast<MedMgrDoActionO*>(message->body);
    ModuleTrace(7, 0, TRACE_NORMAL, "Received an Action message type %ld", long(action->action));
    if (message->source != nullptr)
        PlgCheckPitVersion(message->source, action->pitVersion, nullptr);
    // These four actions are judged by the device tree's change count, while action 21 is judged
    // by the request cookie. Any other action has no count to compare and is always carried out.
    bool treeAction =
        action->action == 1 || action->action == 7 || action->action == 10 || action->action == 11;
    bool requestAction = action->action == 21;
    // The cookie is read as an integer only after its type is checked. A GUI that sends none, or
    // one of another type, gets the full action.
    if ((treeAction || requestAction) && ObjCheckType(action->cookie, OBJ_INTEGER_MAGIC)) {
        int32_t seen = static_cast<ObjIntegerO*>(action->cookie)->value;
        int32_t current = treeAction ? MedUtilDeviceTreeChangeCount() : glMedMgrRequestCookie;
        // Equality is the only test. With a tree count of 12, action 7 carrying cookie 12 is
        // answered as unchanged; carrying 11 it falls through to the action below. A cookie higher
        // than the count also counts as stale.
        if (seen == current) {
            if (treeAction)
                ModuleTrace(8, 0, TRACE_NORMAL, "Device Tree has not changed %ld, action %ld", long(seen),
                            long(action->action));
            else
                ModuleTrace(9, 0, TRACE_NORMAL, "Request list has not changed %ld, action %ld", long(seen),
                            long(action->action));
            replyUnchanged(message, current);
            return;
        }
    } else {
        ModuleTrace(10, 0, TRACE_NORMAL, "Do work anyway");
    }
    /* The operator services perform the action; they answer it themselves. */
    ModuleTrace(11, 0, TRACE_NORMAL, "Do Action %ld", long(action->action));
    MedMethodDoAction(message, action);
}

void screenCallback(MsgMessageO* message) {
    MedMethodHandleScreenCallback(message);
}

// The task id in the body names the batch that waits for the compressor, and the batch is resumed
// with the whole message, as MedMgrHandleTaskReturnMsg does for an ordinary task.
void compressorStarted(MsgMessageO* message) {
    if (!ObjCheckType(message->body, CORE_COMPRESSOR_STARTED_MAGIC))
        return;
    MedBatchRun(static_cast<MedMgrCompressorStartedO*>(message->body)->taskId, MEDMGR_BATCH_RETURN, message);
}

/* releaseSessionOfSender - NDMP transfer aborted: the sender's drives lose their session holds */
struct SenderContext {
    // Borrowed from the scoped object in ndmpTransferAborted, which outlives the drive walk;
    // checkDrive must not keep or release it.
    MsgAddressO* sender;
};

int32_t removeSessionLock(void*, TreeNodeO* bay) {
    MedMgrItemO* item = MedDevTreeItem(bay);
    if (item != nullptr) {
        ModuleTrace(12, 0, TRACE_NORMAL, "Remove session lock");
        // Only the bay's session id is invalidated here. The state change that follows from it is
        // raised once by ndmpTransferAborted after the walk, not once for each bay.
        UniqueInvalidate(&item->uSession);
    }
    return 1;
}

int32_t checkDrive(void* context, TreeNodeO* drive) {
    auto* c = static_cast<SenderContext*>(context);
    MedMgrItemO* item = MedDevTreeItem(drive);
    ModuleTrace(13, 0, TRACE_VERBOSE, "Check Drive");
    // A drive belongs to the sender when its address equals the sender's. The type check comes
    // first because oAddress is an untyped object and may be unset.
    if (item != nullptr && ObjCheckType(item->oAddress, MSG_ADDRESS_MAGIC) &&
        MsgAddressEqual(static_cast<MsgAddressO*>(item->oAddress), c->sender)) {
        TreeNodeO* bay = nullptr;
        // The session is held on the bay, not on the drive, so the walk finds drives by address
        // and then climbs to the bay above. A drive without a bay is passed over.
        if (MedDevTreeParentNode(&bay, drive, MEDMGR_KIND_BAY) == 1 && bay != nullptr)
            removeSessionLock(nullptr, bay);
    }
    return 1;
}

void ndmpTransferAborted(MsgMessageO* message) {
    hv::ScopedObject<MsgAddressO> sender;
    // Without a known sender no drive can be matched, so the walk is skipped. The tree change and
    // the state change below still happen.
    if (MsgGetSender(sender.out(), message) == 1 && sender.p != nullptr) {
        SenderContext context{sender.p};
        MedDevTreeWalkDrives(nullptr, checkDrive, &context, MEDMGR_MASK_DRIVES_MASTERS);
    }
    MedMgrTreeChanged();
    ModuleTrace(14, 0, TRACE_NORMAL, "Do a State Change as bays have been unlocked");
    gbMedMgrStateChange = 1;
}

void batchReturn(MsgMessageO* message) {
    MedBatchProcessReturnMessage(message);
}

void connect(MsgMessageO* message) {
    MsgChannelCompleteInternal(nullptr, message, 1, 0, 1);
}

void channelDown(MsgMessageO* message) {
    MedMgrHandleChannelDownMsg(message);
}

// MSG_CONNECTED_MSG needs no action, but its row must exist, or each one would be traced as an
// unknown type.
void nothing(MsgMessageO*) {}

// The value sent is always false. The NDMP add and remove server requests are both answered
// through here, so the peer gets a definite refusal instead of no reply.
void replyWithBoolean(MsgMessageO* message, int32_t type) {
    hv::ScopedObject<ObjBooleanO> no;
    no.p = ObjBooleanNew(0);
    MsgSendReply(message, type, no.p);
}

// The list reply is always an empty list, while ndmpGetServer answers with no body at all; neither
// handler looks at what the request contains.
void ndmpServerList(MsgMessageO* message) {
    hv::ScopedObject<ListO> empty;
    empty.p = ListNewFromPool(0, MemGetDefaultPoolId());
    MsgSendReply(message, MMGR_NDMP_SERVER_LIST_REPLY_MSG, empty.p);
}

void ndmpAddServer(MsgMessageO* message) {
    replyWithBoolean(message, MMGR_NDMP_ADD_SERVER_REPLY_MSG);
}

void ndmpRemoveServer(MsgMessageO* message) {
    replyWithBoolean(message, MMGR_NDMP_REMOVE_SERVER_REPLY_MSG);
}

void ndmpGetServer(MsgMessageO* message) {
    MsgSendReply(message, MMGR_NDMP_GET_SERVER_REPLY_MSG, nullptr);
}

/* pong - answer a peer's ping as every daemon does */
void pong(MsgMessageO* message) {
    MsgPong(message);
}

/* timerCallback - one of this process's alarms is due. The routine and cookie words of the
 * message mean nothing once queued; the main loop takes messages as the waits do, so the
 * alarm's own routine runs (and only for an alarm of this process). */
void timerCallback(MsgMessageO* message) {
    MsgWaitRunTimerCallback(message);
}

/* A configuration change: GUIs refresh their device trees and the routine scan looks at once. */
void simpleDriveConfig(MsgMessageO* message) {
    MedMgrTreeChanged();
    MedMgrHandleSimpleDriveConfigMsg(message);
    // The scan is requested after the handler has taken in the new configuration, so that it looks
    // at the tree as the handler left it. libraryConfig keeps the same order.
    MedMgrRequestRoutineScan("Drive configured", MEDMGR_SCAN_IMMEDIATE);
}

void libraryConfig(MsgMessageO* message) {
    MedMgrTreeChanged();
    MedMgrHandleLibraryConfigMsg(message);
    MedMgrRequestRoutineScan("Library configured", MEDMGR_SCAN_IMMEDIATE);
}

/* The library reports that rebuild the tree count a change before they are handled. */
void changerStatus(MsgMessageO* message) {
    MedMgrTreeChanged();
    MedMgrHandleChangerStatusMsg(message);
}

void acslsDriveReply(MsgMessageO* message) {
    MedMgrTreeChanged();
    MedMgrHandleAcslsQueryDriveReply(message);
}

void acslsMediaReply(MsgMessageO* message) {
    MedMgrTreeChanged();
    MedMgrHandleAcslsQueryMediaReply(message);
}

void changerStatusText(MsgMessageO* message) {
    // With GUI strings disabled in the configuration, status text from a changer is dropped
    // without a trace or a reply.
    if (!gtMedMgrConfig.disableGuiStrings)
        MedMgrHandleChangerStatusChange(message);
}

// The handler receives nothing but the message, so one that serves several types can tell them
// apart only by message->type.
struct Row {
    int32_t type;
    HandlerT handler;
};

// The table is searched from the top and the first match wins, so a second row for the same type
// would never run. Add and replace backup record share one handler, as do the two screen callbacks
// and the many device manager returns that go to batchReturn. The order of the rows has no other
// meaning.
const Row kRows[] = {
    {MSG_LOST_RECEIVE_QUEUE_MSG, stopOnFatal},
    {MSG_LOST_SEND_QUEUE_MSG, stopOnFatal},
    {MSG_UNEXPECTED_RECEIVE_ERROR_MSG, stopOnFatal},
    {MSG_UNEXPECTED_SEND_ERROR_MSG, stopOnFatal},
    {PMGR_KILL_YOURSELF_MSG, stopOnKill},
    {PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, taskReturn},
    {PMGR_PROCESS_DIED_MSG, processDied},
    {PMGR_TASK_MSG, task},
    {PMGR_CHANGE_FROM_READY_RETURN_MSG, stopOnChangeFromReady},
    {CMGR_PROCESS_UNREACHABLE_MSG, unreachable},
    {CMGR_MACHINE_DOWN_MSG, machineDown},
    {PLUGIN_DO_ACTION_MSG, doAction},
    {CORE_PLG_COMPRESSOR_STARTED_MSG, compressorStarted},
    {DEVMGR_NDMP_TRANSFER_ABORTED_MSG, ndmpTransferAborted},
    {DEVMGR_VLS_PREPARE_RETURN_MSG, batchReturn},
    {DEVMGR_ACSLS_ENUMERATE_MEDIA_REPLY_MSG, batchReturn},
    {DEVMGR_OPEN_DEVICE_NDMP_RETURN_MSG, batchReturn},
    {DEVMGR_POSITION_MEDIA_RETURN_MSG, batchReturn},
    {DEVMGR_LOAD_MEDIA_RETURN_MSG, batchReturn},
    {DEVMGR_UNLOAD_MEDIA_RETURN_MSG, batchReturn},
    {DEVMGR_INIT_MEDIA_RETURN_MSG, batchReturn},
    {DEVMGR_CHECK_MEDIA_RETURN_MSG, batchReturn},
    {DEVMGR_OPEN_DEVICE_RETURN_MSG, batchReturn},
    {DEVMGR_CLOSE_DEVICE_RETURN_MSG, batchReturn},
    {DEVMGR_HAVE_TASK_MSG, batchReturn},
    {DEVMGR_DATA_TRANSFER_COMPLETE_MSG, batchReturn},
    {DEVMGR_READ_HEADER_RETURN_MSG, batchReturn},
    {DEVMGR_WRITE_HEADER_RETURN_MSG, batchReturn},
    {DEVMGR_GET_LIST_RETURN_MSG, batchReturn},
    {DEVMGR_MOVE_MEDIA_RETURN_MSG, batchReturn},
    {DEVMGR_FD_RETURN_MSG, batchReturn},
    {DEVMGR_DATA_TRANSFER_RETURN_MSG, batchReturn},
    {DEVMGR_READ_BLOCK_RETURN_MSG, batchReturn},
    {DEVMGR_SEGMENT_DATA_MSG, batchReturn},
    {DEVMGR_WRITE_END_SEGMENT_RETURN_MSG, batchReturn},
    {MSG_CONNECT_MSG, connect},
    {MSG_CHANNEL_DOWN_MSG, channelDown},
    {LIB_REP_RECEIVED_RECORDS_MSG, MedMgrTablesHandleReceivedMsg},
    {MSG_CONNECTED_MSG, nothing},
    {MSG_PING_MSG, pong},
    {MSG_FATAL_SELECT_ERROR_MSG, stopOnFatal},
    {MMGR_NDMP_SERVER_LIST_REQUEST_MSG, ndmpServerList},
    {MMGR_NDMP_ADD_SERVER_REQUEST_MSG, ndmpAddServer},
    {MMGR_NDMP_REMOVE_SERVER_REQUEST_MSG, ndmpRemoveServer},
    {MMGR_NDMP_GET_SERVER_REQUEST_MSG, ndmpGetServer},
    {TIMER_CALLBACK_MSG, timerCallback},
    {MMGR_MEDIA_REQUEST_MSG, MedMgrHandleMediaRequestMsg},
    {MMGR_BACKUP_ID_REQUEST_MSG, MedDbHandleBackupIdRequestMsg},
    {MMGR_BACKUP_FILE_REQUEST_MSG, MedDbHandleBackupFileRequestMsg},
    {MMGR_ADD_BACKUP_RECORD_MSG, MedDbHandleAddBackupRecordMsg},
    {MMGR_REPLACE_BACKUP_RECORD_MSG, MedDbHandleAddBackupRecordMsg},
    {MMGR_UPDATE_BACKUP_RECORD_MSG, MedDbHandleUpdateBackupRecordMsg},
    {MMGR_RETIRE_SESSION_MSG, MedDbHandleRetireSessionMsg},
    {MMGR_INCR_INDEX_REQUEST_MSG, MedDbHandleIncrIndexRequestMsg},
    {MMGR_TRUNCATE_STREAM_MSG, MedDbHandleTruncateStreamMsg},
    {MMGR_REQUEST_SEGMENT_LIST_MSG, MedDbHandleSegmentListRequestMsg},
    {MMGR_GET_SEGMENTS_MSG, MedDbHandleGetSegmentsMsg},
    {MMGR_BACKUPS_USING_TAG_MSG, MedDbHandleBackupsUsingTagMsg},
    {MMGR_INDEX_WRITTEN_MSG, MedDbIndexWritten},
    {MMGR_GET_DRIVE_INFO_LIST_REQUEST_MSG, MedMgrHandleGetDriveInfoListMsg},
    {MMGR_GET_MEDIA_LIST_REQUEST_MSG, MedMgrHandleGetMediaListMsg},
    {MMGR_GET_SLOT_LIST_REQUEST_MSG, MedHandleGetSlotListMsg},
    {MMGR_GET_ENTRY_EXIT_PORT_LIST_REQUEST_MSG, MedHandleGetEEPortListMsg},
    {CORE_PLG_COMPRESSED_INDEXES_MSG, MedCompressHandleCompressedMsg},
    {CORE_PLG_UNCOMPRESSED_INDEXES_MSG, MedCompressHandleUncompressedMsg},
    {MMGR_QUERY_RESTORE_VIEWS_MSG, MedMgrRestoreQueryViews},
    {MMGR_REGISTER_PLUGIN_MSG, MedMgrRegisterPlugin},
    {MMGR_UNREGISTER_PLUGIN_MSG, MedMgrUnregisterPlugin},
    {PLUGIN_SCREEN_CALLBACK_MSG, screenCallback},
    {MMGR_CAN_CLIENT_LOCALLY_ACCESS_STREAM_REQUEST_MSG, MedMgrCanClientLocallyAccessStream},
    {MMGR_SIMPLE_DRIVE_CONFIG_MSG, simpleDriveConfig},
    {MMGR_LIBRARY_CONFIG_MSG, libraryConfig},
    {MMGR_GET_DEVICE_CONFIG_MSG, MedMgrHandleGetDeviceConfigMsg},
    {DEVMGR_CHG_STATUS_RESULT_MSG, changerStatus},
    {DEVMGR_ACSLS_QUERY_DRIVE_REPLY_MSG, acslsDriveReply},
    {DEVMGR_ACSLS_QUERY_MEDIA_REPLY_MSG, acslsMediaReply},
    {DEVMGR_OPEN_DOOR_RETURN_MSG, MedMgrHandleOpenDoorReturn},
    {DEVMGR_CLOSE_DOOR_RETURN_MSG, MedMgrHandleCloseDoorReturn},
    {DEVMGR_ALLOW_ENTRY_EXIT_RETURN_MSG, MedMgrHandleAllowEntryExitReturn},
    {DEVMGR_PREVENT_ENTRY_EXIT_RETURN_MSG, MedMgrHandlePreventEntryExitReturn},
    {DEVMGR_CHG_STATUS_MSG, changerStatusText},
    {MMGR_MEDIA_TARGETS_MSG, MedMgrHandleMediaTargetsMsg},
    {MMGR_GET_MEDIA_GROUPS_MSG, MedMgrHandleGetMediaGroupsMsg},
    {MMGR_MEDIA_USAGE_REQUEST_MSG, MedMgrMediaUsage},
    {MMGR_GET_BACKUP_RECORD_MSG, MedMgrHandleGetBackupRecordMsg},
    {MMGR_BACKUP_FILTER_REQUEST_MSG, MedMgrHandleBackupFilterRequestMsg},
    {MMGR_BACKUP_LIST_REQUEST_MSG, MedMgrHandleBackupListRequestMsg},
    {MMGR_BACKUP_CLIENT_LIST_REQUEST_MSG, MedMgrHandleBackupClientListRequestMsg},
    {MMGR_BACKUP_PLUGIN_LIST_REQUEST_MSG, MedMgrHandleBackupPluginListRequestMsg},
    {MMGR_BACKUP_RETIRE_MSG, MedMgrHandleBackupRetireMsg},
    {DB_BACKUP_REQUEST_MSG, MedMgrHandleDbBackupRequestMsg},
    {MMGR_ASF2_MOUNT_REQUEST_MSG, MedMgrHandleAsf2MountRequestMsg},
    {MMGR_ASF2_UNMOUNT_REQUEST_MSG, MedMgrHandleAsf2UnmountRequestMsg},
    {PLUGIN_STANZA_SCREEN_CALLBACK_MSG, screenCallback},
    {MMGR_MEDIA_TREE_CHECK_REQUEST_MSG, MedMgrMediaTreeCheck},
    {MEDMGR_LIB_MEDIA_SCAN_MSG, MedMgrHandleLibMediaScan},
    {MMGR_FILTER_DEVICE_LIST_REQUEST_MSG, MedMgrFilterDeviceList},
    {MMGR_IGNORE_DEVICE_REQUEST_MSG, MedMgrIgnoreDevice},
    {MMGR_DISCARD_IGNORED_DEVICES_REQUEST_MSG, MedMgrDiscardIgnoredDevices},
    {MMGR_IGNORED_DEVICES_LIST_REQUEST_MSG, MedMgrGetIgnoredDevicesList},
    {MEDMGR_CLI_REQUEST_MSG, MedMgrCliHandleRequest},
};

/* abortRequestsOf - the requests whose requester matches, with their log record */
template <typename Match> void abortRequestsOf(Match match, int32_t logId, const char* text) {
    // The queue may not exist yet when a peer is lost; there is then nothing to abort.
    if (goMedMgrRequestQueue == nullptr)
        return;
    for (ListNodeO* n = goMedMgrRequestQueue->first; n != nullptr;) {
        // The next node is taken before the abort, because aborting a request can remove it from
        // this queue and leave n unusable.
        ListNodeO* next = n->next;
        auto* request = static_cast<MedMgrRequestO*>(n->item);
        if (request->requester != nullptr && match(request->requester)) {
            // The record is written before the abort because it reads the session inside the
            // request, which may no longer exist afterwards. With three queued requests of which
            // two match, two records are logged and the request list is marked changed twice.
            LogMessage(logId, 32, &request->session, "%s", LocaleGetStaticString(text, 0));
            MedMgrAbortRequest(request, 1);
            MedMgrRequestsChanged();
        }
        n = next;
    }
}

void discardSegmentsOf(MsgAddressO* address) {
    MedDbDiscardUncommittedSegments(address);
}

void releaseBaysOf(MsgAddressO* address) {
    // The walk hands the address to MedMgrReleaseBaySessionLock for each bay, and that routine
    // decides whether the bay is held by it.
    MedDevTreeWalkBays(nullptr, MedMgrReleaseBaySessionLock, address);
}

bool machineMatches(void* address, const char* machine) {
    const char* name = ObjCheckType(address, MSG_ADDRESS_MAGIC)
                           ? MsgGetMachineName(static_cast<MsgAddressO*>(address))
                           : nullptr;
    // Host names are compared without regard to case, so "NodeA" matches "nodea". If either name
    // is missing the answer is false, so a machine-down message without a name aborts nothing.
    return name != nullptr && machine != nullptr && strcasecmp(name, machine) == 0;
}

/* goneDown - what a device whose manager went away becomes */
void goneDown(TreeNodeO* device, MedMgrItemO* item, bool byMachine) {
    // Only drives, changers, ACSLS libraries and NDMP masters are handled. An NDMP drive is dealt
    // with through its master below, and a node of any other kind keeps its status and address.
    switch (item->lKindBit) {
    case MEDMGR_KIND_DRIVE:
        // The byMachine traces make up for MedMgrMachineDeviceGoneDown, which names only NDMP
        // masters itself; MedMgrDeviceGoneDown has already traced the device, so it passes false.
        if (byMachine)
            ModuleTrace(15, 0, TRACE_NORMAL, "DEVICE HAS GONE DOWN");
        MedUtilDriveUnavailable(device);
        // Giving up the address ends the link to the lost manager, so the device is no longer
        // matched by it and nothing more is sent there.
        ObjRelease(&item->oAddress);
        break;
    case MEDMGR_KIND_CHANGER:
    case MEDMGR_KIND_ACSLS:
        if (byMachine)
            ModuleTrace(16, 0, TRACE_NORMAL, "CHANGER HAS GONE DOWN");
        // Unavailable, not Offline, is what brings the changer back: MedMgrScanChanger restarts an
        // unlocked changer only in this state. The log record tells the operator OFFLINE all the
        // same.
        item->lStatus = MEDMGR_STATUS_UNAVAILABLE;
        MedDevTreeCleanChangerNode(device);
        LogMessage(100357, 32, nullptr, LocaleGetStaticString("Changer '%s' is OFFLINE", 0),
                   MedUtilGetItemName(item));
        ModuleTrace(17, 0, TRACE_NORMAL, "Actually it is Unavailable so it will get restarted");
        ObjRelease(&item->oAddress);
        break;
    case MEDMGR_KIND_NDMP_MASTER: {
        bool allOffline = true;
        for (TreeNodeO* d = device->firstChild; d != nullptr; d = d->next) {
            MedMgrItemO* drive = MedDevTreeItem(d);
            if (drive == nullptr || drive->lKindBit != MEDMGR_KIND_NDMP_DRIVE)
                continue;
            // The drive's status is read before MedUtilDriveUnavailable gets a chance to change
            // it. Were the two lines swapped, the result would no longer tell which drives had
            // been Offline before the loss.
            allOffline = allOffline && drive->lStatus == MEDMGR_STATUS_OFFLINE;
            MedUtilDriveUnavailable(d);
            ObjRelease(&drive->oAddress);
        }
        // With one drive Offline and one Online the master becomes Unavailable, and
        // MedMgrScanNdmpMaster will restart it. With both Offline it becomes Offline and the scan
        // leaves it alone. A master without NDMP drives also ends up Offline, since nothing clears
        // allOffline.
        item->lStatus = allOffline ? MEDMGR_STATUS_OFFLINE : MEDMGR_STATUS_UNAVAILABLE;
        ObjRelease(&item->oAddress);
        break;
    }
    default:
        break;
    }
}

} // namespace

extern "C" {

// Entry point for each message taken from the queue. The handler runs inside this call and reports
// nothing back, so a failure shows only in traces, replies or changed state. A null message is
// ignored, which is why the wrappers use theirs unchecked.
void MedMgrDispatchMessage(MsgMessageO* message) {
    if (message == nullptr)
        return;
    char name[80];
    ModuleTrace(20, 0, TRACE_NORMAL, "Process message type %s",
                MsgNameWithBuffer(message->type, name, int32_t(sizeof name)));
    const Row* row = std::find_if(std::begin(kRows), std::end(kRows),
                                  [&](const Row& r) { return r.type == message->type; });
    if (row != std::end(kRows))
        row->handler(message);
    else
        ModuleTrace(21, 0, TRACE_NORMAL, "Unknown message type %s", name);
    ModuleTrace(22, 0, TRACE_VERBOSE, "Process Message (END)");
}

void MedMgrHandleTaskReturnMsg(MsgMessageO* message) {
    ModuleTrace(23, 0, TRACE_NORMAL, "Process Give Service A Task Return Messsage (BEGIN)");
    // The body's type is checked before taskId is read. The id picks the batch that asked for the
    // task, and a message with another body leads only to the two traces.
    if (message != nullptr && ObjCheckType(message->body, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC))
        MedBatchRun(static_cast<PmgrGiveServiceATaskReturnO*>(message->body)->taskId, MEDMGR_BATCH_RETURN,
                    message);
    ModuleTrace(24, 0, TRACE_NORMAL, "Process Give Service A Task Return Messsage (END)");
}

// Loss of one connection. The message source is the closed channel itself, and it serves as the
// key for everything cleaned up here. The dead-process handler instead takes its address from the
// message body.
void MedMgrHandleChannelDownMsg(MsgMessageO* message) {
    ModuleTrace(25, 0, TRACE_NORMAL, "Received a message channel down");
    MsgAddressO* channel = message->source;
    if (channel == nullptr)
        return;
    void* waiting = nullptr;
    // A channel found in goMedMgrCallbacks is finished within this branch. The cleanup of
    // requests, segments and bays further down runs only for channels that have no callback
    // waiting.
    if (goMedMgrCallbacks != nullptr && MsgIsAChannel(channel) &&
        ObjMapFind(&waiting, goMedMgrCallbacks, channel) == 1 && waiting != nullptr) {
        /* Its routine frees what the wait locked; the answer can no longer come. */
        ModuleTrace(26, 0, TRACE_NORMAL, "Callback has lost channel");
        MedMethodCallCallback(nullptr, nullptr, nullptr, static_cast<MedMgrCallbackO*>(waiting), nullptr,
                              nullptr);
        ObjMapRemove(goMedMgrCallbacks, waiting);
        ObjRelease(&waiting);
        return;
    }
    abortRequestsOf([&](MsgAddressO* requester) { return MsgAddressEqual(requester, channel) == 1; }, 100359,
                    "Job closed channel, Aborting Media Request");
    discardSegmentsOf(channel);
    releaseBaysOf(channel);
    MsgAddressO* closing = channel;
    // The close is given a counted reference in a local variable, so the reference in
    // message->source stays with the message. It comes last because the cleanup above still
    // compares against this address.
    ObjIncRefCount(closing);
    MsgChannelClose(&closing);
}

void MedMgrHandleProcessDiedMsg(MsgMessageO* message) {
    ModuleTrace(27, 0, TRACE_NORMAL, "Process Death Notify Messsage (BEGIN)");
    if (message == nullptr || !ObjCheckType(message->body, PMGR_PROCESS_DIED_MAGIC))
        return;
    MsgAddressO* dead = static_cast<PmgrProcessDiedO*>(message->body)->address;
    if (dead == nullptr)
        return;
    // Batches are aborted first, before the requests are removed from the queue and before the
    // device walk drops the addresses of the dead process.
    MedBatchAbortForDeadProcess(dead);
    // Requesters are matched with MsgAddressIsFrom, not by equality as for a closed channel,
    // because the notice concerns a whole process and not one connection.
    abortRequestsOf([&](MsgAddressO* requester) { return MsgAddressIsFrom(dead, requester) == 1; }, 100360,
                    "Job died, Aborting Media Request");
    MedDevTreeWalkDevices(nullptr, MedMgrDeviceGoneDown, dead, 10243);
    discardSegmentsOf(dead);
    releaseBaysOf(dead);
    // Index compression requests from the dead process are dropped as well, since nobody is left
    // to receive their results.
    MedCompressDropRequestsFrom(dead);
    ModuleTrace(28, 0, TRACE_NORMAL, "Process Death Notify Messsage (END)");
}

void MedMgrHandleMachineDownMsg(MsgMessageO* message) {
    ModuleTrace(29, 0, TRACE_NORMAL, "Process Machine Down Messsage (BEGIN)");
    if (message == nullptr || !ObjCheckType(message->body, CMGR_MACHINE_DOWN_MAGIC))
        return;
    const char* machine = static_cast<CmgrMachineNameO*>(message->body)->machineName;
    ModuleTrace(30, 0, TRACE_NORMAL, "Machine '%s' has gone down", machine != nullptr ? machine : "");
    abortRequestsOf([&](MsgAddressO* requester) { return machineMatches(requester, machine); }, 100360,
                    "Job died, Aborting Media Request");
    // The walk's context is a plain void pointer, so const is cast away here;
    // MedMgrMachineDeviceGoneDown puts it back and only reads the name.
    MedDevTreeWalkDevices(nullptr, MedMgrMachineDeviceGoneDown, const_cast<char*>(machine), 10243);
    ModuleTrace(31, 0, TRACE_NORMAL, "Process Machine Down Messsage (END)");
}

// Bay visitor that frees a bay held by the given address. The bay's oAddress names the holder,
// uSession the session and lLock the kind of hold. It returns 1 on each path, whether or not the
// bay matched.
int32_t MedMgrReleaseBaySessionLock(void* address, TreeNodeO* bay) {
    auto* wanted = static_cast<MsgAddressO*>(address);
    MedMgrItemO* item = MedDevTreeItem(bay);
    if (item == nullptr || wanted == nullptr)
        return 1;
    auto* held =
        ObjCheckType(item->oAddress, MSG_ADDRESS_MAGIC) ? static_cast<MsgAddressO*>(item->oAddress) : nullptr;
    ModuleTrace(32, 0, TRACE_VERBOSE, "Looking for %s:%ld found %s:%ld", MsgGetMachineName(wanted),
                long(MsgGetProcessId(wanted)), held != nullptr ? MsgGetMachineName(held) : "",
                long(held != nullptr ? MsgGetProcessId(held) : -1));
    if (held == nullptr || MsgAddressEqual(held, wanted) != 1) {
        ModuleTrace(33, 0, TRACE_VERBOSE, "Did not match");
        return 1;
    }
    // The session may already have been invalidated. Then there is no lock to restore and no scan
    // to ask for, but the holder's address is still given up at the end.
    if (!UniqueIsInvalid(&item->uSession)) {
        ModuleTrace(34, 0, TRACE_NORMAL, "Remove session lock as Job Manager channel has closed");
        UniqueInvalidate(&item->uSession);
        if (item->lLock == MEDMGR_BATCH_SOFT_SESSION_LOCK) {
            // The pending soft lock alarm owns a reference to the bay. It is released here only if
            // the alarm was really cancelled, as reported by 1; releasing it otherwise could drop
            // a reference that is not ours. The local copy keeps the release from touching the bay
            // pointer.
            if (TimrResetAlarm(MedBatchSoftLockExpired, bay) == 1) {
                void* reference = bay;
                ObjRelease(&reference);
            }
            // The lock returns to what it was before the session took the bay. If lSavedLock is 0
            // the bay is free again; if it holds a batch lock, that batch keeps the bay. A lock
            // that is neither soft nor hard session lock is not altered.
            item->lLock = item->lSavedLock;
        } else if (item->lLock == MEDMGR_BATCH_HARD_SESSION_LOCK) {
            item->lLock = item->lSavedLock;
        }
        ModuleTrace(35, 0, TRACE_NORMAL, "Bay now has batch lock %ld", long(item->lLock));
        gbMedMgrStateChange = 1;
        // A request may be waiting for just this bay, so the scan is asked for at once and not
        // left to its timer.
        MedMgrRequestRoutineScan("Routine Scan Session Lock removed", MEDMGR_SCAN_IMMEDIATE);
    }
    ObjRelease(&item->oAddress);
    return 1;
}

int32_t MedMgrDeviceGoneDown(void* address, TreeNodeO* device) {
    auto* dead = static_cast<MsgAddressO*>(address);
    MedMgrItemO* item = MedDevTreeItem(device);
    ModuleTrace(36, 0, TRACE_VERBOSE, "Walking driver");
    // The device is matched by the full address of its manager, so devices run by other processes
    // on the same machine are left alone.
    if (item == nullptr || !ObjCheckType(item->oAddress, MSG_ADDRESS_MAGIC) ||
        MsgAddressEqual(static_cast<MsgAddressO*>(item->oAddress), dead) != 1)
        return 1;
    ModuleTrace(37, 0, TRACE_NORMAL, "DEVICE '%s' %lx HAS GONE DOWN", MedUtilGetItemName(item),
                static_cast<unsigned long>(uint32_t(item->lKindBit)));
    goneDown(device, item, false);
    return 1;
}

int32_t MedMgrMachineDeviceGoneDown(void* machine, TreeNodeO* device) {
    MedMgrItemO* item = MedDevTreeItem(device);
    if (item == nullptr)
        return 1;
    bool ndmp = item->lKindBit == MEDMGR_KIND_NDMP_MASTER;
    // Kinds are single bits, so one mask test covers both an ordinary changer and an ACSLS
    // library. The result only selects the trace text.
    bool changer = (item->lKindBit & (MEDMGR_KIND_CHANGER | MEDMGR_KIND_ACSLS)) != 0;
    ModuleTrace(38, 0, TRACE_VERBOSE,
                ndmp      ? "Walking NDMP master"
                : changer ? "Walking changer"
                          : "Walking device");
    // Here only the host name has to match, so each walked device whose manager ran on that
    // machine goes down, whatever the process. A device without an address never matches.
    if (!machineMatches(item->oAddress, static_cast<const char*>(machine)))
        return 1;
    if (ndmp)
        ModuleTrace(39, 0, TRACE_NORMAL, "DEVICE '%s' %lx HAS GONE DOWN", MedUtilGetItemName(item),
                    static_cast<unsigned long>(uint32_t(item->lKindBit)));
    goneDown(device, item, true);
    return 1;
}

} /* extern "C" */
