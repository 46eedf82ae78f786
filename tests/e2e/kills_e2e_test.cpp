// A daemon of the backup road killed by pid (SIGKILL) in the middle of a backup, on the real
// programs of a one-machine server with the library of a new server: the job manager of the
// job, or the schedule manager that started it, while the job waits for its media, while its
// drive is made ready, while its data streams, and while its plug-in is held in a slow read;
// and the device manager of the job's drive while the plug-in is held and sends nothing, which
// the media manager alone sees and tells the job of.
// Each time the job ends failed within a minute with a log line in its session saying why,
// its plug-in is gone by then, the drive it held is given back, and the next backup of the
// same tree gets it, succeeds and restores equal under diff -r.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "e2emachine.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "logread.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

struct RoleHook {
    RoleHook() { e2etest::SeedDriveRole(); }
};
RoleHook gRoleHook;

using e2etest::WithPrefix;

/* Which program is killed, and when: after the job's log line of that id, while the job
 * waits for its media (100363, its request received), while the drive is made ready (100680,
 * media assigned) and while the data streams (100168, the drive ready for the transfer). */
struct Kill {
    const char* program;
    int32_t when;
    const char* name;
    const char* status; /* the driver's "status" line for the job's end */
    const char* why;    /* the log line in the job's session that says why */
    /* the plug-in is held opening a file at the end of the tree until the program is gone,
     * as one reading a slow file would be */
    bool held = false;
    /* the plug-in stays held until the job has ended: nothing but the media manager can tell
     * the job that the program is gone, and the job is told within this bound */
    std::chrono::seconds toldWithin{0};
};
/* The schedule manager's word for a job manager that died; the job manager's own failure of
 * a job whose schedule manager died. */
const char* const kDied = "status Job Manager died";
const char* const kDiedWhy = "log 100530 Job Manager died";
const char* const kFailed = "status Backup Failed";
const char* const kGoneWhy = "log 100053 Scheduler exited unexpectedly, abandoning job";
/* The media manager's word, in the job's session, for the device manager of the job's drive
 * that died while the data was on its way. */
const char* const kDeviceWhy = "log 100160 (Disk Library) Device manager of drive 'DRIVE 1:' died";

void PrintTo(const Kill& k, std::ostream* os) {
    *os << k.program << " after " << k.when << (k.held ? ", the plug-in held" : "");
}

class KilledMidBackup : public ::testing::TestWithParam<Kill> {
protected:
    void SetUp() override {
        /* room on a medium for the cut-off backup and the next one */
        e2etest::ServerOptions options;
        options.mediumBytes = int64_t(1536) << 20;
        options.library = true; /* as a new server has it */
        server_ = std::make_unique<e2etest::Server>(options);
        ASSERT_TRUE(server_->Seeded());
        source_ = server_->home().file("source");
        fs::create_directories(source_ + "/a/b");
        hvtest::WriteFile(source_ + "/a/top.txt", "top of the tree\n");
        hvtest::WriteFile(source_ + "/a/b/small", std::string(5000, 's'));
        /* large enough that its data is still on the way when the program is killed */
        ASSERT_TRUE(e2etest::WriteNoise(source_ + "/a/b/large", int64_t(320) << 20, 84));
        if (GetParam().held) {
            held_ = std::make_unique<e2etest::HeldFile>(source_ + "/zz held");
            ASSERT_TRUE(held_->Held());
        }
        ASSERT_TRUE(server_->Start()) << server_->machine().TraceText();
    }

    bool logged(int32_t id) const {
        for (const hvtest::LoggedRecord& r : server_->Logged())
            if (r.logId == id)
                return true;
        return false;
    }

    std::unique_ptr<e2etest::Server> server_;
    std::string source_;
    std::unique_ptr<e2etest::HeldFile> held_; /* removed before the next backup's tree is read */
};

TEST_P(KilledMidBackup, TheJobFailsItsPluginEndsAndTheNextBackupRestoresEqual) {
    const Kill what = GetParam();
    const std::string out = server_->home().file(std::string(what.name) + ".out");
    int driver =
        hvtest::StartProgram(hvtest::BuiltProgram("hvbackupdriver"), {"backup", "Killed", source_}, out);
    ASSERT_TRUE(hvtest::WaitFor([&] { return logged(what.when); }, 120s)) << server_->Traces();
    const bool keptHeld = what.toldWithin.count() > 0;
    if (keptHeld) { /* the plug-in has sent all it had and waits at the held file */
        ASSERT_TRUE(hvtest::WaitFor([&] { return held_->Waited(); }, 120s)) << server_->Traces();
    }
    std::vector<int> plugins = hvtest::DescendantPids(hvtest::BuiltProgram("hvdataplugin"));
    std::vector<int> victims = hvtest::DescendantPids(hvtest::BuiltProgram(what.program));
    ASSERT_EQ(victims.size(), 1u);
    ASSERT_EQ(plugins.size(), 1u);
    ASSERT_EQ(kill(victims[0], SIGKILL), 0);
    const auto killedAt = std::chrono::steady_clock::now();
    if (what.held && !keptHeld) {
        EXPECT_TRUE(hvtest::WaitFor(
            [&] { return hvtest::DescendantPids(hvtest::BuiltProgram(what.program)) != victims; }, 30s));
        held_->Release();
    }

    if (keptHeld) {
        /* the media manager names the drive in the job's session, and the job manager takes it
         * as the job's fatal error, while the plug-in is still held */
        EXPECT_TRUE(hvtest::WaitFor([&] { return logged(100160) && logged(100063); }, what.toldWithin))
            << "the job was not told within " << what.toldWithin.count() << " s of the kill"
            << server_->Traces();
    }
    /* A held plug-in cannot read the job manager's abort: the job ends when its wait for the
     * plug-ins (30 s) is over, before the kernel breaks the lease (45 s). */
    int status = hvtest::WaitExit(driver, 60s);
    if (keptHeld) {
        std::vector<int> left = hvtest::DescendantPids(hvtest::BuiltProgram("hvdataplugin"));
        EXPECT_NE(std::find(left.begin(), left.end(), plugins[0]), left.end())
            << "the job ended only once its plug-in had gone on and ended";
        held_->Release();
    }
    const std::string said = hvtest::ReadFile(out);
    std::vector<std::string> lines = e2etest::Lines(said);
    EXPECT_NE(status, -1) << "the job did not end within 60 s of the kill\n" << said << server_->Traces();
    EXPECT_NE(status, 0) << said;
    EXPECT_TRUE(WithPrefix(lines, "status Backup Completed").empty()) << said;
    EXPECT_EQ(WithPrefix(lines, "status "), std::vector<std::string>{what.status}) << said;
    EXPECT_EQ(WithPrefix(lines, what.why).size(), 1u) << said;
    /* the plug-in of the job is gone, by the same bound */
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            std::vector<int> left = hvtest::DescendantPids(hvtest::BuiltProgram("hvdataplugin"));
            return std::find(left.begin(), left.end(), plugins[0]) == left.end();
        },
        std::chrono::duration_cast<std::chrono::milliseconds>(killedAt + 60s -
                                                              std::chrono::steady_clock::now())))
        << server_->Traces();

    held_.reset();
    /* The drive is free again: the next backup of the tree gets it and restores equal. */
    hvtest::RunResult again = server_->Drive({"backup", "Again", source_}, 300);
    ASSERT_EQ(again.status, 0) << again.out << again.err << server_->Traces();
    const std::string restored = server_->home().file("restored");
    hvtest::RunResult restore = server_->Drive({"restore", "Again restore", "Again", restored}, 300);
    ASSERT_EQ(restore.status, 0) << restore.out << restore.err << server_->Traces();
    hvtest::RunResult diff = hvtest::RunProgram("/usr/bin/diff", {"-r", source_, restored});
    EXPECT_EQ(diff.status, 0) << diff.out << diff.err;
}

INSTANTIATE_TEST_SUITE_P(
    Programs, KilledMidBackup,
    ::testing::Values(Kill{"hvjobmgr", 100363, "JobManagerAsked", kDied, kDiedWhy},
                      Kill{"hvjobmgr", 100680, "JobManagerAssigned", kDied, kDiedWhy},
                      Kill{"hvjobmgr", 100168, "JobManagerSending", kDied, kDiedWhy},
                      Kill{"hvjobmgr", 100168, "JobManagerReading", kDied, kDiedWhy, true},
                      Kill{"hvsched", 100363, "SchedulerAsked", kFailed, kGoneWhy},
                      Kill{"hvsched", 100680, "SchedulerAssigned", kFailed, kGoneWhy},
                      Kill{"hvsched", 100168, "SchedulerSending", kFailed, kGoneWhy},
                      Kill{"hvsched", 100168, "SchedulerReading", kFailed, kGoneWhy, true},
                      Kill{"hvdevmgr", 100168, "DeviceManagerReading", kFailed, kDeviceWhy, true, 10s}),
    [](const ::testing::TestParamInfo<Kill>& p) { return std::string(p.param.name); });

} // namespace
