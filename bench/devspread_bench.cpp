// devspread_bench - one client's exchange of the device propagation tool between two machines
// of the network lab, next to raw TCP round trips between the same two namespaces (socat).
//
// BM_DevSpreadExchange: hvdevspread run on the server s, whose one client c1 (the real
// process manager and core plug-in) is told of one holder h whose one address (s's own)
// answers: the task, the plug-in's channel, one CORE_PLG_FIND_MACHINE_MSG and its reply, the
// channel closed and the plug-in's end, inside one run of the tool.
// BM_DevSpreadNoExchange: the same run with a client list whose only client is unknown to
// machines.dat: registration, the device tree, the lists and the output without any
// exchange; the difference of the two is the exchange.
// BM_SocatRoundTrip: one byte to a socat echo in c1's namespace and back, on one connection.
// BM_SocatConnectRoundTrip: a new connection to the echo, one byte there and back, closed:
// the raw counterpart of a task that opens a channel and asks one question on it.
//
// The lab is set up once, on first use; this process then joins s's namespaces, so the tool
// and the sockets start from the server. It is taken down at exit.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>

#include "../base/mediamanager/hvdevspread/tests/devspreadseed.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "netmachines.h"

namespace {

using namespace std::chrono_literals;

constexpr int kEchoPort = 7431;

struct Lab {
    nettest::NetLab lab{2};
    std::unique_ptr<nettest::NetMachine> s, c1;
    int echo = -1;
    bool ok = false;

    Lab() {
        if (!lab.Ok())
            return;
        nettest::NetMachineOptions serverOptions("s");
        serverOptions.traceFiles = false;
        serverOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp"));
        serverOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        s = std::make_unique<nettest::NetMachine>(lab, 0, serverOptions);
        nettest::NetMachineOptions clientOptions("c1");
        clientOptions.server = false;
        clientOptions.traceFiles = false;
        clientOptions.programs = hvtest::ProgramStanza("Core Plugin", hvtest::BuiltProgram("hvcoreplg"));
        c1 = std::make_unique<nettest::NetMachine>(lab, 1, clientOptions);
        if (!s->Ok() || !c1->Ok())
            return;
        mkdir(s->File("db").c_str(), 0755);
        for (nettest::NetMachine* m : {s.get(), c1.get()})
            hvtest::WriteFile(m->File("config/security.cfg"), "[Security]\nDisabled=true\n");
        if (!devspread::SeedTree(s->Home(), {"", "h"}) || !s->Start() || !c1->Start())
            return;
        if (!hvtest::WaitFor(
                [&] { return nettest::ReadStanzas(s->File("etc/machines.dat")).count("c1") != 0; }, 60s))
            return;
        devspread::AddMachine(s->Home(), "h", lab.Address(0));
        echo = lab.StartIn(1,
                           {nettest::Tool("socat"),
                            "TCP-LISTEN:" + std::to_string(kEchoPort) + ",reuseaddr,fork,nodelay", "PIPE"},
                           lab.Dir() + "/socat.out");
        ok = echo > 0 && s->Enter();
    }
    ~Lab() {
        if (echo > 0)
            lab.Stop(echo);
    }
};

Lab& lab() {
    static Lab instance;
    return instance;
}

/* run - hvdevspread once; its standard output, or "" when it failed */
std::string run() {
    hvtest::RunResult result = hvtest::RunProgram(hvtest::BuiltProgram("hvdevspread"), {});
    return result.status == 0 ? result.out : "";
}

void toolRuns(benchmark::State& state, const std::string& clients, const std::string& expected) {
    Lab& l = lab();
    if (!l.ok) {
        state.SkipWithError("the lab did not start");
        return;
    }
    hvtest::WriteFile(l.s->File("config/clientlist.txt"), clients);
    if (run().find(expected) == std::string::npos) {
        state.SkipWithError("the tool did not do what was measured");
        return;
    }
    for (auto _ : state)
        if (run().find(expected) == std::string::npos) {
            state.SkipWithError("a run of the tool went wrong");
            break;
        }
}

void BM_DevSpreadExchange(benchmark::State& state) {
    toolRuns(state, "s\nc1\n", "        Connected to 'h'\n");
}
BENCHMARK(BM_DevSpreadExchange)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_DevSpreadNoExchange(benchmark::State& state) {
    toolRuns(state, "s\nghost\n", "Invalid client 'ghost'\n");
}
BENCHMARK(BM_DevSpreadNoExchange)->Unit(benchmark::kMillisecond)->Iterations(20);

/* connectEcho - a connection to the echo in c1's namespace, or -1 */
int connectEcho() {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kEchoPort);
    inet_pton(AF_INET, lab().lab.Address(1).c_str(), &address.sin_addr);
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        if (fd >= 0)
            close(fd);
        return -1;
    }
    return fd;
}

bool roundTrip(int fd) {
    char byte = 'x';
    return write(fd, &byte, 1) == 1 && read(fd, &byte, 1) == 1;
}

void BM_SocatRoundTrip(benchmark::State& state) {
    if (!lab().ok) {
        state.SkipWithError("the lab did not start");
        return;
    }
    int fd = -1;
    hvtest::WaitFor([&] { return (fd = connectEcho()) >= 0; }, 10s);
    if (fd < 0 || !roundTrip(fd)) {
        state.SkipWithError("no echo");
        return;
    }
    for (auto _ : state)
        if (!roundTrip(fd)) {
            state.SkipWithError("the echo went away");
            break;
        }
    close(fd);
}
BENCHMARK(BM_SocatRoundTrip)->Unit(benchmark::kMicrosecond);

void BM_SocatConnectRoundTrip(benchmark::State& state) {
    if (!lab().ok) {
        state.SkipWithError("the lab did not start");
        return;
    }
    for (auto _ : state) {
        int fd = connectEcho();
        bool ok = fd >= 0 && roundTrip(fd);
        if (fd >= 0)
            close(fd);
        if (!ok) {
            state.SkipWithError("no echo");
            break;
        }
    }
}
BENCHMARK(BM_SocatConnectRoundTrip)->Unit(benchmark::kMicrosecond);

} // namespace
