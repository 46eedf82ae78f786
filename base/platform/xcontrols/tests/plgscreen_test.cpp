/* Plug-in screens built as widgets under Xvfb: a screen of every item type builds, and what is
   typed or clicked on it is read back from the screen by the plug-in library's readers. */
#include "xctltest.h"

#include <set>
#include <string>
#include <vector>

#include <Xm/Form.h>

#include "core/memory.h"
#include "core/objbase.h"
#include "core/objwrappers.h"
#include "coretest.h"
#include "messages/msgtypes.h"
#include "plugin/plgscreen.h"
#include "plugin/plgscreenitem.h"
#include "plugin/plgscreenvalue.h"

namespace {

// Joins the core library's fixture with the Xvfb screen. The core comes up first and goes down
// last, so that the display and the plug-in screen live entirely within its lifetime.
class XPlgScreen : public hvtest::CoreTest, public XScreen {
protected:
    XPlgScreen() { checkBlocks_ = false; /* kind templates are made on first use and stay */ }
    void SetUp() override {
        hvtest::CoreTest::SetUp();
        OpenScreen();
    }
    void TearDown() override {
        // The screen goes while the display and the core are both still there. A test that has
        // freed its screen already leaves null in this pointer.
        ObjRelease(&screen);
        CloseScreen();
        hvtest::CoreTest::TearDown();
    }
    PlgScreenO* screen = nullptr;
};

} // namespace

TEST_F(XPlgScreen, EveryItemTypeBuildsAndTypedTextIsReadBack) {
    ASSERT_EQ(PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY), 1);
    PlgScreenO* s = screen;
    std::vector<int32_t> ids;
    // Notes an item that must have a widget of its own; the ids gathered here are looked up one by
    // one after the screen is built.
    auto made = [&](int32_t id) {
        ids.push_back(id);
        return id;
    };
    /* Entries of combos, lists and multi-column lists are rows of their holder, no widgets. */
    std::vector<int32_t> entries;
    auto entry = [&](int32_t id) { entries.push_back(id); };
    // An id of -1 asks for a new one, which the create call writes back. That is why the shared id
    // is set to -1 again before each reuse below; otherwise the previous item's id would be passed
    // in.
    int32_t id = -1, group = -1, tabs = -1, page = -1, combo = -1, list = -1, radio = -1, wizzy = -1,
            rowcol = -1;
    ASSERT_EQ(PlgCreateGroupBox(s, &group, 0, "Options"), 1);
    made(group);
    // The comma operator works from left to right, so made sees the id that the create call has
    // just filled in.
    id = -1, PlgCreateLabel(s, &id, group, "Name"), made(id);
    int32_t edit = -1;
    ASSERT_EQ(PlgCreateEditBox(s, &edit, group, 40, 20, 1, ""), 1);
    made(edit);
    // The readers further down find items by these tags, 1 to 4, and not by their ids.
    PlgAddUserTag(s, edit, 1);
    int32_t number = -1;
    PlgCreateNumInputWithRange(s, &number, group, 4, 5, 1, 4), made(number);
    PlgAddUserTag(s, number, 2);
    PlgCreateTabMgr(s, &tabs, 0), made(tabs);
    PlgCreateTabPage(s, &page, tabs, "First"), made(page);
    id = -1, PlgCreatePushButton(s, &id, page, "Browse"), made(id);
    id = -1, PlgCreateTabPage(s, &id, tabs, "Second"), made(id);
    // The 2 is the chosen entry, counted from one, and is given before the entries exist. With "a"
    // and "b" added next, the combo reads back as "b".
    PlgCreateComboBox(s, &combo, 0, 2, 0, 10), made(combo);
    id = -1, PlgCreateComboItem(s, &id, combo, "a"), entry(id);
    id = -1, PlgCreateComboItem(s, &id, combo, "b"), entry(id);
    PlgAddUserTag(s, combo, 3);
    PlgCreateListBox(s, &list, 0, 1), made(list);
    id = -1, PlgCreateListItem(s, &id, list, "one", 0), entry(id);
    id = -1, PlgCreateListItem(s, &id, list, "two", 1), entry(id);
    id = -1, PlgCreateTreeHolderItem(s, &id, 0, 1000001, nullptr), made(id);
    int32_t selection = -1;
    PlgCreateSelectionItem(s, &selection, 0, "Verify", 0), made(selection);
    PlgAddUserTag(s, selection, 4);
    PlgCreateRadioMgr(s, &radio, 0), made(radio);
    id = -1, PlgCreateRadioButton(s, &id, radio, "Full", 1), made(id);
    id = -1, PlgCreateRadioButton(s, &id, radio, "Incremental", 0), made(id);
    PlgCreateWizzyList(s, &wizzy, 0, 2, "File", "Size"), made(wizzy);
    id = -1, PlgCreateWizzyRow(s, &id, wizzy, 0, 2, "/etc/hosts", "1 KB"), entry(id);
    id = -1, PlgCreateProgressBar(s, &id, 0, 40), made(id);
    id = -1, PlgCreateBitmap(s, &id, 0, 3), made(id);
    PlgCreateRowColMgr(s, &rowcol, 0, 2, 1), made(rowcol);
    id = -1, PlgCreateIntegerLabel(s, &id, rowcol, 12), made(id);
    id = -1, PlgCreateDateInput(s, &id, 0, 1767004800), made(id);
    id = -1, PlgCreateTimeInput(s, &id, 0, 1767004800), made(id);
    id = -1, PlgCreateChangePwd(s, &id, 0), made(id);
    id = -1, PlgCreateGetPasswordBox(s, &id, 0, 20, "key"), made(id);
    id = -1, PlgCreateStackedTabMgr(s, &id, 0), made(id);
    id = -1, PlgCreateListBoxExtended(s, &id, 0, 0, 4, 20), made(id);
    id = -1, PlgCreateEncStringBox(s, &id, 0, ""), made(id);

    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, top, nullptr);
    ASSERT_EQ(GuiCreatePlgScreen(form, s, nullptr), 1);
    for (int32_t item : ids)
        EXPECT_NE(GuiPlgScreenWidget(s, item), nullptr) << "item " << item;
    std::set<int32_t> types;
    // A set keeps each type once, so the two tab pages count as one. Entries have no widgets but
    // their types count too. The loop's group is one of the two id lists and hides the group box
    // id of the same name.
    for (const auto* group : {&ids, &entries})
        for (int32_t item : *group)
            types.insert(PlgGetScreenItem(s, item)->type);
    EXPECT_EQ(types.size(), 27u) << "the screen lacks an item type";
    Realize();
    Settle();
    xs.Screenshot("plg-screen");

    // The click gives the edit box the keyboard focus, without which the typed keys would not
    // reach it.
    Click(GuiPlgScreenWidget(s, edit));
    Xdo({"type", "--delay", "20", "abc"});
    Settle();
    char* text = nullptr;
    ASSERT_EQ(PlgGetStringFromScreen(&text, s, 1), 1);
    EXPECT_STREQ(text, "abc");
    MemFree(&text);

    // The arrow's name is made from the item's id, so id 12 gives "*item12Up". The star lets Xt
    // find it at any depth below the form.
    std::string up = "*item" + std::to_string(number) + "Up";
    Click(XtNameToWidget(form, up.c_str()));
    // The first press takes the input from 4 to 5 and the second must leave it at 5, so the value
    // read shows that the upper limit holds.
    Click(XtNameToWidget(form, up.c_str()));
    int32_t value = 0;
    ASSERT_EQ(PlgGetIntegerFromScreen(&value, s, 2), 1);
    EXPECT_EQ(value, 5) << "the numeric input passed its maximum";

    ASSERT_EQ(PlgGetStringFromScreen(&text, s, 3), 1);
    EXPECT_STREQ(text, "b");
    MemFree(&text);

    Click(GuiPlgScreenWidget(s, selection));
    int32_t ticked = 0;
    ASSERT_EQ(PlgGetBooleanFromScreen(&ticked, s, 4), 1);
    EXPECT_EQ(ticked, 1);

    // Looked up while the screen is still shown, so that finding nothing under the same name at
    // the end proves the widgets were destroyed and not merely misnamed.
    Widget root = XtNameToWidget(form, "plgScreen");
    ASSERT_NE(root, nullptr);
    GuiFreeScreenDefAndWidgets(&screen);
    EXPECT_EQ(screen, nullptr);
    Settle();
    EXPECT_EQ(XtNameToWidget(form, "plgScreen"), nullptr);
}

TEST_F(XPlgScreen, ComboBoxesLeftAsTheyCameGoBackWithWhatTheyShow) {
    ASSERT_EQ(PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY), 1);
    int32_t empty = -1, chosen = -1, none = -1, id = -1;
    // Three cases, none of them touched by the user: a combo without entries, one with its second
    // entry chosen, and one with an entry but no choice.
    ASSERT_EQ(PlgCreateComboBox(screen, &empty, 0, 0, 1, 40), 1);
    PlgAddUserTag(screen, empty, 1);
    ASSERT_EQ(PlgCreateComboBox(screen, &chosen, 0, 2, 0, 10), 1);
    PlgCreateComboItem(screen, &id, chosen, "a");
    id = -1, PlgCreateComboItem(screen, &id, chosen, "b");
    PlgAddUserTag(screen, chosen, 2);
    // The choice is 0, so although "c" is in the list the combo shows nothing, and "" is expected
    // back instead of "c".
    ASSERT_EQ(PlgCreateComboBox(screen, &none, 0, 0, 1, 10), 1);
    id = -1, PlgCreateComboItem(screen, &id, none, "c");
    PlgAddUserTag(screen, none, 3);
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, top, nullptr);
    ASSERT_EQ(GuiCreatePlgScreen(form, screen, nullptr), 1);
    Realize();
    Settle();
    /* Read as the plug-in reads a screen the GUI sent back. */
    ListO* screens = ListNewFromPool(PLG_SCREEN_MAGIC, MemGetDefaultPoolId());
    ASSERT_NE(screens, nullptr);
    // The screen is freed through the fixture's own pointer after the list has been released, so
    // the list's release must not be the end of it.
    ASSERT_EQ(ListAddLastItem(screens, screen), 1);
    const std::vector<std::pair<int32_t, const char*>> cases{{1, ""}, {2, "b"}, {3, ""}};
    for (const auto& [tag, shown] : cases) {
        void* value = nullptr;
        ASSERT_EQ(PlgGetValueByTagFromList(&value, screens, tag), 1) << "tag " << tag;
        // A combo that shows nothing must still give a string object holding "", so the type is
        // checked before the text is read.
        ASSERT_TRUE(ObjCheckType(value, OBJ_STRING_MAGIC)) << "tag " << tag;
        EXPECT_STREQ(ObjGetString(value), shown) << "tag " << tag;
        // Each round gets a value of its own to release; value starts as null again in the next
        // one.
        ObjRelease(&value);
    }
    ObjRelease(&screens);
    GuiFreeScreenDefAndWidgets(&screen);
    Settle();
}

namespace {

/* LabelText - the text a label widget shows */
std::string LabelText(Widget label) {
    XmString string = nullptr;
    XtVaGetValues(label, XmNlabelString, &string, nullptr);
    char* text = nullptr;
    std::string copy;
    // Only text under the default tag is fetched. If there is none the call returns false and the
    // result stays empty.
    if (string != nullptr && XmStringGetLtoR(string, const_cast<char*>(XmFONTLIST_DEFAULT_TAG), &text)) {
        // The text is copied into a std::string because the buffer belongs to Motif's allocator
        // and has to go back through XtFree.
        copy = text;
        XtFree(text);
    }
    // The label gave out a copy of its string, so freeing it here does not affect the widget.
    XmStringFree(string);
    return copy;
}

} // namespace

TEST_F(XPlgScreen, MultiColumnListsOfEveryWidthShowTheirRowsCellForCell) {
    ASSERT_EQ(PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY), 1);
    std::vector<int32_t> lists;
    int32_t id = -1;
    PlgCreateWizzyList(screen, &id, 0, 1, "Field"), lists.push_back(id);
    PlgCreateWizzyRow(screen, &id, lists.back(), 0, 1, "JOBID");
    // The number before the texts tells the variadic call how many follow. It must match them
    // exactly, as a larger one would read arguments that were never passed.
    id = -1, PlgCreateWizzyList(screen, &id, 0, 3, "Type", "Format", "Example"), lists.push_back(id);
    PlgCreateWizzyRow(screen, &id, lists.back(), 0, 3, "Date", "dd/mm/yyyy", "30/12/2026");
    PlgCreateWizzyRow(screen, &id, lists.back(), 0, 3, "Time", "hh:mm:ss", "07:30:00");
    id = -1, PlgCreateWizzyList(screen, &id, 0, 5, "a", "b", "c", "d", "e"), lists.push_back(id);
    PlgCreateWizzyRow(screen, &id, lists.back(), 0, 5, "1", "2", "3", "4", "5");
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, top, nullptr);
    ASSERT_EQ(GuiCreatePlgScreen(form, screen, nullptr), 1);
    Realize();
    Settle();
    // Indexed by list, row and column. The headings are not part of it: row 0 is the first row
    // added, so the second list has two rows of three cells.
    const std::vector<std::vector<std::vector<std::string>>> want = {
        {{"JOBID"}},
        {{"Date", "dd/mm/yyyy", "30/12/2026"}, {"Time", "hh:mm:ss", "07:30:00"}},
        {{"1", "2", "3", "4", "5"}}};
    for (size_t l = 0; l < lists.size(); l++) {
        Widget holder = GuiPlgScreenWidget(screen, lists[l]);
        ASSERT_NE(holder, nullptr) << l;
        // The item's widget is only a holder; the list itself is the widget named "wizzy" below
        // it, from which the list's own structure is found.
        GuiWizzyT* wizzy = GuiWizzyFromWidget(XtNameToWidget(holder, "wizzy"));
        ASSERT_NE(wizzy, nullptr) << l;
        // Asserted before any cell is read, so the row numbers in the loops below stay within the
        // list.
        ASSERT_EQ(GuiWizzyRowCount(wizzy), static_cast<int32_t>(want[l].size())) << l;
        for (size_t r = 0; r < want[l].size(); r++)
            for (size_t c = 0; c < want[l][r].size(); c++)
                EXPECT_STREQ(GuiWizzyRowText(wizzy, static_cast<int32_t>(r), static_cast<int32_t>(c)),
                             want[l][r][c].c_str())
                    << l << " " << r << " " << c;
    }
}

TEST_F(XPlgScreen, ScreenSentAgainReplacesItsItemsOnTheSameForm) {
    ASSERT_EQ(PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY), 1);
    // Fixed ids are given here in place of -1, because an update finds the items it replaces by
    // id.
    int32_t status = 5100, edit = 5101;
    ASSERT_EQ(PlgCreateLabel(screen, &status, 0, "Status: idle"), 1);
    ASSERT_EQ(PlgCreateEditBox(screen, &edit, 0, 40, 20, 1, ""), 1);
    PlgAddUserTag(screen, edit, 1);
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, top, nullptr);
    ASSERT_EQ(GuiCreatePlgScreen(form, screen, nullptr), 1);
    Realize();
    Settle();
    Click(GuiPlgScreenWidget(screen, edit));
    Xdo({"type", "--delay", "20", "abc"});
    Settle();

    /* An update replaces the items of its ids; an id the screen lacks and an item of another
       type under a shown id change nothing. */
    PlgScreenO* update = nullptr;
    ASSERT_EQ(PlgCreateScreen(&update, PLG_SCREEN_UPDATE), 1);
    int32_t id = 5100, stray = 7000, clash = 5101;
    PlgCreateLabel(update, &id, 0, "Status: running");
    PlgCreateLabel(update, &stray, 0, "not shown");
    PlgCreateLabel(update, &clash, 0, "not an edit box");
    // The kind decides what happens: an update changes single items, a display screen replaces
    // them all. The call still returns 1 although two of the three labels sent are passed over.
    ASSERT_EQ(GuiUpdatePlgScreen(screen, update, update->kind), 1);
    // The update is released before the checks, so the shown screen must not need it any longer.
    ObjRelease(&update);
    Settle();
    // The widget is looked up again by id instead of being kept from before, since replacing an
    // item may give it another widget.
    ASSERT_NE(GuiPlgScreenWidget(screen, status), nullptr);
    EXPECT_EQ(LabelText(GuiPlgScreenWidget(screen, status)), "Status: running");
    EXPECT_EQ(GuiPlgScreenWidget(screen, stray), nullptr);
    ASSERT_NE(GuiPlgScreenWidget(screen, edit), nullptr);
    // Checked twice, in the widget here and through the plug-in reader below, because the user's
    // text has to survive in both.
    EXPECT_EQ(xctltest_text(GuiPlgScreenWidget(screen, edit)), "abc") << "the typed text was lost";
    EXPECT_TRUE(Viewable(GuiPlgScreenWidget(screen, edit)));
    char* text = nullptr;
    ASSERT_EQ(PlgGetStringFromScreen(&text, screen, 1), 1);
    EXPECT_STREQ(text, "abc");
    MemFree(&text);
    xs.Screenshot("plg-screen-updated");

    /* A whole screen sent again takes the place of every item and the title. */
    PlgScreenO* again = nullptr;
    ASSERT_EQ(PlgCreateScreen(&again, PLG_SCREEN_DISPLAY), 1);
    PlgSetScreenTitle(again, "Finished");
    // An id the first screen did not have, so the old label and edit box can only be missing
    // afterwards because the new screen displaced them.
    int32_t done = 6000;
    PlgCreateLabel(again, &done, 0, "Done");
    ASSERT_EQ(GuiUpdatePlgScreen(screen, again, again->kind), 1);
    ObjRelease(&again);
    Settle();
    EXPECT_EQ(GuiPlgScreenWidget(screen, status), nullptr);
    EXPECT_EQ(GuiPlgScreenWidget(screen, edit), nullptr);
    ASSERT_NE(GuiPlgScreenWidget(screen, done), nullptr);
    EXPECT_EQ(LabelText(GuiPlgScreenWidget(screen, done)), "Done");
    EXPECT_STREQ(screen->title, "Finished");

    /* Nothing shown, or no update: nothing happens. */
    PlgScreenO* other = nullptr;
    ASSERT_EQ(PlgCreateScreen(&other, PLG_SCREEN_UPDATE), 1);
    // The first argument has to be a screen already built as widgets. This one was only created,
    // so there is nothing to update.
    EXPECT_EQ(GuiUpdatePlgScreen(other, screen, PLG_SCREEN_UPDATE), 0);
    EXPECT_EQ(GuiUpdatePlgScreen(screen, nullptr, PLG_SCREEN_UPDATE), 0);
    ObjRelease(&other);

    // Unlike the other tests this frees through GuiFreeScreenDef, and the check below expects the
    // widgets to be gone after this call as well.
    GuiFreeScreenDef(&screen);
    EXPECT_EQ(screen, nullptr);
    Settle();
    EXPECT_EQ(XtNameToWidget(form, "plgScreen"), nullptr);
}

namespace {

/* What the GUI's two routines were given, in order. */
struct Sent {
    // Either "send" from ContinueJob, or "close" or "close-flag" from ScreenClosed, depending on
    // whether the flag was null.
    std::string what;
    int32_t job;
    int32_t type;
    int32_t closed, id, value;
    // The text of the item tagged 1 at the time of the call, or empty if there was none.
    std::string typed;
    // Only compared as a pointer, never followed.
    void* cookie;
};
// The two routines are plain functions without a context argument, so they record into this
// global. Tests clear it before the presses they want to count.
std::vector<Sent> gSent;

int32_t ContinueJob(int32_t job, int32_t type, void* body) {
    auto* callback = static_cast<PluginScreenCallbackO*>(body);
    // The three -1 values stay if the body is not a callback object, so a wrong body fails the
    // comparisons in the test.
    Sent sent{"send", job, type, -1, -1, -1, "", nullptr};
    if (ObjCheckType(callback, PLUGIN_SCREEN_CALLBACK_MAGIC)) {
        sent.closed = callback->closed, sent.id = callback->id, sent.value = callback->value;
        sent.cookie = PlgGetScreenTreeUserData(callback->tree);
        // Tag 1 must be used for an edit box only, since the item's type part is cast to one
        // without a check. The text is copied now, so the later checks do not depend on the body's
        // tree.
        ScreenItemO* edit = PlgGetScreenTreeItemFromUserTag(callback->tree, 1);
        if (edit != nullptr && static_cast<EditBoxO*>(edit->typePart)->text != nullptr)
            sent.typed = static_cast<EditBoxO*>(edit->typePart)->text;
    }
    gSent.push_back(sent);
    return 1;
}

// A close carries no screen data, so those fields are 0. The test expects plain "close", which
// means the flag must have come as null.
void ScreenClosed(int32_t job, void* flag) {
    gSent.push_back(Sent{flag == nullptr ? "close" : "close-flag", job, 0, 0, 0, 0, "", nullptr});
}

} // namespace

TEST_F(XPlgScreen, PressesWithActionsAreSentToTheJobAndACloseActionClosesTheScreen) {
    // The closing routine comes first and the sending one second. They stay installed until the
    // null pair near the end of the test takes them out.
    InitPluginScreens(ScreenClosed, ContinueJob);
    ASSERT_EQ(PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY), 1);
    PlgScreenO* owner = nullptr; /* the owner's object, which comes back as the tree's cookie */
    ASSERT_EQ(PlgCreateScreen(&owner, PLG_SCREEN_DISPLAY), 1);
    PlgSetUserData(screen, owner);
    int32_t edit = -1, apply = -1, close = -1, verify = -1, plain = -1;
    PlgCreateEditBox(screen, &edit, 0, 40, 20, 1, "");
    PlgAddUserTag(screen, edit, 1);
    PlgCreatePushButton(screen, &apply, 0, "Apply");
    PlgAddUserTag(screen, apply, 5);
    PlgAddAction(screen, apply, apply, PLG_ACTION_CALLBACK);
    PlgCreatePushButton(screen, &close, 0, "Close");
    PlgAddUserTag(screen, close, 6);
    PlgAddAction(screen, close, close, PLG_ACTION_CLOSE);
    PlgCreateSelectionItem(screen, &verify, 0, "Verify", 0);
    PlgAddUserTag(screen, verify, 7);
    PlgAddAction(screen, verify, verify, PLG_ACTION_CALLBACK);
    // This button gets no action, so pressing it must send nothing.
    PlgCreatePushButton(screen, &plain, 0, "Help");
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, top, nullptr);
    // The 42 travels as a pointer and comes back as the job number in both routines.
    ASSERT_EQ(GuiCreatePlgScreen(form, screen, reinterpret_cast<void*>(intptr_t{42})), 1);
    Realize();
    Settle();
    // Cleared once the screen is up, so that only the presses below are counted.
    gSent.clear();

    Click(GuiPlgScreenWidget(screen, edit));
    Xdo({"type", "--delay", "20", "abc"});
    // Pressed before the others, so a wrongly sent record would come first and upset both the
    // count and the order checked below.
    Click(GuiPlgScreenWidget(screen, plain));
    Click(GuiPlgScreenWidget(screen, apply));
    // Waiting for each record before the next press fixes the order in which they are compared.
    ASSERT_TRUE(Pump([] { return gSent.size() == 1; }));
    Click(GuiPlgScreenWidget(screen, verify));
    ASSERT_TRUE(Pump([] { return gSent.size() == 2; }));
    Click(GuiPlgScreenWidget(screen, close));
    // The close button adds two records, the press itself and then the closing, which takes the
    // count from 2 to 4.
    ASSERT_TRUE(Pump([] { return gSent.size() == 4; }));
    Settle();
    // Counted again after the events have settled, so that a record arriving late would show as a
    // fifth.
    ASSERT_EQ(gSent.size(), 4u) << "a press without an action was sent";
    struct {
        const char* what;
        int32_t id, tag;
    } want[] = {{"send", apply, 5}, {"send", verify, 7}, {"send", close, 6}, {"close", 0, 0}};
    for (size_t i = 0; i < 4; i++) {
        SCOPED_TRACE(i);
        EXPECT_EQ(gSent[i].what, want[i].what);
        EXPECT_EQ(gSent[i].job, 42);
        // For the closing record only the routine and the job are compared, as it has no callback
        // behind it.
        if (gSent[i].what != "send")
            continue;
        EXPECT_EQ(gSent[i].type, PLUGIN_SCREEN_CALLBACK_MSG);
        EXPECT_EQ(gSent[i].closed, 0);
        EXPECT_EQ(gSent[i].id, want[i].id);
        // The value sent is the user tag of the pressed item, while id is its screen id: Apply
        // sends its generated id together with 5.
        EXPECT_EQ(gSent[i].value, want[i].tag);
        EXPECT_EQ(gSent[i].typed, "abc") << "the tree sent is not the one the user left";
        EXPECT_EQ(gSent[i].cookie, owner);
    }

    /* A configure dialog belongs to no job: its presses are its owner's to read. */
    GuiFreeScreenDefAndWidgets(&screen);
    ASSERT_EQ(PlgCreateScreen(&screen, PLG_SCREEN_DISPLAY), 1);
    apply = -1;
    PlgCreatePushButton(screen, &apply, 0, "OK");
    PlgAddAction(screen, apply, apply, PLG_ACTION_CLOSE);
    // The null here stands where the 42 was. Without a job even a close action must call neither
    // routine.
    ASSERT_EQ(GuiCreatePlgScreen(form, screen, nullptr), 1);
    Settle();
    gSent.clear();
    Click(GuiPlgScreenWidget(screen, apply));
    // Nothing is expected, so there is no condition to wait for; settling gives a wrong call the
    // time to arrive before the list is checked.
    Settle();
    EXPECT_TRUE(gSent.empty());
    InitPluginScreens(nullptr, nullptr);
    // Released last, because the first screen carried this object as its user data and the cookies
    // were compared with its address.
    ObjRelease(&owner);
}
