// The disk check of the real log daemon: the logs directory on a small tmpfs (mounted in a
// mount namespace of this test's own) is filled past the threshold with fallocate, the log
// daemon's clock (libfaketime, its offset read from a file) is moved past the two hours of
// the check, and the warning it logs gives the logs directory with df's percentage.
#include <gtest/gtest.h>
#include <errno.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/log.h"
#include "core/msgbase.h"
#include "core/procbase.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"

namespace {

using namespace std::chrono_literals;

const char kFaketime[] = "/usr/lib/x86_64-linux-gnu/faketime/libfaketime.so.1";

/* A mount namespace of this process's own, cut off from propagation. */
bool privateMounts() {
    return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0;
}

/* The text of the warning about the directory, or empty. */
std::string warning(const std::string& home, const std::string& dir) {
    for (const hvtest::LoggedRecord& r : hvtest::ReadLoggedRecords(home))
        if (r.logId == 100060 && r.text.find("'" + dir + "'") != std::string::npos)
            return r.text;
    return "";
}

TEST(LogDaemonDisk, ALogsDirectoryFilledPastTheThresholdIsWarnedOfAtTheNextCheck) {
    if (access(kFaketime, R_OK) != 0)
        GTEST_SKIP() << "libfaketime is not installed";
    if (!privateMounts())
        GTEST_SKIP() << "no mount namespace of this test's own: " << strerror(errno);
    hvtest::MachineOptions options;
    options.configureExtra = "[Details]\nServer=TRUE\n";
    options.programs = hvtest::ProgramStanza("Auditor", hvtest::BuiltProgram("hvavp")) +
                       hvtest::ProgramStanza("Logging Daemon", "bin/logd.sh");
    options.procmgr = hvtest::LogDaemonStartOfDay(1);
    auto machine = std::make_unique<hvtest::Machine>(options);
    const hvtest::TempHome& home = machine->home;
    const std::string logs = home.file("logs");
    mkdir(logs.c_str(), 0755);
    ASSERT_EQ(mount("tmpfs", logs.c_str(), "tmpfs", 0, "size=4m"), 0) << strerror(errno);
    hvtest::PrepareLogDaemonHome(home.path());
    home.write("faketime.rc", "+0\n");
    home.write("bin/logd.sh", "#!/bin/sh\n"
                              "export LD_PRELOAD=" +
                                  std::string(kFaketime) +
                                  "\n"
                                  "export FAKETIME_TIMESTAMP_FILE='" +
                                  home.file("faketime.rc") +
                                  "'\n"
                                  "export FAKETIME_NO_CACHE=1 FAKETIME_DONT_FAKE_MONOTONIC=1\n"
                                  "export ASAN_OPTIONS=\"$ASAN_OPTIONS:verify_asan_link_order=0\"\n"
                                  "exec '" +
                                  hvtest::BuiltProgram("hvlogdaemon") + "' \"$@\"\n");
    chmod(home.file("bin/logd.sh").c_str(), 0755);
    ASSERT_TRUE(machine->IpcReady());
    ASSERT_TRUE(machine->Start()) << machine->TraceText();
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::LogDaemonReady(home.path()); }, 60s));

    // Past 95 %: the pages take half a megabyte, the filler takes most of the rest.
    struct statvfs vfs {};
    ASSERT_EQ(statvfs(logs.c_str(), &vfs), 0);
    uint64_t total = uint64_t(vfs.f_blocks) * vfs.f_frsize, free = uint64_t(vfs.f_bfree) * vfs.f_frsize;
    uint64_t filler = free - total / 50; /* 98 % used */
    hvtest::RunResult fill =
        hvtest::RunProgram("/usr/bin/fallocate", {"-l", std::to_string(filler), logs + "/filler"});
    ASSERT_EQ(fill.status, 0) << fill.err;
    hvtest::RunResult df = hvtest::RunProgram("/bin/df", {"--output=pcent", logs});
    ASSERT_EQ(df.status, 0) << df.err;
    int dfPercent = std::stoi(df.out.substr(df.out.find('\n') + 1));
    EXPECT_GT(dfPercent, 95);
    EXPECT_EQ(warning(home.path(), logs), "") << "no check before two hours have passed";

    // Two hours and a bit later for the log daemon; a record wakes it to see its alarm due.
    home.write("faketime.rc", "+7300\n");
    auto poke = [] {
        int pid = hvtest::StartChild([] {
            if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Disk probe", PROC_TAG_END))
                return 90;
            LogSetAddress(MsgLocalAddress());
            int ok = LogMessage(100002, 32, nullptr, "wake up");
            ProcCleanup(0);
            return ok == 1 ? 0 : 1;
        });
        return hvtest::WaitExit(pid, std::chrono::seconds(60)) == 0;
    };
    std::string text;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            poke();
            return !(text = warning(home.path(), logs)).empty();
        },
        90s))
        << hvtest::TraceTextIn(home.path(), "hvlogdaemon");
    const std::string prefix = "Warning, drive '" + logs + "' is '";
    ASSERT_EQ(text.rfind(prefix, 0), 0u) << text;
    ASSERT_EQ(text.substr(text.size() - 7), "%' full") << text;
    int percent = std::stoi(text.substr(prefix.size()));
    EXPECT_LE(std::abs(percent - dfPercent), 1) << text << " / df " << dfPercent;
    // The home's file system, unlike the logs', is not reported as the logs directory.
    EXPECT_EQ(warning(home.path(), home.file("db")), "") << "the database shares the home's file system";
    EXPECT_TRUE(machine->Shutdown());
    umount2(logs.c_str(), MNT_DETACH);
    machine.reset();
}

} // namespace
