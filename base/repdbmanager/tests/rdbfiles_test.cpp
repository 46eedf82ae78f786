// Storage files in-process, each file read back by a python3 decoder of the s-record layout
// and fileindex.bin by the object reader: ascending runs fill numbered files of
// RecordsPerStorageFile records, records below every file, equal to a file's bounds and
// inside a full file land where the placement rules put them, a table without index fills
// its last file and then the next, numbers already on disk are skipped, an append or merge
// cut off by a kill is put back in step, and a process killed at random points of a few
// hundred merges loses no record of an ended run.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "coretest.h"
#include "hvtest.h"
#include "rdbtestkit.h"
#include "repdbmanager/rdbfiles.h"
#include "repdbmanager/rdbstore.h"

namespace {

using rdbtest::Entry;
using rdbtest::IndexEntries;
using rdbtest::StoreHome;
using rdbtest::StoreRun;

class RdbFiles : public hvtest::CoreTest {
protected:
    RdbFiles() { checkBlocks_ = false; } // the templates of the kinds stay for the process
};

std::vector<int32_t> range(int32_t from, int32_t to) {
    std::vector<int32_t> ids;
    for (int32_t i = from; i <= to; i++)
        ids.push_back(i);
    return ids;
}

/* every file of the index decoded: its ids agree with its entry, ascending within the file
 * and from file to file; all ids in index order */
std::vector<int32_t> checkedIds(const StoreHome& store, const std::string& table, bool indexed) {
    std::vector<int32_t> all;
    std::vector<Entry> entries = IndexEntries(store.Table(table));
    std::vector<std::string> files;
    for (const Entry& e : entries)
        files.push_back(store.Table(table) + "/" + e.name);
    bool ok = false;
    std::vector<std::vector<int32_t>> decoded = rdbtest::DecodeStorageFiles(store.home, files, indexed, &ok);
    EXPECT_TRUE(ok);
    if (decoded.size() != entries.size())
        return all;
    for (size_t i = 0; i < entries.size(); i++) {
        const Entry& e = entries[i];
        const std::vector<int32_t>& ids = decoded[i];
        EXPECT_EQ(int32_t(ids.size()), e.records) << e.name;
        struct stat st;
        EXPECT_EQ(stat(files[i].c_str(), &st), 0);
        EXPECT_EQ(st.st_size, e.size) << e.name;
        if (indexed && !ids.empty()) {
            EXPECT_EQ(ids.front(), e.first) << e.name;
            EXPECT_EQ(ids.back(), e.last) << e.name;
            EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end())) << e.name;
            if (!all.empty()) {
                EXPECT_LE(all.back(), ids.front()) << e.name;
            }
        }
        all.insert(all.end(), ids.begin(), ids.end());
    }
    return all;
}

std::vector<std::string> names(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& e : entries)
        out.push_back(e.name + ":" + std::to_string(e.records));
    return out;
}

TEST_F(RdbFiles, AscendingRecordsFillNumberedFilesInOrder) {
    StoreHome store(1000);
    ASSERT_TRUE(store.started);
    ASSERT_EQ(StoreRun("Asc", true, range(1, 2500)), 2500);
    EXPECT_EQ(names(IndexEntries(store.Table("Asc"))),
              (std::vector<std::string>{"0:1000", "1:1000", "2:500"}));
    EXPECT_EQ(checkedIds(store, "Asc", true), range(1, 2500));
    std::vector<Entry> entries = IndexEntries(store.Table("Asc"));
    EXPECT_EQ(entries[1].first, 1001);
    EXPECT_EQ(entries[2].last, 2500);

    // one record inside the full file 0: 1000 stay under its name, a new file after it
    ASSERT_EQ(StoreRun("Asc", true, {500}), 1);
    EXPECT_EQ(names(IndexEntries(store.Table("Asc"))),
              (std::vector<std::string>{"0:1000", "3:1", "1:1000", "2:500"}));
    std::vector<int32_t> want = range(1, 2500);
    want.insert(std::upper_bound(want.begin(), want.end(), 500), 500);
    EXPECT_EQ(checkedIds(store, "Asc", true), want);
    EXPECT_FALSE(
        hvtest::RunProgram("/bin/sh", {"-c", "ls '" + store.Table("Asc") + "' | grep _temp_"}).status == 0);
}

TEST_F(RdbFiles, PlacementAtTheEdgesOfFiles) {
    StoreHome store(10);
    ASSERT_TRUE(store.started);
    ASSERT_EQ(StoreRun("Edges", true, {100, 110, 120, 130, 140}), 5);
    // below every file: a new file at the front with the next number
    ASSERT_EQ(StoreRun("Edges", true, {50}), 1);
    EXPECT_EQ(names(IndexEntries(store.Table("Edges"))), (std::vector<std::string>{"1:1", "0:5"}));
    // equal to the last index of a file with space: appended
    ASSERT_EQ(StoreRun("Edges", true, {140}), 1);
    EXPECT_EQ(names(IndexEntries(store.Table("Edges"))), (std::vector<std::string>{"1:1", "0:6"}));
    // equal to the first index (below the last): merged in after the one stored
    ASSERT_EQ(StoreRun("Edges", true, {100}), 1);
    EXPECT_EQ(checkedIds(store, "Edges", true),
              (std::vector<int32_t>{50, 100, 100, 110, 120, 130, 140, 140}));
    // a number taken by an unlisted file on disk is skipped
    hvtest::WriteFile(store.Table("Edges") + "/2", "left by an interrupted run");
    ASSERT_EQ(StoreRun("Edges", true, {10}), 1);
    EXPECT_EQ(IndexEntries(store.Table("Edges"))[0].name, "3");
    EXPECT_EQ(hvtest::ReadFile(store.Table("Edges") + "/2"), "left by an interrupted run");
}

TEST_F(RdbFiles, ATableWithoutIndexFillsItsLastFileThenTheNext) {
    StoreHome store(4);
    ASSERT_TRUE(store.started);
    ASSERT_EQ(StoreRun("Plain", false, {9, 3, 7, 1, 5, 2}), 6);
    EXPECT_EQ(names(IndexEntries(store.Table("Plain"))), (std::vector<std::string>{"0:4", "1:2"}));
    ASSERT_EQ(StoreRun("Plain", false, {8}), 1);
    EXPECT_EQ(names(IndexEntries(store.Table("Plain"))), (std::vector<std::string>{"0:4", "1:3"}));
    EXPECT_EQ(checkedIds(store, "Plain", false).size(), 7u);
}

TEST_F(RdbFiles, AFileOfAnotherFormatIsNotWrittenInto) {
    StoreHome store(10);
    ASSERT_TRUE(store.started);
    ASSERT_EQ(StoreRun("Fmt", true, {1, 5}), 2);
    EXPECT_EQ(StoreRun("Fmt", true, {3}, nullptr, {"EXTRA"}), 0);
    EXPECT_EQ(checkedIds(store, "Fmt", true), (std::vector<int32_t>{1, 5}));
}

TEST_F(RdbFiles, ACutOffAppendAndACutOffMergeArePutBackInStep) {
    StoreHome store(4);
    ASSERT_TRUE(store.started);
    ASSERT_EQ(StoreRun("Cut", true, {10, 20, 30}), 3);
    const std::string dir = store.Table("Cut");
    // records appended after the index was written: not counted, cut off
    const std::string good = hvtest::ReadFile(dir + "/0");
    {
        ListO* fields = rdbtest::Fields(true);
        std::string tail = rdbtest::Image(fields, 40, true);
        ObjRelease(&fields);
        hvtest::WriteFile(dir + "/0", good + tail + tail.substr(0, 5));
    }
    ASSERT_EQ(StoreRun("Cut", true, {15}), 1);
    EXPECT_EQ(checkedIds(store, "Cut", true), (std::vector<int32_t>{10, 15, 20, 30}));

    // merges cut off after the index named the first temporary file: before it was renamed
    // over the file (the old file still there), and after (the index not yet rewritten)
    for (bool renamed : {false, true}) {
        RdbTableInfoO* table = nullptr;
        ASSERT_EQ(RDBFindTable(&table, "Cut"), 1);
        ListO* index = nullptr;
        ASSERT_EQ(RDBReadFileIndex(&index, "Cut"), 1);
        auto* entry = static_cast<RdbIndexEntryO*>(index->first->item);
        const std::string name = entry->name;
        MemFree(&entry->name);
        entry->name = StrDuplicateIntoPool((name + "_temp_0").c_str(), MemGetDefaultPoolId());
        RDBWriteFileIndex(table, index);
        ObjRelease(&index);
        ObjRelease(&table);
        if (!renamed) {
            ASSERT_EQ(rename((dir + "/" + name).c_str(), (dir + "/" + name + "_temp_0").c_str()), 0);
            hvtest::WriteFile(dir + "/" + name, good);
        }
        ASSERT_TRUE(store.Restart());
        ASSERT_EQ(RDBReadFileIndex(&index, "Cut"), 1);
        ObjRelease(&index);
        EXPECT_EQ(names(IndexEntries(dir)), (std::vector<std::string>{name + ":4"})) << renamed;
        EXPECT_EQ(checkedIds(store, "Cut", true), (std::vector<int32_t>{10, 15, 20, 30})) << renamed;
    }
}

TEST_F(RdbFiles, AProcessKilledDuringMergesLosesNoRecordOfAnEndedRun) {
    StoreHome store(40);
    ASSERT_TRUE(store.started);
    store.Stop();
    const std::string notes = store.home.file("runs.notes");
    // run r stores 12 ids spread over the whole range, so nearly every record is merged in:
    // some 30 runs make a few hundred merges
    auto idsOf = [](int32_t r) {
        std::vector<int32_t> ids;
        for (int32_t k = 0; k < 12; k++)
            ids.push_back((k * 811 + r * 37) % 10000);
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    std::mt19937 random(20261229);
    int32_t next = 0;
    std::map<int32_t, int32_t> expected;
    for (int round = 0; next < 30 && round < 40; round++) {
        const int32_t from = next;
        const int pid = hvtest::StartChild([&] {
            RDBSetTimeSource(rdbtest::FixedClock);
            if (RDBStorageInit() != 1)
                return 3;
            RDBSetRecordsPerStorageFile(40);
            for (int32_t r = from;; r++) {
                if (StoreRun("Killed", true, idsOf(r)) != 12)
                    return 4;
                hvtest::AppendLine(notes, "done " + std::to_string(r));
            }
        });
        ASSERT_GT(pid, 0);
        const size_t wanted = size_t(next) + 1 + random() % 5;
        ASSERT_TRUE(
            hvtest::WaitFor([&] { return hvtest::LinesStartingWith(notes, "done ").size() >= wanted; },
                            std::chrono::seconds(60)));
        kill(pid, SIGKILL);
        hvtest::WaitExit(pid);
        std::vector<std::string> done = hvtest::LinesStartingWith(notes, "done ");
        for (int32_t r = next; r < int32_t(done.size()); r++)
            for (int32_t id : idsOf(r))
                expected[id]++;
        next = int32_t(done.size());

        // a new start reads the index and finds every record of the ended runs
        ASSERT_TRUE(store.Restart());
        ListO* index = nullptr;
        ASSERT_EQ(RDBReadFileIndex(&index, "Killed"), 1) << "after kill " << round;
        ObjRelease(&index);
        store.Stop();
        std::map<int32_t, int32_t> found;
        for (int32_t id : checkedIds(store, "Killed", true))
            found[id]++;
        for (auto [id, count] : expected)
            ASSERT_GE(found[id], count) << "id " << id << " after kill " << round;
    }
    EXPECT_GE(next, 30);
}

} // namespace
