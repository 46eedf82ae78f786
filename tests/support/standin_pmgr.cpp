/*
 * NAME
 *      hvstandin_pmgr - test stand-in for the process manager (system process id 1)
 *
 * SYNOPSIS
 *      hvstandin_pmgr REPORT-FILE [--before-attach N] [--locale NAME] [--slot-title TEXT]
 *                     [--service NAME]...
 *
 * DESCRIPTION
 *      Plays the process manager's side of a process's start-up, so that the client side
 *      runs for real until the daemon exists: it registers with the communications manager
 *      as process 1, creates the shared-memory block (slots with their trace buffers, the
 *      time area and the progress buffers, laid out as shm.h describes, with the default
 *      sizes) and a small process table, and then answers every initial status
 *      (PMGR_PROCESS_INITIAL_STATUS_MSG) with PMGR_ATTACH_TO_SHM_MSG naming a fresh slot.
 *      On PMGR_KILL_PROCESS_MSG with mode 0 it sends PMGR_KILL_YOURSELF_MSG to the named
 *      process; PMGR_KILL_YOURSELF_MSG addressed to itself, SIGTERM or the loss of the
 *      communications manager end it. MSG_PING_MSG is answered.
 *
 *      Task requests (PMGR_GIVE_SERVICE_A_TASK_MSG, old or extended form) start nothing:
 *      a request for a service named by a --service option is answered success, with the
 *      address of a made-up process (local machine, ids from 5000 on, one per request)
 *      and cookie 0; any other service is answered with error 15 ("Failed to resolve name
 *      of process", the process manager's code for a program it cannot find). A body of
 *      another kind, or a request without source, gets no answer. Every answer
 *      (PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG) goes to the request's source and carries
 *      the request's flag, task id and service address.
 *
 *      PMGR_GET_PROCESS_STATE_MSG is answered with PMGR_GET_PROCESS_STATE_RETURN_MSG:
 *      for an address of the local machine, its own id gives state 3 (Busy), a process
 *      that sent its initial status gives the last state it reported, anything else -1.
 *      The stand-in learns nothing of deaths, so an ended process stays "running".
 *
 *      PMGR_REGISTER_UNIX_SEM_MSG and PMGR_UNREGISTER_UNIX_SEM_MSG (shared-memory data
 *      channels) and every other message are ignored quietly.
 *
 *      Both segments are marked for removal as soon as the stand-in has attached them;
 *      they stay usable by id for as long as any process is attached (Linux), and vanish
 *      with the last detach, so no test leaves a segment behind however it ends.
 *
 *      --before-attach N sends N MSG_PING_MSG (cookies 1..N) and --locale NAME a
 *      PMGR_SET_LOCALE_MSG to each starting process ahead of its attach message;
 *      --slot-title writes TEXT into each slot as the service name before handing it out;
 *      --service NAME (repeatable) names a service that task requests may ask for.
 *
 * REPORT FILE (rewritten whole, by rename, after every change; one fact a line)
 *      ready SHMID TABLEID        the block exists and the stand-in is registered
 *      initial PID MODE OSPID FLAGS PROGRESS VIEWER
 *      slot PID OFFSET PROGRESS-OFFSET
 *      status PID STATE           each PMGR_PROCESS_STATUS_MSG, in arrival order
 *      sod PID STATUS
 *      killed PID                 PMGR_KILL_YOURSELF_MSG sent on request
 *      task FORM FROM ID FLAG COOKIE ORIGINATOR RESULT SERVICE
 *                                 each task request: FORM is ext (with a task context),
 *                                 ext-nocontext or old; FROM the requester's process id;
 *                                 ORIGINATOR the context's server name, "-" when none;
 *                                 RESULT "ok PID" or "error CODE"; SERVICE, the rest of
 *                                 the line, the service name asked for
 *      state PID STATE            each process-state question and its answer
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/shm.h>
#include <unistd.h>

#include <map>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/shm.h"
#include "core/strbase.h"
#include "core/task.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "messages/msgtypes.h"

namespace {

/* PMGR_KILL_PROCESS, format "o;i;": whom to end, and how. */
struct KillProcessO {
    MsgAddressO* address;
    int32_t mode;
};

/* PMGR_GET_PROCESS_STATE "o;" and its answer "o;i;". */
struct GetProcessStateO {
    MsgAddressO* address;
};
struct GetProcessStateReturnO {
    MsgAddressO* address;
    int32_t state;
};

/* The error of a task for a service the stand-in does not know (no program path). */
const int32_t kUnknownService = 15;
/* Made-up process ids of the processes that "take" tasks. */
const int32_t kFirstTaskProcess = 5000;

volatile sig_atomic_t gStop = 0;

void onTerminate(int) {
    gStop = 1;
}

struct Block {
    int32_t id = -1;
    int32_t tableId = -1;
    char* base = nullptr;
    void* table = nullptr;
    int32_t slotSize = SHM_SLOT_SIZE(SHM_DEFAULT_TRACE_BUFFER_SIZE);
    int32_t slotCount = 0;
    int32_t timeAreaAt = 0;
    int32_t progressSize = SHM_PROGRESS_BUFFER_SIZE(SHM_DEFAULT_PROGRESS_BUFFER_SIZE);
    int32_t nextSlot = 0;
    int32_t nextProgress = 0;
};

struct Options {
    std::string report;
    int32_t beforeAttach = 0;
    std::string locale;
    std::string slotTitle;
    std::vector<std::string> services;
};

Block gBlock;
Options gOptions;
std::vector<std::string> gFacts;
std::map<int32_t, int32_t> gStates; /* process id -> last reported state */
int32_t gNextTaskProcess = kFirstTaskProcess;

void put32(char* at, int32_t value) {
    uint32_t v = uint32_t(value);
    for (int i = 0; i < 4; i++)
        at[i] = char(v >> (8 * i));
}

void writeReport() {
    std::string text;
    for (const auto& fact : gFacts)
        text += fact + "\n";
    std::string temporary = gOptions.report + ".new";
    FILE* f = fopen(temporary.c_str(), "w");
    if (f == nullptr)
        return;
    fputs(text.c_str(), f);
    fclose(f);
    rename(temporary.c_str(), gOptions.report.c_str());
}

void factText(const std::string& line) {
    gFacts.push_back(line);
    writeReport();
}

void fact(const char* format, long a, long b = 0, long c = 0, long d = 0, long e = 0, long g = 0) {
    char line[200];
    snprintf(line, sizeof line, format, a, b, c, d, e, g);
    gFacts.push_back(line);
    writeReport();
}

/* allocate - a segment under the next free key index, marked for removal once attached */
bool allocate(int32_t* id, void** address, int32_t size) {
    for (int attempt = 0; attempt < 8; attempt++) {
        int32_t created = -1;
        if (!ShmAllocate(&created, size))
            continue; /* another test's key: the next call takes the next index */
        if (!ShmAttach(address, created)) {
            ShmFree(&created);
            return false;
        }
        *id = created;
        ShmFree(&created); /* stays attachable by id until the last process detaches */
        return true;
    }
    return false;
}

bool createBlock() {
    void* base = nullptr;
    if (!allocate(&gBlock.id, &base, SHM_DEFAULT_BLOCK_SIZE))
        return false;
    gBlock.base = static_cast<char*>(base);
    gBlock.slotCount = (SHM_DEFAULT_BLOCK_SIZE - gBlock.progressSize * SHM_DEFAULT_PROGRESS_BUFFER_COUNT -
                        SHM_TIME_AREA_SIZE) /
                       gBlock.slotSize;
    gBlock.timeAreaAt = gBlock.slotCount * gBlock.slotSize;
    /* Each slot's trace buffer gets its capacity; the process starts it empty. */
    for (int32_t i = 0; i < gBlock.slotCount; i++) {
        char* buffer = gBlock.base + i * gBlock.slotSize + SHM_SLOT_TRACE_AT;
        put32(buffer, SHM_DEFAULT_TRACE_BUFFER_SIZE);
        put32(buffer + 4, -1);
    }
    return allocate(&gBlock.tableId, &gBlock.table, 4096);
}

void sendAhead(MsgAddressO* to) {
    for (int32_t cookie = 1; cookie <= gOptions.beforeAttach; cookie++) {
        MsgPingO* ping = nullptr;
        if (ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId())) {
            ping->cookie = cookie;
            MsgSendObject(to, MSG_PING_MSG, ping);
            ObjRelease(&ping);
        }
    }
    if (!gOptions.locale.empty()) {
        PmgrSetLocaleO* body = nullptr;
        if (ObjCreate(&body, PmgrSetLocaleO, PMGR_SET_LOCALE_MAGIC, PMGR_SET_LOCALE_FORMAT,
                      MemGetDefaultPoolId())) {
            body->locale = StrDuplicateIntoPool(gOptions.locale.c_str(), MemGetDefaultPoolId());
            MsgSendObject(to, PMGR_SET_LOCALE_MSG, body);
            ObjRelease(&body);
        }
    }
}

void onInitialStatus(MsgMessageO* message) {
    PmgrProcessInitialStatusO* initial = nullptr;
    if (!MsgGetObject(&initial, message, PMGR_PROCESS_INITIAL_STATUS_MAGIC) || initial == nullptr)
        return;
    int32_t pid = message->source != nullptr ? message->source->processId : 0;
    PmgrProcessStatusO* status = initial->status;
    bool okStatus = status != nullptr && ObjCheckTypeInternal(status, PMGR_PROCESS_STATUS_MAGIC);
    gStates[pid] = okStatus ? status->state : PROC_STATE_UNKNOWN;
    fact("initial %ld %ld %ld %ld %ld %ld", pid, okStatus ? status->state : -1, okStatus ? status->osPid : 0,
         initial->flags, okStatus ? status->progress : 0, okStatus ? status->viewer : 0);
    if (gBlock.nextSlot >= gBlock.slotCount) {
        ObjRelease(&initial);
        return;
    }
    PmgrAttachToUnixShmO* attach = nullptr;
    if (ObjCreate(&attach, PmgrAttachToUnixShmO, PMGR_ATTACH_TO_UNIX_SHM_MAGIC,
                  PMGR_ATTACH_TO_UNIX_SHM_FORMAT, MemGetDefaultPoolId())) {
        int32_t slot = gBlock.nextSlot++ * gBlock.slotSize;
        if (!gOptions.slotTitle.empty())
            snprintf(gBlock.base + slot, SHM_SLOT_TITLE_SIZE, "%s", gOptions.slotTitle.c_str());
        attach->shmId = gBlock.id;
        attach->tableShmId = gBlock.tableId;
        attach->slotOffset = slot;
        attach->timeAreaOffset = gBlock.timeAreaAt;
        if (okStatus && status->progress && gBlock.nextProgress < SHM_DEFAULT_PROGRESS_BUFFER_COUNT)
            attach->progressOffset =
                gBlock.timeAreaAt + SHM_TIME_AREA_SIZE + gBlock.nextProgress++ * gBlock.progressSize;
        sendAhead(message->source);
        fact("slot %ld %ld %ld", pid, slot, attach->progressOffset);
        MsgSendReply(message, PMGR_ATTACH_TO_SHM_MSG, attach);
        ObjRelease(&attach);
    }
    ObjRelease(&initial);
}

void onStatus(MsgMessageO* message) {
    PmgrProcessStatusO* status = nullptr;
    if (!MsgGetObject(&status, message, PMGR_PROCESS_STATUS_MAGIC) || status == nullptr)
        return;
    int32_t pid = message->source != nullptr ? message->source->processId : 0;
    gStates[pid] = status->state;
    fact("status %ld %ld", pid, status->state);
    ObjRelease(&status);
}

void onSodReady(MsgMessageO* message) {
    PmgrStartOfDayReadyO* ready = nullptr;
    if (!MsgGetObject(&ready, message, PMGR_START_OF_DAY_READY_MAGIC) || ready == nullptr)
        return;
    fact("sod %ld %ld", message->source != nullptr ? message->source->processId : 0, ready->status);
    ObjRelease(&ready);
}

void onKillProcess(MsgMessageO* message) {
    KillProcessO* request = nullptr;
    if (!MsgGetObject(&request, message, PMGR_KILL_PROCESS_MAGIC) || request == nullptr)
        return;
    MsgAddressO* target = request->address;
    if (request->mode == 0 && target != nullptr && ObjCheckTypeInternal(target, MSG_ADDRESS_MAGIC) &&
        MsgIsLocalMachine(target) && MsgSendObject(target, PMGR_KILL_YOURSELF_MSG, nullptr))
        fact("killed %ld", target->processId);
    ObjRelease(&request);
}

bool hasMagic(const void* object, uint32_t magic) {
    uint32_t m = 0;
    return object != nullptr && ObjGetMagic(object, &m) && m == magic;
}

void* reference(void* object) {
    if (object != nullptr)
        ObjIncRefCount(object);
    return object;
}

bool knownService(const char* name) {
    for (const auto& service : gOptions.services)
        if (name != nullptr && strcasecmp(service.c_str(), name) == 0)
            return true;
    return false;
}

/* The context's originating server, "-" when there is none. */
std::string originator(void* context) {
    if (!hasMagic(context, TASK_CONTEXT_MAGIC))
        return "-";
    const char* server = static_cast<TaskContextO*>(context)->serverName;
    return server != nullptr && server[0] != '\0' ? server : "-";
}

std::string originatorOf(PmgrGiveServiceATaskO*) {
    return "-";
}

std::string originatorOf(PmgrGiveServiceATaskExtO* request) {
    return originator(request->taskContext);
}

/* answerTask - the task answer to the request's source; the new process id or the error */
template <typename Request> void answerTask(MsgMessageO* message, Request* request, const std::string& form) {
    ProcAddressO* service =
        hasMagic(request->processAddress, PROC_ADDRESS_MAGIC) ? request->processAddress : nullptr;
    const char* name = service != nullptr ? service->serviceName : nullptr;
    PmgrGiveServiceATaskReturnO* answer = nullptr;
    if (!ObjCreate(&answer, PmgrGiveServiceATaskReturnO, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC,
                   PMGR_GIVE_SERVICE_A_TASK_RETURN_FORMAT, MemGetDefaultPoolId()))
        return;
    std::string result;
    MsgAddressO* local = MsgLocalAddress();
    if (knownService(name) && local != nullptr &&
        MsgCreateAddress(&answer->started, local->machineName, gNextTaskProcess)) {
        answer->success = 1;
        result = "ok " + std::to_string(gNextTaskProcess++);
    } else {
        answer->errorCode = kUnknownService;
        result = "error " + std::to_string(kUnknownService);
    }
    answer->flag = request->flag;
    answer->taskId = request->taskId;
    answer->serviceAddress = static_cast<ProcAddressO*>(reference(service));
    factText("task " + form + " " + std::to_string(message->source->processId) + " " +
             std::to_string(request->taskId) + " " + std::to_string(request->flag) + " " +
             std::to_string(request->cookie) + " " + originatorOf(request) + " " + result + " " +
             (name != nullptr ? name : "-"));
    MsgSendReply(message, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, answer);
    ObjRelease(&answer);
}

void onGiveTask(MsgMessageO* message) {
    void* body = nullptr;
    if (!MsgGetObject(&body, message, 0) || body == nullptr)
        return;
    /* Malformed requests, and requests nobody can be answered for, get no answer. */
    if (message->source != nullptr) {
        if (hasMagic(body, PMGR_GIVE_SERVICE_A_TASK_EXT_MAGIC)) {
            auto* request = static_cast<PmgrGiveServiceATaskExtO*>(body);
            answerTask(message, request,
                       hasMagic(request->taskContext, TASK_CONTEXT_MAGIC) ? "ext" : "ext-nocontext");
        } else if (hasMagic(body, PMGR_GIVE_SERVICE_A_TASK_MAGIC)) {
            answerTask(message, static_cast<PmgrGiveServiceATaskO*>(body), "old");
        }
    }
    ObjRelease(&body);
}

void onGetProcessState(MsgMessageO* message) {
    GetProcessStateO* request = nullptr;
    if (!MsgGetObject(&request, message, PMGR_GET_PROCESS_STATE_MAGIC) || request == nullptr)
        return;
    MsgAddressO* asked = hasMagic(request->address, MSG_ADDRESS_MAGIC) ? request->address : nullptr;
    int32_t state = PROC_STATE_UNKNOWN;
    if (asked != nullptr && MsgIsLocalMachine(asked)) {
        auto known = gStates.find(asked->processId);
        if (asked->processId == MSG_PROCMGR_PROCESS_ID)
            state = PROC_STATE_BUSY;
        else if (known != gStates.end())
            state = known->second;
    }
    GetProcessStateReturnO* answer = nullptr;
    if (ObjCreate(&answer, GetProcessStateReturnO, PMGR_GET_PROCESS_STATE_RETURN_MAGIC,
                  PMGR_GET_PROCESS_STATE_RETURN_FORMAT, MemGetDefaultPoolId())) {
        answer->address = static_cast<MsgAddressO*>(reference(asked));
        answer->state = state;
        fact("state %ld %ld", asked != nullptr ? asked->processId : -1, state);
        MsgSendReply(message, PMGR_GET_PROCESS_STATE_RETURN_MSG, answer);
        ObjRelease(&answer);
    }
    ObjRelease(&request);
}

/* serve - one message; false when the stand-in is to end */
bool serve(MsgMessageO* message) {
    switch (MsgType(message)) {
    case PMGR_PROCESS_INITIAL_STATUS_MSG:
        onInitialStatus(message);
        return true;
    case PMGR_PROCESS_STATUS_MSG:
        onStatus(message);
        return true;
    case PMGR_START_OF_DAY_READY_MSG:
        onSodReady(message);
        return true;
    case PMGR_KILL_PROCESS_MSG:
        onKillProcess(message);
        return true;
    case MSG_PING_MSG:
        MsgPong(message);
        return true;
    case PMGR_GIVE_SERVICE_A_TASK_MSG:
        onGiveTask(message);
        return true;
    case PMGR_GET_PROCESS_STATE_MSG:
        onGetProcessState(message);
        return true;
    case PMGR_REGISTER_UNIX_SEM_MSG:
    case PMGR_UNREGISTER_UNIX_SEM_MSG:
        return true; /* data channels' semaphores: nothing to clean up here */
    case PMGR_KILL_YOURSELF_MSG:
    case MSG_LOST_RECEIVE_QUEUE_MSG:
    case MSG_LOST_SEND_QUEUE_MSG:
    case MSG_UNEXPECTED_RECEIVE_ERROR_MSG:
    case MSG_UNEXPECTED_SEND_ERROR_MSG:
    case MSG_FATAL_SELECT_ERROR_MSG:
        return false;
    default:
        return true;
    }
}

bool parseOptions(int argc, char** argv) {
    if (argc < 2)
        return false;
    gOptions.report = argv[1];
    for (int i = 2; i + 1 < argc; i += 2) {
        std::string option = argv[i];
        if (option == "--before-attach")
            gOptions.beforeAttach = atoi(argv[i + 1]);
        else if (option == "--locale")
            gOptions.locale = argv[i + 1];
        else if (option == "--slot-title")
            gOptions.slotTitle = argv[i + 1];
        else if (option == "--service")
            gOptions.services.push_back(argv[i + 1]);
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!parseOptions(argc, argv)) {
        fprintf(stderr, "usage: hvstandin_pmgr REPORT-FILE [--before-attach N] [--locale NAME] "
                        "[--slot-title TEXT] [--service NAME]...\n");
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = onTerminate;
    sigaction(SIGTERM, &action, nullptr);
    if (!ContextInitialize() || !ProcSetId(MSG_PROCMGR_PROCESS_ID) || !ProcSetName("Process Manager")) {
        fprintf(stderr, "hvstandin_pmgr: start-up failed\n");
        return 1;
    }
    if (!createBlock()) {
        fprintf(stderr, "hvstandin_pmgr: no shared memory\n");
        ContextReleaseThread();
        return 1;
    }
    if (!MsgIpcConnect(MSG_IPC_CONNECT_PROCESS)) {
        fprintf(stderr, "hvstandin_pmgr: no communications manager\n");
        ContextReleaseThread();
        return 1;
    }
    fact("ready %ld %ld", gBlock.id, gBlock.tableId);
    /* A bounded wait, so that SIGTERM is seen even when no message comes. */
    TimeTimeoutO* tick = nullptr;
    TimeOffsetO* second = nullptr;
    TimeCreateTimeout(&tick);
    TimeCreateOffset(&second, 1, 0);
    bool running = true;
    while (running && !gStop) {
        MsgMessageO* message = nullptr;
        TimeSetTimeoutFromOffset(tick, second);
        if (MsgReceive(&message, tick)) {
            running = serve(message);
            ObjRelease(&message);
        }
    }
    ObjRelease(&tick);
    ObjRelease(&second);
    /* A stand-in ends at once: its connection needs no orderly close. */
    MsgQuickExit(1);
    void* table = gBlock.table;
    ShmDetach(&table);
    void* base = gBlock.base;
    ShmDetach(&base);
    ContextReleaseThread();
    return 0;
}
