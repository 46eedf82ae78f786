// Extended lists and the string chooser on an Xvfb of the case's own: inserts by position,
// attachments kept with their rows, moves that copy or remove exactly the moved rows, and a
// chooser whose OK hands over the selected item, or nothing when no row is selected.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <Xm/List.h>
#include <Xm/RowColumn.h>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "guistrchoose.h"
#include "guixlist.h"
#include "xctltest.h"

namespace {

struct Init {
    Init() { ContextInitialize(); }
} gInit;

class GuiLists : public ::testing::Test, public XScreen {
protected:
    void SetUp() override {
        OpenScreen();
        Widget box = XtVaCreateManagedWidget("box", xmRowColumnWidgetClass, top, nullptr);
        Arg multiple[1];
        XtSetArg(multiple[0], XmNselectionPolicy, XmMULTIPLE_SELECT);
        left_ = XmCreateScrolledList(box, const_cast<char*>("left"), multiple, 1);
        right_ = XmCreateScrolledList(box, const_cast<char*>("right"), nullptr, 0);
        XtManageChild(left_);
        XtManageChild(right_);
        ASSERT_EQ(GuiXListCreate(&a_, &left_), 1);
        ASSERT_EQ(GuiXListCreate(&b_, &right_), 1);
        Realize();
    }
    void TearDown() override {
        GuiXListDestroy(a_);
        GuiXListDestroy(b_);
        CloseScreen();
    }

    /* rows - "text=data" of every row, the widget's text beside the attachment's bytes */
    static std::string rows(GuiXList* list) {
        std::string out;
        int count = 0;
        XmStringTable items = nullptr;
        XtVaGetValues(*list->listWidget, XmNitemCount, &count, XmNitems, &items, nullptr);
        EXPECT_EQ(count, GuiXListCount(list)) << "rows and attachments out of step";
        for (int i = 0; i < count; ++i) {
            char* text = nullptr;
            text = static_cast<char*>(
                XmStringUnparse(items[i], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
            ObjDataFieldO* data = nullptr;
            GuiXListGetData(&data, list, i + 1);
            if (!out.empty())
                out += " ";
            out += std::string(text != nullptr ? text : "") + "=" +
                   (data != nullptr ? std::string(static_cast<char*>(data->data), data->size) : "?");
            XtFree(text);
            ObjRelease(&data);
        }
        return out;
    }

    Widget left_ = nullptr, right_ = nullptr;
    GuiXList* a_ = nullptr;
    GuiXList* b_ = nullptr;
};

TEST_F(GuiLists, InsertsByPositionKeepRowsAndAttachmentsTogether) {
    ASSERT_EQ(GuiXListAddStringWithData(a_, "one", "1", 1), 1);
    ASSERT_EQ(GuiXListAddStringWithData(a_, "two", "2", 1), 1);
    struct Case {
        int32_t position;
        int32_t result;
        const char* rows;
    };
    const Case cases[] = {
        {3, 1, "one=1 two=2 new="},           /* count + 1 appends */
        {5, 0, "one=1 two=2 new="},           /* count + 2 */
        {-1, 0, "one=1 two=2 new="},          /* negative */
        {1, 1, "new= one=1 two=2 new="},      /* before the first */
        {0, 1, "new= one=1 two=2 new= new="}, /* 0 appends */
    };
    for (const Case& c : cases) {
        EXPECT_EQ(GuiXListAddStringAtPosition(a_, "new", c.position), c.result) << c.position;
        EXPECT_EQ(rows(a_), c.rows) << c.position;
    }
    /* Data goes to a row by position, 0 naming the last; a position past the rows is refused. */
    EXPECT_EQ(GuiXListSetData(a_, "x", 1, 1), 1);
    EXPECT_EQ(GuiXListSetData(a_, "z", 1, 0), 1);
    EXPECT_EQ(GuiXListSetData(a_, "q", 1, 6), 0);
    EXPECT_EQ(rows(a_), "new=x one=1 two=2 new= new=z");
    EXPECT_EQ(GuiXListDeletePosition(a_, 2), 1);
    EXPECT_EQ(GuiXListDeletePosition(a_, 9), 0);
    ObjDataFieldO* data = nullptr;
    EXPECT_EQ(GuiXListGetData(&data, a_, 0), 0);
    XmString two = XmStringCreateLocalized(const_cast<char*>("two"));
    EXPECT_EQ(GuiXListDeleteItem(a_, two), 1);
    EXPECT_EQ(GuiXListDeleteItem(a_, two), 0);
    XmStringFree(two);
    EXPECT_EQ(rows(a_), "new=x new= new=z");
    EXPECT_EQ(GuiXListDeleteAll(a_), 1);
    EXPECT_EQ(rows(a_), "");
    /* A null record refuses everything. */
    EXPECT_EQ(GuiXListAddString(nullptr, "x"), 0);
    EXPECT_EQ(GuiXListCount(nullptr), 0);
}

TEST_F(GuiLists, MovesCopyOrRemoveExactlyTheMovedRows) {
    struct Case {
        int32_t deleteFromSource;
        std::vector<int> selected;
        const char* left;
        const char* right;
    };
    const Case cases[] = {
        {0, {1, 3}, "a=1 b=2 c=3 d=4", "a=1 c=3"},
        {1, {1, 3}, "b=2 d=4", "a=1 c=3"},
        {1, {2, 4}, "a=1 c=3", "b=2 d=4"},
    };
    for (const Case& c : cases) {
        GuiXListDeleteAll(a_);
        GuiXListDeleteAll(b_);
        for (const char* row : {"a1", "b2", "c3", "d4"})
            GuiXListAddStringWithData(a_, std::string(row, 1).c_str(), row + 1, 1);
        XmListDeselectAllItems(left_);
        for (int position : c.selected)
            XmListSelectPos(left_, position, False);
        int* positions = nullptr;
        XmString* items = nullptr;
        int32_t count = 0;
        ASSERT_EQ(GuiXListGetSelections(a_, &positions, &items, &count), 1);
        ASSERT_EQ(count, static_cast<int32_t>(c.selected.size()));
        /* The widget's selected items change as rows go: the move works on copies. */
        std::vector<XmString> copies;
        for (int32_t i = 0; i < count; ++i)
            copies.push_back(XmStringCopy(items[i]));
        EXPECT_EQ(GuiXListMoveSelected(a_, b_, copies.data(), positions, count, c.deleteFromSource), 1);
        EXPECT_EQ(rows(a_), c.left) << c.deleteFromSource;
        EXPECT_EQ(rows(b_), c.right) << c.deleteFromSource;
        for (XmString s : copies)
            XmStringFree(s);
        XtFree(reinterpret_cast<char*>(positions));
    }
    /* A position outside the source is skipped, the rest still moves. */
    int bad[] = {9, 1};
    XmString texts[] = {XmStringCreateLocalized(const_cast<char*>("zz")),
                        XmStringCreateLocalized(const_cast<char*>("a"))};
    EXPECT_EQ(GuiXListMoveSelected(a_, b_, texts, bad, 2, 1), 1);
    EXPECT_EQ(rows(a_), "c=3");
    EXPECT_EQ(rows(b_), "b=2 d=4 a=1");
    for (XmString s : texts)
        XmStringFree(s);
    /* Nothing selected. */
    XmListDeselectAllItems(left_);
    int* positions = nullptr;
    int32_t count = 0;
    XmString* items = nullptr;
    EXPECT_EQ(GuiXListGetSelections(a_, &positions, &items, &count), 0);
}

struct Chosen {
    int calls = 0;
    std::string text;
};

void Remember(void* clientData, void* item, ListO*) {
    auto* chosen = static_cast<Chosen*>(clientData);
    chosen->calls++;
    chosen->text = ObjCheckType(item, OBJ_STRING_MAGIC) ? static_cast<ObjStringO*>(item)->text : "?";
}

TEST_F(GuiLists, TheChooserHandsOverTheSelectedItemOrNothing) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const char* text : {"daily", "weekly", "monthly"}) {
        ObjStringO* s = ObjStringNew(text);
        ListAddLastItem(list, s);
        ObjRelease(&s);
    }
    struct Case {
        int32_t selectedPosition;
        int calls;
        const char* text;
    };
    const Case cases[] = {{0, 0, ""}, {-1, 0, ""}, {2, 1, "weekly"}};
    for (const Case& c : cases) {
        Chosen chosen;
        int32_t busy = 0;
        GuiStringChooser* chooser = GuiDisplayStringChooser(top, &busy, &chosen, "Choose", list, nullptr,
                                                            Remember, c.selectedPosition);
        ASSERT_NE(chooser, nullptr);
        Widget shell = chooser->widgets->shell;
        Widget listWidget = chooser->widgets->list;
        Widget ok = chooser->widgets->ok;
        ASSERT_TRUE(Pump([&] { return Viewable(shell); }));
        EXPECT_EQ(busy, 1) << "the parent is busied while the chooser is up";
        int rowsShown = 0, selected = 0;
        XtVaGetValues(listWidget, XmNitemCount, &rowsShown, XmNselectedItemCount, &selected, nullptr);
        EXPECT_EQ(rowsShown, 3);
        EXPECT_EQ(selected, c.selectedPosition > 0 ? 1 : 0);
        bool gone = false;
        XtAddCallback(
            shell, XmNdestroyCallback,
            [](Widget, XtPointer flag, XtPointer) { *static_cast<bool*>(flag) = true; }, &gone);
        Click(ok);
        ASSERT_TRUE(Pump([&] { return gone; })) << "OK closes the chooser";
        EXPECT_EQ(chosen.calls, c.calls) << c.selectedPosition;
        EXPECT_EQ(chosen.text, c.text);
        EXPECT_EQ(busy, 0);
    }
    ObjRelease(&list);
}

} // namespace
