// A library's element report worked into the device tree in-process: slot names as wide as
// the report's count, cleaning slots by range, bays a new description no longer counts,
// drive elements that give media their home or ask for an unload, the changer type by the
// ports seen, an ACSLS library's bays brought to its drive count, and the entry/exit port
// rebuilt after it was closed.
#include <string>
#include <vector>

#include "../../../devicemanager/changers/chgmgr.h"
#include "medbatch.h"
#include "../../tests/medfixture.h"
#include "medinventory.h"
#include "medmgr.h"

namespace {

// Each test makes a library with the fixture, turns a table of elements into the list the changer
// code would hand over, runs it through MedMgrProcessElementStatus or its port variant, and reads
// the resulting nodes back. The device tree and the pending scan request outlive a single call, so
// looping tests release the tree at the end of each pass and SetUp takes a leftover request first.
// The helpers own what they build: process releases the report and the description once the call
// is done.
struct Element {
    int32_t type;
    int32_t state;
    int32_t address;
    int32_t number;
    // The default of -1 stands for no known source slot; the full drive element further down is
    // the one that names a real address.
    int32_t source = -1;
    int32_t barcodeState = MEDMGR_BARCODE_READ;
    const char* barcode = nullptr;
};

class InventoryTest : public medtest::MedTest {
protected:
    void SetUp() override {
        MedTest::SetUp();
        // A fatal failure in SetUp makes gtest skip the test body, so no test runs without its
        // kinds registered.
        ASSERT_EQ(MedMgrRegisterKinds(), 1);
        char reason[64];
        // The result is ignored because a request need not be pending. Taking it here keeps an
        // earlier test's reason from satisfying a later check.
        MedMgrTakeRoutineScanRequest(reason, sizeof reason);
    }
    void TearDown() override {
        // The batch list goes before the base class takes its own state down.
        MedBatchListRelease();
        MedTest::TearDown();
    }

    // The caller owns the returned list, and the tests put it in a ScopedObject.
    ListO* report(const std::vector<Element>& elements) {
        ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
        for (const Element& x : elements) {
            ChgElementStatusResultO* e = nullptr;
            // The braces that follow assign by position, so their order must stay that of the
            // result type's fields.
            ObjCreate(&e, ChgElementStatusResultO, CHG_ELEMENT_STATUS_RESULT_MAGIC,
                      CHG_ELEMENT_STATUS_RESULT_FORMAT, MemGetDefaultPoolId());
            *e = {x.type, x.state, x.address, x.number, x.source, x.barcodeState, medtest::dup(x.barcode)};
            // The list takes over the element, which is why nothing releases it here.
            ListPushLastItemInternal(list, reinterpret_cast<void**>(&e));
        }
        return list;
    }

    /* A new description of the library that counts drives. */
    DevMgrDevFdO* description(int32_t drives) {
        DevMgrDevFdO* d = medtest::DevFd("lib", "medhost", "Changer Manager", 5);
        ChgFdO* chg = nullptr;
        ObjCreate(&chg, ChgFdO, CHG_FD_MAGIC, CHG_FD_FORMAT, MemGetDefaultPoolId());
        // The drive count is the value that tests vary; the slot count is fixed at 20 whatever the
        // report holds.
        chg->lDrives = drives;
        chg->lSlots = 20;
        // The changer part now belongs to the description and goes with it, so callers release a
        // single object.
        d->oDeviceFd = chg;
        return d;
    }

    /* Slots 1 to count at addresses 4096 and up, full with barcodes "BCnnn". */
    std::vector<Element> slots(int32_t count) {
        // Address is 4095 plus number, so slot 1 sits at 4096 and slot 7 at 4102; the tests'
        // address constants rest on this.
        std::vector<Element> out;
        for (int32_t n = 1; n <= count; n++)
            out.push_back({CHG_ELEMENT_STORAGE, CHG_STATE_FULL, 4095 + n, n, -1, MEDMGR_BARCODE_READ, "BC"});
        return out;
    }

    // Takes over devFd, and null means that no new description came with the report. A failed
    // ASSERT leaves this helper but not the calling test, which goes on to its own checks.
    void process(TreeNodeO* lib, const std::vector<Element>& elements, DevMgrDevFdO* devFd = nullptr) {
        hv::ScopedObject<ListO> list(report(elements));
        hv::ScopedObject<DevMgrDevFdO> hold(devFd);
        ASSERT_EQ(MedMgrProcessElementStatus(lib, list.p, devFd, 1), 1);
    }

    // A function that returns a value cannot use ASSERT, so a miss is recorded with its address
    // and the caller still gets the pointer.
    TreeNodeO* storage(TreeNodeO* lib, int32_t address) {
        TreeNodeO* node = nullptr;
        EXPECT_EQ(MedUtilFindStorageByElementAddress(&node, lib, address), 1) << address;
        return node;
    }

    // Numbers come in the order of the tree's children, so comparing with a list also checks that
    // bays were inserted at the right place.
    std::vector<int32_t> bayNumbers(TreeNodeO* lib) {
        std::vector<int32_t> out;
        for (TreeNodeO* b = MedDevTreeGroupNode(lib, MEDMGR_GROUP_BAYS)->firstChild; b != nullptr;
             b = b->next)
            out.push_back(MedDevTreeItem(b)->lNumber);
        return out;
    }
};

TEST_F(InventoryTest, SlotNamesAreAsWideAsTheReportsCountAndAScanIsAskedFor) {
    struct Case {
        int32_t count;
        const char* seventh;
    };
    // The number is padded to the digits of the count: 9 slots need one digit, 20 need two and 120
    // need three, so slot 7 gains one space each time.
    for (const Case& c : {Case{9, "SLOT 7"}, Case{20, "SLOT  7"}, Case{120, "SLOT   7"}}) {
        SCOPED_TRACE(c.count);
        TreeNodeO* lib = library("lib");
        process(lib, slots(c.count));
        EXPECT_EQ(names(MedDevTreeGroupNode(lib, MEDMGR_GROUP_SLOTS)).size(), size_t(c.count));
        EXPECT_STREQ(MedUtilGetItemName(MedDevTreeItem(storage(lib, 4102))), c.seventh);
        EXPECT_EQ(MedDevTreeItem(lib)->lChangerType, MEDMGR_CHANGER_ROBOT);
        char reason[64] = "";
        // Taking the request in every pass means the next pass has to raise its own.
        EXPECT_EQ(MedMgrTakeRoutineScanRequest(reason, sizeof reason), 1);
        EXPECT_STREQ(reason, "Library has changed");
        MedDevTreeRelease();
    }
}

TEST_F(InventoryTest, SlotsInExceptionAreSkippedAndCleaningSlotsFollowTheRanges) {
    // The range text names 2, 3 and 5. With slot 1 cleaning by its barcode and slot 4 left out,
    // slot 6 is the one ordinary slot.
    TreeNodeO* lib = library("lib", medtest::Options({{"Library", "Cleaning Slots", "2 - 3, 5"}}));
    std::vector<Element> e = slots(6);
    e[3].state = CHG_STATE_NO_MAGAZINE;          // slot 4 is not made
    e[0].barcodeState = MEDMGR_BARCODE_CLEANING; // slot 1 cleaning by its barcode
    process(lib, e);
    std::vector<int32_t> kinds;
    for (TreeNodeO* s = MedDevTreeGroupNode(lib, MEDMGR_GROUP_SLOTS)->firstChild; s != nullptr; s = s->next)
        kinds.push_back(MedDevTreeItem(s)->lKindBit);
    const int32_t C = MEDMGR_KIND_CLEANING_SLOT, S = MEDMGR_KIND_SLOT;
    EXPECT_EQ(kinds, (std::vector<int32_t>{C, C, C, C, S})); // slots 1, 2, 3, 5, 6
    // Address 4097 is slot 2, whose barcode was read as ordinary, so its media is cleaning media
    // because of the slot's range.
    EXPECT_EQ(MedDevTreeItem(storage(lib, 4097)->firstChild)->lKindBit, MEDMGR_KIND_CLEANING_MEDIA);
}

TEST_F(InventoryTest, BaysANewDescriptionNoLongerCountsGoUnlessReported) {
    struct Case {
        std::vector<int32_t> reported;
        std::vector<int32_t> left;
    };
    // The description counts four drives. In the first case bays 5 and 6 are neither counted nor
    // reported and both go; in the second, bay 6 stays because the report names it, while 5 still
    // goes.
    for (const Case& c : {Case{{1, 2, 3, 4}, {1, 2, 3, 4}}, Case{{1, 2, 3, 4, 6}, {1, 2, 3, 4, 6}}}) {
        TreeNodeO* lib = library("lib");
        for (int32_t n = 1; n <= 6; n++) {
            TreeNodeO* b = bay(lib, n);
            // Bays 5 and 6 get no drive node.
            if (n <= 4)
                drive(b, "medhost");
        }
        std::vector<Element> e = slots(2);
        for (int32_t n : c.reported)
            e.push_back({CHG_ELEMENT_DRIVE, CHG_STATE_EMPTY, 255 + n, n});
        process(lib, e, description(4));
        EXPECT_EQ(bayNumbers(lib), c.left);
        TreeNodeO* six = nullptr;
        // Bay 6 exists in the second case alone. There it must have taken its address from the
        // report, 255 + 6 = 261.
        if (MedUtilFindBayByElementAddress(&six, lib, 6)) {
            EXPECT_EQ(MedDevTreeItem(six)->lElementAddress, 261);
        }
        MedDevTreeRelease();
    }
}

TEST_F(InventoryTest, AReportedDriveMakesItsBayAndAnExceptionDoesNot) {
    TreeNodeO* lib = library("lib");
    // The library starts without bays, so bay 1 can come from the report alone.
    process(lib, {{CHG_ELEMENT_DRIVE, CHG_STATE_EMPTY, 256, 1},
                  {CHG_ELEMENT_DRIVE, CHG_STATE_NO_MAGAZINE, 257, 2}});
    EXPECT_EQ(bayNumbers(lib), std::vector<int32_t>{1});
    TreeNodeO* one = nullptr;
    // The lookup is given the bay number: 1 finds the bay whose element address is 256.
    ASSERT_EQ(MedUtilFindBayByElementAddress(&one, lib, 1), 1);
    EXPECT_EQ(MedDevTreeItem(one)->lElementAddress, 256);
}

TEST_F(InventoryTest, AFullDriveElementGivesItsMediaAHomeOrAsksForAnUnload) {
    // Both passes send the same report; the difference is whether the tree already has media under
    // the drive.
    for (bool loaded : {true, false}) {
        SCOPED_TRACE(loaded ? "media in the drive" : "no media in the tree");
        TreeNodeO* lib = library("lib");
        TreeNodeO* b = bay(lib, 1);
        TreeNodeO* d = drive(b, "medhost");
        TreeNodeO* media = nullptr;
        if (loaded)
            MedDevTreeMediaNodeCreate(&media, d, MEDMGR_CLASS_TAPE_MEDIA, -1, -1, MEDMGR_BARCODE_NONE,
                                      nullptr, 0);
        std::vector<Element> e = slots(4);
        e[2].state = CHG_STATE_EMPTY; // slot 3's media is in the drive
        // Source 4098 is slot 3, the one just emptied, which ties the media in the drive to its
        // slot.
        e.push_back({CHG_ELEMENT_DRIVE, CHG_STATE_FULL, 256, 1, 4098, MEDMGR_BARCODE_READ, "BC0003"});
        process(lib, e);

        MedMgrItemO* slot3 = MedDevTreeItem(storage(lib, 4098));
        EXPECT_EQ(slot3->lLock, MEDMGR_BATCH_SLOT_LOCK); // kept for the media while it is out
        EXPECT_EQ(MedDevTreeItem(d)->lElementAddress, 256);
        // With media known, no bit under the mask is set. Without it the bay gets 0x1000.
        EXPECT_EQ(MedBatchGetBayFlag(b, 0xf000), loaded ? 0 : 0x1000);
        if (loaded) {
            EXPECT_EQ(MedDevTreeItem(media)->lHome, 4098);
            // The media was created without a barcode, so this text must have come from the drive
            // element.
            EXPECT_STREQ(MedDevTreeItem(media)->pszBarcode, "BC0003");
            EXPECT_EQ(MedDevTreeItem(b)->lHome, -1);
        } else {
            // With no media node to carry them, the bay itself keeps the home address and barcode.
            EXPECT_EQ(MedDevTreeItem(b)->lHome, 4098);
            EXPECT_STREQ(MedDevTreeItem(b)->pszBarcode, "BC0003");
        }
        MedDevTreeRelease();
    }
}

TEST_F(InventoryTest, TheChangerTypeFollowsThePortsSeen) {
    struct Case {
        int32_t portType;
        int32_t changerType;
    };
    // A combined port gives the EE type, while an import or an export port alone is enough for IO.
    for (const Case& c : {Case{CHG_ELEMENT_PORT, MEDMGR_CHANGER_ROBOT_EE},
                          Case{CHG_ELEMENT_IMPORT_PORT, MEDMGR_CHANGER_ROBOT_IO},
                          Case{CHG_ELEMENT_EXPORT_PORT, MEDMGR_CHANGER_ROBOT_IO}}) {
        TreeNodeO* lib = library("lib");
        std::vector<Element> e = slots(2);
        e.push_back({c.portType, CHG_STATE_NO_MAGAZINE, 16, 1}); // seen even in exception
        process(lib, e);
        EXPECT_EQ(MedDevTreeItem(lib)->lChangerType, c.changerType) << c.portType;
        // The port in exception shapes the changer type but gets no node of its own.
        EXPECT_EQ(MedDevTreeGroupNode(lib, MEDMGR_GROUP_PORTS)->firstChild, nullptr);
        MedDevTreeRelease();
    }
}

TEST_F(InventoryTest, AClosedPortIsRebuiltWithCleaningMediaOnlyWhenClosedSo) {
    // The two door values get the same report, so the kind of the media can differ only through
    // the door.
    for (int32_t door : {10, 11}) {
        TreeNodeO* lib = library("lib");
        hv::ScopedObject<ListO> list(
            report({{CHG_ELEMENT_PORT, CHG_STATE_FULL, 16, 1, -1, MEDMGR_BARCODE_READ, "NEW1"},
                    {CHG_ELEMENT_PORT, CHG_STATE_EMPTY, 17, 2},
                    {CHG_ELEMENT_STORAGE, CHG_STATE_FULL, 4096, 1}}));
        ASSERT_EQ(MedMgrProcessPortElementStatus(lib, list.p, door), 1);
        TreeNodeO* ports = MedDevTreeGroupNode(lib, MEDMGR_GROUP_PORTS);
        ASSERT_NE(ports->firstChild, nullptr);
        EXPECT_NE(ports->firstChild->next, nullptr);
        EXPECT_EQ(MedDevTreeGroupNode(lib, MEDMGR_GROUP_SLOTS)->firstChild, nullptr); // ports only
        TreeNodeO* media = ports->firstChild->firstChild;
        ASSERT_NE(media, nullptr);
        EXPECT_EQ(MedDevTreeItem(media)->lKindBit,
                  door == 11 ? MEDMGR_KIND_CLEANING_MEDIA : MEDMGR_KIND_MEDIA);
        EXPECT_EQ(MedDevTreeItem(media)->lCapacity, 0);
        char reason[64] = "";
        EXPECT_EQ(MedMgrTakeRoutineScanRequest(reason, sizeof reason), 1);
        EXPECT_STREQ(reason, "EEPort contents has changed");
        MedDevTreeRelease();
    }
}

TEST_F(InventoryTest, AnAcslsLibrarysBaysFollowItsDriveCount) {
    struct Case {
        std::vector<int32_t> bays;
        int32_t withDriveId; /* the bay the silo knows a drive id for, 0 none */
        int32_t drives;
        std::vector<int32_t> left;
    };
    // For {2, 5} and five drives the gaps 1, 3 and 4 are filled. For {2} and three drives, 1 fills
    // the gap and 3 is appended. For one drive, 1 and 3 go and 2 stays because it has a drive id.
    const Case cases[] = {
        {{2, 5}, 0, 5, {1, 2, 3, 4, 5}}, // missing numbers first
        {{2}, 0, 3, {1, 2, 3}},          // then after the last
        {{1, 2, 3}, 2, 1, {2}},          // bays the silo does not know go
    };
    for (const Case& c : cases) {
        DevMgrDevFdO* d = medtest::DevFd("silo", "medhost", "ACSLS Manager", 8);
        TreeNodeO* lib = nullptr;
        ASSERT_EQ(MedDevTreeChangerNew(&lib, d, "silo", MEDMGR_CLASS_TAPE_MEDIA), 1);
        ObjRelease(&d);
        // This changer is made directly, so the groups must be added before bays are placed and
        // read back.
        MedDevTreeBaysGroupNew(lib);
        MedDevTreeSlotsGroupNew(lib);
        MedDevTreePortsGroupNew(lib);
        for (int32_t n : c.bays) {
            TreeNodeO* b = bay(lib, n);
            // An integer object is enough, as the case depends on an id being present. A
            // withDriveId of 0 matches no bay, since numbers start at 1.
            if (n == c.withDriveId)
                MedDevTreeItem(b)->oDeviceAddress = ObjIntegerNew(n);
        }
        // The report is empty, so the bays can change only through the description's count.
        process(lib, {}, description(c.drives));
        EXPECT_EQ(bayNumbers(lib), c.left) << c.drives;
        EXPECT_EQ(MedDevTreeItem(lib)->lChangerType, MEDMGR_CHANGER_ACSLS);
        MedDevTreeRelease();
    }
}

TEST_F(InventoryTest, ANodeThatIsNoLibraryIsRefused) {
    TreeNodeO* manual = MedDevTreeAddSimpleDrive();
    hv::ScopedObject<ListO> list(report(slots(2)));
    // Called directly because the process helper insists on an answer of 1.
    EXPECT_EQ(MedMgrProcessElementStatus(manual, list.p, nullptr, 1), 0);
    EXPECT_EQ(MedMgrProcessElementStatus(nullptr, list.p, nullptr, 1), 0);
    EXPECT_EQ(MedMgrProcessPortElementStatus(manual, list.p, 10), 0);
}

} // namespace
