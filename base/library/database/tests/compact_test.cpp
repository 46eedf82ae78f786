// Compaction: ids kept, the records file exactly the live records in id order, the highest
// id kept, filters, table lists, and a failure that leaves the live files as they were.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/list.h"
#include "database/dbbackup.h"
#include "database/dbcompact.h"
#include "dbfixture.h"

using dbtest::DbTest;
using dbtest::FileBytes;
using dbtest::Media;
using dbtest::MediaO;

namespace fs = std::filesystem;

namespace {

uint32_t word(const std::string& bytes, size_t at) {
    return uint8_t(bytes[at]) | uint8_t(bytes[at + 1]) << 8 | uint8_t(bytes[at + 2]) << 16 |
           uint32_t(uint8_t(bytes[at + 3])) << 24;
}

/* (record id, length) of each record of a records file, walking it from its start. */
std::vector<std::pair<int32_t, int32_t>> records(const std::string& path) {
    std::string bytes = hvtest::ReadFile(path);
    std::vector<std::pair<int32_t, int32_t>> out;
    for (size_t at = 0; at + 44 <= bytes.size();) {
        int32_t length = int32_t(word(bytes, at));
        if (length < 44)
            break;
        out.emplace_back(int32_t(word(bytes, at + dbtest::kIdPlace)), length);
        at += size_t(length);
    }
    return out;
}

class Compact : public DbTest {
protected:
    /* Compacts with the live handle closed, then opens it again. */
    int32_t compact(ListO* tables = nullptr, DbCompactFilterT filter = nullptr, void* data = nullptr) {
        close();
        int32_t ok = DbCompactDatabaseWithFilter("TestDatabase", tables, filter, data);
        EXPECT_TRUE(open());
        return ok;
    }

    bool deleteId(int32_t id) { return IndxDeleteObjectFromTable(table_, "Id", id, nullptr) == 1; }

    std::vector<std::string> leftovers() {
        std::vector<std::string> found;
        for (const char* leaf : {"Indexes", "Records", "Attributes"})
            for (const auto& entry : fs::directory_iterator(dir(leaf)))
                if (entry.path().filename().string().find(".new") != std::string::npos)
                    found.push_back(entry.path().string());
        return found;
    }
};

TEST_F(Compact, DeletedRecordsGoAndIdsStay) {
    for (const char* b : {"B1", "B2", "B3", "B4"})
        add(b, 0, 1, "ext");
    ASSERT_TRUE(deleteId(2));
    ASSERT_TRUE(deleteId(3));
    int32_t one = offsetOf(1), four = offsetOf(4);
    ASSERT_EQ(compact(), 1);
    auto left = records(recordsFile());
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].first, 1);
    EXPECT_EQ(left[1].first, 4);
    EXPECT_EQ(FileBytes(recordsFile()), int64_t(left[0].second + left[1].second));
    EXPECT_EQ(offsetOf(1), 0);
    EXPECT_EQ(offsetOf(4), left[0].second);
    EXPECT_NE(four, offsetOf(4));
    (void)one;
    EXPECT_EQ(IndxNextId(table_), 5);
    EXPECT_EQ(add("B5"), 5);
    EXPECT_EQ(order("Barcode"), (std::vector<int32_t>{1, 4, 5}));
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Compact, HalfTheRecordsDeletedGivesExactlyTheLiveBytesInIdOrder) {
    constexpr int kRecords = 3000;
    std::map<int32_t, std::string> live;
    for (int i = 1; i <= kRecords; i++) {
        std::string barcode = "BC" + std::to_string(i * 7919 % 100000);
        ASSERT_EQ(add(barcode.c_str(), i % 3, i % 17, std::string(size_t(i % 40), 'x').c_str()), i);
        live[i] = barcode;
    }
    for (int i = 2; i <= kRecords; i += 2)
        ASSERT_TRUE(deleteId(i));
    for (int i = 1; i <= kRecords; i += 10) { // grown copies move to the end of the file
        MediaO* m = Media(live[i].c_str(), 5, 5, std::string(100, 'y').c_str(), i);
        ASSERT_EQ(IndxModifyObject(table_, m), 1);
        ObjRelease(&m);
    }
    for (int i = 2; i <= kRecords; i += 2)
        live.erase(i);
    int64_t liveBytes = 0;
    for (auto& [id, barcode] : live) {
        ObjDataT blob{0, nullptr};
        ASSERT_EQ(IndxRetriveRecord(&blob, table_, offsetOf(id)), 1);
        liveBytes += blob.size;
        MemFree(&blob.data);
    }
    ASSERT_GT(FileBytes(recordsFile()), liveBytes);

    ASSERT_EQ(compact(), 1);
    EXPECT_EQ(FileBytes(recordsFile()), liveBytes);
    std::vector<int32_t> ids;
    for (auto& [id, length] : records(recordsFile()))
        ids.push_back(id);
    std::vector<int32_t> expected;
    for (auto& [id, barcode] : live)
        expected.push_back(id);
    EXPECT_EQ(ids, expected) << "back to back, in id order";
    EXPECT_EQ(order("Id"), expected);
    for (auto& [id, barcode] : live) {
        MediaO* m = byBarcode(barcode.c_str());
        ASSERT_NE(m, nullptr) << barcode;
        EXPECT_EQ(m->id, id);
        ObjRelease(&m);
    }
    EXPECT_EQ(IndxNextId(table_), kRecords + 1);
}

int32_t dropAll(const char*, DbBackupRecordO*, void* seen) {
    ++*static_cast<int*>(seen);
    return 0;
}

int32_t keepOdd(const char* table, DbBackupRecordO* record, void*) {
    EXPECT_STREQ(table, "Media");
    return record->id % 2;
}

TEST_F(Compact, FiltersDropRecordsAndTheTableStaysDefined) {
    for (const char* b : {"B1", "B2", "B3", "B4"})
        add(b);
    ASSERT_EQ(compact(nullptr, keepOdd), 1);
    EXPECT_EQ(order("Id"), (std::vector<int32_t>{1, 3}));
    int seen = 0;
    ASSERT_EQ(compact(nullptr, dropAll, &seen), 1);
    EXPECT_EQ(seen, 2);
    EXPECT_TRUE(order("Id").empty());
    EXPECT_EQ(FileBytes(recordsFile()), 0);
    EXPECT_EQ(IndxNextId(table_), 5);
    EXPECT_EQ(add("B5"), 5);
}

TEST_F(Compact, AListCompactsOnlyTheTablesNamed) {
    add("B1");
    add("B2");
    ASSERT_TRUE(deleteId(1));
    IndxTableO* other = nullptr;
    ASSERT_EQ(IndxOpenTableInternal(&other, db_, "Other", "Other", dbtest::kMediaMagic, dbtest::kMediaFormat,
                                    dbtest::kMediaFields, 0, INDX_VERSION_ANY),
              1);
    std::swap(other, table_);
    add("O1");
    add("O2");
    ASSERT_TRUE(deleteId(1));
    std::swap(other, table_);
    IndxReleaseTable(&other);
    close();
    std::string otherIndex = hvtest::ReadFile(dir("Indexes") + "/Other");
    std::string otherRecords = hvtest::ReadFile(recordsFile("Other"));
    ListO* only = dbtest::Names({"media"});
    EXPECT_EQ(DbCompactDatabaseWithFilter("TestDatabase", only, nullptr, nullptr), 1);
    ObjRelease(&only);
    EXPECT_EQ(hvtest::ReadFile(dir("Indexes") + "/Other"), otherIndex);
    EXPECT_EQ(hvtest::ReadFile(recordsFile("Other")), otherRecords);
    EXPECT_EQ(records(recordsFile()).size(), 1u);
    ListO* missing = dbtest::Names({"Absent"});
    EXPECT_EQ(DbCompactDatabaseWithFilter("TestDatabase", missing, nullptr, nullptr), 0);
    ObjRelease(&missing);
    ASSERT_TRUE(open());
    EXPECT_EQ(order("Id"), std::vector<int32_t>{2});
    EXPECT_TRUE(leftovers().empty());
}

TEST_F(Compact, AFailedRebuildLeavesTheLiveFilesAsTheyWere) {
    add("B1");
    add("B2");
    ASSERT_TRUE(deleteId(1));
    close();
    std::string index = hvtest::ReadFile(dir("Indexes") + "/Media");
    std::string recs = hvtest::ReadFile(recordsFile());
    // A directory where the new records file must go: the new table cannot be made.
    fs::create_directories(recordsFile() + ".new");
    EXPECT_EQ(DbCompactDatabase("TestDatabase", nullptr), 0);
    EXPECT_EQ(hvtest::ReadFile(dir("Indexes") + "/Media"), index);
    EXPECT_EQ(hvtest::ReadFile(recordsFile()), recs);
    EXPECT_FALSE(fs::exists(dir("Indexes") + "/Media.new"));
    fs::remove(recordsFile() + ".new");
    EXPECT_EQ(DbCompactDatabase("", nullptr), 0);
    ObjStringO* notAList = ObjStringNew("Media");
    EXPECT_EQ(DbCompactDatabase("TestDatabase", reinterpret_cast<ListO*>(notAList)), 0);
    ObjRelease(&notAList);
    ASSERT_TRUE(open());
    EXPECT_EQ(order("Id"), std::vector<int32_t>{2});
}

} // namespace
