// Process identity without a process manager: the tag list and the id text, state texts,
// clean-up routines and the exit, the attach message against a real shared-memory segment
// (offsets checked against the segment), titles with their extension, and the signalling
// helpers.
//
// The send path is replaced by a recorder: MsgSendObject defined here takes the place of the
// connection, so the tests see every status the process unit hands over for sending.
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <string.h>
#include <sys/shm.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/procbase.h"
#include "core/shm.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

// Each MsgSendObject call leaves one of these. It holds plain numbers copied out of the body, so
// it can still be read after the sender has released its object. The fields a and b stay 0 for
// body kinds that do not use them, so a 0 has to be read together with the type.
struct Sent {
    int32_t processId;
    int32_t type;
    // -100 lies well outside the states that have a text (-1 to 6), so a message without a status
    // body cannot be taken for one that reports a state.
    int32_t state; /* field 2 of a PMGR_PROCESS_STATUS body (also inside an initial status), else -100 */
    int32_t a = 0; /* initial status: OS pid; MSG_CHILD_INITIALIZED: system id */
    int32_t b = 0; /* initial status: flags; MSG_CHILD_INITIALIZED: OS pid */
};

// The list lives as long as the program and is shared by the tests. ProcTest::SetUp empties it,
// but the plain TESTs have no such step and see what ran before them.
std::vector<Sent>& sent() {
    static std::vector<Sent> list;
    return list;
}

/* Packets the start-up wait receives, in order; when they run out the connection is lost. */
std::vector<MsgPacketO*>& script() {
    // The list holds one reference to each packet. MsgReceivePacket passes that reference on to
    // its caller, and ProcStartUpTest::TearDown releases the packets nobody took.
    static std::vector<MsgPacketO*> list;
    return list;
}

} // namespace

// The body is only read here, so its reference stays with the sender. The result is always 1, so
// no test in this file sees a failing send.
extern "C" int32_t MsgSendObject(MsgAddressO* address, int32_t type, void* body) {
    Sent record{address->processId, type, -100};
    // The body arrives untyped, so its magic is checked before each cast. One object has one
    // magic, so at most one of the three blocks fills the record, and a null body leaves it at its
    // starting values.
    if (body != nullptr && ObjCheckTypeInternal(body, PMGR_PROCESS_STATUS_MAGIC))
        record.state = static_cast<PmgrProcessStatusO*>(body)->state;
    // The initial status wraps an ordinary status object: the state and the OS pid come from the
    // inner one, the flags from the outer. The inner pointer is followed without a check, so a
    // sender has to set it.
    if (body != nullptr && ObjCheckTypeInternal(body, PMGR_PROCESS_INITIAL_STATUS_MAGIC)) {
        auto* initial = static_cast<PmgrProcessInitialStatusO*>(body);
        record.state = initial->status->state;
        record.a = initial->status->osPid;
        record.b = initial->flags;
    }
    if (body != nullptr && ObjCheckTypeInternal(body, MSG_CHILD_INITIALIZED_MAGIC)) {
        record.a = static_cast<MsgChildInitializedO*>(body)->systemId;
        record.b = static_cast<MsgChildInitializedO*>(body)->osPid;
    }
    sent().push_back(record);
    return 1;
}

/* The connection is not made in these tests; the start-up wait takes the script. */
extern "C" int32_t MsgIpcConnect(int32_t) {
    // Only the local address is created. The process code still needs it, since packets and
    // identity checks here go through MsgLocalAddress.
    return MsgCreateLocalAddress();
}

// An empty script answers with a lost-queue message instead of blocking, so a start-up that waits
// for more than was queued fails at once and does not hang the test. The time-out is ignored.
extern "C" int32_t MsgReceivePacket(MsgPacketO** out, TimeTimeoutO*) {
    if (script().empty())
        return MsgCreatePacket(out, MsgLocalAddress(), MsgLocalAddress(), MSG_LOST_RECEIVE_QUEUE_MSG,
                               nullptr);
    *out = script().front();
    // Erasing drops the pointer, not the reference, which now belongs to the caller through *out.
    script().erase(script().begin());
    return 1;
}

namespace {

class ProcTest : public hvtest::CoreTest {
protected:
    ProcTest() { traceLevel_ = TRACE_LIBVERBOSE; }
    void SetUp() override {
        // The configuration is written and the recorder emptied before the base set-up runs, so
        // that whatever the base starts finds the file, and nothing from an earlier test is
        // counted.
        home_.write("config/configure.cfg", "[Machine]\nName=testhost\n");
        sent().clear();
        CoreTest::SetUp();
    }
    hvtest::TempHome home_;
};

// ---- Tags and the id text ----

TEST(ProcTags, UndefinedTagsAndTheFailTagRefuseBeforeAnythingStarts) {
    struct Case {
        const char* what;
        int32_t result;
    };
    // The calls run while the array is being filled, top to bottom, and the loop below only
    // compares results. Each list but the first opens with -2, and -1 ends it. The rows for tags
    // 16 and 13 put accepted tags first, so a refusal is also shown to hold after a good
    // beginning.
    const Case cases[] = {
        {"no opener", ProcInitializeTags(-1)},
        {"tag 1", ProcInitializeTags(-2, 1, 0, -1)},
        {"tag 8", ProcInitializeTags(-2, 8, 0, -1)},
        {"tag 16", ProcInitializeTags(-2, 3, 1, 16, 0, -1)},
        {"tag -3", ProcInitializeTags(-2, -3, 0, -1)},
        {"tag 13 = 1", ProcInitializeTags(-2, 7, "5", 13, 1, -1)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.result, 0) << c.what;
    EXPECT_EQ(ContextIsInitialized(), 0) << "a refused tag list starts nothing";
    EXPECT_TRUE(sent().empty());
}

// Unlike a refused tag, a bad id text is found after the process unit has started, so the failure
// also sends a status. "12x" is not cut down to 12, whereas "120" and "-7" are accepted in the
// start-up tests below.
TEST_F(ProcTest, AnIdTextWithTrailingCharactersFailsAndReportsExiting) {
    EXPECT_EQ(ProcInitializeTags(-2, 7, "12x", 3, 1, -1), 0);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].type, PMGR_PROCESS_STATUS_MSG);
    EXPECT_EQ(sent()[0].processId, MSG_PROCMGR_PROCESS_ID);
    EXPECT_EQ(sent()[0].state, PROC_STATE_EXITING);
    ContextInitializeThread(); /* the fixture's leak check needs the context back */
}

TEST(ProcTags, ThreadWrappersRefuseInASingleContextProcess) {
    EXPECT_EQ(ProcInitializeThread("x.log", 0), 0);
    EXPECT_EQ(ProcInitializeThreadWithProgress("x.log", 0), 0);
}

// ---- Identity and states ----

TEST_F(ProcTest, StateDescriptions) {
    // The table goes one step beyond each end of the known range: -2 and 7 both give "Invalid",
    // while -1 has a text of its own, "Unknown".
    const std::pair<int32_t, const char*> table[] = {
        {-2, "Invalid"}, {-1, "Unknown"}, {0, "Creating"}, {1, "Initializing"},    {2, "Waiting for task"},
        {3, "Busy"},     {4, "Exiting"},  {5, "Zombie"},   {6, "Restart Service"}, {7, "Invalid"},
    };
    for (const auto& [state, text] : table)
        EXPECT_STREQ(ProcProcessStateDescription(state), text) << state;
}

TEST_F(ProcTest, IdsAndTheLocalAddress) {
    EXPECT_EQ(ProcGetRealId(), int32_t(getpid()));
    EXPECT_EQ(ProcGetThreadId(), -1);
    EXPECT_EQ(ProcIsThreadedGui(), 0);
    // Setting the id has to change the local address too, since that address names this process to
    // others. The same 142 is therefore read back both ways.
    ASSERT_EQ(ProcSetId(142), 1);
    EXPECT_EQ(ProcGetId(), 142);
    EXPECT_EQ(MsgGetProcessId(MsgLocalAddress()), 142);
    EXPECT_EQ(ProcName(), nullptr);
    ASSERT_EQ(ProcSetName("Media Agent"), 1);
    EXPECT_STREQ(ProcName(), "Media Agent");
    MemFree(&gtHvContext.process.name); /* the process's own string, kept until its release */
}

TEST_F(ProcTest, StatusReportsGoToTheProcessManager) {
    EXPECT_EQ(ProcSendStatus(PROC_STATE_BUSY), 1);
    // The recorder keeps no field for the value of a readiness message, so the 1 passed here is
    // checked through the trace line instead.
    EXPECT_EQ(ProcSendSODReady(1), 1);
    ASSERT_EQ(sent().size(), 2u);
    EXPECT_EQ(sent()[0].type, PMGR_PROCESS_STATUS_MSG);
    EXPECT_EQ(sent()[0].state, PROC_STATE_BUSY);
    EXPECT_EQ(sent()[1].type, PMGR_START_OF_DAY_READY_MSG);
    EXPECT_EQ(sent()[1].processId, MSG_PROCMGR_PROCESS_ID);
    EXPECT_TRUE(hvtest::Traced("Sent start of day ready message with status 1"));
}

// ---- Clean-up routines, release and exit ----

std::vector<std::string>& calls() {
    static std::vector<std::string> list;
    return list;
}

// The text logged names the routine, its argument and the exit code, as in "first b 7", so one
// comparison of the list proves order and parameters together. The argument must be a C string;
// null is not allowed here.
void first(void* argument, int32_t code) {
    calls().push_back("first " + std::string(static_cast<const char*>(argument)) + " " +
                      std::to_string(code));
}

void second(void* argument, int32_t code) {
    calls().push_back("second " + std::string(static_cast<const char*>(argument)) + " " +
                      std::to_string(code));
}

// Writable arrays, because a string literal does not convert to the void* that a clean-up routine
// takes.
char kA[] = "a";
char kB[] = "b";

TEST_F(ProcTest, CleanupRoutinesRunNewestFirstAtReleaseAndReportExiting) {
    calls().clear();
    // An ordinary id is needed: with the id of one of the two managers the release would send no
    // status, as the next test shows.
    ProcSetId(105);
    ASSERT_EQ(ProcAddCleanupRoutine(first, kA), 1);
    ASSERT_EQ(ProcAddCleanupRoutine(nullptr, kB), 1); /* skipped at release */
    ASSERT_EQ(ProcAddCleanupRoutine(second, kB), 1);
    ASSERT_EQ(ProcAddCleanupRoutine(first, kB), 1);
    // Emptied just before the release, so that the single record expected below can only come from
    // ProcRelease.
    sent().clear();
    ProcRelease(7);
    // Registered were first a, null, second b, first b. Walking back from the newest gives first
    // b, second b, the null entry passed over, then first a, each with the release code 7.
    EXPECT_EQ(calls(), (std::vector<std::string>{"first b 7", "second b 7", "first a 7"}));
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].state, PROC_STATE_EXITING);
    ContextInitializeThread();
}

TEST_F(ProcTest, ReleaseWithMinusOneReportsRestartAndTheManagersReportNothing) {
    ProcSetId(105);
    // The code selects the state reported: -1 gives the restart state, where 7 in the test above
    // gave Exiting.
    ProcRelease(-1);
    ASSERT_EQ(sent().size(), 1u);
    EXPECT_EQ(sent()[0].state, PROC_STATE_RESTART_SERVICE);
    // The release took the context down, and ProcSetId in the loop needs one. Each pass makes a
    // new context again, so nothing carries over from one manager's id to the next.
    ContextInitializeThread();
    for (int32_t id : {MSG_PROCMGR_PROCESS_ID, MSG_COMMMGR_PROCESS_ID}) {
        sent().clear();
        ProcSetId(id);
        ProcRelease(0);
        EXPECT_TRUE(sent().empty()) << id;
        ContextInitializeThread();
    }
}

TEST_F(ProcTest, RemovingCleanupRoutines) {
    calls().clear();
    EXPECT_EQ(ProcRemoveCleanupRoutine(nullptr, nullptr), 0) << "empty list";
    ProcAddCleanupRoutine(first, kA);
    ProcAddCleanupRoutine(second, kA);
    ProcAddCleanupRoutine(first, kB);
    // Newest first, the list is now first b, second a, first a. The pair (second, b) matches no
    // entry, although its routine and its argument both occur in the list.
    EXPECT_EQ(ProcRemoveCleanupRoutine(second, kB), 0) << "routine and argument must both match";
    EXPECT_EQ(ProcRemoveCleanupRoutine(first, kA), 1);
    EXPECT_EQ(ProcRemoveCleanupRoutine(first, kA), 0) << "already gone";
    // With two nulls the result is 0 whether an entry was dropped or the list was empty, so the
    // result cannot tell the cases apart. Only the call list after the release shows that first b
    // has gone and second a is left.
    EXPECT_EQ(ProcRemoveCleanupRoutine(nullptr, nullptr), 0) << "drops the newest (first b)";
    ProcRelease(0);
    EXPECT_EQ(calls(), (std::vector<std::string>{"second a 0"}));
    ContextInitializeThread();
}

// Runs as a clean-up routine, that is, in the middle of ProcCleanup. If the inner call acted, the
// process would end there with status 1 for code 9 and the text would not be printed; the expected
// 0 and the text show that it returned.
void exitAgain(void*, int32_t) {
    ProcCleanup(9); /* a second entry does nothing */
    // Written to stderr because EXPECT_EXIT matches its pattern against the child's stderr.
    fprintf(stderr, "[quick=%d]", int(ContextGet()->messages.quickExit));
}

TEST_F(ProcTest, CleanupExitsOnceWithStatusZeroOrOne) {
    // In this style the child starts the test program afresh and runs this test up to the
    // statement under test, so set-up is repeated in the child and the parent's context is not
    // touched by the exit.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(ProcCleanup(0), ::testing::ExitedWithCode(0), "");
    // Codes are reduced to 0 or 1: 3 and -1 both end with 1. PROC_EXIT_QUICK below is the
    // exception, ending with 0 and showing in the quickExit flag.
    EXPECT_EXIT(ProcCleanup(3), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(ProcCleanup(-1), ::testing::ExitedWithCode(1), "");
    EXPECT_EXIT(
        {
            ProcAddCleanupRoutine(exitAgain, nullptr);
            ProcCleanup(0);
        },
        ::testing::ExitedWithCode(0), "\\[quick=0\\]");
    EXPECT_EXIT(
        {
            ProcAddCleanupRoutine(exitAgain, nullptr);
            ProcCleanup(PROC_EXIT_QUICK);
        },
        ::testing::ExitedWithCode(0), "\\[quick=1\\]");
}

// Set only inside a death-test child, so each run starts from false and the first cannot make the
// second look as if it had written a report.
bool gReportSeen = false;

int32_t watchReport(const TraceEntryT* entry, int32_t, int32_t) {
    // The text of a trace entry follows its head, TRACE_ENTRY_HEAD bytes from the start. The 14
    // characters compared are exactly "Objects: Count", so the number after them does not matter.
    const char* text = reinterpret_cast<const char*>(entry) + TRACE_ENTRY_HEAD;
    if (strncmp(text, "Objects: Count", 14) == 0)
        gReportSeen = true;
    return 1;
}

// Being a clean-up routine, it can print 1 only if the report was traced before the clean-up
// routines ran. The test therefore fixes that order as well.
void tellReport(void*, int32_t) {
    fprintf(stderr, "[report=%d]", int(gReportSeen));
}

TEST_F(ProcTest, LogMemoryOnExitWritesTheReportForTheNamedProcessOnly) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child runs the test body from its beginning, so it writes this file into its own home
    // before it reaches its ProcCleanup.
    home_.write("config/monitor.cfg", "[Log Memory on Exit]\nMedia Agent=TRUE\n");
    auto run = [](const char* name) {
        // Name, callback and routine must all be in place before ProcCleanup, which does not
        // return. The name decides whether the entry in monitor.cfg applies.
        ProcSetName(name);
        TraceSetCallback(watchReport);
        ProcAddCleanupRoutine(tellReport, nullptr);
        ProcCleanup(0);
    };
    EXPECT_EXIT(run("Media Agent"), ::testing::ExitedWithCode(0), "\\[report=1\\]");
    EXPECT_EXIT(run("Other"), ::testing::ExitedWithCode(0), "\\[report=0\\]");
}

// ---- The process manager's block ----

/* A segment laid out as the process manager lays out its block, marked for removal at once
 * so that nothing is left behind however the test ends. */
class ProcShmTest : public ProcTest {
protected:
    // The offsets leave room for everything attached: the time area starts at 58368, which is 7168
    // bytes before the end at 65536, and the tests put the progress buffer 48 bytes after it.
    static constexpr int32_t kSize = 64 * 1024;
    static constexpr int32_t kSlotAt = 7296;
    static constexpr int32_t kTimeAt = 8 * 7296;
    static constexpr int32_t kCapacity = 7168;

    void SetUp() override {
        ProcTest::SetUp();
        id_ = shmget(IPC_PRIVATE, kSize, IPC_CREAT | 0600);
        ASSERT_GE(id_, 0);
        // Mapped before it is marked for removal, since a segment without a mapping would be
        // destroyed at once. Linux still lets a marked segment be attached by its id while a
        // mapping exists, and ProcAttachSharedMemory depends on that later.
        base_ = static_cast<char*>(shmat(id_, nullptr, 0));
        shmctl(id_, IPC_RMID, nullptr);
        ASSERT_NE(base_, reinterpret_cast<char*>(-1));
        // A new segment is filled with zeros, so only the trace head needs values: its capacity,
        // against which the attach checks the room left, and -1 as the newest entry, meaning no
        // line yet.
        int32_t capacity = kCapacity, newest = -1;
        memcpy(base_ + kSlotAt + SHM_SLOT_TRACE_AT, &capacity, 4);
        memcpy(base_ + kSlotAt + SHM_SLOT_TRACE_AT + 4, &newest, 4);
    }
    void TearDown() override {
        // The process has a mapping of its own beside base_. Once both are gone the kernel frees
        // the marked segment. The new context is for the base tear-down, which expects one.
        ContextReleaseThread(); /* detaches the process's mapping */
        ContextInitializeThread();
        shmdt(base_);
        ProcTest::TearDown();
    }

    // Hands the packet straight to ProcAttachSharedMemory, without the receive path. By default
    // there is no process table; a kind other than the attach magic builds a body that must be
    // refused.
    int32_t attach(int32_t slot, int32_t progress, int32_t time, int32_t tableFlag = 0, int32_t table = -1,
                   uint32_t kind = PMGR_ATTACH_TO_UNIX_SHM_MAGIC) {
        void* body = nullptr;
        if (kind == PMGR_ATTACH_TO_UNIX_SHM_MAGIC) {
            PmgrAttachToUnixShmO* a = nullptr;
            ObjCreate(&a, PmgrAttachToUnixShmO, PMGR_ATTACH_TO_UNIX_SHM_MAGIC, PMGR_ATTACH_TO_UNIX_SHM_FORMAT,
                      MemGetDefaultPoolId());
            *a = PmgrAttachToUnixShmO{id_, table, slot, progress, time};
            body = a;
        } else {
            // The format is that of PROC_CLEANUP_MAGIC whatever kind is passed, so that is the
            // only other kind to use here.
            ObjCreateInternal(&body, OBJ_SIZE_UNSPECIFIED, kind, PROC_CLEANUP_FORMAT, nullptr,
                              MemGetDefaultPoolId());
        }
        MsgPacketO* packet = nullptr;
        EXPECT_EQ(
            MsgCreatePacket(&packet, MsgLocalAddress(), MsgProcMgrAddress(), PMGR_ATTACH_TO_SHM_MSG, body),
            1);
        // The packet keeps the body alive from here on, so the test gives up its own reference
        // before the attach and has only the packet to release afterwards.
        ObjRelease(&body);
        int32_t result = ProcAttachSharedMemory(packet, tableFlag);
        ObjRelease(&packet);
        return result;
    }

    int32_t id_ = -1;
    char* base_ = nullptr;
};

TEST_F(ProcShmTest, AttachingMovesTraceTitleAndCountersIntoTheSlot) {
    // The text has to be in the slot before the attach, because the attach takes the process name
    // from it.
    strcpy(base_ + kSlotAt, "Media Agent");
    ASSERT_EQ(attach(kSlotAt, kTimeAt + 48, kTimeAt), 1);
    // The process maps the segment at another address than base_, so the pointers it hands out are
    // compared with this base plus the offset.
    char* mapped = static_cast<char*>(ProcShmAddress(0));
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(ProcTitle(), mapped + kSlotAt);
    EXPECT_STREQ(ProcName(), "Media Agent") << "the slot's text names the process";
    EXPECT_EQ(reinterpret_cast<char*>(TraceGetBuffer()), mapped + kSlotAt + SHM_SLOT_TRACE_AT);
    EXPECT_EQ(ProcGetTarnTimeArea(), mapped + kTimeAt);
    EXPECT_EQ(ProcGetProgressBuffer(), mapped + kTimeAt + 48);
    EXPECT_TRUE(hvtest::Traced("Progress buffer is at offset " + std::to_string(kTimeAt + 48)));

    // The same memory, seen through the test's own mapping: trace lines and counters.
    TraceSetLevelInternal(TRACE_LIBVERBOSE);
    ProcSetId(105); /* traces its call */
    auto* shared = reinterpret_cast<TraceBufferT*>(base_ + kSlotAt + SHM_SLOT_TRACE_AT);
    // The set-up left newest at -1, so a value of 0 or more, read through the other mapping,
    // proves that the line went into shared memory and not into a private buffer.
    EXPECT_GE(shared->newest, 0) << "lines traced since the attach are in the slot";
    void* object = nullptr;
    ObjCreateInternal(&object, OBJ_SIZE_UNSPECIFIED, PROC_CLEANUP_MAGIC, PROC_CLEANUP_FORMAT, nullptr,
                      MemGetDefaultPoolId());
    // Compared once after creating an object and once after releasing it, so the shared counter
    // has to follow the count in both directions.
    EXPECT_EQ(ShmSlotGetCounter(reinterpret_cast<ShmSlotT*>(base_ + kSlotAt), SHM_SLOT_OBJECTS_IN_USE),
              ObjCount());
    ObjRelease(&object);
    EXPECT_EQ(ShmSlotGetCounter(reinterpret_cast<ShmSlotT*>(base_ + kSlotAt), SHM_SLOT_OBJECTS_IN_USE),
              ObjCount());
}

TEST_F(ProcShmTest, OffsetsOutsideTheSegmentAreRefused) {
    struct Case {
        const char* what;
        int32_t slot, progress, time;
    };
    // Each row breaks one offset and keeps the others good. A progress offset of 0 means no
    // buffer, so it cannot cause a refusal. The time area at kSize - 47 has 47 bytes left and
    // needs more; a progress buffer at kSize starts on the first byte outside.
    const Case cases[] = {
        {"negative slot", -8, 0, kTimeAt},
        {"slot head past the end", kSize - 100, 0, kTimeAt},
        {"trace buffer past the end", kSize - 200, 0, kTimeAt},
        {"time area past the end", kSlotAt, 0, kSize - 47},
        {"negative time area", kSlotAt, 0, -48},
        {"progress buffer past the end", kSlotAt, kSize, kTimeAt},
    };
    // A slot near the end whose trace head claims more room than there is.
    int32_t capacity = kCapacity;
    memcpy(base_ + kSize - 200 + SHM_SLOT_TRACE_AT, &capacity, 4);
    // A refusal must change nothing: tracing goes on into the buffer used before, and neither a
    // title nor a block address is left from the failed attempt.
    TraceBufferT* before = TraceGetBuffer();
    for (const Case& c : cases) {
        EXPECT_EQ(attach(c.slot, c.progress, c.time), 0) << c.what;
        EXPECT_EQ(TraceGetBuffer(), before) << c.what;
        EXPECT_EQ(ProcTitle(), nullptr) << c.what;
        EXPECT_EQ(ProcShmAddress(0), nullptr) << c.what;
    }
    EXPECT_EQ(attach(kSlotAt, 0, kTimeAt, 0, -1, PROC_CLEANUP_MAGIC), 0) << "a body of another kind";
    // The block's offsets are good here, so the refusal comes from the table alone: the flag asks
    // for one, and -1 is not a segment id.
    EXPECT_EQ(attach(kSlotAt, 0, kTimeAt, 1, -1), 0) << "a viewer without a process table";
    EXPECT_TRUE(hvtest::Traced("Failed to attach to process table"));
    EXPECT_EQ(TraceGetBuffer(), before);
}

TEST_F(ProcShmTest, ViewerAttachesTheProcessTableReadOnly) {
    int32_t table = shmget(IPC_PRIVATE, 4096, IPC_CREAT | 0600);
    ASSERT_GE(table, 0);
    ASSERT_EQ(attach(kSlotAt, 0, kTimeAt, 1, table), 1);
    // Marked only after the attach, because the test has no mapping of the table and an earlier
    // mark would destroy it at once. The process's mapping now keeps it until that is detached.
    shmctl(table, IPC_RMID, nullptr);
    // The attach message gave progress offset 0, which leaves the process without a progress
    // buffer.
    EXPECT_EQ(ProcGetProgressBuffer(), nullptr);
    EXPECT_NE(gtHvContext.process.processTable, nullptr);
}

TEST_F(ProcShmTest, TitlesWithAndWithoutExtension) {
    ProcSetTitle("before");
    EXPECT_EQ(ProcTitle(), nullptr) << "no slot yet: only the title buffer";
    ASSERT_EQ(attach(kSlotAt, 0, kTimeAt), 1);
    const char* slot = base_ + kSlotAt;
    ProcSetTitle("Backup");
    EXPECT_STREQ(slot, "Backup");
    ProcSetTitle(nullptr);
    EXPECT_STREQ(slot, "Backup") << "null changes nothing";

    struct Case {
        const char* prefix;
        const char* suffix;
        const char* shown;
    };
    // The parts are joined with one space, and a missing or empty part takes its space with it:
    // "[job 7]", "Backup" and "(client)" give "[job 7] Backup (client)", while an empty prefix
    // gives "Backup (client)" without a leading space.
    const Case cases[] = {
        {"[job 7]", "(client)", "[job 7] Backup (client)"},
        {"", "(client)", "Backup (client)"},
        {"[job 7]", "", "[job 7] Backup"},
        {nullptr, nullptr, "Backup"},
    };
    for (const Case& c : cases) {
        ProcTitleExtensionO* extension = nullptr;
        ObjCreate(&extension, ProcTitleExtensionO, PROC_TITLE_EXTENSION_MAGIC, PROC_TITLE_EXTENSION_FORMAT,
                  MemGetDefaultPoolId());
        if (c.prefix != nullptr)
            extension->prefix = StrDuplicateIntoPool(c.prefix, MemGetDefaultPoolId());
        if (c.suffix != nullptr)
            extension->suffix = StrDuplicateIntoPool(c.suffix, MemGetDefaultPoolId());
        ASSERT_EQ(ProcSetTitleExtension(extension), 1);
        ObjRelease(&extension); /* the process keeps its own reference */
        EXPECT_STREQ(slot, c.shown) << "re-applied at once";
        // The extension goes around the plain title, not around the text shown before. Otherwise
        // the second row would add "(client)" to "[job 7] Backup (client)".
        ProcSetTitle("Backup");
        EXPECT_STREQ(slot, c.shown);
    }
    void* other = nullptr;
    ObjCreateInternal(&other, OBJ_SIZE_UNSPECIFIED, PROC_CLEANUP_MAGIC, PROC_CLEANUP_FORMAT, nullptr,
                      MemGetDefaultPoolId());
    EXPECT_EQ(ProcSetTitleExtension(other), 0);
    ObjRelease(&other);
    // Null is accepted and takes the extension away, so the long title below is measured on its
    // own.
    EXPECT_EQ(ProcSetTitleExtension(nullptr), 1);

    std::string longTitle(100, 'x');
    ProcSetTitle(longTitle.c_str());
    // 100 characters are cut to 79, which with the closing zero makes 80 bytes.
    EXPECT_EQ(std::string(slot), std::string(79, 'x'));
}

// ---- Start-up against a scripted receive path ----

class ProcStartUpTest : public ProcShmTest {
public:
    // The members are public because the lambdas in FailuresDuringTheWait call them through a
    // ProcStartUpTest reference, which a derived test class may not do with protected ones.
    void SetUp() override {
        ProcShmTest::SetUp();
        script().clear();
    }
    void TearDown() override {
        // A start-up that ends early leaves packets behind. They are released while the context
        // they were made in still exists, since the base tear-down replaces it.
        for (MsgPacketO*& packet : script())
            ObjRelease(&packet);
        script().clear();
        ProcShmTest::TearDown();
    }
    // Takes over the caller's reference to the body, which must not be used after the call. The
    // script then holds the packet.
    void queue(int32_t type, void* body) {
        MsgPacketO* packet = nullptr;
        ASSERT_EQ(MsgCreatePacket(&packet, MsgLocalAddress(), MsgProcMgrAddress(), type, body), 1);
        ObjRelease(&body);
        script().push_back(packet);
    }
    void queuePing(int32_t cookie) {
        MsgPingO* ping = nullptr;
        ObjCreate(&ping, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId());
        // The cookie is the only thing that tells one ping from another, so it is what the order
        // check relies on.
        ping->cookie = cookie;
        queue(MSG_PING_MSG, ping);
    }
    // The slot offset can be changed so that a test can send an attach message that must fail;
    // kSize, for example, points just past the segment.
    void queueAttach(int32_t slot = kSlotAt) {
        PmgrAttachToUnixShmO* a = nullptr;
        ObjCreate(&a, PmgrAttachToUnixShmO, PMGR_ATTACH_TO_UNIX_SHM_MAGIC, PMGR_ATTACH_TO_UNIX_SHM_FORMAT,
                  MemGetDefaultPoolId());
        *a = PmgrAttachToUnixShmO{id_, -1, slot, 0, kTimeAt};
        queue(PMGR_ATTACH_TO_SHM_MSG, a);
    }
    void queueLocale(const char* name) {
        PmgrSetLocaleO* body = nullptr;
        ObjCreate(&body, PmgrSetLocaleO, PMGR_SET_LOCALE_MAGIC, PMGR_SET_LOCALE_FORMAT,
                  MemGetDefaultPoolId());
        // With a null name the body goes out without a locale, which is the malformed message one
        // of the failure cases needs.
        if (name != nullptr)
            body->locale = StrDuplicateIntoPool(name, MemGetDefaultPoolId());
        queue(PMGR_SET_LOCALE_MSG, body);
    }
    // Gives the first record of the type, or null. The pointer goes into the vector, so another
    // send can make it invalid.
    const Sent* find(int32_t type) const {
        for (const Sent& s : sent())
            if (s.type == type)
                return &s;
        return nullptr;
    }
};

/* The locale and the kinds first met on this path stay for the process's life. */
class ProcStartUpChildTest : public ProcStartUpTest {
protected:
    ProcStartUpChildTest() { checkBlocks_ = false; }
};

TEST_F(ProcStartUpChildTest, AChildOfAWaitingParentStartsOutsideAndTellsItsParent) {
    // The wait handles the locale itself, puts the two pings aside and ends with the attach.
    // Without the attach at the end the script would run out and the start-up would fail.
    queueLocale("English");
    queuePing(1);
    queuePing(2);
    queueAttach();
    strcpy(base_ + kSlotAt, "Media Agent");
    // A negative id text names the parent to tell, not the process's own id: "-7" leaves the own
    // id at 0, counts as started outside, and sends the child message to process 7 with system id
    // 0.
    ASSERT_EQ(ProcInitializeTags(-2, 7, "-7", 9, "Restore", -1), 1);
    EXPECT_EQ(ProcGetId(), 0);
    EXPECT_EQ(gtHvContext.process.startedOutside, 1);

    const Sent* initial = find(PMGR_PROCESS_INITIAL_STATUS_MSG);
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(initial->processId, MSG_PROCMGR_PROCESS_ID);
    EXPECT_EQ(initial->state, PROC_START_OUTSIDE);
    EXPECT_EQ(initial->a, int32_t(getpid()));
    const Sent* busy = find(PMGR_PROCESS_STATUS_MSG);
    ASSERT_NE(busy, nullptr);
    EXPECT_EQ(busy->state, PROC_STATE_BUSY) << "tag 3 absent";
    const Sent* child = find(MSG_CHILD_INITIALIZED_MSG);
    ASSERT_NE(child, nullptr);
    EXPECT_EQ(child->processId, 7);
    EXPECT_EQ(child->a, 0);
    EXPECT_EQ(child->b, int32_t(getpid()));
    ASSERT_NE(find(PMGR_NOTIFY_ON_DEATH_MSG), nullptr) << "asks to learn of the parent's death";

    EXPECT_STREQ(gtHvContext.locale.locale, "English") << "the locale message did not end the wait";
    EXPECT_STREQ(ProcName(), "Media Agent") << "the slot's service name";
    EXPECT_STREQ(base_ + kSlotAt, "Restore") << "tag 9 after the attach";
    // The pings that came before the attach are received first, in their order.
    for (int32_t cookie : {1, 2}) {
        MsgPacketO* packet = nullptr;
        ASSERT_EQ(MsgReceivePopPacket(&packet), 1) << cookie;
        MsgPingO* ping = nullptr;
        ASSERT_EQ(MsgObjectFromPacket(&ping, packet, MSG_PING_MAGIC), 1);
        EXPECT_EQ(ping->cookie, cookie);
        ObjRelease(&ping);
        ObjRelease(&packet);
    }
    // Only the pings were kept for later. The locale and attach messages were used up by the
    // start-up and must not turn up again.
    EXPECT_EQ(MsgReceiveCount(), 0);
}

TEST_F(ProcStartUpTest, NewStyleTasksAndWaitingForATaskShowInTheStatus) {
    queueAttach();
    // A positive id text means that the process manager started the process. Tag 2 sets the
    // new-style flag, tag 3 turns the state after start-up from Busy into waiting for a task, and
    // tag 10 gives the name, as the slot holds no text here.
    ASSERT_EQ(ProcInitializeTags(-2, 7, "120", 2, 1, 3, 1, 10, "Agent", -1), 1);
    EXPECT_EQ(ProcGetId(), 120);
    const Sent* initial = find(PMGR_PROCESS_INITIAL_STATUS_MSG);
    ASSERT_NE(initial, nullptr);
    EXPECT_EQ(initial->state, PROC_START_BY_PROCESS_MANAGER);
    EXPECT_EQ(initial->a, 0) << "no OS pid from a process the manager started";
    EXPECT_EQ(initial->b, PROC_INITIAL_STATUS_NEW_STYLE_TASKS);
    EXPECT_TRUE(hvtest::Traced("This process will expect new style tasks"));
    ASSERT_NE(find(PMGR_PROCESS_STATUS_MSG), nullptr);
    EXPECT_EQ(find(PMGR_PROCESS_STATUS_MSG)->state, PROC_STATE_WAITING_FOR_TASK);
    EXPECT_STREQ(ProcName(), "Agent");
    EXPECT_EQ(find(MSG_CHILD_INITIALIZED_MSG), nullptr);
}

TEST_F(ProcStartUpTest, FailuresDuringTheWait) {
    struct Case {
        const char* what;
        std::function<void(ProcStartUpTest&)> arrange;
        const char* trace;
    };
    // The first case queues nothing, so the wait meets the lost-queue message at once. The other
    // two fail on the one packet they queue, and their trace texts show that the failure has the
    // intended cause.
    const Case cases[] = {
        {"lost connection", [](ProcStartUpTest&) {}, "Message subsystem has failed (3)"},
        {"offsets outside", [](ProcStartUpTest& t) { t.queueAttach(kSize); },
         "Failed to attach shared memory"},
        {"bad locale body", [](ProcStartUpTest& t) { t.queueLocale(nullptr); },
         "No locale in PMGR_SET_LOCALE_MSG"},
    };
    for (const Case& c : cases) {
        // Both records build up over the cases, so they are emptied first; otherwise a trace line
        // or status from the case before could satisfy the checks.
        sent().clear();
        hvtest::TracedLines().clear();
        c.arrange(*this);
        EXPECT_EQ(ProcInitializeTags(-2, 7, "130", -1), 0) << c.what;
        EXPECT_TRUE(hvtest::Traced(c.trace)) << c.what;
        ASSERT_FALSE(sent().empty());
        // The last record is checked, not the only one, because a start-up that got as far as
        // waiting has sent its initial status already.
        EXPECT_EQ(sent().back().state, PROC_STATE_EXITING) << c.what << ": a failed start-up reports Exiting";
        // The failed start-up has taken the context down. The next case needs a new one, and the
        // recording of trace lines has to be started again with it.
        ContextInitializeThread();
        hvtest::StartRecordingTrace();
    }
}

TEST_F(ProcStartUpTest, TheCommunicationsManagerSendsNoInitialStatus) {
    // Nothing is queued, so a wait for the attach would meet a lost connection and give 0. The 1
    // shows that id 2 does not wait at all.
    ASSERT_EQ(ProcInitializeTags(-2, 7, "2", -1), 1);
    EXPECT_STREQ(ProcName(), "Communication Manager");
    EXPECT_TRUE(sent().empty());
}

// ---- Signalling helpers ----

TEST(ProcSignals, PidsOfOneOrLessAreNeverSignalled) {
    // These values are special to kill(): 1 is the init process, 0 means the caller's whole
    // process group and -1 every process it may signal. Passing one on could end the test run
    // itself.
    for (int32_t pid : {1, 0, -1}) {
        EXPECT_EQ(ProcKill(pid), 0) << pid;
        EXPECT_EQ(ProcTerminate(pid), 0) << pid;
        // ProcAlive can write through this pointer, so it gets a copy. A pid it refuses to test
        // stays as it was, whereas a process found gone is set to -1.
        int32_t copy = pid;
        EXPECT_EQ(ProcAlive(&copy, "test"), 0) << pid;
        EXPECT_EQ(copy, pid);
    }
}

TEST(ProcSignals, TerminateEndsAChildAndAliveSeesItGone) {
    pid_t child = fork();
    if (child == 0) {
        // The child sleeps until the signal ends it. If it woke without dying, _exit would leave
        // without running the test program's own exit handling a second time.
        pause();
        _exit(0);
    }
    // A second variable, because ProcAlive clears the one it is given and waitpid still needs the
    // pid.
    int32_t pid = child;
    EXPECT_EQ(ProcAlive(&pid, "child"), 1);
    EXPECT_EQ(ProcTerminate(pid), 1);
    int status = 0;
    // The child has to be reaped before the next ProcAlive: a dead child that nobody has waited
    // for still accepts the null signal and would count as alive.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_EQ(ProcAlive(&pid, "child"), 0);
    EXPECT_EQ(pid, -1) << "the caller's pid is cleared";
}

TEST(ProcSignals, AProcessOfAnotherUserCountsAsAlive) {
    if (geteuid() != 0)
        GTEST_SKIP() << "needs to become another user";
    // Taken before the fork, so that the child knows the parent's pid from its copy of this
    // variable.
    pid_t parent = getpid();
    pid_t child = fork();
    if (child == 0) {
        struct passwd* nobody = getpwnam("nobody");
        // Status 2 means that the change of user failed, so it can be told from 1, a wrong answer
        // of ProcAlive.
        if (nobody == nullptr || setuid(nobody->pw_uid) != 0)
            _exit(2);
        int32_t pid = parent; /* root's: the null signal fails with EPERM */
        // An assertion failing in the child would not reach the parent's results, so the outcome
        // travels as the exit status. The pid is compared too, because a process that may not be
        // signalled still exists and must not be cleared to -1.
        _exit(ProcAlive(&pid, "parent") == 1 && pid == parent ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

} // namespace
