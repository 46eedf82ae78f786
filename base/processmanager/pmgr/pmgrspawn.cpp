/*
 * NAME
 *      pmgrspawn - starting processes, their status reports, their deaths, and the requests
 *      that act on a single process
 *
 * SYNOPSIS
 *      int32_t PmgrStartLocalProcess(PmgrProcControlT** out, const char* name, const char* locale,
 *                                    void* task, PmgrProcessStatusO* adoption);
 *      int32_t PmgrSpawn(PmgrProcControlT* record);
 *      void    PmgrProcessStatus(PmgrProcControlT* record, PmgrProcessStatusO* status);
 *      int32_t PmgrAddProcess(PmgrProcControlT* record);
 *      void    PmgrCheckChildren(void);
 *      void    PmgrCheckAdoptedProcesses(void);
 *      void    PmgrProcessChildDeath(PmgrProcControlT* record);
 *      void    PmgrTerminateChildren(void);
 *      handlers of 1040, 1004, 1024, 1007, 1005, 1044, 1012, 1013, 1001 and 1104
 *
 * DESCRIPTION
 *      PmgrStartLocalProcess gives a name its process id and a slot and either adopts a
 *      process that started by other means (an adoption status is given) or spawns the
 *      programs.cfg program of that name. A well-known id (up to 99) is never started
 *      twice; a counter id is drawn again until a free one is found. The result codes are
 *      the ones a task answer carries: 0, 7, 12, 13, 14 and 15.
 *
 *      Status reports drive the slot's state: 0 Creating, 1 Initializing, 2 Waiting for
 *      task, 3 Busy, 4 Exiting, 5 Zombie, 6 Restart Service. ALIVE answers the task
 *      request that started the process, sends its locale and its shared-memory attach
 *      message; TASK_REQUIRED hands over a pending task.
 *
 *      Children are reaped by polling waitpid in the main loop (SIGCHLD only interrupts
 *      the wait), never in a signal handler. Adopted processes, which are no children,
 *      are probed with signal 0. A death answers a pending task request, tells the
 *      death-notify list, takes the dead process's own death-notify requests off the other
 *      processes' lists, deletes registered and owned temporary files, removes
 *      semaphore sets and releases the record, or keeps it as a Zombie while viewers
 *      read its progress buffer; a death notice asked for a Zombie is sent at once, as
 *      for an unknown process. A well-known process that dies outside a shutdown is
 *      started again under its id, with a restart task of interface type 4.
 *
 *      Status reports that adopt a process, and every request that names files or
 *      processes to delete or kill, are taken only from processes of this machine that
 *      did not come over a channel: a remote peer could otherwise make the process
 *      manager signal any pid of the machine or delete any file.
 *
 * DIAGNOSTICS
 *      The death of the communications or network manager outside a shutdown ends the
 *      process manager (exit status 1). Bad notify bodies call ProcCrash(0).
 */
#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/sem.h>
#include <sys/wait.h>

#include <string>
#include <vector>

#include "hv/bytes.h"
#include "core/cfg.h"
#include "core/filetmp.h"
#include "core/memory.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/pathwrappers.h"
#include "core/procstart.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "messages/msgtypes.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

#include "pmgr.h"
#include "pmgrprocs.h"
#include "messages/pmgr.h"

HV_TRACE_MODULE("PMGRSPWN")

namespace {

using hv::PoolString;
using hv::ScopedObject;

const char kPrograms[] = "programs.cfg";
const char kMonitor[] = "monitor.cfg";
const char kTraceLevelVariable[] = "HVTRACELEVEL";
const char kRegisterProcessFormat[] = "b;i;i;i;";

const char* machineOf(const MsgAddressO* address) {
    return address != nullptr && address->machineName != nullptr ? address->machineName : "";
}

long idOf(const MsgAddressO* address) {
    return address != nullptr ? long(address->processId) : 0L;
}

/* sendBody - sends a body made by the caller and drops the caller's reference */
template <typename T> bool sendBody(MsgAddressO* to, int32_t type, T** body) {
    bool ok = *body != nullptr && MsgSendObject(to, type, *body) == 1;
    ObjRelease(body);
    return ok;
}

/* isAddress - a body field that really is an address */
bool isAddress(const void* object) {
    return object != nullptr && ObjCheckTypeInternal(object, MSG_ADDRESS_MAGIC);
}

/* senderRecord - the record of the message's source when that is a local process */
PmgrProcControlT* senderRecord(const MsgMessageO* message) {
    return message != nullptr ? PmgrFindByAddress(message->source) : nullptr;
}

/* sendProcessDied - PMGR_PROCESS_DIED_MSG about the dead address to one process */
void sendProcessDied(MsgAddressO* to, MsgAddressO* dead) {
    PmgrProcessDiedO* body = nullptr;
    if (!ObjCreate(&body, PmgrProcessDiedO, PMGR_PROCESS_DIED_MAGIC, PMGR_PROCESS_DIED_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    ObjIncRefCount(dead);
    body->address = dead;
    ModuleTrace(1, 0, TRACE_VERBOSE, "PmgrNotifyOfDeath(0x%p, 0x%p)", static_cast<void*>(to),
                static_cast<void*>(dead));
    sendBody(to, PMGR_PROCESS_DIED_MSG, &body);
}

/* exportFlag - HVLOGMEMORYALLOCATION and its kin from monitor.cfg for the child */
void exportFlag(const char* variable, const char* stanza, const char* name) {
    int32_t on = 0;
    CfgGetBoolean(&on, kMonitor, stanza, name, 0);
    setenv(variable, on ? "true" : "false", 1);
}

/* Trace level override of one child: set for the spawn, put back afterwards. */
struct TraceLevelOverride {
    bool changed = false;
    bool hadOld = false;
    std::string old;
    explicit TraceLevelOverride(const char* name) {
        PoolString level;
        if (!TraceGetTraceLevelOverride(&level.p, name) || level.p == nullptr)
            return;
        ModuleTrace(2, 0, TRACE_NORMAL, "Overriding trace level for '%s' to '%s'", name, level.p);
        const char* current = getenv(kTraceLevelVariable);
        hadOld = current != nullptr;
        if (hadOld)
            old = current;
        setenv(kTraceLevelVariable, level.p, 1);
        changed = true;
    }
    ~TraceLevelOverride() {
        if (!changed)
            return;
        if (hadOld)
            setenv(kTraceLevelVariable, old.c_str(), 1);
        else
            unsetenv(kTraceLevelVariable);
    }
};

/* Queued status reports of one process, taken out of the receive queue in queue order. */
struct QueuedWalk {
    int32_t processId;
    std::vector<ListNodeO*> nodes;
};

int32_t collectQueuedStatus(void* cookie, ListNodeO* node) {
    auto* walk = static_cast<QueuedWalk*>(cookie);
    auto* packet = static_cast<MsgPacketO*>(node->item);
    int32_t type = MsgPacketMsgType(packet);
    if (type != PMGR_PROCESS_STATUS_MSG && type != PMGR_PROCESS_INITIAL_STATUS_MSG &&
        type != PMGR_START_OF_DAY_READY_MSG)
        return 1;
    if (type == 0 || packet->data.size < MSG_PACKET_MIN_SIZE)
        return 1;
    const auto* bytes = static_cast<const unsigned char*>(packet->data.data);
    auto word = [bytes](int32_t at) { return int32_t(hv::GetLe32(bytes + at)); };
    if (word(MSG_PACKET_SOURCE_OFFSET) == MSG_MACHINE_ID_LOCAL &&
        word(MSG_PACKET_SOURCE_OFFSET + 4) == walk->processId)
        walk->nodes.push_back(node);
    return 1;
}

/* handleQueuedStatus - the record's status reports and start-of-day answer still waiting,
 * applied now so that its last words count before its death is handled. What the
 * connection already holds is taken in first: a process that answers and exits at once is
 * often reaped before its answer has been read. */
void handleQueuedStatus(PmgrProcControlT* record) {
    MsgUpdateReceiveList(gtMsgImmediateTimeout);
    QueuedWalk walk{record->processId, {}};
    MsgWalkReceiveList(collectQueuedStatus, &walk);
    std::vector<MsgMessageO*> messages;
    for (ListNodeO* node : walk.nodes) {
        MsgMessageO* message = nullptr;
        if (MsgMessageFromPacket(&message, static_cast<MsgPacketO*>(node->item)) == 1)
            messages.push_back(message);
        ListRemoveItem(node);
    }
    for (MsgMessageO*& message : messages) {
        /* A report may end the record (EXITING of an adopted process): stop then. */
        if (PmgrFindProcess(record->processId) == record) {
            if (MsgType(message) == PMGR_PROCESS_STATUS_MSG)
                PmgrProcessStatusMsg(message, nullptr);
            else if (MsgType(message) == PMGR_START_OF_DAY_READY_MSG)
                PmgrStartOfDayReady(message, nullptr);
            else
                PmgrProcessInitialStatusMsg(message, nullptr);
        }
        ObjRelease(&message);
    }
}

/* applyReport - a status report of a known or adoptable sender */
void applyReport(MsgMessageO* message, PmgrProcessStatusO* status) {
    if (status->state == PMGR_STATUS_ADOPT || status->state == PMGR_STATUS_ADOPT_THREAD) {
        if (!PmgrIsLocalSender(message)) {
            ModuleTrace(3, 1, TRACE_ALWAYS, "Refusing adoption of a process from %s:%ld",
                        machineOf(message->source), idOf(message->source));
            return;
        }
        ModuleTrace(4, 0, TRACE_NORMAL, "Pmgr to adopt local process");
        PmgrProcControlT* record = nullptr;
        if (PmgrStartLocalProcess(&record, "Adopted", nullptr, nullptr, status) != PMGR_OK ||
            record == nullptr)
            return;
        ModuleTrace(5, 0, TRACE_NORMAL, "Adopt process real Id %ld hv Id %ld", long(record->realPid),
                    long(record->processId));
        PmgrProcessStatus(record, status);
        return;
    }
    PmgrProcControlT* record = senderRecord(message);
    if (record == nullptr) {
        ModuleTrace(6, 1, TRACE_NORMAL, "got a process status from an unknown process %s:%ld",
                    machineOf(message->source), idOf(message->source));
        return;
    }
    ModuleTrace(7, 0, TRACE_VERBOSE, "Pmgr found existing process = '%s'", hv::orNull(record->name));
    PmgrProcessStatus(record, status);
}

/* sendLocale - PMGR_SET_LOCALE_MSG with the record's locale */
void sendLocale(PmgrProcControlT* record) {
    PmgrSetLocaleO* body = nullptr;
    if (!ObjCreate(&body, PmgrSetLocaleO, PMGR_SET_LOCALE_MAGIC, PMGR_SET_LOCALE_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    body->locale = StrDuplicateIntoPool(record->locale, MemGetDefaultPoolId());
    ModuleTrace(8, 0, TRACE_NORMAL, "Set process '%s:%ld' locale to '%s'", machineOf(record->address),
                long(record->processId), record->locale);
    if (!sendBody(record->address, PMGR_SET_LOCALE_MSG, &body))
        ModuleTrace(9, 1, TRACE_NORMAL, "Failed to send locale to new task (%s)", record->locale);
}

/* sendAttach - the slot, time area, progress buffer and (viewers) table to the process */
void sendAttach(PmgrProcControlT* record, const PmgrProcessStatusO* status) {
    if (status->progress && record->progressSlot == 0) {
        int32_t slot = PmgrAssignProgressSlot();
        if (slot > 0) {
            record->progressSlot = slot;
            record->progressReferences = 1;
            ModuleTrace(10, 0, TRACE_NORMAL, "Assign process %ld, progress slot %ld, at offset %ld",
                        long(record->processId), long(slot), long(PmgrProgressOffset(slot)));
        }
    }
    PmgrAttachToUnixShmO* body = nullptr;
    if (!ObjCreate(&body, PmgrAttachToUnixShmO, PMGR_ATTACH_TO_UNIX_SHM_MAGIC, PMGR_ATTACH_TO_UNIX_SHM_FORMAT,
                   MemGetDefaultPoolId()))
        return;
    if (!PmgrFillAttach(record, status->viewer, body)) {
        ObjRelease(&body);
        return;
    }
    sendBody(record->address, PMGR_ATTACH_TO_SHM_MSG, &body);
}

/* sendPendingTask - hands the pending task over: PMGR_TASK_MSG, state Busy */
void sendPendingTask(PmgrProcControlT* record) {
    MsgSendObject(record->address, PMGR_TASK_MSG, record->pendingTask);
    ObjRelease(&record->pendingTask);
    PmgrSetState(record, PROC_STATE_BUSY);
}

/* deathOfAdopted - an adopted process's end is known only from what it says */
void deathOfAdopted(PmgrProcControlT* record) {
    if (!record->adopted)
        return;
    if (record->threadContext)
        ModuleTrace(11, 0, TRACE_NORMAL, "About to stop monitoring thread");
    PmgrProcessChildDeath(record);
}

/* deleteRegisteredFile - a registered file lies in the temporary directory: its leaf name,
 * or a path whose directory is that directory. unlink never follows the last link. */
bool deleteRegisteredFile(const char* path) {
    if (path == nullptr || path[0] == '\0')
        return false;
    const char* slash = strrchr(path, '/');
    if (slash == nullptr)
        return FileTmpDelete(path) == 1;
    PoolString directory;
    directory.p = FileGetTmpDir();
    if (directory.p == nullptr)
        return false;
    std::string wanted = directory.p;
    while (wanted.size() > 1 && wanted.back() == '/')
        wanted.pop_back();
    if (std::string(path, size_t(slash - path)) != wanted) {
        ModuleTrace(12, 1, TRACE_ALWAYS, "Refusing to delete '%s': not a temporary file", path);
        return false;
    }
    return FileTmpDelete(slash + 1) == 1;
}

/* removeFirstString - drops the first list entry whose text equals the path exactly */
bool removeFirstString(ListO* list, const char* path) {
    for (ListNodeO* node = list != nullptr ? list->first : nullptr; node != nullptr; node = node->next) {
        const char* text = ObjGetString(node->item);
        if (text != nullptr && path != nullptr && strcmp(text, path) == 0) {
            ListRemoveItem(node);
            return true;
        }
    }
    return false;
}

/* pathOf - the path of a PMGR_REGISTER_FILE or PMGR_DELETE_FILE body {s path}, which is
 * read by its format (an OBJ_STRING has the same); null when there is none */
const char* pathOf(const MsgMessageO* message) {
    void* body = message != nullptr ? message->body : nullptr;
    if (!PmgrBodyHasFormat(body, "s;"))
        return nullptr;
    const char* text = static_cast<ObjStringO*>(body)->text;
    return text != nullptr && text[0] != '\0' ? text : nullptr;
}

/* restartTask - the task of a restarted well-known service: type 4, no requester */
PmgrTaskExtO* restartTask() {
    return PmgrMakeTask(nullptr, PMGR_INTERFACE_START_OF_DAY, nullptr);
}

/* restartService - a well-known process died outside a shutdown: start it again */
void restartService(PmgrProcControlT* record) {
    std::string name = record->name != nullptr ? record->name : "";
    std::string locale = record->locale != nullptr ? record->locale : "";
    int32_t cookie = record->cookieToReturn;
    PmgrReleaseProcess(record);
    ModuleTrace(13, 0, TRACE_NORMAL, "Restart service '%s'", name.c_str());
    ScopedObject<PmgrTaskExtO> task;
    task.p = restartTask();
    PmgrProcControlT* started = nullptr;
    if (PmgrStartLocalProcess(&started, name.c_str(), locale.c_str(), task.p, nullptr) == PMGR_OK && started)
        started->cookieToReturn = cookie;
}

/* dumpTrace - the failed process's trace ring, for the post mortem */
void dumpTrace(PmgrProcControlT* record) {
    auto* buffer = static_cast<TraceBufferT*>(PmgrSlotTraceBuffer(record->handle));
    if (buffer == nullptr)
        return;
    char* file = TraceDumpBuffer(buffer, nullptr, "Dump requested by PMGR", record->processId);
    if (file != nullptr)
        MemFree(&file);
}

/* dropDeathNotify - the watcher's entry taken off the record's death-notify list, which
 * holds each address once; whether it was there */
bool dropDeathNotify(PmgrProcControlT* record, const MsgAddressO* watcher) {
    for (ListNodeO* node = record->notifyList != nullptr ? record->notifyList->first : nullptr;
         node != nullptr; node = node->next) {
        if (MsgAddressEqual(static_cast<MsgAddressO*>(node->item), watcher)) {
            ListRemoveItem(node);
            return true;
        }
    }
    return false;
}

/* dropDeathRequestsOf - the dead process's own requests to be told of other deaths go with
 * it: a well-known process started again under its id has the same address, and would be
 * told of deaths it never asked about, while it starts */
void dropDeathRequestsOf(PmgrProcControlT* dead) {
    if (dead->address == nullptr)
        return;
    for (PmgrProcControlT* other : PmgrAllProcesses())
        if (other != dead)
            dropDeathNotify(other, dead->address);
}

} // namespace

extern "C" {

/* PmgrAddDeathNotify - adds the address to the record's death-notify list (no duplicates) */
int32_t PmgrAddDeathNotify(PmgrProcControlT* record, MsgAddressO* address) {
    if (record == nullptr || !isAddress(address) || record->notifyList == nullptr)
        return 0;
    for (ListNodeO* node = record->notifyList->first; node != nullptr; node = node->next)
        if (MsgAddressEqual(static_cast<MsgAddressO*>(node->item), address))
            return 1;
    ScopedObject<MsgAddressO> copy;
    if (!ObjDuplicate(reinterpret_cast<void**>(&copy.p), address))
        return 0;
    return ListAddLastItem(record->notifyList, copy.p);
}

/* PmgrBodyHasFormat - the object's kind has exactly this field format */
int32_t PmgrBodyHasFormat(const void* object, const char* format) {
    ObjTemplateT* kind = object != nullptr ? ObjGetTemplateFromObject(object) : nullptr;
    return kind != nullptr && kind->db.format != nullptr && strcmp(kind->db.format, format) == 0;
}

/* PmgrStartLocalProcess - gives the name an id and a slot, then adopts or spawns it */
int32_t PmgrStartLocalProcess(PmgrProcControlT** out, const char* name, const char* locale, void* task,
                              PmgrProcessStatusO* adoption) {
    if (out != nullptr)
        *out = nullptr;
    if (name == nullptr || name[0] == '\0')
        return PMGR_ERR_BAD_ARGUMENTS;
    int32_t id = PmgrGetProcessId(name);
    /* A counter id may still be held by a long-lived process: draw until a free one. */
    for (int32_t attempt = 0; id > 0 && PmgrFindProcess(id) != nullptr; attempt++) {
        if (id <= PMGR_LAST_WELL_KNOWN_ID) {
            ModuleTrace(14, 1, TRACE_NORMAL, "Cannot restart active well-known process");
            return PMGR_ERR_WELL_KNOWN_ACTIVE;
        }
        if (attempt > PMGR_LAST_COUNTER_ID)
            return PMGR_ERR_NO_SLOT;
        id = PmgrGetProcessId(name);
    }
    if (id <= 0)
        return PMGR_ERR_BAD_ARGUMENTS;
    int32_t handle = PmgrAssignSlot(id, name);
    if (handle <= 0) {
        ModuleTrace(15, 1, TRACE_ALWAYS, "Can't get any more process slots");
        return PMGR_ERR_NO_SLOT;
    }
    PmgrProcControlT* record = PmgrNewRecord(id, name, locale);
    if (record == nullptr) {
        PmgrFreeSlot(handle);
        return PMGR_ERR_SPAWN_FAILED;
    }
    record->handle = handle;
    if (task != nullptr) {
        ObjIncRefCount(task);
        record->pendingTask = task;
    }
    int32_t result = PMGR_OK;
    if (adoption != nullptr) {
        record->adopted = 1;
        record->realPid = adoption->osPid;
        record->threadContext = adoption->state == PMGR_STATUS_ADOPT_THREAD ? 1 : 0;
        /* A thread context registered with the communications manager under its thread id. */
        record->reserved3 = record->threadContext ? adoption->threadId : 0;
        PmgrSetHandleRealPid(handle, record->realPid);
        if (!PmgrAddProcess(record))
            result = PMGR_ERR_SPAWN_FAILED;
    } else {
        {
            TraceLevelOverride level(name);
            result = PmgrSpawn(record);
            ModuleTrace(16, 0, TRACE_VERBOSE, "Spawned handle %p", static_cast<void*>(record));
        }
        if (result == PMGR_OK && !PmgrAddProcess(record))
            result = PMGR_ERR_SPAWN_FAILED;
    }
    if (result != PMGR_OK) {
        PmgrFreeSlot(handle);
        PmgrDeleteRecord(record);
        return result;
    }
    if (out != nullptr)
        *out = record;
    return PMGR_OK;
}

/* PmgrSpawn - starts the programs.cfg program of the record's name */
int32_t PmgrSpawn(PmgrProcControlT* record) {
    if (record == nullptr || record->name == nullptr || record->processId <= 0)
        return PMGR_ERR_BAD_ARGUMENTS;
    PoolString relative;
    CfgGetString(&relative.p, kPrograms, record->name, "unix", nullptr);
    if (relative.p == nullptr || relative.p[0] == '\0') {
        PmgrLogLocaleToAllServers(PMGR_LEVEL_ERROR, 3078,
                                  "Failed to spawn '%s', unable to resolve name of executable", record->name);
        return PMGR_ERR_NO_PROGRAM_PATH;
    }
    PoolString path;
    /* An absolute path (an installation outside the home) is taken as it stands. */
    path.p = relative.p[0] == '/' ? StrDuplicateIntoPool(relative.p, MemGetDefaultPoolId())
                                  : PathHomeBuild(relative.p, static_cast<const char*>(nullptr));
    exportFlag("HVLOGMEMORYALLOCATION", "Log Memory Allocations", record->name);
    exportFlag("HVLOGOBJECTALLOCATION", "Log Object Allocations", record->name);
    int32_t pid = 0;
    if (path.p == nullptr || !ProcStartProcess(&pid, path.p, record->processId) || pid <= 0) {
        PmgrLogLocaleToAllServers(PMGR_LEVEL_ERROR, 3077, "Failed to spawn '%s' (%s)", record->name,
                                  hv::orNull(path.p));
        return PMGR_ERR_SPAWN_FAILED;
    }
    record->realPid = pid;
    record->threadContext = 0;
    PmgrSetHandleRealPid(record->handle, pid);
    return PMGR_OK;
}

/* PmgrAddProcess - into the map; an adopted connection moves under its new id */
int32_t PmgrAddProcess(PmgrProcControlT* record) {
    if (record == nullptr)
        return 0;
    if (record->processId != PMGR_PROCESS_ID && !PmgrMapInsert(record))
        return 0;
    if (record->adopted)
        PmgrRegisterProcess(record);
    return 1;
}

/* PmgrRegisterProcess - tells the communications manager the adopted process's new id.
 * The body is PMGR_REGISTER_PROCESS {0, new id, real pid, thread context}. */
int32_t PmgrRegisterProcess(PmgrProcControlT* record) {
    PmgrRegisterProcessO* body = nullptr;
    if (record == nullptr ||
        !ObjCreateInternal(reinterpret_cast<void**>(&body), int32_t(sizeof(PmgrRegisterProcessO)),
                           PMGR_REGISTER_PROCESS_MAGIC, kRegisterProcessFormat, nullptr,
                           MemGetDefaultPoolId()))
        return 0;
    body->processId = record->processId;
    body->realPid = record->threadContext ? record->reserved3 : record->realPid;
    body->threadContext = record->threadContext;
    return sendBody(MsgCommMgrAddress(), PMGR_REGISTER_PROCESS_MSG, &body) ? 1 : 0;
}

/* PmgrProcessStatus - applies one status report to the record */
void PmgrProcessStatus(PmgrProcControlT* record, PmgrProcessStatusO* status) {
    ModuleTrace(17, 0, TRACE_VERBOSE, "PmgrProcessStatus(%p, %p) %ld %d", static_cast<void*>(record),
                static_cast<void*>(status), long(record != nullptr ? record->processId : 0),
                int(status != nullptr ? status->state : -1));
    if (record == nullptr || status == nullptr)
        return;
    int32_t state = PmgrGetState(record);
    switch (status->state) {
    case PMGR_STATUS_ALIVE:
    case PMGR_STATUS_ADOPT:
    case PMGR_STATUS_ADOPT_THREAD:
        if (state != PROC_STATE_CREATING &&
            !(state == PROC_STATE_BUSY && record->processId <= PMGR_LAST_WELL_KNOWN_ID)) {
            ModuleTrace(18, 1, TRACE_NORMAL, "got an ALIVE from a process in state %ld not CREATING",
                        long(state));
            return;
        }
        PmgrAnswerPendingRequest(record);
        if (record->locale != nullptr && record->locale[0] != '\0')
            sendLocale(record);
        sendAttach(record, status);
        PmgrSetState(record, PROC_STATE_INITIALIZING);
        return;
    case PMGR_STATUS_TASK_REQUIRED:
        if (state != PROC_STATE_INITIALIZING && state != PROC_STATE_BUSY) {
            ModuleTrace(19, 1, TRACE_NORMAL, "Got a message TASK_REQUIRED but the process is in state %d",
                        int(state));
            return;
        }
        if (record->pendingTask != nullptr)
            sendPendingTask(record);
        else
            PmgrSetState(record, PROC_STATE_WAITING_FOR_TASK);
        return;
    case PMGR_STATUS_ACTIVE:
        if (state != PROC_STATE_INITIALIZING) {
            ModuleTrace(20, 1, TRACE_NORMAL,
                        "got an ACTIVE message when the task was not in state of INITIALIZING");
            return;
        }
        PmgrSetState(record, PROC_STATE_BUSY);
        return;
    case PMGR_STATUS_EXITING:
        PmgrSetState(record, PROC_STATE_EXITING);
        deathOfAdopted(record);
        return;
    case PMGR_STATUS_RESTART:
        if (record->processId > PMGR_LAST_WELL_KNOWN_ID) {
            PmgrSetState(record, PROC_STATE_EXITING);
            deathOfAdopted(record);
        } else {
            PmgrSetState(record, PROC_STATE_RESTART_SERVICE);
        }
        return;
    default:
        ModuleTrace(21, 1, TRACE_NORMAL, "Got an unknown status %ld", long(status->state));
        return;
    }
}

/* PmgrCheckChildren - reaps every dead child without blocking */
void PmgrCheckChildren(void) {
    for (;;) {
        int status = 0;
        pid_t pid = waitpid(-1, &status, WNOHANG);
        if (pid <= 0)
            return;
        int32_t code =
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
        /* By id, not by pointer: a death may release other records or start new ones. */
        std::vector<int32_t> ids;
        for (PmgrProcControlT* record : PmgrAllProcesses())
            if (record->realPid == pid && !record->adopted)
                ids.push_back(record->processId);
        for (int32_t id : ids) {
            PmgrProcControlT* record = PmgrFindProcess(id);
            if (record == nullptr || record->realPid != pid || record->adopted)
                continue;
            ModuleTrace(22, 0, TRACE_NORMAL, "Process %ld exited with status %d", long(record->processId),
                        int(code));
            if (status != 0)
                record->failedExit = 1;
            handleQueuedStatus(record);
            if (PmgrFindProcess(record->processId) == record)
                PmgrProcessChildDeath(record);
        }
    }
}

/* PmgrCheckAdoptedProcesses - adopted processes that vanished without a word */
void PmgrCheckAdoptedProcesses(void) {
    bool found = true;
    while (found) {
        found = false;
        for (PmgrProcControlT* record : PmgrAllProcesses()) {
            if (!record->adopted || PmgrGetState(record) == PROC_STATE_ZOMBIE || record->realPid <= 0)
                continue;
            if (kill(record->realPid, 0) == 0 || errno != ESRCH)
                continue;
            ModuleTrace(23, 0, TRACE_NORMAL, "Adopted process %ld at %p has died", long(record->processId),
                        static_cast<void*>(record));
            ModuleTrace(24, 0, TRACE_VERBOSE, "Dead adopted process at %p", static_cast<void*>(record));
            handleQueuedStatus(record);
            if (PmgrFindProcess(record->processId) == record)
                PmgrProcessChildDeath(record);
            found = true;
            break; /* the map changed: look again from the start */
        }
    }
}

/* PmgrProcessChildDeath - all that follows a death, in order */
void PmgrProcessChildDeath(PmgrProcControlT* record) {
    if (record == nullptr)
        return;
    if (!gbShutdown && record->failedExit && record->handle > 0)
        dumpTrace(record);
    PmgrAnswerPendingRequest(record);
    for (ListNodeO* node = record->notifyList != nullptr ? record->notifyList->first : nullptr;
         node != nullptr; node = node->next)
        sendProcessDied(static_cast<MsgAddressO*>(node->item), record->address);
    ListReleaseAll(record->notifyList);
    dropDeathRequestsOf(record);
    for (ListNodeO* node = record->registeredFiles != nullptr ? record->registeredFiles->first : nullptr;
         node != nullptr; node = node->next)
        deleteRegisteredFile(ObjGetString(node->item));
    ListReleaseAll(record->registeredFiles);
    /* What it read of others' progress buffers is given back; a viewer of itself only
     * loses its own reference. */
    std::vector<PmgrProcControlT*> watched;
    for (ListNodeO* node = record->attachList != nullptr ? record->attachList->first : nullptr;
         node != nullptr; node = node->next)
        watched.push_back(PmgrFindByAddress(static_cast<MsgAddressO*>(node->item)));
    ListReleaseAll(record->attachList);
    for (PmgrProcControlT* other : watched) {
        if (other == record)
            record->progressReferences--;
        else if (other != nullptr && PmgrFindProcess(other->processId) == other)
            PmgrDropProgressReference(other);
    }
    if (record->processId >= FILE_TMP_OWNER_MIN && record->processId <= FILE_TMP_OWNER_MAX)
        FileTmpDeleteOwnedFiles(record->processId);
    PmgrRemoveSemaphores(record);
    if (!gbShutdown && record->processId == PMGR_CMGR_PROCESS_ID) {
        ModuleTrace(25, 1, TRACE_ALWAYS, "Comms manager has died, exiting...");
        ProcCleanup(1);
        return;
    }
    if (!gbShutdown && record->processId == PMGR_NMGR_PROCESS_ID) {
        ModuleTrace(26, 1, TRACE_ALWAYS, "Network manager has died, exiting...");
        ProcCleanup(1);
        return;
    }
    if (record->progressSlot > 0) {
        record->progressReferences--;
        if (record->progressReferences > 0) {
            PmgrSetState(record, PROC_STATE_ZOMBIE);
            return;
        }
    }
    ModuleTrace(27, 0, TRACE_NORMAL, "Process %ld in slot %ld status %d", long(record->processId),
                long(record->handle), int(PmgrGetState(record)));
    PmgrSODProcessDied(record);
    if (gbShutdown || record->processId > PMGR_LAST_WELL_KNOWN_ID) {
        PmgrReleaseProcess(record);
        return;
    }
    restartService(record);
}

/* PmgrTerminateChildren - SIGTERM to every known process but thread contexts (at exit) */
void PmgrTerminateChildren(void) {
    for (PmgrProcControlT* record : PmgrAllProcesses())
        if (record->processId > PMGR_PROCESS_ID && !record->threadContext && record->realPid > 1)
            ProcTerminate(record->realPid);
}

/* PmgrHardKill - SIGKILL to a known process */
int32_t PmgrHardKill(PmgrProcControlT* record) {
    if (record == nullptr || record->realPid <= 1)
        return 0;
    return ProcKill(record->realPid);
}

/* ---- Handlers ---- */

int32_t PmgrProcessInitialStatusMsg(MsgMessageO* message, void*) {
    ScopedObject<PmgrProcessInitialStatusO> initial;
    if (!MsgGetObject(&initial.p, message, PMGR_PROCESS_INITIAL_STATUS_MAGIC) || initial.p == nullptr ||
        initial.p->status == nullptr || !ObjCheckTypeInternal(initial.p->status, PMGR_PROCESS_STATUS_MAGIC)) {
        ModuleTrace(28, 1, TRACE_NORMAL,
                    "Munged initial status object attached to PMGR_PROCESS_INITIAL_STATUS_MSG message.");
        return 0;
    }
    applyReport(message, initial.p->status);
    return 0;
}

int32_t PmgrProcessStatusMsg(MsgMessageO* message, void*) {
    ScopedObject<PmgrProcessStatusO> status;
    if (!MsgGetObject(&status.p, message, PMGR_PROCESS_STATUS_MAGIC) || status.p == nullptr) {
        ModuleTrace(29, 1, TRACE_NORMAL, "Munged status object attached to PMGR_PROCESS_STATUS_MSG message.");
        return 0;
    }
    applyReport(message, status.p);
    return 0;
}

int32_t PmgrChangeFromReady(MsgMessageO* message, void*) {
    PmgrProcControlT* record = senderRecord(message);
    if (record == nullptr) {
        ModuleTrace(30, 1, TRACE_NORMAL, "Process asked to come out of ready that I don't know about");
        return 0;
    }
    int32_t state = PmgrGetState(record);
    if (state == PROC_STATE_WAITING_FOR_TASK) {
        PmgrSetState(record, PROC_STATE_BUSY);
        MsgSendReply(message, PMGR_CHANGE_FROM_READY_RETURN_MSG, nullptr);
    } else if (state == PROC_STATE_BUSY) {
        ModuleTrace(31, 1, TRACE_NORMAL, "Process asked to come out of ready but is now busy");
    } else {
        ModuleTrace(32, 1, TRACE_NORMAL, "Process asked to come out of ready from incorrect state");
    }
    return 0;
}

int32_t PmgrGetProcessState(MsgMessageO* message, void*) {
    ScopedObject<PmgrGetProcessStateO> request;
    if (!MsgGetObject(&request.p, message, PMGR_GET_PROCESS_STATE_MAGIC) || request.p == nullptr)
        return 0;
    MsgAddressO* asked = isAddress(request.p->address) ? request.p->address : nullptr;
    int32_t state = PROC_STATE_UNKNOWN;
    if (asked != nullptr && MsgIsLocalMachine(asked) && asked->processId == PMGR_PROCESS_ID)
        state = PROC_STATE_BUSY; /* handle 1: the process manager itself */
    else if (PmgrProcControlT* record = PmgrFindByAddress(asked))
        state = PmgrGetState(record);
    PmgrGetProcessStateReturnO* answer = nullptr;
    if (!ObjCreate(&answer, PmgrGetProcessStateReturnO, PMGR_GET_PROCESS_STATE_RETURN_MAGIC,
                   PMGR_GET_PROCESS_STATE_RETURN_FORMAT, MemGetDefaultPoolId()))
        return 0;
    if (asked != nullptr)
        ObjIncRefCount(asked);
    answer->address = asked;
    answer->state = state;
    MsgSendReply(message, PMGR_GET_PROCESS_STATE_RETURN_MSG, answer);
    ObjRelease(&answer);
    return 0;
}

int32_t PmgrNotifyOnDeath(MsgMessageO* message, void*) {
    ScopedObject<PmgrNotifyOnDeathO> request;
    if (!MsgGetObject(&request.p, message, PMGR_NOTIFY_ON_DEATH_MAGIC) || request.p == nullptr ||
        !isAddress(request.p->address) || message->source == nullptr) {
        ModuleTrace(33, 1, TRACE_ALWAYS, "Bad notify on death object");
        ProcCrash(0);
        return 0;
    }
    MsgAddressO* watched = request.p->address;
    ModuleTrace(34, 0, TRACE_NORMAL, "Notify %s:%ld if %s:%ld dies", machineOf(message->source),
                idOf(message->source), machineOf(watched), idOf(watched));
    PmgrProcControlT* record = PmgrFindByAddress(watched);
    if (record == nullptr) {
        ModuleTrace(35, 1, TRACE_NORMAL, "can't add to notify on death list, unknown process");
        sendProcessDied(message->source, watched);
        return 0;
    }
    /* A Zombie's notices went out at its death and its list is never read again: one
     * asked for now would never come, and the asker would wait for a dead process. */
    if (PmgrGetState(record) == PROC_STATE_ZOMBIE) {
        ModuleTrace(44, 1, TRACE_NORMAL, "Process %s:%ld has already died", machineOf(watched),
                    idOf(watched));
        sendProcessDied(message->source, watched);
        return 0;
    }
    PmgrAddDeathNotify(record, message->source);
    return 0;
}

int32_t PmgrCancelNotifyOnDeath(MsgMessageO* message, void*) {
    ScopedObject<PmgrCancelNotifyOnDeathO> request;
    if (!MsgGetObject(&request.p, message, PMGR_CANCEL_NOTIFY_ON_DEATH_MAGIC) || request.p == nullptr ||
        !isAddress(request.p->address) || message->source == nullptr) {
        ModuleTrace(36, 1, TRACE_ALWAYS, "Bad cancel notify on death object");
        ProcCrash(0);
        return 0;
    }
    PmgrProcControlT* record = PmgrFindByAddress(request.p->address);
    if (record == nullptr) {
        ModuleTrace(37, 1, TRACE_NORMAL, "Can't remove from notify on death list -  unknown process");
        return 0;
    }
    if (dropDeathNotify(record, message->source)) {
        ModuleTrace(38, 0, TRACE_NORMAL, "Successfully cancelled death notification");
        return 0;
    }
    ModuleTrace(
        39, 1, TRACE_NORMAL,
        "Cannot cancel death notification - failed to find process on list of process to be notified");
    return 0;
}

int32_t PmgrRegisterFile(MsgMessageO* message, void*) {
    PmgrProcControlT* record = PmgrIsLocalSender(message) ? senderRecord(message) : nullptr;
    if (record == nullptr) {
        ModuleTrace(40, 1, TRACE_NORMAL, "Can't add to reg file list, unknown process");
        return 0;
    }
    const char* path = pathOf(message);
    if (path == nullptr)
        return 0;
    ScopedObject<ObjStringO> entry;
    entry.p = ObjStringNew(path);
    if (entry.p != nullptr)
        ListAddLastItem(record->registeredFiles, entry.p);
    return 0;
}

int32_t PmgrDeleteFile(MsgMessageO* message, void*) {
    PmgrProcControlT* record = PmgrIsLocalSender(message) ? senderRecord(message) : nullptr;
    const char* path = pathOf(message);
    if (record == nullptr || path == nullptr)
        return 0;
    deleteRegisteredFile(path);
    removeFirstString(record->registeredFiles, path);
    return 0;
}

int32_t PmgrKillProcess(MsgMessageO* message, void*) {
    ScopedObject<PmgrKillProcessO> request;
    if (!MsgGetObject(&request.p, message, PMGR_KILL_PROCESS_MAGIC) || request.p == nullptr ||
        !isAddress(request.p->address))
        return 0;
    MsgAddressO* target = request.p->address;
    ModuleTrace(41, 0, TRACE_NORMAL, "Been asked to kill the process %s:%ld by process %s:%ld",
                machineOf(target), idOf(target), machineOf(message->source), idOf(message->source));
    if (!PmgrIsLocalSender(message)) {
        ModuleTrace(42, 1, TRACE_ALWAYS, "Refusing kill request from %s:%ld", machineOf(message->source),
                    idOf(message->source));
        return 0;
    }
    if (!MsgIsLocalMachine(target))
        return 0;
    int32_t id = target->processId;
    if (id > PMGR_NMGR_PROCESS_ID || id < PMGR_PROCESS_ID) {
        if (request.p->mode == 0)
            MsgSendObject(target, PMGR_KILL_YOURSELF_MSG, nullptr);
        else if (request.p->mode == 1)
            PmgrHardKill(PmgrFindByAddress(target));
        return 0;
    }
    ModuleTrace(43, 0, TRACE_NORMAL, "************** Asked to die, gbShutdown = %s ***********",
                PmgrYesNo(gbShutdown));
    if (gbShutdown)
        return 0;
    if (request.p->mode == 0) {
        PmgrSetShutdown("kill request");
    } else if (request.p->mode == 1) {
        PmgrSetShutdown("hard kill request");
        ProcCleanup(6);
    }
    return 0;
}

int32_t PmgrDroppedChannel(MsgMessageO* message, void*) {
    if (message == nullptr || MsgIsFromAChannel(message) || !MsgIsFromLocalMachine(message))
        return 0;
    PmgrProcControlT* record = PmgrFindProcess(MsgGetProcessId(message->source));
    if (record == nullptr)
        return 0;
    int32_t state = PmgrGetState(record);
    if (state != PROC_STATE_CREATING && state != PROC_STATE_ZOMBIE && state != PROC_STATE_RESTART_SERVICE)
        PmgrSetState(record, PROC_STATE_EXITING);
    deathOfAdopted(record);
    return 0;
}

} /* extern "C" */
