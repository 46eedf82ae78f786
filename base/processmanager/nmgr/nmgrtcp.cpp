/*
 * NAME
 *      nmgrtcp - TCP control connections of the network manager: ports, framing, accepting
 *
 * SYNOPSIS
 *      NmgrSocketP NmgrNewSocket(int32_t socket);
 *      int32_t NmgrBindTcpSocketThroughFirewall(int32_t* out, int32_t* lastPort);
 *      int32_t NmgrConnectToMachine(NmgrSocketT* connection);
 *      int32_t NmgrQueueTcp(NmgrSocketT* connection, NmgrMessageT* record);
 *      int32_t NmgrSendTcpData(NmgrSocketT* connection);
 *      int32_t NmgrReceiveTcpMessage(NmgrMessageT* out, NmgrSocketT* connection);
 *      int32_t NmgrAcceptConnection(void);
 *      int32_t NmgrServeAccepting(void);
 *      int32_t NmgrServeMachineConnection(NmgrMachineT* machine);
 *      int32_t NmgrProcessTcpPacket(NmgrMessageT* record, const NmgrSocketP& connection);
 *
 * DESCRIPTION
 *      TCP carries only short control exchanges between network managers: the connection
 *      handshake (OPEN, OPEN ACK, OPEN NAK, BARRED), the machine-name request (REQUEST
 *      INFO answered by INFO) and the ping of a virtual client (PING answered by PONG).
 *      Message data never travels here.
 *
 *      A connection record is shared: the machine, goAcceptingList (gNmgr.accepting) or a
 *      name request holds it, and its destructor closes the socket, taking it out of the
 *      select sets first. Outgoing connections bind a local port from firewall.cfg
 *      [Network] "Out Ports", preferring ports above the one bound last so that successive
 *      connections walk through the list.
 *
 *      A frame that names the local machine as its sender is dropped together with its
 *      connection: no other machine may speak under this machine's name.
 *
 * FRAME ON A TCP STREAM (the frame of a datagram; frames follow each other directly)
 *      OFFSET  SIZE        DESCRIPTION
 *      0       4           frame length N, these 4 bytes included, unsigned little-endian;
 *                          5 <= N <= 32768, anything else drops the connection
 *      4       188         the network header (nmgrpacket.cpp)
 *      192     N - 192     payload
 */
#include <stdio.h>
#include <string.h>

#include <algorithm>

#include "core/cfg.h"
#include "core/log.h"
#include "core/msgsend.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/strwrap.h"
#include "nmgr.h"
#include "hv/scoped.h"
#include "hv/tracemodule.h"

HV_TRACE_MODULE("NMGR")

namespace {

constexpr const char* kFirewallFile = "firewall.cfg";
constexpr int32_t kLogNoPort = 100503;
constexpr int32_t kLevelError = 96;
constexpr int32_t kLengthWord = 4;

const char* yesNo(bool value) {
    return value ? "TRUE" : "FALSE";
}

/* unselect - the socket leaves every select set of the process */
void unselect(int32_t socket) {
    if (socket < 0)
        return;
    MsgRemoveReadSelect(socket);
    MsgRemoveWriteSelect(socket);
    MsgRemoveExceptionSelect(socket);
}

const char* typeName(int32_t type, char buffer[16]) {
    const char* name = NmgrPacketTypeName(type, buffer);
    return name != nullptr ? name : "";
}

/* One entry of "Out Ports": a single port is a range of one. */
struct PortRange {
    long low;
    long high;
};

bool validPort(long port) {
    return port >= 1 && port <= 65535;
}

/* parseEntry - "%ld" or "%ld - %ld" with nothing after; false for any other form */
bool parseEntry(const char* text, PortRange* out) {
    long low = 0, high = 0;
    char after = 0;
    if (sscanf(text, "%ld%c", &low, &after) == 1) {
        high = low;
    } else if (sscanf(text, "%ld - %ld%c", &low, &high, &after) != 2) {
        return false;
    }
    if (low > high)
        std::swap(low, high);
    if (!validPort(low) || !validPort(high))
        return false;
    *out = {low, high};
    return true;
}

/* outPorts - the entries of firewall.cfg [Network] "Out Ports", in the order given */
std::vector<PortRange> outPorts() {
    std::vector<std::string> texts;
    hv::ScopedObject<ListO> list;
    if (CfgGetValueList(&list.p, kFirewallFile, "Network", "Out Ports") && list.p != nullptr) {
        for (ListNodeO* node = list.p->first; node != nullptr; node = node->next) {
            const char* text = ObjGetString(node->item);
            texts.emplace_back(text != nullptr ? text : "");
        }
    }
    /* A single value may hold several entries separated by commas. */
    if (texts.size() == 1) {
        std::string whole = texts.front();
        texts.clear();
        size_t start = 0;
        for (;;) {
            size_t comma = whole.find(',', start);
            texts.push_back(
                whole.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
            if (comma == std::string::npos)
                break;
            start = comma + 1;
        }
    }
    std::vector<PortRange> ranges;
    for (const std::string& text : texts) {
        PortRange range{};
        if (!text.empty() && parseEntry(text.c_str(), &range))
            ranges.push_back(range);
    }
    ModuleTrace(300, 0, TRACE_VERBOSE, "Got list of '%ld' ports", long(ranges.size()));
    return ranges;
}

bool bindPort(int32_t socket, long port) {
    NetAddressT address{};
    NetInitializeIpAddress(&address, 0, int32_t(port));
    return NetBind(socket, &address) != 0;
}

/* searchPorts - the first port of the entries that binds, within (above or not above) last */
long searchPorts(int32_t socket, const std::vector<PortRange>& ranges, long last, bool above) {
    for (const PortRange& range : ranges)
        for (long port = range.low; port <= range.high; port++)
            if ((port > last) == above && bindPort(socket, port))
                return port;
    return 0;
}

/* dropConnection - a frame that cannot be taken ends its connection */
void dropConnection(NmgrSocketT* connection) {
    NmgrSocketDown(connection);
}

/* answerAndClose - queues a packet without machine record, then the connection closes */
bool answerAndClose(NmgrSocketT* connection, int32_t packetType, void* body) {
    NmgrMessageT answer;
    if (!NmgrCreateMessage(&answer, nullptr, packetType, 0, body))
        return false;
    NmgrQueueTcp(connection, &answer);
    connection->closeWhenSent = true;
    return true;
}

bool sameName(const std::string& a, const std::string& b) {
    return StrCompareNoCase(a.c_str(), b.c_str()) == 0;
}

} // namespace

/* ---- Connection records ---- */

NmgrSocketT::~NmgrSocketT() {
    if (socket >= 0) {
        unselect(socket);
        NetClose(&socket);
    }
}

/* NmgrNewSocket - a record for a socket: non-blocking and watched for reading */
NmgrSocketP NmgrNewSocket(int32_t socket) {
    auto connection = std::make_shared<NmgrSocketT>();
    connection->socket = socket;
    if (socket >= 0) {
        NetSetNonBlocking(socket);
        MsgAddReadSelect(socket);
    }
    return connection;
}

/* NmgrCloseSocket - the socket leaves the select sets and is closed */
int32_t NmgrCloseSocket(NmgrSocketT* connection) {
    if (connection == nullptr)
        return 0;
    if (connection->socket >= 0) {
        unselect(connection->socket);
        NetClose(&connection->socket);
    }
    connection->socket = -1;
    return 1;
}

/* NmgrSocketDown - the connection failed or ended */
int32_t NmgrSocketDown(NmgrSocketT* connection) {
    if (connection == nullptr)
        return 0;
    connection->down = true;
    return NmgrCloseSocket(connection);
}

/* NmgrMachineAddresses - contact, preferred, then the networks, each address once */
std::vector<NetAddressT> NmgrMachineAddresses(const NmgrMachineT* machine) {
    std::vector<NetAddressT> addresses;
    auto add = [&addresses](const NetAddressT* address) {
        if (address == nullptr)
            return;
        for (const NetAddressT& known : addresses)
            if (NetAddressEqual(&known, address, NET_COMPARE_ADDRESS))
                return;
        addresses.push_back(*address);
    };
    if (machine == nullptr)
        return addresses;
    if (machine->hasContact)
        add(&machine->contact);
    if (machine->info != nullptr) {
        add(machine->info->preferred);
        if (machine->info->networks != nullptr)
            for (ListNodeO* node = machine->info->networks->first; node != nullptr; node = node->next)
                add(static_cast<const NetAddressT*>(node->item));
    }
    return addresses;
}

/* ---- Outgoing connections ---- */

/* NmgrBindTcpSocketThroughFirewall - a TCP socket bound to an allowed local port */
int32_t NmgrBindTcpSocketThroughFirewall(int32_t* out, int32_t* lastPort) {
    ModuleTrace(301, 0, TRACE_VERBOSE, "NmgrBindTcpSocketThroughFirewall(%p, %p) %lu",
                static_cast<void*>(out), static_cast<void*>(lastPort),
                static_cast<unsigned long>(lastPort != nullptr ? *lastPort : 0));
    if (out == nullptr || lastPort == nullptr)
        return 0;
    std::vector<PortRange> ranges = outPorts();
    int32_t socket = -1;
    if (!NetOpen(&socket, NET_SOCKET_TCP))
        return 0;
    if (ranges.empty()) {
        if (!bindPort(socket, 0)) {
            NetClose(&socket);
            return 0;
        }
        *out = socket;
        return 1;
    }
    /* The ports of a closed connection linger in TIME_WAIT; they may be bound again. */
    NetSetReuseAddress(socket);
    long port = searchPorts(socket, ranges, *lastPort, true);
    if (port == 0)
        port = searchPorts(socket, ranges, *lastPort, false);
    if (port == 0) {
        ModuleTrace(302, 1, TRACE_NORMAL, "No port of \"Out Ports\" could be bound");
        NetClose(&socket);
        return 0;
    }
    *lastPort = int32_t(port);
    *out = socket;
    return 1;
}

/* NmgrConnectToMachine - the next connection attempt from the connection's address list */
int32_t NmgrConnectToMachine(NmgrSocketT* connection) {
    if (connection == nullptr)
        return 0;
    NmgrCloseSocket(connection);
    connection->connected = false;
    connection->sendLength = 0;
    connection->sendDone = 0;
    connection->expected = kLengthWord;
    connection->received = 0;
    bool started = false;
    long error = 0;
    while (!started && !connection->addresses.empty()) {
        NetAddressT target = connection->addresses.front();
        connection->addresses.erase(connection->addresses.begin());
        int32_t socket = -1;
        if (!NmgrBindTcpSocketThroughFirewall(&socket, &gNmgr.lastFirewallPort)) {
            LogMessage(kLogNoPort, kLevelError, nullptr, "No available port to connect other machine");
            break;
        }
        NetAddressT local{};
        NetGetLocalAddress(&local, socket);
        ModuleTrace(303, 0, TRACE_VERBOSE, "Try to connect from 0x%08lx:%ld (%ld)",
                    static_cast<unsigned long>(NetGetIpAddress(&local)), long(NetGetIpPort(&local)),
                    long(socket));
        NetSetNonBlocking(socket);
        NetSetIpPort(&target, gNmgr.tcpPort);
        ModuleTrace(304, 0, TRACE_VERBOSE, "Try to connect to 0x%08lx:%ld",
                    static_cast<unsigned long>(NetGetIpAddress(&target)), long(NetGetIpPort(&target)));
        int32_t result = NetConnect(socket, &target);
        if (result == NET_ERROR_NONE || result == NET_ERROR_WOULD_BLOCK) {
            connection->socket = socket;
            MsgRemoveReadSelect(socket);
            MsgAddWriteSelect(socket);
            MsgAddExceptionSelect(socket);
            if (connection->connectTimeout != nullptr)
                NmgrSetFromNow(connection->connectTimeout, gNmgr.connectOffset);
            started = true;
        } else {
            error = result;
            ModuleTrace(305, 1, TRACE_NORMAL, "Failed to Connect, error %ld", error);
            NetClose(&socket);
        }
    }
    ModuleTrace(306, 0, TRACE_VERBOSE, "%s = NmgrConnectToMachine(%p) %ld", yesNo(started),
                static_cast<void*>(connection), long(connection->socket));
    return started ? 1 : 0;
}

/* ---- Framing ---- */

/* NmgrQueueTcp - the record, its header written, goes to the end of the output queue */
int32_t NmgrQueueTcp(NmgrSocketT* connection, NmgrMessageT* record) {
    if (connection == nullptr || record == nullptr || !NmgrWriteHeader(record))
        return 0;
    connection->output.push_back(std::move(*record));
    if (connection->socket >= 0)
        MsgAddWriteSelect(connection->socket);
    return 1;
}

namespace {

/* completeConnect - an outgoing connect in progress: done, failed, or not yet */
int32_t completeConnect(NmgrSocketT* connection) {
    NetSelectMask* mask = nullptr;
    if (!NetInitializeSelectMask(&mask))
        return 0;
    NetAddWriteSelect(mask, connection->socket);
    NetAddExceptionSelect(mask, connection->socket);
    int32_t ready = 0;
    int32_t result = NetSelectRelative(&ready, mask, 0);
    NetReleaseSelectMask(&mask);
    if (result == NET_ERROR_TIMED_OUT || result == NET_ERROR_INTERRUPTED)
        return 0;
    if (result != NET_ERROR_NONE) {
        ModuleTrace(310, 1, TRACE_NORMAL, "Failed to connect to remote machine");
        NmgrSocketDown(connection);
        return 0;
    }
    if (NetIsConnected(connection->socket)) {
        ModuleTrace(311, 0, TRACE_VERBOSE, "Connected to remote machine");
        MsgRemoveExceptionSelect(connection->socket);
        MsgAddReadSelect(connection->socket);
        connection->connected = true;
        return 1;
    }
    if (!NmgrConnectToMachine(connection)) {
        ModuleTrace(312, 1, TRACE_NORMAL, "Failed to connect to remote machine");
        NmgrSocketDown(connection);
    }
    return 0;
}

} // namespace

/* NmgrSendTcpData - finishes a connect, or sends (the rest of) one queued record */
int32_t NmgrSendTcpData(NmgrSocketT* connection) {
    if (connection == nullptr || connection->socket < 0 || !MsgIsWriteSelectSet(connection->socket))
        return 0;
    if (!connection->connected)
        return completeConnect(connection);
    if (connection->sendLength == 0) {
        if (connection->output.empty()) {
            if (connection->closeWhenSent) {
                ModuleTrace(313, 0, TRACE_VERBOSE, "Sent all TCP data close connection");
                NmgrSocketDown(connection);
            } else {
                MsgRemoveWriteSelect(connection->socket);
            }
            return 0;
        }
        const NmgrMessageT& first = connection->output.front();
        char name[16];
        ModuleTrace(314, 0, TRACE_VERBOSE, "Send TCP: i %lu s %lu a %lu c %lu %s",
                    static_cast<unsigned long>(uint32_t(first.instance)),
                    static_cast<unsigned long>(uint32_t(first.sequence)),
                    static_cast<unsigned long>(uint32_t(first.acknowledgement)),
                    static_cast<unsigned long>(uint32_t(first.count)), typeName(first.packetType, name));
        connection->sendLength = int32_t(first.block.size());
        connection->sendDone = 0;
    }
    const std::vector<uint8_t>& block = connection->output.front().block;
    bool whole = false;
    while (!whole) {
        int32_t count = 0;
        int32_t result = NetTcpSend(&count, connection->socket, block.data() + connection->sendDone,
                                    connection->sendLength - connection->sendDone);
        if (result == NET_ERROR_WOULD_BLOCK || result == NET_ERROR_INTERRUPTED)
            break;
        if (result != NET_ERROR_NONE) {
            ModuleTrace(315, 1, TRACE_NORMAL, "Error sending TCP data");
            NmgrSocketDown(connection);
            break;
        }
        connection->sendDone += count;
        whole = connection->sendDone >= connection->sendLength;
    }
    const long sent = connection->sendDone;
    if (whole) {
        connection->output.pop_front();
        connection->sendLength = 0;
        connection->sendDone = 0;
    }
    ModuleTrace(316, 0, TRACE_VERBOSE, "%s = NmgrSendTcpData(0x%p) output %ld bytes", yesNo(whole),
                static_cast<void*>(connection), sent);
    return whole ? 1 : 0;
}

/* NmgrReceiveTcpMessage - reads towards the next frame; true when one is whole */
int32_t NmgrReceiveTcpMessage(NmgrMessageT* out, NmgrSocketT* connection) {
    if (out == nullptr || connection == nullptr)
        return 0;
    if (connection->socket < 0 || !MsgIsReadSelectSet(connection->socket)) {
        ModuleTrace(320, 0, TRACE_LIBVERBOSE, "Read select is not set");
        return 0;
    }
    for (;;) {
        int32_t count = 0;
        int32_t result =
            NetTcpReceive(&count, connection->socket, connection->buffer.data() + connection->received,
                          connection->expected - connection->received);
        if (result == NET_ERROR_WOULD_BLOCK || result == NET_ERROR_INTERRUPTED)
            return 0;
        if (result != NET_ERROR_NONE) {
            ModuleTrace(321, 1, TRACE_NORMAL, "Error getting TCP message, mark socket down");
            NmgrSocketDown(connection);
            return 0;
        }
        connection->received += count;
        if (connection->received < connection->expected)
            continue;
        const uint8_t* bytes = connection->buffer.data();
        if (connection->expected == kLengthWord) {
            const uint32_t length = hv::GetLe32(bytes);
            ModuleTrace(322, 0, TRACE_VERBOSE, "Getting a %ld byte packet", long(length));
            if (length <= uint32_t(kLengthWord) || length > uint32_t(NMGR_MAX_FRAME)) {
                ModuleTrace(323, 1, TRACE_NORMAL, "Invalid TCP packet give up");
                NmgrSocketDown(connection);
                return 0;
            }
            connection->expected = int32_t(length);
            continue;
        }
        const int32_t length = connection->expected;
        connection->expected = kLengthWord;
        connection->received = 0;
        if (!NmgrMessageFromPacket(out, bytes, length, 1)) {
            ModuleTrace(324, 1, TRACE_NORMAL, "Invalid TCP packet contents");
            NmgrSocketDown(connection);
            return 0;
        }
        char name[16];
        ModuleTrace(325, 0, TRACE_VERBOSE, "Received TCP: i %lu s %lu a %lu c %lu %s from '%s'",
                    static_cast<unsigned long>(uint32_t(out->instance)),
                    static_cast<unsigned long>(uint32_t(out->sequence)),
                    static_cast<unsigned long>(uint32_t(out->acknowledgement)),
                    static_cast<unsigned long>(uint32_t(out->count)), typeName(out->packetType, name),
                    out->sourceName.c_str());
        if (sameName(out->sourceName, gNmgr.localName)) {
            ModuleTrace(326, 1, TRACE_NORMAL, "TCP frame names the local machine '%s' as sender, dropped",
                        out->sourceName.c_str());
            *out = NmgrMessageT();
            dropConnection(connection);
            return 0;
        }
        return 1;
    }
}

/* ---- Accepting ---- */

/* NmgrAcceptConnection - at most one connection from the listen socket */
int32_t NmgrAcceptConnection(void) {
    if (gNmgr.tcpListenSocket < 0)
        return 0;
    int32_t socket = -1;
    NetAddressT peer{};
    int32_t result = NetAccept(&socket, gNmgr.tcpListenSocket, &peer);
    if (result == NET_ERROR_WOULD_BLOCK)
        return 0;
    if (result == NET_ERROR_ACCEPT_FAILED) {
        ModuleTrace(330, 1, TRACE_NORMAL, "Failed to accept connection");
        return 0;
    }
    if (result != NET_ERROR_NONE) {
        ModuleTrace(331, 1, TRACE_ALWAYS, "Fatal error accepting TCP connections, we are leaving...");
        ProcCleanup(1);
        return 0;
    }
    NetAddressT local{};
    NetGetLocalAddress(&local, socket);
    ModuleTrace(332, 0, TRACE_NORMAL, "Connection from net address %s", NmgrAddressText(&peer).c_str());
    ModuleTrace(333, 0, TRACE_NORMAL, "on net address %s", NmgrAddressText(&local).c_str());
    NmgrSocketP connection = NmgrNewSocket(socket);
    connection->connected = true; /* nothing to complete: accept gave a connected socket */
    for (const NetAddressT& barred : gNmgr.barred)
        if (NetAddressEqual(&barred, &local, NET_COMPARE_ADDRESS)) {
            ModuleTrace(334, 1, TRACE_NORMAL, "Request for connection on a barred interface");
            answerAndClose(connection.get(), NMGR_PACKET_BARRED, nullptr);
            break;
        }
    gNmgr.accepting.push_back(connection);
    return 1;
}

/* NmgrServeAccepting - what is queued goes out, one frame comes in, for each connection */
int32_t NmgrServeAccepting(void) {
    bool work = false;
    for (auto it = gNmgr.accepting.begin(); it != gNmgr.accepting.end();) {
        if (TimeTimeoutHasExpired(gNmgr.nextEvent))
            break;
        NmgrSocketP connection = *it; /* held while the frame is handled */
        if (NmgrSendTcpData(connection.get()))
            work = true;
        NmgrMessageT record;
        bool leave = false;
        if (NmgrReceiveTcpMessage(&record, connection.get())) {
            work = true;
            leave = NmgrProcessTcpPacket(&record, connection) != 0;
        } else if (connection->down) {
            ModuleTrace(340, 0, TRACE_VERBOSE, "Connection lost accepting connection");
            leave = true;
        }
        it = leave ? gNmgr.accepting.erase(it) : std::next(it);
    }
    return work ? 1 : 0;
}

/* NmgrServeMachineConnection - one frame in and queued data out on a machine's connection */
int32_t NmgrServeMachineConnection(NmgrMachineT* machine) {
    if (machine == nullptr || machine->connection == nullptr)
        return 0;
    NmgrSocketP connection = machine->connection;
    bool work = false;
    NmgrMessageT record;
    if (NmgrReceiveTcpMessage(&record, connection.get())) {
        work = true;
        NmgrProcessMachinePacket(&record, machine);
    }
    /* The handshake may have ended or replaced the connection. */
    if (machine->connection == connection && NmgrSendTcpData(connection.get()))
        work = true;
    if (machine->connection != nullptr && machine->connection->down) {
        const bool inProgress = machine->connection->inProgress;
        ModuleTrace(350, 0, TRACE_NORMAL, "Lost connection connecting to '%s', state %ld Disconnect %s",
                    machine->name.c_str(), long(machine->state), yesNo(inProgress));
        if (inProgress)
            NmgrDoDisconnect(machine);
        machine->connection.reset();
    }
    return work ? 1 : 0;
}

/* ---- What an accepted connection may carry ---- */

namespace {

/* openBody - the OPEN's body when it is whole: an NMGR_OPEN with machine information */
NmgrOpenO* openBody(const NmgrMessageT* record) {
    void* body = NmgrMessageBody(record);
    if (body == nullptr) {
        ModuleTrace(360, 1, TRACE_NORMAL, "Failed to reconstruct message from packet");
        return nullptr;
    }
    if (!ObjCheckTypeInternal(body, NMGR_OPEN_MAGIC)) {
        ModuleTrace(361, 1, TRACE_NORMAL, "Incorrect OPEN message object");
        ObjRelease(&body);
        return nullptr;
    }
    auto* open = static_cast<NmgrOpenO*>(body);
    if (open->info == nullptr || !ObjCheckTypeInternal(open->info, NMGR_MACHINE_INFO_MAGIC) ||
        open->info->stanza == nullptr) {
        ModuleTrace(362, 1, TRACE_NORMAL, "OPEN object contains invalid machine info");
        ObjRelease(&open);
        return nullptr;
    }
    return open;
}

/* processOpen - an OPEN on an accepted connection; true when the connection leaves the list */
bool processOpen(NmgrMessageT* record, const NmgrSocketP& connection) {
    ModuleTrace(363, 0, TRACE_NORMAL, "Got NMGR_PACKET_TYPE_OPEN");
    hv::ScopedObject<NmgrOpenO> open;
    open.p = openBody(record);
    if (open.p == nullptr) {
        dropConnection(connection.get());
        return true;
    }
    if (open.p->receiverName != nullptr && open.p->receiverName[0] != '\0' &&
        !sameName(open.p->receiverName, gNmgr.localName)) {
        int32_t cluster = 0;
        StnzGetBoolean(open.p->info->stanza, "ClusterClient", 0, &cluster);
        if (!cluster) {
            ModuleTrace(364, 1, TRACE_NORMAL, "Remote machine incorrectly thinks this machine is '%s'",
                        open.p->receiverName);
            answerAndClose(connection.get(), NMGR_PACKET_OPEN_NAK, nullptr);
            return false;
        }
    }
    ModuleTrace(365, 0, TRACE_NORMAL, "Update machine data for %s", record->sourceName.c_str());
    NetAddressT peer{};
    NetGetRemoteAddress(&peer, connection->socket);
    NetSetIpPort(&peer, gNmgr.udpPort);
    NmgrUpdateMachineData(open.p->info, &peer, 1);

    NmgrMachineT* machine = NmgrFindByName(record->sourceName.c_str());
    if (machine == nullptr) {
        dropConnection(connection.get());
        return true;
    }
    char state[16];
    ModuleTrace(366, 0, TRACE_NORMAL, "%s state %s", machine->name.c_str(),
                NmgrStateName(machine->state, state));
    if (!machine->hasContact) {
        ModuleTrace(367, 1, TRACE_NORMAL, "Remote machine has not provided any network addresses");
        answerAndClose(connection.get(), NMGR_PACKET_OPEN_NAK, nullptr);
        return false;
    }
    switch (machine->state) {
    case NMGR_STATE_DISCONNECTED:
        NmgrAcceptOpen(machine, connection, record);
        break;
    case NMGR_STATE_CONNECTING:
        /* Both ends opened at once: the connection of the machine whose name sorts last wins. */
        if (NmgrNameLess()(gNmgr.localName, record->sourceName)) {
            ModuleTrace(368, 0, TRACE_NORMAL, "Let the other end complete connection");
            if (machine->connection != nullptr)
                NmgrSocketDown(machine->connection.get());
            NmgrAcceptOpen(machine, connection, record);
        }
        break;
    case NMGR_STATE_CONNECTED:
        NmgrDoDisconnect(machine);
        NmgrAcceptOpen(machine, connection, record);
        break;
    default:
        break;
    }
    return true;
}

} // namespace

/* NmgrProcessTcpPacket - a frame on an accepted connection; true when it may leave the list */
int32_t NmgrProcessTcpPacket(NmgrMessageT* record, const NmgrSocketP& connection) {
    if (record == nullptr || connection == nullptr)
        return 1;
    switch (record->packetType) {
    case NMGR_PACKET_OPEN:
        return processOpen(record, connection) ? 1 : 0;
    case NMGR_PACKET_REQUEST_INFO: {
        NmgrMachineInfoO* info = NmgrLocalInfo();
        answerAndClose(connection.get(), NMGR_PACKET_INFO, info);
        if (info != nullptr)
            ObjRelease(&info);
        return 0;
    }
    case NMGR_PACKET_PING: {
        ModuleTrace(370, 0, TRACE_NORMAL, "Sending Pong packet");
        hv::ScopedObject<NmgrPongResponseO> pong;
        if (ObjCreate(&pong.p, NmgrPongResponseO, NMGR_PONG_RESPONSE_MAGIC, NMGR_PONG_RESPONSE_FORMAT,
                      MemGetDefaultPoolId())) {
            pong.p->info = NmgrLocalInfo();
            answerAndClose(connection.get(), NMGR_PACKET_PONG, pong.p);
        }
        return 0;
    }
    default:
        ModuleTrace(371, 1, TRACE_NORMAL, "Incorrect packet received");
        return 1;
    }
}
