// The wait loop between real processes: the communications-manager and process-manager
// stand-ins run as child programs; a server sits in MsgWaitOnCallbackWithTimeout and a
// client talks to it through the communications manager.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <functional>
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
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

// The client sends A, B 1, B 2 and C 3 in that order, so both B messages are ahead of C when the
// handler for A starts its own wait. The order of the server's notes therefore shows which wait
// took which message.
constexpr int32_t kTypeA = 5000; /* the server's handler waits inside itself for C */
constexpr int32_t kTypeB = 5001; /* nobody wants it inside; the outer wait's handler records it */
constexpr int32_t kTypeC = 5003;

int startLogged(const std::string& program, const std::vector<std::string>& args, const std::string& out) {
    return hvtest::StartProgram(program, args, out);
}

int startChild(const std::function<int()>& body) {
    return hvtest::StartChild(body);
}

// A negative result is what the tear-down takes to mean that the child did not stop within the
// deadline.
int waitChild(int pid, std::chrono::seconds deadline = std::chrono::seconds(20)) {
    return hvtest::WaitExit(pid, deadline);
}

// SetUp assigns the path before the server child is started, so the child writes to the file that
// log() reads in the test.
std::string gLog; /* the server's notes, one line each */

/* The server leaves without lingering on its connection: what is tested here is how the wait
 * loop ends a process, not how the communications manager answers a disconnect. */
void noteAndQuickExit(void*, int32_t code) {
    // The stream is a temporary that closes at the end of the statement, so the line is in the
    // file before the quick exit below ends the process.
    std::ofstream(gLog, std::ios::app) << "clean-up " << code << "\n";
    MsgQuickExit(1);
}

/* ---- The server ---- */

void note(const std::string& line) {
    std::ofstream(gLog, std::ios::app) << line << "\n";
}

int32_t cookieOf(MsgMessageO* message) {
    auto* ping = static_cast<MsgPingO*>(message->body);
    // The kind is checked before the cookie is read; -1 for any other body equals none of the
    // cookies the client sends (0 to 3).
    return ObjCheckType(ping, MSG_PING_MAGIC) ? ping->cookie : -1;
}

int32_t onA(MsgMessageO* message, void*) {
    MsgAddressO* client = nullptr;
    MsgGetSource(&client, message);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 10, 0);
    MsgMessageO* c = nullptr;
    // Naming the client as source keeps a C from elsewhere from ending this wait. The note is
    // written after the nested wait has returned, so the depth it shows is 1, that of the outer
    // wait still running this handler.
    if (MsgWaitMessageWithTimeout(&c, client, kTypeC, limit))
        note("inner C " + std::to_string(cookieOf(c)) + " depth " + std::to_string(MsgWaitDepth()));
    ObjRelease(&c);
    ObjRelease(&limit);
    ObjRelease(&client);
    return eMsgWaitResultHandled;
}

int32_t onB(MsgMessageO* message, void*) {
    // While onA waits, a B is offered here at depth 2 and declined, which leaves it for the outer
    // wait; offered again at depth 1 it is noted.
    if (MsgWaitDepth() > 1)
        return eMsgWaitResultNotHandled; /* only the outermost wait takes B */
    note("outer B " + std::to_string(cookieOf(message)));
    return eMsgWaitResultHandled;
}

// Returning 0 means "not done yet", so this callback by itself does not end the wait.
int32_t forever(int32_t*, void*) {
    return 0;
}

int server(const std::string& id) {
    if (!ProcInitializeTags(-2, 7, id.c_str(), 3, 1, 9, "Wait loop server", -1))
        return 10;
    // The clean-up routine and both handlers are in place before "ready" is noted, because the
    // test may start the client or send a signal as soon as it sees that line.
    ProcAddCleanupRoutine(noteAndQuickExit, nullptr);
    MsgWaitAddHandler(kTypeA, onA, nullptr);
    MsgWaitAddHandler(kTypeB, onB, nullptr);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 30, 0);
    note("ready");
    int32_t result = MsgWaitOnCallbackWithTimeout(forever, nullptr, limit);
    // In a passing run the process ends inside the wait. Were the wait to return, this extra line
    // would make the test's exact comparison of the log fail.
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

// The server registers no ping handler of its own, so a pong shows that its wait loop is still
// serving messages. Comparing the cookie keeps a late pong from an earlier round from passing for
// this one: pong 1 does not satisfy round 2.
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

// Each step runs only while result is still 0, so the first failure keeps its number and reaches
// ProcCleanup as the code that tells which step went wrong.
int client(int32_t serverId, bool askManagerToKill) {
    if (!ProcInitializeTags(-2, 7, "102", 9, "Wait loop client", -1))
        return 20;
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
    // This round trip holds back the kill request until the server has answered a ping sent after
    // A, B, B and C.
    if (result == 0 && !pingPong(peer, 3))
        result = 25;
    if (result == 0 && askManagerToKill) {
        void* request = nullptr;
        ObjCreateInternal(&request, OBJ_SIZE_UNSPECIFIED, PMGR_KILL_PROCESS_MAGIC, PMGR_KILL_PROCESS_FORMAT,
                          nullptr, MemGetDefaultPoolId());
        *static_cast<MsgAddressO**>(request) = peer; /* the request takes the reference */
        // Without this the release at the end would drop a reference that now belongs to the
        // request.
        peer = nullptr;
        if (!MsgSendObject(MsgProcMgrAddress(), PMGR_KILL_PROCESS_MSG, request))
            result = 26;
        ObjRelease(&request);
    }
    ObjRelease(&peer);
    ProcCleanup(result);
    return 99;
}

class MsgWaitStandinTest : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = hvtest::FreeTcpPort();
        home_.write("config/configure.cfg",
                    "[Machine]\nName=testhost\nComms TcpPort=" + std::to_string(port_) + "\n");
        home_.write("config/programs.cfg", "[Process Manager]\nunix=bin/hvpmgr\n");
        home_.write("bin/hvpmgr", "");
        cmgr_ = startLogged(hvtest::BuiltProgram("hvstandin_cmgr"), {std::to_string(port_)},
                            home_.file("cmgr.out"));
        // The communications manager must have reported ready before the process manager, which
        // connects to it, is started.
        ASSERT_TRUE(
            hvtest::WaitFor([&] { return hvtest::ReadFile(home_.file("cmgr.out")).find("ready") == 0; }));
        pmgr_ = startLogged(hvtest::BuiltProgram("hvstandin_pmgr"), {home_.file("pmgr.report")},
                            home_.file("pmgr.out"));
        ASSERT_TRUE(hvtest::WaitFor([&] { return reported("ready "); }));
        // The report opens with "ready" and two segment ids: "ready 12 13" would give shmId_ 12
        // and tableId_ 13, which the tear-down looks for again.
        std::istringstream ready(hvtest::ReadFile(home_.file("pmgr.report")));
        std::string word;
        ready >> word >> shmId_ >> tableId_;
        gLog = home_.file("server.log");
    }
    void TearDown() override {
        /* The communications manager goes before the process manager, whose own exit would
         * otherwise linger on its connection until the communications manager closes it. */
        for (int* pid : {&server_, &cmgr_, &pmgr_})
            if (*pid > 0) {
                // The test for a positive id matters: kill with -1 would signal every process the
                // user may signal. It also skips a server that endServer has already waited for.
                kill(*pid, SIGTERM);
                if (waitChild(*pid, std::chrono::seconds(10)) < 0)
                    ADD_FAILURE() << (pid == &cmgr_   ? "hvstandin_cmgr"
                                      : pid == &pmgr_ ? "hvstandin_pmgr"
                                                      : "server")
                                  << " did not stop on SIGTERM";
            }
        // White space is required on both sides of the id, so that segment 12 is not found in a
        // line that holds 112.
        std::string segments = hvtest::RunProgram("ipcs", {"-m"}).out;
        for (long id : {shmId_, tableId_})
            EXPECT_FALSE(std::regex_search(segments, std::regex("\\s" + std::to_string(id) + "\\s")))
                << "segment " << id << " left behind";
    }
    bool reported(const std::string& text) const {
        return hvtest::ReadFile(home_.file("pmgr.report")).find(text) != std::string::npos;
    }
    std::string log() const { return hvtest::ReadFile(gLog); }
    // A failed ASSERT here returns from this helper only; the calling test goes on.
    void startServer(const std::string& id) {
        server_ = startChild([id] { return server(id); });
        ASSERT_TRUE(hvtest::WaitFor([&] { return log().find("ready") != std::string::npos; })) << log();
    }
    int endServer() {
        int status = waitChild(server_);
        // Forgetting the id keeps the tear-down from signalling a process that has already been
        // waited for.
        server_ = -1;
        return status;
    }

    hvtest::TempHome home_;
    int port_ = -1;
    int cmgr_ = -1;
    int pmgr_ = -1;
    int server_ = -1;
    long shmId_ = -1;
    long tableId_ = -1;
};

TEST_F(MsgWaitStandinTest, NestedWaitOrderAndOnlyTheManagersKillEndsTheServer) {
    startServer("101");
    // The client is given 101, the id the server was started under, and builds the server's
    // address from it.
    int c = startChild([] { return client(101, true); });
    EXPECT_EQ(waitChild(c), 0);
    EXPECT_EQ(endServer(), 0) << "PMGR_KILL_YOURSELF_MSG from the process manager ends it with status 0\n"
                              << log();
    // A is taken first; its nested wait passes over B 1 and B 2 and gets C 3. Then the outer wait
    // takes the two B messages in their order, and the kill runs the clean-up with code 0.
    EXPECT_EQ(log(), "ready\ninner C 3 depth 1\nouter B 1\nouter B 2\nclean-up 0\n");
    EXPECT_TRUE(reported("killed 101"));
    EXPECT_TRUE(reported("status 101 4")) << "Exiting";
}

TEST_F(MsgWaitStandinTest, SigtermEndsTheWaitThroughTheCleanUp) {
    startServer("103");
    // "ready" is noted just before the wait is entered, so the test also waits for the manager to
    // report status 2 before it sends the signal.
    ASSERT_TRUE(hvtest::WaitFor([&] { return reported("status 103 2"); }));
    kill(server_, SIGTERM);
    EXPECT_EQ(endServer(), 0) << log();
    EXPECT_EQ(log(), "ready\nclean-up 0\n")
        << "the wait loop, not the signal handler nor the wait's caller, cleans up";
}

} // namespace
