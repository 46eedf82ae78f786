// One backup and its restore on the real programs of a one-machine server: the schedule
// manager runs an Immediate job submitted by the backup driver, the job manager starts our
// data plug-in, the media manager finds the blank disk-file medium, labels it and hands the
// drive to the plug-in, which writes the tree in media format 1 (cpio). The media database
// records the segment; the restore reads the same medium back into another directory, which
// `diff -r` finds equal to the source, and GNU cpio lists the segment's bytes with the names
// `find` gives; the restore browse lists them too. Then the same road with a tree larger than
// a medium, with the disk of the media full, and with a program killed mid-backup.
#include <gtest/gtest.h>
#include <errno.h>
#include <stdio.h>
#include <string.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "../../base/devicemanager/drivers/tests/diskwalk.h"
#include "e2emachine.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"

namespace {

namespace fs = std::filesystem;

struct RoleHook {
    RoleHook() { e2etest::SeedDriveRole(); }
};
RoleHook gRoleHook;

/* A small tree: nested directories, an empty file, a name with a space, a symbolic link. */
void makeTree(const std::string& root) {
    fs::create_directories(root + "/a/b/c");
    fs::create_directories(root + "/empty dir");
    hvtest::WriteFile(root + "/top.txt", "top of the tree\n");
    hvtest::WriteFile(root + "/a/one", std::string(1, 'x'));
    hvtest::WriteFile(root + "/a/b/none", "");
    std::string big;
    for (int i = 0; i < 20000; ++i)
        big += "line " + std::to_string(i) + " of a file spread over several blocks\n";
    hvtest::WriteFile(root + "/a/b/c/big file", big);
    fs::create_symlink("../top.txt", root + "/a/link");
}

using e2etest::Lines;

using e2etest::WithPrefix;

class BackupEndToEnd : public ::testing::Test {
protected:
    void SetUp() override { make({}); }
    void make(const e2etest::ServerOptions& options) {
        server_ = std::make_unique<e2etest::Server>(options);
        ASSERT_TRUE(server_->Seeded());
        source_ = server_->home().file("source");
        makeTree(source_);
        ASSERT_TRUE(server_->Start()) << server_->machine().TraceText();
    }

    std::string traces() const { return server_->Traces(); }

    std::unique_ptr<e2etest::Server> server_;
    std::string source_;
};

/* The names below the root as find gives them, sorted. */
std::vector<std::string> foundNames(const std::string& root) {
    std::vector<std::string> names =
        Lines(hvtest::RunProgram("/usr/bin/find", {root, "-mindepth", "1", "-printf", "%P\\n"}).out);
    std::sort(names.begin(), names.end());
    return names;
}

/* The lines of a browse's "path" lines, sorted: from the first to the "entries" line after
 * them (the rest of a name after a newline in it stands on a line of its own). */
std::vector<std::string> browsedPaths(const std::string& out) {
    std::vector<std::string> paths;
    for (const std::string& line : Lines(out)) {
        if (line.rfind("entries ", 0) == 0)
            break;
        if (!paths.empty() || line.rfind("path ", 0) == 0)
            paths.push_back(line);
    }
    std::sort(paths.begin(), paths.end());
    return paths;
}

/* find's "path NAME" line for each entry below the root, sorted: a name with a newline splits
 * into two lines here as it does in a browse's output. */
std::vector<std::string> foundPaths(const std::string& root) {
    std::vector<std::string> found =
        Lines(hvtest::RunProgram("/usr/bin/find", {root, "-mindepth", "1", "-printf", "path %P\\n"}).out);
    std::sort(found.begin(), found.end());
    return found;
}

using e2etest::SegmentsOnMedium;

/* The same road on a standalone drive and on the library of a new server's defaults. */
class Road : public BackupEndToEnd, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        e2etest::ServerOptions options;
        options.library = GetParam();
        make(options);
    }
};
INSTANTIATE_TEST_SUITE_P(Drives, Road, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& p) {
                             return p.param ? "Library" : "Standalone";
                         });

TEST_P(Road, ABackupOfATreeIsWrittenToBlankMediaAndRestoredEqual) {
    hvtest::RunResult backup = server_->Drive({"backup", "Nightly", source_});
    std::vector<std::string> said = Lines(backup.out);
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << traces();
    EXPECT_FALSE(WithPrefix(said, "job ").empty());
    EXPECT_FALSE(WithPrefix(said, "log 100680 ").empty()) << backup.out;

    std::string restored = server_->home().file("restored");
    hvtest::RunResult restore = server_->Drive({"restore", "Nightly restore", "Nightly", restored});
    ASSERT_EQ(restore.status, 0) << backup.out << restore.out << restore.err << traces();
    hvtest::RunResult diff = hvtest::RunProgram("/usr/bin/diff", {"-r", source_, restored});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err << restore.out << traces();
    /* the restore wrote no header: the medium keeps the label the backup gave it */
    EXPECT_TRUE(WithPrefix(Lines(restore.out), "log 100254 ").empty()) << restore.out;

    /* Run outside the machine's network namespace, the driver is refused at once, saying so;
     * the log pages read as text hold the ends of both jobs, in their order. */
    hvtest::RunResult elsewhere = hvtest::RunProgram(
        "/usr/bin/unshare", {"--net", hvtest::BuiltProgram("hvbackupdriver"), "browse", "Nightly"},
        {{"HVHOME", server_->home().path()}});
    EXPECT_EQ(elsewhere.status, 1) << elsewhere.out << elsewhere.err;
    EXPECT_EQ(elsewhere.out, "refused no machine runs in this network namespace\n") << elsewhere.err;
    hvtest::RunResult log = server_->Drive({"log"});
    ASSERT_EQ(log.status, 0) << log.err;
    std::vector<std::string> ends;
    const std::regex end(
        "^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2} 100062 Jobs: Job Status: (.*)$");
    for (const std::string& line : Lines(log.out))
        if (std::smatch m; std::regex_match(line, m, end))
            ends.push_back(m[1]);
    EXPECT_EQ(ends, (std::vector<std::string>{"Backup Completed", "Restore Completed"})) << log.out;

    /* The media database records the backup and its one segment. */
    ASSERT_TRUE(server_->machine().Shutdown());
    std::vector<std::string> recorded = Lines(server_->Backups());
    ASSERT_EQ(WithPrefix(recorded, "backup Nightly 1"), std::vector<std::string>{"backup Nightly 1"})
        << server_->Backups();
    EXPECT_EQ(WithPrefix(recorded, "segment ").size(), 1u) << server_->Backups();

    /* The segment on the medium is the archive of the tree, as GNU cpio reads it. The
     * library's drive squeezes what it writes: there the walker finds the segment. */
    if (GetParam()) {
        int written = 0;
        for (const std::string& medium : server_->Media())
            written += disktest::Line(disktest::Walk(medium), "segment 1 ").empty() ? 0 : 1;
        EXPECT_EQ(written, 1);
        /* the defaults again: the library and its written medium are kept */
        hvtest::RunResult again = server_->Drive({"library", server_->drive(), "3", "256"});
        EXPECT_EQ(again.status, 0) << again.err;
        EXPECT_NE(again.out.find("Keeping the device tree"), std::string::npos) << again.out;
        written = 0;
        for (const std::string& medium : server_->Media())
            written += disktest::Line(disktest::Walk(medium), "segment 1 ").empty() ? 0 : 1;
        EXPECT_EQ(written, 1);
        return;
    }
    std::vector<std::string> segments = SegmentsOnMedium(server_->medium());
    ASSERT_EQ(segments.size(), 1u) << hvtest::ReadFile(server_->medium()).size();
    hvtest::WriteFile(server_->home().file("segment.cpio"), segments[0]);
    std::string archive = server_->home().file("segment.cpio");
    hvtest::RunResult listed = hvtest::RunProgram("/bin/sh", {"-c", "exec cpio -it < \"$0\"", archive});
    ASSERT_EQ(listed.status, 0) << listed.err;
    std::vector<std::string> names = Lines(listed.out);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, foundNames(source_));
    hvtest::RunResult verbose = hvtest::RunProgram("/bin/sh", {"-c", "exec cpio -itv < \"$0\"", archive});
    EXPECT_EQ(verbose.status, 0) << verbose.err;
    EXPECT_EQ(Lines(verbose.out).size(), names.size()) << verbose.out;
}

/* A backup of the tree with PROGRAM killed by SIGKILL while the plug-in sends its data: the
 * driver's output once it ended, which must be with a failure. A file at the end of the tree
 * under a write lease of the test holds the plug-in mid-backup (its data still on the way): its
 * open waits until the program is gone and the test lets the lease go (or the kernel breaks it). */
std::string killedMidBackup(e2etest::Server& server, const std::string& source, const char* program) {
    e2etest::HeldFile held(source + "/zz held");
    EXPECT_TRUE(held.Held()) << strerror(errno);
    const std::string out = server.home().file(std::string(program) + ".out");
    int driver =
        hvtest::StartProgram(hvtest::BuiltProgram("hvbackupdriver"), {"backup", "Killed", source}, out);
    auto logged = [&](int32_t id) {
        for (const hvtest::LoggedRecord& r : server.Logged())
            if (r.logId == id)
                return true;
        return false;
    };
    /* the drive is the plug-in's: data is on its way to the device manager */
    EXPECT_TRUE(hvtest::WaitFor([&] { return logged(100168); }, std::chrono::seconds(60))) << server.Traces();
    std::vector<int> killed = hvtest::DescendantPids(hvtest::BuiltProgram(program));
    EXPECT_EQ(killed.size(), 1u);
    if (killed.size() == 1) {
        EXPECT_EQ(kill(killed[0], SIGKILL), 0);
    }
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return hvtest::DescendantPids(hvtest::BuiltProgram(program)) != killed; },
                        std::chrono::seconds(30)));
    /* A plug-in still opening the file gets it and goes on; one that gave up has left it. */
    held.Release();
    EXPECT_NE(hvtest::WaitExit(driver, std::chrono::seconds(180)), 0)
        << hvtest::ReadFile(out) << server.Traces();
    return hvtest::ReadFile(out);
}

/* After a failed backup, another one of the tree succeeds and restores equal. */
void backsUpAndRestoresEqual(e2etest::Server& server, const std::string& source) {
    hvtest::RunResult again = server.Drive({"backup", "Again", source});
    ASSERT_EQ(again.status, 0) << again.out << again.err << server.Traces();
    std::string restored = server.home().file("restored");
    hvtest::RunResult restore = server.Drive({"restore", "Again restore", "Again", restored});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err << server.Traces();
    hvtest::RunResult diff = hvtest::RunProgram("/usr/bin/diff", {"-r", source, restored});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
}

/* The device manager killed mid-backup: the job ends failed with a log line naming what went
 * wrong, never completed, and the next backup of the tree succeeds and restores equal. */
TEST_F(BackupEndToEnd, ABackupWhoseDeviceManagerIsKilledFailsAndTheNextOneSucceeds) {
    std::vector<std::string> said = Lines(killedMidBackup(*server_, source_, "hvdevmgr"));
    EXPECT_TRUE(WithPrefix(said, "status Backup Completed").empty());
    EXPECT_FALSE(WithPrefix(said, "status Backup Failed").empty());
    EXPECT_FALSE(WithPrefix(said, "log 100063 Fatal error: ").empty());
    backsUpAndRestoresEqual(*server_, source_);
}

/* The job manager killed mid-backup: the job ends failed, never completed, with a log line
 * saying why; the media database passes its check, and the next backup succeeds. */
TEST_F(BackupEndToEnd, ABackupWhoseJobManagerIsKilledFailsAndTheNextOneSucceeds) {
    std::string out = killedMidBackup(*server_, source_, "hvjobmgr");
    std::vector<std::string> said = Lines(out);
    EXPECT_TRUE(WithPrefix(said, "status Backup Completed").empty()) << out;
    EXPECT_EQ(WithPrefix(said, "status "), std::vector<std::string>{"status Job Manager died"}) << out;
    EXPECT_FALSE(WithPrefix(said, "log 100530 Job Manager died").empty()) << out;
    backsUpAndRestoresEqual(*server_, source_);
    ASSERT_TRUE(server_->machine().Shutdown());
    EXPECT_EQ(server_->Check(), "check 1 0\n");
}

} // namespace

namespace {

/* The biggest file of the trees below. */
constexpr int64_t kLargestFile = int64_t(200) << 20;

/* A file of the size, of bytes that do not compress, written a MiB at a time. */
void writeNoise(const std::string& path, int64_t size, uint64_t seed) {
    FILE* f = fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr) << path;
    std::vector<uint64_t> block(size_t(1) << 17);
    uint64_t x = seed * 0x9e3779b97f4a7c15ull + 1;
    for (int64_t left = size; left > 0;) {
        for (uint64_t& word : block) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        size_t n = size_t(std::min<int64_t>(left, int64_t(block.size() * sizeof(uint64_t))));
        ASSERT_EQ(fwrite(block.data(), 1, n, f), n);
        left -= int64_t(n);
    }
    ASSERT_EQ(fclose(f), 0);
}

/* A tree of every kind of entry a backup meets: nested and empty directories, empty files, 1
 * byte to the largest file, a sparse file with a hole, a hard link, a symbolic link, names with
 * spaces, a newline and UTF-8, modes from 000 to 4755, mtimes in 1970 and 2037 and, when the
 * test runs as root, other owners. Every mtime is a whole second: the medium keeps seconds. */
void makeEveryKind(const std::string& root) {
    makeTree(root);
    fs::create_directories(root + "/deep/er/and/deeper/still");
    hvtest::WriteFile(root + "/with space and\nnewline", "newline\n");
    hvtest::WriteFile(root + "/ünïcødé ✓ 名前", "utf-8\n");
    std::string several;
    for (uint32_t i = 0, x = 71; i < (3u << 20) + 17; ++i, x = x * 1103515245u + 12345u)
        several += char(x >> 24);
    hvtest::WriteFile(root + "/deep/several MiB", several);
    writeNoise(root + "/deep/the largest", kLargestFile, 71);
    /* a hole of 2 MiB between two written blocks */
    int fd = open((root + "/sparse").c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(pwrite(fd, several.data(), 4096, 0), 4096);
    ASSERT_EQ(pwrite(fd, several.data(), 4096, 2 << 20), 4096);
    close(fd);
    ASSERT_EQ(link((root + "/a/one").c_str(), (root + "/hard link to one").c_str()), 0);
    const std::pair<const char*, mode_t> modes[] = {{"mode 000", 0},      {"mode 444", 0444},
                                                    {"mode 700", 0700},   {"mode 755", 0755},
                                                    {"mode 2750", 02750}, {"mode 4755", 04755}};
    for (const auto& [name, mode] : modes) {
        hvtest::WriteFile(root + "/" + name, name);
        ASSERT_EQ(chmod((root + "/" + name).c_str(), mode), 0);
    }
    ASSERT_EQ(chmod((root + "/deep/er").c_str(), 0700), 0);
    if (geteuid() == 0) {
        ASSERT_EQ(lchown((root + "/mode 755").c_str(), 1234, 5678), 0);
        ASSERT_EQ(lchown((root + "/deep/er/and").c_str(), 4321, 100), 0);
        ASSERT_EQ(lchown((root + "/a/link").c_str(), 99, 99), 0);
    }
    /* whole seconds everywhere, deepest first so that a directory keeps its own */
    hvtest::RunResult touched =
        hvtest::RunProgram("/usr/bin/find", {root, "-mindepth", "1", "-depth", "-exec", "touch", "-h", "-d",
                                             "@1600000000", "{}", "+"});
    ASSERT_EQ(touched.status, 0) << touched.err;
    const std::pair<const char*, const char*> times[] = {{"/a/one", "@86400"},
                                                         {"/sparse", "@2114380800"},
                                                         {"/deep/er/and/deeper/still", "@0"},
                                                         {"/a", "@2145916799"}};
    for (const auto& [name, when] : times)
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/touch", {"-h", "-d", when, root + name}).status, 0);
}

/* find's line for each entry below the root, sorted. */
std::string foundEntries(const std::string& root) {
    hvtest::RunResult found = hvtest::RunProgram(
        "/bin/sh",
        {"-c", "find \"$0\" -mindepth 1 -printf '%P %y %m %U %G %T@ %s %l\\n' | LC_ALL=C sort", root});
    return found.out;
}

TEST_F(BackupEndToEnd, EveryKindOfEntryIsRestoredAsFindAndDiffSeeIt) {
    const std::string tree = server_->home().file("every kind");
    makeEveryKind(tree);
    if (HasFatalFailure())
        return;
    hvtest::RunResult backup = server_->Drive({"backup", "Every kind", tree});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << traces();
    /* The restore browse of the backup lists every path find gives, and nothing else; with the
     * medium in its drive, all of the backup's data is online (state 2). */
    hvtest::RunResult browse = server_->Drive({"browse", "Every kind"});
    ASSERT_EQ(browse.status, 0) << browse.out << browse.err << traces();
    EXPECT_EQ(browsedPaths(browse.out), foundPaths(tree)) << browse.out;
    EXPECT_EQ(WithPrefix(Lines(browse.out), "state "), std::vector<std::string>{"state 2"}) << browse.out;
    hvtest::RunResult none = server_->Drive({"browse", "No such backup"});
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.out.rfind("refused ", 0), 0u) << none.out;
    const std::string restored = server_->home().file("every kind restored");
    hvtest::RunResult restore = server_->Drive({"restore", "Every kind restore", "Every kind", restored});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err << traces();
    hvtest::RunResult diff = hvtest::RunProgram("/usr/bin/diff", {"-r", "--no-dereference", tree, restored});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
    /* The restore differs from the source in nothing find shows. */
    const std::string entries = foundEntries(tree);
    EXPECT_NE(entries.find("\nmode 4755 f 4755 "), std::string::npos) << entries;
    EXPECT_NE(entries.find(" 2114380800.0000000000 "), std::string::npos) << entries;
    EXPECT_EQ(foundEntries(restored), entries);
    /* the hard link comes back as one file with two names */
    struct stat one {
    }, hard{};
    ASSERT_EQ(stat((restored + "/a/one").c_str(), &one), 0);
    ASSERT_EQ(stat((restored + "/hard link to one").c_str(), &hard), 0);
    EXPECT_EQ(one.st_ino, hard.st_ino);
    EXPECT_EQ(hard.st_nlink, 2u);
}

/* A second backup of the unchanged tree, and one file restored out of it: the file comes back
 * equal and nothing but the directories on its way is written into the target. The restore
 * browse shows that second backup, and then, once its index is gone, the index offline. */
TEST_F(BackupEndToEnd, OneFileIsRestoredOutOfTheSecondBackupOfAnUnchangedTree) {
    for (const char* round : {"first", "second"}) {
        hvtest::RunResult backup = server_->Drive({"backup", "Twice", source_});
        ASSERT_EQ(backup.status, 0) << round << "\n" << backup.out << backup.err << traces();
    }
    const std::string target = server_->home().file("one file");
    hvtest::RunResult restore = server_->Drive({"restore", "One file", "Twice", target, "a/b/c/big file"});
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err << traces();
    hvtest::RunResult cmp =
        hvtest::RunProgram("/usr/bin/cmp", {source_ + "/a/b/c/big file", target + "/a/b/c/big file"});
    EXPECT_EQ(cmp.status, 0) << cmp.out << cmp.err;
    EXPECT_EQ(foundNames(target), (std::vector<std::string>{"a", "a/b", "a/b/c", "a/b/c/big file"}));
    /* an entry the backup does not hold is refused before any job */
    hvtest::RunResult none = server_->Drive({"restore", "None", "Twice", target, "no such file"});
    EXPECT_EQ(none.status, 2) << none.out;
    EXPECT_EQ(foundNames(target).size(), 4u);
    /* The restore browse, through the media manager's tree, shows the same (newest) backup. */
    hvtest::RunResult browse = server_->Drive({"browse", "Twice"});
    ASSERT_EQ(browse.status, 0) << browse.out << browse.err << traces();
    EXPECT_EQ(WithPrefix(Lines(browse.out), "backup "), WithPrefix(Lines(restore.out), "backup "));
    /* Its index gone, the backup shows as such (state 3, though its data is online), and the
     * browse is refused. */
    std::vector<std::string> index = WithPrefix(Lines(browse.out), "index ");
    ASSERT_EQ(index.size(), 1u) << browse.out;
    ASSERT_EQ(unlink(index[0].substr(strlen("index ")).c_str()), 0) << index[0];
    hvtest::RunResult offline = server_->Drive({"browse", "Twice"});
    EXPECT_EQ(offline.status, 1) << offline.out;
    EXPECT_EQ(WithPrefix(Lines(offline.out), "state "), std::vector<std::string>{"state 3"}) << offline.out;
    EXPECT_EQ(WithPrefix(Lines(offline.out), "refused ").size(), 1u) << offline.out;
}

/* A restore job as the restore screen makes it, without steps of its own: the plug-in restores
 * the directory its selection ticks from the backup's index, where its relocation says, and
 * nothing outside that directory: not through a symbolic link standing in it, not for a
 * location that climbs out of it. */
TEST_F(BackupEndToEnd, ADirectoryTickedInARestoreJobIsRestoredWhereItsRelocationSaysAndNowhereElse) {
    hvtest::RunResult backup = server_->Drive({"backup", "Picked", source_});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << traces();
    /* the backup's names are relative to the tree, which is where the plug-in took them from */
    hvtest::WriteFile(server_->home().file("dataplugin/top"), source_ + "\n");
    const std::string relocated = server_->home().file("relocated");
    hvtest::RunResult pick = server_->Drive({"pick", "Picked restore", "Picked", "a", relocated});
    ASSERT_EQ(pick.status, 0) << pick.out << pick.err << traces();
    hvtest::RunResult diff =
        hvtest::RunProgram("/usr/bin/diff", {"-r", "--no-dereference", source_ + "/a", relocated + "/a"});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err << pick.out;
    EXPECT_EQ(foundNames(relocated).size(), foundNames(source_ + "/a").size() + 1) << pick.out;

    /* a link where the restore makes a directory is not followed out of the target */
    const std::string trap = server_->home().file("trap"), outside = server_->home().file("outside");
    fs::create_directories(trap);
    fs::create_directories(outside);
    fs::create_directory_symlink(outside, trap + "/a");
    hvtest::RunResult trapped = server_->Drive({"pick", "Trapped restore", "Picked", "a", trap});
    EXPECT_EQ(trapped.status, 1) << trapped.out << trapped.err;
    EXPECT_TRUE(foundNames(outside).empty()) << trapped.out;
    EXPECT_FALSE(WithPrefix(Lines(trapped.out), "log 100902 File '" + trap + "/a' failed").empty())
        << trapped.out;

    /* a location that climbs out is refused before anything is written, and the log says why */
    hvtest::RunResult climbing =
        server_->Drive({"pick", "Climbing restore", "Picked", "a", server_->home().file("x/../climbed")});
    EXPECT_EQ(climbing.status, 1) << climbing.out << climbing.err;
    EXPECT_FALSE(fs::exists(server_->home().file("climbed")));
    EXPECT_FALSE(fs::exists(server_->home().file("x")));
    EXPECT_NE(climbing.out.find("Restore failed: the location '"), std::string::npos) << climbing.out;
}

} // namespace

namespace {

/* The media lines of the media database: each segment's medium, in the order recorded. */
std::vector<std::string> segmentMedia(const std::vector<std::string>& recorded) {
    std::vector<std::string> media;
    for (const std::string& line : WithPrefix(recorded, "segment ")) {
        std::string medium = line.substr(line.rfind(' ') + 1);
        if (std::find(media.begin(), media.end(), medium) == media.end())
            media.push_back(medium);
    }
    return media;
}

/* The tree and the largest file on media of 160 MiB, which take about 110 MiB each (the drive
 * keeps 50 MiB in reserve, and a medium with less than 100 MiB left is full): the backup goes
 * on from medium to medium, the media database keeps a segment on each, the restore reads them
 * back byte for byte, and the segments cut from the media, one after the other, are the cpio
 * archive of the tree. */
TEST(BackupAcrossMedia, ATreeLargerThanAMediumTakesSeveralMediaAndComesBackByteForByte) {
    e2etest::ServerOptions options;
    options.library = true;
    options.plain = true;
    options.slots = 4;
    options.mediumBytes = int64_t(160) << 20;
    e2etest::Server server(options);
    ASSERT_TRUE(server.Seeded());
    const std::string source = server.home().file("source");
    makeTree(source);
    fs::create_directories(source + "/big");
    writeNoise(source + "/big/largest", kLargestFile, 1);
    writeNoise(source + "/big/second", int64_t(60) << 20, 2);
    writeNoise(source + "/big/third", (int64_t(10) << 20) + 12345, 3);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();

    hvtest::RunResult backup = server.Drive({"backup", "Span", source}, 600);
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();
    const std::string restored = server.home().file("restored");
    hvtest::RunResult restore = server.Drive({"restore", "Span restore", "Span", restored}, 600);
    ASSERT_EQ(restore.status, 0) << backup.out << restore.out << restore.err << server.Traces();
    /* The browse lists the tree, and finds the data of every medium online in the library. */
    hvtest::RunResult browse = server.Drive({"browse", "Span"});
    ASSERT_EQ(browse.status, 0) << browse.out << browse.err << server.Traces();
    EXPECT_EQ(browsedPaths(browse.out), foundPaths(source)) << browse.out;
    EXPECT_EQ(WithPrefix(Lines(browse.out), "state "), std::vector<std::string>{"state 2"}) << browse.out;
    for (const char* name : {"big/largest", "big/second", "big/third"}) {
        hvtest::RunResult cmp =
            hvtest::RunProgram("/usr/bin/cmp", {source + "/" + name, restored + "/" + name});
        EXPECT_EQ(cmp.status, 0) << name << ": " << cmp.out << cmp.err;
    }
    hvtest::RunResult diff =
        hvtest::RunProgram("/usr/bin/diff", {"-r", "--no-dereference", source, restored});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;

    ASSERT_TRUE(server.machine().Shutdown());
    const std::string backups = server.Backups();
    std::vector<std::string> recorded = Lines(backups);
    ASSERT_EQ(WithPrefix(recorded, "backup Span "), std::vector<std::string>{"backup Span 1"}) << backups;
    std::vector<std::string> segments = WithPrefix(recorded, "segment ");
    EXPECT_GE(segments.size(), 3u) << "270 MiB onto media that take 110 MiB each\n" << backups;
    EXPECT_EQ(segmentMedia(recorded).size(), segments.size()) << "one segment on each medium\n" << backups;
    EXPECT_EQ(server.Check(), "check 1 0\n");

    /* The recorded segments follow each other through the stream, from its start. */
    std::vector<std::pair<long long, long long>> spans; /* offset, length */
    for (const std::string& line : segments) {
        long long position = 0, offset = 0, length = 0;
        ASSERT_EQ(sscanf(line.c_str(), "segment %lld %lld %lld", &position, &offset, &length), 3) << line;
        spans.emplace_back(offset, length);
    }
    std::sort(spans.begin(), spans.end());
    for (size_t i = 0; i < spans.size(); ++i)
        EXPECT_EQ(spans[i].first, i == 0 ? 0 : spans[i - 1].first + spans[i - 1].second) << backups;

    /* The data segment of each medium, in the order the job was given the media (each medium
     * file is named by its barcode), and as long as the media database says. */
    std::vector<std::string> order;
    for (const std::string& line : WithPrefix(Lines(backup.out), "log 100680 ")) {
        size_t open = line.rfind("(VOL");
        std::string name = open == std::string::npos ? "" : line.substr(open + 1, 6);
        if (!name.empty() && std::find(order.begin(), order.end(), name) == order.end())
            order.push_back(name);
    }
    std::vector<std::string> pieces;
    for (const std::string& name : order)
        for (const std::string& medium : server.Media())
            if (fs::path(medium).filename() == name)
                for (const std::string& piece : SegmentsOnMedium(medium))
                    pieces.push_back(piece);
    ASSERT_EQ(pieces.size(), spans.size()) << backup.out << backups;
    for (size_t i = 0; i < spans.size(); ++i)
        EXPECT_EQ((long long)pieces[i].size(), spans[i].second) << i << "\n" << backups;
    const std::string archive = server.home().file("span.cpio");
    {
        std::ofstream whole(archive, std::ios::binary | std::ios::trunc);
        for (const std::string& piece : pieces)
            whole.write(piece.data(), std::streamsize(piece.size()));
        ASSERT_TRUE(whole.flush()) << archive;
    }
    hvtest::RunResult listed = hvtest::RunProgram("/bin/sh", {"-c", "exec cpio -itv < \"$0\"", archive});
    EXPECT_EQ(listed.status, 0) << listed.err;
    std::vector<std::string> verbose = Lines(listed.out);
    hvtest::RunResult names = hvtest::RunProgram("/bin/sh", {"-c", "exec cpio -it < \"$0\"", archive});
    std::vector<std::string> listedNames = Lines(names.out);
    EXPECT_EQ(verbose.size(), listedNames.size());
    std::sort(listedNames.begin(), listedNames.end());
    EXPECT_EQ(listedNames, foundNames(source));
    /* the largest file is listed with its size, as ls -l would give it */
    EXPECT_TRUE(std::any_of(verbose.begin(), verbose.end(), [](const std::string& l) {
        return l.find(" " + std::to_string(kLargestFile) + " ") != std::string::npos && l.size() > 12 &&
               l.compare(l.size() - 12, 12, " big/largest") == 0;
    })) << listed.out;

    /* The first medium's segment alone is the archive's beginning: cpio lists the names of
     * the entries wholly on it, the tree's own, before the premature end. */
    hvtest::WriteFile(archive, pieces[0]);
    hvtest::RunResult first = hvtest::RunProgram("/bin/sh", {"-c", "exec cpio -itv < \"$0\"", archive});
    std::vector<std::string> firstNames =
        Lines(hvtest::RunProgram("/bin/sh", {"-c", "exec cpio -it < \"$0\" 2>/dev/null", archive}).out);
    EXPECT_NE(first.err.find("premature end"), std::string::npos) << first.err;
    EXPECT_FALSE(firstNames.empty());
    std::vector<std::string> all = foundNames(source);
    for (const std::string& name : firstNames)
        EXPECT_TRUE(std::binary_search(all.begin(), all.end(), name)) << name;
    unlink(archive.c_str());
}

/* The disk that holds the media fills up during the backup: the job ends failed with a log
 * line that says why, never completed; the media database passes its check; once the disk has
 * room the next backup of the tree succeeds and restores equal. */
TEST(BackupOntoAFullDisk, FailsSayingWhyAndTheNextBackupOntoRoomSucceeds) {
    e2etest::ServerOptions options;
    options.library = true;
    options.plain = true;
    options.mediumBytes = int64_t(160) << 20;
    options.mediaDiskBytes = int64_t(24) << 20;
    e2etest::Server server(options);
    ASSERT_TRUE(server.Seeded()) << "a tmpfs of our own needs a mount namespace (root)";
    const std::string source = server.home().file("source");
    makeTree(source);
    writeNoise(source + "/a/b/more than the disk", int64_t(40) << 20, 4);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();

    hvtest::RunResult full = server.Drive({"backup", "Full", source}, 180);
    std::vector<std::string> said = Lines(full.out);
    EXPECT_NE(full.status, 0) << full.out;
    EXPECT_TRUE(WithPrefix(said, "status Backup Completed").empty()) << full.out;
    EXPECT_FALSE(WithPrefix(said, "status Backup Failed").empty()) << full.out << server.Traces();
    /* the job's fatal error: the failed segment's or the plug-in's, whichever comes first */
    EXPECT_FALSE(WithPrefix(said, "log 100063 Fatal error: ").empty()) << full.out;
    EXPECT_NE(hvtest::TraceTextIn(server.home().path(), "hvdevmgr").find("Unexpected error writing to media"),
              std::string::npos);

    ASSERT_TRUE(server.ResizeMediaDisk(int64_t(512) << 20));
    backsUpAndRestoresEqual(server, source);
    /* The drive's media error, and the medium it could not write kept read only, as logged by
     * then (the media manager may log it after the job's end). */
    std::vector<std::string> why;
    for (const hvtest::LoggedRecord& r : server.Logged())
        if (r.logId == 100011 || r.logId == 100171)
            why.push_back(std::to_string(r.logId) + " " + r.text);
    EXPECT_EQ(why.size(), 2u) << ::testing::PrintToString(why);
    EXPECT_TRUE(std::any_of(why.begin(), why.end(), [](const std::string& l) {
        return l.rfind("100011 ", 0) == 0 && l.find(": had media error") != std::string::npos;
    })) << ::testing::PrintToString(why);
    EXPECT_TRUE(std::any_of(why.begin(), why.end(), [](const std::string& l) {
        return l.rfind("100171 ", 0) == 0 && l.find("marked read only") != std::string::npos;
    })) << ::testing::PrintToString(why);
    ASSERT_TRUE(server.machine().Shutdown());
    EXPECT_EQ(server.Check(), "check 1 0\n");
    /* the failed backup left no record to restore from: only the second one is there */
    std::vector<std::string> recorded = Lines(server.Backups());
    EXPECT_TRUE(WithPrefix(recorded, "backup Full").empty()) << server.Backups();
    EXPECT_EQ(WithPrefix(recorded, "backup Again "), std::vector<std::string>{"backup Again 1"});
}

} // namespace
