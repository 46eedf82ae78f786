/* Busy windows, message boxes, combos, tabs and numeric inputs under an Xvfb of their own,
   driven through xdotool as a user would. */
#include "xctltest.h"

#include <cstdlib>
#include <string>

#include <Xm/ArrowB.h>
#include <Xm/Form.h>
#include <Xm/Label.h>
#include <Xm/List.h>
#include <Xm/MessageB.h>
#include <Xm/PushB.h>
#include <Xm/Text.h>
#include <Xm/RowColumn.h>
#include <Xm/TextF.h>

namespace {

// Callbacks are plain functions without captures, so they count in file-wide variables that a test
// resets before it relies on them.
int gPressed = 0;
void CountPress(Widget, XtPointer, XtPointer) {
    gPressed++;
}

int gRoutine = 0;
// Keeps the pointer itself, so a test can check that its own data came through unchanged.
void* gRoutineData = nullptr;
void Routine(void* data) {
    gRoutine++;
    gRoutineData = data;
}

Widget FindChild(Widget parent, const char* name) {
    // A bare name matches a direct child only; a name led by "*" matches at any depth. The result
    // is null when nothing matches.
    return XtNameToWidget(parent, name);
}

/* DialogOf - the message box a busy shell pops up */
Widget OkButton(Widget dialog) {
    return XmMessageBoxGetChild(dialog, XmDIALOG_OK_BUTTON);
}

} // namespace

// The busy word counts nested calls: two busies and one unbusy leave 1, and the window must still
// swallow clicks.
TEST_F(XControls, BusyWindowTakesNoInputUntilEveryBusyIsUndone) {
    Widget button = XtVaCreateManagedWidget("pressMe", xmPushButtonWidgetClass, top, XmNwidth, 200, XmNheight,
                                            80, nullptr);
    XtAddCallback(button, XmNactivateCallback, CountPress, nullptr);
    Realize();
    int32_t busy = 0;
    gPressed = 0;

    GuiBusyWindow(top, &busy);
    GuiBusyWindow(top, &busy);
    GuiUnbusyWindow(top, &busy);
    EXPECT_EQ(busy, 1);
    Click(button);
    EXPECT_EQ(gPressed, 0) << "a busy window acted on a click";
    xs.Screenshot("busy-window");

    // One busy is left and three are undone: the word goes 1, 0, 0, 0. Had it reached -2, the next
    // busy would only bring it to -1 and the window would stay open to input.
    GuiUnbusyWindow(top, &busy);
    GuiUnbusyWindow(top, &busy);
    GuiUnbusyWindow(top, &busy);
    EXPECT_EQ(busy, 0) << "the busy word went below 0";
    Click(button);
    EXPECT_TRUE(Pump([] { return gPressed == 1; })) << "the freed window did not act on a click";

    /* A busy taken after extra unbusies still holds the window. */
    GuiBusyWindow(top, &busy);
    Click(button);
    // Still the one press counted earlier, so this click was swallowed.
    EXPECT_EQ(gPressed, 1);
    GuiUnbusyWindow(top, &busy);
}

TEST_F(XControls, MessageBoxesShowTheirTextsAndOkCallsOnce) {
    Widget form =
        XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 300, XmNheight, 200, nullptr);
    (void)form;
    Realize();
    struct {
        int32_t kind;
        const char* text;
        const char* name;
    } kinds[] = {
        {GUI_DIALOG_FAILURE, "The request failed", "failureBox"},
        {GUI_DIALOG_INFORMATION, "Job 12 submitted", "informationBox"},
        {GUI_DIALOG_WARNING, "Too many Backup screens open", "warningBox"},
    };
    // Each box is given the address of a counter local to its round, so the round waits for the
    // counter to return to 0 before it ends.
    for (auto& k : kinds) {
        int32_t counter = 0;
        Widget box = GuiDisplayDialogBox(k.kind, top, k.text, &counter);
        ASSERT_NE(box, nullptr);
        EXPECT_STREQ(XtName(box), k.name);
        EXPECT_EQ(counter, 1) << "an open box does not busy its window";
        // The parent of a message box is its dialog shell, the window that really pops up; a click
        // sent before it is viewable would miss the button.
        ASSERT_TRUE(Pump([&] { return Viewable(XtParent(box)); })) << k.name;
        char* fields = GuiDescribeControl(box);
        ASSERT_NE(fields, nullptr);
        EXPECT_NE(std::string(fields).find(std::string("text=") + k.text), std::string::npos) << fields;
        // The description belongs to the caller and is released with free, not XtFree.
        free(fields);
        xs.Screenshot(std::string("dialog-") + k.name);
        Click(OkButton(box));
        EXPECT_TRUE(Pump([&] { return counter == 0; })) << k.name << " OK did not unbusy";
    }

    int32_t counter = 0;
    gRoutine = 0;
    // Only the address of data matters, as it is compared with what the routine received; the 7 is
    // not read.
    int data = 7;
    Widget box =
        GuiDisplayOkBox("Current job exists\nDo you wish to overwrite ?", Routine, &data, top, &counter);
    ASSERT_TRUE(Pump([&] { return Viewable(XtParent(box)); }));
    Widget ok = OkButton(box);
    int cx, cy;
    // The position is taken while the box is up, so both presses go to the same spot even if the
    // first takes the box down.
    Centre(ok, &cx, &cy);
    ClickAt(cx, cy, 1, 2); /* a second press lands where the box was */
    EXPECT_TRUE(Pump([&] { return counter == 0; }));
    // Two presses, one call: the second must not run the routine again.
    EXPECT_EQ(gRoutine, 1);
    EXPECT_EQ(gRoutineData, &data);

    /* A notice with an OK routine calls it once. */
    gRoutine = 0;
    // The counter is used again for this box, which works because the wait above saw it back at 0.
    box = GuiDisplayDialogBoxWithOkCB(GUI_DIALOG_FAILURE, top, "Logon failed", &counter, Routine, &data);
    ASSERT_TRUE(Pump([&] { return Viewable(XtParent(box)); }));
    Click(OkButton(box));
    EXPECT_TRUE(Pump([&] { return counter == 0; }));
    EXPECT_EQ(gRoutine, 1);

    /* Cancel of an OK box calls nothing and still unbusies. */
    gRoutine = 0;
    box = GuiDisplayOkBox("Current job exists", Routine, &data, top, &counter);
    ASSERT_TRUE(Pump([&] { return Viewable(XtParent(box)); }));
    Click(XmMessageBoxGetChild(box, XmDIALOG_CANCEL_BUTTON));
    EXPECT_TRUE(Pump([&] { return counter == 0; }));
    EXPECT_EQ(gRoutine, 0);
}

TEST_F(XControls, ErrorDetailsShowTheSummaryAndEveryLineOfTheDetails) {
    Realize();
    int32_t counter = 0;
    std::string details;
    // Numbered lines make a lost, repeated or reordered line show up in the comparison with the
    // whole text.
    for (int line = 1; line <= 40; line++)
        details += "/data/file" + std::to_string(line) + ": permission denied\n";
    Widget box = GuiDisplayErrorDetails(top, "3 items failed", details.c_str(), &counter);
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(counter, 1);
    ASSERT_TRUE(Pump([&] { return Viewable(XtParent(box)); }));
    // The star is needed because the text may sit several levels below the box.
    Widget text = XtNameToWidget(box, "*details");
    ASSERT_NE(text, nullptr);
    auto shown = [](Widget w) {
        // Motif hands out a copy that the caller frees with XtFree, so the text is moved into a
        // string first.
        char* value = XmTextGetString(w);
        std::string copy = value != nullptr ? value : "";
        XtFree(value);
        return copy;
    };
    EXPECT_TRUE(Viewable(text));
    EXPECT_EQ(shown(text), details) << "the details were cut";
    EXPECT_FALSE(XmTextGetEditable(text));
    char* fields = GuiDescribeControl(box);
    ASSERT_NE(fields, nullptr);
    // Fields are parted by tabs, and a line break inside a value is written as a backslash and an
    // n, which keeps the description on one line.
    EXPECT_NE(
        std::string(fields).find("dialog=1\ttext=3 items failed\tdetails=/data/file1: permission denied\\n"),
        std::string::npos)
        << fields;
    free(fields);
    xs.Screenshot("dialog-error-details");

    /* Typing into the details changes nothing; OK takes the box down and unbusies once. */
    Click(text);
    // The click before this puts the focus in the text, so the keys reach it and are refused there
    // rather than going elsewhere.
    Xdo({"type", "--delay", "20", "xyz"});
    Settle();
    EXPECT_EQ(shown(text), details);
    Click(OkButton(box));
    EXPECT_TRUE(Pump([&] { return counter == 0; }));
    // The counter is looked at again after a pause, so a late second unbusy would be noticed.
    Settle();
    EXPECT_EQ(counter, 0);

    // Without a parent no box is made, and the counter must stay untouched, or the caller's window
    // would remain busy with nothing to close.
    EXPECT_EQ(GuiDisplayErrorDetails(nullptr, "x", "y", &counter), nullptr);
    EXPECT_EQ(counter, 0);
}

namespace {

int gComboCalls = 0;
// Starts at -1 because 0 is a real report, meaning that no item is chosen.
int gComboItem = -1;
std::string gComboText;
void ComboChosen(GuiComboT*, int32_t item, const char* text, void*) {
    gComboCalls++;
    gComboItem = item;
    // Null is recorded as a visible word so that it can be told from an empty text.
    gComboText = text != nullptr ? text : "(null)";
}

} // namespace

// The calls to the routine add up through this test: the default makes 1, the click 2, the refill
// that keeps "c" 3 and the one that loses it 4. Each later check depends on the steps before it.
TEST_F(XControls, ComboChoosesItemsNumberedFromOne) {
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 300, nullptr);
    GuiComboT* combo = GuiCreateComboAndWidgets(form, nullptr, "Server");
    ASSERT_NE(combo, nullptr);
    GuiAddComboCallback(combo, ComboChosen, nullptr);
    const char* texts[] = {"a", "b", "c"};
    ASSERT_EQ(GuiReplaceComboList(combo, texts, 3, 0), 1);
    Realize();
    gComboCalls = 0;

    // Filling the list chooses nothing, so there is no selection yet.
    EXPECT_EQ(GuiGetComboSelection(combo), nullptr);
    EXPECT_EQ(GuiComboSelectItem(combo, "b"), 1);
    char* chosen = GuiGetComboSelection(combo);
    ASSERT_NE(chosen, nullptr);
    EXPECT_STREQ(chosen, "b");
    // The selection is a copy that the caller frees.
    free(chosen);
    EXPECT_EQ(GuiComboSelectItem(combo, "missing"), 0);
    chosen = GuiGetComboSelection(combo);
    EXPECT_STREQ(chosen, "b") << "a missing text changed the choice";
    free(chosen);
    EXPECT_EQ(gComboCalls, 0) << "selecting by text ran the routine";

    // Unlike a choice by text, choosing the default runs the routine, with item 1.
    EXPECT_EQ(GuiComboSelectDefault(combo), 1);
    EXPECT_EQ(gComboCalls, 1);
    EXPECT_EQ(gComboItem, 1);
    EXPECT_EQ(gComboText, "a");

    /* The arrow drops the list; a click on "c" chooses item 3. */
    Click(FindChild(form, "comboArrow"));
    Widget list = FindChild(form, "*comboList");
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(Pump([&] { return Viewable(list); })) << "the list did not drop down";
    xs.Screenshot("combo-dropped");
    Position lx, ly;
    Dimension lw, lh;
    XtVaGetValues(list, XmNx, &lx, XmNy, &ly, XmNwidth, &lw, XmNheight, &lh, nullptr);
    int rx, ry;
    Window ignored;
    // The pointer is moved in screen coordinates, while a widget's own position is relative to its
    // parent, so the list's corner is translated to the root window.
    XTranslateCoordinates(XtDisplay(list), XtWindow(list), DefaultRootWindow(XtDisplay(list)), 0, 0, &rx, &ry,
                          &ignored);
    int rowHeight = 0;
    {
        int visible = 0;
        XtVaGetValues(list, XmNvisibleItemCount, &visible, nullptr);
        // The height of a row is worked out from the list's height and its visible rows, with 1
        // standing in for a count of 0 to avoid dividing by it.
        rowHeight = lh / (visible > 0 ? visible : 1);
    }
    // Aims at the middle of the third row: with rows 20 high that is 2 * 20 + 10 = 50 below the
    // top of the list.
    ClickAt(rx + lw / 2, ry + rowHeight * 2 + rowHeight / 2);
    EXPECT_TRUE(Pump([] { return gComboCalls == 2; }));
    EXPECT_EQ(gComboItem, 3);
    EXPECT_EQ(gComboText, "c");

    /* A refill keeps the chosen text and, with the flag, reports it; without it, it is gone. */
    const char* refill[] = {"c", "d"};
    ASSERT_EQ(GuiReplaceComboList(combo, refill, 2, 1), 1);
    EXPECT_EQ(gComboCalls, 3);
    // The text "c" was item 3 and is now item 1: the routine is given its place in the new list.
    EXPECT_EQ(gComboItem, 1);
    EXPECT_EQ(gComboText, "c");
    const char* other[] = {"x"};
    // The new list has no "c", so the choice is lost and the routine hears of it as item 0.
    ASSERT_EQ(GuiReplaceComboList(combo, other, 1, 1), 1);
    EXPECT_EQ(gComboItem, 0);
    EXPECT_EQ(GuiGetComboSelection(combo), nullptr);
    ASSERT_EQ(GuiReplaceComboList(combo, other, 1, 0), 1);
    EXPECT_EQ(gComboCalls, 4) << "a refill without the flag notified";

    GuiComboSetEmpty(combo);
    // The text "x" was in the list until it was emptied, so a 0 here shows that the old items are
    // really gone.
    EXPECT_EQ(GuiComboSelectItem(combo, "x"), 0);
    EXPECT_EQ(GuiComboSelectDefault(combo), 0);
}

TEST_F(XControls, AComboIsChosenByNumberClosedToTypingOrInputAndReleasedBeforeItsWidgets) {
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 300, nullptr);
    GuiComboT* combo = GuiCreateComboAndWidgets(form, nullptr, "Server");
    ASSERT_NE(combo, nullptr);
    GuiAddComboCallback(combo, ComboChosen, nullptr);
    const char* texts[] = {"a", "b", "c"};
    ASSERT_EQ(GuiReplaceComboList(combo, texts, 3, 0), 1);
    Realize();
    Widget text = FindChild(form, "comboText"), arrow = FindChild(form, "comboArrow");
    ASSERT_TRUE(text != nullptr && arrow != nullptr);
    gComboCalls = 0;

    /* By number: quietly or with the routine; a number outside the list changes nothing. */
    EXPECT_EQ(GuiChangeComboSelection(combo, 2, 0), 1);
    // Item 2 is shown in the field though the routine was not told, since the last argument was 0.
    EXPECT_EQ(xctltest_text(text), "b");
    EXPECT_EQ(gComboCalls, 0);
    EXPECT_EQ(GuiChangeComboSelection(combo, 3, 1), 1);
    EXPECT_EQ(gComboCalls, 1);
    EXPECT_EQ(gComboItem, 3);
    EXPECT_EQ(gComboText, "c");
    // With three items, 4 is the first number past the end. The call asks for the routine too, so
    // the count below also shows that a refused number reports nothing.
    for (int32_t outside : {4, -1})
        EXPECT_EQ(GuiChangeComboSelection(combo, outside, 1), 0) << outside;
    EXPECT_EQ(xctltest_text(text), "c");
    EXPECT_EQ(gComboCalls, 1);

    /* Typing in the field, let and stopped. */
    GuiEnableComboUserEntry(combo);
    Click(text);
    Xdo({"type", "--delay", "20", "xy"});
    // Looks for the letters anywhere in the text, because the field already held "c" and the click
    // decides where typing goes in.
    EXPECT_TRUE(Pump([&] { return xctltest_text(text).find("xy") != std::string::npos; }))
        << xctltest_text(text);
    std::string typed = xctltest_text(text);
    GuiDisableComboUserEntry(combo);
    // No click comes between, so these keys are sent just as the earlier ones were, and only the
    // closed entry can account for the unchanged text.
    Xdo({"type", "--delay", "20", "zz"});
    Settle();
    EXPECT_EQ(xctltest_text(text), typed);

    /* Insensitive, the arrow drops nothing down; sensitive again, it does. */
    Widget list = FindChild(form, "*comboList");
    ASSERT_NE(list, nullptr);
    GuiComboSetSensitive(combo, 0);
    // All three must be insensitive, the hidden list included: a single sensitive one makes the
    // expression true and fails the check.
    EXPECT_FALSE(XtIsSensitive(text) || XtIsSensitive(arrow) || XtIsSensitive(list));
    Click(arrow);
    EXPECT_FALSE(Viewable(list));
    GuiComboSetSensitive(combo, 1);
    Click(arrow);
    EXPECT_TRUE(Pump([&] { return Viewable(list); }));

    /* Released, the combo's drop-down goes and its widgets stay, no longer a combo; they
       then go with their form. */
    GuiDestroyCombo(combo);
    EXPECT_EQ(GuiComboFromWidget(text), nullptr);
    EXPECT_EQ(FindChild(form, "*comboList"), nullptr);
    // The arrow outlives its combo, so pressing it must neither reach the released control nor run
    // the routine; the count stays at the 1 made by number above.
    Click(arrow);
    EXPECT_EQ(gComboCalls, 1);
    GuiDestroyCombo(nullptr);
    // The form goes after the combo was released, which checks that destroying the widgets does
    // not release it a second time.
    XtDestroyWidget(form);
    Settle();
}

namespace {

// Not reset anywhere: TabsShowOnePageAndGrow, the one test that installs TabChanged, relies on
// both starting at 0.
int gTabCalls = 0, gTab = 0;
void TabChanged(GuiTabsT*, int32_t tab, void*) {
    gTabCalls++;
    gTab = tab;
}

} // namespace

TEST_F(XControls, TabsShowOnePageAndGrow) {
    Widget form =
        XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 500, XmNheight, 300, nullptr);
    const char* titles[] = {"Selections", "Restore Options", "Target Client"};
    GuiTabsT* tabs = GuiCreateTabs(form, 3, titles);
    ASSERT_NE(tabs, nullptr);
    GuiAddTabCallback(tabs, TabChanged, nullptr);
    Realize();
    // Creation shows page 1 itself, so there is a current page before any press.
    EXPECT_EQ(GuiGetCurrentTab(tabs), 1);
    EXPECT_TRUE(XtIsManaged(GuiGetTabForm(tabs, 1)));
    EXPECT_FALSE(XtIsManaged(GuiGetTabForm(tabs, 2)));

    // The press goes through TabPressed, which shows the page first and then calls the routine
    // because the number changed from 1 to 2.
    Click(FindChild(form, "*tab2"));
    EXPECT_TRUE(Pump([] { return gTabCalls == 1; }));
    EXPECT_EQ(gTab, 2);
    EXPECT_TRUE(XtIsManaged(GuiGetTabForm(tabs, 2)));
    EXPECT_FALSE(XtIsManaged(GuiGetTabForm(tabs, 1)));
    xs.Screenshot("tabs-second");

    const char* more[] = {"Schedule"};
    // Three pages exist, so the first new number is 3 + 1 = 4. Adding pages does not change which
    // one is shown.
    EXPECT_EQ(GuiAddTabsToExistingTabHolder(tabs, 1, more), 4);
    EXPECT_EQ(GuiGetTabCount(tabs), 4);
    EXPECT_EQ(GuiAddTabsToExistingTabHolder(tabs, 0, more), -1);
    EXPECT_EQ(GuiAddTabsToExistingTabHolder(nullptr, 1, more), -1);
    Settle();
    // Pressing the added tab shows that later toggles are wired to the same routine as the first
    // ones.
    Click(FindChild(form, "*tab4"));
    EXPECT_TRUE(Pump([] { return gTab == 4; }));
    EXPECT_EQ(GuiSelectTab(tabs, 1), 1);
    EXPECT_EQ(GuiGetCurrentTab(tabs), 1);
    // Four pages exist, so 5 is refused before anything is shown, and page 1 stays current.
    EXPECT_EQ(GuiSelectTab(tabs, 5), 0);
    // The two calls are the presses on tabs 2 and 4; GuiSelectTab shows a page without passing
    // through TabPressed.
    EXPECT_EQ(gTabCalls, 2) << "a tab chosen by the program ran the routine";
}

TEST_F(XControls, TabsFromANumberOnAreRemovedAndTheFirstIsShownWhenTheCurrentOneGoes) {
    Widget form =
        XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 500, XmNheight, 300, nullptr);
    const char* titles[] = {"Components", "Header/footer", "Schedule", "Output", "Filters"};
    GuiTabsT* tabs = GuiCreateTabs(form, 5, titles);
    ASSERT_NE(tabs, nullptr);
    Realize();
    GuiSelectTab(tabs, 2);
    // Numbers below 2 are refused because a tab holder must keep a page to fall back on; 6, below,
    // is one past the last of five.
    EXPECT_EQ(GuiDeleteTabsFrom(tabs, 1), 0) << "the first page always stays";
    EXPECT_EQ(GuiDeleteTabsFrom(tabs, 6), 0);
    EXPECT_EQ(GuiDeleteTabsFrom(nullptr, 4), 0);
    // Pages 4 and 5 go, 5 - 3 = 2 of them. Page 2 is current and lies before 4, so it stays shown.
    EXPECT_EQ(GuiDeleteTabsFrom(tabs, 4), 2);
    EXPECT_EQ(GuiGetTabCount(tabs), 3);
    EXPECT_EQ(GuiGetCurrentTab(tabs), 2) << "the current page stayed";
    Settle();
    EXPECT_EQ(XtNameToWidget(form, "*tab4"), nullptr);
    const char* again[] = {"Output"};
    EXPECT_EQ(GuiAddTabsToExistingTabHolder(tabs, 1, again), 4) << "pages added again take the freed numbers";
    // Makes the page about to be removed the current one, so the deletion has to fall back to page
    // 1.
    GuiSelectTab(tabs, 4);
    EXPECT_EQ(GuiDeleteTabsFrom(tabs, 4), 1);
    EXPECT_EQ(GuiGetCurrentTab(tabs), 1);
    EXPECT_TRUE(XtIsManaged(GuiGetTabForm(tabs, 1)));
}

namespace {

int gNumCalls = 0;
int32_t gNumSeen = 0;
void NumChanged(int32_t* value, void*) {
    gNumCalls++;
    // The routine receives a pointer to the value, which is copied at once so that the test need
    // not rely on the pointer later.
    gNumSeen = *value;
}

} // namespace

TEST_F(XControls, NumericInputStopsOrWrapsAtTheBounds) {
    Widget row =
        XtVaCreateManagedWidget("row", xmRowColumnWidgetClass, top, XmNorientation, XmHORIZONTAL, nullptr);
    struct Parts {
        Widget field, up, down;
    };
    // Builds one field with its two arrows, named by prefix, such as "stopField", "stopUp" and
    // "stopDown", so two inputs can stand side by side under different names.
    auto make = [&](const char* prefix) {
        Parts p;
        p.field = XtVaCreateManagedWidget((std::string(prefix) + "Field").c_str(), xmTextFieldWidgetClass,
                                          row, XmNcolumns, 4, nullptr);
        p.up = XtVaCreateManagedWidget((std::string(prefix) + "Up").c_str(), xmArrowButtonWidgetClass, row,
                                       XmNarrowDirection, XmARROW_UP, XmNwidth, 30, XmNheight, 30, nullptr);
        p.down =
            XtVaCreateManagedWidget((std::string(prefix) + "Down").c_str(), xmArrowButtonWidgetClass, row,
                                    XmNarrowDirection, XmARROW_DOWN, XmNwidth, 30, XmNheight, 30, nullptr);
        return p;
    };
    Parts stop = make("stop"), wrap = make("wrap");
    // Both inputs start at 5, the upper bound of 1 to 5, and step by 1; only the last argument
    // differs, and it chooses wrapping over stopping.
    GuiNumInputT* stopping = GuiManageNumInput(stop.field, stop.up, stop.down, 5, 1, 5, 1, 0);
    GuiNumInputT* wrapping = GuiManageNumInput(wrap.field, wrap.up, wrap.down, 5, 1, 5, 1, 1);
    ASSERT_NE(stopping, nullptr);
    ASSERT_NE(wrapping, nullptr);
    GuiAddNumInputCallback(wrapping, NumChanged, nullptr);
    Realize();

    Click(stop.up);
    EXPECT_EQ(GuiGetNumInput(stopping), 5);
    EXPECT_EQ(xctltest_text(stop.field), "5");
    // From 5, a step up wraps to 1, and the step down after it wraps back to 5; the routine is
    // called for each.
    Click(wrap.up);
    EXPECT_TRUE(Pump([] { return gNumCalls == 1; }));
    EXPECT_EQ(GuiGetNumInput(wrapping), 1);
    EXPECT_EQ(gNumSeen, 1);
    Click(wrap.down);
    EXPECT_TRUE(Pump([] { return gNumCalls == 2; }));
    EXPECT_EQ(GuiGetNumInput(wrapping), 5);
    // Away from a bound the stopping input steps as usual, from 5 to 4.
    Click(stop.down);
    EXPECT_EQ(GuiGetNumInput(stopping), 4);

    /* Typed text is held within the bounds; what is no number brings the value back. */
    struct {
        const char* typed;
        // The order of the cases matters: 99 is cut to 5 and -4 raised to 1, and "x7" then brings
        // back that 1.
        int32_t value;
    } typing[] = {{"3", 3}, {"99", 5}, {"-4", 1}, {"x7", 1}};
    for (auto& t : typing) {
        Click(stop.field);
        // Empties the field first so the typed text stands alone. The cast is there because Motif
        // declares the argument as plain char*.
        XmTextFieldSetString(stop.field, const_cast<char*>(""));
        // The double dash ends xdotool's options, so "-4" is typed instead of being read as one.
        Xdo({"type", "--delay", "20", "--", t.typed});
        // Return makes the input take over the typed text.
        Xdo({"key", "Return"});
        EXPECT_TRUE(Pump([&] { return GuiGetNumInput(stopping) == t.value; })) << t.typed;
        EXPECT_EQ(xctltest_text(stop.field), std::to_string(t.value)) << t.typed;
    }
    xs.Screenshot("numeric-inputs");
}

TEST_F(XControls, DateAndTimeInputsStepTheFocusedPartAndKeepRealValues) {
    Widget row =
        XtVaCreateManagedWidget("row", xmRowColumnWidgetClass, top, XmNorientation, XmHORIZONTAL, nullptr);
    auto field = [&](const char* name, int columns) {
        return XtVaCreateManagedWidget(name, xmTextFieldWidgetClass, row, XmNcolumns, columns, nullptr);
    };
    auto arrow = [&](const char* name, unsigned char direction) {
        return XtVaCreateManagedWidget(name, xmArrowButtonWidgetClass, row, XmNarrowDirection, direction,
                                       XmNwidth, 30, XmNheight, 30, nullptr);
    };
    Widget year = field("year", 4), month = field("month", 2), day = field("day", 2);
    Widget dateUp = arrow("dateUp", XmARROW_UP), dateDown = arrow("dateDown", XmARROW_DOWN);
    Widget hour = field("hour", 2), minute = field("minute", 2);
    Widget timeUp = arrow("timeUp", XmARROW_UP), timeDown = arrow("timeDown", XmARROW_DOWN);
    GuiDateInputT* date = GuiManageDateInput(year, month, day, dateUp, dateDown);
    GuiTimeInputT* time = GuiManageTimeInput(hour, minute, timeUp, timeDown);
    ASSERT_NE(date, nullptr);
    ASSERT_NE(time, nullptr);
    Realize();

    /* Set-now shows today as date(1) gives it in the fixed zone. */
    hvtest::RunResult today = hvtest::RunProgram("/usr/bin/env", {"date", "+%Y %m %d"});
    int32_t y = 0, m = 0, d = 0;
    GuiGetDateInput(date, &y, &m, &d);
    char shown[32];
    // The newline is part of the expected text because date ends its output with one.
    snprintf(shown, sizeof shown, "%04d %02d %02d\n", y, m, d);
    EXPECT_EQ(today.out, shown);

    struct {
        // The last column is the expected result: 29 February exists in 2024 but not in 2023,
        // April has no day 31, and a year before 1970 is refused. The accepted 2026-12-31 comes
        // last because the steps below start from it.
        int32_t y, m, d, ok;
    } dates[] = {{2024, 2, 29, 1}, {2023, 2, 29, 0},  {2026, 4, 31, 0},
                 {2026, 13, 1, 0}, {1969, 12, 31, 0}, {2026, 12, 31, 1}};
    for (auto& c : dates)
        EXPECT_EQ(GuiSetDateInput(date, c.y, c.m, c.d), c.ok) << c.y << "-" << c.m << "-" << c.d;
    GuiGetDateInput(date, &y, &m, &d);
    // Packs the date into one number, 2026 * 10000 + 12 * 100 + 31 = 20261231, so one comparison
    // covers all three parts.
    EXPECT_EQ(y * 10000 + m * 100 + d, 20261231);
    Click(dateUp); /* the day first: 31 wraps to 1 in its month */
    GuiGetDateInput(date, &y, &m, &d);
    // The day wraps without carrying: month and year stay as they were.
    EXPECT_EQ(y * 10000 + m * 100 + d, 20261201);
    EXPECT_EQ(xctltest_text(day), "01");
    // Clicking the month gives it the focus, and the shared arrows step the focused part, so 12
    // wraps to 1.
    Click(month);
    Click(dateUp);
    GuiGetDateInput(date, &y, &m, &d);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(xctltest_text(month), "01");

    /* Typed parts that make no date bring the shown date back. */
    Click(month);
    XmTextFieldSetString(month, const_cast<char*>(""));
    // Month 13 makes no date, so Return must restore month 1, both in the value and in the
    // two-digit text.
    Xdo({"type", "--delay", "20", "13"});
    Xdo({"key", "Return"});
    Settle();
    GuiGetDateInput(date, &y, &m, &d);
    EXPECT_EQ(m, 1);
    EXPECT_EQ(xctltest_text(month), "01");

    // 24 and 60 are the first hour and minute out of range. The time after them is asserted, since
    // the steps below start from 23:59.
    EXPECT_EQ(GuiSetTimeInput(time, 24, 0), 0);
    EXPECT_EQ(GuiSetTimeInput(time, 23, 60), 0);
    ASSERT_EQ(GuiSetTimeInput(time, 23, 59), 1);
    Click(timeUp); /* the minute first */
    int32_t h = 0, mi = 0;
    GuiGetTimeInput(time, &h, &mi);
    // The minute goes from 59 to 0 and the hour stays at 23, giving 23 * 100 + 0 = 2300.
    EXPECT_EQ(h * 100 + mi, 2300);
    Click(hour);
    Click(timeUp);
    GuiGetTimeInput(time, &h, &mi);
    // With the hour focused 23 wraps up to 0, and the step down further on wraps it back to 23.
    EXPECT_EQ(h * 100 + mi, 0);
    EXPECT_EQ(xctltest_text(hour), "00");
    Click(timeDown);
    GuiGetTimeInput(time, &h, &mi);
    EXPECT_EQ(h, 23);
    xs.Screenshot("date-time-inputs");
}

TEST_F(XControls, PasswordFieldShowsStarsAndKeepsTheText) {
    Widget field = XtVaCreateManagedWidget("password", xmTextFieldWidgetClass, top, XmNcolumns, 20, nullptr);
    // The text is set before the widget has a window, so the test covers hiding a preset text as
    // well as a typed one.
    GuiSetPassword(field, "ab");
    Realize();
    Click(field);
    // Moves the cursor behind "ab", since the click may have put it anywhere.
    Xdo({"key", "End"});
    Xdo({"type", "--delay", "20", "s3 cret"});
    Settle();
    char* text = GuiGetPassword(field);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "abs3 cret");
    free(text);
    // One star for each of the nine characters, the space included.
    EXPECT_EQ(xctltest_text(field), "*********");
    // BackSpace takes the final "t", Home goes to the start and Delete takes the "a". An edit at
    // either end must change the kept text at the same place as the stars, which leaves seven
    // characters.
    Xdo({"key", "BackSpace", "Home", "Delete"});
    Settle();
    text = GuiGetPassword(field);
    EXPECT_STREQ(text, "bs3 cre");
    free(text);
    EXPECT_EQ(xctltest_text(field), "*******");
    char* fields = GuiDescribeControl(field);
    // The description gives the length and not the text, so a dump of the controls does not reveal
    // the password.
    EXPECT_STREQ(fields, "password_length=7");
    free(fields);
    // A widget that was never made a password field has no kept text, hence null.
    EXPECT_EQ(GuiGetPassword(top), nullptr);
}

TEST_F(XControls, TipsShowInTheTipBarAndBesideThePointer) {
    Widget column = XtVaCreateManagedWidget("column", xmRowColumnWidgetClass, top, nullptr);
    Widget item = XtVaCreateManagedWidget("saveItem", xmPushButtonWidgetClass, column, nullptr);
    Widget tool = XtVaCreateManagedWidget("submitTool", xmPushButtonWidgetClass, column, nullptr);
    // Without recomputing its size the label keeps its 300 pixels when the text changes, so the
    // tips do not shift the layout.
    Widget bar = XtVaCreateManagedWidget("tipBar", xmLabelWidgetClass, column, XmNwidth, 300,
                                         XmNrecomputeSize, False, nullptr);
    GuiAddTipControl(nullptr, nullptr, bar);
    GuiAddMenuTip(item, "Save the current job");
    GuiAddTip(tool, "Submit the job");
    Realize();
    auto barText = [&] {
        // The label text read from a widget is a copy, freed with XmStringFree, and the plain text
        // made from it is freed with XtFree.
        XmString label = nullptr;
        XtVaGetValues(bar, XmNlabelString, &label, nullptr);
        char* text = static_cast<char*>(
            XmStringUnparse(label, nullptr, XmCHARSET_TEXT, XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
        std::string out = text != nullptr ? text : "";
        XtFree(text);
        XmStringFree(label);
        return out;
    };
    int x, y;
    Centre(item, &x, &y);
    // With the sync option xdotool waits until the pointer has moved, so the wait below starts
    // with it on the item.
    Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    EXPECT_TRUE(Pump([&] { return barText() == "Save the current job"; }));

    Centre(tool, &x, &y);
    Xdo({"mousemove", "--sync", std::to_string(x), std::to_string(y)});
    // The bar serves the menu tip only: moving to the tool empties it, and the tool's own tip
    // appears in a shell of its own.
    EXPECT_TRUE(Pump([&] { return barText().empty(); })) << "the tip stayed after the pointer left";
    Widget shell = nullptr;
    ASSERT_TRUE(Pump([&] {
        // Looked up afresh in each round because the shell may not exist until the first tip pops
        // up; the reference capture keeps it for the checks that follow.
        shell = XtNameToWidget(top, "tipShell");
        return shell != nullptr && Viewable(shell);
    })) << "no tip popped up";
    char* fields = GuiDescribeControl(tool);
    EXPECT_STREQ(fields, "tip=Submit the job");
    free(fields);
    xs.Screenshot("tip");
    // Takes the pointer off the tool, which must bring the tip down again.
    Xdo({"mousemove", "--sync", "1000", "900"});
    EXPECT_TRUE(Pump([&] { return !Viewable(shell); })) << "the tip stayed up";
}
