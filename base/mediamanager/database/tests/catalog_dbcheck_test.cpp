// The media database check on a database built here: a segment whose media record is gone
// and a backup whose new stream has a gap are found, mode 3 compacts both away and a
// second check is clean, mode 2 changes nothing unless the newest backup is of the
// database, mode 4 lists one line per compact record, and the index check finds no fault
// in a sound database.
#include <fcntl.h>
#include <sys/stat.h>

#include <map>

#include "../../tests/catalogfixture.h"
#include "database/records.h"
#include "dbcheck.h"

namespace {

using cattest::CatalogTest;

// Two backups of one stream each, length 100. The stream of good_ is covered by its segment from 0
// to 100, so it stays whole when the second segment, on an id that has no media record, goes. The
// stream of broken_ has 0 to 40 and 60 to 100, so 20 are missing at 40. That makes four committed
// segments before a check and one after compaction.
class DbCheckTest : public CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        // Set before the data is built and put back to 0 in TearDown, so the setting does not
        // carry over into other tests of the same process.
        MedDbCheckSetConsole(1);
        good_ = medtest::newId();
        broken_ = medtest::newId();
        UniqueT m1 = media("one"), gone = medtest::newId(), stream = medtest::newId(), gap = medtest::newId();
        UniqueT s1 = session(1, 1), s2 = session(2, 1);
        store(record(good_, s1, {{stream, 100}}),
              {segment(m1, stream, good_, s1, 0, 100), segment(gone, stream, good_, s1, 0, 40)});
        store(record(broken_, s2, {{gap, 100}}),
              {segment(m1, gap, broken_, s2, 0, 40), segment(m1, gap, broken_, s2, 60, 40)});
        // The third backup refers to the stream of good_ without segments of its own. Clearing
        // newStream makes it an old stream, which a listing shows under a type different from that
        // of the two new ones.
        MedMgrBackupRecordO* incremental = record(medtest::newId(), session(3, 1), {{stream, 100}});
        static_cast<BackupIndexStreamMapEntryO*>(incremental->streamMap->first->item)->newStream = 0;
        store(incremental, {});
        MedMgrBackupIndexO* copy = nullptr;
        ObjCreate(&copy, MedMgrBackupIndexO, MEDMGR_BACKUP_INDEX_MAGIC, MEDMGR_BACKUP_INDEX_FORMAT,
                  MemGetDefaultPoolId());
        copy->BackupId = good_;
        copy->Mid = m1;
        copy->SessionId = s1;
        int32_t id = 0;
        IndxAddObjectToTable(&id, MedDbTable(MEDDB_TABLE_BACKUP_INDEX), copy);
        ObjRelease(&copy);
        // Records of the other tables, for the index check.
        for (const char* code : {"bc-2", "BC-1", "[bc]"}) {
            // The codes go in unsorted, and their order depends on how case is folded: '[' lies
            // between the upper and lower case letters in ASCII, so folding up gives BC-1, bc-2,
            // [bc] and folding down gives [bc], BC-1, bc-2.
            MedMgrBarcodeO* bc = nullptr;
            ObjCreate(&bc, MedMgrBarcodeO, MEDMGR_BARCODE_MAGIC, MEDMGR_BARCODE_FORMAT,
                      MemGetDefaultPoolId());
            bc->Barcode = medtest::dup(code);
            bc->Status = 2;
            bc->Mid = medtest::newId();
            MedDbNewBarcode(bc);
            ObjRelease(&bc);
            MedMgrAllocatedMediaO* a = nullptr;
            ObjCreate(&a, MedMgrAllocatedMediaO, MEDMGR_ALLOCATED_MEDIA_MAGIC, MEDMGR_ALLOCATED_MEDIA_FORMAT,
                      MemGetDefaultPoolId());
            a->ChangerId = medtest::newId();
            snprintf(a->Barcode, sizeof a->Barcode, "%s", code);
            MedDbAllocatedMediaAdd(a);
            ObjRelease(&a);
        }
    }
    void TearDown() override {
        MedDbCheckSetConsole(0);
        CatalogTest::TearDown();
    }

    /* check - a run of the mode; its standard output */
    std::string check(int32_t mode, int* called = nullptr, std::string* err = nullptr) {
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        // The callback reaches its counter through the void pointer, so it needs an int even when
        // the caller wants no count; ignored_ serves then. Both captures are ended below on every
        // path, since a second capture of a stream cannot start while one is open.
        EXPECT_EQ(MedDbCheck(
                      mode, [](void* n) { ++*static_cast<int*>(n); }, called != nullptr ? called : &ignored_),
                  1);
        std::string e = testing::internal::GetCapturedStderr();
        if (err != nullptr)
            *err = e;
        return testing::internal::GetCapturedStdout();
    }

    static bool has(const std::string& out, const std::string& line) {
        return out.find(line) != std::string::npos;
    }

    UniqueT good_, broken_;
    int ignored_ = 0;
};

TEST_F(DbCheckTest, FindsTheOrphanSegmentAndTheIncompleteStreamAndCompactsThemAway) {
    int called = 0;
    std::string out = check(MEDDB_CHECK_ONLY, &called);
    EXPECT_EQ(called, 1);
    EXPECT_TRUE(has(out, "Segment: No media record\n")) << out;
    EXPECT_TRUE(has(out, "is incomplete\n"));
    EXPECT_TRUE(has(out, "1 segments with no media\n"));
    // Two segments of good_ and two of broken_.
    EXPECT_EQ(committedCount(), 4) << "checking alone changes nothing";

    out = check(MEDDB_CHECK_COMPACT);
    // Of the four segments, the one without media and the two of the incomplete backup go; the
    // segment covering good_ stays.
    EXPECT_EQ(committedCount(), 1);
    EXPECT_EQ(MedDbFindBackup(nullptr, &good_), 1);
    EXPECT_EQ(MedDbFindBackup(nullptr, &broken_), 0);

    out = check(MEDDB_CHECK_ONLY);
    EXPECT_FALSE(has(out, "Segment: No media record")) << out;
    EXPECT_FALSE(has(out, "is incomplete"));
    EXPECT_FALSE(has(out, "segments with no media"));
    EXPECT_EQ(MedDbCheckIndexes(), 0);
}

TEST_F(DbCheckTest, AnIndexFileThatIsNoIndexIsCountedCorruptAndKeepsItsTimes) {
    MedMgrBackupRecordO* b = find(good_);
    ASSERT_NE(b, nullptr);
    char* path = nullptr;
    // The path is a separate allocation, so it outlives the record released next and is freed at
    // the end of the test.
    ASSERT_EQ(MedDbGetIndexFilePath(&path, b->id), 1);
    ObjRelease(&b);
    hvtest::WriteFile(path, "this is no backup index");
    // The first entry is the access time and the second the modification time. Both lie far in the
    // past, so a check that read or rewrote the file without putting them back would show.
    struct timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path, old, 0), 0);
    std::string out = check(MEDDB_CHECK_ONLY);
    EXPECT_TRUE(has(out, "has corrupt index file\n")) << out;
    EXPECT_TRUE(has(out, "1 corrupt index files\n")) << out;
    struct stat after;
    ASSERT_EQ(stat(path, &after), 0);
    EXPECT_EQ(after.st_mtim.tv_sec, 1000000000);
    EXPECT_EQ(after.st_atim.tv_sec, 1000000000);
    MemFree(&path);
}

TEST_F(DbCheckTest, ModeTwoCompactsOnlyAfterABackupOfTheDatabase) {
    std::string err;
    // Refusing is not a failure: check() still expects the result 1, and the refusal shows in
    // standard error and the unchanged count.
    check(MEDDB_CHECK_COMPACT_IF_DB, nullptr, &err);
    EXPECT_EQ(err, "No changed made: Last Backup MUST be of the Halvoren Database\n");
    EXPECT_EQ(committedCount(), 4);

    // The added backup has no streams and no segments, so the drop from 4 to 1 comes from
    // compaction alone.
    MedMgrBackupRecordO* db = record(medtest::newId(), session(9, 1), {});
    db->pluginId = MEDDB_CHECK_DATABASE_PLUGIN;
    store(db, {});
    check(MEDDB_CHECK_COMPACT_IF_DB, nullptr, &err);
    EXPECT_EQ(err, "");
    EXPECT_EQ(committedCount(), 1);
}

TEST_F(DbCheckTest, ListingPrintsOneLinePerCompactRecordByType) {
    int called = 0;
    std::string out = check(MEDDB_CHECK_LIST, &called);
    EXPECT_EQ(called, 0) << "a listing checks nothing";
    std::map<char, int> byType;
    size_t lines = 0;
    for (size_t at = 0; at < out.size();) {
        size_t end = out.find('\n', at);
        std::string line = out.substr(at, end - at);
        ASSERT_GE(line.size(), 9u);
        // The first character of a line is the digit of its record type.
        byType[line[0]]++;
        lines++;
        at = end + 1;
    }
    // 3 backups, 2 new streams, 3 sessions, 4 segments, 1 media, 1 backup index, 1 old stream
    EXPECT_EQ(byType,
              (std::map<char, int>{{'1', 3}, {'2', 2}, {'3', 3}, {'4', 4}, {'5', 1}, {'6', 1}, {'7', 1}}));
    // The sum of the counts above, 3 + 2 + 3 + 4 + 1 + 1 + 1. The barcode and allocated media
    // records of the fixture give no line.
    EXPECT_EQ(lines, 15u);
    EXPECT_EQ(committedCount(), 4);
}

} // namespace
