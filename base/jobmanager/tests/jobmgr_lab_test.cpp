// A job whose client is another machine: the real hvjobmgr on the server gives the plug-in's
// task to the process manager of the client, each machine in a network namespace of its own
// joined by the lab's bridge; the plug-in, started there, speaks to the job manager on the
// server until its exit status ends the job. The scheduler's part is the test probe.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "core/procapi.h"
#include "core/procbase.h"
#include "core/procstart.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobmgrprobe.h"
#include "logread.h"
#include "netmachines.h"
#include "realmedmgr.h"
#include "testplugin.h"

namespace {

struct RoleHook {
    RoleHook() { hvtest::PlayJobPeerRole(); }
};
RoleHook gRoleHook;

TEST(JobManagerLab, APluginForAnotherClientStartsOnThatClient) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions server("testhost"), client("m2");
    server.programs = hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
                      hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                      hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                      realmedmgr::Programs();
    /* The real media manager is process 4, as the job manager expects. */
    server.procmgr = hvtest::LogDaemonStartOfDay(1) + realmedmgr::StartOfDay(3);
    client.server = false;
    client.programs = hvtest::ProgramStanza("plugA", "bin/plugA.sh");
    client.roles = {"plugA"};
    nettest::NetMachine near(lab, 0, server), far(lab, 1, client);
    ASSERT_TRUE(near.Ok() && far.Ok());
    realmedmgr::PrepareHome(near.Home());
    /* m2 takes tasks from other machines without a cookie or password */
    hvtest::WriteFile(far.File("config/security.cfg"), "[Security]\nDisabled=true\n");
    ASSERT_TRUE(near.Start()) << near.PmgrTrace();
    ASSERT_TRUE(far.Start()) << far.PmgrTrace();
    std::vector<hvtest::ProbeJob> jobs = {{931, "1 1 Remote plugA*", ""}};
    jobs[0].client = "m2";
    const std::string home = near.Home();
    int probe = near.Spawn([&] {
        int reached = nettest::JoinAndReach("Scheduler in a test", "m2", std::chrono::seconds(60));
        return reached != 0 ? reached : hvtest::ServeProbeJobs(jobs, home);
    });
    EXPECT_EQ(hvtest::WaitExit(probe, std::chrono::seconds(150)), 0)
        << hvtest::ReadFile(home + "/probe.notes");
    EXPECT_EQ(hvtest::TestPluginNotes(far.Home(), "task "),
              std::vector<std::string>{"task plugA 2 314159 931 1 1 1 JOB_INSTANCE"});
    EXPECT_TRUE(hvtest::TestPluginNotes(home, "task ").empty()) << "nothing ran on the server";
    EXPECT_EQ(hvtest::LinesStartingWith(home + "/probe.notes", "report "),
              std::vector<std::string>{"report 931 Backup Completed 0x0 1"});
    std::string traces = hvtest::TraceTextIn(home, "hvjobmgr");
    EXPECT_NE(traces.find("Run plugin 'plugA' on 'm2'"), std::string::npos) << traces;
    /* The plug-in says goodbye after its exit status, which may already have ended the job. */
    EXPECT_TRUE(hvtest::WaitFor([&] { return !hvtest::TestPluginNotes(far.Home(), "disconnected plugA").empty(); },
                                std::chrono::seconds(60)));
    EXPECT_EQ(hvtest::TestPluginNotes(far.Home(), "disconnected plugA").size(), 1u);
}

} // namespace
