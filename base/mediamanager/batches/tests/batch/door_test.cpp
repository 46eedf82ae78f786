// The operator's door and port requests in-process: every door state against the three
// entry points, the clearing of drives before an opening, the close that cannot be sent,
// and the test the routine scan asks before it sends an opening.
#include <string>
#include <vector>

#include "../../../tests/medfixture.h"
#include "core/memory.h"
#include "medbatch.h"
#include "meddoor.h"
#include "medmgr.h"

namespace {

// Each test puts the library's door state in place by hand, calls an entry point and compares the
// return value, the refusal text, the state left behind and the batch list. A request that acts
// moves the state on (1 to 2 for the door, 1 to 6 for the port) and raises the state change flag;
// a refused one returns 0 and leaves the state as it was. The flag is global, so it is reset
// before each test. Batches are released ahead of the base fixture's own teardown.
class DoorTest : public medtest::MedTest {
protected:
    void SetUp() override {
        MedTest::SetUp();
        ASSERT_EQ(MedMgrRegisterKinds(), 1);
        MedBatchSetNextId(0);
        MedBatchListInit();
        gbMedMgrStateChange = 0;
    }
    void TearDown() override {
        MedBatchListRelease();
        MedTest::TearDown();
    }

    /* A library with the option "Unload Drives to Open Door" as given and two loaded bays. */
    TreeNodeO* loadedLibrary(bool unload) {
        TreeNodeO* lib = library(
            "lib", medtest::Options({{"Library", "Unload Drives to Open Door", unload ? "TRUE" : "FALSE"}}));
        for (int32_t n = 1; n <= 2; n++) {
            TreeNodeO* d = drive(bay(lib, n), "medhost");
            MedDevTreeItem(d)->lStatus = MEDMGR_STATUS_ONLINE; // the bay's active drive
            TreeNodeO* media = nullptr;
            EXPECT_EQ(MedDevTreeMediaNodeCreate(&media, d, MEDMGR_CLASS_TAPE_MEDIA, -1, -1, 2, "BC0001", 0),
                      1);
            // Kept in bay order, so the last entry is the media in the second bay's drive. The
            // pointers are good only as long as the tree is.
            media_.push_back(media);
        }
        for (int32_t n = 1; n <= 2; n++) // empty homes for the two media
            MedDevTreeSlotNodeCreate(nullptr, lib, n, 4095 + n, MEDMGR_CLASS_TAPE_MEDIA, 0, -1, 2, 2, nullptr,
                                     0, 0);
        // State 1 is the closed door, the one state from which an opening acts.
        MedDevTreeItem(lib)->lDoorState = 1;
        return lib;
    }

    // Copies the text and frees the original. Null and empty text both come back as "", so a test
    // that must tell them apart checks the pointer itself.
    std::string take(char*& text) {
        std::string out = text != nullptr ? text : "";
        if (text != nullptr)
            MemFree(&text);
        return out;
    }

    std::vector<TreeNodeO*> media_;
};

TEST_F(DoorTest, EachDoorStateActsOrRefusesWithItsText) {
    // One door state with the answer of each entry point. An empty string is still a refusal:
    // state 12 expects a return of 0 with no words, where null expects the call to act.
    struct Row {
        int32_t state;
        const char* open;  // null: acts
        const char* close; // null: acts (and the send is tried)
        const char* port;  // null: acts
    };
    // Only state 1 lets the door or the port open, and only state 4 lets the door close. In state
    // 1, for example, the opening acts and leaves 2, the close is refused as already closed, and
    // the port acts and leaves 6.
    const Row rows[] = {
        {0, "Changer door in unknown state", "Changer door in unknown state",
         "Changer door in unknown state"},
        {1, nullptr, "Door is already closed", nullptr},
        {2, "Door is already being opened", "Door is being opened", "Door is being opened"},
        {3, "Door is already being opened", "Door is being opened", "Door is being opened"},
        {4, "Door is already open", nullptr, "Door is open"},
        {5, "Door is being closed", "Door is already being closed", "Door is being closed"},
        {6, "Entry/Exit Port is being opened", "Entry/Exit Port is being opened",
         "Entry/Exit Port already being opened"},
        {7, "Entry/Exit Port is being opened", "Entry/Exit Port is being opened",
         "Entry/Exit Port already being opened"},
        {8, "Entry/Exit Port is open", "Entry/Exit Port is open", "Entry/Exit Port already open"},
        {9, "Entry/Exit Port is open", "Entry/Exit Port is extended", "Entry/Exit Port already open"},
        {10, "Entry/Exit Port is being closed", "Entry/Exit Port is being closed",
         "Entry/Exit Port is being closed"},
        {11, "Entry/Exit Port is being closed", "Entry/Exit Port is being closed",
         "Entry/Exit Port is being closed"},
        {12, "", "", ""},
    };
    TreeNodeO* lib = library("lib");
    MedMgrItemO* changer = MedDevTreeItem(lib);
    for (const Row& r : rows) {
        SCOPED_TRACE("door state " + std::to_string(r.state));
        char* text = nullptr;

        changer->lDoorState = r.state;
        int32_t opened = MedBatchOpenDoor(&text, lib);
        EXPECT_EQ(opened, r.open == nullptr ? 1 : 0);
        EXPECT_EQ(take(text), r.open != nullptr ? r.open : "");
        EXPECT_EQ(changer->lDoorState, r.open == nullptr ? 2 : r.state);

        // The opening may have moved the state, in row 1 from 1 to 2, so it is put back before
        // each call; otherwise the close would answer for the wrong state.
        changer->lDoorState = r.state;
        EXPECT_EQ(MedBatchCloseDoor(&text, changer), 0); // acting, it finds no changer manager to tell
        EXPECT_EQ(take(text), r.close != nullptr ? r.close : "");
        EXPECT_EQ(changer->lDoorState, r.state);

        changer->lDoorState = r.state;
        // A successful opening above has already raised the flag, so it is cleared to measure the
        // port request alone.
        gbMedMgrStateChange = 0;
        EXPECT_EQ(MedBatchOpenEEPort(&text, changer), r.port == nullptr ? 1 : 0);
        EXPECT_EQ(take(text), r.port != nullptr ? r.port : "");
        EXPECT_EQ(changer->lDoorState, r.port == nullptr ? 6 : r.state);
        EXPECT_EQ(gbMedMgrStateChange, r.port == nullptr ? 1 : 0);
    }
}

TEST_F(DoorTest, AnOpeningIsLoggedAndAsksForAScan) {
    TreeNodeO* lib = loadedLibrary(false); // without the option loaded drives do not matter
    char* text = nullptr;
    EXPECT_EQ(MedBatchOpenDoor(&text, lib), 1);
    // An opening that acts leaves the text null, not merely empty.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(MedDevTreeItem(lib)->lDoorState, 2);
    EXPECT_EQ(gbMedMgrStateChange, 1);
    // Both drives hold media, yet no home batch is made for them.
    EXPECT_EQ(MedBatchList()->first, nullptr);
}

TEST_F(DoorTest, ACloseThatCannotBeSentLeavesTheDoorOpen) {
    TreeNodeO* lib = library("lib");
    MedDevTreeItem(lib)->lDoorState = 4;
    char* text = nullptr;
    EXPECT_EQ(MedBatchCloseDoor(&text, MedDevTreeItem(lib)), 0);
    // The return of 0 with a null text marks a close that failed in sending; a refusal for the
    // door's state would have brought words.
    EXPECT_EQ(text, nullptr);
    EXPECT_EQ(MedDevTreeItem(lib)->lDoorState, 4); // a later close can still be asked for
}

TEST_F(DoorTest, LockedBaysOrLockedMediaInDrivesRefuseTheOpening) {
    // The first pass locks the bay of drive one, the second the media in drive two, so either kind
    // of lock in either place is enough to refuse.
    for (int which = 0; which < 2; which++) {
        SCOPED_TRACE(which == 0 ? "locked bay" : "locked media");
        TreeNodeO* lib = loadedLibrary(true);
        if (which == 0)
            MedDevTreeItem(lib->firstChild->firstChild)->lLock = 7; // the first bay of "Bays"
        else
            MedDevTreeItem(media_.back())->lLock = MEDMGR_BATCH_SCAN_LOCK;
        char* text = nullptr;
        EXPECT_EQ(MedBatchOpenDoor(&text, lib), 0);
        EXPECT_EQ(take(text), "Drive(s) in use");
        EXPECT_EQ(MedDevTreeItem(lib)->lDoorState, 1);
        // The other drive is free, but no batch is left for it either: the opening is refused as a
        // whole.
        EXPECT_EQ(MedBatchList()->first, nullptr);
        // The next pass builds its own library, so the old tree goes first, and with it the media
        // that the kept pointers name.
        MedDevTreeRelease();
        media_.clear();
    }
}

TEST_F(DoorTest, AChangerIsLockedWhileABatchWorksInIt) {
    TreeNodeO* lib = library("lib");
    MedMgrItemO* changer = MedDevTreeItem(lib);
    EXPECT_EQ(MedBatchChangerIsLocked(changer), 0); // no changer id yet
    UniqueCreate(&changer->uChangerInstance);
    EXPECT_EQ(MedBatchChangerIsLocked(changer), 0);

    UniqueT session = medtest::newId();
    MedBatchO* other = MedMgrBatchNew(&session);
    // This batch gets a changer id of its own, so the library's id has to be matched among several
    // batches.
    UniqueCreate(&other->ChangerInstance);
    MedBatchAddEnd(other);
    MedBatchO* mine = MedMgrBatchNew(&session);
    MedBatchSetChangerInstance(mine, lib);
    MedBatchAddEnd(mine);
    MedBatchO* a = other;
    MedBatchO* b = mine;
    // Started with 0, the batches are still listed afterwards although their only step is an end;
    // a batch that had run out would no longer lock the changer.
    ASSERT_GT(MedBatchStart(&a, 0), 0);
    ASSERT_GT(MedBatchStart(&b, 0), 0);
    EXPECT_EQ(MedBatchChangerIsLocked(changer), 1);
}

} // namespace
