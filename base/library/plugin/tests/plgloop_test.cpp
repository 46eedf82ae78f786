// The plug-in start-up and state-table loop. A test plug-in (this program in a role) is
// started by the real process manager through a task and runs PlgGenericLoop: a task on
// a non-GUI interface, pings, kill requests from a process that is not entitled to send
// them and from the process manager. Started by hand, the plug-in refuses to run; a
// faulty state table is refused before anything is received.
#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "core/msgsend.h"
#include "core/timer.h"
#include "coretest.h"
#include "servicetask.h"
#include "plgtest.h"
#include "plugin/plgloop.h"

namespace {

std::string gNotes;

/* ---- The test plug-in ---- */

PlgStateDetailsT gIdle = {0, "Idle", nullptr, nullptr};
PlgStateTable gTable[] = {&gIdle};

int loopPlugin() {
    plgtest::Argv args;
    if (!PlgInitialize(args.argc(), args.argv(), 0))
        return 3;
    hvtest::AppendLine(gNotes, "plugin " + std::to_string(ProcGetId()));
    PlgSetState(0);
    PlgGenericLoop(gTable, nullptr, 1);
    ProcCleanup(0);
    return 4;
}

struct RoleHook {
    RoleHook() {
        hvtest::Role role = hvtest::PlayedRole();
        if (role.name.empty())
            return;
        gNotes = role.home + "/notes.log";
        _exit(role.name == "loop" ? loopPlugin() : 30);
    }
};
RoleHook gRoleHook;

/* ---- Started by hand ---- */

TEST(PlgInitialize, RefusesToRunWithoutExactlyTheProcessManagersArgument) {
    hvtest::TempHome home;
    hvtest::RoleScript(home, "loop", "loop");
    const std::vector<std::vector<std::string>> cases = {{}, {"12", "13"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.size());
        hvtest::RunResult run = hvtest::RunProgram(home.file("bin/loop.sh"), args);
        EXPECT_EQ(run.status, 3); /* PlgInitialize returned 0 */
        EXPECT_EQ(run.err, hvtest::SelfPath() + ": Should be invoked by Process Manager\n");
    }
}

/* ---- The table check, in-process ---- */

class PlgTableCheck : public hvtest::CoreTest {};

TEST_F(PlgTableCheck, EveryFaultIsTracedAndNothingIsReceived) {
    PlgStateDetailsT zero = {0, "Zero", nullptr, nullptr};
    PlgStateDetailsT one = {1, "One", nullptr, nullptr};
    PlgStateDetailsT three = {3, "Three", nullptr, nullptr};
    PlgStateTable table[] = {&zero, &one, &three, nullptr};
    ASSERT_EQ(MsgSendObjectToSelf(MSG_PING_MSG, nullptr), 1);
    PlgGenericLoop(table, nullptr, 4);
    EXPECT_TRUE(hvtest::Traced("Details for state 3 refer to state 2"));
    EXPECT_TRUE(hvtest::Traced("No details for state 3"));
    EXPECT_EQ(MsgReceiveCount(), 1); /* the message is still queued */
    MsgMessageO* left = nullptr;
    TimeTimeoutO* now = nullptr;
    TimeCreateTimeout(&now);
    TimeSetTimeoutImmediate(now);
    EXPECT_EQ(MsgReceive(&left, now), 1);
    ObjRelease(&left);
    ObjRelease(&now);
}

TEST_F(PlgTableCheck, TerminalStateZeroReturnsAtOnce) {
    PlgSetState(0);
    ASSERT_EQ(MsgSendObjectToSelf(MSG_PING_MSG, nullptr), 1);
    PlgGenericLoop(nullptr, nullptr, 0);
    EXPECT_EQ(MsgReceiveCount(), 1);
    MsgMessageO* left = nullptr;
    TimeTimeoutO* now = nullptr;
    TimeCreateTimeout(&now);
    TimeSetTimeoutImmediate(now);
    EXPECT_EQ(MsgReceive(&left, now), 1);
    ObjRelease(&left);
    ObjRelease(&now);
}

/* ---- Timer callbacks through the loop ---- */

/* The routine every callback here names: it counts its cookie and ends the loop. */
int gEndedBy = 0;
void endLoop(void* cookie) {
    gEndedBy += *static_cast<int*>(cookie);
    PlgSetState(1);
}

TimerCallbackO* naming(TimerRoutineT routine, void* cookie) {
    TimerCallbackO* body = nullptr;
    ObjCreate(&body, TimerCallbackO, TIMER_CALLBACK_MAGIC, TIMER_CALLBACK_FORMAT, MemGetDefaultPoolId());
    body->routine = routine;
    body->cookie = cookie;
    return body;
}

/* A message whose source is another process of this machine. */
void sendFrom(int32_t processId, int32_t type, void* body) {
    MsgAddressO* other = nullptr;
    MsgMessageO* message = nullptr;
    ASSERT_TRUE(MsgCreateAddress(&other, MsgGetMachineName(MsgLocalAddress()), processId));
    ASSERT_TRUE(MsgCreate(&message, MsgLocalAddress(), type, body));
    ObjRelease(&message->source);
    message->source = other;
    ASSERT_TRUE(MsgSendToSelf(message));
    ObjRelease(&message);
}

TEST_F(PlgTableCheck, TimerCallbackRunsOnlyAnAlarmThisProcessFired) {
    static int forged = 1, fromAnother = 10, alarm = 100, watchdog = 1000;
    gEndedBy = 0;
    /* Never fired, though it names the routine: sent to itself it runs nothing. */
    TimerCallbackO* unfired = naming(endLoop, &forged);
    ASSERT_TRUE(MsgSendObjectToSelf(TIMER_CALLBACK_MSG, unfired));
    /* Fired, but the message comes from another process: nothing runs, the alarm stays. */
    TimerCallbackO* fired = naming(endLoop, &fromAnother);
    ASSERT_TRUE(MsgWaitNoteFiredAlarm(fired));
    sendFrom(55, TIMER_CALLBACK_MSG, fired);
    /* A real alarm, and a late one in case nothing ends the loop. */
    TimeOffsetO* soon = nullptr;
    TimeOffsetO* late = nullptr;
    TimeCreateOffset(&soon, 0, 50);
    TimeCreateOffset(&late, 20, 0);
    ASSERT_TRUE(TimrSetAlarmRelative(endLoop, &alarm, soon));
    ASSERT_TRUE(TimrSetAlarmRelative(endLoop, &watchdog, late));

    PlgStateDetailsT idle = {0, "Idle", nullptr, nullptr};
    PlgStateTable table[] = {&idle};
    PlgSetState(0);
    PlgGenericLoop(table, nullptr, 1);
    EXPECT_EQ(gEndedBy, alarm);
    EXPECT_TRUE(hvtest::TracedContaining("sender not entitled"));

    /* The alarm fired here that came from another process is still there to run, once. */
    PlgSetState(0);
    ASSERT_TRUE(MsgSendObjectToSelf(TIMER_CALLBACK_MSG, fired));
    PlgGenericLoop(table, nullptr, 1);
    EXPECT_EQ(gEndedBy, alarm + fromAnother);

    TimrResetAlarm(endLoop, &watchdog);
    ObjRelease(&soon);
    ObjRelease(&late);
    ObjRelease(&fired);
    ObjRelease(&unfired);
}

/* ---- On a running machine ---- */

class PlgLoopMachine : public ::testing::Test {
protected:
    void SetUp() override {
        hvtest::MachineOptions options;
        options.programs = hvtest::ProgramStanza("Loop Plugin", "bin/loop.sh");
        machine_ = std::make_unique<hvtest::Machine>(options);
        hvtest::RoleScript(machine_->home, "loop", "loop");
        gNotes = machine_->home.file("notes.log");
        ASSERT_TRUE(machine_->Start());
    }
    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(PlgLoopMachine, PingKillAndTasksThroughTheDefaultHandler) {
    const std::string notes = gNotes;
    int child = plgtest::Requester("Loop requester", [notes] {
        ObjStringO* data = ObjStringNew("not a GUI");
        MsgAddressO* plugin = hvtest::StartService("testhost", "Loop Plugin", 3, data);
        ObjRelease(&data);
        if (plugin == nullptr)
            return 11;
        hvtest::AppendLine(notes, "pong " + std::to_string(plgtest::PingAnswered(plugin)));
        /* A kill request from a process that is not entitled to it is dropped. */
        MsgSendObject(plugin, PMGR_KILL_YOURSELF_MSG, nullptr);
        hvtest::AppendLine(notes, "pong after kill " + std::to_string(plgtest::PingAnswered(plugin)));
        /* From the process manager it ends the plug-in. */
        hvtest::AppendLine(notes, "kill sent " + std::to_string(ProcKillProcess(plugin, 0)));
        ObjRelease(&plugin);
        return 0;
    });
    EXPECT_EQ(hvtest::WaitExit(child, std::chrono::seconds(90)), 0);
    int id = hvtest::NotedNumber(gNotes, "plugin ");
    ASSERT_GT(id, 0);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "pong 1").size(), 1u);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "pong after kill 1").size(), 1u);
    EXPECT_TRUE(hvtest::WaitFor(
        [&] { return machine_->Traced("Process " + std::to_string(id) + " exited with status 0"); },
        std::chrono::seconds(30)));
    std::string traces = plgtest::HomeTraces(machine_->home);
    EXPECT_NE(traces.find("Unsupported interface"), std::string::npos);
    EXPECT_NE(traces.find("Ignoring PMGR_KILL_YOURSELF_MSG from"), std::string::npos);
    EXPECT_NE(traces.find("Been asked to die"), std::string::npos);
}

} // namespace
