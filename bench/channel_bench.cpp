// Direct channels: a message without body sent over a channel and its echo read back
// (packet built, 9 bytes framed, head rebuilt, packet handed out), next to the same 9 bytes
// as a raw TCP ping-pong on loopback, the limit. The far end is an echo thread that writes
// back whatever it reads.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "core/context.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

/* A loopback connection whose far end echoes. */
class Echo {
public:
    // The port stays zero, so the kernel picks a free one at bind and getsockname reads it back
    // for the connect. One thread can connect first and accept afterwards, because the kernel
    // completes the handshake into the listen backlog.
    Echo() {
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(listener, 1) != 0 ||
            getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            abort();
        near_ = socket(AF_INET, SOCK_STREAM, 0);
        if (connect(near_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            abort();
        far_ = accept(listener, nullptr, nullptr);
        close(listener);
        // With Nagle's algorithm on, a small write could wait for an outstanding acknowledgement
        // and the figures would show that delay, so both directions switch it off.
        int one = 1;
        setsockopt(near_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        setsockopt(far_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        // The thread gets its own copy of the descriptor and touches nothing else of the object.
        // It ends on end of stream, a read error or a short write.
        thread_ = std::thread([fd = far_] {
            char buffer[4096];
            for (;;) {
                ssize_t n = read(fd, buffer, sizeof buffer);
                if (n <= 0 || write(fd, buffer, size_t(n)) != n)
                    return;
            }
        });
    }
    // The shutdown makes a blocked read return, so the join can finish. Closing comes last, since
    // the descriptor number could otherwise be reused while the thread still reads from it.
    ~Echo() {
        shutdown(far_, SHUT_RDWR);
        thread_.join();
        close(far_);
    }
    int near() const { return near_; } /* owned by whoever uses it */

private:
    int near_ = -1;
    int far_ = -1;
    std::thread thread_;
};

// The library may enter a benchmark function several times, hence the static: the home and the
// context are set up on the first call only. The home is never deleted, so it lasts as long as the
// process.
void startContext() {
    static hvtest::TempHome* home = [] {
        auto* h = new hvtest::TempHome();
        if (ContextInitialize() != 1)
            abort();
        return h;
    }();
    (void)home;
}

void BM_RawTcpPingPong(benchmark::State& state) {
    Echo echo;
    // The first byte is the frame's own length, 9; the message type follows with its low byte
    // first.
    const char frame[9] = {9, 0, 0, 0, char(MSG_PING_MSG & 0xff), char(MSG_PING_MSG >> 8), 0, 0, 0};
    char back[9];
    for (auto _ : state) {
        if (write(echo.near(), frame, sizeof frame) != ssize_t(sizeof frame))
            state.SkipWithError("write failed");
        size_t got = 0;
        // TCP keeps no message boundaries, so the echo may arrive in pieces, say 4 bytes and then
        // 5; the round trip ends only at the ninth.
        while (got < sizeof back) {
            ssize_t n = read(echo.near(), back + got, sizeof back - got);
            if (n <= 0) {
                state.SkipWithError("read failed");
                break;
            }
            got += size_t(n);
        }
    }
    close(echo.near());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawTcpPingPong)->UseRealTime();

void BM_DirectChannelRoundTrip(benchmark::State& state) {
    startContext();
    Echo echo;
    MsgChannelO* channel = nullptr;
    if (!MsgChannelCreate(&channel, echo.near())) {
        state.SkipWithError("no channel");
        return;
    }
    for (auto _ : state) {
        MsgPacketO* packet = nullptr;
        if (!MsgCreatePacket(&packet, channel->channelAddress, MsgLocalAddress(), MSG_PING_MSG, nullptr) ||
            !MsgChannelDispatch(channel, &packet)) {
            state.SkipWithError("send failed");
            break;
        }
        MsgPacketO* answer = nullptr;
        // A receive can leave the answer null, so polling repeats until a packet is complete or
        // the channel is down. The poll result is not needed: after a timeout of one second the
        // receive is simply tried again.
        while (answer == nullptr && !channel->down) {
            pollfd p{channel->socket, POLLIN, 0};
            poll(&p, 1, 1000);
            MsgChannelReceiveData(&answer, channel);
        }
        MsgMessageO* message = nullptr;
        // The answer is still null if the channel went down, and the short circuit then keeps it
        // from being converted.
        if (answer == nullptr || !MsgMessageFromPacket(&message, answer)) {
            state.SkipWithError("no answer");
            ObjRelease(&answer);
            break;
        }
        ObjRelease(&message);
        ObjRelease(&answer);
    }
    // This function's reference is dropped last, so the pointer is still good for the removal from
    // the map.
    MsgChannelDown(channel);
    ObjMapRemove(MsgChannelMap(), channel);
    ObjRelease(&channel);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DirectChannelRoundTrip)->UseRealTime();

} // namespace
