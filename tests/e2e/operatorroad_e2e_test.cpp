// The operator's road on a server set up as ./run.sh sets one up: the home's configuration,
// its disk-file library and the views' default methods are what scripts/machine-defaults.sh
// writes for a new server named testhost. The real GUI (hvguidisplay, started by its foreman
// in an Xvfb of the case's own) logs on as the admin a new auditor makes, without a password,
// through the foreman and the GUI proxy; in the backup screen the operator opens the client
// and our data plug-in, ticks a directory of the test and submits it at once to the default
// library; the job management screen's Status view shows the job, then its completion, and
// the backup's index, read back through the media database, lists what find lists.
#include <gtest/gtest.h>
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

namespace {

using namespace std::chrono_literals;

/* The programs ./run.sh installs into the home's bin, as the defaults name them. */
const char* const kInstalled[] = {
    "hvpmgr",       "hvcmgr",      "hvnmgr",      "hvavp",          "hvsched",         "hvlogdaemon",
    "hvmedmgr",     "hvrepdbmngr", "hvjobmgr",    "hvdevmgr",       "hvchgmgr",        "hvdataplugin",
    "hvbackupdriver", "hvplgnotify", "hvplgscript", "hvsysexec",    "hvbrowsedb",      "hvcoreplg",
    "hvplgreport",  "hvstatsmngr", "cmdrelay",    "hvguiproxy",     "hvaddviewmethods"};

const char kJobLogon[] = ".JB_jobShell.form.JB_botForm.JB_logonNameFrame.JB_logonNameLabel";

/* ServerDefaults - the bench's home made a new server's: the programs linked into bin as
   run.sh installs them, the bench's own programs and start of day given up for the ones the
   defaults write, the machine a server, and scripts/machine-defaults.sh run on the home with
   testhost as the host's name. The defaults' output, "" when the script failed. */
std::string ServerDefaults(hvtest::Machine& m) {
    const std::string home = m.home.path();
    for (const char* program : kInstalled) {
        const std::string link = home + "/bin/" + program;
        unlink(link.c_str());
        if (symlink(hvtest::BuiltProgram(program).c_str(), link.c_str()) != 0)
            return "";
    }
    unlink(m.home.file("config/programs.cfg").c_str());
    unlink(m.home.file("config/procmgr.cfg").c_str());
    std::string configure = hvtest::ReadFile(m.home.file("config/configure.cfg"));
    configure = std::regex_replace(configure, std::regex("Server=false"), "Server=true");
    m.home.write("config/configure.cfg", configure);
    m.home.write("fakebin/hostname", "#!/bin/sh\necho testhost\n");
    chmod(m.home.file("fakebin/hostname").c_str(), 0755);
    const char* path = getenv("PATH");
    hvtest::RunResult r = hvtest::RunProgram(
        "/bin/bash", {std::string(HV_SOURCE_DIR) + "/scripts/machine-defaults.sh", home},
        {{"PATH", m.home.file("fakebin") + ":" + (path != nullptr ? path : "/usr/bin:/bin")}});
    return r.status == 0 ? r.out + r.err : "";
}

/* StatusRow - the cells of the Status view's row of the job id (Time, Job Title, Policy, Type,
   Id, Instance, Phase, Client, Owner, the five sets, Run Status), as the job management screen's
   list shows them; empty while it shows none */
std::vector<std::string> StatusRow(const hvtest::GuiDump& dump, const std::string& id) {
    for (const auto& [path, fields] : dump) {
        if (path.rfind(".JB_jobShell.", 0) != 0 || path.find(".tabForm1.") == std::string::npos ||
            path.size() < 10 || path.compare(path.size() - 10, 10, ".wizzyList") != 0)
            continue;
        /* The dump parts its fields at spaces, which the cells may hold: a row's field runs
           on to the next field that names itself. */
        for (size_t i = 0; i < fields.size(); i++) {
            if (!std::regex_match(fields[i], std::regex("row[0-9]+=.*")))
                continue;
            std::string text = fields[i].substr(fields[i].find('=') + 1);
            for (size_t k = i + 1; k < fields.size() && !std::regex_match(fields[k], std::regex("[a-z_0-9]+=.*")); k++)
                text += " " + fields[k];
            /* the row's icon and state follow its last cell */
            for (int strip = 0; strip < 2 && text.rfind('/') != std::string::npos; strip++)
                text.erase(text.rfind('/'));
            std::vector<std::string> cells;
            for (size_t bar; (bar = text.find('|')) != std::string::npos; text = text.substr(bar + 1))
                cells.push_back(text.substr(0, bar));
            cells.push_back(text);
            if (cells.size() == 15 && cells[4] == id)
                return cells;
        }
    }
    return {};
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
        options.files = {{"config/clientlist.txt", "testhost\n"}};
        bench_ = std::make_unique<hvtest::GuiBench>(options);
        hvtest::Machine& m = bench_->machine();
        m.home.write("data/src/with space.txt", "gamma\n");
        m.home.write("data/src/sub/deeper/c.txt", "delta\n");
        m.home.write("data/other/not-ticked.txt", "epsilon\n");
        ASSERT_TRUE(backuproad::SeedPlugin(m));
        defaults_ = ServerDefaults(m);
        ASSERT_NE(defaults_, "") << "scripts/machine-defaults.sh failed";
        ASSERT_TRUE(bench_->Start()) << defaults_;
    }
    void TearDown() override {
        if (bench_ && HasFailure())
            bench_->x().Screenshot(std::string("operator-road-failed-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    }
    std::unique_ptr<hvtest::GuiBench> bench_;
    std::string defaults_;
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
    ASSERT_TRUE(hvtest::Xdo(bench, {"key", "--window", main, "b"}));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return backuproad::Nodes(bench.Take(), "1000000").find("node=/testhost/") == 0; }, 30s))
        << backuproad::Nodes(bench.Take(), "1000000");
    ASSERT_TRUE(backuproad::OpenUntil(bench, 0, 0, "node=/testhost/Data Plugin/"))
        << backuproad::Nodes(bench.Take(), "1000000");
    ASSERT_TRUE(backuproad::OpenUntil(bench, 1, 1, "node=/testhost/Data Plugin/src/"))
        << backuproad::Nodes(bench.Take(), "1000000") << hvtest::TraceTextIn(home, "hvdataplugin");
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

    /* The media database holds the backup: its index, as the restore browse walks it, lists
       what find lists of the ticked directory. */
    std::string browsed;
    std::vector<std::string> listed = backuproad::Browsed(home, "Nightly", browsed);
    std::vector<std::string> found = backuproad::Found(home, "src");
    EXPECT_EQ(found.size(), 8u);
    EXPECT_EQ(listed, found) << browsed << notes;
}

} // namespace
