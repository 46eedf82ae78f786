// The media request queue in-process: insertion order by priority keys and boosts, the
// write information a backup request leaves with, expiry codes by status, answers on
// deletion, the quota rule against real Segments records, the session hold rule, the
// refusal of requests from other machines or of the wrong kind, and the segments each restore
// of a pass finds.
#include <string>
#include <vector>

#include "candidate.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/timeconv.h"
#include "core/timeout.h"
#include "core/trace.h"
#include "database.h"
#include "jobs/jobrecord.h"
#include "medbatch.h"
#include "../../tests/medfixture.h"
#include "medmgr.h"
#include "medqueue.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"

namespace {

// Each test runs against process-wide state: the global request queue, the global configuration
// and the list of traced lines, which SetUp puts into a known state. Requests get into the queue
// either through handle(), which goes by way of the message handler and its checks, or through
// queued(), which calls the insertion alone. The tests then run a queue pass or a status update
// over tree_ and read the outcome from the queue entries and the traced lines, since a request
// that ended is no longer in the queue.
class QueueTest : public medtest::MedTest {
protected:
    void SetUp() override {
        MedTest::SetUp();
        ASSERT_EQ(MedMgrRegisterKinds(), 1);
        gtMedMgrConfig = MedMgrConfigT{};
        // The code under test reaches the queue through this global, so it must exist before a
        // request is handled or inserted. Tests empty it between cases with ListReleaseAll and
        // keep the list itself.
        goMedMgrRequestQueue = ListNewFromPool(MEDMGR_REQUEST_MAGIC, MemGetDefaultPoolId());
        ASSERT_EQ(MedCandidateTreeCreate(&tree_), 1);
        MedCandidateTreeReset(tree_, 0, 0);
        // Drops what the set-up itself traced, so that a test matches only lines of its own.
        hvtest::TracedLines().clear();
    }
    void TearDown() override {
        // What SetUp added on top of the base fixture goes first; the base is torn down last.
        ObjRelease(&tree_);
        ObjRelease(&goMedMgrRequestQueue);
        MedBatchListRelease();
        gtMedMgrConfig = MedMgrConfigT{};
        MedTest::TearDown();
    }

    /* A media request of the session of job 7 instance 1 phase 1. */
    MedMgrMediaRequestO* request(int32_t type) {
        MedMgrMediaRequestO* r = nullptr;
        ObjCreate(&r, MedMgrMediaRequestO, MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT,
                  MemGetDefaultPoolId());
        // Every request has the same session but new stream and backup ids, so a test that needs a
        // certain stream, as the restore test does, must overwrite streamId.
        UniqueCreateSessionId(&r->sessionId, 7, 1, 1);
        UniqueCreate(&r->streamId);
        UniqueCreate(&r->backupId);
        // The tests pass 1 for a backup and 0 for a restore.
        r->requestType = type;
        // The quota test stores segments under this same user id, so the two must change together.
        r->userId = 42;
        return r;
    }

    // Adds an extension object to the request and returns it so that the caller can fill in its
    // fields. T gives the size while magic and format give the kind, so the three must belong
    // together. The local reference is dropped before the return; the result is looked up in the
    // request's list and is only borrowed from it.
    template <typename T> T* extension(MedMgrMediaRequestO* r, uint32_t magic, const char* format) {
        T* e = nullptr;
        ObjCreateInternal(reinterpret_cast<void**>(&e), int32_t(sizeof(T)), magic, format, nullptr,
                          MemGetDefaultPoolId());
        ListSetExtensionItem(&r->extensions, e);
        ObjRelease(&e);
        return static_cast<T*>(MedUtilExtension(r->extensions, magic));
    }

    /* Sends a request to the handler as if from the address; the body is given away. */
    void handle(MedMgrMediaRequestO* r, const char* machine = "medhost") {
        MsgAddressO* from = nullptr;
        MsgCreateAddress(&from, machine, 23);
        MsgMessageO* m = nullptr;
        MsgCreate(&m, MsgLocalAddress(), MMGR_MEDIA_REQUEST_MSG, r);
        // Only this function's copy of the pointer is cleared. The caller's r must not be used
        // after handle(); tests find the request again through the queue entry's details.
        ObjRelease(&r);
        // The message comes with a source of its own, which is released before the made-up address
        // replaces it. The address then belongs to the message and goes with it, so there is no
        // separate release.
        ObjRelease(&m->source);
        m->source = from;
        MedMgrHandleMediaRequestMsg(m);
        ObjRelease(&m);
    }

    /* An operator request of the kind straight into the queue. */
    MedMgrRequestO* queued(int32_t kind, int32_t priority, int32_t continuation = 0) {
        MedMgrRequestO* e = nullptr;
        ObjCreate(&e, MedMgrRequestO, MEDMGR_REQUEST_MAGIC, MEDMGR_REQUEST_FORMAT, MemGetDefaultPoolId());
        e->kind = kind;
        // Ids come from the fixture's counter, so a test that sets next_ knows beforehand which id
        // each insertion gets.
        e->requestId = next_++;
        e->status = 1;
        // The entry carries no details, so only kind, priority and continuation can decide its
        // place.
        MedMgrInsertRequest(e, priority, continuation);
        ObjRelease(&e);
        return static_cast<MedMgrRequestO*>(goMedMgrRequestQueue->last->item);
    }

    // Lists id and priority from the head of the queue to its tail. The id shows where an entry
    // landed, the priority which key it was given after defaults and boost.
    std::vector<std::pair<int32_t, int32_t>> order() {
        std::vector<std::pair<int32_t, int32_t>> out;
        for (ListNodeO* n = goMedMgrRequestQueue->first; n != nullptr; n = n->next) {
            auto* e = static_cast<MedMgrRequestO*>(n->item);
            out.push_back({e->requestId, e->priority});
        }
        return out;
    }

    // Gives null for an empty queue and also for two or more entries, so a check for non-null
    // proves that exactly one request was queued.
    MedMgrRequestO* only() {
        return goMedMgrRequestQueue->count == 1
                   ? static_cast<MedMgrRequestO*>(goMedMgrRequestQueue->first->item)
                   : nullptr;
    }

    TreeO* tree_ = nullptr;
    // Used by queued() only; requests that go through handle() do not draw on it.
    int32_t next_ = 100;
};

TEST_F(QueueTest, RequestsAreQueuedByPriority) {
    struct Case {
        const char* what;
        int32_t writePriority, writeBoost;
        // A priority of -1 leaves the key to the configuration: with writePriority 5, an entry of
        // kind 1 queued with -1 is expected to end up with 5.
        std::vector<std::array<int32_t, 3>> requests;   /* kind, priority, continuation */
        std::vector<std::pair<int32_t, int32_t>> order; /* request id, priority */
    };
    // In the second case ids 100 to 103 get the keys 1, 2, 1, 3, and 104 is a continuing backup
    // with key 5 and boost 10. It is expected at 1, not at 5 - 10 = -5, and behind 100 and 102,
    // which hold 1 already. In the last case 101 has key 0 and stands behind 100 with 3, so 0
    // sorts as the lowest urgency, not the highest.
    std::vector<Case> cases = {
        {"every key 0: arrival order",
         0,
         0,
         {{1, -1, 0}, {0, -1, 0}, {1, -1, 1}},
         {{100, 0}, {101, 0}, {102, 0}}},
        {"a continuing backup is boosted to 1, after the queued 1s and before every 2",
         5,
         10,
         {{2, 1, 0}, {2, 2, 0}, {2, 1, 0}, {2, 3, 0}, {1, -1, 1}},
         {{100, 1}, {102, 1}, {104, 1}, {101, 2}, {103, 3}}},
        {"a backup that does not continue keeps its key",
         5,
         10,
         {{2, 6, 0}, {1, -1, 0}},
         {{101, 5}, {100, 6}}},
        {"priority 0 goes to the end",
         0,
         0,
         {{2, 3, 0}, {2, 0, 0}, {2, 1, 0}},
         {{102, 1}, {100, 3}, {101, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListReleaseAll(goMedMgrRequestQueue);
        // The expected orders name ids from 100 upwards, so the counter restarts with each case.
        next_ = 100;
        gtMedMgrConfig.writePriority = c.writePriority;
        gtMedMgrConfig.writePriorityBoost = c.writeBoost;
        // The cookie runs on across cases, so it is compared with its value before the insertions;
        // each insertion must raise it by one.
        int32_t cookie = glMedMgrRequestCookie;
        for (auto& r : c.requests)
            queued(r[0], r[1], r[2]);
        EXPECT_EQ(order(), c.order);
        EXPECT_EQ(glMedMgrRequestCookie, cookie + int32_t(c.requests.size()));
        EXPECT_EQ(gbMedMgrStateChange, 1);
    }
}

// The minimum in megabytes and the required size in bytes describe the same need, and the handler
// must bring them into agreement, the larger one winning.
TEST_F(QueueTest, ABackupLeavesWithItsWriteInformationReconciled) {
    struct Case {
        int32_t minimumMb;
        int64_t required;
        int64_t requiredAfter;
        int32_t minimumAfter;
    };
    // A minimum of 100 MB is 104857600 bytes and overrides the 50 asked for. The other way round
    // the bytes are rounded up to whole megabytes: 1 byte gives 1, and 1048577, one byte over a
    // megabyte, gives 2.
    for (Case c : {Case{100, 50, 104857600, 100}, Case{0, 1, 1, 1}, Case{0, 1048577, 1048577, 2}}) {
        SCOPED_TRACE(c.minimumMb);
        ListReleaseAll(goMedMgrRequestQueue);
        MedMgrMediaRequestO* r = request(1);
        MedMgrWriteMediaReqInfoO* w = nullptr;
        ObjCreate(&w, MedMgrWriteMediaReqInfoO, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC,
                  MEDMGR_WRITE_MEDIA_REQ_INFO_FORMAT, MemGetDefaultPoolId());
        w->minimumMb = c.minimumMb;
        // Set on the write information alone; the request's own forceLocalDrive is left as
        // created, so the check below can only pass if the handler carries it over.
        w->forceLocal = 1;
        r->writeInfo = w;
        r->requiredSize = c.required;
        handle(r);
        MedMgrRequestO* e = only();
        ASSERT_NE(e, nullptr);
        auto* got = static_cast<MedMgrMediaRequestO*>(e->details);
        EXPECT_EQ(got->requiredSize, c.requiredAfter);
        EXPECT_EQ(static_cast<MedMgrWriteMediaReqInfoO*>(got->writeInfo)->minimumMb, c.minimumAfter);
        EXPECT_EQ(got->forceLocalDrive, 1) << "the information's force-local reaches the request";
        EXPECT_EQ(e->status, 1);
        EXPECT_EQ(e->userId, 42);
    }
    /* a backup without write information gets one made for it */
    ListReleaseAll(goMedMgrRequestQueue);
    MedMgrMediaRequestO* r = request(1);
    // An exact multiple of a megabyte must not be rounded up further: 3 * 1048576 bytes gives a
    // minimum of 3.
    r->requiredSize = 3 * 1048576;
    handle(r);
    ASSERT_NE(only(), nullptr);
    auto* made =
        static_cast<MedMgrWriteMediaReqInfoO*>(static_cast<MedMgrMediaRequestO*>(only()->details)->writeInfo);
    ASSERT_TRUE(ObjCheckType(made, MEDMGR_WRITE_MEDIA_REQ_INFO_MAGIC));
    EXPECT_EQ(made->minimumMb, 3);
    EXPECT_EQ(made->reuse, 11);
}

TEST_F(QueueTest, TimeOutsSetTheExpiryAndExpiredRequestsEndWithTheirStatusCode) {
    MedMgrMediaRequestO* r = request(1);
    extension<MedMgrRequestTimeoutO>(r, MEDMGR_REQUEST_TIMEOUT_MAGIC, MEDMGR_REQUEST_TIMEOUT_FORMAT)
        ->seconds = 5;
    handle(r);
    ASSERT_NE(only(), nullptr);
    // Measured from the entry's own time of receipt and not from the clock, so a slow run cannot
    // upset it.
    EXPECT_EQ(only()->expiry, only()->received + 5);
    ListReleaseAll(goMedMgrRequestQueue);
    r = request(1);
    extension<MedMgrRequestTimeoutO>(r, MEDMGR_REQUEST_TIMEOUT_MAGIC, MEDMGR_REQUEST_TIMEOUT_FORMAT)
        ->seconds = 0;
    handle(r);
    ASSERT_NE(only(), nullptr);
    EXPECT_EQ(only()->expiry, 0) << "a time-out of 0 never expires";

    // The code a request ends with on expiry depends on the status it was waiting in, so each case
    // pairs a status with its code.
    struct Case {
        int32_t status;
        int32_t code;
    };
    for (Case c : {Case{6, 7}, Case{11, 11}, Case{1, 3}, Case{3, 4}, Case{9, 10}}) {
        SCOPED_TRACE(c.status);
        ListReleaseAll(goMedMgrRequestQueue);
        handle(request(1));
        MedMgrRequestO* e = only();
        ASSERT_NE(e, nullptr);
        int32_t tarnNow = e->received;
        // The handler leaves a new request at status 1, so the status under test is set by hand,
        // together with an expiry one second before receipt, which has passed by the time of the
        // next pass.
        e->status = c.status;
        e->expiry = tarnNow - 1;
        hvtest::TracedLines().clear();
        TimeTimeoutO* pending = nullptr;
        TimeCreateTimeout(&pending);
        TimeSetTimeoutNever(pending);
        MedMgrProcessMediaRequestQueue(tree_, pending);
        EXPECT_EQ(goMedMgrRequestQueue->count, 0);
        EXPECT_TRUE(hvtest::TracedContaining("Media Request has timed out"));
        EXPECT_TRUE(hvtest::TracedContaining("with result " + std::to_string(c.code)));
        ObjRelease(&pending);
    }
}

// The pass gets a timeout set to never and must pull it in to the moment when the queue needs
// attention again.
TEST_F(QueueTest, AWaitingRequestLowersThePendingTimeoutToItsDeadline) {
    struct Case {
        const char* what;
        int32_t expiryIn, rescheduleIn;
        // In seconds. An expiry in 30 is expected to wake the loop after 31, one second past the
        // deadline, while a reschedule in 20 wakes it after 20.
        int32_t left; /* -1 never */
    };
    std::vector<Case> cases = {
        {"expiry only", 30, 0, 31},
        {"reschedule only still wakes the loop", 0, 20, 20},
        {"the earlier of both", 50, 10, 10},
        {"neither", 0, 0, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ListReleaseAll(goMedMgrRequestQueue);
        handle(request(0));
        MedMgrRequestO* e = only();
        ASSERT_NE(e, nullptr);
        int32_t tarnNow = e->received;
        // 0 means that no deadline is set, so a case's 0 must stay 0 and not become the present
        // time.
        e->expiry = c.expiryIn != 0 ? tarnNow + c.expiryIn : 0;
        e->reschedule = c.rescheduleIn != 0 ? int32_t(TimeNow()) + c.rescheduleIn : 0;
        TimeTimeoutO* pending = nullptr;
        TimeCreateTimeout(&pending);
        TimeSetTimeoutNever(pending);
        MedMgrProcessMediaRequestQueue(tree_, pending);
        if (c.left < 0) {
            EXPECT_TRUE(TimeTimeoutIsNever(pending));
        } else {
            EXPECT_FALSE(TimeTimeoutIsNever(pending));
            // The bounds leave room for clock seconds that tick over during the test: for 31 the
            // remaining time may lie between 29000 and 31050 milliseconds.
            EXPECT_LE(TimeTimeoutLeft(pending), c.left * 1000 + 50);
            EXPECT_GE(TimeTimeoutLeft(pending), (c.left - 2) * 1000);
        }
        ObjRelease(&pending);
    }
}

TEST_F(QueueTest, NoDriveOrMediaHoldsTheRequestAndLogsOnce) {
    handle(request(1));
    MedMgrRequestO* e = only();
    ASSERT_NE(e, nullptr);
    // The tree holds no drive and no media, so both passes must come to status 8; the second one
    // shows that the request keeps waiting there.
    for (int pass = 0; pass < 2; ++pass) {
        MedMgrProcessMediaRequestQueue(tree_, nullptr);
        EXPECT_EQ(e->status, 8);
        EXPECT_EQ(e->logged, 1);
    }
    /* another status clears the mark, so that a return to 8 logs again */
    MedCandidateRootO* root = MedCandidateTreeRootRecord(tree_);
    // Changing the flag in the root record stands in for a populated tree: the status is worked
    // out from this record, and media without a drive gives 6.
    root->bMediaPossibleForTask = 1;
    MedMgrSetRequestStatus(tree_, e);
    EXPECT_EQ(e->status, 6);
    EXPECT_EQ(e->logged, 1);
    root->bMediaPossibleForTask = 0;
    MedMgrSetRequestStatus(tree_, e);
    EXPECT_EQ(e->status, 8);
    EXPECT_EQ(e->logged, 1);
    int32_t cookie = glMedMgrRequestCookie;
    // The status is 8 already, so this call changes nothing.
    MedMgrSetRequestStatus(tree_, e);
    EXPECT_EQ(glMedMgrRequestCookie, cookie) << "an unchanged status leaves the cookie";
}

/* One pass over restores of a library with a free drive: a restore whose stream has a segment
 * holding its start position stays queued (its media are not in the library), one without
 * such a segment ends with code 13. Alike when the pass reads the Segments table once for all
 * its restores and when every restore walks the table with its trace lines, for a second
 * restore of the same stream, and after the table changed between two passes. */
TEST_F(QueueTest, EachRestoreOfAPassFindsTheSegmentsOfItsStreamAtItsStartPosition) {
    TreeNodeO* lib = library("LIB");
    TreeNodeO* bayNode = bay(lib, 1);
    TreeNodeO* driveNode = drive(bayNode, "medhost");
    // Library, bay and drive are all put online, so that a restore which leaves the queue does so
    // for want of a segment and not of a drive.
    for (TreeNodeO* n : {lib, bayNode, driveNode})
        MedDevTreeItem(n)->lStatus = MEDMGR_STATUS_ONLINE;
    const int64_t mb = 1 << 20;
    const UniqueT mid = medtest::newId(), a = medtest::newId(), b = medtest::newId(), none = medtest::newId();
    // Stream a covers 0 to 2 MB in two adjoining segments, stream b only 0 to 1 MB, and none has
    // no segment at all.
    for (auto [stream, offset] : std::vector<std::pair<UniqueT, int64_t>>{{a, 0}, {b, 0}, {a, mb}}) {
        MedMgrSegmentInfoO* s = medtest::Segment(mid, stream, offset, mb);
        ASSERT_EQ(MedDbAddSegment(s), 1);
        ObjRelease(&s);
    }
    struct Case {
        UniqueT stream;
        int64_t start;
        bool held;
    };
    // A segment's end is exclusive. Stream a at 1.5 MB lies in its second segment, but a at 2 MB
    // and b at 1 MB are just past their last byte and find nothing. The final case repeats the
    // first to put two restores of one stream into the same pass.
    const std::vector<Case> cases = {{a, 0, true},      {a, mb + mb / 2, true}, {a, 2 * mb, false},
                                     {b, mb / 2, true}, {b, mb, false},         {none, 0, false},
                                     {a, 0, true}};
    auto pass = [&](const std::vector<Case>& wanted, int32_t level) {
        SCOPED_TRACE(level);
        ListReleaseAll(goMedMgrRequestQueue);
        std::vector<int32_t> ids;
        for (const Case& c : wanted) {
            MedMgrMediaRequestO* r = request(0);
            r->streamId = c.stream;
            r->startPosition = c.start;
            handle(r);
            // The handler assigns the id, so it is read from the tail right after each request.
            // That works because the configured keys are all 0 here, which keeps the queue in
            // order of arrival.
            ids.push_back(static_cast<MedMgrRequestO*>(goMedMgrRequestQueue->last->item)->requestId);
        }
        // The level is changed for the pass alone and then put back, so that the requests are
        // queued and checked under the usual one.
        int32_t before = TraceSetLevelInternal(level);
        // The tree is rebuilt for each pass, so nothing collected for the previous one carries
        // over.
        MedCandidateTreeReset(tree_, 0, 0);
        MedCandidateTreePopulate(tree_, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                                 nullptr, nullptr, nullptr);
        MedMgrProcessMediaRequestQueue(tree_, nullptr);
        TraceSetLevelInternal(before);
        for (size_t k = 0; k < wanted.size(); ++k) {
            bool queued = false;
            for (ListNodeO* n = goMedMgrRequestQueue->first; n != nullptr; n = n->next)
                queued = queued || static_cast<MedMgrRequestO*>(n->item)->requestId == ids[k];
            EXPECT_EQ(queued, wanted[k].held) << "restore " << k;
        }
    };
    for (int32_t level : {TRACE_ALWAYS, TRACE_LIBVERBOSE})
        pass(cases, level);
    /* the table changes between passes: the stream's new segment is found, its deleted one not */
    MedMgrSegmentInfoO* later = medtest::Segment(mid, b, mb, mb);
    ASSERT_EQ(MedDbAddSegment(later), 1);
    // This deletes by media, and all segments so far are on mid, so those of stream a go too, as
    // does the one just added at 1 MB. With the segment added next, only b from 2 to 3 MB is left,
    // which is why a at 0 now fails although it was found before.
    ASSERT_EQ(MedDbDeleteMediaSegments(&mid), 1);
    MedMgrSegmentInfoO* again = medtest::Segment(mid, b, 2 * mb, mb);
    ASSERT_EQ(MedDbAddSegment(again), 1);
    for (int32_t level : {TRACE_ALWAYS, TRACE_LIBVERBOSE})
        pass({{b, 0, false}, {b, 2 * mb, true}, {a, 0, false}}, level);
    ObjRelease(&later);
    ObjRelease(&again);
}

TEST_F(QueueTest, DeletionAnswersUnlessInProgress) {
    // Status 2 is the one in progress: the entry leaves the queue like the others, but no answer
    // is traced for it.
    for (int32_t status : {1, 8, 2}) {
        SCOPED_TRACE(status);
        ListReleaseAll(goMedMgrRequestQueue);
        handle(request(0));
        MedMgrRequestO* e = only();
        ASSERT_NE(e, nullptr);
        e->status = status;
        hvtest::TracedLines().clear();
        MedMgrDeleteRequest(e, 0, 1);
        EXPECT_EQ(goMedMgrRequestQueue->count, 0);
        EXPECT_EQ(hvtest::TracedContaining("with result 1"), status != 2);
    }
    EXPECT_STREQ(MedMgrGetRequestResultText(13), "Media request no backup");
    // 13 has a text of its own; 14 falls through to the general one.
    EXPECT_STREQ(MedMgrGetRequestResultText(14), "Unknown internal error");
}

TEST_F(QueueTest, RequestsFromOtherMachinesOrOfTheWrongKindAreRefused) {
    handle(request(1), "otherhost");
    EXPECT_EQ(goMedMgrRequestQueue->count, 0);
    EXPECT_TRUE(hvtest::Traced("Invalid media request - ignored"));
    // Both refusals trace the same line, so the first must be cleared or it would satisfy the
    // second check.
    hvtest::TracedLines().clear();
    MsgMessageO* m = nullptr;
    // The message comes from the local address this time, so the kind of its body is the only
    // reason left to refuse it. It is built here because handle() takes media requests only.
    ObjIntegerO* wrong = ObjIntegerNew(3);
    MsgCreate(&m, MsgLocalAddress(), MMGR_MEDIA_REQUEST_MSG, wrong);
    ObjRelease(&wrong);
    MedMgrHandleMediaRequestMsg(m);
    ObjRelease(&m);
    EXPECT_EQ(goMedMgrRequestQueue->count, 0);
    EXPECT_TRUE(hvtest::Traced("Invalid media request - ignored"));
}

TEST_F(QueueTest, AUserAtHisQuotaIsRefused) {
    /* segments of user 42 totalling exactly 1 GB, and one of another user */
    const int64_t gb = int64_t(1) << 30;
    // The two halves must be added up to reach 1 GB for user 42, and the 1 GB of user 43 must not
    // be counted.
    for (auto [uid, length] : {std::pair<int32_t, int64_t>{42, gb / 2}, {42, gb / 2}, {43, gb}}) {
        MedMgrSegmentInfoO* s = nullptr;
        ObjCreate(&s, MedMgrSegmentInfoO, MEDMGR_SEGMENT_INFO_MAGIC, MEDMGR_SEGMENT_INFO_FORMAT,
                  MemGetDefaultPoolId());
        UniqueCreate(&s->SegmentId);
        UniqueCreate(&s->MidId);
        s->Length = length;
        // The segment's owner is kept as an integer object in its extension list, which is where
        // the user id of each record is stored.
        s->Extension = ListNewFromPool(0, MemGetDefaultPoolId());
        ObjIntegerO* owner = ObjIntegerNew(uid);
        ListPushLastItemInternal(s->Extension, reinterpret_cast<void**>(&owner));
        ASSERT_EQ(MedDbAddSegment(s), 1);
        ObjRelease(&s);
    }
    int64_t used = 0, rest = 0;
    MedMgrUserMediaUsed(42, &used, &rest);
    // The total comes back as whole gigabytes and a remainder, so exactly 1 GB reads as 1 and 0.
    EXPECT_EQ(used, 1);
    EXPECT_EQ(rest, 0);
    struct Case {
        int32_t quota;
        bool applies;
        bool queued;
    };
    // Reaching the quota is enough for refusal: 1 GB used against a quota of 1 is turned away,
    // against 2 it is queued. With quotaApplies off, the same full quota of 1 does not matter.
    for (Case c : {Case{1, true, false}, Case{2, true, true}, Case{1, false, true}}) {
        SCOPED_TRACE(c.quota);
        ListReleaseAll(goMedMgrRequestQueue);
        hvtest::TracedLines().clear();
        MedMgrMediaRequestO* r = request(1);
        r->quotaApplies = c.applies;
        r->quotaGb = c.quota;
        handle(r);
        EXPECT_EQ(goMedMgrRequestQueue->count, c.queued ? 1 : 0);
        EXPECT_EQ(hvtest::Traced("User exceeds media quota allowance"), !c.queued);
    }
}

TEST_F(QueueTest, AForcedRescheduleNeedsABayOfTheSession) {
    TreeNodeO* lib = library("lib");
    TreeNodeO* b = bay(lib, 1);
    drive(b, "medhost");
    // The case without a held bay has to run first, as the bay starts out unlocked and the second
    // case locks it.
    for (bool held : {false, true}) {
        SCOPED_TRACE(held);
        ListReleaseAll(goMedMgrRequestQueue);
        MedMgrMediaRequestO* r = request(1);
        if (held) {
            MedDevTreeItem(b)->lLock = MEDMGR_BATCH_HARD_SESSION_LOCK;
            // The bay takes the request's session with phase 2 in place of 1, so the match must go
            // by job and instance and disregard the phase. This has to happen before handle()
            // gives r away.
            MedDevTreeItem(b)->uSession = r->sessionId;
            UniqueSetSessionPhase(&MedDevTreeItem(b)->uSession, 2); /* another phase of the same instance */
        }
        // No value is set in the boolean, so the extension's presence is what forces the
        // reschedule.
        extension<ObjBooleanO>(r, MEDMGR_FORCE_RESCHEDULE_MAGIC, MEDMGR_FORCE_RESCHEDULE_FORMAT);
        hvtest::TracedLines().clear();
        handle(r);
        EXPECT_EQ(goMedMgrRequestQueue->count, held ? 1 : 0);
        EXPECT_EQ(hvtest::Traced("Lost lock on drive needed to continue"), !held);
        if (held) {
            EXPECT_EQ(only()->reschedule, MEDMGR_RESCHEDULE_FOREVER);
            /* the session loses the bay while it waits: the request ends with "no suitable drive" */
            MedDevTreeItem(b)->lLock = 0;
            UniqueInvalidate(&MedDevTreeItem(b)->uSession);
            hvtest::TracedLines().clear();
            // The hold is tested again on each pass and not only on arrival, so even a request
            // rescheduled forever ends once its bay is gone.
            MedMgrProcessMediaRequestQueue(tree_, nullptr);
            EXPECT_EQ(goMedMgrRequestQueue->count, 0);
            EXPECT_TRUE(hvtest::TracedContaining("with result 7"));
        }
    }
}

} // namespace
