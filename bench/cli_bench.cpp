// Command-line library benchmarks.
//
// SessionStart: a tool on a running server (the real auditor, log daemon, scheduler and
// cmdrelay) times CliInitSession of a scheduler session, from the request to the accepted
// logon. RoundTripThroughSession: on one such session, 200 command-line requests to the
// scheduler (SCHED_CLI_REQUEST_MSG, 1460) each waited for its reply (1461). Next to them
// LoopbackTcpRoundTrip: the same numbers of bytes (the request's and the reply's serialised
// bodies) written and read back over a plain loopback TCP connection to an echoing thread.
//
// The tool measures its own calls and hands the time over in a file, so that the process
// start stays out of the figures.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "cli/clisession.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objserial.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "manualtime.h"
#include "logread.h"
#include "messages/msgcli.h"
#include "messages/msgtypes.h"
#include "privseed.h"
#include "scheduler/schedgui.h"

namespace {

constexpr int kRoundTrips = 200;

/* request - a request to abort the job of a row: answered at once, changing nothing */
CliRequestO* request() {
    CliRequestO* r = nullptr;
    ObjCreate(&r, CliRequestO, CLI_REQUEST_MAGIC, CLI_REQUEST_FORMAT, MemGetDefaultPoolId());
    r->code = 15;
    GuiSchedRowO* row = nullptr;
    ObjCreate(&row, GuiSchedRowO, GUI_SCHED_ROW_MAGIC, GUI_SCHED_ROW_FORMAT, MemGetDefaultPoolId());
    row->jobId = 1;
    r->request = row;
    return r;
}

/* ask - one request and its reply on the channel; the reply's serialised size, or -1 */
int32_t ask(MsgAddressO* channel, CliRequestO* r) {
    if (MsgSendObject(channel, SCHED_CLI_REQUEST_MSG, r) != 1)
        return -1;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 30, 0);
    MsgMessageO* reply = nullptr;
    int32_t size =
        MsgWaitMessageWithTimeout(&reply, channel, SCHED_CLI_REPLY_MSG, limit) == 1 && reply != nullptr
            ? ObjSerializedSize(reply->body)
            : -1;
    ObjRelease(&reply);
    ObjRelease(&limit);
    return size;
}

struct Server {
    std::unique_ptr<hvtest::Machine> machine;
    std::string dir;
    bool ok = false;
    Server() {
        hvtest::MachineOptions options;
        options.configureExtra = "[Details]\nServer=TRUE\n";
        options.programs = hvtest::LogDaemonPrograms() +
                           hvtest::ProgramStanza("Cli Proxy", hvtest::BuiltProgram("cmdrelay")) +
                           hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched"));
        options.procmgr =
            hvtest::LogDaemonStartOfDay(1) + hvtest::StartOfDayStanza("Schedule Manager", 3, true);
        machine = std::make_unique<hvtest::Machine>(options);
        hvtest::PrepareLogDaemonHome(machine->home.path());
        dir = machine->home.path();
        mkdir((dir + "/db").c_str(), 0700);
        machine->home.write("config/scheduler.cfg", "[Jobs]\nMaximum Active=0\n");
        if (!hvtest::seed(dir) || !machine->Start() || !hvtest::AuditorStarted(dir))
            return;
        /* up once the scheduler answers through a session */
        ok = hvtest::WaitFor([&] { return roundTrips(1) >= 0; }, std::chrono::seconds(60));
        if (!ok)
            fprintf(stderr, "the scheduler did not answer through a session\n");
    }
    /* run - the work in a tool of the machine, with a file for its result; its status */
    int run(const std::function<int(const std::string&)>& work) const {
        const std::string out = dir + "/result";
        int pid = hvtest::StartChild([work, out] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Bench tool", PROC_TAG_END))
                return 90;
            setenv(CLI_ACCOUNT_VARIABLE, "admin", 1);
            setenv(CLI_PASSWORD_VARIABLE, hvtest::kAdminPassword, 1);
            /* _exit, not exit: a fork of this process must not run the exit handlers that
             * shut the benchmark's server down */
            _exit(work(out));
            return 0;
        });
        return hvtest::WaitExit(pid, std::chrono::seconds(300));
    }
    /* sessionStart - seconds one CliInitSession took, or a negative number */
    double sessionStart() const {
        int status = run([](const std::string& out) {
            MsgAddressO* channel = nullptr;
            auto start = std::chrono::steady_clock::now();
            int32_t ok = CliInitSession(&channel, nullptr, SysLocalMachineName(), eCliSessionScheduler);
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            hvtest::WriteFile(out, std::to_string(took.count()));
            if (channel != nullptr)
                MsgChannelClose(&channel);
            return ok == 1 ? 0 : 1;
        });
        return status == 0 ? atof(hvtest::ReadFile(dir + "/result").c_str()) : -1;
    }
    /* roundTrips - seconds that n round trips on one session took, or a negative number; the
     * sizes of the request and reply bodies go to <dir>/sizes */
    double roundTrips(int n) const {
        const std::string sizes = dir + "/sizes";
        int status = run([n, sizes](const std::string& out) {
            MsgAddressO* channel = nullptr;
            if (CliInitSession(&channel, nullptr, SysLocalMachineName(), eCliSessionScheduler) != 1)
                return 1;
            CliRequestO* r = request();
            int32_t replySize = 0;
            auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < n && replySize >= 0; i++)
                replySize = ask(channel, r);
            std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            hvtest::WriteFile(out, std::to_string(took.count()));
            hvtest::WriteFile(sizes, std::to_string(ObjSerializedSize(r)) + " " + std::to_string(replySize));
            ObjRelease(&r);
            MsgChannelClose(&channel);
            return replySize >= 0 ? 0 : 2;
        });
        return status == 0 ? atof(hvtest::ReadFile(dir + "/result").c_str()) : -1;
    }
};

Server& server() {
    static Server s;
    return s;
}

void SessionStart(benchmark::State& state) {
    Server& s = server();
    ManualTimed(state, s.ok, "the server did not start", "the session did not start",
                [&] { return s.sessionStart(); });
}

void RoundTripThroughSession(benchmark::State& state) {
    Server& s = server();
    if (ManualTimed(state, s.ok, "the server did not start", "a request went unanswered",
                    [&] { return s.roundTrips(kRoundTrips); }))
        state.SetItemsProcessed(int64_t(state.iterations()) * kRoundTrips);
}

/* readFull, writeFull - all n bytes, or false */
bool readFull(int fd, char* data, size_t n) {
    for (size_t got = 0; got < n;) {
        ssize_t r = read(fd, data + got, n - got);
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}
bool writeFull(int fd, const char* data, size_t n) {
    for (size_t put = 0; put < n;) {
        ssize_t w = write(fd, data + put, n - put);
        if (w <= 0)
            return false;
        put += size_t(w);
    }
    return true;
}

void LoopbackTcpRoundTrip(benchmark::State& state) {
    Server& s = server();
    std::istringstream sizes(s.ok ? hvtest::ReadFile(s.dir + "/sizes") : "");
    size_t requestBytes = 0, replyBytes = 0;
    if (!(sizes >> requestBytes >> replyBytes) || requestBytes == 0 || replyBytes == 0) {
        state.SkipWithError("no sizes of a round trip through a session");
        return;
    }
    int listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener, 1) != 0 ||
        getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        close(listener);
        state.SkipWithError("no loopback listener");
        return;
    }
    std::thread echo([listener, requestBytes, replyBytes] {
        int peer = accept(listener, nullptr, nullptr);
        int one = 1;
        setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::string in(requestBytes, '\0'), out(replyBytes, 'r');
        while (readFull(peer, in.data(), in.size()) && writeFull(peer, out.data(), out.size())) {
        }
        close(peer);
    });
    int client = socket(AF_INET, SOCK_STREAM, 0);
    int one = 1;
    setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    bool connected = connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    std::string out(requestBytes, 'q'), in(replyBytes, '\0');
    for (auto _ : state) {
        for (int i = 0; connected && i < kRoundTrips; i++)
            if (!writeFull(client, out.data(), out.size()) || !readFull(client, in.data(), in.size()))
                connected = false;
    }
    close(client);
    if (!connected)
        shutdown(listener, SHUT_RDWR); /* an echo thread still in accept gives up */
    echo.join();
    close(listener);
    if (!connected)
        state.SkipWithError("the loopback connection failed");
    state.SetItemsProcessed(int64_t(state.iterations()) * kRoundTrips);
    state.counters["request_bytes"] = double(requestBytes);
    state.counters["reply_bytes"] = double(replyBytes);
}

BENCHMARK(SessionStart)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(RoundTripThroughSession)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(LoopbackTcpRoundTrip)->Unit(benchmark::kMillisecond);

} // namespace
