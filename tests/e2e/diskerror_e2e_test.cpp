// The disk that holds the media fails in the middle of a backup, on the real programs of a
// one-machine server: the media live on an ext4 file system of the test's own (an image on a
// loop device, mounted in the test's mount namespace), which is shut down as a dying disk is
// while the plug-in is held in mid-stream. The job ends failed with a log line naming the
// write error, never completed; the media database records no backup of it and passes its
// check; once the disk is mounted again the next backup onto a medium with room succeeds and
// restores equal under diff -r.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2emachine.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using e2etest::Lines;

struct RoleHook {
    RoleHook() { e2etest::SeedDriveRole(); }
};
RoleHook gRoleHook;

using e2etest::WithPrefix;

/* A small tree with a few MiB of bytes that do not squeeze, so that blocks are on their way
 * to the medium before the plug-in reaches the end of the tree. */
void makeTree(const std::string& root) {
    fs::create_directories(root + "/a/b");
    hvtest::WriteFile(root + "/top.txt", "top of the tree\n");
    std::string noise;
    for (uint32_t i = 0, x = 17; i < (6u << 20); ++i, x = x * 1103515245u + 12345u)
        noise += char(x >> 24);
    hvtest::WriteFile(root + "/a/b/noise", noise);
}

/* onAnExt4Disk - a new server's library with plain media on an ext4 disk of its own */
e2etest::ServerOptions onAnExt4Disk() {
    e2etest::ServerOptions options;
    options.library = true;
    options.plain = true;
    options.mediumBytes = int64_t(160) << 20;
    options.mediaDiskBytes = int64_t(640) << 20;
    options.mediaDiskExt4 = true;
    return options;
}

TEST(BackupOntoAFailingDisk, FailsNamingTheWriteErrorAndTheNextBackupAfterARemountSucceeds) {
    e2etest::Server server(onAnExt4Disk());
    ASSERT_TRUE(server.Seeded())
        << "an ext4 disk of our own needs a mount namespace and a loop device (root)";
    const std::string source = server.home().file("source");
    makeTree(source);
    /* the plug-in waits here, mid-stream, until the disk has failed */
    e2etest::HeldFile held(source + "/zz held");
    ASSERT_TRUE(held.Held());
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();

    const std::string out = server.home().file("failing.out");
    int driver =
        hvtest::StartProgram(hvtest::BuiltProgram("hvbackupdriver"), {"backup", "Failing", source}, out);
    auto logged = [&](int32_t id) {
        for (const hvtest::LoggedRecord& r : server.Logged())
            if (r.logId == id)
                return true;
        return false;
    };
    /* the drive is the plug-in's and the plug-in waits at the held file: data is on its way */
    ASSERT_TRUE(hvtest::WaitFor([&] { return logged(100168); }, 120s)) << server.Traces();
    ASSERT_TRUE(server.ShutdownMediaDisk());
    held.Release();
    EXPECT_NE(hvtest::WaitExit(driver, 180s), 0) << hvtest::ReadFile(out) << server.Traces();
    std::string said = hvtest::ReadFile(out);
    std::vector<std::string> lines = Lines(said);
    EXPECT_TRUE(WithPrefix(lines, "status Backup Completed").empty()) << said;
    EXPECT_FALSE(WithPrefix(lines, "status Backup Failed").empty()) << said << server.Traces();
    EXPECT_FALSE(WithPrefix(lines, "log 100063 Fatal error: ").empty()) << said;
    /* the job's log names the write error the disk gave, after the drive's media error */
    std::vector<std::string> named = WithPrefix(lines, "log 100003 ");
    ASSERT_EQ(named.size(), 1u) << said;
    ASSERT_FALSE(WithPrefix(lines, "log 100011 ").empty()) << said;
    EXPECT_NE(named[0].find(": Unexpected error writing to media: Input/output error"), std::string::npos)
        << said;
    EXPECT_LT(std::find(lines.begin(), lines.end(), WithPrefix(lines, "log 100011 ").at(0)),
              std::find(lines.begin(), lines.end(), named[0]))
        << said;

    /* The disk mounted again: the medium that failed holds no segment of the job, and a
     * medium with room takes the next backup. */
    ASSERT_TRUE(server.RemountMediaDisk());
    hvtest::RunResult again = server.Drive({"backup", "Again", source});
    ASSERT_EQ(again.status, 0) << again.out << again.err << server.Traces();
    std::string restored = server.home().file("restored");
    hvtest::RunResult restore = server.Drive({"restore", "Again restore", "Again", restored});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err << server.Traces();
    hvtest::RunResult diff = hvtest::RunProgram("/usr/bin/diff", {"-r", source, restored});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;

    ASSERT_TRUE(server.machine().Shutdown());
    EXPECT_EQ(server.Check(), "check 1 0\n");
    /* the failed backup left no record to restore from: only the second one is there */
    std::vector<std::string> recorded = Lines(server.Backups());
    EXPECT_TRUE(WithPrefix(recorded, "backup Failing").empty()) << server.Backups();
    EXPECT_EQ(WithPrefix(recorded, "backup Again "), std::vector<std::string>{"backup Again 1"});
}

} // namespace

namespace {

/* A backup that completed is on the disk, not only in the page cache: the disk shut down right
 * after the job's end and mounted again as the failure left it still holds every byte of it,
 * and the restore gives the tree back equal. */
TEST(BackupOntoAFailingDisk, ACompletedBackupOutlivesTheDiskFailingAfterIt) {
    e2etest::Server server(onAnExt4Disk());
    ASSERT_TRUE(server.Seeded())
        << "an ext4 disk of our own needs a mount namespace and a loop device (root)";
    const std::string source = server.home().file("source");
    makeTree(source);
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();

    hvtest::RunResult backup = server.Drive({"backup", "Done", source});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err;
    ASSERT_FALSE(WithPrefix(Lines(backup.out), "status Backup Completed").empty()) << backup.out;
    ASSERT_TRUE(server.ShutdownMediaDisk());
    ASSERT_TRUE(server.RemountMediaDisk());

    std::string restored = server.home().file("restored");
    hvtest::RunResult restore = server.Drive({"restore", "Done restore", "Done", restored});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err;
    hvtest::RunResult diff = hvtest::RunProgram("/usr/bin/diff", {"-r", source, restored});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
}

} // namespace
