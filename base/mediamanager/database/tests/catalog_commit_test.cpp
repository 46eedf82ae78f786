// Backup records and their segments through the dispatcher, as a job manager sends them:
// the commit of a session's uncommitted segments with its record (coverage as a table),
// the undo when the second write fails, replace and update, truncation, backup ids, the
// incremental index search, the segment list a plug-in writes to its index, media in use,
// and the refusal of catalogue changes sent from another machine.
#include "../../tests/catalogfixture.h"

namespace {

using cattest::CatalogTest;
using cattest::LogRecords;
using cattest::Replies;

// A run of stream bytes, end exclusive: {100, 50} covers bytes 100 to 149.
struct Seg {
    int64_t offset, length;
};

// One row of the coverage table. size is the length the record claims for its single stream,
// newStream tells whether that stream was written by this backup, and stored is the expected
// outcome. logId stays 0 in the rows that are stored, where it is not looked at.
struct CommitCase {
    const char* name;
    std::vector<Seg> segments;
    int64_t size;
    bool newStream;
    bool stored;
    int32_t logId; /* logged when the add fails */
};

// Coverage is judged by position, not by adding up lengths. In the gap row the lengths 100 + 50
// give exactly 150, yet bytes 100 to 119 are missing and the add is refused. In the nested row the
// lengths give 170, but the union is 0 to 149 and the add succeeds.
TEST_F(CatalogTest, AddCommitsTheSessionsSegmentsOnlyWhenEveryNewStreamIsCovered) {
    const CommitCase cases[] = {
        {"two adjoining segments", {{0, 100}, {100, 50}}, 150, true, true, 0},
        {"a gap at 100", {{0, 100}, {120, 50}}, 150, true, false, 100298},
        {"a segment nested in the first", {{0, 100}, {10, 20}, {100, 50}}, 150, true, true, 0},
        {"shorter than the stream", {{0, 100}}, 150, true, false, 100298},
        {"a new stream of size 0", {{0, 100}}, 0, true, false, 100296},
        {"no segments at all", {}, 150, true, false, 100297},
        {"only old streams", {}, 150, false, true, 0},
    };
    // Each row takes the next job number and so a session of its own, well away from job 900,
    // which plays the other session in every row.
    uint32_t job = 1;
    for (const CommitCase& c : cases) {
        SCOPED_TRACE(c.name);
        LogRecords().clear();
        UniqueT mid = media("m");
        UniqueT stream = medtest::newId(), backupId = medtest::newId(), s = session(job++, 1);
        // Another session's segment on the same stream never counts.
        uncommitted(mid, stream, backupId, session(900, 1), 100, 50);
        // The other session's segment covers bytes 100 to 149, just what the "shorter than the
        // stream" row lacks. If segments were not filtered by session, that row would be stored.
        for (const Seg& g : c.segments)
            uncommitted(mid, stream, backupId, s, g.offset, g.length);
        // Both counts are taken after all segments are reported and before the add. Segments
        // committed by earlier rows stay in the table, so only differences from these counts mean
        // anything.
        int before = committedCount(), pending = uncommittedCount();
        MedMgrBackupRecordO* b = record(backupId, s, {{stream, c.size}});
        // The flag has to be set on the map entry before the record is sent, since it decides
        // whether the stream needs segments at all: the last row has none and is stored because
        // its stream is old.
        static_cast<BackupIndexStreamMapEntryO*>(b->streamMap->first->item)->newStream = c.newStream;
        auto* info = send<MedMgrBackupRecordInfoO>(MMGR_ADD_BACKUP_RECORD_MSG, b);
        ASSERT_NE(info, nullptr);
        EXPECT_EQ(Replies().back().first, MMGR_ADD_BACKUP_RECORD_RETURN_MSG);
        EXPECT_EQ(info->success, c.stored ? 1 : 0);
        EXPECT_EQ(MedDbFindBackup(nullptr, &backupId), c.stored ? 1 : 0);
        // A commit moves every segment of the session, needed for coverage or not: 3 in the nested
        // row. The other session's segment stays pending, so the pending count falls by exactly
        // this number. A refused add moves nothing.
        int moved = c.stored ? int(c.segments.size()) : 0;
        EXPECT_EQ(committedCount(), before + moved);
        EXPECT_EQ(uncommittedCount(), pending - moved);
        if (c.stored) {
            ASSERT_NE(info->indexPath, nullptr);
            EXPECT_NE(std::string(info->indexPath), "");
        } else {
            EXPECT_TRUE(logged(c.logId));
            // These two are logged for every refusal, whichever check failed; the row's own id
            // above tells the reason.
            EXPECT_TRUE(logged(100300) && logged(100302));
        }
        // Empties the cache of the other session's segment and of whatever a refused row left, so
        // that the next row starts with only its own reports.
        MedDbDiscardUncommittedSegments(job_);
    }
}

TEST_F(CatalogTest, TheFirstRetireEntrysGenerationsAreStoredOneHigherUnlessUnlimited) {
    // -1 means unlimited and must come back as -1, while 3 must come back as 4. Adding 1 before
    // the cast below keeps the job number from wrapping: -1 gives job 10 and 3 gives job 14.
    for (int32_t sent : {-1, 3}) {
        UniqueT backupId = medtest::newId();
        // An incremental: no generation pass counts the new entry down afterwards.
        MedMgrBackupRecordO* sentRecord = record(backupId, session(10 + uint32_t(sent + 1), 1), {}, sent);
        sentRecord->isIncremental = 1;
        ASSERT_TRUE(add(sentRecord));
        MedMgrBackupRecordO* b = find(backupId);
        ASSERT_NE(b, nullptr);
        // A new record has one retire entry, that of the session which wrote it, so the first item
        // is the one the add adjusted.
        auto* e = static_cast<MedMgrRetireInfoO*>(retireListOf(b)->first->item);
        EXPECT_EQ(e->Generations, sent == -1 ? -1 : 4);
        ObjRelease(&b);
    }
}

TEST_F(CatalogTest, ARecordThatCannotBeStoredLeavesItsSegmentsUncommitted) {
    UniqueT mid = media("m"), stream = medtest::newId(), backupId = medtest::newId();
    // This record has no streams and no segments, so it takes the backup id without adding to the
    // committed count checked at the end.
    ASSERT_TRUE(add(record(backupId, session(20, 1), {})));
    // A second record under the same BackupId is refused by the table's unique key.
    UniqueT s = session(21, 1);
    // The segment covers the whole stream of 150, so the coverage check passes and the add can
    // fail only when the record itself is written.
    uncommitted(mid, stream, backupId, s, 0, 150);
    EXPECT_FALSE(add(record(backupId, s, {{stream, 150}})));
    // Zero committed together with one uncommitted shows the segment was moved back, neither lost
    // nor left in the table without a record.
    EXPECT_EQ(committedCount(), 0);
    EXPECT_EQ(uncommittedCount(), 1);
}

/* A stream made before its plug-in had a backup index reports its segments without a backup
 * id: the add and the update commit them under the record's, and a commit that is undone
 * gives them back the id they were reported with. */
TEST_F(CatalogTest, SegmentsReportedWithoutABackupIdAreCommittedUnderTheRecordsId) {
    UniqueT none{};
    UniqueInvalidate(&none);
    UniqueT mid = media("m"), stream = medtest::newId(), backupId = medtest::newId();
    UniqueT first = session(25, 1), second = session(26, 1);
    // Lists the backup id of every committed segment in table order. The callback returns 1 to go
    // on with the walk; the last check below relies on it reaching a second segment.
    auto committedIds = [&] {
        std::vector<std::string> ids;
        MedDbWalk(MEDDB_TABLE_SEGMENTS, "Id", [&](void* r) {
            ids.push_back(UniqueToString(&static_cast<MedMgrSegmentInfoO*>(r)->BackupId));
            return 1;
        });
        return ids;
    };
    // Refused by the table's unique key after the commit: the commit is undone and the
    // segment keeps the id it was reported with.
    uncommitted(mid, stream, none, first, 0, 150);
    // The contested backup id is put in after the record is built, and the record has no streams,
    // so storing it commits no segment.
    MedMgrBackupRecordO* taken = record(medtest::newId(), session(24, 1), {});
    taken->backupId = backupId;
    ASSERT_TRUE(add(taken));
    EXPECT_FALSE(add(record(backupId, first, {{stream, 150}})));
    ASSERT_EQ(uncommittedCount(), 1);
    // Looks at the cached segment itself, because the count alone would not show whether the undo
    // left the record's id in it.
    auto* entry = static_cast<MedMgrUncommitedSegmentO*>(MedDbUncommittedSegments()->first->item);
    EXPECT_EQ(UniqueIsInvalid(&entry->segment->BackupId), 1);
    // The next add uses the same session. A segment left over here would be committed with it, and
    // the list of ids would then hold two entries instead of one.
    MedDbDiscardUncommittedSegments(job_);

    UniqueT own = medtest::newId();
    uncommitted(mid, stream, none, first, 0, 150);
    ASSERT_TRUE(add(record(own, first, {{stream, 150}})));
    EXPECT_EQ(committedIds(), std::vector<std::string>{UniqueToString(&own)});

    // A duplicate's session, committed by the update of the record.
    uncommitted(media("copy"), stream, none, second, 0, 150);
    MedMgrUpdateBackupRecordO* u = nullptr;
    ObjCreate(&u, MedMgrUpdateBackupRecordO, MEDMGR_UPDATE_BACKUP_RECORD_MAGIC,
              MEDMGR_UPDATE_BACKUP_RECORD_FORMAT, MemGetDefaultPoolId());
    // An update names the stored record by its backup id and the duplicate by its session. The
    // segments are found through that session, as they carry no backup id of their own yet.
    u->backupId = own;
    u->newSessionId = second;
    u->generations = -1;
    auto* r = send<MedMgrSuccessReplyO>(MMGR_UPDATE_BACKUP_RECORD_MSG, u);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->success, 1);
    // One id for the original's segment and one for the copy's: both belong to the same backup
    // although they lie on different media.
    EXPECT_EQ(committedIds(), (std::vector<std::string>{UniqueToString(&own), UniqueToString(&own)}));
}

/* A refusal answers with the record, which names the job's record to its job manager, and is
 * logged in the record's session; only a request without a record gets an answer without one. */
TEST_F(CatalogTest, AddFromAnotherMachineIsRefused) {
    UniqueT mid = media("m"), stream = medtest::newId(), backupId = medtest::newId(), s = session(30, 1);
    uncommitted(mid, stream, backupId, s, 0, 150);
    auto* refused = send<MedMgrBackupRecordInfoO>(MMGR_ADD_BACKUP_RECORD_MSG,
                                                  record(backupId, s, {{stream, 150}}), "otherhost");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(refused->success, 0);
    ASSERT_TRUE(ObjCheckType(refused->object, MEDMGR_BACKUP_RECORD_MAGIC));
    EXPECT_TRUE(UniqueEqual(&static_cast<MedMgrBackupRecordO*>(refused->object)->backupId, &backupId));
    EXPECT_EQ(countLogged(100302), 1);
    EXPECT_EQ(MedDbFindBackup(nullptr, &backupId), 0);
    // The refusal comes before any commit, so the segment is still waiting and the same backup can
    // be added later from the right machine.
    EXPECT_EQ(uncommittedCount(), 1);

    // An empty body and a body of another type take the same path: the answer still arrives, so
    // the sender is not left waiting, but there is no record to put into it.
    for (void* body : {static_cast<void*>(nullptr), static_cast<void*>(ObjStringNew("not a record"))}) {
        auto* unread = send<MedMgrBackupRecordInfoO>(MMGR_ADD_BACKUP_RECORD_MSG, body);
        ASSERT_NE(unread, nullptr);
        EXPECT_EQ(unread->success, 0);
        EXPECT_EQ(unread->object, nullptr);
    }
    EXPECT_EQ(uncommittedCount(), 1);
    // The same backup id, session and segment are now accepted, which shows that the refused
    // attempts left neither a record nor a moved segment behind.
    EXPECT_TRUE(add(record(backupId, s, {{stream, 150}})));
}

// The update writes two things, a retire entry in the record and the session's segments. If the
// second fails the first must be taken back, otherwise the backup would list a session that has no
// segments.
TEST_F(CatalogTest, UpdateAddsTheDuplicatesSessionAndUndoesTheRecordWhenItsSegmentsCannotBeCommitted) {
    UniqueT mid = media("m"), copy = media("copy"), stream = medtest::newId(), backupId = medtest::newId();
    UniqueT first = session(40, 1), second = session(41, 1), third = session(42, 1);
    uncommitted(mid, stream, backupId, first, 0, 150);
    ASSERT_TRUE(add(record(backupId, first, {{stream, 150}})));

    // Sends an update for the one backup of this test and returns true only if a reply came and
    // reported success. The reply's message type is checked in both cases, so a failed update must
    // answer too.
    auto update = [&](const UniqueT& s, int32_t retireTime) {
        MedMgrUpdateBackupRecordO* u = nullptr;
        ObjCreate(&u, MedMgrUpdateBackupRecordO, MEDMGR_UPDATE_BACKUP_RECORD_MAGIC,
                  MEDMGR_UPDATE_BACKUP_RECORD_FORMAT, MemGetDefaultPoolId());
        u->backupId = backupId;
        u->newSessionId = s;
        u->retireTime = retireTime;
        u->generations = -1;
        auto* r = send<MedMgrSuccessReplyO>(MMGR_UPDATE_BACKUP_RECORD_MSG, u);
        EXPECT_EQ(Replies().back().first, MMGR_BACKUP_RECORD_UPDATED_MSG);
        return r != nullptr && r->success == 1;
    };
    uncommitted(copy, stream, backupId, second, 0, 150);
    // Starts with no retirement planned. The value read back after the update can therefore only
    // come from the new session's entry, whose retire time is 500 ahead of the test clock.
    MedDbSetNextRetireTime(-1);
    EXPECT_TRUE(update(second, medtest::ClockTime() + 500));
    EXPECT_EQ(MedDbGetNextRetireTime(), medtest::ClockTime() + 500);
    // The original and the duplicate each hold bytes 0 to 149 of the stream, so the table has two
    // segments for the same range on two media.
    EXPECT_EQ(committedCount(), 2);
    MedMgrBackupRecordO* b = find(backupId);
    EXPECT_EQ(retireListOf(b)->count, 2);
    ObjRelease(&b);

    // The third session reports a segment whose id the table already holds: the commit
    // fails, and the record goes back to the two sessions it had.
    MedMgrSegmentInfoO* clash = segment(copy, stream, backupId, third, 0, 150);
    ListO* onCopy = nullptr;
    ASSERT_EQ(MedDbGetMediaSegments(&onCopy, &copy), 1);
    // Only the duplicate's segment lies on this medium, so its id is certain to be in the table
    // already. The id must be copied before the list is released, since the segment is read
    // through the list.
    clash->SegmentId = static_cast<MedMgrSegmentInfoO*>(onCopy->first->item)->SegmentId;
    ObjRelease(&onCopy);
    MedDbAddUncommittedSegment(clash, job_);
    // Gives up the test's own reference; the cache entry stays, as the count of 1 at the end
    // shows.
    ObjRelease(&clash);
    EXPECT_FALSE(update(third, 0));
    EXPECT_TRUE(logged(100305));
    b = find(backupId);
    EXPECT_EQ(retireListOf(b)->count, 2);
    ObjRelease(&b);
    // The clashing segment is still in the cache: a failed update, like a failed add, does not use
    // up the session's segments.
    EXPECT_EQ(uncommittedCount(), 1);
}

// Three segments are cut in turn: 0 to 99 is committed, 100 to 149 and 150 to 199 are not. Each
// position is the new length of the stream: a segment starting at or after it is dropped, one
// reaching across it is shortened.
TEST_F(CatalogTest, TruncatingAStreamCutsAndDropsItsSegmentsCommittedOrNot) {
    UniqueT mid = media("m"), stream = medtest::newId(), other = medtest::newId();
    UniqueT backupId = medtest::newId(), s = session(50, 1);
    uncommitted(mid, stream, backupId, s, 0, 100);
    uncommitted(mid, other, backupId, s, 0, 100);
    ASSERT_TRUE(add(record(backupId, s, {{stream, 100}, {other, 100}})));
    // Reported after the add, so these two stay in the cache while the first 100 bytes are already
    // in the table. Truncation has to deal with both places.
    uncommitted(mid, stream, backupId, s, 100, 50);
    uncommitted(mid, stream, backupId, s, 150, 50);

    auto truncate = [&](int64_t at) {
        MmgrTruncateStreamO* t = nullptr;
        ObjCreate(&t, MmgrTruncateStreamO, MMGR_TRUNCATE_STREAM_MAGIC, MMGR_TRUNCATE_STREAM_FORMAT,
                  MemGetDefaultPoolId());
        t->position = at;
        t->streamId = stream;
        auto* r = send<MedMgrSuccessReplyO>(MMGR_TRUNCATE_STREAM_MSG, t);
        return r != nullptr && r->success == 1;
    };
    // At 120 the segment from 150 is dropped and the one from 100 keeps 120 - 100 = 20 bytes. The
    // committed one ends at 100 and is not touched.
    EXPECT_TRUE(truncate(120));
    ASSERT_EQ(uncommittedCount(), 1);
    auto* cut = static_cast<MedMgrUncommitedSegmentO*>(MedDbUncommittedSegments()->first->item)->segment;
    EXPECT_EQ(cut->Offset, 100);
    EXPECT_EQ(cut->Length, 20);
    // At 50 the remaining cached segment, which starts at 100, goes, and the committed one is cut
    // from 100 bytes to 50.
    EXPECT_TRUE(truncate(50));
    EXPECT_EQ(uncommittedCount(), 0);
    ListO* left = ListNewFromPool(0, MemGetDefaultPoolId());
    ListO* ids = medtest::Ids({stream});
    MedDbGetSegmentsOfStreams(left, ids);
    ASSERT_EQ(left->count, 1);
    EXPECT_EQ(static_cast<MedMgrSegmentInfoO*>(left->first->item)->Length, 50);
    ObjRelease(&left);
    // At 0 no byte is left, so the row itself must go rather than stay with a length of 0.
    EXPECT_TRUE(truncate(0));
    left = ListNewFromPool(0, MemGetDefaultPoolId());
    MedDbGetSegmentsOfStreams(left, ids);
    EXPECT_EQ(left->count, 0);
    EXPECT_EQ(committedCount(), 1) << "the other stream keeps its segment";
    ObjRelease(&left);
    ObjRelease(&ids);
}

// The fourth case sends the very id that type 0 finds, so it is the type that turns it away. The
// third differs from the second only in the session's second number, 4 for 3, which is enough to
// find nothing.
TEST_F(CatalogTest, BackupIdRequestsBySessionPhaseAndByJobOnlyForTypesZeroAndOne) {
    UniqueT backupId = medtest::newId(), s = session(60, 3, 2);
    ASSERT_TRUE(add(record(backupId, s, {})));
    struct Case {
        int32_t type;
        UniqueT id;
        bool found;
    };
    const Case cases[] = {
        {0, s, true}, {1, session(60, 3, 2), true}, {1, session(60, 4, 2), false}, {2, s, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        MmgrBackupIdRequestO* r = nullptr;
        ObjCreate(&r, MmgrBackupIdRequestO, MMGR_BACKUP_ID_REQUEST_MAGIC, MMGR_BACKUP_ID_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        r->type = c.type;
        r->id = ObjUniqueNewInternal(&c.id);
        // The context is returned as it was sent, also when no backup is found, so the asker can
        // match the answer to its request.
        r->context = ObjIntegerNew(77);
        auto* answer = send<MmgrBackupIdResponseO>(MMGR_BACKUP_ID_REQUEST_MSG, r);
        ASSERT_NE(answer, nullptr);
        EXPECT_EQ(Replies().back().first, MMGR_BACKUP_ID_RESPONSE_MSG);
        EXPECT_EQ(answer->backupId != nullptr, c.found);
        if (c.found) {
            EXPECT_EQ(memcmp(static_cast<ObjUniqueO*>(answer->backupId)->id, backupId.bytes, 32), 0);
        }
        ASSERT_NE(answer->context, nullptr);
        EXPECT_EQ(ObjGetInteger(answer->context), 77);
    }
}

// Names are compared without regard to case. Of the client's full backups the dates are 100, 200
// and 200, and the tie goes to the one stored later, ids[2]. The archive of 400 and the other
// client's 500 are newer but must never be chosen.
TEST_F(CatalogTest, IncrementalIndexSearchTakesTheLatestFullOfTheSetAndTheHigherIdOnEqualDates) {
    struct Row {
        const char* client;
        const char* set;
        int32_t date;
        bool incremental, archive;
    };
    const Row rows[] = {{"Alpha", "Daily", 100, false, false}, {"alpha", "DAILY", 200, false, false},
                        {"alpha", "daily", 200, false, false}, {"alpha", "daily", 300, true, false},
                        {"alpha", "daily", 400, false, true},  {"beta", "daily", 500, false, false}};
    // Filled in row order, so ids[n] is the backup of rows[n]. As the id is added before the
    // session is made, the job numbers run from 71 to 76.
    std::vector<UniqueT> ids;
    for (const Row& r : rows) {
        UniqueT backupId = medtest::newId();
        ids.push_back(backupId);
        MedMgrBackupRecordO* b = record(backupId, session(70 + uint32_t(ids.size()), 1), {});
        // The record already has a client string, which is freed before the row's own takes its
        // place.
        MemFree(&b->client);
        b->client = medtest::dup(r.client);
        b->backupSet = medtest::dup(r.set);
        b->date = r.date;
        b->isIncremental = r.incremental;
        b->isArchive = r.archive;
        ASSERT_TRUE(add(b));
    }
    auto ask = [&](const char* set, int32_t fullOnly) {
        MedMgrIncrIndexRequestO* q = nullptr;
        ObjCreate(&q, MedMgrIncrIndexRequestO, MEDMGR_INCR_INDEX_REQUEST_MAGIC,
                  MEDMGR_INCR_INDEX_REQUEST_FORMAT, MemGetDefaultPoolId());
        q->backupSet = medtest::dup(set);
        q->fullOnly = fullOnly;
        q->client = medtest::dup("ALPHA");
        return send<MedMgrIncrIndexInfoO>(MMGR_INCR_INDEX_REQUEST_MSG, q);
    };
    auto* full = ask("Daily", 1);
    ASSERT_NE(full, nullptr);
    ASSERT_EQ(full->found, 1);
    EXPECT_TRUE(UniqueEqual(&static_cast<MedMgrBackupRecordO*>(full->record)->backupId, &ids[2]));
    // Without the restriction to full backups the incremental of date 300 wins over the full ones
    // of 200; the archive of 400 is still passed over.
    auto* any = ask("Daily", 0);
    ASSERT_EQ(any->found, 1);
    EXPECT_TRUE(UniqueEqual(&static_cast<MedMgrBackupRecordO*>(any->record)->backupId, &ids[3]));
    EXPECT_EQ(ask("", 0)->found, 0);
}

// The session has one segment in the table and one in the cache, and both must be listed. The 10
// bytes of job 81 are on the same stream and medium but belong to another session, so the count
// stays at 2.
TEST_F(CatalogTest, SegmentListHoldsTheCacheFirstAndCarriesTheSessionAndItsMedia) {
    UniqueT m1 = media("one"), m2 = media("two"), stream = medtest::newId();
    UniqueT backupId = medtest::newId(), s = session(80, 1);
    uncommitted(m1, stream, backupId, s, 0, 100);
    ASSERT_TRUE(add(record(backupId, s, {{stream, 100}})));
    uncommitted(m2, stream, backupId, s, 100, 50);
    uncommitted(m2, stream, backupId, session(81, 1), 0, 10);
    MmgrRequestSegmentListO* q = nullptr;
    ObjCreate(&q, MmgrRequestSegmentListO, MMGR_REQUEST_SEGMENT_LIST_MAGIC, MMGR_REQUEST_SEGMENT_LIST_FORMAT,
              MemGetDefaultPoolId());
    q->sessionId = s;
    auto* answer = send<MedMgrListReplyO>(MMGR_REQUEST_SEGMENT_LIST_MSG, q);
    ASSERT_NE(answer, nullptr);
    ASSERT_EQ(answer->list->count, 2);
    EXPECT_EQ(static_cast<MedMgrSegmentInfoO*>(answer->list->first->item)->Offset, 100) << "the cache first";
    // The list's cookie is a second list of two items: the session, then the list of media that
    // hold the segments.
    auto* cookie = static_cast<ListO*>(answer->list->cookie);
    ASSERT_NE(cookie, nullptr);
    ASSERT_EQ(cookie->count, 2);
    ASSERT_TRUE(ObjCheckType(cookie->first->item, MEDMGR_SESSION_MAGIC));
    EXPECT_TRUE(UniqueEqual(&static_cast<MedMgrSessionO*>(cookie->first->item)->sessionId, &s));
    auto* mediaList = static_cast<ListO*>(cookie->last->item);
    ASSERT_EQ(mediaList->count, 2);
    // The media follow the order of the segments: the cached one is on the second medium, so that
    // comes first.
    EXPECT_TRUE(UniqueEqual(&static_cast<MedMgrMediaO*>(mediaList->first->item)->Mid, &m2));
}

TEST_F(CatalogTest, MediaIsInUseWhileLockedByAnotherOrHoldingAnUncommittedSegment) {
    UniqueT mid = media("m");
    EXPECT_EQ(MediaMgrMediaInUse(&mid, 0), 0);
    uncommitted(mid, medtest::newId(), medtest::newId(), session(90, 1), 0, 10);
    EXPECT_EQ(MediaMgrMediaInUse(&mid, 0), 1);
    // Clears the first reason for being in use, so that from here on only the lock can give a 1.
    MedDbDiscardUncommittedSegments(job_);
    EXPECT_EQ(MediaMgrMediaInUse(&mid, 0), 0);

    // Loaded in a drive of a library, its node locked by batch 12.
    TreeNodeO* lib = library("lib");
    TreeNodeO* tape = drive(bay(lib, 1), "medhost");
    TreeNodeO* node = nullptr;
    ASSERT_EQ(MedDevTreeMediaNodeCreate(&node, tape, MEDMGR_CLASS_TAPE_MEDIA, -1, -1, 2, "BC0001", 0), 1);
    // This id ties the device tree's node to the catalogue's medium; the lock on the node counts
    // for the medium through it.
    MedDevTreeItem(node)->uMediaId = mid;
    MedDevTreeItem(node)->lLock = 12;
    EXPECT_EQ(MediaMgrMediaInUse(&mid, 0), 1);
    EXPECT_EQ(MediaMgrMediaInUse(&mid, 12), 0) << "the batch holding the lock may use it";
    // The refused call comes first and changes nothing, so the next one, made as holder 12, finds
    // the medium as it was and succeeds.
    EXPECT_EQ(MediaMgrRetireMedia(&mid, 0, 1), 0) << "retiring a locked media changes nothing";
    EXPECT_EQ(MediaMgrRetireMedia(&mid, 12, 1), 1);
}

// Both machines send the same body, so a single record at the end means one of the two messages
// was dropped without a word.
TEST_F(CatalogTest, IndexWrittenAddsABackupIndexRecordFromTheMachineOnly) {
    UniqueT mid = media("m"), backupId = medtest::newId();
    for (const char* machine : {"otherhost", "medhost"}) {
        MedMgrIndexWrittenO* w = nullptr;
        ObjCreate(&w, MedMgrIndexWrittenO, MEDMGR_INDEX_WRITTEN_MAGIC, MEDMGR_INDEX_WRITTEN_FORMAT,
                  MemGetDefaultPoolId());
        w->size = 4096;
        w->backupId = backupId;
        w->mid = mid;
        w->sessionId = session(95, 1);
        w->position = 7;
        w->number = 3;
        EXPECT_EQ(send(MMGR_INDEX_WRITTEN_MSG, w, machine), nullptr) << "nothing is answered";
    }
    ListO* indexes = nullptr;
    ASSERT_EQ(MedDbGetMediaBackupIndexes(&indexes, &mid), 1);
    ASSERT_EQ(indexes->count, 1);
    auto* r = static_cast<MedMgrBackupIndexO*>(indexes->first->item);
    EXPECT_EQ(r->Position, 7);
    // The message's number is kept as the record's UID; position and size keep their names.
    EXPECT_EQ(r->UID, 3);
    EXPECT_EQ(r->Size, 4096);
    ObjRelease(&indexes);
}

} // namespace
