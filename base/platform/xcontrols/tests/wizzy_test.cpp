/* Multi-column lists: selection by a click, the double-click action, column settings, sorting
   and emptying, under an Xvfb of their own. */
#include "xctltest.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <Xm/Form.h>
#include <Xm/List.h>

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
    ASSERT_EQ(GuiWizzySort(wizzy, GUI_SORT_VALUE, 1, 1), 1);
    EXPECT_EQ(column(1), "9 MB,30 MB,100 MB") << "kind 8 ordered by the text";
    ASSERT_EQ(GuiWizzySort(wizzy, GUI_SORT_TEXT, 1, 1), 1);
    EXPECT_EQ(column(1), "100 MB,30 MB,9 MB");
    ASSERT_EQ(GuiWizzySort(wizzy, GUI_SORT_TEXT, 0, 0), 1);
    EXPECT_EQ(column(0), "c,b,a");
    EXPECT_EQ(GuiWizzySort(wizzy, 3, 0, 1), 0);
    EXPECT_EQ(GuiWizzySort(wizzy, GUI_SORT_TEXT, 2, 1), 0);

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
