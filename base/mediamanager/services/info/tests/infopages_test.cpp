/*
 * infopages_test - the information pages of media, segments, indexes and backups as the
 * operator sees them: each tab page read back as its caption and value pairs, over records
 * stored in a fresh media database; and the texts of request kinds, request and batch states.
 */
#include <functional>
#include <map>

#include "../../../tests/catalogfixture.h"
#include "core/timeconv.h"
#include "medinfopages.h"
#include "../../../tests/infoscreen.h"

namespace {

using cattest::CatalogTest;
using infotest::Pages;
using infotest::Pairs;

// Each test stores records through the CatalogTest helpers, has a page function draw them on a new
// display screen, and reads the screen back through Pages as caption and value pairs. The fixture
// holds one screen at a time in screen_, so a pointer got from screen() must not be used after the
// next call to it, direct or through pagesOf(). Records are edited by change(), which writes them
// back to the table before the page is built again. Absent rows read as "<absent>", which lets a
// test prove that a row was left out.
class InfoPagesTest : public CatalogTest {
protected:
    // The screen goes before the base fixture takes down what it set up, so nothing of a test's
    // output outlives its surroundings.
    void TearDown() override {
        ObjRelease(&screen_);
        CatalogTest::TearDown();
    }

    // Drops the screen of the previous call and makes an empty one, so rows of an earlier page
    // cannot mix with the next. It uses EXPECT because a gtest ASSERT cannot stand in a function
    // that returns a value.
    PlgScreenO* screen() {
        ObjRelease(&screen_);
        EXPECT_EQ(PlgCreateScreen(&screen_, PLG_SCREEN_DISPLAY), 1);
        return screen_;
    }

    // The caller has to release the object it gets: pagesOf() does so through a ScopedObject,
    // change() by hand after the update.
    MedMgrMediaO* record(const UniqueT& mid) {
        MedMgrMediaO* m = nullptr;
        EXPECT_EQ(MedDbFindMedia(&m, &mid), 1);
        return m;
    }

    /* pagesOf - the pages that a Media record in the table gives */
    Pages pagesOf(const UniqueT& mid) {
        hv::ScopedObject<MedMgrMediaO> m;
        m.p = record(mid);
        // screen() runs as an argument here and sets screen_, so the Pages made on the next line
        // reads the very screen this call filled.
        EXPECT_GE(MedMethodMediaRecordPages(m.p, screen()), 0);
        return Pages(screen_);
    }

    // Fetches the record, lets the edit alter it in memory and writes it back, so a later
    // pagesOf() sees the change from the table. A failed ASSERT leaves this helper but does not
    // end the calling test.
    void change(const UniqueT& mid, const std::function<void(MedMgrMediaO*)>& edit) {
        MedMgrMediaO* m = record(mid);
        edit(m);
        ASSERT_EQ(MedDbUpdateMedia(m), 1);
        ObjRelease(&m);
    }

    /* backupOn - a stored backup of one session with one segment on the media */
    void backupOn(const UniqueT& mid, uint32_t job, int32_t generations, int32_t retireTime) {
        // The same backup, stream and session ids go into both the backup record and its segment.
        // They are what ties the media, by way of the segment, to the retire data of the backup.
        UniqueT backup = medtest::newId(), stream = medtest::newId();
        UniqueT s = session(job, 1);
        store(CatalogTest::record(backup, s, {{stream, 4096}}, generations, retireTime),
              {segment(mid, stream, backup, s, 0, 4096)});
    }

    // Null until the first call of screen(), owned by the fixture from then on.
    PlgScreenO* screen_ = nullptr;
};

TEST_F(InfoPagesTest, DetailsShowTheRecordsNamesFlagsSpaceAndBarcode) {
    // An empty name and no segments: the text rows fall back to "<NONE>", the space to "Unknown",
    // and no flag, barcode or retire row appears.
    UniqueT blank = media("", 0);
    Pages none = pagesOf(blank);
    EXPECT_EQ(none.titles, (std::vector<std::string>{"Details", "Statistics", "History"}));
    EXPECT_EQ(none["Details"], (Pairs{{"Name", "<NONE>"},
                                      {"Group Name", "<NONE>"},
                                      {"Offsite Location", "<NONE>"},
                                      {"Space Used", "Unknown"},
                                      {"Media Type", "<NONE>"}}));

    UniqueT mid = media("TAPE01", 0);
    change(mid, [](MedMgrMediaO* m) {
        snprintf(m->Group, sizeof m->Group, "Offsite");
        snprintf(m->OffsiteLocation, sizeof m->OffsiteLocation, "Vault");
        snprintf(m->MediaType, sizeof m->MediaType, "LTO");
        m->Reuse = m->ReadOnly = m->Unusable = m->NeedsToBeRecovered = 1;
        // The bar shows used space against used plus left: 30 of 30 + 71 = 101 is 29.7 %, so 29 is
        // expected where rounding would give 30.
        m->SpaceUsed = 30;
        m->SpaceLeft = 71; /* 29.7 %, truncated */
        m->NodeType = MEDMGR_CLASS_WORM_TAPE_MEDIA;
    });
    MedMgrBarcodeO* b = nullptr;
    ObjCreate(&b, MedMgrBarcodeO, MEDMGR_BARCODE_MAGIC, MEDMGR_BARCODE_FORMAT, MemGetDefaultPoolId());
    // The barcode is a record of its own that names the media in Mid, so the Barcode row depends
    // on finding it by media id.
    b->Barcode = medtest::dup("BC0001");
    b->Status = 2;
    b->Mid = mid;
    ASSERT_EQ(MedDbNewBarcode(b), 1);
    ObjRelease(&b);
    // Comparing the whole list fixes the order of the rows as well as their texts. A flag row has
    // an empty value because its caption alone carries the message.
    EXPECT_EQ(pagesOf(mid)["Details"], (Pairs{{"Name", "TAPE01"},
                                              {"Group Name", "Offsite"},
                                              {"Offsite Location", "Vault"},
                                              {"Marked for Reuse", ""},
                                              {"Marked Read Only", ""},
                                              {"Marked Unusable", ""},
                                              {"Needs to be scanned", ""},
                                              {"Space Used", "bar 29"},
                                              {"WORM Media", ""},
                                              {"Media Type", "LTO"},
                                              {"Barcode", "BC0001"}}));

    /* used and left both 0: no size to divide by */
    change(mid, [](MedMgrMediaO* m) { m->SpaceUsed = m->SpaceLeft = 0; });
    EXPECT_EQ(Pages::value(pagesOf(mid)["Details"], "Space Used"), "Unknown");
}

TEST_F(InfoPagesTest, RetireMediaSaysHowLongTheMediasBackupsAreKept) {
    // The clock is read once, so all the cases below measure their past and future from the same
    // moment.
    const int32_t now = medtest::ClockTime();
    char later[1024];
    // This must come before the table, which copies the text into a std::string. It is built from
    // now + 7200, the larger of the two future retire times in the last case.
    TimeToNiceDateString(later, sizeof later, now + 7200);
    // The cases settle which backup decides the text for the whole media. A retire time of -1 or 0
    // gives "Never" and outranks a kept generation; a kept generation outranks expired backups;
    // otherwise the latest future time is shown, and "expired" needs every backup to lie in the
    // past.
    struct Case {
        const char* what;
        std::vector<std::pair<int32_t, int32_t>> backups; /* generations, retire time */
        std::string shown;
    } cases[] = {
        {"all retired in the past", {{-1, now - 100}, {-1, now - 50}}, "All segments have expired"},
        {"one kept by generations",
         {{-1, now - 100}, {2, now - 50}},
         "Contains backups reliant on generations"},
        {"one never retires, another by generations", {{2, now - 50}, {-1, -1}}, "Never"},
        {"a retire time of 0 is never", {{-1, 0}}, "Never"},
        {"the latest time to come", {{-1, now + 3600}, {-1, now + 7200}, {-1, now - 10}}, later},
    };
    // Runs on across the cases, so each backup gets a session of its own: the five cases store 2 +
    // 2 + 2 + 1 + 3 = 10 backups under jobs 10 to 19.
    uint32_t job = 10;
    for (const Case& c : cases) {
        // The media's segment count has to agree with the backups stored next, since a count of 0
        // would suppress the row under test.
        UniqueT mid = media(c.what, int32_t(c.backups.size()));
        for (auto [generations, retire] : c.backups)
            backupOn(mid, job++, generations, retire);
        EXPECT_EQ(Pages::value(pagesOf(mid)["Details"], "Retire Media"), c.shown) << c.what;
    }

    /* no segments counted, or none found: no row */
    UniqueT empty = media("EMPTY", 0);
    EXPECT_EQ(Pages::value(pagesOf(empty)["Details"], "Retire Media"), "<absent>");
    // The record claims 3 segments but none are stored, so the count by itself must not bring up a
    // retire text.
    UniqueT lost = media("LOST", 3);
    EXPECT_EQ(Pages::value(pagesOf(lost)["Details"], "Retire Media"), "<absent>");
}

TEST_F(InfoPagesTest, MediaInUseByAnActiveBackupEndsItsDetailsThere) {
    UniqueT mid = media("BUSY", 1);
    // On its own this expired backup would give "All segments have expired", so the missing retire
    // row below is due to the uncommitted segment.
    backupOn(mid, 20, -1, medtest::ClockTime() - 100);
    uncommitted(mid, medtest::newId(), medtest::newId(), session(21, 1), 0, 512);
    const Pairs details = pagesOf(mid)["Details"];
    ASSERT_FALSE(details.empty());
    // The check on the last row shows that the page stops at the in-use line. The ASSERT before it
    // matters because back() on an empty vector is undefined.
    EXPECT_EQ(details.back(), (std::pair<std::string, std::string>{"Inuse by an active backup", ""}));
    EXPECT_EQ(Pages::value(details, "Retire Media"), "<absent>");
}

TEST_F(InfoPagesTest, StatisticsAndHistoryComeFromTheStatisticsObject) {
    UniqueT mid = media("STATS", 2, 1024);
    change(mid, [](MedMgrMediaO* m) {
        m->SpaceUsed = 2048;
        // Times Reused leaves out the first initialisation and stops at zero: 0 gives "0", not
        // "-1", and the 5 set further down gives 5 - 1 = 4.
        m->Statistics->timesInitialised = 0;
        m->Statistics->readErrors = 3;
        m->Statistics->writeErrors = 4;
        m->Statistics->dateLastWritten = 0;
        // The largest 32-bit time reads as "NEVER", just as the 0 above does, so both ends are
        // covered by one record.
        m->Statistics->dateLastRead = 2147483647;
    });
    Pages pages = pagesOf(mid);
    const Pairs& stats = pages["Statistics"];
    EXPECT_EQ(Pages::value(stats, "Number of Segments"), "2");
    EXPECT_EQ(Pages::value(stats, "Date Last Written"), "NEVER");
    EXPECT_EQ(Pages::value(stats, "Date Last Read"), "NEVER");
    char bytes[100];
    // The expected text comes from the formatter itself, so the test pins the value, the 1024
    // given when the media was made, and not the wording of the units.
    MedUtilFormatBytes(bytes, sizeof bytes, 1024);
    EXPECT_EQ(Pages::value(stats, "Space Left"), bytes);
    const Pairs& history = pages["History"];
    EXPECT_EQ(Pages::value(history, "Times Reused"), "0") << "never -1";
    EXPECT_EQ(Pages::value(history, "Read Errors"), "3");
    EXPECT_EQ(Pages::value(history, "Write Errors"), "4");

    change(mid, [](MedMgrMediaO* m) { m->Statistics->timesInitialised = 5; });
    EXPECT_EQ(Pages::value(pagesOf(mid)["History"], "Times Reused"), "4");

    /* A record that lost its statistics shows neither page, and nothing else breaks. */
    hv::ScopedObject<MedMgrMediaO> bare;
    // This record is made in memory and handed straight to the page function without being stored.
    bare.p = medtest::Media(medtest::newId(), "BARE", "", false);
    EXPECT_GE(MedMethodMediaRecordPages(bare.p, screen()), 0);
    EXPECT_EQ(Pages(screen_).titles, (std::vector<std::string>{"Details"}));
}

TEST_F(InfoPagesTest, SegmentIndexAndBackupPagesShowTheirRecords) {
    UniqueT s = session(34, 7);
    UniqueT other = session(35, 1);
    hv::ScopedObject<MedMgrBackupRecordO> backup;
    backup.p =
        CatalogTest::record(medtest::newId(), s, {{medtest::newId(), 10}}, 3, medtest::ClockTime() + 60);
    // The backup now has two retire entries: one for session s with 3 generations and a future
    // time, and this one for the other session with -1 in both places. Which one a page shows
    // depends on the session id of the segment or index.
    MedMgrRetireInfoO* second = retireEntry(other, -1, -1);
    ListPushLastItemInternal(retireListOf(backup.p), reinterpret_cast<void**>(&second));

    // The ratio is held in thousandths. 2500 splits into 2 and 500, giving "2.500:1"; 3000 leaves
    // no remainder, so the fraction is dropped; 1005 needs its remainder padded to three digits,
    // or it would read as 1.5.
    struct Case {
        int32_t compression;
        const char* shown;
    } ratios[] = {{2500, "2.500:1"}, {3000, "3:1"}, {1005, "1.005:1"}, {0, "0:1"}};
    for (const Case& c : ratios) {
        hv::ScopedObject<MedMgrSegmentInfoO> seg;
        seg.p = segment(medtest::newId(), medtest::newId(), backup.p->backupId, s, 0, 10);
        seg.p->Compression = c.compression;
        PlgScreenO* sc = screen();
        int32_t tabs = -1;
        // The frame call fills in the id of the tab manager that the segment page is then added
        // to. It also supplies the OK button checked at the end of the loop.
        ASSERT_EQ(MedMethodStatusPageFrame(sc, &tabs, 0, nullptr, 1), 1);
        MedMethodSegmentPage(sc, tabs, backup.p, seg.p, 2);
        Pages pages(sc);
        ASSERT_TRUE(pages.has("Segment 2"));
        EXPECT_EQ(Pages::value(pages["Segment 2"], "Compression"), c.shown);
        EXPECT_EQ(pages.buttons, (std::vector<std::string>{"        OK        "}));
    }

    /* the owner from the extension list; another session's entry gives no retire rows */
    hv::ScopedObject<MedMgrSegmentInfoO> seg;
    seg.p = segment(medtest::newId(), medtest::newId(), backup.p->backupId, s, 0, 10);
    {
        PlgScreenO* sc = screen();
        MedMethodSegmentPage(sc, 0, backup.p, seg.p, 1);
        Pages pages(sc);
        EXPECT_EQ(Pages::value(pages["Segment 1"], "Owner UID"), "<unknown>");
        EXPECT_EQ(Pages::value(pages["Segment 1"], "Generations Left"), "3");
        // Only the presence of the row is checked, because its text is a date that moves with the
        // clock.
        EXPECT_NE(Pages::value(pages["Segment 1"], "Retire"), "<absent>");
    }
    seg.p->Extension = ListNewFromPool(0, MemGetDefaultPoolId());
    ObjIntegerO* uid = nullptr;
    ObjCreate(&uid, ObjIntegerO, OBJ_INTEGER_MAGIC, OBJ_INTEGER_FORMAT, MemGetDefaultPoolId());
    uid->value = 1001;
    ListPushLastItemInternal(seg.p->Extension, reinterpret_cast<void**>(&uid));
    // Moving the segment to the other session makes the page pick the second retire entry, whose
    // -1 values suppress both rows. The segment's backup stays the same, so the session alone
    // makes the difference.
    seg.p->SessionId = other;
    {
        PlgScreenO* sc = screen();
        MedMethodSegmentPage(sc, 0, backup.p, seg.p, 1);
        Pages pages(sc);
        EXPECT_EQ(Pages::value(pages["Segment 1"], "Owner UID"), "1001");
        EXPECT_EQ(Pages::value(pages["Segment 1"], "Generations Left"), "<absent>") << "-1 shows nothing";
        EXPECT_EQ(Pages::value(pages["Segment 1"], "Retire"), "<absent>") << "-1 shows nothing";
    }

    hv::ScopedObject<MedMgrBackupIndexO> index;
    ObjCreate(index.out(), MedMgrBackupIndexO, MEDMGR_BACKUP_INDEX_MAGIC, MEDMGR_BACKUP_INDEX_FORMAT,
              MemGetDefaultPoolId());
    index.p->SessionId = s;
    index.p->Position = 9;
    // For an index the owner is a field of the record and is shown as it stands, so -1 appears as
    // "-1" and not as the "<unknown>" of a segment without an extension list.
    index.p->UID = -1;
    {
        PlgScreenO* sc = screen();
        MedMethodIndexPage(sc, 0, backup.p, index.p);
        Pages pages(sc);
        EXPECT_EQ(Pages::value(pages["Index"], "Position"), "9");
        EXPECT_EQ(Pages::value(pages["Index"], "Owner UID"), "-1");
        EXPECT_EQ(Pages::value(pages["Index"], "Generations Left"), "3");
    }

    // Freeing the name through its address makes the missing client, which the page shows as
    // "<NONE>".
    MemFree(&backup.p->client);
    backup.p->server = medtest::dup("srv");
    backup.p->isIncremental = 1;
    {
        PlgScreenO* sc = screen();
        MedMethodBackupPage(sc, 0, backup.p);
        Pages pages(sc);
        // The job row joins both numbers of session(34, 7). The two flags are written out as Yes
        // or No here, while the media's Details page shows a flag by the presence of its row.
        EXPECT_EQ(pages["Backup"], (Pairs{{"Job", "34 (Instance 7)"},
                                          {"Title", "job"},
                                          {"Server", "srv"},
                                          {"Client", "<NONE>"},
                                          {"Plugin", "<NONE>"},
                                          {"Backup Set", "<NONE>"},
                                          {"Date", "NEVER"},
                                          {"Incremental", "Yes"},
                                          {"Archive", "No"}}));
    }
}

// The values probe the edges of each range: kinds 0 and 5 have names while -1 and 6 do not, and
// states 1 and 11 have names while 0 and 12 do not. A number outside the range must still give the
// text "Unknown".
TEST(InfoTexts, KindsStatesAndBatchStatesReadAsTheOperatorKnowsThem) {
    EXPECT_STREQ(MedMethodRequestKindText(0), "Restore");
    EXPECT_STREQ(MedMethodRequestKindText(1), "Backup");
    EXPECT_STREQ(MedMethodRequestKindText(4), "Asf Mount");
    EXPECT_STREQ(MedMethodRequestKindText(5), "Scan");
    EXPECT_STREQ(MedMethodRequestKindText(6), "Unknown");
    EXPECT_STREQ(MedMethodRequestKindText(-1), "Unknown");
    EXPECT_STREQ(MedMethodRequestStatusText(1), "Queued");
    EXPECT_STREQ(MedMethodRequestStatusText(9), "No Suitable Drive/Media Combination Available");
    EXPECT_STREQ(MedMethodRequestStatusText(11), "On Hold");
    EXPECT_STREQ(MedMethodRequestStatusText(0), "Unknown");
    EXPECT_STREQ(MedMethodRequestStatusText(12), "Unknown");
    EXPECT_STREQ(MedMethodBatchStateText(1), "Running");
    EXPECT_STREQ(MedMethodBatchStateText(3), "Abort");
    EXPECT_STREQ(MedMethodBatchStateText(0), "Unknown");
}

TEST(InfoTexts, DatesOutsideTheClockReadNever) {
    char text[80];
    // Zero, negative times and the largest 32-bit value all mean that no date is known.
    for (int32_t t : {0, -1, -100, 2147483647}) {
        MedMethodFormatDate(text, sizeof text, t);
        EXPECT_STREQ(text, "NEVER") << t;
    }
    MedMethodFormatDate(text, sizeof text, 1700000000);
    char expected[80];
    // An ordinary time is compared with the output of TimeToBreakdownString, which ties the two
    // functions together without writing a fixed date into the test.
    ASSERT_TRUE(TimeToBreakdownString(expected, sizeof expected, 1700000000));
    EXPECT_STREQ(text, expected);
}

} // namespace
