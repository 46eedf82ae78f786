/*
 * Bulk blank in-process, over a library of valid, blank, cleaning, WORM and slot-locked media:
 * which media the screen lists and holds, the answers by table (the confirmation word in
 * any case, the master password, a wrong one, security switched off with the master refused
 * and root's password from an entry made by `openssl passwd -6` accepted, all media or the
 * picked ones by position, a list shorter than the one sent), a second screen on another
 * library that ends only with its own library.
 */
#include <functional>
#include <map>

#include "core/security.h"
#include "medbulk.h"
#include "medchgreply.h"
#include "medqueue.h"
#include "plugin/plgscreenvalue.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

// The two passwords differ, so a case shows which of them was accepted.
constexpr char kMaster[] = "Master-Word-7";
constexpr char kRoot[] = "Root-Word-9";

// Sets up one library whose six media each stand for a reason to be offered or left out, and
// drives the blanking screen as an operator would. A test calls open to get a screen, changes its
// items through answer, and then checks replies, locks and the request queue. The last screen sent
// is kept in screen_, so open must have succeeded before answer is called.
class BulkTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        ASSERT_TRUE(UseRootPassword(kRoot));
        security(false);
        lib_ = onlineLibrary("LIBA");
        valid_ = slotMedia(lib_, 1);
        storeRecord(valid_, 1000, 10);
        slotMedia(lib_, 2, MEDMGR_MEDIA_BLANK);
        slotMedia(lib_, 3, MEDMGR_MEDIA_CLEANING);
        TreeNodeO* worm = slotMedia(lib_, 4);
        // This medium has a stored record like the valid one, so its class is what keeps it off
        // the list.
        MedDevTreeItem(worm)->lMediaClass = MEDMGR_CLASS_WORM_TAPE_MEDIA;
        storeRecord(worm, 1000, 10);
        slotLocked_ = slotMedia(lib_, 5);
        storeRecord(slotLocked_, 1000, 10);
        TreeNodeO* slot = nullptr;
        MedDevTreeStorageNode(&slot, slotLocked_);
        // The lock is put on the slot that holds the medium, while the medium's own lock stays 0.
        // Such a medium is still expected on the list.
        MedDevTreeItem(slot)->lLock = MEDMGR_BATCH_SLOT_LOCK;
        busy_ = slotMedia(lib_, 6);
        // Here the medium itself is locked by other work, so the screen must neither list it nor
        // change its lock.
        MedDevTreeItem(busy_)->lLock = MEDMGR_BATCH_SCAN_LOCK;
    }
    void TearDown() override {
        SecuritySetRootEntrySource(nullptr);
        ObjRelease(&screen_);
        // Waits still open refer to media and libraries of the tree, so they are ended before the
        // base class takes its fixture down.
        endWaits();
        RestoreTest::TearDown();
    }

    /* endWaits - every screen still open ended as by its library going down */
    static void endWaits() {
        MedDevTreeWalkChangers(
            [](void*, TreeNodeO* changer) -> int32_t {
                MedMgrWithdrawChangerCallbacks(changer);
                return 1;
            },
            nullptr, MEDMGR_MASK_CHANGERS);
    }

    // Rewrites the whole configuration file, so a test can switch security on or off halfway. The
    // master password is stored encrypted with itself as the key.
    void security(bool disabled) {
        char* stored = nullptr;
        ASSERT_EQ(SecurityEncryptPassword(&stored, kMaster, kMaster), 1);
        home_.write("config/security.cfg", std::string("[Security]\nDisabled=") +
                                               (disabled ? "TRUE" : "FALSE") +
                                               "\n[Passwords]\nMaster=" + stored + "\n");
        MemFree(&stored);
    }

    static MsgMessageO* onChannel(int32_t channel, int32_t type, void* body) {
        return medtest::ChannelMessage(channel, type, body);
    }

    /* open - the screen of the library on the channel; its list's texts */
    std::vector<std::string> open(TreeNodeO* library, int32_t channel = 3) {
        // Earlier replies are dropped, so that the texts returned come from this opening alone. If
        // no screen is displayed the result is empty and screen_ keeps its former value.
        ClearAnswers();
        MsgMessageO* m = onChannel(channel, PLUGIN_DO_ACTION_MSG, nullptr);
        MedMethodBulkBlankOpen(m, library);
        ObjRelease(&m);
        std::vector<std::string> texts;
        for (Answer& a : Answers())
            if (a.type == PLUGIN_DISPLAY_SCREEN_MSG && ObjCheckType(a.body, PLG_SCREEN_MAGIC)) {
                ObjRelease(&screen_);
                screen_ = static_cast<PlgScreenO*>(a.body);
                // The screen belongs to the recorded answer, which the next ClearAnswers drops, so
                // a reference is taken to keep it for answer.
                ObjIncRefCount(screen_);
                TreeNodeO* box = PlgGetScreenTreeNodeFromUserTag(screen_->tree, MEDBULK_TAG_LIST);
                for (TreeNodeO* e = box != nullptr ? box->firstChild : nullptr; e != nullptr; e = e->next)
                    texts.push_back(
                        static_cast<ListItemO*>(static_cast<ScreenItemO*>(e->object)->typePart)->text);
            }
        return texts;
    }

    // The defaults make a fully valid answer for all media, so a test names only what it wants to
    // differ.
    struct Typed {
        int32_t tag = MEDMETHOD_TAG_OK;
        std::string word = "BLANK";
        std::string password = kMaster;
        bool all = true;
        std::vector<int> picked; /* list positions */
        int keep = -1;           /* list entries left in the answer, -1 all */
    };

    /* answer - the last screen answered as typed; the reply types */
    std::vector<int32_t> answer(const Typed& t, int32_t channel = 3) {
        // The sent screen is edited in place and returned as the answer. Word, password and
        // selections are set anew on each call, but entries pruned from the list stay gone until
        // the next open.
        TreeO* tree = screen_->tree;
        auto item = [&](int32_t tag) {
            return static_cast<ScreenItemO*>(PlgGetScreenTreeNodeFromUserTag(tree, tag)->object);
        };
        auto* edit = static_cast<EditBoxO*>(item(MEDBULK_TAG_CONFIRM)->typePart);
        MemFree(&edit->text);
        edit->text = StrDuplicateIntoPool(t.word.c_str(), MemGetDefaultPoolId());
        auto* box = static_cast<GetPasswordBoxO*>(item(MEDBULK_TAG_PASSWORD)->typePart);
        MemFree(&box->stored);
        // The password is encrypted with the key that came in this screen's box, as the answer
        // carries it in that form and not as plain text.
        SecurityEncryptPassword(&box->stored, t.password.c_str(), box->key);
        static_cast<SelectionItemO*>(item(MEDBULK_TAG_ALL_MEDIA)->typePart)->selected = t.all ? 1 : 0;
        TreeNodeO* list = PlgGetScreenTreeNodeFromUserTag(tree, MEDBULK_TAG_LIST);
        int k = 0;
        for (TreeNodeO* e = list->firstChild; e != nullptr; e = e->next, ++k)
            static_cast<ListItemO*>(static_cast<ScreenItemO*>(e->object)->typePart)->selected =
                std::find(t.picked.begin(), t.picked.end(), k) != t.picked.end();
        // Walks past the entries to keep and prunes the rest; with keep 1 only position 0 is left.
        // The next pointer is read before the prune, which takes the entry out of the tree.
        if (t.keep >= 0) {
            TreeNodeO* e = list->firstChild;
            for (int n = 0; n < t.keep && e != nullptr; ++n)
                e = e->next;
            while (e != nullptr) {
                TreeNodeO* next = e->next;
                TreePruneBranch(e);
                e = next;
            }
        }
        // Drops the reply that carried the screen, so the types returned are those caused by the
        // button press.
        ClearAnswers();
        PressOnScreen(channel, t.tag, tree);
        return AnswerTypes();
    }

    int32_t lock(TreeNodeO* n) { return MedDevTreeItem(n)->lLock; }
    int queued() {
        int n = 0;
        for (ListNodeO* q = goMedMgrRequestQueue->first; q != nullptr; q = q->next)
            ++n;
        return n;
    }

    PlgScreenO* screen_ = nullptr;
    TreeNodeO *lib_ = nullptr, *valid_ = nullptr, *slotLocked_ = nullptr, *busy_ = nullptr;
};

TEST_F(BulkTest, ListsAndHoldsOnlyMediaThatMayBeBlanked) {
    std::vector<std::string> texts = open(lib_);
    // Six media leave two entries: the valid one in slot 1 and the one in slot 5, whose slot alone
    // is locked.
    ASSERT_EQ(texts.size(), 2u);
    EXPECT_NE(texts[0].find(": MEDIA1"), std::string::npos) << texts[0];
    EXPECT_NE(texts[1].find(": MEDIA5"), std::string::npos) << texts[1];
    // Listing a medium also holds it with the callback lock, while the scan lock of the busy one
    // must survive untouched.
    EXPECT_EQ(lock(valid_), MEDMGR_BATCH_CALLBACK_LOCK);
    EXPECT_EQ(lock(slotLocked_), MEDMGR_BATCH_CALLBACK_LOCK);
    EXPECT_EQ(lock(busy_), MEDMGR_BATCH_SCAN_LOCK);
    ScreenItemO* password = PlgGetScreenTreeItemFromUserTag(screen_->tree, MEDBULK_TAG_PASSWORD);
    ASSERT_NE(password, nullptr);
    const std::string key = static_cast<GetPasswordBoxO*>(password->typePart)->key;
    EXPECT_EQ(key.size(), 16u);
    EXPECT_EQ(key.find_first_not_of("abcdefghijklmnopqrstuvwxyz"), std::string::npos) << key;
    EXPECT_EQ(std::string(hv::orNull(screen_->title)), "Bulk Blank Media");

    // a second screen on another channel finds nothing free: every medium is held
    ClearAnswers();
    MsgMessageO* m = onChannel(4, PLUGIN_DO_ACTION_MSG, nullptr);
    MedMethodBulkBlankOpen(m, lib_);
    ObjRelease(&m);
    // With both media held by the first screen, the second request gets a single disposable notice
    // and no list.
    ASSERT_EQ(Answers().size(), 1u);
    EXPECT_EQ(Answers()[0].type, PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG);
}

TEST_F(BulkTest, AllBlankLibraryHasNothingToOffer) {
    TreeNodeO* other = onlineLibrary("LIBB");
    slotMedia(other, 1, MEDMGR_MEDIA_BLANK);
    slotMedia(other, 2, MEDMGR_MEDIA_BLANK);
    // An empty result means no screen to answer was sent; the one reply is a notice whose first
    // item is the label checked below.
    EXPECT_TRUE(open(other).empty());
    ASSERT_EQ(Answers().size(), 1u);
    auto* screen = static_cast<PlgScreenO*>(Answers()[0].body);
    ScreenItemO* first = static_cast<ScreenItemO*>(screen->tree->first->object);
    EXPECT_EQ(std::string(static_cast<LabelO*>(first->typePart)->text),
              "Failed to locate Media suitable for blanking");
}

TEST_F(BulkTest, AnswersByTable) {
    // Each row gives the locks expected on the media in slots 1 and 5 and the number of queued
    // requests, which equals the number of media that got the blank lock.
    struct Case {
        const char* name;
        bool disabled;
        Typed typed;
        std::vector<int32_t> replies;
        int32_t validLock, slotLockedLock;
        int queued;
    };
    Typed lower;
    lower.word = "blank";
    Typed wrong;
    wrong.password = "not it";
    // One letter too many shows that the whole word is compared and not just its beginning.
    Typed badWord;
    badWord.word = "BLANKS";
    Typed root;
    root.password = kRoot;
    // OK with nothing picked is no error: the screen closes, both media are given back and nothing
    // is queued.
    Typed none;
    none.all = false;
    Typed second;
    second.all = false;
    second.picked = {1};
    // Picks position 0 and cuts the second entry from the answer. The medium missing from the
    // answer must still be given back, so its lock is expected to be 0.
    Typed shortList;
    shortList.all = false;
    shortList.picked = {0};
    shortList.keep = 1;
    Typed cancel;
    cancel.tag = MEDMETHOD_TAG_CANCEL;
    // A press with this tag is neither OK nor Cancel, so no reply is expected and the media stay
    // held.
    Typed listChange;
    listChange.tag = MEDBULK_TAG_LIST;
    const int32_t held = MEDMGR_BATCH_CALLBACK_LOCK, blank = MEDMGR_BATCH_BLANK_LOCK;
    const Case cases[] = {
        {"lower case word, master password", false, lower, {PLUGIN_CLOSE_SCREEN_MSG}, blank, blank, 2},
        {"wrong password", false, wrong, {PLUGIN_UPDATE_SCREEN_MSG}, held, held, 0},
        {"wrong word", false, badWord, {PLUGIN_UPDATE_SCREEN_MSG}, held, held, 0},
        {"master with security off", true, Typed{}, {PLUGIN_UPDATE_SCREEN_MSG}, held, held, 0},
        {"root with security off", true, root, {PLUGIN_CLOSE_SCREEN_MSG}, blank, blank, 2},
        {"nothing picked", false, none, {PLUGIN_CLOSE_SCREEN_MSG}, 0, 0, 0},
        {"second picked", false, second, {PLUGIN_CLOSE_SCREEN_MSG}, 0, blank, 1},
        {"shorter list", false, shortList, {PLUGIN_CLOSE_SCREEN_MSG}, blank, 0, 1},
        {"cancel", false, cancel, {PLUGIN_CLOSE_SCREEN_MSG}, 0, 0, 0},
        {"list selection changed", false, listChange, {}, held, held, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        security(c.disabled);
        // A row that succeeded leaves the blank lock on its media, which would keep them off the
        // next row's list. Locks and queue are therefore reset before each opening.
        MedDevTreeItem(valid_)->lLock = 0;
        MedDevTreeItem(slotLocked_)->lLock = 0;
        ObjRelease(&goMedMgrRequestQueue);
        goMedMgrRequestQueue = ListNewFromPool(MEDMGR_REQUEST_MAGIC, MemGetDefaultPoolId());
        ASSERT_EQ(open(lib_).size(), 2u);
        EXPECT_EQ(answer(c.typed), c.replies);
        EXPECT_EQ(lock(valid_), c.validLock);
        EXPECT_EQ(lock(slotLocked_), c.slotLockedLock);
        EXPECT_EQ(queued(), c.queued);
        // a screen still open is ended by Cancel, which gives the media back
        if (c.validLock == held) {
            Typed end;
            end.tag = MEDMETHOD_TAG_CANCEL;
            EXPECT_EQ(answer(end), std::vector<int32_t>{PLUGIN_CLOSE_SCREEN_MSG});
            EXPECT_EQ(lock(valid_), 0);
            EXPECT_EQ(lock(slotLocked_), 0);
        }
        // Whichever way a row went, no callback may be left waiting once its screen has ended.
        EXPECT_EQ(ObjMapSize(goMedMgrCallbacks), 0);
    }
}

TEST_F(BulkTest, WrongPasswordClearsOnlyTheConfirmationBox) {
    open(lib_);
    // The id is taken from the screen as sent, since the update has to name the same item for the
    // client to find it.
    const int32_t confirmId = PlgGetScreenTreeItemFromUserTag(screen_->tree, MEDBULK_TAG_CONFIRM)->id;
    Typed wrong;
    wrong.password = "not it";
    ASSERT_EQ(answer(wrong), std::vector<int32_t>{PLUGIN_UPDATE_SCREEN_MSG});
    auto* update = static_cast<PlgScreenO*>(Answers()[0].body);
    ASSERT_TRUE(ObjCheckType(update, PLG_SCREEN_MAGIC));
    EXPECT_EQ(update->kind, PLG_SCREEN_UPDATE);
    ASSERT_NE(update->tree->first, nullptr);
    auto* only = static_cast<ScreenItemO*>(update->tree->first->object);
    EXPECT_EQ(only->type, PLG_ITEM_EDIT_BOX);
    EXPECT_EQ(only->id, confirmId);
    EXPECT_STREQ(hv::orNull(static_cast<EditBoxO*>(only->typePart)->text), "");
    // No second item follows, so the update leaves the password box and the list on the client's
    // screen alone.
    EXPECT_EQ(update->tree->first->next, nullptr);
}

TEST_F(BulkTest, LibraryGoingDownEndsOnlyItsOwnScreen) {
    TreeNodeO* other = onlineLibrary("LIBB");
    TreeNodeO* otherMedia = slotMedia(other, 1);
    storeRecord(otherMedia, 1000, 10);
    ASSERT_EQ(open(lib_, 3).size(), 2u);
    // The two screens are opened on channels of their own, 3 and 4, which gives two separate
    // waits.
    ASSERT_EQ(open(other, 4).size(), 1u);
    EXPECT_EQ(ObjMapSize(goMedMgrCallbacks), 2);
    // Withdrawing the second library drops the waits from 2 to 1 and frees its medium, while the
    // first library's medium keeps its callback lock.
    MedMgrWithdrawChangerCallbacks(other);
    EXPECT_EQ(ObjMapSize(goMedMgrCallbacks), 1);
    EXPECT_EQ(lock(otherMedia), 0);
    EXPECT_EQ(lock(valid_), MEDMGR_BATCH_CALLBACK_LOCK);
    // The first library's own withdrawal then ends the remaining wait and gives back both media it
    // held.
    MedMgrWithdrawChangerCallbacks(lib_);
    EXPECT_EQ(ObjMapSize(goMedMgrCallbacks), 0);
    EXPECT_EQ(lock(valid_), 0);
    EXPECT_EQ(lock(slotLocked_), 0);
}

} // namespace
} // namespace medtest
