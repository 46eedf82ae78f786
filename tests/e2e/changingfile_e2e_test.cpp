// A file that changes while our data plug-in backs it up, on the real programs of a one-machine
// server. The entry's header is written from the file's status before its bytes are read, so
// the archive must hold exactly that many bytes of it: a file still growing is cut at that
// size, one that has fewer bytes than its status says is filled with zeros, the job's log names
// the file, and the restore of the whole tree after it comes back equal under `diff -r`.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <stdio.h>
#include <sys/inotify.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2emachine.h"
#include "hvtest.h"

namespace {

namespace fs = std::filesystem;

struct RoleHook {
    RoleHook() { e2etest::SeedDriveRole(); }
};
RoleHook gRoleHook;

using e2etest::Lines;

using e2etest::WithPrefix;

using e2etest::Pattern;

/* Files before and after the one that changes, at several depths. */
void makeNeighbours(const std::string& root) {
    fs::create_directories(root + "/z after/deeper");
    hvtest::WriteFile(root + "/a before", Pattern(70000, 1));
    hvtest::WriteFile(root + "/z after/one", Pattern(5000, 2));
    hvtest::WriteFile(root + "/z after/deeper/two", Pattern(300000, 3));
    hvtest::WriteFile(root + "/zz last", "the last entry\n");
}

int64_t sizeOf(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? int64_t(st.st_size) : -1;
}

/* appendOnceOpened - a child that waits until the file is opened by someone (the watch, an
 * inotify descriptor watching it for IN_OPEN) and then appends a block to it through fd each
 * millisecond, until the pipe is closed; its pid, the pipe's writing end in *stop */
int appendOnceOpened(int watch, int fd, int* stop) {
    int ends[2];
    if (pipe(ends) != 0)
        return -1;
    int pid = hvtest::StartChild([&] {
        close(ends[1]);
        struct pollfd ready[2] = {{ends[0], POLLIN, 0}, {watch, POLLIN, 0}};
        if (poll(ready, 2, -1) < 1 || ready[0].revents != 0)
            return 2; /* told to stop before anybody opened it */
        const std::string block = Pattern(4096, 9);
        struct pollfd told = {ends[0], POLLIN, 0};
        while (write(fd, block.data(), block.size()) == ssize_t(block.size()))
            if (poll(&told, 1, 1) != 0)
                return 0;
        return 1;
    });
    close(ends[0]);
    *stop = ends[1];
    return pid;
}

/* A writer appends to a file from the moment the plug-in opens it until the backup has ended.
 * The plug-in takes the entry's status from the open file, so the writer may have added a block
 * or more by then: the entry holds the bytes the file had when its status was taken (at least
 * what it had before it was opened, less than it has at the end), and the entries after it
 * restore equal. */
TEST(AFileThatChanges, OneGrowingWhileItIsReadIsStoredAsItsHeaderGivesAndTheTreeRestoresEqual) {
    e2etest::Server server;
    ASSERT_TRUE(server.Seeded());
    const std::string tree = server.home().file("growing tree");
    makeNeighbours(tree);
    const std::string growing = tree + "/c growing";
    const int64_t initial = int64_t(16) << 20;
    hvtest::WriteFile(growing, Pattern(size_t(initial), 4));
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();

    int fd = open(growing.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
    int watch = inotify_init1(IN_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_GE(watch, 0);
    ASSERT_GE(inotify_add_watch(watch, growing.c_str(), IN_OPEN), 0);
    e2etest::Children children;
    int stop = -1;
    int appender = appendOnceOpened(watch, fd, &stop);
    ASSERT_GT(appender, 0);
    children.pids.push_back(appender);
    close(fd);
    close(watch);
    const std::string out = server.home().file("growing.out");
    int driver =
        hvtest::StartProgram(hvtest::BuiltProgram("hvbackupdriver"), {"backup", "Growing", tree}, out);
    children.pids.push_back(driver);
    int status = hvtest::WaitExit(driver, std::chrono::seconds(180));
    close(stop);
    EXPECT_EQ(hvtest::WaitExit(appender, std::chrono::seconds(30)), 0) << "the file was never opened";
    children.pids.clear();
    const std::string said = hvtest::ReadFile(out);
    ASSERT_EQ(status, 0) << said << server.Traces();
    EXPECT_EQ(WithPrefix(said, "status "), std::vector<std::string>{"status Backup Completed with warnings"})
        << said;
    EXPECT_EQ(
        WithPrefix(said, "log 100900 File '" + growing + "' changed while it was backed up: it grew").size(),
        1u)
        << said;

    const std::string restored = server.home().file("restored");
    hvtest::RunResult restore = server.Drive({"restore", "Growing restore", "Growing", restored});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err << server.Traces();
    hvtest::RunResult diff = hvtest::RunProgram("/usr/bin/diff", {"-r", "-x", "c growing", tree, restored});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    /* the file as its status gave it: its first bytes, as many as it had then */
    const int64_t stored = sizeOf(restored + "/c growing");
    EXPECT_GE(stored, initial);
    EXPECT_GT(sizeOf(growing), stored);
    hvtest::RunResult cmp =
        hvtest::RunProgram("/usr/bin/cmp", {"-n", std::to_string(stored), growing, restored + "/c growing"});
    EXPECT_EQ(cmp.status, 0) << cmp.out << cmp.err;
}

/* The first of these attribute files of the kernel that is readable: its status says a page,
 * it holds a few bytes. */
std::string shortAttributeFile() {
    for (const char* path :
         {"/sys/kernel/profiling", "/sys/kernel/mm/transparent_hugepage/enabled", "/sys/power/state"}) {
        std::string bytes = hvtest::ReadFile(path);
        if (!bytes.empty() && int64_t(bytes.size()) < sizeOf(path))
            return path;
    }
    return "";
}

/* A file with fewer bytes than its status says (a kernel attribute file bound over a file of
 * the tree, in a mount namespace of the test's own): its entry holds its bytes and zeros up
 * to the size in its header, the log says so, and the entries after it restore equal. */
TEST(AFileThatChanges, OneShorterThanItsStatusIsFilledWithZerosAndTheTreeRestoresEqual) {
    const std::string attribute = shortAttributeFile();
    if (attribute.empty())
        GTEST_SKIP() << "no kernel attribute file shorter than its size here";
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    e2etest::Server server;
    ASSERT_TRUE(server.Seeded());
    const std::string tree = server.home().file("short tree");
    makeNeighbours(tree);
    const std::string shorter = tree + "/b shorter";
    hvtest::WriteFile(shorter, "");
    ASSERT_EQ(mount(attribute.c_str(), shorter.c_str(), nullptr, MS_BIND, nullptr), 0);
    struct Unbind {
        std::string path;
        ~Unbind() { umount2(path.c_str(), MNT_DETACH); }
    } unbind{shorter};
    const std::string bytes = hvtest::ReadFile(shorter);
    const int64_t size = sizeOf(shorter);
    ASSERT_LT(int64_t(bytes.size()), size);
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();

    hvtest::RunResult backup = server.Drive({"backup", "Shorter", tree});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();
    EXPECT_EQ(WithPrefix(backup.out, "status "),
              std::vector<std::string>{"status Backup Completed with warnings"})
        << backup.out;
    EXPECT_EQ(WithPrefix(backup.out, "log 100900 File '" + shorter +
                                         "' changed while it was backed up: it became shorter")
                  .size(),
              1u)
        << backup.out;
    const std::string restored = server.home().file("restored");
    hvtest::RunResult restore = server.Drive({"restore", "Shorter restore", "Shorter", restored});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err << server.Traces();
    hvtest::RunResult diff = hvtest::RunProgram("/usr/bin/diff", {"-r", "-x", "b shorter", tree, restored});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    EXPECT_EQ(hvtest::ReadFile(restored + "/b shorter"),
              bytes + std::string(size_t(size) - bytes.size(), '\0'));
}

} // namespace
