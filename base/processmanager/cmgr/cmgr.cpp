/*
 * NAME
 *      hvcmgr - the communications manager: the local post office of a machine
 *
 * SYNOPSIS
 *      hvcmgr 2
 *
 *      int32_t CmgrMainLoop(void);
 *
 * DESCRIPTION
 *      The process manager starts hvcmgr with its system process id (2). Every process of
 *      the machine connects to the comms port and registers its process id; from then on
 *      every packet it sends comes here and goes on the connection of the process named by
 *      the packet's routing word.
 *
 *      CmgrMainLoop runs in three phases. Starting: the listen socket opens and, for at most
 *      60 seconds, only the process manager's registration (id 1) is taken; it is answered
 *      with PMGR_PROCESS_STATUS_MSG ALIVE, asking for the process table. Start of day: until
 *      the process manager sends PMGR_READY_MSG, only its start-up traffic is served (status
 *      reports for it, the shared-memory attach for this process, registrations with an
 *      id); everything else waits in the pending list and is put back in front of the
 *      receive queue, in arrival order, when the phase ends. Routing: every packet is routed
 *      (cmgrroute.cpp) until a message tells the communications manager to end, its own
 *      connection to the process manager is lost, or messaging fails.
 *
 *      A process awaiting adoption (id 0) that connects in the first two phases is not
 *      refused: nothing would tell it so, and its first request would be lost (hvpmgr
 *      shutdown run the moment hvpmgr startup returned). It waits in the adopt list, and
 *      its packets, its status report to the process manager among them, wait in the
 *      pending list until routing begins. Every wait lasts at most a second, so that a
 *      SIGTERM is acted on at once even when it came just before the wait began.
 *
 *      Log records of this process are queued into its own receive queue, addressed to the
 *      log daemon, and so routed like any other packet.
 *
 * DIAGNOSTICS
 *      Exit status 0 after an orderly end; 1 when the arguments are wrong, the
 *      initialisation fails ("Failed to initialize Halvoren process managment") or the main
 *      loop could not start ("Failed to start message loop").
 */
#include <stdio.h>
#include <unistd.h>

#include "core/cfg.h"
#include "core/context.h"
#include "core/list.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "messages/msgtypes.h"
#include "cmgr.h"
#include "util.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("CMGR")

namespace {

constexpr int32_t kStatusAlive = 0; /* the status code a started process reports first */

/* Every wait of the loops is at most this long, so that a SIGTERM that comes just before a
 * wait begins is acted on within a second instead of waiting for the next packet. */
constexpr int32_t kTickMilliseconds = 1000;

const char* yesNo(bool value) {
    return value ? "TRUE" : "FALSE";
}

bool failureType(int32_t type) {
    return type >= MSG_LOST_RECEIVE_QUEUE_MSG && type <= MSG_UNEXPECTED_SEND_ERROR_MSG;
}

/* addressedTo - the packet's destination is this process of the local machine */
bool addressedTo(MsgPacketO* packet, int32_t processId) {
    return CmgrWord(packet, MSG_PACKET_DESTINATION_OFFSET) == MSG_MACHINE_ID_LOCAL &&
           CmgrWord(packet, MSG_PACKET_DESTINATION_OFFSET + 4) == processId;
}

bool fromProcessManager(MsgPacketO* packet) {
    return CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET) == MSG_MACHINE_ID_LOCAL &&
           CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET + 4) == MSG_PROCMGR_PROCESS_ID;
}

/* fromAdoptee - the packet comes from a local process that awaits its id (source id 0) */
bool fromAdoptee(MsgPacketO* packet) {
    return CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET) == MSG_MACHINE_ID_LOCAL &&
           CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET + 4) == 0;
}

/* hold - keeps a packet for the end of the start-up. pending is newest first, so that
 * MsgPushPackets puts it back in arrival order. */
void hold(MsgPacketO* packet, ListO* pending) {
    ObjIncRefCount(packet);
    MsgPacketO* keep = packet;
    if (!ListPushFirstItem(pending, &keep))
        ObjRelease(&keep);
}

/* Tick - a wait of at most kTickMilliseconds, reused for every receive */
struct Tick {
    TimeTimeoutO* timeout = nullptr;
    TimeOffsetO* step = nullptr;
    Tick() {
        TimeCreateTimeout(&timeout);
        TimeCreateOffset(&step, 0, kTickMilliseconds);
    }
    ~Tick() {
        ObjRelease(&timeout);
        ObjRelease(&step);
    }
    Tick(const Tick&) = delete;
    Tick& operator=(const Tick&) = delete;
    /* receive - one packet within the tick; false when none came */
    bool receive(MsgPacketO** packet) {
        if (timeout == nullptr || step == nullptr || !TimeSetTimeoutFromOffset(timeout, step))
            return MsgReceivePacket(packet, nullptr) && *packet != nullptr;
        return MsgReceivePacket(packet, timeout) && *packet != nullptr;
    }
};

/* registrationId - the process id a MSG_IPC_CONNECT_MSG names, -1 when unreadable */
int32_t registrationId(MsgPacketO* packet) {
    MsgIpcConnectO* body = nullptr;
    if (!MsgObjectFromPacket(&body, packet, MSG_IPC_CONNECT_MAGIC) || body == nullptr)
        return -1;
    int32_t id = body->processId;
    ObjRelease(&body);
    return id;
}

/* sendAlive - PMGR_PROCESS_STATUS_MSG ALIVE to the process manager, on its channel; the
 * process table is asked for, so that registrations can be checked against it */
bool sendAlive() {
    CmgrProcessT* manager = CmgrFind(MSG_PROCMGR_PROCESS_ID);
    PmgrProcessStatusO* status = nullptr;
    bool sent = manager != nullptr && ObjCreate(&status, PmgrProcessStatusO, PMGR_PROCESS_STATUS_MAGIC,
                                                PMGR_PROCESS_STATUS_FORMAT, MemGetDefaultPoolId());
    if (sent) {
        status->state = kStatusAlive;
        status->viewer = 1;
        ModuleTrace(90, 0, TRACE_NORMAL, "Send ALIVE to process manager");
        sent = CmgrSendOn(manager->channel, MsgProcMgrAddress(), PMGR_PROCESS_STATUS_MSG, status);
    }
    ObjRelease(&status);
    return sent;
}

/* waitForProcessManager - step 2 of the start-up. A process that awaits adoption may
 * connect before the process manager does (hvpmgr shutdown run the moment hvpmgr startup
 * returned): it waits in the adopt list and its packets wait for the end of the start-up,
 * since nothing tells a process that its registration was refused. */
bool waitForProcessManager(TimeTimeoutO* deadline, ListO* pending) {
    bool connected = false;
    Tick tick;
    while (!connected && !TimeTimeoutHasExpired(deadline) && !ProcTerminationPending()) {
        MsgPacketO* packet = nullptr;
        if (tick.receive(&packet)) {
            int32_t type = MsgPacketMsgType(packet);
            int32_t id = type == MSG_IPC_CONNECT_MSG ? registrationId(packet) : -1;
            if (type == MSG_IPC_CONNECT_MSG && id == MSG_PROCMGR_PROCESS_ID) {
                connected = CmgrRegister(packet, false, false) && sendAlive();
            } else if (type == MSG_IPC_CONNECT_MSG && id == 0) {
                CmgrRegister(packet, true, false);
            } else if (type == MSG_IPC_CONNECT_MSG) {
                MsgChannelO* channel = CmgrChannelFromPacket(packet);
                CmgrCloseChannel(channel);
                ObjRelease(&channel);
            } else if (type == MSG_CHANNEL_DOWN_MSG) {
                CmgrChannelDown(packet);
            } else if (fromAdoptee(packet)) {
                hold(packet, pending);
            }
            ObjRelease(&packet);
        }
        CmgrAcceptConnections();
    }
    return connected;
}

/* attachSharedMemory - this process's slot, and the process table when it was given */
bool attachSharedMemory(MsgPacketO* packet) {
    if (!ProcAttachSharedMemory(packet, 1)) {
        ModuleTrace(91, 0, TRACE_ALWAYS, "No process table: well-known ids are not taken over");
        if (!ProcAttachSharedMemory(packet, 0))
            return false;
    }
    CmgrNoteProcessTable(packet);
    return true;
}

/* managerChannelDown - the packet reports the loss of the process manager's connection */
bool managerChannelDown(MsgPacketO* packet) {
    CmgrProcessT* manager = CmgrFind(MSG_PROCMGR_PROCESS_ID);
    return MsgPacketMsgType(packet) == MSG_CHANNEL_DOWN_MSG && manager != nullptr &&
           CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET) == MSG_MACHINE_ID_CHANNEL &&
           CmgrWord(packet, MSG_PACKET_SOURCE_OFFSET + 4) == manager->channel->channelId;
}

/* startOfDayPacket - one packet of step 4; -1 failed, 1 ready, 0 go on. A process awaiting
 * adoption is taken into the adopt list, not refused: it could not learn of a refusal
 * (registrations are not answered) and its first request would be lost. Its status report
 * waits with the other pending packets: the process manager adopts only once it serves. */
int32_t startOfDayPacket(MsgPacketO* packet, ListO* pending) {
    int32_t type = MsgPacketMsgType(packet);
    if (failureType(type)) {
        ModuleTrace(92, 0, TRACE_ALWAYS, "Message subsystem has failed");
        return -1;
    }
    if (type == PMGR_READY_MSG && fromProcessManager(packet)) {
        ModuleTrace(
            93, 0, TRACE_NORMAL,
            "Process manager has brought up %ld of the start of day processes with %ld pending messages",
            long(CmgrRegisteredCount()), long(pending->count));
        return 1;
    }
    if ((type == PMGR_PROCESS_STATUS_MSG || type == PMGR_PROCESS_INITIAL_STATUS_MSG) &&
        addressedTo(packet, MSG_PROCMGR_PROCESS_ID) && !fromAdoptee(packet)) {
        MsgPacketO* copy = packet;
        ObjIncRefCount(copy);
        if (!CmgrPassOn(CmgrFind(MSG_PROCMGR_PROCESS_ID)->channel, &copy)) {
            ModuleTrace(94, 0, TRACE_ALWAYS, "Failed to send start of day message to process manager");
            return -1;
        }
        return 0;
    }
    if (type == PMGR_ATTACH_TO_SHM_MSG && addressedTo(packet, MSG_COMMMGR_PROCESS_ID)) {
        if (!attachSharedMemory(packet)) {
            ModuleTrace(95, 0, TRACE_ALWAYS, "Failed to attach shared memory");
            return -1;
        }
        return 0;
    }
    if (type == MSG_IPC_CONNECT_MSG) {
        CmgrRegister(packet, true, true);
        return 0;
    }
    if (managerChannelDown(packet)) {
        ModuleTrace(96, 0, TRACE_ALWAYS, "Lost the process manager during the start of day");
        return -1;
    }
    hold(packet, pending);
    return 0;
}

/* startOfDay - step 4 and 5 of the start-up */
bool startOfDay(ListO* pending) {
    int32_t state = 0;
    Tick tick;
    while (state == 0) {
        if (ProcTerminationPending()) {
            ModuleTrace(104, 0, TRACE_ALWAYS, "Terminated during the start of day");
            state = -1;
            break;
        }
        MsgPacketO* packet = nullptr;
        if (tick.receive(&packet))
            state = startOfDayPacket(packet, pending);
        ObjRelease(&packet);
        CmgrAcceptConnections();
    }
    if (state > 0)
        MsgPushPackets(pending);
    return state > 0;
}

bool startUp() {
    TimeTimeoutO* deadline = nullptr;
    ListO* pending = nullptr;
    if (!TimeCreateAndSetTimeout(&deadline, CMGR_STARTUP_SECONDS, 0) ||
        !ListCreateFromPool(&pending, MSG_PACKET_MAGIC, MemGetDefaultPoolId())) {
        ObjRelease(&deadline);
        return false;
    }
    MsgChannelSetCommsFilter(CmgrFilterPacket);
    bool ok = CmgrRegistryCreate() && CmgrListenOpen();
    if (ok) {
        ModuleTrace(97, 0, TRACE_NORMAL, "Wait for connection from process manager");
        ok = waitForProcessManager(deadline, pending);
        ModuleTrace(98, 0, TRACE_NORMAL, "After waiting for connect for process manager bSuccess = %s",
                    yesNo(ok));
    }
    ObjRelease(&deadline);
    if (ok)
        ok = startOfDay(pending);
    ObjRelease(&pending);
    if (!ok)
        CmgrListenClose();
    return ok;
}

void closeListen(void*, int32_t) {
    CmgrListenClose();
    CmgrRegistryRelease();
}

/* queueLog - a log record of this process, routed from the own receive queue */
int32_t queueLog(void* address, int32_t type, void* record) {
    MsgPacketO* packet = nullptr;
    auto* to = static_cast<MsgAddressO*>(address != nullptr ? address : MsgLogDaemonAddress());
    return MsgCreatePacket(&packet, to, MsgLocalAddress(), type, record) && MsgReceivePushPacket(&packet);
}

/* Memory reports: monitor.cfg [Memory Usage], minutes keyed by the process name; logged at
 * level Background to every server. */
constexpr int32_t kLevelBackground = 16;
struct MemoryReport {
    int64_t every = 0; /* milliseconds, 0 for none */
    int64_t next = 0;
};

void memoryReport(MemoryReport& report) {
    if (report.every <= 0 || TimeNowAsInt64() < report.next)
        return;
    report.next += report.every;
    ProcMemoryUsage();
    const char* format = LocaleGetStaticString("%s: %ld objects, %ld memory blocks", 3065);
    char text[200];
    snprintf(text, sizeof text, format != nullptr ? format : "%s: %ld objects, %ld memory blocks",
             ProcTitle() != nullptr ? ProcTitle() : "Communication Manager", long(ObjCount()),
             long(MemUsedCount()));
    ModuleTrace(105, 0, TRACE_ALWAYS, "%s", text);
    UtilLogToAllServers(text, kLevelBackground, nullptr);
}

bool route() {
    ModuleTrace(99, 0, TRACE_NORMAL, "Comms manager initialized");
    ProcAddCleanupRoutine(closeListen, nullptr);
    LogSetClass("System");
    LogSetSendCallback(queueLog);
    int32_t minutes = 0;
    CfgGetInteger(&minutes, "monitor.cfg", "Memory Usage", ProcName() != nullptr ? ProcName() : "", 0);
    MemoryReport report{int64_t(minutes) * 60000, TimeNowAsInt64() + int64_t(minutes) * 60000};
    bool done = false;
    Tick tick;
    while (!done && !ProcTerminationPending()) {
        memoryReport(report);
        MsgPacketO* packet = nullptr;
        if (tick.receive(&packet))
            done = CmgrRoute(&packet);
        ObjRelease(&packet);
        CmgrAcceptConnections();
    }
    return true;
}

} // namespace

/* CmgrMainLoop - start-up, then routing until done */
int32_t CmgrMainLoop(void) {
    ModuleTrace(100, 0, TRACE_NORMAL, "CmgrMainLoop()");
    bool ok = startUp();
    bool done = ok && route();
    ModuleTrace(101, 0, TRACE_NORMAL, "%s = CmgrMainLoop() bDone %s", yesNo(ok), yesNo(done));
    return ok ? 1 : 0;
}

int main(int argc, char** argv) {
    setvbuf(stdout, nullptr, _IONBF, 0);
    if (argc != 2 || !ProcInitializeTags(PROC_TAG_START, PROC_TAG_TRACE_FILE, "hvcmgr.log", PROC_TAG_ID_TEXT,
                                         argv[1], PROC_TAG_END)) {
        ContextInitialize();
        ModuleTrace(102, 0, TRACE_ALWAYS, "Failed to initialize Halvoren process managment");
        return 1;
    }
    if (!CmgrMainLoop()) {
        ModuleTrace(103, 0, TRACE_ALWAYS, "Failed to start message loop");
        ProcCleanup(1);
        return 1;
    }
    ProcCleanup(0);
    return 0;
}
