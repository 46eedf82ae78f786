// GUI proxy benchmarks.
//
// Relay/<path>/<bytes>: the benchmark process plays the GUI on a running machine (the real
// process manager, foreman and hvguiproxy) and sends one packet of 1 KiB, 64 KiB or 1 MiB to
// a service, which answers each with an empty acknowledgement; one iteration is the packet
// and its answer. The service holds three channels of the same framing:
//   Proxy  - the GUI side's connection to the proxy's listener, relayed to the service;
//   Socat  - socat between the GUI side and a listener of the service's own (the same
//            endpoints with a plain TCP relay in the middle);
//   Direct - the GUI side connected straight to a listener of the service.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgconnect.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/fman.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"

namespace {

using namespace std::chrono_literals;

// The same executable plays both ends. Started in the "benchservice" role, it runs runService from
// a static constructor and exits; otherwise Server starts the machine once, joins it as the GUI
// and opens one socket per route. The service opens its channels in the order proxy, socat,
// direct, and Server connects them in that order. Each measurement then writes one frame to its
// socket and waits for the acknowledgement on the same socket, so only one packet is in flight at
// a time.
constexpr int32_t kData = 9201; /* GUI to service: the measured packet */
constexpr int32_t kAck = 9202;  /* service to GUI: its answer */
constexpr int32_t kGuiId = 181; /* the benchmark process, as the GUI */
// Sent with the plug-in request and looked for again in the foreman's "listening" lines, to pick
// out the answer to this request.
constexpr int32_t kRequest = 3;

/* runService - opens its channel to the proxy, then two listeners for the GUI process
 * itself, and acknowledges every data packet on the channel it came over */
int runService(const std::string& id) {
    // Each failing step returns its own code, 10 to 13, which becomes the exit status of the
    // process through RoleHook.
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Bench Service", PROC_TAG_END))
        return 10;
    TimeTimeoutO* limit = nullptr;
    // The 120 limit covers only the wait for the task; the packet loop below has no time limit.
    TimeCreateAndSetTimeout(&limit, 120, 0);
    MsgMessageO* task = nullptr;
    if (!MsgWaitMessageWithTimeout(&task, nullptr, PMGR_TASK_MSG, limit) || task == nullptr ||
        !ObjCheckType(task->body, PMGR_TASK_EXT_MAGIC))
        return 11;
    auto* ext = static_cast<PmgrTaskExtO*>(task->body);
    std::vector<MsgAddressO*> channels(3, nullptr);
    // Channel 0 answers whoever requested the task, with the task data that came along; this is
    // the proxy's leg.
    if (!MsgChannelOpenInternal(&channels[0], ext->requester, ext->taskData, nullptr, 1, 1, 0))
        return 12;
    MsgAddressO* gui = nullptr;
    // Host and id must match what Server joins as with JoinAs(kGuiId), or the two connect messages
    // would not reach it.
    MsgCreateAddress(&gui, "testhost", kGuiId);
    // Server gives the first of these listeners to socat and the second to the direct leg, so the
    // order of opening decides which is which.
    for (int i = 1; i < 3; i++)
        if (!MsgChannelOpenInternal(&channels[i], gui, nullptr, nullptr, 1, 1, 0))
            return 13;
    for (;;) {
        MsgPacketO* packet = nullptr;
        // A failed or empty receive is simply tried again; only the kill message ends the loop.
        if (!MsgReceivePacket(&packet, nullptr) || packet == nullptr)
            continue;
        int32_t type = MsgPacketMsgType(packet);
        if (type == kData) {
            const uint8_t* head = static_cast<const uint8_t*>(packet->data.data);
            // Bytes 20 to 23 of the packet hold a channel id, lowest byte first: 05 01 00 00 gives
            // 5 + 256 = 261. The channel with that process id gets the answer, so it travels back
            // by the route the packet took.
            int32_t channel = int32_t(uint32_t(head[20]) | uint32_t(head[21]) << 8 |
                                      uint32_t(head[22]) << 16 | uint32_t(head[23]) << 24);
            for (MsgAddressO* c : channels)
                if (MsgGetProcessId(c) == channel)
                    MsgSendObject(c, kAck, nullptr);
        }
        // The type was copied out above, so the loop can still test it after the packet is gone.
        ObjRelease(&packet);
        if (type == PMGR_KILL_YOURSELF_MSG)
            break;
    }
    ProcCleanup(0);
    return 0;
}

// Turns the process into the service when it was started in that role. _exit ends it without
// running static destructors or exit handlers, and the benchmarks never start in it.
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "benchservice")
            _exit(runService(role.id));
    }
};
// Constructing this object during static initialisation is what runs the hook ahead of main.
RoleHook gRoleHook;

// Splits at each single space, so "a  b" gives "a", "" and "b", while a trailing space adds no
// word. Callers check the word count before indexing.
std::vector<std::string> split(const std::string& line) {
    std::vector<std::string> words;
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos)
            end = line.size();
        words.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return words;
}

// recv may deliver fewer bytes than asked, so it repeats until n have arrived. A closed
// connection, an error and the receive timeout set in connectTo all give false; n of 0 succeeds
// without reading.
bool readAll(int fd, void* to, size_t n) {
    auto* p = static_cast<char*>(to);
    while (n > 0) {
        ssize_t got = recv(fd, p, n, 0);
        if (got <= 0)
            return false;
        p += got;
        n -= size_t(got);
    }
    return true;
}

// send may take only part of the data, so the rest is sent in further rounds. MSG_NOSIGNAL turns a
// closed peer into an error return, where SIGPIPE would end the whole benchmark process.
bool sendAll(int fd, const void* from, size_t n) {
    auto* p = static_cast<const char*>(from);
    while (n > 0) {
        ssize_t sent = send(fd, p, n, MSG_NOSIGNAL);
        if (sent <= 0)
            return false;
        p += sent;
        n -= size_t(sent);
    }
    return true;
}

/* readFrame - the type of the next frame, its body skipped; -1 when the connection ends */
int32_t readFrame(int fd) {
    unsigned char head[8];
    if (!readAll(fd, head, sizeof head))
        return -1;
    uint32_t length = head[0] | head[1] << 8 | head[2] << 16 | uint32_t(head[3]) << 24;
    // The length counts the 8 header bytes, so a smaller value would wrap around in length - 8.
    // The 2 MiB ceiling stops a garbled header from causing a huge allocation.
    if (length < 8 || length > (2u << 20))
        return -1;
    // The body is read even though it is not used, so that the next call starts at a frame header.
    std::string body(length - 8, '\0');
    if (!readAll(fd, body.data(), body.size()))
        return -1;
    return int32_t(head[4] | head[5] << 8 | head[6] << 16 | uint32_t(head[7]) << 24);
}

/* frame - a channel frame of the type with a body of the given size */
std::string frame(int32_t type, size_t body) {
    // Length and type come first, 4 bytes each with the lowest first, then a zero-filled body. For
    // kData with 1,024 bytes the length is 1032, written 08 04 00 00, and the type 9201 is written
    // F1 23 00 00.
    std::string f(8 + body, '\0');
    uint32_t length = uint32_t(f.size());
    for (int i = 0; i < 4; i++) {
        f[size_t(i)] = char(length >> (8 * i));
        f[size_t(4 + i)] = char(uint32_t(type) >> (8 * i));
    }
    return f;
}

// Returns a connected socket that the caller must close, or -1. The token goes out as the first
// bytes on the connection, ahead of any frame.
int connectTo(int port, const unsigned char* token) {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(port));
    inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{20, 0};
    // Bounds each recv to 20 s, so a lost answer ends a benchmark with an error instead of hanging
    // it.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    int one = 1;
    // Turns off Nagle's algorithm, so small writes are not held back and counted as relay time.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    if (connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        !sendAll(fd, token, MSG_CONNECT_TOKEN_SIZE)) {
        close(fd);
        return -1;
    }
    return fd;
}

// Binding with port 0 lets the kernel choose a free port, which getsockname then reads back. The
// socket is closed before returning so that socat can bind the port itself.
bool freePort(int* port) {
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in at{};
    at.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.1", &at.sin_addr);
    socklen_t size = sizeof at;
    bool ok = bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0 &&
              getsockname(fd, reinterpret_cast<sockaddr*>(&at), &size) == 0;
    *port = ntohs(at.sin_port);
    close(fd);
    return ok;
}

// Holds all that the three routes share. A value of -1 marks a socket or process that was never
// opened, and ok stays false when the constructor returns early, so the destructor can clean up
// after a partial start.
struct Server {
    std::unique_ptr<hvtest::Machine> machine;
    int foremanPid = -1;
    int socatPid = -1;
    int proxy = -1, socat = -1, direct = -1; /* the GUI side's sockets */
    bool ok = false;

    Server() {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("GUI Proxy", hvtest::BuiltProgram("hvguiproxy")) +
                           hvtest::ProgramStanza("Bench Service", "bin/benchservice.sh");
        options.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
        // This name has to equal the one RoleHook compares with.
        options.roles = {"benchservice"};
        machine = std::make_unique<hvtest::Machine>(options);
        mkdir(machine->home.file("db").c_str(), 0755);
        if (!machine->Start()) {
            fprintf(stderr, "the machine did not start\n");
            return;
        }
        const std::string out = machine->home.file("foreman.out");
        foremanPid = hvtest::StartProgram(hvtest::BuiltProgram("hvguiforeman"), {}, out);
        if (!hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(out, "foreman ").empty(); }, 30s))
            return;
        std::vector<std::string> words = split(hvtest::LinesStartingWith(out, "foreman ")[0]);
        // The line must hold exactly three words; the second is used as the foreman's host and the
        // third as its process id. Joining comes before the first message is sent.
        if (words.size() != 3 || !hvtest::JoinAs(kGuiId))
            return;
        MsgAddressO* foreman = nullptr;
        MsgCreateAddress(&foreman, words[1].c_str(), std::stoi(words[2]));
        if (!hvtest::PingUntilAnswered(foreman))
            return;
        FmanRequestPluginO* r = nullptr;
        ObjCreate(&r, FmanRequestPluginO, FMAN_REQUEST_PLUGIN_MAGIC, FMAN_REQUEST_PLUGIN_FORMAT,
                  MemGetDefaultPoolId());
        r->server = StrDuplicateIntoPool("testhost", MemGetDefaultPoolId());
        ProcAddressO* address = nullptr;
        ProcCreateAddress(&address, "testhost", "Bench Service", 1);
        // The request takes over the address, which is why only r is released below.
        r->plugin = address;
        r->request = kRequest;
        MsgSendObject(foreman, FMAN_REQUEST_PLUGIN_MSG, r);
        ObjRelease(&r);
        ObjRelease(&foreman);
        /* The proxy's listener, as the foreman tells the GUI. */
        std::string line;
        hvtest::WaitFor(
            [&] {
                // Only a line of six words whose second is this request's number counts; the fifth
                // is the port and the sixth the token in hex.
                for (const std::string& l : hvtest::LinesStartingWith(out, "listening "))
                    if (split(l).size() == 6 && split(l)[1] == std::to_string(kRequest))
                        line = l;
                return !line.empty();
            },
            60s);
        if (line.empty())
            return;
        words = split(line);
        unsigned char token[MSG_CONNECT_TOKEN_SIZE];
        // Two hex digits make one byte, so byte 3 comes from characters 6 and 7, and "1f" gives
        // 31.
        for (size_t i = 0; i < sizeof token; i++)
            token[i] = static_cast<unsigned char>(std::stoi(words[5].substr(2 * i, 2), nullptr, 16));
        proxy = connectTo(std::stoi(words[4]), token);
        // This leg alone sends a frame during set-up: 8 header bytes and a 1-byte body. It must go
        // out before any measured packet.
        std::string ok = frame(MSG_CONNECTED_OK_MSG, 1);
        if (proxy < 0 || !sendAll(proxy, ok.data(), ok.size()))
            return;
        /* The service's own listeners: the first through socat, the second straight. */
        for (int* fd : {&socat, &direct}) {
            MsgMessageO* m = hvtest::AwaitMessage(MSG_CONNECT_MSG, 60s);
            auto* connect = m != nullptr ? static_cast<MsgConnectO*>(m->body) : nullptr;
            if (!ObjCheckType(connect, MSG_CONNECT_MAGIC) || connect->inet == nullptr) {
                ObjRelease(&m);
                return;
            }
            // Port and token are copied out before the message is released, since connect points
            // into it.
            int port = connect->inet->port;
            memcpy(token, connect->token, sizeof token);
            ObjRelease(&m);
            if (fd == &socat) {
                int listen = 0;
                if (!freePort(&listen))
                    return;
                // Both sides of socat get nodelay, matching the option connectTo sets, so the
                // relay is not slowed by Nagle's algorithm.
                socatPid = hvtest::StartProgram(
                    "/usr/bin/socat",
                    {"TCP-LISTEN:" + std::to_string(listen) + ",bind=127.0.0.1,reuseaddr,nodelay",
                     "TCP:127.0.0.1:" + std::to_string(port) + ",nodelay"},
                    machine->home.file("socat.out"));
                // socat needs a moment before it listens, and connectTo gives -1 until then, so
                // the attempt is repeated for up to 20 s. The test of *fd below catches a timeout.
                hvtest::WaitFor([&] { return (*fd = connectTo(listen, token)) >= 0; }, 20s);
            } else {
                *fd = connectTo(port, token);
            }
            if (*fd < 0)
                return;
        }
        // The local string ok hides the member here; a plain ok = true would assign to the string
        // and leave the flag false.
        this->ok = true;
    }

    ~Server() {
        for (int fd : {proxy, socat, direct})
            if (fd >= 0)
                close(fd);
        // The test for a positive pid matters: kill with -1 would signal every process this user
        // may signal. Both helpers are given time to exit before the machine goes down.
        for (int pid : {socatPid, foremanPid})
            if (pid > 0) {
                kill(pid, SIGTERM);
                hvtest::WaitExit(pid, 20s);
            }
        machine.reset();
    }
};

// Built once, on the first call, which relay makes before its timed loop, so start-up is not
// measured. A failed start is not retried; later benchmarks see the same ok flag.
Server& server() {
    static Server s;
    return s;
}

// The member pointer chooses the socket, so all three routes run the same code and differ only in
// what lies between the two ends.
void relay(benchmark::State& state, int Server::*leg) {
    Server& s = server();
    if (!s.ok) {
        state.SkipWithError("the machine, the proxy or the service's channels did not come up");
        return;
    }
    int fd = s.*leg;
    // Built once outside the loop, so filling up to 1 MiB is not part of the timing.
    const std::string data = frame(kData, size_t(state.range(0)));
    for (auto _ : state) {
        if (!sendAll(fd, data.data(), data.size()) || readFrame(fd) != kAck) {
            state.SkipWithError("the packet was not answered");
            return;
        }
    }
    // Counts body bytes only: a 1 KiB packet counts as 1,024 although 1,032 are sent, and the
    // acknowledgement is left out.
    state.SetBytesProcessed(int64_t(state.iterations()) * state.range(0));
}

void Proxy(benchmark::State& state) {
    relay(state, &Server::proxy);
}
void Socat(benchmark::State& state) {
    relay(state, &Server::socat);
}
void Direct(benchmark::State& state) {
    relay(state, &Server::direct);
}

// The relay and the service work in other processes, so the CPU time of this one would miss most
// of the round trip; wall-clock time is used.
BENCHMARK(Proxy)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();
BENCHMARK(Socat)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();
BENCHMARK(Direct)->Arg(1 << 10)->Arg(64 << 10)->Arg(1 << 20)->UseRealTime();

} // namespace
