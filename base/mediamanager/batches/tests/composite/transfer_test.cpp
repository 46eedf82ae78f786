// Handing a drive to a job and finishing the transfer: a backup's assignment batch against
// in-process peers from the load to the bay kept for the session, the refusals of 2578 and a
// failed assignment that leaves the request waiting, and the segment and completion
// handlers as tables (compression, what reaches the uncommitted list, session locks -3 and
// -8, a negative length, "Media Full", a restore's bay, a failed stream).
#include "core/timer.h"
#include "database.h"
#include "peerrig.h"

namespace {

using rig::joined;
using rig::make;

// Most tests here skip the run of a batch and call a handler directly with hand-made step data.
// They share media M1 in drive c, its record, and one session that both the requests and the
// batches carry.
class TransferTest : public rig::RigTest {
protected:
    void SetUp() override {
        // Comes first because fresh() builds a library whose nodes take their addresses from the
        // peers made here.
        RigTest::SetUp();
        gtMedMgrConfig.sessionReleaseTimeout = 2;
        fresh();
        UniqueCreate(&session_);
    }
    void TearDown() override {
        // A pending alarm holds a reference to bay2, so it has to go while the fixture still
        // stands.
        cancelAlarm();
        RigTest::TearDown();
    }
    MedMgrItemO* item(TreeNodeO* node) { return MedDevTreeItem(node); }

    /* fresh - the library again, with labelled media M1 in drive c and its Media record */
    void fresh() {
        // Tests also call this between rows, so the old tree is dropped before a new one is built.
        MedDevTreeRelease();
        build();
        media_ = media(c_, "M1");
        item(media_)->lBarcodeState = MEDMGR_BARCODE_READ;
        MediaUtilSetMediaItemName(item(media_), MEDMGR_MEDIA_VALID);
        UniqueCreate(&item(media_)->uMediaId);
        // The record is stored under the id just given to the media item. The tests count from its
        // values: 5,000,000 left, 1,000 used, one segment.
        MedMgrMediaO* r = medtest::Media(item(media_)->uMediaId, "LAB1");
        r->SpaceLeft = 5000000;
        r->SpaceUsed = 1000;
        r->SegmentCount = 1;
        // A failure here leaves only fresh(), not the test that called it.
        ASSERT_EQ(MedUtilNewMediaData(item(media_), r), 1);
        ObjRelease(&r);
    }

    /* entry - a queued media request of the type from the job peer */
    MedMgrRequestO* entry(int32_t type) {
        auto* details = make<MedMgrMediaRequestO>(MEDMGR_MEDIA_REQUEST_MAGIC, MEDMGR_MEDIA_REQUEST_FORMAT);
        // The session is the one batch() uses, so a bay kept after the transfer can be compared
        // with session_.
        details->sessionId = session_;
        UniqueCreate(&details->streamId);
        UniqueCreate(&details->backupId);
        details->requestType = type;
        details->userId = 42;
        details->requiredSize = 1000;
        ObjIncRefCount(peers_["job"]->address);
        details->plugin = peers_["job"]->address;
        // The type is both the kind of the queue entry and the requestType of its details. queue()
        // takes over details and keeps a reference in entry_, so the entry can still be read after
        // it has left the queue.
        return queue(type, session_, details);
    }

    // Fetches the media's record anew, so a test sees what a handler stored. The caller has to
    // release it.
    MedMgrMediaO* record() {
        MedMgrMediaO* r = nullptr;
        MedUtilGetMediaData(&r, item(media_));
        return r;
    }

    // Asking also cancels: resetting the alarm is the only test for it, so a second call in a row
    // returns false. The reference the alarm held on the bay is then released here.
    bool alarmSet() {
        if (TimrResetAlarm(MedBatchSoftLockExpired, bay2_) != 1)
            return false;
        // ObjRelease works through the pointer it is given, so a copy is passed and bay2_ stays
        // usable.
        void* held = bay2_;
        ObjRelease(&held);
        return true;
    }
    void cancelAlarm() { alarmSet(); }

    // Counts a list that is not emptied between rows, so tests compare with a count taken
    // beforehand. No list counts as 0.
    int32_t uncommitted() {
        int32_t n = 0;
        ListO* list = MedDbUncommittedSegments();
        if (list != nullptr)
            ListGetItemCount(list, &n);
        return n;
    }

    /* The step data of the transfer step: entry, drive, media, transfer, rate. */
    MedBatchDataO* transferData(MedMgrRequestO* e) {
        MedBatchDataO* data = MedBatchDataNew();
        void* objects[5] = {e, c_, media_, nullptr, nullptr};
        objects[3] = make<DevMgrDataTransferO>(DEVMGR_DATA_TRANSFER_MAGIC, DEVMGR_DATA_TRANSFER_FORMAT);
        objects[4] =
            make<MedMgrTransferRateInfoO>(MEDMGR_TRANSFER_RATE_INFO_MAGIC, MEDMGR_TRANSFER_RATE_INFO_FORMAT);
        for (int i = 0; i < 5; ++i) {
            // The entry, the drive and the media are borrowed and need a reference each. The two
            // objects made above hand their only reference to the step data.
            if (i < 3)
                ObjIncRefCount(objects[i]);
            data->Slot[i] = objects[i];
        }
        return data;
    }

    // Puts a batch in the state a transfer finds it in, with its id 7 as the lock of the drive's
    // bay. A bay that still shows 7 after a handler has run therefore still belongs to the batch.
    MedBatchO* batch() {
        MedBatchO* b = MedMgrBatchNew(&session_);
        b->Id = 7;
        item(bay2_)->lLock = 7;
        item(bay2_)->lSavedLock = 7;
        return b;
    }

    TreeNodeO* media_ = nullptr;
    UniqueT session_;
};

// length is the data the job wrote and onMedia the space it took, so the two differ when the drive
// compresses. The caller releases the result.
DevMgrSegmentO* segment(int32_t success, int64_t length, int64_t onMedia) {
    auto* s = make<DevMgrSegmentO>(DEVMGR_SEGMENT_MAGIC, DEVMGR_SEGMENT_FORMAT);
    s->success = success;
    s->dataWritten = length;
    s->mediaUsed = onMedia;
    s->position = 2;
    s->blockSize = 65536;
    s->transferTime = 1;
    s->totalTime = 2;
    return s;
}

DevMgrDataTransferCompleteO* completion(int64_t spaceLeft, int64_t length, int32_t position) {
    auto* c = make<DevMgrDataTransferCompleteO>(DEVMGR_DATA_TRANSFER_COMPLETE_MAGIC,
                                                DEVMGR_DATA_TRANSFER_COMPLETE_FORMAT);
    // Despite its name, first carries the space left on the media; the handler writes it to the
    // record.
    c->first = spaceLeft;
    c->bytes = length;
    c->third = position;
    return c;
}

TEST_F(TransferTest, BackupRunsFromLoadToTheBayKeptForTheSession) {
    MedMgrRequestO* e = entry(MEDMGR_RQ_BACKUP);
    int32_t before = uncommitted();
    int32_t id = MedBatchAssignMediaToPlugin(media_, c_, e, nullptr);
    ASSERT_GT(id, 0);
    EXPECT_EQ(joined(run(id)), "c:2551, c:2543, c:2578, job:6202");
    // run() has returned although the batch goes on: the next message is one the drive sends
    // unasked, which the test does further down.
    ASSERT_TRUE(MedBatchIdInUse(id)) << "the batch waits for the data";
    // note() keeps the body of the allocation message, which gets no answer, so that its fields
    // can be read here.
    ASSERT_EQ(bodies_.size(), 1u);
    auto* allocation = static_cast<MedMgrMediaAllocationO*>(bodies_[0]);
    ASSERT_TRUE(ObjCheckType(allocation, MEDMGR_MEDIA_ALLOCATION_MAGIC));
    EXPECT_EQ(allocation->success, 1);
    EXPECT_TRUE(MsgAddressEqual(static_cast<MsgAddressO*>(allocation->device), peers_["c"]->address));
    EXPECT_EQ(allocation->field5, 1) << "position";
    EXPECT_EQ(allocation->field6, 1) << "media format";
    EXPECT_EQ(allocation->field7, 5000000) << "length: the space left";
    EXPECT_EQ(allocation->field10, 1) << "request type";
    EXPECT_TRUE(UniqueEqual(&allocation->field12, &item(media_)->uMediaId));
    // The request was queued with status 10 and has 2 once the job has its drive.
    EXPECT_EQ(e->status, 2);
    ListNodeO* queued = nullptr;
    EXPECT_EQ(ListFindNode(&queued, goMedMgrRequestQueue, e), 0) << "the entry left the queue";

    // Two segments of 2,000,000 bytes each make up the 4,000,000 the completion reports below.
    for (int i = 0; i < 2; ++i) {
        MsgMessageO* m =
            rig::reply(*peers_["c"], DEVMGR_SEGMENT_DATA_MSG, id, 0, segment(1, 2000000, 1000000));
        MedBatchProcessReturnMessage(m);
        ObjRelease(&m);
    }
    MsgMessageO* m =
        rig::reply(*peers_["c"], DEVMGR_DATA_TRANSFER_COMPLETE_MSG, id, 0, completion(1000, 4000000, 3));
    MedBatchProcessReturnMessage(m);
    ObjRelease(&m);
    drain();
    // The job hears of each segment with a 6205; the completion adds no message of its own.
    EXPECT_EQ(joined(seen_), "c:2551, c:2543, c:2578, job:6202, job:6205, job:6205");
    EXPECT_FALSE(MedBatchIdInUse(id));
    EXPECT_EQ(uncommitted(), before + 2) << "each segment waits for its commit";
    // The batch is gone but the bay stays locked, now for the session instead of the batch id.
    EXPECT_EQ(item(bay2_)->lLock, MEDMGR_BATCH_SOFT_SESSION_LOCK);
    EXPECT_TRUE(UniqueEqual(&item(bay2_)->uSession, &session_));
    EXPECT_TRUE(alarmSet()) << "the soft lock ends after the session release timeout";
    hv::ScopedObject<MedMgrMediaO> r(record());
    ASSERT_NE(r.p, nullptr);
    // One segment in the record plus the two sent make 3. SpaceLeft is the 1,000 the drive
    // reported, not a difference worked out from 5,000,000. SpaceUsed grows by the 4,000,000 bytes
    // of data, not by the 2,000,000 they took on the media.
    EXPECT_EQ(r.p->SegmentCount, 3);
    EXPECT_EQ(r.p->SpaceLeft, 1000);
    EXPECT_EQ(r.p->SpaceUsed, 1000 + 4000000);
}

TEST_F(TransferTest, FailedAssignmentLeavesTheRequestWaiting) {
    struct Row {
        const char* name;
        int32_t type;
        int32_t status;
        const char* seen;
    };
    const Row rows[] = {
        {"the drive does not open", DEVMGR_OPEN_DEVICE_MSG, DEV_OPEN_FAILED, "c:2551"},
        {"the device manager refuses the transfer", DEVMGR_DATA_TRANSFER_MSG, 1, "c:2551, c:2543, c:2578"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        seen_.clear();
        fresh();
        // Replaces the whole script, so the open that fails in the first row succeeds in the
        // second and the batch gets as far as 2578.
        peers_["c"]->status = {{row.type, row.status}};
        ObjRelease(&entry_);
        MedMgrRequestO* e = entry(MEDMGR_RQ_BACKUP);
        int32_t id = MedBatchAssignMediaToPlugin(media_, c_, e, nullptr);
        EXPECT_EQ(joined(run(id)), row.seen);
        EXPECT_FALSE(MedBatchIdInUse(id));
        // Back to waiting, still in the queue and tied to no batch, the entry can be served by a
        // later assignment.
        EXPECT_EQ(e->status, 1) << "waiting again";
        EXPECT_EQ(e->batchId, 0) << "no batch holds it";
        ListNodeO* queued = nullptr;
        EXPECT_EQ(ListFindNode(&queued, goMedMgrRequestQueue, e), 1);
        EXPECT_LE(item(bay2_)->lLock, 0);
        // Each row queues its own entry, so this one must not stay behind.
        ListRemoveItem(queued);
    }
}

TEST_F(TransferTest, RefusedTransfersTakeTheMediaOrMachineOutOfUse) {
    struct Row {
        const char* name;
        int32_t status;
        int32_t type;
        int32_t mediaLock;
        bool barred;
        int64_t spaceLeft;
    };
    // A full tape only loses its remaining space in the record. Write protection or a wrong end of
    // data locks the media and queues a scan. An unreachable client leaves the media alone and
    // bars the machine for this request.
    const Row rows[] = {
        {"write protected on a backup", DEV_WRITE_PROTECTED, MEDMGR_RQ_BACKUP, MEDMGR_BATCH_SCAN_LOCK, false,
         5000000},
        {"full on a backup", DEV_AT_EOM, MEDMGR_RQ_BACKUP, 0, false, 0},
        {"not at the end of data", DEV_NOT_AT_EOD, MEDMGR_RQ_BACKUP, MEDMGR_BATCH_SCAN_LOCK, false, 5000000},
        {"client unreachable", DEV_PLUGIN_UNREACHABLE, MEDMGR_RQ_BACKUP, 0, true, 5000000},
        {"write protected on a restore is success", DEV_WRITE_PROTECTED, MEDMGR_RQ_RESTORE, 0, false,
         5000000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The rows share one library, so the lock a previous row left on the media has to go.
        item(media_)->lLock = 0;
        ObjRelease(&entry_);
        MedMgrRequestO* e = entry(row.type);
        MedBatchO* b = batch();
        // Taken after the row's own entry was queued, so a different last node means the handler
        // has added a request.
        ListNodeO* before = goMedMgrRequestQueue->last;
        MedBatchDataO* data = MedBatchDataNew();
        // The slots of this step are transfer, drive and entry, unlike those transferData() fills.
        data->Slot[0] = make<DevMgrDataTransferO>(DEVMGR_DATA_TRANSFER_MAGIC, DEVMGR_DATA_TRANSFER_FORMAT);
        data->Slot[1] = c_;
        data->Slot[2] = e;
        ObjIncRefCount(c_);
        ObjIncRefCount(e);
        MsgMessageO* m = rig::reply(*peers_["c"], DEVMGR_DATA_TRANSFER_RETURN_MSG, 7, row.status, nullptr);
        int32_t result = MedBatchDoRtAssignPluginToDevice(b, data, m);
        EXPECT_EQ(result, row.type == MEDMGR_RQ_RESTORE ? MEDMGR_BATCH_NEXT : MEDMGR_BATCH_ABORT);
        EXPECT_EQ(item(media_)->lLock, row.mediaLock);
        EXPECT_EQ(e->barred != nullptr, row.barred);
        hv::ScopedObject<MedMgrMediaO> r(record());
        EXPECT_EQ(r.p->SpaceLeft, row.spaceLeft);
        bool scanQueued =
            goMedMgrRequestQueue->last != before &&
            static_cast<MedMgrRequestO*>(goMedMgrRequestQueue->last->item)->kind == MEDMGR_RQ_SCAN;
        EXPECT_EQ(scanQueued, row.mediaLock == MEDMGR_BATCH_SCAN_LOCK);
        drain();
        if (row.type == MEDMGR_RQ_BACKUP && row.status != DEV_NOT_AT_EOD &&
            row.status != DEV_PLUGIN_UNREACHABLE) {
            EXPECT_EQ(seen_.back(), "c:2582") << "the transfer is aborted at the device";
        }
        ObjRelease(&m);
        ObjRelease(&data);
        ObjRelease(&b);
        // The "full" row writes 0 to the record, which the rows after it expect at 5,000,000.
        r.p->SpaceLeft = 5000000;
        MedUtilUpdateMediaData(item(media_), r.p);
    }
}

TEST_F(TransferTest, SegmentsAreConfirmedAndWaitForTheirCommit) {
    struct Row {
        const char* name;
        int32_t success;
        int64_t length, onMedia;
        int32_t compression;
        int32_t added;
    };
    // Compression is data per thousand units on the media: 2,000,000 over 1,000,000 gives 2000. An
    // empty segment counts as 1000, one to one, and a failed one as 0. With nothing on the media
    // the expected value equals the length, so no division by zero takes place. Failed and empty
    // segments have nothing to commit and are not added.
    const Row rows[] = {
        {"a failed segment", 0, 1000, 500, 0, 0},
        {"2,000,000 bytes in 1,000,000 on media", 1, 2000000, 1000000, 2000, 1},
        {"nothing on media", 1, 1000000, 0, 1000000, 1},
        {"an empty segment", 1, 0, 0, 1000, 0},
    };
    MedMgrRequestO* e = entry(MEDMGR_RQ_BACKUP);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        MedBatchO* b = batch();
        MedBatchDataO* data = transferData(e);
        int32_t before = uncommitted();
        DevMgrSegmentO* s = segment(row.success, row.length, row.onMedia);
        // The batch keeps waiting after a failed segment too, since the completion is still to
        // come.
        EXPECT_EQ(MedBatchSegmentData(b, data, s, 0), MEDMGR_BATCH_WAIT);
        EXPECT_EQ(uncommitted(), before + row.added);
        // Read straight from the channel and not through note(), so seen_ stays empty here.
        std::vector<hvtest::ChannelReply> got = peers_["job"]->channel.Replies(1, 3000);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_EQ(got[0].type, MMGR_SEGMENT_INFO_MSG);
        auto* sent = static_cast<MedMgrSegmentDataO*>(got[0].body);
        ASSERT_TRUE(ObjCheckType(sent, MEDMGR_SEGMENT_DATA_MAGIC));
        EXPECT_EQ(sent->success, row.success);
        auto* info = static_cast<MedMgrSegmentInfoO*>(sent->segment);
        EXPECT_EQ(info->Compression, row.compression);
        EXPECT_EQ(UniqueIsInvalid(&info->SegmentId) || info->SegmentId.bytes[0] == 0 ? 0 : 1, row.success);
        // The step data is new for each row, so the total is this row's length alone. A failed
        // segment counts as well: its 1,000 bytes were moved.
        auto* rate = static_cast<MedMgrTransferRateInfoO*>(data->Slot[4]);
        EXPECT_EQ(rate->bytesMoved, row.length);
        ObjRelease(&s);
        ObjRelease(&data);
        ObjRelease(&b);
    }
}

TEST_F(TransferTest, CompletionUpdatesTheRecordAndKeepsTheBay) {
    struct Row {
        const char* name;
        int32_t type;
        int32_t status;
        int64_t length, spaceLeft;
        int32_t result;
        int32_t bayLock; /* 7 is the batch's own */
        bool alarm;
        int64_t recordSpaceLeft;
        bool mediaFull;
    };
    // A paused mover keeps the bay under a lock without a timeout, so no alarm is set. A failed
    // stream still updates the record but leaves the bay with the batch. A restore writes nothing
    // to the record, and a negative length aborts before anything is changed.
    const Row rows[] = {
        {"a backup ends", MEDMGR_RQ_BACKUP, 0, 1000, 4000, MEDMGR_BATCH_NEXT, MEDMGR_BATCH_SOFT_SESSION_LOCK,
         true, 4000, false},
        {"the mover paused at the end of its window", MEDMGR_RQ_BACKUP, DEV_MOVER_PAUSED, 1000, 4000,
         MEDMGR_BATCH_NEXT, MEDMGR_BATCH_HARD_SESSION_LOCK, false, 4000, false},
        {"a negative length changes nothing", MEDMGR_RQ_BACKUP, 0, -1, 4000, MEDMGR_BATCH_ABORT, 7, false,
         5000000, false},
        {"no space left", MEDMGR_RQ_BACKUP, 0, 1000, 0, MEDMGR_BATCH_NEXT, MEDMGR_BATCH_SOFT_SESSION_LOCK,
         true, 0, true},
        {"a failed stream", MEDMGR_RQ_BACKUP, 257, 1000, 4000, MEDMGR_BATCH_NEXT, 7, false, 4000, false},
        {"a restore gives the bay back to the batch", MEDMGR_RQ_RESTORE, 0, 1000, 4000, MEDMGR_BATCH_NEXT, 7,
         false, 5000000, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ObjRelease(&entry_);
        MedMgrRequestO* e = entry(row.type);
        MedBatchO* b = batch();
        MedBatchDataO* data = transferData(e);
        DevMgrDataTransferCompleteO* c = completion(row.spaceLeft, row.length, 3);
        // Otherwise the "Media Full" line of one row would still be found in the next.
        hvtest::TracedLines().clear();
        EXPECT_EQ(MedBatchTransferComplete(b, data, c, row.status), row.result);
        EXPECT_EQ(item(bay2_)->lLock, row.bayLock);
        // The call also removes the alarm, so the next row starts without one.
        EXPECT_EQ(alarmSet(), row.alarm);
        hv::ScopedObject<MedMgrMediaO> r(record());
        EXPECT_EQ(r.p->SpaceLeft, row.recordSpaceLeft);
        EXPECT_EQ(hvtest::TracedContaining("Raise event 'Media Full': Media item with barcode 'M1' is full"),
                  row.mediaFull);
        drain();
        bool streamFailed = !seen_.empty() && seen_.back() == "job:6238";
        EXPECT_EQ(streamFailed, row.status == 257);
        seen_.clear();
        // Undoes what the row left in the record and on the bay, since the library is not rebuilt
        // between rows.
        r.p->SpaceLeft = 5000000;
        r.p->SpaceUsed = 1000;
        MedUtilUpdateMediaData(item(media_), r.p);
        item(bay2_)->lLock = 0;
        ObjRelease(&item(bay2_)->oAddress);
        ObjRelease(&c);
        ObjRelease(&data);
        ObjRelease(&b);
    }
}

} // namespace
