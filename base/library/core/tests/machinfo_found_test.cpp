// MachInfoFind for another machine on a running machine: the network manager's found flag
// decides (a machine it does not know is not found, nor one it knows but cannot reach), and
// a network manager that never answers holds the caller only for its connect time-out and a
// margin.
#include <gtest/gtest.h>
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

/* ---- A network manager that takes every request and answers none ---- */

int32_t onShutdown(MsgMessageO*, void*) {
    return eMsgWaitResultExit;
}

int32_t swallow(MsgMessageO*, void*) {
    return eMsgWaitResultHandled;
}

int32_t forever(int32_t*, void*) {
    return 0;
}

int silentNetworkManager(const std::string& id) {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_ID_TEXT, id.c_str(), PROC_TAG_END))
        return 10;
    MsgWaitAddHandler(NMGR_GET_CURRENT_MACHINE_DETAILS_REQUEST_MSG, swallow, nullptr);
    MsgWaitAddHandler(PMGR_SHUTDOWN_MSG, onShutdown, nullptr);
    TimeTimeoutO* limit = nullptr;
    TimeCreateAndSetTimeout(&limit, 120, 0);
    MsgWaitOnCallbackWithTimeout(forever, nullptr, limit);
    ObjRelease(&limit);
    ProcCleanup(0);
    return 0;
}

struct RoleHook {
    RoleHook() {
        std::vector<std::string> args;
        if (hvtest::TestRole(&args) == "silent")
            _exit(silentNetworkManager(args.empty() ? "3" : args[0]));
    }
};
RoleHook gRoleHook;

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
    options.networkManager = "bin/silent.sh";
    hvtest::Machine machine(options);
    hvtest::RoleScript(machine.home, "silent", "silent");
    /* Connect time-out 1 s: the answer is given up after 1 + 10 seconds. */
    machine.home.write("config/hvnmgr.cfg", "[Timeouts]\nConnect=1\n");
    ASSERT_TRUE(machine.IpcReady());
    ASSERT_TRUE(machine.Start()) << machine.TraceText();
    std::string out = machine.home.file("finds");
    int child = hvtest::StartChild([&] { return finds(out, {"farhost", "testhost"}); });
    EXPECT_EQ(hvtest::WaitExit(child, 60s), 0) << "MachInfoFind did not return";
    EXPECT_EQ(hvtest::ReadFile(out), "farhost 0\ntesthost 1\n");
}

} // namespace
