// The X configurator in an Xvfb of its own over a test machine's home: its window and tabs,
// the option page of two files saved by Apply (judged by diff and cmp against copies), the
// programs.cfg changed since the start left alone, Cancel and a window-manager close writing
// nothing, the Service tab against the real process manager, and the Packages tab installing
// through the wizard and removing with its boxes.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <string>
#include <vector>

#include "core/context.h"
#include "core/memory.h"
#include "core/objbase.h"
#include "coretest.h"
#include "hvmachine.h"
#include "hvpacker.h"
#include "hvtest.h"
#include "plugin/plginstall.h"
#include "plugin/plgpackage.h"
#include "xdisplay.h"
#include "xprogram.h"

namespace {

// Drives the built configurator as a user would, with synthetic clicks and keys, and judges it by
// the widget dumps it writes, its trace and the files it leaves. Each fixture test gets a fresh
// home, an X server and one program object; SetUp puts the option files and reference copies in
// place, and they must be there before start(), since the pages are built from them. Clicks take
// effect in another process, so results are polled for. The Packages fixture adds an installer
// that runs inside the test process and reads the register back through a separate program.
const char kFileA[] = "[Configurator]\n"
                      "Page Name=Test Page\n"
                      "Page Name Id=0\n"
                      "\n"
                      "[Test:Level]\n"
                      "Type=RANGE\n"
                      "Label=Level\n"
                      "Range=1,100\n"
                      "Value=5\n"
                      "\n"
                      "[Other]\n"
                      "Note=kept as it was\n"
                      "\n";

// Has the same page name as kFileA, so both options share one "Test Page" tab. That lets a test
// change the level alone and check that this file, though on the saved page, keeps its text.
const char kFileB[] = "[Configurator]\n"
                      "Page Name=Test Page\n"
                      "\n"
                      "[Test:Greeting]\n"
                      "Type=STRING\n"
                      "Label=Greeting\n"
                      "Value=hello\n"
                      "\n";

/* programs.cfg declares an option of its own page, so that a save would write it. */
const char kProgramsPage[] = "[Configurator]\n"
                             "Page Name=Programs Page\n"
                             "\n"
                             "[Test:Depth]\n"
                             "Type=STRING\n"
                             "Label=Depth\n"
                             "Value=deep\n";

// Runs while the fixture's machine member is being constructed, so programs.cfg already holds its
// page when SetUp copies it.
hvtest::MachineOptions options() {
    hvtest::MachineOptions o;
    o.programs = kProgramsPage;
    return o;
}

class Configurator : public ::testing::Test {
protected:
    // A fatal failure here makes gtest skip the test body, so the tests can rely on the files, the
    // copies and the display.
    void SetUp() override {
        ASSERT_TRUE(machine.IpcReady());
        // Environment variables are inherited, so these are set before the program starts; the
        // tests compare literal English labels and messages.
        setenv("LANG", "C", 1);
        setenv("TZ", "UTC", 1);
        // The character at index 4 tells the two names apart: 'a' in "testa.cfg", 'b' in
        // "testb.cfg". Identical text goes to config/ and copies/, so any later difference is the
        // configurator's doing.
        for (const char* name : {"testa.cfg", "testb.cfg"}) {
            home().write(std::string("config/") + name, name[4] == 'a' ? kFileA : kFileB);
            home().write(std::string("copies/") + name, name[4] == 'a' ? kFileA : kFileB);
        }
        // Copied from the disk rather than written from kProgramsPage, so the reference holds
        // exactly the bytes the machine put there.
        ASSERT_EQ(
            hvtest::RunProgram("/usr/bin/cp", {home().file("config/programs.cfg"), home().file("copies")})
                .status,
            0);
        ASSERT_TRUE(xs.ok()) << "Xvfb did not start";
    }
    // Waits for the Ok button, not just for the process, because clicks sent before the window is
    // mapped would reach nothing.
    void start() {
        ASSERT_TRUE(program.Start(hvtest::BuiltProgram("hvconfigurator"), "hvconfigurator"));
        ASSERT_TRUE(program.WaitShown("CON_configOkBut")) << "the main window was not shown";
    }
    const hvtest::TempHome& home() const { return machine.home; }
    // The copy is the left side, so "<" lines are the original text and ">" lines what was saved.
    // Equal files give an empty string.
    std::string diff(const std::string& name) const {
        return hvtest::RunProgram("/usr/bin/diff",
                                  {home().file("copies/" + name), home().file("config/" + name)})
            .out;
    }
    // cmp exits with 0 only for files equal byte for byte; a missing file gives another status and
    // so counts as changed.
    bool unchanged(const std::string& name) const {
        return hvtest::RunProgram("/usr/bin/cmp",
                                  {home().file("copies/" + name), home().file("config/" + name)})
                   .status == 0;
    }
    // xdotool prints one window id per line and the first is taken. With no match the result is
    // empty, which callers must check.
    std::string window() const {
        hvtest::RunResult r = xs.Tool("xdotool", {"search", "--onlyvisible", "--class", "hvconfigurator"});
        return r.out.substr(0, r.out.find('\n'));
    }
    // The home path is handed to the shell as $0 and quoted there, so blanks in it do no harm,
    // while the glob stays outside the quotes and picks up each log file with that prefix. No log
    // yet gives an empty string.
    std::string trace() const {
        return hvtest::RunProgram("/bin/sh",
                                  {"-c", "cat \"$0\"/trace/hvconfigurator.log* 2>/dev/null", home().path()})
            .out;
    }
    /* tab - the tab of that title shown */
    void tab(const std::string& title) {
        // The added "|" ends the last title like the others, so comparing title plus "|" matches
        // whole titles only and find() always succeeds. In "Machine|Service|Packages|", "Service"
        // is found at offset 8 with n at 2, so tab 2 is clicked.
        std::string titles = program.Find("tabBar").Field("tab_titles") + "|";
        int number = 0;
        for (size_t at = 0, n = 1; at < titles.size(); at = titles.find('|', at) + 1, n++)
            if (titles.compare(at, title.size() + 1, title + "|") == 0)
                number = int(n);
        ASSERT_GT(number, 0) << title << " is not among " << titles;
        program.Click("tabBar.tab" + std::to_string(number));
        // The page is switched by the other process; waiting until the dump names the new tab
        // keeps later clicks from landing on the old page.
        ASSERT_TRUE(program.WaitDump([&](const std::vector<hvtest::Widget>& d) {
            return hvtest::XProgram::Find(d, "tabBar").Field("tab_current") == std::to_string(number);
        })) << "tab "
            << number << " was not shown";
    }
    /* typeInto - a text field cleared and the text typed and entered (Return) */
    void typeInto(const std::string& name, const std::string& text) {
        program.Click(name, 0.95); /* the cursor after the text */
        // Shift+Home selects from the cursor back to the start, and BackSpace deletes the
        // selection. This needs the cursor at the end, which is why the click above lands near the
        // right edge.
        ASSERT_EQ(xs.Tool("xdotool", {"key", "shift+Home", "BackSpace"}).status, 0);
        program.Type(text);
        ASSERT_EQ(xs.Tool("xdotool", {"key", "Return"}).status, 0);
        ASSERT_TRUE(program.WaitField(name, "value", text)) << program.Find(name).Field("value");
    }

    // The order of these members matters: program uses the server and the home, so it is
    // constructed last and destroyed first.
    hvtest::Machine machine{options()};
    hvtest::XServer xs;
    hvtest::XProgram program{xs, machine.home, "hvconfigurator"};
};

// The number does not identify an option across pages: the password test finds its own field as
// item5003Password while this one is on the Test Page.
const char kLevelField[] = "item5003Field";

// A plain TEST without the fixture, so no X server is started for it.
TEST(ConfiguratorStart, WithoutADisplayItSaysSoAndEnds) {
    unsetenv("DISPLAY");
    std::string built = hvtest::BuiltProgram("hvconfigurator");
    hvtest::RunResult r = hvtest::RunProgram(built, {});
    // A parent sees only the low eight bits of an exit code, so 255 is also how exit(-1) appears.
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, built + ": can't open display, exiting...");
}

TEST_F(Configurator, ShowsItsTabsAndTheMachineInAWindow800Wide) {
    start();
    std::string id = window();
    ASSERT_FALSE(id.empty());
    hvtest::RunResult cls = xs.Tool("xprop", {"-id", id, "WM_CLASS"});
    // xprop prints the instance name and then the class; the leading comma ties the check to the
    // class, the part window() searches by.
    EXPECT_NE(cls.out.find(", \"hvconfigurator\""), std::string::npos) << cls.out;
    EXPECT_NE(xs.Tool("xwininfo", {"-id", id}).out.find("Width: 800\n"), std::string::npos);
    auto dump = program.Take();
    // The option pages come in the order CfgGetPages finds them.
    std::string titles = hvtest::XProgram::Find(dump, "tabBar").Field("tab_titles");
    // Only the order of the two option pages is left open; the three built-in tabs must come
    // first, and the two test files must give one tab between them.
    EXPECT_TRUE(titles == "Machine|Service|Packages|Test Page|Programs Page" ||
                titles == "Machine|Service|Packages|Programs Page|Test Page")
        << titles;
    EXPECT_EQ(hvtest::XProgram::Find(dump, "machineName").Field("label"), "testhost");
    // In a dumped widget, fields 5 and 6 are the x and y position and field 7 is the width.
    EXPECT_EQ(hvtest::XProgram::Find(dump, "CON_mainForm").fields[7], "800");
    xs.Screenshot("hvconfigurator-machine");
    tab("Test Page");
    EXPECT_EQ(program.Find(kLevelField).Field("value"), "5");
    EXPECT_EQ(program.Find("item5005").Field("value"), "hello");
    xs.Screenshot("hvconfigurator-options");
}

TEST_F(Configurator, ApplyWritesTheChangedValueAndLeavesAProgramsFileChangedSinceTheStart) {
    start();
    // programs.cfg is changed by another after the configurator read it.
    home().write("config/programs.cfg", hvtest::ReadFile(home().file("config/programs.cfg")));
    // Sets the file's times to now. The text written back is the same, so the configurator can
    // notice the change only from the file's attributes, and unchanged() can still compare it with
    // the copy.
    ASSERT_EQ(utime(home().file("config/programs.cfg").c_str(), nullptr), 0);
    tab("Test Page");
    typeInto(kLevelField, "42");
    program.Click("CON_configApplyBut");
    // The click returns before the save is done, so the file is polled until it differs from its
    // copy.
    ASSERT_TRUE(hvtest::WaitFor([&] { return !unchanged("testa.cfg"); })) << "testa.cfg was not written";
    EXPECT_EQ(diff("testa.cfg"), "9c9\n< Value=5\n---\n> Value=42\n");
    EXPECT_EQ(diff("testb.cfg"), "");
    EXPECT_TRUE(unchanged("programs.cfg"));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return trace().find("has changed - will not write out") != std::string::npos; }));
    EXPECT_NE(trace().find("Configuration file " + home().file("config/programs.cfg") +
                           " has changed - will not write out"),
              std::string::npos)
        << trace();
    xs.Screenshot("hvconfigurator-applied");
    // Apply stays; Ok saves again and ends.
    EXPECT_GT(program.pid(), 0);
    // Saving a second time must leave the same single difference against the copy, so a save does
    // not pile up changes.
    program.Click("CON_configOkBut");
    EXPECT_EQ(program.End(), 0);
    EXPECT_EQ(diff("testa.cfg"), "9c9\n< Value=5\n---\n> Value=42\n");
}

TEST_F(Configurator, APageWhoseValuesCannotBeReadBackWritesNothingAndOkStays) {
    // A new password typed without its confirmation: the page's values do not read back.
    const std::string secret = "[Configurator]\nPage Name=Secret Page\n\n[Test:Secret]\nType=NewPassword\n"
                               "Label=Secret\nValue=\n\n";
    // Written to both directories before start(), because the pages are built when the program
    // starts.
    home().write("config/testc.cfg", secret);
    home().write("copies/testc.cfg", secret);
    start();
    tab("Secret Page");
    program.Click("item5003Password");
    program.Type("abc");
    // The dump gives the length of the password, so three typed characters are checked as "3".
    ASSERT_TRUE(program.WaitField("item5003Password", "password_length", "3"));
    // Both buttons must fail the same way: an error box, no file touched, and the program still
    // running for the next round.
    for (const char* button : {"CON_configApplyBut", "CON_configOkBut"}) {
        program.Click(button);
        ASSERT_TRUE(hvtest::WaitFor([&] { return program.Find("MsgBox").viewable(); })) << button;
        EXPECT_EQ(program.Find("MsgBox").Field("label"), "Confirm new password does not match password");
        // Prints the title of each visible window of the program, since the box is a window of its
        // own beside the main one.
        hvtest::RunResult titles =
            xs.Tool("/bin/sh", {"-c", "for w in $(xdotool search --onlyvisible --class hvconfigurator); do "
                                      "xprop -id $w WM_NAME; done"});
        EXPECT_NE(titles.out.find("= \"Error\""), std::string::npos) << titles.out;
        xs.Screenshot("hvconfigurator-error");
        program.Click("MsgBox.OK");
        // The box has to be gone before the next button is clicked, or the second round could find
        // the first round's box.
        ASSERT_TRUE(hvtest::WaitFor([&] { return !program.Find("MsgBox").viewable(); }));
        for (const char* name : {"testa.cfg", "testb.cfg", "testc.cfg", "programs.cfg"})
            EXPECT_TRUE(unchanged(name)) << name << " after " << button;
    }
    // Ok did not end it.
    EXPECT_TRUE(program.Find("CON_configOkBut").viewable());
    program.Click("CON_configCancelBut");
    EXPECT_EQ(program.End(), 0);
}

TEST_F(Configurator, CancelAndAWindowManagerCloseEndWithNothingWritten) {
    // Without a window manager: Cancel.
    start();
    tab("Test Page");
    typeInto(kLevelField, "42");
    program.Click("CON_configCancelBut");
    EXPECT_EQ(program.End(), 0);
    for (const char* name : {"testa.cfg", "testb.cfg", "programs.cfg"})
        EXPECT_TRUE(unchanged(name)) << name;

    // Under a window manager: its close.
    int wm = hvtest::StartProgram("openbox", {"--sm-disable"}, home().file("openbox.out"));
    ASSERT_GT(wm, 0);
    // A window mapped while the manager is still taking over the screen can be left unmapped:
    // the program starts once the manager names itself.
    ASSERT_TRUE(hvtest::WaitFor([&] {
        // wmctrl -m prints the name of the running window manager and finds none until one has
        // announced itself on the root window.
        return xs.Tool("wmctrl", {"-m"}).out.find("Openbox") != std::string::npos;
    })) << "the window manager did not start";
    // On a loaded machine the manager may still leave the first window unmapped after naming
    // itself: a program whose window it never lists is ended and started again.
    bool listed = false;
    // At most three tries. The first has nothing to end; later ones terminate the earlier process
    // and collect it before the same object starts a new one.
    for (int attempt = 0; attempt < 3 && !listed; attempt++) {
        if (attempt > 0 && program.pid() > 0) {
            kill(program.pid(), SIGTERM);
            program.End();
        }
        listed = program.Start(hvtest::BuiltProgram("hvconfigurator"), "hvconfigurator") &&
                 hvtest::WaitFor([&] {
                     return xs.Tool("wmctrl", {"-l"}).out.find("hvconfigurator") != std::string::npos;
                 });
    }
    ASSERT_TRUE(listed) << "the window manager did not list the window";
    ASSERT_TRUE(program.WaitShown("CON_configOkBut")) << "the main window was not shown";
    // The manager moves the window into its frame after it is shown: clicks wait until it stays.
    std::string at;
    // Each poll compares the position with the one before, so two equal readings in a row are
    // needed and "0,0" does not count. Readings of "0,0", "0,0", "1,20", "1,20" pass at the
    // fourth.
    ASSERT_TRUE(hvtest::WaitFor([&] {
        hvtest::Widget form = program.Find("CON_mainForm");
        std::string now = form.found() ? form.fields[5] + "," + form.fields[6] : "";
        bool still = !now.empty() && now == at;
        at = now;
        return still && now != "0,0";
    })) << "the window did not settle in its frame";
    tab("Test Page");
    typeInto(kLevelField, "43");
    xs.Screenshot("hvconfigurator-wm");
    // Asks the manager to close the window, matched by its title, rather than killing the process,
    // so the program goes through its own close handling.
    EXPECT_EQ(xs.Tool("wmctrl", {"-c", "hvconfigurator"}).status, 0);
    EXPECT_EQ(program.End(), 0);
    for (const char* name : {"testa.cfg", "testb.cfg", "programs.cfg"})
        EXPECT_TRUE(unchanged(name)) << name;
    // The manager is stopped after the program has ended, and then waited for so that it does not
    // outlive the test.
    kill(wm, SIGTERM);
    hvtest::WaitExit(wm, std::chrono::seconds(10));
}

} // namespace

namespace {

/* The home seen through a path that holds a blank and a ";": the configurator is run with it as
 * HVHOME, so the programs it starts are named by such a path. */
class OddHome {
public:
    // The link stands beside the home and points to it, so both paths reach the same files.
    explicit OddHome(const hvtest::TempHome& home) : link_(home.path() + "-with blank;x") {
        symlink(home.path().c_str(), link_.c_str());
    }
    // Removes the link only, not the home behind it.
    ~OddHome() { unlink(link_.c_str()); }
    const std::string& path() const { return link_; }

private:
    std::string link_;
};

TEST_F(Configurator, TheServiceTabStopsAndStartsTheMachineFromAHomeWithABlankInItsPath) {
    // The Service tab starts the machine through etc/startup.sh, as the trace check below shows,
    // so the script must be in this home.
    ASSERT_EQ(hvtest::RunProgram("/usr/bin/cp",
                                 {std::string(HV_SOURCE_DIR) + "/etc/startup.sh", home().file("etc")})
                  .status,
              0);
    ASSERT_TRUE(machine.Start());
    // Stays in scope until the test ends, so the odd path still resolves for whatever was started
    // through it, up to and including the shutdown.
    OddHome odd(home());
    std::string real = home().path();
    // The odd path is set only around start(), so the configurator inherits it, while programs the
    // test starts later see the real home again.
    setenv("HVHOME", odd.path().c_str(), 1);
    start();
    setenv("HVHOME", real.c_str(), 1);
    tab("Service");
    ASSERT_TRUE(program.WaitField("HvStatus", "label", "Running"));
    xs.Screenshot("hvconfigurator-running");

    program.Click("CON_stopHalvorenBut");
    ASSERT_TRUE(program.WaitField("HvStatus", "label", "Stopped", std::chrono::seconds(30)));
    // The label alone could be wrong, so the machine's own status command is asked too: nonzero
    // when stopped, 0 when running.
    EXPECT_NE(machine.Run({"status"}).status, 0);
    xs.Screenshot("hvconfigurator-stopped");

    program.Click("CON_startHalvorenBut");
    ASSERT_TRUE(program.WaitField("HvStatus", "label", "Running", std::chrono::seconds(60)));
    EXPECT_EQ(machine.Run({"status"}).status, 0);
    // The trace must show the script named by the odd path; otherwise the restart would not have
    // exercised the blank and the ";".
    EXPECT_NE(trace().find("Run: '" + odd.path() + "/etc/startup.sh restart'"), std::string::npos) << trace();
    program.Click("CON_configCancelBut");
    EXPECT_EQ(program.End(), 0);
    EXPECT_TRUE(machine.Shutdown());
}

class Packages : public Configurator {
protected:
    // The base SetUp comes first because ContextInitialize and the link need the home. The context
    // is set up in the test process itself, since install() calls the installer directly.
    void SetUp() override {
        Configurator::SetUp();
        ASSERT_TRUE(ContextInitialize());
        // Writing a file creates util/, without which the symlink below would fail.
        home().write("util/.keep", "");
        ASSERT_EQ(symlink(hvtest::BuiltProgram("hvsetup").c_str(), home().file("util/hvsetup").c_str()), 0);
    }
    /* install - a package put in the register by the installer, as addmodule does */
    void install(const std::string& title, bool removable, int32_t type = PLG_INSTALL_TYPE_ORDINARY) {
        // The first three letters serve as identifier and file name: "Alpha Tools" gives "Alp" and
        // doc/Alp. Titles used together in one test should therefore differ in their first three
        // letters.
        hvpack::Package package;
        package.name = title;
        package.identifier = title.substr(0, 3);
        package.flag = removable;
        package.files = {{"doc/" + package.identifier, "bytes of " + title + "\n"}};
        DistributionModuleExO* module = nullptr;
        ASSERT_TRUE(hvpack::BuildEx(package, &module));
        char* error = nullptr;
        int32_t restart = 0;
        // Success is 1. The error text is printed if there is one, so it is freed only after this
        // check, and the module is released last.
        EXPECT_EQ(PlgAddModuleWithInstallType(module, &error, &restart, type), 1) << (error ? error : "");
        MemFree(&error);
        ObjRelease(&module);
    }
    // Asks dropmodule in a process of its own, so it shows what is in the register, independent of
    // the list on screen. An empty register gives an empty string.
    std::string listed() const {
        return hvtest::RunProgram(hvtest::BuiltProgram("dropmodule"), {"-list"}).out;
    }
    /* rows - the software list's rows as the dump gives them */
    std::vector<std::string> rows() {
        // One dump is read for the whole list, so the rows belong to the same moment. Counting
        // goes row0, row1 and so on until a field comes back empty.
        hvtest::Widget list = program.Find("wizzyList");
        std::vector<std::string> out;
        for (int r = 0;; r++) {
            std::string row = list.Field("row" + std::to_string(r));
            if (row.empty())
                return out;
            out.push_back(row);
        }
    }
    bool waitRows(size_t count) {
        return hvtest::WaitFor([&] { return rows().size() == count; });
    }
    /* box - waits for the message box shown with that text; its window's title */
    std::string box(const std::string& text) {
        std::string shown;
        // EXPECT rather than ASSERT, because gtest's fatal assertions need a void function and
        // this one returns the titles. The text goes through DumpedLabel so that it is compared in
        // the form the dump uses, which matters for a message with a line break.
        EXPECT_TRUE(hvtest::WaitFor([&] {
            shown = program.Find("MsgBox").Field("label");
            return shown == hvtest::DumpedLabel(text) && program.Find("MsgBox").viewable();
        })) << "the box says: "
            << shown;
        hvtest::RunResult r =
            xs.Tool("/bin/sh", {"-c", "for w in $(xdotool search --onlyvisible --class hvconfigurator); do "
                                      "xprop -id $w WM_NAME; done"});
        return r.out;
    }
    /* answer - a button of the box pressed: the box goes (or the next one stands in its place) */
    void answer(const std::string& button) {
        // The old text is kept before the click because the next box reuses the same widget. After
        // OK on the delete question, "Software successfully removed" may already be showing, and
        // the changed label counts as answered. Two boxes in a row with the same text could not be
        // told apart.
        std::string asked = program.Find("MsgBox").Field("label");
        program.Click("MsgBox." + button);
        ASSERT_TRUE(hvtest::WaitFor([&] {
            hvtest::Widget now = program.Find("MsgBox");
            return !now.viewable() || now.Field("label") != asked;
        })) << button
            << " left the box saying " << program.Find("MsgBox").Field("label");
    }
    void selectFirstRow() {
        hvtest::Widget list = program.Find("wizzyList");
        ASSERT_TRUE(list.viewable());
        int x = std::stoi(list.fields[5]) + 40, y = std::stoi(list.fields[6]) + 10;
        // xdotool's --sync waits for the pointer to move, and would hang if it were already at the
        // target. The first move stops 3 pixels short: for a list at 100,200 it goes to 137,210
        // and then to 140,210, inside the first row.
        ASSERT_EQ(xs.Tool("xdotool", {"mousemove", std::to_string(x - 3), std::to_string(y), "mousemove",
                                      "--sync", std::to_string(x), std::to_string(y), "click", "1"})
                      .status,
                  0);
        /* A row reads "texts/selected/colour set". */
        ASSERT_TRUE(hvtest::WaitFor([&] {
            std::vector<std::string> shown = rows();
            return !shown.empty() && shown[0].find("/1/") != std::string::npos;
        })) << "the first row was not selected";
    }
};

TEST_F(Packages, InstallSoftwareRunsTheWizardAndTheListShowsWhatItInstalled) {
    hvpack::Package package;
    package.name = "Wizard Tools";
    package.identifier = "WT";
    package.files = {{"doc/wt", "bytes of Wizard Tools\n"}};
    std::string file = home().file("wt.dist");
    ASSERT_TRUE(hvpack::Write(package, file));
    start();
    tab("Packages");
    EXPECT_TRUE(waitRows(0));
    program.Click("CON_installSoftBut");
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            // xdotool search exits with 0 only once it has found a matching visible window.
            return xs.Tool("xdotool", {"search", "--onlyvisible", "--class", "hvsetup"}).status == 0;
        },
        std::chrono::seconds(20)))
        << "the wizard did not appear";
    xs.Screenshot("hvconfigurator-wizard");
    // The wizard shares the configurator's dump file; the configurator waits and writes none.
    int wizardPid = -1;
    ASSERT_TRUE(hvtest::WaitFor([&] {
        // The kernel lists the child process ids separated by blanks and atoi takes the first. An
        // empty file gives 0, so the poll goes on.
        std::string children = hvtest::ReadFile("/proc/" + std::to_string(program.pid()) + "/task/" +
                                                std::to_string(program.pid()) + "/children");
        wizardPid = atoi(children.c_str());
        return wizardPid > 0;
    }));
    // Given the configurator's name, not hvsetup, so that it reads the shared dump file. The
    // process was started by the configurator, so its id is adopted instead of calling Start.
    hvtest::XProgram wizard(xs, machine.home, "hvconfigurator");
    wizard.Adopt(wizardPid);
    ASSERT_TRUE(wizard.WaitShown("welcomeNext"));
    wizard.Click("welcomeNext");
    wizard.Click("input");
    wizard.Type(file);
    ASSERT_TRUE(wizard.WaitField("input", "value", file));
    wizard.Click("fileNext");
    ASSERT_TRUE(wizard.WaitShown("detailsNext"));
    wizard.Click("detailsNext");
    ASSERT_TRUE(wizard.WaitShown("installExit"));
    wizard.Click("installExit");
    // Gives up the process id once the wizard has been told to exit, leaving the configurator as
    // its parent to deal with it.
    wizard.Adopt(-1);
    ASSERT_TRUE(waitRows(1)) << "the list did not follow the install";
    std::vector<std::string> shown = rows();
    // A row begins with the title, and the first "|" ends it.
    EXPECT_EQ(shown[0].substr(0, shown[0].find('|')), "Wizard Tools") << shown[0];
    EXPECT_NE(shown[0].find("|S"), std::string::npos) << shown[0]; /* not flagged removable */
    EXPECT_EQ(listed(), "Wizard Tools\n");
    xs.Screenshot("hvconfigurator-installed");
    program.Click("CON_configCancelBut");
    EXPECT_EQ(program.End(), 0);
}

TEST_F(Packages, RemoveSoftwareAnswersEachCaseWithItsBox) {
    // Installed before start(), so this row is there when the list is first filled; the later
    // packages test that the open list follows outside changes.
    install("Required Tools", false);
    start();
    tab("Packages");
    ASSERT_TRUE(waitRows(1));

    program.Click("CON_removeSoftwareBut");
    EXPECT_NE(box("No items selected").find("= \"Information\""), std::string::npos);
    answer("OK");
    selectFirstRow();
    program.Click("CON_removeSoftwareBut");
    box("Not able to remove this software\nIt is required by other components");
    xs.Screenshot("hvconfigurator-required");
    answer("OK");

    // A removable package: asked, confirmed, removed, and its row goes.
    ASSERT_EQ(hvtest::RunProgram(hvtest::BuiltProgram("dropmodule"), {"-title", "Required Tools"}).status, 0);
    // The package was dropped by another process, so the list must empty by itself before the next
    // install can be counted as one row.
    ASSERT_TRUE(waitRows(0));
    install("Alpha Tools", true);
    ASSERT_TRUE(waitRows(1));
    selectFirstRow();
    program.Click("CON_removeSoftwareBut");
    EXPECT_NE(box("Are you sure you want to delete 'Alpha Tools'").find("= \"Question\""), std::string::npos);
    answer("OK");
    box("Software successfully removed");
    answer("OK");
    EXPECT_TRUE(waitRows(0));
    EXPECT_EQ(listed(), "");

    // A cluster install answered Cancel stays.
    install("Cluster Tools", true, PLG_INSTALL_TYPE_CLUSTERED);
    ASSERT_TRUE(waitRows(1));
    selectFirstRow();
    program.Click("CON_removeSoftwareBut");
    box("Are you sure you want to delete 'Cluster Tools'");
    answer("OK");
    // A clustered package brings a second question after the ordinary one, in a widget of its own,
    // so box() and answer(), which look only at MsgBox, cannot be used for it.
    ASSERT_TRUE(hvtest::WaitFor([&] { return program.Find("okCancelBox").viewable(); }));
    xs.Screenshot("hvconfigurator-cluster");
    program.Click("okCancelBox.Cancel");
    EXPECT_NE(box("Cluster installed software was not removed").find("= \"Information\""), std::string::npos);
    answer("OK");
    // Both the register and the list are checked, since a row could remain after the package was
    // gone, or the reverse.
    EXPECT_EQ(listed(), "Cluster Tools\n");
    EXPECT_EQ(rows().size(), 1u);
    // The main window answers again.
    program.Click("CON_configCancelBut");
    EXPECT_EQ(program.End(), 0);
}

} // namespace
