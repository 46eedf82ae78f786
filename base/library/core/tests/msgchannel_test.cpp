// Channels: the direct framing (a null body is 9 bytes on the wire, rebuilt as 201 bytes
// addressed to the local channel end), the IPC framing and its length checks, held output
// and FLUSH, closing with linger and the late message, the release with and without quick
// exit, channel ids, authorisation, proxy peers, process-context requests and the
// new-style task conversion. Each channel runs over a real loopback TCP connection whose
// far end is either another channel of this process or a raw socket of the test.
#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/net.h"
#include "core/sys.h"
#include "core/objkinds.h"
#include "core/objmap.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

namespace {

using hvtest::Traced;

/* A connected pair of loopback TCP sockets. */
struct TcpPair {
    int a = -1;
    int b = -1;
    TcpPair() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
            close(listener);
            return;
        }
        a = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(a, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            close(a);
            a = -1;
        } else {
            b = accept(listener, nullptr, nullptr);
        }
        close(listener);
    }
    ~TcpPair() {
        // Sockets handed to a channel belong to it; the test closes only those it kept.
        if (keepA && a >= 0)
            close(a);
        if (keepB && b >= 0)
            close(b);
    }
    bool keepA = true;
    bool keepB = true;
};

void putLe(std::string& out, uint32_t value) {
    for (int i = 0; i < 4; i++)
        out.push_back(char((value >> (8 * i)) & 0xff));
}

uint32_t getLe(const unsigned char* at) {
    return uint32_t(at[0]) | uint32_t(at[1]) << 8 | uint32_t(at[2]) << 16 | uint32_t(at[3]) << 24;
}

void writeAll(int fd, const std::string& bytes) {
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
}

/* Reads what arrives within a short while (until the peer pauses or closes). */
std::string readAvailable(int fd, int waitMs = 500) {
    std::string got;
    pollfd p{fd, POLLIN, 0};
    while (poll(&p, 1, waitMs) == 1) {
        char buffer[4096];
        ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        got.append(buffer, size_t(n));
        waitMs = 100;
    }
    return got;
}

bool pollReadable(int fd, int ms) {
    pollfd p{fd, POLLIN, 0};
    return poll(&p, 1, ms) == 1;
}

bool waitReadable(int fd) {
    return pollReadable(fd, 2000);
}

/* Releases and restarts the message layer, as at process end and start. */
void restartMessageLayer() {
    MsgReleaseThread(ContextGet());
    MsgInitializeThread(ContextGet());
}

class Channel : public hvtest::CoreTest {
protected:
    Channel() { traceLevel_ = TRACE_LIBVERBOSE; }

    void SetUp() override {
        hvtest::CoreTest::SetUp();
        hadContextObjects_ = ContextGet()->process.contextObjects != nullptr;
    }

    /* Ends the way a process ends: the message layer is released (which also forgets the
     * task giver) and started again, so the fixture's counts compare like with like. */
    void TearDown() override {
        ContextGet()->process.proxy = 0;
        ContextGet()->process.newStyleTasks = 0;
        for (MsgChannelO*& channel : channels_) {
            MsgChannelDown(channel);
            ObjRelease(&channel);
        }
        MsgQuickExit(1);
        restartMessageLayer();
        MsgQuickExit(0);
        if (!hadContextObjects_)
            ObjRelease(&ContextGet()->process.contextObjects);
        hvtest::CoreTest::TearDown();
    }

    /* A channel over one end of a pair; the test keeps the record until TearDown. */
    MsgChannelO* open(int socket, MsgAddressO* peer = nullptr, int32_t ipc = 0, int32_t held = 0) {
        MsgChannelO* channel = nullptr;
        EXPECT_EQ(MsgChannelCreateInternal(&channel, socket, peer, ipc, 0, 1, held, 0), 1);
        channels_.push_back(channel);
        return channel;
    }

    /* Reads from a channel until a packet is handed out or nothing more comes. */
    MsgPacketO* receive(MsgChannelO* channel) {
        MsgPacketO* packet = nullptr;
        if (channel->down || !waitReadable(channel->socket))
            return nullptr;
        do
            MsgChannelReceiveData(&packet, channel);
        while (packet == nullptr && !channel->down && pollReadable(channel->socket, 50));
        return packet;
    }

    /* Sends a message without body from this process over a channel. */
    int32_t send(MsgChannelO* channel, int32_t type, void* body = nullptr) {
        MsgPacketO* packet = nullptr;
        EXPECT_EQ(MsgCreatePacket(&packet, channel->channelAddress, MsgLocalAddress(), type, body), 1);
        return MsgChannelDispatch(channel, &packet);
    }

    std::vector<int32_t> queuedTypes() {
        std::vector<int32_t> types;
        auto* queue = static_cast<ListO*>(ContextGet()->messages.receiveList);
        for (ListNodeO* node = queue != nullptr ? queue->first : nullptr; node != nullptr; node = node->next)
            types.push_back(MsgPacketMsgType(static_cast<MsgPacketO*>(node->item)));
        return types;
    }

    void drainQueue() {
        auto* queue = static_cast<ListO*>(ContextGet()->messages.receiveList);
        while (queue != nullptr && queue->count > 0)
            ListRemoveFirstItem(queue);
    }

    std::vector<MsgChannelO*> channels_;
    bool hadContextObjects_ = false;
};

TEST_F(Channel, NullBodyIsNineBytesAndComesBackAsLocalChannelPacket) {
    TcpPair wire;
    wire.keepA = false;
    MsgChannelO* sender = open(wire.a);
    ASSERT_EQ(send(sender, MSG_PING_MSG), 1);
    std::string bytes = readAvailable(wire.b);
    EXPECT_EQ(bytes, hvtest::NullBodyFrame(MSG_PING_MSG));

    // The same 9 bytes read by a channel whose peer is known: the rebuilt packet names the
    // receiving end on both sides, and the sender is found through the channel.
    TcpPair other;
    other.keepA = false;
    MsgAddressO* peer = nullptr;
    ASSERT_EQ(MsgCreateAddress(&peer, "hostP", 4242), 1);
    MsgChannelO* receiver = open(other.a, peer);
    writeAll(other.b, bytes);
    MsgPacketO* packet = receive(receiver);
    ASSERT_NE(packet, nullptr);
    ASSERT_EQ(packet->data.size, 201);
    const auto* head = static_cast<const unsigned char*>(packet->data.data);
    const uint32_t expected[] = {0,
                                 201,
                                 uint32_t(-1),
                                 uint32_t(receiver->channelId),
                                 uint32_t(-1),
                                 uint32_t(receiver->channelId),
                                 MSG_PING_MSG,
                                 0};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(getLe(head + 4 * i), expected[i]) << "head word " << i;
    EXPECT_EQ(getLe(head + 192), 9u);
    MsgMessageO* message = nullptr;
    ASSERT_EQ(MsgMessageFromPacket(&message, packet), 1);
    MsgAddressO* sender2 = nullptr;
    ASSERT_EQ(MsgGetSender(&sender2, message), 1);
    EXPECT_EQ(MsgAddressEqual(sender2, peer), 1);
    ObjRelease(&sender2);
    ObjRelease(&message);
    ObjRelease(&packet);
    ObjRelease(&peer);
}

TEST_F(Channel, BadLengthsBringTheChannelDown) {
    struct Case {
        int32_t ipc;
        int32_t length; /* IPC: head length word; other: serialised length word */
        const char* trace;
    } cases[] = {
        {1, 100, "Invalid packet size 100"},
        {1, 0x7fffffff, "Packet size 2147483647 beyond the maximum of 268435456"},
        {0, 7, "Invalid message channel object size -1"},
        {0, 0x7ffffff0, "Message channel object size 2147483624 beyond the maximum of 268435256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trace);
        TcpPair wire;
        wire.keepA = false;
        MsgChannelO* channel = open(wire.a, nullptr, c.ipc);
        std::string head;
        if (c.ipc) {
            head.assign(192, '\0');
            std::string word;
            putLe(word, uint32_t(c.length));
            head.replace(4, 4, word);
        } else {
            putLe(head, uint32_t(c.length));
            putLe(head, MSG_PING_MSG);
        }
        writeAll(wire.b, head);
        EXPECT_EQ(receive(channel), nullptr);
        EXPECT_EQ(MsgChannelIsDown(channel), 1);
        EXPECT_TRUE(Traced(c.trace));
        EXPECT_EQ(channel->receiveBuffer.data, nullptr);
    }
}

/* A head may announce up to the maximum packet; memory follows the bytes that come, not the
 * announcement, and the channel stays up waiting for the rest. */
TEST_F(Channel, AnnouncedLengthCommitsOnlyWhatArrives) {
    struct Case {
        int32_t ipc;
        uint32_t length; /* IPC: head length word; other: serialised length word */
    } cases[] = {
        {1, 256u * 1024 * 1024},
        {0, 256u * 1024 * 1024 - 200 + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ipc ? "IPC framing" : "direct framing");
        TcpPair wire;
        wire.keepA = false;
        MsgChannelO* channel = open(wire.a, nullptr, c.ipc);
        std::string bytes;
        if (c.ipc) {
            bytes.assign(192, '\0');
            std::string word;
            putLe(word, c.length);
            bytes.replace(4, 4, word);
        } else {
            putLe(bytes, c.length);
            putLe(bytes, MSG_PING_MSG);
        }
        bytes.append(1024, 'q');
        writeAll(wire.b, bytes);
        EXPECT_EQ(receive(channel), nullptr);
        EXPECT_EQ(MsgChannelIsDown(channel), 0);
        EXPECT_NE(channel->receiveBuffer.data, nullptr);
        EXPECT_LE(channel->receiveBuffer.size, 64 * 1024);
        EXPECT_EQ(channel->received, int32_t(bytes.size()) + (c.ipc ? 0 : 192));
    }
}

TEST_F(Channel, IpcFramingCarriesTheWholePacket) {
    TcpPair wire;
    wire.keepA = false;
    MsgChannelO* channel = open(wire.a, nullptr, 1);
    MsgAddressO* to = nullptr;
    ASSERT_EQ(MsgChannelCreateAddress(&to, channel), 1);
    MsgPacketO* packet = nullptr;
    ASSERT_EQ(MsgCreatePacket(&packet, to, MsgLocalAddress(), MSG_PONG_MSG, nullptr), 1);
    std::string whole(static_cast<const char*>(packet->data.data), size_t(packet->data.size));
    ASSERT_EQ(MsgChannelDispatch(channel, &packet), 1);
    EXPECT_EQ(packet, nullptr);
    std::string bytes = readAvailable(wire.b);
    EXPECT_EQ(bytes, whole);
    // Sent back in two pieces, the packet is assembled across calls.
    writeAll(wire.b, bytes.substr(0, 100));
    MsgPacketO* got = nullptr;
    ASSERT_TRUE(waitReadable(channel->socket));
    EXPECT_EQ(MsgChannelReceiveData(&got, channel), 0);
    EXPECT_EQ(channel->received, 100);
    writeAll(wire.b, bytes.substr(100));
    got = receive(channel);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(std::string(static_cast<const char*>(got->data.data), size_t(got->data.size)), whole);
    ObjRelease(&got);
    ObjRelease(&to);
}

// Several packets in one write are read ahead into the channel: the wait loop must hand
// out each of them, byte for byte, though the socket no longer reports them, and a packet
// cut in two waits for its rest. A large packet first makes the reader cross from the
// read-ahead into a packet's own buffer and back.
TEST_F(Channel, PacketsReadAheadStillReachTheWaitLoopWhole) {
    if (!MsgIsIpcConnected())
        ContextGet()->messages.ipcConnected = 1; /* queue what the channels read */
    struct Case {
        const char* what;
        int32_t ipc;
    } cases[] = {{"IPC framing", 1}, {"direct channel framing", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TcpPair wire;
        wire.keepA = false;
        MsgChannelO* channel = open(wire.a, nullptr, c.ipc);
        MsgAddressO* to = nullptr;
        ASSERT_EQ(MsgChannelCreateAddress(&to, channel), 1);
        /* What the reader must hand out, and what goes on the wire for it. */
        std::vector<std::string> packets;
        std::string stream;
        const std::string big(1200, 'x');
        for (int i = 0; i < 3; i++) {
            ObjStringO* body = i == 0 ? ObjStringNew(big.c_str()) : nullptr;
            MsgPacketO* packet = nullptr;
            ASSERT_EQ(MsgCreatePacket(&packet, to, to, i == 1 ? MSG_PING_MSG : MSG_PONG_MSG, body), 1);
            ObjRelease(&body);
            std::string whole(static_cast<const char*>(packet->data.data), size_t(packet->data.size));
            ObjRelease(&packet);
            packets.push_back(whole);
            stream += c.ipc ? whole : whole.substr(MSG_PACKET_HEAD_SIZE);
        }
        size_t cut = stream.size() - 5;
        writeAll(wire.b, stream.substr(0, cut));
        auto next = [&](TimeTimeoutO* timeout) -> std::string {
            MsgPacketO* got = nullptr;
            if (!MsgReceivePacket(&got, timeout) || got == nullptr)
                return "(none)";
            std::string bytes(static_cast<const char*>(got->data.data), size_t(got->data.size));
            ObjRelease(&got);
            return bytes;
        };
        TimeTimeoutO* wait = nullptr;
        ASSERT_EQ(TimeCreateAndSetTimeout(&wait, 5, 0), 1);
        /* A direct channel rebuilds the head with its own address: compare from offset 192. */
        auto body = [&](const std::string& bytes) {
            return c.ipc ? bytes : bytes.substr(MSG_PACKET_HEAD_SIZE);
        };
        EXPECT_EQ(body(next(wait)), body(packets[0]));
        EXPECT_EQ(body(next(gtMsgImmediateTimeout)), body(packets[1]));
        EXPECT_EQ(next(gtMsgImmediateTimeout), "(none)");
        EXPECT_EQ(MsgChannelReadAhead(), 0);
        writeAll(wire.b, stream.substr(cut));
        EXPECT_EQ(body(next(wait)), body(packets[2]));
        EXPECT_EQ(MsgChannelIsDown(channel), 0);
        MsgChannelDown(channel); /* its notice must not reach the next case */
        drainQueue();
        ObjRelease(&wait);
        ObjRelease(&to);
    }
}

TEST_F(Channel, FlushReleasesHeldOutputAndAnswersBehindIt) {
    TcpPair wire;
    wire.keepA = false;
    MsgChannelO* channel = open(wire.a, nullptr, 0, 1);
    ASSERT_EQ(send(channel, MSG_PING_MSG), 1);
    EXPECT_EQ(MsgChannelOutputCount(channel), 1);
    EXPECT_EQ(readAvailable(wire.b, 200), "");
    writeAll(wire.b, hvtest::NullBodyFrame(MSG_FLUSH_CHANNEL_MSG));
    EXPECT_EQ(receive(channel), nullptr);
    EXPECT_TRUE(hvtest::TracedStartingWith("Received FLUSH request on channel"));
    EXPECT_EQ(channel->held, 0);
    EXPECT_EQ(MsgChannelOutputCount(channel), 2);
    auto* mask = static_cast<NetSelectMask*>(ContextGet()->messages.masterMask);
    ASSERT_NE(mask, nullptr);
    EXPECT_EQ(NetIsWriteSelectSet(mask, channel->socket), 1); // the held output gets written
    EXPECT_EQ(MsgChannelOutputData(channel), 1);
    EXPECT_EQ(NetIsWriteSelectSet(mask, channel->socket), 0);
    EXPECT_EQ(readAvailable(wire.b),
              hvtest::NullBodyFrame(MSG_PING_MSG) + hvtest::NullBodyFrame(MSG_CHANNEL_FLUSHED_MSG));
}

TEST_F(Channel, CloseLingersDiscardsLateMessageAndEndsWhenPeerCloses) {
    TcpPair wire;
    wire.keepA = false;
    wire.keepB = false;
    MsgChannelO* closing = open(wire.a);
    MsgChannelO* peer = open(wire.b);
    ASSERT_EQ(send(peer, MSG_PING_MSG), 1); // in flight when this end closes

    MsgAddressO* address = nullptr;
    ASSERT_EQ(MsgChannelAddress(&address, closing), 1);
    ASSERT_EQ(MsgChannelClose(&address), 1);
    EXPECT_EQ(address, nullptr);
    EXPECT_TRUE(Traced("Linger channel " + std::to_string(closing->channelId)));
    EXPECT_EQ(MsgChannelLingerList()->count, 1);
    MsgAddressO* again = nullptr;
    ASSERT_EQ(MsgChannelCreateAddress(&again, closing), 1);
    MsgChannelO* found = nullptr;
    EXPECT_EQ(MsgGetChannel(&found, again), 0); // out of the map
    EXPECT_TRUE(Traced("Could not find channel"));

    EXPECT_EQ(receive(closing), nullptr);
    EXPECT_TRUE(Traced("Closing, discard message"));
    EXPECT_EQ(receive(peer), nullptr); // the DISCONNECT
    EXPECT_TRUE(hvtest::TracedStartingWith("Received Disconnect request on channel"));
    EXPECT_EQ(MsgChannelIsDown(peer), 1);
    EXPECT_EQ(queuedTypes(), std::vector<int32_t>{MSG_CHANNEL_DOWN_MSG});

    NetSelectMask* ready = nullptr;
    ASSERT_EQ(NetInitializeSelectMask(&ready), 1);
    ASSERT_TRUE(waitReadable(closing->socket));
    NetAddReadSelect(ready, closing->socket);
    MsgChannelService(ready, 1);
    NetReleaseSelectMask(&ready);
    EXPECT_EQ(MsgChannelIsDown(closing), 1);
    EXPECT_EQ(MsgChannelLingerList()->count, 0);
    EXPECT_EQ(queuedTypes(), std::vector<int32_t>{MSG_CHANNEL_DOWN_MSG}); // a lingering end reports nothing
    EXPECT_EQ(MsgChannelClose(&again), 0);                                // gone
}

TEST_F(Channel, ReleaseLingersUnlessQuickExit) {
    for (int32_t quick : {0, 1}) {
        SCOPED_TRACE(quick);
        TcpPair wire;
        wire.keepA = false;
        MsgChannelO* channel = nullptr;
        ASSERT_EQ(MsgChannelCreate(&channel, wire.a), 1);
        ObjRelease(&channel);
        std::string seen;
        std::thread farEnd([&] {
            seen = readAvailable(wire.b, 2000);
            close(wire.b);
        });
        wire.keepB = false;
        MsgQuickExit(quick);
        MsgReleaseThread(ContextGet());
        farEnd.join();
        EXPECT_EQ(seen, quick ? "" : hvtest::NullBodyFrame(MSG_DISCONNECT_MSG));
        EXPECT_EQ(ContextGet()->messages.channels, nullptr);
        EXPECT_TRUE(Traced("Release oChannels"));
        EXPECT_TRUE(Traced("Finished MsgReleaseThread"));
        MsgQuickExit(0);
        MsgInitializeThread(ContextGet());
    }
}

// Two processes that end together linger for each other: each has sent its DISCONNECT and
// waits for the other to close. When the peer's DISCONNECT came in one read with the packet
// before it, it sits in the read-ahead and the socket never reports it again; the release
// must act on it at once rather than sleep out the linger time-out (the far end gives up
// and closes after 20 s, which also ends a release that failed to).
TEST_F(Channel, ReleaseActsOnADisconnectAlreadyReadAhead) {
    if (!MsgIsIpcConnected())
        ContextGet()->messages.ipcConnected = 1; /* queue what the channels read */
    TcpPair wire;
    wire.keepA = false;
    wire.keepB = false;
    MsgChannelO* channel = nullptr;
    ASSERT_EQ(MsgChannelCreate(&channel, wire.a), 1);
    writeAll(wire.b, hvtest::NullBodyFrame(MSG_PING_MSG) + hvtest::NullBodyFrame(MSG_DISCONNECT_MSG));
    TimeTimeoutO* wait = nullptr;
    ASSERT_EQ(TimeCreateAndSetTimeout(&wait, 5, 0), 1);
    MsgPacketO* got = nullptr;
    ASSERT_EQ(MsgReceivePacket(&got, wait), 1);
    ObjRelease(&wait);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(MsgPacketMsgType(got), MSG_PING_MSG);
    ObjRelease(&got);
    ASSERT_EQ(MsgChannelIsDown(channel), 0);
    ASSERT_EQ(MsgChannelReadAhead(), 1); /* the DISCONNECT waits in the read-ahead */
    ObjRelease(&channel);

    std::string seen;
    bool closedByRelease = false;
    std::thread farEnd([&] {
        auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (std::chrono::steady_clock::now() < giveUp) {
            if (!pollReadable(wire.b, 100))
                continue;
            char buffer[512];
            ssize_t n = read(wire.b, buffer, sizeof buffer);
            if (n <= 0) {
                closedByRelease = n == 0;
                break;
            }
            seen.append(buffer, size_t(n));
        }
        close(wire.b);
    });
    MsgReleaseThread(ContextGet());
    farEnd.join();
    EXPECT_TRUE(closedByRelease);
    EXPECT_EQ(seen, hvtest::NullBodyFrame(MSG_DISCONNECT_MSG));
    EXPECT_TRUE(hvtest::TracedStartingWith("Received Disconnect request on channel"));
    EXPECT_TRUE(Traced("Finished MsgReleaseThread"));
    MsgInitializeThread(ContextGet());
}

// A peer that writes its last message and exits at once: the connection ends in order
// behind the message. The message is larger than the receiver's window and the receiver
// reads only after the exit, so most of it is still queued in the dead peer's kernel; a
// reset on close would throw that away.
TEST_F(Channel, LastMessageOfAPeerThatExitsAtOnceArrivesWhole) {
    const std::string text(256 * 1024, 'm');
    ObjStringO* body = ObjStringNew(text.c_str());
    MsgPacketO* expected = nullptr;
    ASSERT_EQ(MsgCreatePacket(&expected, MsgLocalAddress(), MsgLocalAddress(), MSG_PONG_MSG, body), 1);
    const std::string sent =
        std::string(static_cast<const char*>(expected->data.data), size_t(expected->data.size))
            .substr(MSG_PACKET_HEAD_SIZE);
    ObjRelease(&expected);
    for (int round = 0; round < 200; round++) {
        SCOPED_TRACE(round);
        TcpPair wire;
        wire.keepA = false;
        wire.keepB = false;
        int child = hvtest::StartChild([&] {
            close(wire.b);
            int room = 1 << 20; /* the whole message fits: the blocking send returns at once */
            setsockopt(wire.a, SOL_SOCKET, SO_SNDBUF, &room, sizeof room);
            MsgChannelO* channel = nullptr;
            MsgPacketO* packet = nullptr;
            if (MsgChannelCreateInternal(&channel, wire.a, nullptr, 0, 1, 0, 0, 0) != 1 ||
                MsgCreatePacket(&packet, channel->channelAddress, MsgLocalAddress(), MSG_PONG_MSG, body) != 1)
                return 1;
            return MsgChannelDispatch(channel, &packet) == 1 ? 0 : 2;
        });
        close(wire.a);
        ASSERT_EQ(hvtest::WaitExit(child, std::chrono::seconds(20)), 0);
        MsgChannelO* channel = open(wire.b);
        MsgPacketO* got = receive(channel);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(MsgPacketMsgType(got), MSG_PONG_MSG);
        EXPECT_TRUE(std::string(static_cast<const char*>(got->data.data), size_t(got->data.size))
                        .substr(MSG_PACKET_HEAD_SIZE) == sent);
        ObjRelease(&got);
        EXPECT_EQ(receive(channel), nullptr);
        EXPECT_TRUE(Traced("NetTcpReceive returned NET_ERROR_CLOSED")) << "not an orderly end";
        EXPECT_EQ(MsgChannelIsDown(channel), 1);
        drainQueue();
        hvtest::TracedLines().clear();
    }
    ObjRelease(&body);
}

// A peer that exits with input of its own unread resets the connection. What it sent
// before is still read, though a write to it fails first: the output is dropped, the
// message is handed out, and the channel goes down at the end of the connection.
TEST_F(Channel, AWriteToAPeerThatResetFirstStillLetsItsLastMessageBeRead) {
    TcpPair wire;
    wire.keepA = false;
    wire.keepB = false;
    MsgChannelO* channel = open(wire.b);
    ASSERT_EQ(send(channel, MSG_PING_MSG), 1); /* never read by the peer */
    int child = hvtest::StartChild([&] {
        close(wire.b);
        std::string frame = hvtest::NullBodyFrame(MSG_PONG_MSG);
        return write(wire.a, frame.data(), frame.size()) == ssize_t(frame.size()) ? 0 : 1;
    });
    close(wire.a);
    ASSERT_EQ(hvtest::WaitExit(child, std::chrono::seconds(20)), 0);
    ASSERT_TRUE(waitReadable(channel->socket));
    EXPECT_EQ(send(channel, MSG_PING_MSG), 0);
    EXPECT_TRUE(Traced("Failed to send data"));
    EXPECT_EQ(MsgChannelIsDown(channel), 0);
    EXPECT_EQ(MsgChannelOutputCount(channel), 0);
    MsgPacketO* got = receive(channel);
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(MsgPacketMsgType(got), MSG_PONG_MSG);
    ObjRelease(&got);
    EXPECT_EQ(receive(channel), nullptr);
    EXPECT_EQ(MsgChannelIsDown(channel), 1);
    EXPECT_EQ(queuedTypes(), std::vector<int32_t>{MSG_CHANNEL_DOWN_MSG});
}

TEST_F(Channel, IdsSkipThoseInUseAndWrapToOne) {
    std::vector<TcpPair> wires(4);
    for (TcpPair& w : wires)
        w.keepA = false;
    ContextGet()->messages.channelCounter = 0;
    MsgChannelO* first = open(wires[0].a);
    MsgChannelO* second = open(wires[1].a);
    EXPECT_EQ(first->channelId, 1);
    EXPECT_EQ(second->channelId, 2);
    MsgAddressO* address = nullptr;
    ASSERT_EQ(MsgChannelAddress(&address, first), 1);
    ASSERT_EQ(MsgChannelClose(&address), 1);
    EXPECT_EQ(open(wires[2].a)->channelId, 3);
    ContextGet()->messages.channelCounter = INT_MAX;
    EXPECT_EQ(open(wires[3].a)->channelId, 1); // 2 and 3 are in use, 1 is free again
    EXPECT_EQ(ContextGet()->messages.channelCounter, 1);
}

TEST_F(Channel, AuthorisationOnlyFromTheAuditorOrAProcessOfThisMachine) {
    /* the auditor, a proxy of this machine, another machine's process, and this machine's
     * process once it has said it stands in for someone else */
    TcpPair fromAuditor, fromLocal, fromOther, fromProxied;
    for (TcpPair* w : {&fromAuditor, &fromLocal, &fromOther, &fromProxied})
        w->keepA = false;
    MsgAddressO* other = nullptr;
    MsgAddressO* local = nullptr;
    MsgAddressO* localToo = nullptr;
    ASSERT_EQ(MsgCreateAddress(&other, "hostP", 77), 1);
    ASSERT_NE(SysLocalMachineName(), nullptr);
    ASSERT_EQ(MsgCreateAddress(&local, SysLocalMachineName(), 78), 1);
    ASSERT_EQ(MsgCreateAddress(&localToo, SysLocalMachineName(), 79), 1);
    MsgChannelO* trusted = open(fromAuditor.a, MsgAuditorAddress());
    MsgChannelO* proxy = open(fromLocal.a, local);
    MsgChannelO* stranger = open(fromOther.a, other);
    MsgChannelO* proxied = open(fromProxied.a, localToo);
    ObjRelease(&other);
    ObjRelease(&local);
    ObjRelease(&localToo);

    ObjStringO* auth = ObjStringNew("logon");
    EXPECT_EQ(MsgChannelSetAuth(trusted->channelAddress, auth), 0); // this process is not the auditor
    EXPECT_EQ(trusted->authorisation, nullptr);
    ObjRelease(&auth);

    auto framed = [&](int32_t type, void* body) {
        TcpPair scratch;
        scratch.keepA = false;
        MsgChannelO* writer = open(scratch.a);
        EXPECT_EQ(send(writer, type, body), 1);
        ObjRelease(&body);
        return readAvailable(scratch.b);
    };
    std::string frame = framed(MSG_CHANNEL_AUTH_MSG, ObjStringNew("logon"));
    MsgProxySourceO* source = nullptr;
    ASSERT_EQ(ObjCreate(&source, MsgProxySourceO, MSG_PROXY_SOURCE_MAGIC, MSG_PROXY_SOURCE_FORMAT,
                        MemGetDefaultPoolId()),
              1);
    ASSERT_EQ(MsgCreateAddress(reinterpret_cast<MsgAddressO**>(&source->process), "hostQ", 55), 1);
    writeAll(fromProxied.b, framed(MSG_PROXY_SOURCE_MSG, source));
    EXPECT_EQ(receive(proxied), nullptr);
    ASSERT_NE(proxied->proxyPeer, nullptr);

    for (const TcpPair* w : {&fromAuditor, &fromLocal, &fromOther, &fromProxied})
        writeAll(w->b, frame);
    for (MsgChannelO* c : {trusted, proxy, stranger, proxied})
        EXPECT_EQ(receive(c), nullptr);
    for (MsgChannelO* c : {trusted, proxy}) {
        void* got = nullptr;
        ASSERT_EQ(MsgChannelGetAuth(&got, c->channelAddress), 1);
        EXPECT_STREQ(ObjGetString(got), "logon");
        ObjRelease(&got);
    }
    EXPECT_EQ(MsgChannelGetAuth(nullptr, stranger->channelAddress), 0);
    EXPECT_EQ(MsgChannelGetAuth(nullptr, proxied->channelAddress), 0);
    EXPECT_TRUE(hvtest::TracedContaining("not from the auditor or this machine"));
}

TEST_F(Channel, ProxySourceAndDisconnectInAProxyProcess) {
    TcpPair wire;
    wire.keepA = false;
    wire.keepB = false;
    MsgChannelO* near = open(wire.a);
    MsgChannelO* far = open(wire.b);
    MsgAddressO* behind = nullptr;
    ASSERT_EQ(MsgCreateAddress(&behind, "hostQ", 55), 1);
    MsgProxySourceO* body = nullptr;
    ASSERT_EQ(ObjCreate(&body, MsgProxySourceO, MSG_PROXY_SOURCE_MAGIC, MSG_PROXY_SOURCE_FORMAT,
                        MemGetDefaultPoolId()),
              1);
    body->process = behind;
    ASSERT_EQ(send(near, MSG_PROXY_SOURCE_MSG, body), 1);
    ObjRelease(&body);
    EXPECT_EQ(receive(far), nullptr);
    ASSERT_NE(far->proxyPeer, nullptr);
    EXPECT_STREQ(MsgGetMachineName(static_cast<MsgAddressO*>(far->proxyPeer)), "hostQ");
    EXPECT_EQ(MsgIsLocalMachine(far->channelAddress), 0);

    // In a proxy process, a DISCONNECT on a channel with a proxy peer is an ordinary message.
    ContextGet()->process.proxy = 1;
    ASSERT_EQ(send(near, MSG_DISCONNECT_MSG), 1);
    MsgPacketO* packet = receive(far);
    ASSERT_NE(packet, nullptr);
    EXPECT_EQ(MsgPacketMsgType(packet), MSG_DISCONNECT_MSG);
    EXPECT_EQ(MsgChannelIsDown(far), 0);
    MsgMessageO* message = nullptr;
    ASSERT_EQ(MsgMessageFromPacket(&message, packet), 1);
    void* proxy = nullptr;
    EXPECT_EQ(MsgGetProxyPeer(&proxy, message), 1);
    EXPECT_EQ(proxy, far->proxyPeer);
    EXPECT_EQ(MsgIsFromAProxy(message), 1);
    ObjRelease(&proxy);
    ObjRelease(&message);
    ObjRelease(&packet);
}

/* Task bodies register their kinds' templates on first use, which stay for the process;
 * objects are still counted. */
class ChannelWithTasks : public Channel {
protected:
    ChannelWithTasks() { checkBlocks_ = false; }
};

TEST_F(ChannelWithTasks, ProcessContextOnlyFromTheTaskGiverAndAlwaysAnswered) {
    TcpPair wire;
    wire.keepA = false;
    wire.keepB = false;
    MsgAddressO* giver = nullptr;
    ASSERT_EQ(MsgCreateAddress(&giver, "hostG", 31), 1);
    MsgChannelO* near = open(wire.a);
    MsgChannelO* far = open(wire.b, giver);

    auto sendContextRequest = [&] {
        SetProcessContextRequestO* request = nullptr;
        ASSERT_EQ(ObjCreate(&request, SetProcessContextRequestO, SET_PROCESS_CONTEXT_REQUEST_MAGIC,
                            SET_PROCESS_CONTEXT_REQUEST_FORMAT, MemGetDefaultPoolId()),
                  1);
        ProcTitleExtensionO* title = nullptr;
        ASSERT_EQ(ObjCreate(&title, ProcTitleExtensionO, PROC_TITLE_EXTENSION_MAGIC,
                            PROC_TITLE_EXTENSION_FORMAT, MemGetDefaultPoolId()),
                  1);
        request->object = title;
        ASSERT_EQ(send(near, MSG_SET_PROCESS_CONTEXT_REQUEST_MSG, request), 1);
        ObjRelease(&request);
    };
    auto contextHasTitle = [] {
        void* item = nullptr;
        auto* list = static_cast<ListO*>(ContextGet()->process.contextObjects);
        bool has = list != nullptr && ListGetExtensionItem(&item, list, PROC_TITLE_EXTENSION_MAGIC);
        ObjRelease(&item);
        return has;
    };
    ASSERT_FALSE(contextHasTitle());

    // No task given yet: dropped, but the requester still gets its reply.
    sendContextRequest();
    EXPECT_EQ(receive(far), nullptr);
    EXPECT_FALSE(contextHasTitle());
    EXPECT_TRUE(hvtest::TracedContaining("not from the task giver"));
    EXPECT_EQ(MsgChannelOutputData(far), 1);
    MsgPacketO* reply = receive(near);
    ASSERT_NE(reply, nullptr);
    EXPECT_EQ(MsgPacketMsgType(reply), MSG_SET_PROCESS_CONTEXT_REPLY_MSG);
    ObjRelease(&reply);

    // A task from the peer makes it the task giver.
    PmgrTaskO* task = nullptr;
    ASSERT_EQ(ObjCreate(&task, PmgrTaskO, PMGR_TASK_MAGIC, PMGR_TASK_FORMAT, MemGetDefaultPoolId()), 1);
    ObjIncRefCount(giver);
    task->requester = giver;
    ContextGet()->process.newStyleTasks = 1;
    ASSERT_EQ(send(near, PMGR_TASK_MSG, task), 1);
    ObjRelease(&task);
    MsgPacketO* delivered = receive(far);
    ASSERT_NE(delivered, nullptr);
    ObjRelease(&delivered);
    sendContextRequest();
    EXPECT_EQ(receive(far), nullptr);
    EXPECT_TRUE(contextHasTitle());
    EXPECT_TRUE(hvtest::TracedStartingWith("Setting new process context extension item of type"));
    ListO* list = static_cast<ListO*>(ContextGet()->process.contextObjects);
    ListRemoveExtensionItem(list, PROC_TITLE_EXTENSION_MAGIC);
    ObjRelease(&giver);
}

/* The process that gave this one its task may pass on a logon from another machine (a server's
 * GUI proxy to the plug-in it had started on a client), on a direct channel only; any other
 * process of another machine still sets nothing, before the task as after it. */
TEST_F(ChannelWithTasks, AuthorisationFromTheTaskGiverOfAnotherMachine) {
    TcpPair fromGiver, fromOther, taskWire;
    for (TcpPair* w : {&fromGiver, &fromOther, &taskWire}) {
        w->keepA = false;
        w->keepB = false;
    }
    MsgAddressO* giver = nullptr;
    MsgAddressO* other = nullptr;
    ASSERT_EQ(MsgCreateAddress(&giver, "hostH", 41), 1);
    ASSERT_EQ(MsgCreateAddress(&other, "hostH", 42), 1);
    MsgChannelO* giverNear = open(fromGiver.a);
    MsgChannelO* giverFar = open(fromGiver.b, giver);
    MsgChannelO* otherNear = open(fromOther.a);
    MsgChannelO* otherFar = open(fromOther.b, other);
    auto sendAuth = [&](MsgChannelO* near, MsgChannelO* far, const char* text) {
        ObjStringO* body = ObjStringNew(text);
        EXPECT_EQ(send(near, MSG_CHANNEL_AUTH_MSG, body), 1);
        ObjRelease(&body);
        EXPECT_EQ(receive(far), nullptr);
    };
    auto authOf = [](MsgChannelO* c) {
        void* got = nullptr;
        std::string text = MsgChannelGetAuth(&got, c->channelAddress) == 1 ? ObjGetString(got) : "(none)";
        ObjRelease(&got);
        return text;
    };

    sendAuth(giverNear, giverFar, "before the task");
    EXPECT_EQ(authOf(giverFar), "(none)");

    PmgrTaskO* task = nullptr;
    ASSERT_EQ(ObjCreate(&task, PmgrTaskO, PMGR_TASK_MAGIC, PMGR_TASK_FORMAT, MemGetDefaultPoolId()), 1);
    ObjIncRefCount(giver);
    task->requester = giver;
    ContextGet()->process.newStyleTasks = 1;
    MsgChannelO* taskNear = open(taskWire.a);
    MsgChannelO* taskFar = open(taskWire.b);
    ASSERT_EQ(send(taskNear, PMGR_TASK_MSG, task), 1);
    ObjRelease(&task);
    MsgPacketO* delivered = receive(taskFar);
    ASSERT_NE(delivered, nullptr);
    ObjRelease(&delivered);

    sendAuth(giverNear, giverFar, "logon");
    EXPECT_EQ(authOf(giverFar), "logon");
    sendAuth(otherNear, otherFar, "forged");
    EXPECT_EQ(authOf(otherFar), "(none)");
    EXPECT_TRUE(hvtest::TracedContaining("not from the auditor or this machine"));
    ObjRelease(&giver);
    ObjRelease(&other);
}

TEST_F(ChannelWithTasks, NewStyleTaskIsConvertedForAnOldStyleProcess) {
    TcpPair wire;
    wire.keepA = false;
    wire.keepB = false;
    MsgChannelO* near = open(wire.a);
    MsgChannelO* far = open(wire.b);
    PmgrTaskExtO* task = nullptr;
    ASSERT_EQ(
        ObjCreate(&task, PmgrTaskExtO, PMGR_TASK_EXT_MAGIC, PMGR_TASK_EXT_FORMAT, MemGetDefaultPoolId()), 1);
    task->requester = nullptr;
    ASSERT_EQ(MsgCreateAddress(&task->requester, "hostR", 12), 1);
    task->interfaceType = 3;
    task->taskData = ObjStringNew("payload");
    task->taskId = 99;
    task->taskContext = ObjStringNew("context");
    ContextGet()->process.newStyleTasks = 0;
    ASSERT_EQ(send(near, PMGR_TASK_MSG, task), 1);
    ObjRelease(&task);
    MsgPacketO* packet = receive(far);
    ASSERT_NE(packet, nullptr);
    EXPECT_TRUE(
        Traced("Converted new style task to old style for legacy app. Have also set task context object"));
    void* body = nullptr;
    ASSERT_EQ(MsgObjectFromPacketInternal(&body, packet, PMGR_TASK_MAGIC), 1);
    struct Task {
        void* source;
        int32_t interfaceType;
        void* data;
        int32_t taskId;
    };
    auto* plain = static_cast<Task*>(body);
    EXPECT_EQ(plain->interfaceType, 3);
    EXPECT_EQ(plain->taskId, 99);
    EXPECT_STREQ(ObjGetString(plain->data), "payload");
    EXPECT_STREQ(MsgGetMachineName(static_cast<MsgAddressO*>(plain->source)), "hostR");
    EXPECT_STREQ(ObjGetString(ContextGet()->process.taskContext), "context");
    ObjRelease(&ContextGet()->process.taskContext);
    ObjRelease(&body);
    ObjRelease(&packet);
}

TEST_F(Channel, RefusedOutputAndLookups) {
    TcpPair wire;
    wire.keepA = false;
    MsgChannelO* channel = open(wire.a);
    MsgPacketO* packet = nullptr;
    EXPECT_EQ(MsgChannelDispatch(nullptr, &packet), 0);
    MsgChannelDown(channel);
    EXPECT_EQ(MsgChannelSocket(channel), -1);
    ASSERT_EQ(MsgCreatePacket(&packet, channel->channelAddress, MsgLocalAddress(), MSG_PING_MSG, nullptr), 1);
    EXPECT_EQ(MsgChannelDispatch(channel, &packet), 0); // down: refused, the packet released
    EXPECT_EQ(packet, nullptr);
    EXPECT_EQ(MsgChannelIsDown(nullptr), 1);
    EXPECT_EQ(MsgChannelSocket(nullptr), -1);
    EXPECT_EQ(MsgChannelFlush(MsgLocalAddress()), 0);
    EXPECT_EQ(MsgChannelClose(nullptr), 0);
    MsgChannelO* found = nullptr;
    EXPECT_EQ(MsgGetChannel(&found, MsgLocalAddress()), 0);

    // Without MsgAllowMultipleNdmpChannels an NDMP channel is the own address.
    MsgAddressO* ndmp = nullptr;
    ASSERT_EQ(MsgChannelCreateNdmp(&ndmp), 1);
    EXPECT_EQ(ndmp, MsgLocalAddress());
    ObjRelease(&ndmp);
    MsgAllowMultipleNdmpChannels();
    ASSERT_EQ(MsgChannelCreateNdmp(&ndmp), 1);
    EXPECT_EQ(MsgIsAChannel(ndmp), 1);
    EXPECT_EQ(MsgIsLocalMachine(ndmp), 1);
    MsgChannelO* record = nullptr;
    ASSERT_EQ(MsgGetChannel(&record, ndmp), 1);
    EXPECT_EQ(record->ndmp, 1);
    channels_.push_back(record);
    ObjRelease(&ndmp);
}

} // namespace
