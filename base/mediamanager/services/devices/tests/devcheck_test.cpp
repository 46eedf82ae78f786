/*
 * Check device and change view as the GUI asks: drives in each state and kind of library
 * (online, offline in a robot library, behind an NDMP master that is up, in a library-server
 * library, held by a batch), bays of a robot library and the empty bay of a stand-alone drive,
 * the privilege refused; a library's view flipped twice and kept by the saved tree, and the
 * changers that have no second view.
 */
#include "medbatch.h"
#include "meddevcheck.h"
#include "meddevsvc.h"
#include "medmethod.h"
#include "medroutine.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

bool gAdmitted = true;

int32_t verdict(MsgMessageO*, const char* privilege) {
    return gAdmitted && strcmp(privilege, "CHECK_DEVICE") == 0 ? 1 : 0;
}

class DevCheckTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        gAdmitted = true;
        MedDevSvcSetPrivilegeCheck(verdict);
        if (MedBatchList() == nullptr) {
            ASSERT_EQ(MedBatchListInit(), 1);
        }
        lib_ = onlineLibrary("LIB");
        MedDevTreeItem(lib_)->lChangerType = MEDMGR_CHANGER_ROBOT;
    }
    void TearDown() override {
        MedDevSvcSetPrivilegeCheck(nullptr);
        RestoreTest::TearDown();
    }

    /* The action on the node: "title|line|line" of a message screen, "update" for an empty
     * tree update, else "none". */
    std::string act(int32_t action, TreeNodeO* node) {
        ClearAnswers();
        MsgMessageO* m = request(action, {}, nullptr);
        auto* body = static_cast<MedMgrDoActionO*>(m->body);
        ObjRelease(&body->path);
        body->path = ListNewFromPool(0, MemGetDefaultPoolId());
        UniqueT id = node != nullptr ? MedDevTreeItem(node)->uItemId : newId();
        ObjUniqueO* u = ObjUniqueNewInternal(&id);
        ListPushLastItemInternal(static_cast<ListO*>(body->path), reinterpret_cast<void**>(&u));
        MedMethodDoAction(m, body);
        ObjRelease(&m);
        for (Answer& a : Answers()) {
            if (a.type == PLUGIN_UPDATE_TREE_MSG)
                return "update";
            if (a.type == PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG && ObjCheckType(a.body, PLG_SCREEN_MAGIC)) {
                auto* s = static_cast<PlgScreenO*>(a.body);
                std::string out = hv::orNull(s->title);
                for (TreeNodeO* n = s->tree->first; n != nullptr; n = n->next) {
                    auto* item = static_cast<ScreenItemO*>(n->object);
                    if (item->type == PLG_ITEM_LABEL)
                        out += "|" + std::string(hv::orNull(static_cast<LabelO*>(item->typePart)->text));
                }
                return out;
            }
        }
        return "none";
    }

    static int32_t status(TreeNodeO* n) { return MedDevTreeItem(n)->lStatus; }

    TreeNodeO* lib_ = nullptr;
};

TEST_F(DevCheckTest, ADriveIsTriedAgainByTheMeansThatFitIt) {
    TreeNodeO* online = onlineDrive(lib_, 1, "medhost");
    EXPECT_EQ(act(40, online), "Check Device|Failed to check device|Device is no longer unavailable");
    EXPECT_EQ(status(online), MEDMGR_STATUS_ONLINE);

    TreeNodeO* offline = onlineDrive(lib_, 2, "medhost");
    MedDevTreeItem(offline)->lStatus = MEDMGR_STATUS_OFFLINE;
    // An initialise batch (which here ends at once: no device manager answers).
    EXPECT_EQ(act(40, offline), "update");

    MedDevTreeItem(offline)->lLock = 42;
    EXPECT_EQ(act(40, offline), "Check Device|Failed to check device|The device is busy");
    MedDevTreeItem(offline)->lLock = 0;

    // An NDMP drive whose master is up comes up at once, without a batch.
    TreeNodeO* ndmpBay = bay(lib_, 3);
    TreeNodeO* ndmp = drive(ndmpBay, "filer", "ndmp1");
    MedDevTreeItem(ndmp->parent)->lStatus = MEDMGR_STATUS_AVAILABLE;
    MedDevTreeItem(ndmp)->lStatus = MEDMGR_STATUS_BAD;
    EXPECT_EQ(act(40, ndmp), "update");
    EXPECT_EQ(status(ndmp), MEDMGR_STATUS_AVAILABLE);

    // A master that is down is restarted instead.
    MedDevTreeItem(ndmp->parent)->lStatus = MEDMGR_STATUS_OFFLINE;
    MedDevTreeItem(ndmp->parent)->lLastStart = 99;
    MedDevTreeItem(ndmp)->lStatus = MEDMGR_STATUS_UNAVAILABLE;
    EXPECT_EQ(act(40, ndmp), "update");
    EXPECT_EQ(status(ndmp->parent), MEDMGR_STATUS_UNAVAILABLE);
    EXPECT_EQ(MedDevTreeItem(ndmp->parent)->lLastStart, 0);

    gAdmitted = false;
    EXPECT_EQ(act(40, offline), "Check Device|Permission denied");
    gAdmitted = true;
    EXPECT_EQ(act(40, nullptr), "Check Device|Failed to check device|Device not found");
}

TEST_F(DevCheckTest, ALibraryServerDriveIsProbedAtTheNextPass) {
    DevMgrDevFdO* d = DevFd("acs", "medhost", "ACSLS Silo", 8, nullptr);
    TreeNodeO* silo = nullptr;
    ASSERT_EQ(MedDevTreeChangerNew(&silo, d, "acs", MEDMGR_CLASS_TAPE_MEDIA), 1);
    ObjRelease(&d);
    MedDevTreeBaysGroupNew(silo);
    TreeNodeO* b = bay(silo, 1);
    TreeNodeO* dr = drive(b, "medhost");
    MedDevTreeItem(dr)->lStatus = MEDMGR_STATUS_BAD;
    MedDevTreeItem(b)->lLastProbe = 0;
    char reason[80];
    MedMgrTakeRoutineScanRequest(reason, sizeof reason);
    EXPECT_EQ(act(40, dr), "update");
    EXPECT_EQ(status(dr), MEDMGR_STATUS_UNAVAILABLE);
    EXPECT_NE(MedDevTreeItem(b)->lLastProbe, 0);
    EXPECT_EQ(MedMgrTakeRoutineScanRequest(reason, sizeof reason), 1);
}

TEST_F(DevCheckTest, ABayIsCheckedThroughItsFreeDrivesOrItsForceCheckMarker) {
    // A drive that a batch holds is skipped: nothing to check.
    TreeNodeO* held = onlineDrive(lib_, 1, "medhost");
    MedDevTreeItem(held)->lStatus = MEDMGR_STATUS_OFFLINE;
    MedDevTreeItem(held)->lLock = 17;
    EXPECT_EQ(act(40, held->parent), "Check Device|Device does not require check");
    EXPECT_EQ(status(held), MEDMGR_STATUS_OFFLINE);

    // A free offline drive is restarted now.
    TreeNodeO* down = onlineDrive(lib_, 2, "medhost");
    MedDevTreeItem(down)->lStatus = MEDMGR_STATUS_BAD;
    MedDevTreeItem(down)->lLastStart = 1234;
    EXPECT_EQ(act(40, down->parent), "Check Device|Checking device...");
    EXPECT_EQ(status(down), MEDMGR_STATUS_UNAVAILABLE);
    EXPECT_EQ(MedDevTreeItem(down)->lLastStart, 0);

    // Busy bay, busy media.
    MedDevTreeItem(down->parent)->lLock = 5;
    EXPECT_EQ(act(40, down->parent), "Check Device|Failed to check device|The device is busy");
    MedDevTreeItem(down->parent)->lLock = MEDMGR_BATCH_SOFT_SESSION_LOCK;
    TreeNodeO* media = driveMedia(down);
    MedDevTreeItem(media)->lLock = -2;
    EXPECT_EQ(act(40, down->parent), "Check Device|Failed to check device|The media is busy");

    // The empty bay of a stand-alone drive is always checked, through the marker.
    TreeNodeO* manual = MedDevTreeAddSimpleDrive();
    TreeNodeO* alone = nullptr;
    ASSERT_EQ(MedDevTreeBayNew(&alone, manual, 1, nullptr, MEDMGR_CLASS_BAY), 1);
    TreeNodeO* d = drive(alone, "medhost");
    MedDevTreeItem(d)->lStatus = MEDMGR_STATUS_ONLINE;
    MedDevTreeItem(alone)->lLockTime = 777;
    EXPECT_EQ(act(40, alone), "Check Device|Checking device...");
    EXPECT_EQ(MedDevTreeItem(alone)->lLockTime, 0);
    MedMgrForceCheckDriveO* marker = nullptr;
    ASSERT_EQ(ListGetExtensionItem(reinterpret_cast<void**>(&marker), MedDevTreeItem(alone)->oExtensions,
                                   MEDMGR_FORCE_CHECK_DRIVE_MAGIC),
              1);
    EXPECT_EQ(marker->bForce, 1);
    ObjRelease(&marker);
}

TEST_F(DevCheckTest, ChangeViewFlipsARobotLibraryAndTheSavedTreeKeepsIt) {
    const UniqueT id = MedDevTreeItem(lib_)->uItemId;
    const int32_t first = MedDevTreeItem(lib_)->bViewOption;
    EXPECT_EQ(act(102, lib_), "View Type|View type changed");
    EXPECT_NE(MedDevTreeItem(lib_)->bViewOption, first);

    MedDevTreeRelease();
    ASSERT_EQ(MedDevTreeLoadSystemState(), 1);
    ASSERT_EQ(MedDevTreeFindItemById(&lib_, nullptr, &id), 1);
    EXPECT_NE(MedDevTreeItem(lib_)->bViewOption, first) << "kept across a restart";
    EXPECT_EQ(act(102, lib_), "View Type|View type changed");
    EXPECT_EQ(MedDevTreeItem(lib_)->bViewOption, first);

    TreeNodeO* manual = MedDevTreeAddSimpleDrive();
    MedDevTreeItem(manual)->lChangerType = MEDMGR_CHANGER_MANUAL;
    EXPECT_EQ(act(102, manual), "View Type|Unsuitable changer");
    TreeNodeO* slot = slotMedia(lib_, 1)->parent;
    EXPECT_EQ(act(102, slot), "View Type|Unable to identify changer");
}

} // namespace
} // namespace medtest
