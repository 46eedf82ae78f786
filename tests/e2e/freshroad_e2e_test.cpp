// A fresh server's operator backs up and restores a directory of their own through the GUI, with
// no file written by hand: the home is what ./run.sh makes of a new server named testhost
// (scripts/machine-defaults.sh, then scripts/install-plugins.sh), and the case adds nothing to
// it. The user's files lie outside the home, in a directory of the case's own below the
// temporary directory; the data plug-in's top is "/", so the backup screen's tree is opened from
// "/" down to that directory one directory at a time. The real GUI, in an Xvfb of the case's
// own and driven by xdotool, logs on as the admin a new auditor makes; in the backup screen a
// file and a directory three levels and more below "/" are ticked and submitted; the job
// management screen shows the job running (its plug-in held in the open of a file of the ticked
// directory), then completed; the job's row offers its log; the restore screen relocates the
// backed-up directory into another directory, where diff finds the ticked file and directory
// equal to the user's; the media screen lists the medium used; the access
// control screen lists admin. Each step is kept as a screenshot under the build's
// Testing/artefacts/x11 (or $HV_X_ARTEFACTS), named freshroad-*.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "backuproad.h"
#include "e2emachine.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "operatorroad.h"
#include "restoreroad.h"

namespace {

using namespace std::chrono_literals;
using operatorroad::StatusRow;

const char kJobTitle[] = "^Halvoren Job Management$";
const char kMediaTitle[] = "^Halvoren Media Management$";
const char kAccessTitle[] = "^Halvoren Access Control$";

/* Names - the nodes' paths, one a line */
std::string Names(const std::vector<hvtest::TreeNode>& nodes) {
    std::string names;
    for (const hvtest::TreeNode& n : nodes)
        names += n.path + "\n";
    return names;
}

/* UserDirectory - a directory of the user's own below the temporary directory, outside the home,
   removed with the object */
class UserDirectory {
public:
    explicit UserDirectory(const std::string& stem) {
        const char* tmp = getenv("TMPDIR");
        std::string pattern =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/" + stem + "-XXXXXX";
        std::vector<char> buffer(pattern.begin(), pattern.end());
        buffer.push_back('\0');
        if (mkdtemp(buffer.data()) != nullptr)
            path_ = std::filesystem::canonical(buffer.data()).string();
    }
    ~UserDirectory() {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    UserDirectory(const UserDirectory&) = delete;
    UserDirectory& operator=(const UserDirectory&) = delete;
    const std::string& path() const { return path_; }
    void write(const std::string& relative, const std::string& text) const {
        std::filesystem::create_directories(std::filesystem::path(path_ + "/" + relative).parent_path());
        hvtest::WriteFile(path_ + "/" + relative, text);
    }

private:
    std::string path_;
};

class FreshServerRoad : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(files.path().empty());
        ASSERT_FALSE(elsewhere.path().empty());
        /* The user's files: a report of a project, three levels and more below "/". */
        files.write("projects/report/draft.txt", "first draft\n");
        files.write("projects/report/figures/plot.dat", "1 2\n3 4\n");
        files.write("projects/report/figures/raw/points with space.csv", "x,y\n0,0\n");
        files.write("projects/report/scratch.txt", "not ticked\n");
        files.write("projects/report/old/kept.txt", "not ticked either\n");
        files.write("projects/readme.txt", "outside the ticks\n");
        hvtest::GuiBenchOptions options;
        options.servers = {"testhost"};
        bench = std::make_unique<hvtest::GuiBench>(options);
        defaults = operatorroad::ServerDefaults(bench->machine());
        ASSERT_NE(defaults, "") << "scripts/machine-defaults.sh or scripts/install-plugins.sh failed";
        ASSERT_TRUE(bench->Start()) << defaults;
        printf("screenshots: %s\n", (getenv("HV_X_ARTEFACTS") != nullptr && *getenv("HV_X_ARTEFACTS") != '\0'
                                         ? std::string(getenv("HV_X_ARTEFACTS"))
                                         : std::string(HV_BUILD_DIR) + "/Testing/artefacts/x11")
                                        .c_str());
    }
    void TearDown() override {
        if (bench && HasFailure())
            Shot("failed");
    }

    std::string Home() const { return bench->machine().home.path(); }
    std::string Gui() const {
        const std::string text = hvtest::TraceTextIn(Home(), "hvguidisplay");
        return text.size() > 8000 ? text.substr(text.size() - 8000) : text;
    }
    void Shot(const std::string& step) { bench->x().Screenshot("freshroad-" + step); }

    /* Open - a key on the main window, and the window of the title on show: its id */
    std::string Open(const char* key, const char* title) {
        std::string window;
        if (hvtest::Xdo(*bench, {"key", "--window", main, key}))
            hvtest::WaitFor(
                [&] {
                    return !(window = hvtest::XdoOut(*bench, {"search", "--onlyvisible", "--name", title}))
                                .empty();
                },
                30s);
        return window.empty() ? "" : hvtest::TextLines(window).front();
    }

    /* Viewable - the dump line of a viewable widget whose path starts and ends so, empty for none */
    std::vector<std::string> Viewable(const std::string& start, const std::string& tail) const {
        for (const auto& [path, fields] : bench->Take())
            if (path.rfind(start, 0) == 0 && hvtest::EndsWith(path, tail) && fields.size() > 8 &&
                fields[3] == "viewable")
                return fields;
        return {};
    }

    /* StatusList - the job management screen's Status list as dumped, empty while not on show */
    std::vector<std::string> StatusList() const {
        for (const auto& [path, fields] : bench->Take())
            if (path.rfind(".JB_jobShell.", 0) == 0 && path.find(".tabForm1.") != std::string::npos &&
                hvtest::EndsWith(path, ".wizzyList") && fields.size() > 8 && fields[3] == "viewable")
                return fields;
        return {};
    }

    /* TreeIn - the dump line of the viewable tree holder whose path holds the part, empty for none */
    std::vector<std::string> TreeIn(const std::string& part) const {
        for (const auto& [path, fields] : bench->Take())
            if (path.find(part) != std::string::npos && fields.size() > 8 && fields[3] == "viewable" &&
                std::any_of(fields.begin(), fields.end(),
                            [](const std::string& f) { return f.rfind("tree_view=", 0) == 0; }))
                return fields;
        return {};
    }

    UserDirectory files{"hvfiles"};
    UserDirectory elsewhere{"hvrestored"};
    std::unique_ptr<hvtest::GuiBench> bench;
    std::string defaults, main;
};

TEST_F(FreshServerRoad, AFileAndADirectoryTickedFromTheTopAreBackedUpAndRestoredElsewhereThroughTheGui) {
    hvtest::GuiBench& b = *bench;
    const std::string home = Home();
    const std::string report = files.path() + "/projects/report";

    /* ---- logon: the admin a new auditor makes, without a password ---- */
    ASSERT_TRUE(hvtest::LogOnThroughDialog(b, "admin", "")) << Gui();
    ASSERT_TRUE(hvtest::WaitFor([&] { return !(main = hvtest::MainWindowId(b, "Halvoren Job")).empty(); }));
    ASSERT_TRUE(hvtest::MainWindowUnbusied(b, 60s)) << Gui();
    EXPECT_TRUE(
        b.Has(b.Take(), ".form.MN_botForm.MN_logonNameFrame.MN_logonNameLabel", "label=Logon : admin"));
    Shot("1-logged-on");

    /* The job management screen, on its Status view, stays open while the backup runs. */
    const std::string jobs = Open("j", kJobTitle);
    ASSERT_NE(jobs, "") << Gui();
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return b.Has(b.Take(), ".JB_jobShell.form.JB_botForm.JB_logonNameFrame.JB_logonNameLabel",
                     "label=Logon : admin");
    }));
    Shot("2-job-view");

    /* A file of the ticked directory that the plug-in waits for in its open: the job is seen
       running until the test lets it go on. */
    e2etest::HeldFile held(report + "/figures/held.txt");
    ASSERT_TRUE(held.Held());

    /* ---- the backup screen: the tree opened from "/" down to the report, by the directories'
       rows, and one file and one directory of it ticked ---- */
    std::string node;
    ASSERT_TRUE(operatorroad::OpenFromTop(b, main, report, "draft.txt", &node));
    std::string nodes = backuproad::Nodes(b.Take(), "1000000");
    for (const char* entry : {"draft.txt/", "figures/", "scratch.txt/", "old/"})
        EXPECT_NE(nodes.find("node=" + node + "/" + entry + "tick=1/"), std::string::npos) << entry << "\n"
                                                                                           << nodes;
    Shot("3-backup-opened");
    const int depth = int(operatorroad::Components(report).size()) + 2;
    for (const char* entry : {"draft.txt", "figures"}) {
        const int row = operatorroad::ShownNode(b, "1000000", node + "/" + entry);
        ASSERT_GE(row, 0) << entry << "\n" << backuproad::Nodes(b.Take(), "1000000");
        ASSERT_TRUE(backuproad::TickUntil(b, row, depth, "node=" + node + "/" + entry + "/"))
            << entry << "\n"
            << backuproad::Nodes(b.Take(), "1000000");
    }
    nodes = backuproad::Nodes(b.Take(), "1000000");
    /* the directory that leads to the ticks is partly ticked, the rest of it not */
    EXPECT_NE(nodes.find("node=" + node + "/tick=10/"), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("node=" + node + "/scratch.txt/tick=1/"), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("node=" + node + "/old/tick=1/"), std::string::npos) << nodes;
    Shot("4-backup-ticked");

    /* Submitted at once, to what the new server's defaults give. */
    ASSERT_TRUE(backuproad::Retitle(b, "Report"));
    ASSERT_TRUE(backuproad::ClickOn(b, backuproad::kSubmit));
    const std::string notice = backuproad::Box(b, backuproad::kNotice);
    std::smatch submitted;
    ASSERT_TRUE(std::regex_match(notice, submitted, std::regex("Job ([0-9]+) Submitted Successfully")))
        << notice;
    const std::string id = submitted[1];
    Shot("5-backup-submitted");
    ASSERT_TRUE(backuproad::Answer(b, backuproad::kNotice, "OK"));

    /* ---- the job view: running while the plug-in waits, then completed ---- */
    ASSERT_TRUE(hvtest::Xdo(b, {"windowraise", jobs}));
    std::vector<std::string> row;
    ASSERT_TRUE(hvtest::WaitFor([&] { return !(row = StatusRow(b.Take(), id)).empty(); }, 60s))
        << "job " << id << "\n"
        << operatorroad::Shell(b.Take(), ".JB_jobShell.");
    EXPECT_EQ(row[1], "Report");
    EXPECT_EQ(row[3], "Backup");
    EXPECT_EQ(row[7], "testhost");
    EXPECT_EQ(row[8], "admin");
    ASSERT_TRUE(hvtest::WaitFor([&] { return held.Waited(); }, 120s))
        << hvtest::TraceTextIn(home, "hvjobmgr");
    ASSERT_TRUE(hvtest::WaitFor([&] { return StatusRow(b.Take(), id).size() == 15; }));
    row = StatusRow(b.Take(), id);
    EXPECT_EQ(row[14].find("Completed"), std::string::npos) << row[14];
    Shot("6-job-running");
    held.Release();
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            row = StatusRow(b.Take(), id);
            return row.size() == 15 && (row[14].find("Completed") != std::string::npos ||
                                        row[14].find("Failed") != std::string::npos);
        },
        180s))
        << operatorroad::Shell(b.Take(), ".JB_jobShell.") << hvtest::ReadFile(home + "/dataplugin/notes");
    ASSERT_EQ(row.size(), 15u);
    ASSERT_EQ(row[14], "Backup Completed") << hvtest::ReadFile(home + "/dataplugin/notes");
    Shot("7-job-completed");

    /* ---- the job's row offers its methods, its log among them, and the log shows the job ---- */
    std::vector<std::string> list = StatusList();
    const int at = operatorroad::RowHolding(list, "Report");
    ASSERT_NE(at, 0) << operatorroad::Field(list, "items");
    ASSERT_TRUE(operatorroad::PressOnRow(b, list, at));
    std::string menu;
    hvtest::WaitFor([&] { return !(menu = hvtest::MethodsMenu(b)).empty(); }, 30s);
    Shot("8-job-methods");
    const std::vector<std::string> methods = operatorroad::Items(menu);
    EXPECT_NE(std::find(methods.begin(), methods.end(), "Log"), methods.end()) << menu << "\n" << Gui();
    ASSERT_TRUE(hvtest::ChooseMethod(b, "Log")) << menu;
    std::vector<std::string> logs;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return operatorroad::RowHolding(logs = Viewable(".LG_logShell.", ".wizzyList"), id) != 0; },
        60s))
        << operatorroad::Field(logs, "items") << Gui();
    Shot("9-job-log");

    /* ---- the restore screen: the report's backup relocated into another directory ---- */
    std::vector<std::string> path = operatorroad::Components(report);
    std::string restore;
    ASSERT_TRUE(
        restoreroad::Relocated(b, main, "Report", path, elsewhere.path(), "freshroad-10-restore", &restore));
    ASSERT_TRUE(hvtest::Xdo(b, {"windowraise", jobs}));
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            row = StatusRow(b.Take(), restore);
            return row.size() == 15 && (row[14].find("Completed") != std::string::npos ||
                                        row[14].find("Failed") != std::string::npos);
        },
        180s))
        << operatorroad::Shell(b.Take(), ".JB_jobShell.");
    ASSERT_EQ(row.size(), 15u);
    EXPECT_EQ(row[3], "Restore");
    EXPECT_EQ(row[14], "Restore Completed") << hvtest::ReadFile(home + "/dataplugin/notes");
    Shot("11-restore-completed");
    /* What was ticked came back equal, and nothing else of the report. */
    const std::string back = elsewhere.path() + "/report";
    for (const char* entry : {"draft.txt", "figures"}) {
        hvtest::RunResult diff = hvtest::RunProgram(
            "/usr/bin/diff", {"-r", "--no-dereference", report + "/" + entry, back + "/" + entry});
        EXPECT_EQ(diff.status, 0) << entry << "\n"
                                  << diff.out << diff.err
                                  << hvtest::RunProgram("/usr/bin/find", {elsewhere.path()}).out;
    }
    for (const char* entry : {"scratch.txt", "old"})
        EXPECT_FALSE(std::filesystem::exists(back + "/" + entry)) << entry << " was not ticked";

    /* ---- the media screen: the medium the backup used, by its label (the media manager's tree
       lists the labelled media: a blank one of the library, which has no label yet, is not
       among them) ---- */
    hvtest::RunResult log =
        hvtest::RunProgram(hvtest::BuiltProgram("hvbackupdriver"), {"log"}, {{"HVHOME", home}});
    std::smatch used;
    ASSERT_TRUE(std::regex_search(log.out, used, std::regex("Media identified as '([^']+)'")))
        << log.out << log.err;
    const std::string label = used[1];
    ASSERT_NE(Open("m", kMediaTitle), "") << Gui();
    std::vector<hvtest::TreeNode> media;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            media = hvtest::TreeNodes(Viewable(".", ".MED_mediaDa"));
            return std::any_of(media.begin(), media.end(), [&](const hvtest::TreeNode& n) {
                return n.path.rfind("/" + label + " (", 0) == 0;
            });
        },
        60s))
        << label << "\n"
        << Names(media) << Gui();
    Shot("12-media");

    /* ---- the access control screen lists the admin ---- */
    ASSERT_NE(Open("u", kAccessTitle), "") << Gui();
    std::vector<hvtest::TreeNode> users;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            users = hvtest::TreeNodes(TreeIn(".ACTU_usersTab."));
            return std::any_of(users.begin(), users.end(),
                               [](const hvtest::TreeNode& n) { return n.path == "/admin"; });
        },
        60s))
        << Names(users) << Gui();
    Shot("13-access-control");
}

/* The media screen is open, on a server with no labelled medium yet, when a backup labels a blank
   medium of the library (hvbackupdriver, as the README's first backup): the screen's own Refresh
   View lists the new medium by its label, with no other screen opened or refreshed. */
TEST_F(FreshServerRoad, AMediumLabelledWhileTheMediaScreenIsOpenIsListedByItsRefreshView) {
    hvtest::GuiBench& b = *bench;
    const std::string home = Home();
    files.write("nightly/notes.txt", "a night's notes\n");
    ASSERT_TRUE(hvtest::LogOnThroughDialog(b, "admin", "")) << Gui();
    ASSERT_TRUE(hvtest::WaitFor([&] { return !(main = hvtest::MainWindowId(b, "Halvoren Job")).empty(); }));
    ASSERT_TRUE(hvtest::MainWindowUnbusied(b, 60s)) << Gui();

    /* The screen's tree asked for and answered before the backup starts (the media manager
       serves one message at a time, so the label comes after the tree it answered). */
    const std::string opened = "Do Action 50\n";
    auto count = [](const std::string& text, const std::string& what) {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
            n++;
        return n;
    };
    ASSERT_NE(Open("m", kMediaTitle), "") << Gui();
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return count(hvtest::TraceTextIn(home, "hvmedmgr"), opened) == 1; }, 60s))
        << hvtest::TraceTextIn(home, "hvmedmgr");
    std::string refresh;
    ASSERT_TRUE(hvtest::WaitFor([&] {
        for (const auto& [path, fields] : b.Take())
            if (path.rfind(".MED_mediaMgmntShell.", 0) == 0 && hvtest::EndsWith(path, ".MED_toolNewButton") &&
                fields.size() > 8 && fields[3] == "viewable" && fields[4] == "1")
                refresh = path;
        return !refresh.empty();
    })) << Gui();
    std::vector<hvtest::TreeNode> media = hvtest::TreeNodes(Viewable(".", ".MED_mediaDa"));
    EXPECT_TRUE(media.empty()) << Names(media);

    /* ---- the backup labels a blank medium ---- */
    hvtest::RunResult backup =
        hvtest::RunProgram(hvtest::BuiltProgram("hvbackupdriver"),
                           {"backup", "Nightly", files.path() + "/nightly"}, {{"HVHOME", home}});
    ASSERT_NE(backup.out.find("status Backup Completed"), std::string::npos) << backup.out << backup.err;
    std::smatch used;
    ASSERT_TRUE(std::regex_search(backup.out, used, std::regex("Media identified as '([^']+)'")))
        << backup.out << backup.err;
    const std::string label = used[1];
    auto listed = [&] {
        media = hvtest::TreeNodes(Viewable(".", ".MED_mediaDa"));
        return std::any_of(media.begin(), media.end(), [&](const hvtest::TreeNode& n) {
            return n.path.rfind("/" + label + " (", 0) == 0;
        });
    };

    /* The screen has no timer: until the operator refreshes it, it shows what it was given. */
    EXPECT_FALSE(listed()) << Names(media);

    /* ---- Refresh View in the open screen lists it ---- */
    ASSERT_TRUE(backuproad::ClickOn(b, refresh.c_str())) << Gui();
    ASSERT_TRUE(hvtest::WaitFor(listed, 60s))
        << label << "\n"
        << Names(media) << Gui() << hvtest::TraceTextIn(home, "hvmedmgr").substr(0, 6000);
    EXPECT_EQ(count(hvtest::TraceTextIn(home, "hvmedmgr"), opened), 1u) << "the tree was asked for anew";
    Shot("media-refreshed");

    /* The refreshed node is the screen's like any other: it offers a medium's methods, and its
       Details fill the details area. */
    std::string node;
    for (const hvtest::TreeNode& n : media)
        if (n.path.rfind("/" + label + " (", 0) == 0)
            node = n.path;
    ASSERT_TRUE(hvtest::PressOnNode(b, Viewable(".", ".MED_mediaDa"), node)) << Names(media);
    std::string menu;
    hvtest::WaitFor([&] { return !(menu = hvtest::MethodsMenu(b)).empty(); }, 30s);
    EXPECT_EQ(menu, "Details,Label,Retire,Scan,Blank,Delete") << node << "\n" << Gui();
    ASSERT_TRUE(hvtest::ChooseMethod(b, "Details")) << menu;
    auto details = [&] {
        for (const auto& [path, fields] : b.Take())
            if (path.rfind(".MED_mediaMgmntShell.", 0) == 0 &&
                path.find(".mediaTabForm.") != std::string::npos && fields.size() > 3 &&
                fields[3] == "viewable" && operatorroad::Field(fields, "label") == "Details")
                return true;
        return false;
    };
    EXPECT_TRUE(hvtest::WaitFor(details, 30s)) << Gui();
    Shot("media-refreshed-details");
}

/* The test and benchmark driver's backup, the new server's first, opens in the restore screen's
   "Plugin" view as the backup screen's do: the client, its Data Plugin (whose node takes the
   type of the first backup listed under it), the backup by its job title and its index; a
   directory of it relocated comes back equal. */
TEST_F(FreshServerRoad, TheDriversBackupOpensUnderTheDataPluginOfTheRestoreScreenAndRestoresElsewhere) {
    hvtest::GuiBench& b = *bench;
    const std::string home = Home();
    const std::string report = files.path() + "/projects/report";
    hvtest::RunResult driven = hvtest::RunProgram(hvtest::BuiltProgram("hvbackupdriver"),
                                                  {"backup", "Driven", report}, {{"HVHOME", home}});
    ASSERT_EQ(driven.status, 0) << driven.out << driven.err;
    ASSERT_NE(driven.out.find("status Backup Completed"), std::string::npos) << driven.out;

    ASSERT_TRUE(hvtest::LogOnThroughDialog(b, "admin", "")) << Gui();
    ASSERT_TRUE(hvtest::WaitFor([&] { return !(main = hvtest::MainWindowId(b, "Halvoren Job")).empty(); }));
    ASSERT_TRUE(hvtest::MainWindowUnbusied(b, 60s)) << Gui();
    std::string restore;
    ASSERT_TRUE(restoreroad::Relocated(b, main, "Driven", {"figures"}, elsewhere.path(), "freshroad-driven",
                                       &restore))
        << hvtest::TraceTextIn(home, "hvmedmgr").substr(0, 6000);
    hvtest::RunResult diff;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            diff = hvtest::RunProgram("/usr/bin/diff", {"-r", "--no-dereference", report + "/figures",
                                                        elsewhere.path() + "/figures"});
            return diff.status == 0;
        },
        120s))
        << diff.out << diff.err << hvtest::ReadFile(home + "/dataplugin/notes");
    EXPECT_FALSE(std::filesystem::exists(elsewhere.path() + "/draft.txt")) << "only the directory ticked";
}

} // namespace
