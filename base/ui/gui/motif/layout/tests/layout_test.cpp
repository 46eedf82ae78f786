/* The layouts of the main window, loading screen, logon dialog, password prompt, progress dialog
   and assistant pages, made by the check program on an Xvfb of the case's own with the fallback
   table installed, judged by its widget dump, xprop, xwininfo, xdotool, an import pixel and xrdb. */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "checkkit.h"
#include "hvtest.h"
#include "layoutfixture.h"

using checkkit::Field;
using layoutfixture::Dump;
using layoutfixture::Layouts;

// Show starts the check program and gives the id of its shown window, Printed gives the rest of
// the output line with that prefix, and Read gives the widget dump keyed by widget path. The other
// tests follow the same steps, so Show comes first in each round.
TEST_F(Layouts, MainWindowReadsItsMenusAndHoldsItsSixtySixHandles) {
    std::string window = Show("main");
    // An empty id means nothing was shown. The fatal form ends the test here, since xprop and
    // xwininfo below need the id.
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(Printed("slots "), "66 kept 66");
    // The check program calls the main window's picture loader once more with handle 65, the
    // record's last, and prints only the growth of the unit's counter. A loader that finds its
    // pictures already made therefore prints 0.
    EXPECT_EQ(Printed("pixmaps made "), "0") << "a second load made pictures again";
    Dump dump = Read();

    // The order of this list matters: the loop below expects the cascades to stand from left to
    // right as listed here.
    const std::vector<std::pair<std::string, std::string>> menus = {{"MN_fileCascade", "File"},
                                                                    {"MN_viewCascade", "View"},
                                                                    {"MN_opsCascade", "Operations"},
                                                                    {"MN_adminCascade", "Administration"},
                                                                    {"MN_helpCascade", "Help"}};
    // Starting at -1 lets the first cascade stand at x 0 and still pass the strict comparison.
    int lastX = -1;
    for (const auto& [name, label] : menus) {
        // Fields of a dump line are used by position: 2 is the managed flag, 3 the map state, 5
        // and 6 the x and y, 7 and 8 the width and height, 9 the window id in hexadecimal. Label,
        // set and value are read by name through Field.
        const auto& line = Entry(dump, ".form.MN_menuBar." + name);
        // Fatal, because line[5] below would index past the end of an empty entry.
        ASSERT_FALSE(line.empty());
        EXPECT_EQ(Field(line, "label"), label);
        EXPECT_GT(std::stoi(line[5]), lastX) << name << " is out of order";
        lastX = std::stoi(line[5]);
    }
    EXPECT_EQ(Field(Entry(dump, "MN_fileMenu.MN_menuLogoff"), "label"), "Log off");
    EXPECT_EQ(Field(Entry(dump, "MN_adminMenu.MN_menuGlobalNotification"), "label"), "Global Notification");
    EXPECT_EQ(Field(Entry(dump, "MN_viewMenu.MN_menuLargeButtonsChk"), "set"), "1");
    /* "\n" in a row is a line break: the two-line caption stands taller than a one-line one. */
    EXPECT_EQ(Field(Entry(dump, "bulletin3.MN_clientMgMntLabel"), "label"), "ClientManagement");
    // The dumped label runs both lines together, so only the height shows the break. With a
    // one-line label 20 high the limit is 20 * 3 / 2 = 30, and the caption must be at least 31
    // high.
    EXPECT_GT(std::stoi(Entry(dump, "bulletin3.MN_clientMgMntLabel")[8]),
              std::stoi(Entry(dump, "bulletin2.MN_backupLabel")[8]) * 3 / 2);
    EXPECT_EQ(Field(Entry(dump, "MN_botForm.MN_timeFrame.MN_timeDate"), "label"), "");

    /* The tip frame is managed but never mapped; the logon name and time frames show. */
    const auto& tip = Entry(dump, "MN_botForm.MN_menuTipFrame");
    ASSERT_FALSE(tip.empty());
    // Managed and mapped are separate states in Xt: a managed child takes part in its parent's
    // layout even while its window stays unmapped. Both fields are checked to tell this frame from
    // one that is simply unmanaged.
    EXPECT_EQ(tip[2], "1");
    EXPECT_EQ(tip[3], "unmapped");
    EXPECT_EQ(Entry(dump, "MN_botForm.MN_logonNameFrame")[3], "viewable");
    EXPECT_EQ(Entry(dump, "MN_botForm.MN_timeFrame")[3], "viewable");
    EXPECT_EQ(Entry(dump, "MN_bb.frame5.bulletin5.MN_logsHilightButton")[3], "viewable");

    /* Fixed size: minimum and maximum 587 x 385. */
    std::string hints = Prop(window, "WM_NORMAL_HINTS");
    EXPECT_NE(hints.find("minimum size: 587 by 385"), std::string::npos) << hints;
    EXPECT_NE(hints.find("maximum size: 587 by 385"), std::string::npos) << hints;
    // xprop prints strings in double quotes, so searching with the quotes demands the whole string
    // and not a longer one that contains it.
    EXPECT_NE(Prop(window, "WM_CLASS").find("\"halvoren\""), std::string::npos);
    // The hints only tell the window manager which sizes are allowed; xwininfo reports the size
    // the window really has.
    std::string info = xs.Tool("xwininfo", {"-id", window}).out;
    EXPECT_NE(info.find("Width: 587"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 385"), std::string::npos) << info;

    /* The form's background comes from the table's application-wide row. */
    const auto& form = Entry(dump, ".form.MN_bb");
    ASSERT_FALSE(form.empty());
    // Base 16 accepts the id with or without a leading 0x. The pixel is read at 2,2 inside the
    // form's own window, and the expected colour is in upper case although the table writes it in
    // lower case.
    EXPECT_EQ(xs.PixelAt(std::stoul(form[9], nullptr, 16), 2, 2), "#C0C0C0");
    xs.Screenshot("guilayout-main");
}

TEST_F(Layouts, LoadingScreenShowsItsTwoLinesInTwoHundredBySeventy) {
    std::string window = Show("loading");
    ASSERT_FALSE(window.empty());
    // The two handles are the shell and the message. The title is not in the record, so it can be
    // found only through the dump.
    EXPECT_EQ(Printed("slots "), "2 kept 2");
    Dump dump = Read();
    const auto& title = Entry(dump, ".form1.LD_loadingHalvorenLab");
    const auto& message = Entry(dump, ".form1.LD_loadingMessage");
    ASSERT_FALSE(title.empty());
    ASSERT_FALSE(message.empty());
    EXPECT_EQ(Field(title, "label"), "Loading Halvoren Gui");
    EXPECT_EQ(Field(message, "label"), "Initializing");
    EXPECT_LT(std::stoi(title[6]), std::stoi(message[6])) << "the message is not under the title";
    std::string info = xs.Tool("xwininfo", {"-id", window}).out;
    EXPECT_NE(info.find("Width: 200"), std::string::npos) << info;
    EXPECT_NE(info.find("Height: 70"), std::string::npos) << info;
    xs.Screenshot("guilayout-loading");
}

TEST_F(Layouts, LogonDialogHasSixteenSlotsItsTitlesAndAnUnsetToggle) {
    std::string window = Show("logon");
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(Printed("slots "), "16 kept 16");
    // Counted across the making of a second logon dialog while the first still exists, so 0 means
    // both draw on one set of pictures.
    EXPECT_EQ(Printed("pixmaps made "), "0") << "a second dialog made pictures again";
    // The program compares the label pixmap of slot 3 in both dialogs. It then destroys the second
    // and pops up the first, so the dump below holds one dialog.
    EXPECT_EQ(Printed("second "), "1") << "a second dialog shows another picture";
    EXPECT_NE(Prop(window, "WM_NAME").find("\"Halvoren Logon\""), std::string::npos);
    EXPECT_NE(Prop(window, "WM_ICON_NAME").find("\"Halvoren Logon\""), std::string::npos);
    Dump dump = Read();
    const auto& toggle = Entry(dump, "LGN_logonShellForm.LGN_logonToggle");
    ASSERT_FALSE(toggle.empty());
    EXPECT_EQ(Field(toggle, "label"), "Use this logon from now on");
    EXPECT_EQ(Field(toggle, "set"), "0");
    const auto& instruct = Entry(dump, "LGN_logonShellForm.LGN_instructLabel");
    ASSERT_FALSE(instruct.empty());
    // The text reads "passwordto" because the line break between the two words does not appear in
    // the dumped label. The height check below proves that the break is there.
    EXPECT_EQ(Field(instruct, "label"),
              "Please enter a Halvoren username and passwordto begin your Halvoren session.");
    EXPECT_GT(std::stoi(instruct[8]), std::stoi(Entry(dump, "LGN_logonShellForm.LGN_userLabel")[8]) * 3 / 2)
        << "the instruction is not two lines";
    EXPECT_EQ(Field(Entry(dump, "LGN_buttonForm.LGN_quitButton"), "label"), "Quit");
    EXPECT_EQ(Field(Entry(dump, "LGN_logonShellForm.LGN_userLabel"), "label"), "User:");
    /* OK, Cancel and Quit share the button form by position, left to right. */
    int ok = std::stoi(Entry(dump, "LGN_buttonForm.LGN_okButton")[5]);
    int cancel = std::stoi(Entry(dump, "LGN_buttonForm.LGN_cancButton")[5]);
    int quit = std::stoi(Entry(dump, "LGN_buttonForm.LGN_quitButton")[5]);
    EXPECT_LT(ok, cancel);
    EXPECT_LT(cancel, quit);
    xs.Screenshot("guilayout-logon");
}

TEST_F(Layouts, PasswordPromptHasSevenSlotsAndAMinimumSize) {
    std::string window = Show("password");
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(Printed("slots "), "7 kept 7");
    std::string hints = Prop(window, "WM_NORMAL_HINTS");
    // Only a minimum is expected here, unlike the main window, whose minimum and maximum are the
    // same.
    EXPECT_NE(hints.find("minimum size: 300 by 100"), std::string::npos) << hints;
    EXPECT_NE(Prop(window, "WM_NAME").find("\"Halvoren Password Required\""), std::string::npos);
    Dump dump = Read();
    EXPECT_EQ(Field(Entry(dump, "passwordDialog.PW_savePasswordChk"), "set"), "0");
    // The check program sets no machine name, so this is the text the layout itself gives the
    // label.
    EXPECT_EQ(Field(Entry(dump, "passwordDialog.PW_machineNameLab"), "label"), "xxx");
    EXPECT_EQ(Field(Entry(dump, "passwordDialog.rowcol1.PW_passwordOkBut"), "label"), "OK");
    xs.Screenshot("guilayout-password");
}

TEST_F(Layouts, TableLoadsInTheResourceManagerAndConfiguratorRowsChangeNothing) {
    std::string table = home.file("halvoren.ad");
    // The program writes the table and returns before it opens a display, so this run needs no X
    // server and does not go through Show.
    ASSERT_EQ(hvtest::RunProgram(hvtest::BuiltProgram("hvguilayoutcheck"), {"--write-table", table}).status,
              0);
    // With -n xrdb prints the resulting resources instead of storing them in the server, and
    // -nocpp passes the file through without a preprocessor. The output is thus the table as the
    // resource manager parsed it.
    hvtest::RunResult loaded = xs.Tool("xrdb", {"-n", "-nocpp", table});
    EXPECT_EQ(loaded.status, 0) << loaded.err;
    /* A resource name given twice with one value is only noted; anything else is a fault. */
    std::istringstream notes(loaded.err);
    std::string note;
    // Each line on standard error must be such a note; when there are none the loop does not run
    // and the check passes.
    while (std::getline(notes, note))
        EXPECT_NE(note.find("overrides entry on line"), std::string::npos) << note;
    // xrdb puts a tab between the colon and the value, so each expected text carries one.
    for (const char* spec :
         {"halvoren*MN_fileMenu.MN_menuLogoff.labelString:\tLog off", "halvoren*background:\t#c0c0c0",
          "hvconfigurator.title:\tConfigurator", "halvoren*HLP_helpShell.height:\t1000"})
        EXPECT_NE(loaded.out.find(spec), std::string::npos) << spec << " is not in\n" << loaded.out;

    /* The same window without the configurator's rows: every widget reads the same. */
    Show("main");
    Dump with = Read();
    // This option drops the rows that begin with "hvconfigurator" before the fallback table is
    // installed; nothing else differs between the two runs.
    Show("main", {"--no-configurator"});
    Dump without = Read();
    // Equal sizes, together with finding each path of the first dump in the second, prove that
    // both hold the same set of widgets.
    ASSERT_EQ(with.size(), without.size());
    for (auto& [path, line] : with) {
        auto it = without.find(path);
        ASSERT_NE(it, without.end()) << path;
        // Copies, so that blanking fields leaves both dumps as they were read. Width, height,
        // managed flag and map state stay in the comparison.
        std::vector<std::string> a = line, b = it->second;
        a[9] = b[9] = "";               /* window ids differ between the two programs */
        a[5] = b[5] = a[6] = b[6] = ""; /* and so may where the server placed each window */
        EXPECT_EQ(a, b) << path;
    }
}

TEST_F(Layouts, ProgressDialogHoldsItsErrorAreaInSlotThreeAndHidesIt) {
    std::string window = Show("progress");
    ASSERT_FALSE(window.empty());
    EXPECT_EQ(Printed("slots "), "7 kept 7");
    // These values are read from slot 4, the text widget, while slot 3 is the scrolled window
    // around it.
    EXPECT_EQ(Printed("text "), "editable 0 cursor 0 rows 10");
    EXPECT_NE(Prop(window, "WM_NAME").find("\"Halvoren Progress\""), std::string::npos);
    Dump shown = Read();
    EXPECT_EQ(Field(Entry(shown, "PRG_progressForm.PRG_progressLabelLab"), "label"), "Progress label");
    EXPECT_EQ(Field(Entry(shown, "PRG_progressForm.PRG_progressCancelBut"), "label"), "Cancel");
    const auto& area = Entry(shown, "PRG_progressForm.progressErrorDetailsSW");
    const auto& text = Entry(shown, "progressErrorDetailsSW.progressErrorDetails");
    const auto& separator = Entry(shown, "PRG_progressForm.progressSeparator");
    const auto& label = Entry(shown, "PRG_progressForm.PRG_progressLabelLab");
    // One fatal check guards all four entries, since each is indexed by position below.
    ASSERT_FALSE(area.empty() || text.empty() || separator.empty() || label.empty());
    EXPECT_EQ(area[3], "viewable");
    EXPECT_EQ(text[3], "viewable");
    /* Label, error area, separator and Cancel stand top to bottom, 15 and 10 pixels apart. */
    EXPECT_EQ(std::stoi(area[6]), std::stoi(label[6]) + std::stoi(label[8]) + 15);
    // For example, an area at y 50 that is 120 high puts the separator at 50 + 120 + 10 = 180.
    EXPECT_EQ(std::stoi(separator[6]), std::stoi(area[6]) + std::stoi(area[8]) + 10);
    xs.Screenshot("guilayout-progress");

    /* Slot 3 unmanaged: the error area is gone, the text with it. */
    std::string hidden = Show("progress", {"--hide-errors"});
    // A second program run, in which slot 3 is unmanaged before the dialog's form is managed, so
    // the area is never laid out on screen.
    ASSERT_FALSE(hidden.empty());
    Dump without = Read();
    const auto& gone = Entry(without, "PRG_progressForm.progressErrorDetailsSW");
    ASSERT_FALSE(gone.empty());
    // The entry is still in the dump: unmanaging takes the widget out of the layout but does not
    // destroy it.
    EXPECT_EQ(gone[2], "0");
    EXPECT_NE(gone[3], "viewable");
    // A window that is itself mapped under an unmapped parent is not viewable either, so the check
    // asks for "not viewable" and not for one particular state.
    EXPECT_NE(Entry(without, "progressErrorDetailsSW.progressErrorDetails")[3], "viewable");
    EXPECT_EQ(Entry(without, "PRG_progressForm.PRG_progressCancelBut")[3], "viewable");
}

TEST_F(Layouts, AssistantPanelAndDeviceConfigurationPagesHoldTheirHandles) {
    struct Page {
        const char* layout;
        const char* slots;
        const char* top;
    };
    // Each row pairs a layout name with the exact slots line it must print and the page's top
    // form.
    const Page pages[] = {
        {"adc1", "16 kept 16", "ADC_firstPageForm"}, {"adc2", "9 kept 9", "ADC_secondPageForm"},
        {"adc3", "13 kept 13", "ADC_thirdPageForm"}, {"adc4", "23 kept 23", "ADC_fourthPageForm"},
        {"adc5", "12 kept 12", "ADC_fifthPageForm"}, {"adcsep", "7 kept 7", "ADC_sepClientMainForm"}};
    for (const Page& page : pages) {
        SCOPED_TRACE(page.layout);
        // Each round starts a fresh program with the assistant frame and a single page in it; a
        // failure here ends the whole test, not just the round.
        ASSERT_FALSE(Show(page.layout).empty());
        EXPECT_EQ(Printed("frame "), "8 kept 8");
        EXPECT_EQ(Printed("slots "), page.slots);
        Dump dump = Read();
        // The program creates the page as a child of frame slot 1, the details form, hence the
        // path.
        const auto& top = Entry(dump, std::string("ADC_detailsForm.") + page.top);
        ASSERT_FALSE(top.empty());
        EXPECT_EQ(top[3], "viewable");
        // The separate client page is exempt from the width check, though not from the frame
        // checks below.
        if (std::string(page.layout) != "adcsep") {
            EXPECT_EQ(top[7], "361") << "the page is not 361 wide";
        }
        /* The frame: splash on the left, details beside it, the right column from 253 down. */
        const auto& splash = Entry(dump, "ADC_mainForm.ADC_splashForm");
        const auto& details = Entry(dump, "ADC_mainForm.ADC_detailsForm");
        const auto& more = Entry(dump, "ADC_mainForm.ADC_moreControlsForm");
        const auto& main = Entry(dump, "ADC_masterForm.ADC_mainForm");
        ASSERT_FALSE(splash.empty() || details.empty() || more.empty() || main.empty());
        // Right edge of the splash plus 10: a splash at x 10 that is 100 wide puts the details at
        // x 120.
        EXPECT_EQ(std::stoi(details[5]), std::stoi(splash[5]) + std::stoi(splash[7]) + 10);
        // Measured from the main form's own y, so the result does not depend on where the window
        // was placed.
        EXPECT_EQ(std::stoi(more[6]), std::stoi(main[6]) + 253);
        EXPECT_GT(std::stoi(more[5]), std::stoi(details[5]) + std::stoi(details[7]));
    }
    // The loop leaves its last layout, adcsep, on show, which is the one captured here.
    xs.Screenshot("guilayout-adcsep");
    ASSERT_FALSE(Show("adc2").empty());
    Dump second = Read();
    EXPECT_EQ(Field(Entry(second, "ADC_secondPageForm.label5"), "label"), "Type");
    EXPECT_EQ(Field(Entry(second, "ADC_secondPageForm.ADC_2useWithHVTextLab"), "label"),
              "Do you wish to configure this device for use with Halvoren");
    /* The value labels line up on the first one's left edge. */
    EXPECT_EQ(Entry(second, "ADC_secondPageForm.ADC_2DeviceLab")[5],
              Entry(second, "ADC_secondPageForm.ADC_2serverLab")[5]);
    EXPECT_EQ(Entry(second, "ADC_secondPageForm.ADC_2typeLab")[5],
              Entry(second, "ADC_secondPageForm.ADC_2serverLab")[5]);
}

TEST_F(Layouts, SpinFieldsOfTheFourthPageStartAtZeroAndTakeFiveCharacters) {
    ASSERT_FALSE(Show("adc4").empty());
    // The process started by the latest Show; it is signalled below to write its dump again.
    int pid = pids.back();
    Dump dump = Read();
    for (const char* field : {"ADC_4bufferMemSpinTxt", "ADC_4MedBlockSpinTxt"})
        EXPECT_EQ(Field(Entry(dump, field), "value"), "0") << field;
    /* In these fonts the spin inputs lie past the page's 361 pixels, out of a click's reach:
       the keys go to the field's window itself. */
    const auto& spin = Entry(dump, "ADC_4MedBlockSpinForm.ADC_4MedBlockSpinTxt");
    ASSERT_FALSE(spin.empty());
    // The field starts with "0", so End and BackSpace empty it first. If the 0 stayed, five
    // characters would give "01234".
    EXPECT_EQ(xs.Tool("xdotool", {"key", "--window", spin[9], "End", "BackSpace"}).status, 0);
    EXPECT_EQ(xs.Tool("xdotool", {"type", "--window", spin[9], "--delay", "20", "1234567"}).status, 0);
    std::string value;
    // The rewrite of the dump happens in another process, so one read could still see the old
    // value. Each try signals again and reads again until five characters are there or the time is
    // up.
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            kill(pid, SIGUSR1);
            value = Field(Entry(Read(), "ADC_4MedBlockSpinForm.ADC_4MedBlockSpinTxt"), "value");
            return value.size() >= 5;
        },
        std::chrono::seconds(15)));
    // Seven digits were typed and the first five are kept: the field refuses the rest instead of
    // dropping earlier ones.
    EXPECT_EQ(value, "12345");
    // The keys went to one window only, so the other spin field must still hold its starting
    // value.
    EXPECT_EQ(Field(Entry(Read(), "ADC_4bufferMemSpinTxt"), "value"), "0");
    xs.Screenshot("guilayout-adc4");
}
