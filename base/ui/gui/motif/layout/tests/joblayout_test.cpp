/* The layouts of the backup, schedule, set, restore, job management and server status
   screens, made by the check program on an Xvfb of the case's own with the fallback table
   installed: every create function against its table, then titles and sizes by xprop and
   xwininfo, slots and texts by the program's lines and the widget dump, pictures by cxpm and
   an import pixel. */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "checkkit.h"
#include "hvtest.h"

namespace {

using checkkit::Field;

// Drives the check program for screen layouts and compares what it reports with the expected
// values. Most cases start one create function through Show, then read the program's printed lines
// through Printed and Slots, its widget dump through Line, and the live window through X tools.
// Those readers use the inherited output and dump file, so they describe the screen of the latest
// Show, which has to come first. The cases on tables, preloads and visuals instead run the program
// to its end and read its captured output. Started processes gather in pids until TearDown.
class JobLayouts : public checkkit::CheckTest {
protected:
    // Show moves each process it starts out of the inherited pid, so they have to be ended here.
    // Cases that signal a process early do not wait for it; that wait of up to ten seconds also
    // happens here.
    void TearDown() override {
        for (int pid : pids) {
            kill(pid, SIGTERM);
            hvtest::WaitExit(pid, std::chrono::seconds(10));
        }
    }

    /* Show - starts the check program on a create function; its window once ready */
    std::string Show(const std::string& function, const std::vector<std::string>& options = {}) {
        // The count of earlier launches keeps the names apart when one case shows a function
        // twice: the titles case gets create_BK_backupShell0 for its first screen and
        // create_BK_backupShell8 for its ninth.
        Files(function + std::to_string(pids.size()));
        std::vector<std::string> args = options;
        // The function goes last, after the caller's options and the dump option, as in
        // --insensitive ST_toolLogsButton --dump FILE create_ST_statusShell.
        args.insert(args.end(), {"--dump", dumpFile, function});
        // An ASSERT macro returns without a value and cannot stand in a method that returns a
        // string. A failed launch is therefore only recorded here, and the caller stops on the
        // empty window.
        EXPECT_TRUE(Launch("hvguilayoutcheck", args)) << function << " was not shown";
        pids.push_back(pid);
        // From here pids alone holds the process, and pid is free for another launch in the same
        // case.
        pid = -1;
        std::string ready = Ready();
        // The window id starts after a prefix of six characters. The empty case is handled apart
        // because substr(6) of an empty string throws.
        return ready.empty() ? "" : ready.substr(6);
    }

    /* Printed - every value after a prefix in the program's output */
    std::vector<std::string> Printed(const std::string& prefix) const {
        // The prefix is cut off, so "slot 34 tabForm" asked for with "slot " gives "34 tabForm".
        // The blank belongs in the prefix, or it would lead every value.
        std::vector<std::string> values;
        for (const std::string& line : hvtest::LinesStartingWith(out, prefix))
            values.push_back(line.substr(prefix.size()));
        return values;
    }

    /* Slots - the names the record holds, by slot */
    std::map<int, std::string> Slots() const {
        // Each value is split at its first blank: "34 tabForm" becomes 34 and tabForm. If a slot
        // is printed twice the later name wins, and a value that does not begin with a number
        // makes stoi throw.
        std::map<int, std::string> slots;
        for (const std::string& line : Printed("slot ")) {
            size_t blank = line.find(' ');
            slots[std::stoi(line.substr(0, blank))] = line.substr(blank + 1);
        }
        return slots;
    }

    // The raw xprop output comes back with the property's name and type still in front, so callers
    // search in it instead of comparing the whole.
    std::string Prop(const std::string& window, const std::string& name) const {
        return xs.Tool("xprop", {"-id", window, name}).out;
    }

    /* Line - the dump line whose path ends with a suffix */
    checkkit::Line Line(const std::string& suffix) const {
        // The first match wins, so a suffix normally starts with a dot or the parent's name to hit
        // one widget. By the way the cases read them, the fields are 0 path, 1 class, 3 map state,
        // 4 sensitivity, 5 and 6 position, 7 and 8 width and height, 9 the window in hex.
        for (checkkit::Line& line : DumpLines())
            if (checkkit::EndsWith(line[0], suffix))
                return line;
        ADD_FAILURE() << suffix << " is not in the dump";
        // Ten empty fields keep the indexes 0 to 9 valid after a miss. A caller that turns one
        // into a number still gets an exception from stoi, which ends the case as failed.
        return checkkit::Line(10, "");
    }

    // In order of launch, so back() is the latest screen. Entries stay after a process is
    // signalled; the size only grows, which keeps the names made in Show distinct.
    std::vector<int> pids;
};

} // namespace

TEST_F(JobLayouts, EveryCreateFunctionBuildsWhatItsTableSays) {
    // The number is the slot count the program has to report for the function. A changed layout
    // table needs its entry changed here, and a new create function needs a new entry.
    const std::map<std::string, int> slots = {
        {"create_AB_aboutShell", 4},
        {"create_BK_backupShell", 43},
        {"create_BKT_backupSetForm", 7},
        {"create_BKT_manageSchedShell", 5},
        {"create_BKT_manageTargetShell", 5},
        {"create_BKT_adOptsTab", 94},
        {"create_BKT_targetTab", 45},
        {"create_selectionTab", 12},
        {"create_scheduleTab", 109},
        {"create_SET_setModifyShell", 5},
        {"create_SET_setDeleteShell", 4},
        {"create_SET_setLoadShell", 5},
        {"create_SET_setSaveShell", 6},
        {"create_RS_restoreShell", 42},
        {"create_RS_searchShell", 7},
        {"create_RS_renameShell", 8},
        {"create_restoSelectionTab", 30},
        {"create_restoTargetTab", 4},
        {"create_restoAdOptsTab", 18},
        {"create_JB_jobShell", 31},
        {"create_ST_statusShell", 59},
        /* The devices, media, clients, domains, logs, policies and reports. */
        {"create_AD_addDevShell", 30},
        {"create_librayTab", 10},
        {"create_drivesTab", 22},
        {"create_ADT_overviewTab", 5},
        {"create_ASD_addSimpleDevShell", 32},
        {"create_CL_clientMgmntShell", 32},
        {"create_CL_clientForm", 9},
        {"create_MD_machineDetailsShell", 4},
        {"create_DVM_devMgmntShell", 35},
        {"create_deviceTab", 4},
        {"create_mediaTab", 4},
        {"create_MED_mediaMgmntShell", 29},
        {"create_SR_serverMgmntShell", 29},
        {"create_LG_logShell", 34},
        {"create_LG_purgeShell", 9},
        {"create_LG_sourceShell", 8},
        {"create_LG_dumpShell", 7},
        {"create_LG_saveTagShell", 5},
        {"create_LG_tagViewShell", 5},
        {"create_LG_logFilterShell", 55},
        {"create_PLE_polEditScreen", 89},
        {"create_PEVT_polEventsShell", 20},
        {"create_RCT_componentTabForm", 12},
        {"create_RFT_filterTabForm", 18},
        /* and the layouts built before them */
        {"create_DEF_BasicDefsShell", 46},
        {"create_LGN_logonShell", 16},
        {"create_PW_passwordShell", 7},
        {"create_AC_userAccessShell", 23},
        {"create_ACTU_usersTab", 5},
        {"create_ADC_mainForm", 8},
        {"create_ADC_firstPageForm", 16},
        {"create_ADC_secondPageForm", 9},
        {"create_ADC_thirdPageForm", 13},
        {"create_ADC_fourthPageForm", 23},
        {"create_ADC_fifthPageForm", 12},
        {"create_ADC_sepClientMainForm", 7}};
    // Needed although no window is shown: each case gives its files a name before it uses the
    // environment, as Show does for the others.
    Files("tables");
    hvtest::RunResult run = hvtest::RunProgram(hvtest::BuiltProgram("hvguilayoutcheck"), {"--check-tables"});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    std::map<std::string, std::string> checked;
    std::istringstream lines(run.out);
    std::string line;
    while (std::getline(lines, line)) {
        // rfind with position 0 looks only at the start of the line: it gives 0 for a line that
        // begins with the prefix and npos otherwise.
        EXPECT_NE(line.rfind("fault ", 0), 0u) << line;
        if (line.rfind("checked ", 0) == 0) {
            std::istringstream words(line.substr(8));
            std::string function;
            words >> function;
            // The whole line is kept under the function's name, so the counts can be looked up in
            // any order and a failure can print it.
            checked[function] = line;
        }
    }
    // With equal sizes, a function unknown to the table means that a listed one is absent. The
    // lookup below then inserts an empty line for it, and both searches fail.
    ASSERT_EQ(checked.size(), slots.size()) << run.out;
    for (const auto& [function, size] : slots) {
        SCOPED_TRACE(function);
        const std::string& result = checked[function];
        // The blank after the number makes it exact: " slots 4 " is not found in " slots 43 ".
        EXPECT_NE(result.find(" slots " + std::to_string(size) + " "), std::string::npos) << result;
        EXPECT_NE(result.find(" faults 0"), std::string::npos) << result;
    }
}

TEST_F(JobLayouts, WindowsAndDialogsReadTheirTitlesAndSizesWithNoResourceFile) {
    struct Case {
        const char* function;
        const char* title;
        int width, height;       /* 0: the dialog's own */
        int minWidth, minHeight; /* 0: none given */
    };
    const Case cases[] = {
        {"create_BK_backupShell", "Halvoren Backup", 630, 660, 630, 300},
        {"create_RS_restoreShell", "Halvoren Restore", 630, 660, 0, 0},
        {"create_JB_jobShell", "Halvoren Job Management", 750, 500, 630, 300},
        {"create_ST_statusShell", "Halvoren Server Status", 500, 765, 400, 300},
        {"create_SET_setModifyShell", "Halvoren Modify Set", 0, 0, 0, 0},
        {"create_SET_setDeleteShell", "Delete Set", 0, 0, 0, 0},
        {"create_SET_setLoadShell", "Load Set", 0, 0, 0, 0},
        {"create_SET_setSaveShell", "Save Set", 0, 0, 0, 0},
    };
    // One screen at a time: each is shown, measured and signalled before the next. An empty window
    // ends the whole case, since the X tools would have nothing to ask.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        std::string window = Show(c.function);
        ASSERT_FALSE(window.empty());
        // The quotes are part of the search, so a longer title that merely contains the expected
        // one does not pass.
        EXPECT_NE(Prop(window, "WM_NAME").find(std::string("\"") + c.title + "\""), std::string::npos)
            << Prop(window, "WM_NAME");
        // Dialogs carry 0 here because their size follows from their contents and fonts. The line
        // end in the search keeps a width of 500 from matching 5000.
        if (c.width > 0) {
            std::string info = xs.Tool("xwininfo", {"-id", window}).out;
            EXPECT_NE(info.find("Width: " + std::to_string(c.width) + "\n"), std::string::npos) << info;
            EXPECT_NE(info.find("Height: " + std::to_string(c.height) + "\n"), std::string::npos) << info;
        }
        // The minimum is a hint to the window manager and not a property of the window's geometry,
        // so it is read from WM_NORMAL_HINTS, as in "minimum size: 630 by 300".
        if (c.minWidth > 0) {
            std::string hints = Prop(window, "WM_NORMAL_HINTS");
            EXPECT_NE(hints.find("minimum size: " + std::to_string(c.minWidth) + " by " +
                                 std::to_string(c.minHeight)),
                      std::string::npos)
                << hints;
        }
        kill(pids.back(), SIGTERM);
    }
    /* The window of the job road's screens: "No Title" set after creation, the clock "<>". */
    ASSERT_FALSE(Show("create_BK_backupShell").empty());
    EXPECT_EQ(Field(Line("BK_comboForm.BK_jobTitleInput"), "value"), "No Title");
    EXPECT_EQ(Field(Line("BK_timeFrame.BK_timeDate"), "label"), "<>");
    EXPECT_EQ(Line("BK_comboForm.BK_serverListSW")[3], "unmapped") << "the server list is shown";
    EXPECT_EQ(Field(Line("BK_filemenu.BK-closemenuButton"), "label"), "Close");
    xs.Screenshot("guilayout-backup");
    ASSERT_FALSE(Show("create_SET_setModifyShell").empty());
    for (const char* button : {"SET_modifyButton", "SET_modifyCopyButton", "SET_modifyCancelButton"})
        EXPECT_EQ(Line(std::string("setModifyDialog.") + button)[3], "viewable") << button;
    EXPECT_EQ(Field(Line("setModifyDialog.SET_modifyCopyButton"), "label"), "Copy");
    checkkit::Line text = Line("setModifyDialog.SET_modifyLab");
    // Only the start of the label is compared, letter for letter, so the spelling here has to
    // follow the label's own.
    EXPECT_EQ(Field(text, "label").rfind("Modifing this set", 0), 0u) << Field(text, "label");
    // The height is taken now because the next Show replaces the dump that Line reads.
    int modify = std::stoi(text[8]);
    /* Four lines against the delete dialog's two. */
    ASSERT_FALSE(Show("create_SET_setDeleteShell").empty());
    int remove = std::stoi(Line("setDeleteDialog.SET_deleteLab")[8]);
    // The two bounds hold the ratio between 1.5 and about 2.67, leaving room for margins and
    // fonts. Heights of 60 and 30 pass: 120 is over 90, and 60 is over 45.
    EXPECT_GT(modify * 2, remove * 3) << modify << " against " << remove;
    EXPECT_GT(remove * 2, modify * 3 / 4) << modify << " against " << remove;
}

TEST_F(JobLayouts, AboutDialogStandsInItsPlacesAndItsOkButtonPopsItDown) {
    std::string window = Show("create_AB_aboutShell");
    ASSERT_FALSE(window.empty());
    EXPECT_NE(Prop(window, "WM_NAME").find("\"About Halvoren\""), std::string::npos)
        << Prop(window, "WM_NAME");
    /* The globals: the text itself, not its scrolled window. */
    EXPECT_EQ(Slots(),
              (std::map<int, std::string>{
                  {0, "AB_aboutShell"}, {1, "AB_aboutDialog"}, {2, "AB_logo"}, {3, "AB_versionText"}}));
    // Comparing the whole vector also demands that the line is printed exactly once.
    EXPECT_EQ(Printed("pixmaps made "), std::vector<std::string>{"0"}) << "a second load made the icon again";
    EXPECT_EQ(Field(Line("AB_aboutDialog.AB_prodNameLab"), "label"), "Halvoren (R)");
    EXPECT_EQ(Field(Line("AB_aboutDialog.AB_okbutton"), "label"), "OK");
    struct Box {
        int x, y, w, h;
    };
    // Turns a dump line into numbers. The position is used both for distances between widgets and
    // as the pointer's target on the screen, so it has to be counted from the root window.
    auto box = [&](const std::string& suffix) {
        checkkit::Line l = Line(suffix);
        return Box{std::stoi(l[5]), std::stoi(l[6]), std::stoi(l[7]), std::stoi(l[8])};
    };
    Box form = box("AB_aboutShell.AB_aboutDialog"), logo = box(".AB_logo"), ok = box(".AB_okbutton");
    Box rights = box(".AB_CopyrightLab"), text = box(".AB_versionTextSW"), line = box(".separator1");
    Box warning = box(".AB_warningLab"), name = box(".AB_prodNameLab");
    EXPECT_EQ(logo.x - form.x, 5);
    EXPECT_EQ(logo.y - form.y, 5);
    // Right and bottom gaps are measured between far edges, position plus size. For a form at x
    // 100 that is 400 wide, the button has to end at 495.
    EXPECT_EQ(form.x + form.w - (ok.x + ok.w), 5);
    EXPECT_EQ(ok.y - form.y, 5);
    EXPECT_EQ(text.x - form.x, 10);
    EXPECT_EQ(form.x + form.w - (text.x + text.w), 10);
    EXPECT_EQ(text.y - (rights.y + rights.h), 5);
    EXPECT_EQ(line.y - (text.y + text.h), 5);
    // The separator alone has no side offset and spans the form.
    EXPECT_EQ(line.w, form.w);
    EXPECT_EQ(warning.y - (line.y + line.h), 5);
    EXPECT_EQ(form.y + form.h - (warning.y + warning.h), 5);
    /* The warning's four lines against the one of the product's name. */
    EXPECT_GT(warning.h, name.h * 3) << warning.h << " against " << name.h;
    xs.Screenshot("guilayout-about");
    /* The form's autoUnmanage: an activate of OK takes the dialog down. */
    int x = ok.x + ok.w / 2, y = ok.y + ok.h / 2;
    // With --sync xdotool returns only after the pointer has moved, so the click that follows
    // lands on the button's middle.
    ASSERT_EQ(xs.Tool("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y)}).status, 0);
    ASSERT_EQ(xs.Tool("xdotool", {"click", "1"}).status, 0);
    // The dialog goes down some time after the click has been sent, so its state is polled. The
    // condition holds for an unmapped window and also for one that no longer exists, as neither is
    // reported viewable.
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return xs.Tool("xwininfo", {"-id", window}).out.find("IsViewable") == std::string::npos;
        },
        std::chrono::seconds(15)))
        << xs.Tool("xwininfo", {"-id", window}).out;
}

TEST_F(JobLayouts, SchedulePageCarriesItsKeywordsAndDaysOfTheMonth) {
    ASSERT_FALSE(Show("create_scheduleTab").empty());
    EXPECT_EQ(Printed("pixmaps made "), std::vector<std::string>{"0"}) << "the page made its own pictures";
    std::map<std::string, std::string> data;
    for (const std::string& line : Printed("userData ")) {
        // Split at the first blank only, so a keyword may hold blanks itself: "SHT_immediateTog
        // Run Now" gives "Run Now".
        size_t blank = line.find(' ');
        data[line.substr(0, blank)] = line.substr(blank + 1);
    }
    EXPECT_EQ(data["SHT_tuesTog"], "Tues");
    EXPECT_EQ(data["SHT_thurTog"], "Thu");
    EXPECT_EQ(data["SHT_immediateTog"], "Run Now");
    // Asked with count because reading through the brackets would insert an empty entry and hide
    // the difference between no keyword and an empty one.
    EXPECT_EQ(data.count("SHT_repeatTog"), 0u) << "the repeating toggle carries a keyword";
    std::map<int, std::string> slots = Slots();
    std::string rowColumn;
    // Slots 49 to 79 are the 31 day toggles, so the day is the slot less 48: slot 49 is day 1 and
    // slot 79 is day 31.
    for (int slot = 49; slot <= 79; slot++) {
        SCOPED_TRACE(slot);
        checkkit::Line toggle = Line("." + slots[slot]);
        std::string path = toggle[0];
        // The path up to its last dot names the parent. The first toggle sets the parent that the
        // other thirty have to share.
        std::string parent = path.substr(0, path.rfind('.'));
        if (rowColumn.empty())
            rowColumn = parent;
        EXPECT_EQ(parent, rowColumn) << "not in one row-column";
        /* Its keyword is its day. */
        EXPECT_EQ(data[slots[slot]], std::to_string(slot - 48));
    }
    /* numColumns 5 of a horizontal row-column: the 31 days stand in five rows of up to seven,
       the first week left to right, the eighth day under the first. */
    std::set<int> rows;
    std::vector<int> x, y;
    for (int slot = 49; slot <= 79; slot++) {
        checkkit::Line toggle = Line("." + slots[slot]);
        x.push_back(std::stoi(toggle[5]));
        y.push_back(std::stoi(toggle[6]));
        rows.insert(y.back());
    }
    // Rows are counted as distinct y positions: 31 days in sevens give 7, 7, 7, 7 and 3.
    EXPECT_EQ(rows.size(), 5u);
    // The vectors count from 0, so index i is day i + 1 and index 7 below is the eighth day.
    for (size_t i = 1; i < 7; i++) {
        EXPECT_EQ(y[i], y[0]) << "day " << i + 1;
        EXPECT_GT(x[i], x[i - 1]) << "day " << i + 1;
    }
    EXPECT_GT(y[7], y[0]);
    EXPECT_EQ(x[7], x[0]);
    xs.Screenshot("guilayout-schedule");
}

TEST_F(JobLayouts, StatusWindowHoldsItsToolsAndPanesAndShowsTheLogsIconInsensitive) {
    std::string window = Show("create_ST_statusShell", {"--insensitive", "ST_toolLogsButton"});
    ASSERT_FALSE(window.empty());
    std::map<int, std::string> slots = Slots();
    const std::vector<std::string> tools = {"Backup", "Restore",    "ClientMgMnt", "DeviceMgMnt",
                                            "Status", "MediaMgMnt", "JobMgMnt",    "Logs"};
    // The order of the names is the order of the slots: Backup is 28 and Logs, the eighth, is 35.
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(slots[28 + i], "ST_tool" + tools[static_cast<size_t>(i)] + "Button") << 28 + i;
    // Starts below 0 so that a first pane at y 0 passes. Every later pane must stand strictly
    // lower than the one before it.
    int lastY = -1;
    for (int slot : {40, 44, 48, 50}) {
        checkkit::Line pane = Line("panedWindow1." + slots[slot]);
        EXPECT_EQ(pane[1], "XmForm") << slots[slot];
        EXPECT_GT(std::stoi(pane[6]), lastY) << slots[slot] << " is out of order";
        lastY = std::stoi(pane[6]);
    }
    EXPECT_EQ(Field(Line("ST_timeFrame.ST_timeDate"), "label"), "<>");

    /* The Logs button, insensitive, shows its own picture, which Motif stipples: across its
       middle row the picture's black ring and one of its own two colours still show. */
    checkkit::Line logs = Line("ST_toolLogsButton");
    // Fatal, because the pixels below are meant to be those of the insensitive picture and would
    // prove nothing about it on a sensitive button.
    ASSERT_EQ(logs[4], "0") << "the Logs button is sensitive";
    // The window is written in hex, and base 16 takes it with or without a leading 0x.
    unsigned long button = std::stoul(logs[9], nullptr, 16);
    // Half the size gives the middle in the button's own coordinates, which is how the pixel is
    // addressed; the button's place on the screen plays no part.
    int cx = std::stoi(logs[7]) / 2, cy = std::stoi(logs[8]) / 2;
    std::set<std::string> seen;
    // Takes 23 pixels, 11 to each side of the middle, which stays within a picture 24 wide. They
    // go into a set because the stipple covers some of them: what counts is that a colour shows at
    // all, not where.
    for (int dx = -11; dx <= 11; dx++)
        seen.insert(xs.PixelAt(button, cx + dx, cy));
    EXPECT_EQ(seen.count("#000000"), 1u) << "its black ring is missing";
    // One of the two colours is enough, since the stipple may cover the few pixels of the other in
    // this row.
    EXPECT_TRUE(seen.count("#8BC256") + seen.count("#C023ED") > 0) << "the Logs picture is not shown";
    xs.Screenshot("guilayout-status");
}

TEST_F(JobLayouts, RestorePagesKeepTheirSlotsAndTheFilterFrameItsPlace) {
    ASSERT_FALSE(Show("create_RS_restoreShell").empty());
    std::map<int, std::string> slots = Slots();
    EXPECT_EQ(slots[34], "tabForm");
    EXPECT_EQ(slots[14], "RS_menuTargetButton") << "the View menu's slots moved";
    EXPECT_EQ(Field(Line("RS_comboForm.RS_jobTitleInput"), "value"), "No Title");
    ASSERT_FALSE(Show("create_restoSelectionTab").empty());
    // Has to be read again: the map still holds the restore window's slots, and the same numbers
    // mean other widgets on this page.
    slots = Slots();
    const std::vector<std::pair<int, std::string>> expected = {{8, "RST_methodSelectionInput"},
                                                               {9, "RST_methodComboBut"},
                                                               {10, "RST_methodList"},
                                                               {11, "RST_selectionDa"},
                                                               {12, "vertSb"},
                                                               {13, "horizSb"},
                                                               {20, "RST_fromUpButton"},
                                                               {21, "RST_fromDownButton"},
                                                               {26, "RST_toUpBut"},
                                                               {27, "RST_toDownBut"}};
    for (const auto& [slot, name] : expected)
        EXPECT_EQ(slots[slot], name) << slot;
    /* Created with the width -1, the filter frame is placed by its attachments: within the
       page, against its right edge. */
    checkkit::Line frame = Line("contentsForm.filterOpts");
    checkkit::Line page = Line("pageForm.restoSelectionTab");
    EXPECT_LT(std::stoi(frame[7]), std::stoi(page[7]));
    // The frame ends 5 pixels before the page's right edge. On a page at x 0 that is 600 wide, a
    // frame of 200 has to start at 395.
    EXPECT_EQ(std::stoi(frame[5]) + std::stoi(frame[7]) + 5, std::stoi(page[5]) + std::stoi(page[7]));
    // The list is built with the page but stays hidden. The dump covers unmapped widgets too, so
    // its items can still be checked.
    EXPECT_EQ(Line("contentsForm.RST_methodListSW")[3], "unmapped");
    xs.Screenshot("guilayout-restoselection");
}

TEST_F(JobLayouts, PreloadsMakeThePicturesOnceAndEveryIconPassesCxpm) {
    std::string dir = home.file("icons");
    // The directory is made before the run because the program is told to write its pictures
    // there.
    std::filesystem::create_directories(dir);
    Files("preloads");
    hvtest::RunResult run = hvtest::RunProgram(hvtest::BuiltProgram("hvguilayoutcheck"), {"--preloads", dir});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    // The line end closes the number, so "made 3" does not match "made 30". The last entry covers
    // the second round, in which nothing may be made again.
    for (const char* line : {"preload SHT_schedulePixmaps made 2", "preload backupPixmaps made 3",
                             "preload restorePixmaps made 3", "again made 0"})
        EXPECT_NE(run.out.find(std::string(line) + "\n"), std::string::npos) << line << " in\n" << run.out;

    /* Every picture of the units, with its role's size and colour count. */
    const char* const app = "50 50 14 1";
    const char* const drop = "7 9 2 1";
    const char* const arrow = "7 3 2 1";
    // Each value is the XPM header: width, height, number of colours and characters per pixel. "7
    // 9 2 1" is 7 wide and 9 high, with two colours and one character for each pixel.
    const std::map<std::string, std::string> icons = {
        {"AB_aboutShell-1", app},
        {"BK_backupShell-1", drop},
        {"BK_backupShell-2", "24 24 7 1"},
        {"BK_backupShell-3", "24 24 6 1"},
        {"BK_backupShell-4", "24 24 6 1"},
        {"BK_backupShell-5", "24 24 3 1"},
        {"BK_backupShell-6", app},
        {"BKT_backupSetForm-1", arrow},
        {"BKT_backupSetForm-2", arrow},
        {"BKT_backupSetForm-3", drop},
        {"scheduleTab-1", arrow},
        {"scheduleTab-2", arrow},
        {"SET_setModifyShell-1", app},
        {"RS_searchShell-1", app},
        {"RS_searchShell-2", "24 24 3 1"},
        {"RS_searchShell-3", "24 24 6 1"},
        {"RS_searchShell-4", "24 24 6 1"},
        {"RS_searchShell-5", "24 24 7 1"},
        {"RS_searchShell-6", drop},
        {"restoAdOptsTab-1", arrow},
        {"restoAdOptsTab-2", arrow},
        {"restoAdOptsTab-3", drop},
        {"JB_jobShell-1", app},
        {"JB_jobShell-2", drop},
        {"JB_jobShell-3", "24 24 8 1"},
        {"ST_statusShell-1", app},
        {"ST_statusShell-2", drop},
        {"ST_statusShell-3", "24 24 8 1"},
        {"ST_statusShell-4", "24 24 8 1"},
        {"ST_statusShell-5", "24 24 8 1"},
        {"ST_statusShell-6", "24 24 7 1"},
        {"ST_statusShell-7", "24 24 8 1"},
        {"ST_statusShell-8", "24 24 9 1"},
        {"ST_statusShell-9", "24 24 4 1"},
        {"ST_statusShell-10", "24 24 4 1"},
        /* The devices, media, clients, domains, logs, policies and reports. */
        {"AD_addDevShell-1", "24 24 6 1"},
        {"AD_addDevShell-2", drop},
        {"AD_addDevShell-3", app},
        {"ADT_overviewTab-1", arrow},
        {"ADT_overviewTab-2", arrow},
        {"ADT_overviewTab-3", drop},
        {"ASD_addSimpleDevShell-1", "24 24 6 1"},
        {"ASD_addSimpleDevShell-2", drop},
        {"ASD_addSimpleDevShell-3", app},
        {"CL_clientForm-1", "24 24 3 1"},
        {"CL_clientForm-2", drop},
        {"CL_clientForm-3", app},
        {"MD_machineDetailsShell-1", app},
        {"mediaTab-1", "24 24 3 1"},
        {"mediaTab-2", drop},
        {"mediaTab-3", app},
        {"LG_saveTagShell-1", app},
        {"LG_saveTagShell-2", "24 24 6 1"},
        {"LG_saveTagShell-3", "24 24 8 1"},
        {"LG_saveTagShell-4", drop},
        {"LG_saveTagShell-5", arrow},
        {"LG_saveTagShell-6", arrow},
        {"MED_mediaMgmntShell-1", "24 24 4 1"},
        {"MED_mediaMgmntShell-2", app},
        {"MED_mediaMgmntShell-3", "24 24 3 1"},
        {"MED_mediaMgmntShell-4", drop},
        {"PLE_polEditScreen-1", app},
        {"PLE_polEditScreen-2", arrow},
        {"PLE_polEditScreen-3", "28 28 6 1"},
        {"PLE_polEditScreen-4", "28 28 5 1"},
        {"PLE_polEditScreen-5", "28 28 4 1"},
        {"PLE_polEditScreen-6", "28 28 6 1"},
        {"PLE_polEditScreen-7", "28 28 5 1"},
        {"PLE_polEditScreen-8", "28 28 4 1"},
        {"PLE_polEditScreen-9", "28 28 2 1"},
        {"PEVT_polEventsShell-1", arrow},
        {"SR_serverMgmntShell-1", app},
        {"SR_serverMgmntShell-2", "24 24 3 1"}};
    /* Every picture written, those of the earlier layouts too, is sound XPM. */
    int files = 0;
    // Goes by what was written and not by the table above, so pictures without an entry there are
    // checked by cxpm as well.
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        hvtest::RunResult checked = hvtest::RunProgram("/usr/bin/cxpm", {entry.path().string()});
        EXPECT_EQ(checked.status, 0) << entry.path() << checked.out << checked.err;
        files++;
    }
    // A lower bound, as pictures of other layouts may add to the count. It also fails for an empty
    // directory, where the loop above would have checked nothing.
    EXPECT_GE(files, static_cast<int>(icons.size()));
    for (const auto& [name, values] : icons) {
        SCOPED_TRACE(name);
        std::ifstream in(dir + "/" + name + ".xpm");
        ASSERT_TRUE(in.good()) << "not written";
        std::string line;
        // The header is expected on the third line, after the XPM mark and the array's
        // declaration. The first two reads only step over these.
        std::getline(in, line);
        std::getline(in, line);
        std::getline(in, line);
        // Compared whole, with the quotes and the comma of the C array, so a further field in the
        // header would fail too.
        EXPECT_EQ(line, "\"" + std::string(values) + "\",");
    }
}

TEST_F(JobLayouts, ALoaderGivenADeepWidgetWorksFromItsTopShellsVisualAndColormap) {
    /* The screen's DirectColor visual with a colormap of its own: #c0c0c0 gets another pixel
       there than in the default TrueColor colormap, and the picture carries that one. */
    hvtest::RunResult run = hvtest::RunProgram(hvtest::BuiltProgram("hvguilayoutcheck"), {"visual"});
    ASSERT_EQ(run.status, 0) << run.out << run.err;
    std::istringstream words(run.out);
    std::string deep, pixel, own, ownWord, fallback, defaultWord;
    // The second word is only a label: pixel takes it and is then overwritten by the third word,
    // the real value. The words own and default stand before their pixels in the same way.
    words >> deep >> pixel >> pixel >> ownWord >> own >> defaultWord >> fallback;
    // Proves that the words fell into their places. If the output had a word more or less, the
    // comparisons below would be of the wrong values.
    ASSERT_EQ(ownWord, "own") << run.out;
    // The case needs two colormaps that differ for this colour. Were the pixels equal, the last
    // check would pass whichever colormap the loader used.
    EXPECT_NE(own, fallback) << "the two colormaps give one pixel: the case proves nothing";
    EXPECT_EQ(pixel, own) << "the picture was made in another colormap";
}

TEST_F(JobLayouts, RowsWithLongerPathsReachTheirWidgets) {
    /* Rows that name a menu bar, a menu shell, a scrolled window or an enclosing form: each
       reaches its widget only if its path is the widget's. */
    struct Case {
        const char* function;
        const char* suffix;
        const char* field;
        const char* value;
    };
    // Rows of one function stand together, so the twelve rows start only six screens. The list's
    // items are parted in the dump by a backslash and an n as two characters, hence the doubled
    // backslash in the expected value.
    const Case cases[] = {
        {"create_JB_jobShell", "JB_menuBar.JB_filecascade", "label", "File"},
        {"create_JB_jobShell", ".menu.JB_menuFilterButton", "label", "Filters"},
        {"create_JB_jobShell", "JB_serverListInputSW.JB_serverListInput", "items", "dummy"},
        {"create_RS_restoreShell", "RS_menuBar.RS_fileCascade", "label", "File"},
        {"create_RS_restoreShell", ".menu.RS_menuNewButton", "label", "New"},
        {"create_ST_statusShell", "ST_opsmenu.ST_menuReportingMgmntBut", "label", "Reports"},
        {"create_scheduleTab", "SHT_everyOptsForm.SHT_everyLabel", "label", "Every"},
        {"create_scheduleTab", "radioBox2.SHT_everyHourTog", "label", "Hour(s)"},
        {"create_scheduleTab", "SHT_scheduleSetNameFrame.SHT_scheduleSetNameTxt", "label", "<>"},
        {"create_restoSelectionTab", "RST_toDateForm.RST_toDateLabel", "label", "To"},
        {"create_restoSelectionTab", "RST_methodListSW.RST_methodList", "items",
         "By Data\\nBy Media\\nBy Save Sets\\nBy Backup\\nBy Group of Media"},
        {"create_SET_setModifyShell", "setModifyDialog.SET_modifyButton", "label", "Modify"},
    };
    std::string shown;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.function) + " " + c.suffix);
        // A new screen is started only when the function changes; the rows after it read the same
        // dump. The screen before it is signalled first, except at the first row, where pids is
        // still empty.
        if (shown != c.function) {
            if (!pids.empty())
                kill(pids.back(), SIGTERM);
            ASSERT_FALSE(Show(c.function).empty());
            shown = c.function;
        }
        // A path that differs from the widget's gives no dump line, so the row fails in Line. A
        // widget that is there but was not reached by its row fails on the value.
        EXPECT_EQ(Field(Line(c.suffix), c.field), c.value);
    }
}
