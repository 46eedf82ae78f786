/*
 * Allocating and deallocating volumes of a silo library from the GUI's screen, in-process:
 * the volume label rule (prefix, digits, value and maximum), ranges by last label and by
 * count with their refusals, a "%" in a label taken as plain text, the forced probe after an
 * allocation (a count of 0 included), and a deallocation that leaves a volume in a bay where
 * it is while its allocation goes.
 */
#include <set>

#include "medsilovols.h"
#include "../../../tests/restorefixture.h"

namespace medtest {
namespace {

// Checks how silo volumes are allocated and deallocated, first the label parser on its own and
// then the two screens. In SiloTest, act() sends an action by its number and stores the screen
// that comes back, answer() fills that screen in and presses a button, and shown() reduces the
// reply to one string. An empty string stands for a screen or an accepted input, other text for
// the message shown. Results are then compared with the library's volume map, its media nodes and,
// in one test, the database table.
TEST(VolumeLabel, Rule) {
    struct Case {
        const char* label;
        bool valid;
        uint32_t value, maximum;
        const char* pattern;
    };
    // The digits at the end of the label give value, width and maximum: AB0009 has four, so value
    // 9, maximum 9999 and a four-digit pattern. Earlier digits belong to the prefix, as in A1B22.
    // Nine digits are accepted and ten refused, and a label without trailing digits has no number
    // at all.
    const Case cases[] = {
        {"AB0009", true, 9, 9999, "AB%04lu"},
        {"AB09", true, 9, 99, "AB%02lu"},
        {"7", true, 7, 9, "%01lu"},
        {"X999999999", true, 999999999, 999999999, "X%09lu"},
        {"X1234567890", false, 0, 0, ""},
        {"NODIGITS", false, 0, 0, ""},
        {"", false, 0, 0, ""},
        {"AB%n01", true, 1, 99, "AB%n%02lu"},
        {"A1B22", true, 22, 99, "A1B%02lu"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        uint32_t value = 0, maximum = 0;
        char pattern[96] = "";
        EXPECT_EQ(MedMethodParseVolumeLabel(&value, &maximum, pattern, int32_t(sizeof pattern), c.label),
                  c.valid ? 1 : 0);
        // For a refused label only the return value is checked; value, maximum and pattern are not
        // looked at.
        if (!c.valid)
            continue;
        EXPECT_EQ(value, c.value);
        EXPECT_EQ(maximum, c.maximum);
        EXPECT_STREQ(pattern, c.pattern);
    }
    char label[80];
    // The percent sequence of the prefix comes out unchanged, as plain characters, and just the
    // number part is replaced.
    ASSERT_EQ(MedMethodVolumeLabel(label, int32_t(sizeof label), "AB%n01", 2), 1);
    EXPECT_STREQ(label, "AB%n02");
    // 1000 still fits the four digits of AB0990, so the width stays the same.
    ASSERT_EQ(MedMethodVolumeLabel(label, int32_t(sizeof label), "AB0990", 1000), 1);
    EXPECT_STREQ(label, "AB1000");
    // Six characters and a terminator do not fit into four bytes, which must be reported as 0
    // rather than as a shortened label.
    EXPECT_EQ(MedMethodVolumeLabel(label, 4, "AB0990", 991), 0);
}

// Two libraries are set up: lib_ gets the class and kind bit of a silo, while robot_ stays as
// onlineLibrary made it and serves as the library the actions must refuse.
class SiloTest : public RestoreTest {
protected:
    void SetUp() override {
        RestoreTest::SetUp();
        lib_ = onlineLibrary("ACS");
        MedMgrItemO* item = MedDevTreeItem(lib_);
        item->head.value = MEDMGR_CLASS_ACSLS;
        item->lKindBit = MEDMGR_KIND_ACSLS;
        robot_ = onlineLibrary("ROBOT");
    }

    void TearDown() override {
        ObjRelease(&screen_);
        RestoreTest::TearDown();
    }

    static MsgMessageO* onChannel(int32_t type, void* body) { return medtest::ChannelMessage(5, type, body); }

    /* act - the action on the node; the first label of the message screen, or "" for the
     * screen of the action (kept) */
    std::string act(int32_t number, TreeNodeO* node) {
        MedMgrDoActionO* body = nullptr;
        ObjCreate(&body, MedMgrDoActionO, PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT,
                  MemGetDefaultPoolId());
        body->action = number;
        // The path holds a single element, the id of the node's item. The list takes its own
        // reference to it, so the one made here is released.
        ListO* path = ListNewFromPool(0, MemGetDefaultPoolId());
        void* unique = ObjUniqueNewInternal(&MedDevTreeItem(node)->uItemId);
        ListAddLastItem(path, unique);
        ObjRelease(&unique);
        // Ownership of the list passes to the body, and the body goes with the message, so
        // releasing the message is enough.
        body->path = path;
        ClearAnswers();
        MsgMessageO* m = onChannel(PLUGIN_DO_ACTION_MSG, body);
        MedMethodDoAction(m, body);
        ObjRelease(&m);
        return shown();
    }

    // The first screen in the answers decides. The action's own screen is stored with a reference
    // and gives an empty string; a message gives its first label; no screen at all gives a text
    // that matches no expected refusal.
    std::string shown() {
        for (Answer& a : Answers()) {
            if (a.type == PLUGIN_DISPLAY_SCREEN_MSG) {
                ObjRelease(&screen_);
                screen_ = static_cast<PlgScreenO*>(a.body);
                ObjIncRefCount(screen_);
                return "";
            }
            if (a.type == PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG) {
                auto* s = static_cast<PlgScreenO*>(a.body);
                return hv::orNull(
                    static_cast<LabelO*>(static_cast<ScreenItemO*>(s->tree->first->object)->typePart)->text);
            }
        }
        return "(no reply)";
    }

    /* answer - OK with the first label, the mode's radio button and the second text */
    std::string answer(int32_t mode, const std::string& first, const std::string& second,
                       int32_t tag = MEDMETHOD_TAG_OK) {
        // Both texts are written whatever the mode, and the loop below selects exactly one of the
        // three radio buttons.
        TreeO* tree = screen_->tree;
        auto text = [&](int32_t t, const std::string& value) {
            auto* e = static_cast<EditBoxO*>(PlgGetScreenTreeItemFromUserTag(tree, t)->typePart);
            MemFree(&e->text);
            e->text = StrDuplicateIntoPool(value.c_str(), MemGetDefaultPoolId());
        };
        text(MEDSILO_TAG_FIRST, first);
        text(MEDSILO_TAG_SECOND, second);
        for (int32_t t : {MEDSILO_TAG_SINGLE, MEDSILO_TAG_LAST, MEDSILO_TAG_COUNT})
            static_cast<RadioButtonO*>(PlgGetScreenTreeItemFromUserTag(tree, t)->typePart)->selected =
                t == mode;
        ClearAnswers();
        PressOnScreen(5, tag, tree);
        // A message screen means a refusal and is returned as its text. Without one, the input
        // counts as accepted only if the sole answer closes the screen; other combinations give
        // "(unexpected)", so they cannot pass for success.
        for (Answer& a : Answers())
            if (a.type == PLUGIN_DISPLAY_DISPOSABLE_SCREEN_MSG)
                return shown();
        return Answers().size() == 1 && Answers()[0].type == PLUGIN_CLOSE_SCREEN_MSG ? "" : "(unexpected)";
    }

    std::set<std::string> allocated() {
        std::set<std::string> out;
        auto* map = static_cast<ListO*>(MedDevTreeItem(lib_)->oVolumeMap);
        // A library without a volume map counts as one with nothing allocated.
        for (ListNodeO* n = map != nullptr ? map->first : nullptr; n != nullptr; n = n->next)
            out.insert(static_cast<MedMgrAllocatedMediaO*>(n->item)->Barcode);
        return out;
    }

    void clear() {
        // allocated() returns a copy, so freeing entries does not disturb the list being walked.
        for (const std::string& b : allocated())
            MedUtilFreeAllocatedMedia(lib_, b.c_str());
    }

    TreeNodeO* find(const char* label) {
        TreeNodeO* media = nullptr;
        return MedUtilFindMediaNodeByVolumeId(&media, lib_, label) == 1 ? media : nullptr;
    }

    PlgScreenO* screen_ = nullptr;
    TreeNodeO *lib_ = nullptr, *robot_ = nullptr;
};

// Builds the expected labels with zero padding: prefix AB, 990 to 1000 and four digits give AB0990
// up to AB1000, eleven labels.
std::set<std::string> range(const char* prefix, int from, int to, int digits) {
    std::set<std::string> out;
    for (int n = from; n <= to; ++n) {
        char label[32];
        snprintf(label, sizeof label, "%s%0*d", prefix, digits, n);
        out.insert(label);
    }
    return out;
}

TEST_F(SiloTest, AllocateByTable) {
    struct Case {
        int32_t mode;
        const char* first;
        const char* second;
        const char* refusal; /* "" when accepted */
        std::set<std::string> volumes;
    };
    const int32_t single = MEDSILO_TAG_SINGLE, last = MEDSILO_TAG_LAST, count = MEDSILO_TAG_COUNT;
    // A range may be given backwards, as AB0009 to AB0003. From AB9990 ten volumes end exactly at
    // 9999, while eleven would need 10000 and are refused. First and last label must agree in
    // prefix and number of digits, so AB09 does not go with AB100. A single label needs no number,
    // a range does.
    const Case cases[] = {
        {last, "AB0009", "AB0003", "", range("AB", 3, 9, 4)},
        {count, "AB0990", "10", "", range("AB", 990, 999, 4)},
        {count, "AB0990", "11", "", range("AB", 990, 1000, 4)},
        {count, "AB9990", "11", "Count out of range", {}},
        {count, "AB9990", "10", "", range("AB", 9990, 9999, 4)},
        {count, "AB0001", "-1", "Count out of range", {}},
        {last, "AB09", "AB100", "Incompatable first and last labels", {}},
        {last, "AB09", "CD10", "Incompatable first and last labels", {}},
        {count, "AB0001", "3x", "Count is not a number", {}},
        {count, "AB0001", "", "Count is not a number", {}},
        {count, "AB0001", "0", "", {}},
        {count, "AB%n01", "2", "", {"AB%n01", "AB%n02"}},
        {single, "NODIGITS", "", "", {"NODIGITS"}},
        {count, "NODIGITS", "2", "Invalid first label", {}},
        {last, "AB01", "ABC", "Invalid last label", {}},
        {count, "X1234567890", "1", "Invalid first label", {}},
        {single, "", "", "Invalid label", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.first) + " / " + c.second);
        clear();
        // A non-zero mark, so that a probe time reset to 0 can be told from one left alone.
        MedDevTreeItem(lib_)->lLastProbe = 12345;
        ASSERT_EQ(act(105, lib_), "");
        EXPECT_EQ(std::string(hv::orNull(screen_->title)), "Allocate Media");
        EXPECT_EQ(answer(c.mode, c.first, c.second), c.refusal);
        EXPECT_EQ(allocated(), c.volumes);
        // an allocation forces the probe; a refusal leaves everything as it was
        EXPECT_EQ(MedDevTreeItem(lib_)->lLastProbe, c.refusal[0] == '\0' ? 0 : 12345);
        // Once the screen has been answered, no callback may remain registered for it, whether the
        // input was accepted or refused.
        EXPECT_EQ(ObjMapSize(goMedMgrCallbacks), 0);
    }
    // Cancel allocates nothing
    ASSERT_EQ(act(105, lib_), "");
    EXPECT_EQ(answer(count, "AB0001", "5", MEDMETHOD_TAG_CANCEL), "");
    EXPECT_EQ(allocated(), std::set<std::string>{});
}

TEST_F(SiloTest, OnlySiloLibrariesAndDeallocateNeedsAllocations) {
    // robot_ is no silo, so both actions fail before a screen is shown. On lib_ the second action
    // fails for another reason: nothing is allocated yet.
    EXPECT_EQ(act(105, robot_), "Unable to identify changer");
    EXPECT_EQ(act(106, robot_), "Unable to identify changer");
    EXPECT_EQ(act(106, lib_), "No Allocated media available");
}

TEST_F(SiloTest, DeallocateLeavesAVolumeInABay) {
    for (const char* b : {"VOL001", "VOL002", "VOL003", "VOL009"})
        ASSERT_EQ(MedUtilAllocateMedia(lib_, b), 1);
    TreeNodeO* inBay = find("VOL002");
    ASSERT_NE(inBay, nullptr);
    // The slot has to be looked up before the move, because afterwards the medium's storage node
    // is the bay, as the last check of this part shows. Removing the slot leaves the bay as the
    // one place that holds the medium.
    TreeNodeO* slot = nullptr;
    MedDevTreeStorageNode(&slot, inBay);
    TreeNodeO* d = onlineDrive(lib_, 1, "medhost");
    TreeNodeO* b = d->parent;
    MedDevTreeMoveNode(d, inBay);
    MedDevTreeRemoveStorageNode(&slot);

    ASSERT_EQ(act(106, lib_), "");
    EXPECT_EQ(std::string(hv::orNull(screen_->title)), "Deallocate Media");
    // The range runs from VOL003 back to VOL001, so it covers VOL002 in the bay but not VOL009.
    EXPECT_EQ(answer(MEDSILO_TAG_LAST, "VOL003", "VOL001"), "");
    EXPECT_EQ(allocated(), std::set<std::string>{"VOL009"});
    EXPECT_EQ(find("VOL001"), nullptr);
    EXPECT_EQ(find("VOL003"), nullptr);
    EXPECT_EQ(find("VOL002"), inBay);
    TreeNodeO* holder = nullptr;
    ASSERT_EQ(MedDevTreeStorageNode(&holder, inBay), 1);
    EXPECT_EQ(holder, b);

    // a single empty label removes nothing
    ASSERT_EQ(act(106, lib_), "");
    EXPECT_EQ(answer(MEDSILO_TAG_SINGLE, "", ""), "");
    EXPECT_EQ(allocated(), std::set<std::string>{"VOL009"});
    ASSERT_EQ(act(106, lib_), "");
    EXPECT_EQ(answer(MEDSILO_TAG_SINGLE, "VOL009", ""), "");
    EXPECT_EQ(allocated(), std::set<std::string>{});
    EXPECT_EQ(find("VOL009"), nullptr);
}

TEST_F(SiloTest, ARangeDeallocatesTheFirstMediumOfEachLabelAndItsRow) {
    // Five volumes allocated, and a second medium read with the barcode of the third in a slot
    // of its own: the range takes each label's first medium in the tree's order, as a single
    // label would, and every label's allocation with its row of the AllocatedMedia table.
    for (const std::string& b : range("VOL", 1, 5, 3))
        ASSERT_EQ(MedUtilAllocateMedia(lib_, b.c_str()), 1);
    // Remembered before the twin exists, while the label still leads to one medium.
    TreeNodeO* allocatedOne = find("VOL003");
    TreeNodeO* twin = slotMedia(lib_, 40);
    MedMgrItemO* item = MedDevTreeItem(twin);
    MemFree(&item->pszBarcode);
    item->pszBarcode = StrDuplicateIntoPool("VOL003", MemGetDefaultPoolId());
    item->lBarcodeState = MEDMGR_BARCODE_READ;
    TreeNodeO* first = find("VOL003");
    ASSERT_NE(first, nullptr);
    // Which of the two comes first depends on the tree's order, so the test asks find() instead of
    // assuming it.
    TreeNodeO* second = first == twin ? allocatedOne : twin; /* the one a single label leaves */
    // Reads the labels from the database table, not from the library's map, so that both can be
    // checked. The callback returns 1 to go on to the next row.
    auto rows = []() {
        std::set<std::string> out;
        ScanAllocatedMediaTable(
            [](void* r, void* context) {
                static_cast<std::set<std::string>*>(context)->insert(
                    static_cast<MedMgrAllocatedMediaO*>(r)->Barcode);
                return 1;
            },
            &out);
        return out;
    };
    ASSERT_EQ(rows(), range("VOL", 1, 5, 3));

    ASSERT_EQ(act(106, lib_), "");
    EXPECT_EQ(answer(MEDSILO_TAG_COUNT, "VOL001", "5"), "");
    EXPECT_EQ(allocated(), std::set<std::string>{});
    EXPECT_EQ(rows(), std::set<std::string>{});
    for (const char* gone : {"VOL001", "VOL002", "VOL004", "VOL005"})
        EXPECT_EQ(find(gone), nullptr) << gone;
    EXPECT_EQ(find("VOL003"), second) << "the later medium of the label stays";

    // the one left goes with the label again; there is no allocation left to free
    ASSERT_EQ(act(106, lib_), "No Allocated media available");
    // The screen opens only when something is allocated, so VOL009 is added for that. The range
    // from VOL003 to VOL009 then also takes in the leftover medium, and labels in between that
    // have neither medium nor allocation do no harm.
    ASSERT_EQ(MedUtilAllocateMedia(lib_, "VOL009"), 1);
    ASSERT_EQ(act(106, lib_), "");
    EXPECT_EQ(answer(MEDSILO_TAG_LAST, "VOL003", "VOL009"), "");
    EXPECT_EQ(find("VOL003"), nullptr);
    EXPECT_EQ(find("VOL009"), nullptr);
    EXPECT_EQ(rows(), std::set<std::string>{});
}

} // namespace
} // namespace medtest
