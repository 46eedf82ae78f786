// Time and date values and relative time constants, judged by GNU date in UTC and in a zone
// with daylight saving time, for thousands of instants between 1971 and 2037.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "core/objwrappers.h"
#include "hvtest.h"
#include "reports/reputil.h"
#include "reports/repvalues.h"
#include "reptest.h"

namespace {

using reptest::Lines;
using reptest::ReportsTest;
using reptest::RunTool;

constexpr TimeT kFirst = 31536000;  /* 1971-01-01 */
constexpr TimeT kLast = 2129414400; /* 2037-06-24: weeks forward still fit the 32-bit time */

/* Instants spread over the range by a fixed generator, so every run checks the same ones. */
std::vector<TimeT> spread(int count, uint64_t seed) {
    std::vector<TimeT> times;
    for (int i = 0; i < count; i++) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        times.push_back(TimeT(kFirst + int64_t((seed >> 33) % uint64_t(kLast - kFirst))));
    }
    return times;
}

long offsetAt(TimeT t) {
    time_t at = t;
    struct tm parts;
    localtime_r(&at, &parts);
    return parts.tm_gmtoff;
}

int localHour(TimeT t) {
    time_t at = t;
    struct tm parts;
    localtime_r(&at, &parts);
    return parts.tm_hour;
}

int localDay(TimeT t) {
    time_t at = t;
    struct tm parts;
    localtime_r(&at, &parts);
    return parts.tm_mday;
}

/* changeOverDays - instants of every hour of each day on which the zone's offset changes */
std::vector<TimeT> changeOverDays() {
    std::vector<TimeT> times;
    for (TimeT t = kFirst; t + 3600 < kLast; t += 3600) {
        if (offsetAt(t) == offsetAt(t + 3600))
            continue;
        for (int h = -12; h <= 12; h++)
            for (int s : {-1, 0, 1, 1799})
                times.push_back(t + 3600 + h * 3600 + s);
    }
    return times;
}

/* dateOf - GNU date's answers, one line per input line */
std::vector<std::string> dateOf(const std::vector<std::string>& inputs, const std::string& format,
                                const std::string& zone, const std::string& file) {
    std::string text;
    for (const std::string& line : inputs)
        text += line + "\n";
    hvtest::WriteFile(file, text);
    return Lines(RunTool("/usr/bin/date", {"-f", file, "+" + format}, {{"TZ", zone}}));
}

class RepTime : public ReportsTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        setenv("TZ", GetParam(), 1);
        tzset();
        ReportsTest::SetUp();
    }
    std::string scratch(const char* name) const { return home_.file(name); }

    /* GNU date's "+%F %T" of each instant: the text the relative forms start from */
    std::vector<std::string> bases(const std::vector<TimeT>& times) const {
        std::vector<std::string> at;
        for (TimeT t : times)
            at.push_back("@" + std::to_string(t));
        return dateOf(at, "%F %T", GetParam(), scratch("bases"));
    }

    std::string encoded(const std::string& text, int32_t type) {
        void* value = nullptr;
        if (RepEncodeData(&value, text.c_str(), type) != 1)
            return "FAIL";
        char buffer[32];
        if (type == REP_TYPE_DATE) {
            auto* d = static_cast<RepDateO*>(value);
            snprintf(buffer, sizeof buffer, "%04d%02d%02d", d->year, d->month, d->day);
        } else if (type == REP_TYPE_TIME) {
            auto* t = static_cast<RepTimeO*>(value);
            snprintf(buffer, sizeof buffer, "%02d:%02d:%02d", t->hour, t->minute, t->second);
        } else {
            snprintf(buffer, sizeof buffer, "%d", ObjGetInteger(value));
        }
        ObjRelease(&value);
        return buffer;
    }
};

TEST_P(RepTime, DateAndTimeOfAnInstantAreThoseOfGnuDate) {
    std::vector<TimeT> times = spread(3000, 17);
    const std::vector<TimeT> changes = changeOverDays();
    times.insert(times.end(), changes.begin(), changes.end());
    std::vector<std::string> at;
    for (TimeT t : times)
        at.push_back("@" + std::to_string(t));
    const std::vector<std::string> expected = dateOf(at, "%Y%m%d %H:%M:%S", GetParam(), scratch("instants"));
    ASSERT_EQ(expected.size(), times.size());
    int mismatches = 0;
    for (size_t i = 0; i < times.size() && mismatches < 10; i++) {
        RepDateO date{};
        RepTimeO clock{};
        ASSERT_EQ(RepDateFromTimeT(&date, times[i]), 1);
        ASSERT_EQ(RepTimeFromTimeT(&clock, times[i]), 1);
        char mine[32];
        snprintf(mine, sizeof mine, "%04d%02d%02d %02d:%02d:%02d", date.year, date.month, date.day,
                 clock.hour, clock.minute, clock.second);
        EXPECT_EQ(mine, expected[i]) << "T=" << times[i];
        EXPECT_EQ(clock.reserved, 0);
        mismatches += expected[i] != mine;
    }
    if (std::string(GetParam()) != "UTC") {
        EXPECT_GT(changes.size(), 1000u) << "the zone has change-over days";
    }
}

/* One relative form: the constant's text, GNU date's phrase, the type and the output format. */
struct Form {
    std::string constant; /* with N for the count */
    std::string phrase;   /* GNU date's relative item, N for the count */
    int32_t type;
    std::string format;
    int maxCount;
    bool hoursMove;       /* counts in absolute hours: skipped where the offset changes in between */
    bool dayOfMonthLimit; /* months: only days 1 to 28 */
};

std::string withCount(std::string text, int n) {
    const size_t at = text.find('N');
    if (at != std::string::npos)
        text.replace(at, 1, std::to_string(n));
    return text;
}

TEST_P(RepTime, RelativeConstantsAreThoseOfGnuDate) {
    const Form forms[] = {
        {"now-NDA", "N days ago", REP_TYPE_DATE, "%Y%m%d", 400, false, false},
        {"now-NDA", "N days ago", REP_TYPE_SYSTIME, "%s", 400, false, false},
        {"now+NWE", "N weeks", REP_TYPE_DATE, "%Y%m%d", 20, false, false},
        {"now+NWE", "N weeks", REP_TYPE_SYSTIME, "%s", 20, false, false},
        {"today", "", REP_TYPE_DATE, "%Y%m%d", 1, false, false},
        {"today", "", REP_TYPE_SYSTIME, "%s", 1, false, false},
        {"now-NMO", "N months ago", REP_TYPE_DATE, "%Y%m%d", 30, false, true},
        {"now-NMO", "N months ago", REP_TYPE_SYSTIME, "%s", 30, false, true},
        {"now-NHO", "N hours ago", REP_TYPE_TIME, "%H:%M:%S", 50, true, false},
        {"now-NMI", "N minutes ago", REP_TYPE_TIME, "%H:%M:%S", 3000, true, false},
        {"now-NSE", "N seconds ago", REP_TYPE_TIME, "%H:%M:%S", 90000, true, false},
    };
    uint64_t seed = 99;
    for (const Form& form : forms) {
        SCOPED_TRACE(form.constant + " as type " + std::to_string(form.type));
        // Away from the change-over hours: the instant and the moved one keep the local hour
        // clear of the hours a change can skip or repeat.
        std::vector<TimeT> times;
        std::vector<int> counts;
        for (TimeT t : spread(1500, seed++)) {
            seed = seed * 2862933555777941757ull + 3037000493ull;
            const int n = 1 + int((seed >> 33) % uint64_t(form.maxCount));
            if (localHour(t) < 4 || localHour(t) > 21 || (form.dayOfMonthLimit && localDay(t) > 28))
                continue;
            if (form.hoursMove && offsetAt(t) != offsetAt(t - TimeT(n) * (form.constant == "now-NHO"   ? 3600
                                                                          : form.constant == "now-NMI" ? 60
                                                                                                       : 1)))
                continue;
            times.push_back(t);
            counts.push_back(n);
        }
        ASSERT_GT(times.size(), 500u);
        const std::vector<std::string> from = bases(times);
        ASSERT_EQ(from.size(), times.size());
        std::vector<std::string> phrases;
        for (size_t i = 0; i < times.size(); i++)
            phrases.push_back(from[i] + " " + withCount(form.phrase, counts[i]));
        const std::vector<std::string> expected =
            dateOf(phrases, form.format, GetParam(), scratch("relative"));
        ASSERT_EQ(expected.size(), times.size());
        int mismatches = 0;
        for (size_t i = 0; i < times.size() && mismatches < 10; i++) {
            ASSERT_EQ(RepSetTimeNow(times[i]), 1);
            const std::string mine = encoded(withCount(form.constant, counts[i]), form.type);
            EXPECT_EQ(mine, expected[i]) << "T=" << times[i] << " (" << phrases[i] << ")";
            mismatches += mine != expected[i];
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Zones, RepTime, ::testing::Values("UTC", "Europe/London"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param) == "UTC" ? std::string("Utc")
                                                                     : std::string("London");
                         });

} // namespace
