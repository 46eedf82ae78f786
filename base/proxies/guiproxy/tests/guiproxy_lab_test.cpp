// The GUI proxy between machines of the namespace lab, each with its own product version:
// the foreman runs on alpha (7003; a foreman treats a server of 7.00 build 5 or older as one
// whose proxy asks nothing, so the versions are past it), and the test process, as its GUI, asks it for a
// plug-in of each server. A proxy serves a foreman whose version differs only in the last digit and refuses
// any other with the reason the GUI is shown; proxies.cfg "Reason" refuses whatever the versions.
// A proxy whose foreman's machine drops off the network (its link cut, the foreman still
// running) ends with status 0. A plug-in asked for on a virtual machine name runs on the
// machine that holds the name's address; once the address moves to another machine, the
// GUI's next packet starts the plug-in there and the GUI's channel goes on; on the wire (tshark)
// the restarted plug-in hears the GUI's connect first, then the logon made before the move and the
// foreman behind the proxy, then the GUI's packet.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgconnect.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/sys.h"
#include "core/timeout.h"
#include "fakeauditor.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/fman.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "netmachines.h"

namespace {

using namespace std::chrono_literals;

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

void version(const nettest::NetMachine& machine, int v) {
    hvtest::WriteFile(machine.File("config/version.cfg"),
                      "[Details]\nHVVersion=" + std::to_string(v) + "\nHVBuildLevel=1\n\n");
}

/* reachForeman - once the started foreman says where it listens (OUT), the GUI's machine joins
 * the domain and reaches beta, and the foreman's address is made: 1 when the foreman never said,
 * 2 when beta was not reached */
int reachForeman(const std::string& out, MsgAddressO** foreman) {
    if (!hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(out, "foreman ").empty(); }, 30s))
        return 1;
    std::vector<std::string> words = split(hvtest::LinesStartingWith(out, "foreman ")[0]);
    if (words.size() != 3 || nettest::JoinAndReach("GUI", "beta", 90s) != 0)
        return 2;
    MsgCreateAddress(foreman, words[1].c_str(), std::stoi(words[2]));
    return 0;
}

bool request(MsgAddressO* foreman, int32_t id, const char* server, const char* machine = nullptr,
             const char* service = "Auditor") {
    FmanRequestPluginO* r = nullptr;
    if (!ObjCreate(&r, FmanRequestPluginO, FMAN_REQUEST_PLUGIN_MAGIC, FMAN_REQUEST_PLUGIN_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    r->server = StrDuplicateIntoPool(server, MemGetDefaultPoolId());
    ProcAddressO* address = nullptr;
    ProcCreateAddress(&address, machine != nullptr ? machine : server, service, 1);
    r->plugin = address;
    r->request = id;
    bool sent = MsgSendObject(foreman, FMAN_REQUEST_PLUGIN_MSG, r) == 1;
    ObjRelease(&r);
    return sent;
}

/* The message types the test plug-in and the GUI side exchange; no system message has them. */
constexpr int32_t kHello = 9102; /* GUI to plug-in */
constexpr int32_t kReply = 9103; /* plug-in to GUI, naming the plug-in's machine */

/* runTestPlugin - a plug-in that opens its channel to the proxy, notes what reaches it and
 * answers each hello with its machine's name */
int runTestPlugin(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_NEW_STYLE_TASKS, 1, PROC_TAG_WAITS_FOR_TASK, 1,
                            PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Test Plugin", PROC_TAG_TRACE_FILE,
                            "testplugin.log", PROC_TAG_END))
        return 10;
    const char* h = getenv("HVHOME");
    const std::string record = std::string(h != nullptr ? h : ".") + "/plugin.rec";
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 120, 0);
    MsgMessageO* task = nullptr;
    if (!MsgWaitMessageWithTimeout(&task, nullptr, PMGR_TASK_MSG, limit) || task == nullptr ||
        !ObjCheckType(task->body, PMGR_TASK_EXT_MAGIC))
        return 11;
    auto* ext = static_cast<PmgrTaskExtO*>(task->body);
    MsgAddressO* channel = nullptr;
    if (!MsgChannelOpenInternal(&channel, ext->requester, ext->taskData, nullptr, 1, 1, 0) ||
        channel == nullptr)
        return 12;
    hvtest::AppendLine(record, "open");
    auto end = std::chrono::steady_clock::now() + 120s;
    while (std::chrono::steady_clock::now() < end) {
        MsgMessageO* m = nullptr;
        if (!MsgWaitReceive(&m, limit) || m == nullptr)
            continue;
        if (m->type == MSG_CHANNEL_DOWN_MSG)
            break;
        hvtest::AppendLine(record, "got " + std::to_string(m->type));
        if (m->type == kHello) {
            /* the proxy's MSG_PROXY_SOURCE_MSG names who is behind it */
            void* peer = nullptr;
            if (MsgGetProxyPeer(&peer, m) && ObjCheckType(peer, MSG_ADDRESS_MAGIC))
                hvtest::AppendLine(record,
                                   std::string("peer ") + MsgGetMachineName(static_cast<MsgAddressO*>(peer)));
            ObjRelease(&peer);
            ObjStringO* body = ObjStringNew(SysLocalMachineName());
            MsgSendObject(channel, kReply, body);
            ObjRelease(&body);
        }
        ObjRelease(&m);
    }
    ProcCleanup(0);
    return 0;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "testplugin")
            _exit(runTestPlugin(role.id));
        if (role.name == "fakeauditor")
            _exit(guiproxytest::RunFakeAuditor(role.id));
    }
};
RoleHook gRoleHook;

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

/* readUntil - the body of the next channel frame of the type, skipping others; empty on a
 * closed or silent channel */
std::string readUntil(int fd, int32_t type) {
    for (;;) {
        unsigned char head[8];
        if (!readAll(fd, head, sizeof head))
            return "";
        uint32_t length = head[0] | head[1] << 8 | head[2] << 16 | uint32_t(head[3]) << 24;
        int32_t got = int32_t(head[4] | head[5] << 8 | head[6] << 16 | uint32_t(head[7]) << 24);
        if (length < 8 || length > (1u << 20))
            return "";
        std::string body(length - 8, '\0');
        if (!readAll(fd, body.data(), body.size()))
            return "";
        if (got == type)
            return body.empty() ? std::string(" ") : body;
    }
}

bool sendFrame(int fd, int32_t type) {
    const unsigned char frame[] = {9, 0, 0, 0, uint8_t(type), uint8_t(type >> 8), 0, 0, 0};
    return send(fd, frame, sizeof frame, 0) == ssize_t(sizeof frame);
}

/* connectGui - the GUI's side of a listening line: token, then MSG_CONNECTED_OK_MSG */
int connectGui(const std::string& line) {
    std::vector<std::string> words = split(line);
    if (words.size() != 6)
        return -1;
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(std::stoi(words[4])));
    inet_pton(AF_INET, words[3].c_str(), &at.sin_addr);
    int fd = socket(AF_INET, SOCK_STREAM, 0);
    timeval limit{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    unsigned char token[MSG_CONNECT_TOKEN_SIZE];
    for (size_t i = 0; i < sizeof token; i++)
        token[i] = static_cast<unsigned char>(std::stoi(words[5].substr(2 * i, 2), nullptr, 16));
    if (connect(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        send(fd, token, sizeof token, 0) != ssize_t(sizeof token) || !sendFrame(fd, MSG_CONNECTED_OK_MSG)) {
        close(fd);
        return -1;
    }
    return fd;
}

TEST(GuiProxyLab, AServerRunsForAForemanOfItsVersionAndRefusesAnyOtherWithTheReason) {
    nettest::NetLab lab(4);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions serverOptions;
    serverOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                             hvtest::ProgramStanza("GUI Proxy", hvtest::BuiltProgram("hvguiproxy"));
    serverOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    std::vector<std::unique_ptr<nettest::NetMachine>> machines;
    const char* names[] = {"alpha", "beta", "gamma", "delta"};
    const int versions[] = {7003, 7009, 7010, 7003};
    /* beta's auditor is the stand-in that tells the proxy of a logon when the test says so */
    nettest::NetMachineOptions betaOptions = serverOptions;
    betaOptions.programs = hvtest::ProgramStanza("Auditor", "bin/fakeauditor.sh") +
                           hvtest::ProgramStanza("GUI Proxy", hvtest::BuiltProgram("hvguiproxy")) +
                           hvtest::ProgramStanza("Test Plugin", "bin/testplugin.sh");
    betaOptions.roles = {"testplugin", "fakeauditor"};
    for (int k = 0; k < 4; k++) {
        nettest::NetMachineOptions options = k == 0   ? nettest::NetMachineOptions()
                                             : k == 1 ? betaOptions
                                                      : serverOptions;
        options.name = names[k];
        machines.push_back(std::make_unique<nettest::NetMachine>(lab, k, options));
        ASSERT_TRUE(machines.back()->Ok());
        version(*machines.back(), versions[k]);
        mkdir(machines.back()->File("db").c_str(), 0755);
    }
    /* The foreman's machine may start proxies on the servers. */
    hvtest::WriteFile(machines[0]->File("config/security.cfg"),
                      "[Proxy Out Cookies]\nbeta=418237551\ngamma=418237551\ndelta=418237551\n");
    for (int k = 1; k < 4; k++)
        hvtest::WriteFile(machines[size_t(k)]->File("config/security.cfg"),
                          "[Proxy In Cookies]\nalpha=418237551\n");
    /* The same version as the foreman's, and still refused. */
    hvtest::WriteFile(machines[3]->File("config/proxies.cfg"), "[Do not run]\nReason=maint\n");
    for (auto& m : machines)
        ASSERT_TRUE(m->Start()) << m->Name();

    /* The GUI: a process of alpha that starts the foreman and asks it for the three servers
     * at once: the later requests arrive while the foreman gives the first server's proxy its
     * task, and are kept for its loop. */
    const std::string out = lab.Dir() + "/foreman.out";
    auto failed = [&](const std::string& server) {
        std::vector<std::string> l = hvtest::LinesStartingWith(out, "proxy-failed " + server + " ");
        return l.empty() ? std::string() : l[0];
    };
    int gui = machines[0]->Spawn([&] {
        int foremanPid = hvtest::StartProgram(hvtest::BuiltProgram("hvguiforeman"), {}, out);
        int status = [&] {
            if (!hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(out, "foreman ").empty(); }, 30s))
                return 1;
            std::vector<std::string> words = split(hvtest::LinesStartingWith(out, "foreman ")[0]);
            if (words.size() != 3 || nettest::JoinAndReach("GUI", "beta", 90s) != 0)
                return 2;
            for (const char* server : {"gamma", "delta"}) {
                MsgAddressO* pmgr = nullptr;
                MsgCreateAddress(&pmgr, server, MSG_PROCMGR_PROCESS_ID);
                bool up = nettest::WaitMachineId(server, 90s) != 0 && hvtest::PingUntilAnswered(pmgr, 60s);
                ObjRelease(&pmgr);
                if (!up)
                    return 3;
            }
            MsgAddressO* foreman = nullptr;
            MsgCreateAddress(&foreman, words[1].c_str(), std::stoi(words[2]));
            bool asked =
                hvtest::PingUntilAnswered(foreman) && request(foreman, 1, "beta") &&
                request(foreman, 2, "gamma") && request(foreman, 3, "delta") &&
                hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(out, "listening 1 beta ").empty(); },
                                60s) &&
                hvtest::WaitFor([&] { return !failed("gamma").empty(); }, 60s) &&
                hvtest::WaitFor([&] { return !failed("delta").empty(); }, 60s);
            ObjRelease(&foreman);
            return asked ? 0 : 4;
        }();
        kill(foremanPid, SIGTERM);
        hvtest::WaitExit(foremanPid, 20s);
        ProcCleanup(0);
        return status;
    });
    EXPECT_EQ(hvtest::WaitExit(gui, 240s), 0)
        << hvtest::ReadFile(out) << hvtest::TraceTextIn(machines[0]->Home(), "guiforeman");
    /* "<server> <code> <request> <retry> <reason>" */
    EXPECT_EQ(failed("gamma"), "proxy-failed gamma 22 2 0 This server may only be controlled by a GUI of the "
                               "same version. (Server version 7.10, GUI version7.03)");
    EXPECT_EQ(failed("delta"), "proxy-failed delta 22 3 0 maint");
    EXPECT_TRUE(failed("beta").empty()) << failed("beta");
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::TraceTextIn(machines[1]->Home(), "hvguiproxy").find("It's OK to run") !=
                   std::string::npos;
        },
        30s))
        << hvtest::TraceTextIn(machines[1]->Home(), "hvguiproxy");
    /* Each refused proxy hears the foreman's kill and ends with status 0 (the only process
     * of its server that ends). */
    for (int k : {2, 3}) {
        EXPECT_TRUE(hvtest::WaitFor(
            [&] {
                return machines[size_t(k)]->PmgrTrace().find("exited with status 0") != std::string::npos;
            },
            30s))
            << names[k];
        EXPECT_TRUE(hvtest::WaitFor(
            [&] {
                return hvtest::TraceTextIn(machines[size_t(k)]->Home(), "hvguiproxy")
                           .find("Got please-die confirmation from GUI. Exiting...") != std::string::npos;
            },
            30s))
            << names[k] << hvtest::TraceTextIn(machines[size_t(k)]->Home(), "hvguiproxy");
    }
}

TEST(GuiProxyLab, AProxyWhoseForemansMachineGoesDownEnds) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions alphaOptions("alpha");
    nettest::NetMachineOptions betaOptions("beta");
    betaOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::ProgramStanza("GUI Proxy", hvtest::BuiltProgram("hvguiproxy"));
    betaOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    nettest::NetMachine alpha(lab, 0, alphaOptions);
    nettest::NetMachine beta(lab, 1, betaOptions);
    ASSERT_TRUE(alpha.Ok() && beta.Ok());
    for (nettest::NetMachine* m : {&alpha, &beta}) {
        version(*m, 7003);
        mkdir(m->File("db").c_str(), 0755);
        /* a link that carries nothing for 4 seconds is down; keep-alives every second */
        hvtest::WriteFile(m->File("config/hvnmgr.cfg"), "[Timeouts]\nBroadcast=5\nConnect=5\nDisconnect=4\n"
                                                        "Keep Alive=1\n\n[Network]\nDo not resolve=true\n\n");
    }
    hvtest::WriteFile(alpha.File("config/security.cfg"), "[Proxy Out Cookies]\nbeta=418237551\n");
    hvtest::WriteFile(beta.File("config/security.cfg"), "[Proxy In Cookies]\nalpha=418237551\n");
    ASSERT_TRUE(alpha.Start());
    ASSERT_TRUE(beta.Start());

    const std::string out = lab.Dir() + "/foreman.out";
    const std::string end = lab.Dir() + "/end";
    int gui = alpha.Spawn([&] {
        int foremanPid = hvtest::StartProgram(hvtest::BuiltProgram("hvguiforeman"), {}, out);
        int status = [&] {
            MsgAddressO* foreman = nullptr;
            if (int failed = reachForeman(out, &foreman); failed != 0)
                return failed;
            bool asked =
                hvtest::PingUntilAnswered(foreman) && request(foreman, 1, "beta") &&
                hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(out, "listening 1 beta ").empty(); },
                                60s);
            ObjRelease(&foreman);
            /* the foreman lives on, cut off, until the test has seen the proxy end */
            return asked && hvtest::WaitFor([&] { return access(end.c_str(), F_OK) == 0; }, 120s) ? 0 : 4;
        }();
        kill(foremanPid, SIGTERM);
        hvtest::WaitExit(foremanPid, 20s);
        ProcCleanup(0);
        return status;
    });
    auto proxyTrace = [&] { return hvtest::TraceTextIn(beta.Home(), "hvguiproxy"); };
    const bool listening =
        hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(out, "listening 1 beta ").empty(); }, 150s);
    if (listening) {
        EXPECT_NE(proxyTrace().find("It's OK to run"), std::string::npos) << proxyTrace();
        /* The message layer derives the foreman's death from the loss of its machine and
         * puts it ahead of the machine-down notice: the proxy ends on the notice. */
        auto ended = [&] {
            const std::string t = proxyTrace();
            return t.find("Machine with foreman has gone down, exiting") != std::string::npos ||
                   t.find("Gui has died, shutdown proxy") != std::string::npos;
        };
        ASSERT_FALSE(ended()) << proxyTrace();
        ASSERT_TRUE(lab.Cut(0));
        EXPECT_TRUE(hvtest::WaitFor(ended, 60s)) << proxyTrace();
        EXPECT_NE(proxyTrace().find("Machine 'alpha' has gone down"), std::string::npos) << proxyTrace();
        EXPECT_NE(proxyTrace().find("Machine with foreman has gone down, exiting"), std::string::npos)
            << proxyTrace();
        EXPECT_EQ(proxyTrace().find("Gui has died, shutdown proxy"), std::string::npos) << proxyTrace();
        EXPECT_TRUE(hvtest::WaitFor(
            [&] { return beta.PmgrTrace().find("exited with status 0") != std::string::npos; }, 30s))
            << beta.PmgrTrace();
        lab.Heal(0);
    }
    hvtest::WriteFile(end, "");
    EXPECT_EQ(hvtest::WaitExit(gui, 150s), 0) << hvtest::ReadFile(out);
    EXPECT_TRUE(listening) << hvtest::ReadFile(out) << proxyTrace();
}

/* Stream - one direction of a TCP connection in a capture ("src:port>dst:port") and its
 * payload bytes joined in order */
struct Stream {
    std::string direction;
    std::vector<uint8_t> bytes;
};

/* streamsOf - every direction of the capture's TCP connections but the network managers' */
std::vector<Stream> streamsOf(const std::string& capture) {
    hvtest::RunResult r = hvtest::RunProgram(
        nettest::Tool("tshark"), {"-r", capture, "-Y", "tcp.len > 0", "-T", "fields", "-e", "ip.src", "-e",
                                  "tcp.srcport", "-e", "ip.dst", "-e", "tcp.dstport", "-e", "tcp.payload"});
    std::vector<std::pair<std::string, std::string>> streams; /* direction, payload hex */
    size_t at = 0;
    while (at < r.out.size()) {
        size_t end = r.out.find('\n', at);
        std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? r.out.size() : end + 1;
        std::vector<std::string> f;
        for (size_t p = 0, q; p <= line.size(); p = q + 1) {
            q = line.find('\t', p);
            if (q == std::string::npos)
                q = line.size();
            f.push_back(line.substr(p, q - p));
        }
        if (f.size() != 5 || f[1] == std::to_string(nettest::kNmgrPort) ||
            f[3] == std::to_string(nettest::kNmgrPort))
            continue;
        std::string direction = f[0] + ":" + f[1] + ">" + f[2] + ":" + f[3];
        std::string hex;
        for (char c : f[4])
            if (c != ':')
                hex += c;
        auto it = std::find_if(streams.begin(), streams.end(), [&](auto& e) { return e.first == direction; });
        if (it == streams.end())
            streams.emplace_back(direction, hex);
        else
            it->second += hex;
    }
    std::vector<Stream> out;
    for (const auto& [direction, hex] : streams) {
        Stream stream{direction, {}};
        for (size_t i = 0; i + 1 < hex.size(); i += 2)
            stream.bytes.push_back(uint8_t(std::stoi(hex.substr(i, 2), nullptr, 16)));
        out.push_back(std::move(stream));
    }
    return out;
}

uint32_t word(const std::vector<uint8_t>& b, size_t i) {
    return b[i] | b[i + 1] << 8 | b[i + 2] << 16 | uint32_t(b[i + 3]) << 24;
}

/* relayedFrames - the channel frames of the test's own types (hello, reply) that a capture
 * holds, in hex, split by leg: those to or from the GUI's listener port, and those of the
 * other TCP connections, the network managers' aside. Each direction's payload is searched
 * for frames (length, type, rest), so a connection's leading token does not matter. */
struct Legs {
    std::vector<std::string> gui, plugin;
};

Legs relayedFrames(const std::string& capture, int listenerPort) {
    Legs legs;
    const std::string port = ":" + std::to_string(listenerPort);
    for (const Stream& s : streamsOf(capture)) {
        const std::string& direction = s.direction;
        const std::vector<uint8_t>& bytes = s.bytes;
        bool gui = direction.find(port + ">") != std::string::npos ||
                   (direction.size() >= port.size() &&
                    direction.compare(direction.size() - port.size(), port.size(), port) == 0);
        for (size_t i = 0; i + 8 <= bytes.size(); i++) {
            uint32_t length = word(bytes, i);
            int32_t type = int32_t(word(bytes, i + 4));
            if ((type != kHello && type != kReply) || length < 8 || length > 4096 ||
                i + length > bytes.size())
                continue;
            (gui ? legs.gui : legs.plugin)
                .push_back(nettest::Hex({bytes.begin() + long(i), bytes.begin() + long(i + length)}));
            i += length - 1;
        }
    }
    std::sort(legs.gui.begin(), legs.gui.end());
    std::sort(legs.plugin.begin(), legs.plugin.end());
    return legs;
}

/* frameTypes - the types of the channel frames from one address to another, in the order they
 * were sent, for each connection that carries a MSG_CONNECTED_OK_MSG: read frame after frame
 * from the first such frame on */
std::vector<std::vector<int32_t>> frameTypes(const std::string& capture, const std::string& from,
                                             const std::string& to) {
    std::vector<std::vector<int32_t>> out;
    for (const Stream& s : streamsOf(capture)) {
        if (s.direction.rfind(from + ":", 0) != 0 || s.direction.find(">" + to + ":") == std::string::npos)
            continue;
        const std::vector<uint8_t>& b = s.bytes;
        size_t i = 0;
        while (i + 8 <= b.size() &&
               !(int32_t(word(b, i + 4)) == MSG_CONNECTED_OK_MSG && word(b, i) >= 8 && word(b, i) <= 4096))
            i++;
        std::vector<int32_t> types;
        while (i + 8 <= b.size() && word(b, i) >= 8 && i + word(b, i) <= b.size()) {
            types.push_back(int32_t(word(b, i + 4)));
            i += word(b, i);
        }
        if (!types.empty())
            out.push_back(types);
    }
    return out;
}

TEST(GuiProxyLab, APluginOnAVirtualNameFollowsTheNameToTheMachineThatHoldsIt) {
    nettest::NetLab lab(4);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    /* beta serves the GUI; vm1's address is gamma's first and delta's later; nobody holds
     * vm2's */
    const std::string vm1 = lab.Address(100);
    nettest::NetMachineOptions serverOptions;
    serverOptions.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                             hvtest::ProgramStanza("GUI Proxy", hvtest::BuiltProgram("hvguiproxy")) +
                             hvtest::ProgramStanza("Test Plugin", "bin/testplugin.sh");
    serverOptions.procmgr = hvtest::StartOfDayStanza("Auditor", 1, true);
    serverOptions.roles = {"testplugin"};
    std::vector<std::unique_ptr<nettest::NetMachine>> machines;
    const char* names[] = {"alpha", "beta", "gamma", "delta"};
    /* beta's auditor is the stand-in that tells the proxy of a logon when the test says so */
    nettest::NetMachineOptions betaOptions = serverOptions;
    betaOptions.programs = hvtest::ProgramStanza("Auditor", "bin/fakeauditor.sh") +
                           hvtest::ProgramStanza("GUI Proxy", hvtest::BuiltProgram("hvguiproxy")) +
                           hvtest::ProgramStanza("Test Plugin", "bin/testplugin.sh");
    betaOptions.roles = {"testplugin", "fakeauditor"};
    for (int k = 0; k < 4; k++) {
        nettest::NetMachineOptions options = k == 0   ? nettest::NetMachineOptions()
                                             : k == 1 ? betaOptions
                                                      : serverOptions;
        options.name = names[k];
        machines.push_back(std::make_unique<nettest::NetMachine>(lab, k, options));
        ASSERT_TRUE(machines.back()->Ok());
        version(*machines.back(), 7003);
        mkdir(machines.back()->File("db").c_str(), 0755);
    }
    nettest::NetMachine& beta = *machines[1];
    nettest::NetMachine& gamma = *machines[2];
    nettest::NetMachine& delta = *machines[3];
    hvtest::WriteFile(machines[0]->File("config/security.cfg"), "[Proxy Out Cookies]\nbeta=418237551\n");
    /* ... and beta may give tasks to the machines that can hold vm1 */
    hvtest::WriteFile(beta.File("config/security.cfg"),
                      "[Proxy In Cookies]\nalpha=418237551\n\n"
                      "[Client Out Cookies]\ngamma=27182818\ndelta=27182818\n");
    for (nettest::NetMachine* m : {&gamma, &delta})
        hvtest::WriteFile(m->File("config/security.cfg"), "[Client In Cookies]\nbeta=27182818\n");
    hvtest::WriteFile(beta.File("config/vmachines.cfg"), "[vm1]\nPlugin=oracle\nNetwork=" + vm1 +
                                                             "\nType=3\nClients=gamma,delta\nPlugin Id=1\n\n"
                                                             "[vm2]\nPlugin=oracle\nNetwork=" +
                                                             lab.Address(200) +
                                                             "\nType=3\nClients=gamma\nPlugin Id=2\n\n");
    ASSERT_EQ(lab.Exec(2, {"ip", "addr", "add", vm1 + "/24", "dev", "eth0"}).status, 0);
    for (auto& m : machines)
        ASSERT_TRUE(m->Start()) << m->Name();
    /* both legs of every relayed packet cross the lab's bridge */
    ASSERT_TRUE(lab.StartCapture("tcp"));

    const std::string out = lab.Dir() + "/foreman.out";
    const std::string first = lab.Dir() + "/reply1", second = lab.Dir() + "/reply2";
    const std::string moved = lab.Dir() + "/moved", done = lab.Dir() + "/done";
    int gui = machines[0]->Spawn([&] {
        int foremanPid = hvtest::StartProgram(hvtest::BuiltProgram("hvguiforeman"), {}, out);
        int fd = -1;
        int status = [&] {
            MsgAddressO* foreman = nullptr;
            if (int failed = reachForeman(out, &foreman); failed != 0)
                return failed;
            /* a name nobody holds first: its request fails at once */
            bool asked =
                hvtest::PingUntilAnswered(foreman) && request(foreman, 2, "beta", "vm2", "Test Plugin");
            asked =
                asked &&
                hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(out, "failed 2 ").empty(); }, 90s) &&
                request(foreman, 1, "beta", "vm1", "Test Plugin");
            ObjRelease(&foreman);
            if (!asked ||
                !hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(out, "listening 1 beta ").empty(); },
                                 90s))
                return 3;
            fd = connectGui(hvtest::LinesStartingWith(out, "listening 1 beta ")[0]);
            if (fd < 0 || !sendFrame(fd, kHello))
                return 4;
            hvtest::WriteFile(first, readUntil(fd, kReply));
            /* the same channel, once the test has moved the name */
            if (!hvtest::WaitFor([&] { return access(moved.c_str(), F_OK) == 0; }, 120s) ||
                !sendFrame(fd, kHello))
                return 5;
            hvtest::WriteFile(second, readUntil(fd, kReply));
            /* the channel stays open until the test has seen the old plug-in go */
            return hvtest::WaitFor([&] { return access(done.c_str(), F_OK) == 0; }, 120s) ? 0 : 6;
        }();
        if (fd >= 0)
            close(fd);
        kill(foremanPid, SIGTERM);
        hvtest::WaitExit(foremanPid, 20s);
        ProcCleanup(0);
        return status;
    });
    auto proxyTrace = [&] { return hvtest::TraceTextIn(beta.Home(), "hvguiproxy"); };
    auto gotLines = [&](nettest::NetMachine& m) {
        return hvtest::LinesStartingWith(m.File("plugin.rec"), "got ");
    };
    const bool answered = hvtest::WaitFor([&] { return !hvtest::ReadFile(first).empty(); }, 200s);
    EXPECT_TRUE(answered) << hvtest::ReadFile(out) << proxyTrace()
                          << hvtest::TraceTextIn(machines[0]->Home(), "guiforeman") << gamma.PmgrTrace();
    if (answered) {
        EXPECT_NE(hvtest::ReadFile(first).find("gamma"), std::string::npos) << hvtest::ReadFile(first);
        EXPECT_EQ(gotLines(gamma), (std::vector<std::string>{"got 2711", "got 9102"}));
        EXPECT_EQ(hvtest::LinesStartingWith(gamma.File("plugin.rec"), "peer "),
                  std::vector<std::string>{"peer alpha"});
        EXPECT_EQ(hvtest::ReadFile(delta.File("plugin.rec")), "");
        /* The GUI's user logs on: the auditor tells the proxy, which tells the plug-in. */
        int32_t proxy = guiproxytest::ProxyIdIn(hvtest::TraceTextIn(machines[0]->Home(), "guiforeman"));
        EXPECT_GT(proxy, 0);
        hvtest::WriteFile(beta.File("logon.to"), "beta " + std::to_string(proxy));
        EXPECT_TRUE(hvtest::WaitFor(
            [&] { return proxyTrace().find("Sending auth to existing connection") != std::string::npos; },
            60s))
            << proxyTrace();
        /* vm1's address moves from gamma to delta */
        EXPECT_EQ(lab.Exec(2, {"ip", "addr", "del", vm1 + "/24", "dev", "eth0"}).status, 0);
        EXPECT_EQ(lab.Exec(3, {"ip", "addr", "add", vm1 + "/24", "dev", "eth0"}).status, 0);
        lab.Exec(1, {"ip", "neigh", "flush", "all"});
    }
    hvtest::WriteFile(moved, "");
    if (answered) {
        EXPECT_TRUE(hvtest::WaitFor([&] { return !hvtest::ReadFile(second).empty(); }, 150s)) << proxyTrace();
        /* The restarted plug-in hears the GUI's connect before the GUI's next packet. */
        EXPECT_NE(hvtest::ReadFile(second).find("delta"), std::string::npos)
            << hvtest::ReadFile(second) << proxyTrace();
        EXPECT_EQ(gotLines(delta), (std::vector<std::string>{"got 2711", "got 9102"}));
        EXPECT_EQ(hvtest::LinesStartingWith(delta.File("plugin.rec"), "peer "),
                  std::vector<std::string>{"peer alpha"});
        EXPECT_EQ(gotLines(gamma).size(), 2u);
        /* The replaced plug-in's end is the proxy's own doing, not the GUI's business. */
        EXPECT_TRUE(hvtest::WaitFor(
            [&] {
                return proxyTrace().find(
                           "No PMGR_PROCESS_DIED_MSG sent to foreman, must be a channel reset.") !=
                       std::string::npos;
            },
            60s))
            << proxyTrace();
    }
    hvtest::WriteFile(done, "");
    EXPECT_EQ(hvtest::WaitExit(gui, 240s), 0) << hvtest::ReadFile(out) << proxyTrace();
    /* The proxy passes each packet on unchanged: two hellos and two replies, each the same
     * bytes on the GUI's leg as on the plug-in's (the first plug-in's, then the second's). */
    ASSERT_TRUE(lab.StopCapture());
    std::vector<std::string> listening = hvtest::LinesStartingWith(out, "listening 1 beta ");
    if (answered && !listening.empty() && split(listening[0]).size() == 6) {
        Legs legs = relayedFrames(lab.CaptureFile(), std::stoi(split(listening[0])[4]));
        EXPECT_EQ(legs.gui.size(), 4u);
        EXPECT_EQ(legs.gui, legs.plugin);
        /* On the wire to the restarted plug-in: the GUI's connect first, then the logon and the
         * foreman behind the proxy, then the GUI's packet. The GUI's leg never carries a 2719. */
        /* (Each may end with the proxy's disconnect: the old plug-in's at the restart, the new
         * one's once the GUI went.) */
        auto opening = [&](const std::string& to) {
            std::vector<std::vector<int32_t>> all = frameTypes(lab.CaptureFile(), lab.Address(1), to);
            std::vector<int32_t> first = all.size() == 1 ? all[0] : std::vector<int32_t>{};
            first.resize(std::min<size_t>(first.size(), 4));
            return first;
        };
        EXPECT_EQ(opening(lab.Address(3)), (std::vector<int32_t>{MSG_CONNECTED_OK_MSG, MSG_CHANNEL_AUTH_MSG,
                                                                 MSG_PROXY_SOURCE_MSG, kHello}));
        /* The first plug-in heard of the logon when it was made, after the GUI's packet. */
        EXPECT_EQ(opening(lab.Address(2)), (std::vector<int32_t>{MSG_CONNECTED_OK_MSG, MSG_PROXY_SOURCE_MSG,
                                                                 kHello, MSG_CHANNEL_AUTH_MSG}));
        for (const auto& types : frameTypes(lab.CaptureFile(), lab.Address(1), lab.Address(0)))
            EXPECT_EQ(std::count(types.begin(), types.end(), MSG_CHANNEL_AUTH_MSG), 0);
    }
    EXPECT_EQ(hvtest::LinesStartingWith(out, "failed 2 "),
              std::vector<std::string>{"failed 2 18 The remote machine is unknown"})
        << hvtest::ReadFile(out) << proxyTrace();
}

} // namespace
