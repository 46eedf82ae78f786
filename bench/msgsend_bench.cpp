// Message round trips per second: MSG_PING and its answer between two processes through the
// communications manager of a running machine (two hops each way), the same over a direct channel
// between them, and a raw TCP ping-pong of 9 bytes on loopback, the limit of both.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "core/context.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

// Process ids for addressing messages: this process registers as kPinger, the forked one as
// kEchoer, and echoAddress_ is made from the latter.
const int32_t kPinger = 70;
const int32_t kEchoer = 71;

// The port is left at 0, so the system picks a free one, and getsockname reads it back for the
// caller. As the socket already listens on return, a peer may connect before anyone calls accept.
int listenLoopback(int* port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(s, 4) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &size) != 0)
        abort();
    *port = ntohs(a.sin_port);
    return s;
}

int connectLoopback(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s < 0 || connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
        abort();
    // Without TCP_NODELAY the small writes could be held back to be merged, and the benchmark
    // would time that delay.
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

/* The echoing process: registered as kEchoer, one direct channel, answers every ping. */
[[noreturn]] void echoMessages(int channelPort) {
    // Registration comes before the channel connection, so by the time the parent's accept
    // returns, this process has already connected to the communications manager.
    if (ContextInitialize() != 1 || !ProcSetId(kEchoer) || !MsgIpcConnect(MSG_IPC_CONNECT_PROCESS))
        _exit(1);
    MsgChannelO* channel = nullptr;
    int socket = connectLoopback(channelPort);
    if (!MsgChannelCreate(&channel, socket))
        _exit(1);
    // The loop never names the channel again: pings sent over it arrive through MsgReceive, just
    // like those routed by the manager.
    ObjRelease(&channel);
    for (;;) {
        MsgMessageO* m = nullptr;
        if (!MsgReceive(&m, nullptr))
            continue;
        // Read now because the message is released before the type is tested a second time.
        int32_t type = MsgType(m);
        if (type == MSG_PING_MSG)
            MsgPong(m);
        ObjRelease(&m);
        // Losing either connection ends the process. _exit skips the static destructors and exit
        // handlers inherited through fork, which belong to the parent.
        if (type == MSG_LOST_RECEIVE_QUEUE_MSG || type == MSG_CHANNEL_DOWN_MSG)
            _exit(0);
    }
}

// Serves a single connection. TCP may split the 9 bytes, so it collects a whole ping before
// answering: after a read of 4, the next one asks for 5. End of stream or an error ends the
// process.
[[noreturn]] void echoBytes(int listener) {
    int s = accept(listener, nullptr, nullptr);
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char buffer[9];
    for (;;) {
        size_t got = 0;
        while (got < sizeof buffer) {
            ssize_t n = read(s, buffer + got, sizeof buffer - got);
            if (n <= 0)
                _exit(0);
            got += size_t(n);
        }
        if (write(s, buffer, sizeof buffer) != ssize_t(sizeof buffer))
            _exit(0);
    }
}

// -1 means not started. fail must skip such entries, since kill with -1 would signal every process
// this user may signal.
int gChildren[2] = {-1, -1};
hvtest::Machine* gMachine = nullptr; /* ended on failure, too: it runs detached */

/* fail - stop what this benchmark started, then end */
[[noreturn]] void fail(const char* what) {
    fprintf(stderr, "msgsend_bench: %s\n", what);
    for (int pid : gChildren)
        if (pid > 0)
            kill(pid, SIGTERM);
    if (gMachine != nullptr)
        gMachine->Shutdown(std::chrono::seconds(30));
    // Leaves without running static destructors; the children and the machine have been dealt with
    // explicitly above.
    _exit(1);
}

hvtest::MachineOptions benchMachine() {
    hvtest::MachineOptions options;
    options.name = "benchhost";
    return options;
}

/* Setting - the machine, both echo processes and this process's connections */
class Setting {
public:
    Setting() : machine_(benchMachine()) {
        // Set before Start, so that fail can also shut down a machine that came up only in part.
        gMachine = &machine_;
        if (!machine_.Start())
            fail("the machine did not start");
        int channelPort = 0, rawPort = 0;
        // Both sockets listen before the forks, so the port numbers are known to the children and
        // no connect can come too early.
        int channelListener = listenLoopback(&channelPort);
        int rawListener = listenLoopback(&rawPort);
        // The child never returns from echoMessages, so the rest of the constructor runs in the
        // parent alone. The fork comes before this process's own ContextInitialize and ProcSetId,
        // so each side sets up its own context and id.
        if ((echoer_ = fork()) == 0)
            echoMessages(channelPort);
        gChildren[0] = echoer_;
        if ((rawEchoer_ = fork()) == 0)
            echoBytes(rawListener);
        gChildren[1] = rawEchoer_;
        // The child holds its own copy of the listener, so closing this one does not stop the
        // connect below.
        close(rawListener);
        raw_ = connectLoopback(rawPort);

        if (ContextInitialize() != 1 || !ProcSetId(kPinger) || !MsgIpcConnect(MSG_IPC_CONNECT_PROCESS))
            fail("cannot register with the communications manager");
        MsgChannelO* channel = nullptr;
        // Blocks until the echoing process has connected.
        int s = accept(channelListener, nullptr, nullptr);
        close(channelListener);
        if (!MsgChannelCreate(&channel, s) || !MsgChannelCreateAddress(&channelAddress_, channel))
            fail("cannot make the direct channel");
        ObjRelease(&channel);
        MsgCreateAddress(&echoAddress_, "benchhost", kEchoer);
        // The echoer registers on its own time: ping until it answers.
        bool answered = false;
        // Up to 100 pings, each waiting at most 100 ms for its answer, so about 10 seconds before
        // giving up.
        for (int i = 0; i < 100 && !answered; i++)
            answered = roundTrip(echoAddress_, 100);
        if (!answered)
            fail("the echoing process does not answer");
    }

    // Closing raw_ gives the raw echoer end of stream; SIGTERM covers a child that is still
    // running, and waitpid reaps it. machine_ is destroyed after this body, so the children are
    // gone before the machine.
    ~Setting() {
        close(raw_);
        ObjRelease(&channelAddress_);
        ObjRelease(&echoAddress_);
        for (int pid : {echoer_, rawEchoer_}) {
            if (pid > 0) {
                kill(pid, SIGTERM);
                waitpid(pid, nullptr, 0);
            }
        }
    }

    /* roundTrip - one ping to the address and its answer; false after milliseconds */
    bool roundTrip(MsgAddressO* to, int32_t milliseconds = 10000) {
        MsgPingO* ping = static_cast<MsgPingO*>(ObjNewInternal(int32_t(sizeof(MsgPingO)), MSG_PING_MAGIC,
                                                               "i;i;", nullptr, MemGetDefaultPoolId()));
        int32_t sent = ping != nullptr && MsgSendObject(to, MSG_PING_MSG, ping);
        // Drops this side's reference whether or not the send succeeded, so the early return below
        // leaks nothing.
        ObjRelease(&ping);
        if (!sent)
            return false;
        TimeTimeoutO* limit = nullptr;
        // Splits the wait into seconds and milliseconds: 10000 gives 10 and 0, 100 gives 0 and
        // 100.
        TimeCreateAndSetTimeout(&limit, milliseconds / 1000, milliseconds % 1000);
        bool answered = false;
        MsgMessageO* m = nullptr;
        while (!answered && MsgReceive(&m, limit)) {
            // Messages of other types are released and the wait goes on; the loop ends with a pong
            // or when MsgReceive fails.
            answered = MsgType(m) == MSG_PONG_MSG;
            ObjRelease(&m);
        }
        ObjRelease(&limit);
        return answered;
    }

    // Sends one 9-byte ping and reads until all 9 bytes are back, so only one is under way at a
    // time. False on a short write, a closed connection or a read error.
    bool rawRoundTrip() {
        char buffer[9] = {};
        if (write(raw_, buffer, sizeof buffer) != ssize_t(sizeof buffer))
            return false;
        size_t got = 0;
        while (got < sizeof buffer) {
            ssize_t n = read(raw_, buffer + got, sizeof buffer - got);
            if (n <= 0)
                return false;
            got += size_t(n);
        }
        return true;
    }

    MsgAddressO* echoAddress_ = nullptr;
    MsgAddressO* channelAddress_ = nullptr;

private:
    hvtest::Machine machine_;
    int echoer_ = -1;
    int rawEchoer_ = -1;
    int raw_ = -1;
};

// The first benchmark to run starts the machine and the children, before its timed loop; the
// others reuse them.
Setting& setting() {
    static Setting s;
    return s;
}

void BM_RoundTripThroughCommsManager(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state)
        if (!s.roundTrip(s.echoAddress_))
            state.SkipWithError("no answer");
    state.SetItemsProcessed(state.iterations());
}
// Real time, because most of a round trip is spent waiting on other processes, which this
// process's CPU time would not show.
BENCHMARK(BM_RoundTripThroughCommsManager)->UseRealTime();

// Differs from the benchmark above only in the address, so the gap between the two is the cost of
// going through the manager.
void BM_RoundTripOverDirectChannel(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state)
        if (!s.roundTrip(s.channelAddress_))
            state.SkipWithError("no answer");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RoundTripOverDirectChannel)->UseRealTime();

// Uses the shared Setting too, so even when run alone it starts the machine first.
void BM_RawTcpPingPong(benchmark::State& state) {
    Setting& s = setting();
    for (auto _ : state)
        if (!s.rawRoundTrip())
            state.SkipWithError("raw echo failed");
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RawTcpPingPong)->UseRealTime();

} // namespace
