// nmgr_bench - messages per second and MB/s carried by the network managers of two machines
// in the network lab (each in its own namespace on a bridge), next to iperf3 between the
// same two namespaces.
//
// BM_NmgrOneWay/<size>: a driver process on alpha sends a batch of messages of <size> bytes
// (the carried packet's length) to a sink process on bravo, then one flush message; the
// sink answers the flush when every message before it has arrived (the network managers
// deliver in order). The batch time is the manual iteration time; the counters give
// messages per second and megabytes (10^6 bytes) per second of carried packets over the
// five batches, and the slowest and fastest batch. The driver hands on copies of one packet
// made once and the sink counts packets, so that neither serialises a body nor looks a
// machine up in machines.dat per message: what is measured is the machines' daemons.
// BM_Iperf3Tcp and BM_Iperf3Udp: iperf3 for 5 seconds between the same namespaces (UDP with
// 1400-byte datagrams, the fragment size, unlimited rate; three runs); MB/s of what was
// received.
//
// The driver writes each message out at once (no coalescing of short writes on its connection
// to the communications manager), as the daemons do: otherwise the short flush behind a burst
// would wait for a delayed acknowledgement, a cost of the driver, not of the daemons.
//
// The lab is set up once, on first use, and taken down at exit. Its machines run without
// trace files: the lab sees that a machine serves without reading them.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "messages/msgtypes.h"
#include "netmachines.h"

namespace {

const auto alive = nettest::Alive;
const auto readLine = nettest::ReadLine;
const auto tool = nettest::Tool;
const auto writeLine = nettest::WriteLine;

constexpr int32_t kData = 60011;  /* a message to count */
constexpr int32_t kFlush = 60012; /* answer when everything before has arrived */
constexpr int32_t kDone = 60013;  /* the answer, body: the count as text */

std::string gNotes;

/* The sink on bravo: counts messages, answers every flush with the count since the last. */
int sink() {
    if (!nettest::JoinMachine("bench sink"))
        return 10;
    hvtest::AppendLine(gNotes, "sink " + std::to_string(ProcGetId()));
    long count = 0;
    for (;;) {
        /* Packets, not messages: making a message of each would look the sender's machine
         * up in machines.dat every time, a cost of this role, not of the network managers. */
        MsgPacketO* packet = nullptr;
        if (!MsgReceivePacket(&packet, nullptr) || packet == nullptr)
            continue;
        int32_t type = MsgPacketMsgType(packet);
        if (type == kData) {
            count++;
        } else if (type == kFlush) {
            MsgAddressO* from = nullptr;
            if (MsgAddressFromPacketAddress(&from, static_cast<const uint8_t*>(packet->data.data) +
                                                       MSG_PACKET_SOURCE_OFFSET) &&
                from != nullptr) {
                ObjStringO* answer = ObjStringNew(std::to_string(count).c_str());
                MsgSendObject(from, kDone, answer);
                ObjRelease(&answer);
                ObjRelease(&from);
            }
            count = 0;
        }
        ObjRelease(&packet);
        if (type == PMGR_KILL_YOURSELF_MSG)
            break;
    }
    ProcCleanup(0);
    return 0;
}

/* The driver on alpha: reads "count size" lines, answers "seconds received" lines. */
int driver(int commands, int results, int32_t sinkId) {
    if (!nettest::JoinMachine("bench driver") ||
        nettest::WaitMachineId("bravo", std::chrono::seconds(30)) == 0)
        return 10;
    if (const auto* connection = static_cast<const MsgChannelO*>(gtHvContext.messages.connection)) {
        int one = 1;
        setsockopt(connection->socket, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    MsgAddressO* to = nullptr;
    MsgCreateAddress(&to, "bravo", sinkId);
    int32_t overhead = -1;
    {
        ObjDataFieldO* empty = ObjDataFieldNew(nullptr, 0);
        MsgPacketO* packet = nullptr;
        if (MsgCreatePacket(&packet, to, MsgLocalAddress(), kData, empty))
            overhead = packet->data.size;
        ObjRelease(&packet);
        ObjRelease(&empty);
    }
    std::string line;
    while (readLine(commands, &line)) {
        long count = 0, size = 0;
        if (sscanf(line.c_str(), "%ld %ld", &count, &size) != 2)
            break;
        std::vector<uint8_t> bytes(size_t(std::max<long>(size - overhead, 1)), 0x5a);
        ObjDataFieldO* body = ObjDataFieldNew(bytes.data(), int32_t(bytes.size()));
        /* One packet made once and a copy of it handed on per message: sending the object
         * each time would serialise it and look "bravo" up in machines.dat every time. */
        MsgPacketO* packet = nullptr;
        MsgCreatePacket(&packet, to, MsgLocalAddress(), kData, body);
        ObjRelease(&body);
        auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < count && packet != nullptr; i++) {
            MsgPacketO* copy = nullptr;
            if (ObjDuplicateObject(&copy, packet, 0) && copy != nullptr)
                MsgDispatch(&copy);
            if (copy != nullptr)
                ObjRelease(&copy);
        }
        if (packet != nullptr)
            ObjRelease(&packet);
        MsgSendObject(to, kFlush, nullptr);
        TimeTimeoutO* limit = nullptr;
        TimeCreateAndSetTimeout(&limit, 300, 0);
        long received = -1;
        while (received < 0 && !TimeTimeoutHasExpired(limit)) {
            MsgMessageO* m = nullptr;
            if (!MsgReceive(&m, limit) || m == nullptr)
                continue;
            ObjStringO* text = nullptr;
            if (MsgType(m) == kDone && MsgGetObject(&text, m, OBJ_STRING_MAGIC) && text != nullptr)
                received = atol(text->text);
            ObjRelease(&text);
            ObjRelease(&m);
        }
        ObjRelease(&limit);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        char answer[64];
        snprintf(answer, sizeof answer, "%.6f %ld", seconds, received);
        writeLine(results, answer);
    }
    ObjRelease(&to);
    ProcCleanup(0);
    return 0;
}

struct Lab {
    std::unique_ptr<nettest::NetLab> lab;
    std::unique_ptr<nettest::NetMachine> alpha, bravo;
    int commands = -1, results = -1;
    std::string error;

    Lab() {
        lab = std::make_unique<nettest::NetLab>(2);
        if (!lab->Ok()) {
            error = lab->Error();
            return;
        }
        gNotes = lab->Dir() + "/notes";
        /* The machines as configured for use: no trace files, so the daemons trace at their
         * default level (file tracing would raise every daemon to the most detailed one). */
        nettest::NetMachineOptions a("alpha"), b("bravo");
        a.traceFiles = b.traceFiles = false;
        alpha = std::make_unique<nettest::NetMachine>(*lab, 0, a);
        bravo = std::make_unique<nettest::NetMachine>(*lab, 1, b);
        if (!alpha->Start() || !bravo->Start()) {
            error = "machines did not start";
            return;
        }
        bravo->Spawn(sink);
        if (!hvtest::WaitFor([] { return !hvtest::LinesStartingWith(gNotes, "sink ").empty(); },
                             std::chrono::seconds(30))) {
            error = "no sink";
            return;
        }
        int32_t sinkId = atoi(hvtest::LinesStartingWith(gNotes, "sink ")[0].c_str() + 5);
        int down[2], up[2];
        if (pipe(down) != 0 || pipe(up) != 0) {
            error = "pipe";
            return;
        }
        alpha->Spawn([&] {
            close(down[1]);
            close(up[0]);
            return driver(down[0], up[1], sinkId);
        });
        close(down[0]);
        close(up[1]);
        commands = down[1];
        results = up[0];
    }
    ~Lab() {
        if (commands >= 0)
            close(commands);
        if (results >= 0)
            close(results);
        alpha.reset();
        bravo.reset();
        lab.reset();
    }
};

Lab& lab() {
    static Lab instance;
    return instance;
}

void BM_NmgrOneWay(benchmark::State& state) {
    Lab& l = lab();
    if (!l.error.empty()) {
        state.SkipWithError(l.error.c_str());
        return;
    }
    const long size = state.range(0);
    const long count = std::max<long>(200, std::min<long>(5000, 20000000 / size));
    double seconds = 0, slowest = 0, fastest = 0;
    long messages = 0;
    for (auto _ : state) {
        std::string answer;
        if (!writeLine(l.commands, std::to_string(count) + " " + std::to_string(size)) ||
            !readLine(l.results, &answer)) {
            state.SkipWithError("driver gone");
            return;
        }
        double t = 0;
        long received = 0;
        sscanf(answer.c_str(), "%lf %ld", &t, &received);
        if (received != count) {
            state.SkipWithError(("sink counted " + std::to_string(received)).c_str());
            return;
        }
        state.SetIterationTime(t);
        seconds += t;
        messages += count;
        double mbs = double(count) * double(size) / t / 1e6;
        slowest = slowest == 0 ? mbs : std::min(slowest, mbs);
        fastest = std::max(fastest, mbs);
    }
    state.counters["msgs_per_s"] = double(messages) / seconds;
    state.counters["MB_per_s"] = double(messages) * double(size) / seconds / 1e6;
    state.counters["slowest_MB_per_s"] = slowest;
    state.counters["fastest_MB_per_s"] = fastest;
}
BENCHMARK(BM_NmgrOneWay)
    ->Arg(256)
    ->Arg(1400)
    ->Arg(8192)
    ->Arg(65536)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

/* The number after field in the last section named section of an iperf3 JSON report, or -1. */
double jsonNumber(const std::string& json, const std::string& section, const char* field) {
    size_t at = json.rfind(section);
    at = at == std::string::npos ? at : json.find(field, at);
    return at == std::string::npos ? -1 : atof(json.c_str() + at + strlen(field));
}

/* MB/s received by an iperf3 run from alpha's namespace to bravo's (sent: what the client
 * sent, for UDP). */
double iperf(bool udp, double* sent = nullptr) {
    Lab& l = lab();
    static int runs = 0;
    hvtest::RunResult r;
    /* iperf3 -J exits 0 after some failures too (a server not yet listening): read the JSON */
    auto done = [&] { return r.status == 0 && r.out.find("\"error\":") == std::string::npos; };
    for (int round = 0; round < 3 && !done(); round++) {
        /* a server (and a port) of its own for each round; the client retries until it listens */
        const std::string port = std::to_string(5201 + runs++);
        int server = l.lab->StartIn(1, {tool("iperf3"), "-s", "-1", "-B", l.lab->Address(1), "-p", port},
                                    l.lab->Dir() + "/iperf3-server-" + port + ".log");
        std::vector<std::string> client{tool("iperf3"), "-c", l.lab->Address(1), "-p", port, "-t", "5", "-J"};
        if (udp)
            client.insert(client.end(), {"-u", "-b", "0", "-l", "1400"});
        for (int attempt = 0; attempt < 30 && !done() && alive(server); attempt++) {
            r = l.lab->Exec(0, client);
            if (!done())
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        l.lab->Stop(server);
    }
    if (!done())
        fprintf(stderr, "iperf3 %s: %s%s\n", udp ? "UDP" : "TCP", r.out.c_str(), r.err.c_str());
    /* what the server received: for UDP at unlimited rate the sender's figure ("sum_sent",
     * also "sum") counts datagrams the receiving side dropped */
    double mbs = jsonNumber(r.out, "\"sum_received\"", "\"bits_per_second\":") / 8e6;
    if (mbs < 0)
        fprintf(stderr, "iperf3 %s gave no figure: %s\n", udp ? "UDP" : "TCP", r.out.c_str());
    if (udp && sent != nullptr)
        *sent = jsonNumber(r.out, "\"sum_sent\"", "\"bits_per_second\":") / 8e6;
    return mbs;
}

void iperfBench(benchmark::State& state, bool udp) {
    if (!lab().error.empty()) {
        state.SkipWithError(lab().error.c_str());
        return;
    }
    double total = 0;
    double sentTotal = 0;
    for (auto _ : state) {
        double sent = 0;
        double mbs = iperf(udp, &sent);
        sentTotal += sent;
        if (mbs < 0) {
            state.SkipWithError("iperf3 failed");
            return;
        }
        total += mbs;
        state.SetIterationTime(5);
    }
    state.counters["MB_per_s"] = total / double(state.iterations());
    if (udp)
        state.counters["sent_MB_per_s"] = sentTotal / double(state.iterations());
}
void BM_Iperf3Tcp(benchmark::State& state) {
    iperfBench(state, false);
}
void BM_Iperf3Udp(benchmark::State& state) {
    iperfBench(state, true);
}
BENCHMARK(BM_Iperf3Tcp)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Iperf3Udp)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
