/* The backup screens on the GUI bench with the real scheduler: key b opens "Halvoren Backup",
   Save stores the job under the id the scheduler gives and the screen keeps it, so that the
   next Save asks before it overwrites and Cancel sends nothing, while an edited title goes
   out as a new job; five screens at most, a closed one's window reused, and a window
   manager's close closes a screen. */
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "core/memory.h"
#include "core/objwrappers.h"
#include "core/strbase.h"
#include "jobs/jobform.h"
#include "jobs/jobrecord.h"
#include "messages/jobfetch.h"
#include "messages/msgtypes.h"
#include "plugin/plgpath.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedsets.h"
#include "avptest.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "guiextfind.h"
#include "backuproad.h"
#include "restoreroad.h"
#include "guiscript.h"

namespace {

using backuproad::Nodes;
using backuproad::OpenRow;
using backuproad::OpenUntil;
using backuproad::TickUntil;
using backuproad::Answer;
using backuproad::Box;
using backuproad::ClickOn;
using backuproad::kNotice;
using backuproad::kSubmit;
using backuproad::kTitle;
using backuproad::Retitle;

const char kAdminPassword[] = "abcd";
const char kUser[] = ".LGN_logonShell.LGN_logonShellForm.LGN_userTxtField";
const char kSave[] = ".BK_backupShell.BK_mainform.BK_toolbarFrame.BK_toolbarform.BK_toolSaveButton";
const char kQuestion[] = ".BK_backupShell.okCancelBox_popup.okCancelBox";
const char kFailure[] = ".BK_backupShell.failureBox_popup.failureBox";
const char kLogon[] = ".BK_backupShell.BK_mainform.BK_botForm.BK_logonNameFrame.BK_logonNameLabel";

/* Started with HVTEST_GUIBACKUP_SEED naming a password, this program gives the admin of
   $HVHOME's users.bin that password and ends. */
struct SeedAdmin {
    SeedAdmin() { hvtest::SeedAdminAtStart("HVTEST_GUIBACKUP_SEED"); }
};
SeedAdmin gSeedAdmin;

hvtest::GuiBenchOptions Options() {
    hvtest::GuiBenchOptions options;
    options.servers = {"testhost"};
    options.scheduler = true;
    options.mediaManager = true;
    options.files = {
        {"config/privileges.cfg", hvtest::ReadFile(std::string(HV_SOURCE_DIR) + "/config/privileges.cfg")},
        {"config/clientlist.txt", "testhost\n"}};
    return options;
}

using hvtest::Xdo;
using hvtest::XdoOut;
constexpr auto Lines = hvtest::TextLines;

/* BackupWindows - the mapped backup screens, found by title as a user would */
std::vector<std::string> BackupWindows(hvtest::GuiBench& bench) {
    std::vector<std::string> ids =
        Lines(XdoOut(bench, {"search", "--onlyvisible", "--name", "^Halvoren Backup$"}));
    std::sort(ids.begin(), ids.end());
    return ids;
}

constexpr auto Field = hvtest::DumpField;

/* Ending - the path of the dump's widget below the backup shell whose path ends so */
std::string Ending(const hvtest::GuiDump& dump, const std::string& end) {
    for (const auto& [path, fields] : dump)
        if (path.rfind(".BK_backupShell", 0) == 0 && path.size() >= end.size() &&
            path.compare(path.size() - end.size(), end.size(), end) == 0)
            return path;
    return "";
}

/* LogOn - the admin through the logon dialog the start-up shows */
bool LogOn(hvtest::GuiBench& bench, const std::string& password = kAdminPassword) {
    return hvtest::WaitFor(
               [&] {
                   return Xdo(bench, {"search", "--onlyvisible", "--name", "^Halvoren Logon$"});
               },
               std::chrono::seconds(30)) &&
           ClickOn(bench, kUser) && Xdo(bench, {"key", "End"}) &&
           Xdo(bench, {"key", "--repeat", "20", "BackSpace"}) &&
           Xdo(bench, {"type", "--delay", "30", "admin"}) && Xdo(bench, {"key", "Tab"}) &&
           (password.empty() || Xdo(bench, {"type", "--delay", "30", password})) &&
           Xdo(bench, {"key", "Return"}) &&
           hvtest::WaitFor([&] {
               return bench.Has(bench.Take(), ".form.MN_botForm.MN_logonNameFrame.MN_logonNameLabel",
                                "label=Logon : admin");
           });
}

/* MainWindow - the GUI's one window on show that is neither a backup screen nor the logon */
std::string MainWindow(hvtest::GuiBench& bench) {
    for (const std::string& id : Lines(XdoOut(bench, {"search", "--onlyvisible", "--name", "^Halvoren"}))) {
        std::string name = XdoOut(bench, {"getwindowname", id});
        if (name.rfind("Halvoren Backup", 0) != 0 && name.rfind("Halvoren Logon", 0) != 0)
            return id;
    }
    return "";
}

bool KeyB(hvtest::GuiBench& bench, const std::string& main) {
    return Xdo(bench, {"key", "--window", main, "b"});
}

/* Submissions - the 1401s the scheduler received */
size_t Submissions(hvtest::GuiBench& bench) {
    std::string trace = hvtest::TraceTextIn(bench.machine().home.path(), "hvsched");
    size_t count = 0;
    for (size_t at = trace.find("Got a message 1401 "); at != std::string::npos;
         at = trace.find("Got a message 1401 ", at + 1))
        count++;
    return count;
}

/* Tail - the GUI's trace lines of its screens' and logons' modules, last first kept */
std::string Tail(const std::string& trace) {
    std::string out;
    for (const std::string& line : Lines(trace))
        if (line.find(" GUI ") != std::string::npos || line.find("GUILOGON") != std::string::npos ||
            line.find("GUICOMS") != std::string::npos)
            out += line + "\n";
    return out.size() > 4000 ? out.substr(out.size() - 4000) : out;
}

class BackupScreen : public ::testing::Test {
protected:
    void SetUp() override {
        bench_ = std::make_unique<hvtest::GuiBench>(BenchOptions());
        if (!Password().empty()) {
            ASSERT_TRUE(avptest::SeedHome(bench_->machine().home.path(), "HVTEST_GUIBACKUP_SEED", Password()));
        }
        ASSERT_TRUE(BeforeStart());
        ASSERT_TRUE(bench_->Start());
        ASSERT_TRUE(LogOn(*bench_, Password())) << hvtest::TraceTextIn(bench_->machine().home.path(), "hvguidisplay");
        ASSERT_TRUE(hvtest::WaitFor([&] { return !(main_ = MainWindow(*bench_)).empty(); }));
    }
    void TearDown() override {
        if (bench_ && HasFailure())
            bench_->x().Screenshot(std::string("backup-failed-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    virtual hvtest::GuiBenchOptions BenchOptions() const { return Options(); }
    /* the admin's password, "" for a new server's admin, who has none */
    virtual std::string Password() const { return kAdminPassword; }
    /* the home made ready before the server starts */
    virtual bool BeforeStart() { return true; }
    std::unique_ptr<hvtest::GuiBench> bench_;
    std::string main_;
};

/* A job from a new screen carries an empty selection tree, which names no client: the real
   scheduler refuses it, and the refusal comes back to the screen with the job's title. */
TEST_F(BackupScreen, KeyBOpensTheScreenAndSaveSendsTheJobToTheSchedulerWhoseRefusalIsShown) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(KeyB(bench, main_));
    /* polled: one search can end on an X error when a window it walks goes away meanwhile */
    ASSERT_TRUE(hvtest::WaitFor([&] { return BackupWindows(bench).size() == 1; }, std::chrono::seconds(20)));
    EXPECT_EQ(BackupWindows(bench).size(), 1u);
    EXPECT_TRUE(hvtest::WaitFor([&] { return Field(bench.Take(), kTitle, "value") == "No Title"; }));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Field(bench.Take(), kLogon, "label") == "Logon : admin"; }));
    bench.x().Screenshot("backup-opened");
    /* At the window's own 630 pixels the title field and the set row's Modify toggle lie inside it. */
    {
        hvtest::GuiDump dump = bench.Take();
        const std::vector<std::string>& shell = dump[".BK_backupShell"];
        const std::vector<std::string>& title = dump[kTitle];
        ASSERT_GE(shell.size(), 9u);
        ASSERT_GE(title.size(), 9u);
        EXPECT_EQ(std::stoi(shell[7]), 630);
        int right = std::stoi(shell[5]) + std::stoi(shell[7]);
        EXPECT_LE(std::stoi(title[5]) + std::stoi(title[7]), right)
            << "the Job Title field runs off the window";
        EXPECT_GE(std::stoi(title[7]), 100) << "the Job Title field is too narrow to read";
        std::string modify = Ending(dump, ".BKT_selectionSetModifyChk");
        ASSERT_FALSE(modify.empty()) << "no Modify toggle in the selection set row";
        const std::vector<std::string>& toggle = dump[modify];
        EXPECT_EQ(Field(dump, modify, "label"), "Modify");
        EXPECT_EQ(toggle[3], "viewable");
        EXPECT_LE(std::stoi(toggle[5]) + std::stoi(toggle[7]), right)
            << "the Modify toggle runs off the window";
    }

    ASSERT_TRUE(hvtest::WaitFor([&] { return Nodes(bench.Take(), "1000000").find("node=/testhost/") == 0; },
                                std::chrono::seconds(30)));
    ASSERT_TRUE(Retitle(bench, "Nightly"));
    ASSERT_TRUE(ClickOn(bench, kSave));
    /* The dump gives a box's lines joined. */
    EXPECT_EQ(Box(bench, kFailure), "Error Saving Job \"Nightly\"No client selected");
    bench.x().Screenshot("backup-refused");
    EXPECT_EQ(Submissions(bench), 1u);
    ASSERT_TRUE(Answer(bench, kFailure, "OK"));
    /* Nothing was stored, so the screen holds no job: the next Submit asks nothing. */
    EXPECT_FALSE(bench.Has(bench.Take(), kQuestion, "label="));
    ASSERT_TRUE(ClickOn(bench, kSubmit));
    EXPECT_EQ(Box(bench, kFailure), "Error Submitting Job \"Nightly\"No client selected");
    EXPECT_EQ(Submissions(bench), 2u);
    EXPECT_EQ(bench.Take().count(kQuestion), 0u);
    ASSERT_TRUE(Answer(bench, kFailure, "OK"));
}

TEST_F(BackupScreen, FiveScreensAtMostAClosedOnesWindowIsReusedAndTheWindowManagersCloseCloses) {
    hvtest::GuiBench& bench = *bench_;
    hvtest::WindowManager manager(bench);
    ASSERT_GT(manager.pid, 0);
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return bench.x().Tool("wmctrl", {"-m"}).out.find("Openbox") != std::string::npos;
    })) << "the window manager did not start";
    for (size_t n = 1; n <= 5; n++) {
        ASSERT_TRUE(KeyB(bench, main_));
        ASSERT_TRUE(
            hvtest::WaitFor([&] { return BackupWindows(bench).size() == n; }, std::chrono::seconds(20)))
            << n;
    }
    std::vector<std::string> five = BackupWindows(bench);

    /* The window manager's close (WM_DELETE_WINDOW) closes one; the next open reuses it. */
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return bench.x().Tool("wmctrl", {"-l"}).out.find("Halvoren Backup") != std::string::npos;
    })) << "the window manager did not list the screens";
    ASSERT_EQ(bench.x().Tool("wmctrl", {"-i", "-c", five[2]}).status, 0);
    ASSERT_TRUE(hvtest::WaitFor([&] { return BackupWindows(bench).size() == 4; }, std::chrono::seconds(20)))
        << Tail(hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay"));
    ASSERT_TRUE(KeyB(bench, main_));
    ASSERT_TRUE(hvtest::WaitFor([&] { return BackupWindows(bench).size() == 5; }, std::chrono::seconds(20)));
    EXPECT_EQ(BackupWindows(bench), five);

    /* A sixth is refused and builds nothing. */
    ASSERT_TRUE(KeyB(bench, main_));
    EXPECT_TRUE(hvtest::WaitFor([&] {
        hvtest::GuiDump dump = bench.Take();
        return Field(dump, ".BK_backupShell.warningBox_popup.warningBox", "label") ==
                   "Too many Backup screens open" ||
               Field(dump, kNotice, "label") == "Too many Backup screens open";
    }));
    bench.x().Screenshot("backup-too-many");
    EXPECT_EQ(BackupWindows(bench), five);
}

TEST_F(BackupScreen, ALogOffClosesTheOpenBackupScreens) {
    hvtest::GuiBench& bench = *bench_;
    for (size_t n = 1; n <= 2; n++) {
        ASSERT_TRUE(KeyB(bench, main_));
        ASSERT_TRUE(
            hvtest::WaitFor([&] { return BackupWindows(bench).size() == n; }, std::chrono::seconds(20)));
    }
    /* With the widget dump armed, SIGUSR2 logs off as the main window's log off does. */
    ASSERT_EQ(kill(bench.guiPid(), SIGUSR2), 0);
    EXPECT_TRUE(hvtest::WaitFor([&] { return BackupWindows(bench).empty(); }, std::chrono::seconds(20)));
}

/* Count - the lines of a daemon's trace that hold the text */
size_t Count(hvtest::GuiBench& bench, const char* program, const std::string& text) {
    std::string trace = hvtest::TraceTextIn(bench.machine().home.path(), program);
    size_t count = 0;
    for (size_t at = trace.find(text); at != std::string::npos; at = trace.find(text, at + 1))
        count++;
    return count;
}

/* One screen asks the media manager for its targets and the core plug-in for its clients and
   its trees' default methods; Advanced Options asks for the duplication set lists and the
   events, and its duplication combos start at "Immediate" and "Any Device". */
TEST_F(BackupScreen, TheScreenAsksItsServerForItsListsAndAdvancedOptionsForTheSetsAndEvents) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(KeyB(bench, main_));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Field(bench.Take(), kLogon, "label") == "Logon : admin"; },
                                std::chrono::seconds(30)));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Count(bench, "hvmedmgr", "Got a message 6214 ") == 1; },
                                std::chrono::seconds(30)))
        << Tail(hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay"));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Count(bench, "hvcoreplg", "Got a message 2136 ") == 1; },
                                std::chrono::seconds(30)));
    /* The installed table gives each tree's default method: the selection tree's top to the core
       plug-in (its clients), the two device trees' to the media manager. */
    EXPECT_EQ(bench.defaultMethods(), 0);
    EXPECT_TRUE(hvtest::WaitFor([&] { return Count(bench, "hvcoreplg", "Got request to DO_ACTION 3") == 1; },
                                std::chrono::seconds(30)));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Count(bench, "hvmedmgr", "Got a message 1701 ") == 2; },
                                std::chrono::seconds(30)));
    /* The core plug-in's answer fills the selection tree with the server's client. */
    EXPECT_TRUE(hvtest::WaitFor([&] { return Nodes(bench.Take(), "1000000").find("node=/testhost/") == 0; },
                                std::chrono::seconds(30)))
        << Nodes(bench.Take(), "1000000");
    std::string gui = hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay");
    EXPECT_NE(gui.find("Request the target lists"), std::string::npos);
    EXPECT_NE(gui.find("Request the clients list"), std::string::npos);

    hvtest::GuiDump dump = bench.Take();
    std::string tab5 = Ending(dump, ".tabBar.tab5");
    ASSERT_FALSE(tab5.empty());
    ASSERT_TRUE(ClickOn(bench, tab5.c_str()));
    /* One list of "ScheduleSets", one of "BackupTargetSets". */
    EXPECT_TRUE(hvtest::WaitFor([&] { return Count(bench, "hvsched", "Got a message 1416 ") == 2; },
                                std::chrono::seconds(30)));
    EXPECT_TRUE(hvtest::WaitFor([&] { return Count(bench, "hvavp", "Got a message 4062 ") == 1; },
                                std::chrono::seconds(30)));
    dump = bench.Take();
    EXPECT_EQ(Field(dump, Ending(dump, ".BKT_scheduleSelectionInput"), "value"), "Immediate");
    EXPECT_EQ(Field(dump, Ending(dump, ".BKT_targetSelectionInput"), "value"), "Any Device");
    bench.x().Screenshot("backup-advanced-options");
}

/* A data plug-in installed on the server as its package would: its plug-in record, an icon
   rule and the Open method of its node and of its directories in the selection tree. */
hvtest::GuiBenchOptions SelectionOptions() {
    hvtest::GuiBenchOptions options = Options();
    options.programs = hvtest::ProgramStanza("Data Plugin", hvtest::BuiltProgram("hvdataplugin"));
    return options;
}

class BackupSelections : public BackupScreen {
protected:
    hvtest::GuiBenchOptions BenchOptions() const override { return SelectionOptions(); }
    bool BeforeStart() override { return backuproad::SeedPlugin(bench_->machine()); }
    /* OpenSrc - a new backup screen with the client, its plug-in and the plug-in's src opened */
    void OpenSrc() {
        hvtest::GuiBench& bench = *bench_;
        ASSERT_TRUE(KeyB(bench, main_));
        ASSERT_TRUE(
            hvtest::WaitFor([&] { return Nodes(bench.Take(), "1000000").find("node=/testhost/") == 0; },
                            std::chrono::seconds(30)));
        ASSERT_TRUE(OpenUntil(bench, 0, 0, "node=/testhost/Data Plugin/"));
        ASSERT_TRUE(OpenUntil(bench, 1, 1, "node=/testhost/Data Plugin/src/"))
            << Nodes(bench.Take(), "1000000")
            << hvtest::TraceTextIn(bench.machine().home.path(), "hvdataplugin");
    }
};

/* Opening the client shows its data plug-in from the core plug-in; opening the plug-in asks the
   plug-in itself, which answers with one level of its directory and its options screen. */
TEST_F(BackupSelections, OpeningTheClientAndItsPluginShowsOneDirectoryLevelAndThePluginsOptions) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(KeyB(bench, main_));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Nodes(bench.Take(), "1000000").find("node=/testhost/") == 0; },
                                std::chrono::seconds(30)));
    ASSERT_TRUE(OpenUntil(bench, 0, 0, "node=/testhost/Data Plugin/"))
        << Nodes(bench.Take(), "1000000") << Tail(hvtest::TraceTextIn(bench.machine().home.path(), "hvguidisplay"));
    EXPECT_EQ(Count(bench, "hvcoreplg", "Got request to DO_ACTION 7"), 1u);
    ASSERT_TRUE(OpenUntil(bench, 1, 1, "node=/testhost/Data Plugin/src/"))
        << Nodes(bench.Take(), "1000000") << hvtest::TraceTextIn(bench.machine().home.path(), "hvdataplugin");
    std::string nodes = Nodes(bench.Take(), "1000000");
    EXPECT_EQ(nodes.find("node=/testhost/Data Plugin/src/sub/"), std::string::npos) << "one level only";
    /* The plug-in's options screen is put on Backup Options. */
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            for (const auto& [path, fields] : bench.Take())
                if (path.find("pluginContentForm") != std::string::npos &&
                    std::find(fields.begin(), fields.end(), "label=No backup options for this plugin") != fields.end())
                    return true;
            return false;
        },
        std::chrono::seconds(30)));
    bench.x().Screenshot("backup-selections-opened");
}

/* Directories below the plug-in open at every depth: each shows one level of its own
   directory, as the plug-in traces it (the GUI's path of a node ends with the node itself). */
TEST_F(BackupSelections, DirectoriesOpenAtEveryDepthBelowThePlugin) {
    hvtest::GuiBench& bench = *bench_;
    const std::string data = bench.machine().home.file("data");
    bench.machine().home.write("data/src/sub/deeper/deepest/d.txt", "delta\n");
    ASSERT_NO_FATAL_FAILURE(OpenSrc());
    struct Level {
        int row, depth;
        const char* shows; /* a child of the opened directory */
        const char* dir;   /* the directory the plug-in opens, below data/ */
    };
    const Level levels[] = {{2, 2, "src/a.txt/", "src"},
                            {4, 3, "src/sub/b.txt/", "src/sub"},
                            {6, 4, "src/sub/deeper/deepest/", "src/sub/deeper"},
                            {7, 5, "src/sub/deeper/deepest/d.txt/", "src/sub/deeper/deepest"}};
    for (const Level& l : levels) {
        SCOPED_TRACE(l.dir);
        ASSERT_TRUE(OpenUntil(bench, l.row, l.depth, std::string("node=/testhost/Data Plugin/") + l.shows))
            << Nodes(bench.Take(), "1000000") << hvtest::TraceTextIn(bench.machine().home.path(), "hvdataplugin");
        EXPECT_NE(hvtest::TraceTextIn(bench.machine().home.path(), "hvdataplugin")
                      .find("Open '" + data + "/" + l.dir + "'"),
                  std::string::npos);
    }
    bench.x().Screenshot("backup-selections-deep");
}

/* The whole road from the screen: the job manager, the device manager and the data plug-in
   started as the job needs them, and the media manager writing to a disk-file drive. */
hvtest::GuiBenchOptions RoadOptions() {
    hvtest::GuiBenchOptions options = Options();
    backuproad::AddRoad(options);
    return options;
}

class BackupRoad : public BackupSelections {
protected:
    hvtest::GuiBenchOptions BenchOptions() const override { return RoadOptions(); }
    /* the backup driver reads the index back as a new server's admin */
    std::string Password() const override { return ""; }
    bool BeforeStart() override {
        hvtest::Machine& m = bench_->machine();
        m.home.write("data/src/with space.txt", "gamma\n");
        m.home.write("data/src/sub/deeper/c.txt", "delta\n");
        m.home.write("data/other/not-ticked.txt", "epsilon\n");
        return backuproad::SeedRoad(m);
    }
    /* BackUpSrc - src ticked on a new backup screen and submitted as "Nightly", and the plug-in
       done with it */
    void BackUpSrc() {
        hvtest::GuiBench& bench = *bench_;
        const std::string home = bench.machine().home.path();
        ASSERT_NO_FATAL_FAILURE(OpenSrc());
        ASSERT_TRUE(TickUntil(bench, 3, 2, "node=/testhost/Data Plugin/src/"));
        ASSERT_TRUE(Retitle(bench, "Nightly"));
        ASSERT_TRUE(ClickOn(bench, kSubmit));
        ASSERT_TRUE(std::regex_match(Box(bench, kNotice), std::regex("Job [0-9]+ Submitted Successfully")));
        ASSERT_TRUE(Answer(bench, kNotice, "OK"));
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return hvtest::ReadFile(home + "/dataplugin/notes").find("done") != std::string::npos; },
            std::chrono::seconds(120)))
            << hvtest::ReadFile(home + "/dataplugin/notes");
    }
    /* OpenRestoreToPlugin - a new restore screen on "Plugin", its client opened to the plug-in */
    void OpenRestoreToPlugin() { ASSERT_TRUE(restoreroad::ToPlugin(*bench_, main_)); }
};

/* A user opens the client and its plug-in, ticks src and submits: the scheduler runs the job,
   the data plug-in backs up what the tick takes, and the backup's index, as the restore browse
   walks it, lists what find lists below the plug-in's directory, and nothing of what stood
   unticked beside src. */
TEST_F(BackupRoad, ATickedDirectorySubmittedIsBackedUpAndItsIndexListsWhatFindLists) {
    hvtest::GuiBench& bench = *bench_;
    const std::string home = bench.machine().home.path();
    ASSERT_NO_FATAL_FAILURE(OpenSrc());
    /* Rows: testhost, Data Plugin, other, src. */
    ASSERT_TRUE(TickUntil(bench, 3, 2, "node=/testhost/Data Plugin/src/"))
        << Nodes(bench.Take(), "1000000") << Tail(hvtest::TraceTextIn(home, "hvguidisplay"));
    std::string nodes = Nodes(bench.Take(), "1000000");
    EXPECT_NE(nodes.find("node=/testhost/Data Plugin/tick=10/"), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("node=/testhost/Data Plugin/other/tick=1/"), std::string::npos) << nodes;
    bench.x().Screenshot("backup-road-ticked");

    ASSERT_TRUE(Retitle(bench, "Nightly"));
    ASSERT_TRUE(ClickOn(bench, kSubmit));
    std::string notice = Box(bench, kNotice);
    EXPECT_TRUE(std::regex_match(notice, std::regex("Job [0-9]+ Submitted Successfully"))) << notice
        << Box(bench, kFailure);
    ASSERT_TRUE(Answer(bench, kNotice, "OK"));

    /* The plug-in ran the job's selections to the stored index. */
    std::string notes;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return (notes = hvtest::ReadFile(home + "/dataplugin/notes")).find("done") != std::string::npos; },
        std::chrono::seconds(120)))
        << notes << hvtest::TraceTextIn(home, "hvjobmgr").substr(0, 6000);
    EXPECT_NE(notes.find("storeindex 1 "), std::string::npos) << notes;
    bench.x().Screenshot("backup-road-submitted");

    std::string browsed;
    std::vector<std::string> listed = backuproad::Browsed(home, "Nightly", browsed);
    std::vector<std::string> found = backuproad::Found(home, "src");
    EXPECT_EQ(found.size(), 7u);
    EXPECT_EQ(listed, found) << browsed << notes;
}

/* The restore screen after that backup: it offers the media manager's views with "Plugin"
   chosen, and under it the client, its plug-in and the backup open one level at a time; the
   backup opens through the database browser's index, its directory is ticked and relocated,
   the target client is ticked on the Target Client tab, which takes one client, and the
   submitted job restores the directory where it was relocated, as diff judges it. */
TEST_F(BackupRoad, ADirectoryTickedAndRelocatedOnTheRestoreScreenIsRestoredThere) {
    hvtest::GuiBench& bench = *bench_;
    const std::string home = bench.machine().home.path();
    ASSERT_NO_FATAL_FAILURE(BackUpSrc());
    const std::string copy = home + "/copy";
    std::string job;
    ASSERT_TRUE(restoreroad::Relocated(bench, main_, "Nightly", {"src"}, copy, "restore-road", &job));
    hvtest::RunResult diff;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            diff = hvtest::RunProgram("/usr/bin/diff",
                                      {"-r", "--no-dereference", home + "/data/src", copy + "/src"});
            return diff.status == 0;
        },
        std::chrono::seconds(120)))
        << diff.out << diff.err << hvtest::ReadFile(home + "/dataplugin/notes");
}

/* ReadBack - the scheduler asked, as a logged-on admin's session does, for the stored job of
   the id (1428) and the list of the selection options sets (1416): the job's title, "" when it
   was not given, and the names of the sets */
struct Stored {
    std::string title;
    std::vector<std::string> optionSets;
    /* the stored job as a screen would show it, null when it was not read */
    std::shared_ptr<BackupArgsO> form;
    /* the same of a restore job */
    std::shared_ptr<RestoreArgsO> restore;
};
Stored ReadBack(hvtest::GuiBench& bench, int32_t jobId) {
    const std::string home = bench.machine().home.path();
    const std::string notes = home + "/readback.notes";
    hvtest::WriteFile(notes, "");
    hvtest::GuiScript script = hvtest::GuiScriptFor("Schedule Manager", notes, home, "admin", "");
    script.steps = {
        hvtest::GuiScriptStep(SCHED_GET_JOB_REQUEST_MSG,
                               [jobId](void*) -> void* {
                                   SchedGetJobRequestO* r = nullptr;
                                   ObjCreate(&r, SchedGetJobRequestO, SCHED_GET_JOB_REQUEST_MAGIC,
                                             SCHED_GET_JOB_REQUEST_FORMAT, MemGetDefaultPoolId());
                                   r->tag = 1;
                                   r->jobId = jobId;
                                   return r;
                               }),
        hvtest::GuiScriptStep(SCHED_GET_SET_LIST_REQUEST_MSG, [](void*) -> void* {
            SchedGetSetListRequestO* r = nullptr;
            ObjCreate(&r, SchedGetSetListRequestO, SCHED_GET_SET_LIST_REQUEST_MAGIC, SCHED_GET_SET_LIST_REQUEST_FORMAT,
                      MemGetDefaultPoolId());
            r->table = StrDuplicateIntoPool("BackupSelOptionsSets", MemGetDefaultPoolId());
            return r;
        })};
    Stored stored;
    if (hvtest::PlayGuiScript(script) != 0)
        return stored;
    void* job = avptest::ReplyObject(script.replies, 1);
    auto* reply = ObjCheckType(job, SCHED_GET_JOB_REPLY_MAGIC) ? static_cast<SchedGetJobReplyO*>(job) : nullptr;
    if (reply != nullptr && reply->success && ObjCheckType(reply->record, JOB_RECORD_MAGIC) &&
        static_cast<JobRecordO*>(reply->record)->title != nullptr)
        stored.title = static_cast<JobRecordO*>(reply->record)->title;
    BackupArgsO* form = nullptr;
    if (reply != nullptr && reply->success && ObjCheckType(reply->record, JOB_RECORD_MAGIC) &&
        GuiConvertJobRecordToGuiBackupJob(&form, static_cast<JobRecordO*>(reply->record), "testhost") == 1)
        stored.form.reset(form, [](BackupArgsO* f) { ObjRelease(&f); });
    RestoreArgsO* restore = nullptr;
    if (reply != nullptr && reply->success && ObjCheckType(reply->record, JOB_RECORD_MAGIC) &&
        GuiConvertJobRecordToGuiRestoreJob(&restore, static_cast<JobRecordO*>(reply->record), "testhost") ==
            1)
        stored.restore.reset(restore, [](RestoreArgsO* f) { ObjRelease(&f); });
    ObjRelease(&job);
    void* sets = avptest::ReplyObject(script.replies, 2);
    auto* list = ObjCheckType(sets, SCHED_GET_SET_LIST_REPLY_MAGIC) ? static_cast<SchedGetSetListReplyO*>(sets)
                                                                     : nullptr;
    for (ListNodeO* n = list != nullptr && list->sets != nullptr ? list->sets->first : nullptr; n != nullptr;
         n = n->next)
        if (ObjCheckType(n->item, JOB_GUI_SET_RECORD_MAGIC) && static_cast<JobGuiSetRecordO*>(n->item)->name)
            stored.optionSets.push_back(static_cast<JobGuiSetRecordO*>(n->item)->name);
    ObjRelease(&sets);
    return stored;
}

/* The saved id in "Job saved with Job Id N", or -1 */
int32_t SavedId(const std::string& notice) {
    std::smatch m;
    return std::regex_match(notice, m, std::regex("Job saved with Job Id ([0-9]+)")) ? std::stoi(m[1]) : -1;
}

/* A first job as a new user makes it: the plug-in's options screen, shown when its node is
   opened, is stored once as the plug-in's default options set, and not again when the same
   screen comes back; the ticked job saved is stored under the id the box gives; a second Save
   asks before it overwrites and Cancel sends nothing; an edited title goes out as a new job
   without a question. */
TEST_F(BackupRoad, ASavedJobIsStoredUnderItsIdAndASecondSaveAsksBeforeItOverwrites) {
    hvtest::GuiBench& bench = *bench_;
    const std::string home = bench.machine().home.path();
    ASSERT_NO_FATAL_FAILURE(OpenSrc());
    EXPECT_TRUE(hvtest::WaitFor([&] { return Count(bench, "hvsched", "Got a message 1420 ") == 1; },
                                std::chrono::seconds(30)))
        << Tail(hvtest::TraceTextIn(home, "hvguidisplay"));
    ASSERT_TRUE(TickUntil(bench, 3, 2, "node=/testhost/Data Plugin/src/"));

    ASSERT_TRUE(Retitle(bench, "Nightly"));
    ASSERT_TRUE(ClickOn(bench, kSave));
    const int32_t id = SavedId(Box(bench, kNotice));
    ASSERT_GT(id, 0) << Box(bench, kFailure);
    bench.x().Screenshot("backup-road-saved");
    ASSERT_TRUE(Answer(bench, kNotice, "OK"));
    EXPECT_EQ(Submissions(bench), 1u);
    Stored stored = ReadBack(bench, id);
    EXPECT_EQ(stored.title, "Nightly");
    EXPECT_EQ(stored.optionSets, std::vector<std::string>{"Default Backup Options - Data Plugin"});

    /* The same screen again, when the plug-in's node is opened once more, is not stored again. */
    size_t opened = Count(bench, "hvdataplugin", "Got request to DO_ACTION 1");
    OpenRow(bench, 1, 1);
    EXPECT_TRUE(hvtest::WaitFor([&] { return Count(bench, "hvdataplugin", "Got request to DO_ACTION 1") > opened; },
                                std::chrono::seconds(30)));

    /* The dump gives a box's lines joined. */
    ASSERT_TRUE(ClickOn(bench, kSave));
    EXPECT_EQ(Box(bench, kQuestion), "Current job existsDo you wish to overwrite ?");
    ASSERT_TRUE(Answer(bench, kQuestion, "Cancel"));
    EXPECT_EQ(Submissions(bench), 1u);

    ASSERT_TRUE(Retitle(bench, "Weekly"));
    ASSERT_TRUE(ClickOn(bench, kSave));
    const int32_t second = SavedId(Box(bench, kNotice));
    EXPECT_GT(second, id);
    EXPECT_EQ(Submissions(bench), 2u);
    ASSERT_TRUE(Answer(bench, kNotice, "OK"));
    EXPECT_EQ(ReadBack(bench, second).title, "Weekly");
    EXPECT_EQ(Count(bench, "hvsched", "Got a message 1420 "), 1u);
}

/* ---- The restore screen's search, on the server's core plug-in ---- */

/* Beside the road's tree, files that a search for ".txt" must leave out, and one that only a
   search ignoring case finds. */
class RestoreSearchRoad : public BackupRoad {
protected:
    bool BeforeStart() override {
        hvtest::Machine& m = bench_->machine();
        m.home.write("data/src/notes.md", "zeta\n");
        m.home.write("data/src/sub/build.log", "eta\n");
        m.home.write("data/src/sub/LOUD.TXT", "theta\n");
        m.home.write("data/src/txt", "iota\n");
        return BackupRoad::BeforeStart();
    }
};

/* Leaves - the paths of the tree's leaves below the first levels of the depth, their names
   joined by " > " (a search's node is one name holding the "/" of its path) */
void Leaves(TreeNodeO* node, int depth, const std::string& above, std::vector<std::string>& out) {
    for (; node != nullptr; node = node->next) {
        auto* data = static_cast<GuiTreeDataO*>(node->object);
        const std::string name = data != nullptr && data->view.text != nullptr ? data->view.text : "?";
        const std::string path = depth > 0 ? "" : above.empty() ? name : above + " > " + name;
        if (node->firstChild == nullptr)
            out.push_back(path);
        else
            Leaves(node->firstChild, depth > 0 ? depth - 1 : 0, path, out);
    }
}

/* After a backup, Search on the plug-in's node for the expression \.txt$ with "Case Sensitive"
   unticked: the core plug-in gets one search that ignores case, the combo gains "Search
   Results" and the holder shows the backup's .txt files in any case and nothing else, as GNU
   find selects them; a job saved then stores the files in their directories, not the search's
   nodes; choosing "Plugin" again asks, removes "Search Results" and browses again. */
TEST_F(RestoreSearchRoad, ASearchBelowThePluginShowsItsMatchesAndASavedJobStoresTheirBranches) {
    using namespace restoreroad;
    hvtest::GuiBench& bench = *bench_;
    const std::string home = bench.machine().home.path();
    ASSERT_NO_FATAL_FAILURE(BackUpSrc());
    ASSERT_NO_FATAL_FAILURE(OpenRestoreToPlugin());

    ASSERT_TRUE(Method(bench, 1, 1, kSelections, "Search")) << Nodes(bench.Take(), kSelections);
    ASSERT_TRUE(Press(bench, ".RS_searchStringInput"));
    const std::string expression = "\\.txt$";
    ASSERT_TRUE(hvtest::Xdo(bench, {"type", "--delay", "30", expression}));
    ASSERT_TRUE(hvtest::WaitFor([&] {
        hvtest::GuiDump dump = bench.Take();
        /* the dump doubles a backslash */
        return Field(dump, Under(dump, ".RS_searchStringInput"), "value") == "\\\\.txt$";
    })) << Field(bench.Take(), Under(bench.Take(), ".RS_searchStringInput"), "value");
    ASSERT_TRUE(Press(bench, ".RS_regexSearchChk"));
    ASSERT_TRUE(hvtest::WaitFor([&] {
        hvtest::GuiDump dump = bench.Take();
        return Field(dump, Under(dump, ".RS_regexSearchChk"), "set") == "1";
    }));
    EXPECT_EQ(Field(bench.Take(), Under(bench.Take(), ".RS_caseSensitiveChk"), "set"), "0");
    bench.x().Screenshot("restore-search-dialog");
    ASSERT_TRUE(Press(bench, ".RS_searchOkBut"));

    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            hvtest::GuiDump dump = bench.Take();
            return Field(dump, Under(dump, ".RST_methodSelectionInput"), "value") == "Search Results" &&
                   Nodes(dump, kSelections).find(".txt/tick=") != std::string::npos;
        },
        std::chrono::seconds(60)))
        << Field(bench.Take(), Under(bench.Take(), ".RST_methodSelectionInput"), "value") << "\n"
        << Nodes(bench.Take(), kSelections) << Tail(hvtest::TraceTextIn(home, "hvcoreplg"));
    bench.x().Screenshot("restore-search-results");
    {
        hvtest::GuiDump dump = bench.Take();
        EXPECT_EQ(Field(dump, Under(dump, ".RST_methodList"), "items"),
                  "Plugin\\nBackup Set\\nJob\\nSearch Results");
    }
    /* the matches, one a node under the backup's, named by their path */
    const std::string backupNode = "node=/testhost/Data Plugin/Nightly (Saveset 1) ";
    std::vector<std::string> shown;
    for (const std::string& line : hvtest::TextLines(Nodes(bench.Take(), kSelections))) {
        if (line.rfind(backupNode, 0) != 0)
            continue;
        const size_t below = line.find('/', backupNode.size());
        const size_t tick = line.find("/tick=");
        if (below != std::string::npos && below < tick)
            shown.push_back(line.substr(below + 1, tick - below - 1));
    }
    std::sort(shown.begin(), shown.end());
    hvtest::RunResult find = hvtest::RunProgram("/usr/bin/find", {home + "/data/src", "-iname", "*.txt"});
    std::vector<std::string> found;
    for (const std::string& line : hvtest::TextLines(find.out))
        found.push_back(line.substr(home.size() + 6));
    std::sort(found.begin(), found.end());
    EXPECT_EQ(found.size(), 5u) << find.out;
    EXPECT_EQ(shown, found) << Nodes(bench.Take(), kSelections);
    EXPECT_EQ(Count(bench, "hvcoreplg", "Got CORE_PLG_RESTORE_SEARCH_MSG"), 1u);
    EXPECT_EQ(
        Count(bench, "hvcoreplg", "Search for '\\.txt$' (ignore case 1, regular expression 1) in view 1"), 1u)
        << Tail(hvtest::TraceTextIn(home, "hvcoreplg"));

    /* two matches ticked, in the holder whose rows are all open, and the job saved while the
       results are shown, with its target client */
    const std::vector<std::string> ticked{"src/a.txt", "src/sub/LOUD.TXT"};
    for (const std::string& match : ticked) {
        std::vector<std::string> rows = hvtest::TextLines(Nodes(bench.Take(), kSelections));
        auto at = std::find_if(rows.begin(), rows.end(), [&](const std::string& row) {
            return row.find("/" + match + "/tick=") != std::string::npos;
        });
        ASSERT_NE(at, rows.end()) << match;
        const std::string node = at->substr(0, at->find("tick="));
        ASSERT_TRUE(TickUntil(bench, int(at - rows.begin()), 3, node, kSelections))
            << Nodes(bench.Take(), kSelections);
    }
    ASSERT_TRUE(Tab(bench, 3));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Nodes(bench.Take(), kTargets).find("node=/testhost/") == 0; },
                                std::chrono::seconds(30)));
    ASSERT_TRUE(TickUntil(bench, 0, 0, "node=/testhost/", kTargets)) << Nodes(bench.Take(), kTargets);
    ASSERT_TRUE(Press(bench, ".RS_toolSaveButton"));
    const int32_t id = SavedId(Box(bench, restoreroad::kNotice));
    ASSERT_GT(id, 0) << Box(bench, restoreroad::kFailure);
    ASSERT_TRUE(Answer(bench, restoreroad::kNotice, "OK"));
    Stored stored = ReadBack(bench, id);
    ASSERT_NE(stored.restore, nullptr);
    ASSERT_NE(stored.restore->selections, nullptr);
    ASSERT_NE(stored.restore->selections->tree, nullptr);
    std::vector<std::string> kept;
    /* below the client, the plug-in and the backup */
    Leaves(stored.restore->selections->tree->first, 3, "", kept);
    std::sort(kept.begin(), kept.end());
    /* one node a directory or file, as the browse makes them */
    EXPECT_EQ(kept, (std::vector<std::string>{"src > a.txt", "src > sub > LOUD.TXT"}));

    /* back to the plug-in's view: the screen asks first, since results are shown */
    ASSERT_TRUE(Tab(bench, 1));
    ASSERT_TRUE(Press(bench, ".RST_methodComboBut"));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return !hvtest::ViewableEndingIn(bench.Take(), ".RST_methodList").empty(); }));
    ASSERT_TRUE(hvtest::ClickListText(bench, ".RST_methodList", "Plugin"));
    const char kQuestion[] = ".RS_restoreShell.okCancelBox_popup.okCancelBox";
    EXPECT_EQ(Box(bench, kQuestion),
              "Changing the selection method will clear all current selections. Press OK to continue");
    ASSERT_TRUE(Answer(bench, kQuestion, "OK"));
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            hvtest::GuiDump dump = bench.Take();
            return Field(dump, Under(dump, ".RST_methodSelectionInput"), "value") == "Plugin" &&
                   Field(dump, Under(dump, ".RST_methodList"), "items") == "Plugin\\nBackup Set\\nJob" &&
                   Nodes(dump, kSelections).find("node=/testhost/") == 0;
        },
        std::chrono::seconds(30)))
        << Nodes(bench.Take(), kSelections);
    bench.x().Screenshot("restore-search-left");
}

/* ---- The tabs a user fills, saved and read back as the scheduler stores them ---- */

const char kTabs[] = ".BK_backupShell.BK_mainform.BK_comboForm.BK_tabForm.";

/* InTab - the path of the widget of the screen's tab whose path ends with the name */
std::string InTab(const hvtest::GuiDump& dump, int tab, const std::string& name) {
    const std::string head = std::string(kTabs) + "tabForm" + std::to_string(tab) + ".";
    for (const auto& [path, fields] : dump)
        if (path.rfind(head, 0) == 0 && hvtest::EndsWith(path, "." + name))
            return path;
    return "";
}

/* ShowTab - the tab's button pressed, and the tab on show */
bool ShowTab(hvtest::GuiBench& bench, int tab) {
    const std::string button = std::string(kTabs) + "tabBar.tab" + std::to_string(tab);
    return ClickOn(bench, button.c_str()) && hvtest::WaitFor([&] {
               return Field(bench.Take(), std::string(kTabs) + "tabBar", "tab_current") == std::to_string(tab);
           });
}

/* Press - a press on the tab's widget of the name, once it takes input; without a window
   manager nothing gives the screen the input focus back once a box over it has gone, so it is
   given first, as a window manager's click would */
bool Press(hvtest::GuiBench& bench, int tab, const std::string& name) {
    const std::string path = InTab(bench.Take(), tab, name);
    std::vector<std::string> screens = BackupWindows(bench);
    return !path.empty() && !screens.empty() && Xdo(bench, {"windowfocus", "--sync", screens[0]}) &&
           ClickOn(bench, path.c_str());
}

/* Set - a toggle of the tab pressed until the dump shows it on */
bool Set(hvtest::GuiBench& bench, int tab, const std::string& name) {
    return Press(bench, tab, name) && hvtest::WaitFor([&] {
               hvtest::GuiDump dump = bench.Take();
               return Field(dump, InTab(dump, tab, name), "set") == "1";
           });
}

/* Type - the tab's text field emptied and the text typed */
bool Type(hvtest::GuiBench& bench, int tab, const std::string& name, const std::string& text) {
    for (int attempt = 0; attempt < 4; attempt++)
        if (Press(bench, tab, name) && Xdo(bench, {"key", "End"}) &&
            Xdo(bench, {"key", "--repeat", "12", "BackSpace"}) && Xdo(bench, {"type", "--delay", "30", text}) &&
            hvtest::WaitFor(
                [&] {
                    hvtest::GuiDump dump = bench.Take();
                    return Field(dump, InTab(dump, tab, name), "value") == text;
                },
                std::chrono::seconds(5)))
            return true;
    return false;
}

/* Pick - the combo of the tab opened by its button and the row of the text chosen */
bool Pick(hvtest::GuiBench& bench, int tab, const std::string& combo, const std::string& list,
          const std::string& text) {
    for (int attempt = 0; attempt < 4; attempt++)
        if (Press(bench, tab, combo + "ComboBut") &&
            hvtest::WaitFor([&] { return !hvtest::ViewableEndingIn(bench.Take(), "." + list).empty(); },
                            std::chrono::seconds(5)))
            return hvtest::ClickListText(bench, "." + list, text) && hvtest::WaitFor([&] {
                       hvtest::GuiDump dump = bench.Take();
                       return Field(dump, InTab(dump, tab, combo + "Input"), "value") == text;
                   });
    return false;
}

/* The read-back job's schedule, target and advanced options; each null when not of its kind */
struct Tabs {
    ScheduleArgsO* schedule = nullptr;
    BackupTargetO* target = nullptr;
    AdvOptionsO* options = nullptr;
    int32_t Priority() const {
        auto* p = GuiFindExtension<SchedulePriorityExtO>(schedule->extensions, SCHEDULE_PRIORITY_EXT_MAGIC);
        return p != nullptr ? p->priority : -1;
    }
    ScheduleRetryExtO* Retry() const {
        return GuiFindExtension<ScheduleRetryExtO>(schedule->extensions, SCHEDULE_RETRY_EXT_MAGIC);
    }
};
Tabs TabsOf(const Stored& stored) {
    Tabs t;
    if (stored.form == nullptr)
        return t;
    if (ObjCheckType(stored.form->schedule, SCHEDULE_ARGS_MAGIC))
        t.schedule = static_cast<ScheduleArgsO*>(stored.form->schedule);
    if (ObjCheckType(stored.form->target, BACKUP_TARGET_MAGIC))
        t.target = static_cast<BackupTargetO*>(stored.form->target);
    if (ObjCheckType(stored.form->options, ADVOPTIONS_MAGIC))
        t.options = static_cast<AdvOptionsO*>(stored.form->options);
    return t;
}

/* The fixture's screen opened, made large enough that no tab scrolls, its client and plug-in
   opened and src ticked, so that the scheduler takes its jobs */
class BackupTables : public BackupSelections {
protected:
    /* the read-back session logs on as a new server's admin */
    std::string Password() const override { return ""; }
    bool Ready() {
        hvtest::GuiBench& bench = *bench_;
        /* polled: one search can end on an X error when a window it walks goes away meanwhile */
        std::vector<std::string> screens;
        return KeyB(bench, main_) &&
               hvtest::WaitFor([&] { return (screens = BackupWindows(bench)).size() == 1; },
                               std::chrono::seconds(20)) &&
               Xdo(bench, {"windowsize", screens[0], "1250", "1000"}) &&
               hvtest::WaitFor([&] {
                   hvtest::GuiDump dump = bench.Take();
                   return dump.count(".BK_backupShell") != 0 && dump[".BK_backupShell"].size() > 8 &&
                          dump[".BK_backupShell"][7] == "1250";
               }) &&
               Ticked();
    }
    /* the client and its plug-in opened, and src ticked */
    bool Ticked() {
        hvtest::GuiBench& bench = *bench_;
        return ShowTab(bench, 1) &&
               hvtest::WaitFor([&] { return Nodes(bench.Take(), "1000000").find("node=/testhost/") == 0; },
                               std::chrono::seconds(30)) &&
               OpenUntil(bench, 0, 0, "node=/testhost/Data Plugin/") &&
               OpenUntil(bench, 1, 1, "node=/testhost/Data Plugin/src/") &&
               TickUntil(bench, 2, 2, "node=/testhost/Data Plugin/src/");
    }
    /* Save under the title: the stored job read back by the id the notice gives */
    Tabs Saved(const std::string& title) {
        hvtest::GuiBench& bench = *bench_;
        Tabs none;
        if (!Retitle(bench, title) || !ClickOn(bench, kSave))
            return none;
        const int32_t id = SavedId(Box(bench, kNotice));
        if (id <= 0 || !Answer(bench, kNotice, "OK"))
            return none;
        kept_.push_back(ReadBack(bench, id));
        EXPECT_EQ(kept_.back().title, title);
        return TabsOf(kept_.back());
    }
    /* config/<file> of the home with a stanza added */
    void Append(const std::string& file, const std::string& stanza) {
        hvtest::Machine& m = bench_->machine();
        const std::string path = "config/" + file;
        m.home.write(path, hvtest::ReadFile(m.home.file(path)) + "\n" + stanza);
    }
    std::vector<Stored> kept_;
};

/* What a new screen saves, and what the user's choices on the Schedule, Target and Advanced
   Options tabs make of the stored job: each case saved under its own title, read back from the
   scheduler by its id (1428) and turned into the screen's form again. */
TEST_F(BackupTables, TheTabsAUserFillsAreStoredAsTheScheduleTargetAndAdvancedOptionsTheyShow) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Ready()) << Nodes(bench.Take(), "1000000");

    /* A new screen: the defaults, and the priority 50 of a scheduler.cfg without the key. */
    Tabs t = Saved("Defaults");
    ASSERT_NE(t.schedule, nullptr);
    ASSERT_NE(t.target, nullptr);
    ASSERT_NE(t.options, nullptr);
    EXPECT_EQ(t.schedule->type, JOB_SCHEDULE_IMMEDIATE);
    EXPECT_EQ(t.schedule->method, JOB_REPEAT_EVERY_DAY);
    /* A schedule that does not repeat is stored without its repeat period and weeks (the
       Repeating case reads them back). */
    EXPECT_EQ(std::string(t.schedule->days, 8), std::string(8, '\0'));
    EXPECT_STREQ(t.schedule->text != nullptr ? t.schedule->text : "", "");
    ASSERT_NE(t.Retry(), nullptr);
    EXPECT_EQ(t.Retry()->retries, 0);
    EXPECT_EQ(t.Priority(), 50);
    EXPECT_EQ(t.target->anyDevice, 1);
    EXPECT_EQ(t.target->mediaChoice, 1);
    EXPECT_EQ(t.target->reuse, 11);
    EXPECT_EQ(t.target->autoLabel, 1);
    EXPECT_EQ(t.target->minimumSet, 0);
    auto* local = GuiFindExtension<BackupTargetForceLocalDriveO>(t.target->extensions,
                                                                 BACKUP_TARGET_FORCE_LOCAL_DRIVE_MAGIC);
    EXPECT_TRUE(local == nullptr || local->force == 0);
    EXPECT_EQ(
        GuiFindExtension<BackupTargetMediaToExtO>(t.target->extensions, BACKUP_TARGET_MEDIA_TO_EXT_MAGIC),
        nullptr);
    EXPECT_EQ(t.options->duplicate, 0);
    EXPECT_EQ(
        GuiFindExtension<DuplicationTargetExtO>(t.options->extensions, DUPLICATION_TARGET_EXTENSION_MAGIC),
        nullptr);
    auto* life = GuiFindExtension<BackupIndexLifeExtO>(t.options->extensions, BACKUP_INDEX_LIFE_EXT_MAGIC);
    EXPECT_TRUE(life == nullptr || life->set == 0);

    /* Once with the fourth method, retries after 1:30, media by MID, the index off line after
       2 weeks. */
    ASSERT_TRUE(ShowTab(bench, 3));
    ASSERT_TRUE(Set(bench, 3, "SHT_onceTog"));
    ASSERT_TRUE(Set(bench, 3, "SHT_everyTog"));
    ASSERT_TRUE(Set(bench, 3, "SHT_jobRetriesTog"));
    ASSERT_TRUE(Type(bench, 3, "SHT_retryHourInput", "01"));
    ASSERT_TRUE(Type(bench, 3, "SHT_retryMinuteInput", "30"));
    ASSERT_TRUE(ShowTab(bench, 4));
    ASSERT_TRUE(Set(bench, 4, "BKT_targetMidRad"));
    ASSERT_TRUE(Type(bench, 4, "BKT_midSelectionInput", "MID-0007"));
    ASSERT_TRUE(ShowTab(bench, 5));
    ASSERT_TRUE(Set(bench, 5, "BKT_offlineIndexAfterTog"));
    ASSERT_TRUE(Type(bench, 5, "BKT_offlineIndexInput", "2"));
    ASSERT_TRUE(Set(bench, 5, "BKT_offlineIndexWeeksRad"));
    bench.x().Screenshot("backup-tables-once");
    t = Saved("Once");
    ASSERT_NE(t.schedule, nullptr);
    EXPECT_EQ(t.schedule->type, JOB_SCHEDULE_ONCE);
    EXPECT_EQ(t.schedule->method, JOB_REPEAT_SPECIFIED_DATE);
    ASSERT_NE(t.Retry(), nullptr);
    EXPECT_GE(t.Retry()->retries, 1);
    EXPECT_EQ(t.Retry()->delay, 5400);
    EXPECT_EQ(t.target->mediaChoice, JOB_MEDIA_BY_LABEL);
    EXPECT_STREQ(t.target->label, "MID-0007");
    EXPECT_EQ(t.target->group, nullptr);
    life = GuiFindExtension<BackupIndexLifeExtO>(t.options->extensions, BACKUP_INDEX_LIFE_EXT_MAGIC);
    ASSERT_NE(life, nullptr);
    EXPECT_EQ(life->set, 1);
    EXPECT_EQ(life->count, 14) << "weeks are stored as days";
    EXPECT_EQ(life->years, 0);

    /* Repeating, media by group label, a media timeout of 1:30, duplicated on the job's own
       client: without a duplication target set Save is refused before anything is sent. */
    ASSERT_TRUE(ShowTab(bench, 3));
    ASSERT_TRUE(Set(bench, 3, "SHT_repeatTog"));
    ASSERT_TRUE(Set(bench, 3, "SHT_everyTog"));
    ASSERT_TRUE(ShowTab(bench, 4));
    ASSERT_TRUE(Set(bench, 4, "BKT_targetGroupRad"));
    ASSERT_TRUE(Type(bench, 4, "BKT_labelSelectionInput", "Weekly"));
    ASSERT_TRUE(Set(bench, 4, "BKT_mediaRequestTimeoutTog"));
    ASSERT_TRUE(Type(bench, 4, "BKT_timeoutHourInput", "01"));
    ASSERT_TRUE(Type(bench, 4, "BKT_timeoutMinuteInput", "30"));
    ASSERT_TRUE(ShowTab(bench, 5));
    ASSERT_TRUE(Set(bench, 5, "BKT_duplicateTog"));
    ASSERT_TRUE(Pick(bench, 5, "BKT_runDupOn", "BKT_runDupOnListInput", "Original Client"));
    /* Manage under "Any Device" opens the duplication's target with its device tree hidden. */
    const std::string manage = ".BK_backupShell.BKT_manageTargetShell.BKT_manageTargetDialog.";
    ASSERT_TRUE(Press(bench, 5, "BKT_manageTargetBut"));
    ASSERT_TRUE(hvtest::WaitFor([&] {
        hvtest::GuiDump dump = bench.Take();
        const std::string cancel = manage + "BKT_targetCancelButton";
        return dump.count(cancel) != 0 && dump[cancel].size() > 4 && dump[cancel][3] == "viewable";
    }));
    {
        hvtest::GuiDump dump = bench.Take();
        const std::string tree = manage + "BKT_targetHolder.BKT_targetTab.frame1.form1.targetTree";
        ASSERT_GT(dump[tree].size(), 4u);
        EXPECT_EQ(dump[tree][3], "unmapped");
    }
    bench.x().Screenshot("backup-tables-manage-target");
    ASSERT_TRUE(ClickOn(bench, (manage + "BKT_targetCancelButton").c_str()));
    ASSERT_TRUE(hvtest::WaitFor([&] {
        hvtest::GuiDump dump = bench.Take();
        const std::string cancel = manage + "BKT_targetCancelButton";
        return dump.count(cancel) == 0 || dump[cancel][3] != "viewable";
    }));
    const size_t sent = Submissions(bench);
    ASSERT_TRUE(Retitle(bench, "Repeating"));
    ASSERT_TRUE(ClickOn(bench, kSave));
    /* The dump gives a box's lines joined: the refusal and the advice that follows it. */
    const std::string refusal = Box(bench, kFailure);
    EXPECT_EQ(refusal.rfind("A target set must be selected for the duplication phase.", 0), 0u) << refusal;
    bench.x().Screenshot("backup-tables-no-target-set");
    ASSERT_TRUE(Answer(bench, kFailure, "OK"));
    EXPECT_EQ(Submissions(bench), sent);
    /* gui.cfg lets a duplicate go without one. */
    Append("gui.cfg", "[Jobs]\nTargetless Duplicates=true\n");
    t = Saved("Repeating");
    ASSERT_NE(t.schedule, nullptr);
    EXPECT_EQ(Submissions(bench), sent + 1);
    EXPECT_EQ(t.schedule->type, JOB_SCHEDULE_REPEATING);
    EXPECT_EQ(t.schedule->method, JOB_REPEAT_EVERY);
    EXPECT_EQ(t.schedule->unit, JOB_UNIT_DAYS);
    EXPECT_EQ(t.schedule->count, 1);
    EXPECT_EQ(t.target->mediaChoice, JOB_MEDIA_BY_GROUP);
    EXPECT_EQ(t.target->label, nullptr);
    EXPECT_STREQ(t.target->group, "Weekly");
    auto* timeout =
        GuiFindExtension<BackupTargetMediaToExtO>(t.target->extensions, BACKUP_TARGET_MEDIA_TO_EXT_MAGIC);
    ASSERT_NE(timeout, nullptr);
    EXPECT_EQ(timeout->value, 5400);
    EXPECT_EQ(t.options->duplicate, 1);
    auto* dup =
        GuiFindExtension<DuplicationTargetExtO>(t.options->extensions, DUPLICATION_TARGET_EXTENSION_MAGIC);
    ASSERT_NE(dup, nullptr);
    EXPECT_EQ(dup->flag1, 0);
    EXPECT_EQ(dup->flag2, 1);
    EXPECT_EQ(dup->text, nullptr);

    /* Group Label cleared under reuse "With same group label": reuse falls back to Never. */
    ASSERT_TRUE(ShowTab(bench, 4));
    ASSERT_TRUE(Set(bench, 4, "BKT_labelReuseRad"));
    ASSERT_TRUE(Set(bench, 4, "BKT_targetAnyRad"));
    t = Saved("Reuse");
    ASSERT_NE(t.target, nullptr);
    EXPECT_EQ(t.target->reuse, 11);

    /* A new job after scheduler.cfg gives backups priority 40: the new screen's tabs hold it. */
    Append("scheduler.cfg", "[Default Job Priorities]\nBackup=40\n");
    ASSERT_TRUE(ClickOn(bench, ".BK_backupShell.BK_mainform.BK_toolbarFrame.BK_toolbarform.BK_toolnewButton"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Field(bench.Take(), kTitle, "value") == "No Title"; }));
    ASSERT_TRUE(Ticked());
    t = Saved("Priority");
    ASSERT_NE(t.schedule, nullptr);
    EXPECT_EQ(t.Priority(), 40);
    EXPECT_EQ(t.schedule->type, JOB_SCHEDULE_IMMEDIATE);
    bench.x().Screenshot("backup-tables-saved");
}

/* A server before 7010000: its version.cfg gives version 7009 and build level 999. */
class BackupTablesOfAnOlderServer : public BackupTables {
protected:
    hvtest::GuiBenchOptions BenchOptions() const override {
        hvtest::GuiBenchOptions options = SelectionOptions();
        options.files["config/version.cfg"] = "[Details]\nHVVersion=7009\nHVBuildLevel=999\n";
        return options;
    }
};

/* Its job options are greyed, on the Schedule tab and the Target tab's media timeout, and the
   job it stores asks for no priority, retries or media timeout. */
TEST_F(BackupTablesOfAnOlderServer, GreyTheJobOptionsAndStoreNone) {
    hvtest::GuiBench& bench = *bench_;
    ASSERT_TRUE(Ready()) << Nodes(bench.Take(), "1000000");
    ASSERT_TRUE(ShowTab(bench, 3));
    auto sensitive = [&](int tab, const char* name) {
        hvtest::GuiDump dump = bench.Take();
        const std::string path = InTab(dump, tab, name);
        return path.empty() || dump[path].size() < 5 ? std::string("missing") : dump[path][4];
    };
    for (const char* name : {"SHT_priorityNumInput", "SHT_retriesNumInput", "SHT_jobRetriesTog", "SHT_retryHourInput"})
        EXPECT_EQ(sensitive(3, name), "0") << name;
    ASSERT_TRUE(ShowTab(bench, 4));
    EXPECT_EQ(sensitive(4, "BKT_mediaRequestTimeoutTog"), "0");
    bench.x().Screenshot("backup-tables-older-server");
    Tabs t = Saved("Older");
    ASSERT_FALSE(kept_.empty());
    ASSERT_NE(kept_.back().form, nullptr);
    ASSERT_NE(t.schedule, nullptr);
    ASSERT_NE(t.target, nullptr);
    /* No retries, and a priority of 0, which is none: the scheduler's own default rules. */
    EXPECT_TRUE(t.Retry() == nullptr || t.Retry()->retries == 0);
    EXPECT_LE(t.Priority(), 0);
    EXPECT_EQ(
        GuiFindExtension<BackupTargetMediaToExtO>(t.target->extensions, BACKUP_TARGET_MEDIA_TO_EXT_MAGIC),
        nullptr);
}

/* ---- The methods of a node, the GUI's own among them ---- */

/* The data plug-in's package as SeedPlugin installs it, its directories also carrying two of
   the GUI's own methods: the methods help (13) and one that is not the backup screen's (12). */
class BackupMethods : public BackupSelections {
protected:
    hvtest::GuiBenchOptions BenchOptions() const override {
        hvtest::GuiBenchOptions options = SelectionOptions();
        options.files["config/gui.cfg"] = "[Servers]\nNames=testhost\n\n[Browser]\nUnix default web browser=" +
                                          hvtest::BuiltProgram("hvguibrowserstub") + "\n";
        return options;
    }
    bool BeforeStart() override {
        if (!BackupSelections::BeforeStart())
            return false;
        hvpack::Package methods;
        methods.name = "Data Plugin Methods";
        methods.table = true;
        methods.rules = {{1000000, 1050001, "Methods Help", "GUI", 13}, {1000000, 1050001, "Not For Gui", "GUI", 12}};
        report_ = bench_->machine().home.file("browser.out");
        /* the GUI, started next, hands it to the browser it starts */
        setenv("HVSTUB_OUT", report_.c_str(), 1);
        return pitseed::SeedTable(bench_->machine().home.path(), methods);
    }
    /* button 3 on the row of the selection tree, until a menu entry of the label shows; the
       entry's path */
    std::string PopUp(int row, int depth, const std::string& label) {
        hvtest::GuiBench& bench = *bench_;
        std::string entry;
        for (int attempt = 0; attempt < 6 && entry.empty(); attempt++) {
            backuproad::PressRow(bench, row, depth, 40, 1, "1000000", "3");
            hvtest::WaitFor([&] { return !(entry = Entry(label)).empty(); }, std::chrono::seconds(5));
        }
        return entry;
    }
    /* the path of the menu entry of the label on show, "" when none */
    std::string Entry(const std::string& label) {
        for (const auto& [path, fields] : bench_->Take())
            if (fields.size() > 8 && fields[3] == "viewable" &&
                std::find(fields.begin(), fields.end(), "label=" + label) != fields.end())
                return path;
        return "";
    }
    std::string report_;
};

/* Button 3 on a directory pops the methods its table gives; the methods help opens its page in
   the browser, the GUI's method that is not the screen's own only traces. */
TEST_F(BackupMethods, ANodesMenuShowsItsMethodsAndTheMethodsHelpOpensItsPageInTheBrowser) {
    unsetenv("HVSTUB_OUT");
    hvtest::GuiBench& bench = *bench_;
    const std::string home = bench.machine().home.path();
    ASSERT_NO_FATAL_FAILURE(OpenSrc());
    std::string entry = PopUp(2, 2, "Methods Help");
    ASSERT_FALSE(entry.empty()) << Tail(hvtest::TraceTextIn(home, "hvguidisplay"));
    EXPECT_FALSE(Entry("Not For Gui").empty()) << "the menu holds both methods";
    bench.x().Screenshot("backup-methods-menu");
    ASSERT_TRUE(ClickOn(bench, entry.c_str()));
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ReadFile(report_).find("\npid ") != std::string::npos; },
                                std::chrono::seconds(30)))
        << Tail(hvtest::TraceTextIn(home, "hvguidisplay"));
    /* The page, the browser's last argument, is the methods help the GUI wrote. */
    std::vector<std::string> lines = Lines(hvtest::ReadFile(report_));
    auto stdin_at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("stdin ", 0) == 0; });
    ASSERT_NE(stdin_at, lines.begin());
    const std::string page = *(stdin_at - 1);
    EXPECT_NE(hvtest::ReadFile(page).find("<H3>Methods</H3>"), std::string::npos) << page;
    EXPECT_NE(hvtest::TraceTextIn(home, "hvguidisplay").find("The action 13 is for the GUI"), std::string::npos);

    bench.x().Screenshot("backup-methods-help");
    /* The browser's window, closed once the browser has ended, gives the screen back. */
    ASSERT_TRUE(hvtest::WaitFor([&] {
        std::vector<std::string> close = hvtest::ViewableEndingIn(bench.Take(), ".buttonform.Close");
        return close.size() > 4 && close[4] == "1";
    }));
    ASSERT_TRUE(hvtest::ClickViewable(bench, ".buttonform.Close"));
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ViewableEndingIn(bench.Take(), ".buttonform.Close").empty(); }));

    /* Action 12 is the GUI's but not the backup screen's: it only traces. */
    const std::string first = hvtest::ReadFile(report_);
    entry = PopUp(2, 2, "Not For Gui");
    ASSERT_FALSE(entry.empty()) << Tail(hvtest::TraceTextIn(home, "hvguidisplay"));
    ASSERT_TRUE(ClickOn(bench, entry.c_str()));
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::TraceTextIn(home, "hvguidisplay").find("Method not for gui") != std::string::npos; },
        std::chrono::seconds(30)));
    EXPECT_EQ(hvtest::ReadFile(report_), first) << "no second browser";
}

} // namespace
