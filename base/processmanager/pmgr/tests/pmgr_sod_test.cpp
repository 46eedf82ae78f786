/*
 * Tests of the start-of-day list: the order of procmgr.cfg entries and their readiness,
 * optional entries missing from programs.cfg, the results a process reports, a mandatory
 * entry that cannot start, and the counter ids of nextpid.dat that the entries get.
 */
#include <gtest/gtest.h>

#include "pmgr_roles.h"

namespace {

using hvtest::Machine;
using pmroles::program;
using pmroles::sodStanza;
using namespace std::chrono_literals;

/* The facts of the start-of-day roles (names A to Z), in the order they were written. */
std::vector<std::string> sodFacts(const Machine& m) {
    return pmroles::Facts(m.home.path());
}

TEST(PmgrStartOfDay, RunsInOrderWaitsForReadinessAndSkipsOptional) {
    /* B is optional and has no program; the stanzas are not in run order in the file. */
    Machine m(
        pmroles::Options(sodStanza("C", 3, true) + sodStanza("B", 2, true, true) + sodStanza("A", 1, true),
                         program("A") + program("C")));
    REQUIRE_MACHINE(m);
    ASSERT_TRUE(pmroles::StartUp(m, "C ready")) << pmroles::RolesLog(m);
    /* B's attempt drew id 101 before its program was found missing; it never ran. */
    EXPECT_EQ(sodFacts(m), (std::vector<std::string>{"A 100 start", "A ready", "C 102 start", "C ready"}));
    std::string next = hvtest::ReadFile(m.home.file("etc/nextpid.dat"));
    ASSERT_EQ(next.size(), 4u);
    EXPECT_EQ(int32_t(hv::GetLe32(next.data())), 103);
}

TEST(PmgrStartOfDay, EntryWithoutWaitIsFollowedAtOnce) {
    /* A never reports readiness: C starts only because A is not awaited. */
    Machine m(
        pmroles::Options(sodStanza("A", 1, false) + sodStanza("C", 2, true), program("A") + program("C")));
    REQUIRE_MACHINE(m);
    m.home.write("result-A", "none");
    ASSERT_TRUE(pmroles::StartUp(m, "C ready")) << pmroles::RolesLog(m);
    /* A runs on its own meanwhile: its facts may come after C's. */
    EXPECT_TRUE(hvtest::WaitFor([&] { return pmroles::HasFact(m, "A silent"); }));
    EXPECT_TRUE(pmroles::HasFact(m, "A 100 start"));
    EXPECT_TRUE(pmroles::HasFact(m, "C 101 start"));
}

TEST(PmgrStartOfDay, ResultTwoEndsTheProcessAndGoesOn) {
    Machine m(
        pmroles::Options(sodStanza("A", 1, true) + sodStanza("C", 2, true), program("A") + program("C")));
    REQUIRE_MACHINE(m);
    m.home.write("result-A", "2");
    ASSERT_TRUE(pmroles::StartUp(m, "C ready"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return pmroles::HasFact(m, "A end"); }));
    EXPECT_TRUE(pmroles::alive(m.PmgrPid()));
}

TEST(PmgrStartOfDay, FailuresAbortTheStartAndShutDown) {
    struct Case {
        const char* what;
        std::string procmgr;
        std::string resultOfA; /* empty: the default result 1 */
    } cases[] = {
        {"mandatory entry without program", sodStanza("A", 1, true) + sodStanza("D", 2, true), ""},
        {"result 0", sodStanza("A", 1, true) + sodStanza("C", 2, true), "0"},
        {"unknown result", sodStanza("A", 1, true) + sodStanza("C", 2, true), "7"},
    };
    for (const Case& c : cases) {
        Machine m(pmroles::Options(c.procmgr, program("A") + program("C")));
        REQUIRE_MACHINE(m);
        if (!c.resultOfA.empty())
            m.home.write("result-A", c.resultOfA);
        /* The process manager ends as soon as it has A's readiness, so it is not asked to be
         * running at that point (probing it then would also reap it and lose its status). */
        ASSERT_EQ(m.Run({"startup"}).status, 0) << c.what;
        ASSERT_TRUE(hvtest::WaitFor([&] { return m.PmgrPid() > 0 && pmroles::HasFact(m, "A ready"); }, 30s))
            << c.what << "\n"
            << pmroles::RolesLog(m);
        int pid = m.PmgrPid();
        EXPECT_EQ(pmroles::WaitPmgr(pid), 1) << c.what;
        EXPECT_TRUE(hvtest::ReapAll(30s)) << c.what;
        EXPECT_FALSE(pmroles::HasFact(m, "C 101 start")) << c.what;
        EXPECT_TRUE(pmroles::HasFact(m, "A end")) << c.what;
        EXPECT_TRUE(pmroles::Segments().empty()) << c.what;
    }
}

TEST(PmgrStartOfDay, CounterIdsOfNextpidDat) {
    struct Case {
        const char* what;
        std::string file; /* nextpid.dat before the start; "-" for none */
        int x, y, next;
    } cases[] = {
        {"missing file", "-", 100, 101, 102},
        {"short file", std::string("\x05\x01", 2), 100, 101, 102},
        {"wraps after 9999", std::string("\x0f\x27\0\0", 4), 9999, 100, 101},
        {"above 9999", std::string("\x10\x27\0\0", 4), 100, 101, 102},
        /* A damaged counter below 100 would hand out the ids of well-known daemons. */
        {"below 100", std::string("\x05\0\0\0", 4), 100, 101, 102},
        {"in range", std::string("\xd2\x04\0\0", 4), 1234, 1235, 1236},
    };
    for (const Case& c : cases) {
        Machine m(
            pmroles::Options(sodStanza("X", 1, true) + sodStanza("Y", 2, true), program("X") + program("Y")));
        REQUIRE_MACHINE(m);
        if (c.file != "-")
            m.home.write("etc/nextpid.dat", c.file);
        ASSERT_TRUE(pmroles::StartUp(m, "Y ready")) << c.what;
        EXPECT_TRUE(pmroles::HasFact(m, "X " + std::to_string(c.x) + " start")) << c.what;
        EXPECT_TRUE(pmroles::HasFact(m, "Y " + std::to_string(c.y) + " start")) << c.what;
        std::string next = hvtest::ReadFile(m.home.file("etc/nextpid.dat"));
        ASSERT_EQ(next.size(), 4u) << c.what;
        EXPECT_EQ(int32_t(hv::GetLe32(next.data())), c.next) << c.what;
    }
}

} // namespace

namespace {

TEST(PmgrStartOfDay, AdoptionDuringStartOfDayWaitsForItsEnd) {
    Machine m(pmroles::Options(sodStanza("A", 1, true), program("A")));
    REQUIRE_MACHINE(m);
    m.home.write("result-A", "wait");
    ASSERT_TRUE(pmroles::StartUp(m, "A 100 start"));
    int pid = m.PmgrPid();
    /* The shutdown client is adopted: its initial status is held back while A is awaited. */
    int client = hvtest::StartProgram(Machine::Hvpmgr(), {"shutdown"}, m.home.file("shutdown.out"));
    int status = 0;
    bool endedEarly = hvtest::WaitFor([&] { return waitpid(client, &status, WNOHANG) == client; }, 2s);
    EXPECT_FALSE(endedEarly) << "the adoption was served during the start of day";
    m.home.write("go-A", "");
    if (!endedEarly) {
        EXPECT_EQ(hvtest::WaitExit(client, 60s), 0);
    }
    EXPECT_EQ(pmroles::WaitPmgr(pid), 1);
    EXPECT_TRUE(pmroles::HasFact(m, "A ready"));
    EXPECT_TRUE(pmroles::HasFact(m, "A end"));
}

TEST(PmgrStartOfDay, EndOfDayStopsItsDaemonsInOrderBeforeTheRest) {
    /* Well-known names: the end-of-day list acts only on ids up to 99. */
    Machine m(pmroles::Options(
        sodStanza("A", 1, true) + sodStanza("Auditor", 2, true) + sodStanza("Stats Manager", 3, true) +
            "[End of Day:Auditor]\nRun Order=2\nWait=10\n\n[End of Day:Stats Manager]\nRun "
            "Order=1\nWait=10\n\n",
        program("A") + program("Auditor") + program("Stats Manager")));
    REQUIRE_MACHINE(m);
    ASSERT_TRUE(pmroles::StartUp(m, "Stats Manager ready"));
    EXPECT_TRUE(pmroles::HasFact(m, "Auditor 8 start"));
    EXPECT_TRUE(pmroles::HasFact(m, "Stats Manager 9 start"));
    int pid = m.PmgrPid();
    EXPECT_EQ(m.Run({"shutdown"}).status, 0);
    EXPECT_EQ(pmroles::WaitPmgr(pid), 1);
    /* A service that ended after the network manager was told to stop says so in its fact. */
    std::vector<std::string> ends;
    for (const std::string& line : pmroles::Facts(m.home.path()))
        if (line.find(" end") != std::string::npos && line.find(" start") == std::string::npos)
            ends.push_back(line);
    if (m.NmgrTraceText().find("Told to stop") != std::string::npos)
        ends.push_back("nmgr down");
    EXPECT_EQ(ends, (std::vector<std::string>{"Stats Manager end", "Auditor end", "A end", "nmgr down"}));
}

} // namespace

namespace {

TEST(PmgrStartOfDay, ApplicationProgramsAndScriptsStartWhenTheListIsDone) {
    Machine m(pmroles::Options(sodStanza("A", 1, true),
                               program("A") + program("C") + "[SysExec Plugin]\nunix=bin/sysexec.sh\n\n"));
    REQUIRE_MACHINE(m);
    /* Scripts that climb out of the scripts directory are refused, also one whose value
     * begins with it; the good script goes to the system-exec plug-in, the program
     * runs. */
    m.home.write("config/application.cfg",
                 "[Climb]\nScript=true\nunix=../../bin/sod.sh\n\n[Above]\nScript=true\nunix=../x.sh\n\n"
                 "[Run]\nScript=true\nunix=nightly/run.sh\n\n[Later]\nProgram=C\n");
    ASSERT_TRUE(pmroles::StartUp(m, "C ready"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return !pmroles::FactsStarting(m, "SysExec Plugin task").empty(); }));
    std::vector<std::string> others;
    for (const std::string& fact : sodFacts(m))
        if (fact.rfind("SysExec Plugin", 0) != 0)
            others.push_back(fact);
    /* The script's plug-in drew id 101. */
    EXPECT_EQ(others, (std::vector<std::string>{"A 100 start", "A ready", "C 102 start", "C ready"}));
    /* {interface type 4, the path under the scripts directory, flag true, the process
     * manager's log address (the log daemon) and its own address} */
    EXPECT_EQ(pmroles::FactsStarting(m, "SysExec Plugin task"),
              (std::vector<std::string>{"SysExec Plugin task 4 " + m.home.file("scripts/nightly/run.sh") +
                                        " 1 " + std::to_string(MSG_LOGDAEMON_PROCESS_ID) + " 1"}));
}

} // namespace
