// Time conversion and calendar arithmetic: local breakdowns both ways against GNU date in
// zones with daylight saving time (change-over days included), the calendar steps and month
// lengths against date -d, and the fixed cases of the calendar, text forms and parsers.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include <functional>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/locale.h"
#include "core/memory.h"
#include "core/timeconv.h"
#include "core/trace.h"
#include "hvtest.h"

namespace {

// Tests time conversion, calendar steps, text forms and parsers, with GNU date as the judge where
// samples are large and fixed values elsewhere. The sampled tests write their questions to a file,
// have date answer them in one run, and compare line by line with the library's results. Trace
// messages reach the tests through a callback that appends to the list below, which a test clears
// before it expects a particular line. The time zone is process-wide state: the fixture starts in
// UTC, and a test needing another zone switches before it converts.
std::vector<std::string> gTraced;

// The message text sits behind a head of TRACE_ENTRY_HEAD bytes. It is copied up to its
// terminating zero, so the list doesn't depend on the entry after the callback returns.
int32_t record(const TraceEntryT* entry, int32_t, int32_t) {
    gTraced.emplace_back(reinterpret_cast<const char*>(entry) + TRACE_ENTRY_HEAD);
    return 1;
}

// Compares whole lines, so an expected text must be complete; a prefix doesn't match.
bool traced(const std::string& text) {
    for (const std::string& line : gTraced)
        if (line == text)
            return true;
    return false;
}

// Takes the first of two fixed paths that is executable and doesn't search PATH. An empty result
// makes SetUp fail the test before its body runs.
std::string DateProgram() {
    for (const char* path : {"/usr/bin/date", "/bin/date"})
        if (access(path, X_OK) == 0)
            return path;
    return "";
}

// Empty parts in the middle are kept, but a separator at the very end adds none: "a\nb\n" gives
// two parts. RunDate relies on this when it compares the number of output lines with its input.
std::vector<std::string> Split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::string part;
    std::istringstream in(text);
    while (std::getline(in, part, separator))
        parts.push_back(part);
    return parts;
}

// The weekday comes before the hour in the arguments: (2026, 3, 29, 0, 1, 30) is Sunday 29 March,
// 01:30:00. Nothing is checked, so tests can build month 14 or day 0 on purpose.
TimeBreakdownT Breakdown(int32_t year, int32_t month, int32_t day, int32_t weekday, int32_t hour = 0,
                         int32_t minute = 0, int32_t second = 0) {
    return TimeBreakdownT{{hour, minute, second}, {year, month, day, weekday}};
}

// Has the same shape as the date format in CalendarStepsAgreeWithDate, for example "2007-01-05
// 12:03:05 w5", because the two strings are compared directly. A change to one needs the same
// change to the other.
std::string Text(const TimeBreakdownT& b) {
    char text[64];
    snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d w%d", b.date.year, b.date.month, b.date.day,
             b.timeOfDay.hour, b.timeOfDay.minute, b.timeOfDay.second, b.date.weekday);
    return text;
}

class TimeConv : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(DateProgram().empty()) << "GNU date is needed";
        ASSERT_EQ(ContextInitialize(), 1);
        TraceSetCallback(record);
        gTraced.clear();
        // Taken after ContextInitialize, so blocks that the start-up itself holds are not charged
        // to the test.
        blocks_ = MemUsedCount();
        UseZone("UTC");
    }
    void TearDown() override {
        // Unhooked first, so nothing traced after this point is added to the list. The count below
        // must match exactly: a block too few fails as well as one too many.
        TraceSetCallback(nullptr);
        EXPECT_EQ(MemUsedCount(), blocks_) << "pool blocks left behind";
    }

    static void UseZone(const std::string& zone) {
        setenv("TZ", zone.c_str(), 1);
        // The C library keeps the zone it last set up, and localtime_r need not look at TZ again,
        // so changing the variable alone could leave the old zone in force.
        tzset();
    }

    /* Runs date once over many input lines (-f) in a zone; one output line per input line. */
    std::vector<std::string> RunDate(const std::string& zone, const std::string& format,
                                     const std::vector<std::string>& lines) {
        // The questions go through a file so that thousands of them cost one process, not one
        // each. The child gets its zone from the environment passed below, independent of UseZone.
        std::string input;
        for (const std::string& line : lines)
            input += line + "\n";
        const std::string file = home_.file("date-input");
        hvtest::WriteFile(file, input);
        // LC_ALL=C keeps weekday and month names in English, as the library's built-in names are.
        hvtest::RunResult result =
            hvtest::RunProgram(DateProgram(), {"-f", file, "+" + format}, {{"TZ", zone}, {"LC_ALL", "C"}});
        EXPECT_EQ(result.status, 0) << result.err;
        std::vector<std::string> out = Split(result.out, '\n');
        EXPECT_EQ(out.size(), lines.size());
        // The size check above doesn't stop the test, so the result is cut or padded with empty
        // strings; callers can then index it in step with their input.
        out.resize(lines.size());
        return out;
    }

    /* Sampled instants of a zone both ways against date. */
    void CheckZoneAgainstDate(const std::string& zone);

    // As a member it exists before SetUp starts the context, and it holds both the input file for
    // date and the configuration and catalogue files that tests write.
    hvtest::TempHome home_;
    int32_t blocks_ = 0;
};

/* ---- Local time against GNU date ---- */

/* Moments at which the zone's offset changes, found with the system library (only to know
 * where to look; what is right comes from date). */
std::vector<int64_t> Transitions(int64_t from, int64_t to) {
    auto offset = [](int64_t t) {
        time_t value = static_cast<time_t>(t);
        struct tm record;
        localtime_r(&value, &record);
        return record.tm_gmtoff;
    };
    std::vector<int64_t> found;
    // A window is searched when the offsets at its two ends differ. Two changes inside the same
    // six hours that cancel out would go unnoticed, and a last window reaching past the end is
    // left out.
    const int64_t step = 6 * 3600;
    for (int64_t t = from; t + step <= to; t += step) {
        if (offset(t) == offset(t + step))
            continue;
        int64_t low = t, high = t + step; // offset(low) != offset(high)
        // Halves the window while low keeps the old offset and high a different one. Six hours are
        // 21600 seconds, so about 15 rounds bring the two next to each other, and high is then the
        // first second with the new offset.
        while (high - low > 1) {
            const int64_t middle = low + (high - low) / 2;
            (offset(middle) == offset(low) ? low : high) = middle;
        }
        found.push_back(high);
    }
    return found;
}

// Works in the zone currently set, so UseZone must come first. The set removes duplicates, since
// random instants may fall on sampled ones, and returns the times in ascending order.
std::vector<TimeT> SampleInstants() {
    std::set<TimeT> instants;
    for (int64_t change : Transitions(-315619200, INT32_MAX)) { // 1960 on
        // Half-hour steps over 25 hours on both sides give 101 samples around a change, which
        // covers the whole change-over day and both passes through a repeated hour. The sum is
        // done in 64 bits and checked, because a change near the end of the range would otherwise
        // wrap when narrowed.
        for (int64_t t = change - 25 * 3600; t <= change + 25 * 3600; t += 1800)
            if (t >= INT32_MIN && t <= INT32_MAX)
                instants.insert(static_cast<TimeT>(t));
        for (int64_t t : {change - 1, change, change + 1})
            instants.insert(static_cast<TimeT>(t));
    }
    // The fixed seed repeats the same instants on each run with the same standard library, so a
    // failure can be reproduced.
    std::mt19937 random(20070105);
    std::uniform_int_distribution<int32_t> any(INT32_MIN, INT32_MAX);
    for (int i = 0; i < 3000; ++i)
        instants.insert(any(random));
    for (TimeT t : {0, 1, -1, INT32_MAX, INT32_MIN, 44622000})
        instants.insert(t);
    return {instants.begin(), instants.end()};
}

// A failed ASSERT in here leaves this function alone; the calling test still goes on to its next
// zone.
void TimeConv::CheckZoneAgainstDate(const std::string& zone) {
    SCOPED_TRACE(zone);
    // With a missing zone file the C library quietly falls back to UTC, and the comparison would
    // pass without having tested daylight saving.
    ASSERT_EQ(access(("/usr/share/zoneinfo/" + zone).c_str(), R_OK), 0) << "tzdata is needed";
    UseZone(zone);
    const std::vector<TimeT> instants = SampleInstants();
    // At most 3006 samples come from the random and fixed instants, so passing 5000 proves that
    // offset changes were found and sampled.
    ASSERT_GT(instants.size(), 5000u);

    // Time to local breakdown and text forms.
    std::vector<std::string> lines;
    // A leading @ makes date read the number as seconds since 1970.
    for (TimeT t : instants)
        lines.push_back("@" + std::to_string(t));
    // Ten fields parted by "|": the first two are compared with the breakdown, the other eight
    // with the text functions in the order of forms below. A new form needs a field at the same
    // position and a new count in the size check.
    const std::vector<std::string> shown =
        RunDate(zone,
                "%Y-%m-%d %H:%M:%S|%w|%Y%m%d|%y%m%d%H%M|%H%M%S|%H:%M:%S|%H:%M|%a %d %b %Y|%H:%M %d %b "
                "%Y|%Y/%m/%d %H:%M:%S",
                lines);
    int failures = 0;
    std::vector<std::string> readings;
    for (size_t i = 0; i < instants.size() && failures < 10; ++i) {
        const TimeT t = instants[i];
        const std::vector<std::string> want = Split(shown[i], '|');
        ASSERT_EQ(want.size(), 10u) << shown[i];
        // Stores date's own text, so the way back does not build on the library's output. The
        // index stays in step with instants, and the two passes of a repeated hour store the same
        // reading twice.
        readings.push_back(want[0]);
        TimeBreakdownT b;
        ASSERT_EQ(TimeToBreakdownStruct(&b, t), 1);
        char mine[64];
        snprintf(mine, sizeof mine, "%04d-%02d-%02d %02d:%02d:%02d", b.date.year, b.date.month, b.date.day,
                 b.timeOfDay.hour, b.timeOfDay.minute, b.timeOfDay.second);
        std::vector<std::string> got = {mine, std::to_string(b.date.weekday)};
        const std::vector<std::function<int32_t(char*, int32_t)>> forms = {
            [t](char* s, int32_t n) { return TimeToNumericDateString(s, n, t); },
            [t](char* s, int32_t n) { return TimeToDateAndTimeNumericString(s, n, t); },
            [t](char* s, int32_t n) { return TimeToShortTimeOfDayString(s, n, t); },
            [t](char* s, int32_t n) { return TimeToTimeOfDayStringInternal(s, n, t, 0); },
            [t](char* s, int32_t n) { return TimeToTimeOfDayStringInternal(s, n, t, 1); },
            [t](char* s, int32_t n) { return TimeToLongDateStringInternal(s, n, t, 0, 0); },
            [t](char* s, int32_t n) { return TimeToNiceDateString(s, n, t); },
            [t](char* s, int32_t n) { return TimeToBreakdownString(s, n, t); },
        };
        for (const auto& form : forms) {
            // Zeroed so that a form that fails without writing adds an empty string, not leftover
            // bytes.
            char text[64] = {};
            EXPECT_EQ(form(text, sizeof text), 1);
            got.push_back(text);
        }
        if (got != want) {
            ++failures;
            ADD_FAILURE() << "instant " << t << ": date shows " << shown[i];
            for (size_t k = 0; k < got.size() && k < want.size(); ++k)
                EXPECT_EQ(got[k], want[k]) << "form " << k;
        }
    }
    // Stops here on failure, because the loop may have ended early after ten mismatches and left
    // readings incomplete.
    ASSERT_EQ(failures, 0);

    // Local reading back to a time: date's answer, and for a reading the clock shows twice
    // (a moment an hour on or back shows it too) the later moment, standard time.
    const std::vector<std::string> parsed = RunDate(zone, "%s", readings);
    std::vector<std::string> neighbours;
    // Two questions per reading: entry 2*i is an hour before date's answer, entry 2*i+1 an hour
    // after it.
    for (const std::string& s : parsed)
        for (int64_t shift : {-3600, 3600})
            neighbours.push_back("@" + std::to_string(std::stoll(s) + shift));
    const std::vector<std::string> around = RunDate(zone, "%Y-%m-%d %H:%M:%S", neighbours);
    int ambiguous = 0;
    for (size_t i = 0; i < readings.size() && failures < 10; ++i) {
        // Take 01:30 in London on 25 October 2026, shown at 00:30 and again at 01:30 UTC. If date
        // answers 00:30 UTC, the moment an hour later shows the same reading and want moves on by
        // 3600. If it answers 01:30 UTC, the earlier neighbour matches and want stays.
        int64_t want = std::stoll(parsed[i]);
        if (around[2 * i + 1] == readings[i]) {
            want += 3600;
            ++ambiguous;
        } else if (around[2 * i] == readings[i]) {
            ++ambiguous;
        }
        // The weekday is not part of the reading and stays 0 throughout; the conversion has to
        // succeed whatever it says.
        TimeBreakdownT b = {};
        ASSERT_EQ(sscanf(readings[i].c_str(), "%d-%d-%d %d:%d:%d", &b.date.year, &b.date.month, &b.date.day,
                         &b.timeOfDay.hour, &b.timeOfDay.minute, &b.timeOfDay.second),
                  6);
        TimeT got = 0;
        ASSERT_EQ(TimeFromBreakdown(&got, &b), 1) << readings[i];
        if (got != want) {
            ++failures;
            ADD_FAILURE() << readings[i] << ": got " << got << ", want " << want;
        }
    }
    EXPECT_EQ(failures, 0);
    // Guards against a sample that contains no repeated hour, in which case the choice of the
    // later moment would go untested.
    EXPECT_GT(ambiguous, 100) << "the repeated hours were sampled";
}

TEST_F(TimeConv, LocalTimesAgreeWithDateInZonesWithDaylightSaving) {
    CheckZoneAgainstDate("Europe/London");
    CheckZoneAgainstDate("America/New_York");
}

// Readings the clock jumps over can't come up in the sampled comparison, which starts from real
// instants, and date refuses them. The expected times are therefore constants.
TEST_F(TimeConv, SkippedHourReadsWithTheOffsetAfterTheChange) {
    struct Case {
        const char* zone;
        TimeBreakdownT reading;
        const char* dateReading;
        // London goes from 01:00 to 02:00 on that day. Read with the summer offset of one hour,
        // 01:30 is 00:30 UTC; the winter offset would give 01:30 UTC. New York's 02:30 with four
        // hours added is 06:30 UTC.
        TimeT want;
    } cases[] = {
        {"Europe/London", Breakdown(2026, 3, 29, 0, 1, 30), "2026-03-29 01:30:00", 1774744200},   // 00:30 UTC
        {"America/New_York", Breakdown(2026, 3, 8, 0, 2, 30), "2026-03-08 02:30:00", 1772951400}, // 06:30 UTC
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zone);
        hvtest::RunResult result = hvtest::RunProgram(DateProgram(), {"-d", c.dateReading, "+%s"},
                                                      {{"TZ", c.zone}, {"LC_ALL", "C"}});
        EXPECT_NE(result.status, 0) << "date knows the reading does not exist";
        UseZone(c.zone);
        TimeT got = 0;
        EXPECT_EQ(TimeFromBreakdown(&got, &c.reading), 1);
        EXPECT_EQ(got, c.want);
    }
}

TEST_F(TimeConv, BreakdownConversionCarriesAndRefusesWhatDoesNotFit) {
    TimeT t = 0;
    // The weekday handed in is 0, yet the step leaves 6, so it is worked out afresh. The day stays
    // 31, and the conversion carries the three days beyond 28 February into March.
    TimeBreakdownT b = Breakdown(2007, 1, 31, 0);
    TimeBreakdownMoveForwardMonths(&b, 1); // 31 February 2007
    EXPECT_EQ(b.date.month, 2);
    EXPECT_EQ(b.date.day, 31);
    EXPECT_EQ(b.date.weekday, 6); // that of 3 March 2007
    ASSERT_EQ(TimeFromBreakdown(&t, &b), 1);
    EXPECT_EQ(t, 1172880000);                // 2007-03-03 00:00 UTC
    b = Breakdown(2006, 14, 1, 0, 25, 0, 0); // month 14 and hour 25 carry
    ASSERT_EQ(TimeFromBreakdown(&t, &b), 1);
    EXPECT_EQ(t, 1170378000); // 2007-02-02 01:00 UTC
    // 03:14:07 on this day is the last second a signed 32-bit time can hold.
    b = Breakdown(2038, 1, 19, 0, 3, 14, 7);
    EXPECT_EQ(TimeFromBreakdown(&t, &b), 1);
    EXPECT_EQ(t, INT32_MAX);
    // A marker value: after the refusal below it must still be there, which shows that the output
    // is written on success only.
    t = 5;
    b.timeOfDay.second = 8;
    EXPECT_EQ(TimeFromBreakdown(&t, &b), 0) << "past the 32-bit time";
    EXPECT_EQ(t, 5);
    EXPECT_EQ(TimeFromBreakdown(nullptr, &b), 0);

    TimeDateT date = {2007, 1, 5, 5};
    EXPECT_EQ(TimeFromDate(&t, &date), 1);
    EXPECT_EQ(t, 1167955200);
    // In January New York is five hours behind UTC, so its midnight comes 18000 seconds later than
    // the UTC one.
    UseZone("America/New_York");
    EXPECT_EQ(TimeFromDate(&t, &date), 1);
    EXPECT_EQ(t, 1167955200 + 5 * 3600);
}

// Unlike the local breakdown, this pair of functions uses day 0 for the first of the month, in
// both directions. A record from one family can't be passed to the other without shifting the day
// by one.
TEST_F(TimeConv, UtcBreakdownCountsTheDayFromZero) {
    struct Case {
        TimeT time;
        // For -1 the result is 23:59:59 on the last day of 1969, day 30 counted from zero:
        // negative times round down to the earlier day. 1167955200 + 3723 is 5 January, so day 4,
        // at 01:02:03.
        TimeBreakdownT want; // weekday untouched: stays 9
    } cases[] = {
        {0, Breakdown(1970, 1, 0, 9)},
        {86399, Breakdown(1970, 1, 0, 9, 23, 59, 59)},
        {951782400, Breakdown(2000, 2, 28, 9)}, // 29 February 2000
        {1167955200 + 3723, Breakdown(2007, 1, 4, 9, 1, 2, 3)},
        {INT32_MAX, Breakdown(2038, 1, 18, 9, 3, 14, 7)},
        {-1, Breakdown(1969, 12, 30, 9, 23, 59, 59)},
    };
    UseZone("America/New_York"); // has no say in UTC
    for (const Case& c : cases) {
        // The 9 is no real weekday; Text prints it, so the comparison also shows that the
        // conversion leaves the field alone.
        TimeBreakdownT b = Breakdown(0, 0, 0, 9);
        ASSERT_EQ(TimeToUTCBreakdownStruct(&b, c.time), 1);
        EXPECT_EQ(Text(b), Text(c.want)) << c.time;
        EXPECT_EQ(TimeFromUTCBreakdown(&b), c.time);
    }
    EXPECT_EQ(TimeToUTCBreakdownStruct(nullptr, 0), 0);
}

/* ---- Calendar against date -d ---- */

TEST_F(TimeConv, CalendarStepsAgreeWithDate) {
    struct Step {
        const char* relative;
        std::function<void(TimeBreakdownT*)> apply;
        bool shortDaysOnly; // date normalises a day the new month lacks; the steps keep or clamp it
    };
    // The amounts are picked to carry through several fields from a start at 23:30:50. 100000
    // seconds are 1 day, 3:46:40; going back 1531 minutes, or 25 hours and 31 minutes, leads to
    // 21:59:50 on the previous day; going back 51 seconds gives 23:29:59.
    const std::vector<Step> steps = {
        {"+1 day", TimeBreakdownToNextDay, false},
        {"-1 day", TimeBreakdownToPrevDay, false},
        {"+7 days", TimeBreakdownToNextWeek, false},
        {"+1 hour", TimeBreakdownToNextHour, false},
        {"+30 seconds", [](TimeBreakdownT* b) { TimeBreakdownMoveForwardSeconds(b, 30); }, false},
        {"+100000 seconds", [](TimeBreakdownT* b) { TimeBreakdownMoveForwardSeconds(b, 100000); }, false},
        {"-100000 seconds", [](TimeBreakdownT* b) { TimeBreakdownMoveBackSeconds(b, 100000); }, false},
        {"-51 seconds", [](TimeBreakdownT* b) { TimeBreakdownMoveBackSeconds(b, 51); }, false},
        {"+1500 minutes", [](TimeBreakdownT* b) { TimeBreakdownMoveForwardMinutes(b, 1500); }, false},
        {"-1531 minutes", [](TimeBreakdownT* b) { TimeBreakdownMoveBackMinutes(b, 1531); }, false},
        {"+50 hours", [](TimeBreakdownT* b) { TimeBreakdownMoveForwardHours(b, 50); }, false},
        {"-50 hours", [](TimeBreakdownT* b) { TimeBreakdownMoveBackHours(b, 50); }, false},
        {"+3 days", [](TimeBreakdownT* b) { TimeBreakdownMoveForwardDays(b, 3); }, false},
        {"+40 days", [](TimeBreakdownT* b) { TimeBreakdownMoveForwardDays(b, 40); }, false},
        {"+400 days", [](TimeBreakdownT* b) { TimeBreakdownMoveForwardDays(b, 400); }, false},
        {"-3 days", [](TimeBreakdownT* b) { TimeBreakdownMoveBackDays(b, 3); }, false},
        {"-40 days", [](TimeBreakdownT* b) { TimeBreakdownMoveBackDays(b, 40); }, false},
        {"-400 days", [](TimeBreakdownT* b) { TimeBreakdownMoveBackDays(b, 400); }, false},
        {"+21 days", [](TimeBreakdownT* b) { TimeBreakdownMoveForwardWeeks(b, 3); }, false},
        {"-35 days", [](TimeBreakdownT* b) { TimeBreakdownMoveBackWeeks(b, 5); }, false},
        {"+1 month", [](TimeBreakdownT* b) { TimeBreakdownMoveForwardMonths(b, 1); }, true},
        {"+14 months", [](TimeBreakdownT* b) { TimeBreakdownMoveForwardMonths(b, 14); }, true},
        {"-1 month", [](TimeBreakdownT* b) { TimeBreakdownMoveBackMonths(b, 1); }, true},
        {"-13 months", [](TimeBreakdownT* b) { TimeBreakdownMoveBackMonths(b, 13); }, true},
        {"+1 year", [](TimeBreakdownT* b) { TimeBreakdownMoveForwardYears(b, 1); }, true},
        {"-4 years", [](TimeBreakdownT* b) { TimeBreakdownMoveBackYears(b, 4); }, true},
        {"-1 year", [](TimeBreakdownT* b) { TimeBreakdownMoveBackYears(b, 1); }, true},
    };
    // Start days around month, year and leap-day ends, including the century years 2000 and 2100.
    std::vector<std::string> starts;
    for (const char* first : {"1999-12-01", "2003-12-01", "2099-12-01", "2007-06-01"}) {
        for (int d = 0; d < 130; ++d)
            starts.push_back(std::string(first) + " 23:30:50 UTC +" + std::to_string(d) + " days");
    }
    const char* format = "%Y-%m-%d %H:%M:%S w%w";
    // The first run of date turns "start plus d days" into plain dates with their weekdays; the
    // second, further down, answers the actual steps.
    const std::vector<std::string> startTexts = RunDate("UTC", format, starts);
    std::vector<TimeBreakdownT> records;
    std::vector<std::string> queries;
    std::vector<const Step*> applied;
    for (const std::string& text : startTexts) {
        TimeBreakdownT b = {};
        ASSERT_EQ(sscanf(text.c_str(), "%d-%d-%d %d:%d:%d w%d", &b.date.year, &b.date.month, &b.date.day,
                         &b.timeOfDay.hour, &b.timeOfDay.minute, &b.timeOfDay.second, &b.date.weekday),
                  7);
        // The first 19 characters are date and time without the weekday. Naming UTC also keeps the
        // signed number that follows from being read as a zone offset of the time.
        const std::string when = text.substr(0, 19) + " UTC ";
        for (const Step& step : steps) {
            // From 31 January 2007 date turns "+1 month" into 3 March, while the forward step
            // keeps 31 February, so the two can't be compared. StepsAtTheEndsOfMonthsAndYears
            // covers these days with fixed values.
            if (step.shortDaysOnly && b.date.day > 28)
                continue;
            // The three vectors grow together and share an index. The stored pointers refer into
            // steps, which is const and so can't move its elements.
            records.push_back(b);
            queries.push_back(when + step.relative);
            applied.push_back(&step);
        }
    }
    // 520 start days times the 20 steps that apply to every day give 10400 on their own, so a
    // smaller number means that starts were lost.
    ASSERT_GT(queries.size(), 10000u);
    const std::vector<std::string> want = RunDate("UTC", format, queries);
    int failures = 0;
    for (size_t i = 0; i < queries.size() && failures < 10; ++i) {
        TimeBreakdownT b = records[i];
        applied[i]->apply(&b);
        if (Text(b) != want[i]) {
            ++failures;
            ADD_FAILURE() << queries[i] << ": got " << Text(b) << ", date gives " << want[i];
        }
    }
    EXPECT_EQ(failures, 0);
}

TEST_F(TimeConv, MonthLengthsAndLeapYearsAgreeWithDate) {
    std::vector<int32_t> years;
    for (int32_t y = 1000; y <= 1100; ++y)
        years.push_back(y);
    // The long middle range takes in century years of both sorts, such as 1900 without and 2000
    // with a leap day. The ranges at the two ends run up to the limits that TimeDaysInMonth
    // accepts.
    for (int32_t y = 1582; y <= 2450; ++y)
        years.push_back(y);
    for (int32_t y = 9900; y <= 9999; ++y)
        years.push_back(y);
    std::vector<std::string> queries;
    for (int32_t y : years)
        for (int m = 1; m <= 12; ++m) {
            char line[64];
            // The first of the month, a month on and a day back, is the month's last day, and its
            // number is the length: 2007-02-01 leads to 2007-02-28, printed as 28.
            snprintf(line, sizeof line, "%04d-%02d-01 UTC +1 month -1 day", y, m);
            queries.push_back(line);
        }
    const std::vector<std::string> lengths = RunDate("UTC", "%d", queries);
    int failures = 0;
    for (size_t i = 0; i < queries.size() && failures < 10; ++i) {
        // Undoes the order in which the queries were pushed, twelve months per year: i = 13 is the
        // second year, February.
        const int32_t year = years[i / 12];
        const int32_t month = static_cast<int32_t>(i % 12) + 1;
        const int32_t want = std::stoi(lengths[i]);
        if (TimeDaysInMonth(month, year) != want) {
            ++failures;
            ADD_FAILURE() << queries[i] << ": " << TimeDaysInMonth(month, year) << " days, date says "
                          << want;
        }
        // The leap-year test is asked once per year, at February, and must agree with whether date
        // found 29 days.
        if (month == 2 && TimeLeapYear(year) != (want == 29 ? 1 : 0)) {
            ++failures;
            ADD_FAILURE() << "leap year " << year;
        }
    }
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(TimeDaysInMonth(2, 10000), 29);
    // Must stand before the loop below, which provokes this very message; here it shows that none
    // of the accepted calls complained.
    EXPECT_FALSE(traced("Invalid arguments"));
    // One step outside each limit: months 0 and 13, years 999 and 10001. Year 10000 is still
    // accepted just above.
    for (auto [month, year] :
         std::vector<std::pair<int32_t, int32_t>>{{0, 2000}, {13, 2000}, {2, 999}, {2, 10001}}) {
        gTraced.clear();
        EXPECT_EQ(TimeDaysInMonth(month, year), -1);
        EXPECT_TRUE(traced("Invalid arguments")) << month << "/" << year;
    }
}

/* ---- Fixed cases of the calendar ---- */

TEST_F(TimeConv, ValidityRules) {
    // Note the lower bound: 1 January 1970 is refused although time 0 falls on it, while 1 January
    // 1971 is accepted.
    struct Case {
        TimeDateT date;
        int32_t valid;
    } dates[] = {
        {{1970, 1, 1, 4}, 0},  {{1971, 1, 1, 5}, 1},  {{2004, 2, 30, 1}, 0},  {{2004, 2, 29, 0}, 1},
        {{2005, 2, 29, 2}, 0}, {{2006, 4, 31, 1}, 0}, {{2006, 12, 31, 0}, 1}, {{2006, 13, 1, 0}, 0},
        {{2006, 0, 1, 0}, 0},  {{2006, 1, 0, 0}, 0},
    };
    for (const Case& c : dates)
        EXPECT_EQ(TimeValidDate(&c.date), c.valid) << c.date.year << "-" << c.date.month << "-" << c.date.day;
    EXPECT_EQ(TimeLeapYear(2000), 1);
    EXPECT_EQ(TimeLeapYear(1900), 0);
    EXPECT_EQ(TimeLeapYear(2004), 1);
    EXPECT_EQ(TimeLeapYear(2006), 0);

    struct TodCase {
        TimeOfDayT timeOfDay;
        int32_t valid;
    } times[] = {{{0, 0, 0}, 1},   {{23, 59, 59}, 1}, {{24, 0, 0}, 0},
                 {{12, 60, 0}, 0}, {{12, 0, 60}, 0},  {{-1, 0, 0}, 0}};
    // The time check, the breakdown check with a good date, and the conversion to seconds must
    // agree on each case. Second 60 is refused, so a leap second has no valid form here.
    for (const TodCase& c : times) {
        EXPECT_EQ(TimeValidTimeOfDay(&c.timeOfDay), c.valid) << c.timeOfDay.hour << ":" << c.timeOfDay.minute;
        TimeBreakdownT b = {c.timeOfDay, {2006, 12, 31, 0}};
        EXPECT_EQ(TimeValidBreakdown(&b), c.valid);
        int32_t seconds = -5;
        EXPECT_EQ(TimeFromTimeOfDay(&seconds, &c.timeOfDay), c.valid);
        if (c.valid) {
            EXPECT_EQ(seconds, c.timeOfDay.hour * 3600 + c.timeOfDay.minute * 60 + c.timeOfDay.second);
        }
    }
    // The time is fine but 2006 has no 29 February: a breakdown is valid when both halves are.
    TimeBreakdownT bad = {{1, 2, 3}, {2006, 2, 29, 0}};
    EXPECT_EQ(TimeValidBreakdown(&bad), 0);
    EXPECT_EQ(TimeValidDate(nullptr), 0);
    int32_t seconds = 0;
    EXPECT_EQ(TimeFromTimeOfDay(nullptr, &times[0].timeOfDay), 0);
    EXPECT_EQ(TimeFromTimeOfDay(&seconds, nullptr), 0);
}

TEST_F(TimeConv, StepsAtTheEndsOfMonthsAndYears) {
    // Going forward by months keeps the day, so 31 January becomes 31 February with the weekday of
    // 3 March. Going back clamps it month by month, and the loss stays: 31 March back two months
    // is 28 January, not 31.
    struct Case {
        const char* name;
        TimeBreakdownT from;
        // Years treat the leap day differently by direction: 29 February 2004 forward four years
        // gives 28 February 2008, though that year has a 29th, while back four years gives 29
        // February 2000.
        std::function<void(TimeBreakdownT*)> step;
        // The next date instance is later than the start: asking for the 15th on 15 April gives 15
        // May. A day the month lacks becomes its last one, so the 31st from 15 April is 30 April,
        // but from 30 April it is 31 May.
        TimeBreakdownT want;
    } cases[] = {
        {"next day over the year", Breakdown(2006, 12, 31, 0, 10), TimeBreakdownToNextDay,
         Breakdown(2007, 1, 1, 1, 10)},
        {"prev day to the leap day", Breakdown(2004, 3, 1, 1), TimeBreakdownToPrevDay,
         Breakdown(2004, 2, 29, 0)},
        {"prev day from a Sunday", Breakdown(2006, 12, 31, 0), TimeBreakdownToPrevDay,
         Breakdown(2006, 12, 30, 6)},
        {"prev day over the year", Breakdown(2007, 1, 1, 1), TimeBreakdownToPrevDay,
         Breakdown(2006, 12, 31, 0)},
        {"next hour over midnight", Breakdown(2006, 12, 31, 0, 23, 5, 6), TimeBreakdownToNextHour,
         Breakdown(2007, 1, 1, 1, 0, 5, 6)},
        {"next week over the month", Breakdown(2006, 2, 25, 6), TimeBreakdownToNextWeek,
         Breakdown(2006, 3, 4, 6)},
        {"forward a month keeps day 31", Breakdown(2007, 1, 31, 3),
         [](TimeBreakdownT* b) { TimeBreakdownMoveForwardMonths(b, 1); }, Breakdown(2007, 2, 31, 6)},
        {"forward 25 months", Breakdown(2006, 12, 15, 5),
         [](TimeBreakdownT* b) { TimeBreakdownMoveForwardMonths(b, 25); }, Breakdown(2009, 1, 15, 4)},
        {"back a month clamps to its end", Breakdown(2006, 3, 31, 5),
         [](TimeBreakdownT* b) { TimeBreakdownMoveBackMonths(b, 1); }, Breakdown(2006, 2, 28, 2)},
        {"back two months stays clamped", Breakdown(2006, 3, 31, 5),
         [](TimeBreakdownT* b) { TimeBreakdownMoveBackMonths(b, 2); }, Breakdown(2006, 1, 28, 6)},
        {"back a month over the year", Breakdown(2007, 1, 31, 3),
         [](TimeBreakdownT* b) { TimeBreakdownMoveBackMonths(b, 1); }, Breakdown(2006, 12, 31, 0)},
        {"forward years from the leap day", Breakdown(2004, 2, 29, 0),
         [](TimeBreakdownT* b) { TimeBreakdownMoveForwardYears(b, 4); }, Breakdown(2008, 2, 28, 4)},
        {"forward a year from the leap day", Breakdown(2004, 2, 29, 0),
         [](TimeBreakdownT* b) { TimeBreakdownMoveForwardYears(b, 1); }, Breakdown(2005, 2, 28, 1)},
        {"back a year from the leap day", Breakdown(2004, 2, 29, 0),
         [](TimeBreakdownT* b) { TimeBreakdownMoveBackYears(b, 1); }, Breakdown(2003, 2, 28, 5)},
        {"back years to a leap day", Breakdown(2004, 2, 29, 0),
         [](TimeBreakdownT* b) { TimeBreakdownMoveBackYears(b, 4); }, Breakdown(2000, 2, 29, 2)},
        {"back days over the year", Breakdown(2007, 1, 2, 2),
         [](TimeBreakdownT* b) { TimeBreakdownMoveBackDays(b, 2); }, Breakdown(2006, 12, 31, 0)},
        {"back weeks over the leap day", Breakdown(2004, 3, 3, 3),
         [](TimeBreakdownT* b) { TimeBreakdownMoveBackWeeks(b, 1); }, Breakdown(2004, 2, 25, 3)},
        {"back hours over midnight", Breakdown(2007, 1, 1, 1, 1),
         [](TimeBreakdownT* b) { TimeBreakdownMoveBackHours(b, 2); }, Breakdown(2006, 12, 31, 0, 23)},
        {"back seconds over the year", Breakdown(2007, 1, 1, 1),
         [](TimeBreakdownT* b) { TimeBreakdownMoveBackSeconds(b, 1); },
         Breakdown(2006, 12, 31, 0, 23, 59, 59)},
        {"forward seconds over the year", Breakdown(2006, 12, 31, 0, 23, 59, 59),
         [](TimeBreakdownT* b) { TimeBreakdownMoveForwardSeconds(b, 1); }, Breakdown(2007, 1, 1, 1)},
        {"next 31st from 15 April", Breakdown(2007, 4, 15, 0, 8),
         [](TimeBreakdownT* b) { TimeBreakdownToNextDateInstance(b, 31); }, Breakdown(2007, 4, 30, 1, 8)},
        {"next 10th from 15 April", Breakdown(2007, 4, 15, 0),
         [](TimeBreakdownT* b) { TimeBreakdownToNextDateInstance(b, 10); }, Breakdown(2007, 5, 10, 4)},
        {"next 15th from 15 April", Breakdown(2007, 4, 15, 0),
         [](TimeBreakdownT* b) { TimeBreakdownToNextDateInstance(b, 15); }, Breakdown(2007, 5, 15, 2)},
        {"next 31st from 30 April", Breakdown(2007, 4, 30, 1),
         [](TimeBreakdownT* b) { TimeBreakdownToNextDateInstance(b, 31); }, Breakdown(2007, 5, 31, 4)},
        {"next 30th from 31 January", Breakdown(2007, 1, 31, 3),
         [](TimeBreakdownT* b) { TimeBreakdownToNextDateInstance(b, 30); }, Breakdown(2007, 2, 28, 3)},
        {"next 5th over the year", Breakdown(2006, 12, 20, 3),
         [](TimeBreakdownT* b) { TimeBreakdownToNextDateInstance(b, 5); }, Breakdown(2007, 1, 5, 5)},
    };
    for (const Case& c : cases) {
        // The steps change the record in place, so they work on a copy.
        TimeBreakdownT b = c.from;
        c.step(&b);
        EXPECT_EQ(Text(b), Text(c.want)) << c.name;
    }
    TimeBreakdownToNextDay(nullptr); // nothing to step
}

/* ---- Text forms ---- */

TEST_F(TimeConv, TextFormsRefuseNullAndShortBuffers) {
    const TimeT t = 1167998585; // 2007-01-05 12:03:05 UTC, a Friday
    const TimeDateT date = {2007, 1, 5, 5};
    struct Form {
        const char* name;
        // The smallest size the function accepts, which may exceed what the text needs: "12:03"
        // takes 6 bytes with its terminator, yet 9 are required, as for the full time from the
        // same function.
        int32_t minimum;
        std::function<int32_t(char*, int32_t)> write;
        const char* text;
    } forms[] = {
        {"numeric date", 9, [t](char* s, int32_t n) { return TimeToNumericDateString(s, n, t); }, "20070105"},
        {"date and time", 11, [t](char* s, int32_t n) { return TimeToDateAndTimeNumericString(s, n, t); },
         "0701051203"},
        {"time of day", 9, [t](char* s, int32_t n) { return TimeToTimeOfDayStringInternal(s, n, t, 0); },
         "12:03:05"},
        {"short time of day", 9,
         [t](char* s, int32_t n) { return TimeToTimeOfDayStringInternal(s, n, t, 1); }, "12:03"},
        {"six digits", 7, [t](char* s, int32_t n) { return TimeToShortTimeOfDayString(s, n, t); }, "120305"},
        {"date words", 24, [&date](char* s, int32_t n) { return TimeDateToDateString(s, n, &date, 0, 0); },
         "Fri 05 Jan 2007"},
        {"long date", 24, [t](char* s, int32_t n) { return TimeToLongDateStringInternal(s, n, t, 1, 0); },
         "05 Jan 2007"},
        {"nice date", 30, [t](char* s, int32_t n) { return TimeToNiceDateString(s, n, t); },
         "12:03 05 Jan 2007"},
    };
    for (const Form& form : forms) {
        char buffer[64];
        // The filler makes a write visible: after the refused call one byte below the minimum, the
        // first character must still be x.
        memset(buffer, 'x', sizeof buffer);
        EXPECT_EQ(form.write(buffer, form.minimum - 1), 0) << form.name;
        EXPECT_EQ(buffer[0], 'x') << form.name << ": a short buffer is left alone";
        EXPECT_EQ(form.write(nullptr, 64), 0) << form.name;
        EXPECT_EQ(form.write(buffer, form.minimum), 1) << form.name;
        EXPECT_STREQ(buffer, form.text) << form.name;
    }
    EXPECT_EQ(TimeDateToDateString(nullptr, 64, &date, 0, 0), 0);
    char buffer[64];
    EXPECT_EQ(TimeDateToDateString(buffer, 64, nullptr, 0, 0), 0);
}

// These two functions shorten their text where the forms above refuse. With 8 bytes "2007/01" and
// the terminator fit; with 1 byte just the terminator does; size 0 has no room even for that and
// fails.
TEST_F(TimeConv, BreakdownAndElapsedTextsAreCutOnTheBuffer) {
    const TimeT t = 1167998585;
    char buffer[32];
    ASSERT_EQ(TimeToBreakdownString(buffer, sizeof buffer, t), 1);
    EXPECT_STREQ(buffer, "2007/01/05 12:03:05");
    memset(buffer, 'x', sizeof buffer);
    ASSERT_EQ(TimeToBreakdownString(buffer, 8, t), 1);
    EXPECT_STREQ(buffer, "2007/01");
    ASSERT_EQ(TimeToBreakdownString(buffer, 1, t), 1);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(TimeToBreakdownString(buffer, 0, t), 0);

    struct Case {
        // Milliseconds are dropped, not rounded: 999 gives 00:00:00. Hours grow past two digits
        // and don't wrap into days: 2 to the power of 40 milliseconds are 1099511627 whole
        // seconds, or 305419 hours, 53 minutes and 47 seconds.
        int64_t milliseconds;
        const char* text;
    } cases[] = {{3723000, "01:02:03"},   {0, "00:00:00"},          {999, "00:00:00"},
                 {359999999, "99:59:59"}, {360000000, "100:00:00"}, {int64_t{1} << 40, "305419:53:47"}};
    for (const Case& c : cases) {
        EXPECT_EQ(TimeElapsedSince(c.milliseconds, buffer, sizeof buffer),
                  static_cast<int32_t>(strlen(c.text)));
        EXPECT_STREQ(buffer, c.text);
    }
    // The return value is the length actually stored, 5, and not the 8 of the full text that
    // snprintf would report.
    EXPECT_EQ(TimeElapsedSince(3723000, buffer, 6), 5);
    EXPECT_STREQ(buffer, "01:02");
    EXPECT_EQ(TimeElapsedSince(3723000, nullptr, 6), 0);
}

TEST_F(TimeConv, DateWordsFollowTheTwoFlags) {
    struct Case {
        TimeDateT date;
        int32_t withoutWeekday;
        int32_t withoutYear;
        const char* text;
    } cases[] = {
        {{2007, 1, 5, 5}, 1, 1, "05 Jan"},
        {{2007, 1, 5, 5}, 1, 0, "05 Jan 2007"},
        {{2007, 1, 5, 5}, 0, 1, "Fri 05 Jan"},
        {{2007, 1, 5, 5}, 0, 0, "Fri 05 Jan 2007"},
        {{2007, 1, 5, 5}, 2, 7, "Fri 05 Jan 2007"}, // a flag counts only when it is 1
        {{2007, 12, 31, 0}, 0, 0, "Sun 31 Dec 2007"},
        {{2007, 13, 5, 7}, 0, 0, "??? 05 ??? 2007"},
        {{2007, 0, 5, -1}, 0, 0, "??? 05 ??? 2007"},
    };
    for (const Case& c : cases) {
        char buffer[64];
        ASSERT_EQ(TimeDateToDateString(buffer, sizeof buffer, &c.date, c.withoutWeekday, c.withoutYear), 1);
        EXPECT_STREQ(buffer, c.text);
    }
}

TEST_F(TimeConv, ReverseDateDisplayOrderIsReadOnceWhenTheFileExists) {
    // Has to be written before the first long date is formatted, since that first use settles the
    // order.
    home_.write("config/language.cfg", "[Display]\nReverse Date Display Order=TRUE\n");
    const TimeT t = 1167998585;
    struct Case {
        int32_t withoutWeekday;
        int32_t withoutYear;
        const char* text;
    } cases[] = {{1, 1, "Jan 05"}, {1, 0, "2007 Jan 05"}, {0, 1, "Jan 05 Fri"}, {0, 0, "2007 Jan 05 Fri"}};
    char buffer[64];
    for (const Case& c : cases) {
        ASSERT_EQ(TimeToLongDateStringInternal(buffer, sizeof buffer, t, c.withoutWeekday, c.withoutYear), 1);
        EXPECT_STREQ(buffer, c.text);
    }
    // The nice date is the time followed by the long date without its weekday, so the reversed
    // order shows up here too.
    ASSERT_EQ(TimeToNiceDateString(buffer, sizeof buffer, t), 1);
    EXPECT_STREQ(buffer, "12:03 2007 Jan 05");
    const TimeDateT date = {2007, 1, 5, 5};
    ASSERT_EQ(TimeDateToDateString(buffer, sizeof buffer, &date, 0, 0), 1);
    EXPECT_STREQ(buffer, "Fri 05 Jan 2007") << "the plain date form is never reversed";

    home_.write("config/language.cfg", "[Display]\nReverse Date Display Order=FALSE\n");
    ASSERT_EQ(TimeToLongDateStringInternal(buffer, sizeof buffer, t, 0, 0), 1);
    EXPECT_STREQ(buffer, "2007 Jan 05 Fri") << "kept for the life of the process";
}

TEST_F(TimeConv, DatesAreInFileOrderWithoutLanguageFile) {
    const TimeT t = 1167998585;
    char buffer[64];
    // This first call settles the default order because no file is there. That outcome is kept as
    // well, so the file written next changes nothing even though it asks for the reverse.
    ASSERT_EQ(TimeToLongDateStringInternal(buffer, sizeof buffer, t, 0, 0), 1);
    EXPECT_STREQ(buffer, "Fri 05 Jan 2007");
    home_.write("config/language.cfg", "[Display]\nReverse Date Display Order=TRUE\n");
    ASSERT_EQ(TimeToLongDateStringInternal(buffer, sizeof buffer, t, 0, 0), 1);
    EXPECT_STREQ(buffer, "Fri 05 Jan 2007") << "the setting was looked for once";
}

TEST_F(TimeConv, CatalogueNamesAndFormatsAreUsedOnlyWhenTheirArgumentsMatch) {
    // Names and formats are judged separately. A translated format is used if its conversions fit
    // the arguments passed; otherwise the built-in layout is used, still with the translated
    // names, as in "07 janv. 2007".
    home_.write("locale/Testish/locale.ctl", "742 \"dim.\"\n"
                                             "745 \"mer.\"\n"
                                             "749 \"janv.\"\n"
                                             "764 \"%s, %02ld. %s %4ld\"\n"
                                             "762 \"%s %s %s\"\n"
                                             "763 \"%s %02ld %s %n\"\n"
                                             "741 \"%2.2ld h %2.2ld min %2.2ld s\"\n"
                                             "740 \"%d-%*d\"\n");
    ASSERT_EQ(LocaleSetLocale("Testish"), 1);
    const TimeDateT sunday = {2007, 1, 7, 0};
    struct Case {
        int32_t withoutWeekday;
        int32_t withoutYear;
        const char* text;
    } cases[] = {
        {0, 0, "dim., 07. janv. 2007"}, // translated words and format
        {1, 0, "07 janv. 2007"},        // the catalogue's format would read a number as a text
        {0, 1, "dim. 07 janv."},        // the catalogue's format would write through %n
        {1, 1, "07 janv."},
    };
    char buffer[64];
    for (const Case& c : cases) {
        ASSERT_EQ(TimeDateToDateString(buffer, sizeof buffer, &sunday, c.withoutWeekday, c.withoutYear), 1);
        EXPECT_STREQ(buffer, c.text);
    }
    // The elapsed-time format has three number conversions for three numbers, so it is accepted,
    // and the return value is the length of the translated text.
    EXPECT_EQ(TimeElapsedSince(3723000, buffer, sizeof buffer), 16);
    EXPECT_STREQ(buffer, "01 h 02 min 03 s");
    ASSERT_EQ(TimeToBreakdownString(buffer, sizeof buffer, 1167998585), 1);
    EXPECT_STREQ(buffer, "2007/01/05 12:03:05") << "a * width is never taken from a catalogue";
    // Done inside the test, ahead of TearDown's block count, and leaves no test locale selected.
    ASSERT_EQ(LocaleSetLocale(nullptr), 1);
}

/* ---- Parsing ---- */

TEST_F(TimeConv, TimeOfDayParsing) {
    // Two digits are required per field, and either colon may be left out independently. There is
    // no range check and text after the seconds is ignored, so "99:99:99x" succeeds; a range check
    // is a separate call to TimeValidTimeOfDay.
    struct Case {
        const char* text;
        int32_t ok;
        TimeOfDayT want;
    } cases[] = {
        {"12:30:45", 1, {12, 30, 45}},
        {"123045", 1, {12, 30, 45}},
        {"12:3045", 1, {12, 30, 45}},
        {"1230:45", 1, {12, 30, 45}},
        {"99:99:99x", 1, {99, 99, 99}},
        {"1:30:45", 0, {}},
        {"12:30:4", 0, {}},
        {"12::30:45", 0, {}},
        {"", 0, {}},
        {"12-30-45", 0, {}},
    };
    for (const Case& c : cases) {
        gTraced.clear();
        // The -1 values reveal partial writes: "12:30:4" fails at its last field, and the hour
        // must still be -1 then.
        TimeOfDayT out = {-1, -1, -1};
        EXPECT_EQ(TimeOfDayFromString(&out, c.text), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(out.hour, c.want.hour);
            EXPECT_EQ(out.minute, c.want.minute);
            EXPECT_EQ(out.second, c.want.second);
        } else {
            EXPECT_EQ(out.hour, -1) << "untouched on failure";
            EXPECT_TRUE(
                traced(std::string("TimeOfDayFromString() - cannot convert string '") + c.text + "'"));
        }
    }
    gTraced.clear();
    TimeOfDayT out;
    EXPECT_EQ(TimeOfDayFromString(&out, nullptr), 0);
    EXPECT_TRUE(gTraced.empty()) << "a null text fails silently";

    const TimeOfDayT early = {1, 2, 3}, late = {2, 0, 0};
    // The result is the difference in seconds, here 3723 - 7200 = -3477, so its sign gives the
    // order. A null argument yields 0 just like two equal times; the trace line is what tells them
    // apart.
    EXPECT_EQ(TimeOfDayCompare(&early, &late), 3723 - 7200);
    EXPECT_EQ(TimeOfDayCompare(&late, &early), 7200 - 3723);
    EXPECT_EQ(TimeOfDayCompare(&late, &late), 0);
    EXPECT_EQ(TimeOfDayCompare(&late, nullptr), 0);
    char expected[96];
    snprintf(expected, sizeof expected, "TimeOfDayCompare - bad params (%p, %p)",
             static_cast<const void*>(&late), static_cast<const void*>(nullptr));
    EXPECT_TRUE(traced(expected)) << expected;
}

TEST_F(TimeConv, NumericDateParsing) {
    // The length is checked first, then the fields, then the date as a whole. "2007010 " has the
    // right eight characters and so gets as far as its day, which the message quotes with the
    // blank.
    struct Case {
        const char* text;
        const char* trace; // null: succeeds
        TimeDateT want;
    } cases[] = {
        {"20070105", nullptr, {2007, 1, 5, 9}},
        {"20040229", nullptr, {2004, 2, 29, 9}},
        {"20070230", "Invalid date from date string30.2/2.2/2007.4", {}},
        {"19700101", "Invalid date from date string1.2/1.2/1970.4", {}},
        {"2007010", "Wrong numeric date string size. Is 7, should be 8", {}},
        {"200701050", "Wrong numeric date string size. Is 9, should be 8", {}},
        {"2oo70105", "Bad year: '2oo7'", {}},
        {"20070x05", "Bad month: '0x'", {}},
        {"2007010 ", "Bad day: '0 '", {}},
    };
    for (const Case& c : cases) {
        gTraced.clear();
        TimeDateT out = {0, 0, 0, 9};
        EXPECT_EQ(TimeDateFromNumericDateString(&out, c.text), c.trace == nullptr ? 1 : 0) << c.text;
        if (c.trace == nullptr) {
            EXPECT_EQ(out.year, c.want.year);
            EXPECT_EQ(out.month, c.want.month);
            EXPECT_EQ(out.day, c.want.day);
            EXPECT_EQ(out.weekday, 9) << "the weekday is not computed";
        } else {
            EXPECT_TRUE(traced(c.trace)) << c.text << " should trace " << c.trace;
            // The year keeps its initial 0 even for 20070230, whose fields are all readable, so
            // the output is filled after the validity check.
            EXPECT_EQ(out.year, 0);
        }
    }
    gTraced.clear();
    TimeDateT out;
    EXPECT_EQ(TimeDateFromNumericDateString(&out, nullptr), 0);
    char expected[96];
    snprintf(expected, sizeof expected, "TimeDateFromNumericDateStringp(%p, (null)) - Bad arguments",
             static_cast<void*>(&out));
    EXPECT_TRUE(traced(expected)) << expected;
}

/* ---- Bridges to the system library ---- */

TEST_F(TimeConv, SystemLibraryBridges) {
    UseZone("America/New_York");
    struct tm* local = TimeLocalTime(1167998585);
    // The result points into the process context and not to a fresh record, so the next
    // TimeLocalTime call overwrites it.
    ASSERT_EQ(local, &gtHvContext.time.localTime);
    EXPECT_EQ(local->tm_hour, 7);
    EXPECT_EQ(local->tm_isdst, 0);
    EXPECT_EQ(TimeLocalTime(1183636985)->tm_isdst, 1); // July
    // The July call above has already replaced the record behind local, so this copies the July
    // time, which is why 1183636985 is expected back. The copy is needed to keep the value from
    // later calls.
    struct tm copy = *local;
    EXPECT_EQ(TimeMakeTime(&copy), 1183636985);
    EXPECT_EQ(TimeLocaltmTimeToTimeT(&copy), 1183636985);
    EXPECT_EQ(TimeMakeTime(nullptr), -1);

    const TimeT before = TimeNow();
    const time_t now = time(nullptr);
    // Here -1 stands for the present moment, not for the last second of 1969. The bounds are
    // inequalities because the clock may tick between the calls.
    const TimeT shown = static_cast<TimeT>(mktime(TimeLocalTime(-1)));
    EXPECT_LE(before, now);
    EXPECT_GE(shown, before);
    EXPECT_LE(shown, TimeNow());

    // The system record counts years from 1900, so 107 is 2007, and its month days from 1, unlike
    // the library's own UTC breakdown.
    struct tm* utc = TimeTToUTCtmTime(1167998585);
    EXPECT_EQ(utc->tm_hour, 12);
    EXPECT_EQ(utc->tm_mday, 5);
    EXPECT_EQ(utc->tm_year, 107);

    TimeOfDayT timeOfDay;
    TimeDateT date;
    EXPECT_EQ(TimeToTimeOfDayStruct(nullptr, 0), 0);
    EXPECT_EQ(TimeToDateStruct(nullptr, 0), 0);
    EXPECT_EQ(TimeToBreakdownStruct(nullptr, 0), 0);
    // Still New York: 12:03 UTC is 7 in the morning there, on the same Friday.
    EXPECT_EQ(TimeToTimeOfDayStruct(&timeOfDay, 1167998585), 1);
    EXPECT_EQ(timeOfDay.hour, 7);
    EXPECT_EQ(TimeToDateStruct(&date, 1167998585), 1);
    EXPECT_EQ(date.weekday, 5);
}

} // namespace
