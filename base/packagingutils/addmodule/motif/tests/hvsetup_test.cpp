// The install wizard in an Xvfb of its own: its shell as the window manager and the server see
// it, a package installed through its four pages (judged by dropmodule), the results of files
// that are not packages, and each way out ending with status 0.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "coretest.h"
#include "hvpacker.h"
#include "hvtest.h"
#include "xdisplay.h"
#include "xprogram.h"

namespace {

// The content is made from the title, so a test can tell from the installed file which package it
// came from: the title "Beta Tools" gives "bytes of Beta Tools" and a newline. What is not set
// here keeps the defaults of hvpack::Package.
hvpack::Package SimplePackage(const std::string& title, const std::string& identifier,
                              const std::string& file) {
    hvpack::Package package;
    package.name = title;
    package.identifier = identifier;
    package.files = {{file, "bytes of " + title + "\n"}};
    return package;
}

// Tests drive the wizard by widget name and judge it by the fields of its widget dump. The same
// XProgram object can be started again after End, which the tests use when a page has no way back.
class Wizard : public hvtest::CoreTest {
protected:
    Wizard() {
        checkBlocks_ = false;
        // Server=false makes this home a client. These files are written in the constructor
        // because SetUp already starts the wizard on the home.
        home.write("config/configure.cfg", "[Details]\nServer=false\n\n");
        home.write("config/version.cfg", "[Details]\nHVVersion=6003\nHVBuildLevel=9\n\n");
        home.write("config/programs.cfg", "");
        home.write("config/procmgr.cfg", "");
        home.write("packages/.keep", "");
        setenv("LANG", "C", 1);
        setenv("TZ", "UTC", 1);
    }
    // The display is checked before the wizard that needs it. A failed ASSERT here makes gtest
    // skip the test body, so each body can rely on the welcome page being shown.
    void SetUp() override {
        CoreTest::SetUp();
        ASSERT_TRUE(xs.ok()) << "Xvfb did not start";
        ASSERT_TRUE(wizard.Start(hvtest::BuiltProgram("hvsetup"), "hvsetup"));
        ASSERT_TRUE(wizard.WaitShown("welcomeNext")) << "the welcome page was not shown";
    }
    // Gives back the full path, which is what the tests type into the wizard. A failed write is
    // reported with EXPECT because ASSERT cannot be used in a function that returns a value, so
    // the caller goes on with the path.
    std::string package(const hvpack::Package& description, const std::string& name) {
        std::string path = home.file("packages/" + name);
        EXPECT_TRUE(hvpack::Write(description, path)) << path;
        return path;
    }
    /* typePath - the file page's input cleared and the path typed into it */
    void typePath(const std::string& path) {
        wizard.Click("input");
        // Whatever ctrl+a does in the text field, End followed by shift+Home selects the whole
        // line, and BackSpace removes it. Without this a second path would be added to the one
        // kept from before.
        ASSERT_EQ(xs.Tool("xdotool", {"key", "ctrl+a", "End", "shift+Home", "BackSpace"}).status, 0);
        wizard.Type(path);
        // The wizard handles the keystrokes in its own time, so the field is awaited before the
        // caller presses Next. A failure here returns only from typePath; the calling test still
        // runs on.
        ASSERT_TRUE(wizard.WaitField("input", "value", path)) << wizard.Find("input").Field("value");
    }
    /* results - the results page's text once it is shown */
    std::string results() {
        // Exit belongs to the results page alone, so seeing it proves the page has changed. The
        // wizard sets the text before it shows that page, so the label read next is already the
        // final one.
        EXPECT_TRUE(wizard.WaitShown("installExit")) << "the results page was not shown";
        return wizard.Find("installText").Field("label");
    }
    // The order of these members matters: wizard is built from xs and home, so they must be
    // declared before it, and they are destroyed after it.
    hvtest::TempHome home;
    hvtest::XServer xs;
    hvtest::XProgram wizard{xs, home, "hvsetup"};
};

// The search prints one window id per line, and the first is kept. With no match the output is
// empty, find gives npos and the result is an empty string, which the caller must check.
std::string firstWindow(const hvtest::XServer& xs, const std::string& className) {
    hvtest::RunResult r = xs.Tool("xdotool", {"search", "--onlyvisible", "--class", className});
    return r.out.substr(0, r.out.find('\n'));
}

// A plain TEST, so no X server is started for it. The message goes to standard output without a
// newline at its end, and it begins with argv[0], here the full path of the program.
TEST(WizardStart, WithoutADisplayItSaysSoAndEnds) {
    unsetenv("DISPLAY");
    std::string program = hvtest::BuiltProgram("hvsetup");
    hvtest::RunResult r = hvtest::RunProgram(program, {});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, program + ": can't open display, exiting...");
}

TEST_F(Wizard, ItsShellIsABorderOnlyNavyBoardOverTheWholeScreen) {
    std::string window = firstWindow(xs, "hvsetup");
    ASSERT_FALSE(window.empty());
    hvtest::RunResult cls = xs.Tool("xprop", {"-id", window, "WM_CLASS"});
    // WM_CLASS holds the instance name and then the class; the leading comma makes the match apply
    // to the class.
    EXPECT_NE(cls.out.find(", \"hvsetup\""), std::string::npos) << cls.out;
    // Flags, functions, decorations: decorations alone are asked for, and they are the border.
    hvtest::RunResult hints = xs.Tool("xprop", {"-id", window, "_MOTIF_WM_HINTS"});
    // Functions is read only to reach the third value, and is not judged because its flag is not
    // set.
    unsigned long flags = 0, functions = 0, decorations = 0;
    ASSERT_EQ(sscanf(hints.out.c_str(), "_MOTIF_WM_HINTS(_MOTIF_WM_HINTS) = %lx, %lx, %lx", &flags,
                     &functions, &decorations),
              3)
        << hints.out;
    EXPECT_EQ(flags, 0x2u) << hints.out;       /* MWM_HINTS_DECORATIONS */
    EXPECT_EQ(decorations, 0x2u) << hints.out; /* MWM_DECOR_BORDER */
    hvtest::RunResult info = xs.Tool("xwininfo", {"-id", window});
    EXPECT_NE(info.out.find("Width: 1280\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Height: 1024\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Absolute upper-left X:  0\n"), std::string::npos) << info.out;
    ASSERT_TRUE(xs.Screenshot("hvsetup-welcome"));
    // A page of 560 by 340 centred on 1280 by 1024 starts at (360, 342), so the pixel at (2, 2)
    // shows the bare board. The colour may be printed in different spellings, hence three accepted
    // forms of 0, 0, 128.
    hvtest::RunResult corner = xs.Tool(
        "/bin/sh", {"-c", "import -window root png:- | convert png:- -format '%[pixel:p{2,2}]' info:"});
    EXPECT_TRUE(corner.out == "srgb(0,0,128)" || corner.out == "navy" || corner.out == "#000080")
        << corner.out;
    // All four pages exist from the start but only one frame is managed, so a button of another
    // page is found in the dump and is not viewable.
    EXPECT_TRUE(wizard.Find("welcomeCancel").viewable());
    EXPECT_FALSE(wizard.Find("fileNext").viewable());
}

TEST_F(Wizard, InstallsAPackageThroughItsPagesBackKeepingThePath) {
    std::string first = package(SimplePackage("Alpha Tools", "AT", "doc/alpha"), "alpha.dist");
    std::string second = package(SimplePackage("Beta Tools", "BT", "doc/beta"), "beta.dist");
    wizard.Click("welcomeNext");
    ASSERT_TRUE(wizard.WaitShown("fileNext"));
    typePath(first);
    wizard.Click("fileNext");
    ASSERT_TRUE(wizard.WaitShown("detailsNext"));
    EXPECT_EQ(wizard.Find("detailsText").Field("label"), "Alpha Tools");
    xs.Screenshot("hvsetup-details");

    wizard.Click("detailsBack");
    ASSERT_TRUE(wizard.WaitShown("fileNext"));
    EXPECT_EQ(wizard.Find("input").Field("value"), first);
    typePath(second);
    wizard.Click("fileNext");
    // The label still holds "Alpha Tools" from the first pass, so the new title is awaited rather
    // than just the page.
    ASSERT_TRUE(wizard.WaitField("detailsText", "label", "Beta Tools"));
    wizard.Click("detailsNext");
    EXPECT_EQ(results(), hvtest::DumpedLabel("Installation completed."));
    xs.Screenshot("hvsetup-completed");

    // Alpha was read and shown but its details page was left with Back. Its absence from the list
    // shows that reading a package does not install it.
    hvtest::RunResult list = hvtest::RunProgram(hvtest::BuiltProgram("dropmodule"), {"-list"});
    EXPECT_EQ(list.out, "Beta Tools\n");
    EXPECT_EQ(hvtest::ReadFile(home.file("doc/beta")), "bytes of Beta Tools\n");
    wizard.Click("installExit");
    EXPECT_EQ(wizard.End(), 0) << wizard.Output();
}

TEST_F(Wizard, BrowseChoosesThePathThroughTheFileSelectionDialog) {
    std::string file = package(SimplePackage("Alpha Tools", "AT", "doc/alpha"), "alpha.dist");
    wizard.Click("welcomeNext");
    ASSERT_TRUE(wizard.WaitShown("fileBrowse"));
    // Cancel closes the dialog and leaves the input as it was.
    wizard.Click("fileBrowse");
    ASSERT_TRUE(wizard.WaitShown("filesb.Text"));
    xs.Screenshot("hvsetup-browse");
    wizard.Click("filesb.Cancel");
    // The dialog is only unmanaged, not destroyed, so its widgets may still be in the dump; what
    // must change is that they stop being viewable.
    ASSERT_TRUE(hvtest::WaitFor([&] { return !wizard.Find("filesb.Text").viewable(); }));
    EXPECT_EQ(wizard.Find("input").Field("value"), "");
    // OK puts the chosen path into the input, and Next reads it. Run from the packages
    // directory, the dialog lists the package file there; a press on it chooses it.
    wizard.Click("fileCancel");
    ASSERT_EQ(wizard.End(), 0);
    ASSERT_EQ(unlink(home.file("packages/.keep").c_str()), 0); /* the package file alone is listed */
    char* cwd = getcwd(nullptr, 0);
    // The wizard inherits the working directory when it starts, and the dialog lists that
    // directory. The old one is restored before the start is judged, so a failed start does not
    // leave this process in the temporary home.
    ASSERT_EQ(chdir(home.file("packages").c_str()), 0);
    bool started = wizard.Start(hvtest::BuiltProgram("hvsetup"), "hvsetup");
    ASSERT_EQ(chdir(cwd), 0);
    free(cwd);
    ASSERT_TRUE(started);
    wizard.Click("welcomeNext");
    wizard.Click("fileBrowse");
    ASSERT_TRUE(wizard.WaitShown("ItemsList"));
    hvtest::Widget items = wizard.Find("ItemsList");
    // Fields 5 and 6 serve as the list's screen position; the offsets of 30 and 8 put the pointer
    // inside its first row.
    int x = std::stoi(items.fields[5]) + 30, y = std::stoi(items.fields[6]) + 8;
    // The first move stops 3 pixels short so that the second is a real movement, which --sync
    // waits for before the click.
    ASSERT_EQ(xs.Tool("xdotool", {"mousemove", std::to_string(x - 3), std::to_string(y), "mousemove",
                                  "--sync", std::to_string(x), std::to_string(y), "click", "1"})
                  .status,
              0);
    ASSERT_TRUE(wizard.WaitField("filesb.Text", "value", file)) << wizard.Find("filesb.Text").Field("value");
    wizard.Click("filesb.OK");
    ASSERT_TRUE(wizard.WaitField("input", "value", file));
    wizard.Click("fileNext");
    ASSERT_TRUE(wizard.WaitField("detailsText", "label", "Alpha Tools"));
}

TEST_F(Wizard, APackageWithAFileForLaterSaysARestartIsNeeded) {
    hvpack::Package deferred = SimplePackage("Gamma Library", "GL", "doc/gamma");
    // This extra file is what makes the installer ask for a restart; a package with only the plain
    // file ends with the short text.
    deferred.files.push_back({"lib/libgamma.so", "new library", false, true, true});
    std::string file = package(deferred, "gamma.dist");
    wizard.Click("welcomeNext");
    typePath(file);
    wizard.Click("fileNext");
    ASSERT_TRUE(wizard.WaitShown("detailsNext"));
    wizard.Click("detailsNext");
    EXPECT_EQ(results(),
              hvtest::DumpedLabel(
                  "Installation completed.\n\nYou will need to restart Halvoren before the installed "
                  "items\nmay be used."));
    xs.Screenshot("hvsetup-restart");
}

TEST_F(Wizard, AFailedInstallShowsTheInstallersText) {
    hvpack::Package unsafe = SimplePackage("Delta Unsafe", "DU", "doc/delta");
    // The path is given as the parts ".." and "escape", which would lead out of the home. The file
    // page checks only the shape of the object, so the details page is still reached and the
    // refusal comes from the installer.
    unsafe.files.push_back({"", "escape", false, true, false, false, -1, {"..", "escape"}});
    std::string file = package(unsafe, "delta.dist");
    wizard.Click("welcomeNext");
    typePath(file);
    wizard.Click("fileNext");
    ASSERT_TRUE(wizard.WaitShown("detailsNext"));
    wizard.Click("detailsNext");
    // The first line is the wizard's own text, the second the error handed back by PlgAddModule.
    EXPECT_EQ(results(),
              hvtest::DumpedLabel(
                  "Failed to install module distribution object.\nThe distribution file contains an "
                  "incorrect component list, and may be corrupt"));
    EXPECT_EQ(hvtest::RunProgram(hvtest::BuiltProgram("dropmodule"), {"-list"}).out, "");
}

TEST_F(Wizard, AFileThatIsNoPackageLeadsToTheResultsWithOnlyExit) {
    std::string empty = home.file("packages/empty.dist");
    hvtest::WriteFile(empty, "");
    // The path's place tells the two failures apart: it comes last when the file cannot be opened,
    // and second when the file opens but holds no distribution object.
    struct Case {
        std::string path, text;
    } cases[] = {
        {"/etc/hostname",
         "Installation Error\n\n\n/etc/hostname\nDoes not appear to be a valid module distribution object"},
        {"/nonexist", "Installation Error\n\n\nFailed to read module distribution object from\n/nonexist"},
        {empty,
         "Installation Error\n\n\n" + empty + "\nDoes not appear to be a valid module distribution object"},
    };
    wizard.Click("welcomeNext");
    for (const Case& c : cases) {
        ASSERT_TRUE(wizard.WaitShown("fileNext")) << c.path;
        typePath(c.path);
        wizard.Click("fileNext");
        EXPECT_EQ(results(), hvtest::DumpedLabel(c.text)) << c.path;
        // On the results page Exit is the only button shown.
        for (const hvtest::Widget& w : wizard.Take()) {
            if (w.fields[1] == "XmPushButton" && w.viewable()) {
                EXPECT_NE(w.path().find(".installExit"), std::string::npos) << w.path();
            }
        }
        xs.Screenshot("hvsetup-error");
        // The address identifies the last element, which works because c is a reference into the
        // array. After the first two cases the wizard is started anew; after the third it is left
        // for the final Exit.
        if (&c != &cases[std::size(cases) - 1]) {
            // A new run for the next file: Exit ends this one.
            wizard.Click("installExit");
            ASSERT_EQ(wizard.End(), 0);
            ASSERT_TRUE(wizard.Start(hvtest::BuiltProgram("hvsetup"), "hvsetup"));
            ASSERT_TRUE(wizard.WaitShown("welcomeNext"));
            wizard.Click("welcomeNext");
        }
    }
    wizard.Click("installExit");
    EXPECT_EQ(wizard.End(), 0);
}

TEST_F(Wizard, EachCancelEndsWithStatusZero) {
    std::string file = package(SimplePackage("Alpha Tools", "AT", "doc/alpha"), "alpha.dist");
    // Each name is turned into a std::string so that the comparisons below compare text and not
    // pointers.
    for (const std::string cancel : {"welcomeCancel", "fileCancel", "detailsCancel"}) {
        if (cancel != "welcomeCancel") {
            wizard.Click("welcomeNext");
            ASSERT_TRUE(wizard.WaitShown("fileNext"));
        }
        if (cancel == "detailsCancel") {
            typePath(file);
            wizard.Click("fileNext");
            ASSERT_TRUE(wizard.WaitShown("detailsNext"));
        }
        wizard.Click(cancel);
        EXPECT_EQ(wizard.End(), 0) << cancel;
        if (cancel != "detailsCancel") {
            ASSERT_TRUE(wizard.Start(hvtest::BuiltProgram("hvsetup"), "hvsetup"));
            ASSERT_TRUE(wizard.WaitShown("welcomeNext"));
        }
    }
    // The last round had a package read and its details shown, yet nothing is installed, since
    // only Next on that page installs.
    EXPECT_EQ(hvtest::RunProgram(hvtest::BuiltProgram("dropmodule"), {"-list"}).out, "");
}

} // namespace
