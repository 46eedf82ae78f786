// Process start-up for real, on a running machine: the processes under test are this test
// program in roles that the process manager starts (at start of day, or for a task), and
// forked children that the process manager adopts; all of them call ProcInitializeTags.
// The process manager's trace says what it saw, the roles write what they saw into notes
// files, and its shared-memory block is read through a mapping of the test's own.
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
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/shm.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "core/tracefile.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

std::string gHome;  /* the machine's home, also known to the roles (HVHOME) */
std::string gNotes; /* "<who> <id> <slot offset>", "<who> result <n>" and other facts */

void note(const std::string& line) {
    hvtest::AppendLine(gNotes, line);
}

/* ---- What the processes do ---- */

MsgAddressO* localAddress(int32_t pid) {
    MsgAddressO* address = nullptr;
    MsgCreateAddress(&address, MsgGetMachineName(MsgLocalAddress()), pid);
    return address;
}

TimeTimeoutO* seconds(int32_t n) {
    TimeTimeoutO* timeout = nullptr;
    TimeCreateAndSetTimeout(&timeout, n, 0);
    return timeout;
}

/* "<who> <id> <offset of its slot in the block>" */
void noteSlot(const std::string& who) {
    ContextProcessT& p = gtHvContext.process;
    long offset = p.titleAddress != nullptr && p.shmAddress != nullptr
                      ? long(p.titleAddress - static_cast<char*>(p.shmAddress))
                      : -1;
    note(who + " " + std::to_string(ProcGetId()) + " " + std::to_string(offset));
}

/* The responder: answers pings; a kill counts only from the process manager or itself. */
int responder(const std::string& id) {
    if (!ProcInitializeTags(-2, 7, id.c_str(), 3, 1, 9, "Alpha title", -1))
        return 10;
    noteSlot("alpha");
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
                ProcCleanup(0);
            }
            note("ignored kill from " + std::to_string(message->source->processId));
        }
        bool lost = type >= MSG_LOST_RECEIVE_QUEUE_MSG && type <= MSG_UNEXPECTED_SEND_ERROR_MSG;
        ObjRelease(&message);
        if (lost)
            ProcCleanup(11);
    }
}

/* The pinger: ping the responder, wait for its answer, then have it killed twice over. */
int pinger(int32_t responderId) {
    if (!ProcInitializeTags(-2, 9, "Beta", -1))
        return 20;
    noteSlot("beta");
    MsgAddressO* peer = localAddress(responderId);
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
    ProcCleanup(result);
    return 99;
}

/* Early messages: the start-up stops once it has registered, before its initial status,
 * until the requester says it has sent its pings ($HVHOME/sent); they must come back in
 * order after the start-up, with the locale of the task applied. The registration is sent
 * without an answer: the communications manager routes to the process once it has read it,
 * which a message to itself through it, coming back, shows. */
int32_t holdAtInitialStatus(const TraceEntryT* entry, int32_t, int32_t) {
    if (strcmp(reinterpret_cast<const char*>(entry) + TRACE_ENTRY_HEAD, "Send initial status obj") == 0) {
        MsgMessageO* back = nullptr;
        TimeTimeoutO* limit = seconds(10);
        bool routed = MsgSendObject(MsgLocalAddress(), MSG_PING_MSG, nullptr) &&
                      MsgReceiveMsgTypeFromAddress(&back, MSG_PING_MSG, MsgLocalAddress(), limit);
        ObjRelease(&back);
        ObjRelease(&limit);
        hvtest::WriteFile(gHome + "/waiting", routed ? std::to_string(ProcGetId()) : "unrouted");
        hvtest::WaitFor([] { return !hvtest::ReadFile(gHome + "/sent").empty(); }, std::chrono::seconds(30));
    }
    return 1;
}

int earlyMessages(const std::string& id) {
    ContextInitialize();
    TraceSetLevelInternal(TRACE_LIBNORMAL);
    TraceSetCallback(holdAtInitialStatus);
    if (!ProcInitializeTags(-2, 7, id.c_str(), -1))
        return 40;
    TraceSetCallback(nullptr);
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
    return 0;
}

/* The requester of the early-message test: gives "Media Agent" a task in English, and
 * pings the new process while its start-up is held. */
int mediaRequester() {
    if (!ProcInitializeTags(-2, 9, "Media requester", -1))
        return 60;
    ProcAddressO* service = nullptr;
    if (!ProcCreateAddress(&service, "testhost", "Media Agent", 1))
        return 61;
    int32_t given = ProcGiveServiceATask(service, "English", nullptr, 1, nullptr, 7);
    ObjRelease(&service);
    if (given != 1)
        return 62;
    if (!hvtest::WaitFor([] { return !hvtest::ReadFile(gHome + "/waiting").empty(); },
                         std::chrono::seconds(30)))
        return 63;
    MsgAddressO* media = localAddress(atoi(hvtest::ReadFile(gHome + "/waiting").c_str()));
    int result = 0;
    for (int32_t cookie = 1; cookie <= 2 && result == 0; cookie++) {
        MsgPingO* ping = nullptr;
        ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId());
        ping->cookie = cookie;
        if (!MsgSendObject(media, MSG_PING_MSG, ping))
            result = 64;
        ObjRelease(&ping);
    }
    // A message to this process through the communications manager comes back only after
    // it has passed on the pings ahead of it.
    MsgMessageO* back = nullptr;
    TimeTimeoutO* limit = seconds(10);
    if (result == 0 && (!MsgSendObject(MsgLocalAddress(), MSG_PING_MSG, nullptr) ||
                        !MsgReceiveMsgTypeFromAddress(&back, MSG_PING_MSG, MsgLocalAddress(), limit)))
        result = 65;
    ObjRelease(&back);
    ObjRelease(&limit);
    hvtest::WriteFile(gHome + "/sent", "sent");
    ObjRelease(&media);
    ProcCleanup(result);
    return 99;
}

int viewer(const std::string& id) {
    void* table = nullptr;
    void* base = nullptr;
    if (!ProcInitializeTags(-2, 7, id.c_str(), 2, 1, 4, 1, 5, 1, 6, "agent", 11, 1, 14, &table, 15, &base,
                            -1))
        return 50;
    if (table == nullptr || base == nullptr || base != ProcShmAddress(0))
        return 51;
    if (ProcGetProgressBuffer() == nullptr || ProcGetTarnTimeArea() == nullptr)
        return 52;
    if (!ProcSendSODReady(1))
        return 53;
    if (!hvtest::WaitFor([] { return !hvtest::ReadFile(gHome + "/go-viewer").empty(); },
                         std::chrono::seconds(60)))
        return 55;
    kill(getpid(), SIGTERM); /* only marks the termination */
    if (!ProcTerminationPending())
        return 54;
    return 0;
}

/* The opener: a SIGTERM comes (as the process manager's clean-up at its exit sends it) before
 * a synchronous open to a peer that never connects back, here the opener itself. The open's
 * wait for the connect back ends the process through ProcCleanup(0), not after the
 * connection's time-out of five minutes; an open that returned says "opener result 72". */
int opener(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_TITLE, "Opener",
                            PROC_TAG_TRACE_FILE, "opener.log", PROC_TAG_END))
        return 70;
    kill(getpid(), SIGTERM); /* only marks the termination */
    if (!ProcTerminationPending())
        return 71;
    note("opener " + std::to_string(ProcGetId()) + " opens");
    MsgAddressO* channel = nullptr;
    MsgChannelOpenInternal(&channel, MsgLocalAddress(), nullptr, nullptr, 1, 1, 1);
    ObjRelease(&channel);
    return 72;
}

/* The process manager starts this program in a role (HVTEST_ROLE) with the id it gives as
 * argument; a role notes "<role> result <status>" and ends through ProcCleanup. */
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name.empty())
            return;
        gHome = role.home;
        gNotes = gHome + "/notes.log";
        if (role.name == "alpha")
            _exit(responder(role.id));
        int result = role.name == "media"    ? earlyMessages(role.id)
                     : role.name == "viewer" ? viewer(role.id)
                     : role.name == "opener" ? opener(role.id)
                                             : 30;
        note(role.name + " result " + std::to_string(result));
        ProcCleanup(result);
        _exit(result);
    }
};
RoleHook gRoleHook;

/* ---- The tests ---- */

class ProcStartTest : public ::testing::Test {
protected:
    /* A machine whose start-of-day list and programs name roles of this program. */
    void start(const std::string& procmgr, const std::string& programs) {
        hvtest::MachineOptions options;
        options.procmgr = procmgr;
        options.programs = programs;
        machine_ = std::make_unique<hvtest::Machine>(options);
        for (const char* role : {"alpha", "media", "viewer", "opener"})
            hvtest::RoleScript(machine_->home, role, role);
        gHome = machine_->home.path();
        gNotes = machine_->home.file("notes.log");
        ASSERT_TRUE(machine_->IpcReady()) << "no IPC namespace of the test's own";
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }
    void TearDown() override {
        machine_.reset();
        /* The machine's orderly end leaves no shared memory in its IPC namespace. */
        EXPECT_EQ(hvtest::RunProgram("/bin/sh", {"-c", "ipcs -m | grep -c '^0x'"}).out, "0\n")
            << "segments left behind";
    }

    std::string notes() const { return hvtest::ReadFile(gNotes); }
    bool noted(const std::string& line) const {
        return hvtest::WaitFor([&] { return notes().find(line + "\n") != std::string::npos; });
    }
    /* the id of a noted "<who> <id> <offset>" line, or -1 */
    int idOf(const std::string& who) const { return hvtest::NotedNumber(gNotes, who + " "); }
    bool traced(const std::string& pattern) const {
        return hvtest::WaitFor([&] { return machine_->TracedMatching(pattern); });
    }
    /* the process manager set the process's state in its table */
    bool inState(int id, const std::string& state) const {
        return traced("Process " + std::to_string(id) + " in slot [0-9]+ set to state " + state + "$");
    }
    /* The process said it was exiting (state 4), unless its death reached the process manager
     * before that status did: the status comes as a message, the death as a signal, so the
     * manager can find the process gone (traced with the state it was in then, 2 or 3). */
    bool exitingOrReapedFirst(int id) const {
        return hvtest::WaitFor([&] {
            return machine_->TracedMatching("Process " + std::to_string(id) +
                                            " in slot [0-9]+ set to state 4$") ||
                   machine_->TracedMatching("Process " + std::to_string(id) + " in slot [0-9]+ status [23]$");
        });
    }
    bool exited(int id, int status) const {
        return traced("Process " + std::to_string(id) + " exited with status " + std::to_string(status) +
                      "$");
    }
    /* the displayed title in the slot of the process that noted "<who> <id> <offset>" */
    std::string slotTitle(const std::string& who) const {
        std::vector<std::string> lines = hvtest::LinesStartingWith(gNotes, who + " ");
        std::istringstream in(lines.empty() ? "" : lines[0]);
        std::string word;
        long id = 0, offset = -1;
        in >> word >> id >> offset;
        /* The machine's block is the one segment of SHM_DEFAULT_BLOCK_SIZE bytes here. */
        std::string shmid = hvtest::RunProgram("/bin/sh", {"-c", "ipcs -m | awk '$1 ~ /^0x/ && $5 == " +
                                                                     std::to_string(SHM_DEFAULT_BLOCK_SIZE) +
                                                                     " {print $2; exit}'"})
                                .out;
        void* base =
            shmid.empty() ? reinterpret_cast<void*>(-1) : shmat(atoi(shmid.c_str()), nullptr, SHM_RDONLY);
        if (offset < 0 || base == reinterpret_cast<void*>(-1))
            return "(no slot)";
        std::string title(static_cast<const char*>(base) + offset,
                          strnlen(static_cast<const char*>(base) + offset, 80));
        shmdt(base);
        return title;
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(ProcStartTest, TwoProcessesExchangeAPingShowTheirTitlesAndOnlyTheManagerEndsOne) {
    start(hvtest::StartOfDayStanza("Alpha", 1, false), hvtest::ProgramStanza("Alpha", "bin/alpha.sh"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return idOf("alpha") >= 100; })) << notes();
    int alpha = idOf("alpha");
    ASSERT_TRUE(inState(alpha, "[23]")) << "its start-up is over";
    EXPECT_EQ(slotTitle("alpha"), "Alpha title");
    int beta = hvtest::StartChild([alpha] { return pinger(alpha); });
    EXPECT_EQ(hvtest::WaitExit(beta, std::chrono::seconds(60)), 0);
    int betaId = idOf("beta");
    ASSERT_GE(betaId, 100) << notes();
    EXPECT_TRUE(exited(alpha, 0)) << "PMGR_KILL_YOURSELF_MSG from the process manager ends it with status 0";
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "ignored "),
              std::vector<std::string>{"ignored kill from " + std::to_string(betaId)});
    EXPECT_TRUE(machine_->Traced("Been asked to kill the process testhost:" + std::to_string(alpha) +
                                 " by process testhost:" + std::to_string(betaId)));
    EXPECT_TRUE(exitingOrReapedFirst(alpha)) << "Exiting";
    EXPECT_TRUE(exitingOrReapedFirst(betaId));
    // The responder was started by the process manager (start mode 0); the pinger from
    // outside (1), so the process manager adopted it.
    EXPECT_TRUE(traced("PmgrProcessStatus\\(0x[0-9a-f]+, 0x[0-9a-f]+\\) " + std::to_string(alpha) + " 0$"));
    EXPECT_TRUE(machine_->Traced("Adopt process real Id " + std::to_string(beta) + " hv Id " +
                                 std::to_string(betaId)));
}

TEST_F(ProcStartTest, EarlyMessagesAreReceivedAfterTheStartUpInTheirOrder) {
    start("", hvtest::ProgramStanza("Media Agent", "bin/media.sh"));
    int requester = hvtest::StartChild(mediaRequester);
    EXPECT_EQ(hvtest::WaitExit(requester, std::chrono::seconds(60)), 0);
    int media = atoi(hvtest::ReadFile(gHome + "/waiting").c_str());
    ASSERT_GE(media, 100);
    EXPECT_TRUE(noted("media result 0")) << notes();
    EXPECT_TRUE(exited(media, 0));
    EXPECT_TRUE(inState(media, "3")) << "Busy: tag 3 absent";
    EXPECT_TRUE(machine_->Traced("Set process 'testhost:" + std::to_string(media) + "' locale to 'English'"));
}

TEST_F(ProcStartTest, AViewerWithProgressAndATraceBaseName) {
    start(hvtest::StartOfDayStanza("Viewer", 1, true), hvtest::ProgramStanza("Viewer", "bin/viewer.sh"));
    int id = -1;
    ASSERT_TRUE(hvtest::WaitFor([&] {
        std::smatch m;
        std::string text = machine_->TraceText();
        static const std::regex ready("Got start of day reply msg from ([0-9]+)");
        if (!std::regex_search(text, m, ready))
            return false;
        id = std::stoi(m[1]);
        return true;
    }));
    /* The viewer stays until its readiness is taken: a start-of-day process that ends
     * first is counted dead before its readiness is read. */
    hvtest::WriteFile(gHome + "/go-viewer", "go");
    EXPECT_TRUE(noted("viewer result 0")) << notes();
    EXPECT_TRUE(exited(id, 0));
    EXPECT_TRUE(exitingOrReapedFirst(id));
    // A progress buffer was handed out; the viewer got the table (or it would have said 51).
    EXPECT_TRUE(traced("Assign process " + std::to_string(id) + ", progress slot [0-9]+, at offset [0-9]+$"));
    std::string trace = hvtest::ReadFile(machine_->home.file("trace/agent" + std::to_string(id) + ".log"));
    EXPECT_NE(trace.find("Sent start of day ready message with status 1"), std::string::npos)
        << "the per-process trace file carries the system id";
}

TEST_F(ProcStartTest, ASigtermEndsAProcessThatWaitsForAConnectBack) {
    start(hvtest::StartOfDayStanza("Opener", 1, false), hvtest::ProgramStanza("Opener", "bin/opener.sh"));
    int id = -1;
    ASSERT_TRUE(hvtest::WaitFor([&] { return (id = idOf("opener")) >= 0; })) << notes();
    EXPECT_TRUE(exited(id, 0)) << notes();
    EXPECT_EQ(notes().find("opener result"), std::string::npos) << notes();
    std::string trace = hvtest::ReadFile(machine_->home.file("trace/opener.log"));
    EXPECT_NE(trace.find("Termination requested while waiting for connect back"), std::string::npos) << trace;
}

/* marks, in a file, that the start-up has sent its status and waits for the attach */
int32_t markWaiting(const TraceEntryT* entry, int32_t, int32_t) {
    if (strcmp(reinterpret_cast<const char*>(entry) + TRACE_ENTRY_HEAD, "Send initial status obj") == 0)
        hvtest::WriteFile(gHome + "/waiting", "waiting");
    return 1;
}

TEST_F(ProcStartTest, LosingTheCommunicationsManagerFailsTheStartUp) {
    start("", "");
    int pid = hvtest::StartChild([] {
        ContextInitialize();
        TraceSetLevelInternal(TRACE_LIBNORMAL);
        TraceSetCallback(markWaiting);
        return ProcInitializeTags(-2, 7, "103", -1) == 0 ? 0 : 1;
    });
    // The process manager did not start process 103, so it sends no attach message: the
    // start-up waits for it until the connection goes.
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ReadFile(gHome + "/waiting") == "waiting"; }));
    EXPECT_TRUE(traced("got a process status from an unknown process testhost:103"));
    std::vector<int> cmgr = hvtest::DescendantPids(hvtest::Machine::Hvcmgr());
    ASSERT_EQ(cmgr.size(), 1u);
    kill(cmgr[0], SIGTERM);
    EXPECT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(60)), 0);
}

} // namespace
