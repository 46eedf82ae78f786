// The backup and restore streams between two machines of a network lab: our data plug-in runs
// on the client m2, given its task by the real job manager of the server testhost, whose real
// media and device managers hold a disk-file drive. Shared memory cannot join two machines, so
// the drive's data channel to the plug-in is a TCP one; the plug-in writes a stream across it,
// and reads extents of it back in the same job, one of them reached by spacing inside the data
// the socket brings.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/procapi.h"
#include "core/procstart.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobmgrprobe.h"
#include "netmachines.h"
#include "realmedmgr.h"
#include "streamtest.h"

namespace {

using namespace std::chrono_literals;

struct RoleHook {
    RoleHook() { hvtest::PlayJobPeerRole(); }
};
RoleHook gRoleHook;

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}

TEST(StreamsLab, AStreamCrossesToADriveOfAnotherMachineOverTcpAndReadsBack) {
    nettest::NetLab lab(2);
    ASSERT_TRUE(lab.Ok()) << lab.Error();
    nettest::NetMachineOptions server("testhost"), client("m2");
    server.programs = hvtest::ProgramStanza("Logging Daemon", hvtest::BuiltProgram("hvlogdaemon")) +
                      hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                      hvtest::ProgramStanza("Job Manager", hvtest::BuiltProgram("hvjobmgr")) +
                      realmedmgr::Programs();
    server.procmgr = hvtest::LogDaemonStartOfDay(1) + realmedmgr::StartOfDay(3);
    client.server = false;
    client.programs = hvtest::ProgramStanza("dataplug", hvtest::BuiltProgram("hvdataplugin"));
    nettest::NetMachine near(lab, 0, server), far(lab, 1, client);
    ASSERT_TRUE(near.Ok() && far.Ok());
    realmedmgr::PrepareHome(near.Home());
    ASSERT_TRUE(realmedmgr::SeedDiskDrive(near.Home()));
    hvtest::WriteFile(far.File("config/security.cfg"), "[Security]\nDisabled=true\n");
    mkdir(far.File("dataplugin").c_str(), 0700);
    const std::string source = far.File("source.bin"), out = far.File("extents.out"),
                      spaced = far.File("spaced.out");
    streamtest::randomFile(source, 300000, 31);
    hvtest::WriteFile(far.File("dataplugin/script"),
                      "connect\nbackup\nsend " + source +
                          " 1 5000\nclose\nstoreindex\nrestore\nextent 0 299999 " + out +
                          "\nextent 70000 140000 " + out + "\nsync\npeek 1000 199999 500 " + spaced +
                          "\nextent 1600 1999 " + spaced + "\nrestoreclose\n");
    ASSERT_TRUE(near.Start()) << near.PmgrTrace();
    ASSERT_TRUE(far.Start()) << far.PmgrTrace();
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::TraceTextIn(near.Home(), "hvmedmgr").find("BLANK") != std::string::npos; },
        90s));
    std::vector<hvtest::ProbeJob> jobs = {{941, "1 1 Remote dataplug*", ""}};
    jobs[0].client = "m2";
    const std::string home = near.Home();
    int probe = near.Spawn([&] {
        int reached = nettest::JoinAndReach("Scheduler in a test", "m2", std::chrono::seconds(60));
        return reached != 0 ? reached : hvtest::ServeProbeJobs(jobs, home);
    });
    EXPECT_EQ(hvtest::WaitExit(probe, std::chrono::seconds(300)), 0)
        << hvtest::ReadFile(home + "/probe.notes");
    const std::vector<std::string> extents =
        hvtest::LinesStartingWith(far.File("dataplugin/notes"), "extent ");
    EXPECT_EQ(extents, std::vector<std::string>(3, "extent 1"))
        << hvtest::ReadFile(far.File("dataplugin/notes"));
    const std::string sent = hvtest::ReadFile(source);
    EXPECT_TRUE(hvtest::ReadFile(out) == sent + sent.substr(70000, 70001));
    /* with resynchronisation a seek just ahead inside what the socket brings is spaced to */
    EXPECT_EQ(hvtest::LinesStartingWith(far.File("dataplugin/notes"), "peek "),
              std::vector<std::string>{"peek 1"});
    EXPECT_TRUE(hvtest::ReadFile(spaced) == sent.substr(1000, 500) + sent.substr(1600, 400));
    /* the drive's channels to the plug-in on m2, one to write and one to read, were sockets
     * the drive listened on and the plug-in connected to */
    const std::string drive = hvtest::TraceTextIn(near.Home(), "hvdevmgr");
    const std::string plugin = hvtest::TraceTextIn(far.Home(), "hvdataplugin");
    EXPECT_NE(drive.find("Target machine is m2"), std::string::npos);
    EXPECT_GE(count(drive, "Accepted ok"), 2u);
    EXPECT_GE(count(plugin, "Connected ok"), 2u);
    EXPECT_EQ(count(plugin, "No need for new extent, continuing"), 1u);
    if (HasFailure() && getenv("HV_STREAM_TRACES") != nullptr)
        hvtest::WriteFile(getenv("HV_STREAM_TRACES"), hvtest::TraceTextIn(near.Home(), "hvmedmgr") +
                                                          "\n----\n" +
                                                          hvtest::TraceTextIn(near.Home(), "hvjobmgr") +
                                                          "\n----\n" + drive + "\n----\n" + plugin);
}

} // namespace
