// Stanza screens in-process: option stanzas become rows, judged on the serialised screen;
// the write-back runs on the tree as a GUI would return it. Object cookies.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objserial.h"
#include "core/objwrappers.h"
#include "core/security.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/trace.h"
#include "coretest.h"
#include "plugin/plggui.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"
#include "plugin/plgstnzscreen.h"

namespace {

using Keys = std::vector<std::pair<std::string, std::vector<std::string>>>;

class PlgStnzScreen : public hvtest::CoreTest {
protected:
    PlgStnzScreen() {
        checkBlocks_ = false;
        traceLevel_ = TRACE_LIBVERBOSE;
    }
    void SetUp() override {
        CoreTest::SetUp();
        options_ = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
        PlgCreateScreen(&screen_, PLG_SCREEN_DISPLAY);
    }
    void TearDown() override {
        ObjRelease(&options_);
        ObjRelease(&screen_);
        ObjRelease(&back_);
        CoreTest::TearDown();
    }

    void option(const char* title, const Keys& keys, const char* category = "Options") {
        StnzT* stanza = nullptr;
        StnzCreate(&stanza, category, title, 4);
        for (const auto& [keyword, values] : keys) {
            StnzKeyT* key = nullptr;
            StnzCreateKey(&key, keyword.c_str(), 2);
            for (const std::string& v : values)
                StnzAddValueToKey(&key, v.c_str());
            StnzAddKeyToStanza(&stanza, &key);
        }
        ObjStanzaO* object = ObjStanzaNew(stanza);
        ListPushLastItemInternal(options_, reinterpret_cast<void**>(&object));
    }

    std::string value(const char* title) {
        for (ListNodeO* n = options_->first; n != nullptr; n = n->next) {
            StnzT* s = static_cast<ObjStanzaO*>(n->item)->stanza;
            if (std::string(s->title) == title) {
                char* text = nullptr;
                StnzGetString(s, "Value", "-", &text);
                std::string out = text != nullptr ? text : "(null)";
                MemFree(&text);
                return out;
            }
        }
        return "no such option";
    }

    /* The screen as the GUI gets it. */
    TreeO* sent() {
        ObjRelease(&back_);
        int32_t size = ObjSerializedSize(screen_);
        std::vector<char> bytes(static_cast<size_t>(size));
        ObjSerializeToMemorySized(screen_, bytes.data(), size);
        void* object = nullptr;
        ObjReconstructFromMemorySized(&object, bytes.data(), size);
        back_ = static_cast<PlgScreenO*>(object);
        return back_->tree;
    }

    /* Items of the sent screen in pre-order, as "type:text" or "type#tag". */
    std::vector<ScreenItemO*> items() {
        std::vector<ScreenItemO*> out;
        std::vector<TreeNodeO*> stack;
        TreeO* tree = sent();
        for (TreeNodeO* n = tree->first; n != nullptr;) {
            out.push_back(static_cast<ScreenItemO*>(n->object));
            if (n->firstChild != nullptr) {
                n = n->firstChild;
                continue;
            }
            while (n != nullptr && n->next == nullptr)
                n = n->parent;
            if (n != nullptr)
                n = n->next;
        }
        return out;
    }

    std::vector<std::string> labels() {
        std::vector<std::string> out;
        for (ScreenItemO* item : items())
            if (item->type == PLG_ITEM_LABEL)
                out.push_back(static_cast<LabelO*>(item->typePart)->text);
        return out;
    }

    ListO* options_ = nullptr;
    PlgScreenO* screen_ = nullptr;
    PlgScreenO* back_ = nullptr;
};

TEST_F(PlgStnzScreen, EveryOptionTakesATagAndTheWriteBackFindsTheShownOnes) {
    option("A", {{"Type", {"String"}}, {"Label", {"First"}}, {"Value", {"alpha"}}});
    option("B", {{"Type", {"String"}}, {"View Level", {"5"}}, {"Value", {"hidden"}}});
    option("C", {{"Type", {"range"}}, {"Value", {"120"}}, {"Multiplier", {"60"}}, {"Range", {"0", "600"}}});
    option("not an option", {{"Type", {"String"}}}, nullptr);
    ASSERT_EQ(PlgScreenAddStanzaListToContainer(nullptr, nullptr, screen_, options_, 0, 0), 1);
    EXPECT_EQ(labels(), (std::vector<std::string>{"First", " "}));

    std::map<int32_t, ScreenItemO*> tagged;
    for (ScreenItemO* item : items())
        if (item->userTag != 0)
            tagged[item->userTag] = item;
    ASSERT_EQ(tagged.size(), 2u);
    ASSERT_EQ(tagged.count(1), 1u);
    ASSERT_EQ(tagged.count(3), 1u);
    EXPECT_EQ(tagged[1]->type, PLG_ITEM_EDIT_BOX);
    EXPECT_STREQ(static_cast<EditBoxO*>(tagged[1]->typePart)->text, "alpha");
    auto* range = static_cast<NumericInputWithRangeO*>(tagged[3]->typePart);
    EXPECT_EQ(range->value, 2);
    EXPECT_EQ(range->minimum, 0);
    EXPECT_EQ(range->maximum, 10);

    // The user's edits, in the tree that comes back; the counter starts where it did.
    static_cast<NumericInputWithRangeO*>(tagged[3]->typePart)->value = 5;
    EditBoxO* edit = static_cast<EditBoxO*>(tagged[1]->typePart);
    MemFree(&edit->text);
    edit->text = StrDuplicateIntoPool("omega", MemGetDefaultPoolId());
    int32_t counter = 0;
    PlgScreenUpdateStanzaListFromDisplayTree(&counter, back_->tree, options_, 1);
    EXPECT_EQ(counter, 3);
    EXPECT_EQ(value("A"), "omega");
    EXPECT_EQ(value("B"), "hidden");
    EXPECT_EQ(value("C"), "300");
    EXPECT_EQ(PlgScreenUpdateStanzaListFromDisplayTree(nullptr, nullptr, options_, 1), 0);
}

TEST_F(PlgStnzScreen, OptionsOfOneTabShareItsPageInTheOrderOfFirstUse) {
    option("one", {{"Type", {"CheckBox"}}, {"Tab Name", {"Second"}}, {"Label", {"x"}}, {"Value", {"true"}}});
    option("two", {{"Type", {"String"}}, {"Tab Name", {"First"}}});
    option("three", {{"Type", {"String"}}, {"Tab Name", {"Second"}}});
    option("four", {{"Type", {"String"}}, {"Tab Name", {"Never"}}, {"View Level", {"9"}}});
    int32_t container = 0;
    ASSERT_EQ(PlgAddStnzListToContainer(&container, nullptr, screen_, options_, 1, 0, 0), 1);
    std::vector<std::string> pages;
    std::map<int32_t, int32_t> pageOfTag; /* tag -> tab page id */
    TreeO* tree = sent();
    TreeNodeO* manager = PlgGetScreenTreeNodeFromId(tree, container);
    ASSERT_NE(manager, nullptr);
    EXPECT_EQ(static_cast<ScreenItemO*>(manager->object)->type, PLG_ITEM_TAB_MGR);
    for (TreeNodeO* page = manager->firstChild; page != nullptr; page = page->next) {
        auto* item = static_cast<ScreenItemO*>(page->object);
        pages.push_back(static_cast<TabPageO*>(item->typePart)->label);
        for (TreeNodeO* row = page->firstChild->firstChild; row != nullptr; row = row->next)
            if (static_cast<ScreenItemO*>(row->object)->userTag != 0)
                pageOfTag[static_cast<ScreenItemO*>(row->object)->userTag] = item->id;
    }
    EXPECT_EQ(pages, (std::vector<std::string>{"Second", "First"}));
    ASSERT_EQ(pageOfTag.size(), 3u);
    EXPECT_EQ(pageOfTag[1], pageOfTag[3]);
    EXPECT_NE(pageOfTag[1], pageOfTag[2]);
}

TEST_F(PlgStnzScreen, CombosFollowTheirRangeAndReadOnlyPasswordsShowOnlyAMask) {
    option("listed", {{"Type", {"Combo"}}, {"Value", {"b"}}, {"Range", {"a", "b"}}});
    option("unlisted", {{"Type", {"Combo"}}, {"Value", {"q"}}, {"Range", {"a", "b"}}});
    option("no value", {{"Type", {"Combo"}}, {"Range", {"a", "b"}}});
    option("Secret",
           {{"Type", {"GetPassword"}}, {"Label", {"Secret"}}, {"Edit Level", {"3"}}, {"Value", {"hunter2"}}});
    option("Plain", {{"Type", {"String"}}, {"Edit Level", {"3"}}, {"Value", {"shown"}}});
    ASSERT_EQ(PlgAddStnzListToContainer(nullptr, nullptr, screen_, options_, 1, 0, 0), 1);
    std::vector<ScreenItemO*> combos;
    for (ScreenItemO* item : items())
        if (item->type == PLG_ITEM_COMBO_BOX)
            combos.push_back(item);
    ASSERT_EQ(combos.size(), 3u);
    EXPECT_EQ(static_cast<ComboBoxO*>(combos[0]->typePart)->selected, 2);
    EXPECT_EQ(combos[0]->userTag, 1);
    EXPECT_EQ(static_cast<ComboBoxO*>(combos[1]->typePart)->selected, 3);
    EXPECT_EQ(static_cast<ComboBoxO*>(combos[1]->typePart)->text, nullptr);
    EXPECT_EQ(combos[2]->userTag, 0);
    EXPECT_TRUE(hvtest::Traced("Create empty Combo box"));
    std::vector<std::string> shown = labels();
    EXPECT_NE(std::find(shown.begin(), shown.end(), PLG_STNZ_SECRET_MASK), shown.end());
    EXPECT_NE(std::find(shown.begin(), shown.end(), "shown"), shown.end());
    EXPECT_EQ(std::find(shown.begin(), shown.end(), "hunter2"), shown.end());
}

TEST_F(PlgStnzScreen, NothingShownSaysSoInEachBuildersWords) {
    option("odd", {{"Type", {"Slider"}}});
    option("enc", {{"Type", {"EncString"}}});
    ASSERT_EQ(PlgScreenAddStanzaListToContainer(nullptr, nullptr, screen_, options_, 0, 0), 1);
    EXPECT_EQ(labels(), (std::vector<std::string>{"No Options"}));
    ObjRelease(&screen_);
    PlgCreateScreen(&screen_, PLG_SCREEN_DISPLAY);
    ObjRelease(&options_);
    options_ = ListNewFromPool(OBJ_STANZA_MAGIC, MemGetDefaultPoolId());
    option("odd", {{"Type", {"Slider"}}});
    int32_t tags = 10;
    ASSERT_EQ(PlgAddStnzListToContainer(nullptr, &tags, screen_, options_, 0, 0, 0), 1);
    EXPECT_EQ(tags, 11);
    EXPECT_EQ(labels(), (std::vector<std::string>{"Nothing to configure"}));
    EXPECT_EQ(PlgAddStnzListToContainer(nullptr, nullptr, nullptr, options_, 0, 0, 0), 0);
}

TEST_F(PlgStnzScreen, ARangeWithoutLimitsGetsEachBuildersOwnMaximum) {
    option("minutes", {{"Type", {"Range"}}, {"Default", {"600"}}, {"Multiplier", {"60"}}});
    struct Case {
        bool first;
        int32_t value, maximum;
    };
    for (const Case& c : {Case{true, 10, 2147483647 / 60}, Case{false, 10, 100}}) {
        SCOPED_TRACE(c.first);
        ObjRelease(&screen_);
        PlgCreateScreen(&screen_, PLG_SCREEN_DISPLAY);
        if (c.first)
            PlgAddStnzListToContainer(nullptr, nullptr, screen_, options_, 0, 0, 0);
        else
            PlgScreenAddStanzaListToContainer(nullptr, nullptr, screen_, options_, 0, 0);
        ScreenItemO* item = PlgGetScreenTreeItemFromUserTag(sent(), 1);
        ASSERT_NE(item, nullptr);
        auto* range = static_cast<NumericInputWithRangeO*>(item->typePart);
        EXPECT_EQ(range->value, c.value);
        EXPECT_EQ(range->minimum, 0);
        EXPECT_EQ(range->maximum, c.maximum);
        EXPECT_EQ(range->width, 4);
    }
}

TEST_F(PlgStnzScreen, NewPasswordsAreStoredEncryptedUnderThemselves) {
    option("pw", {{"Type", {"NewPassword"}}, {"Value", {"old"}}});
    ASSERT_EQ(PlgScreenAddStanzaListToContainer(nullptr, nullptr, screen_, options_, 0, 0), 1);
    TreeO* tree = sent();
    ScreenItemO* item = PlgGetScreenTreeItemFromUserTag(tree, 1);
    ASSERT_NE(item, nullptr);
    auto* part = static_cast<ChangePwdO*>(item->typePart);
    part->password = StrDuplicateIntoPool("n3w-pass", MemGetDefaultPoolId());
    part->confirmation = StrDuplicateIntoPool("n3w-pass", MemGetDefaultPoolId());
    PlgScreenUpdateStanzaListFromDisplayTree(nullptr, tree, options_, 1);
    std::string stored = value("pw");
    EXPECT_NE(stored, "old");
    EXPECT_EQ(stored.find("n3w-pass"), std::string::npos);
    char* plain = nullptr;
    ASSERT_EQ(SecurityDecryptPassword(&plain, stored.c_str(), "n3w-pass"), 1);
    EXPECT_STREQ(plain, "n3w-pass");
    MemFree(&plain);
    EXPECT_FALSE(hvtest::TracedContaining("n3w-pass"));
}

/* Cookies live for the process: the map and its clean-up routine stay once made. */
TEST(PlgCookies, CountFromZeroAndAreRedeemedOnce) {
    ASSERT_EQ(ContextInitialize(), 1);
    TraceSetLevelInternal(TRACE_LIBVERBOSE);
    hvtest::StartRecordingTrace();
    ObjStringO* first = ObjStringNew("first");
    ObjStringO* second = ObjStringNew("second");
    ObjIntegerO* c0 = nullptr;
    ObjIntegerO* c1 = nullptr;
    ASSERT_EQ(PlgCookieFromObject(&c0, first), 1);
    ASSERT_EQ(PlgCookieFromObject(&c1, second), 1);
    EXPECT_EQ(ObjGetInteger(c0), 0);
    EXPECT_EQ(ObjGetInteger(c1), 1);
    ObjRelease(&first);
    void* back = nullptr;
    ASSERT_EQ(PlgCookieToObject(&back, c0), 1);
    EXPECT_STREQ(ObjGetString(back), "first");
    ObjRelease(&back);
    EXPECT_EQ(PlgCookieToObject(&back, c0), 0);
    EXPECT_TRUE(hvtest::Traced("No object for cookie 0"));
    EXPECT_EQ(PlgCookieToObject(nullptr, c1), 0);
    EXPECT_EQ(PlgCookieToObject(&back, nullptr), 0);
    ASSERT_EQ(PlgCookieToObject(&back, c1), 1);
    EXPECT_EQ(back, second);
    ObjRelease(&back);
    ObjRelease(&second);
    ObjRelease(&c0);
    ObjRelease(&c1);
    hvtest::StopRecordingTrace();
}

} // namespace
