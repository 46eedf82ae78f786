// A job's progress asked by the GUI's screen services through its foreman and the GUI proxy,
// of a server whose real scheduler runs a backup whose plug-in keeps running: the scheduler
// hands the request on to the job's real job manager, and the job monitor screen (1707)
// reaches the request's callback with its context.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hvmachine.h"
#include "hvtest.h"
#include "jobmgrprobe.h"
#include "messages/msgtypes.h" /* before schedtaskprobe.h, which uses the message numbers */
#include "schedjobmachine.h"
#include "schedmedia.h"
#include "schedtaskprobe.h"
#include "testplugin.h"

namespace {

using namespace std::chrono_literals;

struct RoleHook {
    RoleHook() { hvtest::PlayJobPeerRole(); }
};
RoleHook gRoleHook;

/* seedJob - job 1, a backup "Watched" of plug-in plugA, fallen due an hour ago */
int seedJob() {
    std::istringstream line("1 1 Watched plugA*");
    std::string primary;
    JobRecordO* record = hvtest::BuildProbeJob(line, primary);
    if (record == nullptr)
        return 1;
    int32_t job = 0;
    SchedPhaseInfoO* due = nullptr;
    bool ok = SchedDbAddJob(&job, record) == 1 &&
              SchedPhaseInfoCreate(&due, job, 1, 1, int32_t(time(nullptr) - 3600)) == 1 &&
              SchedDbAddScheduledPhase(due) == 1;
    ObjRelease(&due);
    ObjRelease(&record);
    return ok && job == 1 ? 0 : 2;
}

class GuiJobProgress : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options = schedtest::JobMachineOptions();
        options.programs += hvtest::ProgramStanza("Schedule Manager", hvtest::BuiltProgram("hvsched")) +
                            hvtest::ProgramStanza("GUI Proxy", hvtest::BuiltProgram("hvguiproxy"));
        options.procmgr += hvtest::StartOfDayStanza("Schedule Manager", 4, true);
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(schedtest::SeedMediaHome(machine_->home.path()));
        schedtaskprobe::gNotes = machine_->home.file("probe.notes");
    }
    void TearDown() override {
        if (foremanPid_ > 0) {
            kill(foremanPid_, SIGTERM);
            hvtest::WaitExit(foremanPid_, 20s);
        }
        if (HasFailure())
            ADD_FAILURE() << "foreman:\n"
                          << hvtest::ReadFile(foremanOut_) << "GUI:\n"
                          << hvtest::ReadFile(out_) << "proxy:\n"
                          << hvtest::TraceTextIn(home(), "hvguiproxy") << "scheduler:\n"
                          << hvtest::TraceTextIn(home(), "hvsched") << "job manager:\n"
                          << hvtest::TraceTextIn(home(), "hvjobmgr");
        if (scriptFd_ >= 0)
            close(scriptFd_);
        hvtest::WriteFile(machine_->home.file("testplugin.release"), "");
        /* Every plug-in the job manager started ends with it first: the job's, once released,
         * and the browse plug-in it may still be starting for the monitor screen, which a
         * shutdown would find halfway through its connection to a job manager that is gone. */
        hvtest::WaitFor([&] {
            return hvtest::TestPluginNotes(home(), "task plugA ").size() <=
                   hvtest::TestPluginNotes(home(), "disconnected plugA").size();
        });
        machine_->Shutdown();
    }
    std::string home() const { return machine_->home.path(); }
    /* startGui - the foreman with the requests' check program as its GUI */
    void startGui() {
        std::string script = machine_->home.file("script");
        ASSERT_EQ(mkfifo(script.c_str(), 0600), 0);
        scriptFd_ = open(script.c_str(), O_RDWR);
        ASSERT_GE(scriptFd_, 0);
        out_ = machine_->home.file("gui.out");
        foremanOut_ = machine_->home.file("foreman.out");
        foremanPid_ = hvtest::StartProgram(hvtest::BuiltProgram("hvguiforeman"),
                                           {"--gui", hvtest::BuiltProgram("hvguicomscheck"), script, out_},
                                           foremanOut_);
        ASSERT_GT(foremanPid_, 0);
        ASSERT_TRUE(Printed("ready"));
    }
    void Script(const std::string& line) {
        std::string text = line + "\n";
        ASSERT_EQ(write(scriptFd_, text.data(), text.size()), ssize_t(text.size()));
    }
    std::vector<std::string> Gui(const std::string& prefix) const {
        return hvtest::LinesStartingWith(out_, prefix);
    }
    bool Printed(const std::string& line) const {
        return hvtest::WaitFor([&] { return !Gui(line).empty(); }, 60s);
    }

    std::unique_ptr<hvtest::Machine> machine_;
    std::string out_, foremanOut_;
    int foremanPid_ = -1, scriptFd_ = -1;
};

TEST_F(GuiJobProgress, ARunningBackupsMonitorScreenComesFromItsJobManagerThroughTheProxy) {
    ASSERT_EQ(schedtaskprobe::offline(home(), seedJob), 0);
    hvtest::SetTestPluginKnobs(home(), "plugA", 1, "linger\n");
    machine_->home.write("config/gui.cfg", "[Servers]\nNames=testhost\n[Config]\nMonitor Refresh Rate In "
                                           "Milliseconds=2000\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return !hvtest::TestPluginNotes(home(), "task plugA 2 ").empty(); }, 60s))
        << hvtest::TraceTextIn(home(), "hvsched");
    startGui();
    ASSERT_FALSE(HasFatalFailure());

    Script("progress testhost 1 1 77");
    ASSERT_TRUE(Printed("asked 1"));
    ASSERT_TRUE(Printed("progress ")) << hvtest::ReadFile(out_);
    EXPECT_EQ(Gui("progress ").front(), "progress 1 " + std::to_string(PLUGIN_DISPLAY_SCREEN_MSG) +
                                            " context 77 title Job Monitor - Watched (1)");
    std::string sched = hvtest::TraceTextIn(home(), "hvsched");
    std::string jobmgr = hvtest::TraceTextIn(home(), "hvjobmgr");
    EXPECT_NE(sched.find("Job id to monitor is 1"), std::string::npos) << sched;
    EXPECT_NE(jobmgr.find("Requested refresh rate 2000"), std::string::npos) << jobmgr;
}

} // namespace
