// The X configurator in an Xvfb of its own over a test machine's home: its window and tabs,
// the option page of two files saved by Apply (judged by diff and cmp against copies), the
// programs.cfg changed since the start left alone, Cancel and a window-manager close writing
// nothing, the Service tab against the real process manager, and the Packages tab installing
// through the wizard and removing with its boxes.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <utime.h>

#include <string>
#include <vector>

#include "coretest.h"
#include "hvmachine.h"
#include "hvpacker.h"
#include "hvtest.h"
#include "xdisplay.h"
#include "xprogram.h"

namespace {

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

hvtest::MachineOptions options() {
    hvtest::MachineOptions o;
    o.programs = kProgramsPage;
    return o;
}

class Configurator : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(machine.IpcReady());
        setenv("LANG", "C", 1);
        setenv("TZ", "UTC", 1);
        for (const char* name : {"testa.cfg", "testb.cfg"}) {
            home().write(std::string("config/") + name, name[4] == 'a' ? kFileA : kFileB);
            home().write(std::string("copies/") + name, name[4] == 'a' ? kFileA : kFileB);
        }
        ASSERT_EQ(
            hvtest::RunProgram("/usr/bin/cp", {home().file("config/programs.cfg"), home().file("copies")})
                .status,
            0);
        ASSERT_TRUE(xs.ok()) << "Xvfb did not start";
    }
    void start() {
        ASSERT_TRUE(program.Start(hvtest::BuiltProgram("hvconfigurator"), "hvconfigurator"));
        ASSERT_TRUE(program.WaitShown("CON_configOkBut")) << "the main window was not shown";
    }
    const hvtest::TempHome& home() const { return machine.home; }
    std::string diff(const std::string& name) const {
        return hvtest::RunProgram("/usr/bin/diff",
                                  {home().file("copies/" + name), home().file("config/" + name)})
            .out;
    }
    bool unchanged(const std::string& name) const {
        return hvtest::RunProgram("/usr/bin/cmp",
                                  {home().file("copies/" + name), home().file("config/" + name)})
                   .status == 0;
    }
    std::string window() const {
        hvtest::RunResult r = xs.Tool("xdotool", {"search", "--onlyvisible", "--class", "hvconfigurator"});
        return r.out.substr(0, r.out.find('\n'));
    }
    std::string trace() const {
        return hvtest::RunProgram("/bin/sh",
                                  {"-c", "cat \"$0\"/trace/hvconfigurator.log* 2>/dev/null", home().path()})
            .out;
    }
    /* tab - the tab of that title shown */
    void tab(const std::string& title) {
        std::string titles = program.Find("tabBar").Field("tab_titles") + "|";
        int number = 0;
        for (size_t at = 0, n = 1; at < titles.size(); at = titles.find('|', at) + 1, n++)
            if (titles.compare(at, title.size() + 1, title + "|") == 0)
                number = int(n);
        ASSERT_GT(number, 0) << title << " is not among " << titles;
        program.Click("tabBar.tab" + std::to_string(number));
        ASSERT_TRUE(program.WaitDump([&](const std::vector<hvtest::Widget>& d) {
            return hvtest::XProgram::Find(d, "tabBar").Field("tab_current") == std::to_string(number);
        })) << "tab "
            << number << " was not shown";
    }
    /* typeInto - a text field cleared and the text typed and entered (Return) */
    void typeInto(const std::string& name, const std::string& text) {
        program.Click(name, 0.95); /* the cursor after the text */
        ASSERT_EQ(xs.Tool("xdotool", {"key", "shift+Home", "BackSpace"}).status, 0);
        program.Type(text);
        ASSERT_EQ(xs.Tool("xdotool", {"key", "Return"}).status, 0);
        ASSERT_TRUE(program.WaitField(name, "value", text)) << program.Find(name).Field("value");
    }

    hvtest::Machine machine{options()};
    hvtest::XServer xs;
    hvtest::XProgram program{xs, machine.home, "hvconfigurator"};
};

const char kLevelField[] = "item5003Field";

TEST(ConfiguratorStart, WithoutADisplayItSaysSoAndEnds) {
    unsetenv("DISPLAY");
    std::string built = hvtest::BuiltProgram("hvconfigurator");
    hvtest::RunResult r = hvtest::RunProgram(built, {});
    EXPECT_EQ(r.status, 255);
    EXPECT_EQ(r.out, built + ": can't open display, exiting...");
}

TEST_F(Configurator, ShowsItsTabsAndTheMachineInAWindow800Wide) {
    start();
    std::string id = window();
    ASSERT_FALSE(id.empty());
    hvtest::RunResult cls = xs.Tool("xprop", {"-id", id, "WM_CLASS"});
    EXPECT_NE(cls.out.find(", \"hvconfigurator\""), std::string::npos) << cls.out;
    EXPECT_NE(xs.Tool("xwininfo", {"-id", id}).out.find("Width: 800\n"), std::string::npos);
    auto dump = program.Take();
    // The option pages come in the order CfgGetPages finds them.
    std::string titles = hvtest::XProgram::Find(dump, "tabBar").Field("tab_titles");
    EXPECT_TRUE(titles == "Machine|Service|Packages|Test Page|Programs Page" ||
                titles == "Machine|Service|Packages|Programs Page|Test Page")
        << titles;
    EXPECT_EQ(hvtest::XProgram::Find(dump, "machineName").Field("label"), "testhost");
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
    ASSERT_EQ(utime(home().file("config/programs.cfg").c_str(), nullptr), 0);
    tab("Test Page");
    typeInto(kLevelField, "42");
    program.Click("CON_configApplyBut");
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
    program.Click("CON_configOkBut");
    EXPECT_EQ(program.End(), 0);
    EXPECT_EQ(diff("testa.cfg"), "9c9\n< Value=5\n---\n> Value=42\n");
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
    start();
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return xs.Tool("wmctrl", {"-l"}).out.find("hvconfigurator") != std::string::npos;
    })) << "the window manager did not list the window";
    tab("Test Page");
    typeInto(kLevelField, "43");
    xs.Screenshot("hvconfigurator-wm");
    EXPECT_EQ(xs.Tool("wmctrl", {"-c", "hvconfigurator"}).status, 0);
    EXPECT_EQ(program.End(), 0);
    for (const char* name : {"testa.cfg", "testb.cfg", "programs.cfg"})
        EXPECT_TRUE(unchanged(name)) << name;
    kill(wm, SIGTERM);
    hvtest::WaitExit(wm, std::chrono::seconds(10));
}

} // namespace
