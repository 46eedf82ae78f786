// The control steps in-process: lock counts and lock lists, unlocks of nodes a batch does
// not hold, the ASF lock that answers its client and outlives the batch, the tie between a
// batch and its request, the release of the changer, and the operator's notice for drives
// in and outside a changer.
#include <string>
#include <vector>

#include "../../../tests/medfixture.h"
#include "core/msgbase.h"
#include "core/objwrappers.h"
#include "core/timeout.h"
#include "medbatch.h"
#include "medmgr.h"
#include "medqueue.h"
#include "messages/msgmed.h"
#include "messages/msgtypes.h"

namespace {

// Each test builds a batch on a small tree of one library, bay, drive and slot, starts it, and
// reads the outcome from the node locks, the trace and this list. Noting steps append their text
// here as the batch passes them, so the list tells which way a batch went. Steps run inside the
// start call itself, which is why results are checked right after it. A batch that reaches an end
// step leaves the batch list, while one parked on a waiting step stays there to be looked up by id
// and must then be removed.
std::vector<std::string> gRan;

// The text travels in slot 0 of the step's own data object. Returning NEXT lets the run go
// straight on to the following step.
int32_t noteDo(MedBatchO*, void* argument) {
    gRan.push_back(ObjGetString(static_cast<MedBatchDataO*>(argument)->Slot[0]));
    return MEDMGR_BATCH_NEXT;
}

// Parks the batch on this step. Running the batch again would only wait again, so a test that
// wants to go on has to move the current step itself.
int32_t waitDo(MedBatchO*, void*) {
    return MEDMGR_BATCH_WAIT;
}

void note(MedBatchO* batch, const char* text) {
    MedBatchDataO* data = MedBatchDataNew();
    data->Slot[0] = ObjStringNew(text);
    MedBatchAddStep(batch, reinterpret_cast<void**>(&data), noteDo, nullptr, "Noting");
}

/* The usual tail: "ABORT" notes the abort and ends. */
void tail(MedBatchO* batch) {
    note(batch, "done");
    // This end keeps a normal run from falling into the steps behind the label, so a run notes
    // either "done" or "aborted", not both.
    MedBatchAddEnd(batch);
    MedBatchAddLabel(batch, "ABORT");
    note(batch, "aborted");
    MedBatchAddEnd(batch);
}

class ControlTest : public medtest::MedTest {
protected:
    void SetUp() override {
        MedTest::SetUp();
        ASSERT_EQ(MedMgrRegisterKinds(), 1);
        MedBatchSetNextId(0);
        goMedMgrRequestQueue = ListNewFromPool(MEDMGR_REQUEST_MAGIC, MemGetDefaultPoolId());
        // The list is global and would otherwise carry over the notes of the test before.
        gRan.clear();
        lib_ = library("lib");
        bay1_ = bay(lib_, 1);
        drive1_ = drive(bay1_, "medhost");
        MedDevTreeSlotNodeCreate(&slot_, lib_, 1, 4096, MEDMGR_CLASS_TAPE_MEDIA, 0, -1, 2, 0, nullptr, 0, 0);
        // Cleared last, so that trace lines found later come from the test and not from building
        // the tree.
        hvtest::TracedLines().clear();
    }
    void TearDown() override {
        MedBatchListRelease();
        ObjRelease(&goMedMgrRequestQueue);
        MedTest::TearDown();
    }
    MedMgrItemO* item(TreeNodeO* node) { return MedDevTreeItem(node); }
    // Null once the batch has ended or been removed, so only a parked batch may be read through
    // it.
    MedBatchO* live(int32_t id) {
        ListNodeO* node = nullptr;
        return MedBatchFind(&node, id) ? static_cast<MedBatchO*>(node->item) : nullptr;
    }
    // Looks the batch up again by id and does nothing when it is already gone.
    void end(int32_t id) {
        ListNodeO* node = nullptr;
        if (MedBatchFind(&node, id))
            MedBatchRemoveBatch(node, 0);
    }

    TreeNodeO* lib_ = nullptr;
    TreeNodeO* bay1_ = nullptr;
    TreeNodeO* drive1_ = nullptr;
    TreeNodeO* slot_ = nullptr;
};

TEST_F(ControlTest, LocksCountUsesOfDevicesAndKeepTheirList) {
    ASSERT_NE(slot_, nullptr);
    MedBatchO* b = MedMgrBatchNew(nullptr);
    MedBatchAddLock(b, bay1_);
    MedBatchAddLock(b, slot_);
    MedBatchAddLock(b, bay1_);   /* already in the list: goes on */
    MedBatchAddLock(b, nullptr); /* not a tree node: no step at all */
    MedBatchAddStep(b, nullptr, waitDo, nullptr, "Waiting");
    int32_t id = MedBatchStart(&b, 1);
    ASSERT_NE(live(id), nullptr);
    // Three lock steps and the wait make 4; the null node added none.
    EXPECT_EQ(live(id)->Steps->count, 4);
    // The bay and the slot stand here once each. The repeated bay lock adds no entry and leaves
    // the bay's use count at 1, while the slot, being no device, stays at 0.
    EXPECT_EQ(live(id)->LockedNodes->count, 2);
    EXPECT_EQ(item(bay1_)->lUseCount, 1);
    EXPECT_EQ(item(slot_)->lUseCount, 0);
    EXPECT_EQ(item(bay1_)->lLock, id);
    EXPECT_EQ(item(slot_)->lLock, id);
    EXPECT_TRUE(hvtest::TracedContaining("is already in batch"));
    end(id);
    // Removing the batch gives its locks back without an unlock step.
    EXPECT_EQ(item(bay1_)->lLock, 0);
}

TEST_F(ControlTest, UnlockingANodeTheBatchDoesNotHoldChangesNothing) {
    // 77 plays another holder. The unlock step must leave it alone, trace the mismatch and go on
    // to "done" instead of jumping to "ABORT".
    item(drive1_)->lLock = 77;
    gbMedMgrStateChange = 0;
    MedBatchO* b = MedMgrBatchNew(nullptr);
    MedBatchAddUnlock(b, drive1_);
    tail(b);
    MedBatchStart(&b, 1);
    EXPECT_EQ(gRan, std::vector<std::string>{"done"});
    EXPECT_EQ(item(drive1_)->lLock, 77);
    EXPECT_TRUE(hvtest::TracedContaining("Batch no longer holds lock on"));
    EXPECT_EQ(gbMedMgrStateChange, 1) << "only the batch's end asks for a state change";
    item(drive1_)->lLock = 0;

    /* a node it holds is given back at once, with a routine scan asked for */
    b = MedMgrBatchNew(nullptr);
    MedBatchAddLock(b, drive1_);
    MedBatchAddUnlock(b, drive1_);
    // The wait keeps the batch alive, so a freed drive below is the work of the unlock step and
    // not of the batch's end.
    MedBatchAddStep(b, nullptr, waitDo, nullptr, "Waiting");
    int32_t id = MedBatchStart(&b, 1);
    EXPECT_EQ(item(drive1_)->lLock, 0);
    EXPECT_EQ(live(id)->LockedNodes->count, 0);
    char reason[64] = "";
    EXPECT_EQ(MedMgrTakeRoutineScanRequest(reason, int32_t(sizeof reason)), 1);
    EXPECT_STREQ(reason, "Routine Scan lock removed");
    end(id);
}

TEST_F(ControlTest, TheAsfLockAnswersItsClientAndOutlivesTheBatch) {
    MedMgrRequestO* request = nullptr;
    ObjCreate(&request, MedMgrRequestO, MEDMGR_REQUEST_MAGIC, MEDMGR_REQUEST_FORMAT, MemGetDefaultPoolId());
    request->kind = MEDMGR_RQ_ASF_MOUNT;
    request->requester = MsgLocalAddress();
    // The request keeps its own reference to the local address, which is shared with others.
    ObjIncRefCount(request->requester);
    MedBatchO* b = MedMgrBatchNew(nullptr);
    MedBatchAddLock(b, bay1_);
    MedBatchAddLock(b, drive1_);
    MedBatchAddAsfLock(b, drive1_, request);
    MedBatchAddAsfLock(b, nullptr, request); /* no drive: no step */
    MedBatchAddUnlock(b, drive1_);
    MedBatchAddUnlock(b, bay1_);
    tail(b);
    // Two locks, one ASF lock and two unlocks make 5; the tail adds two notes, two ends and the
    // label, which counts as a step too, for 10.
    EXPECT_EQ(b->Steps->count, 10);
    int32_t id = MedBatchStart(&b, 1);
    EXPECT_EQ(gRan, std::vector<std::string>{"done"});
    EXPECT_EQ(live(id), nullptr);
    // The ASF step, though given the drive, replaced the batch's id in the lock of the bay around
    // it. The later unlock of the bay therefore no longer finds its own id and leaves the lock,
    // while the drive is freed as usual.
    EXPECT_EQ(item(bay1_)->lLock, MEDMGR_BATCH_ASF_LOCK);
    EXPECT_EQ(item(drive1_)->lLock, 0);
    EXPECT_EQ(item(bay1_)->lLockTime, medtest::ClockTime());
    EXPECT_TRUE(hvtest::TracedContaining("ASF mount reply code 0 for '"));
    ObjRelease(&request);
}

TEST_F(ControlTest, ARequestIsTiedToItsBatchUntilTheUnlockStep) {
    MedMgrRequestO* request = nullptr;
    ObjCreate(&request, MedMgrRequestO, MEDMGR_REQUEST_MAGIC, MEDMGR_REQUEST_FORMAT, MemGetDefaultPoolId());
    // A value other than 1, so that the reset by the unlock step can be seen.
    request->status = 10;
    UniqueT session = medtest::newId();
    MedBatchO* b = MedMgrBatchNew(&session);
    b->ChangerInstance = medtest::newId();
    MedBatchAddRequestLock(b, request);
    MedBatchAddStep(b, nullptr, waitDo, nullptr, "Waiting");
    MedBatchAddReleaseChanger(b);
    MedBatchAddRequestUnlock(b, request);
    // The second wait keeps the batch in the list, so its changer id can still be read after the
    // release.
    MedBatchAddStep(b, nullptr, waitDo, nullptr, "Waiting");
    int32_t id = MedBatchStart(&b, 1);
    EXPECT_EQ(request->batchId, id);
    EXPECT_FALSE(UniqueIsInvalid(&live(id)->ChangerInstance));
    // Taken after the start, so the difference of 1 belongs to the second run alone.
    int32_t cookie = glMedMgrRequestCookie;
    /* the first wait is over: release the changer, give the request back */
    ListNodeO* node = nullptr;
    ASSERT_TRUE(MedBatchFind(&node, id));
    // The parked step would answer WAIT again, so the test steps past it by hand. The run then
    // releases the changer, unlocks the request and parks on the second wait.
    live(id)->CurrentStep = live(id)->CurrentStep->next;
    MedBatchRun(id, MEDMGR_BATCH_DO, nullptr);
    EXPECT_TRUE(UniqueIsInvalid(&live(id)->ChangerInstance));
    EXPECT_EQ(request->batchId, 0);
    EXPECT_EQ(request->status, 1);
    EXPECT_EQ(glMedMgrRequestCookie, cookie + 1);
    end(id);
    ObjRelease(&request);
}

TEST_F(ControlTest, InformOperatorRemovesTheMediaOfAChangerDrive) {
    /* a standalone drive lies in the manual changer */
    TreeNodeO* manual = MedDevTreeAddSimpleDrive();
    TreeNodeO* manualBay = bay(manual, 1);
    TreeNodeO* standalone = drive(manualBay, "medhost");
    TreeNodeO* media = nullptr;
    ASSERT_EQ(MedDevTreeMediaNodeCreate(&media, standalone, MEDMGR_CLASS_TAPE_MEDIA, -1, -1, 4, nullptr, 1),
              1);
    /* and one drive outside every changer */
    void* loose = MedMgrItemNew(MEDMGR_KIND_DRIVE);
    // Pushed as a root of the tree, the drive has no bay or changer above it, which sends the
    // operator step to "ABORT".
    TreeNodeO* outside = TreePushRootItem(&loose, MedDevTreeGetTree());
    struct Case {
        const char* what;
        TreeNodeO* drive;
        std::vector<std::string> ran;
    };
    std::vector<Case> cases = {
        {"a drive of the manual changer", standalone, {"done"}},
        {"a drive in no changer", outside, {"aborted"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        gRan.clear();
        MedBatchO* b = MedMgrBatchNew(nullptr);
        MedBatchAddInformOperator(b, c.drive);
        tail(b);
        MedBatchStart(&b, 1);
        EXPECT_EQ(gRan, c.ran);
    }
    TreeNodeO* left = nullptr;
    EXPECT_NE(MedDevTreeMediaNode(&left, standalone, MEDMGR_MASK_MEDIA), 1) << "the media node is gone";
}

} // namespace
