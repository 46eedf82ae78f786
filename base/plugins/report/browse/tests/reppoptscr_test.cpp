// The output options screens of the browse session, built from an output type's default
// values and read back: which items each type's screen has, that the advanced items start
// hidden and still give their values back, that a screen of one kind is not read as
// another, that missing values give no screen, and the file names a save without a name
// makes from the nice name.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "coretest.h"
#include "hv/scoped.h"
#include "hvtest.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "reppoptscr.h"
#include "repptmpl.h"
#include "reports/repparams.h"
#include "reports/reptemplate.h"

namespace {

/* One item of a built screen: its type, tag, text and whether it starts hidden. */
struct Item {
    int32_t type;
    int32_t tag;
    std::string text;
    bool hidden;
};

void collect(TreeNodeO* node, std::vector<Item>& out) {
    for (; node != nullptr; node = node->next) {
        auto* item = static_cast<ScreenItemO*>(node->object);
        std::string text;
        if (item->type == PLG_ITEM_LABEL)
            text = hv::orNull(static_cast<LabelO*>(item->typePart)->text);
        else if (item->type == PLG_ITEM_SELECTION)
            text = hv::orNull(static_cast<SelectionItemO*>(item->typePart)->text);
        else if (item->type == PLG_ITEM_EDIT_BOX)
            text = hv::orNull(static_cast<EditBoxO*>(item->typePart)->text);
        out.push_back({item->type, item->userTag, text, item->hidden != 0});
        collect(node->firstChild, out);
    }
}

/* One home for the suite: the configuration layer keeps what it read of reports.cfg. */
class OptionScreens : public hvtest::CoreTest {
protected:
    OptionScreens() : home_(*gHome) { checkBlocks_ = false; }
    static void SetUpTestSuite() {
        gHome = new hvtest::TempHome;
        gHome->write("config/configure.cfg", "[Directories]\nReports=" + gHome->file("reports") + "\n");
        gHome->write("config/reports.cfg",
                     hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/reports/reports.cfg"));
    }
    static void TearDownTestSuite() {
        delete gHome;
        gHome = nullptr;
    }
    static inline hvtest::TempHome* gHome = nullptr;
    /* screens - the screens of the type's default values, with one value changed when given */
    ListO* screens(int32_t type, const char* param = nullptr, void* value = nullptr) {
        hv::ScopedObject<RepOutputTypeInfoO> info;
        EXPECT_EQ(RepOutputTypeInfoFromID(info.out(), type), 1);
        hv::ScopedObject<ListO> values;
        EXPECT_EQ(RepCreateDefaultParamInstances(values.out(), info.p->options), 1);
        if (param != nullptr) {
            hv::ScopedObject<RepParamInstanceO> found;
            EXPECT_EQ(RepFindParamInstanceInList(found.out(), values.p, param), 1);
            ObjRelease(&found.p->value);
            found.p->value = value;
        }
        ListO* out = nullptr;
        RepPMakeOutputOptionsScreens(&out, values.p, info.p);
        return out;
    }
    static std::vector<Item> items(ListO* list) {
        std::vector<Item> out;
        if (list != nullptr && list->first != nullptr)
            collect(static_cast<PlgScreenO*>(list->first->item)->tree->first, out);
        return out;
    }
    const hvtest::TempHome& home_;
};

TEST_F(OptionScreens, EachOutputTypeShowsItsOwnItemsUnderTheirTags) {
    struct Case {
        int32_t type;
        int32_t kind;
        std::set<int32_t> tags;
        std::vector<std::string> absent;
    };
    const Case cases[] = {
        {0,
         0,
         {18, 19, 20, 21, 22, 23, 24, 27, 28, 29, 30, 31, 32, 33, 34, 35},
         {"Auto-column field pre text", "Auto-column field post text"}},
        {1,
         1,
         {18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34},
         {"Variable width output"}},
        {2,
         2,
         {18, 19, 20, 21, 25, 26},
         {"Variable width output", "Disable main record output", "Total row pre text"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("output type " + std::to_string(c.type));
        hv::ScopedObject<ListO> list(screens(c.type));
        ASSERT_NE(list.p, nullptr);
        ASSERT_EQ(list.p->first != nullptr ? 1 : 0, 1);
        auto* screen = static_cast<PlgScreenO*>(list.p->first->item);
        EXPECT_STREQ(screen->title, "Output options");
        EXPECT_EQ(RepPGetOptionsScreenKind(screen), c.kind);
        std::set<int32_t> tags;
        bool advancedBox = false;
        for (const Item& item : items(list.p)) {
            if (item.tag != 0)
                tags.insert(item.tag);
            for (const std::string& text : c.absent)
                EXPECT_NE(item.text, text);
            if (item.text == "Advanced Options") {
                advancedBox = true;
                EXPECT_EQ(item.type, PLG_ITEM_SELECTION);
                EXPECT_EQ(item.tag, 0);
            }
            /* every edit box and its label is advanced: hidden until the box is ticked */
            if (item.type == PLG_ITEM_EDIT_BOX || (item.type == PLG_ITEM_LABEL && !item.text.empty())) {
                EXPECT_TRUE(item.hidden) << item.text;
            }
            if (item.type == PLG_ITEM_SELECTION) {
                EXPECT_FALSE(item.hidden) << item.text;
            }
        }
        EXPECT_TRUE(advancedBox);
        EXPECT_EQ(tags, c.tags);
    }
}

TEST_F(OptionScreens, ValuesComeBackFromTheScreenOfTheirOwnKindOnly) {
    hv::ScopedObject<ListO> html(screens(1, "emptyreporttext", ObjStringNew("Nothing to report")));
    ListO* back = nullptr;
    ASSERT_EQ(RepPParamsFromOutputOptionsScreens(&back, html.p, 1), 1);
    hv::ScopedObject<ListO> values(back);
    hv::ScopedObject<RepParamInstanceO> text, field, none;
    ASSERT_EQ(RepFindParamInstanceInList(text.out(), values.p, "emptyreporttext"), 1);
    EXPECT_STREQ(ObjGetString(text.p->value), "Nothing to report"); /* read from a hidden item */
    EXPECT_EQ(RepFindParamInstanceInList(field.out(), values.p, "textheaderfieldpre"), 1);
    EXPECT_EQ(RepFindParamInstanceInList(none.out(), values.p, "variablewidthoutput"), 0);

    ListO* wrong = nullptr;
    EXPECT_EQ(RepPParamsFromOutputOptionsScreens(&wrong, html.p, 0), 0); /* an HTML screen as plain text */
    EXPECT_EQ(wrong, nullptr);

    hv::ScopedObject<ListO> csv(screens(2, "autocolumnheaders", ObjBooleanNew(1)));
    ASSERT_EQ(RepPParamsFromOutputOptionsScreens(&back, csv.p, 2), 1);
    hv::ScopedObject<ListO> csvValues(back);
    hv::ScopedObject<RepParamInstanceO> columns, pre;
    ASSERT_EQ(RepFindParamInstanceInList(columns.out(), csvValues.p, "autocolumnheaders"), 1);
    EXPECT_EQ(static_cast<ObjBooleanO*>(columns.p->value)->value, 1);
    EXPECT_EQ(RepFindParamInstanceInList(pre.out(), csvValues.p, "csvheaderrowpre"), 1);
}

TEST_F(OptionScreens, MissingValuesOrAnUnknownTypeGiveNoScreen) {
    hv::ScopedObject<RepOutputTypeInfoO> info;
    ASSERT_EQ(RepOutputTypeInfoFromID(info.out(), 0), 1);
    hv::ScopedObject<ListO> values;
    ASSERT_EQ(RepCreateDefaultParamInstances(values.out(), info.p->options), 1);
    ListNodeO* node = values.p->first;
    while (node != nullptr &&
           std::string(static_cast<RepParamInstanceO*>(node->item)->param->name) != "variablewidthoutput")
        node = node->next;
    ASSERT_NE(node, nullptr);
    ListRemoveItem(node);
    ListO* out = nullptr;
    RepPMakeOutputOptionsScreens(&out, values.p, info.p);
    hv::ScopedObject<ListO> none(out);
    ASSERT_NE(none.p, nullptr);
    EXPECT_EQ(none.p->first, nullptr);

    info.p->id = 7;
    RepPMakeOutputOptionsScreens(&out, values.p, info.p);
    hv::ScopedObject<ListO> unknown(out);
    EXPECT_EQ(unknown.p->first, nullptr);
}

TEST_F(OptionScreens, AFileNameIsMadeFromTheNiceNamesLettersAndDigitsAndTheTime) {
    struct Case {
        std::string tmpl, name;
    };
    const Case cases[] = {
        {"%NICENAME \"Drive usage report!\"\n%CLASS Jobs\n", "Driveusagereport1a2b3c"},
        {"%NICENAME \"abcdefghij klmnopqrst-uvwxyz0123\"\n", "abcdefghijklmnopqrstuvwxy1a2b3c"},
        {"%CLASS Jobs\n", "unnamed1a2b3c"},
    };
    for (const Case& c : cases) {
        home_.write("reports/templates/t", c.tmpl);
        hv::ScopedObject<RepTemplateO> tmpl;
        ASSERT_EQ(RepTemplateAlloc(home_.file("reports/templates/t").c_str(), tmpl.out()), 1);
        hv::PoolString name;
        ASSERT_EQ(RepPMakeTemplateFileName(name.out(), tmpl.p, 0x1a2b3c), 1);
        EXPECT_STREQ(name.p, c.name.c_str());
    }
    for (const char* bad : {"", "a/b", "..", ".", "../reports.cfg"})
        EXPECT_EQ(RepPIsTemplateFileName(bad), 0) << bad;
    EXPECT_EQ(RepPIsTemplateFileName("Driveusage1a2b"), 1);
}

} // namespace
