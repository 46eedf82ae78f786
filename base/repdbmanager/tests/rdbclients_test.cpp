// The gather window of the client polls: the time of the next poll alarm for windows of
// both styles, at and around their edges, across a month end and a change of daylight
// saving time, with the window given with or without colons and with an end that does not
// parse. The process runs on a zone with daylight saving time, and date(1), on the same
// zone, turns the local times into seconds and back.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include <string>
#include <vector>

#include "hvtest.h"
#include "repdbmanager/rdbclients.h"

namespace {

constexpr const char* kZone = "CET-1CEST,M3.5.0,M10.5.0/3";

class RdbGatherWindow : public ::testing::Test {
protected:
    void SetUp() override {
        const char* zone = getenv("TZ");
        savedZone_ = zone != nullptr ? zone : "";
        hadZone_ = zone != nullptr;
        setenv("TZ", kZone, 1);
        tzset();
    }
    void TearDown() override {
        if (hadZone_)
            setenv("TZ", savedZone_.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
        RDBSetGatherWindow("00:00:00", "23:59:59");
    }

    /* what date(1) says: the seconds of a local time, or the local time of seconds */
    static std::string date(const std::vector<std::string>& args) {
        hvtest::RunResult r = hvtest::RunProgram("/bin/date", args, {{"TZ", kZone}});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string out = r.out;
        while (!out.empty() && out.back() == '\n')
            out.pop_back();
        return out;
    }
    static int32_t secondsOf(const std::string& local) { return std::stoi(date({"-d", local, "+%s"})); }
    static std::string localOf(int32_t seconds) {
        return date({"-d", "@" + std::to_string(seconds), "+%Y-%m-%d %H:%M:%S"});
    }

    std::string savedZone_;
    bool hadZone_ = false;
};

TEST_F(RdbGatherWindow, ACandidateOutsideTheWindowWaitsForItsNextStart) {
    struct Case {
        const char* start;
        const char* end;
        const char* candidate;
        const char* alarm;
    };
    const std::vector<Case> cases = {
        // spanning midnight
        {"22:00:00", "06:00:00", "2026-06-10 23:30:00", "2026-06-10 23:30:00"},
        {"22:00:00", "06:00:00", "2026-06-10 03:00:00", "2026-06-10 03:00:00"},
        {"22:00:00", "06:00:00", "2026-06-10 12:00:00", "2026-06-10 22:00:00"},
        {"22:00:00", "06:00:00", "2026-06-10 06:00:01", "2026-06-10 22:00:00"},
        // within one day
        {"08:00:00", "18:00:00", "2026-06-10 19:00:00", "2026-06-11 08:00:00"},
        {"08:00:00", "18:00:00", "2026-06-10 07:00:00", "2026-06-10 08:00:00"},
        {"08:00:00", "18:00:00", "2026-06-10 08:00:00", "2026-06-10 08:00:00"},
        {"08:00:00", "18:00:00", "2026-06-10 18:00:00", "2026-06-10 18:00:00"},
        {"080000", "180000", "2026-06-30 18:00:01", "2026-07-01 08:00:00"},
        // the night the clocks go forward: tomorrow's start is still 08:00 local
        {"08:00:00", "18:00:00", "2026-03-28 19:00:00", "2026-03-29 08:00:00"},
        // an end that does not parse is 23:59:59; the start stays
        {"08:00:00", "6pm", "2026-06-10 23:30:00", "2026-06-10 23:30:00"},
        {"08:00:00", "6pm", "2026-06-10 07:00:00", "2026-06-10 08:00:00"},
        // a start that does not parse is 00:00:00
        {"25:00:00", "18:00:00", "2026-06-10 00:00:00", "2026-06-10 00:00:00"},
        {"25:00:00", "18:00:00", "2026-06-10 19:00:00", "2026-06-11 00:00:00"},
    };
    for (const Case& c : cases) {
        RDBSetGatherWindow(c.start, c.end);
        const int32_t candidate = secondsOf(c.candidate);
        EXPECT_EQ(localOf(RDBNextPollTime(candidate - 300, candidate - 1, 300)), c.alarm)
            << c.start << "-" << c.end << " at " << c.candidate;
    }
}

TEST_F(RdbGatherWindow, TheCandidateIsTheLastPollPlusTheFrequencyUnlessThatHasPassed) {
    RDBSetGatherWindow("00:00:00", "23:59:59");
    const int32_t last = secondsOf("2026-06-10 12:00:00");
    EXPECT_EQ(RDBNextPollTime(last, last + 10, 300), last + 300);
    EXPECT_EQ(RDBNextPollTime(last, last + 1000, 300), last + 1000);
    EXPECT_EQ(RDBNextPollTime(last, last + 300, 300), last + 300);
}

TEST_F(RdbGatherWindow, TimesOfDayParseWithOrWithoutColonsAndNothingElse) {
    struct Case {
        const char* text;
        int32_t seconds; // -1: refused
    };
    for (const Case& c : std::vector<Case>{{"00:00:00", 0},
                                           {"23:59:59", 86399},
                                           {"083015", 8 * 3600 + 30 * 60 + 15},
                                           {"08:3015", 8 * 3600 + 30 * 60 + 15},
                                           {"24:00:00", -1},
                                           {"12:60:00", -1},
                                           {"12:00:60", -1},
                                           {"8:00:00", -1},
                                           {"12:00:00x", -1},
                                           {"", -1}}) {
        int32_t seconds = -1;
        const int32_t ok = RDBParseTimeOfDay(c.text, &seconds);
        EXPECT_EQ(ok, c.seconds >= 0 ? 1 : 0) << c.text;
        if (c.seconds >= 0) {
            EXPECT_EQ(seconds, c.seconds) << c.text;
        }
    }
    RDBSetGatherWindow("08:00:00", "not a time");
    int32_t start = 0, end = 0;
    RDBGetGatherWindow(&start, &end);
    EXPECT_EQ(start, 8 * 3600);
    EXPECT_EQ(end, 86399);
}

} // namespace
