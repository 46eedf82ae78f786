/*
 * Tests of the moments where the daemons' start and end meet: a shutdown asked for the
 * instant a start-up returns, the communications manager's end when the process manager
 * is gone while other processes still hold connections, and a start-up after a process
 * manager was killed with SIGKILL.
 */
#include <dirent.h>
#include <signal.h>
#include <string.h>
#include <sys/wait.h>

#include <sstream>
#include <utility>

#include <gtest/gtest.h>

#include "pmgr_roles.h"

namespace {

using hvtest::Machine;
using namespace std::chrono_literals;

/* The shutdown client may have to wait for the comms port while the machine comes up. */
const std::string kPatientClients = "[Timeouts]\nAdopted Processes Connection=120\n";

/* hvpmgr shutdown, once, the moment hvpmgr startup returned: the request is never lost,
 * wherever the start-up happens to be. */
TEST(PmgrRaces, ShutdownRightAfterStartupIsNeverLost) {
    for (int round = 0; round < 20; round++) {
        Machine m(pmroles::Options("", "", kPatientClients));
        REQUIRE_MACHINE(m);
        ASSERT_EQ(m.Run({"startup"}).status, 0);
        hvtest::RunResult down = m.Run({"shutdown"});
        int pid = m.PmgrPid();
        EXPECT_EQ(down.status, 0) << "round " << round << ": " << down.err;
        EXPECT_EQ(pmroles::WaitPmgr(pid, 60s), 1) << "round " << round;
        EXPECT_TRUE(hvtest::ReapAll(30s)) << "round " << round;
        if (HasFailure())
            break;
    }
}

/* childrenOf - the processes whose parent is pid, with their command names */
std::vector<std::pair<int, std::string>> childrenOf(int parent) {
    std::vector<std::pair<int, std::string>> found;
    DIR* proc = opendir("/proc");
    while (proc != nullptr) {
        dirent* entry = readdir(proc);
        if (entry == nullptr)
            break;
        int pid = atoi(entry->d_name);
        std::string stat = pid > 0 ? hvtest::ReadFile("/proc/" + std::string(entry->d_name) + "/stat") : "";
        size_t open = stat.find('('), close = stat.rfind(')');
        if (open == std::string::npos || close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        int ppid = 0;
        rest >> state >> ppid;
        if (ppid == parent)
            found.emplace_back(pid, stat.substr(open + 1, close - open - 1));
    }
    if (proc != nullptr)
        closedir(proc);
    return found;
}

/* running - the process runs (a zombie waiting for this process, the subreaper, does not) */
bool running(int pid) {
    waitpid(pid, nullptr, WNOHANG);
    std::string stat = hvtest::ReadFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && stat.compare(close + 1, 3, " Z ") != 0;
}

/* A start-of-day service that stays connected: the process manager started it, so it is
 * the kind of process that could hold the process manager's own connection. */
const std::string kStaying = pmroles::sodStanza("A", 1, true);
const std::string kStayingProgram = pmroles::program("A");

/* When the process manager ends without telling the communications manager (killed, or
 * terminated by a signal), the communications manager and the network manager end within
 * a bounded time although other processes are still connected to it. */
TEST(PmgrRaces, CommunicationsManagerEndsSoonAfterTheProcessManager) {
    for (int signal : {SIGKILL, SIGTERM}) {
        Machine m(pmroles::Options(kStaying, kStayingProgram));
        REQUIRE_MACHINE(m);
        ASSERT_TRUE(pmroles::StartUp(m, "A ready")) << pmroles::RolesLog(m);
        int pid = m.PmgrPid();
        int cmgr = -1, nmgr = -1;
        for (const auto& [child, name] : childrenOf(pid)) {
            /* The process manager starts each with its process id as the one argument. */
            std::string args = hvtest::ReadFile("/proc/" + std::to_string(child) + "/cmdline");
            std::string id = args.substr(args.find('\0') + 1);
            if (name == "hvcmgr")
                cmgr = child;
            else if (id == std::string("3", 2))
                nmgr = child;
        }
        ASSERT_GT(cmgr, 0) << "no communications manager among the children of " << pid;
        ASSERT_GT(nmgr, 0) << "no network manager among the children of " << pid;
        ASSERT_EQ(kill(pid, signal), 0);
        int status = pmroles::WaitPmgr(pid, 30s);
        if (signal == SIGTERM) {
            EXPECT_EQ(status, 1);
        }
        EXPECT_TRUE(hvtest::WaitFor([&] { return !running(cmgr); }, 10s))
            << "hvcmgr outlived the process manager (" << strsignal(signal) << ")";
        EXPECT_TRUE(hvtest::WaitFor([&] { return !running(nmgr); }, 10s))
            << "the network manager outlived the communications manager (" << strsignal(signal) << ")";
    }
}

/* A start-up straight after a process manager was killed finds the leftovers of that run
 * (its block, its daemons ending) and still brings the machine up and down again. */
TEST(PmgrRaces, StartupAfterAKilledProcessManagerSucceeds) {
    Machine m(pmroles::Options(kStaying, kStayingProgram, kPatientClients));
    REQUIRE_MACHINE(m);
    ASSERT_TRUE(pmroles::StartUp(m, "A ready")) << pmroles::RolesLog(m);
    int first = m.PmgrPid();
    ASSERT_EQ(kill(first, SIGKILL), 0);
    ASSERT_TRUE(hvtest::WaitFor([&] { return !running(first); }, 10s));
    hvtest::WriteFile(m.home.file("roles.log"), "");
    ASSERT_TRUE(pmroles::StartUp(m, "A ready", 60s)) << pmroles::RolesLog(m);
    int second = m.PmgrPid();
    EXPECT_NE(second, first);
    EXPECT_EQ(m.Run({"status"}).out, "Process manager is RUNNING\n");
    hvtest::RunResult down = m.Run({"shutdown"});
    EXPECT_EQ(down.status, 0) << down.err;
    EXPECT_EQ(pmroles::WaitPmgr(second, 60s), 1);
    EXPECT_TRUE(hvtest::ReapAll(30s)) << "a process of either run was left running";
    EXPECT_TRUE(pmroles::Segments().empty());
}

} // namespace
