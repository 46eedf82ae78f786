// A tree as a real system holds it, backed up and restored on the real programs of a
// one-machine server: FIFOs, device nodes and sockets, a sparse file and a large one, dates
// past 2038, a named directory restored alone, and a restore over an older copy of the tree.
// GNU cpio, `du`, `cmp`, `diff` and `date` judge what comes back.
#include <gtest/gtest.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2emachine.h"
#include "hvmachine.h"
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

/* writeAt - count bytes of the pattern at the offset of the file, a MiB at a time */
bool writeAt(int fd, int64_t at, int64_t count, unsigned seed) {
    const std::string block = Pattern(size_t(1) << 20, seed);
    for (int64_t done = 0; done < count;) {
        size_t n = size_t(std::min<int64_t>(count - done, int64_t(block.size())));
        if (pwrite(fd, block.data(), n, off_t(at + done)) != ssize_t(n))
            return false;
        done += int64_t(n);
    }
    return true;
}

std::vector<std::string> foundNames(const std::string& root) {
    std::vector<std::string> names =
        Lines(hvtest::RunProgram("/usr/bin/find", {root, "-mindepth", "1", "-printf", "%P\\n"}).out);
    std::sort(names.begin(), names.end());
    return names;
}

/* duKiB - the disk space of the file as du gives it */
long long duKiB(const std::string& path) {
    return atoll(hvtest::RunProgram("/usr/bin/du", {"-k", path}).out.c_str());
}

/* peakKiB - the peak resident size (VmHWM) of the process, 0 when it is gone */
long long peakKiB(int pid) {
    std::string status = hvtest::ReadFile("/proc/" + std::to_string(pid) + "/status");
    size_t at = status.find("VmHWM:");
    return at == std::string::npos ? 0 : atoll(status.c_str() + at + 6);
}

/* largeMiB - the size of the large file: $HVTEST_REALTREE_LARGE_MIB, 192 by default, the most a
 * run beside other tests on a shared disk should take */
int64_t largeMiB() {
    const char* set = getenv("HVTEST_REALTREE_LARGE_MIB");
    long long mib = set != nullptr ? atoll(set) : 0;
    return mib > 0 ? mib : 192;
}

/* freeBytes - the room left on the file system of the path */
int64_t freeBytes(const std::string& path) {
    struct statvfs fs {};
    return statvfs(path.c_str(), &fs) == 0 ? int64_t(fs.f_bavail) * int64_t(fs.f_frsize) : 0;
}

/* FIFOs, a device node, a socket, a sparse file of three data extents and a large file; the
 * socket is skipped and named, the others come back as what they are, the sparse file with its
 * holes, the large one written as it arrives (the plug-in's peak RSS stays small whatever the
 * file's size). The large file's size is settable (largeMiB): by default it is kept to a few
 * hundred MB because the disk is shared; a run at several GiB takes three times its size on the
 * disk (the file, the medium, the copy restored) and removes both files once they compare. */
TEST(ARealTree, SpecialSparseAndLargeFilesComeBackAsWhatTheyAre) {
    const int64_t mib = int64_t(1) << 20, sparseSize = 256 * mib, largeSize = largeMiB() * mib;
    e2etest::ServerOptions options;
    options.mediumBytes = std::max(int64_t(1) << 30, largeSize + sparseSize + 256 * mib);
    e2etest::Server server(options);
    ASSERT_TRUE(server.Seeded());
    const int64_t needed = 3 * largeSize + sparseSize + (int64_t(1) << 30);
    if (freeBytes(server.home().path()) < needed)
        GTEST_SKIP() << "a large file of " << largeSize / mib << " MiB needs " << needed / mib
                     << " MiB free on the disk of " << server.home().path() << ", and "
                     << freeBytes(server.home().path()) / mib << " MiB are";
    /* a bound on a hang that leaves room for a loaded disk: 10 minutes and a second for each 4 MiB */
    const int seconds = int(600 + largeSize / (4 * mib));
    const std::string tree = server.home().file("real tree");
    fs::create_directories(tree);
    ASSERT_EQ(mkfifo((tree + "/fifo").c_str(), 0640), 0);
    ASSERT_EQ(lchown((tree + "/fifo").c_str(), 1234, 2345), 0);
    ASSERT_EQ(chmod((tree + "/fifo").c_str(), 0640), 0);
    ASSERT_EQ(mknod((tree + "/node").c_str(), S_IFCHR | 0620, makedev(1, 3)), 0);
    ASSERT_EQ(lchown((tree + "/node").c_str(), 1234, 2345), 0);
    ASSERT_EQ(chmod((tree + "/node").c_str(), 0620), 0);
    {
        int s = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ASSERT_GE(s, 0);
        struct sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const std::string path = tree + "/sock";
        ASSERT_LT(path.size(), sizeof address.sun_path);
        memcpy(address.sun_path, path.c_str(), path.size() + 1);
        ASSERT_EQ(bind(s, reinterpret_cast<struct sockaddr*>(&address), sizeof address), 0)
            << strerror(errno);
        close(s);
    }
    {
        int fd = open((tree + "/sparse").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, off_t(sparseSize)), 0);
        for (int64_t at : {int64_t(0), 100 * mib, sparseSize - 2 * mib})
            ASSERT_TRUE(writeAt(fd, at, 2 * mib, unsigned(at >> 20)));
        close(fd);
        fd = open((tree + "/large").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        ASSERT_TRUE(writeAt(fd, 0, largeSize, 7));
        close(fd);
    }
    hvtest::WriteFile(tree + "/zz last", "after the others\n");
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();

    auto began = std::chrono::steady_clock::now();
    hvtest::RunResult backup = server.Drive({"backup", "Real", tree}, seconds);
    double backupSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();
    EXPECT_EQ(WithPrefix(backup.out, "status "),
              std::vector<std::string>{"status Backup Completed with warnings"})
        << backup.out;
    EXPECT_EQ(WithPrefix(backup.out, "log 100901 File '" + tree + "/sock' was skipped: ").size(), 1u)
        << backup.out;

    /* The restore, the plug-in's peak resident size sampled while it runs. */
    const std::string restored = server.home().file("restored");
    const std::string out = server.home().file("restore.out");
    setenv("HV_DRIVER_SECONDS", std::to_string(seconds).c_str(), 1);
    int driver = hvtest::StartProgram(hvtest::BuiltProgram("hvbackupdriver"),
                                      {"restore", "Real restore", "Real", restored}, out);
    ASSERT_GT(driver, 0);
    long long peak = 0;
    began = std::chrono::steady_clock::now();
    bool ended = hvtest::WaitFor(
        [&] {
            for (int pid : hvtest::DescendantPids(hvtest::BuiltProgram("hvdataplugin")))
                peak = std::max(peak, peakKiB(pid));
            return hvtest::ReadFile(out).find("\nstatus ") != std::string::npos;
        },
        std::chrono::seconds(seconds));
    double restoreSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    int status = hvtest::WaitExit(driver, std::chrono::seconds(60));
    ASSERT_TRUE(ended) << hvtest::ReadFile(out) << server.Traces();
    ASSERT_EQ(status, 0) << hvtest::ReadFile(out) << server.Traces();
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, 64 * 1024) << "peak RSS of the restoring plug-in in KiB";
    printf("restoring plug-in peak RSS %lld KiB for a file of %lld MiB; backup %.1f s, restore %.1f s\n",
           peak, (long long)(largeSize / mib), backupSeconds, restoreSeconds);

    EXPECT_EQ(foundNames(restored), (std::vector<std::string>{"fifo", "large", "node", "sparse", "zz last"}));
    struct stat st {};
    ASSERT_EQ(lstat((restored + "/fifo").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
    ASSERT_EQ(lstat((restored + "/node").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(st.st_rdev, makedev(1, 3));
    EXPECT_EQ(st.st_mode & 07777, 0620u);
    EXPECT_EQ(st.st_uid, 1234u);
    EXPECT_EQ(st.st_gid, 2345u);
    for (const char* name : {"sparse", "large", "zz last"}) {
        hvtest::RunResult cmp =
            hvtest::RunProgram("/usr/bin/cmp", {tree + "/" + name, restored + "/" + name});
        EXPECT_EQ(cmp.status, 0) << name << ": " << cmp.out << cmp.err;
    }
    /* the disk is shared: the two large copies go as soon as they have been compared */
    unlink((tree + "/large").c_str());
    unlink((restored + "/large").c_str());
    long long source = duKiB(tree + "/sparse"), back = duKiB(restored + "/sparse");
    EXPECT_GT(source, 0);
    EXPECT_LE(back, 2 * source) << "du of the restored sparse file, KiB";
    printf("sparse file of %lld MiB: du %lld KiB in the tree, %lld KiB restored\n",
           (long long)(sparseSize / mib), source, back);
}

/* Modification times the signed reading of the header's field got wrong: each comes back
 * exactly, and GNU cpio lists the segment cut from the medium with the dates and everything
 * else as it lists an archive it made of the same files itself. */
TEST(ARealTree, DatesFrom1970To2105ComeBackExactly) {
    e2etest::ServerOptions options;
    options.mediumBytes = int64_t(192) << 20;
    e2etest::Server server(options);
    ASSERT_TRUE(server.Seeded());
    const std::string tree = server.home().file("dated");
    fs::create_directories(tree);
    std::vector<std::pair<std::string, long long>> dated;
    for (const char* when : {"1970-01-01 00:00:00 UTC", "2038-01-19 03:14:08 UTC", "2040-06-01 12:00:00 UTC",
                             "2105-03-01 00:00:00 UTC"}) {
        hvtest::RunResult date = hvtest::RunProgram("/usr/bin/date", {"-u", "-d", when, "+%s"});
        ASSERT_EQ(date.status, 0) << date.err;
        long long seconds = atoll(date.out.c_str());
        std::string name = tree + "/at " + std::to_string(seconds);
        hvtest::WriteFile(name, std::string("dated ") + when + "\n");
        struct timespec times[2] = {{time_t(seconds), 0}, {time_t(seconds), 0}};
        ASSERT_EQ(utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
        dated.push_back({name.substr(tree.size() + 1), seconds});
    }
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();
    hvtest::RunResult backup = server.Drive({"backup", "Dated", tree});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();
    const std::string restored = server.home().file("restored");
    hvtest::RunResult restore = server.Drive({"restore", "Dated restore", "Dated", restored});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err << server.Traces();
    for (const auto& [name, seconds] : dated) {
        struct stat st {};
        ASSERT_EQ(stat((restored + "/" + name).c_str(), &st), 0) << name;
        EXPECT_EQ((long long)st.st_mtime, seconds) << name;
    }
    ASSERT_TRUE(server.machine().Shutdown());
    std::vector<std::string> segments = e2etest::SegmentsOnMedium(server.medium());
    ASSERT_EQ(segments.size(), 1u);
    const std::string ours = server.home().file("segment.cpio"), theirs = server.home().file("own.cpio");
    hvtest::WriteFile(ours, segments[0]);
    hvtest::RunResult made = hvtest::RunProgram(
        "/bin/sh",
        {"-c", "cd \"$0\" && find . -mindepth 1 -printf '%P\\n' | cpio -o -H newc > \"$1\"", tree, theirs});
    ASSERT_EQ(made.status, 0) << made.err;
    hvtest::RunResult listed = hvtest::RunProgram("/bin/sh", {"-c", "exec cpio -itv < \"$0\"", ours});
    hvtest::RunResult expected = hvtest::RunProgram("/bin/sh", {"-c", "exec cpio -itv < \"$0\"", theirs});
    ASSERT_EQ(listed.status, 0) << listed.err;
    ASSERT_EQ(expected.status, 0) << expected.err;
    std::vector<std::string> got = Lines(listed.out), want = Lines(expected.out);
    std::sort(got.begin(), got.end());
    std::sort(want.begin(), want.end());
    EXPECT_EQ(got, want);
    EXPECT_NE(listed.out.find(" 2105 "), std::string::npos) << listed.out;
}

/* A tree whose names share beginnings: "a/b" beside "a/bb" and "a b". */
void makeNamedTree(const std::string& root) {
    fs::create_directories(root + "/a/b/c");
    fs::create_directories(root + "/a/bb");
    fs::create_directories(root + "/a b");
    hvtest::WriteFile(root + "/top.txt", "top\n");
    hvtest::WriteFile(root + "/a/one", "one\n");
    hvtest::WriteFile(root + "/a/b/two", Pattern(90000, 2));
    hvtest::WriteFile(root + "/a/b/c/three", "three\n");
    fs::create_symlink("three", root + "/a/b/c/link");
    hvtest::WriteFile(root + "/a/bb/not this", "no\n");
    hvtest::WriteFile(root + "/a b/nor this", "no\n");
}

/* A named directory comes back with all below it, its name written with a trailing slash or
 * without; a name the backup does not hold is refused by name; a restore that cannot make an
 * entry names it and ends failed. */
TEST(ARealTree, ANamedDirectoryComesBackWholeAndAFailedEntryIsNamed) {
    e2etest::Server server;
    ASSERT_TRUE(server.Seeded());
    const std::string tree = server.home().file("named");
    makeNamedTree(tree);
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();
    hvtest::RunResult backup = server.Drive({"backup", "Named", tree});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();

    const std::vector<std::string> below{"a", "a/b", "a/b/c", "a/b/c/link", "a/b/c/three", "a/b/two"};
    for (const char* name : {"a/b", "a/b/"}) {
        const std::string target =
            server.home().file(std::string("only ") + (name[3] == '/' ? "slash" : "plain"));
        hvtest::RunResult restore = server.Drive({"restore", "Named restore", "Named", target, name});
        ASSERT_EQ(restore.status, 0) << name << "\n" << restore.out << restore.err << server.Traces();
        EXPECT_EQ(WithPrefix(restore.out, "status "), std::vector<std::string>{"status Restore Completed"})
            << restore.out;
        EXPECT_EQ(foundNames(target), below) << name;
        hvtest::RunResult diff =
            hvtest::RunProgram("/usr/bin/diff", {"-r", "--no-dereference", tree + "/a/b", target + "/a/b"});
        EXPECT_EQ(diff.status, 0) << name << "\n" << diff.out << diff.err;
    }

    hvtest::RunResult none =
        server.Drive({"restore", "None", "Named", server.home().file("none"), "a/nothing"});
    EXPECT_EQ(none.status, 2) << none.out;
    EXPECT_NE(none.err.find("a/nothing"), std::string::npos) << none.err;

    /* A directory, not empty, where the backup has the file top.txt: the file cannot take its
     * place. */
    const std::string blocked = server.home().file("blocked");
    fs::create_directories(blocked + "/top.txt/inside");
    hvtest::RunResult failed = server.Drive({"restore", "Blocked", "Named", blocked});
    EXPECT_NE(failed.status, 0) << failed.out;
    EXPECT_EQ(WithPrefix(failed.out, "log 100902 File '" + blocked + "/top.txt' failed: ").size(), 1u)
        << failed.out << server.Traces();
    std::vector<std::string> said = WithPrefix(failed.out, "status ");
    ASSERT_EQ(said.size(), 1u) << failed.out;
    EXPECT_EQ(said[0].find("Completed"), std::string::npos) << said[0];
    EXPECT_TRUE(fs::is_directory(blocked + "/top.txt/inside"));
}

/* A restore into a directory holding an older copy of the tree: every entry is replaced by the
 * one of the backup (a longer file, a link pointing elsewhere, a mode), each file by a new one
 * renamed into place, never written over: a second name of the old file, outside the target,
 * still holds the old bytes whole, and no file made aside is left. */
TEST(ARealTree, ARestoreOverAnOlderCopyReplacesEachEntryWhole) {
    e2etest::Server server;
    ASSERT_TRUE(server.Seeded());
    const std::string tree = server.home().file("newer");
    makeNamedTree(tree);
    chmod((tree + "/top.txt").c_str(), 0640);
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();
    hvtest::RunResult backup = server.Drive({"backup", "Newer", tree});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();

    const std::string target = server.home().file("older");
    makeNamedTree(target);
    const std::string old = Pattern(200000, 9);
    hvtest::WriteFile(target + "/a/b/two", old);
    hvtest::WriteFile(target + "/a/b/c/three", "an older three, longer than the new one\n");
    fs::remove(target + "/a/b/c/link");
    fs::create_symlink("../../one", target + "/a/b/c/link");
    chmod((target + "/top.txt").c_str(), 0600);
    const std::string outside = server.home().file("second name of two");
    ASSERT_EQ(link((target + "/a/b/two").c_str(), outside.c_str()), 0);

    hvtest::RunResult restore = server.Drive({"restore", "Over", "Newer", target});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err << server.Traces();
    hvtest::RunResult diff = hvtest::RunProgram("/usr/bin/diff", {"-r", "--no-dereference", tree, target});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    EXPECT_EQ(foundNames(target), foundNames(tree));
    struct stat st {};
    ASSERT_EQ(stat((target + "/top.txt").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(hvtest::ReadFile(outside), old);
}

/* A restore hands each file's bytes to the disk's write-back as it goes: thousands of small
 * files, far more than are ever waiting for it at once, and a file of several write-back runs
 * between them all come back equal, and nothing made aside is left. */
TEST(ARealTree, ThousandsOfSmallFilesAndALargeOneBetweenThemComeBackEqual) {
    e2etest::Server server;
    ASSERT_TRUE(server.Seeded());
    const std::string tree = server.home().file("many");
    for (int i = 0; i < 3000; i++) {
        const std::string dir = tree + "/d" + std::to_string(i % 30);
        fs::create_directories(dir);
        hvtest::WriteFile(dir + "/f" + std::to_string(i), Pattern(size_t(1000 + i % 2000), unsigned(i)));
        if (i == 1500)
            hvtest::WriteFile(dir + "/large", Pattern(size_t(27) << 20, 7777));
    }
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();
    hvtest::RunResult backup = server.Drive({"backup", "Many", tree});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();
    const std::string target = server.home().file("many again");
    hvtest::RunResult restore = server.Drive({"restore", "Many again", "Many", target});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err << server.Traces();
    hvtest::RunResult diff = hvtest::RunProgram("/usr/bin/diff", {"-r", "--no-dereference", tree, target});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    EXPECT_EQ(foundNames(target), foundNames(tree));
}

/* Every kind of entry, deep in the tree, comes back with its owner, mode and time as find(1)
 * lists them: a set-id file owned by another user (its owner set before its mode), a file of
 * data runs between zero blocks and ending in them, a second name of a file, a symbolic link,
 * and directories whose mode forbids writing, set once their contents are made. */
TEST(ARealTree, OwnersModesAndTimesComeBackOnEveryKindOfEntry) {
    e2etest::Server server;
    ASSERT_TRUE(server.Seeded());
    const std::string tree = server.home().file("owned");
    fs::create_directories(tree + "/top/mid/deep");
    fs::create_directories(tree + "/top/other");
    hvtest::WriteFile(tree + "/top/mid/deep/setid", "runs as its owner\n");
    ASSERT_EQ(chown((tree + "/top/mid/deep/setid").c_str(), 1234, 2345), 0);
    ASSERT_EQ(chmod((tree + "/top/mid/deep/setid").c_str(), 06751), 0);
    const std::string data = Pattern(3 * 4096, 5), zeros(2 * 4096, '\0');
    hvtest::WriteFile(tree + "/top/mid/runs", data + zeros + data + zeros);
    ASSERT_EQ(chmod((tree + "/top/mid/runs").c_str(), 0604), 0);
    ASSERT_EQ(link((tree + "/top/mid/runs").c_str(), (tree + "/top/other/runs again").c_str()), 0);
    fs::create_symlink("../mid/deep/setid", tree + "/top/other/link");
    ASSERT_EQ(lchown((tree + "/top/other/link").c_str(), 4321, 5432), 0);
    hvtest::WriteFile(tree + "/top/other/plain", "plain\n");
    ASSERT_EQ(chmod((tree + "/top/mid/deep").c_str(), 0555), 0);
    ASSERT_EQ(chmod((tree + "/top/other").c_str(), 0750), 0);
    /* times in whole seconds (the archive holds no more), the deepest first so that none is
     * changed by what is set after it */
    hvtest::RunResult dated = hvtest::RunProgram(
        "/bin/sh", {"-c", "cd \"$0\" && find . -depth -mindepth 1 -exec touch -h -d @1500000000 {} +", tree});
    ASSERT_EQ(dated.status, 0) << dated.err;
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();
    hvtest::RunResult backup = server.Drive({"backup", "Owned", tree});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();
    const std::string restored = server.home().file("restored");
    hvtest::RunResult restore = server.Drive({"restore", "Owned restore", "Owned", restored});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err << server.Traces();
    const std::string listing = "cd \"$0\" && find . -mindepth 1 -printf '%P %M %U %G %T@ %n %l\\n' | sort";
    hvtest::RunResult got = hvtest::RunProgram("/bin/sh", {"-c", listing, restored});
    hvtest::RunResult want = hvtest::RunProgram("/bin/sh", {"-c", listing, tree});
    ASSERT_EQ(want.status, 0) << want.err;
    EXPECT_EQ(got.out, want.out);
    EXPECT_NE(want.out.find("top/mid/deep/setid -rwsr-s--x 1234 2345 1500000000.0000000000 1"),
              std::string::npos)
        << want.out;
    hvtest::RunResult same = hvtest::RunProgram("/usr/bin/diff", {"-r", tree, restored});
    EXPECT_EQ(same.status, 0) << same.out << same.err;
}

} // namespace
