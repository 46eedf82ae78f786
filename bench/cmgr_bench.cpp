// Message round trips per second between two processes registered through the real hvcmgr
// (MSG_PING and MSG_PONG, each passing the communications manager: four hops a round trip),
// next to a raw TCP ping-pong of the same packet size on loopback between two processes,
// the floor under any routing. The raw reference runs first; the routed round trip then
// reports its time as a multiple of the reference's ("x_raw": the aim is at most 2). The
// machine runs as configured for use, without trace files (file tracing would raise every
// daemon to the most detailed level and write a line per step of each message).
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <memory>

#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

const int32_t kPinger = 170;
const int32_t kEchoer = 171;
const size_t kPacket = 209; /* a MSG_PING packet: 200 bytes of head and 9 of body */

int loopbackSocket() {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    return s;
}

sockaddr_in loopback(int port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

bool exchange(int s, char* buffer, bool sendFirst) {
    for (int step = 0; step < 2; step++) {
        bool sending = (step == 0) == sendFirst;
        size_t done = 0;
        while (done < kPacket) {
            ssize_t n = sending ? send(s, buffer + done, kPacket - done, MSG_NOSIGNAL)
                                : recv(s, buffer + done, kPacket - done, 0);
            if (n <= 0)
                return false;
            done += size_t(n);
        }
    }
    return true;
}

class Setting {
public:
    Setting() {
        if (!machine_.Start())
            abort();
        echoer_ = hvtest::StartChild([] {
            if (!hvtest::JoinAs(kEchoer))
                return 1;
            for (;;) {
                MsgMessageO* m = nullptr;
                if (!MsgReceive(&m, nullptr))
                    continue;
                int32_t type = MsgType(m);
                if (type == MSG_PING_MSG)
                    MsgPong(m);
                ObjRelease(&m);
                if (type == MSG_LOST_RECEIVE_QUEUE_MSG)
                    return 0;
            }
        });
        int listener = socket(AF_INET, SOCK_STREAM, 0);
        rawPort_ = hvtest::FreeTcpPort();
        sockaddr_in a = loopback(rawPort_);
        if (bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || listen(listener, 1) != 0)
            abort();
        rawEchoer_ = hvtest::StartChild([listener] {
            int s = accept(listener, nullptr, nullptr);
            int one = 1;
            setsockopt(s, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
            char buffer[kPacket];
            while (exchange(s, buffer, false)) {
            }
            return 0;
        });
        close(listener);
        raw_ = loopbackSocket();
        if (connect(raw_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0)
            abort();
        if (!hvtest::JoinAs(kPinger))
            abort();
        echo_ = hvtest::LocalProcess(kEchoer);
        if (!hvtest::PingUntilAnswered(echo_))
            abort();
    }
    ~Setting() {
        close(raw_);
        ObjRelease(&echo_);
        MsgQuickExit(1);
        /* The echoers end with the machine's shutdown and the raw connection's close. */
        hvtest::WaitExit(rawEchoer_, std::chrono::seconds(10));
        machine_.Shutdown();
        hvtest::WaitExit(echoer_, std::chrono::seconds(10));
    }

    bool routedRoundTrip() { return hvtest::PingOnce(echo_, std::chrono::seconds(10)); }
    bool rawRoundTrip() {
        char buffer[kPacket] = {};
        return exchange(raw_, buffer, true);
    }

private:
    hvtest::Machine machine_{[] {
        hvtest::MachineOptions options;
        options.traceFiles = false;
        return options;
    }()};
    int echoer_ = -1, rawEchoer_ = -1, rawPort_ = -1, raw_ = -1;
    MsgAddressO* echo_ = nullptr;
};

Setting& setting() {
    static std::unique_ptr<Setting> s(new Setting);
    return *s;
}

double gRawNanoseconds = 0; /* one raw round trip, from the reference's run */

/* measure - round trips of one kind, counted per second of real time; the nanoseconds of
 * one round trip */
double measure(benchmark::State& state, bool (Setting::*roundTrip)(), const char* lost) {
    Setting& s = setting();
    auto start = std::chrono::steady_clock::now();
    for (auto _ : state)
        if (!(s.*roundTrip)())
            state.SkipWithError(lost);
    double elapsed =
        std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
    state.counters["round_trips/s"] =
        benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    return state.iterations() > 0 ? elapsed / double(state.iterations()) : 0;
}

void BM_RawTcpRoundTrip(benchmark::State& state) {
    gRawNanoseconds = measure(state, &Setting::rawRoundTrip, "raw echo lost");
}
BENCHMARK(BM_RawTcpRoundTrip)->UseRealTime();

void BM_CmgrRoundTrip(benchmark::State& state) {
    double routed = measure(state, &Setting::routedRoundTrip, "no answer through hvcmgr");
    if (gRawNanoseconds > 0)
        state.counters["x_raw"] = routed / gRawNanoseconds;
}
BENCHMARK(BM_CmgrRoundTrip)->UseRealTime();

} // namespace
