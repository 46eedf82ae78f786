// The connection state machine: handshakes by state, collisions, a restarted peer, CLOSE
// and CLOSED, the checks on who may speak for a machine, and the connection time-out.
#include <gtest/gtest.h>
#include <arpa/inet.h>

#include "core/list.h"
#include "core/msgbase.h"
#include "messages/msgtypes.h"
#include "nmgr_link.h"

namespace {

// Marks the packets the tests send themselves, so that they can be told apart in the delivered
// list from the notices the network manager sends to processes.
constexpr int32_t kType = 4242;

// Fixture for the tests below. Most of them build a packet as the peer "beta" would send it, hand
// it over and then look at the machine's state, its output list and the delivered packets. A TCP
// packet is passed straight to the processing function, a datagram goes through Inject.
class NmgrConn : public nmgrlink::Link {
protected:
    void SetUp() override {
        // The base set-up comes first, so the port stored in gNmgr at the end of this method is
        // the one that stands during the test.
        Link::SetUp();
        /* Outgoing connections of the network manager reach this listener. */
        listener_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // The port in the address is still 0, so the system picks a free one and test runs cannot
        // clash over a fixed number. getsockname reads the choice back.
        ASSERT_EQ(bind(listener_, reinterpret_cast<sockaddr*>(&in), sizeof in), 0);
        // With a backlog the system completes incoming connections by itself. A connect to this
        // port therefore succeeds before accept is called, and the tests need no second thread.
        ASSERT_EQ(listen(listener_, 8), 0);
        socklen_t length = sizeof in;
        getsockname(listener_, reinterpret_cast<sockaddr*>(&in), &length);
        // Kept in host byte order, which is why Accepted converts it back with htons.
        gNmgr.tcpPort = ntohs(in.sin_port);
    }

    void TearDown() override {
        // These are the descriptors the tests opened or accepted themselves. A descriptor handed
        // to NmgrNewSocket is not in this list.
        for (int fd : fds_)
            close(fd);
        close(listener_);
        Link::TearDown();
    }

    /* A TCP connection as the network manager accepts it: its end, and the test's end. */
    NmgrSocketP Accepted() {
        int client = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in in{};
        in.sin_family = AF_INET;
        in.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        in.sin_port = htons(uint16_t(gNmgr.tcpPort));
        // A blocking connect on the same thread works only because the listener's backlog
        // completes it; accept then finds a connection waiting.
        connect(client, reinterpret_cast<sockaddr*>(&in), sizeof in);
        int server = accept(listener_, nullptr, nullptr);
        fds_.push_back(client);
        return NmgrNewSocket(server);
    }

    /* Machine information of `name` with a stanza and no networks (the contact stays). */
    static NmgrMachineInfoO* Info(const char* name) {
        // The caller holds the new object: OpenAck releases it once the record is built, while
        // Open hangs it on the OPEN object and releases that.
        NmgrMachineInfoO* info = nullptr;
        ObjCreate(&info, NmgrMachineInfoO, NMGR_MACHINE_INFO_MAGIC, NMGR_MACHINE_INFO_FORMAT,
                  MemGetDefaultPoolId());
        StnzCreate(&info->stanza, nullptr, name, 4);
        ListCreateFromPool(&info->networks, NET_ADDRESS_MAGIC, MemGetDefaultPoolId());
        return info;
    }

    /* A record as it arrives from `from`: built, framed under that name and parsed again. */
    static NmgrMessageT Arrived(int32_t type, int32_t instance, void* body, const char* from = "beta") {
        // The instance must be set before FrameFrom runs, because the frame is built from the
        // record as it is then. The body stays the caller's to release.
        NmgrMessageT record;
        NmgrCreateMessage(&record, nullptr, type, 0, body);
        record.instance = instance;
        std::vector<uint8_t> frame = FrameFrom(record, from);
        NmgrMessageT parsed;
        NmgrMessageFromPacket(&parsed, frame.data(), int32_t(frame.size()), 1);
        return parsed;
    }

    // `from` goes into both the frame and the machine information, so the two names agree. The
    // receiver is "alpha", the local machine. The instance given here is the one the tests later
    // expect in peerInstance.
    static NmgrMessageT Open(int32_t instance, const char* from = "beta") {
        NmgrOpenO* open = nullptr;
        ObjCreate(&open, NmgrOpenO, NMGR_OPEN_MAGIC, NMGR_OPEN_FORMAT, MemGetDefaultPoolId());
        open->receiverName = StrDuplicateIntoPool("alpha", MemGetDefaultPoolId());
        open->info = Info(from);
        NmgrMessageT record = Arrived(NMGR_PACKET_OPEN, instance, open, from);
        ObjRelease(&open);
        return record;
    }

    // Without information the packet has a null body, which the handshake must treat as a failure
    // although the packet type is right.
    static NmgrMessageT OpenAck(int32_t instance, bool withInfo = true) {
        NmgrMachineInfoO* info = withInfo ? Info("beta") : nullptr;
        NmgrMessageT record = Arrived(NMGR_PACKET_OPEN_ACK, instance, info);
        ObjRelease(&info);
        return record;
    }

    // The result of sending is ignored; tests look at the machine's output list instead. `total`
    // decides the number of records: 300 gives one, 1401 gives two and 3192 gives three, as pieces
    // of at most 1400 would. The first packet for a disconnected machine also starts a connection.
    static void Queue(int32_t total, int32_t machineId = 2) {
        MsgPacketO* packet = nmgrlink::MakePacket(total, machineId, kType);
        NmgrSendMessage(packet);
        ObjRelease(&packet);
    }

    // Keeps the order of the output list, so one comparison shows wrong numbers, gaps and a wrong
    // order alike.
    static std::vector<int32_t> Sequences(const NmgrMachineT* machine) {
        std::vector<int32_t> out;
        for (const NmgrMessageT& record : machine->output)
            out.push_back(record.sequence);
        return out;
    }

    /* Delivered packets of one message type, rebuilt as messages. */
    static std::vector<MsgMessageO*> DeliveredOfType(int32_t type) {
        // A packet that has the right type but cannot be rebuilt is left out, so the counts in the
        // tests cover readable messages only. The caller passes the result to Release.
        std::vector<MsgMessageO*> out;
        for (MsgPacketO* packet : nmgrlink::Delivered()) {
            MsgMessageO* message = nullptr;
            if (MsgPacketMsgType(packet) == type && MsgMessageFromPacket(&message, packet))
                out.push_back(message);
        }
        return out;
    }

    static void Release(std::vector<MsgMessageO*>& messages) {
        // The loop variable is a reference, so ObjRelease gets the address of the pointer in the
        // vector and not that of a copy.
        for (MsgMessageO*& message : messages)
            ObjRelease(&message);
    }

    int listener_ = -1;
    std::vector<int> fds_;
};

TEST_F(NmgrConn, StateNamesAreThirteenCharacters) {
    // Room for the thirteen characters and the terminating zero. Short names are padded, "WAITING
    // ACK" with two spaces; PINGING is shown as its number, right-aligned in eleven places between
    // angle brackets.
    char buffer[16];
    const std::pair<int32_t, const char*> names[] = {{NMGR_STATE_DISCONNECTED, "DISCONNECTED "},
                                                     {NMGR_STATE_WAITING_ACK, "WAITING ACK  "},
                                                     {NMGR_STATE_DISCONNECTING, "DISCONNECTING"},
                                                     {NMGR_STATE_PINGING, "<          5>"}};
    for (const auto& [state, name] : names)
        EXPECT_STREQ(NmgrStateName(state, buffer), name);
}

TEST_F(NmgrConn, InstancesComeFromTheRandomSourceAndAreNeverZero) {
    std::vector<int32_t> drawn;
    for (int i = 0; i < 1000; ++i)
        drawn.push_back(NmgrNewInstance());
    // Zero has to stay free because it names no connection: a CLOSE with instance 0 ends nothing,
    // as a later test shows.
    EXPECT_EQ(std::count(drawn.begin(), drawn.end(), 0), 0);
    std::sort(drawn.begin(), drawn.end());
    // std::unique removes only neighbouring duplicates, hence the sort. At least 991 of the 1000
    // values must differ, so up to nine repeats pass, while a constant or narrow source fails.
    EXPECT_GT(std::unique(drawn.begin(), drawn.end()) - drawn.begin(), 990);
}

// When both sides open at once, each must pick the same connection without asking the other.
// Comparing the two names does that: "beta" sorts after the local "alpha", so its OPEN replaces
// ours, while "aardvark" sorts before it and our attempt stays.
TEST_F(NmgrConn, CollisionIsWonByTheNameThatSortsLastAndQueuedPacketsKeepTheirNumbers) {
    NmgrMachineT* aardvark = NewMachine("aardvark", 3);
    // Without a contact address no connection could start, and the machine would never reach
    // CONNECTING.
    aardvark->hasContact = true;
    aardvark->contact = peerAddress_;
    const struct {
        const char* what;
        NmgrMachineT* machine;
        bool peerWins;
    } cases[] = {
        {"beta sorts after alpha: its OPEN wins", beta_, true},
        {"aardvark sorts before alpha: its OPEN is ignored", aardvark, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        NmgrMachineT* machine = c.machine;
        // This packet starts the connection and is itself queued as sequence 0. Only the OPEN goes
        // to the socket's output; data waits in the machine's output.
        Queue(300, machine->id);
        ASSERT_EQ(machine->state, NMGR_STATE_CONNECTING);
        ASSERT_NE(machine->connection, nullptr);
        NmgrSocketP own = machine->connection;
        int32_t ownInstance = machine->instance;
        EXPECT_NE(ownInstance, 0);
        ASSERT_EQ(own->output.size(), 1u);
        EXPECT_EQ(own->output.front().packetType, NMGR_PACKET_OPEN);
        Queue(1401, machine->id); /* two fragments */
        // The first packet took number 0, the two fragments of the second take 1 and 2.
        EXPECT_EQ(Sequences(machine), (std::vector<int32_t>{0, 1, 2}));

        NmgrSocketP theirs = Accepted();
        NmgrMessageT open = Open(0x4444, machine->name.c_str());
        NmgrProcessTcpPacket(&open, theirs);
        if (!c.peerWins) {
            EXPECT_EQ(machine->state, NMGR_STATE_CONNECTING);
            // Our attempt is untouched, so the steps below, which follow the peer's connection to
            // its end, do not apply to this case.
            EXPECT_EQ(machine->connection, own);
            EXPECT_TRUE(theirs->output.empty()) << "no answer to an ignored OPEN";
            continue;
        }
        EXPECT_EQ(machine->state, NMGR_STATE_WAITING_ACK);
        EXPECT_EQ(machine->connection, theirs);
        EXPECT_TRUE(own->down) << "the own attempt is dropped";
        EXPECT_EQ(machine->peerInstance, 0x4444);
        EXPECT_NE(machine->instance, 0);
        // The adopted connection gets a new instance, so that packets of the abandoned attempt
        // cannot pass for packets of this one.
        EXPECT_NE(machine->instance, ownInstance);
        ASSERT_EQ(theirs->output.size(), 1u);
        EXPECT_EQ(theirs->output.front().packetType, NMGR_PACKET_OPEN_ACK);
        // Queued while the acknowledgement is still awaited. It must continue with 3, since the
        // change of connection keeps the queue and its numbering.
        Queue(300, machine->id);
        EXPECT_EQ(Sequences(machine), (std::vector<int32_t>{0, 1, 2, 3}));

        NmgrMessageT ack = OpenAck(0x4444);
        NmgrProcessMachinePacket(&ack, machine);
        EXPECT_EQ(machine->state, NMGR_STATE_CONNECTED);
        EXPECT_TRUE(NmgrExpired(machine->retryTimeout)) << "queued packets go at once";
        // Each call sends one waiting record and returns zero when none can be sent, so the loop
        // empties the queue before the peer's socket is read.
        while (NmgrSendNextUnsent(machine)) {
        }
        std::vector<int32_t> sequences;
        for (const NmgrMessageT& frame : ReceiveAll()) {
            sequences.push_back(frame.sequence);
            // Records 0 to 2 were queued while the machine still had its first instance. They must
            // go out under the present one, or the peer would take them for another connection's.
            EXPECT_EQ(frame.instance, machine->instance) << "queued frames carry the winning connection";
        }
        EXPECT_EQ(sequences, (std::vector<int32_t>{0, 1, 2, 3}));
    }
}

// A refusal and a faulty acknowledgement both end in DISCONNECTED, but the status keeps them
// apart: REFUSED for an OPEN NAK, DOWN for an OPEN ACK without information.
TEST_F(NmgrConn, HandshakeAnswersByState) {
    const struct {
        const char* what;
        int32_t type;
        bool withInfo;
        int32_t state;
        int32_t status;
    } cases[] = {
        {"valid OPEN ACK", NMGR_PACKET_OPEN_ACK, true, NMGR_STATE_CONNECTED, NMGR_STATUS_UP},
        {"OPEN ACK without information", NMGR_PACKET_OPEN_ACK, false, NMGR_STATE_DISCONNECTED,
         NMGR_STATUS_DOWN},
        {"OPEN NAK", NMGR_PACKET_OPEN_NAK, false, NMGR_STATE_DISCONNECTED, NMGR_STATUS_REFUSED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case needs a fresh attempt, and the case before may have left the machine
        // connected.
        NmgrDoDisconnect(beta_);
        ASSERT_EQ(NmgrOpenConnection(beta_), 1);
        int accepted = accept(listener_, nullptr, nullptr); /* the connect completes */
        fds_.push_back(accepted);
        // Held here because a failed handshake takes the connection away from the machine, and its
        // flags are checked after that.
        NmgrSocketP connection = beta_->connection;
        NmgrMessageT answer = c.type == NMGR_PACKET_OPEN_ACK ? OpenAck(0x7777, c.withInfo)
                                                             : Arrived(NMGR_PACKET_OPEN_NAK, 0, nullptr);
        NmgrProcessMachinePacket(&answer, beta_);
        EXPECT_EQ(beta_->state, c.state);
        EXPECT_EQ(beta_->status, c.status);
        if (c.state == NMGR_STATE_CONNECTED) {
            EXPECT_EQ(beta_->peerInstance, 0x7777);
            // The first entry is the OPEN that started the attempt, the second our OPEN ACK. The
            // socket then closes once both are sent, because it serves the handshake only and data
            // travels in datagrams.
            ASSERT_EQ(connection->output.size(), 2u);
            EXPECT_EQ(connection->output.back().packetType, NMGR_PACKET_OPEN_ACK) << "OPEN ACK goes back";
            EXPECT_TRUE(connection->closeWhenSent);
            EXPECT_FALSE(connection->inProgress);
            EXPECT_FALSE(NmgrExpired(beta_->keepAliveTimeout));
        } else {
            EXPECT_TRUE(connection->down) << "a failed handshake drops its connection";
            EXPECT_FALSE(connection->inProgress);
        }
    }
}

TEST_F(NmgrConn, HandshakePacketsInDatagramsAreDropped) {
    /* OPEN ACK and OPEN NAK belong to the TCP connection of the handshake: the same packet
     * sent by UDP, even from the machine's own address, changes nothing. */
    for (int32_t type : {NMGR_PACKET_OPEN_ACK, NMGR_PACKET_OPEN_NAK}) {
        SCOPED_TRACE(type);
        NmgrDoDisconnect(beta_);
        ASSERT_EQ(NmgrOpenConnection(beta_), 1);
        fds_.push_back(accept(listener_, nullptr, nullptr));
        NmgrMessageT packet =
            type == NMGR_PACKET_OPEN_ACK ? OpenAck(0x7777, true) : Arrived(NMGR_PACKET_OPEN_NAK, 0, nullptr);
        // True says only that the frame was put through, not that it had an effect; the checks
        // that follow decide that.
        ASSERT_TRUE(Inject(FrameFrom(packet)));
        EXPECT_EQ(beta_->state, NMGR_STATE_CONNECTING);
        EXPECT_NE(beta_->peerInstance, 0x7777);
    }
}

TEST_F(NmgrConn, RestartedPeerIsAcceptedAfterItsOldMessagesGoBack) {
    Connect(0x1111);
    Queue(300);
    Queue(3192); /* three fragments: dropped without notice */
    Queue(400);
    // One record for the first message, three for the fragmented one and one for the last.
    ASSERT_EQ(beta_->output.size(), 5u);
    NmgrSocketP fresh = Accepted();
    NmgrMessageT open = Open(0x2222);
    NmgrProcessTcpPacket(&open, fresh);
    EXPECT_EQ(beta_->state, NMGR_STATE_WAITING_ACK);
    EXPECT_EQ(beta_->peerInstance, 0x2222);
    // Numbering starts again at 0, as the restarted peer knows nothing of the old sequence.
    EXPECT_EQ(beta_->nextSend, 0);
    EXPECT_TRUE(beta_->output.empty());

    std::vector<MsgMessageO*> returned = DeliveredOfType(NMGR_MACHINE_UNREACHABLE_MSG);
    ASSERT_EQ(returned.size(), 2u) << "the two whole messages, not the fragments";
    for (MsgMessageO* message : returned) {
        EXPECT_STREQ(MsgGetMachineName(message->destination), "alpha");
        EXPECT_EQ(MsgGetProcessId(message->destination), 10) << "back to the sender";
        ASSERT_TRUE(
            NmgrIsKind(message->body, NMGR_MACHINE_UNREACHABLE_MAGIC, NMGR_MACHINE_UNREACHABLE_FORMAT));
        auto* notice = static_cast<NmgrMachineUnreachableO*>(message->body);
        EXPECT_STREQ(MsgGetMachineName(notice->destination), "beta");
        EXPECT_EQ(MsgGetProcessId(notice->destination), 20);
        EXPECT_EQ(notice->messageType, kType);
        // The original body is replaced by a string object in the notice; the type and destination
        // still tell the sender which message came back.
        EXPECT_TRUE(NmgrIsKind(notice->body, OBJ_STRING_MAGIC, OBJ_STRING_FORMAT));
    }
    Release(returned);
    std::vector<MsgMessageO*> dropped = DeliveredOfType(NMGR_CONNECTION_DROPPED_MSG);
    ASSERT_EQ(dropped.size(), 1u);
    EXPECT_EQ(MsgGetProcessId(dropped[0]->destination), 2) << "to the communications manager";
    EXPECT_STREQ(static_cast<CmgrMachineNameO*>(dropped[0]->body)->machineName, "beta");
    Release(dropped);

    /* The new connection's DATA is taken while its OPEN ACK is awaited; the old one's is not. */
    for (int32_t instance : {0x1111, 0x2222}) {
        MsgPacketO* carried = nmgrlink::MakePacket(300, 1, kType);
        std::vector<NmgrMessageT> pieces;
        NmgrSplitPacket(&pieces, carried, 1400);
        ObjRelease(&carried);
        // The old connection's instance goes first, then the new one's; apart from that the frames
        // are built alike.
        pieces[0].instance = instance;
        ASSERT_TRUE(Inject(FrameFrom(pieces[0])));
    }
    NmgrCollectUdpMessages();
    size_t data = 0;
    for (MsgPacketO* packet : nmgrlink::Delivered())
        data += MsgPacketMsgType(packet) == kType ? 1 : 0;
    EXPECT_EQ(data, 1u);
    // Together with the single delivery this shows that the stale frame did not use up a sequence
    // number.
    EXPECT_EQ(beta_->nextExpected, 1);
}

TEST_F(NmgrConn, InformationByUdpIsTakenFromAnyoneAndRequestsForItAreAnswered) {
    NmgrMachineInfoO* info = Info("gamma");
    NmgrMessageT announce;
    NmgrCreateMessage(&announce, nullptr, NMGR_PACKET_INFO, 0, info);
    ASSERT_TRUE(Inject(FrameFrom(announce, "gamma")));
    NmgrMachineT* gamma = NmgrFindByName("gamma");
    ASSERT_NE(gamma, nullptr) << "an INFO from a machine not yet known adds it";
    EXPECT_EQ(gamma->status, NMGR_STATUS_UP);

    NmgrMessageT request;
    NmgrCreateMessage(&request, nullptr, NMGR_PACKET_REQUEST_INFO, 0, info);
    // Released only now because the request above carries the same information object as the
    // announcement.
    ObjRelease(&info);
    ASSERT_TRUE(Inject(FrameFrom(request, "gamma")));
    EXPECT_FALSE(Receive(100).has_value()) << "no answer while gamma has no contact address";
    // The INFO made gamma known and UP but gave it no contact, so the test supplies one. The same
    // request is then answered.
    gamma->hasContact = true;
    gamma->contact = peerAddress_;
    ASSERT_TRUE(Inject(FrameFrom(request, "gamma")));
    auto answer = Receive(1000);
    ASSERT_TRUE(answer.has_value());
    NmgrMessageT parsed;
    ASSERT_EQ(NmgrMessageFromPacket(&parsed, answer->data(), int32_t(answer->size()), 1), 1);
    EXPECT_EQ(parsed.packetType, NMGR_PACKET_INFO);
    void* body = NmgrMessageBody(&parsed);
    ASSERT_TRUE(NmgrIsKind(body, NMGR_MACHINE_INFO_MAGIC, NMGR_MACHINE_INFO_FORMAT));
    EXPECT_STREQ(static_cast<NmgrMachineInfoO*>(body)->stanza->title, "alpha");
    ObjRelease(&body);
}

TEST_F(NmgrConn, CloseEndsOnlyTheConnectionItNamesFromTheMachinesAddress) {
    NetAddressT strangerAddress{};
    int stranger = nmgrlink::BindLoopback(&strangerAddress, 2);
    ASSERT_GE(stranger, 0);
    fds_.push_back(stranger);
    // CLOSE has to match name, address and instance. CLOSED carries instance 0, so only the name
    // and the address can vouch for it. Each case that must not end the connection breaks at least
    // one of these conditions.
    const struct {
        const char* what;
        int32_t type;
        int32_t instance;
        const char* name;
        bool fromStranger;
        bool ends;
    } cases[] = {
        {"CLOSE with the recorded instance", NMGR_PACKET_CLOSE, 0x1234, "beta", false, true},
        {"CLOSE with instance 0", NMGR_PACKET_CLOSE, 0, "beta", false, false},
        {"CLOSE with another instance", NMGR_PACKET_CLOSE, 0x4321, "beta", false, false},
        {"CLOSE with the instance, from another address", NMGR_PACKET_CLOSE, 0x1234, "beta", true, false},
        {"CLOSED", NMGR_PACKET_CLOSED, 0, "beta", false, true},
        {"CLOSED from another address", NMGR_PACKET_CLOSED, 0, "beta", true, false},
        {"CLOSE naming the local machine", NMGR_PACKET_CLOSE, 0x1234, "alpha", false, false},
        {"CLOSED naming the local machine", NMGR_PACKET_CLOSED, 0, "alpha", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Connects anew for each case, since the one before may have ended the connection.
        Connect(0x1234);
        ASSERT_TRUE(Inject(FrameFrom(Control(c.type, c.instance), c.name), c.fromStranger ? stranger : -1));
        EXPECT_EQ(beta_->state, c.ends ? NMGR_STATE_DISCONNECTED : NMGR_STATE_CONNECTED);
        EXPECT_FALSE(gNmgr.exitFlag) << "nobody else can make this network manager stop";
    }
    /* SECURITY is taken from the machine's address only. */
    NmgrSecurityO* cookie = nullptr;
    ObjCreate(&cookie, NmgrSecurityO, NMGR_SECURITY_MAGIC, NMGR_SECURITY_FORMAT, MemGetDefaultPoolId());
    cookie->cookie = 0; /* security switched off at the sender: access */
    NmgrMessageT security;
    NmgrCreateMessage(&security, nullptr, NMGR_PACKET_SECURITY, 0, cookie);
    ObjRelease(&cookie);
    beta_->securityAccess = false;
    // The stranger's frame must come first: once the genuine one has set the flag, a wrongly
    // accepted frame would no longer show.
    ASSERT_TRUE(Inject(FrameFrom(security), stranger));
    EXPECT_FALSE(beta_->securityAccess);
    ASSERT_TRUE(Inject(FrameFrom(security)));
    EXPECT_TRUE(beta_->securityAccess);
}

TEST_F(NmgrConn, TheProcessesHearOfALostConnectionOnce) {
    /* The peer answers CLOSED to each stale packet: the first ends the connection, the
     * next finds nothing left to end. */
    Connect(0x1234);
    ASSERT_TRUE(Inject(FrameFrom(Control(NMGR_PACKET_CLOSED, 0))));
    ASSERT_EQ(beta_->state, NMGR_STATE_DISCONNECTED);
    ASSERT_TRUE(Inject(FrameFrom(Control(NMGR_PACKET_CLOSED, 0))));
    // Counted after both frames, so a second notice for the same loss would make it two.
    std::vector<MsgMessageO*> dropped = DeliveredOfType(NMGR_CONNECTION_DROPPED_MSG);
    EXPECT_EQ(dropped.size(), 1u);
    Release(dropped);
}

TEST_F(NmgrConn, DataInDisconnectedIsAnsweredWithClosedOnlyAtTheKnownAddress) {
    NetAddressT strangerAddress{};
    int stranger = nmgrlink::BindLoopback(&strangerAddress, 2);
    ASSERT_GE(stranger, 0);
    fds_.push_back(stranger);
    NmgrMessageT data = Control(NMGR_PACKET_DATA, 0x1234, 0);
    // Again the stranger goes first, while the status is still UNKNOWN and any effect of its frame
    // would be visible.
    ASSERT_TRUE(Inject(FrameFrom(data), stranger));
    EXPECT_EQ(beta_->status, NMGR_STATUS_UNKNOWN) << "a frame from elsewhere is no sign of life";
    EXPECT_FALSE(Receive(100).has_value());
    ASSERT_TRUE(Inject(FrameFrom(data)));
    EXPECT_EQ(beta_->status, NMGR_STATUS_UP);
    // Status and state are separate: the frame proves that the peer is alive, but does not bring
    // back a connection.
    EXPECT_EQ(beta_->state, NMGR_STATE_DISCONNECTED);
    auto closed = Receive(1000);
    ASSERT_TRUE(closed.has_value());
    EXPECT_EQ(closed->size(), 201u);
    NmgrMessageT parsed;
    ASSERT_EQ(NmgrMessageFromPacket(&parsed, closed->data(), int32_t(closed->size()), 0), 1);
    EXPECT_EQ(parsed.packetType, NMGR_PACKET_CLOSED);
    // CLOSED names no connection, so instance, sequence and acknowledgement are all zero.
    EXPECT_EQ(parsed.instance, 0);
    EXPECT_EQ(parsed.sequence, 0);
    EXPECT_EQ(parsed.acknowledgement, 0);
}

TEST_F(NmgrConn, ConnectionTimeoutDisconnectsUnlessThereWasActivity) {
    const struct {
        const char* what;
        bool activity;
        int32_t state;
    } cases[] = {
        {"silent peer", false, NMGR_STATE_DISCONNECTED},
        {"peer heard from since the last check", true, NMGR_STATE_CONNECTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Connect();
        // A connection object without a real descriptor is enough here; the test only checks
        // whether the time-out takes it away.
        beta_->connection = NmgrNewSocket(-1);
        beta_->activity = c.activity;
        TimeSetTimeoutImmediate(beta_->connectionTimeout);
        NmgrCheckTimeouts();
        EXPECT_EQ(beta_->state, c.state);
        EXPECT_EQ(beta_->connection == nullptr, c.state == NMGR_STATE_DISCONNECTED);
        // The check clears the flag even when the connection survives, so activity counts for one
        // period and the peer must be heard again in the next.
        EXPECT_FALSE(beta_->activity);
        beta_->connection.reset();
    }
}

TEST_F(NmgrConn, ConnectingTimeoutTriesTheNextAddressThenGivesUp) {
    ASSERT_EQ(NmgrOpenConnection(beta_), 1);
    NmgrSocketP connection = beta_->connection;
    NetAddressT again = peerAddress_;
    connection->addresses.push_back(again); /* one more address to try */
    // Each pass forces one expiry. The first uses up the address added above and stays in
    // CONNECTING; the second finds none left and disconnects.
    for (int32_t state : {NMGR_STATE_CONNECTING, NMGR_STATE_DISCONNECTED}) {
        SCOPED_TRACE(state == NMGR_STATE_CONNECTING ? "an address is left" : "no address is left");
        TimeSetTimeoutImmediate(beta_->connectionTimeout);
        NmgrCheckTimeouts();
        EXPECT_EQ(beta_->state, state);
        EXPECT_EQ(beta_->connection != nullptr, state == NMGR_STATE_CONNECTING);
    }
    EXPECT_TRUE(hvtest::TracedContaining("Connection has timed out"));
}

TEST_F(NmgrConn, MessageForAnUnreachableMachineGoesBackToItsSender) {
    beta_->hasContact = false; /* no address at all: no connection can start */
    MsgPacketO* packet = nmgrlink::MakePacket(300, 2, kType);
    // The result 0 reports the failure to the caller, and the sending process learns of it
    // separately through the notice checked below.
    EXPECT_EQ(NmgrSendMessage(packet), 0);
    ObjRelease(&packet);
    EXPECT_EQ(beta_->state, NMGR_STATE_DISCONNECTED);
    std::vector<MsgMessageO*> returned = DeliveredOfType(NMGR_MACHINE_UNREACHABLE_MSG);
    ASSERT_EQ(returned.size(), 1u);
    auto* notice = static_cast<NmgrMachineUnreachableO*>(returned[0]->body);
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->reserved, 0);
    EXPECT_STREQ(MsgGetMachineName(notice->destination), "beta");
    EXPECT_EQ(notice->messageType, kType);
    Release(returned);
}

} // namespace
