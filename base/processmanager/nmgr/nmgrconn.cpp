/*
 * NAME
 *      nmgrconn - the connection state machine of the network manager
 *
 * SYNOPSIS
 *      const char* NmgrStateName(int32_t state, char buffer[16]);
 *      int32_t NmgrOpenConnection(NmgrMachineT* machine);
 *      int32_t NmgrAcceptOpen(NmgrMachineT* machine, const NmgrSocketP& connection,
 *                             const NmgrMessageT* open);
 *      int32_t NmgrProcessUdpMessage(NmgrMessageT* record, const NetAddressT* sender);
 *      int32_t NmgrProcessMachinePacket(NmgrMessageT* record, NmgrMachineT* machine);
 *      int32_t NmgrCheckTimeouts(void);
 *      int32_t NmgrDoDisconnect(NmgrMachineT* machine);
 *      int32_t NmgrReturnUnreachable(const NmgrMessageT* record, NmgrMachineT* machine);
 *      int32_t NmgrReturnPacketUnreachable(const MsgPacketO* packet);
 *      int32_t NmgrNewInstance(void);
 *      TimeTimeoutO* NmgrTimeout(TimeTimeoutO** slot);
 *
 * DESCRIPTION
 *      A connection is set up over TCP (OPEN, OPEN ACK both ways) and then carries DATA by
 *      UDP. Each side numbers its connection with an instance drawn from the kernel's random
 *      source (never 0), so that a peer that restarts, or a stranger, cannot end a
 *      connection with a CLOSE that does not carry the instance this side recorded.
 *
 *      Frames are trusted only as far as their sender can be placed: a frame naming the
 *      local machine is dropped (nobody else may speak for us), and DATA, DATA ACK, DATA
 *      NAK, SECURITY, CLOSE and CLOSED are taken only from an address the named machine is
 *      known by: its contact address or an address of its published networks.
 *
 *      Disconnecting returns every whole message still queued to its sender as
 *      NMGR_MACHINE_UNREACHABLE_MSG; fragments of split messages are dropped. The TCP
 *      connection of a machine is released by whoever holds it in its pass, never inside a
 *      packet handler, so a handler only marks it down.
 */
#include <string.h>
#include <strings.h>
#include <sys/random.h>

#include <string>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/net.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "messages/msgtypes.h"

#include "nmgr.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("NMGR")

namespace {

void setNever(TimeTimeoutO** slot) {
    TimeSetTimeoutNever(NmgrTimeout(slot));
}

void setFromNow(TimeTimeoutO** slot, const TimeOffsetO* offset) {
    NmgrSetFromNow(NmgrTimeout(slot), offset);
}

bool expired(TimeTimeoutO* timeout) {
    return timeout != nullptr && NmgrExpired(timeout);
}

/* timeoutText - a time-out as the traces show it: "NEVER", "LONGTIME" or the time left */
std::string timeoutText(const TimeTimeoutO* timeout) {
    if (timeout == nullptr || TimeTimeoutIsNever(timeout))
        return "NEVER";
    int32_t left = TimeTimeoutLeftRelative(timeout, gNmgr.now);
    if (left > 24 * 3600 * 1000)
        return "LONGTIME";
    return std::to_string(left) + " ms";
}

/* restamp - queued packets carry the instance of the connection they will travel on */
void restamp(NmgrMachineT* machine) {
    for (NmgrMessageT& record : machine->output) {
        record.instance = machine->instance;
        NmgrWriteHeader(&record);
    }
}

/* queueOnConnection - a packet with the local machine information on the TCP connection */
int32_t queueOnConnection(NmgrMachineT* machine, NmgrSocketT* connection, int32_t packetType, void* body) {
    NmgrMessageT record;
    return connection != nullptr && NmgrCreateMessage(&record, machine, packetType, 0, body) &&
           NmgrQueueTcp(connection, &record);
}

/* queueOpenAck - OPEN ACK with the local machine information */
int32_t queueOpenAck(NmgrMachineT* machine, NmgrSocketT* connection) {
    hv::ScopedObject<NmgrMachineInfoO> info{NmgrLocalInfo()};
    return queueOnConnection(machine, connection, NMGR_PACKET_OPEN_ACK, info.p);
}

/* infoWithStanza - the record's body when it is machine information with a stanza */
NmgrMachineInfoO* infoWithStanza(const NmgrMessageT* record) {
    void* body = NmgrMessageBody(record);
    if (NmgrIsKind(body, NMGR_MACHINE_INFO_MAGIC, NMGR_MACHINE_INFO_FORMAT) &&
        static_cast<NmgrMachineInfoO*>(body)->stanza != nullptr)
        return static_cast<NmgrMachineInfoO*>(body);
    ObjReleaseInternal(&body);
    return nullptr;
}

/* fromKnownAddress - the sender is where the machine is known to be */
bool fromKnownAddress(const NmgrMachineT* machine, const NetAddressT* sender) {
    if (sender == nullptr)
        return false;
    if (machine->hasContact && NetAddressEqual(&machine->contact, sender, NET_COMPARE_ADDRESS))
        return true;
    if (machine->info == nullptr || machine->info->networks == nullptr)
        return false;
    for (ListNodeO* node = machine->info->networks->first; node != nullptr; node = node->next)
        if (node->item != nullptr &&
            NetAddressEqual(static_cast<const NetAddressT*>(node->item), sender, NET_COMPARE_ADDRESS))
            return true;
    return false;
}

/* connected - the common end of both handshakes: data may flow */
void connected(NmgrMachineT* machine, const NmgrMessageT* record) {
    machine->state = NMGR_STATE_CONNECTED;
    NmgrRecountInFlight(machine);
    NmgrAnswerPendingDetails(machine, 1, machine->status);
    if (!machine->output.empty()) {
        if (gNmgr.udpSocket >= 0)
            MsgAddWriteSelect(gNmgr.udpSocket);
        gNmgr.udpWriteWanted = true;
        setFromNow(&machine->connectionTimeout, gNmgr.connectOffset);
        TimeSetTimeoutImmediate(NmgrTimeout(&machine->retryTimeout));
    } else {
        setFromNow(&machine->connectionTimeout, gNmgr.disconnectOffset);
        setNever(&machine->retryTimeout);
    }
    setFromNow(&machine->keepAliveTimeout, gNmgr.keepAliveOffset);
    machine->peerInstance = record->instance;
}

/* dropConnection - a handshake that failed: its TCP connection is done with */
void dropConnection(NmgrMachineT* machine) {
    if (machine->connection != nullptr) {
        machine->connection->inProgress = false;
        NmgrSocketDown(machine->connection.get());
    }
}

/* processConnecting - this side sent OPEN and waits for the answer */
void processConnecting(NmgrMessageT* record, NmgrMachineT* machine) {
    switch (record->packetType) {
    case NMGR_PACKET_OPEN_ACK: {
        hv::ScopedObject<NmgrMachineInfoO> info{infoWithStanza(record)};
        NetAddressT peer{};
        bool ok = info.p != nullptr && machine->connection != nullptr &&
                  NetGetRemoteAddress(&peer, machine->connection->socket) &&
                  NetSetIpPort(&peer, gNmgr.udpPort) && NmgrUpdateMachineData(info.p, &peer, 1);
        if (!ok) {
            ModuleTrace(101, 1, TRACE_NORMAL, "Invalid OPEN ACK from '%s'", machine->name.c_str());
            NmgrDoDisconnect(machine);
            machine->status = NMGR_STATUS_DOWN;
            dropConnection(machine);
            return;
        }
        connected(machine, record);
        queueOpenAck(machine, machine->connection.get());
        machine->connection->closeWhenSent = true;
        machine->connection->inProgress = false;
        return;
    }
    case NMGR_PACKET_OPEN_NAK:
        NmgrDoDisconnect(machine);
        machine->status = NMGR_STATUS_REFUSED;
        dropConnection(machine);
        return;
    case NMGR_PACKET_BARRED:
        if (machine->connection == nullptr || !NmgrConnectToMachine(machine->connection.get())) {
            NmgrDoDisconnect(machine);
            dropConnection(machine);
        }
        return;
    default:
        return;
    }
}

/* processWaitingAck - this side accepted an OPEN and waits for the peer's OPEN ACK */
void processWaitingAck(NmgrMessageT* record, NmgrMachineT* machine) {
    if (record->packetType == NMGR_PACKET_OPEN_ACK) {
        connected(machine, record);
        ModuleTrace(102, 0, TRACE_NORMAL, "Machine '%s' has come up - will do inform", machine->name.c_str());
        if (machine->connection != nullptr) {
            machine->connection->inProgress = false;
            ModuleTrace(103, 0, TRACE_VERBOSE, "Got OPEN_ACK drop TCP connection");
            NmgrSocketDown(machine->connection.get());
        }
    } else if (record->packetType == NMGR_PACKET_DATA) {
        NmgrInsertMessage(record, machine);
    }
}

/* Carried - what a returned message needs: its bytes and the ends of its head */
struct Carried {
    const uint8_t* bytes;
    int32_t length;
    int32_t sourceProcess;
    int32_t destinationProcess;
    int32_t type;
};

/* returnMessage - sends one carried message back to its local sender as unreachable */
int32_t returnMessage(const Carried& carried, const NmgrMachineT* machine) {
    if (carried.bytes == nullptr || carried.length < MSG_PACKET_MIN_SIZE)
        return 0;
    hv::ScopedObject<MsgPacketO> packet;
    if (!ObjCreate(&packet.p, MsgPacketO, MSG_PACKET_MAGIC, MSG_PACKET_FORMAT, MemGetDefaultPoolId()))
        return 0;
    packet.p->data.data = MemAllocateFromPool(carried.length, MemGetDefaultPoolId());
    if (packet.p->data.data == nullptr)
        return 0;
    packet.p->data.size = carried.length;
    auto* head = static_cast<uint8_t*>(packet.p->data.data);
    memcpy(head, carried.bytes, size_t(carried.length));
    memset(head, 0, NMGR_FRAME_HEAD);
    hv::PutLe32(head + MSG_PACKET_ROUTING_OFFSET, MSG_ROUTE_NETWORK_MANAGER);
    hv::PutLe32(head + MSG_PACKET_LENGTH_OFFSET, uint32_t(carried.length));
    hv::PutLe32(head + MSG_PACKET_SOURCE_OFFSET, MSG_MACHINE_ID_LOCAL);
    hv::PutLe32(head + NMGR_SOURCE_PROCESS_AT, uint32_t(carried.sourceProcess));
    hv::PutLe32(head + MSG_PACKET_DESTINATION_OFFSET, uint32_t(machine->id));
    hv::PutLe32(head + NMGR_DESTINATION_PROCESS_AT, uint32_t(carried.destinationProcess));
    hv::PutLe32(head + MSG_PACKET_TYPE_OFFSET, uint32_t(carried.type));
    ModuleTrace(104, 0, TRACE_VERBOSE, "Unpack %ld byte message so contents can be returned",
                long(carried.length));
    hv::ScopedObject<MsgAddressO> source;
    hv::ScopedObject<NmgrMachineUnreachableO> notice;
    if (!MsgCreateAddress(&source.p, gNmgr.localName.c_str(), carried.sourceProcess) ||
        !ObjCreate(&notice.p, NmgrMachineUnreachableO, NMGR_MACHINE_UNREACHABLE_MAGIC,
                   NMGR_MACHINE_UNREACHABLE_FORMAT, MemGetDefaultPoolId()) ||
        !MsgCreateAddress(&notice.p->destination, machine->name.c_str(), carried.destinationProcess) ||
        !MsgObjectFromPacketInternal(&notice.p->body, packet.p, 0))
        return 0;
    notice.p->messageType = carried.type;
    ModuleTrace(105, 0, TRACE_NORMAL, "Return message type %ld from %s:%ld to %s:%ld to sender",
                long(carried.type), gNmgr.localName.c_str(), long(carried.sourceProcess),
                machine->name.c_str(), long(carried.destinationProcess));
    return NmgrSendObjectTo(source.p, NMGR_MACHINE_UNREACHABLE_MSG, notice.p);
}

/* processInfo - INFO: the sender's machine information, taken into the table */
int32_t processInfo(NmgrMessageT* record, NmgrMachineT*, const NetAddressT* sender) {
    hv::ScopedObject<NmgrMachineInfoO> info{infoWithStanza(record)};
    if (info.p == nullptr)
        return 0;
    ModuleTrace(108, 0, TRACE_VERBOSE, "Update the machine information");
    return NmgrUpdateMachineData(info.p, sender, 0);
}

/* processRequestInfo - REQUEST INFO: take the sender's information, answer with ours */
int32_t processRequestInfo(NmgrMessageT* record, NmgrMachineT*, const NetAddressT* sender) {
    hv::ScopedObject<NmgrMachineInfoO> info{infoWithStanza(record)};
    if (info.p == nullptr || !NmgrUpdateMachineData(info.p, sender, 0))
        return 0;
    NmgrMachineT* machine = NmgrFindByName(record->sourceName.c_str());
    if (machine == nullptr || !machine->hasContact)
        return 0;
    hv::ScopedObject<NmgrMachineInfoO> local{NmgrLocalInfo()};
    NmgrMessageT answer;
    return NmgrCreateMessage(&answer, machine, NMGR_PACKET_INFO, 0, local.p) && NmgrWriteHeader(&answer) &&
           NmgrSendUdpPacket(&answer, &machine->contact);
}

/* processSecurity - SECURITY: the peer's cookie */
int32_t processSecurity(NmgrMessageT* record, NmgrMachineT* machine, const NetAddressT*) {
    return NmgrProcessSecurity(record, machine);
}

/* processClose - CLOSE: only the connection the CLOSE names ends, an old or guessed
 * instance does not */
int32_t processClose(NmgrMessageT* record, NmgrMachineT* machine, const NetAddressT*) {
    if (record->instance == 0 || record->instance != machine->peerInstance) {
        ModuleTrace(111, 0, TRACE_VERBOSE, "Ignored CLOSE from '%s' for instance %ld", machine->name.c_str(),
                    long(record->instance));
        return 0;
    }
    return NmgrDoDisconnect(machine);
}

/* processClosed - CLOSED: the peer has no connection with us */
int32_t processClosed(NmgrMessageT*, NmgrMachineT* machine, const NetAddressT*) {
    return NmgrDoDisconnect(machine);
}

/* processByState - any other packet: by the state of the machine's connection */
int32_t processByState(NmgrMessageT* record, NmgrMachineT* machine, const NetAddressT*) {
    return NmgrProcessMachinePacket(record, machine);
}

/* Who a datagram of a type may come from. */
enum class UdpSender {
    anyone,       /* it introduces its machine: no record needed */
    knownMachine, /* it names a machine of the table */
    knownAddress, /* ... and comes from an address that machine is known by */
};

/* One packet type as a datagram: whether it may travel so, whom it is taken from, and
 * what handles it. The handshake and the ping travel on the TCP connection that carries
 * them; the same packet in a datagram could complete or spoil a handshake from anywhere. */
struct UdpRoute {
    int32_t packetType;
    bool overUdp;
    UdpSender sender;
    int32_t (*handle)(NmgrMessageT* record, NmgrMachineT* machine, const NetAddressT* sender);
};

constexpr UdpRoute kUdpRoutes[] = {
    {NMGR_PACKET_INFO, true, UdpSender::anyone, processInfo},
    {NMGR_PACKET_REQUEST_INFO, true, UdpSender::anyone, processRequestInfo},
    {NMGR_PACKET_OPEN, false, UdpSender::knownMachine, nullptr},
    {NMGR_PACKET_OPEN_ACK, false, UdpSender::knownMachine, nullptr},
    {NMGR_PACKET_OPEN_NAK, false, UdpSender::knownMachine, nullptr},
    {NMGR_PACKET_BARRED, false, UdpSender::knownMachine, nullptr},
    {NMGR_PACKET_PING, false, UdpSender::knownMachine, nullptr},
    {NMGR_PACKET_PONG, false, UdpSender::knownMachine, nullptr},
    {NMGR_PACKET_DATA, true, UdpSender::knownAddress, processByState},
    {NMGR_PACKET_DATA_ACK, true, UdpSender::knownAddress, processByState},
    {NMGR_PACKET_DATA_NAK, true, UdpSender::knownAddress, processByState},
    {NMGR_PACKET_SECURITY, true, UdpSender::knownAddress, processSecurity},
    {NMGR_PACKET_CLOSE, true, UdpSender::knownAddress, processClose},
    {NMGR_PACKET_CLOSED, true, UdpSender::knownAddress, processClosed},
};

/* A type the table does not list (WAKEUP, or one this side does not know) goes by state. */
constexpr UdpRoute kOtherUdpRoute = {0, true, UdpSender::knownMachine, processByState};

/* udpRoute - the row of a packet type */
const UdpRoute& udpRoute(int32_t packetType) {
    for (const UdpRoute& route : kUdpRoutes)
        if (route.packetType == packetType)
            return route;
    return kOtherUdpRoute;
}

} // namespace

/* NmgrNewInstance - a connection instance nobody can guess, never 0 */
int32_t NmgrNewInstance(void) {
    uint32_t value = 0;
    while (value == 0)
        if (getrandom(&value, sizeof value, 0) != ssize_t(sizeof value))
            value = 0;
    return int32_t(value);
}

/* NmgrTimeout - the slot's time-out, made (never) on first use */
TimeTimeoutO* NmgrTimeout(TimeTimeoutO** slot) {
    if (*slot == nullptr && TimeCreateTimeout(slot))
        TimeSetTimeoutNever(*slot);
    return *slot;
}

/* NmgrStateName - the 13-character trace name of a connection state */
const char* NmgrStateName(int32_t state, char buffer[16]) {
    static const char* const kNames[] = {"DISCONNECTED ", "CONNECTING   ", "WAITING ACK  ", "CONNECTED    ",
                                         "DISCONNECTING"};
    if (state >= NMGR_STATE_DISCONNECTED && state <= NMGR_STATE_DISCONNECTING)
        snprintf(buffer, 16, "%s", kNames[state]);
    else
        snprintf(buffer, 16, "<%11d>", int(state));
    return buffer;
}

/* NmgrOpenConnection - this side starts a connection: OPEN on a new TCP connection */
int32_t NmgrOpenConnection(NmgrMachineT* machine) {
    if (machine == nullptr)
        return 0;
    machine->connection.reset();
    NmgrSocketP connection = NmgrNewSocket(-1);
    if (connection == nullptr)
        return 0;
    connection->addresses = NmgrMachineAddresses(machine);
    connection->connectTimeout = NmgrTimeout(&machine->connectionTimeout);
    if (!NmgrConnectToMachine(connection.get()))
        return 0;
    connection->inProgress = true;
    machine->connection = connection;
    machine->state = NMGR_STATE_CONNECTING;
    machine->instance = NmgrNewInstance();
    machine->nextSend = 0;
    machine->nextExpected = 0;
    setNever(&machine->retryTimeout);
    restamp(machine);
    NmgrOpenO* open = nullptr;
    if (ObjCreate(&open, NmgrOpenO, NMGR_OPEN_MAGIC, NMGR_OPEN_FORMAT, MemGetDefaultPoolId())) {
        open->receiverName = StrDuplicateIntoPool(machine->name.c_str(), MemGetDefaultPoolId());
        open->info = NmgrLocalInfo();
        queueOnConnection(machine, connection.get(), NMGR_PACKET_OPEN, open);
        ObjRelease(&open);
    }
    setFromNow(&machine->connectionTimeout, gNmgr.connectOffset);
    return 1;
}

/* NmgrAcceptOpen - the peer's OPEN is taken: answer OPEN ACK and wait for its own */
int32_t NmgrAcceptOpen(NmgrMachineT* machine, const NmgrSocketP& connection, const NmgrMessageT* open) {
    if (machine == nullptr || connection == nullptr || open == nullptr)
        return 0;
    machine->connection = connection;
    connection->inProgress = true;
    connection->connectTimeout = NmgrTimeout(&machine->connectionTimeout);
    machine->state = NMGR_STATE_WAITING_ACK;
    machine->instance = NmgrNewInstance();
    /* Packets queued while this side was connecting itself keep their numbers. */
    machine->nextSend = int32_t(machine->output.size());
    machine->nextExpected = 0;
    machine->peerInstance = open->instance;
    restamp(machine);
    setFromNow(&machine->connectionTimeout, gNmgr.connectOffset);
    return queueOpenAck(machine, connection.get());
}

/* NmgrProcessMachinePacket - a packet from a known machine, by the machine's state */
int32_t NmgrProcessMachinePacket(NmgrMessageT* record, NmgrMachineT* machine) {
    if (record == nullptr || machine == nullptr)
        return 0;
    if (NmgrTracing(TRACE_VERBOSE)) {
        char type[16], state[16];
        ModuleTrace(106, 0, TRACE_VERBOSE, "Got a %s from %s (%s) %ld state %s",
                    NmgrPacketTypeName(record->packetType, type), machine->name.c_str(),
                    record->sourceName.c_str(), long(machine->id), NmgrStateName(machine->state, state));
    }
    if (record->packetType == NMGR_PACKET_PONG)
        return NmgrProcessPong(record, machine);
    NmgrMachineUp(machine);
    switch (machine->state) {
    case NMGR_STATE_DISCONNECTED:
        if (machine->hasContact)
            NmgrSendControl(nullptr, NMGR_PACKET_CLOSED, &machine->contact);
        break;
    case NMGR_STATE_CONNECTING:
        processConnecting(record, machine);
        break;
    case NMGR_STATE_WAITING_ACK:
        processWaitingAck(record, machine);
        break;
    case NMGR_STATE_CONNECTED:
        NmgrInsertMessage(record, machine);
        break;
    default:
        break;
    }
    return 1;
}

/* NmgrProcessUdpMessage - one parsed datagram, by packet type */
int32_t NmgrProcessUdpMessage(NmgrMessageT* record, const NetAddressT* sender) {
    if (record == nullptr)
        return 0;
    if (strcasecmp(record->sourceName.c_str(), gNmgr.localName.c_str()) == 0) {
        ModuleTrace(107, 1, TRACE_NORMAL, "Dropped a frame that names the local machine from %s",
                    NmgrAddressText(sender).c_str());
        return 0;
    }
    const UdpRoute& route = udpRoute(record->packetType);
    NmgrMachineT* machine = nullptr;
    if (route.sender != UdpSender::anyone) {
        machine = NmgrFindByName(record->sourceName.c_str());
        if (machine == nullptr) {
            ModuleTrace(109, 0, TRACE_NORMAL, "Have no reference for source machine");
            return 0;
        }
    }
    if (!route.overUdp) {
        char typeName[16];
        ModuleTrace(110, 2, TRACE_NORMAL, "Dropped a %s datagram from %s: it travels only by TCP",
                    NmgrPacketTypeName(record->packetType, typeName), NmgrAddressText(sender).c_str());
        return 0;
    }
    if (route.sender == UdpSender::knownAddress && !fromKnownAddress(machine, sender)) {
        ModuleTrace(125, 1, TRACE_NORMAL, "Dropped a frame from %s: '%s' is not known there",
                    NmgrAddressText(sender).c_str(), machine->name.c_str());
        return 0;
    }
    return route.handle(record, machine, sender);
}

/* NmgrCheckTimeouts - every machine's time-outs, and when the loop must next wake up */
int32_t NmgrCheckTimeouts(void) {
    TimeSetTimeoutNow(gNmgr.now);
    TimeTimeoutCopy(gNmgr.nextEvent, gNmgr.broadcastTimeout);
    if (NmgrTracing(TRACE_LIBVERBOSE))
        ModuleTrace(112, 0, TRACE_LIBVERBOSE, "Default next event to %s",
                    timeoutText(gNmgr.nextEvent).c_str());
    /* A machine the walk leaves out has no time-out set and no activity to note. */
    for (NmgrMachineT* machine : NmgrWalkedMachines()) {
        struct Settle {
            NmgrMachineT* machine;
            ~Settle() { NmgrSettleMachine(machine); }
        } settle{machine};
        if (machine->clusterClient) {
            if (expired(machine->connectionTimeout))
                NmgrDoDisconnect(machine);
            continue;
        }
        if (machine->activity) {
            ModuleTrace(113, 0, TRACE_LIBVERBOSE, "Reset connection timeout");
            setFromNow(&machine->connectionTimeout,
                       machine->output.empty() ? gNmgr.disconnectOffset : gNmgr.connectOffset);
            machine->activity = false;
        }
        if (machine->state == NMGR_STATE_DISCONNECTED)
            continue;
        ModuleTrace(114, 0, TRACE_LIBVERBOSE, "seq %8lu ack %8lu remote seq %8lu",
                    static_cast<unsigned long>(uint32_t(machine->nextSend)),
                    static_cast<unsigned long>(uint32_t(machine->nextExpected)),
                    static_cast<unsigned long>(uint32_t(machine->highestSeen)));
        ModuleTrace(115, 0, TRACE_LIBVERBOSE, "Input %ld Output %ld", long(machine->input.size()),
                    long(machine->output.size()));
        if (NmgrTracing(TRACE_LIBVERBOSE)) {
            ModuleTrace(121, 0, TRACE_LIBVERBOSE, "Connection timeout %s",
                        timeoutText(machine->connectionTimeout).c_str());
            ModuleTrace(122, 0, TRACE_LIBVERBOSE, "Retry timeout      %s",
                        timeoutText(machine->retryTimeout).c_str());
            ModuleTrace(123, 0, TRACE_LIBVERBOSE, "Nak timeout        %s",
                        timeoutText(machine->nakTimeout).c_str());
            ModuleTrace(124, 0, TRACE_LIBVERBOSE, "KeepAlive timeout  %s",
                        timeoutText(machine->keepAliveTimeout).c_str());
        }
        if (expired(machine->connectionTimeout)) {
            if (machine->state == NMGR_STATE_CONNECTING && machine->connection != nullptr &&
                NmgrConnectToMachine(machine->connection.get()))
                continue;
            ModuleTrace(116, 0, TRACE_NORMAL, "Connection has timed out");
            NmgrDoDisconnect(machine);
            machine->connection.reset();
            continue;
        }
        if (machine->hasContact)
            NmgrRunProbes(machine);
        else
            ModuleTrace(117, 0, TRACE_VERBOSE, "No contact address for '%s'", machine->name.c_str());
        for (TimeTimeoutO* timeout : {machine->connectionTimeout, machine->retryTimeout, machine->nakTimeout,
                                      machine->keepAliveTimeout})
            if (timeout != nullptr)
                TimeSetTimeoutIfLower(gNmgr.nextEvent, timeout);
    }
    TimeSetTimeoutIfLower(gNmgr.nextEvent, gNmgr.securityTimeout);
    NmgrCheckNameRequestTimeouts();
    return 1;
}

/* NmgrDoDisconnect - ends the machine's connection; queued whole messages go back */
int32_t NmgrDoDisconnect(NmgrMachineT* machine) {
    if (machine == nullptr)
        return 0;
    if (machine == gNmgr.local) {
        ModuleTrace(118, 0, TRACE_NORMAL, "Local machine has disconnected");
        gNmgr.exitFlag = true;
        return 1;
    }
    NmgrInformFailedPing(machine);
    if (machine->clusterClient) {
        for (TimeTimeoutO** slot : {&machine->connectionTimeout, &machine->retryTimeout, &machine->nakTimeout,
                                    &machine->keepAliveTimeout})
            setNever(slot);
        machine->state = NMGR_STATE_DISCONNECTED;
        return 1;
    }
    /* A second disconnect of a machine already disconnected (a CLOSED answering each of
     * its stale packets) changes nothing and must not tell every process again. */
    bool hadConnection = machine->state != NMGR_STATE_DISCONNECTED || !machine->output.empty();
    ModuleTrace(119, 0, TRACE_NORMAL, "Machine '%s' has failed to come up - will do inform",
                machine->name.c_str());
    NmgrAnswerPendingDetails(machine, 0, machine->status);
    machine->nextUnsent = machine->output.end();
    machine->input.clear();
    for (const NmgrMessageT& record : machine->output)
        if (record.fragment == 0)
            NmgrReturnUnreachable(&record, machine);
    machine->output.clear();
    machine->nextUnsent = machine->output.end();
    machine->inFlight = 0;
    machine->unacknowledged = 0;
    for (TimeTimeoutO** slot : {&machine->connectionTimeout, &machine->retryTimeout, &machine->nakTimeout,
                                &machine->keepAliveTimeout})
        setNever(slot);
    machine->state = NMGR_STATE_DISCONNECTED;
    machine->instance = 0;
    machine->peerInstance = 0;
    machine->nextSend = 0;
    machine->nextExpected = 0;
    machine->lastMissing = 0;
    machine->highestSeen = 0;
    machine->nakOutstanding = false;
    machine->done = false;
    machine->ackOwed = false;
    machine->activity = false;
    machine->reassembly.reset();
    machine->reassembling = false;
    machine->reassemblyAt = 0;
    machine->reassemblyLeft = 0;
    machine->securityAccess = false;
    NmgrMachineDown(machine);
    if (!hadConnection)
        return 1;
    ModuleTrace(120, 0, TRACE_NORMAL, "Inform communication manager that connection to %s is down",
                machine->name.c_str());
    hv::ScopedObject<CmgrMachineNameO> dropped;
    if (ObjCreate(&dropped.p, CmgrMachineNameO, NMGR_CONNECTION_DROPPED_MAGIC, NMGR_CONNECTION_DROPPED_FORMAT,
                  MemGetDefaultPoolId())) {
        dropped.p->machineName = StrDuplicateIntoPool(machine->name.c_str(), MemGetDefaultPoolId());
        NmgrSendObjectTo(MsgCommMgrAddress(), NMGR_CONNECTION_DROPPED_MSG, dropped.p);
    }
    return 1;
}

/* NmgrReturnUnreachable - a queued whole message goes back to its sender */
int32_t NmgrReturnUnreachable(const NmgrMessageT* record, NmgrMachineT* machine) {
    if (record == nullptr || machine == nullptr)
        return 0;
    return returnMessage({record->block.data(), int32_t(record->block.size()), record->sourceProcess,
                          record->destinationProcess, record->messageType},
                         machine);
}

/* NmgrReturnPacketUnreachable - a packet that could not be queued goes back to its sender */
int32_t NmgrReturnPacketUnreachable(const MsgPacketO* packet) {
    if (packet == nullptr || packet->data.data == nullptr || packet->data.size < MSG_PACKET_MIN_SIZE)
        return 0;
    const auto* bytes = static_cast<const uint8_t*>(packet->data.data);
    NmgrMachineT* machine = NmgrFindById(int32_t(hv::GetLe32(bytes + MSG_PACKET_DESTINATION_OFFSET)));
    if (machine == nullptr)
        return 0;
    return returnMessage({bytes, packet->data.size, int32_t(hv::GetLe32(bytes + NMGR_SOURCE_PROCESS_AT)),
                          int32_t(hv::GetLe32(bytes + NMGR_DESTINATION_PROCESS_AT)),
                          int32_t(hv::GetLe32(bytes + MSG_PACKET_TYPE_OFFSET))},
                         machine);
}
