// The wait loop in one process: messages are queued for the process itself, so the waits,
// their handlers, nesting and the default handlers run for real without any daemon.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/procapi.h"
#include "core/msgpacket.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "coretest.h"
#include "messages/msgtypes.h"

namespace {

// A and B get handlers only in the tests that register them, so elsewhere they stand for messages
// nobody wants.
constexpr int32_t kTypeA = 5000;
constexpr int32_t kTypeB = 5001;
constexpr int32_t kTypeC = 5003;

// Handlers append to this in the order they run. It outlives a single test, so a test that
// compares it clears it first.
std::vector<std::string> gCalls;

class MsgWaitTest : public hvtest::CoreTest {
protected:
    void SetUp() override {
        CoreTest::SetUp();
        /* The message layer makes some of its per-process state on the first message it
         * decodes; let that happen before the fixture counts what a test leaves behind. */
        queue(kTypeB, 0);
        MsgMessageO* first = nullptr;
        MsgPoll(&first);
        ObjRelease(&first);
        // The counts are taken once the first message has been released, so state made by that
        // message and kept afterwards is not charged to the test.
        objects_ = ObjCount();
        blocks_ = MemUsedCount();
    }
    void TearDown() override {
        // The timeout, the held messages and the queued packets are let go before the base class
        // tears down; otherwise they would still be there as things the test left behind. The null
        // list names no kind, so nothing stays held.
        ObjRelease(&timeout_);
        MsgWaitKeepForLater(nullptr);
        drain();
        CoreTest::TearDown();
    }
    /* a ping body carrying a number, so that messages can be told apart */
    static void queue(int32_t type, int32_t number) {
        // A failed ASSERT in this helper returns from the helper only, not from the test that
        // called it.
        MsgPingO* body = nullptr;
        ASSERT_TRUE(ObjCreate(&body, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId()));
        body->cookie = number;
        // The message carries this process as its source, which is why waits that name
        // MsgLocalAddress() match it. The reference held here is released afterwards whether or
        // not the message is still queued.
        ASSERT_TRUE(MsgSendObjectToSelf(type, body));
        ObjRelease(&body);
    }
    /* a message with a source of another process, queued as if it came from there */
    static void queueFrom(int32_t processId, int32_t type, void* body) {
        MsgAddressO* other = nullptr;
        MsgMessageO* message = nullptr;
        ASSERT_TRUE(MsgCreateAddress(&other, MsgGetMachineName(MsgLocalAddress()), processId));
        ASSERT_TRUE(MsgCreate(&message, MsgLocalAddress(), type, body));
        // MsgCreate has already filled in a source; it is released before being replaced, or its
        // reference would be lost. The new address is not released here, because the message takes
        // over that reference.
        ObjRelease(&message->source);
        message->source = other;
        ASSERT_TRUE(MsgSendToSelf(message));
        ObjRelease(&message);
    }
    // Gives -1 for a body of another kind, which differs from every number the tests queue.
    static int32_t number(MsgMessageO* message) {
        auto* body = static_cast<MsgPingO*>(message->body);
        return ObjCheckType(body, MSG_PING_MAGIC) ? body->cookie : -1;
    }
    // Works on packets below the message level, so what is left in the queue is thrown away
    // without being offered to a handler.
    static void drain() {
        MsgPacketO* packet = nullptr;
        while (MsgReceivePopPacket(&packet))
            ObjRelease(&packet);
    }
    // The fixture owns the one timeout and each call replaces it, so a caller neither releases the
    // result nor uses it after the next call.
    TimeTimeoutO* in(int32_t milliseconds) {
        ObjRelease(&timeout_);
        TimeOffsetO* offset = nullptr;
        TimeCreateTimeout(&timeout_);
        // The offset takes whole seconds and the remaining milliseconds: 2000 becomes 2 and 0, 50
        // becomes 0 and 50.
        TimeCreateOffset(&offset, milliseconds / 1000, milliseconds % 1000);
        TimeSetTimeoutFromOffset(timeout_, offset);
        ObjRelease(&offset);
        return timeout_;
    }
    TimeTimeoutO* timeout_ = nullptr;
};

// Notes whether a cookie was given and the message type, so a B handled with no cookie appears as
// "null:5001".
int32_t record(MsgMessageO* message, void* cookie) {
    const char* name = static_cast<const char*>(cookie == nullptr ? "null" : "obj");
    gCalls.push_back(std::string(name) + ":" + std::to_string(MsgType(message)));
    return eMsgWaitResultHandled;
}
// Declining lets the search go on to the next handler for the same type; the function below then
// ends it by reporting the message as handled.
int32_t newerDeclines(MsgMessageO*, void*) {
    gCalls.push_back("newer");
    return eMsgWaitResultNotHandled;
}
int32_t older(MsgMessageO*, void*) {
    gCalls.push_back("older");
    return eMsgWaitResultHandled;
}

TEST_F(MsgWaitTest, ResultNamesAndUnknownValues) {
    const char* names[] = {"eMsgWaitResultError",        "eMsgWaitResultHandled",
                           "eMsgWaitResultNotHandled",   "eMsgWaitResultExit",
                           "eMsgWaitResultTimeout",      "eMsgWaitResultKillRequest",
                           "eMsgWaitResultPeerDied",     "eMsgWaitResultIpcError",
                           "eMsgWaitResultChannelError", "eMsgWaitResultInvalidArgument",
                           "eMsgWaitResultDecodeError",  "eMsgWaitResultSuccess"};
    // The names start at value -1, hence the shift by one: -1 reads entry 0 and 10 reads entry 11,
    // the last. The two checks after the loop take the values just outside that range.
    for (int32_t value = -1; value <= 10; ++value)
        EXPECT_STREQ(MsgWaitResultString(value), names[value + 1]) << value;
    EXPECT_STREQ(MsgWaitResultString(11), "UNKNOWN");
    EXPECT_STREQ(MsgWaitResultString(-2), "UNKNOWN");
}

TEST_F(MsgWaitTest, NewerRegistrationFirstThenOlderWhenDeclined) {
    gCalls.clear();
    // Registered in the order older, newer, and expected to be called in the reverse order.
    ASSERT_TRUE(MsgWaitAddHandler(kTypeA, older, nullptr));
    ASSERT_TRUE(MsgWaitAddHandler(kTypeA, newerDeclines, nullptr));
    queue(kTypeA, 1);
    EXPECT_EQ(MsgWaitPoll(), 1);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"newer", "older"}));
    // A registration is named by type, routine and cookie together. The list belongs to the
    // process, not to the test, and other tests count its entries, so each test takes out what it
    // put in.
    MsgWaitRemoveHandler(kTypeA, older, nullptr);
    MsgWaitRemoveHandler(kTypeA, newerDeclines, nullptr);
}

int32_t removesItself(MsgMessageO*, void*) {
    gCalls.push_back("self-remover");
    // The removal happens while the wait loop is dispatching to this very handler, so the entry
    // cannot simply vanish from the list under the loop.
    MsgWaitRemoveHandler(kTypeA, removesItself, nullptr);
    return eMsgWaitResultHandled;
}
int32_t fallback(MsgMessageO*, void*) {
    gCalls.push_back("fallback");
    return eMsgWaitResultHandled;
}
// The cookie is not a pointer to anything but a number carried in one: the wait is done when that
// many calls have been noted. The result must be set before returning 1, since the wait hands it
// to its caller.
int32_t afterCalls(int32_t* result, void* cookie) {
    if (gCalls.size() < size_t(reinterpret_cast<intptr_t>(cookie)))
        return 0;
    *result = eMsgWaitResultSuccess;
    return 1;
}

TEST_F(MsgWaitTest, HandlerRemovingItselfIsMarkedThenSweptAtDepthZero) {
    gCalls.clear();
    ASSERT_TRUE(MsgWaitAddHandler(kTypeA, fallback, nullptr));
    ASSERT_TRUE(MsgWaitAddHandler(kTypeA, removesItself, nullptr));
    queue(kTypeA, 1);
    queue(kTypeA, 2);
    // The first message goes to the newer handler, which removes itself; the second must find only
    // the fallback. Two noted calls end the wait.
    EXPECT_EQ(MsgWaitOnCallbackWithTimeout(afterCalls, reinterpret_cast<void*>(intptr_t(2)), in(2000)),
              eMsgWaitResultSuccess);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"self-remover", "fallback"}));
    // One entry and no pending removal show that the marked handler was really taken out by the
    // time the wait returned, not merely skipped.
    EXPECT_EQ(static_cast<ListO*>(gtHvContext.wait.handlers)->count, 1);
    EXPECT_EQ(gtHvContext.wait.removalPending, 0);
    MsgWaitRemoveHandler(kTypeA, fallback, nullptr);
    EXPECT_EQ(static_cast<ListO*>(gtHvContext.wait.handlers)->count, 0);
}

/* The outer handler waits for C inside itself; B1 and B2 arrive first and nobody wants them. */
int32_t innerWait(MsgMessageO*, void*) {
    // The outer wait counts as depth 1 while it runs a handler; the wait started below nests
    // inside it.
    EXPECT_EQ(MsgWaitDepth(), 1);
    MsgMessageO* got = nullptr;
    TimeTimeoutO* timeout = nullptr;
    TimeCreateAndSetTimeout(&timeout, 5, 0);
    // The null source accepts C from any sender. The result and the type are noted together, so
    // success reads "inner:1:5003".
    int32_t result = MsgWaitMessageWithTimeout(&got, nullptr, kTypeC, timeout);
    gCalls.push_back("inner:" + std::to_string(result) + ":" + std::to_string(MsgType(got)));
    ObjRelease(&got);
    ObjRelease(&timeout);
    return eMsgWaitResultHandled;
}

TEST_F(MsgWaitTest, NestedWaitHandsUnwantedMessagesToTheOuterWaitInOrder) {
    gCalls.clear();
    ASSERT_TRUE(MsgWaitAddHandler(kTypeA, innerWait, nullptr));
    // The queue order is the point: A starts the nested wait, which must get past B 1 and B 2 to
    // reach C 3.
    queue(kTypeA, 0);
    queue(kTypeB, 1);
    queue(kTypeB, 2);
    queue(kTypeC, 3);
    MsgMessageO* got = nullptr;
    // This wait is for B, yet A is taken first and its handler runs the nested wait to its end.
    // Only then is B 1 returned, which shows that the messages passed over went back in order and
    // not behind one another.
    ASSERT_TRUE(MsgWaitMessageWithTimeout(&got, nullptr, kTypeB, in(3000)));
    EXPECT_EQ(gCalls, (std::vector<std::string>{"inner:1:" + std::to_string(kTypeC)}));
    EXPECT_EQ(number(got), 1);
    ObjRelease(&got);
    // B 2 is already queued, so a short limit is enough.
    ASSERT_TRUE(MsgWaitMessageWithTimeout(&got, nullptr, kTypeB, in(100)));
    EXPECT_EQ(number(got), 2);
    ObjRelease(&got);
    EXPECT_EQ(MsgReceiveCount(), 0);
    EXPECT_EQ(MsgWaitDepth(), 0);
    MsgWaitRemoveHandler(kTypeA, innerWait, nullptr);
}

// Says "not done" at the first check and "done" at the second, which gives the wait a round in
// between to take the one queued message.
int32_t afterTwoChecks(int32_t* result, void* cookie) {
    auto* checks = static_cast<int*>(cookie);
    if (++*checks < 2)
        return 0;
    *result = eMsgWaitResultSuccess;
    return 1;
}

TEST_F(MsgWaitTest, UnhandledAtDepthZeroIsDropped) {
    int checks = 0;
    queue(kTypeB, 1);
    // Nobody wants B and no outer wait exists to hand it to, so it is gone from the queue and only
    // a trace line remains.
    EXPECT_EQ(MsgWaitOnCallbackWithTimeout(afterTwoChecks, &checks, in(2000)), eMsgWaitResultSuccess);
    EXPECT_EQ(MsgReceiveCount(), 0);
    EXPECT_TRUE(hvtest::TracedContaining("not handled a depth 0"));
}

TEST_F(MsgWaitTest, UnhandledAtDepthZeroIsKeptWhenAsked) {
    int checks = 0;
    // The setting belongs to the process and is not undone here; the test of the held messages'
    // bound clears the flag for itself.
    MsgWaitKeepUnhandledMessages();
    queue(kTypeB, 7);
    EXPECT_EQ(MsgWaitOnCallbackWithTimeout(afterTwoChecks, &checks, in(2000)), eMsgWaitResultSuccess);
    MsgMessageO* got = nullptr;
    // Polled directly, without the wait loop, to show that the message itself, number 7, is back
    // in the queue.
    ASSERT_TRUE(MsgPoll(&got));
    EXPECT_EQ(number(got), 7);
    ObjRelease(&got);
}

/* afterEach - done once the wait has taken as many messages as the cookie counts */
int32_t afterEach(int32_t* result, void* cookie) {
    *result = eMsgWaitResultSuccess;
    // The count drops at every check, and the wait is done when it falls below zero: starting from
    // 2, two checks answer 0 and the third answers 1.
    return --*static_cast<int*>(cookie) < 0 ? 1 : 0;
}

/* A caller that asked for a system-exec result polls before it waits for it: the result that
 * came in the meantime is held for that wait alone; what it did not name is dropped, and the
 * poll neither sees the held one again nor waits on a queue that does not drain. */
TEST_F(MsgWaitTest, AResultThatCameBeforeTheCallerWaitsIsHeldForTheWaitThatNamesIt) {
    // The list of types ends with -1.
    const int32_t later[] = {PLG_SYSEXEC_RETURN_MSG, -1};
    ASSERT_EQ(MsgWaitKeepForLater(later), 1);
    gCalls.clear();
    queue(PLG_SYSEXEC_RETURN_MSG, 11);
    queue(kTypeB, 12);
    // One poll takes both messages: 11 is of the named type and is set aside, 12 is not and is
    // dropped.
    EXPECT_EQ(MsgWaitPoll(), 1);
    EXPECT_EQ(MsgReceiveCount(), 0) << "the poll drained the queue";
    // The handler is registered only now, after the result was set aside, so a call to it could
    // come only from the held message being dispatched a second time.
    ASSERT_TRUE(MsgWaitAddHandler(PLG_SYSEXEC_RETURN_MSG, record, nullptr));
    EXPECT_EQ(MsgWaitPoll(), 1);
    EXPECT_TRUE(gCalls.empty()) << "a held message is not offered to handlers again";
    MsgWaitRemoveHandler(PLG_SYSEXEC_RETURN_MSG, record, nullptr);

    MsgMessageO* got = nullptr;
    // A held message is still matched by source, here this process, which sent it to itself.
    ASSERT_EQ(MsgWaitMessageWithTimeout(&got, MsgLocalAddress(), PLG_SYSEXEC_RETURN_MSG, in(5000)), 1);
    EXPECT_EQ(number(got), 11);
    ObjRelease(&got);
    // A held message leaves the store when it is handed out, so the same wait runs into its limit
    // the second time.
    EXPECT_EQ(MsgWaitMessageWithTimeout(&got, nullptr, PLG_SYSEXEC_RETURN_MSG, in(50)), 0) << "given once";
    EXPECT_EQ(MsgWaitMessageWithTimeout(&got, nullptr, kTypeB, in(50)), 0) << "an unnamed kind is dropped";
    EXPECT_TRUE(hvtest::TracedContaining("not handled a depth 0"));
    ASSERT_EQ(MsgWaitKeepForLater(nullptr), 1);
}

/* Held messages keep their order and their source, the oldest go beyond the bound, and a
 * kind no longer named takes its held messages with it. */
TEST_F(MsgWaitTest, HeldMessagesKeepOrderAndSourceWithinTheirBound) {
    /* The keep flag, which an earlier test may have set for the life of this process, would
     * put everything back into the queue instead. */
    gtHvContext.wait.keepUnhandled = 0;
    const int32_t later[] = {kTypeA, kTypeC, -1};
    ASSERT_EQ(MsgWaitKeepForLater(later), 1);
    MsgPingO* body = nullptr;
    ASSERT_TRUE(ObjCreate(&body, MsgPingO, MSG_PING_MAGIC, MSG_PING_FORMAT, MemGetDefaultPoolId()));
    body->cookie = 1;
    // Queued first and from another process, so it is the oldest held message and can later be
    // told apart by its source.
    queueFrom(77, kTypeA, body);
    ObjRelease(&body);
    for (int32_t n = 2; n <= MSG_WAIT_HELD_MAX + 1; n++)
        queue(kTypeA, n);
    queue(kTypeC, 100);
    // The queue holds one message from process 77, MSG_WAIT_HELD_MAX more of type A and one of
    // type C, which makes MSG_WAIT_HELD_MAX + 2. The count gives the wait one round for each
    // before it reports done.
    int left = MSG_WAIT_HELD_MAX + 2;
    EXPECT_EQ(MsgWaitOnCallbackWithTimeout(afterEach, &left, in(5000)), eMsgWaitResultSuccess);
    EXPECT_TRUE(hvtest::TracedContaining("Dropped held message"));

    /* 66 were held: the oldest two, the one from process 77 and the first of this process, went. */
    MsgAddressO* other = nullptr;
    ASSERT_TRUE(MsgCreateAddress(&other, MsgGetMachineName(MsgLocalAddress()), 77));
    MsgMessageO* got = nullptr;
    // The wait names process 77 as source, so getting nothing shows that its message was the one
    // dropped and that the others were not mistaken for it.
    EXPECT_EQ(MsgWaitMessageWithTimeout(&got, other, kTypeA, in(50)), 0);
    ObjRelease(&other);
    std::vector<int32_t> numbers;
    // Collects until a wait finds nothing more and runs into its 50 millisecond limit.
    while (MsgWaitMessageWithTimeout(&got, MsgLocalAddress(), kTypeA, in(50)) == 1) {
        numbers.push_back(number(got));
        ObjRelease(&got);
    }
    std::vector<int32_t> expected;
    // With 66 messages taken and two dropped, 64 are left: the type A numbers 3 to 65, which are
    // 63, and the single C.
    for (int32_t n = 3; n <= MSG_WAIT_HELD_MAX + 1; n++)
        expected.push_back(n);
    EXPECT_EQ(numbers, expected);

    const int32_t onlyA[] = {kTypeA, -1};
    // The new list no longer names C, so the held C 100 goes with it and the wait below finds
    // nothing.
    ASSERT_EQ(MsgWaitKeepForLater(onlyA), 1);
    EXPECT_EQ(MsgWaitMessageWithTimeout(&got, nullptr, kTypeC, in(50)), 0);
    ASSERT_EQ(MsgWaitKeepForLater(nullptr), 1);
}

// A result that is neither handled nor not handled; the test expects it to end the wait and to
// come back as the wait's own result.
int32_t endsWithChannelError(MsgMessageO*, void*) {
    return eMsgWaitResultChannelError;
}
int32_t never(int32_t*, void*) {
    return 0;
}

TEST_F(MsgWaitTest, OnCallbackEndsOnHandlerResultTimeoutOrInvalidArgument) {
    // Without a callback the call is refused before any waiting, so the missing timeout does not
    // matter.
    EXPECT_EQ(MsgWaitOnCallbackWithTimeout(nullptr, nullptr, nullptr), eMsgWaitResultInvalidArgument);
    EXPECT_EQ(MsgWaitOnCallbackWithTimeout(never, nullptr, in(50)), eMsgWaitResultTimeout);
    ASSERT_TRUE(MsgWaitAddHandler(kTypeA, endsWithChannelError, nullptr));
    queue(kTypeA, 1);
    queue(kTypeB, 2);
    EXPECT_EQ(MsgWaitOnCallbackWithTimeout(never, nullptr, in(2000)), eMsgWaitResultChannelError);
    // B was queued behind A and is still there, since the wait stopped at the handler's result.
    // The tear-down drains it.
    EXPECT_EQ(MsgReceiveCount(), 1) << "the wait ended before the next message";
    MsgWaitRemoveHandler(kTypeA, endsWithChannelError, nullptr);
}

TEST_F(MsgWaitTest, ListedTypeFromAnotherSourceIsDispatchedNotReturned) {
    gCalls.clear();
    ASSERT_TRUE(MsgWaitAddHandler(kTypeB, record, nullptr));
    MsgAddressO* source = nullptr;
    // Process 77 need not exist; the address only has to differ from the source of the queued
    // message, which is this process.
    ASSERT_TRUE(MsgCreateAddress(&source, MsgGetMachineName(MsgLocalAddress()), 77));
    queue(kTypeB, 1);
    MsgMessageO* got = nullptr;
    // The type matches but the source does not, so the message goes to the handler, the wait runs
    // to its limit and got stays null.
    EXPECT_EQ(MsgWaitMessageWithTimeout(&got, source, kTypeB, in(200)), 0);
    EXPECT_EQ(got, nullptr);
    EXPECT_EQ(gCalls, (std::vector<std::string>{"null:" + std::to_string(kTypeB)}));
    ObjRelease(&source);
    MsgWaitRemoveHandler(kTypeB, record, nullptr);
}

TEST_F(MsgWaitTest, SourceDyingEndsTheWaitAfterDispatch) {
    MsgAddressO* source = nullptr;
    ASSERT_TRUE(MsgCreateAddress(&source, MsgGetMachineName(MsgLocalAddress()), 77));
    PmgrProcessDiedO* died = nullptr;
    ASSERT_TRUE(ObjCreate(&died, PmgrProcessDiedO, PMGR_PROCESS_DIED_MAGIC, PMGR_PROCESS_DIED_FORMAT,
                          MemGetDefaultPoolId()));
    // The notice takes over one reference to the address when it is released, while the test goes
    // on using its own, so a second one is needed.
    ObjIncRefCount(source);
    died->address = source;
    ASSERT_TRUE(MsgSendObjectToSelf(PMGR_PROCESS_DIED_MSG, died));
    ObjRelease(&died);
    int64_t start = TimeNowAsInt64();
    // No B is ever sent. The limit is 5 seconds and the next check allows less than 2, so passing
    // means that the death notice ended the wait and not the limit. The out pointer may be null
    // when the message is not wanted.
    EXPECT_EQ(MsgWaitMessageWithTimeout(nullptr, source, kTypeB, in(5000)), 0);
    EXPECT_LT(TimeNowAsInt64() - start, 2000);
    EXPECT_TRUE(hvtest::Traced("Desired source has died"));
    ObjRelease(&source);
}

TEST_F(MsgWaitTest, EmptyTypeListNeverMatches) {
    const int32_t none[] = {-1};
    queue(kTypeB, 1);
    MsgMessageO* got = nullptr;
    // The terminator alone names no type, so the queued B is not returned and the wait runs to its
    // limit.
    EXPECT_EQ(MsgWaitMultipleMessagesWithTimeout(&got, nullptr, none, in(100)), 0);
    EXPECT_EQ(got, nullptr);
}

TEST_F(MsgWaitTest, PollWithNothingQueuedReturnsAtOnce) {
    gCalls.clear();
    ASSERT_TRUE(MsgWaitAddHandler(kTypeA, record, nullptr));
    int64_t start = TimeNowAsInt64();
    EXPECT_EQ(MsgWaitPoll(), 1);
    // Returns 1 although there was nothing to take: the result tells that the poll went well, not
    // that a message was found.
    EXPECT_LT(TimeNowAsInt64() - start, 500);
    EXPECT_TRUE(gCalls.empty());
    MsgWaitRemoveHandler(kTypeA, record, nullptr);
}

TEST_F(MsgWaitTest, RemoveByCookieTakesEveryRegistrationOfThatObject) {
    // The address serves only as a cookie that is a real object; nothing is sent to it.
    MsgAddressO* cookie = nullptr;
    ASSERT_TRUE(MsgCreateAddress(&cookie, "m", 1));
    ASSERT_TRUE(MsgWaitAddHandler(kTypeA, record, cookie));
    ASSERT_TRUE(MsgWaitAddHandler(kTypeB, record, cookie));
    // Same type and routine as the line above but without the cookie, so it must survive the
    // removal by cookie.
    ASSERT_TRUE(MsgWaitAddHandler(kTypeB, record, nullptr));
    /* Readable memory that holds no object: nothing happens. */
    char* plain = static_cast<char*>(MemAllocateFromPool(128, MemGetDefaultPoolId()));
    // The pointer has 64 bytes of the block on either side, so a look at the memory around it for
    // an object stays within the block.
    MsgWaitRemoveHandlerByCookie(plain + 64);
    EXPECT_EQ(static_cast<ListO*>(gtHvContext.wait.handlers)->count, 3);
    MemFree(&plain);
    MsgWaitRemoveHandlerByCookie(cookie);
    // Of three registrations the two made with the object went, for both types at once; the one
    // with the null cookie is left.
    EXPECT_EQ(static_cast<ListO*>(gtHvContext.wait.handlers)->count, 1);
    MsgWaitRemoveHandler(kTypeB, record, nullptr);
    ObjRelease(&cookie);
}

/* ---- Alarms ---- */

int gFired = 0;
// Adds the weight its cookie points to, so the total shows both that an alarm ran and how often: a
// weight of 1 run twice would give 2.
void onAlarm(void* cookie) {
    gFired += *static_cast<int*>(cookie);
}

// Builds the body a fired alarm sends. The caller owns the reference, and what the cookie points
// to must last until the alarm has run.
TimerCallbackO* callback(TimerRoutineT routine, void* cookie) {
    TimerCallbackO* body = nullptr;
    ObjCreate(&body, TimerCallbackO, TIMER_CALLBACK_MAGIC, TIMER_CALLBACK_FORMAT, MemGetDefaultPoolId());
    body->routine = routine;
    body->cookie = cookie;
    return body;
}

TEST_F(MsgWaitTest, TimerCallbackRunsOnlyANotedAlarmOfThisProcessOnce) {
    static int weight = 1;
    gFired = 0;
    TimerCallbackO* noted = callback(onAlarm, &weight);
    // Routine and cookie equal those of the noted alarm, so only the identity of the object can
    // tell the two apart.
    TimerCallbackO* forged = callback(onAlarm, &weight); /* same words, never noted */
    ASSERT_TRUE(MsgSendObjectToSelf(TIMER_CALLBACK_MSG, forged));
    EXPECT_EQ(MsgWaitPoll(), 1);
    EXPECT_EQ(gFired, 0) << "a callback that the timer never noted must not run";

    ASSERT_TRUE(MsgWaitNoteFiredAlarm(noted));
    // Noted this time, but sent under the name of process 55. The refusal must not use up the note
    // either, because the same alarm has to run in the next step.
    queueFrom(55, TIMER_CALLBACK_MSG, noted);
    EXPECT_EQ(MsgWaitPoll(), 1);
    EXPECT_EQ(gFired, 0) << "from another process it calls nothing";

    // One note, two messages: the first runs the routine and removes the note, so the second has
    // nothing to match. That leaves the total at 1 and the list empty.
    ASSERT_TRUE(MsgSendObjectToSelf(TIMER_CALLBACK_MSG, noted));
    ASSERT_TRUE(MsgSendObjectToSelf(TIMER_CALLBACK_MSG, noted));
    EXPECT_EQ(MsgWaitPoll(), 1);
    EXPECT_EQ(gFired, 1) << "runs once: the second message finds no alarm left";
    EXPECT_EQ(static_cast<ListO*>(gtHvContext.wait.firedAlarms)->count, 0);
    ObjRelease(&noted);
    ObjRelease(&forged);
}

TEST_F(MsgWaitTest, ExclusiveWaitLeavesTimerQueuedForTheNextWait) {
    static int weight = 10;
    gFired = 0;
    MsgAddressO* remote = nullptr;
    ASSERT_TRUE(MsgCreateAddress(&remote, "elsewhere-machine", 5));
    // An address on another machine is refused as an argument, so this returns without waiting for
    // a message.
    EXPECT_EQ(MsgWaitExclusiveWithTimeout(nullptr, remote, kTypeB, in(2000)), eMsgWaitResultInvalidArgument);
    ObjRelease(&remote);

    TimerCallbackO* alarm = callback(onAlarm, &weight);
    ASSERT_TRUE(MsgWaitNoteFiredAlarm(alarm));
    // The alarm is queued ahead of B, so the exclusive wait has to step over it to reach what it
    // wants.
    ASSERT_TRUE(MsgSendObjectToSelf(TIMER_CALLBACK_MSG, alarm));
    queue(kTypeB, 4);
    MsgMessageO* got = nullptr;
    EXPECT_EQ(MsgWaitExclusiveWithTimeout(&got, MsgLocalAddress(), kTypeB, in(2000)), eMsgWaitResultSuccess);
    EXPECT_EQ(number(got), 4);
    ObjRelease(&got);
    EXPECT_EQ(gFired, 0);
    // The one message left is the alarm, untouched. The ordinary poll that follows runs it, and
    // the total goes from 0 to its weight of 10.
    EXPECT_EQ(MsgReceiveCount(), 1);
    EXPECT_EQ(MsgWaitPoll(), 1);
    EXPECT_EQ(gFired, 10);
    ObjRelease(&alarm);
}

/* ---- Control messages and ending the process ---- */

TEST_F(MsgWaitTest, KillFromAnotherProcessIsIgnored) {
    // Process 55 is neither this process nor the process manager. Had the kill been obeyed, the
    // test program itself would have ended here.
    queueFrom(55, PMGR_KILL_YOURSELF_MSG, nullptr);
    EXPECT_EQ(MsgWaitPoll(), 1);
    EXPECT_TRUE(hvtest::TracedContaining("sender not entitled"));
    EXPECT_FALSE(hvtest::Traced("Been asked to die"));
}

/* Each life-cycle message reaches a handler from its entitled senders only: the local
 * process manager (process 1), a process manager elsewhere, the process itself. */
TEST_F(MsgWaitTest, LifeCycleMessagesReachHandlersOnlyFromTheirEntitledSenders) {
    // The two flags say whether the process manager of this machine, and one on another machine,
    // may send the type. The other senders need no column because they fare alike in every row.
    struct Case {
        int32_t type;
        bool fromProcMgr;
        bool fromRemoteProcMgr;
    };
    const Case cases[] = {
        {MSG_LOST_RECEIVE_QUEUE_MSG, false, false},       {MSG_LOST_SEND_QUEUE_MSG, false, false},
        {MSG_UNEXPECTED_RECEIVE_ERROR_MSG, false, false}, {MSG_UNEXPECTED_SEND_ERROR_MSG, false, false},
        {MSG_NO_ADOPTION_FILE_MSG, true, false},          {MSG_INVALID_ADOPTION_FILE_MSG, true, false},
        {MSG_FATAL_SUBSYSTEM_ERROR_MSG, true, false},     {PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, true, true},
        {PMGR_CHANGE_FROM_READY_RETURN_MSG, true, false}, {MSG_FATAL_SELECT_ERROR_MSG, false, false},
    };
    MsgAddressO* remote = nullptr;
    // The same process number as the local manager on another machine, so only the machine name
    // sets the two apart.
    ASSERT_TRUE(MsgCreateAddress(&remote, "elsewhere-machine", MSG_PROCMGR_PROCESS_ID));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        gCalls.clear();
        ASSERT_TRUE(MsgWaitAddHandler(c.type, record, nullptr));
        queueFrom(150, c.type, nullptr);
        queueFrom(MSG_COMMMGR_PROCESS_ID, c.type, nullptr);
        EXPECT_EQ(MsgWaitPoll(), 1);
        EXPECT_TRUE(gCalls.empty()) << "an ordinary process and the communications manager are refused";
        // Asked directly, since a message from the remote manager is not queued in this test.
        EXPECT_EQ(MsgWaitSenderEntitledTo(c.type, remote), c.fromRemoteProcMgr ? 1 : 0);
        queueFrom(MSG_PROCMGR_PROCESS_ID, c.type, nullptr);
        EXPECT_EQ(MsgWaitPoll(), 1);
        // The list was empty after the refused senders, so one entry can only come from the local
        // manager's message.
        EXPECT_EQ(gCalls.size(), c.fromProcMgr ? 1u : 0u);
        ASSERT_TRUE(MsgSendObjectToSelf(c.type, nullptr));
        MsgMessageO* got = nullptr;
        // The message is handed to the caller here instead of to the registered handler, so it is
        // checked through got and not through the list of calls.
        EXPECT_EQ(MsgWaitReceive(&got, in(2000)), 1) << "from the process itself it is taken";
        EXPECT_EQ(got != nullptr ? MsgType(got) : 0, c.type);
        ObjRelease(&got);
        MsgWaitRemoveHandler(c.type, record, nullptr);
    }
    ObjRelease(&remote);
    EXPECT_TRUE(hvtest::TracedContaining("sender not entitled"));
    /* an unlisted type is anyone's */
    EXPECT_EQ(MsgWaitDropsOnArrival(kTypeA), 0);
    EXPECT_EQ(MsgWaitSenderEntitledTo(kTypeA, nullptr), 1);
    /* a kill reaches the handlers, which judge it by the same rule */
    MsgAddressO* other = nullptr;
    ASSERT_TRUE(MsgCreateAddress(&other, MsgGetMachineName(MsgLocalAddress()), 150));
    EXPECT_EQ(MsgWaitDropsOnArrival(PMGR_KILL_YOURSELF_MSG), 0);
    // Not being dropped on arrival does not make the sender entitled: process 150 is still refused
    // when the rule is asked, while the process manager is accepted.
    EXPECT_EQ(MsgWaitSenderEntitledTo(PMGR_KILL_YOURSELF_MSG, other), 0);
    EXPECT_EQ(MsgWaitSenderEntitledTo(PMGR_KILL_YOURSELF_MSG, MsgProcMgrAddress()), 1);
    ObjRelease(&other);
}

/* A process that has task returns relayed to it believes one only where its check does:
 * for that sender and that task; without the check nobody but a process manager. */
TEST_F(MsgWaitTest, ARelayedTaskReturnIsBelievedOnlyForTheSenderAndTaskTheCheckNames) {
    auto taskReturn = [](int32_t taskId) {
        PmgrGiveServiceATaskReturnO* body = nullptr;
        // EXPECT and not ASSERT, because ASSERT returns without a value and the lambda has to
        // return the body.
        EXPECT_TRUE(ObjCreate(&body, PmgrGiveServiceATaskReturnO, PMGR_GIVE_SERVICE_A_TASK_RETURN_MAGIC,
                              "b;i;o;i;b;i;o;", MemGetDefaultPoolId()));
        body->taskId = taskId;
        return body;
    };
    struct Case {
        int32_t from;
        int32_t taskId;
        bool withCheck;
        bool taken;
    };
    // The first row is the only accepted one; each other row changes a single thing, the task, the
    // sender or the presence of the check.
    const Case cases[] = {
        {150, 42, true, true},   /* the relay, for its task */
        {150, 43, true, false},  /* the relay, for a task not its own */
        {151, 42, true, false},  /* another process, for the relay's task */
        {150, 42, false, false}, /* no check: the relay is nobody */
    };
    ASSERT_TRUE(MsgWaitAddHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, record, nullptr));
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.taskId));
        gCalls.clear();
        // The lambda captures nothing, so it converts to the plain function pointer the setter
        // takes; that is why the sender and task are written as literals in it.
        MsgWaitRelayedTaskReturnT check = [](const MsgAddressO* source, int32_t taskId) -> int32_t {
            return MsgGetProcessId(source) == 150 && taskId == 42 ? 1 : 0;
        };
        MsgWaitSetRelayedTaskReturns(c.withCheck ? check : nullptr);
        PmgrGiveServiceATaskReturnO* body = taskReturn(c.taskId);
        queueFrom(c.from, PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, body);
        ObjRelease(&body);
        EXPECT_EQ(MsgWaitPoll(), 1);
        EXPECT_EQ(gCalls.size(), c.taken ? 1u : 0u);
    }
    // The check is state of the process, so it is taken out again; left in place it would go on
    // believing process 150 in later tests.
    MsgWaitSetRelayedTaskReturns(nullptr);
    MsgWaitRemoveHandler(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, record, nullptr);
}

/* A death notice from an ordinary process counts only where the relay check believes that
 * sender for that dead process. */
TEST_F(MsgWaitTest, ARelayedDeathIsBelievedOnlyForTheSenderAndProcessTheCheckNames) {
    const char* here = MsgGetMachineName(MsgLocalAddress());
    // Returns a reference the caller owns: one goes into the notice and is released with it, the
    // other is released by the loop.
    auto address = [&](int32_t id) {
        MsgAddressO* a = nullptr;
        EXPECT_TRUE(MsgCreateAddress(&a, here, id));
        return a;
    };
    struct Case {
        int32_t from;
        int32_t dead;
        bool withCheck;
        int32_t believed;
    };
    const Case cases[] = {
        {150, 77, true, 1},  /* the relay, for its plug-in */
        {150, 78, true, 0},  /* the relay, for another process */
        {151, 77, true, 0},  /* another process, for the relay's plug-in */
        {150, 77, false, 0}, /* no check */
    };
    MsgWaitRelayedDeathT check = [](const MsgAddressO* source, const MsgAddressO* dead) -> int32_t {
        return MsgGetProcessId(source) == 150 && MsgGetProcessId(dead) == 77 ? 1 : 0;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.from) + " " + std::to_string(c.dead));
        MsgWaitSetRelayedDeaths(c.withCheck ? check : nullptr);
        PmgrProcessDiedO* died = nullptr;
        ASSERT_TRUE(ObjCreate(&died, PmgrProcessDiedO, PMGR_PROCESS_DIED_MAGIC, "o;", MemGetDefaultPoolId()));
        died->address = address(c.dead);
        MsgAddressO* from = address(c.from);
        // The rule is asked directly with sender and body, without a message going through the
        // queue.
        EXPECT_EQ(MsgNoticeFromEntitledSender(PMGR_PROCESS_DIED_MSG, from, died), c.believed);
        ObjRelease(&from);
        ObjRelease(&died);
    }
    MsgWaitSetRelayedDeaths(nullptr);
}

/* A task return whose body is of another kind is refused with a trace line; the wait goes
 * on to what it waits for. */
TEST_F(MsgWaitTest, MalformedTaskReturnDoesNotEndTheWait) {
    // Two malformed returns come before the wanted message: one with a body of another kind, one
    // with no body at all. Both come from the process itself, so it is the body and not the sender
    // that gets them refused.
    queue(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, 1); /* a ping body */
    ASSERT_TRUE(MsgSendObjectToSelf(PMGR_GIVE_SERVICE_A_TASK_RETURN_MSG, nullptr));
    queue(kTypeB, 9);
    MsgMessageO* got = nullptr;
    // Success with number 9 shows that the wait passed both and went on to B.
    EXPECT_EQ(MsgWaitMessageWithTimeout(&got, nullptr, kTypeB, in(2000)), 1);
    EXPECT_EQ(got != nullptr ? number(got) : -1, 9);
    ObjRelease(&got);
    EXPECT_TRUE(hvtest::TracedContaining("Invalid task reply message"));
}

TEST_F(MsgWaitTest, TraceToFileFromAnotherProcessIsIgnored) {
    // The body is null, but the sender is judged first: the trace line is about process 55 not
    // being entitled.
    queueFrom(55, TRACE_TO_FILE_MSG, nullptr);
    EXPECT_EQ(MsgWaitPoll(), 1);
    EXPECT_TRUE(hvtest::TracedContaining("sender not entitled"));
}

TEST(MsgWaitExit, KillFromTheProcessItselfEndsWithStatusZero) {
    // The statement runs in a child process, which must set up its own context because this test
    // has no fixture. The _exit(3) is reached only if the poll returns, so status 0 proves that
    // the kill ended the process inside it.
    EXPECT_EXIT(
        {
            ContextInitialize();
            MsgSendObjectToSelf(PMGR_KILL_YOURSELF_MSG, nullptr);
            MsgWaitPoll();
            _exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

// This value is 2, as the table of result names shows: -1 is the first name and the exit result
// the fourth.
int32_t asksToExit(MsgMessageO*, void*) {
    return eMsgWaitResultExit;
}

TEST(MsgWaitExit, HandlerResultTwoEndsTheProcess) {
    // The wait is for B, which is never sent; A's handler has to end the process from inside it.
    // If it did not, the wait would give up after 2 seconds and the child would leave with status
    // 3.
    EXPECT_EXIT(
        {
            ContextInitialize();
            MsgWaitAddHandler(kTypeA, asksToExit, nullptr);
            MsgSendObjectToSelf(kTypeA, nullptr);
            TimeTimeoutO* timeout = nullptr;
            TimeCreateAndSetTimeout(&timeout, 2, 0);
            MsgWaitMessageWithTimeout(nullptr, nullptr, kTypeB, timeout);
            _exit(3);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(MsgWaitTest, InterchangeFailsWhenTheSendFails) {
    MsgAddressO* peer = nullptr;
    ASSERT_TRUE(MsgCreateAddress(&peer, MsgGetMachineName(MsgLocalAddress()), 77));
    void* reply = nullptr;
    // Nothing can be delivered to process 77 here, so the send fails and the call returns 0 with
    // the reply still null.
    EXPECT_EQ(MsgWaitInterchangeTimeoutInternal(&reply, peer, kTypeA, nullptr, kTypeB, 0, 1), 0);
    EXPECT_EQ(reply, nullptr);
    ObjRelease(&peer);
}

} // namespace
