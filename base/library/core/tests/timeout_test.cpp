// Time-outs and server time: never and immediate, normalised additions, lowering,
// relative expiry and the 32-bit limits of the millisecond differences, intervals for
// select, the millisecond clock against GNU date, and the server time read from the
// process manager's time area.
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/time.h>

#include <array>
#include <cstring>
#include <string>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "coretest.h"

namespace {

using hvtest::Traced;

// Fixture for all the cases here. It asks for verbose library traces, which the Traced checks look
// for, and it resets the one global the cases change, the time-area pointer in gtHvContext.
class TimeoutTest : public hvtest::CoreTest {
protected:
    TimeoutTest() { traceLevel_ = TRACE_LIBVERBOSE; }
    void TearDown() override {
        // A TimeArea is a local of the test body, so by now the pointer refers to a destroyed
        // object. Clearing it also gives the next test the unattached state that
        // ServerTimeNeedsAKnownOffset starts from.
        gtHvContext.process.serverTimeArea = nullptr;
        hvtest::CoreTest::TearDown();
    }
};

// The pair is stored as given, without any carry, so a case can hold values such as at(100, -200).
TimeTimeoutO at(int32_t seconds, int32_t milliseconds) {
    return TimeTimeoutO{seconds, milliseconds};
}

// The same pair that TimeCreateTimeout leaves in a new time-out.
const TimeTimeoutO kNever{-1, -1};

// Reads the system clock directly, so the tests have a reference that does not pass through the
// library. The widening to 64 bits comes before the multiplication, because present-day seconds
// times 1000 overflow 32 bits.
int64_t clockMs() {
    struct timeval tv {};
    gettimeofday(&tv, nullptr);
    return int64_t(tv.tv_sec) * 1000 + tv.tv_usec / 1000;
}

TEST_F(TimeoutTest, NewTimeoutIsNeverAndNeverExpires) {
    TimeTimeoutO* t = nullptr;
    ASSERT_EQ(TimeCreateTimeout(&t), 1);
    EXPECT_EQ(t->seconds, -1);
    EXPECT_EQ(t->milliseconds, -1);
    EXPECT_EQ(TimeTimeoutIsNever(t), 1);
    EXPECT_EQ(TimeTimeoutHasExpired(t), 0);
    // A null time-out counts as never, and so it has not expired either.
    EXPECT_EQ(TimeTimeoutIsNever(nullptr), 1);
    EXPECT_EQ(TimeTimeoutHasExpired(nullptr), 0);

    ASSERT_EQ(TimeSetTimeoutImmediate(t), 1);
    EXPECT_EQ(TimeTimeoutHasExpired(t), 1);
    EXPECT_EQ(TimeTimeoutIsNever(t), 0);
    ObjRelease(&t);
    EXPECT_EQ(TimeCreateTimeout(nullptr), 0);
}

// Only whole seconds are carried upwards: 100.800 plus 1500 ms makes 2300 ms, which becomes 102
// and 300. Nothing is borrowed downwards: 500 ms less 700 ms stays at -200 with the seconds still
// 100.
TEST_F(TimeoutTest, AdditionsCarryWholeSecondsOutOfTheMilliseconds) {
    struct Case {
        TimeTimeoutO reference;
        int32_t seconds, milliseconds;
        TimeTimeoutO expected;
    } cases[] = {
        {at(100, 800), 0, 1500, at(102, 300)},  {at(100, 0), 1, 999, at(101, 999)},
        {at(100, 999), 0, 1, at(101, 0)},       {at(100, 500), 0, 4500, at(105, 0)},
        {at(100, 500), 0, -700, at(100, -200)}, /* negative milliseconds stay as they are */
    };
    for (const Case& c : cases) {
        TimeOffsetO* offset = nullptr;
        ASSERT_EQ(TimeCreateOffset(&offset, c.seconds, c.milliseconds), 1);
        TimeTimeoutO out{};
        ASSERT_EQ(TimeSetTimeoutRelative(&out, offset, &c.reference), 1);
        EXPECT_EQ(out.seconds, c.expected.seconds) << c.reference.seconds << "+" << c.milliseconds;
        EXPECT_EQ(out.milliseconds, c.expected.milliseconds) << c.reference.seconds << "+" << c.milliseconds;
        EXPECT_EQ(TimeSetTimeoutRelative(nullptr, offset, &c.reference), 0);
        EXPECT_EQ(TimeSetTimeoutRelative(&out, nullptr, &c.reference), 0);
        EXPECT_EQ(TimeSetTimeoutRelative(&out, offset, nullptr), 0);
        ObjRelease(&offset);
    }
}

TEST_F(TimeoutTest, TimeoutsFromNowFollowTheClock) {
    // The exact moment of the call is unknown, so clock readings before and after it bracket the
    // value that the time-out may hold.
    int64_t before = clockMs();
    TimeTimeoutO* t = nullptr;
    ASSERT_EQ(TimeCreateAndSetTimeout(&t, 0, 1500), 1);
    int64_t after = clockMs();
    int64_t value = int64_t(t->seconds) * 1000 + t->milliseconds;
    EXPECT_GE(value, before + 1500);
    EXPECT_LE(value, after + 1500);
    EXPECT_LE(t->milliseconds, 999);
    EXPECT_EQ(TimeTimeoutHasExpired(t), 0);
    int32_t left = TimeTimeoutLeft(t);
    // The lower bound leaves almost half a second for a slow machine between setting the time-out
    // and asking what is left.
    EXPECT_GT(left, 1000);
    EXPECT_LE(left, 1500);

    TimeOffsetO offset{-2, 0};
    ASSERT_EQ(TimeSetTimeoutFromOffset(t, &offset), 1);
    EXPECT_EQ(TimeTimeoutHasExpired(t), 1);
    EXPECT_EQ(TimeTimeoutLeft(t), 0);

    ASSERT_EQ(TimeSetTimeoutNow(t), 1);
    EXPECT_EQ(TimeTimeoutHasExpired(t), 1) << "a time-out at now is not later than now";

    TimeTimeoutO* clone = nullptr;
    ASSERT_EQ(TimeTimeoutClone(&clone, t), 1);
    EXPECT_EQ(clone->seconds, t->seconds);
    EXPECT_EQ(clone->milliseconds, t->milliseconds);
    ObjRelease(&clone);
    ObjRelease(&t);
}

// Never holds -1 but ranks after every real time, so a plain comparison of the fields would get it
// backwards: never against 5.005 takes 5.005, while 100.500 against never stays. The call returns
// 1 even when it changes nothing.
TEST_F(TimeoutTest, SetTimeoutIfLowerTakesOnlyEarlierTimes) {
    struct Case {
        TimeTimeoutO t, other, expected;
    } cases[] = {
        {at(100, 500), at(100, 400), at(100, 400)},
        {at(100, 500), at(100, 500), at(100, 500)},
        {at(100, 500), kNever, at(100, 500)},
        {kNever, at(5, 5), at(5, 5)},
        {at(100, 500), at(101, 0), at(100, 500)},
        {at(100, 500), at(99, 999), at(99, 999)},
        {kNever, kNever, kNever},
    };
    for (const Case& c : cases) {
        TimeTimeoutO t = c.t;
        ASSERT_EQ(TimeSetTimeoutIfLower(&t, &c.other), 1);
        EXPECT_EQ(t.seconds, c.expected.seconds) << c.t.seconds << "." << c.t.milliseconds;
        EXPECT_EQ(t.milliseconds, c.expected.milliseconds) << c.t.seconds << "." << c.t.milliseconds;
    }
    TimeTimeoutO t = at(1, 1);
    EXPECT_EQ(TimeSetTimeoutIfLower(nullptr, &t), 0);
    EXPECT_EQ(TimeSetTimeoutIfLower(&t, nullptr), 0);
}

TEST_F(TimeoutTest, ExpiryRelativeToAnotherTime) {
    const TimeTimeoutO x = at(5, 1);
    // Pointers rather than values, so that a null can stand on either side; both null cases give
    // 0.
    struct Case {
        const TimeTimeoutO* a;
        const TimeTimeoutO* b;
        int32_t expected;
    } cases[] = {
        {&x, &kNever, 1}, {&kNever, &x, 0}, {&kNever, &kNever, 0}, {nullptr, &x, 0}, {&x, nullptr, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeTimeoutHasExpiredRelative(c.a, c.b), c.expected);
    // A time equal to the reference counts as expired. Seconds decide before milliseconds: 4.999
    // has expired at 5.000 although 999 is the larger part.
    struct Pair {
        TimeTimeoutO a, b;
        int32_t expected;
    } pairs[] = {
        {at(5, 1), at(5, 1), 1},   {at(5, 2), at(5, 1), 0}, {at(4, 999), at(5, 0), 1},
        {at(6, 0), at(5, 999), 0}, {at(0, 0), at(5, 0), 1},
    };
    for (const Pair& p : pairs)
        EXPECT_EQ(TimeTimeoutHasExpiredRelative(&p.a, &p.b), p.expected)
            << p.a.seconds << "." << p.a.milliseconds;
}

TEST_F(TimeoutTest, MillisecondsLeftStayWithinThirtyTwoBits) {
    const TimeTimeoutO b = at(1000, 900);
    TimeTimeoutO a = at(1000 + 2147482, 950);
    // 2147482 seconds are 2147482000 ms, and 950 - 900 adds 50. The sum is still below INT32_MAX,
    // 2147483647.
    EXPECT_EQ(TimeTimeoutLeftRelative(&a, &b), 2147482050);
    a = at(1000 + 2147482, 100);
    EXPECT_EQ(TimeTimeoutLeftRelative(&a, &b), 2147481200);

    // The limit is on the difference in seconds alone: 2147483000 - 900 would still fit 32 bits,
    // yet a difference of 2147483 seconds is refused with -1.
    a = at(1000 + 2147483, 0);
    EXPECT_EQ(TimeTimeoutLeftRelative(&a, &b), -1);
    EXPECT_TRUE(Traced("Timeout -1 - timeout difference: 2148483 - 1000"));

    EXPECT_EQ(TimeTimeoutLeftRelative(nullptr, &b), -1);
    EXPECT_TRUE(Traced("Timeout -1 - invalid timeout pointer"));

    a = at(999, 0);
    EXPECT_EQ(TimeTimeoutLeftRelative(&a, &b), 0) << "a time in the past leaves nothing";
    a = at(1001, 100);
    // The milliseconds borrow from the seconds: 1000 + 100 - 900 leaves 200.
    EXPECT_EQ(TimeTimeoutLeftRelative(&a, &b), 200);

    EXPECT_EQ(TimeTimeoutLeft(nullptr), -1);
    EXPECT_EQ(TimeTimeoutLeft(&kNever), 0) << "never is for the caller to test first";
    // Thirty days ahead does not fit 32 bits of milliseconds: it is held at the largest
    // value rather than wrapping round to a small or negative wait.
    TimeTimeoutO* far = nullptr;
    ASSERT_EQ(TimeCreateAndSetTimeout(&far, 30 * 86400, 0), 1);
    // Thirty days are 2592000000 ms. TimeTimeoutLeftRelative answers -1 to a difference this
    // large, whereas this call gives the largest value.
    EXPECT_EQ(TimeTimeoutLeft(far), INT32_MAX);
    ObjRelease(&far);
}

// A negative millisecond part borrows a second: 10.200 - 9.900 is 1 s less 700 ms, so 0 s and
// 300000 microseconds. A past time gives zero, and so does never, which would make select poll
// instead of block; callers must test for never first.
TEST_F(TimeoutTest, IntervalsForSelect) {
    struct Case {
        TimeTimeoutO a, b;
        long seconds, microseconds;
    } cases[] = {
        {at(10, 200), at(9, 900), 0, 300000},
        {at(10, 900), at(9, 200), 1, 700000},
        {at(10, 0), at(10, 0), 0, 0},
        {at(9, 0), at(10, 0), 0, 0},
        {kNever, at(10, 0), 0, 0}, /* never is not recognised here */
    };
    for (const Case& c : cases) {
        // Starts from values no case expects, so a zero result shows that the call wrote both
        // fields.
        struct timeval tv {
            99, 99
        };
        ASSERT_EQ(TimeSetTimevalRelative(&tv, &c.a, &c.b), 1);
        EXPECT_EQ(long(tv.tv_sec), c.seconds) << c.a.seconds << "." << c.a.milliseconds;
        EXPECT_EQ(long(tv.tv_usec), c.microseconds) << c.a.seconds << "." << c.a.milliseconds;
    }
    TimeTimeoutO* t = nullptr;
    ASSERT_EQ(TimeCreateAndSetTimeout(&t, 2, 0), 1);
    struct timeval tv {};
    ASSERT_EQ(TimeSetTimeval(&tv, t), 1);
    // The seconds drop to 1 as soon as a millisecond has passed since the time-out was set.
    EXPECT_TRUE(tv.tv_sec == 1 || tv.tv_sec == 2);
    EXPECT_LT(tv.tv_usec, 1000000);
    EXPECT_EQ(TimeSetTimeval(nullptr, t), 0);
    ObjRelease(&t);
}

TEST_F(TimeoutTest, NullArgumentsFailWithTheirTraces) {
    EXPECT_EQ(TimeSetOffset(nullptr, 1, 2), 0);
    EXPECT_TRUE(Traced("Cannot set offset of NULL TimeOffsetO"));
    EXPECT_EQ(TimeSetTimeout(nullptr, 5), 0);
    EXPECT_TRUE(Traced("NULL timeout passed to TimeSetTimeout"));
    EXPECT_EQ(TimeSetTimeoutNow(nullptr), 0);
    EXPECT_EQ(TimeSetTimeoutNever(nullptr), 0);
    EXPECT_EQ(TimeTimeoutCopy(nullptr, &kNever), 0);

    TimeTimeoutO t = at(7, 7);
    // The argument is an absolute time in seconds, not an offset from now, and the old 7 ms are
    // cleared.
    ASSERT_EQ(TimeSetTimeout(&t, 42), 1);
    EXPECT_EQ(t.seconds, 42);
    EXPECT_EQ(t.milliseconds, 0);
    ASSERT_EQ(TimeTimeoutCopy(&t, &kNever), 1);
    EXPECT_EQ(TimeTimeoutIsNever(&t), 1);
}

TEST_F(TimeoutTest, MillisecondClockAgreesWithGnuDate) {
    // GNU date prints the seconds followed directly by three digits of milliseconds, so the line
    // reads as one count of milliseconds. A date without %N would not give that.
    FILE* date = popen("date +%s%3N", "r");
    ASSERT_NE(date, nullptr);
    char line[64] = {};
    ASSERT_NE(fgets(line, sizeof line, date), nullptr);
    pclose(date);
    int64_t theirs = std::stoll(line);
    int64_t ours = TimeNowAsInt64();
    // Their clock is read first, so ours may not be earlier; the two seconds allow for the child
    // process ending.
    EXPECT_GE(ours, theirs);
    EXPECT_LT(ours - theirs, 2000);
}

/* The time area as the process manager writes it. */
struct TimeArea {
    // Zero-filled, so a source name shorter than its field is followed by a zero byte.
    std::array<unsigned char, TIME_AREA_SIZE> bytes{};
    TimeArea(int64_t offset, uint32_t valid, const std::string& source) {
        // The lowest byte goes first whatever the host's order: 5000 is 0x1388 and is stored as
        // 0x88, 0x13, then zeros. The unsigned cast keeps the bit pattern of a negative offset
        // while it is shifted.
        for (int i = 0; i < 8; ++i)
            bytes[TIME_AREA_OFFSET_AT + i] = static_cast<unsigned char>(uint64_t(offset) >> (8 * i));
        for (int i = 0; i < 4; ++i)
            bytes[TIME_AREA_VALID_AT + i] = static_cast<unsigned char>(valid >> (8 * i));
        std::memcpy(&bytes[TIME_AREA_SOURCE_AT], source.data(),
                    std::min<size_t>(source.size(), TIME_AREA_SOURCE_SIZE));
    }
    // Only the address is handed over, so the TimeArea must outlive every server time call made
    // while it is attached.
    void attach() { gtHvContext.process.serverTimeArea = bytes.data(); }
};

TEST_F(TimeoutTest, ServerTimeNeedsAKnownOffset) {
    // Marker values that show whether a failing call wrote to its output.
    int32_t seconds = 12345;
    int64_t ms = 12345;
    char* source = nullptr;
    EXPECT_EQ(TarnTime(&seconds), 0) << "not attached to the shared memory";
    EXPECT_EQ(TarnTimeGetSource(&source), 0);

    // Being non-zero is not enough for the valid word: 2 and all bits set are refused just as 0
    // is.
    for (uint32_t invalid : {0u, 2u, 0xffffffffu}) {
        TimeArea area(5000, invalid, "timehost");
        area.attach();
        EXPECT_EQ(TarnTime(&seconds), 0);
        EXPECT_EQ(TarnTimeAsInt64(&ms), 0);
        EXPECT_EQ(TarnTimeGetSource(&source), 0);
        EXPECT_EQ(seconds, 12345) << "out stays unchanged";
        EXPECT_EQ(ms, 12345);
        EXPECT_EQ(source, nullptr);
    }
}

TEST_F(TimeoutTest, ServerTimeIsLocalTimeMinusTheOffset) {
    // The 400 days are 34560000000 ms, too much for 32 bits, so the offset has to be read at its
    // full width, and -5000 needs its sign kept.
    struct Case {
        int64_t offset;
    } cases[] = {{5000}, {-5000}, {0}, {86400000LL * 400}};
    for (const Case& c : cases) {
        TimeArea area(c.offset, 1, "timehost.example");
        area.attach();
        int64_t before = TimeNowAsInt64();
        int64_t ms = 0;
        int32_t seconds = 0;
        ASSERT_EQ(TarnTimeAsInt64(&ms), 1);
        ASSERT_EQ(TarnTime(&seconds), 1);
        int64_t after = TimeNowAsInt64();
        EXPECT_GE(ms, before - c.offset);
        EXPECT_LE(ms, after - c.offset);
        EXPECT_GE(seconds, (before - c.offset) / 1000);
        EXPECT_LE(seconds, (after - c.offset) / 1000);
        // With a known offset a null output is accepted and the call still reports success.
        EXPECT_EQ(TarnTime(nullptr), 1);
    }
}

TEST_F(TimeoutTest, TimeSourceNameIsCopiedWithinItsField) {
    TimeArea area(0, 1, "timehost.example");
    area.attach();
    char* source = nullptr;
    ASSERT_EQ(TarnTimeGetSource(&source), 1);
    EXPECT_STREQ(source, "timehost.example");
    // The name comes back as a copy that the caller frees with MemFree.
    MemFree(&source);

    // A name filling the whole field without its zero byte is cut inside the field.
    TimeArea full(0, 1, std::string(TIME_AREA_SOURCE_SIZE, 'x'));
    full.attach();
    ASSERT_EQ(TarnTimeGetSource(&source), 1);
    EXPECT_EQ(std::string(source), std::string(TIME_AREA_SOURCE_SIZE - 1, 'x'));
    MemFree(&source);
    // Unlike TarnTime, this call fails without an output pointer, even though the area is valid.
    EXPECT_EQ(TarnTimeGetSource(nullptr), 0);
}

} // namespace
