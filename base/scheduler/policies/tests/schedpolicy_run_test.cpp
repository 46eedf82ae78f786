// A job made by a policy run by the real hvsched and hvjobmgr with the scripted plug-in:
// while it runs, saving its policy or changing its clients is refused (the GUI script client
// logged on through the real auditor); when it ends with warnings, its client's stored status
// becomes Warnings and the policy's warning event reaches a process of the machine that asked
// for it, with the exact text.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "auditor/audconnect.h"
#include "auditor/audevent.h"
#include "core/list.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procbase.h"
#include "core/sys.h"
#include "hvmachine.h"
#include "hvtest.h"
#include "jobmgrprobe.h"
#include "messages/msgtypes.h"
#include "privseed.h"
#include "schedjobfixture.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedpoljobs.h"
#include "scheduler/schedpolicy.h"
#include "schedtaskprobe.h"
#include "schedtest.h"
#include "guiscript.h"
#include "testplugin.h"

namespace {

using namespace schedtaskprobe;

// The constructor runs during static initialisation, so each start of this binary calls
// PlayJobPeerRole before main, and so before gtest picks a test.
struct RoleHook {
    RoleHook() { hvtest::PlayJobPeerRole(); }
};
RoleHook gRoleHook;

char* dup(const std::string& text) {
    return schedtest::dup(text.c_str());
}

/* seedPolicyJob - policy P of this machine with its job J1 (plug-in plugA), due an hour ago */
int seedPolicyJob() {
    std::istringstream line("1 1 J1 plugA*");
    std::string primary;
    JobRecordO* record = hvtest::BuildProbeJob(line, primary);
    if (record == nullptr)
        return 1;
    // The mark leads from the stored job to its policy: the policy name, the job name and the
    // client it holds are the three values that the event text quotes at the end of the test.
    auto* mark = SCHED_MAKE(PolicyNameExtensionO, POLICY_NAME_EXTENSION);
    mark->text1 = dup("P");
    mark->text2 = dup("J1");
    mark->client = dup(SysLocalMachineName());
    // The list keeps the item alive once this local reference is dropped; the lists below are
    // filled the same way.
    ListAddLastItem(record->extensions, mark);
    ObjRelease(&mark);
    int32_t id = 0;
    SchedPhaseInfoO* due = nullptr;
    // The order matters: SchedDbAddJob fills id, which the phase and the made-job entry below both
    // need, and && stops at the first failure so that no phase is stored for a missing job.
    bool ok = SchedDbAddJob(&id, record) == 1 &&
              SchedPhaseInfoCreate(&due, id, 1, 1, int32_t(time(nullptr) - 3600)) == 1 &&
              SchedDbAddScheduledPhase(due) == 1;
    ObjRelease(&due);
    ObjRelease(&record);

    auto* p = SCHED_MAKE(SchedPolicyO, SCHED_POLICY);
    p->name = dup("P");
    p->warningEvent = dup("PolWarn");
    p->failureEvent = dup("PolFail");
    p->clients = ListNewFromPool(SCHED_POLICY_CLIENT_MAGIC, MemGetDefaultPoolId());
    auto* client = SCHED_MAKE(SchedPolicyClientO, SCHED_POLICY_CLIENT);
    client->name = dup(SysLocalMachineName());
    // Starting from OK, which is 6, makes the later result a real transition; an event is raised
    // only when the policy as a whole moves into Warnings or Errors.
    client->status = SCHED_POLICY_OK;
    ListAddLastItem(p->clients, client);
    ObjRelease(&client);
    p->jobs = ListNewFromPool(SCHED_QUASI_JOB_MAGIC, MemGetDefaultPoolId());
    auto* quasi = SCHED_MAKE(SchedQuasiJobO, SCHED_QUASI_JOB);
    quasi->name = dup("J1");
    quasi->policy = dup("P");
    quasi->made = ListNewFromPool(SCHED_POLICY_JOB_MAGIC, MemGetDefaultPoolId());
    // The link the other way round from the mark: the policy reaches its made job through this id,
    // so the entry can only be filled after the job is stored.
    auto* made = SCHED_MAKE(SchedPolicyJobO, SCHED_POLICY_JOB);
    made->jobId = id;
    made->policy = dup("P");
    made->job = dup("J1");
    made->client = dup(SysLocalMachineName());
    ListAddLastItem(quasi->made, made);
    ObjRelease(&made);
    ListAddLastItem(p->jobs, quasi);
    ObjRelease(&quasi);
    ok = ok && SchedDbAddPolicy(p) == 1;
    ObjRelease(&p);
    // An id other than 1 counts as a failed seed too, and the nonzero result stops the test before
    // the scheduler is started.
    return ok && id == 1 ? 0 : 1;
}

class SchedPolicyRun : public schedtest::SchedJobTest {
protected:
    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvsched"); }
};

TEST_F(SchedPolicyRun, ARunningMadeJobHoldsItsPolicyAndItsWarningsRaiseThePolicysEvent) {
    ASSERT_TRUE(hvtest::seed(machine_->home.path()));
    // The records are written before Start, so the scheduler finds the policy and its overdue
    // phase when it comes up.
    ASSERT_EQ(offline(machine_->home.path(), seedPolicyJob), 0);
    // With linger the plug-in stays active until testplugin.release is written, which leaves time
    // for the refused requests. Its exit 1 ends the job with warnings and is not the completion
    // code 1, which SchedPolicyStatusFromCompletion maps to OK.
    hvtest::SetTestPluginKnobs(machine_->home.path(), "plugA", 1, "linger\nexit 1\n");
    ASSERT_TRUE(machine_->Start()) << machine_->TraceText();
    // The plug-in's note proves that J1 is active; without this wait the requests below could
    // arrive before the job runs and not be refused.
    ASSERT_TRUE(
        hvtest::WaitFor([&] { return !hvtest::TestPluginNotes(machine_->home.path(), "task plugA").empty(); },
                        std::chrono::seconds(60)))
        << traces();

    std::string events = machine_->home.file("events.notes");
    int watcher = hvtest::StartChild([events] {
        if (!ProcInitializeTags(PROC_TAG_START, PROC_TAG_TITLE, "Policy event watcher", PROC_TAG_END) ||
            AudConnect(SysLocalMachineName()) != 1)
            return 90;
        // Listening for both events makes a wrong PolFail show up as a differing line in the notes
        // instead of a timeout. The exit codes 90, 91 and 92 tell apart a failed connection, a
        // failed registration of interest and a missing or unexpected message.
        for (const char* name : {"PolWarn", "PolFail"}) {
            AudRegisterEventType(name, 0, "Policy - User defined", 0, name, 0);
            if (AudInformOnEvent(name, "Policy - User defined") != 1)
                return 91;
        }
        // Written only after both registrations succeeded. The test waits for this line before it
        // releases J1, so the event cannot be raised before the watcher listens.
        hvtest::AppendLine(events, "ready");
        MsgMessageO* m = hvtest::AwaitMessage(AUD_EVENT_RAISED_MSG, std::chrono::seconds(120));
        auto* raised = m != nullptr ? static_cast<AudEventRaisedO*>(m->body) : nullptr;
        if (!ObjCheckType(raised, AUD_EVENT_RAISED_MAGIC))
            return 92;
        std::string text;
        auto* objects = static_cast<ListO*>(raised->objects);
        for (ListNodeO* n = ObjCheckType(objects, LIST_MAGIC) ? objects->first : nullptr; n; n = n->next)
            if (ObjCheckType(n->item, AUD_EVENT_MSG_MAGIC))
                text = schedtest::Text(static_cast<AudEventMsgO*>(n->item)->text);
        hvtest::AppendLine(events, "event " + schedtest::Text(raised->name) + "|" +
                                       schedtest::Text(raised->eventClass) + "|" + text);
        // raised is the body of m, so it has to be acknowledged before m is released.
        AudAcknowledgeEvent(raised);
        ObjRelease(&m);
        ProcCleanup(0);
        return 0;
    });
    ASSERT_TRUE(hvtest::WaitFor([&] { return !hvtest::LinesStartingWith(events, "ready").empty(); },
                                std::chrono::seconds(60)));

    // While J1 runs, neither a save nor a client list change of P goes through.
    hvtest::GuiScript s = hvtest::GuiScriptFor("Schedule Manager", gNotes, machine_->home.path(), "admin",
                                               hvtest::kAdminPassword);
    // Both replies are read through SchedSavePolicyReplyO, so success and text must lie at the
    // same place in the two reply types. The label is captured by value because the returned
    // handler outlives this call.
    auto reply = [](const std::string& label) {
        return [label](int32_t type, void* body, int64_t) {
            auto* r = static_cast<SchedSavePolicyReplyO*>(body);
            note(label + ": " + std::to_string(type) + " " +
                 (ObjCheckType(r, SCHED_SAVE_POLICY_REPLY_MAGIC) ||
                          ObjCheckType(r, SCHED_POLICY_APPLY_CLIENTS_REPLY_MAGIC)
                      ? std::to_string(r->success) + " [" + schedtest::Text(r->text) + "]"
                      : std::string("?")));
        };
    };
    // The request takes over the reference to p, which is therefore not released here, unlike
    // items added to a list.
    s.steps.emplace_back(SCHED_SAVE_POLICY_REQUEST_MSG, [](void*) -> void* {
        auto* request = SCHED_MAKE(SchedSavePolicyRequestO, SCHED_SAVE_POLICY_REQUEST);
        auto* p = SCHED_MAKE(SchedPolicyO, SCHED_POLICY);
        p->name = dup("P");
        request->policy = p;
        return request;
    });
    // seen belongs to the step added last, so it must be set before the next emplace_back.
    s.steps.back().seen = reply("save");
    s.steps.emplace_back(SCHED_POLICY_APPLY_CLIENTS_REQUEST_MSG, [](void*) -> void* {
        auto* request = SCHED_MAKE(SchedPolicyApplyClientsRequestO, SCHED_POLICY_APPLY_CLIENTS_REQUEST);
        request->policy = dup("P");
        request->clients = ListNewFromPool(SCHED_POLICY_CLIENT_MAGIC, MemGetDefaultPoolId());
        return request;
    });
    s.steps.back().seen = reply("apply");
    ASSERT_EQ(hvtest::WaitExit(hvtest::StartChild([s] { return hvtest::RunGuiScript(s); }),
                               std::chrono::seconds(120)),
              0)
        << hvtest::ReadFile(gNotes);
    // The line holds the reply's message type, its success field and its text: 1451, then 0 for
    // refused, then the reason in brackets.
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "save: "),
              (std::vector<std::string>{
                  "save: 1451 0 [Policy currently has active jobs. Please try again later.]"}));
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "apply: "),
              (std::vector<std::string>{
                  "apply: 1472 0 [Policy currently has active jobs. Please try again later.]"}));

    // J1 ends with warnings.
    hvtest::WriteFile(machine_->home.file("testplugin.release"), "");
    // The watcher exits with 0 only after noting and acknowledging the event, so the notes are
    // complete when they are read below.
    ASSERT_EQ(hvtest::WaitExit(watcher, std::chrono::seconds(120)), 0)
        << hvtest::ReadFile(events) << traces();
    std::string host = SysLocalMachineName();
    EXPECT_EQ(
        hvtest::LinesStartingWith(events, "event "),
        (std::vector<std::string>{"event PolWarn|Policy - User defined|Policy 'P' Entered Warning state. Job "
                                  "'J1' on Client '" +
                                  host + "' Completed with Warnings"}));
    // This machine is the policy's only client, so its change from 6 (OK) to 7 (Warnings) is also
    // the change of the whole policy.
    EXPECT_NE(traces().find("Policy 'P' was 6, now 7"), std::string::npos) << traces();
    // The scheduler is stopped first, so the status read next comes from the stored record and not
    // from a running process.
    ASSERT_TRUE(machine_->Shutdown());
    std::string file = machine_->home.file("status.notes");
    ASSERT_EQ(offline(machine_->home.path(),
                      [file] {
                          // The status travels through a file, since the return value of the
                          // function run by offline only reports success.
                          hvtest::AppendLine(
                              file, std::to_string(SchedPolicyGetStatus("P", SysLocalMachineName())));
                          return 0;
                      }),
              0);
    EXPECT_EQ(hvtest::ReadFile(file), "7\n");
}

} // namespace
