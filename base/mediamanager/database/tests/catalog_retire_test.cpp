// Retirement: generations counted as full backups of a job are added, the date pass with
// its never-expiring values, a duplicate's session that keeps its backup alive, the cascade
// that retires a backup whose stream lost data nobody else holds, the media pass, one
// backup retired on request, which media become reusable, and the routine clean-up.
#include "../../tests/catalogfixture.h"
#include <functional>

#include "core/timeconv.h"
#include "database/records.h"

namespace {

using cattest::CatalogTest;
using cattest::LogRecords;

// These tests fill the catalogue with backup records and segments, call one retirement or clean-up
// routine, then check which backups, segments and media marks are left. A record carries a retire
// list with an entry for a session, and the segments on media name that session too, so expiry is
// followed from entry to segment to media. Dates are set relative to the fixture's clock, and
// separate job numbers keep the backups of one test apart except where generations are counted.
// Records are completed before they are stored, because the routines work on the stored catalogue.
class RetireTest : public CatalogTest {
protected:
    // Gives the backup a second session, as a duplicate would have. Call it before store(), since
    // it changes only the record in memory; the entry is handed to the list and not released here.
    static void appendEntry(MedMgrBackupRecordO* b, const UniqueT& s, int32_t generations,
                            int32_t retireTime) {
        MedMgrRetireInfoO* e = retireEntry(s, generations, retireTime);
        ListPushLastItemInternal(retireListOf(b), reinterpret_cast<void**>(&e));
    }

    // A query that finds nothing gives 0, so a result of 0 does not show that the media itself
    // exists.
    int segmentsOn(const UniqueT& mid) {
        ListO* list = nullptr;
        if (!MedDbGetMediaSegments(&list, &mid))
            return 0;
        int n = list->count;
        ObjRelease(&list);
        return n;
    }

    // A media that cannot be found also gives false, so EXPECT_FALSE on this result does not prove
    // that the record is there.
    bool reusable(const UniqueT& mid) {
        MedMgrMediaO* m = nullptr;
        if (!MedDbFindMedia(&m, &mid))
            return false;
        bool r = m->Reuse != 0;
        ObjRelease(&m);
        return r;
    }

    // Reads the record, lets the caller change it and writes it back. A failed ASSERT returns from
    // this helper only, not from the calling test.
    void setMedia(const UniqueT& mid, const std::function<void(MedMgrMediaO*)>& change) {
        MedMgrMediaO* m = nullptr;
        ASSERT_EQ(MedDbFindMedia(&m, &mid), 1);
        change(m);
        ASSERT_EQ(MedDbUpdateMedia(m), 1);
        ObjRelease(&m);
    }

    int32_t now() { return medtest::ClockTime(); }
};

TEST_F(RetireTest, AJobWithTwoGenerationsKeepsItsTwoNewestFullBackups) {
    std::vector<UniqueT> backups, mids;
    // One job with rising instances, each on its own media, so that the loss of one generation
    // shows on one tape. With 2 generations, adding instance 3 pushes out instance 1 and leaves 2
    // and 3.
    for (uint32_t instance = 1; instance <= 3; instance++) {
        UniqueT mid = media(("tape" + std::to_string(instance)).c_str());
        UniqueT stream = medtest::newId(), backupId = medtest::newId(), s = session(7, instance);
        // The segment has to exist before add(), and its 4096 bytes cover the whole stream that
        // the record declares.
        uncommitted(mid, stream, backupId, s, 0, 4096);
        ASSERT_TRUE(add(record(backupId, s, {{stream, 4096}}, 2)));
        backups.push_back(backupId);
        mids.push_back(mid);
    }
    EXPECT_EQ(MedDbFindBackup(nullptr, &backups[0]), 0);
    EXPECT_EQ(MedDbFindBackup(nullptr, &backups[1]), 1);
    EXPECT_EQ(MedDbFindBackup(nullptr, &backups[2]), 1);
    EXPECT_EQ(segmentsOn(mids[0]), 0);
    EXPECT_EQ(segmentsOn(mids[1]), 1);
    EXPECT_TRUE(logged(100399));
    EXPECT_EQ(loggedText(100404), "Marking media 'tape1' reusable");
    EXPECT_TRUE(reusable(mids[0]));
    EXPECT_FALSE(reusable(mids[1]));
}

TEST_F(RetireTest, TheDatePassExpiresOnlyRealDatesAndReportsTheNextOne) {
    struct Case {
        int32_t retireTime;
        bool expires;
    };
    // 0 and -1 mean no expiry, yet -5 does expire, so a test for "negative" or "not positive"
    // would be wrong. 1 is long past, and 0x7fffff00 must stay.
    const Case cases[] = {{0, false}, {-1, false}, {-5, true}, {1, true}, {0x7fffff00, false}};
    std::vector<UniqueT> ids;
    uint32_t job = 100;
    for (const Case& c : cases) {
        UniqueT backupId = medtest::newId();
        ids.push_back(backupId);
        // Each case has its own job, generations of -1 and no streams, so neither the generation
        // count nor lost data can decide the outcome; only the date does.
        store(record(backupId, session(job++, 1), {}, -1, c.retireTime), {});
    }
    UniqueT at = medtest::newId();
    int32_t expiry = now();
    store(record(at, session(job++, 1), {}, -1, expiry), {});
    UniqueT later = medtest::newId();
    store(record(later, session(job++, 1), {}, -1, now() + 600), {});
    int32_t next = 0;
    MediaMgrRetireOldBackups(&next);
    for (size_t i = 0; i < ids.size(); i++) {
        SCOPED_TRACE(cases[i].retireTime);
        EXPECT_EQ(MedDbFindBackup(nullptr, &ids[i]), cases[i].expires ? 0 : 1);
    }
    EXPECT_EQ(MedDbFindBackup(nullptr, &at), 0) << "a retire time equal to now has expired";
    // 0, -1 and 0x7fffff00 are still in the catalogue but must not be reported in place of the
    // nearer date. The comparison relies on the clock giving the same time here as when the record
    // was made.
    EXPECT_EQ(next, now() + 600);
    EXPECT_TRUE(logged(100402));
}

TEST_F(RetireTest, ADuplicatesSessionKeepsTheBackupWhoseFirstSessionExpired) {
    UniqueT m1 = media("orig"), m2 = media("dup"), stream = medtest::newId(), backupId = medtest::newId();
    UniqueT first = session(200, 1), second = session(201, 1);
    MedMgrBackupRecordO* b = record(backupId, first, {{stream, 300}}, -1, now() - 10);
    appendEntry(b, second, -1, now() + 1000);
    // The second session holds [0,200) and [200,300), which together cover all 300 bytes. Dropping
    // the first session's segment therefore loses no data, and the backup can live on with one
    // retire entry.
    store(b, {segment(m1, stream, backupId, first, 0, 300), segment(m2, stream, backupId, second, 0, 200),
              segment(m2, stream, backupId, second, 200, 100)});
    MediaMgrRetireOldBackups(nullptr);
    MedMgrBackupRecordO* kept = find(backupId);
    ASSERT_NE(kept, nullptr);
    ASSERT_EQ(retireListOf(kept)->count, 1);
    EXPECT_TRUE(
        UniqueEqual(&static_cast<MedMgrRetireInfoO*>(retireListOf(kept)->first->item)->SessionId, &second));
    ObjRelease(&kept);
    EXPECT_EQ(segmentsOn(m1), 0);
    EXPECT_EQ(segmentsOn(m2), 2);
    // 100401 belongs to the lost-data cascade, which must not start while the duplicate is
    // complete.
    EXPECT_FALSE(logged(100401));
    EXPECT_TRUE(reusable(m1));
}

TEST_F(RetireTest, ALostRangeNobodyElseHoldsRetiresEveryBackupUsingItsStream) {
    // The full backup's stream is held [0,300) by its own session and [0,200) by a duplicate;
    // when its own session expires, [200,300) is gone, so the incremental that reads the
    // stream as an old one dies too, and with it the segments of its own session.
    UniqueT m1 = media("full"), m2 = media("dup"), m3 = media("incr");
    UniqueT stream = medtest::newId(), own = medtest::newId();
    UniqueT full = medtest::newId(), incr = medtest::newId();
    UniqueT s1 = session(300, 1), s2 = session(301, 1), s3 = session(302, 1);
    MedMgrBackupRecordO* b = record(full, s1, {{stream, 300}}, -1, now() - 1);
    // A retire time of 0 keeps the duplicate's session from expiring, so whatever happens to it
    // below comes from the lost range and not from its own date.
    appendEntry(b, s2, -1, 0);
    store(b, {segment(m1, stream, full, s1, 0, 300), segment(m2, stream, full, s2, 0, 200)});
    MedMgrBackupRecordO* i = record(incr, s3, {{stream, 300}, {own, 50}}, -1, 0);
    // The first map entry becomes a stream the incremental only refers to; its own 50-byte stream
    // stays new. That is why only the latter gets a segment in the incremental's session.
    static_cast<BackupIndexStreamMapEntryO*>(i->streamMap->first->item)->newStream = 0;
    i->isIncremental = 1;
    store(i, {segment(m3, own, incr, s3, 0, 50)});
    MediaMgrRetireOldBackups(nullptr);
    EXPECT_EQ(MedDbFindBackup(nullptr, &full), 0);
    EXPECT_EQ(MedDbFindBackup(nullptr, &incr), 0);
    EXPECT_EQ(countLogged(100401), 2);
    // This includes the duplicate's [0,200), which had not expired: once its backup is gone, the
    // partial copy goes as well.
    EXPECT_EQ(committedCount(), 0);
    for (const UniqueT& m : {m1, m2, m3})
        EXPECT_TRUE(reusable(m));
}

TEST_F(RetireTest, RetiringAMediaDropsTheSessionsOnItUnlessTheMediaIsInUse) {
    UniqueT mid = media("forced", 0, 5000), stream = medtest::newId(), backupId = medtest::newId();
    UniqueT s = session(400, 1);
    store(record(backupId, s, {{stream, 100}}), {segment(mid, stream, backupId, s, 0, 100)});
    // An uncommitted segment of another session is what puts the media in use. The call below must
    // then return 0 and leave the committed backup alone, until the segment is discarded.
    uncommitted(mid, medtest::newId(), medtest::newId(), session(401, 1), 0, 10);
    EXPECT_EQ(MediaMgrRetireMedia(&mid, 0, 1), 0);
    EXPECT_EQ(MedDbFindBackup(nullptr, &backupId), 1);
    MedDbDiscardUncommittedSegments(job_);
    EXPECT_EQ(MediaMgrRetireMedia(&mid, 0, 1), 1);
    EXPECT_EQ(MedDbFindBackup(nullptr, &backupId), 0);
    EXPECT_TRUE(logged(100400));
    EXPECT_TRUE(reusable(mid)) << "a forced reuse marks even a media with space left";
    UniqueT unknown = medtest::newId();
    // An id that no media has still returns 1, so 1 does not prove that something was retired.
    EXPECT_EQ(MediaMgrRetireMedia(&unknown, 0, 1), 1);
}

TEST_F(RetireTest, RetireBackupOnRequestSkipsIncrementals) {
    UniqueT mid = media("req"), stream = medtest::newId();
    // The incremental goes first, so that the absence of 100555 is checked before the full
    // backup's retirement logs it. Its segment is also already on the shared media when the full
    // one is retired.
    for (bool incremental : {true, false}) {
        SCOPED_TRACE(incremental);
        UniqueT backupId = medtest::newId(), s = session(incremental ? 500 : 501, 1);
        MedMgrBackupRecordO* b = record(backupId, s, {{stream, 100}});
        b->isIncremental = incremental;
        store(b, {segment(mid, stream, backupId, s, 0, 100)});
        MedMgrBackupRecordO* held = find(backupId);
        MediaMgrRetireBackup(held);
        ObjRelease(&held);
        EXPECT_EQ(MedDbFindBackup(nullptr, &backupId), incremental ? 1 : 0);
        EXPECT_EQ(logged(100555), !incremental);
    }
    EXPECT_EQ(segmentsOn(mid), 1) << "the incremental's segment stays";
}

TEST_F(RetireTest, OnlyMediaThatHeldDataAndHoldsNoneNowBecomesReusable) {
    struct Case {
        const char* name;
        int32_t segmentCount;
        int64_t spaceLeft;
        int32_t nodeType;
        bool readOnly;
        bool roWritable;
        bool reusable;
    };
    // Every case gets a segment row that expires, so the media's own fields decide. A count of 2,
    // or unknown space, passes as having held data; a count of 1 with space left does not.
    // Write-once media stays out even when emptied, and read-only media follows the configuration
    // key.
    const Case cases[] = {
        {"full and emptied", 2, 0, MEDMGR_CLASS_TAPE_MEDIA, false, true, true},
        {"only a label", 1, 100, MEDMGR_CLASS_TAPE_MEDIA, false, true, false},
        {"space left unknown", 0, -1, MEDMGR_CLASS_TAPE_MEDIA, false, true, true},
        {"write-once", 2, 0, MEDMGR_CLASS_WORM_TAPE_MEDIA, false, true, false},
        {"read-only, key true", 2, 0, MEDMGR_CLASS_TAPE_MEDIA, true, true, true},
        {"read-only, key false", 2, 0, MEDMGR_CLASS_TAPE_MEDIA, true, false, false},
    };
    uint32_t job = 600;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The configuration is global, so it is set for every case and before the date pass reads
        // it.
        gtMedMgrConfig.expiredReadOnlyWritable = c.roWritable;
        UniqueT mid = media(c.name, c.segmentCount, c.spaceLeft);
        setMedia(mid, [&](MedMgrMediaO* m) {
            m->NodeType = c.nodeType;
            m->ReadOnly = c.readOnly;
        });
        UniqueT stream = medtest::newId(), backupId = medtest::newId(), s = session(job++, 1);
        store(record(backupId, s, {{stream, 10}}, -1, now() - 1), {segment(mid, stream, backupId, s, 0, 10)});
        MediaMgrRetireOldBackups(nullptr);
        EXPECT_EQ(reusable(mid), c.reusable);
        // Marking a media reusable also resets it: the read-only flag and the segment count of 2
        // must both be 0 afterwards.
        if (c.reusable) {
            MedMgrMediaO* m = nullptr;
            MedDbFindMedia(&m, &mid);
            EXPECT_EQ(m->ReadOnly, 0);
            EXPECT_EQ(m->SegmentCount, 0);
            ObjRelease(&m);
        }
    }
}

TEST_F(RetireTest, TheRoutineCleanUpDropsSegmentsOfGoneBackupsAndFreesTheirMedia) {
    UniqueT mid = media("orphaned"), kept = media("kept");
    UniqueT stream = medtest::newId(), backupId = medtest::newId(), s = session(700, 1);
    store(record(backupId, s, {{stream, 10}}), {segment(kept, stream, backupId, s, 0, 10)});
    // This segment shares stream and session with the live backup, but its backup id was never
    // stored and its range [10,20) lies past the stream's 10 bytes.
    MedMgrSegmentInfoO* orphan = segment(mid, stream, medtest::newId(), s, 10, 10);
    ASSERT_EQ(MedDbAddSegment(orphan), 1);
    ObjRelease(&orphan);
    gtMedMgrConfig.retireInterval = 0;
    MediaMgrRetireCleanReset();
    MediaMgrRetireCleanSegments();
    EXPECT_EQ(segmentsOn(mid), 1) << "an interval of 0 switches the clean-up off";
    gtMedMgrConfig.retireInterval = 3600;
    // There is no second reset here: the call made with interval 0 must not count as a run, or
    // this one would have to wait for the interval to pass.
    MediaMgrRetireCleanSegments();
    EXPECT_EQ(segmentsOn(mid), 0);
    EXPECT_TRUE(reusable(mid));
    EXPECT_FALSE(reusable(kept));
    EXPECT_EQ(segmentsOn(kept), 1);
}

/* Databases hold segments committed without a backup id: the clean-up keeps those of a
 * session that a live backup's RetireList names, a duplicate's included, and drops only
 * those no backup holds. */
TEST_F(RetireTest, TheRoutineCleanUpKeepsTheSegmentsOfLiveSessionsWhateverBackupIdTheyCarry) {
    UniqueT none{};
    // All three segments carry this invalid id, so only their session can link them to the backup.
    UniqueInvalidate(&none);
    UniqueT kept = media("kept"), copy = media("copy"), orphaned = media("orphaned");
    UniqueT stream = medtest::newId(), backupId = medtest::newId();
    // The first two sessions end up in the record's retire list; the third is named by no record,
    // so its segment is the one to go.
    UniqueT s = session(710, 1), duplicate = session(711, 1), gone = session(712, 1);
    MedMgrBackupRecordO* b = record(backupId, s, {{stream, 10}});
    appendEntry(b, duplicate, -1, 0);
    store(b, {segment(kept, stream, none, s, 0, 10), segment(copy, stream, none, duplicate, 0, 10),
              segment(orphaned, stream, none, gone, 0, 10)});
    gtMedMgrConfig.retireInterval = 3600;
    MediaMgrRetireCleanReset();
    MediaMgrRetireCleanSegments();
    EXPECT_EQ(segmentsOn(kept), 1);
    EXPECT_EQ(segmentsOn(copy), 1);
    EXPECT_EQ(segmentsOn(orphaned), 0);
    EXPECT_FALSE(reusable(kept));
    EXPECT_FALSE(reusable(copy));
    EXPECT_TRUE(reusable(orphaned));
}

TEST_F(RetireTest, TheDisplayNameLeavesOutPlaceholderTags) {
    UniqueT backupId = medtest::newId();
    MedMgrBackupRecordO* b = record(backupId, session(800, 1), {});
    MemFree(&b->jobName);
    b->jobName = medtest::dup("Nightly");
    b->id = 12;
    b->date = 0;
    char date[256];
    // The expected date comes from the same formatting routine, so the test does not depend on the
    // local date format or time zone.
    TimeToNiceDateString(date, int32_t(sizeof date), 0);
    for (const char* tag : {"TODO later", "", "weekly"}) {
        // The record owns its strings, so the old tag is freed before each replacement and the
        // last one goes with the record. Only "weekly" shows, giving "Nightly - weekly (Saveset
        // 12)" and the date.
        MemFree(&b->tag);
        b->tag = medtest::dup(tag);
        char* name = nullptr;
        ASSERT_EQ(MedMgrBackupDisplayName(&name, b), 1);
        std::string expect = std::string("Nightly") + (strcmp(tag, "weekly") == 0 ? " - weekly" : "") +
                             " (Saveset 12) " + date;
        EXPECT_EQ(std::string(name), expect);
        MemFree(&name);
    }
    EXPECT_EQ(MedMgrBackupDisplayName(nullptr, b), 0);
    ObjRelease(&b);
}

} // namespace
