// The drive task announces both statistics tables to the statistics manager (the real one,
// started at start of day) and switches performance recording on for a drive that asks for
// it; a refused announcement (the table is known with another primary index) leaves
// recording off and the drive working.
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
#include "statsmgrlab.h"
#include "stats/statconnect.h"
#include "stats/statrecords.h"
#include "reports/repfields.h"
#include "core/memory.h"
#include "core/strbase.h"
#include "core/sys.h"

namespace {

using namespace std::chrono_literals;

std::string gHome;

/* holdTable - a process that announces the drive performance table first, with a first field
 * of another name, so that the device manager's own announce is refused */
int holdTable() {
    if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Table holder", PROC_TAG_END) ||
        StatsConnect() != 1)
        return 20;
    ListO* fields = ListNewFromPool(REP_FIELD_MAGIC, MemGetDefaultPoolId());
    RepFieldO* f = nullptr;
    ObjCreate(&f, RepFieldO, REP_FIELD_MAGIC, REP_FIELD_FORMAT, MemGetDefaultPoolId());
    f->name = StrDuplicateIntoPool("HOLDER", MemGetDefaultPoolId());
    f->type = REP_TYPE_STRING;
    f->characters = 8;
    ListPushLastItem(fields, &f);
    int32_t id = 0, accepted = 0;
    for (const char* server : {"", SysLocalMachineName()})
        accepted += StatAnnounceRecords(&id, fields, "driveperformance", server, 30) == 1 ? 1 : 0;
    ObjRelease(&fields);
    ProcCleanup(0);
    return accepted == 2 ? 0 : 21;
}

class DriveStatsOnMachine : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::DevMgrProgramStanza() + statsmgrlab::Program();
        options.procmgr = statsmgrlab::StartOfDay(1);
        /* a server's drives: their tables are announced for this machine as the server */
        options.configureExtra = "[Details]\nServer=TRUE\n";
        machine_ = std::make_unique<hvtest::Machine>(options);
        ASSERT_TRUE(machine_->IpcReady());
        gHome = machine_->home.path();
        statsmgrlab::SetDirectory(machine_->home);
        machine_->home.write("config/reports.cfg", "[Reports]\nEnableStatsCollection=true\n");
        ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    }

    /* gives a drive that records its performance and opens it; the open's status */
    int openRecordingDrive() {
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
    const std::string server = SysLocalMachineName();
    EXPECT_EQ(statsmgrlab::Announced(gHome),
              (std::vector<std::string>{"driveperformance " + server + " 6 500",
                                        "driveevents " + server + " 6 50"}))
        << hvtest::TraceTextIn(gHome, "hvstatsmngr");
    std::string trace = hvtest::TraceTextIn(gHome, "hvdevmgr");
    EXPECT_NE(trace.find("Performance recording setup OK"), std::string::npos);
    EXPECT_NE(trace.find("DO record performance for drive."), std::string::npos);
}

TEST_F(DriveStatsOnMachine, ARefusedAnnouncementLeavesRecordingOffAndTheDriveWorking) {
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild(holdTable), 60s), 0);
    ASSERT_EQ(openRecordingDrive(), 0);
    EXPECT_NE(hvtest::TraceTextIn(gHome, "hvstatsmngr")
                  .find("in table 'driveperformance' - primary index field mismatch"),
              std::string::npos);
    std::string trace = hvtest::TraceTextIn(gHome, "hvdevmgr");
    EXPECT_NE(trace.find("Error setting up drive perf stats. "), std::string::npos);
    EXPECT_NE(trace.find("Failed to setup performance recording. Wont record anything"), std::string::npos);
    EXPECT_EQ(trace.find("DO record performance for drive."), std::string::npos);
}

} // namespace
