/* The controls test program driven as a separate X program: widgets are found by name in its
   widget dump (SIGUSR1) and driven with xdotool where the dump places them. */
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "hvtest.h"
#include "xdisplay.h"

namespace {

using Dump = std::map<std::string, std::vector<std::string>>;

// Each test gets its own X server, temporary home and running program. Tests alternate between
// Take, which gives a snapshot of the widgets, and Click, which aims by that snapshot, so one
// taken before the layout changed can aim at the wrong place.
class ControlsProgram : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(xs.ok());
        setenv("LANG", "C", 1);
        setenv("TZ", "UTC", 1);
        dumpFile = home.file("widgets.dump");
        outFile = home.file("program.out");
        // Set before the start so that the program inherits the path, and removed from the test's
        // own environment straight after.
        setenv("HVGUI_DUMP", dumpFile.c_str(), 1);
        pid = hvtest::StartProgram(hvtest::BuiltProgram("xctlshow"), {}, outFile);
        unsetenv("HVGUI_DUMP");
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                return xs.Tool("xdotool", {"search", "--onlyvisible", "--name", "XctlShow"}).status == 0;
            },
            std::chrono::seconds(20)))
            << "the program showed no window";
    }

    void TearDown() override {
        if (pid > 0) {
            // pid stays -1 when SetUp stops early, and TearDown still runs then. Without the
            // check, kill(-1) would signal every process the user may signal.
            kill(pid, SIGTERM);
            hvtest::WaitExit(pid, std::chrono::seconds(10));
        }
    }

    /* Take - asks the program for its dump and reads it by widget path */
    Dump Take() {
        // The old dump has to go first, or the wait below would end at once on the previous
        // snapshot.
        std::filesystem::remove(dumpFile);
        EXPECT_EQ(kill(pid, SIGUSR1), 0);
        EXPECT_TRUE(hvtest::WaitFor([&] { return std::filesystem::exists(dumpFile); })) << "no dump";
        Dump dump;
        std::istringstream in(hvtest::ReadFile(dumpFile));
        std::string line;
        while (std::getline(in, line)) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            std::string part;
            while (std::getline(parts, part, '\t'))
                fields.push_back(part);
            // Shorter lines are dropped, so code that finds a path may index fields 0 to 9
            // unchecked. A repeated path keeps its last line.
            if (fields.size() >= 10)
                dump[fields[0]] = fields;
        }
        return dump;
    }

    // Compares whole fields: "value=3" matches neither "num_value=3" nor "value=30".
    static bool Has(const std::vector<std::string>& fields, const std::string& field) {
        for (const auto& f : fields)
            if (f == field)
                return true;
        return false;
    }

    /* Click - presses button 1 at the centre the dump gives a widget */
    void Click(const Dump& dump, const std::string& path, int yNumerator = 1, int yDenominator = 2) {
        auto it = dump.find(path);
        ASSERT_NE(it, dump.end()) << path << " is not in the dump";
        const auto& f = it->second;
        int x = std::stoi(f[5]) + std::stoi(f[7]) / 2;
        // Multiplies before dividing, since 1 / 2 alone is 0 in integers: a top of 40 and a height
        // of 25 give 40 + 12 = 52.
        int y = std::stoi(f[6]) + std::stoi(f[8]) * yNumerator / yDenominator;
        hvtest::RunResult r =
            xs.Tool("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"});
        ASSERT_EQ(r.status, 0) << r.err;
    }

    // The added newline keeps "combo 2" from matching "combo 20". The whole output is searched, so
    // an earlier identical line counts too.
    bool Printed(const std::string& line) {
        return hvtest::WaitFor(
            [&] { return hvtest::ReadFile(outFile).find(line + "\n") != std::string::npos; });
    }

    hvtest::XServer xs;
    hvtest::TempHome home;
    std::string dumpFile, outFile;
    int pid = -1;
};

} // namespace

TEST_F(ControlsProgram, WidgetsFoundInTheDumpAreDrivenWhereItPlacesThem) {
    Dump dump = Take();
    ASSERT_TRUE(dump.count("xctlshow.column.okButton"));
    EXPECT_TRUE(Has(dump["xctlshow.column.tabHolder.tabBar"], "tab_current=1"));
    EXPECT_TRUE(Has(dump["xctlshow.column.tabHolder.tabForm1.wizzy.wizzyListSW.wizzyList"],
                    "row3=103|client3|Running/0/3"));
    EXPECT_TRUE(Has(dump["xctlshow.column.serverCombo.comboText"], "combo_items=alpha|beta|gamma"));

    Click(dump, "xctlshow.column.okButton");
    EXPECT_TRUE(Printed("okButton pressed"));

    // The click comes first so that the typed keys go to this field.
    Click(dump, "xctlshow.column.nameField");
    ASSERT_EQ(xs.Tool("xdotool", {"type", "--delay", "20", "abc"}).status, 0);
    Click(dump, "xctlshow.column.countRow.countUp");
    Click(dump, "xctlshow.column.countRow.countUp");
    // Presses take effect some time after xdotool returns, so each try takes a new dump. The one
    // that passes also serves the checks and the click below.
    ASSERT_TRUE(hvtest::WaitFor([&] {
        dump = Take();
        return Has(dump["xctlshow.column.countRow.countField"], "num_value=3");
    })) << "two presses on the up arrow did not give 3";
    EXPECT_TRUE(Has(dump["xctlshow.column.nameField"], "value=abc"));
    EXPECT_TRUE(Has(dump["xctlshow.column.countRow.countField"], "value=3"));

    /* The combo's list drops down; its middle row is "beta". */
    Click(dump, "xctlshow.column.serverCombo.comboArrow");
    const std::string list = "xctlshow.column.serverCombo.comboPopup.comboList";
    ASSERT_TRUE(hvtest::WaitFor([&] {
        dump = Take();
        // count comes first because dump[list] on a missing path would insert an empty vector, and
        // reading its element 3 would be out of bounds.
        return dump.count(list) && dump[list][3] == "viewable";
    })) << "the combo list did not drop down";
    xs.Screenshot("program-combo");
    Click(dump, list);
    // Choices count from 1: alpha is 1, beta 2.
    EXPECT_TRUE(Printed("combo 2"));
    dump = Take();
    EXPECT_TRUE(Has(dump["xctlshow.column.serverCombo.comboText"], "combo_choice=2"));
    EXPECT_TRUE(Has(dump["xctlshow.column.serverCombo.comboText"], "value=beta"));
}
