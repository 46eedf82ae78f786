// Screens in-process: ids, placement, ranges and look-ups judged on the serialised and
// rebuilt screen; item values by type, setters and the combo refill; a screen rebuilt in
// another process; the retired item kind dropped on reading; encrypted strings bound to the
// home (the machine) that stored them.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

namespace {

/* ---- Roles: encrypt or decrypt in the home given by HVHOME (one machine each) ---- */

int encStringRole(const std::string& role, const std::string& home) {
    // A role runs before main and without a fixture, so it sets up the library context itself.
    // Exit codes 20 and 21 tell a failed set-up from a failed encryption.
    if (ContextInitialize() != 1)
        return 20;
    if (role == "encrypt") {
        char* text = nullptr;
        if (!PlgEncryptEncString(&text, "Sesame-42"))
            return 21;
        hvtest::WriteFile(home + "/stored.txt", text);
        MemFree(&text);
        return 0;
    }
    // Read from the directory above the home, where the test puts a copy, so that both machines
    // are given the same stored value.
    std::string stored = hvtest::ReadFile(home + "/../stored.txt");
    // The variable starts with a text of its own, which shows whether a failed decryption leaves
    // the caller's string alone: the file then reads "0 caller's text".
    char* text = StrDuplicateIntoPool("caller's text", MemGetDefaultPoolId());
    int32_t result = PlgDecryptEncString(&text, stored.c_str());
    // The result goes into the file and the exit status stays 0 even when decryption fails, so the
    // test can tell a refused value from a role that did not run.
    hvtest::WriteFile(home + "/decrypted.txt", std::to_string(result) + " " + text);
    MemFree(&text);
    return 0;
}

// Takes over before main when the test below runs this binary again with a role set; _exit then
// ends the process before any test can start.
struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (!role.name.empty())
            _exit(encStringRole(role.name, role.home));
    }
};
RoleHook gRoleHook;

class PlgScreen : public hvtest::CoreTest {
protected:
    /* Kind templates stay for the process's life; objects must all go. */
    PlgScreen() {
        checkBlocks_ = false;
        // Set in the constructor, before the fixture's set-up runs, because many tests here look
        // for messages in the trace.
        traceLevel_ = TRACE_LIBVERBOSE;
    }
    void TearDown() override {
        // The screen has to go before the base class finishes, since objects left over count
        // against the test.
        ObjRelease(&screen_);
        CoreTest::TearDown();
    }

    // Gives up the previous screen first, so a pointer from an earlier call is dead after the next
    // one. The fixture keeps the reference and the caller must not release it.
    PlgScreenO* fresh(int32_t kind = PLG_SCREEN_DISPLAY) {
        ObjRelease(&screen_);
        EXPECT_EQ(PlgCreateScreen(&screen_, kind), 1);
        return screen_;
    }

    PlgScreenO* screen_ = nullptr;
};

/* rebuilt - the object serialised and read back, as another process receives it */
template <typename T> T* rebuilt(T* object) {
    // A failed size is reported but still gets a one-byte buffer, so the calls below have a valid
    // address. The caller owns the object that comes back and must release it.
    int32_t size = ObjSerializedSize(object);
    EXPECT_GT(size, 0);
    std::vector<char> bytes(size_t(size > 0 ? size : 1));
    EXPECT_NE(ObjSerializeToMemorySized(object, bytes.data(), size), 0);
    void* back = nullptr;
    EXPECT_NE(ObjReconstructFromMemorySized(&back, bytes.data(), size), 0);
    return static_cast<T*>(back);
}

std::string labelOf(TreeNodeO* node) {
    // Usable on label nodes only: the type part is cast without a look at the item's type.
    auto* item = static_cast<ScreenItemO*>(node->object);
    return static_cast<LabelO*>(item->typePart)->text;
}

TEST_F(PlgScreen, IdsPlacementAndLookupsSurviveSerialisation) {
    PlgScreenO* s = fresh();
    int32_t a = -1, b = -1, c = -1, child = -1;
    // Ids are the base 5000 plus a counter that starts at 1, so the first three items get 5001,
    // 5002 and 5003.
    ASSERT_EQ(PlgCreateLabel(s, &a, 0, "A"), 1);
    ASSERT_EQ(PlgCreateLabel(s, &b, 0, "B"), 1);
    ASSERT_EQ(PlgCreateGroupBox(s, &c, 0, "C"), 1);
    EXPECT_EQ(a, 5001);
    EXPECT_EQ(b, 5002);
    EXPECT_EQ(c, 5003);
    ASSERT_EQ(PlgCreateLabel(s, &child, c, "under C"), 1);
    EXPECT_EQ(PlgAddUserTag(s, b, 77), 1);
    // The first id names the item that gets the action, the second is the code it reports; here
    // both are the child.
    EXPECT_EQ(PlgAddAction(s, child, child, PLG_ACTION_CALLBACK), 1);
    PositionO* position = nullptr;
    ASSERT_EQ(PlgCreatePosition(&position, s, a), 1);
    // Sides are numbered from 1, so side 3 is found as sides[2] when the screen is read back, and
    // side 5 is out of range and refused.
    EXPECT_EQ(PlgSetPosition(position, 3, PLG_ATTACH_PERCENT, 5, 0, 0), 1);
    EXPECT_EQ(PlgSetPosition(position, 5, PLG_ATTACH_PERCENT, 5, 0, 0), 0);
    ObjRelease(&position);

    // A missing parent adds nothing, uses no number and leaves the id variable alone.
    int32_t orphan = -1;
    EXPECT_EQ(PlgCreateLabel(s, &orphan, 4242, "nowhere"), 0);
    EXPECT_EQ(orphan, -1);
    EXPECT_EQ(PlgHideScreenItem(s, 4242), 0);
    EXPECT_TRUE(hvtest::Traced("Failed to find plg screen item 4242 to hide"));

    PlgScreenO* back = rebuilt(s);
    ASSERT_TRUE(ObjCheckType(back, PLG_SCREEN_MAGIC));
    // Four items were made, counting from 1, and the orphan took no number, so the next free one
    // is 5.
    EXPECT_EQ(back->itemCounter, 5);
    TreeNodeO* first = back->tree->first;
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first->next, nullptr);
    ASSERT_NE(first->next->next, nullptr);
    // Root-level items after the first stand in reverse order of creation: A, C, B.
    EXPECT_EQ(labelOf(first), "A");
    EXPECT_EQ(static_cast<ScreenItemO*>(first->next->object)->id, c);
    EXPECT_EQ(labelOf(first->next->next), "B");
    EXPECT_EQ(first->next->next->next, nullptr);
    // The tag and id look-ups are made on the rebuilt tree, so they also prove that tags and
    // parentage were stored.
    EXPECT_EQ(PlgGetScreenTreeItemFromUserTag(back->tree, 77)->id, b);
    ScreenItemO* under = PlgGetScreenTreeItemFromId(back->tree, child);
    ASSERT_NE(under, nullptr);
    auto* action = static_cast<ActionO*>(under->actions->first->item);
    EXPECT_EQ(action->code, child);
    EXPECT_EQ(action->type, PLG_ACTION_CALLBACK);
    auto* top = static_cast<AttachmentTypeO*>(PlgGetScreenTreeItemFromId(back->tree, a)->position->sides[2]);
    ASSERT_NE(top, nullptr);
    EXPECT_EQ(top->type, PLG_ATTACH_PERCENT);
    EXPECT_EQ(top->position, 5);

    int32_t found = 0;
    EXPECT_EQ(PlgGetScreenItemIdFromScreenAndUserTag(&found, back, 77), 1);
    EXPECT_EQ(found, b);
    EXPECT_EQ(PlgGetScreenItemIdFromScreenAndUserTag(&found, back, 78), 0);
    ObjRelease(&back);
}

TEST_F(PlgScreen, IdRangeIsSetOnlyBeforeTheFirstItemAndClampsAtItsTop) {
    PlgScreenO* s = fresh();
    // The base is just below the 5000 from which default ids count, and is refused.
    EXPECT_EQ(PlgSetScreenItemRange(s, 4999, 6001), 0);
    // This range leaves room for one id: the first item gets 6000 + 1 = 6001, and the second would
    // get 6002 but is held at the top. From there on ids are no longer unique.
    ASSERT_EQ(PlgSetScreenItemRange(s, 6000, 6001), 1);
    int32_t first = -1, second = -1;
    ASSERT_EQ(PlgCreateLabel(s, &first, 0, "one"), 1);
    // Checked between the two items, to show that reaching the top is quiet and only passing it is
    // traced.
    EXPECT_FALSE(hvtest::Traced("Plugin screen max item id exceeded"));
    ASSERT_EQ(PlgCreateLabel(s, &second, 0, "two"), 1);
    EXPECT_EQ(first, 6001);
    EXPECT_EQ(second, 6001);
    EXPECT_TRUE(hvtest::Traced("Plugin screen max item id exceeded"));
    // Refused because items exist already, although the range itself is higher than the one in
    // use.
    EXPECT_EQ(PlgSetScreenItemRange(s, 7000, 8000), 0);
    PlgScreenO* back = rebuilt(s);
    EXPECT_EQ(back->idBase, 6000);
    EXPECT_EQ(back->highestId, 6001);
    ObjRelease(&back);

    // Without an id variable an item keeps 0 but uses up a number; a multi-column list so
    // made takes the counter itself.
    s = fresh();
    ASSERT_EQ(PlgCreateLabel(s, nullptr, 0, "no id"), 1);
    // The number after the parent says how many heading texts follow and must match them. The
    // label took number 1 and this list takes 2, used as its id without the base, so the next item
    // gets 5003.
    ASSERT_EQ(PlgCreateWizzyList(s, nullptr, 0, 3, "Name", "Size", "Date"), 1);
    int32_t next = -1;
    ASSERT_EQ(PlgCreateLabel(s, &next, 0, "next"), 1);
    EXPECT_EQ(next, 5003);
    ScreenItemO* wizzy = PlgGetScreenItem(s, 2);
    ASSERT_NE(wizzy, nullptr);
    ListO* headings = static_cast<WizzyListO*>(wizzy->typePart)->headings;
    ASSERT_EQ(headings->count, 3);
    EXPECT_STREQ(ObjGetString(headings->first->item), "Name");
    EXPECT_STREQ(ObjGetString(headings->last->item), "Date");
}

/* A value read as text ("-" for none, b:/i: prefixes for the other kinds). */
std::string shown(void* value) {
    // Uses up the caller's reference: the value is released here once its text is taken. An object
    // of another kind gives an empty string, which differs from the "-" for no value.
    if (value == nullptr)
        return "-";
    std::string out;
    if (ObjCheckType(value, OBJ_STRING_MAGIC))
        out = ObjGetString(value);
    else if (ObjCheckType(value, OBJ_BOOLEAN_MAGIC))
        out = "b:" + std::to_string(ObjGetBoolean(value));
    else if (ObjCheckType(value, OBJ_INTEGER_MAGIC))
        out = "i:" + std::to_string(ObjGetInteger(value));
    ObjRelease(&value);
    return out;
}

// The last argument picks the rule by which the value is read, 0 or 1; the two can differ for a
// combo box. The value starts as null, so a look-up that fails is shown as "-".
std::string valueByTag(PlgScreenO* s, int32_t tag, int32_t returned) {
    void* value = nullptr;
    PlgGetScreenItemValueFromUserTag(&value, s, tag, returned);
    return shown(value);
}

TEST_F(PlgScreen, ValuesByItemType) {
    PlgScreenO* s = fresh();
    int32_t id = -1;
    // Tags whatever item id names at the time. A failed creation leaves the variable alone, so the
    // -1 set before each one keeps a tag from landing on the item made before it.
    auto tagLast = [&](int32_t tag) { PlgAddUserTag(s, id, tag); };

    int32_t combo = -1;
    // The 2 selects an entry counted from 1, before any entry exists; once a, b and c are added it
    // means b. The second box has 0, no selection, and so no value although it has an entry.
    ASSERT_EQ(PlgCreateComboBox(s, &combo, 0, 2, 0, 20), 1);
    PlgAddUserTag(s, combo, 1);
    for (const char* t : {"a", "b", "c"})
        PlgCreateComboItem(s, nullptr, combo, t);
    int32_t none = -1;
    PlgCreateComboBox(s, &none, 0, 0, 0, 20);
    PlgAddUserTag(s, none, 2);
    PlgCreateComboItem(s, nullptr, none, "x");
    id = -1, PlgCreateEditBox(s, &id, 0, 100, 20, 1, "typed"), tagLast(3);
    id = -1, PlgCreateNumInputWithRange(s, &id, 0, 7, 10, 0, 4), tagLast(4);
    id = -1, PlgCreateSelectionItem(s, &id, 0, "check", 1), tagLast(5);
    id = -1, PlgCreateDateInput(s, &id, 0, 86400), tagLast(6);
    id = -1, PlgCreateChangePwd(s, &id, 0), tagLast(7);
    ChangePwdO* pwd = static_cast<ChangePwdO*>(PlgGetScreenItem(s, id)->typePart);
    // The two texts differ in one character, a zero for an o, so the item must not give a value.
    // They are allocated from the pool because they are freed with MemFree further down.
    pwd->password = StrDuplicateIntoPool("new-one", MemGetDefaultPoolId());
    pwd->confirmation = StrDuplicateIntoPool("new-0ne", MemGetDefaultPoolId());
    id = -1, PlgCreateLabel(s, &id, 0, "just a label"), tagLast(8);
    id = -1, PlgCreateListBox(s, &id, 0, 1), tagLast(9);

    struct Case {
        int32_t tag;
        const char* screenRule;
        const char* returnedRule;
    };
    for (const Case& c : {Case{1, "b", "b"}, Case{2, "-", "-"}, Case{3, "typed", "typed"},
                          Case{4, "i:7", "i:7"}, Case{5, "b:1", "b:1"}, Case{6, "i:86400", "i:86400"},
                          Case{7, "-", "-"}, Case{8, "-", "-"}, Case{9, "-", "-"}}) {
        SCOPED_TRACE(c.tag);
        EXPECT_EQ(valueByTag(s, c.tag, 0), c.screenRule);
        EXPECT_EQ(valueByTag(s, c.tag, 1), c.returnedRule);
    }
    // The variable still holds the list box's id, the last item made, so one less is the label
    // made just before it.
    EXPECT_TRUE(hvtest::Traced("Value unavailable for item Id " + std::to_string(id - 1)));
    EXPECT_TRUE(hvtest::Traced("WARNING: Get value of ListBox - list boxes have no value!Y"));

    // Equal texts make the new password a value.
    MemFree(&pwd->confirmation);
    pwd->confirmation = StrDuplicateIntoPool("new-one", MemGetDefaultPoolId());
    EXPECT_EQ(valueByTag(s, 7, 1), "new-one");

    // The two combo rules differ once the selected text and number disagree.
    auto* part = static_cast<ComboBoxO*>(PlgGetScreenItem(s, combo)->typePart);
    MemFree(&part->text);
    // The selected number stays 2 while the text changes: rule 1 now gives the text, rule 0 still
    // finds entry 2, which is "b".
    part->text = StrDuplicateIntoPool("typed by the user", MemGetDefaultPoolId());
    EXPECT_EQ(valueByTag(s, 1, 1), "typed by the user");
    EXPECT_EQ(valueByTag(s, 1, 0), "b");

    int32_t n = 0;
    // The range of this input runs from 0 to 10: 11 is refused and leaves the 7 in place, while
    // 10, the limit itself, is accepted.
    EXPECT_EQ(PlgSetIntegerInScreen(s, 4, 11), 0);
    EXPECT_EQ(PlgGetIntegerFromScreen(&n, s, 4), 1);
    EXPECT_EQ(n, 7);
    EXPECT_EQ(PlgSetIntegerInScreen(s, 4, 10), 1);
    EXPECT_EQ(PlgGetIntegerFromScreen(&n, s, 4), 1);
    EXPECT_EQ(n, 10);
    EXPECT_EQ(PlgGetIntegerFromScreen(&n, s, 99), 0);
    EXPECT_TRUE(hvtest::Traced("User tag 99 not found"));
    // The tag belongs to a number input, so a setter for strings refuses it.
    EXPECT_EQ(PlgSetStringInScreen(s, 4, "text"), 0);
}

TEST_F(PlgScreen, RadioButtonsAndComboEntriesTakeOnlyTrue) {
    PlgScreenO* s = fresh();
    int32_t group = -1, first = -1, second = -1, combo = -1, entry = -1;
    PlgCreateRadioMgr(s, &group, 0);
    PlgCreateRadioButton(s, &first, group, "one", 1);
    PlgCreateRadioButton(s, &second, group, "two", 0);
    PlgAddUserTag(s, first, 1);
    PlgAddUserTag(s, second, 2);
    // A button cannot be switched off by itself. Setting the second one to true is what clears the
    // first, as the two reads below show.
    EXPECT_EQ(PlgSetBooleanInScreen(s, 2, 0), 0);
    EXPECT_EQ(PlgSetBooleanInScreen(s, 2, 1), 1);
    int32_t flag = -1;
    EXPECT_EQ(PlgGetBooleanFromScreen(&flag, s, 1), 1);
    EXPECT_EQ(flag, 0);
    EXPECT_EQ(PlgGetBooleanFromScreen(&flag, s, 2), 1);
    EXPECT_EQ(flag, 1);

    PlgCreateComboBox(s, &combo, 0, 1, 0, 10);
    PlgAddUserTag(s, combo, 3);
    PlgCreateComboItem(s, nullptr, combo, "p");
    PlgCreateComboItem(s, &entry, combo, "q");
    PlgAddUserTag(s, entry, 4);
    EXPECT_EQ(PlgSetBooleanInScreen(s, 4, 0), 0);
    // The entry is set, but the change shows in its parent: the box gets number 2, since q is the
    // second entry, and the text "q".
    EXPECT_EQ(PlgSetBooleanInScreen(s, 4, 1), 1);
    auto* part = static_cast<ComboBoxO*>(PlgGetScreenItem(s, combo)->typePart);
    EXPECT_EQ(part->selected, 2);
    EXPECT_STREQ(part->text, "q");
    // A text that matches no entry is still accepted; the selected number then falls to 0.
    EXPECT_EQ(PlgSetStringInScreen(s, 3, "zzz"), 1);
    EXPECT_EQ(part->selected, 0);
}

TEST_F(PlgScreen, ComboRefillKeepsWhatIsListedAndSelectsByText) {
    PlgScreenO* s = fresh();
    int32_t combo = -1;
    PlgCreateComboBox(s, &combo, 0, 1, 0, 10);
    PlgAddUserTag(s, combo, 5);
    PlgCreateComboItem(s, nullptr, combo, "y");
    PlgCreateComboItem(s, nullptr, combo, "z");
    ListO* texts = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    for (const char* t : {"x", "y"}) {
        ObjStringO* o = ObjStringNew(t);
        // Hands the reference to the list, so there is no release of the string here.
        ListPushLastItemInternal(texts, reinterpret_cast<void**>(&o));
    }
    // The box holds y and z and is to hold x and y: z goes, y stays where it is, and x is added
    // behind it. The order becomes y, x, so selecting x gives number 2.
    EXPECT_EQ(PlgSetComboItems(s, 5, texts, "x"), 1);
    EXPECT_EQ(texts->count, 1); /* "y" was taken out of the caller's list */
    TreeNodeO* node = PlgGetScreenNodeFromUserTag(s, 5);
    std::vector<std::string> entries;
    for (TreeNodeO* c = node->firstChild; c != nullptr; c = c->next)
        entries.push_back(static_cast<ComboItemO*>(static_cast<ScreenItemO*>(c->object)->typePart)->text);
    EXPECT_EQ(entries, (std::vector<std::string>{"y", "x"}));
    auto* part = static_cast<ComboBoxO*>(static_cast<ScreenItemO*>(node->object)->typePart);
    EXPECT_EQ(part->selected, 2);
    EXPECT_STREQ(part->text, "x");
    // The selection text is in neither the list nor the box, so the call reports failure.
    EXPECT_EQ(PlgSetComboItems(s, 5, texts, "absent"), 0);
    EXPECT_EQ(PlgSetComboItems(s, 6, texts, "x"), 0);
    EXPECT_TRUE(hvtest::Traced("Cannot find combo box to set children of"));
    ObjRelease(&texts);

    // The list helpers take OBJ_STRING lists (or lists of any kind) only.
    ListO* empty = ListNewFromPool(OBJ_STRING_MAGIC, MemGetDefaultPoolId());
    ListO* lists = ListNewFromPool(LIST_MAGIC, MemGetDefaultPoolId());
    // Both lists are empty, so the difference in the results comes from the item kind each was
    // created for.
    EXPECT_EQ(PlgAddComboItemList(s, combo, empty), 1);
    EXPECT_EQ(PlgAddComboItemList(s, combo, lists), 0);
    ObjRelease(&empty);
    ObjRelease(&lists);
}

TEST_F(PlgScreen, ValueByTagFromListStopsAtTheFirstScreenWithTheTag) {
    ListO* screens = ListNewFromPool(PLG_SCREEN_MAGIC, MemGetDefaultPoolId());
    // The first screen has the tag on a label, which has no value, and the second has it on an
    // edit box that does. A search that went on past the first would return "second".
    for (const char* text : {static_cast<const char*>(nullptr), "second"}) {
        PlgScreenO* s = nullptr;
        PlgCreateScreen(&s, 0);
        int32_t id = -1;
        if (text == nullptr)
            PlgCreateLabel(s, &id, 0, "no value");
        else
            PlgCreateEditBox(s, &id, 0, 10, 10, 1, text);
        PlgAddUserTag(s, id, 9);
        // The list takes over the screen, so releasing the list at the end is enough for both.
        ListPushLastItemInternal(screens, reinterpret_cast<void**>(&s));
    }
    void* value = nullptr;
    EXPECT_EQ(PlgGetValueByTagFromList(&value, screens, 9), 0);
    EXPECT_EQ(value, nullptr);
    ObjRelease(&screens);
}

TEST_F(PlgScreen, ScreenRebuiltInAnotherProcessReadsTheSameValuesByTag) {
    hvtest::TempHome home;
    PlgScreenO* s = fresh();
    int32_t id = -1;
    PlgCreateEditBox(s, &id, 0, 50, 20, 1, "edited");
    PlgAddUserTag(s, id, 11);
    id = -1;
    PlgCreateNumInputWithRange(s, &id, 0, 42, 100, 0, 4);
    PlgAddUserTag(s, id, 12);
    int32_t combo = -1;
    PlgCreateComboBox(s, &combo, 0, 2, 0, 10);
    PlgAddUserTag(s, combo, 13);
    PlgCreateComboItem(s, nullptr, combo, "a");
    PlgCreateComboItem(s, nullptr, combo, "b");
    std::string file = home.file("screen.obj");
    // The child is to know the screen from this file alone, so it has to be complete before the
    // child starts.
    ASSERT_EQ(ObjSerializeToFile(s, file.c_str()), 1);
    std::string out = home.file("values.txt");
    // Exit code 2 means that the file could not be rebuilt, 3 that one of the three tagged values
    // could not be read. The values themselves go back through a second file.
    int child = hvtest::StartChild([&] {
        void* object = nullptr;
        if (!ObjReconstructFromFile(&object, file.c_str()))
            return 2;
        auto* back = static_cast<PlgScreenO*>(object);
        char* text = nullptr;
        int32_t number = 0;
        char* chosen = nullptr;
        if (!PlgGetStringFromScreen(&text, back, 11) || !PlgGetIntegerFromScreen(&number, back, 12) ||
            !PlgGetStringFromScreen(&chosen, back, 13))
            return 3;
        hvtest::WriteFile(out, std::string(text) + " " + std::to_string(number) + " " + chosen);
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(child, std::chrono::seconds(30)), 0);
    // The combo box was stored with number 2 selected, and its second entry is b.
    EXPECT_EQ(hvtest::ReadFile(out), "edited 42 b");
}

TEST_F(PlgScreen, RetiredItemKindIsDroppedWhenRead) {
    hvtest::TempHome home;
    std::string file = home.file("old.obj");
    // The old shape is made and stored by another process: here the kind must be unused
    // when its translator is registered.
    int child = hvtest::StartChild([&] {
        ScreenItemO* item = nullptr;
        ObjCreate(&item, ScreenItemO, SCREEN_ITEM_MAGIC, SCREEN_ITEM_FORMAT, MemGetDefaultPoolId());
        item->type = PLG_ITEM_LABEL;
        item->further = ObjNewInternal(OBJ_SIZE_UNSPECIFIED, GUI_SCREEN_ITEM_MAGIC, GUI_SCREEN_ITEM_FORMAT,
                                       nullptr, MemGetDefaultPoolId());
        // Exits with 0 only if the old object was really made and the item was stored, so that the
        // reading below cannot succeed on an item that never had one.
        return item->further != nullptr && ObjSerializeToFile(item, file.c_str()) == 1 ? 0 : 2;
    });
    ASSERT_EQ(hvtest::WaitExit(child, std::chrono::seconds(30)), 0);
    // Registered after the child has written the file: from here on, reading this kind goes
    // through the translator, which leaves a null in place of the object while the item around it
    // survives.
    ASSERT_EQ(ObjSetTranslatorInternal(OBJ_SIZE_UNSPECIFIED, GUI_SCREEN_ITEM_MAGIC, GUI_SCREEN_ITEM_FORMAT,
                                       nullptr, GuiScreenItemTranslator),
              1);
    void* object = nullptr;
    ASSERT_EQ(ObjReconstructFromFile(&object, file.c_str()), 1);
    auto* item = static_cast<ScreenItemO*>(object);
    ASSERT_TRUE(ObjCheckType(item, SCREEN_ITEM_MAGIC));
    EXPECT_EQ(item->type, PLG_ITEM_LABEL);
    EXPECT_EQ(item->further, nullptr);
    EXPECT_TRUE(hvtest::Traced("Get a GUI_SCREEN_ITEM with descriptor 'p;p;i;i;i;i;b;b;b;i;o;p;p;b;p;'"));
    ObjRelease(&object);
}

TEST_F(PlgScreen, AboutScreenStacksItsLinesUnderTheTitleAndEndsWithOk) {
    PlgScreenO* about = nullptr;
    ASSERT_EQ(PlgBuildAboutScreen(&about, "Halvoren", "Version 7", "Copyright"), 1);
    PlgScreenO* back = rebuilt(about);
    ObjRelease(&about);
    EXPECT_STREQ(back->title, "About");
    std::vector<ScreenItemO*> items;
    // Only the nodes at root level are gathered; children of an item would not be counted.
    for (TreeNodeO* n = back->tree->first; n != nullptr; n = n->next)
        items.push_back(static_cast<ScreenItemO*>(n->object));
    ASSERT_EQ(items.size(), 4u); /* three labels and the button; no bitmap */
    // Root-level order is the first item, then the others newest first.
    ScreenItemO* first = items[0];
    EXPECT_EQ(first->type, PLG_ITEM_LABEL);
    // The title line hangs from the top edge: side 3 at 0 percent with an offset of 10.
    auto* top = static_cast<AttachmentTypeO*>(first->position->sides[2]);
    EXPECT_EQ(top->type, PLG_ATTACH_PERCENT);
    EXPECT_EQ(top->position, 0);
    EXPECT_EQ(top->offset, 10);
    // The button was created last, so it comes straight after the first item.
    ScreenItemO* ok = items[1];
    EXPECT_EQ(ok->type, PLG_ITEM_PUSH_BUTTON);
    EXPECT_STREQ(static_cast<PushButtonO*>(ok->typePart)->label, "OK");
    auto* action = static_cast<ActionO*>(ok->actions->first->item);
    EXPECT_EQ(action->type, PLG_ACTION_CLOSE);
    // The close action reports the button's own id as its code.
    EXPECT_EQ(action->code, ok->id);
    // The button's upper side is attached to another item and not to a percentage, so it moves
    // with the lines above it.
    auto* below = static_cast<AttachmentTypeO*>(ok->position->sides[2]);
    EXPECT_EQ(below->type, PLG_ATTACH_ITEM);
    EXPECT_EQ(below->offset, 14);

    PluginScreenCallbackO* callback = nullptr;
    ObjCreate(&callback, PluginScreenCallbackO, PLUGIN_SCREEN_CALLBACK_MAGIC, PLUGIN_SCREEN_CALLBACK_FORMAT,
              MemGetDefaultPoolId());
    callback->tree = back->tree;
    // The callback and the screen now share one tree and each gives up a reference when released;
    // without this extra one the tree would be released once too often.
    ObjIncRefCount(back->tree);
    // No item has the tag yet, and -1 says so. The tag is then added through the screen and found
    // through the callback, because the tree is shared.
    EXPECT_EQ(PlgGetScreenItemIdFromUserTag(callback, 404), -1);
    PlgAddUserTag(back, ok->id, 404);
    EXPECT_EQ(PlgGetScreenItemIdFromUserTag(callback, 404), ok->id);
    // The tag does exist in this screen, so the -1 comes from the object's kind: a screen passed
    // as a callback must be refused, not read.
    EXPECT_EQ(PlgGetScreenItemIdFromUserTag(reinterpret_cast<PluginScreenCallbackO*>(back), 404), -1);
    ObjRelease(&callback);
    ObjRelease(&back);
}

/* Two homes are two machines: a value stored in one decrypts there only. */
TEST(PlgEncString, StoredValueDecryptsOnlyOnTheMachineThatStoredIt) {
    hvtest::TempHome top;
    std::string self = hvtest::SelfPath();
    for (const char* machine : {"one", "two"})
        mkdir(top.file(machine).c_str(), 0755);
    // Runs this same binary as another machine: HVHOME picks the home, the role makes RoleHook
    // take over, and the status is the role's exit code.
    auto run = [&](const char* machine, const char* role) {
        return hvtest::RunProgram(self, {}, {{"HVHOME", top.file(machine)}, {"HVTEST_ROLE", role}}).status;
    };
    ASSERT_EQ(run("one", "encrypt"), 0);
    // Copied out of the first home to the place where the decrypt role of either machine looks for
    // it.
    hvtest::WriteFile(top.file("stored.txt"), hvtest::ReadFile(top.file("one/stored.txt")));
    std::string stored = hvtest::ReadFile(top.file("stored.txt"));
    // The stored form must not contain the plain text.
    EXPECT_EQ(stored.find("Sesame-42"), std::string::npos);
    ASSERT_EQ(run("one", "decrypt"), 0);
    EXPECT_EQ(hvtest::ReadFile(top.file("one/decrypted.txt")), "1 Sesame-42");
    ASSERT_EQ(run("two", "decrypt"), 0);
    EXPECT_EQ(hvtest::ReadFile(top.file("two/decrypted.txt")), "0 caller's text");

    // The identifier is written once, 0600, as 32 hex digits, and never changes.
    std::string idFile = top.file("one/etc/machine.id");
    struct stat info {};
    ASSERT_EQ(stat(idFile.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    std::string id = hvtest::ReadFile(idFile);
    // 32 digits and a line end make 33 characters, which is why the search below also allows a
    // newline.
    EXPECT_EQ(id.size(), 33u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef\n"), std::string::npos);
    ASSERT_EQ(run("one", "decrypt"), 0);
    EXPECT_EQ(hvtest::ReadFile(idFile), id);

    // A damaged identifier is refused, not replaced: nothing decrypts, nothing is rewritten.
    hvtest::WriteFile(idFile, "not an identifier\n");
    ASSERT_EQ(run("one", "decrypt"), 0);
    EXPECT_EQ(hvtest::ReadFile(top.file("one/decrypted.txt")), "0 caller's text");
    EXPECT_EQ(hvtest::ReadFile(idFile), "not an identifier\n");

    // Another key text makes the stored value unreadable on its own machine too.
    hvtest::WriteFile(idFile, id);
    // The good identifier is back in place before the key text changes, so a failure now can only
    // come from the key.
    mkdir(top.file("one/config").c_str(), 0755);
    hvtest::WriteFile(top.file("one/config/security.cfg"),
                      "[Passwords]\nScreen String Key=Another key text 23 chr\n");
    ASSERT_EQ(run("one", "decrypt"), 0);
    EXPECT_EQ(hvtest::ReadFile(top.file("one/decrypted.txt")), "0 caller's text");
}

} // namespace
