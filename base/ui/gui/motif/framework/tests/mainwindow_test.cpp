/* The main window on the GUI bench, as a new user meets it: its size and window manager hints,
   its launch captions read back by OCR, hiding and showing the large buttons with h (kept in
   .hv6gui), and the single-key shortcuts calling their screens' openers. Its clock shows the
   server's time by timeserver.cfg; help opens in a browser whose output fills a sub-window,
   the browser holding no descriptor of the GUI's; moves of the window are kept in
   uxwin.pos. */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <regex>
#include <sstream>
#include <string>

#include "guibench.h"

namespace {

const char kMain[] = "";

/* MainShown - waits for the main window (not the loading screen) to be usable; its X window */
std::string MainShown(hvtest::GuiBench& bench) {
    // Stays empty if the 30 seconds run out, so callers assert on it before using it. Both widgets
    // must be in the dump first, because the fields of the main window are then read by index: 3
    // is the map state, 4 whether it takes input, 9 the X window id.
    std::string id;
    hvtest::WaitFor(
        [&] {
            hvtest::GuiDump dump = bench.Take();
            if (!dump.count(kMain) || !dump.count(".form.MN_bb") || dump[kMain][4] != "1" ||
                dump[kMain][3] != "viewable")
                return false;
            id = dump[kMain][9];
            return true;
        },
        std::chrono::seconds(30));
    return id;
}

/* Size - "W x H" of a window as xwininfo gives it */
std::string Size(hvtest::GuiBench& bench, const std::string& id) {
    // Kept in a local because the matches hold iterators into it. When xwininfo fails or prints no
    // size, the "?" returned equals no expected size, so a caller that polls simply tries again.
    std::string info = bench.x().Tool("xwininfo", {"-id", id}).out;
    std::smatch w, h;
    if (!std::regex_search(info, w, std::regex("Width: (\\d+)")) ||
        !std::regex_search(info, h, std::regex("Height: (\\d+)")))
        return "?";
    return w[1].str() + " x " + h[1].str();
}

// Polls, since a resize goes through the X server and shows up some time after the key that caused
// it. On a timeout the callers print the last size seen.
bool SizeBecomes(hvtest::GuiBench& bench, const std::string& id, const std::string& size) {
    return hvtest::WaitFor([&] { return Size(bench, id) == size; }, std::chrono::seconds(10));
}

// Reads the trace afresh at each call, so a caller can poll it or compare counts taken before and
// after an action.
std::string GuiTrace(hvtest::GuiBench& bench) {
    return hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay");
}

// The search resumes one character after the last hit, so overlapping hits count: "aa" is found
// twice in "aaa". The callers end an opener's name with a newline so that "... 1" does not also
// count "... 10".
size_t Count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        n++;
    return n;
}

/* Key - one key (or chord) to the main window */
void Key(hvtest::GuiBench& bench, const std::string& id, const std::string& key) {
    // A fatal assertion returns from the function it stands in, which must therefore be void. If
    // xdotool fails, the test is marked as failed but its body goes on after this call.
    ASSERT_EQ(bench.x().Tool("xdotool", {"key", "--window", id, key}).status, 0);
}

/* Field - the value of one key=value field of the first widget whose path ends so, "" if none */
std::string Field(const hvtest::GuiDump& dump, const std::string& tail, const std::string& key) {
    // Paths are compared from their end, so a tail should begin with a dot: ".input" fits
    // "form.input" but not "form.textinput". A fitting widget without the key does not end the
    // search; the next fitting one is tried.
    for (const auto& [path, fields] : dump) {
        if (path.size() < tail.size() || path.compare(path.size() - tail.size(), tail.size(), tail) != 0)
            continue;
        for (const std::string& f : fields)
            if (f.rfind(key + "=", 0) == 0) {
                std::string value, raw = f.substr(key.size() + 1);
                // Undoes the dump's escapes, which keep a value on one line: backslash n becomes a
                // newline, backslash t a tab, and a backslash before another character gives that
                // character. A lone backslash at the very end is kept as it is.
                for (size_t i = 0; i < raw.size(); i++) {
                    if (raw[i] == '\\' && i + 1 < raw.size()) {
                        char next = raw[++i];
                        value += next == 'n' ? '\n' : next == 't' ? '\t' : next;
                    } else {
                        value += raw[i];
                    }
                }
                return value;
            }
    }
    return "";
}

/* Fields - the whole line of that widget */
std::vector<std::string> Line(const hvtest::GuiDump& dump, const std::string& tail) {
    // Returns the fields of the first path that ends with the tail. The result is empty when there
    // is no such widget, so callers check the size before they index it.
    for (const auto& [path, fields] : dump)
        if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
            return fields;
    return {};
}

/* Stored - a window's record in uxwin.pos: valid, x, y, screen width and height, height, width;
   empty when the file or the title is not there */
std::vector<int> Stored(const std::string& file, const std::string& title) {
    std::string bytes = std::filesystem::exists(file) ? hvtest::ReadFile(file) : "";
    // The title is stored with a closing NUL, and searching with it keeps "Halvoren" from matching
    // the start of "Halvoren Access Control". The NUL is built as a one-character string because a
    // "\0" literal would convert to an empty one.
    size_t at = bytes.find(title + std::string(1, '\0'));
    // A whole record must follow: the title, its NUL, one valid byte and six 4-byte numbers. For
    // "Jobs" found at 10 that is 10 + 4 + 2 + 24, so the file needs at least 40 bytes. A shorter
    // file counts as having no record.
    if (at == std::string::npos || at + title.size() + 2 + 24 > bytes.size())
        return {};
    at += title.size() + 1;
    std::vector<int> record{static_cast<unsigned char>(bytes[at++])};
    // The numbers are stored low byte first, so the bytes are taken from the last to the first. 2C
    // 01 00 00 gives 0x12C, which is 300. The cast to unsigned char keeps bytes above 7F from
    // being sign-extended into the upper bits.
    for (int i = 0; i < 6; i++, at += 4) {
        uint32_t v = 0;
        for (int b = 3; b >= 0; b--)
            v = v << 8 | static_cast<unsigned char>(bytes[at + b]);
        record.push_back(static_cast<int>(v));
    }
    return record;
}

/* Left - the window's x on the screen */
int Left(hvtest::GuiBench& bench, const std::string& id) {
    // A window partly off the screen has a negative x, hence the optional minus in the pattern. -1
    // also stands for no answer, so this suits comparisons with positive places such as 300 or
    // 512.
    std::smatch x;
    std::string info = bench.x().Tool("xwininfo", {"-id", id}).out;
    return std::regex_search(info, x, std::regex("Absolute upper-left X: +(-?\\d+)")) ? std::stoi(x[1]) : -1;
}

/* GuiCfg - gui.cfg naming one legacy server, which the GUI takes without a logon dialog, so
   the main window is usable at once */
std::string GuiCfg(const std::string& more = "") {
    // The extra text comes after a blank line and must open its own section, as "[Browser]" does;
    // otherwise its keys would land in [Servers].
    return "[Servers]\nNames=oldhost\nLegacy Servers=oldhost\n\n" + more;
}

/* Bench - the options of a bench whose GUI serves that server, with more files */
hvtest::GuiBenchOptions Bench(std::map<std::string, std::string> files = {}) {
    // The standard gui.cfg goes in only when the test brings none. A test that needs further
    // settings passes its own gui.cfg, built with GuiCfg so that the legacy server stays in it.
    // The map is taken by value because it is changed here.
    if (!files.count("config/gui.cfg"))
        files["config/gui.cfg"] = GuiCfg();
    return {{"oldhost"}, "", files};
}

} // namespace

// Follows one user through a start with no saved settings, then two presses of h. The second press
// depends on the state the first one left, so the order of the steps matters.
TEST(MainWindow, ANewUserSeesItsButtonsAndHIdesAndShowsThemKeepingTheChoice) {
    hvtest::GuiBench bench(Bench());
    ASSERT_TRUE(bench.Start());
    std::string id = MainShown(bench);
    ASSERT_FALSE(id.empty());
    EXPECT_EQ(Size(bench, id), "587 x 385");

    // The property begins with its flags, functions and decorations, and these three are compared
    // as xprop prints them. What follows them is left out of the comparison.
    std::string hints = bench.x().Tool("xprop", {"-id", id, "_MOTIF_WM_HINTS"}).out;
    EXPECT_NE(hints.find("0x3, 0xffffffee, 0x3a"), std::string::npos) << hints;

    std::string shot = bench.machine().home.file("main.png"), big = bench.machine().home.file("main3.png");
    ASSERT_EQ(bench.x().Tool("import", {"-window", id, shot}).status, 0);
    // The captions are small for OCR, so the picture is enlarged three times before it is read.
    // Page mode 11 looks for sparse text in no order, which suits captions scattered over a
    // window.
    ASSERT_EQ(hvtest::RunProgram("/usr/bin/convert", {shot, "-resize", "300%", big}).status, 0);
    std::string read = hvtest::RunProgram("/usr/bin/tesseract", {big, "stdout", "--psm", "11"}).out;
    for (const char* word : {"Backup", "Restore", "Status", "Logs"})
        EXPECT_NE(read.find(word), std::string::npos) << word << " not read in:\n" << read;
    bench.x().Screenshot("mainwindow-new-user");

    std::string settings = bench.machine().home.file(".hv6gui");
    Key(bench, id, "h");
    EXPECT_TRUE(SizeBecomes(bench, id, "350 x 80")) << Size(bench, id);
    // The resize and the write of the settings are waited for separately, since seeing one does
    // not prove the other has happened.
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::ReadFile(settings).find("Hide Buttons=true") != std::string::npos; },
        std::chrono::seconds(10)))
        << hvtest::ReadFile(settings);
    bench.x().Screenshot("mainwindow-hidden");
    Key(bench, id, "h");
    // Shown again, the buttons do not bring back the starting 587 x 385: the window comes to 596 x
    // 400.
    EXPECT_TRUE(SizeBecomes(bench, id, "596 x 400")) << Size(bench, id);
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::ReadFile(settings).find("Hide Buttons=false") != std::string::npos; },
        std::chrono::seconds(10)))
        << hvtest::ReadFile(settings);
}

// The choice is put in the settings before the GUI starts, so the small size and the toggle must
// both come from the file, with no key pressed.
TEST(MainWindow, HideButtonsSavedTrueStartsTheWindowSmallWithItsToggleOff) {
    hvtest::GuiBench bench(Bench({{".hv6gui", "[Main Window]\nHide Buttons=true\n"}}));
    ASSERT_TRUE(bench.Start());
    std::string id = MainShown(bench);
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(SizeBecomes(bench, id, "350 x 80")) << Size(bench, id);
    hvtest::GuiDump dump = bench.Take();
    // Starts false, so a dump without the toggle fails the check just as a toggle that is set
    // does. The widget is looked for by part of its path because menu paths can carry more around
    // the name.
    bool off = false;
    for (const auto& [path, fields] : dump)
        if (path.find("MN_menuLargeButtonsChk") != std::string::npos)
            off = bench.Has(dump, path, "set=0");
    EXPECT_TRUE(off) << "the large buttons toggle is not off";

    /* The user level dialog is made at start but not shown; nothing opens it. */
    std::vector<std::string> levels = Line(dump, ".userLevelDialog");
    // Fatal, because field 2, the managed flag, is read next and an empty line would be indexed
    // past its end.
    ASSERT_GT(levels.size(), 3u) << "no user level dialog";
    EXPECT_EQ(levels[2], "0") << "the user level dialog is managed";
    for (const char* toggle : {"UL_userRad", "UL_operatorRad", "UL_administratorRad", "UL_engineerRad"})
        EXPECT_FALSE(Line(dump, std::string(".radioBox1.") + toggle).empty()) << toggle;
    EXPECT_EQ(Field(dump, ".frame1.UL_accessLevelLab", "label"), "Halvoren Access Level");
}

TEST(MainWindow, ShortcutsCallTheirOpenersWhateverTheModifiers) {
    hvtest::GuiBench bench(Bench());
    ASSERT_TRUE(bench.Start());
    std::string id = MainShown(bench);
    ASSERT_FALSE(id.empty());
    struct Case {
        // Each key must call the opener once, so the number of keys is also the number of trace
        // lines wanted: three for b with its modifiers, one for r.
        std::vector<std::string> keys;
        std::string opener;
    };
    const Case cases[] = {
        {{"b", "shift+b", "ctrl+b"}, "GuiOpenBackupScreen 1"},
        {{"r"}, "GuiOpenRestoreScreen 1"},
        /* Last: the access control screen is a real one, whose server's logon dialog then takes
           the keys (u: AccessControl.TheUKeyShowsUpToFiveScreensAndTheSixthIsRefusedUntilOneIsClosed;
           the global notification screen's n and F8: GlobalNotification.NAndF8ShowUpToFourScreens...). */
        {{"F7"}, "GuiOpenAccessCtrlScreen 1"},
    };
    // About is recognised by its visible window and not by a trace line. The search exits with 0
    // once a window of that name is on the screen.
    Key(bench, id, "a");
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return bench.x()
                       .Tool("xdotool", {"search", "--onlyvisible", "--name", "About Halvoren"})
                       .status == 0;
        },
        std::chrono::seconds(10)));
    bench.x().Screenshot("mainwindow-about");
    for (const Case& c : cases) {
        for (const std::string& key : c.keys)
            Key(bench, id, key);
        // Waits for at least the wanted number of calls, and the check after it asks for exactly
        // that number. Waiting for equality alone would report a surplus call as a mere timeout.
        EXPECT_TRUE(hvtest::WaitFor([&] { return Count(GuiTrace(bench), c.opener + "\n") >= c.keys.size(); },
                                    std::chrono::seconds(10)))
            << c.opener;
        EXPECT_EQ(Count(GuiTrace(bench), c.opener + "\n"), c.keys.size()) << c.opener;
    }
}

TEST(Clock, TheLabelShowsTheServersTimeByItsOffsetOrQuestionMarksWhenNoneIsKnown) {
    struct Case {
        std::string timeserver;
        std::string dateShift; /* for date -d; "" when the clock knows no time */
    };
    // Offsets are in milliseconds and are taken away from the local time: 120000 is two minutes,
    // so the label runs two minutes behind. An age of -1 means no offset is known. A machine that
    // is itself the time server shows its own time, whatever the offset of 3600000 says.
    const Case cases[] = {
        {"[Time Synch]\nAm Time Server=false\n\n[Ostrale Time]\nAge of Offset=5\nOffset From Server=120000\n",
         "-2 min"},
        {"[Ostrale Time]\nAge of Offset=-1\nOffset From Server=120000\n", ""},
        {"[Time Synch]\nAm Time Server=true\n\n[Ostrale Time]\nOffset From Server=3600000\n", "now"},
    };
    // Each case has a bench of its own because timeserver.cfg has to be in place when the GUI
    // starts.
    for (const Case& c : cases) {
        hvtest::GuiBench bench(Bench({{"config/timeserver.cfg", c.timeserver}}));
        ASSERT_TRUE(bench.Start());
        ASSERT_FALSE(MainShown(bench).empty());
        auto expected = [&] {
            // The first five characters are HH:MM; cutting there drops the newline that date
            // prints.
            return c.dateShift.empty()
                       ? std::string("??????")
                       : hvtest::RunProgram("/usr/bin/date", {"-d", c.dateShift, "+%H:%M"}).out.substr(0, 5);
        };
        // The minute may change during the wait. A label read just before the change still equals
        // this earlier value, and one read after it equals the fresh one. In 25 seconds at most
        // one such change can fall, so two values are enough.
        std::string before = expected(), shown;
        bool ok = hvtest::WaitFor(
            [&] {
                shown = Field(bench.Take(), ".MN_timeDate", "label");
                return shown == before || shown == expected();
            },
            std::chrono::seconds(25));
        EXPECT_TRUE(ok) << c.timeserver << " shows '" << shown << "', not " << before;
    }
}

TEST(Browser, F1StartsTheConfiguredBrowserOnTheHelpPageWithNothingOfTheGuisOpen) {
    std::string switches;
    // Builds "-s1 -s2 ... -s25", five switches more than the browser is expected to get, to show
    // where the list is cut.
    for (int i = 1; i <= 25; i++)
        switches += (i > 1 ? " " : "") + std::string("-s") + std::to_string(i);
    std::string stub = hvtest::BuiltProgram("hvguibrowserstub");
    hvtest::GuiBench bench(Bench({{"config/gui.cfg", GuiCfg("[Browser]\nUnix default web browser=" + stub +
                                                            "\nBrowser switches=" + switches + "\n")}}));
    std::string report = bench.machine().home.file("stub.out");
    // Set before the start so that the GUI inherits it and hands it on to the browser it runs. It
    // is cleared before the result of the start is asserted, so that a failed start does not leave
    // it set for later tests.
    setenv("HVSTUB_OUT", report.c_str(), 1);
    bool started = bench.Start();
    unsetenv("HVSTUB_OUT");
    ASSERT_TRUE(started);
    std::string id = MainShown(bench);
    ASSERT_FALSE(id.empty());
    Key(bench, id, "F1");
    ASSERT_TRUE(hvtest::WaitFor([&] { return std::filesystem::exists(report); }, std::chrono::seconds(15)));
    // The file exists as soon as the stub opens it, before it is filled. The fds line is the last
    // one read below, so its arrival means the arguments and the stdin line are there too.
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ReadFile(report).find("fds") != std::string::npos; }));
    std::istringstream lines(hvtest::ReadFile(report));
    std::vector<std::string> args;
    std::string line, input, fds;
    // Drops the report's first line; the arguments start on the second, one to a line.
    std::getline(lines, line);
    // Ends with the stdin line still in the variable, so its path can be cut out next: "stdin " is
    // six characters long.
    while (std::getline(lines, line) && line.rfind("stdin ", 0) != 0)
        args.push_back(line);
    input = line.substr(6);
    std::getline(lines, fds);
    // The program gets its bare name as its first argument, not the path it was started by, then
    // the first twenty switches, and the help page last.
    std::vector<std::string> want{"hvguibrowserstub"};
    for (int i = 1; i <= 20; i++)
        want.push_back("-s" + std::to_string(i));
    want.push_back(bench.machine().home.file("help/halvoren.html"));
    EXPECT_EQ(args, want);
    EXPECT_EQ(input, "/dev/null");
    // Skips the three letters of "fds" and collects the numbers in a set, so their order does not
    // matter. Any number beyond 0, 1 and 2 would be a descriptor, such as the GUI's X connection,
    // that leaked into the browser.
    std::istringstream held(fds.substr(3));
    std::set<std::string> open;
    for (std::string fd; held >> fd;)
        open.insert(fd);
    EXPECT_EQ(open, (std::set<std::string>{"0", "1", "2"})) << fds;

    std::string text;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            hvtest::GuiDump dump = bench.Take();
            text = Field(dump, ".input", "value");
            std::vector<std::string> close = Line(dump, ".buttonform.Close");
            // The output and the usable Close button are asked for in the same dump. The size is
            // checked first because a missing button gives an empty line.
            return text.find("stub browser ran") != std::string::npos && close.size() > 4 && close[4] == "1";
        },
        std::chrono::seconds(15)))
        << text;
    EXPECT_NE(
        text.find("Starting browser....\n\nBrowser Path : " + stub + "\nProgram Name : hvguibrowserstub\n"),
        std::string::npos)
        << text;
    EXPECT_NE(text.find("Browser args : -s1 -s2"), std::string::npos) << text;
    EXPECT_EQ(text.find("-s21"), std::string::npos) << text;
    bench.x().Screenshot("browser-stub");
}

TEST(Browser, W3mDumpsTheHelpPageIntoTheSubWindow) {
    const std::string page = "<html><body><h1>Halvoren help</h1><p>Backups and restores.</p></body></html>\n";
    hvtest::GuiBench bench(
        Bench({{"config/gui.cfg",
                GuiCfg("[Browser]\nUnix default web browser=/usr/bin/w3m\nBrowser switches=-dump\n")},
               {"help/halvoren.html", page}}));
    ASSERT_TRUE(bench.Start());
    std::string id = MainShown(bench);
    ASSERT_FALSE(id.empty());
    // The test runs w3m on the same page itself, so the wanted text follows the layout of the
    // installed w3m. The assertion after it stops the test if w3m cannot render the page, before
    // the GUI is blamed for it.
    std::string dumped =
        hvtest::RunProgram("/usr/bin/w3m", {"-dump", bench.machine().home.file("help/halvoren.html")}).out;
    ASSERT_NE(dumped.find("Backups and restores."), std::string::npos) << dumped;
    Key(bench, id, "F1");
    std::string text;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            // Field turns the escaped newlines back into real ones, so the output of several lines
            // can be compared as it stands.
            text = Field(bench.Take(), ".input", "value");
            return text.find(dumped) != std::string::npos;
        },
        std::chrono::seconds(20)))
        << text << "\nwanted:\n"
        << dumped;
    EXPECT_NE(text.find("Browser Path : /usr/bin/w3m\n"), std::string::npos) << text;
    bench.x().Screenshot("browser-w3m");
}

TEST(Browser, ABrowserThatCannotRunSaysSoAndItsCloseTurnsUsableASecondAfterItsOutputEnds) {
    hvtest::GuiBench bench(Bench({{"notabrowser", "just text\n"}}));
    std::string browser = bench.machine().home.file("notabrowser");
    ASSERT_TRUE(bench.Start());
    // The browser's path lies in the bench's home and is known only once the bench exists, too
    // late for the files given to its constructor. The configuration is therefore written here,
    // before F1 is pressed.
    bench.machine().home.write("config/gui.cfg",
                               GuiCfg("[Browser]\nUnix default web browser=" + browser + "\n"));
    // Without an execute bit the file exists but cannot be run, so the start itself fails and not
    // the lookup of the path.
    chmod(browser.c_str(), 0644);
    std::string id = MainShown(bench);
    ASSERT_FALSE(id.empty());
    Key(bench, id, "F1");
    std::string text;
    // Set when a dump catches Close while it is still insensitive. Polling ends at the first dump
    // with a usable Close, so a button usable from the start leaves this false and fails the test.
    bool insensitiveSeen = false;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            hvtest::GuiDump dump = bench.Take();
            text = Field(dump, ".input", "value");
            std::vector<std::string> close = Line(dump, ".buttonform.Close");
            if (close.size() > 4 && close[4] == "0")
                insensitiveSeen = true;
            return close.size() > 4 && close[4] == "1";
        },
        std::chrono::seconds(15)));
    EXPECT_TRUE(insensitiveSeen) << "Close was usable at once";
    EXPECT_NE(text.find("Failed to run browser"), std::string::npos) << text;
}

TEST(Positions, MovesWithinTheStepFactorsKeepTheStoredPlace) {
    // The empty README is there for its path: it makes the gui directory exist before the GUI
    // starts.
    hvtest::GuiBench bench(Bench({{"gui/bmps/README", ""}}));
    ASSERT_TRUE(bench.Start());
    std::string id = MainShown(bench);
    ASSERT_FALSE(id.empty());
    std::string file = bench.machine().home.file("gui/uxwin.pos");
    struct Move {
        int x, y;
        int storedX, storedY;
    };
    // The rows run in order on one window, each measured from the stored place and not from where
    // the window last stood. From 103 to 105 is a move of 2, but 105 is 5 away from the stored 100
    // and so is stored. The limits are 4 across and 24 down.
    const Move moves[] = {
        {100, 100, 100, 100}, /* from nowhere: stored */
        {103, 100, 100, 100}, /* 3 <= 4 */
        {105, 100, 105, 100}, /* 5 > 4 */
        {105, 124, 105, 100}, /* 24 <= 24 */
        {105, 125, 105, 125}, /* 25 > 24 */
    };
    for (const Move& m : moves) {
        // Counted before the move, because a small move also rewrites the file, with the old place
        // in it. Without a new save in the trace, an unchanged record could not be told from a
        // move not yet handled.
        size_t saves = Count(GuiTrace(bench), "saving window positions to file");
        ASSERT_EQ(
            bench.x().Tool("xdotool", {"windowmove", id, std::to_string(m.x), std::to_string(m.y)}).status,
            0);
        /* The trace comes before the rewrite is renamed into place: wait for the file too. */
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                std::vector<int> stored = Stored(file, "Halvoren");
                return Count(GuiTrace(bench), "saving window positions to file") > saves &&
                       stored.size() == 7u && stored[1] == m.storedX && stored[2] == m.storedY;
            },
            std::chrono::seconds(10)))
            << "no store after a move to " << m.x << "," << m.y;
        // Read again for the checks that follow. Fields 3 and 4 are the size of the screen the
        // place was saved on, which lets the place be scaled on another screen.
        std::vector<int> record = Stored(file, "Halvoren");
        ASSERT_EQ(record.size(), 7u) << "no record for the main window";
        EXPECT_EQ(record[0], 1);
        EXPECT_EQ(record[1], m.storedX) << "after a move to " << m.x << "," << m.y;
        EXPECT_EQ(record[2], m.storedY) << "after a move to " << m.x << "," << m.y;
        EXPECT_EQ(record[3], 1280);
        EXPECT_EQ(record[4], 1024);
    }
}

TEST(Positions, APlaceSavedOnAWideScreenIsScaledOnANarrowerOne) {
    std::string saved;
    {
        // The inner block ends this bench before the narrow one starts. Its file is copied into a
        // string first, since the bench's home goes out of scope with it.
        hvtest::GuiBench wide(Bench({{"gui/bmps/README", ""}}));
        ASSERT_TRUE(wide.Start());
        std::string id = MainShown(wide);
        ASSERT_FALSE(id.empty());
        ASSERT_EQ(wide.x().Tool("xdotool", {"windowmove", id, "640", "200"}).status, 0);
        std::string file = wide.machine().home.file("gui/uxwin.pos");
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                std::vector<int> r = Stored(file, "Halvoren");
                return r.size() == 7 && r[1] == 640;
            },
            std::chrono::seconds(10)));
        saved = hvtest::ReadFile(file);
    }
    hvtest::GuiBenchOptions options = Bench({{"gui/uxwin.pos", saved}});
    options.screen = "1024x768x24";
    hvtest::GuiBench narrow(options);
    ASSERT_TRUE(narrow.Start());
    std::string id = MainShown(narrow);
    ASSERT_FALSE(id.empty());
    // The stored x is scaled by the ratio of the screen widths: 640 * 1024 / 1280 is 512. The size
    // is not scaled, as the check after this one shows.
    EXPECT_TRUE(hvtest::WaitFor([&] { return Left(narrow, id) == 512; }, std::chrono::seconds(10)))
        << Left(narrow, id);
    EXPECT_EQ(Size(narrow, id), "587 x 385");
    narrow.x().Screenshot("positions-scaled");
}

TEST(Positions, AFileThatIsNoObjectListIsDeletedAndTheNextMoveWritesANewOne) {
    hvtest::GuiBench bench(Bench({{"gui/uxwin.pos", "this is not a serialised list\n"}}));
    ASSERT_TRUE(bench.Start());
    std::string id = MainShown(bench);
    ASSERT_FALSE(id.empty());
    std::string file = bench.machine().home.file("gui/uxwin.pos");
    EXPECT_NE(GuiTrace(bench).find("The file may be corrupt so I am deleting it"), std::string::npos);
    ASSERT_EQ(bench.x().Tool("xdotool", {"windowmove", id, "300", "300"}).status, 0);
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            std::vector<int> r = Stored(file, "Halvoren");
            return r.size() == 7 && r[1] == 300;
        },
        std::chrono::seconds(10)));
    // The new record must replace the old content and not follow it, so none of the unreadable
    // text may remain.
    EXPECT_EQ(hvtest::ReadFile(file).find("this is not"), std::string::npos);
}

namespace {

/* FrameCase - runs one case of the frame's test screen on an Xvfb of its own; its output */
std::string FrameCase(const std::string& which, const hvtest::TempHome& home,
                      const std::string& guiCfg = GuiCfg()) {
    // Lives until the function returns, so the program has its X server for the whole run. What
    // the caller reads afterwards is the returned text and the dump files in its own home.
    hvtest::XServer x;
    if (!x.ok())
        return "no Xvfb";
    home.write("config/gui.cfg", guiCfg);
    // These are set in the test process for the child to inherit, and each call sets them again
    // for its own home. The two search paths point to a directory that is not there, so that no
    // installed application defaults change the measured widgets.
    setenv("HOME", home.path().c_str(), 1);
    setenv("LANG", "C", 1);
    setenv("XFILESEARCHPATH", home.file("none/%N").c_str(), 1);
    setenv("XUSERFILESEARCHPATH", home.file("none/%N").c_str(), 1);
    hvtest::RunResult r =
        hvtest::RunProgram(hvtest::BuiltProgram("hvguiframecheck"), {which, home.file("dump")});
    // Failures come back as text too. The expected lines are then not found in it, and the tests
    // print it, so the exit status and the error output appear in the failure message.
    return r.status == 0 ? r.out : "status " + std::to_string(r.status) + ":\n" + r.out + r.err;
}

/* Box - x, y and width of a widget in a frame dump, by the end of its path */
std::vector<int> Box(const std::string& dumpFile, const std::string& name) {
    // Dump lines are split at tabs, and fields 5 to 7 are x, y and width. The dot before the name
    // makes it match a whole widget name. An empty result means there is no such widget, which is
    // how the tests check that a button is gone.
    std::istringstream in(hvtest::ReadFile(dumpFile));
    for (std::string line; std::getline(in, line);) {
        std::vector<std::string> f;
        std::istringstream parts(line);
        for (std::string p; std::getline(parts, p, '\t');)
            f.push_back(p);
        std::string tail = "." + name;
        if (f.size() > 8 && f[0].size() >= tail.size() &&
            f[0].compare(f[0].size() - tail.size(), tail.size(), tail) == 0)
            return {std::stoi(f[5]), std::stoi(f[6]), std::stoi(f[7])};
    }
    return {};
}

} // namespace

TEST(Frame, RemovedToolbarButtonsCloseUpFiveApartFromNewOrFromTheFormsEdge) {
    hvtest::TempHome home;
    std::string out = FrameCase("toolbar", home);
    ASSERT_NE(out.find("destroyed null"), std::string::npos) << out;
    std::string first = home.file("dump.1"), second = home.file("dump.2");
    std::vector<int> form = Box(first, "DEF_toolBarForm"), newer = Box(first, "DEF_toolNewButton"),
                     save = Box(first, "DEF_toolSaveButton"), submit = Box(first, "DEF_toolSubmitButton");
    // All four boxes are checked together because the sums below index them.
    ASSERT_TRUE(form.size() == 3 && newer.size() == 3 && save.size() == 3 && submit.size() == 3)
        << hvtest::ReadFile(first);
    EXPECT_TRUE(Box(first, "DEF_toolLoadButton").empty()) << "Load was not removed";
    // A button's right edge is its x plus its width. With New at 0 and 30 wide, Save belongs at
    // 35; the gap that Load filled has closed.
    EXPECT_EQ(save[0], newer[0] + newer[2] + 5) << "Save is not 5 right of New";
    EXPECT_EQ(submit[0], save[0] + save[2] + 5) << "Submit is not 5 right of Save";
    // The second dump is taken after New has gone as well, so Save is now the first button and is
    // measured from the form.
    save = Box(second, "DEF_toolSaveButton");
    ASSERT_EQ(save.size(), 3u);
    EXPECT_TRUE(Box(second, "DEF_toolNewButton").empty());
    EXPECT_EQ(save[0], Box(second, "DEF_toolBarForm")[0] + 5) << "Save is not 5 from the form's edge";
}

TEST(Frame, ButtonsRightOfARemovedOneTakeItsPlaceAtEachRemoval) {
    hvtest::TempHome home;
    std::string out = FrameCase("removals", home);
    ASSERT_NE(out.find("extras extraOne extraTwo\n"), std::string::npos) << out;
    EXPECT_NE(out.find("destroyed null"), std::string::npos) << out;
    /* Two extra buttons chained after Submit; the standard buttons go one by one. The first
       button in use sits on the form's edge (New at 0, any other at 5 after a redraw), each
       next one 5 right of its neighbour, all on the top of the toolbar. */
    struct Step {
        const char* removed;
        std::vector<std::string> row;
        int edge;
    };
    // The removals add up: each row lists what is left after that step and the ones before it, in
    // order from left to right.
    const Step steps[] = {
        {"DEF_toolLoadButton",
         {"DEF_toolNewButton", "DEF_toolSaveButton", "DEF_toolSubmitButton", "extraOne", "extraTwo"},
         0},
        {"DEF_toolNewButton", {"DEF_toolSaveButton", "DEF_toolSubmitButton", "extraOne", "extraTwo"}, 5},
        {"DEF_toolSubmitButton", {"DEF_toolSaveButton", "extraOne", "extraTwo"}, 5},
        {"DEF_toolSaveButton", {"extraOne", "extraTwo"}, 5},
    };
    int n = 0;
    for (const Step& step : steps) {
        // The number is raised before use, so the first step reads dump.1.
        std::string dump = home.file("dump." + std::to_string(++n));
        SCOPED_TRACE(std::string("after ") + step.removed + " went");
        std::vector<int> form = Box(dump, "DEF_toolBarForm");
        ASSERT_EQ(form.size(), 3u) << hvtest::ReadFile(dump);
        EXPECT_TRUE(Box(dump, step.removed).empty());
        // Holds where the next button should begin. It is worked out from the place where the last
        // one really stands, so one misplaced button is reported once and does not make all those
        // after it fail. With the form at 0, an edge of 5 and Save 40 wide, Submit is wanted at
        // 50.
        int left = form[0] + step.edge;
        for (const std::string& name : step.row) {
            std::vector<int> box = Box(dump, name);
            ASSERT_EQ(box.size(), 3u) << name << "\n" << hvtest::ReadFile(dump);
            EXPECT_EQ(box[0], left) << name;
            EXPECT_EQ(box[1], form[1]) << name;
            left = box[0] + box[2] + 5;
        }
    }
}

TEST(Frame, IconsAndExtraToolbarButtonsNeedAStandardButtonInUse) {
    hvtest::TempHome home;
    std::string out = FrameCase("buttons", home);
    ASSERT_NE(out.find("destroyed null"), std::string::npos) << out;
    EXPECT_NE(out.find("icon pixmap 27x27\n"), std::string::npos) << out;
    EXPECT_NE(out.find("extra extraButton called 1\n"), std::string::npos) << out;
    // The count stays at the 1 of the line before: once its callbacks are removed, running the
    // button calls nothing.
    EXPECT_NE(out.find("after the run callbacks went, called 1\n"), std::string::npos) << out;
    /* The File item goes alone; its button stays and a callback added later skips the item. */
    EXPECT_NE(out.find("load item gone load button kept\n"), std::string::npos) << out;
    std::string first = home.file("dump.1");
    std::vector<int> submit = Box(first, "DEF_toolSubmitButton"), extra = Box(first, "extraButton");
    ASSERT_TRUE(submit.size() == 3 && extra.size() == 3) << hvtest::ReadFile(first);
    EXPECT_EQ(extra[0], submit[0] + submit[2] + 5) << "the extra button is not 5 right of Submit";
    EXPECT_EQ(extra[1], submit[1]);
    /* With all four standard buttons removed there is no anchor: null, and the toolbar keeps
       the children it had. */
    std::smatch m;
    // Captures the answer for the missing anchor and the toolbar's child count before and after
    // the attempt. Comparing the two counts avoids fixing how many children a toolbar has.
    ASSERT_TRUE(std::regex_search(out, m, std::regex("no anchor (\\S+) children (\\d+) to (\\d+)"))) << out;
    EXPECT_EQ(m[1].str(), "null");
    EXPECT_EQ(m[2].str(), m[3].str());
    EXPECT_TRUE(Box(home.file("dump.2"), "noAnchor").empty());
    /* The extra button that sat after Submit is left on the form's edge. */
    std::vector<int> form = Box(home.file("dump.2"), "DEF_toolBarForm");
    extra = Box(home.file("dump.2"), "extraButton");
    ASSERT_TRUE(form.size() == 3 && extra.size() == 3) << hvtest::ReadFile(home.file("dump.2"));
    EXPECT_EQ(extra[0], form[0] + 5);
    EXPECT_EQ(extra[1], form[1]);
}

TEST(Frame, TheServerComboHidesShowsStopsTypingAndOnceRemovedStaysGone) {
    hvtest::TempHome home;
    std::string out = FrameCase("combo", home);
    /* The combo is a pick list until a screen lets the user type in it. */
    ASSERT_NE(out.find("destroyed null"), std::string::npos) << out;
    // Each line gives the full state after one call, so it also shows what the call left alone:
    // hiding keeps the combo sensitive, and disabling it keeps it managed.
    const char* lines[] = {
        "hidden: managed 0 editable 0 sensitive 1\n",   "shown: managed 1 editable 0 sensitive 1\n",
        "typing: managed 1 editable 1 sensitive 1\n",   "no typing: managed 1 editable 0 sensitive 1\n",
        "disabled: managed 1 editable 0 sensitive 0\n", "removed: managed 0 select 0\n",
    };
    for (const char* line : lines)
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

TEST(Frame, ARemovedJobTitleIsForgottenAndTheTitleCallsAfterItDoNothing) {
    hvtest::TempHome home;
    std::string out = FrameCase("jobtitle", home);
    EXPECT_NE(out.find("set: title 'Before'\n"), std::string::npos) << out;
    // The zeros say that the frame holds nothing of the title any more and that the widget is not
    // found either. The title calls made later must cope with that and leave an empty title.
    EXPECT_NE(out.find("removed: held 0 0 0 found 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("after: title ''\n"), std::string::npos) << out;
    EXPECT_NE(out.find("destroyed null"), std::string::npos) << out;
}

TEST(Frame, ACloseWithNoCloseSetDoesNothingAndOtherwiseClearsTheNames) {
    hvtest::TempHome home;
    std::string out = FrameCase("close", home);
    // With no close set, the frame stays visible and no callback runs. The closed number is a
    // running count: 1 after the kept callback and still 1 after the dropped one, where a call
    // would make it 2.
    EXPECT_NE(out.find("no close: visible 1 closed 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("kept: visible 0 closed 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("dropped: visible 0 closed 1\n"), std::string::npos)
        << "a dropped callback was called\n"
        << out;
    EXPECT_NE(out.find("names null null null busy 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("destroyed null"), std::string::npos) << out;
}

TEST(Frame, AbandonedLogonsOfServerSwitchesNeverFillTheLogonTable) {
    hvtest::TempHome home;
    // newhost is not among the legacy servers, so switching to it needs a logon, while oldhost and
    // otherold are taken without a dialog.
    std::string out = FrameCase(
        "switch", home, "[Servers]\nNames=oldhost,newhost,otherold\nLegacy Servers=oldhost,otherold\n");
    /* Each switch to newhost opens the logon dialog and leaves the screen as it was until
       the logon succeeds; Quit abandons it. */
    EXPECT_EQ(out.find("switched before a logon"), std::string::npos) << out;
    EXPECT_NE(out.find("abandoned 257, switched 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("then switched 1 to otherold from oldhost\n"), std::string::npos) << out;
    /* The program's selection with the flag is a switch as the user's is; without it the
       screen takes the server at once, with no logon and no callback. */
    const char* lines[] = {
        "program's choice: selected 1 switched 2 server oldhost last otherold dialog 0\n",
        "shown only: selected 1 switched 2 server newhost last oldhost dialog 0\n",
        "program's logon: selected 2 switched 2 server otherold last newhost dialog 1\n",
        "unknown: selected 0 switched 2 server otherold last newhost dialog 0\n",
    };
    for (const char* line : lines)
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
}

TEST(Frame, AFrameDestroyedWithItsLogonDialogUpTakesTheDialogAndItsPlaceInTheLogonTable) {
    hvtest::TempHome home;
    std::string out = FrameCase(
        "gone", home, "[Servers]\nNames=oldhost,newhost,otherold\nLegacy Servers=oldhost,otherold\n");
    /* More frames than logon dialogs may be open at once: each dialog went with its frame,
       so every switch still opened one, and the first frame's switch does after them. */
    EXPECT_NE(out.find("gone: opened 20 left 0, then dialog 1 switched 0 server oldhost\n"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("destroyed null"), std::string::npos) << out;
}

TEST(Frame, AClosedFramesLogonDialogGoesWithItAndItsQuitOnAReopenedFrameEndsOnlyTheDialog) {
    hvtest::TempHome home;
    std::string out = FrameCase(
        "reopen", home, "[Servers]\nNames=oldhost,newhost,otherold\nLegacy Servers=oldhost,otherold\n");
    // While the dialog is up, the screen is insensitive and busy. Both ways of ending it, closing
    // the frame and Quit, must undo these two, or the frame would be left unable to take input.
    const char* lines[] = {
        "switching: dialog 1 sensitive 0 busy 1 switched 0 server oldhost\n",
        "closed: dialog 0 sensitive 1 busy 0 switched 0 server null\n",
        /* Reopened, the frame has no server, so its switch has no previous one. */
        "reopened: dialog 1 sensitive 0 busy 1 switched 0 server null\n",
        "quit: dialog 0 sensitive 1 busy 0 switched 0 server null\n",
    };
    for (const char* line : lines)
        EXPECT_NE(out.find(line), std::string::npos) << line << out;
    EXPECT_NE(out.find("destroyed null"), std::string::npos) << out;
}

TEST(Frame, ABrowserStartedFromADestroyedFrameRunsOnAndIsReapedWhenItEnds) {
    hvtest::TempHome home;
    // Tells the check program which browser to start. It is cleared after the run so that later
    // cases do not inherit it.
    setenv("HVSTUB_BROWSER", hvtest::BuiltProgram("hvguibrowserstub").c_str(), 1);
    std::string out = FrameCase("browsergone", home);
    unsetenv("HVSTUB_BROWSER");
    EXPECT_NE(out.find("browser: shown 1 open after 0\n"), std::string::npos) << out;
    EXPECT_NE(out.find("browser: ended 1 reaped 1\n"), std::string::npos) << out;
    EXPECT_NE(out.find("destroyed null"), std::string::npos) << out;
}

TEST(Frame, TheAccessControlWindowKeepsItsServerListUnmappedAndItsTitle) {
    hvtest::TempHome home;
    std::string out = FrameCase("access", home);
    EXPECT_NE(out.find("title Halvoren Access Control managed 0 1 slots comboInputSW comboInput AC_tabForm "
                       "ACTU_addUserButton\n"),
              std::string::npos)
        << out;
    std::string dump = hvtest::ReadFile(home.file("dump.1"));
    std::istringstream in(dump);
    // Both start false, so a widget missing from the dump fails the test and does not pass
    // unnoticed.
    bool listUnmapped = false, timeEmpty = false;
    for (std::string line; std::getline(in, line);) {
        // The tab after the name ends the path field, so the children of this widget, whose paths
        // go on after it, do not match.
        if (line.find(".comboInputSW\t") != std::string::npos)
            listUnmapped = line.find("\tviewable\t") == std::string::npos;
        // An empty label is followed at once by the next tab, or it ends the line. In the second
        // case the match stands seven characters from the end, the length of the tab and "label=".
        if (line.find(".AC_timeDate\t") != std::string::npos)
            timeEmpty =
                line.find("\tlabel=\t") != std::string::npos || line.find("\tlabel=") == line.size() - 7;
    }
    EXPECT_TRUE(listUnmapped) << dump;
    EXPECT_TRUE(timeEmpty) << dump;
}

TEST(Positions, TitlesThatDifferOnlyInCaseShareOneRecord) {
    hvtest::TempHome home;
    home.write("gui/bmps/README", "");
    std::string out = FrameCase("titles", home);
    ASSERT_NE(out.find("titles shown"), std::string::npos) << out;
    std::string file = home.file("gui/uxwin.pos"), bytes = hvtest::ReadFile(file);
    std::vector<int> jobs = Stored(file, "Jobs");
    ASSERT_EQ(jobs.size(), 7u) << "no record for Jobs";
    // The NUL is added as a character, since a literal would be cut at it. With the NUL the search
    // looks for a stored title and not for the letters alone.
    EXPECT_EQ(bytes.find(std::string("JOBS") + '\0'), std::string::npos) << "JOBS has a record of its own";
    /* The last move, of the JOBS window, is the one the shared record holds. */
    EXPECT_EQ(jobs[1], 300);
    EXPECT_EQ(jobs[2], 250);
}

/* A new home has no gui directory: the first move makes it, and the place is the window's
   again after a restart. */
TEST(Positions, APlaceSurvivesARestartOnANewHome) {
    // Unlike the other position tests, this one puts no file under gui, so the directory is not
    // there when the GUI starts.
    hvtest::GuiBench bench(Bench());
    ASSERT_TRUE(bench.Start());
    std::string id = MainShown(bench);
    ASSERT_FALSE(id.empty());
    const std::string file = bench.machine().home.file("gui/uxwin.pos");
    ASSERT_EQ(bench.x().Tool("xdotool", {"windowmove", id, "300", "200"}).status, 0);
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            std::vector<int> r = Stored(file, "Halvoren");
            return r.size() == 7 && r[1] == 300 && r[2] == 200;
        },
        std::chrono::seconds(10)))
        << GuiTrace(bench);
    EXPECT_EQ(GuiTrace(bench).find("Failed to save window size/positions to file"), std::string::npos);
    ASSERT_TRUE(bench.Relaunch(""));
    // The restarted GUI has a new X window, so its id is fetched again; the old one no longer
    // names anything.
    id = MainShown(bench);
    ASSERT_FALSE(id.empty());
    EXPECT_TRUE(hvtest::WaitFor([&] { return Left(bench, id) == 300; }, std::chrono::seconds(10)))
        << Left(bench, id);
}
