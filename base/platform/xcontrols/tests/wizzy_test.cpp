/* Multi-column lists: selection by a click, the double-click action, column settings, sorting
   and emptying, under an Xvfb of their own. */
#include "xctltest.h"
#include "listlook.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <Xm/Form.h>
#include <Xm/List.h>
#include <Xm/ScrollBar.h>

namespace {

const char* kTitles[] = {"Job", "Client", "Type", "State", "Start", "Size"};
const int32_t kWidths[] = {80, 120, 70, 90, 140, 60};

int gActions = 0, gActionRow = -1;
void* gActionData = nullptr;
void Action(GuiWizzyT*, int32_t row, void* rowData, void*) {
    gActions++;
    gActionRow = row;
    gActionData = rowData;
}

int gDestroyed = 0;
void CountDestroyed(void*) {
    gDestroyed++;
}

/* RowBox - the root position of a row's centre */
void RowCentre(Widget list, int32_t row, int* x, int* y) {
    Position bx = 0, by = 0;
    Dimension bw = 0, bh = 0;
    XmListPosToBounds(list, row + 1, &bx, &by, &bw, &bh);
    Window ignored;
    XTranslateCoordinates(XtDisplay(list), XtWindow(list), DefaultRootWindow(XtDisplay(list)), bx + 20,
                          by + bh / 2, x, y, &ignored);
}

} // namespace

TEST_F(XControls, ListOfFourThousandRowsSelectsAndActsOnAClickedRow) {
    Widget form =
        XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 700, XmNheight, 400, nullptr);
    GuiWizzyT* wizzy = GuiCreateWizzyLines(form, 6, kWidths, kTitles, 5000);
    ASSERT_NE(wizzy, nullptr);
    GuiAddWizzyActionCallback(wizzy, Action, nullptr);
    std::vector<int> data(4000);
    for (int i = 0; i < 4000; i++) {
        data[i] = i;
        std::string job = "job" + std::to_string(i), client = "client" + std::to_string(i % 7);
        ASSERT_EQ(GuiVaAddWizzyRow(wizzy, &data[i], 0, i % 4, job.c_str(), client.c_str(), "Backup", "Done",
                                   "2026-12-29 10:00", "1 GB", nullptr),
                  i);
    }
    EXPECT_EQ(GuiWizzyRowCount(wizzy), 4000);
    Realize();
    xs.Screenshot("wizzy-filled");

    Widget list = GuiWizzyListWidget(wizzy);
    int cx, cy;
    RowCentre(list, 3, &cx, &cy);
    ClickAt(cx, cy);
    int32_t count = 0;
    GuiWizzySelectedRowT* selected = nullptr;
    ASSERT_TRUE(Pump([&] {
        free(selected);
        selected = GuiGetSelectedWizzyRows(wizzy, &count);
        return count == 1;
    }));
    EXPECT_EQ(selected[0].row, 3);
    EXPECT_EQ(selected[0].rowData, &data[3]);
    free(selected);
    EXPECT_STREQ(GuiWizzyRowText(wizzy, 3, 0), "job3");
    xs.Screenshot("wizzy-row3");

    ClickAt(cx, cy, 1, 2);
    EXPECT_TRUE(Pump([] { return gActions >= 1; })) << "a double click did not call the action";
    EXPECT_EQ(gActions, 1);
    EXPECT_EQ(gActionRow, 3);
    EXPECT_EQ(gActionData, &data[3]);

    char* fields = GuiDescribeControl(list);
    ASSERT_NE(fields, nullptr);
    std::string dump = fields;
    free(fields);
    EXPECT_NE(dump.find("rows=4000\t"), std::string::npos);
    EXPECT_NE(dump.find("\trow3=job3|client3|Backup|Done|2026-12-29 10:00|1 GB/1/3\t"), std::string::npos);
    EXPECT_NE(dump.find("\trow4=job4|client4|Backup|Done|2026-12-29 10:00|1 GB/0/0\t"), std::string::npos);

    /* A full list takes no more rows. */
    GuiWizzyT* small = GuiCreateWizzyLines(form, 1, nullptr, nullptr, 1);
    EXPECT_EQ(GuiVaAddWizzyRow(small, nullptr, 0, 0, "one", nullptr), 0);
    EXPECT_EQ(GuiVaAddWizzyRow(small, nullptr, 0, 0, "two", nullptr), -1);
}

TEST_F(XControls, ListSortsByTextOrSortValueAndEmptiesThroughTheDestructor) {
    Widget form =
        XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 400, XmNheight, 300, nullptr);
    GuiWizzyT* wizzy = GuiCreateWizzyLines(form, 2, nullptr, nullptr, 0);
    ASSERT_NE(wizzy, nullptr);
    GuiWizzyAddDestructor(wizzy, CountDestroyed);
    /* Unsorted rows go to the end. */
    EXPECT_EQ(GuiVaAddWizzyRow(wizzy, nullptr, 0, 0, "a", "30 MB", "sortvalue_1", 30, nullptr), 0);
    EXPECT_EQ(GuiVaAddWizzyRow(wizzy, nullptr, 0, 0, "c", "100 MB", "sortvalue_1", 100, nullptr), 1);
    EXPECT_EQ(GuiVaAddWizzyRow(wizzy, nullptr, 0, 0, "b", "9 MB", "sortvalue_1", 9, nullptr), 2);
    Realize();

    auto column = [&](int32_t c) {
        std::string out;
        for (int32_t r = 0; r < GuiWizzyRowCount(wizzy); r++)
            out += std::string(r ? "," : "") + GuiWizzyRowText(wizzy, r, c);
        return out;
    };
    int32_t kind = -1, by = -1, ascending = -1;
    EXPECT_EQ(GuiWizzyGetSort(wizzy, &kind, &by, &ascending), 0) << "never sorted";
    ASSERT_EQ(GuiWizzySort(wizzy, GUI_SORT_VALUE, 1, 1), 1);
    EXPECT_EQ(column(1), "9 MB,30 MB,100 MB") << "kind 8 ordered by the text";
    ASSERT_EQ(GuiWizzySort(wizzy, GUI_SORT_TEXT, 1, 1), 1);
    EXPECT_EQ(column(1), "100 MB,30 MB,9 MB");
    ASSERT_EQ(GuiWizzySort(wizzy, GUI_SORT_TEXT, 0, 0), 1);
    EXPECT_EQ(column(0), "c,b,a");
    EXPECT_EQ(GuiWizzySort(wizzy, 3, 0, 1), 0);
    EXPECT_EQ(GuiWizzySort(wizzy, GUI_SORT_TEXT, 2, 1), 0);
    ASSERT_EQ(GuiWizzyGetSort(wizzy, &kind, &by, &ascending), 1);
    EXPECT_EQ(std::vector<int32_t>({kind, by, ascending}), std::vector<int32_t>({GUI_SORT_TEXT, 0, 0}))
        << "refused sorts keep the last criterion";

    /* A new row of a sorted list goes to its sorted place, and the list shows that order. */
    EXPECT_EQ(GuiVaAddWizzyRow(wizzy, nullptr, 0, 0, "bb", "1 MB", nullptr), 1);
    EXPECT_EQ(column(0), "c,bb,b,a");
    XmString* items = nullptr;
    int shown = 0;
    XtVaGetValues(GuiWizzyListWidget(wizzy), XmNitems, &items, XmNitemCount, &shown, nullptr);
    ASSERT_EQ(shown, 4);
    XmString bb = XmStringCreateLocalized(const_cast<char*>("bb"));
    EXPECT_TRUE(XmStringHasSubstring(items[1], bb));
    XmStringFree(bb);

    ASSERT_EQ(GuiWizzySwitchRows(wizzy, 0, 3), 1);
    EXPECT_EQ(column(0), "a,bb,b,c");
    EXPECT_EQ(GuiWizzySwitchRows(wizzy, 0, 4), 0);

    gDestroyed = 0;
    ASSERT_EQ(GuiEmptyWizzy(wizzy), 1);
    EXPECT_EQ(GuiWizzyRowCount(wizzy), 0);
    EXPECT_EQ(gDestroyed, 4);
    XtVaGetValues(GuiWizzyListWidget(wizzy), XmNitemCount, &shown, nullptr);
    EXPECT_EQ(shown, 0);
    GuiEmptyWizzy(wizzy);
    EXPECT_EQ(gDestroyed, 4) << "an empty list ran the destructor";

    /* Rows still in the list when its widgets go are released once too. */
    GuiVaAddWizzyRow(wizzy, nullptr, 0, 0, "x", "y", nullptr);
    XtDestroyWidget(form);
    Settle();
    EXPECT_EQ(gDestroyed, 5);
}

/* A list whose refresh is off takes rows, sorts and moves them without its XmList; the list
   shows them, each item as its row, once refreshed or once a selection is asked of it. */
TEST_F(XControls, RowsTakenWhileTheRefreshIsOffShowInOneGoAsTheyAre) {
    Widget form =
        XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 500, XmNheight, 300, nullptr);
    GuiWizzyT* wizzy = GuiCreateWizzyLines(form, 2, nullptr, nullptr, 0);
    ASSERT_NE(wizzy, nullptr);
    Realize();
    Widget list = GuiWizzyListWidget(wizzy);
    auto items = [&] {
        int count = -1;
        XtVaGetValues(list, XmNitemCount, &count, nullptr);
        return count;
    };
    /* The list agrees with the rows: item k holds row k's texts, in column order. */
    auto agrees = [&] {
        XmString* strings = nullptr;
        int count = 0;
        XtVaGetValues(list, XmNitems, &strings, XmNitemCount, &count, nullptr);
        if (count != GuiWizzyRowCount(wizzy))
            return ::testing::AssertionFailure()
                   << count << " items for " << GuiWizzyRowCount(wizzy) << " rows";
        for (int r = 0; r < count; r++) {
            char* text = static_cast<char*>(XmStringUnparse(strings[r], nullptr, XmCHARSET_TEXT,
                                                            XmCHARSET_TEXT, nullptr, 0, XmOUTPUT_ALL));
            std::string expected = std::string(GuiWizzyRowText(wizzy, r, 0)) + GuiWizzyRowText(wizzy, r, 1);
            std::string got = text != nullptr ? text : "";
            XtFree(text);
            if (got != expected)
                return ::testing::AssertionFailure()
                       << "item " << r << " is '" << got << "', row is '" << expected << "'";
        }
        return ::testing::AssertionSuccess();
    };
    for (int i = 0; i < 3; i++)
        GuiVaAddWizzyRow(wizzy, nullptr, 0, 0, ("old" + std::to_string(i)).c_str(), "x", nullptr);
    const int32_t narrow = GuiGetWizzyColumnWidth(wizzy, 0);

    GuiDisableWizzyRefresh(wizzy);
    GuiEmptyWizzy(wizzy);
    for (int i = 0; i < 300; i++) {
        const std::string name =
            i == 7 ? "a name far wider than the column was made for" : "row" + std::to_string(i);
        const std::string size = std::to_string((i * 37) % 300);
        ASSERT_EQ(GuiVaAddWizzyRow(wizzy, nullptr, 0, 0, name.c_str(), size.c_str(), nullptr), i);
    }
    ASSERT_EQ(GuiWizzySort(wizzy, GUI_SORT_TEXT, 1, 1), 1);
    ASSERT_EQ(GuiWizzySwitchRows(wizzy, 0, 299), 1);
    EXPECT_EQ(items(), 0) << "the XmList was told of rows while the refresh was off";

    /* A selection asked of it brings the list up to date, refresh off or not. */
    ASSERT_EQ(GuiSelectWizzyRow(wizzy, 150), 1);
    EXPECT_TRUE(agrees());
    int32_t count = 0;
    GuiWizzySelectedRowT* selected = GuiGetSelectedWizzyRows(wizzy, &count);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(selected[0].row, 150);
    free(selected);

    /* More rows, then the refresh: all of them at once, the top row where the user left it. */
    for (int i = 0; i < 50; i++)
        GuiVaAddWizzyRow(wizzy, nullptr, 0, 0, "late", "150", nullptr);
    XmListSetPos(list, 40);
    GuiWizzyRefresh(wizzy, 0);
    GuiEnableWizzyRefresh(wizzy);
    EXPECT_TRUE(agrees());
    EXPECT_GT(GuiGetWizzyColumnWidth(wizzy, 0), narrow) << "the wide name did not widen its column";
    int topRow = 0;
    XtVaGetValues(list, XmNtopItemPosition, &topRow, nullptr);
    EXPECT_EQ(topRow, 40);
    GuiWizzyRefresh(wizzy, 1);
    XtVaGetValues(list, XmNtopItemPosition, &topRow, nullptr);
    EXPECT_EQ(topRow, 1);

    /* With the refresh on again, each change shows as it is made. */
    GuiVaAddWizzyRow(wizzy, nullptr, 0, 0, "last", "999", nullptr);
    EXPECT_EQ(items(), 351);
    EXPECT_TRUE(agrees());
    XtDestroyWidget(form);
    Settle();
}

TEST_F(XControls, SavedColumnWidthsComeBackInANewList) {
    hvtest::TempHome home;
    Widget form =
        XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 700, XmNheight, 300, nullptr);
    GuiWizzyT* first = GuiCreateWizzyLines(form, 6, kWidths, kTitles, 0);
    Realize();
    ASSERT_EQ(GuiSetWizzyColumnWidth(first, 2, 155), 1);
    ASSERT_EQ(GuiSetWizzyColumnWidth(first, 5, 33), 1);
    EXPECT_EQ(GuiSetWizzyColumnWidth(first, 6, 10), 0);
    std::string path = home.file("jobcolumn.status");
    ASSERT_EQ(GuiSaveWizzyColumnSettings(first, path.c_str()), 1);
    EXPECT_EQ(hvtest::ReadFile(path), "[Columns]\n  Width 0 = 80\n  Width 1 = 120\n  Width 2 = 155\n"
                                      "  Width 3 = 90\n  Width 4 = 140\n  Width 5 = 33\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
    /* A rewrite keeps the mode the file had. */
    std::filesystem::permissions(path,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    ASSERT_EQ(GuiSaveWizzyColumnSettings(first, path.c_str()), 1);
    EXPECT_EQ(std::filesystem::status(path).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

    GuiWizzyT* second = GuiCreateWizzyLines(form, 6, kWidths, kTitles, 0);
    ASSERT_EQ(GuiRestoreWizzyColSettings(second, path.c_str()), 1);
    for (int32_t c = 0; c < 6; c++)
        EXPECT_EQ(GuiGetWizzyColumnWidth(second, c), GuiGetWizzyColumnWidth(first, c)) << c;

    /* A missing file, or one without usable widths, changes nothing and gives 0. */
    GuiWizzyT* third = GuiCreateWizzyLines(form, 6, kWidths, kTitles, 0);
    EXPECT_EQ(GuiRestoreWizzyColSettings(third, home.file("absent").c_str()), 0);
    home.write("bad",
               "[Columns]\n  Width 9 = 50\n  Width 1 = -4\n  Width 2 = 12abc\n[Other]\n  Width 0 = 7\n");
    EXPECT_EQ(GuiRestoreWizzyColSettings(third, home.file("bad").c_str()), 0);
    for (int32_t c = 0; c < 6; c++)
        EXPECT_EQ(GuiGetWizzyColumnWidth(third, c), kWidths[c]) << c;
}

TEST_F(XControls, RowIconsAreDrawnBesideTheirRowsAndFollowTheScroll) {
    Widget form =
        XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 500, XmNheight, 300, nullptr);
    GuiWizzyT* wizzy = GuiCreateWizzyLines(form, 2, kWidths, kTitles, 100);
    ASSERT_NE(wizzy, nullptr);
    Display* display = XtDisplay(top);
    Screen* screen = XtScreen(top);
    XColor red, exact;
    ASSERT_TRUE(XAllocNamedColor(display, DefaultColormapOfScreen(screen), "red", &red, &exact));
    Pixmap icon = XCreatePixmap(display, RootWindowOfScreen(screen), 16, 16, DefaultDepthOfScreen(screen));
    GC gc = XCreateGC(display, icon, 0, nullptr);
    XSetForeground(display, gc, red.pixel);
    XFillRectangle(display, icon, gc, 0, 0, 16, 16);
    XFreeGC(display, gc);
    /* Icons on rows 0 and 12 only; ten rows are shown at a time. */
    for (int i = 0; i < 30; i++) {
        std::string job = "job" + std::to_string(i);
        ASSERT_EQ(
            GuiVaAddWizzyRow(wizzy, nullptr, i == 0 || i == 12 ? icon : 0, 0, job.c_str(), "c", nullptr), i);
    }
    Realize();
    Settle();
    xs.Screenshot("wizzy-icons");
    Widget list = GuiWizzyListWidget(wizzy);
    Widget strip = XtNameToWidget(XtParent(XtParent(list)), "wizzyIcons");
    ASSERT_NE(strip, nullptr);
    /* IconPixel - the colour at the strip's centre beside a shown position */
    auto iconPixel = [&](int position) {
        Position bx = 0, by = 0;
        Dimension bw = 0, bh = 0;
        if (!XmListPosToBounds(list, position, &bx, &by, &bw, &bh))
            return std::string("not shown");
        int sx = 0, sy = 0;
        Window child;
        XTranslateCoordinates(display, XtWindow(list), XtWindow(strip), 0, by + bh / 2, &sx, &sy, &child);
        return xs.PixelAt(XtWindow(strip), strip->core.width / 2, sy);
    };
    EXPECT_EQ(iconPixel(1), "#FF0000") << "the icon of row 0 is not drawn";
    EXPECT_NE(iconPixel(2), "#FF0000") << "a row without an icon shows one";

    /* Scrolled by its bar so that row 12 is the third shown, the icons go with their rows. */
    Widget bar = nullptr;
    XtVaGetValues(XtParent(list), XmNverticalScrollBar, &bar, nullptr);
    ASSERT_NE(bar, nullptr);
    int value = 0, slider = 0, increment = 0, page = 0;
    XmScrollBarGetValues(bar, &value, &slider, &increment, &page);
    XmScrollBarSetValues(bar, 10, slider, increment, page, True);
    ASSERT_TRUE(Pump([&] {
        int topPosition = 0;
        XtVaGetValues(list, XmNtopItemPosition, &topPosition, nullptr);
        return topPosition == 11;
    }));
    Settle();
    xs.Screenshot("wizzy-icons-scrolled");
    EXPECT_EQ(iconPixel(13), "#FF0000") << "the icon of row 12 did not follow the scroll";
    EXPECT_NE(iconPixel(11), "#FF0000") << "the icon of row 0 stayed where the row was";

    /* An emptied list shows no icons. */
    GuiEmptyWizzy(wizzy);
    Settle();
    EXPECT_NE(xs.PixelAt(XtWindow(strip), strip->core.width / 2, 20), "#FF0000");
    XFreePixmap(display, icon);
}

TEST_F(XControls, ListWhoseRowsWidgetGoesFirstStopsDrawingIcons) {
    Widget form =
        XtVaCreateManagedWidget("form", xmFormWidgetClass, top, XmNwidth, 300, XmNheight, 200, nullptr);
    GuiWizzyT* wizzy = GuiCreateWizzyLines(form, 2, kWidths, kTitles, 10);
    ASSERT_NE(wizzy, nullptr);
    GuiVaAddWizzyRow(wizzy, nullptr, 0, 0, "job1", "c", nullptr);
    Realize();
    Settle();
    Widget strip = XtNameToWidget(XtParent(XtParent(GuiWizzyListWidget(wizzy))), "wizzyIcons");
    ASSERT_NE(strip, nullptr);
    /* Only the scrolled list goes; the strip is then exposed again. */
    XtDestroyWidget(XtParent(GuiWizzyListWidget(wizzy)));
    Settle();
    XClearArea(XtDisplay(strip), XtWindow(strip), 0, 0, 0, 0, True);
    Settle();
    EXPECT_TRUE(Viewable(strip));
}

/* Columns wider than a parent that has its width scroll sideways under a horizontal bar, the
   parent keeps its width and each title moves with its column; on a parent without a width the
   list takes its columns' width, as a window sized by its contents expects. */
TEST_F(XControls, ColumnsWiderThanTheirParentScrollSidewaysWithTheirTitles) {
    Widget box = XtVaCreateManagedWidget("box", xmFormWidgetClass, top, nullptr);
    Widget narrow = XtVaCreateManagedWidget("narrow", xmFormWidgetClass, box, XmNwidth, 300, XmNheight, 250,
                                            XmNtopAttachment, XmATTACH_FORM, XmNleftAttachment, XmATTACH_FORM,
                                            nullptr);
    Widget open = XtVaCreateManagedWidget("open", xmFormWidgetClass, box, XmNtopAttachment, XmATTACH_WIDGET,
                                          XmNtopWidget, narrow, XmNleftAttachment, XmATTACH_FORM, nullptr);
    GuiWizzyT* bounded = GuiCreateWizzyLines(narrow, 6, kWidths, kTitles, 100);
    GuiWizzyT* natural = GuiCreateWizzyLines(open, 6, kWidths, kTitles, 100);
    ASSERT_NE(bounded, nullptr);
    ASSERT_NE(natural, nullptr);
    for (GuiWizzyT* wizzy : {bounded, natural})
        ASSERT_EQ(GuiVaAddWizzyRow(wizzy, nullptr, 0, 0, "job1", "client1", "Backup", "Done", "2026-12-29 10:00",
                                   "1 GB", nullptr),
                  0);
    Realize();
    Settle();
    xs.Screenshot("wizzy-sideways");
    /* The last column's text ends the line: the tab stops reach the start of the last column. */
    const int stops = 80 + 120 + 70 + 90 + 140;

    Widget list = GuiWizzyListWidget(bounded);
    Widget form = XtParent(XtParent(list));
    Widget title = XtNameToWidget(form, "wizzyTitleClip.wizzyTitles");
    ASSERT_NE(title, nullptr);
    EXPECT_EQ(narrow->core.width, 300);
    EXPECT_LE(form->core.width, 300);
    EXPECT_LE(XtParent(list)->core.width, 300);
    Widget bar = nullptr;
    XtVaGetValues(XtParent(list), XmNhorizontalScrollBar, &bar, nullptr);
    ASSERT_NE(bar, nullptr);
    EXPECT_TRUE(XtIsManaged(bar)) << "no horizontal scroll bar for columns wider than the list";
    int value = 0, slider = 0, increment = 0, page = 0, maximum = 0;
    XmScrollBarGetValues(bar, &value, &slider, &increment, &page);
    XtVaGetValues(bar, XmNmaximum, &maximum, nullptr);
    EXPECT_GT(maximum, stops) << "the bar does not span the columns";
    EXPECT_EQ(title->core.x, 0);

    /* Scrolled by 150 pixels, the list and its titles move together. */
    XmScrollBarSetValues(bar, 150, slider, increment, page, True);
    ASSERT_TRUE(Pump([&] { return title->core.x == -150; })) << title->core.x;
    Settle();
    xs.Screenshot("wizzy-sideways-scrolled");
    XmScrollBarSetValues(bar, 0, slider, increment, page, True);
    ASSERT_TRUE(Pump([&] { return title->core.x == 0; })) << title->core.x;

    /* The list on a parent without a width shows every column and its titles whole. */
    Widget whole = XtParent(XtParent(GuiWizzyListWidget(natural)));
    Widget clip = XtNameToWidget(whole, "wizzyTitleClip");
    ASSERT_NE(clip, nullptr);
    EXPECT_GT(static_cast<int>(whole->core.width), stops);
    EXPECT_GT(static_cast<int>(clip->core.width), stops);
    EXPECT_GT(clip->core.height, 5) << "the title line has no height";
}

namespace {

/* DumpField - a key's value of a control's dump */
std::string DumpField(const std::string& dump, const std::string& key) {
    size_t at = dump.find("\t" + key + "=");
    if (at == std::string::npos)
        return "";
    at += key.size() + 2;
    return dump.substr(at, dump.find('\t', at) - at);
}

/* Misplaced - the cells of the shown rows that stand outside their titles' spans */
std::string Misplaced(GuiWizzyT* wizzy, int* shown) {
    char* text = GuiDescribeControl(GuiWizzyListWidget(wizzy));
    std::string dump = text != nullptr ? text : "";
    free(text);
    return hvtest::MisplacedCells(DumpField(dump, "heads"), DumpField(dump, "cells"), shown);
}

} // namespace

/* Columns without widths take their padded titles' width; a cell longer than its column widens it,
   so that every cell of every shown row starts under its title; alone in a form the list fills it,
   follows its resize and keeps its vertical bar inside it. */
TEST_F(XControls, CellsStandUnderTheirTitlesAndTheListFillsItsForm) {
    Widget form = XtVaCreateManagedWidget("form", xmFormWidgetClass, top, nullptr);
    const char* titles[] = {"Warning Level   ", "Date / Time           ", "Job Id", "Client     ",
                            "Log Message"};
    GuiWizzyT* wizzy = GuiCreateWizzyLines(form, 5, nullptr, titles, 0);
    ASSERT_NE(wizzy, nullptr);
    const int32_t titleWidth = GuiGetWizzyColumnWidth(wizzy, 0);
    EXPECT_GT(titleWidth, 16 * 5) << "a column without a width is narrower than its padded title";
    for (int i = 0; i < 40; i++) {
        std::string job = std::to_string(1000000 + i);
        ASSERT_GE(GuiVaAddWizzyRow(wizzy, nullptr, 0, 0, i % 3 ? "Job Message" : "Unknown Warning Level",
                                   "2026/12/31 02:55:30", job.c_str(),
                                   i % 2 ? "svm" : "a-client-name-longer-than-its-title", "Starting job",
                                   nullptr),
                  0);
    }
    EXPECT_GT(GuiGetWizzyColumnWidth(wizzy, 0), titleWidth) << "a longer cell did not widen its column";
    Realize();
    Settle();
    xs.Screenshot("wizzy-aligned");
    int shown = 0;
    EXPECT_EQ(Misplaced(wizzy, &shown), "");
    EXPECT_EQ(shown, 10);

    /* Resized, the list follows its form: more rows on show, the bar inside the form. */
    Widget list = GuiWizzyListWidget(wizzy);
    Widget bar = nullptr;
    XtVaGetValues(XtParent(list), XmNverticalScrollBar, &bar, nullptr);
    ASSERT_NE(bar, nullptr);
    XtVaSetValues(top, XmNwidth, 500, XmNheight, 500, nullptr);
    ASSERT_TRUE(Pump([&] { return form->core.height == 500; })) << form->core.height;
    Settle();
    xs.Screenshot("wizzy-resized");
    EXPECT_TRUE(Viewable(bar));
    EXPECT_LE(bar->core.x + bar->core.width + XtParent(XtParent(list))->core.x, form->core.width)
        << "the vertical bar stands outside the form";
    EXPECT_EQ(Misplaced(wizzy, &shown), "");
    EXPECT_GT(shown, 10) << "the list did not follow its form's height";
    int value = 0, slider = 0, increment = 0, page = 0, maximum = 0;
    XmScrollBarGetValues(bar, &value, &slider, &increment, &page);
    XtVaGetValues(bar, XmNmaximum, &maximum, nullptr);
    EXPECT_LT(slider, maximum) << "forty rows fit in the view: no scrolling";

    /* Scrolled sideways and down, the cells still stand under their titles. */
    Widget sideways = nullptr;
    XtVaGetValues(XtParent(list), XmNhorizontalScrollBar, &sideways, nullptr);
    ASSERT_NE(sideways, nullptr);
    XmScrollBarGetValues(sideways, &value, &slider, &increment, &page);
    XmScrollBarSetValues(sideways, 120, slider, increment, page, True);
    XmListSetPos(list, 20);
    Settle();
    EXPECT_EQ(Misplaced(wizzy, &shown), "");
    EXPECT_GT(shown, 0);
}
