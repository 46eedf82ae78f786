// The communications manager, run for real: processes registered through hvcmgr exchange
// messages; the refusals of the comms port (another interface, another user, a stranger
// taking a running daemon's id); the notices it sends (dropped channel, machine down,
// unreachable process); the ways it ends.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <string>

#include "cmgrmachine.h"
#include "hvmachine.h"
#include "core/machinfo.h"
#include "core/msgchannel.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "messages/cmgr.h"

namespace {

using cmgrtest::HasLine;
using cmgrtest::Machine;
using cmgrtest::Note;

/* NMGR_MACHINE_UNREACHABLE "i;o;i;o;": a message the network manager could not carry. */
struct MachineUnreachableO {
    int32_t reserved;
    MsgAddressO* destination;
    int32_t type;
    void* body;
};

bool WaitLine(const std::string& file, const std::string& line, int seconds = 20) {
    return hvtest::WaitFor([&] { return HasLine(file, line); }, std::chrono::seconds(seconds));
}

/* serve - a client that answers pings until it has answered count of them or the seconds pass */
int Serve(int32_t id, const std::string& notes, int count, const std::string& go = "") {
    if (!go.empty() && !hvtest::WaitFor([&] { return access(go.c_str(), F_OK) == 0; }))
        return 2;
    if (!cmgrtest::Join(id))
        return 1;
    Note(notes, "joined " + std::to_string(id));
    for (int answered = 0; answered < count;) {
        MsgMessageO* m = cmgrtest::Await(MSG_PING_MSG, 30);
        if (m == nullptr)
            return 3;
        Note(notes, std::to_string(id) + " ping from " + std::to_string(m->source->processId));
        MsgPong(m);
        ObjRelease(&m);
        answered++;
    }
    MsgQuickExit(1);
    return 0;
}

/* pingUntil - a client that pings the id until it answers */
int PingUntil(int32_t self, int32_t id, const std::string& notes) {
    if (!cmgrtest::Join(self))
        return 1;
    MsgAddressO* to = cmgrtest::Local(id);
    bool answered = false;
    for (int i = 0; i < 40 && !answered; i++)
        answered = cmgrtest::Ping(to, 1);
    ObjRelease(&to);
    Note(notes, std::to_string(self) + (answered ? " answered by " : " unanswered by ") + std::to_string(id));
    MsgQuickExit(1);
    return answered ? 0 : 4;
}

class Cmgr : public ::testing::Test {
protected:
    /* ownNetwork: the machine gets a network of only loopback, entered before its
     * communications manager starts (its processes reach it through loopback) */
    explicit Cmgr(bool ownNetwork = false) : ownNetwork_(ownNetwork && hvtest::EnterOwnNetwork()) {}
    void SetUp() override {
        ASSERT_TRUE(machine.Ready()) << hvtest::ReadFile(machine.home.file("cmgr.out"))
                                     << hvtest::ReadFile(machine.Notes()) << "pmgr exit "
                                     << hvtest::WaitExit(machine.pmgr, std::chrono::seconds(1));
    }
    std::string notes() const { return machine.home.file("notes"); }

    bool ownNetwork_;
    Machine machine;
};

/* A machine for the built network manager, which announces its machine on the network. */
class CmgrOwnNetwork : public Cmgr {
protected:
    CmgrOwnNetwork() : Cmgr(true) {}
};

TEST_F(Cmgr, RegisteredProcessesExchangeMessagesBothWays) {
    std::string n = notes();
    int server = machine.Start([n] { return Serve(120, n, 1); });
    int client = machine.Start([n] { return PingUntil(121, 120, n); });
    EXPECT_EQ(machine.Wait(client), 0);
    EXPECT_EQ(machine.Wait(server), 0);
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
    int server = machine.Start([n] {
        if (!cmgrtest::Join(160))
            return 1;
        for (;;) {
            MsgMessageO* m = cmgrtest::Await(MSG_PING_MSG, 30);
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
    int client = machine.Start([] {
        if (!cmgrtest::Join(161))
            return 1;
        MsgAddressO* to = cmgrtest::Local(160);
        if (!hvtest::PingUntilAnswered(to))
            return 2;
        auto send = [to](int32_t cookie, int32_t sourceMachine, int32_t sourceProcess) {
            MsgPingO* ping = nullptr;
            MsgPacketO* packet = nullptr;
            bool ok =
                ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId()) &&
                (ping->cookie = cookie, MsgCreatePacket(&packet, to, MsgLocalAddress(), MSG_PING_MSG, ping));
            if (ok) {
                cmgrtest::detail::put32(
                    static_cast<unsigned char*>(packet->data.data) + MSG_PACKET_SOURCE_OFFSET, sourceMachine);
                cmgrtest::detail::put32(static_cast<unsigned char*>(packet->data.data) +
                                            MSG_PACKET_SOURCE_OFFSET + 4,
                                        sourceProcess);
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
            if ((pong = cmgrtest::Await(MSG_PONG_MSG, 10)) == nullptr)
                return 4;
        }
        ObjRelease(&pong);
        ObjRelease(&to);
        MsgQuickExit(1);
        return 0;
    });
    EXPECT_EQ(machine.Wait(client), 0) << hvtest::ReadFile(n);
    EXPECT_EQ(machine.Wait(server), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cookie);
        std::string prefix = "ping " + std::to_string(c.cookie) + " from ";
        std::vector<std::string> seen;
        for (const std::string& line : cmgrtest::Lines(n))
            if (line.compare(0, prefix.size(), prefix) == 0)
                seen.push_back(line.substr(prefix.size()));
        EXPECT_EQ(seen, c.seen != nullptr ? std::vector<std::string>{c.seen} : std::vector<std::string>{});
    }
    EXPECT_TRUE(HasLine(n, "ping 99 from 161"));
}

/* No connection takes the communications manager's own id: what came on it would pass as
 * the communications manager's own word. */
TEST_F(Cmgr, NoProcessRegistersAsTheCommunicationsManager) {
    int child = machine.Start([] {
        if (!cmgrtest::Join(162))
            return 1;
        MsgIpcConnectO* body = nullptr;
        if (!ObjCreate(&body, MsgIpcConnectO, MSG_IPC_CONNECT_MAGIC, "i;i;i;", MemGetDefaultPoolId()))
            return 2;
        body->kind = MSG_IPC_CONNECT_PROCESS;
        body->processId = MSG_COMMMGR_PROCESS_ID;
        body->osId = int32_t(getpid());
        MsgSendObject(MsgCommMgrAddress(), MSG_IPC_CONNECT_MSG, body);
        ObjRelease(&body);
        MsgMessageO* lost = cmgrtest::Await(MSG_LOST_RECEIVE_QUEUE_MSG, 10);
        bool refused = lost != nullptr;
        ObjRelease(&lost);
        MsgQuickExit(1);
        return refused ? 0 : 3;
    });
    EXPECT_EQ(machine.Wait(child), 0);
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
        int child = machine.Start([&c, port] {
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
        EXPECT_EQ(machine.Wait(child), c.closed ? 0 : 1);
    }
    // The refusals cost the communications manager nothing: it still routes.
    std::string n = notes();
    int server = machine.Start([n] { return Serve(122, n, 1); });
    int client = machine.Start([n] { return PingUntil(123, 122, n); });
    EXPECT_EQ(machine.Wait(client), 0);
    EXPECT_EQ(machine.Wait(server), 0);
}

/* A process of another user cannot register through the client library either: every
 * attempt is closed before its registration is read, while the client library keeps trying. */
TEST_F(Cmgr, ProcessOfAnotherUserCannotRegister) {
    std::string n = notes();
    int stranger = machine.Start([n] {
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
    int client = machine.Start([n] {
        if (!cmgrtest::Join(125))
            return 1;
        MsgAddressO* to = cmgrtest::Local(124);
        bool answered = false;
        for (int i = 0; i < 3 && !answered; i++)
            answered = cmgrtest::Ping(to, 1);
        ObjRelease(&to);
        MsgQuickExit(1);
        return answered ? 2 : 0;
    });
    EXPECT_EQ(machine.Wait(client), 0);
    EXPECT_FALSE(HasLine(n, "stranger connected"));
    machine.Stop(stranger);
}

/* A running daemon keeps its well-known id against a stranger; a process the process manager
 * started under that id takes it over. */
TEST_F(Cmgr, LiveWellKnownIdIsTakenOverOnlyByAProcessTheProcessManagerStarted) {
    std::string n = notes();
    int daemon = machine.Start([n] { return Serve(7, n, 2); });
    ASSERT_TRUE(WaitLine(n, "joined 7"));
    int stranger = machine.Start([n] {
        if (!cmgrtest::Join(7))
            return 1;
        MsgMessageO* lost = cmgrtest::Await(MSG_LOST_RECEIVE_QUEUE_MSG, 10);
        bool refused = lost != nullptr;
        ObjRelease(&lost);
        Note(n, refused ? "stranger refused" : "stranger kept");
        return refused ? 0 : 1;
    });
    EXPECT_EQ(machine.Wait(stranger), 0);
    int first = machine.Start([n] { return PingUntil(130, 7, n); });
    EXPECT_EQ(machine.Wait(first), 0);
    EXPECT_TRUE(HasLine(n, "7 ping from 130")) << hvtest::ReadFile(n);

    // The process manager records the new process under id 7 before it registers.
    std::string go = machine.home.file("go");
    int successor = machine.Start([n, go] { return Serve(7, n, 1, go); });
    ASSERT_TRUE(machine.Vouch(7, successor));
    hvtest::WriteFile(go, "");
    ASSERT_TRUE(WaitLine(n, "joined 7") && hvtest::WaitFor([&] {
                    int joined = 0;
                    for (const std::string& line : cmgrtest::Lines(n))
                        joined += line == "joined 7";
                    return joined == 2;
                }));
    int second = machine.Start([n] { return PingUntil(131, 7, n); });
    EXPECT_EQ(machine.Wait(second), 0);
    EXPECT_EQ(machine.Wait(successor), 0);
    EXPECT_FALSE(HasLine(n, "stranger kept"));
    machine.Stop(daemon);
}

TEST_F(Cmgr, DroppedConnectionIsReportedToTheProcessManager) {
    std::string n = notes();
    int child = machine.Start([n] {
        if (!cmgrtest::Join(140))
            return 1;
        MsgQuickExit(1); /* the connection drops without a disconnect */
        return 0;
    });
    EXPECT_EQ(machine.Wait(child), 0);
    EXPECT_TRUE(WaitLine(machine.Notes(), "got " + std::to_string(CMGR_DROPPED_CHANNEL_MSG) + " 140"))
        << hvtest::ReadFile(machine.Notes());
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

/* Only the network manager's report fans out, and only to processes from id 4 on. */
TEST_F(Cmgr, MachineDownGoesToEveryProcessFromIdFourOn) {
    std::string n = notes();
    std::string go = machine.home.file("go");
    auto listener = [n](int32_t id) {
        return [n, id] {
            if (!cmgrtest::Join(id))
                return 1;
            // A message to itself comes back only once the communications manager has
            // taken the registration: only then can a notice find this process.
            MsgAddressO* self = cmgrtest::Local(id);
            MsgSendObject(self, MSG_PING_MSG, nullptr);
            ObjRelease(&self);
            MsgMessageO* back = cmgrtest::Await(MSG_PING_MSG, 20);
            if (back == nullptr)
                return 2;
            ObjRelease(&back);
            Note(n, "joined " + std::to_string(id));
            // The first notice within 20 seconds, then any other within two more.
            for (int32_t wait = 20;; wait = 2) {
                MsgMessageO* m = cmgrtest::Await(CMGR_MACHINE_DOWN_MSG, wait);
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
    int a = machine.Start(listener(150));
    int b = machine.Start(listener(151));
    ASSERT_TRUE(WaitLine(n, "joined 150") && WaitLine(n, "joined 151"));
    // A forged report first, then (on the same path, so after it) a ping round trip.
    int forger = machine.Start([n] {
        if (!cmgrtest::Join(152) || !SendDropped())
            return 1;
        Note(n, "forged");
        MsgQuickExit(1);
        return 0;
    });
    EXPECT_EQ(machine.Wait(forger), 0);
    int network = machine.Start([n] {
        if (!cmgrtest::Join(MSG_NETMGR_PROCESS_ID) || !SendDropped())
            return 1;
        MsgQuickExit(1);
        return 0;
    });
    EXPECT_EQ(machine.Wait(network), 0);
    EXPECT_TRUE(WaitLine(n, "150 down faraway from 2"));
    EXPECT_TRUE(WaitLine(n, "151 down faraway from 2"));
    EXPECT_EQ(machine.Wait(a), 0);
    EXPECT_EQ(machine.Wait(b), 0);
    int downs = 0;
    for (const std::string& line : cmgrtest::Lines(n))
        downs += line.find(" down ") != std::string::npos;
    EXPECT_EQ(downs, 2) << hvtest::ReadFile(n);
    EXPECT_FALSE(HasLine(machine.Notes(), "got " + std::to_string(CMGR_MACHINE_DOWN_MSG) + " 2"));
}

/* A process started outside registers with id 0 and is reachable under the id the process
 * manager gives it. */
TEST_F(Cmgr, AdoptedProcessIsReachableUnderTheIdTheProcessManagerGives) {
    std::string n = notes();
    int adopted = machine.Start([n] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_END))
            return 1;
        Note(n, "adopted as " + std::to_string(ProcGetId()));
        MsgMessageO* m = cmgrtest::Await(MSG_PING_MSG, 30);
        if (m == nullptr)
            return 2;
        MsgPong(m);
        ObjRelease(&m);
        MsgQuickExit(1);
        return 0;
    });
    ASSERT_TRUE(WaitLine(n, "adopted as 190"))
        << hvtest::ReadFile(n) << hvtest::ReadFile(machine.Notes()) << machine.Wait(adopted, 1);
    int client = machine.Start([n] { return PingUntil(191, 190, n); });
    EXPECT_EQ(machine.Wait(client), 0);
    EXPECT_EQ(machine.Wait(adopted), 0);
}

/* A message for a process nobody registered comes back to its sender. */
TEST_F(Cmgr, MessageForAnUnregisteredProcessIsReturnedAsUnreachable) {
    int child = machine.Start([] {
        if (!cmgrtest::Join(160))
            return 1;
        MsgAddressO* nobody = cmgrtest::Local(161);
        MsgSendObject(nobody, MSG_PING_MSG, nullptr);
        ObjRelease(&nobody);
        MsgMessageO* back = cmgrtest::Await(CMGR_PROCESS_UNREACHABLE_MSG, 10);
        // The body's first field is the address the message was for, then its type.
        auto* body = back != nullptr ? static_cast<CmgrProcessUnreachableO*>(back->body) : nullptr;
        bool ok = back != nullptr && back->source->processId == MSG_COMMMGR_PROCESS_ID && body != nullptr &&
                  body->destination != nullptr && body->destination->processId == 161 &&
                  body->type == MSG_PING_MSG;
        ObjRelease(&back);
        MsgQuickExit(1);
        return ok ? 0 : 2;
    });
    EXPECT_EQ(machine.Wait(child), 0);
}

/* During the start of day only the process manager's traffic passes: a status report reaches
 * it at once, a process awaiting adoption waits (its status report with it) instead of being
 * refused, and a message for another process waits until PMGR_READY_MSG, then arrives in the
 * order sent. */
TEST(CmgrStartOfDay, HoldsMessagesUntilTheProcessManagerIsReady) {
    Machine machine("", true);
    ASSERT_TRUE(machine.Ready());
    std::string n = machine.home.file("notes");
    int daemon = machine.Start([n] {
        if (!cmgrtest::Join(MSG_LOGDAEMON_PROCESS_ID))
            return 1;
        Note(n, "joined 7");
        for (int i = 0; i < 3; i++) {
            MsgMessageO* m = cmgrtest::Await(MSG_PING_MSG, 30);
            if (m == nullptr)
                return 2;
            Note(n, "ping " + std::to_string(static_cast<MsgPingO*>(m->body)->cookie));
            ObjRelease(&m);
        }
        MsgQuickExit(1);
        return 0;
    });
    ASSERT_TRUE(WaitLine(n, "joined 7"));
    int sender = machine.Start([n] {
        if (!cmgrtest::Join(180))
            return 1;
        MsgAddressO* to = cmgrtest::Local(MSG_LOGDAEMON_PROCESS_ID);
        for (int32_t cookie = 1; cookie <= 3; cookie++) {
            MsgPingO* ping = nullptr;
            ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, "i;i;", MemGetDefaultPoolId());
            ping->cookie = cookie;
            MsgSendObject(to, MSG_PING_MSG, ping);
            ObjRelease(&ping);
        }
        ObjRelease(&to);
        ProcSendStatus(PROC_STATE_BUSY); /* behind the pings on the same connection */
        MsgQuickExit(1);
        return 0;
    });
    EXPECT_EQ(machine.Wait(sender), 0);
    ASSERT_TRUE(WaitLine(machine.Notes(), "got " + std::to_string(PMGR_PROCESS_STATUS_MSG) + " 180"));
    std::string a = machine.home.file("adoptee");
    int adopted = machine.Start([a] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_END))
            return 1;
        Note(a, "adopted as " + std::to_string(ProcGetId()));
        MsgQuickExit(1);
        return 0;
    });
    std::string initial = "got " + std::to_string(PMGR_PROCESS_INITIAL_STATUS_MSG) + " 0";
    EXPECT_FALSE(hvtest::WaitFor([&] { return HasLine(machine.Notes(), initial); }, std::chrono::seconds(2)))
        << "the adoptee's status passed during the start of day";
    EXPECT_FALSE(hvtest::ReadFile(n).find("ping") != std::string::npos) << hvtest::ReadFile(n);
    hvtest::WriteFile(machine.HoldFile(), "");
    EXPECT_EQ(machine.Wait(daemon), 0);
    EXPECT_EQ(hvtest::ReadFile(n), "joined 7\nping 1\nping 2\nping 3\n");
    /* Held, not refused: it is adopted once the start of day is over. */
    EXPECT_EQ(machine.Wait(adopted), 0);
    EXPECT_EQ(hvtest::ReadFile(a), "adopted as 190\n");
}

/* Routing word 3 reaches the network manager, which answers machine questions and returns
 * what it cannot carry to the sender. */
TEST_F(CmgrOwnNetwork, NetworkManagerAnswersThroughTheCommunicationsManager) {
    ASSERT_TRUE(ownNetwork_) << "no network namespace of the test's own";
    /* The network manager publishes both [Details] stanzas as its machine's own; nearby is
     * another name of this machine, up from the start, and faraway never answers (its
     * connection is given up after 1 s). */
    machine.home.write("config/configure.cfg", hvtest::ReadFile(machine.home.file("config/configure.cfg")) +
                                                   "[Details]\nServer=false\n");
    machine.home.write("config/version.cfg", "[Details]\nHVVersion=7010\n");
    machine.home.write("config/hvnmgr.cfg", "[Timeouts]\nConnect=1\n");
    machine.home.write("etc/machines.dat", hvtest::ReadFile(machine.home.file("etc/machines.dat")) +
                                               "[nearby]\nId=6\nNetworks=127.0.0.1\nLoopback=true\n\n");
    int nmgr = machine.Start([] {
        execl(hvtest::BuiltProgram("hvnmgr").c_str(), "hvnmgr", "3", nullptr);
        return 127;
    });
    // It has joined once it reports its state after the attach.
    ASSERT_TRUE(WaitLine(machine.Notes(), "got " + std::to_string(PMGR_PROCESS_STATUS_MSG) + " 3"));
    std::string n = notes();
    int child = machine.Start([n] {
        if (!cmgrtest::Join(170))
            return 1;
        for (const char* name : {"nearby", "nosuchhost"})
            Note(n, std::string(name) + " " + std::to_string(MachInfoFind(name)));
        MsgAddressO* far = nullptr;
        MsgCreateAddress(&far, "faraway", MSG_LOGDAEMON_PROCESS_ID);
        MsgSendObject(far, MSG_PING_MSG, nullptr);
        ObjRelease(&far);
        MsgMessageO* back = cmgrtest::Await(NMGR_MACHINE_UNREACHABLE_MSG, 10);
        auto* body = back != nullptr ? static_cast<MachineUnreachableO*>(back->body) : nullptr;
        if (back != nullptr)
            Note(n, "unreachable from " + std::to_string(back->source->processId) + " type " +
                        std::to_string(body != nullptr ? body->type : -1));
        ObjRelease(&back);
        MsgQuickExit(1);
        return 0;
    });
    EXPECT_EQ(machine.Wait(child, 60), 0);
    EXPECT_TRUE(HasLine(n, "nearby 1")) << hvtest::ReadFile(n);
    EXPECT_TRUE(HasLine(n, "nosuchhost 0")) << hvtest::ReadFile(n);
    EXPECT_TRUE(HasLine(n, "unreachable from 3 type " + std::to_string(MSG_PING_MSG))) << hvtest::ReadFile(n);
    machine.Stop(nmgr);
}

/* The process manager's shutdown ends it in order; losing the process manager ends it too. */
TEST_F(Cmgr, EndsInOrderOnShutdown) {
    kill(machine.pmgr, SIGUSR1);
    EXPECT_EQ(hvtest::WaitExit(machine.cmgr, std::chrono::seconds(20)), 0);
    machine.cmgr = -1;
}

TEST_F(Cmgr, EndsWhenTheProcessManagerConnectionIsLost) {
    machine.Stop(machine.pmgr);
    EXPECT_EQ(hvtest::WaitExit(machine.cmgr, std::chrono::seconds(20)), 1);
    machine.cmgr = -1;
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
