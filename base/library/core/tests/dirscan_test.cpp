// Directory scans: direct, snapshot, contents size and the recursive scan's order and texts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/context.h"
#include "core/dirscan.h"
#include "core/objbase.h"
#include "hvtest.h"

namespace fs = std::filesystem;

namespace {

using Calls = std::vector<std::pair<std::string, std::string>>; // (directory text, entry)

// Cookie state for record. calls keeps growing for as long as the recorder lives, so a recorder
// handed to a second scan counts on from the first one.
struct Recorder {
    Calls calls;
    size_t stopAfter = 0; // 0: never stop
};

int32_t record(const char* directory, const char* name, void* cookie) {
    auto* recorder = static_cast<Recorder*>(cookie);
    recorder->calls.emplace_back(directory, name);
    // 1 asks the scan to go on, 0 to stop. The entry is stored before the test, so the stopping
    // entry is recorded too: with stopAfter 2 the sizes 1 and 2 give 1 and then 0.
    return recorder->stopAfter == 0 || recorder->calls.size() < recorder->stopAfter ? 1 : 0;
}

// Drops the order, because a file system hands out directory entries in no promised order.
// Repeated names collapse as well, so a check on how often an entry came has to look at
// calls.size().
std::set<std::string> names(const Calls& calls) {
    std::set<std::string> out;
    for (const auto& call : calls)
        out.insert(call.second);
    return out;
}

class DirScanTest : public ::testing::Test {
protected:
    // A fatal failure in SetUp keeps the test body from running, so no scan starts without a
    // context.
    void SetUp() override { ASSERT_EQ(ContextInitialize(), 1); }
    hvtest::TempHome home;
};

} // namespace

TEST_F(DirScanTest, DirectScanReportsEveryEntryButTheDotsAndStopsWhenAsked) {
    home.write("d/a", "1");
    home.write("d/b", "2");
    home.write("d/sub/c", "3");
    const std::string d = home.file("d");
    Recorder all;
    ASSERT_EQ(DirScanDirect(d.c_str(), record, &all), 1);
    EXPECT_EQ(names(all.calls), (std::set<std::string>{"a", "b", "sub"}));
    for (const auto& call : all.calls)
        EXPECT_EQ(call.first, d);

    Recorder first;
    first.stopAfter = 1;
    // A stopped scan returns 0, as does the missing directory below. The number of recorded calls
    // is what tells the two apart.
    EXPECT_EQ(DirScanDirect(d.c_str(), record, &first), 0);
    EXPECT_EQ(first.calls.size(), 1u);
    // The recorder already holds one call, so the first entry here brings the size to 2. As 2 < 1
    // is false, record asks for a stop again, and the total of 2 shows one call per scan.
    EXPECT_EQ(DirScan(d.c_str(), record, &first), 0);
    EXPECT_EQ(first.calls.size(), 2u);

    Recorder none;
    EXPECT_EQ(DirScanDirect(home.file("missing").c_str(), record, &none), 0);
    EXPECT_EQ(DirScan(home.file("missing").c_str(), record, &none), 0);
    EXPECT_TRUE(none.calls.empty());
}

TEST_F(DirScanTest, SnapshotScanVisitsWhatExistedAtTheStartWhateverTheCallbackDoes) {
    std::set<std::string> initial;
    for (int i = 0; i < 200; ++i) {
        std::string name = "file" + std::to_string(i);
        home.write("d/" + name, "x");
        initial.insert(name);
    }
    struct Churn {
        std::set<std::string> seen;
        int created = 0;
    } churn;
    // Removes the entry it was given and adds a new one, so the directory changes under the scan
    // at each call. The lambda captures nothing, which lets it convert to a plain function
    // pointer; its state travels through the cookie.
    auto deleteAndCreate = [](const char* directory, const char* name, void* cookie) -> int32_t {
        auto* c = static_cast<Churn*>(cookie);
        c->seen.insert(name);
        fs::remove(std::string(directory) + "/" + name);
        hvtest::WriteFile(std::string(directory) + "/new" + std::to_string(c->created++), "y");
        return 1;
    };
    ASSERT_EQ(DirScan(home.file("d").c_str(), deleteAndCreate, &churn), 1);
    EXPECT_EQ(churn.seen, initial);
    // created rises once per call. A set would hide an entry visited twice, so it takes this count
    // together with the set to prove one visit for each of the 200 files.
    EXPECT_EQ(churn.created, 200);
}

TEST_F(DirScanTest, ContentsSizeAddsEveryEntryToTheCallersTotal) {
    home.write("d/ten", std::string(10, 'a'));
    home.write("d/twenty", std::string(20, 'b'));
    home.write("d/sub/deep", std::string(1000, 'c')); // not counted: not recursive
    // The subdirectory counts with its own lstat size, which differs between file systems, so it
    // is measured and not written as a constant.
    struct stat sub;
    ASSERT_EQ(lstat(home.file("d/sub").c_str(), &sub), 0);
    // A start value other than zero shows that the size is added and not stored: 5 + 10 + 20 = 35,
    // plus the size of the directory entry sub.
    int64_t total = 5;
    ASSERT_EQ(DirGetContentsSize(&total, home.file("d").c_str()), 1);
    EXPECT_EQ(total, 5 + 10 + 20 + int64_t(sub.st_size));
    EXPECT_EQ(DirGetContentsSize(&total, home.file("missing").c_str()), 0);
}

TEST_F(DirScanTest, RecursiveScanReportsADirectoryBeforeItsSubdirectories) {
    home.write("r/f1", "1");
    home.write("r/d/f2", "2");
    const std::string root = home.file("r");
    Recorder relative;
    // The last argument chooses the directory text. With 1 it is relative to the root, "" and then
    // "d/"; with 0 it starts with the root path and a slash.
    ASSERT_EQ(DirScanDirectRecursive(root.c_str(), record, &relative, 1), DIR_SCAN_COMPLETE);
    ASSERT_EQ(relative.calls.size(), 3u);
    // f1 and d may come in either order, so the first two calls are compared as a set. f2 has a
    // fixed place, because the root is listed to its end before d is entered.
    EXPECT_EQ(names(Calls(relative.calls.begin(), relative.calls.begin() + 2)),
              (std::set<std::string>{"f1", "d"}));
    EXPECT_EQ(relative.calls[0].first, "");
    EXPECT_EQ(relative.calls[1].first, "");
    EXPECT_EQ(relative.calls[2], (std::pair<std::string, std::string>{"d/", "f2"}));

    Recorder absolute;
    ASSERT_EQ(DirScanDirectRecursive(root.c_str(), record, &absolute, 0), DIR_SCAN_COMPLETE);
    ASSERT_EQ(absolute.calls.size(), 3u);
    EXPECT_EQ(absolute.calls[0].first, root + "/");
    EXPECT_EQ(absolute.calls[2], (std::pair<std::string, std::string>{root + "/d/", "f2"}));
}

TEST_F(DirScanTest, RecursiveScanEntersSubdirectoriesDepthFirstInTheOrderMet) {
    for (const char* file : {"t/a/x/f", "t/a/y/g", "t/b/h", "t/c/z/i", "t/top"})
        home.write(file, "");
    Recorder scan;
    ASSERT_EQ(DirScanDirectRecursive(home.file("t").c_str(), record, &scan, 1), DIR_SCAN_COMPLETE);

    // Rebuild the expected order from the order in which each directory's entries came.
    std::vector<std::pair<std::string, std::vector<std::string>>> groups;
    // A new group starts whenever the directory text changes. If one directory's entries came in
    // two separate runs, it would form two groups and seen would no longer match the expected
    // list.
    for (const auto& [directory, name] : scan.calls) {
        if (groups.empty() || groups.back().first != directory)
            groups.push_back({directory, {}});
        groups.back().second.push_back(name);
    }
    std::vector<std::string> expected;
    std::vector<std::string> pending{""};
    // Gives a directory's entries in the order the scan met them, or an empty vector when the scan
    // reported none for it.
    auto children = [&](const std::string& directory) {
        for (const auto& group : groups)
            if (group.first == directory)
                return group.second;
        return std::vector<std::string>{};
    };
    while (!pending.empty()) { // pre-order: a directory, then its subdirectories in order met
        std::string directory = pending.back();
        pending.pop_back();
        expected.push_back(directory);
        std::vector<std::string> subdirectories;
        for (const auto& name : children(directory))
            if (fs::is_directory(home.file("t/" + directory + name)))
                subdirectories.push_back(directory + name + "/");
        // pending is a stack popped from the back, hence the reverse insertion. If a was met
        // before b, b goes in first and a is popped next; a's own subdirectories then land above b
        // and are visited before it.
        pending.insert(pending.end(), subdirectories.rbegin(), subdirectories.rend());
    }
    std::vector<std::string> seen;
    for (const auto& group : groups)
        seen.push_back(group.first);
    // Directories without entries report nothing; the rest come in pre-order, each once.
    std::vector<std::string> expectedWithEntries;
    for (const auto& directory : expected)
        if (!children(directory).empty())
            expectedWithEntries.push_back(directory);
    EXPECT_EQ(seen, expectedWithEntries);
    // Four entries in t, two in t/a, and one each in a/x, a/y, b, c and c/z: 4 + 2 + 5 = 11.
    EXPECT_EQ(scan.calls.size(), 11u);
}

TEST_F(DirScanTest, RecursiveScanStopsFailsAndNeverFollowsALinkLoop) {
    home.write("r/d1/d2/f", "");
    // The link leads from r/d1 back up to r, so a scan that entered it would meet d1 again below
    // itself.
    fs::create_directory_symlink(home.file("r"), home.file("r/d1/loop"));
    Recorder all;
    ASSERT_EQ(DirScanDirectRecursive(home.file("r").c_str(), record, &all, 1), DIR_SCAN_COMPLETE);
    EXPECT_EQ(all.calls.size(), 4u); // d1, d2, loop (reported, not entered), f

    int32_t before = ObjCount();
    Recorder stop;
    // The root holds d1 alone, so the second call comes from inside d1 and the stop happens below
    // the top level.
    stop.stopAfter = 2;
    EXPECT_EQ(DirScanDirectRecursive(home.file("r").c_str(), record, &stop, 1), DIR_SCAN_STOPPED);
    EXPECT_EQ(stop.calls.size(), 2u);
    EXPECT_EQ(ObjCount(), before); // the pending tree went with the stop

    Recorder none;
    // The recursive scan has a result of its own for a failure, apart from a stop, where the plain
    // scans return 0 for both.
    EXPECT_EQ(DirScanDirectRecursive(home.file("missing").c_str(), record, &none, 1), DIR_SCAN_ERROR);
    EXPECT_TRUE(none.calls.empty());
}
