/* The log, device management and media management screens on the GUI bench with the real
   auditor and log daemon: key l opens "Halvoren Logs", which shows the entries a process of
   the server logged and goes on adding new ones once live; a level the catalogue does not know
   shows as "Unknown Warning Level"; a text filter keeps only the entries that hold its text,
   and unticked shows them all again on the next Apply; a dump of
   the list (the admin holds "DUMP_LOGS") covers exactly its rows, judged by awk over the log
   daemon's text dump; a dump name that is not a bare name writes nothing and shows the log
   daemon's refusal; the purge dialog opens at 70 days before today as date gives it. Keys d
   and m open five device and five media management screens at most: a sixth warns and rings.
   A user without the log privileges is refused a dump and a purge. Against the real media
   manager with two disk-file libraries the device screen shows both, refreshes one request at
   a time, and asks the log daemon once for the device logs of the configured days; the
   server's version decides whether opening it would configure a device. Its Auto-Configure
   Device entry finds the virtual library the client's device scan reports, and adds it named,
   with both its drives, to the real media manager, or, told not to ask again, leaves it to the
   media manager to ignore; in the namespace lab it finds the library on a client and puts each
   drive into its bay as that client and a second one see it. The views' default
   methods are those the server's installation step (hvaddviewmethods) gives it. */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <regex>
#include <tuple>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "core/objserial.h"
#include "core/objwrappers.h"
#include "../../../../../mediamanager/tests/medfixture.h"
#include "../../../../../mediamanager/tests/real/drivetree.h"
#include "avptest.h"
#include "core/log.h"
#include "core/msgbase.h"
#include "core/procbase.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "listlook.h"
#include "netmachines.h"
#include "plugin/plgpit.h"
#include "privseed.h"
#include "realmedmgr.h"

namespace {

const char kAdminPassword[] = "abcd";
const char kUser[] = ".LGN_logonShell.LGN_logonShellForm.LGN_userTxtField";
const char kList[] = ".LG_logShell.form.form18.LG_tabForm.wizzy";
const char kDumpTool[] = ".LG_logShell.form.LG_toolbarFrame.form1.LG_toolDumpButton";
const char kDumpName[] = ".LG_logShell.LG_dumpShell.dumpDialog.form13.input";
const char kDumpOk[] = ".LG_logShell.LG_dumpShell.dumpDialog.LG_dumpOkBut";
const char kFilterTool[] = ".LG_logShell.form.LG_toolbarFrame.form1.LG_toolFilterButton";
const char kTextCheck[] = ".LG_logShell.LG_logFilterShell.filterDialog.LG_textFrame.form19.LG_textFilterChk";
const char kTextField[] = ".LG_logShell.LG_logFilterShell.filterDialog.LG_textFrame.form19.input";
const char kApply[] = ".LG_logShell.LG_logFilterShell.filterDialog.form20.rowcol3.LG_applyBut";
const char kNotice[] = ".LG_logShell.LG_logFilterShell.informationBox_popup.informationBox";

/* Started with HVTEST_GUILOGS_SEED naming a password, this program gives the admin of
   $HVHOME's users.bin that password and ends. */
struct SeedAdmin {
    SeedAdmin() { hvtest::SeedAdminAtStart("HVTEST_GUILOGS_SEED"); }
};
SeedAdmin gSeedAdmin;

struct Entry {
    int32_t id;
    int32_t level;
    std::string text;
    std::string context = ""; /* a text the entry carries, none when empty */
    std::string logClass = "Jobs";
};

/* Logged - the entries sent to the machine's log daemon by a process of its own, in their classes */
bool Logged(const std::vector<Entry>& entries) {
    int pid = hvtest::StartChild([entries] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Log writer", PROC_TAG_END))
            return 90;
        LogSetAddress(MsgLocalAddress());
        int failed = 0;
        for (const Entry& e : entries) {
            LogSetClass(e.logClass.c_str());
            ObjStringO* context = e.context.empty() ? nullptr : ObjStringNew(e.context.c_str());
            failed +=
                LogMessageWithContext(e.id, e.level, nullptr, context, "%s", e.text.c_str()) == 1 ? 0 : 1;
            ObjRelease(&context);
        }
        ProcCleanup(0);
        return failed;
    });
    return hvtest::WaitExit(pid, std::chrono::seconds(60)) == 0;
}

using hvtest::Xdo;

/* Widget - the dump line of the first widget whose path ends so */
std::vector<std::string> Widget(const hvtest::GuiDump& dump, const std::string& tail) {
    for (const auto& [path, fields] : dump)
        if (path.size() >= tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
            return fields;
    return {};
}

std::string Field(const std::vector<std::string>& line, const std::string& name) {
    for (const std::string& f : line)
        if (f.rfind(name + "=", 0) == 0)
            return f.substr(name.size() + 1);
    return "";
}

/* Rows - a log list's rows, each its six column texts */
std::vector<std::vector<std::string>> Rows(hvtest::GuiBench& bench, const std::string& list = kList) {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> line = Widget(bench.Take(), list);
    for (int r = 0;; r++) {
        std::string row = Field(line, "row" + std::to_string(r));
        if (row.empty())
            break;
        row = row.substr(0, row.find('/', row.rfind('|')));
        std::vector<std::string> columns;
        size_t start = 0;
        for (size_t bar = row.find('|'); columns.size() < 5 && bar != std::string::npos;
             bar = row.find('|', start)) {
            columns.push_back(row.substr(start, bar - start));
            start = bar + 1;
        }
        columns.push_back(row.substr(start));
        rows.push_back(columns);
    }
    return rows;
}

bool HasRow(hvtest::GuiBench& bench, const std::string& text) {
    for (const auto& row : Rows(bench))
        if (row.size() == 6 && row[5] == text)
            return true;
    return false;
}

/* Paths - the dumped widgets whose path holds the text, with their state, for a failure's note */
std::string Paths(hvtest::GuiBench& bench, const std::string& part) {
    std::string out;
    for (const auto& [path, fields] : bench.Take())
        if (path.find(part) != std::string::npos)
            out += path + " " + (fields.size() > 3 ? fields[3] : "") + " " + Field(fields, "label") + "\n";
    return out;
}

bool ClickOn(hvtest::GuiBench& bench, const std::string& path) {
    std::vector<std::string> w = Widget(bench.Take(), path);
    if (w.size() < 9)
        return false;
    int x = std::stoi(w[5]) + std::stoi(w[7]) / 2, y = std::stoi(w[6]) + std::stoi(w[8]) / 2;
    return Xdo(bench, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
           Xdo(bench, {"click", "1"});
}

bool Shown(hvtest::GuiBench& bench, const std::string& path) {
    return hvtest::WaitFor([&] {
        std::vector<std::string> w = Widget(bench.Take(), path);
        return w.size() > 3 && w[3] == "viewable";
    });
}

/* Typed - a text field emptied and the text typed into it */
bool Typed(hvtest::GuiBench& bench, const std::string& path, const std::string& text) {
    return ClickOn(bench, path) && Xdo(bench, {"key", "End"}) &&
           Xdo(bench, {"key", "--repeat", "30", "BackSpace"}) &&
           Xdo(bench, {"type", "--delay", "30", text}) &&
           hvtest::WaitFor([&] { return Field(Widget(bench.Take(), path), "value") == text; });
}

bool LogOn(hvtest::GuiBench& bench, const std::string& account, const std::string& password) {
    return hvtest::WaitFor(
               [&] {
                   return Xdo(bench, {"search", "--onlyvisible", "--name", "^Halvoren Logon$"});
               },
               std::chrono::seconds(30)) &&
           ClickOn(bench, kUser) && Xdo(bench, {"key", "End"}) &&
           Xdo(bench, {"key", "--repeat", "20", "BackSpace"}) &&
           Xdo(bench, {"type", "--delay", "30", account}) && Xdo(bench, {"key", "Tab"}) &&
           Xdo(bench, {"type", "--delay", "30", password}) && Xdo(bench, {"key", "Return"}) &&
           hvtest::WaitFor([&] {
               return bench.Has(bench.Take(), ".form.MN_botForm.MN_logonNameFrame.MN_logonNameLabel",
                                "label=Logon : " + account);
           });
}

/* Texts - the Log Message column of every row */
std::vector<std::string> Texts(hvtest::GuiBench& bench) {
    std::vector<std::string> texts;
    for (const auto& row : Rows(bench))
        texts.push_back(row.size() == 6 ? row[5] : "");
    std::sort(texts.begin(), texts.end());
    return texts;
}

std::string Shell(const std::string& command) {
    return hvtest::RunProgram("/bin/sh", {"-c", command}).out;
}

/* Windows - the mapped windows of a title */
size_t Windows(hvtest::GuiBench& bench, const std::string& title) {
    std::string out = bench.x().Tool("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"}).out;
    return static_cast<size_t>(std::count(out.begin(), out.end(), '\n'));
}

std::vector<std::string> Split(const std::string& text) {
    std::vector<std::string> lines;
    for (size_t at = 0, end; at < text.size(); at = end + 1) {
        end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        lines.push_back(text.substr(at, end - at));
    }
    return lines;
}

/* Lines - the lines of a text that hold the part */
std::string Lines(const std::string& text, const std::string& part) {
    std::string out;
    for (const std::string& line : Split(text))
        if (line.find(part) != std::string::npos)
            out += line + "\n";
    return out;
}

/* Count - how often the text stands in the other */
size_t Count(const std::string& in, const std::string& text) {
    size_t n = 0;
    for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1))
        n++;
    return n;
}

class OperatorScreens : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::GuiBenchOptions options;
        options.servers = {"testhost"};
        options.logDaemon = true;
        options.files = {{"config/privileges.cfg",
                          hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg")},
                         {"config/clientlist.txt", "testhost\n"}};
        Prepare(options);
        if (HasFatalFailure())
            return;
        bench_ = std::make_unique<hvtest::GuiBench>(options);
        ASSERT_TRUE(avptest::SeedHome(bench_->machine().home.path(), "HVTEST_GUILOGS_SEED", kAdminPassword));
        ASSERT_NO_FATAL_FAILURE(Seed(bench_->machine().home.path()));
        ASSERT_TRUE(bench_->Start());
        ASSERT_TRUE(LogOn(*bench_, account_, password_))
            << hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
        ASSERT_TRUE(hvtest::WaitFor([&] {
            std::string out =
                bench_->x().Tool("xdotool", {"search", "--onlyvisible", "--name", "^Halvoren$"}).out;
            main_ = out.substr(0, out.find('\n'));
            return !main_.empty();
        })) << "no main window";
    }
    /* Prepare - a case's own options of the bench; Seed - its home before the start */
    virtual void Prepare(hvtest::GuiBenchOptions&) {}
    virtual void Seed(const std::string&) {}
    void TearDown() override {
        if (bench_ && HasFailure())
            bench_->x().Screenshot(std::string("logs-failed-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    /* Press - the main window's key until the n-th window of the title is up: a key that
       reaches the window while it is still busy from the logon is dropped */
    bool Press(const char* key, const std::string& title, size_t n) {
        for (int attempt = 0; attempt < 4; attempt++) {
            if (Windows(*bench_, title) + 1 == n && !Xdo(*bench_, {"key", "--window", main_, key}))
                return false;
            if (hvtest::WaitFor([&] { return Windows(*bench_, title) >= n; }, std::chrono::seconds(10)))
                return Windows(*bench_, title) == n;
        }
        return false;
    }
    /* Opened - key l and the window's list on show */
    bool Opened() { return Press("l", "Halvoren Logs", 1) && Shown(*bench_, kList); }
    /* GuiTrace - the GUI's trace lines of the log screen, its requests and the shared services */
    std::string GuiTrace() {
        std::string out, trace = hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
        for (size_t at = 0, end; at < trace.size(); at = end + 1) {
            end = trace.find('\n', at);
            if (end == std::string::npos)
                end = trace.size();
            std::string line = trace.substr(at, end - at);
            for (const char* module :
                 {"LOGSCRN", "DEVMGMT", "MEDMGMT", "GUIUTIL", "GUICOMS :", "XCTL", " GUI "})
                if (line.find(module) != std::string::npos && line.find("FILE") == std::string::npos)
                    out += line + "\n";
        }
        return out.size() > 6000 ? out.substr(out.size() - 6000) : out;
    }
    std::unique_ptr<hvtest::GuiBench> bench_;
    std::string main_;
    std::string account_ = "admin", password_ = kAdminPassword;
};

TEST_F(OperatorScreens, ShowsTheServersEntriesThenLiveOnesAndAnUnknownLevelWithoutItsName) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Logged({{100001, 48, "first stored entry"},
                        {100002, 127, "entry of an unknown level"},
                        {100003, 16, "background entry below the filter"}}));
    ASSERT_TRUE(Opened()) << GuiTrace();
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return HasRow(bench, "entry of an unknown level"); }, std::chrono::seconds(30)))
        << GuiTrace();
    EXPECT_TRUE(HasRow(bench, "first stored entry"));
    /* Job Messages is the default level: a background entry is below it. */
    EXPECT_FALSE(HasRow(bench, "background entry below the filter"));
    for (const auto& row : Rows(bench)) {
        if (row[5] == "entry of an unknown level") {
            EXPECT_EQ(row[0], "Unknown Warning Level");
            EXPECT_EQ(row[3], "Jobs");
        }
        if (row[5] == "first stored entry") {
            EXPECT_EQ(row[0], std::string(LogGetWarningLevelString(48)));
        }
    }
    bench.x().Screenshot("logs-stored");
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return GuiTrace().find("Rx going live") != std::string::npos ||
               GuiTrace().find("logs to add") != std::string::npos;
    }));
    ASSERT_TRUE(Logged({{100004, 80, "entry written while live"}}));
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return HasRow(bench, "entry written while live"); }, std::chrono::seconds(30)))
        << GuiTrace();
    bench.x().Screenshot("logs-live");
}

/* The log list reads as a table: every cell of the shown rows stands under its title, however
   long the level or client text, and a list of more rows than it shows has its vertical bar
   inside the window; tesseract reads the titles off the screen; a larger window shows more rows
   and the cells still stand under their titles. */
TEST_F(OperatorScreens, TheLogListsCellsStandUnderTheirTitlesWithAScrollBarInsideTheWindow) {
    hvtest::GuiBench& bench = *bench_;
    std::vector<Entry> entries;
    for (int i = 0; i < 30; i++)
        entries.push_back({200000 + i, i % 5 ? 48 : 127, "table entry " + std::to_string(i) + " of the log list"});
    ASSERT_TRUE(Logged(entries));
    ASSERT_TRUE(Opened()) << GuiTrace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return Rows(bench).size() >= 30; }, std::chrono::seconds(30)))
        << GuiTrace();
    const std::string bar = std::string(kList) + ".wizzyListSW.VertScrollBar";
    auto check = [&](const std::string& when, int* shown) {
        SCOPED_TRACE(when);
        hvtest::GuiDump dump = bench.Take();
        std::vector<std::string> list = Widget(dump, kList);
        EXPECT_EQ(hvtest::MisplacedCells(Field(list, "heads"), Field(list, "cells"), shown), "");
        std::vector<std::string> shell = Widget(dump, ".LG_logShell"), scroll = Widget(dump, bar);
        ASSERT_GE(scroll.size(), 9u);
        ASSERT_GE(shell.size(), 9u);
        EXPECT_EQ(scroll[3], "viewable") << "no vertical bar for more rows than the list shows";
        EXPECT_LE(std::stoi(scroll[5]) + std::stoi(scroll[7]), std::stoi(shell[5]) + std::stoi(shell[7]))
            << "the vertical bar stands outside the window";
    };
    int shown = 0;
    ASSERT_NO_FATAL_FAILURE(check("as opened", &shown));
    EXPECT_GT(shown, 0);
    EXPECT_LT(shown, 30) << "every row shown: nothing to scroll";

    bench.x().Screenshot("logs-table");
    std::vector<std::string> titles = Widget(bench.Take(), std::string(kList) + ".wizzyTitleClip");
    ASSERT_GE(titles.size(), 9u);
    std::string read = hvtest::ReadOff(bench.x().ScreenshotPath("logs-table"), std::stoi(titles[5]),
                                       std::stoi(titles[6]), std::stoi(titles[7]), std::stoi(titles[8]));
    for (const char* word : {"Warning", "Level", "Date", "Time", "Job", "Class", "Client", "Log", "Message"})
        EXPECT_NE(read.find(word), std::string::npos) << word << " not read in: " << read;

    std::string window = bench.x().Tool("xdotool", {"search", "--onlyvisible", "--name", "^Halvoren Logs$"}).out;
    window = window.substr(0, window.find('\n'));
    ASSERT_TRUE(Xdo(bench, {"windowsize", window, "1100", "800"}));
    ASSERT_TRUE(hvtest::WaitFor([&] {
        std::vector<std::string> list = Widget(bench.Take(), kList);
        return list.size() > 8 && std::stoi(list[7]) > 900 && std::stoi(list[8]) > 500;
    })) << "the list did not follow its window";
    int more = 0;
    ASSERT_NO_FATAL_FAILURE(check("resized", &more));
    EXPECT_GT(more, shown) << "a taller window shows no more rows";
    bench.x().Screenshot("logs-table-resized");
}

/* The log daemon's text dump read by awk: as many records as rows, from the first row to the last. */
TEST_F(OperatorScreens, ATextDumpCoversExactlyTheListsRowsAndANameThatIsNotBareWritesNothing) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(
        Logged({{100011, 48, "dumped one"}, {100012, 80, "dumped two"}, {100013, 96, "dumped three"}}));
    ASSERT_TRUE(Opened()) << GuiTrace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return HasRow(bench, "dumped three"); }, std::chrono::seconds(30)))
        << GuiTrace();
    const std::vector<std::vector<std::string>> rows = Rows(bench);
    ASSERT_FALSE(rows.empty());

    ASSERT_TRUE(ClickOn(bench, kDumpTool));
    ASSERT_TRUE(Shown(bench, kDumpName)) << Paths(bench, "LG_dump") << Paths(bench, "Box") << GuiTrace();
    ASSERT_TRUE(Typed(bench, kDumpName, "d1"));
    ASSERT_TRUE(ClickOn(bench, ".LG_logShell.LG_dumpShell.dumpDialog.form13.radioBox3.LG_dumpTextRad") ||
                Xdo(bench, {"key", "Tab"}));
    ASSERT_TRUE(ClickOn(bench, kDumpOk));
    ASSERT_TRUE(Shown(bench, kNotice)) << GuiTrace();
    bench.x().Screenshot("logs-dumped");
    std::string file;
    for (const auto& e : std::filesystem::recursive_directory_iterator(bench.machine().home.path()))
        if (e.path().filename() == "d1")
            file = e.path().string();
    ASSERT_FALSE(file.empty()) << "no dump d1";
    EXPECT_NE(hvtest::TraceTextIn(bench.machine().home.path(), "hvlogdaemon").find("Got a message 2605 "),
              std::string::npos);
    /* A banner, an empty line, then one line of six tab-separated fields a record. */
    EXPECT_EQ(
        Shell("awk -F'\\t' 'NR > 2 && NF == 6 { n++ } END { print n + 0 }' '" + file + "' | tr -d '\\n'"),
        std::to_string(rows.size()))
        << hvtest::ReadFile(file);
    EXPECT_EQ(Shell("awk -F'\\t' 'NR > 2 && NF == 6 { if (!f) f = $6; l = $6 } END { print f \"|\" l }' '" +
                    file + "' | tr -d '\\n'"),
              rows.front()[5] + "|" + rows.back()[5])
        << hvtest::ReadFile(file);

    ASSERT_TRUE(ClickOn(bench, std::string(kNotice) + ".OK"));
    ASSERT_TRUE(hvtest::WaitFor([&] {
        std::vector<std::string> box = Widget(bench.Take(), kNotice);
        return box.size() < 4 || box[3] != "viewable";
    }));
    ASSERT_TRUE(ClickOn(bench, kDumpTool));
    ASSERT_TRUE(Shown(bench, kDumpName));
    ASSERT_TRUE(Typed(bench, kDumpName, "../x"));
    ASSERT_TRUE(ClickOn(bench, kDumpOk));
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return Field(Widget(bench.Take(), kNotice), "label").find("Failed to export logs to file.") !=
               std::string::npos;
    })) << GuiTrace();
    EXPECT_FALSE(std::filesystem::exists(bench.machine().home.file("logs/x")));
    EXPECT_FALSE(std::filesystem::exists(bench.machine().home.file("x")));
    ASSERT_TRUE(ClickOn(bench, std::string(kNotice) + ".OK"));
    ASSERT_TRUE(hvtest::WaitFor([&] {
        std::vector<std::string> box = Widget(bench.Take(), kNotice);
        return box.size() < 4 || box[3] != "viewable";
    }));
}

/* A binary dump read back as the log source: its entries and no later one, and the list never
   goes live on a dump. */
TEST_F(OperatorScreens, ALogFileSpecifiedShowsTheDumpsEntriesAndNeverGoesLive) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Logged({{100061, 48, "kept one"}, {100062, 80, "kept two"}}));
    ASSERT_TRUE(Opened()) << GuiTrace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return HasRow(bench, "kept two"); }, std::chrono::seconds(30)));
    const std::vector<std::string> dumped = Texts(bench);
    ASSERT_TRUE(ClickOn(bench, kDumpTool));
    ASSERT_TRUE(Shown(bench, kDumpName)) << GuiTrace();
    ASSERT_TRUE(Typed(bench, kDumpName, "d1"));
    ASSERT_TRUE(ClickOn(bench, kDumpOk)); /* Binary, the dialog's default */
    ASSERT_TRUE(Shown(bench, kNotice)) << GuiTrace();
    ASSERT_TRUE(ClickOn(bench, std::string(kNotice) + ".OK"));
    ASSERT_TRUE(hvtest::WaitFor([&] {
        std::vector<std::string> box = Widget(bench.Take(), kNotice);
        return box.size() < 4 || box[3] != "viewable";
    }));
    ASSERT_TRUE(Logged({{100063, 80, "written after the dump"}}));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return HasRow(bench, "written after the dump"); }, std::chrono::seconds(30)));

    const std::string dialog = ".LG_logShell.LG_sourceShell.sourceDialog";
    bool opened = false;
    for (int attempt = 0; attempt < 3 && !opened; attempt++) {
        if (attempt > 0)
            Xdo(bench, {"key", "Escape"});
        opened = ClickOn(bench, ".LG_logShell.form.LG_menuBar.LG_optionscascade") &&
                 Shown(bench, "LG_menuPurgeButton.LG_menuSourceButton") &&
                 ClickOn(bench, "LG_menuPurgeButton.LG_menuSourceButton") && Shown(bench, dialog);
    }
    ASSERT_TRUE(opened) << Paths(bench, "LG_sourceShell") << GuiTrace();
    const std::string list = dialog + ".form15.inputSW.input";
    ASSERT_TRUE(hvtest::WaitFor([&] { return Field(Widget(bench.Take(), list), "items") == "d1.hlg"; }))
        << Paths(bench, "LG_sourceShell");
    bench.x().Screenshot("logs-source");
    std::vector<std::string> w = Widget(bench.Take(), list);
    ASSERT_GE(w.size(), 9u);
    ASSERT_TRUE(Xdo(bench, {"mousemove", "--sync", std::to_string(std::stoi(w[5]) + 20),
                            std::to_string(std::stoi(w[6]) + 10)}) &&
                Xdo(bench, {"click", "1"}));
    /* The log daemon names its binary dumps with their extension. */
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return Field(Widget(bench.Take(), dialog + ".form15.input"), "value") == "d1.hlg";
    })) << Paths(bench, "LG_sourceShell");
    auto goneLive = [&] {
        return Count(hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay"), "Rx going live");
    };
    const size_t live = goneLive();
    ASSERT_TRUE(ClickOn(bench, dialog + ".LG_sourceSourceOkBut"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Texts(bench) == dumped; }, std::chrono::seconds(30)))
        << GuiTrace();
    EXPECT_TRUE(hvtest::WaitFor([&] {
        return hvtest::TraceTextIn(bench.machine().home.path(), "hvlogdaemon")
                   .find("Using caller-specified logfile 'd1.hlg'") != std::string::npos;
    }));
    /* Read from the dump, the list takes no new entry. */
    ASSERT_TRUE(Logged({{100064, 80, "written while the dump is shown"}}));
    EXPECT_FALSE(hvtest::WaitFor([&] { return HasRow(bench, "written while the dump is shown"); },
                                 std::chrono::seconds(3)));
    EXPECT_EQ(Texts(bench), dumped);
    EXPECT_EQ(goneLive(), live);
    bench.x().Screenshot("logs-from-dump");
}

TEST_F(OperatorScreens, ThePurgeDialogOpensSeventyDaysBeforeTheDomainsDate) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Opened()) << GuiTrace();
    ASSERT_TRUE(ClickOn(bench, ".LG_logShell.form.LG_menuBar.LG_optionscascade"));
    ASSERT_TRUE(Shown(bench, "LG_menuPurgeButton.LG_menuPurgeButton")) << Paths(bench, "LG_menu");
    ASSERT_TRUE(ClickOn(bench, "LG_menuPurgeButton.LG_menuPurgeButton"));
    ASSERT_TRUE(Shown(bench, ".LG_logShell.LG_purgeShell.purgeDialog")) << GuiTrace();
    std::string shown;
    ASSERT_TRUE(hvtest::WaitFor([&] {
        for (const auto& [path, fields] : bench.Take())
            if (path.find(".LG_purgeShell.") != std::string::npos && !Field(fields, "date").empty())
                shown = Field(fields, "date");
        return !shown.empty();
    })) << Paths(bench, "LG_purgeShell");
    bench.x().Screenshot("logs-purge");
    /* The bench's server is its own time server's peer without an offset: the domain's date is
       the local one, in the bench's zone. */
    EXPECT_EQ(shown, Shell("TZ=UTC date -d '70 days ago' '+%Y-%m-%d' | tr -d '\\n'"));
}

TEST_F(OperatorScreens, ATextFilterKeepsTheEntriesThatHoldItAndUntickedShowsThemAllAgain) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Logged({{100021, 48, "disk full on drive one"},
                        {100022, 48, "tape loaded"},
                        {100023, 80, "Disk FULL again"}}));
    ASSERT_TRUE(Opened()) << GuiTrace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return HasRow(bench, "Disk FULL again"); }, std::chrono::seconds(30)));
    const std::vector<std::string> all = Texts(bench);
    ASSERT_TRUE(ClickOn(bench, kFilterTool));
    ASSERT_TRUE(Shown(bench, kTextCheck)) << Paths(bench, "LG_textFrame");
    ASSERT_TRUE(ClickOn(bench, kTextCheck));
    ASSERT_TRUE(Typed(bench, kTextField, "disk full"));
    ASSERT_TRUE(ClickOn(bench, kApply));
    /* The match ignores case. */
    const std::vector<std::string> kept = {"Disk FULL again", "disk full on drive one"};
    EXPECT_TRUE(hvtest::WaitFor([&] { return Texts(bench) == kept; }, std::chrono::seconds(30)))
        << GuiTrace();
    bench.x().Screenshot("logs-text-filter");
    /* A text that no entry holds adds no row. */
    ASSERT_TRUE(Typed(bench, kTextField, "nothing holds this"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return ClickOn(bench, kApply) && Texts(bench).empty(); },
                                std::chrono::seconds(30)));
    ASSERT_TRUE(ClickOn(bench, kTextCheck));
    ASSERT_TRUE(hvtest::WaitFor([&] { return ClickOn(bench, kApply) && Texts(bench) == all; },
                                std::chrono::seconds(30)))
        << GuiTrace();
}

/* A "to" time names its whole minute: an entry of hh:mm:ss shows with "to" hh:mm and not with
   the minute before. The time input's arrows step its minute, the field that has the focus
   first; the dump's last field of the time's form is its minute. */
TEST_F(OperatorScreens, AToTimeTakesItsWholeMinuteAndTheMinuteBeforeLeavesTheEntryOut) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Logged({{100071, 80, "entry at the end of the span"}}));
    ASSERT_TRUE(Opened()) << GuiTrace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return HasRow(bench, "entry at the end of the span"); },
                                std::chrono::seconds(30)));
    int minute = -1, second = -1;
    for (const auto& row : Rows(bench)) {
        std::smatch m;
        if (row[5] == "entry at the end of the span" &&
            std::regex_search(row[1], m, std::regex("\\d\\d:(\\d\\d):(\\d\\d)"))) {
            minute = std::stoi(m[1]);
            second = std::stoi(m[2]);
        }
    }
    ASSERT_GE(minute, 0) << "no time in the row";
    if (minute == 0)
        GTEST_SKIP() << "the minute before wraps within the hour";
    const std::string toMinute = ".LG_dateToFrame.form6.form4.input";
    const std::string down = "LG_toTimeDownBut";
    auto shownMinute = [&] {
        const std::string v = Field(Widget(bench.Take(), toMinute), "value");
        return v.empty() ? -1 : std::stoi(v);
    };
    ASSERT_TRUE(ClickOn(bench, kFilterTool));
    ASSERT_TRUE(Shown(bench, toMinute)) << Paths(bench, "LG_dateTo");
    ASSERT_TRUE(ClickOn(bench, "LG_toDateRad"));
    auto ended = [&] {
        return Count(hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay"), "Rx end of request");
    };
    struct Case {
        int to;
        bool shown;
    };
    for (const Case& c : {Case{minute, true}, Case{minute - 1, false}}) {
        for (int steps = 0; steps < 5 && shownMinute() > c.to; steps++) {
            const int before = shownMinute();
            ASSERT_TRUE(ClickOn(bench, down));
            ASSERT_TRUE(hvtest::WaitFor([&] { return shownMinute() == before - 1; }))
                << Paths(bench, "form4");
        }
        ASSERT_EQ(shownMinute(), c.to) << Paths(bench, "form4");
        /* A span with an end is answered in full and then ended: the list is complete then. */
        const size_t before = ended();
        ASSERT_TRUE(ClickOn(bench, kApply));
        ASSERT_TRUE(hvtest::WaitFor([&] { return ended() > before; }, std::chrono::seconds(30)))
            << GuiTrace();
        EXPECT_EQ(HasRow(bench, "entry at the end of the span"), c.shown)
            << "to minute " << c.to << ", entry at " << minute << ":" << second << "\n"
            << GuiTrace();
        bench.x().Screenshot(std::string("logs-to-") + (c.shown ? "its-minute" : "the-minute-before"));
    }
}

/* Cwd - where a process works */
std::string Cwd(int pid) {
    std::error_code error;
    return std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/cwd", error).string();
}

TEST_F(OperatorScreens, AnEntrysContextTextIsShownAndSavedOverAFileOfTheDumpDirectory) {
    hvtest::GuiBench& bench = *bench_;
    const std::string context = "Drive 1 reported:\nsense key 3, medium error";
    ASSERT_TRUE(Logged({{100031, 80, "entry with a context", context}}));
    std::filesystem::create_directories(bench.machine().home.file("dump"));
    bench.machine().home.write("dump/context.txt", "an older and much longer text that the save replaces\n");
    const std::string cwd = Cwd(bench.guiPid());
    ASSERT_FALSE(cwd.empty());
    ASSERT_TRUE(Opened()) << GuiTrace();
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return HasRow(bench, "entry with a context"); }, std::chrono::seconds(30)));
    std::vector<std::string> list = Widget(bench.Take(), std::string(kList) + ".wizzyListSW.wizzyList");
    ASSERT_GE(list.size(), 9u) << Paths(bench, "wizzy");
    const int x = std::stoi(list[5]) + 40, y = std::stoi(list[6]) + 8;
    ASSERT_TRUE(Xdo(bench, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
                Xdo(bench, {"click", "--repeat", "2", "--delay", "80", "1"}));
    const std::string view = ".LG_logShell.LG_tagViewShell.tagViewDialog";
    ASSERT_TRUE(Shown(bench, view)) << Paths(bench, "LG_tagView") << GuiTrace();
    bench.x().Screenshot("logs-context");
    ASSERT_TRUE(ClickOn(bench, view + ".rowcol1.LG_tagViewTagSaveBut"));
    const std::string name = ".LG_saveTagShell.saveTagDialog.LG_tagFileNameInput";
    ASSERT_TRUE(Shown(bench, name)) << Paths(bench, "LG_saveTag");
    ASSERT_TRUE(Typed(bench, name, "context.txt"));
    ASSERT_TRUE(ClickOn(bench, ".LG_saveTagShell.saveTagDialog.rowcol4.LG_tagFileOkBut"));
    EXPECT_TRUE(hvtest::WaitFor([&] {
        return hvtest::ReadFile(bench.machine().home.file("dump/context.txt")) == context;
    })) << hvtest::ReadFile(bench.machine().home.file("dump/context.txt"));
    EXPECT_EQ(Cwd(bench.guiPid()), cwd);
    ASSERT_TRUE(ClickOn(bench, view + ".rowcol1.LG_tagViewTagOkBut"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Widget(bench.Take(), view).empty(); }))
        << Paths(bench, "LG_tagView");
}

/* Warning - the label of the warning box on show, "" while none is, and its path */
std::string Warning(hvtest::GuiBench& bench, std::string* where = nullptr, const std::string& box = ".warningBox") {
    for (const auto& [path, fields] : bench.Take())
        if (path.size() > box.size() && path.compare(path.size() - box.size(), box.size(), box) == 0 &&
            fields.size() > 3 &&
            fields[3] == "viewable") {
            if (where != nullptr)
                *where = path;
            return Field(fields, "label");
        }
    return "";
}

struct ScreenCase {
    const char* key;
    const char* title;
    const char* shell;
    const char* warning;
};

class SixthScreen : public OperatorScreens, public ::testing::WithParamInterface<ScreenCase> {};

TEST_P(SixthScreen, OpensFiveScreensAtMostAndWarnsAtTheSixth) {
    hvtest::GuiBench& bench = *bench_;
    const ScreenCase& c = GetParam();
    for (size_t n = 1; n <= 5; n++) {
        ASSERT_TRUE(Press(c.key, c.title, n)) << Windows(bench, c.title) << Paths(bench, c.shell) << GuiTrace();
    }
    ASSERT_TRUE(Xdo(bench, {"key", "--window", main_, c.key}));
    std::string label;
    EXPECT_TRUE(hvtest::WaitFor([&] { return !(label = Warning(bench)).empty(); })) << Paths(bench, "Box");
    EXPECT_EQ(label, c.warning);
    EXPECT_EQ(Windows(bench, c.title), 5u);
    bench.x().Screenshot(std::string("too-many-") + c.key);
}

INSTANTIATE_TEST_SUITE_P(DeviceAndMedia, SixthScreen,
                         ::testing::Values(ScreenCase{"d", "Halvoren Device Management", ".DVM_devMgmntShell",
                                                      "Too many Device Management screens open"},
                                           ScreenCase{"m", "Halvoren Media Management",
                                                      ".MED_mediaMgmntShell",
                                                      "Too many Media Management screens open"}),
                         [](const ::testing::TestParamInfo<ScreenCase>& info) {
                             return std::string(info.param.key) == "d" ? "Devices" : "Media";
                         });

} // namespace

namespace {

/* "ops" holds VIEW_SETS only: the log screen shows the entries, but a dump or a purge is refused
   on the auditor's answer, and the log daemon never hears of either. */
class WithoutLogPrivileges : public OperatorScreens {
protected:
    WithoutLogPrivileges() {
        account_ = "ops";
        password_ = hvtest::kOpsPassword;
    }
    void Seed(const std::string& home) override { ASSERT_TRUE(hvtest::seed(home, "ops")); }
};

TEST_F(WithoutLogPrivileges, DumpAndPurgeAreRefusedAndTheLogDaemonIsNeverAsked) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Logged({{100041, 48, "seen by the operator"}}));
    ASSERT_TRUE(Opened()) << GuiTrace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return HasRow(bench, "seen by the operator"); }, std::chrono::seconds(30)))
        << GuiTrace();
    struct Refusal {
        std::vector<std::string> clicks;
        const char* warning;
        const char* dialog;
    };
    const Refusal refusals[] = {
        {{kDumpTool}, "Permission denied - 'Dump log entries' privilege required", kDumpName},
        {{".LG_logShell.form.LG_menuBar.LG_optionscascade", "LG_menuPurgeButton.LG_menuPurgeButton"},
         "Permission denied - 'Purge log entries' privilege required", ".LG_logShell.LG_purgeShell.purgeDialog"},
    };
    for (const Refusal& r : refusals) {
        /* A click that a loaded machine's X server delivers before the menu is up is lost: the
           menu is closed and the way taken again, as a user would, at most three times. */
        std::string label, box;
        bool warned = false;
        for (int attempt = 0; attempt < 3 && !warned; attempt++) {
            if (attempt > 0)
                Xdo(bench, {"key", "Escape"});
            bool clicked = true;
            for (const std::string& click : r.clicks)
                clicked = clicked && Shown(bench, click) && ClickOn(bench, click);
            warned = clicked && hvtest::WaitFor([&] { return !(label = Warning(bench, &box)).empty(); });
        }
        EXPECT_TRUE(warned) << Paths(bench, "LG_menu") << Paths(bench, "Box") << GuiTrace();
        EXPECT_EQ(label, r.warning);
        bench.x().Screenshot(std::string("logs-refused-") + (r.clicks.size() == 1 ? "dump" : "purge"));
        std::vector<std::string> dialog = Widget(bench.Take(), r.dialog);
        EXPECT_TRUE(dialog.size() < 4 || dialog[3] != "viewable") << r.dialog;
        ASSERT_TRUE(ClickOn(bench, box + ".OK")) << Paths(bench, "Box");
        ASSERT_TRUE(hvtest::WaitFor([&] { return Warning(bench).empty(); }));
    }
    const std::string trace = hvtest::TraceTextIn(bench.machine().home.path(), "hvlogdaemon");
    EXPECT_EQ(trace.find("Got a message 2605 "), std::string::npos);
    EXPECT_EQ(trace.find("Got a message 2609 "), std::string::npos);
    /* The list's own request did reach it: the trace is the right one. */
    EXPECT_NE(trace.find("Got a message 2601 "), std::string::npos);
}

/* ServerTable - the server's plug-in table given the media manager's default methods of the
   devices view (action 1) and of the media requests view (action 21), as a package installs
   them; true when merged */
struct ViewRule {
    int32_t view, node;
    const char* label;
    const char* service;
    int32_t action;
};
bool ServerTable(const std::vector<ViewRule>& more = {}) {
    PitIconsAndMethodsO* table = nullptr;
    if (!ContextInitialize() ||
        !ObjCreate(&table, PitIconsAndMethodsO, PIT_ICONS_AND_METHODS_MAGIC, PIT_ICONS_AND_METHODS_FORMAT,
                   MemGetDefaultPoolId()))
        return false;
    table->version = 4242;
    table->iconRules = ListNewFromPool(PIT_ICON_RULE_MAGIC, MemGetDefaultPoolId());
    table->methodRules = ListNewFromPool(PIT_METHOD_RULE_EXT_MAGIC, MemGetDefaultPoolId());
    table->icons = ListNewFromPool(PIT_ICON_MAGIC, MemGetDefaultPoolId());
    table->helpFiles = ListNewFromPool(HELP_FILE_MAGIC, MemGetDefaultPoolId());
    std::vector<ViewRule> rules = {{1000005, 1, "Default", "Media Manager", 1},
                                   {1000013, 1, "Default", "Media Manager", 21}};
    rules.insert(rules.end(), more.begin(), more.end());
    for (const ViewRule& r : rules) {
        PitMethodRuleExtO* rule = nullptr;
        ObjCreate(&rule, PitMethodRuleExtO, PIT_METHOD_RULE_EXT_MAGIC, PIT_METHOD_RULE_EXT_FORMAT,
                  MemGetDefaultPoolId());
        rule->nodeType = r.view;
        rule->qualifier1 = r.node;
        rule->qualifier2 = rule->qualifier3 = rule->condition = -1;
        rule->label = StrDuplicateIntoPool(r.label, MemGetDefaultPoolId());
        rule->service = StrDuplicateIntoPool(r.service, MemGetDefaultPoolId());
        rule->action = r.action;
        ListAddLastItem(table->methodRules, rule);
        ObjRelease(&rule);
    }
    /* merged as a package's table is, so the server's installation step can merge its own after it */
    const bool written = PitMerge(nullptr, table) == 1;
    ObjRelease(&table);
    return written;
}

/* Two disk-file libraries in the real media manager's device tree, each with a drive, a slot
   holding a blank medium and its mail port, before the start. */
class DeviceScreenOnRealMediaManager : public OperatorScreens {
protected:
    void Prepare(hvtest::GuiBenchOptions& options) override {
        options.mediaManager = true;
        options.files["config/gui.cfg"] =
            "[Servers]\nNames=testhost\n\n[Config]\nDevice Refresh Rate In Milliseconds=2000\n\n"
            "[Devices]\nNumber Days Device Logs=7\n"
            /* the start-up device configuration, which would scan the server, is not this case's */
            "Auto Device Scan=Neither\n";
    }
    void Seed(const std::string& home) override {
        mkdir((home + "/tmp").c_str(), 0700);
        for (const char* library : {"shelf-a", "shelf-b"}) {
            for (const char* d : {"slots/1", "drives/1", "ports"})
                std::filesystem::create_directories(home + "/" + library + "/" + d);
            ASSERT_EQ(hvtest::RunProgram("/usr/bin/truncate",
                                         {"-s", "64M", home + "/" + library + "/slots/1/VOL001"})
                          .status,
                      0);
        }
        const std::string medium = medium_;
        int pid = hvtest::StartChild([home, medium] {
            setenv("HVHOME", home.c_str(), 1);
            return realdrive::seedTree([home, medium] {
                hvtest::AddDiskLibrary(home + "/shelf-a", "Shelf A");
                hvtest::AddDiskLibrary(home + "/shelf-b", "Shelf B");
                if (!medium.empty()) {
                    MedMgrMediaO* record = medtest::Media(medtest::newId(), medium.c_str());
                    MedDbNewMedia(record);
                    ObjRelease(&record);
                }
            });
        });
        ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(60)), 0);
    }
    std::string medium_; /* a medium of the media database, none when empty */
    /* Nodes - the device tree's node paths in the dump */
    std::vector<std::string> Nodes() {
        std::vector<std::string> nodes;
        std::smatch m;
        for (const std::string& f : Widget(bench_->Take(), ".DVM_devicesDa"))
            if (std::regex_match(f, m, std::regex("node=(.*)/tick=\\d+/open=\\d/selected=\\d/grey=\\d")))
                nodes.push_back(m[1]);
        return nodes;
    }
};

TEST_F(DeviceScreenOnRealMediaManager, ShowsBothLibrariesRefreshesOneAtATimeAndAsksForTheDeviceLogsOnce) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Logged({{100051, 48, "a media entry of the device logs", "", "Media"},
                        {100052, 80, "a devices entry of the device logs", "", "Devices"},
                        {100053, 80, "a job entry that is no device log", "", "Jobs"}}));
    ASSERT_TRUE(Press("d", "Halvoren Device Management", 1)) << GuiTrace();
    std::string shown;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            shown.clear();
            for (const std::string& n : Nodes())
                shown += n + "\n";
            return shown.find("Shelf A") != std::string::npos && shown.find("Shelf B") != std::string::npos;
        },
        std::chrono::seconds(60)))
        << shown << GuiTrace() << realmedmgr::MediaManagerTrace(bench.machine().home).substr(0, 4000);
    bench.x().Screenshot("devices-two-libraries");

    /* The refresh: each devices request reaches the media manager only once the previous one was
       answered, and never sooner than the 2 s after it (its stamps are whole seconds). */
    const std::string received = "Received an Action message type 1";
    std::string trace;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return Count(trace = realmedmgr::MediaManagerTrace(bench.machine().home), received) >= 4; },
        std::chrono::seconds(60)))
        << Lines(trace, "MEDIAMGR");
    bool outstanding = false;
    int last = -1, requests = 0;
    std::smatch m;
    for (const std::string& line : Split(Lines(trace, "MEDIAMGR"))) {
        if (!std::regex_search(line, m, std::regex(" (\\d\\d)(\\d\\d)(\\d\\d) (.*)$")))
            continue;
        const int at = std::stoi(m[1]) * 3600 + std::stoi(m[2]) * 60 + std::stoi(m[3]);
        const std::string text = m[4];
        if (text == received) {
            EXPECT_FALSE(outstanding) << "a second devices request before the answer at " << line;
            if (last >= 0) {
                EXPECT_GE((at - last + 86400) % 86400, 2) << line;
            }
            outstanding = true;
            last = at;
            requests++;
        } else if (outstanding && (text.rfind("Device Tree has not changed", 0) == 0 || text == "Do Action 1")) {
            outstanding = false;
        }
    }
    EXPECT_GE(requests, 4) << Lines(trace, "MEDIAMGR");

    /* Device Logs twice: one request of the "Media" and "Devices" entries of the last 7 days. */
    for (int i = 0; i < 2; i++) {
        ASSERT_TRUE(ClickOn(bench, ".DVM_devMgmntShell.DVM_mainForm.DVM_menuBar.DVM_viewcascade"))
            << Paths(bench, "DVM_menu");
        ASSERT_TRUE(Shown(bench, "DVM_menuDevLogsButton")) << Paths(bench, "DVM_menu");
        ASSERT_TRUE(ClickOn(bench, "DVM_menuDevLogsButton"));
        ASSERT_TRUE(hvtest::WaitFor([&] { return !Paths(bench, "DVM_").empty(); }));
    }
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return Count(hvtest::TraceTextIn(bench.machine().home.path(), "hvlogdaemon"), "Got a message 2601 ") > 0;
    })) << GuiTrace();
    bench.x().Screenshot("devices-logs");
    const std::string gui = hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay");
    EXPECT_EQ(Count(hvtest::TraceTextIn(bench.machine().home.path(), "hvlogdaemon"), "Got a message 2601 "), 1u);
    ASSERT_TRUE(std::regex_search(gui, m, std::regex("Device logs of the last (\\d+) days, from (\\d+)")))
        << GuiTrace();
    EXPECT_EQ(m[1], "7");
    const long expected = std::stol(Shell("date -d '7 days ago' +%s"));
    EXPECT_LE(std::labs(std::stol(m[2]) - expected), 120) << m[2] << " " << expected;
    EXPECT_EQ(Count(gui, "Device logs of the last "), 1u);
    /* The tab's list holds the entries of both classes and none of another. */
    std::vector<std::string> texts;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            texts.clear();
            for (const auto& row : Rows(bench, ".DVM_logForm.wizzy"))
                texts.push_back(row.size() == 6 ? row[3] + ": " + row[5] : "");
            return std::count(texts.begin(), texts.end(), "Media: a media entry of the device logs") == 1 &&
                   std::count(texts.begin(), texts.end(), "Devices: a devices entry of the device logs") == 1;
        },
        std::chrono::seconds(30)))
        << Paths(bench, "DVM_logForm") << GuiTrace();
    EXPECT_EQ(std::count(texts.begin(), texts.end(), "Jobs: a job entry that is no device log"), 0);
}

/* A stand-alone disk-file drive added through the add device screen as a new user would, on
   the real core plug-in (its device scan by the built device manager, its templates under the
   home) and the real media manager: the drive is chosen from the drives tree's methods menu,
   the best of its three templates is preselected, Save adds it, the device screen's Devices
   tree shows it within a refresh, and Edit on it and Save modify it. The views' rules are
   merged into the server's table as the packages of the device programs would bring them. */
class AddStandaloneOnRealMediaManager : public OperatorScreens {
protected:
    void Prepare(hvtest::GuiBenchOptions& options) override {
        options.mediaManager = true;
        options.programs = "[Disk Devices]\nunix=" + hvtest::BuiltProgram("hvdevmgr") + "\nDevice=true\n\n";
        options.files["config/gui.cfg"] = "[Servers]\nNames=testhost\n\n[Config]\nDevice Refresh Rate In "
                                          "Milliseconds=2000\n\n[Devices]\nAuto Device Scan=Neither\n";
    }
    void Seed(const std::string& home) override {
        mkdir((home + "/tmp").c_str(), 0700);
        drive_ = home + "/newdrive";
        std::filesystem::create_directories(drive_);
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/truncate", {"-s", "64M", drive_ + "/VOL001"}).status, 0);
        hvtest::WriteFile(home + "/config/diskdevices.cfg", "[Drives]\nLocation=" + drive_ + "\n\n");
        std::filesystem::create_directories(home + "/devices");
        /* the drive reports itself as "Ostrale" "Virtual Drive": only the third matches */
        for (auto [file, vendor, product] : {std::tuple{"a_other.tpl", "Other", "Disk"},
                                             std::tuple{"b_other.tpl", "Second", "Disk"},
                                             std::tuple{"c_match.tpl", "Ostrale", "Virtual"}})
            hvtest::WriteFile(home + "/devices/" + file, std::string("[Device]\nType=File\nVendor=") + vendor +
                                                             "\nProduct=" + product + "\nLabel=" + vendor + " " +
                                                             product + "\nDescription=A " + product +
                                                             " drive of " + vendor + "\n\n");
        int pid = hvtest::StartChild([home] {
            setenv("HVHOME", home.c_str(), 1);
            return ServerTable({{1000015, 1, "Default", "Core Plugin", 14},
                                {1000014, 1, "Default", "Core Plugin", 15},
                                {1000014, 1005120, "Select Drive", "GUI", 6},
                                {1000005, 1005111, "Edit", "GUI", 12},
                                {1000005, 1005121, "Edit", "GUI", 12}})
                       ? 0
                       : 70;
        });
        ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(60)), 0);
    }
    /* Tree - the dump line of the shown tree of the view holding a node whose path ends so */
    std::vector<std::string> Tree(const std::string& view, const std::string& tail) {
        for (const auto& [path, fields] : bench_->Take()) {
            if (fields.size() < 9 || fields[3] != "viewable" ||
                std::find(fields.begin(), fields.end(), "tree_view=" + view) == fields.end())
                continue;
            for (const std::string& f : fields)
                if (f.rfind("node=", 0) == 0 && f.find(tail + "/tick=") != std::string::npos)
                    return fields;
        }
        return {};
    }
    /* PressNode - button 3 held on the row of the node (all rows above it open) */
    bool PressNode(const std::string& view, const std::string& tail) {
        std::vector<std::string> area = Tree(view, tail);
        if (area.empty())
            return false;
        int row = 0, height = 0, top = 0, depth = 0;
        std::smatch m;
        for (const std::string& f : area) {
            if (std::regex_match(f, m, std::regex("tree_row=(\\d+),(\\d+)"))) {
                height = std::stoi(m[1]);
                top = std::stoi(m[2]);
            }
            if (f.rfind("node=", 0) != 0)
                continue;
            if (f.find(tail + "/tick=") != std::string::npos) {
                depth = static_cast<int>(std::count(f.begin(), f.begin() + f.find(tail + "/tick="), '/'));
                break;
            }
            row++;
        }
        return height > 0 && Xdo(*bench_, {"mousemove", "0", "0"}) &&
               Xdo(*bench_, {"mousemove", "--sync", std::to_string(std::stoi(area[5]) + depth * 18 + 50),
                             std::to_string(std::stoi(area[6]) + row * height + height / 2 - top)}) &&
               Xdo(*bench_, {"mousedown", "3"});
    }
    /* Choose - the shown methods menu's item of the label, released on */
    bool Choose(const std::string& label) {
        std::vector<std::string> item;
        hvtest::WaitFor([&] {
            for (const auto& [path, fields] : bench_->Take())
                if (path.find("methodsMenu.method") != std::string::npos && fields.size() > 8 &&
                    fields[3] == "viewable" && Field(fields, "label") == label)
                    item = fields;
            return !item.empty();
        });
        const bool chosen = !item.empty() &&
                            Xdo(*bench_, {"mousemove", "--sync", std::to_string(std::stoi(item[5]) + std::stoi(item[7]) / 2),
                                          std::to_string(std::stoi(item[6]) + std::stoi(item[8]) / 2)});
        return Xdo(*bench_, {"mouseup", "3"}) && chosen;
    }
    /* Told - the information box says the text: its OK pressed */
    bool Told(const std::string& text) {
        std::string where;
        if (!hvtest::WaitFor([&] { return Warning(*bench_, &where, ".informationBox") == text; },
                             std::chrono::seconds(60)))
            return false;
        bench_->x().Screenshot("adddev-" + text.substr(0, text.find(' ')));
        return ClickOn(*bench_, where + ".OK") &&
               hvtest::WaitFor([&] { return Warning(*bench_, nullptr, ".informationBox").empty(); });
    }
    std::string AddTrace() {
        std::string trace = hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
        return Lines(trace, "ADDDEV") + Lines(hvtest::TraceTextIn(bench_->machine().home.path(), "hvcoreplg"), "CORE");
    }
    std::string drive_;
};

TEST_F(AddStandaloneOnRealMediaManager, ADiskFileDriveIsAddedShownInTheDevicesTreeAndModified) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Press("d", "Halvoren Device Management", 1)) << GuiTrace();
    ASSERT_TRUE(ClickOn(bench, ".DVM_devMgmntShell.DVM_mainForm.DVM_menuBar.DVM_addcascade"));
    ASSERT_TRUE(Shown(bench, "DVM_menuAddSimpleButton"));
    ASSERT_TRUE(ClickOn(bench, "DVM_menuAddSimpleButton"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(bench, "Add Standalone Device") == 1; })) << AddTrace();

    /* The drives tree is the core plug-in's scan of the server: the drive, chosen from its menu. */
    ASSERT_TRUE(hvtest::WaitFor([&] { return !Tree("1000014", drive_).empty(); }, std::chrono::seconds(60)))
        << AddTrace();
    bench.x().Screenshot("adddev-drives");
    ASSERT_TRUE(PressNode("1000014", drive_));
    ASSERT_TRUE(Choose("Select Drive")) << AddTrace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return AddTrace().find("Template 3 of 3 preselected") != std::string::npos; },
                                std::chrono::seconds(30)))
        << AddTrace();
    /* the chosen template by its label, its description as the drive's details */
    EXPECT_TRUE(hvtest::WaitFor([&] {
        return Field(Widget(bench.Take(), "ADT_driveSelInput"), "value") == "Ostrale Virtual" &&
               Field(Widget(bench.Take(), "ADT_driveDetailsTxt"), "value") == "A Virtual drive of Ostrale";
    })) << Field(Widget(bench.Take(), "ADT_driveSelInput"), "value") << " / "
        << Field(Widget(bench.Take(), "ADT_driveDetailsTxt"), "value");
    ASSERT_TRUE(Typed(bench, "AD_libNameInput", "Disk One"));
    ASSERT_TRUE(ClickOn(bench, "AD_toolButton"));
    ASSERT_TRUE(Told("Device added successfully"))
        << AddTrace() << Lines(realmedmgr::MediaManagerTrace(bench.machine().home), "MEDIAMGR");

    /* Saved, the screen closes without asking; the device screen's next refresh shows the
       drive, and Edit loads it from the media manager. */
    ASSERT_TRUE(ClickOn(bench, "AD_filecascade") && Shown(bench, "AD_menuClose") && ClickOn(bench, "AD_menuClose"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(bench, "Add Standalone Device") == 0; })) << AddTrace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return !Tree("1000005", "Disk One").empty(); }, std::chrono::seconds(60)))
        << Paths(bench, "DVM_devicesDa") << Lines(realmedmgr::MediaManagerTrace(bench.machine().home), "MEDIAMGR");
    bench.x().Screenshot("adddev-in-devices");
    ASSERT_TRUE(PressNode("1000005", "Disk One"));
    ASSERT_TRUE(Choose("Edit")) << GuiTrace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(bench, "Edit Device") == 1; })) << AddTrace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return !Tree("1000016", "Disk One").empty() || !Tree("1000016", drive_).empty(); },
                                std::chrono::seconds(30)))
        << AddTrace() << [&] { std::string t = realmedmgr::MediaManagerTrace(bench.machine().home);
               return t.substr(t.find("Process Get Device Config"), 3000); }();
    EXPECT_EQ(Field(Widget(bench.Take(), "AD_libNameInput"), "value"), "Disk One");
    ASSERT_TRUE(ClickOn(bench, "AD_toolButton"));
    ASSERT_TRUE(Told("Device modified successfully"))
        << AddTrace() << Lines(realmedmgr::MediaManagerTrace(bench.machine().home), "MEDIAMGR");
    const std::string sent = AddTrace();
    EXPECT_EQ(Count(sent, "Request 6206 to Media Manager"), 2u) << sent;
    EXPECT_EQ(Count(sent, "Request 6216 to Media Manager"), 1u) << sent;
    /* the default methods of both trees were asked for (the second answered from the GUI's table) */
    EXPECT_EQ(Count(sent, " not asked"), 0u) << sent;
}

/* The automatic device configuration on the real core plug-in, device scan, device programs
   and media manager: the server is its own client and holds a virtual library (a disk-file
   library, "Ostrale" "Virtual Library") with two drives, each telling its serial number. Auto-
   Configure Device lists the clients from the core plug-in, the library is found by the
   client's device scan and shown with its template's picture, named, its drives found again on
   the client by their serial numbers and put into their bays with their own templates, and the
   library is added: the summary counts both drives and the device screen's Devices tree shows
   the library within a refresh. Finish scans again, finds nothing new and ends the run. */
class AutoConfigureOnRealDaemons : public AddStandaloneOnRealMediaManager {
protected:
    void Prepare(hvtest::GuiBenchOptions& options) override {
        AddStandaloneOnRealMediaManager::Prepare(options);
        options.programs = "[Device Manager]\nunix=" + hvtest::BuiltProgram("hvdevmgr") + "\nDevice=true\n\n" +
                           "[Library Manager]\nunix=" + hvtest::BuiltProgram("hvchgmgr") + "\nDevice=true\n\n" +
                           hvtest::ProgramStanza("Device Scan", hvtest::BuiltProgram("hvdevicescan"));
    }
    /* Library - the virtual library's directory: two slots, one with a medium, two drives that
       tell their serial numbers, a mail port */
    static void Library(const std::string& dir) {
        for (const char* d : {"slots/1", "slots/2", "drives/1", "drives/2", "ports"})
            std::filesystem::create_directories(dir + "/" + d);
        ASSERT_EQ(hvtest::RunProgram("/usr/bin/truncate", {"-s", "64M", dir + "/slots/1/VOL001"}).status, 0);
        hvtest::WriteFile(dir + "/drives/1/.serial", "VDRV0001\n");
        hvtest::WriteFile(dir + "/drives/2/.serial", "VDRV0002\n");
    }
    /* DeviceFiles - a machine's disk devices (the library and its two drives) and the templates
       of the library (its picture's name) and of its drives, under the home */
    static void DeviceFiles(const std::string& home, const std::string& library) {
        hvtest::WriteFile(home + "/config/diskdevices.cfg", "[Libraries]\nLocation=" + library +
                                                                "\n\n[Drives]\nLocation=" + library +
                                                                "/drives/1\nLocation=" + library + "/drives/2\n\n");
        std::filesystem::create_directories(home + "/devices/libraries");
        std::filesystem::create_directories(home + "/devices/drives");
        hvtest::WriteFile(home + "/devices/libraries/vlib.tpl",
                          "[Device]\nType=Virtual Library\nVendor=Ostrale\nProduct=Virtual\nLabel=Virtual Library\n"
                          "Image=devices,vlib.bmp\n\n");
        hvtest::WriteFile(home + "/devices/drives/vdrive.tpl",
                          "[Device]\nType=File\nVendor=Ostrale\nProduct=Virtual\nLabel=Virtual Drive\n\n");
    }
    void Seed(const std::string& home) override {
        mkdir((home + "/tmp").c_str(), 0700);
        if (library_.empty())
            library_ = home + "/vlib";
        ASSERT_NO_FATAL_FAILURE(Library(library_));
        DeviceFiles(home, library_);
        picture_ = home + "/devices/vlib.bmp";
        int pid = hvtest::StartChild([home] {
            setenv("HVHOME", home.c_str(), 1);
            /* the clients views are the core plug-in's selectable client list */
            return ServerTable({{1000025, 1, "Default", "Core Plugin", 3},
                                {1000026, 1, "Default", "Core Plugin", 3},
                                {1000005, 1005111, "Edit", "GUI", 12}})
                       ? 0
                       : 70;
        });
        ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(60)), 0);
    }
    /* ShownLine - the fields of the viewable widget whose path ends so, of all the widgets of
       that path (each panel of the assistant has its own buttons) */
    std::vector<std::string> ShownLine(const std::string& tail) {
        for (std::vector<std::string>& fields : bench_->TakeAll())
            if (fields[0].size() >= tail.size() &&
                fields[0].compare(fields[0].size() - tail.size(), tail.size(), tail) == 0 &&
                fields[3] == "viewable")
                return fields;
        return {};
    }
    std::string ShownLabel(const std::string& tail) { return Field(ShownLine(tail), "label"); }
    /* PressShown - button 1 on the viewable widget whose path ends so */
    bool PressShown(const std::string& tail) {
        std::vector<std::string> w = ShownLine(tail);
        return w.size() > 8 &&
               Xdo(*bench_, {"mousemove", "--sync", std::to_string(std::stoi(w[5]) + std::stoi(w[7]) / 2),
                             std::to_string(std::stoi(w[6]) + std::stoi(w[8]) / 2)}) &&
               Xdo(*bench_, {"click", "1"});
    }
    std::string ConfTrace() {
        const std::string home = bench_->machine().home.path();
        return Lines(hvtest::TraceTextIn(home, "hvguidisplay"), "AUTOCONF") +
               Lines(hvtest::TraceTextIn(home, "hvdevicescan"), "Ask ");
    }
    std::string library_, picture_;
};

TEST_F(AutoConfigureOnRealDaemons, FindsTheVirtualLibraryOfTheClientNamesItAndAddsItWithBothDrives) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_EQ(bench.x().Tool("convert", {"-size", "40x40", "xc:#C04020", "BMP3:" + picture_}).status, 0);
    ASSERT_TRUE(Press("d", "Halvoren Device Management", 1)) << GuiTrace();
    ASSERT_TRUE(ClickOn(bench, ".DVM_devMgmntShell.DVM_mainForm.DVM_menuBar.DVM_addcascade"));
    ASSERT_TRUE(Shown(bench, "DVM_menuAutoConfig"));
    ASSERT_TRUE(ClickOn(bench, "DVM_menuAutoConfig"));

    /* Panel 0: the clients from the core plug-in; the library kind is set. */
    ASSERT_TRUE(hvtest::WaitFor([&] { return !Tree("1000025", "testhost").empty(); }, std::chrono::seconds(60)))
        << ConfTrace() << GuiTrace();
    bench.x().Screenshot("autoconf-clients");
    ASSERT_TRUE(PressShown(".nextButton")) << Paths(bench, "ADC_") << ConfTrace();

    /* Panel 1: the library the client's scan found, its picture from the template. */
    ASSERT_TRUE(hvtest::WaitFor([&] { return ShownLabel(".ADC_2DeviceLab").find("vlib") != std::string::npos; },
                                std::chrono::seconds(90)))
        << ConfTrace() << Lines(realmedmgr::MediaManagerTrace(bench.machine().home), "MEDIAMGR").substr(0, 3000);
    EXPECT_EQ(ShownLabel(".ADC_2clientLab"), "testhost");
    EXPECT_EQ(ShownLabel(".ADC_2typeLab"), "Library");
    bench.x().Screenshot("autoconf-found");
    /* the picture the library's template names, read from the home: its centre pixel */
    const std::vector<std::string> picture = ShownLine(".ADC_optPicLab");
    ASSERT_GT(picture.size(), 9u);
    EXPECT_EQ(bench.x().PixelAt(std::stoul(picture[9], nullptr, 16), std::stoi(picture[7]) / 2,
                                std::stoi(picture[8]) / 2),
              "#C04020");
    const std::string found = ConfTrace();
    ASSERT_TRUE(PressShown(".nextButton"));

    /* Panel 2: the name; the performance options and the shared scan stay as they are. */
    ASSERT_TRUE(hvtest::WaitFor([&] { return !ShownLabel(".ADC_3nameTextLab").empty(); })) << ConfTrace();
    /* the field holds the library's path: emptied whole before the name is typed */
    ASSERT_TRUE(ClickOn(bench, "ADC_3nameText") && Xdo(bench, {"key", "End"}) &&
                Xdo(bench, {"key", "--repeat", "240", "--delay", "2", "BackSpace"}) &&
                Xdo(bench, {"type", "--delay", "30", "Vlib One"}));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Field(ShownLine("ADC_3nameText"), "value") == "Vlib One"; }))
        << Field(ShownLine("ADC_3nameText"), "value");
    ASSERT_TRUE(PressShown(".nextButton"));
    /* Panel 3 when the performance options are asked for, then the adding and the summary. */
    std::string drives;
    auto summary = [&] {
        drives = ShownLabel(".ADC_5drivesLab");
        return !drives.empty() && drives != "<>";
    };
    ASSERT_TRUE(hvtest::WaitFor([&] { return !ShownLabel(".ADC_4perfOptsTextLab").empty() || summary(); },
                                std::chrono::seconds(90)))
        << ConfTrace() << Lines(realmedmgr::MediaManagerTrace(bench.machine().home), "MEDIAMGR");
    if (!summary()) {
        bench.x().Screenshot("autoconf-performance");
        ASSERT_TRUE(PressShown(".nextButton"));
        ASSERT_TRUE(hvtest::WaitFor(summary, std::chrono::seconds(90)))
            << ConfTrace() << Lines(realmedmgr::MediaManagerTrace(bench.machine().home), "MEDIAMGR");
    }
    bench.x().Screenshot("autoconf-summary");
    EXPECT_EQ(drives, "2") << ConfTrace();
    EXPECT_EQ(ShownLabel(".ADC_5nameLab"), "Vlib One");

    /* The media manager holds the library: the device screen's next refresh shows it. */
    ASSERT_TRUE(hvtest::WaitFor([&] { return !Tree("1000005", "Vlib One").empty(); }, std::chrono::seconds(60)))
        << Paths(bench, "DVM_devicesDa") << Lines(realmedmgr::MediaManagerTrace(bench.machine().home), "MEDIAMGR");
    bench.x().Screenshot("autoconf-in-devices");
    /* its two bays, each given its drive by the serial numbers (the summary's count) */
    std::string nodes;
    for (const std::string& f : Tree("1000005", "Vlib One"))
        if (f.rfind("node=/Vlib One/Drive Bay", 0) == 0)
            nodes += f.substr(5, f.find("/tick=") - 5) + "\n";
    EXPECT_EQ(nodes, "/Vlib One/Drive Bay 1\n/Vlib One/Drive Bay 2\n");

    /* Finish: a second scan offers nothing new, and the run ends without a word. */
    const std::string sent = ConfTrace();
    ASSERT_TRUE(PressShown(".finishButton"));
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return Count(ConfTrace(), "Request 3201 to Device Scan") > Count(sent, "Request 3201 to Device Scan") &&
               Windows(bench, "Automatic Device Configuration") == 0;
    }, std::chrono::seconds(60)))
        << ConfTrace();
    EXPECT_EQ(Warning(bench, nullptr, ".ADC_message"), "");
    EXPECT_EQ(Count(found, "Request 2134 to Core Plugin"), 0u) << "the picture is the home's own";
    EXPECT_EQ(Count(sent, "Request 6207 to Media Manager"), 1u) << sent;
    /* the library's full template, then each drive's own */
    EXPECT_EQ(Count(sent, "Request 2132 to Core Plugin"), 3u) << sent;
    EXPECT_EQ(Count(sent, "Failed to send VIEW_SHARED_DRIVES_CLIENTS message"), 0u) << sent;
}

/* "No" with "Do not ask again for this device": the media manager keeps the library as
   ignored, the scan that follows offers it no more and the run ends without a word; a new run
   finds nothing to configure and says so. */
TEST_F(AutoConfigureOnRealDaemons, ALibraryNotToBeAskedForAgainIsIgnoredByTheNextRun) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_EQ(bench.x().Tool("convert", {"-size", "40x40", "xc:#C04020", "BMP3:" + picture_}).status, 0);
    ASSERT_TRUE(Press("d", "Halvoren Device Management", 1)) << GuiTrace();
    auto start = [&] {
        return ClickOn(bench, ".DVM_devMgmntShell.DVM_mainForm.DVM_menuBar.DVM_addcascade") &&
               Shown(bench, "DVM_menuAutoConfig") && ClickOn(bench, "DVM_menuAutoConfig") &&
               hvtest::WaitFor([&] { return !Tree("1000025", "testhost").empty(); }, std::chrono::seconds(60)) &&
               PressShown(".nextButton");
    };
    ASSERT_TRUE(start()) << ConfTrace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return ShownLabel(".ADC_2DeviceLab") == "testhost: " + library_; },
                                std::chrono::seconds(90)))
        << ConfTrace();
    ASSERT_TRUE(PressShown(".ADC_dontAskTog"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Field(ShownLine(".ADC_dontAskTog"), "set") == "1"; }))
        << Paths(bench, "ADC_dontAskTog");
    ASSERT_TRUE(PressShown(".optionalButton"));
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return Count(ConfTrace(), "Request 3201 to Device Scan") == 2 &&
               Windows(bench, "Automatic Device Configuration") == 0;
    }, std::chrono::seconds(60)))
        << ConfTrace() << Lines(realmedmgr::MediaManagerTrace(bench.machine().home), "MEDIGNOR");
    const std::string first = ConfTrace();
    EXPECT_EQ(Count(first, "Request 6280 to Media Manager"), 1u) << first;
    EXPECT_EQ(Warning(bench, nullptr, ".ADC_message"), "");
    /* The next run's scan finds the library again, and the media manager's filter drops it. */
    ASSERT_TRUE(start()) << ConfTrace();
    std::string where;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return Warning(bench, &where, ".ADC_message") == "No unassigned automatically configurable devices found"; },
        std::chrono::seconds(90)))
        << ConfTrace() << Warning(bench, nullptr, ".ADC_message");
    bench.x().Screenshot("autoconf-nothing-new");
    EXPECT_EQ(Count(ConfTrace(), "Request 6274 to Media Manager"), 3u) << ConfTrace();
    ASSERT_TRUE(ClickOn(bench, where + ".OK"));
    EXPECT_TRUE(hvtest::WaitFor([&] {
        return Warning(bench, nullptr, ".ADC_message").empty() &&
               Windows(bench, "Automatic Device Configuration") == 0;
    }));
}

/* The same in the namespace lab: the server (the GUI's machine, without device programs of
   its own) and clients C, D and E in namespaces of their own; C and D run the device scan and
   the device programs and both see the one virtual library (a directory both reach), E runs
   no device scan. The assistant finds the library on C, the first client; the shared-clients
   scan asks D and E: D's view of the two drives is found by their serial numbers, E is passed
   over, and the library goes to the media manager with two drives in each bay, C's and D's. */
class AutoConfigureInTheLab : public AutoConfigureOnRealDaemons {
protected:
    void Prepare(hvtest::GuiBenchOptions& options) override {
        AddStandaloneOnRealMediaManager::Prepare(options);
        options.programs = "";
        options.files["config/clientlist.txt"] = "clientc\nclientd\ncliente\n";
        /* the server's cookies with its clients, as adding them leaves them on both sides */
        const std::string cookie = "418237551";
        options.files["config/security.cfg"] =
            "[Client Out Cookies]\nclientc=" + cookie + "\nclientd=" + cookie + "\ncliente=" + cookie + "\n";
        lab_ = std::make_unique<nettest::NetLab>(4);
        ASSERT_TRUE(lab_->Ok()) << lab_->Error();
        library_ = lab_->Dir() + "/vlib";
        ASSERT_NO_FATAL_FAILURE(Library(library_));
        for (int k = 0; k < 3; k++) {
            nettest::NetMachineOptions o(std::string("client") + char('c' + k));
            o.server = false;
            if (k < 2)
                o.programs = "[Device Manager]\nunix=" + hvtest::BuiltProgram("hvdevmgr") + "\nDevice=true\n\n" +
                             "[Library Manager]\nunix=" + hvtest::BuiltProgram("hvchgmgr") + "\nDevice=true\n\n" +
                             hvtest::ProgramStanza("Device Scan", hvtest::BuiltProgram("hvdevicescan"));
            clients_[k] = std::make_unique<nettest::NetMachine>(*lab_, k + 1, o);
            ASSERT_TRUE(clients_[k]->Ok());
            const std::string home = clients_[k]->File("");
            DeviceFiles(home.substr(0, home.size() - 1), library_);
            hvtest::WriteFile(clients_[k]->File("config/security.cfg"), "[Client In Cookies]\ntesthost=" + cookie + "\n");
            ASSERT_TRUE(clients_[k]->Start());
        }
        /* The bench's machine joins the lab: this process enters namespace 0 before the bench
           starts its daemons and its X server. */
        int fd = open(("/run/netns/" + lab_->Namespace(0)).c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            close(fd);
        ASSERT_TRUE(entered);
        options.ownNetwork = false;
        options.files["config/hvnmgr.cfg"] = nettest::DefaultNmgrConfig();
    }
    /* The lab's machines stop first: the bench's machine, going, reaps every child of this
       process, the machines' keepers among them. */
    void TearDown() override {
        AutoConfigureOnRealDaemons::TearDown();
        for (auto& client : clients_)
            client.reset();
        bench_.reset();
        lab_.reset();
    }
    /* Known - whether the server's network manager has the machine in machines.dat */
    bool Known(const std::string& machine) {
        return hvtest::WaitFor(
            [&] {
                return nettest::ReadStanzas(bench_->machine().home.file("etc/machines.dat")).count(machine) > 0;
            },
            std::chrono::seconds(90));
    }
    /* Tick - the tick box of a top node of the view pressed until the tree shows it ticked */
    bool Tick(const std::string& view, const std::string& name) {
        const std::string ticked = "node=/" + name + "/tick=2/";
        for (int attempt = 0; attempt < 6; attempt++) {
            std::vector<std::string> area = Tree(view, "/" + name);
            int row = -1, height = 0, top = 0, n = 0;
            std::smatch m;
            for (const std::string& f : area) {
                if (std::regex_match(f, m, std::regex("tree_row=(\\d+),(\\d+)"))) {
                    height = std::stoi(m[1]);
                    top = std::stoi(m[2]);
                } else if (f.rfind("node=", 0) == 0) {
                    if (f.rfind(ticked, 0) == 0)
                        return true;
                    if (f.rfind("node=/" + name + "/tick=", 0) == 0)
                        row = n;
                    n++;
                }
            }
            if (row < 0 || height == 0 ||
                !Xdo(*bench_, {"mousemove", "--sync", std::to_string(std::stoi(area[5]) + 4 + 19),
                               std::to_string(std::stoi(area[6]) + row * height + height / 2 - top)}) ||
                !Xdo(*bench_, {"click", "1"}))
                return false;
            if (hvtest::WaitFor([&] {
                    for (const std::string& f : Tree(view, "/" + name))
                        if (f.rfind(ticked, 0) == 0)
                            return true;
                    return false;
                }, std::chrono::seconds(5)))
                return true;
        }
        return false;
    }
    std::unique_ptr<nettest::NetLab> lab_;
    std::unique_ptr<nettest::NetMachine> clients_[3];
};

TEST_F(AutoConfigureInTheLab, FindsTheLibraryOnClientCAndItsDrivesSharedWithClientD) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Known("clientc") && Known("clientd") && Known("cliente"))
        << hvtest::ReadFile(bench.machine().home.file("etc/machines.dat"));
    ASSERT_EQ(bench.x().Tool("convert", {"-size", "40x40", "xc:#C04020", "BMP3:" + picture_}).status, 0);
    ASSERT_TRUE(Press("d", "Halvoren Device Management", 1)) << GuiTrace();
    ASSERT_TRUE(ClickOn(bench, ".DVM_devMgmntShell.DVM_mainForm.DVM_menuBar.DVM_addcascade"));
    ASSERT_TRUE(Shown(bench, "DVM_menuAutoConfig"));
    ASSERT_TRUE(ClickOn(bench, "DVM_menuAutoConfig"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return !Tree("1000025", "clientc").empty(); }, std::chrono::seconds(60)))
        << ConfTrace() << GuiTrace();
    bench.x().Screenshot("autoconf-lab-clients");
    /* Panel 0: no client ticked, the first (C) is the one scanned. */
    ASSERT_TRUE(PressShown(".nextButton")) << ConfTrace();

    /* Panel 1: C's scan found the library. */
    ASSERT_TRUE(hvtest::WaitFor([&] { return ShownLabel(".ADC_2DeviceLab") == "clientc: " + library_; },
                                std::chrono::seconds(90)))
        << ShownLabel(".ADC_2DeviceLab") << ConfTrace()
        << Lines(hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay"), "clientc")
        << Lines(hvtest::TraceTextIn(bench.machine().home.path(), "hvguiproxy"), "PROXY");
    EXPECT_EQ(ShownLabel(".ADC_2clientLab"), "clientc");
    bench.x().Screenshot("autoconf-lab-found");
    ASSERT_TRUE(PressShown(".nextButton"));

    /* Panel 2: the shared-clients scan of C, D and E. */
    ASSERT_TRUE(hvtest::WaitFor([&] { return !ShownLabel(".ADC_3scanSharedTog").empty(); })) << ConfTrace();
    ASSERT_TRUE(PressShown(".ADC_3scanSharedTog"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return !Tree("1000026", "cliente").empty(); }, std::chrono::seconds(60)))
        << ConfTrace() << Paths(bench, "ADC_");
    for (const char* client : {"clientc", "clientd", "cliente"})
        ASSERT_TRUE(Tick("1000026", client)) << client << Paths(bench, "ADC_sep");
    ASSERT_TRUE(ClickOn(bench, "ADC_3nameText") && Xdo(bench, {"key", "End"}) &&
                Xdo(bench, {"key", "--repeat", "240", "--delay", "2", "BackSpace"}) &&
                Xdo(bench, {"type", "--delay", "30", "Vlib Two"}));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Field(ShownLine("ADC_3nameText"), "value") == "Vlib Two"; }));
    bench.x().Screenshot("autoconf-lab-shared");
    ASSERT_TRUE(PressShown(".nextButton"));

    /* Panel 4: each bay holds C's and D's view of its drive; the server was passed over. */
    std::string drives;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            drives = ShownLabel(".ADC_5drivesLab");
            return !drives.empty() && drives != "<>";
        },
        std::chrono::seconds(120)))
        << ConfTrace() << Lines(realmedmgr::MediaManagerTrace(bench.machine().home), "MEDIAMGR");
    bench.x().Screenshot("autoconf-lab-summary");
    const std::string sent = ConfTrace();
    EXPECT_EQ(drives, "4") << sent;
    for (const char* client : {"clientc", "clientd", "cliente"})
        EXPECT_EQ(Count(sent, std::string("Scanning client ") + client + " for drives"), 1u) << sent;
    EXPECT_EQ(Count(sent, "Passing over client cliente"), 1u) << sent;
    EXPECT_EQ(Count(sent, "Request 6207 to Media Manager"), 1u) << sent;
    ASSERT_TRUE(hvtest::WaitFor([&] { return !Tree("1000005", "Vlib Two").empty(); }, std::chrono::seconds(60)))
        << Paths(bench, "DVM_devicesDa") << Lines(realmedmgr::MediaManagerTrace(bench.machine().home), "MEDIAMGR");
    std::string nodes;
    for (const std::string& f : Tree("1000005", "Vlib Two"))
        if (f.rfind("node=/Vlib Two/Drive Bay", 0) == 0)
            nodes += f.substr(5, f.find("/tick=") - 5) + "\n";
    /* each bay holds the drive as C sees it and as D does */
    EXPECT_EQ(nodes, "/Vlib Two/Drive Bay 1\n/Vlib Two/Drive Bay 1/Drive Bay 1:clientc\n"
                     "/Vlib Two/Drive Bay 1/Drive Bay 1:clientd\n/Vlib Two/Drive Bay 2\n"
                     "/Vlib Two/Drive Bay 2/Drive Bay 2:clientc\n/Vlib Two/Drive Bay 2/Drive Bay 2:clientd\n");
}

struct VersionCase {
    const char* version;
    const char* build;
    bool configures;
};

/* The server's version.cfg decides whether a device screen opened for it would configure a
   device at start-up: above 6049999 it does (the assistant says so);
   the Auto-Configure Device entry is on its menu either way. The version is set once the GUI
   has logged on, which an old server's version would change. */
class AutoConfigureGate : public OperatorScreens, public ::testing::WithParamInterface<VersionCase> {};

TEST_P(AutoConfigureGate, StartsTheConfigurationOnlyAbove6049999) {
    hvtest::GuiBench& bench = *bench_;
    std::string config;
    for (const std::string& line : Split(hvtest::ReadFile(bench.machine().home.file("config/version.cfg"))))
        if (line.rfind("HVVersion=", 0) != 0 && line.rfind("HVBuildLevel=", 0) != 0)
            config += line + "\n" +
                      (line == "[Details]" ? std::string("HVVersion=") + GetParam().version +
                                                 "\nHVBuildLevel=" + GetParam().build + "\n"
                                           : "");
    ASSERT_NE(config.find("HVBuildLevel="), std::string::npos) << config;
    bench.machine().home.write("config/version.cfg", config);
    ASSERT_TRUE(Press("d", "Halvoren Device Management", 1)) << GuiTrace();
    EXPECT_FALSE(Widget(bench.Take(), "DVM_menuAutoConfig").empty()) << Paths(bench, "DVM_menu");
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return Lines(hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay"), "DEVMGMT").find(
                   "Failed") == std::string::npos &&
               !Widget(bench.Take(), ".DVM_logonNameLabel").empty();
    }));
    const std::string said = "Device configuration at start-up for ";
    EXPECT_EQ(Count(hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay"), said),
              GetParam().configures ? 1u : 0u)
        << Lines(hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay"), "DEVMGMT");
}

INSTANTIATE_TEST_SUITE_P(Versions, AutoConfigureGate,
                         ::testing::Values(VersionCase{"6049", "999", false}, VersionCase{"6050", "0", true}),
                         [](const ::testing::TestParamInfo<VersionCase>& info) {
                             return std::string("V") + info.param.version + "B" + info.param.build;
                         });

/* The media screen against the real media manager: the media view's tree from its default
   method, a medium selected and its details in the window, Refresh View checked by the media
   manager (6299) keeping the selection. */
class MediaScreenOnRealMediaManager : public DeviceScreenOnRealMediaManager {
protected:
    MediaScreenOnRealMediaManager() { medium_ = "T1"; }
};

TEST_F(MediaScreenOnRealMediaManager, ShowsTheMediaAndARefreshKeepsTheSelectedMedium) {
    hvtest::GuiBench& bench = *bench_;
    const std::string area = ".MED_mediaDa";
    auto media = [&] { return hvtest::TreeNodes(Widget(bench.Take(), area)); };
    auto selected = [&](const std::string& path) {
        for (const hvtest::TreeNode& n : media())
            if (n.path == path)
                return n.selected;
        return false;
    };
    ASSERT_TRUE(Press("m", "Halvoren Media Management", 1)) << GuiTrace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return !media().empty() && media()[0].path == "/T1"; },
                                std::chrono::seconds(30)))
        << GuiTrace();
    int x = 0, y = 0;
    ASSERT_TRUE(hvtest::TreeNodePoint(Widget(bench.Take(), area), "/T1", &x, &y));
    ASSERT_TRUE(Xdo(bench, {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) &&
                Xdo(bench, {"click", "1"}));
    ASSERT_TRUE(hvtest::WaitFor([&] { return selected("/T1"); })) << GuiTrace();
    bench.x().Screenshot("media-selected");

    /* Refresh View: the shown tree to the media manager to check, once; its answer replaces
       the tree and the medium stays selected. */
    const std::string checked = "Process message type MMGR_MEDIA_TREE_CHECK_REQUEST_MSG";
    const size_t before = Count(realmedmgr::MediaManagerTrace(bench.machine().home), checked);
    ASSERT_TRUE(ClickOn(bench, ".MED_toolNewButton")) << Paths(bench, "toolbarFrame");
    EXPECT_TRUE(hvtest::WaitFor([&] {
        return Count(realmedmgr::MediaManagerTrace(bench.machine().home), checked) == before + 1;
    })) << Lines(realmedmgr::MediaManagerTrace(bench.machine().home), "MEDIAMGR");
    EXPECT_TRUE(hvtest::WaitFor([&] {
        return Count(hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay"),
                     "Reply 6300 closes the progress") == 1;
    })) << GuiTrace();
    std::string shown;
    for (const hvtest::TreeNode& n : media())
        shown += n.path + (n.selected ? "*" : "") + " ";
    EXPECT_EQ(shown, "/T1* ");
    bench.x().Screenshot("media-refreshed");
}

} // namespace
