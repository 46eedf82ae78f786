// A policy made in the policy screens runs its backup when it falls due in domain time. The
// server is brought up by the defaults ./run.sh writes (as the operator's road does), in machine
// namespace 0 of a network lab; machine 1 is the domain's time server, its whole tree run under
// libfaketime on a clock the test moves, and the server names it as its "Source Time Server".
// The real GUI logs on as admin; in the backup screen the operator ticks a directory of our data
// plug-in and saves the selections as a set; in the policy editor a policy of the server's own
// client backs that set up on "Weekdays 11pm", a schedule the new server's defaults give. The
// time server's clock is then moved past the next run: the server measures the new offset, its
// scheduler starts the policy's job, the job history lists the run completed at a domain time
// past the due time, and the media report lists the medium the backup's segment went to.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "backuproad.h"
#include "guibench.h"
#include "guibenchsteps.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "netmachines.h"
#include "operatorroad.h"
#include "policysteps.h"

namespace {

using namespace std::chrono_literals;
using namespace policysteps;
using operatorroad::Csv;
using operatorroad::Report;

const char kTimeServer[] = "tserver";
const char kSetName[] = ".BKT_selectionSetName";

/* NextWeekdayEleven - the first 23:00 of a Monday to Friday, local time, after the moment, as
   the scheduler reads "Weekdays 11pm" */
time_t NextWeekdayEleven(time_t after) {
    for (int day = 0; day < 8; day++) {
        struct tm at {};
        time_t base = after + day * 86400;
        localtime_r(&base, &at);
        at.tm_hour = 23;
        at.tm_min = 0;
        at.tm_sec = 0;
        at.tm_isdst = -1;
        const time_t due = mktime(&at);
        if (due > after && at.tm_wday >= 1 && at.tm_wday <= 5)
            return due;
    }
    return 0;
}

/* Runs - the runs the job history report lists (job, instance, exit status, start in domain
   seconds), the report in out */
std::vector<std::vector<std::string>> Runs(const std::string& home, hvtest::RunResult* out) {
    *out = Report(home, "-class 'Job History' -outputtype 2 -format "
                        "'%jobdefinitionid,%instanceid,%exitstatus,%startsystime'");
    std::vector<std::vector<std::string>> runs;
    for (const auto& cells : Csv(out->status == 0 ? out->out : ""))
        if (cells.size() == 4 && std::regex_match(cells[0], std::regex("[0-9]+")))
            runs.push_back(cells);
    return runs;
}

class OperatorPolicy : public ::testing::Test {
protected:
    void SetUp() override {
        lab_ = std::make_unique<nettest::NetLab>(2);
        ASSERT_TRUE(lab_->Ok()) << lab_->Error();
        clock_ = lab_->Dir() + "/time-server.clock";
        hvtest::WriteFile(clock_, "+0\n");
        nettest::NetMachineOptions t(kTimeServer);
        t.environment = operatorroad::FakedClock(clock_);
        timeServer_ = std::make_unique<nettest::NetMachine>(*lab_, 1, t);
        ASSERT_TRUE(timeServer_->Ok());
        hvtest::WriteFile(timeServer_->File("config/timeserver.cfg"), "[Time Synch]\nAm Time Server=true\n");
        ASSERT_TRUE(timeServer_->Start());

        /* The server's machine joins the lab: this process enters namespace 0 before the bench
           starts its daemons and its X server. */
        const int fd = open(("/run/netns/" + lab_->Namespace(0)).c_str(), O_RDONLY | O_CLOEXEC);
        const bool entered = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0)
            close(fd);
        ASSERT_TRUE(entered);
        hvtest::GuiBenchOptions options;
        options.servers = {"testhost"};
        options.ownNetwork = false;
        options.files = {{"config/hvnmgr.cfg", nettest::DefaultNmgrConfig()}};
        bench_ = std::make_unique<hvtest::GuiBench>(options);
        hvtest::Machine& m = bench_->machine();
        m.home.write("data/other/not-ticked.txt", "epsilon\n");
        backuproad::SeedData(m);
        defaults_ = operatorroad::ServerDefaults(m);
        ASSERT_NE(defaults_, "") << "scripts/machine-defaults.sh failed";
        operatorroad::ReportClasses(m);
        /* What the operator gives the new server: its time from the domain's time server, and
           our data plug-in's selection sets for policies. */
        m.home.write("config/timeserver.cfg", std::string("[Time Synch]\nSource Time Server=") + kTimeServer +
                                                  "\nSynchronization refresh frequency=5\n");
        m.home.write("config/scheduler.cfg", "[Policy Permitted Plugins]\nNames=Data Plugin\n");
        ASSERT_TRUE(bench_->Start()) << defaults_;
    }

    /* The time server stops first: the bench's machine, going, reaps every child of this
       process, the time server's keeper among them. */
    void TearDown() override {
        if (bench_ && HasFailure())
            bench_->x().Screenshot(std::string("operator-policy-failed-") +
                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
        timeServer_.reset();
        bench_.reset();
        lab_.reset();
    }

    std::string Home() { return bench_->machine().home.path(); }
    std::string Trace() { return hvtest::TraceTextIn(Home(), "hvguidisplay").substr(0, 8000); }
    std::string Stash() { return hvtest::ReadFile(Home() + "/config/timeserver.cfg"); }

    std::unique_ptr<nettest::NetLab> lab_;
    std::unique_ptr<nettest::NetMachine> timeServer_;
    std::unique_ptr<hvtest::GuiBench> bench_;
    std::string clock_, defaults_;
};

TEST_F(OperatorPolicy, APolicyDueInDomainTimeRunsItsBackupWhenTheTimeServerMovesPastIt) {
    hvtest::GuiBench& bench = *bench_;
    const std::string home = Home();
    /* The server takes its time from the time server, which agrees with it for now. */
    long long offset = 0;
    ASSERT_TRUE(hvtest::WaitFor([&] { return operatorroad::OffsetFrom(home, kTimeServer, &offset); }, 90s))
        << Stash() << hvtest::ReadFile(home + "/etc/machines.dat");
    EXPECT_LT(std::llabs(offset), 2000) << Stash();

    ASSERT_TRUE(hvtest::LogOnThroughDialog(bench, "admin", "")) << Trace();
    std::string main;
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return !(main = hvtest::MainWindowId(bench, "Halvoren Job")).empty(); }));

    /* The backup screen: src of the data plug-in ticked, the selections saved as a set. */
    ASSERT_TRUE(operatorroad::OpenToDir(bench, main, "src"));
    /* Rows: testhost, Data Plugin, other, src. */
    ASSERT_TRUE(backuproad::TickUntil(bench, 3, 2, "node=/testhost/Data Plugin/src/"))
        << backuproad::Nodes(bench.Take(), "1000000");
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return hvtest::ClickViewable(bench, ".BKT_selectionSetSaveBut"); }, 30s))
        << Trace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ClickViewable(bench, ".SET_saveSetNameInput"); }, 30s))
        << Trace();
    ASSERT_TRUE(hvtest::Xdo(bench, {"type", "--delay", "30", "src files"}));
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return hvtest::FieldEndingIn(bench.Take(), ".SET_saveSetNameInput", "value") == "src files";
    }));
    ASSERT_TRUE(hvtest::ClickViewable(bench, ".SET_saveOkButton"));
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return hvtest::FieldEndingIn(bench.Take(), kSetName, "label") == "src files"; }, 30s))
        << Trace();
    bench.x().Screenshot("operator-policy-set-saved");

    /* The policy management screen and its editor, its set lists filled. */
    ASSERT_TRUE(hvtest::Xdo(bench, {"key", "--window", main, "p"}));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(bench, kScreen) == 1; }, 30s)) << Trace();
    ASSERT_TRUE(hvtest::WaitFor([&] { return hvtest::ClickViewable(bench, ".DEF_toolSubmitButton"); }));
    ASSERT_TRUE(hvtest::WaitFor([&] { return Windows(bench, kEditor) == 1; }, 30s)) << Trace();
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return Items(bench, kAdvanced).find("Default Advanced Backup Options") != std::string::npos; },
        60s))
        << Trace();
    ASSERT_TRUE(Type(bench, kName, "Nightly src"));
    ASSERT_TRUE(Type(bench, kJobName, "src nightly"));
    ASSERT_TRUE(Choose(bench, kSelection, "src files")) << Items(bench, kSelection) << "\n" << Trace();
    /* The options set the backup screen stored for our plug-in when it showed its options is
       the one offered. */
    const std::string options = "Default Backup Options - Data Plugin";
    ASSERT_TRUE(hvtest::WaitFor([&] { return Items(bench, kOptions) == options; }, 30s))
        << Items(bench, kOptions);
    ASSERT_TRUE(Choose(bench, kOptions, options));
    ASSERT_TRUE(Choose(bench, kTarget, "Default Backup Target Options")) << Items(bench, kTarget);
    ASSERT_TRUE(Choose(bench, kSchedule, "Weekdays 11pm")) << Items(bench, kSchedule);
    ASSERT_TRUE(Choose(bench, kAdvanced, "Default Advanced Backup Options"));
    /* The server's own client moves into the policy. */
    ASSERT_TRUE(hvtest::ClickViewable(bench, kClients));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return Windows(bench, "^Halvoren Policy Clients Manager$") == 1; }, 30s))
        << Trace();
    ASSERT_TRUE(hvtest::WaitFor([&] {
        return ClickInAnyList(bench, ".BK_serverSelectionInput", "testhost");
    })) << Trace();
    ASSERT_TRUE(hvtest::ClickViewable(bench, ".<-"));
    bench.x().Screenshot("operator-policy-clients");
    ASSERT_TRUE(hvtest::ClickViewable(bench, ".OK"));
    ASSERT_TRUE(
        Answer(bench, "Note that the policy must be saved before the changes will come into effect", "OK"));
    ASSERT_TRUE(hvtest::ClickViewable(bench, kSave));
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return !Box(bench, "Successfully created policy Nightly src").empty(); }, 60s))
        << Trace();
    bench.x().Screenshot("operator-policy-saved");
    const time_t saved = time(nullptr);

    /* Nothing has run: the policy's job waits for 11pm of a weekday in domain time. */
    hvtest::RunResult history;
    ASSERT_EQ(Runs(home, &history).size(), 0u) << history.out << history.err;

    /* The time server's clock moves two minutes past the due time; the server measures the new
       offset at its next refresh, and its domain time passes the due time with it. */
    const time_t due = NextWeekdayEleven(saved);
    ASSERT_GT(due, saved);
    const long long ahead = (long long)(due - saved) + 120;
    hvtest::WriteFile(clock_ + ".new", "+" + std::to_string(ahead) + "\n");
    ASSERT_EQ(rename((clock_ + ".new").c_str(), clock_.c_str()), 0);
    ASSERT_TRUE(hvtest::WaitFor(
        [&] { return operatorroad::OffsetFrom(home, kTimeServer, &offset) && offset < -(ahead - 60) * 1000; },
        60s))
        << Stash();

    /* The scheduler starts the policy's job: the job history lists its run completed, started
       after the due time in domain time. */
    std::vector<std::vector<std::string>> runs;
    ASSERT_TRUE(hvtest::WaitFor(
        [&] {
            runs = Runs(home, &history);
            return !runs.empty() && runs[0][2] != "Running";
        },
        180s))
        << history.out << history.err << hvtest::TraceTextIn(home, "hvsched").substr(0, 4000);
    bench.x().Screenshot("operator-policy-ran");
    ASSERT_EQ(runs.size(), 1u) << history.out;
    EXPECT_EQ(runs[0][1], "1") << history.out;
    EXPECT_EQ(runs[0][2], "Backup Completed") << history.out;
    EXPECT_GE(std::stoll(runs[0][3]), (long long)due) << history.out;

    /* The media report lists the medium the library's blank media gave the backup, with its
       segment on it. */
    hvtest::RunResult media =
        Report(home, "-class Media -outputtype 2 -format '%label,%segments,%spaceused'");
    ASSERT_EQ(media.status, 0) << media.out << media.err;
    std::vector<std::vector<std::string>> volumes;
    for (const auto& cells : Csv(media.out))
        if (cells.size() == 3 && cells[0].rfind("testhost ", 0) == 0 && cells[1] != "0")
            volumes.push_back(cells);
    ASSERT_EQ(volumes.size(), 1u) << media.out;
    EXPECT_GT(std::stoll(volumes[0][2]), 0) << media.out;
    /* What the plug-in stored is the ticked directory. */
    std::string browsed;
    std::vector<std::string> listed = backuproad::Browsed(home, "src nightly", browsed);
    EXPECT_EQ(listed, backuproad::Found(home, "src")) << browsed;
}

} // namespace
