// The wait loop between real processes on a running machine: the process manager starts
// the server (this test program in a role) at start of day; it sits in
// MsgWaitOnCallbackWithTimeout, and a client (adopted by the process manager) talks to it
// through the communications manager.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

constexpr int32_t kTypeA = 5000; /* the server's handler waits inside itself for C */
constexpr int32_t kTypeB = 5001; /* nobody wants it inside; the outer wait's handler records it */
constexpr int32_t kTypeC = 5003;

std::string gLog; /* the server's notes, one line each */
std::string gIds; /* "server ID PID": the server's system id and process id */

/* The server leaves without lingering on its connection: what is tested here is how the wait
 * loop ends a process, not how the communications manager answers a disconnect. */
void noteAndQuickExit(void*, int32_t code) {
    std::ofstream(gLog, std::ios::app) << "clean-up " << code << "\n";
    MsgQuickExit(1);
}

/* ---- The server ---- */

void note(const std::string& line) {
    std::ofstream(gLog, std::ios::app) << line << "\n";
}

int32_t cookieOf(MsgMessageO* message) {
    auto* ping = static_cast<MsgPingO*>(message->body);
    return ObjCheckType(ping, MSG_PING_MAGIC) ? ping->cookie : -1;
}

int32_t onA(MsgMessageO* message, void*) {
    MsgAddressO* client = nullptr;
    MsgGetSource(&client, message);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 10, 0);
    MsgMessageO* c = nullptr;
    if (MsgWaitMessageWithTimeout(&c, client, kTypeC, limit))
        note("inner C " + std::to_string(cookieOf(c)) + " depth " + std::to_string(MsgWaitDepth()));
    ObjRelease(&c);
    ObjRelease(&limit);
    ObjRelease(&client);
    return eMsgWaitResultHandled;
}

int32_t onB(MsgMessageO* message, void*) {
    if (MsgWaitDepth() > 1)
        return eMsgWaitResultNotHandled; /* only the outermost wait takes B */
    note("outer B " + std::to_string(cookieOf(message)));
    return eMsgWaitResultHandled;
}

int32_t forever(int32_t*, void*) {
    return 0;
}

int server(const std::string& id) {
    if (!ProcInitializeTags(-2, 7, id.c_str(), 3, 1, 9, "Wait loop server", -1))
        return 10;
    ProcAddCleanupRoutine(noteAndQuickExit, nullptr);
    hvtest::AppendLine(gIds, "server " + std::to_string(ProcGetId()) + " " + std::to_string(getpid()));
    MsgWaitAddHandler(kTypeA, onA, nullptr);
    MsgWaitAddHandler(kTypeB, onB, nullptr);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 30, 0);
    note("ready");
    int32_t result = MsgWaitOnCallbackWithTimeout(forever, nullptr, limit);
    note("wait ended " + std::to_string(result));
    ObjRelease(&limit);
    ProcCleanup(12);
    return 99;
}

/* ---- The client ---- */

MsgAddressO* local(int32_t pid) {
    MsgAddressO* address = nullptr;
    MsgCreateAddress(&address, MsgGetMachineName(MsgLocalAddress()), pid);
    return address;
}

bool send(MsgAddressO* to, int32_t type, int32_t cookie) {
    MsgPingO* body = nullptr;
    ObjCreate(&body, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId());
    body->cookie = cookie;
    bool sent = MsgSendObject(to, type, body) != 0;
    ObjRelease(&body);
    return sent;
}

bool pingPong(MsgAddressO* peer, int32_t cookie) {
    if (!send(peer, MSG_PING_MSG, cookie))
        return false;
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 10, 0);
    MsgMessageO* pong = nullptr;
    bool ok = MsgWaitMessageWithTimeout(&pong, peer, MSG_PONG_MSG, limit) && cookieOf(pong) == cookie;
    ObjRelease(&pong);
    ObjRelease(&limit);
    return ok;
}

int client(int32_t serverId, bool askManagerToKill) {
    /* No id of its own: started outside, the process manager adopts it under the next id. */
    if (!ProcInitializeTags(-2, 9, "Wait loop client", -1))
        return 20;
    hvtest::AppendLine(gIds, "client " + std::to_string(ProcGetId()));
    /* A full clean-up: the client's last message must not be lost to a connection closed
       with unread data, so it lingers until the communications manager has closed. */
    MsgAddressO* peer = local(serverId);
    int result = 0;
    if (!pingPong(peer, 1))
        result = 21;
    if (result == 0 && !MsgSendObject(peer, PMGR_KILL_YOURSELF_MSG, nullptr))
        result = 22;
    if (result == 0 && !pingPong(peer, 2))
        result = 23; /* the kill from a mere process was ignored: still answering */
    if (result == 0 &&
        !(send(peer, kTypeA, 0) && send(peer, kTypeB, 1) && send(peer, kTypeB, 2) && send(peer, kTypeC, 3)))
        result = 24;
    if (result == 0 && !pingPong(peer, 3))
        result = 25;
    if (result == 0 && askManagerToKill) {
        void* request = nullptr;
        ObjCreateInternal(&request, OBJ_SIZE_UNSPECIFIED, PMGR_KILL_PROCESS_MAGIC, PMGR_KILL_PROCESS_FORMAT,
                          nullptr, MemGetDefaultPoolId());
        *static_cast<MsgAddressO**>(request) = peer; /* the request takes the reference */
        peer = nullptr;
        if (!MsgSendObject(MsgProcMgrAddress(), PMGR_KILL_PROCESS_MSG, request))
            result = 26;
        ObjRelease(&request);
    }
    ObjRelease(&peer);
    ProcCleanup(result);
    return 99;
}

/* The process manager starts bin/server.sh, this program with HVTEST_ROLE=server and the
 * id it gives: it plays the server instead of running the tests. */
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name != "server")
            return;
        gLog = role.home + "/server.log";
        gIds = role.home + "/ids.log";
        _exit(server(role.id));
    }
};
RoleHook gRoleHook;

class MsgWaitMachineTest : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Wait Server", "bin/server.sh");
        options.procmgr = hvtest::StartOfDayStanza("Wait Server", 1, false);
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::RoleScript(machine_->home, "server", "server");
        gLog = machine_->home.file("server.log");
        gIds = machine_->home.file("ids.log");
        ASSERT_TRUE(machine_->IpcReady()) << "no IPC namespace of the test's own";
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return log().find("ready") != std::string::npos; })) << log();
        serverId_ = hvtest::NotedNumber(gIds, "server ");
        ASSERT_GE(serverId_, 100) << "a counter id from the process manager";
        std::istringstream ids(hvtest::LinesStartingWith(gIds, "server ")[0]);
        std::string word;
        ids >> word >> word >> serverPid_;
    }
    void TearDown() override {
        machine_.reset();
        /* The machine's orderly end leaves no shared memory in its IPC namespace. */
        std::string segments = hvtest::RunProgram("/bin/sh", {"-c", "ipcs -m | grep -c '^0x'"}).out;
        EXPECT_EQ(segments, "0\n") << "segments left behind";
    }
    std::string log() const { return hvtest::ReadFile(gLog); }
    /* the process manager saw the server end with this exit status */
    bool serverExited(int status) const {
        return hvtest::WaitFor([&] {
            return machine_->Traced("Process " + std::to_string(serverId_) + " exited with status " +
                                    std::to_string(status));
        });
    }
    /* the process manager's table shows the server in a state that matches */
    bool serverInState(const std::string& state) const {
        return machine_->TracedMatching("Process " + std::to_string(serverId_) +
                                        " in slot [0-9]+ set to state " + state + "$");
    }

    std::unique_ptr<hvtest::Machine> machine_;
    int serverId_ = -1;
    int serverPid_ = -1;
};

TEST_F(MsgWaitMachineTest, NestedWaitOrderAndOnlyTheManagersKillEndsTheServer) {
    int id = serverId_;
    int c = hvtest::StartChild([id] { return client(id, true); });
    EXPECT_EQ(hvtest::WaitExit(c, std::chrono::seconds(60)), 0);
    EXPECT_TRUE(serverExited(0)) << "PMGR_KILL_YOURSELF_MSG from the process manager ends it with status 0\n"
                                 << log();
    EXPECT_EQ(log(), "ready\ninner C 3 depth 1\nouter B 1\nouter B 2\nclean-up 0\n");
    int clientId = hvtest::NotedNumber(gIds, "client ");
    EXPECT_TRUE(machine_->Traced("Been asked to kill the process testhost:" + std::to_string(id) +
                                 " by process testhost:" + std::to_string(clientId)));
    /* The server said it was exiting, unless its death reached the manager first (the status
     * comes as a message, the death as a signal): then the manager traced the state it was in. */
    EXPECT_TRUE(hvtest::WaitFor([&] {
        return serverInState("4") || machine_->TracedMatching("Process " + std::to_string(serverId_) +
                                                              " in slot [0-9]+ status [23]$");
    })) << "Exiting";
}

TEST_F(MsgWaitMachineTest, SigtermEndsTheWaitThroughTheCleanUp) {
    /* Waiting for a task, or busy with its start-of-day task: its start-up is over. */
    ASSERT_TRUE(hvtest::WaitFor([&] { return serverInState("[23]"); })) << machine_->TraceText();
    ASSERT_GT(serverPid_, 0);
    kill(serverPid_, SIGTERM);
    EXPECT_TRUE(serverExited(0)) << log();
    EXPECT_EQ(log(), "ready\nclean-up 0\n")
        << "the wait loop, not the signal handler nor the wait's caller, cleans up";
}

} // namespace
