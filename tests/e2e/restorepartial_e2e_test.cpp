// Restores that meet an entry they cannot make, and backups of entries the archive cannot hold
// as they are, on the real programs of a one-machine server driven by hvbackupdriver. A
// restore goes on past an entry it cannot make: every other entry comes back equal under
// `diff -r`, the job's log names the one it could not make with the system's reason, and the
// job ends failed without blaming the media. Names up to the file system's limit restore whole
// (the entry made aside first must fit that limit too). A modification time the archive's
// field cannot hold is named in the backup's log and the backup ends with warnings.
#include <gtest/gtest.h>
#include <sched.h>
#include <string.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "e2emachine.h"
#include "hvtest.h"

namespace {

namespace fs = std::filesystem;
using e2etest::Pattern;
using e2etest::WithPrefix;

struct RoleHook {
    RoleHook() { e2etest::SeedDriveRole(); }
};
RoleHook gRoleHook;

hvtest::RunResult diffTrees(const std::string& a, const std::string& b,
                            const std::vector<std::string>& left) {
    std::vector<std::string> args{"-r", "--no-dereference"};
    for (const std::string& name : left)
        args.insert(args.end(), {"-x", name});
    args.insert(args.end(), {a, b});
    return hvtest::RunProgram("/usr/bin/diff", args);
}

/* The names of each length, ASCII and multi-byte UTF-8, up to the file system's 255 bytes. */
std::vector<std::string> longNames() {
    auto repeat = [](const std::string& unit, size_t bytes) {
        std::string name;
        while (name.size() + unit.size() <= bytes)
            name += unit;
        return name + std::string(bytes - name.size(), 'x');
    };
    std::vector<std::string> names;
    for (size_t bytes : {1, 2, 100, 200, 240, 244, 245, 254, 255})
        names.push_back(repeat("n", bytes));
    for (const char* unit : {"\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x98\x80"}) /* é, €, an emoji */
        for (size_t bytes : {size_t(100), size_t(254), size_t(255)})
            names.push_back(repeat(unit, bytes));
    return names;
}

// Names of 1 to 255 bytes, at the top, two directories down and in directories whose own
// names are 255 bytes: the tree restores whole, no entry left aside, and the job completes.
TEST(ARestoreOfLongNames, EveryNameUpToTheLimitComesBackAndTheJobCompletes) {
    e2etest::Server server;
    ASSERT_TRUE(server.Seeded());
    const std::string tree = server.home().file("long names");
    const std::vector<std::string> names = longNames();
    const std::string deep = std::string(255, 'd') + "/" + names.back();
    unsigned seed = 1;
    for (const std::string& dir : {std::string(), std::string("a/b"), deep}) {
        fs::create_directories(tree + "/" + dir);
        for (const std::string& name : names) {
            hvtest::WriteFile(tree + "/" + dir + "/" + name, Pattern(100 + seed * 7, seed));
            ++seed;
        }
    }
    fs::create_directory_symlink(names.back(), tree + "/a/" + std::string(255, 'l'));
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();
    hvtest::RunResult backup = server.Drive({"backup", "Long", tree});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();

    const std::string restored = server.home().file("restored");
    hvtest::RunResult restore = server.Drive({"restore", "Long restore", "Long", restored});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err << server.Traces();
    EXPECT_EQ(WithPrefix(restore.out, "status "), std::vector<std::string>{"status Restore Completed"})
        << restore.out;
    EXPECT_TRUE(WithPrefix(restore.out, "log 100902 ").empty()) << restore.out;
    hvtest::RunResult diff = diffTrees(tree, restored, {});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
}

/* The tree every target below is restored from: an entry of each kind a target can stand in
 * the way of, with entries after it in the stream. */
void makeTree(const std::string& root) {
    fs::create_directories(root + "/b");
    fs::create_directories(root + "/d/deep");
    hvtest::WriteFile(root + "/a.txt", "the first file\n");
    hvtest::WriteFile(root + "/b/inner.txt", Pattern(5000, 1));
    hvtest::WriteFile(root + "/c big", Pattern(size_t(2) << 20, 2));
    hvtest::WriteFile(root + "/d/deep/e.txt", Pattern(70000, 3));
    fs::create_symlink("a.txt", root + "/d/link");
    hvtest::WriteFile(root + "/z last.txt", "the last file\n");
}

/* Target - what stands in the target before the restore, and what that must fail */
struct Target {
    const char* name;
    /* prepares the target directory; "" or why this machine cannot make the case */
    std::function<std::string(const std::string& target)> prepare;
    std::vector<std::string> failed; /* the entries named as failed, relative to the target */
    std::string why;                 /* the reason logged for the first of them */
    std::vector<std::string> left;   /* names diff leaves out (the failed entries and below) */
};

void PrintTo(const Target& t, std::ostream* out) {
    *out << t.name;
}

std::string because(const char* why, int error) {
    return std::string(why) + ": " + strerror(error);
}

/* Undo - what a case's preparation did to the machine (a directory made immutable, a file
 * system mounted) undone however the test ends, before the home is removed */
struct Undo {
    static std::vector<std::function<void()>>& steps() {
        static std::vector<std::function<void()>> held;
        return held;
    }
    ~Undo() {
        for (auto step = steps().rbegin(); step != steps().rend(); ++step)
            (*step)();
        steps().clear();
    }
};

const Target kTargets[] = {
    {"ADirectoryWhereAFileGoes",
     [](const std::string& target) {
         fs::create_directories(target + "/a.txt/inside");
         return std::string();
     },
     {"a.txt"},
     because("it cannot take the place of what is there", EISDIR),
     {"a.txt"}},
    {"AFileWhereADirectoryGoes",
     [](const std::string& target) {
         fs::create_directories(target);
         hvtest::WriteFile(target + "/d", "a file where the backup has a directory\n");
         return std::string();
     },
     {"d", "d/deep", "d/deep/e.txt", "d/link"},
     because("the directory cannot be made, something else stands in its place", EEXIST),
     {"d"}},
    {"AnImmutableDirectory",
     [](const std::string& target) {
         fs::create_directories(target + "/b");
         /* root's writes pass a directory's mode bits, not its immutable flag */
         if (hvtest::RunProgram("/usr/bin/chattr", {"+i", target + "/b"}).status != 0)
             return std::string("chattr +i is refused on this file system");
         Undo::steps().push_back([target] { hvtest::RunProgram("/usr/bin/chattr", {"-i", target + "/b"}); });
         return std::string();
     },
     {"b/inner.txt"},
     because("the file cannot be created", EPERM),
     {"inner.txt"}},
    {"AFullFileSystem",
     [](const std::string& target) {
         fs::create_directories(target);
         /* a disk of 1 MiB, in the test's own mount namespace, that the file of 2 MiB fills */
         if (mount("hvfull", target.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=1m") != 0)
             return std::string("a tmpfs cannot be mounted here: ") + strerror(errno);
         Undo::steps().push_back([target] { umount2(target.c_str(), MNT_DETACH); });
         return std::string();
     },
     {"c big"},
     because("its data cannot be written", ENOSPC),
     {"c big"}},
};

class ARestoreThatCannotMakeAnEntry : public ::testing::TestWithParam<Target> {};

// One entry of the backup cannot be made in the target: the restore goes on with the entries
// after it (each sought at its own start), every other entry comes back equal, the failed ones
// are named with the system's reason, and the job ends failed with an exit text that names the
// entry and does not blame the media.
TEST_P(ARestoreThatCannotMakeAnEntry, MakesEveryOtherEntryNamesTheFailedOneAndEndsFailed) {
    const Target& t = GetParam();
    /* the full file system's tmpfs lives in a mount namespace of this test's own, which the
     * programs of the machine share */
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    e2etest::Server server;
    Undo undo; /* before the server's home goes */
    ASSERT_TRUE(server.Seeded());
    const std::string tree = server.home().file("source");
    makeTree(tree);
    const std::string target = server.home().file("target");
    const std::string cannot = t.prepare(target);
    if (!cannot.empty())
        GTEST_SKIP() << cannot;
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();
    hvtest::RunResult backup = server.Drive({"backup", "Partial", tree});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();

    hvtest::RunResult restore = server.Drive({"restore", "Partial restore", "Partial", target});
    EXPECT_EQ(restore.status, 1) << restore.out << restore.err << server.Traces();
    EXPECT_EQ(WithPrefix(restore.out, "status "), std::vector<std::string>{"status Restore Failed"})
        << restore.out;
    std::vector<std::string> named;
    for (const std::string& line : WithPrefix(restore.out, "log 100902 File '" + target + "/")) {
        std::string rest = line.substr(strlen("log 100902 File '") + target.size() + 1);
        named.push_back(rest.substr(0, rest.find("' failed: ")));
    }
    EXPECT_EQ(named, t.failed) << restore.out;
    const std::string first = "log 100902 File '" + target + "/" + t.failed.front() + "' failed: " + t.why;
    EXPECT_EQ(WithPrefix(restore.out, first).size(), 1u) << restore.out;
    std::vector<std::string> fatal = WithPrefix(restore.out, "log 100063 Fatal error: Restore failed: ");
    ASSERT_EQ(fatal.size(), 1u) << restore.out;
    EXPECT_NE(fatal[0].find("'" + t.failed.front() + "'"), std::string::npos) << fatal[0];
    EXPECT_EQ(fatal[0].find("media"), std::string::npos) << fatal[0];
    hvtest::RunResult diff = diffTrees(tree, target, t.left);
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err << restore.out;
}

INSTANTIATE_TEST_SUITE_P(Targets, ARestoreThatCannotMakeAnEntry, ::testing::ValuesIn(kTargets),
                         [](const ::testing::TestParamInfo<Target>& p) { return std::string(p.param.name); });

/* mtimeOf - the file's modification time in seconds, or -2 when it has no status */
long long mtimeOf(const std::string& path) {
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? (long long)st.st_mtime : -2;
}

// Files dated before 1970 and past 2106, which the archive's unsigned 32-bit time cannot hold:
// the backup names each in its log and ends with warnings; each is stored with the nearest time
// the archive holds, and the whole tree restores equal.
TEST(ABackupOfTimesTheArchiveCannotHold, NamesEachFileAndEndsWithWarnings) {
    e2etest::Server server;
    ASSERT_TRUE(server.Seeded());
    const std::string tree = server.home().file("dated");
    fs::create_directories(tree + "/sub");
    hvtest::WriteFile(tree + "/a now.txt", "dated today\n");
    hvtest::WriteFile(tree + "/sub/old.txt", Pattern(3000, 4));
    hvtest::WriteFile(tree + "/sub/far.txt", Pattern(3000, 5));
    hvtest::WriteFile(tree + "/z last.txt", "the last file\n");
    ASSERT_EQ(
        hvtest::RunProgram("/usr/bin/touch", {"-d", "1960-01-01 00:00:00 UTC", tree + "/sub/old.txt"}).status,
        0);
    if (hvtest::RunProgram("/usr/bin/touch", {"-d", "2200-01-01 00:00:00 UTC", tree + "/sub/far.txt"})
                .status != 0 ||
        mtimeOf(tree + "/sub/far.txt") <= 4294967295LL)
        GTEST_SKIP() << "this file system holds no time past 2106";
    ASSERT_LT(mtimeOf(tree + "/sub/old.txt"), 0);
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();

    hvtest::RunResult backup = server.Drive({"backup", "Dated", tree});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();
    EXPECT_EQ(WithPrefix(backup.out, "status "),
              std::vector<std::string>{"status Backup Completed with warnings"})
        << backup.out;
    std::vector<std::string> warned = WithPrefix(backup.out, "log 100903 File '");
    ASSERT_EQ(warned.size(), 2u) << backup.out;
    EXPECT_EQ(WithPrefix(warned, "log 100903 File '" + tree +
                                     "/sub/far.txt' was stored adjusted: its "
                                     "modification time")
                  .size(),
              1u)
        << backup.out;
    EXPECT_EQ(WithPrefix(warned, "log 100903 File '" + tree +
                                     "/sub/old.txt' was stored adjusted: its "
                                     "modification time")
                  .size(),
              1u)
        << backup.out;

    const std::string restored = server.home().file("restored");
    hvtest::RunResult restore = server.Drive({"restore", "Dated restore", "Dated", restored});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err << server.Traces();
    hvtest::RunResult diff = diffTrees(tree, restored, {});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    /* the nearest times the archive holds: its first second and its last */
    EXPECT_EQ(mtimeOf(restored + "/sub/old.txt"), 0);
    EXPECT_EQ(mtimeOf(restored + "/sub/far.txt"), 4294967295LL);
    EXPECT_EQ(mtimeOf(restored + "/a now.txt"), mtimeOf(tree + "/a now.txt"));
}

} // namespace
