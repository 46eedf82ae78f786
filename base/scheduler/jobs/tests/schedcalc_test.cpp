// Run times of job phases in the zone of Europe/London, each expected moment made by GNU
// date: daily times across the daylight-saving changes, weeks and days of the month, month
// ends, periods, specified dates, and the schedules that give no run time (with or
// without the warning log), none of which may hang.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "core/log.h"
#include "core/msgbase.h"
#include "core/stnz.h"
#include "coretest.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "scheduler/schedcalc.h"

namespace {

// The clock the tests control: run() sets it from a London date text, and the 32-bit test sets it
// directly in seconds. It is a global because testClock is installed as a plain function and
// carries no state of its own.
int32_t gNow = 0;
// Ids of the messages sent to the log daemon, in order of arrival. The send callback is a
// captureless lambda, so it can only reach a global; since that outlives each fixture, SetUp
// empties it.
std::vector<int32_t> gLogged;

int32_t testClock() {
    return gNow;
}

/* moment - GNU date's reading of a London wall-clock time */
int32_t moment(const std::string& text) {
    hvtest::RunResult r = hvtest::RunProgram("/usr/bin/date", {"-d", text, "+%s"}, {{"TZ", "Europe/London"}});
    EXPECT_EQ(r.status, 0) << text << r.err;
    return int32_t(std::stol(r.out));
}

using Keys = std::vector<std::pair<const char*, std::vector<const char*>>>;

// Builds a schedule stanza from keyword and value lists, adding keys in list order. An empty value
// list still adds the key, which is how the empty "Weeks Of Month" and "Days Of Month" cases are
// made. The caller releases the stanza with StnzRelease.
StnzT* stanza(const Keys& keys) {
    StnzT* s = nullptr;
    EXPECT_EQ(StnzCreate(&s, nullptr, "Schedule", 8), 1);
    for (const auto& [keyword, values] : keys) {
        StnzKeyT* key = nullptr;
        EXPECT_EQ(StnzCreateKey(&key, keyword, 4), 1);
        for (const char* v : values)
            StnzAddValueToKey(&key, v);
        StnzAddKeyToStanza(&s, &key);
    }
    return s;
}

class SchedCalc : public hvtest::CoreTest {
protected:
    void SetUp() override {
        // The process zone must match the one moment() gives to date, or local times such as 09:00
        // would come out an hour apart in summer. tzset makes the C library take up the new value.
        setenv("TZ", "Europe/London", 1);
        tzset();
        CoreTest::SetUp();
        SchedSetClock(testClock);
        gLogged.clear();
        ASSERT_EQ(MsgCreateAddress(&logDaemon_, "testhost", 7), 1);
        LogSetAddress(logDaemon_);
        // Stands in for delivery to the daemon: it notes the id of each log message, ignores other
        // message types and reports success with 1.
        LogSetSendCallback([](void*, int32_t type, void* record) -> int32_t {
            if (type == LOGD_LOG_MSG)
                gLogged.push_back(LogGetLogId(record));
            return 1;
        });
    }
    void TearDown() override {
        // The callback and the log address are taken down before logDaemon_ is released, so
        // logging no longer refers to the address object when it goes.
        LogSetSendCallback(nullptr);
        LogUnsetAddress();
        ObjRelease(&logDaemon_);
        SchedSetClock(nullptr);
        CoreTest::TearDown();
    }

    /* run - the run time computed at now from the stanza, with a previous run time */
    int32_t run(const Keys& keys, const std::string& now, int32_t previous = -1) {
        gNow = moment(now);
        StnzT* s = stanza(keys);
        int32_t out = -1;
        EXPECT_EQ(SchedComputeRunTime(&out, 42, s, previous), 1);
        StnzRelease(&s);
        return out;
    }

    // Looks for the warning 100506 among everything logged since gLogged was last emptied, so the
    // caller decides by clearing whether the answer covers one case or a whole loop.
    bool warned() const {
        for (int32_t id : gLogged)
            if (id == 100506)
                return true;
        return false;
    }

    MsgAddressO* logDaemon_ = nullptr;
    hvtest::TempHome home_;
};

const Keys kEveryDay2330 = {
    {"Schedule Type", {"Repeating"}}, {"Repeat Method", {"Every Day"}}, {"Run At", {"23:30"}}};
// The hour has no leading zero here, while repeating() defaults to "09:00"; the cases use both
// spellings for the same time.
const Keys kEveryDay0900 = {
    {"Schedule Type", {"Repeating"}}, {"Repeat Method", {"Every Day"}}, {"Run At", {"9:00"}}};

// Takes the base keys by value, so shared constants such as kEveryDay0900 stay unchanged. It
// appends without replacing: a keyword already in the base would end up in the stanza twice.
Keys with(Keys keys, std::initializer_list<std::pair<const char*, std::vector<const char*>>> more) {
    keys.insert(keys.end(), more.begin(), more.end());
    return keys;
}

Keys repeating(const char* method, const char* runAt = "09:00") {
    return {{"Schedule Type", {"Repeating"}}, {"Repeat Method", {method}}, {"Run At", {runAt}}};
}

TEST_F(SchedCalc, FindsTheNextMomentOfEveryScheduleKind) {
    struct Case {
        const char* label;
        Keys keys;
        const char* now;
        const char* previous; /* null: first scheduling */
        // London wall-clock text like now and previous; moment() turns it into seconds only when
        // the case runs.
        const char* expected;
    };
    // Some rows turn on the calendar. 1 June 2026 is a Monday, so on 2 June the first Monday is 6
    // July. February 2026 has four Mondays, so week 5 falls back to the last, the 23rd. Monthly
    // steps count from the previous run, not from a shortened month: 31 January gives 28 February,
    // then 31 March. Six-hour steps from 16:00 pass 22:00, 04:00 and 10:00, and the first after
    // noon is 16:00. With "Every", a past start date is itself the first run, whereas "Every Day"
    // moves on to the next 09:00.
    const std::vector<Case> cases = {
        {"every day, before the time", kEveryDay2330, "2026-06-10 22:00", nullptr, "2026-06-10 23:30"},
        {"every day, after the time", kEveryDay2330, "2026-06-10 23:45", nullptr, "2026-06-11 23:30"},
        {"every day into summer time", kEveryDay0900, "2026-03-28 10:00", nullptr, "2026-03-29 09:00"},
        {"start date ahead", with(kEveryDay0900, {{"Start Date", {"2026-6-12"}}}), "2026-06-10 10:00",
         nullptr, "2026-06-12 09:00"},
        {"start date padded", with(kEveryDay0900, {{"Start Date", {"2026- 6-12"}}}), "2026-06-10 10:00",
         nullptr, "2026-06-12 09:00"},
        {"start date past", with(kEveryDay0900, {{"Start Date", {"2025-1-1"}}}), "2026-06-10 08:00", nullptr,
         "2026-06-10 09:00"},
        {"any day", repeating("Any Day", "7:05"), "2026-06-10 08:00", nullptr, "2026-06-11 07:05"},
        {"every 1 day into winter time (25 h)",
         with(repeating("Every"), {{"Repeat Period", {"1", "Days"}}, {"Start Date", {"2026-1-1"}}}),
         "2026-10-24 12:00", "2026-10-24 09:00", "2026-10-25 09:00"},
        {"first Monday",
         with(repeating("Days Of Week"), {{"Days Of Week", {"Monday"}}, {"Weeks Of Month", {"1"}}}),
         "2026-06-02 10:00", nullptr, "2026-07-06 09:00"},
        {"last Monday",
         with(repeating("Days Of Week"), {{"Days Of Week", {"Monday"}}, {"Weeks Of Month", {"Last"}}}),
         "2026-06-01 10:00", nullptr, "2026-06-29 09:00"},
        {"week 5 is the last Monday",
         with(repeating("Days Of Week"), {{"Days Of Week", {"Monday"}}, {"Weeks Of Month", {"5"}}}),
         "2026-02-01 10:00", nullptr, "2026-02-23 09:00"},
        {"Tuesday or Friday of week 2",
         with(repeating("Days Of Week"),
              {{"Days Of Week", {"Tuesday", "Friday"}}, {"Weeks Of Month", {"2"}}}),
         "2026-06-10 10:00", nullptr, "2026-06-12 09:00"},
        {"last day of February", with(repeating("Days Of Month"), {{"Days Of Month", {"Last"}}}),
         "2026-02-10 10:00", nullptr, "2026-02-28 09:00"},
        {"last day of a leap February", with(repeating("Days Of Month"), {{"Days Of Month", {"Last"}}}),
         "2028-02-10 10:00", nullptr, "2028-02-29 09:00"},
        {"last day of April", with(repeating("Days Of Month"), {{"Days Of Month", {"Last"}}}),
         "2026-04-05 10:00", nullptr, "2026-04-30 09:00"},
        {"the 31st skips April", with(repeating("Days Of Month"), {{"Days Of Month", {"31"}}}),
         "2026-04-05 10:00", nullptr, "2026-05-31 09:00"},
        {"the 1st and 15th", with(repeating("Days Of Month"), {{"Days Of Month", {"1", "15"}}}),
         "2026-06-10 10:00", nullptr, "2026-06-15 09:00"},
        {"every month from 31 January", with(repeating("Every"), {{"Repeat Period", {"1", "Months"}}}),
         "2026-02-01 10:00", "2026-01-31 09:00", "2026-02-28 09:00"},
        {"and back to the 31st in March", with(repeating("Every"), {{"Repeat Period", {"1", "Months"}}}),
         "2026-03-01 10:00", "2026-01-31 09:00", "2026-03-31 09:00"},
        {"every 6 hours from 20 h ago", with(repeating("Every"), {{"Repeat Period", {"6", "Hours"}}}),
         "2026-06-10 12:00", "2026-06-09 16:00", "2026-06-10 16:00"},
        {"every 2 weeks", with(repeating("Every"), {{"Repeat Period", {"2", "Weeks"}}}), "2026-06-10 12:00",
         "2026-05-30 09:00", "2026-06-13 09:00"},
        {"a previous run still ahead", with(repeating("Every"), {{"Repeat Period", {"1", "Days"}}}),
         "2026-06-10 12:00", "2026-06-11 09:00", "2026-06-11 09:00"},
        {"every: first run at the start date even if past",
         with(repeating("Every"), {{"Repeat Period", {"1", "Days"}}, {"Start Date", {"2026-6-1"}}}),
         "2026-06-10 12:00", nullptr, "2026-06-01 09:00"},
        {"specified date yesterday", with(repeating("Specified Date"), {{"Specified Date", {"2026-6-9"}}}),
         "2026-06-10 12:00", nullptr, "2026-06-10 12:00"},
        {"specified date tomorrow",
         with(repeating("Specified Date", "8:15"), {{"Specified Date", {"2026-6-11"}}}), "2026-06-10 12:00",
         nullptr, "2026-06-11 08:15"},
        {"once, first time",
         {{"Schedule Type", {"Once"}}, {"Repeat Method", {"Every Day"}}, {"Run At", {"13:00"}}},
         "2026-06-10 12:00",
         nullptr,
         "2026-06-10 13:00"},
        {"immediate, first time",
         {{"Schedule Type", {"Immediate"}}},
         "2026-06-10 12:00",
         nullptr,
         "2026-06-10 12:00"},
    };
    for (const Case& c : cases) {
        // A null previous becomes -1, the value that marks a first scheduling.
        int32_t previous = c.previous != nullptr ? moment(c.previous) : -1;
        EXPECT_EQ(run(c.keys, c.now, previous), moment(c.expected)) << c.label;
    }
    // gLogged is not cleared between the cases, so this one check covers the whole table: no
    // schedule that has a run time may log the warning.
    EXPECT_FALSE(warned());
    // The winter-time case is 25 hours after the previous run.
    EXPECT_EQ(moment("2026-10-25 09:00") - moment("2026-10-24 09:00"), 25 * 3600);
}

// A schedule with a previous run ends quietly, since having no further run is normal for it, as
// with "Once". On a first scheduling the same -1 draws the warning, except for "Triggered", which
// has no time by design.
TEST_F(SchedCalc, SchedulesWithoutARunTimeGiveMinusOneAndWarnOnlyOnAFirstScheduling) {
    struct Case {
        const char* label;
        Keys keys;
        // When true, the case runs with a previous time of 09:00 the day before; when false, with
        // -1.
        bool previous; /* scheduled before */
        bool warns;
    };
    const Keys everyDay = kEveryDay0900;
    const std::vector<Case> cases = {
        {"triggered", {{"Schedule Type", {"Triggered"}}}, false, false},
        {"no repeat method", {{"Schedule Type", {"Repeating"}}, {"Run At", {"09:00"}}}, false, true},
        {"unknown repeat method", repeating("Fortnightly"), false, true},
        {"lower-case day names",
         with(repeating("Days Of Week"), {{"Days Of Week", {"monday", "friday"}}, {"Weeks Of Month", {"1"}}}),
         false, true},
        {"days of week without weeks of month",
         with(repeating("Days Of Week"), {{"Days Of Week", {"Monday"}}}), false, true},
        {"empty weeks of month",
         with(repeating("Days Of Week"), {{"Days Of Week", {"Monday"}}, {"Weeks Of Month", {}}}), false,
         true},
        {"a day no month has", with(repeating("Days Of Month"), {{"Days Of Month", {"32"}}}), false, true},
        {"an empty days-of-month list", with(repeating("Days Of Month"), {{"Days Of Month", {}}}), false,
         true},
        {"no run at", {{"Schedule Type", {"Repeating"}}, {"Repeat Method", {"Every Day"}}}, false, true},
        {"run at out of range", repeating("Every Day", "25:00"), false, true},
        {"unknown period unit", with(repeating("Every"), {{"Repeat Period", {"1", "Fortnights"}}}), true,
         false},
        {"period of 0", with(repeating("Every"), {{"Repeat Period", {"0", "Hours"}}}), true, false},
        {"negative period", with(repeating("Every"), {{"Repeat Period", {"-3", "Days"}}}), true, false},
        {"every without a period", repeating("Every"), true, false},
        {"every without a start date", repeating("Every"), false, true},
        {"specified date that does not read",
         with(repeating("Specified Date"), {{"Specified Date", {"soon"}}}), false, true},
        {"once that has run",
         {{"Schedule Type", {"Once"}}, {"Repeat Method", {"Every Day"}}, {"Run At", {"9:00"}}},
         true,
         false},
        {"immediate that has run", {{"Schedule Type", {"Immediate"}}}, true, false},
        {"a moment beyond 2038", with(everyDay, {{"Start Date", {"2038-1-20"}}}), false, false},
    };
    for (const Case& c : cases) {
        // Emptied for each case, so that a warning from an earlier row cannot satisfy or spoil the
        // check of this one.
        gLogged.clear();
        int32_t got = run(c.keys, "2026-06-10 12:00", c.previous ? moment("2026-06-09 09:00") : -1);
        // The row is picked out by its label text, so the label in the table and this string must
        // change together. At noon the 09:00 run of 10 June has passed, hence 11 June.
        if (std::string(c.label) == "a moment beyond 2038") {
            // The start date lies beyond the 32-bit time: it is passed over for tomorrow.
            EXPECT_EQ(got, moment("2026-06-11 09:00")) << c.label;
            // Skips the checks for -1 and the warning, so the warns value of this row is not read.
            continue;
        }
        EXPECT_EQ(got, -1) << c.label;
        EXPECT_EQ(warned(), c.warns) << c.label;
    }
    EXPECT_TRUE(hvtest::TracedContaining("No run time specified"));
    // The "Fortnights" row has a previous run and so logs no warning; the trace is where its cause
    // shows.
    EXPECT_TRUE(hvtest::TracedContaining("Unknown repeat period 'Fortnights'"));
}

TEST_F(SchedCalc, DaySearchAndPeriodsStopAtTheEndOfThe32BitTime) {
    // An "Every 1 Hours" series whose next step would pass 2038-01-19 gives no run time.
    gNow = 2147483600;
    StnzT* s = stanza(with(repeating("Every"), {{"Repeat Period", {"1", "Hours"}}}));
    int32_t out = -1;
    ASSERT_EQ(SchedComputeRunTime(&out, 7, s, 2147480000), 1);
    EXPECT_EQ(out, -1);
    StnzRelease(&s);
    // Day constraints that no day meets end after four years of days.
    int32_t none[32] = {};
    int32_t t = moment("2026-06-10 09:00");
    // With no day selected the search gives up, returning 0 and overwriting the time it was given
    // with -1.
    EXPECT_EQ(SchedCalcApplyDayConstraints(&t, nullptr, none, nullptr), 0);
    EXPECT_EQ(t, -1);
    int32_t lookedUp = 99;
    // The lookup is case-sensitive: "Hours" works as a unit in the cases above, but "hours" is not
    // found. Unlike the day search, a failed lookup leaves its output as it was, which the preset
    // 99 shows.
    EXPECT_EQ(SchedCalcLookupKeyword(&lookedUp, "hours", SchedPeriodUnitTable), 0);
    EXPECT_EQ(lookedUp, 99);
    // Null output and stanza pointers make the call itself fail with 0, as distinct from a valid
    // schedule without a run time, which returns 1 and gives -1.
    EXPECT_EQ(SchedComputeRunTime(nullptr, 1, nullptr, -1), 0);
}

} // namespace
