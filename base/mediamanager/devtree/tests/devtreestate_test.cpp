// The device tree kept in the DeviceTree record: the stored form (changers, bays, drives;
// no groups, no NDMP masters, local machine strings empty), what a load rebuilds from it,
// items stored in the earlier form, the bayless form, and loads that leave the record alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../../tests/medfixture.h"

using medtest::MedTest;

namespace {

// Casts without checking the type, so it may be used only on changers and drives whose oDevFd is
// set; other items can keep something else there or nothing.
DevMgrDevFdO* devFdOf(TreeNodeO* node) {
    return static_cast<DevMgrDevFdO*>(MedDevTreeItem(node)->oDevFd);
}

// The size of the record file serves below as the sign of whether a load has written the record.
int64_t recordsBytes(const hvtest::TempHome& home) {
    return medtest::FileSize(home.file("db/MediaDatabase/Records/DeviceTree"));
}

// Runs the round trip in three stages: save and inspect the raw record, load it under another
// machine name, then load and save once more to see that the form is stable.
TEST_F(MedTest, NdmpDrivesAreStoredUnderTheirBayAndRegroupedOnLoadWithTheLoadingMachineName) {
    TreeNodeO* lib = library("LIB1");
    TreeNodeO* b = bay(lib, 1);
    drive(b, "filer1", "nrst0a", "Ndmp Device Manager");
    drive(b, "FILER1", "nrst1a", "ndmp device manager");
    drive(b, "medhost");
    TreeNodeO* bare = nullptr;
    // This changer is built directly and gets no bay, so the save has a changer without a Bays
    // group to leave out.
    DevMgrDevFdO* d = medtest::DevFd("NOBAYS", "medhost", "Changer Manager", 5);
    ASSERT_EQ(MedDevTreeChangerNew(&bare, d, "NOBAYS", MEDMGR_CLASS_TAPE_MEDIA), 1);
    ObjRelease(&d);
    ASSERT_EQ(MedDevTreeSaveSystemState(), 1);
    // The last child is the medhost drive. Its machine string is emptied only in what is stored,
    // so the save must not alter the live description.
    EXPECT_STREQ(devFdOf(b->lastChild)->pszMachine, "medhost") << "the live tree keeps its machine names";

    TreeO* stored = nullptr;
    // Reads the record as it was written, without the regrouping that MedDevTreeLoadSystemState
    // does, so the stored form itself can be checked.
    ASSERT_EQ(MedDbLoadDeviceTree(&stored), 1);
    ASSERT_NE(stored->first, nullptr);
    EXPECT_EQ(stored->first->next, nullptr) << "a changer without Bays is not stored";
    TreeNodeO* storedBay = stored->first->firstChild;
    ASSERT_NE(storedBay, nullptr);
    EXPECT_EQ(MedDevTreeItem(storedBay)->lKind, MEDMGR_ITEM_BAY) << "no groups in the stored form";
    std::vector<std::string> machines;
    for (TreeNodeO* c = storedBay->firstChild; c != nullptr; c = c->next) {
        EXPECT_EQ(MedDevTreeItem(c)->lKind, MEDMGR_ITEM_DRIVE) << "no NDMP masters in the stored form";
        machines.push_back(devFdOf(c)->pszMachine);
    }
    // The NDMP drives keep their server names in the case they were given, and only the local name
    // medhost turns into an empty string.
    EXPECT_EQ(machines, (std::vector<std::string>{"filer1", "FILER1", ""}));
    ObjRelease(&stored);

    MedDevTreeRelease();
    // The name changes between save and load, so "loader" on the local drive below can only have
    // been filled in by the load.
    SysSetLocalMachineName("loader");
    ASSERT_EQ(MedDevTreeLoadSystemState(), 1);
    TreeO* live = MedDevTreeGetTree();
    ASSERT_NE(live->first, nullptr);
    EXPECT_EQ(live->first->next, nullptr);
    TreeNodeO* loadedBay = MedDevTreeGroupNode(live->first, MEDMGR_GROUP_BAYS)->firstChild;
    ASSERT_NE(loadedBay, nullptr);
    // The stored bay had three drives side by side; after the load the first child is a master
    // holding the two NDMP drives, and the local drive is its sibling.
    TreeNodeO* master = loadedBay->firstChild;
    ASSERT_EQ(MedDevTreeItem(master)->lKindBit, MEDMGR_KIND_NDMP_MASTER);
    EXPECT_EQ(TreeNodeChildCount(master), 2) << "one master for both drives of the server";
    EXPECT_EQ(MedDevTreeItem(master->firstChild)->lKindBit, MEDMGR_KIND_NDMP_DRIVE);
    TreeNodeO* local = master->next;
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(MedDevTreeItem(local)->lKindBit, MEDMGR_KIND_DRIVE);
    EXPECT_STREQ(devFdOf(local)->pszMachine, "loader");
    EXPECT_EQ(MedDevTreeItem(local)->lStatus, MEDMGR_STATUS_UNAVAILABLE);
    EXPECT_NE(MedDevTreeItem(loadedBay)->oBayStats, nullptr) << "bay statistics are seeded";
    // Only bits 4 to 11 of the flags are compared; the others are left open.
    EXPECT_EQ(MedDevTreeItem(loadedBay)->lBayFlags & 0xff0, 0x220);
    // Slots are not part of the stored form, so the load has to create this group again.
    EXPECT_NE(MedDevTreeGroupNode(live->first, MEDMGR_GROUP_SLOTS), nullptr);

    // The load seeded statistics and so wrote the record; the next load changes nothing and
    // leaves it alone, and saving stores the drives directly under the bay again.
    int64_t before = recordsBytes(home_);
    // Without this check, two equal sizes of an empty record would pass for an unchanged one.
    EXPECT_GT(before, 0);
    MedDevTreeRelease();
    ASSERT_EQ(MedDevTreeLoadSystemState(), 1);
    EXPECT_EQ(recordsBytes(home_), before);
    ASSERT_EQ(MedDevTreeSaveSystemState(), 1);
    ASSERT_EQ(MedDbLoadDeviceTree(&stored), 1);
    // The live bay has two children, the master and the local drive, but stores three, since the
    // master is dropped and its two drives move up to the bay.
    EXPECT_EQ(TreeNodeChildCount(stored->first->firstChild), 3);
    ObjRelease(&stored);
}

TEST_F(MedTest, EarlierFormItemsAndBaylessLibrariesAreConvertedAndSavedBack) {
    // Builds an item of the earlier form with a fresh item id and an invalid media id. The caller
    // owns the reference returned. The check inside is an EXPECT because a gtest ASSERT cannot be
    // used in a function that returns a value.
    auto oldItem = [](int32_t kind, int32_t itemClass, const char* name) {
        MedMgrOldItemO* o = nullptr;
        EXPECT_EQ(ObjCreate(&o, MedMgrOldItemO, MEDMGR_OLD_ITEM_MAGIC, MEDMGR_OLD_ITEM_FORMAT,
                            MemGetDefaultPoolId()),
                  1);
        o->lKind = kind;
        o->head.value = itemClass;
        o->head.text = medtest::dup(name);
        UniqueCreate(&o->uItemId);
        UniqueInvalidate(&o->uMediaId);
        return o;
    };
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    MedMgrOldItemO* changer = oldItem(MEDMGR_ITEM_CHANGER, MEDMGR_CLASS_ROBOT_CHANGER, "OLDLIB");
    // The machine string is empty, as in stored trees for the local machine; the load is expected
    // to fill in medhost.
    changer->oDevFd = medtest::DevFd("OLDLIB", "", "Changer Manager", 5);
    changer->lLabelFormat = 2;
    MedMgrOldItemO* oldBay = oldItem(MEDMGR_ITEM_BAY, MEDMGR_CLASS_BAY, "DRIVE 4");
    oldBay->lNumber = 4;
    // Each word gets 100 plus its index, so a converted field shows which word it came from: 102
    // in lWord2 means index 2, and 109 in lHome means index 9.
    for (int i = 0; i < 11; i++)
        oldBay->lWords[i] = 100 + i;
    // In the earlier form the bay keeps its statistics as a list in oDevFd. Only one object is put
    // in, so the load has to make the others.
    ListO* stats = ListNewFromPool(0, MemGetDefaultPoolId());
    MedMgrBayStatsO* bayStats = nullptr;
    ObjCreate(&bayStats, MedMgrBayStatsO, MEDMGR_BAY_STATS_MAGIC, MEDMGR_BAY_STATS_FORMAT,
              MemGetDefaultPoolId());
    bayStats->bytesWritten = 123456;
    // Hands the test's reference to the list, which is why bayStats is not released afterwards;
    // the list in turn passes to oldBay.
    ListPushLastItemInternal(stats, reinterpret_cast<void**>(&bayStats));
    oldBay->oDevFd = stats;
    MedMgrOldItemO* oldDrive = oldItem(MEDMGR_ITEM_DRIVE, MEDMGR_CLASS_ACSLS_DRIVE, "medhost");
    // Given a description on purpose, so that the null oDevFd after the load shows that it was
    // dropped.
    oldDrive->oDevFd = medtest::DevFd("tape0", "", "Device Manager", 1);
    TreeNodeO* top = TreeAddRootItem(changer, tree);
    TreeNodeO* b = TreeAddItem(oldBay, top, TREE_LAST_CHILD);
    TreeAddItem(oldDrive, b, TREE_LAST_CHILD);
    // The loop variable is a copy, so the three named pointers keep their old values and are not
    // to be used after this.
    for (MedMgrOldItemO* o : {changer, oldBay, oldDrive})
        ObjRelease(&o);

    // A second library in the bayless form: drives numbered 3 and 1 hang under the changer.
    MedMgrItemO* bayless = MedMgrItemNew(MEDMGR_KIND_CHANGER);
    bayless->head.value = MEDMGR_CLASS_ROBOT_CHANGER;
    MedUtilSetItemOwnName(bayless, "FLAT");
    // Placed after top as its sibling, which makes it a second changer at the top level.
    TreeNodeO* flat = TreeAddItem(bayless, top, TREE_AFTER);
    ObjRelease(&bayless);
    // Added with 3 before 1, so the order 1, 3 found later has to come from placing the new bays
    // by number.
    for (int32_t number : {3, 1}) {
        MedMgrItemO* d = MedMgrItemNew(MEDMGR_KIND_DRIVE);
        d->lNumber = number;
        d->oDevFd = medtest::DevFd("tape", "", "Device Manager", 0);
        TreeAddItem(d, flat, TREE_LAST_CHILD);
        ObjRelease(&d);
    }
    // Saves straight to the record and bypasses MedDevTreeSaveSystemState, so the earlier forms
    // reach the load exactly as built here.
    ASSERT_EQ(MedDbSaveDeviceTree(tree), 1);
    ObjRelease(&tree);

    ASSERT_EQ(MedDevTreeLoadSystemState(), 1);
    TreeNodeO* lib = MedDevTreeGetTree()->first;
    ASSERT_NE(lib, nullptr);
    MedMgrItemO* item = MedDevTreeItem(lib);
    EXPECT_EQ(item->lKindBit, MEDMGR_KIND_CHANGER);
    EXPECT_EQ(item->lLabelFormat, 2);
    EXPECT_STREQ(static_cast<DevMgrDevFdO*>(item->oDevFd)->pszMachine, "medhost");
    TreeNodeO* bayNode = MedDevTreeGroupNode(lib, MEDMGR_GROUP_BAYS)->firstChild;
    ASSERT_NE(bayNode, nullptr);
    MedMgrItemO* bayItem = MedDevTreeItem(bayNode);
    EXPECT_EQ(bayItem->lNumber, 4);
    EXPECT_EQ(bayItem->lVersion, 100);
    EXPECT_EQ(bayItem->lWord2, 102);
    EXPECT_EQ(bayItem->lHome, 109);
    EXPECT_EQ(bayItem->lBarcodeState, MEDMGR_BARCODE_INVALID) << "the load resets the bay's barcode state";
    ASSERT_NE(bayItem->oBayStats, nullptr);
    EXPECT_EQ(static_cast<MedMgrBayStatsO*>(bayItem->oBayStats)->bytesWritten, 123456);
    EXPECT_NE(bayItem->oBayCleanStats, nullptr) << "missing statistics objects are made empty";
    EXPECT_NE(bayItem->oCleanInterval, nullptr);
    TreeNodeO* driveNode = bayNode->firstChild;
    ASSERT_NE(driveNode, nullptr);
    // The class changes during conversion: the drive was stored as MEDMGR_CLASS_ACSLS_DRIVE.
    EXPECT_EQ(MedDevTreeItem(driveNode)->head.value, MEDMGR_CLASS_SHARED_ACSLS_DRIVE);
    EXPECT_EQ(MedDevTreeItem(driveNode)->oDevFd, nullptr)
        << "a drive takes no description from the earlier form";

    TreeNodeO* flatLib = lib->next;
    ASSERT_NE(flatLib, nullptr);
    TreeNodeO* flatBays = MedDevTreeGroupNode(flatLib, MEDMGR_GROUP_BAYS);
    std::vector<int32_t> numbers;
    for (TreeNodeO* c = flatBays->firstChild; c != nullptr; c = c->next) {
        // Each drive gets a bay of its own that takes over its number. The test gave these drives
        // neither class nor name, so both values checked below come from elsewhere than the setup.
        numbers.push_back(MedDevTreeItem(c)->lNumber);
        ASSERT_NE(c->firstChild, nullptr);
        EXPECT_EQ(MedDevTreeItem(c->firstChild)->head.value, MEDMGR_CLASS_DISK_LIBRARY);
        EXPECT_STREQ(MedDevTreeItem(c->firstChild)->head.text, "medhost");
    }
    EXPECT_EQ(numbers, (std::vector<int32_t>{1, 3}));

    // The converted tree was written back in the current, bay form.
    TreeO* stored = nullptr;
    ASSERT_EQ(MedDbLoadDeviceTree(&stored), 1);
    ASSERT_NE(stored->first, nullptr);
    EXPECT_TRUE(ObjCheckType(stored->first->object, MEDMGR_ITEM_MAGIC));
    ASSERT_NE(stored->first->next, nullptr);
    // The two drives that hung directly under this changer are now stored as two bays.
    EXPECT_EQ(TreeNodeChildCount(stored->first->next), 2);
    EXPECT_EQ(MedDevTreeItem(stored->first->next->firstChild)->lKind, MEDMGR_ITEM_BAY);
    ObjRelease(&stored);
}

} // namespace
