/*
 * schedtasks - the task interfaces of the schedule manager, the database backup requested
 * on a channel and the restore of the schedule database (see schedtasks.h).
 */
#include "scheduler/schedtasks.h"

#include <unistd.h>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "messages/msgtypes.h"
#include "plugin/plgloop.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedjobs.h"
#include "scheduler/schedpolicy.h"
#include "scheduler/schedrep.h"

HV_TRACE_MODULE("SCHEDMGR")

namespace {

int32_t gBusy = 0; /* a backup on a channel or a restore runs */

/* PMGR_PROCESS_DIED "o;...": the first field names the process */
struct ProcessDiedView {
    MsgAddressO* address;
};

/* Busy - the busy flag for exactly the time of one backup or restore */
struct Busy {
    Busy() { gBusy = 1; }
    ~Busy() { gBusy = 0; }
    Busy(const Busy&) = delete;
    Busy& operator=(const Busy&) = delete;
};

/* openToRequester - the channel to the task's requester, with the task's connection data */
MsgAddressO* openToRequester(PmgrTaskExtO* task) {
    MsgAddressO* channel = nullptr;
    if (task->requester == nullptr ||
        MsgChannelOpenInternal(&channel, task->requester, task->taskData, nullptr, 1, 1, 1) != 1)
        return nullptr;
    return channel;
}

/* sendFlag - DB_RESTORE_START or DB_RESTORE_STATUS {own process name, flag} on the channel */
void sendFlag(MsgAddressO* channel, int32_t type, uint32_t kind, int32_t flag) {
    hv::ScopedObject<SchedDbRestoreFlagO> body;
    if (!ObjCreateInternal(reinterpret_cast<void**>(body.out()), int32_t(sizeof(SchedDbRestoreFlagO)), kind,
                           "s;b;", nullptr, MemGetDefaultPoolId()))
        return;
    body.p->process = StrDuplicateIntoPool(ProcName(), MemGetDefaultPoolId());
    body.p->flag = flag;
    MsgSendObject(channel, type, body.p);
}

bool fromLocalProcessManager(const MsgMessageO* message) {
    return ObjCheckType(message->source, MSG_ADDRESS_MAGIC) && message->source->machineName != nullptr &&
           MsgAddressEqual(message->source, MsgProcMgrAddress()) == 1;
}

/* serveNothing - after a restore the database on disk is for the next start: every message
 * is dropped until the process manager's kill, a messaging failure or the requester's
 * death ends the process. */
[[noreturn]] void serveNothing(MsgAddressO* requester) {
    for (;;) {
        MsgMessageO* message = nullptr;
        if (MsgReceive(&message, nullptr) != 1 || message == nullptr)
            continue;
        int32_t type = message->type;
        int32_t exitCode = 0;
        bool end = false;
        /* Received without the waits: a life-cycle message from a sender not entitled to it
         * is dropped, traced. */
        if (MsgWaitSenderIsEntitled(message) != 1) {
            ObjRelease(&message);
            continue;
        }
        if (type == PMGR_KILL_YOURSELF_MSG) {
            ModuleTrace(40, 0, TRACE_ALWAYS, "Received kill message");
            exitCode = 1;
            end = true;
        } else if ((type >= MSG_LOST_RECEIVE_QUEUE_MSG && type <= MSG_UNEXPECTED_SEND_ERROR_MSG) ||
                   type == MSG_FATAL_SELECT_ERROR_MSG) {
            ModuleTrace(41, 0, TRACE_ALWAYS, "Fatal error in messaging subystem");
            exitCode = 1;
            end = true;
        } else if (type == PMGR_PROCESS_DIED_MSG && fromLocalProcessManager(message) &&
                   ObjCheckType(message->body, PMGR_PROCESS_DIED_MAGIC)) {
            MsgAddressO* dead = static_cast<ProcessDiedView*>(message->body)->address;
            if (ObjCheckType(dead, MSG_ADDRESS_MAGIC) && MsgAddressEqual(dead, requester) == 1) {
                exitCode = -1;
                end = true;
            }
        }
        ObjRelease(&message);
        if (end) {
            ProcCleanup(exitCode);
            _exit(exitCode & 0xff); /* ProcCleanup has run before: leave all the same */
        }
    }
}

/* restore - interface 13 */
void restore(PmgrTaskExtO* task) {
    MsgAddressO* channel = openToRequester(task);
    if (channel == nullptr) {
        ModuleTrace(42, 0, TRACE_ALWAYS, "Failed to open channel for DBRESTORE");
        return;
    }
    /* The restore reads from this process only: the one whose death is watched. */
    MsgAddressO* requester = nullptr;
    if (MsgGetSenderFromSource(&requester, channel) != 1 || requester == nullptr) {
        MsgChannelClose(&channel);
        return;
    }
    ProcInformOnDeath(requester);
    if (gBusy) {
        sendFlag(channel, DB_RESTORE_START_MSG, DB_RESTORE_START_MAGIC, 0);
        MsgChannelClose(&channel);
        ObjRelease(&requester);
        return;
    }
    sendFlag(channel, DB_RESTORE_START_MSG, DB_RESTORE_START_MAGIC, 1);
    int32_t restored = 0;
    {
        Busy busy;
        restored = SchedDbRestore(channel, 0);
    }
    sendFlag(channel, DB_RESTORE_STATUS_MSG, DB_RESTORE_STATUS_MAGIC, restored);
    MsgChannelClose(&channel);
    if (restored == 1)
        serveNothing(requester);
    ObjRelease(&requester);
}

/* backupSize - interface 12 */
void backupSize(PmgrTaskExtO* task) {
    MsgAddressO* channel = openToRequester(task);
    if (channel == nullptr) {
        ModuleTrace(43, 0, TRACE_ALWAYS, "Failed to open channel for DBBACKUP");
        return;
    }
    SchedDbSendBackupSize(channel);
    MsgChannelClose(&channel);
}

/* mayBackUp - the channel's user holds USER_ADMIN, or its peer is a local process outside
 * a proxy (the machine's own backup agent) */
bool mayBackUp(MsgMessageO* message) {
    void* authorisation = nullptr;
    bool admin = SchedGetMsgChannelAuth(&authorisation, message) == 1 &&
                 SchedCheckPrivilege(authorisation, "USER_ADMIN") == 1;
    ObjRelease(&authorisation);
    if (admin)
        return true;
    if (MsgIsFromAProxy(message) == 1)
        return false;
    MsgAddressO* peer = nullptr;
    bool local = MsgGetSender(&peer, message) == 1 && peer != nullptr && MsgIsLocalMachine(peer) == 1;
    ObjRelease(&peer);
    return local;
}

} // namespace

extern "C" {

int32_t SchedDatabaseBusy(void) {
    return gBusy;
}

int32_t SchedServeTask(MsgMessageO* message, PmgrTaskExtO* task) {
    switch (task->interfaceType) {
    case 1: {
        ModuleTrace(44, 0, TRACE_ALWAYS, "Using PROC_INTERFACE_BROWSE");
        /* Asynchronous: the channel is announced by MSG_CONNECTED_MSG naming the peer "GUI". */
        return PlgConnectToGuiInternal(nullptr, task, 1, 0) == 1 ? 1 : 0;
    }
    case 4:
        ModuleTrace(12, 0, TRACE_ALWAYS, "Schedule Manager was run at start of day");
        return 1;
    case 9:
        ModuleTrace(45, 0, TRACE_ALWAYS, "Using PROC_INTERFACE_PROGRESS");
        return SchedGuiMonitorJob(message);
    case 12:
        backupSize(task);
        return 1;
    case 13:
        restore(task);
        return 1;
    case 21:
        /* The reports library answers the requester itself, whether it serves the table or not. */
        ModuleTrace(13, 0, TRACE_ALWAYS, "Got GET_TABLE interface");
        SchedRepHandleGetTable(task);
        return 1;
    case 22:
        ModuleTrace(14, 0, TRACE_ALWAYS, "Got GET_TABLE_FIELDS interface.");
        SchedRepHandleGetTableFields(task);
        return 1;
    default:
        ModuleTrace(15, 0, TRACE_ALWAYS, "Unsupported interface %ld", long(task->interfaceType));
        return 0;
    }
}

int32_t SchedDbBackupRequestHandler(MsgMessageO* message, void*) {
    MsgAddressO* source = nullptr;
    if (MsgIsFromAChannel(message) != 1 || MsgGetSource(&source, message) != 1 || source == nullptr) {
        ModuleTrace(46, 0, TRACE_ALWAYS, "Got database backup request off channel - error");
        MsgSendReply(message, DB_DATABASE_ERROR_MSG, nullptr);
        return eMsgWaitResultHandled;
    }
    auto* id = static_cast<ObjUniqueO*>(message->body);
    if (!mayBackUp(message)) {
        ModuleTrace(47, 0, TRACE_ALWAYS, "Database backup refused: no USER_ADMIN and not a local agent");
        MsgSendObject(source, DB_DATABASE_ERROR_MSG, nullptr);
    } else if (gBusy) {
        MsgSendObject(source, DB_DATABASE_BUSY_MSG, nullptr);
    } else {
        Busy busy;
        SchedDbBackup(source, ObjCheckType(id, OBJ_UNIQUE_MAGIC) ? reinterpret_cast<const UniqueT*>(id->id)
                                                                 : nullptr);
    }
    MsgChannelClose(&source);
    ObjRelease(&source);
    return eMsgWaitResultHandled;
}

} /* extern "C" */
