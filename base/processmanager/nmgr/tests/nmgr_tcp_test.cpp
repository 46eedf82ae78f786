/*
 * nmgr_tcp_test - the TCP control connections of the network manager, in-process: the
 * firewall port search, the framing of a stream, and what an accepted connection may carry
 * (BARRED, REQUEST INFO, OPEN refused with OPEN NAK, frames under the local machine's name).
 *
 * Every test runs in a network namespace of its own with only loopback up: the port search
 * binds the any-address as the daemon does, and fixed ports like 20100 are then free.
 * The peer end of each connection is a plain blocking socket of the test on 127.0.0.1.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/msgsend.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "nmgrtablefixture.h"

namespace {

using nmgrtest::Ref;

/* ---- Peer sockets of the test ---- */

sockaddr_in endpoint(uint32_t host, int port) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_addr.s_addr = htonl(host);
    at.sin_port = htons(uint16_t(port));
    return at;
}

/* A TCP socket of the test bound to host:port; the kernel picks the port when it is 0. */
int boundSocket(uint32_t host, int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = endpoint(host, port);
    if (fd >= 0 && bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

int localPort(int fd) {
    sockaddr_in at{};
    socklen_t size = sizeof at;
    return getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0 ? ntohs(at.sin_port) : -1;
}

/* A listener on host; its port into *port. */
int listenOn(uint32_t host, int* port) {
    int fd = boundSocket(host, 0);
    if (fd >= 0 && listen(fd, 5) != 0) {
        close(fd);
        return -1;
    }
    *port = localPort(fd);
    return fd;
}

int connectTo(int port) {
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in at = endpoint(INADDR_LOOPBACK, port);
    if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

/* A socket bound (not listening) to the any-address and the port: the port is in use. */
int occupy(int port) {
    return boundSocket(INADDR_ANY, port);
}

/* ---- Firewall ports ---- */

class FirewallPorts : public hvtest::CoreTest {
protected:
    FirewallPorts() { checkBlocks_ = false; /* templates and configuration caches stay */ }
    void SetUp() override {
        ASSERT_TRUE(nmgrtest::PrivateNetwork());
        home_.write("config/configure.cfg", "[Machine]\nName=alpha\n");
        CoreTest::SetUp();
    }
    void outPorts(const std::string& value) {
        home_.write("config/firewall.cfg",
                    value.empty() ? "[Network]\n" : "[Network]\nOut Ports=" + value + "\n");
    }
    /* One search: the port bound, 0 when none; the socket is closed again. */
    int bindOnce(int32_t* last) {
        int32_t socket = -1;
        if (!NmgrBindTcpSocketThroughFirewall(&socket, last))
            return 0;
        NetAddressT local{};
        NetGetLocalAddress(&local, socket);
        NetClose(&socket);
        return NetGetIpPort(&local);
    }
    hvtest::TempHome home_;
};

struct PortCase {
    const char* name;
    const char* outPorts;      /* the value of "Out Ports" */
    std::vector<int> inUse;    /* ports held by someone else during the searches */
    std::vector<int> expected; /* ports of successive searches, 0 for a failed one */
};

void PrintTo(const PortCase& row, std::ostream* out) {
    *out << row.name;
}

class FirewallPortSearch : public FirewallPorts, public ::testing::WithParamInterface<PortCase> {};

TEST_P(FirewallPortSearch, SuccessiveSearchesBindTheseLocalPorts) {
    const PortCase& row = GetParam();
    outPorts(row.outPorts);
    std::vector<int> held;
    for (int port : row.inUse) {
        held.push_back(occupy(port));
        ASSERT_GE(held.back(), 0) << port;
    }
    int32_t last = 0;
    std::vector<int> bound;
    for (size_t i = 0; i < row.expected.size(); i++)
        bound.push_back(bindOnce(&last));
    EXPECT_EQ(bound, row.expected);
    if (row.expected.back() != 0) {
        EXPECT_EQ(last, row.expected.back());
    }
    for (int fd : held)
        close(fd);
}

const PortCase kPortCases[] = {
    {"RangeWalksUpThenWraps", "20100 - 20102", {}, {20100, 20101, 20102, 20100}},
    {"PortInUseIsSkipped", "20100 - 20102", {20101}, {20100, 20102, 20100}},
    {"HigherEntryWhileFree", "20105,20100", {}, {20105, 20105, 20105}},
    {"LowerEntryOnlyWhenHigherInUse", "20105,20100", {20105}, {20100, 20100}},
    {"ReversedRangeAndOtherFormsSkipped",
     "20102-20100, ports, 20107 x,,20109 - ",
     {},
     {20100, 20101, 20102, 20100}},
    {"EveryPortInUseFails", "20100", {20100}, {0}},
};

INSTANTIATE_TEST_SUITE_P(OutPorts, FirewallPortSearch, ::testing::ValuesIn(kPortCases),
                         [](const ::testing::TestParamInfo<PortCase>& info) { return info.param.name; });

TEST_F(FirewallPorts, WithoutOutPortsAnyPortIsBoundAndTheLastPortKept) {
    outPorts("");
    int32_t last = 20101;
    int port = bindOnce(&last);
    EXPECT_GT(port, 0);
    EXPECT_EQ(last, 20101);
}

/* A connection this side closed leaves its local port in TIME_WAIT; the range must still
 * come round to it again instead of running dry. */
TEST_F(FirewallPorts, PortOfAClosedConnectionIsBoundAgain) {
    outPorts("20100 - 20102");
    int port = 0;
    int listener = listenOn(INADDR_LOOPBACK, &port);
    ASSERT_GE(listener, 0);
    int32_t last = 0;
    for (int expected : {20100, 20101, 20102}) {
        int32_t socket = -1;
        ASSERT_EQ(NmgrBindTcpSocketThroughFirewall(&socket, &last), 1);
        NetAddressT to{};
        NetInitializeIpAddress(&to, INADDR_LOOPBACK, port);
        ASSERT_EQ(NetConnect(socket, &to), NET_ERROR_NONE);
        int accepted = accept(listener, nullptr, nullptr);
        ASSERT_GE(accepted, 0);
        EXPECT_EQ(localPort(socket), expected);
        NetClose(&socket); /* this side first: TIME_WAIT here */
        char byte;
        EXPECT_EQ(read(accepted, &byte, 1), 0);
        close(accepted);
    }
    EXPECT_NE(hvtest::RunProgram("/usr/bin/ss", {"-Htan", "state", "time-wait", "sport", "=", ":20100"})
                  .out.find(":20100"),
              std::string::npos);
    EXPECT_EQ(bindOnce(&last), 20100);
    close(listener);
}

/* ---- Accepted connections ---- */

class TcpConnections : public nmgrtest::NmgrTableTest {
protected:
    TcpConnections() { checkBlocks_ = false; }
    void SetUp() override {
        ASSERT_TRUE(nmgrtest::PrivateNetwork());
        NmgrTableTest::SetUp();
        if (HasFatalFailure())
            return;
        TimeSetTimeoutNever(gNmgr.nextEvent);
        int port = 0;
        int listener = listenOn(INADDR_LOOPBACK, &port);
        ASSERT_GE(listener, 0);
        NetSetNonBlocking(listener);
        MsgAddReadSelect(listener);
        gNmgr.tcpListenSocket = listener;
        gNmgr.tcpPort = port;
    }
    void TearDown() override {
        if (client_ >= 0)
            close(client_);
        NmgrTableTest::TearDown();
    }

    /* The test's end connects and the network manager accepts it. */
    bool Accept() {
        client_ = connectTo(gNmgr.tcpPort);
        if (client_ < 0)
            return false;
        return hvtest::WaitFor([] { return NmgrAcceptConnection() == 1; }, std::chrono::seconds(5));
    }

    /* Serves the accepting list until the test's end has a whole frame or end of file.
     * The frame's bytes, or empty at end of file (closed is then true). */
    std::vector<uint8_t> Answer(bool* closed) {
        std::vector<uint8_t> frame;
        *closed = false;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < deadline) {
            NmgrServeAccepting();
            for (const auto& machine : gNmgr.machines) /* an accepted OPEN moves its connection here */
                NmgrServeMachineConnection(machine.get());
            pollfd ready{client_, POLLIN, 0};
            if (poll(&ready, 1, 20) != 1)
                continue;
            uint8_t buffer[4096];
            ssize_t got = recv(client_, buffer, sizeof buffer, 0);
            if (got <= 0) {
                *closed = true;
                return frame;
            }
            frame.insert(frame.end(), buffer, buffer + got);
            if (frame.size() >= 4) {
                uint32_t length = uint32_t(frame[0]) | uint32_t(frame[1]) << 8 | uint32_t(frame[2]) << 16 |
                                  uint32_t(frame[3]) << 24;
                if (frame.size() >= length)
                    return frame;
            }
        }
        return frame;
    }

    /* Whether the test's end sees the connection closed (after serving the list). */
    bool ClosedByNetworkManager() {
        bool closed = false;
        std::vector<uint8_t> rest = Answer(&closed);
        return closed && rest.empty();
    }

    /* The frame a peer named `from` writes for the record. */
    static std::vector<uint8_t> FrameFrom(NmgrMessageT record, const char* from) {
        char* saved = gNmgr.header->sourceName;
        gNmgr.header->sourceName = const_cast<char*>(from);
        NmgrWriteHeader(&record);
        gNmgr.header->sourceName = saved;
        return record.block;
    }

    static int32_t TypeOf(const std::vector<uint8_t>& frame) {
        NmgrMessageT record;
        if (!NmgrMessageFromPacket(&record, frame.data(), int32_t(frame.size()), 1))
            return -1;
        return record.packetType;
    }

    void Send(const std::vector<uint8_t>& bytes, size_t piece = 0) {
        size_t step = piece == 0 ? bytes.size() : piece;
        for (size_t at = 0; at < bytes.size(); at += step) {
            size_t n = std::min(step, bytes.size() - at);
            ASSERT_EQ(write(client_, bytes.data() + at, n), ssize_t(n));
            if (piece != 0)
                NmgrServeAccepting(); /* the network manager sees the frame arrive in pieces */
        }
    }

    /* The OPEN a peer sends: its information lists one address with the UDP port. */
    static std::vector<uint8_t> OpenFrame(const char* sender, const char* receiver, bool clusterClient,
                                          uint32_t network) {
        Ref<NmgrOpenO> open;
        EXPECT_TRUE(ObjCreate(&open.p, NmgrOpenO, NMGR_OPEN_MAGIC, NMGR_OPEN_FORMAT, MemGetDefaultPoolId()));
        open->receiverName = StrDuplicateIntoPool(receiver, MemGetDefaultPoolId());
        NmgrMachineInfoO* info = nullptr;
        EXPECT_TRUE(ObjCreate(&info, NmgrMachineInfoO, NMGR_MACHINE_INFO_MAGIC, NMGR_MACHINE_INFO_FORMAT,
                              MemGetDefaultPoolId()));
        open->info = info;
        info->version = 7;
        ListCreateFromPool(&info->networks, NET_ADDRESS_MAGIC, MemGetDefaultPoolId());
        NetAddressT* address = nullptr;
        ObjCreate(&address, NetAddressT, NET_ADDRESS_MAGIC, NET_ADDRESS_FORMAT, MemGetDefaultPoolId());
        NetInitializeIpAddress(address, network, gNmgr.udpPort);
        ListPushLastItem(info->networks, &address);
        StnzCreate(&info->stanza, nullptr, sender, 4);
        StnzSetKeywordFromString(&info->stanza, "Type", "unix", 1);
        if (clusterClient)
            StnzSetKeywordFromBoolean(&info->stanza, "ClusterClient", 1, 1);
        NmgrMessageT record;
        EXPECT_EQ(NmgrCreateMessage(&record, nullptr, NMGR_PACKET_OPEN, 0, open.p), 1);
        return FrameFrom(std::move(record), sender);
    }

    int client_ = -1;
};

/* A length word below 5 or above 32768 ends the connection before anything is read. */
TEST_F(TcpConnections, FrameLengthOutOfBoundsDropsTheConnection) {
    for (uint32_t length : {0u, 4u, 32769u, 40000u}) {
        SCOPED_TRACE(length);
        hvtest::TracedLines().clear();
        ASSERT_TRUE(Accept());
        Send({uint8_t(length), uint8_t(length >> 8), uint8_t(length >> 16), uint8_t(length >> 24), 1, 2, 3,
              4});
        EXPECT_TRUE(ClosedByNetworkManager());
        EXPECT_TRUE(hvtest::Traced("Invalid TCP packet give up"));
        EXPECT_TRUE(gNmgr.accepting.empty());
        close(client_);
        client_ = -1;
    }
}

/* A frame that trickles in byte by byte is put together and answered: REQUEST INFO gets
 * INFO, and the connection closes once the answer is out. */
TEST_F(TcpConnections, RequestInfoInPiecesIsAnsweredWithInfoThenClosed) {
    ASSERT_TRUE(Accept());
    NmgrMessageT request;
    ASSERT_EQ(NmgrCreateMessage(&request, nullptr, NMGR_PACKET_REQUEST_INFO, 0, nullptr), 1);
    Send(FrameFrom(std::move(request), "beta"), 1);
    bool closed = false;
    std::vector<uint8_t> answer = Answer(&closed);
    ASSERT_FALSE(answer.empty());
    NmgrMessageT info;
    ASSERT_EQ(NmgrMessageFromPacket(&info, answer.data(), int32_t(answer.size()), 1), 1);
    EXPECT_EQ(info.packetType, NMGR_PACKET_INFO);
    EXPECT_EQ(info.sourceName, "alpha");
    EXPECT_EQ(info.instance, 0); /* no machine record behind an answer on an accepted connection */
    Ref<NmgrMachineInfoO> body(static_cast<NmgrMachineInfoO*>(NmgrMessageBody(&info)));
    ASSERT_NE(body.p, nullptr);
    EXPECT_TRUE(ObjCheckTypeInternal(body.p, NMGR_MACHINE_INFO_MAGIC));
    EXPECT_TRUE(ClosedByNetworkManager());
}

/* Nobody else may speak under this machine's name: such a frame is dropped with its
 * connection, unanswered. */
TEST_F(TcpConnections, FrameUnderTheLocalNameIsDroppedWithItsConnection) {
    ASSERT_TRUE(Accept());
    NmgrMessageT request;
    ASSERT_EQ(NmgrCreateMessage(&request, nullptr, NMGR_PACKET_REQUEST_INFO, 0, nullptr), 1);
    Send(FrameFrom(std::move(request), "ALPHA"));
    EXPECT_TRUE(ClosedByNetworkManager());
    EXPECT_TRUE(gNmgr.accepting.empty());
}

TEST_F(TcpConnections, ConnectionOnABarredAddressGetsBarredThenIsClosed) {
    gNmgr.barred.push_back(nmgrtest::Loopback(0));
    ASSERT_TRUE(Accept());
    EXPECT_TRUE(hvtest::Traced("Request for connection on a barred interface"));
    bool closed = false;
    std::vector<uint8_t> answer = Answer(&closed);
    EXPECT_EQ(TypeOf(answer), NMGR_PACKET_BARRED);
    EXPECT_TRUE(ClosedByNetworkManager());
    EXPECT_TRUE(gNmgr.accepting.empty());
}

/* ---- OPEN on an accepted connection ---- */

struct OpenCase {
    const char* name;
    const char* receiver;   /* the name under which beta knows this machine */
    bool clusterClient;     /* beta's stanza says "ClusterClient" */
    uint32_t network;       /* the one address beta's information lists */
    int32_t expectedAnswer; /* packet type coming back */
    const char* trace;      /* what the refusal traces, or null */
};

void PrintTo(const OpenCase& row, std::ostream* out) {
    *out << row.name;
}

class OpenOnAcceptedConnection : public TcpConnections, public ::testing::WithParamInterface<OpenCase> {
protected:
    /* The OPEN beta sends: its information lists one address with the UDP port. */
    static std::vector<uint8_t> Open(const OpenCase& row) {
        return OpenFrame("beta", row.receiver, row.clusterClient, row.network);
    }
};

TEST_P(OpenOnAcceptedConnection, IsAnsweredSo) {
    const OpenCase& row = GetParam();
    ASSERT_TRUE(Accept());
    Send(Open(row));
    bool closed = false;
    std::vector<uint8_t> answer = Answer(&closed);
    EXPECT_EQ(TypeOf(answer), row.expectedAnswer);
    if (row.trace != nullptr) {
        EXPECT_TRUE(hvtest::TracedContaining(row.trace));
        EXPECT_TRUE(ClosedByNetworkManager());
    } else {
        NmgrMachineT* beta = NmgrFindByName("beta");
        ASSERT_NE(beta, nullptr);
        EXPECT_EQ(beta->state, NMGR_STATE_WAITING_ACK);
        EXPECT_NE(beta->connection, nullptr); /* the accepted connection now belongs to beta */
        EXPECT_TRUE(gNmgr.accepting.empty());
    }
}

const OpenCase kOpenCases[] = {
    {"AnotherMachinesNameIsRefused", "gamma", false, INADDR_LOOPBACK, NMGR_PACKET_OPEN_NAK,
     "Remote machine incorrectly thinks this machine is 'gamma'"},
    {"NoContactAddressIsRefused", "alpha", false, 0x7f000009u, NMGR_PACKET_OPEN_NAK,
     "Remote machine has not provided any network addresses"},
    {"ClusterClientMayUseAnotherName", "gamma", true, INADDR_LOOPBACK, NMGR_PACKET_OPEN_ACK, nullptr},
    {"OwnNameFromAListedAddressIsAccepted", "alpha", false, INADDR_LOOPBACK, NMGR_PACKET_OPEN_ACK, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Open, OpenOnAcceptedConnection, ::testing::ValuesIn(kOpenCases),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return info.param.name; });

/* An OPEN from a machine this side is already busy with: when both ends opened at once the
 * connection of the machine whose name sorts last wins; a connected peer that opens again
 * has started anew and its old connection ends first. */
struct KnownCase {
    const char* name;
    const char* peer; /* "alpha" is the local name */
    int32_t state;    /* the peer's state when its OPEN comes */
    bool accepted;
};

void PrintTo(const KnownCase& row, std::ostream* out) {
    *out << row.name;
}

class OpenFromAKnownMachine : public TcpConnections, public ::testing::WithParamInterface<KnownCase> {};

TEST_P(OpenFromAKnownMachine, IsAcceptedOrIgnored) {
    const KnownCase& row = GetParam();
    NmgrMachineT* peer = AddMachine(row.peer, 2);
    ASSERT_NE(peer, nullptr);
    peer->state = row.state;
    NmgrSocketP own = NmgrNewSocket(-1);
    own->inProgress = true;
    if (row.state == NMGR_STATE_CONNECTING)
        peer->connection = own;
    ASSERT_TRUE(Accept());
    Send(OpenFrame(row.peer, "alpha", false, INADDR_LOOPBACK));
    bool closed = false;
    std::vector<uint8_t> answer = Answer(&closed);
    if (row.accepted) {
        EXPECT_EQ(TypeOf(answer), NMGR_PACKET_OPEN_ACK);
        EXPECT_EQ(peer->state, NMGR_STATE_WAITING_ACK);
        EXPECT_NE(peer->connection, own);
        EXPECT_EQ(own->down, row.state == NMGR_STATE_CONNECTING); /* the losing attempt ends */
    } else {
        EXPECT_TRUE(answer.empty());
        EXPECT_TRUE(closed); /* the ignored OPEN's connection is closed unanswered */
        EXPECT_EQ(peer->state, row.state);
        EXPECT_EQ(peer->connection, own);
        EXPECT_FALSE(own->down);
    }
    EXPECT_TRUE(gNmgr.accepting.empty());
    /* a connected peer's old connection ended first: the comms manager heard of it */
    bool dropped = false;
    for (MsgPacketO* packet : nmgrtest::Sunk())
        dropped |= nmgrtest::Word(packet, MSG_PACKET_TYPE_OFFSET) == NMGR_CONNECTION_DROPPED_MSG;
    EXPECT_EQ(dropped, row.state == NMGR_STATE_CONNECTED);
}

const KnownCase kKnownCases[] = {
    {"CollisionWonByAPeerThatSortsLast", "beta", NMGR_STATE_CONNECTING, true},
    {"CollisionWonByThisSideWhenItSortsLast", "aaron", NMGR_STATE_CONNECTING, false},
    {"CollisionComparesWithoutCase", "BETA", NMGR_STATE_CONNECTING, true}, /* "BETA" < "alpha" by byte */
    {"ConnectedPeerStartedAnew", "beta", NMGR_STATE_CONNECTED, true},
    {"DisconnectedPeer", "beta", NMGR_STATE_DISCONNECTED, true},
};

INSTANTIATE_TEST_SUITE_P(Open, OpenFromAKnownMachine, ::testing::ValuesIn(kKnownCases),
                         [](const ::testing::TestParamInfo<KnownCase>& info) { return info.param.name; });

/* ---- Outgoing connections ---- */

class MachineAddresses : public hvtest::CoreTest {
protected:
    MachineAddresses() { checkBlocks_ = false; }
    hvtest::TempHome home_;
};

TEST_F(MachineAddresses, ContactThenPreferredThenNetworksEachAddressOnce) {
    NmgrMachineT machine;
    machine.hasContact = true;
    NetInitializeIpAddress(&machine.contact, 0x7f000003u, 20031);
    ObjCreate(&machine.info, NmgrMachineInfoO, NMGR_MACHINE_INFO_MAGIC, NMGR_MACHINE_INFO_FORMAT,
              MemGetDefaultPoolId());
    ObjCreate(&machine.info->preferred, NetAddressT, NET_ADDRESS_MAGIC, NET_ADDRESS_FORMAT,
              MemGetDefaultPoolId());
    NetInitializeIpAddress(machine.info->preferred, 0x7f000002u, 20031);
    ListCreateFromPool(&machine.info->networks, NET_ADDRESS_MAGIC, MemGetDefaultPoolId());
    for (uint32_t host : {0x7f000001u, 0x7f000002u, 0x7f000003u, 0x7f000004u}) {
        NetAddressT* address = nullptr;
        ObjCreate(&address, NetAddressT, NET_ADDRESS_MAGIC, NET_ADDRESS_FORMAT, MemGetDefaultPoolId());
        NetInitializeIpAddress(address, host, 1000 + int32_t(host & 0xff)); /* ports differ: not compared */
        ListPushLastItem(machine.info->networks, &address);
    }
    std::vector<uint32_t> hosts;
    for (const NetAddressT& address : NmgrMachineAddresses(&machine))
        hosts.push_back(NetGetIpAddress(&address));
    EXPECT_EQ(hosts, (std::vector<uint32_t>{0x7f000003u, 0x7f000002u, 0x7f000001u, 0x7f000004u}));
}

/* An address where nobody listens is given up for the next one; the frame queued meanwhile
 * arrives whole at the machine that answers. */
TEST_F(TcpConnections, ConnectMovesOnToTheNextAddressAndThenSendsTheQueue) {
    home_.write("config/firewall.cfg", "[Network]\nOut Ports=20100 - 20102\n");
    /* The listener of the fixture stands for the peer's. */
    TimeTimeoutO* timeout = nullptr;
    TimeCreateTimeout(&timeout);
    NmgrSocketP connection = NmgrNewSocket(-1);
    connection->connectTimeout = timeout;
    connection->addresses = {nmgrtest::Loopback(0, 0x7f000002u), nmgrtest::Loopback(0)};
    TimeSetTimeoutNow(gNmgr.now);
    ASSERT_EQ(NmgrConnectToMachine(connection.get()), 1);
    EXPECT_FALSE(TimeTimeoutIsNever(timeout));
    NmgrMessageT request;
    ASSERT_EQ(NmgrCreateMessage(&request, nullptr, NMGR_PACKET_REQUEST_INFO, 0, nullptr), 1);
    ASSERT_EQ(NmgrQueueTcp(connection.get(), &request), 1);
    size_t length = connection->output.front().block.size();
    EXPECT_TRUE(hvtest::WaitFor([&] {
        NmgrSendTcpData(connection.get());
        return connection->connected && connection->output.empty();
    }));
    EXPECT_FALSE(connection->down);
    int accepted = accept(gNmgr.tcpListenSocket, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    sockaddr_in from{};
    socklen_t size = sizeof from;
    getpeername(accepted, reinterpret_cast<sockaddr*>(&from), &size);
    EXPECT_EQ(ntohs(from.sin_port), 20101); /* the refused attempt took 20100 */
    std::vector<uint8_t> got(length);
    EXPECT_EQ(recv(accepted, got.data(), got.size(), MSG_WAITALL), ssize_t(length));
    EXPECT_EQ(TypeOf(got), NMGR_PACKET_REQUEST_INFO);
    close(accepted);
    connection.reset();
    ObjRelease(&timeout);
}

/* With every allowed local port taken no attempt can start, and the addresses left are not
 * tried from some other port. */
TEST_F(TcpConnections, NoFreeOutPortFailsTheAttemptAndLeavesTheOtherAddresses) {
    home_.write("config/firewall.cfg", "[Network]\nOut Ports=20100\n");
    int held = occupy(20100);
    ASSERT_GE(held, 0);
    NmgrSocketP connection = NmgrNewSocket(-1);
    connection->addresses = {nmgrtest::Loopback(0), nmgrtest::Loopback(0, 0x7f000002u)};
    EXPECT_EQ(NmgrConnectToMachine(connection.get()), 0);
    EXPECT_EQ(connection->socket, -1);
    ASSERT_EQ(connection->addresses.size(), 1u);
    EXPECT_EQ(NetGetIpAddress(&connection->addresses.front()), 0x7f000002u);
    close(held);
}

} // namespace
