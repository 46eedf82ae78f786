// The drive task announces both statistics tables to the statistics manager (the stand-in
// of tests/support) and switches performance recording on for a drive that asks for it;
// a refused announcement leaves recording off and the drive working.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "core/procbase.h"
#include "devmgrclient.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "messages/msgtypes.h"
#include "standin_statsmgr.h"

namespace {

using namespace std::chrono_literals;

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name == "statsmgr")
            _exit(hvtest::RunStandinStatsManager(role.id));
    }
};
// Constructed before main runs, and before the globals below it, so the constructor must not rely
// on them.
RoleHook gRoleHook;

std::string gHome;

class DriveStatsOnMachine : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::DevMgrProgramStanza() + hvtest::StandinStatsManagerProgram();
        options.procmgr = hvtest::StandinStatsManagerStartOfDay();
        options.roles = {"statsmgr"};
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        gHome = machine_->home.path();
        // Written before Start(), so that the setting is in place when the programs come up.
        machine_->home.write("config/reports.cfg", "[Reports]\nEnableStatsCollection=true\n");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }

    /* gives a drive that records its performance and opens it; the open's status */
    int openRecordingDrive() {
        // Exit codes of the child: 20 when it could not join, 1 when giving or opening the drive
        // failed, 0 when both went well; 98 shows up only if ProcCleanup returns.
        int pid = hvtest::StartChild([] {
            hvtest::DevMgrClient c;
            if (!c.Join("Drive client"))
                return 20;
            int32_t task =
                c.GiveDrive(hvtest::NullDrive({{"Statistics", "RecordDrivePerformance", "true"}}), 3);
            int32_t open = c.Request(DEVMGR_OPEN_DEVICE_MSG, 61, nullptr).status;
            ProcCleanup(task == 0 && open == 0 ? 0 : 1);
            return 98;
        });
        return hvtest::WaitExit(pid, 90s);
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(DriveStatsOnMachine, BothTablesAreAnnouncedAndRecordingIsOn) {
    ASSERT_EQ(openRecordingDrive(), 0);
    std::vector<std::string> announced = hvtest::StandinStatsReceived(gHome, "announce ");
    ASSERT_EQ(announced.size(), 2u);
    EXPECT_EQ(announced[0].rfind("announce driveperformance ", 0), 0u) << announced[0];
    // The tail is compared because the middle of the line is not fixed here.
    EXPECT_EQ(announced[0].substr(announced[0].size() - 6), " 6 500");
    EXPECT_EQ(announced[1].rfind("announce driveevents ", 0), 0u) << announced[1];
    EXPECT_EQ(announced[1].substr(announced[1].size() - 5), " 6 50");
    std::string trace = hvtest::TraceTextIn(gHome, "hvdevmgr");
    EXPECT_NE(trace.find("Performance recording setup OK"), std::string::npos);
    EXPECT_NE(trace.find("DO record performance for drive."), std::string::npos);
}

TEST_F(DriveStatsOnMachine, ARefusedAnnouncementLeavesRecordingOffAndTheDriveWorking) {
    // The machine is already up, but no drive has been given yet, so the knob is set before the
    // announcements this test provokes.
    hvtest::SetStandinStatsKnobs(gHome, "answer refuse\n");
    ASSERT_EQ(openRecordingDrive(), 0);
    std::string trace = hvtest::TraceTextIn(gHome, "hvdevmgr");
    EXPECT_NE(trace.find("Error setting up drive perf stats. "), std::string::npos);
    EXPECT_NE(trace.find("Failed to setup performance recording. Wont record anything"), std::string::npos);
    EXPECT_EQ(trace.find("DO record performance for drive."), std::string::npos);
}

} // namespace
