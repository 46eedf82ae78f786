/*
 * Tests of the process manager's life: the command line, start-up in a private home and
 * IPC namespace, the shared-memory block as ipcs sees it, a second start, the orderly
 * shutdown, SIGTERM, the removal of a block left by an earlier run, and the deferred
 * installer.
 */
#include <sys/ipc.h>
#include <sys/shm.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "pmgr_roles.h"

namespace {

using hvtest::Machine;
using namespace std::chrono_literals;

const std::string kSod = pmroles::sodStanza("A", 1, true) + pmroles::sodStanza("C", 3, true);
const std::string kPrograms = pmroles::program("A") + pmroles::program("C");
/* The block and, once a process asked for it, the shared process table (4 + 16 * 67). */
const std::vector<long> kSegments{512000, 1076};

TEST(PmgrCommandLine, WordsWithoutARunningProcessManager) {
    hvtest::TempHome home;
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string firstLine;
    } cases[] = {
        {{"status"}, 1, "Process manager is STOPPED"},
        {{"Status"}, 1, "Process manager is STOPPED"},
        {{"STATUS"}, 1, "Process manager is STOPPED"},
        {{"bogus"}, 0, "usage: " + Machine::Hvpmgr() + " shutdown | startup | install | remove | status"},
    };
    for (const Case& c : cases) {
        hvtest::RunResult r = hvtest::RunProgram(Machine::Hvpmgr(), c.args);
        EXPECT_EQ(r.status, c.status) << c.args[0];
        EXPECT_EQ(r.out.substr(0, r.out.find('\n')), c.firstLine) << c.args[0];
    }
    /* Nothing to stop: the failure is reported, not passed off as success. */
    hvtest::RunResult down = hvtest::RunProgram(Machine::Hvpmgr(), {"shutdown"});
    EXPECT_EQ(down.status, 1);
    EXPECT_NE(down.err.find("Failed to initialize!\n"), std::string::npos) << down.err;
    hvtest::RunResult usage = hvtest::RunProgram(Machine::Hvpmgr(), {"bogus"});
    EXPECT_NE(usage.out.find("\nstatus:\nFind the current run status of the Halvoren Process Manager\n\n"),
              std::string::npos);
}

TEST(PmgrStartup, StartsStatusSecondStartAndShutdown) {
    Machine m(pmroles::Options(kSod, kPrograms));
    REQUIRE_MACHINE(m);
    ASSERT_TRUE(pmroles::StartUp(m, "C ready")) << pmroles::RolesLog(m);
    int pid = m.PmgrPid();

    hvtest::RunResult status = m.Run({"status"});
    EXPECT_EQ(status.status, 0);
    EXPECT_EQ(status.out, "Process manager is RUNNING\n");
    EXPECT_EQ(pmroles::Segments(), kSegments);

    /* A second start: its parent exits 0, its child finds the lock taken and gives up. */
    std::string err = m.home.file("second.err");
    hvtest::RunResult second =
        hvtest::RunProgram("/bin/sh", {"-c", "exec '" + Machine::Hvpmgr() + "' startup 2>'" + err + "'"});
    EXPECT_EQ(second.status, 0);
    EXPECT_TRUE(hvtest::WaitFor([&] {
        return hvtest::ReadFile(err).find("A copy of this program is already running\n") != std::string::npos;
    }));
    EXPECT_EQ(m.PmgrPid(), pid);
    EXPECT_TRUE(pmroles::alive(pid));
    EXPECT_EQ(pmroles::Segments(), kSegments);

    hvtest::RunResult down = m.Run({"shutdown"});
    EXPECT_EQ(down.status, 0) << down.err;
    EXPECT_EQ(pmroles::WaitPmgr(pid), 1);
    EXPECT_TRUE(hvtest::ReapAll(30s)) << "a process of the machine was left running";
    EXPECT_TRUE(pmroles::Segments().empty());
    EXPECT_NE(m.NmgrTraceText().find("Told to stop"), std::string::npos)
        << "the network manager was not stopped";
    EXPECT_TRUE(pmroles::HasFact(m, "A end"));
    EXPECT_TRUE(pmroles::HasFact(m, "C end"));
    EXPECT_EQ(m.Run({"status"}).out, "Process manager is STOPPED\n");
}

/* Trace files that exist are appended to: after two starts of the machine the
 * communications manager's one trace file holds both starts' banners. */
TEST(PmgrStartup, ASecondStartAppendsToTheTraceFileOfTheFirst) {
    Machine m(pmroles::Options("", ""));
    REQUIRE_MACHINE(m);
    for (int start = 0; start < 2; ++start) {
        ASSERT_TRUE(m.Start()) << m.TraceText();
        ASSERT_TRUE(m.Shutdown()) << m.TraceText();
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(m.home.file("trace")))
        if (entry.path().filename().string().rfind("hvcmgr", 0) == 0)
            files.push_back(entry.path().string());
    ASSERT_EQ(files.size(), 1u);
    std::string text = hvtest::ReadFile(files[0]);
    size_t banners = 0;
    for (size_t at = text.find("** Halvoren Release: "); at != std::string::npos;
         at = text.find("** Halvoren Release: ", at + 1))
        ++banners;
    EXPECT_EQ(banners, 2u) << files[0];
}

TEST(PmgrStartup, SigtermStopsTheMachineAndRemovesTheBlock) {
    Machine m(pmroles::Options(kSod, kPrograms));
    REQUIRE_MACHINE(m);
    ASSERT_TRUE(pmroles::StartUp(m, "C ready"));
    int pid = m.PmgrPid();
    ASSERT_EQ(kill(pid, SIGTERM), 0);
    EXPECT_EQ(pmroles::WaitPmgr(pid), 1);
    EXPECT_TRUE(hvtest::ReapAll(30s));
    EXPECT_TRUE(pmroles::Segments().empty());
}

TEST(PmgrStartup, BlockLeftByAnEarlierRunIsRemoved) {
    Machine m(pmroles::Options(kSod, kPrograms));
    REQUIRE_MACHINE(m);
    /* The key of index 0: the rule of ftok on the process manager's program file. */
    struct stat st {};
    ASSERT_EQ(stat(Machine::Hvpmgr().c_str(), &st), 0);
    key_t key = key_t(0u << 24 | (uint32_t(st.st_dev) & 0xffu) << 16 | (uint32_t(st.st_ino) & 0xffffu));
    int old = shmget(key, 4096, IPC_CREAT | IPC_EXCL | 0644);
    ASSERT_GE(old, 0);
    ASSERT_EQ(pmroles::Segments(), std::vector<long>{4096});

    ASSERT_TRUE(pmroles::StartUp(m, "C ready"));
    EXPECT_EQ(pmroles::Segments(), kSegments);
    struct shmid_ds ds {};
    EXPECT_EQ(shmctl(old, IPC_STAT, &ds), -1) << "the old segment is still there";
}

TEST(PmgrStartup, NoWordStartsAtOnceWithoutTheDelay) {
    Machine m(pmroles::Options(kSod, kPrograms));
    REQUIRE_MACHINE(m);
    m.home.write("config/os.cfg", "[Startup]\nDelay=600\n");
    ASSERT_EQ(m.Run({}).status, 0);
    EXPECT_TRUE(hvtest::WaitFor([&] { return pmroles::HasFact(m, "C ready"); }, 30s));
}

TEST(PmgrStartup, LatentInstallerTakesOver) {
    Machine m(pmroles::Options(kSod, kPrograms));
    ASSERT_TRUE(m.IpcReady());
    std::string seen = m.home.file("latemodule.args");
    m.home.write("latent/latent.cfg", "[Latent]\n");
    m.home.write("bin/latemodule", "#!/bin/sh\necho \"$0 $*\" > '" + seen + "'\n");
    chmod(m.home.file("bin/latemodule").c_str(), 0755);

    ASSERT_EQ(m.Run({"startup"}).status, 0);
    ASSERT_TRUE(hvtest::WaitFor([&] { return !hvtest::ReadFile(seen).empty(); }));
    EXPECT_EQ(hvtest::ReadFile(seen), m.home.file("bin/latemodule") + " 666\n");
    int pid = m.PmgrPid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(pmroles::WaitPmgr(pid), 1);
    EXPECT_TRUE(pmroles::Segments().empty());
}

} // namespace
