// Mounting a drive for an ASF client: the batch's program (locks, the plan, position, close,
// the ASF lock, the request deleted only after it, "ABORT" and the unlocks in reverse order),
// what the peers see for media in the drive and in a slot, the bay left
// with the ASF lock and the client's mount reply, the end notification of the mount request,
// a failure that gives the request back to the queue, and a drive without a bay.
#include <ctype.h>

#include <functional>

#include "core/timer.h"
#include "peerrig.h"

namespace {

using rig::joined;
using rig::make;

class AsfTest : public rig::RigTest {
public:
    MedMgrItemO* item(TreeNodeO* node) { return MedDevTreeItem(node); }

    /* entry - a queued ASF mount request from the job peer; with notify, the details ask
     * for the notification type at the batch's end */
    MedMgrRequestO* entry(int32_t notify = 0) {
        auto* details =
            make<MedMgrAsf2MountRequestO>(MEDMGR_ASF2_MOUNT_REQUEST_MAGIC, MEDMGR_ASF2_MOUNT_REQUEST_FORMAT);
        details->devicePath = StrDuplicateIntoPool("", MemGetDefaultPoolId());
        details->machine = StrDuplicateIntoPool("medhost", MemGetDefaultPoolId());
        details->mediaBy = 1;
        details->mediaName = StrDuplicateIntoPool("M1", MemGetDefaultPoolId());
        if (notify != 0) {
            auto* origin = make<MedMgrNotifyOriginO>(MEDMGR_NOTIFY_ORIGIN_MAGIC, MEDMGR_NOTIFY_ORIGIN_FORMAT);
            ObjIncRefCount(peers_["job"]->address);
            origin->address = peers_["job"]->address;
            origin->object = ObjStringNew("mounted");
            origin->type = notify;
            details->notify = origin;
        }
        UniqueT session;
        UniqueCreate(&session);
        return queue(MEDMGR_RQ_ASF_MOUNT, session, details);
    }

    bool queued(MedMgrRequestO* e) {
        ListNodeO* node = nullptr;
        return ListFindNode(&node, goMedMgrRequestQueue, e) == 1;
    }

    /* started - the one batch in the list, or null */
    MedBatchO* started() {
        ListO* batches = MedBatchList();
        return batches != nullptr && batches->first != nullptr ? static_cast<MedBatchO*>(batches->first->item)
                                                               : nullptr;
    }

    /* The bodies of the messages of the type that came without a request header. */
    std::vector<void*> postedOf(int32_t type) {
        std::vector<void*> out;
        for (auto& [t, body] : posted_)
            if (t == type)
                out.push_back(body);
        return out;
    }
};

TEST_F(AsfTest, TheBatchLocksPlansMountsAndDeletesTheRequestAfterTheLock) {
    build();
    TreeNodeO* m = media(slots_[0], "M1");
    MedMgrRequestO* e = entry();
    /* the first move waits on the changer: the whole program is in the list */
    ASSERT_EQ(MedBatchAsfLockDrive(m, c_, e), 1);
    MedBatchO* batch = started();
    ASSERT_NE(batch, nullptr);
    EXPECT_STREQ(batch->Description, "ASF Lock Drive");
    EXPECT_EQ(batch->Request, e);
    EXPECT_EQ(e->batchId, batch->Id) << "the request is held by the batch";
    /* the planner's locks repeat the builder's, which is harmless; the request's steps follow */
    EXPECT_EQ(
        joined(steps(batch)),
        "lock bay2, lock c, lock M1, lock bay2, lock M1, lock c, lock s1, Requesting Batch Lock, move s1>c, "
        "release, open c, online c, load c, verify M1, position c, close c, Locking Drive for ASF c, "
        "Removing Request from Queue, [ABORT], unlock M1, unlock c, unlock bay2, Ending of Batch");
}

struct MountCase {
    const char* name;
    std::function<TreeNodeO*(AsfTest&)> media;
    const char* seen; /* the device and changer managers' requests */
};

const std::vector<MountCase>& mountCases() {
    static const std::vector<MountCase> cases = {
        {"media in the drive", [](AsfTest& t) { return t.media(t.c_, "M1"); },
         "c:2551, c:2543, c:2541, c:2553"},
        {"media in a slot", [](AsfTest& t) { return t.media(t.slots_[0], "M1"); },
         "chg:2563 4096>2, c:2551, c:2543, c:2557, c:2541, c:2553"},
    };
    return cases;
}

class MountTest : public AsfTest, public ::testing::WithParamInterface<size_t> {};

TEST_P(MountTest, TheBayKeepsTheAsfLockAndTheClientGetsItsDrive) {
    const MountCase& c = mountCases()[GetParam()];
    build();
    TreeNodeO* m = c.media(*this);
    MedMgrRequestO* e = entry(MMGR_ASF2_MOUNT_REQUEST_MSG);
    ASSERT_EQ(MedBatchAsfLockDrive(m, c_, e), 1);
    MedBatchO* batch = started();
    ASSERT_NE(batch, nullptr);
    int32_t id = batch->Id;
    std::vector<std::string> seen = run(id);
    std::vector<std::string> devices;
    for (const std::string& s : seen)
        if (s.rfind("job:", 0) != 0)
            devices.push_back(s);
    EXPECT_EQ(joined(devices), c.seen);
    EXPECT_FALSE(MedBatchIdInUse(id)) << "the batch ended";
    EXPECT_EQ(lockOf(bay2_), MEDMGR_BATCH_ASF_LOCK) << "the bay stays mounted for the client";
    EXPECT_EQ(lockOf(c_), 0);
    EXPECT_EQ(lockOf(m), 0);
    EXPECT_FALSE(queued(e)) << "the request is deleted once the drive is locked";
    /* the client's mount reply names the drive; the end notification follows it */
    std::vector<std::string> toJob;
    for (const std::string& s : seen)
        if (s.rfind("job:", 0) == 0)
            toJob.push_back(s);
    EXPECT_EQ(joined(toJob), "job:6283, job:6282");
    std::vector<void*> replies = postedOf(MMGR_ASF2_MOUNT_REPLY_MSG);
    ASSERT_EQ(replies.size(), 1u);
    ASSERT_TRUE(ObjCheckType(replies[0], MEDMGR_ASF2_MOUNT_REPLY_MAGIC));
    auto* reply = static_cast<MedMgrAsf2MountReplyO*>(replies[0]);
    EXPECT_EQ(reply->code, 0);
    const char* device = MedMgrDriveDeviceName(c_);
    EXPECT_STREQ(reply->deviceName, device != nullptr ? device : "");
    std::vector<void*> notes = postedOf(MMGR_ASF2_MOUNT_REQUEST_MSG);
    ASSERT_EQ(notes.size(), 1u);
    ASSERT_TRUE(ObjCheckType(notes[0], OBJ_STRING_MAGIC));
    EXPECT_STREQ(static_cast<ObjStringO*>(notes[0])->text, "mounted");
}

INSTANTIATE_TEST_SUITE_P(Table, MountTest, ::testing::Range(size_t(0), mountCases().size()),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             std::string n;
                             for (const char* p = mountCases()[info.param].name; *p != '\0'; ++p)
                                 n += isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return n;
                         });

TEST_F(AsfTest, AFailedMountGivesTheRequestBackAndStillNotifies) {
    build();
    peers_["c"]->status = {{DEVMGR_POSITION_MEDIA_MSG, DEV_OPEN_FAILED}};
    TreeNodeO* m = media(c_, "M1");
    MedMgrRequestO* e = entry(MMGR_ASF2_MOUNT_REQUEST_MSG);
    ASSERT_EQ(MedBatchAsfLockDrive(m, c_, e), 1);
    int32_t id = started()->Id;
    EXPECT_EQ(joined(run(id)), "c:2551, c:2543, c:2541, job:6282") << "no close, no mount reply";
    EXPECT_FALSE(MedBatchIdInUse(id));
    for (TreeNodeO* n : {bay2_, c_, m})
        EXPECT_EQ(lockOf(n), 0) << name(n) << " was unlocked";
    EXPECT_TRUE(queued(e)) << "the request was not deleted";
    EXPECT_EQ(e->status, 1) << "waiting again";
    EXPECT_EQ(e->batchId, 0);
    EXPECT_TRUE(postedOf(MMGR_ASF2_MOUNT_REPLY_MSG).empty());
    EXPECT_EQ(postedOf(MMGR_ASF2_MOUNT_REQUEST_MSG).size(), 1u) << "the end notification goes out anyway";
}

TEST_F(AsfTest, ADriveWithoutABayGetsNoBatch) {
    build();
    TreeNodeO* loose = drive(lib_, "medhost");
    ASSERT_NE(loose, nullptr);
    TreeNodeO* m = media(loose, "M1");
    MedMgrRequestO* e = entry();
    EXPECT_EQ(MedBatchAsfLockDrive(m, loose, e), 0);
    EXPECT_EQ(started(), nullptr);
    EXPECT_TRUE(queued(e));
    EXPECT_EQ(e->batchId, 0);
    EXPECT_EQ(lockOf(loose), 0);
}

} // namespace
