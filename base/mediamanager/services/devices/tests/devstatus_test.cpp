/*
 * devstatus_test - the status screen of device-tree nodes (actions 3 and 6) as the operator
 * sees it: the outline of captions, tab managers and buttons for a drive with and without
 * media, a bay of one drive, an ACSLS bay's mapping, and the nodes that have no status.
 */
#include <string.h>

#include <algorithm>
#include <functional>

#include "../../../tests/infoscreen.h"
#include "medbatch.h"
#include "meddevsvc.h"
#include "medmediatree.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

// Privileges play no part in these tests, so whatever is asked is granted.
int32_t admitAll(MsgMessageO*, const char*) {
    return 1;
}

// status() sends the action and returns the screen; outline() and page() turn it into strings and
// pairs to compare. The screen belongs to the recorded answers, which the next status() clears, so
// a test must finish reading one screen before it asks for another.
class DevStatusTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        MedDevSvcSetPrivilegeCheck(admitAll);
        // The batch list outlives a test, so it is made only when there is none yet.
        if (MedBatchList() == nullptr) {
            ASSERT_EQ(MedBatchListInit(), 1);
        }
    }
    void TearDown() override {
        // Empties the list but keeps it, so that a batch from one test is not found as the holder
        // of a drive in the next. The null check covers a list that was never made.
        while (MedBatchList() != nullptr && MedBatchList()->first != nullptr)
            ListRemoveFirstItem(MedBatchList());
        MedDevSvcSetPrivilegeCheck(nullptr);
        RestoreTest::TearDown();
    }

    /* status - action 3 (or 6) on the node; the screen answered, or null */
    PlgScreenO* status(TreeNodeO* node, int32_t action = 3, GuiTreeDataO* data = nullptr) {
        ClearAnswers();
        MsgMessageO* m = request(action, {}, data);
        auto* body = static_cast<MedMgrDoActionO*>(m->body);
        // The path that request() made is released and replaced by one holding only the wanted id.
        ObjRelease(&body->path);
        ListO* path = ListNewFromPool(0, MemGetDefaultPoolId());
        // Without a node a new id is sent, which no item has; the tests of data nodes use this.
        UniqueT id = node != nullptr ? MedDevTreeItem(node)->uItemId : newId();
        ObjUniqueO* u = ObjUniqueNewInternal(&id);
        ListPushLastItemInternal(path, reinterpret_cast<void**>(&u));
        body->path = path;
        MedMethodDoAction(m, body);
        ObjRelease(&m);
        // Records a failure but does not stop the test; the null returned below lets the caller's
        // ASSERT_NE do that.
        EXPECT_EQ(Answers().size(), 1u);
        if (Answers().size() != 1 || Answers()[0].type != PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG)
            return nullptr;
        return static_cast<PlgScreenO*>(Answers()[0].body);
    }

    /* outline - the screen's top level: "L text", "T [tab,tab]", "B text", sorted (the
     * screen orders its items by their attachments, not as they were made) */
    static std::vector<std::string> outline(PlgScreenO* screen) {
        std::vector<std::string> out;
        // A null screen gives an empty outline. Only the top level is walked, and items of other
        // types are left out.
        for (TreeNodeO* n = screen != nullptr ? screen->tree->first : nullptr; n != nullptr; n = n->next) {
            ScreenItemO* i = infotest::itemOf(n);
            if (i->type == PLG_ITEM_LABEL) {
                out.push_back("L " + infotest::textOf(i));
            } else if (i->type == PLG_ITEM_PUSH_BUTTON) {
                out.push_back("B " + std::string(hv::orNull(static_cast<PushButtonO*>(i->typePart)->label)));
            } else if (i->type == PLG_ITEM_TAB_MGR) {
                std::string tabs = "T [";
                // "T [" is three characters long, so the comma comes only once a tab has been
                // added: "T [Details", then "T [Details,Statistics".
                for (TreeNodeO* t = n->firstChild; t != nullptr; t = t->next)
                    tabs += std::string(tabs.size() > 3 ? "," : "") +
                            hv::orNull(static_cast<TabPageO*>(infotest::itemOf(t)->typePart)->label);
                out.push_back(tabs + "]");
            }
        }
        std::sort(out.begin(), out.end());
        return out;
    }

    // Puts expected lists in the order outline() uses, so tests can write them in the order a
    // person reads the screen.
    static std::vector<std::string> sorted(std::vector<std::string> v) {
        std::sort(v.begin(), v.end());
        return v;
    }
    static bool has(const std::vector<std::string>& v, const std::string& s) {
        return std::find(v.begin(), v.end(), s) != v.end();
    }

    /* page - the caption and value pairs of the first tab page of that title */
    static infotest::Pairs page(PlgScreenO* screen, const std::string& title) {
        // A drive with media has two pages called Details, one for each; this yields the drive's.
        infotest::Pages pages(screen);
        return pages[title];
    }

    // Stores a record under "machine:name", built from the drive's own descriptor, so that the
    // status screen can find it for this drive. It returns nothing because ASSERT needs a void
    // function.
    void driveStatistics(TreeNodeO* drive) {
        auto* fd = static_cast<DevMgrDevFdO*>(MedDevTreeItem(drive)->oDevFd);
        MedMgrDriveStatsO* s = nullptr;
        ObjCreate(&s, MedMgrDriveStatsO, MEDMGR_DRIVE_STATS_MAGIC, MEDMGR_DRIVE_STATS_FORMAT,
                  MemGetDefaultPoolId());
        s->DriveName = dup((std::string(fd->pszMachine) + ":" + fd->pszName).c_str());
        s->TotalDataWritten = 4096;
        ASSERT_EQ(MediaDbAddDriveStatistics(s), 1);
        ObjRelease(&s);
    }
};

TEST_F(DevStatusTest, ADriveWithMediaShowsBothAndOneOk) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* d = onlineDrive(lib, 1, "medhost");
    // This record is what brings the Drive Statistics tab; the drive in the next test has none and
    // lacks the tab.
    driveStatistics(d);
    TreeNodeO* m = driveMedia(d);
    MedDevTreeItem(m)->bHeaderSeen = 1;
    storeRecord(m, 100, 50);
    PlgScreenO* screen = status(d);
    ASSERT_NE(screen, nullptr);
    // Drive and media each get a caption and a tab manager, but they share a single OK button.
    EXPECT_EQ(outline(screen),
              sorted({"L Drive", "T [Details,Drive Statistics,Library Info]", "L Media",
                      "T [Details,Statistics,History,Library Info]", "B         OK        "}));
    infotest::Pairs details = page(screen, "Details");
    EXPECT_EQ(infotest::Pages::value(details, "Drive status"), "ONLINE");
    EXPECT_EQ(infotest::Pages::value(details, "Machine"), "medhost");
    EXPECT_EQ(infotest::Pages::value(details, ""), "NDMP Device Supported");

    /* action 6 is the same screen */
    EXPECT_EQ(outline(status(d, 6)), outline(status(d)));
}

TEST_F(DevStatusTest, ADriveWithoutMediaHasItsOwnOkAndTheRequestThatHoldsIt) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* d = onlineDrive(lib, 1, "medhost");
    MedBatchO* batch = MedMgrBatchNew(nullptr);
    // The number ties drive and batch together: the drive's lock is set to 41 below, and through
    // it the screen finds "Backup" for the "Locked by" row as well as the request and batch tabs.
    batch->Id = 41;
    batch->Description = dup("Backup");
    batch->RunState = 1;
    MedMgrRequestO* served = nullptr;
    ObjCreate(&served, MedMgrRequestO, MEDMGR_REQUEST_MAGIC, MEDMGR_REQUEST_FORMAT, MemGetDefaultPoolId());
    served->requestId = 12;
    served->kind = 2;
    served->status = 2;
    batch->Request = served;
    // The batch is not released here; TearDown takes it off the list.
    ListPushLastItemInternal(MedBatchList(), reinterpret_cast<void**>(&batch));
    MedDevTreeItem(d)->lLock = 41;
    PlgScreenO* screen = status(d);
    ASSERT_NE(screen, nullptr);
    // Without media there are no captions, only the tab manager and its button.
    EXPECT_EQ(outline(screen),
              sorted({"T [Details,Library Info,Media Request,Batch Status]", "B         OK        "}));
    EXPECT_EQ(infotest::Pages::value(page(screen, "Details"), "Locked by"), "Backup");
}

TEST_F(DevStatusTest, TheDrivesDetailsSayWhatIsKnownOfIt) {
    TreeNodeO* lib = onlineLibrary("LIB");
    TreeNodeO* d = onlineDrive(lib, 1, "medhost");
    // The time is set on the bay, not the drive: 60 ahead of the clock gives BACKING OFF, 60
    // behind gives ONLINE. The margin keeps a clock tick during the test from changing the result.
    MedDevTreeItem(d->parent)->lLastProbe = medtest::ClockTime() + 60;
    EXPECT_EQ(infotest::Pages::value(page(status(d), "Details"), "Drive status"), "BACKING OFF");
    MedDevTreeItem(d->parent)->lLastProbe = medtest::ClockTime() - 60;
    EXPECT_EQ(infotest::Pages::value(page(status(d), "Details"), "Drive status"), "ONLINE");

    // Takes the descriptor away: the name falls back to "Unknown", while the Machine row
    // disappears. "<absent>" is what the helper returns for a caption that is not on the page.
    ObjRelease(&MedDevTreeItem(d)->oDevFd);
    infotest::Pairs details = page(status(d), "Details");
    EXPECT_EQ(infotest::Pages::value(details, "Name"), "Unknown");
    EXPECT_EQ(infotest::Pages::value(details, "Machine"), "<absent>");
    EXPECT_EQ(infotest::Pages::value(details, ""), "<absent>") << "no NDMP or WORM rows";

    /* a bay of one drive: that drive's pages, then the bay's cleaning and statistics */
    MedMgrBayCleanStatsO* clean = nullptr;
    ObjCreate(&clean, MedMgrBayCleanStatsO, MEDMGR_BAY_CLEAN_STATS_MAGIC, MEDMGR_BAY_CLEAN_STATS_FORMAT,
              MemGetDefaultPoolId());
    // Shown as the "Times Cleaned" row, so 3 here must come back as "3".
    clean->word = 3;
    // Hung on the bay's item, so asking for the bay adds a Cleaning tab to its one drive's pages.
    MedDevTreeItem(d->parent)->oBayCleanStats = clean;
    PlgScreenO* screen = status(d->parent);
    EXPECT_EQ(outline(screen), sorted({"B         OK        ", "T [Details,Library Info,Cleaning]"}));
    infotest::Pairs cleaning = page(screen, "Cleaning");
    EXPECT_EQ(infotest::Pages::value(cleaning, "Times Cleaned"), "3");
    EXPECT_EQ(infotest::Pages::value(cleaning, "Soft Errors Since Last Clean"), "<absent>")
        << "no totals without statistics";
}

TEST_F(DevStatusTest, AnAcslsBayShowsWhereItIsMapped) {
    // The ACSLS device type matters here: the changer is asked for as tape media, yet its class
    // comes out as ACSLS. The assertion below stops the test if it does not.
    DevMgrDevFdO* fd = DevFd("acs", "medhost", "ACSLS Silo", 8, nullptr);
    fd->oDeviceFd = ObjStringNew("ACS0");
    TreeNodeO* silo = nullptr;
    ASSERT_EQ(MedDevTreeChangerNew(&silo, fd, "acs", MEDMGR_CLASS_TAPE_MEDIA), 1);
    ObjRelease(&fd);
    MedDevTreeBaysGroupNew(silo);
    ASSERT_EQ(MedDevTreeItem(silo)->head.value, MEDMGR_CLASS_ACSLS);
    TreeNodeO* b = bay(silo, 1);
    TreeNodeO* b2 = bay(silo, 2);
    drive(b, "medhost");
    drive(b2, "medhost");
    // The second drive makes the bay show its own pages; with one drive it would show that
    // drive's.
    drive(b2, "other");
    // The address is built from the inside out: the drive id holds a panel id, which holds an LSM
    // id. The levels get 0, 1, 2 and 3, so two swapped numbers would show in the text.
    AcslsLsmIdO* lsm = nullptr;
    ObjCreate(&lsm, AcslsLsmIdO, ACSLS_LSM_ID_MAGIC, ACSLS_LSM_ID_FORMAT, MemGetDefaultPoolId());
    lsm->acs = 0;
    lsm->lsm = 1;
    AcslsPanelIdO* panel = nullptr;
    ObjCreate(&panel, AcslsPanelIdO, ACSLS_PANEL_ID_MAGIC, ACSLS_PANEL_ID_FORMAT, MemGetDefaultPoolId());
    panel->lsm = lsm;
    panel->panel = 2;
    AcslsDriveIdO* id = nullptr;
    ObjCreate(&id, AcslsDriveIdO, ACSLS_DRIVE_ID_MAGIC, ACSLS_DRIVE_ID_FORMAT, MemGetDefaultPoolId());
    id->location = panel;
    id->drive = 3;
    // Only this bay gets an address; the other bay of the same library serves as the case without
    // one.
    MedDevTreeItem(b2)->oDeviceAddress = id;
    /* a bay of two drives: its own pages */
    PlgScreenO* screen = status(b2);
    ASSERT_NE(screen, nullptr);
    infotest::Pairs info = page(screen, "Library Info");
    EXPECT_EQ(infotest::Pages::value(info, "Name"), MedUtilGetItemName(MedDevTreeItem(silo)));
    // Each number is padded to three places after one space, hence the three spaces before each
    // single digit.
    EXPECT_EQ(infotest::Pages::value(info, "Mapped to"), "Acs   0 Lsm   1 Panel   2 Drive   3");
    /* a bay with no mapping object shows nothing more than the library's name */
    EXPECT_EQ(page(status(b), "Library Info").size(), 1u);
}

TEST_F(DevStatusTest, NodesWithoutAStatusSaySo) {
    GuiTreeDataO* drives = node(1005403, "Drives");
    // The id matches no item, so the outcome depends on the data node passed along. The screen is
    // read from the answers again, since the return value is not kept.
    status(nullptr, 3, drives);
    ASSERT_EQ(Answers().size(), 1u);
    auto* screen = static_cast<PlgScreenO*>(Answers()[0].body);
    EXPECT_STREQ(screen->title, "Status");
    EXPECT_TRUE(has(outline(screen), "L No Status for this Node"));
    status(nullptr, 3, node(MEDTREE_TYPE_GROUP, "Offsite"));
    // Read afresh, because this status() call cleared the answers that the earlier screen pointer
    // came from.
    EXPECT_TRUE(has(outline(static_cast<PlgScreenO*>(Answers()[0].body)), "L No Status for this Node"));
    // For this node type the item is looked up in the tree, and the unknown id turns the answer
    // into "Unknown node" in place of "Status".
    status(nullptr, 3, node(1005210, "gone"));
    screen = static_cast<PlgScreenO*>(Answers()[0].body);
    EXPECT_STREQ(screen->title, "Unknown node");
    EXPECT_TRUE(has(outline(screen), "L Cannot find this Node"));
}

} // namespace
} // namespace medtest
