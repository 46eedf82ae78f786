// Stanza screens in-process: a screen built from option stanzas, entries made on its items
// as a user would, and the read-back into the stanzas; the button row judged item by item.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/strwrap.h"
#include "core/trace.h"
#include "coretest.h"
#include "gui/guistanza.h"
#include "hvtest.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::string>>;

// Screen parts hold strings that are later released with MemFree, so a literal can't be stored in
// them directly. This makes a copy in the default pool that can be.
char* dup(const char* text) {
    return StrDuplicateIntoPool(text, MemGetDefaultPoolId());
}

// A test describes its options with option(), turns them into a screen with build(), changes
// entries on the items and calls update(), after which value() reads the stanzas again. Items are
// addressed by tag, and tags follow the order of the option() calls, starting at 1, so adding an
// option in the middle of a test shifts the tags behind it.
class GuiStanza : public hvtest::CoreTest {
protected:
    GuiStanza() {
        checkBlocks_ = false; /* kind templates and the catalogue cache are made on first use */
        traceLevel_ = TRACE_LIBVERBOSE;
    }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        options_ = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
    }
    void TearDown() override {
        MemFree(&error_);
        // The screen's userData points at the options list, so the screen goes first, while that
        // list still exists.
        ObjRelease(&screen_);
        ObjRelease(&options_);
        hvtest::CoreTest::TearDown();
    }
    // One home object is made before the first test and deleted after the last, so a test can't
    // count on finding it fresh.
    static void SetUpTestSuite() { home_ = new hvtest::TempHome; }
    static void TearDownTestSuite() {
        delete home_;
        home_ = nullptr;
    }

    // Appends one option to options_. It has to run before build(), since its place in the list
    // decides the tag of its item, and the title is what value() looks for afterwards.
    void option(const char* title, const Keys& keys) {
        StnzT* stanza = nullptr;
        StnzCreate(&stanza, "Options", title, 4);
        /* A keyword given twice is one key with two values. */
        std::vector<std::pair<std::string, std::vector<std::string>>> grouped;
        for (const auto& [keyword, value] : keys) {
            // Only neighbours are merged: {"Range", "0"}, {"Range", "100"} becomes one key with
            // two values, while a keyword that returns after a different one would start a second
            // key.
            if (grouped.empty() || grouped.back().first != keyword)
                grouped.push_back({keyword, {}});
            grouped.back().second.push_back(value);
        }
        for (const auto& [keyword, list] : grouped) {
            StnzKeyT* key = nullptr;
            StnzCreateKey(&key, keyword.c_str(), 2);
            for (const std::string& v : list)
                StnzAddValueToKey(&key, v.c_str());
            StnzAddKeyToStanza(&stanza, &key);
        }
        ObjStanzaO* object = ObjStanzaNew(stanza);
        // The push gets the address of the pointer and no release follows, so the list is left as
        // the holder of the stanza object.
        ListPushLastItemInternal(options_, reinterpret_cast<void**>(&object));
    }

    // Reads the stanza and not the screen, so it shows what update() really wrote. The odd results
    // are told apart: "(none)" is the default passed for a missing Value, "(null)" means no text
    // came back, and "no such option" means the title is unknown.
    std::string value(const char* title) {
        for (ListNodeO* n = options_->first; n != nullptr; n = n->next) {
            StnzT* s = static_cast<ObjStanzaO*>(n->item)->stanza;
            if (std::string(s->title) == title) {
                char* text = nullptr;
                StnzGetString(s, "Value", "(none)", &text);
                std::string out = text != nullptr ? text : "(null)";
                MemFree(&text);
                return out;
            }
        }
        return "no such option";
    }

    std::vector<std::string> values(const std::vector<const char*>& titles) {
        std::vector<std::string> out;
        for (const char* t : titles)
            out.push_back(value(t));
        return out;
    }

    ScreenItemO* item(int32_t tag) { return PlgGetScreenItemFromUserTag(screen_, tag); }
    // The cast is unchecked, so T must fit the option's Type: ComboBoxO for Combo, ChangePwdO for
    // NewPassword, EncStringO for EncString. An unknown tag gives null.
    template <typename T> T* part(int32_t tag) {
        ScreenItemO* i = item(tag);
        return i != nullptr ? static_cast<T*>(i->typePart) : nullptr;
    }
    // Stands in for typing into both fields of an entry with a confirmation. The old strings are
    // freed first, and different texts for a and b produce the mismatch case.
    void confirm(char** entry, char** confirmation, const char* a, const char* b) {
        MemFree(entry);
        MemFree(confirmation);
        *entry = dup(a);
        *confirmation = dup(b);
    }

    // Expects screen_ to be null, so a test that builds twice releases the first screen in
    // between. The id reported by the call is kept in last_, which serves as the anchor for the
    // button row.
    int32_t build() {
        int32_t last = 0;
        int32_t result = GuiCreateScreenFromStnzList(&screen_, options_, 0, &last);
        last_ = last;
        return result;
    }
    int32_t update() {
        // Drops the message of an earlier call, so that error_ afterwards belongs to this update
        // alone.
        MemFree(&error_);
        return GuiUpdateStnzListFromScreen(screen_, &error_);
    }

    static hvtest::TempHome* home_;
    ListO* options_ = nullptr;
    PlgScreenO* screen_ = nullptr;
    char* error_ = nullptr;
    int32_t last_ = 0;
};

hvtest::TempHome* GuiStanza::home_ = nullptr;

TEST_F(GuiStanza, EntriesAreWrittenBackByTypeIntoTheirStanzas) {
    // An entry is written back times its Multiplier: 4 on this item becomes 4 * 1024 = 4096. "one"
    // has the multiplier 1 and "count" has none, and both store a plain 4.
    option(
        "kib",
        {{"Type", "Range"}, {"Value", "2048"}, {"Multiplier", "1024"}, {"Range", "0"}, {"Range", "1048576"}});
    // The type is spelled in lower case here, and the entry must still be handled as a range.
    option("count", {{"Type", "range"}, {"Value", "2"}, {"Range", "0"}, {"Range", "100"}});
    option("one", {{"Type", "Range"}, {"Value", "2"}, {"Multiplier", "1"}, {"Range", "0"}, {"Range", "100"}});
    option("name", {{"Type", "String"}, {"Value", "old"}});
    option("flag", {{"Type", "CheckBox"}, {"Value", "false"}, {"Label", "Flag"}});
    option("pick", {{"Type", "Combo"}, {"Value", "a"}, {"Range", "a"}, {"Range", "b"}});
    option("note", {{"Type", "Label"}, {"Value", "as is"}});
    option("pw", {{"Type", "NewPassword"}, {"Value", "stored-old"}});
    ASSERT_EQ(build(), 1);
    // update() passes the screen but no list, so the read-back depends on this pointer to reach
    // the stanzas.
    EXPECT_EQ(screen_->userData, options_);
    EXPECT_NE(last_, 0);

    PlgSetIntegerInScreen(screen_, 1, 4);
    PlgSetIntegerInScreen(screen_, 2, 4);
    PlgSetIntegerInScreen(screen_, 3, 4);
    PlgSetStringInScreen(screen_, 4, "new name");
    PlgSetBooleanInScreen(screen_, 5, 1);
    auto* combo = part<ComboBoxO>(6);
    ASSERT_NE(combo, nullptr);
    // The combo's text is set in the item part itself, so the string already there has to be freed
    // before it is replaced.
    MemFree(&combo->text);
    combo->text = dup("b");
    ASSERT_EQ(update(), 1);
    EXPECT_EQ(values({"kib", "count", "one", "name", "flag", "pick", "note"}),
              (std::vector<std::string>{"4096", "4", "4", "new name", "true", "b", "as is"}));
    EXPECT_EQ(value("pw"), "stored-old"); /* an empty entry keeps the password */
    EXPECT_TRUE(hvtest::Traced("CheckBox value is TRUE"));
    EXPECT_TRUE(hvtest::Traced("Update type range"));

    auto* pw = part<ChangePwdO>(8);
    ASSERT_NE(pw, nullptr);
    confirm(&pw->password, &pw->confirmation, "s3cret", "s3cret");
    ASSERT_EQ(update(), 1);
    std::string stored = value("pw");
    EXPECT_NE(stored, "stored-old");
    EXPECT_EQ(stored.find("s3cret"), std::string::npos);
    char* plain = nullptr;
    // The new password is itself the third argument of the decryption, so the stored value opens
    // with the password it holds.
    ASSERT_EQ(SecurityDecryptPassword(&plain, stored.c_str(), "s3cret"), 1);
    EXPECT_STREQ(plain, "s3cret");
    MemFree(&plain);
    // The fixture traces at TRACE_LIBVERBOSE, so this covers the detailed trace of the update as
    // well.
    EXPECT_FALSE(hvtest::TracedContaining("s3cret"));
}

// The items before a mismatch matter most: "first" precedes the faulty entry and must still read
// "before", so confirmations have to be checked ahead of the first write.
TEST_F(GuiStanza, AMismatchingConfirmationChangesNoStanza) {
    option("first", {{"Type", "String"}, {"Value", "before"}});
    option("pw", {{"Type", "NewPassword"}, {"Value", "stored-old"}});
    option("vault", {{"Type", "EncString"}, {"Value", ""}});
    option("last", {{"Type", "String"}, {"Value", "before"}});
    ASSERT_EQ(build(), 1);
    PlgSetStringInScreen(screen_, 1, "after");
    PlgSetStringInScreen(screen_, 4, "after");
    auto* vault = part<EncStringO>(3);
    ASSERT_NE(vault, nullptr);
    confirm(&vault->text, &vault->confirmation, "open sesame", "open sesam");
    EXPECT_EQ(update(), 0);
    ASSERT_NE(error_, nullptr);
    EXPECT_STREQ(error_, "Encrypted string does not match");
    EXPECT_EQ(values({"first", "pw", "vault", "last"}),
              (std::vector<std::string>{"before", "stored-old", "", "before"}));

    auto* pw = part<ChangePwdO>(2);
    // The vault entries still differ from the step above, so two items are wrong now. The message
    // is about the password, which is item 2 and comes before the vault, item 3.
    confirm(&pw->password, &pw->confirmation, "abc", "abd");
    EXPECT_EQ(update(), 0);
    EXPECT_STREQ(error_, "Confirm new password does not match password");
    EXPECT_EQ(value("first"), "before");

    /* Matching entries: the string is stored encrypted for this machine. */
    confirm(&pw->password, &pw->confirmation, "", "");
    confirm(&vault->text, &vault->confirmation, "open sesame", "open sesame");
    ASSERT_EQ(update(), 1);
    EXPECT_EQ(values({"first", "pw", "last"}), (std::vector<std::string>{"after", "stored-old", "after"}));
    std::string stored = value("vault");
    EXPECT_EQ(stored.find("open sesame"), std::string::npos);
    char* plain = nullptr;
    // No password is passed here, unlike the NewPassword value, which needs one to be decrypted.
    ASSERT_EQ(PlgDecryptEncString(&plain, stored.c_str()), 1);
    EXPECT_STREQ(plain, "open sesame");
    MemFree(&plain);
}

TEST_F(GuiStanza, ATreeReadBackContinuesTheCallersNumbering) {
    option("a", {{"Type", "String"}, {"Value", "x"}});
    option("b", {{"Type", "String"}, {"Value", "y"}});
    ASSERT_EQ(build(), 1);
    /* The screen's own items are tagged 1 and 2; a caller that numbered one item before
       them reads from 2 on, so "a" takes the entry tagged 2 and "b" finds none. */
    PlgSetStringInScreen(screen_, 2, "second");
    // The counter holds the number of items already used up and is raised once per option: "a"
    // reads tag 2, "b" looks for tag 3 and keeps "y", and the counter ends at 3 although "b" had
    // no entry.
    int32_t counter = 1;
    ASSERT_EQ(GuiUpdateStnzListFromTree(&error_, &counter, options_, screen_->tree), 1);
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(values({"a", "b"}), (std::vector<std::string>{"second", "y"}));

    EXPECT_EQ(GuiUpdateStnzListFromTree(&error_, &counter, nullptr, screen_->tree), 0);
    EXPECT_TRUE(hvtest::Traced("Stanza List invalid"));
    // options_ is a real object of another kind, so the cast exercises the check of the object's
    // kind without reading stray memory.
    EXPECT_EQ(GuiUpdateStnzListFromTree(&error_, &counter, options_, reinterpret_cast<TreeO*>(options_)), 0);
    EXPECT_TRUE(hvtest::Traced("Display tree invalid"));
    EXPECT_EQ(GuiUpdateStnzListFromScreen(reinterpret_cast<PlgScreenO*>(options_), &error_), 0);
    PlgScreenO* none = nullptr;
    EXPECT_EQ(GuiCreateScreenFromStnzList(&none, nullptr, 0, nullptr), 0);
    EXPECT_EQ(GuiCreateScreenFromStnzList(nullptr, options_, 0, nullptr), 0);
}

TEST_F(GuiStanza, ButtonsCountDownFromTheTopIdUnderTheirAnchor) {
    option("a", {{"Type", "String"}, {"Value", "x"}});
    ASSERT_EQ(build(), 1);
    ASSERT_EQ(GuiAddButtonsToStanzaScreen(screen_, last_, 4, nullptr), 1);
    // Four buttons use 39999 down to 39996, and the manager takes the next id below them, 39995.
    ScreenItemO* manager = PlgGetScreenItem(screen_, 39995);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(manager->type, 20);
    EXPECT_EQ(static_cast<RowColO*>(manager->typePart)->first, 4);
    for (int32_t side : {PLG_SIDE_RIGHT, PLG_SIDE_BOTTOM}) {
        // The side constants count from 1 and the array from 0, hence the minus one.
        auto* at = static_cast<AttachmentTypeO*>(manager->position->sides[side - 1]);
        ASSERT_NE(at, nullptr);
        EXPECT_EQ(std::vector<int32_t>({at->type, at->position, at->target, at->offset}),
                  std::vector<int32_t>({2, 100, 0, 5}));
    }
    // Without a label list each place brings its own label. Ids fall as places rise: "  OK  " at
    // place 0 has 39999 and "-" at place 3 has 39996.
    const char* labels[] = {"  OK  ", "Cancel", "Defaults", "-"};
    TreeNodeO* row = PlgGetScreenTreeNodeFromId(screen_->tree, 39995);
    ASSERT_NE(row, nullptr);
    int32_t i = 0;
    for (TreeNodeO* child = row->firstChild; child != nullptr; child = child->next, ++i) {
        auto* button = static_cast<ScreenItemO*>(child->object);
        EXPECT_EQ(button->type, 12);
        EXPECT_EQ(button->id, 39999 - i);
        EXPECT_STREQ(static_cast<PushButtonO*>(button->typePart)->label, labels[i]);
        ASSERT_NE(button->actions, nullptr);
        auto* action = static_cast<ActionO*>(button->actions->first->item);
        EXPECT_EQ(std::vector<int32_t>({action->code, action->type}), std::vector<int32_t>({39999 - i, 5}));
    }
    // Makes sure that the loop really met four buttons, since a missing child would otherwise pass
    // unnoticed.
    EXPECT_EQ(i, 4);
    ScreenItemO* anchor = PlgGetScreenItem(screen_, last_);
    ASSERT_NE(anchor->position, nullptr);
    auto* below = static_cast<AttachmentTypeO*>(anchor->position->sides[PLG_SIDE_BOTTOM - 1]);
    ASSERT_NE(below, nullptr);
    // The anchor is tied to the manager's id as its target, whereas the manager's own sides name
    // no target and use position 100.
    EXPECT_EQ(std::vector<int32_t>({below->type, below->position, below->target, below->offset}),
              std::vector<int32_t>({3, 0, 39995, 5}));

    /* A short label list: the rest keep the labels of their places. */
    ObjRelease(&screen_);
    ASSERT_EQ(build(), 1);
    ListO* given = nullptr;
    StrValueListFromString(&given, "Save,Quit");
    ASSERT_EQ(GuiAddButtonsToStanzaScreen(screen_, last_, 3, given), 1);
    ObjRelease(&given);
    EXPECT_STREQ(static_cast<PushButtonO*>(PlgGetScreenItem(screen_, 39999)->typePart)->label, "Save");
    EXPECT_STREQ(static_cast<PushButtonO*>(PlgGetScreenItem(screen_, 39998)->typePart)->label, "Quit");
    EXPECT_STREQ(static_cast<PushButtonO*>(PlgGetScreenItem(screen_, 39997)->typePart)->label, "Defaults");
    EXPECT_NE(PlgGetScreenItem(screen_, 39996), nullptr); /* the manager of three */

    // Zero buttons, a negative anchor id and a null screen are each refused with 0.
    EXPECT_EQ(GuiAddButtonsToStanzaScreen(screen_, last_, 0, nullptr), 0);
    EXPECT_EQ(GuiAddButtonsToStanzaScreen(screen_, -1, 2, nullptr), 0);
    EXPECT_EQ(GuiAddButtonsToStanzaScreen(nullptr, last_, 2, nullptr), 0);
}

} // namespace
