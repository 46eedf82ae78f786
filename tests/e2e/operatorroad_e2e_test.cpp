// The operator's road on a server set up as ./run.sh sets one up: the home's configuration,
// its disk-file library and the views' default methods are what scripts/machine-defaults.sh
// writes for a new server named testhost. The real GUI (hvguidisplay, started by its foreman
// in an Xvfb of the case's own) logs on as the admin a new auditor makes, without a password,
// through the foreman and the GUI proxy; in the backup screen the operator opens the client
// and our data plug-in, ticks a directory of the test and submits it at once to the default
// library; the job management screen's Status view shows the job, then its completion, and
// the backup's index, read back through the media database, lists what find lists. The
// command line then reports on that server: hvreport, through the command-line proxy, gives
// the job-history, media and log reports of what the road made. The job's completion, raised
// by the scheduler, runs the global notification profile's script, and the mail it sends with
// hvsendmail reaches an SMTP server of the test on loopback (aiosmtpd) with the job's name.
// The restore screen then restores one directory of that backup into a new directory, where
// diff finds it equal to the source, and the job view shows the restore completed. Last, the
// media command line (the test's hvmediadriver, through the command-line proxy) lists the
// library's media, labels a blank medium, is refused a new label on the used one, and, once
// the operator has taken a medium out through the library's door, moves the backup's medium
// into the emptied slot, where the library's directory shows it.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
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
using operatorroad::Csv;
using operatorroad::Report;
using operatorroad::ServerDefaults;
using operatorroad::StatusRow;

const char kJobLogon[] = ".JB_jobShell.form.JB_botForm.JB_logonNameFrame.JB_logonNameLabel";

const std::string kMailTests = std::string(HV_SOURCE_DIR) + "/base/ui/cli/hvsendmail/tests";

/* MailOnCompletion - what the operator gives a new server so that a finished job is mailed:
   the mail service on the SMTP port, the script that sends the event with hvsendmail, and the
   notification of "Job finished" added to the canned notifications the server installs at its
   first start */
void MailOnCompletion(hvtest::Machine& m, int port) {
    m.home.write("config/mail.cfg", "[Global Notification]\nOperator Email Address=ops@x.test\n\n"
                                    "[MailService]\nAddress=backup@halvoren.test\nReal Name=Backup\n"
                                    "SMTP Host=127.0.0.1\nSMTP Port=" +
                                        std::to_string(port) + "\n");
    m.home.write("scripts/global/jobmail.sh",
                 "#!/bin/sh\n\"$HVHOME/bin/hvsendmail\" -n >>\"$HVHOME/jobmail.out\" 2>&1\n"
                 "echo \"exit $?\" >>\"$HVHOME/jobmail.out\"\n");
    chmod(m.home.file("scripts/global/jobmail.sh").c_str(), 0755);
    const std::string canned = m.home.file("etc/cannednotificationsunix");
    hvtest::WriteFile(canned, hvtest::ReadFile(canned) + "\n[Job finished]\nname=Job finished\nclass=Job\n"
                                                         "method name=Mail\nmethod=global/jobmail.sh\n");
}

/* MediaCli - the media command line's driver run as the admin, through the command-line proxy */
hvtest::RunResult MediaCli(const std::string& home, const std::vector<std::string>& args) {
    return hvtest::RunProgram(hvtest::BuiltProgram("hvmediadriver"), args,
                              {{"HVHOME", home}, {"HALVORENCLIACCOUNT", "admin"}, {"HALVORENCLIPASSWORD", ""}});
}

/* Moves - the media manager's trace lines of media moves and screen answers */
std::string Moves(const std::string& home) {
    std::string lines;
    for (const std::string& line : hvtest::TextLines(hvtest::TraceTextIn(home, "hvmedmgr")))
        if (line.find("Move") != std::string::npos || line.find("allback") != std::string::npos ||
            line.find("CLI") != std::string::npos)
            lines += line + "\n";
    return lines;
}

/* Carrying - the line of the media list whose node holds the medium of the barcode, "" for none */
std::string Carrying(const std::string& list, const std::string& barcode) {
    for (const std::string& line : hvtest::TextLines(list))
        if (line.find(" (" + barcode + ")") != std::string::npos)
            return line;
    return "";
}

/* JobShell - the job management screen's widgets as dumped, one a line */
std::string JobShell(const hvtest::GuiDump& dump) {
    std::string out;
    for (const auto& [path, fields] : dump)
        if (path.rfind(".JB_jobShell.", 0) == 0) {
            out += path;
            for (const std::string& f : fields)
                out += " " + f;
            out += "\n";
        }
    return out;
}

class OperatorRoad : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::GuiBenchOptions options;
        options.servers = {"testhost"};
        bench_ = std::make_unique<hvtest::GuiBench>(options);
        hvtest::Machine& m = bench_->machine();
        m.home.write("data/src/with space.txt", "gamma\n");
        m.home.write("data/src/sub/deeper/c.txt", "delta\n");
        m.home.write("data/other/not-ticked.txt", "epsilon\n");
        backuproad::SeedData(m);
        defaults_ = ServerDefaults(m);
        ASSERT_NE(defaults_, "") << "scripts/machine-defaults.sh failed";
        ASSERT_TRUE(std::filesystem::is_regular_file(m.home.file("etc/cannednotificationsunix"))) << defaults_;
        operatorroad::ReportClasses(m);
        const int port = hvtest::FreeTcpPort();
        MailOnCompletion(m, port);
        mkdir(m.home.file("spool").c_str(), 0755);
        peer_ = hvtest::StartProgram("/usr/bin/python3",
                                     {kMailTests + "/smtp_peer.py", std::to_string(port), m.home.file("peer.notes"),
                                      m.home.file("spool"), "normal", "nobody", "none"},
                                     m.home.file("peer.log"));
        ASSERT_TRUE(hvtest::WaitFor(
            [&] { return !hvtest::LinesStartingWith(m.home.file("peer.notes"), "LISTENING").empty(); }, 30s))
            << hvtest::ReadFile(m.home.file("peer.log"));
        ASSERT_TRUE(bench_->Start()) << defaults_;
    }
    void TearDown() override {
        if (peer_ > 0) {
            kill(peer_, SIGTERM);
            hvtest::WaitExit(peer_, 20s);
        }
        if (bench_ && HasFailure())
            bench_->x().Screenshot(std::string("operator-road-failed-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::unique_ptr<hvtest::GuiBench> bench_;
    std::string defaults_;
    int peer_ = -1;
};

TEST_F(OperatorRoad, ATreeTickedInTheBackupScreenIsBackedUpToTheDefaultLibraryAndTheJobViewShowsItComplete) {
    hvtest::GuiBench& bench = *bench_;
    const std::string home = bench.machine().home.path();
    /* The defaults gave the new server its library and the views' methods. */
    ASSERT_NE(defaults_.find("hookplugs.cfg"), std::string::npos) << defaults_;
    ASSERT_TRUE(std::filesystem::is_directory(home + "/library")) << defaults_;

    /* The admin a new auditor makes has no password. */
    ASSERT_TRUE(hvtest::LogOnThroughDialog(bench, "admin", ""))
        << hvtest::TraceTextIn(home, "hvguidisplay").substr(0, 6000);
    std::string main;
    ASSERT_TRUE(hvtest::WaitFor([&] { return !(main = hvtest::MainWindowId(bench, "Halvoren Job")).empty(); }));
    bench.x().Screenshot("operator-road-logged-on");

    /* The job management screen, logged on to the default server, stays open on its Status
       view while the backup is made. */
    ASSERT_TRUE(hvtest::Xdo(bench, {"key", "--window", main, "j"}));
    std::string jobs;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            jobs = hvtest::XdoOut(bench, {"search", "--onlyvisible", "--name", "^Halvoren Job Management$"});
            return !jobs.empty();
        },
        20s));
    jobs = hvtest::TextLines(jobs).front();
    ASSERT_TRUE(hvtest::WaitFor([&] { return bench.Has(bench.Take(), kJobLogon, "label=Logon : admin"); }));
    bench.x().Screenshot("operator-road-job-view-empty");

    /* A file of the tree the plug-in waits for in its open, until the test lets it go on: the
       job is seen running. */
    e2etest::HeldFile held(home + "/data/src/held");
    ASSERT_TRUE(held.Held());

    /* The backup screen, shown over the job screen. */
    ASSERT_TRUE(operatorroad::OpenToDir(bench, main, "src"));
    bench.x().Screenshot("operator-road-opened");
    /* Rows: testhost, Data Plugin, other, src. */
    ASSERT_TRUE(backuproad::TickUntil(bench, 3, 2, "node=/testhost/Data Plugin/src/"))
        << backuproad::Nodes(bench.Take(), "1000000");
    std::string nodes = backuproad::Nodes(bench.Take(), "1000000");
    EXPECT_NE(nodes.find("node=/testhost/Data Plugin/tick=10/"), std::string::npos) << nodes;
    EXPECT_NE(nodes.find("node=/testhost/Data Plugin/other/tick=1/"), std::string::npos) << nodes;
    bench.x().Screenshot("operator-road-ticked");

    /* Submitted at once, to the target the new server's defaults give: its library. */
    ASSERT_TRUE(backuproad::Retitle(bench, "Nightly"));
    ASSERT_TRUE(backuproad::ClickOn(bench, backuproad::kSubmit));
    std::string notice = backuproad::Box(bench, backuproad::kNotice);
    std::smatch submitted;
    ASSERT_TRUE(std::regex_match(notice, submitted, std::regex("Job ([0-9]+) Submitted Successfully"))) << notice;
    const std::string id = submitted[1];
    bench.x().Screenshot("operator-road-submitted");
    ASSERT_TRUE(backuproad::Answer(bench, backuproad::kNotice, "OK"));

    /* The open view shows the job while its plug-in waits, by its title, client and owner, and
       not yet completed. */
    ASSERT_TRUE(hvtest::Xdo(bench, {"windowraise", jobs}));
    std::vector<std::string> row;
    ASSERT_TRUE(hvtest::WaitFor([&] { return !(row = StatusRow(bench.Take(), id)).empty(); }, 60s))
        << "job " << id << " held " << held.Waited() << "\n" << JobShell(bench.Take());
    EXPECT_EQ(row[1], "Nightly");
    EXPECT_EQ(row[3], "Backup");
    EXPECT_EQ(row[7], "testhost");
    EXPECT_EQ(row[8], "admin");
    EXPECT_TRUE(hvtest::WaitFor([&] { return held.Waited(); }, 60s)) << hvtest::TraceTextIn(home, "hvjobmgr").substr(0, 6000);
    row = StatusRow(bench.Take(), id);
    ASSERT_EQ(row.size(), 15u);
    EXPECT_EQ(row[14].find("Completed"), std::string::npos) << row[14];
    bench.x().Screenshot("operator-road-job-running");

    held.Release();
    std::string notes;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return (notes = hvtest::ReadFile(home + "/dataplugin/notes")).find("done") != std::string::npos; },
        120s))
        << notes << hvtest::TraceTextIn(home, "hvjobmgr").substr(0, 6000);
    EXPECT_NE(notes.find("storeindex 1 "), std::string::npos) << notes;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            row = StatusRow(bench.Take(), id);
            return row.size() == 15 && row[14] == "Backup Completed";
        },
        60s))
        << JobShell(bench.Take());
    bench.x().Screenshot("operator-road-job-completed");
    /* The Status list keeps to its window: the columns after "Owner" scroll into sight under a
       horizontal bar instead of lying past the window's edge. */
    int left = 0, top = 0, width = 0, height = 0;
    const std::string geometry = hvtest::XdoOut(bench, {"getwindowgeometry", jobs});
    ASSERT_EQ(sscanf(geometry.c_str(), "Window %*s Position: %d,%d (screen: %*d) Geometry: %dx%d", &left, &top, &width,
                     &height),
              4)
        << geometry;
    const hvtest::GuiDump shownJobs = bench.Take();
    std::vector<std::string> listArea, sideways;
    for (const auto& [path, fields] : shownJobs)
        if (path.rfind(".JB_jobShell.", 0) == 0 && path.find(".tabForm1.") != std::string::npos &&
            fields.size() > 8 && fields[3] == "viewable") {
            if (hvtest::EndsWith(path, ".wizzyListSW"))
                listArea = fields;
            if (hvtest::EndsWith(path, ".wizzyListSW.HorScrollBar"))
                sideways = fields;
        }
    ASSERT_FALSE(listArea.empty()) << JobShell(shownJobs);
    EXPECT_LE(std::stoi(listArea[5]) + std::stoi(listArea[7]), left + width) << geometry << JobShell(shownJobs);
    ASSERT_FALSE(sideways.empty()) << "no horizontal scroll bar\n" << JobShell(shownJobs);
    /* Scrolled to its end by presses in the bar's trough, the list shows its last column, Run
       Status, and the title line has moved with it. */
    const int trough = std::stoi(sideways[5]) + std::stoi(sideways[7]) - 24;
    const int barMiddle = std::stoi(sideways[6]) + std::stoi(sideways[8]) / 2;
    const int listRight = std::stoi(listArea[5]) + std::stoi(listArea[7]);
    std::vector<std::string> titles;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            hvtest::PointAndClick(bench, trough, barMiddle);
            for (const auto& [path, fields] : bench.Take())
                if (path.rfind(".JB_jobShell.", 0) == 0 && path.find(".tabForm1.") != std::string::npos &&
                    hvtest::EndsWith(path, ".wizzyTitleClip.wizzyTitles"))
                    titles = fields;
            return titles.size() > 8 && std::stoi(titles[5]) + std::stoi(titles[7]) <= listRight + 20;
        },
        60s))
        << JobShell(bench.Take());
    bench.x().Screenshot("operator-road-job-scrolled");

    /* The media database holds the backup: its index, as the restore browse walks it, lists
       what find lists of the ticked directory. */
    std::string browsed;
    std::vector<std::string> listed = backuproad::Browsed(home, "Nightly", browsed);
    std::vector<std::string> found = backuproad::Found(home, "src");
    EXPECT_EQ(found.size(), 8u);
    EXPECT_EQ(listed, found) << browsed << notes;

    /* The job's completion is mailed: the message reaches the SMTP server with the job's name,
       as python's email package reads it. */
    const std::string notesFile = home + "/peer.notes";
    const std::string mail = operatorroad::MailedWith(home, "Job finished", 90s);
    ASSERT_NE(mail, "") << hvtest::ReadFile(notesFile) << hvtest::ReadFile(home + "/jobmail.out")
                        << hvtest::TraceTextIn(home, "notplg").substr(0, 4000);
    const operatorroad::JudgedMail judged = operatorroad::JudgeMail(home, mail);
    ASSERT_EQ(judged.judged.status, 0) << judged.judged.out << judged.judged.err;
    EXPECT_NE(judged.judged.out.find("H Subject: testhost: Job finished\n"), std::string::npos)
        << judged.judged.out;
    EXPECT_NE(judged.body.find("Job 'Nightly' on client testhost completed successfully"), std::string::npos)
        << judged.judged.out << judged.body;
    EXPECT_EQ(hvtest::ReadFile(mail.substr(0, mail.size() - 4) + ".env"),
              "FROM backup@halvoren.test\nRCPT ops@x.test\n");

    /* The command line. The job-history report lists the job's run with the status the job
       view showed. */
    const std::string shown = row[14];
    hvtest::RunResult history =
        Report(home, "-class 'Job History' -outputtype 2 -format '%jobdefinitionid,%instanceid,%exitstatus'");
    ASSERT_EQ(history.status, 0) << history.out << history.err << Report(home, "-help fields 'Job History'").out;
    std::vector<std::vector<std::string>> runs;
    for (const auto& cells : Csv(history.out))
        if (cells.size() == 3 && cells[0] == id)
            runs.push_back(cells);
    EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{{id, "1", shown}})) << history.out;

    /* The media report lists the one medium the library's blank media gave the backup, with
       data on it, under the label the media manager's log records name. */
    hvtest::RunResult media = Report(home, "-class Media -outputtype 2 -format '%label,%segments,%spaceused'");
    ASSERT_EQ(media.status, 0) << media.out << media.err << Report(home, "-help fields Media").out;
    hvtest::RunResult log = hvtest::RunProgram(hvtest::BuiltProgram("hvbackupdriver"), {"log"}, {{"HVHOME", home}});
    ASSERT_EQ(log.status, 0) << log.err;
    std::vector<std::vector<std::string>> volumes;
    for (const auto& cells : Csv(media.out))
        if (cells.size() == 3 && cells[0].rfind("testhost ", 0) == 0)
            volumes.push_back(cells);
    ASSERT_EQ(volumes.size(), 1u) << media.out;
    EXPECT_NE(volumes[0][1], "0") << media.out;
    EXPECT_GT(std::stoll(volumes[0][2]), 0) << media.out;
    EXPECT_NE(log.out.find("Media identified as '" + volumes[0][0] + "'"), std::string::npos) << log.out;

    /* The log report holds the job's records, from its start to its end, each as the server's
       log holds it. */
    hvtest::RunResult logs = Report(home, "-class Logs -outputtype 2 -format '%jobdefinitionid,%message'");
    ASSERT_EQ(logs.status, 0) << logs.out << logs.err << Report(home, "-help fields Logs").out;
    std::vector<std::string> ofJob;
    for (const auto& cells : Csv(logs.out))
        if (cells.size() == 2 && cells[0] == id) {
            ofJob.push_back(cells[1]);
            EXPECT_NE(log.out.find(": " + cells[1] + "\n"), std::string::npos) << cells[1] << "\n" << log.out;
        }
    ASSERT_FALSE(ofJob.empty()) << logs.out;
    EXPECT_EQ(ofJob.front(), "Starting phase 1 on testhost") << logs.out;
    EXPECT_TRUE(std::any_of(ofJob.begin(), ofJob.end(),
                            [&](const std::string& m) { return m.rfind("Starting job " + id + " 'Nightly'", 0) == 0; }))
        << logs.out;
    EXPECT_NE(std::find(ofJob.begin(), ofJob.end(), "Job Status: " + shown), ofJob.end()) << logs.out;
    EXPECT_EQ(ofJob.back(), "Finished job " + id + ", phase 1 (instance 1)") << logs.out;

    /* The restore screen: one directory of the backed-up tree, src/sub, relocated into a new
       directory, where diff finds it equal to the source; the job view shows the restore
       completed. */
    const std::string restored = home + "/restored";
    std::string restore;
    ASSERT_TRUE(restoreroad::Relocated(bench, main, "Nightly", {"src", "sub"}, restored, "operator-road-restore",
                                       &restore));
    hvtest::RunResult diff;
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            diff = hvtest::RunProgram("/usr/bin/diff",
                                      {"-r", "--no-dereference", home + "/data/src/sub", restored + "/sub"});
            return diff.status == 0;
        },
        120s))
        << diff.out << diff.err << hvtest::ReadFile(home + "/dataplugin/notes");
    EXPECT_FALSE(std::filesystem::exists(restored + "/with space.txt")) << "only the directory ticked";
    ASSERT_TRUE(hvtest::Xdo(bench, {"windowraise", jobs}));
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            row = StatusRow(bench.Take(), restore);
            return row.size() == 15 && (row[14].find("Completed") != std::string::npos ||
                                        row[14].find("Failed") != std::string::npos);
        },
        90s))
        << JobShell(bench.Take());
    ASSERT_EQ(row.size(), 15u);
    EXPECT_EQ(row[3], "Restore");
    EXPECT_EQ(row[14], "Restore Completed");
    bench.x().Screenshot("operator-road-restore-completed");

    /* The test and benchmark driver backs up a tree on the same server; the backup screen's
       next submission of its ticked tree is still served by the data plug-in. */
    hvtest::RunResult driven = hvtest::RunProgram(hvtest::BuiltProgram("hvbackupdriver"),
                                                  {"backup", "Driver", home + "/data/other"}, {{"HVHOME", home}});
    ASSERT_EQ(driven.status, 0) << driven.out << driven.err;
    ASSERT_NE(driven.out.find("status Backup Completed"), std::string::npos) << driven.out;
    for (const std::string& window :
         hvtest::TextLines(hvtest::XdoOut(bench, {"search", "--onlyvisible", "--name", "^Halvoren Backup$"})))
        hvtest::Xdo(bench, {"windowraise", window});
    ASSERT_TRUE(backuproad::Retitle(bench, "Nightly again"));
    ASSERT_TRUE(backuproad::ClickOn(bench, backuproad::kSubmit));
    notice = backuproad::Box(bench, backuproad::kNotice);
    ASSERT_TRUE(std::regex_match(notice, submitted, std::regex("Job ([0-9]+) Submitted Successfully"))) << notice;
    const std::string again = submitted[1];
    ASSERT_TRUE(backuproad::Answer(bench, backuproad::kNotice, "OK"));
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            row = StatusRow(bench.Take(), again);
            return row.size() == 15 && (row[14] == "Backup Completed" || row[14] == "Backup Failed");
        },
        90s))
        << JobShell(bench.Take());
    EXPECT_EQ(row.size() == 15 ? row[14] : "", "Backup Completed") << hvtest::ReadFile(home + "/dataplugin/notes");

    /* The media command line, as admin through the command-line proxy: the library's list
       holds the medium the backup wrote under the label the media manager logged. */
    hvtest::RunResult library = MediaCli(home, {"list"});
    ASSERT_EQ(library.status, 0) << library.out << library.err;
    EXPECT_NE(library.out.find("label=" + volumes[0][0]), std::string::npos) << library.out;

    /* A blank medium of the library labelled by its slot: the list then shows the new label on
       that medium, wherever it went to be written. */
    ASSERT_NE(Carrying(library.out, "VOL001").find(": BLANK (VOL001)"), std::string::npos) << library.out;
    hvtest::RunResult labelled = MediaCli(home, {"label", "Disk Library::1", "Weekly 1"});
    ASSERT_EQ(labelled.status, 0) << labelled.out << labelled.err << Moves(home);
    EXPECT_EQ(labelled.out, "reply 1 1 Waiting for label media completion....\n"
                            "reply 1 0 Finished label media successfully\n");
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            library = MediaCli(home, {"list"});
            return Carrying(library.out, "VOL001").find("\tlabel=Weekly 1") != std::string::npos;
        },
        60s))
        << library.out << library.err;

    /* The backup's medium, named by its label (which holds the time of its labelling), is used:
       a new label is refused with the media manager's reason, and the list keeps its label. */
    hvtest::RunResult refused = MediaCli(home, {"label", volumes[0][0], "Weekly 2"});
    EXPECT_EQ(refused.status, 1) << refused.out << refused.err;
    EXPECT_EQ(refused.out, "reply 0 0 Unable to label used media\n") << refused.err << Moves(home);
    library = MediaCli(home, {"list"});
    EXPECT_NE(Carrying(library.out, "VOL003").find("\tlabel=" + volumes[0][0]), std::string::npos) << library.out;

    /* The operator opens the library's door, takes the other blank medium out and closes it:
       the library's inventory leaves its slot empty. */
    hvtest::RunResult opened = MediaCli(home, {"door", "open", "Disk Library"});
    ASSERT_EQ(opened.status, 0) << opened.out << opened.err;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            library = MediaCli(home, {"list"});
            return library.out.find("\tDisk Library (Door open)\n") != std::string::npos;
        },
        60s))
        << library.out << library.err;
    std::filesystem::create_directories(home + "/shelf");
    std::filesystem::rename(home + "/library/slots/2/VOL002", home + "/shelf/VOL002");
    hvtest::RunResult closed = MediaCli(home, {"door", "close", "Disk Library"});
    ASSERT_EQ(closed.status, 0) << closed.out << closed.err;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            library = MediaCli(home, {"list"});
            return library.out.find("\tDisk Library (Online)\n") != std::string::npos &&
                   library.out.find("/SLOT 2\n") != std::string::npos;
        },
        60s))
        << library.out << library.err;

    /* The backup's medium moved from its slot into the empty one: the library's directory and
       the list show it there. */
    hvtest::RunResult moved = MediaCli(home, {"move", "Disk Library::3", "2"});
    ASSERT_EQ(moved.status, 0) << moved.out << moved.err << Moves(home);
    EXPECT_EQ(moved.out, "screen (null)\nclosed\n");
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return std::filesystem::exists(home + "/library/slots/2/VOL003"); }, 60s))
        << hvtest::RunProgram("/usr/bin/find", {home + "/library"}).out;
    EXPECT_FALSE(std::filesystem::exists(home + "/library/slots/3/VOL003"));
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            library = MediaCli(home, {"list"});
            return Carrying(library.out, "VOL003").find("/SLOT 2 : " + volumes[0][0] + " (VOL003)\t") !=
                   std::string::npos;
        },
        60s))
        << library.out << library.err;
}

} // namespace
