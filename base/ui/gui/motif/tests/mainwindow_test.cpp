/* The main window on the GUI bench, as a new user meets it: its size and window manager hints,
   its launch captions read back by OCR, hiding and showing the large buttons with h (kept in
   .hv6gui), and the single-key shortcuts calling their screens' openers. */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>
#include <string>

#include "guibench.h"

namespace {

// Each test starts its own bench, waits in MainShown for the main window and passes the X window
// id it returns to the helpers that measure the window or send it keys. Results are read from
// outside the GUI: X tools give geometry, hints and titles, the widget dump gives toggle state,
// and the settings file and the trace show what a key did. The GUI handles a key some time after
// xdotool has sent it, so effects are polled for with a deadline.
const char kMain[] = "";

/* MainShown - waits for the main window (not the loading screen) to be usable; its X window */
std::string MainShown(hvtest::GuiBench& bench) {
    std::string id;
    hvtest::WaitFor(
        [&] {
            hvtest::GuiDump dump = bench.Take();
            // The count tests must come first, since a path missing from the dump has no fields 3
            // and 4 to index.
            if (!dump.count(kMain) || !dump.count(".form.MN_bb") || dump[kMain][4] != "1" ||
                dump[kMain][3] != "viewable")
                return false;
            id = dump[kMain][9];
            return true;
        },
        std::chrono::seconds(30));
    // Still empty after a timeout, because id is set only in the poll that succeeds; the tests
    // stop on that.
    return id;
}

/* Size - "W x H" of a window as xwininfo gives it */
std::string Size(hvtest::GuiBench& bench, const std::string& id) {
    // Kept in a named string because the smatch results point into it.
    std::string info = bench.x().Tool("xwininfo", {"-id", id}).out;
    std::smatch w, h;
    // The "?" equals no "W x H" text, so SizeBecomes goes on polling after a failed read.
    if (!std::regex_search(info, w, std::regex("Width: (\\d+)")) ||
        !std::regex_search(info, h, std::regex("Height: (\\d+)")))
        return "?";
    return w[1].str() + " x " + h[1].str();
}

bool SizeBecomes(hvtest::GuiBench& bench, const std::string& id, const std::string& size) {
    return hvtest::WaitFor([&] { return Size(bench, id) == size; }, std::chrono::seconds(10));
}

std::string GuiTrace(hvtest::GuiBench& bench) {
    return hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay");
}

size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    // Stepping by one counts overlapping matches too: "aa" is found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

/* Key - one key (or chord) to the main window */
void Key(hvtest::GuiBench& bench, const std::string& id, const std::string& key) {
    // A failed ASSERT leaves only this function, so the calling test runs on, already marked as
    // failed.
    ASSERT_EQ(bench.x().Tool("xdotool", {"key", "--window", id, key}).status, 0);
}

} // namespace

TEST(MainWindow, ANewUserSeesItsButtonsAndHIdesAndShowsThemKeepingTheChoice) {
    hvtest::GuiBench bench({{"nosuchhost"}, "", {}});
    ASSERT_TRUE(bench.Start());
    std::string id = MainShown(bench);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(Size(bench, id), "587 x 385");

    std::string hints = bench.x().Tool("xprop", {"-id", id, "_MOTIF_WM_HINTS"}).out;
    // A substring match, so the values after these three are not checked.
    EXPECT_NE(hints.find("0x3, 0xffffffee, 0x3a"), std::string::npos) << hints;

    std::string shot = bench.machine().home.file("main.png"), big = bench.machine().home.file("main3.png");
    ASSERT_EQ(bench.x().Tool("import", {"-window", id, shot}).status, 0);
    ASSERT_EQ(hvtest::RunProgram("/usr/bin/convert", {shot, "-resize", "300%", big}).status, 0);
    // Mode 11 looks for sparse text in no particular order, hence the separate search for each
    // word.
    std::string read = hvtest::RunProgram("/usr/bin/tesseract", {big, "stdout", "--psm", "11"}).out;
    for (const char* word : {"Backup", "Restore", "Status", "Logs"})
        EXPECT_NE(read.find(word), std::string::npos) << word << " not read in:\n" << read;
    bench.x().Screenshot("mainwindow-new-user");

    std::string settings = bench.machine().home.file(".hv6gui");
    Key(bench, id, "h");
    EXPECT_TRUE(SizeBecomes(bench, id, "350 x 80")) << Size(bench, id);
    // Read once, without polling: the choice must be on disk by the time the new size shows.
    EXPECT_NE(hvtest::ReadFile(settings).find("Hide Buttons=true"), std::string::npos)
        << hvtest::ReadFile(settings);
    bench.x().Screenshot("mainwindow-hidden");
    Key(bench, id, "h");
    // Not the 587 x 385 of the start, so the two expectations cannot share a constant.
    EXPECT_TRUE(SizeBecomes(bench, id, "596 x 400")) << Size(bench, id);
    EXPECT_NE(hvtest::ReadFile(settings).find("Hide Buttons=false"), std::string::npos)
        << hvtest::ReadFile(settings);
}

TEST(MainWindow, HideButtonsSavedTrueStartsTheWindowSmallWithItsToggleOff) {
    hvtest::GuiBench bench({{"nosuchhost"}, "", {{".hv6gui", "[Main Window]\nHide Buttons=true\n"}}});
    ASSERT_TRUE(bench.Start());
    std::string id = MainShown(bench);
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(SizeBecomes(bench, id, "350 x 80")) << Size(bench, id);
    hvtest::GuiDump dump = bench.Take();
    // Starts false so that a toggle missing from the dump fails the test as well.
    bool off = false;
    for (const auto& [path, fields] : dump)
        if (path.find("MN_menuLargeButtonsChk") != std::string::npos)
            off = bench.Has(dump, path, "set=0");
    EXPECT_TRUE(off) << "the large buttons toggle is not off";
}

TEST(MainWindow, ShortcutsCallTheirOpenersWhateverTheModifiers) {
    hvtest::GuiBench bench({{"nosuchhost"}, "", {}});
    ASSERT_TRUE(bench.Start());
    std::string id = MainShown(bench);
    ASSERT_FALSE(id.empty());
    struct Case {
        std::vector<std::string> keys;
        std::string opener;
    };
    const Case cases[] = {
        {{"b", "shift+b", "ctrl+b"}, "GuiOpenBackupScreen 1"},
        {{"F7", "u"}, "GuiOpenAccessCtrlScreen 1"},
        {{"F8", "n"}, "GuiOpenGlobalNotificationScreen 1"},
        {{"F4"}, "GuiOpenHistoricReportsScreen 0"},
        {{"r"}, "GuiOpenRestoreScreen 1"},
    };
    for (const Case& c : cases) {
        for (const std::string& key : c.keys)
            Key(bench, id, key);
        // The newline ends the match at the full argument, so "Screen 1" does not count a "Screen
        // 10".
        EXPECT_TRUE(hvtest::WaitFor([&] { return Count(GuiTrace(bench), c.opener + "\n") >= c.keys.size(); },
                                    std::chrono::seconds(10)))
            << c.opener;
        // The wait accepts extra calls; this exact count rejects them. The first case sends three
        // keys and needs three trace lines, not four.
        EXPECT_EQ(Count(GuiTrace(bench), c.opener + "\n"), c.keys.size()) << c.opener;
    }
    Key(bench, id, "a");
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            // xdotool's search exits with 0 only when a window matches.
            return bench.x()
                       .Tool("xdotool", {"search", "--onlyvisible", "--name", "About Halvoren"})
                       .status == 0;
        },
        std::chrono::seconds(10)));
    bench.x().Screenshot("mainwindow-about");
}
