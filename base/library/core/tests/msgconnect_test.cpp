// Opening channels: the listener's check of the peer and its token, asynchronous opens
// (MSG_CONNECTED_MSG once per call, the time-out with the cookie, output held until
// CONNECTED_OK), what a completer writes first (tunnelled or not, synchronous or not),
// requests the completer ignores, the tunnel settings of machines.dat; and, through the
// communications manager of a running machine, a synchronous open between two processes,
// and through two machines of the network lab and the tunnel service peer, a
// tunnelled one.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/net.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "netmachines.h"

namespace {

const char kToken[MSG_CONNECT_TOKEN_SIZE + 1] = "0123456789abcdef";

MsgAddressO* address(const char* machine, int32_t id) {
    MsgAddressO* a = nullptr;
    EXPECT_EQ(MsgCreateAddress(&a, machine, id), 1);
    return a;
}

uint32_t word(const std::string& bytes, size_t at) {
    const auto* b = reinterpret_cast<const unsigned char*>(bytes.data()) + at;
    return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}

/* A loopback listening socket of our own (the opener's side, or a raw peer). */
int listenLoopback(int* port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    EXPECT_EQ(listen(s, 4), 0);
    socklen_t size = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &size);
    *port = ntohs(a.sin_port);
    return s;
}

int rawConnect(int port) {
    int s = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    return s;
}

/* Reads exactly n bytes, or what came before the deadline. */
std::string readBytes(int fd, size_t n) {
    std::string got;
    while (got.size() < n) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 5000) <= 0)
            break;
        char buffer[512];
        ssize_t r = read(fd, buffer, std::min(sizeof buffer, n - got.size()));
        if (r <= 0)
            break;
        got.append(buffer, size_t(r));
    }
    return got;
}

/* The types in the receive queue, front first. */
std::vector<int32_t> queuedTypes() {
    std::vector<int32_t> types;
    auto* list = static_cast<ListO*>(gtHvContext.messages.receiveList);
    for (ListNodeO* node = list ? list->first : nullptr; node != nullptr; node = node->next)
        types.push_back(MsgPacketMsgType(static_cast<MsgPacketO*>(node->item)));
    return types;
}

/* A MSG_CONNECT_MSG as the opener (source) would have sent it. */
MsgMessageO* connectRequest(MsgAddressO* source, int32_t ready, int32_t port, int32_t tunnelled) {
    MsgConnectO* body = nullptr;
    EXPECT_EQ(ObjCreate(&body, MsgConnectO, MSG_CONNECT_MAGIC, MSG_CONNECT_FORMAT, MemGetDefaultPoolId()), 1);
    EXPECT_EQ(ObjCreate(&body->inet, MsgConnectInetO, MSG_CONNECT_INET_MAGIC, MSG_CONNECT_INET_FORMAT,
                        MemGetDefaultPoolId()),
              1);
    body->ready = ready;
    body->family = NET_ADDRESS_FAMILY_IPV4;
    body->inet->port = port;
    body->inet->tunnelled = tunnelled;
    memcpy(body->token, kToken, MSG_CONNECT_TOKEN_SIZE);
    MsgMessageO* message = nullptr;
    EXPECT_EQ(MsgCreate(&message, MsgLocalAddress(), MSG_CONNECT_MSG, body), 1);
    ObjRelease(&body);
    ObjRelease(&message->source);
    ObjIncRefCount(source);
    message->source = source;
    return message;
}

MsgConnectingO* connectingEntry(int n) {
    auto* list = static_cast<ListO*>(gtHvContext.messages.connectingList);
    ListNodeO* node = list != nullptr ? list->first : nullptr;
    for (int i = 0; node != nullptr && i < n; ++i)
        node = node->next;
    return node != nullptr ? static_cast<MsgConnectingO*>(node->item) : nullptr;
}

class Opening : public hvtest::CoreTest {
protected:
    hvtest::TempHome home;
    int tunnelPort = hvtest::FreeTcpPort();

    Opening() {
        traceLevel_ = TRACE_LIBNORMAL;
        home.write("config/configure.cfg", "[Machine]\nName=hosta\n");
        home.write("etc/machines.dat", "[hosta]\nId=1\n\n[farhost]\nId=4\nContact Address=127.0.0.1\n"
                                       "Can Tunnel=TRUE\nTunnel Port=" +
                                           std::to_string(tunnelPort) + "\n\n[nearhost]\nId=5\n\n");
    }

    void SetUp() override {
        hvtest::CoreTest::SetUp();
        // The channel map and linger list are made on first use; made now, they are not
        // counted as left behind.
        MsgChannelMap();
        MsgChannelLingerList();
        objects_ = ObjCount();
        blocks_ = MemUsedCount();
    }

    /* One select over the process's masks, then what the receive path does after it. */
    void pump(int32_t milliseconds = 200) {
        NetSelectMask* mask = nullptr;
        ASSERT_EQ(NetInitializeSelectMask(&mask), 1);
        NetCopySelectMask(mask, MsgMasterMask());
        TimeTimeoutO* t = nullptr;
        TimeCreateAndSetTimeout(&t, 0, milliseconds);
        int32_t ready = 0;
        int32_t status = NetSelect(&ready, mask, t);
        MsgChannelService(status == NET_ERROR_NONE ? mask : nullptr, 1);
        MsgCheckConnectingChannels(status == NET_ERROR_NONE ? mask : nullptr);
        ObjRelease(&t);
        NetReleaseSelectMask(&mask);
    }

    /* Pumps until the queue holds n packets of the type (or a few seconds pass). */
    bool pumpUntil(int32_t type, size_t n) {
        for (int i = 0; i < 50; ++i) {
            auto types = queuedTypes();
            if (size_t(std::count(types.begin(), types.end(), type)) >= n)
                return true;
            pump(100);
        }
        return false;
    }

    /* Takes the first MSG_CONNECTED_MSG out of the queue. */
    MsgConnectedO* takeConnected() {
        MsgMessageO* m = nullptr;
        if (!MsgReceiveMsgTypeFromAddress(&m, MSG_CONNECTED_MSG, nullptr, gtMsgImmediateTimeout))
            return nullptr;
        MsgConnectedO* body = nullptr;
        EXPECT_EQ(MsgGetObject(&body, m, MSG_CONNECTED_MAGIC), 1);
        ObjRelease(&m);
        return body;
    }

    void TearDown() override {
        /* Every connection in progress ends, every channel goes, the queue empties. */
        for (MsgConnectingO* e = connectingEntry(0); e != nullptr; e = connectingEntry(0)) {
            TimeSetTimeoutNow(e->timeout);
            MsgCheckConnectingChannels(nullptr);
        }
        std::vector<MsgAddressO*> addresses;
        ObjMapWalk(
            static_cast<ObjMapO*>(gtHvContext.messages.channels),
            [](void* item, void* list) -> int32_t {
                auto* channel = static_cast<MsgChannelO*>(item);
                ObjIncRefCount(channel->channelAddress);
                static_cast<std::vector<MsgAddressO*>*>(list)->push_back(channel->channelAddress);
                return 1;
            },
            &addresses);
        for (MsgAddressO* a : addresses) {
            MsgChannelO* channel = nullptr;
            if (MsgGetChannel(&channel, a)) {
                MsgChannelDown(channel);
                ObjRelease(&channel);
            }
            MsgChannelClose(&a);
            ObjRelease(&a);
        }
        MsgPacketO* p = nullptr;
        while (MsgReceivePopPacket(&p))
            ObjRelease(&p);
        hvtest::CoreTest::TearDown();
    }
};

TEST_F(Opening, TheListenerHandsTheChannelOnlyToThePeerThatSendsTheToken) {
    int port = 0;
    int listener = listenLoopback(&port);
    MsgAddressO* peer = address("hosta", 77);
    ObjIntegerO* cookie = nullptr;
    ASSERT_EQ(ObjIntegerCreate(&cookie, 4711), 1);
    ASSERT_EQ(MsgAddPendingConnection(listener, peer, 1, 0, cookie, kToken), 1);

    // A stranger with the wrong token, and one that says nothing and hangs up.
    int wrong = rawConnect(port);
    ASSERT_EQ(write(wrong, "fedcba9876543210", 16), 16);
    pump();
    int silent = rawConnect(port);
    close(silent);
    pump();
    EXPECT_TRUE(hvtest::Traced("Refused a connection that is not from the channel's peer"));
    EXPECT_EQ(readBytes(wrong, 1), "") << "the stranger is closed";
    close(wrong);
    EXPECT_EQ(MsgConnectingCount(), 1) << "the listener keeps waiting";
    EXPECT_TRUE(queuedTypes().empty());

    // The peer, completing as the default handler does (here synchronously).
    MsgMessageO* request = connectRequest(peer, 1, port, 0);
    MsgAddressO* completed = nullptr;
    ASSERT_EQ(MsgChannelCompleteInternal(&completed, request, 1, 1, 1), 1);
    ASSERT_NE(completed, nullptr);
    EXPECT_EQ(MsgIsAChannel(completed), 1);
    ASSERT_TRUE(pumpUntil(MSG_CONNECTED_MSG, 1));
    EXPECT_EQ(MsgConnectingCount(), 0);

    MsgConnectedO* connected = takeConnected();
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->success, 1);
    EXPECT_EQ(connected->error, MSG_CONNECTED_OK);
    ASSERT_NE(connected->channelAddress, nullptr);
    EXPECT_EQ(MsgIsAChannel(connected->channelAddress), 1);
    EXPECT_NE(connected->channelAddress->processId, completed->processId);
    ASSERT_NE(connected->cookie, nullptr);
    EXPECT_EQ(static_cast<ObjIntegerO*>(connected->cookie)->value, 4711);

    // Both ends of a local channel are on 127.0.0.1.
    MsgChannelO* channel = nullptr;
    ASSERT_EQ(MsgGetChannel(&channel, connected->channelAddress), 1);
    NetAddressT local, remote;
    ASSERT_EQ(NetGetLocalAddress(&local, channel->socket), 1);
    ASSERT_EQ(NetGetRemoteAddress(&remote, channel->socket), 1);
    EXPECT_EQ(NetGetIpAddress(&local), 0x7f000001u);
    EXPECT_EQ(NetGetIpAddress(&remote), 0x7f000001u);
    ObjRelease(&channel);

    ObjRelease(&connected);
    ObjRelease(&completed);
    ObjRelease(&request);
    ObjRelease(&cookie);
    ObjRelease(&peer);
}

TEST_F(Opening, AnOpenThatNobodyAnswersReportsTheTimeOutWithTheCookie) {
    int port = 0;
    int listener = listenLoopback(&port);
    MsgAddressO* peer = address("hosta", 78);
    ObjIntegerO* cookie = nullptr;
    ASSERT_EQ(ObjIntegerCreate(&cookie, 99), 1);
    ASSERT_EQ(MsgAddPendingConnection(listener, peer, 1, 1, cookie, kToken), 1);
    MsgConnectingO* entry = connectingEntry(0);
    ASSERT_NE(entry, nullptr);
    EXPECT_GE(TimeTimeoutLeft(entry->timeout), (MSG_CONNECT_TIMEOUT_SECONDS - 5) * 1000);

    // A wait of the receive path never outlasts the connection's time-out.
    TimeTimeoutO* wait = nullptr;
    ASSERT_EQ(TimeCreateTimeout(&wait), 1);
    TimeSetTimeoutNever(wait);
    MsgConnectingLowerTimeout(wait);
    EXPECT_EQ(wait->seconds, entry->timeout->seconds);
    ObjRelease(&wait);

    pump(50);
    EXPECT_TRUE(queuedTypes().empty()) << "nothing to report before the time-out";
    TimeSetTimeoutNow(entry->timeout);
    pump(0);
    EXPECT_TRUE(hvtest::Traced("Timeout connection"));
    EXPECT_EQ(MsgConnectingCount(), 0);
    EXPECT_EQ(queuedTypes(), std::vector<int32_t>{MSG_CONNECTED_MSG}) << "reported exactly once";
    MsgConnectedO* connected = takeConnected();
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->success, 0);
    EXPECT_EQ(connected->error, MSG_CONNECTED_TIMEOUT);
    EXPECT_EQ(connected->channelAddress, nullptr);
    ASSERT_NE(connected->cookie, nullptr);
    EXPECT_EQ(static_cast<ObjIntegerO*>(connected->cookie)->value, 99);
    EXPECT_EQ(fcntl(listener, F_GETFD), -1) << "the listen socket is closed";
    ObjRelease(&connected);
    ObjRelease(&cookie);
    ObjRelease(&peer);
}

TEST_F(Opening, WithWaitForOkOutputIsHeldAndConnectedComesOnlyAfterTheOk) {
    int port = 0;
    int listener = listenLoopback(&port);
    MsgAddressO* peer = address("hosta", 79);
    // The completer's connect comes first, so that its token is there when the listener
    // accepts: both ends live in this one process.
    MsgMessageO* request = connectRequest(peer, 1, port, 0);
    ASSERT_EQ(MsgChannelCompleteInternal(nullptr, request, 1, 0, 1), 1);
    ObjIntegerO* cookie = nullptr;
    ASSERT_EQ(ObjIntegerCreate(&cookie, 7), 1);
    ASSERT_EQ(MsgAddPendingConnection(listener, peer, 1, 1, cookie, kToken), 1);
    ASSERT_EQ(MsgConnectingCount(), 2);

    pump();
    EXPECT_EQ(MsgConnectingCount(), 0);
    // The completer's own outcome is there; the opener's waits for CONNECTED_OK.
    ASSERT_EQ(queuedTypes(), std::vector<int32_t>{MSG_CONNECTED_MSG});
    MsgConnectedO* completer = takeConnected();
    ASSERT_NE(completer, nullptr);
    EXPECT_EQ(completer->success, 1);

    // Find the opener's channel: the held one.
    std::vector<MsgChannelO*> held;
    ObjMapWalk(
        MsgChannelMap(),
        [](void* item, void* list) -> int32_t {
            if (static_cast<MsgChannelO*>(item)->held)
                static_cast<std::vector<MsgChannelO*>*>(list)->push_back(static_cast<MsgChannelO*>(item));
            return 1;
        },
        &held);
    ASSERT_EQ(held.size(), 1u);
    MsgChannelO* opener = held[0];
    MsgPacketO* early = nullptr;
    ASSERT_EQ(MsgCreatePacket(&early, opener->channelAddress, MsgLocalAddress(), MSG_PING_MSG, nullptr), 1);
    MsgChannelDispatch(opener, &early);
    EXPECT_EQ(MsgChannelOutputCount(opener), 1) << "output waits for CONNECTED_OK";

    ASSERT_TRUE(pumpUntil(MSG_CONNECTED_MSG, 1));
    MsgConnectedO* connected = takeConnected();
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(connected->success, 1);
    ASSERT_NE(connected->cookie, nullptr);
    EXPECT_EQ(static_cast<ObjIntegerO*>(connected->cookie)->value, 7);
    EXPECT_EQ(connected->channelAddress->processId, opener->channelId);
    EXPECT_EQ(opener->held, 0);
    ASSERT_TRUE(pumpUntil(MSG_PING_MSG, 1)) << "the held ping reaches the completer's end";

    ObjRelease(&connected);
    ObjRelease(&completer);
    ObjRelease(&cookie);
    ObjRelease(&request);
    ObjRelease(&peer);
}

/* What a completer writes before anything else, seen by a raw listener. */
struct FirstBytesCase {
    const char* name;
    int32_t synchronous;
    int32_t tunnelled;
    bool tunnelWithAddress; /* TUNNEL_CONNECT carries the completer's address */
    bool okWithAddress;     /* CONNECTED_OK carries the completer's address */
};

void PrintTo(const FirstBytesCase& c, std::ostream* os) {
    *os << c.name;
}

class FirstBytes : public Opening, public ::testing::WithParamInterface<FirstBytesCase> {};

TEST_P(FirstBytes, TunnelRequestThenTokenThenConnectedOk) {
    const FirstBytesCase& c = GetParam();
    int port = 0;
    int listener = listenLoopback(&port);
    if (c.tunnelled) {
        // The tunnel port of the opener's machine is where a tunnelled completer goes.
        home.write("etc/machines.dat", "[farhost]\nId=4\nContact Address=127.0.0.1\nTunnel Port=" +
                                           std::to_string(port) + "\n\n");
    }
    MsgAddressO* opener = address(c.tunnelled ? "farhost" : "hosta", 80);
    MsgMessageO* request = connectRequest(opener, 1, c.tunnelled ? 1 : port, c.tunnelled);
    MsgAddressO* out = nullptr;
    ASSERT_EQ(MsgChannelCompleteInternal(&out, request, 1, c.synchronous, 1), 1);
    EXPECT_EQ(out != nullptr, c.synchronous != 0) << "out only in synchronous mode";
    int accepted = accept(listener, nullptr, nullptr);
    ASSERT_GE(accepted, 0);
    if (!c.synchronous)
        pump();

    std::string expected;
    auto framed = [](int32_t type, void* body) {
        MsgPacketO* p = nullptr;
        EXPECT_EQ(MsgCreatePacket(&p, MsgChannelDummyAddress(), MsgLocalAddress(), type, body), 1);
        std::string bytes(static_cast<char*>(p->data.data) + MSG_PACKET_HEAD_SIZE,
                          size_t(p->data.size - MSG_PACKET_HEAD_SIZE));
        ObjRelease(&p);
        return bytes;
    };
    if (c.tunnelled)
        expected += framed(MSG_TUNNEL_CONNECT_MSG, c.tunnelWithAddress ? MsgLocalAddress() : nullptr);
    expected += std::string(kToken, MSG_CONNECT_TOKEN_SIZE);
    expected += framed(MSG_CONNECTED_OK_MSG, c.okWithAddress ? MsgLocalAddress() : nullptr);
    std::string got = readBytes(accepted, expected.size());
    EXPECT_EQ(got, expected);
    if (!c.okWithAddress) {
        ASSERT_GE(got.size(), 9u);
        EXPECT_EQ(word(got, got.size() - 9), 9u) << "a null-body message is 9 bytes";
    }
    close(accepted);
    close(listener);
    ObjRelease(&out);
    ObjRelease(&request);
    ObjRelease(&opener);
}

INSTANTIATE_TEST_SUITE_P(Table, FirstBytes,
                         ::testing::Values(FirstBytesCase{"SyncDirect", 1, 0, false, false},
                                           FirstBytesCase{"AsyncDirect", 0, 0, false, true},
                                           FirstBytesCase{"SyncTunnelled", 1, 1, true, false},
                                           FirstBytesCase{"AsyncTunnelled", 0, 1, false, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Opening, TheCompleterIgnoresWhatIsNotAReadyConnectRequest) {
    MsgAddressO* opener = address("hosta", 81);
    MsgMessageO* notReady = connectRequest(opener, 0, 1, 0);
    MsgMessageO* otherType = connectRequest(opener, 1, 1, 0);
    otherType->type = MSG_PING_MSG;
    MsgMessageO* noBody = nullptr;
    ASSERT_EQ(MsgCreate(&noBody, MsgLocalAddress(), MSG_CONNECT_MSG, nullptr), 1);
    for (MsgMessageO* m : {notReady, otherType, noBody}) {
        MsgAddressO* out = nullptr;
        EXPECT_EQ(MsgChannelCompleteInternal(&out, m, 1, 0, 1), 0);
        EXPECT_EQ(out, nullptr);
    }
    EXPECT_EQ(MsgChannelCompleteInternal(nullptr, nullptr, 1, 0, 1), 0);
    EXPECT_EQ(MsgConnectingCount(), 0);
    ObjRelease(&noBody);
    ObjRelease(&otherType);
    ObjRelease(&notReady);
    ObjRelease(&opener);
}

TEST_F(Opening, TunnelSettingsComeFromThePeersMachineStanza) {
    struct Case {
        const char* machine;
        int32_t canTunnel;
        int32_t port;
    } cases[] = {{"farhost", 1, tunnelPort}, {"nearhost", 0, 0}, {"unknown", 0, 0}, {"", 0, 0}};
    for (const Case& c : cases) {
        MsgAddressO* a = address(c.machine, 5);
        EXPECT_EQ(MsgCanTunnel(a), c.canTunnel) << c.machine;
        EXPECT_EQ(MsgTunnelPort(a), c.port) << c.machine;
        ObjRelease(&a);
    }
    EXPECT_EQ(MsgCanTunnel(nullptr), 0);
    EXPECT_EQ(MsgTunnelPort(nullptr), 0);
}

TEST_F(Opening, AnOpenWithoutAConnectionToSendThroughFails) {
    MsgAddressO* peer = address("hosta", 82);
    MsgAddressO* out = nullptr;
    EXPECT_EQ(MsgChannelOpenInternal(&out, peer, nullptr, nullptr, 1, 0, 1), 0);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(MsgConnectingCount(), 0) << "no pending entry when the request was not sent";
    EXPECT_EQ(MsgChannelOpenInternal(&out, nullptr, nullptr, nullptr, 1, 1, 1), 0);
    ObjRelease(&peer);
}

TEST_F(Opening, NoFreeFirewallPortForAPeerElsewhereIsLoggedAndFails) {
    // The one allowed port is taken; tunnelling is off in this process.
    int taken = 0;
    int holder = listenLoopback(&taken);
    home.write("config/firewall.cfg", "[MsgChannel]\nPorts=" + std::to_string(taken) + "\n");
    MsgAddressO* far = address("farhost", 6);
    EXPECT_EQ(MsgChannelOpenInternal(nullptr, far, nullptr, nullptr, 1, 0, 1), 0);
    EXPECT_TRUE(hvtest::Traced("No available ports for message channel listen sockets"));
    EXPECT_EQ(MsgConnectingCount(), 0);
    close(holder);
    ObjRelease(&far);
}

/* ---- Two processes, through the communications manager of a running machine ---- */

class TwoProcesses : public ::testing::Test {
protected:
    int tunnelPort = hvtest::FreeTcpPort();
    std::vector<int> started;
    std::unique_ptr<hvtest::Machine> machine;
    std::unique_ptr<nettest::NetLab> lab;
    std::unique_ptr<nettest::NetMachine> hosta, farhost;

    void startMachine() {
        hvtest::MachineOptions options;
        options.name = "hosta";
        machine = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine->IpcReady()) << "no IPC namespace of the test's own";
        ASSERT_TRUE(machine->Start()) << machine->TraceText();
        ASSERT_EQ(ContextInitialize(), 1);
    }

    /* hosta and farhost, machines 0 and 1 of the lab: hosta publishes its tunnel port and
     * farhost that it can tunnel, and each has the other's word in its machines.dat. */
    void startLab() {
        lab = std::make_unique<nettest::NetLab>(2);
        ASSERT_TRUE(lab->Ok()) << lab->Error();
        nettest::NetMachineOptions a("hosta"), f("farhost");
        a.details = "Tunnel Port=" + std::to_string(tunnelPort) + "\n";
        f.details = "Can Tunnel=TRUE\n";
        hosta = std::make_unique<nettest::NetMachine>(*lab, 0, a);
        farhost = std::make_unique<nettest::NetMachine>(*lab, 1, f);
        ASSERT_TRUE(hosta->Ok() && farhost->Ok());
        ASSERT_TRUE(hosta->Start()) << hosta->PmgrTrace();
        ASSERT_TRUE(farhost->Start()) << farhost->PmgrTrace();
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                nettest::StanzaText near = nettest::ReadStanzas(hosta->File("etc/machines.dat"));
                nettest::StanzaText far = nettest::ReadStanzas(farhost->File("etc/machines.dat"));
                return strcasecmp(near["farhost"]["can tunnel"].c_str(), "TRUE") == 0 &&
                       far["hosta"]["tunnel port"] == std::to_string(tunnelPort);
            },
            std::chrono::seconds(30)))
            << hvtest::ReadFile(hosta->File("etc/machines.dat"))
            << hvtest::ReadFile(farhost->File("etc/machines.dat"));
    }

    void TearDown() override {
        for (auto it = started.rbegin(); it != started.rend(); ++it) {
            kill(*it, SIGTERM);
            EXPECT_EQ(hvtest::WaitExit(*it), 0);
        }
        machine.reset();
        hosta.reset();
        farhost.reset();
        lab.reset();
    }

    void start(const char* program, const std::vector<std::string>& args) {
        int pid = hvtest::StartProgram(hvtest::BuiltProgram(program), args);
        ASSERT_GT(pid, 0);
        started.push_back(pid);
    }

    static bool answers(int port) {
        int s = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(uint16_t(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        close(s);
        return ok;
    }

    /* Pings the address until it answers (it may not have registered yet). */
    static bool answersPing(MsgAddressO* peer) {
        return hvtest::PingUntilAnswered(peer, std::chrono::seconds(10));
    }
};

/* The completer's part once registered: answers pings, completes channel requests
 * (synchronously or not) and answers a ping on the channel; 0 once a channel ping was
 * answered, 2 when none was, 3 when a completion failed. It ends when the channel goes
 * down or nothing comes for quietSeconds. */
int complete(int32_t synchronous, int32_t quietSeconds) {
    int status = 2;
    for (;;) {
        TimeTimeoutO* quiet = nullptr;
        TimeCreateAndSetTimeout(&quiet, quietSeconds, 0);
        MsgMessageO* m = nullptr;
        int32_t got = MsgReceive(&m, quiet);
        ObjRelease(&quiet);
        if (!got)
            break;
        if (MsgType(m) == MSG_PING_MSG) {
            MsgPong(m);
            if (MsgIsFromAChannel(m))
                status = 0;
        } else if (MsgType(m) == MSG_CONNECT_MSG) {
            MsgAddressO* channel = nullptr;
            if (!MsgChannelCompleteInternal(synchronous ? &channel : nullptr, m, 1, synchronous, 1))
                status = 3;
            ObjRelease(&channel);
        } else if (MsgType(m) == MSG_CHANNEL_DOWN_MSG) {
            ObjRelease(&m);
            break;
        }
        ObjRelease(&m);
    }
    return status;
}

/* The child: registers as the id and completes; exits with complete's status (1 when it
 * could not register). */
[[noreturn]] void completer(int32_t id, int32_t synchronous = 1) {
    _exit(ProcSetId(id) && MsgIpcConnect(MSG_IPC_CONNECT_PROCESS) ? complete(synchronous, 5) : 1);
}

/* The far machine's completer, under id 9 (in a child that has entered that machine): it
 * writes its status into the log as it ends. */
int farCompleter(const std::string& log) {
    int status = hvtest::JoinAs(9) ? complete(1, 60) : 1;
    hvtest::AppendLine(log, "status " + std::to_string(status));
    return status;
}

void pingOverChannel(MsgAddressO* channel) {
    MsgPingO* ping = nullptr;
    ASSERT_EQ(ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId()), 1);
    ping->cookie = 31;
    ASSERT_EQ(MsgSendObject(channel, MSG_PING_MSG, ping), 1);
    ObjRelease(&ping);
    TimeTimeoutO* wait = nullptr;
    TimeCreateAndSetTimeout(&wait, 10, 0);
    MsgMessageO* pong = nullptr;
    ASSERT_EQ(MsgReceiveMsgTypeFromAddress(&pong, MSG_PONG_MSG, channel, wait), 1);
    EXPECT_EQ(MsgAddressEqual(pong->source, channel), 1) << "the sender is the local channel end";
    MsgPingO* body = nullptr;
    ASSERT_EQ(MsgGetObject(&body, pong, MSG_PING_MAGIC), 1);
    EXPECT_EQ(body->cookie, 31);
    ObjRelease(&body);
    ObjRelease(&pong);
    ObjRelease(&wait);
}

TEST_F(TwoProcesses, ASynchronousOpenWaitsForTheConnectBackAndTheOk) {
    startMachine();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        completer(71);
    ASSERT_EQ(ProcSetId(70), 1);
    ASSERT_EQ(MsgIpcConnect(MSG_IPC_CONNECT_PROCESS), 1);
    MsgAddressO* peer = address("hosta", 71);
    ASSERT_TRUE(answersPing(peer));

    MsgAddressO* channel = nullptr;
    ASSERT_EQ(MsgChannelOpenInternal(&channel, peer, nullptr, nullptr, 1, 1, 1), 1);
    ASSERT_NE(channel, nullptr);
    MsgAddressO* sender = nullptr;
    ASSERT_EQ(MsgSenderAddressFromSourceAddress(&sender, channel), 1);
    EXPECT_EQ(MsgAddressEqual(sender, peer), 1);
    pingOverChannel(channel);
    MsgChannelClose(&channel);

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ObjRelease(&sender);
    ObjRelease(&peer);
}

TEST_F(TwoProcesses, AnAsynchronousOpenLearnsItsChannelFromConnectedAfterTheOk) {
    // Both sides asynchronous, as the wait loop's default handlers work.
    startMachine();
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        completer(74, 0);
    ASSERT_EQ(ProcSetId(73), 1);
    ASSERT_EQ(MsgIpcConnect(MSG_IPC_CONNECT_PROCESS), 1);
    MsgAddressO* peer = address("hosta", 74);
    ASSERT_TRUE(answersPing(peer));

    ObjIntegerO* cookie = nullptr;
    ASSERT_EQ(ObjIntegerCreate(&cookie, 1234), 1);
    MsgAddressO* none = nullptr;
    ASSERT_EQ(MsgChannelOpenInternal(&none, peer, nullptr, cookie, 1, 0, 1), 1);
    EXPECT_EQ(none, nullptr) << "an asynchronous open gives no channel";
    TimeTimeoutO* wait = nullptr;
    TimeCreateAndSetTimeout(&wait, 10, 0);
    MsgMessageO* m = nullptr;
    ASSERT_EQ(MsgReceiveMsgTypeFromAddress(&m, MSG_CONNECTED_MSG, nullptr, wait), 1);
    EXPECT_EQ(MsgAddressEqual(m->source, peer), 1) << "MSG_CONNECTED comes from the peer";
    MsgConnectedO* connected = nullptr;
    ASSERT_EQ(MsgGetObject(&connected, m, MSG_CONNECTED_MAGIC), 1);
    EXPECT_EQ(connected->success, 1);
    ASSERT_NE(connected->cookie, nullptr);
    EXPECT_EQ(static_cast<ObjIntegerO*>(connected->cookie)->value, 1234);
    ASSERT_NE(connected->channelAddress, nullptr);
    MsgChannelO* channel = nullptr;
    ASSERT_EQ(MsgGetChannel(&channel, connected->channelAddress), 1);
    EXPECT_EQ(channel->held, 0) << "CONNECTED came after the peer's CONNECTED_OK";
    ObjRelease(&channel);
    MsgAddressO* address = connected->channelAddress;
    ObjIncRefCount(address);
    pingOverChannel(address);
    MsgChannelClose(&address);

    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ObjRelease(&connected);
    ObjRelease(&m);
    ObjRelease(&wait);
    ObjRelease(&cookie);
    ObjRelease(&peer);
}

TEST_F(TwoProcesses, ATunnelledOpenGoesThroughTheTunnelService) {
    // The completer is on farhost, which connects back to hosta's tunnel port; hosta's tunnel
    // service takes the connection on every address and relays it to this opener.
    startLab();
    std::string log = farhost->File("completer.log");
    farhost->Spawn([log] { return farCompleter(log); });
    // This process is a client of hosta like any other (after the fork: the completer
    // must not inherit hosta's context).
    ASSERT_TRUE(hosta->Enter());
    ASSERT_EQ(ContextInitialize(), 1);
    start("hvtunnelpeer", {std::to_string(tunnelPort), "0.0.0.0"});
    ASSERT_TRUE(hvtest::WaitFor([&] { return answers(tunnelPort); })) << "tunnel peer did not listen";
    ASSERT_EQ(ProcSetId(72), 1);
    ASSERT_EQ(MsgIpcConnect(MSG_IPC_CONNECT_PROCESS), 1);
    MsgAddressO* tunnel = address("hosta", MSG_TUNNEL_SERVICE_PROCESS_ID);
    ASSERT_TRUE(answersPing(tunnel));
    // The network manager takes no pings: the completer answers across both machines' ones.
    MsgAddressO* completer = address("farhost", 9);
    ASSERT_TRUE(hvtest::PingUntilAnswered(completer, std::chrono::seconds(30))) << hvtest::ReadFile(log);
    giMsgTunnelPort = tunnelPort;

    MsgAddressO* far = address("farhost", 9);
    MsgAddressO* channel = nullptr;
    ASSERT_EQ(MsgChannelOpenInternal(&channel, far, nullptr, nullptr, 1, 1, 1), 1);
    ASSERT_NE(channel, nullptr);
    pingOverChannel(channel);
    MsgChannelClose(&channel);

    // The completer ends when its channel goes down, having answered on it.
    EXPECT_TRUE(hvtest::WaitFor([&] { return !hvtest::ReadFile(log).empty(); }, std::chrono::seconds(30)));
    EXPECT_EQ(hvtest::ReadFile(log), "status 0\n");
    ObjRelease(&far);
    ObjRelease(&completer);
    ObjRelease(&tunnel);
}

} // namespace
