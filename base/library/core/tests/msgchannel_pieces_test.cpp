// Channel input that arrives in pieces: a peer thread writes a stream of packets to a
// channel cut at chosen places (inside a head, inside a body, two packets in one write
// with the second cut, two whole packets in one write, the rest of a large packet with what
// follows it, a packet longer than its first buffer cut where the buffer grows), pausing
// between the pieces, while
// this thread waits in the wait loop for each packet in turn. Every packet must come out
// whole and in order, on blocking and non-blocking channels, in both framings.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "coretest.h"
#include "messages/msgtypes.h"

namespace {

/* A connected pair of loopback TCP sockets; a is handed to the channel. */
struct TcpPair {
    int a = -1;
    int b = -1;
    TcpPair() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(listener, 1) == 0 &&
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            a = socket(AF_INET, SOCK_STREAM, 0);
            if (connect(a, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0)
                b = accept(listener, nullptr, nullptr);
        }
        close(listener);
    }
    ~TcpPair() {
        if (b >= 0)
            close(b);
    }
};

class ChannelPieces : public hvtest::CoreTest {
protected:
    void TearDown() override {
        for (MsgChannelO*& channel : channels_) {
            MsgChannelDown(channel);
            ObjRelease(&channel);
        }
        auto* queue = static_cast<ListO*>(ContextGet()->messages.receiveList);
        while (queue != nullptr && queue->count > 0)
            ListRemoveFirstItem(queue);
        MsgQuickExit(1);
        MsgReleaseThread(ContextGet());
        MsgInitializeThread(ContextGet());
        MsgQuickExit(0);
        ContextGet()->messages.ipcConnected = wasConnected_;
        hvtest::CoreTest::TearDown();
    }

    std::vector<MsgChannelO*> channels_;
    int32_t wasConnected_ = 0;
};

/* The bytes of a packet as built here, and what goes on the wire for it. */
struct Built {
    std::string whole;
    std::string wire;
};

Built build(MsgAddressO* to, int32_t type, const char* text, bool ipc) {
    Built b;
    ObjStringO* body = text != nullptr ? ObjStringNew(text) : nullptr;
    MsgPacketO* packet = nullptr;
    if (MsgCreatePacket(&packet, to, to, type, body)) {
        b.whole.assign(static_cast<const char*>(packet->data.data), size_t(packet->data.size));
        b.wire = ipc ? b.whole : b.whole.substr(MSG_PACKET_HEAD_SIZE);
    }
    ObjRelease(&packet);
    ObjRelease(&body);
    return b;
}

TEST_F(ChannelPieces, EveryPacketComesOutWholeHoweverTheStreamIsCut) {
    wasConnected_ = ContextGet()->messages.ipcConnected;
    ContextGet()->messages.ipcConnected = 1; /* queue what the channels read */
    /* Where the stream of three packets is cut, as offsets into each packet's wire bytes:
     * {packet, offset} starts a new piece there. */
    struct Cut {
        int packet;
        int offset; /* -1: the packet's head length less 3 (inside the head) */
    };
    struct Case {
        const char* what;
        std::vector<Cut> cuts;
    } cases[] = {
        {"each packet on its own", {{1, 0}, {2, 0}}},
        {"heads split", {{0, 3}, {1, 0}, {1, -1}, {2, 0}, {2, 5}}},
        {"bodies split", {{0, 300}, {0, 700}, {1, 0}, {2, 0}, {2, 20}}},
        {"two packets in one write, the second cut", {{1, 0}, {2, 6}}},
        {"two packets in one write, the second cut in its body", {{2, 0}, {2, 0}, {0, 0}}},
        {"two whole packets in one write", {{1, 0}}},
        {"all in one write", {}},
        {"a large packet's rest with part of the next head", {{1, 3}}},
        {"a large packet's rest with the next packets and the start of a large one", {{3, 1500}}},
        {"a packet longer than its first buffer, cut where the buffer grows",
         {{4, 0}, {4, 65536 - 7}, {4, 65536 + 1}, {4, 131072}, {4, 262144 + 3}}},
    };
    for (int32_t blocking : {0, 1})
        for (int32_t ipc : {1, 0})
            for (const Case& c : cases) {
                SCOPED_TRACE(std::string(c.what) + (ipc ? ", IPC framing" : ", direct framing") +
                             (blocking ? ", blocking" : ", non-blocking"));
                TcpPair wire;
                ASSERT_GE(wire.b, 0);
                MsgChannelO* channel = nullptr;
                ASSERT_EQ(MsgChannelCreateInternal(&channel, wire.a, nullptr, ipc, blocking, 1, 0, 0), 1);
                channels_.push_back(channel);
                MsgAddressO* to = nullptr;
                ASSERT_EQ(MsgChannelCreateAddress(&to, channel), 1);
                const std::string big(1200, 'x');
                const std::string bigger(2000, 'y');
                /* Longer than a packet buffer's first size: it grows twice and then to the
                 * packet's length as the bytes come. */
                std::string huge(300001, 'z');
                for (size_t k = 0; k < huge.size(); k += 4096)
                    huge[k] = char('a' + k / 4096 % 26);
                std::vector<Built> packets = {
                    build(to, MSG_PONG_MSG, big.c_str(), ipc), build(to, MSG_PING_MSG, nullptr, ipc),
                    build(to, MSG_PONG_MSG, "last", ipc), build(to, MSG_PONG_MSG, bigger.c_str(), ipc),
                    build(to, MSG_PONG_MSG, huge.c_str(), ipc)};
                ObjRelease(&to);
                std::vector<size_t> starts;
                std::string stream;
                for (const Built& b : packets) {
                    ASSERT_FALSE(b.whole.empty());
                    starts.push_back(stream.size());
                    stream += b.wire;
                }
                std::vector<size_t> at = {0};
                for (const Cut& cut : c.cuts) {
                    size_t head = ipc ? MSG_PACKET_HEAD_SIZE : 8;
                    size_t offset = cut.offset < 0 ? head - 3 : size_t(cut.offset);
                    size_t where = starts[size_t(cut.packet)] + offset;
                    if (where > at.back())
                        at.push_back(where);
                }
                at.push_back(stream.size());
                std::thread peer([&] {
                    for (size_t i = 0; i + 1 < at.size(); i++) {
                        std::this_thread::sleep_for(std::chrono::milliseconds(30));
                        size_t length = at[i + 1] - at[i];
                        if (write(wire.b, stream.data() + at[i], length) != ssize_t(length))
                            return;
                    }
                });
                for (size_t i = 0; i < packets.size(); i++) {
                    SCOPED_TRACE("packet " + std::to_string(i));
                    /* One turn of the wait loop may end on a piece that completes nothing. */
                    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
                    MsgPacketO* got = nullptr;
                    while (got == nullptr && std::chrono::steady_clock::now() < end) {
                        TimeTimeoutO* wait = nullptr;
                        ASSERT_EQ(TimeCreateAndSetTimeout(&wait, 1, 0), 1);
                        MsgReceivePacket(&got, wait);
                        ObjRelease(&wait);
                    }
                    std::string bytes = "(none)";
                    /* A direct channel rebuilds the head: compare what came on the wire. */
                    if (got != nullptr)
                        bytes.assign(static_cast<const char*>(got->data.data) +
                                         (ipc ? 0 : MSG_PACKET_HEAD_SIZE),
                                     size_t(got->data.size - (ipc ? 0 : MSG_PACKET_HEAD_SIZE)));
                    ObjRelease(&got);
                    EXPECT_EQ(bytes, packets[i].wire);
                }
                peer.join();
                EXPECT_EQ(MsgChannelIsDown(channel), 0);
                MsgChannelDown(channel);
                auto* queue = static_cast<ListO*>(ContextGet()->messages.receiveList);
                while (queue != nullptr && queue->count > 0)
                    ListRemoveFirstItem(queue);
            }
}

} // namespace
