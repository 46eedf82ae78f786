/*
 * Media access and the user's media tree against a test auditor: the access rule as a table
 * of users and media, the tree of action 50 (the user's groups, then media of no group by
 * label with their texts), its answers when it cannot be built, the backups of a media by
 * runs on the media, and the tree check that reopens what the GUI had open.
 */
#include "medmediatree.h"

#include <string>
#include <vector>

#include "medmethod.h"
#include "messages/msgaud.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

/* What the test auditor answers for the channel's logon. */
struct User {
    bool cookie = true;  /* the channel carries a logon */
    bool answers = true; /* the auditor answers 4084 */
    bool success = true; /* and grants the request */
    bool all = false;    /* all media groups */
    std::vector<std::string> groups;
};
// Shared between each test and auditor(), which reads it afresh on every call. A test therefore
// changes what the next request is told just by assigning it beforehand; SetUp() puts the default
// back.
User gUser;

// Answers two kinds of question: type 0 gets the channel's logon cookie, and the user media
// request gets the groups of gUser. A request of the wrong magic or without a cookie gets null,
// the same as a silent auditor, so code that forgets to pass the cookie on fails the cases that
// expect access.
void* auditor(int32_t type, void* body) {
    if (type == 0)
        return gUser.cookie ? ObjIntegerNew(1) : nullptr;
    if (type != AUD_GET_USER_MEDIA_INFO_REQUEST_MSG || !gUser.answers ||
        !ObjCheckType(body, AUD_GET_USER_MEDIA_INFO_REQUEST_MAGIC) ||
        static_cast<AudGetUserMediaInfoRequestO*>(body)->cookie == nullptr)
        return nullptr;
    AudGetUserMediaInfoResponseO* r = nullptr;
    ObjCreate(&r, AudGetUserMediaInfoResponseO, AUD_GET_USER_MEDIA_INFO_RESPONSE_MAGIC,
              AUD_GET_USER_MEDIA_INFO_RESPONSE_FORMAT, MemGetDefaultPoolId());
    // Copied independently of the flag below, so an answer can refuse the request and still claim
    // all groups; the access test relies on that pair.
    r->success = gUser.success;
    r->allMediaGroups = gUser.all;
    ListO* groups = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const std::string& g : gUser.groups) {
        ObjStringO* s = ObjStringNew(g.c_str());
        ListPushLastItemInternal(groups, reinterpret_cast<void**>(&s));
    }
    r->mediaGroups = groups;
    return r;
}

class MediaTreeTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        // The default user has a logon and a granted request but no groups, so a test that needs
        // grouped media has to name the groups itself.
        gUser = User{};
        MedSendSetAuditor(auditor);
    }

    /* A Media record of no device, with its space (used -1: never scanned). */
    UniqueT stored(const char* label, const char* group = "", int64_t used = -1, int64_t left = 0,
                   bool foreign = false, const char* barcode = nullptr) {
        // The one id ties the media record to its optional barcode record, which is stored
        // separately and refers to the media by Mid.
        UniqueT mid = newId();
        MedMgrMediaO* m = Media(mid, label, group);
        m->SpaceUsed = used;
        m->SpaceLeft = left;
        m->NeedsToBeImported = foreign ? 1 : 0;
        EXPECT_EQ(MedDbNewMedia(m), 1);
        ObjRelease(&m);
        if (barcode != nullptr) {
            MedMgrBarcodeO* b = nullptr;
            ObjCreate(&b, MedMgrBarcodeO, MEDMGR_BARCODE_MAGIC, MEDMGR_BARCODE_FORMAT, MemGetDefaultPoolId());
            b->Barcode = dup(barcode);
            b->Status = MEDMGR_MEDIA_VALID;
            b->Mid = mid;
            EXPECT_EQ(MedDbNewBarcode(b), 1);
            ObjRelease(&b);
        }
        return mid;
    }

    /* "TEXT [TYPE] sSTATE" per node, two blanks per level, "+" for open nodes. */
    static std::vector<std::string> lines(TreeO* tree) {
        std::vector<std::string> out;
        // A std::function, because the lambda has to call itself: siblings are taken by the loop,
        // children by the recursion, so a node's children follow it directly, one level deeper.
        std::function<void(TreeNodeO*, int)> walk = [&](TreeNodeO* n, int depth) {
            for (; n != nullptr; n = n->next) {
                auto* d = static_cast<GuiTreeDataO*>(n->object);
                out.push_back(std::string(size_t(depth * 2), ' ') + (n->open ? "+" : "") +
                              hv::orNull(d->view.text) + " [" + std::to_string(d->view.value) + "] s" +
                              std::to_string(d->integer));
                walk(n->firstChild, depth + 1);
            }
        };
        walk(tree != nullptr ? tree->first : nullptr, 0);
        return out;
    }

    /* Action 50 over the GUI channel; the answer's type and tree lines (or error text). */
    std::pair<int32_t, std::vector<std::string>> open(bool onChannel = true) {
        // Answers of an earlier request would otherwise spoil the count below. The new answer
        // stays in Answers() after the return, and the tree check test fetches its tree from
        // there.
        ClearAnswers();
        MsgMessageO* m = request(50, {}, nullptr);
        if (!onChannel) {
            // The request arrives with a channel address as its source; it is released before the
            // pointer is overwritten with a plain address.
            ObjRelease(&m->source);
            MsgCreateAddress(&m->source, "guihost", 77);
        }
        MedMethodDoAction(m, static_cast<MedMgrDoActionO*>(m->body));
        ObjRelease(&m);
        // Anything but one answer comes back as its negated count in place of a message type: 0
        // for silence, -2 for two answers. The caller's type check then fails and prints how many
        // there were.
        if (Answers().size() != 1)
            return {-static_cast<int32_t>(Answers().size()), {}};
        Answer& a = Answers()[0];
        if (a.type == PLUGIN_UPDATE_TREE_MSG) {
            auto* u = static_cast<PluginUpdateTreeO*>(a.body);
            EXPECT_EQ(u->action, 2);
            EXPECT_EQ(u->node, nullptr);
            return {a.type, lines(u->tree)};
        }
        return {a.type, {hv::orNull(ObjGetString(a.body))}};
    }

    // The tree becomes the body of the message, so a caller that goes on using it takes a
    // reference of its own first. The reply's body remains with Answers() and must not be released
    // by the caller. Null can mean an empty reply or no reply; the count expectation tells the two
    // apart.
    TreeO* check(TreeO* gui) {
        ClearAnswers();
        MsgMessageO* m = ChannelMessage(3, MMGR_MEDIA_TREE_CHECK_REQUEST_MSG, gui);
        MedMgrDispatchMessage(m);
        ObjRelease(&m);
        EXPECT_EQ(Answers().size(), 1u);
        if (Answers().empty())
            return nullptr;
        EXPECT_EQ(Answers()[0].type, MMGR_MEDIA_TREE_CHECK_REPLY_MSG);
        return static_cast<TreeO*>(Answers()[0].body);
    }

    // Expected sizes are written by the same formatter the tree text is compared with, so a change
    // of number format does not break the tree test.
    static std::string bytes(int64_t n) {
        char b[64];
        MedUtilFormatBytes(b, int32_t(sizeof b), n);
        return b;
    }
};

// Every item is asked about through MedMethodUserMayAccessMedia(), with the user switched between
// rows. Group membership ignores case, media of no group and blank media are open to each user
// here, and a bad media, one without a record and a plain slot are refused even to a user with all
// groups.
TEST_F(MediaTreeTest, MediaAccessFollowsTheUsersGroupsAndTheMediaStatus) {
    TreeNodeO* lib = onlineLibrary("LIB");
    auto media = [&](int32_t slot, int32_t status, const char* group) {
        TreeNodeO* m = slotMedia(lib, slot, status);
        storeRecord(m, 100, 0, group);
        return MedDevTreeItem(m);
    };
    MedMgrItemO* offsite = media(1, MEDMGR_MEDIA_VALID, "OFFSITE");
    MedMgrItemO* loose = media(2, MEDMGR_MEDIA_VALID, "");
    // Belongs to Vault, yet is expected to be allowed to a user limited to Offsite: being blank
    // outweighs the group.
    MedMgrItemO* blank = media(3, MEDMGR_MEDIA_BLANK, "Vault");
    MedMgrItemO* vault = media(4, MEDMGR_MEDIA_VALID, "Vault");
    // Has no group, as loose has, so only its status can be the cause of the refusal.
    MedMgrItemO* bad = media(5, MEDMGR_MEDIA_BAD, "");
    // Sits in the library, but no record is stored for it, so there is no group to judge by.
    MedMgrItemO* unrecorded = MedDevTreeItem(slotMedia(lib, 6));
    // The parent of a media node is the slot itself, an item that is not a media.
    MedMgrItemO* slot = MedDevTreeItem(slotMedia(lib, 7)->parent);

    struct Case {
        const char* user;
        User who;
        std::vector<MedMgrItemO*> allowed, refused;
    };
    User limited;
    // Spelled differently from the record's "OFFSITE" on purpose, to show that the comparison
    // ignores case.
    limited.groups = {"Offsite"};
    User everything;
    everything.all = true;
    User silent;
    silent.answers = false;
    User refusing;
    refusing.success = false;
    // A refused request must not count even when its answer says all groups; without this line the
    // case could pass with the success flag ignored.
    refusing.all = true;
    User anonymous;
    anonymous.cookie = false;
    // The last three rows end alike: with no valid answer from the auditor the user is treated as
    // having no groups, which leaves the ungrouped and the blank media.
    const Case cases[] = {
        {"limited to Offsite", limited, {offsite, loose, blank}, {vault, bad, unrecorded, slot}},
        {"all groups", everything, {offsite, loose, blank, vault}, {bad, unrecorded, slot}},
        {"auditor silent", silent, {loose, blank}, {offsite, vault}},
        {"request refused", refusing, {loose, blank}, {offsite, vault}},
        {"channel without logon", anonymous, {loose, blank}, {offsite, vault}},
    };
    for (const Case& c : cases) {
        gUser = c.who;
        // The action number does not matter here; the message is needed for its channel, from
        // which the user's logon is found.
        MsgMessageO* m = request(0, {}, nullptr);
        for (MedMgrItemO* item : c.allowed)
            EXPECT_EQ(MedMethodUserMayAccessMedia(m, item), 1) << c.user << " " << MedUtilGetItemName(item);
        for (MedMgrItemO* item : c.refused)
            EXPECT_EQ(MedMethodUserMayAccessMedia(m, item), 0) << c.user << " " << MedUtilGetItemName(item);
        ObjRelease(&m);
    }
}

// Groups come first, then the ungrouped media sorted by their stored label ignoring case. The
// stored data covers each form of the text: with and without usage, barcode and foreign mark.
TEST_F(MediaTreeTest, TheMediaTreeListsTheUsersGroupsThenUngroupedMediaByLabel) {
    stored("G1", "Offsite");
    stored("G2", "Vault");
    stored("G3", "alpha");
    // 25 used and 75 left make 25 of 100, hence "25% used" followed by what is left.
    stored("beta", "", 25, 75);
    // A foreign media shows no usage although 40 and 60 are stored. It sorts as TAPE1, after
    // gamma; sorting by the shown text "FOREIGN:TAPE1" would put it before gamma.
    stored("TAPE1", "", 40, 60, true, "B1");
    // Used -1 marks it as never scanned, so the 500 left is not shown either.
    stored("Alpha2", "", -1, 500);
    // With nothing left the text stops after "100% used".
    stored("gamma", "", 100, 0, false, "B7");
    // Has neither label nor group, and is expected to be missing from the tree.
    stored("", "");
    TreeNodeO* lib = onlineLibrary("LIB");
    // The one listed media that is also in the device tree, which is why delta alone has state 2.
    TreeNodeO* inLib = slotMedia(lib, 1);
    MedMgrMediaO* m = record(inLib, 0, 0, "", "delta");
    ObjRelease(&m);
    // The tree shows the spelling of the media records, "Offsite" and "alpha", not the user's.
    // Nowhere gets no node because no media names it, and Vault is left out because the user lacks
    // it.
    gUser.groups = {"offsite", "ALPHA", "Nowhere"};
    auto [type, tree] = open();
    ASSERT_EQ(type, PLUGIN_UPDATE_TREE_MSG) << (tree.empty() ? "" : tree[0]);
    EXPECT_EQ(tree, (std::vector<std::string>{
                        "alpha [1005401] s0", /* groups in the media database's order */
                        "Offsite [1005401] s0",
                        "Alpha2 [1005210] s0",
                        "beta 25% used " + bytes(75) + " left [1005210] s0",
                        "delta [1005210] s2",
                        "gamma (B7) 100% used [1005210] s0",
                        "FOREIGN:TAPE1 (B1) [1005210] s0",
                    }));
    gUser.all = true;
    // Three groups, now with Vault, and five labelled media make 8.
    EXPECT_EQ(open().second.size(), 8u) << "every group with all groups";
}

// Each case breaks one link of the chain from channel to logon to auditor and expects one error
// message with its reason, so that the GUI is not left waiting. A silent and a refusing auditor
// give the same text.
TEST_F(MediaTreeTest, ActionFiftyAlwaysAnswers) {
    struct Case {
        const char* name;
        bool onChannel;
        User who;
        const char* reason;
    };
    User anonymous;
    anonymous.cookie = false;
    User silent;
    silent.answers = false;
    User refusing;
    refusing.success = false;
    const Case cases[] = {
        {"not on a channel", false, User{}, "Open media request must be on a channel"},
        {"no logon", true, anonymous, "No auth cookie for channel"},
        {"auditor silent", true, silent, "Failed to get root nodes for media tree"},
        {"refused", true, refusing, "Failed to get root nodes for media tree"},
    };
    for (const Case& c : cases) {
        gUser = c.who;
        auto [type, text] = open(c.onChannel);
        EXPECT_EQ(type, PLUGIN_ERROR_MSG) << c.name;
        EXPECT_EQ(text, std::vector<std::string>{c.reason}) << c.name;
    }
}

// MedMethodAddMediaBackups() walks the media by position and adds one child for each unbroken run
// of a backup, so a backup can appear more than once. It returns 1 when children were added and 0
// when the media holds none.
TEST_F(MediaTreeTest, BackupsOfAMediaAreRunsOfSegmentsAndIndexesByPosition) {
    UniqueT mid = stored("T1");
    Stored a = store({.client = "alpha"});
    Stored b = store({.client = "beta"});
    Stored gone = store({.client = "gone"});
    // Puts a segment of the backup's first stream at the given position; the positions, not the
    // order of the calls, are what the runs are built from.
    auto on = [&](const Stored& s, int32_t position) {
        MedMgrSegmentInfoO* seg = Segment(mid, s.streams[0], 0, 10);
        seg->BackupId = s.backupId;
        seg->Position = position;
        EXPECT_EQ(MedDbAddSegment(seg), 1);
        ObjRelease(&seg);
    };
    on(a, 1);
    on(a, 2);
    on(b, 3);
    on(gone, 4);
    on(b, 5);
    // Comes after segments of beta, so alpha starts a second run here. The unused position 6 plays
    // no part in that.
    on(a, 7);
    indexOn(a.backupId, mid); /* position 0: before everything */
    // Removes the backup's record while its segment stays at position 4, between the two of beta.
    // It must neither show up as a child nor split beta's run.
    MedDbDeleteBackup(&gone.backupId);
    MedMgrMediaO* record = nullptr;
    ASSERT_EQ(MedDbFindMedia(&record, &mid), 1);
    TreeO* tree = TreeNewFromPool(MemGetDefaultPoolId());
    GuiTreeDataO* node = MedMgrRestoreNewTreeData(0);
    TreeNodeO* top = TreeAddRootItem(node, tree);
    // The tree holds the node from here, so the local reference is given up.
    ObjRelease(&node);
    EXPECT_EQ(MedMethodAddMediaBackups(top, record), 1);
    std::vector<std::string> kids;
    for (TreeNodeO* n = top->firstChild; n != nullptr; n = n->next)
        kids.push_back(hv::orNull(static_cast<GuiTreeDataO*>(n->object)->view.text));
    // The expected text is taken from the stored record through the same description function,
    // which keeps the test independent of its wording.
    auto description = [](const Stored& s) {
        MedMgrBackupRecordO* r = nullptr;
        EXPECT_EQ(MedDbFindBackup(&r, &s.backupId), 1);
        std::string d = hv::orNull(MedUtilBackupDescription(r));
        ObjRelease(&r);
        return d;
    };
    /* index and segments 1, 2 of a; 3 of b (4 expired, run goes on); 7 of a again */
    EXPECT_EQ(kids, (std::vector<std::string>{description(a), description(b), description(a)}));
    EXPECT_TRUE(top->open);
    ObjRelease(&tree);
    // A media with a record but no segment or index gives the other result, 0.
    UniqueT bare = stored("T2");
    MedMgrMediaO* empty = nullptr;
    ASSERT_EQ(MedDbFindMedia(&empty, &bare), 1);
    tree = TreeNewFromPool(MemGetDefaultPoolId());
    node = MedMgrRestoreNewTreeData(0);
    top = TreeAddRootItem(node, tree);
    ObjRelease(&node);
    EXPECT_EQ(MedMethodAddMediaBackups(top, empty), 0);
    ObjRelease(&tree);
    ObjRelease(&empty);
    ObjRelease(&record);
}

// The check takes the open state from the GUI's tree but the contents from a new look at the
// user's groups: Vault disappears although it was open, and Offsite comes back open with G1, which
// the GUI's tree did not hold.
TEST_F(MediaTreeTest, ATreeCheckReopensWhatTheGuiHadOpenAndTheUserMayStillSee) {
    stored("G1", "Offsite");
    stored("V1", "Vault");
    stored("loose");
    gUser.groups = {"Offsite", "Vault"};
    auto [type, first] = open();
    ASSERT_EQ(type, PLUGIN_UPDATE_TREE_MSG);
    /* the GUI's tree: both groups opened */
    TreeO* gui = static_cast<PluginUpdateTreeO*>(Answers()[0].body)->tree;
    // The tree belongs to the recorded answer, and check() clears the answers before it sends;
    // this reference keeps the tree alive until the release further down.
    ObjIncRefCount(gui);
    for (TreeNodeO* n = gui->first; n != nullptr; n = n->next)
        if (static_cast<GuiTreeDataO*>(n->object)->view.value == MEDTREE_TYPE_GROUP)
            TreeNodeOpen(n);
    // The changed case shows that the open group is still recognised when the user's spelling
    // differs from the tree's.
    gUser.groups = {"offsite"}; /* Vault is taken from the user */
    // A second reference, which goes with the message; the first one stays with the test.
    ObjIncRefCount(gui);
    TreeO* checked = check(gui);
    ASSERT_NE(checked, nullptr);
    EXPECT_EQ(lines(checked),
              (std::vector<std::string>{"+Offsite [1005401] s0", "  G1 [1005210] s0", "loose [1005210] s0"}));
    ObjRelease(&gui);

    /* what the check cannot answer gets an empty reply */
    ClearAnswers();
    // Borrows an action request and changes only its type, so the body is an action object where a
    // tree is expected.
    MsgMessageO* m = request(0, {}, nullptr);
    m->type = MMGR_MEDIA_TREE_CHECK_REQUEST_MSG;
    MedMgrDispatchMessage(m);
    ObjRelease(&m);
    ASSERT_EQ(Answers().size(), 1u);
    EXPECT_EQ(Answers()[0].type, MMGR_MEDIA_TREE_CHECK_REPLY_MSG);
    EXPECT_EQ(Answers()[0].body, nullptr) << "a body that is not a tree";
    // With a valid but empty tree as the body, the missing answer of the auditor is the only
    // reason left for the empty reply.
    gUser.answers = false;
    EXPECT_EQ(check(TreeNewFromPool(MemGetDefaultPoolId())), nullptr) << "no tree for the logon";
}

} // namespace
} // namespace medtest

namespace medtest {
namespace {

// The scan context hangs on the library's extensions and lists the media still awaited. Each
// notice naming the right library and scan strikes its media off, and the last one removes the
// context; notices that do not match leave the list alone.
TEST_F(MediaTreeTest, ALibraryScanCompletesWhenItsLastMediaIsReported) {
    TreeNodeO* lib = onlineLibrary("LIB");
    MedMgrItemO* first = MedDevTreeItem(slotMedia(lib, 1));
    MedMgrItemO* second = MedDevTreeItem(slotMedia(lib, 2));
    MedMgrItemO* library = MedDevTreeItem(lib);
    UniqueT scanId = newId();
    MedMgrLibScanContextO* scan = nullptr;
    ObjCreate(&scan, MedMgrLibScanContextO, MEDMGR_LIB_SCAN_CONTEXT_MAGIC, MEDMGR_LIB_SCAN_CONTEXT_FORMAT,
              MemGetDefaultPoolId());
    scan->scanId = scanId;
    scan->library = dup("LIB");
    // Holds the item ids still to be reported, which is the count that pending() reads.
    scan->items = Ids({first->uItemId, second->uItemId});
    scan->queued = 2;
    if (library->oExtensions == nullptr)
        library->oExtensions = ListNewFromPool(0, MemGetDefaultPoolId());
    ListAddLastItem(library->oExtensions, scan);
    // Sends a notice through the dispatcher as a local message, so the whole path is tested from
    // the message type on.
    auto notice = [](const UniqueT& item, const UniqueT& id, const char* name) {
        MedMgrLibMediaScanO* n = nullptr;
        ObjCreate(&n, MedMgrLibMediaScanO, MEDMGR_LIB_MEDIA_SCAN_MAGIC, MEDMGR_LIB_MEDIA_SCAN_FORMAT,
                  MemGetDefaultPoolId());
        n->itemId = item;
        n->scanId = id;
        n->library = dup(name);
        MsgMessageO* m = nullptr;
        MsgCreate(&m, MsgLocalAddress(), MEDMGR_LIB_MEDIA_SCAN_MSG, n);
        ObjRelease(&n);
        MedMgrDispatchMessage(m);
        ObjRelease(&m);
    };
    // Gives the number of media still awaited, or -1 when the library no longer carries this very
    // context. That keeps an early completion apart from an empty list.
    auto pending = [&] {
        return MedUtilExtension(library->oExtensions, MEDMGR_LIB_SCAN_CONTEXT_MAGIC) == scan
                   ? scan->items->count
                   : -1;
    };
    notice(first->uItemId, newId(), "LIB");
    EXPECT_EQ(pending(), 2) << "a notice of an earlier scan";
    notice(first->uItemId, scanId, "NOLIB");
    EXPECT_EQ(pending(), 2) << "a library that is not there";
    // The first notice with media, scan and library all matching takes the count from 2 to 1.
    notice(first->uItemId, scanId, "LIB");
    EXPECT_EQ(pending(), 1);
    // The same notice again must not count twice, or the scan would complete with the second media
    // still outstanding.
    notice(first->uItemId, scanId, "LIB");
    EXPECT_EQ(pending(), 1) << "media no longer in the list";
    ObjRelease(&scan); /* the library's extension holds it from here */
    notice(second->uItemId, scanId, "LIB");
    // The context is looked up by its magic rather than through scan, whose reference was given up
    // above and which may be gone by now.
    EXPECT_EQ(MedUtilExtension(library->oExtensions, MEDMGR_LIB_SCAN_CONTEXT_MAGIC), nullptr) << "completed";
}

} // namespace
} // namespace medtest
