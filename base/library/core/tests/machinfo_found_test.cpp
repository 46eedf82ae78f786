// MachInfoFind for another machine on a running machine: the network manager's found flag
// decides (a machine it does not know is not found, nor one it knows but cannot reach), and
// a network manager that never answers (the real one, stopped) holds the caller only for its
// connect time-out and a margin.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>

#include "core/machinfo.h"
#include "core/msgwait.h"
#include "core/procbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"

namespace {

using namespace std::chrono_literals;

/* finds - in a process the process manager adopts: MachInfoFind of each name, "name result"
 * a line, into the file */
int finds(const std::string& file, const std::vector<std::string>& names) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_END))
        return 20;
    for (const std::string& name : names)
        std::ofstream(file, std::ios::app) << name << " " << MachInfoFind(name.c_str()) << "\n";
    ProcCleanup(0);
    return 0;
}

TEST(MachInfoFound, TheNetworkManagersFoundFlagDecides) {
    hvtest::MachineOptions options;
    /* farhost is another name of this machine, and so up from the start; downhost is a
     * machine that never answers, given up after a connect time-out of 1 s. */
    options.machines = std::string("[farhost]\nId=4\nNetworks=127.0.0.1\nLoopback=true\n\n[downhost]\nId=5\n"
                                   "Networks=") +
                       hvtest::kUnreachableNetwork + "\n\n";
    hvtest::Machine machine(options);
    machine.home.write("config/hvnmgr.cfg", "[Timeouts]\nConnect=1\n");
    ASSERT_TRUE(machine.IpcReady());
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    std::string out = machine.home.file("finds");
    int child = hvtest::StartChild([&] {
        return finds(out, {"farhost", "downhost", "nosuchhost", "testhost"});
    });
    EXPECT_EQ(hvtest::WaitExit(child, 60s), 0);
    EXPECT_EQ(hvtest::ReadFile(out), "farhost 1\ndownhost 0\nnosuchhost 0\ntesthost 1\n");
}

TEST(MachInfoFound, ANetworkManagerThatNeverAnswersDoesNotHoldTheCallerForEver) {
    hvtest::MachineOptions options;
    hvtest::Machine machine(options);
    /* Connect time-out 1 s: the answer is given up after 1 + 10 seconds. */
    machine.home.write("config/hvnmgr.cfg", "[Timeouts]\nConnect=1\n");
    ASSERT_TRUE(machine.IpcReady());
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    /* The machine's own network manager, stopped: it takes every request and answers none. */
    std::vector<int> nmgr = hvtest::DescendantPids(hvtest::BuiltProgram("hvnmgr"));
    ASSERT_EQ(nmgr.size(), 1u) << "one network manager runs";
    ASSERT_EQ(kill(nmgr[0], SIGSTOP), 0);
    std::string out = machine.home.file("finds");
    int child = hvtest::StartChild([&] { return finds(out, {"farhost", "testhost"}); });
    int status = hvtest::WaitExit(child, 60s);
    kill(nmgr[0], SIGCONT);
    EXPECT_EQ(status, 0) << "MachInfoFind did not return";
    EXPECT_EQ(hvtest::ReadFile(out), "farhost 0\ntesthost 1\n");
}

} // namespace
