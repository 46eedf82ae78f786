// The communications manager on a whole machine (the built process, communications and network
// managers): processes registered through hvcmgr exchange messages; the refusals of the comms
// port (another interface, another user, a stranger taking a running daemon's id); the notices
// it sends (dropped channel, machine down, unreachable process); the start of day; the ways it
// ends.
#include <arpa/inet.h>
#include <dirent.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/machinfo.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/procstart.h"
#include "core/strbase.h"
#include "hv/bytes.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/cmgr.h"
#include "messages/msgtypes.h"

namespace {

using namespace std::chrono_literals;

void Note(const std::string& file, const std::string& line) {
    hvtest::AppendLine(file, line);
}

std::vector<std::string> Lines(const std::string& file) {
    std::vector<std::string> lines;
    std::istringstream in(hvtest::ReadFile(file));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

bool HasLine(const std::string& file, const std::string& line) {
    for (const std::string& l : Lines(file))
        if (l == line)
            return true;
    return false;
}

bool WaitLine(const std::string& file, const std::string& line, std::chrono::seconds deadline = 20s) {
    return hvtest::WaitFor([&] { return HasLine(file, line); }, deadline);
}

bool WaitFile(const std::string& file, std::chrono::seconds deadline = 60s) {
    return hvtest::WaitFor([&] { return access(file.c_str(), F_OK) == 0; }, deadline);
}

/* ---- Roles the process manager starts from this program (bin/<role>.sh) ---- */

std::string RoleNotes() {
    const char* home = getenv("HVHOME");
    return std::string(home != nullptr ? home : ".") + "/notes";
}

int32_t echoPing(MsgMessageO* message, void*) {
    Note(RoleNotes(), "echo ping from " + std::to_string(message->source->processId));
    MsgPong(message);
    return eMsgWaitResultHandled;
}

/* The role hook. "echo": a daemon under the id the process manager gives it, which notes
 * "echo <id> joined" once it has joined and answers pings ("echo ping from <id>"). "gated":
 * the same daemon, which notes "gated pid <pid>" as it starts and joins only once the home
 * holds no file "gate", so that a test can hold a restart before its registration. */
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "gated") {
            Note(RoleNotes(), "gated pid " + std::to_string(getpid()));
            std::string gate = role.home + "/gate";
            if (!hvtest::WaitFor([&] { return access(gate.c_str(), F_OK) != 0; }, 60s))
                _exit(20);
        }
        if (role.name == "echo" || role.name == "gated") {
            std::string id = role.id;
            _exit(hvtest::ServeMessages(id.c_str(), "Echo", {{MSG_PING_MSG, echoPing}},
                                        [id] { Note(RoleNotes(), "echo " + id + " joined"); }));
        }
    }
};
RoleHook gRoleHook;

/* ---- Clients, in children of the test ---- */

/* Serve - a client under the id that answers pings until it has answered count of them */
int Serve(int32_t id, const std::string& notes, int count) {
    if (!hvtest::JoinAs(id))
        return 1;
    Note(notes, "joined " + std::to_string(id));
    for (int answered = 0; answered < count; answered++) {
        MsgMessageO* m = hvtest::AwaitMessage(MSG_PING_MSG, 30s);
        if (m == nullptr)
            return 3;
        Note(notes, std::to_string(id) + " ping from " + std::to_string(m->source->processId));
        MsgPong(m);
        ObjRelease(&m);
    }
    MsgQuickExit(1);
    return 0;
}

/* PingUntil - a client under the id self that pings the id until it answers */
int PingUntil(int32_t self, int32_t id, const std::string& notes) {
    if (!hvtest::JoinAs(self))
        return 1;
    MsgAddressO* to = hvtest::LocalProcess(id);
    bool answered = false;
    for (int i = 0; i < 40 && !answered; i++)
        answered = hvtest::PingOnce(to, 1s);
    ObjRelease(&to);
    Note(notes, std::to_string(self) + (answered ? " answered by " : " unanswered by ") + std::to_string(id));
    MsgQuickExit(1);
    return answered ? 0 : 4;
}

/* RoundTripToItself - a message to itself comes back only once the communications manager
 * has taken this process's registration */
bool RoundTripToItself(int32_t id) {
    MsgAddressO* self = hvtest::LocalProcess(id);
    MsgSendObject(self, MSG_PING_MSG, nullptr);
    ObjRelease(&self);
    MsgMessageO* back = hvtest::AwaitMessage(MSG_PING_MSG, 20s);
    bool ok = back != nullptr;
    ObjRelease(&back);
    return ok;
}

/* CloseSockets - closes every socket of this process, its connection among them: the
 * connection drops while the process runs on */
bool CloseSockets() {
    int closed = 0;
    DIR* fds = opendir("/proc/self/fd");
    if (fds == nullptr)
        return false;
    std::vector<int> sockets;
    while (dirent* entry = readdir(fds)) {
        char target[64] = {};
        std::string link = std::string("/proc/self/fd/") + entry->d_name;
        if (readlink(link.c_str(), target, sizeof target - 1) > 0 && strncmp(target, "socket:", 7) == 0)
            sockets.push_back(atoi(entry->d_name));
    }
    closedir(fds);
    for (int fd : sockets)
        closed += close(fd) == 0;
    return closed > 0;
}

/* The machine of these tests: "faraway" in machines.dat never answers, and a connection to
 * it is given up after a second; the "Logging Daemon" (id 7) is the echo role. */
hvtest::MachineOptions CmgrOptions(const std::string& moreMachines = "") {
    hvtest::MachineOptions options;
    options.machines =
        std::string("[faraway]\nId=5\nNetworks=") + hvtest::kUnreachableNetwork + "\n\n" + moreMachines;
    options.programs = hvtest::ProgramStanza("Logging Daemon", "bin/echo.sh");
    options.roles = {"echo"};
    return options;
}

/* The test's own children: started, waited for, and stopped by pid however the test ends. */
class Children {
public:
    ~Children() {
        for (int pid : pids_)
            if (pid > 0) {
                kill(pid, SIGTERM);
                hvtest::WaitExit(pid, 10s);
            }
    }
    int Start(const std::function<int()>& body) { return pids_.emplace_back(hvtest::StartChild(body)); }
    /* a child's exit code within the deadline, -1 when it had to be killed */
    int Wait(int pid, std::chrono::seconds deadline = 30s) {
        forget(pid);
        return hvtest::WaitExit(pid, deadline);
    }
    void Stop(int pid) {
        forget(pid);
        kill(pid, SIGTERM);
        hvtest::WaitExit(pid, 10s);
    }
    /* the child runs, and is no zombie */
    static bool Running(int pid) { return waitpid(pid, nullptr, WNOHANG) == 0; }

private:
    void forget(int pid) {
        for (int& p : pids_)
            if (p == pid)
                p = -1;
    }
    std::vector<int> pids_;
};

class Cmgr : public ::testing::Test {
protected:
    explicit Cmgr(const hvtest::MachineOptions& options = CmgrOptions()) : machine(options) {}
    void SetUp() override {
        ASSERT_TRUE(machine.IpcReady()) << "no IPC and network namespaces of the test's own";
        machine.home.write("config/hvnmgr.cfg", "[Timeouts]\nConnect=1\n");
        ASSERT_TRUE(machine.Start()) << machine.TraceText() << machine.CmgrTraceText();
    }
    std::string notes() const { return machine.home.file("notes"); }
    int Start(const std::function<int()>& body) { return children.Start(body); }
    int Wait(int pid, std::chrono::seconds deadline = 30s) { return children.Wait(pid, deadline); }

    hvtest::Machine machine;
    Children children; /* ended before the machine */
};

std::vector<int> Running(const std::string& program) {
    return hvtest::DescendantPids(hvtest::BuiltProgram(program));
}

TEST_F(Cmgr, RegisteredProcessesExchangeMessagesBothWays) {
    std::string n = notes();
    int server = Start([n] { return Serve(120, n, 1); });
    int client = Start([n] { return PingUntil(121, 120, n); });
    EXPECT_EQ(Wait(client), 0);
    EXPECT_EQ(Wait(server), 0);
    EXPECT_TRUE(HasLine(n, "120 ping from 121"));
    EXPECT_TRUE(HasLine(n, "121 answered by 120"));
}

/* What a process writes as the source of its packets: its own id, or 0 while it awaits its id
 * (the id it was registered under is put in); anything else never arrives. */
TEST_F(Cmgr, PacketsCarryTheSourceTheirConnectionRegistered) {
    struct Case {
        int32_t cookie;
        int32_t machine;  /* source machine id written into the head */
        int32_t process;  /* source process id written into the head */
        const char* seen; /* the source the receiver sees, or null when it is dropped */
    };
    static const Case cases[] = {
        {10, MSG_MACHINE_ID_LOCAL, 161, "161"},
        {11, MSG_MACHINE_ID_LOCAL, 0, "161"},
        {12, MSG_MACHINE_ID_LOCAL, 165, nullptr},
        {13, MSG_MACHINE_ID_LOCAL, MSG_PROCMGR_PROCESS_ID, nullptr},
        {14, MSG_MACHINE_ID_LOCAL, MSG_NETMGR_PROCESS_ID, nullptr},
        {15, 5, 161, nullptr},
        {16, MSG_MACHINE_ID_CHANNEL, 1, nullptr},
    };
    constexpr int32_t kLast = 99;
    std::string n = notes();
    int server = Start([n] {
        if (!hvtest::JoinAs(160))
            return 1;
        for (;;) {
            MsgMessageO* m = hvtest::AwaitMessage(MSG_PING_MSG, 30s);
            if (m == nullptr)
                return 3;
            int32_t cookie = static_cast<MsgPingO*>(m->body)->cookie;
            Note(n, "ping " + std::to_string(cookie) + " from " + std::to_string(m->source->processId));
            MsgPong(m);
            ObjRelease(&m);
            if (cookie == kLast)
                break;
        }
        MsgQuickExit(1);
        return 0;
    });
    int client = Start([] {
        if (!hvtest::JoinAs(161))
            return 1;
        MsgAddressO* to = hvtest::LocalProcess(160);
        if (!hvtest::PingUntilAnswered(to))
            return 2;
        auto send = [to](int32_t cookie, int32_t sourceMachine, int32_t sourceProcess) {
            MsgPingO* ping = nullptr;
            MsgPacketO* packet = nullptr;
            bool ok =
                ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId()) &&
                (ping->cookie = cookie, MsgCreatePacket(&packet, to, MsgLocalAddress(), MSG_PING_MSG, ping));
            if (ok) {
                auto* head = static_cast<unsigned char*>(packet->data.data);
                hv::PutLe32(head + MSG_PACKET_SOURCE_OFFSET, uint32_t(sourceMachine));
                hv::PutLe32(head + MSG_PACKET_SOURCE_OFFSET + 4, uint32_t(sourceProcess));
                ok = MsgDispatch(&packet) != 0;
            }
            ObjRelease(&packet);
            ObjRelease(&ping);
            return ok;
        };
        for (const Case& c : cases)
            if (!send(c.cookie, c.machine, c.process))
                return 3;
        if (!send(kLast, MSG_MACHINE_ID_LOCAL, 161))
            return 3;
        MsgMessageO* pong = nullptr;
        while (pong == nullptr || static_cast<MsgPingO*>(pong->body)->cookie != kLast) {
            ObjRelease(&pong);
            if ((pong = hvtest::AwaitMessage(MSG_PONG_MSG, 10s)) == nullptr)
                return 4;
        }
        ObjRelease(&pong);
        ObjRelease(&to);
        MsgQuickExit(1);
        return 0;
    });
    EXPECT_EQ(Wait(client), 0) << hvtest::ReadFile(n);
    EXPECT_EQ(Wait(server), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cookie);
        std::string prefix = "ping " + std::to_string(c.cookie) + " from ";
        std::vector<std::string> seen;
        for (const std::string& line : Lines(n))
            if (line.compare(0, prefix.size(), prefix) == 0)
                seen.push_back(line.substr(prefix.size()));
        EXPECT_EQ(seen, c.seen != nullptr ? std::vector<std::string>{c.seen} : std::vector<std::string>{});
    }
    EXPECT_TRUE(HasLine(n, "ping 99 from 161"));
}

/* No connection takes the communications manager's own id: what came on it would pass as
 * the communications manager's own word. */
TEST_F(Cmgr, NoProcessRegistersAsTheCommunicationsManager) {
    int child = Start([] {
        if (!hvtest::JoinAs(162))
            return 1;
        MsgIpcConnectO* body = nullptr;
        if (!ObjCreate(&body, MsgIpcConnectO, MSG_IPC_CONNECT_MAGIC, "i;i;i;", MemGetDefaultPoolId()))
            return 2;
        body->kind = MSG_IPC_CONNECT_PROCESS;
        body->processId = MSG_COMMMGR_PROCESS_ID;
        body->osId = int32_t(getpid());
        MsgSendObject(MsgCommMgrAddress(), MSG_IPC_CONNECT_MSG, body);
        ObjRelease(&body);
        MsgMessageO* lost = hvtest::AwaitMessage(MSG_LOST_RECEIVE_QUEUE_MSG, 10s);
        bool refused = lost != nullptr;
        ObjRelease(&lost);
        MsgQuickExit(1);
        return refused ? 0 : 3;
    });
    EXPECT_EQ(Wait(child), 0);
}

/* A connection that does not come from a process of this machine's system is closed at once;
 * one that does stays open for its registration. */
TEST_F(Cmgr, ConnectionsFromAnotherInterfaceOrUserAreClosed) {
    struct Case {
        const char* from;
        uid_t uid;
        bool closed;
    };
    const Case cases[] = {
        {"127.0.0.1", 0, false},
        {"127.0.0.2", 0, true},
        {"127.0.0.1", 65534, true},
    };
    int port = machine.Port();
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.from) + " uid " + std::to_string(c.uid));
        // 0: closed by the communications manager; 1: still open after two seconds.
        int child = Start([&c, port] {
            if (c.uid != 0 && (setgid(c.uid) != 0 || setuid(c.uid) != 0))
                return 10;
            int s = socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in a{};
            a.sin_family = AF_INET;
            inet_pton(AF_INET, c.from, &a.sin_addr);
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(uint16_t(port));
            to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
                connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0)
                return 11;
            pollfd p{s, POLLIN, 0};
            if (poll(&p, 1, 2000) == 0)
                return 1;
            char byte;
            return recv(s, &byte, 1, 0) == 0 ? 0 : 12;
        });
        EXPECT_EQ(Wait(child), c.closed ? 0 : 1);
    }
    // The refusals cost the communications manager nothing: it still routes.
    std::string n = notes();
    int server = Start([n] { return Serve(122, n, 1); });
    int client = Start([n] { return PingUntil(123, 122, n); });
    EXPECT_EQ(Wait(client), 0);
    EXPECT_EQ(Wait(server), 0);
}

/* A process of another user cannot register through the client library either: every
 * attempt is closed before its registration is read, while the client library keeps trying. */
TEST_F(Cmgr, ProcessOfAnotherUserCannotRegister) {
    std::string n = notes();
    int stranger = Start([n] {
        // The context starts while the home is still readable; only the connection is the
        // other user's.
        if (ContextInitialize() != 1 || !ProcSetId(124) || MsgGetCommsPort() <= 0)
            return 11;
        if (setgid(65534) != 0 || setuid(65534) != 0)
            return 10;
        if (MsgIpcConnect(MSG_IPC_CONNECT_PROCESS))
            Note(n, "stranger connected");
        return 0;
    });
    int client = Start([n] {
        if (!hvtest::JoinAs(125))
            return 1;
        MsgAddressO* to = hvtest::LocalProcess(124);
        bool answered = false;
        for (int i = 0; i < 3 && !answered; i++)
            answered = hvtest::PingOnce(to, 1s);
        ObjRelease(&to);
        MsgQuickExit(1);
        return answered ? 2 : 0;
    });
    EXPECT_EQ(Wait(client), 0);
    EXPECT_FALSE(HasLine(n, "stranger connected"));
    children.Stop(stranger);
}

/* A well-known id is taken over from a live registration only by the process the process
 * manager started under it; a running daemon keeps its id against a stranger. */
TEST_F(Cmgr, LiveWellKnownIdIsTakenOverOnlyByAProcessTheProcessManagerStarted) {
    std::string n = notes();
    // A stranger holds the free id 7 first, and stays.
    int squatter = Start([n] {
        if (!hvtest::JoinAs(MSG_LOGDAEMON_PROCESS_ID) || !RoundTripToItself(MSG_LOGDAEMON_PROCESS_ID))
            return 1;
        Note(n, "squatter joined");
        for (MsgMessageO* m; (m = hvtest::AwaitMessage(MSG_PING_MSG, 60s)) != nullptr; ObjRelease(&m)) {
            Note(n, "squatter ping from " + std::to_string(m->source->processId));
            MsgPong(m);
        }
        return 0;
    });
    ASSERT_TRUE(WaitLine(n, "squatter joined"));
    // A task for the logging daemon: the process manager starts it under id 7.
    int requester = Start([] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Requester", PROC_TAG_END))
            return 1;
        ProcAddressO* service = nullptr;
        bool sent = ProcCreateAddress(&service, MsgGetMachineName(MsgLocalAddress()), "Logging Daemon", 0) &&
                    ProcGiveServiceATask(service, nullptr, nullptr, 0, nullptr, 1);
        ObjRelease(&service);
        MsgQuickExit(1);
        return sent ? 0 : 2;
    });
    EXPECT_EQ(Wait(requester), 0);
    ASSERT_TRUE(WaitLine(n, "echo 7 joined")) << machine.TraceText();
    EXPECT_TRUE(Children::Running(squatter)) << "the take-over is only shown from a live holder";
    int first = Start([n] { return PingUntil(130, MSG_LOGDAEMON_PROCESS_ID, n); });
    EXPECT_EQ(Wait(first), 0);
    EXPECT_TRUE(HasLine(n, "echo ping from 130")) << hvtest::ReadFile(n);

    // Now the daemon holds it: a stranger's registration under 7 is refused and closed.
    int stranger = Start([n] {
        if (!hvtest::JoinAs(MSG_LOGDAEMON_PROCESS_ID))
            return 1;
        MsgMessageO* lost = hvtest::AwaitMessage(MSG_LOST_RECEIVE_QUEUE_MSG, 10s);
        bool refused = lost != nullptr;
        ObjRelease(&lost);
        Note(n, refused ? "stranger refused" : "stranger kept");
        return refused ? 0 : 1;
    });
    EXPECT_EQ(Wait(stranger), 0);
    int second = Start([n] { return PingUntil(131, MSG_LOGDAEMON_PROCESS_ID, n); });
    EXPECT_EQ(Wait(second), 0);
    EXPECT_TRUE(HasLine(n, "echo ping from 131")) << hvtest::ReadFile(n);
    EXPECT_FALSE(HasLine(n, "stranger kept"));
    EXPECT_EQ(hvtest::ReadFile(n).find("squatter ping"), std::string::npos) << hvtest::ReadFile(n);
    children.Stop(squatter);
}

/* The logging daemon (id 7) is the gated role. */
class CmgrGated : public Cmgr {
protected:
    CmgrGated() : Cmgr(gatedOptions()) {}
    static hvtest::MachineOptions gatedOptions() {
        hvtest::MachineOptions options = CmgrOptions();
        options.programs = hvtest::ProgramStanza("Logging Daemon", "bin/gated.sh");
        options.roles = {"gated"};
        return options;
    }
    /* the pids the daemon noted as it started, in order */
    std::vector<int> startedPids() const {
        std::vector<int> pids;
        for (const std::string& line : Lines(notes()))
            if (line.compare(0, 10, "gated pid ") == 0)
                pids.push_back(atoi(line.c_str() + 10));
        return pids;
    }
    size_t joins() const {
        size_t n = 0;
        for (const std::string& line : Lines(notes()))
            n += line == "echo 7 joined";
        return n;
    }
};

/* Once the process manager has given a well-known id, nobody else takes it, not even while
 * its daemon is dead and its restart not yet registered: a stray local process is refused,
 * and the restarted daemon gets the id and its messages. */
TEST_F(CmgrGated, ADeadDaemonsIdGoesOnlyToItsRestartNotToAStray) {
    std::string n = notes();
    int requester = Start([] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Requester", PROC_TAG_END))
            return 1;
        ProcAddressO* service = nullptr;
        bool sent = ProcCreateAddress(&service, MsgGetMachineName(MsgLocalAddress()), "Logging Daemon", 0) &&
                    ProcGiveServiceATask(service, nullptr, nullptr, 0, nullptr, 1);
        ObjRelease(&service);
        MsgQuickExit(1);
        return sent ? 0 : 2;
    });
    EXPECT_EQ(Wait(requester), 0);
    ASSERT_TRUE(hvtest::WaitFor([&] { return joins() == 1; }, 30s)) << machine.TraceText();
    int before = Start([n] { return PingUntil(130, MSG_LOGDAEMON_PROCESS_ID, n); });
    EXPECT_EQ(Wait(before), 0);
    ASSERT_EQ(startedPids().size(), 1u);

    // The daemon dies; its restart waits at the gate, unregistered.
    machine.home.write("gate", "");
    ASSERT_EQ(kill(startedPids()[0], SIGKILL), 0);
    ASSERT_TRUE(hvtest::WaitFor([&] { return startedPids().size() == 2; }, 30s)) << machine.TraceText();

    int stray = Start([n] {
        if (!hvtest::JoinAs(MSG_LOGDAEMON_PROCESS_ID))
            return 1;
        MsgMessageO* lost = hvtest::AwaitMessage(MSG_LOST_RECEIVE_QUEUE_MSG, 10s);
        bool refused = lost != nullptr;
        ObjRelease(&lost);
        Note(n, refused ? "stray refused" : "stray kept");
        for (MsgMessageO* m; !refused && (m = hvtest::AwaitMessage(MSG_PING_MSG, 30s)) != nullptr;
             ObjRelease(&m))
            Note(n, "stray ping from " + std::to_string(m->source->processId));
        return refused ? 0 : 1;
    });
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return HasLine(n, "stray refused") || HasLine(n, "stray kept"); }, 30s));
    EXPECT_TRUE(HasLine(n, "stray refused")) << machine.CmgrTraceText();
    EXPECT_NE(machine.CmgrTraceText().find("the process manager did not start it"), std::string::npos);

    unlink(machine.home.file("gate").c_str());
    ASSERT_TRUE(hvtest::WaitFor([&] { return joins() == 2; }, 30s)) << machine.TraceText();
    int after = Start([n] { return PingUntil(131, MSG_LOGDAEMON_PROCESS_ID, n); });
    EXPECT_EQ(Wait(after), 0);
    EXPECT_TRUE(HasLine(n, "echo ping from 131")) << hvtest::ReadFile(n);
    EXPECT_EQ(hvtest::ReadFile(n).find("stray ping"), std::string::npos) << hvtest::ReadFile(n);
    children.Stop(stray);
}

/* A registered connection that drops without a disconnect is reported to the process
 * manager, which takes an adopted process for dead though its pid still lives: whoever asked
 * for its death hears of it. */
TEST_F(Cmgr, DroppedConnectionIsReportedToTheProcessManager) {
    std::string n = notes();
    std::string drop = machine.home.file("drop.go"), end = machine.home.file("end.go");
    int adopted = Start([n, drop, end] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Dropper", PROC_TAG_END))
            return 1;
        Note(n, "adopted as " + std::to_string(ProcGetId()));
        if (!WaitFile(drop))
            return 2;
        MsgQuickExit(1);
        if (!CloseSockets()) /* the connection drops without a disconnect */
            return 4;
        Note(n, "dropped");
        return WaitFile(end) ? 0 : 3;
    });
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::NotedNumber(n, "adopted as ") > 0; }, 20s));
    int32_t id = hvtest::NotedNumber(n, "adopted as ");
    int watcher = Start([n, id] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Watcher", PROC_TAG_END))
            return 1;
        MsgAddressO* watched = hvtest::LocalProcess(id);
        ProcInformOnDeath(watched);
        /* a question behind the request: once it is answered, the request was served */
        ProcIsProcessRunning(id, MsgGetMachineName(MsgLocalAddress()));
        Note(n, "watching");
        MsgMessageO* died = hvtest::AwaitMessage(PMGR_PROCESS_DIED_MSG, 30s);
        auto* body = died != nullptr ? static_cast<PmgrProcessDiedO*>(died->body) : nullptr;
        if (body != nullptr && body->address != nullptr)
            Note(n, "died " + std::to_string(body->address->processId));
        ObjRelease(&died);
        ObjRelease(&watched);
        ProcCleanup(0);
        return 0;
    });
    ASSERT_TRUE(WaitLine(n, "watching"));
    hvtest::WriteFile(drop, "");
    EXPECT_EQ(Wait(watcher), 0);
    EXPECT_TRUE(HasLine(n, "died " + std::to_string(id))) << hvtest::ReadFile(n) << machine.TraceText();
    EXPECT_TRUE(HasLine(n, "dropped"));
    EXPECT_TRUE(Children::Running(adopted)) << "the adopted process's pid still lives";
    hvtest::WriteFile(end, "");
    EXPECT_EQ(Wait(adopted), 0);
}

/* sendDropped - NMGR_CONNECTION_DROPPED_MSG for faraway from this process */
bool SendDropped() {
    CmgrMachineNameO* body = nullptr;
    if (!ObjCreate(&body, CmgrMachineNameO, NMGR_CONNECTION_DROPPED_MAGIC, NMGR_CONNECTION_DROPPED_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    body->machineName = StrDuplicateIntoPool("faraway", MemGetDefaultPoolId());
    bool sent = MsgSendObject(MsgCommMgrAddress(), NMGR_CONNECTION_DROPPED_MSG, body) != 0;
    ObjRelease(&body);
    return sent;
}

/* SendToFaraway - a ping for a process of faraway, and the notice the network manager
 * returns once it has given the machine up; the type of the returned message, or -1 */
int32_t SendToFaraway() {
    MsgAddressO* far = nullptr;
    MsgCreateAddress(&far, "faraway", MSG_LOGDAEMON_PROCESS_ID);
    MsgSendObject(far, MSG_PING_MSG, nullptr);
    ObjRelease(&far);
    MsgMessageO* back = hvtest::AwaitMessage(NMGR_MACHINE_UNREACHABLE_MSG, 20s);
    auto* body = back != nullptr ? static_cast<NmgrMachineUnreachableO*>(back->body) : nullptr;
    int32_t type =
        body != nullptr && back->source->processId == MSG_NETMGR_PROCESS_ID ? body->messageType : -1;
    ObjRelease(&back);
    return type;
}

/* Only the network manager's report fans out, and only to processes from id 4 on. */
TEST_F(Cmgr, MachineDownGoesToEveryProcessFromIdFourOn) {
    std::string n = notes();
    auto listener = [n](int32_t id) {
        return [n, id] {
            // Only once its registration is taken can a notice find this process.
            if (!hvtest::JoinAs(id) || !RoundTripToItself(id))
                return 1;
            Note(n, "joined " + std::to_string(id));
            // The first notice within 20 seconds, then any other within two more.
            for (auto wait = 20s;; wait = 2s) {
                MsgMessageO* m = hvtest::AwaitMessage(CMGR_MACHINE_DOWN_MSG, wait);
                if (m == nullptr) {
                    MsgQuickExit(1);
                    return 0;
                }
                auto* body = static_cast<CmgrMachineNameO*>(m->body);
                Note(n, std::to_string(id) + " down " + (body != nullptr ? body->machineName : "?") +
                            " from " + std::to_string(m->source->processId));
                ObjRelease(&m);
            }
        };
    };
    /* In this network of only loopback, an address of faraway's network on loopback makes a
     * connection to faraway wait for an answer that never comes, instead of failing at once:
     * the network manager gives the machine up after its connect time-out and reports it. */
    hvtest::RunResult route =
        hvtest::RunProgram("/bin/sh", {"-c", "PATH=$PATH:/usr/sbin:/sbin ip addr add 192.0.2.1/24 dev lo"});
    ASSERT_EQ(route.status, 0) << route.err;
    int a = Start(listener(150));
    int b = Start(listener(151));
    ASSERT_TRUE(WaitLine(n, "joined 150") && WaitLine(n, "joined 151"));
    // A forged report first, then the network manager's own, when it gives faraway up.
    int forger = Start([n] {
        if (!hvtest::JoinAs(152) || !SendDropped())
            return 1;
        MsgQuickExit(1);
        return 0;
    });
    EXPECT_EQ(Wait(forger), 0);
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return machine.CmgrTraceText().find("NMGR_CONNECTION_DROPPED_MSG not from the network manager") !=
               std::string::npos;
    }));
    int sender = Start([] {
        if (!hvtest::JoinAs(153))
            return 1;
        int32_t type = SendToFaraway();
        MsgQuickExit(1);
        return type == MSG_PING_MSG ? 0 : 2;
    });
    EXPECT_EQ(Wait(sender, 60s), 0);
    EXPECT_TRUE(WaitLine(n, "150 down faraway from 2"));
    EXPECT_TRUE(WaitLine(n, "151 down faraway from 2"));
    EXPECT_EQ(Wait(a), 0);
    EXPECT_EQ(Wait(b), 0);
    int downs = 0;
    for (const std::string& line : Lines(n))
        downs += line.find(" down ") != std::string::npos;
    EXPECT_EQ(downs, 2) << hvtest::ReadFile(n);
    // The managers themselves (ids 1 to 3) are not told: none of them notes a machine down.
    EXPECT_EQ(machine.TraceText().find("Machine down: faraway"), std::string::npos);
    EXPECT_EQ(machine.NmgrTraceText().find("Machine down: faraway"), std::string::npos);
}

/* A process started outside registers with id 0 and is reachable under the id the process
 * manager gives it. */
TEST_F(Cmgr, AdoptedProcessIsReachableUnderTheIdTheProcessManagerGives) {
    std::string n = notes();
    int adopted = Start([n] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_END))
            return 1;
        Note(n, "adopted as " + std::to_string(ProcGetId()));
        MsgMessageO* m = hvtest::AwaitMessage(MSG_PING_MSG, 30s);
        if (m == nullptr)
            return 2;
        MsgPong(m);
        ObjRelease(&m);
        MsgQuickExit(1);
        return 0;
    });
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::NotedNumber(n, "adopted as ") > 0; }, 20s))
        << hvtest::ReadFile(n) << machine.TraceText();
    int32_t id = hvtest::NotedNumber(n, "adopted as ");
    /* an id of the process manager's counter, not a well-known one */
    EXPECT_GE(id, 100);
    int client = Start([n, id] { return PingUntil(id == 191 ? 192 : 191, id, n); });
    EXPECT_EQ(Wait(client), 0);
    EXPECT_EQ(Wait(adopted), 0);
}

/* A message for a process nobody registered comes back to its sender. */
TEST_F(Cmgr, MessageForAnUnregisteredProcessIsReturnedAsUnreachable) {
    int child = Start([] {
        if (!hvtest::JoinAs(160))
            return 1;
        MsgAddressO* nobody = hvtest::LocalProcess(161);
        MsgSendObject(nobody, MSG_PING_MSG, nullptr);
        ObjRelease(&nobody);
        MsgMessageO* back = hvtest::AwaitMessage(CMGR_PROCESS_UNREACHABLE_MSG, 10s);
        // The body's first field is the address the message was for, then its type.
        auto* body = back != nullptr ? static_cast<CmgrProcessUnreachableO*>(back->body) : nullptr;
        bool ok = back != nullptr && back->source->processId == MSG_COMMMGR_PROCESS_ID && body != nullptr &&
                  body->destination != nullptr && body->destination->processId == 161 &&
                  body->type == MSG_PING_MSG;
        ObjRelease(&back);
        MsgQuickExit(1);
        return ok ? 0 : 2;
    });
    EXPECT_EQ(Wait(child), 0);
}

/* A machine whose process manager is held in its start-up, waiting for its network manager,
 * which starts only once the test releases it: the process manager sends
 * PMGR_READY_MSG, and so ends the communications manager's start of day, only after that.
 * Its trace file, which has every packet it takes, shows what reached it. */
class HeldStartOfDay {
public:
    HeldStartOfDay() : machine(options()) {}
    static hvtest::MachineOptions options() {
        hvtest::MachineOptions o;
        o.holdNetworkManager = true;
        return o;
    }
    /* hvpmgr startup, and the wait until the communications manager is attached and the
     * network manager is awaited */
    bool Begin() {
        return machine.IpcReady() && machine.Run({"startup"}).status == 0 &&
               hvtest::WaitFor([&] { return machine.Traced("Started process 3"); }, 30s);
    }
    void Release() { machine.ReleaseNetworkManager(); }
    bool Reached(int32_t type, int32_t from) const {
        return machine.TracedMatching("Got " + std::to_string(type) +
                                      " from -?[0-9]+:" + std::to_string(from) + " for ");
    }
    ~HeldStartOfDay() { Release(); }

    hvtest::Machine machine;
    Children children;
};

/* daemonOf7 - a client under id 7 that notes the cookies of three pings */
int DaemonOf7(const std::string& n) {
    if (!hvtest::JoinAs(MSG_LOGDAEMON_PROCESS_ID))
        return 1;
    Note(n, "joined 7");
    for (int i = 0; i < 3; i++) {
        MsgMessageO* m = hvtest::AwaitMessage(MSG_PING_MSG, 60s);
        if (m == nullptr)
            return 2;
        Note(n, "ping " + std::to_string(static_cast<MsgPingO*>(m->body)->cookie));
        ObjRelease(&m);
    }
    MsgQuickExit(1);
    return 0;
}

/* pingsTo7 - a client under id 180 that sends three pings to 7, and a status report behind
 * them on the same connection when asked */
int PingsTo7(bool status) {
    if (!hvtest::JoinAs(180))
        return 1;
    MsgAddressO* to = hvtest::LocalProcess(MSG_LOGDAEMON_PROCESS_ID);
    for (int32_t cookie = 1; cookie <= 3; cookie++) {
        MsgPingO* ping = nullptr;
        ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId());
        ping->cookie = cookie;
        MsgSendObject(to, MSG_PING_MSG, ping);
        ObjRelease(&ping);
    }
    ObjRelease(&to);
    if (status)
        ProcSendStatus(PROC_STATE_BUSY);
    MsgQuickExit(1);
    return 0;
}

/* During the start of day a process awaiting adoption waits (its status report with it)
 * instead of being refused, and a message for another process waits until PMGR_READY_MSG,
 * then arrives in the order sent. */
TEST(CmgrStartOfDay, HoldsMessagesUntilTheProcessManagerIsReady) {
    HeldStartOfDay held;
    ASSERT_TRUE(held.Begin()) << held.machine.TraceText();
    std::string n = held.machine.home.file("notes");
    int daemon = held.children.Start([n] { return DaemonOf7(n); });
    ASSERT_TRUE(WaitLine(n, "joined 7"));
    int sender = held.children.Start([] { return PingsTo7(false); });
    EXPECT_EQ(held.children.Wait(sender), 0);
    std::string a = held.machine.home.file("adoptee");
    int adopted = held.children.Start([a] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_END))
            return 1;
        Note(a, "adopted as " + std::to_string(ProcGetId()));
        MsgQuickExit(1);
        return 0;
    });
    EXPECT_FALSE(hvtest::WaitFor([&] { return held.Reached(PMGR_PROCESS_INITIAL_STATUS_MSG, 0); }, 2s))
        << "the adoptee's status passed during the start of day";
    EXPECT_EQ(hvtest::ReadFile(n).find("ping"), std::string::npos) << hvtest::ReadFile(n);
    EXPECT_FALSE(held.machine.Traced("Enter main loop")) << "the start-up was not held";
    held.Release();
    EXPECT_EQ(held.children.Wait(daemon, 60s), 0);
    EXPECT_EQ(hvtest::ReadFile(n), "joined 7\nping 1\nping 2\nping 3\n");
    /* Held, not refused: it is adopted once the start of day is over. */
    EXPECT_EQ(held.children.Wait(adopted, 60s), 0);
    EXPECT_GE(hvtest::NotedNumber(a, "adopted as "), 100) << hvtest::ReadFile(a);
}

/* During the start of day the process manager's traffic passes at once: a status report
 * reaches it while the messages sent before it on the same connection still wait. (The
 * process manager, waiting for its network manager, keeps a status from another process for
 * its main loop, so the machine still comes up after this.) */
TEST(CmgrStartOfDay, StatusReportReachesTheProcessManagerAtOnce) {
    HeldStartOfDay held;
    ASSERT_TRUE(held.Begin()) << held.machine.TraceText();
    std::string n = held.machine.home.file("notes");
    int daemon = held.children.Start([n] { return DaemonOf7(n); });
    ASSERT_TRUE(WaitLine(n, "joined 7"));
    int sender = held.children.Start([] { return PingsTo7(true); });
    EXPECT_EQ(held.children.Wait(sender), 0);
    EXPECT_TRUE(hvtest::WaitFor([&] { return held.Reached(PMGR_PROCESS_STATUS_MSG, 180); }, 20s))
        << held.machine.TraceText();
    EXPECT_EQ(hvtest::ReadFile(n), "joined 7\n");
    /* The early report does not cost the machine its start: once the network manager is let
     * go, the process manager comes up and the held pings reach 7. */
    held.Release();
    EXPECT_TRUE(hvtest::WaitFor([&] { return held.machine.Traced("Enter main loop"); }, 60s))
        << held.machine.TraceText();
    EXPECT_TRUE(WaitLine(n, "ping 3")) << hvtest::ReadFile(n);
    held.children.Stop(daemon);
}

/* A machine whose machines.dat also names "nearby", another name of this machine. */
class CmgrNearby : public Cmgr {
protected:
    CmgrNearby() : Cmgr(CmgrOptions("[nearby]\nId=6\nNetworks=127.0.0.1\nLoopback=true\n\n")) {}
};

/* Routing word 3 reaches the network manager, which answers machine questions and returns
 * what it cannot carry to the sender. */
TEST_F(CmgrNearby, NetworkManagerAnswersThroughTheCommunicationsManager) {
    std::string n = notes();
    int child = Start([n] {
        if (!hvtest::JoinAs(170))
            return 1;
        for (const char* name : {"nearby", "nosuchhost"})
            Note(n, std::string(name) + " " + std::to_string(MachInfoFind(name)));
        Note(n, "unreachable type " + std::to_string(SendToFaraway()));
        MsgQuickExit(1);
        return 0;
    });
    EXPECT_EQ(Wait(child, 60s), 0);
    EXPECT_TRUE(HasLine(n, "nearby 1")) << hvtest::ReadFile(n);
    EXPECT_TRUE(HasLine(n, "nosuchhost 0")) << hvtest::ReadFile(n);
    EXPECT_TRUE(HasLine(n, "unreachable type " + std::to_string(MSG_PING_MSG))) << hvtest::ReadFile(n);
}

/* The machine as configured for use, without trace files: its start is seen from a probe
 * that the network manager answers, not from a trace. */
class CmgrWithoutTraceFiles : public Cmgr {
protected:
    CmgrWithoutTraceFiles()
        : Cmgr([] {
              hvtest::MachineOptions options = CmgrOptions();
              options.traceFiles = false;
              return options;
          }()) {}
};

TEST_F(CmgrWithoutTraceFiles, MachineServesAndStartsAgainWritingNoTraceFile) {
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first start" : "started again");
        std::string n = notes();
        int server = Start([n] { return Serve(120, n, 1); });
        int client = Start([n] { return PingUntil(121, 120, n); });
        EXPECT_EQ(Wait(client), 0);
        EXPECT_EQ(Wait(server), 0);
        EXPECT_TRUE(HasLine(n, "121 answered by 120")) << hvtest::ReadFile(n);
        EXPECT_EQ(hvtest::TraceTextIn(machine.home.path(), ""), "") << "no daemon wrote a trace file";
        ASSERT_TRUE(machine.Shutdown());
        hvtest::WriteFile(n, "");
        if (round == 0) {
            ASSERT_TRUE(machine.Start());
        }
    }
}

/* The process manager's shutdown ends it in order; losing the process manager ends it too. */
/* A kB figure of /proc/<pid>/status ("VmRSS", "VmSize"), -1 when there is none */
long StatusKb(int pid, const std::string& key) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, key.size() + 1, key + ":") == 0)
            return atol(line.c_str() + key.size() + 1);
    return -1;
}

/* A connection of the test's own to the comms port, from 127.0.0.1, or -1 */
int ConnectComms(int port) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(uint16_t(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&to), sizeof to) == 0)
        return s;
    if (s >= 0)
        close(s);
    return -1;
}

int LocalPort(int s) {
    sockaddr_in a{};
    socklen_t length = sizeof a;
    return getsockname(s, reinterpret_cast<sockaddr*>(&a), &length) == 0 ? ntohs(a.sin_port) : -1;
}

/* Whether the communications manager has read everything sent on the connections from the
 * given ports: the receive queues of its ends of them are empty (/proc/net/tcp) */
bool AllRead(int commsPort, const std::set<int>& from) {
    std::ifstream in("/proc/net/tcp");
    std::string line;
    std::getline(in, line);
    size_t seen = 0;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues;
        fields >> slot >> local >> remote >> state >> queues;
        int localPort = int(strtol(local.substr(local.find(':') + 1).c_str(), nullptr, 16));
        int remotePort = int(strtol(remote.substr(remote.find(':') + 1).c_str(), nullptr, 16));
        if (localPort != commsPort || from.count(remotePort) == 0)
            continue;
        if (strtol(queues.substr(queues.find(':') + 1).c_str(), nullptr, 16) != 0)
            return false;
        seen++;
    }
    return seen == from.size();
}

/* The head of a packet announcing the given length, as a stranger's connection sends it */
std::string AnnouncingHead(uint32_t length) {
    std::string head(MSG_PACKET_HEAD_SIZE, '\0');
    hv::PutLe32(reinterpret_cast<unsigned char*>(head.data()) + MSG_PACKET_LENGTH_OFFSET, length);
    hv::PutLe32(reinterpret_cast<unsigned char*>(head.data()) + MSG_PACKET_TYPE_OFFSET, MSG_PING_MSG);
    return head;
}

/* Under the address sanitizer an allocation that fails ends the process unless it may return
 * null: the machine's processes get that option, as a plain build behaves. */
class CmgrMemory : public Cmgr {
protected:
    void SetUp() override {
        const char* options = getenv("ASAN_OPTIONS");
        std::string more = std::string(options != nullptr ? options : "") + ":allocator_may_return_null=1";
        setenv("ASAN_OPTIONS", more.c_str(), 1);
        Cmgr::SetUp();
    }
};

/* Heads that announce the largest packet cost the communications manager only the bytes
 * that came; a packet whose bytes outgrow what it may allocate is refused, its connection
 * closed, and the communications manager serves on. */
TEST_F(CmgrMemory, AnnouncedPacketsTakeMemoryOnlyAsTheirBytesArrive) {
    std::vector<int> cmgr = Running("hvcmgr");
    ASSERT_EQ(cmgr.size(), 1u);
    const int pid = cmgr[0];
    const int port = machine.Port();
    std::string kilobyte = AnnouncingHead(MSG_CHANNEL_MAX_PACKET);
    kilobyte.append(1024 - kilobyte.size(), 'k');
    std::vector<int> sockets;
    std::set<int> ports;
    for (int i = 0; i < 50; i++) {
        int s = ConnectComms(port);
        ASSERT_GE(s, 0);
        sockets.push_back(s);
        ports.insert(LocalPort(s));
        ASSERT_EQ(send(s, kilobyte.data(), kilobyte.size(), MSG_NOSIGNAL), ssize_t(kilobyte.size()));
    }
    EXPECT_TRUE(hvtest::WaitFor([&] { return AllRead(port, ports); }, 30s));
    long rss = StatusKb(pid, "VmRSS");
    EXPECT_GT(rss, 0);
    EXPECT_LT(rss, 64 * 1024) << "kB resident after 50 announced packets of 256 MiB";
    printf("hvcmgr resident after 50 announced packets of 256 MiB: %ld kB\n", rss);

    // Room for about 40 MiB more: a packet that keeps coming outgrows it.
    long size = StatusKb(pid, "VmSize");
    ASSERT_GT(size, 0);
    rlimit capped{rlim_t(size + 40 * 1024) * 1024, rlim_t(size + 40 * 1024) * 1024};
    rlimit before{};
    ASSERT_EQ(prlimit(pid, RLIMIT_AS, &capped, &before), 0);
    int flood = sockets[0];
    std::string chunk(1 << 20, 'f');
    bool closed = false;
    int floodMib = 0;
    for (int mib = 0; mib < 250 && !closed; mib++, floodMib++) {
        size_t sent = 0;
        while (sent < chunk.size() && !closed) {
            pollfd p{flood, POLLOUT, 0};
            if (poll(&p, 1, 20000) != 1) {
                closed = false;
                mib = 250;
                break;
            }
            ssize_t n = send(flood, chunk.data() + sent, chunk.size() - sent, MSG_NOSIGNAL);
            if (n < 0)
                closed = true;
            else
                sent += size_t(n);
        }
    }
    EXPECT_TRUE(closed) << "the connection of the packet that could not be had is closed";
    printf("connection closed after %d MiB of one packet's bytes\n", floodMib);
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return machine.CmgrTraceText().find("Failed to allocate") != std::string::npos; }, 20s))
        << machine.CmgrTraceText();
    ASSERT_EQ(Running("hvcmgr"), cmgr) << "the communications manager still runs";

    // It still routes, under the cap, and the other connections stay open.
    std::string n = notes();
    int server = Start([n] { return Serve(126, n, 1); });
    int client = Start([n] { return PingUntil(127, 126, n); });
    EXPECT_EQ(Wait(client), 0);
    EXPECT_EQ(Wait(server), 0);
    for (size_t i = 1; i < sockets.size(); i++) {
        pollfd p{sockets[i], POLLIN, 0};
        EXPECT_EQ(poll(&p, 1, 0), 0) << "connection " << i << " was closed";
    }
    prlimit(pid, RLIMIT_AS, &before, nullptr);
    for (int s : sockets)
        close(s);
}

TEST_F(Cmgr, EndsInOrderOnShutdown) {
    ASSERT_EQ(Running("hvcmgr").size(), 1u);
    EXPECT_TRUE(machine.Shutdown());
    EXPECT_TRUE(hvtest::WaitFor([] { return Running("hvcmgr").empty(); }, 20s));
    EXPECT_NE(machine.CmgrTraceText().find("TRUE = CmgrMainLoop() bDone TRUE"), std::string::npos)
        << machine.CmgrTraceText();
}

TEST_F(Cmgr, EndsWhenTheProcessManagerConnectionIsLost) {
    std::vector<int> cmgr = Running("hvcmgr");
    ASSERT_EQ(cmgr.size(), 1u);
    ASSERT_GT(machine.PmgrPid(), 0);
    /* Killed outright, it tells nobody: the communications manager sees only its connection
     * drop, and (this process being the subreaper) becomes this process's child. */
    kill(machine.PmgrPid(), SIGKILL);
    EXPECT_EQ(hvtest::WaitExit(cmgr[0], 20s), 1);
    EXPECT_NE(machine.CmgrTraceText().find("Lost the connection of the process manager"), std::string::npos);
}

} // namespace

namespace {

/* Exactly one argument, the process id, is accepted. */
TEST(CmgrCommandLine, WrongArgumentCountFailsAtOnce) {
    hvtest::TempHome home;
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"2", "extra"}}) {
        SCOPED_TRACE(args.size());
        EXPECT_EQ(hvtest::RunProgram(hvtest::BuiltProgram("hvcmgr"), args).status, 1);
    }
}

} // namespace
