// Timers: due alarms are queued as TIMER_CALLBACK_MSG for the process itself in the order of
// their due times (with the two rules for alarms of the same time), alarms not yet due wait
// and set the next event, a cancelled alarm never fires, wrong kinds of time are refused,
// and a released context drops its alarms without firing them.
#include <gtest/gtest.h>
#include <sys/time.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/objbase.h"
#include "core/timeout.h"
#include "core/timer.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

/* What reached the process's own receive queue: type and the callback's two words. */
struct Queued {
    int32_t type;
    TimerRoutineT routine;
    void* cookie;
};

std::vector<Queued>& queued() {
    static std::vector<Queued> list;
    return list;
}

} // namespace

// Stands in for the receive queue of the message layer, so that the test sees what is queued.
extern "C" int32_t MsgSendObjectToSelf(int32_t type, void* body) {
    if (!ObjCheckType(body, TIMER_CALLBACK_MAGIC))
        return 0;
    auto* callback = static_cast<TimerCallbackO*>(body);
    queued().push_back(Queued{type, callback->routine, callback->cookie});
    return 1;
}

namespace {

std::vector<std::string>& ran() {
    static std::vector<std::string> list;
    return list;
}

void record(void* cookie) {
    ran().emplace_back(static_cast<const char*>(cookie));
}

void other(void* cookie) {
    ran().emplace_back(std::string("other ") + static_cast<const char*>(cookie));
}

/* runQueue - what the wait loop does with each queued TIMER_CALLBACK_MSG, in queue order */
std::vector<std::string> runQueue() {
    ran().clear();
    for (const Queued& q : queued()) {
        EXPECT_EQ(q.type, TIMER_CALLBACK_MSG);
        EXPECT_EQ(q.type, 41001);
        q.routine(q.cookie);
    }
    queued().clear();
    return ran();
}

int32_t nowSeconds() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    return int32_t(tv.tv_sec);
}

class Timer : public hvtest::CoreTest {
protected:
    Timer() { traceLevel_ = TRACE_LIBVERBOSE; }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        queued().clear();
        base = nowSeconds() - 100; /* every alarm at base + n (n < 100) is due */
    }
    void TearDown() override {
        /* Whatever a test left pending goes with the alarm list, not into the leak count; the
           fired alarms the wait loop would have run go with its list. */
        TimerReleaseThread(&gtHvContext);
        TimerInitializeThread(&gtHvContext);
        ListReleaseAll(static_cast<ListO*>(gtHvContext.wait.firedAlarms));
        hvtest::CoreTest::TearDown();
    }
    /* setAt - an alarm due at base + seconds, the caller's time-out released at once */
    void setAt(int32_t seconds, const char* cookie, TimerRoutineT routine = record) {
        TimeTimeoutO* t = nullptr;
        ASSERT_EQ(TimeCreateTimeout(&t), 1);
        t->seconds = base + seconds;
        t->milliseconds = 0;
        EXPECT_EQ(TimrSetAlarm(routine, const_cast<char*>(cookie), t), 1);
        ObjRelease(&t);
    }
    int32_t pending() const { return static_cast<ListO*>(gtHvContext.timers.alarms)->count; }

    int32_t base = 0;
};

TEST_F(Timer, DueAlarmsAreQueuedToSelfInOrderOfTheirTimes) {
    setAt(30, "c");
    setAt(10, "a");
    setAt(50, "e");
    setAt(20, "b");
    setAt(40, "d");
    EXPECT_EQ(pending(), 5);
    TimrClearTimers();
    EXPECT_EQ(runQueue(), (std::vector<std::string>{"a", "b", "c", "d", "e"}));
    EXPECT_EQ(pending(), 0);
    EXPECT_EQ(TimeTimeoutIsNever(TimrNextEvent()), 1);
    EXPECT_TRUE(hvtest::TracedStartingWith("Timer at "));
    EXPECT_TRUE(hvtest::TracedStartingWith("Next Event ("));
}

TEST_F(Timer, AlarmsOfTheSameTime) {
    struct Case {
        const char* name;
        std::vector<std::pair<int32_t, const char*>> set; /* (time, cookie) in setting order */
        std::vector<std::string> fired;
    } cases[] = {
        /* Each one not later than every pending alarm becomes the earliest. */
        {"no earlier alarm", {{20, "first"}, {20, "second"}}, {"second", "first"}},
        /* Behind an earlier alarm, alarms of one time keep the order they were set in. */
        {"an earlier alarm pending",
         {{10, "early"}, {20, "first"}, {20, "second"}, {20, "third"}},
         {"early", "first", "second", "third"}},
        {"mixed", {{30, "x"}, {20, "y"}, {30, "z"}, {20, "w"}}, {"w", "y", "x", "z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& [time, cookie] : c.set)
            setAt(time, cookie);
        TimrClearTimers();
        EXPECT_EQ(runQueue(), c.fired);
    }
}

TEST_F(Timer, AlarmsNotYetDueWaitAndNameTheNextEvent) {
    TimeOffsetO* hour = nullptr;
    ASSERT_EQ(TimeCreateOffset(&hour, 3600, 0), 1);
    int32_t before = nowSeconds();
    ASSERT_EQ(TimrSetAlarmRelative(record, const_cast<char*>("later"), hour), 1);
    ObjRelease(&hour);
    setAt(0, "past");

    EXPECT_EQ(TimrNextEvent()->seconds, base) << "the past alarm is the earliest";
    TimrClearTimers(); /* as a poll of the receive functions would */
    EXPECT_EQ(runQueue(), std::vector<std::string>{"past"});
    EXPECT_EQ(pending(), 1);
    TimeTimeoutO* next = TimrNextEvent();
    EXPECT_GE(next->seconds, before + 3600);
    EXPECT_LE(next->seconds, nowSeconds() + 3600);

    /* An alarm a few milliseconds ahead fires once its time has come. */
    TimeOffsetO* soon = nullptr;
    ASSERT_EQ(TimeCreateOffset(&soon, 0, 30), 1);
    ASSERT_EQ(TimrSetAlarmRelative(record, const_cast<char*>("soon"), soon), 1);
    ObjRelease(&soon);
    EXPECT_TRUE(hvtest::WaitFor([] {
        TimrClearTimers();
        return !queued().empty();
    }));
    EXPECT_EQ(runQueue(), std::vector<std::string>{"soon"});
    EXPECT_EQ(pending(), 1) << "the hour is still to come";
}

TEST_F(Timer, ACancelledAlarmDoesNotFire) {
    static const char kKept[] = "kept";
    static const char kTwice[] = "twice";
    static const char kCancelled[] = "cancelled";
    setAt(10, kKept);
    setAt(20, kTwice);
    setAt(30, kTwice);
    setAt(40, kCancelled);
    setAt(50, kCancelled, other);

    EXPECT_EQ(TimrResetAlarm(record, const_cast<char*>(kCancelled)), 1);
    /* Two alarms match: only the later-due one goes. */
    EXPECT_EQ(TimrResetAlarm(record, const_cast<char*>(kTwice)), 1);
    EXPECT_EQ(TimrResetAlarm(other, const_cast<char*>(kKept)), 0);
    EXPECT_TRUE(hvtest::TracedStartingWith("FALSE = TimrResetAlarm("));

    TimrClearTimers();
    EXPECT_EQ(runQueue(), (std::vector<std::string>{"kept", "twice", "other cancelled"}));
    EXPECT_EQ(TimrResetAlarm(record, const_cast<char*>(kKept)), 0) << "a fired alarm is gone";
}

TEST_F(Timer, TheAlarmKeepsTheCallersTimeoutItself) {
    TimeTimeoutO* t = nullptr;
    ASSERT_EQ(TimeCreateAndSetTimeout(&t, 3600, 0), 1);
    ASSERT_EQ(TimrSetAlarm(record, const_cast<char*>("moved"), t), 1);
    TimrClearTimers();
    EXPECT_TRUE(queued().empty());

    t->seconds = base; /* the caller moves its time-out into the past */
    EXPECT_EQ(TimrNextEvent()->seconds, base);
    TimrClearTimers();
    EXPECT_EQ(runQueue(), std::vector<std::string>{"moved"});
    ObjRelease(&t);
}

TEST_F(Timer, WrongKindsOfTimeAreRefused) {
    TimeTimeoutO* timeout = nullptr;
    TimeOffsetO* offset = nullptr;
    ASSERT_EQ(TimeCreateTimeout(&timeout), 1);
    ASSERT_EQ(TimeCreateOffset(&offset, 0, 0), 1);

    EXPECT_EQ(TimrSetAlarm(record, nullptr, reinterpret_cast<TimeTimeoutO*>(offset)), 0);
    EXPECT_EQ(TimrSetAlarmRelative(record, nullptr, reinterpret_cast<TimeOffsetO*>(timeout)), 0);
    EXPECT_EQ(TimrSetAlarm(record, nullptr, nullptr), 0);
    EXPECT_EQ(TimrSetAlarmRelative(record, nullptr, nullptr), 0);
    EXPECT_EQ(pending(), 0);
    EXPECT_TRUE(hvtest::TracedStartingWith("FALSE = TimrSetAlarm("));
    EXPECT_TRUE(hvtest::TracedStartingWith("FALSE = TimrSetAlarmRelative("));

    /* A never time-out is later than every time: it waits behind all of them. */
    ASSERT_EQ(TimrSetAlarm(record, const_cast<char*>("never"), timeout), 1);
    setAt(10, "due");
    TimrClearTimers();
    EXPECT_EQ(runQueue(), std::vector<std::string>{"due"});
    EXPECT_EQ(TimeTimeoutIsNever(TimrNextEvent()), 1);
    EXPECT_EQ(pending(), 1);

    ObjRelease(&timeout);
    ObjRelease(&offset);
}

TEST_F(Timer, ReleasingTheContextDropsPendingAlarms) {
    setAt(10, "dropped");
    TimerReleaseThread(&gtHvContext);
    EXPECT_EQ(gtHvContext.timers.alarms, nullptr);
    TimrClearTimers();
    EXPECT_EQ(TimrNextEvent(), nullptr);
    ASSERT_EQ(TimerInitializeThread(&gtHvContext), 1);
    TimrClearTimers();
    EXPECT_TRUE(queued().empty());
    EXPECT_EQ(TimeTimeoutIsNever(TimrNextEvent()), 1);
}

} // namespace
