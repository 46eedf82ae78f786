// Drive statistics on a test clock: the rate of a forced end sample, a rate below 1 KB/s
// that carries its bytes on, a forced sample in the second of the last one, the job fields
// of a record, event records, and recording that stays off without the announcements.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/objbase.h"
#include "core/objwrappers.h"
#include "coretest.h"
#include "devmgr.h"
#include "devmgrclient.h"
#include "devmgrstats.h"
#include "hvtest.h"
#include "reports/repfields.h"

namespace {

// Seconds as the statistics code sees them. Tests only move it forward and never reset it, so it
// carries over from one test to the next and checks have to be relative to it.
int32_t gNow = 1700000000;

int32_t testClock(int32_t* out) {
    *out = gNow;
    return 1;
}

// What a test needs from one posted record, copied out because the record may be released or
// reused after the post. rate is filled for driveperformance only, text for the other table only.
struct Post {
    std::string table;
    int32_t time;
    int64_t rate;
    int32_t jobId;
    std::string text;
};
std::vector<Post> gPosts;

// Fields are counted from 1 in the order of the table's fields file: n = 3 takes two steps from
// the first node. n must not exceed the number of fields, as the walk does not check for the end.
void* valueOf(void* record, int n) {
    ListNodeO* node = static_cast<RepRecordO*>(record)->values->first;
    for (int i = 1; i < n; ++i)
        node = node->next;
    return static_cast<RepRecordFieldO*>(node->item)->value;
}

// Stands in for the real post. Both tables keep the time in field 1 and the job id in field 5;
// field 3 is the rate of a performance record and field 2 the text of an event.
int32_t recordPost(int32_t, void* record, const char* table, const char*) {
    Post p{table, ObjGetInteger(valueOf(record, 1)), 0, ObjGetInteger(valueOf(record, 5)), ""};
    if (p.table == "driveperformance")
        p.rate = ObjGetInt64(valueOf(record, 3));
    else
        p.text = ObjGetString(valueOf(record, 2));
    gPosts.push_back(p);
    return 1;
}

class DriveStats : public hvtest::CoreTest {
protected:
    DriveStats() { checkBlocks_ = false; }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        DevMgrStatsClock = testClock;
        DevMgrStatsPost = recordPost;
        gPosts.clear();
        /* a copy of the tree's fields files: loading takes a lock file beside them */
        for (const char* table : {"driveperformance", "driveevents"})
            home_.write(
                std::string("fields/") + table + "fields",
                hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/reports/fields/" + table + "fields"));
        const std::string dir = home_.file("fields");
        ListO* performance = ListNewFromPool(0, MemGetDefaultPoolId());
        ASSERT_EQ(RepLoadTableFieldsFromDir("driveperformance", dir.c_str(), performance, 0), 1);
        // One performance record is built here and kept for the whole test, so its field list can
        // go. Events get a new record each time, which is why their field list is kept instead.
        gtDevMgrStats.performance = RepMakeBlankRecord(performance, 0);
        ObjRelease(&performance);
        gtDevMgrStats.eventFields = ListNewFromPool(0, MemGetDefaultPoolId());
        ASSERT_EQ(RepLoadTableFieldsFromDir("driveevents", dir.c_str(), gtDevMgrStats.eventFields, 0), 1);
        // The flag and the device both have to be in place before DevMgrStatsReadConfig at the
        // end: with the flag at 0 it leaves recording off, and the device carries the option that
        // turns recording on.
        gtDevMgrStats.available = 1;
        UniqueInvalidate(&gtDevMgr.jobUnique);
        gtDevMgr.device =
            static_cast<DevMgrDevFdO*>(hvtest::NullDrive({{"Statistics", "RecordDrivePerformance", "true"}}));
        DevMgrStatsReadConfig();
    }
    void TearDown() override {
        ObjRelease(&gtDevMgr.device);
        ObjRelease(&gtDevMgrStats.performance);
        ObjRelease(&gtDevMgrStats.eventFields);
        gtDevMgrStats = DevMgrStatsT{};
        hvtest::CoreTest::TearDown();
    }
    hvtest::TempHome home_;
};

// 10 MiB over 10 seconds is 1 MiB per second, posted as 1024 KB/s. The unforced sample comes 10
// seconds into a period of 60 and must leave the byte count alone, or the forced one after it
// would show a lower rate.
TEST_F(DriveStats, TenMegabytesInTenSecondsPostOneThousandTwentyFourAtTheForcedEnd) {
    ASSERT_EQ(gtDevMgrStats.recordPerformance, 1);
    EXPECT_EQ(gtDevMgrStats.frequency, 60);
    DevMgrStatsStartTransfer();
    DevMgrStatsCountBytes(10 * 1024 * 1024);
    gNow += 10;
    DevMgrSampleDrivePerformance(0);
    EXPECT_TRUE(gPosts.empty()) << "not due before the period ends";
    DevMgrSampleDrivePerformance(1);
    ASSERT_EQ(gPosts.size(), 1u);
    EXPECT_EQ(gPosts[0].table, "driveperformance");
    EXPECT_EQ(gPosts[0].rate, 1024);
    EXPECT_EQ(gPosts[0].time, gNow);
    EXPECT_EQ(ObjGetString(valueOf(gtDevMgrStats.performance, 2)), std::string("Null device"));
    EXPECT_EQ(gPosts[0].jobId, 0) << "no job: empty job fields";
    EXPECT_TRUE(UniqueIsInvalid(ObjGetUnique(valueOf(gtDevMgrStats.performance, 4))));
    DevMgrSampleDrivePerformance(1);
    EXPECT_EQ(gPosts.size(), 1u) << "a forced sample in the same second posts nothing";
}

// The first period gives 30000 / 60 = 500 bytes per second, which rounds down to 0 KB/s, so the
// bytes are kept. The second gives 62000 / 60 = 1033, which is 1 KB/s. Only the bytes carry over,
// not the time: spread over 120 seconds they would give 0 again.
TEST_F(DriveStats, UnderOneKilobytePerSecondPostsZeroAndCarriesTheBytes) {
    UniqueCreateSessionId(&gtDevMgr.jobUnique, 4242, 3, 1);
    DevMgrStatsStartTransfer();
    DevMgrStatsCountBytes(30000);
    gNow += 60;
    DevMgrSampleDrivePerformance(0);
    DevMgrStatsCountBytes(32000);
    gNow += 60;
    DevMgrSampleDrivePerformance(0);
    ASSERT_EQ(gPosts.size(), 2u);
    EXPECT_EQ(gPosts[0].rate, 0);
    EXPECT_EQ(gPosts[1].rate, 1) << "62000 bytes over the second period";
    EXPECT_EQ(gPosts[1].jobId, 4242);
    EXPECT_EQ(ObjGetInteger(valueOf(gtDevMgrStats.performance, 6)), 3);
    EXPECT_EQ(gtDevMgrStats.bytes, 0u) << "a rate above 0 restarts the count";
}

// Codes 0 to 3 index the texts, and code 4 must fail without creating a record. The record stays
// the caller's after the post, so the loop releases it. The device name is in field 3 here, but in
// field 2 of a performance record.
TEST_F(DriveStats, EventRecordsForTheFourCodesOnly) {
    const char* texts[] = {"Start read", "Start write", "Stop read", "Stop write"};
    for (int32_t code = 0; code < 4; ++code) {
        RepRecordO* record = nullptr;
        ASSERT_EQ(DevMgrStatsMakeEvent(&record, code), 1);
        EXPECT_EQ(ObjGetString(valueOf(record, 3)), std::string("Null device"));
        EXPECT_EQ(DevMgrStatsPostEvent(record), 1);
        ObjRelease(&record);
        ASSERT_EQ(gPosts.size(), size_t(code + 1));
        EXPECT_EQ(gPosts.back().table, "driveevents");
        EXPECT_EQ(gPosts.back().text, texts[code]);
    }
    RepRecordO* none = nullptr;
    EXPECT_EQ(DevMgrStatsMakeEvent(&none, 4), 0);
    EXPECT_EQ(none, nullptr);
}

// The drive's option still says true, so the missing announcements alone must switch recording
// off. The megabyte over 120 seconds would otherwise post about 8 KB/s. An event record can still
// be made; it is the post that returns 0.
TEST_F(DriveStats, WithoutTheAnnouncementsNothingIsRecorded) {
    gtDevMgrStats.available = 0;
    DevMgrStatsReadConfig();
    EXPECT_EQ(gtDevMgrStats.recordPerformance, 0);
    DevMgrStatsStartTransfer();
    DevMgrStatsCountBytes(1 << 20);
    gNow += 120;
    DevMgrSampleDrivePerformance(1);
    RepRecordO* record = nullptr;
    ASSERT_EQ(DevMgrStatsMakeEvent(&record, 0), 1);
    EXPECT_EQ(DevMgrStatsPostEvent(record), 0);
    ObjRelease(&record);
    EXPECT_TRUE(gPosts.empty());
}

} // namespace
