// The media database's record rules: the Statistics a Media record needs, what deleting a
// media takes with it, barcodes claimed by two media, allocated media per library, labels
// counted within a minute, and the single DeviceTree record.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tests/medfixture.h"

using medtest::MedTest;

namespace {

// The caller owns the record it gets and releases it. Null stands for "no such barcode", so a test
// asserts on it before it reads a field.
MedMgrBarcodeO* barcodeRecord(const char* barcode) {
    MedMgrBarcodeO* r = nullptr;
    return MediaDbFindBarcode(&r, barcode) ? r : nullptr;
}

// The context must be the address of an int32_t that the caller has set, since the walk adds to
// what is there. The 1 it returns lets the walk go on: the count of 2 expected for two libraries
// below depends on that.
int32_t countRecords(void* record, void* context) {
    (void)record;
    ++*static_cast<int32_t*>(context);
    return 1;
}

/* A media item of the device tree as the barcode rule sees it. */
MedMgrItemO* mediaItem(const char* barcode, int32_t status, const UniqueT& mid) {
    MedMgrItemO* item = MedMgrItemNew(MEDMGR_KIND_MEDIA);
    item->pszBarcode = medtest::dup(barcode);
    item->lMediaStatus = status;
    item->lBarcodeState = MEDMGR_BARCODE_READ;
    item->uMediaId = mid;
    return item;
}

// The refused and the accepted record share one media id, so the refusal must leave nothing behind
// that would hinder the second add. The false passed to medtest::Media is what makes the first
// record lack its Statistics.
TEST_F(MedTest, AMediaRecordWithoutStatisticsIsRefusedAndAddsNothing) {
    UniqueT mid = medtest::newId();
    MedMgrMediaO* bare = medtest::Media(mid, "NOSTATS", "G1", false);
    EXPECT_EQ(MedDbNewMedia(bare), 0);
    EXPECT_TRUE(hvtest::TracedStartingWith("Invalid statistic structure at "));
    EXPECT_EQ(MedDbFindMedia(nullptr, &mid), 0);
    // One list serves both calls. It must still be empty after the refusal, or the later
    // comparison with exactly one "G1" would fail as well.
    ListO* groups = ListNewFromPool(0, MemGetDefaultPoolId());
    MedDbGetMediaGroupList(groups);
    EXPECT_EQ(groups->count, 0) << "a refused record enters no group name";
    ObjRelease(&bare);

    MedMgrMediaO* good = medtest::Media(mid, "WITHSTATS", "G1");
    EXPECT_EQ(MedDbNewMedia(good), 1);
    MedDbGetMediaGroupList(groups);
    EXPECT_EQ(medtest::Strings(groups), std::vector<std::string>{"G1"});
    ObjRelease(&groups);

    // A rewrite keeps the record number; a media without a record cannot be rewritten.
    MedMgrMediaO* found = nullptr;
    ASSERT_EQ(MedDbFindMedia(&found, &mid), 1);
    // The number is kept because the object is released and read again; an equal Id afterwards
    // shows that the update wrote over the old record instead of adding another.
    int32_t id = found->Id;
    snprintf(found->LogicalId, sizeof found->LogicalId, "RENAMED");
    EXPECT_EQ(MedDbUpdateMedia(found), 1);
    ObjRelease(&found);
    ASSERT_EQ(MedDbFindMedia(&found, &mid), 1);
    EXPECT_STREQ(found->LogicalId, "RENAMED");
    EXPECT_EQ(found->Id, id);
    ObjRelease(&found);
    // The record still has its Statistics, so the 0 comes from the new id, for which no record
    // exists.
    good->Mid = medtest::newId();
    EXPECT_EQ(MedDbUpdateMedia(good), 0);
    ObjRelease(&good);
}

// Two media ids are set up alike with segments and a barcode, but only one gets a Media record.
// The delete that finds no record must return 0 before it touches segments or barcodes; the other
// must clear both.
TEST_F(MedTest, DeletingAMediaTakesItsSegmentsAndBarcodeOnlyWhenItsRecordWasFound) {
    UniqueT kept = medtest::newId();
    UniqueT orphan = medtest::newId();
    UniqueT stream = medtest::newId();
    MedMgrMediaO* m = medtest::Media(kept, "KEPT");
    ASSERT_EQ(MedDbNewMedia(m), 1);
    ObjRelease(&m);
    // The id kept is listed twice to give it two segments, so a delete that stops after the first
    // segment is noticed. The single segment of orphan must outlive both deletes.
    for (const UniqueT* mid : {&kept, &kept, &orphan}) {
        MedMgrSegmentInfoO* s = medtest::Segment(*mid, stream, 0, 100);
        ASSERT_EQ(MedDbAddSegment(s), 1);
        ObjRelease(&s);
    }
    MedMgrItemO* a = mediaItem("BCKEPT", MEDMGR_MEDIA_VALID, kept);
    MedMgrItemO* b = mediaItem("BCORPH", MEDMGR_MEDIA_VALID, orphan);
    ASSERT_EQ(MediaDBarcodeAdd(a), 1);
    ASSERT_EQ(MediaDBarcodeAdd(b), 1);

    EXPECT_EQ(MedDbDeleteMedia(&orphan), 0) << "no Media record for it";
    // A null result pointer asks just for the return value, here 1 for found, and leaves nothing
    // to release.
    EXPECT_EQ(MedDbGetMediaSegments(nullptr, &orphan), 1);
    EXPECT_EQ(MediaDbFindBarcodeByMid(nullptr, &orphan), 1);

    EXPECT_EQ(MedDbDeleteMedia(&kept), 1);
    EXPECT_EQ(MedDbFindMedia(nullptr, &kept), 0);
    EXPECT_EQ(MedDbGetMediaSegments(nullptr, &kept), 0);
    EXPECT_EQ(MediaDbFindBarcode(nullptr, "BCKEPT"), 0);
    EXPECT_EQ(MedDbGetMediaSegments(nullptr, &orphan), 1) << "another media's segments stay";
    ObjRelease(&a);
    ObjRelease(&b);
}

TEST_F(MedTest, BarcodesAndAllocatedMedia) {
    UniqueT first = medtest::newId();
    UniqueT second = medtest::newId();
    struct Step {
        const char* what;
        MedMgrItemO* item;
        int32_t status; // of the record afterwards
        bool withMid;
    };
    MedMgrItemO* one = mediaItem("BC100", MEDMGR_MEDIA_VALID, first);
    MedMgrItemO* again = mediaItem("BC100", MEDMGR_MEDIA_VALID, first);
    MedMgrItemO* other = mediaItem("BC100", MEDMGR_MEDIA_VALID, second);
    MedMgrItemO* blank = mediaItem("BC200", MEDMGR_MEDIA_BLANK, second);
    // The order matters, as the rows work on one stored BC100 record. The first creates it as
    // Valid with the id first, the second leaves it so, and the third, with the id second, turns
    // it into a duplicate that belongs to neither media.
    Step steps[] = {
        {"valid for one media", one, MEDMGR_MEDIA_VALID, true},
        {"the same again changes nothing", again, MEDMGR_MEDIA_VALID, true},
        {"reported for another media", other, MEDMGR_MEDIA_DUP_BARCODE, false},
    };
    for (const Step& s : steps) {
        EXPECT_EQ(MediaDBarcodeAdd(s.item), 1) << s.what;
        MedMgrBarcodeO* r = barcodeRecord("BC100");
        ASSERT_NE(r, nullptr) << s.what;
        EXPECT_EQ(r->Status, s.status) << s.what;
        EXPECT_EQ(!UniqueIsInvalid(&r->Mid), s.withMid) << s.what;
        ObjRelease(&r);
    }
    EXPECT_EQ(MediaDbBarcodeDelete("BC100", 0), 0) << "a plain delete keeps a duplicate";
    EXPECT_EQ(MediaDbFindBarcode(nullptr, "BC100"), 1);
    EXPECT_EQ(MediaDbFindBarcode(nullptr, "bc100"), 0) << "barcodes keep their case";
    // A blank medium is accepted and gets its record, though the item's media id is left out of
    // it.
    EXPECT_EQ(MediaDBarcodeAdd(blank), 1);
    MedMgrBarcodeO* r = barcodeRecord("BC200");
    ASSERT_NE(r, nullptr);
    EXPECT_TRUE(UniqueIsInvalid(&r->Mid)) << "only Valid and ANSI records keep the media id";
    ObjRelease(&r);
    EXPECT_EQ(MediaDbBarcodeDelete("BC200", 0), 1);
    // With 1 as the second argument the duplicate goes too, the same record that the call with 0
    // refused to delete above.
    EXPECT_EQ(MediaDbBarcodeDelete("BC100", 1), 1);
    for (MedMgrItemO* item : {one, again, other, blank})
        ObjRelease(&item);

    // One record per library and barcode.
    UniqueT libA = medtest::newId();
    UniqueT libB = medtest::newId();
    auto allocated = [](const UniqueT& changer, const char* barcode) {
        MedMgrAllocatedMediaO* a = nullptr;
        ObjCreate(&a, MedMgrAllocatedMediaO, MEDMGR_ALLOCATED_MEDIA_MAGIC, MEDMGR_ALLOCATED_MEDIA_FORMAT,
                  MemGetDefaultPoolId());
        a->ChangerId = changer;
        snprintf(a->Barcode, sizeof a->Barcode, "%s", barcode);
        a->MediaType = -1;
        return a;
    };
    // Library and barcode together make the key. VOL001 in libA is added (1 record), refused the
    // second time (still 1), then added for libB (2 records).
    struct Alloc {
        const UniqueT* library;
        int32_t result;
        int32_t records;
    } allocs[] = {{&libA, 1, 1}, {&libA, 0, 1}, {&libB, 1, 2}};
    for (const Alloc& a : allocs) {
        MedMgrAllocatedMediaO* rec = allocated(*a.library, "VOL001");
        EXPECT_EQ(MedDbAllocatedMediaAdd(rec), a.result);
        if (a.result == 1) {
            EXPECT_GT(rec->Id, 0) << "the new record number is handed back";
        }
        ObjRelease(&rec);
        int32_t count = 0;
        ScanAllocatedMediaTable(countRecords, &count);
        EXPECT_EQ(count, a.records);
    }
    // This object is built anew and lacks the record number that the add handed back, so update
    // and delete have to find the record by library and barcode. The second delete returns 0
    // although libB still has a VOL001.
    MedMgrAllocatedMediaO* rec = allocated(libA, "VOL001");
    rec->MediaType = 7;
    EXPECT_EQ(MedDbAllocatedMediaUpdate(rec), 1);
    EXPECT_EQ(MedDbAllocatedMediaDelete(rec), 1);
    EXPECT_EQ(MedDbAllocatedMediaDelete(rec), 0);
    ObjRelease(&rec);
    MedMgrAllocatedMediaO* empty = allocated(libA, "");
    EXPECT_EQ(MedDbAllocatedMediaAdd(empty), 0);
    ObjRelease(&empty);
}

TEST_F(MedTest, LabelsCountWithinAMinuteAndStartAgainSixtySecondsAfterItsStart) {
    medtest::ClockTime() = 1700000080; // 40 seconds into a minute
    struct Step {
        // The advances add up. The clock starts 40 seconds into its minute, +5 gives second 45 and
        // +14 second 59, still the same count; +1 reaches second 60, so the number falls back to
        // -1, and +0 then gives -2. Counting 60 seconds from the first label instead would give -4
        // at the fourth step.
        int32_t advance;
        const char* ending;
    } steps[] = {{0, "-1"}, {5, "-2"}, {14, "-3"}, {1, "-1"}, {0, "-2"}};
    std::string base;
    for (const Step& s : steps) {
        medtest::ClockTime() += s.advance;
        char* label = MedDbNewMediaLabel(nullptr);
        ASSERT_NE(label, nullptr);
        std::string text = label;
        MemFree(&label);
        // Without this check a text shorter than two characters would make size() - 2 wrap around
        // and substr throw.
        ASSERT_GE(text.size(), 2u);
        EXPECT_EQ(text.substr(text.size() - 2), s.ending) << text << " after +" << s.advance;
        EXPECT_EQ(text.rfind("medhost ", 0), 0u) << text;
    }
    // A name is used as it stands only when "Label with Barcode" is set.
    char* named = MedDbNewMediaLabel("BC777");
    EXPECT_STRNE(named, "BC777");
    MemFree(&named);
    setOption("Defaults", "Label with Barcode", true);
    named = MedDbNewMediaLabel("BC777");
    EXPECT_STREQ(named, "BC777");
    MemFree(&named);
}

TEST_F(MedTest, SavingTheDeviceTreeTwiceLeavesOneRecord) {
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    MedMgrItemO* item = MedMgrItemNew(MEDMGR_KIND_CHANGER);
    TreeNodeO* top = TreeAddRootItem(item, tree);
    // The tree keeps the item alive after this release, as the rename below reaches it again
    // through its node.
    ObjRelease(&item);
    EXPECT_EQ(MedDbSaveDeviceTree(tree), 1);
    // The name changes between the two saves, so the loaded tree tells whether the second save
    // replaced the first or was dropped.
    MedUtilSetItemOwnName(MedDevTreeItem(top), "SECOND");
    EXPECT_EQ(MedDbSaveDeviceTree(tree), 1);
    ObjRelease(&tree);
    // A null tree is refused with 0, and the count of one record below shows that the refusal
    // leaves the saved tree in place.
    EXPECT_EQ(MedDbSaveDeviceTree(nullptr), 0);

    int32_t records = 0;
    IndxWalkTable(
        MedDbTable(MEDDB_TABLE_DEVICE_TREE), "Id",
        [](void* record, void* context) -> int32_t { return countRecords(record, context); }, &records);
    EXPECT_EQ(records, 1);
    reopen();
    TreeO* loaded = nullptr;
    ASSERT_EQ(MedDbLoadDeviceTree(&loaded), 1);
    ASSERT_NE(loaded->first, nullptr);
    EXPECT_STREQ(MedDevTreeItem(loaded->first)->head.text, "SECOND");
    ObjRelease(&loaded);
}

} // namespace
