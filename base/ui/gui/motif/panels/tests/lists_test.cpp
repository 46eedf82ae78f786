// Extended lists and the string chooser on an Xvfb of the case's own: inserts by position,
// attachments kept with their rows, moves that copy or remove exactly the moved rows, and a
// chooser whose OK hands over the selected item, or nothing when no row is selected.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <Xm/List.h>
#include <Xm/RowColumn.h>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "gui/guitree.h"
#include "guijobcols.h"
#include "guilistswitch.h"
#include "guistrchoose.h"
#include "plugin/plgpath.h"
#include "scheduler/schedgui.h"
#include "core/stnz.h"
#include "core/strbase.h"
#include "core/tree.h"
#include <Xm/Form.h>
#include "guixlist.h"
#include "jobviewtree.h"
#include "xctltest.h"

namespace {

// The constructor of this namespace-scope object runs before main, so the context is ready before
// the first test creates a list or an object.
struct Init {
    Init() { ContextInitialize(); }
} gInit;

// Each test gets its own screen with two scrolled lists side by side, and an extended list record
// on each.
class GuiLists : public ::testing::Test, public XScreen {
protected:
    void SetUp() override {
        OpenScreen();
        Widget box = XtVaCreateManagedWidget("box", xmRowColumnWidgetClass, top, nullptr);
        Arg multiple[1];
        // The left list is the source of the moves, and rows such as 1 and 3 must be selectable
        // together.
        XtSetArg(multiple[0], XmNselectionPolicy, XmMULTIPLE_SELECT);
        left_ = XmCreateScrolledList(box, const_cast<char*>("left"), multiple, 1);
        right_ = XmCreateScrolledList(box, const_cast<char*>("right"), nullptr, 0);
        XtManageChild(left_);
        XtManageChild(right_);
        // The record is given the address of left_, not the widget, and reads the widget through
        // it at each use. The member must therefore stay valid as long as the record does.
        ASSERT_EQ(GuiXListCreate(&a_, &left_), 1);
        ASSERT_EQ(GuiXListCreate(&b_, &right_), 1);
        Realize();
    }
    void TearDown() override {
        // The records go before the screen closes, while the widgets they point to still exist.
        GuiXListDestroy(a_);
        GuiXListDestroy(b_);
        CloseScreen();
    }

    /* rows - "text=data" of every row, the widget's text beside the attachment's bytes */
    static std::string rows(GuiXList* list) {
        // Collects what the user sees and what is attached in one string, so a row that lost or
        // swapped its attachment shows up in a simple comparison.
        std::string out;
        int count = 0;
        XmStringTable items = nullptr;
        // The item table belongs to the widget and is not freed here, unlike the unparsed text and
        // the data reference taken in the loop.
        XtVaGetValues(*list->listWidget, XmNitemCount, &count, XmNitems, &items, nullptr);
        EXPECT_EQ(count, GuiXListCount(list)) << "rows and attachments out of step";
        for (int i = 0; i < count; ++i) {
            char* text = nullptr;
            text = static_cast<char*>(
                XmStringUnparse(items[i], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
            ObjDataFieldO* data = nullptr;
            // The item table counts from 0 and list positions count from 1, hence i + 1.
            GuiXListGetData(&data, list, i + 1);
            if (!out.empty())
                out += " ";
            // The bytes are taken by their size, since an attachment need not end in a zero byte.
            // An empty attachment gives "new=", and a question mark means that no attachment was
            // returned.
            out += std::string(text != nullptr ? text : "") + "=" +
                   (data != nullptr ? std::string(static_cast<char*>(data->data), data->size) : "?");
            XtFree(text);
            ObjRelease(&data);
        }
        return out;
    }

    Widget left_ = nullptr, right_ = nullptr;
    // a_ is the record of the left list and b_ that of the right one.
    GuiXList* a_ = nullptr;
    GuiXList* b_ = nullptr;
};

// The steps build on each other, so each expected string includes the effect of the steps before
// it.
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
    // The cases share one list and depend on their order. Position 3 appends while there are two
    // rows; with three rows the last valid insert position is 4, so 5 is refused.
    for (const Case& c : cases) {
        EXPECT_EQ(GuiXListAddStringAtPosition(a_, "new", c.position), c.result) << c.position;
        EXPECT_EQ(rows(a_), c.rows) << c.position;
    }
    /* Data goes to a row by position, 0 naming the last; a position past the rows is refused. */
    EXPECT_EQ(GuiXListSetData(a_, "x", 1, 1), 1);
    // There are five rows now, so 0 stores into row 5.
    EXPECT_EQ(GuiXListSetData(a_, "z", 1, 0), 1);
    // An insert at 6 would be valid with five rows, but a store needs an existing row and is
    // refused.
    EXPECT_EQ(GuiXListSetData(a_, "q", 1, 6), 0);
    EXPECT_EQ(rows(a_), "new=x one=1 two=2 new= new=z");
    // Removes "one" together with its attachment; the rows behind it move up and keep theirs.
    EXPECT_EQ(GuiXListDeletePosition(a_, 2), 1);
    EXPECT_EQ(GuiXListDeletePosition(a_, 9), 0);
    ObjDataFieldO* data = nullptr;
    // Reading is stricter than storing: 0 does not name the last row here but is refused.
    EXPECT_EQ(GuiXListGetData(&data, a_, 0), 0);
    XmString two = XmStringCreateLocalized(const_cast<char*>("two"));
    EXPECT_EQ(GuiXListDeleteItem(a_, two), 1);
    // The row went with the first call, so the same text is no longer found and the result is 0.
    EXPECT_EQ(GuiXListDeleteItem(a_, two), 0);
    XmStringFree(two);
    EXPECT_EQ(rows(a_), "new=x new= new=z");
    EXPECT_EQ(GuiXListDeleteAll(a_), 1);
    EXPECT_EQ(rows(a_), "");
    /* A null record refuses everything. */
    EXPECT_EQ(GuiXListAddString(nullptr, "x"), 0);
    EXPECT_EQ(GuiXListCount(nullptr), 0);
}

// Each case starts with rows a to d on the left and nothing on the right. Copying and moving must
// give the same right side and differ on the left.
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
        // Both lists are emptied because the case before left its result in them.
        GuiXListDeleteAll(a_);
        GuiXListDeleteAll(b_);
        // Each literal holds the row's text in its first character and its one byte of data in the
        // second: "b2" becomes row "b" with attachment "2".
        for (const char* row : {"a1", "b2", "c3", "d4"})
            GuiXListAddStringWithData(a_, std::string(row, 1).c_str(), row + 1, 1);
        XmListDeselectAllItems(left_);
        // False keeps the selection callbacks from running; just the selection state is wanted.
        for (int position : c.selected)
            XmListSelectPos(left_, position, False);
        int* positions = nullptr;
        XmString* items = nullptr;
        int32_t count = 0;
        // The positions array is allocated for the caller and freed with XtFree below; the items
        // are the widget's own and are not freed.
        ASSERT_EQ(GuiXListGetSelections(a_, &positions, &items, &count), 1);
        ASSERT_EQ(count, static_cast<int32_t>(c.selected.size()));
        /* The widget's selected items change as rows go: the move works on copies. */
        std::vector<XmString> copies;
        for (int32_t i = 0; i < count; ++i)
            copies.push_back(XmStringCopy(items[i]));
        // With rows 1 and 3 the order of removal matters: taking row 1 first would make d the
        // third row, and d would go in place of c. The expected "b=2 d=4" would catch that.
        EXPECT_EQ(GuiXListMoveSelected(a_, b_, copies.data(), positions, count, c.deleteFromSource), 1);
        EXPECT_EQ(rows(a_), c.left) << c.deleteFromSource;
        EXPECT_EQ(rows(b_), c.right) << c.deleteFromSource;
        for (XmString s : copies)
            XmStringFree(s);
        XtFree(reinterpret_cast<char*>(positions));
    }
    /* A position outside the source is skipped, the rest still moves. */
    int bad[] = {9, 1};
    // The source still holds a and c from the last case, so position 9 is outside it and its text
    // "zz" must appear in neither list. Position 1 is a and still moves.
    XmString texts[] = {XmStringCreateLocalized(const_cast<char*>("zz")),
                        XmStringCreateLocalized(const_cast<char*>("a"))};
    // The result is 1 although one of the two positions was skipped.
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
    // An empty selection is reported as 0, so a caller can tell that there is nothing to move.
    EXPECT_EQ(GuiXListGetSelections(a_, &positions, &items, &count), 0);
}

// Records what the chooser's callback delivers. Zero calls and an empty text mean that it was not
// called.
struct Chosen {
    int calls = 0;
    std::string text;
};

void Remember(void* clientData, void* item, ListO*) {
    auto* chosen = static_cast<Chosen*>(clientData);
    chosen->calls++;
    // An item of another kind, or one that is missing, is recorded as a question mark instead of
    // being read as a string.
    chosen->text = ObjCheckType(item, OBJ_STRING_MAGIC) ? static_cast<ObjStringO*>(item)->text : "?";
}

// OK is pressed with and without a selected row. The chooser closes both times, but the callback
// runs just when a row is selected.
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
    // Positions count from 1, so 2 selects "weekly"; 0 and -1 both stand for no selection.
    const Case cases[] = {{0, 0, ""}, {-1, 0, ""}, {2, 1, "weekly"}};
    for (const Case& c : cases) {
        Chosen chosen;
        int32_t busy = 0;
        // The chooser is given the address of busy, which it sets while it is up, and of chosen,
        // which it passes back to the callback.
        GuiStringChooser* chooser = GuiDisplayStringChooser(top, &busy, &chosen, "Choose", list, nullptr,
                                                            Remember, c.selectedPosition);
        ASSERT_NE(chooser, nullptr);
        // The widgets are copied out now because the chooser closes on OK and its record must not
        // be read after that.
        Widget shell = chooser->widgets->shell;
        Widget listWidget = chooser->widgets->list;
        Widget ok = chooser->widgets->ok;
        // The shell has to be on the screen before the click, or the click would not reach the
        // button.
        ASSERT_TRUE(Pump([&] { return Viewable(shell); }));
        EXPECT_EQ(busy, 1) << "the parent is busied while the chooser is up";
        int rowsShown = 0, selected = 0;
        XtVaGetValues(listWidget, XmNitemCount, &rowsShown, XmNselectedItemCount, &selected, nullptr);
        EXPECT_EQ(rowsShown, 3);
        EXPECT_EQ(selected, c.selectedPosition > 0 ? 1 : 0);
        bool gone = false;
        // The flag lives on this stack frame, so the test waits for the destruction below before
        // the loop body ends.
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

// Makes a list of string objects. The list keeps each string after the local reference is dropped,
// and the caller releases the list.
ListO* strings(std::initializer_list<const char*> texts) {
    ListO* list = ListNewFromPool(0, MemGetDefaultPoolId());
    for (const char* text : texts) {
        ObjStringO* s = ObjStringNew(text);
        ListAddLastItem(list, s);
        ObjRelease(&s);
    }
    return list;
}

// Joins the strings with spaces; a null list gives the same empty text as an empty one.
std::string texts(ListO* list) {
    std::string out;
    for (ListNodeO* at = list != nullptr ? list->first : nullptr; at != nullptr; at = at->next)
        out += (out.empty() ? "" : " ") + std::string(static_cast<ObjStringO*>(at->item)->text);
    return out;
}

// Reads the rows from the widget itself, so a test can compare what is shown with what texts()
// finds in the item list.
std::string shown(Widget list) {
    int count = 0;
    XmStringTable items = nullptr;
    XtVaGetValues(list, XmNitemCount, &count, XmNitems, &items, nullptr);
    std::string out;
    for (int i = 0; i < count; ++i) {
        char* text = static_cast<char*>(
            XmStringUnparse(items[i], nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
        out += (out.empty() ? "" : " ") + std::string(text != nullptr ? text : "");
        XtFree(text);
    }
    return out;
}

// The panel works on its own state until the save. The test therefore checks the widgets after
// each move and the owner's lists before and after saving.
TEST_F(GuiLists, TheListSwitchMovesSelectedItemsAndHandsTheListsBackOnSave) {
    Widget form = XtVaCreateManagedWidget("policy", xmFormWidgetClass, XtParent(left_), XmNwidth, 500,
                                          XmNheight, 300, nullptr);
    GuiListSwitch* panel = GuiListSwitchCreate(form, 0, 0, "Available", "Chosen");
    ASSERT_NE(panel, nullptr);
    ListO* left = strings({"a", "b", "c"});
    ListO* right = strings({"d"});
    // Kept to see that the save puts a new list into the variable; it is compared as an address
    // and not read.
    ListO* ownersLeft = left;
    // The panel gets the addresses of both variables, because the save writes the new lists back
    // through them.
    ASSERT_EQ(GuiListSwitchSetLists(panel, &left, &right), 1);
    Settle();
    Widget l = panel->widgets->left;
    Widget r = panel->widgets->right;
    EXPECT_EQ(shown(l), "a b c");
    EXPECT_EQ(shown(r), "d");
    // Under the multiple policy the second XmListSelectPos adds to the first, which gives rows 1
    // and 3 together. The policy is set to extended before the button is used.
    XtVaSetValues(l, XmNselectionPolicy, XmMULTIPLE_SELECT, nullptr);
    XmListSelectPos(l, 1, False);
    XmListSelectPos(l, 3, False);
    XtVaSetValues(l, XmNselectionPolicy, XmEXTENDED_SELECT, nullptr);
    // Runs the button's callback directly, so no pointer event is needed. The moved rows go behind
    // "d" in their old order, giving "d a c".
    XtCallCallbacks(panel->widgets->toRight, XmNactivateCallback, nullptr);
    EXPECT_EQ(shown(l), "b");
    EXPECT_EQ(shown(r), "d a c");
    EXPECT_EQ(texts(left), "a b c") << "the owner's lists wait for the save";
    /* Nothing selected on the right: "<-" moves nothing. */
    XmListDeselectAllItems(r);
    XtCallCallbacks(panel->widgets->toLeft, XmNactivateCallback, nullptr);
    EXPECT_EQ(shown(l), "b");
    /* Rows and items out of step: nothing moves. */
    XmString stray = XmStringCreateLocalized(const_cast<char*>("stray"));
    // Position 0 appends, so the widget has four rows while the panel has three items for that
    // side. Row 1 is then selected, so an empty selection cannot be why nothing moves.
    XmListAddItemUnselected(r, stray, 0);
    XmStringFree(stray);
    XmListSelectPos(r, 1, False);
    XtCallCallbacks(panel->widgets->toLeft, XmNactivateCallback, nullptr);
    EXPECT_EQ(shown(l), "b");
    // Takes the stray row out again, so rows and items agree before the save.
    XmListDeletePos(r, 4);

    GuiListSwitchSaveLists(panel);
    EXPECT_NE(left, ownersLeft);
    EXPECT_EQ(texts(left), "b");
    EXPECT_EQ(texts(right), "d a c");
    // Takes the address of the pointer and clears it. The saved lists must outlive the panel, as
    // they are read and released after this.
    GuiListSwitchDestroy(&panel);
    EXPECT_EQ(panel, nullptr);
    EXPECT_EQ(texts(left), "b") << "the saved lists stay the owner's";
    ObjRelease(&left);
    ObjRelease(&right);
    XtDestroyWidget(form);
    Settle();
}

// A view tree is shown as a column list, then refilled from a second tree whose rows stand in
// another order.
TEST_F(GuiLists, AViewTreeBecomesAListKeepingItsSelectedRowsAcrossARefill) {
    // The width is fixed and resizing is off because the expected column widths are worked out
    // from 525.
    Widget form = XtVaCreateManagedWidget("view", xmFormWidgetClass, XtParent(left_), XmNwidth, 525,
                                          XmNheight, 300, XmNresizePolicy, XmRESIZE_NONE, nullptr);
    Settle();
    TreeO* tree = viewTree({{11, 2, "alpha"}, {12, 6, "beta"}, {13, 3, "gamma"}});
    GuiWizzyT* list = nullptr;
    ASSERT_EQ(GuiJobCreateWizzyColumns(&list, tree, form, 1000029, nullptr, 0, nullptr, nullptr, nullptr, 1),
              1);
    ASSERT_NE(list, nullptr);
    // Passing a pointer that is already set must return that list and not make a second one.
    GuiWizzyT* again = list;
    EXPECT_EQ(GuiJobCreateWizzyColumns(&again, tree, form, 1000029, nullptr, 0, nullptr, nullptr, nullptr, 1),
              1);
    EXPECT_EQ(again, list) << "a list is made once";
    ASSERT_EQ(GuiJobFillWizzyList(list, tree, 1), 1);
    auto dump = [&] {
        // The description is allocated with malloc, so it is freed with free; a null description
        // is treated as empty text.
        char* text = GuiDescribeControl(GuiWizzyListWidget(list));
        std::string out = text != nullptr ? text : "";
        free(text);
        return out;
    };
    std::string shown = dump();
    EXPECT_EQ(field(shown, "widths").substr(0, 3), "50|") << "10 % of 525 less 25";
    // The part after the last bar is the width of the last column, 250, which is half of the 500
    // left after taking 25 from 525.
    EXPECT_EQ(field(shown, "widths").substr(field(shown, "widths").rfind('|') + 1), "250");
    /* Colour sets by row kind: 2 running, 6 none, 3 completed; the first row selected. */
    EXPECT_EQ(field(shown, "row0"), "11|2|alpha/1/" + std::to_string(gcWizzyRunningJobs));
    EXPECT_EQ(field(shown, "row1"), "12|6|beta/0/0");
    EXPECT_EQ(field(shown, "row2"), "13|3|gamma/0/" + std::to_string(gcWizzyCompletedJobs));

    /* Select beta and gamma; the refreshed view has them elsewhere and a new row first. */
    Widget rows = GuiWizzyListWidget(list);
    XmListDeselectAllItems(rows);
    XtVaSetValues(rows, XmNselectionPolicy, XmMULTIPLE_SELECT, nullptr);
    XmListSelectPos(rows, 2, False);
    XmListSelectPos(rows, 3, False);
    XtVaSetValues(rows, XmNselectionPolicy, XmEXTENDED_SELECT, nullptr);
    // Beta and gamma stood at positions 2 and 3, where the new tree has delta and beta. Keeping
    // the selection by position would mark delta, so the checks below show that it follows the
    // rows.
    TreeO* fresh = viewTree({{13, 3, "gamma"}, {14, 1, "delta"}, {12, 6, "beta"}});
    ASSERT_EQ(GuiJobFillWizzyList(list, fresh, 1), 1);
    shown = dump();
    EXPECT_EQ(field(shown, "rows"), "3");
    EXPECT_EQ(field(shown, "row0"), "13|3|gamma/1/" + std::to_string(gcWizzyCompletedJobs));
    EXPECT_EQ(field(shown, "row1"), "14|1|delta/0/" + std::to_string(gcWizzyScheduledJobs));
    EXPECT_EQ(field(shown, "row2"), "12|6|beta/1/0");
    ObjRelease(&tree);
    ObjRelease(&fresh);
    XtDestroyWidget(form);
    Settle();
}

/* criterion - a criteria list of one SORT_CRITERION {1, column, ascending} */
ListO* criterion(int32_t column, int32_t ascending) {
    // The caller owns the returned list; the criterion itself is kept by the list once the local
    // reference is dropped.
    ListO* criteria = ListNewFromPool(0, MemGetDefaultPoolId());
    SortCriterionO* c = nullptr;
    ObjCreate(&c, SortCriterionO, SORT_CRITERION_MAGIC, SORT_CRITERION_FORMAT, MemGetDefaultPoolId());
    c->kind = 1;
    c->column = column;
    c->ascending = ascending;
    ListAddLastItem(criteria, c);
    ObjRelease(&c);
    return criteria;
}

/* sortValues - the Kind column sorted by the rows' "sortvalue_1", given in row order */
void sortValues(TreeO* tree, const std::vector<int32_t>& values) {
    GuiTreeDataO* root = static_cast<GuiTreeDataO*>(tree->first->object);
    // The root's second object is the list of columns, and first->next is its second one. Sort
    // type 8 makes that column compare by stored values in place of its text.
    static_cast<GuiSchedColumnO*>(static_cast<ListO*>(root->object2)->first->next->item)->sortType = 8;
    size_t i = 0;
    // Stops at the shorter of the two, so rows without a value get no stanza.
    for (TreeNodeO* row = tree->first->firstChild; row != nullptr && i < values.size();
         row = row->next, ++i) {
        auto* data = static_cast<GuiTreeDataO*>(row->object);
        StnzCreate(&data->view.stanza, nullptr, "SortLevel", 2);
        StnzSetKeywordFromInteger(&data->view.stanza, "sortvalue_1", values[i], 1);
    }
}

// Each case builds a list with one sort criterion, checks the order, then refills it from a tree
// with one more row in front.
TEST_F(GuiLists, AViewListShowsItsRowsInTheOrderOfItsFirstSortCriterion) {
    Widget form = XtVaCreateManagedWidget("view", xmFormWidgetClass, XtParent(left_), XmNwidth, 525,
                                          XmNheight, 300, XmNresizePolicy, XmRESIZE_NONE, nullptr);
    Settle();
    struct Case {
        const char* what;
        // Columns count from 0: 1 is the Kind column, 2 the Name column, and 5 lies past the last
        // one.
        int32_t column, ascending;
        // When set, sortValues gives the rows their values. Ascending, 1, 5, 9, 9 gives beta,
        // gamma, alpha, delta; descending, alpha still precedes delta, because equal values keep
        // the tree's order and are not reversed.
        bool byValue;
        const char* order; /* the Name column, top to bottom */
    };
    /* Rows gamma (value 5), alpha (9), beta (1), delta (9): texts and values disagree. */
    const Case cases[] = {
        {"names ascending", 2, 1, false, "alpha,beta,delta,gamma"},
        {"names descending", 2, 0, false, "gamma,delta,beta,alpha"},
        {"kind 8 by the sort values, not the texts", 1, 1, true, "beta,gamma,alpha,delta"},
        {"kind 8 descending, equal values in the tree's order", 1, 0, true, "alpha,delta,gamma,beta"},
        {"a column the list has not: the tree's order", 5, 1, false, "gamma,alpha,beta,delta"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new tree is made for each case, because sortValues changes the sort type of its
        // column.
        TreeO* tree = viewTree({{11, 3, "gamma"}, {12, 3, "alpha"}, {13, 3, "beta"}, {14, 3, "delta"}});
        if (c.byValue)
            sortValues(tree, {5, 9, 1, 9});
        ListO* criteria = criterion(c.column, c.ascending);
        GuiWizzyT* list = nullptr;
        ASSERT_EQ(
            GuiJobCreateWizzyColumns(&list, tree, form, 1000029, nullptr, 0, nullptr, nullptr, criteria, 1),
            1);
        ASSERT_EQ(GuiJobFillWizzyList(list, tree, 1), 1);
        // Reads the Name cell of each row from top to bottom, so the order is compared as shown
        // and not as stored in the tree.
        auto order = [&] {
            std::string out;
            for (int32_t r = 0; r < GuiWizzyRowCount(list); r++)
                out += std::string(r ? "," : "") + GuiWizzyRowText(list, r, 2);
            return out;
        };
        EXPECT_EQ(order(), c.order);
        /* A refill keeps the order and the selected row, wherever the row now stands. */
        Widget rows = GuiWizzyListWidget(list);
        XmListDeselectAllItems(rows);
        XmListSelectPos(rows, 3, False);
        // XmListSelectPos counts from 1 and GuiWizzyRowText from 0, so position 3 above and row 2
        // here are the same row.
        const std::string chosen = GuiWizzyRowText(list, 2, 2);
        TreeO* fresh = viewTree(
            {{15, 3, "epsilon"}, {11, 3, "gamma"}, {12, 3, "alpha"}, {13, 3, "beta"}, {14, 3, "delta"}});
        if (c.byValue)
            sortValues(fresh, {3, 5, 9, 1, 9});
        // Epsilon can push the selected row down. Sorted ascending by value, 1, 3, 5, 9, 9 moves
        // alpha from row 2 to row 3, and the selection has to go with it.
        ASSERT_EQ(GuiJobFillWizzyList(list, fresh, 1), 1);
        int32_t count = 0;
        GuiWizzySelectedRowT* selected = GuiGetSelectedWizzyRows(list, &count);
        // Checked before the first element of the array is read.
        ASSERT_EQ(count, 1);
        EXPECT_EQ(GuiWizzyRowText(list, selected[0].row, 2), chosen);
        free(selected);
        // Destroys the widget two levels above the list, not just the list itself, so the next
        // case starts with an empty form.
        XtDestroyWidget(XtParent(XtParent(GuiWizzyListWidget(list))));
        Settle();
        ObjRelease(&criteria);
        ObjRelease(&tree);
        ObjRelease(&fresh);
    }
    XtDestroyWidget(form);
    Settle();
}

} // namespace
