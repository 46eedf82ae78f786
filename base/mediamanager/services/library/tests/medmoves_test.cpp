/*
 * The operator's media moves against an in-process device tree: a table of library states
 * by operation (a door open, a library off line, a bay held by a batch or by a session, every
 * drive busy, a library that cannot export), each refusal leaving every lock as it was; and
 * the move screen's answers (the medium's own slot, a number with a letter, a number no
 * slot has, "Physical Slot" numbers, a slot of another mixed-media type, no destination
 * left), each freeing the medium's user lock.
 */
#include <functional>

#include "medmoves.h"
#include "medportdoor.h"
#include "mixedmedia.h"
#include "plugin/plgscreenvalue.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

// Builds a small library in the in-process device tree and plays the operator against it: one
// drive holding a medium, four slots with a medium in the first, and one empty entry/exit port.
// Tests write states straight into the tree items, then call a request directly or send it as a
// GUI action, and compare the reason given and the locks left. A GUI action clears the recorded
// answers before its handler runs, so the readers of message and question screens see the replies
// to the latest one. Answering the move screen therefore has to follow the action that opened it,
// with no other action between.
class MovesTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        lib_ = onlineLibrary("LIB");
        // A changer type that can export; the export cases of the first test switch to types that
        // cannot.
        MedDevTreeItem(lib_)->lChangerType = MEDMGR_CHANGER_ROBOT_EE;
        drive_ = onlineDrive(lib_, 1, "medhost");
        bay_ = drive_->parent;
        for (int32_t n = 1; n <= 4; ++n)
            slots_.push_back(emptySlot(n));
        media_ = mediaIn(slots_[0]);
        loaded_ = driveMedia(drive_);
        MedDevTreeItem(loaded_)->lHome = 1001;
        TreeNodeO* port = nullptr;
        // A failed ASSERT returns from SetUp at once and gtest then skips the test body, so no
        // test runs with a null port_.
        ASSERT_EQ(MedDevTreePortNodeCreate(&port, lib_, 3, 1, 2001, 0, MEDMGR_CLASS_TAPE_MEDIA, -1,
                                           MEDMGR_BARCODE_NONE, nullptr, 0, 0),
                  1);
        port_ = port;
    }

    /* An empty slot of the library; its physical number (element address) is 100 + n. */
    TreeNodeO* emptySlot(int32_t n) {
        TreeNodeO* slot = nullptr;
        EXPECT_EQ(MedDevTreeSlotNodeCreate(&slot, lib_, n, 100 + n, MEDMGR_CLASS_TAPE_MEDIA, 0, -1, 3,
                                           MEDMGR_BARCODE_NONE, nullptr, 0, 0),
                  1);
        // The lock is cleared by hand so that each slot starts as a free destination.
        MedDevTreeItem(slot)->lLock = 0;
        return slot;
    }

    // Also used to park a medium in the entry/exit port. A port is not of the slot kind, so its
    // own lock becomes 0 and it is the medium inside that rules it out for an export.
    TreeNodeO* mediaIn(TreeNodeO* slot) {
        TreeNodeO* media = nullptr;
        EXPECT_EQ(MedDevTreeMediaNodeCreate(&media, slot, MEDMGR_CLASS_TAPE_MEDIA, -1, -1,
                                            MEDMGR_BARCODE_NONE, nullptr, 0),
                  1);
        nameMedia(media);
        MedDevTreeItem(media)->lMediaStatus = MEDMGR_MEDIA_VALID;
        MedDevTreeItem(media)->lLock = 0;
        /* as the inventory leaves it: a slot holding media is that medium's home */
        MedDevTreeItem(slot)->lLock =
            MedDevTreeItem(slot)->lKindBit == MEDMGR_KIND_SLOT ? MEDMGR_BATCH_SLOT_LOCK : 0;
        return media;
    }

    // Makes a new address on each call, yet two of them count as the same channel in the callback
    // map: the dropped-channel check below finds a wait with a second one. The caller owns the
    // reference.
    static MsgAddressO* channel() {
        MsgAddressO* a = nullptr;
        ObjCreate(&a, MsgAddressO, MSG_ADDRESS_MAGIC, MSG_ADDRESS_FORMAT, MemGetDefaultPoolId());
        a->processId = 41;
        return a;
    }

    // Takes over the caller's reference to body, so callers must not release it themselves. The
    // message is created with the local address and then given the GUI channel as its source; the
    // old source is released first or it would leak.
    static MsgMessageO* onChannel(int32_t type, void* body) {
        MsgMessageO* m = nullptr;
        MsgCreate(&m, MsgLocalAddress(), type, body);
        ObjRelease(&body);
        ObjRelease(&m->source);
        m->source = channel();
        return m;
    }

    /* The action on the node, on the GUI's channel; the replies it left. */
    void act(void (*handler)(MsgMessageO*, MedMgrDoActionO*), int32_t number, TreeNodeO* node) {
        MedMgrDoActionO* body = nullptr;
        ObjCreate(&body, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                  MemGetDefaultPoolId());
        body->action = number;
        // The path has a single element, the unique id of the node itself.
        body->path = ListNewFromPool(0, MemGetDefaultPoolId());
        void* id = ObjUniqueNewInternal(&MedDevTreeItem(node)->uItemId);
        ListAddLastItem(static_cast<ListO*>(body->path), id);
        ObjRelease(&id);
        MsgMessageO* m = onChannel(PLUGIN_DO_ACTION_MSG, body);
        ClearAnswers();
        handler(m, static_cast<MedMgrDoActionO*>(m->body));
        ObjRelease(&m);
    }

    /* The lines of the message screen replied, or "" */
    std::string shown() {
        for (Answer& a : Answers())
            if (a.type == PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG && ObjCheckType(a.body, PLG_SCREEN_MAGIC)) {
                std::string s;
                auto* screen = static_cast<PlgScreenO*>(a.body);
                for (TreeNodeO* n = screen->tree->first; n != nullptr; n = n->next) {
                    auto* item = static_cast<ScreenItemO*>(n->object);
                    if (item->type == PLG_ITEM_LABEL)
                        s += (s.empty() ? "" : " / ") +
                             std::string(static_cast<LabelO*>(item->typePart)->text);
                }
                return s;
            }
        return "";
    }

    // Finds the question screen, or null if none was sent. The pointer is borrowed from the
    // recorded answers, so whoever clears them must take a reference first.
    PlgScreenO* screen() {
        for (Answer& a : Answers())
            if (a.type == PLUGIN_DISPLAY_SCREEN_MSG && ObjCheckType(a.body, PLG_SCREEN_MAGIC))
                return static_cast<PlgScreenO*>(a.body);
        return nullptr;
    }

    /* The move screen answered: the number typed, physical or logical, OK pressed. */
    std::string answerMove(const char* typed, bool physical) {
        PlgScreenO* s = screen();
        if (s == nullptr)
            return "no screen";
        // Holds the screen while its parts are used and handed on; the answers it came from are
        // cleared further down.
        ObjIncRefCount(s);
        auto* edit = static_cast<ScreenItemO*>(PlgGetScreenTreeNodeFromUserTag(s->tree, 53)->object);
        MemFree(&static_cast<EditBoxO*>(edit->typePart)->text);
        static_cast<EditBoxO*>(edit->typePart)->text = dup(typed);
        for (int32_t tag : {51, 52}) {
            auto* radio = static_cast<ScreenItemO*>(PlgGetScreenTreeNodeFromUserTag(s->tree, tag)->object);
            static_cast<RadioButtonO*>(radio->typePart)->selected = (tag == 52) == physical;
        }
        PluginScreenCallbackO* body = nullptr;
        ObjCreate(&body, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC, PLUGIN_SCREEN_CALLBACK_FORMAT,
                  MemGetDefaultPoolId());
        // The callback body shares the screen's tree, so the tree gets a second reference before
        // the screen is released.
        body->tree = s->tree;
        ObjIncRefCount(s->tree);
        body->id = static_cast<ScreenItemO*>(PlgGetScreenTreeNodeFromUserTag(s->tree, 7)->object)->id;
        ObjRelease(&s);
        MsgMessageO* m = onChannel(PLUGIN_SCREEN_CALLBACK_MSG, body);
        ClearAnswers();
        MedMethodHandleScreenCallback(m);
        ObjRelease(&m);
        return shown();
    }

    // Lists the locks in a fixed order, bay, drive, both media, port and then the four slots, so
    // that two snapshots of nine values can be compared as a whole.
    std::vector<int32_t> locks() {
        std::vector<int32_t> out;
        for (TreeNodeO* n : {bay_, drive_, media_, loaded_, port_})
            out.push_back(MedDevTreeItem(n)->lLock);
        for (TreeNodeO* s : slots_)
            out.push_back(MedDevTreeItem(s)->lLock);
        return out;
    }

public:
    // Public because the table's setters reach them through a MovesTest reference: a TEST_F body
    // is a derived class, and C++ does not let it use protected members through a reference to the
    // base.
    TreeNodeO *lib_ = nullptr, *bay_ = nullptr, *drive_ = nullptr, *media_ = nullptr, *loaded_ = nullptr,
              *port_ = nullptr;
    std::vector<TreeNodeO*> slots_;
};

// Takes the text and frees it, so one variable can serve several requests in a row. A null text
// and an empty one both read as "".
std::string text(char*& t) {
    std::string s = t != nullptr ? t : "";
    MemFree(&t);
    return s;
}

TEST_F(MovesTest, LibraryStatesRefuseEachMoveWithItsReasonAndChangeNothing) {
    enum Op { kUnload, kExport, kLoad, kMove };
    struct Case {
        const char* state;
        std::function<void(MovesTest&)> set;
        Op op;
        const char* expected;
    };
    // The setters capture their argument by value, because the returned function outlives the call
    // that made it.
    auto door = [](int32_t state) {
        return [state](MovesTest& t) { MedDevTreeItem(t.lib_)->lDoorState = state; };
    };
    auto offline = [](MovesTest& t) { MedDevTreeItem(t.lib_)->lStatus = MEDMGR_STATUS_OFFLINE; };
    auto bayLock = [](int32_t lock) {
        return [lock](MovesTest& t) { MedDevTreeItem(t.bay_)->lLock = lock; };
    };
    auto type = [](int32_t changerType) {
        return [changerType](MovesTest& t) { MedDevTreeItem(t.lib_)->lChangerType = changerType; };
    };
    // The library has one drive, so locking its single bay is enough to make every drive busy. The
    // same lock gives the unload a different reason, as the unload names its drive while the load
    // looks for one.
    const Case cases[] = {
        {"door open", door(4), kUnload, "Library busy, cannot move media"},
        {"door open", door(4), kExport, "Library busy, cannot move media"},
        {"door open", door(4), kLoad, "Library busy, cannot move media"},
        {"door open", door(4), kMove, "Library busy, cannot move media"},
        {"door being closed", door(5), kExport, "Library busy, cannot move media"},
        {"off line", offline, kUnload, "Library is not online, cannot move media"},
        {"off line", offline, kMove, "Library is not online, cannot move media"},
        {"bay held by a batch", bayLock(17), kUnload, "Unload Failed - Drive Busy"},
        {"bay held by a user", bayLock(MEDMGR_BATCH_CALLBACK_LOCK), kUnload, "Unload Failed - Drive Busy"},
        {"every drive busy", bayLock(17), kLoad, "Failed to load media / No drive available"},
        {"no ports", type(MEDMGR_CHANGER_ROBOT), kExport, "Changer cannot export media"},
        {"ACSLS", type(MEDMGR_CHANGER_ACSLS), kExport, "Changer cannot export media"},
        {"manual", type(MEDMGR_CHANGER_MANUAL), kExport, "Unexpected changer type"},
        {"medium busy", [](MovesTest& t) { MedDevTreeItem(t.media_)->lLock = 9; }, kExport,
         "Export Failed - Media Busy"},
        {"medium busy", [](MovesTest& t) { MedDevTreeItem(t.media_)->lLock = 9; }, kLoad,
         "Failed to load media / The media is busy"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.state) + " op " + std::to_string(c.op));
        // The cases share one library, so every field a setter may change is put back first: door
        // state, status, changer type, and the locks of the bay and the medium.
        MedMgrItemO* l = MedDevTreeItem(lib_);
        l->lDoorState = 1;
        l->lStatus = MEDMGR_STATUS_ONLINE;
        l->lChangerType = MEDMGR_CHANGER_ROBOT_EE;
        MedDevTreeItem(bay_)->lLock = 0;
        MedDevTreeItem(media_)->lLock = 0;
        c.set(*this);
        // Taken after the setter, so that a lock belonging to the case itself, such as 17 on the
        // bay, is part of what must stay unchanged.
        std::vector<int32_t> before = locks();
        char* t = nullptr;
        switch (c.op) {
        case kUnload:
            EXPECT_EQ(MedMethodUnloadMedia(&t, drive_, nullptr), 0);
            EXPECT_EQ(text(t), c.expected);
            break;
        case kExport:
            EXPECT_EQ(MedMethodExportMediaRequest(&t, slots_[0], nullptr), 0);
            EXPECT_EQ(text(t), c.expected);
            break;
        case kLoad:
            // Load and move go through the GUI action, so their refusal is read from the message
            // screen and not from a text argument.
            act(MedMethodLoadMedia, 41, slots_[0]);
            EXPECT_EQ(shown(), c.expected);
            break;
        case kMove:
            act(MedMethodMoveMedia, 42, slots_[0]);
            EXPECT_EQ(shown(), c.expected);
            // A refused move must not put up the question screen as well.
            EXPECT_EQ(screen(), nullptr);
            break;
        }
        EXPECT_EQ(locks(), before);
    }
    // A session's hold on the bay lets the unload through; a manual changer never refuses
    // for readiness.
    MedDevTreeItem(lib_)->lDoorState = 8;
    // An open port (state 8) still counts as ready, unlike states 4 and 5 in the table.
    char* ready = nullptr;
    EXPECT_EQ(MedMethodLibraryReadyForMove(&ready, drive_), 1);
    EXPECT_EQ(text(ready), "");
    MedDevTreeItem(lib_)->lDoorState = 1;
    MedDevTreeItem(bay_)->lLock = MEDMGR_BATCH_SOFT_SESSION_LOCK;
    char* t = nullptr;
    // The last table case left a lock on the medium in slot 1; that does not matter here, since
    // the unload is about the medium in the drive.
    EXPECT_EQ(MedMethodUnloadMedia(&t, drive_, nullptr), 1);
    EXPECT_EQ(text(t), "");
}

// Uses one port to show that export and import want opposite things: export needs it empty, import
// needs a medium waiting in it.
TEST_F(MovesTest, ExportTakesAFreeEmptyPortAndTheReadinessOfAManualChangerIsAlways) {
    TreeNodeO* found = nullptr;
    EXPECT_EQ(MedMethodFindExportPort(&found, lib_, media_), 1);
    EXPECT_EQ(found, port_);
    // An entry/exit port holding a medium is never chosen.
    TreeNodeO* parked = mediaIn(port_);
    ASSERT_NE(parked, nullptr);
    found = nullptr;
    EXPECT_EQ(MedMethodFindExportPort(&found, lib_, media_), 0);
    char* t = nullptr;
    // The port is the library's only one, so once it is occupied the whole request fails with a
    // reason of its own.
    EXPECT_EQ(MedMethodExportMediaRequest(&t, slots_[0], nullptr), 0);
    EXPECT_EQ(text(t), "No export slot available");
    // Importing from it finds the port because media wait in it.
    found = nullptr;
    // found was reset just before, so its match with port_ comes from this lookup and not from the
    // export one above.
    EXPECT_EQ(MedMethodFindFreeInPort(&found, lib_), 1);
    EXPECT_EQ(found, port_);
    // Not while an import already moves its medium.
    MedDevTreeItem(parked)->lLock = 12;
    found = nullptr;
    EXPECT_EQ(MedMethodFindFreeInPort(&found, lib_), 0);

    TreeNodeO* manual = nullptr;
    DevMgrDevFdO* fd = DevFd("MANUAL", "medhost", "Changer Manager", 5);
    fd->lType = 0;
    ASSERT_EQ(MedDevTreeChangerNew(&manual, fd, "MANUAL", MEDMGR_CLASS_TAPE_MEDIA), 1);
    ObjRelease(&fd);
    MedDevTreeItem(manual)->head.value = MEDMGR_CLASS_MANUAL_CHANGER;
    // An open door and an off-line status each refuse a move in the first test, so a result of 1
    // with both set shows that neither is held against a manual changer.
    MedDevTreeItem(manual)->lDoorState = 4;
    MedDevTreeItem(manual)->lStatus = MEDMGR_STATUS_OFFLINE;
    EXPECT_EQ(MedMethodLibraryReadyForMove(&t, manual), 1);
    EXPECT_EQ(text(t), "");
}

// Each answer must end the wait completely: the medium's lock goes from the callback lock back to
// 0 and the callback map is empty again, whether the number was wrong or the slot full.
TEST_F(MovesTest, TheMoveScreenChecksTheSlotNamedAndAlwaysFreesTheMedium) {
    struct Case {
        const char* typed;
        bool physical;
        const char* expected;
    };
    // Slots are numbered 1 to 4 logically and 101 to 104 physically. So 3 as a physical number and
    // 101 as a logical one find nothing, while logical 1 and physical 101 both name the medium's
    // own slot, which is full because the medium still lies in it.
    const Case cases[] = {
        {"1", false, "Destination is full"},
        {"3x", false, "Invalid slot number"},
        {"", false, "Invalid slot number"},
        {"99", false, "Unable to find destination slot"},
        {"3", true, "Unable to find destination slot"}, /* physical numbers start at 101 */
        {"101", false, "Unable to find destination slot"},
        {"101", true, "Destination is full"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.typed) + (c.physical ? " physical" : " logical"));
        // Opens a new screen for each case, because the answer to the one before has used up its
        // wait.
        act(MedMethodMoveMedia, 42, slots_[0]);
        ASSERT_NE(screen(), nullptr) << shown();
        EXPECT_EQ(MedDevTreeItem(media_)->lLock, MEDMGR_BATCH_CALLBACK_LOCK);
        EXPECT_EQ(answerMove(c.typed, c.physical), c.expected);
        EXPECT_EQ(MedDevTreeItem(media_)->lLock, 0);
        EXPECT_EQ(ObjMapSize(goMedMgrCallbacks), 0);
    }

    // A slot of another mixed-media type is refused even when it is empty.
    MedDevTreeItem(slots_[0])->lMixedType = 1;
    // Slot 2 shares type 1 with the medium's slot and is empty, so one valid destination exists
    // and the screen comes up. Slots 3 and 4 have type 2, which makes the answer 3 a wrong type
    // and not a full slot.
    MedDevTreeItem(slots_[1])->lMixedType = 1;
    MedDevTreeItem(slots_[2])->lMixedType = 2;
    MedDevTreeItem(slots_[3])->lMixedType = 2;
    MedMgrItemO* l = MedDevTreeItem(lib_);
    l->oDriveTypes = ListNewFromPool(0, MemGetDefaultPoolId());
    act(MedMethodMoveMedia, 42, slots_[0]);
    ASSERT_NE(screen(), nullptr) << shown();
    EXPECT_EQ(answerMove("3", false), "Destination cannot store this mixed media type");

    // No free slot of its type left: no screen, and the medium stays free.
    (void)mediaIn(slots_[1]);
    // Slot 2 is now occupied and slots 3 and 4 are of the other type, so the move is refused
    // before any question and without a lock on the medium.
    act(MedMethodMoveMedia, 42, slots_[0]);
    EXPECT_EQ(screen(), nullptr);
    EXPECT_EQ(shown(), "Failed to move media / There are no valid destinations available");
    EXPECT_EQ(MedDevTreeItem(media_)->lLock, 0);

    // A dropped channel frees the medium and leaves no wait.
    MedDevTreeItem(slots_[2])->lMixedType = 1;
    // Slot 3 has just been given type 1, which makes it a destination again and lets the screen
    // open.
    act(MedMethodMoveMedia, 42, slots_[0]);
    ASSERT_NE(screen(), nullptr) << shown();
    void* found = nullptr;
    MsgAddressO* gui = channel();
    // The wait is looked up by the channel that asked, here with a separate but equal address.
    ASSERT_EQ(ObjMapFind(&found, goMedMgrCallbacks, gui), 1);
    // Calling the callback without a message or a changer is how a dropped channel reaches it; 1
    // says that the wait is over.
    EXPECT_EQ(MedMethodCallCallback(nullptr, nullptr, nullptr, static_cast<MedMgrCallbackO*>(found), nullptr,
                                    nullptr),
              1);
    // The callback was called directly, so the test takes the record out of the map itself.
    ObjMapRemove(goMedMgrCallbacks, found);
    ObjRelease(&found);
    ObjRelease(&gui);
    EXPECT_EQ(MedDevTreeItem(media_)->lLock, 0);
}

TEST_F(MovesTest, DoorAndPortRequestsFollowTheDoorState) {
    struct Case {
        int32_t door;
        const char* expected;
    };
    // States 3 and 7 also stand for 2 and 6, which share their reasons. State 12 falls to the
    // default branch and gives no text.
    const Case cases[] = {
        {0, "Changer door in unknown state"},
        {1, "Entry/Exit Port already closed"},
        {3, "Door is being opened"},
        {4, "Door is open"},
        {5, "Door is being closed"},
        {7, "Entry/Exit Port is being opened"},
        {10, "Entry/Exit Port is already being closed"},
        {11, "Entry/Exit Port is already being closed"},
        {12, ""},
        /* no changer manager to take the close request: the port stays as it was */
        {8, "Closing Entry/Exit Port failed, device unavailable"},
    };
    MedMgrItemO* l = MedDevTreeItem(lib_);
    // Without an address the send in state 8 fails before the door state is changed, which lets
    // one loop check every case for an unchanged state.
    ObjRelease(&l->oAddress);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.door);
        l->lDoorState = c.door;
        char* t = nullptr;
        // Starts at 1, so the 0 expected below proves that the request clears it.
        int32_t sent = 1;
        // A null message is enough here: the library is not set up for mixed media, so no question
        // about the type comes up.
        EXPECT_EQ(MedMethodCloseEEPortRequest(&t, nullptr, lib_, 0, nullptr, &sent), 0);
        EXPECT_EQ(text(t), c.expected);
        EXPECT_EQ(sent, 0);
        EXPECT_EQ(l->lDoorState, c.door);
    }
    // Cleaning media into a library that does not clean its drives.
    l->lDoorState = 8;
    char* t = nullptr;
    // State 8 is needed to get this far, as the door state is checked before cleaning support. The
    // last argument may be null.
    EXPECT_EQ(MedMethodCloseEEPortRequest(&t, nullptr, lib_, 1, nullptr, nullptr), 0);
    EXPECT_EQ(text(t), "Library does not support automatic cleaning");

    // A manual changer has no door; a node that is no changer is not found.
    l->lChangerType = MEDMGR_CHANGER_MANUAL;
    EXPECT_EQ(MedMethodOpenDoorRequest(&t, lib_), 0);
    EXPECT_EQ(text(t), "Changer Not Found");
    EXPECT_EQ(MedMethodCloseDoorRequest(&t, lib_), 0);
    EXPECT_EQ(text(t), "Changer Not Found");
    // The refusal comes from the node being a slot, not from the manual type set above, which this
    // request does not look at.
    EXPECT_EQ(MedMethodOpenEEPortRequest(&t, slots_[0]), 0);
    EXPECT_EQ(text(t), "Changer Not Found");
    EXPECT_EQ(l->lDoorState, 8);
}

} // namespace
} // namespace medtest
