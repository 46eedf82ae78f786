// Every family of the administration GUI's screens as a new operator first meets it on a new
// server (a home the defaults ./run.sh writes make), in the real GUI on an Xvfb of the case's
// own: the logon, the main window, and then one after the other, by the main window's keys, the
// backup, restore, job management, log, device, media, status, client, domain, policy and
// reports screens, each at the size its layout gives. Once a screen has settled (its window
// sensitive and its widgets standing still), its widget dump and a screenshot are taken: every
// labelled control on show lies inside its window and no sibling on show overlaps it, every
// cell of a multi-column list stands under its title, a list with more rows than it shows has
// its vertical bar on show inside the window, and no message box is up. Before the log screen
// opens, a process of the server logs more entries than its list shows; tesseract reads the
// titles of the log list and of the job list off the screenshots.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/log.h"
#include "core/msgbase.h"
#include "core/procbase.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "hvtest.h"
#include "listlook.h"
#include "operatorroad.h"
#include "screenfit.h"

namespace {

using namespace std::chrono_literals;
using Lines = std::vector<std::vector<std::string>>;

struct Family {
    const char* name;
    const char* key; /* the main window's key that opens it */
    /* the words tesseract must read in the titles of the screen's list on show, "" for none */
    std::vector<const char*> titles;
};

const Family kFamilies[] = {
    {"backup", "b", {}},
    {"restore", "r", {}},
    {"job management", "j", {"Time", "Job", "Title", "Policy", "Type"}},
    {"log", "l", {"Warning", "Level", "Date", "Time", "Job", "Class", "Client", "Log", "Message"}},
    {"device", "d", {}},
    {"media", "m", {}},
    {"status", "s", {}},
    {"client", "c", {}},
    {"domain", "F6", {}},
    {"policy", "p", {}},
    {"reports", "F5", {}},
};

/* The entries a process of the server logs before the log screen first opens: more than the
   list shows at its size. */
constexpr int kLogged = 60;

std::string Field(const std::vector<std::string>& fields, const std::string& name) {
    for (size_t i = 10; i < fields.size(); i++)
        if (fields[i].rfind(name + "=", 0) == 0)
            return fields[i].substr(name.size() + 1);
    return "";
}

/* Tail - a dump path without the root shell's name, as GuiBench::Take keys it */
std::string Tail(const std::string& path) {
    const size_t dot = path.find('.');
    return dot == std::string::npos ? "" : path.substr(dot);
}

const std::vector<std::string>* LineOf(const Lines& lines, const std::string& tail) {
    for (const std::vector<std::string>& f : lines)
        if (Tail(f[0]) == tail)
            return &f;
    return nullptr;
}

/* ScreensOnShow - the top-level shells of the dump on show, by their tails (".LG_logShell") */
std::vector<std::string> ScreensOnShow(const Lines& lines) {
    std::vector<std::string> shown;
    for (const std::vector<std::string>& f : lines) {
        const std::string tail = Tail(f[0]);
        if (!tail.empty() && tail.find('.', 1) == std::string::npos && f[1] == "TopLevelShell" &&
            f[3] == "viewable")
            shown.push_back(tail);
    }
    return shown;
}

/* Below - the lines of the shell and of everything below it */
Lines Below(const Lines& lines, const std::string& shell) {
    Lines out;
    for (const std::vector<std::string>& f : lines) {
        const std::string tail = Tail(f[0]);
        if (tail == shell || tail.rfind(shell + ".", 0) == 0)
            out.push_back(f);
    }
    return out;
}

/* Stance - where the window's widgets stand and whether they show: what settles */
std::string Stance(const Lines& window) {
    std::string s;
    for (const std::vector<std::string>& f : window)
        s += f[0] + " " + f[2] + f[3] + f[4] + " " + f[5] + "," + f[6] + "," + f[7] + "," + f[8] + "\n";
    return s;
}

/* Boxes - the message boxes on show, with their texts */
std::string Boxes(const Lines& lines) {
    std::string boxes;
    for (const std::vector<std::string>& f : lines)
        if (f[1] == "XmMessageBox" && f[3] == "viewable")
            boxes += Tail(f[0]) + " " + Field(f, "label") + "\n";
    return boxes;
}

/* Rows - the rows a multi-column list holds (its "rowN=" fields) */
int Rows(const std::vector<std::string>& list) {
    int rows = 0;
    static const std::regex row("row[0-9]+=.*");
    for (size_t i = 10; i < list.size(); i++)
        rows += std::regex_match(list[i], row) ? 1 : 0;
    return rows;
}

/* Log - kLogged entries at the job messages level, logged by a process of the server */
bool Log() {
    const int pid = hvtest::StartChild([] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Log writer", PROC_TAG_END))
            return 90;
        LogSetAddress(MsgLocalAddress());
        LogSetClass("Jobs");
        int failed = 0;
        for (int i = 0; i < kLogged; i++)
            failed += LogMessage(300000 + i, 48, nullptr, "entry %d of the first log screen", i) == 1 ? 0 : 1;
        ProcCleanup(0);
        return failed;
    });
    return hvtest::WaitExit(pid, 60s) == 0;
}

class ScreenFamilies : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::GuiBenchOptions options;
        options.servers = {"testhost"};
        bench_ = std::make_unique<hvtest::GuiBench>(options);
        defaults_ = operatorroad::ServerDefaults(bench_->machine());
        ASSERT_NE(defaults_, "") << "scripts/machine-defaults.sh failed";
        ASSERT_TRUE(bench_->Start()) << defaults_;
    }
    void TearDown() override {
        if (bench_ && HasFailure())
            bench_->x().Screenshot("screens-failed");
    }

    std::string GuiTrace() const {
        const std::string text = hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
        return text.size() > 6000 ? text.substr(text.size() - 6000) : text;
    }

    /* Settled - the dump once the shell is sensitive and its widgets stood still between two
       dumps in a row; empty when it never does */
    Lines Settled(const std::string& shell) {
        Lines now;
        std::string before;
        const bool settled = hvtest::WaitFor(
            [&] {
                now = bench_->TakeAll();
                const Lines window = Below(now, shell);
                const std::vector<std::string>* top = LineOf(now, shell);
                const std::string stance = Stance(window);
                const bool still =
                    top != nullptr && (*top)[4] == "1" && (*top)[3] == "viewable" && stance == before;
                before = stance;
                return still;
            },
            60s);
        return settled ? now : Lines{};
    }

    /* Check - the checks of one screen family on its settled dump, with its screenshot */
    void Check(const std::string& family, const std::string& shell, const Lines& lines,
               const std::vector<const char*>& titles) {
        SCOPED_TRACE(family + " (" + shell + ")");
        const std::string shot = "screens-" + std::regex_replace(family, std::regex(" "), "-");
        ASSERT_TRUE(bench_->x().Screenshot(shot));
        int root = -1, checked = 0;
        const std::vector<hvtest::FitWidget> widgets = hvtest::FitWidgetsOfDump(lines, shell, &root);
        ASSERT_GE(root, 0) << "no shell " << shell << " in the dump";
        const hvtest::FitBox window = widgets[size_t(root)].box;
        EXPECT_EQ(hvtest::FitFaults(widgets, root, &checked), "")
            << "window " << window.Text() << ", " << checked << " controls checked";
        EXPECT_GT(checked, 0);
        EXPECT_EQ(Boxes(lines), "") << GuiTrace();

        /* The multi-column lists on show: cells under titles, a bar for rows out of sight. */
        const std::vector<std::string>* read = nullptr;
        for (const std::vector<std::string>& f : Below(lines, shell)) {
            /* the list's form carries the description (its XmList inside repeats it) */
            if (f[3] != "viewable" || f[1] == "XmList" || Field(f, "heads").empty())
                continue;
            int shown = 0;
            EXPECT_EQ(hvtest::MisplacedCells(Field(f, "heads"), Field(f, "cells"), &shown), "") << Tail(f[0]);
            const int rows = Rows(f);
            if (rows > shown) {
                const std::vector<std::string>* bar =
                    LineOf(lines, Tail(f[0]) + ".wizzyListSW.VertScrollBar");
                ASSERT_NE(bar, nullptr) << Tail(f[0]);
                EXPECT_EQ((*bar)[3], "viewable")
                    << Tail(f[0]) << ": " << rows << " rows, " << shown << " shown";
                const hvtest::FitBox box{std::stoi((*bar)[5]), std::stoi((*bar)[6]), std::stoi((*bar)[7]),
                                         std::stoi((*bar)[8])};
                EXPECT_TRUE(window.Holds(box)) << "the bar " << box.Text() << " of " << Tail(f[0])
                                               << " stands outside the window " << window.Text();
            }
            if (read == nullptr)
                read = LineOf(lines, Tail(f[0]) + ".wizzyTitleClip");
        }
        if (titles.empty())
            return;
        ASSERT_NE(read, nullptr) << "no list on show";
        const std::string text =
            hvtest::ReadOff(bench_->x().ScreenshotPath(shot), std::stoi((*read)[5]), std::stoi((*read)[6]),
                            std::stoi((*read)[7]), std::stoi((*read)[8]));
        for (const char* word : titles)
            EXPECT_NE(text.find(word), std::string::npos) << word << " not read in: " << text;
    }

    std::unique_ptr<hvtest::GuiBench> bench_;
    std::string defaults_;
};

TEST_F(ScreenFamilies, EachFamilyFitsItsWindowAndListsReadAsTablesOnAFreshServer) {
    /* The logon, as the GUI first shows it. */
    Lines logon = Settled(".LGN_logonShell");
    ASSERT_FALSE(logon.empty()) << GuiTrace();
    Check("logon", ".LGN_logonShell", logon, {});

    ASSERT_TRUE(hvtest::LogOnThroughDialog(*bench_, "admin", "")) << GuiTrace();
    std::string main;
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return !(main = hvtest::MainWindowId(*bench_, "Halvoren Logon")).empty(); }));
    ASSERT_TRUE(hvtest::MainWindowUnbusied(*bench_, 30s)) << GuiTrace();
    Lines shown = Settled("");
    ASSERT_FALSE(shown.empty()) << GuiTrace();
    Check("main window", "", shown, {});

    for (const Family& family : kFamilies) {
        SCOPED_TRACE(family.name);
        if (std::string(family.name) == "log") {
            ASSERT_TRUE(Log());
        }
        ASSERT_TRUE(hvtest::Xdo(*bench_, {"key", "--window", main, family.key}));
        std::string shell;
        ASSERT_TRUE(hvtest::WaitFor(
            [&] {
                const std::vector<std::string> screens = ScreensOnShow(bench_->TakeAll());
                shell = screens.empty() ? "" : screens[0];
                return !shell.empty();
            },
            30s))
            << "no screen opened\n"
            << GuiTrace();
        Lines lines = Settled(shell);
        ASSERT_FALSE(lines.empty()) << shell << " never settled\n" << GuiTrace();
        if (std::string(family.name) == "log") {
            /* the entries logged are all in the list before it is judged */
            ASSERT_TRUE(hvtest::WaitFor(
                [&] {
                    lines = Settled(shell);
                    for (const std::vector<std::string>& f : Below(lines, shell))
                        if (!Field(f, "heads").empty() && Rows(f) >= kLogged)
                            return true;
                    return false;
                },
                60s))
                << GuiTrace();
        }
        Check(family.name, shell, lines, family.titles);
        /* closed as the window manager closes it, so the next screen is the only one on show */
        const std::vector<std::string>* top = LineOf(lines, shell);
        ASSERT_NE(top, nullptr);
        ASSERT_TRUE(bench_->x().WmClose((*top)[9]));
        ASSERT_TRUE(hvtest::WaitFor([&] { return ScreensOnShow(bench_->TakeAll()).empty(); }, 30s))
            << shell << " did not close";
    }
}

} // namespace
