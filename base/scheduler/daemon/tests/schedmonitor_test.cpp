// The job monitor through the real hvsched and the real hvjobmgr: a GUI's progress task for
// the status row of a running phase reaches the phase's job manager; once the phase has ended
// the same task is refused with a failed MSG_CONNECT of code 5.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "hvmachine.h"
#include "hvtest.h"
#include "schedjobfixture.h"
#include "jobmgrprobe.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "schedmedia.h"
#include "schedtaskprobe.h"
#include "testplugin.h"

namespace {

using namespace schedtaskprobe;

struct RoleHook {
    RoleHook() { hvtest::PlayJobPeerRole(); }
};
RoleHook gRoleHook;

/* seedRunningJob - a backup job of plug-in plugA whose phase fell due an hour ago */
int seedDueJob() {
    std::istringstream line("1 1 Watched plugA*");
    std::string primary;
    JobRecordO* record = hvtest::BuildProbeJob(line, primary);
    int32_t id = 0;
    SchedPhaseInfoO* due = nullptr;
    bool ok = record != nullptr && SchedDbAddJob(&id, record) == 1 &&
              SchedPhaseInfoCreate(&due, id, 1, 1, int32_t(time(nullptr) - 3600)) == 1 &&
              SchedDbAddScheduledPhase(due) == 1;
    ObjRelease(&due);
    ObjRelease(&record);
    return ok && id == 1 ? 0 : 1;
}

/* monitor - "ready error from PROCESS" of the MSG_CONNECT a progress task for the row of job 1
 * instance 1 brought; a channel offered is completed (the job manager waits for it) */
std::string monitor() {
    if (!giveTask(9, progressTask(1, 1)))
        return "not given";
    MsgMessageO* message = nextOf(MSG_CONNECT_MSG);
    auto* connect = message != nullptr ? static_cast<MsgConnectO*>(message->body) : nullptr;
    if (!ObjCheckType(connect, MSG_CONNECT_MAGIC)) {
        ObjRelease(&message);
        return "none";
    }
    std::string answer = std::to_string(connect->ready) + " " + std::to_string(connect->error) + " from " +
                         std::to_string(message->source != nullptr ? message->source->processId : -1);
    MsgAddressO* channel = nullptr;
    if (connect->ready == 1 && MsgChannelCompleteInternal(&channel, message, 0, 1, 1) == 1)
        answer += " completed";
    MsgChannelClose(&channel);
    ObjRelease(&channel);
    ObjRelease(&message);
    return answer;
}

class SchedMonitor : public schedtest::SchedJobTest {
protected:
    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvsched"); }
    std::string jobmgrTraces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvjobmgr"); }
};

TEST_F(SchedMonitor, TheProgressTaskOfARunningPhaseReachesItsJobManagerAndOfAnEndedOneIsRefused) {
    ASSERT_EQ(offline(machine_->home.path(), seedDueJob), 0);
    hvtest::SetTestPluginKnobs(machine_->home.path(), "plugA", 1, "linger\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return !hvtest::TestPluginNotes(machine_->home.path(), "task plugA").empty(); },
                        std::chrono::seconds(60)))
        << traces();
    /* The task goes to the job manager unchanged: it is not refused by the scheduler, and
     * the job manager takes it and connects back to the GUI that asked. */
    ASSERT_EQ(probe([] { return giveTask(9, progressTask(1, 1)) ? 0 : 1; }), 0);
    EXPECT_TRUE(hvtest::WaitFor(
        [&] {
            return jobmgrTraces().find("Connect back to GUI for PROGRESS Interface") != std::string::npos;
        },
        std::chrono::seconds(30)))
        << jobmgrTraces();
    EXPECT_NE(traces().find("Job id to monitor is 1"), std::string::npos);
    EXPECT_EQ(traces().find("No PhaseDetails/JobManager for instance"), std::string::npos);

    hvtest::WriteFile(machine_->home.file("testplugin.release"), "");
    ASSERT_TRUE(hvtest::WaitFor([&] { return traces().find("Job exited with status") != std::string::npos; },
                                std::chrono::seconds(60)))
        << traces();
    ASSERT_EQ(probe([] {
                  note("ended " + monitor());
                  return 0;
              }),
              0);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "ended "), (std::vector<std::string>{"ended 0 5 from 5"}));
    // Process 4 was the media manager itself: its routine scan found the drive's medium blank.
    EXPECT_TRUE(schedtest::MediaFoundBlank(machine_->home.path()))
        << hvtest::TraceTextIn(machine_->home.path(), "hvmedmgr");
}

} // namespace
