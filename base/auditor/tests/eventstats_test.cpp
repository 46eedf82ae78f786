// The event history of the real auditor with the stand-in statistics manager (process 9):
// sixty events raised before "Stats Manager Ready" give the first fifty records, in order and
// with their time, class, name and message, once the table is accepted, and later events go
// at once; a refused table and statistics switched off post nothing.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "standin_statsmgr.h"

#include "avptest.h"

namespace {

using namespace std::chrono_literals;

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "statsmgr")
            _exit(hvtest::RunStandinStatsManager(role.id));
    }
};
RoleHook gRoleHook;

// One way the set-up can end. ready() waits for the line in trace, and posted decides whether the
// test expects exact records or no post at all.
struct Case {
    const char* what;
    const char* knobs;
    bool collect;      /* reports.cfg [Reports] "EnableStatsCollection" */
    const char* trace; /* how the set-up ended */
    bool posted;
};

class EventStats : public ::testing::TestWithParam<Case> {
protected:
    // The knobs, the db directory and reports.cfg must be in place before Start(). The wait for
    // the auditor's start line keeps the first probe from connecting too early, and a fatal
    // failure here makes gtest skip the test body.
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                           hvtest::StandinStatsManagerProgram();
        options.procmgr =
            hvtest::StandinStatsManagerStartOfDay() + hvtest::StartOfDayStanza("Auditor", 1, true);
        options.roles = {"statsmgr"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        mkdir(machine_->home.file("db").c_str(), 0755);
        machine_->home.write("config/reports.cfg", std::string("[Reports]\nEnableStatsCollection=") +
                                                       (GetParam().collect ? "true" : "false") + "\n");
        hvtest::SetStandinStatsKnobs(machine_->home.path(), GetParam().knobs);
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
        ASSERT_TRUE(hvtest::WaitFor([&] { return traced("Auditor started OK"); }, 60s)) << traces();
    }

    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvavp"); }
    bool traced(const std::string& text) const { return traces().find(text) != std::string::npos; }
    size_t occurrences(const std::string& part) const {
        std::string t = traces();
        size_t n = 0;
        for (size_t at = t.find(part); at != std::string::npos; at = t.find(part, at + 1))
            ++n;
        return n;
    }
    /* raise - the events from a probe; then the wait until the auditor has taken them all */
    void raise(const std::vector<std::pair<std::string, std::string>>& events) {
        // The trace only grows, so the count taken before the probe is the base: with 60 notes
        // already there and two events raised, the wait ends at 62.
        size_t before = occurrences("Doing stats notification...");
        int status = avptest::RunProbe("Raiser", [events] {
            if (!AudConnect(SysLocalMachineName()))
                return 1;
            // An empty text sends the event without a message, which gives "Late 2" its empty last
            // field. The exit status tells failures apart: 1 is no connection, 2 an event not
            // raised, 90 a probe that could not be set up.
            for (const auto& [name, text] : events)
                if (!(text.empty() ? AudRaiseEventVa(name.c_str(), "Tape Library", 0, 0, nullptr, nullptr)
                                   : AudRaiseEventWithMsg(name.c_str(), "Tape Library", text.c_str())))
                    return 2;
            return 0;
        });
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return occurrences("Doing stats notification...") >= before + events.size(); }, 60s));
    }
    // The test raises the manager's ready event itself. Returning only after the case's trace line
    // means that later events meet a set-up already decided.
    void ready() {
        int status = avptest::RunProbe("Stats ready", [] {
            return AudConnect(SysLocalMachineName()) &&
                           AudRaiseEventVa("Stats Manager Ready", "Stats Collection", 0, 0, nullptr, nullptr)
                       ? 0
                       : 1;
        });
        ASSERT_EQ(status, 0);
        ASSERT_TRUE(hvtest::WaitFor([&] { return traced(GetParam().trace); }, 60s)) << traces();
    }
    std::vector<std::string> values() const {
        return hvtest::StandinStatsReceived(machine_->home.path(), "values ");
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

/* valuesOf - a values line with its time checked and replaced by "T" */
std::string valuesOf(const std::string& line) {
    // Skips the seven characters of "values ". "values 1750000000|Tape Library|Late 1|door open"
    // becomes "T|Tape Library|Late 1|door open". The line must hold a "|", or the last substr
    // throws.
    std::string rest = line.substr(7);
    size_t bar = rest.find('|');
    long time = atol(rest.substr(0, bar).c_str());
    return (time > 1700000000 ? "T" : "bad time " + rest.substr(0, bar)) + rest.substr(bar);
}

TEST_P(EventStats, EventsRaisedBeforeTheManagerIsReadyWaitUpToFifty) {
    std::vector<std::pair<std::string, std::string>> early;
    for (int k = 1; k <= 60; ++k)
        early.push_back({"Early " + std::to_string(k), "drive " + std::to_string(k) + " offline"});
    raise(early);
    // raise() has seen all 60 events traced, so an empty list means they were held back, not that
    // they were still on their way.
    EXPECT_TRUE(hvtest::StandinStatsReceived(machine_->home.path(), "announce ").empty());
    ready();
    raise({{"Late 1", "door open"}, {"Late 2", ""}});
    if (!GetParam().posted) {
        EXPECT_TRUE(hvtest::StandinStatsReceived(machine_->home.path(), "post ").empty());
        return;
    }
    EXPECT_EQ(hvtest::StandinStatsReceived(machine_->home.path(), "announce "),
              std::vector<std::string>{"announce events testhost 4 50"});
    std::vector<std::string> got;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            got = values();
            return got.size() >= 52;
        },
        30s))
        << got.size();
    std::vector<std::string> expected;
    // Early 51 to Early 60 are left out: the limit keeps the oldest events, not the newest.
    for (int k = 1; k <= 50; ++k)
        expected.push_back("T|Tape Library|Early " + std::to_string(k) + "|drive " + std::to_string(k) +
                           " offline");
    expected.push_back("T|Tape Library|Late 1|door open");
    expected.push_back("T|Tape Library|Late 2|");
    std::vector<std::string> seen;
    for (const std::string& line : got)
        seen.push_back(valuesOf(line));
    EXPECT_EQ(seen, expected);
    for (const std::string& post : hvtest::StandinStatsReceived(machine_->home.path(), "post "))
        EXPECT_EQ(post.rfind("post 77 events testhost ", 0), 0u) << post;
}

// gtest allows no blanks in a test name, so "switched off" becomes "switchedoff"; the names must
// stay distinct after that.
INSTANTIATE_TEST_SUITE_P(
    Answers, EventStats,
    ::testing::Values(
        Case{"accepted", "answer accept 77\n", true, "Post 50 deferred event history records", true},
        Case{"refused", "answer refuse\n", true,
             "Stats manager refused to accept stats. Wont try to provide any", false},
        Case{"switched off", "answer accept 77\n", false, "AudSetupEventStats: failed to connect.", false}),
    [](const ::testing::TestParamInfo<Case>& info) {
        std::string name;
        for (const char* c = info.param.what; *c != '\0'; ++c)
            if (isalnum(static_cast<unsigned char>(*c)))
                name += *c;
        return name;
    });

} // namespace
