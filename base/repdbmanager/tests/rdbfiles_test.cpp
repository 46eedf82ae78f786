// Storage files in-process, each file read back by a python3 decoder of the s-record layout
// and fileindex.bin by the object reader: ascending runs fill numbered files of
// RecordsPerStorageFile records, records below every file, equal to a file's bounds and
// inside a full file land where the placement rules put them, a table without index fills
// its last file and then the next, numbers already on disk are skipped, an append or merge
// cut off by a kill is put back in step, and a process killed at random points of a few
// hundred merges loses no record of an ended run; records of another format are converted
// (the file rewritten only when the format widens) and a conversion cut off is repaired.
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
#include "hv/bytes.h"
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

/* one record image of the fields: integer fields the id, string fields the field name and
 * the id ("NAME7") */
std::string namedImage(ListO* fields, int32_t id) {
    RepRecordO* record = RepMakeBlankRecord(fields, REP_STATE_NORMAL);
    ListNodeO* value = record->values->first;
    for (ListNodeO* node = fields->first; node != nullptr && value != nullptr;
         node = node->next, value = value->next) {
        auto* field = static_cast<RepRecordFieldO*>(value->item);
        auto* def = static_cast<RepFieldO*>(node->item);
        ObjRelease(&field->value);
        const std::string text =
            def->type == REP_TYPE_INTEGER ? std::to_string(id) : std::string(def->name) + std::to_string(id);
        RepEncodeData(&field->value, text.c_str(), def->type);
        field->state = REP_STATE_NORMAL;
    }
    uint8_t index[4] = {uint8_t(id), uint8_t(id >> 8), uint8_t(id >> 16), uint8_t(id >> 24)};
    void* bytes = nullptr;
    int32_t size = 0;
    RepSRecordsRecordBytes(&bytes, &size, record, index);
    std::string out(static_cast<char*>(bytes), size_t(size));
    MemFree(&bytes);
    ObjRelease(&record);
    return out;
}

/* fields by name: ID the integer primary index, any other a string */
ListO* namedFields(const std::vector<std::string>& names) {
    ListO* list = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    for (const std::string& n : names) {
        RepFieldO* f =
            rdbtest::NewField(n.c_str(), n == "ID" ? REP_TYPE_INTEGER : REP_TYPE_STRING, n == "ID");
        ListPushLastItem(list, &f);
    }
    return list;
}

int storeNamed(const char* table, const std::vector<std::string>& names, const std::vector<int32_t>& ids) {
    ListO* fields = namedFields(names);
    RdbStoringContextO* run = nullptr;
    int stored = -1;
    if (RDBBeginRecordStorage(&run, table, fields) == 1) {
        stored = 0;
        for (int32_t id : ids) {
            const std::string image = namedImage(fields, id);
            stored += RDBStoreRecord(run, image.data(), int32_t(image.size())) == 1;
        }
        RDBEndRecordStorage(&run);
    }
    ObjRelease(&fields);
    return stored;
}

/* a storage file decoded: its header's field names and each record as "index:v1,v2,..." in
 * header order, "?" for a value not Normal */
struct Decoded {
    std::vector<std::string> fields;
    std::vector<std::string> records;
};

Decoded decodeFile(const std::string& path) {
    Decoded d;
    const std::string bytes = hvtest::ReadFile(path);
    if (bytes.size() < 8)
        return d;
    const int32_t head = int32_t(hv::GetLe32(bytes.data()));
    void* object = nullptr;
    if (head < 8 || size_t(head) > bytes.size() ||
        ObjReconstructObjectFromMemory(&object, bytes.data() + 8, head - 8, REP_SRECORDS_INFO_MAGIC) != 1)
        return d;
    auto* info = static_cast<RepSRecordsInfoO*>(object);
    std::vector<int32_t> types;
    for (ListNodeO* node = info->fields->first; node != nullptr; node = node->next) {
        d.fields.push_back(static_cast<RepFieldO*>(node->item)->name);
        types.push_back(static_cast<RepFieldO*>(node->item)->type);
    }
    ObjRelease(&object);
    for (size_t at = size_t(head); at + 8 <= bytes.size();) {
        const int32_t length = int32_t(hv::GetLe32(bytes.data() + at));
        if (length < 8 || at + size_t(length) > bytes.size()) {
            d.records.push_back("torn");
            break;
        }
        void* rec = nullptr;
        std::string text = std::to_string(int32_t(hv::GetLe32(bytes.data() + at + 4))) + ":";
        if (ObjReconstructObjectFromMemory(&rec, bytes.data() + at + 8, length - 8, REP_RECORD_MAGIC) != 1) {
            text += "bad";
        } else {
            size_t i = 0;
            for (ListNodeO* node = static_cast<RepRecordO*>(rec)->values->first; node != nullptr;
                 node = node->next, i++) {
                auto* value = static_cast<RepRecordFieldO*>(node->item);
                if (i > 0)
                    text += ",";
                if (value->state != REP_STATE_NORMAL || value->value == nullptr)
                    text += "?";
                else if (i < types.size() && types[i] == REP_TYPE_INTEGER)
                    text += std::to_string(static_cast<ObjIntegerO*>(value->value)->value);
                else
                    text += static_cast<ObjStringO*>(value->value)->text;
            }
            ObjRelease(&rec);
        }
        d.records.push_back(text);
        at += size_t(length);
    }
    return d;
}

TEST_F(RdbFiles, RecordsOfAnotherFormatAreConvertedAndTheFileRewrittenOnlyWhenWidened) {
    StoreHome store(10);
    ASSERT_TRUE(store.started);
    const std::vector<std::string> own{"ID", "NAME", "A"};
    struct Case {
        const char* what;
        std::vector<std::string> incoming;
        std::vector<std::string> header; // of the file afterwards
        bool widened;
        const char* old1;  // record 1 of the file afterwards
        const char* added; // record 3 or 9 afterwards, %d the id
    } cases[] = {
        {"same", {"ID", "NAME", "A"}, {"ID", "NAME", "A"}, false, "1:1,NAME1,A1", "%d:%d,NAME%d,A%d"},
        {"reordered", {"ID", "A", "NAME"}, {"ID", "NAME", "A"}, false, "1:1,NAME1,A1", "%d:%d,NAME%d,A%d"},
        {"one more",
         {"ID", "NAME", "A", "B"},
         {"ID", "NAME", "A", "B"},
         true,
         "1:1,NAME1,A1,?",
         "%d:%d,NAME%d,A%d,B%d"},
        {"one less", {"ID", "NAME"}, {"ID", "NAME", "A"}, false, "1:1,NAME1,A1", "%d:%d,NAME%d,?"},
        {"each lacks one",
         {"ID", "b", "NAME"},
         {"ID", "NAME", "A", "b"},
         true,
         "1:1,NAME1,A1,?",
         "%d:%d,NAME%d,?,b%d"},
    };
    auto fill = [](const char* pattern, int32_t id) {
        char text[128];
        snprintf(text, sizeof text, pattern, id, id, id, id, id);
        return std::string(text);
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (bool merge : {false, true}) {
            const std::string table = std::string(merge ? "M" : "A") + std::to_string(n);
            ASSERT_EQ(storeNamed(table.c_str(), own, {1, 5}), 2);
            const std::string file = store.Table(table) + "/0";
            const std::string before = hvtest::ReadFile(file);
            const int32_t id = merge ? 3 : 9;
            ASSERT_EQ(storeNamed(table.c_str(), c.incoming, {id}), 1) << table;
            Decoded d = decodeFile(file);
            EXPECT_EQ(d.fields, c.header) << table;
            std::string old5 = std::string(c.old1);
            for (char& ch : old5)
                if (ch == '1')
                    ch = '5';
            const std::vector<std::string> want =
                merge ? std::vector<std::string>{c.old1, fill(c.added, 3), old5}
                      : std::vector<std::string>{c.old1, old5, fill(c.added, 9)};
            EXPECT_EQ(d.records, want) << table;
            // the python reader finds the same indexes, each file agreeing with its entry
            EXPECT_EQ(checkedIds(store, table, true),
                      merge ? (std::vector<int32_t>{1, 3, 5}) : (std::vector<int32_t>{1, 5, 9}))
                << table;
            EXPECT_EQ(names(IndexEntries(store.Table(table))), std::vector<std::string>{"0:3"}) << table;
            if (!merge) {
                const std::string after = hvtest::ReadFile(file);
                EXPECT_EQ(after.compare(0, before.size(), before) == 0, !c.widened) << table;
            }
            struct stat st;
            EXPECT_NE(stat((file + "_convtemp").c_str(), &st), 0) << table;
            n++;
        }
    }
}

TEST_F(RdbFiles, AnIndexCountingAConversionThatNeverReplacedTheOldFileIsRepaired) {
    StoreHome store(10);
    ASSERT_TRUE(store.started);
    ASSERT_EQ(storeNamed("Cut", {"ID", "NAME"}, {1, 2, 3}), 3);
    const std::string file = store.Table("Cut") + "/0";
    const std::string original = hvtest::ReadFile(file);
    // the index already counts the converted size, the file is the old one: the state a
    // kill between the two steps leaves
    std::vector<Entry> entries = IndexEntries(store.Table("Cut"));
    ASSERT_EQ(entries.size(), 1u);
    pid_t child = fork();
    if (child == 0) {
        ListO* fields = namedFields({"ID", "NAME", "WIDE"});
        RdbStoringContextO* run = nullptr;
        if (RDBBeginRecordStorage(&run, "Cut", fields) == 1) {
            // the conversion in full, then the file put back as it was before the rename
            const std::string image = namedImage(fields, 4);
            RDBStoreRecord(run, image.data(), int32_t(image.size()));
            rename(file.c_str(), (file + ".converted").c_str());
            hvtest::WriteFile(file, original);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(store.Restart());
    ASSERT_EQ(storeNamed("Cut", {"ID", "NAME"}, {5}), 1);
    Decoded d = decodeFile(file);
    EXPECT_EQ(d.records, (std::vector<std::string>{"1:1,NAME1", "2:2,NAME2", "3:3,NAME3", "5:5,NAME5"}));
    EXPECT_EQ(checkedIds(store, "Cut", true), (std::vector<int32_t>{1, 2, 3, 5}));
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
