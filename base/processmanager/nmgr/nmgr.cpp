/*
 * NAME
 *      nmgr - the network manager process: state, start-up, sockets, main loop, dispatch
 *
 * SYNOPSIS
 *      NmgrGlobalsT gNmgr;
 *      int32_t NmgrInitializeState(void);
 *      int32_t NmgrInitialize(void);
 *      int32_t NmgrMainLoop(void);
 *      int32_t NmgrSendToCmgr(MsgPacketO** packet);
 *      int32_t NmgrSendObjectTo(const MsgAddressO* destination, int32_t messageType, void* body);
 *
 * DESCRIPTION
 *      hvnmgr is one single-threaded loop. Each turn it takes at most one packet from the
 *      communications manager (a request for itself, dispatched through the handler table
 *      below, or a message for another machine, carried by NmgrSendMessage), runs the
 *      periodic work (discovery, the security exchange, collection of received data, the
 *      time-out check), sleeps in select until the earliest time-out or socket activity,
 *      and then serves its sockets in rounds ("passes") for as long as a round finds work.
 *      A socket is read only when the select saw it readable (or no select ran this turn),
 *      and the datagram socket no more in a turn once a read has found it empty.
 *
 *      The walks of every turn (collection, time-out check, the machines' step of a pass)
 *      visit the machines that may have work (gNmgr.busy), in order of creation: a table of
 *      many idle machines, such as the aliases of a large client list, costs a turn nothing.
 *      While verbose traces are written they visit every machine, as those traces name
 *      machines that have nothing to do.
 *
 *      NmgrInitializeState is the part of the initialisation that touches neither sockets
 *      nor files other than configuration, so that tests of the other files can set the
 *      process-wide state up in-process; NmgrInitialize runs it and goes on with the local
 *      machine record, machines.dat and the two sockets.
 *
 *      Everything for a local process leaves through NmgrSendToCmgr, which tests may divert
 *      with gNmgr.cmgrSink. The log records of the process itself go through its own send
 *      routine, so that a log daemon on another machine is reached over the network.
 *
 * DIAGNOSTICS
 *      A failed initialisation makes NmgrMainLoop answer 0 (main exits with status 1); a
 *      fatal accept error ends the process with status 1.
 */
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/random.h>
#include <time.h>

#include "core/cfg.h"
#include "core/locale.h"
#include "core/log.h"
#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "messages/msgtypes.h"
#include "nmgr.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"
#include "util.h"
#include "messages/cmgr.h"

HV_TRACE_MODULE("NMGR")

NmgrGlobalsT gNmgr;

namespace {

constexpr const char* kConfigFile = "hvnmgr.cfg";
constexpr int32_t kMinimumPeriod = 5; /* broadcast and security periods below this are raised */
constexpr int32_t kListenBacklog = 5;
constexpr int32_t kLevelBackground = 16;

const uint8_t* packetBytes(const MsgPacketO* packet) {
    if (packet == nullptr || packet->data.data == nullptr || packet->data.size < MSG_PACKET_MIN_SIZE)
        return nullptr;
    return static_cast<const uint8_t*>(packet->data.data);
}

} // namespace

/* NmgrRegisterKinds - the templates of every kind the network manager builds or reads */
int32_t NmgrRegisterKinds(void) {
    struct Kind {
        int32_t size;
        uint32_t magic;
        const char* format;
    };
    static const Kind kinds[] = {
        {int32_t(sizeof(NmgrNetworkHeaderO)), NMGR_NETWORK_HEADER_MAGIC, NMGR_NETWORK_HEADER_FORMAT},
        {int32_t(sizeof(NmgrMachineInfoO)), NMGR_MACHINE_INFO_MAGIC, NMGR_MACHINE_INFO_FORMAT},
        {int32_t(sizeof(NmgrOpenO)), NMGR_OPEN_MAGIC, NMGR_OPEN_FORMAT},
        {int32_t(sizeof(NmgrSecurityO)), NMGR_SECURITY_MAGIC, NMGR_SECURITY_FORMAT},
        {int32_t(sizeof(NmgrPongResponseO)), NMGR_PONG_RESPONSE_MAGIC, NMGR_PONG_RESPONSE_FORMAT},
        {int32_t(sizeof(CmgrMachineNameO)), NMGR_MACHINE_UP_MAGIC, NMGR_MACHINE_UP_FORMAT},
        {int32_t(sizeof(CmgrMachineNameO)), NMGR_MACHINE_DOWN_MAGIC, NMGR_MACHINE_DOWN_FORMAT},
        {int32_t(sizeof(CmgrMachineNameO)), NMGR_CONNECTION_DROPPED_MAGIC, NMGR_CONNECTION_DROPPED_FORMAT},
        {int32_t(sizeof(NmgrMachineStatusRequestO)), NMGR_MACHINE_STATUS_REQUEST_MAGIC,
         NMGR_MACHINE_STATUS_REQUEST_FORMAT},
        {int32_t(sizeof(NmgrMachineStatusO)), NMGR_MACHINE_STATUS_MAGIC, NMGR_MACHINE_STATUS_FORMAT},
        {int32_t(sizeof(NmgrMachineNameRequestO)), NMGR_MACHINE_NAME_REQUEST_MAGIC,
         NMGR_MACHINE_NAME_REQUEST_FORMAT},
        {int32_t(sizeof(NmgrMachineNameResultO)), NMGR_MACHINE_NAME_RESULT_MAGIC,
         NMGR_MACHINE_NAME_RESULT_FORMAT},
        {int32_t(sizeof(NmgrGetDetailsMachineO)), NMGR_GET_DETAILS_MACHINE_MAGIC,
         NMGR_GET_DETAILS_MACHINE_FORMAT},
        {int32_t(sizeof(NmgrMachineDetailsO)), NMGR_MACHINE_DETAILS_MAGIC, NMGR_MACHINE_DETAILS_FORMAT},
        {int32_t(sizeof(NmgrDetailsAllMachinesO)), NMGR_DETAILS_ALL_MACHINES_MAGIC,
         NMGR_DETAILS_ALL_MACHINES_FORMAT},
        {int32_t(sizeof(NmgrSetMachineSecurityO)), NMGR_SET_MACHINE_SECURITY_MAGIC,
         NMGR_SET_MACHINE_SECURITY_FORMAT},
        {int32_t(sizeof(NmgrGetCurrentMachineDetailsRequestO)),
         NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MAGIC, NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_FORMAT},
        {int32_t(sizeof(NmgrGetCurrentMachineDetailsResponseO)),
         NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_MAGIC, NMGR_GET_CURRENT_MACHINE_DETAILS_RESPONSE_FORMAT},
        {int32_t(sizeof(NmgrPingRequestO)), NMGR_PING_REQUEST_MAGIC, NMGR_PING_REQUEST_FORMAT},
        {int32_t(sizeof(NmgrPingResponseO)), NMGR_PING_RESPONSE_MAGIC, NMGR_PING_RESPONSE_FORMAT},
        {int32_t(sizeof(NmgrMachineUnreachableO)), NMGR_MACHINE_UNREACHABLE_MAGIC,
         NMGR_MACHINE_UNREACHABLE_FORMAT},
        {int32_t(sizeof(MsgPacketO)), MSG_PACKET_MAGIC, MSG_PACKET_FORMAT},
    };
    /* A kind the core registered first comes back as it stands: same format, same size. */
    for (const Kind& kind : kinds) {
        ObjTemplateT* t = nullptr;
        if (!ObjTemplateCreateInternal(&t, kind.size, kind.magic, kind.format, nullptr)) {
            ModuleTrace(701, 1, TRACE_ALWAYS, "Failed to register object kind %lx",
                        static_cast<unsigned long>(kind.magic));
            return 0;
        }
    }
    return 1;
}

/* NmgrReadConfiguration - time-outs, fragment size, error rate and the two ports */
int32_t NmgrReadConfiguration(void) {
    int32_t connect = 30, disconnect = 60, keepAlive = 10, broadcast = 60, security = 900;
    CfgGetInteger(&gNmgr.errorRate, kConfigFile, "Test", "Simulated Error Rate", 0);
    CfgGetInteger(&connect, kConfigFile, "Timeouts", "Connect", 30);
    CfgGetInteger(&disconnect, kConfigFile, "Timeouts", "Disconnect", 60);
    CfgGetInteger(&keepAlive, kConfigFile, "Timeouts", "Keep Alive", 10);
    CfgGetInteger(&broadcast, kConfigFile, "Timeouts", "Broadcast", 60);
    CfgGetInteger(&security, kConfigFile, "Timeouts", "Security", 900);
    CfgGetInteger(&gNmgr.fragmentSize, kConfigFile, "Network", "Udp Fragment Size", NMGR_DEFAULT_FRAGMENT);
    CfgGetInteger(&gNmgr.sendWindow, kConfigFile, "Network", "Udp Buffer Size", NMGR_DEFAULT_UDP_BUFFER);
    if (gNmgr.sendWindow <= 0)
        gNmgr.sendWindow = NMGR_DEFAULT_UDP_BUFFER;
    /* No frame could carry data with 192 bytes or less, and no datagram is taken in beyond
     * 32768 bytes: this size is announced to every peer, so it must be one that works. */
    if (gNmgr.fragmentSize <= NMGR_FRAME_HEAD || gNmgr.fragmentSize > NMGR_MAX_FRAME) {
        ModuleTrace(705, 1, TRACE_ALWAYS, "Udp Fragment Size %ld unusable, using %ld",
                    long(gNmgr.fragmentSize),
                    long(gNmgr.fragmentSize <= NMGR_FRAME_HEAD ? NMGR_DEFAULT_FRAGMENT : NMGR_MAX_FRAME));
        gNmgr.fragmentSize = gNmgr.fragmentSize <= NMGR_FRAME_HEAD ? NMGR_DEFAULT_FRAGMENT : NMGR_MAX_FRAME;
    }
    /* A discovery or security run more often than every few seconds would flood the net. */
    if (broadcast < kMinimumPeriod)
        broadcast = kMinimumPeriod;
    if (security < kMinimumPeriod)
        security = kMinimumPeriod;

    struct Offset {
        TimeOffsetO** slot;
        int32_t seconds;
        int32_t milliseconds;
    };
    const Offset offsets[] = {
        {&gNmgr.retryOffset, 0, 200},
        {&gNmgr.connectOffset, connect, 0},
        {&gNmgr.nakOffset, 0, 100},
        {&gNmgr.disconnectOffset, disconnect, 0},
        {&gNmgr.keepAliveOffset, keepAlive, 0},
        {&gNmgr.broadcastOffset, broadcast, 0},
        {&gNmgr.securityOffset, security, 0},
    };
    for (const Offset& offset : offsets) {
        if (*offset.slot == nullptr && !TimeCreateOffset(offset.slot, 0, 0))
            return 0;
        TimeSetOffset(*offset.slot, offset.seconds, offset.milliseconds);
    }

    /* Ports: the service database, else the default; the configuration overrides either. */
    int32_t udp = NMGR_DEFAULT_PORT, tcp = NMGR_DEFAULT_PORT;
    if (!NetGetServicePort(&udp, NMGR_SERVICE_NAME, "udp"))
        udp = NMGR_DEFAULT_PORT;
    if (!NetGetServicePort(&tcp, NMGR_SERVICE_NAME, "tcp"))
        tcp = NMGR_DEFAULT_PORT;
    CfgGetInteger(&udp, kConfigFile, "Network", "UdpPort", udp);
    CfgGetInteger(&tcp, kConfigFile, "Network", "TcpPort", tcp);
    gNmgr.udpPort = udp;
    gNmgr.tcpPort = tcp;
    ModuleTrace(702, 0, TRACE_NORMAL,
                "Configuration: connect %ld disconnect %ld keep alive %ld broadcast %ld security %ld "
                "fragment %ld error rate %ld udp %ld tcp %ld",
                long(connect), long(disconnect), long(keepAlive), long(broadcast), long(security),
                long(gNmgr.fragmentSize), long(gNmgr.errorRate), long(udp), long(tcp));
    return 1;
}

/* NmgrInitializeState - the process-wide state without sockets or the machine table */
int32_t NmgrInitializeState(void) {
    gNmgr.busy.clear();
    gNmgr.machines.clear();
    gNmgr.nameMap.clear();
    gNmgr.idMap.clear();
    gNmgr.local = nullptr;
    gNmgr.serveFrom = 0;
    if (!NmgrRegisterKinds())
        return 0;
    if (gNmgr.header != nullptr)
        ObjRelease(&gNmgr.header);
    if (!ObjCreate(&gNmgr.header, NmgrNetworkHeaderO, NMGR_NETWORK_HEADER_MAGIC, NMGR_NETWORK_HEADER_FORMAT,
                   MemGetDefaultPoolId()))
        return 0;
    gNmgr.header->dataOffset = NMGR_FRAME_HEAD;

    if (!NmgrReadConfiguration())
        return 0;
    TimeTimeoutO** timeouts[] = {&gNmgr.now, &gNmgr.nextEvent, &gNmgr.broadcastTimeout,
                                 &gNmgr.securityTimeout};
    for (TimeTimeoutO** slot : timeouts)
        if (*slot == nullptr && !TimeCreateTimeout(slot))
            return 0;
    /* Discovery and the security exchange both run on the first turn. */
    TimeSetTimeoutNow(gNmgr.now);
    TimeSetTimeoutNow(gNmgr.nextEvent);
    TimeSetTimeoutNow(gNmgr.broadcastTimeout);
    TimeSetTimeoutNow(gNmgr.securityTimeout);

    srand(unsigned(time(nullptr)));

    const char* local = SysLocalMachineName();
    gNmgr.localName = local != nullptr ? local : "";
    gNmgr.header->sourceName = StrDuplicateIntoPool(gNmgr.localName.c_str(), MemGetDefaultPoolId());
    if (gNmgr.header->sourceName == nullptr)
        return 0;

    gNmgr.accepting.clear();
    gNmgr.nameRequests.clear();
    gNmgr.pendingDetails.clear();
    gNmgr.barred.clear();
    gNmgr.interfaces.clear();
    gNmgr.nextMachineId = NMGR_FIRST_MACHINE_ID;
    gNmgr.lastFirewallPort = 0;
    gNmgr.udpWriteWanted = false;
    gNmgr.exitFlag = false;
    return 1;
}

/* NmgrExpired - the time-out has passed at the time taken last (gNmgr.now) */
int32_t NmgrExpired(const TimeTimeoutO* timeout) {
    return TimeTimeoutHasExpiredRelative(timeout, gNmgr.now);
}

/* NmgrSetFromNow - timeout := now + offset */
int32_t NmgrSetFromNow(TimeTimeoutO* timeout, const TimeOffsetO* offset) {
    if (gNmgr.now == nullptr)
        return TimeSetTimeoutFromOffset(timeout, offset);
    return TimeSetTimeoutRelative(timeout, offset, gNmgr.now);
}

namespace {

bool inert(const TimeTimeoutO* timeout) {
    return timeout == nullptr || TimeTimeoutIsNever(timeout);
}

} // namespace

/* NmgrMarkBusy - the walks visit the machine again */
void NmgrMarkBusy(NmgrMachineT* machine) {
    if (machine != nullptr)
        gNmgr.busy.emplace(machine->serial, machine);
}

/* NmgrMachineQuiet - nothing for the time-out check, the collection or a pass to do */
int32_t NmgrMachineQuiet(const NmgrMachineT* machine) {
    return machine != nullptr && machine != gNmgr.local && machine->connection == nullptr &&
           machine->input.empty() && machine->output.empty() && machine->pings.empty() && !machine->ackOwed &&
           !machine->activity && !machine->nakOutstanding &&
           int32_t(uint32_t(machine->highestSeen) - uint32_t(machine->nextExpected)) <= 0 &&
           int64_t(machine->unacknowledged) * 2 < int64_t(gNmgr.sendWindow) &&
           inert(machine->connectionTimeout) && inert(machine->retryTimeout) && inert(machine->nakTimeout) &&
           inert(machine->keepAliveTimeout);
}

/* NmgrSettleMachine - a quiet machine leaves the walks, any other stays in them */
void NmgrSettleMachine(NmgrMachineT* machine) {
    if (machine == nullptr)
        return;
    if (NmgrMachineQuiet(machine))
        gNmgr.busy.erase(machine->serial);
    else
        gNmgr.busy.emplace(machine->serial, machine);
}

/* NmgrWalkedMachines - every machine while verbose traces are written, else the busy ones */
std::vector<NmgrMachineT*> NmgrWalkedMachines(void) {
    std::vector<NmgrMachineT*> walked;
    if (NmgrTracing(TRACE_VERBOSE)) {
        walked.reserve(gNmgr.machines.size());
        for (const auto& machine : gNmgr.machines)
            walked.push_back(machine.get());
    } else {
        walked.reserve(gNmgr.busy.size());
        for (const auto& [serial, machine] : gNmgr.busy)
            walked.push_back(machine);
    }
    return walked;
}

/* NmgrAddressText - family:address:port of an address, for traces */
std::string NmgrAddressText(const NetAddressT* address) {
    char text[64];
    if (address == nullptr)
        return "(none)";
    snprintf(text, sizeof text, "%ld:0x%08lx:%ld", long(NetGetFamily(address)),
             static_cast<unsigned long>(NetGetIpAddress(address)), long(NetGetIpPort(address)));
    return text;
}

/* NmgrSendToCmgr - a packet for a local process goes to the communications manager */
int32_t NmgrSendToCmgr(MsgPacketO** packet) {
    if (packet == nullptr || *packet == nullptr)
        return 0;
    if (gNmgr.cmgrSink != nullptr) {
        int32_t ok = gNmgr.cmgrSink(packet);
        if (*packet != nullptr)
            ObjRelease(packet);
        return ok;
    }
    int32_t ok = MsgDispatch(packet);
    if (!ok)
        ModuleTrace(703, 1, TRACE_NORMAL, "Failed to hand packet to the communication manager");
    if (*packet != nullptr)
        ObjRelease(packet);
    return ok;
}

/* NmgrSendObjectTo - a body from 1:3 to any process: local ones through the comms manager */
int32_t NmgrSendObjectTo(const MsgAddressO* destination, int32_t messageType, void* body) {
    if (destination == nullptr)
        return 0;
    hv::ScopedObject<MsgPacketO> packet;
    if (!MsgCreatePacket(&packet.p, const_cast<MsgAddressO*>(destination), MsgNetMgrAddress(), messageType,
                         body)) {
        ModuleTrace(704, 1, TRACE_NORMAL, "Failed to create packet of type %ld for %s:%ld", long(messageType),
                    hv::orNull(destination->machineName), long(destination->processId));
        return 0;
    }
    if (destination->machineName == nullptr || MsgIsLocalMachine(destination))
        return NmgrSendToCmgr(&packet.p);
    return NmgrSendMessage(packet.p);
}

/* NmgrPacketSource - the address a received packet came from */
MsgAddressO* NmgrPacketSource(const MsgPacketO* packet) {
    const uint8_t* bytes = packetBytes(packet);
    MsgAddressO* source = nullptr;
    if (bytes == nullptr || !MsgAddressFromPacketAddress(&source, bytes + MSG_PACKET_SOURCE_OFFSET))
        return nullptr;
    return source;
}

/* NmgrPacketIsLocal - the packet came from a process of this machine */
int32_t NmgrPacketIsLocal(const MsgPacketO* packet) {
    const uint8_t* bytes = packetBytes(packet);
    return bytes != nullptr && int32_t(hv::GetLe32(bytes + MSG_PACKET_SOURCE_OFFSET)) == MSG_MACHINE_ID_LOCAL;
}

/* NmgrLocalIsServer - the local machine is a server */
int32_t NmgrLocalIsServer(void) {
    if (gNmgr.local != nullptr)
        return NmgrMachineIsServer(gNmgr.local);
    return MsgMachineIsServer(gNmgr.localName.c_str());
}

/* NmgrReleaseState - everything NmgrInitializeState and the initialisation made */
void NmgrReleaseState(void) {
    gNmgr.accepting.clear();
    gNmgr.nameRequests.clear();
    gNmgr.pendingDetails.clear();
    gNmgr.nameMap.clear();
    gNmgr.idMap.clear();
    gNmgr.local = nullptr;
    gNmgr.busy.clear();
    gNmgr.machines.clear();
    gNmgr.barred.clear();
    gNmgr.interfaces.clear();
    for (int32_t* socket : {&gNmgr.udpSocket, &gNmgr.tcpListenSocket}) {
        if (*socket < 0)
            continue;
        MsgRemoveReadSelect(*socket);
        MsgRemoveWriteSelect(*socket);
        MsgRemoveExceptionSelect(*socket);
        NetClose(socket);
    }
    if (gNmgr.header != nullptr)
        ObjRelease(&gNmgr.header);
    for (TimeOffsetO** offset :
         {&gNmgr.retryOffset, &gNmgr.connectOffset, &gNmgr.nakOffset, &gNmgr.disconnectOffset,
          &gNmgr.keepAliveOffset, &gNmgr.broadcastOffset, &gNmgr.securityOffset})
        if (*offset != nullptr)
            ObjRelease(offset);
    for (TimeTimeoutO** timeout :
         {&gNmgr.now, &gNmgr.nextEvent, &gNmgr.broadcastTimeout, &gNmgr.securityTimeout})
        if (*timeout != nullptr)
            ObjRelease(timeout);
}

/* ---- Initialisation ---- */

namespace {

/* randomInstance - a connection instance nobody can guess, never 0 */
int32_t randomInstance() {
    int32_t value = 0;
    while (value == 0)
        if (getrandom(&value, sizeof value, 0) != ssize_t(sizeof value))
            value = int32_t(time(nullptr));
    return value;
}

/* bindAddress - the first "Server Addresses" value when it resolves, else any address */
NetAddressT bindAddress(int32_t port) {
    NetAddressT address{};
    hv::ScopedObject<ListO> values;
    bool chosen = false;
    if (CfgGetValueList(&values.p, "configure.cfg", "Machine", "Server Addresses") && values.p != nullptr &&
        values.p->first != nullptr) {
        const char* text = ObjGetString(values.p->first->item);
        chosen = text != nullptr && NetGetHostAddress(&address, text);
        if (!chosen)
            ModuleTrace(710, 0, TRACE_NORMAL, "Server address '%s' does not resolve, bind any address",
                        hv::orNull(text));
    }
    if (!chosen)
        NetInitializeIpAddress(&address, 0, port);
    NetSetIpPort(&address, port);
    return address;
}

/* bufferAtLeast - raises a socket buffer to the configured size, never lowers it */
void bufferAtLeast(int32_t socket, int32_t bytes) {
    int32_t size = 0;
    if (NetGetReceiveBufferSize(&size, socket) && size < bytes)
        NetSetReceiveBufferSize(socket, bytes);
    if (NetGetSendBufferSize(&size, socket) && size < bytes)
        NetSetSendBufferSize(socket, bytes);
}

/* bindAndWatch - binds the socket (and listens on it), watches it for reading and keeps it;
 * closes it on failure */
int32_t bindAndWatch(int32_t socket, int32_t port, bool listening, const char* what, int32_t* kept) {
    NetAddressT address = bindAddress(port);
    if (!NetBind(socket, &address) || (listening && !NetListen(socket, kListenBacklog))) {
        ModuleTrace(712, 1, TRACE_NORMAL, "Failed to bind %s socket to %s", what,
                    NmgrAddressText(&address).c_str());
        NetClose(&socket);
        return 0;
    }
    MsgAddReadSelect(socket);
    *kept = socket;
    ModuleTrace(713, 0, TRACE_NORMAL, "%s socket %ld bound to %s", what, long(socket),
                NmgrAddressText(&address).c_str());
    return 1;
}

void cleanupRoutine(void*, int32_t) {
    NmgrNetCleanup();
}

} // namespace

/* NmgrOpenUdpSocket - the datagram socket all network managers talk on */
int32_t NmgrOpenUdpSocket(void) {
    if (gNmgr.udpPort < 1) {
        ModuleTrace(711, 1, TRACE_ALWAYS, "Invalid port (%ld)", long(gNmgr.udpPort));
        return 0;
    }
    int32_t socket = -1;
    if (!NetOpen(&socket, NET_SOCKET_UDP))
        return 0;
    NetSetNonBlocking(socket);
    /* The send window is this size too: the peer's socket must hold a whole window. */
    bufferAtLeast(socket, gNmgr.sendWindow);
    return bindAndWatch(socket, gNmgr.udpPort, false, "Datagram", &gNmgr.udpSocket);
}

/* NmgrOpenTcpListenSocket - the socket peers open their control connections to */
int32_t NmgrOpenTcpListenSocket(void) {
    if (gNmgr.tcpPort <= 0) {
        ModuleTrace(714, 1, TRACE_ALWAYS, "Invalid TCP port (%ld)", long(gNmgr.tcpPort));
        return 0;
    }
    int32_t socket = -1;
    if (!NetOpen(&socket, NET_SOCKET_TCP))
        return 0;
    NetSetNonBlocking(socket);
    /* Accepted connections are closed here first; without this a restart would find the
     * port held by their TIME_WAIT remains for a minute. */
    NetSetReuseAddress(socket);
    return bindAndWatch(socket, gNmgr.tcpPort, true, "Stream listen", &gNmgr.tcpListenSocket);
}

/* NmgrInitialize - state, the local machine, machines.dat, both sockets, the clean-up */
int32_t NmgrInitialize(void) {
    ModuleTrace(717, 0, TRACE_NORMAL, "NmgrInitialize()");
    if (!NmgrInitializeState())
        return 0;
    hv::ScopedStanza stanza;
    if (!NmgrBuildLocalStanza(&stanza.p) || stanza.p == nullptr) {
        ModuleTrace(718, 1, TRACE_ALWAYS, "Failed to build the local machine's stanza");
        return 0;
    }
    gNmgr.local = NmgrNewMachine(stanza.p, NMGR_LOCAL_MACHINE_ID);
    if (gNmgr.local == nullptr) {
        ModuleTrace(719, 1, TRACE_ALWAYS, "Failed to create the local machine record");
        return 0;
    }
    gNmgr.nextMachineId = NMGR_FIRST_MACHINE_ID;
    /* The instance a CLOSE at exit carries: random, so that nobody else can forge it. */
    gNmgr.local->instance = randomInstance();
    gNmgr.local->peerInstance = gNmgr.local->instance;
    gNmgr.local->state = NMGR_STATE_CONNECTED;
    gNmgr.local->status = NMGR_STATUS_UP;
    gNmgr.local->securityAccess = true;
    gNmgr.local->fragmentSize = gNmgr.fragmentSize;
    if (!NmgrLoadMachineInfo())
        return 0;
    if (!NmgrOpenUdpSocket()) {
        ModuleTrace(720, 1, TRACE_ALWAYS, "Failed to open datagram socket on port %ld", long(gNmgr.udpPort));
        return 0;
    }
    if (!NmgrOpenTcpListenSocket()) {
        ModuleTrace(721, 1, TRACE_ALWAYS, "Failed to open stream listen socket on port %ld",
                    long(gNmgr.tcpPort));
        return 0;
    }
    ProcAddCleanupRoutine(cleanupRoutine, nullptr);
    return 1;
}

/* ---- Log records ---- */

namespace {

/* sendLog - a log record of this process: local log daemons through the comms manager,
 * others across the network */
int32_t sendLog(void* address, int32_t messageType, void* record) {
    auto* destination = static_cast<MsgAddressO*>(address != nullptr ? address : MsgLogDaemonAddress());
    hv::ScopedObject<MsgPacketO> packet;
    if (!MsgCreatePacket(&packet.p, destination, MsgNetMgrAddress(), messageType, record))
        return 0;
    auto* bytes = static_cast<uint8_t*>(packet.p->data.data);
    hv::PutLe32(bytes + MSG_PACKET_SOURCE_OFFSET, MSG_MACHINE_ID_LOCAL);
    if (int32_t(hv::GetLe32(bytes + MSG_PACKET_DESTINATION_OFFSET)) == MSG_MACHINE_ID_LOCAL)
        return NmgrSendToCmgr(&packet.p);
    return NmgrSendMessage(packet.p);
}

/* Memory reports: monitor.cfg [Memory Usage], minutes keyed by the process name. */
struct MemoryReport {
    int64_t every = 0; /* milliseconds; 0 for none */
    int64_t next = 0;
    ObjCountsT* baseline = nullptr;
    ~MemoryReport() { MemFree(&baseline); }
};

void memoryReport(MemoryReport& report) {
    if (report.every <= 0 || TimeNowAsInt64() < report.next)
        return;
    report.next += report.every;
    ObjMonitorLog(TRACE_ALWAYS, report.baseline);
    const char* format = LocaleGetStaticString("%s: %ld objects, %ld memory blocks", 3074);
    char text[256];
    snprintf(text, sizeof text, format != nullptr ? format : "%s: %ld objects, %ld memory blocks",
             ProcTitle() != nullptr ? ProcTitle() : "Network Manager", long(ObjCount()),
             long(MemUsedCount()));
    UtilLogToAllServers(text, kLevelBackground, nullptr);
}

} // namespace

/* ---- The main loop ---- */

/* NmgrMainLoop - initialisation, then one turn after another until told to stop */
int32_t NmgrMainLoop(void) {
    if (!NmgrInitialize())
        return 0;
    LogSetAddress(MsgLogDaemonAddress());
    LogSetClass("System");
    LogSetSendCallback(sendLog);
    int32_t minutes = 0;
    CfgGetInteger(&minutes, "monitor.cfg", "Memory Usage", ProcName() != nullptr ? ProcName() : "", 0);
    MemoryReport report;
    report.every = int64_t(minutes) * 60000;
    report.next = TimeNowAsInt64();
    if (report.every > 0)
        ObjGetObjectCounts(&report.baseline);
    ModuleTrace(732, 0, TRACE_NORMAL, "Enter main loop");
    while (!gNmgr.exitFlag && !ProcTerminationPending() && NmgrCheckMessages()) {
        memoryReport(report);
        TimeSetTimeoutNow(gNmgr.now);
        if (NmgrExpired(gNmgr.broadcastTimeout))
            NmgrBroadcast();
        if (NmgrExpired(gNmgr.securityTimeout))
            NmgrSendSecurity();
        NmgrCollectUdpMessages();
        NmgrCheckTimeouts();
        NmgrWaitForEvent();
        NmgrDoNetworking();
    }
    ModuleTrace(733, 0, TRACE_NORMAL, "Leave main loop");
    return 1;
}

/* ---- Requests ---- */

namespace {

/* ignoreKill - the process manager's kill is for the other processes: this one goes on
 * carrying messages until the shutdown */
int32_t ignoreKill(MsgPacketO*) {
    ModuleTrace(743, 0, TRACE_NORMAL, "PMGR_KILL_YOURSELF_MSG ignored");
    return 1;
}

/* The core reports a lost or failed link to the communications manager to the process
 * itself; without that link nothing can reach or leave this process any more. */
bool linkLost(int32_t type) {
    return type == MSG_LOST_RECEIVE_QUEUE_MSG || type == MSG_LOST_SEND_QUEUE_MSG ||
           type == MSG_UNEXPECTED_RECEIVE_ERROR_MSG || type == MSG_UNEXPECTED_SEND_ERROR_MSG ||
           type == MSG_FATAL_SELECT_ERROR_MSG;
}

struct RequestHandler {
    int32_t type;
    int32_t (*handle)(MsgPacketO* packet);
};

/* Requests of local processes; everything else for process 3 is ignored. */
const RequestHandler kRequests[] = {
    {PMGR_KILL_YOURSELF_MSG, ignoreKill},
    {NMGR_MACHINE_STATUS_REQUEST_MSG, NmgrMachineStatusRequest},
    {NMGR_MACHINE_NAME_REQUEST_MSG, NmgrMachineNameRequest},
    {NMGR_GET_DETAILS_MACHINE_MSG, NmgrGetDetailsMachine},
    {NMGR_GET_DETAILS_ALL_MACHINES_MSG, NmgrGetDetailsAllMachines},
    {NMGR_SET_MACHINE_SECURITY_MSG, NmgrSetMachineSecurity},
    {NMGR_MACHINE_REMOVE_REQUEST_MSG, NmgrMachineRemoveRequest},
    {NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MSG, NmgrGetCurrentMachineDetails},
    {NMGR_MACHINE_PING_REQUEST_MSG, NmgrPingRequest},
    {NMGR_CREATE_CLUSTERED_MACHINE_REQUEST_MSG, NmgrAddClusteredApplication},
};

} // namespace

/* NmgrCheckMessages - at most one packet from the comms manager; false to stop */
int32_t NmgrCheckMessages(void) {
    hv::ScopedObject<MsgPacketO> packet;
    if (!MsgReceivePopPacket(&packet.p) || packet.p == nullptr)
        return 1;
    const uint8_t* bytes = packetBytes(packet.p);
    if (bytes == nullptr) {
        ModuleTrace(740, 1, TRACE_NORMAL, "Dropped a packet too short to route");
        return 1;
    }
    const int32_t machine = int32_t(hv::GetLe32(bytes + MSG_PACKET_DESTINATION_OFFSET));
    const int32_t process = int32_t(hv::GetLe32(bytes + NMGR_DESTINATION_PROCESS_AT));
    const int32_t type = int32_t(hv::GetLe32(bytes + MSG_PACKET_TYPE_OFFSET));
    if (machine != MSG_MACHINE_ID_LOCAL || process != NMGR_PROCESS_ID) {
        NmgrSendMessage(packet.p);
        return 1;
    }
    char name[64];
    ModuleTrace(741, 0, TRACE_VERBOSE, "Request %s", MsgNameWithBuffer(type, name, int32_t(sizeof name)));
    const int32_t fromMachine = int32_t(hv::GetLe32(bytes + MSG_PACKET_SOURCE_OFFSET));
    const int32_t fromProcess = int32_t(hv::GetLe32(bytes + NMGR_SOURCE_PROCESS_AT));
    if (type == PMGR_OK_TO_DIE_MSG || type == PMGR_SHUTDOWN_MSG) {
        /* The machine ends with its network manager: only its own process manager may say so. */
        if (fromMachine != MSG_MACHINE_ID_LOCAL || fromProcess != MSG_PROCMGR_PROCESS_ID) {
            ModuleTrace(745, 1, TRACE_ALWAYS, "Ignoring %s from %ld:%ld", name, long(fromMachine),
                        long(fromProcess));
            return 1;
        }
        ModuleTrace(742, 0, TRACE_NORMAL, "Told to stop (%s)", name);
        return 0;
    }
    if (linkLost(type) && fromMachine == MSG_MACHINE_ID_LOCAL && fromProcess == NMGR_PROCESS_ID) {
        ModuleTrace(744, 1, TRACE_ALWAYS, "Fatal error on IPC connection, die");
        return 0;
    }
    for (const RequestHandler& handler : kRequests)
        if (handler.type == type) {
            handler.handle(packet.p);
            break;
        }
    return 1;
}

/* NmgrWaitForEvent - sleeps until a socket is ready, a packet arrives or the next event */
int32_t NmgrWaitForEvent(void) {
    /* What is waiting is shown only where its lines are written: the check costs a select,
     * a poll per socket and lines of its own on every turn. */
    if (NmgrTracing(TRACE_VERBOSE) && MsgPending()) {
        MsgCheckSelect();
        ModuleTrace(750, 0, TRACE_VERBOSE, "UDP Socket %ld", long(gNmgr.udpSocket));
        ModuleTrace(751, 0, TRACE_VERBOSE, "TCP Socket %ld", long(gNmgr.tcpListenSocket));
        for (const auto& machine : gNmgr.machines)
            if (machine.get() != gNmgr.local && machine->connection != nullptr)
                ModuleTrace(752, 0, TRACE_VERBOSE, "TCP Connect Socket %ld",
                            long(machine->connection->socket));
        for (const auto& request : gNmgr.nameRequests)
            if (request->connection != nullptr)
                ModuleTrace(753, 0, TRACE_VERBOSE, "TCP NameRequest Socket %ld",
                            long(request->connection->socket));
    }
    /* With packets already queued the core does not select: the listen socket's readiness
     * is then not known from this turn. */
    gNmgr.listenChecked = MsgReceiveCount() == 0;
    return MsgUpdateReceiveList(gNmgr.nextEvent);
}

/* ---- Networking passes ---- */

namespace {

bool nextEventPassed() {
    return TimeTimeoutHasExpired(gNmgr.nextEvent) != 0;
}

/* Loop turns without a select after which the listen socket is tried all the same, so that
 * a steady stream from the communications manager cannot keep peers from connecting. */
constexpr int32_t kUncheckedTurns = 64;

/* listenerReadable - the last select saw a connection waiting (or it is time to look) */
bool listenerReadable() {
    if (gNmgr.tcpListenSocket < 0)
        return false;
    if (!gNmgr.listenChecked)
        return gNmgr.turnsUnchecked >= kUncheckedTurns;
    NetSelectMask* ready = MsgResultMask();
    return ready == nullptr || NetIsReadSelectSet(ready, gNmgr.tcpListenSocket);
}

/* acceptOne - step 1: at most one new TCP connection, tried only when one is waiting */
bool acceptOne() {
    if (!listenerReadable())
        return false;
    if (NmgrAcceptConnection())
        return true;
    /* Nothing more is waiting: later passes of this turn do not ask again. */
    NetSelectMask* ready = MsgResultMask();
    if (ready != nullptr && gNmgr.tcpListenSocket >= 0)
        NetRemoveReadSelect(ready, gNmgr.tcpListenSocket);
    gNmgr.turnsUnchecked = 0;
    gNmgr.listenChecked = true;
    return false;
}

/* udpWaiting - a datagram may be waiting: the last select saw the socket readable, or no
 * select ran this turn (packets from the communications manager were already queued) */
bool udpWaiting() {
    if (gNmgr.udpSocket < 0)
        return false;
    NetSelectMask* ready = MsgResultMask();
    return !gNmgr.listenChecked || ready == nullptr || NetIsReadSelectSet(ready, gNmgr.udpSocket);
}

/* serveMachines - step 5: each machine once, in turn from where the last pass that ran out
 * of time stopped, so that a pass cut short starts the next with the machine it left. A
 * machine the walks leave out has nothing to receive or send. */
bool serveMachines() {
    bool work = false;
    std::vector<NmgrMachineT*> walked = NmgrWalkedMachines();
    size_t count = walked.size();
    size_t start = 0;
    while (start < count && walked[start]->serial < gNmgr.serveFrom)
        start++;
    for (size_t i = 0; i < count; i++) {
        NmgrMachineT* machine = walked[(start + i) % count];
        if (nextEventPassed()) {
            gNmgr.serveFrom = machine->serial;
            break;
        }
        if (NmgrServeMachineConnection(machine))
            work = true;
        if (machine->state == NMGR_STATE_CONNECTED && machine->hasContact && machine != gNmgr.local &&
            NmgrSendNextUnsent(machine))
            work = true;
        NmgrSettleMachine(machine);
    }
    return work;
}

/* anyUnsent - some machine has a packet that may go as soon as the socket takes it */
bool anyUnsent() {
    for (const auto& [serial, machine] : gNmgr.busy)
        if (machine->state == NMGR_STATE_CONNECTED && machine->hasContact && NmgrWindowOpen(machine))
            return true;
    return false;
}

} // namespace

/* NmgrDoNetworking - passes over every socket while they find work */
int32_t NmgrDoNetworking(void) {
    bool work = true;
    int32_t passes = 0;
    gNmgr.turnsUnchecked = gNmgr.listenChecked ? 0 : gNmgr.turnsUnchecked + 1;
    /* The first pass always runs: a next event that is already due must not starve the
     * sockets, since the time-out check that would move it runs only after them. */
    /* A receive that finds the socket empty ends the datagrams of this turn: a later pass
     * would only fail again, and what arrives meanwhile raises the next select at once. */
    bool datagrams = udpWaiting();
    while (work && (passes == 0 || !nextEventPassed())) {
        passes++;
        work = acceptOne();
        if (NmgrServeAccepting())
            work = true;
        if (NmgrServeNameRequests())
            work = true;
        if (datagrams) {
            int32_t taken = NmgrReceiveUdpPackets();
            if (taken > 0)
                work = true;
            if (taken < NMGR_RECEIVE_BATCH)
                datagrams = false;
        }
        /* A sender half a window ahead of our last acknowledgement hears from us now, not
         * after the passes: its window reopens while the rest of its burst arrives. */
        if (NmgrAckDue())
            NmgrCollectUdpMessages();
        if (serveMachines())
            work = true;
        if (gNmgr.exitFlag)
            break;
    }
    if (gNmgr.udpSocket >= 0) {
        if (gNmgr.udpWriteWanted || anyUnsent())
            MsgAddWriteSelect(gNmgr.udpSocket);
        else
            MsgRemoveWriteSelect(gNmgr.udpSocket);
    }
    gNmgr.udpWriteWanted = false;
    return passes;
}

/* NmgrNetCleanup - tells the others this machine goes, then closes both sockets */
void NmgrNetCleanup(void) {
    if (gNmgr.udpSocket >= 0 && gNmgr.local != nullptr) {
        NmgrMachineInfoO* info = NmgrLocalInfo();
        NmgrMessageT close;
        NetAddressT everyone{};
        NetInitializeIpAddress(&everyone, 0xffffffffu, gNmgr.udpPort);
        if (NmgrCreateMessage(&close, gNmgr.local, NMGR_PACKET_CLOSE, 0, info) && NmgrWriteHeader(&close)) {
            ModuleTrace(760, 0, TRACE_NORMAL, "Broadcast CLOSE to %s", NmgrAddressText(&everyone).c_str());
            NmgrSendUdpPacket(&close, &everyone);
        }
        /* A peer accepts a CLOSE only with the instance it recorded for this machine, which
         * the broadcast cannot carry for every peer: each connected peer gets its own. */
        for (const auto& machine : gNmgr.machines) {
            if (machine.get() == gNmgr.local || machine->state != NMGR_STATE_CONNECTED ||
                !machine->hasContact || machine->clusterClient || NmgrMachineIsLoopback(machine.get()))
                continue;
            NmgrMessageT own;
            if (NmgrCreateMessage(&own, machine.get(), NMGR_PACKET_CLOSE, 0, info) && NmgrWriteHeader(&own))
                NmgrSendUdpPacket(&own, &machine->contact);
        }
        if (info != nullptr)
            ObjRelease(&info);
    }
    ModuleTrace(761, 0, TRACE_NORMAL, "Nmgr is being cleaned up");
    gNmgr.exitFlag = true;
    for (int32_t* socket : {&gNmgr.udpSocket, &gNmgr.tcpListenSocket}) {
        if (*socket < 0)
            continue;
        MsgRemoveReadSelect(*socket);
        MsgRemoveWriteSelect(*socket);
        NetClose(socket);
    }
}
