// A backup onto a medium that holds a segment the media database does not know, on the real
// programs of a one-machine server: the database is taken back, with the machine down, to
// a copy from before a backup whose segment stays on the medium, as after a media manager
// that died before it stored what the device manager had written. The next backup is told
// its place is not at the end of the data (not an error checking it), the medium is queued
// for a scan, the drive is not taken for a bad one, and what the database knows restores
// equal under diff -r.
#include <gtest/gtest.h>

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

struct RoleHook {
    RoleHook() { e2etest::SeedDriveRole(); }
};
RoleHook gRoleHook;

void makeTree(const std::string& root, const std::string& name) {
    fs::create_directories(root + "/a/b");
    hvtest::WriteFile(root + "/top.txt", "tree " + name + "\n");
    std::string big;
    for (int i = 0; i < 4000; ++i)
        big += name + " line " + std::to_string(i) + "\n";
    hvtest::WriteFile(root + "/a/b/big file", big);
}

/* databaseDir - the directory of the media database under the home */
std::string databaseDir(const std::string& home) {
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(home, error); it != fs::recursive_directory_iterator();
         it.increment(error))
        if (it->is_directory(error) && it->path().filename() == "MediaDatabase")
            return it->path().string();
    return "";
}

TEST(LostSegment, TheNextBackupGoesBehindTheSegmentOnceTheMediumIsScanned) {
    e2etest::Server server;
    ASSERT_TRUE(server.Seeded());
    ASSERT_TRUE(server.Start()) << server.machine().TraceText();
    const std::string first = server.home().file("trees/First");
    makeTree(first, "First");
    hvtest::RunResult backup = server.Drive({"backup", "First", first});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();

    ASSERT_TRUE(server.machine().Shutdown());
    const std::string database = databaseDir(server.home().path());
    ASSERT_NE(database, "");
    const std::string saved = server.home().file("saved database");
    fs::copy(database, saved, fs::copy_options::recursive);

    ASSERT_TRUE(server.Start()) << server.machine().TraceText();
    const std::string lost = server.home().file("trees/Lost");
    makeTree(lost, "Lost");
    backup = server.Drive({"backup", "Lost", lost});
    ASSERT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();
    ASSERT_TRUE(server.machine().Shutdown());
    fs::remove_all(database);
    fs::copy(saved, database, fs::copy_options::recursive);
    ASSERT_EQ(e2etest::Lines(server.Backups()).size(), 2u) << server.Backups() << "only First is known";

    ASSERT_TRUE(server.Start()) << server.machine().TraceText();
    const std::string next = server.home().file("trees/Next");
    makeTree(next, "Next");
    /* a bound on a hang: before, the job waited for its drive for ever */
    backup = server.Drive({"backup", "Next", next}, 90);
    EXPECT_EQ(backup.status, 0) << backup.out << backup.err << server.Traces();
    EXPECT_NE(backup.out.find("\nstatus Backup Completed"), std::string::npos) << backup.out;
    auto logged = [&](int32_t id) {
        int n = 0;
        for (const hvtest::LoggedRecord& r : server.Logged())
            n += r.logId == id ? 1 : 0;
        return n;
    };
    /* the media manager's records reach the log pages some time after it sends them */
    hvtest::WaitFor([&] { return logged(100165) >= 1 && logged(100270) >= 1; }, std::chrono::seconds(30));
    EXPECT_EQ(logged(100165), 1) << "contains media that must be scanned";
    EXPECT_EQ(logged(100270), 1) << "scan from segment";
    EXPECT_EQ(logged(100167), 0) << "assigned to job failed";

    for (const std::string& title : {std::string("First"), std::string("Next")}) {
        std::string into = server.home().file("restored/" + title);
        hvtest::RunResult restore = server.Drive({"restore", title + " restore", title, into});
        ASSERT_EQ(restore.status, 0) << title << "\n" << restore.out << restore.err << server.Traces();
        hvtest::RunResult diff =
            hvtest::RunProgram("/usr/bin/diff", {"-r", server.home().file("trees/" + title), into});
        EXPECT_EQ(diff.status, 0) << title << "\n" << diff.out << diff.err;
    }
    /* the segment the database lost is kept: the next backup went behind it */
    ASSERT_TRUE(server.machine().Shutdown());
    std::vector<std::string> recorded = e2etest::Lines(server.Backups());
    auto at = std::find(recorded.begin(), recorded.end(), "backup Next 1");
    ASSERT_NE(at, recorded.end()) << server.Backups();
    ASSERT_NE(at + 1, recorded.end());
    EXPECT_EQ((at + 1)->rfind("segment 3 0 ", 0), 0u) << server.Backups();
}

} // namespace
