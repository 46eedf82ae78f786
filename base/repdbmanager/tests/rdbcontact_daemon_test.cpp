// The real hvrepdbmngr's contact with a client that does not answer: the client's real
// statistics manager is stopped (SIGSTOP) once the machine runs, so the task the reports
// database manager gives it goes unanswered; after the 40-second time-out, not before, the
// contact is given up with its trace line and the polls go on. Once the statistics manager
// runs again (SIGCONT), the records posted to it are gathered at a later poll.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <numeric>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/objbase.h"
#include "core/procbase.h"
#include "hv/scoped.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "rdbtestkit.h"
#include "reports/repvalues.h"
#include "statsmgrlab.h"
#include "stats/statconnect.h"
#include "stats/statrecords.h"

namespace {

using namespace std::chrono_literals;

constexpr int kPosted = 30;

/* the second of the day a trace line was written in (its hhmmss field), or -1 */
int secondOfDay(const std::string& line) {
    static const std::regex stamp("^[0-9]+ [^:]*: *[0-9]+ +[0-9]+ +-?[0-9]+ ([0-9]{2})([0-9]{2})([0-9]{2}) ");
    std::smatch m;
    if (!std::regex_search(line, m, stamp))
        return -1;
    return std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
}

/* The statistics manager stopped while the guard lives, by the pid its script noted. */
struct Stopped {
    explicit Stopped(int pid) : pid(pid) { stopped = pid > 0 && kill(pid, SIGSTOP) == 0; }
    ~Stopped() { Resume(); }
    void Resume() {
        if (stopped)
            kill(pid, SIGCONT);
        stopped = false;
    }
    int pid;
    bool stopped = false;
};

TEST(RdbContactDaemon, AClientThatDoesNotAnswerIsGivenUpAfterFortySecondsAndGatheredLater) {
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = hvtest::ProgramStanza("Stats Manager", "bin/stats.sh") + hvtest::RepDbManagerProgram();
    options.procmgr = statsmgrlab::StartOfDay(1) + hvtest::RepDbManagerStartOfDay(2);
    hvtest::Machine machine(options);
    ASSERT_TRUE(machine.IpcReady());
    const std::string home = machine.home.path();
    statsmgrlab::SetDirectory(machine.home);
    mkdir((home + "/db").c_str(), 0700);
    machine.home.write("bin/stats.sh", "#!/bin/sh\necho $$ > '" + home + "/stats.pid'\nexec '" +
                                           hvtest::BuiltProgram("hvstatsmngr") + "' \"$@\"\n");
    chmod((home + "/bin/stats.sh").c_str(), 0755);
    machine.home.write("config/clientlist.txt", "testhost\n");
    machine.home.write("config/timeserver.cfg", "[Time Synch]\nAm Time Server=true\n");
    machine.home.write("config/reports.cfg", "[Reports]\nEnableStatsCollection=true\nGatherFrequency=5\n");
    auto trace = [&] { return hvtest::TraceTextIn(home, "hvrepdbmgr"); };
    const std::string timedOut =
        "Have not heard from client 'testhost' in timeout period. Abort and move onto next client.";

    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    /* the start of day is over once the reports database manager has set its purge alarm */
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return trace().find("Next purge alarm set for") != std::string::npos; }, 60s))
        << machine.TraceText();
    const int pid = atoi(hvtest::ReadFile(home + "/stats.pid").c_str());
    ASSERT_GT(pid, 0);
    {
        Stopped stopped(pid);
        ASSERT_TRUE(stopped.stopped);
        ASSERT_TRUE(hvtest::WaitFor([&] { return trace().find(timedOut) != std::string::npos; }, 90s))
            << trace();
        /* The time-out is a bound the contact waits out from the task it gave, not a moment
         * earlier; that task may have been given just before the stop. */
        std::vector<std::string> lines;
        std::istringstream text(trace());
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        auto gaveUp = std::find_if(lines.begin(), lines.end(), [&](const std::string& l) {
            return l.find(timedOut) != std::string::npos;
        });
        ASSERT_NE(gaveUp, lines.end());
        auto asked = std::find_if(std::make_reverse_iterator(gaveUp), lines.rend(), [](const std::string& l) {
            return l.find("Send message PMGR_GIVE_SERVICE_A_TASK_MSG ") != std::string::npos;
        });
        ASSERT_NE(asked, lines.rend()) << trace();
        const int waited = (secondOfDay(*gaveUp) - secondOfDay(*asked) + 86400) % 86400;
        EXPECT_GE(waited, 39) << *asked << "\n" << *gaveUp;
        stopped.Resume();
    }
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild([] { return rdbtest::PostIds(0, kPosted); }), 120s), 0)
        << hvtest::TraceTextIn(home, "hvstatsmngr");
    std::vector<int32_t> expected(kPosted);
    std::iota(expected.begin(), expected.end(), 0);
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return rdbtest::StoredIds(machine.home, machine.home.file("reports/dbmgr/tables/T")) == expected;
        },
        90s))
        << ::testing::PrintToString(
               rdbtest::StoredIds(machine.home, machine.home.file("reports/dbmgr/tables/T")))
        << trace();
    /* the records may be stored a moment before the contact traces the gathering's end */
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return trace().find("Succesfully received srecords from client 'testhost'") != std::string::npos;
        },
        60s))
        << trace();
    ASSERT_TRUE(machine.Shutdown());
}

} // namespace
