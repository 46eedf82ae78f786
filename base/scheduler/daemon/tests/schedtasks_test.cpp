// The real hvsched's task interfaces, its database backup and its restore, on a server with
// the real auditor and log daemon: refused tasks answered with a failed MSG_CONNECT, report-table
// tasks without a table answered by the reports library's failed replies, the
// backup size on a channel, the progress task of a row without a running phase refused, the
// backup requested off a channel refused; the backup agent (hvdbagent) backs the schedule
// database up, a job is deleted, the agent restores it, the scheduler then serves nothing
// until the kill (exit 1) or the requester's death (exit -1, a restart), and the next start
// has the job again. The browse task the GUI proxy gives for the GUI script client gets its
// channel, on which the cookie checks (1473) and a refresh by cookie (1701) are answered.
#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/context.h"
#include "core/list.h"
#include "core/memory.h"
#include "core/msgbase.h"
#include "core/msgconnect.h"
#include "core/msgsend.h"
#include "core/msgwait.h"
#include "core/objbase.h"
#include "core/objkinds.h"
#include "core/objwrappers.h"
#include "core/procapi.h"
#include "core/procbase.h"
#include "core/strbase.h"
#include "core/timeout.h"
#include "hvmachine.h"
#include "jobs/jobrecord.h"
#include "hvtest.h"
#include "logread.h"
#include "messages/msgtypes.h"
#include "messages/pmgr.h"
#include "plugin/plggui.h"
#include "reports/reptabprov.h"
#include "scheduler/scheddb.h"
#include "scheduler/schedgui.h"
#include "scheduler/schedlists.h"
#include "scheduler/schedtasks.h"
#include "schedtaskprobe.h"
#include "guiscript.h"

namespace {

using namespace schedtaskprobe;

/* The titles of the jobs, in id order, noted as one line "jobs T1 T2 ...". */
int noteJobs() {
    ListO* jobs = nullptr;
    if (SchedDbGetJobList(&jobs, -1, 1) != 1)
        return 81;
    std::string line = "jobs";
    for (ListNodeO* n = jobs->first; n != nullptr; n = n->next) {
        auto* job = static_cast<JobRecordO*>(n->item);
        line += std::string(" ") + (job->title != nullptr ? job->title : "?");
    }
    ObjRelease(&jobs);
    note(line);
    return 0;
}

class SchedTasks : public ::testing::Test {
protected:
    void SetUp() override {
        machine_ = std::make_unique<hvtest::Machine>(agentMachine());
        hvtest::TempHome& home = machine_->home;
        installAgent(home);
        gNotes = home.file("probe.notes");
    }
    void TearDown() override {
        if (agentPid() > 0 && kill(agentPid(), 0) == 0) {
            kill(agentPid(), SIGTERM);
            hvtest::WaitFor([&] { return kill(agentPid(), 0) != 0; }, std::chrono::seconds(10));
        }
        machine_->Shutdown();
    }

    std::string traces() const { return hvtest::TraceTextIn(machine_->home.path(), "hvsched"); }
    bool traced(const std::string& text) const { return traces().find(text) != std::string::npos; }
    bool start() {
        return machine_->Start() &&
               hvtest::WaitFor([&] { return traced("Installed handlers - entering message loop"); },
                               std::chrono::seconds(60));
    }
    std::string agentOut() const { return hvtest::ReadFile(machine_->home.file("agent.out")); }
    int agentPid() const {
        std::string pid = hvtest::ReadFile(machine_->home.file("agent.pid"));
        return pid.empty() ? -1 : atoi(pid.c_str());
    }
    /* agent - the agent is given a task of the interface naming what to do; true once its
     * output has the line */
    bool agent(int32_t interfaceType, const std::string& what, const std::string& line) {
        int status = probe([interfaceType, what] {
            ProcAddressO* address = nullptr;
            ObjStringO* data = ObjStringNew(what.c_str());
            bool given = ProcCreateAddress(&address, "testhost", "Database Agent", interfaceType) &&
                         ProcGiveServiceATask(address, nullptr, nullptr, 0, data, 0) == 1;
            ObjRelease(&data);
            ObjRelease(&address);
            return given ? 0 : 1;
        });
        return status == 0 && hvtest::WaitFor([&] { return agentOut().find(line) != std::string::npos; },
                                              std::chrono::seconds(60));
    }
    /* offlineJobs - the work on the schedule database, with the machine down */
    void offlineJobs(const std::function<int()>& work) { ASSERT_EQ(offline(machine_->home.path(), work), 0); }
    /* backUpDeleteAndRestore - two jobs backed up by the agent, the second deleted while the
     * machine was down, and the backup restored by the agent into the running scheduler */
    void backUpDeleteAndRestore() {
        offlineJobs([] {
            int32_t id = 0;
            for (const char* title : {"Nightly", "Weekly"}) {
                JobRecordO* job = make<JobRecordO>(JOB_RECORD_MAGIC, JOB_RECORD_FORMAT);
                job->type = 1;
                job->title = StrDuplicateIntoPool(title, MemGetDefaultPoolId());
                SchedDbAddJob(&id, job);
                ObjRelease(&job);
            }
            return id == 2 ? 0 : 1;
        });
        ASSERT_TRUE(start()) << machine_->TraceText();
        ASSERT_TRUE(agent(12, "Schedule Manager", "backup ScheduleDatabase over channel type")) << agentOut();
        EXPECT_NE(agentOut().find(": stored"), std::string::npos) << agentOut();
        ASSERT_TRUE(machine_->Shutdown());
        offlineJobs([] { return SchedDbDeleteJob(2) == 1 ? noteJobs() : 1; });
        ASSERT_TRUE(start()) << machine_->TraceText();
        ASSERT_TRUE(agent(13, "ScheduleDatabase:Schedule Manager", "restore ScheduleDatabase")) << agentOut();
        EXPECT_NE(agentOut().find("restore ScheduleDatabase status 1"), std::string::npos) << agentOut();
        EXPECT_TRUE(traced("Restored the database")) << traces();
    }
    /* The jobs of the restored database, read by the next start of the scheduler. */
    void expectBothJobsAfterARestart() {
        ASSERT_TRUE(machine_->Shutdown());
        ASSERT_TRUE(start()) << machine_->TraceText();
        ASSERT_TRUE(machine_->Shutdown());
        offlineJobs(noteJobs);
        EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "jobs "),
                  (std::vector<std::string>{"jobs Nightly", "jobs Nightly Weekly"}));
    }

    std::unique_ptr<hvtest::Machine> machine_;
};

TEST_F(SchedTasks, RefusedTasksGetAFailedConnectTheSizeComesOnAChannelAndOffChannelBackupsAreRefused) {
    ASSERT_TRUE(start()) << machine_->TraceText();
    ASSERT_EQ(probe([] {
                  /* Unknown and unservable progress tasks: success false, code 1 but 5 for the
                   * progress interface. */
                  note("task 7 " + connectAnswer(7, nullptr));
                  /* Report-table tasks naming no table: the reports library's replies, failed. */
                  MsgMessageO* answer = giveTask(21, nullptr) ? nextOf(LIB_REP_SEND_TABLE_MSG) : nullptr;
                  if (answer != nullptr && ObjCheckType(answer->body, LIB_REP_SEND_TABLE_MAGIC))
                      note("task 21 success " +
                           std::to_string(static_cast<LibRepSendTableO*>(answer->body)->success));
                  ObjRelease(&answer);
                  answer = giveTask(22, nullptr) ? nextOf(LIB_REP_SEND_TABLE_FIELDS_MSG) : nullptr;
                  if (answer != nullptr && ObjCheckType(answer->body, LIB_REP_SEND_TABLE_FIELDS_MAGIC))
                      note("task 22 success " +
                           std::to_string(static_cast<LibRepSendTableFieldsO*>(answer->body)->success));
                  ObjRelease(&answer);
                  note("task 9 none " + connectAnswer(9, nullptr));
                  note("task 9 no context " + connectAnswer(9, progressTask(1, 0)));
                  note("task 9 no phase " + connectAnswer(9, progressTask(1, 1)));
                  /* The size on a channel opened to the requester. */
                  if (!giveTask(12, nullptr))
                      return 1;
                  MsgMessageO* connect = nextOf(MSG_CONNECT_MSG);
                  MsgAddressO* channel = nullptr;
                  if (connect == nullptr || MsgChannelCompleteInternal(&channel, connect, 0, 1, 1) != 1)
                      return 2;
                  ObjRelease(&connect);
                  MsgMessageO* size = nextOf(DB_BACKUP_SIZE_MSG);
                  auto* body = size != nullptr ? static_cast<DbBackupSizeO*>(size->body) : nullptr;
                  if (ObjCheckType(body, DB_BACKUP_SIZE_MAGIC))
                      note("size " + std::to_string(body->bytes) + " " + std::to_string(body->success) + " " +
                           (body->process != nullptr ? body->process : "?") + " on channel " +
                           std::to_string(MsgIsFromAChannel(size)));
                  ObjRelease(&size);
                  ObjRelease(&channel);
                  /* The backup asked for outside a channel. */
                  MsgAddressO* to = scheduler();
                  ObjUniqueO* id = ObjUniqueNewInternal(nullptr);
                  MsgSendObject(to, DB_BACKUP_REQUEST_MSG, id);
                  ObjRelease(&id);
                  ObjRelease(&to);
                  MsgMessageO* error = nextOf(DB_DATABASE_ERROR_MSG);
                  note(std::string("off channel ") + (error != nullptr ? "error" : "nothing"));
                  ObjRelease(&error);
                  return 0;
              }),
              0);
    for (const char* line :
         {"task 7 0 1", "task 21 success 0", "task 22 success 0", "task 9 none 0 5", "task 9 no context 0 5",
          "task 9 no phase 0 5", "size 10485760 1 Schedule Manager on channel 1", "off channel error"})
        EXPECT_EQ(hvtest::LinesStartingWith(gNotes, line).size(), 1u) << line << "\n"
                                                                      << hvtest::ReadFile(gNotes);
    for (const char* line :
         {"Unsupported interface 7", "Got GET_TABLE interface", "Got GET_TABLE_FIELDS interface.",
          "Job monitor contains invalid PluginRequest", "Job progress contains no oContext",
          "No PhaseDetails/JobManager for instance", "Got database backup request off channel - error"})
        EXPECT_TRUE(traced(line)) << line;
}

TEST_F(SchedTasks, AfterARestoreASubmissionIsIgnoredAndTheKillEndsItWithOne) {
    backUpDeleteAndRestore();
    if (HasFatalFailure())
        return;
    ASSERT_EQ(probe([] {
                  MsgAddressO* to = scheduler();
                  ProcInformOnDeath(to);
                  /* Off a channel a submission is refused with a reply while the scheduler
                   * serves; now nothing answers it. */
                  MsgSendObject(to, SCHED_SUBMIT_JOB_MSG, nullptr);
                  ProcKillProcess(to, 0);
                  ObjRelease(&to);
                  bool answered = false;
                  TimeTimeoutO* limit = nullptr;
                  TimeCreateAndSetTimeout(&limit, 30, 0);
                  bool died = false;
                  while (!died && !TimeTimeoutHasExpired(limit)) {
                      MsgMessageO* m = nullptr;
                      if (MsgReceive(&m, limit) != 1 || m == nullptr)
                          continue;
                      answered = answered || m->type == SCHED_SUBMIT_JOB_REPLY_MSG;
                      died = m->type == PMGR_PROCESS_DIED_MSG;
                      ObjRelease(&m);
                  }
                  ObjRelease(&limit);
                  note(std::string("died ") + (died ? "yes" : "no") + " answered " +
                       (answered ? "yes" : "no"));
                  return 0;
              }),
              0);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "died "), (std::vector<std::string>{"died yes answered no"}));
    EXPECT_TRUE(hvtest::WaitFor([&] { return machine_->Traced("Process 5 exited with status 1"); },
                                std::chrono::seconds(30)));
    /* It told the process manager it was exiting (state 4), not asking for a restart (6). */
    EXPECT_TRUE(machine_->TracedMatching("Process 5 in slot [0-9]+ set to state 4"));
    EXPECT_FALSE(machine_->TracedMatching("Process 5 in slot [0-9]+ set to state 6"));
    expectBothJobsAfterARestart();
}

TEST_F(SchedTasks, TheRestoreRequestersDeathEndsTheSchedulerForARestart) {
    backUpDeleteAndRestore();
    if (HasFatalFailure())
        return;
    int pid = agentPid();
    ASSERT_GT(pid, 0);
    kill(pid, SIGTERM);
    /* Exit code -1 is the process layer's restart request: the process ends with status 1 and
     * the process manager starts the scheduler again, on the restored database. */
    EXPECT_TRUE(hvtest::WaitFor([&] { return machine_->Traced("Restart service 'Schedule Manager'"); },
                                std::chrono::seconds(30)))
        << machine_->TraceText();
    EXPECT_TRUE(machine_->Traced("Process 5 exited with status 1"));
    EXPECT_TRUE(machine_->TracedMatching("Process 5 in slot [0-9]+ set to state 6"));
    expectBothJobsAfterARestart();
}

/* noteReply - what the last reply said: a cookie check's view, flag and cookie, or a
 * refresh's mode, tree and cookie */
void noteReply(void* last) {
    auto* check = static_cast<SchedRefreshCookieCheckO*>(last);
    if (ObjCheckType(check, SCHED_REFRESH_COOKIE_CHECK_MAGIC))
        note("checked " + std::to_string(check->view) + " up to date " + std::to_string(check->upToDate) +
             " cookie " + std::to_string(check->cookie != nullptr ? check->cookie->value : -1));
    auto* update = static_cast<PluginUpdateTreeO*>(last);
    if (ObjCheckType(update, PLUGIN_UPDATE_TREE_MAGIC))
        note("refreshed " + std::to_string(update->action) + " tree " +
             (update->tree != nullptr ? "some" : "none") + " cookie " +
             std::to_string(ObjCheckType(update->node, OBJ_INTEGER_MAGIC)
                                ? static_cast<ObjIntegerO*>(update->node)->value
                                : -1));
}

/* lastCookie - a copy of the cookie of the last reply when it was a cookie check, or null */
ObjIntegerO* lastCookie(void* last) {
    auto* check = static_cast<SchedRefreshCookieCheckO*>(last);
    return ObjCheckType(check, SCHED_REFRESH_COOKIE_CHECK_MAGIC) && check->cookie != nullptr
               ? ObjIntegerNew(check->cookie->value)
               : nullptr;
}

/* cookieCheck - a 1473 body for the view, with the cookie of the last check when there was one */
void* cookieCheck(int32_t view, void* last) {
    noteReply(last);
    auto* check =
        make<SchedRefreshCookieCheckO>(SCHED_REFRESH_COOKIE_CHECK_MAGIC, SCHED_REFRESH_COOKIE_CHECK_FORMAT);
    check->view = view;
    check->cookie = lastCookie(last);
    check->upToDate = check->cookie != nullptr ? 1 : 0;
    return check;
}

/* statusRefresh - a 1701 refresh of the status view with the cookie of the last check */
void* statusRefresh(void* last) {
    noteReply(last);
    auto* request = make<SchedDoActionO>(PLUGIN_DO_ACTION_MAGIC, PLUGIN_DO_ACTION_FORMAT);
    request->action = 3;
    request->method = SCHED_VIEW_STATUS;
    request->cookie = lastCookie(last);
    return request;
}

TEST_F(SchedTasks, ABrowseTaskGivesTheGuiAChannelOnWhichItsCookieChecksAreAnswered) {
    ASSERT_TRUE(start()) << machine_->TraceText();
    hvtest::GuiScript script;
    script.service = "Schedule Manager";
    script.notes = gNotes;
    script.replies = machine_->home.path();
    /* Without a cookie the check is never up to date; with the cookie it returned it is,
     * while nothing changed, and a refresh with it brings no tree. */
    script.steps = {
        {SCHED_REFRESH_COOKIE_CHECK_REQUEST_MSG,
         [](void*) { return cookieCheck(SCHED_VIEW_STATUS, nullptr); }},
        {SCHED_REFRESH_COOKIE_CHECK_REQUEST_MSG,
         [](void* last) { return cookieCheck(SCHED_VIEW_STATUS, last); }},
        {PLUGIN_DO_ACTION_MSG, statusRefresh},
        {SCHED_REFRESH_COOKIE_CHECK_REQUEST_MSG,
         [](void* last) { return cookieCheck(SCHED_VIEW_JOBS, last); }},
    };
    int pid = hvtest::StartChild([script] { return hvtest::RunGuiScript(script); });
    ASSERT_EQ(hvtest::WaitExit(pid, std::chrono::seconds(90)), 0) << hvtest::ReadFile(gNotes);
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "reply ").size(), 4u) << hvtest::ReadFile(gNotes);
    std::vector<std::string> checked = hvtest::LinesStartingWith(gNotes, "checked ");
    ASSERT_EQ(checked.size(), 2u) << hvtest::ReadFile(gNotes);
    EXPECT_EQ(checked[0].rfind("checked 1000006 up to date 0 cookie ", 0), 0u) << checked[0];
    EXPECT_EQ(checked[1].substr(0, checked[1].find(" cookie")), "checked 1000006 up to date 1");
    std::string cookie = checked[0].substr(checked[0].find(" cookie"));
    EXPECT_EQ(checked[1].substr(checked[1].find(" cookie")), cookie);
    /* The refresh with that cookie: nothing changed, so no tree, and the counter again. */
    EXPECT_EQ(hvtest::LinesStartingWith(gNotes, "refreshed "),
              (std::vector<std::string>{"refreshed 0 tree none" + cookie}));
    EXPECT_TRUE(traced("Using PROC_INTERFACE_BROWSE"));
    EXPECT_TRUE(
        hvtest::WaitFor([&] { return traced("Connected channel to a GUI"); }, std::chrono::seconds(10)));
}

} // namespace
