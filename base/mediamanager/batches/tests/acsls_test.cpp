// What an ACSLS library's answers do to the tree, in-process: a dismount that reports another
// volume, of a volume the tree did not show, of one shown in a slot and in another drive; a
// dismount that failed without a cell; a mount that removes the volume's slot; media found in
// a drive by a media check dropped from the pending list, its slot or another drive; the
// back-off of 288; and the losses of 287 and 289. Then the library's own element records of an
// inventory: volumes kept, typed or given back their slot, drives typed, a drive the silo
// calls full unloaded, moves and type entries, records for unknown drives skipped. And the
// volume map of the library read back from the AllocatedMedia table at start-up.
#include <stdio.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../../tests/acslsid.h"
#include "../../tests/catalogfixture.h"
#include "database.h"
#include "core/objwrappers.h"
#include "core/timeconv.h"
#include "medacsls.h"
#include "mediadiagnose.h"
#include "medinventory.h"
#include "mixedmedia.h"
#include "medbatch.h"
#include "medbatchdevice.h"
#include "medmgr.h"
#include "messages/msgtypes.h"

namespace {

// Fixture with one ACSLS library of two bays, each with one drive, and one batch. The tests do not
// run a mount or a dismount: they build the answer the library would give, hand it to the result
// handler or to the inventory code, and then look at the tree, the pending list, the bay flags and
// the log. A volume can be allocated to the library and still have no node in the tree, and many
// tests depend on that difference.
class AcslsTest : public cattest::CatalogTest {
protected:
    void SetUp() override {
        CatalogTest::SetUp();
        lib_ = library("acs");
        item(lib_)->lKindBit = MEDMGR_KIND_ACSLS;
        item(lib_)->lStatus = MEDMGR_STATUS_ONLINE;
        bay1_ = bay(lib_, 1);
        drive1_ = drive(bay1_, "medhost");
        bay2_ = bay(lib_, 2);
        drive2_ = drive(bay2_, "medhost");
        batch_ = MedMgrBatchNew(nullptr);
        char reason[8];
        // The request is not tied to a library, so one left by an earlier test is taken here and
        // its text thrown away. A request seen later then comes from the test itself.
        MedMgrTakeRoutineScanRequest(reason, int32_t(sizeof reason));
    }
    void TearDown() override {
        // The batch goes first, while what the base class set up still exists.
        ObjRelease(&batch_);
        CatalogTest::TearDown();
    }

    MedMgrItemO* item(TreeNodeO* node) { return MedDevTreeItem(node); }

    /* allocate - an allocated volume shown in a slot; in the drive when one is given */
    TreeNodeO* allocate(const char* barcode, TreeNodeO* drive = nullptr) {
        // EXPECT and not ASSERT, because ASSERT can only be used in functions that return void.
        EXPECT_EQ(MedUtilAllocateMedia(lib_, barcode), 1);
        TreeNodeO* media = find(barcode);
        if (drive != nullptr && media != nullptr) {
            TreeNodeO* slot = nullptr;
            // The slot must be looked up before the move, since afterwards the storage node of the
            // media is the drive. It is removed only once the media has left it, because removing
            // a slot takes the media in it out of the tree as well.
            MedDevTreeStorageNode(&slot, media);
            MedDevTreeMoveNode(drive, media);
            MedDevTreeRemoveStorageNode(&slot);
        }
        return media;
    }

    // Finds the volume anywhere in the library, in a slot or in a drive. Null means that the tree
    // shows no such node, not that the volume is not allocated.
    TreeNodeO* find(const char* barcode) {
        TreeNodeO* media = nullptr;
        return MedUtilFindMediaNodeByVolumeId(&media, lib_, barcode) == 1 ? media : nullptr;
    }

    // Builds the answer to a mount or a dismount; the caller must release it, which apply does.
    // With cell set the status carries a cell object, whose fields are left as created: the tests
    // only make use of it being there or not.
    static DevMgrAcslsMoveMediaResultO* answer(int32_t direction, const char* volume, int32_t type = 3,
                                               bool cell = false) {
        DevMgrAcslsMoveMediaResultO* r = nullptr;
        ObjCreate(&r, DevMgrAcslsMoveMediaResultO, DEVMGR_ACSLS_MOVE_MEDIA_RESULT_MAGIC,
                  DEVMGR_ACSLS_MOVE_MEDIA_RESULT_FORMAT, MemGetDefaultPoolId());
        r->direction = direction;
        ObjCreate(&r->oStatus, AcslsVolumeStatusO, ACSLS_VOLUME_STATUS_MAGIC, ACSLS_VOLUME_STATUS_FORMAT,
                  MemGetDefaultPoolId());
        ObjCreate(&r->oStatus->oVolume, AcslsVolumeIdO, ACSLS_VOLUME_ID_MAGIC, ACSLS_VOLUME_ID_FORMAT,
                  MemGetDefaultPoolId());
        r->oStatus->oVolume->pszVolume = medtest::dup(volume);
        r->oStatus->lMediaType = type;
        if (cell)
            ObjCreate(&r->oStatus->oCell, AcslsCellIdO, ACSLS_CELL_ID_MAGIC, ACSLS_CELL_ID_FORMAT,
                      MemGetDefaultPoolId());
        return r;
    }

    // Releases the answer after use, so a test can build it right in the call and must not touch
    // it afterwards. A mount has the slot as source and the drive as destination; a dismount has
    // the drive as source and no destination. Status 0 is success, other values are the library's
    // error.
    int32_t apply(TreeNodeO* source, TreeNodeO* destination, DevMgrAcslsMoveMediaResultO* r,
                  int32_t status = 0) {
        int32_t result = MedBatchAcslsMoveMediaResult(batch_, source, destination, r, status);
        ObjRelease(&r);
        return result;
    }

    /* slotOf - the slot holding the volume, or null when it is not in a slot */
    TreeNodeO* slotOf(const char* barcode) {
        // For a volume in a drive the storage node is that drive, whose kind is outside the slot
        // mask, so the result is null just as for a volume with no node.
        TreeNodeO* media = find(barcode);
        TreeNodeO* slot = nullptr;
        return media != nullptr && MedDevTreeStorageNode(&slot, media) == 1 &&
                       (item(slot)->lKindBit & MEDMGR_MASK_SLOTS) != 0
                   ? slot
                   : nullptr;
    }

    /* inSlots - how many media of the library with the barcode a slot holds */
    int inSlots(const char* barcode) {
        // The walk takes a plain function and one context pointer, so the lambda cannot capture;
        // the barcode and the counter travel together in this struct.
        struct Count {
            const char* barcode;
            int n;
        } count{barcode, 0};
        // Unlike find, which gives one node, this sees duplicates: with VOL001 in one slot and in
        // two drives the count is 1, and a second slot copy would make it 2.
        MedDevTreeWalkMedia(
            lib_,
            [](void* context, TreeNodeO* media) -> int32_t {
                auto* c = static_cast<Count*>(context);
                TreeNodeO* storage = nullptr;
                const char* code = MedDevTreeItem(media)->pszBarcode;
                if (code != nullptr && strcmp(code, c->barcode) == 0 &&
                    MedDevTreeStorageNode(&storage, media) == 1 &&
                    (MedDevTreeItem(storage)->lKindBit & MEDMGR_MASK_SLOTS) != 0)
                    c->n++;
                // The same value for a match and for a miss, so the first hit does not cut the
                // count short.
                return 1;
            },
            &count, MEDMGR_MASK_MEDIA);
        return count.n;
    }

    // Wraps the data in an element record and hands both to the list, so the caller must not
    // release the data. The data is untyped here: the type passed must be the one that belongs to
    // the object.
    static void add(ListO* list, int32_t type, void* data) {
        ChgAcslsElementStatusResultO* e = nullptr;
        ObjCreate(&e, ChgAcslsElementStatusResultO, CHG_ACSLS_ELEMENT_STATUS_RESULT_MAGIC,
                  CHG_ACSLS_ELEMENT_STATUS_RESULT_FORMAT, MemGetDefaultPoolId());
        e->lType = type;
        e->oData = data;
        ListPushLastItemInternal(list, reinterpret_cast<void**>(&e));
    }

    // Uses answer only to build a volume status with a cell; the direction plays no part.
    static void addVolume(ListO* list, const char* volume, int32_t type) {
        DevMgrAcslsMoveMediaResultO* r = answer(MEDMGR_ACSLS_MOUNT, volume, type, true);
        add(list, CHG_ACSLS_STORAGE_ELEMENT, r->oStatus);
        // The status now belongs to the list. Without clearing the pointer, releasing the answer
        // would release it a second time.
        r->oStatus = nullptr;
        ObjRelease(&r);
    }

    // The number goes through the same driveId helper as in mapBays, so a record for drive 2 meets
    // bay 2 only after mapBays has run.
    static void addDrive(ListO* list, int32_t n, const char* volume, int32_t driveType, int32_t state) {
        AcslsDriveStatusO* d = nullptr;
        ObjCreate(&d, AcslsDriveStatusO, ACSLS_DRIVE_STATUS_MAGIC, ACSLS_DRIVE_STATUS_FORMAT,
                  MemGetDefaultPoolId());
        d->oDrive = acslstest::driveId(n);
        ObjCreate(&d->oVolume, AcslsVolumeIdO, ACSLS_VOLUME_ID_MAGIC, ACSLS_VOLUME_ID_FORMAT,
                  MemGetDefaultPoolId());
        d->oVolume->pszVolume = medtest::dup(volume);
        d->lDriveType = driveType;
        d->lState = state;
        add(list, CHG_ACSLS_DRIVE_ELEMENT, d);
    }

    /* inventory - the records applied as a partial report of the library */
    void inventory(ListO* records) {
        // The list and its records are released after the call, so a test must not use them once
        // it has called this.
        EXPECT_EQ(MedMgrProcessElementStatus(lib_, records, nullptr, 0), 1);
        ObjRelease(&records);
    }

    static ListO* records() { return ListNewFromPool(0, MemGetDefaultPoolId()); }

    // Gives the bays the addresses by which drive records find them. Drives 1 and 2 get a bay; any
    // other number stays unknown to the library.
    void mapBays() {
        item(bay1_)->oDeviceAddress = acslstest::driveId(1);
        item(bay2_)->oDeviceAddress = acslstest::driveId(2);
    }

    // Replaces the whole option list, so only the option set last is in force.
    void setLibraryOption(const char* name) {
        auto* devFd = static_cast<DevMgrDevFdO*>(item(lib_)->oDevFd);
        if (devFd->oOptions != nullptr)
            ObjRelease(&devFd->oOptions);
        devFd->oOptions = medtest::Options({{"Library", name, "TRUE"}});
    }

    /* diagnosedDrives - the reasons a drive search of the library gives, the drives online */
    std::vector<std::string> diagnosedDrives() {
        // Only drive 1 is online. Drive 2 is put offline on purpose and its "Not Online" reason is
        // filtered out below, so what remains are the reasons that concern drive 1 and its bay.
        item(drive1_)->lStatus = MEDMGR_STATUS_ONLINE;
        item(drive2_)->lStatus = MEDMGR_STATUS_OFFLINE;
        ListO* reasons = ListNewFromPool(0, MemGetDefaultPoolId());
        ListO* usable = nullptr;
        MedUtilFindCandidateDevices(&usable, lib_, nullptr, reasons, nullptr, nullptr, 0, 0, 0);
        std::vector<std::string> out = medtest::Strings(reasons);
        out.erase(
            std::remove_if(out.begin(), out.end(),
                           [](const std::string& r) { return r.find("Not Online") != std::string::npos; }),
            out.end());
        ObjRelease(&usable);
        ObjRelease(&reasons);
        return out;
    }

    // The list may not exist yet, which counts as empty.
    int pending() { return item(lib_)->oPendingVolumes != nullptr ? item(lib_)->oPendingVolumes->count : 0; }

    // TearDown releases only the batch; the node pointers are borrowed from the tree.
    TreeNodeO* lib_ = nullptr;
    TreeNodeO* bay1_ = nullptr;
    TreeNodeO* drive1_ = nullptr;
    TreeNodeO* bay2_ = nullptr;
    TreeNodeO* drive2_ = nullptr;
    MedBatchO* batch_ = nullptr;
};

// The tree expects EXP001 in drive 1, but the answer names REP001, which the tree shows in drive
// 2. The expected volume loses its node and goes to the pending list, while the reported one stays
// findable.
TEST_F(AcslsTest, ADismountReportingAnotherVolumeBelievesTheAnswer) {
    allocate("EXP001", drive1_);
    allocate("REP001", drive2_);
    EXPECT_EQ(apply(drive1_, nullptr, answer(MEDMGR_ACSLS_DISMOUNT, "REP001", 4)), MEDMGR_BATCH_NEXT);
    EXPECT_TRUE(logged(100620));
    EXPECT_EQ(find("EXP001"), nullptr) << "the expected media is lost";
    EXPECT_EQ(pending(), 1);
    EXPECT_NE(find("REP001"), nullptr);
    EXPECT_EQ(item(bay1_)->lBarcodeState, 4);
    // The lowest four bits of the bay flag read 2 after a dismount; the mount test below finds 1
    // there.
    EXPECT_EQ(MedBatchGetBayFlag(drive1_, 0x000F), 2);
}

// Three nodes carry the same barcode: one in a slot, one in each drive. The dismount names drive
// 1, so its node is the one that gets a slot.
TEST_F(AcslsTest, DismountingTheDrivesVolumeGivesItANewSlotAndDropsASlotCopy) {
    allocate("VOL001");
    TreeNodeO* oldSlot = slotOf("VOL001");
    ASSERT_NE(oldSlot, nullptr);
    // Created directly, because allocate would move the one existing node and leave no duplicate.
    TreeNodeO* inDrive = nullptr;
    MedDevTreeMediaNodeCreate(&inDrive, drive1_, MEDMGR_CLASS_TAPE_MEDIA, 3, 0, 2, "VOL001", 0);
    TreeNodeO* copyInDrive = nullptr;
    MedDevTreeMediaNodeCreate(&copyInDrive, drive2_, MEDMGR_CLASS_TAPE_MEDIA, 3, 0, 2, "VOL001", 0);
    EXPECT_EQ(apply(drive1_, nullptr, answer(MEDMGR_ACSLS_DISMOUNT, "VOL001", 6)), MEDMGR_BATCH_NEXT);
    /* counted, not looked up by the old node's address: the new slot may take its memory */
    EXPECT_EQ(inSlots("VOL001"), 1) << "the slot copy went";
    TreeNodeO* slot = nullptr;
    ASSERT_EQ(MedDevTreeStorageNode(&slot, inDrive), 1);
    EXPECT_EQ(item(slot)->lKindBit, MEDMGR_KIND_SLOT) << "the drive's media is in a new slot";
    // The type is the 6 given in the answer.
    EXPECT_EQ(item(inDrive)->lMixedType, 6);
    EXPECT_TRUE(MedBatchNodeInTree(copyInDrive)) << "a copy in another drive is left";
}

// Removing the slot drops the node but leaves the allocation, which is why the dismount can
// recognise the volume and build a slot for it. The old media pointer is dead from then on, so the
// volume is looked up again.
TEST_F(AcslsTest, ADismountOfAVolumeTheTreeDidNotShowMakesAFullSlot) {
    allocate("LOST01");
    TreeNodeO* media = find("LOST01");
    TreeNodeO* slot = nullptr;
    MedDevTreeStorageNode(&slot, media);
    MedDevTreeRemoveStorageNode(&slot); /* the tree lost it */
    EXPECT_EQ(apply(drive1_, nullptr, answer(MEDMGR_ACSLS_DISMOUNT, "LOST01")), MEDMGR_BATCH_NEXT);
    TreeNodeO* made = find("LOST01");
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(item(made)->lBarcodeState, 2);
    ASSERT_NE(slotOf("LOST01"), nullptr);
    char reason[80] = "";
    // SetUp emptied the request, so this one was raised by the dismount. The buffer is large
    // enough for the whole text to be compared.
    ASSERT_EQ(MedMgrTakeRoutineScanRequest(reason, int32_t(sizeof reason)), 1);
    EXPECT_STREQ(reason, "Found a lost piece of media");
}

// The same failure is applied twice: both rounds abort the batch and both log 100210, but the
// second must not add a second pending record for the barcode.
TEST_F(AcslsTest, AFailedDismountWithoutACellPendsTheVolumeOnceAndTakesTheDriveOffline) {
    allocate("VOL002", drive1_);
    item(drive1_)->lStatus = MEDMGR_STATUS_ONLINE;
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(apply(drive1_, nullptr, answer(MEDMGR_ACSLS_DISMOUNT, "VOL002"), 1), MEDMGR_BATCH_ABORT);
    EXPECT_EQ(pending(), 1) << "one record per barcode";
    EXPECT_EQ(countLogged(100210), 2);
    EXPECT_TRUE(logged(100124));
    EXPECT_EQ(item(drive1_)->lStatus, MEDMGR_STATUS_OFFLINE);
}

// A mounted volume has no slot of its own: the media node moves under the drive, the slot goes,
// and the bay takes over the barcode.
TEST_F(AcslsTest, AMountPlacesTheVolumeAndRemovesItsSlot) {
    allocate("VOL003");
    TreeNodeO* slot = slotOf("VOL003");
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(apply(slot, drive1_, answer(MEDMGR_ACSLS_MOUNT, "VOL003")), MEDMGR_BATCH_NEXT);
    EXPECT_FALSE(MedBatchNodeInTree(slot));
    TreeNodeO* media = find("VOL003");
    ASSERT_NE(media, nullptr);
    EXPECT_EQ(media->parent, drive1_);
    EXPECT_STREQ(item(bay1_)->pszBarcode, "VOL003");
    EXPECT_EQ(MedBatchGetBayFlag(drive1_, 0x000F), 1);
}

// The rows run in order on one tree, and each starts from what the previous one left. The pending
// count goes 1, 0, 0, 0, SLOT01 is gone from the third row on and DRV002 from the fourth, so rows
// cannot be reordered without new expectations. KEEP01 is named by no row and must survive them
// all.
TEST_F(AcslsTest, MediaFoundInADriveIsDroppedFromThePendingListOrFromItsOtherPlace) {
    /* pending: a dismount that failed without a cell left the volume of unknown place */
    allocate("PEND01", drive1_);
    item(drive1_)->lStatus = MEDMGR_STATUS_ONLINE;
    ASSERT_EQ(apply(drive1_, nullptr, answer(MEDMGR_ACSLS_DISMOUNT, "PEND01"), 1), MEDMGR_BATCH_ABORT);
    ASSERT_EQ(pending(), 1);
    allocate("SLOT01");
    allocate("DRV002", drive2_);
    allocate("KEEP01");
    struct Case {
        const char* what;
        const char* barcode;
        int pendingAfter;
        bool slotLeft, driveLeft;
    };
    const Case cases[] = {
        {"a barcode of no volume changes nothing", "NONE01", 1, true, true},
        {"the pending record goes, nothing else", "PEND01", 0, true, true},
        {"a volume in a slot loses the slot", "SLOT01", 0, false, true},
        {"a volume in another drive loses that node", "DRV002", 0, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MedBatchAcslsDropVolume(lib_, c.barcode);
        EXPECT_EQ(pending(), c.pendingAfter);
        EXPECT_EQ(inSlots("SLOT01"), c.slotLeft ? 1 : 0);
        EXPECT_EQ(find("SLOT01") != nullptr, c.slotLeft);
        EXPECT_EQ(find("DRV002") != nullptr, c.driveLeft);
        EXPECT_EQ(inSlots("KEEP01"), 1);
    }
}

// Each failure aborts the batch, but 287 and 289 make the tree lose the volume, while 288 keeps it
// and only holds the bay back for a time. A probeAhead of -1 marks rows without a back-off.
TEST_F(AcslsTest, MountFailures) {
    struct Case {
        const char* what;
        int32_t status;
        const char* backoff;
        int32_t log;
        bool lost;
        int32_t probeAhead;
    };
    const Case cases[] = {
        {"not in library", 287, nullptr, 100624, true, -1},
        {"not available", 289, nullptr, 100626, true, -1},
        {"no resources, default back-off", 288, nullptr, 100213, false, 300},
        {"no resources, back-off 0 counts as 300", 288, "0", 100213, false, 300},
        {"no resources, back-off 60", 288, "60", 100213, false, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The options of the previous row are dropped first, so a row without a back-off value
        // really meets the default of 300.
        auto* devFd = static_cast<DevMgrDevFdO*>(item(lib_)->oDevFd);
        if (devFd->oOptions != nullptr)
            ObjRelease(&devFd->oOptions);
        if (c.backoff != nullptr)
            devFd->oOptions = medtest::Options({{"Library", "Unavailable Drive Backoff", c.backoff}});
        // Otherwise a message logged by an earlier row would satisfy this row's check.
        cattest::LogRecords().clear();
        allocate("VOL004");
        TreeNodeO* slot = slotOf("VOL004");
        ASSERT_NE(slot, nullptr);
        // Starting from 0, a probe time in the future can only come from this failed mount.
        item(bay1_)->lLastProbe = 0;
        int32_t before = int32_t(TimeNow());
        EXPECT_EQ(apply(slot, drive1_, answer(MEDMGR_ACSLS_MOUNT, "VOL004"), c.status), MEDMGR_BATCH_ABORT);
        EXPECT_TRUE(logged(c.log));
        EXPECT_EQ(find("VOL004") == nullptr, c.lost);
        if (c.probeAhead > 0) {
            // The clock may tick during the call, so the time is checked between two bounds. With
            // a back-off of 60, a start at 1000 and a second reading of 1001, any value from 1060
            // to 1061 passes.
            EXPECT_GE(item(bay1_)->lLastProbe, before + c.probeAhead);
            EXPECT_LE(item(bay1_)->lLastProbe, int32_t(TimeNow()) + c.probeAhead);
            EXPECT_EQ(diagnosedDrives(),
                      std::vector<std::string>{MedUtilNodeDisplayName(bay1_) +
                                               std::string(": ACSLS/SN6000 has no available drives")})
                << "while backing off the bay's drive is not offered";
        }
        // The next row allocates VOL004 again, so both the allocation and any slot still left must
        // go. After 287 or 289 there is no slot to remove.
        MedUtilFreeAllocatedMedia(lib_, "VOL004");
        TreeNodeO* left = slotOf("VOL004");
        if (left != nullptr)
            MedDevTreeRemoveStorageNode(&left);
    }
}

// Three volumes in one report: one the tree shows, one that is allocated but has no node, and one
// that is not allocated here.
TEST_F(AcslsTest, VolumeRecordsKeepAllocatedVolumesAndGiveLostOnesASlot) {
    allocate("KEEP01");
    allocate("LOST02");
    TreeNodeO* lost = find("LOST02");
    TreeNodeO* lostSlot = nullptr;
    MedDevTreeStorageNode(&lostSlot, lost);
    MedDevTreeRemoveStorageNode(&lostSlot); /* the tree lost it */
    ListO* list = records();
    addVolume(list, "KEEP01", 7);
    addVolume(list, "LOST02", 5);
    addVolume(list, "STRANGER", 5); /* not allocated to this library */
    inventory(list);

    TreeNodeO* kept = find("KEEP01");
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(item(kept)->lMixedType, 7);
    EXPECT_EQ(item(slotOf("KEEP01"))->lLock, MEDMGR_BATCH_SLOT_LOCK) << "its slot is reserved";
    // The library keeps its allocation records apart from the tree, so the new type has to arrive
    // in both. The start value 0 makes the check fail if the record is missing.
    auto* map = static_cast<ListO*>(item(lib_)->oVolumeMap);
    int32_t keptType = 0;
    for (ListNodeO* n = map->first; n != nullptr; n = n->next)
        if (strcmp(static_cast<MedMgrAllocatedMediaO*>(n->item)->Barcode, "KEEP01") == 0)
            keptType = static_cast<MedMgrAllocatedMediaO*>(n->item)->MediaType;
    EXPECT_EQ(keptType, 7) << "the allocation record takes the silo's type";

    TreeNodeO* made = find("LOST02");
    ASSERT_NE(made, nullptr) << "a lost volume gets a full slot again";
    ASSERT_NE(slotOf("LOST02"), nullptr);
    EXPECT_EQ(item(made)->lBarcodeState, MEDMGR_BARCODE_READ);
    // Exactly one slot, so the volume was not added twice.
    EXPECT_EQ(inSlots("LOST02"), 1);
    EXPECT_EQ(find("STRANGER"), nullptr) << "volumes of no allocation are ignored";
}

// The record carries a cell, so the silo places the volume in storage while the tree shows it in
// drive 1. The conflict is logged and the node stays where it is.
TEST_F(AcslsTest, AVolumeRecordForMediaInADriveLogsThatItMoved) {
    allocate("INDRV1", drive1_);
    ListO* list = records();
    addVolume(list, "INDRV1", 3);
    inventory(list);
    EXPECT_TRUE(logged(100386));
    EXPECT_EQ(find("INDRV1")->parent, drive1_) << "the tree is not changed on the silo's word";
}

// Both records report drive type 9, but only bay 1 starts without a type, so the bays end with 9
// and 4. The third record is full like the second, yet matches no bay and must be passed over.
TEST_F(AcslsTest, DriveRecordsTypeTheBaysAndUnloadAFullDriveTheTreeShowsEmpty) {
    mapBays();
    MedMgrMixedMediaSetBayDriveType(item(bay1_), MEDMGR_MIXED_UNKNOWN);
    MedMgrMixedMediaSetBayDriveType(item(bay2_), 4);
    item(lib_)->head.value = MEDMGR_CLASS_ACSLS;
    ListO* list = records();
    addDrive(list, 1, "", 9, 0);
    addDrive(list, 2, "", 9, CHG_ACSLS_DRIVE_FULL);
    addDrive(list, 7, "", 9, CHG_ACSLS_DRIVE_FULL); /* no bay carries drive 7 */
    inventory(list);
    EXPECT_EQ(MedMgrMixedMediaGetBayDriveType(item(bay1_)), 9) << "a bay without a type takes the silo's";
    EXPECT_EQ(MedMgrMixedMediaGetBayDriveType(item(bay2_)), 4) << "a bay's own type is kept";
    // Bay 1 was reported as not full, so its barcode state and home are reset.
    EXPECT_EQ(item(bay1_)->lBarcodeState, MEDMGR_BARCODE_INVALID);
    EXPECT_EQ(item(bay1_)->lHome, -1);
    /* the forced unload of bay 2 runs its move at once; without a library manager it stops there */
    EXPECT_TRUE(logged(100202)) << "a forced unload was started";
}

// Same full state as bay 2 in the test before, but with this library option the bay is only marked
// and no unload is started.
TEST_F(AcslsTest, AnIbmAtlDriveReportedFullMarksTheBayAndTakesTheVolumeOutOfItsCell) {
    mapBays();
    setLibraryOption("Is a IBM ATL");
    allocate("ATL001");
    ListO* list = records();
    addDrive(list, 1, "ATL001", 2, CHG_ACSLS_DRIVE_FULL);
    inventory(list);
    // The flag word holds separate four-bit fields, and a field is returned in place under its
    // mask: 0x1000 and not 1.
    EXPECT_EQ(MedBatchGetBayFlag(bay1_, 0xf000), 0x1000);
    EXPECT_EQ(MedBatchGetBayFlag(bay1_, 0x00f0), 0x10);
    EXPECT_EQ(find("ATL001"), nullptr) << "the volume left its cell";
    // The volume is not forgotten: it has no node now, but waits on the pending list.
    EXPECT_EQ(pending(), 1);
    EXPECT_FALSE(logged(100202)) << "no unload batch";
}

// Both lists are released first, so the inventory has to create them and each count of 1 can only
// come from the records below.
TEST_F(AcslsTest, TypeEntriesJoinTheLibrarysListsAndMovesAreOnlyTraced) {
    ObjRelease(&item(lib_)->oDriveTypes);
    ObjRelease(&item(lib_)->oMediaTypes);
    ListO* list = records();
    MedMgrMixedMediaDataO* drive = nullptr;
    ObjCreate(&drive, MedMgrMixedMediaDataO, MEDMGR_MIXED_MEDIA_DATA_DRIVE_MAGIC,
              MEDMGR_MIXED_MEDIA_DATA_DRIVE_FORMAT, MemGetDefaultPoolId());
    drive->lNumber = 3;
    drive->pszName = medtest::dup("T10000");
    add(list, CHG_ACSLS_DRIVE_TYPE_ELEMENT, drive);
    MedMgrMixedMediaDataO* media = nullptr;
    ObjCreate(&media, MedMgrMixedMediaDataO, MEDMGR_MIXED_MEDIA_DATA_MEDIA_MAGIC,
              MEDMGR_MIXED_MEDIA_DATA_MEDIA_FORMAT, MemGetDefaultPoolId());
    media->lNumber = 5;
    media->pszName = medtest::dup("T10000T1");
    add(list, CHG_ACSLS_MEDIA_TYPE_ELEMENT, media);
    AcslsMoveElementO* move = nullptr;
    ObjCreate(&move, AcslsMoveElementO, ACSLS_MOVE_ELEMENT_MAGIC, ACSLS_MOVE_ELEMENT_FORMAT,
              MemGetDefaultPoolId());
    // The move names only a destination; it adds nothing to the two type lists checked at the end.
    move->oDestination = acslstest::driveId(1);
    add(list, CHG_ACSLS_MOVE_ELEMENT, move);
    inventory(list);
    ASSERT_NE(item(lib_)->oDriveTypes, nullptr);
    ASSERT_NE(item(lib_)->oMediaTypes, nullptr);
    EXPECT_EQ(item(lib_)->oDriveTypes->count, 1);
    EXPECT_EQ(item(lib_)->oMediaTypes->count, 1);
}

// Allocating a volume also writes its row to the table, so the map can be rebuilt after it has
// been released.
TEST_F(AcslsTest, TheVolumeMapIsReadBackFromTheAllocatedMediaTable) {
    allocate("MAP001");
    allocate("MAP002");
    /* a record of a library that is gone */
    MedMgrAllocatedMediaO* stray = nullptr;
    ObjCreate(&stray, MedMgrAllocatedMediaO, MEDMGR_ALLOCATED_MEDIA_MAGIC, MEDMGR_ALLOCATED_MEDIA_FORMAT,
              MemGetDefaultPoolId());
    // A fresh identifier matches no library in the tree, so this row has no map to go to.
    UniqueCreate(&stray->ChangerId);
    snprintf(stray->Barcode, sizeof stray->Barcode, "%s", "GONE01");
    ASSERT_EQ(MedDbAllocatedMediaAdd(stray), 1);
    ObjRelease(&stray);
    /* a restart begins with an empty map */
    ObjRelease(&item(lib_)->oVolumeMap);
    // The second pass loads into a map that is already filled and must not double the entries.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        ASSERT_EQ(MedMgrAcslsLoadVolumeMaps(), 1);
        auto* map = static_cast<ListO*>(item(lib_)->oVolumeMap);
        ASSERT_NE(map, nullptr);
        std::vector<std::string> barcodes;
        for (ListNodeO* n = map->first; n != nullptr; n = n->next)
            barcodes.push_back(static_cast<MedMgrAllocatedMediaO*>(n->item)->Barcode);
        // The comparison covers the order as well: MAP001 comes before MAP002 after both passes.
        EXPECT_EQ(barcodes, (std::vector<std::string>{"MAP001", "MAP002"})) << "each once, the stray left";
    }
}

} // namespace
