// Process start-up for real: the communications-manager and process-manager stand-ins run as
// child programs, and the processes under test are forked children that call
// ProcInitializeTags. The stand-in's report file says what the process manager saw; its
// shared-memory block is read through a mapping of the test's own.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <string.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/shm.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

/* The process-manager stand-in's report file, also read by the forked processes. */
std::string gReport;

int startLogged(const std::string& program, const std::vector<std::string>& args, const std::string& out) {
    return hvtest::StartProgram(program, args, out);
}

int startChild(const std::function<int()>& body) {
    return hvtest::StartChild(body);
}

int waitChild(int pid, std::chrono::seconds deadline = std::chrono::seconds(60)) {
    return hvtest::WaitExit(pid, deadline);
}

/* shmids listed by ipcs -m */
std::vector<long> listedSegments() {
    std::vector<long> ids;
    FILE* f = popen("ipcs -m", "r");
    if (f == nullptr)
        return ids;
    char line[512];
    std::regex row("^0x[0-9a-f]+\\s+([0-9]+)\\s");
    while (fgets(line, sizeof line, f) != nullptr) {
        std::cmatch m;
        if (std::regex_search(line, m, row))
            ids.push_back(std::stol(m[1]));
    }
    pclose(f);
    return ids;
}

/* The two stand-ins under one home, stopped by pid however the test ends. */
class ProcStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        port_ = hvtest::FreeTcpPort();
        home_.write("config/configure.cfg",
                    "[Machine]\nName=testhost\nComms TcpPort=" + std::to_string(port_) +
                        "\n[Timeouts]\nAdopted Processes Connection=10\n");
        home_.write("config/programs.cfg", "[Process Manager]\nunix=bin/hvpmgr\n");
        home_.write("bin/hvpmgr", "");
        cmgr_ = startLogged(hvtest::BuiltProgram("hvstandin_cmgr"), {std::to_string(port_)},
                            home_.file("cmgr.out"));
        ASSERT_TRUE(
            hvtest::WaitFor([&] { return hvtest::ReadFile(home_.file("cmgr.out")).find("ready") == 0; }));
    }
    void TearDown() override {
        stop(pmgr_);
        stop(cmgr_);
        std::vector<long> left = listedSegments();
        for (long id : {shmId_, tableId_})
            EXPECT_TRUE(id < 0 || std::find(left.begin(), left.end(), id) == left.end())
                << "segment " << id << " left behind";
    }

    void startPmgr(const std::vector<std::string>& options = {}) {
        gReport = home_.file("pmgr.report");
        std::vector<std::string> args{gReport};
        args.insert(args.end(), options.begin(), options.end());
        pmgr_ = startLogged(hvtest::BuiltProgram("hvstandin_pmgr"), args, home_.file("pmgr.out"));
        ASSERT_TRUE(hvtest::WaitFor([&] { return reported("ready "); }));
        std::istringstream in(line("ready "));
        std::string word;
        in >> word >> shmId_ >> tableId_;
    }

    static void stop(int& pid) {
        if (pid <= 0)
            return;
        kill(pid, SIGTERM);
        if (waitChild(pid, std::chrono::seconds(40)) < 0)
            ADD_FAILURE() << "stand-in " << pid << " did not stop on SIGTERM";
        pid = -1;
    }

    std::string report() const { return hvtest::ReadFile(home_.file("pmgr.report")); }
    bool reported(const std::string& text) const { return report().find(text) != std::string::npos; }
    /* the first report line that begins with prefix */
    std::string line(const std::string& prefix) const {
        std::istringstream in(report());
        for (std::string l; std::getline(in, l);)
            if (l.compare(0, prefix.size(), prefix) == 0)
                return l;
        return "";
    }
    /* the displayed title in the slot the stand-in gave to pid */
    std::string slotTitle(int32_t pid) const {
        std::istringstream in(line("slot " + std::to_string(pid) + " "));
        std::string word;
        long id = 0, offset = -1;
        in >> word >> id >> offset;
        void* base = shmat(int(shmId_), nullptr, SHM_RDONLY);
        if (offset < 0 || base == reinterpret_cast<void*>(-1))
            return "(no slot)";
        std::string title(static_cast<const char*>(base) + offset,
                          strnlen(static_cast<const char*>(base) + offset, 80));
        shmdt(base);
        return title;
    }

    hvtest::TempHome home_;
    int port_ = -1;
    int cmgr_ = -1;
    int pmgr_ = -1;
    long shmId_ = -1;
    long tableId_ = -1;
};

/* ---- What the forked processes do ---- */

MsgAddressO* localAddress(int32_t pid) {
    MsgAddressO* address = nullptr;
    MsgCreateAddress(&address, MsgGetMachineName(MsgLocalAddress()), pid);
    return address;
}

TimeTimeoutO* seconds(int32_t n) {
    TimeTimeoutO* timeout = nullptr;
    TimeOffsetO* offset = nullptr;
    TimeCreateTimeout(&timeout);
    TimeCreateOffset(&offset, n, 0);
    TimeSetTimeoutFromOffset(timeout, offset);
    ObjRelease(&offset);
    return timeout;
}

/* Runs last at exit: holds the process until the process manager has its final status. */
void awaitFinalStatus(void*, int32_t code) {
    std::string text = "status " + std::to_string(ProcGetId()) + " " + std::to_string(code == -1 ? 6 : 4);
    hvtest::WaitFor([&] { return hvtest::ReadFile(gReport).find(text) != std::string::npos; });
}

/* ProcCleanup without the orderly close at the end. The communications-manager stand-in
 * neither closes a connection on MSG_DISCONNECT_MSG (a full release would linger on it)
 * nor routes what it read together with the close, so the process waits until the process
 * manager has seen its last status before it closes the connection. */
void cleanupQuickly(int32_t code) {
    ProcAddCleanupRoutine(awaitFinalStatus, nullptr);
    MsgQuickExit(1);
    ProcCleanup(code);
}

/* The responder: answers pings; a kill counts only from the process manager or itself. */
int responder(const std::string& ignoredFile) {
    if (!ProcInitializeTags(-2, 7, "101", 3, 1, 9, "Alpha title", -1))
        return 10;
    for (;;) {
        MsgMessageO* message = nullptr;
        if (!MsgReceive(&message, nullptr))
            continue;
        int32_t type = MsgType(message);
        if (type == MSG_PING_MSG)
            MsgPong(message);
        if (type == PMGR_KILL_YOURSELF_MSG) {
            if (MsgIsFrom(message, MsgProcMgrAddress()) || MsgIsFrom(message, MsgLocalAddress())) {
                ObjRelease(&message);
                cleanupQuickly(0);
            }
            hvtest::WriteFile(ignoredFile, "ignored kill from " + std::to_string(message->source->processId));
        }
        bool lost = type >= MSG_LOST_RECEIVE_QUEUE_MSG && type <= MSG_UNEXPECTED_SEND_ERROR_MSG;
        ObjRelease(&message);
        if (lost)
            cleanupQuickly(11);
    }
}

/* The pinger: ping 101, wait for its answer, then have it killed twice over. */
int pinger() {
    if (!ProcInitializeTags(-2, 7, "102", 9, "Beta", -1))
        return 20;
    MsgAddressO* peer = localAddress(101);
    MsgPingO* ping = nullptr;
    ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId());
    ping->cookie = 77;
    int result = MsgSendObject(peer, MSG_PING_MSG, ping) ? 0 : 21;
    ObjRelease(&ping);
    MsgMessageO* pong = nullptr;
    TimeTimeoutO* limit = seconds(10);
    if (result == 0 && !MsgReceiveMsgTypeFromAddress(&pong, MSG_PONG_MSG, peer, limit))
        result = 22;
    MsgPingO* answer = nullptr;
    if (result == 0 && (!MsgGetObject(&answer, pong, MSG_PING_MAGIC) || answer->cookie != 77))
        result = 23;
    ObjRelease(&answer);
    ObjRelease(&pong);
    ObjRelease(&limit);
    // From another process the kill is to be ignored; through the process manager it counts.
    if (result == 0 && !MsgSendObject(peer, PMGR_KILL_YOURSELF_MSG, nullptr))
        result = 24;
    void* request = nullptr;
    ObjCreateInternal(&request, OBJ_SIZE_UNSPECIFIED, PMGR_KILL_PROCESS_MAGIC, PMGR_KILL_PROCESS_FORMAT,
                      nullptr, MemGetDefaultPoolId());
    *static_cast<MsgAddressO**>(request) = peer; /* the request takes the reference */
    if (result == 0 && !MsgSendObject(MsgProcMgrAddress(), PMGR_KILL_PROCESS_MSG, request))
        result = 25;
    ObjRelease(&request);
    cleanupQuickly(result);
    return 99;
}

TEST_F(ProcStartTest, TwoProcessesExchangeAPingShowTheirTitlesAndOnlyTheManagerEndsOne) {
    startPmgr();
    std::string ignored = home_.file("ignored.txt");
    int alpha = startChild([&] { return responder(ignored); });
    ASSERT_TRUE(hvtest::WaitFor([&] { return reported("status 101 2"); })) << report();
    EXPECT_EQ(slotTitle(101), "Alpha title");
    int beta = startChild(pinger);
    EXPECT_EQ(waitChild(beta), 0);
    EXPECT_EQ(waitChild(alpha), 0) << "PMGR_KILL_YOURSELF_MSG from the process manager ends it with status 0";
    EXPECT_EQ(hvtest::ReadFile(ignored), "ignored kill from 102");
    EXPECT_EQ(slotTitle(102), "Beta");
    EXPECT_TRUE(reported("killed 101"));
    EXPECT_TRUE(reported("status 101 4")) << "Exiting";
    EXPECT_TRUE(reported("status 102 4"));
    // Both started by the process manager (start mode 0), neither wants progress or the table.
    EXPECT_EQ(line("initial 101 "), "initial 101 0 0 0 0 0");
}

/* Early messages come back in order after the start-up; the locale message is applied. */
int earlyMessages() {
    if (!ProcInitializeTags(-2, 7, "120", -1))
        return 40;
    for (int32_t cookie = 1; cookie <= 2; cookie++) {
        MsgMessageO* message = nullptr;
        MsgPingO* ping = nullptr;
        bool ok = MsgPoll(&message) && MsgType(message) == MSG_PING_MSG &&
                  MsgGetObject(&ping, message, MSG_PING_MAGIC) && ping->cookie == cookie;
        ObjRelease(&ping);
        ObjRelease(&message);
        if (!ok)
            return 40 + cookie;
    }
    const char* locale = gtHvContext.locale.locale;
    if (locale == nullptr || strcmp(locale, "English") != 0)
        return 43;
    if (ProcName() == nullptr || strcmp(ProcName(), "Media Agent") != 0)
        return 44;
    cleanupQuickly(0);
    return 99;
}

TEST_F(ProcStartTest, EarlyMessagesAreReceivedAfterTheStartUpInTheirOrder) {
    startPmgr({"--before-attach", "2", "--locale", "English", "--slot-title", "Media Agent"});
    int pid = startChild(earlyMessages);
    EXPECT_EQ(waitChild(pid), 0);
    EXPECT_TRUE(reported("status 120 3")) << "Busy: tag 3 absent";
}

int viewer() {
    void* table = nullptr;
    void* base = nullptr;
    if (!ProcInitializeTags(-2, 7, "150", 2, 1, 4, 1, 5, 1, 6, "agent", 11, 1, 14, &table, 15, &base, -1))
        return 50;
    if (table == nullptr || base == nullptr || base != ProcShmAddress(0))
        return 51;
    if (ProcGetProgressBuffer() == nullptr || ProcGetTarnTimeArea() == nullptr)
        return 52;
    if (!ProcSendSODReady(1))
        return 53;
    kill(getpid(), SIGTERM); /* only marks the termination */
    if (!ProcTerminationPending())
        return 54;
    cleanupQuickly(0);
    return 99;
}

TEST_F(ProcStartTest, AViewerWithProgressAndATraceBaseName) {
    home_.write("config/configure.cfg",
                hvtest::ReadFile(home_.file("config/configure.cfg")) + "[Trace]\nTrace To File=TRUE\n");
    startPmgr();
    int pid = startChild(viewer);
    EXPECT_EQ(waitChild(pid), 0);
    EXPECT_TRUE(reported("sod 150 1"));
    EXPECT_TRUE(reported("status 150 4"));
    // New-style tasks (flag bit 0), progress and viewer in the initial status.
    EXPECT_EQ(line("initial 150 "), "initial 150 0 0 1 1 1");
    EXPECT_NE(line("slot 150 "), "slot 150 0 0") << "a progress buffer was handed out";
    EXPECT_NE(hvtest::ReadFile(home_.file("trace/agent150.log"))
                  .find("Sent start of day ready message with status 1"),
              std::string::npos)
        << "the per-process trace file carries the system id";
}

std::string gMarker;

/* marks, in a file, that the start-up has sent its status and waits for the attach */
int32_t markWaiting(const TraceEntryT* entry, int32_t, int32_t) {
    if (strcmp(reinterpret_cast<const char*>(entry) + TRACE_ENTRY_HEAD, "Send initial status obj") == 0)
        hvtest::WriteFile(gMarker, "waiting");
    return 1;
}

TEST_F(ProcStartTest, LosingTheCommunicationsManagerFailsTheStartUp) {
    gMarker = home_.file("waiting.txt");
    int pid = startChild([] {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_LIBNORMAL);
        TraceSetCallback(markWaiting);
        return ProcInitializeTags(-2, 7, "103", -1) == 0 ? 0 : 1;
    });
    // Without a process manager the start-up waits for the attach message until the
    // connection goes.
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ReadFile(gMarker) == "waiting"; }));
    stop(cmgr_);
    EXPECT_EQ(waitChild(pid), 0);
}

} // namespace
