// An ACSLS library replaced by a new configuration, in-process: the new library keeps the old
// one's item id and volume map, and a new bay whose tape drive has the serial number and vendor
// of an old bay's drive takes that bay's library drive id, drive type and name; a drive
// without a match keeps what the configuration gave it.
#include <string>
#include <vector>

#include "candidate.h"
#include "core/objwrappers.h"
#include "devtree.h"
#include "medbatch.h"
#include "medconfig.h"
#include "../../tests/medfixture.h"
#include "medmgr.h"
#include "plugin/plgpath.h"

namespace {

class MedConfigAcsls : public medtest::MedTest {
protected:
    void SetUp() override {
        MedTest::SetUp();
        ASSERT_EQ(MedMgrRegisterKinds(), 1);
    }
    void TearDown() override {
        MedBatchListRelease();
        MedCandidateDriveHostListRelease(); /* rebuilt by every configuration */
        MedTest::TearDown();
    }

    static ListO* serial(const char* number) {
        return medtest::Options({{"Device", "Serial Number", number}});
    }

    /* The old silo: bay "Left" whose drive has serial S1, drive id 7 and drive type 3. */
    TreeO* oldSilo() {
        DevMgrDevFdO* d = medtest::DevFd("silo", "medhost", "ACSLS Manager", 8);
        TreeNodeO* silo = nullptr;
        EXPECT_EQ(MedDevTreeChangerNew(&silo, d, "silo", MEDMGR_CLASS_TAPE_MEDIA), 1);
        ObjRelease(&d);
        MedDevTreeBaysGroupNew(silo);
        TreeNodeO* left = bay(silo, 1, "Left");
        DevMgrDevFdO* drive = medtest::DriveDevFd("medhost", "/dev/nst0", 1, serial("S1"));
        MedDevTreeAddDrive(left, drive, 0);
        ObjRelease(&drive);
        MedDevTreeItem(left)->oDeviceAddress = ObjIntegerNew(7);
        MedDevTreeItem(left)->lSuspectBy = 3;
        MedDevTreeItem(silo)->oVolumeMap =
            ListNewFromPool(MEDMGR_ALLOCATED_MEDIA_MAGIC, MemGetDefaultPoolId());
        /* Out of the tree, as a change of the library takes it. */
        TreeO* out = TreeNewFromPool(MemGetDefaultPoolId());
        ObjStringO* anchor = ObjStringNew("");
        TreeNodeO* a = TreePushRootItem(reinterpret_cast<void**>(&anchor), out);
        EXPECT_EQ(TreeMoveBranch(silo, a, TREE_AFTER), 1);
        TreePruneBranch(a);
        return out;
    }

    static GuiTreeDataO* entry(int32_t itemClass, const char* name, void* payload) {
        GuiTreeDataO* e = nullptr;
        ObjCreate(&e, GuiTreeDataO, GUI_TREE_DATA_MAGIC, GUI_TREE_DATA_FORMAT, MemGetDefaultPoolId());
        e->view.value = itemClass;
        e->view.text = medtest::dup(name);
        e->object2 = payload;
        return e;
    }

    static MedDummyDriveBayO* number(int32_t n) {
        MedDummyDriveBayO* d = nullptr;
        ObjCreate(&d, MedDummyDriveBayO, MED_DUMMY_DRIVE_BAY_MAGIC, MED_DUMMY_DRIVE_BAY_FORMAT,
                  MemGetDefaultPoolId());
        d->lNumber = n;
        return d;
    }

    /* The new silo: bays 1 and 2, their drives with serials S2 and S1 (the latter at a new path). */
    TreeO* newSilo() {
        TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
        GuiTreeDataO* root =
            entry(MEDMGR_CLASS_ACSLS, "silo", medtest::DevFd("silo", "medhost", "ACSLS Manager", 8));
        TreeNodeO* r = TreePushRootItem(reinterpret_cast<void**>(&root), tree);
        const char* serials[] = {"S2", "S1"};
        for (int32_t n = 1; n <= 2; n++) {
            std::string name = "DRIVE " + std::to_string(n);
            GuiTreeDataO* b = entry(MEDMGR_CLASS_BAY, name.c_str(), number(n));
            TreeNodeO* bayEntry = TreePushItem(reinterpret_cast<void**>(&b), r, TREE_LAST_CHILD);
            std::string path = "/dev/nst" + std::to_string(n + 4);
            GuiTreeDataO* d = entry(MEDMGR_CLASS_TAPE_LIBRARY, "tape",
                                    medtest::DriveDevFd("medhost", path.c_str(), 1, serial(serials[n - 1])));
            TreePushItem(reinterpret_cast<void**>(&d), bayEntry, TREE_LAST_CHILD);
        }
        return tree;
    }
};

TEST_F(MedConfigAcsls, AReplacedSiloKeepsItsDriveIdsAndBayNamesBySerialAndVendor) {
    TreeO* old = oldSilo();
    UniqueT oldId = MedDevTreeItem(old->first)->uItemId;
    void* volumes = MedDevTreeItem(old->first)->oVolumeMap;
    TreeO* config = newSilo();
    int32_t code = -1;
    char* text = nullptr;
    ASSERT_EQ(MedMgrAddChanger(&code, &text, config->first, old), 1) << hv::orNull(text);
    EXPECT_EQ(code, 0);

    TreeNodeO* silo = nullptr;
    ASSERT_EQ(MedUtilGetLibraryNodeFromLibraryName(&silo, "silo"), 1);
    MedMgrItemO* item = MedDevTreeItem(silo);
    EXPECT_TRUE(UniqueEqual(&item->uItemId, &oldId));
    EXPECT_EQ(item->oVolumeMap, volumes);
    TreeNodeO* bays = MedDevTreeGroupNode(silo, MEDMGR_GROUP_BAYS);
    ASSERT_EQ(names(bays), (std::vector<std::string>{"DRIVE 1", "Left"}));
    MedMgrItemO* first = MedDevTreeItem(bays->firstChild);
    MedMgrItemO* matched = MedDevTreeItem(bays->firstChild->next);
    EXPECT_EQ(first->oDeviceAddress, nullptr);
    ASSERT_TRUE(ObjCheckType(matched->oDeviceAddress, OBJ_INTEGER_MAGIC));
    EXPECT_EQ(static_cast<ObjIntegerO*>(matched->oDeviceAddress)->value, 7);
    EXPECT_EQ(matched->lSuspectBy, 3);
    EXPECT_NE(ObjCheckType(matched->oBayStats, MEDMGR_BAY_STATS_MAGIC), 0) << "new bays get their statistics";
    EXPECT_STREQ(MedUtilGetItemName(MedDevTreeItem(MedDevTreeBayDriveNode(bays->firstChild->next))), "Left");

    if (text != nullptr)
        MemFree(&text);
    ObjRelease(&config);
    ObjRelease(&old);
}

} // namespace
