/*
 * devmgr - the device manager daemon: start-up, the table of message handlers, the drive
 * task, the exit and process-death handlers, the clean-up routine and the main loop.
 *
 * The process waits for its task. A type-25 task names the drive (DEVMGR_DEVFD) and its
 * requester becomes the media manager of this process: every reply goes there, only its
 * requests are served and its death ends the process. A task without a drive is answered
 * with status 0 and leaves the process Uninitialized, waiting for another.
 */
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/cfg.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgpacket.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/stnz.h"
#include "core/task.h"
#include "core/tracefile.h"
#include "devmgr.h"
#include "devscantask.h"
#include "devmover.h"
#include "devmgrstats.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "scsi/scsicmd.h"
#include "scsi/scsilut.h"
#include "stats/statconnect.h"

HV_TRACE_MODULE("DEVMGR")

DevMgrContextT gtDevMgr = {};
// Invalid until a transfer fills it in: DevMgrMain passes its unique id to UniqueInvalidate before
// the first wait, so zero initialisation alone is not relied on for that field.
DevMgrTransferContextT gtTransferContext = {};

namespace {

// Indexed directly by the DEVMGR_STATE value, so the order here must follow the state constants. A
// state added after DataTransferPending also needs the upper bound in DevMgrStateName moved, or it
// prints as UNKNOWN.
const char* const kStateNames[] = {"Uninitialized", "Idle",         "OpenIdle",           "SegmentIdle",
                                   "Exit",          "DataTransfer", "DataTransferPending"};

// One row of the dispatch table: a message type and the function the wait loop calls for it.
struct Handler {
    int32_t type;
    MsgWaitHandlerT handler;
};

// DevMgrMain registers the rows from the top and stops at the type -1, so that row must stay last;
// a row placed below it would never be registered. Several types share a handler, which then has
// to look at message->type itself, as DevMgrExitHandler does to pick out the kill request.
const Handler kHandlers[] = {
    {PMGR_KILL_YOURSELF_MSG, DevMgrExitHandler},
    {MSG_LOST_RECEIVE_QUEUE_MSG, DevMgrExitHandler},
    {MSG_LOST_SEND_QUEUE_MSG, DevMgrExitHandler},
    {MSG_UNEXPECTED_RECEIVE_ERROR_MSG, DevMgrExitHandler},
    {MSG_UNEXPECTED_SEND_ERROR_MSG, DevMgrExitHandler},
    {MSG_FATAL_SELECT_ERROR_MSG, DevMgrExitHandler},
    {PMGR_CHANGE_FROM_READY_RETURN_MSG, DevMgrExitHandler},
    {MSG_CHANNEL_DOWN_MSG, DevMgrVariantChannelDown},
    {PMGR_PROCESS_DIED_MSG, DevMgrProcessDeathHandler},
    {CMGR_MACHINE_DOWN_MSG, DevMgrIgnoreHandler},
    {CMGR_PROCESS_UNREACHABLE_MSG, DevMgrIgnoreHandler},
    {PMGR_TASK_MSG, DevMgrTaskHandler},
    {DEVMGR_DATA_CONNECTION_CLOSE_MSG, DevMgrConnectionClose},
    {DEVMGR_JOBMGR_EXITING_MSG, DevMgrJobMgrExiting},
    {DEVMGR_RESET_STREAM_OFFSET_MSG, DevMgrResetStreamOffset},
    {DEVMGR_ABORT_DATA_TRANSFER_MSG, DevMgrProcessAbortDataTransfer},
    {DEVMGR_EOM_WARNING_REPLY_MSG, DevMgrEomWarningReply},
    {DEVMGR_READ_HEADER_MSG, DevMgrProcessRequest},
    {DEVMGR_WRITE_HEADER_MSG, DevMgrProcessRequest},
    {DEVMGR_OPEN_DEVICE_MSG, DevMgrProcessRequest},
    {DEVMGR_CLOSE_DEVICE_MSG, DevMgrProcessRequest},
    {DEVMGR_LOAD_MEDIA_MSG, DevMgrProcessRequest},
    {DEVMGR_UNLOAD_MEDIA_MSG, DevMgrProcessRequest},
    {DEVMGR_INIT_MEDIA_MSG, DevMgrProcessRequest},
    {DEVMGR_POSITION_MEDIA_MSG, DevMgrProcessRequest},
    {DEVMGR_CHECK_MEDIA_MSG, DevMgrProcessRequest},
    {DEVMGR_READ_BLOCK_MSG, DevMgrProcessRequest},
    {DEVMGR_WRITE_END_SEGMENT_MSG, DevMgrProcessRequest},
    {DEVMGR_GET_POSITION_MSG, DevMgrProcessRequest},
    {DEVMGR_OPEN_WITH_POSITION_MSG, DevMgrProcessRequest},
    {DEVMGR_OPEN_DEVICE_NDMP_MSG, DevMgrProcessRequest},
    {DEVMGR_GENERATE_WRITE_ERROR_MSG, DevMgrGenerateWriteError},
    {DEVMGR_GENERATE_READ_ERROR_MSG, DevMgrGenerateReadError},
    {DEVMGR_GENERATE_POSITION_ERROR_MSG, DevMgrGeneratePositionError},
    {DEVMGR_GENERATE_FILEMARK_ERROR_MSG, DevMgrGenerateFilemarkError},
    {DEVMGR_DATA_TRANSFER_MSG, DevMgrProcessRequest},
    {DEVMGR_DATA_CONNECTION_WRITE_REQUEST_MSG, DevMgrWriteConnect},
    {DEVMGR_SEGMENT_END_MSG, DevMgrSegmentEnd},
    {DEVMGR_DATA_CONNECTION_READ_REQUEST_MSG, DevMgrReadConnect},
    {DEVMGR_DATA_CONNECTION_POSITION_MSG, DevMgrOffsetPosition},
    {DEVMGR_DATA_CONNECTION_TRUNCATE_MSG, DevMgrTruncate},
    {DEVMGR_NDMP_TRANSFER_START_REQUEST_MSG, DevMgrNdmpTransferStartRequest},
    {DEVMGR_NDMP_TRANSFER_STOP_REQUEST_MSG, DevMgrNdmpTransferStopRequest},
    {DEVMGR_NDMP_TRANSFER_ABORT_REQUEST_MSG, DevMgrNdmpTransferAbortRequest},
    {DEVMGR_NDMP_TRANSFER_RESET_REQUEST_MSG, DevMgrNdmpTransferResetRequest},
    {DEVMGR_NDMP_TRANSFER_CONTINUE_REQUEST_MSG, DevMgrNdmpTransferContinueRequest},
    {DEVMGR_NDMP_TRANSFER_GO_ACTIVE_MSG, DevMgrNdmpGoActive},
    {NDMP_NOTIFY_MOVER_HALTED_POST_MSG, DevMgrNdmpMoverHaltedPost},
    {NDMP_NOTIFY_MOVER_PAUSED_POST_MSG, DevMgrNdmpMoverPausedPost},
    {DATA_CHANNEL_NDMP_TRANSFER_EOD_MSG, DevMgrNdmpTransferEod},
    {-1, nullptr},
};

const char* messageName(int32_t type, char* buffer, int32_t size) {
    return MsgNameWithBuffer(type, buffer, size);
}

/* breakWait - the main loop's wait ends when the break-wait flag is set (result 10) */
int32_t breakWait(int32_t* result, void*) {
    // The exit state ends the wait as well, even with the flag clear. This matters when a handler
    // sets DEVMGR_STATE_EXIT but still returns the ordinary handled result, as happens after a
    // failed device set-up: this test is what brings DevMgrMain back to its loop condition.
    if (!gtDevMgr.breakWait && gtDevMgr.state != DEVMGR_STATE_EXIT)
        return 0;
    *result = 10;
    return 1;
}

// Writes the drive's option rows to the trace at verbose level. A null list gives no output, and
// list items that yield no stanza are passed over.
void traceStanzas(ListO* options) {
    for (ListNodeO* n = options != nullptr ? options->first : nullptr; n != nullptr; n = n->next) {
        StnzT* stanza = n->item != nullptr ? ObjGetStanza(n->item) : nullptr;
        if (stanza == nullptr)
            continue;
        ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "Stanza [%s:%s]",
                    stanza->category != nullptr ? stanza->category : "",
                    stanza->title != nullptr ? stanza->title : "");
        for (int32_t k = 0; k < stanza->keyCount; ++k) {
            StnzKeyT* key = stanza->keys[k];
            if (key == nullptr)
                continue;
            ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "  Key '%s'", key->keyword);
            // Keys are indexed from 0 but values from 1, so a key with two values is read at 1 and
            // 2. Starting at 0 or stopping before the count would lose the last value.
            for (int32_t v = 1; v <= StnzKeyValueCount(key); ++v)
                ModuleTrace(__LINE__, 0, TRACE_VERBOSE, "    Value %2ld '%s'", long(v),
                            StnzKeyValue(key, v) != nullptr ? StnzKeyValue(key, v) : "");
        }
    }
}

// Adopts the requester as media manager, tries to set up statistics, takes over the drive if the
// task carries one, and sends exactly one DEVMGR_HAVE_TASK_MSG at the end. The manager has to be
// replaced before that reply, because the reply is addressed to it.
void deviceInterfaceTask(PmgrTaskExtO* task) {
    ObjIntegerO* result = ObjIntegerNew(6);
    gtDevMgr.requestId = task->taskId;
    ScsiCleanupOnDevOSFailed(1);
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process DEVICE_INTERFACE message");
    ObjRelease(&gtDevMgr.manager);
    if (task->requester != nullptr) {
        // The requester belongs to the task object, so the global takes a reference of its own in
        // order to outlive the message.
        ObjIncRefCount(task->requester);
        gtDevMgr.manager = task->requester;
        // The death notice asked for here is what DevMgrProcessDeathHandler compares with
        // gtDevMgr.manager to end the process.
        ProcInformOnDeath(gtDevMgr.manager);
    }
    // Statistics are optional: a failure in either step is only traced, and status is left alone,
    // so the drive task goes on without recording.
    if (StatsConnect() == 1) {
        if (DevMgrStatsSetup())
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Performance recording setup OK");
        else
            ModuleTrace(__LINE__, 0, TRACE_NORMAL,
                        "Failed to setup performance recording. Wont record anything");
    } else {
        gtDevMgrStats.recordPerformance = 0;
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Cannot connect to stats mngr!");
    }
    int32_t status = DEV_SUCCESS;
    // The type check guards the cast below. Task data that is absent or of another kind skips the
    // whole block and leaves status at DEV_SUCCESS.
    if (task->taskData != nullptr && ObjCheckType(task->taskData, DEVMGR_DEVFD_MAGIC)) {
        ObjRelease(&gtDevMgr.device);
        // The old device is let go first, then the new one gets its own reference, since the task
        // still holds the original one.
        ObjIncRefCount(task->taskData);
        gtDevMgr.device = static_cast<DevMgrDevFdO*>(task->taskData);
        traceStanzas(gtDevMgr.device->oOptions);
        DevMgrStatsReadConfig();
        if (!DevMgrVariantSetupDevice()) {
            ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Failed to setup FD");
            // Setting the exit state does not leave this function: the reply below still goes out
            // with DEV_FAILED, so the media manager learns of the failure before the main loop
            // ends.
            gtDevMgr.state = DEVMGR_STATE_EXIT;
            status = DEV_FAILED;
        }
    }
    DevMgrSendManagerMsg(DEVMGR_HAVE_TASK_MSG, status, "", result, 0);
    ObjRelease(&result);
}

// A null message or address counts as no match, so nothing passes as coming from the manager while
// gtDevMgr.manager is null.
bool isFrom(const MsgMessageO* message, const MsgAddressO* address) {
    return message != nullptr && address != nullptr && MsgIsFrom(message, address) == 1;
}

} // namespace

// Values outside the table, negative ones included, give UNKNOWN instead of an index out of range,
// so the result can go straight into a trace format.
const char* DevMgrStateName(int32_t state) {
    return state >= 0 && state <= DEVMGR_STATE_DATA_TRANSFER_PENDING ? kStateNames[state] : "UNKNOWN";
}

// Returns 1 when the message came from the current media manager and 0 otherwise. A refusal is
// only traced; no answer goes back to the sender, and the caller must stop on 0.
int32_t DevMgrFromManager(const MsgMessageO* message) {
    if (isFrom(message, gtDevMgr.manager))
        return 1;
    char name[80];
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Drop '%s' from a process that is not the media manager",
                messageName(message->type, name, int32_t(sizeof name)));
    return 0;
}

// Checks the body's type before casting it, then the sender, then dispatches on the interface
// type. Each path returns the handled result, so a refused task is consumed and the process keeps
// waiting; an interface type that matches neither branch is consumed without a reply from here.
int32_t DevMgrTaskHandler(MsgMessageO* message, void*) {
    if (message == nullptr || message->body == nullptr || !ObjCheckType(message->body, PMGR_TASK_EXT_MAGIC)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Bad task object");
        return eMsgWaitResultHandled;
    }
    if (!isFrom(message, MsgProcMgrAddress())) {
        /* Only the process manager hands out tasks: a task from anyone else would take the drive. */
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Drop a task that did not come from the process manager");
        return eMsgWaitResultHandled;
    }
    auto* task = static_cast<PmgrTaskExtO*>(message->body);
    // Log messages go to whoever asked for the task; without a requester they go to the sender of
    // the message. Address and task context are both set before dispatch so that anything logged
    // during the task already uses them.
    LogSetAddress(task->requester != nullptr ? task->requester : message->source);
    TaskSetTaskContext(static_cast<TaskContextO*>(task->taskContext));
    if (task->interfaceType == DEVMGR_TASK_DEVICE_INTERFACE) {
        deviceInterfaceTask(task);
    } else if (task->interfaceType == DEVMGR_TASK_DEVICE_SEARCH) {
        /* A device search is its own process's one job: answered, the process ends. */
        DevMgrSearchTask(task);
    }
    return eMsgWaitResultHandled;
}

/* fromLocalMediaManager - the media manager of this machine (process 4) gives a device manager
 * its drive and stops it when the drive is unmapped, removed, reconfigured or taken offline */
static bool fromLocalMediaManager(const MsgMessageO* message) {
    const MsgAddressO* source = message->source;
    // The type check comes first and short-circuits, so the remaining tests are only made on a
    // real address object. A process 4 on another machine fails the local-machine test.
    return ObjCheckType(source, MSG_ADDRESS_MAGIC) && !MsgIsAChannel(source) && MsgIsLocalMachine(source) &&
           MsgGetProcessId(source) == 4;
}

// A kill request must come from the local media manager or from a sender that
// MsgWaitSenderIsEntitled accepts; otherwise it is swallowed and the state stays as it was. Going
// into exit returns -1 instead of the handled result.
int32_t DevMgrExitHandler(MsgMessageO* message, void*) {
    if (message->type == PMGR_KILL_YOURSELF_MSG && !fromLocalMediaManager(message) &&
        MsgWaitSenderIsEntitled(message) != 1)
        return eMsgWaitResultHandled;
    char name[80];
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Got a '%s' go into exit state",
                messageName(message->type, name, int32_t(sizeof name)));
    // Cleanup is requested here, before the main loop has seen the exit state; DevMgrMain makes
    // the same call after its loop.
    ProcCleanup(0);
    gtDevMgr.state = DEVMGR_STATE_EXIT;
    return -1;
}

// Registered for lost machines and unreachable processes so that these notices are consumed and
// traced without touching the state or the drive.
int32_t DevMgrIgnoreHandler(MsgMessageO* message, void*) {
    char name[80];
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Ignore '%s' in state '%s'",
                messageName(message->type, name, int32_t(sizeof name)), DevMgrStateName(gtDevMgr.state));
    return eMsgWaitResultHandled;
}

// Distinguishes three deaths: the media manager's ends this process, the plugin's breaks off a
// running transfer, and that of another process is consumed without effect. The manager is tested
// first, so its death wins whatever the transfer state.
int32_t DevMgrProcessDeathHandler(MsgMessageO* message, void*) {
    ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Process Death Notify Messsage (BEGIN)");
    if (message->body == nullptr || !ObjCheckType(message->body, PMGR_PROCESS_DIED_MAGIC))
        return eMsgWaitResultHandled;
    const MsgAddressO* dead = static_cast<PmgrProcessDiedO*>(message->body)->address;
    if (dead == nullptr)
        return eMsgWaitResultHandled;
    if (gtDevMgr.manager != nullptr && MsgAddressEqual(dead, gtDevMgr.manager)) {
        ModuleTrace(__LINE__, 0, TRACE_NORMAL, "Media Manager has gone down");
        gtDevMgr.state = DEVMGR_STATE_EXIT;
        return -1;
    }
    if (gtDevMgr.plugin == nullptr || !MsgAddressEqual(dead, gtDevMgr.plugin))
        return eMsgWaitResultHandled;
    bool tell = false;
    // The two data transfer states take precedence over the NDMP flag. With state SegmentIdle and
    // ndmpTransferActive set, the second branch runs; with state DataTransfer, the flag is not
    // looked at.
    if (gtDevMgr.state == DEVMGR_STATE_DATA_TRANSFER ||
        gtDevMgr.state == DEVMGR_STATE_DATA_TRANSFER_PENDING) {
        // The pending case needs an extra step, and the state is tested for it before
        // DevMgrChannelError handles the break common to both states.
        if (gtDevMgr.state == DEVMGR_STATE_DATA_TRANSFER_PENDING)
            DevMgrPluginGoneWhilePending();
        DevMgrChannelError();
        tell = true;
    } else if (gtDevMgr.ndmpTransferActive) {
        // Cleared before the manager is told, so a second death notice for the same plugin does
        // not report the abort again.
        gtDevMgr.ndmpTransferActive = 0;
        MsgSendObject(gtDevMgr.manager, DEVMGR_NDMP_TRANSFER_ABORTED_MSG, nullptr);
        tell = true;
    }
    // A plugin that dies while nothing is being transferred leaves tell false, and no log message
    // is written.
    if (tell) {
        ObjStringO* dump = nullptr;
        // The trace excerpt starts at the current request when one has been recorded; otherwise a
        // null start is passed.
        TraceDumpToString(&dump, gtDevMgr.haveRequestStart ? &gtDevMgr.requestStart : nullptr);
        LogMessageWithContext(100014, 96, &gtDevMgr.jobUnique, dump, "%s", "Plugin has gone down");
        ObjRelease(&dump);
    }
    return eMsgWaitResultHandled;
}

// Registered with ProcAddCleanupRoutine before any task can arrive, so it must cope with a process
// that never had a drive: the device and the driver entry are both checked before closing. The
// data channel is released before the device is closed, and the variant's own cleanup follows the
// close.
void DevMgrCleanup(void*, int32_t) {
    ObjRelease(&gtDevMgr.dataChannel);
    if (gtDevMgr.device != nullptr && gtDevMgr.driver.CloseDevice != nullptr)
        gtDevMgr.driver.CloseDevice(gtDevMgr.device);
    DevMgrVariantCleanup();
    ObjRelease(&gtDevMgr.ndmpDevice);
}

// Start-up order matters: the log name is built before process initialisation, which takes it as
// an argument, and kinds, lookup tables and handlers are all in place before the first wait can
// deliver a message.
int DevMgrMain(int argc, char** argv) {
    char logName[64];
    const char* first = argc > 1 ? argv[1] : nullptr;
    DevMgrVariantLogFileName(logName, int32_t(sizeof logName), first);
    srand(unsigned(time(nullptr)));
    // The instance text is passed on only with exactly one argument, while the log name uses the
    // first argument whenever there is one. With two arguments the log name still sees argv[1],
    // but instance is null.
    const char* instance = argc == 2 ? argv[1] : nullptr;
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_TRACE_FILE, logName, PROC_TAG_ID_TEXT, instance, PROC_TAG_END))
        return 1;
    ModuleTrace(__LINE__, 0, TRACE_ALWAYS, "Device Manager Started");
    int32_t force = 0;
    CfgGetBoolean(&force, "configure.cfg", "Data Channels", "Force Sockets", 0);
    gtDevMgr.forceSockets = force != 0;
    LogSetClass("Media");
    LogSetAddress(MsgLocalAddress());
    ProcAddCleanupRoutine(DevMgrCleanup, nullptr);
    DevMgrRegisterKinds();
    ScsiInitLookupTables(nullptr);
    // The job id must hold a defined invalid value early, because DevMgrProcessDeathHandler passes
    // it to the log even if no job has set it.
    UniqueInvalidate(&gtDevMgr.jobUnique);
    UniqueInvalidate(&gtTransferContext.unique);
    for (const Handler* h = kHandlers; h->type != -1; ++h)
        MsgWaitAddHandler(h->type, h->handler, nullptr);
    DevMgrVariantInitialize();
    // Set after the variant's initialisation, so a state assigned in there would be overwritten
    // here.
    gtDevMgr.state = DEVMGR_STATE_UNINITIALIZED;
    // The end of a wait does not end the process: the loop waits again until some handler has set
    // the exit state.
    while (gtDevMgr.state != DEVMGR_STATE_EXIT)
        MsgWaitOnCallbackWithTimeout(breakWait, nullptr, nullptr);
    ProcCleanup(0);
    return 1;
}
