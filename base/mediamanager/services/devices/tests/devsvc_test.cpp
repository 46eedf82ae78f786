/*
 * The drive and bay offline toggles and the drive statistics reset as the GUI's actions
 * reach them: a table of bays (one drive; three drives with none, one or two already
 * offline), locked drives and bays, bays brought back with their drives left for a probe,
 * refused privileges, and a reset over a library that skips a locked drive and leaves a
 * drive that never moved data alone. The auditor's verdict is the test's; the live lab
 * test asks the real auditor.
 */
#include <functional>

#include "meddevsvc.h"
#include "medmethod.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

// Switched off by the refusal test and put back in SetUp, so the order of tests does not matter.
bool gAdmitted = true;

// Compares the name exactly, so an action that asked for any other privilege would be refused and
// its test would fail.
int32_t verdict(MsgMessageO*, const char* privilege) {
    return gAdmitted && strcmp(privilege, "MANAGE_DEVICES") == 0 ? 1 : 0;
}

// Each test starts with an empty library of its own, adds bays with bayWith(), and sends actions
// to their nodes through act().
class DevSvcTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        gAdmitted = true;
        MedDevSvcSetPrivilegeCheck(verdict);
        lib_ = onlineLibrary("LIB");
    }
    void TearDown() override {
        MedDevSvcSetPrivilegeCheck(nullptr);
        RestoreTest::TearDown();
    }

    /* A bay of the library with drives of the statuses given. */
    TreeNodeO* bayWith(int32_t number, const std::vector<int32_t>& statuses) {
        // Drive i gets host i+1 and statuses[i], so nth(b, i) finds the drive for that entry. Bays
        // of one library need different numbers, which the callers see to.
        TreeNodeO* b = bay(lib_, number);
        MedDevTreeItem(b)->lStatus = MEDMGR_STATUS_ONLINE;
        for (size_t i = 0; i < statuses.size(); ++i) {
            TreeNodeO* d = drive(b, ("host" + std::to_string(i + 1)).c_str());
            MedDevTreeItem(d)->lStatus = statuses[i];
            // Not 0, so that a test can see an action set it back to 0.
            MedDevTreeItem(d)->lLastStart = 12345;
        }
        return b;
    }

    // Counts from 0 and gives null past the last drive: n = 2 steps twice and ends on the third.
    static TreeNodeO* nth(TreeNodeO* bayNode, int n) {
        TreeNodeO* d = bayNode->firstChild;
        while (n-- > 0 && d != nullptr)
            d = d->next;
        return d;
    }

    static int32_t status(TreeNodeO* node) { return MedDevTreeItem(node)->lStatus; }

    /* The action on the node; the message screen's title and text, "title|text". */
    std::string act(int32_t action, TreeNodeO* node) {
        ClearAnswers();
        MsgMessageO* m = request(action, {}, nullptr);
        auto* body = static_cast<MedMgrDoActionO*>(m->body);
        // Swaps the path made by request() for one with just this item's id; a null node sends an
        // id that is not in the tree.
        ObjRelease(&body->path);
        ListO* path = ListNewFromPool(0, MemGetDefaultPoolId());
        UniqueT id = node != nullptr ? MedDevTreeItem(node)->uItemId : newId();
        ObjUniqueO* u = ObjUniqueNewInternal(&id);
        ListPushLastItemInternal(path, reinterpret_cast<void**>(&u));
        body->path = path;
        MedMethodDoAction(m, body);
        ObjRelease(&m);
        for (Answer& a : Answers())
            if (a.type == PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG && ObjCheckType(a.body, PLG_SCREEN_MAGIC)) {
                auto* screen = static_cast<PlgScreenO*>(a.body);
                auto* first = static_cast<ScreenItemO*>(screen->tree->first->object);
                return std::string(hv::orNull(screen->title)) + "|" +
                       hv::orNull(static_cast<LabelO*>(first->typePart)->text);
            }
        // Reached when no message screen was answered, so the comparison fails with a readable
        // text.
        return "no screen";
    }

    TreeNodeO* lib_ = nullptr;
};

TEST_F(DevSvcTest, TakingADriveOfflinePromotesToTheBayWhenNoOtherDriveOfItIsUsable) {
    const int32_t on = MEDMGR_STATUS_ONLINE, off = MEDMGR_STATUS_OFFLINE,
                  forced = MEDMGR_STATUS_FORCED_OFFLINE;
    struct Case {
        const char* name;
        std::vector<int32_t> drives;
        // Index into drives of the one to be toggled.
        int toggled;
        std::string reply;
        // In the promoted rows the bay carries the outcome, and driveAfter is not compared.
        int32_t driveAfter, bayAfter;
    };
    const std::string promoted = "Offline Drive|Offline single drive promoted to Offlining bay.";
    // What counts is whether another drive is still usable. With {off, on, on} and drive 1
    // toggled, drive 2 remains, so only drive 1 is forced offline. With {off, forced, on} and
    // drive 2 toggled none remains, so the whole bay is.
    const Case cases[] = {
        {"only drive", {on}, 0, promoted, on, forced},
        {"three, none offline", {on, on, on}, 1, "Offline Drive|Setting Drive Offline", forced, on},
        {"three, one offline", {off, on, on}, 1, "Offline Drive|Setting Drive Offline", forced, on},
        {"three, two offline", {off, forced, on}, 2, promoted, on, forced},
    };
    // All the bays go into the same library, so each case takes the next number.
    int32_t number = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TreeNodeO* b = bayWith(number++, c.drives);
        TreeNodeO* d = nth(b, c.toggled);
        // Taken before the action, since only growth is checked and not the exact count.
        int32_t count = MedUtilDeviceTreeChangeCount();
        EXPECT_EQ(act(114, d), c.reply);
        EXPECT_EQ(status(b), c.bayAfter);
        if (c.bayAfter != forced) {
            EXPECT_EQ(status(d), c.driveAfter);
        }
        EXPECT_GT(MedUtilDeviceTreeChangeCount(), count);
        EXPECT_EQ(gbMedMgrStateChange, 1);
        // A global flag: cleared by hand so that the next case proves it was set again.
        gbMedMgrStateChange = 0;
    }
}

TEST_F(DevSvcTest, AnOfflineDriveComesBackForcedOnlineAndIsProbedAgain) {
    char reason[80];
    // Takes away any request already pending, so the one found in the loop can only come from the
    // toggle.
    MedMgrTakeRoutineScanRequest(reason, sizeof reason); /* one the fixture's tree left */
    for (int32_t before : {MEDMGR_STATUS_OFFLINE, MEDMGR_STATUS_FORCED_OFFLINE}) {
        // The status value doubles as the bay number, which keeps the two bays apart.
        TreeNodeO* b = bayWith(before, {before});
        TreeNodeO* d = nth(b, 0);
        EXPECT_EQ(act(115, d), "Online Drive|Setting Drive Online");
        EXPECT_EQ(status(d), MEDMGR_STATUS_FORCED_ONLINE);
        EXPECT_EQ(MedDevTreeItem(d)->lLastStart, 0);
        // Taking a request also uses it up, so the second pass needs one of its own.
        EXPECT_EQ(MedMgrTakeRoutineScanRequest(reason, sizeof reason), 1);
        EXPECT_STREQ(reason, "Manually setting drive online");
    }
    // A status the toggle does not move is left as it is, under the generic title.
    TreeNodeO* waiting = nth(bayWith(9, {MEDMGR_STATUS_FORCED_ONLINE}), 0);
    // Forced online is neither taken offline nor brought online by this action, so the answer has
    // no text and the status stays.
    EXPECT_EQ(act(114, waiting), "Online/Offline drive|");
    EXPECT_EQ(status(waiting), MEDMGR_STATUS_FORCED_ONLINE);
}

TEST_F(DevSvcTest, RefusalsChangeNothing) {
    TreeNodeO* b = bayWith(1, {MEDMGR_STATUS_ONLINE});
    TreeNodeO* d = nth(b, 0);
    // A node that exists but is no drive; the drive toggle answers it just as it answers an
    // unknown id.
    TreeNodeO* slot = slotMedia(lib_, 3)->parent;

    MedDevTreeItem(d)->lLock = 7;
    EXPECT_EQ(act(114, d), "Online/Offline drive|Cannot Offline/Online locked drive");
    MedDevTreeItem(d)->lLock = 0;
    // The drive's lock is cleared first, so the bay's refusal comes from its own lock.
    MedDevTreeItem(b)->lLock = 7;
    EXPECT_EQ(act(113, b), "Online/Offline Bay|Cannot Offline/Online locked bay");
    MedDevTreeItem(b)->lLock = 0;

    EXPECT_EQ(act(114, slot), "Online/Offline drive|Internal Error, cannot find drive");
    EXPECT_EQ(act(114, nullptr), "Online/Offline drive|Internal Error, cannot find drive");
    // Unlike the drive toggle, the bay action tells a node of the wrong kind from one that is not
    // found.
    EXPECT_EQ(act(113, d), "Online/Offline Bay|Internal Error, not a bay");
    EXPECT_EQ(act(113, nullptr), "Online/Offline Bay|Internal Error, cannot find bay");
    EXPECT_EQ(act(111, nullptr), "Reset drive statistics|Internal Error, cannot find drive");

    // Left to the end, where both items are unlocked and present, so that only the privilege can
    // cause the refusals.
    gAdmitted = false;
    EXPECT_EQ(act(114, d), "Online/Offline drive|Insufficient Privileges to online/offline drive");
    EXPECT_EQ(act(112, b), "Online/Offline Bay|Insufficient Privileges to online/offline bay");
    EXPECT_EQ(act(111, lib_), "Reset drive statistics|User needs MANAGE_DEVICE privilege");
    // Checked once after all the refusals: if one of them had changed a status, it would show
    // here.
    EXPECT_EQ(status(d), MEDMGR_STATUS_ONLINE);
    EXPECT_EQ(status(b), MEDMGR_STATUS_ONLINE);
}

TEST_F(DevSvcTest, ABayGoesOfflineForGoodAndComesBackWithEveryDriveLeftForAProbe) {
    TreeNodeO* b = bayWith(1, {MEDMGR_STATUS_ONLINE, MEDMGR_STATUS_OFFLINE, MEDMGR_STATUS_ONLINE});
    EXPECT_EQ(act(113, b), "Offline Bay|Setting Bay Offline");
    EXPECT_EQ(status(b), MEDMGR_STATUS_FORCED_OFFLINE);

    // Saved with the tree: a restart loads the bay still out of service.
    const UniqueT id = MedDevTreeItem(b)->uItemId;
    // Makes b stale; the copied id is how the bay is found again, and the lookup below refills b.
    MedDevTreeRelease();
    ASSERT_EQ(MedDevTreeLoadSystemState(), 1);
    ASSERT_EQ(MedDevTreeFindItemById(&b, nullptr, &id), 1);
    EXPECT_EQ(status(b), MEDMGR_STATUS_FORCED_OFFLINE);

    EXPECT_EQ(act(112, b), "Online Bay|Setting Bay Online");
    EXPECT_EQ(status(b), MEDMGR_STATUS_FORCED_ONLINE);
    // The drives started as online, offline and online, and all end as unavailable: coming back
    // does not restore what each one was.
    for (TreeNodeO* d = b->firstChild; d != nullptr; d = d->next) {
        EXPECT_EQ(status(d), MEDMGR_STATUS_UNAVAILABLE);
        EXPECT_EQ(MedDevTreeItem(d)->lLastStart, 0);
    }
}

TEST_F(DevSvcTest, AResetZeroesTheStatisticsOfUnlockedDrivesOnly) {
    TreeNodeO* b = bayWith(1, {MEDMGR_STATUS_ONLINE, MEDMGR_STATUS_ONLINE, MEDMGR_STATUS_ONLINE});
    TreeNodeO *used = nth(b, 0), *locked = nth(b, 1), *unused = nth(b, 2);
    // Gives six fields values other than 0. The key is "machine:name", and bayWith() gives each
    // drive its own host, so the records do not collide.
    auto store = [](TreeNodeO* d) {
        auto* devFd = static_cast<DevMgrDevFdO*>(MedDevTreeItem(d)->oDevFd);
        MedMgrDriveStatsO* s = nullptr;
        ObjCreate(&s, MedMgrDriveStatsO, MEDMGR_DRIVE_STATS_MAGIC, MEDMGR_DRIVE_STATS_FORMAT,
                  MemGetDefaultPoolId());
        s->DriveName = dup((std::string(devFd->pszMachine) + ":" + devFd->pszName).c_str());
        s->TotalDataWritten = 1 << 20;
        s->TotalDataRead = 4096;
        s->WriteErrors = 3;
        s->ReadErrors = 2;
        s->DateLastWritten = 1000;
        s->DateLastRead = 2000;
        ASSERT_EQ(MediaDbAddDriveStatistics(s), 1);
        ObjRelease(&s);
    };
    store(used);
    store(locked);
    // Locked only after its record is stored, so there is something for the reset to leave alone.
    MedDevTreeItem(locked)->lLock = 5;
    // Asked of the library, the reset reaches the drives in the bay below it.
    EXPECT_EQ(act(111, lib_), "Reset drive statistics|Drive statistics reset.");
    auto written = [](TreeNodeO* d) -> int64_t {
        MedMgrDriveStatsO* s = nullptr;
        if (MediaDbFindDriveStatistics(&s, MedDevTreeItem(d)) != 1)
            return -1;
        // Adds up the six fields that store() fills, none of them negative, so a total of 0 means
        // that each was cleared.
        int64_t total = s->TotalDataWritten + s->TotalDataRead + s->WriteErrors + s->ReadErrors +
                        s->DateLastWritten + s->DateLastRead;
        ObjRelease(&s);
        return total;
    };
    EXPECT_EQ(written(used), 0);
    // The untouched total is 1048576 + 4096 + 3 + 2 + 1000 + 2000 = 1055677.
    EXPECT_EQ(written(locked), (1 << 20) + 4096 + 3 + 2 + 1000 + 2000);
    EXPECT_EQ(written(unused), -1) << "a drive without a record gets none";
}

} // namespace
} // namespace medtest
