/* The job management screen on the GUI bench with the real scheduler: key j opens "Halvoren
   Job Management", logged on to the default server, whose machines.dat stanza decides whether
   the filter button shows and View Filters can be chosen; with a refresh rate of one second
   the selected tab's view, and only that one, is asked for again after each answer, as the
   scheduler's trace shows. */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <signal.h>
#include <sys/stat.h>

#include "core/objkinds.h"
#include "core/objwrappers.h" /* before avptest.h, which uses it */
#include "avptest.h"
#include "backuproad.h"
#include "guibench.h"
#include "listlook.h"
#include "guibenchsteps.h"
#include "scheduler/schedfilters.h"

namespace {

const char kAdminPassword[] = "abcd";
const char kLogon[] = ".JB_jobShell.form.JB_botForm.JB_logonNameFrame.JB_logonNameLabel";
const char kFilterButton[] = ".JB_jobShell.form.toolbarFrame.form1.JB_toolFilter";
const char kFilterItem[] = ".JB_jobShell.form.JB_menuBar.popup_menu.menu.JB_menuFilterButton";

const bool gSeedAdmin = hvtest::SeedAdminAtStart("HVTEST_JOBBENCH_SEED");

/* Started with HVTEST_JOBBENCH_FILTERS set, this program keeps a filter for the status view
   and one for the jobs view in $HVHOME/gui/jobfiltr, as a screen that kept them left it, and
   ends. */
struct SeedFilters {
    SeedFilters() {
        if (getenv("HVTEST_JOBBENCH_FILTERS") == nullptr)
            return;
        if (!ContextInitialize())
            _exit(20);
        const std::string dir = std::string(getenv("HVHOME")) + "/gui";
        mkdir(dir.c_str(), 0755);
        ListO* kept = ListNewFromPool(FILTERCONTEXT_MAGIC, MemGetDefaultPoolId());
        for (int32_t view : {1000006, 1000008}) {
            SchedFilterContextO* context = nullptr;
            if (kept == nullptr || !ObjCreate(&context, SchedFilterContextO, FILTERCONTEXT_MAGIC,
                                              FILTERCONTEXT_FORMAT, MemGetDefaultPoolId()))
                _exit(21);
            context->view = view;
            context->isDefault = 1;
            ListAddLastItem(kept, context);
            ObjRelease(&context);
        }
        _exit(ObjSerializeToFile(kept, (dir + "/jobfiltr").c_str()) ? 0 : 22);
    }
};
SeedFilters gSeedFilters;

/* Options - the bench with the scheduler, the server's stanza naming its version, and the
   job views refreshed every refreshMs (0: the default) */
hvtest::GuiBenchOptions Options(int32_t version, int32_t refreshMs = 0) {
    hvtest::GuiBenchOptions options;
    options.servers = {"testhost"};
    options.scheduler = true;
    options.files = {
        {"config/privileges.cfg", hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg")},
        {"etc/machines.dat", "[testhost]\nHVVersion=" + std::to_string(version) + "\n"}};
    if (refreshMs > 0)
        options.files["config/gui.cfg"] = "[Servers]\nNames=testhost\n\n[Config]\nJob Refresh Rate In Milliseconds=" +
                                          std::to_string(refreshMs) + "\n";
    return options;
}

template <int32_t Version, int32_t RefreshMs = 0, bool KeptFilters = false>
class JobBench : public ::testing::Test {
protected:
    void SetUp() override {
        bench_ = std::make_unique<hvtest::GuiBench>(Options(Version, RefreshMs));
        ASSERT_TRUE(avptest::SeedHome(bench_->machine().home.path(), "HVTEST_JOBBENCH_SEED", kAdminPassword));
        if (KeptFilters) {
            ASSERT_TRUE(avptest::SeedHome(bench_->machine().home.path(), "HVTEST_JOBBENCH_FILTERS", "1"));
        }
        ASSERT_TRUE(bench_->Start());
        ASSERT_TRUE(hvtest::LogOnThroughDialog(*bench_, "admin", kAdminPassword))
            << hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return !(main_ = hvtest::MainWindowId(*bench_, "Halvoren Job Management")).empty(); }));
    }
    void TearDown() override {
        if (bench_ && HasFailure())
            bench_->x().Screenshot(std::string("jobbench-failed-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::unique_ptr<hvtest::GuiBench> bench_;
    std::string main_;
};
using JobBench6049 = JobBench<6049>;
using JobBench6050 = JobBench<6050>;
using JobRefresh = JobBench<6050, 1000>;
using JobKeptFilters = JobBench<6050, 1000, true>;

/* OpenScreen - key j, and the screen logged on to the default server */
void OpenScreen(hvtest::GuiBench& bench, const std::string& main) {
    ASSERT_TRUE(hvtest::Xdo(bench, {"key", "--window", main, "j"}));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            return hvtest::Xdo(bench, {"search", "--onlyvisible", "--name", "^Halvoren Job Management$"});
        },
        std::chrono::seconds(20)));
    ASSERT_TRUE(hvtest::WaitFor([&] { return bench.Has(bench.Take(), kLogon, "label=Logon : admin"); }))
        << "the screen logs on to the default server";
}

/* FiltersOffered - the screen open, its filter controls as the version says */
void FiltersOffered(hvtest::GuiBench& bench, const std::string& main, bool offered) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen(bench, main));
    /* Dump fields: 3 the map state, 4 the sensitivity. */
    EXPECT_TRUE(hvtest::WaitFor([&] {
        hvtest::GuiDump dump = bench.Take();
        return dump.count(kFilterButton) == 1 && dump.count(kFilterItem) == 1 &&
               dump[kFilterButton][3] == (offered ? "viewable" : "unmapped") &&
               dump[kFilterItem][4] == (offered ? "1" : "0");
    })) << (offered ? "shown" : "hidden");
    bench.x().Screenshot(offered ? "jobmgmt-filters-6050" : "jobmgmt-filters-6049");
}

TEST_F(JobBench6049, AServerOfVersion6049HidesTheFilterButtonAndGreysViewFilters) {
    FiltersOffered(*bench_, main_, false);
}

TEST_F(JobBench6050, AServerOfVersion6050ShowsTheFilterButtonAndViewFilters) {
    FiltersOffered(*bench_, main_, true);
}

/* A view refresh as the scheduler traced it */
struct Refresh {
    long view, cookie, current;
    bool filtered;
};

/* Refreshes - the scheduler's view refreshes so far, in order */
std::vector<Refresh> Refreshes(hvtest::GuiBench& bench) {
    static const std::regex line(
        R"(Refresh of view (\d+) \(method \d+, action \d+\): cookie (-?\d+), view at (\d+), (with a filter|no filter))");
    std::vector<Refresh> out;
    const std::string text = hvtest::TraceTextIn(bench.machine().home.path(), "hvsched");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it)
        out.push_back({std::stol((*it)[1]), std::stol((*it)[2]), std::stol((*it)[3]), (*it)[4] == "with a filter"});
    return out;
}

size_t CountOf(const std::vector<Refresh>& refreshes, long view) {
    size_t n = 0;
    for (const Refresh& r : refreshes)
        n += r.view == view ? 1 : 0;
    return n;
}

/* TabOfScreen - the dump path of the screen's tab toggle n */
std::string TabOfScreen(const hvtest::GuiDump& dump, int n) {
    const std::string tail = ".tabBar.tab" + std::to_string(n);
    for (const auto& [path, fields] : dump)
        if (path.rfind(".JB_jobShell.", 0) == 0 && path.size() > tail.size() &&
            path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
            return path;
    return "";
}

TEST_F(JobRefresh, OnlyTheSelectedTabsViewIsAskedForAgainAfterEachAnswer) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen(*bench_, main_));
    /* Status is selected: its view is asked for again and again, the Jobs view never. */
    ASSERT_TRUE(hvtest::WaitFor([&] { return CountOf(Refreshes(*bench_), 1000006) >= 4; },
                                std::chrono::seconds(60)))
        << hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
    std::vector<Refresh> status = Refreshes(*bench_);
    EXPECT_EQ(CountOf(status, 1000008), 0u) << "the Jobs tab is not selected";
    /* Each refresh sends the cookie the previous answer gave: the view's counter. */
    for (size_t i = 1; i < status.size(); ++i)
        EXPECT_EQ(status[i].cookie, status[i - 1].current) << "refresh " << i;
    bench_->x().Screenshot("jobmgmt-refresh-status");

    const std::string jobsTab = TabOfScreen(bench_->Take(), 2);
    ASSERT_FALSE(jobsTab.empty());
    ASSERT_TRUE(hvtest::ClickWidget(*bench_, jobsTab));
    ASSERT_TRUE(hvtest::WaitFor([&] { return CountOf(Refreshes(*bench_), 1000008) >= 1; },
                                std::chrono::seconds(30)));
    const size_t statusAtSwap = CountOf(Refreshes(*bench_), 1000006);
    ASSERT_TRUE(hvtest::WaitFor([&] { return CountOf(Refreshes(*bench_), 1000008) >= 4; },
                                std::chrono::seconds(60)));
    /* A status refresh already on its way when the tab changed may still arrive, no more. */
    EXPECT_LE(CountOf(Refreshes(*bench_), 1000006), statusAtSwap + 1) << "the Status view rests";
    bench_->x().Screenshot("jobmgmt-refresh-jobs");

    /* Never two outstanding: in the GUI's trace every 1701 sent is answered before the next. */
    int outstanding = 0, most = 0;
    for (const std::string& line : hvtest::TextLines(hvtest::TraceTextIn(bench_->machine().home.path(),
                                                                         "hvguidisplay"))) {
        if (line.find("Send message 1701 to plugin") != std::string::npos)
            most = std::max(most, ++outstanding);
        else if (line.find("Got a PLUGIN_UPDATE_TREE_MSG message from plugin") != std::string::npos)
            --outstanding;
    }
    EXPECT_EQ(most, 1);
}

/* ShownList - the dump line of the list of the selected tab, empty until it is made and on show */
std::vector<std::string> ShownList(const hvtest::GuiDump& dump) {
    for (const auto& [path, fields] : dump)
        if (path.rfind(".JB_jobShell.", 0) == 0 && hvtest::EndsWith(path, ".wizzy") && fields.size() > 8 &&
            fields[3] == "viewable")
            return fields;
    return {};
}

/* FollowsTheWindow - the shown list, once made, widened and narrowed with the window: its
   right edge stays as far from the window's as it was at first. Dump fields 5 to 8: root x,
   root y, width, height. */
void FollowsTheWindow(hvtest::GuiBench& bench, const std::string& view) {
    const char shellPath[] = ".JB_jobShell";
    std::vector<std::string> list, shell;
    auto take = [&] {
        hvtest::GuiDump dump = bench.Take();
        list = ShownList(dump);
        shell = dump.count(shellPath) ? dump[shellPath] : std::vector<std::string>{};
        return !list.empty() && shell.size() > 8;
    };
    auto rightGap = [&] {
        return (std::stoi(shell[5]) + std::stoi(shell[7])) - (std::stoi(list[5]) + std::stoi(list[7]));
    };
    ASSERT_TRUE(hvtest::WaitFor(take, std::chrono::seconds(60)))
        << view << "\n"
        << hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay");
    const int gap = rightGap();
    ASSERT_GE(gap, 0) << view << ": the list lies inside its window";
    const std::vector<std::string> windows = hvtest::TextLines(
        hvtest::XdoOut(bench, {"search", "--onlyvisible", "--name", "^Halvoren Job Management$"}));
    ASSERT_EQ(windows.size(), 1u);
    for (const auto& [width, height] : {std::pair<int, int>{1100, 650}, {700, 420}, {950, 600}}) {
        ASSERT_TRUE(hvtest::Xdo(
            bench, {"windowsize", "--sync", windows[0], std::to_string(width), std::to_string(height)}));
        EXPECT_TRUE(hvtest::WaitFor([&] {
            return take() && std::stoi(shell[7]) == width && rightGap() == gap;
        })) << view
            << " at " << width << "x" << height << ": window " << (shell.size() > 8 ? shell[7] : "?")
            << " wide, list " << (list.size() > 8 ? list[7] : "?") << " wide, "
            << (list.size() > 8 && shell.size() > 8 ? rightGap() : -1)
            << " short of the window's right edge (at first " << gap << ")";
        bench.x().Screenshot("jobmgmt-" + view + "-resized-" + std::to_string(width));
    }
}

/* Each view's list fills its tab: made at the window's size of the moment, it follows the
   window when the window is made wider or narrower, the Status view's at once and the Jobs
   view's made after the window was resized. */
TEST_F(JobBench6050, EachViewsListFollowsTheWindowsWidthWhenTheWindowIsResized) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen(*bench_, main_));
    ASSERT_NO_FATAL_FAILURE(FollowsTheWindow(*bench_, "status"));
    const std::string jobsTab = TabOfScreen(bench_->Take(), 2);
    ASSERT_FALSE(jobsTab.empty());
    ASSERT_TRUE(hvtest::ClickWidget(*bench_, jobsTab));
    ASSERT_NO_FATAL_FAILURE(FollowsTheWindow(*bench_, "jobs"));
    const std::string statusTab = TabOfScreen(bench_->Take(), 1);
    ASSERT_FALSE(statusTab.empty());
    ASSERT_TRUE(hvtest::ClickWidget(*bench_, statusTab));
    ASSERT_NO_FATAL_FAILURE(FollowsTheWindow(*bench_, "status-again"));
}

/* Matches - the first group of every match of the pattern in the text, in order */
std::vector<std::string> Matches(const std::string& text, const std::string& pattern) {
    const std::regex re(pattern);
    std::vector<std::string> out;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator(); ++it)
        out.push_back((*it)[1]);
    return out;
}

TEST_F(JobKeptFilters, TheKeptFiltersApplyAndClosingDeletesBothInOneRequest) {
    ASSERT_NO_FATAL_FAILURE(OpenScreen(*bench_, main_));
    const std::string home = bench_->machine().home.path();
    /* Both kept filters are registered again, status first, and the status view's next
       refresh carries its filter and the cookie of the view's last answer less one. */
    std::vector<Refresh> r;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            r = Refreshes(*bench_);
            return !r.empty() && r.back().view == 1000006 && r.back().filtered;
        },
        std::chrono::seconds(60)))
        << hvtest::TraceTextIn(home, "hvguidisplay");
    /* (The jobs view's filter is registered after the status view's: it may still be on its
       way when the status view's filtered refresh has gone.) */
    std::vector<std::string> ids;
    ASSERT_TRUE(hvtest::WaitFor([&] {
        ids = Matches(hvtest::TraceTextIn(home, "hvsched"), "allocated new filter id is ([0-9a-f]+)");
        return ids.size() >= 2;
    }));
    ASSERT_EQ(ids.size(), 2u);
    size_t first = 0;
    while (!r[first].filtered)
        ++first;
    /* The first fill waits for the plug-in table, the filters do not: when they came back
       first there was no cookie yet to lower. Otherwise the cookie is the last answer's less
       one: the answer to the refresh before, or, when the filters came back while that refresh
       was on its way, the answer to the one before it. Either way it is not the view's counter,
       so the scheduler sends the whole view, filtered. */
    if (first == 0) {
        EXPECT_EQ(r[first].cookie, 0);
    } else {
        const bool lowered = r[first].cookie == r[first - 1].current - 1 ||
                             (first >= 2 && r[first].cookie == r[first - 2].current - 1);
        EXPECT_TRUE(lowered) << "cookie " << r[first].cookie << " after answers at " << r[first - 1].current
                             << (first >= 2 ? " and " + std::to_string(r[first - 2].current) : std::string());
        EXPECT_NE(r[first].cookie, r[first].current);
    }
    bench_->x().Screenshot("jobmgmt-kept-filters");

    /* File, Close: one deletion request naming both filters, the status view's first. */
    ASSERT_TRUE(hvtest::ClickWidget(*bench_, ".JB_jobShell.form.JB_menuBar.JB_filecascade"));
    const std::string close = ".JB_jobShell.form.JB_menuBar.popup_menu.menu.JB_menuCloseButton";
    /* Dump field 3 is the map state: the pulldown is up. */
    ASSERT_TRUE(hvtest::WaitFor([&] {
        hvtest::GuiDump dump = bench_->Take();
        return dump.count(close) == 1 && dump[close].size() > 3 && dump[close][3] == "viewable";
    }));
    ASSERT_TRUE(hvtest::ClickWidget(*bench_, close));
    const std::string deleted = "Attempting to delete filter id ([0-9a-f]+)";
    ASSERT_TRUE(hvtest::WaitFor([&] { return Matches(hvtest::TraceTextIn(home, "hvsched"), deleted).size() >= 2; },
                                std::chrono::seconds(30)));
    const std::string sched = hvtest::TraceTextIn(home, "hvsched");
    EXPECT_EQ(Matches(sched, "(Got a SCHED_DELETE_JOB_FILTERS_REQUEST_MSG)").size(), 1u);
    EXPECT_EQ(Matches(sched, deleted), ids) << "both ids, the status view's first";
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return !hvtest::Xdo(*bench_, {"search", "--onlyvisible", "--name", "^Halvoren Job Management$"});
    }));
    bench_->x().Screenshot("jobmgmt-closed");
}

/* JobRoad - the job bench on the backup road, refreshed every second: the data plug-in and the
   job manager among the server's programs, a disk-file drive, and the backup driver trusted to
   submit on this machine */
class JobRoad : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::GuiBenchOptions options = Options(6050, 1000);
        backuproad::AddRoad(options);
        bench_ = std::make_unique<hvtest::GuiBench>(options);
        hvtest::Machine& m = bench_->machine();
        m.home.write("config/hookplugs.cfg", "[testhost]\nPlugins=Data Plugin\nAccount=ADMIN\n");
        chmod(m.home.file("config/hookplugs.cfg").c_str(), 0600);
        /* the driver's submission is trusted as a new server's admin, who has no password */
        ASSERT_TRUE(backuproad::SeedRoad(m));
        ASSERT_TRUE(bench_->Start());
        ASSERT_TRUE(hvtest::LogOnThroughDialog(*bench_, "admin", ""));
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return !(main_ = hvtest::MainWindowId(*bench_, "Halvoren Job Management")).empty(); }));
    }
    void TearDown() override {
        if (driver_ > 0) { /* a driver still waiting for its job's end */
            kill(driver_, SIGTERM);
            hvtest::WaitExit(driver_, std::chrono::seconds(10));
        }
        if (bench_ && HasFailure())
            bench_->x().Screenshot("jobbench-failed-road");
    }
    std::unique_ptr<hvtest::GuiBench> bench_;
    std::string main_;
    int driver_ = -1;
};

/* RowWith - the text of the first row of the job screen's lists that holds the text, "" when none */
std::string RowWith(const hvtest::GuiDump& dump, const std::string& text) {
    for (const auto& [path, fields] : dump) {
        if (path.rfind(".JB_jobShell.", 0) != 0)
            continue;
        for (const std::string& f : fields)
            if (f.rfind("row", 0) == 0 && f.find('=') != std::string::npos && f.find(text) != std::string::npos)
                return f.substr(f.find('=') + 1);
    }
    return "";
}

/* A backup submitted after the screen opened on Status: with no user action, only the timed
   refresh, the job's row appears and comes to show the job's end in its run status. */
TEST_F(JobRoad, ABackupsRowAppearsAndShowsItsRunStatusWithoutUserAction) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_NO_FATAL_FAILURE(OpenScreen(bench, main_));
    ASSERT_TRUE(hvtest::WaitFor([&] { return CountOf(Refreshes(bench), 1000006) >= 2; }, std::chrono::seconds(60)));
    ASSERT_EQ(RowWith(bench.Take(), "Nightly"), "") << "no job yet";
    const std::string home = bench.machine().home.path();
    const std::string out = home + "/driver.out";
    driver_ = hvtest::StartProgram(hvtest::BuiltProgram("hvbackupdriver"), {"backup", "Nightly", home + "/data/src"},
                                   out);
    ASSERT_GT(driver_, 0);
    std::string row;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            row = RowWith(bench.Take(), "Nightly");
            return row.find("|Backup Completed") != std::string::npos;
        },
        std::chrono::seconds(120)))
        << row << "\n" << hvtest::ReadFile(out);
    EXPECT_NE(row.find("|Nightly|"), std::string::npos) << row;
    bench.x().Screenshot("jobmgmt-road-run-status");

    /* The list reads as a table: its cells under their titles, and tesseract reads the titles. */
    std::string list;
    auto lineOf = [&](const hvtest::GuiDump& dump, const std::string& path) {
        auto at = dump.find(path);
        return at != dump.end() ? at->second : std::vector<std::string>{};
    };
    for (const auto& [path, fields] : bench.Take())
        if (path.rfind(".JB_jobShell.", 0) == 0 && path.size() > 6 && path.compare(path.size() - 6, 6, ".wizzy") == 0)
            for (const std::string& f : fields)
                if (f.rfind("row", 0) == 0 && f.find("Nightly") != std::string::npos)
                    list = path;
    ASSERT_FALSE(list.empty()) << "no list holds the job's row";
    auto field = [](const std::vector<std::string>& line, const std::string& key) {
        for (const std::string& f : line)
            if (f.rfind(key + "=", 0) == 0)
                return f.substr(key.size() + 1);
        return std::string();
    };
    hvtest::GuiDump dump = bench.Take();
    std::vector<std::string> line = lineOf(dump, list), clip = lineOf(dump, list + ".wizzyTitleClip");
    int shown = 0;
    EXPECT_EQ(hvtest::MisplacedCells(field(line, "heads"), field(line, "cells"), &shown), "");
    EXPECT_GT(shown, 0);
    ASSERT_GE(clip.size(), 9u);
    std::string read = hvtest::ReadOff(bench.x().ScreenshotPath("jobmgmt-road-run-status"), std::stoi(clip[5]),
                                       std::stoi(clip[6]), std::stoi(clip[7]), std::stoi(clip[8]));
    for (const char* word : {"Time", "Job", "Title", "Policy", "Type"})
        EXPECT_NE(read.find(word), std::string::npos) << word << " not read in: " << read;
}

} // namespace
