/* The layouts of the device, media, client, domain, log, policy and report screens, made by the
   check program on an Xvfb of the case's own with the fallback table installed, judged by the
   widget dump, xprop, xwininfo, xdotool typing and xrdb; and the fallback table as a whole. */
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
#include "layoutfixture.h"

using checkkit::Field;
using layoutfixture::Dump;
using layoutfixture::Layouts;

namespace {

/* The dump line's fields: [2] managed, [3] map state, [5] x, [6] y, [7] width, [8] height, [9] window. */
int Num(const std::vector<std::string>& line, size_t field) {
    // Gives -1 when the line is too short to hold the field, as with the empty line Entry returns
    // for a path it can't find. A field that is there but isn't a number makes std::stoi throw.
    return line.size() > field ? std::stoi(line[field]) : -1;
}

/* JobRoadBuilt - whether the job-road screens' layouts are in the tree: the status window's */
bool JobRoadBuilt(const std::set<std::string>& made) {
    // One name stands for the whole group: when the status window's shell is among the names, the
    // rows of the other job-road families are held to the made names as well.
    return made.count("ST_statusShell") > 0;
}

/* Hints - whether xprop's size hints hold a line */
bool Hints(const std::string& hints, const std::string& what) {
    // A plain substring search, so a number at the end of what also matches a longer one: "500 by
    // 15" would be found in "500 by 155".
    return hints.find(what) != std::string::npos;
}

} // namespace

/* A field under the pointer's click takes the keys once the dialog gave it the focus: a probe
   key is typed until the field shows it, and taken back. Its value then, by the dump. */
class Typing : public Layouts {
protected:
    // Asks the running check program for a fresh dump with SIGUSR1 and reads the value of the
    // index-th field whose path ends in path, counted from 0 in dump order. kill does not wait for
    // the dump to be written, so one call may still see the older state; callers poll through
    // WaitFor.
    std::string Value(int pid, const std::string& path, size_t index) {
        kill(pid, SIGUSR1);
        std::vector<std::string> seen;
        // The raw lines are walked instead of Read's map, which keeps one line for a path: two
        // fields of the same path would collapse there and index 1 could not be reached.
        for (auto& line : DumpLines())
            if (checkkit::EndsWith(line[0], path))
                seen.push_back(Field(line, "value"));
        return seen.size() > index ? seen[index] : "(none)";
    }

    // Expects a field that starts empty, since the first wait takes any text in it as proof that
    // the probe key arrived. It leaves the field empty again for Typed.
    void Focus(int pid, const std::string& window, const std::string& path, size_t index) {
        EXPECT_EQ(xs.Tool("xdotool", {"mousemove", "--window", window, "4", "4", "click", "1"}).status, 0);
        EXPECT_TRUE(hvtest::WaitFor(
            [&] {
                // The probe is typed again on each poll because a key sent before the field has
                // the focus is lost. Several zeros may therefore have landed by the time the dump
                // shows the first.
                xs.Tool("xdotool", {"type", "--window", window, "0"});
                return !Value(pid, path, index).empty();
            },
            std::chrono::seconds(15)));
        // End puts the cursor behind the last probe, and four BackSpaces take back up to four of
        // them; those left over find nothing to delete.
        xs.Tool("xdotool",
                {"key", "--window", window, "End", "BackSpace", "BackSpace", "BackSpace", "BackSpace"});
        // Waiting for the empty value keeps a leftover zero from being counted among the
        // characters Typed sends next.
        EXPECT_TRUE(
            hvtest::WaitFor([&] { return Value(pid, path, index).empty(); }, std::chrono::seconds(15)));
    }

    // Types keys into the focused field and waits until its value has at least expect characters.
    // With "12345" in a field that keeps "123", expect is 3. After a timeout the last value read
    // is still returned, so the caller's comparison shows what the field held.
    std::string Typed(int pid, const std::string& window, const std::string& path, size_t index,
                      const std::string& keys, size_t expect) {
        Focus(pid, window, path, index);
        // The delay puts 20 milliseconds between keystrokes.
        EXPECT_EQ(xs.Tool("xdotool", {"type", "--window", window, "--delay", "20", keys}).status, 0);
        std::string value;
        EXPECT_TRUE(hvtest::WaitFor(
            [&] {
                value = Value(pid, path, index);
                return value.size() >= expect;
            },
            std::chrono::seconds(15)));
        return value;
    }
};

// Shows the layouts one after the other, each in a check program of its own, and judges the lines
// it printed before looking at the dump.
TEST_F(Layouts, EveryRecordHoldsItsHandlesAndItsUnitLoadsOnce) {
    // slots is the rest of the printed "slots " line, so "30 kept 30" says that the record has 30
    // slots and that none of them is null. top is the path of the layout's main widget below the
    // shell or the page holder.
    struct Case {
        const char* layout;
        const char* slots;
        bool pictures; /* the unit has a loader the program calls once more */
        const char* top;
    };
    const Case cases[] = {
        {"adddev", "30 kept 30", true, "AD_addDevShell.AD_mainform"},
        {"library", "10 kept 10", false, "pageHolder.librayTab"},
        {"drives", "22 kept 22", false, "pageHolder.drivesTab"},
        {"overview", "5 kept 5", false, "pageHolder.ADT_overviewTab"},
        {"addsimple", "32 kept 32", true, "ASD_addSimpleDevShell.ASD_mainForm"},
        {"clients", "32 kept 32", true, "CL_clientMgmntShell.CL_mainForm"},
        {"clientpage", "9 kept 9", false, "pageHolder.CL_clientForm"},
        {"machine", "4 kept 4", true, "MD_machineDetailsShell.machineDetailsDialog"},
        {"devices", "35 kept 35", true, "DVM_devMgmntShell.DVM_mainForm"},
        {"devicepage", "4 kept 4", false, "pageHolder.deviceTab"},
        {"mediapage", "4 kept 4", false, "pageHolder.mediaTab"},
        {"media", "29 kept 29", true, "MED_mediaMgmntShell.form"},
        {"domains", "29 kept 29", true, "SR_serverMgmntShell.form"},
        {"log", "34 kept 34", true, "LG_logShell.form"},
        {"purge", "9 kept 9", true, "LG_purgeShell.purgeDialog"},
        {"source", "8 kept 8", true, "LG_sourceShell.sourceDialog"},
        {"dump", "7 kept 7", true, "LG_dumpShell.dumpDialog"},
        {"savetag", "5 kept 5", true, "LG_saveTagShell.saveTagDialog"},
        {"tagview", "5 kept 5", true, "LG_tagViewShell.tagViewDialog"},
        {"logfilter", "55 kept 55", true, "LG_logFilterShell.filterDialog"},
        {"policy", "89 kept 89", true, "PLE_polEditScreen.PLE_mainForm"},
        {"events", "20 kept 20", true, "PEVT_polEventsShell.polEventsForm"},
        {"components", "12 kept 12", false, "pageHolder.RCT_componentTabForm"},
        {"filter", "18 kept 18", false, "pageHolder.RFT_filterTabForm"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        // A fatal assertion inside the loop leaves the whole test, so the layouts after a failing
        // one are not shown.
        ASSERT_FALSE(Show(c.layout).empty());
        EXPECT_EQ(Printed("slots "), c.slots);
        // The number is the growth of the unit's count across a second loader call, so 0 means the
        // first load's pictures were kept. A layout without a loader in the table prints no such
        // line, and Printed then answers "(none)".
        EXPECT_EQ(Printed("pixmaps made "), c.pictures ? "0" : "(none)")
            << "a second load made pictures again";
        Dump dump = Read();
        // The dot in front makes the suffix start at a whole path component, whatever stands
        // before it.
        const auto& top = Entry(dump, std::string(".") + c.top);
        ASSERT_FALSE(top.empty());
        EXPECT_EQ(top[3], "viewable");
        /* Nothing a Form could not satisfy, no list whose items disagree with their count. */
        EXPECT_EQ(Printed("warnings "), "0");
    }
}

TEST_F(Layouts, LogWindowReadsItsMenusAtItsSizeAndItsDialogsStartSet) {
    std::string window = Show("log");
    ASSERT_FALSE(window.empty());
    Dump dump = Read();
    // Starts below any position inside the bar, so a first menu at x 0 passes; after that each x
    // must be greater than the one before.
    int lastX = -1;
    for (const auto& [name, label] :
         std::vector<std::pair<std::string, std::string>>{{"LG_filecascade", "File"},
                                                          {"LG_viewcascade", "View"},
                                                          {"LG_optionscascade", "Options"},
                                                          {"LG_helpcascade", "Help"}}) {
        const auto& line = Entry(dump, "LG_menuBar." + name);
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(Field(line, "label"), label);
        EXPECT_GT(Num(line, 5), lastX) << name << " is out of order";
        lastX = Num(line, 5);
    }
    /* The Options menu is itself named like its third item; its rows reach all three. */
    EXPECT_EQ(Field(Entry(dump, "LG_menuPurgeButton.LG_menuDumpButton"), "label"), "Dump Log To File");
    EXPECT_EQ(Field(Entry(dump, "LG_menuPurgeButton.LG_menuSourceButton"), "label"), "Select logs source");
    EXPECT_EQ(Field(Entry(dump, "LG_menuPurgeButton.LG_menuPurgeButton"), "label"), "Purge logs");
    EXPECT_EQ(Field(Entry(dump, "LG_timeFrame.LG_timeDate"), "label"), "<>");
    /* The server list waits unmapped under its field. */
    EXPECT_EQ(Entry(dump, "form18.comboInputSW")[3], "unmapped");
    std::string info = xs.Tool("xwininfo", {"-id", window}).out;
    EXPECT_NE(info.find("Width: 630"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 500"), std::string::npos) << info;
    EXPECT_NE(Prop(window, "WM_NAME").find("\"Halvoren Logs\""), std::string::npos);
    // The window opens exactly at its minimum width of 630, while its height of 500 lies above the
    // minimum of 300.
    EXPECT_TRUE(Hints(Prop(window, "WM_NORMAL_HINTS"), "minimum size: 630 by 300"));
    xs.Screenshot("guilayout-log");

    // Another Show moves Read and Printed on to the new program's files. The log window's dump was
    // copied into its own map, and its program runs on until TearDown.
    ASSERT_FALSE(Show("source").empty());
    Dump source = Read();
    EXPECT_EQ(Field(Entry(source, "radioBox4.LG_defaultSourceRad"), "set"), "1");
    EXPECT_EQ(Field(Entry(source, "radioBox4.LG_specifySourceRad"), "set"), "0");
    /* The file list lies under the file name field, 2 pixels inside its sides. */
    const auto& field = Entry(source, "form15.input");
    // Entry returns references into the map, so source has to outlive field and list.
    const auto& list = Entry(source, "form15.inputSW");
    // A path that isn't found gives an empty line, for which Num answers -1; the check stops such
    // numbers from being compared as if they were positions.
    ASSERT_FALSE(field.empty() || list.empty());
    EXPECT_GE(Num(list, 6), Num(field, 6) + Num(field, 8));
    EXPECT_EQ(Num(list, 5), Num(field, 5) + 2);
    // Four pixels less in width go with the two pixels of shift: a field at x 10 and 200 wide ends
    // at 210, its list at x 12 and 196 wide ends at 208.
    EXPECT_EQ(Num(list, 7), Num(field, 7) - 4);
    ASSERT_FALSE(Show("dump").empty());
    // The dump is a temporary here and lives to the end of the statement, so the line Entry refers
    // to must not be kept beyond it.
    EXPECT_EQ(Field(Entry(Read(), "LG_dumpBinaryRad"), "set"), "1");

    struct Dialog {
        const char* layout;
        const char* title;
        const char* minimum; /* "" when it has none of its own */
    };
    // An empty minimum skips the size hint check for that dialog; it does not assert that the hint
    // is absent.
    const Dialog dialogs[] = {{"purge", "Halvoren Purge Log Entries", "300 by 100"},
                              {"source", "Halvoren Source for logs", ""},
                              {"dump", "Halvoren Dump logs to file", "300 by 160"},
                              {"savetag", "Halvoren Save Log Context", "300 by 80"},
                              {"tagview", "Halvoren View Log Context", ""},
                              {"logfilter", "Halvoren Filter Options", ""}};
    for (const Dialog& d : dialogs) {
        SCOPED_TRACE(d.layout);
        std::string shell = Show(d.layout);
        ASSERT_FALSE(shell.empty());
        // xprop prints the title in quotes, and searching for the quotes too makes the whole title
        // count, not just a part of it.
        EXPECT_NE(Prop(shell, "WM_NAME").find(std::string("\"") + d.title + "\""), std::string::npos)
            << Prop(shell, "WM_NAME");
        if (*d.minimum != '\0') {
            EXPECT_TRUE(Hints(Prop(shell, "WM_NORMAL_HINTS"), std::string("minimum size: ") + d.minimum))
                << Prop(shell, "WM_NORMAL_HINTS");
        }
    }
    /* The context view: 20 rows of 80 columns in the fixed font, read-only. */
    ASSERT_FALSE(Show("tagview").empty());
    Dump context = Read();
    EXPECT_EQ(Field(Entry(context, "rowcol1.LG_tagViewTagSaveBut"), "label"), "Save To FIle");
    const auto& text = Entry(context, "inputSW.input");
    ASSERT_FALSE(text.empty());
    // The bounds are loose so that the exact size of the font's cell doesn't matter: 20 rows of 10
    // pixels give 200, 80 columns of 5 pixels give 400, and the text must be larger than both.
    EXPECT_GT(Num(text, 8), 20 * 10) << "fewer than 20 rows";
    EXPECT_GT(Num(text, 7), 80 * 5) << "fewer than 80 columns";
}

TEST_F(Layouts, ManagementWindowsTakeTheirSizesAndTitlesFromTheTable) {
    struct Case {
        const char* layout;
        const char* title;
        const char* width;
        const char* height;
        const char* minimum;
    };
    const Case cases[] = {
        {"devices", "Halvoren Device Management", "600", "450", "600 by 300"},
        /* The table asks for 480 x 450 although the shell's own minimum is larger. */
        {"clients", "Halvoren Client Management", "480", "450", "500 by 400"},
        {"media", "Halvoren Media Management", "750", "500", "450 by 300"},
        {"domains", "Halvoren Domain Management", "480", "450", ""},
        /* The stand-alone window's own 480 outweighs the table's 550. */
        {"addsimple", "Halvoren Add Stand Alone Device", "630", "480", "630 by 300"},
    };
    // Size and title are asked of the X server through xwininfo and xprop, so they are what the
    // window really got rather than what a resource asked for.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.layout);
        std::string window = Show(c.layout);
        ASSERT_FALSE(window.empty());
        std::string info = xs.Tool("xwininfo", {"-id", window}).out;
        EXPECT_NE(info.find(std::string("Width: ") + c.width), std::string::npos) << info;
        EXPECT_NE(info.find(std::string("Height: ") + c.height), std::string::npos) << info;
        EXPECT_NE(Prop(window, "WM_NAME").find(std::string("\"") + c.title + "\""), std::string::npos)
            << Prop(window, "WM_NAME");
        // The domain window's empty minimum leaves its hints unchecked.
        if (*c.minimum != '\0') {
            EXPECT_TRUE(Hints(Prop(window, "WM_NORMAL_HINTS"), std::string("minimum size: ") + c.minimum))
                << Prop(window, "WM_NORMAL_HINTS");
        }
    }
    // The comma runs Show first and drops the window it returns, then reads that program's dump.
    // The layout has to be started again because Read sees the program shown last, which after the
    // loop is another one.
    Dump devices = (Show("devices"), Read());
    int lastX = -1;
    for (const auto& [name, label] :
         std::vector<std::pair<std::string, std::string>>{{"DVM_filecascade", "File"},
                                                          {"DVM_addcascade", "Add"},
                                                          {"DVM_viewcascade", "View"},
                                                          {"DVM_helpcascade", "Help"}}) {
        const auto& line = Entry(devices, "DVM_menuBar." + name);
        ASSERT_FALSE(line.empty()) << name;
        EXPECT_EQ(Field(line, "label"), label);
        EXPECT_GT(Num(line, 5), lastX);
        lastX = Num(line, 5);
    }
    EXPECT_EQ(Field(Entry(devices, ".DVM_menuAddLibraryButton"), "label"), "Add Library");
    Dump clients = (Show("clients"), Read());
    EXPECT_EQ(Field(Entry(clients, ".CL_menuCreateCluster"), "label"), "Create Virtual Client");
    EXPECT_EQ(Entry(clients, ".CL_serverListInputSW")[3], "unmapped");
    Dump domains = (Show("domains"), Read());
    for (const auto& [name, label] : std::vector<std::pair<std::string, std::string>>{
             {"SR_availableHalvorenServersLab", "Available Halvoren Servers"},
             {"SR_findHVMachineLab", "Find Halvoren Machine"},
             {"SR_timeDate", "<>"}})
        EXPECT_EQ(Field(Entry(domains, "." + name), "label"), label) << name;
    /* The New tool button is managed but waits unmapped for the screen. */
    const auto& newButton = Entry(domains, ".SR_toolNewButton");
    // The lines below index the entry directly, which an empty line would not survive.
    ASSERT_FALSE(newButton.empty());
    EXPECT_EQ(newButton[2], "1");
    // Any map state but viewable passes, since the button's being managed is already settled by
    // the field before it.
    EXPECT_NE(newButton[3], "viewable");
    Dump page = (Show("clientpage"), Read());
    for (const auto& [name, label] : std::vector<std::pair<std::string, std::string>>{
             {"CL_clientsLab", "Clients"},
             {"CL_availableMachinesLab", "Available Halvoren Machines"},
             {"CL_findMachinesLab", "Find Halvoren Machine"},
             {"CL_NameOrIPLab", "Machine Name or IP Address"},
             {"CL_findMachineBut", "Find"}})
        EXPECT_EQ(Field(Entry(page, "." + name), "label"), label);
    xs.Screenshot("guilayout-clients");
}

TEST_F(Layouts, PolicyEditorAndEventsDialogStartEmptyAndFixed) {
    std::string editor = Show("policy");
    ASSERT_FALSE(editor.empty());
    EXPECT_NE(Prop(editor, "WM_NAME").find("\"Halvoren Policy Editor\""), std::string::npos);
    Dump dump = Read();
    // The word "empty" is the text these fields hold. A field without text dumps an empty value
    // instead, which is what the typing test waits for.
    for (const char* field :
         {"PLE_selectionSetFilterComboInput", "PLE_selectionsComboInput", "PLE_selectionOptionsComboInput",
          "PLE_targetComboInput", "PLE_scheduleComboInput", "PLE_advancedOptsComboInput"})
        EXPECT_EQ(Field(Entry(dump, std::string(".") + field), "value"), "empty") << field;
    /* Each combo's list holds its two placeholders and waits unmapped. */
    const auto& list = Entry(dump, "PLE_targetComboListSW.PLE_targetComboList");
    ASSERT_FALSE(list.empty());
    // A line break between items, written either as a backslash and an n or as a real newline,
    // shows that the list has at least two. The placeholders' own texts are not compared.
    EXPECT_EQ(Field(list, "items").find("\\n") != std::string::npos ||
                  Field(list, "items").find('\n') != std::string::npos,
              true)
        << Field(list, "items");
    EXPECT_EQ(Entry(dump, "PLE_jobFrameForm.PLE_targetComboListSW")[3], "unmapped");
    EXPECT_EQ(Field(Entry(dump, ".PLE_previousButton"), "label"), "< Previous Job");
    EXPECT_EQ(Field(Entry(dump, ".PLE_nextButton"), "label"), "Next Job >");
    EXPECT_EQ(Field(Entry(dump, ".PLE_jobCountLabel"), "label"), "Job x of n");
    EXPECT_EQ(Field(Entry(dump, ".PLE_serverSelectedLab"), "label"), "none");
    EXPECT_EQ(Field(Entry(dump, "PLE_policyMenu.PLE_eventMenuButton"), "label"), "Events");
    xs.Screenshot("guilayout-policy");

    std::string events = Show("events");
    ASSERT_FALSE(events.empty());
    std::string hints = Prop(events, "WM_NORMAL_HINTS");
    // Equal minimum and maximum sizes tell the window manager that the dialog can't be resized.
    for (const char* size : {"minimum size: 500 by 155", "maximum size: 500 by 155", "base size: 500 by 155"})
        EXPECT_TRUE(Hints(hints, size)) << size << " not in " << hints;
    EXPECT_NE(Prop(events, "WM_NAME").find("\"Policy Events\""), std::string::npos);
    Dump dialog = Read();
    EXPECT_EQ(Field(Entry(dialog, ".PEVT_warningTog"), "label"),
              "Raise Event when Policy enters Warning State");
    EXPECT_EQ(Field(Entry(dialog, ".PEVT_failedTog"), "label"), "Raise Event when Policy enters Error State");
    /* OK and Cancel end where the failed events list ends. */
    const auto& buttons = Entry(dialog, "polEventsForm.rowcol1");
    const auto& failed = Entry(dialog, "polEventsForm.PEVT_failedSelListSW");
    // Without this check two missing widgets would agree below, as Num gives -1 for each of them,
    // and failed[3] would read past the end of an empty line.
    ASSERT_FALSE(buttons.empty() || failed.empty());
    // Compares right edges, x plus width: buttons at 300 and 190 wide end at 490, as does a list
    // at 10 and 480 wide.
    EXPECT_EQ(Num(buttons, 5) + Num(buttons, 7), Num(failed, 5) + Num(failed, 7));
    EXPECT_EQ(failed[3], "unmapped");
}

TEST_F(Typing, TypedFieldsStopAtTheirLengths) {
    struct Case {
        const char* layout;
        const char* path; /* the field's dump path suffix */
        size_t index;     /* which of the fields of that path */
        const char* typed;
        const char* kept;
    };
    // Rows of one layout stand together because a program is started when the layout differs from
    // the row before. The three logfilter rows share one dialog, each typing into another of its
    // fields.
    const Case cases[] = {
        {"logfilter", "form5.form14.input", 0, "12345", "123"}, /* the from time's hours */
        {"logfilter", "form5.form14.input", 1, "4567", "45"},   /* and its minutes */
        {"logfilter", "form11.frame2.form12.input", 0, "123456789012", "1234567890"}, /* the job id */
        {"drives", "form12.ADT_selectedDriveInput", 0, "98765", "987"},               /* the drive bay */
    };
    std::string shown;
    int pid = -1;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.path) + " " + std::to_string(c.index));
        if (shown != c.layout) {
            ASSERT_FALSE(Show(c.layout).empty());
            shown = c.layout;
            // Show has moved the fixture's own pid into pids and reset it to -1, so the process to
            // signal is the last one in the list. The local pid hides that member.
            pid = pids.back();
        }
        std::vector<std::string> windows;
        // Collects the fields' windows in the same dump order that Value counts in, so one index
        // names the same field for the typing and for the reading.
        for (auto& line : DumpLines())
            if (checkkit::EndsWith(line[0], c.path))
                windows.push_back(line[9]);
        ASSERT_GT(windows.size(), c.index);
        // The kept text's length is what Typed waits for. A field that let more characters through
        // can return a longer value, which then fails the comparison.
        EXPECT_EQ(Typed(pid, windows[c.index], c.path, c.index, c.typed, std::string(c.kept).size()), c.kept);
    }
    // The drives page was shown last, and the earlier filter dialog has been typed into, so the
    // starting state is read from a fresh one.
    ASSERT_FALSE(Show("logfilter").empty());
    Dump dialog = Read();
    for (const char* frame : {"LG_dateFromLab", "LG_dateToLab", "LG_warningLevelsLab", "LG_classesLab",
                              "LG_clientsLab", "LG_jobsLab", "LG_TextLab"})
        EXPECT_NE(Field(Entry(dialog, std::string(".") + frame), "label"), "") << frame;
    // Field [1] is searched for a part of the name, which both Motif's XmToggleButton and
    // XmToggleButtonGadget contain. The size check passes over lines that end with the window
    // field and so carry no values after it.
    for (const auto& [path, line] : dialog)
        if (line.size() > 10 && line[1].find("Toggle") != std::string::npos) {
            EXPECT_EQ(Field(line, "set"), "0") << path << " starts set";
        }
    xs.Screenshot("guilayout-logfilter");
}

TEST_F(Layouts, AddDevicePagesShowTheirArrowsOnlyAfterThePreload) {
    ASSERT_FALSE(Show("library").empty());
    // The program prints 1 when the arrow label's pixmap is neither XmUNSPECIFIED_PIXMAP nor None.
    EXPECT_EQ(Printed("arrow "), "1");
    Dump library = Read();
    const auto& list = Entry(library, "ADT_libListInputSW.ADT_libListInput");
    ASSERT_FALSE(list.empty());
    EXPECT_EQ(Field(list, "items"), "dummy");
    EXPECT_EQ(Entry(library, "form1.ADT_libListInputSW")[3], "unmapped");
    /* It hangs under the combination's frame, edge to edge. */
    const auto& frame = Entry(library, "form1.frame5");
    const auto& window = Entry(library, "form1.ADT_libListInputSW");
    // Same x and same width as the frame, and y at the frame's lower edge: a frame at y 40 and 30
    // high puts the list at 70.
    EXPECT_EQ(Num(window, 5), Num(frame, 5));
    EXPECT_EQ(Num(window, 7), Num(frame, 7));
    EXPECT_EQ(Num(window, 6), Num(frame, 6) + Num(frame, 8));
    EXPECT_EQ(Field(Entry(library, ".ADT_libraryPictureLab"), "label"), "No Library Selected");
    ASSERT_FALSE(Show("drives").empty());
    EXPECT_EQ(Printed("arrow "), "1");
    Dump drives = Read();
    EXPECT_EQ(Field(Entry(drives, "ADT_driveComboInputSW.ADT_driveComboInput"), "items"), "dummy");
    EXPECT_EQ(Entry(drives, "drivesTab.bulletin1")[3], "unmapped");
    xs.Screenshot("guilayout-drives");
    // Both pages have no loader of their own in the program's table, so their arrows depend on the
    // start-up pictures. Left without them, the page must still be created and shown, with the
    // arrow label holding no pixmap.
    for (const char* page : {"library", "drives"}) {
        SCOPED_TRACE(page);
        ASSERT_FALSE(Show(page, {"--no-preload"}).empty());
        EXPECT_EQ(Printed("arrow "), "0") << "an arrow shows although no preload ran";
    }
}

// Reads the table twice over: once through xrdb, to see that it parses as resources, and once row
// by row, to match the widget each row names against the names the layouts make.
TEST_F(Layouts, CompleteTableLoadsAndEveryRowNamesAWidgetALayoutMakes) {
    std::string table = home.file("halvoren.ad"), names = home.file("names");
    ASSERT_EQ(hvtest::RunProgram(hvtest::BuiltProgram("hvguilayoutcheck"), {"--write-table", table}).status,
              0);
    ASSERT_EQ(hvtest::RunProgram(hvtest::BuiltProgram("hvguilayoutcheck"), {"--names", names}).status, 0);
    // With -n xrdb prints what it would load and leaves the server's resources alone; -nocpp keeps
    // the preprocessor away from the rows.
    hvtest::RunResult loaded = xs.Tool("xrdb", {"-n", "-nocpp", table});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    // xrdb writes a tab between the colon and the value, so the expected texts carry one too.
    for (const char* spec :
         {"halvoren*LG_menuBar.XmMenuShell.LG_menuPurgeButton.LG_menuDumpButton.labelString:\tDump Log To "
          "File",
          "halvoren*PLE_polEditScreen.PLE_mainForm*PLE_jobNameLabel.labelString:\tJob Name",
          "halvoren*CL_clientForm*CL_clientsLab.labelString:\tClients",
          "halvoren*SR_tabForm*SR_serverDa.background:\twhite",
          "halvoren*LG_tagViewShell*inputSW.input.fontList:",
          "halvoren*PEVT_warningsSelListSW.PEVT_warningsSelList.background:\twhite"})
        EXPECT_NE(loaded.out.find(spec), std::string::npos) << spec;

    std::set<std::string> made;
    {
        std::ifstream in(names);
        for (std::string name; std::getline(in, name);)
            made.insert(name);
    }
    /* The widgets no layout makes; a widget of that name made elsewhere picks their rows up. */
    const std::vector<std::string> unmade = {"HLP_", "GNOT_", "PRM_", "ACTC_", "SLT_", "JFT_", "RTLT_"};
    const std::set<std::string> unmadeNames = {
        "toplevel",         "toolTip",          "deviceDa",           "textstyles",
        "DF_toggle",        "ADT_numGroupsLab", "ADT_numGroupsInput", "ADT_groupNameLab",
        "ADT_slotRangeLab", "ADT_fromSlotLab",  "ADT_toSlotLab",      "ADT_reserveCleaningSlotsChk",
        "ADT_cleanToInput"};
    std::ifstream in(table);
    // Gathers the distinct values given to each specification. A row repeated with the same value
    // adds nothing, while a second, different value makes the set grow to two and fails at the
    // end.
    std::map<std::string, std::set<std::string>> values;
    int rows = 0;
    for (std::string row; std::getline(in, row);) {
        rows++;
        size_t colon = row.find(':');
        ASSERT_NE(colon, std::string::npos) << row;
        // Splits at the first colon, so a value may contain colons itself.
        std::string spec = row.substr(0, colon), value = row.substr(colon + 1);
        // Drops the blanks in front of the value. For a value of blanks alone the search gives
        // npos, and erase then empties it.
        value.erase(0, value.find_first_not_of(" \t"));
        values[spec].insert(value);
        // These rows skip the widget check, but their values were recorded above and are still
        // held to one per specification.
        if (spec.rfind("hvconfigurator", 0) == 0)
            continue;
        // Cuts the specification at both kinds of binding:
        // "halvoren*CL_clientForm*CL_clientsLab.labelString" gives halvoren, CL_clientForm,
        // CL_clientsLab and labelString.
        std::vector<std::string> parts;
        std::string part;
        for (char ch : spec) {
            if (ch == '*' || ch == '.') {
                parts.push_back(part);
                part.clear();
            } else {
                part += ch;
            }
        }
        // The last component has no separator behind it and is added here.
        parts.push_back(part);
        if (parts.size() < 3)
            continue; /* application-wide: "halvoren*background" */
        // The last part is the resource, so the one before it names the widget: CL_clientsLab in
        // the example above.
        const std::string& widget = parts[parts.size() - 2];
        bool listed = unmadeNames.count(widget) > 0;
        for (const std::string& prefix : unmade)
            listed = listed || widget.rfind(prefix, 0) == 0;
        /* The job-road screens' rows wait for their layouts (backup, restore, schedule, sets,
           status, jobs) where those are not built into this tree. */
        bool roadUnbuilt = false;
        // The prefix must stand at the start of the name, so "ST_" does not catch a name that
        // begins with "RST_".
        for (const char* family : {"BK_", "BKT_", "RS_", "RST_", "SHT_", "SET_", "ST_", "JB_"})
            if (widget.rfind(family, 0) == 0 && !JobRoadBuilt(made))
                roadUnbuilt = true;
        if (!listed && !roadUnbuilt && widget != "halvoren") {
            EXPECT_TRUE(made.count(widget) > 0) << widget << " of " << row << " is made by no layout";
        }
    }
    for (const auto& [spec, seen] : values)
        EXPECT_EQ(seen.size(), 1u) << spec << " is given two values";
    // The two counts go into the test's report and are not judged here.
    RecordProperty("rows", rows);
    RecordProperty("distinct", static_cast<int>(values.size()));
}

TEST_F(Layouts, CompleteTableHoldsAllItsRowsOnceButTheSharedOnes) {
    std::string table = home.file("halvoren.ad");
    ASSERT_EQ(hvtest::RunProgram(hvtest::BuiltProgram("hvguilayoutcheck"), {"--write-table", table}).status,
              0);
    std::map<std::string, int> times;
    int rows = 0;
    std::ifstream in(table);
    for (std::string row; std::getline(in, row);) {
        rows++;
        // Counts rows by the text before the colon, whatever their values.
        times[row.substr(0, row.find(':'))]++;
    }
    /* The rows several layouts share stand as often as the table's figures count them, even
       while some families have no rows: the sample server of every combo field of that name
       once, the basic frame's own under its form. */
    EXPECT_EQ(times["halvoren*DEF_comboEdit.value"], 1);
    EXPECT_EQ(times["halvoren*DEF_BasicDefsForm*DEF_comboEdit.value"], 1);
    EXPECT_EQ(times["halvoren*SHT_colonLab.labelString"], 3);
    // For example, the three rows of SHT_colonLab make one specification under the key 3.
    std::map<int, int> repeated; /* how many specifications appear so many times */
    for (const auto& [spec, count] : times)
        if (count > 1)
            repeated[count]++;
    /* The figures hold for the table of every screen family: a family with no row is one whose
       layouts or texts are not in this tree yet. The job filter dialog's JFT_ block is such a
       family: no screen makes that dialog and its texts are not known here. */
    std::string absent;
    for (const char* family :
         {"AB_",  "AC_",  "ACTU_", "AD_",  "ADT_",  "ASD_",  "ADC_",  "BK_",  "BKT_", "DEF_",
          "CL_",  "DVM_", "JFT_",  "JB_",  "LD_",   "LGN_",  "LG_",   "MD_",  "MN_",  "MED_",
          "PW_",  "PLE_", "PEVT_", "PRG_", "RCT_",  "RFT_",  "RS_",   "RST_", "SHT_", "SR_",
          "SET_", "ST_",  "UL_",   "UP_",  "UPTG_", "UPTU_", "UPTP_", "WS_"}) {
        // A family counts as present when some component starts with its prefix. An occurrence
        // inside a longer name, such as "ST_" within "RST_", has another letter before it and is
        // passed over; the search goes on one character further.
        bool some = false;
        for (const auto& [spec, count] : times)
            for (size_t at = spec.find(family); at != std::string::npos && !some;
                 at = spec.find(family, at + 1))
                some = at > 0 && (spec[at - 1] == '*' || spec[at - 1] == '.');
        if (!some)
            absent += std::string(" ") + family;
    }
    // The skip leaves the test here, so the totals below are judged when every listed family has a
    // row. The three counts of shared rows above have been checked by then either way.
    if (!absent.empty())
        GTEST_SKIP() << "no rows of" << absent << ": " << rows << " rows, " << times.size() << " distinct, "
                     << repeated[2] << " twice, " << repeated[3] << " three times, " << repeated.size()
                     << " counts of repeats";
    // The figures fit together: 1778 distinct specifications, plus one extra row for each of the 9
    // that stand twice and two extra for the one that stands three times, make 1789 rows.
    EXPECT_EQ(rows, 1789);
    EXPECT_EQ(times.size(), 1778u);
    EXPECT_EQ(repeated[2], 9);
    EXPECT_EQ(repeated[3], 1);
    // Two keys mean that no specification repeats any other number of times than two or three.
    EXPECT_EQ(repeated.size(), 2u);
}

TEST_F(Layouts, AnAppDefaultsFileHidesTheTableAndConfiguratorRowsChangeNothing) {
    std::string window = Show("log");
    ASSERT_FALSE(window.empty());
    Dump with = Read();
    Show("log", {"--no-configurator"});
    Dump without = Read();
    // Equal sizes, together with finding each path of the first dump in the second, show that both
    // hold the same paths.
    ASSERT_EQ(with.size(), without.size());
    for (auto& [path, line] : with) {
        auto it = without.find(path);
        ASSERT_NE(it, without.end()) << path;
        // Works on copies, so that blanking the fields that may differ leaves the dumps as they
        // were.
        std::vector<std::string> a = line, b = it->second;
        a[9] = b[9] = "";               /* window ids differ between the two programs */
        a[5] = b[5] = a[6] = b[6] = ""; /* and so may where the server placed each window */
        EXPECT_EQ(a, b) << path;
    }
    /* An app-defaults file for the class on the search path: Xt reads it and none of the table. */
    {
        // Xt looks for an app-defaults file under the application's class name, which is halvoren
        // here. This step comes last in the test because a program started afterwards finds the
        // file instead of the table.
        std::filesystem::create_directories(home.file("none"));
        // The stream is closed at the end of the block, so the row is on disk before the next
        // program starts and reads it.
        std::ofstream file(home.file("none/halvoren"));
        file << "halvoren*LG_logShell.width: 400\n";
    }
    std::string bare = Show("log");
    ASSERT_FALSE(bare.empty());
    EXPECT_EQ(Prop(bare, "WM_NAME").find("Halvoren Logs"), std::string::npos) << Prop(bare, "WM_NAME");
    Dump plain = Read();
    // Without a labelString a Motif label shows its widget's name, which is how a missing table
    // becomes visible.
    EXPECT_EQ(Field(Entry(plain, "LG_menuBar.LG_filecascade"), "label"), "LG_filecascade");
    std::string info = xs.Tool("xwininfo", {"-id", bare}).out;
    // The width of 400 comes from the file's single row and shows that the file was read, not just
    // that the table was absent.
    EXPECT_NE(info.find("Width: 400"), std::string::npos) << info;
}

TEST_F(Layouts, ReportPagesKeepOneFilterKindAndTheirButtonsInOrder) {
    ASSERT_FALSE(Show("components").empty());
    Dump components = Read();
    int lastY = -1;
    for (const auto& [name, label] :
         std::vector<std::pair<std::string, std::string>>{{"RCT_downButton", "Down"},
                                                          {"RCT_upButton", "Up"},
                                                          {"RCT_editButton", "Edit"},
                                                          {"RCT_removeButton", "Remove"}}) {
        const auto& line = Entry(components, "." + name);
        ASSERT_FALSE(line.empty()) << name;
        EXPECT_EQ(Field(line, "label"), label);
        // Buttons at the same height pass as well; one that stands higher than its predecessor
        // fails.
        EXPECT_GE(Num(line, 6), lastY) << name << " stands above the one before it";
        lastY = Num(line, 6);
    }

    ASSERT_FALSE(Show("filter").empty());
    int pid = pids.back();
    Dump filter = Read();
    EXPECT_EQ(Entry(filter, "RFT_filterTabForm.DEF_comboListSW")[3], "unmapped");
    /* A click on Advanced sets it and clears Simple; a second click leaves it set. */
    const auto& advanced = Entry(filter, "RFT_filterRadioBox.RFT_advancedFilterTog");
    ASSERT_FALSE(advanced.empty());
    EXPECT_EQ(Field(advanced, "set"), "0");
    // Aims at the toggle's middle in screen coordinates, as mousemove is given no window here: x
    // 100 and width 81 give 140.
    std::string x = std::to_string(Num(advanced, 5) + Num(advanced, 7) / 2);
    std::string y = std::to_string(Num(advanced, 6) + Num(advanced, 8) / 2);
    // The first pass sees the choice move from Simple to Advanced, the second that clicking the
    // set toggle doesn't clear it.
    for (int click = 0; click < 2; click++) {
        SCOPED_TRACE(click);
        EXPECT_EQ(xs.Tool("xdotool", {"mousemove", x, y, "click", "1"}).status, 0);
        EXPECT_TRUE(hvtest::WaitFor(
            [&] {
                // Asks for a new dump on each poll, because the one on disk may date from before
                // the click.
                kill(pid, SIGUSR1);
                Dump now = Read();
                return Field(Entry(now, ".RFT_advancedFilterTog"), "set") == "1" &&
                       Field(Entry(now, ".RFT_simpleFilterTog"), "set") == "0";
            },
            std::chrono::seconds(15)));
    }
    xs.Screenshot("guilayout-reportfilter");
}
