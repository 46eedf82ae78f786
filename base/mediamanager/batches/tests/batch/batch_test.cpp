// The batch engine in-process: the interpreter over test batches (labels and jumps, results
// 1 to 6, ids), replies read and routed to waiting batches, locks taken and given back
// (special locks, the drop flag, soft-lock alarms), lock owners, bay flags and taking
// devices offline, on a device tree of one library with one or two drives per bay.
#include <limits.h>

#include <map>
#include <string>
#include <vector>

#include "../../../tests/medfixture.h"
#include "core/msgbase.h"
#include "core/msgsend.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "core/timer.h"
#include "medbatch.h"
#include "medmgr.h"
#include "messages/msgcli.h"
#include "messages/msgdevmgr.h"
#include "messages/msgtypes.h"

namespace {

std::vector<std::string> gRan;     /* the names of the test steps run, in order */
std::map<std::string, int> gCalls; /* how often each test step ran */

/* A test step: notes its name, answers the scripted results in turn (the last one again). */
struct Script {
    // Also the key in gScripts and gCalls, so two steps with one name share a script and a
    // counter.
    std::string name;
    // Needs at least one entry, because scriptedDo indexes with size() - 1, which would wrap round
    // on an empty list.
    std::vector<int32_t> results;
};
// Filled by step() and read by scriptedDo when the step runs. Adding a step under a known name
// replaces its results but leaves its count in gCalls, so a test with several rounds clears gCalls
// wherever a script has more than one result.
std::map<std::string, Script> gScripts;

// The step finds its script through the name in slot 0, so one function serves every step that
// step() adds. The name is noted before the result is chosen, so a step that aborts or waits also
// shows up in gRan.
int32_t scriptedDo(MedBatchO*, void* argument) {
    auto* data = static_cast<MedBatchDataO*>(argument);
    std::string name = ObjGetString(data->Slot[0]);
    gRan.push_back(name);
    int n = gCalls[name]++;
    const std::vector<int32_t>& r = gScripts[name].results;
    // The count before this call is the index, capped at the last entry. With three results the
    // calls 0, 1 and 2 read entries 0, 1 and 2, and a fourth call would read entry 2 again.
    return r[std::min<size_t>(size_t(n), r.size() - 1)];
}

/* The Return of a waiting test step: the reply's status for DEVMGR_OPEN_DEVICE_RETURN_MSG. */
int32_t openReturn(MedBatchO*, void* argument, MsgMessageO* reply) {
    auto* data = static_cast<MedBatchDataO*>(argument);
    std::string name = ObjGetString(data->Slot[0]);
    // The expected type is passed along with the reply, because a reply of another type must not
    // count as success even when its own status is 0. Such a reply yields 267 here.
    int32_t status = MedBatchReturnValue(reply, DEVMGR_OPEN_DEVICE_RETURN_MSG);
    gRan.push_back(name + " status " + std::to_string(status));
    return status == 0 ? MEDMGR_BATCH_NEXT : MEDMGR_BATCH_ABORT;
}

// Adds a scripted step to the batch. With waits set the step also gets openReturn, which turns the
// later reply into the next result; without it a step that answers MEDMGR_BATCH_WAIT just stays
// waiting.
void step(MedBatchO* batch, const std::string& name, std::vector<int32_t> results, bool waits = false) {
    gScripts[name] = Script{name, std::move(results)};
    MedBatchDataO* data = MedBatchDataNew();
    data->Slot[0] = ObjStringNew(name.c_str());
    // The data is handed over by address and not touched or released here afterwards; the batch
    // has it from now on.
    MedBatchAddStep(batch, reinterpret_cast<void**>(&data), scriptedDo, waits ? openReturn : nullptr,
                    name.c_str());
}

// Builds a device manager reply as the engine would receive it. The batch is found by the batchId
// in the body, so a test picks the receiver with that argument. The caller releases the message.
MsgMessageO* reply(int32_t type, int32_t batchId, int32_t status) {
    DevMgrReturnO* body = nullptr;
    ObjCreate(&body, DevMgrReturnO, DEVMGR_RETURN_MAGIC, DEVMGR_RETURN_FORMAT, MemGetDefaultPoolId());
    body->batchId = batchId;
    body->status = status;
    MsgMessageO* message = nullptr;
    MsgCreate(&message, MsgLocalAddress(), type, body);
    // The message keeps the body, so the reference from ObjCreate is given back here and the
    // caller has just the message to release.
    ObjRelease(&body);
    return message;
}

// Looks a batch up in the engine's list and gives null once it has ended or been removed. No
// reference is added, so the pointer must not be used after a call that can end the batch.
MedBatchO* live(int32_t id) {
    ListNodeO* node = nullptr;
    return MedBatchFind(&node, id) ? static_cast<MedBatchO*>(node->item) : nullptr;
}

class BatchTest : public medtest::MedTest {
protected:
    void SetUp() override {
        MedTest::SetUp();
        ASSERT_EQ(MedMgrRegisterKinds(), 1);
        // Ids count on from this value, so the first batch of a test gets id 1. Trace texts such
        // as "Remove any locks for batch 1" depend on it.
        MedBatchSetNextId(0);
        gRan.clear();
        gCalls.clear();
        gScripts.clear();
        lib_ = library("lib");
        bay1_ = bay(lib_, 1);
        drive1_ = drive(bay1_, "medhost");
        bay2_ = bay(lib_, 2);
        drive2a_ = drive(bay2_, "medhost");
        drive2b_ = drive(bay2_, "medhost");
    }
    void TearDown() override {
        // Several tests end with batches still waiting in the list. They are released before the
        // base fixture takes down what it set up.
        MedBatchListRelease();
        MedTest::TearDown();
    }

    MedMgrItemO* item(TreeNodeO* node) { return MedDevTreeItem(node); }

    TreeNodeO* lib_ = nullptr;
    TreeNodeO* bay1_ = nullptr;
    TreeNodeO* drive1_ = nullptr;
    TreeNodeO* bay2_ = nullptr;
    TreeNodeO* drive2a_ = nullptr;
    TreeNodeO* drive2b_ = nullptr;
};

/* The interpreter over a table of test batches: what ran, whether the batch is gone, and
 * a trace line each case must leave. */
TEST_F(BatchTest, InterpreterRunsStepsByTheirResults) {
    // One batch program: build adds its steps, ran is the exact order of scripted steps expected
    // in gRan, and traced is part of a trace line that shows which path the interpreter took.
    struct Case {
        const char* what;
        std::function<void(MedBatchO*)> build;
        std::vector<std::string> ran;
        const char* traced;
    };
    std::vector<Case> cases = {
        {"a jump to \"abort\" finds the step labelled \"ABORT\"",
         [](MedBatchO* b) {
             // Label search ignores case. Were the label missed, "tail" would not run; were the
             // jump ignored, "skipped" would be noted first.
             MedBatchAddJump(b, "abort");
             step(b, "skipped", {MEDMGR_BATCH_NEXT});
             MedBatchAddLabel(b, "ABORT");
             step(b, "tail", {MEDMGR_BATCH_NEXT});
             MedBatchAddEnd(b);
         },
         {"tail"},
         "Run JUMP code"},
        {"of two equal labels the first wins",
         [](MedBatchO* b) {
             MedBatchAddJump(b, "Twice");
             MedBatchAddLabel(b, "twice");
             step(b, "first", {MEDMGR_BATCH_NEXT});
             // This end keeps the run from going on past the second label into "second", so gRan
             // tells which of the two labels was chosen.
             MedBatchAddEnd(b);
             MedBatchAddLabel(b, "TWICE");
             step(b, "second", {MEDMGR_BATCH_NEXT});
             MedBatchAddEnd(b);
         },
         {"first"},
         "Search for jump address 'Twice'"},
        {"result 4 runs the same step again at once",
         [](MedBatchO* b) {
             // Calls 0 and 1 answer "again" and call 2 answers "next", so the name is noted three
             // times before "after" runs.
             step(b, "again", {MEDMGR_BATCH_AGAIN, MEDMGR_BATCH_AGAIN, MEDMGR_BATCH_NEXT});
             step(b, "after", {MEDMGR_BATCH_END});
         },
         {"again", "again", "again", "after"},
         "Remove any locks for batch 1"},
        {"result 3 with no \"ABORT\" step removes the batch",
         [](MedBatchO* b) {
             step(b, "fails", {MEDMGR_BATCH_ABORT});
             step(b, "never", {MEDMGR_BATCH_END});
         },
         {"fails"},
         "Cant find JUMP Address"},
        {"\"next\" from the last step ends the batch",
         [](MedBatchO* b) { step(b, "only", {MEDMGR_BATCH_NEXT}); },
         {"only"},
         "Cant find JUMP Address"},
        {"a jump with no label set ends the batch",
         [](MedBatchO* b) {
             // The step asks for a jump, but nothing in this batch has set a jump label.
             step(b, "jumps", {MEDMGR_BATCH_JUMP});
             step(b, "never", {MEDMGR_BATCH_END});
         },
         {"jumps"},
         "JUMP Address not set"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gRan.clear();
        gCalls.clear();
        // Ids, notes, counts and trace lines start afresh for each case. Otherwise the id would
        // not be 1, and a trace line left by an earlier case could satisfy a later one: two cases
        // expect the same "Cant find JUMP Address".
        MedBatchSetNextId(0);
        hvtest::TracedLines().clear();
        MedBatchO* batch = MedMgrBatchNew(nullptr);
        c.build(batch);
        // With 1 as the second argument the batch runs inside this call until it ends or waits, so
        // the results can be checked straight away. With 0 it is merely put in the list and needs
        // MedBatchRun.
        int32_t id = MedBatchStart(&batch, 1);
        EXPECT_EQ(id, 1);
        EXPECT_EQ(batch, nullptr) << "the list took the batch";
        EXPECT_EQ(gRan, c.ran);
        EXPECT_EQ(live(id), nullptr) << "the batch has ended";
        EXPECT_TRUE(hvtest::TracedContaining(c.traced)) << c.traced;
    }
}

TEST_F(BatchTest, AnAbortWithoutAbortStepGivesBackTheLocks) {
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    // Locking is a step like the others and runs in the order added, so both nodes are locked by
    // the time "fails" aborts.
    MedBatchAddLock(batch, bay1_);
    MedBatchAddLock(batch, drive1_);
    step(batch, "fails", {MEDMGR_BATCH_ABORT});
    int32_t id = MedBatchStart(&batch, 0);
    MedBatchRun(id, MEDMGR_BATCH_DO, nullptr);
    EXPECT_EQ(live(id), nullptr);
    for (TreeNodeO* n : {bay1_, drive1_}) {
        EXPECT_EQ(item(n)->lLock, 0);
        EXPECT_EQ(item(n)->lSavedLock, 0);
    }
    // Locks of 0 could also mean that the lock steps never ran; the trace line shows that an
    // unlock really took place.
    EXPECT_TRUE(hvtest::TracedContaining("Unlock Bay node"));
}

/* A tool waiting for the end of its work is promised "finished successfully" when the work is
 * queued; a failed step must turn that promise into a failure, a batch that ends well keeps it. */
TEST_F(BatchTest, TheReplyPromisedToAWaitingToolSaysWhetherTheBatchFailed) {
    for (bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "failed" : "ended well");
        // This local hides the reply() helper within the loop. The test keeps its own reference
        // next to the one given to the origin, so the object can still be read after the batch has
        // ended.
        auto* reply = ObjNew(CliReplyO, CLI_REPLY_MAGIC, CLI_REPLY_FORMAT, MemGetDefaultPoolId());
        reply->success = 1;
        reply->text = ObjStringNew("Finished label media successfully");
        auto* origin = ObjNew(MedMgrNotifyOriginO, MEDMGR_NOTIFY_ORIGIN_MAGIC, MEDMGR_NOTIFY_ORIGIN_FORMAT,
                              MemGetDefaultPoolId());
        // The notification is addressed to this process itself, which is why the loop at the end
        // has to empty the queue.
        origin->address = MsgLocalAddress();
        ObjIncRefCount(origin->address);
        origin->object = reply;
        ObjIncRefCount(reply);
        origin->type = MEDMGR_CLI_REPLY_MSG;
        MedBatchO* batch = MedMgrBatchNew(nullptr);
        MemFree(&batch->Description);
        // The failure text is made from the description: "Label media" becomes "Label media
        // failed".
        batch->Description = StrDuplicateIntoPool("Label media", MemGetDefaultPoolId());
        batch->EndNotify = origin;
        // On failure the run jumps to the "ABORT" label and through the tail. On success it ends
        // here and the tail is not reached.
        step(batch, "work", {fails ? MEDMGR_BATCH_ABORT : MEDMGR_BATCH_END});
        MedBatchAddLabel(batch, "ABORT");
        step(batch, "tail", {MEDMGR_BATCH_ABORT}); /* a failing tail changes nothing more */
        MedBatchAddEnd(batch);
        int32_t id = MedBatchStart(&batch, 1);
        EXPECT_EQ(live(id), nullptr);
        EXPECT_EQ(reply->success, fails ? 0 : 1);
        EXPECT_STREQ(ObjGetString(reply->text),
                     fails ? "Label media failed" : "Finished label media successfully");
        ObjRelease(&reply);
        MsgPacketO* packet = nullptr;
        // Takes out the notification the batch sent to this process, so that it does not stay
        // queued for the next round.
        while (MsgReceivePopPacket(&packet))
            ObjRelease(&packet);
    }
}

TEST_F(BatchTest, AWaitingBatchMovesOnWithItsReply) {
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    step(batch, "open", {MEDMGR_BATCH_WAIT}, true);
    step(batch, "after open", {MEDMGR_BATCH_END});
    MedBatchAddLabel(batch, "ABORT");
    step(batch, "aborted", {MEDMGR_BATCH_END});
    // "open" answers "wait", so the call returns with the batch still in the list and "open"
    // already in gRan. The first case below uses this batch.
    int32_t id = MedBatchStart(&batch, 1);
    ASSERT_NE(live(id), nullptr);
    EXPECT_EQ(live(id)->RunState, MEDMGR_BATCH_WAITING);

    struct Case {
        const char* what;
        int32_t type;
        int32_t status;
        std::vector<std::string> ran;
    };
    const Case cases[] = {
        {"the expected reply with status 0 goes to the next step",
         DEVMGR_OPEN_DEVICE_RETURN_MSG,
         0,
         {"open", "open status 0", "after open"}},
        {"a reply of another type reads 267 and aborts",
         DEVMGR_LOAD_MEDIA_RETURN_MSG,
         0,
         {"open", "open status 267", "aborted"}},
        {"a failing status aborts",
         DEVMGR_OPEN_DEVICE_RETURN_MSG,
         257,
         {"open", "open status 257", "aborted"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case ends its batch, so the second and third build a new one here. The notes are
        // cleared in this branch alone, because in the first case gRan already holds the "open" it
        // expects.
        if (live(id) == nullptr) {
            gRan.clear();
            gCalls.clear();
            batch = MedMgrBatchNew(nullptr);
            step(batch, "open", {MEDMGR_BATCH_WAIT}, true);
            step(batch, "after open", {MEDMGR_BATCH_END});
            MedBatchAddLabel(batch, "ABORT");
            step(batch, "aborted", {MEDMGR_BATCH_END});
            id = MedBatchStart(&batch, 1);
        }
        // Traced for the last case: status 257 makes openReturn answer "abort", the run goes to
        // the "ABORT" label, and "after open" is passed over.
        MsgMessageO* m = reply(c.type, id, c.status);
        MedBatchProcessReturnMessage(m);
        ObjRelease(&m);
        EXPECT_EQ(gRan, c.ran);
        EXPECT_EQ(live(id), nullptr);
    }
}

TEST_F(BatchTest, RepliesThatMoveNothing) {
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    step(batch, "open", {MEDMGR_BATCH_WAIT}, true);
    step(batch, "after open", {MEDMGR_BATCH_END});
    int32_t id = MedBatchStart(&batch, 1);

    /* batch id 0, and a body of the wrong kind */
    MsgMessageO* zero = reply(DEVMGR_OPEN_DEVICE_RETURN_MSG, 0, 0);
    MedBatchProcessReturnMessage(zero);
    ObjRelease(&zero);
    EXPECT_TRUE(hvtest::Traced("Can't find batch 0"));
    // The integer holds the id of the waiting batch, yet the body is turned down for its kind,
    // before any number in it could lead to the batch.
    ObjIntegerO* wrong = ObjIntegerNew(id);
    MsgMessageO* bad = nullptr;
    MsgCreate(&bad, MsgLocalAddress(), DEVMGR_OPEN_DEVICE_RETURN_MSG, wrong);
    ObjRelease(&wrong);
    MedBatchProcessReturnMessage(bad);
    ObjRelease(&bad);
    EXPECT_TRUE(hvtest::Traced("Not a DEVMGR_RETURN object"));
    ASSERT_NE(live(id), nullptr);
    EXPECT_EQ(live(id)->RunState, MEDMGR_BATCH_WAITING);
    // "open" alone means that openReturn was not called for either message, since it would have
    // added a status line.
    EXPECT_EQ(gRan, std::vector<std::string>{"open"});

    /* the batch is removed; its late reply only traces */
    ListNodeO* node = nullptr;
    ASSERT_TRUE(MedBatchFind(&node, id));
    ASSERT_EQ(MedBatchRemoveBatch(node, 0), 1);
    hvtest::TracedLines().clear();
    MsgMessageO* late = reply(DEVMGR_OPEN_DEVICE_RETURN_MSG, id, 0);
    MedBatchProcessReturnMessage(late);
    ObjRelease(&late);
    EXPECT_TRUE(hvtest::Traced("Can't find batch " + std::to_string(id)));
    EXPECT_EQ(gRan, std::vector<std::string>{"open"});
    // A null node is accepted and answered with 0, where a removal gives 1.
    EXPECT_EQ(MedBatchRemoveBatch(nullptr, 0), 0);
}

TEST_F(BatchTest, IdsArePositiveAndNeverHeldTwice) {
    // Starts a batch that stays waiting, so its id remains in use for the rest of the test.
    auto waiting = [] {
        MedBatchO* b = MedMgrBatchNew(nullptr);
        step(b, "wait", {MEDMGR_BATCH_WAIT});
        return MedBatchStart(&b, 1);
    };
    // The value set is the last id used, not the next one: the following batch gets INT32_MAX, and
    // the one after that must wrap instead of overflowing.
    MedBatchSetNextId(INT32_MAX - 1);
    EXPECT_EQ(waiting(), INT32_MAX);
    EXPECT_EQ(waiting(), 1) << "past the largest value the ids start at 1 again";
    EXPECT_EQ(waiting(), 2);
    // Counting restarts at 1, but 1 and 2 belong to waiting batches, so 3 is the first free id.
    MedBatchSetNextId(0);
    EXPECT_EQ(waiting(), 3) << "ids of live batches are skipped";
    MedBatchO* empty = nullptr;
    // A null batch gives 0, which cannot be mistaken for an id because ids are positive.
    EXPECT_EQ(MedBatchStart(&empty, 1), 0);
}

/* Locks as a table of batches over the bay and drive of bay 1. */
TEST_F(BatchTest, LocksAreTakenAndGivenBack) {
    /* a second Lock of a node the batch holds goes on */
    MedBatchO* b = MedMgrBatchNew(nullptr);
    MedBatchAddLock(b, drive1_);
    MedBatchAddLock(b, drive1_);
    step(b, "locked twice", {MEDMGR_BATCH_WAIT});
    int32_t holder = MedBatchStart(&b, 1);
    EXPECT_EQ(gRan, std::vector<std::string>{"locked twice"});
    EXPECT_EQ(item(drive1_)->lLock, holder);
    // The node is recorded once although two lock steps named it.
    EXPECT_EQ(live(holder)->LockedNodes->count, 1);

    /* a node of another batch logs 100611 and aborts */
    gRan.clear();
    b = MedMgrBatchNew(nullptr);
    // The drive still belongs to the first batch, which is waiting, so this lock step fails and
    // the run continues at "ABORT".
    MedBatchAddLock(b, drive1_);
    step(b, "never", {MEDMGR_BATCH_END});
    MedBatchAddLabel(b, "ABORT");
    step(b, "aborted", {MEDMGR_BATCH_END});
    MedBatchStart(&b, 1);
    EXPECT_EQ(gRan, std::vector<std::string>{"aborted"});
    EXPECT_TRUE(hvtest::TracedContaining("Log 100611: Internal error node locked by another batch"));
    EXPECT_EQ(item(drive1_)->lLock, holder) << "the holder keeps its lock";

    /* a soft-locked bay keeps -3 and records the batch in lSavedLock */
    UniqueT session = medtest::newId();
    // The soft lock is put on by hand, and the batch below is created with the same session the
    // bay is held for.
    item(bay2_)->lLock = MEDMGR_BATCH_SOFT_SESSION_LOCK;
    item(bay2_)->uSession = session;
    b = MedMgrBatchNew(&session);
    MedBatchAddLock(b, bay2_);
    step(b, "soft", {MEDMGR_BATCH_WAIT});
    int32_t soft = MedBatchStart(&b, 1);
    EXPECT_EQ(item(bay2_)->lLock, MEDMGR_BATCH_SOFT_SESSION_LOCK);
    EXPECT_EQ(item(bay2_)->lSavedLock, soft);
    EXPECT_TRUE(UniqueEqual(&item(bay2_)->uLockSession, &session));

    /* without the drop flag the soft lock stays; the holder is cleared */
    ListNodeO* node = nullptr;
    ASSERT_TRUE(MedBatchFind(&node, soft));
    // The second argument is the drop flag. With 0 the batch's own marks are cleared, lSavedLock
    // and uLockSession, while the session keeps the bay.
    MedBatchRemoveBatch(node, 0);
    EXPECT_EQ(item(bay2_)->lLock, MEDMGR_BATCH_SOFT_SESSION_LOCK);
    EXPECT_EQ(item(bay2_)->lSavedLock, 0);
    EXPECT_TRUE(UniqueIsInvalid(&item(bay2_)->uLockSession));
    // The node is looked up again because the earlier one went with the batch just removed.
    ASSERT_TRUE(MedBatchFind(&node, holder));
    MedBatchRemoveBatch(node, 0);
    // A plain lock goes back to 0, unlike the session lock above, which outlives its batch.
    EXPECT_EQ(item(drive1_)->lLock, 0);
}

TEST_F(BatchTest, TheDropFlagClearsSoftSessionLocksAndTheirAlarmsOnly) {
    UniqueT session = medtest::newId();
    item(bay1_)->lLock = MEDMGR_BATCH_SOFT_SESSION_LOCK;
    item(bay1_)->uSession = session;
    item(bay2_)->lLock = MEDMGR_BATCH_HARD_SESSION_LOCK;
    item(bay2_)->uSession = session;
    ObjIncRefCount(bay1_); /* the alarm's reference */
    TimeOffsetO* offset = nullptr;
    TimeCreateOffset(&offset, 600, 0);
    // An alarm is identified by its function and argument together; the reset further down uses
    // the same pair. The alarm has to be still pending when the batch is removed, or that reset
    // would return 0 for another reason.
    ASSERT_EQ(TimrSetAlarmRelative(MedBatchSoftLockExpired, bay1_, offset), 1);
    ObjRelease(&offset);
    MedBatchO* b = MedMgrBatchNew(&session);
    MedBatchAddLock(b, bay1_);
    MedBatchAddLock(b, bay2_);
    step(b, "hold", {MEDMGR_BATCH_WAIT});
    int32_t id = MedBatchStart(&b, 1);
    ListNodeO* node = nullptr;
    ASSERT_TRUE(MedBatchFind(&node, id));
    // Drop flag 1: the soft lock on bay 1 goes together with its session and alarm, while the hard
    // lock on bay 2 stays and loses just the batch noted in lSavedLock.
    MedBatchRemoveBatch(node, 1);
    EXPECT_EQ(item(bay1_)->lLock, 0);
    EXPECT_TRUE(UniqueIsInvalid(&item(bay1_)->uSession));
    EXPECT_EQ(TimrResetAlarm(MedBatchSoftLockExpired, bay1_), 0) << "the alarm went with the lock";
    EXPECT_EQ(item(bay2_)->lLock, MEDMGR_BATCH_HARD_SESSION_LOCK);
    EXPECT_EQ(item(bay2_)->lSavedLock, 0);
}

TEST_F(BatchTest, SoftLockExpiryGivesTheBayBackToItsBatch) {
    UniqueT session = medtest::newId();
    item(bay1_)->lLock = MEDMGR_BATCH_SOFT_SESSION_LOCK;
    // Stands for a batch that holds the bay beneath the session's soft lock. No batch 7 is in the
    // list; the expiry simply moves the number from lSavedLock to lLock.
    item(bay1_)->lSavedLock = 7;
    item(bay1_)->uSession = session;
    gbMedMgrStateChange = 0;
    // The handler is called directly here, so the test adds the reference that a pending alarm
    // would hold on the bay.
    ObjIncRefCount(bay1_);
    MedBatchSoftLockExpired(bay1_);
    EXPECT_EQ(item(bay1_)->lLock, 7);
    EXPECT_TRUE(UniqueIsInvalid(&item(bay1_)->uSession));
    EXPECT_EQ(gbMedMgrStateChange, 1);
}

TEST_F(BatchTest, LockOwners) {
    MedBatchO* b = MedMgrBatchNew(nullptr);
    MedBatchSetJumpLabel(b, "x");
    b->Description = medtest::dup("Initialize drive");
    step(b, "wait", {MEDMGR_BATCH_WAIT});
    int32_t id = MedBatchStart(&b, 1);
    struct Case {
        int32_t lock;
        const char* owner;
    };
    // Covers the special lock values, a negative number without a meaning (-9), an id that no
    // batch has (id + 1) and the id of the waiting batch, whose own description is the answer.
    const Case cases[] = {{MEDMGR_BATCH_SCAN_LOCK, "Unknown Batch"},
                          {-9, "Unknown Batch"},
                          {MEDMGR_BATCH_SOFT_SESSION_LOCK, "Session (Soft)"},
                          {MEDMGR_BATCH_HARD_SESSION_LOCK, "Session (Hard)"},
                          {MEDMGR_BATCH_UNLOCKED, "Nothing"},
                          {id + 1, "Unknown Batch"},
                          {id, "Initialize drive"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lock);
        MedBatchO* owner = nullptr;
        // The call succeeds for unknown locks too and delivers a batch that carries a describing
        // text, so the caller can print the description without a null check.
        EXPECT_EQ(MedBatchGetLockOwner(&owner, c.lock), 1);
        ASSERT_NE(owner, nullptr);
        EXPECT_STREQ(owner->Description, c.owner);
        ObjRelease(&owner);
    }
}

TEST_F(BatchTest, BayFlagsLiveInTheBay) {
    // The second argument is the mask of bits to replace and the third their new value. The node
    // given is a drive, but the flags are stored in its bay.
    MedBatchSetBayFlag(drive1_, 0x0F00, 0x0100);
    EXPECT_EQ(MedBatchGetBayFlag(bay1_, 0x0F00), 0x0100);
    MedBatchSetBayFlag(bay1_, 0x00F0, 0x0010);
    // Bits outside the mask survive: 0x0100 from the first call plus 0x0010 under mask 0x00F0
    // gives 0x0110.
    EXPECT_EQ(item(bay1_)->lBayFlags, 0x0110);
    int32_t before = item(lib_)->lBayFlags;
    MedBatchSetBayFlag(lib_, 0x0F00, 0x0200);
    EXPECT_EQ(item(lib_)->lBayFlags, before) << "a node outside any bay changes nothing";
    // Outside a bay the answer is -1, which no value under the mask 0x0F00 can equal.
    EXPECT_EQ(MedBatchGetBayFlag(lib_, 0x0F00), -1);
}

TEST_F(BatchTest, TakingADeviceOffline) {
    // The mode goes into the call; the other three numbers are the expected states of the failing
    // drive, its neighbour and the bay.
    struct Case {
        const char* what;
        int32_t mode;
        int32_t failing;
        int32_t other;
        int32_t bay;
    };
    const Case cases[] = {
        {"a failed open takes only its drive offline", 1, MEDMGR_STATUS_OFFLINE, MEDMGR_STATUS_ONLINE,
         MEDMGR_STATUS_ONLINE},
        {"a later failure takes the whole bay offline", 0, MEDMGR_STATUS_OFFLINE, MEDMGR_STATUS_OFFLINE,
         MEDMGR_STATUS_OFFLINE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The first case leaves one drive offline, so the states are set back before each case.
        for (TreeNodeO* n : {bay2_, drive2a_, drive2b_})
            item(n)->lStatus = MEDMGR_STATUS_ONLINE;
        item(bay2_)->lBayFlags = 0x0111;
        item(bay2_)->lLock = MEDMGR_BATCH_HARD_SESSION_LOCK;
        // 42 is the id of the failing batch. It replaces the hard session lock on the bay, so that
        // this batch's unlock can release it.
        MedBatchSetDeviceOffline(drive2a_, c.mode, 42);
        EXPECT_EQ(item(drive2a_)->lStatus, c.failing);
        EXPECT_EQ(item(drive2b_)->lStatus, c.other);
        EXPECT_EQ(item(bay2_)->lStatus, c.bay);
        EXPECT_EQ(item(bay2_)->lLock, 42) << "the failing batch's unlock frees the bay";
        EXPECT_EQ(item(bay2_)->lBayFlags & 0x0F00, 0x0200);
        if (c.bay == MEDMGR_STATUS_OFFLINE) {
            // With the bay offline, the three low digits of 0x0111 each go from 1 to 2 and 0x1000
            // is added. In the other case the test checks just the 0x0F00 digit, which becomes 2
            // as well.
            EXPECT_EQ(item(bay2_)->lBayFlags, 0x1222);
        }
        // No batch 42 exists that would unlock the bay, so the lock is cleared by hand.
        item(bay2_)->lLock = 0;
    }
}

TEST_F(BatchTest, AppendedBatchesKeepTheirOrderAndChanger) {
    MedBatchO* main = MedMgrBatchNew(nullptr);
    step(main, "main", {MEDMGR_BATCH_NEXT});
    MedBatchO* end = MedMgrBatchNew(nullptr);
    MedBatchAddLabel(end, "END");
    step(end, "end tail", {MEDMGR_BATCH_END});
    MedBatchO* abort = MedMgrBatchNew(nullptr);
    // The instance has to exist before the next line, which finds the library from the drive and
    // copies its instance into the batch.
    UniqueCreate(&item(lib_)->uChangerInstance);
    MedBatchSetChangerInstance(abort, drive1_);
    MedBatchAddLabel(abort, "ABORT");
    step(abort, "abort tail", {MEDMGR_BATCH_JUMP});
    // Moves the steps of both batches behind those of main, end first and then abort, and sets
    // both pointers to null. Main had no changer instance and takes the one from abort.
    MedBatchAppendBatches(main, &end, &abort);
    EXPECT_EQ(end, nullptr);
    EXPECT_EQ(abort, nullptr);
    EXPECT_TRUE(UniqueEqual(&main->ChangerInstance, &item(lib_)->uChangerInstance));
    // Labels count as steps: one from main, two from end and two from abort.
    EXPECT_EQ(main->Steps->count, 5);
    int32_t id = MedBatchStart(&main, 0);
    // The batch is in the list but has not run yet, and that is enough for the changer to count as
    // locked.
    EXPECT_EQ(MedBatchChangerIsLocked(item(lib_)), 1);
    MedBatchRun(id, MEDMGR_BATCH_DO, nullptr);
    // "next" from main passes through the "END" label into "end tail", whose result ends the batch
    // before the abort part is reached.
    EXPECT_EQ(gRan, (std::vector<std::string>{"main", "end tail"}));
    EXPECT_EQ(MedBatchChangerIsLocked(item(lib_)), 0);
}

} // namespace
