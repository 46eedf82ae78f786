// What a robot changer's answer to a move does to the device tree: home slots held while the
// media is in a drive and given back when it goes elsewhere, the bay's home chosen from the
// media, the library or the source, an out port taking the media out of the tree, barcodes
// the library read with and without "Queued Loads Active", a drive that cleaned itself with
// data or cleaning media (283), and a failed move.
#include "database.h"
#include "peerrig.h"

namespace {

using rig::make;

// Fixture that feeds a made-up changer answer straight into MedBatchMoveMediaResult and then
// checks the tree, so no batch program runs. The tests rely on slots_[i] having element address
// 4096 + i, and on c_ being the drive in bay2_.
class MoveTest : public rig::RigTest {
protected:
    void SetUp() override {
        RigTest::SetUp();
        batch_ = MedMgrBatchNew(nullptr);
        batch_->Id = 3;
    }
    void TearDown() override {
        ObjRelease(&batch_);
        RigTest::TearDown();
    }
    MedMgrItemO* item(TreeNodeO* node) { return MedDevTreeItem(node); }
    // Frees the old string before storing a pool copy, so the item owns its barcode and the
    // caller's text need not live on.
    void setBarcode(TreeNodeO* node, int32_t state, const char* barcode) {
        item(node)->lBarcodeState = state;
        MemFree(&item(node)->pszBarcode);
        item(node)->pszBarcode = StrDuplicateIntoPool(barcode, MemGetDefaultPoolId());
    }

    /* result - the changer's records: the destination's source address, barcode state and barcode */
    int32_t apply(TreeNodeO* from, TreeNodeO* to, int32_t status, int32_t libraryHome = -1, int32_t state = 0,
                  const char* barcode = "") {
        // Only carries the two element addresses from which the rig builds the result.
        DevMgrMoveMediaO move{item(from)->lElementAddress, item(to)->lElementAddress, {}};
        auto* result = static_cast<DevMgrMoveMediaResultO*>(rig::moveResult(&move));
        // -1 means that the library names no home slot for the media.
        result->oDestination->lHome = libraryHome;
        result->oDestination->lBarcodeState = state;
        MemFree(&result->oDestination->pszBarcode);
        result->oDestination->pszBarcode = StrDuplicateIntoPool(barcode, MemGetDefaultPoolId());
        // Status 0 is a successful move, DEV_CLEANING_MEDIA a drive that cleaned itself, and 1
        // stands for a failure. The result still belongs to this helper, which releases it after
        // the call.
        int32_t outcome = MedBatchMoveMediaResult(batch_, from, to, result, status);
        ObjRelease(&result);
        return outcome;
    }

    MedBatchO* batch_ = nullptr;
};

TEST_F(MoveTest, DriveToSlotGivesTheOldHomeBack) {
    build();
    TreeNodeO* m = media(c_, "M1", 4096);
    // Sets up by hand what an earlier load leaves behind: the home slot locked, and the bay
    // remembering address 4096 as its home.
    item(slots_[0])->lLock = MEDMGR_BATCH_SLOT_LOCK;
    item(bay2_)->lHome = 4096;
    setBarcode(bay2_, 6, "M1");
    EXPECT_EQ(apply(c_, slots_[1], 0), MEDMGR_BATCH_NEXT);
    EXPECT_EQ(m->parent, slots_[1]);
    EXPECT_EQ(item(bay2_)->lHome, -1);
    EXPECT_EQ(item(bay2_)->lBarcodeState, 4);
    EXPECT_STREQ(item(bay2_)->pszBarcode, "");
    EXPECT_EQ(lockOf(slots_[1]), MEDMGR_BATCH_SLOT_LOCK);
    // The destination becomes the new home, 4097 for slots_[1], and takes over the slot lock that
    // the old home loses.
    EXPECT_EQ(item(m)->lHome, 4097);
    EXPECT_EQ(lockOf(slots_[0]), 0) << "the old home slot is free again";
    EXPECT_EQ(MedBatchGetBayFlag(bay2_, 0x00FF), 0x22) << "unloaded and empty";
}

TEST_F(MoveTest, SlotToDriveReservesTheHomeTheMediaLibraryOrSourceNames) {
    // The home is looked for in order: the media's own, then the library's, then the source slot.
    // In the first row both 4098 and 4097 are offered and 4098 wins; with both at -1 the source,
    // 4096, is used.
    struct Row {
        const char* name;
        int32_t mediaHome;
        int32_t libraryHome;
        int32_t otherLock; /* lock already on the home slot */
        int32_t bayHome;
        int32_t homeLock;
    };
    const Row rows[] = {
        {"the media's home", 4098, 4097, 0, 4098, MEDMGR_BATCH_SLOT_LOCK},
        {"the library's home", -1, 4097, 0, 4097, MEDMGR_BATCH_SLOT_LOCK},
        {"the source slot", -1, -1, 0, 4096, MEDMGR_BATCH_SLOT_LOCK},
        {"a home holding another lock keeps it", 4098, -1, MEDMGR_BATCH_LABEL_LOCK, 4098,
         MEDMGR_BATCH_LABEL_LOCK},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The tree is built anew for each row, so that slot locks and homes of the previous row
        // cannot affect this one.
        MedDevTreeRelease();
        build();
        TreeNodeO* m = media(slots_[0], "M1", r.mediaHome);
        // Home 4098 is slots_[2]. The check for -1 keeps the subtraction from giving a negative
        // index.
        if (r.mediaHome != -1)
            item(slots_[r.mediaHome - 4096])->lLock = r.otherLock;
        EXPECT_EQ(apply(slots_[0], c_, 0, r.libraryHome), MEDMGR_BATCH_NEXT);
        EXPECT_EQ(m->parent, c_);
        EXPECT_EQ(item(bay2_)->lHome, r.bayHome);
        // A lock already on the home slot is not replaced by the slot lock, though the bay still
        // records that slot as its home.
        EXPECT_EQ(lockOf(slots_[r.bayHome - 4096]), r.homeLock);
    }
}

TEST_F(MoveTest, OutPortTakesTheMediaOutOfTheLibrary) {
    build();
    TreeNodeO* port = nullptr;
    ASSERT_EQ(
        MedDevTreePortNodeCreate(&port, lib_, 11, 1, 16, 0, MEDMGR_CLASS_TAPE_MEDIA, -1, 0, nullptr, 0, 0),
        1);
    TreeNodeO* m = media(slots_[0], "M1", 4096);
    // The record has to exist before the move, to show that leaving the tree does not delete it.
    ASSERT_EQ(MediaDBarcodeAdd(item(m)), 1);
    EXPECT_EQ(apply(slots_[0], port, 0), MEDMGR_BATCH_NEXT);
    TreeNodeO* left = nullptr;
    EXPECT_EQ(MedUtilGetMediaNodeFromBarcode(&left, "M1"), 0) << "the media left the tree";
    EXPECT_EQ(lockOf(slots_[0]), 0);
    MedMgrBarcodeO* kept = nullptr;
    EXPECT_EQ(MediaDbFindBarcode(&kept, "M1"), 1) << "its Barcodes record stays";
    ObjRelease(&kept);
}

TEST_F(MoveTest, BarcodesReadByTheLibrary) {
    for (const char* queued : {"FALSE", "TRUE"}) {
        SCOPED_TRACE(std::string("Queued Loads Active ") + queued);
        MedDevTreeRelease();
        build({{"Library", "Queued Loads Active", queued}});
        TreeNodeO* m = media(slots_[0], "OLD1");
        item(m)->lBarcodeState = 4;
        ASSERT_EQ(MediaDBarcodeAdd(item(m)), 1);
        EXPECT_EQ(apply(slots_[0], slots_[1], 0, -1, 1, "NEW1"), MEDMGR_BATCH_NEXT);
        // The media node takes the new barcode whatever the option says; what differs is the
        // database.
        EXPECT_STREQ(item(m)->pszBarcode, "NEW1");
        EXPECT_EQ(item(m)->lBarcodeState, 1);
        MedMgrBarcodeO* found = nullptr;
        // With "FALSE" the OLD1 record gives way to NEW1. With "TRUE" OLD1 stays and NEW1 is not
        // added.
        bool replaced = strcmp(queued, "FALSE") == 0;
        EXPECT_EQ(MediaDbFindBarcode(&found, "NEW1"), replaced ? 1 : 0);
        ObjRelease(&found);
        EXPECT_EQ(MediaDbFindBarcode(&found, "OLD1"), replaced ? 0 : 1);
        ObjRelease(&found);
        // Deletes both names, whichever was kept, so that the next pass starts without them.
        MediaDbBarcodeDelete("OLD1", 1);
        MediaDbBarcodeDelete("NEW1", 1);
    }
}

TEST_F(MoveTest, DriveThatCleanedItself) {
    build();
    media(slots_[0], "D1");
    EXPECT_EQ(apply(slots_[0], c_, DEV_CLEANING_MEDIA), MEDMGR_BATCH_NEXT);
    // The node is fetched again from the slot, where the cartridge is expected although the move
    // named the drive as destination.
    TreeNodeO* now = slots_[0]->firstChild;
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(item(now)->lKind, MEDMGR_ITEM_CLEANING_MEDIA)
        << "the cartridge taken for data is cleaning media";
    EXPECT_EQ(item(now)->lBarcodeState, 4);

    TreeNodeO* cleaner = cleaning(slots_[1], "CLN1");
    // For cleaning media the capacity is the number of cleanings left, so one cleaning takes it
    // from 3 to 2.
    item(cleaner)->lCapacity = 3;
    EXPECT_EQ(apply(slots_[1], c_, DEV_CLEANING_MEDIA), MEDMGR_BATCH_NEXT);
    EXPECT_EQ(item(cleaner)->lCapacity, 2);
    int32_t lives = -1;
    // The remaining count is also stored outside the tree, here under the library's id and the
    // slot number. Starting from -1 makes a lookup that finds nothing fail the check.
    MedMgrCleaningLivesFindBySlot(&lives, &item(lib_)->uItemId, item(slots_[1])->lNumber);
    EXPECT_EQ(lives, 2);
    lives = -1;
    MedMgrCleaningLivesFindByName(&lives, "CLN1");
    EXPECT_EQ(lives, 2) << "barcode state 6 remembers by barcode too";
}

TEST_F(MoveTest, FailedMoveMarksTheMediaBadAndTakesTheDevicesOffline) {
    build();
    TreeNodeO* m = media(slots_[0], "M1");
    // A failure ends the batch program, and the media node stays under its source slot.
    EXPECT_EQ(apply(slots_[0], c_, 1), MEDMGR_BATCH_ABORT);
    EXPECT_EQ(item(m)->lMediaStatus, MEDMGR_MEDIA_BAD);
    EXPECT_EQ(item(c_)->lStatus, MEDMGR_STATUS_OFFLINE);
    EXPECT_EQ(m->parent, slots_[0]);
}

} // namespace
