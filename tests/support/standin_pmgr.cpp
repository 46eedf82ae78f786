/*
 * NAME
 *      hvstandin_pmgr - test stand-in for the process manager (system process id 1)
 *
 * SYNOPSIS
 *      hvstandin_pmgr REPORT-FILE [--before-attach N] [--locale NAME] [--slot-title TEXT]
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
 *      Both segments are marked for removal as soon as the stand-in has attached them;
 *      they stay usable by id for as long as any process is attached (Linux), and vanish
 *      with the last detach, so no test leaves a segment behind however it ends.
 *
 *      --before-attach N sends N MSG_PING_MSG (cookies 1..N) and --locale NAME a
 *      PMGR_SET_LOCALE_MSG to each starting process ahead of its attach message;
 *      --slot-title writes TEXT into each slot as the service name before handing it out.
 *
 * REPORT FILE (rewritten whole, by rename, after every change; one fact a line)
 *      ready SHMID TABLEID        the block exists and the stand-in is registered
 *      initial PID MODE OSPID FLAGS PROGRESS VIEWER
 *      slot PID OFFSET PROGRESS-OFFSET
 *      status PID STATE           each PMGR_PROCESS_STATUS_MSG, in arrival order
 *      sod PID STATUS
 *      killed PID                 PMGR_KILL_YOURSELF_MSG sent on request
 */
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/shm.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/shm.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "messages/msgtypes.h"

namespace {

/* PMGR_KILL_PROCESS, format "o;i;": whom to end, and how. */
struct KillProcessO {
    MsgAddressO* address;
    int32_t mode;
};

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
};

Block gBlock;
Options gOptions;
std::vector<std::string> gFacts;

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
    fact("status %ld %ld", message->source != nullptr ? message->source->processId : 0, status->state);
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
        else
            return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!parseOptions(argc, argv)) {
        fprintf(stderr, "usage: hvstandin_pmgr REPORT-FILE [--before-attach N] [--locale NAME] "
                        "[--slot-title TEXT]\n");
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
